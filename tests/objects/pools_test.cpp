// The buffer pools on the real graphics device: room in shared nodes, matching declarations, the
// points usage, the primitive limit, an indexed mesh placed past vertex 65535 read back from the
// buffers, private and over-budget meshes, re-pooling what shared a released node, updates, and a
// manager that starts again after its teardown.
#include <gtest/gtest.h>

#include <cstring>

#include "model_builder.h"
#include "objects_fixture.h"
#include "support/device_fixture.h"

namespace korvo::objects {
namespace {

class Pools : public test::ObjectsTest {
  protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        ASSERT_TRUE(offscreen.Make({}));
        test::LinkDevice(offscreen.device);
        Destructor();
        StartLibrary();
        ASSERT_NE(Device(), nullptr);
    }
    void TearDown() override {
        ObjectsTest::TearDown();
        test::LinkDevice(nullptr);
        Module().device = nullptr;
        offscreen.Release();
    }
    // A mesh of `count` position-only vertices numbered by their x, without indices.
    static MeshRecord* Positions(uint32_t count, float base = 0) {
        auto* m = new MeshRecord;
        m->fvf = gfx::FvfXyz;
        m->vertexSize = 12;
        m->vertexCount = m->drawVertexCount = count;
        m->drawPrimitiveCount = count / 3;
        m->vertices = AllocateArray<uint8_t>(size_t(count) * 12);
        for (uint32_t v = 0; v < count; ++v) {
            const float p[3] = {base + float(v), 1, 2};
            std::memcpy(m->vertices + v * 12, p, 12);
        }
        return m;
    }
    // An object of one limb carrying `mesh`, finished and with its buffer setting.
    ObjectRecord* Holder(int n, MeshRecord* mesh, bool own) {
        auto* o = new ObjectRecord;
        o->rootFrame = test::MakeFrame("m", mesh);
        EXPECT_TRUE(PublishObject(n, o));
        EXPECT_TRUE(FinishNewObject(n, 1.0f));
        o->ownBuffers = own ? 1 : 0;
        return o;
    }
    static std::vector<uint8_t> Read(gfx::VertexBuffer* b) {
        gfx::VertexBufferDesc d{};
        b->GetDesc(&d);
        void* data = nullptr;
        EXPECT_EQ(b->Lock(0, 0, &data, gfx::LockReadOnly), gfx::Ok);
        std::vector<uint8_t> out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + d.size);
        b->Unlock();
        return out;
    }
    test::OffscreenDevice offscreen;
};

TEST_F(Pools, SharedNodesNeedRoomBeyondTheMesh) {
    CObjectManager& m = ObjectManager;
    VertexPoolNode* node = m.GetVertexPoolNode(gfx::FvfXyz, nullptr, 12, 10, 0, false, 4);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->capacity, SharedVertexBudgetBytes / 12);  // a budget, not the 16 M vertex index
    node->used = node->capacity - 500;
    EXPECT_NE(m.GetVertexPoolNode(gfx::FvfXyz, nullptr, 12, 500, 0, false, 4), node);
    EXPECT_EQ(m.GetVertexPoolNode(gfx::FvfXyz, nullptr, 12, 499, 0, false, 4), node);
    // Indexed meshes start nodes of at most 65535 vertices.
    VertexPoolNode* indexed =
        m.GetVertexPoolNode(gfx::FvfXyz | gfx::FvfNormal, nullptr, 24, 10, 30, false, 4);
    ASSERT_NE(indexed, nullptr);
    EXPECT_EQ(indexed->capacity, 65535u);
    // A point list gets the points usage; a plain list above the primitive limit gets no node.
    VertexPoolNode* points = m.GetVertexPoolNode(gfx::FvfXyz | gfx::FvfDiffuse, nullptr, 16, 10, 0, true, 1);
    ASSERT_NE(points, nullptr);
    gfx::VertexBufferDesc d{};
    points->buffer->GetDesc(&d);
    EXPECT_TRUE(d.usage & gfx::UsagePoints);
    EXPECT_EQ(points->capacity, 10u);
    const uint32_t tooMany = (Module().caps.maxPrimitiveCount + 1) * 3;
    EXPECT_EQ(m.GetVertexPoolNode(gfx::FvfXyz, nullptr, 12, tooMany, 0, false, 4), nullptr);
    // An index node of a count of 0 is no node.
    EXPECT_EQ(m.GetIndexPoolNode(0, false), nullptr);
}

TEST_F(Pools, DeclarationMeshesShareOnlyIdenticalDeclarations) {
    CObjectManager& m = ObjectManager;
    const gfx::VertexElement a[] = {{0, 0, gfx::DeclFloat3, 0, gfx::DeclUsagePosition, 0}, gfx::DeclEnd};
    const gfx::VertexElement b[] = {{0, 0, gfx::DeclFloat3, 0, gfx::DeclUsageNormal, 0}, gfx::DeclEnd};
    gfx::VertexDeclaration *da = nullptr, *da2 = nullptr, *db = nullptr;
    ASSERT_EQ(Device()->CreateVertexDeclaration(a, &da), gfx::Ok);
    ASSERT_EQ(Device()->CreateVertexDeclaration(a, &da2), gfx::Ok);
    ASSERT_EQ(Device()->CreateVertexDeclaration(b, &db), gfx::Ok);
    VertexPoolNode* first = m.GetVertexPoolNode(0, da, 12, 10, 0, false, 4);
    EXPECT_EQ(m.GetVertexPoolNode(0, da2, 12, 10, 0, false, 4), first);
    EXPECT_NE(m.GetVertexPoolNode(0, db, 12, 10, 0, false, 4), first);
    da->Release();
    da2->Release();
    db->Release();
}

TEST_F(Pools, AnIndexedMeshPastVertex65535DrawsItsOwnVertices) {
    // 70000 plain vertices, then an indexed mesh of the same format in the same shared node.
    Holder(1, Positions(70000), false);
    MeshRecord* indexed = Positions(10, 500000);
    indexed->indexCount = 6;
    indexed->indices = AllocateArray<uint16_t>(6);
    const uint16_t idx[6] = {9, 0, 4, 4, 0, 7};
    std::memcpy(indexed->indices, idx, sizeof idx);
    indexed->drawPrimitiveCount = 2;
    Holder(2, indexed, false);
    ApplyObjectChanges();
    MeshBufferBinding* b = indexed->binding;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->vertexNode, Object(1)->rootFrame->mesh->binding->vertexNode);
    EXPECT_EQ(b->baseVertex, 70000u);
    EXPECT_EQ(b->startVertex, 0u);
    const std::vector<uint8_t> vertices = Read(b->vertexBuffer);
    void* data = nullptr;
    ASSERT_EQ(b->indexBuffer->Lock(0, 0, &data, gfx::LockReadOnly), gfx::Ok);
    const auto* indices = static_cast<const uint16_t*>(data) + b->startIndex;
    for (int k = 0; k < 6; ++k) {
        const size_t at = (size_t(b->baseVertex) + b->startVertex + indices[k]) * 12;
        float x = 0;
        std::memcpy(&x, vertices.data() + at, 4);
        EXPECT_EQ(x, 500000.0f + float(idx[k])) << "corner " << k;
    }
    b->indexBuffer->Unlock();
}

TEST_F(Pools, PrivateAndOverBudgetMeshesGetTheirOwnSize) {
    ObjectRecord* own = Holder(1, Positions(30), true);
    ApplyObjectChanges();
    ASSERT_NE(own->rootFrame->mesh->binding, nullptr);
    EXPECT_EQ(own->rootFrame->mesh->binding->vertexNode->capacity, 30u);
    const uint32_t big = SharedVertexBudgetBytes / 12 + 10;
    ObjectRecord* large = Holder(2, Positions(big), false);
    ApplyObjectChanges();
    ASSERT_NE(large->rootFrame->mesh->binding, nullptr);
    EXPECT_EQ(large->rootFrame->mesh->binding->vertexNode->capacity, big);
}

TEST_F(Pools, ReleasingASharedNodeRepoolsTheOtherMeshes) {
    ObjectRecord* a = Holder(1, Positions(30, 0), false);
    ObjectRecord* b = Holder(2, Positions(30, 100), false);
    ApplyObjectChanges();
    MeshRecord* mb = b->rootFrame->mesh;
    ASSERT_EQ(a->rootFrame->mesh->binding->vertexNode, mb->binding->vertexNode);
    DeleteObjectCommand(1);
    // b's mesh lost its node with a's and was placed again on its own.
    ASSERT_NE(mb->binding, nullptr);
    EXPECT_EQ(mb->binding->needsRepool, 0);
    ASSERT_NE(mb->binding->vertexNode, nullptr);
    EXPECT_EQ(mb->binding->startVertex, 0u);
    std::vector<uint8_t> v = Read(mb->binding->vertexBuffer);
    float x = 0;
    std::memcpy(&x, v.data(), 4);
    EXPECT_EQ(x, 100.0f);
    // Changed vertices reach the buffer at the next refresh.
    const float moved = 42;
    std::memcpy(mb->vertices, &moved, 4);
    mb->verticesChanged = 1;
    RefreshPooledMeshes();
    EXPECT_EQ(mb->verticesChanged, 0);
    v = Read(mb->binding->vertexBuffer);
    std::memcpy(&x, v.data(), 4);
    EXPECT_EQ(x, 42.0f);
}

TEST_F(Pools, TeardownAndResetStartWithoutNodes) {
    Holder(1, Positions(9), false);
    ApplyObjectChanges();
    EXPECT_NE(ObjectManager.vertexNodes, nullptr);
    ObjectManager.Teardown();
    ObjectManager.Reset();
    EXPECT_EQ(ObjectManager.vertexNodes, nullptr);
    EXPECT_EQ(ObjectManager.indexNodes, nullptr);
    EXPECT_EQ(ObjectManager.depthSortCapacity, 256u);
    EXPECT_EQ(ObjectManager.baseCullMode, 3u);
    EXPECT_EQ(ObjectManager.mirrorTint, 0x40000000u);
    ObjectManager.SizeQueues(uint32_t(ObjectTableSize));
    ObjectRecord* o = Holder(2, Positions(9), false);
    ApplyObjectChanges();
    ASSERT_NE(o->rootFrame->mesh->binding, nullptr);
    EXPECT_EQ(ObjectManager.vertexNodes, o->rootFrame->mesh->binding->vertexNode);
}

}  // namespace
}  // namespace korvo::objects
