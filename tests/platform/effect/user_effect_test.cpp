// A user's effect file as the engine's effect commands meet it: parameters of every kind with
// semantics and annotations, a technique beyond the device's caps before one that fits, passes
// with state assignments that End takes back, sampler_state addressing and filtering, an asm
// block, and the error lines of effects that do not build.
#include <functional>

#include "effect_fixture.h"

namespace korvo::effect::test {
namespace {

// Builds effects from text and checks what the engine's effect interface reports, draws and
// refuses. The text below gives ten parameters and three techniques, which the first four tests
// load afresh and use through handles: they read its descriptions, ask which techniques the device
// can run, then draw inside a pass and read pixels and device states back. Drawing follows a fixed
// order: set the parameters and the technique, then Begin, BeginPass, draw, EndPass, End. The last
// three tests build small effects of their own to check error lines, refused builds and
// preprocessing.
const char* const UserEffect = R"(// A user's effect.
string XFile = "models\\box.x";
float4x4 World : WORLD;
float4x4 ViewProj : ViewProjection;
float4 Big[300];
float Gain < string UIName = "gain"; float UIMin = 0; float UIMax = 2.5; > = 1.0;
int Mode = 2;
bool Enabled = true;
float4 Tint = {0.25, 0.5, 0.75, 1};
texture Checker < string ResourceName = "checker.png"; string ResourceType = "2D"; int width = 2; >;
sampler2D CheckerSampler = sampler_state {
    Texture = <Checker>;
    AddressU = Clamp; AddressV = Clamp;
    MinFilter = Point; MagFilter = Point; MipFilter = None;
};
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VOut VS(float3 p : POSITION, float2 uv : TEXCOORD0) {
    VOut o; o.pos = mul(mul(float4(p, 1), World), ViewProj); o.uv = uv; return o;
}
VOut BigVS(float3 p : POSITION, float2 uv : TEXCOORD0, uniform int which) {
    VOut o; o.pos = mul(mul(float4(p, 1), World), ViewProj); o.pos.x += Big[which].x; o.uv = uv; return o;
}
fixed4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(CheckerSampler, uv) * Gain; }

technique TooBig < string Purpose = "more constants than vs_3_0 has here"; > {
    pass P0 { VertexShader = compile vs_3_0 BigVS(299); PixelShader = compile ps_2_0 PS(); }
}
technique Fits {
    pass Draw < int Order = 1; > {
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
        CullMode = CCW;
        ZEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = D3DBLEND_INVSRCALPHA;
        ColorWriteEnable = Red | Green | Blue;
    }
}
technique Assembled {
    pass P0 {
        VertexShader = asm {
            vs_1_1
            dcl_position v0
            mov oPos, v0
            mov oD0, c4
        };
        PixelShader = NULL;
        VertexShaderConstant1[4] = <Tint>;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Diffuse;
        Lighting = false;
        ZEnable = false;
    }
}
)";

// The whole target, texture coordinates 0 to 2 across and 0 to 1 down.
const QuadVertex Screen[4] = {
    {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 2, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 2, 1}};

// Each test loads its own effect, so a value set on a parameter in one test cannot reach the next.
class UserEffectTest : public EffectTest {
  protected:
    // A failure is recorded with EXPECT because the ASSERT macros return without a value and so
    // cannot be used in a function that returns one. The null pointer still comes back, which is
    // why callers assert on it before they use it.
    Effect* LoadUser() {
        std::string errors;
        Effect* e = Make(UserEffect, &errors, "user.fx");
        EXPECT_NE(e, nullptr) << errors;
        return e;
    }
    // Sets only the vertex format and leaves shaders, states and textures as they are, so it can
    // be called inside a pass and shows what that pass has set. Four vertices make the strip's two
    // triangles, and the format must keep matching the layout of QuadVertex: a position, then one
    // pair of texture coordinates.
    void DrawScreen() {
        device->SetFVF(FvfXyz | FvfTex1);
        device->DrawPrimitiveUP(PtTriangleStrip, 2, Screen, sizeof(QuadVertex));
    }
};

TEST_F(UserEffectTest, DescribesParametersWithTheirClassesTypesSemanticsAndAnnotations) {
    Effect* e = LoadUser();
    ASSERT_NE(e, nullptr);
    EffectDesc d{};
    ASSERT_EQ(e->GetDesc(&d), Ok);
    // Only the declarations at the top level count as parameters: neither the struct, nor the
    // annotations, nor the arguments of functions. The three functions are VS, BigVS and PS.
    EXPECT_EQ(d.parameters, 10u);
    EXPECT_EQ(d.techniques, 3u);
    EXPECT_EQ(d.functions, 3u);
    struct Row {
        const char* name;
        const char* semantic;
        ParameterClass cls;
        ParameterType type;
        uint32_t rows, columns, elements, annotations;
    };
    // Rows stand in the order of declaration in the effect, since the loop pairs row i with
    // parameter i. A parameter added to the effect text needs a row at the same place, a new loop
    // bound and a new count above. Elements is 0 for anything that is not an array, so only Big
    // has 300, and objects have neither rows nor columns.
    const Row rows[] = {
        {"XFile", nullptr, PcObject, PtString, 0, 0, 0, 0},
        {"World", "WORLD", PcMatrixColumns, PtFloat, 4, 4, 0, 0},
        {"ViewProj", "ViewProjection", PcMatrixColumns, PtFloat, 4, 4, 0, 0},
        {"Big", nullptr, PcVector, PtFloat, 1, 4, 300, 0},
        {"Gain", nullptr, PcScalar, PtFloat, 1, 1, 0, 3},
        {"Mode", nullptr, PcScalar, PtInt, 1, 1, 0, 0},
        {"Enabled", nullptr, PcScalar, PtBool, 1, 1, 0, 0},
        {"Tint", nullptr, PcVector, PtFloat, 1, 4, 0, 0},
        {"Checker", nullptr, PcObject, PtTexture, 0, 0, 0, 3},
        {"CheckerSampler", nullptr, PcObject, PtSampler2D, 0, 0, 0, 0},
    };
    for (uint32_t i = 0; i < 10; ++i) {
        Handle h = e->GetParameter(nullptr, i);
        ParameterDesc pd{};
        ASSERT_EQ(e->GetParameterDesc(h, &pd), Ok);
        const Row& r = rows[i];
        EXPECT_STREQ(pd.name, r.name);
        // A parameter without a semantic reports a null pointer, not an empty string.
        if (r.semantic)
            EXPECT_STREQ(pd.semantic, r.semantic) << r.name;
        else
            EXPECT_EQ(pd.semantic, nullptr) << r.name;
        EXPECT_EQ(pd.cls, r.cls) << r.name;
        EXPECT_EQ(pd.type, r.type) << r.name;
        EXPECT_EQ(pd.rows, r.rows) << r.name;
        EXPECT_EQ(pd.columns, r.columns) << r.name;
        EXPECT_EQ(pd.elements, r.elements) << r.name;
        EXPECT_EQ(pd.annotations, r.annotations) << r.name;
        // Lookup by index and by name must give the same handle, so handles can be compared
        // directly.
        EXPECT_EQ(e->GetParameterByName(nullptr, r.name), h);
    }
    // Index 10 is one past the last parameter.
    EXPECT_EQ(e->GetParameter(nullptr, 10), nullptr);
    // Semantics match in any case; names exactly.
    EXPECT_EQ(e->GetParameterBySemantic(nullptr, "world"), e->GetParameterByName(nullptr, "World"));
    EXPECT_EQ(e->GetParameterByName(nullptr, "world"), nullptr);
    // Values written in the file.
    const char* s = nullptr;
    // The raw string keeps both backslashes, so the effect's own parser has to turn them into one;
    // the expected literal below holds a single backslash.
    ASSERT_EQ(e->GetString(e->GetParameterByName(nullptr, "XFile"), &s), Ok);
    EXPECT_STREQ(s, "models\\box.x");
    float gain = 0;
    // GetBool writes a 32-bit integer, hence the type of on and the comparison with 1.
    int32_t mode = 0, on = 0;
    EXPECT_EQ(e->GetFloat(e->GetParameterByName(nullptr, "Gain"), &gain), Ok);
    EXPECT_EQ(e->GetInt(e->GetParameterByName(nullptr, "Mode"), &mode), Ok);
    EXPECT_EQ(e->GetBool(e->GetParameterByName(nullptr, "Enabled"), &on), Ok);
    EXPECT_EQ(gain, 1.0f);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(on, 1);
    // Annotations: the texture's file, type and width; the scalar's limits.
    Handle tex = e->GetParameterByName(nullptr, "Checker");
    ASSERT_EQ(e->GetString(e->GetAnnotationByName(tex, "ResourceName"), &s), Ok);
    EXPECT_STREQ(s, "checker.png");
    // Annotations are indexed in the order written: ResourceName is 0, ResourceType is 1.
    ASSERT_EQ(e->GetString(e->GetAnnotation(tex, 1), &s), Ok);
    EXPECT_STREQ(s, "2D");
    int32_t width = 0;
    EXPECT_EQ(e->GetInt(e->GetAnnotationByName(tex, "width"), &width), Ok);
    EXPECT_EQ(width, 2);
    float umax = 0;
    EXPECT_EQ(e->GetFloat(e->GetAnnotationByName(e->GetParameterByName(nullptr, "Gain"), "UIMax"), &umax),
              Ok);
    EXPECT_EQ(umax, 2.5f);
    ParameterDesc ad{};
    // An annotation's handle is accepted wherever a parameter's is; the flag tells the two apart.
    ASSERT_EQ(e->GetParameterDesc(e->GetAnnotationByName(tex, "ResourceName"), &ad), Ok);
    EXPECT_EQ(ad.type, PtString);
    EXPECT_EQ(ad.flags & ParamAnnotation, uint32_t(ParamAnnotation));
    // Conversions and refusals of the setters.
    Handle g = e->GetParameterByName(nullptr, "Gain");
    // An integer given to a float parameter is converted, 3 to 3.0. A scalar for the vector Tint,
    // a string for a number and a null handle are refused instead.
    EXPECT_EQ(e->SetInt(g, 3), Ok);
    EXPECT_EQ(e->GetFloat(g, &gain), Ok);
    EXPECT_EQ(gain, 3.0f);
    EXPECT_EQ(e->SetFloat(e->GetParameterByName(nullptr, "Tint"), 1.0f), ErrInvalidCall);
    EXPECT_EQ(e->SetString(g, "x"), ErrInvalidCall);
    EXPECT_EQ(e->SetFloat(nullptr, 1.0f), ErrInvalidCall);
    // Holds 301 vectors of four floats, so both calls have enough data to read and only the count
    // decides. One element more than Big's 300 refuses the whole call; it is not cut down to fit.
    std::vector<float> big(301 * 4, 0.0f);
    EXPECT_EQ(e->SetVectorArray(e->GetParameterByName(nullptr, "Big"), big.data(), 301), ErrInvalidCall);
    EXPECT_EQ(e->SetVectorArray(e->GetParameterByName(nullptr, "Big"), big.data(), 300), Ok);
}

TEST_F(UserEffectTest, TheFirstValidTechniqueIsTheOneWithinTheCaps) {
    Effect* e = LoadUser();
    ASSERT_NE(e, nullptr);
    // TooBig compiles BigVS(299), which reaches the last element of Big and uses two 4x4 matrices
    // besides. That is beyond the device's vertex constants, yet the effect loads and the
    // technique keeps its place at index 0. Only validation refuses it.
    Handle tooBig = e->GetTechniqueByName("TooBig"), fits = e->GetTechniqueByName("Fits");
    ASSERT_NE(tooBig, nullptr);
    EXPECT_EQ(e->GetTechnique(0), tooBig);
    EXPECT_EQ(e->ValidateTechnique(tooBig), ErrFail);
    EXPECT_EQ(e->ValidateTechnique(fits), Ok);
    Handle found = nullptr;
    // Null starts the search at the first technique, and a handle starts it after that technique,
    // so passing fits cannot find fits again.
    ASSERT_EQ(e->FindNextValidTechnique(nullptr, &found), Ok);
    EXPECT_EQ(found, fits);
    ASSERT_EQ(e->FindNextValidTechnique(fits, &found), Ok);
    EXPECT_EQ(found, e->GetTechniqueByName("Assembled"));
    // The handle goes in by value while the same variable takes the result, so reusing it is fine.
    // When no technique is left the result is set to null.
    EXPECT_EQ(e->FindNextValidTechnique(found, &found), ErrNoValidTechnique);
    EXPECT_EQ(found, nullptr);
    // Descriptions of techniques and passes; what a pass's vertex shader reads.
    TechniqueDesc td{};
    ASSERT_EQ(e->GetTechniqueDesc(tooBig, &td), Ok);
    EXPECT_STREQ(td.name, "TooBig");
    EXPECT_EQ(td.passes, 1u);
    EXPECT_EQ(td.annotations, 1u);
    Handle pass = e->GetPassByName(fits, "Draw");
    ASSERT_EQ(pass, e->GetPass(fits, 0));
    PassDesc pd{};
    ASSERT_EQ(e->GetPassDesc(pass, &pd), Ok);
    EXPECT_TRUE(pd.hasVertexShader && pd.hasPixelShader);
    EXPECT_EQ(pd.annotations, 1u);
    InputSemantic in[4];
    // Set to the size of the array before the call, it holds the number of inputs afterwards. It
    // is 2 after this call and therefore has to be set to 4 again before the next.
    uint32_t n = 4;
    ASSERT_EQ(e->GetPassInputSemantics(pass, in, &n), Ok);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(in[0].usage, DeclUsagePosition);
    EXPECT_EQ(in[1].usage, DeclUsageTexCoord);
    EXPECT_EQ(in[1].usageIndex, 0);
    // The assembled shader declares only dcl_position, so it has one input although the quad also
    // carries texture coordinates. Its pass sets PixelShader to NULL and so reports no pixel
    // shader.
    Handle asmPass = e->GetPass(e->GetTechniqueByName("Assembled"), 0);
    n = 4;
    ASSERT_EQ(e->GetPassInputSemantics(asmPass, in, &n), Ok);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(in[0].usage, DeclUsagePosition);
    ASSERT_EQ(e->GetPassDesc(asmPass, &pd), Ok);
    EXPECT_TRUE(pd.hasVertexShader);
    EXPECT_FALSE(pd.hasPixelShader);
    // Use is followed through other parameters and through states: PS reads Checker by way of
    // CheckerSampler, and Assembled reads Tint only in its VertexShaderConstant1 assignment. Big
    // is read by BigVS alone, which Fits does not compile.
    EXPECT_TRUE(e->IsParameterUsed(e->GetParameterByName(nullptr, "Checker"), fits));
    EXPECT_TRUE(
        e->IsParameterUsed(e->GetParameterByName(nullptr, "Tint"), e->GetTechniqueByName("Assembled")));
    EXPECT_FALSE(e->IsParameterUsed(e->GetParameterByName(nullptr, "Big"), fits));
}

TEST_F(UserEffectTest, PassesSetTheirStatesAndSamplersAndEndPutsThemBack) {
    Effect* e = LoadUser();
    ASSERT_NE(e, nullptr);
    // With both matrices at identity the vertices of Screen pass through VS unchanged and are
    // clip-space positions already.
    Matrix id = Identity();
    e->SetMatrix(e->GetParameterBySemantic(nullptr, "WORLD"), &id);
    e->SetMatrix(e->GetParameterBySemantic(nullptr, "VIEWPROJECTION"), &id);
    // Red and green on the top row, blue and white below.
    Texture* checker = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    ASSERT_EQ(e->SetTexture(e->GetParameterByName(nullptr, "Checker"), checker), Ok);
    ASSERT_EQ(e->SetTechnique(e->GetTechniqueByName("Fits")), Ok);
    // These two differ from what the pass sets, CCW and false, so the checks after End can tell a
    // restored state from one the pass left behind.
    device->SetRenderState(RsCullMode, CullNone);
    device->SetRenderState(RsZEnable, ZbTrue);
    device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1, 0);
    device->BeginScene();
    uint32_t passes = 0;
    ASSERT_EQ(e->Begin(&passes, 0), Ok);
    ASSERT_EQ(passes, 1u);
    ASSERT_EQ(e->BeginPass(0), Ok);
    uint32_t v = 0;
    device->GetRenderState(RsCullMode, &v);
    EXPECT_EQ(v, uint32_t(CullCCW));
    device->GetRenderState(RsDestBlend, &v);
    EXPECT_EQ(v, uint32_t(BlendInvSrcAlpha));
    device->GetRenderState(RsColorWriteEnable, &v);
    // Red, green and blue are the bits 1, 2 and 4, which add up to 7; the alpha bit, 8, stays off.
    EXPECT_EQ(v, 7u);
    // No pass names these sampler states. They come from CheckerSampler's sampler_state block and
    // reach sampler 0 because the pass's pixel shader reads it.
    device->GetSamplerState(0, SampAddressU, &v);
    EXPECT_EQ(v, uint32_t(AddrClamp));
    device->GetSamplerState(0, SampMagFilter, &v);
    EXPECT_EQ(v, uint32_t(TexfPoint));
    // Counter-clockwise culling: the screen quad is drawn clockwise, as seen.
    DrawScreen();
    // Changed within the pass: sent by CommitChanges.
    e->SetFloat(e->GetParameterByName(nullptr, "Gain"), 0.5f);
    ASSERT_EQ(e->CommitChanges(), Ok);
    // Covers y from -0.5 to -1, the bottom quarter of the target. All four vertices have v = 1,
    // which clamps to the texture's lower row.
    const QuadVertex bottom[4] = {
        {-1, -0.5f, 0.5f, 0, 1}, {1, -0.5f, 0.5f, 2, 1}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 2, 1}};
    device->DrawPrimitiveUP(PtTriangleStrip, 2, bottom, sizeof(QuadVertex));
    e->EndPass();
    ASSERT_EQ(e->End(), Ok);
    device->EndScene();
    // Point sampling: exact texels; clamped addressing: the right half repeats the last column.
    EXPECT_EQ(Pixel(4, 4), 0xFF0000u);
    EXPECT_EQ(Pixel(20, 4), 0x00FF00u);
    EXPECT_EQ(Pixel(40, 4), 0x00FF00u);
    EXPECT_EQ(Pixel(60, 40), 0xFFFFFFu);
    EXPECT_EQ(Pixel(4, 40), 0x0000FFu);
    // Gain 0.5 over the last eighth, alpha 0.5 blended over what was there.
    EXPECT_TRUE(Near(Pixel(60, 60), 0xBFBFBF, 2)) << std::hex << Pixel(60, 60);
    // End restored the states the pass changed.
    device->GetRenderState(RsCullMode, &v);
    EXPECT_EQ(v, uint32_t(CullNone));
    device->GetRenderState(RsZEnable, &v);
    EXPECT_EQ(v, uint32_t(ZbTrue));
    device->GetRenderState(RsAlphaBlendEnable, &v);
    // The test never set blending or addressing itself, so End has to bring back the device's
    // defaults here, off and wrap.
    EXPECT_EQ(v, 0u);
    device->GetSamplerState(0, SampAddressU, &v);
    EXPECT_EQ(v, uint32_t(AddrWrap));
    // Starts as a non-null value that is never dereferenced, so a null afterwards proves that the
    // getter wrote it. The vertex shader below is checked in the same way.
    BaseTexture* bound = reinterpret_cast<BaseTexture*>(1);
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    VertexShader* vs = reinterpret_cast<VertexShader*>(1);
    device->GetVertexShader(&vs);
    EXPECT_EQ(vs, nullptr);
    // Without a technique's Begin nothing draws through the effect.
    EXPECT_EQ(e->BeginPass(0), ErrInvalidCall);
    EXPECT_EQ(e->End(), ErrInvalidCall);
}

TEST_F(UserEffectTest, AnAsmBlockDrawsWithTheConstantsItsPassSets) {
    Effect* e = LoadUser();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->SetTechnique(e->GetTechniqueByName("Assembled")), Ok);
    device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1, 0);
    device->BeginScene();
    // The shader copies the position as it is and hands c4 to the diffuse colour. The pass fills
    // c4 from Tint and, with no pixel shader, has stage 0 select diffuse, so the whole target
    // takes Tint's colour.
    DrawWith(e, [&] { DrawScreen(); });
    device->EndScene();
    // Tint's 0.25, 0.5 and 0.75 times 255 are 63.75, 127.5 and 191.25, which round to 0x40, 0x80
    // and 0xBF. The 127.5 may go either way, hence the tolerance of 1.
    EXPECT_TRUE(Near(Pixel(32, 32), 0x4080BF, 1)) << std::hex << Pixel(32, 32);
    uint32_t v = 1;
    device->GetTextureStageState(0, TssColorOp, &v);
    // Modulate is the default for stage 0, so the SelectArg1 set by the pass is gone again.
    EXPECT_EQ(v, uint32_t(TopModulate));
}

// Error lines: "name(line,col): error Xnnnn: message", one per failure; line 12 holds the fault.
TEST_F(UserEffectTest, AnEffectThatDoesNotBuildGivesOneErrorLineWithItsPlace) {
    const std::string head =
        "float4x4 WorldViewProj : WORLDVIEWPROJECTION;\n"  // 1
        "float4 Colour = {1, 1, 1, 1};\n"                  // 2
        "\n"                                               // 3
        "float4 VS(float3 p : POSITION) : POSITION {\n"    // 4
        "    return mul(float4(p, 1), WorldViewProj);\n"   // 5
        "}\n"                                              // 6
        "\n"                                               // 7
        "// The pixel shader.\n"                           // 8
        "float4 PS() : COLOR\n"                            // 9
        "{\n"                                              // 10
        "    float4 c = Colour;\n";                        // 11
    const std::string tail =
        "    return c;\n"
        "}\n"
        "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n";
    struct Case {
        std::string line12;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"    c = c * undefinedThing;\n", "X3004", "undefinedThing"},
        {"    c = c * ;\n", "X3000", ""},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(Make(head + c.line12 + tail, &errors, "broken.fx"), nullptr);
        // Exactly one newline means that the first fault ends the report, with no follow-on errors
        // from the rest of the text.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        // A search with rfind limited to position 0 succeeds only if the text starts with the
        // given string. The column is left open.
        EXPECT_EQ(errors.rfind("broken.fx(12,", 0), 0u) << errors;
        EXPECT_NE(errors.find(std::string("): error ") + c.code + ": "), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
    // Faults of the effect's own syntax, states and targets, each at its place.
    const struct {
        const char* text;
        const char* start;
    } own[] = {
        {"float4 PS() : COLOR { return 1; }\ntechnique T {\n pass P { PixelShader = compile ps_2_0 PS() "
         "}\n}\n",
         "own.fx(3,"},
        {"float4 PS() : COLOR { return 1; }\ntechnique T { pass P {\n NoSuchState = 1; } }\n", "own.fx(3,"},
        {"float4 PS() : COLOR { return 1; }\ntechnique T { pass P {\n PixelShader = compile xs_9_9 PS(); } "
         "}\n",
         "own.fx(3,"},
        {"float4 PS() : COLOR { return 1; }\ntechnique T { pass P {\n\n PixelShader = compile ps_2_0 "
         "Missing(); } }\n",
         "own.fx("},
        {"sampler s = sampler_state {\n\n ZEnable = true; };\n", "own.fx(3,"},
        {"technique T { pass P { VertexShader = asm {\n vs_1_1\n mov oPos, q7\n }; } }\n", "own.fx(3,"},
    };
    for (const auto& o : own) {
        std::string errors;
        EXPECT_EQ(Make(o.text, &errors, "own.fx"), nullptr) << o.text;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_EQ(errors.rfind(o.start, 0), 0u) << errors;
        EXPECT_NE(errors.find("): error X"), std::string::npos) << errors;
    }
}

// An effect refused at any stage of its build, also after some of its shaders were made, hands
// back null whatever the pointer held, and keeps nothing a program must release; the device goes
// on making effects, among them one whose ps_3_0 reads a POSITION1 input, drawn and released.
TEST_F(UserEffectTest, ARefusedEffectHandsBackNullAndTheDeviceGoesOn) {
    const std::string shaders =
        "float4 VSP(float3 p : POSITION) : POSITION { return float4(p, 1); }\n"
        "float4 Green() : COLOR { return float4(0, 1, 0, 1); }\n"
        "float4 Bad() : COLOR { return undefinedThing; }\n";
    // The faults lie at different stages: the effect's syntax, the assembler, and the compiler
    // after other shaders have already been made.
    const std::string refused[] = {
        "technique T { pass P { ZEnable = ; } }\n",
        // Saturate on a declaration; position 0 as a ps_3_0 input (vPos is the pixel's position).
        "technique T { pass P { PixelShader = asm { ps_3_0\n dcl_texcoord0_sat v0\n mov oC0, v0 }; } }\n",
        "technique T { pass P { VertexShader = asm { vs_2_0\n dcl_position v0\n mov oPos, v0 };\n"
        " PixelShader = asm { ps_3_0\n dcl_position0 v0\n mov oC0, v0 }; } }\n",
        // The first technique's shaders are made before the second's fails.
        shaders +
            "technique A { pass P { VertexShader = compile vs_2_0 VSP(); PixelShader = compile ps_2_0 "
            "Green(); } }\n"
            "technique B { pass P { VertexShader = compile vs_2_0 VSP(); PixelShader = compile ps_2_0 Bad(); "
            "} }\n",
    };
    for (const std::string& text : refused) {
        // A pointer that is neither null nor usable, so the null expected below must have been
        // written by CreateEffect.
        Effect* e = reinterpret_cast<Effect*>(uintptr_t(0x10));
        std::string errors;
        EXPECT_TRUE(Failed(CreateEffect(device, text, "refused.fx", nullptr, &e, &errors))) << text;
        EXPECT_EQ(e, nullptr) << text;
        EXPECT_EQ(errors.rfind("refused.fx(", 0), 0u) << errors;
    }
    // The vertex shader sends the constant c0, (0, 1, 0, 1), through its POSITION1 output, and the
    // pixel shader writes that input out as the colour. A green pixel therefore shows that the two
    // were linked by semantic; an input taken from another output would show a different colour.
    const std::string position1 =
        "technique T { pass P {\n"
        " VertexShader = asm { vs_3_0\n def c0, 0, 1, 0, 1\n dcl_position v0\n dcl_position o0\n"
        " dcl_position1 o1\n mov o0, v0\n mov o1, c0 };\n"
        " PixelShader = asm { ps_3_0\n dcl_position1 v0\n mov oC0, v0 }; } }\n";
    Effect* e = nullptr;
    std::string errors;
    ASSERT_EQ(CreateEffect(device, position1, "position1.fx", nullptr, &e, &errors), Ok) << errors;
    DrawTechnique(e, "T");
    EXPECT_EQ(Pixel(32, 32), 0x00FF00u);
    // This effect was not added to the fixture's effects list, so the test releases it here. A
    // count of 0 shows that drawing left no reference behind.
    EXPECT_EQ(e->Release(), 0u);
}

TEST_F(UserEffectTest, IncludesMacrosAndConditionalsArePreprocessed) {
    // Serves one include from memory and returns false for every other name, which is how a
    // missing file is reported. The included text supplies both a macro, used as a technique's
    // name, and a parameter that PS reads.
    struct Files : IncludeSource {
        bool Read(const std::string& name, const std::string&, std::string* text) override {
            if (name != "common.fxh") return false;
            *text = "#define TECH_NAME Included\nfloat4 FromInclude : COLOUR = {0, 1, 0, 1};\n";
            return true;
        }
    } files;
    const char* text =
        "#include \"common.fxh\"\n"
        "float4 PS() : COLOR { return FromInclude; }\n"
        "#ifdef NOT_DEFINED\n"
        "technique Hidden { pass P { PixelShader = compile ps_2_0 PS(); } }\n"
        "#endif\n"
        "technique TECH_NAME { pass P { PixelShader = compile ps_2_0 PS(); } }\n";
    Effect* e = nullptr;
    std::string errors;
    ASSERT_EQ(CreateEffect(device, text, "main.fx", &files, &e, &errors), Ok) << errors;
    // Listed before e is used again: the refused call at the end of the test overwrites e, and the
    // first effect would otherwise be lost.
    effects.push_back(e);
    EXPECT_NE(e->GetTechniqueByName("Included"), nullptr);
    // NOT_DEFINED is never defined, so the technique between #ifdef and #endif does not exist in
    // the effect at all.
    EXPECT_EQ(e->GetTechniqueByName("Hidden"), nullptr);
    EXPECT_NE(e->GetParameterBySemantic(nullptr, "colour"), nullptr);
    // A missing include is an error line of the file that names it.
    EXPECT_EQ(CreateEffect(device, "#include \"nothere.fxh\"\n", "main.fx", &files, &e, &errors),
              ErrInvalidCall);
    EXPECT_EQ(errors.rfind("main.fx(1,", 0), 0u) << errors;
}

}  // namespace
}  // namespace korvo::effect::test
