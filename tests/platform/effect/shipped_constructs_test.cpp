// Constructs that effect files shipped with games, samples and engines of the Direct3D 9 era use,
// each in a small effect of our own that is created and drawn (or whose annotations are read):
// arrays in annotations, casts of vectors to arrays, anonymous structs, register bindings for one
// profile, intrinsics in state values, sampler arrays with a sampler_state for each element,
// technique10 blocks beside Direct3D 9 techniques and the functions, texture objects, sampler states
// and constant buffers those use, a sampler_state without its ';', and the error line for an
// annotation that names an undeclared identifier.
#include "effect_fixture.h"

namespace korvo::effect::test {
namespace {

const std::string Head = TexturedHead;
const char* const Pass = "VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS();";

class ShippedConstructTest : public EffectTest {
  protected:
    // An effect that must not build: its one error line.
    std::string ErrorOf(const std::string& text, const char* name = "fail.fx") {
        std::string errors;
        EXPECT_EQ(Make(text, &errors, name), nullptr) << text;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        return errors;
    }
};

// ---- Arrays in annotations ----

// Vertex layouts declared as annotations, sized by their values or by the declaration, with nested
// braces; and a parameter's annotation array, which the compiler sees beside the parameter.
const char* const ArrayAnnotations = R"(
float4 Tint < int Channels[4] = { 2, 1, 0, 3 }; float Gains[] = { 0.5, 0.25 }; > = {0, 1, 0, 1};
float4 PS(VS_OUTPUT In) : COLOR { return Tint; }
technique T < int D[] = { 0, 1, 2, 3 }; float2 Offsets[] = { {1, 2}, {3, 4}, {5, 6} }; int3 Sized[2] = { {1, 2, 3}, {4, 5, 6} }; >
{ pass P < bool Flags[3] = { true, false, 1 }; > { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

TEST_F(ShippedConstructTest, ArrayValuesOfAnnotationsAreReadAsArrays) {
    Effect* e = Load(Head + ArrayAnnotations);
    ASSERT_NE(e, nullptr);
    DrawTechnique(e, "T");
    EXPECT_EQ(Pixel(32, 32), 0x00FF00u);
    Handle t = e->GetTechniqueByName("T");
    const struct {
        Handle object;
        const char* name;
        ParameterClass cls;
        ParameterType type;
        uint32_t rows, columns, elements;
        std::vector<float> values;
    } cases[] = {
        {t, "D", PcScalar, PtInt, 1, 1, 4, {0, 1, 2, 3}},
        {t, "Offsets", PcVector, PtFloat, 1, 2, 3, {1, 2, 3, 4, 5, 6}},
        {t, "Sized", PcVector, PtInt, 1, 3, 2, {1, 2, 3, 4, 5, 6}},
        {e->GetPass(t, 0), "Flags", PcScalar, PtBool, 1, 1, 3, {1, 0, 1}},
        {Param(e, "Tint"), "Channels", PcScalar, PtInt, 1, 1, 4, {2, 1, 0, 3}},
        {Param(e, "Tint"), "Gains", PcScalar, PtFloat, 1, 1, 2, {0.5f, 0.25f}},
    };
    for (const auto& c : cases) {
        Handle a = e->GetAnnotationByName(c.object, c.name);
        ASSERT_NE(a, nullptr) << c.name;
        ParameterDesc d{};
        ASSERT_EQ(e->GetParameterDesc(a, &d), Ok) << c.name;
        EXPECT_EQ(d.cls, c.cls) << c.name;
        EXPECT_EQ(d.type, c.type) << c.name;
        EXPECT_EQ(d.rows, c.rows) << c.name;
        EXPECT_EQ(d.columns, c.columns) << c.name;
        EXPECT_EQ(d.elements, c.elements) << c.name;
        EXPECT_EQ(d.bytes, 4 * c.values.size()) << c.name;
        const uint32_t n = uint32_t(c.values.size());
        std::vector<float> floats(n);
        ASSERT_EQ(e->GetFloatArray(a, floats.data(), n), Ok) << c.name;
        EXPECT_EQ(floats, c.values) << c.name;
        std::vector<int32_t> ints(n);
        ASSERT_EQ(e->GetIntArray(a, ints.data(), n), Ok) << c.name;
        for (uint32_t k = 0; k < n; ++k) EXPECT_EQ(ints[k], int32_t(c.values[k])) << c.name << " " << k;
        // The raw value: ints and bools as 32-bit integers, floats as floats.
        std::vector<uint32_t> raw(n);
        ASSERT_EQ(e->GetValue(a, raw.data(), 4 * n), Ok) << c.name;
        for (uint32_t k = 0; k < n; ++k) {
            float f = 0;
            std::memcpy(&f, &raw[k], 4);
            EXPECT_EQ(c.type == PtFloat ? f : float(int32_t(raw[k])), c.values[k]) << c.name << " " << k;
        }
        // No more than the array holds.
        std::vector<int32_t> more(n + 1);
        EXPECT_EQ(e->GetIntArray(a, more.data(), n + 1), ErrInvalidCall) << c.name;
    }
}

// ---- Casts of vectors to arrays ----

// The skinned-mesh idiom: blend weights and bone indices taken from vectors as arrays.
const char* const ArrayCasts = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 Tint = {0.2, 0.4, 0.6, 1};
struct VS_OUT { float4 Pos : POSITION; float4 Colour : COLOR0; };
VS_OUT VS(float4 Pos : POSITION, float4 w : BLENDWEIGHT) {
    VS_OUT Out;
    float a[4] = (float[4])w;
    float2 pairs[2] = (float2[2])
        w.wzyx;
    Out.Pos = mul(Pos, WorldViewProj);
    Out.Colour = float4(a[2], pairs[1].y, a[0], 1);
    return Out;
}
float4 PS(VS_OUT In) : COLOR {
    int i[4] = (int[4])D3DCOLORtoUBYTE4(Tint);
    return In.Colour.x > 0.5 ? float4(i[0], i[1], i[2], 255) / 255 : In.Colour;
}
static const float4 Steps = {10, 20, 30, 40};
static float Table[4] = (float[4])Steps;
technique Weights { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS();
    AlphaRef = Table[2] + ((int[4])Steps)[3]; } }
)";

TEST_F(ShippedConstructTest, ACastOfAVectorToAnArrayTakesItsComponentsInOrder) {
    Effect* e = Load(ArrayCasts);
    ASSERT_NE(e, nullptr);
    struct Vertex {
        float x, y, z, w[4];
    };
    VertexDeclaration* decl = nullptr;
    const VertexElement elements[] = {{0, 0, DeclFloat3, 0, DeclUsagePosition, 0},
                                      {0, 12, DeclFloat4, 0, DeclUsageBlendWeight, 0},
                                      DeclEnd};
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), Ok);
    Own(decl);
    // Weights 0.25, 0.5, 0.75, 1 on the left half and 0.75, 0.5, 0.25, 0 on the right.
    const Vertex quads[2][4] = {
        {{-1, 1, 0.5f, {0.25f, 0.5f, 0.75f, 1}},
         {0, 1, 0.5f, {0.25f, 0.5f, 0.75f, 1}},
         {-1, -1, 0.5f, {0.25f, 0.5f, 0.75f, 1}},
         {0, -1, 0.5f, {0.25f, 0.5f, 0.75f, 1}}},
        {{0, 1, 0.5f, {0.75f, 0.5f, 0.25f, 0}},
         {1, 1, 0.5f, {0.75f, 0.5f, 0.25f, 0}},
         {0, -1, 0.5f, {0.75f, 0.5f, 0.25f, 0}},
         {1, -1, 0.5f, {0.75f, 0.5f, 0.25f, 0}}},
    };
    ASSERT_EQ(e->SetTechnique(e->GetTechniqueByName("Weights")), Ok);
    device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1, 0);
    device->BeginScene();
    device->SetVertexDeclaration(decl);
    DrawWith(e, [&] {
        for (const auto& q : quads) device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(Vertex));
        uint32_t alphaRef = 0;
        device->GetRenderState(RsAlphaRef, &alphaRef);
        EXPECT_EQ(alphaRef, 70u);  // 30 + 40
    });
    device->EndScene();
    // Left: a[2] = 0.75 picks the pixel shader's bytes of Tint (b, g, r of a D3DCOLOR); right:
    // (a[2], pairs[1].y, a[0]) = (0.25, w.x, 0.75), the pairs of w.wzyx being (w, z) and (y, x).
    EXPECT_TRUE(Near(Pixel(16, 32), 0x996633)) << std::hex << Pixel(16, 32);
    EXPECT_TRUE(Near(Pixel(48, 32), 0x40BFBF)) << std::hex << Pixel(48, 32);
}

TEST_F(ShippedConstructTest, ACastToAnArrayKeepsTheLinesOfTheCompilersErrors) {
    // The cast's operand spans two lines; the fault two lines below it is reported on its own line.
    const std::string text = Head +
                             "float4 W;\n"
                             "float4 PS(VS_OUTPUT In) : COLOR {\n"
                             "    float a[4] = (float[4])(W *\n"
                             "        2);\n"
                             "    return float4(a[0], a[1], Missing, 1);\n"
                             "}\n"
                             "technique T { pass P { " +
                             Pass + " } }\n";
    const std::string errors = ErrorOf(text, "cast.fx");
    const int line = int(std::count(Head.begin(), Head.end(), '\n')) + 5;
    EXPECT_EQ(errors.rfind("cast.fx(" + std::to_string(line) + ",", 0), 0u) << errors;
    EXPECT_NE(errors.find("Missing"), std::string::npos) << errors;
}

// ---- Anonymous structs ----

const char* const AnonymousStruct = R"(
struct { float4x4 uvMatrix[7] : UVMatrix; float4 Colour; } UserData;
float4 PS(VS_OUTPUT In) : COLOR { return mul(float4(In.Tex, 0, 1), UserData.uvMatrix[2]) * UserData.Colour; }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

TEST_F(ShippedConstructTest, AnAnonymousStructIsTheTypeOfItsVariable) {
    Effect* e = Load(Head + AnonymousStruct);
    ASSERT_NE(e, nullptr);
    Handle user = Param(e, "UserData");
    ParameterDesc d{};
    ASSERT_EQ(e->GetParameterDesc(user, &d), Ok);
    EXPECT_EQ(d.cls, PcStruct);
    EXPECT_EQ(d.structMembers, 2u);
    EXPECT_EQ(d.bytes, (7u * 16 + 4) * 4);
    Handle uv = e->GetParameterBySemantic(user, "UVMatrix");
    ASSERT_NE(uv, nullptr);
    ASSERT_EQ(e->GetParameterDesc(uv, &d), Ok);
    EXPECT_EQ(d.elements, 7u);
    // Element 2 swaps u for the constant 1: a colour of (1, v, 0) times the tint.
    Matrix m{};
    m.m[1][1] = 1;
    m.m[3][0] = 1;
    m.m[3][3] = 1;
    ASSERT_EQ(e->SetMatrix(e->GetParameter(uv, 2), &m), Ok);
    const float colour[4] = {1, 1, 0.5f, 1};
    ASSERT_EQ(e->SetVector(e->GetParameterByName(nullptr, "UserData.Colour"), colour), Ok);
    DrawTechnique(e, "T");
    EXPECT_TRUE(Near(Pixel(8, 16), 0xFF4000, 4)) << std::hex << Pixel(8, 16);
    EXPECT_TRUE(Near(Pixel(56, 48), 0xFFC000, 4)) << std::hex << Pixel(56, 48);
}

// ---- Register bindings for one profile ----

const char* const ProfileRegisters = R"(
texture A;
texture B;
sampler S : register(ps_2_0, s1);
float4 lightPos : LightPosition : register(vs_2_0, c12) = {1, 1, 1, 1};
struct VS_LIT { float4 Position : POSITION; float2 Tex : TEXCOORD0; float4 Light : COLOR0; };
VS_LIT VSLit(float4 Pos : POSITION, float2 Tex : TEXCOORD0) {
    VS_LIT Out; Out.Position = mul(Pos, WorldViewProj); Out.Tex = Tex; Out.Light = lightPos; return Out;
}
float4 PS(VS_LIT In) : COLOR { return tex2D(S, In.Tex) * In.Light; }
technique Model2 { pass P {
    VertexShader = compile vs_2_0 VSLit(); PixelShader = compile ps_2_0 PS();
    Texture[0] = <A>; Texture[1] = <B>; } }
technique Model3 { pass P {
    VertexShader = compile vs_3_0 VSLit(); PixelShader = compile ps_3_0 PS();
    Texture[0] = <A>; Texture[1] = <B>; } }
)";

TEST_F(ShippedConstructTest, ARegisterBindingForAProfileHoldsForThatProfilesShaders) {
    Effect* e = Load(Head + ProfileRegisters);
    ASSERT_NE(e, nullptr);
    e->SetTexture(Param(e, "A"), MakeTexture(1, 1, {0xFFFF0000}));
    e->SetTexture(Param(e, "B"), MakeTexture(1, 1, {0xFF00FF00}));
    const float half[4] = {0.5f, 1, 1, 1};
    ASSERT_EQ(e->SetVector(e->GetParameterBySemantic(nullptr, "LightPosition"), half), Ok);
    // The ps_2_0 shader reads its sampler on unit 1, where the pass puts B; the ps_3_0 one is not
    // bound and takes the first unit, which holds A. The constant goes by name either way.
    DrawTechnique(e, "Model2");
    EXPECT_EQ(Pixel(32, 32), 0x00FF00u);
    DrawTechnique(e, "Model3");
    EXPECT_TRUE(Near(Pixel(32, 32), 0x800000)) << std::hex << Pixel(32, 32);
    // A shader type alone holds for each of its versions; a profile that is none is refused.
    Effect* any = Load(Head +
                       "texture A;\ntexture B;\nsampler S : register(ps, s1);\n"
                       "float4 PS(VS_OUTPUT In) : COLOR { return tex2D(S, In.Tex); }\n"
                       "technique T { pass P { VertexShader = compile vs_3_0 VS(); PixelShader = "
                       "compile ps_3_0 PS(); Texture[0] = <A>; Texture[1] = <B>; } }\n");
    ASSERT_NE(any, nullptr);
    any->SetTexture(any->GetParameterByName(nullptr, "A"), MakeTexture(1, 1, {0xFFFF0000}));
    any->SetTexture(any->GetParameterByName(nullptr, "B"), MakeTexture(1, 1, {0xFF0000FF}));
    DrawTechnique(any, "T");
    EXPECT_EQ(Pixel(32, 32), 0x0000FFu);
    const std::string errors = ErrorOf("sampler S : register(xs_2_0, s1);\n", "register.fx");
    EXPECT_EQ(errors.rfind("register.fx(1,22): error X3000: 'xs_2_0'", 0), 0u) << errors;
}

// ---- Intrinsics in state values ----

// A light's pass that tests depth only while the camera is outside the light's reach.
const char* const LightReach = R"(
float4x4 gViewInverse : ViewInverse = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 0, 1};
float3 sLightPosition = {0, 0, 0};
float sLightAttenuation = 2;
float4 Colour = {0, 1, 0, 1};
bool ChooseZEnable() {
    if ((length(gViewInverse[3].xyz - sLightPosition) - sLightAttenuation * 2) < 0)
        return false;
    return true;
}
float4 PS() : COLOR { return Colour; }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS();
    ZEnable = ChooseZEnable(); } }
)";

TEST_F(ShippedConstructTest, IntrinsicsInAStateFunctionAreComputedFromTheParameters) {
    Effect* e = Load(Head + LightReach);
    ASSERT_NE(e, nullptr);
    // The quad at depth 0.5 behind a depth buffer cleared to 0.25: hidden while depth is tested.
    auto draw = [&] { DrawTechnique(e, "T", 0xFF000000, 0.25f); };
    draw();  // the camera 5 from the light, which reaches 4
    EXPECT_EQ(Pixel(32, 32), 0x000000u);
    e->SetFloat(Param(e, "sLightAttenuation"), 3);
    draw();
    EXPECT_EQ(Pixel(32, 32), 0x00FF00u);
    EXPECT_TRUE(e->IsParameterUsed(Param(e, "gViewInverse"), e->GetTechniqueByName("T")));
}

TEST_F(ShippedConstructTest, EachIntrinsicIsComputedAsTheCompilerFoldsIt) {
    const struct {
        const char* value;
        uint32_t expected;
    } cases[] = {
        {"length(float3(3, 4, 0))", 5},
        {"dot(float3(1, 2, 3), float3(4, 5, 6))", 32},
        {"round(normalize(float3(0, 3, 4)).z * 100)", 80},
        {"distance(float2(1, 1), float2(4, 5))", 5},
        {"cross(float3(1, 0, 0), float3(0, 1, 0)).z * 9", 9},
        {"reflect(float2(1, -1), float2(0, 1)).y * 10", 10},
        {"round(refract(float2(0, -1), float2(0, 1), 0.5).y * -10)", 10},
        {"faceforward(float2(0, 1), float2(0, 1), float2(0, 1)).y + 2", 1},
        {"abs(-7) + min(3, 9) * 10 + max(1, 2) * 100", 237},
        {"clamp(300, 0, 255) + saturate(1.5)", 256},
        {"lerp(10, 20, 0.25) * 2", 25},
        {"sqrt(81) + pow(2, 5)", 41},
        {"floor(2.7) + ceil(2.2) * 10 + frac(3.75) * 100", 107},
        {"round(sin(radians(30)) * 100) + round(cos(0) * 7)", 57},
        {"round(tan(radians(45)) * 100)", 100},
        {"round(degrees(atan2(1, 1)) + degrees(acos(0.5)) + degrees(asin(1)) + degrees(atan(1)))", 240},
        {"round((sinh(1) + cosh(1)) * 100 + tanh(0))", 272},
        {"round(exp(1) * 100) + exp2(4) + log2(8) + round(log(exp(2))) + round(log10(1000))", 296},
        {"rsqrt(4) * 10 + trunc(-4.9) + sign(-3) + 20", 20},
        {"step(0.5, 0.7) * 3 + smoothstep(0, 10, 5) * 100 + fmod(17, 5) + ldexp(1, 3)", 63},
        {"any(float2(0, 1)) + all(float2(0, 1)) * 2 + isnan(1) + isinf(1) + isfinite(1) * 4", 5},
        {"lit(0.5, 0.5, 2).z * 100 + lit(-1, 0.5, 2).y + dst(float4(1, 2, 3, 4), float4(5, 6, 7, 8)).y", 37},
        {"D3DCOLORtoUBYTE4(float4(0.2, 0.4, 0.6, 1)).x", 153},
        {"ddx(5) + ddy(5) + fwidth(5) + 1", 1},
        // Matrices: a vector times a matrix is a row times it, the other way a column.
        {"mul(float2(1, 2), float2x2(3, 4, 5, 6)).y", 16},
        {"mul(float2x2(3, 4, 5, 6), float2(1, 2)).y", 17},
        {"mul(M, M)[1][0]", 15},
        {"mul(2, M)[1].y", 8},
        {"mul(float3(1, 2, 3), float3(4, 5, 6))", 32},
        {"mul(float4(1, 1, 1, 1), Place)[1] + mul(Place, float4(0, 0, 1, 1)).w", 18},
        {"transpose(M)[0][1] * 10 + transpose(float3x2(1, 2, 3, 4, 5, 6))[1][2]", 36},
        {"determinant(float3x3(2, 0, 0, 0, 3, 0, 0, 0, 4)) + determinant(M)", 22},
        {"length(Place[3].xyz)", 13},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(
                                     "float2x2 M = {1, 2, 3, 4};\n"
                                     "float4x4 Place = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 12, 1};\n"
                                     "technique T { pass P { AlphaRef = ") +
                                 c.value + "; } }\n";
        std::string errors;
        Effect* e = Make(text, &errors);
        ASSERT_NE(e, nullptr) << c.value << ": " << errors;
        EXPECT_EQ(StateInPass(e, RsAlphaRef), c.expected) << c.value;
    }
    // What has no value keeps the state at 0: a normal of length 0, a log of a negative number.
    for (const char* value : {"normalize(float2(0, 0)).x + 5", "log(-1) + 5"}) {
        std::string errors;
        Effect* e = Make(std::string("technique T { pass P { AlphaRef = ") + value + "; } }\n", &errors);
        ASSERT_NE(e, nullptr) << value << ": " << errors;
        EXPECT_EQ(StateInPass(e, RsAlphaRef), 0u) << value;
    }
}

// ---- Sampler arrays ----

// Two elements, each with its own texture and addressing: the left half reads element 0 (which
// wraps u = 1.25 to the texture's first texel), the right half element 1 (which clamps it to the
// last), and a loop over the elements sums their first texels.
const char* const SamplerArray = R"(
texture t0;
texture t1;
sampler s[2] = {
    sampler_state { Texture = (t0); AddressU = Wrap; MinFilter = Point; MagFilter = Point; },
    sampler_state { Texture = (t1); AddressU = Clamp; MinFilter = Point; MagFilter = Point; }
};
float4 PSHalves(VS_OUTPUT In) : COLOR {
    return In.Tex.x < 0.5 ? tex2D(s[0], float2(1.25, 0.5)) : tex2D(s[1], float2(1.25, 0.5));
}
float4 PSLoop(VS_OUTPUT In) : COLOR {
    float4 c = 0;
    for (int i = 0; i < 2; i++) c += tex2D(s[i], float2(0.25, 0.5));
    return c;
}
technique Halves { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSHalves(); } }
technique Loop { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSLoop(); } }
technique Bound { pass P { VertexShader = NULL; PixelShader = NULL; FVF = XYZ | TEX1; Lighting = false;
    Sampler[0] = (s[1]); } }
)";

TEST_F(ShippedConstructTest, ASamplerArrayAppliesEachElementsSamplerState) {
    Effect* e = Load(Head + SamplerArray);
    ASSERT_NE(e, nullptr);
    ParameterDesc d{};
    ASSERT_EQ(e->GetParameterDesc(Param(e, "s"), &d), Ok);
    EXPECT_EQ(d.type, PtSampler);
    EXPECT_EQ(d.elements, 2u);
    e->SetTexture(Param(e, "t0"), MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00}));
    e->SetTexture(Param(e, "t1"), MakeTexture(2, 1, {0xFF0000FF, 0xFFFFFFFF}));
    DrawTechnique(e, "Halves");
    EXPECT_EQ(Pixel(16, 32), 0xFF0000u);
    EXPECT_EQ(Pixel(48, 32), 0xFFFFFFu);
    DrawTechnique(e, "Loop");
    EXPECT_EQ(Pixel(32, 32), 0xFF00FFu);
    // End puts the sampler states back.
    uint32_t address = 0;
    device->GetSamplerState(1, SampAddressU, &address);
    EXPECT_EQ(address, uint32_t(AddrWrap));
    // An element bound to a stage by a pass state.
    DrawTechnique(e, "Bound");
    EXPECT_EQ(Pixel(16, 32), 0x0000FFu);
    EXPECT_EQ(Pixel(48, 32), 0xFFFFFFu);
    for (uint32_t p = 0; p < 2; ++p)
        EXPECT_TRUE(e->IsParameterUsed(Param(e, p ? "t1" : "t0"), e->GetTechniqueByName("Loop")));
}

TEST_F(ShippedConstructTest, ASamplerArrayThatCannotBeDrawnIsAnErrorLine) {
    const struct {
        const char* body;
        int line;
        const char* message;
    } cases[] = {
        {"texture t0;\nsampler s[2] = { sampler_state { Texture = (t0); } };\n", 2,
         "'s' needs one sampler_state for each element"},
        // An index the shader computes: the device picks samplers by constant indices only.
        {"sampler s[2];\nint Pick;\nfloat4 PS(VS_OUTPUT In) : COLOR { return tex2D(s[Pick], In.Tex); }\n"
         "technique T { pass P {\n VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } "
         "}\n",
         5, "sampler array 's' is indexed by a value the shader computes"},
    };
    const int head = int(std::count(Head.begin(), Head.end(), '\n'));
    for (const auto& c : cases) {
        const std::string errors = ErrorOf(Head + c.body, "samplers.fx");
        EXPECT_EQ(errors.rfind("samplers.fx(" + std::to_string(head + c.line) + ",", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

// ---- technique10 blocks ----

// A file for the Direct3D 9 and 10 back ends of one program: the later techniques, their state
// objects and the names they use are passed over.
const char* const LaterTechniques = R"(
float4 PS(VS_OUTPUT In) : COLOR { return float4(0, 0, 1, 1); }
BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState DepthOn { DepthEnable = TRUE; DepthFunc = LESS_EQUAL; };
RasterizerState Solid { FillMode = SOLID; CullMode = NONE; };
technique10 Render10 < string Note = "{ braces }"; int Sizes[] = { 1, 2 }; > {
    pass P0 {
        SetVertexShader(CompileShader(vs_4_0, VS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, PS()));
        SetBlendState(NoBlend, float4(0.0f, 0.0f, 0.0f, 0.0f), 0xFFFFFFFF);
        SetDepthStencilState(DepthOn, 0);
        SetRasterizerState(Solid);
    }
}
technique Render9 { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
technique11 Render11 { pass P0 { SetVertexShader(CompileShader(vs_5_0, VS11())); SetPixelShader(NULL); } };
)";

TEST_F(ShippedConstructTest, LaterTechniquesArePassedOverAndTheDirect3D9OnesCreated) {
    Effect* e = Load(Head + LaterTechniques);
    ASSERT_NE(e, nullptr);
    EffectDesc d{};
    ASSERT_EQ(e->GetDesc(&d), Ok);
    EXPECT_EQ(d.techniques, 1u);
    EXPECT_EQ(e->GetTechniqueByName("Render10"), nullptr);
    EXPECT_EQ(e->GetTechniqueByName("Render11"), nullptr);
    Handle found = nullptr;
    ASSERT_EQ(e->FindNextValidTechnique(nullptr, &found), Ok);
    EXPECT_EQ(found, e->GetTechniqueByName("Render9"));
    DrawTechnique(e, "Render9");
    EXPECT_EQ(Pixel(32, 32), 0x0000FFu);
}

// ---- Functions of Direct3D 10 techniques beside Direct3D 9 ones ----

// A visualisation's file for both back ends of a music player: shared globals (one of them in a
// constant buffer, which both pixel shaders read), a texture that the Direct3D 9 shader samples
// through a sampler_state and the Direct3D 10 one through its methods, and functions only the
// technique10 compiles, with the texture objects, sampler states and semantics of that runtime.
const char* const DualEffect = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 Tint < string UIName = "Tint"; > = float4(1, 1, 0.5, 1);
cbuffer PerFrame : register(b0)
{
    float Fade : packoffset(c0.x) = 0.5;
    float Time : packoffset(c0.y);
};
Texture2D Spectrum : DIFFUSE < string ResourceName = "spectrum.dds"; >;
textureCUBE Backdrop, Glare;

sampler SpectrumSampler = sampler_state { Texture = <Spectrum>; MinFilter = Point; MagFilter = Point; MipFilter = None; };
struct VS_OUTPUT { float4 Position : POSITION; float2 Tex : TEXCOORD0; };
VS_OUTPUT VS9(float4 Pos : POSITION, float2 Tex : TEXCOORD0) {
    VS_OUTPUT Out; Out.Position = mul(Pos, WorldViewProj); Out.Tex = Tex; return Out;
}
float4 PS9(VS_OUTPUT In) : COLOR { return tex2D(SpectrumSampler, In.Tex) * Tint * Fade; }

Texture2D<float4> History : register(t1);
SamplerState PointClamp
{
    Filter = MIN_MAG_MIP_POINT;
    AddressU = Clamp;
    AddressV = Clamp;
};
struct VS10_OUTPUT { float4 Position : SV_Position; float2 Tex : TEXCOORD0; };
VS10_OUTPUT VS10(float4 Pos : POSITION, float2 Tex : TEXCOORD0) {
    VS10_OUTPUT Out; Out.Position = mul(Pos, WorldViewProj); Out.Tex = Tex; return Out;
}
float4 PS10(VS10_OUTPUT In) : SV_Target {
    float4 now = Spectrum.Sample(PointClamp, In.Tex);
    float4 before = History.Load(int3(In.Position.xy, 0)) + History.SampleLevel(PointClamp, In.Tex, 0);
    return lerp(before, now, Fade) * Tint;
}
BlendState NoBlend { BlendEnable[0] = FALSE; };
technique10 Render10 {
    pass P0 {
        SetVertexShader(CompileShader(vs_4_0, VS10()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_4_0, PS10()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    }
}
technique Render9 { pass P0 { VertexShader = compile vs_2_0 VS9(); PixelShader = compile ps_2_0 PS9(); } }
)";

TEST_F(ShippedConstructTest, FunctionsOfDirect3D10TechniquesLeaveTheDirect3D9OnesToBeCreatedAndDrawn) {
    Effect* e = Load(DualEffect);
    ASSERT_NE(e, nullptr);
    EffectDesc d{};
    ASSERT_EQ(e->GetDesc(&d), Ok);
    EXPECT_EQ(d.techniques, 1u);
    Handle found = nullptr;
    ASSERT_EQ(e->FindNextValidTechnique(nullptr, &found), Ok);
    EXPECT_EQ(found, e->GetTechniqueByName("Render9"));
    // 0x804080 through Tint (1, 1, 0.5) and the constant buffer's Fade (0.5, then 1).
    ASSERT_EQ(e->SetTexture(Param(e, "Spectrum"), MakeTexture(1, 1, {0xFF804080})), Ok);
    DrawTechnique(e, "Render9");
    EXPECT_TRUE(Near(Pixel(32, 32), 0x402020)) << std::hex << Pixel(32, 32);
    ASSERT_EQ(e->SetFloat(Param(e, "Fade"), 1.0f), Ok);
    DrawTechnique(e, "Render9");
    EXPECT_TRUE(Near(Pixel(32, 32), 0x804040)) << std::hex << Pixel(32, 32);
}

TEST_F(ShippedConstructTest, TheGlobalsOfBothRuntimesAreParametersAsDirect3D9HasThem) {
    // A constant buffer's members are globals; textures of one dimension are texture parameters,
    // whichever runtime's spelling they have; the constant buffer itself, the sampler states and
    // the state objects of the later runtime are not parameters.
    Effect* e = Load(DualEffect);
    ASSERT_NE(e, nullptr);
    const struct {
        const char* name;
        ParameterClass cls;
        ParameterType type;
        const char* semantic;
    } expected[] = {
        {"WorldViewProj", PcMatrixColumns, PtFloat, "WORLDVIEWPROJECTION"},
        {"Tint", PcVector, PtFloat, ""},
        {"Fade", PcScalar, PtFloat, ""},
        {"Time", PcScalar, PtFloat, ""},
        {"Spectrum", PcObject, PtTexture2D, "DIFFUSE"},
        {"Backdrop", PcObject, PtTextureCube, ""},
        {"Glare", PcObject, PtTextureCube, ""},
        {"SpectrumSampler", PcObject, PtSampler, ""},
        {"History", PcObject, PtTexture2D, ""},
    };
    EffectDesc d{};
    ASSERT_EQ(e->GetDesc(&d), Ok);
    ASSERT_EQ(d.parameters, std::size(expected));
    for (uint32_t k = 0; k < d.parameters; ++k) {
        ParameterDesc pd{};
        ASSERT_EQ(e->GetParameterDesc(e->GetParameter(nullptr, k), &pd), Ok) << k;
        EXPECT_STREQ(pd.name, expected[k].name);
        EXPECT_EQ(pd.cls, expected[k].cls) << pd.name;
        EXPECT_EQ(pd.type, expected[k].type) << pd.name;
        EXPECT_STREQ(pd.semantic ? pd.semantic : "", expected[k].semantic) << pd.name;
    }
    float fade = 0;
    ASSERT_EQ(e->GetFloat(Param(e, "Fade"), &fade), Ok);
    EXPECT_EQ(fade, 0.5f);
    Handle spectrum = Param(e, "Spectrum");
    EXPECT_NE(e->GetAnnotationByName(spectrum, "ResourceName"), nullptr);
    for (const char* name : {"PerFrame", "PointClamp", "NoBlend"}) EXPECT_EQ(Param(e, name), nullptr) << name;
}

// Constructs of the later runtimes' functions and globals, each beside a Direct3D 9 technique.
const char* const Direct3D9Part = R"(
float4 PS(VS_OUTPUT In) : COLOR { return float4(0, 0, 1, 1); }
technique Render9 { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
struct VS10_OUTPUT { float4 Position : SV_Position; float2 Tex : TEXCOORD0; };
VS10_OUTPUT VS10(float4 Pos : POSITION, float2 Tex : TEXCOORD0) {
    VS10_OUTPUT Out; Out.Position = Pos; Out.Tex = Tex; return Out;
}
)";

TEST_F(ShippedConstructTest, TheLaterRuntimesConstructsAreLeftToTheirTechniques) {
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"texture methods",
         "Texture2D Map;\nTextureCube Sky;\nTexture3D Volume;\n"
         "SamplerState Linear { Filter = ANISOTROPIC; MaxAnisotropy = 16; BorderColor = float4(0, 0, 0, 1); "
         "}\n"
         "float4 PS10(VS10_OUTPUT In) : SV_Target {\n"
         "    uint w, h, levels;\n    Map.GetDimensions(0, w, h, levels);\n"
         "    float4 c = Map.SampleGrad(Linear, In.Tex, ddx(In.Tex), ddy(In.Tex)) + Map.SampleBias(Linear, "
         "In.Tex, "
         "1);\n"
         "    c += Sky.Sample(Linear, float3(1, 0, 0)) + Volume.SampleLevel(Linear, float3(0, 0, 0), 0);\n"
         "    return c * (w / float(h) + levels);\n}\n"},
        {"objects without a Direct3D 9 kind",
         "Texture2DArray Layers;\nBuffer<float4> Data;\nTexture2D<float> Depth;\n"
         "SamplerState Linear;\nSamplerComparisonState Less { ComparisonFunc = LESS_EQUAL; };\n"
         "float4 PS10(VS10_OUTPUT In, uint prim : SV_PrimitiveID) : SV_Target0 {\n"
         "    return Layers.Sample(Linear, float3(In.Tex, 1)) + Data.Load(prim) +\n"
         "        Depth.SampleCmpLevelZero(Less, In.Tex, 0.5);\n}\n"},
        {"a geometry shader with its attribute",
         "[maxvertexcount(3)]\n"
         "void GS(triangle VS10_OUTPUT input[3], inout TriangleStream<VS10_OUTPUT> stream) {\n"
         "    for (int i = 0; i < 3; ++i) stream.Append(input[i]);\n    stream.RestartStrip();\n}\n"
         "technique10 T10 { pass P { SetVertexShader(CompileShader(vs_4_0, VS10()));\n"
         "    SetGeometryShader(CompileShader(gs_4_0, GS())); SetPixelShader(NULL); } }\n"},
        {"shader variables",
         "VertexShader Compiled10 = CompileShader(vs_4_0, VS10());\n"
         "GeometryShader StreamOut = ConstructGSWithSO(CompileShader(vs_4_0, VS10()), "
         "\"SV_Position.xyzw\");\n"
         "technique10 T10 { pass P { SetVertexShader(Compiled10); SetGeometryShader(StreamOut); } }\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Effect* e = Load(Head + Direct3D9Part + c.text);
        if (!e) continue;
        for (const char* name : {"Linear", "Less", "Layers", "Data", "Compiled10", "StreamOut"})
            EXPECT_EQ(Param(e, name), nullptr) << name;
        DrawTechnique(e, "Render9");
        EXPECT_EQ(Pixel(32, 32), 0x0000FFu);
    }
}

TEST_F(ShippedConstructTest, ErrorsBesideTheLaterRuntimesConstructsKeepTheirPlaces) {
    // A fault in a Direct3D 9 function after them, and one in a function of the later technique
    // (the compiler checks every function), at the line and column of the name.
    const std::string late9 =
        std::string(DualEffect) + "float4 PS9b(VS_OUTPUT In) : COLOR { return Tint * Scale9; }\n";
    std::string in10 = DualEffect;
    const std::string sample = "Spectrum.Sample(PointClamp, In.Tex)";
    in10.replace(in10.find(sample), sample.size(), "Spectrum.Sample(PointClamp, In.Tex * Scale10)");
    const struct {
        std::string text;
        const char* name;
    } cases[] = {{late9, "Scale9"}, {in10, "Scale10"}};
    for (const auto& c : cases) {
        const size_t at = c.text.find(c.name);
        const int line = int(std::count(c.text.begin(), c.text.begin() + long(at), '\n')) + 1;
        const size_t col = at - c.text.rfind('\n', at);  // 1-based: the compiler puts it after the name
        const std::string errors = ErrorOf(c.text, "dual.fx");
        EXPECT_EQ(errors.rfind("dual.fx(" + std::to_string(line) + "," +
                                   std::to_string(col + std::strlen(c.name)) + "): error X3004: " + c.name,
                               0),
                  0u)
            << errors;
    }
}

// ---- sampler_state without its ';' ----

const char* const NoSemicolon = R"(
texture Base;
sampler BaseSampler = sampler_state { Texture = <Base>; MinFilter = Point; MagFilter = Point; }
texture Detail;
sampler DetailSampler = sampler_state { Texture = <Detail>; }
sampler Pair[2] = { sampler_state { Texture = <Base>; }, sampler_state { Texture = <Detail>; } }
float4 PS(VS_OUTPUT In) : COLOR {
    return tex2D(BaseSampler, In.Tex) + tex2D(DetailSampler, In.Tex) * 0.5 + tex2D(Pair[1], In.Tex) * 0.5;
}
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

TEST_F(ShippedConstructTest, ASamplerStateWithoutItsSemicolonEndsItsDeclaration) {
    Effect* e = Load(Head + NoSemicolon);
    ASSERT_NE(e, nullptr);
    EffectDesc d{};
    ASSERT_EQ(e->GetDesc(&d), Ok);
    EXPECT_EQ(d.parameters, 6u);  // the transform, two textures, three samplers
    ASSERT_NE(Param(e, "Detail"), nullptr);
    e->SetTexture(Param(e, "Base"), MakeTexture(1, 1, {0xFFFF0000}));
    e->SetTexture(Param(e, "Detail"), MakeTexture(1, 1, {0xFF0000FF}));
    DrawTechnique(e, "T");
    EXPECT_EQ(Pixel(32, 32), 0xFF00FFu);
}

// ---- Annotations naming undeclared identifiers ----

TEST_F(ShippedConstructTest, AnAnnotationNamingAnUndeclaredIdentifierSaysSo) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"technique T < int DetailLevel = DetailHigh; > { pass P { } }\n",
         "fail.fx(2,33): error X3004: 'DetailHigh': undeclared identifier"},
        {"float4 C < float Scale = 2 * Factor.x; >;\ntechnique T { pass P { } }\n",
         "fail.fx(2,30): error X3004: 'Factor': undeclared identifier"},
        // A declared name that has no value here keeps its own message.
        {"float Level = 1;\ntechnique T < int DetailLevel = Level; > { pass P { } }\n",
         "annotation 'DetailLevel' needs a literal value"},
    };
    for (const auto& c : cases) {
        const std::string errors = ErrorOf(std::string("\n") + c.text);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

}  // namespace
}  // namespace korvo::effect::test
