// The universe's build, portal walk, rays and sweeps over small generated levels: cells, areas
// and portals of two rooms joined by a door, the grid's edge cases, closed faces and see-through
// portals, what a camera sees through the door, and rays and ellipsoid sweeps with known answers.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/collision/collision_internal.h"
#include "objects/core/frustum_internal.h"
#include "objects/objects_fixture.h"
#include "world/universe_fixtures.h"

namespace korvo::world {
namespace {

using test::MakeWorld;
using test::QueueTwoRooms;

int SeeThrough(MeshRecord* m, int32_t, int32_t, int32_t) { return m->collision.universeValue == 4 ? 1 : 0; }

class UniverseTest : public korvo::test::ObjectsTest {
  protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        UniverseServices().RayGridCoverage = SeeThrough;
    }
    void TearDown() override {
        UniverseServices().RayGridCoverage = nullptr;
        ObjectsTest::TearDown();
    }
};

void ExpectVec(Vec3 got, Vec3 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-3f) << what;
}

TEST_F(UniverseTest, TwoRoomsJoinedByADoorGiveTwoAreasAndAPortalEachWay) {
    auto u = MakeWorld();
    QueueTwoRooms(u.get());
    ASSERT_TRUE(u->Build());
    // 4 x 1 x 2 cells, y from the top, x from the right, z from the far side.
    ASSERT_EQ(u->cells.size(), 8u);
    ExpectVec(u->cells[0].centre, {250, 50, 50}, "first cell");
    ExpectVec(u->cells[1].centre, {250, 50, -50}, "second cell");
    ExpectVec(u->cells[7].centre, {-50, 50, -50}, "last cell");
    EXPECT_EQ(u->cells[0].neighbours[FaceZMin], 1);
    EXPECT_EQ(u->cells[0].neighbours[FaceXMin], 2);
    EXPECT_EQ(u->cells[0].neighbours[FaceXMax], -1);
    // The wall closes x-max of (50, 50, -50) and x-min of (150, 50, -50).
    EXPECT_EQ(u->cells[3].faces[FaceXMin].open, 0);
    EXPECT_EQ(u->cells[3].faces[FaceXMin].blockerValue, 2);
    EXPECT_EQ(u->cells[5].faces[FaceXMax].open, 0);
    EXPECT_EQ(u->cells[2].faces[FaceXMin].open, 1);  // the door

    ASSERT_EQ(u->areas.size(), 2u);
    EXPECT_EQ(AreaCount, 2);
    const UniverseArea& a = *u->areas[0];
    const UniverseArea& b = *u->areas[1];
    ExpectVec(a.boxMin, {100, 0, -100}, "A min");
    ExpectVec(a.boxMax, {300, 100, 100}, "A max");
    ExpectVec(a.mean, {200, 50, 0}, "A mean");
    ExpectVec(b.boxMin, {-100, 0, -100}, "B min");
    ExpectVec(b.boxMax, {100, 100, 100}, "B max");
    EXPECT_EQ(a.cells, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(b.cells, (std::vector<int32_t>{4, 5, 6, 7}));

    ASSERT_EQ(a.portals.size(), 1u);
    ASSERT_EQ(b.portals.size(), 1u);
    const UniversePortal& ab = a.portals[0];
    EXPECT_EQ(ab.target, 1);
    EXPECT_EQ(ab.direction, 4);
    EXPECT_EQ(ab.kind, 0);
    ExpectVec(ab.boxMin, {100, 0, 0}, "portal min");
    ExpectVec(ab.boxMax, {100, 100, 100}, "portal max");
    ExpectVec(ab.centre, {100, 50, 50}, "portal centre");
    ExpectVec(ab.half, {0, 50, 50}, "portal half");
    ExpectVec(ab.corners[0], {100, 100, 100}, "corner 1");
    ExpectVec(ab.corners[1], {100, 100, 0}, "corner 2");
    ExpectVec(ab.corners[2], {100, 0, 0}, "corner 3");
    ExpectVec(ab.corners[3], {100, 0, 100}, "corner 4");
    const UniversePortal& ba = b.portals[0];
    EXPECT_EQ(ba.target, 0);
    EXPECT_EQ(ba.direction, 5);
    ExpectVec(ba.corners[0], {100, 100, 0}, "back corner 1");
    ExpectVec(ba.corners[1], {100, 100, 100}, "back corner 2");
    ExpectVec(ba.corners[2], {100, 0, 100}, "back corner 3");
    ExpectVec(ba.corners[3], {100, 0, 0}, "back corner 4");
    ASSERT_TRUE(ab.debugCell);

    // Triangles live in every cell their box touches; on a cell's face they count for the cell
    // they face into. The floor (y = 0, facing up) lies in A's four cells above it; the wall
    // (x = 100, facing +x, z -100..0) in A's cell behind it, (150, 50, -50), not in B's, nor in
    // (150, 50, 50), which it meets only with its edge.
    const size_t want[8] = {2, 2, 2, 4, 0, 0, 0, 0};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(u->cells[i].triangles.size(), want[i]) << "cell " << i;
    ASSERT_EQ(u->cells[3].triangles.size(), 4u);
    EXPECT_EQ(u->cells[3].triangles[0].value, 7);  // the floor first, as queued
    EXPECT_EQ(u->cells[3].triangles[2].value, 3);
    EXPECT_NEAR(u->cells[3].triangleMin.x, 100, 1e-3f);
    EXPECT_NEAR(u->cells[3].triangleMax.y, 100, 1e-3f);
}

TEST_F(UniverseTest, ATriangleOnACellFaceCountsForTheCellItFacesInto) {
    UniverseCell c;
    c.centre = {50, 50, 50};
    c.half = {50, 50, 50};
    struct Case {
        const char* what;
        Vec3 lo, hi, normal;
        bool in;
    };
    const Case cases[] = {
        {"inside", {10, 10, 10}, {20, 20, 20}, {0, 1, 0}, true},
        {"a floor on the bottom face, facing up into the cell", {0, 0, 0}, {100, 0, 100}, {0, 1, 0}, true},
        {"the same floor facing down, away", {0, 0, 0}, {100, 0, 100}, {0, -1, 0}, false},
        {"a ceiling on the top face facing down into the cell",
         {0, 100, 0},
         {100, 100, 100},
         {0, -1, 0},
         true},
        {"a floor on the top face facing up, away", {0, 100, 0}, {100, 100, 100}, {0, 1, 0}, false},
        {"a wall on the x-min face facing +x", {0, 0, 0}, {0, 100, 100}, {1, 0, 0}, true},
        {"a wall on the x-max face facing +x", {100, 0, 0}, {100, 100, 100}, {1, 0, 0}, false},
        {"a wall meeting the bottom face with its lower edge", {50, -100, 0}, {50, 0, 100}, {1, 0, 0}, false},
        {"a ramp meeting the top face from above, facing up", {0, 100, 0}, {100, 150, 100}, {0, 1, 1}, false},
        {"a face crossing the cell's face", {0, -10, 0}, {100, 10, 100}, {0, 1, 0}, true},
        {"apart", {0, 101, 0}, {100, 120, 100}, {0, -1, 0}, false},
        {"a flat face of no area on a face", {0, 0, 0}, {100, 0, 100}, {0, 0, 0}, false},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(TriangleInCell(c, t.lo, t.hi, t.normal), t.in) << t.what;
        // Asked without the facing rule, touching is enough.
        const bool touches = t.lo.y <= 100 && t.hi.y >= 0;
        EXPECT_EQ(TriangleInCell(c, t.lo, t.hi, t.normal, false), touches) << t.what;
    }
    // A wall facing out of the outermost cells (nothing lies beyond it) stays with the cells
    // behind it that it touches, (50, 50, -50) and by its edge (50, 50, 50): a sweep from inside
    // still meets it.
    auto u = MakeWorld();
    u->QueueSourceMesh(test::Wall(0, 100, {0, 0, -100}, {0, 100, 0}, 0, 3), 0, nullptr, 0);
    u->Build();
    size_t total = 0;
    for (const UniverseCell& cell : u->cells) {
        const bool behind = cell.centre.x == 50 && cell.centre.y == 50;
        EXPECT_EQ(cell.triangles.size(), behind ? 2u : 0u);
        total += cell.triangles.size();
    }
    EXPECT_EQ(total, 4u);
    EXPECT_TRUE(u->SweepEllipsoid(70, 50, -50, 95, 50, -50, 1));
    EXPECT_NEAR(objects::WorldCollisionResult.finalPosition.x, 90, 0.5f);
}

// A large floor, built the ordinary way at y = 0 or inside a cell, holds a falling player up
// wherever it lands, not only near the floor's centre.
TEST_F(UniverseTest, SweepsLandOnALargeFloorEverywhere) {
    for (float y : {0.0f, 40.0f}) {
        auto u = MakeWorld();
        u->QueueSourceMesh(test::Quad(1, y, {-1000, 0, -1000}, {1000, 0, 1000}, 0, 5), 0, nullptr, 0);
        u->Build();
        for (Vec3 at : {Vec3{0, 0, 0}, Vec3{30, 0, -20}, Vec3{850, 0, -730}, Vec3{-990, 0, 990},
                        Vec3{800, 0, -700}, Vec3{-400, 0, 100}}) {
            SCOPED_TRACE(testing::Message() << "floor at " << y << ", landing at " << at.x << ", " << at.z);
            // From 100 above to 10 above: the ellipsoid (30 high) comes to rest on the floor.
            EXPECT_TRUE(u->SweepEllipsoid(at.x, y + 100, at.z, at.x, y + 10, at.z, 1));
            EXPECT_NEAR(objects::WorldCollisionResult.finalPosition.y, y + 30, 0.5f);
            EXPECT_EQ(objects::WorldCollisionResult.triangleTag, 5);
        }
    }
}

TEST_F(UniverseTest, GridAndFaceEdgeCases) {
    {  // The empty universe: content (-100, 0, -100) to (100, 100, 100), 2 x 1 x 2 cells, one area.
        auto u = MakeWorld();
        u->Build();
        EXPECT_EQ(u->grid[0], 60);
        EXPECT_EQ(u->GridIndex(50, 0), 30);
        EXPECT_EQ(u->GridIndex(-50, 0), 29);
        EXPECT_EQ(u->cells.size(), 4u);
        ASSERT_EQ(u->areas.size(), 1u);
        EXPECT_TRUE(u->areas[0]->portals.empty());
        EXPECT_EQ(u->cells[0].mapIndex, 30 + 60 * (30 * 60 + 30));
    }
    {  // A floor filling a cell's x-z extent in its lower half closes that y-min and the y-max below.
        auto u = MakeWorld();
        u->QueueSourceMesh(test::Quad(1, -100, {-100, 0, -100}, {100, 0, 100}, 0), 0, nullptr, 0);
        MeshRecord* floor = test::Quad(1, 10, {0, 0, 0}, {100, 0, 100}, 2);
        u->QueueSourceMesh(floor, 0, nullptr, 0);
        u->Build();
        UniverseCell* above = nullptr;
        UniverseCell* below = nullptr;
        for (UniverseCell& c : u->cells) {
            if (c.centre.x == 50 && c.centre.z == 50 && c.centre.y == 50) above = &c;
            if (c.centre.x == 50 && c.centre.z == 50 && c.centre.y == -50) below = &c;
        }
        ASSERT_TRUE(above && below);
        EXPECT_EQ(above->faces[FaceYMin].open, 0);
        EXPECT_EQ(above->faces[FaceYMin].blocker, floor);
        EXPECT_EQ(below->faces[FaceYMax].open, 0);
        EXPECT_EQ(below->faces[FaceYMax].blockerValue, 2);
        EXPECT_EQ(above->faces[FaceYMax].open, 1);
    }
    {  // A see-through door stays open and gives the portals across it kind 1.
        auto u = MakeWorld();
        QueueTwoRooms(u.get(), true);
        u->Build();
        ASSERT_EQ(u->areas.size(), 2u);
        ASSERT_EQ(u->areas[0]->portals.size(), 1u);
        EXPECT_EQ(u->areas[0]->portals[0].kind, 1);
        EXPECT_EQ(u->areas[1]->portals[0].kind, 1);
        EXPECT_EQ(u->cells[2].faces[FaceXMin].open, 1);
        EXPECT_EQ(u->cells[2].faces[FaceXMin].blockerValue, 1);
        EXPECT_EQ(u->areas[0]->portals[0].debugCell->faces[0].quad[0].colour, PortalColourSeeThrough);
    }
    {  // Areas that touch only through closed faces get no portal.
        auto u = MakeWorld();
        QueueTwoRooms(u.get(), false, true);
        u->Build();
        ASSERT_EQ(u->areas.size(), 2u);
        EXPECT_TRUE(u->areas[0]->portals.empty());
        EXPECT_TRUE(u->areas[1]->portals.empty());
    }
}

TEST_F(UniverseTest, HalfSizesWhoseGridDoesNotFitAreRefused) {
    const struct {
        float h;
        bool fits;
    } cases[] = {{3000, true},      {0, true},     {-1, false},   {NAN, false},
                 {INFINITY, false}, {3e9f, false}, {1e6f, false}, {10000, true}};
    for (const auto& c : cases) {
        CUniverse u;
        EXPECT_EQ(u.CreateRootCell(c.h, c.h, c.h), c.fits) << c.h;
    }
}

// ---- The portal walk ------------------------------------------------------------------------------

// Plane set 0 from a camera at `eye` looking at `at`, and the walk from the area holding the eye.
void Walk(CUniverse* u, Vec3 eye, Vec3 at) {
    objects::BuildViewFrustumFrom(math::LookAtLH(eye, at, {0, 1, 0}),
                                  math::PerspectiveFovLH(1.5707963f, 1.0f, 1.0f, 10000.0f), 0);
    for (auto& a : u->areas) a->visible = 0;
    int32_t start = -1;
    for (size_t i = 0; i < u->areas.size() && start < 0; ++i)
        if (PointInAreaBox(eye, *u->areas[i])) start = int32_t(i);
    ASSERT_GE(start, 0);
    ++u->frameCounter;
    u->StartWalk(eye, start);
    u->TraversePortals(-1, 0, start);
}

TEST_F(UniverseTest, TheWalkEntersTheRoomBehindTheDoorOnlyWhenTheCameraLooksThroughIt) {
    auto u = MakeWorld();
    QueueTwoRooms(u.get());
    u->Build();
    Walk(u.get(), {250, 50, 50}, {0, 50, 50});  // facing the door
    EXPECT_EQ(u->areas[0]->visible, 1);
    EXPECT_EQ(u->areas[1]->visible, 1);
    EXPECT_EQ(u->path[1], 1);                     // B entered through the door
    EXPECT_EQ(u->path[2], -1);                    // and not left again through the portal back to A
    Walk(u.get(), {250, 50, 50}, {500, 50, 50});  // facing away
    EXPECT_EQ(u->areas[0]->visible, 1);
    EXPECT_EQ(u->areas[1]->visible, 0);
    Walk(u.get(), {250, 50, -50}, {0, 50, -50});  // facing the wall: the door is off to the side
    EXPECT_EQ(u->areas[1]->visible, 1);           // still inside the 90-degree view
    Walk(u.get(), {-50, 50, 50}, {300, 50, 50});  // from the other room through the door
    EXPECT_EQ(u->areas[0]->visible, 1);
}

// Three areas in a row on x, each joined to the next and the last back to the first: a ring
// A -> B -> C -> A. The walk goes round once and stops before it would enter A again.
TEST_F(UniverseTest, ARingOfAreasIsWalkedOnceAndTheStartIsNotEnteredAgain) {
    CUniverse u;
    u.CreateRootCell(3000, 3000, 3000);
    for (int i = 0; i < 3; ++i) {
        auto a = std::make_unique<UniverseArea>();
        a->boxMin = {float(100 * i), 0, 0};
        a->boxMax = {float(100 * i + 100), 100, 100};
        u.areas.push_back(std::move(a));
    }
    auto portal = [&](int from, int to, float x, int direction) {
        UniversePortal& p = u.areas[size_t(from)]->portals.emplace_back();
        p.target = to;
        p.direction = direction;
        p.centre = {x, 50, 50};
        p.half = {0, 50, 50};
        p.corners[0] = {x, 100, 0};
        p.corners[1] = {x, 100, 100};
        p.corners[2] = {x, 0, 100};
        p.corners[3] = {x, 0, 0};
    };
    portal(0, 1, 100, 5);
    portal(1, 2, 200, 5);
    portal(2, 0, 300, 5);  // a portal on C's far side back into A
    // Count the areas drawn through the walk: each may be drawn once per entry.
    Walk(&u, {10, 50, 50}, {1000, 50, 50});
    EXPECT_EQ(u.areas[0]->visible, 1);
    EXPECT_EQ(u.areas[1]->visible, 1);
    EXPECT_EQ(u.areas[2]->visible, 1);
    EXPECT_EQ(u.path[1], 1);
    EXPECT_EQ(u.path[2], 2);
    EXPECT_EQ(u.path[3], -1);  // A was on the path: not entered again
}

// Twenty-five areas in a row, each joined to the next, the last back to the 22nd: past depth 19
// the frustum no longer narrows and the path no longer records where the walk went, yet the walk
// reaches the end of the row and ends (the ring 22 -> 23 -> 24 -> 22 lies wholly past depth 19).
TEST_F(UniverseTest, AWalkDeeperThanTheLastPlaneSetReachesTheEndOfTheRowAndEnds) {
    CUniverse u;
    u.CreateRootCell(3000, 3000, 3000);
    constexpr int Count = 25;
    for (int i = 0; i < Count; ++i) {
        auto a = std::make_unique<UniverseArea>();
        a->boxMin = {float(100 * i), 0, 0};
        a->boxMax = {float(100 * i + 100), 100, 100};
        const float x = float(100 * i + 100);
        UniversePortal& p = a->portals.emplace_back();
        p.target = i == Count - 1 ? 21 : i + 1;
        p.direction = 5;
        p.centre = {x, 50, 50};
        p.half = {0, 50, 50};
        p.corners[0] = {x, 100, 0};
        p.corners[1] = {x, 100, 100};
        p.corners[2] = {x, 0, 100};
        p.corners[3] = {x, 0, 0};
        u.areas.push_back(std::move(a));
    }
    Walk(&u, {10, 50, 50}, {5000, 50, 50});
    for (int i = 0; i < Count; ++i) EXPECT_EQ(u.areas[size_t(i)]->visible, 1) << i;
}

TEST_F(UniverseTest, AttachedObjectsFollowTheirAreasVisibility) {
    auto u = MakeWorld();
    QueueTwoRooms(u.get());
    u->Build();
    objects::ObjectRecord inA, inB, outside, never;
    inA.placement.position = {250, 10, 50};
    inB.placement.position = {-50, 10, 50};
    outside.placement.position = {5000, 10, 50};
    outside.areaVisible = 1;
    u->AttachObject(&inA);
    u->AttachObject(&inB);
    u->AttachObject(&outside);
    // The pass without a device draws nothing but still sets the objects' visibility.
    u->areas[0]->visible = 1;
    u->areas[1]->visible = 0;
    CurrentArea = 0;
    u->UpdateVisibility();
    EXPECT_EQ(inA.areaVisible, 0);  // every area's flag is cleared without a camera walk
    EXPECT_EQ(outside.areaVisible, 1);
    never.areaVisible = 0;
    EXPECT_TRUE(u->DetachObject(&never));
    EXPECT_EQ(never.areaVisible, 1);
    EXPECT_TRUE(u->DetachObject(&inA));
    EXPECT_EQ(inA.areaVisible, 1);
    u->DetachObject(&inB);
    u->DetachObject(&outside);
}

TEST_F(UniverseTest, ALightSeesABoxThroughOpenPortalsOnly) {
    auto u = MakeWorld();
    QueueTwoRooms(u.get());
    u->Build();
    // Same area: seen at once.
    EXPECT_TRUE(u->LightSeesBoxFromArea(1, {250, 50, 50}, {150, 50, 50}, {10, 10, 10}));
    // Through the door into B (the light's frustum through the portal holds the box).
    u->frustums.clear();
    EXPECT_FALSE(u->LightSeesBoxFromArea(1, {250, 50, 50}, {50, 50, 50}, {10, 10, 10}));
    EXPECT_EQ(u->frustums.size(), 1u);  // the set that reaches it is collected
    // No area: seen.
    EXPECT_TRUE(u->LightSeesBoxFromArea(0, {250, 50, 50}, {50, 50, -50}, {10, 10, 10}));
    // Behind the closed wall from A's side, out of the portal's frustum: nothing collected.
    u->frustums.clear();
    u->LightSeesBoxFromArea(1, {250, 50, -90}, {-50, 50, -90}, {5, 5, 5});
    EXPECT_TRUE(u->frustums.empty());
    // A see-through door (kind 1) is never followed by a light.
    auto w = MakeWorld();
    QueueTwoRooms(w.get(), true);
    w->Build();
    w->frustums.clear();
    w->LightSeesBoxFromArea(1, {250, 50, 50}, {50, 50, 50}, {10, 10, 10});
    EXPECT_TRUE(w->frustums.empty());
}

// ---- Rays and sweeps ------------------------------------------------------------------------------

TEST_F(UniverseTest, RaysReturnTheDistanceToTheNearestHitWithinTheSegment) {
    auto u = MakeWorld();
    QueueTwoRooms(u.get());
    u->Build();
    EXPECT_EQ(u->RayCast(150, 50, -50, 50, 50, -50), 50);
    EXPECT_EQ(u->RayCast(100.3f, 50, -50, 99.8f, 50, -50), 1);  // a 0.5 ray hitting at 0.3
    EXPECT_EQ(u->RayCast(150, 50, 50, 50, 50, 50), 0);          // through the door
    EXPECT_EQ(objects::WorldCollisionResult.triangleTag, 3);
    EXPECT_EQ(u->rayRecorded, 1);
    ExpectVec(u->lastRayEnd, {50, 50, 50}, "last ray");
    // From inside a crate toward its far side: the side lies beyond the end, so 0, yet the
    // intersection record describes it.
    auto w = MakeWorld();
    w->QueueSourceMesh(test::Box({200, 0, -80}, {280, 80, -20}, 0, 9), 0, nullptr, 0);
    w->Build();
    objects::IntersectResult = {};
    EXPECT_EQ(w->RayCast(210, 40, -50, 230, 40, -50), 0);
    EXPECT_NEAR(objects::IntersectResult.hitPoint.x, 280, 1e-3f);
    EXPECT_NEAR(objects::IntersectResult.hitPoint.z, -50, 1e-3f);
    EXPECT_EQ(objects::WorldCollisionResult.triangleTag, 9);
    EXPECT_EQ(w->RayCast(210, 40, -50, 290, 40, -50), 70);
}

TEST_F(UniverseTest, SweepsStopAtTheWallAndTouchNothingOutsideEveryCell) {
    auto u = MakeWorld();
    QueueTwoRooms(u.get());
    u->Build();
    EXPECT_TRUE(u->SweepEllipsoid(130, 50, -50, 105, 50, -50, 1));
    EXPECT_EQ(objects::WorldCollisionResult.source, 1);
    EXPECT_NEAR(objects::WorldCollisionResult.finalPosition.x, 110, 0.5f);
    EXPECT_EQ(u->statSweeps, 1);
    // Through the door nothing is touched.
    EXPECT_FALSE(u->SweepEllipsoid(130, 50, 50, 90, 50, 50, 1));
    // An end outside every cell gathers nothing: no contact, a cleared result.
    objects::WorldCollisionResult.finalPosition = {1, 2, 3};
    EXPECT_FALSE(u->SweepEllipsoid(130, 50, -50, 5000, 50, -50, 1));
    EXPECT_EQ(objects::WorldCollisionResult.source, 1);
    ExpectVec(objects::WorldCollisionResult.finalPosition, {0, 0, 0}, "cleared");
}

}  // namespace
}  // namespace korvo::world
