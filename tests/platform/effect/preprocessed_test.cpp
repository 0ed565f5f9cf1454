// Effect constructs that the preprocessor makes: techniques, passes, sampler_state blocks and
// texture declarations that macros and conditionals give, each created and drawn beside its
// hand-expanded form; a file with CR LF line ends whose continued #define holds a technique; the
// # operator; error lines at the places as written; and a file of later-runtime techniques only.
#include <algorithm>
#include <map>

#include "effect_fixture.h"

namespace korvo::effect::test {
namespace {

class PreprocessedTest : public EffectTest {};

// Included files by name, as a program's include handler would give them.
struct IncludedFiles : IncludeSource {
    std::map<std::string, std::string> files;
    bool Read(const std::string& name, const std::string&, std::string* text) override {
        auto it = files.find(name);
        if (it == files.end()) return false;
        *text = it->second;
        return true;
    }
};

// Red from technique T, green from a technique a macro makes; the quad's texture coordinates go
// to the pixel shaders that sample.
const std::string Base = TexturedHead + R"(
float4 PS() : COLOR { return float4(1, 0, 0, 1); }
float4 PSGreen() : COLOR { return float4(0, 1, 0, 1); }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

// Every parameter as "name:semantic:class:type:annotations", every technique with its passes.
std::string Outline(Effect* e) {
    std::string s;
    EffectDesc d{};
    e->GetDesc(&d);
    for (uint32_t i = 0; i < d.parameters; ++i) {
        ParameterDesc p{};
        e->GetParameterDesc(e->GetParameter(nullptr, i), &p);
        s += std::string(p.name) + ":" + (p.semantic ? p.semantic : "") + ":" + std::to_string(p.cls) + ":" +
             std::to_string(p.type) + ":" + std::to_string(p.annotations) + "\n";
    }
    for (uint32_t i = 0; i < d.techniques; ++i) {
        TechniqueDesc t{};
        e->GetTechniqueDesc(e->GetTechnique(i), &t);
        s += std::string("technique ") + (t.name ? t.name : "") + " " + std::to_string(t.passes) + "\n";
    }
    return s;
}

// "file(line,col" of the first `needle` in `text`; with `after`, the column after it (where the
// HLSL compiler puts a fault of a name).
std::string Place(const std::string& file, const std::string& text, const std::string& needle, bool after) {
    const size_t at = text.find(needle);
    const size_t line = size_t(std::count(text.begin(), text.begin() + long(at), '\n')) + 1;
    const size_t col = at - (at == 0 ? 0 : text.rfind('\n', at - 1) + 1) + 1 + (after ? needle.size() : 0);
    return file + "(" + std::to_string(line) + "," + std::to_string(col);
}

// CR LF line ends for every LF of `s`.
std::string CrLf(std::string s) {
    for (size_t p = 0; (p = s.find('\n', p)) != std::string::npos; p += 2) s.replace(p, 1, "\r\n");
    return s;
}

TEST_F(PreprocessedTest, MacrosAndConditionalsMakeTechniquesSamplersAndTextures) {
    const std::string samplePs =
        "float4 PSTex(VS_OUTPUT In) : COLOR { return tex2D(s, In.Tex); }\n"
        "technique Sampled { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 "
        "PSTex(); } }\n";
    const std::string passU =
        "pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSGreen(); }";
    const struct Case {
        const char* what;
        std::string macros, expanded;  // each after Base
        const char* technique;
        const char* texture;  // set to a blue texture before the draw
        uint32_t pixel;
    } cases[] = {
        {"a technique from an object-like macro", "#define T3 technique U { " + passU + " }\nT3\n",
         "technique U { " + passU + " }\n", "U", nullptr, 0x00FF00},
        {"a technique from a function-like macro",
         "#define TECH3(N) technique N { " + passU + " }\nTECH3(U)\n", "technique U { " + passU + " }\n", "U",
         nullptr, 0x00FF00},
        {"a pass from a macro",
         "#define PASS(n) pass n { VertexShader = compile vs_2_0 VS(); }\n"
         "technique U { PASS(First) PASS(Second) }\n",
         "technique U { pass First { VertexShader = compile vs_2_0 VS(); } pass Second { VertexShader = "
         "compile "
         "vs_2_0 VS(); } }\n",
         "U", nullptr, 0xFFFFFF},
        {"a sampler_state from an object-like macro",
         "texture t0;\n#define SS sampler_state { Texture = <t0>; MinFilter = LINEAR; }\nsampler s = SS;\n" +
             samplePs,
         "texture t0;\nsampler s = sampler_state { Texture = <t0>; MinFilter = LINEAR; };\n" + samplePs,
         "Sampled", "t0", 0x0000FF},
        {"a sampler_state from a function-like macro",
         "texture t0;\n#define SAMP(t) sampler_state { Texture = <t>; MinFilter = LINEAR; }\n"
         "sampler s = SAMP(t0);\n" +
             samplePs,
         "texture t0;\nsampler s = sampler_state { Texture = <t0>; MinFilter = LINEAR; };\n" + samplePs,
         "Sampled", "t0", 0x0000FF},
        {"a texture and its sampler from one macro",
         "#define TARGET(name) texture name##Map < string UIName = \"map\"; >; \\\n"
         "    sampler name = sampler_state { Texture = <name##Map>; MagFilter = POINT; };\n"
         "TARGET(s)\n" +
             samplePs,
         "texture sMap < string UIName = \"map\"; >;\nsampler s = sampler_state { Texture = <sMap>; "
         "MagFilter = "
         "POINT; };\n" +
             samplePs,
         "Sampled", "sMap", 0x0000FF},
        {"a technique's name picked by #ifndef",
         "technique U\n#ifndef FLIP\n  <string Side = \"A\";>\n#else\n  <string Side = \"B\";>\n#endif\n{ " +
             passU + " }\n",
         "technique U <string Side = \"A\";> { " + passU + " }\n", "U", nullptr, 0x00FF00},
        {"a technique's header in #ifndef and #else",
         "#ifndef FLIP\ntechnique A\n#else\ntechnique B\n#endif\n{ " + passU + " }\n",
         "technique A { " + passU + " }\n", "A", nullptr, 0x00FF00},
        {"the other branch of the header",
         "#define FLIP\n#ifndef FLIP\ntechnique A\n#else\ntechnique B\n#endif\n{ " + passU + " }\n",
         "technique B { " + passU + " }\n", "B", nullptr, 0x00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string errors;
        Effect* made = Make(Base + c.macros, &errors);
        ASSERT_NE(made, nullptr) << errors;
        Effect* expanded = Load(Base + c.expanded);
        ASSERT_NE(expanded, nullptr);
        EXPECT_EQ(Outline(made), Outline(expanded));
        Matrix id = Identity();
        made->SetMatrix(made->GetParameterBySemantic(nullptr, "WorldViewProjection"), &id);
        for (Effect* e : {made, expanded}) {
            if (c.texture) {
                ASSERT_EQ(e->SetTexture(Param(e, c.texture), MakeTexture(1, 1, {0xFF0000FF})), Ok);
            }
            DrawTechnique(e, c.technique);
            EXPECT_EQ(Pixel(32, 32), c.pixel) << std::hex << Pixel(32, 32);
            DrawTechnique(e, "T");
            EXPECT_EQ(Pixel(32, 32), 0xFF0000u) << std::hex << Pixel(32, 32);
        }
    }
}

// A file with CR LF line ends: a continued #define that holds a technique with a pass annotation
// is a macro like any other, used or not.
TEST_F(PreprocessedTest, AContinuedDefineInACrLfFileIsAMacro) {
    const std::string define =
        "#define TECH2(N) technique N { \\\n"
        "pass TexturePass < \\\n"
        "string ScriptFunction = \"RenderColorTarget0=\" \";\" \\\n"
        "\"DrawInternal=Buffer;\"; \\\n"
        "> { \\\n"
        "VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSGreen(); } }\n";
    for (const std::string& used : {std::string(), std::string("TECH2(U)\n")}) {
        SCOPED_TRACE(used.empty() ? "unused" : "used");
        for (const std::string& text : {define + Base + used, CrLf(define + Base + used)}) {
            Effect* e = Load(text);
            ASSERT_NE(e, nullptr);
            DrawTechnique(e, "T");
            EXPECT_EQ(Pixel(32, 32), 0xFF0000u);
            if (used.empty()) {
                EXPECT_EQ(e->GetTechniqueByName("U"), nullptr);
                continue;
            }
            Handle pass = e->GetPassByName(e->GetTechniqueByName("U"), "TexturePass");
            ASSERT_NE(pass, nullptr);
            const char* script = nullptr;
            ASSERT_EQ(e->GetString(e->GetAnnotationByName(pass, "ScriptFunction"), &script), Ok);
            EXPECT_STREQ(script, "RenderColorTarget0=;DrawInternal=Buffer;");
            DrawTechnique(e, "U");
            EXPECT_EQ(Pixel(32, 32), 0x00FF00u);
        }
    }
    // A fault after the macro keeps its line and column, CR LF or not.
    const std::string broken = define + Base + "float4 PSBad() : COLOR { return undefinedThing; }\n" +
                               "technique Bad { pass P { PixelShader = compile ps_2_0 PSBad(); } }\n";
    const std::string place = Place("crlf.fx", broken, "undefinedThing", true);
    for (const std::string& text : {broken, CrLf(broken)}) {
        std::string errors;
        EXPECT_EQ(Make(text, &errors, "crlf.fx"), nullptr);
        EXPECT_EQ(errors.rfind(place + "): error X3004: ", 0), 0u) << errors;
    }
}

TEST_F(PreprocessedTest, TheHashOperatorMakesAString) {
    const std::string text =
        Base +
        "#define STR(x) #x\n"
        "float k < string name = STR(b); string spaced = STR( a  +  \"q\\n\" ); > = 1;\n"
        "#define PARAM(type, n, sem) type n : sem < string UIName = #n; > = {0, 0, 1, 1};\n"
        "PARAM(float4, Tint, DIFFUSE)\n"
        "float4 PSTint() : COLOR { return Tint; }\n"
        "technique Tinted { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = "
        "compile ps_2_0 PSTint(); } }\n";
    Effect* e = Load(text);
    ASSERT_NE(e, nullptr);
    const struct {
        const char* parameter;
        const char* annotation;
        const char* value;
    } strings[] = {{"k", "name", "b"}, {"k", "spaced", "a + \"q\\n\""}, {"Tint", "UIName", "Tint"}};
    for (const auto& s : strings) {
        const char* value = nullptr;
        ASSERT_EQ(e->GetString(e->GetAnnotationByName(Param(e, s.parameter), s.annotation), &value), Ok)
            << s.annotation;
        EXPECT_STREQ(value, s.value);
    }
    EXPECT_EQ(e->GetParameterBySemantic(nullptr, "DIFFUSE"), Param(e, "Tint"));
    DrawTechnique(e, "Tinted");
    EXPECT_EQ(Pixel(32, 32), 0x0000FFu);
}

// A string's value reads an escaped quote or backslash as that character and keeps every other
// backslash: the file names Windows programs wrote with one backslash still name their files.
TEST_F(PreprocessedTest, StringsKeepTheBackslashesOfWindowsNames) {
    const struct {
        const char* literal;
        const char* value;
    } cases[] = {
        {R"("textures\stone.dds")", R"(textures\stone.dds)"},
        {R"("..\textures\normal.dds")", R"(..\textures\normal.dds)"},
        {R"("..\\maps\\a.dds")", R"(..\maps\a.dds)"},
        {R"("say \"hi\"")", R"(say "hi")"},
        {R"("ends in \\")", R"(ends in \)"},
    };
    std::string text = Base + "float k <\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "    string s" + std::to_string(i) + " = " + cases[i].literal + ";\n";
    text += "> = 1;\n";
    Effect* e = Load(text);
    ASSERT_NE(e, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const char* value = nullptr;
        ASSERT_EQ(
            e->GetString(e->GetAnnotationByName(Param(e, "k"), ("s" + std::to_string(i)).c_str()), &value),
            Ok)
            << cases[i].literal;
        EXPECT_STREQ(value, cases[i].value) << cases[i].literal;
    }
}

// Error lines name the place as written: a fault in what a macro makes is at the macro's use, and
// text that no macro makes keeps its line and column, after expansions on its line and in
// included files.
TEST_F(PreprocessedTest, ErrorLinesNameThePlaceAsWritten) {
    IncludedFiles includes;
    const std::string header =
        "#define TEX(name) texture name; sampler name##S = sampler_state { Texture = <name>; };\n"
        "TEX(Shared)\n";
    const std::string bad =
        "float4 FromHeader() : COLOR { return tex2D(SharedS, float2(0, 0)) * missingInHeader; }\n";
    includes.files["tex.fxh"] = header;
    includes.files["bad.fxh"] = bad;
    const std::string head = Base + "#include \"tex.fxh\"\n";
    const struct Case {
        const char* what;
        std::string text;
        std::string place;
        const char* code;
    } cases[] = {
        {"a state of a pass a macro makes",
         "#define TECH(N) technique N { pass P { NoSuchState = 1; } }\n  TECH(U)\n", "TECH(U)", "X3000"},
        {"a sampler state a macro makes",
         "texture t;\n#define SS sampler_state { Texture = <t>; NoSuchState = 1; }\nsampler s = SS;\n", "SS;",
         "X3000"},
        {"a name after an expansion on its line",
         "#define HALF(x) ((x) * 0.5)\nfloat4 PSHalf() : COLOR { return HALF(1) +  missing; }\n"
         "technique H { pass P { PixelShader = compile ps_2_0 PSHalf(); } }\n",
         "missing", "X3004"},
        {"a name in an included file",
         "#include \"bad.fxh\"\ntechnique H { pass P { PixelShader = compile ps_2_0 FromHeader(); } }\n", "",
         "X3004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Effect* e = nullptr;
        std::string errors;
        const std::string text = head + c.text;
        EXPECT_TRUE(Failed(CreateEffect(device, text, "test.fx", &includes, &e, &errors)));
        EXPECT_EQ(e, nullptr);
        const std::string start = c.place.empty()
                                      ? Place("bad.fxh", bad, "missingInHeader", true)
                                      : Place("test.fx", text, c.place, std::string(c.code) == "X3004");
        EXPECT_EQ(errors.rfind(start + "): error " + c.code + ": ", 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

// A header that says "#pragma once" is read at its first #include only, from the main file or
// from another header; a header without it is read at each (and a second read of its function is
// a redefinition).
TEST_F(PreprocessedTest, AHeaderThatSaysPragmaOnceIsReadOnce) {
    IncludedFiles includes;
    const std::string body = "float4 Green() { return float4(0, 1, 0, 1); }\n";
    includes.files["once.fxh"] = "#pragma once\n" + body;
    includes.files["twice.fxh"] = body;
    includes.files["both.fxh"] = "#include \"once.fxh\"\n";
    const std::string draw =
        "float4 PSGreenOnce() : COLOR { return Green(); }\n"
        "technique G { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = "
        "compile ps_2_0 PSGreenOnce(); } }\n";
    for (const char* head : {"#include \"once.fxh\"\n#include \"once.fxh\"\n",
                             "#include \"both.fxh\"\n#include \"once.fxh\"\n#include \"both.fxh\"\n"}) {
        SCOPED_TRACE(head);
        Effect* e = nullptr;
        std::string errors;
        ASSERT_TRUE(Succeeded(CreateEffect(device, Base + head + draw, "once.fx", &includes, &e, &errors)))
            << errors;
        effects.push_back(e);
        Matrix id = Identity();
        if (Handle wvp = e->GetParameterBySemantic(nullptr, "WorldViewProjection")) e->SetMatrix(wvp, &id);
        DrawTechnique(e, "G");
        EXPECT_EQ(Pixel(32, 32), 0x00FF00u);
    }
    Effect* e = nullptr;
    std::string errors;
    EXPECT_TRUE(Failed(CreateEffect(device, Base + "#include \"twice.fxh\"\n#include \"twice.fxh\"\n" + draw,
                                    "twice.fx", &includes, &e, &errors)));
    EXPECT_EQ(e, nullptr);
}

// The end of a file ends its last line, in an included file or the effect's own, LF or CR LF: a
// directive there ends with the file, and what follows its #include begins a line.
TEST_F(PreprocessedTest, TheEndOfAFileEndsItsLastLine) {
    const std::string red =
        "float4 PSC() : COLOR { return float4(C, 0, 0, 1); }\n"
        "technique R { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = "
        "compile ps_2_0 PSC(); } }\n";
    const struct Case {
        const char* what;
        std::map<std::string, std::string> headers;
        std::string text;
    } cases[] = {
        {"a #define last", {{"a.fxh", "#define C 1"}}, Base + "#include \"a.fxh\"\n" + red},
        {"an #endif last",
         {{"a.fxh", "#ifndef X\n#define C 1\n#endif"}},
         Base + "#include \"a.fxh\"\n" + red},
        {"code last, another #include after",
         {{"a.fxh", "struct S { float x; };"}, {"b.fxh", "#define C 1\n"}},
         Base + "#include \"a.fxh\"\n#include \"b.fxh\"\n" + red},
        {"an #include last", {{"a.fxh", "float k;\n"}}, Base + "#define C 1\n" + red + "#include \"a.fxh\""},
        {"the effect's own #endif last", {}, Base + "#define C 1\n" + red + "#ifndef Y\nfloat k;\n#endif"},
        // A backslash before the end continues the last line into nothing.
        {"a #define continued last", {{"a.fxh", "#define C 1 \\"}}, Base + "#include \"a.fxh\"\n" + red},
        {"code continued last",
         {{"a.fxh", "static const float C = 1; \\"}},
         Base + "#include \"a.fxh\"\n" + red},
    };
    for (const Case& c : cases) {
        for (bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (crlf ? ", CR LF" : ", LF"));
            IncludedFiles includes;
            for (const auto& [name, text] : c.headers) includes.files[name] = crlf ? CrLf(text) : text;
            Effect* e = nullptr;
            std::string errors;
            ASSERT_TRUE(Succeeded(
                CreateEffect(device, crlf ? CrLf(c.text) : c.text, "end.fx", &includes, &e, &errors)))
                << errors;
            effects.push_back(e);
            Matrix id = Identity();
            e->SetMatrix(e->GetParameterBySemantic(nullptr, "WorldViewProjection"), &id);
            DrawTechnique(e, "R");
            EXPECT_EQ(Pixel(32, 32), 0xFF0000u);
        }
    }
}

// A '#' that does not begin its line is no directive: in an asm block it is a comment's after
// ';', and elsewhere a token, which the HLSL compiler refuses at its place.
TEST_F(PreprocessedTest, AHashThatDoesNotBeginItsLineIsText) {
    const std::string text = Base +
                             "technique A { pass P { VertexShader = compile vs_2_0 VS();\n"
                             "  PixelShader = asm { ps_2_0\n"
                             "    def c0, 0, 1, 0, 1 ; #save\n"
                             "    mov oC0, c0; # mov oC0, c1\n"
                             "  }; } }\n";
    Effect* e = Load(text);
    ASSERT_NE(e, nullptr);
    DrawTechnique(e, "A");
    EXPECT_EQ(Pixel(32, 32), 0x00FF00u);
    // In HLSL, at its place, also where a macro makes it.
    const struct Case {
        std::string text, place;
    } cases[] = {
        {"float4 PSH() : COLOR { return 1; # }\n", "# }"},
        {"#define HASH #\nfloat4 PSH() : COLOR {\n  return 1; HASH }\n", "HASH }"},
        {"#define F(a) a\nfloat4 PSH() : COLOR { return F(1 # 2); }\n", "F(1"},
        {"#define E\nfloat4 PSH() : COLOR { return 1;\nE # }\n", "# }"},
    };
    for (const Case& c : cases) {
        const std::string bad = Base + c.text +
                                "technique H { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = "
                                "compile ps_2_0 PSH(); } }\n";
        std::string errors;
        EXPECT_EQ(Make(bad, &errors, "hash.fx"), nullptr) << c.text;
        EXPECT_EQ(errors.rfind(Place("hash.fx", bad, c.place, false), 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
    // The effect's first token cannot be HLSL, nor can a directive stand among a macro's
    // arguments.
    for (const std::string& bad :
         {"#define E\nE # x\n" + Base, Base + "#define F(a) a\nfloat k = F(1\n#define X\n);\n"}) {
        std::string errors;
        EXPECT_EQ(Make(bad, &errors, "hash.fx"), nullptr) << bad;
        EXPECT_EQ(errors.rfind("hash.fx(", 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

// A UTF-8 byte-order mark that starts the effect's file or an included one is no text of it, and
// the columns after it count from the file's first character.
TEST_F(PreprocessedTest, AByteOrderMarkIsNoText) {
    const std::string mark = "\xEF\xBB\xBF";
    IncludedFiles includes;
    includes.files["lit.fxh"] = mark + "float4 PSLit() : COLOR { return float4(0, 1, 0, 1); }\n";
    includes.files["bad.fxh"] = mark + "float4 PSBad() : COLOR { return missing; }\n";
    const std::string text = mark + Base + "#include \"lit.fxh\"\n" +
                             "technique L { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = "
                             "compile ps_2_0 PSLit(); } }\n";
    Effect* e = nullptr;
    std::string errors;
    ASSERT_TRUE(Succeeded(CreateEffect(device, text, "bom.fx", &includes, &e, &errors))) << errors;
    effects.push_back(e);
    Matrix id = Identity();
    e->SetMatrix(e->GetParameterBySemantic(nullptr, "WorldViewProjection"), &id);
    DrawTechnique(e, "L");
    EXPECT_EQ(Pixel(32, 32), 0x00FF00u);
    DrawTechnique(e, "T");
    EXPECT_EQ(Pixel(32, 32), 0xFF0000u);
    const struct Case {
        std::string text, error;
    } cases[] = {
        {mark + "} float k;\n", "bom.fx(1,1"},
        {mark + Base +
             "#include \"bad.fxh\"\ntechnique B { pass P { PixelShader = compile ps_2_0 PSBad(); } }\n",
         Place("bad.fxh", "float4 PSBad() : COLOR { return missing; }", "missing", true)},
    };
    for (const Case& c : cases) {
        Effect* bad = nullptr;
        EXPECT_TRUE(Failed(CreateEffect(device, c.text, "bom.fx", &includes, &bad, &errors)));
        EXPECT_EQ(errors.rfind(c.error, 0), 0u) << errors;
    }
}

// The names the engine puts ahead of the effect's text for the HLSL compiler (the macros that
// stand for intrinsics it lacks, the compiler's own macros) and the name of the entry point the
// compiler makes never take the effect's names.
TEST_F(PreprocessedTest, TheEnginesNamesNeverTakeTheEffects) {
    const std::string shaders = "VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSN();";
    const struct Case {
        const char* what;
        const char* functions;  // defining the shaders of `pass`, which draw green
        std::string pass;
    } cases[] = {
        {"a noise of two arguments",
         "float noise(float a, float2 b) { return a * b.y; }\n"
         "float4 PSN() : COLOR { return float4(0, noise(1, float2(0, 1)), 0, 1); }\n",
         shaders},
        {"a noise of one argument",
         "float noise(float3 p) { return p.y; }\n"
         "float4 PSN() : COLOR { return float4(0, noise(float3(0, 1, 0)), 0, 1); }\n",
         shaders},
        {"a tex1D of its own",
         "float tex1D(float a, float b) { return a + b; }\n"
         "float4 PSN() : COLOR { return float4(0, tex1D(0.25, 0.75), 0, 1); }\n",
         shaders},
        {"names the compiler defines",
         "static const float VULKAN = 1, GL_core_profile = 0.5;\n"
         "float4 PSN() : COLOR { return float4(0, VULKAN, GL_core_profile * 0, 1); }\n",
         shaders},
        {"a pixel shader called main", "float4 main() : COLOR { return float4(0, 1, 0, 1); }\n",
         "VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 main();"},
        {"a vertex shader called main",
         "VS_OUTPUT main(float4 p : POSITION) { VS_OUTPUT o; o.Position = mul(p, WorldViewProj); o.Tex = 0; "
         "return o; }\n"
         "float4 PSN() : COLOR { return float4(0, 1, 0, 1); }\n",
         "VertexShader = compile vs_2_0 main(); PixelShader = compile ps_2_0 PSN();"},
        {"a function called main",
         "float main(float a, float b) { return a * b; }\n"
         "float4 PSN() : COLOR { return float4(0, main(0.5, 2), 0, 1); }\n",
         shaders},
        {"a global called main",
         "static const float main = 1;\nfloat4 PSN() : COLOR { return float4(0, main, 0, 1); }\n", shaders},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Effect* e = Load(Base + c.functions + "technique N { pass P { " + c.pass + " } }\n");
        ASSERT_NE(e, nullptr);
        DrawTechnique(e, "N");
        EXPECT_EQ(Pixel(32, 32), 0x00FF00u);
    }
}

// A macro defined again with another body is a warning, and the later definition holds; the same
// definition again is nothing.
TEST_F(PreprocessedTest, AMacroDefinedAgainWarnsAndTheLaterDefinitionHolds) {
    const std::string draw =
        "float4 PSC() : COLOR { return float4(C, G(1), 0, 1); }\n"
        "technique R { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = "
        "compile ps_2_0 PSC(); } }\n";
    const struct Case {
        std::string macros;
        uint32_t pixel;
        std::string warnings;
    } cases[] = {
        {"#define C 0\n#define G(x) 0\n#define C 1\n#define G(x) x\n", 0xFFFF00,
         "redef.fx(3,1): warning X1519: macro 'C' redefined\nredef.fx(4,1): warning X1519: macro 'G' "
         "redefined\n"},
        {"#define C 1\n#define G(y) 0\n  #define G(x) (x)\n#define C 1\n", 0xFFFF00,
         "redef.fx(3,3): warning X1519: macro 'G' redefined\n"},
        {"#define C 1\n#define G(x) 0\n#define C 1\n#define G(x) 0\n", 0xFF0000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.macros);
        std::string errors;
        Effect* e = Make(c.macros + Base + draw, &errors, "redef.fx");
        ASSERT_NE(e, nullptr) << errors;
        EXPECT_EQ(errors, c.warnings);
        Matrix id = Identity();
        e->SetMatrix(e->GetParameterBySemantic(nullptr, "WorldViewProjection"), &id);
        DrawTechnique(e, "R");
        EXPECT_EQ(Pixel(32, 32), c.pixel) << std::hex << Pixel(32, 32);
    }
}

// ## makes one token of what it joins when that is one (0.##n a number); #line N ["file"] (which a
// macro may make) moves the line (and file) that later error lines give, in its own file only, asm
// blocks too, while the blocks themselves are still found where they stand.
TEST_F(PreprocessedTest, PastedNumbersAndLineDirectives) {
    Effect* e =
        Load(Base +
             "#define F(n) 0.##n\n#define OP(a, b) a b##= 1\n"
             "float4 PSF() : COLOR { float g = 0; OP(g, +); return float4(F(5), g, 0, 1); }\n"
             "#line 500\n"
             "technique A { pass P { VertexShader = compile vs_2_0 VS();\n"
             "  PixelShader = asm { ps_2_0 def c0, 0, 0, 1, 1 mov oC0, c0 }; } }\n"
             "technique H { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 "
             "PSF(); } }\n");
    ASSERT_NE(e, nullptr);
    DrawTechnique(e, "H");
    EXPECT_TRUE(Near(Pixel(32, 32), 0x80FF00)) << std::hex << Pixel(32, 32);
    DrawTechnique(e, "A");
    EXPECT_EQ(Pixel(32, 32), 0x0000FFu);

    IncludedFiles includes;
    includes.files["moved.fxh"] = "#line 40 \"lib.fx\"\nfloat4 Helper() { return 1; }\n";
    const std::string technique =
        "technique B { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSB(); } "
        "}\n";
    const struct Case {
        std::string text, error;
    } cases[] = {
        {"#line 100\nfloat4 PSB() : COLOR { return missing; }\n" + technique,
         "line.fx(100,38): error X3004: "},
        {"#line 7 \"other.fx\"\n\nfloat4 PSB() : COLOR { return missing; }\n" + technique,
         "other.fx(8,38): error X3004: "},
        {"#line 20\n#include \"moved.fxh\"\nfloat4 PSB() : COLOR { return missing; }\n" + technique,
         "line.fx(21,38): error X3004: "},
        {"#line 60\n#define M missing\nfloat4 PSB() : COLOR { return M; }\n" + technique,
         "line.fx(61,32): error X3004: "},
        // A macro may make the number, and the file's name.
        {"#define BASE 100\n#line BASE\nfloat4 PSB() : COLOR { return missing; }\n" + technique,
         "line.fx(100,38): error X3004: "},
        {"#define PLACE 7 \"other.fx\"\n#line PLACE\n\nfloat4 PSB() : COLOR { return missing; }\n" +
             technique,
         "other.fx(8,38): error X3004: "},
        {"#line 30\n#error stop at __LINE__\n", "line.fx(30,1): error X3000: #error: stop at __LINE__"},
        {"#line 30\nfloat k = __LINE__ + nowhere;\n", "line.fx(30,"},
        {"#line 2000000000\ntechnique B { pass P { PixelShader = asm { ps_2_0\n mov oC0, q7 }; } }\n",
         "line.fx(2000000001,"},
        {"#line 9999999999\n", "line.fx(" + std::to_string(std::count(Base.begin(), Base.end(), '\n') + 1) +
                                   ",1): error X3000: #line needs a line number"},
        {"#line 5 six\n", "line.fx(" + std::to_string(std::count(Base.begin(), Base.end(), '\n') + 1) +
                              ",1): error X3000: #line takes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Effect* bad = nullptr;
        std::string errors;
        EXPECT_TRUE(Failed(CreateEffect(device, Base + c.text, "line.fx", &includes, &bad, &errors)));
        EXPECT_EQ(errors.rfind(c.error, 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

TEST_F(PreprocessedTest, AFileOfLaterRuntimeTechniquesOnlyIsRefused) {
    const std::string later10 =
        "technique10 Render10 { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(NULL); "
        "} "
        "}\n";
    const std::string later11 =
        "technique11 Render11 < string Note = \"}\"; > { pass P { SetVertexShader(CompileShader(vs_5_0, "
        "VS())); } "
        "}\n";
    const std::string nine =
        "technique Render9 { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); "
        "} "
        "}\n";
    const std::string head =
        TexturedHead + "float4 PS() : COLOR { return float4(1, 0, 0, 1); }\n";  // 7 lines
    const struct Case {
        std::string text;
        const char* error;  // "" when it creates
    } cases[] = {
        {head + later10, "later.fx(8,1): error X3000: "},
        {head + "\n  " + later11 + later10, "later.fx(9,3): error X3000: "},
        {head + later10 + nine + later11, ""},
    };
    for (const Case& c : cases) {
        std::string errors;
        Effect* e = Make(c.text, &errors, "later.fx");
        if (*c.error == 0) {
            ASSERT_NE(e, nullptr) << errors;
            EffectDesc d{};
            ASSERT_EQ(e->GetDesc(&d), Ok);
            EXPECT_EQ(d.techniques, 1u);
            continue;
        }
        EXPECT_EQ(e, nullptr);
        EXPECT_EQ(errors.rfind(c.error, 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

}  // namespace
}  // namespace korvo::effect::test
