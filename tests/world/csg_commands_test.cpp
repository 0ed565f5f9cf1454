// The CSG command bodies on numbered objects: checks of both numbers, every mesh of A against
// every visible mesh of B in their limbs' world space, B left as it was, A's base vertices
// dropped and the renderer told, a result too large reported, and the box containment query.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/objects_fixture.h"
#include "world/csg.h"
#include "world/world_fixtures.h"

namespace korvo::world {
namespace {

using objects::MeshRecord;

class CsgCommands : public korvo::test::ObjectsTest {
  protected:
    // Object n: one limb whose mesh is the box [lo, hi] (format 274), placed at `position`.
    void MakeBoxObject(int n, cVector3 lo, cVector3 hi, cVector3 position) {
        ASSERT_TRUE(objects::CreateObject(n, "box"));
        MeshRecord* m = Object(n)->rootFrame->mesh;
        const test::TriMesh box = test::MakeBox(lo, hi);
        ASSERT_TRUE(objects::AllocateMeshData(m, 274, 24, 36));
        std::memcpy(m->vertices, box.vertices.data(), 24 * 32);
        std::memcpy(m->indices, box.indices.data(), 72);
        m->primitiveType = 4;
        m->drawVertexCount = 24;
        m->drawPrimitiveCount = 12;
        ASSERT_TRUE(objects::FinishNewObject(n, 1.0f));
        objects::PositionObject(n, position.x, position.y, position.z);
    }
    MeshRecord* MeshOf(int n) { return Object(n)->meshes[0]; }
    test::Soup Soup(int n) {
        const MeshRecord* m = MeshOf(n);
        test::Soup s;
        for (uint32_t i = 0; i < m->indexCount; ++i) {
            cVertex v;
            std::memcpy(&v, m->vertices + 32 * m->indices[i], 32);
            s.push_back(v);
        }
        return s;
    }
    std::vector<uint8_t> Bytes(int n) {
        const MeshRecord* m = MeshOf(n);
        std::vector<uint8_t> bytes(m->vertices, m->vertices + m->vertexCount * m->vertexSize);
        bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(m->indices),
                     reinterpret_cast<uint8_t*>(m->indices + m->indexCount));
        return bytes;
    }
};

TEST_F(CsgCommands, EachTypeWorksInTheLimbsWorldSpaceAndLeavesBAsItWas) {
    // A's mesh [0, 2]^3 placed at x = 5; B's mesh [-1, 1]^3 placed at (7, 2, 2): a corner overlap.
    struct Case {
        void (*command)(int, int);
        double volume, area;
    } cases[] = {{PerformCSGMerge, 15, 42}, {PerformCSGClipBoth, 7, 24}, {PerformCSGClipFirst, -1, 21}};
    for (const Case& c : cases) {
        MakeBoxObject(1, {0, 0, 0}, {2, 2, 2}, {5, 0, 0});
        MakeBoxObject(2, {-1, -1, -1}, {1, 1, 1}, {7, 2, 2});
        const std::vector<uint8_t> b = Bytes(2);
        ASSERT_NE(MeshOf(1)->baseVertices, nullptr);
        Object(1)->frameChanged = 0;
        c.command(1, 2);
        EXPECT_EQ(Error(), 0);
        const test::Soup r = Soup(1);
        if (c.volume > 0) {
            EXPECT_NEAR(test::Volume(r), c.volume, 1e-3);
        }
        EXPECT_NEAR(test::Area(r), c.area, 1e-3);
        EXPECT_EQ(Bytes(2), b);
        EXPECT_EQ(MeshOf(1)->baseVertices, nullptr);
        EXPECT_EQ(Object(1)->frameChanged, 1);
        EXPECT_EQ(MeshOf(1)->collision.boxMin.x, 0.0f);  // A's own space
        objects::DeleteObject(1);
        objects::DeleteObject(2);
    }
    // Cut by box: A's triangles lie across B's box, so nothing goes.
    MakeBoxObject(1, {0, 0, 0}, {2, 2, 2}, {5, 0, 0});
    MakeBoxObject(2, {-1, -1, -1}, {1, 1, 1}, {7, 2, 2});
    const std::vector<uint8_t> a = Bytes(1);
    PerformCSGCutByBox(1, 2);
    EXPECT_EQ(Bytes(1), a);
}

TEST_F(CsgCommands, AnInvisibleMeshOfBCutsNothing) {
    MakeBoxObject(1, {0, 0, 0}, {2, 2, 2}, {0, 0, 0});
    MakeBoxObject(2, {1, 1, 1}, {3, 3, 3}, {0, 0, 0});
    MeshOf(2)->visible = 0;
    const std::vector<uint8_t> a = Bytes(1);
    PerformCSGClipFirst(1, 2);
    EXPECT_EQ(Bytes(1), a);
}

TEST_F(CsgCommands, BadNumbersAreReportedAndChangeNothing) {
    MakeBoxObject(1, {0, 0, 0}, {2, 2, 2}, {0, 0, 0});
    MakeBoxObject(2, {1, 1, 1}, {3, 3, 3}, {0, 0, 0});
    const std::vector<uint8_t> a = Bytes(1);
    struct Case {
        int a, b;
        int32_t error;
    } cases[] = {{0, 2, 7006}, {1, 22000001, 7006}, {3, 2, 7008}, {1, 9, 7008}};
    for (const Case& c : cases) {
        for (auto command : {PerformCSGMerge, PerformCSGClipBoth, PerformCSGClipFirst, PerformCSGCutByBox}) {
            command(c.a, c.b);
            EXPECT_EQ(Error(), c.error) << c.a << " " << c.b;
        }
    }
    EXPECT_EQ(Bytes(1), a);
    EXPECT_EQ(ObjectContainsBox(4, 0, 0, 0, 1, 1, 1), 0);
    EXPECT_EQ(Error(), 7008);
}

// The command table's CSG on locked vertex data: the locked limb mesh against a numbered mesh,
// both in their own space; nothing without a lock or for a bad mesh number; 116 while the CSG
// module has registered nothing.
TEST_F(CsgCommands, TheLockedVertexDataAgainstANumberedMesh) {
    RegisterCsgCommands();
    struct Case {
        void (*command)(int);
        double volume, area;
    } cases[] = {{objects::PerformCSGMergeOnVertexData, 15, 42},
                 {objects::PerformCSGClipBothOnVertexData, 7, 24},
                 {objects::PerformCSGClipFirstOnVertexData, -1, 21}};
    for (const Case& c : cases) {
        // A's mesh [0, 2]^3 placed far away (its own space counts); mesh 5 is [-1, 1]^3.
        MakeBoxObject(1, {0, 0, 0}, {2, 2, 2}, {50, 0, 0});
        MakeBoxObject(2, {-1, -1, -1}, {1, 1, 1}, {0, 0, 0});
        objects::MakeMeshFromObject(5, 2);
        ASSERT_EQ(Error(), 0);
        const std::vector<uint8_t> a = Bytes(1);
        c.command(5);  // no lock: nothing happens
        EXPECT_EQ(Bytes(1), a);
        objects::LockVertexDataForLimb(1, 0);
        c.command(22000001);
        EXPECT_NE(Error(), 0);
        EXPECT_EQ(Bytes(1), a);
        Object(1)->frameChanged = 0;
        c.command(5);
        EXPECT_EQ(Error(), 0);
        const test::Soup r = Soup(1);
        if (c.volume > 0) {
            EXPECT_NEAR(test::Volume(r), c.volume, 1e-3);
        }
        EXPECT_NEAR(test::Area(r), c.area, 1e-3);
        EXPECT_EQ(MeshOf(1)->baseVertices, nullptr);
        objects::UnlockVertexData();
        objects::DeleteMesh(5);
        objects::DeleteObject(1);
        objects::DeleteObject(2);
    }
    objects::BindCsgCommands({});
    objects::PerformCSGMergeOnVertexData(5);
    EXPECT_EQ(Error(), 116);
}

TEST_F(CsgCommands, AResultTooLargeForAMeshIsReportedAndAKeepsItsGeometry) {
    // A: a flat grid of 64 896 indices; B: a small grid 5 above it. Their union does not fit.
    auto grid = [this](int object, int n, float y) {
        ASSERT_TRUE(objects::CreateObject(object, "grid"));
        MeshRecord* m = Object(object)->rootFrame->mesh;
        const uint32_t vertices = uint32_t((n + 1) * (n + 1)), indices = uint32_t(6 * n * n);
        ASSERT_TRUE(objects::AllocateMeshData(m, 274, vertices, indices));
        auto* f = reinterpret_cast<float*>(m->vertices);
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x, f += 8) f[0] = float(x), f[1] = y, f[2] = float(z), f[4] = 1;
        uint16_t* i = m->indices;
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x) {
                const uint16_t c = uint16_t(z * (n + 1) + x), r = uint16_t(n + 1);
                for (uint16_t k :
                     {c, uint16_t(c + r), uint16_t(c + r + 1), c, uint16_t(c + r + 1), uint16_t(c + 1)})
                    *i++ = k;
            }
        m->primitiveType = 4;
        ASSERT_TRUE(objects::FinishNewObject(object, 1.0f));
    };
    grid(1, 104, 0);
    grid(2, 11, 5);
    const std::vector<uint8_t> a = Bytes(1);
    PerformCSGMerge(1, 2);
    EXPECT_EQ(Error(), 7029);
    EXPECT_EQ(Bytes(1), a);
    EXPECT_EQ(MeshOf(1)->indexCount, 64896u);
}

TEST_F(CsgCommands, ObjectContainsBoxAsksEveryMeshThroughTheService) {
    MakeBoxObject(1, {0, 0, 0}, {2, 2, 2}, {0, 0, 0});
    BindCompilerMeshServices({});
    EXPECT_EQ(ObjectContainsBox(1, 0.5f, 0.5f, 0.5f, 1, 1, 1), 0);
    CompilerMeshServices services;
    services.BoxInsideMesh = [](MeshRecord* m, float x1, float, float, float x2, float, float) {
        return m->collision.boxMin.x <= x1 && m->collision.boxMax.x >= x2;
    };
    BindCompilerMeshServices(services);
    EXPECT_EQ(ObjectContainsBox(1, 0.5f, 0.5f, 0.5f, 1, 1, 1), 1);
    EXPECT_EQ(ObjectContainsBox(1, 0.5f, 0.5f, 0.5f, 3, 1, 1), 0);
    EXPECT_EQ(Error(), 0);
    BindCompilerMeshServices({});
}

}  // namespace
}  // namespace korvo::world
