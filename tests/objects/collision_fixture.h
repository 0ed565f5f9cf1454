// The object library brought up for the collision tests with every piece of collision state at
// its load value, plus makers of box, plane and grid objects whose geometry the tests know, and
// instances of them. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/checklist.h"
#include "objects/collision/collision_internal.h"
#include "objects_fixture.h"

namespace korvo::test {

using math::Vec3;
using objects::FrameRecord;
using objects::MeshRecord;
using objects::ObjectRecord;

// A position-only mesh (FVF 0x2, 12 bytes a vertex) from corners and 16-bit indices.
inline MeshRecord* PositionMesh(const std::vector<Vec3>& corners, const std::vector<uint16_t>& indices) {
    auto* m = new MeshRecord;
    m->fvf = 0x2;
    m->vertexSize = 12;
    m->vertexCount = uint32_t(corners.size());
    m->vertices = objects::AllocateArray<uint8_t>(corners.size() * 12);
    std::memcpy(m->vertices, corners.data(), corners.size() * 12);
    if (!indices.empty()) {
        m->indexCount = uint32_t(indices.size());
        m->indices = objects::AllocateArray<uint16_t>(indices.size());
        std::memcpy(m->indices, indices.data(), indices.size() * 2);
    }
    m->primitiveType = 4;
    m->drawVertexCount = m->vertexCount;
    m->drawPrimitiveCount = indices.empty() ? m->vertexCount / 3 : m->indexCount / 3;
    return m;
}

// The closed box from lo to hi: 8 corners, 12 triangles.
inline MeshRecord* BoxMesh(Vec3 lo, Vec3 hi) {
    std::vector<Vec3> c;
    for (int i = 0; i < 8; ++i) c.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    return PositionMesh(c, {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                            2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5});
}

// A horizontal square of two triangles at height y, from -half to +half in x and z.
inline MeshRecord* FloorMesh(float half, float y) {
    return PositionMesh({{-half, y, -half}, {half, y, -half}, {-half, y, half}, {half, y, half}},
                        {0, 2, 1, 1, 2, 3});
}

class CollisionTest : public ObjectsTest {
  protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        ResetCollisionState();
    }
    void TearDown() override {
        ResetCollisionState();
        FreeChecklist();  // the ray test's rows
        ObjectsTest::TearDown();
    }
    static void ResetCollisionState() {
        objects::CollisionMasterSwitch = 1;
        objects::SlideVector = {};
        objects::SlideVectorValid = 0;
        objects::DeleteStaticCollisionBoxes();
        objects::StaticPushOut = objects::StaticSightPoint = {};
        objects::IntersectResult = {};
        objects::SweepPacket = {};
        objects::SweepSetup = {};
        objects::SweepResult = {};
        objects::ClearWorldCollisionResult();
        objects::ResetAutoCollision();
    }
    // Object n with one limb carrying `mesh`, finished (placed at the origin, bounds computed).
    ObjectRecord* MakeMeshObject(int n, MeshRecord* mesh) {
        EXPECT_TRUE(objects::CreateObject(n, "shape"));
        ObjectRecord* o = Object(n);
        delete o->rootFrame->mesh;
        o->rootFrame->mesh = mesh;
        EXPECT_TRUE(objects::FinishNewObject(n, 1.0f));
        return o;
    }
    ObjectRecord* MakeBoxObject(int n, Vec3 lo, Vec3 hi) { return MakeMeshObject(n, BoxMesh(lo, hi)); }
    // A cube object of half size h at p, of the collision type given (1 sphere, 2 box, 3 polygon).
    ObjectRecord* Cube(int n, float h, Vec3 p, int type) {
        ObjectRecord* o = MakeBoxObject(n, {-h, -h, -h}, {h, h, h});
        objects::PositionObject(n, p.x, p.y, p.z);
        o->placement.previousPosition = p;
        if (type == 1) objects::SetObjectCollisionToSpheres(n);
        if (type == 2) objects::SetObjectCollisionToBoxes(n);
        if (type == 3) objects::SetObjectCollisionToPolygons(n);
        return o;
    }
    // An instance of `source` in slot n: the source's collision block, one visibility byte a limb.
    ObjectRecord* MakeInstance(int n, int source) {
        ObjectRecord* s = Object(source);
        auto* i = new ObjectRecord;
        i->instanceOf = s;
        i->collision = s->collision;
        i->limbCount = s->limbCount;
        i->limbVisibility = objects::AllocateArray<uint8_t>(uint64_t(s->limbCount));
        std::memset(i->limbVisibility, 255, size_t(s->limbCount));
        EXPECT_TRUE(objects::PublishObject(n, i));
        return i;
    }
};

}  // namespace korvo::test
