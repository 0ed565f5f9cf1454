// Effect files in the idioms Direct3D 9 era files were written in, each drawn and checked in
// pixels: a vertex output struct (POSITION included) shared as the pixel shader's input, passes
// back to the fixed function with `= 0`, one function compiled with different uniform arguments
// by several techniques, the device's alpha test over HLSL pixel shaders, and a struct array of
// lights set whole, by element and by member.
#include <functional>

#include "effect_fixture.h"

namespace korvo::effect::test {
namespace {

class IdiomTest : public EffectTest {};

// ---- A vertex output struct shared with the pixel shader ----

const char* const SharedStruct = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture Checker;
sampler2D CheckerSampler = sampler_state { Texture = <Checker>; MinFilter = Point; MagFilter = Point; };
struct VS_OUTPUT {
    float4 Position : POSITION;
    float4 Diffuse  : COLOR0;
    float2 TexCoord : TEXCOORD0;
};
VS_OUTPUT VS(float3 Pos : POSITION, float2 Tex : TEXCOORD0) {
    VS_OUTPUT Out;
    Out.Position = mul(float4(Pos, 1), WorldViewProj);
    Out.Diffuse = float4(0.5, 1, 1, 1);
    Out.TexCoord = Tex;
    return Out;
}
float4 PS(VS_OUTPUT In) : COLOR { return tex2D(CheckerSampler, In.TexCoord) * In.Diffuse; }
// Shader model 3 reads the position: the pixel's, as VPOS has it.
float4 PSPosition(VS_OUTPUT In) : COLOR { return In.Position.x < 32 ? float4(1, 0, 0, 1) : float4(0, 0, 1, 1); }
technique Model1 { pass P0 { VertexShader = compile vs_1_1 VS(); PixelShader = compile ps_1_1 PS(); } }
technique Model2 { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
technique Model3 { pass P0 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PSPosition(); } }
)";

TEST_F(IdiomTest, APixelShaderTakesTheVertexOutputStructWithItsPosition) {
    Effect* e = Load(SharedStruct);
    ASSERT_NE(e, nullptr);
    // White on the left half, green on the right.
    Texture* checker = MakeTexture(2, 1, {0xFFFFFFFF, 0xFF00FF00});
    ASSERT_EQ(e->SetTexture(e->GetParameterByName(nullptr, "Checker"), checker), Ok);
    for (const char* technique : {"Model1", "Model2"}) {
        DrawTechnique(e, technique);
        EXPECT_TRUE(Near(Pixel(10, 30), 0x80FFFF)) << technique << std::hex << " " << Pixel(10, 30);
        EXPECT_TRUE(Near(Pixel(50, 30), 0x00FF00)) << technique << std::hex << " " << Pixel(50, 30);
    }
    DrawTechnique(e, "Model3");
    EXPECT_EQ(Pixel(31, 10), 0xFF0000u);
    EXPECT_EQ(Pixel(32, 10), 0x0000FFu);
    // Below shader model 3 a read of the position is refused as the reference compiler does.
    std::string text = SharedStruct;
    text += "technique Reads2 { pass P0 { PixelShader = compile ps_2_0 PSPosition(); } }\n";
    std::string errors;
    EXPECT_EQ(Make(text, &errors, "reads.fx"), nullptr);
    EXPECT_EQ(errors.rfind("reads.fx(", 0), 0u) << errors;
    EXPECT_NE(errors.find("error X4502: invalid ps_2_0 input semantic 'POSITION'"), std::string::npos)
        << errors;
}

// ---- Passes back to the fixed function ----

const char* const FixedFunction = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 VS(float3 Pos : POSITION) : POSITION { return mul(float4(Pos, 1), WorldViewProj); }
float4 PS() : COLOR { return float4(1, 0, 0, 1); }
technique ShaderThenFixed {
    pass Shaded { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); }
    pass Fixed {
        VertexShader = 0;
        PixelShader = 0;
        Lighting = false;
        TextureFactor = 0xFF00FF00;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = TFactor;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = TFactor;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
    }
}
technique FixedOnly { pass P0 { VertexShader = NULL; PixelShader = 0; Lighting = false;
    TextureFactor = 0xFF0000FF; ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor; } }
)";

TEST_F(IdiomTest, ZeroAndNullShadersMeanTheFixedFunction) {
    Effect* e = Load(FixedFunction);
    ASSERT_NE(e, nullptr);
    Handle tech = e->GetTechniqueByName("ShaderThenFixed");
    PassDesc pd{};
    ASSERT_EQ(e->GetPassDesc(e->GetPass(tech, 1), &pd), Ok);
    EXPECT_FALSE(pd.hasVertexShader || pd.hasPixelShader);
    // The shader pass draws red, the fixed-function pass adds the texture factor's green.
    DrawTechnique(e, "ShaderThenFixed");
    EXPECT_EQ(Pixel(32, 32), 0xFFFF00u);
    DrawTechnique(e, "FixedOnly");
    EXPECT_EQ(Pixel(32, 32), 0x0000FFu);
    VertexShader* vs = reinterpret_cast<VertexShader*>(1);
    device->GetVertexShader(&vs);
    EXPECT_EQ(vs, nullptr);
}

// ---- One function, several techniques, different uniform arguments ----

const char* const UniformArguments = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 Tint = {0, 0, 1, 1};
static const int VertexDiffuse_None = 0;
#define VertexDiffuse_Tint 1
texture Left; texture Right;
sampler2D LeftSampler = sampler_state { Texture = <Left>; };
sampler2D RightSampler = sampler_state { Texture = <Right>; };
struct VS_OUTPUT { float4 Position : POSITION; float4 Diffuse : COLOR0; float2 Tex : TEXCOORD0; };
// `scale` halves the quad at 1; `mirror` turns it about the vertical axis.
VS_OUTPUT VS(float3 Pos : POSITION, float2 Tex : TEXCOORD0, uniform int diffuse, uniform int scale,
             uniform bool mirror) {
    VS_OUTPUT Out;
    float3 p = Pos * (scale * 0.5);
    if (mirror) p.x = -p.x;
    Out.Position = mul(float4(p, 1), WorldViewProj);
    Out.Diffuse = diffuse == VertexDiffuse_None ? float4(1, 1, 1, 1) : Tint;
    Out.Tex = Tex;
    return Out;
}
float4 PS(VS_OUTPUT In, uniform sampler2D s, uniform float gain = 1.0) : COLOR {
    return tex2D(s, In.Tex) * In.Diffuse * gain;
}
// Overloads: the arguments pick the one whose uniform parameters take them.
float4 Flat() : COLOR { return float4(0, 1, 0, 1); }
float4 Flat(uniform float g) : COLOR { return float4(0, g, 0, 1); }
technique Plain { pass P0 {
    VertexShader = compile vs_1_1 VS(VertexDiffuse_None, 1, false);
    PixelShader = compile ps_2_0 PS(LeftSampler);
} }
technique Tinted { pass P0 {
    VertexShader = compile vs_1_1 VS(VertexDiffuse_Tint, 2, true);
    PixelShader = compile ps_2_0 PS(RightSampler, 0.5);
} }
technique Overloaded { pass P0 {
    VertexShader = compile vs_1_1 VS(0, 2, false);
    PixelShader = compile ps_2_0 Flat(0.25);
} }
)";

TEST_F(IdiomTest, OneFunctionServesTechniquesWithDifferentUniformArguments) {
    Effect* e = Load(UniformArguments);
    ASSERT_NE(e, nullptr);
    // Left: red then green across; right: all white.
    Texture* left = MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00});
    Texture* right = MakeTexture(1, 1, {0xFFFFFFFF});
    ASSERT_EQ(e->SetTexture(e->GetParameterByName(nullptr, "Left"), left), Ok);
    ASSERT_EQ(e->SetTexture(e->GetParameterByName(nullptr, "Right"), right), Ok);
    // Half size, white diffuse, the left texture: red then green in the middle half.
    DrawTechnique(e, "Plain");
    EXPECT_EQ(Pixel(4, 32), 0x000000u);
    EXPECT_EQ(Pixel(20, 32), 0xFF0000u);
    EXPECT_EQ(Pixel(44, 32), 0x00FF00u);
    EXPECT_EQ(Pixel(60, 32), 0x000000u);
    // Full size, the tint, mirrored (so the quad's back faces the camera), the right texture at
    // half gain: half blue everywhere.
    DrawTechnique(e, "Tinted");
    EXPECT_TRUE(Near(Pixel(4, 32), 0x000080)) << std::hex << Pixel(4, 32);
    EXPECT_TRUE(Near(Pixel(60, 32), 0x000080)) << std::hex << Pixel(60, 32);
    DrawTechnique(e, "Overloaded");
    EXPECT_TRUE(Near(Pixel(32, 32), 0x004000)) << std::hex << Pixel(32, 32);
    // The tint is a parameter the Tinted technique reads through its vertex shader; the
    // uniform arguments are no parameters.
    EXPECT_TRUE(e->IsParameterUsed(e->GetParameterByName(nullptr, "Tint"), e->GetTechniqueByName("Tinted")));
    EXPECT_EQ(e->GetParameterByName(nullptr, "diffuse"), nullptr);
    // More arguments than any overload takes: the reference compiler's refusal.
    std::string text = UniformArguments;
    text += "technique Wrong { pass P0 { PixelShader = compile ps_2_0 Flat(1, 2); } }\n";
    std::string errors;
    EXPECT_EQ(Make(text, &errors, "args.fx"), nullptr);
    EXPECT_NE(errors.find("error X3013: 'Flat': no matching 2 parameter function"), std::string::npos)
        << errors;
}

// ---- The alpha test over HLSL pixel shaders ----

const char* const AlphaTested = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
texture Base;
sampler2D BaseSampler = sampler_state { Texture = <Base>; MinFilter = Point; MagFilter = Point; };
struct VS_OUTPUT { float4 Position : POSITION; float2 Tex : TEXCOORD0; };
VS_OUTPUT VS(float3 Pos : POSITION, float2 Tex : TEXCOORD0) {
    VS_OUTPUT Out; Out.Position = mul(float4(Pos, 1), WorldViewProj); Out.Tex = Tex; return Out;
}
float4 PS(VS_OUTPUT In) : COLOR { return tex2D(BaseSampler, In.Tex); }
technique Model2 { pass P0 {
    VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS();
    AlphaTestEnable = true; AlphaFunc = Greater; AlphaRef = 200;
} }
technique Model3 { pass P0 {
    VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS();
    AlphaTestEnable = TRUE; AlphaFunc = GREATER; AlphaRef = 0xC8;
} }
)";

TEST_F(IdiomTest, TheAlphaTestAppliesToHlslPixelShaders) {
    Effect* e = Load(AlphaTested);
    ASSERT_NE(e, nullptr);
    // Alpha 100 on the left, 255 on the right.
    Texture* base = MakeTexture(2, 1, {0x64FF0000, 0xFF00FF00});
    ASSERT_EQ(e->SetTexture(e->GetParameterByName(nullptr, "Base"), base), Ok);
    for (const char* technique : {"Model2", "Model3"}) {
        DrawTechnique(e, technique, 0xFF202020);
        EXPECT_EQ(Pixel(10, 32), 0x202020u) << technique;
        EXPECT_EQ(Pixel(50, 32), 0x00FF00u) << technique;
        uint32_t on = 1;
        device->GetRenderState(RsAlphaTestEnable, &on);
        EXPECT_EQ(on, 0u) << technique;
    }
}

// ---- A struct array of lights ----

const char* const LitEffect = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
struct Light {
    float3 Position;
    float3 Diffuse;
    float3 Direction;
    float3 Attenuation;
    float Range;
    float Falloff;
    float Enabled;
};
Light Lights[4];
float4 Ambient = {0, 0, 0, 1};
struct VS_OUTPUT { float4 Position : POSITION; float3 Normal : TEXCOORD0; };
VS_OUTPUT VS(float3 Pos : POSITION) {
    VS_OUTPUT Out; Out.Position = mul(float4(Pos, 1), WorldViewProj); Out.Normal = float3(0, 0, -1);
    return Out;
}
float4 PS(VS_OUTPUT In, uniform int count) : COLOR {
    float3 c = Ambient.rgb;
    for (int i = 0; i < count; i++) {
        float lambert = saturate(dot(In.Normal, -Lights[i].Direction));
        c += Lights[i].Diffuse * lambert * Lights[i].Enabled * saturate(Lights[i].Range / 100);
    }
    return float4(c, 1);
}
technique Lit { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_3_0 PS(4); } }
)";

struct LightValue {
    float position[3], diffuse[3], direction[3], attenuation[3], range, falloff, enabled;
};
static_assert(sizeof(LightValue) == 60);

TEST_F(IdiomTest, AStructArrayIsDescribedAndSetWholeByElementAndByMember) {
    Effect* e = Load(LitEffect);
    ASSERT_NE(e, nullptr);
    Handle lights = e->GetParameterByName(nullptr, "Lights");
    ParameterDesc d{};
    ASSERT_EQ(e->GetParameterDesc(lights, &d), Ok);
    EXPECT_EQ(d.cls, PcStruct);
    EXPECT_EQ(d.type, PtVoid);
    EXPECT_EQ(d.elements, 4u);
    EXPECT_EQ(d.structMembers, 7u);
    EXPECT_EQ(d.bytes, 240u);
    // Element handles are structs of the seven members; their members are the struct's.
    Handle second = e->GetParameter(lights, 1);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(e->GetParameterDesc(second, &d), Ok);
    EXPECT_STREQ(d.name, "Lights");
    EXPECT_EQ(d.cls, PcStruct);
    EXPECT_EQ(d.elements, 0u);
    EXPECT_EQ(d.structMembers, 7u);
    EXPECT_EQ(d.bytes, 60u);
    EXPECT_EQ(e->GetParameter(lights, 4), nullptr);
    EXPECT_EQ(e->GetParameter(lights, 1), second);
    Handle diffuse = e->GetParameter(second, 1);
    ASSERT_EQ(e->GetParameterDesc(diffuse, &d), Ok);
    EXPECT_STREQ(d.name, "Diffuse");
    EXPECT_EQ(d.cls, PcVector);
    EXPECT_EQ(d.columns, 3u);
    EXPECT_EQ(d.bytes, 12u);
    EXPECT_EQ(e->GetParameterByName(second, "Diffuse"), diffuse);
    EXPECT_EQ(e->GetParameterByName(nullptr, "Lights[1].Diffuse"), diffuse);
    EXPECT_EQ(e->GetParameterByName(nullptr, "Lights[1]"), second);
    EXPECT_EQ(e->GetParameterByName(nullptr, "Lights[9]"), nullptr);

    // The whole array: red from light 0, half green from light 2; light 1 is off, light 3 out of
    // range; light 2 meets the surface at 60 degrees.
    LightValue all[4] = {};
    all[0] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 0}, 100, 1, 1};
    all[1] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, 100, 1, 0};
    all[2] = {{0, 0, 0}, {0, 1, 0}, {0, 0.8660254f, 0.5f}, {1, 0, 0}, 100, 1, 1};
    all[3] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, 0, 1, 1};
    EXPECT_EQ(e->SetValue(lights, all, 241), ErrInvalidCall);
    ASSERT_EQ(e->SetValue(lights, all, sizeof(all)), Ok);
    DrawTechnique(e, "Lit");
    EXPECT_TRUE(Near(Pixel(32, 32), 0xFF8000)) << std::hex << Pixel(32, 32);
    LightValue back[4] = {};
    ASSERT_EQ(e->GetValue(lights, back, sizeof(back)), Ok);
    EXPECT_EQ(std::memcmp(back, all, sizeof(all)), 0);

    // One element, then one member of another: light 1 on in blue, light 0's diffuse down to
    // a quarter red.
    LightValue blue = all[1];
    blue.enabled = 1;
    ASSERT_EQ(e->SetValue(second, &blue, sizeof(blue)), Ok);
    const float quarter[4] = {0.25f, 0, 0, 0};
    ASSERT_EQ(e->SetVector(e->GetParameterByName(e->GetParameter(lights, 0), "Diffuse"), quarter), Ok);
    float enabled = 0;
    EXPECT_EQ(e->GetFloat(e->GetParameterByName(second, "Enabled"), &enabled), Ok);
    EXPECT_EQ(enabled, 1.0f);
    DrawTechnique(e, "Lit");
    EXPECT_TRUE(Near(Pixel(32, 32), 0x4080FF)) << std::hex << Pixel(32, 32);
    // A member's value reads back through the whole array.
    ASSERT_EQ(e->GetValue(lights, back, sizeof(back)), Ok);
    EXPECT_EQ(back[0].diffuse[0], 0.25f);
    EXPECT_EQ(back[1].enabled, 1.0f);
    // Setters of the wrong shape are refused.
    EXPECT_EQ(e->SetFloat(second, 1.0f), ErrInvalidCall);
    EXPECT_EQ(e->SetVector(lights, quarter), ErrInvalidCall);
}

}  // namespace
}  // namespace korvo::effect::test
