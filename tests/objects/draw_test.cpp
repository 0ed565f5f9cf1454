// Objects drawn through the core's Sync for camera 0 on the offscreen device, read back pixel by
// pixel: a lit textured cube, the layers (solid, transparent with the water rule, locked, always
// on top, the camera mask), levels of detail, stencil shadows with one and two darkening layers,
// and the planar mirror.
#include <cmath>

#include "draw_fixture.h"

namespace korvo::objects::test {
namespace {

constexpr uint32_t Red = 0xFFFF0000u, Green = 0xFF00FF00u, Blue = 0xFF0000FFu;
constexpr uint32_t HalfRed = 0x80FF0000u, HalfGreen = 0x8000FF00u, HalfBlue = 0x800000FFu;

uint32_t Scale(uint32_t c, float f) {
    auto s = [&](int shift) { return uint32_t(std::lround(float((c >> shift) & 0xFF) * f)) << shift; };
    return 0xFF000000u | s(16) | s(8) | s(0);
}

// src over dst with src's alpha, as the transparent meshes blend.
uint32_t Over(uint32_t src, uint32_t dst) {
    const float a = float(src >> 24) / 255.0f;
    auto c = [&](int shift) {
        return uint32_t(
                   std::lround(float((src >> shift) & 0xFF) * a + float((dst >> shift) & 0xFF) * (1 - a)))
               << shift;
    };
    return 0xFF000000u | c(16) | c(8) | c(0);
}

// A cube of half size h: 24 vertices (position, normal, one texture set), each side its own.
MeshRecord* TexturedCube(float h) {
    auto* m = new MeshRecord;
    m->fvf = korvo::test::FvfPosNormTex;
    m->vertexSize = 32;
    m->vertexCount = m->drawVertexCount = 24;
    m->vertices = AllocateArray<uint8_t>(24 * 32);
    m->indexCount = 36;
    m->indices = AllocateArray<uint16_t>(36);
    m->drawPrimitiveCount = 12;
    struct Side {
        Vec3 n, u, v;
    };
    const Side sides[6] = {{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
                           {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                           {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int s = 0; s < 6; ++s) {
        for (int k = 0; k < 4; ++k) {
            const Vec3 p =
                sides[s].n * h + sides[s].u * (h * corners[k][0]) + sides[s].v * (h * corners[k][1]);
            const float v[8] = {p.x,
                                p.y,
                                p.z,
                                sides[s].n.x,
                                sides[s].n.y,
                                sides[s].n.z,
                                (corners[k][0] + 1) / 2,
                                (1 - corners[k][1]) / 2};
            std::memcpy(m->vertices + (s * 4 + k) * 32, v, 32);
        }
        const uint16_t b = uint16_t(s * 4);
        const uint16_t tri[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
        std::memcpy(m->indices + s * 6, tri, sizeof tri);
    }
    return m;
}

TEST_F(DrawTest, LitTexturedCubeShowsThreeFacesByLightZero) {
    const uint32_t texel = 0xFFC8A064u;  // (200, 160, 100)
    MeshRecord* cube = TexturedCube(1.0f);
    GiveTexture(cube, SolidTexture(texel));
    Add(1, cube);
    camera::PositionCamera(0, -4, 4, -4);
    camera::PointCamera(0, 0, 0, 0);
    const std::vector<uint32_t> screen = Frame();
    // The constructor's light 0 shines along (0.1, -0.7, 0.2); each face takes the texture times
    // the cosine to the light.
    const Vec3 toLight = math::Normalize(Vec3{-0.1f, 0.7f, -0.2f});
    struct Face {
        const char* name;
        Vec3 centre, normal;
    };
    const Face faces[3] = {
        {"top", {0, 1, 0}, {0, 1, 0}}, {"front", {0, 0, -1}, {0, 0, -1}}, {"left", {-1, 0, 0}, {-1, 0, 0}}};
    for (const Face& f : faces)
        EXPECT_TRUE(Near(Seen(screen, f.centre), Scale(texel, math::Dot(f.normal, toLight)), 3)) << f.name;
    EXPECT_TRUE(Near(At(screen, 2, 2), Background, 0));
    EXPECT_EQ(core->drawCalls, 1);
    EXPECT_EQ(core->polygonsDrawn, 12);
}

TEST_F(DrawTest, LayersGiveEachRegionItsColour) {
    camera::PositionCamera(0, 0, 0, -2);
    auto quad = [&](int n, float half, uint32_t colour, Vec3 at, int transparency = 0) {
        MeshRecord* m = ColouredQuad(half, half, colour);
        if (transparency) {
            m->transparency = 1;
            m->zWrite = 0;
        }
        ObjectRecord* o = Add(n, m, at);
        if (transparency) SetObjectTransparencyMode(o, transparency);
        return o;
    };
    // Solid red, with a transparent green quad before its corner.
    quad(1, 1.5f, Red, {-4, 3, 10});
    quad(2, 0.8f, HalfGreen, {-2.4f, 1.6f, 8}, 2);
    // Water (mode 5) far away, a red quad nearer the eye above its level and a green one that
    // reaches below it.
    MeshRecord* water = ColouredQuad(5, 3, HalfBlue);
    water->transparency = 1;
    water->zWrite = 0;
    SetObjectTransparencyMode(Add(3, water, {6, -4, 18}), 5);
    quad(4, 0.6f, HalfRed, {4, -2.4f, 13}, 2);
    quad(5, 0.6f, HalfGreen, {3.6f, -3.8f, 10}, 2);
    // Locked yellow behind a solid blue quad nearer the eye; always-on-top magenta behind the red
    // quad; a cyan quad that camera 0 does not draw.
    quad(6, 0.6f, Blue, {-2, -1.5f, 3});
    ObjectRecord* locked = quad(7, 1.0f, 0xFFFFFF00u, {-4, -3, 12});
    locked->screenLocked = 1;
    UpdateObjectSpecialFlag(locked);
    ObjectRecord* top = quad(8, 0.6f, 0xFFFF00FFu, {-10, 6, 22});
    top->alwaysOnTop = 1;
    UpdateObjectSpecialFlag(top);
    quad(9, 1.0f, 0xFF00FFFFu, {4, 3, 10})->cameraMask = ~1u;

    const std::vector<uint32_t> screen = Frame();
    EXPECT_TRUE(Near(Seen(screen, {-4.5f, 4, 10}), Red, 0)) << "solid";
    EXPECT_TRUE(Near(Seen(screen, {-2.9f, 2, 8}), Over(HalfGreen, Red), 2)) << "transparent over solid";
    // Over the water: the quad above its level is drawn after it, the one below before it.
    const uint32_t waterAlone = Over(HalfBlue, Background);
    EXPECT_TRUE(Near(Seen(screen, {9, -1.5f, 18}), waterAlone, 2)) << "the water alone";
    EXPECT_TRUE(Near(Seen(screen, {4, -2.4f, 13}), Over(HalfRed, waterAlone), 2)) << "red over the water";
    EXPECT_TRUE(Near(Seen(screen, {3.6f, -3.8f, 10}), Over(HalfBlue, Over(HalfGreen, Background)), 2))
        << "the water over green";
    EXPECT_TRUE(Near(Seen(screen, {-4, -3, 12}, true), 0xFFFFFF00u, 0)) << "locked over a nearer solid";
    EXPECT_TRUE(Near(Seen(screen, {-2.4f, -1.9f, 3}), Blue, 0)) << "the solid beside the locked quad";
    EXPECT_TRUE(Near(Seen(screen, {-10, 6, 22}), 0xFFFF00FFu, 0)) << "on top over a nearer solid";
    EXPECT_TRUE(Near(Seen(screen, {4, 3, 10}), Background, 0)) << "camera mask";
    // The transparent layer's order: the green quad below the water first, the water, then the
    // others far to near.
    EXPECT_EQ(ObjectManager.depthSort[0], ObjectTable[5]);
    EXPECT_EQ(ObjectManager.depthSort[1], ObjectTable[3]);
    EXPECT_EQ(ObjectManager.depthSort[2], ObjectTable[4]);
    EXPECT_EQ(ObjectManager.depthSort[3], ObjectTable[2]);
}

TEST_F(DrawTest, LevelOfDetailFollowsTheCameraDistance) {
    MeshRecord* near = ColouredQuad(3, 3, Red);
    ObjectRecord* o = new ObjectRecord;
    o->rootFrame = korvo::test::MakeFrame("root", near);
    o->rootFrame->lodMesh1 = ColouredQuad(3, 3, Green);
    o->rootFrame->lodMesh2 = ColouredQuad(3, 3, Blue);
    ASSERT_TRUE(PublishObject(1, o));
    ASSERT_TRUE(FinishNewObject(1, 1.0f));
    o->lodOn = 1;
    struct Case {
        float distance, first, second;
        uint32_t colour;
    };
    const Case cases[] = {
        {10, 0, 0, Red},    {10, 20, 30, Red},   {25, 20, 30, Green}, {35, 20, 30, Blue},
        {35, 20, 0, Green}, {20, 20, 30, Green}, {30, 20, 30, Blue},  {5, 0, 30, Red},
    };
    for (const Case& c : cases) {
        o->lodDistance1 = c.first;
        o->lodDistance2 = c.second;
        PositionObject(1, 0, 0, c.distance);
        // The distance is measured while the object is drawn; the next frame picks the level.
        Frame();
        const std::vector<uint32_t> screen = Frame();
        EXPECT_TRUE(Near(At(screen, Width / 2, Height / 2), c.colour, 0))
            << "distance " << c.distance << ", switches " << c.first << " and " << c.second;
    }
}

class ShadowTest : public DrawTest {
  protected:
    // A caster whose only limb carries an invisible mesh and the box volume (extruded on the
    // processor), at `at`.
    ObjectRecord* Caster(int n, Vec3 at, Vec3 lo, Vec3 hi) {
        MeshRecord* body = ColouredQuad(0.1f, 0.1f, Red);
        body->visible = 0;
        auto* o = new ObjectRecord;
        o->rootFrame = korvo::test::MakeFrame("caster", body);
        o->rootFrame->shadowMesh = ClosedBox(lo, hi);
        o->rootFrame->shadowMesh->collision.cullRadius = ProcessorVolumeMode;
        EXPECT_TRUE(PublishObject(n, o));
        EXPECT_TRUE(FinishNewObject(n, 1.0f));
        PositionObject(n, at.x, at.y, at.z);
        o->castsShadow = 1;
        core->stencilModes[0] = 1;
        ++core->stencilModes[1];
        core->passCount = 1;
        return o;
    }
};

TEST_F(ShadowTest, ABoxVolumeDarkensExactlyTheWallInsideIt) {
    // The layer of solid objects brings each caster's volumes up to date for the shadow light.
    static std::vector<Vec3> lights;
    lights.clear();
    DrawHooks().UpdateLimbShadowVolume = [](FrameRecord*, const math::Matrix& world, Vec3 light,
                                            int32_t number) {
        EXPECT_EQ(number, -1);
        EXPECT_EQ(world.m[3][2], 20.0f);
        lights.push_back(light);
    };
    ShadowLightPoint = {1, 50, 2};
    Add(1, ColouredQuad(15, 15, 0xFFFFFFFFu), {0, 0, 20});
    Caster(2, {0, 0, 20}, {-6, -3, -5}, {-1, 3, 5});   // cuts the wall
    Caster(3, {0, 0, 20}, {1, -3, -15}, {6, 3, -10});  // wholly before it
    const std::vector<uint32_t> screen = Frame();
    const uint32_t white = 0xFFFFFFFFu, shade = Scale(white, 1 - 64 / 255.0f);
    EXPECT_TRUE(Near(Seen(screen, {-3.5f, 0, 20}), shade, 1)) << "inside the volume";
    EXPECT_TRUE(Near(Seen(screen, {-5.8f, 2.8f, 20}), shade, 1)) << "inside, at its corner";
    EXPECT_TRUE(Near(Seen(screen, {-6.4f, 0, 20}), white, 0)) << "beside it";
    EXPECT_TRUE(Near(Seen(screen, {-3.5f, 3.4f, 20}), white, 0)) << "above it";
    EXPECT_TRUE(Near(Seen(screen, {3.5f, 0, 20}), white, 0)) << "behind a volume that ends before the wall";
    EXPECT_TRUE(Near(At(screen, 1, 1), white, 0) || Near(At(screen, 1, 1), Background, 0));
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[0].y, 50.0f);
}

TEST_F(ShadowTest, TwoLayersSplitTheAlphaByOverlapAndTheLastCasterEndsTheMode) {
    ObjectManager.shadowLayerCount = 2;
    Add(1, ColouredQuad(15, 15, 0xFFFFFFFFu), {0, 0, 20});
    Caster(2, {0, 0, 20}, {-6, -3, -5}, {-1, 3, 5});
    Caster(3, {0, 0, 20}, {-3.5f, -3, -5}, {1.5f, 3, 5});
    std::vector<uint32_t> screen = Frame();
    const uint32_t white = 0xFFFFFFFFu;
    EXPECT_TRUE(Near(Seen(screen, {-5, 0, 20}), Scale(white, 1 - 32 / 255.0f), 1)) << "one volume";
    EXPECT_TRUE(Near(Seen(screen, {-2.2f, 0, 20}), Scale(white, 1 - 64 / 255.0f), 1)) << "two volumes";
    EXPECT_TRUE(Near(Seen(screen, {0.5f, 0, 20}), Scale(white, 1 - 32 / 255.0f), 1)) << "the other one";
    EXPECT_TRUE(Near(Seen(screen, {3, 0, 20}), white, 0));
    // Deleting the casters: the mode ends with the last one, and with it the shadows.
    DeleteObjectCommand(2);
    EXPECT_EQ(core->stencilModes[0], 1);
    EXPECT_EQ(core->stencilModes[1], 1);
    DeleteObjectCommand(3);
    EXPECT_EQ(core->stencilModes[0], 0);
    EXPECT_EQ(core->stencilModes[1], 0);
    EXPECT_EQ(core->passCount, 1);
    screen = Frame();
    EXPECT_TRUE(Near(Seen(screen, {-2.2f, 0, 20}), white, 0));
}

TEST_F(DrawTest, MirrorShowsTheReflectionInsideItsAreaOverThePaintUnderTheOverlay) {
    // The mirror faces the eye at z = 10; a red box before it, below its lower edge, shows the
    // mirror its back, which the reflection draws with the winding turned round.
    MeshRecord* glass = ColouredQuad(2, 2, 0xFF808080u);
    glass->culling = 0;
    ObjectRecord* mirror = Add(1, glass, {1, 0, 10});
    RotateObject(1, 0, 180, 0);
    mirror->mirror = 1;
    ASSERT_EQ(ClipPlanesAvailable(), 1);
    mirror->mirrorClip = 1;
    core->stencilModes[0] = 2;
    core->stencilModes[2] = 1;
    core->passCount = 2;
    Add(2, ClosedBox({-1, -1, -1}, {1, 1, 1}, Red), {-1, -2.5f, 6});
    // A green box behind the mirror: the glass hides it, and the clip plane keeps it out of the
    // reflection.
    Add(3, ClosedBox({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, Green), {2, 0, 13});
    const std::vector<uint32_t> screen = Frame();
    const float dim = 1 - 64 / 255.0f;
    const uint32_t paint = Scale(0xFF000088u, dim);
    // The box's far side reflects to z = 13.
    EXPECT_TRUE(Near(Seen(screen, {-0.3f, -2, 13}), Scale(Red, dim), 2)) << "reflected, inside the mirror";
    EXPECT_TRUE(Near(Seen(screen, {-1.8f, -2, 13}), Background, 0)) << "reflected, outside the mirror";
    EXPECT_TRUE(Near(Seen(screen, {2.5f, 1.5f, 10}), paint, 2)) << "paint under the overlay";
    EXPECT_TRUE(Near(Seen(screen, {-1, -2.5f, 5}), Red, 0)) << "the box itself";
    EXPECT_TRUE(Near(Seen(screen, {-1.5f, 0, 10}), Background, 0)) << "beside the mirror";
    EXPECT_TRUE(Near(Seen(screen, {2, 0, 12.5f}), paint, 2)) << "behind the glass";
    EXPECT_TRUE(Near(Seen(screen, {1.8f, 0, 6.5f}), paint, 2)) << "clipped from the reflection";
    // The stencil effects leave depth testing on and everything else as the layers expect it.
    uint32_t value = 0;
    device->GetRenderState(gfx::RsZEnable, &value);
    EXPECT_EQ(value, 1u);
    device->GetRenderState(gfx::RsStencilEnable, &value);
    EXPECT_EQ(value, 0u);
    device->GetRenderState(gfx::RsClipPlaneEnable, &value);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(ObjectManager.baseCullMode, uint32_t(gfx::CullCCW));
    EXPECT_EQ(MirrorPlane.c, -1.0f);
    EXPECT_EQ(MirrorPlane.d, 10.0f);
}

// Animations advance one frame a Sync however many passes draw the scene: a mirror's second pass
// and a second camera draw the same frame.
TEST_F(DrawTest, AnimationsAdvanceOnceASyncWhateverDrawsTheFrame) {
    struct Case {
        const char* what;
        bool mirror, secondCamera;
    };
    for (const Case& c :
         {Case{"one camera, one pass", false, false}, Case{"a mirror's two passes", true, false},
          Case{"two cameras", false, true}, Case{"both", true, true}}) {
        SCOPED_TRACE(c.what);
        ObjectRecord* o = Add(1, ColouredQuad(1, 1, Red), {0, 0, 10});
        if (c.mirror) {
            MeshRecord* glass = ColouredQuad(2, 2, 0xFF808080u);
            ObjectRecord* mirror = Add(2, glass, {1, 0, 10});
            mirror->mirror = 1;
            core->stencilModes[0] = 2;
            core->stencilModes[2] = 1;
            core->passCount = 2;
        }
        if (c.secondCamera) camera::MakeCamera(1);
        o->playing = 1;
        o->looping = 1;
        o->speed = 1;
        o->startFrame = 0;
        o->endFrame = 100;
        o->currentFrame = 0;
        for (int frame = 1; frame <= 5; ++frame) {
            Frame();
            EXPECT_EQ(o->currentFrame, float(frame));
        }
        if (c.secondCamera) camera::DeleteCamera(1);
        DeleteObjectCommand(1);
        DeleteObjectCommand(2);
        core->stencilModes[0] = core->stencilModes[2] = 0;
        core->passCount = 1;
    }
}

}  // namespace
}  // namespace korvo::objects::test
