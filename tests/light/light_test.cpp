// The light commands against the device's own record of lights and render states: the scene
// settings as a table of cases, the codes, the three rebuilds and what each command sends (or
// only stores), the exchange with numbered vectors, switching, and the refresh that starts over.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "light_fixture.h"

namespace korvo::light::test {
namespace {

// Render states are 32-bit words, and those that hold a float carry its bit pattern. Comparing
// patterns makes the check exact.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Works on a table of its own and needs no device, so it doesn't use the fixture. The entry points
// are compared by address. Update stays null, and the refresh goes into the display's table and
// not the lights' own.
TEST(LightLinks, FillLinksStoresTheEntryPointsAndTheRefreshSlot) {
    ModuleLinkTable table;
    FillLinks(table);
    EXPECT_EQ(table.lights.Constructor, &Constructor);
    EXPECT_EQ(table.lights.Destructor, &Destructor);
    EXPECT_EQ(table.lights.SetErrorHandler, &SetErrorHandler);
    EXPECT_EQ(table.lights.PassCoreData, &PassCoreData);
    EXPECT_EQ(table.lights.Update, nullptr);
    EXPECT_EQ(table.display.RefreshD3D[DisplayLinks::RefreshLights], &RefreshD3D);
}

// The cases run a few commands and then read one render state back from the device. Ambient is the
// colour scaled by the percentage: at 50 % the bytes FF, 80 and 00 give 127.5, 64 and 0, cut to
// 7F, 40 and 00 under an alpha of FF.
TEST_F(LightTest, SceneSettingsSetTheirRenderStates) {
    struct Case {
        const char* what;
        std::function<void()> act;
        gfx::RenderState state;
        uint32_t want;
    };
    const std::vector<Case> cases = {
        {"ambient at start: 25 % of 255 is 63.75, truncated", [] {}, gfx::RsAmbient, 0xFF3F3F3Fu},
        {"ambient 100 %", [] { SetAmbientLight(100); }, gfx::RsAmbient, 0xFFFFFFFFu},
        {"ambient colour at 50 %",
         [] {
             // The percentage is set first and must be remembered, since the colour that follows
             // is scaled by it before it is sent.
             SetAmbientLight(50);
             SetAmbientColour(0x00FF8000u);
         },
         gfx::RsAmbient, 0xFF7F4000u},
        {"ambient -100 %: each -255 kept to its low byte", [] { SetAmbientLight(-100); }, gfx::RsAmbient,
         0xFF010101u},
        {"ambient beyond any 32-bit product", [] { SetAmbientLight(1000000000); }, gfx::RsAmbient,
         0xFF000000u},
        {"fog off at start", [] {}, gfx::RsFogEnable, 0},
        {"fog colour set at once", [] { SetFogColour(0x1FF, 128, 0); },  // each its low byte
         gfx::RsFogColor, 0x00FF8000u},
        {"fog colour, then fog on",
         [] {
             // SetFogColour stores its colour, while SetFogColourValue just sends one. FogOn sends
             // the stored colour again, so the value 0x123456 in between is gone afterwards.
             SetFogColour(255, 128, 0);
             SetFogColourValue(0x123456);
             FogOn();
         },
         gfx::RsFogColor, 0x00FF8000u},
        {"fog on: enabled", [] { FogOn(); }, gfx::RsFogEnable, 1},
        {"fog on: linear table fog", [] { FogOn(); }, gfx::RsFogTableMode, gfx::FogLinear},
        {"fog on: start 0", [] { FogOn(); }, gfx::RsFogStart, Bits(0.0f)},
        {"fog on: end 3000", [] { FogOn(); }, gfx::RsFogEnd, Bits(3000.0f)},
        {"fog colour value", [] { SetFogColourValue(0xFF102030u); }, gfx::RsFogColor, 0xFF102030u},
        {"fog off again",
         [] {
             FogOn();
             FogOff();
         },
         gfx::RsFogEnable, 0},
        {"fog distance: end", [] { SetFogDistance(700); }, gfx::RsFogEnd, Bits(700.0f)},
        {"fog distances: start", [] { SetFogDistances(-20, 90); }, gfx::RsFogStart, Bits(-20.0f)},
        {"fog distances: end", [] { SetFogDistances(-20, 90); }, gfx::RsFogEnd, Bits(90.0f)},
        {"fog on keeps the distances set",
         [] {
             // The start of 0 and the end of 3000 hold until distances are set. FogOn must send
             // the stored ones and not those defaults.
             SetFogDistances(5, 60);
             FogOn();
         },
         gfx::RsFogStart, Bits(5.0f)},
        {"specular on", [] { SetSpecularOn(); }, gfx::RsSpecularEnable, 1},
        {"specular off",
         [] {
             // Switched on first, so that the 0 read back is the work of the second command and
             // not a state that was there before.
             SetSpecularOn();
             SetSpecularOff();
         },
         gfx::RsSpecularEnable, 0},
        {"normalisation on", [] { SetNormalizationOn(); }, gfx::RsNormalizeNormals, 1},
        {"normalisation off",
         [] {
             SetNormalizationOn();
             SetNormalizationOff();
         },
         gfx::RsNormalizeNormals, 0},
    };
    for (const Case& c : cases) {
        // The module is taken down and started again before a case, so the cases see its start
        // values and can be moved or added without upsetting one another.
        Destructor();
        Start();
        c.act();
        EXPECT_EQ(State(c.state), c.want) << c.what;
    }
    FogOn();
    // The switch is also written to the shared core data, where other modules can see it without
    // asking the device.
    EXPECT_EQ(core.fogEnabled, 1);
    FogOff();
    EXPECT_EQ(core.fogEnabled, 0);
}

// The codes in the table fall into groups: 7301 for a number out of range, 7302 for a light that
// exists already, 7303 for a missing light, 7305 for making or deleting light 0, and 7801 for a
// missing vector.
TEST_F(LightTest, CommandsRecordTheirCodesAndChangeNothing) {
    // Light 4 and vector 1 are the ones made here. The cases use other numbers where something has
    // to be missing.
    MakeLight(4);
    vectors::MakeVector3(1);
    struct Case {
        const char* what;
        std::function<void()> act;
        int32_t code;
    };
    // The range is checked before existence, so deleting 22000001 gives 7301 and not 7303. The
    // falloff command has no such check, so there -1 counts as a missing light. Queries that fail
    // still return a value: -1 for the type and 0 for the others.
    const std::vector<Case> cases = {
        {"make light 0", [] { MakeLight(0); }, 7305},
        {"delete light 0", [] { DeleteLight(0); }, 7305},
        {"make -1", [] { MakeLight(-1); }, 7301},
        {"make 22000001", [] { MakeLight(22000001); }, 7301},
        {"make an existing light", [] { MakeLight(4); }, 7302},
        {"delete a missing light", [] { DeleteLight(5); }, 7303},
        {"delete 22000001", [] { DeleteLight(22000001); }, 7301},
        {"position -1 (compared unsigned)", [] { PositionLight(-1, 1, 1, 1); }, 7301},
        {"position a missing light", [] { PositionLight(5, 1, 1, 1); }, 7303},
        {"colour 22000001", [] { SetLightColour(22000001, 1, 1, 1); }, 7301},
        {"falloff: no range check", [] { SetLightFalloff(-1, 2); }, 7303},
        {"attenuation 1 of a missing light", [] { SetLightAttenuation1(5, 2); }, 7303},
        {"hide a missing light", [] { HideLight(6); }, 7303},
        {"position from a missing vector", [] { PositionLightFromVector(4, 2); }, 7801},
        {"rotate from a missing vector", [] { RotateLightFromVector(4, 2); }, 7801},
        {"vector to the position of a missing light", [] { SetVectorToLightPosition(1, 5); }, 7303},
        {"missing vector to a light's direction", [] { SetVectorToLightDirection(2, 4); }, 7801},
        {"type of a missing light", [] { EXPECT_EQ(GetLightType(5), -1); }, 7303},
        {"range of a missing light", [] { EXPECT_EQ(GetLightRange(5), 0.0f); }, 7303},
        {"visibility of -1", [] { EXPECT_EQ(LightVisible(-1), 0); }, 7301},
        {"exists -5", [] { EXPECT_EQ(LightExists(-5), 0); }, 7301},
    };
    const gfx::Light before = DeviceLight(4);
    for (const Case& c : cases) {
        // Cleared before a case, so that a command which records nothing can't pass on the code of
        // the one before.
        errorRecord = 0;
        c.act();
        EXPECT_EQ(errorRecord, c.code) << c.what;
    }
    errorRecord = 0;
    EXPECT_EQ(LightExists(0), 1) << "light 0 stays";
    // Asking for a missing light within the range is a proper question: the answer is 0 and no
    // code is recorded, unlike the -5 above.
    EXPECT_EQ(LightExists(5), 0);
    EXPECT_EQ(LightExists(4), 1);
    EXPECT_EQ(errorRecord, 0);
    const gfx::Light after = DeviceLight(4);
    // The whole device record is compared, so a failed command that changed even one field of
    // light 4 would show.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "light 4 unchanged";
    // Vector 1 was the target of a copy from a missing light. It still holds 0, so the command
    // gave up before writing.
    EXPECT_EQ(vectors::GetVector3(1).x, 0.0f);
}

TEST_F(LightTest, LightZeroAndMadeLights) {
    // Light 0 is there without MakeLight, because starting the module creates it and switches it
    // on.
    const gfx::Light zero = DeviceLight(0);
    EXPECT_EQ(zero.type, gfx::LightDirectional);
    EXPECT_FLOAT_EQ(zero.direction.y, -0.7f);
    EXPECT_EQ(zero.range, 5000.0f);
    EXPECT_EQ(zero.attenuation0, 1.0f);
    EXPECT_EQ(zero.diffuse.r, 1.0f);
    EXPECT_EQ(zero.diffuse.a, 0.0f);
    EXPECT_EQ(DeviceLightEnabled(0), 1);
    EXPECT_EQ(GetLightType(0), KindDirectional);

    MakeLight(3);
    const gfx::Light l = DeviceLight(3);
    EXPECT_EQ(GetLightType(3), KindPoint);
    EXPECT_EQ(l.type, gfx::LightPoint);
    EXPECT_EQ(l.position.x, 0.0f);
    EXPECT_EQ(l.range, 1000.0f);
    EXPECT_EQ(GetLightRange(3), 1000.0f);
    EXPECT_EQ(l.attenuation0, 1.0f);
    // The factor is 1 over the square of a third of the range: for 1000 that is 1 / 333.333²,
    // about 0.000009. At the full range the light has fallen to about a tenth, since 1 + 9 is 10.
    EXPECT_NEAR(l.attenuation2, 1.0 / (333.333 * 333.333), 1e-10);
    EXPECT_NEAR(l.attenuation2, 0.000009, 1e-7);
    EXPECT_EQ(l.specular.a, 1.0f);
    EXPECT_EQ(DeviceLightEnabled(3), 1);
    EXPECT_EQ(LightVisible(3), 1);

    // A high number is one more device light.
    MakeLight(MaxLightNumber);
    EXPECT_EQ(DeviceLightEnabled(MaxLightNumber), 1);
    DeleteLight(MaxLightNumber);
    EXPECT_EQ(DeviceLightEnabled(MaxLightNumber), 0) << "deleting disables the device light";
    EXPECT_EQ(LightExists(MaxLightNumber), 0);
}

// Walks one light through the three kinds. A change of kind builds the device light anew, while
// the range that the caller gave stays in the module's own record and comes back when it is
// needed.
TEST_F(LightTest, RebuildsRangeAndDirections) {
    MakeLight(2);
    SetLightAmbient(2, 1, 0.5f, 0.5f, 0.5f);
    SetLightColour(2, 255, 0, 0);
    // A third of 30 is 10, so the attenuation becomes 1 / 10², or 0.01. Sending the range also
    // carries the ambient colour, which was just stored before.
    SetLightRange(2, 30);
    gfx::Light l = DeviceLight(2);
    EXPECT_EQ(l.range, 30.0f);
    EXPECT_FLOAT_EQ(l.attenuation2, 0.01f);
    EXPECT_EQ(l.ambient.r, 0.5f) << "the range keeps the colours";

    // The angles come in degrees and go out in radians, 20 becoming about 0.349. The inner cone
    // comes first, then the outer one. The red set above is lost, as the rebuild starts from
    // white.
    SetSpotLight(2, 20, 40);
    l = DeviceLight(2);
    EXPECT_EQ(GetLightType(2), KindSpot);
    EXPECT_EQ(l.type, gfx::LightSpot);
    EXPECT_FLOAT_EQ(l.theta, 20 * 0.017453292f);
    EXPECT_FLOAT_EQ(l.phi, 40 * 0.017453292f);
    EXPECT_EQ(l.direction.y, -1.0f);
    EXPECT_EQ(l.falloff, 1.0f);
    EXPECT_EQ(l.range, 30.0f) << "the record's range";
    EXPECT_EQ(l.diffuse.g, 1.0f) << "white again";
    EXPECT_EQ(l.ambient.r, 0.0f) << "ambient colour cleared";
    EXPECT_EQ(l.attenuation2, 0.0f);

    PositionLight(2, 1, 2, 3);
    // The angles are in degrees and turn a light that looks along +z. A pitch of 90 makes it look
    // down, to -y, and a yaw of 90 makes it look along +x.
    RotateLight(2, 90, 0, 0);
    l = DeviceLight(2);
    EXPECT_EQ(GetLightPositionZ(2), 3.0f);
    EXPECT_NEAR(GetLightDirectionY(2), -1.0f, 1e-6f);
    EXPECT_NEAR(l.direction.z, 0.0f, 1e-6f);
    RotateLight(2, 0, 90, 0);
    EXPECT_NEAR(GetLightDirectionX(2), 1.0f, 1e-6f);
    // The light stands at (1, 2, 3), so the way to the target is (0, 0, -10). The direction is
    // brought to length 1, which gives -1 on z.
    PointLightAt(2, 1, 2, -7);
    EXPECT_NEAR(DeviceLight(2).direction.z, -1.0f, 1e-6f);
    EXPECT_NEAR(GetLightDirectionX(2), 0.0f, 1e-6f);

    SetDirectionalLight(2, 0, 0, 1);
    l = DeviceLight(2);
    EXPECT_EQ(GetLightType(2), KindDirectional);
    EXPECT_EQ(l.range, 5000.0f);
    EXPECT_EQ(l.direction.z, 1.0f);
    EXPECT_EQ(GetLightRange(2), 30.0f) << "the range field keeps what the caller gave";
    // The range of 30 from before the spot and directional kinds is used again, so the attenuation
    // is back at 0.01.
    SetPointLight(2, 4, 5, 6);
    l = DeviceLight(2);
    EXPECT_EQ(l.position.y, 5.0f);
    EXPECT_FLOAT_EQ(l.attenuation2, 0.01f);
}

TEST_F(LightTest, ColoursAndStoredValuesReachTheDeviceWhenTheLightIsSent) {
    MakeLight(3);
    // Each value over 255, whole: past 0..255 the intensity lies past 0..1.
    struct Case {
        int value;
        float intensity;
    };
    // Values aren't kept within 0 to 255: 300 gives about 1.176 and -1 gives a small negative
    // intensity. Red and blue carry the value while green stays at 0, so swapped channels would
    // show.
    for (const Case& c : {Case{255, 1.0f}, Case{128, 128 / 255.0f}, Case{300, 300 / 255.0f},
                          Case{256, 256 / 255.0f}, Case{-1, -1 / 255.0f}, Case{0, 0.0f}}) {
        SetLightColour(3, c.value, 0, c.value);
        const gfx::Light l = DeviceLight(3);
        EXPECT_FLOAT_EQ(l.diffuse.r, c.intensity) << c.value;
        EXPECT_EQ(l.diffuse.g, 0.0f) << c.value;
        EXPECT_FLOAT_EQ(l.diffuse.b, c.intensity) << c.value;
        EXPECT_EQ(l.diffuse.a, 0.0f) << "alpha unchanged";
    }
    gfx::Light l = DeviceLight(3);
    // The colour is one word with red in bits 16 to 23 and blue in the lowest byte, so 0x40 is red
    // and 0xC0 blue.
    SetLightToColour(3, 0xFF4080C0u);
    l = DeviceLight(3);
    EXPECT_FLOAT_EQ(l.diffuse.r, 0x40 / 255.0f);
    EXPECT_FLOAT_EQ(l.diffuse.b, 0xC0 / 255.0f);

    // Alpha comes first in the specular and ambient commands, so 0.25 ends up in a and 0.5 in r.
    // These six commands change the module's record and leave the device alone until the light is
    // sent.
    SetLightSpecular(3, 0.25f, 0.5f, 0.75f, 1.0f);
    SetLightAmbient(3, 1.0f, 0.1f, 0.2f, 0.3f);
    SetLightFalloff(3, 2.0f);
    SetLightAttenuation0(3, 3.0f);
    SetLightAttenuation1(3, 4.0f);
    SetLightAttenuation2(3, 5.0f);
    l = DeviceLight(3);
    EXPECT_EQ(l.specular.g, 1.0f) << "specular not sent yet";
    EXPECT_EQ(l.ambient.r, 0.0f);
    EXPECT_EQ(l.attenuation1, 0.0f);
    UpdateLight(3);
    l = DeviceLight(3);
    EXPECT_EQ(l.specular.r, 0.5f);
    EXPECT_EQ(l.specular.g, 0.75f);
    EXPECT_EQ(l.specular.a, 0.25f);
    EXPECT_FLOAT_EQ(l.ambient.b, 0.3f);
    EXPECT_EQ(l.falloff, 2.0f);
    EXPECT_EQ(l.attenuation0, 3.0f);
    EXPECT_EQ(l.attenuation1, 4.0f);
    EXPECT_EQ(l.attenuation2, 5.0f);
    // Any command that sends the light carries what was stored.
    SetLightSpecular(3, 1, 0.125f, 0, 0);
    // Moving the light sends the whole record and not just the position, so the new specular red
    // goes with it without UpdateLight.
    PositionLight(3, 0, 1, 0);
    EXPECT_EQ(DeviceLight(3).specular.r, 0.125f);
}

TEST_F(LightTest, PositionsAndDirectionsGoToAndFromVectors) {
    MakeLight(3);
    vectors::MakeVector3(1);
    vectors::MakeVector3(2);
    vectors::SetVector3(1, 7, 8, 9);
    PositionLightFromVector(3, 1);
    EXPECT_EQ(DeviceLight(3).position.y, 8.0f);
    // Vector 1 is used again, now for angles in degrees. The light took a copy of the position
    // earlier, so changing the vector doesn't move it, as the z of 9 below shows.
    vectors::SetVector3(1, 0, 90, 0);
    RotateLightFromVector(3, 1);
    EXPECT_NEAR(DeviceLight(3).direction.x, 1.0f, 1e-6f);
    SetVectorToLightPosition(2, 3);
    EXPECT_EQ(vectors::GetVector3(2).z, 9.0f);
    // The vector receives the direction of length 1 and not the angles that were given: a yaw of
    // 90 comes back as x = 1.
    SetVectorToLightDirection(2, 3);
    EXPECT_NEAR(vectors::GetVector3(2).x, 1.0f, 1e-6f);
    EXPECT_EQ(errorRecord, 0);
}

TEST_F(LightTest, HidingAndShowingSwitchTheDeviceLight) {
    MakeLight(6);
    HideLight(6);
    EXPECT_EQ(DeviceLightEnabled(6), 0);
    EXPECT_EQ(LightVisible(6), 0);
    ShowLight(6);
    EXPECT_EQ(DeviceLightEnabled(6), 1);
    EXPECT_EQ(LightVisible(6), 1);
    // Light 0 can't be made or deleted, but it can be hidden like the others.
    HideLight(0);
    EXPECT_EQ(DeviceLightEnabled(0), 0);
}

// Lights and settings are moved away from their start values first, so that what is found after
// the refresh must come from the restart.
TEST_F(LightTest, ARefreshStartsOverWithLightZeroAlone) {
    MakeLight(2);
    MakeLight(9);
    SetAmbientLight(80);
    SetFogColour(1, 2, 3);
    FogOn();
    SetDirectionalLight(0, 1, 0, 0);
    // The refresh comes in two steps: 0 empties the store, light 0 included, and 1 builds the
    // start state with light 0 alone. Lights that a program made are gone and have to be made
    // again.
    RefreshD3D(0);
    EXPECT_EQ(Module().store.Count(), 0u);
    RefreshD3D(1);
    EXPECT_EQ(Module().store.Count(), 1u);
    EXPECT_EQ(LightExists(2), 0);
    EXPECT_EQ(LightExists(0), 1);
    EXPECT_FLOAT_EQ(DeviceLight(0).direction.x, 0.1f) << "the default light 0";
    EXPECT_EQ(State(gfx::RsAmbient), 0xFF3F3F3Fu);
    EXPECT_EQ(State(gfx::RsFogEnable), 0u);
    EXPECT_EQ(core.fogEnabled, 0);
    // Switching fog on sends the stored colour and distances, which shows that the module's own
    // record was reset too, not just the device's states.
    FogOn();
    EXPECT_EQ(State(gfx::RsFogColor), 0u) << "the fog colour is back at black";
    EXPECT_EQ(State(gfx::RsFogEnd), Bits(3000.0f));
    EXPECT_EQ(errorRecord, 0);
}

}  // namespace
}  // namespace korvo::light::test
