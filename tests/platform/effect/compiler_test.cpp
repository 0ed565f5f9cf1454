// What the HLSL compiler's back end makes of shaders glslang's SPIR-V or its optimiser does not
// take as they are: component-wise intrinsics of matrices in both stages, each checked in pixels
// against the same arithmetic done here; a shader the optimiser did not survive; the legalisation
// with its passes apart over a module that makes one of them fail; and FOG between shaders of
// model 3.
#include <spirv-tools/libspirv.hpp>

#include <cmath>
#include <functional>

#include "effect_fixture.h"
#include "platform/effect/effect_internal.h"

namespace korvo::effect::test {
namespace {

class CompilerTest : public EffectTest {};

// An effect of a pixel shader PS after `text`, drawn by technique T over a vertex shader that
// passes the position on.
std::string WithHead(const std::string& text) {
    return "float4x4 WorldViewProj : WORLDVIEWPROJECTION;\n"
           "float4 VS(float4 p : POSITION) : POSITION { return mul(p, WorldViewProj); }\n" +
           text +
           "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } "
           "}\n";
}

// ---- Component-wise intrinsics of matrices ----

// M holds (row * 4 + column) / 8 - 1: -1 to 0.875, the rows and columns of its upper-left
// parts different from each other.
float MatrixValue(int r, int c) { return float(r * 4 + c) / 8 - 1; }

// The matrix types drawn: rows and columns (the square ones and two of unequal sides).
struct Sides {
    int rows, columns;
    std::string Name() const { return std::to_string(rows) + "x" + std::to_string(columns); }
};
constexpr Sides MatrixSides[] = {{2, 2}, {3, 3}, {4, 4}, {2, 4}, {4, 3}};

// An effect whose techniques P<rows>x<columns> (pixel shader) and V<rows>x<columns> (vertex
// shader) draw `expression` of m, the upper left of M of that type: red the component of the
// first row's last column, green of the last row's first, blue of the last row's last.
std::string IntrinsicEffect(const std::string& expression) {
    std::string fx = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x4 M;
struct VO { float4 Position : POSITION; float4 Colour : COLOR0; };
float4 PSColour(VO i) : COLOR { return i.Colour; }
float4 VSPlain(float4 p : POSITION) : POSITION { return mul(p, WorldViewProj); }
)";
    for (const Sides& n : MatrixSides) {
        const std::string name = n.Name(), type = "float" + name, row = std::to_string(n.rows - 1),
                          column = std::to_string(n.columns - 1);
        fx += "float4 Of" + name + "() { " + type + " m = (" + type + ")M; " + type + " r = " + expression +
              "; return float4(r._m0" + column + ", r._m" + row + "0, r._m" + row + column + ", 1); }\n";
        fx += "float4 PS" + name + "() : COLOR { return Of" + name + "(); }\n";
        fx += "VO VS" + name +
              "(float4 p : POSITION) { VO o; o.Position = mul(p, WorldViewProj); o.Colour = Of" + name +
              "(); return o; }\n";
        fx += "technique P" + name +
              " { pass P { VertexShader = compile vs_2_0 VSPlain(); PixelShader = compile ps_2_0 PS" + name +
              "(); } }\n";
        fx += "technique V" + name + " { pass P { VertexShader = compile vs_2_0 VS" + name +
              "(); PixelShader = compile ps_2_0 PSColour(); } }\n";
    }
    return fx;
}

TEST_F(CompilerTest, ComponentWiseIntrinsicsOfMatricesInEitherStage) {
    Matrix m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = MatrixValue(r, c);
    const struct {
        const char* expression;
        std::function<float(float)> value;
    } cases[] = {
        {"saturate(m)", [](float x) { return std::clamp(x, 0.0f, 1.0f); }},
        {"abs(m)", [](float x) { return std::fabs(x); }},
        {"max(m, 0)", [](float x) { return std::max(x, 0.0f); }},
        {"frac(m)", [](float x) { return x - std::floor(x); }},
        // A scalar spread over the columns, and a matrix result read by component (which the
        // optimiser did not survive).
        {"lerp(m, 1, 0.5)", [](float x) { return (x + 1) / 2; }},
        {"clamp(m, -0.25, 0.5) + 0.25", [](float x) { return std::clamp(x, -0.25f, 0.5f) + 0.25f; }},
        {"lerp(m, -m, m * 0 + 0.75) + 0.5", [](float x) { return x - 1.5f * x + 0.5f; }},
    };
    // The shader's colour: red, green and blue as IntrinsicEffect picks them.
    auto colour = [](const Sides& n, const std::function<float(float)>& f) {
        auto channel = [&](int r, int c) {
            return uint32_t(std::lround(std::clamp(f(MatrixValue(r, c)), 0.0f, 1.0f) * 255));
        };
        return channel(0, n.columns - 1) << 16 | channel(n.rows - 1, 0) << 8 |
               channel(n.rows - 1, n.columns - 1);
    };
    for (const auto& c : cases) {
        Effect* e = Load(IntrinsicEffect(c.expression));
        ASSERT_NE(e, nullptr) << c.expression;
        ASSERT_EQ(e->SetMatrix(Param(e, "M"), &m), Ok);
        for (const Sides& n : MatrixSides)
            for (const char* stage : {"P", "V"}) {
                const std::string technique = stage + n.Name();
                DrawTechnique(e, technique.c_str());
                EXPECT_TRUE(Near(Pixel(32, 32), colour(n, c.value)))
                    << c.expression << " in " << technique << ": " << std::hex << Pixel(32, 32) << " for "
                    << colour(n, c.value);
            }
    }
}

// ---- Shaders the optimiser does not survive ----

// A loop over an array of structs made from the uniforms, under a uniform bool's ?:, with a
// matrix's lerp in it: the optimiser's folding did not survive the matrix instruction glslang
// wrote, and the compiling child died.
TEST_F(CompilerTest, ALoopOverStructsMadeFromUniformsUnderABoolsSelection) {
    Effect* e = Load(WithHead(R"(
struct Light { float4 colour; float3x3 space; };
float4 LightColour[2];
float4x4 LightSpace[2];
bool UseLights;
float4 PS() : COLOR {
    Light lights[2];
    for (int i = 0; i < 2; ++i) { lights[i].colour = LightColour[i]; lights[i].space = (float3x3)LightSpace[i]; }
    float4 c = 0;
    for (int k = 0; k < 2; ++k) c += UseLights ? lights[k].colour * lerp(lights[k].space, 1, 0.5)[0].x : 0.25;
    return c;
}
)"));
    ASSERT_NE(e, nullptr);
    const float colours[8] = {0.5f, 0, 0, 1, 0, 1, 0, 1};
    Matrix spaces[2] = {Identity(), Identity()};
    spaces[1].m[0][0] = 0;  // lerp(0, 1, 0.5): half of the second light
    ASSERT_EQ(e->SetValue(Param(e, "LightColour"), colours, sizeof colours), Ok);
    ASSERT_EQ(e->SetMatrixArray(Param(e, "LightSpace"), spaces, 2), Ok);
    ASSERT_EQ(e->SetBool(Param(e, "UseLights"), true), Ok);
    DrawTechnique(e, "T");
    EXPECT_TRUE(Near(Pixel(32, 32), 0x808000)) << std::hex << Pixel(32, 32);
    ASSERT_EQ(e->SetBool(Param(e, "UseLights"), false), Ok);
    DrawTechnique(e, "T");
    EXPECT_TRUE(Near(Pixel(32, 32), 0x808080)) << std::hex << Pixel(32, 32);
}

// glslang's unlegalised module for `float3x3 l = lerp(N, N * 2, 0.5); return l[0].x;` in a pixel
// shader, names and decorations of no use here left out.
const char* const MatrixLerpModule = R"(
OpCapability Shader
%1 = OpExtInstImport "GLSL.std.450"
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main" %out
OpExecutionMode %main OriginUpperLeft
OpMemberDecorate %Global 0 RowMajor
OpMemberDecorate %Global 0 Offset 0
OpMemberDecorate %Global 0 MatrixStride 16
OpDecorate %Global Block
OpDecorate %g DescriptorSet 0
OpDecorate %g Binding 0
OpDecorate %out Location 0
%void = OpTypeVoid
%3 = OpTypeFunction %void
%float = OpTypeFloat 32
%v4float = OpTypeVector %float 4
%8 = OpTypeFunction %v4float
%v3float = OpTypeVector %float 3
%mat3 = OpTypeMatrix %v3float 3
%ptrFunctionMat3 = OpTypePointer Function %mat3
%Global = OpTypeStruct %mat3
%ptrUniformGlobal = OpTypePointer Uniform %Global
%g = OpVariable %ptrUniformGlobal Uniform
%int = OpTypeInt 32 1
%int_0 = OpConstant %int 0
%ptrUniformMat3 = OpTypePointer Uniform %mat3
%float_2 = OpConstant %float 2
%float_half = OpConstant %float 0.5
%uint = OpTypeInt 32 0
%uint_0 = OpConstant %uint 0
%ptrFunctionFloat = OpTypePointer Function %float
%ptrOutputV4 = OpTypePointer Output %v4float
%out = OpVariable %ptrOutputV4 Output
%main = OpFunction %void None %3
%5 = OpLabel
%40 = OpFunctionCall %v4float %body
OpStore %out %40
OpReturn
OpFunctionEnd
%body = OpFunction %v4float None %8
%10 = OpLabel
%l = OpVariable %ptrFunctionMat3 Function
%21 = OpAccessChain %ptrUniformMat3 %g %int_0
%22 = OpLoad %mat3 %21
%23 = OpAccessChain %ptrUniformMat3 %g %int_0
%24 = OpLoad %mat3 %23
%26 = OpMatrixTimesScalar %mat3 %24 %float_2
%28 = OpCompositeConstruct %v3float %float_half %float_half %float_half
%29 = OpExtInst %mat3 %1 FMix %22 %26 %28
OpStore %l %29
%33 = OpAccessChain %ptrFunctionFloat %l %int_0 %uint_0
%34 = OpLoad %float %33
%35 = OpCompositeConstruct %v4float %34 %34 %34 %34
OpReturnValue %35
OpFunctionEnd
)";

// How many functions a module defines.
size_t Functions(const std::vector<uint32_t>& module) {
    size_t n = 0;
    for (size_t at = 5; at < module.size() && (module[at] >> 16); at += module[at] >> 16)
        if ((module[at] & 0xFFFF) == 54) ++n;  // OpFunction
    return n;
}

// The legalisation with each pass in a process of its own survives a module one of its passes
// does not: that pass is left out, the others run (the entry point's callee is inlined). Split
// into columns first, the module goes through every pass and is valid SPIR-V.
TEST(SpirvTest, TheLegalisationApartLeavesOutThePassThatFails) {
#if defined(KORVO_SANITIZE)
    GTEST_SKIP() << "processes are not forked in sanitizer builds";
#endif
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
    tools.SetMessageConsumer([](spv_message_level_t, const char*, const spv_position_t&, const char*) {});
    std::vector<uint32_t> module;
    ASSERT_TRUE(tools.Assemble(MatrixLerpModule, &module));
    EXPECT_FALSE(tools.Validate(module));  // FMix of a matrix
    ASSERT_EQ(Functions(module), 2u);

    std::vector<uint32_t> apart = module;
    EXPECT_GE(detail::LegaliseApart(&apart), 1u);
    EXPECT_EQ(Functions(apart), 1u);

    std::vector<uint32_t> split = module;
    detail::SplitMatrixInstructions(&split);
    EXPECT_TRUE(tools.Validate(split));
    EXPECT_EQ(detail::LegaliseApart(&split), 0u);
    EXPECT_TRUE(tools.Validate(split));
    EXPECT_EQ(Functions(split), 1u);

    // A process apart that dies is told from one that ends.
    const detail::Apart died = detail::RunApart([](int) { std::abort(); }, 10);
    EXPECT_TRUE(died.started);
    EXPECT_FALSE(died.ended);
    const detail::Apart ended = detail::RunApart([](int fd) { detail::WriteAll(fd, "done", 4); }, 10);
    EXPECT_TRUE(ended.ended);
    EXPECT_EQ(ended.data, "done");
}

// ---- FOG between shaders of model 3 ----

// A vs_3_0 shader's FOG output of four components reaches a ps_3_0 shader whole; one of a
// single component is the first, the others 0 (0, 0, 1 as a float4).
TEST_F(CompilerTest, FogReachesAModel3PixelShaderWhole) {
    const struct {
        const char* output;  // the vertex shader's FOG output and its value
        uint32_t colour;
    } cases[] = {
        {"float4 Fog : FOG; }; VO VS(float4 p : POSITION) { VO o; o.Fog = float4(0.4, 0.3, 0.2, 1);",
         0x664D33},
        {"float Fog : FOG; }; VO VS(float4 p : POSITION) { VO o; o.Fog = 0.4;", 0x660000},
    };
    for (const auto& c : cases) {
        Effect* e = Load(std::string(R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
struct VO { float4 Position : POSITION; )") +
                         c.output + R"(
    o.Position = mul(p, WorldViewProj); return o; }
float4 PS(float4 fog : FOG) : COLOR { return fog; }
technique T { pass P { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
)");
        ASSERT_NE(e, nullptr) << c.output;
        DrawTechnique(e, "T");
        EXPECT_TRUE(Near(Pixel(32, 32), c.colour)) << c.output << ": " << std::hex << Pixel(32, 32);
    }
}

}  // namespace
}  // namespace korvo::effect::test
