// Lights and fog as the device draws them: a finely tessellated white sphere lit through the
// light module, each sampled pixel compared with the lighting equation worked out at the sphere
// point it shows (directional, point at known distances, spot inside, across and outside its
// cones, ambient colour, and the 8-light limit with a ninth light), and quads fogged at known
// depths.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "light_fixture.h"

namespace korvo::light::test {
namespace {

using math::Vec3;

constexpr Vec3 Centre{0, 0, 20};
constexpr float Radius = 6.0f;
constexpr float Pi = 3.14159265f;

gfx::Matrix ToGfx(const math::Matrix& m) { return std::bit_cast<gfx::Matrix>(m); }

struct Rgb {
    int r, g, b;
};
Rgb Unpack(uint32_t c) { return {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)}; }
Rgb FromFloats(Vec3 c) {
    auto q = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {q(c.x), q(c.y), q(c.z)};
}

// The lighting terms of one light at a surface point, as the fixed pipeline works them out.
float Attenuation(const gfx::Light& l, Vec3 p, Vec3* toLight) {
    if (l.type == gfx::LightDirectional) {
        *toLight = math::Normalize(Vec3{-l.direction.x, -l.direction.y, -l.direction.z});
        return 1.0f;
    }
    const Vec3 d = Vec3{l.position.x, l.position.y, l.position.z} - p;
    const float dist = math::Length(d);
    *toLight = d * (1.0f / dist);
    if (dist > l.range) return 0.0f;
    float att = 1.0f / (l.attenuation0 + l.attenuation1 * dist + l.attenuation2 * dist * dist);
    if (l.type == gfx::LightSpot) {
        const float rho =
            math::Dot(*toLight * -1.0f, math::Normalize(Vec3{l.direction.x, l.direction.y, l.direction.z}));
        const float cosInner = std::cos(l.theta * 0.5f), cosOuter = std::cos(l.phi * 0.5f);
        if (rho <= cosOuter) return 0.0f;
        if (rho <= cosInner) att *= std::pow((rho - cosOuter) / (cosInner - cosOuter), l.falloff);
    }
    return att;
}

class Shading : public LightTest {
  protected:
    void SetUp() override {
        LightTest::SetUp();
        // Looking along +z from the origin, orthographic: 16 x 16 world units on the screen.
        const gfx::Matrix identity = ToGfx(math::Identity());
        const gfx::Matrix projection = ToGfx(math::OrthoLH(16, 16, 1, 100));
        device->SetTransform(gfx::TsWorld, &identity);
        device->SetTransform(gfx::TsView, &identity);
        device->SetTransform(gfx::TsProjection, &projection);
        gfx::Material white{};
        white.diffuse = white.ambient = {1, 1, 1, 1};
        device->SetMaterial(&white);
        device->SetRenderState(gfx::RsCullMode, gfx::CullNone);
        device->SetRenderState(gfx::RsZEnable, 1);
        device->SetRenderState(gfx::RsLighting, 1);
        BuildSphere(96, 48);
    }

    // A sphere with its poles on the z axis, the front pole facing the viewer.
    void BuildSphere(int slices, int stacks) {
        auto at = [&](int i, int j) {
            const float theta = Pi * float(i) / float(stacks), phi = 2.0f * Pi * float(j) / float(slices);
            const Vec3 n{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), -std::cos(theta)};
            return V{Centre + n * Radius, n};
        };
        for (int i = 0; i < stacks; ++i)
            for (int j = 0; j < slices; ++j) {
                const V a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                for (const V& v : {a, b, c, a, c, d}) sphere.push_back(v);
            }
    }

    std::vector<uint32_t> DrawSphere() {
        gfx::Surface* back = nullptr;
        device->GetRenderTarget(0, &back);
        device->Clear(0, nullptr, gfx::ClearTarget | gfx::ClearZBuffer, 0xFF000000u, 1.0f, 0);
        device->SetFVF(gfx::FvfXyz | gfx::FvfNormal);
        device->DrawPrimitiveUP(gfx::PtTriangleList, uint32_t(sphere.size() / 3), sphere.data(), 24);
        std::vector<uint32_t> pixels = korvo::test::ReadRenderTarget(device, back);
        back->Release();
        return pixels;
    }

    // The sphere point a pixel shows, when it shows one well inside the outline.
    bool SpherePoint(int x, int y, Vec3* p) {
        const math::Matrix identity = math::Identity();
        const math::Matrix projection = math::OrthoLH(16, 16, 1, 100);
        const math::Viewport vp{0, 0, float(ScreenW), float(ScreenH), 0, 1};
        const Vec3 a = math::Unproject({float(x), float(y), 0}, vp, projection, identity, identity);
        const float dx = a.x - Centre.x, dy = a.y - Centre.y;
        const float r2 = dx * dx + dy * dy;
        if (r2 > 0.85f * 0.85f * Radius * Radius) return false;
        *p = {a.x, a.y, Centre.z - std::sqrt(Radius * Radius - r2)};
        return true;
    }

    // Compares every fourth pixel on the sphere with the lit colour of the device's enabled lights
    // (the 8 of lowest number) and its ambient state; `skip` leaves out points where the lighting
    // bends too sharply for shading between vertices to follow. Returns how many were compared.
    int ExpectLitAsTheEquationSays(int tolerance, const std::function<bool(Vec3)>& skip = {}) {
        std::vector<gfx::Light> lights;
        for (uint32_t n : lightNumbers) {
            int32_t on = 0;
            if (device->GetLightEnable(n, &on) == gfx::Ok && on && lights.size() < 8)
                lights.push_back(DeviceLight(int(n)));
        }
        const Rgb ambient = Unpack(State(gfx::RsAmbient));
        const std::vector<uint32_t> pixels = DrawSphere();
        int compared = 0;
        for (int y = 2; y < ScreenH; y += 4)
            for (int x = 2; x < ScreenW; x += 4) {
                Vec3 p;
                if (!SpherePoint(x, y, &p) || (skip && skip(p))) continue;
                const Vec3 n = (p - Centre) * (1.0f / Radius);
                Vec3 c{ambient.r / 255.0f, ambient.g / 255.0f, ambient.b / 255.0f};
                for (const gfx::Light& l : lights) {
                    Vec3 toLight;
                    const float att = Attenuation(l, p, &toLight);
                    c = c + Vec3{l.ambient.r, l.ambient.g, l.ambient.b} * att;
                    const float ndl = math::Dot(n, toLight);
                    if (ndl > 0) c = c + Vec3{l.diffuse.r, l.diffuse.g, l.diffuse.b} * (ndl * att);
                }
                const Rgb want = FromFloats(c), got = Unpack(pixels[size_t(y) * ScreenW + size_t(x)]);
                EXPECT_NEAR(got.r, want.r, tolerance) << "red at " << x << ", " << y;
                EXPECT_NEAR(got.g, want.g, tolerance) << "green at " << x << ", " << y;
                EXPECT_NEAR(got.b, want.b, tolerance) << "blue at " << x << ", " << y;
                ++compared;
            }
        return compared;
    }

    uint32_t CentrePixel(const std::vector<uint32_t>& pixels) {
        return pixels[size_t(ScreenH / 2) * ScreenW + size_t(ScreenW / 2)] & 0xFFFFFFu;
    }

    struct V {
        Vec3 p, n;
    };
    std::vector<V> sphere;
    std::vector<uint32_t> lightNumbers{0, 1, 2, 3, 4, 5, 6, 7, 8, uint32_t(MaxLightNumber)};
};

TEST_F(Shading, DirectionalLight) {
    SetAmbientLight(0);
    SetDirectionalLight(0, 0.3f, -0.5f, 1.0f);
    EXPECT_GT(ExpectLitAsTheEquationSays(2), 100);
    SetLightColour(0, 255, 128, 0);
    EXPECT_GT(ExpectLitAsTheEquationSays(2), 100);
    // Past 255 the light is brighter than white (red saturates where the sphere faces it most),
    // below 0 it takes light away. Each vertex's colour is clamped before it is spread over the
    // triangle, so near the saturation the pixels stray a little further from the equation.
    SetAmbientLight(50);
    SetLightColour(0, 510, 300, -255);
    EXPECT_GT(ExpectLitAsTheEquationSays(6), 100);
    const uint32_t centre = CentrePixel(DrawSphere());
    EXPECT_EQ(centre >> 16, 0xFFu) << std::hex << centre;
    EXPECT_EQ(centre & 0xFF, 0u) << std::hex << centre;
}

TEST_F(Shading, PointLightAtKnownDistances) {
    SetAmbientLight(0);
    HideLight(0);
    MakeLight(1);
    SetLightRange(1, 40);
    PositionLight(1, 3, 4, 5);
    EXPECT_GT(ExpectLitAsTheEquationSays(2), 100);
    // Straight in front of the sphere at distance 10 from its nearest point: 1 / (1 + 9 x 100 / 1600).
    SetLightRange(1, 40);
    PositionLight(1, 0, 0, 4);
    const uint32_t front = CentrePixel(DrawSphere());
    EXPECT_NEAR(int(front & 0xFF), std::lround(255.0 / (1.0 + 900.0 / 1600.0)), 2);
    // A short range leaves the far part of the sphere unlit.
    SetLightRange(1, 13);
    const Vec3 light{0, 0, 4};
    EXPECT_GT(
        ExpectLitAsTheEquationSays(2, [&](Vec3 p) { return std::fabs(math::Length(p - light) - 13) < 1.0f; }),
        100);
}

TEST_F(Shading, SpotLightInsideAcrossAndOutsideItsCones) {
    SetAmbientLight(0);
    HideLight(0);
    MakeLight(2);
    SetSpotLight(2, 8, 16);
    SetLightRange(2, 1000);
    PositionLight(2, 0, 0, -10);
    PointLightAt(2, 0, 0, 20);
    const Vec3 light{0, 0, -10};
    auto nearAnEdge = [&](Vec3 p) {
        const float angle = std::acos(math::Dot(math::Normalize(p - light), Vec3{0, 0, 1})) * 57.29578f;
        return std::fabs(angle - 4) < 0.6f || std::fabs(angle - 8) < 0.6f;
    };
    EXPECT_GT(ExpectLitAsTheEquationSays(3, nearAnEdge), 100);
    const std::vector<uint32_t> pixels = DrawSphere();
    EXPECT_GT(CentrePixel(pixels) & 0xFF, 200u) << "inside the inner cone";
    EXPECT_EQ(pixels[size_t(ScreenH / 2) * ScreenW + 24] & 0xFFFFFFu, 0u) << "outside the outer cone";
}

TEST_F(Shading, AmbientColourAlone) {
    HideLight(0);
    SetAmbientLight(50);
    SetAmbientColour(0x00FF8000u);
    const std::vector<uint32_t> pixels = DrawSphere();
    EXPECT_EQ(CentrePixel(pixels), 0x7F4000u);
    EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0u) << "the backdrop stays";
    EXPECT_GT(ExpectLitAsTheEquationSays(1), 100);
}

// With nine lights enabled the 8 of lowest number shine; the ninth is made and enabled, and
// shines once a lower one is hidden or deleted.
TEST_F(Shading, ANinthLightShinesWhenALowerOneGoes) {
    SetAmbientLight(0);
    SetDirectionalLight(0, 0, 0, 1);
    SetLightColour(0, 0, 0, 255);  // blue from the front
    for (int n = 1; n <= 7; ++n) {
        MakeLight(n);
        SetLightColour(n, 0, 0, 0);
    }
    MakeLight(MaxLightNumber);
    SetDirectionalLight(MaxLightNumber, 0, 0, 1);
    SetLightColour(MaxLightNumber, 255, 0, 0);  // red from the front
    EXPECT_EQ(LightVisible(MaxLightNumber), 1);
    EXPECT_EQ(CentrePixel(DrawSphere()), 0x0000FFu) << "eight lights shine, the ninth does not";
    HideLight(3);
    EXPECT_EQ(CentrePixel(DrawSphere()), 0xFF00FFu) << "light 3 hidden: the ninth shines";
    ShowLight(3);
    EXPECT_EQ(CentrePixel(DrawSphere()), 0x0000FFu);
    DeleteLight(5);
    EXPECT_EQ(CentrePixel(DrawSphere()), 0xFF00FFu) << "light 5 deleted";
    EXPECT_EQ(LightVisible(MaxLightNumber), 1);
    EXPECT_GT(ExpectLitAsTheEquationSays(2), 100);
}

// A screen-filling quad at a known depth under linear fog from 0 to 100, seen through a
// perspective projection.
TEST_F(LightTest, FogBlendsTowardItsColourWithDepth) {
    const gfx::Matrix identity = std::bit_cast<gfx::Matrix>(math::Identity());
    const gfx::Matrix projection =
        std::bit_cast<gfx::Matrix>(math::PerspectiveFovLH(1.5707964f, 1.0f, 1.0f, 1000.0f));
    device->SetTransform(gfx::TsWorld, &identity);
    device->SetTransform(gfx::TsView, &identity);
    device->SetTransform(gfx::TsProjection, &projection);
    device->SetRenderState(gfx::RsLighting, 0);
    device->SetRenderState(gfx::RsCullMode, gfx::CullNone);
    SetFogColour(255, 0, 0);
    SetFogDistances(0, 100);
    FogOn();
    auto drawAt = [&](float z) {
        struct Vertex {
            float x, y, z;
            uint32_t colour;
        };
        const float e = z * 1.5f;
        const Vertex v[4] = {{-e, e, z, 0xFF0000FFu},
                             {e, e, z, 0xFF0000FFu},
                             {-e, -e, z, 0xFF0000FFu},
                             {e, -e, z, 0xFF0000FFu}};
        gfx::Surface* back = nullptr;
        device->GetRenderTarget(0, &back);
        device->Clear(0, nullptr, gfx::ClearTarget | gfx::ClearZBuffer, 0xFF000000u, 1.0f, 0);
        device->SetFVF(gfx::FvfXyz | gfx::FvfDiffuse);
        device->DrawPrimitiveUP(gfx::PtTriangleStrip, 2, v, sizeof(Vertex));
        const std::vector<uint32_t> pixels = korvo::test::ReadRenderTarget(device, back);
        back->Release();
        return Unpack(pixels[size_t(ScreenH / 2) * ScreenW + ScreenW / 2]);
    };
    Rgb half = drawAt(50);
    EXPECT_NEAR(half.r, 128, 2) << "half way";
    EXPECT_EQ(half.g, 0);
    EXPECT_NEAR(half.b, 127, 2);
    Rgb quarter = drawAt(25);
    EXPECT_NEAR(quarter.r, 64, 2) << "a quarter of the way";
    EXPECT_NEAR(quarter.b, 191, 2);
    Rgb beyond = drawAt(150);
    EXPECT_EQ(beyond.r, 255) << "beyond the end";
    EXPECT_EQ(beyond.b, 0);
    FogOff();
    Rgb clear = drawAt(50);
    EXPECT_EQ(clear.r, 0);
    EXPECT_EQ(clear.b, 255);
}

}  // namespace
}  // namespace korvo::light::test
