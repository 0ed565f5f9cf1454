// The effect front end's fuzz entry point over hostile inputs: every cut of a full effect,
// flipped bytes, deep nesting, long chains of operators and unterminated blocks must give a parse
// or an error line, never a crash or a hang (the entry point traps on a refusal without a place).
#include <gtest/gtest.h>

#include <string>

#include "fuzz/effect_fuzz.cpp"
#include "platform/os/os.h"

namespace {

const char* const Full = R"(#include "common.fxh"
string XFile = "a.x";
float4x4 World : WORLD < string UIName = "world"; >;
row_major float3x4 Bones[4] : BoneMatrixPalette;
texture T < string ResourceName = "t.png"; >;
sampler2D S = sampler_state { Texture = <T>; AddressU = Clamp; MinFilter = Point; };
struct V { float4 p : POSITION; float2 uv : TEXCOORD0; };
V VS(float3 p : POSITION, uniform float k) { V o; o.p = mul(float4(p * k, 1), World); o.uv = 0; return o; }
fixed4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(S, uv) * TWICE(0.5); }
vertexshader Shared = compile vs_2_0 VS(2.0);
technique A < int n = 1; > { pass P0 { VertexShader = (Shared); PixelShader = compile ps_2_0 PS();
    CullMode = CCW; ColorWriteEnable = Red | Blue; Sampler[0] = (S); Texture[1] = <T>; } }
technique B { pass { VertexShader = asm { vs_1_1
    dcl_position v0
    mov oPos, v0 }; PixelShader = NULL; VertexShaderConstant4[0] = <World>; } }
static const int N = 2;
float4 Cols[N] : SV_Target;
float Level = 0.5;
static float3 Lifted = (float3)Cols[0].rgb * Level;
int Pick(float l, int s = 3) { int n = 0; for (int i = 0; i < 4; i++) { if (l > i) n += s; else break; } return n; }
int Spin() { int n = 0; while (true) { n++; } return n; }
int Again(int x) { do { x--; } while (x > 0); return Again(x + 1); }
technique C { pass { AlphaRef = Pick(Level); StencilRef = Spin(); StencilMask = Again(1); FVF = XYZ | TEX1; } }
struct { float4x4 uv[2] : UVMatrix; } UserData;
sampler Pair[2] = { sampler_state { Texture = <T>; }, sampler_state { Texture = (T); } }
float4 Light : LightPosition : register(vs_2_0, c12);
float4 PSCast(float4 w : BLENDWEIGHT) : COLOR { float a[4] = (float[4])-w.wzyx; int i[4] = (int[4])(int4)D3DCOLORtoUBYTE4(w); return a[0] + i[1]; }
technique D < int Layout[] = { 0, 1, {2, 3} }; > { pass { ZEnable = length(Cols[0].xyz - 1) > dot(mul(Cols[1], World), 2); } }
technique10 E < string s = "}"; > { pass { SetVertexShader(CompileShader(vs_4_0, VS(1))); } }
)";

void Feed(const std::string& s) {
    if (std::getenv("HOSTILE_TRACE")) fprintf(stderr, "feed %zu: %.40s\n", s.size(), s.c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(EffectFrontEndHostile, CutsFlipsAndNestingNeverCrash) {
    const std::string full = Full;
    for (size_t n = 0; n <= full.size(); n += 5) Feed(full.substr(0, n));
    korvo::os::SeedRandom(30);
    for (int round = 0; round < 300; ++round) {
        std::string s = full;
        for (int k = 0; k < 4; ++k) {
            size_t at = size_t(korvo::os::Random()) % s.size();
            const char pool[] = "{}()[]<>;=,:\"#/*\\\n ax0.-";
            s[at] = pool[size_t(korvo::os::Random()) % (sizeof(pool) - 1)];
        }
        Feed(s);
    }
    Feed(std::string(100000, '{'));
    Feed("technique T { pass P { ZEnable = " + std::string(5000, '(') + "1" + std::string(5000, ')') +
         "; } }");
    Feed("float x = " + std::string(20000, '-') + "1;");
    Feed("int F() " + std::string(5000, '{') + "return 1;" + std::string(5000, '}') +
         "\ntechnique T { pass P { AlphaRef = F(); } }");
    Feed("int F() { return (" + std::string(5000, '(') + "1" + std::string(5000, ')') +
         "); }\ntechnique T { pass P { AlphaRef = F(); } }");
    // Chains as long as a 60 KB file holds, in each place an expression may stand.
    std::string chain = "1";
    for (int k = 1; k < 30000; ++k) chain += "+1";
    Feed("float L = " + chain + ";");
    Feed("static float L = " + chain + ";\ntechnique T { pass P { AlphaRef = L; } }");
    Feed("technique T { pass P { AlphaRef = " + chain + "; } }");
    Feed("float L < float a = " + chain + "; > = 1;");
    std::string members;
    for (int k = 0; k < 30000; ++k) members += ".x";
    Feed("float4 V;\nfloat L = V" + members + ";");
    Feed("int F(int x) { return " + chain + "; }\ntechnique T { pass P { AlphaRef = F(1); } }");
    Feed("technique T { pass P { VertexShader = asm { vs_1_1");
    Feed("sampler s = sampler_state { Texture = <");
    // A loop's header left open where a uniform constant is read: the body is looked for past it.
    Feed("const int N = 2;\nfloat4 PS() : COLOR { float4 c = 0; for (int k = 0; k < N");
    Feed(std::string("float4 a;\0technique", 19));
}

}  // namespace
