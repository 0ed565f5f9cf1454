// The 3DS converter: local matrices and pivots, the y and z exchange, texture coordinates,
// nesting after the keyframer's parents, names, dummies, key blocks, material groups, lights and
// cameras; the temporary X text in a fresh file of the private temporary folder; and files whose
// chunks, counts or face numbers are wrong.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <set>

#include "converters_fixture.h"
#include "drawn_models_fixture.h"
#include "fuzz_entries.h"
#include "model_writers.h"
#include "objects/core/model_format_internal.h"
#include "real_files.h"

namespace korvo::test {
namespace {

std::string Text(const ThreeDSScene& scene) {
    const std::vector<uint8_t> bytes = scene.Bytes();
    std::string text;
    EXPECT_TRUE(converters::Write3DSAsXText(bytes.data(), bytes.size(), &text));
    return text;
}
bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// A one-triangle object.
ThreeDSObject Triangle(const std::string& name, bool local = false) {
    ThreeDSObject o;
    o.name = name;
    o.vertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    o.faces = {0, 1, 2};
    o.hasLocal = local;
    return o;
}
ThreeDSScene Bare(std::vector<ThreeDSObject> objects) {
    ThreeDSScene s;
    s.objects = std::move(objects);
    s.light = s.camera = false;
    return s;
}

TEST(ThreeDS, VerticesFacesAndMatrices) {
    // Without a local matrix and pivot: (1, 2, 3) is written (1, 3, 2), the face (0, 1, 2) as
    // (0, 2, 1), and no frame matrix.
    const std::string plain = Text(Bare({Triangle("tri")}));
    EXPECT_TRUE(Has(plain, "Frame tri {\nMesh tri {\n3;\n1.000000;3.000000;2.000000;,\n")) << plain;
    EXPECT_TRUE(Has(plain, "\n1;\n3;0,2,1;;\n"));
    EXPECT_FALSE(Has(plain, "FrameTransformMatrix"));
    // A local matrix that only translates by (10, 0, 0): 10 comes off every x, and the frame
    // matrix translates by (10, 0, 0).
    ThreeDSObject moved = Triangle("moved", true);
    moved.local[9] = 10;
    const std::string text = Text(Bare({moved}));
    EXPECT_TRUE(Has(text, "-9.000000;3.000000;2.000000;,")) << text;
    EXPECT_TRUE(
        Has(text, "0.000000,0.000000,1.000000,0.000000,\n10.000000,0.000000,0.000000,1.000000;;\n}\n"));
    // A mapping coordinate (0.25, 0.75) is written with v = -0.75; a short list is padded.
    ThreeDSObject mapped = Triangle("mapped");
    mapped.mapping = {{0.25f, 0.75f}};
    const std::string uv = Text(Bare({mapped}));
    EXPECT_TRUE(Has(
        uv, "MeshTextureCoords {\n3;\n0.250000;-0.750000;,\n0.000000;-0.000000;,\n0.000000;-0.000000;;\n}\n"))
        << uv;
    // Normals: three a face, the corners of the kept triple.
    EXPECT_TRUE(Has(plain, "MeshNormals  {\n3;\n"));
    EXPECT_TRUE(Has(plain, "\n1;\n3;0,1,2;;\n}\n"));
}

TEST(ThreeDS, NestingNamesAndDummies) {
    auto scene = [](int16_t parentA, int16_t parentB, bool keyframer) {
        ThreeDSScene s = Bare({Triangle("a"), Triangle("b")});
        if (keyframer) {
            ThreeDSNode a, b;
            a.name = "a";
            a.parent = parentA;
            b.name = "b";
            b.parent = parentB;
            s.nodes = {a, b};
        }
        return s;
    };
    // Parents -1 and 0: b inside a. Parents -1 and -1, or no keyframer: two top-level frames.
    // The blocks open before b's frame, less those closed, are the frames b lies in.
    auto depthOfB = [](const std::string& t) {
        const std::string before = t.substr(0, t.find("Frame b {"));
        return int(Count(before, "{\n")) - int(Count(before, "}\n"));
    };
    EXPECT_EQ(depthOfB(Text(scene(-1, 0, true))), 1);
    EXPECT_EQ(depthOfB(Text(scene(-1, -1, true))), 0);
    EXPECT_EQ(depthOfB(Text(scene(0, 0, false))), 0);
    // An object named 12box is frame 12box with mesh x12box; box1 keeps its name; a name is read
    // whole up to its zero byte, blanks turned into '_'.
    const std::string names =
        Text(Bare({Triangle("12box"), Triangle("box1"), Triangle("a long object name")}));
    EXPECT_TRUE(Has(names, "Frame 12box {\nMesh x12box {"));
    EXPECT_TRUE(Has(names, "Frame box1 {\nMesh box1 {"));
    EXPECT_TRUE(Has(names, "Frame a_long_object_name {"));
    // A camera or a light writes nothing.
    ThreeDSScene lit = Bare({Triangle("only")});
    lit.light = lit.camera = true;
    const std::string withLights = Text(lit);
    EXPECT_EQ(Count(withLights, "Frame "), 1u);
    EXPECT_FALSE(Has(withLights, "Lamp") || Has(withLights, "Eye"));
}

TEST(ThreeDS, Keys) {
    ThreeDSScene s = Bare({Triangle("a"), Triangle("b")});
    ThreeDSNode a, b, dummy;
    a.name = "a";
    b.name = "b";
    dummy.name = "$$$DUMMY";
    dummy.pivot = {9, 9, 9};
    // Rotations of 90 degrees about the same axis add up; a single unit scale is no key block.
    const float quarter = 1.5707964f;
    a.rotation = {{0, {quarter, 0, 0, 1}}, {10, {quarter, 0, 0, 1}}, {20, {quarter, 0, 0, 1}}};
    a.scale = {{0, {1, 1, 1}}};
    a.position = {{0, {1, 2, 3}}};
    b.scale = {{0, {1, 1, 1}}, {5, {1, 1, 1}}};
    b.pivot = {0, 0, 2};
    s.nodes = {a, dummy, b};
    const std::string t = Text(s);
    EXPECT_TRUE(
        Has(t, "AnimationSet x3ds_animset_0 {\nAnimation x3ds_anim_0 {\n{a}\nAnimationKey {\n0;\n3;\n"))
        << t;
    // About (-x, -z, -y) of the file's (0, 0, 1): the quaternions of 90, 180 and 270 degrees,
    // written (w, x, y, z).
    auto key = [&](const std::string& head) {
        std::array<float, 4> v{};
        const size_t at = t.find("\n" + head);
        EXPECT_NE(at, std::string::npos) << head;
        if (at != std::string::npos)
            std::sscanf(t.c_str() + at + 1 + head.size(), "%f, %f, %f, %f", &v[0], &v[1], &v[2], &v[3]);
        return v;
    };
    const float h = 0.7071068f;
    const std::array<float, 4> expected[3] = {{h, 0, -h, 0}, {0, 0, -1, 0}, {-h, 0, -h, 0}};
    const char* heads[3] = {"0; 4; ", "10; 4; ", "20; 4; "};
    for (int i = 0; i < 3; ++i) {
        const std::array<float, 4> v = key(heads[i]);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(v[size_t(k)], expected[i][size_t(k)], 1e-5) << i;
    }
    EXPECT_TRUE(Has(t, ";;,\n20; 4; ") && Has(t, ";;;\n}\n"));
    EXPECT_TRUE(Has(t, "AnimationKey {\n2;\n1;\n0; 3; 1.000000, 3.000000, 2.000000;;;\n}\n"));
    // b's two unit keys are written; the dummy gets no animation and is not counted: b is node 1
    // for the parents and pivots, so its pivot (not the dummy's) moves its vertices.
    EXPECT_TRUE(Has(t, "Animation x3ds_anim_1 {\n{b}\nAnimationKey {\n1;\n2;\n"));
    EXPECT_EQ(Count(t, "AnimationKey {\n1;"), 1u);
    EXPECT_FALSE(Has(t, "{$$$DUMMY}"));
    EXPECT_FALSE(Has(t, "x3ds_anim_2"));
    EXPECT_TRUE(Has(t, "Mesh b {\n3;\n1.000000;1.000000;2.000000;,\n")) << t;
    EXPECT_TRUE(Has(t, "Mesh a {\n3;\n1.000000;3.000000;2.000000;,\n"));
}

TEST(ThreeDS, MaterialGroups) {
    ThreeDSObject two = Triangle("two");
    two.vertices.push_back({0, 0, 0});
    two.faces = {0, 1, 2, 0, 2, 3};
    two.groups = {{"mat1", {0}}, {"stone#2", {1}}};
    const std::string t = Text(Bare({two}));
    EXPECT_TRUE(Has(t, "MeshMaterialList {\n2;\n2;\n0,\n1;;\n{matb}\n{stone_c}\n}\n")) << t;
    EXPECT_TRUE(Has(t, "Material brick_b {\n0.800000,0.400000,0.200000,1.000000;;\n25.000000;\n"));
    EXPECT_TRUE(Has(t, "TextureFilename {\n\"brick.png\";\n}\n"));
    // Another mesh after it has no material list of its own.
    const std::string next = Text(Bare({two, Triangle("plain")}));
    EXPECT_EQ(Count(next, "MeshMaterialList"), 1u);
}

// A texture's file name is kept as written, blanks and all; material names still turn theirs into
// '_' (with their digits as letters), as do object names.
TEST(ThreeDS, TextureFileNamesKeepTheirBlanks) {
    ThreeDSScene s = Bare({Triangle("a box")});
    s.brickTexture = "rak y.png";
    const std::string t = Text(s);
    EXPECT_TRUE(Has(t, "TextureFilename {\n\"rak y.png\";\n}\n")) << t;
    EXPECT_TRUE(Has(t, "Material brick_b {\n"));
    EXPECT_TRUE(Has(t, "Frame a_box {\n"));
}

// The specular colour is the highlight at full strength: a strength of 50 percent halves it, 0
// takes it away; without a strength the colour stands.
TEST(ThreeDS, HighlightStrength) {
    const std::pair<int16_t, const char*> cases[] = {{-1, "0.500000,0.500000,0.500000;;"},
                                                     {50, "0.250000,0.250000,0.250000;;"},
                                                     {0, "0.000000,0.000000,0.000000;;"}};
    for (const auto& [strength, specular] : cases) {
        ThreeDSScene s = Bare({Triangle("tri")});
        s.brickStrength = strength;
        const std::string t = Text(s);
        EXPECT_TRUE(
            Has(t, std::string("Material brick_b {\n0.800000,0.400000,0.200000,1.000000;;\n25.000000;\n") +
                       specular + "\n"))
            << strength << "\n"
            << t;
    }
}

TEST(ThreeDS, TablesGrowPastFiveThousand) {
    ThreeDSScene s;
    s.light = s.camera = false;
    for (int i = 0; i < 6000; ++i) {
        s.objects.push_back(Triangle("o" + std::to_string(i)));
        ThreeDSNode n;
        n.name = "o" + std::to_string(i);
        if (i == 5999) n.pivot = {1, 0, 0};
        s.nodes.push_back(n);
    }
    const std::string t = Text(s);
    EXPECT_TRUE(Has(t, "Mesh o5999 {\n3;\n0.000000;3.000000;2.000000;,\n"));
    EXPECT_TRUE(Has(t, "Mesh o5998 {\n3;\n1.000000;3.000000;2.000000;,\n"));
}

TEST(ThreeDS, WrongChunksCountsAndNumbersFail) {
    const std::vector<uint8_t> good = Bare({Triangle("tri")}).Bytes();
    std::string text;
    ASSERT_TRUE(converters::Write3DSAsXText(good.data(), good.size(), &text));
    // The named object is found by its name; its mesh, vertex list and face list follow it.
    const std::string bytes(good.begin(), good.end());
    const size_t named = bytes.find(std::string("tri\0", 4)) - 6;
    const size_t vertices = named + 6 + 4 + 6;
    const size_t faces = vertices + 6 + 2 + 3 * 12;
    ASSERT_EQ(good[named + 1], 0x40);
    ASSERT_EQ(good[vertices], 0x10);
    ASSERT_EQ(good[faces], 0x20);
    auto patch32 = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    auto patch16 = [&](size_t at, uint16_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &v, 2);
        return b;
    };
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"chunk length under 6", patch32(vertices + 2, 5)},
        {"chunk past its parent", patch32(vertices + 2, 4000)},
        {"main chunk past the file", patch32(2, uint32_t(good.size() + 1))},
        {"vertex count past its chunk", patch16(vertices + 6, 4)},
        {"face count past its chunk", patch16(faces + 6, 9)},
        {"face vertex past the vertices", patch16(faces + 8, 3)},
        {"object name without its zero byte", patch32(named + 2, 9)},
    };
    for (const auto& [what, file] : cases)
        EXPECT_FALSE(converters::Write3DSAsXText(file.data(), file.size(), &text)) << what;
    // A second vertex list, shorter than the first, after the faces: they name vertices the mesh
    // no longer has.
    {
        ChunkWriter w;
        w.Open(0x4D4D);
        w.Open(0x3D3D);
        w.Open(0x4000);
        w.CString("tri");
        w.Open(0x4100);
        auto vertexList = [&](uint16_t count) {
            w.Open(0x4110);
            w.U16(count);
            for (uint16_t i = 0; i < count * 3; ++i) w.F32(float(i));
            w.Close();
        };
        vertexList(3);
        w.Open(0x4120);
        w.U16(1);
        for (uint16_t v : {0, 1, 2, 0}) w.U16(v);
        w.Close();
        vertexList(1);
        w.Close();
        w.Close();
        w.Close();
        w.Close();
        EXPECT_FALSE(converters::Write3DSAsXText(w.out.data(), w.out.size(), &text));
    }
    // A material group naming a face past the faces.
    ThreeDSObject grouped = Triangle("g");
    grouped.groups = {{"m", {1}}};
    const std::vector<uint8_t> bad = Bare({grouped}).Bytes();
    EXPECT_FALSE(converters::Write3DSAsXText(bad.data(), bad.size(), &text));
    // An object whose lists are empty writes its frame and no mesh.
    ThreeDSObject empty;
    empty.name = "empty";
    const std::vector<uint8_t> nothing = Bare({empty}).Bytes();
    ASSERT_TRUE(converters::Write3DSAsXText(nothing.data(), nothing.size(), &text));
    EXPECT_TRUE(Has(text, "Frame empty {\n}\n"));
    EXPECT_FALSE(Has(text, "Mesh "));
    // A file that does not start with the main chunk gives the bare header (and no model).
    const std::vector<uint8_t> other = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(converters::Write3DSAsXText(other.data(), other.size(), &text));
    EXPECT_EQ(text, "xof 0302txt 0032\nHeader {\n1;\n0;\n1;\n}\n");
}

// Vertices no face uses are left out of the mesh, the faces and the mapping coordinates following
// the vertices they keep; whatever such a vertex holds (NaN, a huge number) is never written. A
// vertex a face uses that is not finite, in the file or once its local matrix places it, refuses
// the file with its own error. No other number that is not finite reaches the text either.
TEST(ThreeDS, VerticesNoFaceUses) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto text = [](const ThreeDSScene& scene, int32_t* error) {
        const std::vector<uint8_t> bytes = scene.Bytes();
        std::string t;
        *error = -1;
        const bool ok = converters::Write3DSAsXText(bytes.data(), bytes.size(), &t, error);
        EXPECT_EQ(ok, *error == 0);
        EXPECT_FALSE(Has(t, "nan") || Has(t, "inf")) << t;
        return t;
    };
    // Unused vertices before, between and after the used ones; each vertex's mapping names it.
    ThreeDSObject o;
    o.name = "tri";
    o.vertices = {{nan, 0, 0}, {1, 2, 3}, {4.6e11f, 0, 0}, {4, 5, 6}, {7, 8, 9}, {0, inf, 0}};
    for (size_t i = 0; i < o.vertices.size(); ++i) o.mapping.push_back({float(i), 0});
    o.faces = {1, 3, 4};
    o.hasLocal = false;
    int32_t error = 0;
    std::string t = text(Bare({o}), &error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(Has(t,
                    "Mesh tri {\n3;\n1.000000;3.000000;2.000000;,\n4.000000;6.000000;5.000000;,\n"
                    "7.000000;9.000000;8.000000;;\n\n1;\n3;0,2,1;;\n"))
        << t;
    EXPECT_TRUE(Has(t,
                    "MeshTextureCoords {\n3;\n1.000000;-0.000000;,\n3.000000;-0.000000;,\n"
                    "4.000000;-0.000000;;\n"))
        << t;
    // A mesh without faces keeps no vertex: its frame (with its matrix) stays, its mesh goes.
    ThreeDSObject loose = Triangle("loose", true);
    loose.faces.clear();
    loose.local[9] = 10;
    t = text(Bare({loose, Triangle("kept")}), &error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(Has(t, "Frame loose {\nFrameTransformMatrix {\n")) << t;
    EXPECT_FALSE(Has(t, "Mesh loose"));
    EXPECT_TRUE(Has(t, "Mesh kept {"));
    // A used vertex that is not finite, as read or as placed (3e38 moved by another 3e38).
    ThreeDSObject placed = Triangle("placed", true);
    placed.vertices[0] = {3e38f, 0, 0};
    placed.local[9] = -3e38f;
    for (const ThreeDSObject& bad : {[&] {
                                         ThreeDSObject b = Triangle("nan");
                                         b.vertices[1].y = nan;
                                         return b;
                                     }(),
                                     [&] {
                                         ThreeDSObject b = Triangle("inf");
                                         b.vertices[2].z = -inf;
                                         return b;
                                     }(),
                                     placed}) {
        t = text(Bare({Triangle("first"), bad}), &error);
        EXPECT_EQ(error, converters::ErrNonFiniteVertex) << bad.name;
        EXPECT_EQ(t, "") << bad.name;
    }
    // Colours, percentages, mapping coordinates and pivots that are not finite count as 0, and
    // keys whose values are not finite are left out (a rotation goes on from the key before).
    ThreeDSObject mapped = Triangle("a");
    mapped.mapping = {{nan, 0.5f}, {0.25f, inf}, {0.5f, 0.5f}};
    ThreeDSScene scene = Bare({mapped});
    ThreeDSNode node;
    node.name = "a";
    node.pivot = {nan, 0, 0};
    const float quarter = 1.5707964f;
    node.position = {{0, {nan, 0, 0}}, {5, {1, 2, 3}}};
    node.rotation = {{0, {quarter, 0, 0, 1}}, {5, {nan, 0, 0, 1}}, {10, {quarter, 0, 0, 1}}};
    node.scale = {{0, {2, 2, 2}}, {5, {inf, 1, 1}}};
    scene.nodes = {node};
    std::vector<uint8_t> bytes = scene.Bytes();
    // The glass colour (0.25, 0.5, 1) with a NaN for its red.
    const float glass[3] = {0.25f, 0.5f, 1.0f};
    const std::string all(bytes.begin(), bytes.end());
    const size_t at = all.find(std::string(reinterpret_cast<const char*>(glass), 12));
    ASSERT_NE(at, std::string::npos);
    std::memcpy(bytes.data() + at, &nan, 4);
    std::string nanText;
    ASSERT_TRUE(converters::Write3DSAsXText(bytes.data(), bytes.size(), &nanText, &error));
    EXPECT_FALSE(Has(nanText, "nan") || Has(nanText, "inf")) << nanText;
    EXPECT_TRUE(Has(nanText, "Material glass_c {\n0.000000,0.500000,1.000000,1.000000;;\n")) << nanText;
    EXPECT_TRUE(Has(nanText, "0.000000;-0.500000;,\n0.250000;-0.000000;,\n0.500000;-0.500000;;\n"));
    EXPECT_TRUE(Has(nanText, "Mesh a {\n3;\n1.000000;3.000000;2.000000;,\n")) << "the pivot counts as 0";
    EXPECT_TRUE(Has(nanText, "AnimationKey {\n2;\n1;\n5; 3; 1.000000, 3.000000, 2.000000;;;\n"));
    EXPECT_TRUE(Has(nanText, "AnimationKey {\n1;\n1;\n0; 3; 2.000000, 2.000000, 2.000000;;;\n"));
    EXPECT_TRUE(Has(nanText, "AnimationKey {\n0;\n2;\n0; 4; ")) << nanText;
    EXPECT_FALSE(Has(nanText, "\n5; 4; "));
    // The key at 10 turns on from the one at 0: 180 degrees, (w, x, y, z) = (0, 0, -1, 0).
    const size_t ten = nanText.find("\n10; 4; ");
    ASSERT_NE(ten, std::string::npos);
    float q[4] = {};
    ASSERT_EQ(std::sscanf(nanText.c_str() + ten + 8, "%f, %f, %f, %f", &q[0], &q[1], &q[2], &q[3]), 4);
    EXPECT_NEAR(q[0], 0, 1e-5);
    EXPECT_NEAR(q[2], -1, 1e-5);
}

// What a load reads (the data objects built straight from the scene) is what the X reader makes of
// the scene's X text, every number to its bits: scenes with every block the converter writes,
// numbers at the edges of the six decimals (halves of the last decimal, what rounds to a zero of
// either sign, the whole numbers past 9e9 written in full), files refused alike (a vertex that is
// not finite, a wrong chunk), and a texture name holding a double quote, which the text cannot hold.
TEST(ThreeDS, LoadedDocumentIsWhatTheTextReadsAs) {
    ThreeDSObject edges = Triangle("edges");
    edges.vertices = {{0.0000005f, -0.0000004f, 9.0e9f},
                      {-1e10f, 3.4e38f, 123456.789f},
                      {0.0000015f, -0.0000025f, 1e-7f},
                      {-0.0f, 0.5f, 1.0f / 3.0f}};
    edges.faces = {0, 1, 2, 1, 2, 3};
    edges.mapping = {{-0.0f, 0.0f}, {1e20f, -1e-20f}};
    ThreeDSObject grouped = Triangle("two");
    grouped.vertices.push_back({0, 0, 0});
    grouped.faces = {0, 1, 2, 0, 2, 3};
    grouped.groups = {{"mat1", {0}}, {"stone#2", {1}}};
    ThreeDSScene keyed = Bare({Triangle("a"), Triangle("b")});
    ThreeDSNode a, b, dummy;
    a.name = "a";
    b.name = "b";
    b.parent = 0;
    dummy.name = "$$$DUMMY";
    a.rotation = {{0, {1.5707964f, 0, 0, 1}}, {10, {0.25f, 1, 2, 3}}};
    a.scale = {{0, {1, 1, 1}}, {5, {2, 0.5f, 1}}};
    b.position = {{0, {1, 2, 3}}, {7, {-0.0f, 1e-7f, 4e9f}}};
    keyed.nodes = {a, dummy, b};
    ThreeDSScene quoted = Bare({Triangle("q")});
    quoted.brickTexture = "say \"cheese\".png";
    ThreeDSObject nan = Triangle("nan");
    nan.vertices[1].y = std::numeric_limits<float>::quiet_NaN();
    std::vector<uint8_t> cut = ThreeDSTestScene().Bytes();
    cut.resize(cut.size() / 2);
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"test scene", ThreeDSTestScene().Bytes()},
        {"numbers at the edges", Bare({edges}).Bytes()},
        {"material groups", Bare({grouped, Triangle("12box"), Triangle("a long name")}).Bytes()},
        {"keys and nesting", keyed.Bytes()},
        {"a texture name with quotes", quoted.Bytes()},
        {"a vertex that is not finite", Bare({nan}).Bytes()},
        {"cut short", cut},
        {"no main chunk", {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        mesh::XDocument document;
        EXPECT_TRUE(ThreeDSDocumentAsItsText(bytes.data(), bytes.size(), &document));
        const bool refused =
            std::string(what) == "a vertex that is not finite" || std::string(what) == "cut short";
        EXPECT_EQ(document.objects.empty(), refused);
    }
    // The quoted name is kept whole.
    mesh::XDocument document;
    const std::vector<uint8_t> q = quoted.Bytes();
    ASSERT_TRUE(converters::Write3DSAsXDocument(q.data(), q.size(), &document));
    EXPECT_TRUE(NamesQuotedTexture(document.objects));
}

class ThreeDSFiles : public ConvertersTest {
  protected:
    std::vector<std::string> TempNames() {
        std::vector<std::string> names;
        if (DIR* d = opendir(os::PrivateTempFolder().c_str())) {
            while (dirent* e = readdir(d))
                if (std::strncmp(e->d_name, "kmotemp", 7) == 0) names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
};

// The scene's X text is read from memory: no file is written, and the load prints nothing,
// whatever lights and cameras the scene holds.
TEST_F(ThreeDSFiles, LoadsQuietlyWithoutAFile) {
    const ThreeDSScene scene = ThreeDSTestScene();
    ASSERT_TRUE(scene.light && scene.camera);
    const std::string path = Write("scene.3ds", scene.Bytes());
    os::SetDriveRoot(folder.path());
    std::unique_ptr<objects::ObjectRecord> o;
    {
        Quiet quiet;
        o = Load(path);
        EXPECT_EQ(quiet.Printed(), "");
    }
    ASSERT_NE(o, nullptr) << Error();
    objects::SetupObjectFrames(o.get());
    // The frames: the root, Base and inside it Top; the animation set of the keyframer.
    ASSERT_EQ(o->limbCount, 3);
    EXPECT_STREQ(o->limbs[1]->name, "Base");
    EXPECT_STREQ(o->limbs[2]->name, "Top");
    EXPECT_EQ(o->limbs[2]->parent, o->limbs[1]);
    EXPECT_EQ(o->limbs[1]->mesh->multiMaterialCount, 2u);
    EXPECT_STREQ(o->limbs[1]->mesh->textures[0].fileName, "brick.png");
    ASSERT_NE(o->animationSets, nullptr);
    EXPECT_STREQ(o->animationSets->name, "x3ds_animset_0");
    // Nothing is left behind: not in the temporary folder, not as kmotemp.x at the drive root or
    // in the data folder.
    EXPECT_TRUE(TempNames().empty());
    EXPECT_FALSE(os::FileExists(folder.File("kmotemp.x")));
    EXPECT_TRUE(converters::ThreeDSConverterIdle());
    // A file already there under the old name is neither read nor removed.
    Write("kmotemp.x", std::string("xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }"));
    const std::vector<uint8_t> noMesh = {0x4D, 0x4D, 6, 0, 0, 0};
    EXPECT_EQ(Load(Write("empty.3ds", noMesh)), nullptr);
    EXPECT_EQ(Error(), 7018);
    EXPECT_TRUE(os::FileExists(folder.File("kmotemp.x")));
    EXPECT_TRUE(TempNames().empty());
    os::SetDriveRoot("");
}

// Through the object library: a scene whose faces use a vertex that is not finite records its own
// error (7019), not the library's 7018; one whose unused vertices hold NaN loads; a texture's file
// name reaches the mesh's texture slot as written.
TEST_F(ThreeDSFiles, NonFiniteVerticesAndTextureNamesThroughTheLibrary) {
    ThreeDSObject o = Triangle("tri");
    o.vertices.push_back({std::numeric_limits<float>::quiet_NaN(), 0, 0});
    o.groups = {{"brick 1", {0}}};
    ThreeDSScene scene = Bare({o});
    scene.brickTexture = "rak y.png";
    std::unique_ptr<objects::ObjectRecord> loaded = Load(Write("unused.3ds", scene.Bytes()));
    ASSERT_NE(loaded, nullptr) << Error();
    objects::SetupObjectFrames(loaded.get());
    const objects::MeshRecord* m = loaded->limbs[1]->mesh;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->vertexCount, 3u);
    ASSERT_GE(m->textureCount, 1);
    EXPECT_STREQ(m->textures[0].fileName, "rak y.png");
    o.faces = {0, 1, 3};
    EXPECT_EQ(Load(Write("used.3ds", Bare({o}).Bytes())), nullptr);
    EXPECT_EQ(Error(), converters::ErrNonFiniteVertex);
    EXPECT_TRUE(converters::ThreeDSConverterIdle());
}

class ThreeDSDrawn : public DrawnModelTest {};

// A texture whose file name holds a blank is found beside the model under that name: LoadObject
// gives the mesh its image.
TEST_F(ThreeDSDrawn, TextureNamedWithABlankIsFound) {
    ASSERT_TRUE(os::MakeFolders(scratch.File("m")));
    const uint32_t red[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
    ASSERT_TRUE(imaging::SaveSurfaceToFile(
        scratch.File("m/rak y.png"), imaging::FilePng,
        imaging::ConstSurfaceView(gfx::FmtX8R8G8B8, 2, 2, 8, reinterpret_cast<const uint8_t*>(red)),
        nullptr));
    ThreeDSObject o = Triangle("tri");
    o.groups = {{"brick 1", {0}}};
    ThreeDSScene scene = Bare({o});
    scene.brickTexture = "rak y.png";
    const std::vector<uint8_t> bytes = scene.Bytes();
    ASSERT_TRUE(os::WriteWholeFile(scratch.File("m/blank.3ds"), bytes.data(), bytes.size()));
    objects::LoadObject("\\m\\blank.3ds", 1);
    objects::ObjectRecord* loaded = objects::ObjectTable[1];
    ASSERT_NE(loaded, nullptr) << LastRuntimeError();
    const objects::MeshRecord* m = loaded->limbs[1]->mesh;
    ASSERT_NE(m, nullptr);
    ASSERT_GE(m->textureCount, 1);
    EXPECT_STREQ(m->textures[0].fileName, "rak y.png");
    EXPECT_NE(m->textures[0].imageNumber, 0);
    objects::DeleteObject(1);
}

// Every 3DS file of assimp's test models loads as it loads through its X text: the same data
// objects, and the same object (its model block byte for byte: every vertex, index, frame and
// key), also through the object library.
TEST_F(ThreeDSFiles, RealFilesLoadAsThroughTheirText) {
    const std::string assimp = AssimpModelsFolder();
    if (assimp.empty()) GTEST_SKIP() << "assimp-testmodels is not installed";
    auto entries = os::ListFolder(assimp + "/3DS");
    ASSERT_TRUE(entries.has_value());
    auto block = [](const objects::ObjectRecord* o) {
        uint8_t* b = nullptr;
        uint32_t n = 0;
        EXPECT_TRUE(objects::SaveObjectToModelBlock(o, &b, &n));
        std::vector<uint8_t> out(b, b + n);
        objects::FreeModelBlock(b);
        return out;
    };
    int compared = 0;
    for (const os::FolderEntry& e : *entries) {
        std::string lower = e.name;
        for (char& c : lower) c = char(std::tolower(uint8_t(c)));
        const bool threeDS = lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".3ds") == 0;
        if (e.folder || (!threeDS && e.name != "testFormatDetection")) continue;
        SCOPED_TRACE(e.name);
        auto bytes = os::ReadWholeFile(assimp + "/3DS/" + e.name);
        ASSERT_TRUE(bytes.has_value());
        mesh::XDocument document;
        ASSERT_TRUE(ThreeDSDocumentAsItsText(bytes->data(), bytes->size(), &document));
        std::string text;
        ASSERT_TRUE(converters::Write3DSAsXText(bytes->data(), bytes->size(), &text));
        converters::XConverter fromText, fromDocument;
        ASSERT_TRUE(fromText.Build(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        ASSERT_TRUE(fromDocument.Build(std::move(document)));
        const std::vector<uint8_t> expected = block(fromText.object);
        EXPECT_EQ(block(fromDocument.object), expected);
        EXPECT_EQ(Block(Write("real.3ds", *bytes)), expected) << "through the library";
        ++compared;
    }
    EXPECT_GE(compared, 10);
}

// Every valid 3DS file loads, whatever its objects are named: a name the X reader would refuse is
// written as one it takes, each character other than a letter, digit, '_', '-' and '.' as '_',
// and an "x" in front of what would still read as a number, a sign or a keyword. (A name the
// reader takes, "12box" among them, is written as it stands.)
TEST_F(ThreeDSFiles, ObjectNamesTheXReaderWouldRefuseLoad) {
    const std::pair<const char*, const char*> names[] = {
        {"J:\\PSP\\GAM", "J__PSP_GAM"},
        {"a#b", "a_b"},
        {"a:b", "a_b"},
        {"a;b", "a_b"},
        {"a{b", "a_b"},
        {"a\"b", "a_b"},
        {"a+b", "a_b"},
        {"a@b", "a_b"},
        {"caf\xe9", "caf_"},
        {"123", "x123"},
        {"1.5", "x1.5"},
        {"-ab", "x-ab"},
        {".ab", "x.ab"},
        {"1e5", "x1e5"},
        {"template", "xtemplate"},
        {"12box", "12box"},
    };
    for (const auto& [name, written] : names) {
        SCOPED_TRACE(name);
        auto o = Load(Write("named.3ds", Bare({Triangle(name)}).Bytes()));
        ASSERT_NE(o, nullptr) << Error();
        objects::SetupObjectFrames(o.get());
        ASSERT_EQ(o->limbCount, 2);
        EXPECT_STREQ(o->limbs[1]->name, written);
        ASSERT_NE(o->limbs[1]->mesh, nullptr);
        EXPECT_EQ(o->limbs[1]->mesh->vertexCount, 3u);
    }
}

// Objects whose names become alike stay apart: each keeps a frame of its own (a name the file
// gives as the reader takes it keeps it, the others take a number after it), and each its own
// keyframer keys, found by its name in the file (the k-th node of a name for the k-th object).
TEST_F(ThreeDSFiles, ObjectsWhoseNamesBecomeAlikeStayApart) {
    const char* names[] = {"a#b", "a:b", "a_b", "q#", "q#"};
    const char* written[] = {"a_b_2", "a_b_3", "a_b", "q_", "q__2"};
    ThreeDSScene s = Bare({});
    for (int i = 0; i < 5; ++i) {
        ThreeDSObject t = Triangle(names[i]);
        for (math::Vec3& v : t.vertices) v.x += float(10 * i);
        s.objects.push_back(t);
        ThreeDSNode n;
        n.name = names[i];
        n.position = {{0, {float(i + 1), 0, 0}}};
        s.nodes.push_back(n);
    }
    auto o = Load(Write("alike.3ds", s.Bytes()));
    ASSERT_NE(o, nullptr) << Error();
    objects::SetupObjectFrames(o.get());
    objects::SetupObjectAnimation(o.get());  // binds each track to its frame, as a new object's are
    ASSERT_EQ(o->limbCount, 6);
    ASSERT_NE(o->animationSets, nullptr);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        const objects::FrameRecord* frame = objects::FindFrameByName(written[i], o->rootFrame);
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(frame->mesh, nullptr);
        EXPECT_FLOAT_EQ(Position(frame->mesh, 0).x, float(1 + 10 * i));
        const objects::AnimationTrack* track = objects::FindAnimationTrack(o.get(), written[i]);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->frame, frame);
        ASSERT_EQ(track->positionKeyCount, 1u);
        EXPECT_FLOAT_EQ(track->positionKeys[0].value.x, float(i + 1));
    }
}

// The world normal of a vertex normal n of a limb placed by M, as the renderer takes it: n times
// the inverse of M, turned round (so that a scaled limb keeps its normals at right angles).
math::Vec3 WorldNormal(math::Vec3 n, const math::Matrix& m) {
    math::Matrix inverse;
    float determinant = 0;
    EXPECT_TRUE(math::Inverse(&inverse, &determinant, m));
    return math::TransformNormal(n, math::Transpose(inverse));
}

// Every triangle of every limb, in world positions and world normals.
struct WorldTriangle {
    math::Vec3 p[3], n[3];
};
std::vector<WorldTriangle> WorldTriangles(objects::ObjectRecord* o, const char* limb) {
    std::vector<WorldTriangle> out;
    objects::SetupObjectFrames(o);
    for (objects::FrameRecord* f : Limbs(o)) {
        const objects::MeshRecord* m = f->mesh;
        if (!m || std::strcmp(f->name, limb) != 0) continue;
        for (uint32_t k = 0; k + 2 < m->indexCount; k += 3) {
            WorldTriangle t;
            for (uint32_t j = 0; j < 3; ++j) {
                const uint32_t v = m->indexCount && m->indices
                                       ? reinterpret_cast<const uint16_t*>(m->indices)[k + j]
                                       : k + j;
                t.p[j] = math::TransformCoord(Position(m, v), f->combinedMatrix);
                t.n[j] = WorldNormal(Normal(m, v), f->combinedMatrix);
            }
            out.push_back(t);
        }
    }
    return out;
}

// A box in its own axes (a cube of half size 1, or the half sizes given) placed by a local matrix
// that turns it a quarter about the file's z, scales it (2, 1, 0.5) and moves it: the vertices
// are stored placed, as 3DS stores them. Each side (two faces) in its own smoothing group, or all
// in one.
ThreeDSObject PlacedBox(const std::string& name, bool oneGroup, math::Vec3 half = {1, 1, 1}) {
    ThreeDSObject o = ThreeDSBox(name, {0, 0, 0}, half);
    const float local[12] = {0, 2, 0, -1, 0, 0, 0, 0, 0.5f, 3, -4, 5};  // x axis, y axis, z axis, origin
    std::memcpy(o.local, local, sizeof local);
    for (math::Vec3& v : o.vertices)
        v = {v.x * local[0] + v.y * local[3] + v.z * local[6] + local[9],
             v.x * local[1] + v.y * local[4] + v.z * local[7] + local[10],
             v.x * local[2] + v.y * local[5] + v.z * local[8] + local[11]};
    for (size_t f = 0; f < o.faces.size() / 3; ++f) o.smoothing.push_back(oneGroup ? 1u : 1u << (f / 2));
    return o;
}

// The memory a conversion keeps for the next (the scene's text, the staging vertices) carries
// nothing over: a scene converted after a larger one, or after a smaller one, gives the block it
// gives on its own.
TEST_F(ThreeDSFiles, ALoadAfterAnotherGivesTheSameBlock) {
    ThreeDSObject grid;
    grid.name = "grid";
    const int n = 120;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            grid.vertices.push_back({float(x), float(y), float((x * 7 + y * 3) % 5) * 0.25f});
            grid.mapping.push_back({float(x) / n, float(y) / n});
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint16_t a = uint16_t(y * (n + 1) + x);
            for (uint16_t i : {a, uint16_t(a + 1), uint16_t(a + n + 1), uint16_t(a + 1), uint16_t(a + n + 2),
                               uint16_t(a + n + 1)})
                grid.faces.push_back(i);
        }
    grid.smoothing.assign(grid.faces.size() / 3, 0);  // flat: a vertex for every corner
    const std::string large = Write("large.3ds", Bare({grid}).Bytes());
    // Small scenes with and without texture coordinates (the latter's vertices keep (0, 0)).
    for (const ThreeDSScene& scene : {ThreeDSTestScene(), Bare({Triangle("tri")})}) {
        const std::string small = Write("small.3ds", scene.Bytes());
        const std::vector<uint8_t> smallAlone = Block(small);
        const std::vector<uint8_t> largeAlone = Block(large);
        ASSERT_FALSE(smallAlone.empty());
        ASSERT_FALSE(largeAlone.empty());
        EXPECT_EQ(Block(small), smallAlone);
        EXPECT_EQ(Block(large), largeAlone);
        EXPECT_EQ(Block(small), smallAlone);
    }
    EXPECT_TRUE(converters::ThreeDSConverterIdle());
}

// Normals as the faces' smoothing groups say, in the mesh's own axes so that its frame's matrix
// (which turns and scales it) gives unit normals at right angles to the drawn faces, pointing out:
// a box of sides in groups of their own is flat, with a vertex for each side at every corner; one
// group makes every corner's normal the mean of its three sides.
TEST_F(ThreeDSFiles, NormalsFollowSmoothingGroupsAndTheLocalMatrix) {
    ThreeDSScene scene = Bare({PlacedBox("flat", false, {2, 1, 0.5f}), PlacedBox("round", true)});
    auto o = Load(Write("boxes.3ds", scene.Bytes()));
    ASSERT_NE(o, nullptr) << Error();
    for (const char* limb : {"flat", "round"}) {
        SCOPED_TRACE(limb);
        const std::vector<WorldTriangle> triangles = WorldTriangles(o.get(), limb);
        ASSERT_EQ(triangles.size(), 12u);
        math::Vec3 centre{};
        for (const WorldTriangle& t : triangles)
            centre = centre + (t.p[0] + t.p[1] + t.p[2]) * (1.0f / 36.0f);
        // The outward unit normal of each drawn face.
        std::vector<math::Vec3> faces;
        for (const WorldTriangle& t : triangles) {
            math::Vec3 face = math::Normalize(math::Cross(t.p[1] - t.p[0], t.p[2] - t.p[0]));
            if (math::Dot(face, (t.p[0] + t.p[1] + t.p[2]) * (1.0f / 3.0f) - centre) < 0) face = -face;
            faces.push_back(face);
        }
        for (size_t i = 0; i < triangles.size(); ++i)
            for (int j = 0; j < 3; ++j) {
                const WorldTriangle& t = triangles[i];
                EXPECT_NEAR(math::Length(t.n[j]), 1.0f, 1e-3f);
                math::Vec3 expected = faces[i];
                if (std::string(limb) == "round") {
                    // The mean of the three sides at the corner (each meets it at a right angle).
                    std::vector<math::Vec3> sides;
                    for (size_t k = 0; k < triangles.size(); ++k)
                        for (const math::Vec3& q : triangles[k].p)
                            if (math::Length(q - t.p[j]) < 1e-4f &&
                                std::none_of(sides.begin(), sides.end(),
                                             [&](math::Vec3 n) { return math::Dot(n, faces[k]) > 0.9999f; }))
                                sides.push_back(faces[k]);
                    ASSERT_EQ(sides.size(), 3u);
                    expected = math::Normalize(sides[0] + sides[1] + sides[2]);
                }
                EXPECT_GT(math::Dot(t.n[j], expected), 0.9999f) << i << " " << j;
            }
    }
    objects::FrameRecord* flat = objects::FindFrameByName("flat", o->rootFrame);
    objects::FrameRecord* round = objects::FindFrameByName("round", o->rootFrame);
    ASSERT_TRUE(flat && flat->mesh && round && round->mesh);
    EXPECT_EQ(flat->mesh->vertexCount, 24u);  // each corner once for each of its three sides
    EXPECT_EQ(round->mesh->vertexCount, 8u);
    // Texture coordinates go with the corners' copies.
    std::set<std::pair<float, float>> uv;
    for (uint32_t v = 0; v < flat->mesh->vertexCount; ++v)
        uv.insert({TexCoord(flat->mesh, v).x, TexCoord(flat->mesh, v).y});
    EXPECT_EQ(uv.size(), 4u);
}

// A local matrix without an inverse (all zero, or two axes the same) loses that mesh's placement:
// its vertices stay where the file puts them, and so do those of the object inside it and of the
// object beside it.
TEST_F(ThreeDSFiles, SingularMatricesLoseOnlyTheirTransform) {
    const std::vector<std::array<float, 12>> singular = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                                         {1, 0, 0, 1, 0, 0, 0, 0, 1, 7, 0, 0}};
    for (const std::array<float, 12>& local : singular) {
        ThreeDSObject lost = Triangle("lost", true);
        std::memcpy(lost.local, local.data(), sizeof lost.local);
        ThreeDSObject inside = Triangle("inside", true);
        inside.vertices = {{11, 2, 3}, {14, 5, 6}, {17, 8, 10}};
        inside.local[9] = 10;
        ThreeDSObject beside = Triangle("beside", true);
        beside.local[11] = -3;
        ThreeDSScene s = Bare({lost, inside, beside});
        ThreeDSNode a, b, c;
        a.name = "lost";
        b.name = "inside";
        b.parent = 0;
        c.name = "beside";
        s.nodes = {a, b, c};
        auto o = Load(Write("singular.3ds", s.Bytes()));
        ASSERT_NE(o, nullptr) << Error();
        objects::SetupObjectFrames(o.get());
        for (const ThreeDSObject* x : {&lost, &inside, &beside}) {
            objects::FrameRecord* f = objects::FindFrameByName(x->name.c_str(), o->rootFrame);
            ASSERT_TRUE(f && f->mesh) << x->name;
            for (uint32_t v = 0; v < 3; ++v) {
                const math::Vec3 p = math::TransformCoord(Position(f->mesh, v), f->combinedMatrix);
                const math::Vec3 file = x->vertices[v];
                EXPECT_NEAR(p.x, file.x, 1e-4f) << x->name << " " << v;
                EXPECT_NEAR(p.y, file.z, 1e-4f) << x->name << " " << v;
                EXPECT_NEAR(p.z, file.y, 1e-4f) << x->name << " " << v;
            }
        }
        EXPECT_EQ(objects::FindFrameByName("inside", o->rootFrame)->parent,
                  objects::FindFrameByName("lost", o->rootFrame));
    }
}

}  // namespace
}  // namespace korvo::test
