// What making an effect asks of the heap: short texts that declare huge values (many large
// arrays, large annotations, structs nested so that their descriptions double at each level,
// initial values far longer than what they initialise) are refused, or built, having taken little
// more than their own size; effects up to the bound on what an effect's values may take still
// build and hold their values. The requests are counted by the test program's allocator.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "effect_fixture.h"
#include "platform/effect/effect_internal.h"
#include "support/allocation_count.h"
#include "support/fuzzing.h"

namespace korvo::effect::test {
namespace {

using korvo::test::AllocationCount;

// What making an effect of n bytes of text may ask for: the preprocessor's and parser's own state
// and a few hundred bytes a byte of text (tokens, the parsed declarations, the text itself in its
// stages). Far below the values the hostile texts declare.
size_t Budget(size_t n) { return (2u << 20) + 512 * n; }

std::string Lines(int n, const std::function<std::string(const std::string&)>& line) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line(std::to_string(i));
    return s;
}

// Makes the effect and, when it is made, applies every pass of its first technique; the bytes
// asked meanwhile. The HLSL front end's one-time set-up (its built-in symbol tables) is done
// before counting.
size_t Asked(Device* device, const std::string& text, Effect** effect, std::string* errors) {
    *effect = nullptr;
    if (Succeeded(CreateEffect(device, "float warm;", "w.fx", nullptr, effect, nullptr)))
        (*effect)->Release();
    *effect = nullptr;
    AllocationCount count;
    CreateEffect(device, text, "h.fx", nullptr, effect, errors);
    if (*effect) {
        uint32_t passes = 0;
        if ((*effect)->Begin(&passes, 0) == Ok) {
            for (uint32_t p = 0; p < passes; ++p)
                if ((*effect)->BeginPass(p) == Ok) (*effect)->EndPass();
            (*effect)->End();
        }
    }
    return count.total();
}

std::string TooLarge(int line, int col, const std::string& name) {
    return "h.fx(" + std::to_string(line) + "," + std::to_string(col) + "): error X3000: '" + name +
           "' is too large: the effect's values take more than 1 MiB\n";
}

TEST_F(EffectTest, HostileDeclarationsAreRefusedBeforeTheirValuesAreMade) {
    // Each array of 65536 float4 is 1 MiB of values, the most an effect's values may take.
    const std::string arrays = Lines(64, [](const std::string& i) { return "float4 a" + i + "[65536];\n"; });
    const std::string annotations =
        "float x < " + Lines(64, [](const std::string& i) { return "float4 a" + i + "[65536] = 0; "; }) +
        ">;\n";
    const std::string techniqueAnnotations =
        "technique T < float4 t[65536] = 1; > { pass P < " +
        Lines(64, [](const std::string& i) { return "float4 p" + i + "[65536] = 2; "; }) + "> { } }\n";
    // Every struct holds two of the one before: the description of S20 has two million members,
    // though none has a component.
    const std::string structs =
        "struct S0 { };\n" +
        Lines(20,
              [](const std::string& i) {
                  return "struct S" + std::to_string(std::stoi(i) + 1) + " { S" + i + " a, b; };\n";
              }) +
        "S20 big;\n";
    // Static globals take their declared size whenever a state value reads them.
    const std::string statics =
        "static float4x4 s0[65536];\nstatic float4x4 s1[65536];\n"
        "technique T { pass P { AlphaRef = s1[0][0]; } }\n";
    const struct Case {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"arrays", arrays, TooLarge(2, 8, "a1")},
        {"annotations of a parameter", annotations, TooLarge(1, 18, "a0")},
        {"annotations of a technique and a pass", techniqueAnnotations, TooLarge(1, 54, "p0")},
        {"nested structs", structs, TooLarge(22, 5, "big")},
        {"static globals", statics, TooLarge(1, 17, "s0")},
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.text.size(), 3000u);
        seeds.emplace_back(c.text.begin(), c.text.end());
        Effect* e = nullptr;
        std::string errors;
        const size_t asked = Asked(device, c.text, &e, &errors);
        if (e) e->Release();
        EXPECT_LT(asked, Budget(c.text.size())) << "asked for " << asked << " bytes for " << c.text.size();
        EXPECT_EQ(e, nullptr);
        EXPECT_EQ(errors, c.error);
    }
    korvo::test::WriteSeedsWhenAsked(seeds, "effect_declares_too_much", ".fx");
}

TEST_F(EffectTest, InitialValuesKeepWhatTheirDeclarationsHold) {
    // A constant of 4096 components named sixteen times is a value of 65536 numbers; each
    // declaration keeps the numbers it holds, and the values are what the initialisers say.
    const std::string list = "{C,C,C,C,C,C,C,C,C,C,C,C,C,C,C,C}";
    const std::string text =
        "static const float4x4 C[256] = 7;\n" +
        Lines(64, [&](const std::string& i) { return "float v" + i + " = " + list + ";\n"; }) +
        "float4 w < float4 a = " + list + "; > = " + list + ";\n";
    korvo::test::WriteSeedsWhenAsked({std::vector<uint8_t>(text.begin(), text.end())},
                                     "effect_long_initial_values", ".fx");
    detail::SourceFiles files;
    files.mainName = "h.fx";
    files.texts[files.mainName] = text;
    detail::EffectSource src;
    std::string errors;
    ASSERT_TRUE(detail::ParseEffect(files, &src, &errors)) << errors;
    size_t kept = 0;
    for (const detail::ParamDecl& p : src.params) {
        kept += p.init.numbers.size();
        for (const detail::AnnotationDecl& a : p.annotations) kept += a.value.numbers.size();
    }
    EXPECT_EQ(kept, 64u + 4 + 4);

    Effect* e = Load(text, "h.fx");
    ASSERT_NE(e, nullptr);
    float v = 0, w[4] = {}, a[4] = {};
    EXPECT_EQ(e->GetFloat(e->GetParameterByName(nullptr, "v63"), &v), Ok);
    EXPECT_EQ(v, 7.0f);
    Handle wh = e->GetParameterByName(nullptr, "w");
    EXPECT_EQ(e->GetVector(wh, w), Ok);
    EXPECT_EQ(e->GetVector(e->GetAnnotationByName(wh, "a"), a), Ok);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(w[k], 7.0f) << k;
        EXPECT_EQ(a[k], 7.0f) << k;
    }
}

TEST_F(EffectTest, EffectsUpToTheBoundOnTheirValuesBuild) {
    // 65535 float4 and one more: exactly the bound, set and read at both ends.
    const std::string full = "float4 Big[65535];\nfloat4 Last : LAST < string UIName = \"last\"; >;\n";
    {
        Effect* e = Load(full);
        ASSERT_NE(e, nullptr);
        const float in[4] = {1, 2, 3, 4};
        float out[4] = {};
        Handle big = e->GetParameterByName(nullptr, "Big[65534]");
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(e->SetVector(big, in), Ok);
        EXPECT_EQ(e->GetVector(big, out), Ok);
        EXPECT_EQ(out[3], 4.0f);
        EXPECT_EQ(e->SetVector(e->GetParameterBySemantic(nullptr, "LAST"), in), Ok);
    }
    // A struct's members count besides its components: lights as effects declare them build.
    {
        Effect* e = Load(
            "struct Light { float3 Position; float4 Diffuse; float4 Specular; float Range; int Type; };\n"
            "Light Lights[8] < string UIName = \"lights\"; int Count = 8; >;\n"
            "float4 Palette[60000];\n");
        ASSERT_NE(e, nullptr);
        EXPECT_NE(e->GetParameterByName(nullptr, "Lights[7].Range"), nullptr);
    }
    // One component past the bound, wherever it is declared, is refused where it is declared.
    const struct Case {
        std::string text, error;
    } past[] = {
        {full + "float One;\n", TooLarge(3, 7, "One")},
        {full + "static int Two;\n", TooLarge(3, 12, "Two")},
        {full + "texture T < bool Three = true; >;\n", TooLarge(3, 18, "Three")},
        {"float4 Big[65535];\nstruct S { float3 p; };\nS Last;\n", TooLarge(3, 3, "Last")},
    };
    for (const Case& c : past) {
        std::string errors;
        EXPECT_EQ(Make(c.text, &errors, "h.fx"), nullptr) << c.text;
        EXPECT_EQ(errors, c.error);
    }
}

}  // namespace
}  // namespace korvo::effect::test
