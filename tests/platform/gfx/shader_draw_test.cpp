// Shaders drawn through the device and checked in pixels: a transform shader against fixed
// function, constants by register with relative addressing and definitions winning, inputs of
// declarations and FVFs bound by usage, both mixed halves, fog, alpha test and clip planes with
// shaders, state blocks holding constants, the program cache, the caps, and the refusals.
#include "shader_fixture.h"

namespace korvo::gfx::test {
namespace {

int Red(uint32_t c) { return int((c >> 16) & 255); }
int Green(uint32_t c) { return int((c >> 8) & 255); }
int Blue(uint32_t c) { return int(c & 255); }
int Alpha(uint32_t c) { return int(c >> 24); }

// A pixel of 8-bit channels within `tolerance` of an expected 0xAARRGGBB colour.
::testing::AssertionResult NearColor(uint32_t got, uint32_t want, int tolerance = 1) {
    int d[4] = {Alpha(got) - Alpha(want), Red(got) - Red(want), Green(got) - Green(want),
                Blue(got) - Blue(want)};
    for (int v : d)
        if (std::abs(v) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "got 0x" << got << ", want 0x" << want;
    return ::testing::AssertionSuccess();
}

// Screen pixels of the 64 x 64 back buffer to clip space: x / 32 - 1, 1 - y / 32.
Matrix PixelsToClip() {
    Matrix m = Identity();
    m.m[0][0] = 1.0f / 32;
    m.m[1][1] = -1.0f / 32;
    m.m[3][0] = -1;
    m.m[3][1] = 1;
    return m;
}

// The rows of a matrix's transpose: the constants m4x4 multiplies by for `v * M`.
void SetMatrixConstants(Device* d, uint32_t reg, const Matrix& m) {
    float c[16];
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) c[r * 4 + k] = m.m[k][r];
    d->SetVertexShaderConstantF(reg, c, 4);
}

struct PosTex {
    float x, y, z, u, v;
};

class ShaderDrawTest : public ShaderTest {
  protected:
    void SetUp() override {
        ShaderTest::SetUp();
        device->SetRenderState(RsCullMode, CullNone);
        device->SetRenderState(RsLighting, 0);
        device->SetRenderState(RsZEnable, ZbFalse);
    }
    // A quad covering pixels [x0, x1) x [y0, y1) of the back buffer at depth z, texture 0..1.
    void PixelQuad(float x0, float y0, float x1, float y1, float z) {
        const PosTex q[4] = {{x0 - 0.5f, y0 - 0.5f, z, 0, 0},
                             {x1 - 0.5f, y0 - 0.5f, z, 1, 0},
                             {x0 - 0.5f, y1 - 0.5f, z, 0, 1},
                             {x1 - 0.5f, y1 - 0.5f, z, 1, 1}};
        device->SetFVF(FvfXyz | FvfTex1);
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(PosTex)), Ok);
    }
    Texture* Checker8x8() {
        std::vector<uint32_t> px(64);
        for (uint32_t i = 0; i < 64; ++i)
            px[i] = 0xFF000000u | (i * 4) << 16 | (255 - i * 4) << 8 | (i * 37 & 255);
        return Own(MakeTexture(8, 8, px));
    }
};

TEST_F(ShaderDrawTest, ATransformShaderDrawsTheFixedFunctionPixels) {
    Texture* tex = Checker8x8();
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    device->SetTextureStageState(0, TssAlphaOp, TopSelectArg1);
    Matrix m = PixelsToClip();
    device->SetTransform(TsProjection, &m);
    SetMatrixConstants(device, 0, m);
    device->SetRenderState(RsZEnable, ZbTrue);
    device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1.0f, 0);
    PixelQuad(0, 0, 8, 8, 0.25f);
    const std::vector<uint32_t> fixed = ReadTarget();
    struct Pair {
        const char* vs;
        const char* ps;
    };
    const Pair pairs[] = {
        {"vs_1_1\ndcl_position v0\ndcl_texcoord v7\nm4x4 oPos, v0, c0\nmov oT0, v7\n",
         "ps_1_1\ntex t0\nmov r0, t0\n"},
        {"vs_2_0\ndcl_position v0\ndcl_texcoord v1\ndp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.z, v0, "
         "c2\n"
         "dp4 oPos.w, v0, c3\nmov oT0, v1\n",
         "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n"},
        {"vs_3_0\ndcl_position v0\ndcl_texcoord v1\ndcl_position o0\ndcl_texcoord o3.xy\nm4x4 o0, v0, c0\n"
         "mov o3.xy, v1\n",
         "ps_3_0\ndcl_texcoord v0.xy\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n"},
    };
    for (const Pair& p : pairs) {
        device->SetVertexShader(Vs(p.vs));
        device->SetPixelShader(Ps(p.ps));
        device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1.0f, 0);
        PixelQuad(0, 0, 8, 8, 0.25f);
        std::vector<uint32_t> got = ReadTarget();
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(got[size_t(y) * 64 + x], fixed[size_t(y) * 64 + x]) << p.vs << x << "," << y;
    }
    // Texel i lands in pixel i.
    std::vector<uint32_t> got = ReadTarget();
    EXPECT_EQ(got[0], 0xFF00FF00u);
    EXPECT_EQ(got[7 * 64 + 7], 0xFF000000u | 252u << 16 | 3u << 8 | (63 * 37 & 255));
    EXPECT_EQ(got[8], 0xFF000000u);
    // Depth 0.25 reads back as 0.25 from a lockable 16-bit depth buffer.
    Surface* ds = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(64, 64, FmtD16Lockable, 0, 0, 0, &ds, nullptr), Ok);
    Own(ds);
    device->SetDepthStencilSurface(ds);
    device->SetRenderState(RsZEnable, ZbTrue);
    device->Clear(0, nullptr, ClearZBuffer, 0, 1.0f, 0);
    PixelQuad(0, 0, 8, 8, 0.25f);
    LockedRect l{};
    ASSERT_EQ(ds->LockRect(&l, nullptr, LockReadOnly), Ok);
    const uint16_t* depth = static_cast<const uint16_t*>(l.bits);
    EXPECT_NEAR(depth[3 * (l.pitch / 2) + 3] / 65535.0, 0.25, 1.0 / 65535);
    EXPECT_EQ(depth[3 * (l.pitch / 2) + 20], 65535);
    ds->UnlockRect();
    device->SetDepthStencilSurface(nullptr);
}

TEST_F(ShaderDrawTest, ConstantsByRegisterWithDefinitionsWinningForTheirShader) {
    Surface* rt = FloatTarget();
    device->SetPixelShader(Ps("ps_3_0\ndcl_texcoord0 v0\nmov oC0, v0\n"));
    const char* head = "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord o1\nmov o0, v0\n";
    VertexShader* withDef = Vs(std::string(head) + "def c3, 0.25, 0.5, 0.75, 1\nadd o1, c3, c4\n");
    VertexShader* plain = Vs(std::string(head) + "add o1, c3, c4\n");
    SetVsConst(3, {100, 100, 100, 100});
    SetVsConst(4, {1, 2, 3, 4});
    device->SetVertexShader(withDef);
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {1.25f, 2.5f, 3.75f, 5}));
    // The set value is kept and read again by a shader without the definition.
    Float4 back{};
    ASSERT_EQ(device->GetVertexShaderConstantF(3, back.data(), 1), Ok);
    EXPECT_EQ(back[0], 100);
    device->SetVertexShader(plain);
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {101, 102, 103, 104}));
    // defi and defb win over integer and boolean constants set by register.
    const char* flow =
        "defi i0, 3, 0, 0, 0\ndefb b1, false\nmov r0, c5\nrep i0\nadd r0, r0, c4\nendrep\n"
        "if b1\nmov r0, c3\nendif\nif b2\nmul r0, r0, c6\nendif\nmov o1, r0\n";
    VertexShader* flowDef = Vs(std::string(head) + flow);
    VertexShader* flowSet = Vs(std::string(head) +
                               "mov r0, c5\nrep i0\nadd r0, r0, c4\nendrep\n"
                               "if b1\nmov r0, c3\nendif\nif b2\nmul r0, r0, c6\nendif\nmov o1, r0\n");
    const int32_t i0[4] = {5, 0, 0, 0};
    const int32_t bools[3] = {1, 1, 1};
    ASSERT_EQ(device->SetVertexShaderConstantI(0, i0, 1), Ok);
    ASSERT_EQ(device->SetVertexShaderConstantB(0, bools, 3), Ok);
    SetVsConst(5, {0, 0, 0, 0});
    SetVsConst(6, {10, 10, 10, 10});
    device->SetVertexShader(flowDef);
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {30, 60, 90, 120}));  // 3 repeats, b1 defined false, b2 set true
    device->SetVertexShader(flowSet);
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {1000, 1000, 1000, 1000}));  // b1 set true: c3, times c6
    // Pixel shaders: the same, for float constants.
    device->SetVertexShader(Vs("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n"));
    SetPsConst(2, {0.5f, 0.5f, 0.5f, 0.5f});
    SetPsConst(7, {0.25f, 0.25f, 0.25f, 0.25f});
    device->SetPixelShader(Ps("ps_3_0\ndef c2, 1, 2, 3, 4\nadd oC0, c2, c7\n"));
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {1.25f, 2.25f, 3.25f, 4.25f}));
    device->SetPixelShader(Ps("ps_3_0\nadd oC0, c2, c7\n"));
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {0.75f, 0.75f, 0.75f, 0.75f}));
}

TEST_F(ShaderDrawTest, RelativeAddressingFollowsEachVertexAndDefinitionsShowThrough) {
    // Each vertex picks its colour by an index it carries: c[a0.x + 10].
    struct V {
        float x, y, z;
        float index;
    };
    const VertexElement decl[] = {{0, 0, DeclFloat3, 0, DeclUsagePosition, 0},
                                  {0, 12, DeclFloat1, 0, DeclUsageBlendIndices, 0},
                                  DeclEnd};
    VertexDeclaration* d = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(decl, &d), Ok);
    Own(d);
    device->SetVertexDeclaration(d);
    Surface* rt = FloatTarget(16, 8);
    device->SetPixelShader(Ps("ps_3_0\ndcl_color0 v0\nmov oC0, v0\n"));
    VertexShader* vs11 =
        Vs("vs_1_1\ndcl_position v0\ndcl_blendindices v1\nmov a0.x, v1.x\nmov oPos, v0\n"
           "mov oD0, c[a0.x + 10]\n");
    VertexShader* vs20 =
        Vs("vs_2_0\ndcl_position v0\ndcl_blendindices v1\ndef c12, 0.5, 0.5, 0.5, 0.5\n"
           "mova a0.x, v1.x\nmov oPos, v0\nmov oD0, c[a0.x + 10]\n");
    SetVsConst(10, {1, 0, 0, 1});
    SetVsConst(11, {0, 1, 0, 1});
    SetVsConst(12, {0, 0, 1, 1});
    // Two flat-shaded quads, left with index 0, right with index 2 (the defined register in vs20).
    device->SetRenderState(RsShadeMode, ShadeFlat);
    auto draw = [&](float index, float x0, float x1) {
        const V q[4] = {
            {x0, 1, 0.5f, index}, {x1, 1, 0.5f, index}, {x0, -1, 0.5f, index}, {x1, -1, 0.5f, index}};
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(V)), Ok);
    };
    device->SetVertexShader(vs11);
    draw(0, -1, 0);
    draw(2.9f, 0, 1);  // vs_1_1 floors: 2
    EXPECT_TRUE(Near4(ReadFloat(rt, 2, 4), {1, 0, 0, 1}));
    EXPECT_TRUE(Near4(ReadFloat(rt, 12, 4), {0, 0, 1, 1}));
    device->SetVertexShader(vs20);
    draw(0.6f, -1, 0);  // rounds to 1
    draw(2, 0, 1);      // c12 is defined by this shader
    EXPECT_TRUE(Near4(ReadFloat(rt, 2, 4), {0, 1, 0, 1}));
    EXPECT_TRUE(Near4(ReadFloat(rt, 12, 4), {0.5f, 0.5f, 0.5f, 0.5f}));
    draw(-3, -1, 0);  // before the table: 0 (colours of vs_2_0 saturate anyway)
    EXPECT_TRUE(Near4(ReadFloat(rt, 2, 4), {0, 0, 0, 0}));
}

TEST_F(ShaderDrawTest, DeclarationAndFvfInputsAreBoundByUsage) {
    // Two streams; tangents, binormals, blend indices and weights, a second position, an eighth
    // texture set and a second colour, each shown through the float target.
    struct S0 {
        float x, y, z;
    };
    struct S1 {
        float tangent[3], binormal[3];
        uint8_t indices[4];
        float weights[2];
        float position1[3];
        float tex7[2];
        uint32_t color1;
    };
    const VertexElement decl[] = {{0, 0, DeclFloat3, 0, DeclUsagePosition, 0},
                                  {1, 0, DeclFloat3, 0, DeclUsageTangent, 0},
                                  {1, 12, DeclFloat3, 0, DeclUsageBinormal, 0},
                                  {1, 24, DeclUByte4, 0, DeclUsageBlendIndices, 0},
                                  {1, 28, DeclFloat2, 0, DeclUsageBlendWeight, 0},
                                  {1, 36, DeclFloat3, 0, DeclUsagePosition, 1},
                                  {1, 48, DeclFloat2, 0, DeclUsageTexCoord, 7},
                                  {1, 56, DeclColor, 0, DeclUsageColor, 1},
                                  DeclEnd};
    VertexDeclaration* d = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(decl, &d), Ok);
    Own(d);
    const S0 pos[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    S1 attr{{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {3, 7, 250, 1}, {0.25f, 0.75f},
            {5, 6, 7},          {0.125f, 0.875f},   0x80FF4000u};
    const S1 attrs[4] = {attr, attr, attr, attr};
    VertexBuffer *b0 = nullptr, *b1 = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(pos), 0, 0, PoolManaged, &b0, nullptr), Ok);
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(attrs), 0, 0, PoolManaged, &b1, nullptr), Ok);
    Own(b0), Own(b1);
    void* p = nullptr;
    ASSERT_EQ(b0->Lock(0, 0, &p, 0), Ok);
    std::memcpy(p, pos, sizeof(pos));
    b0->Unlock();
    ASSERT_EQ(b1->Lock(0, 0, &p, 0), Ok);
    std::memcpy(p, attrs, sizeof(attrs));
    b1->Unlock();
    Surface* rt = FloatTarget();
    device->SetPixelShader(Ps("ps_3_0\ndcl_texcoord0 v0\nmov oC0, v0\n"));
    device->SetVertexDeclaration(d);
    device->SetStreamSource(0, b0, 0, sizeof(S0));
    device->SetStreamSource(1, b1, 0, sizeof(S1));
    struct Case {
        const char* dcl;
        Float4 want;
    };
    const Case cases[] = {
        {"dcl_tangent v4", {0.1f, 0.2f, 0.3f, 1}},
        {"dcl_binormal v9", {0.4f, 0.5f, 0.6f, 1}},
        {"dcl_blendindices v15", {3, 7, 250, 1}},
        {"dcl_blendweight v2", {0.25f, 0.75f, 0, 1}},
        {"dcl_position1 v6", {5, 6, 7, 1}},
        {"dcl_texcoord7 v11", {0.125f, 0.875f, 0, 1}},
        {"dcl_color1 v8", {1, 0x40 / 255.0f, 0, 0x80 / 255.0f}},
    };
    for (const Case& c : cases) {
        std::string reg = std::string(c.dcl).substr(std::string(c.dcl).find(' ') + 1);
        device->SetVertexShader(Vs(std::string("vs_3_0\ndcl_position v0\n") + c.dcl +
                                   "\ndcl_position o0\ndcl_texcoord o1\nmov o0, v0\nmov o1, " + reg + "\n"));
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitive(PtTriangleStrip, 0, 2), Ok);
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), c.want)) << c.dcl;
    }
    // FVF data binds by usage too: normal, diffuse, specular, second texture set.
    struct F {
        float x, y, z, nx, ny, nz;
        uint32_t diffuse, specular;
        float u0, v0, u1, v1;
    };
    const F f = {0, 0, 0.5f, 0.5f, -1, 2, 0xFF00FF00u, 0x00FF0000u, 0, 0, 0.75f, 0.25f};
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetStreamSource(1, nullptr, 0, 0);
    device->SetFVF(FvfXyz | FvfNormal | FvfDiffuse | FvfSpecular | FvfTex2);
    const Case fvfCases[] = {
        {"dcl_normal v3", {0.5f, -1, 2, 1}},
        {"dcl_color v5", {0, 1, 0, 1}},
        {"dcl_color1 v1", {1, 0, 0, 0}},
        {"dcl_texcoord1 v12", {0.75f, 0.25f, 0, 1}},
    };
    device->SetRenderState(RsPointSize, FloatBits(4.0f));
    for (const Case& c : fvfCases) {
        std::string reg = std::string(c.dcl).substr(std::string(c.dcl).find(' ') + 1);
        device->SetVertexShader(Vs(std::string("vs_3_0\ndcl_position v0\n") + c.dcl +
                                   "\ndcl_position o0\ndcl_texcoord o1\nmov o0, v0\nmov o1, " + reg + "\n"));
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(PtPointList, 1, &f, sizeof(F)), Ok);
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), c.want)) << c.dcl;
    }
}

TEST_F(ShaderDrawTest, EachHalfMixesWithTheFixedFunctionOther) {
    Texture* tex = Checker8x8();
    Matrix m = PixelsToClip();
    device->SetTransform(TsProjection, &m);
    SetMatrixConstants(device, 0, m);
    // A shader vertex half with the fixed pixel stages: diffuse from oD0, the stage's coordinate
    // index choosing oT2, the texture modulated by the colour.
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, TssColorOp, TopModulate);
    device->SetTextureStageState(0, TssColorArg1, TaTexture);
    device->SetTextureStageState(0, TssColorArg2, TaDiffuse);
    device->SetTextureStageState(0, TssTexCoordIndex, 2);
    SetVsConst(4, {0.5f, 1, 0.25f, 1});
    device->SetVertexShader(
        Vs("vs_1_1\ndcl_position v0\ndcl_texcoord v7\nm4x4 oPos, v0, c0\nmov oD0, c4\n"
           "mov oT0, c5\nmov oT2, v7\n"));
    device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1.0f, 0);
    PixelQuad(0, 0, 8, 8, 0.5f);
    std::vector<uint32_t> got = ReadTarget();
    for (int i : {0, 9, 63}) {
        uint32_t t =
            0xFF000000u | uint32_t(i * 4) << 16 | uint32_t(255 - i * 4) << 8 | uint32_t(i * 37 & 255);
        uint32_t want = 0xFF000000u | uint32_t(std::lround(Red(t) * 0.5)) << 16 | uint32_t(Green(t)) << 8 |
                        uint32_t(std::lround(Blue(t) * 0.25));
        EXPECT_TRUE(NearColor(got[size_t(i / 8) * 64 + size_t(i % 8)], want)) << i;
    }
    // The fixed vertex half (lit by a directional light) with a pixel shader: it sees the same
    // colour the fixed pixel stages would.
    device->SetVertexShader(nullptr);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    device->SetTextureStageState(0, TssColorArg1, TaDiffuse);
    device->SetTextureStageState(0, TssTexCoordIndex, 0);
    device->SetRenderState(RsLighting, 1);
    Light light{};
    light.type = LightDirectional;
    light.diffuse = {1, 1, 1, 1};
    light.direction = {0, 0, 1};
    device->SetLight(0, &light);
    device->LightEnable(0, 1);
    Material mat{};
    mat.diffuse = {0.25f, 0.5f, 0.75f, 1};
    mat.ambient = {0, 0, 0, 0};
    device->SetMaterial(&mat);
    struct N {
        float x, y, z, nx, ny, nz;
    };
    const N q[4] = {
        {0, 0, 0.5f, 0, 0, -1}, {16, 0, 0.5f, 0, 0, -1}, {0, 16, 0.5f, 0, 0, -1}, {16, 16, 0.5f, 0, 0, -1}};
    device->SetFVF(FvfXyz | FvfNormal);
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(N)), Ok);
    uint32_t fixedLit = Pixel(8, 8);
    EXPECT_TRUE(NearColor(fixedLit, 0xFF4080BF));
    device->SetPixelShader(Ps("ps_2_0\ndcl v0\nmov oC0, v0\n"));
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(N)), Ok);
    EXPECT_EQ(Pixel(8, 8), fixedLit);
    // ... and with the fixed half's texture coordinates: ps_1_1 samples stage 1 at the set its
    // stage names (generated camera-space normals here: (0, 0, -1) reads texel (0, 0)).
    device->SetRenderState(RsLighting, 0);
    device->SetTexture(1, tex);
    device->SetTextureStageState(1, TssTexCoordIndex, TciCameraSpaceNormal);
    device->SetPixelShader(Ps("ps_1_1\ntex t1\nmov r0, t1\n"));
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(N)), Ok);
    EXPECT_EQ(Pixel(8, 8), 0xFF00FF00u);
}

TEST_F(ShaderDrawTest, FogAlphaTestAndClipPlanesApplyToShaders) {
    // oFog is the vertex fog factor: 0.25 of the colour, 0.75 of the fog colour.
    device->SetRenderState(RsFogEnable, 1);
    device->SetRenderState(RsFogColor, 0xFFFF0000u);
    VertexShader* vs = Vs("vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c1\nmov oFog, c2.x\n");
    SetVsConst(1, {0, 0, 1, 1});
    SetVsConst(2, {0.25f, 0, 0, 0});
    device->SetVertexShader(vs);
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    DrawClipQuad();
    EXPECT_TRUE(NearColor(Pixel(32, 32), 0xFFBF0040));
    // The same after a pixel shader below shader model 3; none after one of 3.0.
    device->SetPixelShader(Ps("ps_2_0\ndcl v0\nmov oC0, v0\n"));
    DrawClipQuad();
    EXPECT_TRUE(NearColor(Pixel(32, 32), 0xFFBF0040));
    device->SetVertexShader(
        Vs("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_color o1\ndcl_fog o2.x\n"
           "mov o0, v0\nmov o1, c1\nmov o2.x, c2.x\n"));
    device->SetPixelShader(Ps("ps_3_0\ndcl_color v0\nmov oC0, v0\n"));
    DrawClipQuad();
    EXPECT_TRUE(NearColor(Pixel(32, 32), 0xFF0000FF));
    device->SetRenderState(RsFogEnable, 0);

    // The alpha test compares a pixel shader's alpha.
    device->SetVertexShader(vs);
    device->SetPixelShader(Ps("ps_2_0\nmov oC0, c0\n"));
    SetPsConst(0, {0, 1, 0, 0.25f});
    device->SetRenderState(RsAlphaTestEnable, 1);
    device->SetRenderState(RsAlphaFunc, CmpGreater);
    device->SetRenderState(RsAlphaRef, 0x80);
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    DrawClipQuad();
    EXPECT_EQ(Pixel(32, 32), 0xFF000000u);
    SetPsConst(0, {0, 1, 0, 0.75f});
    DrawClipQuad();
    EXPECT_EQ(Pixel(32, 32), 0xFF00FF00u);
    device->SetRenderState(RsAlphaTestEnable, 0);

    // User clip planes apply in clip space while a vertex shader runs: x >= 0 stays.
    const float plane[4] = {1, 0, 0, 0};
    device->SetClipPlane(0, plane);
    device->SetRenderState(RsClipPlaneEnable, 1);
    Matrix view = Translate(5, 0, 0);  // no effect on clip-space planes
    device->SetTransform(TsView, &view);
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    DrawClipQuad();
    EXPECT_EQ(Pixel(16, 32), 0xFF000000u);
    EXPECT_EQ(Pixel(48, 32), 0xFF00FF00u);
    device->SetRenderState(RsClipPlaneEnable, 0);
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    DrawClipQuad();
    EXPECT_EQ(Pixel(16, 32), 0xFF00FF00u);
}

TEST_F(ShaderDrawTest, StateBlocksCaptureAndApplyShaderConstants) {
    const Float4 a{1, 2, 3, 4}, b{5, 6, 7, 8};
    SetVsConst(7, a);
    SetPsConst(3, a);
    const int32_t ia[4] = {1, 2, 3, 4}, ib[4] = {9, 9, 9, 9};
    const int32_t ba = 1, bb = 0;
    device->SetVertexShaderConstantI(2, ia, 1);
    device->SetPixelShaderConstantB(5, &ba, 1);
    StateBlock *all = nullptr, *vertex = nullptr, *pixel = nullptr;
    ASSERT_EQ(device->CreateStateBlock(SbtAll, &all), Ok);
    ASSERT_EQ(device->CreateStateBlock(SbtVertexState, &vertex), Ok);
    ASSERT_EQ(device->CreateStateBlock(SbtPixelState, &pixel), Ok);
    Own(all), Own(vertex), Own(pixel);
    SetVsConst(7, b);
    SetPsConst(3, b);
    device->SetVertexShaderConstantI(2, ib, 1);
    device->SetPixelShaderConstantB(5, &bb, 1);
    auto vs7 = [&] {
        Float4 v{};
        device->GetVertexShaderConstantF(7, v.data(), 1);
        return v;
    };
    auto ps3 = [&] {
        Float4 v{};
        device->GetPixelShaderConstantF(3, v.data(), 1);
        return v;
    };
    ASSERT_EQ(pixel->Apply(), Ok);
    EXPECT_EQ(vs7(), b);  // a pixel block leaves vertex constants alone
    EXPECT_EQ(ps3(), a);
    int32_t gotB = 0;
    device->GetPixelShaderConstantB(5, &gotB, 1);
    EXPECT_EQ(gotB, 1);
    SetPsConst(3, b);
    ASSERT_EQ(vertex->Apply(), Ok);
    EXPECT_EQ(vs7(), a);
    EXPECT_EQ(ps3(), b);
    int32_t gotI[4] = {};
    device->GetVertexShaderConstantI(2, gotI, 1);
    EXPECT_EQ(gotI[0], 1);
    SetVsConst(7, b);
    ASSERT_EQ(all->Apply(), Ok);
    EXPECT_EQ(vs7(), a);
    EXPECT_EQ(ps3(), a);
    // A recorded block holds exactly the registers set while recording, and a draw after
    // applying it reads them.
    ASSERT_EQ(device->BeginStateBlock(), Ok);
    SetVsConst(9, {0.5f, 0.25f, 0.125f, 1});
    StateBlock* recorded = nullptr;
    ASSERT_EQ(device->EndStateBlock(&recorded), Ok);
    Own(recorded);
    Float4 nine{};
    device->GetVertexShaderConstantF(9, nine.data(), 1);
    EXPECT_EQ(nine, (Float4{0, 0, 0, 0}));  // recording sets nothing on the device
    Surface* rt = FloatTarget();
    device->SetVertexShader(Vs("vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oT0, c9\n"));
    device->SetPixelShader(Ps("ps_3_0\ndcl_texcoord v0\nmov oC0, v0\n"));
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {0, 0, 0, 0}));
    ASSERT_EQ(recorded->Apply(), Ok);
    EXPECT_EQ(vs7(), a);
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {0.5f, 0.25f, 0.125f, 1}));
}

TEST_F(ShaderDrawTest, ProgramsAreBuiltOnceAndConstantsSentOnlyWhenChanged) {
    Surface* rt = FloatTarget();
    VertexShader* vsA = Vs("vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oT0, c1\n");
    VertexShader* vsB = Vs("vs_2_0\ndcl_position v0\nmov oPos, v0\nadd oT0, c1, c1\n");
    PixelShader* ps = Ps("ps_3_0\ndcl_texcoord v0\nmov oC0, v0\n");
    DeviceStats s0{}, s1{}, s2{};
    device->SetPixelShader(ps);
    SetVsConst(1, {1, 2, 3, 4});
    device->SetVertexShader(vsA);
    DrawCentrePoint();
    device->SetVertexShader(vsB);
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {2, 4, 6, 8}));
    ASSERT_EQ(GetDeviceStats(device, &s0), Ok);
    // A second draw of either pair compiles nothing, alternating included.
    for (int i = 0; i < 4; ++i) {
        device->SetVertexShader(i & 1 ? vsB : vsA);
        DrawCentrePoint();
    }
    ASSERT_EQ(GetDeviceStats(device, &s1), Ok);
    EXPECT_EQ(s1.programsLinked, s0.programsLinked);
    // The same value again sends nothing; a change is sent once to each program that reads it.
    EXPECT_EQ(s1.constantUploads, s0.constantUploads);
    SetVsConst(1, {1, 2, 3, 4});
    DrawCentrePoint();
    ASSERT_EQ(GetDeviceStats(device, &s2), Ok);
    EXPECT_EQ(s2.constantUploads, s1.constantUploads);
    SetVsConst(1, {3, 3, 3, 3});
    DrawCentrePoint();
    DrawCentrePoint();
    device->SetVertexShader(vsA);
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {3, 3, 3, 3}));
    DeviceStats s3{};
    ASSERT_EQ(GetDeviceStats(device, &s3), Ok);
    EXPECT_EQ(s3.constantUploads, s2.constantUploads + 2);
    EXPECT_EQ(s3.programsLinked, s0.programsLinked);
    // A fixed-function part that applies (flat shading here) makes a program of its own, once.
    device->SetRenderState(RsShadeMode, ShadeFlat);
    DrawCentrePoint();
    DrawCentrePoint();
    ASSERT_EQ(GetDeviceStats(device, &s3), Ok);
    EXPECT_EQ(s3.programsLinked, s0.programsLinked + 1);
}

TEST_F(ShaderDrawTest, CapsReportTheVersionsThatRun) {
    Caps caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), Ok);
    EXPECT_EQ(caps.vertexShaderVersion, 0xFFFE0300u);
    EXPECT_EQ(caps.pixelShaderVersion, 0xFFFF0300u);
    EXPECT_EQ(caps.maxVertexShaderConst, 256u);
    EXPECT_EQ(caps.pixelShader1xMaxValue, 8.0f);
    EXPECT_EQ(caps.maxVertexShader30InstructionSlots, 512u);
    EXPECT_EQ(caps.maxPixelShader30InstructionSlots, 512u);
    EXPECT_EQ(caps.vs20Caps[0] & Vs20CapsPredication, Vs20CapsPredication);
    EXPECT_EQ(caps.ps20Caps[0] & Ps20CapsPredication, Ps20CapsPredication);
    EXPECT_EQ(caps.ps20Caps[4], 512u);
    // What the caps promise is what the validator takes: the top constant and temporaries, the
    // slots, and a shader of the highest versions draws.
    shader::Version vs3{false, 3, 0}, ps3{true, 3, 0}, vs2x{false, 2, 1}, ps2x{true, 2, 1};
    EXPECT_EQ(shader::RegisterCount(vs3, shader::RegConst), caps.maxVertexShaderConst);
    EXPECT_EQ(shader::RegisterCount(vs2x, shader::RegTemp), caps.vs20Caps[2]);
    EXPECT_EQ(shader::RegisterCount(ps2x, shader::RegTemp), caps.ps20Caps[2]);
    EXPECT_EQ(shader::MaxSlots(vs3), caps.maxVertexShader30InstructionSlots);
    EXPECT_EQ(shader::MaxSlots(ps3), caps.maxPixelShader30InstructionSlots);
    EXPECT_EQ(shader::MaxSlots(ps2x), caps.ps20Caps[4]);
    Factory* f = nullptr;
    ASSERT_EQ(device->GetDirect3D(&f), Ok);
    Caps fromFactory{};
    ASSERT_EQ(f->GetDeviceCaps(0, DevTypeHal, &fromFactory), Ok);
    f->Release();
    EXPECT_EQ(fromFactory.vertexShaderVersion, caps.vertexShaderVersion);
    Surface* rt = FloatTarget();
    device->SetVertexShader(Vs("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n"));
    device->SetPixelShader(Ps("ps_3_0\nmov oC0, c223\n"));
    SetPsConst(223, {1, 2, 3, 4});
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {1, 2, 3, 4}));
}

TEST_F(ShaderDrawTest, CreationRefusesWhatTheValidatorRefuses) {
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    const uint32_t unknownOp[] = {0xFFFE0200, 0x00000063, 0x0000FFFF};
    const uint32_t beyond[] = {0xFFFE0101, 0x00000001, 0xC00F0000, 0xA0E40100, 0x0000FFFF};
    std::vector<uint32_t> noEnd(1u << 20, 0);  // no end token within the bound the device reads to
    noEnd[0] = 0xFFFF0200;
    const uint32_t pixelOp[] = {0xFFFE0101, 0x00000042, 0xB00F0000, 0x0000FFFF};
    EXPECT_EQ(device->CreateVertexShader(unknownOp, &vs), ErrInvalidCall);
    EXPECT_EQ(device->CreateVertexShader(beyond, &vs), ErrInvalidCall);
    EXPECT_EQ(device->CreateVertexShader(pixelOp, &vs), ErrInvalidCall);
    EXPECT_EQ(vs, nullptr);
    EXPECT_EQ(device->CreatePixelShader(noEnd.data(), &ps), ErrInvalidCall);
    EXPECT_EQ(ps, nullptr);
    // The stream is read instruction by instruction: a literal equal to the end token ends nothing.
    std::vector<uint32_t> literal =
        Tokens("vs_2_0\ndcl_position v0\ndefi i0, 65535, 0, 0, 0\nmov oPos, v0\n");
    ASSERT_EQ(device->CreateVertexShader(literal.data(), &vs), Ok);
    Own(vs);
    uint32_t size = 0;
    ASSERT_EQ(vs->GetFunction(nullptr, &size), Ok);
    EXPECT_EQ(size, literal.size() * 4);
    // A shader released after drawing takes its programs along; the next one draws its own.
    Surface* rt = FloatTarget();
    device->SetPixelShader(Ps("ps_3_0\ndcl_texcoord v0\nmov oC0, v0\n"));
    for (int i = 0; i < 3; ++i) {
        std::vector<uint32_t> t =
            Tokens("vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oT0, c" + std::to_string(i) + "\n");
        VertexShader* s = nullptr;
        ASSERT_EQ(device->CreateVertexShader(t.data(), &s), Ok);
        SetVsConst(uint32_t(i), {float(i + 1), 0, 0, 0});
        device->SetVertexShader(s);
        s->Release();  // the device still holds it
        DrawCentrePoint();
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {float(i + 1), 0, 0, 0}));
        device->SetVertexShader(nullptr);  // gone now, with its programs
    }
}

}  // namespace
}  // namespace korvo::gfx::test

namespace korvo::gfx::test {
namespace {

TEST_F(ShaderDrawTest, GlslShadersComeInWithTheirInputsAndUniformBlocks) {
    Surface* rt = FloatTarget();
    const GlslAttribute attrs[] = {{"aPosition", DeclUsagePosition, 0}, {"aColor", DeclUsageColor, 0}};
    const GlslVarying outs[] = {{DeclUsageColor, 0}, {DeclUsageTexCoord, 0}};
    GlslShaderDesc vd{};
    vd.source =
        "in vec3 aPosition;\nin vec4 aColor;\nlayout(std140) uniform KvUniforms { vec4 scale; vec4 tint; };\n"
        "void main() {\n    kvPosition = vec4(aPosition * scale.xyz, 1.0);\n    vColor0 = aColor * tint;\n"
        "    vTex0 = vec4(0.375, 0.625, 0.0, 1.0);\n}\n";
    vd.attributes = attrs;
    vd.attributeCount = 2;
    vd.varyings = outs;
    vd.varyingCount = 2;
    vd.uniformBytes = 32;
    vd.shaderModel = 3;
    VertexShader* vs = nullptr;
    ASSERT_EQ(device->CreateVertexShaderGlsl(&vd, &vs), Ok);
    Own(vs);
    const Float4 block[2] = {{1, 1, 1, 0}, {0.5f, 0.25f, 1, 1}};
    ASSERT_EQ(vs->SetUniforms(0, block, sizeof(block)), Ok);
    struct V {
        float x, y, z;
        uint32_t color;
    };
    const V pt = {0, 0, 0.5f, 0xFF808080u};
    device->SetRenderState(RsPointSize, FloatBits(4.0f));
    device->SetFVF(FvfXyz | FvfDiffuse);
    auto draw = [&] {
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        EXPECT_EQ(device->DrawPrimitiveUP(PtPointList, 1, &pt, sizeof(V)), Ok);
        return ReadFloat(rt, 4, 4);
    };
    const float g = 128.0f / 255;
    // With an assembled pixel half, then with the fixed pixel stages (diffuse passed on).
    device->SetVertexShader(vs);
    device->SetPixelShader(Ps("ps_2_0\ndcl v0\nmov oC0, v0\n"));
    EXPECT_TRUE(Near4(draw(), {g * 0.5f, g * 0.25f, g, 1}));
    device->SetPixelShader(nullptr);
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    device->SetTextureStageState(0, TssColorArg1, TaDiffuse);
    device->SetTextureStageState(0, TssAlphaOp, TopSelectArg1);
    device->SetTextureStageState(0, TssAlphaArg1, TaDiffuse);
    EXPECT_TRUE(Near4(draw(), {g * 0.5f, g * 0.25f, g, 1}));
    // A changed block is sent before the next draw.
    const Float4 tint{1, 1, 0, 0.5f};
    ASSERT_EQ(vs->SetUniforms(16, &tint, 16), Ok);
    EXPECT_TRUE(Near4(draw(), {g, g, 0, 0.5f}));
    // A GLSL pixel half with its own block and a sampler, behind an assembled vertex half; shader
    // model 3 leaves the colour unclamped.
    std::vector<uint32_t> px(16);
    for (int i = 0; i < 16; ++i) px[size_t(i)] = 0xFF000000u | uint32_t(i * 16) << 16;
    device->SetTexture(2, Own(MakeTexture(4, 4, px)));
    const GlslVarying ins[] = {{DeclUsageTexCoord, 0}};
    GlslShaderDesc pd{};
    pd.source =
        "layout(std140) uniform KvUniforms { vec4 gain; };\nuniform sampler2D uTex2;\n"
        "void main() { kvColor = texture(uTex2, vTex0.xy) * gain; }\n";
    pd.varyings = ins;
    pd.varyingCount = 1;
    pd.uniformBytes = 16;
    pd.shaderModel = 3;
    PixelShader* ps = nullptr;
    ASSERT_EQ(device->CreatePixelShaderGlsl(&pd, &ps), Ok);
    Own(ps);
    const Float4 gain{4, 1, 1, 2};
    ASSERT_EQ(ps->SetUniforms(0, &gain, 16), Ok);
    device->SetVertexShader(Vs("vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oT0, c0\n"));
    SetVsConst(0, {0.375f, 0.625f, 0, 1});  // texel (1, 2): red 9 * 16
    device->SetPixelShader(ps);
    EXPECT_TRUE(Near4(draw(), {4 * 144.0f / 255, 0, 0, 2}));
    // ... and with the GLSL vertex half: the pair shares the varying names.
    device->SetVertexShader(vs);
    EXPECT_TRUE(Near4(draw(), {4 * 144.0f / 255, 0, 0, 2}));
    // Refusals: GLSL that does not compile, names the device keeps, blocks written past their end.
    GlslShaderDesc bad = vd;
    bad.source = "void main() { kvPosition = undefinedThing; }\n";
    VertexShader* none = nullptr;
    EXPECT_EQ(device->CreateVertexShaderGlsl(&bad, &none), ErrInvalidCall);
    const GlslAttribute reserved[] = {{"gl_Thing", DeclUsagePosition, 0}};
    bad = vd;
    bad.attributes = reserved;
    bad.attributeCount = 1;
    EXPECT_EQ(device->CreateVertexShaderGlsl(&bad, &none), ErrInvalidCall);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(vs->SetUniforms(24, &tint, 16), ErrInvalidCall);
    uint32_t size = 0;
    EXPECT_EQ(vs->GetFunction(nullptr, &size), ErrInvalidCall);
    VertexShader* assembled = Vs("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
    EXPECT_EQ(assembled->SetUniforms(0, &tint, 16), ErrInvalidCall);
}

TEST_F(ShaderDrawTest, Vs30ReadsVertexTextures) {
    EXPECT_EQ(factory->CheckDeviceFormat(0, DevTypeHal, FmtX8R8G8B8, UsageQueryVertexTexture, RtypeTexture,
                                         FmtA8R8G8B8),
              Ok);
    Surface* rt = FloatTarget();
    std::vector<uint32_t> px = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    device->SetTexture(VertexTextureSampler0 + 1, Own(MakeTexture(2, 2, px)));
    device->SetVertexShader(
        Vs("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord o1\ndcl_2d s1\n"
           "mov o0, v0\ntexldl o1, c0, s1\n"));
    device->SetPixelShader(Ps("ps_3_0\ndcl_texcoord v0\nmov oC0, v0\n"));
    SetVsConst(0, {0.75f, 0.25f, 0, 0});
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {0x40 / 255.0f, 0x50 / 255.0f, 0x60 / 255.0f, 1}, 1e-3f));
    SetVsConst(0, {0.25f, 0.75f, 0, 0});
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {0x70 / 255.0f, 0x80 / 255.0f, 0x90 / 255.0f, 1}, 1e-3f));
}

}  // namespace
}  // namespace korvo::gfx::test

namespace korvo::gfx::test {
namespace {

TEST_F(ShaderDrawTest, HandCheckedVertexStreamDrawsAndColoursSaturateBelowShaderModel3) {
    Surface* rt = FloatTarget();
    device->SetPixelShader(Ps("ps_3_0\ndcl_texcoord v0\ndcl_color v1\nadd oC0, v0, v1\n"));
    // vs_2_0: r0 = c4 + c[aL + 10] for aL = 0, 1, 2; written to oT0.
    const std::vector<uint32_t> stream = {
        0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000, 0x05000030, 0xF00F0000, 3,          0,
        1,          0,          0x02000001, 0x800F0000, 0xA0E40004, 0x0200001B, 0xF0E40800, 0xF0E40000,
        0x04000002, 0x800F0000, 0x80E40000, 0xA0E4200A, 0xF0E40800, 0x0000001D, 0x02000001, 0xC00F0000,
        0x90E40000, 0x02000001, 0xE00F0000, 0x80E40000, 0x0000FFFF};
    EXPECT_EQ(
        Tokens(
            "vs_2_0\ndcl_position v0\ndefi i0, 3, 0, 1, 0\nmov r0, c4\nloop aL, i0\nadd r0, r0, c[aL + 10]\n"
            "endloop\nmov oPos, v0\nmov oT0, r0\n"),
        stream);
    device->SetVertexShader(VsTokens(stream));
    SetVsConst(4, {1, 2, 3, 4});
    SetVsConst(10, {10, 0, 0, 0});
    SetVsConst(11, {0, 100, 0, 0});
    SetVsConst(12, {0, 0, 1000, 0});
    SetVsConst(13, {0, 0, 0, 10000});  // one past the loop: not read
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {12, 103, 1004, 5}));  // plus the unwritten colour (1, 1, 1, 1)
    // Colour outputs: saturated from vs_1_1 to vs_2_x, not from vs_3_0.
    SetVsConst(1, {2, -1, 0.5f, 1});
    device->SetVertexShader(Vs("vs_2_x\ndcl_position v0\nmov oPos, v0\nmov oD0, c1\n"));
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {1, 0, 0.5f, 2}));  // texture coordinate default (0, 0, 0, 1)
    device->SetVertexShader(
        Vs("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_color o3\nmov o0, v0\nmov o3, c1\n"));
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {2, -1, 0.5f, 2}));
}

}  // namespace
}  // namespace korvo::gfx::test

namespace korvo::gfx::test {
namespace {

// NaN or huge texture coordinates a shader computes are looked up as 0 and within range: the
// rasteriser reads stray memory (and may fault) otherwise.
TEST_F(ShaderDrawTest, CoordinatesAShaderMakesNaNOrHugeAreSafe) {
    Texture* tex = Checker8x8();
    device->SetTexture(0, tex);
    const uint32_t texel0 = 0xFF00FF00u;
    // ps_2_0: 0 times the infinity of rcp(0) is NaN.
    device->SetVertexShader(Vs("vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oT0, c0\n"));
    device->SetPixelShader(
        Ps("ps_2_0\ndcl t0\ndcl_2d s0\ndef c0, 0, 0, 0, 0\nrcp r0.x, c0.x\nmul r1, r0.x, c0\n"
           "texld r2, r1, s0\nmov oC0, r2\n"));
    DrawClipQuad();
    EXPECT_EQ(Pixel(32, 32), texel0);
    // ps_1_1 projected by a zero coordinate.
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffCount3 | TtffProjected);
    SetVsConst(0, {0, 0, 0, 0});
    device->SetPixelShader(Ps("ps_1_1\ntex t0\nmov r0, t0\n"));
    DrawClipQuad();
    EXPECT_EQ(Pixel(32, 32), texel0);
    // A shader vertex half handing NaN and infinite coordinates to the fixed pixel stages.
    device->SetTextureStageState(0, TssTextureTransformFlags, TtffDisable);
    device->SetPixelShader(nullptr);
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    device->SetVertexShader(
        Vs("vs_2_0\ndcl_position v0\ndef c1, 0, 0, 0, 0\nmov oPos, v0\nrcp r0, c1.x\n"
           "mul oT0.x, r0.x, c1.x\nmov oT0.y, r0.x\n"));
    DrawClipQuad();
    Pixel(32, 32);  // whatever it reads, it reads it from the texture
}

}  // namespace
}  // namespace korvo::gfx::test

namespace korvo::gfx::test {
namespace {

// A pixel shader reading varyings the fixed vertex half does not make gets their defaults, with
// flat shading's qualifiers matching on both sides.
TEST_F(ShaderDrawTest, VaryingsTheFixedVertexHalfLacksGetDefaults) {
    Surface* rt = FloatTarget();
    device->SetRenderState(RsShadeMode, ShadeFlat);
    device->SetPixelShader(
        Ps("ps_3_0\ndcl_color2 v0\ndcl_texcoord6 v1\ndcl_color0 v2\nadd r0, v0, v1\nadd oC0, r0, v2\n"));
    DrawClipQuad();
    // White diffuse, the unwritten colour (1, 1, 1, 1) and the texture coordinate's (0, 0, 0, 1).
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {2, 2, 2, 3}));
}

}  // namespace
}  // namespace korvo::gfx::test
