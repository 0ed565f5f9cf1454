// The geometry builders: sphere, box, pyramid and plane layouts, transformed copies, appending
// and cutting runs (with the refusals that leave a mesh as it was), the reduced mesh and its skirt,
// voxel boxes on known shapes and the ray-grid coverage classes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "model_builder.h"
#include "objects/mesh/mesh_builders_internal.h"
#include "objects_fixture.h"

namespace korvo::objects {
namespace {

using math::Vec3;
using Mesh = std::unique_ptr<MeshRecord>;

constexpr uint32_t Fvf274 = 274;  // position, normal, one texture set (32 bytes)

const float* VertexOf(const MeshRecord* m, uint32_t v) {
    return reinterpret_cast<const float*>(m->vertices + size_t(v) * m->vertexSize);
}
Vec3 PositionOf(const MeshRecord* m, uint32_t v) {
    const float* f = VertexOf(m, v);
    return {f[0], f[1], f[2]};
}
Vec3 NormalOf(const MeshRecord* m, uint32_t v) {
    const float* f = VertexOf(m, v);
    return {f[3], f[4], f[5]};
}
bool Same(Vec3 a, Vec3 b, float tolerance = 1e-5f) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

// Everything a refusal must leave as it was: format, counts and the bytes of both arrays.
struct Snapshot {
    explicit Snapshot(const MeshRecord& m)
        : fvf(m.fvf),
          vertexCount(m.vertexCount),
          indexCount(m.indexCount),
          type(m.primitiveType),
          vertices(m.vertices, m.vertices + size_t(m.vertexCount) * m.vertexSize),
          indices(m.indices, m.indices + m.indexCount) {}
    bool operator==(const Snapshot&) const = default;
    uint32_t fvf, vertexCount, indexCount;
    int32_t type;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
};

// An indexed grid of (n + 1) x (n + 1) vertices over x, z in [0, n] at y = height(x, z).
template <class Height>
Mesh Grid(uint32_t n, uint32_t fvf, Height height) {
    Mesh m(new MeshRecord);
    const uint32_t side = n + 1;
    EXPECT_TRUE(AllocateMeshData(m.get(), fvf, side * side, n * n * 6));
    const VertexWriter out(m.get());
    for (uint32_t z = 0; z < side; ++z)
        for (uint32_t x = 0; x < side; ++x)
            out.Write(m->vertices, z * side + x, {float(x), height(float(x), float(z)), float(z)}, {0, 1, 0},
                      0xFFFFFFFFu, float(x) / float(n), float(z) / float(n));
    uint32_t k = 0;
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t x = 0; x < n; ++x) {
            const uint16_t a = uint16_t(z * side + x), b = uint16_t(a + 1), c = uint16_t(a + side),
                           d = uint16_t(c + 1);
            for (uint16_t i : {a, c, b, b, c, d}) m->indices[k++] = i;
        }
    m->primitiveType = 4;
    m->drawVertexCount = m->vertexCount;
    m->drawPrimitiveCount = m->indexCount / 3;
    return m;
}

Mesh Box(Vec3 lo, Vec3 hi, uint32_t fvf = Fvf274) {
    Mesh m(new MeshRecord);
    EXPECT_TRUE(MakeBoxMesh(true, m.get(), lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, fvf, 0xFF112233u));
    CalculateMeshBounds(m.get());
    return m;
}

class MeshBuilders : public korvo::test::ObjectsTest {};

// ---- Shapes -------------------------------------------------------------------------------------

TEST_F(MeshBuilders, SphereOfTenRingsAndTwentySegmentsIsOneStripOnItsRadius) {
    Mesh m(new MeshRecord);
    ASSERT_TRUE(MakeSphereMesh(true, m.get(), 1, 2, 3, 4, 10, 20, Fvf274, 0));
    EXPECT_EQ(m->vertexCount, 231u);
    EXPECT_EQ(m->indexCount, 420u);
    EXPECT_EQ(m->primitiveType, 5);
    EXPECT_EQ(m->drawVertexCount, 231u);
    EXPECT_EQ(m->drawPrimitiveCount, 418u);
    for (uint32_t v = 0; v < m->vertexCount; ++v) {
        const Vec3 d = PositionOf(m.get(), v) - Vec3{1, 2, 3};
        ASSERT_NEAR(math::Length(d), 4, 1e-4) << v;
        ASSERT_TRUE(Same(NormalOf(m.get(), v), d * 0.25f, 1e-5f)) << v;
    }
    // The top pole, a point on the equator a quarter round, the bottom pole.
    EXPECT_TRUE(Same(PositionOf(m.get(), 0), {1, 6, 3}));
    EXPECT_TRUE(Same(PositionOf(m.get(), 5 * 21 + 5), {5, 2, 3}, 1e-5f));
    EXPECT_FLOAT_EQ(VertexOf(m.get(), 5 * 21 + 5)[6], 0.75f);
    EXPECT_FLOAT_EQ(VertexOf(m.get(), 5 * 21 + 5)[7], 0.5f);
    EXPECT_TRUE(Same(PositionOf(m.get(), 230), {1, -2, 3}, 1e-5f));
    // The strip runs down through the rings: j(S+1)+k, then the vertex below it.
    EXPECT_EQ(m->indices[0], 0);
    EXPECT_EQ(m->indices[1], 21);
    EXPECT_EQ(m->indices[419], 230);
    EXPECT_EQ(Error(), 0);
}

TEST_F(MeshBuilders, SphereWithoutRingsOrSegmentsRecords7029AndMakesNothing) {
    const int cases[][2] = {{0, 20}, {10, 0}, {-1, 5}, {5, -3}, {0, 0}};
    for (const auto& c : cases) {
        Mesh m(new MeshRecord);
        EXPECT_FALSE(MakeSphereMesh(true, m.get(), 0, 0, 0, 1, c[0], c[1], Fvf274, 0)) << c[0] << " " << c[1];
        EXPECT_EQ(Error(), 7029);
        EXPECT_EQ(m->vertices, nullptr);
        EXPECT_EQ(m->vertexCount, 0u);
        EXPECT_EQ(m->indexCount, 0u);
    }
    // Too many indices for one mesh, and arrays too small to write into without allocating.
    Mesh big(new MeshRecord);
    EXPECT_FALSE(MakeSphereMesh(true, big.get(), 0, 0, 0, 1, 200, 200, Fvf274, 0));
    EXPECT_EQ(Error(), 7029);
    Mesh small(new MeshRecord);
    ASSERT_TRUE(MakeSphereMesh(true, small.get(), 0, 0, 0, 1, 2, 2, Fvf274, 0));
    const Snapshot before(*small);
    EXPECT_FALSE(MakeSphereMesh(false, small.get(), 0, 0, 0, 1, 5, 8, Fvf274, 0));
    EXPECT_TRUE(Snapshot(*small) == before);
}

TEST_F(MeshBuilders, BoxSidesFaceOutwardWithTheTableCoordinatesAndColour) {
    const uint32_t fvf = gfx::FvfXyz | gfx::FvfNormal | gfx::FvfPSize | gfx::FvfDiffuse | gfx::FvfTex1;
    Mesh m(new MeshRecord);
    ASSERT_TRUE(MakeBoxMesh(true, m.get(), -1, -2, -3, 1, 2, 3, fvf, 0xFF102030u));
    ASSERT_EQ(m->vertexCount, 24u);
    ASSERT_EQ(m->indexCount, 36u);
    EXPECT_EQ(m->drawPrimitiveCount, 12u);
    EXPECT_EQ(m->vertexSize, 40u);  // position, normal, point size, colour, one set
    for (uint32_t t = 0; t < 12; ++t) {
        const uint16_t* i = m->indices + 3 * t;
        const Vec3 p0 = PositionOf(m.get(), i[0]), p1 = PositionOf(m.get(), i[1]),
                   p2 = PositionOf(m.get(), i[2]);
        // Clockwise seen from outside: the cross product the volumes use points out of the box.
        const Vec3 n = math::Normalize(math::Cross(p1 - p0, p2 - p1));
        EXPECT_TRUE(Same(n, NormalOf(m.get(), i[0]))) << t;
        EXPECT_GT(math::Dot(n, p0), 0) << t;
    }
    for (uint32_t v = 0; v < 24; ++v) {
        const float* f = VertexOf(m.get(), v);
        EXPECT_FLOAT_EQ(f[6], 1.0f);  // point size
        uint32_t colour;
        std::memcpy(&colour, f + 7, 4);
        EXPECT_EQ(colour, 0xFF102030u);
    }
    // Side 0 (z = z1): (x1, y2) (0, 0), (x2, y2) (1, 0), (x2, y1) (1, 1), (x1, y1) (0, 1).
    const float side0[4][5] = {{-1, 2, 0, 0}, {1, 2, 1, 0}, {1, -2, 1, 1}, {-1, -2, 0, 1}};
    for (uint32_t k = 0; k < 4; ++k) {
        const float* f = VertexOf(m.get(), k);
        EXPECT_TRUE(Same(PositionOf(m.get(), k), {side0[k][0], side0[k][1], -3}));
        EXPECT_EQ(f[8], side0[k][2]);
        EXPECT_EQ(f[9], side0[k][3]);
    }
    // Written again without allocating: into the same arrays.
    const uint8_t* arrays = m->vertices;
    ASSERT_TRUE(MakeBoxMesh(false, m.get(), 0, 0, 0, 2, 2, 2, fvf, 0));
    EXPECT_EQ(m->vertices, arrays);
    EXPECT_TRUE(Same(PositionOf(m.get(), 0), {0, 2, 0}));
    Mesh empty(new MeshRecord);
    EXPECT_FALSE(MakeBoxMesh(false, empty.get(), 0, 0, 0, 1, 1, 1, fvf, 0));
}

TEST_F(MeshBuilders, PyramidAndPlanesFollowTheirTables) {
    Mesh p(new MeshRecord);
    ASSERT_TRUE(MakePyramidMesh(true, p.get(), 2, PyramidFvf, 0xFFFFFFFFu));
    EXPECT_EQ(p->vertexCount, 24u);
    EXPECT_EQ(p->vertexSize, 36u);
    for (uint32_t k = 8; k < 12; ++k) EXPECT_TRUE(Same(PositionOf(p.get(), k), {0, 2, 0}));  // top: the apex
    EXPECT_TRUE(Same(PositionOf(p.get(), 12), {-2, -2, 2}));
    EXPECT_TRUE(Same(NormalOf(p.get(), 16), {1, 0, 0}));
    EXPECT_TRUE(Same(PositionOf(p.get(), 18), {2, -2, 2}));

    struct Case {
        bool back;
        float expected[6][4];  // x, y, u, v with w = 3, h = 2
        float nz;
    } cases[] = {
        {false,
         {{-3, 2, 1, 0}, {3, 2, 0, 0}, {-3, -2, 1, 1}, {3, 2, 0, 0}, {3, -2, 0, 1}, {-3, -2, 1, 1}},
         1},
        {true,
         {{-3, 2, 0, 0}, {3, 2, 1, 0}, {3, -2, 1, 1}, {3, -2, 1, 1}, {-3, -2, 0, 1}, {-3, 2, 0, 0}},
         -1},
    };
    for (const Case& c : cases) {
        Mesh m(new MeshRecord);
        ASSERT_TRUE(c.back ? MakeBackPlaneMesh(false, m.get(), 3, 2) : MakePlaneMesh(false, m.get(), 3, 2));
        EXPECT_EQ(m->fvf, PlaneFvf);
        EXPECT_EQ(m->vertexCount, 6u);
        EXPECT_EQ(m->indexCount, 0u);
        EXPECT_EQ(m->drawPrimitiveCount, 2u);
        for (uint32_t v = 0; v < 6; ++v) {
            const float* f = VertexOf(m.get(), v);
            EXPECT_TRUE(Same(PositionOf(m.get(), v), {c.expected[v][0], c.expected[v][1], 0})) << c.back << v;
            EXPECT_TRUE(Same(NormalOf(m.get(), v), {0, 0, c.nz}));
            EXPECT_EQ(f[6], c.expected[v][2]);
            EXPECT_EQ(f[7], c.expected[v][3]);
        }
    }
}

// ---- Copies, appending, cutting ------------------------------------------------------------------

TEST_F(MeshBuilders, TransformedCopiesTurnAndScaleButNeverMove) {
    Mesh box = Box({0, 0, 0}, {2, 1, 1});
    Mesh copy(new MeshRecord);
    math::Matrix move = math::Translation(10, 0, 0);
    ASSERT_TRUE(CopyMeshTransformed(copy.get(), box.get(), &move));
    EXPECT_TRUE(Snapshot(*copy) == Snapshot(*box));
    // A quarter turn about y with a scale of 3: (2, 0, 0) goes to (0, 0, -6); normals stay unit.
    math::Matrix turn = math::Multiply(math::Scaling(3, 3, 3), math::RotationY(float(M_PI / 2)));
    turn.m[3][0] = 50;
    ASSERT_TRUE(CopyMeshTransformed(copy.get(), box.get(), &turn));
    for (uint32_t v = 0; v < 24; ++v) {
        const Vec3 p = PositionOf(box.get(), v), q = PositionOf(copy.get(), v);
        EXPECT_TRUE(Same(q, {p.z * 3, p.y * 3, -p.x * 3}, 1e-4f)) << v;
        EXPECT_NEAR(math::Length(NormalOf(copy.get(), v)), 1, 1e-5);
    }
    EXPECT_NEAR(copy->collision.boxMin.z, -6, 1e-4);
    EXPECT_NEAR(copy->collision.boxMax.x, 3, 1e-4);
    // A copy into itself is turned in place; null matrices are the identity.
    ASSERT_TRUE(CopyMeshTransformed(copy.get(), copy.get(), nullptr));
    EXPECT_NEAR(copy->collision.boxMin.z, -6, 1e-4);
}

TEST_F(MeshBuilders, AppendingAddsTheFirstMeshsVertexCountToEachAppendedIndex) {
    Mesh first(korvo::test::MakeFvfMesh(6, 2));
    Mesh second(korvo::test::MakeFvfMesh(4, 2, 7.0f));
    const Snapshot a(*first), b(*second);
    ASSERT_TRUE(AppendMesh(first.get(), second.get()));
    EXPECT_EQ(first->vertexCount, 10u);
    EXPECT_EQ(first->indexCount, 12u);
    EXPECT_EQ(first->drawVertexCount, 10u);
    EXPECT_EQ(first->drawPrimitiveCount, 4u);
    EXPECT_EQ(first->layoutChanged, 1);
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(first->indices[k], a.indices[k]);
        EXPECT_EQ(first->indices[6 + k], b.indices[k] + 6);
    }
    EXPECT_EQ(std::memcmp(first->vertices + 6 * 32, b.vertices.data(), 4 * 32), 0);
    EXPECT_TRUE(Snapshot(*second) == b);
}

TEST_F(MeshBuilders, AppendingBringsTheSecondIntoTheFirstsLayoutAndKeepsStripTriangles) {
    // A strip of four vertices (two triangles) gets a box in another format appended.
    Mesh strip(new MeshRecord);
    ASSERT_TRUE(AllocateMeshData(strip.get(), gfx::FvfXyz, 4, 0));
    const float p[4][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
    std::memcpy(strip->vertices, p, sizeof p);
    strip->primitiveType = 5;
    strip->drawVertexCount = 4;
    strip->drawPrimitiveCount = 2;
    Mesh box = Box({5, 5, 5}, {6, 6, 6});
    ASSERT_TRUE(AppendMesh(strip.get(), box.get()));
    EXPECT_EQ(strip->fvf, uint32_t(gfx::FvfXyz));
    EXPECT_EQ(strip->primitiveType, 4);
    EXPECT_EQ(strip->vertexCount, 28u);
    EXPECT_EQ(strip->indexCount, 6u + 36u);
    EXPECT_TRUE(Same(PositionOf(strip.get(), 4), PositionOf(box.get(), 0)));
    EXPECT_EQ(strip->indices[6], 4);
}

TEST_F(MeshBuilders, AppendingThatCannotBeMadeLeavesTheMeshAsItWas) {
    struct Case {
        uint32_t vertices1, triangles1, vertices2, triangles2;
    } cases[] = {
        {40000, 10, 30000, 10},     // more than 65535 vertices together
        {1000, 20000, 1000, 2000},  // more than 65535 indices together
    };
    for (const Case& c : cases) {
        Mesh first(korvo::test::MakeFvfMesh(c.vertices1, c.triangles1));
        Mesh second(korvo::test::MakeFvfMesh(c.vertices2, c.triangles2));
        const Snapshot before(*first);
        EXPECT_FALSE(AppendMesh(first.get(), second.get()));
        EXPECT_TRUE(Snapshot(*first) == before);
    }
    Mesh one(korvo::test::MakeFvfMesh(6, 2));
    EXPECT_FALSE(AppendMesh(one.get(), nullptr));
    EXPECT_FALSE(AppendMesh(nullptr, one.get()));
    EXPECT_EQ(Error(), 0);
}

TEST_F(MeshBuilders, RemovingARangeLowersTheLaterIndices) {
    // 12 vertices, 18 indices; the kept indices name vertices 0-3 and 8-11 only.
    Mesh m(korvo::test::MakeFvfMesh(12, 6));
    const uint16_t indices[18] = {0, 1, 2, 1, 2, 3, 9, 9, 9, 9, 9, 9, 8, 9, 10, 11, 3, 0};
    std::memcpy(m->indices, indices, sizeof indices);
    const Snapshot before(*m);
    KeepOriginalVertices(m.get());
    ASSERT_TRUE(RemoveMeshRange(m.get(), 4, 8, 6, 12));
    EXPECT_EQ(m->vertexCount, 8u);
    EXPECT_EQ(m->drawVertexCount, 8u);
    EXPECT_EQ(m->indexCount, 12u);
    EXPECT_EQ(m->drawPrimitiveCount, 4u);
    const uint16_t expected[12] = {0, 1, 2, 1, 2, 3, 4, 5, 6, 7, 3, 0};
    for (int k = 0; k < 12; ++k) EXPECT_EQ(m->indices[k], expected[k]) << k;
    EXPECT_EQ(std::memcmp(m->vertices, before.vertices.data(), 4 * 32), 0);
    EXPECT_EQ(std::memcmp(m->vertices + 4 * 32, before.vertices.data() + 8 * 32, 4 * 32), 0);
    EXPECT_EQ(m->baseVertices, nullptr);  // the copy of twelve vertices is gone with them
}

TEST_F(MeshBuilders, RemovingARangeRefusesWhatItCannotDoAndChangesNothing) {
    const uint16_t indices[18] = {0, 1, 2, 1, 2, 3, 9, 9, 9, 9, 9, 9, 8, 9, 10, 11, 3, 0};
    struct Case {
        int32_t a, b, c, d;
        uint16_t patch;  // index 0 set to this first (0: as above)
    } cases[] = {
        {-1, 8, 6, 12, 0},                     // a negative start
        {4, 8, -2, 12, 0},                     // a negative index start
        {8, 4, 6, 12, 0},                      // end before start
        {4, 8, 12, 6, 0},  {4, 13, 6, 12, 0},  // past the vertices
        {4, 8, 6, 19, 0},                      // past the indices
        {0, 12, 0, 6, 0},                      // kept indices name removed vertices
        {4, 8, 6, 12, 5},                      // one kept index names a removed vertex
        {4, 8, 6, 12, 12},                     // one kept index lies past the vertices
    };
    for (const Case& c : cases) {
        Mesh m(korvo::test::MakeFvfMesh(12, 6));
        std::memcpy(m->indices, indices, sizeof indices);
        if (c.patch) m->indices[0] = c.patch;
        const Snapshot before(*m);
        EXPECT_FALSE(RemoveMeshRange(m.get(), c.a, c.b, c.c, c.d))
            << c.a << " " << c.b << " " << c.c << " " << c.d;
        EXPECT_TRUE(Snapshot(*m) == before);
    }
    EXPECT_FALSE(RemoveMeshRange(nullptr, 0, 0, 0, 0));
}

// ---- Reduction ------------------------------------------------------------------------------------

// The vertices a skirt added: copies at y = -1 after the reduced vertices.
uint32_t SkirtStart(const MeshRecord* m) {
    uint32_t v = m->vertexCount;
    while (v > 0 && PositionOf(m, v - 1).y == -1.0f) --v;
    return v;
}

TEST_F(MeshBuilders, ReductionStaysWithinTheTargetAndHangsASkirtAlongTheOutline) {
    Mesh ground =
        Grid(40, Fvf274, [](float x, float z) { return 2 + std::sin(x * 0.4f) * std::cos(z * 0.3f); });
    const Snapshot source(*ground);
    MeshRecord* out = nullptr;
    ASSERT_EQ(ReduceMesh(ground.get(), 600, &out), 1);
    Mesh reduced(out);
    EXPECT_TRUE(Snapshot(*ground) == source);
    const uint32_t kept = SkirtStart(reduced.get());
    EXPECT_LE(kept, 600u);
    EXPECT_GT(kept, 160u);  // the border of 160 vertices is locked
    // Every border vertex is still there; the skirt hangs one copy at y = -1 from each side's.
    std::set<std::pair<float, float>> border;
    for (uint32_t v = 0; v < kept; ++v) {
        const Vec3 p = PositionOf(reduced.get(), v);
        if (p.x == 0 || p.x == 40 || p.z == 0 || p.z == 40) border.insert({p.x, p.z});
    }
    EXPECT_EQ(border.size(), 160u);
    const uint32_t copies = reduced->vertexCount - kept;
    EXPECT_EQ(copies, 4u * 41u);  // the corners hang from both their sides
    for (uint32_t v = kept; v < reduced->vertexCount; ++v) {
        const Vec3 p = PositionOf(reduced.get(), v);
        EXPECT_EQ(p.y, -1.0f);
        EXPECT_TRUE(p.x == 0 || p.x == 40 || p.z == 0 || p.z == 40) << p.x << " " << p.z;
    }
    // Side A (far z) first, ordered by x falling, then B (high x) by z rising.
    EXPECT_TRUE(Same(PositionOf(reduced.get(), kept), {40, -1, 40}));
    EXPECT_TRUE(Same(PositionOf(reduced.get(), kept + 40), {0, -1, 40}));
    EXPECT_TRUE(Same(PositionOf(reduced.get(), kept + 41), {40, -1, 0}));
    // Two triangles per pair of neighbours on a side: (a', a, b), (a', b, b').
    const uint32_t skirtIndices = 4 * 40 * 6;
    ASSERT_GE(reduced->indexCount, skirtIndices);
    const uint16_t* first = reduced->indices + reduced->indexCount - skirtIndices;
    EXPECT_EQ(first[0], kept);
    EXPECT_EQ(first[3], kept);
    EXPECT_EQ(first[5], kept + 1);
    EXPECT_TRUE(Same(PositionOf(reduced.get(), first[1]), {40, PositionOf(reduced.get(), first[1]).y, 40}));
    EXPECT_EQ(reduced->drawPrimitiveCount, reduced->indexCount / 3);
    EXPECT_EQ(reduced->drawVertexCount, reduced->vertexCount);
}

TEST_F(MeshBuilders, ReductionTargetsAreClampedToWhatTheSimplifierCanReach) {
    Mesh ground = Grid(30, Fvf274, [](float x, float z) { return std::sin(x * 0.5f) + std::cos(z * 0.7f); });
    auto kept = [&](int32_t target) {
        MeshRecord* out = nullptr;
        EXPECT_EQ(ReduceMesh(ground.get(), target, &out), 1);
        Mesh m(out);
        return m ? SkirtStart(m.get()) : 0u;
    };
    const uint32_t least = kept(0);
    EXPECT_GE(least, 120u);  // the locked border
    EXPECT_LT(least, 400u);
    EXPECT_EQ(kept(1), least);
    EXPECT_EQ(kept(-5), least);
    EXPECT_EQ(kept(1000000), 31u * 31u);  // above the welded count: nothing reduced
    EXPECT_EQ(kept(int32_t(least) + 50) <= least + 50, true);
    // A sphere strip, whose seam makes bowties, reduces as well.
    Mesh sphere(new MeshRecord);
    ASSERT_TRUE(MakeSphereMesh(true, sphere.get(), 0, 0, 0, 10, 30, 30, Fvf274, 0));
    MeshRecord* ball = nullptr;
    ASSERT_EQ(ReduceMesh(sphere.get(), 300, &ball), 1);
    EXPECT_LE(SkirtStart(ball), 300u);
    EXPECT_GT(SkirtStart(ball), 100u);
    delete ball;
    MeshRecord* out = nullptr;
    EXPECT_EQ(ReduceMesh(ground.get(), 300, nullptr), 1);
    EXPECT_EQ(ReduceMesh(nullptr, 300, &out), 0);
    Mesh empty(new MeshRecord);
    EXPECT_EQ(ReduceMesh(empty.get(), 300, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(MeshBuilders, ReductionWeldsIdenticalVerticesAndGivesNormalsToAFormatWithout) {
    // Each quad of a flat 10 x 10 grid with four vertices of its own, positions only.
    Mesh m(new MeshRecord);
    ASSERT_TRUE(AllocateMeshData(m.get(), gfx::FvfXyz, 400, 600));
    for (uint32_t q = 0; q < 100; ++q) {
        const float x = float(q % 10), z = float(q / 10);
        const float corners[4][3] = {{x, 0, z}, {x, 0, z + 1}, {x + 1, 0, z}, {x + 1, 0, z + 1}};
        std::memcpy(m->vertices + q * 48, corners, 48);
        const uint16_t o = uint16_t(q * 4);
        const uint16_t tri[6] = {
            o, uint16_t(o + 1), uint16_t(o + 2), uint16_t(o + 2), uint16_t(o + 1), uint16_t(o + 3)};
        std::memcpy(m->indices + q * 6, tri, sizeof tri);
    }
    m->drawVertexCount = 400;
    m->drawPrimitiveCount = 200;
    MeshRecord* out = nullptr;
    ASSERT_EQ(ReduceMesh(m.get(), 1000, &out), 1);
    Mesh r(out);
    EXPECT_EQ(r->fvf, uint32_t(gfx::FvfXyz | gfx::FvfNormal));
    EXPECT_EQ(SkirtStart(r.get()), 121u);  // welded, and nothing to reduce towards 1000
    for (uint32_t v = 0; v < 121; ++v)
        EXPECT_TRUE(Same(math::Normalize(NormalOf(r.get(), v)), {0, 1, 0})) << v;
}

// ---- Voxel boxes and coverage ---------------------------------------------------------------------

TEST_F(MeshBuilders, VoxelBoxesOfAClosedBoxAreOneBoxWithAllSixSides) {
    Mesh box = Box({0, 0, 0}, {40, 10, 40});
    ConvertMeshToVoxelBoxes(box.get(), 0, 0, 20, 1, 20);
    ASSERT_EQ(box->vertexCount, 24u);
    ASSERT_EQ(box->indexCount, 36u);
    EXPECT_EQ(box->drawPrimitiveCount, 12u);
    CalculateMeshBounds(box.get());
    EXPECT_TRUE(Same(box->collision.boxMin, {0, 0, 0}));
    EXPECT_TRUE(Same(box->collision.boxMax, {40, 10, 40}));
    Mesh again = Box({0, 0, 0}, {40, 10, 40});
    EXPECT_TRUE(Snapshot(*box) == Snapshot(*again));  // the box face table in table order
}

TEST_F(MeshBuilders, VoxelCountsAbove50DoNothingAndSmallCountsAreRaised) {
    for (const auto& n : {std::array<int, 3>{51, 1, 20}, {20, 51, 20}, {20, 1, 51}}) {
        Mesh box = Box({0, 0, 0}, {40, 10, 40});
        const Snapshot before(*box);
        ConvertMeshToVoxelBoxes(box.get(), 0, 0, n[0], n[1], n[2]);
        EXPECT_TRUE(Snapshot(*box) == before);
    }
    // An L in x-z of two boxes: on a 3 x 1 x 3 grid of 10-unit cells its corner column is solid
    // in the first cell only: two boxes, eleven sides.
    auto shape = [] {
        Mesh l = Box({0, 0, 0}, {20, 10, 30});
        Mesh foot = Box({20, 0, 0}, {30, 10, 10});
        EXPECT_TRUE(AppendMesh(l.get(), foot.get()));
        return l;
    };
    Mesh raised = shape(), exact = shape();
    ConvertMeshToVoxelBoxes(raised.get(), 0, 0, 2, 0, 2);
    ConvertMeshToVoxelBoxes(exact.get(), 0, 0, 3, 1, 3);
    EXPECT_EQ(exact->vertexCount, 44u);
    EXPECT_EQ(exact->indexCount, 66u);
    EXPECT_TRUE(Snapshot(*raised) == Snapshot(*exact));
    CalculateMeshBounds(exact.get());
    EXPECT_TRUE(Same(exact->collision.boxMin, {0, 0, 0}));
    EXPECT_TRUE(Same(exact->collision.boxMax, {30, 10, 30}));
    // No vertex lies in the carved part (x > 20, z > 10).
    for (uint32_t v = 0; v < exact->vertexCount; ++v) {
        const Vec3 p = PositionOf(exact.get(), v);
        EXPECT_FALSE(p.x > 20.5f && p.z > 10.5f) << v;
    }
}

// Small squares at y = 0 around each of the 9 x 9 sample points of a [0, 10] square, with bounds
// that make y the ray axis; `missing` squares left out.
Mesh Tiles(int missing) {
    Mesh m(new MeshRecord);
    const uint32_t tiles = 81 - uint32_t(missing);
    EXPECT_TRUE(AllocateMeshData(m.get(), gfx::FvfXyz, tiles * 4, tiles * 6));
    uint32_t t = 0;
    for (int i = 0; i < 81; ++i) {
        if (i < missing) continue;
        const float x = float(1 + i % 9), z = float(1 + i / 9);
        const float c[4][3] = {{x - 0.2f, 0, z - 0.2f},
                               {x - 0.2f, 0, z + 0.2f},
                               {x + 0.2f, 0, z - 0.2f},
                               {x + 0.2f, 0, z + 0.2f}};
        std::memcpy(m->vertices + t * 48, c, 48);
        const uint16_t o = uint16_t(t * 4);
        const uint16_t tri[6] = {
            o, uint16_t(o + 1), uint16_t(o + 2), uint16_t(o + 2), uint16_t(o + 1), uint16_t(o + 3)};
        std::memcpy(m->indices + t * 6, tri, sizeof tri);
        ++t;
    }
    m->drawVertexCount = m->vertexCount;
    m->drawPrimitiveCount = m->indexCount / 3;
    m->collision.boxMin = {0, -0.5f, 0};
    m->collision.boxMax = {10, 0.5f, 10};
    return m;
}

TEST_F(MeshBuilders, CoverageCountsTheRaysThatMeetTheMeshAcrossItsSmallestSide) {
    struct Case {
        int missing;
        int coverage;
    } cases[] = {{0, 2}, {4, 2}, {5, 1}, {80, 1}};  // 81 rays: up to 4 may miss (81 / 20)
    for (const Case& c : cases) {
        Mesh m = Tiles(c.missing);
        EXPECT_EQ(MeshRayGridCoverage(m.get(), 10, 10, 10), c.coverage) << c.missing;
    }
    // Bounds beside the triangles: no ray meets them. Counts above 50 give 0.
    Mesh away = Tiles(0);
    away->collision.boxMin = {20, -0.5f, 0};
    away->collision.boxMax = {30, 0.5f, 10};
    EXPECT_EQ(MeshRayGridCoverage(away.get(), 10, 10, 10), 0);
    Mesh full = Tiles(0);
    EXPECT_EQ(MeshRayGridCoverage(full.get(), 51, 10, 10), 0);
    // A closed box, and a sphere strip whose every ray meets it.
    Mesh box = Box({0, 0, 0}, {4, 5, 6});
    EXPECT_EQ(MeshRayGridCoverage(box.get(), 5, 5, 5), 2);
    EXPECT_EQ(MeshRayGridCoverage(box.get(), 1, 0, -4), 2);  // counts below 3 are raised
    Mesh sphere(new MeshRecord);
    ASSERT_TRUE(MakeSphereMesh(true, sphere.get(), 0, 0, 0, 5, 12, 16, Fvf274, 0));
    CalculateMeshBounds(sphere.get());
    EXPECT_EQ(MeshRayGridCoverage(sphere.get(), 5, 5, 5), 2);
}

TEST_F(MeshBuilders, BoxInsideMeshNeedsTheBoundsToHoldTheBoxAndRaysToFindTheMesh) {
    Mesh box = Box({0, 0, 0}, {10, 10, 10});
    EXPECT_TRUE(BoxInsideMesh(box.get(), 1, 1, 1, 9, 9, 9));
    EXPECT_TRUE(BoxInsideMesh(box.get(), 0, 0, 0, 10, 10, 10));
    EXPECT_FALSE(BoxInsideMesh(box.get(), -1, 1, 1, 9, 9, 9));
    EXPECT_FALSE(BoxInsideMesh(box.get(), 1, 1, 1, 9, 11, 9));
    Mesh away = Tiles(0);
    away->collision.boxMin = {20, -0.5f, 0};
    away->collision.boxMax = {30, 0.5f, 10};
    EXPECT_FALSE(BoxInsideMesh(away.get(), 21, 0, 1, 22, 0, 2));
    EXPECT_FALSE(BoxInsideMesh(nullptr, 0, 0, 0, 1, 1, 1));
}

}  // namespace
}  // namespace korvo::objects
