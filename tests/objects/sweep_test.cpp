// The ellipsoid sweep on plain triangle lists: PointInTriangle's sign bits (-0.0 and NaN), the
// lowest root, stopping the very-close distance short of a wall, sliding along it, stopping with
// slide off, back faces, six steps at most, an embedded sphere, yFactor and the universe's radii,
// moves that must change nothing (bad yFactor, no length, triangles without area), the triangle
// index and tag after a floor hit, the gravity pass, and sweeps over a generated floor and wall
// against their analytic end points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "collision_fixture.h"

namespace korvo::objects {
namespace {

using Sweep = test::CollisionTest;

// A triangle list with a tag beside each triangle.
struct Soup {
    std::vector<float> floats;
    std::vector<int32_t> tags;
    void Add(Vec3 a, Vec3 b, Vec3 c, int32_t tag) {
        floats.insert(floats.end(), {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z});
        tags.push_back(tag);
    }
    // Two triangles spanning o + s u + t v, facing u x v.
    void Quad(Vec3 o, Vec3 u, Vec3 v, int32_t tag) {
        Add(o, o + u, o + v, tag);
        Add(o + u, o + u + v, o + v, tag);
    }
    // Divided by the radii, as the universe keeps its triangles.
    void Scale(Vec3 radii) {
        for (size_t i = 0; i < floats.size(); ++i)
            floats[i] /= i % 3 == 0 ? radii.x : i % 3 == 1 ? radii.y : radii.z;
    }
    void Use() { SetupEllipsoidWorldCollision(int32_t(floats.size()), floats.data(), tags.data()); }
};

constexpr float L = 100;
// The floor y = 0 facing up; a wall at x facing -x (towards a mover from the origin).
void Floor(Soup& s, int32_t tag = 1) { s.Quad({-L, 0, -L}, {0, 0, 2 * L}, {2 * L, 0, 0}, tag); }
void Wall(Soup& s, float x, int32_t tag = 2) { s.Quad({x, -L, -L}, {0, 0, 2 * L}, {0, 2 * L, 0}, tag); }

int Move(Vec3 from, Vec3 to, float yFactor = 1, Vec3 radii = {1, 1, 1}) {
    return SweepEllipsoidThroughWorld(from.x, from.y, from.z, to.x, to.y, to.z, radii.x, radii.y, radii.z,
                                      yFactor);
}

Vec3 Final() { return WorldCollisionResult.finalPosition; }

void ExpectVec(Vec3 v, Vec3 expected, float tolerance) {
    EXPECT_NEAR(v.x, expected.x, tolerance);
    EXPECT_NEAR(v.y, expected.y, tolerance);
    EXPECT_NEAR(v.z, expected.z, tolerance);
}

TEST(PointInTriangle, SignBitsDecideEdgesNegativeZeroAndNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Vec3 p, a, b, c;
        bool inside;
    };
    const Case cases[] = {
        {"inside", {0.25f, 0, 0.25f}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, true},
        {"outside", {1, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, false},
        {"above the plane, over the inside", {0.25f, 7, 0.25f}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, true},
        {"on the edge from the first corner (+0.0)", {0.5f, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, true},
        // Each of these computes one of x and y as -0.0: the point counts as outside, where a
        // comparison with 0 would count it inside.
        {"x comes out -0.0", {-0.0f, 2, 1}, {0, 0, 1}, {1, -0.0f, 0}, {-1, 0, 0}, false},
        {"y comes out -0.0", {0.5f, -0.0f, 0}, {2, 0, 0}, {0.5f, -0.0f, -1}, {2, 1, -0.0f}, false},
        {"a corner whose y comes out -0.0", {2, 2, 1}, {2, 2, 1}, {0, 2, -1}, {1, -0.0f, -1}, false},
        {"a NaN point", {nan, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, false},
        {"a NaN corner", {0.25f, 0, 0.25f}, {0, 0, 0}, {nan, 0, 0}, {0, 0, 1}, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(PointInTriangle(t.p, t.a, t.b, t.c), t.inside);
    }
    // The rule itself: z's sign bit set, x's and y's clear, NaNs by their sign bits.
    struct Signs {
        float x, y, z;
        bool inside;
    };
    for (const Signs& s : {Signs{1, 1, -1, true}, Signs{0.0f, 0.0f, -0.0f, true}, Signs{-0.0f, 1, -1, false},
                           Signs{1, -0.0f, -1, false}, Signs{1, 1, 0.0f, false}, Signs{nan, 1, -nan, true},
                           Signs{-nan, 1, -1, false}, Signs{1, 1, nan, false}}) {
        SCOPED_TRACE(testing::Message() << s.x << " " << s.y << " " << s.z);
        EXPECT_EQ(InsideBySignBits(s.x, s.y, s.z), s.inside);
    }
}

TEST(LowestRoot, TheSmallestRootInsideTheRange) {
    struct Case {
        float a, b, c, max;
        bool found;
        float root;
    };
    const Case cases[] = {
        {1, -3, 2, 10, true, 1},  {1, -3, 2, 1.5f, true, 1}, {1, -3, 2, 1, false, 0},
        {1, 0, 1, 10, false, 0},  {1, 1, -2, 10, true, 1},   {1, 2, 1, 10, false, 0},
        {-1, 3, -2, 10, true, 1}, {1, -1, 0, 2, true, 1},    {1, -3, 2, 1.0001f, true, 1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.a << " " << t.b << " " << t.c << " below " << t.max);
        float root = -7;
        EXPECT_EQ(LowestRoot(t.a, t.b, t.c, t.max, &root), t.found);
        if (t.found) {
            EXPECT_NEAR(root, t.root, 1e-5);
        }
    }
}

TEST_F(Sweep, StopsShortOfAWallAndSlidesAlongIt) {
    Soup s;
    Wall(s, 5, 42);
    s.Use();
    const float shortX = 4 - 0.01f / std::sqrt(2.0f);
    struct Case {
        const char* what;
        Vec3 to;
        uint8_t slide;
        int hit;
        Vec3 final, first;
    };
    const Case cases[] = {
        {"head on: 0.01 short", {10, 0, 0}, 1, 1, {3.99f, 0, 0}, {3.99f, 0, 0}},
        {"along the wall: the parallel part kept", {10, 0, 10}, 1, 1, {shortX, 0, 10}, {shortX, 0, shortX}},
        {"slide off: the first contact", {10, 0, 10}, 0, 1, {shortX, 0, shortX}, {shortX, 0, shortX}},
        {"short of the wall", {3.5f, 0, 0}, 1, 0, {}, {}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        SetSweepSlideEnabled(t.slide);
        WorldCollisionResult.finalPosition = {-9, -9, -9};
        EXPECT_EQ(Move({0, 0, 0}, t.to), t.hit);
        if (t.hit) {
            ExpectVec(Final(), t.final, 1e-4f);
            ExpectVec(WorldCollisionResult.movement, t.final, 1e-4f);
            ExpectVec(SweepResult.firstContactPosition, t.first, 1e-4f);
            EXPECT_NEAR(SweepResult.firstContactDistance, math::Length(t.first), 1e-4);
            EXPECT_EQ(GetWorldCollisionTag(), 42);
            EXPECT_EQ(GetWorldCollisionFloor(), 0);
            EXPECT_EQ(GetWorldCollisionFloatCount(), 18);
        } else {
            ExpectVec(Final(), {-9, -9, -9}, 0);  // no contact: the result is left as it was
            ExpectVec(SweepResult.finalPosition, t.to, 1e-5f);
        }
    }
    EXPECT_EQ(GetWorldCollisionX(), Final().x);
    EXPECT_EQ(GetWorldCollisionZ(), Final().z);
    for (float r :
         {GetWorldCollisionReserved1(), GetWorldCollisionReserved2X(), GetWorldCollisionReserved2Y(),
          GetWorldCollisionReserved2Z(), GetWorldCollisionReserved4A(), GetWorldCollisionReserved4B()})
        EXPECT_EQ(r, 0.0f);

    // A wall facing away from the mover is met all the same, unless back faces are culled.
    Soup back;
    back.Quad({5, -L, -L}, {0, 2 * L, 0}, {0, 0, 2 * L}, 43);
    back.Use();
    EXPECT_EQ(Move({0, 0, 0}, {10, 0, 0}), 1);
    ExpectVec(Final(), {3.99f, 0, 0}, 1e-4f);
    SetSweepBackfaceCulling(1);
    EXPECT_EQ(Move({0, 0, 0}, {10, 0, 0}), 0);
    ExpectVec(SweepResult.finalPosition, {10, 0, 0}, 1e-5f);
    s.Use();  // facing the mover: culling keeps it
    SetSweepBackfaceCulling(1);
    EXPECT_EQ(Move({0, 0, 0}, {10, 0, 0}), 1);
}

TEST_F(Sweep, AFunnelEndsAfterSixSteps) {
    // Two walls meeting at a sharp angle ahead: every step slides into the other wall. With a
    // tiny very-close distance the slides go on until the step limit.
    Soup s;
    const float spread = 0.15f;
    s.Add({0, -L, 1.2f}, {30, -L, 1.2f - 30 * spread}, {0, L, 1.2f}, 1);
    s.Add({0, -L, -1.2f}, {0, L, -1.2f}, {30, -L, -1.2f + 30 * spread}, 2);
    s.Add({0, L, 1.2f}, {30, -L, 1.2f - 30 * spread}, {30, L, 1.2f - 30 * spread}, 1);
    s.Add({0, L, -1.2f}, {30, L, -1.2f + 30 * spread}, {30, -L, -1.2f + 30 * spread}, 2);
    s.Use();
    SetSweepUnitsPerMeter(0.0001f);
    EXPECT_EQ(Move({0, 0, 0.05f}, {30, 0, -0.4f}), 1);
    EXPECT_EQ(SweepSetup.recursionDepth, 6);
    // Still between the walls, never through them.
    const Vec3 f = Final();
    EXPECT_GT(f.x, 0.5f);
    EXPECT_LT(f.z, 1.2f - f.x * spread);
    EXPECT_GT(f.z, -1.2f + f.x * spread);
}

TEST_F(Sweep, AnEmbeddedSphereMeetsOnlyCornersAndEdges) {
    // A floor triangle whose far edge is x = 3; the sphere's centre 0.5 above it, moving along it.
    Soup s;
    s.Add({-10, 0, -10}, {-10, 0, 10}, {3, 0, -10}, 7);
    s.Add({-10, 0, 10}, {3, 0, 10}, {3, 0, -10}, 7);
    s.Use();
    SetSweepSlideEnabled(0);
    // Within the floor: the plane itself reports nothing.
    EXPECT_EQ(Move({0, 0.5f, 0}, {1.5f, 0.5f, 0}), 0);
    // Towards the edge: met where the edge is 1 away, sqrt(0.75) before it.
    EXPECT_EQ(Move({0, 0.5f, 0}, {5, 0.5f, 0}), 1);
    ExpectVec(Final(), {3 - std::sqrt(0.75f) - 0.01f, 0.5f, 0}, 1e-4f);
}

TEST_F(Sweep, YFactorAndRadiiStretchTheEllipsoid) {
    struct Case {
        const char* what;
        float yFactor;
        Vec3 radii;
        float height;
    };
    const Case cases[] = {
        {"a unit sphere", 1, {1, 1, 1}, 1.01f},
        {"yFactor 2 doubles the height", 2, {1, 1, 1}, 2.02f},
        {"the universe's radii", 1, {10, 30, 10}, 30.3f},
        {"the universe's radii and yFactor 0.5", 0.5f, {10, 30, 10}, 15.15f},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        Soup s;
        Floor(s, 3);
        s.Scale(t.radii);
        s.Use();
        EXPECT_EQ(Move({5, 100, -5}, {5, -100, -5}, t.yFactor, t.radii), 1);
        WorldCollisionResult.source = 1;  // as the universe's sweep sets it
        ExpectVec(Final(), {5, t.height, -5}, 1e-3f * t.radii.y);
        EXPECT_EQ(GetWorldCollisionFloor(), 1);
        EXPECT_EQ(GetWorldCollisionTag(), 3);
        EXPECT_NEAR(GetWorldMoveY(), t.height - 100, 1e-3f * t.radii.y);
        EXPECT_EQ(GetWorldMoveX(), 0.0f);
    }
}

TEST_F(Sweep, MovesThatChangeNothing) {
    Soup s;
    Wall(s, 5);
    // A triangle without area right in the way.
    s.Add({2, -1, 0}, {2, 1, 0}, {2, 0, 0}, 9);
    s.Use();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    WorldCollisionResult.finalPosition = {-9, -9, -9};
    WorldCollisionResult.triangleTag = 55;
    SweepResult.finalPosition = {-8, -8, -8};
    for (float yFactor : {0.0f, -1.0f, nan, inf}) {
        SCOPED_TRACE(yFactor);
        EXPECT_EQ(Move({0, 0, 0}, {10, 0, 0}, yFactor), 0);
        ExpectVec(SweepResult.finalPosition, {-8, -8, -8}, 0);
    }
    EXPECT_EQ(Move({0, 0, 0}, {10, 0, 0}, 1, {0, 1, 1}), 0);
    ExpectVec(SweepResult.finalPosition, {-8, -8, -8}, 0);
    // No length: the start, no contact, even against the wall.
    EXPECT_EQ(Move({4.5f, 0, 0}, {4.5f, 0, 0}), 0);
    ExpectVec(SweepResult.finalPosition, {4.5f, 0, 0}, 0);
    ExpectVec(Final(), {-9, -9, -9}, 0);
    EXPECT_EQ(WorldCollisionResult.triangleTag, 55);
    // The flat triangle is passed through; the wall still stops the move.
    EXPECT_EQ(Move({0, 0, 0}, {10, 0, 0}), 1);
    ExpectVec(Final(), {3.99f, 0, 0}, 1e-4f);
    EXPECT_TRUE(std::isfinite(SweepPacket.intersectionPoint.x));
}

TEST_F(Sweep, TheLibraryStartsWithAClearedResult) {
    WorldCollisionResult.source = 1;
    WorldCollisionResult.reserved1 = 4;
    WorldCollisionResult.movement = {1, 2, 3};
    WorldCollisionResult.triangleTag = 5;
    WorldCollisionResult.floorFlag = 1;
    Constructor(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetWorldMoveY(), 0.0f);
    EXPECT_EQ(GetWorldCollisionReserved1(), 0.0f);
    EXPECT_EQ(GetWorldCollisionTag(), 0);
    EXPECT_EQ(GetWorldCollisionFloor(), 0);
    EXPECT_EQ(WorldCollisionResult.source, 0);
}

TEST_F(Sweep, TheTriangleIndexFollowsTheNearestContactAfterAFloor) {
    // Moving down and on: the floor (listed first) is met later than the wall (listed second).
    Soup s;
    Floor(s, 11);
    Wall(s, 3, 22);
    s.Use();
    SetSweepSlideEnabled(0);
    EXPECT_EQ(Move({0, 5, 0}, {10, -5, 0}), 1);
    EXPECT_GE(SweepResult.triangleIndex, 2);
    EXPECT_EQ(GetWorldCollisionTag(), 22);
    EXPECT_EQ(GetWorldCollisionFloor(), 1);  // the floor was a recorded contact of the step
    ExpectVec(Final(), {2 - 0.01f / std::sqrt(2.0f), 3 + 0.01f / std::sqrt(2.0f), 0}, 1e-4f);
    // The wall alone: no floor.
    Soup w;
    Wall(w, 3, 22);
    w.Use();
    SetSweepSlideEnabled(0);
    EXPECT_EQ(Move({0, 5, 0}, {10, -5, 0}), 1);
    EXPECT_GE(SweepResult.triangleIndex, 0);
    EXPECT_LT(SweepResult.triangleIndex, 2);
    EXPECT_EQ(GetWorldCollisionFloor(), 0);
}

TEST_F(Sweep, GravityPassDropsOntoTheFloor) {
    Soup s;
    Floor(s);
    Wall(s, 5);
    s.Use();
    SetSweepGravityEnabled(1);
    SetSweepGravity({0, -20, 0});
    SetSweepEllipsoidRadius({1, 1, 1});
    const SweepResultRecord* r = CollideAndSlide({0, 4, 0}, {2, 0, 0});
    ExpectVec(r->finalPosition, {2, 1.01f, 0}, 1e-4f);
    EXPECT_EQ(r->hit, 1);
    EXPECT_EQ(r->floorFlag, 1);
    ExpectVec(SweepPacket.r3Velocity, {0, -20, 0}, 0);
}

TEST_F(Sweep, GeneratedFloorAndWallAgainstTheirAnalyticEndPoints) {
    // A floor of 800 triangles (40 x 40 units in 2-unit cells) and a wall at x = 10 of 200.
    Soup s;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j)
            s.Quad({-20 + 2.0f * float(i), 0, -20 + 2.0f * float(j)}, {0, 0, 2}, {2, 0, 0}, 1);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            s.Quad({10, -10 + 2.0f * float(i), -10 + 2.0f * float(j)}, {0, 0, 2}, {0, 2, 0}, 2);
    ASSERT_EQ(s.tags.size(), 1000u);
    s.Use();
    std::mt19937 random(2800);
    std::uniform_real_distribution<float> x(-8, 8), z(-6, 6), dx(0, 12), dz(-3, 3), height(1.2f, 4);
    int walls = 0, floors = 0;
    for (int k = 0; k < 300; ++k) {
        const Vec3 from{x(random), height(random), z(random)};
        const float drop = k % 3 == 0 ? 0 : 5;  // a third glide level, the rest sink towards the floor
        const Vec3 to = from + Vec3{dx(random), -drop, dz(random)};
        SCOPED_TRACE(testing::Message() << k << ": " << from.x << "," << from.y << "," << from.z);
        const bool wall = to.x > 9, floor = to.y < 1;
        const int hit = Move(from, to);
        EXPECT_EQ(hit, wall || floor ? 1 : 0);
        if (!hit) continue;
        walls += wall;
        floors += floor;
        // Clamped to the free space, each contact stopping within 0.011 of it.
        const Vec3 expected{wall ? 9 : to.x, floor ? 1 : to.y, to.z};
        const Vec3 f = Final();
        EXPECT_NEAR(f.x, expected.x, wall ? 0.011f : 1e-3f);
        EXPECT_LE(f.x, 9.0f + 1e-4f);
        EXPECT_NEAR(f.y, expected.y, floor ? 0.011f : 1e-3f);
        EXPECT_GE(f.y, 1.0f - 1e-4f);
        EXPECT_NEAR(f.z, expected.z, 0.011f);
    }
    EXPECT_GT(walls, 30);
    EXPECT_GT(floors, 30);
}

}  // namespace
}  // namespace korvo::objects
