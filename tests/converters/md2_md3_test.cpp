// The MD2 and MD3 converters: decoding, texture coordinates and skin names, morph frames, the
// order of triangle corners, the model folder of the three MD3 parts with their shader names and
// the chain of tags; and files whose offsets, counts or indices are wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "converters_fixture.h"
#include "drawn_models_fixture.h"
#include "model_writers.h"

namespace korvo::test {
namespace {

using objects::FrameRecord;
using objects::MeshRecord;

// ---- Normals of indexed triangle lists ---------------------------------------------------------

TEST(TriangleListNormals, TheCornerAngleWeightedNormalsWithinFloatRounding) {
    // An irregular grid of 12 x 12 vertices (faces of every shape, thin ones too), against the same
    // sums taken in double with the library arc cosine.
    const int n = 12;
    std::vector<float> vertices;
    uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 214013u + 2531011u;
        return float((seed >> 16) & 0x7FFF) / 32767.0f;
    };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float v[8] = {
                float(x) + 0.45f * next(), float(y) + 0.45f * next(), 3 * next(), 0, 0, 0, 0, 0};
            vertices.insert(vertices.end(), v, v + 8);
        }
    std::vector<uint16_t> indices;
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const uint16_t a = uint16_t(y * n + x);
            for (uint16_t i :
                 {a, uint16_t(a + 1), uint16_t(a + n), uint16_t(a + 1), uint16_t(a + n + 1), uint16_t(a + n)})
                indices.push_back(i);
        }
    const uint32_t faces = uint32_t(indices.size() / 3), count = uint32_t(n * n);
    std::vector<math::Vec3> scratch;
    converters::TriangleListNormals(vertices.data(), 8, 0, 3, count, indices.data(), faces, &scratch);
    struct D {
        double x, y, z;
    };
    auto at = [&](uint32_t v) { return D{vertices[v * 8], vertices[v * 8 + 1], vertices[v * 8 + 2]}; };
    auto sub = [](D a, D b) { return D{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto unit = [](D a) {
        const double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
        return D{a.x / l, a.y / l, a.z / l};
    };
    std::vector<D> sums(count, D{0, 0, 0});
    for (uint32_t f = 0; f < faces; ++f) {
        const uint16_t* c = &indices[f * 3];
        const D e1 = sub(at(c[1]), at(c[0])), e2 = sub(at(c[2]), at(c[0]));
        const D normal =
            unit(D{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x});
        for (int k = 0; k < 3; ++k) {
            const D u = unit(sub(at(c[(k + 1) % 3]), at(c[k]))), w = unit(sub(at(c[(k + 2) % 3]), at(c[k])));
            const double angle = std::acos(std::clamp(u.x * w.x + u.y * w.y + u.z * w.z, -1.0, 1.0));
            sums[c[k]] = D{sums[c[k]].x + normal.x * angle, sums[c[k]].y + normal.y * angle,
                           sums[c[k]].z + normal.z * angle};
        }
    }
    for (uint32_t v = 0; v < count; ++v) {
        const D want = unit(sums[v]);
        const float* got = &vertices[v * 8 + 3];
        EXPECT_NEAR(got[0], want.x, 2e-6) << v;
        EXPECT_NEAR(got[1], want.y, 2e-6) << v;
        EXPECT_NEAR(got[2], want.z, 2e-6) << v;
    }
}

// ---- MD2 ----------------------------------------------------------------------------------------

struct BuiltMD2 {
    converters::MD2Converter c;
    bool ok;
    explicit BuiltMD2(const std::vector<uint8_t>& b) : ok(c.Build(b.data(), b.size())) {}
    MeshRecord* Mesh() { return c.object->rootFrame->mesh; }
};

TEST(MD2, DecodingAndFrames) {
    // A packed vertex (10, 20, 30) with scale 0.5 and translate (1, 2, 3) is (6, 18, 12); a
    // texture coordinate (64, 32) on a 256 x 128 skin is (0.25, 0.25).
    MD2Model m = MD2Grid(1, 1);
    m.frames[0].scale = {0.5f, 0.5f, 0.5f};
    m.frames[0].translate = {1, 2, 3};
    m.frames[0].vertices[0] = {10, 20, 30, 0};
    m.st[0] = {64, 32};
    BuiltMD2 b(m.Bytes());
    ASSERT_TRUE(b.ok);
    MeshRecord* mesh = b.Mesh();
    const math::Vec3 p = Position(mesh, 0);
    EXPECT_FLOAT_EQ(p.x, 6);
    EXPECT_FLOAT_EQ(p.y, 18);
    EXPECT_FLOAT_EQ(p.z, 12);
    EXPECT_FLOAT_EQ(TexCoord(mesh, 0).x, 0.25f);
    EXPECT_FLOAT_EQ(TexCoord(mesh, 0).y, 0.25f);
    // The skin named models/monsters/grunt/skin1.pcx is skin1.bmp.
    EXPECT_STREQ(mesh->textures[0].fileName, "skin1.bmp");
    // 10 triangles (here 8) and 5 frames: a root mesh of 3 x triangles vertices, one morph frame
    // a frame with as many; normals from the faces.
    MD2Model grid = MD2Grid(2, 5);
    BuiltMD2 g(grid.Bytes());
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.Mesh()->vertexCount, 24u);
    EXPECT_EQ(g.Mesh()->indexCount, 0u);
    EXPECT_EQ(g.Mesh()->drawPrimitiveCount, 8u);
    ASSERT_EQ(g.Mesh()->morphFrameCount, 5u);
    for (uint32_t f = 0; f < 5; ++f) {
        MeshRecord* morph = g.Mesh()->morphFrames[f].mesh;
        ASSERT_NE(morph, nullptr);
        EXPECT_EQ(morph->vertexCount, 24u);
        EXPECT_FLOAT_EQ(Position(morph, 0).y, float(f));  // frame f lifted by f
    }
    EXPECT_NEAR(math::Length(Normal(g.Mesh(), 5)), 1.0f, 1e-5);
    // The normals are those the library's normal generation gives each frame's mesh.
    for (uint32_t f = 0; f < 5; ++f) {
        MeshRecord* morph = g.Mesh()->morphFrames[f].mesh;
        std::vector<math::Vec3> made;
        for (uint32_t v = 0; v < morph->vertexCount; ++v) made.push_back(Normal(morph, v));
        objects::GenerateMeshNormals(morph);
        for (uint32_t v = 0; v < morph->vertexCount; ++v)
            EXPECT_LT(math::Length(made[v] - Normal(morph, v)), 1e-6f) << f << " " << v;
    }
    // Corners in the file's order: the first triangle is (a, c, b) of the grid.
    EXPECT_FLOAT_EQ(Position(g.Mesh(), 1).z, 1.0f);
}

TEST(MD2, SkinNames) {
    const std::pair<std::string, std::string> cases[] = {{"models/player/skin.pcx", "skin.bmp"},
                                                         {"skin1.pcx", "skin1.bmp"},
                                                         {"ab", "bmp"},
                                                         {"a/b", "bmp"},
                                                         {"", ""}};
    for (const auto& [in, out] : cases) {
        char field[64] = {};
        std::memcpy(field, in.data(), in.size());
        EXPECT_EQ(converters::MD2SkinName(field, 64), out) << in;
    }
    // A model without skins has one slot with no name.
    MD2Model m = MD2Grid(1, 1);
    m.skins.clear();
    BuiltMD2 b(m.Bytes());
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.Mesh()->textureCount, 1u);
    EXPECT_STREQ(b.Mesh()->textures[0].fileName, "");
}

TEST(MD2, WrongFilesFail) {
    const std::vector<uint8_t> good = MD2Grid(2, 2).Bytes();
    auto with = [&](size_t at, int32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    std::vector<uint8_t> triangleIndex = good;
    const int32_t trianglesAt = [&] {
        int32_t v;
        std::memcpy(&v, good.data() + 52, 4);
        return v;
    }();
    const uint16_t far = 9, farUv = 200;
    std::vector<uint8_t> uvIndex = good;
    std::memcpy(triangleIndex.data() + trianglesAt + 2, &far, 2);
    std::memcpy(uvIndex.data() + trianglesAt + 8, &farUv, 2);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"version 7", with(4, 7)},
        {"ident", with(0, 0x32504449 + 1)},
        {"frames past the file", with(40, 100)},
        {"frames offset past the file", with(56, int32_t(good.size()))},
        {"triangles past the file", with(32, 1000)},
        {"negative texture coordinate offset", with(48, -4)},
        {"skins past the file", with(20, 100)},
        {"a vertex index past the vertices", triangleIndex},
        {"a texture index past the coordinates", uvIndex},
        {"a skin of no size with texture coordinates", with(8, 0)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
    };
    for (const auto& [what, bytes] : cases) {
        converters::MD2Converter c;
        EXPECT_FALSE(c.Build(bytes.data(), bytes.size())) << what;
    }
}

// A model without triangles, or without frames, is the object the format lays out: without
// triangles the root mesh and each frame's have no vertex; without frames the root mesh is that of
// frame 0, whose corners no frame places (they lie at the origin, each with its texture
// coordinates), and there is no morph frame. Each loads through the library and draws nothing.
class MD2Files : public DrawnModelTest {};

TEST_F(MD2Files, NoTrianglesOrNoFrames) {
    struct Case {
        const char* what;
        bool triangles, frames;
    };
    const Case cases[] = {
        {"no triangles", false, true}, {"no frames", true, false}, {"neither", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MD2Model m = MD2Grid(2, 3);
        if (!c.triangles) m.triangles.clear();
        if (!c.frames) m.frames.clear();
        std::vector<uint8_t> bytes = m.Bytes();
        const int32_t vertices = 9;  // the grid's, which the header counts with or without frames
        std::memcpy(bytes.data() + 24, &vertices, 4);
        ASSERT_TRUE(os::WriteWholeFile(scratch.File("m.md2"), bytes.data(), bytes.size()));
        objects::LoadObject("\\m.md2", 1);
        objects::ObjectRecord* o = objects::ObjectTable[1];
        ASSERT_NE(o, nullptr) << LastRuntimeError();
        const MeshRecord* mesh = o->rootFrame->mesh;
        ASSERT_NE(mesh, nullptr);
        const uint32_t corners = c.triangles ? 24 : 0;
        EXPECT_EQ(mesh->vertexCount, corners);
        EXPECT_EQ(mesh->drawPrimitiveCount, corners / 3);
        EXPECT_STREQ(mesh->textures[0].fileName, "skin1.bmp");
        ASSERT_EQ(mesh->morphFrameCount, c.frames ? 3u : 0u);
        for (uint32_t f = 0; f < mesh->morphFrameCount; ++f) {
            ASSERT_NE(mesh->morphFrames[f].mesh, nullptr);
            EXPECT_EQ(mesh->morphFrames[f].mesh->vertexCount, 0u);
        }
        for (uint32_t v = 0; v < mesh->vertexCount; ++v) {
            EXPECT_EQ(math::Length(Position(mesh, v)), 0.0f) << v;
            const auto& t = m.triangles[v / 3];
            EXPECT_FLOAT_EQ(TexCoord(mesh, v).x, float(m.st[t[3 + v % 3]].first) / 256.0f) << v;
            EXPECT_FLOAT_EQ(TexCoord(mesh, v).y, float(m.st[t[3 + v % 3]].second) / 128.0f) << v;
        }
        objects::LoopObject(1);
        camera::PositionCamera(0, 0, 0, -10);
        camera::PointCamera(0, 0, 0, 0);
        size_t drawn = 0;
        for (uint32_t px : Frame()) drawn += (px & 0xFFFFFF) != (objects::test::Background & 0xFFFFFF);
        EXPECT_EQ(drawn, 0u);
        EXPECT_EQ(LastRuntimeError(), 0);
        objects::DeleteObject(1);
    }
}

// ---- MD3 ----------------------------------------------------------------------------------------

class MD3Files : public ConvertersTest {
  protected:
    void WriteCharacter(const std::string& folderName, const MD3Character& c, bool lower = true,
                        bool upper = true) {
        os::MakeFolders(folder.File(folderName));
        if (lower) Write(folderName + "/lower.md3", c.lower.Bytes());
        if (upper) Write(folderName + "/upper.md3", c.upper.Bytes());
        Write(folderName + "/head.md3", c.head.Bytes());
    }
};

TEST_F(MD3Files, PartsTagsAndShaders) {
    WriteCharacter("hero", MD3TestCharacter());
    const std::string path = folder.File("hero.md3");  // need not exist
    auto o = Load(path);
    ASSERT_NE(o, nullptr) << Error();
    objects::SetupObjectFrames(o.get());
    // One frame a surface, lower part first, each inside the one before, then an empty frame.
    const char* names[] = {"l_legs", "l_belt", "u_torso", "h_head", ""};
    ASSERT_EQ(o->limbCount, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(o->limbs[i]->name, names[i]);
        if (i) {
            EXPECT_EQ(o->limbs[i], o->limbs[i - 1]->firstChild);
        }
    }
    EXPECT_EQ(o->limbs[4]->mesh, nullptr);
    // The lower part's surfaces sit where they are; the upper part on the lower part's tag
    // (height 2: the file's z is the object's y); the head on the upper's tag (height 3, a quarter
    // turn about the file's z, which is the object's y).
    EXPECT_TRUE(math::IsIdentity(o->limbs[0]->fileMatrix));
    EXPECT_TRUE(math::IsIdentity(o->limbs[1]->fileMatrix));
    EXPECT_FLOAT_EQ(o->limbs[2]->fileMatrix.m[3][1], 2.0f);
    const math::Matrix& head = o->limbs[3]->fileMatrix;
    EXPECT_FLOAT_EQ(head.m[3][1], 3.0f);
    const math::Vec3 turned = math::TransformNormal(math::Vec3{1, 0, 0}, head);
    EXPECT_NEAR(turned.x, 0, 1e-6);
    EXPECT_NEAR(turned.z, 1, 1e-6);  // the file's x turns to its y, which is the object's z
    // The tag of every animation frame on the morph frames: lower's tag rises with the frame.
    MeshRecord* torso = o->limbs[2]->mesh;
    ASSERT_EQ(torso->morphFrameCount, 2u);
    EXPECT_FLOAT_EQ(torso->morphFrames[1].fileMatrix.m[3][1], 3.0f);
    // Textures: the model folder and the shader's file name; a shader without a folder takes the
    // name met last.
    const std::string base = folder.File("hero") + "/";
    EXPECT_EQ(o->limbs[0]->mesh->textures[0].fileName, base + "legs.tga");
    EXPECT_EQ(o->limbs[1]->mesh->textures[0].fileName, base + "legs.tga");
    EXPECT_EQ(o->limbs[3]->mesh->textures[0].fileName, base + "head.tga");
    // A vertex (64, 128, -64) of the file is (1, -1, 2); a triangle keeps the file's corner order
    // (the exchange of y and z turns its sense into the device's); the colour is white; the mesh
    // is drawn relative to the camera.
    MeshRecord* legs = o->limbs[0]->mesh;
    EXPECT_EQ(legs->fvf, 0x152u);
    EXPECT_EQ(legs->cameraRelative, 1);
    const uint16_t first[3] = {0, 1, 3};  // the grid's (0, 1, 3)
    EXPECT_EQ(std::memcmp(legs->indices, first, 6), 0);
    objects::VertexComponentOffsets offsets;
    objects::GetVertexComponentOffsets(legs, &offsets);
    uint32_t colour;
    std::memcpy(&colour, legs->vertices + size_t(offsets[objects::VeDiffuse]) * 4, 4);
    EXPECT_EQ(colour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(Position(legs, 4).x, 1.0f);  // file (64, 64, 32)
    EXPECT_FLOAT_EQ(Position(legs, 4).y, 0.5f);  // z
    EXPECT_FLOAT_EQ(Position(legs, 4).z, 1.0f);  // y
    EXPECT_NEAR(math::Length(Normal(legs, 4)), 1.0f, 1e-5);
    // The normals are those the library's normal generation gives the mesh, to the last bit.
    std::vector<math::Vec3> made;
    for (uint32_t v = 0; v < legs->vertexCount; ++v) made.push_back(Normal(legs, v));
    objects::GenerateMeshNormals(legs);
    for (uint32_t v = 0; v < legs->vertexCount; ++v) {
        EXPECT_EQ(made[v].x, Normal(legs, v).x) << v;
        EXPECT_EQ(made[v].y, Normal(legs, v).y) << v;
        EXPECT_EQ(made[v].z, Normal(legs, v).z) << v;
    }
}

TEST_F(MD3Files, PartsThatAreMissingOrWrong) {
    // Only the head: the object holds only the head's surfaces.
    MD3Character c = MD3TestCharacter();
    WriteCharacter("onlyhead", c, false, false);
    auto o = Load(folder.File("onlyhead.md3"));
    ASSERT_NE(o, nullptr);
    objects::SetupObjectFrames(o.get());
    ASSERT_EQ(o->limbCount, 2);
    EXPECT_STREQ(o->limbs[0]->name, "h_head");
    // Two models in a row: the second has only its own surfaces.
    MD3Character other = MD3TestCharacter();
    other.lower.surfaces.resize(1);
    other.lower.surfaces[0].name = "l_other";
    WriteCharacter("other", other);
    auto first = Load(folder.File("onlyhead.md3"));
    auto second = Load(folder.File("other.md3"));
    ASSERT_NE(second, nullptr);
    objects::SetupObjectFrames(second.get());
    EXPECT_EQ(second->limbCount, 4);
    EXPECT_STREQ(second->limbs[0]->name, "l_other");
    // Tags are taken only for the frames the part has: a lower part of one frame places the
    // upper part's second morph frame nowhere (identity).
    MD3Character shortTags = MD3TestCharacter();
    shortTags.lower.frames = 1;
    shortTags.lower.tags.resize(1);
    WriteCharacter("short", shortTags);
    auto s = Load(folder.File("short.md3"));
    ASSERT_NE(s, nullptr);
    objects::SetupObjectFrames(s.get());
    MeshRecord* torso = s->limbs[2]->mesh;
    ASSERT_EQ(torso->morphFrameCount, 2u);
    EXPECT_FLOAT_EQ(torso->morphFrames[0].fileMatrix.m[3][1], 2.0f);
    EXPECT_TRUE(math::IsIdentity(torso->morphFrames[1].fileMatrix));
    // Nothing there, neither a part in the folder the name stands for nor the file: the model
    // is missing (105), as any other missing model is; parts of another ident: no surface, no
    // model (7018).
    EXPECT_EQ(Load(folder.File("nothing.md3")), nullptr);
    EXPECT_EQ(Error(), 105);
    os::MakeFolders(folder.File("empty"));
    Write("empty/lower.txt", std::vector<uint8_t>{1});
    EXPECT_EQ(Load(folder.File("empty.md3")), nullptr);
    EXPECT_EQ(Error(), 105);
    os::MakeFolders(folder.File("wrong"));
    std::vector<uint8_t> wrong = c.head.Bytes();
    wrong[4] = 14;  // version 14
    Write("wrong/head.md3", wrong);
    EXPECT_EQ(Load(folder.File("wrong.md3")), nullptr);
    EXPECT_EQ(Error(), 7018);
    EXPECT_TRUE(converters::MD3ConverterIdle());
}

// Real characters list tag_weapon before tag_head on the upper part, carry surfaces without a
// triangle and tags whose axes are not unit vectors; map models are single files.
TEST_F(MD3Files, TagsByNameEmptySurfacesAndSingleFiles) {
    MD3Character c = MD3TestCharacter();
    // The upper part's first tag is the weapon's, far out; the head must sit on tag_head, whose
    // axes carry a scale of 4.
    for (auto& frame : c.upper.tags) {
        MD3Tag weapon;
        weapon.name = "tag_weapon";
        weapon.origin = {20, 0, 1};
        for (auto& row : frame[0].axes)
            for (float& a : row) a *= 4;
        frame.insert(frame.begin(), weapon);
    }
    // The lower part has no tag_torso: its first tag places the upper part.
    for (auto& frame : c.lower.tags) frame[0].name = "tag_hips";
    // A surface without vertices or triangles between the lower part's two.
    MD3Surface empty;
    empty.name = "l_empty";
    empty.frames.resize(2);
    c.lower.surfaces.insert(c.lower.surfaces.begin() + 1, empty);
    WriteCharacter("real", c);
    auto o = Load(folder.File("real.md3"));
    ASSERT_NE(o, nullptr) << Error();
    objects::SetupObjectFrames(o.get());
    const char* names[] = {"l_legs", "l_belt", "u_torso", "h_head", ""};
    ASSERT_EQ(o->limbCount, 5);
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(o->limbs[i]->name, names[i]);
    EXPECT_FLOAT_EQ(o->limbs[2]->fileMatrix.m[3][1], 2.0f);  // tag_hips, the first
    const math::Matrix& head = o->limbs[3]->fileMatrix;
    EXPECT_FLOAT_EQ(head.m[3][0], 0.0f);  // tag_head, not the weapon's tag at x 20
    EXPECT_FLOAT_EQ(head.m[3][1], 3.0f);
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(math::Length(math::Vec3{head.m[r][0], head.m[r][1], head.m[r][2]}), 1.0f, 1e-5) << r;

    // One file that is no character's folder: a model of one part, its textures beside it.
    os::MakeFolders(folder.File("props"));
    Write("props/watercan.md3", c.lower.Bytes());
    auto can = Load(folder.File("props/watercan.md3"));
    ASSERT_NE(can, nullptr) << Error();
    objects::SetupObjectFrames(can.get());
    ASSERT_EQ(can->limbCount, 3);
    EXPECT_STREQ(can->limbs[0]->name, "l_legs");
    EXPECT_STREQ(can->limbs[1]->name, "l_belt");
    EXPECT_TRUE(math::IsIdentity(can->limbs[1]->fileMatrix));
    EXPECT_EQ(can->limbs[0]->mesh->textures[0].fileName, folder.File("props") + "/legs.tga");
    // A part with no surface of triangles at all gives no model.
    MD3PartFile bare = c.lower;
    bare.surfaces = {empty};
    Write("props/bare.md3", bare.Bytes());
    EXPECT_EQ(Load(folder.File("props/bare.md3")), nullptr);
    EXPECT_EQ(Error(), 7018);
}

// Other tools lay a part out otherwise than the game's own: frame records of 104 bytes, the tags
// after the surfaces. Read where the header's offsets put each block, the character converts to
// the very block the usual layout gives.
TEST_F(MD3Files, PartsLaidOutAsTheirOffsetsSay) {
    WriteCharacter("laid", MD3TestCharacter());
    const std::vector<uint8_t> usual = Block(folder.File("laid.md3"));
    ASSERT_FALSE(usual.empty()) << Error();
    struct Layout {
        const char* what;
        int32_t frameSize;
        bool tagsLast;
    };
    const Layout layouts[] = {
        {"frames of 104 bytes", 104, false}, {"tags after the surfaces", 56, true}, {"both", 104, true}};
    for (const Layout& l : layouts) {
        MD3Character c = MD3TestCharacter();
        for (MD3PartFile* p : {&c.lower, &c.upper, &c.head}) {
            p->frameSize = l.frameSize;
            p->tagsLast = l.tagsLast;
        }
        ASSERT_NE(c.lower.Bytes(), MD3TestCharacter().lower.Bytes()) << l.what;
        WriteCharacter("laid", c);
        EXPECT_EQ(Block(folder.File("laid.md3")), usual) << l.what;
    }
}

// Quake 3 style models name their shaders without an extension, or with one their picture does not
// have: a name not found beside the model is looked for with ".tga", then ".jpg", then ".png", in
// place of its extension; a name found as it stands, or found in no form, stays as it is. The model is named
// as a program names it, below the drive root, where names are found whatever their case.
TEST_F(MD3Files, ShaderNamesFindTheirPictures) {
    os::SetDriveRoot(folder.path());
    struct Restore {
        ~Restore() { os::SetDriveRoot(""); }
    } restore;
    struct Case {
        const char* shader;
        std::vector<const char*> files;  // beside the model
        const char* texture;
    };
    const Case cases[] = {
        {"statue", {"statue.tga"}, "statue.tga"},
        {"statue", {"statue.jpg"}, "statue.jpg"},
        {"statue", {"statue.jpg", "statue.tga"}, "statue.tga"},
        {"statue.jpg", {"statue.tga"}, "statue.tga"},
        {"statue.tga", {"statue.jpg"}, "statue.jpg"},
        {"statue.png", {"statue.png", "statue.tga"}, "statue.png"},
        {"Statue", {"statue.TGA"}, "Statue.tga"},
        {"statue", {"statue.png"}, "statue.png"},
        {"statue.tga", {"statue.png", "statue.jpg"}, "statue.jpg"},
        {"statue.jpg", {"statue.PNG"}, "statue.png"},
        {"statue", {"statue.bmp"}, "statue"},
        {"statue.v2", {"statue.v2.tga", "statue.jpg"}, "statue.jpg"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shader);
        const std::string props = "props" + std::to_string(n++);
        os::MakeFolders(folder.File(props));
        MD3PartFile part = MD3TestCharacter().lower;
        part.surfaces[0].shaders = {std::string("models/mapobjects/") + c.shader};
        Write(props + "/statue.md3", part.Bytes());
        for (const char* f : c.files) Write(props + "/" + f, std::string("picture"));
        auto o = Load("\\" + props + "\\statue.md3");
        ASSERT_NE(o, nullptr) << Error();
        const std::string want = "\\" + props + "\\" + c.texture;
        EXPECT_EQ(o->rootFrame->mesh->textures[0].fileName, want);
        // The surface without a shader of its own takes the name met before, found the same way.
        EXPECT_EQ(o->rootFrame->firstChild->mesh->textures[0].fileName, want);
    }
}

TEST(MD3, WrongPartsFail) {
    const std::vector<uint8_t> good = MD3TestCharacter().lower.Bytes();
    // The first surface starts after the header, the frames and the tags.
    const size_t surface = 108 + 56 * 2 + 112 * 2;
    auto with = [&](size_t at, int32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    auto build = [](const std::vector<uint8_t>& bytes) {
        static std::vector<uint8_t> part;
        part = bytes;
        converters::MD3Converter c;
        return c.Build("m.md3", [](const std::string& p, std::vector<uint8_t>* out) {
            if (p != "m/lower.md3") return false;
            *out = part;
            return true;
        });
    };
    ASSERT_TRUE(build(good));
    const int32_t index = [&] {
        int32_t v;
        std::memcpy(&v, good.data() + surface + 88, 4);
        return v;
    }();
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"tags past the file", with(80, 100000)},
        {"a frames offset past the file", with(92, int32_t(good.size()) - 100)},
        {"a negative frames offset", with(92, -56)},
        {"a tags offset past the file", with(96, int32_t(good.size()) - 100)},
        {"a negative tags offset", with(96, -112)},
        {"a surfaces offset past the file", with(100, int32_t(good.size()) + 1)},
        {"a negative surfaces offset", with(100, -4)},
        {"a surface end that does not move on", with(surface + 104, 0)},
        {"a surface end past the part", with(surface + 104, int32_t(good.size()))},
        {"triangles past the surface", with(surface + 84, 1000)},
        {"vertices past the surface", with(surface + 100, 100000)},
        {"negative shader offset", with(surface + 92, -8)},
        {"a triangle index past the vertices", with(surface + size_t(index), 9)},
        {"a negative triangle index", with(surface + size_t(index) + 4, -1)},
        {"no frame in a surface", with(surface + 72, 0)},
        {"more surfaces than the part holds", with(84, 3)},
    };
    for (const auto& [what, bytes] : cases) EXPECT_FALSE(build(bytes)) << what;
    // A shader name ends at its first zero byte, whatever its index holds.
    std::vector<uint8_t> indexed = good;
    const int32_t shaders = [&] {
        int32_t v;
        std::memcpy(&v, good.data() + surface + 92, 4);
        return v;
    }();
    const int32_t big = 0x41414141;
    std::memcpy(indexed.data() + surface + size_t(shaders) + 64, &big, 4);
    static std::vector<uint8_t> held;
    held = indexed;
    converters::MD3Converter c;
    ASSERT_TRUE(c.Build("m.md3", [](const std::string& p, std::vector<uint8_t>* out) {
        if (p != "m/lower.md3") return false;
        *out = held;
        return true;
    }));
    EXPECT_STREQ(c.object->rootFrame->mesh->textures[0].fileName, "m/legs.tga");
}

TEST(MD3, ModelBase) {
    const std::pair<std::string, std::string> cases[] = {
        {"models/hero.md3", "models/hero"}, {"hero", ""}, {".md3", ""}, {"a.b/hero.md3", "a.b/hero"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(converters::MD3ModelBase(in), out) << in;
}

}  // namespace
}  // namespace korvo::test
