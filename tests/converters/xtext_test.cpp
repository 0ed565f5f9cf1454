// The X text writer: the exact text of every operation (the X converter reads it back, so every
// separator counts), the disabled writer, name sanitising, and numbers that do not follow the
// process locale; the document writer against what the reader makes of that text.
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>

#include "converters/converters_internal.h"
#include "converters/fuzz_entries.h"
#include "platform/mesh/mesh.h"

namespace korvo::converters {
namespace {

XTextWriter Fresh() {
    XTextWriter w;
    w.WriteXHeader();
    return w;
}

const std::string Header = "xof 0302txt 0032\nHeader {\n1;\n0;\n1;\n}\n";

TEST(XTextWriter, ExactTexts) {
    const Vec3 vectors[2] = {{1, 2, 3}, {4, 5, 6}};
    const uint32_t face[3] = {0, 2, 1};
    const Vec2 uv[1] = {{0.25f, 0.5f}};
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = float(i) + 0.5f;
    struct Case {
        const char* what;
        std::function<void(XTextWriter&)> write;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"header", [](XTextWriter&) {}, ""},
        {"frame", [](XTextWriter& w) { w.WriteXFrame("Body"); }, "Frame Body {\n"},
        {"mesh", [](XTextWriter& w) { w.WriteXMesh("x12box"); }, "Mesh x12box {\n"},
        {"vectors", [&](XTextWriter& w) { w.WriteXVectorList(2, vectors); },
         "2;\n1.000000;2.000000;3.000000;,\n4.000000;5.000000;6.000000;;\n"},
        {"faces", [&](XTextWriter& w) { w.WriteXFaceList(1, face); }, "\n1;\n3;0,2,1;;\n"},
        {"texture coordinates", [&](XTextWriter& w) { w.WriteXTextureCoords(1, uv); },
         "1;\n0.250000;-0.500000;;\n"},
        {"matrix", [&](XTextWriter& w) { w.WriteXFrameMatrix(m); },
         "FrameTransformMatrix "
         "{\n0.500000,1.500000,2.500000,3.500000,\n4.500000,5.500000,6.500000,7.500000,\n"
         "8.500000,9.500000,10.500000,11.500000,\n12.500000,13.500000,14.500000,15.500000;;\n}\n"},
        {"normals", [](XTextWriter& w) { w.WriteXMeshNormals(); }, "MeshNormals  {\n"},
        {"coordinates header", [](XTextWriter& w) { w.WriteXTextureCoordsHeader(); },
         "MeshTextureCoords {\n"},
        {"close", [](XTextWriter& w) { w.WriteXClose(); }, "}\n"},
        {"material",
         [](XTextWriter& w) {
             std::string name = "mat-01#";
             const float colour[4] = {1, 0.5f, 0.25f, 1}, spec[3] = {0.1f, 0.2f, 0.3f}, em[3] = {0, 0, 0};
             w.WriteXMaterial(name, colour, 12, spec, em, "tex.png");
         },
         "Material mat_ab_ "
         "{\n1.000000,0.500000,0.250000,1.000000;;\n12.000000;\n0.100000,0.200000,0.300000;;\n"
         "0.000000,0.000000,0.000000;;\nTextureFilename {\n\"tex.png\";\n}\n}\n"},
        {"material without texture",
         [](XTextWriter& w) {
             std::string name = "plain";
             const float colour[4] = {0, 0, 0, 1}, zero[3] = {0, 0, 0};
             w.WriteXMaterial(name, colour, 0, zero, zero, "");
         },
         "Material plain {\n0.000000,0.000000,0.000000,1.000000;;\n0.000000;\n0.000000,0.000000,0.000000;;\n"
         "0.000000,0.000000,0.000000;;\nTextureFilename {\n\"\";\n}\n}\n"},
        {"material list",
         [](XTextWriter& w) {
             std::vector<uint16_t> perFace = {0, 1, 1};
             std::vector<std::string> names = {"mat-01#", "", "wood"};
             w.WriteXMaterialList(2, 3, 0, &perFace, &names);
             EXPECT_TRUE(perFace.empty() && names.empty());  // used up
         },
         "MeshMaterialList {\n2;\n3;\n0,\n1,\n1;;\n{mat_ab_}\n{wood}\n}\n"},
        {"material list of the default index",
         [](XTextWriter& w) { w.WriteXMaterialList(1, 2, 3, nullptr, nullptr); },
         "MeshMaterialList {\n1;\n2;\n3,\n3;;\n}\n"},
        {"integers of every length",
         [](XTextWriter& w) {
             const uint32_t big[6] = {4294967295u, 100000000, 99999999, 10000, 9999, 0};
             w.WriteXFaceList(2, big);
             w.WriteXMaterialList(1000000000, 1, -2147483647 - 1, nullptr, nullptr);
         },
         "\n2;\n3;4294967295,100000000,99999999;,\n3;10000,9999,0;;\n"
         "MeshMaterialList {\n1000000000;\n1;\n-2147483648;;\n}\n"},
        {"animation set", [](XTextWriter& w) { w.WriteXAnimationSet("walk"); }, "AnimationSet walk {\n"},
        {"animation", [](XTextWriter& w) { w.WriteXAnimation("x3ds_anim_0", "12box"); },
         "Animation x3ds_anim_0 {\n{12box}\n"},
        {"rotation keys",
         [](XTextWriter& w) {
             w.WriteXAnimationKey(0, {{0, {0.5f, 0, -0.5f, 1}}, {65535, {-1, 0.25f, 2, -0.0f}}});
         },
         "AnimationKey {\n0;\n2;\n0; 4; 0.500000, 0.000000, -0.500000, 1.000000;;,\n"
         "65535; 4; -1.000000, 0.250000, 2.000000, -0.000000;;;\n}\n"},
        {"position keys",
         [](XTextWriter& w) {
             w.WriteXAnimationKey(2, {{7, {99, 1, 2, 3}}});
         },
         "AnimationKey {\n2;\n1;\n7; 3; 1.000000, 2.000000, 3.000000;;;\n}\n"},
        {"plain appends",
         [](XTextWriter& w) {
             w.AppendXText("a");
             w.AppendXLine("b");
         },
         "ab\n"},
    };
    for (const Case& c : cases) {
        XTextWriter w = Fresh();
        c.write(w);
        EXPECT_EQ(w.Text(), Header + c.text) << c.what;
    }
    // Six lines after the header alone.
    EXPECT_EQ(std::count(Header.begin(), Header.end(), '\n'), 6);
}

// The document writer makes the data objects the X reader makes of the text writer's text, every
// operation in turn; it is whole only where that text reads (no block closed that is not open or
// left open, no number that is not finite).
TEST(XTextWriter, DocumentWriterMakesWhatTheTextReadsAs) {
    const Vec3 vectors[3] = {{1, -0.0f, 3e-7f}, {4.5e9f, 9.1e9f, -2e30f}, {0.0000005f, 0.0000015f, 1}};
    const uint32_t faces[3] = {0, 2, 1};
    const Vec2 uv[2] = {{0.25f, 0.5f}, {-0.0f, 0}};
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = float(i) * 0.3f - 2;
    auto scene = [&](XWriter& w) {
        w.WriteXHeader();
        std::string brick = "brick-1", glass = "";
        const float colour[4] = {1, 0.5f, 0.25f, 1}, spec[3] = {0.1f, 0.2f, 0.3f}, em[3] = {0, 0, 0};
        w.WriteXMaterial(brick, colour, 12, spec, em, "rak y.png");
        w.WriteXMaterial(glass, colour, 0, spec, em, "");
        w.WriteXFrame("Body");
        w.WriteXFrameMatrix(m);
        w.WriteXFrame("12box");
        w.WriteXMesh("x12box");
        w.WriteXVectorList(3, vectors);
        w.WriteXFaceList(1, faces);
        std::vector<uint16_t> perFace = {0};
        std::vector<std::string> names = {"brick-1", "", "glass"};
        w.WriteXMaterialList(2, 1, 0, &perFace, &names);
        w.WriteXMeshNormals();
        w.WriteXVectorList(3, vectors);
        w.WriteXFaceList(1, faces);
        w.WriteXClose();
        w.WriteXTextureCoordsHeader();
        w.WriteXTextureCoords(2, uv);
        w.WriteXClose();
        w.WriteXClose();
        w.WriteXClose();
        w.WriteXClose();
        w.WriteXAnimationSet("x3ds_animset_0");
        w.WriteXAnimation("x3ds_anim_0", "Body");
        w.WriteXAnimationKey(0, {{0, {1, 0, 0, 0}}, {10, {0.5f, 0.5f, -0.5f, 0.5f}}});
        w.WriteXAnimationKey(2, {{0, {0, 1, 2, 3}}});
        w.WriteXClose();
        w.WriteXClose();
    };
    XTextWriter text;
    scene(text);
    XDocumentWriter document;
    scene(document);
    ASSERT_TRUE(document.Whole());
    mesh::XDocument parsed;
    ASSERT_TRUE(
        mesh::ParseXFile(reinterpret_cast<const uint8_t*>(text.Text().data()), text.Text().size(), &parsed))
        << text.Text();
    EXPECT_TRUE(korvo::test::SameXDocuments(document.TakeDocument(), parsed));
    // Not whole: a block closed that is not open, a block left open, a number that is not finite.
    const Vec3 nan[1] = {{0, std::nanf(""), 0}};
    const std::vector<std::function<void(XDocumentWriter&)>> broken = {
        [](XDocumentWriter& w) { w.WriteXClose(); },
        [](XDocumentWriter& w) { w.WriteXFrame("open"); },
        [&](XDocumentWriter& w) {
            w.WriteXMesh("m");
            w.WriteXVectorList(1, nan);
            w.WriteXClose();
        },
    };
    for (const auto& write : broken) {
        XDocumentWriter w;
        w.WriteXHeader();
        write(w);
        EXPECT_FALSE(w.Whole());
    }
    // Disabled, it makes nothing.
    XDocumentWriter off;
    off.ClearXText();
    off.WriteXFrame("f");
    off.WriteXClose();
    EXPECT_TRUE(off.Whole());
    EXPECT_TRUE(off.TakeDocument().objects.empty());
}

TEST(XTextWriter, DisabledWritesOnlyPlainAppends) {
    XTextWriter w;
    w.ClearXText();
    EXPECT_FALSE(w.Enabled());
    w.WriteXMesh("m");
    w.WriteXFrame("f");
    w.WriteXClose();
    EXPECT_EQ(w.Text(), "");
    w.AppendXLine("AnimationSet a {");
    EXPECT_EQ(w.Text(), "AnimationSet a {\n");
    // Clearing empties and disables an enabled writer.
    XTextWriter e = Fresh();
    e.ClearXText();
    e.WriteXClose();
    EXPECT_EQ(e.Text(), "");
}

TEST(XTextWriter, NamesAndNumbers) {
    const std::pair<std::string, std::string> names[] = {
        {"mat-01#", "mat_ab_"}, {"mat1", "matb"}, {"Wood_9", "Wood_j"}, {"plain", "plain"}};
    for (const auto& [in, out] : names) {
        std::string s = in;
        SanitiseXName(s);
        EXPECT_EQ(s, out);
    }
    // "%f" in the C locale, for values printf rounds; and the same under a locale that writes a
    // decimal comma (when the system has one).
    const double values[] = {0, -0.0, 1.0 / 3, -2.5e-7, 123456.789, 0.0000005, 1e10, -1e-12};
    for (double v : values) {
        char expect[64];
        std::snprintf(expect, sizeof expect, "%f", v);
        EXPECT_EQ(FixedSix(v), expect) << v;
    }
    // Floats as the writer formats them: printf's rounding (to the nearest, ties to even) for a
    // counted sweep over many magnitudes, halves of the last decimal, and values past 1e10.
    uint32_t state = 12345;
    std::vector<float> floats = {0.0000005f, -0.0000005f, 0.0000015f, 2.5e-6f, 1e10f, 3e15f, -4e20f, 1e-30f};
    for (int i = 0; i < 20000; ++i) {
        state = state * 1664525u + 1013904223u;
        const float mantissa = float(state >> 8) / float(1 << 24);
        const int exponent = int(state % 40) - 20;
        floats.push_back((state & 1 ? -1.0f : 1.0f) * std::ldexp(mantissa, exponent));
    }
    XTextWriter sweep = Fresh();
    std::string expected = Header;
    for (float f : floats) {
        const Vec3 v[1] = {{f, 0, 0}};
        sweep.WriteXVectorList(1, v);
        char text[400];
        std::snprintf(text, sizeof text, "1;\n%f;0.000000;0.000000;;\n", double(f));
        expected += text;
    }
    EXPECT_EQ(sweep.Text(), expected);
    const char* comma[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"};
    for (const char* l : comma) {
        if (!std::setlocale(LC_NUMERIC, l)) continue;
        EXPECT_EQ(FixedSix(0.5), "0.500000") << l;
        XTextWriter w = Fresh();
        const Vec3 v[1] = {{0.5f, -1.25f, 2}};
        w.WriteXVectorList(1, v);
        EXPECT_EQ(w.Text(), Header + "1;\n0.500000;-1.250000;2.000000;;\n") << l;
    }
    std::setlocale(LC_NUMERIC, "C");
}

// A material whose name holds characters the X reader would refuse (or begins with '.') is
// written and referenced by a name it takes: the mesh that names it reads back with it. An empty
// name stays empty.
TEST(XTextWriter, MaterialNamesTheReaderTakes) {
    const std::pair<std::string, std::string> names[] = {
        {"st:one", "st_one"}, {"wall;2{a}", "wall_c_a_"}, {"caf\xe9", "caf_"}, {".mat", "x.mat"}, {"", ""}};
    for (const auto& [in, out] : names) {
        SCOPED_TRACE(in);
        std::string name = in;
        SanitiseXName(name);
        EXPECT_EQ(name, out);
        if (in.empty()) continue;
        XTextWriter w = Fresh();
        const float face[4] = {0.25f, 0.5f, 1, 1}, none[3] = {};
        name = in;
        w.WriteXMaterial(name, face, 0, none, none, "stone.png");
        w.WriteXMesh("m");
        const Vec3 corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        const uint32_t triangle[3] = {0, 1, 2};
        w.WriteXVectorList(3, corners);
        w.WriteXFaceList(1, triangle);
        std::vector<uint16_t> perFace = {0};
        std::vector<std::string> list = {in};
        w.WriteXMaterialList(1, 1, 0, &perFace, &list);
        w.WriteXClose();
        XConverter x;
        ASSERT_TRUE(x.Build(reinterpret_cast<const uint8_t*>(w.Text().data()), w.Text().size())) << w.Text();
        const objects::MeshRecord* mesh = x.object->rootFrame->mesh;
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->textureCount, 1u);
        EXPECT_STREQ(mesh->textures[0].fileName, "stone.png");
    }
}

// Floats over the whole range as printf's "%f" writes them, and read back by the X reader as
// from_chars reads that text: bit patterns spread over every exponent (subnormals, the largest,
// infinities and NaN among them), ties of the sixth decimal (odd multiples of 1/128), and the
// values about 2^52 / 10^6 and 9e9 where the six decimals stop being a rounded product.
TEST(XTextWriter, FloatsWrittenAsPrintfAndReadBack) {
    std::vector<float> floats;
    for (uint64_t bits = 0; bits < (1ull << 32); bits += 21467) {
        float f;
        const uint32_t b = uint32_t(bits);
        std::memcpy(&f, &b, 4);
        floats.push_back(f);
    }
    for (int k = 1; k < 40000; k += 2) floats.push_back(float(k) / 128.0f);
    for (float edge : {4503599627.0f, 9.0e9f, 1.0e10f, 8589934592.0f})
        for (int step = -40; step <= 40; ++step) {
            float f = edge;
            for (int i = 0; i < std::abs(step); ++i) f = std::nextafter(f, step < 0 ? 0.0f : 1e30f);
            floats.push_back(f);
            floats.push_back(-f);
        }
    XTextWriter w = Fresh();
    std::vector<Vec3> vectors;
    for (float f : floats) vectors.push_back({f, -f, f * 0.5f});
    w.WriteXMesh("m");
    w.WriteXVectorList(uint32_t(vectors.size()), vectors.data());
    w.WriteXFaceList(0, nullptr);
    w.WriteXClose();
    std::string expected = Header + "Mesh m {\n" + std::to_string(vectors.size()) + ";\n";
    std::vector<std::string> printed;
    for (size_t i = 0; i < vectors.size(); ++i) {
        for (float f : {vectors[i].x, vectors[i].y, vectors[i].z}) {
            char text[400];
            std::snprintf(text, sizeof text, "%f", double(f));
            printed.push_back(text);
            expected += text;
            expected += ';';
        }
        expected += i + 1 == vectors.size() ? ";\n" : ",\n";
    }
    expected += "\n0;\n}\n";
    ASSERT_EQ(w.Text(), expected);
    // Infinities and NaN are no numbers to the reader: the rest of the list is read back.
    std::string finite = Header + "Numbers {\n";
    std::vector<double> want;
    for (const std::string& p : printed) {
        if (p.find_first_of("in") != std::string::npos) continue;
        finite += p + ";,\n";
        double v = 0;
        std::from_chars(p.data(), p.data() + p.size(), v);
        want.push_back(v);
    }
    finite += "}\n";
    mesh::XDocument doc;
    ASSERT_TRUE(mesh::ParseXFile(reinterpret_cast<const uint8_t*>(finite.data()), finite.size(), &doc));
    ASSERT_EQ(doc.objects.size(), 2u);  // the header and the numbers
    const std::vector<double>& read = doc.objects[1].numbers;
    ASSERT_EQ(read.size(), want.size());
    size_t wrong = 0;
    for (size_t i = 0; i < want.size(); ++i) wrong += std::memcmp(&read[i], &want[i], sizeof(double)) != 0;
    EXPECT_EQ(wrong, 0u);
}

TEST(XTextWriter, GrowsInLinearTime) {
    // A million faces: quadratic appends would take minutes.
    XTextWriter w = Fresh();
    std::vector<uint32_t> faces(3000000);
    for (size_t i = 0; i < faces.size(); ++i) faces[i] = uint32_t(i % 65536);
    w.WriteXFaceList(1000000, faces.data());
    EXPECT_GT(w.Text().size(), 50000004u / 4);
    EXPECT_EQ(std::count(w.Text().begin(), w.Text().end(), '\n'), 6 + 2 + 1000000);
    EXPECT_EQ(w.Text().substr(w.Text().size() - 3), ";;\n");
}

}  // namespace
}  // namespace korvo::converters
