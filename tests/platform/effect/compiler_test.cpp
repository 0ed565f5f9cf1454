// What the HLSL compiler's back end makes of shaders glslang's SPIR-V or its optimiser does not
// take as they are: component-wise intrinsics of matrices in both stages, each checked in pixels
// against the same arithmetic done here; and FOG between shaders of model 3.
#include <cmath>
#include <functional>

#include "effect_fixture.h"

namespace korvo::effect::test {
namespace {

class CompilerTest : public EffectTest {};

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
