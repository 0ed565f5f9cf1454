// CSG of meshes: union, difference, clip and cut by box of two boxes overlapping at a corner
// (straight and with B turned 45 degrees), sharing face planes, one inside the other and apart;
// volumes, areas and closed surfaces of the results, B byte for byte as it was, A intact when the
// result does not fit a mesh, triangles without area changing nothing, and the compiler's input
// from meshes of other formats and kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "objects/objects_internal.h"
#include "world/compiler_internal.h"
#include "world/csg.h"
#include "world/csg_internal.h"
#include "world/world_fixtures.h"

namespace korvo::world {
namespace {

using math::Matrix;
using objects::MeshRecord;
using test::MakeBox;

constexpr uint32_t Fvf274 = 274;
const float Root2 = std::sqrt(2.0f);

std::unique_ptr<MeshRecord> MeshOf(const test::TriMesh& t) {
    auto m = std::make_unique<MeshRecord>();
    EXPECT_TRUE(
        objects::AllocateMeshData(m.get(), Fvf274, uint32_t(t.vertices.size()), uint32_t(t.indices.size())));
    std::memcpy(m->vertices, t.vertices.data(), t.vertices.size() * 32);
    std::memcpy(m->indices, t.indices.data(), t.indices.size() * 2);
    m->primitiveType = 4;
    m->drawVertexCount = m->vertexCount;
    m->drawPrimitiveCount = m->indexCount / 3;
    objects::CalculateMeshBounds(m.get());
    return m;
}

test::Soup SoupOf(const MeshRecord& m) {
    EXPECT_EQ(m.fvf, Fvf274);
    test::Soup s;
    for (uint32_t i = 0; i < m.indexCount; ++i) {
        cVertex v;
        std::memcpy(&v, m.vertices + 32 * m.indices[i], 32);
        s.push_back(v);
    }
    return s;
}

// Everything of a mesh that an operation could change.
struct Snapshot {
    explicit Snapshot(const MeshRecord& m)
        : fvf(m.fvf),
          vertexSize(m.vertexSize),
          vertexCount(m.vertexCount),
          indexCount(m.indexCount),
          primitiveType(m.primitiveType),
          drawVertexCount(m.drawVertexCount),
          drawPrimitiveCount(m.drawPrimitiveCount),
          vertices(m.vertices, m.vertices + size_t(m.vertexCount) * m.vertexSize),
          indices(m.indices, m.indices + m.indexCount),
          box{m.collision.boxMin, m.collision.boxMax} {}
    bool operator==(const Snapshot& o) const {
        return fvf == o.fvf && vertexSize == o.vertexSize && vertexCount == o.vertexCount &&
               indexCount == o.indexCount && primitiveType == o.primitiveType &&
               drawVertexCount == o.drawVertexCount && drawPrimitiveCount == o.drawPrimitiveCount &&
               vertices == o.vertices && indices == o.indices && std::memcmp(box, o.box, sizeof box) == 0;
    }
    uint32_t fvf, vertexSize, vertexCount, indexCount;
    int32_t primitiveType;
    uint32_t drawVertexCount, drawPrimitiveCount;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    math::Vec3 box[2];
};

enum Type { Union = 1, Difference = 2, Clip = 3, Cut = 4 };

bool RunCsg(Type type, MeshRecord* a, const Matrix& ma, MeshRecord* b, const Matrix& mb) {
    cCSG csg;
    switch (type) {
        case Union:
            return csg.MergeWithHSR(a, ma, b, mb);
        case Difference:
            return csg.ClipBoth(a, ma, b, mb);
        case Clip:
            return csg.ClipFirst(a, ma, b, mb);
        case Cut:
            return csg.CutByBox(a, ma, b, mb);
    }
    return false;
}

// A = [0, 2]^3 in world space (its mesh lies 10 to the left and its matrix brings it back);
// B = the box of side 2 centred on `centre`, turned about y by `degrees`.
struct Scene {
    Scene(math::Vec3 half, math::Vec3 centre, float degrees, math::Vec3 aLo = {0, 0, 0},
          math::Vec3 aHi = {2, 2, 2}) {
        a = MeshOf(MakeBox({aLo.x - 10, aLo.y, aLo.z}, {aHi.x - 10, aHi.y, aHi.z}));
        b = MeshOf(MakeBox({-half.x, -half.y, -half.z}, {half.x, half.y, half.z}));
        ma = math::Translation(10, 0, 0);
        mb = math::Multiply(math::RotationY(degrees * 3.14159265f / 180),
                            math::Translation(centre.x, centre.y, centre.z));
    }
    std::unique_ptr<MeshRecord> a, b;
    Matrix ma, mb;
};

struct Expected {
    Type type;
    double volume;  // < 0: not checked (an open result)
    double area;
    bool closed;
};

void CheckScene(const char* name, math::Vec3 half, math::Vec3 centre, float degrees,
                std::initializer_list<Expected> table, math::Vec3 aLo = {0, 0, 0},
                math::Vec3 aHi = {2, 2, 2}) {
    for (const Expected& e : table) {
        SCOPED_TRACE(std::string(name) + " type " + std::to_string(e.type));
        Scene s(half, centre, degrees, aLo, aHi);
        const Snapshot b(*s.b);
        ASSERT_TRUE(RunCsg(e.type, s.a.get(), s.ma, s.b.get(), s.mb));
        EXPECT_TRUE(Snapshot(*s.b) == b);  // the cutting shape ends exactly as it was
        // The result is in A's own space: 10 to the left of the world.
        test::Soup r = SoupOf(*s.a);
        for (cVertex& v : r) v.x += 10;
        if (e.volume >= 0) {
            EXPECT_NEAR(test::Volume(r), e.volume, 2e-3);
        }
        EXPECT_NEAR(test::Area(r), e.area, 2e-3);
        EXPECT_EQ(test::Closed(r), e.closed);
        EXPECT_EQ(s.a->drawPrimitiveCount * 3, s.a->indexCount);
        EXPECT_EQ(s.a->drawVertexCount, s.a->vertexCount);
        EXPECT_EQ(s.a->primitiveType, 4);
        // The bounds are A's again, in its own space.
        float minX = 1e6f;
        for (const cVertex& v : r) minX = std::fmin(minX, v.x - 10);
        if (!r.empty()) {
            EXPECT_FLOAT_EQ(s.a->collision.boxMin.x, minX);
        }
    }
}

TEST(CSG, BoxesOverlappingAtACorner) {
    // Overlap 1: union 8 + 8 - 1, difference 8 - 1; A's surface inside B is three unit squares,
    // and so is B's inside A.
    CheckScene("corner", {1, 1, 1}, {2, 2, 2}, 0,
               {{Union, 15, 42, true}, {Difference, 7, 24, true}, {Clip, -1, 21, false}, {Cut, 8, 24, true}});
}

TEST(CSG, BoxesOverlappingAtACornerWithBTurned45Degrees) {
    // B's footprint is a diamond reaching sqrt 2 from (2, 2): the overlap is a right triangle of
    // area 1 over a height of 1. A's surface inside B: 1 (top) + 2 sqrt 2 (two sides); B's inside
    // A: 1 (bottom) + 2 (its side facing A).
    CheckScene("turned", {1, 1, 1}, {2, 2, 2}, 45,
               {{Union, 15, 48 - (1 + 2 * Root2) - 3, true},
                {Difference, 7, 24 - (1 + 2 * Root2) + 3, true},
                {Clip, -1, 24 - (1 + 2 * Root2), false}});
}

TEST(CSG, TurnedBoxesTouchingFaceToFace) {
    // A = [0, 2]^3 and B its twin beside it along x, both turned 45 degrees about y: the touching
    // faces lie in one diagonal plane facing opposite ways, whose normals' components sum to
    // zero. Orientation decides both: the union drops both faces, the difference swaps A's face
    // for B's turned over.
    for (Type type : {Union, Difference, Clip}) {
        SCOPED_TRACE(type);
        test::TriMesh ma = MakeBox({0, 0, 0}, {2, 2, 2}), mb = MakeBox({-1, -1, -1}, {1, 1, 1});
        test::TurnAboutY(ma, {0, 0, 0}, 45);
        auto a = MeshOf(ma), b = MeshOf(mb);
        // A's centre (1, 1, 1) turns to (sqrt 2, 1, 0) and its x axis to (1, 0, -1)/sqrt 2: B's
        // centre lies 2 further along it.
        const Matrix mbw =
            math::Multiply(math::RotationY(45 * 3.14159265f / 180), math::Translation(2 * Root2, 1, -Root2));
        const Snapshot bb(*b);
        ASSERT_TRUE(RunCsg(type, a.get(), math::Identity(), b.get(), mbw));
        const test::Soup r = SoupOf(*a);
        EXPECT_TRUE(Snapshot(*b) == bb);
        if (type == Union) {
            EXPECT_NEAR(test::Volume(r), 16, 2e-3);
            EXPECT_NEAR(test::Area(r), 40, 2e-3);
            EXPECT_TRUE(test::Closed(r));
        } else if (type == Difference) {
            EXPECT_NEAR(test::Volume(r), 8, 2e-3);
            EXPECT_NEAR(test::Area(r), 24, 2e-3);
            EXPECT_TRUE(test::Closed(r));
        } else {
            EXPECT_NEAR(test::Area(r), 20, 2e-3);  // the touching face is gone
        }
    }
}

TEST(CSG, BoxesSharingFacePlanes) {
    // B = [1, 3] x [1, 3] x [0, 2]: the tops and bottoms lie in one plane. The union is an
    // L-shaped prism (footprint 7, perimeter 12), the difference another (footprint 3,
    // perimeter 8); A's surface inside B (coplanar parts included) is 6.
    CheckScene(
        "shared", {1, 1, 1}, {2, 2, 1}, 0,
        {{Union, 14, 2 * 7 + 12 * 2, true}, {Difference, 6, 2 * 3 + 8 * 2, true}, {Clip, -1, 18, false}});
}

TEST(CSG, OneBoxInsideTheOther) {
    // B = [0.5, 1.5]^3 inside A: the union and the clip keep A's whole surface (cut into
    // fragments where B's planes pass), the difference adds B's surface facing in.
    CheckScene("inside", {0.5f, 0.5f, 0.5f}, {1, 1, 1}, 0,
               {{Union, 8, 24, true}, {Difference, 7, 30, true}, {Clip, 8, 24, true}});
    // A inside B = [-1, 3]^3: the union is B, the difference and the clip leave nothing.
    CheckScene("within", {2, 2, 2}, {1, 1, 1}, 0,
               {{Union, 64, 96, true}, {Difference, 0, 0, true}, {Clip, 0, 0, true}});
}

TEST(CSG, ClippedFacesComeBackAsTheirFragments) {
    // B inside A: B's planes cut A's faces on their way down B's tree and every piece is kept, so
    // A keeps its whole surface, in the fragments of the cut faces; nothing of B is added.
    Scene s({0.5f, 0.5f, 0.5f}, {1, 1, 1}, 0);
    const test::Soup before = SoupOf(*s.a);
    ASSERT_TRUE(RunCsg(Clip, s.a.get(), s.ma, s.b.get(), s.mb));
    const test::Soup after = SoupOf(*s.a);
    EXPECT_NEAR(test::Area(after), test::Area(before), 2e-3);
    EXPECT_GT(after.size(), before.size());
}

TEST(CSG, BoxesMoreThanOneTenthApart) {
    // A = [0, 1]^3, B 0.15 beyond it: clipping and cutting leave A as it was; the union holds both.
    for (Type type : {Difference, Clip, Cut}) {
        Scene s({0.425f, 0.5f, 0.5f}, {1.575f, 0.5f, 0.5f}, 0, {0, 0, 0}, {1, 1, 1});
        const Snapshot a(*s.a), b(*s.b);
        ASSERT_TRUE(RunCsg(type, s.a.get(), s.ma, s.b.get(), s.mb));
        EXPECT_TRUE(Snapshot(*s.a) == a) << type;
        EXPECT_TRUE(Snapshot(*s.b) == b) << type;
    }
    CheckScene("apart", {0.425f, 0.5f, 0.5f}, {1.575f, 0.5f, 0.5f}, 0,
               {{Union, 1 + 0.85, 6 + 2 * (0.85 + 0.85 + 1), true}}, {0, 0, 0}, {1, 1, 1});
}

TEST(CSG, CutByBoxRemovesTheTrianglesWhollyInsideTheGrownBox) {
    // A grid of 10 x 10 quads over [0, 10] in x and z; B's box reaches x = 5.05, grown to 5.15:
    // the five columns below x = 5 go, the column across the boundary stays.
    test::TriMesh grid;
    for (int z = 0; z <= 10; ++z)
        for (int x = 0; x <= 10; ++x) grid.vertices.push_back(cVertex(float(x), 0, float(z)));
    for (int z = 0; z < 10; ++z)
        for (int x = 0; x < 10; ++x) {
            uint16_t i = uint16_t(z * 11 + x);
            grid.indices.insert(grid.indices.end(), {i, uint16_t(i + 11), uint16_t(i + 12), i,
                                                     uint16_t(i + 12), uint16_t(i + 1)});
        }
    auto a = MeshOf(grid);
    auto b = MeshOf(MakeBox({-1, -1, -1}, {5.05f, 1, 11}));
    const Snapshot bb(*b);
    cCSG csg;
    ASSERT_TRUE(csg.CutByBox(a.get(), math::Identity(), b.get(), math::Identity()));
    EXPECT_EQ(a->indexCount, 300u);
    EXPECT_EQ(a->drawPrimitiveCount, 100u);
    EXPECT_EQ(a->vertexCount, 121u);  // the vertices stay
    for (uint32_t i = 0; i < a->indexCount; i += 3) {
        float maxX = 0;
        for (int k = 0; k < 3; ++k)
            maxX = std::fmax(maxX, reinterpret_cast<const float*>(a->vertices)[8 * a->indices[i + k]]);
        EXPECT_GT(maxX, 5.15f);
    }
    EXPECT_TRUE(Snapshot(*b) == bb);
    // The same mesh under the same matrix: identical boxes, nothing happens.
    auto c = MeshOf(MakeBox({-1, -1, -1}, {5.05f, 1, 11}));
    const Snapshot same(*c);
    ASSERT_TRUE(csg.CutByBox(c.get(), math::Identity(), c.get(), math::Identity()));
    EXPECT_TRUE(Snapshot(*c) == same);
}

TEST(CSG, CutByBoxTakesLargerShapesForBoxesOnlyWhenTheirRaysHit) {
    auto a = MeshOf(MakeBox({0, 0, 0}, {1, 1, 1}));
    auto sphere = MeshOf(test::MakeSphere({0, 0, 0}, 5, 6, 8));
    ASSERT_GT(sphere->indexCount, 36u);
    const Snapshot before(*a);
    cCSG csg;
    // Without the coverage service, or with partial coverage, B is no box.
    BindCompilerMeshServices({});
    EXPECT_FALSE(csg.CutByBox(a.get(), math::Identity(), sphere.get(), math::Identity()));
    static int coverage = 1;
    CompilerMeshServices services;
    services.MeshRayGridCoverage = [](MeshRecord*, int x, int y, int z) {
        return x == 5 && y == 5 && z == 5 ? coverage : 0;
    };
    BindCompilerMeshServices(services);
    EXPECT_FALSE(csg.CutByBox(a.get(), math::Identity(), sphere.get(), math::Identity()));
    EXPECT_TRUE(Snapshot(*a) == before);
    coverage = 2;
    EXPECT_TRUE(csg.CutByBox(a.get(), math::Identity(), sphere.get(), math::Identity()));
    EXPECT_EQ(a->indexCount, 0u);  // every corner of A lies in the sphere's box
    BindCompilerMeshServices({});
    EXPECT_FALSE(csg.CutByBox(nullptr, math::Identity(), sphere.get(), math::Identity()));
}

TEST(CSG, AResultTooLargeForAMeshLeavesAIntact) {
    // A flat grid of 64 896 indices merged with a small grid apart: 65 622 indices do not fit.
    auto grid = [](int n, float y) {
        test::TriMesh g;
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x) g.vertices.push_back(cVertex(float(x), y, float(z)));
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x) {
                uint16_t i = uint16_t(z * (n + 1) + x);
                g.indices.insert(g.indices.end(), {i, uint16_t(i + n + 1), uint16_t(i + n + 2), i,
                                                   uint16_t(i + n + 2), uint16_t(i + 1)});
            }
        return g;
    };
    auto a = MeshOf(grid(104, 0));
    auto b = MeshOf(grid(11, 5));
    const Snapshot before(*a), bb(*b);
    cCSG csg;
    EXPECT_FALSE(csg.MergeWithHSR(a.get(), math::Identity(), b.get(), math::Identity()));
    EXPECT_EQ(csg.LastWeld(), WeldResult::TooLarge);
    EXPECT_TRUE(Snapshot(*a) == before);
    EXPECT_TRUE(Snapshot(*b) == bb);

    // The weld itself: more than 65 535 indices change nothing; 65 535 distinct vertices fit.
    std::vector<cVertex> list(65538);
    for (size_t i = 0; i < list.size(); ++i) list[i] = cVertex(float(i), 0, 0);
    EXPECT_FALSE(csg.WeldAndRebuild(a.get(), list.data(), list.size()));
    EXPECT_EQ(csg.LastWeld(), WeldResult::TooLarge);
    EXPECT_TRUE(Snapshot(*a) == before);
    EXPECT_TRUE(csg.WeldAndRebuild(a.get(), list.data(), 65535));
    EXPECT_EQ(a->vertexCount, 65535u);
    EXPECT_EQ(a->indices[65534], 65534);
}

TEST(CSG, WeldingSharesTheFirstEqualVertex) {
    cCSG csg;
    MeshRecord target;
    cVertex p(1, 2, 3), q(1, 2, 3), r(0, 0, 0), s(-0.0f, 0, 0);
    q.tv = 0.5f;
    cVertex nan(std::nanf(""), 0, 0);
    const cVertex list[9] = {p, q, r, s, p, q, nan, nan, r};
    ASSERT_TRUE(csg.WeldAndRebuild(&target, list, 9));
    EXPECT_EQ(target.vertexCount, 5u);  // p, q, r (= s), nan, nan
    const uint16_t expected[9] = {0, 1, 2, 2, 0, 1, 3, 4, 2};
    EXPECT_EQ(std::memcmp(target.indices, expected, sizeof expected), 0);
    EXPECT_EQ(target.fvf, Fvf274);
    EXPECT_EQ(target.drawPrimitiveCount, 3u);
    EXPECT_TRUE(cCSG::VerticesEqual(r, s));
    EXPECT_FALSE(cCSG::VerticesEqual(p, q));
    EXPECT_FALSE(cCSG::VerticesEqual(nan, nan));
    // An empty result empties the mesh.
    ASSERT_TRUE(csg.WeldAndRebuild(&target, nullptr, 0));
    EXPECT_EQ(target.vertexCount, 0u);
    EXPECT_EQ(target.indexCount, 0u);
}

TEST(CSG, ATriangleWithoutAreaInAChangesNoResult) {
    for (Type type : {Union, Difference, Clip}) {
        Scene plain({1, 1, 1}, {2, 2, 2}, 30), spoiled({1, 1, 1}, {2, 2, 2}, 30);
        test::TriMesh box = MakeBox({-10, 0, 0}, {-8, 2, 2});
        const uint16_t n = uint16_t(box.vertices.size());
        box.vertices.insert(box.vertices.end(),
                            {cVertex(-9, 1, 1), cVertex(-9, 1.5f, 1), cVertex(-9, 1.25f, 1)});
        box.indices.insert(box.indices.begin() + 9, {n, uint16_t(n + 1), uint16_t(n + 2)});
        spoiled.a = MeshOf(box);
        ASSERT_TRUE(RunCsg(type, plain.a.get(), plain.ma, plain.b.get(), plain.mb));
        ASSERT_TRUE(RunCsg(type, spoiled.a.get(), spoiled.ma, spoiled.b.get(), spoiled.mb));
        EXPECT_TRUE(Snapshot(*plain.a) == Snapshot(*spoiled.a)) << type;
    }
}

TEST(CSG, NormalsAreRecomputedForAAloneAfterClipping) {
    static std::vector<MeshRecord*> calls;
    calls.clear();
    CompilerMeshServices services;
    services.GenerateMeshNormals = [](MeshRecord* m) { calls.push_back(m); };
    BindCompilerMeshServices(services);
    for (Type type : {Union, Difference, Clip}) {
        Scene s({1, 1, 1}, {2, 2, 2}, 0);
        calls.clear();
        ASSERT_TRUE(RunCsg(type, s.a.get(), s.ma, s.b.get(), s.mb));
        EXPECT_EQ(calls, type == Union ? std::vector<MeshRecord*>{} : std::vector<MeshRecord*>{s.a.get()});
    }
    BindCompilerMeshServices({});
}

TEST(CSG, MeshesTheCompilerCannotTakeLeaveAUnchanged) {
    // A strip as A, a strip as B of a clip, a singular matrix for A, null meshes.
    Scene s({1, 1, 1}, {2, 2, 2}, 0);
    const Snapshot a(*s.a), b(*s.b);
    s.a->primitiveType = 5;
    for (Type type : {Union, Difference, Clip}) EXPECT_FALSE(RunCsg(type, s.a.get(), s.ma, s.b.get(), s.mb));
    s.a->primitiveType = 4;
    s.b->primitiveType = 5;
    EXPECT_FALSE(RunCsg(Difference, s.a.get(), s.ma, s.b.get(), s.mb));
    EXPECT_FALSE(RunCsg(Clip, s.a.get(), s.ma, s.b.get(), s.mb));
    s.b->primitiveType = 4;
    for (Type type : {Union, Difference, Clip})
        EXPECT_FALSE(RunCsg(type, s.a.get(), math::Scaling(1, 0, 1), s.b.get(), s.mb));
    for (Type type : {Union, Difference, Clip, Cut}) {
        EXPECT_FALSE(RunCsg(type, nullptr, s.ma, s.b.get(), s.mb));
        EXPECT_FALSE(RunCsg(type, s.a.get(), s.ma, nullptr, s.mb));
    }
    EXPECT_TRUE(Snapshot(*s.a) == a);
    EXPECT_TRUE(Snapshot(*s.b) == b);

    // The compiler refuses a strip as its first mesh and makes no tree.
    cCompiler compiler;
    s.b->primitiveType = 5;
    EXPECT_FALSE(compiler.CompileScene(s.b.get(), s.mb, nullptr, s.mb));
    EXPECT_EQ(compiler.GetTree(), nullptr);
    EXPECT_EQ(compiler.OutputTriangles(false), nullptr);
}

TEST(CSG, MeshesOfOtherFormatsAndWithoutIndicesAreRead) {
    // A as positions and normals only, without indices (consecutive triples); B as positions
    // with a colour. The union is right, A comes out in format 274 and B keeps its own.
    const test::Soup boxA = test::SoupOf(MakeBox({0, 0, 0}, {2, 2, 2}));
    MeshRecord a;
    ASSERT_TRUE(objects::AllocateMeshData(&a, gfx::FvfXyz | gfx::FvfNormal, uint32_t(boxA.size()), 0));
    for (size_t i = 0; i < boxA.size(); ++i) std::memcpy(a.vertices + 24 * i, &boxA[i], 24);
    a.primitiveType = 4;
    objects::CalculateMeshBounds(&a);
    const test::TriMesh boxB = MakeBox({1, 1, 1}, {3, 3, 3});
    MeshRecord b;
    ASSERT_TRUE(objects::AllocateMeshData(&b, gfx::FvfXyz | gfx::FvfDiffuse, 24, 36));
    for (size_t i = 0; i < 24; ++i) std::memcpy(b.vertices + 16 * i, &boxB.vertices[i], 12);
    std::memcpy(b.indices, boxB.indices.data(), 72);
    b.primitiveType = 4;
    const Snapshot bb(b);
    cCSG csg;
    ASSERT_TRUE(csg.MergeWithHSR(&a, math::Identity(), &b, math::Identity()));
    EXPECT_EQ(a.fvf, Fvf274);
    EXPECT_NEAR(test::Volume(SoupOf(a)), 15, 1e-3);
    EXPECT_TRUE(test::Closed(SoupOf(a)));
    EXPECT_TRUE(Snapshot(b) == bb);
}

}  // namespace
}  // namespace korvo::world
