// Programmable-shader rules as documented, drawn into a float target and read back: what a
// vertex shader leaves unwritten, points of size 0, pow and nrm at zero, ps_3_0 inputs fed from
// pre-transformed declarations, texkill of ps_3_0 inputs, and the signed texture formats bump
// mapping reads.
#include <cmath>
#include <limits>

#include "shader_fixture.h"

namespace korvo::gfx::test {
namespace {

class ShaderRulesTest : public ShaderTest {
  protected:
    // What the pixel shader `head` (version and declarations) reads from input `reg` when `draw`
    // draws, shown on the back buffer: x, y and z as red, green and blue, then w as red in a
    // second draw. Each component comes back at 8 bits, within 0..1.
    template <class Draw>
    Float4 ShownOnBackBuffer(const std::string& head, const std::string& reg, Draw draw) {
        device->SetRenderState(RsZEnable, ZbFalse);
        device->SetRenderState(RsCullMode, CullNone);
        Float4 v{};
        device->SetPixelShader(Ps(head + "mov oC0, " + reg + "\n"));
        device->Clear(0, nullptr, ClearTarget, 0xFF406080, 1.0f, 0);
        draw();
        const uint32_t rgb = Pixel(32, 32);
        device->SetPixelShader(Ps(head + "mov oC0, " + reg + ".w\n"));
        device->Clear(0, nullptr, ClearTarget, 0xFF406080, 1.0f, 0);
        draw();
        const uint32_t w = Pixel(32, 32);
        for (int i = 0; i < 3; ++i) v[size_t(i)] = float((rgb >> (16 - 8 * i)) & 255) / 255;
        v[3] = float((w >> 16) & 255) / 255;
        return v;
    }
};

// ============================================================================================
// Unwritten vertex shader outputs
// ============================================================================================

// The diffuse colour output (oD0) a vertex shader does not write reads (1, 1, 1, 1), and so do
// the channels of one it writes only in part; the specular one (oD1) reads 0 where unwritten. An
// unwritten fog factor fogs fully.
TEST_F(ShaderRulesTest, UnwrittenVertexOutputs) {
    Surface* rt = FloatTarget();
    SetVsConst(0, {0.25f, 0.5f, 0.125f, 0.75f});
    // ps_2_0 saturates its colour: the two colours are multiplied to stay within 0..1.
    PixelShader* both = Ps("ps_2_0\ndcl v0\ndcl v1\nmul oC0, v0, v1\n");
    PixelShader* first = Ps("ps_2_0\ndcl v0\nmov oC0, v0\n");
    PixelShader* second = Ps("ps_2_0\ndcl v1\nmov oC0, v1\n");
    struct Case {
        const char* what;
        const char* vs;
        PixelShader* ps;
        Float4 want;
    };
    const Case cases[] = {
        {"vs_1_1, no colour written", "vs_1_1\ndcl_position v0\nmov oPos, v0\n", first, {1, 1, 1, 1}},
        {"vs_1_1, no colour written, both read",
         "vs_1_1\ndcl_position v0\nmov oPos, v0\n",
         both,
         {0, 0, 0, 0}},
        {"vs_1_1, oD1 unwritten",
         "vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\n",
         second,
         {0, 0, 0, 0}},
        {"vs_1_1, oD0.xy written",
         "vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0.xy, c0\n",
         first,
         {0.25f, 0.5f, 1, 1}},
        {"vs_2_0, oD1.w written",
         "vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oD1.w, c0\n",
         second,
         {0, 0, 0, 0.75f}},
        {"vs_2_0, oD1.w written, both read",
         "vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oD1.w, c0\n",
         both,
         {0, 0, 0, 0.75f}},
        {"vs_2_0, both written",
         "vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\nmov oD1, c0\n",
         both,
         {0.0625f, 0.25f, 0.015625f, 0.5625f}},
    };
    for (const Case& c : cases) {
        device->SetVertexShader(Vs(c.vs));
        device->SetPixelShader(c.ps);
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        DrawCentrePoint();
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), c.want)) << c.what;
    }
    // vs_3_0: a colour output written in part reads 0 in the rest; one with no output, (0, 0, 0, 1)
    // (see Vs30ColoursAPixelShaderReads).
    device->SetPixelShader(Ps("ps_3_0\ndcl_color0 v0\ndcl_color1 v1\nadd oC0, v0, v1\n"));
    device->SetVertexShader(
        Vs("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_color0 o1\nmov o0, v0\nmov o1.xz, c0\n"));
    DrawCentrePoint();
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {0.25f, 0, 0.125f, 1}));
    // The fixed pixel stages with specular on add oD1: nothing where it is unwritten, and what the
    // shader writes otherwise, whatever the fixed lighting and its (black) material say.
    device->SetPixelShader(nullptr);
    device->SetRenderState(RsSpecularEnable, 1);
    VertexShader* diffuseOnly = Vs("vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\n");
    VertexShader* twoColours = Vs("vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c0\nmov oD1, c0\n");
    for (uint32_t lighting : {1u, 0u}) {
        device->SetRenderState(RsLighting, lighting);
        device->SetVertexShader(diffuseOnly);
        DrawCentrePoint();
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {0.25f, 0.5f, 0.125f, 0.75f}, 1e-3f))
            << "lighting " << lighting;
        device->SetVertexShader(twoColours);
        DrawCentrePoint();
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), {0.5f, 1, 0.25f, 0.75f}, 1e-3f)) << "lighting " << lighting;
    }
    device->SetRenderState(RsLighting, 1);
    device->SetRenderState(RsSpecularEnable, 0);
    // Vertex fog with a shader: the factor is oFog; left unwritten, everything is fog.
    device->SetRenderTarget(0, nullptr);
    Surface* back = nullptr;
    device->GetBackBuffer(0, 0, BackBufferMono, &back);
    device->SetRenderTarget(0, back);
    back->Release();
    device->SetRenderState(RsZEnable, ZbFalse);
    device->SetPixelShader(nullptr);
    device->SetRenderState(RsFogEnable, 1);
    device->SetRenderState(RsFogColor, 0xFF0000FF);
    struct Fog {
        const char* what;
        const char* vs;
        uint32_t want;
    };
    const Fog fogs[] = {
        {"oFog unwritten", "vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c1\n", 0xFF0000FFu},
        {"oFog of 1", "vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oD0, c1\nmov oFog, c1.x\n", 0xFFFF0000u},
        {"vs_2_0, oFog unwritten", "vs_2_0\ndcl_position v0\nmov oPos, v0\nmov oD0, c1\n", 0xFF0000FFu},
    };
    SetVsConst(1, {1, 0, 0, 1});
    for (const Fog& f : fogs) {
        device->SetVertexShader(Vs(f.vs));
        device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
        DrawClipQuad();
        EXPECT_EQ(Pixel(32, 32), f.want) << f.what;
    }
    device->SetRenderState(RsFogEnable, 0);
}

// A vs_3_0 output is a register that starts at 0: the channels a shader leaves unwritten of a
// colour output read 0, alpha too. A colour the pixel shader reads that no output carries reads
// (0, 0, 0, 1), opaque black.
TEST_F(ShaderRulesTest, Vs30ColoursAPixelShaderReads) {
    SetVsConst(0, {0.5f, 0.25f, 0.75f, 0.375f});
    struct Case {
        const char* what;
        const char* vs;  // after its position declarations and write
        const char* ps;  // the pixel shader's declaration of v1
        Float4 want;
    };
    const Case cases[] = {
        {"COLOR1 never written", "", "dcl_color1 v1\n", {0, 0, 0, 1}},
        {"COLOR1 declared, only x written",
         "dcl_color1 o2\nmov o2.x, c0.x\n",
         "dcl_color1 v1\n",
         {0.5f, 0, 0, 0}},
        {"COLOR1 declared, x and w written",
         "dcl_color1 o2\nmov o2.xw, c0\n",
         "dcl_color1 v1\n",
         {0.5f, 0, 0, 0.375f}},
        {"COLOR0 never written", "dcl_color1 o2\nmov o2, c0\n", "dcl_color0 v1\n", {0, 0, 0, 1}},
        {"COLOR0 declared, y written",
         "dcl_color0 o1\nmov o1.y, c0.y\n",
         "dcl_color0 v1\n",
         {0, 0.25f, 0, 0}},
        {"COLOR1 written whole",
         "dcl_color1 o2\nmov o2, c0\n",
         "dcl_color1 v1\n",
         {0.5f, 0.25f, 0.75f, 0.375f}},
    };
    for (const Case& c : cases) {
        device->SetVertexShader(
            Vs(std::string("vs_3_0\ndcl_position v0\ndcl_position o0\n") + c.vs + "mov o0, v0\n"));
        const Float4 got = ShownOnBackBuffer(std::string("ps_3_0\n") + c.ps, "v1", [&] { DrawClipQuad(); });
        EXPECT_TRUE(Near4(got, c.want, 2.5f / 255)) << c.what;
    }
}

// ============================================================================================
// Points of size 0
// ============================================================================================

// A point whose size is 0 is not drawn, whether the size is the render state's or one the vertex
// shader writes (oPts, a PSIZE output, a GLSL shader's); other primitives are drawn.
TEST_F(ShaderRulesTest, PointsOfSizeZeroAreNotDrawnThroughShaders) {
    // The fixed pixel stages draw the unwritten diffuse colour: white.
    Surface* rt = FloatTarget();
    SetVsConst(0, {0, 0, 0, 0});
    SetVsConst(1, {4, 0, 0, 0});
    const GlslShaderDesc glsl =
        PositionGlsl("in vec3 aPosition;\nvoid main() { kvPosition = vec4(aPosition, 1.0); }\n");
    VertexShader* fromGlsl = nullptr;
    ASSERT_EQ(device->CreateVertexShaderGlsl(&glsl, &fromGlsl), Ok);
    Own(fromGlsl);
    VertexShader* plain11 = Vs("vs_1_1\ndcl_position v0\nmov oPos, v0\n");
    VertexShader* plain30 = Vs("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n");
    struct Case {
        const char* what;
        VertexShader* vs;
        float stateSize;
        bool drawn;
    };
    const Case cases[] = {
        {"vs_1_1, state size 4", plain11, 4, true},
        {"vs_1_1, state size 0", plain11, 0, false},
        {"vs_1_1 writing oPts 0", Vs("vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oPts, c0.x\n"), 4, false},
        {"vs_1_1 writing oPts 4", Vs("vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oPts, c1.x\n"), 0, true},
        {"vs_3_0, state size 0", plain30, 0, false},
        {"vs_3_0, state size 4", plain30, 4, true},
        {"vs_3_0 writing a PSIZE of 0",
         Vs("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_psize o1.x\nmov o0, v0\nmov o1.x, c0.x\n"), 4,
         false},
        {"GLSL, state size 0", fromGlsl, 0, false},
        {"GLSL, state size 4", fromGlsl, 4, true},
    };
    const float p[3] = {0, 0, 0.5f};
    device->SetFVF(FvfXyz);
    for (const Case& c : cases) {
        device->SetVertexShader(c.vs);
        device->SetRenderState(RsPointSize, FloatBits(c.stateSize));
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        EXPECT_EQ(device->DrawPrimitiveUP(PtPointList, 1, p, 12), Ok) << c.what;
        EXPECT_EQ(ReadFloat(rt, 4, 4)[0], c.drawn ? 1.0f : 0.0f) << c.what;
    }
    // Triangles have no size.
    device->SetVertexShader(plain11);
    device->SetRenderState(RsPointSize, FloatBits(0.0f));
    device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
    DrawClipQuad();
    EXPECT_EQ(ReadFloat(rt, 4, 4)[0], 1.0f);
    device->SetRenderState(RsPointSize, FloatBits(1.0f));
}

// ============================================================================================
// pow and nrm
// ============================================================================================

// pow is |x| to the y with 0 to the 0 one; nrm scales a vector by its reciprocal length and
// leaves a zero vector zero: finite results where GLSL's own functions are undefined.
TEST_F(ShaderRulesTest, PowAndNrmAtZero) {
    Surface* rt = FloatTarget();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        const char* body;  // of a ps_2_0 writing oC0 from c0 and c1
        Float4 c0;
        Float4 want;
    };
    const Case cases[] = {
        {"pow(0, 0)", "pow r0, c0.x, c0.y\nmov oC0, r0\n", {0, 0, 0, 0}, {1, 1, 1, 1}},
        {"pow(0, 2)", "pow r0, c0.x, c0.y\nmov oC0, r0\n", {0, 2, 0, 0}, {0, 0, 0, 0}},
        {"pow(2, 0)", "pow r0, c0.x, c0.y\nmov oC0, r0\n", {2, 0, 0, 0}, {1, 1, 1, 1}},
        {"pow(-2, 3) of |x|", "pow r0, c0.x, c0.y\nmov oC0, r0\n", {-2, 3, 0, 0}, {8, 8, 8, 8}},
        {"pow(0, -1)", "pow r0, c0.x, c0.y\nmov oC0, r0\n", {0, -1, 0, 0}, {inf, inf, inf, inf}},
        {"nrm of zero", "nrm r0, c0\nmov oC0, r0\n", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"nrm of zero with a w", "nrm r0, c0\nmov oC0, r0\n", {0, 0, 0, 5}, {0, 0, 0, 0}},
        {"nrm scales all four", "nrm r0, c0\nmov oC0, r0\n", {3, 0, 4, 1}, {0.6f, 0, 0.8f, 0.2f}},
    };
    for (const Case& c : cases) {
        device->SetPixelShader(Ps(std::string("ps_3_0\n") + c.body));
        SetPsConst(0, c.c0);
        DrawClipQuad();
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), c.want)) << c.what << " (pixel)";
        // The same in a vertex shader, carried out by a texture coordinate (an infinity would not
        // survive interpolation).
        if (std::isinf(c.want[0])) continue;
        std::string vs =
            std::string("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord o1\nmov o0, v0\n") + c.body;
        vs.replace(vs.find("oC0"), 3, "o1");
        device->SetVertexShader(Vs(vs));
        SetVsConst(0, c.c0);
        device->SetPixelShader(Ps("ps_3_0\ndcl_texcoord v0\nmov oC0, v0\n"));
        DrawClipQuad();
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), c.want)) << c.what << " (vertex)";
        device->SetVertexShader(nullptr);
    }
}

// ============================================================================================
// ps_3_0 inputs
// ============================================================================================

// A ps_3_0 shader over pre-transformed vertices reads each element of the declaration by its
// usage, as given (missing components 0, 0, 0, 1).
TEST_F(ShaderRulesTest, Ps30InputsFromAPretransformedDeclaration) {
    Surface* rt = FloatTarget();
    struct Vertex {
        float pos[4], weight[4], normal[3], tangent[4], binormal[4], fog, depth, tex[4];
        uint8_t indices[4];
        float position1[4];
    };
    const VertexElement elements[] = {{0, 0, DeclFloat4, 0, DeclUsagePositionT, 0},
                                      {0, 16, DeclFloat4, 0, DeclUsageBlendWeight, 0},
                                      {0, 32, DeclFloat3, 0, DeclUsageNormal, 0},
                                      {0, 44, DeclFloat4, 0, DeclUsageTangent, 0},
                                      {0, 60, DeclFloat4, 0, DeclUsageBinormal, 0},
                                      {0, 76, DeclFloat1, 0, DeclUsageFog, 0},
                                      {0, 80, DeclFloat1, 0, DeclUsageDepth, 0},
                                      {0, 84, DeclFloat4, 0, DeclUsageTexCoord, 0},
                                      {0, 100, DeclUByte4, 0, DeclUsageBlendIndices, 0},
                                      {0, 104, DeclFloat4, 0, DeclUsagePosition, 1},
                                      DeclEnd};
    static_assert(sizeof(Vertex) == 120);
    VertexDeclaration* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), Ok);
    Own(decl);
    Vertex quad[4] = {};
    const float corners[4][2] = {{-0.5f, -0.5f}, {7.5f, -0.5f}, {-0.5f, 7.5f}, {7.5f, 7.5f}};
    for (int i = 0; i < 4; ++i) {
        Vertex& v = quad[i];
        v = Vertex{{corners[i][0], corners[i][1], 0.5f, 1},
                   {0.1f, 0.2f, 0.3f, 0.4f},
                   {0.5f, 0.6f, 0.7f},
                   {1, 2, 3, 4},
                   {5, 6, 7, 8},
                   0.25f,
                   0.75f,
                   {9, 10, 11, 12},
                   {1, 2, 3, 4},
                   {13, 14, 15, 16}};
    }
    device->SetVertexDeclaration(decl);
    struct Case {
        const char* dcl;
        Float4 want;
    };
    const Case cases[] = {
        {"dcl_blendweight v0", {0.1f, 0.2f, 0.3f, 0.4f}},
        {"dcl_normal v0", {0.5f, 0.6f, 0.7f, 1}},
        {"dcl_tangent v0", {1, 2, 3, 4}},
        {"dcl_binormal v0", {5, 6, 7, 8}},
        {"dcl_fog v0.x", {0.25f, 0, 0, 0}},
        {"dcl_depth v0", {0.75f, 0, 0, 1}},
        {"dcl_texcoord0 v0", {9, 10, 11, 12}},
        {"dcl_blendindices v0", {1, 2, 3, 4}},
        {"dcl_position1 v0", {13, 14, 15, 16}},  // position 0 is vPos's; the others are inputs
    };
    for (const Case& c : cases) {
        std::string ps =
            std::string("ps_3_0\n") + c.dcl + "\n" +
            (std::string(c.dcl).find(".x") != std::string::npos ? "mov oC0, v0.x\n" : "mov oC0, v0\n");
        device->SetPixelShader(Ps(ps));
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, quad, sizeof(Vertex)), Ok);
        Float4 want = c.want;
        if (std::string(c.dcl).find(".x") != std::string::npos)
            want = {c.want[0], c.want[0], c.want[0], c.want[0]};
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), want)) << c.dcl;
    }
    // Several at once, with the colours and coordinates the fixed half makes beside them.
    device->SetPixelShader(
        Ps("ps_3_0\ndcl_tangent v0\ndcl_binormal v1\ndcl_texcoord0 v2\ndcl_normal v3\ndcl_depth v4\n"
           "add r0, v0, v1\nadd r0, r0, v2\nadd r0, r0, v3\nadd oC0, r0, v4\n"));
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, quad, sizeof(Vertex)), Ok);
    EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4),
                      {1 + 5 + 9 + 0.5f + 0.75f, 2 + 6 + 10 + 0.6f, 3 + 7 + 11 + 0.7f, 4 + 8 + 12 + 1 + 1}));
    // A ps_3_0 input cannot be a position (vPos gives the pixel's).
    shader::AssembleResult r = shader::Assemble("ps_3_0\ndcl_position v0\nmov oC0, v0\n");
    EXPECT_FALSE(r.ok);
    std::vector<uint32_t> tokens = {shader::VersionToken(true, 3, 0),
                                    0x0200001F,
                                    0x80000000,
                                    0x900F0000,
                                    0x02000001,
                                    0x800F0800,
                                    0x90E40000,
                                    shader::EndToken};
    PixelShader* refused = nullptr;
    EXPECT_EQ(device->CreatePixelShader(tokens.data(), &refused), ErrInvalidCall);
    tokens[2] = 0x80000005;  // dcl_texcoord0 instead
    ASSERT_EQ(device->CreatePixelShader(tokens.data(), &refused), Ok);
    refused->Release();
}

// FOG reaches a ps_3_0 shader whole: four components of a pre-transformed declaration's element
// or of a vs_3_0 output. An element of one component has the others as any element does (0, 0, 1);
// a vs_3_0 fog output of one component is the first, the others 0.
TEST_F(ShaderRulesTest, Ps30ReadsFogWhole) {
    Surface* rt = FloatTarget();
    struct Vertex {
        float pos[4];
        float fog[4];
    };
    const float corners[4][2] = {{-0.5f, -0.5f}, {7.5f, -0.5f}, {-0.5f, 7.5f}, {7.5f, 7.5f}};
    const struct {
        const char* what;
        uint8_t type;  // of the FOG element
        Float4 want;
    } elements[] = {
        {"a FLOAT4 element", DeclFloat4, {0.4f, 0.3f, 0.2f, 0.1f}},
        {"a FLOAT1 element", DeclFloat1, {0.4f, 0, 0, 1}},
    };
    device->SetPixelShader(Ps("ps_3_0\ndcl_fog v0\nmov oC0, v0\n"));
    for (const auto& e : elements) {
        const VertexElement decl[] = {
            {0, 0, DeclFloat4, 0, DeclUsagePositionT, 0}, {0, 16, e.type, 0, DeclUsageFog, 0}, DeclEnd};
        VertexDeclaration* d = nullptr;
        ASSERT_EQ(device->CreateVertexDeclaration(decl, &d), Ok);
        Own(d);
        Vertex quad[4];
        for (int i = 0; i < 4; ++i)
            quad[i] = Vertex{{corners[i][0], corners[i][1], 0.5f, 1}, {0.4f, 0.3f, 0.2f, 0.1f}};
        device->SetVertexDeclaration(d);
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, quad, sizeof(Vertex)), Ok);
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), e.want)) << e.what;
    }
    SetVsConst(0, {0.4f, 0.3f, 0.2f, 0.1f});
    const struct {
        const char* vs;
        Float4 want;
    } outputs[] = {
        {"vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_fog o1\nmov o0, v0\nmov o1, c0\n",
         {0.4f, 0.3f, 0.2f, 0.1f}},
        {"vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_fog o1.x\nmov o0, v0\nmov o1.x, c0.y\n",
         {0.3f, 0, 0, 0}},
    };
    for (const auto& o : outputs) {
        device->SetVertexShader(Vs(o.vs));
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        DrawClipQuad();
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), o.want)) << o.vs;
    }
    device->SetVertexShader(nullptr);
}

// Pre-transformed vertices without the coordinate set a pixel shader reads give it 0 in every
// component, w included. A set they hold keeps its missing components (0, 0, 1); transformed
// vertices without the set read (0, 0, 0, 1).
TEST_F(ShaderRulesTest, CoordinatesAPretransformedLayoutLacksReadZero) {
    struct Rhw {
        float x, y, z, rhw;
        uint32_t color;
        float u, v;
    };
    auto pretransformed = [&](uint32_t fvf) {
        const Rhw q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0.25f, 0.5f},
                          {63.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0.25f, 0.5f},
                          {-0.5f, 63.5f, 0.5f, 1, 0xFFFFFFFF, 0.25f, 0.5f},
                          {63.5f, 63.5f, 0.5f, 1, 0xFFFFFFFF, 0.25f, 0.5f}};
        const uint32_t stride = (fvf & FvfTex1) ? 28 : 20;
        std::vector<uint8_t> bytes;
        for (const Rhw& v : q) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
            bytes.insert(bytes.end(), p, p + stride);
        }
        device->SetFVF(fvf);
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, bytes.data(), stride), Ok);
    };
    struct Case {
        const char* what;
        const char* ps;  // version and the declaration of the register read
        const char* reg;
        uint32_t fvf;            // pre-transformed, or 0 for a transformed quad without coordinates
        uint32_t texCoordIndex;  // of stage 0
        Float4 want;
    };
    const Case cases[] = {
        {"ps_2_0, no set", "ps_2_0\ndcl t0\n", "t0", FvfXyzRhw | FvfDiffuse, 0, {0, 0, 0, 0}},
        {"ps_3_0, no set", "ps_3_0\ndcl_texcoord0 v0\n", "v0", FvfXyzRhw | FvfDiffuse, 0, {0, 0, 0, 0}},
        {"ps_2_0, stage 0 reads set 1 of one",
         "ps_2_0\ndcl t0\n",
         "t0",
         FvfXyzRhw | FvfDiffuse | FvfTex1,
         1,
         {0, 0, 0, 0}},
        {"ps_3_0, set 1 of one",
         "ps_3_0\ndcl_texcoord1 v0\n",
         "v0",
         FvfXyzRhw | FvfDiffuse | FvfTex1,
         0,
         {0, 0, 0, 0}},
        {"ps_2_0, the set held",
         "ps_2_0\ndcl t0\n",
         "t0",
         FvfXyzRhw | FvfDiffuse | FvfTex1,
         0,
         {0.25f, 0.5f, 0, 1}},
        {"ps_2_0, transformed without the set", "ps_2_0\ndcl t0\n", "t0", 0, 0, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        device->SetTextureStageState(0, TssTexCoordIndex, c.texCoordIndex);
        const Float4 got = ShownOnBackBuffer(c.ps, c.reg, [&] {
            if (c.fvf) {
                pretransformed(c.fvf);
            } else {
                const float q[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
                device->SetFVF(FvfXyz);
                EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, 12), Ok);
            }
        });
        EXPECT_TRUE(Near4(got, c.want, 2.5f / 255)) << c.what;
    }
    device->SetTextureStageState(0, TssTexCoordIndex, 0);
}

// texkill in ps_3_0 tests an input register: pixels whose coordinate is negative are discarded.
TEST_F(ShaderRulesTest, TexkillOfAPs30Input) {
    Surface* rt = FloatTarget();
    device->SetPixelShader(Ps("ps_3_0\ndcl_texcoord0 v0\ndef c0, 1, 1, 1, 1\ntexkill v0\nmov oC0, c0\n"));
    for (float u : {0.5f, -0.5f}) {
        struct V {
            float x, y, z, u, v;
        };
        const V q[4] = {{-1, 1, 0.5f, u, 0}, {1, 1, 0.5f, u, 0}, {-1, -1, 0.5f, u, 0}, {1, -1, 0.5f, u, 0}};
        device->SetFVF(FvfXyz | FvfTex1);
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(V)), Ok);
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), u > 0 ? Float4{1, 1, 1, 1} : Float4{0, 0, 0, 0})) << u;
    }
}

// ============================================================================================
// Signed formats
// ============================================================================================

TEST_F(ShaderRulesTest, SignedFormatsSampleSignedAndFeedBumpMapping) {
    // Format checks: textures of the signed formats, no render targets of them, no fixed-function
    // bump mapping (the device does not claim its operations).
    const Format adapter = FmtX8R8G8B8;
    for (Format f : {FmtV8U8, FmtQ8W8V8U8, FmtV16U16}) {
        EXPECT_EQ(factory->CheckDeviceFormat(0, DevTypeHal, adapter, 0, RtypeTexture, f), Ok) << f;
        EXPECT_EQ(factory->CheckDeviceFormat(0, DevTypeHal, adapter, 0, RtypeCubeTexture, f), Ok) << f;
        EXPECT_EQ(factory->CheckDeviceFormat(0, DevTypeHal, adapter, UsageRenderTarget, RtypeTexture, f),
                  ErrNotAvailable)
            << f;
        EXPECT_EQ(
            factory->CheckDeviceFormat(0, DevTypeHal, adapter, UsageQueryLegacyBumpMap, RtypeTexture, f),
            ErrNotAvailable)
            << f;
    }
    Surface* rtRefused = nullptr;
    EXPECT_EQ(device->CreateRenderTarget(4, 4, FmtV8U8, 0, 0, 0, &rtRefused, nullptr), ErrInvalidCall);
    Caps caps{};
    device->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.textureOpCaps & (0x200000u | 0x400000u), 0u);

    Surface* rt = FloatTarget();
    // Each format read by texld: V8U8 and V16U16 are (u, v, 1, 1), Q8W8V8U8 (u, v, w, q), signed
    // bytes over 127 and shorts over 32767.
    struct Sample {
        Format format;
        uint32_t texel;
        Float4 want;
    };
    const Sample samples[] = {
        {FmtV8U8, 0xC040u, {64 / 127.0f, -64 / 127.0f, 1, 1}},
        {FmtV8U8, 0x817Fu, {1, -1, 1, 1}},
        {FmtQ8W8V8U8, 0x4000817Fu, {1, -1, 0, 64 / 127.0f}},
        {FmtV16U16, 0x80014000u, {16384 / 32767.0f, -1, 1, 1}},
    };
    device->SetPixelShader(Ps("ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n"));
    for (const Sample& s : samples) {
        Texture* t = nullptr;
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, s.format, PoolManaged, &t, nullptr), Ok);
        Own(t);
        LockedRect l{};
        ASSERT_EQ(t->LockRect(0, &l, nullptr, 0), Ok);
        std::memcpy(l.bits, &s.texel, s.format == FmtV8U8 ? 2 : 4);
        t->UnlockRect(0);
        device->SetTexture(0, t);
        DrawClipQuad();
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), s.want, 1e-3f)) << std::hex << s.format << " " << s.texel;
    }
    // texbem shifts the next stage's lookup by the bump map's (du, dv) through the stage's matrix:
    // a 2 x 1 texture red | green read at u 0.25 is moved to 0.75 by du = +0.5 (and back by -0.5).
    Texture* target = Own(MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00}));
    device->SetTexture(1, target);
    device->SetTextureStageState(0, TssBumpEnvMat00, FloatBits(1));
    device->SetTextureStageState(0, TssBumpEnvMat11, FloatBits(1));
    device->SetTextureStageState(1, TssBumpEnvMat00, FloatBits(1));
    device->SetTextureStageState(1, TssBumpEnvMat11, FloatBits(1));
    struct Bump {
        const char* what;
        const char* ps;
        int8_t du;
        float u;  // of the coordinates
        Float4 want;
    };
    const Float4 red{1, 0, 0, 1}, green{0, 1, 0, 1};
    const Bump bumps[] = {
        {"texbem forward", "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1\n", 64, 0.25f, green},
        {"texbem back", "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1\n", -64, 0.75f, red},
        {"texbem unmoved", "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1\n", 0, 0.25f, red},
        {"bem forward",
         "ps_1_4\ntexld r0, t0\ntexcrd r1.rgb, t1\nbem r1.rg, r1, r0\nphase\ntexld r1, r1\nmov r0, r1\n", 64,
         0.25f, green},
    };
    for (const Bump& b : bumps) {
        Texture* bump = nullptr;
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, FmtV8U8, PoolManaged, &bump, nullptr), Ok);
        Own(bump);
        LockedRect l{};
        ASSERT_EQ(bump->LockRect(0, &l, nullptr, 0), Ok);
        static_cast<int8_t*>(l.bits)[0] = b.du;
        static_cast<int8_t*>(l.bits)[1] = 0;
        bump->UnlockRect(0);
        device->SetTexture(0, bump);
        device->SetPixelShader(Ps(b.ps));
        struct V {
            float x, y, z, u0, v0, u1, v1;
        };
        const V q[4] = {{-1, 1, 0.5f, 0.5f, 0.5f, b.u, 0.5f},
                        {1, 1, 0.5f, 0.5f, 0.5f, b.u, 0.5f},
                        {-1, -1, 0.5f, 0.5f, 0.5f, b.u, 0.5f},
                        {1, -1, 0.5f, 0.5f, 0.5f, b.u, 0.5f}};
        device->SetFVF(FvfXyz | FvfTex2);
        ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(V)), Ok);
        // 64 / 127 is a little over a half: the lookup lands past the texel edge either way.
        EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), b.want, 1e-3f)) << b.what;
    }
}

}  // namespace
}  // namespace korvo::gfx::test
