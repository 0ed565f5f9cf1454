// Constructs the HLSL compiler of Direct3D 9 took and glslang does not, each in a small effect of
// our own that is created and drawn: shader functions that write non-static globals, matrix
// swizzles of two and three components, constructors as assignment targets, and globals whose
// initial values call the effect's own functions (which glslang took for a recursion), in a
// generated effect of many passes; and the error line of a recursion that is real.
#include <algorithm>

#include "effect_fixture.h"

namespace korvo::effect::test {
namespace {

class LeniencyTest : public EffectTest {};

// The shared vertex shader's effect head with a pixel shader `body` and technique T.
std::string WithPixelShader(const std::string& globals, const std::string& body) {
    return TexturedHead + globals + "\nfloat4 PS(VS_OUTPUT In) : COLOR {\n" + body +
           "\n}\ntechnique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 "
           "PS(); } }\n";
}

// ---- Writes to non-static globals ----

TEST_F(LeniencyTest, AShaderWritesItsOwnCopyOfANonStaticGlobal) {
    // The vertex shader halves the quad through a global it scales, starting at the value the
    // parameter holds.
    Effect* e = Load(R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float Scale = 1;
float4 VS(float4 p : POSITION) : POSITION { Scale *= 0.5; float4 o = mul(p, WorldViewProj); o.xy *= Scale; return o; }
float4 PS() : COLOR { return float4(0, 1, 0, 1); }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)");
    ASSERT_NE(e, nullptr);
    DrawTechnique(e, "T");
    EXPECT_EQ(Pixel(4, 4), 0x000000u);
    EXPECT_EQ(Pixel(32, 32), 0x00FF00u);
    EXPECT_TRUE(e->IsParameterUsed(Param(e, "Scale"), e->GetTechniqueByName("T")));
    ASSERT_EQ(e->SetFloat(Param(e, "Scale"), 2), Ok);
    DrawTechnique(e, "T");
    EXPECT_EQ(Pixel(4, 4), 0x00FF00u);

    // Writes of every kind in a pixel shader: assignments to components, an increment, an inout
    // argument of the effect's function, sincos's out arguments, one declarator of two, and a
    // member of an element of a global struct array whose members hold a matrix.
    e = Load(WithPixelShader(R"(
float4 Tint = {0, 1, 0, 1};
float Kept = 0.25, Grown = 0.5;
float S = 1, C = 0;
struct Light { float4 Colour; float4x4 Space; };
Light Lights[2];
float4 Ring[3] = { {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0.25, 1} };
void Brighten(inout float4 c) { c.b = 0.5; }
)",
                             R"(
    Tint.r += 1;
    Brighten(Tint);
    Grown++;
    sincos(0.0, S, C);
    Lights[1].Colour.g = 1;
    Lights[0].Space._m00 = 0.5;
    if (In.Tex.x < 0.5) return Tint;
    if (In.Tex.y < 0.5) return float4(Kept, Grown * 0.5, S + C * 0.125, 1);
    Ring[2].r = Ring[2].b;
    return Lights[1].Colour * Lights[0].Space._m00 + Lights[0].Colour + Ring[2] * 0.5;)"));
    ASSERT_NE(e, nullptr);
    float lights[40] = {};
    lights[2] = 0.25f;                                  // Lights[0].Colour.b
    lights[20] = 1;                                     // Lights[1].Colour.r
    for (int d = 0; d < 4; ++d) lights[4 + d * 5] = 1;  // Lights[0].Space: the identity
    ASSERT_EQ(e->SetValue(Param(e, "Lights"), lights, sizeof lights), Ok);
    DrawTechnique(e, "T");
    EXPECT_TRUE(Near(Pixel(16, 32), 0xFFFF80)) << std::hex << Pixel(16, 32);
    EXPECT_TRUE(Near(Pixel(48, 16), 0x40BF20)) << std::hex << Pixel(48, 16);
    EXPECT_TRUE(Near(Pixel(48, 48), 0xA08060)) << std::hex << Pixel(48, 48);
    // Each draw starts again at the parameters' values.
    const float blue[4] = {0, 0, 1, 1};
    ASSERT_EQ(e->SetVector(Param(e, "Tint"), blue), Ok);
    ASSERT_EQ(e->SetFloat(Param(e, "Grown"), 0), Ok);
    DrawTechnique(e, "T");
    EXPECT_TRUE(Near(Pixel(16, 32), 0xFF0080)) << std::hex << Pixel(16, 32);
    EXPECT_TRUE(Near(Pixel(48, 16), 0x408020)) << std::hex << Pixel(48, 16);
}

// A written global array of matrices (or of structs holding one) gets its copy element by
// element, whatever gives its size.
TEST_F(LeniencyTest, AWrittenGlobalArrayOfMatricesOfAnySize) {
    const struct {
        const char* globals;
        const char* name;
    } cases[] = {
        {"float4x4 Ms[2];", "Ms"},
        {"static const int Count = 2;\nfloat4x4 Ms[Count];", "Ms"},
        {"static const int Half = 1;\nfloat4x4 Ms[Half * 2];", "Ms"},
        {"#define COUNT 2\nfloat4x4 Ms[COUNT];", "Ms"},
        {"static const int Count = 2;\nstruct Space { float4x4 m; };\nSpace Spaces[Count];\n#define Ms "
         "Spaces",
         "Spaces"},
        {"static const int Count = 2;\nrow_major float4x4 Ms[Count];", "Ms"},
    };
    // Ms[0] holds 0.25 in each component, Ms[1] 0.75.
    float values[32];
    std::fill(values, values + 16, 0.25f);
    std::fill(values + 16, values + 32, 0.75f);
    for (const auto& c : cases) {
        const std::string body =
            std::string(c.name) == "Ms"
                ? "Ms[1]._m00 = 0.5; return float4(Ms[1]._m00, Ms[0]._m11, Ms[1]._m22, 1);"
                : "Ms[1].m._m00 = 0.5; return float4(Ms[1].m._m00, Ms[0].m._m11, Ms[1].m._m22, 1);";
        Effect* e = Load(WithPixelShader(c.globals, body));
        ASSERT_NE(e, nullptr) << c.globals;
        ASSERT_EQ(e->SetValue(Param(e, c.name), values, sizeof values), Ok) << c.globals;
        DrawTechnique(e, "T");
        EXPECT_TRUE(Near(Pixel(32, 32), 0x8040BF)) << c.globals << ": " << std::hex << Pixel(32, 32);
    }
}

// ---- Matrix swizzles ----

TEST_F(LeniencyTest, MatrixSwizzlesOfTwoAndThreeComponentsReadThoseComponents) {
    // M holds (row * 4 + column) / 16 in each component.
    Matrix m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = float(r * 4 + c) / 16;
    const struct {
        const char* body;
        uint32_t colour;
    } cases[] = {
        {"return float4(M._m02_m12_m22, 1);", 0x20609F},
        {"return float4(M._13_23_33, 1);", 0x20609F},
        {"return float4(M._m00_m11, 0, 1);", 0x005000},
        {"float3x3 L = (float3x3)M; return float4(L._m20_m11_m02, 1);", 0x805020},
        {"half3x3 L = (half3x3)M; return float4(L._21_22, 0, 1);", 0x405000},
        {"return float4(((float3x3)M)._m10_m11_m12, 1);", 0x405060},
        {"return float4((M * 2)._m01_m10, 0, 1);", 0x208000},
        {"float4x4 Ms[2] = { M, M * 0.5 }; return float4(Ms[1]._m22_m33, 0, 1);", 0x507800},
        {"float3x3 L = 0; L._m00_m11 = float2(0.25, 0.5); return float4(L._m00, L._m11, L._m22, 1);",
         0x408000},
        {"return float4((M\n        )._m20_m21_m22, 1);", 0x808F9F},
        // Compound assignments through a matrix swizzle: to a local, and to the shader's copy of
        // the parameter.
        {"float3x3 L = 0.25; L._m00_m11 += float2(0.25, 0.5); L._m22_m00 *= 2;\n"
         "    return float4(L._m00, L._m11, L._m22, 1);",
         0xFFBF80},
        {"float4x4 L = M; L._m01_m10 -= M._m01_m10; return float4(L._m01, L._m10, L._m22, 1);", 0x00009F},
        {"M._m00_m11 += 0.25; return float4(M._m00, M._m11, M._m22, 1);", 0x408F9F},
    };
    for (const auto& c : cases) {
        Effect* e = Load(WithPixelShader("float4x4 M;", c.body));
        ASSERT_NE(e, nullptr) << c.body;
        ASSERT_EQ(e->SetMatrix(Param(e, "M"), &m), Ok);
        DrawTechnique(e, "T");
        EXPECT_TRUE(Near(Pixel(32, 32), c.colour)) << c.body << ": " << std::hex << Pixel(32, 32);
    }
    // In a vertex shader.
    Effect* e = Load(R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x4 M;
struct VO { float4 Position : POSITION; float4 Colour : COLOR0; };
VO VS(float4 p : POSITION) { VO o; o.Position = mul(p, WorldViewProj); o.Colour = float4(M._m20_m21_m22, 1); return o; }
float4 PS(VO i) : COLOR { return i.Colour; }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->SetMatrix(Param(e, "M"), &m), Ok);
    DrawTechnique(e, "T");
    EXPECT_TRUE(Near(Pixel(32, 32), 0x808F9F)) << std::hex << Pixel(32, 32);
}

// ---- Constructors as assignment targets ----

TEST_F(LeniencyTest, AConstructorAsAnAssignmentTargetSetsItsParts) {
    const struct {
        const char* body;
        uint32_t colour;
    } cases[] = {
        // A result split into two halves, as an SDK sample does with the derivatives.
        {"float2 a, b; float4(a, b) = ddx(float4(In.Tex * 32, In.Tex)); return float4(a, b);", 0x800004},
        {"float a; float3 b; float4(b, a) = float4(0.25, 0.5, 0.75, 1); return float4(a, b.x, b.z, 1);",
         0xFF40BF},
        {"float4 c = 0; float2x2 m = 0;\n    float3(c.gr, m._m11) =\n        float3(0.25, 0.5, 0.75);\n"
         "    return float4(c.r, c.g, m._m11, 1);",
         0x8040BF},
        {"half2 a; half b; if (In.Tex.x >= 0) half3(a, b) = half3(1, 0.5, 0.25); else a = b = 0;\n"
         "    return float4(a, b, 1);",
         0xFF8040},
    };
    for (const auto& c : cases) {
        Effect* e = Load(WithPixelShader("", c.body));
        ASSERT_NE(e, nullptr) << c.body;
        DrawTechnique(e, "T");
        EXPECT_TRUE(Near(Pixel(32, 32), c.colour)) << c.body << ": " << std::hex << Pixel(32, 32);
    }
}

// The rewritten constructs keep every line where it was: an error after them is on its line.
TEST_F(LeniencyTest, ErrorsAfterRewrittenConstructsKeepTheirLines) {
    std::string errors;
    EXPECT_EQ(Make(WithPixelShader("float4x4 M;\nfloat G = 1;",
                                   "    float2 a, b;\n"
                                   "    float4(a,\n b) = float4(M._m00_m11,\n M._m22_m33);\n"
                                   "    G = a.x;\n"
                                   "    return undeclared;"),
                   &errors, "lines.fx"),
              nullptr);
    // TexturedHead takes lines 1 to 6, the globals 7 and 8, the function's head 9.
    EXPECT_EQ(errors.rfind("lines.fx(15,", 0), 0u) << errors;
    EXPECT_NE(errors.find("undeclared"), std::string::npos) << errors;
    // A constructor whose bracket never closes is an error like any other.
    errors.clear();
    EXPECT_EQ(Make(TexturedHead + "float2 a, b;\nfloat4 PS(VS_OUTPUT In) : COLOR { float4(a, b; return 1; }\n"
                                  "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }",
                   &errors, "open.fx"),
              nullptr);
    EXPECT_NE(errors.find("open.fx("), std::string::npos) << errors;
}

// ---- Calls in initial values of globals ----

// A chain of passes, each with a vertex function of its own over shared helpers, and globals whose
// initial values call those helpers: glslang took each call for one from the function it read
// last, a recursion of Weight, and refused every shader.
std::string ChainOfPasses(int passes) {
    std::string fx = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float Level = 1;
struct VO { float4 Position : POSITION; float4 Colour : COLOR0; };
float4 Place(float4 p) { return mul(p, WorldViewProj); }
float Weight(int k) { return exp2(-k); }
static const float Half = Weight(1);
float4 Shade(int k) { return float4(k / 32.0, Half, Weight(2), 1) * Level; }
static float Quarters[2] = { Weight(2), Shade(0).z };
float4 PS(VO i) : COLOR { return i.Colour + float4(0, 0, Quarters[1] - Quarters[0], 0); }
)";
    for (int k = 0; k < passes; ++k)
        fx += "VO VS" + std::to_string(k) +
              "(float4 p : POSITION) { VO o; o.Position = Place(p); o.Colour = Shade(" + std::to_string(k) +
              "); return o; }\n";
    fx += "technique Chain {\n";
    for (int k = 0; k < passes; ++k)
        fx += "    pass P" + std::to_string(k) + " { VertexShader = compile vs_2_0 VS" + std::to_string(k) +
              "(); PixelShader = compile ps_2_0 PS(); }\n";
    fx +=
        "}\ntechnique First { pass P { VertexShader = compile vs_2_0 VS0(); PixelShader = compile ps_2_0 "
        "PS(); } }\n";
    return fx;
}

TEST_F(LeniencyTest, GlobalsInitialisedByTheEffectsFunctionsAreNoRecursion) {
    Effect* e = Load(ChainOfPasses(24));
    ASSERT_NE(e, nullptr);
    TechniqueDesc d{};
    ASSERT_EQ(e->GetTechniqueDesc(e->GetTechniqueByName("Chain"), &d), Ok);
    EXPECT_EQ(d.passes, 24u);
    // Each pass draws over the last: the last pass's colour shows.
    DrawTechnique(e, "Chain");
    EXPECT_TRUE(Near(Pixel(32, 32), 0xB78040)) << std::hex << Pixel(32, 32);
    DrawTechnique(e, "First");
    EXPECT_TRUE(Near(Pixel(32, 32), 0x008040)) << std::hex << Pixel(32, 32);

    // One call right after the function it calls, in an effect of one pass.
    e = Load(WithPixelShader("float Half() { return 0.5; }\nstatic float X = Half();", "return X;"));
    ASSERT_NE(e, nullptr);
    DrawTechnique(e, "T");
    EXPECT_TRUE(Near(Pixel(32, 32), 0x808080)) << std::hex << Pixel(32, 32);
}

// A recursion that is one: the error line names the shader it is in (at its compile statement)
// and the functions. One that no shader calls is no error, as with the reference compiler, which
// compiled only what a shader calls.
TEST_F(LeniencyTest, ARecursionIsAnErrorLineThatNamesItsShaderAndFunctions) {
    const std::string functions = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 Down(float4 p, int k);
float4 Up(float4 p, int k) { return k > 0 ? Down(p, k - 1) : p; }
float4 Down(float4 p, int k) { return Up(p * 0.5, k); }
)";
    const struct {
        const char* shaders;
        const char* where;  // the start of the error line; none: the effect is created
        const char* shader;
    } cases[] = {
        {"float4 VS(float4 p : POSITION) : POSITION { return mul(Up(p, 2), WorldViewProj); }\n"
         "float4 PS() : COLOR { return float4(0, 1, 0, 1); }\n",
         "recursion.fx(8,39)", "vertex shader"},
        {"float4 VS(float4 p : POSITION) : POSITION { return mul(p, WorldViewProj); }\n"
         "float4 PS() : COLOR { return Up(float4(0, 1, 0, 1), 2); }\n",
         "recursion.fx(8,74)", "pixel shader"},
        {"float4 VS(float4 p : POSITION) : POSITION { return mul(p, WorldViewProj); }\n"
         "float4 PS() : COLOR { return float4(0, 1, 0, 1); }\n",
         nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const std::string fx = functions + c.shaders +
                               "technique T { pass P { VertexShader = compile vs_2_0 VS(); "
                               "PixelShader = compile ps_2_0 PS(); } }\n";
        std::string errors;
        Effect* e = Make(fx, &errors, "recursion.fx");
        if (!c.where) {
            ASSERT_NE(e, nullptr) << errors;
            Matrix id = Identity();
            ASSERT_EQ(e->SetMatrix(Param(e, "WorldViewProj"), &id), Ok);
            DrawTechnique(e, "T");
            EXPECT_EQ(Pixel(32, 32), 0x00FF00u);
            continue;
        }
        EXPECT_EQ(e, nullptr) << c.shaders;
        EXPECT_EQ(errors.rfind(c.where, 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find(c.shader), std::string::npos) << errors;
        EXPECT_TRUE(errors.find("Up calling Down") != std::string::npos ||
                    errors.find("Down calling Up") != std::string::npos)
            << errors;
    }
}

}  // namespace
}  // namespace korvo::effect::test
