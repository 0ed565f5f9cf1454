// The shader-script parser: every keyword and value as a table, comments, brace placement, later
// definitions of a known name, long tokens, texts that end mid-token, and the scripts of archives
// (each ".shader" member read by its full name, archives in registry order).
#include <gtest/gtest.h>

#include <string>

#include "level/level_internal.h"
#include "levelgen/levelgen.h"
#include "support/support.h"

namespace korvo::level {
namespace {

// Parses shader text held in memory through two helpers and compares the resulting script list
// with expected values; only the archive test goes through real zip files and the registry. Parse
// expects a return of 1 for each text it is given, however many scripts that holds, so 1 is not a
// script count. The archive and member names it passes are fixed labels, which the script test
// reads back from the parsed result.
ShaderScripts Parse(const std::string& text) {
    ShaderScripts s;
    EXPECT_EQ(ParseShaderScript(text, "a.pk3", "scripts/a.shader", &s), 1);
    return s;
}

// One script with one stage made of the given lines.
ShaderStage Stage(const std::string& lines) {
    // The given lines sit at brace depth 2. The line break after them matters: a closing brace
    // counts only at the start of a line, so without it the stage would stay open.
    ShaderScripts s = Parse("textures/s\n{\n\t{\n" + lines + "\n\t}\n}\n");
    EXPECT_EQ(s.scripts.size(), 1u);
    // EXPECT_EQ does not stop the function, and ASSERT_EQ cannot be used where a value is
    // returned. This check keeps the indexing below in range and hands the caller a default stage
    // instead.
    if (s.scripts.empty() || s.scripts[0].stages.size() != 1) {
        ADD_FAILURE() << "no single stage for: " << lines;
        return {};
    }
    return s.scripts[0].stages[0];
}

TEST(ShaderParser, StageKeywords) {
    struct Case {
        const char* lines;
        // Expected values after the lines are read. A new stage holds 2, 1, 1, 4. In the rows
        // below, a blend pair other than 2, 1 also turns depthWrite to 0, so a depthwrite line has
        // to follow the blendfunc to bring it back to 1.
        int src, dst, depthWrite, depthCompare;
    } blends[] = {
        {"blendfunc add", 2, 2, 0, 4},
        {"blendfunc filter", 9, 1, 0, 4},
        {"blendFunc BLEND", 5, 6, 0, 4},
        {"blendfunc GL_ONE GL_ZERO", 2, 1, 1, 4},
        {"blendfunc gl_dst_color gl_zero", 9, 1, 0, 4},
        {"blendfunc GL_ONE_MINUS_DST_COLOR GL_ONE_MINUS_SRC_COLOR", 10, 4, 0, 4},
        {"blendfunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA", 5, 6, 0, 4},
        {"blendfunc GL_ONE GL_SRC_COLOR", 2, 3, 0, 4},
        {"blendfunc GL_ZERO GL_SRC_ALPHA", 1, 5, 0, 4},
        {"blendfunc GL_ONE GL_BOGUS", 2, 1, 1, 4},  // unknown destination: unchanged
        {"blendfunc GL_BOGUS GL_ONE", 2, 1, 1, 4},  // unknown source: the keyword ends
        {"blendfunc add\ndepthwrite", 2, 2, 1, 4},  // depth writes on again
        {"depthfunc equal", 2, 1, 1, 3},
        {"depthfunc lequal", 2, 1, 1, 4},
        {"depthfunc greater", 2, 1, 1, 4},
        {"rgbgen identity", 2, 1, 1, 4},  // a stage of no keyword read: the new stage's values
    };
    for (const Case& c : blends) {
        ShaderStage st = Stage(c.lines);
        EXPECT_EQ(st.sourceBlend, c.src) << c.lines;
        EXPECT_EQ(st.destBlend, c.dst) << c.lines;
        EXPECT_EQ(st.depthWrite, c.depthWrite) << c.lines;
        EXPECT_EQ(st.depthCompare, c.depthCompare) << c.lines;
        // 8 is the new stage's value; no blend or depth keyword may disturb the alpha comparison.
        EXPECT_EQ(st.alphaCompare, 8) << c.lines;
    }
    struct Alpha {
        const char* lines;
        // One known alphafunc sets all three together: lt128 gives test 1, reference 128 and
        // comparison 2. An unknown one, such as GE64, leaves the new stage's 0, 0, 8.
        int test, ref, compare;
    } alphas[] = {{"alphafunc GT0", 1, 0, 5},
                  {"alphaFunc lt128", 1, 128, 2},
                  {"alphafunc GE128", 1, 128, 7},
                  {"alphafunc GE64", 0, 0, 8}};
    for (const Alpha& a : alphas) {
        ShaderStage st = Stage(a.lines);
        EXPECT_EQ(st.alphaTest, a.test) << a.lines;
        EXPECT_EQ(st.alphaRef, a.ref) << a.lines;
        EXPECT_EQ(st.alphaCompare, a.compare) << a.lines;
    }
    struct Gen {
        const char* lines;
        // The name alone can choose the generator: map $lightmap gives 1, but clampmap with the
        // same name leaves 0. A tcgen line sets it without any map, and an unhandled kind such as
        // vector leaves 0.
        int gen;
        const char* name;
    } gens[] = {{"map $lightmap", 1, "$lightmap"},
                {"clampmap $lightmap", 0, "$lightmap"},
                {"map textures/a/b.tga", 0, "textures/a/b.tga"},
                {"map $whiteimage\ntcgen environment", 2, "$whiteimage"},
                {"tcgen lightmap", 1, nullptr},
                {"tcgen base", 0, nullptr},
                {"tcgen vector", 0, nullptr}};
    for (const Gen& g : gens) {
        ShaderStage st = Stage(g.lines);
        EXPECT_EQ(st.tcGen, g.gen) << g.lines;
        // Rows with a null name have no map line, so there is no name to compare.
        if (g.name) {
            ASSERT_EQ(st.names.size(), 1u) << g.lines;
            EXPECT_EQ(st.names[0], g.name);
            // Ids run parallel to names, and parsing leaves -1 in each.
            EXPECT_EQ(st.textureIds, std::vector<int32_t>{-1});
        }
    }
}

TEST(ShaderParser, TexCoordModifiersAndAnimatedMaps) {
    ShaderStage st = Stage(
        "tcmod scroll 250 -130\ntcMod rotate 45\ntcmod scale 2 0.5\ntcmod turb 1 2 3\n"
        "tcmod scroll 100 -100\ntcmod scroll 0.25 999999999999999999999999");
    // The turb line counts too: it appends an entry with its fields left at zero, so the scroll
    // after it is at index 4.
    ASSERT_EQ(st.modifiers.size(), 6u);
    // Scroll speeds beyond 100 either way are brought back by whole hundreds with their sign kept:
    // 250 becomes 50 and -130 becomes -30.
    EXPECT_FLOAT_EQ(st.modifiers[0].scrollS, 50);
    EXPECT_FLOAT_EQ(st.modifiers[0].scrollT, -30);
    EXPECT_FLOAT_EQ(st.modifiers[1].rotate, 45);
    EXPECT_FLOAT_EQ(st.modifiers[2].scaleS, 2);
    EXPECT_FLOAT_EQ(st.modifiers[2].scaleT, 0.5f);
    const TexCoordModifier& other = st.modifiers[3];
    EXPECT_EQ(other.rotate + other.scaleS + other.scaleT + other.scrollS + other.scrollT, 0.0f);
    // The limits themselves are allowed: exactly 100 and -100 stay as written, where a plain
    // remainder would give 0.
    EXPECT_FLOAT_EQ(st.modifiers[4].scrollS, 100);
    EXPECT_FLOAT_EQ(st.modifiers[4].scrollT, -100);
    EXPECT_FLOAT_EQ(st.modifiers[5].scrollS, 0.25f);
    // Near 1e24 neighbouring floats lie far more than 100 apart, so taking 100 off changes nothing
    // and no exact remainder is expected. The parser must still finish and give a value within the
    // range.
    EXPECT_LE(std::abs(st.modifiers[5].scrollT), 100.0f);

    std::string names;
    // Forty names, f0 to f39, go on one line after the rate; f32 to f39 are beyond the limit.
    for (int i = 0; i < 40; ++i) names += " textures/anim/f" + std::to_string(i) + ".tga";
    ShaderStage anim = Stage("animmap 10" + names);
    EXPECT_FLOAT_EQ(anim.animationRate, 10);
    ASSERT_EQ(anim.names.size(), 32u) << "the first 32 names are kept";
    EXPECT_EQ(anim.names[0], "textures/anim/f0.tga");
    EXPECT_EQ(anim.names[31], "textures/anim/f31.tga");
    EXPECT_EQ(anim.textureIds.size(), 32u);
}

TEST(ShaderParser, ScriptKeywordsCommentsBracesAndDuplicates) {
    ShaderScripts s = Parse(
        "// a comment line\n"
        "textures/sky\n{\n\tsurfaceparm sky\n\tsurfaceparm NONSOLID\n\tcull disable\n"
        "\t{\n\t\tmap a.tga\n\t}\n"
        "\t// between stages\n"
        "\t{\n\t\tmap b.tga\n\t\tblendfunc add\n\t}\n}\n"
        "textures/clip { // the brace on the name's line opens the script\n\tsurfaceparm playerclip\n\tcull "
        "front\n}\n"
        "textures/none\n{\n\tcull none\n}\n"
        "textures/back\n{\n\tcull back\n\tsurfaceparm trans\n}\n"
        "TEXTURES/SKY\n{\n\tsurfaceparm playerclip\n\t{\n\t\tmap c.tga\n\t}\n}\n"
        "textures/after\n{\n}\n");
    // Six definitions give five scripts, because TEXTURES/SKY matches textures/sky without regard
    // to case.
    ASSERT_EQ(s.scripts.size(), 5u);
    const ShaderScript& sky = s.scripts[0];
    EXPECT_EQ(sky.name, "textures/sky");
    EXPECT_EQ(sky.archive, "a.pk3");
    EXPECT_EQ(sky.fileName, "scripts/a.shader");
    EXPECT_EQ(sky.sky, 1);
    EXPECT_EQ(sky.nonsolid, 1);
    EXPECT_EQ(sky.playerclip, 0) << "the later definition is ignored whole";
    // disable and none both give 1, front gives 2 and back gives 3.
    EXPECT_EQ(sky.cull, 1);
    // Still two: the ignored definition's c.tga stage is not added to the first one.
    ASSERT_EQ(sky.stages.size(), 2u);
    EXPECT_EQ(sky.stages[1].names[0], "b.tga");
    EXPECT_EQ(s.scripts[1].name, "textures/clip");
    EXPECT_EQ(s.scripts[1].playerclip, 1);
    EXPECT_EQ(s.scripts[1].cull, 2);
    EXPECT_EQ(s.scripts[2].cull, 1);
    EXPECT_EQ(s.scripts[3].cull, 3);
    // surfaceparm trans sets none of the three flags.
    EXPECT_EQ(s.scripts[3].sky + s.scripts[3].nonsolid + s.scripts[3].playerclip, 0);
    // Finding this script shows that the ignored definition was skipped up to its own closing
    // brace, nested stage included.
    EXPECT_EQ(s.scripts[4].name, "textures/after");
    // Find returns the index in scripts, ignoring case, or -1 when there is no such name.
    EXPECT_EQ(s.Find("Textures/Clip"), 1);
    EXPECT_EQ(s.Find("textures/missing"), -1);
}

// Braces count where a line begins with them, and whenever they leave the depth at 2 the lines
// after them are a new stage: a block nested inside a stage is skipped, and the lines after it
// (up to the stage's closing brace) are a stage of their own; a run of braces that ends at depth
// 1 (an empty block, a nested block closed on the line before its stage's end) makes none.
TEST(ShaderParser, ABlockNestedInAStageIsSkippedAndTheRestIsANewStage) {
    // In the first block the depth goes 2, 3, then back to 2, which opens a second stage for
    // blendfunc add. In the second it climbs to 4 and the closing braces run straight down to 1,
    // so no extra stage appears.
    ShaderScripts s = Parse(
        "textures/n\n{\n"
        "\t{\n\t\tmap a.tga\n\t\t{\n\t\t\tmap ignored.tga\n\t\t\tblendfunc filter\n\t\t}\n"
        "\t\tblendfunc add\n\t}\n"
        "\t{\n\t\tmap b.tga\n\t\t{\n\t\t\t{\n\t\t\tmap deeper.tga\n\t\t\t}\n\t\t}\n\t}\n"
        "\t{\n\t}\n"
        "\tsurfaceparm nonsolid\n"
        "\t{\n\t\tmap c.tga\n\t}\n"
        "}\n"
        "textures/next\n{\n\t{\n\t\tmap d.tga\n\t}\n}\n");
    ASSERT_EQ(s.scripts.size(), 2u);
    const ShaderScript& n = s.scripts[0];
    ASSERT_EQ(n.stages.size(), 4u);
    ASSERT_EQ(n.stages[0].names.size(), 1u);
    EXPECT_EQ(n.stages[0].names[0], "a.tga");
    // The pair 2, 1 is a new stage's own: a source of 9 would mean the nested filter had leaked
    // in, and a destination of 2 that the later add had.
    EXPECT_EQ(n.stages[0].sourceBlend, 2) << "the nested block's blendfunc is skipped with it";
    EXPECT_EQ(n.stages[0].destBlend, 1) << "the first stage keeps its own lines only";
    EXPECT_TRUE(n.stages[1].names.empty()) << "the lines after the nested block";
    EXPECT_EQ(n.stages[1].sourceBlend, 2);
    EXPECT_EQ(n.stages[1].destBlend, 2);
    EXPECT_EQ(n.stages[2].names[0], "b.tga") << "its doubly nested block closes with the stage";
    EXPECT_EQ(n.stages[3].names[0], "c.tga") << "an empty block makes no stage";
    EXPECT_EQ(n.nonsolid, 1) << "script lines after it are read at depth 1";
    ASSERT_EQ(s.scripts[1].stages.size(), 1u);
    EXPECT_EQ(s.scripts[1].stages[0].names[0], "d.tga");
}

TEST(ShaderParser, LongTokensAndTextsEndingAnywhere) {
    // Names are compared whole, so a token cut to some shorter buffer would fail here.
    std::string longName(5000, 'n');
    ShaderScripts s = Parse(longName + "\n{\n\t{\n\t\tmap " + longName + ".tga\n\t}\n}\n");
    ASSERT_EQ(s.scripts.size(), 1u);
    EXPECT_EQ(s.scripts[0].name, longName);
    EXPECT_EQ(s.scripts[0].stages[0].names[0], longName + ".tga");
    const std::string text =
        "textures/x\n{\n\tsurfaceparm sky\n\t{\n\t\tanimmap 5 a.tga b.tga\n\t\ttcmod scroll 1 2\n\t}\n}\n";
    // Cuts the text after each possible length, from empty to complete, so it ends inside names,
    // numbers, keywords and open braces.
    for (size_t n = 0; n <= text.size(); ++n) {
        ShaderScripts cut;
        // A view has no terminator: the rest of the script lies right behind a cut, so the parser
        // has to go by the length.
        ParseShaderScript(std::string_view(text.data(), n), "a", "f", &cut);
        EXPECT_LE(cut.scripts.size(), 1u) << n;
        // textures/x is 10 characters long, so from here on the name is complete and makes a
        // script even before its opening brace. Shorter cuts may hold part of a name, and only the
        // upper bound is checked.
        if (n >= 10) {
            ASSERT_EQ(cut.scripts.size(), 1u) << n;
            EXPECT_EQ(cut.scripts[0].name, "textures/x");
        }
    }
}

TEST(ShaderParser, ArchivesInRegistryOrderAndMembersByFullName) {
    test::ScratchFolder dir;
    auto entry = [](const std::string& name, const std::string& text) {
        levelgen::ZipEntry e;
        e.name = name;
        e.data.assign(text.begin(), text.end());
        return e;
    };
    std::string first = dir.File("first.pk3"), second = dir.File("second.pk3");
    ASSERT_TRUE(levelgen::WriteFile(
        first, levelgen::WriteZip({
                   entry("scripts/common.shader", "textures/shared\n{\n\tcull front\n}\n"),
                   entry("other/common.shader", "textures/other\n{\n}\n"),
                   entry("scripts/readme.txt", "textures/not_a_script\n{\n}\n"),
               })));
    // Redefines textures/shared with cull none, which would read as 1, so the 2 expected below can
    // come only from the first archive.
    ASSERT_TRUE(levelgen::WriteFile(
        second, levelgen::WriteZip({
                    entry("scripts/z.shader", "textures/shared\n{\n\tcull none\n}\ntextures/second\n{\n}\n"),
                })));
    // The registry and the zip cache outlast a single test, so both are emptied before and after.
    // Clearing first also covers an earlier test that stopped at a failed assertion.
    ClearLevelArchives();
    ClearZipCache();
    // Registration order decides which textures/shared wins, so first has to come before second.
    ASSERT_TRUE(RegisterLevelArchive(first));
    ASSERT_TRUE(RegisterLevelArchive(second));
    ShaderScripts s;
    ReloadAllShaders(&s);
    // Four definitions in .shader members, less the repeated one; the .txt member adds nothing.
    ASSERT_EQ(s.scripts.size(), 3u);
    EXPECT_EQ(s.scripts[0].name, "textures/shared");
    EXPECT_EQ(s.scripts[0].cull, 2) << "the definition parsed first is kept";
    EXPECT_EQ(s.scripts[0].fileName, "scripts/common.shader");
    EXPECT_EQ(s.scripts[1].name, "textures/other") << "a same-named file in another folder is parsed too";
    EXPECT_EQ(s.scripts[1].fileName, "other/common.shader");
    EXPECT_EQ(s.scripts[2].name, "textures/second");
    EXPECT_EQ(s.scripts[2].archive, second);
    ClearLevelArchives();
    ClearZipCache();
}

}  // namespace
}  // namespace korvo::level
