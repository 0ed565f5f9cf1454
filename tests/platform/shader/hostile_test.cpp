// Hostile streams and texts: the corpus mutated many times over. Every mutation is either
// refused with a reason or, when the validator takes it, translated (and, for texts, assembled
// to a stream the validator takes again). Runs in make test, so under ASan in CI.
#include <gtest/gtest.h>

#include "platform/shader/shader.h"
#include "shader_corpus.h"

namespace korvo::shader {
namespace {

// Translates a parsed shader twice, with default options and with many options set at once, and
// applies that to the corpus as written, to token streams altered after assembly and to texts
// altered before it. The first test carries the others: the stream test doesn't check that its
// starting text assembled, and an empty stream would only yield empty mutations. Each mutation
// test draws from one fixed-seed Mutator across the whole corpus, so adding or reordering a text
// changes the mutations of those after it.
void TranslateEveryWay(const ParsedShader& p) {
    if (p.IsPixel()) {
        PixelOptions a;
        PixelOptions b;
        b.flags = PixelFlat | PixelPointSprite;
        b.stageKinds = 0xAAAA;
        b.stageProjected = 0xFFFF;
        b.epilogue = "    oColor.rgb = mix(vec3(1.0), oColor.rgb, clamp(vFog.x, 0.0, 1.0));\n";
        EXPECT_FALSE(TranslatePixel(p, a).empty());
        EXPECT_FALSE(TranslatePixel(p, b).empty());
        // Fails only when a shader below version 3 has texture coordinates in its mask and yet no
        // inputs are listed; other shaders may have none.
        EXPECT_FALSE(PixelInputs(p, true).empty() && p.version.major < 3 && p.texCoordMask);
    } else {
        VertexOptions a;
        VertexOptions b;
        b.flatColors = true;
        b.clipPlanes = 0x3F;
        b.required = {{UsageColor, 0}, {UsageTexCoord, 7}, {UsageFog, 0}, {UsageNormal, 2}};
        // Reverses the eight coordinate sets, so entry 0 takes 7 and entry 7 takes 0.
        for (int i = 0; i < 8; ++i) b.texCoordSource[i] = 7 - i;
        EXPECT_FALSE(TranslateVertex(p, a).empty());
        EXPECT_FALSE(TranslateVertex(p, b).empty());
    }
}

TEST(HostileStreams, EveryCorpusShaderAssemblesParsesAndTranslates) {
    for (const std::string& text : test::Corpus()) {
        AssembleResult r = Assemble(text);
        ASSERT_TRUE(r.ok) << r.errors << text;
        ParsedShader p;
        ParseError e;
        ASSERT_TRUE(Parse(r.tokens.data(), r.tokens.size(), -1, &p, &e)) << e.message;
        TranslateEveryWay(p);
    }
}

TEST(HostileStreams, MutatedStreamsAreRefusedOrTranslated) {
    test::Mutator m(29);
    int accepted = 0, refused = 0;
    for (const std::string& text : test::Corpus()) {
        std::vector<uint32_t> tokens = Assemble(text).tokens;
        for (int i = 0; i < 600; ++i) {
            std::vector<uint32_t> t = m.Tokens(tokens);
            ParsedShader p;
            ParseError e;
            if (Parse(t.data(), t.size(), -1, &p, &e)) {
                ++accepted;
                EXPECT_LE(p.tokens.size(), t.size());
                TranslateEveryWay(p);
            } else {
                ++refused;
                EXPECT_FALSE(e.message.empty());
                // The offset may equal the size, one past the last token, as when the stream was
                // cut to nothing and both are 0.
                EXPECT_LE(e.tokenOffset, t.size());
            }
        }
    }
    // Without these floors the test would pass even if Parse gave the same answer to all 6600
    // streams (11 texts, 600 mutations each).
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 1000);
}

TEST(HostileStreams, MutatedTextsAssembleOrFail) {
    test::Mutator m(7);
    int assembled = 0;
    for (const std::string& text : test::Corpus()) {
        for (int i = 0; i < 300; ++i) {
            std::string s = m.Text(text);
            AssembleResult r = Assemble(s);
            if (!r.ok) {
                EXPECT_FALSE(r.errors.empty());
                EXPECT_TRUE(r.tokens.empty());
                continue;
            }
            ++assembled;
            ParsedShader p;
            ParseError e;
            // A refusal by the parser is a failure here, unlike in the stream test, because the
            // assembler itself wrote these tokens.
            ASSERT_TRUE(Parse(r.tokens.data(), r.tokens.size(), -1, &p, &e)) << e.message << "\n" << s;
            TranslateEveryWay(p);
        }
    }
    EXPECT_GT(assembled, 50);
}

}  // namespace
}  // namespace korvo::shader
