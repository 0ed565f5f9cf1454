// 3-D scene features read back from the target: stencil shadow volumes, world-space clip planes,
// point sprites, rendering into cube faces and texture targets with a shared depth surface,
// generated texture coordinates through texture transforms, and vertex blending.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx_fixture.h"

namespace korvo::gfx::test {
namespace {

struct CVertex {
    float x, y, z;
    uint32_t color;
};
constexpr uint32_t CFvf = FvfXyz | FvfDiffuse;

class SceneTest : public GfxTest {
  protected:
    void SetUp() override {
        GfxTest::SetUp();
        device->SetRenderState(RsLighting, 0);
        device->SetRenderState(RsCullMode, CullNone);
    }
    void ClearAll() {
        device->Clear(0, nullptr, ClearTarget | ClearZBuffer | ClearStencil, 0xFF000000, 1.0f, 0);
    }
    void ColorQuad(float x0, float y0, float x1, float y1, float z, uint32_t color) {
        CVertex v[4] = {{x0, y1, z, color}, {x1, y1, z, color}, {x0, y0, z, color}, {x1, y0, z, color}};
        device->SetFVF(CFvf);
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(CVertex)), Ok);
    }
};

// A closed box whose faces are clockwise seen from outside (the front faces).
std::vector<CVertex> Box(float x0, float y0, float z0, float x1, float y1, float z1) {
    float c[3] = {(x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2};
    auto corner = [&](int i) {
        return CVertex{(i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0, 0xFFFFFFFF};
    };
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    std::vector<CVertex> out;
    for (const auto& f : faces) {
        const int tris[2][3] = {{f[0], f[1], f[2]}, {f[0], f[2], f[3]}};
        for (const auto& t : tris) {
            CVertex a = corner(t[0]), b = corner(t[1]), d = corner(t[2]);
            // Seen from the side the cross product points to, a triangle runs clockwise
            // (left-handed space): make it point outwards.
            float u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, v[3] = {d.x - a.x, d.y - a.y, d.z - a.z};
            float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            float o[3] = {(a.x + b.x + d.x) / 3 - c[0], (a.y + b.y + d.y) / 3 - c[1],
                          (a.z + b.z + d.z) / 3 - c[2]};
            if (n[0] * o[0] + n[1] * o[1] + n[2] * o[2] < 0) std::swap(b, d);
            out.insert(out.end(), {a, b, d});
        }
    }
    return out;
}

TEST_F(SceneTest, StencilShadowVolumesCountDepthFailsWithTwoPassesAndTwoSided) {
    // The floor at depth 0.6; three volumes: one through the floor (left), one wholly in front of
    // it (top right), one wholly behind it (bottom right). Only the first one shadows.
    std::vector<CVertex> volumes = Box(-0.8f, -0.8f, 0.3f, -0.2f, 0.8f, 0.9f);
    for (const auto& b :
         {Box(0.2f, 0.2f, 0.1f, 0.8f, 0.8f, 0.4f), Box(0.2f, -0.8f, 0.7f, 0.8f, -0.2f, 0.95f)})
        volumes.insert(volumes.end(), b.begin(), b.end());
    auto drawVolumes = [&] {
        device->SetFVF(CFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleList, uint32_t(volumes.size() / 3), volumes.data(),
                                          sizeof(CVertex)),
                  Ok);
    };
    for (bool twoSided : {false, true}) {
        ClearAll();
        device->SetRenderState(RsCullMode, CullNone);
        ColorQuad(-1, -1, 1, 1, 0.6f, 0xFF808080);
        // Volumes: no colour, no depth writes, depth-fail counting.
        device->SetRenderState(RsZWriteEnable, 0);
        device->SetRenderState(RsColorWriteEnable, 0);
        device->SetRenderState(RsStencilEnable, 1);
        device->SetRenderState(RsStencilFunc, CmpAlways);
        device->SetRenderState(RsStencilRef, 1);
        device->SetRenderState(RsStencilPass, StencilOpKeep);
        device->SetRenderState(RsStencilFail, StencilOpKeep);
        if (twoSided) {
            device->SetRenderState(RsTwoSidedStencilMode, 1);
            device->SetRenderState(RsStencilZFail, StencilOpIncr);
            device->SetRenderState(RsCcwStencilFunc, CmpAlways);
            device->SetRenderState(RsCcwStencilPass, StencilOpKeep);
            device->SetRenderState(RsCcwStencilFail, StencilOpKeep);
            device->SetRenderState(RsCcwStencilZFail, StencilOpDecr);
            drawVolumes();
            device->SetRenderState(RsTwoSidedStencilMode, 0);
        } else {
            device->SetRenderState(RsStencilZFail, StencilOpIncr);
            device->SetRenderState(RsCullMode, CullCCW);  // front faces
            drawVolumes();
            device->SetRenderState(RsStencilZFail, StencilOpDecr);
            device->SetRenderState(RsCullMode, CullCW);  // back faces
            drawVolumes();
        }
        // Darken where the count is not zero.
        device->SetRenderState(RsCullMode, CullNone);
        device->SetRenderState(RsColorWriteEnable, 0xF);
        device->SetRenderState(RsZEnable, ZbFalse);
        device->SetRenderState(RsStencilFunc, CmpNotEqual);
        device->SetRenderState(RsStencilRef, 0);
        DrawQuad(0, 0, 64, 64, 0xFF200000);
        device->SetRenderState(RsStencilEnable, 0);
        device->SetRenderState(RsZEnable, ZbTrue);
        device->SetRenderState(RsZWriteEnable, 1);
        uint32_t w = 0;
        std::vector<uint32_t> px = ReadTarget(&w);
        auto at = [&](int x, int y) { return px[size_t(y) * w + size_t(x)]; };
        EXPECT_EQ(at(16, 32), 0xFF200000u) << "two-sided " << twoSided;  // inside the volume
        EXPECT_EQ(at(48, 16), 0xFF808080u) << "two-sided " << twoSided;  // volume in front of the floor
        EXPECT_EQ(at(48, 48), 0xFF808080u) << "two-sided " << twoSided;  // volume behind the floor
        EXPECT_EQ(at(40, 32), 0xFF808080u) << "two-sided " << twoSided;  // outside every volume
    }
}

TEST_F(SceneTest, StencilReferenceMasksAndSaturatingOperations) {
    device->SetRenderState(RsZEnable, ZbFalse);
    ClearAll();
    device->SetRenderState(RsStencilEnable, 1);
    device->SetRenderState(RsColorWriteEnable, 0);
    // The reference is masked to 8 bits; the write mask keeps bits out.
    device->SetRenderState(RsStencilFunc, CmpAlways);
    device->SetRenderState(RsStencilPass, StencilOpReplace);
    device->SetRenderState(RsStencilRef, 0x1FF);
    device->SetRenderState(RsStencilWriteMask, 0x0F);
    DrawQuad(0, 0, 32, 64, 0);  // left half: 0x0F
    device->SetRenderState(RsStencilWriteMask, 0xFF);
    // Saturating decrement stops at 0 (the right half stays 0); increment on the left to 0x10.
    device->SetRenderState(RsStencilPass, StencilOpDecrSat);
    DrawQuad(32, 0, 32, 64, 0);
    device->SetRenderState(RsStencilPass, StencilOpIncrSat);
    DrawQuad(0, 0, 32, 64, 0);
    device->SetRenderState(RsColorWriteEnable, 0xF);
    device->SetRenderState(RsStencilPass, StencilOpKeep);
    // The read mask applies to both the reference and the stored value.
    device->SetRenderState(RsStencilFunc, CmpEqual);
    device->SetRenderState(RsStencilMask, 0xF0);
    device->SetRenderState(RsStencilRef, 0x1F);
    DrawQuad(0, 0, 64, 64, 0xFFFF0000);
    device->SetRenderState(RsStencilMask, 0xFF);
    device->SetRenderState(RsStencilRef, 0);
    DrawQuad(0, 0, 64, 64, 0xFF00FF00);
    EXPECT_EQ(Pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(Pixel(50, 10), 0xFF00FF00u);
}

TEST_F(SceneTest, WorldSpaceClipPlaneRemovesHalfAQuad) {
    // Object x -0.5..0.5 lands at world -0.25..0.75 and, through the view, camera -0.5..0.5
    // (pixels 16..48). The plane keeps world x >= 0.25: camera x >= 0, pixels from 32.
    Matrix world = Translate(0.25f, 0, 0), view = Translate(-0.25f, 0, 0);
    device->SetTransform(TsWorld, &world);
    device->SetTransform(TsView, &view);
    const float plane[4] = {1, 0, 0, -0.25f};
    ASSERT_EQ(device->SetClipPlane(2, plane), Ok);
    device->SetRenderState(RsClipPlaneEnable, 1u << 2);
    ClearAll();
    ColorQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0xFFFF0000);
    uint32_t w = 0;
    std::vector<uint32_t> px = ReadTarget(&w);
    EXPECT_EQ(px[32 * w + 20], 0xFF000000u);
    EXPECT_EQ(px[32 * w + 30], 0xFF000000u);
    EXPECT_EQ(px[32 * w + 34], 0xFFFF0000u);
    EXPECT_EQ(px[32 * w + 46], 0xFFFF0000u);
    // Pre-transformed vertices are not clipped; with the plane off the whole quad is drawn.
    DrawQuad(0, 0, 8, 8, 0xFF00FF00);
    EXPECT_EQ(Pixel(2, 2), 0xFF00FF00u);
    device->SetRenderState(RsClipPlaneEnable, 0);
    ColorQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 0xFF0000FF);
    EXPECT_EQ(Pixel(20, 32), 0xFF0000FFu);
}

TEST_F(SceneTest, PointSpriteSizeFollowsTheDistanceFormulaAndTexturesFromTheTopLeft) {
    Texture* quads = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    device->SetTexture(0, quads);
    device->SetRenderState(RsZEnable, ZbFalse);
    device->SetRenderState(RsPointSpriteEnable, 1);
    // The width of the sprite drawn in row y.
    auto width = [&](int y) {
        uint32_t w = 0;
        std::vector<uint32_t> px = ReadTarget(&w);
        int n = 0;
        for (uint32_t x = 0; x < w; ++x) n += px[size_t(y) * w + x] != 0xFF000000u;
        return n;
    };
    // Half a pixel off the centre, so that even sizes end between pixel centres.
    auto draw = [&](float z) {
        ClearAll();
        CVertex p{1.0f / 64, -1.0f / 64, z, 0xFFFFFFFF};
        device->SetFVF(CFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(PtPointList, 1, &p, sizeof(CVertex)), Ok);
    };
    // Scaled: viewport height x size x sqrt(1 / (A + B d + C d^2)).
    device->SetRenderState(RsPointScaleEnable, 1);
    device->SetRenderState(RsPointScaleA, FloatBits(0));
    device->SetRenderState(RsPointScaleB, FloatBits(0));
    device->SetRenderState(RsPointScaleC, FloatBits(1));
    device->SetRenderState(RsPointSizeMin, FloatBits(0));
    device->SetRenderState(RsPointSize, FloatBits(0.0625f));
    struct Case {
        float z, a, b, c;
    };
    for (Case k :
         {Case{0.5f, 0, 0, 1}, Case{0.25f, 0, 0, 1}, Case{0.5f, 0.25f, 0, 0}, Case{0.5f, 0, 0.5f, 0}}) {
        device->SetRenderState(RsPointScaleA, FloatBits(k.a));
        device->SetRenderState(RsPointScaleB, FloatBits(k.b));
        device->SetRenderState(RsPointScaleC, FloatBits(k.c));
        draw(k.z);
        float want = 64 * 0.0625f * std::sqrt(1 / (k.a + k.b * k.z + k.c * k.z * k.z));
        EXPECT_EQ(width(32), int(std::lround(want))) << k.z << " " << k.a << " " << k.b << " " << k.c;
    }
    // The texture runs from the top left: red and green above, blue and white below.
    device->SetRenderState(RsPointScaleA, FloatBits(0));
    device->SetRenderState(RsPointScaleB, FloatBits(0));
    device->SetRenderState(RsPointScaleC, FloatBits(1));
    draw(0.25f);  // 16 pixels: 25..40
    uint32_t w = 0;
    std::vector<uint32_t> px = ReadTarget(&w);
    EXPECT_EQ(px[27 * w + 27], 0xFFFF0000u);
    EXPECT_EQ(px[27 * w + 36], 0xFF00FF00u);
    EXPECT_EQ(px[36 * w + 27], 0xFF0000FFu);
    EXPECT_EQ(px[36 * w + 36], 0xFFFFFFFFu);
    // The maximum caps the size; unscaled sizes are in pixels.
    device->SetRenderState(RsPointSizeMax, FloatBits(6));
    draw(0.25f);
    EXPECT_EQ(width(32), 6);
    device->SetRenderState(RsPointSizeMax, FloatBits(64));
    device->SetRenderState(RsPointScaleEnable, 0);
    device->SetRenderState(RsPointSize, FloatBits(10));
    draw(0.25f);
    EXPECT_EQ(width(32), 10);
    // Sprites off: the texture coordinate of the vertex (0, 0): red everywhere.
    device->SetRenderState(RsPointSpriteEnable, 0);
    draw(0.25f);
    EXPECT_EQ(Pixel(36, 36), 0xFFFF0000u);
    device->SetTexture(0, nullptr);
    quads->Release();
}

TEST_F(SceneTest, RenderIntoCubeFacesAndTextureTargetsSharingADepthSurface) {
    CubeTexture* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(16, 1, UsageRenderTarget, FmtA8R8G8B8, PoolDefault, &cube, nullptr),
              Ok);
    Surface* back = nullptr;
    device->GetBackBuffer(0, 0, BackBufferMono, &back);
    const uint32_t colors[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    // Each face: its colour on the upper half, a darker one on the lower half. The 64 x 64
    // depth surface serves the 16 x 16 faces; a nearer quad drawn first hides a farther one.
    for (uint32_t f = 0; f < 6; ++f) {
        Surface* face = nullptr;
        ASSERT_EQ(cube->GetCubeMapSurface(CubeFace(f), 0, &face), Ok);
        ASSERT_EQ(device->SetRenderTarget(0, face), Ok);
        face->Release();
        ClearAll();
        DrawQuad(0, 0, 16, 8, colors[f], 0, 0, 1, 1, 0.2f);
        DrawQuad(0, 0, 16, 16, 0xFF404040, 0, 0, 1, 1, 0.5f);  // behind the upper half
        EXPECT_EQ(Pixel(8, 4), colors[f]);
        EXPECT_EQ(Pixel(8, 12), 0xFF404040u);
    }
    // Sample by direction: +X at (1, y, z) shows its upper half for y > 0.
    ASSERT_EQ(device->SetRenderTarget(0, back), Ok);
    device->SetTexture(0, cube);
    device->SetRenderState(RsZEnable, ZbFalse);
    struct CubeVertex {
        float x, y, z, rhw;
        float u, v, w;
    };
    auto sample = [&](float u, float v, float w) {
        device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
        CubeVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, u, v, w},
                           {7.5f, -0.5f, 0.5f, 1, u, v, w},
                           {-0.5f, 7.5f, 0.5f, 1, u, v, w},
                           {7.5f, 7.5f, 0.5f, 1, u, v, w}};
        device->SetFVF(FvfXyzRhw | FvfTex1 | FvfTexCoordSize3(0));
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(CubeVertex)), Ok);
        return Pixel(4, 4);
    };
    EXPECT_EQ(sample(1, 0.5f, 0), colors[CubePositiveX]);
    EXPECT_EQ(sample(1, -0.5f, 0), 0xFF404040u);
    EXPECT_EQ(sample(-1, 0.5f, 0), colors[CubeNegativeX]);
    EXPECT_EQ(sample(0, 1, -0.5f), colors[CubePositiveY]);  // +Y: the upper half lies towards -z
    EXPECT_EQ(sample(0, -1, 0.5f), colors[CubeNegativeY]);
    EXPECT_EQ(sample(0, 0.5f, 1), colors[CubePositiveZ]);
    EXPECT_EQ(sample(0, 0.5f, -1), colors[CubeNegativeZ]);
    device->SetTexture(0, nullptr);

    // A 2-D render-target texture drawn into, then sampled.
    Texture* target = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, UsageRenderTarget, FmtA8R8G8B8, PoolDefault, &target, nullptr),
              Ok);
    Surface* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), Ok);
    ASSERT_EQ(device->SetRenderTarget(0, level), Ok);
    device->SetRenderState(RsZEnable, ZbTrue);
    ClearAll();
    DrawQuad(0, 0, 16, 32, 0xFFFF8000, 0, 0, 1, 1, 0.3f);
    DrawQuad(0, 0, 32, 32, 0xFF0080FF, 0, 0, 1, 1, 0.6f);
    ASSERT_EQ(device->SetRenderTarget(0, back), Ok);
    device->SetRenderState(RsZEnable, ZbFalse);
    device->SetTexture(0, target);
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    DrawQuad(0, 0, 32, 32, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(4, 4), 0xFFFF8000u);
    EXPECT_EQ(Pixel(28, 4), 0xFF0080FFu);
    device->SetTexture(0, nullptr);
    level->Release();
    EXPECT_EQ(target->Release(), 0u);
    EXPECT_EQ(cube->Release(), 0u);
    back->Release();
}

TEST_F(SceneTest, GeneratedCameraSpacePositionThroughTextureTransforms) {
    // Black on the left half of the texture, white on the right.
    Texture* t = MakeTexture(2, 1, {0xFF000000, 0xFFFFFFFF});
    device->SetTexture(0, t);
    device->SetSamplerState(0, SampAddressU, AddrClamp);
    device->SetRenderState(RsZEnable, ZbFalse);
    device->SetTextureStageState(0, TssTexCoordIndex, TciCameraSpacePosition);
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffCount2);
    // u = 0.5 x + 0.5 + 1/128 (the generated w is 1, so the fourth row translates): the edge
    // falls between pixels 31 and 32.
    const float nudge = 1.0f / 128;
    Matrix m = Identity();
    m.m[0][0] = 0.5f, m.m[3][0] = 0.5f + nudge, m.m[3][1] = 0.5f;
    device->SetTransform(TsTexture0, &m);
    auto edge = [&] {
        uint32_t w = 0;
        std::vector<uint32_t> px = ReadTarget(&w);
        for (uint32_t x = 0; x < w; ++x)
            if (px[32 * w + x] == 0xFFFFFFFFu) return int(x);
        return -1;
    };
    ClearAll();
    ColorQuad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(edge(), 32);
    // Camera space: the pattern stays where the camera sees it when the view moves.
    Matrix view = Translate(0.25f, 0, 0);
    device->SetTransform(TsView, &view);
    ClearAll();
    ColorQuad(-2, -1, 2, 1, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(edge(), 32);
    view = Identity();
    device->SetTransform(TsView, &view);
    // Projected: (0.5 x + 0.25 w, 0.25 w, z) / z with z = 0.5 gives u = x + 0.5.
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffCount3 | TtffProjected);
    m = Identity();
    m.m[0][0] = 0.5f, m.m[3][0] = 0.25f + nudge / 2, m.m[1][1] = 0, m.m[3][1] = 0.25f;
    device->SetTransform(TsTexture0, &m);
    ClearAll();
    ColorQuad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(edge(), 32);
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffCount3);  // no division: u = 0.5 x + 0.25
    ClearAll();
    ColorQuad(-1, -1, 1, 1, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(edge(), 48);
    // A 2-D set through a transform reads (u, v, 1, 0): the third row translates.
    struct TVertex {
        float x, y, z;
        float u, v;
    };
    TVertex q[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 0.5f, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 0.5f, 1}};
    device->SetTextureStageState(0, TssTexCoordIndex, 0);
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffCount2);
    m = Identity();
    m.m[2][0] = 0.5f;
    device->SetTransform(TsTexture0, &m);
    ClearAll();
    device->SetFVF(FvfXyz | FvfTex1);
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(TVertex)), Ok);
    EXPECT_EQ(Pixel(2, 32), 0xFFFFFFFFu);
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffDisable);
    ClearAll();
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(TVertex)), Ok);
    EXPECT_EQ(Pixel(2, 32), 0xFF000000u);
    device->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(SceneTest, CameraSpaceNormalsAndReflectionVectors) {
    struct NVertex {
        float x, y, z, nx, ny, nz;
    };
    // Normals leaning left on the left edge and right on the right edge.
    const float k = 0.7071f;
    NVertex q[4] = {
        {-1, 1, 0.5f, -k, 0, -k}, {1, 1, 0.5f, k, 0, -k}, {-1, -1, 0.5f, -k, 0, -k}, {1, -1, 0.5f, k, 0, -k}};
    device->SetRenderState(RsZEnable, ZbFalse);
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    // Sphere mapping from camera-space normals: u = nx / 2 + 1/2 through a texture transform.
    Texture* t = MakeTexture(2, 1, {0xFF000000, 0xFFFFFFFF});
    device->SetTexture(0, t);
    device->SetSamplerState(0, SampAddressU, AddrClamp);
    device->SetTextureStageState(0, TssTexCoordIndex, TciCameraSpaceNormal);
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffCount2);
    Matrix m = Identity();
    m.m[0][0] = 0.5f, m.m[1][1] = -0.5f, m.m[3][0] = 0.5f, m.m[3][1] = 0.5f;
    device->SetTransform(TsTexture0, &m);
    ClearAll();
    device->SetFVF(FvfXyz | FvfNormal);
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(NVertex)), Ok);
    EXPECT_EQ(Pixel(8, 32), 0xFF000000u);
    EXPECT_EQ(Pixel(56, 32), 0xFFFFFFFFu);
    // Normals turn with the view: after a half turn about y the right edge is on the left of
    // the screen, facing left again (untransformed normals would read white there).
    Matrix turn = Identity();
    turn.m[0][0] = -1, turn.m[2][2] = -1, turn.m[3][2] = 1;  // keeps z = 0.5 at 0.5
    device->SetTransform(TsView, &turn);
    ClearAll();
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(NVertex)), Ok);
    EXPECT_EQ(Pixel(8, 32), 0xFF000000u);
    turn = Identity();
    device->SetTransform(TsView, &turn);
    device->SetTexture(0, nullptr);
    t->Release();

    // Reflection vectors into a cube map: a surface facing the camera reflects the view back (-z);
    // one turned to the left reflects towards -x.
    CubeTexture* cube = MakeFaceCube();
    ASSERT_NE(cube, nullptr);
    device->SetTexture(0, cube);
    device->SetTextureStageState(0, TssTexCoordIndex, TciCameraSpaceReflectionVector);
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffDisable);
    device->SetRenderState(RsLocalViewer, 0);
    auto reflect = [&](float nx, float nz) {
        NVertex v[4] = {{-1, 1, 0.5f, nx, 0, nz},
                        {1, 1, 0.5f, nx, 0, nz},
                        {-1, -1, 0.5f, nx, 0, nz},
                        {1, -1, 0.5f, nx, 0, nz}};
        ClearAll();
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(NVertex)), Ok);
        return Pixel(32, 32);
    };
    EXPECT_EQ(reflect(0, -1), FaceColours[CubeNegativeZ]);
    EXPECT_EQ(reflect(-0.5f, -0.866f), FaceColours[CubeNegativeX]);  // 2 x 30 degrees off the view axis
    EXPECT_EQ(reflect(0.5f, -0.866f), FaceColours[CubePositiveX]);
    // Through an inverse view rotation as texture transform (count 3) the vector is in world space.
    Matrix inv = Identity();  // of a view turned a quarter about y
    inv.m[0][0] = 0, inv.m[0][2] = 1, inv.m[2][0] = -1, inv.m[2][2] = 0;
    device->SetTransform(TsTexture0, &inv);
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffCount3);
    EXPECT_EQ(reflect(0, -1), FaceColours[CubePositiveX]);  // camera -z is world +x
    device->SetTexture(0, nullptr);
    EXPECT_EQ(cube->Release(), 0u);
}

TEST_F(SceneTest, DepthBiasPullsCoplanarGeometryForward) {
    ClearAll();
    device->SetRenderState(RsZFunc, CmpLess);
    ColorQuad(-1, -1, 1, 1, 0.5f, 0xFFFF0000);
    ColorQuad(-1, -1, 1, 1, 0.5f, 0xFF00FF00);  // same depth: fails the test
    EXPECT_EQ(Pixel(32, 32), 0xFFFF0000u);
    device->SetRenderState(RsDepthBias, FloatBits(-0.001f));
    ColorQuad(-1, -1, 1, 1, 0.5f, 0xFF00FF00);
    EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);
    device->SetRenderState(RsDepthBias, FloatBits(0.001f));
    ColorQuad(-1, -1, 1, 1, 0.5f, 0xFF0000FF);
    EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);
    // Slope-scaled: a sloped quad drawn again moves by its slope, forward or back.
    device->SetRenderState(RsDepthBias, 0);
    ClearAll();
    CVertex slope[4] = {{-1, 1, 0.4f, 0xFFFF0000},
                        {1, 1, 0.6f, 0xFFFF0000},
                        {-1, -1, 0.4f, 0xFFFF0000},
                        {1, -1, 0.6f, 0xFFFF0000}};
    device->SetFVF(CFvf);
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, slope, sizeof(CVertex)), Ok);
    device->SetRenderState(RsSlopeScaleDepthBias, FloatBits(-2.0f));
    for (CVertex& v : slope) v.color = 0xFF00FF00;
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, slope, sizeof(CVertex)), Ok);
    EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);
    device->SetRenderState(RsSlopeScaleDepthBias, FloatBits(4.0f));
    for (CVertex& v : slope) v.color = 0xFF0000FF;
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, slope, sizeof(CVertex)), Ok);
    EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);
}

TEST_F(SceneTest, VertexBlendingOfTwoMatricesAndIndexedMatrices) {
    device->SetRenderState(RsZEnable, ZbFalse);
    Matrix w0 = Translate(-0.5f, 0, 0), w1 = Translate(0.5f, 0, 0);
    device->SetTransform(TsWorldMatrix(0), &w0);
    device->SetTransform(TsWorldMatrix(1), &w1);
    device->SetRenderState(RsVertexBlend, Vbf1Weights);
    struct BVertex {
        float x, y, z, weight;
        uint32_t color;
    };
    // A small quad at the centre; its weight picks the mix of the two matrices.
    auto quad = [&](float weight) {
        device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
        const float h = 0.1f;
        BVertex v[4] = {{-h, h, 0.5f, weight, 0xFFFF0000},
                        {h, h, 0.5f, weight, 0xFFFF0000},
                        {-h, -h, 0.5f, weight, 0xFFFF0000},
                        {h, -h, 0.5f, weight, 0xFFFF0000}};
        device->SetFVF(FvfXyzB1 | FvfDiffuse);
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(BVertex)), Ok);
        uint32_t w = 0;
        std::vector<uint32_t> px = ReadTarget(&w);
        int sum = 0, n = 0;
        for (uint32_t x = 0; x < w; ++x)
            if (px[32 * w + x] == 0xFFFF0000u) sum += int(x), ++n;
        return n ? float(sum) / float(n) : -1.0f;  // the quad's centre column
    };
    EXPECT_NEAR(quad(1), 16, 0.6f);  // all world 0: x - 0.5
    EXPECT_NEAR(quad(0), 48, 0.6f);  // all world 1: x + 0.5
    EXPECT_NEAR(quad(0.5f), 32, 0.6f);
    EXPECT_NEAR(quad(0.75f), 24, 0.6f);
    // Blending off: the world matrix alone.
    device->SetRenderState(RsVertexBlend, VbfDisable);
    EXPECT_NEAR(quad(0), 16, 0.6f);

    // Indexed: one weight and four indices per vertex select world matrices 5 and 7.
    Matrix w5 = Translate(0, 0.5f, 0), w7 = Translate(0, -0.5f, 0);
    device->SetTransform(TsWorldMatrix(5), &w5);
    device->SetTransform(TsWorldMatrix(7), &w7);
    device->SetRenderState(RsVertexBlend, Vbf1Weights);
    device->SetRenderState(RsIndexedVertexBlendEnable, 1);
    struct IVertex {
        float x, y, z, weight;
        uint8_t index[4];
        uint32_t color;
    };
    auto row = [&](float weight) {
        device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
        const float h = 0.1f;
        IVertex v[4] = {{-h, h, 0.5f, weight, {5, 7, 0, 0}, 0xFF00FF00},
                        {h, h, 0.5f, weight, {5, 7, 0, 0}, 0xFF00FF00},
                        {-h, -h, 0.5f, weight, {5, 7, 0, 0}, 0xFF00FF00},
                        {h, -h, 0.5f, weight, {5, 7, 0, 0}, 0xFF00FF00}};
        device->SetFVF(FvfXyzB2 | FvfLastBetaUByte4 | FvfDiffuse);
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(IVertex)), Ok);
        uint32_t w = 0;
        std::vector<uint32_t> px = ReadTarget(&w);
        int sum = 0, n = 0;
        for (uint32_t y = 0; y < 64; ++y)
            if (px[y * w + 32] == 0xFF00FF00u) sum += int(y), ++n;
        return n ? float(sum) / float(n) : -1.0f;
    };
    EXPECT_NEAR(row(1), 16, 0.6f);  // world 5 moves it up
    EXPECT_NEAR(row(0), 48, 0.6f);  // world 7 down
    EXPECT_NEAR(row(0.5f), 32, 0.6f);
    Caps caps{};
    device->GetDeviceCaps(&caps);
    EXPECT_GE(caps.maxVertexBlendMatrixIndex, 7u);
    EXPECT_EQ(caps.maxVertexBlendMatrices, 4u);
}

}  // namespace
}  // namespace korvo::gfx::test
