// What the HLSL compiler of Direct3D 9 took that glslang does not, or took otherwise, each in small
// effects of our own that are created and drawn (pixels checked): const globals set by the program,
// expressions nested as deep as the parser lets them (and the error line past that), names that
// later shader models made keywords, the compiler's keywords in another case, _centroid semantics,
// an element of an array parameter as a state value, arrays of inputs and outputs with a semantic,
// flat lists of components for arrays of vectors and matrices, arrays sized by their initial value,
// the cast of an array to an array of structs, sampler states without `= sampler_state`, and a
// function without a return that no pass compiles.
#include <functional>

#include "effect_fixture.h"

namespace korvo::effect::test {
namespace {

const std::string Head = TexturedHead;
const std::string Passes =
    "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n";

struct DrawCase {
    const char* name;
    std::string body;  // after Head
    uint32_t left, right;
    std::function<void(Effect*)> setUp;
};

class PeriodCompilerTest : public EffectTest {
  protected:
    // Makes Head + each case's body, runs its set-up and draws the screen quad through technique T:
    // the pixels at the left and the right (texture coordinate x about 0.26 and 0.76).
    void DrawCases(const std::vector<DrawCase>& cases) {
        for (const DrawCase& c : cases) {
            SCOPED_TRACE(c.name);
            Effect* e = Load(Head + c.body);
            if (!e) continue;
            if (c.setUp) c.setUp(e);
            DrawTechnique(e, "T");
            EXPECT_TRUE(Near(Pixel(16, 32), c.left)) << std::hex << Pixel(16, 32) << " for " << c.left;
            EXPECT_TRUE(Near(Pixel(48, 32), c.right)) << std::hex << Pixel(48, 32) << " for " << c.right;
        }
    }
    void SetVector(Effect* e, const char* name, std::vector<float> v) {
        v.resize(4, 0);
        ASSERT_EQ(e->SetVector(Param(e, name), v.data()), Ok) << name;
    }
    // The parameter's first `n` floats, as the effect holds them.
    std::vector<float> Floats(Effect* e, const char* name, uint32_t n) {
        std::vector<float> v(n);
        EXPECT_EQ(e->GetFloatArray(Param(e, name), v.data(), n), Ok) << name;
        return v;
    }
    // A red and a green texel, left and right.
    void RedGreen(Effect* e, const char* name) {
        ASSERT_EQ(e->SetTexture(Param(e, name), MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00})), Ok) << name;
    }
};

// ---- const globals ----

TEST_F(PeriodCompilerTest, ConstGlobalsWithoutAValueAreUniformsTheProgramSets) {
    // A shader that only draws where the program's matrix puts the quad, and a colour it sets.
    auto shaders = [](const std::string& decl) {
        return decl +
               "\nfloat4 VSM(float4 p : POSITION) : POSITION { return mul(p, M); }\n"
               "float4 PS() : COLOR { return Tint; }\n"
               "technique T { pass P { VertexShader = compile vs_2_0 VSM(); PixelShader = compile ps_2_0 "
               "PS(); } "
               "}\n";
    };
    auto set = [this](Effect* e) {
        Matrix id = Identity();
        ASSERT_EQ(e->SetMatrix(Param(e, "M"), &id), Ok);
        SetVector(e, "Tint", {0, 1, 0, 1});
    };
    DrawCases({
        {"const", shaders("const float4x4 M;\nconst float4 Tint;"), 0x00FF00, 0x00FF00, set},
        {"uniform const", shaders("uniform const float4x4 M;\nconst uniform float4 Tint;"), 0x00FF00,
         0x00FF00, set},
        {"two declarators", shaders("const float4x4 Spare, M;\nconst float4 Tint, Other;"), 0x00FF00,
         0x00FF00, set},
        // With an initial value it draws that value until the program sets another.
        {"a literal", shaders("float4x4 M;\nconst float4 Tint = {0, 0, 1, 1};"), 0x0000FF, 0x0000FF,
         [](Effect* e) {
             Matrix id = Identity();
             e->SetMatrix(e->GetParameterByName(nullptr, "M"), &id);
         }},
    });
}

TEST_F(PeriodCompilerTest, ConstGlobalsWithAValueStartAtItAndTheProgramSetsThem) {
    const std::string ps = "float4 PS(VS_OUTPUT In) : COLOR { return ";
    auto green = [this](Effect* e) { SetVector(e, "Tint", {0, 1, 0, 1}); };
    const std::string spin =
        "const float4x4 Spin = { 0, 1, 0, 0,  1, 0, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1 };\n" + ps +
        "float4(mul(float4(1, 0, 0, 1), Spin).xy, 0, 1); }\n" + Passes;
    DrawCases({
        {"a vector", "const float4 Tint = {0, 0, 1, 1};\n" + ps + "Tint; }\n" + Passes, 0x00FF00, 0x00FF00,
         green},
        {"uniform const, two declarators",
         "const uniform float4 Other = {1, 1, 1, 1}, Tint = {0, 0, 1, 1};\n" + ps + "Tint * Other; }\n" +
             Passes,
         0x00FF00, 0x00FF00, green},
        {"a matrix as written", spin, 0x00FF00, 0x00FF00, nullptr},
        {"a matrix as the program sets it", spin, 0xFF0000, 0xFF0000,
         [](Effect* e) {
             Matrix id = Identity();
             ASSERT_EQ(e->SetMatrix(e->GetParameterByName(nullptr, "Spin"), &id), Ok);
         }},
    });
    // A state value reads the parameter as the program sets it.
    Effect* e = Load("const int Ref = 3;\ntechnique T { pass P { StencilRef = Ref; } }\n");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(StateInPass(e, RsStencilRef), 3u);
    ASSERT_EQ(e->SetInt(Param(e, "Ref"), 7), Ok);
    EXPECT_EQ(StateInPass(e, RsStencilRef), 7u);
}

// Where the compiler's text needs a constant (array sizes of parameters, members, function
// parameters and locals, vector<>, case labels, static constants, the bounds of a loop over
// a sampler array) a const scalar is its initial value; the shader's other reads are the uniform.
TEST_F(PeriodCompilerTest, AConstScalarIsItsInitialValueWhereTheTextNeedsAConstant) {
    const std::string body = R"(
const int N = 2;
const float Half = 0.5;
float4 Colours[N] = { {1, 0, 0, 1}, {0, 1, 0, 1} };
struct Pair { float4 c[N]; };
static const int Last = N - 1;
float4 Pick(float4 c[N], int k) { return c[k]; }
texture Map;
sampler2D Taps[2] = { sampler_state { Texture = <Map>; MinFilter = Point; MagFilter = Point; },
                      sampler_state { Texture = <Map>; MinFilter = Point; MagFilter = Point; } };
float4 PS(VS_OUTPUT In) : COLOR {
    Pair p;
    float4 local[Last + 1], other[N];
    vector<float, N> two = float2(0, 0);
    float spread[N] = { 0.25, 0.75 };
    for (int k = 0; k < 2; k++) { p.c[k] = Colours[k]; local[k] = p.c[k]; other[k] = local[k]; }
    int at = N - 1;
    switch (at) { case N - 1: two.x = 1; break; default: two.y = 1; break; }
    float4 taps = 0;
    for (int j = 0; j < N; j++)
        taps += tex2D(Taps[j], In.Tex) * Half;
    return In.Tex.x < 0.5 ? float4(Pick(other, at).rg, two.x, 1) : taps * spread[1] / 0.75;
}
technique T { pass P { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
)";
    auto map = [this](Effect* e) { RedGreen(e, "Map"); };
    DrawCases({
        {"as written", body, 0x00FFFF, 0x00FF00, map},
        // The loop over the samplers keeps the bound it was unrolled with.
        {"as the program sets them", body, 0xFF0000, 0x007F00,
         [&](Effect* e) {
             map(e);
             ASSERT_EQ(e->SetInt(Param(e, "N"), 1), Ok);
             ASSERT_EQ(e->SetFloat(Param(e, "Half"), 0.25f), Ok);
         }},
    });
}

// ---- Deep expressions ----

std::string Chain(int terms, const char* term = "1", const char* op = "+") {
    std::string s = term;
    for (int k = 1; k < terms; ++k) s += std::string(op) + term;
    return s;
}

TEST_F(PeriodCompilerTest, AnExpressionNestedPastTheBoundIsAnErrorLine) {
    const std::string deep = Chain(30000);
    const struct {
        const char* name;
        std::string text;
        int line;
    } cases[] = {
        {"a global's initial value", "float4x4 M;\nfloat L = " + deep + ";\n", 2},
        {"a static global's initial value", "static float L =\n" + deep + ";\n", 2},
        {"a pass's state value", "float L;\ntechnique T { pass P {\n StencilRef = " + deep + "; } }\n", 3},
        {"an annotation", "float L < float a = " + deep + "; > = 1;\n", 1},
        {"a chain of products", "float L = " + Chain(30000, "2", "*") + ";\n", 1},
        {"a chain of swizzles", "float4 V;\nfloat L = V" + Chain(30000, ".x", "") + ";\n", 2},
        {"a chain of indices", "float V[2];\nfloat L = V" + Chain(30000, "[0]", "") + ";\n", 2},
        {"an element picked in <>",
         "float4 P[2];\ntechnique T { pass P {\n LightPosition[0] = <P[" + deep + "]>; } }\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string errors;
        EXPECT_EQ(Make(c.text, &errors), nullptr);
        EXPECT_EQ(errors.rfind("test.fx(" + std::to_string(c.line) + ",", 0), 0u) << errors.substr(0, 200);
        EXPECT_NE(errors.find("error X3000: the expression nests more than 1024 deep"), std::string::npos)
            << errors.substr(0, 200);
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
    }
    // Parentheses, braces and unary operators nest within the parser's own bound.
    for (const std::string& text :
         {"float L = " + std::string(30000, '(') + "1" + std::string(30000, ')') + ";\n",
          "float L = " + std::string(30000, '{') + "1" + std::string(30000, '}') + ";\n",
          "float L = " + Chain(30000, "-", " ") + " 1;\n"}) {
        std::string errors;
        EXPECT_EQ(Make(text, &errors), nullptr);
        EXPECT_NE(errors.find("error X3000: nesting too deep"), std::string::npos) << errors.substr(0, 200);
    }
}

TEST_F(PeriodCompilerTest, AnExpressionWithinTheBoundIsComputedAndCompiled) {
    // A thousand terms in a static global, a state value and the shader.
    const std::string sum = Chain(1000);
    Effect* e =
        Load(Head + "static const float L = " + sum +
             ";\n"
             "float4 PS(VS_OUTPUT In) : COLOR { return float4(L / 1000, (" +
             sum +
             ") / 2000.0, 0, 1); }\n"
             "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS();\n"
             " StencilRef = L; StencilMask = " +
             sum + "; } }\n");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(StateInPass(e, RsStencilRef), 1000u);
    EXPECT_EQ(StateInPass(e, RsStencilMask), 1000u);
    DrawTechnique(e, "T");
    EXPECT_TRUE(Near(Pixel(32, 32), 0xFF8000)) << std::hex << Pixel(32, 32);
}

// A state value's calls run their functions' expressions within the one that calls them: past 2048
// expressions under evaluation at once the value fails (the state takes 0), as a run that takes
// too long does, however the nesting is made.
TEST_F(PeriodCompilerTest, AnEvaluationNestsAtMost2048Expressions) {
    // F<k>(x) = F<k+1>(x) + 1 + ... + 1 (900 ones): each call 901 expressions deeper.
    std::string functions = "float F6(float x) { return x; }\n";
    for (int k = 5; k >= 0; --k)
        functions = functions + "float F" + std::to_string(k) + "(float x) { return F" +
                    std::to_string(k + 1) + "(x) + " + Chain(900) + "; }\n";
    Effect* e =
        Load(functions +
             "technique T { pass P {\n StencilRef = F4(1); StencilMask = F3(1); StencilWriteMask = F5(1) + "
             "F5(2); } }\n");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(StateInPass(e, RsStencilRef), 1u + 2 * 900);              // 1 803 expressions deep
    EXPECT_EQ(StateInPass(e, RsStencilMask), 0u);                       // 2 704
    EXPECT_EQ(StateInPass(e, RsStencilWriteMask), 1u + 900 + 2 + 900);  // 903 twice
}

// ---- Names that later shader models made keywords ----

TEST_F(PeriodCompilerTest, LaterKeywordsAreNamesOfParametersMembersArgumentsAndLocals) {
    const char* const words[] = {"line",        "point",           "triangle",      "lineadj",
                                 "triangleadj", "linear",          "centroid",      "precise",
                                 "groupshared", "nointerpolation", "noperspective", "snorm",
                                 "unorm",       "globallycoherent"};
    for (const char* word : words) {
        SCOPED_TRACE(word);
        const std::string w = word;
        // The global parameter, a member, an argument and a local of that name, and the modifiers
        // that some of those words are in their places.
        Effect* e = Load(Head + "float4 " + w + " = {1, 0, 0, 1};\n" + "struct S { float4 " + w +
                         "; };\n"
                         "float4 Pick(float4 " +
                         w + ") { return " + w +
                         "; }\n"
                         "float Half() { float " +
                         w + " = 0.5; return " + w +
                         " * 2; }\n"
                         "float4 PS(VS_OUTPUT In) : COLOR { S s; s." +
                         w + " = Pick(" + w + "); return s." + w + " * Half(); }\n" + Passes);
        if (!e) continue;
        DrawTechnique(e, "T");
        EXPECT_EQ(Pixel(32, 32), 0xFF0000u);
        // The parameter keeps its name and the program's value reaches the shader.
        ASSERT_NE(Param(e, word), nullptr);
        SetVector(e, word, {0, 0, 1, 1});
        DrawTechnique(e, "T");
        EXPECT_EQ(Pixel(32, 32), 0x0000FFu);
    }
    // Where they are modifiers they stay modifiers.
    Effect* e = Load(Head +
                     "struct PIn { linear centroid float2 Tex : TEXCOORD0; };\n"
                     "float4 PS(PIn In, nointerpolation float2 Same : TEXCOORD0) : COLOR {\n"
                     " precise float x = In.Tex.x; return float4(x, Same.x, 0, 1); }\n" +
                     Passes);
    ASSERT_NE(e, nullptr);
    DrawTechnique(e, "T");
    EXPECT_TRUE(Near(Pixel(48, 32), 0xC1C100, 3)) << std::hex << Pixel(48, 32);
}

TEST_F(PeriodCompilerTest, TheCompilersKeywordsAreTakenInAnyCase) {
    const std::string ps = "float4 PS(VS_OUTPUT In) : COLOR { return ";
    DrawCases({
        {"Matrix and MATRIX<>",
         "Matrix Spin;\nMATRIX<float, 4, 4> Other;\n" + ps +
             "float4(mul(float4(1, 0, 0, 1), Spin).xy, 0, 1); }\n" + Passes,
         0x00FF00, 0x00FF00,
         [](Effect* e) {
             Matrix m{};  // x to y
             m.m[0][1] = m.m[1][0] = m.m[2][2] = m.m[3][3] = 1;
             e->SetMatrix(e->GetParameterByName(nullptr, "Spin"), &m);
         }},
        {"Vector", "Vector Tint = {0, 0, 1, 1};\n" + ps + "Tint; }\n" + Passes, 0x0000FF, 0x0000FF, nullptr},
        {"Sampler, SAMPLER2D and Sampler_State",
         "texture Map;\nSampler A = sampler_state { Texture = <Map>; MinFilter = Point; MagFilter = Point; "
         "};\n"
         "SAMPLER2D B = Sampler_State { Texture = <Map>; MinFilter = Point; MagFilter = Point; };\n" +
             ps + "tex2D(A, In.Tex) * 0.5 + tex2D(B, In.Tex) * 0.5; }\n" + Passes,
         0xFF0000, 0x00FF00, [this](Effect* e) { RedGreen(e, "Map"); }},
        {"a sampler named Sampler",
         "texture Map;\nsampler Sampler = sampler_state { Texture = <Map>; MinFilter = Point; MagFilter = "
         "Point; "
         "};\n" +
             ps + "tex2D(Sampler, In.Tex); }\n" + Passes,
         0xFF0000, 0x00FF00, [this](Effect* e) { RedGreen(e, "Map"); }},
        {"TECHNIQUE, PASS, VERTEXSHADER, PixelShader, COMPILE",
         "float4 Tint = {1, 0, 1, 1};\n" + ps +
             "Tint; }\nVERTEXSHADER Shared = COMPILE vs_2_0 VS();\n"
             "TECHNIQUE T { PASS P { VertexShader = (Shared); PIXELSHADER = Compile ps_2_0 PS(); } }\n",
         0xFF00FF, 0xFF00FF, nullptr},
    });
}

// ---- _centroid semantics ----

TEST_F(PeriodCompilerTest, ACentroidSemanticIsItsInput) {
    DrawCases({
        {"a parameter",
         "float4 PS(float2 Tex : TEXCOORD0_centroid) : COLOR { return float4(Tex.x, 0, 0, 1); }\n" + Passes,
         0x420000, 0xC10000, nullptr},
        {"a member",
         "struct PIn { float2 Tex : TEXCOORD0_CENTROID; };\n"
         "float4 PS(PIn In) : COLOR { return float4(0, In.Tex.x, 0, 1); }\n" +
             Passes,
         0x004200, 0x00C100, nullptr},
    });
}

// ---- An element of an array parameter as a state value ----

struct LitVertex {
    float x, y, z, nx, ny, nz;
};

TEST_F(PeriodCompilerTest, AnElementOfAnArrayParameterIsAStateValue) {
    // A point light before or behind a quad facing the viewer, placed and coloured by the elements.
    Effect* e = Load(R"(
float4 g_vLightPos[2] = { {0, 0, -5, 1}, {0, 0, 5, 1} };
float4 g_vLightColour[2] = { {1, 0, 0, 1}, {0, 1, 0, 1} };
technique T { pass P {
    Lighting = true; LightEnable[0] = true; LightType[0] = Point;
    LightPosition[0] = <g_vLightPos[0]>; LightDiffuse[0] = g_vLightColour[1];
    LightRange[0] = 100; LightAttenuation0[0] = 1;
    MaterialDiffuse = {1, 1, 1, 1}; MaterialAmbient = {0, 0, 0, 0};
} }
)");
    ASSERT_NE(e, nullptr);
    const LitVertex quad[4] = {
        {-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}};
    auto draw = [&] {
        device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1, 0);
        device->BeginScene();
        device->SetFVF(FvfXyz | FvfNormal);
        Light light{};
        DrawWith(e, [&] {
            device->GetLight(0, &light);
            device->DrawPrimitiveUP(PtTriangleStrip, 2, quad, sizeof(LitVertex));
        });
        device->EndScene();
        return light;
    };
    Light light = draw();
    EXPECT_EQ(light.position.z, -5.0f);
    EXPECT_EQ(light.diffuse.g, 1.0f);
    // Lit per vertex: at the corners the light falls at cos = 5.5 / |(1, 1, 5.5)| = 0.9685.
    EXPECT_TRUE(Near(Pixel(32, 32), 0x00F700, 3)) << std::hex << Pixel(32, 32);
    // The element as the program sets it: the light behind the quad lights nothing.
    const float behind[8] = {0, 0, 5, 1, 0, 0, -5, 1};
    ASSERT_EQ(e->SetVectorArray(Param(e, "g_vLightPos"), behind, 2), Ok);
    light = draw();
    EXPECT_EQ(light.position.z, 5.0f);
    EXPECT_EQ(Pixel(32, 32), 0x000000u);
}

// ---- Arrays of inputs and outputs ----

struct TwoTexVertex {
    float x, y, z, u0, v0, u1, v1;
};

TEST_F(PeriodCompilerTest, AnArrayWithASemanticTakesConsecutiveRegisters) {
    DrawCases({
        {"members of a vertex output and a pixel shader's array parameter",
         "struct VOut { float4 Pos : POSITION; float2 J[2] : TEXCOORD1; };\n"
         "VOut VSJ(float4 p : POSITION, float2 t : TEXCOORD0) {\n"
         " VOut o; o.Pos = mul(p, WorldViewProj); o.J[0] = float2(t.x, 0); o.J[1] = float2(0, 1 - t.x); "
         "return o; "
         "}\n"
         "float4 PS(float2 A : TEXCOORD1, float2 B : TEXCOORD2) : COLOR { return float4(A.x, B.y, 0, 1); }\n"
         "float4 PSArray(float2 J[2] : TEXCOORD1) : COLOR { return float4(J[0].x, J[1].y, 0, 1); }\n"
         "technique T { pass P { VertexShader = compile vs_2_0 VSJ(); PixelShader = compile ps_2_0 PS(); }\n"
         " pass Q { PixelShader = compile ps_2_0 PSArray(); } }\n",
         0x42BE00, 0xC13E00, nullptr},
        {"an out parameter of a vertex shader",
         "void VSO(float4 p : POSITION, float2 t : TEXCOORD0, out float4 oPos : POSITION,\n"
         " out float4 offset[3] : TEXCOORD1) {\n"
         " oPos = mul(p, WorldViewProj); offset[0] = t.x; offset[1] = 0.5; offset[2] = 1 - t.x; }\n"
         "float4 PS(float4 a : TEXCOORD1, float4 b : TEXCOORD2, float4 c : TEXCOORD3) : COLOR {\n"
         " return float4(a.x, b.x, c.x, 1); }\n"
         "technique T { pass P { VertexShader = compile vs_2_0 VSO(); PixelShader = compile ps_2_0 PS(); } "
         "}\n",
         0x4280BE, 0xC1803E, nullptr},
        // A parameter's array size may name a constant, as in the lighting libraries of the period.
        {"an array parameter sized by a constant",
         "static const int Groups = 1;\n"
         "float4 Lights[2 * Groups] = { {1, 0, 0, 1}, {0, 0, 1, 1} };\n"
         "float4 Mix(float4 lightvec[2 * Groups], float t) { return lerp(lightvec[0], lightvec[1], t > 0.5); "
         "}\n"
         "float4 PS(VS_OUTPUT In) : COLOR { return Mix(Lights, In.Tex.x); }\n" +
             Passes,
         0xFF0000, 0x0000FF, nullptr},
    });
    // A vertex shader's array input, a parameter or a struct's member, reads an element of the
    // vertex for each register.
    Effect* e =
        Load(Head +
             "struct VOut { float4 Pos : POSITION; float4 C : COLOR0; };\n"
             "VOut VSUv(float4 p : POSITION, float2 uv[2] : TEXCOORD0) {\n"
             " VOut o; o.Pos = mul(p, WorldViewProj); o.C = float4(uv[0].x, uv[1].y, 0, 1); return o; }\n"
             "struct VIn { float4 p : POSITION; float2 uv[2] : TEXCOORD0; };\n"
             "VOut VSIn(VIn i) { VOut o; o.Pos = mul(i.p, WorldViewProj); o.C = float4(0, i.uv[1].y, "
             "i.uv[0].x, 1); "
             "return o; }\n"
             "float4 PS(float4 c : COLOR0) : COLOR { return c; }\n"
             "technique T { pass P { VertexShader = compile vs_2_0 VSUv(); PixelShader = compile ps_2_0 "
             "PS(); } }\n"
             "technique S { pass P { VertexShader = compile vs_2_0 VSIn(); PixelShader = compile ps_2_0 "
             "PS(); } }\n");
    ASSERT_NE(e, nullptr);
    const TwoTexVertex quad[4] = {{-1, 1, 0.5f, 1, 0, 0, 0.25f},
                                  {1, 1, 0.5f, 1, 0, 0, 0.25f},
                                  {-1, -1, 0.5f, 1, 0, 0, 0.25f},
                                  {1, -1, 0.5f, 1, 0, 0, 0.25f}};
    for (const auto& [technique, colour] : {std::pair{"T", 0xFF4000u}, std::pair{"S", 0x0040FFu}}) {
        SCOPED_TRACE(technique);
        Handle t = e->GetTechniqueByName(technique);
        InputSemantic in[4]{};
        uint32_t count = 4;
        ASSERT_EQ(e->GetPassInputSemantics(e->GetPass(t, 0), in, &count), Ok);
        ASSERT_EQ(count, 3u);
        EXPECT_EQ(in[1].usage, uint8_t(DeclUsageTexCoord));
        EXPECT_EQ(in[1].usageIndex, 0u);
        EXPECT_EQ(in[2].usage, uint8_t(DeclUsageTexCoord));
        EXPECT_EQ(in[2].usageIndex, 1u);
        ASSERT_EQ(e->SetTechnique(t), Ok);
        device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
        device->BeginScene();
        device->SetFVF(FvfXyz | FvfTex2);
        DrawWith(e, [&] { device->DrawPrimitiveUP(PtTriangleStrip, 2, quad, sizeof(TwoTexVertex)); });
        device->EndScene();
        EXPECT_TRUE(Near(Pixel(32, 32), colour)) << std::hex << Pixel(32, 32);
    }
}

// ---- Flat lists and arrays sized by their initial values ----

TEST_F(PeriodCompilerTest, AFlatListOfComponentsFillsAnArrayOfVectorsOrMatrices) {
    const std::string colours = "{ 1, 0, 0, 1,  0, 1, 0, 1,  0, 0, 1, 1 }";
    DrawCases({
        {"a parameter",
         "float4 Colours[3] = " + colours +
             ";\nint Pick = 1;\n"
             "float4 PS(VS_OUTPUT In) : COLOR { return Colours[Pick]; }\n" +
             Passes,
         0x00FF00, 0x00FF00,
         [this](Effect* e) {
             const std::vector<float> v = Floats(e, "Colours", 12);
             EXPECT_EQ(v[5], 1.0f);
             EXPECT_EQ(v[10], 1.0f);
         }},
        {"a static global",
         "static const float4 Colours[3] = " + colours +
             ";\nfloat4 PS(VS_OUTPUT In) : COLOR { return Colours[In.Tex.x < 0.5 ? 0 : 2]; }\n" + Passes,
         0xFF0000, 0x0000FF, nullptr},
        {"matrices",
         "static const float2x2 Pairs[2] = { 1, 0, 0, 1,  0, 0.5, 1, 0 };\n"
         "float4 PS(VS_OUTPUT In) : COLOR { return float4(mul(float2(1, 0), Pairs[1]), 0, 1); }\n" +
             Passes,
         0x008000, 0x008000, nullptr},
    });
}

// A struct's list fills its members, arrays among them, component by component too, whatever
// braces group the values; in statics, locals and parameters.
TEST_F(PeriodCompilerTest, AFlatListOfComponentsFillsAStruct) {
    const std::string pick = "float4 PS(VS_OUTPUT In) : COLOR { return In.Tex.x < 0.5 ? ";
    const std::string structs =
        "struct Pair { float4 c[2]; };\nstruct Tinted { float w[2]; float4 c; };\n"
        "struct Outer { Tinted t; float2 k; };\n";
    DrawCases({
        {"an array member, flat",
         structs + "static const Pair P = { 1, 0, 0, 1,  0, 1, 0, 1 };\n" + pick + "P.c[0] : P.c[1]; }\n" +
             Passes,
         0xFF0000, 0x00FF00, nullptr},
        {"an array member, braced by element",
         structs + "static const Pair P = { {1, 0, 0, 1}, {0, 1, 0, 1} };\n" + pick + "P.c[0] : P.c[1]; }\n" +
             Passes,
         0xFF0000, 0x00FF00, nullptr},
        {"members braced in part, and a struct within",
         structs + "static const Outer O = { { 0.5, 1 }, 0, 0, 1, 1,  0.25, 0.75 };\n" + pick +
             "O.t.c * O.t.w[0] : float4(O.k, O.t.w[1], 1); }\n" + Passes,
         0x000080, 0x40BFFF, nullptr},
        {"an array of structs, braced in part",
         structs + "static const Tinted Ts[2] = { { 1, 0.5, 1, 0, 0, 1 }, 1, 1,  0, 0, 1, 1 };\n" + pick +
             "Ts[0].c * Ts[0].w[1] : Ts[1].c; }\n" + Passes,
         0x800000, 0x0000FF, nullptr},
        {"a local",
         structs +
             "float4 PS(VS_OUTPUT In) : COLOR {\n"
             " Pair p = { 1, 0, 0, 1,  0, 1, 0, 1 }, q = { {0, 1, 0, 1}, 1, 0, 0, 1 };\n"
             " return In.Tex.x < 0.5 ? q.c[0] : p.c[0]; }\n" +
             Passes,
         0x00FF00, 0xFF0000, nullptr},
        {"a parameter",
         structs + "Pair P = { 1, 0, 0, 1,  0, 1, 0, 1 };\n" + pick + "P.c[0] : P.c[1]; }\n" + Passes,
         0xFF0000, 0x00FF00,
         [](Effect* e) {
             float v[8] = {};
             ASSERT_EQ(e->GetValue(e->GetParameterByName(nullptr, "P"), v, sizeof v), Ok);
             EXPECT_EQ(std::vector<float>(v, v + 8), (std::vector<float>{1, 0, 0, 1, 0, 1, 0, 1}));
         }},
    });
}

// Arrays of arrays, and lists braced in part: the values fill the components in order, whatever
// braces group them.
TEST_F(PeriodCompilerTest, AListFillsAnArrayOfArraysComponentByComponent) {
    // Sixteen values k / 15 in rows of four: Dither[1][2] = 6 / 15, Dither[3][2] = 14 / 15.
    std::string sixteen;
    for (int k = 0; k < 16; ++k) sixteen += (k ? ", " : "") + std::to_string(k) + ".0 / 15";
    const std::string column = "int(In.Tex.x * 4)";  // 1 at the left, 3 at the right
    DrawCases({
        // A pass's state that names the array is no read of the shader's.
        {"a static global of scalars, named by a pass too",
         "static const float Dither[4][4] = { " + sixteen + " };\n" +
             "float4 PS(VS_OUTPUT In) : COLOR { return float4(Dither[" + column +
             "][2], Dither[2][1], 0, 1); }\n"
             "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS();\n"
             " StencilRef = Dither[3][1] * 15; } }\n",
         0x669900, 0xEE9900, nullptr},
        {"a parameter of vectors, braced in part",
         "float4 Quads[2][2] = { {1, 0, 0, 1,  0, 1, 0, 1}, 0, 0, 1, 1,  1, 1, 0, 1 };\n"
         "float4 PS(VS_OUTPUT In) : COLOR { return In.Tex.x < 0.5 ? Quads[0][1] : Quads[1][0]; }\n" +
             Passes,
         0x00FF00, 0x0000FF,
         [this](Effect* e) {
             EXPECT_EQ(Floats(e, "Quads", 16),
                       (std::vector<float>{1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 1}));
         }},
        {"matrices",
         "static const float2x2 Turns[2][1] = { 1, 0, 0, 1,  0, 1, 0.5, 0 };\n"
         "float4 PS(VS_OUTPUT In) : COLOR { return float4(mul(float2(1, 1), Turns[1][0]), 0, 1); }\n" +
             Passes,
         0x80FF00, 0x80FF00, nullptr},
        {"a vector array braced in part",
         "static const float4 Pair[2] = { {1, 0, 0, 1}, 0, 0, 1, 1 };\n"
         "float4 PS(VS_OUTPUT In) : COLOR { return Pair[In.Tex.x < 0.5 ? 0 : 1]; }\n" +
             Passes,
         0xFF0000, 0x0000FF, nullptr},
        {"locals",
         "float4 PS(VS_OUTPUT In) : COLOR {\n"
         " float d[2][2] = { 0.25, 0.5, 0.75, 1 }, e[2][2] = { {0, 1}, 0, 0 };\n"
         " float2 w[] = { 0, 0.5,  1, 0 };\n"
         " return float4(d[1][" +
             column + " - 1 > 1 ? 1 : 0], w[1].x * e[0][1], w[0].y, 1); }\n" + Passes,
         0xBFFF80, 0xFFFF80, nullptr},
    });
}

TEST_F(PeriodCompilerTest, AnArraySizedByItsInitialValueHasItsElements) {
    DrawCases({
        {"a static global of scalars",
         "static const float Weights[] = { 0.25, 0.5, 0.25 };\n"
         "float4 PS(VS_OUTPUT In) : COLOR { float s = 0; for (int i = 0; i < 3; i++) s += Weights[i];\n"
         " return float4(s, Weights[1], 0, 1); }\n" +
             Passes,
         0xFF8000, 0xFF8000, nullptr},
        {"parameters of vectors, in lists and flat",
         "float4 Tints[] = { {1, 0, 0, 1}, {0, 1, 0, 1} };\nfloat4 Flat[] = { 0, 0, 1, 1,  1, 1, 1, 1,  0, "
         "0, 0, 0 };\n"
         "float4 PS(VS_OUTPUT In) : COLOR { return In.Tex.x < 0.5 ? Tints[1] : Flat[0]; }\n" +
             Passes,
         0x00FF00, 0x0000FF,
         [](Effect* e) {
             ParameterDesc d{};
             ASSERT_EQ(e->GetParameterDesc(e->GetParameterByName(nullptr, "Tints"), &d), Ok);
             EXPECT_EQ(d.elements, 2u);
             ASSERT_EQ(e->GetParameterDesc(e->GetParameterByName(nullptr, "Flat"), &d), Ok);
             EXPECT_EQ(d.elements, 3u);
         }},
    });
    // An array of shaders, one picked by a parameter when the pass is applied.
    Effect* e = Load(
        Head +
        "float4 VSK(float4 p : POSITION, uniform float k) : POSITION { return mul(p, WorldViewProj) * k; }\n"
        "float4 PS() : COLOR { return float4(0, 1, 0, 1); }\n"
        "VertexShader Shaders[] = { compile vs_2_0 VSK(0), compile vs_2_0 VSK(1) };\nint Pick = 1;\n"
        "technique T { pass P { VertexShader = (Shaders[Pick]); PixelShader = compile ps_2_0 PS(); } }\n");
    ASSERT_NE(e, nullptr);
    ParameterDesc d{};
    ASSERT_EQ(e->GetParameterDesc(Param(e, "Shaders"), &d), Ok);
    EXPECT_EQ(d.elements, 2u);
    DrawTechnique(e, "T");
    EXPECT_EQ(Pixel(32, 32), 0x00FF00u);
    e->SetInt(Param(e, "Pick"), 0);  // the quad made a point
    DrawTechnique(e, "T");
    EXPECT_EQ(Pixel(32, 32), 0x000000u);
    // Without an initial value an array needs its size.
    std::string errors;
    EXPECT_EQ(Make("float Weights[];\n", &errors), nullptr);
    EXPECT_NE(
        errors.find("test.fx(1,7): error X3000: 'Weights': an array without a size needs an initial value"),
        std::string::npos)
        << errors;
}

// ---- The cast of an array to an array of structs ----

TEST_F(PeriodCompilerTest, AnArrayCastToAnArrayOfStructsFillsTheirMembersComponentByComponent) {
    // packed[0] = (a.x a.y a.z b.x) of lights[0], packed[1] = (b.y b.z | a.x a.y) ...
    const std::string decl =
        "struct CL { float3 a; float3 b; };\n"
        "float4 packed[3] = { {0.1, 0.2, 0.3, 0.4}, {0.5, 0.6, 0.7, 0.8}, {0.9, 1.0, 0.0, 0.25} };\n";
    const std::string colour = "float4(l[0].b.x, l[1].a.x, l[1].b.z, 1)";
    auto repack = [](Effect* e) {
        const float v[12] = {0, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1};
        ASSERT_EQ(e->SetVectorArray(e->GetParameterByName(nullptr, "packed"), v, 3), Ok);
    };
    DrawCases({
        {"a static global",
         decl + "static const CL l[2] = (CL[2])packed;\nfloat4 PS(VS_OUTPUT In) : COLOR { return " + colour +
             "; }\n" + Passes,
         0x66B240, 0x66B240, nullptr},
        {"a local",
         decl + "float4 PS(VS_OUTPUT In) : COLOR { CL l[2] = (CL[2])packed; return " + colour + "; }\n" +
             Passes,
         0x66B240, 0x66B240, nullptr},
        {"as the program sets the array",
         decl + "static const CL l[2] = (CL[2])packed;\nfloat4 PS(VS_OUTPUT In) : COLOR { return " + colour +
             "; }\n" + Passes,
         0x0080FF, 0x0080FF, repack},
    });
}

// The size of a cast's array type may be a constant, or constants in an expression, as an array
// declaration's may.
TEST_F(PeriodCompilerTest, ACastsArraySizeMayBeConstants) {
    const std::string decl =
        "static const int Two = 2;\nconst int One = 1;\n"
        "struct CL { float3 a; float3 b; };\n"
        "float4 packed[3] = { {0.1, 0.2, 0.3, 0.4}, {0.5, 0.6, 0.7, 0.8}, {0.9, 1.0, 0.0, 0.25} };\n";
    const std::string colour = "float4(l[0].b.x, l[1].a.x, l[1].b.z, 1)";
    DrawCases({
        {"structs, a static global",
         decl + "static const CL l[Two] = (CL[Two])packed;\nfloat4 PS(VS_OUTPUT In) : COLOR { return " +
             colour + "; }\n" + Passes,
         0x66B240, 0x66B240, nullptr},
        {"structs, a local",
         decl + "float4 PS(VS_OUTPUT In) : COLOR { CL l[One + 1] = (CL[One + 1])packed; return " + colour +
             "; }\n" + Passes,
         0x66B240, 0x66B240, nullptr},
        {"a vector",
         decl +
             "float4 PS(VS_OUTPUT In) : COLOR { float a[Two * 2] = (float[Two * 2])packed[2];\n"
             " return float4(a[0], a[3], a[2], 1); }\n" +
             Passes,
         0xE64000, 0xE64000, nullptr},
        {"vectors",
         decl +
             "float4 PS(VS_OUTPUT In) : COLOR { float2 a[Two] = (float2[Two])packed[1];\n"
             " return float4(a[1], a[0].y, 1); }\n" +
             Passes,
         0xB2CC99, 0xB2CC99, nullptr},
    });
}

// ---- Sampler states without = sampler_state ----

TEST_F(PeriodCompilerTest, ASamplersStatesMayFollowItsNameWithoutSamplerState) {
    const std::string ps = "float4 PS(VS_OUTPUT In) : COLOR { return tex2D(S, In.Tex); }\n" + Passes;
    auto map = [this](Effect* e) { RedGreen(e, "Map"); };
    DrawCases({
        {"a block and ';'",
         "texture Map;\nsampler2D S { Texture = <Map>; MinFilter = Point; MagFilter = Point; };\n" + ps,
         0xFF0000, 0x00FF00, map},
        {"two declarators",
         "texture Map;\nsampler2D Other { Texture = <Map>; }, S { Texture = <Map>; MinFilter = Point; "
         "MagFilter = "
         "Point; };\n" +
             ps,
         0xFF0000, 0x00FF00, map},
        {"no ';', a register and annotations",
         "texture Map;\nsampler S : register(s2) < string Name = \"s\"; > { Texture = (Map); MagFilter = "
         "Point; }\n" +
             ps,
         0xFF0000, 0x00FF00, map},
    });
    // The states hold: a linear filter mixes the texels in the middle.
    Effect* e = Load(
        Head + "texture Map;\nsampler2D S { Texture = <Map>; MinFilter = Linear; MagFilter = Linear; };\n" +
        ps);
    ASSERT_NE(e, nullptr);
    map(e);
    DrawTechnique(e, "T");
    EXPECT_TRUE(Near(Pixel(32, 32), 0x7B8300, 6)) << std::hex << Pixel(32, 32);
}

// ---- A function without a return ----

TEST_F(PeriodCompilerTest, AFunctionWithoutAReturnIsAnErrorOnlyWhereAPassCompilesIt) {
    const std::string missing =
        "float Missing(float x) { x += 1; }\n"
        "VS_OUTPUT MissingToo() { VS_OUTPUT o; o.Tex = 0; }\n"
        "vector<float, 3> MissingThree() { }\n";
    DrawCases({
        {"no pass compiles it",
         missing + "float4 PS(VS_OUTPUT In) : COLOR { return float4(1, 0, 0, 1); }\n" + Passes, 0xFF0000,
         0xFF0000, nullptr},
    });
    // A pass that compiles it, or a function that a pass compiles calls it.
    const struct {
        std::string body;
        const char* message;
    } refused[] = {
        {missing + "float4 PS(VS_OUTPUT In) : COLOR { return Missing(1); }\n" + Passes,
         "error X3000: function does not return a value: Missing\n"},
        {missing +
             "float4 Calls() { return MissingThree().xxxx; }\nfloat4 PS(VS_OUTPUT In) : COLOR { return "
             "Calls(); }\n" +
             Passes,
         "error X3000: function does not return a value: MissingThree\n"},
    };
    for (const auto& c : refused) {
        std::string errors;
        EXPECT_EQ(Make(Head + c.body, &errors), nullptr);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

}  // namespace
}  // namespace korvo::effect::test
