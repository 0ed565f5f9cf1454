// Fixed-function rules programs rely on, each table worked out from the documented behaviour:
// stage arguments of stages without a texture, fog distances, lighting corner cases, depth
// clipping of pre-transformed vertices, points of size 0 and projected texture coordinates (of
// transformed and pre-transformed vertices).
#include <algorithm>
#include <cmath>

#include "gfx_fixture.h"
#include "platform/shader/shader.h"

namespace korvo::gfx::test {
namespace {

int Channel(uint32_t c, int shift) { return int((c >> shift) & 255); }
int Level(float f) { return int(std::lround(std::clamp(f, 0.0f, 1.0f) * 255)); }
uint32_t Argb(float a, float r, float g, float b) {
    return uint32_t(Level(a)) << 24 | uint32_t(Level(r)) << 16 | uint32_t(Level(g)) << 8 | uint32_t(Level(b));
}
::testing::AssertionResult NearColour(uint32_t got, uint32_t want, int tolerance = 2) {
    for (int s = 0; s < 32; s += 8)
        if (std::abs(Channel(got, s) - Channel(want, s)) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "got " << got << ", want " << want;
    return ::testing::AssertionSuccess();
}

struct CVertex {
    float x, y, z;
    uint32_t color;
};
constexpr uint32_t CFvf = FvfXyz | FvfDiffuse;

// Draws into a 16 x 16 A8R8G8B8 target (so that alpha is read back) without depth, unless a test
// puts the device's own depth buffer back.
class FixedFunctionRulesTest : public GfxTest {
  protected:
    void SetUp() override {
        GfxTest::SetUp();
        ASSERT_EQ(device->CreateRenderTarget(16, 16, FmtA8R8G8B8, 0, 0, 1, &target, nullptr), Ok);
        ASSERT_EQ(device->SetRenderTarget(0, target), Ok);
        device->GetDepthStencilSurface(&depth);
        device->SetDepthStencilSurface(nullptr);
        device->SetRenderState(RsZEnable, ZbFalse);
        device->SetRenderState(RsLighting, 0);
        device->SetRenderState(RsCullMode, CullNone);
    }
    void TearDown() override {
        Surface* back = nullptr;
        device->GetBackBuffer(0, 0, BackBufferMono, &back);
        device->SetRenderTarget(0, back);
        back->Release();
        device->SetDepthStencilSurface(depth);
        if (depth) depth->Release();
        EXPECT_EQ(target->Release(), 0u);
        GfxTest::TearDown();
    }
    // A transformed quad from (x0, y0) to (x1, y1) in the z plane, one colour.
    void ColorQuad(float x0, float y0, float x1, float y1, float z, uint32_t color) {
        CVertex v[4] = {{x0, y1, z, color}, {x1, y1, z, color}, {x0, y0, z, color}, {x1, y0, z, color}};
        device->SetFVF(CFvf);
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(CVertex)), Ok);
    }
    Surface* target = nullptr;
    Surface* depth = nullptr;
};

// ============================================================================================
// Stage arguments
// ============================================================================================

// A stage with no texture whose colour or alpha operation reads TEXTURE passes CURRENT on (the
// diffuse colour and alpha at stage 0); operations that do not read TEXTURE are untouched.
TEST_F(FixedFunctionRulesTest, StageArgumentsOfStagesWithoutATexture) {
    const uint32_t diffuse = 0x80C04020, factor = 0x40102030, texel = 0xC0A0B0E0;
    struct Stage {
        uint32_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, colorArg0 = TaCurrent;
    };
    struct Case {
        const char* what;
        Stage s0, s1;  // s1.colorOp 0: stage 1 left disabled
        bool textured;
        uint32_t want;
    };
    const Stage defaults{TopModulate, TaTexture, TaCurrent, TopSelectArg1, TaTexture, TaCurrent};
    const Case cases[] = {
        {"default states", defaults, {}, false, diffuse},
        {"select TEXTURE",
         {TopSelectArg1, TaTexture, TaCurrent, TopSelectArg1, TaTexture, TaCurrent},
         {},
         false,
         diffuse},
        {"add TEXTURE to the factor, alpha of the factor",
         {TopAdd, TaTexture, TaTFactor, TopSelectArg1, TaTFactor, TaCurrent},
         {},
         false,
         (factor & 0xFF000000u) | (diffuse & 0xFFFFFFu)},
        {"select the second argument: TEXTURE unread",
         {TopSelectArg2, TaTexture, TaTFactor, TopSelectArg2, TaTexture, TaDiffuse},
         {},
         false,
         (diffuse & 0xFF000000u) | (factor & 0xFFFFFFu)},
        {"a later stage passes what the one before made",
         {TopSelectArg1, TaTFactor, TaCurrent, TopSelectArg1, TaTFactor, TaCurrent},
         defaults,
         false,
         factor},
        {"lerp by TEXTURE",
         {TopLerp, TaTFactor, TaDiffuse, TopSelectArg1, TaDiffuse, TaCurrent, TaTexture},
         {},
         false,
         diffuse},
        {"complemented TEXTURE",
         {TopModulate, TaTexture | TaComplement, TaTFactor, TopModulate, TaTexture | TaAlphaReplicate,
          TaTFactor},
         {},
         false,
         diffuse},
        {"with a texture the operations read it",
         defaults,
         {},
         true,
         Argb(0xC0 / 255.0f, (0xA0 * 0xC0) / 65025.0f, (0xB0 * 0x40) / 65025.0f, (0xE0 * 0x20) / 65025.0f)},
    };
    Texture* tex = MakeTexture(1, 1, {texel});
    device->SetRenderState(RsTextureFactor, factor);
    for (const Case& c : cases) {
        auto set = [&](uint32_t stage, const Stage& s) {
            device->SetTextureStageState(stage, TssColorOp, s.colorOp ? s.colorOp : TopDisable);
            device->SetTextureStageState(stage, TssColorArg1, s.colorArg1);
            device->SetTextureStageState(stage, TssColorArg2, s.colorArg2);
            device->SetTextureStageState(stage, TssColorArg0, s.colorArg0);
            device->SetTextureStageState(stage, TssAlphaOp, s.colorOp ? s.alphaOp : TopDisable);
            device->SetTextureStageState(stage, TssAlphaArg1, s.alphaArg1);
            device->SetTextureStageState(stage, TssAlphaArg2, s.alphaArg2);
        };
        set(0, c.s0);
        set(1, c.s1);
        device->SetTexture(0, c.textured ? tex : nullptr);
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        DrawQuad(0, 0, 16, 16, diffuse);
        EXPECT_TRUE(NearColour(Pixel(8, 8), c.want)) << c.what;
    }
    device->SetTexture(0, nullptr);
    tex->Release();
}

// Under the default stage states an untextured draw carries its diffuse alpha into blending, the
// alpha test and the target's alpha.
TEST_F(FixedFunctionRulesTest, UntexturedDrawsBlendAndTestWithTheirDiffuseAlpha) {
    const uint32_t diffuse = 0x40FF0000, dest = 0xFF0000FF;
    device->Clear(0, nullptr, ClearTarget, dest, 1.0f, 0);
    device->SetRenderState(RsAlphaBlendEnable, 1);
    device->SetRenderState(RsSrcBlend, BlendSrcAlpha);
    device->SetRenderState(RsDestBlend, BlendInvSrcAlpha);
    DrawQuad(0, 0, 16, 16, diffuse);
    const float a = 0x40 / 255.0f;
    EXPECT_TRUE(NearColour(Pixel(8, 8), Argb(a * a + (1 - a), a, 0, 1 - a)));
    device->SetRenderState(RsAlphaBlendEnable, 0);
    device->SetRenderState(RsAlphaTestEnable, 1);
    struct Case {
        uint32_t func, ref;
        bool pass;
    };
    const Case cases[] = {{CmpGreater, 0x3F, true},      {CmpGreater, 0x40, false},
                          {CmpLess, 0x41, true},         {CmpLess, 0x40, false},
                          {CmpEqual, 0x40, true},        {CmpNotEqual, 0x40, false},
                          {CmpGreaterEqual, 0x40, true}, {CmpLessEqual, 0x3F, false}};
    for (const Case& c : cases) {
        device->SetRenderState(RsAlphaFunc, c.func);
        device->SetRenderState(RsAlphaRef, c.ref);
        device->Clear(0, nullptr, ClearTarget, dest, 1.0f, 0);
        DrawQuad(0, 0, 16, 16, diffuse);
        EXPECT_EQ(Pixel(8, 8), c.pass ? diffuse : dest) << "func " << c.func << " ref " << c.ref;
    }
}

// ============================================================================================
// Fog
// ============================================================================================

// Linear fog is (end - d) / (end - start), exp e^-(density d), exp2 e^-(density d)^2, each
// clamped to 0..1; start equal to end fogs fully per vertex, and per pixel (table fog) fogs the
// depths at or past the end only; vertex fog takes the depth's magnitude (or the distance with
// range fog); table fog reads depth under an affine projection.
TEST_F(FixedFunctionRulesTest, FogFactorsFromTheDocumentedFormulas) {
    device->SetRenderState(RsFogEnable, 1);
    device->SetRenderState(RsFogColor, 0xFF0000FF);
    struct Case {
        const char* what;
        uint32_t vertexMode, tableMode;
        float start, end, density;
        bool range;
        float x, z;  // where a small quad sits in camera space (the projection maps it onto the target)
        float keep;  // the share of the quad's own colour
    };
    const float e = float(std::exp(1.0));
    const Case cases[] = {
        {"linear", FogLinear, FogNone, 0.2f, 0.8f, 1, false, 0, 0.5f, 0.5f},
        {"linear before the start", FogLinear, FogNone, 0.2f, 0.8f, 1, false, 0, 0.1f, 1},
        {"linear beyond the end", FogLinear, FogNone, 0.2f, 0.8f, 1, false, 0, 0.9f, 0},
        {"start equal to end, nearer", FogLinear, FogNone, 0.5f, 0.5f, 1, false, 0, 0.25f, 0},
        {"start equal to end, farther", FogLinear, FogNone, 0.5f, 0.5f, 1, false, 0, 0.75f, 0},
        {"table start equal to end", FogNone, FogLinear, 0.5f, 0.5f, 1, false, 0, 0.25f, 0},
        {"table start equal to end, before the end", FogNone, FogLinear, 0.5f, 0.5f, 1, false, 0, -0.5f, 1},
        {"negative depth, linear", FogLinear, FogNone, 0, 1, 1, false, 0, -0.5f, 0.5f},
        {"negative depth, exp", FogExp, FogNone, 0, 1, 2, false, 0, -0.5f, 1 / e},
        {"negative depth, exp2", FogExp2, FogNone, 0, 1, 2, false, 0, -0.5f, 1 / e},
        {"range fog takes the distance", FogLinear, FogNone, 0, 2, 1, true, 0.6f, 0.8f, 0.5f},
        {"without range fog, the depth", FogLinear, FogNone, 0, 2, 1, false, 0.6f, 0.8f, 0.6f},
        // The window depth of z 0.75 is 0.875 under this projection.
        {"table fog reads the window depth", FogNone, FogExp, 0, 1, 2, false, 0, 0.75f,
         float(std::exp(-1.75))},
    };
    for (const Case& c : cases) {
        // A quad of 0.02 around (x, 0, z), magnified onto the whole target; depth = z / 2 + 0.5
        // keeps negative depths on screen.
        Matrix proj = Identity();
        proj.m[0][0] = proj.m[1][1] = 50;
        proj.m[3][0] = -50 * c.x;
        proj.m[2][2] = 0.5f;
        proj.m[3][2] = 0.5f;
        device->SetTransform(TsProjection, &proj);
        device->SetRenderState(RsFogVertexMode, c.vertexMode);
        device->SetRenderState(RsFogTableMode, c.tableMode);
        device->SetRenderState(RsFogStart, FloatBits(c.start));
        device->SetRenderState(RsFogEnd, FloatBits(c.end));
        device->SetRenderState(RsFogDensity, FloatBits(c.density));
        device->SetRenderState(RsRangeFogEnable, c.range ? 1 : 0);
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        ColorQuad(c.x - 0.01f, -0.01f, c.x + 0.01f, 0.01f, c.z, 0xFFFF0000);
        uint32_t got = Pixel(8, 8);
        EXPECT_NEAR(Channel(got, 16), Level(c.keep), 2) << c.what;
        EXPECT_NEAR(Channel(got, 0), Level(1 - c.keep), 2) << c.what;
    }
    // Table fog of pre-transformed vertices with start equal to end reads their window depth:
    // depth 0 keeps the colour, depth 1 takes the fog colour, as do the depths before and after 0.5.
    device->SetRenderState(RsFogVertexMode, FogNone);
    device->SetRenderState(RsFogTableMode, FogLinear);
    device->SetRenderState(RsFogStart, FloatBits(0.5f));
    device->SetRenderState(RsFogEnd, FloatBits(0.5f));
    const struct {
        float depth;
        uint32_t want;
    } depths[] = {{0, 0xFFFF0000u}, {0.4f, 0xFFFF0000u}, {0.6f, 0xFF0000FFu}, {1, 0xFF0000FFu}};
    for (const auto& d : depths) {
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        DrawQuad(0, 0, 16, 16, 0xFFFF0000, 0, 0, 1, 1, d.depth);
        EXPECT_TRUE(NearColour(Pixel(8, 8), d.want)) << "pre-transformed at depth " << d.depth;
    }
    device->SetRenderState(RsFogTableMode, FogNone);
    device->SetRenderState(RsFogEnable, 0);
}

// ============================================================================================
// Lighting
// ============================================================================================

TEST_F(FixedFunctionRulesTest, SpecularPowerZeroAndProjectiveWorldMatrices) {
    struct NVertex {
        float x, y, z, nx, ny, nz;
    };
    // A quad facing the camera (normal -z) lit by a directional light shining along +z.
    auto draw = [&](float x0, float y0, float x1, float y1, float z) {
        NVertex v[4] = {
            {x0, y1, z, 0, 0, -1}, {x1, y1, z, 0, 0, -1}, {x0, y0, z, 0, 0, -1}, {x1, y0, z, 0, 0, -1}};
        device->SetFVF(FvfXyz | FvfNormal);
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(NVertex)), Ok);
    };
    device->SetRenderState(RsLighting, 1);
    device->SetRenderState(RsAmbient, 0);
    Light light{};
    light.type = LightDirectional;
    light.diffuse = {0, 0, 1, 1};
    light.specular = {1, 1, 1, 1};
    light.direction = {0, 0, 1};
    ASSERT_EQ(device->SetLight(0, &light), Ok);
    ASSERT_EQ(device->LightEnable(0, 1), Ok);
    // Power 0: x to the 0 is 1, the whole specular colour, wherever the halfway vector points.
    Material m{};
    m.specular = {0, 0.5f, 0, 1};
    m.power = 0;
    ASSERT_EQ(device->SetMaterial(&m), Ok);
    device->SetRenderState(RsSpecularEnable, 1);
    device->SetRenderState(RsLocalViewer, 1);
    device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
    draw(-1, -1, 1, 1, 0.5f);
    EXPECT_NEAR(Channel(Pixel(8, 8), 8), 128, 2);
    m.power = 1e6f;  // a huge power: none, as the eye is off the reflected ray at the corners
    ASSERT_EQ(device->SetMaterial(&m), Ok);
    device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
    draw(-1, -1, 1, 1, 0.5f);
    EXPECT_EQ(Channel(Pixel(1, 1), 8), 0);
    // Diffuse light of an affine world matrix, and none of a projective one (normals go through
    // the inverse transpose of the whole matrix).
    device->SetRenderState(RsSpecularEnable, 0);
    m = Material{};
    m.diffuse = {1, 1, 1, 1};
    ASSERT_EQ(device->SetMaterial(&m), Ok);
    struct Case {
        const char* what;
        Matrix world;
        uint32_t want;
    };
    Matrix projective = Identity();
    projective.m[2][3] = -1;
    projective.m[3][0] = projective.m[3][1] = projective.m[3][2] = 10;
    projective.m[3][3] = 0;
    Matrix singular = Identity();
    singular.m[0][2] = singular.m[2][0] = 1;
    singular.m[3][2] = 0.5f;
    const Case cases[] = {
        {"identity", Identity(), 0xFF0000FF},
        {"a singular affine matrix keeps its rotation's light", singular, 0xFF0000FF},
        {"projective", projective, 0xFF000000},
    };
    for (const Case& c : cases) {
        device->SetTransform(TsWorld, &c.world);
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        // Quads placed so each matrix puts them over the centre: the projective one maps
        // (x, y, z, 1) to (x + 10, y + 10, z + 10, -z), so z = -6 has w = 6 and depth 4 / 6.
        if (&c == &cases[2])
            draw(-11, -11, -9, -9, -6);
        else
            draw(-0.5f, -0.5f, 0.5f, 0.5f, 0.25f);
        EXPECT_EQ(Pixel(8, 8), c.want) << c.what;
    }
    Matrix id = Identity();
    device->SetTransform(TsWorld, &id);
}

// ============================================================================================
// Pre-transformed vertices and depth
// ============================================================================================

// Pre-transformed vertices are clipped to depths 0..1 only while a depth buffer is tested.
TEST_F(FixedFunctionRulesTest, PretransformedDepthIsClippedOnlyWhileTested) {
    struct Case {
        const char* what;
        bool depthBuffer, depthTest;
        float zLeft, zRight;
        bool leftDrawn, middleDrawn, rightDrawn;
    };
    const Case cases[] = {
        {"depth test off", true, false, -0.5f, 1.5f, true, true, true},
        {"no depth buffer", false, true, -0.5f, 1.5f, true, true, true},
        {"tested: clipped beyond 0 and 1", true, true, -0.5f, 1.5f, false, true, false},
        {"depth test off, all beyond 1", true, false, 1.5f, 1.5f, true, true, true},
        {"tested, all beyond 1", true, true, 1.5f, 1.5f, false, false, false},
    };
    for (const Case& c : cases) {
        device->SetDepthStencilSurface(c.depthBuffer ? depth : nullptr);
        device->SetRenderState(RsZEnable, c.depthTest ? ZbTrue : ZbFalse);
        device->SetRenderState(RsZFunc, CmpAlways);
        device->Clear(0, nullptr, ClearTarget | (c.depthBuffer ? ClearZBuffer : 0u), 0, 1.0f, 0);
        // Pixels 0..15 in x: z runs from zLeft at x = -0.5 to zRight at 15.5; -0.5 .. 1.5 puts
        // depth 0 at x = 3.5 and 1 at x = 11.5.
        TlVertex v[4] = {{-0.5f, -0.5f, c.zLeft, 1, 0xFF00FF00, 0, 0},
                         {15.5f, -0.5f, c.zRight, 1, 0xFF00FF00, 0, 0},
                         {-0.5f, 15.5f, c.zLeft, 1, 0xFF00FF00, 0, 0},
                         {15.5f, 15.5f, c.zRight, 1, 0xFF00FF00, 0, 0}};
        device->SetFVF(TlFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(TlVertex)), Ok);
        std::vector<uint32_t> px = ReadTarget();
        EXPECT_EQ(px[8 * 16 + 1] == 0xFF00FF00u, c.leftDrawn) << c.what;
        EXPECT_EQ(px[8 * 16 + 7] == 0xFF00FF00u, c.middleDrawn) << c.what;
        EXPECT_EQ(px[8 * 16 + 14] == 0xFF00FF00u, c.rightDrawn) << c.what;
    }
    device->SetDepthStencilSurface(nullptr);
    device->SetRenderState(RsZEnable, ZbFalse);
}

// ============================================================================================
// Points
// ============================================================================================

TEST_F(FixedFunctionRulesTest, PointsOfSizeZeroAreNotDrawn) {
    struct PVertex {
        float x, y, z, rhw;
        float size;
        uint32_t color;
    };
    struct Case {
        const char* what;
        bool perVertex;
        float size;
        bool drawn;
    };
    const Case cases[] = {
        {"POINTSIZE 0", false, 0, false},
        {"POINTSIZE 1", false, 1, true},
        {"a vertex size of 0", true, 0, false},
        {"a vertex size of 2", true, 2, true},
    };
    for (const Case& c : cases) {
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        device->SetRenderState(RsPointSize, FloatBits(c.perVertex ? 1.0f : c.size));
        PVertex p{8, 8, 0.5f, 1, c.size, 0xFFFFFFFF};
        device->SetFVF(c.perVertex ? FvfXyzRhw | FvfPSize | FvfDiffuse : FvfXyzRhw | FvfDiffuse);
        if (c.perVertex) {
            ASSERT_EQ(device->DrawPrimitiveUP(PtPointList, 1, &p, sizeof(PVertex)), Ok);
        } else {
            TlVertex t{8, 8, 0.5f, 1, 0xFFFFFFFF, 0, 0};
            device->SetFVF(TlFvf);
            ASSERT_EQ(device->DrawPrimitiveUP(PtPointList, 1, &t, sizeof(TlVertex)), Ok);
        }
        EXPECT_EQ(Pixel(8, 8) == 0xFFFFFFFFu, c.drawn) << c.what;
    }
    // A triangle after points of size 0 is drawn whatever the point size.
    device->SetRenderState(RsPointSize, 0);
    device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
    DrawQuad(0, 0, 16, 16, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(8, 8), 0xFFFFFFFFu);
}

// ============================================================================================
// Projected texture coordinates
// ============================================================================================

// The texture-transform flags: COUNTn keeps n coordinates of the transformed ones; PROJECTED
// divides the coordinates by the last one kept, and with a count of 1 does nothing; PROJECTED
// without a valid count counts the components the vertex gives. Missing components of a
// transformed coordinate are (u, 1, 0, 0), (u, v, 1, 0) or (u, v, w, 1).
TEST_F(FixedFunctionRulesTest, ProjectedTextureCoordinateFlagCombinations) {
    // A 4 x 4 texture whose texel (x, y) is coloured 0xFF, x * 64, y * 64, 0.
    std::vector<uint32_t> texels(16);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) texels[y * 4 + x] = 0xFF000000u | (x * 64) << 16 | (y * 64) << 8;
    Texture* tex = MakeTexture(4, 4, texels);
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    device->SetSamplerState(0, SampAddressU, AddrClamp);
    device->SetSamplerState(0, SampAddressV, AddrClamp);
    struct Case {
        const char* what;
        uint32_t flags;
        int components;
        float t[4];
        Matrix matrix;
        float u, v;  // where the lookup lands
    };
    Matrix zFromThirdRow = Identity();
    zFromThirdRow.m[2][2] = 2;  // (u, v, 1, 0) goes to (u, v, 2, 0)
    const Case cases[] = {
        {"transforms off", TtffDisable, 2, {0.3f, 0.6f}, Identity(), 0.3f, 0.6f},
        {"COUNT2", TtffCount2, 2, {0.3f, 0.6f}, Identity(), 0.3f, 0.6f},
        {"COUNT1 | PROJECTED: one coordinate, not divided",
         TtffCount1 | TtffProjected,
         2,
         {0.3f, 0.6f},
         Identity(),
         0.3f,
         0},
        {"COUNT2 | PROJECTED divides by the second",
         TtffCount2 | TtffProjected,
         2,
         {0.3f, 0.4f},
         Identity(),
         0.75f,
         1},
        {"COUNT3 | PROJECTED divides by the third",
         TtffCount3 | TtffProjected,
         3,
         {0.3f, 0.6f, 2},
         Identity(),
         0.15f,
         0.3f},
        {"COUNT3 | PROJECTED of four components",
         TtffCount3 | TtffProjected,
         4,
         {0.3f, 0.6f, 2, 7},
         Identity(),
         0.15f,
         0.3f},
        {"COUNT3 | PROJECTED of two: the third row makes the divisor",
         TtffCount3 | TtffProjected,
         2,
         {0.3f, 0.6f},
         zFromThirdRow,
         0.15f,
         0.3f},
        {"COUNT4 | PROJECTED divides by the fourth",
         TtffCount4 | TtffProjected,
         4,
         {0.9f, 0.3f, 0.5f, 1.5f},
         Identity(),
         0.6f,
         0.2f},
        {"COUNT4 | PROJECTED of three: the fourth is 1",
         TtffCount4 | TtffProjected,
         3,
         {0.3f, 0.6f, 0.5f},
         Identity(),
         0.3f,
         0.6f},
        {"PROJECTED with three components given", TtffProjected, 3, {0.3f, 0.6f, 2}, Identity(), 0.15f, 0.3f},
        {"PROJECTED with four components given",
         TtffProjected,
         4,
         {0.9f, 0.3f, 0.5f, 1.5f},
         Identity(),
         0.6f,
         0.2f},
        {"every flag bit with three components", 0xFFFFFFFFu, 3, {0.3f, 0.6f, 2}, Identity(), 0.15f, 0.3f},
    };
    for (const Case& c : cases) {
        device->SetTextureStageState(0, TssTextureTransformFlags, c.flags);
        device->SetTransform(TsTexture0, &c.matrix);
        struct V {
            float x, y, z, t[4];
        };
        V q[4] = {{-1, 1, 0.5f, {}}, {1, 1, 0.5f, {}}, {-1, -1, 0.5f, {}}, {1, -1, 0.5f, {}}};
        std::vector<uint8_t> bytes;
        uint32_t stride = 12 + 4 * uint32_t(c.components);
        for (V& v : q) {
            std::memcpy(v.t, c.t, sizeof(v.t));
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
            bytes.insert(bytes.end(), p, p + stride);
        }
        uint32_t sizeBits = c.components == 1   ? FvfTexCoordSize1(0)
                            : c.components == 3 ? FvfTexCoordSize3(0)
                            : c.components == 4 ? FvfTexCoordSize4(0)
                                                : FvfTexCoordSize2(0);
        device->SetFVF(FvfXyz | FvfTex1 | sizeBits);
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, bytes.data(), stride), Ok);
        uint32_t x = uint32_t(std::clamp(int(c.u * 4), 0, 3)), y = uint32_t(std::clamp(int(c.v * 4), 0, 3));
        EXPECT_EQ(Pixel(8, 8), texels[y * 4 + x]) << c.what;
    }
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffDisable);
    device->SetTexture(0, nullptr);
    tex->Release();
}

// Without PROJECTED the count changes nothing that is read: the texture matrix's result reaches
// the lookup whole, as the coordinates of pre-transformed vertices and of vertex shaders do. With
// COUNT1 and two-component coordinates, extended to (u, v, 1, 0) for the matrix, the lookup reads
// the transformed u and v, through ps_1_3's tex as through the fixed stages.
TEST_F(FixedFunctionRulesTest, CountWithoutProjectedKeepsEveryTransformedCoordinate) {
    shader::AssembleResult code = shader::Assemble("ps_1_3\ntex t0\nmov r0, t0\n");
    ASSERT_TRUE(code.ok) << code.errors;
    PixelShader* ps = nullptr;
    ASSERT_EQ(device->CreatePixelShader(code.tokens.data(), &ps), Ok);
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffCount1);

    // A 4 x 4 L8 texture, black but for texel (1, 1), on a quad whose (u, v) run from 0 to 1 over
    // the 16 x 16 target through an identity matrix: the texel shows in pixels 4 to 7 across and
    // down, where the coordinates as given put it.
    Texture* spot = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, FmtL8, PoolManaged, &spot, nullptr), Ok);
    LockedRect l{};
    ASSERT_EQ(spot->LockRect(0, &l, nullptr, 0), Ok);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            static_cast<uint8_t*>(l.bits)[y * l.pitch + x] = x == 1 && y == 1 ? 0xFF : 0;
    ASSERT_EQ(spot->UnlockRect(0), Ok);
    const VertexElement elements[] = {
        {0, 0, DeclFloat3, 0, DeclUsagePosition, 0}, {0, 12, DeclFloat2, 0, DeclUsageTexCoord, 0}, DeclEnd};
    VertexDeclaration* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), Ok);
    struct V {
        float x, y, z, u, v;
    };
    const V quad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    const Matrix identity = Identity();
    device->SetTransform(TsTexture0, &identity);
    device->SetTexture(0, spot);
    for (PixelShader* shader : {ps, static_cast<PixelShader*>(nullptr)}) {
        device->SetPixelShader(shader);
        device->SetVertexDeclaration(decl);
        device->Clear(0, nullptr, ClearTarget, 0xFF0000FF, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, quad, sizeof(V)), Ok);
        const std::vector<uint32_t> px = ReadTarget();
        int wrong = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool lit = x >= 4 && x < 8 && y >= 4 && y < 8;
                if (px[size_t(y) * 16 + size_t(x)] != (lit ? 0xFFFFFFFFu : 0xFF000000u)) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << (shader ? "ps_1_3" : "fixed stages") << ": pixel (5, 5) is " << std::hex
                            << px[5 * 16 + 5];
    }

    // A matrix whose only entry is _32 takes (u, v, 1, 0) to (0, 1, 0, 0): the lookup lands at
    // the bottom left of a clamped texture, red, and not at its black top left.
    std::vector<uint32_t> texels(16, 0xFF000000u);
    texels[3 * 4 + 0] = 0xFFFF0000u;
    Texture* corner = MakeTexture(4, 4, texels);
    device->SetTexture(0, corner);
    device->SetSamplerState(0, SampAddressU, AddrClamp);
    device->SetSamplerState(0, SampAddressV, AddrClamp);
    Matrix onlyM32{};
    onlyM32.m[2][1] = 1;
    device->SetTransform(TsTexture0, &onlyM32);
    for (PixelShader* shader : {static_cast<PixelShader*>(nullptr), ps}) {
        device->SetPixelShader(shader);
        device->SetFVF(FvfXyz | FvfTex1);
        device->Clear(0, nullptr, ClearTarget, 0xFF0000FF, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, quad, sizeof(V)), Ok);
        EXPECT_EQ(Pixel(8, 8) & 0x00FFFFFFu, 0x00FF0000u) << (shader ? "ps_1_3" : "fixed stages");
    }

    device->SetPixelShader(nullptr);
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffDisable);
    device->SetTexture(0, nullptr);
    decl->Release();
    ps->Release();
    spot->Release();
    corner->Release();
}

// Pre-transformed coordinates go through no matrix and keep every component, but PROJECTED still
// divides them: by the last of the components the vertex gives (z of three, w of four; fewer are
// not divided), whatever the count says. The fixed stages and ps_1_1's tex alike.
TEST_F(FixedFunctionRulesTest, PreTransformedCoordinatesAreProjectedByTheComponentsGiven) {
    std::vector<uint32_t> texels(16);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) texels[y * 4 + x] = 0xFF000000u | (x * 64) << 16 | (y * 64) << 8;
    Texture* tex = MakeTexture(4, 4, texels);
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    device->SetSamplerState(0, SampAddressU, AddrClamp);
    device->SetSamplerState(0, SampAddressV, AddrClamp);
    shader::AssembleResult code = shader::Assemble("ps_1_1\ntex t0\nmov r0, t0\n");
    ASSERT_TRUE(code.ok) << code.errors;
    PixelShader* ps = nullptr;
    ASSERT_EQ(device->CreatePixelShader(code.tokens.data(), &ps), Ok);
    // (0.6, 0.6) lands in texel (2, 2); divided by z = 2 in (1, 1); by w = 4 in (0, 0).
    struct Case {
        const char* what;
        uint32_t flags;
        int components;
        int texel;  // x and y of the texel the lookup lands in
    };
    const Case cases[] = {
        {"transforms off", TtffDisable, 4, 2},
        {"COUNT1 without PROJECTED", TtffCount1, 4, 2},
        {"COUNT3 without PROJECTED", TtffCount3, 4, 2},
        {"COUNT1 | PROJECTED of four", TtffCount1 | TtffProjected, 4, 0},
        {"COUNT2 | PROJECTED of four", TtffCount2 | TtffProjected, 4, 0},
        {"COUNT3 | PROJECTED of four: by w", TtffCount3 | TtffProjected, 4, 0},
        {"COUNT4 | PROJECTED of four", TtffCount4 | TtffProjected, 4, 0},
        {"PROJECTED alone of four", TtffProjected, 4, 0},
        {"COUNT3 | PROJECTED of three", TtffCount3 | TtffProjected, 3, 1},
        {"COUNT4 | PROJECTED of three: by z", TtffCount4 | TtffProjected, 3, 1},
        {"COUNT2 | PROJECTED of two: not divided", TtffCount2 | TtffProjected, 2, 2},
    };
    for (PixelShader* shader : {static_cast<PixelShader*>(nullptr), ps}) {
        device->SetPixelShader(shader);
        for (const Case& c : cases) {
            device->SetTextureStageState(0, TssTextureTransformFlags, c.flags);
            struct V {
                float x, y, z, rhw, t[4];
            };
            const float t[4] = {0.6f, 0.6f, 2, 4};
            V q[4] = {{-0.5f, -0.5f, 0.5f, 1, {}},
                      {15.5f, -0.5f, 0.5f, 1, {}},
                      {-0.5f, 15.5f, 0.5f, 1, {}},
                      {15.5f, 15.5f, 0.5f, 1, {}}};
            std::vector<uint8_t> bytes;
            const uint32_t stride = 16 + 4 * uint32_t(c.components);
            for (V& v : q) {
                std::memcpy(v.t, t, sizeof(t));
                const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
                bytes.insert(bytes.end(), p, p + stride);
            }
            const uint32_t sizeBits = c.components == 3   ? FvfTexCoordSize3(0)
                                      : c.components == 4 ? FvfTexCoordSize4(0)
                                                          : FvfTexCoordSize2(0);
            device->SetFVF(FvfXyzRhw | FvfTex1 | sizeBits);
            device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
            ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, bytes.data(), stride), Ok);
            EXPECT_EQ(Pixel(8, 8), texels[size_t(c.texel) * 5]) << c.what << (shader ? " (ps_1_1)" : "");
        }
    }
    device->SetPixelShader(nullptr);
    ps->Release();
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffDisable);
    device->SetTexture(0, nullptr);
    tex->Release();
}

}  // namespace
}  // namespace korvo::gfx::test
