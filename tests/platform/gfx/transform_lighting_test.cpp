// The 3-D half of the fixed-function pipeline, read back from the back buffer: lights and
// materials, fog, texture-coordinate generation and transforms, vertex blending, clip planes
// and point sprites.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx_fixture.h"

namespace korvo::gfx::test {
namespace {

int Red(uint32_t c) { return int((c >> 16) & 255); }
int Green(uint32_t c) { return int((c >> 8) & 255); }
int Blue(uint32_t c) { return int(c & 255); }
int Level(float f) { return int(std::lround(std::clamp(f, 0.0f, 1.0f) * 255)); }

struct NVertex {
    float x, y, z, nx, ny, nz;
};
constexpr uint32_t NFvf = FvfXyz | FvfNormal;

struct CVertex {
    float x, y, z;
    uint32_t color;
};
constexpr uint32_t CFvf = FvfXyz | FvfDiffuse;

class TransformLightingTest : public GfxTest {
  protected:
    void SetUp() override {
        GfxTest::SetUp();
        device->SetRenderState(RsCullMode, CullNone);
    }
    void ClearAll(uint32_t color = 0xFF000000) {
        device->Clear(0, nullptr, ClearTarget | ClearZBuffer | ClearStencil, color, 1.0f, 0);
    }
    // A quad in the z = z plane from (x0, y0) to (x1, y1) facing -z (towards the camera).
    void NormalQuad(float x0, float y0, float x1, float y1, float z) {
        NVertex v[4] = {
            {x0, y1, z, 0, 0, -1}, {x1, y1, z, 0, 0, -1}, {x0, y0, z, 0, 0, -1}, {x1, y0, z, 0, 0, -1}};
        device->SetFVF(NFvf);
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(NVertex)), Ok);
    }
    void ColorQuad(float x0, float y0, float x1, float y1, float z, uint32_t color) {
        CVertex v[4] = {{x0, y1, z, color}, {x1, y1, z, color}, {x0, y0, z, color}, {x1, y0, z, color}};
        device->SetFVF(CFvf);
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(CVertex)), Ok);
    }
    void SetMaterial(ColorValue diffuse, ColorValue ambient = {}, ColorValue emissive = {},
                     ColorValue specular = {}, float power = 0) {
        Material m{diffuse, ambient, specular, emissive, power};
        ASSERT_EQ(device->SetMaterial(&m), Ok);
    }
    // A world-space quad tiny enough that its four vertices see the same light, magnified by the
    // projection to cover pixels 16..48 of the 64 x 64 target.
    void SmallLitQuad() {
        Matrix proj = Scale(50, 50, 1);
        device->SetTransform(TsProjection, &proj);
        NormalQuad(-0.01f, -0.01f, 0.01f, 0.01f, 0.5f);
    }
};

TEST_F(TransformLightingTest, LightingOffPassesColoursAndLightingOnStartsFromAmbientAndEmissive) {
    struct Vtx {
        float x, y, z;
    };
    const Vtx plain[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    // Lighting off: a vertex without diffuse is opaque white, with one its colour.
    device->SetRenderState(RsLighting, 0);
    ClearAll();
    device->SetFVF(FvfXyz);
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, plain, sizeof(Vtx)), Ok);
    EXPECT_EQ(Pixel(32, 32), 0xFFFFFFFFu);
    ColorQuad(-1, -1, 1, 1, 0.5f, 0xFF336699);
    EXPECT_EQ(Pixel(32, 32), 0xFF336699u);
    // Lighting on (the default) with no light: the vertex colour is not used, black remains.
    device->SetRenderState(RsLighting, 1);
    ClearAll(0xFF202020);
    ColorQuad(-1, -1, 1, 1, 0.5f, 0xFF336699);
    EXPECT_EQ(Pixel(32, 32), 0xFF000000u);
    // Emissive adds, global ambient scales the ambient material colour.
    SetMaterial({0, 0, 0, 1}, {1, 0.5f, 0, 1}, {0, 0, 0.25f, 1});
    device->SetRenderState(RsAmbient, 0xFF808080);
    ColorQuad(-1, -1, 1, 1, 0.5f, 0xFF336699);
    uint32_t c = Pixel(32, 32);
    EXPECT_NEAR(Red(c), 128, 2);
    EXPECT_NEAR(Green(c), 64, 2);
    EXPECT_NEAR(Blue(c), 64, 2);
    // The ambient colour can come from the vertex instead; without the colour-vertex switch it
    // cannot, and a vertex without that colour falls back to the material.
    device->SetRenderState(RsAmbientMaterialSource, McsColor1);
    device->SetRenderState(RsEmissiveMaterialSource, McsMaterial);
    ColorQuad(-1, -1, 1, 1, 0.5f, 0xFFFF0000);
    c = Pixel(32, 32);
    EXPECT_NEAR(Red(c), 128, 2);
    EXPECT_NEAR(Green(c), 0, 2);
    EXPECT_NEAR(Blue(c), 64, 2);
    device->SetRenderState(RsColorVertex, 0);
    ColorQuad(-1, -1, 1, 1, 0.5f, 0xFFFF0000);
    EXPECT_NEAR(Green(Pixel(32, 32)), 64, 2);
    device->SetRenderState(RsColorVertex, 1);
    device->SetFVF(FvfXyz);
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, plain, sizeof(Vtx)), Ok);
    EXPECT_NEAR(Green(Pixel(32, 32)), 64, 2);
}

// A sphere of radius 1 three units in front of the camera, lit from the left.
TEST_F(TransformLightingTest, LitSphereIsBrighterOnTheSideFacingADirectionalLight) {
    const int rings = 16, segments = 32;
    std::vector<NVertex> tris;
    auto at = [&](int r, int s) {
        float th = float(M_PI) * float(r) / rings, ph = 2 * float(M_PI) * float(s) / segments;
        float x = std::sin(th) * std::cos(ph), y = std::cos(th), z = std::sin(th) * std::sin(ph);
        return NVertex{x, y, z, x, y, z};
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            NVertex a = at(r, s), b = at(r + 1, s), c = at(r, s + 1), d = at(r + 1, s + 1);
            tris.insert(tris.end(), {a, b, c, c, b, d});
        }
    Matrix world = Translate(0, 0, 3), proj = Perspective(float(M_PI) / 3, 1, 1, 10);
    device->SetTransform(TsWorld, &world);
    device->SetTransform(TsProjection, &proj);
    Light l{};
    l.type = LightDirectional;
    l.diffuse = {1, 1, 1, 1};
    l.direction = {1, 0, 0};  // shines towards +x: the surface facing -x is lit
    ASSERT_EQ(device->SetLight(0, &l), Ok);
    ASSERT_EQ(device->LightEnable(0, 1), Ok);
    SetMaterial({1, 1, 1, 1}, {1, 1, 1, 1});
    device->SetRenderState(RsAmbient, 0xFF202020);
    ClearAll();
    device->SetFVF(NFvf);
    ASSERT_EQ(
        device->DrawPrimitiveUP(PtTriangleList, uint32_t(tris.size() / 3), tris.data(), sizeof(NVertex)), Ok);
    uint32_t w = 0;
    std::vector<uint32_t> px = ReadTarget(&w);
    auto red = [&](int x, int y) { return Red(px[size_t(y) * w + size_t(x)]); };
    // The sphere spans about 22 pixels each side of the centre.
    EXPECT_GT(red(16, 32), 160);            // facing the light
    EXPECT_GT(red(16, 32), red(22, 32));    // the lit side is brightest where it faces the light
    EXPECT_NEAR(red(32, 32), 0x20, 6);      // edge-on to the light: ambient only
    EXPECT_NEAR(red(48, 32), 0x20, 3);      // turned away: ambient only
    EXPECT_GT(red(22, 32), red(28, 32));    // and falls off towards the terminator
    EXPECT_EQ(red(16, 24), red(16, 40));    // symmetric above and below
    EXPECT_EQ(px[2 * w + 2], 0xFF000000u);  // outside the sphere
    // Turning the light off leaves the ambient everywhere.
    device->LightEnable(0, 0);
    ClearAll();
    device->DrawPrimitiveUP(PtTriangleList, uint32_t(tris.size() / 3), tris.data(), sizeof(NVertex));
    EXPECT_NEAR(Red(Pixel(16, 32)), 0x20, 3);
}

TEST_F(TransformLightingTest, PointLightAttenuationAndRange) {
    Light l{};
    l.type = LightPoint;
    l.diffuse = {1, 1, 1, 1};
    l.attenuation0 = 1, l.attenuation1 = 0.5f, l.attenuation2 = 0.25f;
    SetMaterial({1, 1, 1, 1});
    struct Case {
        float distance, range;
    };
    for (Case c : {Case{1, 10}, Case{2, 10}, Case{3, 10}, Case{3, 2.5f}}) {
        l.position = {0, 0, 0.5f - c.distance};
        l.range = c.range;
        ASSERT_EQ(device->SetLight(3, &l), Ok);
        ASSERT_EQ(device->LightEnable(3, 1), Ok);
        ClearAll();
        SmallLitQuad();
        float d = c.distance;
        float want = d > c.range ? 0 : 1 / (1 + 0.5f * d + 0.25f * d * d);
        EXPECT_NEAR(Red(Pixel(32, 32)), Level(want), 2) << "distance " << d << " range " << c.range;
    }
}

TEST_F(TransformLightingTest, SpotConeInsidePenumbraAndOutside) {
    Light l{};
    l.type = LightSpot;
    l.diffuse = {1, 1, 1, 1};
    l.direction = {0, 0, 1};
    l.attenuation0 = 1;
    l.range = 100;
    l.theta = 0.4f, l.phi = 0.8f;
    SetMaterial({1, 1, 1, 1});
    const float inner = std::cos(0.2f), outer = std::cos(0.4f);
    for (float falloff : {1.0f, 2.0f}) {
        l.falloff = falloff;
        // The light one unit in front of the quad, moved sideways: the angle to the quad grows.
        for (float side : {0.1f, 0.3f, 0.6f}) {
            l.position = {side, 0, -0.5f};
            ASSERT_EQ(device->SetLight(0, &l), Ok);
            device->LightEnable(0, 1);
            ClearAll();
            SmallLitQuad();
            float rho = 1 / std::sqrt(1 + side * side);  // also the cosine at the surface
            float spot = rho > inner    ? 1
                         : rho <= outer ? 0
                                        : std::pow((rho - outer) / (inner - outer), falloff);
            EXPECT_NEAR(Red(Pixel(32, 32)), Level(rho * spot), 2)
                << "offset " << side << " falloff " << falloff;
        }
    }
}

TEST_F(TransformLightingTest, SpecularHighlightAndSeveralLightsAddUp) {
    Light l{};
    l.type = LightDirectional;
    l.diffuse = {0.25f, 0, 0, 1};
    l.specular = {0, 0, 1, 1};
    l.direction = {0, 0, 1};  // from the camera straight onto the quad
    device->SetLight(0, &l);
    device->LightEnable(0, 1);
    Light g = l;
    g.diffuse = {0, 0.5f, 0, 1};
    g.specular = {};
    device->SetLight(5, &g);
    device->LightEnable(5, 1);
    SetMaterial({1, 1, 1, 1}, {}, {}, {1, 1, 1, 1}, 20);
    ClearAll();
    SmallLitQuad();
    uint32_t c = Pixel(32, 32);
    EXPECT_NEAR(Red(c), 64, 2);
    EXPECT_NEAR(Green(c), 128, 2);
    EXPECT_EQ(Blue(c), 0);  // specular is off by default
    device->SetRenderState(RsSpecularEnable, 1);
    ClearAll();
    SmallLitQuad();
    EXPECT_NEAR(Blue(Pixel(32, 32)), 255, 2);
    // Normals are used as given unless normalising is on: a world scale of one half doubles them.
    device->SetRenderState(RsSpecularEnable, 0);
    device->LightEnable(5, 0);
    Matrix world = Scale(0.5f, 0.5f, 0.5f);
    device->SetTransform(TsWorld, &world);
    ClearAll();
    NormalQuad(-0.02f, -0.02f, 0.02f, 0.02f, 1.0f);
    EXPECT_NEAR(Red(Pixel(32, 32)), 128, 2);
    device->SetRenderState(RsNormalizeNormals, 1);
    ClearAll();
    NormalQuad(-0.02f, -0.02f, 0.02f, 0.02f, 1.0f);
    EXPECT_NEAR(Red(Pixel(32, 32)), 64, 2);
}

// The highlight follows the material's specular colour from draw to draw as it turns black and
// back, and a vertex's own specular colour (the default source when the vertex has one) lights it
// whatever the material's.
TEST_F(TransformLightingTest, SpecularFollowsTheMaterialAndTheVertexColour) {
    Light l{};
    l.type = LightDirectional;
    l.specular = {0, 0, 1, 1};
    l.direction = {0, 0, 1};  // from the camera straight onto the quad
    device->SetLight(0, &l);
    device->LightEnable(0, 1);
    device->SetRenderState(RsSpecularEnable, 1);
    const struct {
        float materialSpecular;
        int blue;
    } cases[] = {{0, 0}, {1, 255}, {0, 0}, {0.5f, 128}, {0, 0}};
    for (const auto& c : cases) {
        const float m = c.materialSpecular;
        SetMaterial({}, {}, {}, {m, m, m, 1}, 0);
        ClearAll();
        SmallLitQuad();
        EXPECT_NEAR(Blue(Pixel(32, 32)), c.blue, 2) << "material specular " << m;
    }
    struct SVertex {
        float x, y, z, nx, ny, nz;
        uint32_t specular;
    };
    SVertex v[4] = {{-0.01f, 0.01f, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                    {0.01f, 0.01f, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                    {-0.01f, -0.01f, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                    {0.01f, -0.01f, 0.5f, 0, 0, -1, 0xFFFFFFFF}};
    SetMaterial({}, {}, {}, {}, 0);
    ClearAll();
    device->SetFVF(FvfXyz | FvfNormal | FvfSpecular);
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(SVertex)), Ok);
    EXPECT_NEAR(Blue(Pixel(32, 32)), 255, 2);
}

TEST_F(TransformLightingTest, FogModesTableWinsAndPretransformedFogFromSpecularAlpha) {
    device->SetRenderState(RsLighting, 0);
    device->SetRenderState(RsFogEnable, 1);
    device->SetRenderState(RsFogColor, 0xFF0000FF);
    device->SetRenderState(RsFogStart, FloatBits(0.2f));
    device->SetRenderState(RsFogEnd, FloatBits(0.8f));
    auto fogAt = [&](float z) {
        ClearAll();
        ColorQuad(-1, -1, 1, 1, z, 0xFFFF0000);
        uint32_t c = Pixel(32, 32);
        EXPECT_NEAR(Red(c) + Blue(c), 255, 2);
        return Red(c);  // the share of the quad's own colour
    };
    struct Case {
        uint32_t vertexMode, tableMode, density;
        float z, keep;
    };
    const Case cases[] = {
        {FogLinear, FogNone, 0, 0.2f, 1},
        {FogLinear, FogNone, 0, 0.5f, 0.5f},
        {FogLinear, FogNone, 0, 0.8f, 0},
        {FogExp, FogNone, 1, 0.5f, std::exp(-0.5f)},
        {FogExp2, FogNone, 1, 0.5f, std::exp(-0.25f)},
        // Table fog wins over vertex fog; without a perspective projection it reads depth.
        {FogExp, FogLinear, 1, 0.2f, 1},
        {FogExp, FogLinear, 1, 0.65f, 0.25f},
        {FogNone, FogExp2, 2, 0.5f, std::exp(-1.0f)},
    };
    for (const Case& c : cases) {
        device->SetRenderState(RsFogVertexMode, c.vertexMode);
        device->SetRenderState(RsFogTableMode, c.tableMode);
        device->SetRenderState(RsFogDensity, FloatBits(float(c.density)));
        EXPECT_NEAR(fogAt(c.z), Level(c.keep), 2) << c.vertexMode << " " << c.tableMode << " z " << c.z;
    }
    // With a perspective projection table fog runs over camera depth.
    Matrix proj = Perspective(float(M_PI) / 2, 1, 1, 10);
    device->SetTransform(TsProjection, &proj);
    device->SetRenderState(RsFogTableMode, FogLinear);
    device->SetRenderState(RsFogStart, FloatBits(2));
    device->SetRenderState(RsFogEnd, FloatBits(6));
    EXPECT_NEAR(fogAt(3), Level(0.75f), 2);
    EXPECT_NEAR(fogAt(5), Level(0.25f), 2);
    // Fog off: no fog.
    device->SetRenderState(RsFogEnable, 0);
    EXPECT_EQ(fogAt(9), 255);
    // Pre-transformed vertices take the factor from the specular alpha.
    device->SetRenderState(RsFogEnable, 1);
    device->SetRenderState(RsFogTableMode, FogNone);
    struct TlsVertex {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
    };
    TlsVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0x40000000},
                      {63.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0x40000000},
                      {-0.5f, 63.5f, 0.5f, 1, 0xFFFF0000, 0x40000000},
                      {63.5f, 63.5f, 0.5f, 1, 0xFFFF0000, 0x40000000}};
    ClearAll();
    device->SetFVF(FvfXyzRhw | FvfDiffuse | FvfSpecular);
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(TlsVertex)), Ok);
    EXPECT_NEAR(Red(Pixel(32, 32)), 0x40, 2);
    // Without a specular colour they are not fogged.
    ClearAll();
    DrawQuad(0, 0, 64, 64, 0xFFFF0000);
    EXPECT_EQ(Pixel(32, 32), 0xFFFF0000u);
}

}  // namespace
}  // namespace korvo::gfx::test
