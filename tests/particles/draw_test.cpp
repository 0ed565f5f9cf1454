// Plain systems drawn through the core's frame and read back pixel by pixel: a particle's trail
// of points and their colour, the vertex ring with batches that fill exactly and a buffer that is
// no multiple of its batch, every ghost blend mode and the transparency over a known backdrop,
// the device states found before the hook put back after it (on a failed lock too), and systems
// that draw the same whatever system came before them.
#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "particles_fixture.h"

namespace korvo::particles::test {
namespace {

struct Rgb {
    float r, g, b;
};
Rgb ToRgb(uint32_t c) {
    return {float((c >> 16) & 0xFF) / 255, float((c >> 8) & 0xFF) / 255, float(c & 0xFF) / 255};
}

class ParticleDraw : public ParticleTest {
  protected:
    // The set of drawn pixels.
    std::set<std::pair<int, int>> Drawn(const std::vector<uint32_t>& s) {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < ScreenH; ++y)
            for (int x = 0; x < ScreenW; ++x)
                if (PixelAt(s, x, y) != (Backdrop & 0xFFFFFF)) out.insert({x, y});
        return out;
    }
    // A plain system of points one pixel wide with `columns` x `rows` particles 0.05 units apart,
    // standing still, seen from 1 unit away (5 pixels between particles).
    void Grid(int number, int columns, int rows) {
        Still(number);
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i)
                Place(number, {0.05f * float(i - columns / 2), 0.05f * float(j - rows / 2), 0.0f}, {0, 0, 0});
        LookAlongZ(0, 0, 0, 1.0f);
    }
    // Every render, stage and sampler state of the device, the world transform and the texture.
    std::vector<uint32_t> AllStates() {
        std::vector<uint32_t> v;
        for (uint32_t s = 0; s < gfx::RenderStateCount; ++s) v.push_back(State(gfx::RenderState(s)));
        for (uint32_t stage = 0; stage < gfx::MaxTextureStages; ++stage)
            for (uint32_t t = 1; t < gfx::TextureStageStateCount; ++t) {
                uint32_t x = 0;
                device->GetTextureStageState(stage, gfx::TextureStageState(t), &x);
                v.push_back(x);
            }
        for (uint32_t t = 1; t <= 13; ++t) {
            uint32_t x = 0;
            device->GetSamplerState(0, gfx::SamplerState(t), &x);
            v.push_back(x);
        }
        gfx::Matrix world{};
        device->GetTransform(gfx::TsWorld, &world);
        uint32_t bits[16];
        std::memcpy(bits, &world, sizeof bits);
        v.insert(v.end(), bits, bits + 16);
        gfx::BaseTexture* t = nullptr;
        device->GetTexture(0, &t);
        v.push_back(uint32_t(reinterpret_cast<uintptr_t>(t)));
        if (t) t->Release();
        uint32_t fvf = 0;
        device->GetFVF(&fvf);
        v.push_back(fvf);
        return v;
    }
};

TEST_F(ParticleDraw, ATrailOfPointsBySpeedInItsColour) {
    MakeParticles(1, 0, 100, 1.0f);
    Still(1);
    GhostParticlesOff(1);  // no blending: the pixels show the vertex colour itself
    // Squared speed 25: 8 points, each 0.005 x velocity behind the one before.
    ParticleNode* p = Place(1, {0.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}, {1.0f, 0.5f, 0.0f, 1.0f});
    p->fadeColour = {0.0f, 0.0f, 1.0f, 1.0f};
    p->fade = 0.40125f;  // 0.4 after this draw's fading: drawn (0.4, 0.2, 0.6)
    LookAlongZ(0, 0, 0, 0.5f);
    Frame();
    const std::vector<uint32_t> s = ReadScreen();
    const auto drawn = Drawn(s);
    ASSERT_EQ(drawn.size(), 8u);
    std::set<int> rows, columns;
    for (auto [x, y] : drawn) {
        rows.insert(y);
        columns.insert(x);
        EXPECT_EQ(PixelAt(s, x, y), 0x663399u) << x << ", " << y;
    }
    EXPECT_EQ(rows.size(), 1u) << "a horizontal trail";
    EXPECT_EQ(columns.size(), 8u);
    // It trails behind: from where the particle is now back toward -x, 0.025 units apart.
    const auto [headX, headY] = ScreenOf({p->position.x, 0, 0});
    const auto [tailX, tailY] = ScreenOf({p->position.x - 7 * 0.025f, 0, 0});
    EXPECT_NEAR(*columns.rbegin(), headX, 1);
    EXPECT_NEAR(*columns.begin(), tailX, 1);
    // Slower particles have shorter trails: squared speed 2 gives 3 points.
    p->startVelocity = p->velocity = {1.0f, 1.0f, 0.0f};
    Frame();
    EXPECT_EQ(Drawn(ReadScreen()).size(), 3u);
}

TEST_F(ParticleDraw, ABufferThatIsNoMultipleOfItsBatch) {
    // 150 particles of two points: batches at 0 and 100, then the next one would run past the
    // buffer's end at 250, so it starts again at 0.
    MakeParticlesWithBuffer(1, 100, 250, 1.0f, 0);
    Grid(1, 15, 10);
    Frame();
    EXPECT_EQ(Drawn(ReadScreen()).size(), 150u) << "every particle drawn";
    ParticleRecord& r = Record(1);
    EXPECT_EQ(r.ringStart, 100u) << "the batch after the one at 0";
    void* data = nullptr;
    ASSERT_EQ(r.vertexBuffer->Lock(0, 0, &data, gfx::LockReadOnly), gfx::Ok);
    const auto* v = static_cast<const PointVertex*>(data);
    EXPECT_TRUE(std::all_of(v + 200, v + 250, [](const PointVertex& x) { return x.colour == 0; }))
        << "nothing is written past the last whole batch";
    EXPECT_NE(v[199].colour, 0u);
    r.vertexBuffer->Unlock();
    Frame();
    EXPECT_EQ(Drawn(ReadScreen()).size(), 150u);
}

TEST_F(ParticleDraw, BatchesThatFillExactly) {
    MakeParticlesWithBuffer(1, 100, 500, 1.0f, 0);
    Grid(1, 10, 5);  // 100 points: one whole batch, drawn inside the loop
    Frame();
    EXPECT_EQ(Drawn(ReadScreen()).size(), 50u);
    EXPECT_EQ(Record(1).ringStart, 100u);
    Frame();
    EXPECT_EQ(Drawn(ReadScreen()).size(), 50u);
    EXPECT_EQ(Record(1).ringStart, 300u);
    // Batches of one particle's two points.
    MakeParticlesWithBuffer(2, 2, 7, 1.0f, 0);
    Still(1);
    HideParticles(1);
    Grid(2, 3, 1);
    Frame();
    EXPECT_EQ(Drawn(ReadScreen()).size(), 3u);
}

TEST_F(ParticleDraw, GhostBlendModesOverAKnownBackdrop) {
    const Rgb src = ToRgb(0xC86432);  // 200, 100, 50
    const Rgb dst = ToRgb(Backdrop);
    // Each particle is drawn as two points on the same spot (its slowest trail): the blend is
    // applied twice.
    auto twice = [&](auto blend) {
        Rgb d = dst;
        for (int i = 0; i < 2; ++i)
            d = {std::clamp(blend(src.r, d.r), 0.0f, 1.0f), std::clamp(blend(src.g, d.g), 0.0f, 1.0f),
                 std::clamp(blend(src.b, d.b), 0.0f, 1.0f)};
        return d;
    };
    struct Case {
        const char* name;
        std::function<void()> set;
        Rgb expected;
    };
    const float a = float(127) / 255.0f;  // integer part of 50 / 100 x 255
    const Case cases[] = {
        {"new system", [] {}, twice([](float s, float d) { return s + d * (1 - s); })},
        {"mode 0", [] { GhostParticlesOn(1, 0); }, twice([](float s, float d) { return s + d * (1 - s); })},
        {"mode 1", [] { GhostParticlesOn(1, 1); }, twice([](float s, float d) { return s * d + d * s; })},
        {"mode 2", [] { GhostParticlesOn(1, 2); }, twice([](float s, float d) { return s * s + d; })},
        {"mode 3", [] { GhostParticlesOn(1, 3); }, twice([](float s, float d) { return s + d; })},
        {"mode 4", [] { GhostParticlesOn(1, 4); }, twice([](float s, float d) { return s * s + d * d; })},
        {"mode 5", [] { GhostParticlesOn(1, 5); }, twice([](float s, float) { return s; })},
        {"off", [] { GhostParticlesOff(1); }, src},
        {"50 percent", [] { SetParticleGhostTransparency(1, 2, 50.0f); },
         twice([a](float s, float d) { return s * a + d * (1 - a); })},
        {"on again keeps the percent",
         [] {
             SetParticleGhostTransparency(1, 3, 50.0f);
             GhostParticlesOn(1, 2);
         },
         twice([a](float s, float d) { return s * a + d * (1 - a); })},
    };
    for (const Case& c : cases) {
        DeleteParticles(1);
        MakeParticles(1, 0, 100, 64.0f);
        Still(1);
        SetParticleColour(1, 200, 100, 50);
        Place(1, {0, 0, 0}, {0, 0, 0}, Record(1).colour);
        c.set();
        LookAlongZ(0, 0, 0, 20.0f);
        Frame();
        const std::vector<uint32_t> s = ReadScreen();
        const Rgb got = ToRgb(PixelAt(s, ScreenW / 2, ScreenH / 2));
        EXPECT_NEAR(got.r, c.expected.r, 3.0f / 255) << c.name;
        EXPECT_NEAR(got.g, c.expected.g, 3.0f / 255) << c.name;
        EXPECT_NEAR(got.b, c.expected.b, 3.0f / 255) << c.name;
        EXPECT_GT(DrawnPixels(s), 400) << c.name << ": a sprite of 64 / 10 x 128 / 20 pixels";
    }
}

TEST_F(ParticleDraw, TheHookPutsBackTheStatesItFound) {
    MakeImage(1, 8, 8, [](int, int) { return 0x80FFFFFFu; });
    MakeParticles(1, 1, 100, 2.0f);
    MakeSnowParticles(2, 1, 100, 0, 0, 0, 2, 2, 2);
    MakeParticles(3, 0, 100, 2.0f);
    SetParticleGhostTransparency(3, 0, 30.0f);
    MakeFireParticles(4, 1, 100, 0, 0, 0, 2, 2, 2);
    for (int i = 0; i < 5; ++i) DrawParticles();
    // States a scene without fog and with depth writes might leave before the hook.
    using namespace gfx;
    device->SetRenderState(RsFogEnable, 0);
    device->SetRenderState(RsZEnable, ZbTrue);
    device->SetRenderState(RsZWriteEnable, 1);
    device->SetRenderState(RsFogColor, 0x00123456u);
    device->SetRenderState(RsCullMode, CullCCW);
    device->SetRenderState(RsLighting, 1);
    device->SetRenderState(RsAlphaBlendEnable, 0);
    device->SetRenderState(RsSrcBlend, BlendOne);
    device->SetRenderState(RsTextureFactor, 0xFFFFFFFFu);
    device->SetSamplerState(0, SampMagFilter, TexfLinear);
    device->SetTextureStageState(0, TssAlphaOp, TopSelectArg2);
    device->SetTexture(0, image::GetImageTexture(1));
    const std::vector<uint32_t> before = AllStates();
    DrawParticles();
    EXPECT_EQ(AllStates(), before);
    EXPECT_EQ(State(RsFogEnable), 0u);
    EXPECT_EQ(State(RsZWriteEnable), 1u);
    // And with fog on and no depth test.
    device->SetRenderState(RsFogEnable, 1);
    device->SetRenderState(RsZEnable, ZbFalse);
    const std::vector<uint32_t> foggy = AllStates();
    DrawParticles();
    EXPECT_EQ(AllStates(), foggy);
    device->SetTexture(0, nullptr);
}

TEST_F(ParticleDraw, AFailedLockEndsThePassWithTheStatesPutBack) {
    MakeParticlesWithBuffer(1, 10, 20, 1.0f, 0);
    MakeParticles(2, 0, 100, 1.0f);
    Grid(1, 11, 1);  // 22 points: a third batch
    // The ring believes it is longer than its buffer: the lock of the batch at 20 fails.
    Record(1).bufferVertices = 40;
    device->SetRenderState(gfx::RsFogEnable, 0);
    const std::vector<uint32_t> before = AllStates();
    DrawParticles();
    EXPECT_EQ(AllStates(), before);
    EXPECT_EQ(Record(2).time, 0.0f) << "the systems after it wait for the next pass";
}

TEST_F(ParticleDraw, ASystemDrawsTheSameWhateverCameBeforeIt) {
    // The system under test: a textured particle with an opaque texture, blended by its alpha,
    // behind something nearer that hides its left half.
    MakeImage(1, 8, 8, [](int, int) { return 0xFFFFFFFFu; });
    auto scene = [&](bool before) {
        Module().store.Clear();
        Module().owner.Forget();
        if (before) {
            // A transparency and a snowstorm first, both well away from the view.
            MakeParticles(1, 1, 100, 4.0f);
            PositionParticles(1, 1000.0f, 0.0f, 0.0f);
            SetParticleGhostTransparency(1, 0, 25.0f);
            MakeSnowParticles(2, 1, 100, 1000.0f, 0.0f, 0.0f, 1, 1, 1);
        }
        MakeParticles(3, 1, 100, 64.0f);
        Still(3);
        GhostParticlesOn(3, 5);
        Place(3, {0, 0, 0}, {0, 0, 0});
        LookAlongZ(0, 0, 0, 20.0f);
        camera::StartCameraRender(0);
        // A near black rectangle over the left half, written into the depth buffer.
        struct Vertex {
            float x, y, z, rhw;
            uint32_t colour;
        };
        const float w = ScreenW / 2.0f, h = ScreenH;
        const Vertex quad[4] = {{0, 0, 0.1f, 1, 0xFF000000u},
                                {w, 0, 0.1f, 1, 0xFF000000u},
                                {0, h, 0.1f, 1, 0xFF000000u},
                                {w, h, 0.1f, 1, 0xFF000000u}};
        device->SetRenderState(gfx::RsZEnable, gfx::ZbTrue);
        device->SetRenderState(gfx::RsZWriteEnable, 1);
        device->SetRenderState(gfx::RsAlphaBlendEnable, 0);
        device->SetRenderState(gfx::RsCullMode, gfx::CullNone);
        device->SetTexture(0, nullptr);
        device->SetTextureStageState(0, gfx::TssColorOp, gfx::TopSelectArg1);
        device->SetTextureStageState(0, gfx::TssColorArg1, gfx::TaDiffuse);
        device->SetVertexShader(nullptr);
        device->SetFVF(gfx::FvfXyzRhw | gfx::FvfDiffuse);
        device->DrawPrimitiveUP(gfx::PtTriangleStrip, 2, quad, sizeof(Vertex));
        device->SetRenderState(gfx::RsTextureFactor, 0x40FFFFFFu);
        DrawParticles();
        while (camera::NextCameraRender(1) == 0) {
        }
        return ReadScreen();
    };
    const std::vector<uint32_t> alone = scene(false);
    EXPECT_EQ(PixelAt(alone, ScreenW / 2 - 4, ScreenH / 2), 0u) << "hidden behind the rectangle";
    EXPECT_EQ(PixelAt(alone, ScreenW / 2 + 4, ScreenH / 2), 0xFFFFFFu) << "opaque white";
    EXPECT_EQ(scene(true), alone);
}

}  // namespace
}  // namespace korvo::particles::test
