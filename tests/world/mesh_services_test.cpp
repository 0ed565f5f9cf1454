// The CSG code over the object library's own mesh services: cut-by-box takes a shape of more than
// 36 indices for a box only when the library's ray-grid coverage finds it solid, and
// ObjectContainsBox asks the library's box test of every mesh.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "objects/mesh/mesh_builders_internal.h"
#include "objects/objects_fixture.h"
#include "world/csg.h"
#include "world/csg_internal.h"
#include "world/world_fixtures.h"

namespace korvo::world {
namespace {

using objects::MeshRecord;

std::unique_ptr<MeshRecord> MeshOf(const test::TriMesh& t) {
    auto m = std::make_unique<MeshRecord>();
    EXPECT_TRUE(
        objects::AllocateMeshData(m.get(), 274, uint32_t(t.vertices.size()), uint32_t(t.indices.size())));
    std::memcpy(m->vertices, t.vertices.data(), t.vertices.size() * 32);
    std::memcpy(m->indices, t.indices.data(), t.indices.size() * 2);
    m->primitiveType = 4;
    m->drawVertexCount = m->vertexCount;
    m->drawPrimitiveCount = m->indexCount / 3;
    objects::CalculateMeshBounds(m.get());
    return m;
}

class MeshServices : public korvo::test::ObjectsTest {
  protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        BindObjectMeshServices();
    }
    void TearDown() override {
        BindCompilerMeshServices({});
        ObjectsTest::TearDown();
    }
};

TEST_F(MeshServices, CutByBoxTakesASolidShapeForABoxAndRefusesAHollowOne) {
    // A sphere finely enough made for every coverage ray to meet it.
    auto a = MeshOf(test::MakeBox({0, 0, 0}, {1, 1, 1}));
    auto sphere = MeshOf(test::MakeSphere({0, 0, 0}, 5, 12, 24));
    ASSERT_GT(sphere->indexCount, 36u);
    cCSG csg;
    ASSERT_TRUE(csg.CutByBox(a.get(), math::Identity(), sphere.get(), math::Identity()));
    EXPECT_EQ(a->indexCount, 0u);
    // Two slabs with a gap between them: half the rays across its thinnest side miss.
    test::TriMesh slabs = test::MakeBox({-3, -5, -5}, {3, 5, -2});
    const test::TriMesh far = test::MakeBox({-3, -5, 2}, {3, 5, 5});
    for (uint16_t i : far.indices) slabs.indices.push_back(uint16_t(i + slabs.vertices.size()));
    slabs.vertices.insert(slabs.vertices.end(), far.vertices.begin(), far.vertices.end());
    auto hollow = MeshOf(slabs);
    auto b = MeshOf(test::MakeBox({0, 0, 0}, {1, 1, 1}));
    EXPECT_EQ(objects::MeshRayGridCoverage(hollow.get(), 5, 5, 5), 1);
    EXPECT_FALSE(csg.CutByBox(b.get(), math::Identity(), hollow.get(), math::Identity()));
    EXPECT_EQ(b->indexCount, 36u);
}

TEST_F(MeshServices, ObjectContainsBoxAsksTheLibrarysBoxTest) {
    ASSERT_TRUE(objects::CreateObject(1, "box"));
    MeshRecord* m = Object(1)->rootFrame->mesh;
    ASSERT_TRUE(objects::MakeBoxMesh(true, m, 0, 0, 0, 2, 2, 2, 274, 0));
    ASSERT_TRUE(objects::FinishNewObject(1, 1.0f));
    EXPECT_EQ(ObjectContainsBox(1, 0.5f, 0.5f, 0.5f, 1, 1, 1), 1);
    EXPECT_EQ(ObjectContainsBox(1, 0.5f, 0.5f, 0.5f, 3, 1, 1), 0);
    EXPECT_EQ(ObjectContainsBox(2, 0, 0, 0, 1, 1, 1), 0);
    EXPECT_EQ(Error(), 7008);
}

}  // namespace
}  // namespace korvo::world
