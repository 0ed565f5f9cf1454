// The light module: the store, its entry points, the light commands that rebuild, place, colour,
// switch and read lights and send them to the device, and the scene's ambient light, fog,
// specular and normalisation states.
#include <bit>
#include <cmath>

#include "core/errors.h"
#include "core/link_table.h"
#include "light/light.h"
#include "light/light_internal.h"
#include "vectors/vectors.h"

namespace korvo::light {

// ---- Store and state -----------------------------------------------------------------------

LightRecord* CLightManager::Add(int32_t number, const LightRecord& record) {
    // The store owns a heap copy, so the address returned stays good while other lights are added
    // or removed. The raw pointer is taken before the move, which leaves `copy` empty. Adding
    // under a number already there frees the old record, and pointers to it die with it.
    auto copy = std::make_unique<LightRecord>(record);
    LightRecord* r = copy.get();
    records[number] = std::move(copy);
    return r;
}

// One instance, built on the first call and kept until the program ends. Destructor empties parts
// of it but the object lives on, so `core` and the vector services carry over to the next
// Constructor.
LightModule& Module() {
    static LightModule module;
    return module;
}

// The default 25 percent of 255 is 63.75, cut to 63 (0x3F), so white gives 0xFF3F3F3F. Percentages
// are not clamped: 200 percent gives 510 (0x1FE), whose low byte is 0xFE.
uint32_t AmbientValue(int32_t percent, uint8_t red, uint8_t green, uint8_t blue) {
    const float f = float(percent) / 100.0f;
    auto part = [f](uint8_t c) -> uint32_t {
        const float p = f * float(c);
        // Tested before the cast, because converting a float that int32_t cannot hold is undefined
        // behaviour. With a channel of 255 this is reached at about 842 million percent.
        if (!(p > -2147483648.0f && p < 2147483648.0f)) return 0;
        return uint32_t(int32_t(p)) & 0xFFu;
    };
    // Each part is at most 0xFF, so the additions cannot carry into the neighbouring channel.
    return 0xFF000000u + (part(red) << 16) + (part(green) << 8) + part(blue);
}

namespace {

gfx::Vector3 ToGfx(math::Vec3 v) { return {v.x, v.y, v.z}; }
math::Vec3 ToMath(gfx::Vector3 v) { return {v.x, v.y, v.z}; }
// Render states travel as 32-bit integers, so a float state must be passed as its bit pattern, not
// converted: 3000.0f goes out as 0x453B8000, not as 3000.
uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

gfx::Device* CurrentDevice() { return Module().device; }

// Without a device this does nothing, so the callers can update their stored settings first and
// need no check of their own.
void SetState(gfx::RenderState state, uint32_t value) {
    if (gfx::Device* d = CurrentDevice()) d->SetRenderState(state, value);
}

// The whole light goes out each time, so values that earlier commands only stored, such as
// specular or falloff, reach the device with whichever command sends next.
void Send(int32_t number, const LightRecord& r) {
    if (gfx::Device* d = CurrentDevice()) d->SetLight(uint32_t(number), &r.light);
}

void Enable(int32_t number, bool on) {
    if (gfx::Device* d = CurrentDevice()) d->LightEnable(uint32_t(number), on ? 1 : 0);
}

// FindLight: the record, made the current one (null when missing).
LightRecord* FindLight(int32_t number) {
    LightModule& m = Module();
    m.current = m.store.Find(number);
    return m.current;
}

// The commands' check: 7301 outside 0 to MaxLightNumber (compared unsigned), 7303 missing.
LightRecord* Checked(int32_t number) {
    // The cast turns a negative number into a huge one (-1 becomes 4294967295), so one comparison
    // rejects both ends while 0 passes. A rejected number returns before FindLight and leaves
    // `current` as it was.
    if (uint32_t(number) > uint32_t(MaxLightNumber)) {
        RecordRuntimeError(ErrLightNumber);
        return nullptr;
    }
    LightRecord* r = FindLight(number);
    if (!r) RecordRuntimeError(ErrLightMissing);
    return r;
}

// The vector commands' check after the light's: 7801 when the vector does not exist.
bool VectorMissing(int vector) {
    const VectorServices& v = Module().vectors;
    // Until PassCoreData has bound the services, every vector counts as missing. It binds all
    // three together, so callers that pass this check can use GetVector3 and SetVector3 without
    // testing them.
    if (v.VectorExists && v.VectorExists(vector)) return false;
    RecordRuntimeError(ErrVectorMissing);
    return true;
}

// With attenuation0 at 1 and attenuation1 at 0, the light falls to half at a third of the range, 1
// / (1 + 1), and to a tenth at the range itself, 1 / (1 + 9). A range of 1000 gives about
// 0.000009.
float AttenuationFromRange(float range) {
    const float third = range / 3.0f;
    return 1.0f / (third * third);
}

// The three rebuilds clear the device light and set it afresh: white diffuse, no ambient colour.
void MakePoint(int32_t number, LightRecord& r, float x, float y, float z) {
    // Only the device light is wiped. The record's own `range` survives and is copied back in, so
    // a range set earlier outlasts a change of kind, and `enabled` is left alone.
    r.kind = KindPoint;
    r.light = gfx::Light{};
    r.light.type = gfx::LightPoint;
    r.light.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    r.light.specular = {1.0f, 1.0f, 1.0f, 1.0f};
    r.light.position = {x, y, z};
    r.light.range = r.range;
    r.light.attenuation0 = 1.0f;
    r.light.attenuation2 = AttenuationFromRange(r.range);
    Send(number, r);
}

// The position returns to the origin, so a spot light has to be placed after this, not before.
// Angles are stored in radians: 30 degrees becomes about 0.5236. Unlike MakePoint, this derives no
// attenuation2 from the range.
void MakeSpot(int32_t number, LightRecord& r, float inner, float outer) {
    r.kind = KindSpot;
    r.light = gfx::Light{};
    r.light.type = gfx::LightSpot;
    r.light.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    r.light.specular = {1.0f, 1.0f, 1.0f, 1.0f};
    r.light.position = {0.0f, 0.0f, 0.0f};
    r.light.direction = {0.0f, -1.0f, 0.0f};
    r.light.range = r.range;
    r.light.falloff = 1.0f;
    r.light.attenuation0 = 1.0f;
    r.light.theta = inner * RadiansPerDegree;
    r.light.phi = outer * RadiansPerDegree;
    Send(number, r);
}

// The device light gets a fixed range of 5000 while the record keeps the caller's, so a later
// switch to point or spot takes up the old range again. The direction is stored at the length
// given.
void MakeDirectional(int32_t number, LightRecord& r, float x, float y, float z) {
    r.kind = KindDirectional;
    r.light = gfx::Light{};
    r.light.type = gfx::LightDirectional;
    r.light.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    r.light.direction = {x, y, z};
    r.light.range = 5000.0f;
    r.light.attenuation0 = 1.0f;
    Send(number, r);
}

void MakeLightRecord(int32_t number) {
    LightRecord fresh;
    fresh.light = gfx::Light{};
    fresh.kind = KindDirectional;
    fresh.enabled = 1;
    fresh.range = DefaultRange;
    // The rebuild below must work on the stored record, not on `fresh`, which is gone when this
    // function returns. It also replaces the provisional directional kind with point for every
    // number but 0.
    LightRecord* r = Module().store.Add(number, fresh);
    if (number == 0)
        MakeDirectional(number, *r, 0.1f, -0.7f, 0.2f);
    else
        MakePoint(number, *r, 0.0f, 0.0f, 0.0f);
    // Enabled only after the rebuild has sent the light, so the device already has its description
    // when it is switched on.
    Enable(number, true);
}

void SendAmbient() {
    const LightModule& m = Module();
    SetState(gfx::RsAmbient, AmbientValue(m.ambientPercent, m.ambientRed, m.ambientGreen, m.ambientBlue));
}

uint32_t StoredFogColour() {
    const LightModule& m = Module();
    return (uint32_t(m.fogRed) << 16) + (uint32_t(m.fogGreen) << 8) + m.fogBlue;
}

void SendFogDistances() {
    SetState(gfx::RsFogStart, FloatBits(Module().fogStart));
    SetState(gfx::RsFogEnd, FloatBits(Module().fogEnd));
}

math::Matrix RotationXYZ(float x, float y, float z) {
    // Matrix products do not commute: another order would give another direction as soon as two of
    // the angles are in use.
    return math::Multiply(
        math::Multiply(math::RotationX(x * RadiansPerDegree), math::RotationY(y * RadiansPerDegree)),
        math::RotationZ(z * RadiansPerDegree));
}

void Rotate(int32_t number, LightRecord& r, float x, float y, float z) {
    // Starts from the fixed forward axis and not from the present direction, so angles are
    // absolute. Repeating the same call changes nothing, and (0, 0, 0) gives (0, 0, 1).
    r.light.direction = ToGfx(math::TransformCoord(math::Vec3{0, 0, 1}, RotationXYZ(x, y, z)));
    Send(number, r);
}

// Callers pass alpha first, whereas the device's colour holds it last.
gfx::ColorValue Colour(float alpha, float red, float green, float blue) { return {red, green, blue, alpha}; }

}  // namespace

// ---- Entry points --------------------------------------------------------------------------

void Constructor(void*) {
    LightModule& m = Module();
    // The device comes first, since the light, ambient and fog calls below all go through it. With
    // no getter linked the module still sets up its records and sends nothing.
    gfx::Device* (*getter)() = Links().display.GetDirect3DDevice;
    m.device = getter ? getter() : nullptr;
    m.current = nullptr;
    // These repeat the struct's initial values because the module object outlives Destructor, and
    // a second construction must not inherit the settings of the first.
    m.ambientPercent = 25;
    m.ambientRed = m.ambientGreen = m.ambientBlue = 255;
    m.fogRed = m.fogGreen = m.fogBlue = 0;
    m.fogStart = 0.0f;
    m.fogEnd = 3000.0f;
    MakeLightRecord(0);
    SendAmbient();
    // Only the device's switch is set here. The core record's copy is cleared by PassCoreData, as
    // `core` may still be null at this point.
    SetState(gfx::RsFogEnable, 0);
}

void Destructor() {
    LightModule& m = Module();
    // `current` points into the store, so it has to be cleared along with the records.
    m.store.Clear();
    m.current = nullptr;
    // The device may be made anew before the module is constructed again.
    m.device = nullptr;
}

void SetErrorHandler(int32_t* record) {
    // Null is ignored, and a record already registered is not registered again.
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

void PassCoreData(CoreData* core) {
    LightModule& m = Module();
    m.core = core;
    // Matches the fog state that Constructor has just sent as off.
    if (core) core->fogEnabled = 0;
    m.vectors.VectorExists = vectors::VectorExists;
    m.vectors.GetVector3 = vectors::GetVector3;
    m.vectors.SetVector3 = vectors::SetVector3;
}

// Other modes are ignored. Mode 1 can hand back `core` because Destructor leaves it in place.
// Lights made before mode 0 do not return: only light 0 is built again.
void RefreshD3D(int mode) {
    if (mode == 0) {
        Destructor();
    } else if (mode == 1) {
        Constructor(nullptr);
        PassCoreData(Module().core);
    }
}

void FillLinks(ModuleLinkTable& table) {
    BasicLinks& l = table.lights;
    l.Constructor = Constructor;
    l.Destructor = Destructor;
    l.SetErrorHandler = SetErrorHandler;
    l.PassCoreData = PassCoreData;
    table.display.RefreshD3D[DisplayLinks::RefreshLights] = RefreshD3D;
}

// ---- Making and deleting -------------------------------------------------------------------

void MakeLight(int light) {
    // Tested ahead of the range, which would otherwise catch 0 as well and report 7301 instead of
    // 7305.
    if (light == 0) return RecordRuntimeError(ErrLightZero);
    if (light < 1 || light > MaxLightNumber) return RecordRuntimeError(ErrLightNumber);
    if (FindLight(light)) return RecordRuntimeError(ErrLightExists);
    MakeLightRecord(light);
}

void DeleteLight(int light) {
    LightModule& m = Module();
    if (light == 0) return RecordRuntimeError(ErrLightZero);
    if (light < 1 || light > MaxLightNumber) return RecordRuntimeError(ErrLightNumber);
    if (!FindLight(light)) return RecordRuntimeError(ErrLightMissing);
    // Switched off while the number is still known to be valid; erasing the record alone would
    // leave the device light shining.
    Enable(light, false);
    m.store.Remove(light);
    // FindLight has just set this to the record that Remove freed.
    m.current = nullptr;
}

int LightExists(int light) {
    if (uint32_t(light) > uint32_t(MaxLightNumber)) {
        RecordRuntimeError(ErrLightNumber);
        return 0;
    }
    // Uses FindLight rather than Checked, which would record 7303 for an ordinary "no". The query
    // still moves `current`.
    return FindLight(light) ? 1 : 0;
}

// ---- Kinds and range -----------------------------------------------------------------------

void SetPointLight(int light, float x, float y, float z) {
    if (LightRecord* r = Checked(light)) MakePoint(light, *r, x, y, z);
}

void SetSpotLight(int light, float innerAngle, float outerAngle) {
    if (LightRecord* r = Checked(light)) MakeSpot(light, *r, innerAngle, outerAngle);
}

void SetDirectionalLight(int light, float x, float y, float z) {
    if (LightRecord* r = Checked(light)) MakeDirectional(light, *r, x, y, z);
}

void SetLightRange(int light, float range) {
    LightRecord* r = Checked(light);
    if (!r) return;
    // Kept twice: the record's copy survives rebuilds and answers GetLightRange, the other is what
    // the device reads. The attenuation lines replace values set by SetLightAttenuation0 and
    // SetLightAttenuation2, while attenuation1 stays.
    r->range = range;
    r->light.range = range;
    r->light.attenuation0 = 1.0f;
    r->light.attenuation2 = AttenuationFromRange(range);
    Send(light, *r);
}

// ---- Position and direction ----------------------------------------------------------------

void PositionLight(int light, float x, float y, float z) {
    LightRecord* r = Checked(light);
    if (!r) return;
    r->light.position = {x, y, z};
    Send(light, *r);
}

void RotateLight(int light, float x, float y, float z) {
    if (LightRecord* r = Checked(light)) Rotate(light, *r, x, y, z);
}

void PointLightAt(int light, float x, float y, float z) {
    LightRecord* r = Checked(light);
    if (!r) return;
    // Aims once, from the stored position: a light at the origin pointed at (0, -10, 0) gets (0,
    // -1, 0). Moving the light later keeps this direction, not the target.
    r->light.direction = ToGfx(math::Normalize(math::Vec3{x, y, z} - ToMath(r->light.position)));
    Send(light, *r);
}

void PositionLightFromVector(int light, int vector) {
    LightRecord* r = Checked(light);
    // The light is checked first, so when both are missing only 7303 is recorded.
    if (!r || VectorMissing(vector)) return;
    r->light.position = ToGfx(Module().vectors.GetVector3(vector));
    Send(light, *r);
}

void RotateLightFromVector(int light, int vector) {
    LightRecord* r = Checked(light);
    if (!r || VectorMissing(vector)) return;
    const math::Vec3 a = Module().vectors.GetVector3(vector);
    Rotate(light, *r, a.x, a.y, a.z);
}

void SetVectorToLightPosition(int vector, int light) {
    const LightRecord* r = Checked(light);
    if (!r || VectorMissing(vector)) return;
    const gfx::Vector3 p = r->light.position;
    Module().vectors.SetVector3(vector, p.x, p.y, p.z);
}

void SetVectorToLightDirection(int vector, int light) {
    const LightRecord* r = Checked(light);
    if (!r || VectorMissing(vector)) return;
    const gfx::Vector3 d = r->light.direction;
    Module().vectors.SetVector3(vector, d.x, d.y, d.z);
}

// ---- Colours and attenuation ---------------------------------------------------------------

void SetLightColour(int light, int red, int green, int blue) {
    LightRecord* r = Checked(light);
    if (!r) return;
    // Values past 0..255 give intensities past 0..1, which the device takes as they are.
    r->light.diffuse.r = float(red) / 255.0f;
    r->light.diffuse.g = float(green) / 255.0f;
    r->light.diffuse.b = float(blue) / 255.0f;
    Send(light, *r);
}

void SetLightToColour(int light, uint32_t colour) {
    // The top byte is dropped: 0x00FF8000 gives red 255, green 128, blue 0.
    SetLightColour(light, int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF));
}

void SetLightSpecular(int light, float alpha, float red, float green, float blue) {
    if (LightRecord* r = Checked(light)) r->light.specular = Colour(alpha, red, green, blue);
}

void SetLightAmbient(int light, float alpha, float red, float green, float blue) {
    if (LightRecord* r = Checked(light)) r->light.ambient = Colour(alpha, red, green, blue);
}

namespace {
// The attenuation setters find the light without the range check.
LightRecord* Found(int light) {
    // Only numbers from 0 to MaxLightNumber are ever stored, so one outside that range is simply
    // not found and reports 7303.
    LightRecord* r = FindLight(light);
    if (!r) RecordRuntimeError(ErrLightMissing);
    return r;
}
}  // namespace

void SetLightFalloff(int light, float value) {
    if (LightRecord* r = Found(light)) r->light.falloff = value;
}
void SetLightAttenuation0(int light, float value) {
    if (LightRecord* r = Found(light)) r->light.attenuation0 = value;
}
void SetLightAttenuation1(int light, float value) {
    if (LightRecord* r = Found(light)) r->light.attenuation1 = value;
}
// The value lasts until SetLightRange or a rebuild of the light's kind writes attenuation2 again.
void SetLightAttenuation2(int light, float value) {
    if (LightRecord* r = Found(light)) r->light.attenuation2 = value;
}

void UpdateLight(int light) {
    if (const LightRecord* r = Checked(light)) Send(light, *r);
}

// ---- Switching -----------------------------------------------------------------------------

void HideLight(int light) {
    LightRecord* r = Checked(light);
    if (!r) return;
    // The record and its settings stay, so ShowLight can bring the light back without sending it
    // again.
    Enable(light, false);
    r->enabled = 0;
}

void ShowLight(int light) {
    LightRecord* r = Checked(light);
    if (!r) return;
    Enable(light, true);
    r->enabled = 1;
}

// ---- Queries -------------------------------------------------------------------------------

int GetLightType(int light) {
    const LightRecord* r = Checked(light);
    return r ? r->kind : -1;
}
float GetLightPositionX(int light) {
    const LightRecord* r = Checked(light);
    return r ? r->light.position.x : 0.0f;
}
float GetLightPositionY(int light) {
    const LightRecord* r = Checked(light);
    return r ? r->light.position.y : 0.0f;
}
float GetLightPositionZ(int light) {
    const LightRecord* r = Checked(light);
    return r ? r->light.position.z : 0.0f;
}
float GetLightDirectionX(int light) {
    const LightRecord* r = Checked(light);
    return r ? r->light.direction.x : 0.0f;
}
float GetLightDirectionY(int light) {
    const LightRecord* r = Checked(light);
    return r ? r->light.direction.y : 0.0f;
}
float GetLightDirectionZ(int light) {
    const LightRecord* r = Checked(light);
    return r ? r->light.direction.z : 0.0f;
}
int LightVisible(int light) {
    const LightRecord* r = Checked(light);
    return r && r->enabled ? 1 : 0;
}
float GetLightRange(int light) {
    // Reads the record's range, not the device light's, which holds 5000 for a directional light
    // after its rebuild.
    const LightRecord* r = Checked(light);
    return r ? r->range : 0.0f;
}

// ---- Scene settings ------------------------------------------------------------------------

void SetAmbientLight(int percent) {
    Module().ambientPercent = percent;
    SendAmbient();
}

void SetAmbientColour(uint32_t colour) {
    LightModule& m = Module();
    // The narrowing keeps the low byte of each shift, so no mask is needed and the top byte of the
    // colour falls away.
    m.ambientRed = uint8_t(colour >> 16);
    m.ambientGreen = uint8_t(colour >> 8);
    m.ambientBlue = uint8_t(colour);
    SendAmbient();
}

void FogOn() {
    LightModule& m = Module();
    if (m.core) m.core->fogEnabled = 1;
    SetState(gfx::RsFogEnable, 1);
    // Colour, mode and distances are sent again on each call. This also puts the stored colour
    // back after SetFogColourValue, which changes the device only.
    SetState(gfx::RsFogColor, StoredFogColour());
    SetState(gfx::RsFogTableMode, gfx::FogLinear);
    SendFogDistances();
}

void FogOff() {
    LightModule& m = Module();
    if (m.core) m.core->fogEnabled = 0;
    SetState(gfx::RsFogEnable, 0);
}

void SetFogColour(int red, int green, int blue) {
    LightModule& m = Module();
    // Values wrap to a byte instead of being clamped: 256 becomes 0 and -1 becomes 255.
    m.fogRed = uint8_t(red);
    m.fogGreen = uint8_t(green);
    m.fogBlue = uint8_t(blue);
    SetState(gfx::RsFogColor, StoredFogColour());
}

// Lasts until FogOn or SetFogColour sends the stored colour.
void SetFogColourValue(uint32_t colour) { SetState(gfx::RsFogColor, colour); }

void SetFogDistance(int end) {
    // The start distance stays as last set, and both are sent.
    Module().fogEnd = float(end);
    SendFogDistances();
}

void SetFogDistances(int start, int end) {
    Module().fogStart = float(start);
    Module().fogEnd = float(end);
    SendFogDistances();
}

// The module keeps no copy of this switch or the normalisation one, and Constructor sends neither.
void SetSpecularOn() { SetState(gfx::RsSpecularEnable, 1); }
void SetSpecularOff() { SetState(gfx::RsSpecularEnable, 0); }
// Has the device bring normals back to unit length after the transform, so scaled models are not
// lit too bright or too dark.
void SetNormalizationOn() { SetState(gfx::RsNormalizeNormals, 1); }
void SetNormalizationOff() { SetState(gfx::RsNormalizeNormals, 0); }

}  // namespace korvo::light
