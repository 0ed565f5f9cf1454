// The ray test against an object: distances in world units through scaled objects and limbs,
// hits past the end point, hits at distance 0, instances with their own visibility and placement
// (the source's limb matrices untouched), the bone limb, the nine checklist rows, segments and
// meshes that cannot be tested (no length, a limb scaled to nothing, triangles past the arrays),
// strips made lists, and a generated 100 000-triangle object against 1000 seeded rays checked
// against a brute-force loop over its triangles in world space.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "collision_fixture.h"
#include "core/core_data.h"

namespace korvo::objects {
namespace {

using Ray = test::CollisionTest;
using test::FloorMesh;
using test::PositionMesh;

// Object n with a limb per mesh: the root carries the first, each further limb the next (chained
// as children), with the given offsets.
ObjectRecord* LimbedObject(int n, const std::vector<MeshRecord*>& meshes, const std::vector<Vec3>& offsets) {
    EXPECT_TRUE(CreateObjectWithLimbs(n, "body", int32_t(meshes.size())));
    ObjectRecord* o = ObjectTable[n];
    FrameRecord* f = o->rootFrame;
    for (size_t i = 0; i < meshes.size(); ++i, f = f->firstChild) {
        delete f->mesh;
        f->mesh = meshes[i];
        if (i < offsets.size()) f->offset = offsets[i];
    }
    EXPECT_TRUE(FinishNewObject(n, 1.0f));
    return o;
}

float Cast(int n, Vec3 from, Vec3 to, bool* hit = nullptr) {
    float d = -1;
    const bool h = IntersectObjectRay(ObjectTable[n], from.x, from.y, from.z, to.x, to.y, to.z, &d);
    if (hit) *hit = h;
    return d;
}

TEST_F(Ray, DistancesAreInWorldUnits) {
    // Limb 0: a floor at y = 1 in its space. Limb 1: a floor at y = -2, offset 1 down and scaled
    // by its frame.
    struct Case {
        const char* what;
        float scale;     // object scale, percent
        Vec3 limbScale;  // limb 1's frame scale
        float start, end;
        float distance;
        int limb;
    };
    const Case cases[] = {
        {"unscaled", 100, {1, 1, 1}, 10, -10, 9, 0},
        {"an object scaled twice", 200, {1, 1, 1}, 10, -10, 8, 0},
        {"an object scaled by half", 50, {1, 1, 1}, 10, -10, 9.5f, 0},
        {"the end point gives only the direction", 100, {1, 1, 1}, 10, 9, 9, 0},
        {"a hit past the end point", 100, {1, 1, 1}, 0, -0.5f, 3, 1},
        {"a limb stretched ten times in height", 100, {1, 10, 1}, 0, -30, 21, 1},
        {"a limb squeezed to half its height", 100, {1, 0.5f, 1}, 0, -30, 2, 1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        DeleteObject(1);
        ObjectRecord* o = LimbedObject(1, {FloorMesh(5, 1), FloorMesh(5, -2)}, {{0, 0, 0}, {0, -1, 0}});
        o->limbs[1]->scale = t.limbScale;
        SetupObjectFrames(o);
        ScaleObject(1, t.scale, t.scale, t.scale);
        bool hit = false;
        EXPECT_NEAR(Cast(1, {0.1f, t.start, 0.2f}, {0.1f, t.end, 0.2f}, &hit), t.distance, 1e-4);
        EXPECT_TRUE(hit);
        EXPECT_EQ(IntersectResult.limb, t.limb);
        EXPECT_NEAR(IntersectResult.hitPoint.y, t.start - t.distance, 1e-4);
    }
}

TEST_F(Ray, HitsAtDistanceZeroAreNeverReported) {
    LimbedObject(1, {FloorMesh(5, 0), FloorMesh(5, -3)}, {});
    // Starting on the first floor: that hit at 0 gives way to the second floor.
    bool hit = false;
    EXPECT_NEAR(Cast(1, {0.5f, 0, 0.5f}, {0.5f, -1, 0.5f}, &hit), 3, 1e-5);
    EXPECT_TRUE(hit);
    EXPECT_EQ(IntersectResult.limb, 1);
    // A ray whose only hit lies at 0 reports nothing and leaves the last result.
    IntersectResult.limb = 77;
    EXPECT_EQ(Cast(1, {0.5f, -3, 0.5f}, {0.5f, -4, 0.5f}, &hit), 0.0f);
    EXPECT_FALSE(hit);
    EXPECT_EQ(IntersectResult.limb, 77);
    // A miss: distance 0.
    EXPECT_EQ(Cast(1, {0.5f, 5, 0.5f}, {0.5f, 6, 0.5f}, &hit), 0.0f);
    EXPECT_FALSE(hit);
}

TEST_F(Ray, InstancesUseTheirVisibilityAndPlacement) {
    ObjectRecord* source = LimbedObject(1, {FloorMesh(5, 0), FloorMesh(5, -3)}, {});
    ObjectRecord* instance = MakeInstance(2, 1);
    PositionObject(2, 0, 10, 0);
    UpdateLimbWorldMatrix(source, source->limbs[0], source->limbs[0]->mesh);
    UpdateLimbWorldMatrix(source, source->limbs[1], source->limbs[1]->mesh);
    const Matrix before0 = source->limbs[0]->worldMatrix, before1 = source->limbs[1]->worldMatrix;
    EXPECT_NEAR(Cast(2, {0.5f, 20, 0.5f}, {0.5f, 0, 0.5f}), 10, 1e-4);
    EXPECT_EQ(IntersectResult.limb, 0);
    instance->limbVisibility[0] = 0;
    EXPECT_NEAR(Cast(2, {0.5f, 20, 0.5f}, {0.5f, 0, 0.5f}), 13, 1e-4);
    EXPECT_EQ(IntersectResult.limb, 1);
    EXPECT_NEAR(IntersectObjectWithRay(instance, 0.5f, 20, 0.5f, 0.5f, 0, 0.5f), 13, 1e-4);
    // The source's cached limb matrices are its own; the source itself is still seen at home.
    EXPECT_EQ(std::memcmp(&source->limbs[0]->worldMatrix, &before0, sizeof before0), 0);
    EXPECT_EQ(std::memcmp(&source->limbs[1]->worldMatrix, &before1, sizeof before1), 0);
    EXPECT_NEAR(Cast(1, {0.5f, 20, 0.5f}, {0.5f, 0, 0.5f}), 20, 1e-4);
}

TEST_F(Ray, BoneLimbOfTheHitCorner) {
    // Corners 0..3 of a floor; bone "hand" moves corner 5 of nothing and corner 2, bone "body"
    // corner 1. The ray hits the triangle (0, 2, 1), whose first corner 0 no bone moves.
    MeshRecord* m = FloorMesh(5, 0);
    m->boneCount = 2;
    m->bones = new BoneRecord[2];
    const char* names[2] = {"hand", "body"};
    const uint32_t moved[2][2] = {{5, 2}, {1, 1}};
    for (int b = 0; b < 2; ++b) {
        CopyName(m->bones[b].name, names[b]);
        m->bones[b].influenceCount = 2;
        m->bones[b].vertexIndices = AllocateArray<uint32_t>(2);
        m->bones[b].weights = AllocateArray<float>(2);
        m->bones[b].vertexIndices[0] = moved[b][0];
        m->bones[b].vertexIndices[1] = moved[b][1];
    }
    ObjectRecord* o = LimbedObject(1, {m, FloorMesh(1, -50)}, {});
    CopyName(o->limbs[1]->name, "hand");
    AttachBonesToFrames(o->meshes, o->rootFrame, o->meshCount);
    ASSERT_EQ(m->boneFrames[0], o->limbs[1]);
    EXPECT_GT(Cast(1, {-2, 5, -1}, {-2, -5, -1}), 0);
    EXPECT_EQ(IntersectResult.corners[0], 0);
    EXPECT_EQ(IntersectResult.boneLimb, -1);
    // The other triangle (1, 2, 3) starts with corner 1: bone "body", limb 0.
    EXPECT_GT(Cast(1, {2, 5, 1}, {2, -5, 1}), 0);
    EXPECT_EQ(IntersectResult.corners[0], 1);
    EXPECT_EQ(IntersectResult.boneLimb, 0);
    // Re-bind corner 1 to "hand" first: limb 1.
    m->bones[0].vertexIndices[0] = 1;
    EXPECT_GT(Cast(1, {2, 5, 1}, {2, -5, 1}), 0);
    EXPECT_EQ(IntersectResult.boneLimb, 1);
}

TEST_F(Ray, TheHitIsWrittenAsNineChecklistRows) {
    // One triangle, moved by the object to (10, 0, 0).
    LimbedObject(1, {PositionMesh({{0, 0, 0}, {0, 0, 4}, {4, 0, 0}}, {})}, {});
    PositionObject(1, 10, 0, 0);
    EXPECT_NEAR(Cast(1, {11, 2, 1}, {11, -2, 1}), 2, 1e-5);
    const CoreData* core = GetCoreData();
    EXPECT_EQ(core->checklistPerformed, 1);
    EXPECT_EQ(core->checklistHasValues, 1);
    EXPECT_EQ(core->checklistHasStrings, 1);
    EXPECT_EQ(core->checklistCount, 9);
    ASSERT_NE(core->checklistEntries, nullptr);
    struct Row {
        const char* text;
        Vec3 floats;  // rows 2..8
    };
    const Row rows[9] = {
        {"0,-1", {}},
        {"0,1,2", {}},
        {"0.000000,0.000000,0.000000", {0, 0, 0}},
        {"0.000000,0.000000,4.000000", {0, 0, 4}},
        {"4.000000,0.000000,0.000000", {4, 0, 0}},
        {"11.000000,0.000000,1.000000", {11, 0, 1}},
        {"0.000000,0.000000,0.000000", {0, 0, 0}},
        {"0.000000,0.000000,0.000000", {0, 0, 0}},
        {"0.000000,0.000000,0.000000", {0, 0, 0}},
    };
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const ChecklistEntry& e = core->checklistEntries[i];
        EXPECT_STREQ(e.text, rows[i].text);
        EXPECT_GE(e.capacity, 256);
        if (i >= 2) {
            EXPECT_EQ(std::bit_cast<float>(e.values[4]), rows[i].floats.x);
            EXPECT_EQ(std::bit_cast<float>(e.values[5]), rows[i].floats.y);
            EXPECT_EQ(std::bit_cast<float>(e.values[6]), rows[i].floats.z);
        }
    }
    EXPECT_EQ(core->checklistEntries[0].values[0], 0);
    EXPECT_EQ(core->checklistEntries[0].values[1], -1);
    EXPECT_EQ(core->checklistEntries[1].values[2], 2);
    // The reserved vectors are cleared with every hit; row 8 repeats row 6.
    IntersectResult.reserved1 = {1, 2, 3};
    EXPECT_GT(Cast(1, {11, 2, 1}, {11, -2, 1}), 0);
    EXPECT_STREQ(core->checklistEntries[6].text, core->checklistEntries[8].text);
    EXPECT_EQ(IntersectResult.reserved1.x, 0.0f);
    // A miss leaves the rows as they were.
    core->checklistEntries[5].values[4] = 12345;
    EXPECT_EQ(Cast(1, {50, 2, 1}, {50, -2, 1}), 0.0f);
    EXPECT_EQ(core->checklistEntries[5].values[4], 12345);
}

TEST_F(Ray, WhatCannotBeTestedIsSkipped) {
    // A floor whose index list names a corner past its vertices and whose primitive count runs
    // past its indices; a mesh without indices whose count runs past its vertices; a limb scaled
    // to nothing in front of both.
    MeshRecord* broken = PositionMesh({{-5, 0, -5}, {5, 0, -5}, {-5, 0, 5}, {5, 0, 5}}, {0, 2, 9, 1, 2, 3});
    broken->drawPrimitiveCount = 40;
    MeshRecord* plain = PositionMesh({{-5, -1, -5}, {-5, -1, 5}, {5, -1, -5}, {5, -1, 5}}, {});
    plain->drawPrimitiveCount = 7;  // only one triangle lies in the array
    // Limbs chain: the broken floor at y = 3, the plain one at y = -1, and a floor at y = 5 scaled to
    // nothing.
    ObjectRecord* o = LimbedObject(1, {broken, plain, FloorMesh(5, 0)}, {{0, 3, 0}, {0, -3, 0}, {0, 5, 0}});
    o->limbs[2]->scale = {0, 0, 0};
    SetupObjectFrames(o);
    // The good triangle (1, 2, 3) of the broken floor is hit, its bad one (0, 2, 9) skipped.
    EXPECT_NEAR(Cast(1, {2, 10, 1}, {2, -10, 1}), 7, 1e-4);
    EXPECT_EQ(IntersectResult.limb, 0);
    EXPECT_EQ(IntersectResult.corners[2], 3);
    // Where the broken floor has no good triangle: the plain mesh's one triangle is hit.
    EXPECT_NEAR(Cast(1, {-2, 10, -2}, {-2, -10, -2}), 11, 1e-4);
    EXPECT_EQ(IntersectResult.limb, 1);
    // A segment of no length has no direction.
    bool hit = true;
    EXPECT_EQ(Cast(1, {2, 10, 1}, {2, 10, 1}, &hit), 0.0f);
    EXPECT_FALSE(hit);
    EXPECT_EQ(IntersectObjectWithRay(o, 2, 10, 1, 2, 10, 1), 0.0f);
}

TEST_F(Ray, StripsAndFansAreMadeListsFirst) {
    MeshRecord* strip = PositionMesh({{-5, 0, -5}, {-5, 0, 5}, {5, 0, -5}, {5, 0, 5}}, {});
    strip->primitiveType = 5;
    strip->drawPrimitiveCount = 2;
    ObjectRecord* o = LimbedObject(1, {strip}, {});
    strip->layoutChanged = 0;
    o->frameChanged = 0;
    EXPECT_NEAR(IntersectObjectWithRay(o, 3, 4, 3, 3, -4, 3), 4, 1e-5);
    EXPECT_EQ(strip->primitiveType, 4);
    EXPECT_EQ(strip->indexCount, 6u);
    EXPECT_EQ(strip->layoutChanged, 0);  // noted for the renderer
    EXPECT_EQ(o->frameChanged, 1);
}

// 100 000 triangles in five limbs of 20 000 (a wavy 100 x 100 grid each), the limbs offset and
// turned, the object placed, turned and scaled; 1000 seeded rays, 700 aimed at random
// triangles from above and 300 in random directions.
TEST_F(Ray, GeneratedObjectAgainstBruteForce) {
    constexpr uint32_t Grid = 101;
    auto grid = [](float phase) {
        std::vector<Vec3> v;
        for (uint32_t y = 0; y < Grid; ++y)
            for (uint32_t x = 0; x < Grid; ++x)
                v.push_back({float(x) * 0.2f, std::sin(float(x + y) * 0.3f + phase) * 0.5f, float(y) * 0.2f});
        std::vector<uint16_t> idx;
        for (uint32_t y = 0; y + 1 < Grid; ++y)
            for (uint32_t x = 0; x + 1 < Grid; ++x) {
                const uint16_t a = uint16_t(y * Grid + x), b = uint16_t(a + 1), c = uint16_t(a + Grid),
                               d = uint16_t(c + 1);
                idx.insert(idx.end(), {a, b, c, b, d, c});
            }
        return test::PositionMesh(v, idx);
    };
    std::vector<MeshRecord*> meshes;
    for (int i = 0; i < 5; ++i) meshes.push_back(grid(float(i)));
    ObjectRecord* o = LimbedObject(1, meshes, {{0, 0, 0}, {3, 2, -4}, {-5, 1, 2}, {2, -3, 6}, {-4, 4, -1}});
    for (int i = 1; i < 5; ++i) o->limbs[i]->rotation = {float(10 * i), float(25 * i), float(-7 * i)};
    SetupObjectFrames(o);
    PositionObject(1, 3, -2, 5);
    RotateObject(1, 15, 30, 5);
    ScaleObject(1, 150, 150, 150);

    // The reference: every triangle in world space.
    std::vector<Vec3> world;
    for (int i = 0; i < 5; ++i) {
        const MeshRecord* m = o->limbs[i]->mesh;
        const Matrix w = math::Multiply(o->limbs[i]->combinedMatrix, o->placement.worldMatrix);
        const Vec3* v = reinterpret_cast<const Vec3*>(m->vertices);
        for (uint32_t k = 0; k < m->indexCount; ++k)
            world.push_back(math::TransformCoord(v[m->indices[k]], w));
    }
    ASSERT_EQ(world.size(), 300000u);
    auto reference = [&](Vec3 from, Vec3 to) {
        const Vec3 dir = math::Normalize(to - from);
        float best = 0;
        for (size_t t = 0; t < world.size(); t += 3) {
            float d = 0;
            if (math::IntersectTriangle(world[t], world[t + 1], world[t + 2], from, dir, nullptr, nullptr,
                                        &d) &&
                d > 0 && (best == 0 || d < best))
                best = d;
        }
        return best;
    };

    // The sanitizer build checks the memory of fewer rays.
#ifdef KORVO_SANITIZE
    constexpr int Rays = 250;
#else
    constexpr int Rays = 1000;
#endif
    std::mt19937 random(28);
    std::uniform_real_distribution<float> unit(0, 1), wide(-40, 40);
    int hits = 0, misses = 0;
    for (int r = 0; r < Rays; ++r) {
        Vec3 from, to;
        if (r < Rays * 7 / 10) {
            const size_t t = size_t(random() % 100000) * 3;
            const float u = unit(random) * 0.5f, v = unit(random) * 0.5f;
            const Vec3 target = world[t] + (world[t + 1] - world[t]) * u + (world[t + 2] - world[t]) * v;
            from = target + Vec3{wide(random) * 0.2f, 30, wide(random) * 0.2f};
            to = from + (target - from) * (0.2f + unit(random));
        } else {
            from = {wide(random), wide(random), wide(random)};
            to = {wide(random), wide(random), wide(random)};
        }
        const float expected = reference(from, to);
        bool hit = false;
        const float d = Cast(1, from, to, &hit);
        SCOPED_TRACE(r);
        ASSERT_EQ(hit, expected > 0);
        // Limb space and back against world space: a few float roundings apart.
        ASSERT_NEAR(d, expected, 1e-4f * std::max(1.0f, expected));
        (hit ? hits : misses) += 1;
    }
    EXPECT_GE(hits, Rays * 7 / 10);
    EXPECT_GT(misses, Rays / 20);
}

}  // namespace
}  // namespace korvo::objects
