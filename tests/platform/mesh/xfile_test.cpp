// X files: text and binary forms read into data objects (templates skipped, references kept),
// meshes with normals, texture coordinates, colours and faces of more than three corners, every
// mesh of a file placed by its frames and merged as one, the text writer read back equal, and
// files that lie about their counts or are cut short.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "xfile_corpus.h"

namespace korvo::mesh {
namespace {

using test::BinaryX;

const char* QuadText = R"(xof 0303txt 0032
// A template is skipped.
template Vector {
 <3D82AB5E-62DA-11cf-AB39-0020AF71E433>
 FLOAT x;
 FLOAT y;
 FLOAT z;
}
Frame Outer {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1;; }
  Frame Inner {
    FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 0,5,0,1;; }
    Mesh Quad {
      4;
      0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;
      2;
      3;0,1,2;, 3;0,2,3;;
      MeshNormals {
        2;
        0;0;1;, 0;0;-1;;
        2;
        3;0,0,0;, 3;0,1,0;;
      }
      MeshTextureCoords { 4; 0;0;, 1;0;, 1;1;, 0;1;; }
      MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }
    }
  }
}
Mesh Loose {
  3;
  0;0;0;, 0;0;1;, 1;0;0;;
  1;
  3;0,1,2;;
  MeshVertexColors { 1; 2;1.0;0.0;0.0;1.0;; }
}
)";

Mesh Load(const std::string& text) {
    Mesh m;
    std::string error;
    EXPECT_TRUE(LoadXMeshFromMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &m, &error))
        << error;
    return m;
}

math::Vec3 Position(const Mesh& m, uint32_t v) {
    float f[3];
    std::memcpy(f, m.vertices.data() + size_t(v) * m.vertexSize, 12);
    return {f[0], f[1], f[2]};
}

TEST(XFiles, TextObjectsAndReferences) {
    XDocument doc;
    const std::string text =
        std::string("xof 0303txt 0032\nMesh Box { 1; 1;2;3;; 0;; }\n") +
        "Frame F { { Box } FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }\n";
    ASSERT_TRUE(ParseXFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &doc));
    ASSERT_EQ(doc.objects.size(), 2u);
    EXPECT_EQ(doc.objects[0].templateName, "Mesh");
    EXPECT_EQ(doc.objects[0].name, "Box");
    EXPECT_EQ(doc.objects[0].numbers.size(), 5u);
    ASSERT_EQ(doc.objects[1].children.size(), 2u);
    EXPECT_TRUE(doc.objects[1].children[0].IsReference());
    EXPECT_EQ(doc.objects[1].children[0].name, "Box");
    // The referenced mesh is placed by the frame and not again on its own.
    EXPECT_EQ(CollectXMeshes(doc).size(), 1u);
}

// The numbers of a data object read bit for bit as from_chars reads their text, whatever the form:
// the "%f" of writers over many magnitudes and both signs, integers, other counts of decimals,
// runs of digits too long for one double, exponents, a leading '+' or point, and every separator
// and comment between them. Each is read in a long list and alone in a short file (where the end
// of the bytes comes within a few characters).
TEST(XFiles, NumbersReadAsFromChars) {
    std::vector<std::string> numbers = {"0",
                                        "7",
                                        "-42",
                                        "12345678",
                                        "123456789",
                                        "123456789012345",
                                        "1234567890123456",
                                        "0.5",
                                        "1.25",
                                        "3.1415926",
                                        "2.71828182",
                                        "0.1234567",
                                        "-0.12345678",
                                        "1234567.123456",
                                        "123456789.123456",
                                        "1234567890.123456",
                                        "12345678.1234567",
                                        ".5",
                                        "5.",
                                        "-.25",
                                        "-0",
                                        "-0.0",
                                        "-0.000000",
                                        "0.000000",
                                        "007.500000",
                                        "0000000000000001.5",
                                        "000000000000000.5",
                                        "1e5",
                                        "-2.5E-3",
                                        "+7",
                                        "+0.5",
                                        "4294967295",
                                        "4294967296",
                                        "9007199254740993",
                                        "0.000001",
                                        "-0.000001",
                                        "999999.999999",
                                        "9999999.999999",
                                        "99999999.999999",
                                        "123.",
                                        "-9."};
    // The writer's "%f" of floats: a counted sweep over magnitudes from 1e-9 to 1e38, halves of
    // the sixth decimal (odd multiples of 1/128), and the largest float.
    uint32_t state = 99;
    auto fixed = [&](float f) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", double(f));
        numbers.push_back(text);
    };
    for (int i = 0; i < 4000; ++i) {
        state = state * 1664525u + 1013904223u;
        const float mantissa = float(state >> 8) / float(1 << 24);
        fixed((state & 1 ? -1.0f : 1.0f) * std::ldexp(mantissa, int(state % 157) - 30));
    }
    for (int k = 1; k < 2000; k += 2) fixed(float(k) / 128.0f);
    fixed(std::numeric_limits<float>::max());
    fixed(-std::numeric_limits<float>::min());
    auto expected = [](const std::string& text) {
        const char* s = text.c_str() + (text[0] == '+');
        double v = 0;
        std::from_chars(s, text.c_str() + text.size(), v);
        return v;
    };
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const char* const separators[] = {";", ",", ";,\n", ";;\n", " ", "\t", "\n// a comment\n", "#c\n", ", "};
    std::string text = "xof 0303txt 0032\nNumbers {\n";
    for (size_t i = 0; i < numbers.size(); ++i) text += numbers[i] + separators[i % 9];
    text += "}\n";
    XDocument doc;
    std::string error;
    ASSERT_TRUE(ParseXFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &doc, &error))
        << error;
    ASSERT_EQ(doc.objects.size(), 1u);
    ASSERT_EQ(doc.objects[0].numbers.size(), numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i)
        EXPECT_TRUE(same(doc.objects[0].numbers[i], expected(numbers[i]))) << numbers[i];
    for (const std::string& n : numbers) {
        const std::string alone = "xof 0303txt 0032\nN{" + n + "}";
        XDocument one;
        ASSERT_TRUE(ParseXFile(reinterpret_cast<const uint8_t*>(alone.data()), alone.size(), &one)) << n;
        ASSERT_EQ(one.objects.size(), 1u);
        ASSERT_EQ(one.objects[0].numbers.size(), 1u) << n;
        EXPECT_TRUE(same(one.objects[0].numbers[0], expected(n))) << n;
    }
}

// Data against the templates a file declares: arrays sized by earlier members (named in any case),
// arrays of templates of a fixed length and of varying length, strings, templates nested as deep
// as the reader follows them (16 levels below the object's own) and one deeper, a template inside
// itself, a type known nowhere, and a dimension that names nothing.
TEST(XFiles, DataCheckedAgainstTemplates) {
    const std::string head = "xof 0303txt 0032\n";
    std::string chain17, chain18;
    for (int n : {17, 18}) {
        std::string& t = n == 17 ? chain17 : chain18;
        for (int i = 0; i < n; ++i)
            t += "template L" + std::to_string(i) + " { <00000000-0000-0000-0000-0000000000" +
                 (i < 10 ? "0" : "") + std::to_string(i) + "> " +
                 (i + 1 < n ? "L" + std::to_string(i + 1) + " next;" : "FLOAT x;") + " }\n";
        t += "L0 { 2.5; }\n";
    }
    // Eight templates of varying length, each holding the next, around a chain of fixed ones
    // that an object of its own reads first: the fixed chain's last level lies 8 + its length
    // below the outer object.
    auto nested = [](int fixedLevels) {
        auto guid = [](int i) {
            char g[48];
            std::snprintf(g, sizeof g, "<22222222-0000-0000-0000-%012d>", i);
            return std::string(g);
        };
        std::string t;
        for (int i = 0; i < fixedLevels; ++i)
            t += "template F" + std::to_string(i) + " { " + guid(i) + " " +
                 (i + 1 < fixedLevels ? "F" + std::to_string(i + 1) + " f;" : "FLOAT x;") + " }\n";
        for (int i = 0; i < 8; ++i)
            t += "template V" + std::to_string(i) + " { " + guid(100 + i) + " DWORD n; array " +
                 (i < 7 ? "V" + std::to_string(i + 1) : std::string("F0")) + " v[n]; }\n";
        return t + "F0 { 1.5; }\nV0 { 1; 1; 1; 1; 1; 1; 1; 1; 2.5; }\n";
    };
    const std::string pair = "template P { <11111111-0000-0000-0000-000000000001> FLOAT a; FLOAT b; }\n";
    const std::string list =
        pair + "template List { <11111111-0000-0000-0000-000000000002> DWORD n; array P items[N]; }\n";
    const std::string ragged =
        "template Row { <11111111-0000-0000-0000-000000000003> DWORD n; array DWORD v[n]; }\n"
        "template Rows { <11111111-0000-0000-0000-000000000004> DWORD count; array Row rows[count]; "
        "STRING label; }\n";
    const std::string grid = pair +
                             "template Grid { <11111111-0000-0000-0000-000000000005> DWORD w; DWORD h; "
                             "array P cells[w][h]; array FLOAT pad[2]; }\n";
    const struct {
        const char* what;
        std::string text;
        bool accepted;
    } cases[] = {
        {"an array of pairs sized by a member named in another case", list + "List { 2; 1;2;, 3;4;; }", true},
        {"one pair too few", list + "List { 2; 1;2;; }", false},
        {"one number too many", list + "List { 1; 1;2;3;; }", false},
        {"a count that is no whole number", list + "List { 1.5; 1;2;; }", false},
        {"a negative count", list + "List { -1; }", false},
        {"no pairs", list + "List { 0; }", true},
        {"rows of their own lengths and a label", ragged + "Rows { 2; 2; 7,8;, 3; 1,2,3;; \"end\"; }", true},
        {"a row short of its length", ragged + "Rows { 2; 2; 7,8;, 3; 1,2;; \"end\"; }", false},
        {"a label missing", ragged + "Rows { 1; 1; 7;; }", false},
        {"a row length that is no whole number", ragged + "Rows { 1; 1.5; 7;; \"end\"; }", false},
        {"a row length past the numbers", ragged + "Rows { 1; 4294967295; 7;; \"end\"; }", false},
        {"a mesh's faces of three and four corners",
         "Mesh { 4; 0;0;0;,1;0;0;,1;1;0;,0;1;0;; 2; 3;0,1,2;, 4;0,1,2,3;; }", true},
        {"a mesh's face one corner short", "Mesh { 4; 0;0;0;,1;0;0;,1;1;0;,0;1;0;; 2; 3;0,1,2;, 4;0,1,2;; }",
         false},
        {"two dimensions and a fixed array", grid + "Grid { 2; 1; 1;2;, 3;4;; 0;0; }", true},
        {"two dimensions, a cell short", grid + "Grid { 2; 2; 1;2;, 3;4;, 5;6;; 0;0; }", false},
        {"templates 16 levels below the object's", head + chain17, true},
        {"templates 17 levels below the object's", head + chain18, false},
        {"fixed templates reached 16 levels down through varying ones", nested(9), true},
        {"fixed templates reached 17 levels down through varying ones", nested(10), false},
        {"a template inside itself",
         "template Self { <11111111-0000-0000-0000-000000000006> FLOAT a; Self inner; }\nSelf { 1; 2; }",
         false},
        {"a type known nowhere",
         "template Odd { <11111111-0000-0000-0000-000000000007> Nothing x; }\nOdd { 1; }", false},
        {"a dimension that names nothing",
         "template Bad { <11111111-0000-0000-0000-000000000008> DWORD n; array FLOAT v[m]; }\nBad { 1; 2; }",
         false},
        {"a standard template", "Vector { 1; 2; 3; }", true},
        {"a standard template short of a value", "Vector { 1; 2; }", false},
    };
    for (const auto& c : cases) {
        const std::string text = c.text.compare(0, 4, "xof ") == 0 ? c.text : head + c.text;
        XDocument doc;
        EXPECT_EQ(ParseXFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &doc), c.accepted)
            << c.what;
    }
}

TEST(XFiles, MeshesArePlacedByTheirFramesAndMerged) {
    const Mesh m = Load(QuadText);
    EXPECT_EQ(m.fvf, uint32_t(gfx::FvfXyz | gfx::FvfNormal | gfx::FvfDiffuse | gfx::FvfTex1));
    // The quad: four positions; position 2 takes another normal in the second face, so it is
    // split into a new vertex 4; then the loose triangle from vertex 5.
    ASSERT_EQ(m.VertexCount(), 4u + 1u + 3u);
    ASSERT_EQ(m.FaceCount(), 3u);
    const uint32_t want[9] = {0, 1, 2, 0, 4, 3, 5, 6, 7};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.indices[size_t(i)], want[i]) << i;
    EXPECT_EQ(std::memcmp(m.vertices.data() + 2 * m.vertexSize, m.vertices.data() + 4 * m.vertexSize, 12), 0);
    float normal[3];
    std::memcpy(normal, m.vertices.data() + 4 * m.vertexSize + 12, 12);
    EXPECT_FLOAT_EQ(normal[2], -1.0f);
    // Placement: inner scale 2 and offset (0,5,0), then the outer (10,0,0).
    const math::Vec3 p1 = Position(m, 1);
    EXPECT_FLOAT_EQ(p1.x, 12.0f);
    EXPECT_FLOAT_EQ(p1.y, 5.0f);
    const math::Vec3 loose = Position(m, 5 + 1);
    EXPECT_FLOAT_EQ(loose.z, 1.0f);
    const VertexLayout l = m.Layout();
    uint32_t colour = 0;
    std::memcpy(&colour, m.vertices.data() + size_t(5 + 2) * m.vertexSize + l.diffuse, 4);
    EXPECT_EQ(colour, 0xFFFF0000u);
    std::memcpy(&colour, m.vertices.data() + size_t(0) * m.vertexSize + l.diffuse, 4);
    EXPECT_EQ(colour, 0xFFFFFFFFu);  // a mesh without colours merges in white
    float uv[2];
    std::memcpy(uv, m.vertices.data() + size_t(2) * m.vertexSize + l.tex[0], 8);
    EXPECT_EQ(uv[0], 1.0f);
    EXPECT_EQ(uv[1], 1.0f);
}

TEST(XFiles, BinaryFilesReadAsText) {
    BinaryX b;
    b.Name("Mesh").Name("Tri").Open();
    b.Ints({3}).Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).Ints({1, 3, 0, 1, 2});
    b.Name("MeshTextureCoords").Open().Ints({3}).Floats({0, 0, 1, 0, 0, 1}).Close();
    b.Close();
    const std::vector<uint8_t> bytes = b.Bytes();
    Mesh m;
    std::string error;
    ASSERT_TRUE(LoadXMeshFromMemory(bytes.data(), bytes.size(), &m, &error)) << error;
    EXPECT_EQ(m.fvf, uint32_t(gfx::FvfXyz | gfx::FvfTex1));
    EXPECT_EQ(m.VertexCount(), 3u);
    EXPECT_FLOAT_EQ(Position(m, 1).x, 1.0f);
    // 64-bit floats too.
    BinaryX d(64);
    d.Name("Mesh").Open().Ints({3}).Floats({0, 0, 0, 2, 0, 0, 0, 2, 0}).Ints({1, 3, 0, 1, 2}).Close();
    const std::vector<uint8_t> wide = d.Bytes();
    ASSERT_TRUE(LoadXMeshFromMemory(wide.data(), wide.size(), &m, &error)) << error;
    EXPECT_FLOAT_EQ(Position(m, 2).y, 2.0f);
}

// A mesh of `vertices` vertices in the layout, every four bytes a distinct float (so every
// component, whatever it holds, has its own bits), and a fan of faces.
Mesh Filled(uint32_t fvf, const std::vector<gfx::VertexElement>& declaration, uint32_t vertices) {
    Mesh m;
    m.fvf = fvf;
    m.declaration = declaration;
    m.vertexSize =
        fvf ? DescribeFvf(fvf).size : DeclarationVertexSize(declaration.data(), int(declaration.size()));
    m.vertices.resize(size_t(vertices) * m.vertexSize);
    for (size_t k = 0; k < m.vertices.size() / 4; ++k) {
        const float f = float(k) * 0.25f + 0.5f;
        std::memcpy(m.vertices.data() + k * 4, &f, 4);
    }
    for (uint32_t v = 1; v + 1 < vertices; ++v) m.indices.insert(m.indices.end(), {0, v, v + 1});
    return m;
}

Mesh WrittenAndRead(const Mesh& m) {
    std::string text;
    EXPECT_TRUE(WriteXText(m, &text));
    return Load(text);
}

// Every component of an FVF is written and read back: the standard records carry the position,
// normal, first texture set of two values and diffuse colour; an FVFData record the rest (blend
// weights and packed indices, point size, specular, further or wider texture sets).
TEST(XFiles, EveryFvfComponentWrittenAndReadBack) {
    using namespace gfx;
    const uint32_t fvfs[] = {
        FvfXyz,
        FvfXyz | FvfNormal | FvfTex1,
        FvfXyz | FvfNormal | FvfTex2,
        FvfXyz | FvfNormal | FvfDiffuse | FvfSpecular | FvfTex1,
        FvfXyz | FvfNormal | FvfTex1 | FvfTexCoordSize3(0),
        FvfXyz | FvfTex3 | FvfTexCoordSize1(0) | FvfTexCoordSize4(2),
        FvfXyz | FvfPSize | FvfDiffuse,
        FvfXyz | FvfSpecular,
        FvfXyzB1 | FvfNormal | FvfTex1,
        FvfXyzB2 | FvfNormal | FvfTex1,
        FvfXyzB3 | FvfDiffuse,
        FvfXyzB4 | FvfNormal | FvfTex1,
        FvfXyzB5 | FvfNormal | FvfTex2,
        FvfXyzB4 | FvfLastBetaUByte4 | FvfNormal | FvfTex1,
        FvfXyzB3 | FvfLastBetaD3dColor | FvfNormal,
        FvfXyz | FvfNormal | FvfPSize | FvfDiffuse | FvfSpecular | FvfTex4 | FvfTexCoordSize4(0) |
            FvfTexCoordSize3(1) | FvfTexCoordSize1(3),
        FvfXyz | FvfTex8 | FvfTexCoordSize3(1) | FvfTexCoordSize4(2) | FvfTexCoordSize1(3) |
            FvfTexCoordSize3(5) | FvfTexCoordSize4(6) | FvfTexCoordSize1(7),
    };
    for (uint32_t fvf : fvfs) {
        const Mesh m = Filled(fvf, {}, 6);
        const Mesh back = WrittenAndRead(m);
        EXPECT_EQ(back.fvf, fvf) << std::hex << fvf;
        EXPECT_EQ(back.vertexSize, m.vertexSize) << std::hex << fvf;
        EXPECT_EQ(back.vertices, m.vertices) << std::hex << fvf;
        EXPECT_EQ(back.indices, m.indices) << std::hex << fvf;
    }
    // The second texture set rides in an FVFData record of the set alone (XYZ | TEX1).
    std::string text;
    ASSERT_TRUE(WriteXText(Filled(FvfXyz | FvfNormal | FvfTex2, {}, 3), &text));
    EXPECT_NE(text.find("FVFData {\n 258;\n 6;"), std::string::npos) << text;
    // A position X cannot carry (transformed, or with w) fails the save rather than losing it.
    for (uint32_t fvf : {uint32_t(FvfXyzRhw | FvfDiffuse), uint32_t(FvfXyzW | FvfNormal)}) {
        std::string kept = "untouched";
        EXPECT_FALSE(WriteXText(Filled(fvf, {}, 3), &kept)) << std::hex << fvf;
        EXPECT_EQ(kept, "untouched");
    }
}

// A declaration's elements beyond the standard records go into a DeclData record and come back
// with their types and values; elements of another stream or a tessellation method fail.
TEST(XFiles, DeclarationElementsWrittenAndReadBack) {
    using namespace gfx;
    auto e = [](uint16_t offset, uint8_t type, uint8_t usage, uint8_t index = 0) {
        return VertexElement{0, offset, type, DeclMethodDefault, usage, index};
    };
    const std::vector<VertexElement> declaration = {e(0, DeclFloat3, DeclUsagePosition),
                                                    e(12, DeclFloat3, DeclUsageNormal),
                                                    e(24, DeclFloat3, DeclUsageTangent),
                                                    e(36, DeclFloat3, DeclUsageBinormal),
                                                    e(48, DeclFloat2, DeclUsageTexCoord, 0),
                                                    e(56, DeclFloat3, DeclUsageTexCoord, 1),
                                                    e(68, DeclColor, DeclUsageColor, 0),
                                                    e(72, DeclShort2, DeclUsageTexCoord, 2),
                                                    e(76, DeclUByte4, DeclUsageBlendIndices),
                                                    e(80, DeclFloat16x2, DeclUsageFog),
                                                    DeclEnd};
    const Mesh m = Filled(0, declaration, 5);
    const Mesh back = WrittenAndRead(m);
    EXPECT_EQ(back.fvf, 0u);
    EXPECT_EQ(back.vertexSize, m.vertexSize);
    const std::vector<VertexElement> got = ElementsOf(back);
    for (const VertexElement& want : declaration) {
        if (want.stream == 0xFF) break;
        const VertexElement* found = nullptr;
        for (const VertexElement& g : got)
            if (g.stream != 0xFF && g.usage == want.usage && g.usageIndex == want.usageIndex) found = &g;
        ASSERT_NE(found, nullptr) << int(want.usage) << "/" << int(want.usageIndex);
        EXPECT_EQ(found->type, want.type);
        for (uint32_t v = 0; v < 5; ++v)
            EXPECT_EQ(std::memcmp(back.vertices.data() + v * back.vertexSize + found->offset,
                                  m.vertices.data() + v * m.vertexSize + want.offset,
                                  DeclarationTypeSize(want.type)),
                      0)
                << int(want.usage) << "/" << int(want.usageIndex) << " vertex " << v;
    }
    // The standard records alone give the FVF they stand for.
    const Mesh plain = Filled(0,
                              {e(0, DeclFloat3, DeclUsagePosition), e(12, DeclColor, DeclUsageColor),
                               e(16, DeclFloat2, DeclUsageTexCoord), DeclEnd},
                              4);
    EXPECT_EQ(WrittenAndRead(plain).fvf, uint32_t(FvfXyz | FvfDiffuse | FvfTex1));
    // What X cannot carry.
    std::vector<VertexElement> otherStream = declaration;
    otherStream[2].stream = 1;
    std::vector<VertexElement> method = declaration;
    method[3].method = 1;
    const std::vector<VertexElement> transformed = {e(0, DeclFloat4, DeclUsagePositionT), DeclEnd};
    for (const auto& d : {otherStream, method, transformed}) {
        std::string text;
        EXPECT_FALSE(WriteXText(Filled(0, d, 3), &text));
    }
}

TEST(XFiles, LiesAndTruncationsFail) {
    const std::vector<std::string> lies = {
        "xof 0303txt 0032\nMesh { 4; 0;0;0;; 1; 3;0,1,2;; }",                // more vertices than positions
        "xof 0303txt 0032\nMesh { 3; 0;0;0;,0;0;0;,0;0;0;; 1; 3;0,1,3;; }",  // an index past the vertices
        "xof 0303txt 0032\nMesh { 3; 0;0;0;,0;0;0;,0;0;0;; 2; 3;0,1,2;; }",  // more faces than there are
        "xof 0303txt 0032\nMesh { 3; 0;0;0;,0;0;0;,0;0;0;; 1; 2;0,1;; }",    // a face of two corners
        "xof 0303txt 0032\nMesh { 3; 0;0;0;,0;0;0;,0;0;0;; 1; 3;0,1,2;; MeshNormals { 1; 0;0;1;; 1; "
        "3;0,0,1;; } }",
        "xof 0303txt 0032\nMesh { 3; 0;0;0;,0;0;0;,0;0;0;; 1; 3;0,1,2;; MeshTextureCoords { 2; 0;0;,1;1;; } "
        "}",
        "xof 0303txt 0032\nMesh { 3; 0;0;0;,0;0;0;,0;0;0;; 1; 3;0,1,2;;",  // not closed
        "xof 0303txt 0032\nFrame F { }",                                   // no mesh at all
        "xof 0303tzip0032",                                                // compressed
        "xof 0303txt 0016\nMesh { }",                                      // an unknown float size
        "xof 0303txt 0032\nMesh { \"unterminated }",
        // Material indices no 32-bit number holds.
        "xof 0303txt 0032\nMesh { 3; 0;0;0;,0;0;0;,0;0;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; "
        "4294967296;; } }",
        "xof 0303txt 0032\nMesh { 3; 0;0;0;,0;0;0;,0;0;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; -1;; } }",
    };
    for (const std::string& s : lies) {
        Mesh m;
        EXPECT_FALSE(LoadXMeshFromMemory(reinterpret_cast<const uint8_t*>(s.data()), s.size(), &m)) << s;
    }
    // Over-deep nesting fails cleanly.
    std::string deep = "xof 0303txt 0032\n";
    for (int i = 0; i < 1000; ++i) deep += "Frame {";
    for (int i = 0; i < 1000; ++i) deep += "}";
    XDocument doc;
    EXPECT_FALSE(ParseXFile(reinterpret_cast<const uint8_t*>(deep.data()), deep.size(), &doc));
    // Every cut of the corpus files either loads or fails, without reading past the bytes.
    for (const std::vector<uint8_t>& file : test::XCorpus()) {
        for (size_t cut = 0; cut < file.size(); ++cut) {
            std::vector<uint8_t> part(file.begin(), file.begin() + long(cut));
            Mesh m;
            LoadXMeshFromMemory(part.data(), part.size(), &m);
        }
    }
}

}  // namespace
}  // namespace korvo::mesh
