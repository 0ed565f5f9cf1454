// X files: text and binary forms read into data objects (templates skipped, references kept),
// meshes with normals, texture coordinates, colours and faces of more than three corners, every
// mesh of a file placed by its frames and merged as one, the text writer read back equal, and
// files that lie about their counts or are cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

TEST(XFiles, TextWriterReadsBackEqual) {
    Mesh m;
    m.fvf = gfx::FvfXyz | gfx::FvfNormal | gfx::FvfDiffuse | gfx::FvfTex1;
    m.vertexSize = 36;
    m.vertices.resize(5 * 36);
    for (uint32_t v = 0; v < 5; ++v) {
        const float f[6] = {0.1f * float(v), 1.0f / 3.0f, -7.25f, 0, 0.6f, 0.8f};
        std::memcpy(m.vertices.data() + v * 36, f, 24);
        const uint32_t c = 0x80000000u | (v * 0x112233u);
        std::memcpy(m.vertices.data() + v * 36 + 24, &c, 4);
        const float uv[2] = {float(v) / 7.0f, 0.5f};
        std::memcpy(m.vertices.data() + v * 36 + 28, uv, 8);
    }
    m.indices = {0, 1, 2, 2, 3, 4, 4, 0, 2};
    const std::string text = WriteXText(m);
    Mesh back = Load(text);
    EXPECT_EQ(back.fvf, m.fvf);
    EXPECT_EQ(back.vertices, m.vertices);
    EXPECT_EQ(back.indices, m.indices);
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
