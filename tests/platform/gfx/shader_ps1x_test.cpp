// ps_1_x in pixels: hand-checked token streams (the assembler writes exactly them) drawn
// through their texture stages — texbem shifting a lookup by a known texel, texbeml scaling by
// luminance, the texm3x2 and texm3x3 families (cube lookups, reflections), texreg2ar/gb,
// texdp3tex, texcoord, texkill, projected tex, the ps_1_4 phases with a dependent read, bem,
// _dz, and depth written by texm3x2depth and texdepth.
#include "shader_fixture.h"

namespace korvo::gfx::test {
namespace {

// A 4 x 4 texture whose texel (x, y) has red 40x + 30, green 40y + 30, blue 200.
uint32_t Texel(int x, int y) {
    return 0xFF000000u | uint32_t(40 * x + 30) << 16 | uint32_t(40 * y + 30) << 8 | 200u;
}
Float4 Color(uint32_t c) {
    return {float((c >> 16) & 255) / 255, float((c >> 8) & 255) / 255, float(c & 255) / 255,
            float(c >> 24) / 255};
}
// Cube faces +X, -X, +Y, -Y, +Z, -Z in distinct colours.
const uint32_t kFaces[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};

class ShaderPs1xTest : public ShaderTest {
  protected:
    void SetUp() override {
        ShaderTest::SetUp();
        rt = FloatTarget();
        // Texture coordinates t0-t3 and colours v0, v1 from constants c0-c5, the same everywhere.
        device->SetVertexShader(
            Vs("vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oT0, c0\nmov oT1, c1\nmov oT2, c2\n"
               "mov oT3, c3\nmov oD0, c4\nmov oD1, c5\n"));
        std::vector<uint32_t> px(16);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) px[size_t(y * 4 + x)] = Texel(x, y);
        grid = Own(MakeTexture(4, 4, px));
        ASSERT_EQ(device->CreateCubeTexture(1, 1, 0, FmtA8R8G8B8, PoolManaged, &cube, nullptr), Ok);
        Own(cube);
        for (uint32_t f = 0; f < 6; ++f) {
            LockedRect l{};
            ASSERT_EQ(cube->LockRect(CubeFace(f), 0, &l, nullptr, 0), Ok);
            std::memcpy(l.bits, &kFaces[f], 4);
            cube->UnlockRect(CubeFace(f), 0);
        }
    }
    Texture* Solid(uint32_t color) { return Own(MakeTexture(1, 1, {color})); }
    void Coords(uint32_t n, Float4 v) { SetVsConst(n, v); }
    void BumpMatrix(uint32_t stage, float m00, float m01, float m10, float m11) {
        device->SetTextureStageState(stage, TssBumpEnvMat00, FloatBits(m00));
        device->SetTextureStageState(stage, TssBumpEnvMat01, FloatBits(m01));
        device->SetTextureStageState(stage, TssBumpEnvMat10, FloatBits(m10));
        device->SetTextureStageState(stage, TssBumpEnvMat11, FloatBits(m11));
    }
    // The stream the text assembles to must be the hand-checked one; it is then drawn.
    Float4 Draw(const std::string& text, const std::vector<uint32_t>& handChecked = {}) {
        std::vector<uint32_t> t = Tokens(text);
        if (!handChecked.empty()) {
            EXPECT_EQ(t, handChecked) << text;
        }
        PixelShader* ps = PsTokens(handChecked.empty() ? t : handChecked);
        device->SetPixelShader(ps);
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        DrawCentrePoint();
        return ReadFloat(rt, 4, 4);
    }

    Surface* rt = nullptr;
    Texture* grid = nullptr;
    CubeTexture* cube = nullptr;
};

constexpr float Tol = 1e-3f;

TEST_F(ShaderPs1xTest, TexbemShiftsTheLookupThroughTheStageBumpMatrix) {
    device->SetTexture(0, Solid(0xFFFFFF00));  // du = 1, dv = 1
    device->SetTexture(1, grid);
    Coords(1, {0.125f, 0.125f, 0, 0});  // the centre of texel (0, 0)
    const std::vector<uint32_t> stream = {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000043, 0xB00F0001,
                                          0xB0E40000, 0x00000001, 0x800F0000, 0xB0E40001, 0x0000FFFF};
    const char* text = "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1\n";
    BumpMatrix(1, 0, 0, 0, 0);
    EXPECT_TRUE(Near4(Draw(text, stream), Color(Texel(0, 0)), Tol));
    // u += 00 du + 10 dv, v += 01 du + 11 dv: two texels across and one down.
    BumpMatrix(1, 0.25f, 0, 0.25f, 0.25f);
    EXPECT_TRUE(Near4(Draw(text, stream), Color(Texel(2, 1)), Tol));
    BumpMatrix(1, 0, 0.5f, 0.25f, 0);
    EXPECT_TRUE(Near4(Draw(text, stream), Color(Texel(1, 2)), Tol));
    // texbeml scales the lookup by the bump texel's blue times the luminance scale plus offset.
    device->SetTexture(0, Solid(0xFFFFFF80));
    device->SetTextureStageState(1, TssBumpEnvLScale, FloatBits(2.0f));
    device->SetTextureStageState(1, TssBumpEnvLOffset, FloatBits(-0.25f));
    BumpMatrix(1, 0.25f, 0, 0, 0);
    Float4 want = Color(Texel(1, 0));
    const float lum = (128.0f / 255) * 2 - 0.25f;
    for (float& f : want) f *= lum;
    EXPECT_TRUE(Near4(Draw("ps_1_1\ntex t0\ntexbeml t1, t0\nmov r0, t1\n",
                           {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000044, 0xB00F0001, 0xB0E40000,
                            0x00000001, 0x800F0000, 0xB0E40001, 0x0000FFFF}),
                      want, Tol));
}

// On a stage whose coordinates are projected, texbem and texbeml divide the coordinate as tex
// does, then add the perturbation, which is not divided.
TEST_F(ShaderPs1xTest, TexbemDividesAProjectedCoordinateBeforePerturbingIt) {
    device->SetTexture(0, Solid(0xFFFFFF00));  // du = 1, dv = 1
    device->SetTexture(1, grid);
    BumpMatrix(1, 0.5f, 0, 0, 0.5f);  // a perturbation of (0.5, 0.5)
    device->SetTextureStageState(1, TssBumpEnvLScale, FloatBits(0.0f));
    device->SetTextureStageState(1, TssBumpEnvLOffset, FloatBits(1.0f));
    // (0.25, 0.25) / 2 + (0.5, 0.5) lands in texel (2, 2); undivided it would be (3, 3), and
    // divided after the perturbation (1, 1).
    struct Case {
        uint32_t flags;
        Float4 coords;
    };
    // The shader's coordinates have four components: w divides them, whatever the count (z of 0.5
    // would land in texel (0, 0)).
    const Case cases[] = {{TtffCount3 | TtffProjected, {0.25f, 0.25f, 0.5f, 2}},
                          {TtffCount4 | TtffProjected, {0.25f, 0.25f, 1, 2}}};
    for (const Case& c : cases) {
        device->SetTextureStageState(1, TssTextureTransformFlags, c.flags);
        Coords(1, c.coords);
        EXPECT_TRUE(Near4(Draw("ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1\n"), Color(Texel(2, 2)), Tol))
            << c.flags;
        EXPECT_TRUE(Near4(Draw("ps_1_3\ntex t0\ntexbeml t1, t0\nmov r0, t1\n"), Color(Texel(2, 2)), Tol))
            << c.flags;
    }
    device->SetTextureStageState(1, TssTextureTransformFlags, TtffDisable);
    EXPECT_TRUE(Near4(Draw("ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1\n"), Color(Texel(3, 3)), Tol));
}

// _x2 scales a source by two in every ps_1_x.
TEST_F(ShaderPs1xTest, X2SourcesScaleByTwo) {
    SetVsConst(4, {0.125f, 0.25f, 0.375f, 0.5f});
    SetVsConst(5, {0.5f, 0.5f, 0.5f, 0.5f});
    // 0.5 - 2 v0, and -2 v0 saturated to 0.
    EXPECT_TRUE(Near4(Draw("ps_1_3\nadd r0, v1, -v0_x2\n"), {0.25f, 0, 0, 0}, 2e-2f));
    EXPECT_TRUE(Near4(Draw("ps_1_3\nmov_sat r0, -v0_x2\n"), {0, 0, 0, 0}, Tol));
    EXPECT_TRUE(Near4(Draw("ps_1_1\nmov r0, v0_x2\n"), {0.25f, 0.5f, 0.75f, 1}, 2e-2f));
}

TEST_F(ShaderPs1xTest, TheTexm3x2AndTexm3x3FamiliesReadThroughTheirRows) {
    // texm3x2tex: u = t1 . t0, v = t2 . t0.
    device->SetTexture(0, Solid(0xFFFF8000));  // (1, 0.502, 0)
    device->SetTexture(2, grid);
    Coords(1, {0.375f, 0.5f, 7, 0});
    Coords(2, {0, 0.249f, 0, 0});
    const std::vector<uint32_t> m3x2 = {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000047, 0xB00F0001,
                                        0xB0E40000, 0x00000048, 0xB00F0002, 0xB0E40000, 0x00000001,
                                        0x800F0000, 0xB0E40002, 0x0000FFFF};
    EXPECT_TRUE(Near4(Draw("ps_1_1\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2\n", m3x2),
                      Color(Texel(2, 0)), Tol));
    // texm3x3tex: the normal from t0_bx2 through three rows into a cube map: (0, 1, 0) is +Y.
    device->SetTexture(0, Solid(0xFF80FF80));
    device->SetTexture(3, cube);
    Coords(1, {1, 0, 0, 1});
    Coords(2, {0, 1, 0, 0.25f});
    Coords(3, {0, 0, 1, 0});
    const std::vector<uint32_t> m3x3 = {
        0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000049, 0xB00F0001, 0xB4E40000, 0x00000049, 0xB00F0002,
        0xB4E40000, 0x0000004A, 0xB00F0003, 0xB4E40000, 0x00000001, 0x800F0000, 0xB0E40003, 0x0000FFFF};
    EXPECT_TRUE(Near4(Draw("ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3tex t3, "
                           "t0_bx2\nmov r0, t3\n",
                           m3x3),
                      Color(kFaces[2]), Tol));
    // texm3x3spec reflects the eye vector (c0) about that normal: E (1, 0.25, 0) gives (-1, 0.25, 0).
    SetPsConst(0, {1, 0.25f, 0, 0});
    const std::vector<uint32_t> spec = {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000049, 0xB00F0001,
                                        0xB4E40000, 0x00000049, 0xB00F0002, 0xB4E40000, 0x0000004C,
                                        0xB00F0003, 0xB4E40000, 0xA0E40000, 0x00000001, 0x800F0000,
                                        0xB0E40003, 0x0000FFFF};
    EXPECT_TRUE(Near4(Draw("ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\n"
                           "texm3x3spec t3, t0_bx2, c0\nmov r0, t3\n",
                           spec),
                      Color(kFaces[1]), Tol));
    // texm3x3vspec takes the eye vector from the rows' w: (1, 0.25, 0) again.
    EXPECT_TRUE(Near4(Draw("ps_1_1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\n"
                           "texm3x3vspec t3, t0_bx2\nmov r0, t3\n"),
                      Color(kFaces[1]), Tol));
    // texm3x3 (1.2) leaves the normal itself, alpha 1.
    EXPECT_TRUE(
        Near4(Draw("ps_1_2\ntex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3 t3, t0\nmov r0, t3\n"),
              {0.502f, 1, 0.502f, 1}, Tol));
}

TEST_F(ShaderPs1xTest, RegisterAndDotProductLookups) {
    device->SetTexture(1, grid);
    // texreg2ar reads (alpha, red), texreg2gb (green, blue) of t0 as coordinates.
    device->SetTexture(0, Own(MakeTexture(1, 1, {0x20A06020})));  // a 0.125, r 0.627, g 0.376, b 0.125
    EXPECT_TRUE(Near4(Draw("ps_1_1\ntex t0\ntexreg2ar t1, t0\nmov r0, t1\n",
                           {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000045, 0xB00F0001, 0xB0E40000,
                            0x00000001, 0x800F0000, 0xB0E40001, 0x0000FFFF}),
                      Color(Texel(0, 2)), Tol));
    EXPECT_TRUE(Near4(Draw("ps_1_1\ntex t0\ntexreg2gb t1, t0\nmov r0, t1\n"), Color(Texel(1, 0)), Tol));
    // texdp3tex looks up (t1 . t0, 0); texdp3 gives the dot product itself.
    device->SetTexture(0, Solid(0xFF808080));
    Coords(1, {0.75f, 0.5f, 0.5f, 0});
    EXPECT_TRUE(Near4(Draw("ps_1_2\ntex t0\ntexdp3tex t1, t0\nmov r0, t1\n"), Color(Texel(3, 0)), Tol));
    const float d = 1.75f * 128 / 255;
    EXPECT_TRUE(Near4(Draw("ps_1_2\ntex t0\ntexdp3 t1, t0\nmov r0, t1\n"), {d, d, d, d}, Tol));
}

TEST_F(ShaderPs1xTest, TexcoordTexkillAndProjectedTex) {
    // texcoord: the coordinates as a colour, clamped to 0..1, alpha 1.
    Coords(0, {1.5f, -0.25f, 0.5f, 0.3f});
    EXPECT_TRUE(Near4(Draw("ps_1_1\ntexcoord t0\nmov r0, t0\n"), {1, 0, 0.5f, 1}, Tol));
    // texkill t0 drops the pixel when x, y or z of the coordinates is negative (w is not tested).
    device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
    SetPsConst(0, {0.25f, 0.5f, 0.75f, 1});
    const std::vector<uint32_t> kill = {0xFFFF0101, 0x00000041, 0xB00F0000, 0x00000001,
                                        0x800F0000, 0xA0E40000, 0x0000FFFF};
    EXPECT_TRUE(Near4(Draw("ps_1_1\ntexkill t0\nmov r0, c0\n", kill), {0, 0, 0, 0}, Tol));
    Coords(0, {1.5f, 0.25f, 0.5f, -1});
    EXPECT_TRUE(Near4(Draw("ps_1_1\ntexkill t0\nmov r0, c0\n", kill), {0.25f, 0.5f, 0.75f, 1}, Tol));
    // tex with the stage's projected flag divides the shader's four coordinates by w, whatever the
    // count (by z they would land in texel (0, 1)).
    device->SetTexture(0, grid);
    Coords(0, {0.375f * 2, 0.625f * 2, 4, 2});
    EXPECT_TRUE(Near4(Draw("ps_1_1\ntex t0\nmov r0, t0\n"), Color(Texel(3, 1)), Tol));  // (0.75, 1.25) wraps
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffCount3 | TtffProjected);
    EXPECT_TRUE(Near4(Draw("ps_1_1\ntex t0\nmov r0, t0\n"), Color(Texel(1, 2)), Tol));
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffCount4 | TtffProjected);
    Coords(0, {0.375f * 4, 0.625f * 4, 2, 4});
    EXPECT_TRUE(Near4(Draw("ps_1_1\ntex t0\nmov r0, t0\n"), Color(Texel(1, 2)), Tol));
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffDisable);
}

TEST_F(ShaderPs1xTest, Ps14PhasesDependentReadsBemAndDivides) {
    device->SetTexture(1, grid);
    // Phase 1 computes coordinates, phase 2 reads through them.
    Coords(0, {0.125f, 0.125f, 0, 0});
    SetPsConst(0, {0.5f, 0.25f, 0, 0});
    const std::vector<uint32_t> phases = {
        0xFFFF0104, 0x00000040, 0x80070000, 0xB0E40000, 0x00000002, 0x80030000, 0x80E40000, 0xA0E40000,
        0x0000FFFD, 0x00000042, 0x800F0001, 0x80E40000, 0x00000001, 0x800F0000, 0x80E40001, 0x0000FFFF};
    EXPECT_TRUE(
        Near4(Draw("ps_1_4\ntexcrd r0.rgb, t0\nadd r0.rg, r0, c0\nphase\ntexld r1, r0\nmov r0, r1\n", phases),
              Color(Texel(2, 1)), Tol));
    // bem: r1.xy = t1 + the bump matrix of stage 1 times the bump texel, then read in phase 2.
    device->SetTexture(0, Solid(0xFFFFFF00));
    Coords(1, {0.125f, 0.125f, 0, 0});
    BumpMatrix(1, 0.25f, 0.25f, 0, 0);
    const std::vector<uint32_t> bem = {0xFFFF0104, 0x00000042, 0x800F0000, 0xB0E40000, 0x00000040,
                                       0x80070001, 0xB0E40001, 0x00000059, 0x80030001, 0x80E40001,
                                       0x80E40000, 0x0000FFFD, 0x00000042, 0x800F0001, 0x80E40001,
                                       0x00000001, 0x800F0000, 0x80E40001, 0x0000FFFF};
    EXPECT_TRUE(Near4(Draw("ps_1_4\ntexld r0, t0\ntexcrd r1.rgb, t1\nbem r1.rg, r1, r0\nphase\ntexld r1, r1\n"
                           "mov r0, r1\n",
                           bem),
                      Color(Texel(1, 1)), Tol));
    // texld r1, t1_dz divides by z; a cube bound to the stage is read with three coordinates.
    Coords(1, {0.375f * 2, 0.625f * 2, 2, 0});
    EXPECT_TRUE(Near4(Draw("ps_1_4\ntexld r1, t1_dz\nmov r0, r1\n"), Color(Texel(1, 2)), Tol));
    device->SetTexture(1, cube);
    Coords(1, {0, 0, -3, 0});
    EXPECT_TRUE(Near4(Draw("ps_1_4\ntexld r1, t1\nmov r0, r1\n"), Color(kFaces[5]), Tol));
}

TEST_F(ShaderPs1xTest, Texm3x2DepthAndTexdepthWriteTheDepth) {
    Surface* ds = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(8, 8, FmtD16Lockable, 0, 0, 0, &ds, nullptr), Ok);
    Own(ds);
    device->SetDepthStencilSurface(ds);
    device->SetRenderState(RsZEnable, ZbTrue);
    device->SetRenderState(RsZFunc, CmpAlways);
    auto depthAt = [&] {
        LockedRect l{};
        EXPECT_EQ(ds->LockRect(&l, nullptr, LockReadOnly), Ok);
        double v = static_cast<const uint16_t*>(l.bits)[4 * (l.pitch / 2) + 4] / 65535.0;
        ds->UnlockRect();
        return v;
    };
    // z = t1 . t0 = 0.25, w = t2 . t0 = 1: depth 0.25.
    device->SetTexture(0, Solid(0xFFFFFFFF));
    Coords(1, {0.25f, 0, 0, 0});
    Coords(2, {0.5f, 0.5f, 0, 0});
    device->Clear(0, nullptr, ClearZBuffer, 0, 1.0f, 0);
    Draw("ps_1_3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\nmov r0, t2\n",
         {0xFFFF0103, 0x00000042, 0xB00F0000, 0x00000047, 0xB00F0001, 0xB0E40000, 0x00000054, 0xB00F0002,
          0xB0E40000, 0x00000001, 0x800F0000, 0xB0E40002, 0x0000FFFF});
    EXPECT_NEAR(depthAt(), 0.25, 2.0 / 65535);
    // texdepth: r5.r / r5.g.
    Coords(0, {0.3f, 0.4f, 0, 0});
    device->Clear(0, nullptr, ClearZBuffer, 0, 1.0f, 0);
    Draw("ps_1_4\ntexcrd r5.rgb, t0\nphase\ntexdepth r5\nmov r0, c0\n",
         {0xFFFF0104, 0x00000040, 0x80070005, 0xB0E40000, 0x0000FFFD, 0x00000057, 0x800F0005, 0x00000001,
          0x800F0000, 0xA0E40000, 0x0000FFFF});
    EXPECT_NEAR(depthAt(), 0.75, 2.0 / 65535);
    device->SetDepthStencilSurface(nullptr);
}

// Coordinates a vertex shader writes whole, read by ps_1_3's tex on the back buffer: PROJECTED
// divides them by w whatever the count says, as it divides pre-transformed coordinates by the last
// component given; without PROJECTED they are read as written, whatever the count. One pair of
// shaders draws every case, so a program kept for other flags would show.
class ShaderPs1xProjectionTest : public ShaderTest {};

TEST_F(ShaderPs1xProjectionTest, TexDividesVertexShaderCoordinatesByW) {
    // A 4 x 4 texture whose texel (x, y) is 0xFF, 64 x, 64 y, 0, read clamped.
    std::vector<uint32_t> texels(16);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) texels[y * 4 + x] = 0xFF000000u | (x * 64) << 16 | (y * 64) << 8;
    device->SetTexture(0, Own(MakeTexture(4, 4, texels)));
    device->SetSamplerState(0, SampAddressU, AddrClamp);
    device->SetSamplerState(0, SampAddressV, AddrClamp);
    device->SetRenderState(RsZEnable, ZbFalse);
    device->SetRenderState(RsCullMode, CullNone);
    device->SetVertexShader(Vs("vs_1_1\ndcl_position v0\ndcl_texcoord0 v1\nmov oPos, v0\nmov oT0, v1\n"));
    device->SetPixelShader(Ps("ps_1_3\ntex t0\nmov r0, t0\n"));
    // (0.6, 0.6) lands in texel (2, 2); divided by w = 2 in (1, 1), by z = 4 in (0, 0), by y in (3, 3).
    struct V {
        float x, y, z, t[4];
    };
    const V quad[4] = {{-1, 1, 0.5f, {0.6f, 0.6f, 4, 2}},
                       {1, 1, 0.5f, {0.6f, 0.6f, 4, 2}},
                       {-1, -1, 0.5f, {0.6f, 0.6f, 4, 2}},
                       {1, -1, 0.5f, {0.6f, 0.6f, 4, 2}}};
    struct Case {
        const char* what;
        uint32_t flags;
        int texel;  // x and y of the texel the lookup lands in
    };
    const Case cases[] = {
        {"transforms off", TtffDisable, 2},
        {"COUNT4 | PROJECTED", TtffCount4 | TtffProjected, 1},
        {"COUNT1", TtffCount1, 2},
        {"COUNT3 | PROJECTED", TtffCount3 | TtffProjected, 1},
        {"COUNT3", TtffCount3, 2},
        {"COUNT2 | PROJECTED", TtffCount2 | TtffProjected, 1},
        {"COUNT4", TtffCount4, 2},
        {"COUNT1 | PROJECTED", TtffCount1 | TtffProjected, 1},
        {"PROJECTED alone", TtffProjected, 1},
    };
    for (const Case& c : cases) {
        device->SetTextureStageState(0, TssTextureTransformFlags, c.flags);
        device->SetFVF(FvfXyz | FvfTex1 | FvfTexCoordSize4(0));
        device->Clear(0, nullptr, ClearTarget, 0xFF0000FF, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, quad, sizeof(V)), Ok);
        EXPECT_EQ(Pixel(32, 32), texels[size_t(c.texel) * 5]) << c.what;
    }
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffDisable);
}

}  // namespace
}  // namespace korvo::gfx::test
