// The X converter: the skinned, animated box in text and binary (32- and 64-bit floats); frame
// order and placement of meshes, fans, material ranges, vertex colours, keys and their options,
// normals that do not match, the 70 000-vertex expansion, files whose indices, counts or
// references are wrong (7018, nothing written out of bounds), and skinned models bounded where
// their skinning draws them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "converters_fixture.h"
#include "drawn_models_fixture.h"
#include "x_writer.h"

namespace korvo::test {
namespace {

using converters::XConverter;
using math::Vec3;
using objects::AnimationTrack;
using objects::FrameRecord;
using objects::MeshRecord;

const std::string Head = "xof 0303txt 0032\n";

// Builds an object from X text below the device check; null when the build fails.
struct Built {
    XConverter c;
    bool ok = false;
    explicit Built(const std::string& text) {
        ok = c.Build(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        if (ok) objects::SetupObjectFrames(c.object);
    }
    explicit Built(const std::vector<uint8_t>& bytes) {
        ok = c.Build(bytes.data(), bytes.size());
        if (ok) objects::SetupObjectFrames(c.object);
    }
    objects::ObjectRecord* operator->() { return c.object; }
    FrameRecord* Limb(const char* name) { return objects::FindFrameByName(name, c.object->rootFrame); }
};

const char* Tri = "3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;";

TEST(XConverter, SkinnedBoxInEveryEncoding) {
    const XFile file = SkinnedBox::File();
    const std::vector<std::vector<uint8_t>> encodings = {[&] {
                                                             const std::string t = file.Text();
                                                             return std::vector<uint8_t>(t.begin(), t.end());
                                                         }(),
                                                         file.Binary(32), file.Binary(64)};
    for (const auto& bytes : encodings) {
        Built b(bytes);
        ASSERT_TRUE(b.ok);
        // Frames: the root, Root, and Root's children Body and Arm in reverse file order.
        ASSERT_EQ(b->limbCount, 4);
        EXPECT_STREQ(b->limbs[1]->name, "Root");
        EXPECT_STREQ(b->limbs[2]->name, "Arm");
        EXPECT_STREQ(b->limbs[3]->name, "Body");
        MeshRecord* m = b.Limb("Body")->mesh;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->vertexCount, SkinnedBox::Vertices);
        EXPECT_EQ(m->fvf, 0x112u);
        EXPECT_EQ(m->drawPrimitiveCount, SkinnedBox::Triangles);
        // The quad (0, 3, 2, 1) is the fan (0, 3, 2), (0, 2, 1).
        ASSERT_EQ(m->indexCount, 36u);
        const uint16_t first[6] = {0, 3, 2, 0, 2, 1};
        EXPECT_EQ(std::memcmp(m->indices, first, 12), 0);
        // Two materials with their textures: two ranges, in material order.
        ASSERT_EQ(m->multiMaterialOn, 1);
        ASSERT_EQ(m->multiMaterialCount, 2u);
        EXPECT_STREQ(m->multiMaterials[0].name, "stone.png");
        EXPECT_EQ(m->multiMaterials[0].primitiveCount, 8u);  // four quads
        EXPECT_EQ(m->multiMaterials[1].startIndex, 24u);
        EXPECT_EQ(m->multiMaterials[1].primitiveCount, 4u);  // a quad and two triangles
        EXPECT_NEAR(m->multiMaterials[1].material.diffuse.g, 0.4f, 1e-6);
        EXPECT_NEAR(m->multiMaterials[1].material.specular.a, 1.0f, 1e-6);
        // The last corner of a vertex gives it its normal: vertex 0 is last in the bottom faces.
        EXPECT_FLOAT_EQ(Normal(m, 0).y, -1.0f);
        EXPECT_FLOAT_EQ(TexCoord(m, 3).x, 1.0f);
        EXPECT_FLOAT_EQ(TexCoord(m, 3).y, 1.0f);
        // Bones from the skin weights.
        ASSERT_EQ(m->boneCount, 2u);
        EXPECT_STREQ(m->bones[1].name, "Arm");
        EXPECT_EQ(m->bones[1].influenceCount, 4u);
        EXPECT_EQ(m->bones[1].vertexIndices[2], 6u);
        EXPECT_FLOAT_EQ(m->bones[1].weights[3], 0.5f);
        EXPECT_FLOAT_EQ(m->bones[0].offsetMatrix.m[3][2], -5.0f);
        // Placement: Root up 1, Body along z 5.
        EXPECT_FLOAT_EQ(b.Limb("Body")->combinedMatrix.m[3][1], 1.0f);
        EXPECT_FLOAT_EQ(b.Limb("Body")->combinedMatrix.m[3][2], 5.0f);
        // The animation set: the tracks in reverse order, each bound to its frame by name.
        ASSERT_NE(b->animationSets, nullptr);
        EXPECT_STREQ(b->animationSets->name, "Walk");
        EXPECT_EQ(b->animationSets->length, 40u);
        AnimationTrack* arm = b->animationSets->firstTrack;
        ASSERT_NE(arm, nullptr);
        AnimationTrack* body = arm->nextTrack;
        ASSERT_NE(body, nullptr);
        EXPECT_STREQ(arm->frameName, "Arm");
        EXPECT_STREQ(body->frameName, "Body");
        EXPECT_EQ(body->rotationKeyCount, 2u);
        EXPECT_EQ(body->scaleKeyCount, 2u);
        EXPECT_EQ(body->positionKeyCount, 3u);
        EXPECT_EQ(body->positionInterpolation, 1);  // no options: the constructor's
        // (w, x, y, z) = (0.707, 0.707, 0, 0) is stored (-0.707, 0, 0, 0.707).
        EXPECT_NEAR(body->rotationKeys[1].x, -0.7071068f, 1e-5);
        EXPECT_NEAR(body->rotationKeys[1].w, 0.7071068f, 1e-5);
        EXPECT_EQ(body->positionKeys[1].time, 10u);
        EXPECT_FLOAT_EQ(body->positionKeys[1].value.y, 1.0f);
        ASSERT_EQ(arm->matrixKeyCount, 2u);
        EXPECT_FLOAT_EQ(arm->matrixKeys[0].delta.m[3][0], 0.1f);  // 4 over 40 frames
        EXPECT_EQ(arm->positionInterpolation, 0);                 // options with quality 0
    }
}

TEST(XConverter, FramesMeshesAndFaces) {
    // Frames A, B, C under one parent become the child list C, B, A.
    {
        Built b(Head + "Frame P { Frame A { Mesh { " + Tri + " } } Frame B { } Frame C { } }");
        ASSERT_TRUE(b.ok);
        FrameRecord* p = b.Limb("P");
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->firstChild, nullptr);
        EXPECT_STREQ(p->firstChild->name, "C");
        EXPECT_STREQ(p->firstChild->nextSibling->name, "B");
        EXPECT_STREQ(p->firstChild->nextSibling->nextSibling->name, "A");
    }
    // A lone top-level mesh goes into the root frame; a second one into a child named after it;
    // an object without a name is "$NoName$".
    {
        Built b(Head + "Mesh First { " + Tri + " } Mesh Second { " + Tri + " } Mesh { " + Tri + " }");
        ASSERT_TRUE(b.ok);
        EXPECT_NE(b->rootFrame->mesh, nullptr);
        EXPECT_NE(b.Limb("Second"), nullptr);
        EXPECT_NE(b.Limb("$NoName$"), nullptr);
        EXPECT_EQ(b->meshCount, 3);
    }
    // A face of two corners gives no triangle and shifts nothing after it; a quad with material 1
    // gives both its triangles material 1.
    {
        Built b(Head +
                "Mesh { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 3; 2;0,1;, 4;0,1,2,3;, 3;2,3,0;;"
                " MeshMaterialList { 2; 3; 0,1,0;; Material { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; } "
                "Material { 0;1;0;1;; 0; 0;0;0;; 0;0;0;; } } }");
        ASSERT_TRUE(b.ok);
        MeshRecord* m = b->rootFrame->mesh;
        EXPECT_EQ(m->drawPrimitiveCount, 3u);
        const uint32_t materials[3] = {1, 1, 0};
        EXPECT_EQ(std::memcmp(m->faceMaterials, materials, 12), 0);
        // Two materials without textures: two ranges that differ by colour only.
        ASSERT_EQ(m->multiMaterialCount, 2u);
        EXPECT_EQ(m->multiMaterials[0].primitiveCount, 1u);
        EXPECT_EQ(m->multiMaterials[1].primitiveCount, 2u);
        EXPECT_FLOAT_EQ(m->multiMaterials[1].material.diffuse.g, 1.0f);
        const uint16_t gathered[9] = {2, 3, 0, 0, 1, 2, 0, 2, 3};
        EXPECT_EQ(std::memcmp(m->indices, gathered, 18), 0);
    }
    // No mesh at all fails.
    EXPECT_FALSE(Built(Head + "Frame F { }").ok);
}

TEST(XConverter, MaterialRangesTable) {
    auto withMaterials = [](const std::string& materials, int count) {
        return Head + "Mesh { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 2; 3;0,1,2;, 3;0,2,3;; MeshMaterialList { " +
               std::to_string(count) + "; 2; 0,1;; " + materials + " } }";
    };
    auto material = [](const char* texture) {
        std::string m = "Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; ";
        if (texture) m += std::string("TextureFilename { \"") + texture + "\"; } ";
        return m + "}";
    };
    struct Case {
        std::string materials;
        int count;
        uint32_t slots, ranges;
        const char* slot0;
    };
    const Case cases[] = {
        {material("a.png"), 1, 1, 0, "a.png"},
        {material("a.png") + material("b.png"), 2, 2, 2, "a.png"},
        {material("a.png") + material("a.png"), 2, 1, 0, "a.png"},
        {material(nullptr) + material(nullptr), 2, 2, 2, ""},
    };
    for (const Case& c : cases) {
        Built b(withMaterials(c.materials, c.count));
        ASSERT_TRUE(b.ok) << c.materials;
        MeshRecord* m = b->rootFrame->mesh;
        EXPECT_EQ(m->textureCount, c.slots) << c.materials;
        EXPECT_EQ(m->multiMaterialCount, c.ranges) << c.materials;
        EXPECT_STREQ(m->textures[0].fileName, c.slot0);
        EXPECT_EQ(m->sourceMaterials == nullptr, c.ranges == 0) << c.materials;
    }
}

// What real files write: the TextureFileName spelling, names of templates in any case, skin
// records without their templates declared, materials kept at the top level and named in the
// list (by names that frames of the file also carry), a texture that is not the material's
// first child, and a mesh without any material.
TEST(XConverter, RealFileSpellingsReferencesAndMaterials) {
    // One mesh of three triangles, three materials with three textures (the layout of a
    // character with its axe): the materials at the top level after the frames, named like two
    // of them.
    const std::string three =
        Head +
        "Frame axe { Frame dwarf { frame Body { MESH { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;\n"
        " 3; 3;0,1,2;, 3;0,2,3;, 3;0,1,3;;\n"
        " MeshMaterialList { 3; 3; 0, 1, 2;; { axe } Note { } { dwarf } { dwarf2 } }\n"
        " XSkinMeshHeader { 1; 1; 1; }\n"
        " SkinWeights { \"axe\"; 2; 0, 1; 1.0, 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } } } } }\n"
        "Material axe { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFileName { \"axe.jpg\"; } }\n"
        "material dwarf { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; Other { } textureFILENAME { \"dwarf.jpg\"; } }\n"
        "Material dwarf2 { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"dwarf2.jpg\"; } }\n";
    Built b(three);
    ASSERT_TRUE(b.ok);
    MeshRecord* m = b.Limb("Body")->mesh;
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->textureCount, 3u);
    EXPECT_STREQ(m->textures[0].fileName, "axe.jpg");
    EXPECT_STREQ(m->textures[1].fileName, "dwarf.jpg");
    EXPECT_STREQ(m->textures[2].fileName, "dwarf2.jpg");
    ASSERT_EQ(m->multiMaterialCount, 3u);
    EXPECT_STREQ(m->multiMaterials[2].name, "dwarf2.jpg");
    EXPECT_EQ(m->multiMaterials[2].primitiveCount, 1u);
    // The skin records need no template in the file.
    ASSERT_EQ(m->boneCount, 1u);
    EXPECT_STREQ(m->bones[0].name, "axe");
    EXPECT_EQ(m->bones[0].influenceCount, 2u);

    // Without any material the mesh draws in its vertices' colour, not in an all-black material.
    Built bare(Head + "Mesh { " + Tri + " }");
    ASSERT_TRUE(bare.ok);
    EXPECT_EQ(bare->rootFrame->mesh->materialOn, 0);
    Built one(Head + "Mesh { " + Tri +
              " MeshMaterialList { 1; 1; 0;; Material { 0.5;0.5;0.5;1;; 0; 0;0;0;; 0;0;0;; } } }");
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one->rootFrame->mesh->materialOn, 1);
    EXPECT_FLOAT_EQ(one->rootFrame->mesh->material.diffuse.r, 0.5f);
}

TEST(XConverter, ColoursSetsAndNormals) {
    // Vertex colours: a diffuse component, A8R8G8B8 (1.0 is 255, 0.5 is 128), no material; a
    // record past the vertices is passed over.
    {
        Built b(Head + "Mesh { " + Tri +
                " MeshVertexColors { 3; 0;1.0;0.5;0.0;1.0;;, 2;0.2;0.4;0.6;0.0;;, 9;1;1;1;1;; } }");
        ASSERT_TRUE(b.ok);
        MeshRecord* m = b->rootFrame->mesh;
        EXPECT_EQ(m->fvf, 0x152u);
        EXPECT_EQ(m->vertexSize, 36u);
        EXPECT_EQ(m->materialOn, 0);
        objects::VertexComponentOffsets o;
        objects::GetVertexComponentOffsets(m, &o);
        auto colour = [&](uint32_t v) {
            uint32_t c;
            std::memcpy(&c, m->vertices + v * m->vertexSize + size_t(o[objects::VeDiffuse]) * 4, 4);
            return c;
        };
        EXPECT_EQ(colour(0), 0xFFFF8000u);
        EXPECT_EQ(colour(1), 0xFFFFFFFFu);
        EXPECT_EQ(colour(2), 0x00336699u);
    }
    // Extra texture sets from FVFData: format 258 one more set, 770 two more.
    {
        const uint32_t one = 0x3F800000u, half = 0x3F000000u;
        std::string values;
        for (int v = 0; v < 3; ++v)
            values += std::to_string(one) + "," + std::to_string(half) + (v < 2 ? "," : "");
        Built b(Head + SkinTemplatesText() + "Mesh { " + Tri + " FVFData { 258; 6; " + values + ";; } }");
        ASSERT_TRUE(b.ok);
        MeshRecord* m = b->rootFrame->mesh;
        EXPECT_EQ(m->fvf, 0x212u);
        EXPECT_FLOAT_EQ(TexCoord(m, 2, 1).x, 1.0f);
        EXPECT_FLOAT_EQ(TexCoord(m, 2, 1).y, 0.5f);
        Built c(Head + SkinTemplatesText() + "Mesh { " + Tri + " FVFData { 770; 4; " + std::to_string(one) +
                "," + std::to_string(half) + "," + std::to_string(half) + "," + std::to_string(one) +
                ";; } }");
        ASSERT_TRUE(c.ok);
        EXPECT_EQ(c->rootFrame->mesh->fvf, 0x312u);
        EXPECT_FLOAT_EQ(TexCoord(c->rootFrame->mesh, 0, 2).y, 1.0f);
        EXPECT_FLOAT_EQ(TexCoord(c->rootFrame->mesh, 1, 2).y, 0.0f);  // the values were used up
    }
    // Normals whose face list has another number of triangles leave every normal zero.
    {
        Built b(Head + "Mesh { " + Tri + " MeshNormals { 1; 0;0;1;; 2; 3;0,0,0;, 3;0,0,0;; } }");
        ASSERT_TRUE(b.ok);
        for (uint32_t v = 0; v < 3; ++v) EXPECT_EQ(Normal(b->rootFrame->mesh, v).z, 0.0f);
    }
}

TEST(XConverter, KeysAndOptions) {
    const std::string mesh = "Frame F { Mesh { " + std::string(Tri) + " } }\n";
    auto set = [&](const std::string& animation) {
        return Head + mesh + "AnimationSet S { Animation A { {F} " + animation + " } }";
    };
    // A key of type 3 leaves the track as it is; options with position quality 0 set linear off.
    Built b(set("AnimationKey { 3; 1; 5; 3; 1,2,3;;; } AnimationOptions { 1; 0; }"));
    ASSERT_TRUE(b.ok);
    AnimationTrack* t = b->animationSets->firstTrack;
    EXPECT_STREQ(t->frameName, "F");
    EXPECT_EQ(t->positionKeyCount + t->rotationKeyCount + t->scaleKeyCount + t->matrixKeyCount, 0u);
    EXPECT_EQ(b->animationSets->length, 0u);
    EXPECT_EQ(t->positionInterpolation, 0);
    // A later key block of a type replaces the earlier one.
    Built c(
        set("AnimationKey { 2; 1; 5; 3; 1,2,3;;; } AnimationKey { 2; 2; 1; 3; 0,0,0;;, 7; 3; 4,5,6;;; }"));
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c->animationSets->firstTrack->positionKeyCount, 2u);
    EXPECT_EQ(c->animationSets->length, 7u);
    // A key whose value count is wrong for its type is passed over and the keys after it are read;
    // the model loads.
    struct Case {
        const char* what;
        std::string keys;
        uint32_t rotations, positions, length;
    };
    const Case cases[] = {
        {"the only key of three values for a rotation", "AnimationKey { 0; 1; 5; 3; 1,2,3;;; }", 0, 0, 0},
        {"a rotation key of three values between two of four",
         "AnimationKey { 0; 3; 0; 4; 1,0,0,0;;, 5; 3; 1,2,3;;, 10; 4; 0,1,0,0;;; }", 2, 0, 10},
        {"a position key of four values, then one of three",
         "AnimationKey { 2; 2; 40; 4; 1,2,3,4;;, 8; 3; 4,5,6;;; }", 0, 1, 8},
    };
    for (const Case& k : cases) {
        Built d(set(k.keys));
        ASSERT_TRUE(d.ok) << k.what;
        ASSERT_NE(d->meshCount, 0) << k.what;
        const AnimationTrack* u = d->animationSets->firstTrack;
        EXPECT_EQ(u->rotationKeyCount, k.rotations) << k.what;
        EXPECT_EQ(u->positionKeyCount, k.positions) << k.what;
        EXPECT_EQ(d->animationSets->length, k.length) << k.what;
        if (k.rotations == 2) {
            EXPECT_EQ(u->rotationKeys[1].time, 10u);
            EXPECT_FLOAT_EQ(u->rotationKeys[1].x, -1.0f);
        }
        if (k.positions == 1 && k.length == 8) {
            EXPECT_FLOAT_EQ(u->positionKeys[0].value.z, 6.0f);
        }
    }
}

TEST(XConverter, LargeMeshesBecomeOneVertexPerCorner) {
    // 70 000 vertices: more than 16-bit indices name; the mesh is expanded and the bones follow.
    const uint32_t n = 70000;
    std::string text = Head + SkinTemplatesText() + "Mesh { " + std::to_string(n) + ";\n";
    for (uint32_t v = 0; v < n; ++v)
        text += std::to_string(v % 100) + ";" + std::to_string(v / 100) + ";0;" + (v + 1 < n ? "," : ";");
    const uint32_t faces = n - 2;
    text += "\n" + std::to_string(faces) + ";\n";
    for (uint32_t f = 0; f < faces; ++f)
        text += "3;" + std::to_string(f) + "," + std::to_string(f + 1) + "," + std::to_string(f + 2) +
                (f + 1 < faces ? ";," : ";;");
    text += "\nXSkinMeshHeader { 1; 1; 1; } SkinWeights { \"B\"; 2; 0, 69999; 1.0, 0.5; ";
    for (int i = 0; i < 16; ++i) {
        text += i % 5 ? "0" : "1";
        text += i < 15 ? "," : ";;";
    }
    text += " } }";
    Built b(text);
    ASSERT_TRUE(b.ok);
    MeshRecord* m = b->rootFrame->mesh;
    EXPECT_EQ(m->vertexCount, faces * 3);
    EXPECT_EQ(m->indexCount, 0u);
    EXPECT_EQ(m->indices, nullptr);
    EXPECT_EQ(m->drawPrimitiveCount, faces);
    // Vertex 0 is only the first corner; vertex 69 999 only the last.
    ASSERT_EQ(m->boneCount, 1u);
    EXPECT_EQ(m->bones[0].vertexIndices[0], 0u);
    EXPECT_EQ(m->bones[0].vertexIndices[1], faces * 3 - 1);
    const math::Vec3 last = Position(m, faces * 3 - 1);
    EXPECT_EQ(last.x, 99.0f);
    EXPECT_EQ(last.y, 699.0f);
}

class XFiles : public ConvertersTest {};

TEST_F(XFiles, WrongIndicesCountsAndReferencesFail) {
    const std::string frameMesh = "Frame F { Mesh { " + std::string(Tri) + " } }";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"face index past the vertices", "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,3;; }"},
        {"normal index past the normals",
         "Mesh { " + std::string(Tri) + " MeshNormals { 1; 0;0;1;; 1; 3;0,0,1;; } }"},
        {"skin weight past the vertices", SkinTemplatesText() + "Mesh { " + Tri +
                                              " XSkinMeshHeader { 1; 1; 1; } SkinWeights { \"B\"; 1; 3; 1.0; "
                                              "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }"},
        {"vertex count past the data", "Mesh { 4; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }"},
        {"face count past the data", "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 2; 3;0,1,2;; }"},
        {"a frame that holds itself", "Frame Loop { { Loop } Mesh { " + std::string(Tri) + " } }"},
        {"frames that hold each other", "Frame A { Mesh { " + std::string(Tri) + " } Frame B { { A } } }"},
        {"compressed", ""},
    };
    for (const auto& [what, body] : cases) {
        const std::string text = std::string(what) == "compressed" ? "xof 0303tzip0032" : Head + body;
        const std::string path = Write("bad.x", text);
        EXPECT_EQ(Load(path), nullptr) << what;
        EXPECT_EQ(Error(), 7018) << what;
        EXPECT_TRUE(converters::XConverterIdle()) << what;
    }
    // A reference to nothing is passed over; a shared mesh is read where each frame names it.
    auto o =
        Load(Write("ok.x", Head + "Mesh M { " + Tri + " } Frame A { { M } { Missing } } Frame B { { M } }"));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Error(), 0);
    objects::SetupObjectFrames(o.get());
    EXPECT_EQ(o->meshCount, 3);
}

// An animation loads as long as its keys make it: a one-triangle model whose last key lies at
// 288 000 ticks (a minute at the 4 800 ticks a second of an X file) is an object with its bounds
// for every frame, as one of 48 000 ticks is. A key past an hour's frames (17 280 000) would have
// a tiny file ask for ever more bounds: refused (7018), as a damaged length is.
TEST_F(XFiles, LongAnimationsLoadAsTheirKeysMakeThem) {
    auto file = [&](uint32_t last) {
        return Write("long.x",
                     Head + "Frame F { Mesh { " + Tri +
                         " } }\nAnimationSet S { Animation A { {F} AnimationKey { 2; 2; 0; 3; 0,0,0;;, " +
                         std::to_string(last) + "; 3; 1,0,0;;; } } }");
    };
    for (uint32_t last : {48000u, 288000u}) {
        objects::LoadObject(file(last).c_str(), 1);
        EXPECT_EQ(Error(), 0) << last;
        objects::ObjectRecord* o = Object(1);
        ASSERT_NE(o, nullptr) << last;
        ASSERT_NE(o->animationSets, nullptr);
        EXPECT_EQ(o->animationSets->length, last);
        EXPECT_NE(o->animationSets->frameBoxMin, nullptr);
        EXPECT_FLOAT_EQ(o->frameTotal, float(last));
        objects::DeleteObject(1);
    }
    for (uint32_t last : {3600u * 4800u + 1, 0xF0000000u}) {
        objects::LoadObject(file(last).c_str(), 1);
        EXPECT_EQ(Error(), 7018) << last;
        EXPECT_EQ(Object(1), nullptr) << last;
    }
}

// The object library's mesh save keeps every vertex component it has (the mesh service writes
// and reads the FVFData record), and refuses a mesh X cannot carry.
TEST_F(XFiles, MeshSaveKeepsEveryComponent) {
    for (uint32_t fvf : {0x212u, 0x1D2u, 0x112u | gfx::FvfTexCoordSize3(0)}) {
        objects::VertexComponentOffsets o;
        objects::GetFVFComponentOffsets(fvf, &o);
        auto* m = new MeshRecord;
        std::unique_ptr<MeshRecord> owned(m);
        ASSERT_TRUE(objects::AllocateMeshData(m, fvf, 4, 6));
        m->fvf = m->savedFvf = fvf;
        for (uint32_t k = 0; k < 4 * m->vertexSize / 4; ++k) {
            const float f = float(k) + 0.5f;
            std::memcpy(m->vertices + k * 4, &f, 4);
        }
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(m->indices, indices, sizeof indices);
        m->primitiveType = 4;
        m->drawVertexCount = 4;
        m->drawPrimitiveCount = 2;
        const std::string path = folder.File("saved" + std::to_string(fvf) + ".x");
        ASSERT_TRUE(objects::SaveMeshToX(path.c_str(), m)) << fvf;
        MeshRecord* back = nullptr;
        ASSERT_TRUE(objects::LoadMeshFromX(path.c_str(), &back));
        ASSERT_NE(back, nullptr) << fvf;
        std::unique_ptr<MeshRecord> backOwned(back);
        EXPECT_EQ(back->fvf, fvf);
        ASSERT_EQ(back->vertexSize, m->vertexSize);
        EXPECT_EQ(std::memcmp(back->vertices, m->vertices, size_t(4) * m->vertexSize), 0) << fvf;
    }
    auto* t = new MeshRecord;
    std::unique_ptr<MeshRecord> owned(t);
    ASSERT_TRUE(objects::AllocateMeshData(t, gfx::FvfXyzRhw | gfx::FvfDiffuse, 3, 0));
    t->fvf = gfx::FvfXyzRhw | gfx::FvfDiffuse;
    const std::string path = folder.File("transformed.x");
    EXPECT_FALSE(objects::SaveMeshToX(path.c_str(), t));
    EXPECT_FALSE(os::FileExists(path));
}

TEST_F(XFiles, NeedsADevice) {
    const std::string path = Write("ok.x", Head + "Mesh { " + Tri + " }");
    EXPECT_NE(Load(path), nullptr);
    LinkDevice(nullptr);
    objects::Module().device = nullptr;
    EXPECT_EQ(Load(path), nullptr);
    EXPECT_EQ(Error(), 7018);
}

// A box skinned whole to frame Bone, its vertices bound where they are stored (every weight 1,
// the offset matrix identity), so that it is drawn where Bone holds it: frame Skin, which holds the
// mesh, stands at `skin` (the skinning leaves that matrix out), Bone at `bone`; with `keys`, an
// animation set moves Bone by a position key `at` at each of those times.
struct SkinnedStand {
    const char* name;
    math::Matrix skin, bone;
    std::vector<int> keys;
    Vec3 at;
    Vec3 shift;  // where the drawn box lies from the stored one

    std::string Text() const {
        XFile f;
        f.templates = SkinTemplates();
        XNode root = Node("Frame", "Root");
        XNode& b = root.Add(Node("Frame", "Bone"));
        b.Add(MatrixNode(bone));
        XNode& frame = root.Add(Node("Frame", "Skin"));
        frame.Add(MatrixNode(skin));
        XNode& mesh = frame.Add(MeshNode("Box", SkinnedBox::Positions(), SkinnedBox::FaceList()));
        mesh.Add(Node("XSkinMeshHeader")).Is({1, 1, 1});
        XNode& w = mesh.Add(Node("SkinWeights"));
        w.S("Bone").I(SkinnedBox::Vertices);
        for (uint32_t v = 0; v < SkinnedBox::Vertices; ++v) w.I(v);
        for (uint32_t v = 0; v < SkinnedBox::Vertices; ++v) w.F(1);
        for (int i = 0; i < 16; ++i) w.F(math::Identity().data()[i]);
        f.objects.push_back(std::move(root));
        if (!keys.empty()) {
            XNode set = Node("AnimationSet", "Stand");
            XNode& a = set.Add(Node("Animation", "BoneTrack"));
            a.Add(XNode::Ref("Bone"));
            XNode& k = a.Add(Node("AnimationKey"));
            k.Is({2, double(keys.size())});
            for (int t : keys) k.Is({double(t), 3}).Fs({at.x, at.y, at.z});
            f.objects.push_back(std::move(set));
        }
        return f.Text();
    }
    std::vector<Vec3> Drawn() const {
        std::vector<Vec3> p = SkinnedBox::Positions();
        for (Vec3& v : p) v = v + shift;
        return p;
    }
};

class XDrawn : public DrawnModelTest {};

// A skinned mesh is drawn in its object's space, its bones placing it: its object's box and
// sphere, its cull radius (where it has one), its limb's box and its box collision hold the box
// where it is drawn, and a camera 8 units in front of that place, which does not see where the
// frame matrices alone would put the box, sees it drawn. A mesh frame moved or turned (the
// skinning leaves its matrix out), with an animation of ten frames and of none; and a bone moved
// from where its offset binds the vertices, by its frame without an animation and by an
// animation of no length (one key, at frame 0).
TEST_F(XDrawn, SkinnedModelsBoundedWhereTheyAreDrawn) {
    const math::Matrix turned = math::Multiply(math::RotationX(1.5707964f), math::Translation(-30, 0, 0));
    const SkinnedStand cases[] = {
        {"mesh frame moved, 10 frames", math::Translation(30, 0, 0), math::Identity(), {0, 10}, {}, {}},
        {"mesh frame turned, no length", turned, math::Identity(), {0}, {}, {}},
        {"bone moved, no animation", math::Identity(), math::Translation(0, 30, 0), {}, {}, {0, 30, 0}},
        {"bone moved by its one key", math::Identity(), math::Identity(), {0}, {0, 30, 0}, {0, 30, 0}},
    };
    for (const SkinnedStand& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.Text();
        ASSERT_TRUE(os::WriteWholeFile(scratch.File("stand.x"), text.data(), text.size()));
        objects::LoadObject("\\stand.x", 1);
        objects::ObjectRecord* o = objects::ObjectTable[1];
        ASSERT_NE(o, nullptr) << LastRuntimeError();
        const std::vector<Vec3> drawn = c.Drawn();
        const Vec3 middle = Vec3{0, 1, 0} + c.shift;
        EXPECT_TRUE(Encloses(o->collision, drawn, 1e-4f));
        float reach = 0;
        for (const Vec3& p : drawn) reach = std::max(reach, math::Length(p - o->collision.centre));
        // A cull radius of 0 culls nothing (an animated object's).
        EXPECT_TRUE(o->collision.cullRadius <= 0 || o->collision.cullRadius >= reach - 1e-4f)
            << "cull radius " << o->collision.cullRadius << ", reach " << reach;
        const FrameRecord* skin = objects::FindFrameByName("Skin", o->rootFrame);
        ASSERT_TRUE(skin && skin->mesh);
        EXPECT_TRUE(Encloses(skin->mesh->collision, drawn, 1e-4f)) << "the limb's box";
        // Seen from 8 units in front of the drawn box; a small cube in its middle meets the model's
        // box.
        ExpectSeenAndMetAt(middle, 8, 0.5f, "x_skinned_" + std::to_string(&c - cases));
        EXPECT_EQ(LastRuntimeError(), 0);
        objects::DeleteObject(1);
    }
}

// A quad skinned to bones whose frames scale it (its vertices stored as far out as the scale
// draws them in, so that it is drawn at the unscaled quad's size) is lit as the unscaled quad is,
// whether the bones scale by a hundredth, along one axis only (in the quad's plane or across it),
// or each vertex is blended half and half between two bones that scale unlike: its skinned
// normals keep their unit length, where the scale would leave them a hundredth long and the quad
// black (or too long, and too bright).
TEST_F(XDrawn, SkinnedThroughScaledBonesIsLit) {
    struct Case {
        const char* what;
        Vec3 a, b;  // the scales of the two bones; b zero for a quad wholly on the first
    };
    const Case cases[] = {
        {"unscaled", {1, 1, 1}, {}},
        {"hundredth", {0.01f, 0.01f, 0.01f}, {}},
        {"hundredth_across_x", {0.01f, 1, 1}, {}},
        {"hundredth_along_z", {1, 1, 0.01f}, {}},
        {"blend_of_two_scales", {0.01f, 0.01f, 0.01f}, {1, 1, 0.01f}},
    };
    auto text = [](const Case& c) {
        const bool blend = c.b.x != 0;
        XFile f;
        f.templates = SkinTemplates();
        XNode root = Node("Frame", "Root");
        root.Add(Node("Frame", "BoneA")).Add(MatrixNode(math::Scaling(c.a.x, c.a.y, c.a.z)));
        if (blend) root.Add(Node("Frame", "BoneB")).Add(MatrixNode(math::Scaling(c.b.x, c.b.y, c.b.z)));
        XNode& frame = root.Add(Node("Frame", "Skin"));
        // The bones' blend scales each vertex by the mean of their scales.
        const Vec3 drawn = blend ? (c.a + c.b) * 0.5f : c.a;
        std::vector<Vec3> stored = {{-1, 0, -1}, {1, 0, -1}, {1, 2, -1}, {-1, 2, -1}};
        for (Vec3& v : stored) v = {v.x / drawn.x, v.y / drawn.y, v.z / drawn.z};
        XNode& mesh = frame.Add(MeshNode("Quad", stored, {{0, 3, 2, 1}}));
        mesh.Add(Node("MeshNormals")).I(1).Fs({0, 0, -1}).I(1).Is({4, 0, 0, 0, 0});
        XNode& list = mesh.Add(Node("MeshMaterialList"));
        list.Is({1, 1, 0});
        list.Add(MaterialNode("White", 1, 1, 1, ""));
        const int bones = blend ? 2 : 1;
        mesh.Add(Node("XSkinMeshHeader")).Is({double(bones), double(bones), double(bones)});
        for (const char* bone : {"BoneA", "BoneB"}) {
            if (bone[4] == 'B' && !blend) break;
            XNode& w = mesh.Add(Node("SkinWeights"));
            const float weight = blend ? 0.5f : 1.0f;
            w.S(bone).I(4).Is({0, 1, 2, 3}).Fs({weight, weight, weight, weight});
            for (int i = 0; i < 16; ++i) w.F(math::Identity().data()[i]);
        }
        f.objects.push_back(std::move(root));
        return f.Text();
    };
    uint32_t unscaled = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string t = text(c);
        ASSERT_TRUE(os::WriteWholeFile(scratch.File("scaled.x"), t.data(), t.size()));
        objects::LoadObject("\\scaled.x", 1);
        ASSERT_NE(objects::ObjectTable[1], nullptr) << LastRuntimeError();
        camera::PositionCamera(0, 0.3f, 1.6f, -8);
        camera::PointCamera(0, 0, 1, 0);
        // At a slant: a normal too long shows brighter, as one too short shows darker.
        Light({1, -0.5f, 1});
        const std::vector<uint32_t> picture = Frame();
        KeepPicture(std::string("x_skinned_") + c.what, picture);
        const uint32_t front = Seen(picture, {0, 1, -1});
        EXPECT_GT(objects::test::Channel(front, 16), 100) << std::hex << front;
        if (&c == cases)
            unscaled = front;
        else
            EXPECT_TRUE(objects::test::Near(front, unscaled, 2)) << std::hex << front << " " << unscaled;
        const FrameRecord* skin = objects::FindFrameByName("Skin", objects::ObjectTable[1]->rootFrame);
        ASSERT_TRUE(skin && skin->mesh);
        const MeshRecord* m = skin->mesh;
        for (uint32_t v = 0; v < m->vertexCount; ++v) {
            Vec3 normal;
            std::memcpy(&normal, m->vertices + size_t(v) * m->vertexSize + 12, 12);
            EXPECT_NEAR(math::Length(normal), 1, 1e-5) << v;
        }
        objects::DeleteObject(1);
    }
}

}  // namespace
}  // namespace korvo::test
