// The universe's decal ring and batches: a decal placed on a wall at the last ray hit with its
// atlas frame clamped, refused at the wall's edge, the ring wrapping at the 10,923rd decal, the
// first atlas layout kept; meshes batched by texture names in any case, kept apart by effect, and
// the 43,688-vertex limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "objects/objects_fixture.h"
#include "world/universe_fixtures.h"

namespace korvo::world {
namespace {

class UniverseDecalTest : public korvo::test::ObjectsTest {};

struct DecalVertex {
    Vec3 p;
    float u, v;
};
static_assert(sizeof(DecalVertex) == 20);

DecalVertex VertexAt(const MeshRecord* m, uint32_t n) {
    DecalVertex d;
    std::memcpy(&d, m->vertices + size_t(n) * 20, 20);
    return d;
}

TEST_F(UniverseDecalTest, DecalsLieOnTheWallAtTheLastHitAndTheRingWraps) {
    auto u = test::MakeWorld();
    test::QueueTwoRooms(u.get());
    u->Build();
    u->AddDecal(10, 0);  // no decal mesh yet: nothing
    u->SetDecalImage(0, 4, 2);
    ASSERT_NE(u->decalMesh, nullptr);
    EXPECT_EQ(u->decalMesh->vertexCount, DecalVertices);
    EXPECT_EQ(u->decalMesh->drawPrimitiveCount, 0u);
    u->SetDecalImage(0, 8, 8);  // the first layout stays
    EXPECT_EQ(u->framesAcross, 4);
    EXPECT_EQ(u->lastFrame, 7);

    ASSERT_EQ(u->RayCast(150, 50, -50, 50, 50, -50), 50);
    u->AddDecal(10, -3);  // frame 0
    ASSERT_EQ(u->ringPosition, 4u);
    EXPECT_EQ(u->decalMesh->drawPrimitiveCount, 2u);
    for (uint32_t k = 0; k < 4; ++k) {
        const DecalVertex d = VertexAt(u->decalMesh, k);
        EXPECT_NEAR(d.p.x, 100.2f, 1e-3f);  // lifted off the wall by 0.2
        EXPECT_NEAR(std::fabs(d.p.y - 50), 5, 1e-3f);
        EXPECT_NEAR(std::fabs(d.p.z + 50), 5, 1e-3f);
    }
    EXPECT_FLOAT_EQ(VertexAt(u->decalMesh, 0).u, 0.25f);
    EXPECT_FLOAT_EQ(VertexAt(u->decalMesh, 1).v, 0.5f);
    EXPECT_FLOAT_EQ(VertexAt(u->decalMesh, 2).u, 0.0f);
    u->AddDecal(10, 100);  // the last frame: column 3, row 1
    EXPECT_FLOAT_EQ(VertexAt(u->decalMesh, 6).u, 0.75f);
    EXPECT_FLOAT_EQ(VertexAt(u->decalMesh, 6).v, 0.5f);
    EXPECT_FLOAT_EQ(VertexAt(u->decalMesh, 5).u, 1.0f);
    EXPECT_FLOAT_EQ(VertexAt(u->decalMesh, 5).v, 1.0f);

    // At the wall's edge a corner finds no wall: nothing is placed.
    ASSERT_GT(u->RayCast(150, 50, -3, 50, 50, -3), 0);
    const uint32_t before = u->ringPosition;
    u->AddDecal(10, 0);
    EXPECT_EQ(u->ringPosition, before);

    // The 10,923rd decal goes where the first went.
    ASSERT_GT(u->RayCast(150, 30, -60, 50, 30, -60), 0);
    for (uint32_t n = 3; n <= DecalQuads; ++n) u->AddDecal(4, 0);
    EXPECT_EQ(u->ringPosition, 0u);
    EXPECT_EQ(u->decalMesh->drawPrimitiveCount, DecalQuads * 2);
    EXPECT_NEAR(std::fabs(VertexAt(u->decalMesh, 0).p.z + 50), 5, 1e-3f);  // still the first decal
    u->AddDecal(4, 0);
    EXPECT_EQ(u->ringPosition, 4u);
    EXPECT_NEAR(std::fabs(VertexAt(u->decalMesh, 0).p.z + 60), 2, 1e-3f);
    EXPECT_EQ(u->decalMesh->drawPrimitiveCount, DecalQuads * 2);
}

// A triangle-list mesh of `vertices` vertices without indices, with one texture slot.
MeshRecord* Part(uint32_t vertices, const char* texture) {
    auto* m = new MeshRecord;
    objects::AllocateMeshData(m, test::LevelFvf, vertices, 0);
    for (uint32_t v = 0; v < vertices; ++v)
        objects::WriteVertex(test::LevelFvf, m->vertices, v, float(v % 7), float(v % 5), float(v % 3), 0, 1,
                             0, 0, 0, 0);
    m->primitiveType = gfx::PtTriangleList;
    m->drawVertexCount = vertices;
    m->drawPrimitiveCount = vertices / 3;
    m->textures = new objects::TextureSlot[1];
    m->textureCount = 1;
    std::strcpy(m->textures[0].fileName, texture);
    objects::CalculateMeshBounds(m);
    return m;
}

TEST_F(UniverseDecalTest, MeshesBatchByTextureNamesInAnyCaseBelowTheVertexLimit) {
    CUniverse u;
    UniverseArea area;
    std::unique_ptr<MeshRecord> a(Part(30000, "Wall.png")), b(Part(13687, "WALL.PNG")),
        c(Part(13688, "wall.png")), d(Part(30, "floor.png"));
    MeshHolder* first = u.AddToBatch(&area, a.get(), nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->batch, 1);
    EXPECT_NE(first->mesh, a.get());                          // a copy
    EXPECT_EQ(u.AddToBatch(&area, b.get(), nullptr), first);  // 43,687 cut to 43,684
    EXPECT_EQ(first->mesh->vertexCount, 43687u);
    EXPECT_EQ(first->mesh->drawPrimitiveCount, 43687u / 3);
    ASSERT_EQ(area.list1.size(), 1u);

    UniverseArea other;
    MeshHolder* h = u.AddToBatch(&other, a.get(), nullptr);
    MeshHolder* apart = u.AddToBatch(&other, c.get(), nullptr);  // 43,688: a batch of its own
    EXPECT_NE(apart, h);
    EXPECT_EQ(other.list1.size(), 2u);
    EXPECT_EQ(h->mesh->vertexCount, 30000u);
    EXPECT_NE(u.AddToBatch(&other, d.get(), nullptr), h);  // another texture
    EXPECT_EQ(other.list1.size(), 3u);

    // Different effects keep meshes apart even with the same names.
    objects::cSpecialEffect effect;
    std::unique_ptr<MeshRecord> e(Part(30, "wall.png"));
    e->effect = &effect;
    EXPECT_FALSE(MeshesBatchable(a.get(), e.get()));
    EXPECT_TRUE(MeshesBatchable(a.get(), b.get()));
    e->effect = nullptr;
}

}  // namespace
}  // namespace korvo::world
