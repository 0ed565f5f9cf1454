// Constructs that effect files of the Direct3D 9 era use and that go beyond the plain HLSL of
// shader models 1 to 3, each in a small effect of our own that is created and drawn: SV_Position
// and SV_Target semantics, a static const int as an array size, user functions called in state
// assignments, FVF names as the FVF state's value, static globals initialised from parameters;
// and the error line for a call of a function that does not exist.
#include <functional>

#include "effect_fixture.h"

namespace korvo::effect::test {
namespace {

const std::string Head = TexturedHead;

class PeriodConstructTest : public EffectTest {};

// ---- SV_Position and SV_Target ----

// The shader model 4 names in a shader model 3 effect: a vertex input and output SV_Position, a
// pixel input SV_Position (the pixel's position, as POSITION gives it in ps_3_0) and an output
// SV_Target, and SV_Target0 in a shader model 2 technique.
const char* const SvSemantics = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 Tint = {0, 1, 0, 1};
struct VS_OUT { float4 Pos : SV_Position; float2 Tex : TEXCOORD0; };
VS_OUT VS(float4 Pos : SV_POSITION, float2 Tex : TEXCOORD0) {
    VS_OUT Out; Out.Pos = mul(Pos, WorldViewProj); Out.Tex = Tex; return Out;
}
float4 PSSplit(VS_OUT In) : SV_Target { return In.Pos.x < 32 ? float4(1, 0, 0, 1) : float4(0, 0, 1, 1); }
void PSTint(float2 Tex : TEXCOORD0, out float4 Colour : SV_Target0) { Colour = Tint * Tex.x; }
technique Model3 { pass P { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PSSplit(); } }
technique Model2 { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSTint(); } }
)";

TEST_F(PeriodConstructTest, SvPositionAndSvTargetAreThePositionAndTheFirstColour) {
    Effect* e = Load(SvSemantics);
    ASSERT_NE(e, nullptr);
    DrawTechnique(e, "Model3");
    EXPECT_EQ(Pixel(31, 10), 0xFF0000u);
    EXPECT_EQ(Pixel(32, 10), 0x0000FFu);
    EXPECT_EQ(Pixel(32, 60), 0x0000FFu);
    // The vertex input is the position element of the vertex.
    InputSemantic in[4]{};
    uint32_t count = 4;
    ASSERT_EQ(e->GetPassInputSemantics(e->GetPass(e->GetTechniqueByName("Model3"), 0), in, &count), Ok);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(in[0].usage, uint8_t(DeclUsagePosition));
    EXPECT_EQ(in[0].usageIndex, 0u);
    EXPECT_EQ(in[1].usage, uint8_t(DeclUsageTexCoord));
    // Shader model 2: the whole quad, the tint growing from left to right.
    DrawTechnique(e, "Model2");
    EXPECT_TRUE(Near(Pixel(16, 32), 0x004000)) << std::hex << Pixel(16, 32);
    EXPECT_TRUE(Near(Pixel(48, 63), 0x00BF00)) << std::hex << Pixel(48, 63);
}

// ---- Array sizes ----

const char* const ConstSizes = R"(
static const int NumColours = 3;
const int NumWeights = NumColours + 1;
float4 Colours[NumColours] = { {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1} };
float Weights[NumWeights] = { 0.25, 0.5, 0.75, 1 };
struct Palette { float4 Entries[NumColours * 2]; };
Palette Pal;
int Pick = 1;
float4 PS(VS_OUTPUT In) : COLOR {
    float4 c = 0;
    for (int i = 0; i < NumColours; i++) c += (i == Pick) ? Colours[i] * Weights[NumWeights - 1] : 0;
    return c;
}
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

TEST_F(PeriodConstructTest, AStaticConstIntSizesArrays) {
    Effect* e = Load(Head + ConstSizes);
    ASSERT_NE(e, nullptr);
    ParameterDesc d{};
    ASSERT_EQ(e->GetParameterDesc(Param(e, "Colours"), &d), Ok);
    EXPECT_EQ(d.elements, 3u);
    ASSERT_EQ(e->GetParameterDesc(Param(e, "Weights"), &d), Ok);
    EXPECT_EQ(d.elements, 4u);
    ASSERT_EQ(e->GetParameterDesc(e->GetParameterByName(nullptr, "Pal.Entries"), &d), Ok);
    EXPECT_EQ(d.elements, 6u);
    // The static constant is no parameter; the literal one is.
    EXPECT_EQ(Param(e, "NumColours"), nullptr);
    EXPECT_NE(Param(e, "NumWeights"), nullptr);
    DrawTechnique(e, "T");
    EXPECT_EQ(Pixel(32, 32), 0x00FF00u);
    e->SetInt(Param(e, "Pick"), 2);
    DrawTechnique(e, "T");
    EXPECT_EQ(Pixel(32, 32), 0x0000FFu);
}

// ---- User functions in state assignments ----

const char* const StateFunctions = R"(
bool UseDepth = true;
bool TwoSided = false;
float Level = 0.25;
float4 Colour = {0, 1, 0, 1};
bool ChooseZEnable() { return UseDepth; }
int CullFor(bool twoSided) {
    if (twoSided)
        return 1;  // none
    else
        return 3;  // counter-clockwise
}
float Spare = 1;
float Scale(float x) { return x * 2; }
int Steps(float level, int step = 10) {
    int steps = 0;
    float left = Scale(level);
    for (int i = 0; i < 8; i++) {
        if (left <= 0) break;
        steps += step;
        left -= 0.125;
    }
    return (int)min(steps, 100) + 1;
}
int Forever() { int n = 0; for (;;) { n++; } return n; }
int Other() { return Spare; }
// Static globals read by state values; the last one would take 8^6 readings of the first.
static float Wide0 = Level;
static float Wide1 = Wide0 + Wide0 + Wide0 + Wide0 + Wide0 + Wide0 + Wide0 + Wide0;
static float Wide2 = Wide1 + Wide1 + Wide1 + Wide1 + Wide1 + Wide1 + Wide1 + Wide1;
static float Wide3 = Wide2 + Wide2 + Wide2 + Wide2 + Wide2 + Wide2 + Wide2 + Wide2;
static float Wide4 = Wide3 + Wide3 + Wide3 + Wide3 + Wide3 + Wide3 + Wide3 + Wide3;
static float Wide5 = Wide4 + Wide4 + Wide4 + Wide4 + Wide4 + Wide4 + Wide4 + Wide4;
static float Wide6 = Wide5 + Wide5 + Wide5 + Wide5 + Wide5 + Wide5 + Wide5 + Wide5;
float4 PS() : COLOR { return Colour; }
technique T { pass P {
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
    ZEnable = ChooseZEnable();
    CullMode = CullFor(TwoSided);
    AlphaRef = Steps(Level);
    StencilRef = Forever();
    ClipPlaneEnable = Wide1;
    StencilWriteMask = Wide6;
} }
)";

TEST_F(PeriodConstructTest, AUserFunctionInAStateIsEvaluatedWhenThePassIsApplied) {
    Effect* e = Load(Head + StateFunctions);
    ASSERT_NE(e, nullptr);
    // The quad at depth 0.5 behind a depth buffer cleared to 0.25: hidden while the function
    // gives true, drawn when it gives false.
    auto draw = [&] { DrawTechnique(e, "T", 0xFF000000, 0.25f); };
    draw();
    EXPECT_EQ(Pixel(32, 32), 0x000000u);
    e->SetBool(Param(e, "UseDepth"), false);
    draw();
    EXPECT_EQ(Pixel(32, 32), 0x00FF00u);
    // Arguments (one by its default value), if and else, locals, a loop with break, a nested call,
    // an intrinsic and a cast; a loop that never ends is given up and the state takes 0.
    EXPECT_EQ(StateInPass(e, RsCullMode), uint32_t(CullCCW));
    EXPECT_EQ(StateInPass(e, RsAlphaRef), 41u);
    EXPECT_EQ(StateInPass(e, RsStencilRef), 0u);
    // A static global from a parameter; one that takes too many steps is given up too.
    EXPECT_EQ(StateInPass(e, RsClipPlaneEnable), 2u);
    EXPECT_EQ(StateInPass(e, RsStencilWriteMask), 0u);
    e->SetBool(Param(e, "TwoSided"), true);
    e->SetFloat(Param(e, "Level"), 5.0f);
    EXPECT_EQ(StateInPass(e, RsCullMode), uint32_t(CullNone));
    EXPECT_EQ(StateInPass(e, RsAlphaRef), 81u);
    // What the functions read counts as used by the technique.
    Handle t = e->GetTechniqueByName("T");
    for (const char* name : {"UseDepth", "TwoSided", "Level"})
        EXPECT_TRUE(e->IsParameterUsed(Param(e, name), t)) << name;
    EXPECT_FALSE(e->IsParameterUsed(Param(e, "Spare"), t));
}

TEST_F(PeriodConstructTest, AStateFunctionThatCannotBeEvaluatedIsAnErrorLine) {
    // The line of the body that holds the fault: a statement of the function, or the state.
    const struct {
        const char* body;
        int line;
        const char* message;
    } cases[] = {
        // A function of shaders, not of state values.
        {"texture Map;\nsampler S = sampler_state { Texture = <Map>; };\nfloat Fetch() {\n return "
         "tex2D(S, float2(0, 0)).r; }\ntechnique T { pass P {\n AlphaRef = Fetch(); } }\n",
         4, "X3000: 'tex2D': no such function for state values"},
        {"int Bad() {\n return Missing + 1; }\ntechnique T { pass P {\n AlphaRef = Bad(); } }\n", 2,
         "X3004: 'Missing': undeclared identifier"},
        {"float Level = 1;\nint Set() {\n Level = 2; return 1; }\ntechnique T { pass P {\n AlphaRef = Set(); "
         "} "
         "}\n",
         3, "X3025: 'Level': l-value specifies const object"},
        {"int One(int a) { return a; }\ntechnique T { pass P {\n AlphaRef = One(1, 2); } }\n", 3,
         "X3013: 'One': no matching 2 parameter function"},
        // What the evaluation does not run: arrays, out parameters, struct results.
        {"float Odd(float x) { float a[2] = {x, x}; return a[1]; }\ntechnique T { pass P {\n AlphaRef = "
         "Odd(1); } }\n",
         3, "X3000: 'Odd': cannot be evaluated for state values"},
        {"float Out(out float x) { x = 1; return x; }\ntechnique T { pass P {\n AlphaRef = Out(1); } }\n", 3,
         "X3000: 'Out': cannot be evaluated for state values"},
        {"VS_OUTPUT Whole() { VS_OUTPUT o = (VS_OUTPUT)0; return o; }\ntechnique T { pass P {\n AlphaRef = "
         "Whole(); } }\n",
         3, "X3000: 'Whole': cannot be evaluated for state values"},
    };
    const int head = int(std::count(Head.begin(), Head.end(), '\n'));
    for (const auto& c : cases) {
        std::string errors;
        EXPECT_EQ(Make(Head + c.body, &errors, "state.fx"), nullptr) << c.body;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_EQ(errors.rfind("state.fx(" + std::to_string(head + c.line) + ",", 0), 0u) << errors;
    }
}

// ---- The FVF state ----

const char* const FvfState = R"(
texture Map;
technique T { pass P {
    VertexShader = NULL;
    PixelShader = NULL;
    FVF = XYZ | TEX1;
    Lighting = false;
    Texture[0] = <Map>;
    ColorOp[0] = SelectArg1;
    ColorArg1[0] = Texture;
    MinFilter[0] = Point;
    MagFilter[0] = Point;
} }
)";

TEST_F(PeriodConstructTest, FvfNamesAreTheFvfStatesValue) {
    Effect* e = Load(FvfState);
    ASSERT_NE(e, nullptr);
    e->SetTexture(Param(e, "Map"), MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00}));
    ASSERT_EQ(e->SetTechnique(e->GetTechniqueByName("T")), Ok);
    // The program's FVF has no texture coordinates; the pass's reads them from the same vertices.
    device->SetFVF(FvfXyz | FvfDiffuse);
    device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1, 0);
    device->BeginScene();
    DrawWith(e, [&] {
        uint32_t fvf = 0;
        device->GetFVF(&fvf);
        EXPECT_EQ(fvf, uint32_t(FvfXyz | FvfTex1));
        device->DrawPrimitiveUP(PtTriangleStrip, 2, ScreenQuad, sizeof(QuadVertex));
    });
    device->EndScene();
    EXPECT_EQ(Pixel(16, 32), 0xFF0000u);
    EXPECT_EQ(Pixel(48, 32), 0x00FF00u);
    uint32_t fvf = 0;
    device->GetFVF(&fvf);
    EXPECT_EQ(fvf, uint32_t(FvfXyz | FvfDiffuse));
    // The names with and without their prefix, in any case, with numbers.
    const struct {
        const char* value;
        uint32_t fvf;
    } cases[] = {
        {"D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2", FvfXyz | FvfNormal | FvfTex2},
        {"XYZRHW | Diffuse | Specular", FvfXyzRhw | FvfDiffuse | FvfSpecular},
        {"xyzb4 | LastBeta_UByte4 | tex1", FvfXyzB4 | FvfLastBetaUByte4 | FvfTex1},
        {"XYZW | PSIZE | TEX8", FvfXyzW | FvfPSize | FvfTex8},
        {"0x112", FvfXyz | FvfNormal | FvfTex1},
    };
    for (const auto& c : cases) {
        std::string text = std::string("technique T { pass P { FVF = ") + c.value + "; } }\n";
        Effect* f = Load(text);
        ASSERT_NE(f, nullptr) << c.value;
        uint32_t passes = 0, got = 0;
        ASSERT_EQ(f->Begin(&passes, 0), Ok);
        ASSERT_EQ(f->BeginPass(0), Ok);
        device->GetFVF(&got);
        EXPECT_EQ(got, c.fvf) << c.value;
        f->EndPass();
        f->End();
    }
    std::string errors;
    EXPECT_EQ(Make("technique T { pass P {\n FVF = XYZ | TEX9; } }\n", &errors, "fvf.fx"), nullptr);
    EXPECT_EQ(errors.rfind("fvf.fx(2,", 0), 0u) << errors;
    EXPECT_NE(errors.find("TEX9"), std::string::npos) << errors;
}

// ---- Static globals from parameters ----

const char* const StaticFromUniform = R"(
float4 BaseColour = {1, 0.5, 0, 1};
float Gain = 0.5;
float3 Offset = {0, 0, 0};
static float4 Scaled = BaseColour * Gain;
static const float4 Shown = float4(Scaled.rgb, 1);
static float3 Moved = Offset.xyz * 2;
VS_OUTPUT VSMoved(float4 Pos : POSITION, float2 Tex : TEXCOORD0) {
    VS_OUTPUT Out; Out.Position = mul(Pos + float4(Moved, 0), WorldViewProj); Out.Tex = Tex; return Out;
}
float4 PS(VS_OUTPUT In) : COLOR { return Shown; }
technique T { pass P { VertexShader = compile vs_2_0 VSMoved(); PixelShader = compile ps_2_0 PS(); } }
)";

TEST_F(PeriodConstructTest, AStaticGlobalInitialisedFromAParameterFollowsIt) {
    Effect* e = Load(Head + StaticFromUniform);
    ASSERT_NE(e, nullptr);
    // Static globals are no parameters.
    EXPECT_EQ(Param(e, "Scaled"), nullptr);
    EXPECT_EQ(Param(e, "Moved"), nullptr);
    DrawTechnique(e, "T");
    EXPECT_TRUE(Near(Pixel(32, 32), 0x804000)) << std::hex << Pixel(32, 32);
    e->SetFloat(Param(e, "Gain"), 1.0f);
    const float right[4] = {0.5f, 0, 0, 0};  // the quad moved half the target right
    e->SetVector(Param(e, "Offset"), right);
    DrawTechnique(e, "T");
    EXPECT_TRUE(Near(Pixel(48, 32), 0xFF8000)) << std::hex << Pixel(48, 32);
    EXPECT_EQ(Pixel(8, 32), 0x000000u);
}

// ---- Calls of functions that do not exist ----

TEST_F(PeriodConstructTest, ACallOfAFunctionThatDoesNotExistIsAnUndeclaredIdentifier) {
    const struct {
        const char* call;
        const char* code;
        const char* message;
    } cases[] = {
        {"NoSuchFunction(In.Tex.x)", "X3004", "NoSuchFunction: undeclared identifier"},
        // Functions that exist but take other arguments keep their own message.
        {"Helper(In.Tex.x, 1, 2)", "X3013", "no matching overloaded function"},
        {"saturate(In.Tex.x, 1)", "X3013", "no matching overloaded function"},
    };
    for (const auto& c : cases) {
        const std::string text = Head +
                                 "float Helper(float x) { return x; }\n"
                                 "float4 PS(VS_OUTPUT In) : COLOR {\n"
                                 "    return " +
                                 c.call +
                                 ";\n"
                                 "}\n"
                                 "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = "
                                 "compile ps_2_0 PS(); } }\n";
        std::string errors;
        EXPECT_EQ(Make(text, &errors, "calls.fx"), nullptr) << c.call;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_EQ(errors.rfind("calls.fx(9,", 0), 0u) << errors;
        EXPECT_NE(errors.find(std::string("): error ") + c.code + ": "), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

}  // namespace
}  // namespace korvo::effect::test
