// What making an effect asks of the heap: short texts that declare huge values (many large
// arrays, large annotations, structs nested so that their descriptions double at each level,
// initial values far longer than what they initialise) are refused, or built, having taken little
// more than their own size; effects up to the bound on what an effect's values may take still
// build and hold their values. The requests are counted by the test program's allocator.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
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
size_t Asked(Device* device, const std::string& text, Effect** effect, std::string* errors,
             IncludeSource* includes = nullptr) {
    *effect = nullptr;
    if (Succeeded(CreateEffect(device, "float warm;", "w.fx", nullptr, effect, nullptr)))
        (*effect)->Release();
    *effect = nullptr;
    AllocationCount count;
    CreateEffect(device, text, "h.fx", includes, effect, errors);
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
        {"annotations of a technique and a pass", techniqueAnnotations, TooLarge(1, 56, "p0")},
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

// Included files by name.
struct Includes : IncludeSource {
    std::map<std::string, std::string> files;
    bool Read(const std::string& name, const std::string&, std::string* text) override {
        auto it = files.find(name);
        if (it == files.end()) return false;
        *text = it->second;
        return true;
    }
};

// Macros named `prefix`0 to `prefix``levels`, each but the first `fanout` times the one before:
// the last expands to fanout^levels copies of `leaf`.
std::string Doubling(const std::string& prefix, int levels, const std::string& leaf, int fanout = 2) {
    std::string s = "#define " + prefix + "0 " + leaf + "\n";
    for (int i = 1; i <= levels; ++i) {
        s += "#define " + prefix + std::to_string(i);
        for (int k = 0; k < fanout; ++k) s += " " + prefix + std::to_string(i - 1);
        s += "\n";
    }
    return s;
}

std::string TooFar(const std::string& file, int line, int col) {
    return file + "(" + std::to_string(line) + "," + std::to_string(col) +
           "): error X3000: macro expansion makes the effect too large\n";
}

TEST_F(EffectTest, MacrosThatExpandTooFarAreRefusedBeforeTheyAreExpanded) {
    // Each line doubles the one before: 21 lines of 20 bytes make two million tokens.
    const std::string chain = Doubling("A", 21, "x") + "float A21;\n";
    // One macro, the text calling it inside its own argument: two tokens a level.
    std::string nested = "#define F(a) a a\n";
    for (int i = 0; i < 24; ++i) nested += "F(";
    nested += "y" + std::string(24, ')') + ";\n";
    // glslang expands a macro's arguments before the macro itself, whether it uses them or not.
    const std::string unused = Doubling("A", 21, "x") + "#define F(a)\nF(A21)\n";
    // An #if that names the chain.
    const std::string inIf = Doubling("A", 21, "1+") + "#if A21 1\n#endif\n";
    // Calls nested so deep that gathering their arguments again at every level is the cost.
    std::string deep = "#define G(a) a\n";
    for (int i = 0; i < 20000; ++i) deep += "G(";
    deep += "1" + std::string(20000, ')') + "\n";
    // A file that includes itself twice, as deep as includes go.
    Includes self;
    self.files["self.fxh"] = "#include \"self.fxh\"\n#include \"self.fxh\"\nfloat4 Copy;\n";
    // glslang evaluates #if by recursion: parentheses nested so deep run it out of stack.
    const std::string parens =
        "#if " + std::string(300000, '(') + "1" + std::string(300000, ')') + "\n#endif\n";
    const struct Case {
        const char* what;
        std::string text;
        std::string error;
        IncludeSource* includes = nullptr;
    } cases[] = {
        {"a chain of macros", chain, TooFar("h.fx", 23, 7)},
        {"a macro called in its argument", nested, TooFar("h.fx", 2, 1)},
        {"an argument no one uses", unused, TooFar("h.fx", 24, 1)},
        {"a chain in an #if", inIf, TooFar("h.fx", 23, 5)},
        {"calls nested deep", deep, TooFar("h.fx", 2, 1)},
        {"a file that includes itself", "#include \"self.fxh\"\n", TooFar("self.fxh", 3, 8), &self},
        {"parentheses nested deep in an #if", parens, TooFar("h.fx", 1, 1005)},
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.text.size() < 3000) seeds.emplace_back(c.text.begin(), c.text.end());
        Effect* e = nullptr;
        std::string errors;
        const size_t asked = Asked(device, c.text, &e, &errors, c.includes);
        if (e) e->Release();
        EXPECT_LT(asked, Budget(c.text.size())) << "asked for " << asked << " bytes for " << c.text.size();
        EXPECT_EQ(e, nullptr);
        EXPECT_EQ(errors, c.error);
    }
    korvo::test::WriteSeedsWhenAsked(seeds, "effect_macros_expand_too_far", ".fx");
}

// Macros that each call the one before in an argument: every level is a call whose argument is
// expanded inside the one around it, a few bytes a level and no token stored twice, so only the
// depth bounds it. A chain of 25 000 such macros ran the program out of stack.
TEST_F(EffectTest, CallsInMacroArgumentsNestOnlySoDeep) {
    auto chain = [](int levels, const std::string& use) {
        std::string s = "#define F(a) a\n#define A0 1\n";
        for (int i = 1; i <= levels; ++i)
            s += "#define A" + std::to_string(i) + " F(A" + std::to_string(i - 1) + ")\n";
        return s + use;
    };
    const std::string draw =
        "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
        "float4 PS() : COLOR { return float4(RED, 0, 0, 1); }\n"
        "technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n";
    // As deep as the bound takes, in the text and in an #if: the effect is made and draws.
    for (const char* use : {"#define RED A999\n", "#if A999\n#define RED 1\n#endif\n"}) {
        Effect* e = Load(chain(999, use + draw));
        ASSERT_NE(e, nullptr) << use;
        DrawTechnique(e, "T");
        EXPECT_EQ(Pixel(32, 32), 0xFF0000u) << use;
    }
    // Past it, the use is refused at its place, however deep the chain goes.
    const struct Case {
        int levels;
        std::string use, error;
    } cases[] = {
        {1001, "float x = A1001;\n", TooFar("h.fx", 1004, 11)},
        {1001, "#if A1001\n#endif\n", TooFar("h.fx", 1004, 5)},
        {25000, "float x = A25000;\n", TooFar("h.fx", 25003, 11)},
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const Case& c : cases) {
        const std::string text = chain(c.levels, c.use);
        if (c.levels < 2000) seeds.emplace_back(text.begin(), text.end());
        Effect* e = nullptr;
        std::string errors;
        const size_t asked = Asked(device, text, &e, &errors);
        if (e) e->Release();
        EXPECT_LT(asked, Budget(text.size())) << "asked for " << asked << " bytes for " << text.size();
        EXPECT_EQ(e, nullptr);
        EXPECT_EQ(errors, c.error);
    }
    korvo::test::WriteSeedsWhenAsked(seeds, "effect_arguments_nested_deep", ".fx");
}

TEST_F(EffectTest, ACompiledShaderIsBoundedByTheSameExpansionLimit) {
    // The chain is defined after the compile statement, so the effect's own text never expands
    // it; the shader's entry wrapper, made from the statement's argument, does, when the
    // compiler reads the effect again with the wrapper behind it.
    const std::string text =
        "float4 VS(float4 p : POSITION, uniform float k) : POSITION { return p * k; }\n"
        "technique T { pass P { VertexShader = compile vs_2_0 VS(Z); } }\n" +
        Doubling("A", 21, "1+") + "#define Z A21 1\n";
    korvo::test::WriteSeedsWhenAsked({std::vector<uint8_t>(text.begin(), text.end())},
                                     "effect_wrapper_expands_too_far", ".fx");
    std::string errors;
    EXPECT_EQ(Make(text, &errors, "h.fx"), nullptr);
    EXPECT_EQ(errors, TooFar("h.fx", 2, 39));
    // Below the limit the same effect builds: the bound takes what macros in effects do.
    const std::string small =
        "float4 VS(float4 p : POSITION, uniform float k) : POSITION { return p * k; }\n"
        "technique T { pass P { VertexShader = compile vs_2_0 VS(Z); } }\n" +
        Doubling("A", 10, "1+") + "#define Z A10 1\n";
    EXPECT_NE(Make(small, &errors, "h.fx"), nullptr) << errors;
}

// The tokens of preprocessed text, #line lines left out.
size_t CountTokens(const std::string& pp) {
    std::istringstream lines(pp);
    std::string line;
    size_t n = 0;
    while (std::getline(lines, line)) {
        if (line.compare(0, 5, "#line") == 0) continue;
        std::istringstream words(line);
        std::string w;
        while (words >> w) ++n;
    }
    return n;
}

TEST_F(EffectTest, TheExpansionBoundCountsEveryWayGlslangExpands) {
    // A5 is 1024 tokens. Each text reaches it through one construct of the preprocessor; were
    // the bound's model to miss the construct, it would count far fewer steps than glslang puts
    // out tokens, and a text could pass it with any expansion behind that construct.
    const std::string a5 = Doubling("A", 5, "x", 4);
    Includes inc;
    inc.files["a.fxh"] = "A5\n";
    const struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"a plain use", "A5\n"},
        {"a name pasted together", "#define CAT(a, b) a##b\nCAT(A, 5)\n"},
        {"a name pasted from pasted parts", "#define CAT(a, b) a##b\n#define XA5 A5\nCAT(CAT(X, A), 5)\n"},
        {"a function-like name from a body, its arguments from the text",
         "#define F(a) a a\n#define G F\nG(A5)\n"},
        {"arguments running past the end of a body", "#define F(a, b) a b\n#define H F(A5,\nH A5)\n"},
        {"a macro in #if", "#define ONE 1\n#if ONE\nA5\n#endif\n"},
        {"#elif after a false #if", "#if 0\nno\n#elif defined(A5) && 2 * 3 == 6\nA5\n#else\nno\n#endif\n"},
        {"#ifndef", "#ifndef NOPE\nA5\n#endif\n"},
        {"#else after a false #if", "#if (1 << 33) != 2\nno\n#else\nA5\n#endif\n"},
        {"a name defined again after #undef", "#define B x\n#undef B\n#define B A5\nB\n"},
        {"a file included twice", "#include \"a.fxh\"\n#include \"a.fxh\"\n"},
        {"a call over lines and comments", "#define F(a) a\nF( /* ( */ A5 // )\n)\n"},
        {"parentheses in strings and characters", "#define F(a, b) b\nF(\")\", A5) F(')', A5)\n"},
        {"a name joined over a line end", "#define F(a) a\nF(A\\\n5)\n"},
        {"braces in an argument", "#define F(a) a\nF({A5, A5})\n"},
        {"a line end between a name and its arguments", "#define F(a) a\nF\n(A5)\n"},
        {"a name after a number", "2A5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        detail::SourceFiles files;
        files.mainName = "h.fx";
        files.texts[files.mainName] = a5 + c.text;
        files.includes = &inc;
        std::string pp, errors;
        ASSERT_TRUE(detail::PreprocessHlsl(files, &pp, &errors)) << errors;
        uint64_t steps = 0;
        ASSERT_TRUE(
            detail::ExpansionFits(files, files.texts[files.mainName], "h.fx", false, nullptr, &steps));
        const size_t out = CountTokens(pp);
        EXPECT_GE(out, 1024u) << pp.substr(0, 200);
        EXPECT_GE(steps + CountTokens(files.texts[files.mainName]), out);
    }
}

TEST_F(EffectTest, LongInitialValuesTakeWhatTheirDeclarationsHold) {
    // A constant of 4096 components named sixteen times is a value of 65536 numbers, which
    // every initial value below would make whole before keeping one to sixteen of them.
    const std::string list = "{C,C,C,C,C,C,C,C,C,C,C,C,C,C,C,C}";
    const std::string text =
        "static const float4x4 C[256] = 7;\n" +
        Lines(256, [&](const std::string& i) { return "float v" + i + " = " + list + ";\n"; }) +
        Lines(16, [&](const std::string& i) { return "float4x4 m" + i + " = " + list + ";\n"; }) +
        "float4 w < float4 a = " + list + "; > = " + list + ";\n";
    korvo::test::WriteSeedsWhenAsked({std::vector<uint8_t>(text.begin(), text.end())},
                                     "effect_many_long_initial_values", ".fx");
    detail::SourceFiles files;
    files.mainName = "h.fx";
    files.texts[files.mainName] = text;
    detail::EffectSource src;
    std::string errors;
    {
        // The HLSL front end's one-time set-up first.
        detail::SourceFiles warm;
        warm.mainName = "w.fx";
        warm.texts[warm.mainName] = "float w;";
        detail::EffectSource ws;
        detail::ParseEffect(warm, &ws, &errors);
    }
    size_t asked = 0;
    {
        AllocationCount count;
        ASSERT_TRUE(detail::ParseEffect(files, &src, &errors)) << errors;
        asked = count.total();
    }
    EXPECT_LT(asked, Budget(text.size())) << "asked for " << asked << " bytes for " << text.size();
    size_t kept = 0;
    for (const detail::ParamDecl& p : src.params) kept += p.init.numbers.size();
    EXPECT_EQ(kept, 256u + 16 * 16 + 4);

    // What the values hold is what the whole lists give, failures included: a list that cannot
    // be evaluated past what its declaration keeps still leaves its value to the compiler, and
    // so does one that passes the most numbers a value may have.
    const struct Case {
        std::string decl;
        std::vector<double> numbers;
    } cases[] = {
        {"float2 a = {1, {2, 3}, C};", {1, 2}},
        {"float2 b = {C, 1, Nowhere};", {}},
        {"float2 c = {C, 1, pow(10, 400)};", {}},
        {"float2 d = {" + list + ", 1};", {}},
        {"float2 e = {{C, C, C, C, C, C, C, C}, {C, C, C, C, C, C, C, C}};", {7, 7}},
        {"float2 f = {2, C[1][2]};", {2, 7}},
        {"float3 g = 5;", {5}},
    };
    for (const Case& c : cases) {
        detail::SourceFiles one;
        one.mainName = "h.fx";
        one.texts[one.mainName] = "static const float4x4 C[256] = 7;\n" + c.decl + "\n";
        detail::EffectSource s;
        ASSERT_TRUE(detail::ParseEffect(one, &s, &errors)) << c.decl << errors;
        ASSERT_EQ(s.params.size(), 1u) << c.decl;
        EXPECT_EQ(s.params[0].init.numbers, c.numbers) << c.decl;
    }
}

}  // namespace
}  // namespace korvo::effect::test
