// MeshRecords through the CPU container and back: strips and fans as lists (short ones empty,
// indexed fans), expansion of indexed meshes (past 65535 vertices too), the round trip in both
// index widths, another FVF with 7029 above 65535 vertices, normals added only where missing,
// bone influences (the four largest, ties, nothing written past the last vertex), merging limbs
// into one mesh, and welding close indices.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "model_builder.h"
#include "objects/core/tables_internal.h"
#include "objects/mesh/mesh_roundtrip_internal.h"
#include "objects/objects.h"
#include "objects_fixture.h"

namespace korvo::objects {
namespace {

using math::Vec3;

// `count` position-only vertices at (v, v mod 7, 0), of the given primitive type, no indices.
MeshRecord* Points(uint32_t count, int32_t type = 4) {
    auto* m = new MeshRecord;
    m->fvf = gfx::FvfXyz;
    m->vertexSize = 12;
    m->vertexCount = m->drawVertexCount = count;
    m->vertices = AllocateArray<uint8_t>(size_t(count) * 12);
    for (uint32_t v = 0; v < count; ++v) {
        const float p[3] = {float(v), float(v % 7), 0};
        std::memcpy(m->vertices + size_t(v) * 12, p, 12);
    }
    m->primitiveType = type;
    m->drawPrimitiveCount = type == 4 ? count / 3 : count >= 2 ? count - 2 : 0;
    return m;
}
void SetIndices(MeshRecord* m, const std::vector<uint16_t>& indices) {
    FreeArray(m->indices);
    m->indexCount = uint32_t(indices.size());
    m->indices = AllocateArray<uint16_t>(indices.size());
    std::memcpy(m->indices, indices.data(), indices.size() * 2);
}
std::vector<uint16_t> IndicesOf(const MeshRecord* m) {
    return m->indices ? std::vector<uint16_t>(m->indices, m->indices + m->indexCount)
                      : std::vector<uint16_t>{};
}
Vec3 PositionOf(const MeshRecord* m, uint32_t v) {
    Vec3 p;
    std::memcpy(&p, m->vertices + size_t(v) * m->vertexSize, 12);
    return p;
}

class MeshRoundTrip : public test::ObjectsTest {};

TEST_F(MeshRoundTrip, StripsAndFansBecomeLists) {
    struct Case {
        const char* what;
        int32_t type;
        uint32_t vertices;
        std::vector<uint16_t> indices;  // empty: none
        std::vector<uint16_t> list;
    };
    const Case cases[] = {
        {"strip of 5 indices", 5, 10, {9, 8, 7, 6, 5}, {9, 8, 7, 7, 8, 6, 7, 6, 5}},
        {"strip without indices", 5, 5, {}, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {"fan without indices", 6, 5, {}, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {"indexed fan", 6, 9, {8, 2, 4, 6}, {8, 2, 4, 8, 4, 6}},
        {"strip of 2 indices", 5, 4, {1, 2}, {}},
        {"fan of 2 vertices", 6, 2, {}, {}},
        {"strip of no vertices", 5, 0, {}, {}},
    };
    for (const Case& c : cases) {
        MeshRecord* m = Points(c.vertices, c.type);
        if (!c.indices.empty()) SetIndices(m, c.indices);
        EXPECT_TRUE(ConvertStripsToList(m)) << c.what;
        EXPECT_EQ(m->primitiveType, 4) << c.what;
        EXPECT_EQ(IndicesOf(m), c.list) << c.what;
        EXPECT_EQ(m->drawPrimitiveCount, c.list.size() / 3) << c.what;
        EXPECT_EQ(m->layoutChanged, 1) << c.what;
        delete m;
    }
    MeshRecord* list = Points(6);
    EXPECT_FALSE(ConvertStripsToList(list));
    delete list;
}

TEST_F(MeshRoundTrip, ExpansionCopiesEachCornerAndMapsTheLastCopy) {
    MeshRecord* m = Points(4);
    SetIndices(m, {0, 1, 2, 2, 1, 3});
    ASSERT_TRUE(ExpandIndexedMesh(m));
    EXPECT_EQ(m->vertexCount, 6u);
    EXPECT_EQ(m->indexCount, 0u);
    EXPECT_EQ(m->indices, nullptr);
    EXPECT_EQ(m->drawPrimitiveCount, 2u);
    EXPECT_EQ(ExpandedVertexMap, (std::vector<uint32_t>{0, 4, 3, 5}));
    EXPECT_EQ(PositionOf(m, 5).x, 3.0f);
    delete m;
    // A mesh of 70 000 vertices keeps 16-bit indices; they name its first vertices.
    MeshRecord* big = Points(70000);
    SetIndices(big, {65535, 1, 69, 5, 4, 3});
    ASSERT_TRUE(ExpandIndexedMesh(big));
    EXPECT_EQ(big->vertexCount, 6u);
    EXPECT_EQ(PositionOf(big, 0).x, 65535.0f);
    EXPECT_EQ(PositionOf(big, 2).x, 69.0f);
    delete big;
}

TEST_F(MeshRoundTrip, ContainerRoundTripInBothIndexWidths) {
    // An indexed mesh comes back as it went.
    MeshRecord* m = test::MakeFvfMesh(40, 20);
    const std::vector<uint8_t> vertices(m->vertices, m->vertices + 40 * 32);
    const std::vector<uint16_t> indices = IndicesOf(m);
    mesh::Mesh c;
    ASSERT_TRUE(MeshToContainer(m, nullptr, 0, &c));
    EXPECT_EQ(c.fvf, test::FvfPosNormTex);
    EXPECT_EQ(c.FaceCount(), 20u);
    ASSERT_TRUE(ContainerToMesh(m, c));
    EXPECT_EQ(std::vector<uint8_t>(m->vertices, m->vertices + 40 * 32), vertices);
    EXPECT_EQ(IndicesOf(m), indices);
    EXPECT_EQ(m->drawPrimitiveCount, 20u);
    EXPECT_EQ(m->layoutChanged, 1);
    delete m;
    // A plain list gets the indices 0, 1, 2, ... as its own.
    MeshRecord* plain = Points(9);
    ASSERT_TRUE(MeshToContainer(plain, nullptr, 0, &c));
    EXPECT_EQ(IndicesOf(plain), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    delete plain;
    // A strip of 30 000 triangles needs 90 000 indices: 32-bit in the container, and back as a
    // plain list of three vertices a triangle without indices.
    MeshRecord* strip = Points(30002, 5);
    ASSERT_TRUE(ConvertMeshFVF(strip, gfx::FvfXyz | gfx::FvfDiffuse));
    EXPECT_EQ(strip->fvf, uint32_t(gfx::FvfXyz | gfx::FvfDiffuse));
    EXPECT_EQ(strip->vertexSize, 16u);
    EXPECT_EQ(strip->vertexCount, 90000u);
    EXPECT_EQ(strip->indexCount, 0u);
    EXPECT_EQ(strip->indices, nullptr);
    EXPECT_EQ(strip->drawPrimitiveCount, 30000u);
    EXPECT_EQ(strip->primitiveType, 4);
    // Triangle 1 of the strip is (2, 1, 3).
    EXPECT_EQ(PositionOf(strip, 3).x, 2.0f);
    EXPECT_EQ(PositionOf(strip, 4).x, 1.0f);
    EXPECT_EQ(PositionOf(strip, 5).x, 3.0f);
    delete strip;
}

TEST_F(MeshRoundTrip, AboveSixtyFiveThousandVerticesIsRefusedWith7029) {
    MeshRecord* m = Points(65536);
    const uint8_t* before = m->vertices;
    EXPECT_FALSE(ConvertMeshFVF(m, gfx::FvfXyz | gfx::FvfNormal));
    EXPECT_EQ(Error(), 7029);
    EXPECT_EQ(m->vertices, before);
    EXPECT_EQ(m->fvf, uint32_t(gfx::FvfXyz));
    delete m;
    MeshRecord* fits = Points(65535);
    EXPECT_TRUE(ConvertMeshFVF(fits, gfx::FvfXyz | gfx::FvfNormal));
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(fits->vertexSize, 24u);
    delete fits;
}

TEST_F(MeshRoundTrip, NormalsAreAddedOnlyWhereMissing) {
    // Two faces of a unit quad facing -z, position and one texture set.
    auto* m = new MeshRecord;
    m->fvf = gfx::FvfXyz | gfx::FvfTex1;
    m->vertexSize = 20;
    m->vertexCount = m->drawVertexCount = 4;
    m->vertices = AllocateArray<uint8_t>(80);
    const float v[4][5] = {{0, 0, 0, 0, 1}, {0, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 0, 0, 1, 1}};
    std::memcpy(m->vertices, v, 80);
    SetIndices(m, {0, 1, 2, 0, 2, 3});
    m->drawPrimitiveCount = 2;
    ASSERT_TRUE(AddMeshNormals(m));
    // A normal after the texture set: a declaration, not an FVF.
    EXPECT_EQ(m->fvf, 0u);
    EXPECT_EQ(m->vertexSize, 32u);
    EXPECT_EQ(m->declaration[2].usage, gfx::DeclUsageNormal);
    EXPECT_EQ(m->declaration[2].offset, 20);
    EXPECT_EQ(m->declaration[3].stream, 0xFF);
    for (uint32_t k = 0; k < 4; ++k) {
        float f[8];
        std::memcpy(f, m->vertices + k * 32, 32);
        EXPECT_EQ(f[3], v[k][3]) << k;
        EXPECT_FLOAT_EQ(f[7], -1.0f) << k;
    }
    delete m;
    // A mesh that has normals comes back byte for byte.
    MeshRecord* lit = test::MakeFvfMesh(12, 4);
    const std::vector<uint8_t> before(lit->vertices, lit->vertices + 12 * 32);
    ASSERT_TRUE(AddMeshNormals(lit));
    EXPECT_EQ(lit->fvf, test::FvfPosNormTex);
    EXPECT_EQ(std::vector<uint8_t>(lit->vertices, lit->vertices + 12 * 32), before);
    delete lit;
}

TEST_F(MeshRoundTrip, BoneInfluencesTakeTheFourLargestAndStayInsideTheVertices) {
    // Vertices of 44 bytes: position, four indices at 12 and four weights at 28, the last.
    constexpr uint32_t stride = 44, count = 3;
    mesh::Mesh c;
    c.fvf = 0;
    c.vertexSize = stride;
    c.vertices.assign(count * stride, 0xAB);
    // A canary after the last vertex (shorter than a vertex: not a vertex of its own).
    c.vertices.insert(c.vertices.end(), 40, 0xCD);
    auto* m = new MeshRecord;
    const float weights[6] = {0.1f, 0.3f, 0.3f, 0.05f, 0.2f, 0.05f};
    m->boneCount = 7;
    m->bones = new BoneRecord[7];
    for (uint32_t b = 0; b < 6; ++b) {
        m->bones[b].influenceCount = 1;
        m->bones[b].vertexIndices = AllocateArray<uint32_t>(1);
        m->bones[b].weights = AllocateArray<float>(1);
        m->bones[b].weights[0] = weights[b];
    }
    // Bone 6 moves vertex 1 and a vertex the mesh does not have.
    m->bones[6].influenceCount = 2;
    m->bones[6].vertexIndices = AllocateArray<uint32_t>(2);
    m->bones[6].weights = AllocateArray<float>(2);
    m->bones[6].vertexIndices[0] = 1;
    m->bones[6].vertexIndices[1] = 99;
    m->bones[6].weights[0] = 0.75f;
    m->bones[6].weights[1] = 1.0f;
    ASSERT_TRUE(WriteBoneInfluences(m, &c, 12, 28, stride));
    auto floats = [&](uint32_t v, uint32_t offset) {
        std::vector<float> f(4);
        std::memcpy(f.data(), c.vertices.data() + v * stride + offset, 16);
        return f;
    };
    EXPECT_EQ(floats(0, 12), (std::vector<float>{1, 2, 4, 0}));
    EXPECT_EQ(floats(0, 28), (std::vector<float>{0.3f, 0.3f, 0.2f, 0.1f}));
    EXPECT_EQ(floats(1, 12), (std::vector<float>{6, 0, 0, 0}));
    EXPECT_EQ(floats(1, 28), (std::vector<float>{0.75f, 0, 0, 0}));
    EXPECT_EQ(floats(2, 28), (std::vector<float>{0, 0, 0, 0}));
    // The position bytes and the canary are untouched.
    EXPECT_EQ(c.vertices[stride + 11], 0xAB);
    for (size_t i = count * stride; i < c.vertices.size(); ++i) ASSERT_EQ(c.vertices[i], 0xCD) << i;
    EXPECT_FALSE(WriteBoneInfluences(m, &c, 32, 28, stride));  // indices past the vertex
    delete m;
    auto* boneless = new MeshRecord;
    EXPECT_FALSE(WriteBoneInfluences(boneless, &c, 12, 28, stride));
    delete boneless;
}

TEST_F(MeshRoundTrip, MergedLimbsStayIndexedWhileTheIndicesFit) {
    struct Case {
        uint32_t trianglesPerLimb;
        bool indexed;
    };
    // Two limbs: 40 000 indices in all, then more than 65 535.
    for (const Case c : {Case{6666, true}, Case{12000, false}}) {
        auto* o = new ObjectRecord;
        o->rootFrame = test::MakeFrame("a", test::MakeFvfMesh(3000, c.trianglesPerLimb, 1));
        o->rootFrame->firstChild = test::MakeFrame("b", test::MakeFvfMesh(3000, c.trianglesPerLimb, 2));
        o->rootFrame->firstChild->parent = o->rootFrame;
        o->rootFrame->firstChild->offset = {100, 0, 0};
        ASSERT_TRUE(PublishObject(1, o));
        ASSERT_TRUE(FinishNewObject(1, 1.0f));
        ScaleObject(1, 200, 200, 200);
        MeshRecord* merged = nullptr;
        ASSERT_TRUE(MergeLimbsIntoMesh(&merged, o));
        ASSERT_NE(merged, nullptr);
        EXPECT_EQ(merged->fvf, test::FvfPosNormTex);
        EXPECT_EQ(merged->primitiveType, 4);
        const uint32_t triangles = 2 * c.trianglesPerLimb;
        if (c.indexed) {
            EXPECT_EQ(merged->vertexCount, 6000u);
            EXPECT_EQ(merged->indexCount, triangles * 3);
            EXPECT_EQ(merged->drawPrimitiveCount, triangles);
            // The second limb's indices continue after the first limb's vertices.
            const MeshRecord* second = o->limbs[1]->mesh;
            EXPECT_EQ(merged->indices[c.trianglesPerLimb * 3], second->indices[0] + 3000);
            // Vertices placed by the limb and scaled by the object.
            const Vec3 p = PositionOf(merged, 3000), q = PositionOf(second, 0);
            EXPECT_FLOAT_EQ(p.x, (q.x + 100) * 2);
            EXPECT_FLOAT_EQ(p.y, q.y * 2);
        } else {
            EXPECT_EQ(merged->indexCount, 0u);
            EXPECT_EQ(merged->vertexCount, triangles * 3);
            EXPECT_EQ(merged->drawPrimitiveCount, merged->vertexCount / 3);
        }
        delete merged;
        DeleteObject(1);
    }
    // A limb without indices beside an indexed one: its faces would be missing from the index
    // list, so the whole merge is a plain list that has every face.
    auto* o = new ObjectRecord;
    o->rootFrame = test::MakeFrame("a", test::MakeFvfMesh(30, 10, 1));
    o->rootFrame->firstChild = test::MakeFrame("b", test::MakeFvfMesh(30, 0, 2));
    o->rootFrame->firstChild->parent = o->rootFrame;
    ASSERT_TRUE(PublishObject(1, o));
    ASSERT_TRUE(FinishNewObject(1, 1.0f));
    MeshRecord* merged = nullptr;
    ASSERT_TRUE(MergeLimbsIntoMesh(&merged, o));
    EXPECT_EQ(merged->indexCount, 0u);
    EXPECT_EQ(merged->drawPrimitiveCount, 10u + 10u);
    EXPECT_EQ(merged->vertexCount, 60u);
    delete merged;
}

// The triangles a mesh draws: a list's thirds, a strip's or fan's elements less two.
uint32_t TrianglesOf(const MeshRecord* m) {
    const uint32_t n = m->indices ? m->indexCount : m->vertexCount;
    if (m->primitiveType == 4) return n / 3;
    return n >= 3 ? n - 2 : 0;
}

// Strips and fans are merged as lists whether or not their limb is in the common format: an
// indexed 5-vertex strip beside a 2-triangle list gives 15 indices, 5 triangles.
TEST_F(MeshRoundTrip, MergingTurnsEveryStripAndFanIntoAList) {
    auto* o = new ObjectRecord;
    MeshRecord* strip = test::MakeFvfMesh(5, 0, 1);
    strip->primitiveType = 5;
    strip->indexCount = 5;
    strip->indices = AllocateArray<uint16_t>(5);
    for (uint16_t i = 0; i < 5; ++i) strip->indices[i] = i;
    strip->drawPrimitiveCount = 3;
    MeshRecord* list = test::MakeFvfMesh(4, 2, 2);
    o->rootFrame = test::MakeFrame("strip", strip);
    o->rootFrame->firstChild = test::MakeFrame("list", list);
    o->rootFrame->firstChild->parent = o->rootFrame;
    ASSERT_TRUE(PublishObject(1, o));
    ASSERT_TRUE(FinishNewObject(1, 1.0f));
    MeshRecord* merged = nullptr;
    ASSERT_TRUE(MergeLimbsIntoMesh(&merged, o));
    EXPECT_EQ(merged->primitiveType, 4);
    EXPECT_EQ(merged->indexCount, 15u);
    EXPECT_EQ(merged->drawPrimitiveCount, 5u);
    // The strip's second triangle runs the other way round: (2, 1, 3).
    EXPECT_EQ(merged->indices[3], 2u);
    EXPECT_EQ(merged->indices[4], 1u);
    EXPECT_EQ(merged->indices[5], 3u);
    EXPECT_EQ(merged->indices[9], uint16_t(list->indices[0] + 5));
    delete merged;
    DeleteObject(1);

    // Through the commands: every primitive's mesh keeps the triangles the primitive draws.
    struct Case {
        const char* what;
        void (*make)(int);
    };
    const Case cases[] = {
        {"an 8 x 8 sphere (an indexed strip)", [](int n) { MakeSphereObject(n, 10, 8, 8); }},
        {"a sphere", [](int n) { MakeSphereObject(n, 10); }},
        {"a cylinder (a plain strip)", [](int n) { MakeCylinderObject(n, 10); }},
        {"a cone", [](int n) { MakeConeObject(n, 10); }},
        {"a box (a list)", [](int n) { MakeBoxObject(n, 2, 3, 4); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(2);
        ASSERT_NE(ObjectTable[2], nullptr);
        const uint32_t drawn = TrianglesOf(ObjectTable[2]->rootFrame->mesh);
        MakeMeshFromObject(3, 2);
        ASSERT_TRUE(MeshExist(3));
        const MeshRecord* made = MeshTable[3];
        EXPECT_EQ(made->primitiveType, 4);
        EXPECT_EQ(made->drawPrimitiveCount, drawn);
        EXPECT_EQ(TrianglesOf(made), drawn);
        DeleteMesh(3);
        DeleteObject(2);
    }
}

TEST_F(MeshRoundTrip, CloseIndicesTakeTheLatestEarlierOne) {
    MeshRecord* m = Points(6);
    // Vertex 4 lies 0.05 from vertex 1 and vertex 5 0.05 from vertex 3; vertex 3 is 1 from 2.
    const float moved[3][3] = {{3, 0, 0}, {1.05f, 1, 0}, {3.05f, 0, 0}};
    for (int k = 0; k < 3; ++k) std::memcpy(m->vertices + (3 + k) * 12, moved[k], 12);
    SetIndices(m, {0, 1, 2, 3, 4, 5, 1, 4, 0});
    ASSERT_TRUE(WeldCloseIndices(m, 0.1f));
    EXPECT_EQ(IndicesOf(m), (std::vector<uint16_t>{0, 1, 2, 3, 1, 3, 1, 1, 0}));
    delete m;
}

}  // namespace
}  // namespace korvo::objects
