// HLSL and effect constructs of shader models 1 to 3 beyond the common ones, each in a small
// effect drawn over the whole target and checked in pixels: types the compiler lacks (double,
// 1-D samplers), texCUBEproj, typedefs, void entry points with out parameters, shader arrays
// indexed by a parameter, state values with comparisons and ?:, struct and multi-dimensional
// array initialisers; and the refusals that must come as error lines.
#include <functional>

#include "effect_fixture.h"

namespace korvo::effect::test {
namespace {

// Every case's effect starts with this.
const std::string Head = TexturedHead;

class ConstructsTest : public EffectTest {
  protected:
    // Draws the screen quad through `technique` and returns the pixels at the left and the right.
    std::pair<uint32_t, uint32_t> Draw(Effect* e, const char* technique) {
        DrawTechnique(e, technique);
        return {Pixel(16, 32), Pixel(48, 32)};
    }
};

TEST_F(ConstructsTest, EachConstructDrawsWhatTheReferenceWouldDraw) {
    struct Case {
        const char* name;
        const char* body;
        uint32_t left, right;
        std::function<void(Effect*)> setUp;
    };
    // Red on the left texel, green on the right.
    auto redGreen = [this](Effect* e) {
        e->SetTexture(e->GetParameterByName(nullptr, "Map"), MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00}));
    };
    const Case cases[] = {
        {"double is float",
         "double4 Colour = {0.5, 0.25, 1, 1};\n"
         "double4 PS(VS_OUTPUT In) : COLOR { double k = 1.0; return Colour * k; }\n"
         "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } "
         "}\n",
         0x8040FF, 0x8040FF, nullptr},
        {"a 1-D sampler reads a texture of height 1",
         "texture Map;\n"
         "sampler1D MapSampler = sampler_state { Texture = <Map>; MinFilter = Point; MagFilter = Point; };\n"
         "float4 PS(VS_OUTPUT In) : COLOR { return tex1D(MapSampler, In.Tex.x); }\n"
         "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } "
         "}\n",
         0xFF0000, 0x00FF00, redGreen},
        {"texCUBEproj divides by w",
         "texture Sky;\n"
         "samplerCUBE SkySampler = sampler_state { Texture = <Sky>; };\n"
         "float4 PS(VS_OUTPUT In) : COLOR { return texCUBEproj(SkySampler, float4(0, 0, 2, 2)) * 0.5; }\n"
         "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } "
         "}\n",
         0x008080, 0x008080,
         [this](Effect* e) { e->SetTexture(e->GetParameterByName(nullptr, "Sky"), MakeCube(0xFF00FFFF)); }},
        {"typedefs name types of parameters and functions",
         "typedef float4 Colour;\n"
         "Colour Tint = {0, 0, 1, 1};\n"
         "Colour PS(VS_OUTPUT In) : COLOR { return Tint; }\n"
         "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } "
         "}\n",
         0x0000FF, 0x0000FF, nullptr},
        {"void entry points with out parameters",
         "void VSOut(in float4 Pos : POSITION, in float2 Tex : TEXCOORD0, out float4 oPos : POSITION,\n"
         "           out float2 oTex : TEXCOORD0) { oPos = mul(Pos, WorldViewProj); oTex = Tex; }\n"
         "void PSOut(in float2 Tex : TEXCOORD0, out float4 Colour : COLOR0) { Colour = float4(Tex.x > 0.5, "
         "0, 1, 1); }\n"
         "technique T { pass P { VertexShader = compile vs_2_0 VSOut(); PixelShader = compile ps_2_0 "
         "PSOut(); } }\n",
         0x0000FF, 0xFF00FF, nullptr},
        {"struct initialisers fill the members in order",
         "struct Material { float3 Diffuse; float Gain; int Mode; };\n"
         "Material Mat = { {1, 0.5, 0}, 0.5, 1 };\n"
         "float4 PS(VS_OUTPUT In) : COLOR { return float4(Mat.Diffuse * Mat.Gain * Mat.Mode, 1); }\n"
         "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } "
         "}\n",
         0x804000, 0x804000, nullptr},
        {"arrays of arrays are element after element",
         "float4 Grid[2][3] = { {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, "
         "0, 1} };\n"
         "float4 PS(VS_OUTPUT In) : COLOR { return In.Tex.x < 0.5 ? Grid[1][1] : Grid[1][2]; }\n"
         "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } "
         "}\n",
         0xFF0000, 0x00FF00, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string errors;
        Effect* e = Make(Head + c.body, &errors);
        ASSERT_NE(e, nullptr) << errors;
        Matrix id = Identity();
        e->SetMatrix(e->GetParameterByName(nullptr, "WorldViewProj"), &id);
        if (c.setUp) c.setUp(e);
        auto [left, right] = Draw(e, "T");
        EXPECT_TRUE(Near(left, c.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, c.right)) << std::hex << right;
    }
}

// The shader array idiom: one vertex shader per bone or light count, the pass picking the one a
// parameter names; and state values computed from parameters (comparisons, ?:, intrinsics) when
// the pass is applied.
const char* const Picked = R"(
int Count = 0;
bool UseRed = true;
float Level = 0.25;
float4 VSCount(float4 Pos : POSITION, uniform int count) : POSITION {
    return mul(float4(Pos.xy * (count + 1) * 0.5, Pos.zw), WorldViewProj);
}
VertexShader CountShaders[2] = { compile vs_2_0 VSCount(0), compile vs_2_0 VSCount(1) };
technique T { pass P {
    VertexShader = (CountShaders[Count]);
    PixelShader = NULL;
    Lighting = false;
    ColorOp[0] = SelectArg1;
    ColorArg1[0] = TFactor;
    TextureFactor = (UseRed ? 0xFFFF0000 : 0xFF00FF00);
    AlphaBlendEnable = (Level > 0.5) && UseRed;
    AlphaRef = min(floor(Level * 255 + 0.5), 200);
    SrcBlend = One;
    DestBlend = One;
} }
)";

TEST_F(ConstructsTest, AShaderArrayAndStateValuesFollowTheirParameters) {
    std::string errors;
    Effect* e = Make(Head + Picked, &errors);
    ASSERT_NE(e, nullptr) << errors;
    Matrix id = Identity();
    e->SetMatrix(e->GetParameterByName(nullptr, "WorldViewProj"), &id);
    // Count 0: the half-size quad, red.
    Draw(e, "T");
    EXPECT_EQ(Pixel(4, 32), 0x000000u);
    EXPECT_EQ(Pixel(32, 32), 0xFF0000u);
    // Count 1: the whole target; green.
    e->SetInt(e->GetParameterByName(nullptr, "Count"), 1);
    e->SetBool(e->GetParameterByName(nullptr, "UseRed"), false);
    Draw(e, "T");
    EXPECT_EQ(Pixel(4, 32), 0x00FF00u);
    EXPECT_EQ(Pixel(32, 32), 0x00FF00u);
    uint32_t blend = 1;
    device->GetRenderState(RsAlphaBlendEnable, &blend);
    EXPECT_EQ(blend, 0u);
    // Out of range counts take the nearest element; blending follows the comparison.
    e->SetInt(e->GetParameterByName(nullptr, "Count"), 7);
    e->SetBool(e->GetParameterByName(nullptr, "UseRed"), true);
    e->SetFloat(e->GetParameterByName(nullptr, "Level"), 0.75f);
    uint32_t passes = 0;
    ASSERT_EQ(e->Begin(&passes, 0), Ok);
    ASSERT_EQ(e->BeginPass(0), Ok);
    device->GetRenderState(RsAlphaBlendEnable, &blend);
    EXPECT_EQ(blend, 1u);
    uint32_t factor = 0, ref = 0;
    device->GetRenderState(RsTextureFactor, &factor);
    EXPECT_EQ(factor, 0xFFFF0000u);
    device->GetRenderState(RsAlphaRef, &ref);
    EXPECT_EQ(ref, 191u);
    e->EndPass();
    e->End();
    // The parameters the pass reads are used by the technique.
    Handle t = e->GetTechniqueByName("T");
    for (const char* name : {"Count", "UseRed", "Level", "CountShaders"})
        EXPECT_TRUE(e->IsParameterUsed(e->GetParameterByName(nullptr, name), t)) << name;
}

TEST_F(ConstructsTest, ConstructsWithoutAMeaningHereAreErrorLines) {
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        // noise belongs to texture shaders; glslang would not survive it.
        {"float4 PS(VS_OUTPUT In) : COLOR { return noise(In.Tex.x); }\n"
         "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n",
         "noise"},
        {"float4 VSA(float4 p : POSITION) : POSITION { return p; }\n"
         "VertexShader Shaders[2] = { compile vs_2_0 VSA(), compile vs_2_0 VSA() };\n"
         "technique T { pass P { VertexShader = (Shaders); } }\n",
         "'Shaders' is a shader array"},
        {"float4 VSA(float4 p : POSITION) : POSITION { return p; }\n"
         "VertexShader Shaders[2] = { compile vs_2_0 VSA() };\n",
         "one shader for each element"},
        {"int N;\ntechnique T { pass P { VertexShader = (N[0]); } }\n", "'N' is not a shader array"},
        {"float A;\ntechnique T { pass P { AlphaRef = wibble(A); } }\n", "'wibble': no such function"},
        // A bracket before a parameter's name; glslang's parser would not survive it.
        {"float4 VSA(float2 [uv : TEXCOORD0) : POSITION { return 0; }\n"
         "technique T { pass P { VertexShader = compile vs_2_0 VSA(); } }\n",
         "unexpected token '['"},
    };
    for (const auto& c : cases) {
        std::string errors;
        EXPECT_EQ(Make(Head + c.body, &errors, "construct.fx"), nullptr) << c.body;
        EXPECT_EQ(errors.rfind("construct.fx(", 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

// glslang does not survive this shader (an undeclared name incremented in a comparison): the
// effect is an error line and the program goes on. The message depends on what glslang makes of
// it. Sanitizer builds run glslang in the test's own process, where it would take the test down.
TEST_F(ConstructsTest, AShaderTheCompilerDoesNotSurviveIsAnErrorLine) {
#if defined(KORVO_SANITIZE)
    GTEST_SKIP() << "glslang runs in the process in sanitizer builds";
#endif
    std::string errors;
    EXPECT_EQ(
        Make(Head + "float4 PS(VS_OUTPUT In) : COLOR { float4 c = 0; for (int i = 0; i < count++; i++) c += "
                    "0.1; return c; }\n"
                    "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n",
             &errors, "construct.fx"),
        nullptr);
    EXPECT_EQ(errors.rfind("construct.fx(", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    // The effect after it builds.
    EXPECT_NE(Make(Head + "float4 PS() : COLOR { return 1; }\n"
                          "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n"),
              nullptr);
}

}  // namespace
}  // namespace korvo::effect::test
