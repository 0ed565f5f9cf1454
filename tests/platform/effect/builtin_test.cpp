// The five effect files the engine ships in its media folder, loaded from there and drawn on
// known meshes with their results checked in pixels.
#include <cmath>
#include <functional>

#include "effect_fixture.h"
#include "platform/os/os.h"

namespace korvo::effect::test {
namespace {

// The effect files live in the media folder under the drive root, which the game's folder is
// when it runs; the tests take it for the drive root too.
std::string MediaFile(const char* name) { return std::string("\\media\\") + name; }

class BuiltinTest : public EffectTest {
  protected:
    void SetUp() override {
        os::SetDriveRoot(std::string(KORVO_SOURCE_DIR) + "/game");
        EffectTest::SetUp();
    }
    void TearDown() override {
        EffectTest::TearDown();
        os::SetDriveRoot("");
    }
    Effect* Load(const char* name) {
        Effect* e = nullptr;
        std::string errors;
        EXPECT_EQ(CreateEffectFromFile(device, MediaFile(name), &e, &errors), Ok) << errors;
        if (e) effects.push_back(e);
        return e;
    }
    void Set(Effect* e, const char* semantic, const Matrix& m) {
        Handle h = e->GetParameterBySemantic(nullptr, semantic);
        ASSERT_NE(h, nullptr) << semantic;
        ASSERT_EQ(e->SetMatrix(h, &m), Ok);
    }
    void SetVector(Effect* e, const char* semantic, float x, float y, float z, float w) {
        Handle h = e->GetParameterBySemantic(nullptr, semantic);
        ASSERT_NE(h, nullptr) << semantic;
        const float v[4] = {x, y, z, w};
        ASSERT_EQ(e->SetVector(h, v), Ok);
    }
    VertexDeclaration* Declaration(const std::vector<VertexElement>& elements) {
        std::vector<VertexElement> e = elements;
        e.push_back(DeclEnd);
        VertexDeclaration* d = nullptr;
        EXPECT_EQ(device->CreateVertexDeclaration(e.data(), &d), Ok);
        return Own(d);
    }
    void Clear(uint32_t colour) {
        device->Clear(0, nullptr, ClearTarget | ClearZBuffer | ClearStencil, colour, 1, 0);
    }
    // Pixel at clip-space coordinates (x right, y up, -1..1) of the 64 x 64 target.
    uint32_t At(float x, float y) {
        int px = std::clamp(int((x + 1) * 32), 0, 63), py = std::clamp(int((1 - y) * 32), 0, 63);
        return Pixel(px, py);
    }
    // Draws a sphere of radius 0.8 through `e` on `background`, seen orthographically
    // (clip = position + (0, 0, 0.9)) with the light travelling into the screen.
    void DrawLitSphere(Effect* e, uint32_t background);
};

// A sphere of radius r at the origin, as triangles of position, normal and (optionally) colour.
struct SphereVertex {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
};
std::vector<SphereVertex> Sphere(float r, int slices = 48, int stacks = 32) {
    std::vector<SphereVertex> out;
    auto at = [&](int i, int j) {
        float th = float(M_PI) * float(j) / float(stacks), ph = 2 * float(M_PI) * float(i) / float(slices);
        float nx = std::sin(th) * std::cos(ph), ny = std::cos(th), nz = std::sin(th) * std::sin(ph);
        return SphereVertex{r * nx, r * ny, r * nz, nx, ny, nz, 0xFFFFFFFFu};
    };
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            SphereVertex a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
            out.insert(out.end(), {a, b, c, b, d, c});
        }
    return out;
}

Matrix Translation(float x, float y, float z) {
    Matrix m = Identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

void BuiltinTest::DrawLitSphere(Effect* e, uint32_t background) {
    Set(e, "WorldViewProjection", Translation(0, 0, 0.9f));
    Set(e, "WorldView", Translation(0, 0, 0.9f));
    SetVector(e, "UIDirectionalInv", 0, 0, 1, 0);
    std::vector<SphereVertex> s = Sphere(0.8f);
    device->SetFVF(FvfXyz | FvfNormal | FvfDiffuse);
    Clear(background);
    device->BeginScene();
    DrawWith(e, [&] {
        device->DrawPrimitiveUP(PtTriangleList, uint32_t(s.size() / 3), s.data(), sizeof(SphereVertex));
    });
    device->EndScene();
}

TEST_F(BuiltinTest, BumpWithAFlatNormalMapIsTheDiffuseOfTheMeshNormals) {
    Effect* e = Load("bump.fx");
    ASSERT_NE(e, nullptr);
    Set(e, "WorldViewProjection", Identity());
    // The light travels along (0.6, 0, 0.8); the quad faces the eye (normal -z): N.L = 0.8.
    SetVector(e, "UIDirectionalInv", 0.6f, 0, 0.8f, 0);
    ASSERT_EQ(e->SetTexture(e->GetParameterByName(nullptr, "BaseTexture"), MakeTexture(1, 1, {0xFFFFFFFF})),
              Ok);
    ASSERT_EQ(e->SetTexture(e->GetParameterByName(nullptr, "NormalTexture"), MakeTexture(1, 1, {0xFF8080FF})),
              Ok);
    struct V {
        float p[3], n[3], uv[2], t[3], b[3];
    };
    const V quad[4] = {{{-1, -1, 0.5f}, {0, 0, -1}, {0, 1}, {1, 0, 0}, {0, 1, 0}},
                       {{-1, 1, 0.5f}, {0, 0, -1}, {0, 0}, {1, 0, 0}, {0, 1, 0}},
                       {{1, -1, 0.5f}, {0, 0, -1}, {1, 1}, {1, 0, 0}, {0, 1, 0}},
                       {{1, 1, 0.5f}, {0, 0, -1}, {1, 0}, {1, 0, 0}, {0, 1, 0}}};
    device->SetVertexDeclaration(Declaration({{0, 0, DeclFloat3, 0, DeclUsagePosition, 0},
                                              {0, 12, DeclFloat3, 0, DeclUsageNormal, 0},
                                              {0, 24, DeclFloat2, 0, DeclUsageTexCoord, 0},
                                              {0, 32, DeclFloat3, 0, DeclUsageTangent, 0},
                                              {0, 44, DeclFloat3, 0, DeclUsageBinormal, 0}}));
    Clear(0xFF000000);
    device->BeginScene();
    DrawWith(e, [&] { device->DrawPrimitiveUP(PtTriangleStrip, 2, quad, sizeof(V)); });
    device->EndScene();
    const int expect = int(std::lround(0.8 * 255));
    for (auto [x, y] : {std::pair{8, 8}, {32, 32}, {60, 50}}) {
        uint32_t c = Pixel(x, y);
        EXPECT_TRUE(Near(c, uint32_t(expect * 0x010101), 2))
            << std::hex << c << " at " << std::dec << x << "," << y;
    }
    // A normal map tilted towards the light brightens it: (0.6, 0, 0.8) from the light's side.
    ASSERT_EQ(e->SetTexture(e->GetParameterByName(nullptr, "NormalTexture"), MakeTexture(1, 1, {0xFF1A80E6})),
              Ok);
    Clear(0xFF000000);
    device->BeginScene();
    DrawWith(e, [&] { device->DrawPrimitiveUP(PtTriangleStrip, 2, quad, sizeof(V)); });
    device->EndScene();
    EXPECT_GT(Channel(Pixel(32, 32), 0), expect + 30);
}

TEST_F(BuiltinTest, CartoonBandsChangeWhereNDotLCrossesTheRampThreshold) {
    Effect* e = Load("cartoon.fx");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->SetTexture(e->GetParameterByName(nullptr, "RampTexture"),
                            MakeTexture(2, 1, {0xFF404040, 0xFFFFFFFF})),
              Ok);
    ASSERT_EQ(e->SetTexture(e->GetParameterByName(nullptr, "EdgeTexture"), MakeTexture(1, 1, {0xFFFFFFFF})),
              Ok);
    DrawLitSphere(e, 0xFF0000FF);
    if (HasFatalFailure()) return;
    // N.L = sqrt(1 - (d / r)^2) at distance d from the centre: 0.5 at d = 0.866 r.
    const float r = 0.8f;
    for (float d : {0.0f, 0.4f, 0.75f, 0.82f}) EXPECT_EQ(At(d * r, 0), 0xFFFFFFu) << "bright band at " << d;
    for (float d : {0.91f, 0.95f}) EXPECT_EQ(At(d * r, 0), 0x404040u) << "dark band at " << d;
    EXPECT_EQ(At(0.99f, 0.99f), 0x0000FFu);  // outside the sphere
}

TEST_F(BuiltinTest, RainbowRunsFromTheTextureStartAtTheCentreToItsEndAtTheRim) {
    Effect* e = Load("rainbow.fx");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->SetTexture(e->GetParameterByName(nullptr, "RainbowTexture"),
                            MakeTexture(2, 1, {0xFFFF0000, 0xFF0000FF})),
              Ok);
    DrawLitSphere(e, 0xFF000000);
    if (HasFatalFailure()) return;
    uint32_t centre = At(0, 0), rim = At(0.78f, 0);
    EXPECT_TRUE(Near(centre, 0xFF0000, 3)) << std::hex << centre;
    EXPECT_LT(Channel(rim, 16), 20) << std::hex << rim;
    EXPECT_GT(Channel(rim, 0), 100) << std::hex << rim;
}

struct ShadowVertex {
    float p[3], n[3];
};
// A quad from y 0.7 to 0.9: its top edge faces up (towards a light above), its bottom edge down.
const ShadowVertex ShadowQuad[4] = {{{-0.2f, 0.7f, 0.5f}, {0, -1, 0}},
                                    {{-0.2f, 0.9f, 0.5f}, {0, 1, 0}},
                                    {{0.2f, 0.7f, 0.5f}, {0, -1, 0}},
                                    {{0.2f, 0.9f, 0.5f}, {0, 1, 0}}};

TEST_F(BuiltinTest, StencilShadowPushesVerticesFacingAwayFromTheLightByTheRange) {
    Effect* e = Load("stencilshadow.fx");
    ASSERT_NE(e, nullptr);
    Set(e, "WorldViewProjection", Identity());
    SetVector(e, "UIDirectionalInv", 0, -1, 0, 0);  // the light shines downwards
    Handle range = e->GetParameterBySemantic(nullptr, "MeshRadius");
    ASSERT_NE(range, nullptr);
    device->SetFVF(FvfXyz | FvfNormal);
    struct Case {
        float range;
        bool reachesMiddle, reachesBelow;
    };
    for (Case c : {Case{0.0f, false, false}, Case{1.0f, true, false}, Case{1.5f, true, true}}) {
        ASSERT_EQ(e->SetFloat(range, c.range), Ok);
        Clear(0xFFFFFFFF);
        device->BeginScene();
        DrawWith(e, [&] { device->DrawPrimitiveUP(PtTriangleStrip, 2, ShadowQuad, sizeof(ShadowVertex)); });
        device->EndScene();
        // The bottom edge lands at 0.7 - range; the top edge stays at 0.9.
        EXPECT_EQ(At(0, 0.8f), 0u) << "range " << c.range;
        EXPECT_EQ(At(0, 0.95f), 0xFFFFFFu) << "range " << c.range;
        EXPECT_EQ(At(0, 0.0f) == 0, c.reachesMiddle) << "range " << c.range;
        EXPECT_EQ(At(0, -0.5f) == 0, c.reachesBelow) << "range " << c.range;
        EXPECT_EQ(At(0.3f, 0.0f), 0xFFFFFFu) << "nothing beside the volume, range " << c.range;
    }
}

TEST_F(BuiltinTest, StencilShadowBoneFollowsATurnedBone) {
    Effect* e = Load("stencilshadowbone.fx");
    ASSERT_NE(e, nullptr);
    Set(e, "WorldViewProjection", Identity());
    SetVector(e, "UIDirectionalInv", 0, -1, 0, 0);
    ASSERT_EQ(e->SetFloat(e->GetParameterBySemantic(nullptr, "MeshRadius"), 0.0f), Ok);
    Handle palette = e->GetParameterBySemantic(nullptr, "BoneMatrixPalette");
    ASSERT_NE(palette, nullptr);
    // Bone 0 stays; bone 1 turns 90 degrees about z (row vectors: (x, y) becomes (-y, x)).
    Matrix bones[2] = {Identity(), Identity()};
    bones[1].m[0][0] = 0;
    bones[1].m[0][1] = 1;
    bones[1].m[1][0] = -1;
    bones[1].m[1][1] = 0;
    ASSERT_EQ(e->SetMatrixTransposeArray(palette, bones, 2), Ok);
    struct V {
        float p[3], n[3], idx[4], w[4];
    };
    device->SetVertexDeclaration(Declaration({{0, 0, DeclFloat3, 0, DeclUsagePosition, 0},
                                              {0, 12, DeclFloat3, 0, DeclUsageNormal, 0},
                                              {0, 24, DeclFloat4, 0, DeclUsageTexCoord, 1},
                                              {0, 40, DeclFloat4, 0, DeclUsageTexCoord, 2}}));
    for (float bone : {0.0f, 1.0f}) {
        // A quad on the right, x 0.5 to 0.8, wholly on one bone.
        V quad[4] = {{{0.5f, -0.1f, 0.5f}, {0, 0, -1}, {bone, 0, 0, 0}, {1, 0, 0, 0}},
                     {{0.5f, 0.1f, 0.5f}, {0, 0, -1}, {bone, 0, 0, 0}, {1, 0, 0, 0}},
                     {{0.8f, -0.1f, 0.5f}, {0, 0, -1}, {bone, 0, 0, 0}, {1, 0, 0, 0}},
                     {{0.8f, 0.1f, 0.5f}, {0, 0, -1}, {bone, 0, 0, 0}, {1, 0, 0, 0}}};
        Clear(0xFFFFFFFF);
        device->BeginScene();
        DrawWith(e, [&] { device->DrawPrimitiveUP(PtTriangleStrip, 2, quad, sizeof(V)); });
        device->EndScene();
        EXPECT_EQ(At(0.65f, 0) == 0, bone == 0) << "bone " << bone;
        EXPECT_EQ(At(0, 0.65f) == 0, bone == 1) << "bone " << bone;
    }
    // More bones than the palette holds are refused; none is fine.
    std::vector<Matrix> many(61, Identity());
    EXPECT_EQ(e->SetMatrixTransposeArray(palette, many.data(), 61), ErrInvalidCall);
    EXPECT_EQ(e->SetMatrixTransposeArray(palette, nullptr, 0), Ok);
}

}  // namespace
}  // namespace korvo::effect::test
