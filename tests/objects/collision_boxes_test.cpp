// Box collision: the push-out of aligned boxes (signs and ties), the oriented test with its slide
// (part of the move undone, the whole move undone, a turned box), the separating-axis cases that
// only an edge-by-edge axis decides, and the static boxes: inclusive touches, push-out signs and
// ties, and the line of sight (radius margin, vertical lines, starts inside and near boxes, steps,
// one walk for every box that answers as each box walked alone).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "collision_fixture.h"

namespace korvo::objects {
namespace {

using Boxes = test::CollisionTest;

void ExpectVec(Vec3 v, Vec3 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, expected.x, tolerance);
    EXPECT_NEAR(v.y, expected.y, tolerance);
    EXPECT_NEAR(v.z, expected.z, tolerance);
}

TEST_F(Boxes, AlignedPushOutThroughTheFaceComeFrom) {
    // A (half size 1) moved from `previous` to `current` into B (half size 1 at the origin);
    // subtracting the slide from A's position puts it flush against the face it came through.
    struct Case {
        const char* what;
        Vec3 previous, current;
        Vec3 slide;
        uint8_t bFlag = 1;
        Vec3 bScale{100, 100, 100};
    };
    const Case cases[] = {
        {"from +x: pushed back in +x", {3, 0, 0}, {1.5f, 0, 0}, {-0.5f, 0, 0}},
        {"from -x", {-3, 0, 0}, {-1.5f, 0, 0}, {0.5f, 0, 0}},
        {"from above", {0, 3, 0}, {0, 1.5f, 0}, {0, -0.5f, 0}},
        {"from -z", {0, 0, -3}, {0, 0, -1.5f}, {0, 0, 0.5f}},
        {"x and y equally near: x wins", {3, 3, 0}, {1.5f, 1.5f, 0}, {-0.5f, 0, 0}},
        {"y and z equally near: y wins", {0, 3, 3}, {0, 1.5f, 1.5f}, {0, -0.5f, 0}},
        {"every face equally near: -x first", {0, 0, 0}, {0.5f, 0, 0}, {2.5f, 0, 0}},
        {"B without the push-out flag", {3, 0, 0}, {1.5f, 0, 0}, {0, 0, 0}, 0},
        {"B scaled twice: its faces at 2", {4, 0, 0}, {2.5f, 0, 0}, {-0.5f, 0, 0}, 1, {200, 200, 200}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        for (int n : {1, 2}) DeleteObject(n);
        ObjectRecord* a = Cube(1, 1, t.current, 2);
        ObjectRecord* b = Cube(2, 1, {0, 0, 0}, 2);
        SetObjectCollisionBox(1, -1, -1, -1, 1, 1, 1, 0);
        SetObjectCollisionBox(2, -1, -1, -1, 1, 1, 1, 0);
        ScaleObject(2, t.bScale.x, t.bScale.y, t.bScale.z);
        a->placement.previousPosition = t.previous;
        b->collision.autoCollisionFlag = t.bFlag;
        SlideVector = {9, 9, 9};
        EXPECT_EQ(BoxCollisionTest(a, b), 1);
        ExpectVec(SlideVector, t.slide);
    }
}

TEST_F(Boxes, OrientedSlideUndoesTheMoveIntoTheFace) {
    struct Case {
        const char* what;
        float halfA;
        Vec3 previous, current;
        Vec3 bLo, bHi, bAngle;
        int result;
        Vec3 slide;
    };
    const Case cases[] = {
        // The nearest bottom corner lies outside B's +x face: the x part of the move is undone,
        // the z part (along the face) is kept.
        {"along the +x face",
         0.5f,
         {2, 0, 0},
         {1.2f, 0, 0.6f},
         {-1, -1, -1},
         {1, 1, 1},
         {0, 0, 0},
         1,
         {-0.8f, 0, 0}},
        // The corner touches the -z face plane: that face is chosen, and sliding along it would
        // still overlap, so the whole move is undone.
        {"the whole move undone",
         1,
         {3, 0, 0},
         {1.8f, 0, -0.5f},
         {-1, -1, -1},
         {1, 1, 1},
         {0, 0, 0},
         1,
         {-1.2f, 0, -0.5f}},
        // B long in its own x, turned a quarter: its thin side faces world +x.
        {"a turned box",
         0.5f,
         {2, 0, 0},
         {0.8f, 0, 0.5f},
         {-2, -1, -0.5f},
         {2, 1, 0.5f},
         {0, 90, 0},
         1,
         {-1.2f, 0, 0}},
        {"apart", 0.5f, {3, 0, 0}, {1.6f, 0, 0}, {-1, -1, -1}, {1, 1, 1}, {0, 0, 0}, 0, {0, 0, 0}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        for (int n : {1, 2}) DeleteObject(n);
        ObjectRecord* a = Cube(1, t.halfA, t.current, 2);
        ObjectRecord* b = MakeBoxObject(2, t.bLo, t.bHi);
        SetObjectCollisionToBoxes(2);
        RotateObject(2, t.bAngle.x, t.bAngle.y, t.bAngle.z);
        a->placement.previousPosition = t.previous;
        EXPECT_EQ(BoxCollisionTest(a, b), t.result);
        ExpectVec(SlideVector, t.slide, 1e-4f);
        EXPECT_EQ(ObjectCollision(1, 2), t.result);
    }
}

TEST_F(Boxes, OrientedBoxesSeparatedOnlyByAnEdgeAxis) {
    // A turned 45 degrees about z, B 45 degrees about x: A's top edge runs along z, B's bottom edge
    // along x, and only their cross product (y) can part them.
    const Matrix ra = math::RotationZ(45 * DegreesToRadians), rb = math::RotationX(45 * DegreesToRadians);
    const Vec3 half{1, 1, 1};
    struct Case {
        float y;
        int overlap;
    };
    for (const Case& t : {Case{2.85f, 0}, Case{2.8f, 1}, Case{0, 1}, Case{3.0f, 0}}) {
        SCOPED_TRACE(t.y);
        EXPECT_EQ(ObbOverlap({0, 0, 0}, half, ra, {0, t.y, 0}, half, rb), t.overlap);
        EXPECT_EQ(ObbOverlap({0, t.y, 0}, half, rb, {0, 0, 0}, half, ra), t.overlap);
    }
    // Parallel boxes: the cross axes vanish and never part touching faces.
    const Matrix identity = math::Identity();
    EXPECT_EQ(ObbOverlap({0, 0, 0}, half, identity, {2, 0, 0}, half, identity), 1);
    EXPECT_EQ(ObbOverlap({0, 0, 0}, half, identity, {2.001f, 0, 0}, half, identity), 0);
    // Axes from a scaled matrix are unit vectors; its translation plays no part.
    Vec3 axes[3];
    BoxAxesFromMatrix(math::Multiply(math::Scaling(3, 4, 5), math::Translation(7, 8, 9)), axes);
    ExpectVec(axes[0], {1, 0, 0});
    ExpectVec(axes[1], {0, 1, 0});
    ExpectVec(axes[2], {0, 0, 1});
}

// An object's collision box worked out apart from the library: its rotation (free or from its
// angles), half extents and centre, placed at `at`.
void ReferenceBox(const ObjectRecord* o, Vec3 at, Vec3* centre, Vec3* half, Matrix* r) {
    const PositionBlock& p = o->placement;
    *r = p.freeRotation ? p.freeRotationMatrix
                        : math::Multiply(math::Multiply(math::RotationX(p.angle.x * DegreesToRadians),
                                                        math::RotationY(p.angle.y * DegreesToRadians)),
                                         math::RotationZ(p.angle.z * DegreesToRadians));
    const Vec3 e = o->collision.boxMax - o->collision.boxMin;
    *half = {e.x * 0.5f * p.scale.x, e.y * 0.5f * p.scale.y, e.z * 0.5f * p.scale.z};
    const Vec3 c = o->collision.boxMin + e * 0.5f;
    *centre = at + math::TransformCoord({c.x * p.scale.x, c.y * p.scale.y, c.z * p.scale.z}, *r);
}

// The oriented object boxes of the data model (scaled halves, the scaled centre turned by the
// Euler angles, x first, or by the free rotation), built here apart from the library, against
// ObjectBoxesOverlapAt over seeded pairs from far apart to touching and overlapping, turned,
// scaled and off-centre: the far-apart shortcut must never change an answer.
TEST_F(Boxes, ObjectBoxesAgreeWithTheSeparatingAxisTest) {
    std::mt19937 random(261);
    std::uniform_real_distribution<float> unit(0, 1), angle(0, 360), side(0.2f, 2), offset(-1, 1);
    auto box = [&](int n) {
        DeleteObject(n);
        const Vec3 lo{-side(random) + offset(random), -side(random), -side(random) + offset(random)};
        const Vec3 hi{lo.x + side(random), lo.y + side(random), lo.z + side(random)};
        ObjectRecord* o = MakeBoxObject(n, lo, hi);
        SetObjectCollisionToBoxes(n);
        ScaleObject(n, 50 + 150 * unit(random), 50 + 150 * unit(random), 50 + 150 * unit(random));
        RotateObject(n, angle(random), angle(random), angle(random));
        if (random() % 3 == 0) TurnObjectLeft(n, angle(random));  // free rotation from here
        return o;
    };
    const auto reference = ReferenceBox;
    int overlaps = 0, apart = 0;
    for (int k = 0; k < 2000; ++k) {
        ObjectRecord* a = box(1);
        ObjectRecord* b = box(2);
        const Vec3 dir = math::Normalize(Vec3{offset(random), offset(random), offset(random)});
        const Vec3 tA{offset(random) * 100, offset(random) * 100, offset(random) * 100};
        const Vec3 tB = tA + dir * (3 * unit(random));
        PositionObject(2, tB.x, tB.y, tB.z);
        Vec3 ca, ha, cb, hb;
        Matrix ra, rb;
        reference(a, tA, &ca, &ha, &ra);
        reference(b, b->placement.position, &cb, &hb, &rb);
        const int expected = ObbOverlap(ca, ha, ra, cb, hb, rb);
        ASSERT_EQ(ObjectBoxesOverlapAt(tA.x, tA.y, tA.z, a, b), expected) << k;
        (expected ? overlaps : apart) += 1;
    }
    EXPECT_GT(overlaps, 200);
    EXPECT_GT(apart, 200);
}

// Two box objects changed again and again between tests, one change at a time (moved, turned by
// angles or freely, given a free rotation matrix whole, back to angles, scaled, their collision
// boxes set, given back or made from a radius): after each change their oriented answer (the overlap and the
// slide vector, both ways round, and the object tests) is the same, bit for bit, as that of two objects made
// afresh and given every change so far, and their overlap is that of the boxes built apart from the library
// (as ObjectBoxesAgreeWithTheSeparatingAxisTest builds them). What the tests keep of a box must
// follow every change to it.
TEST_F(Boxes, OrientedAnswersFollowEveryChangeToTheBoxes) {
    struct Change {
        int kind, object;
        float v[6];
    };
    auto apply = [&](const Change& c, int n) {
        const float* v = c.v;
        switch (c.kind) {
            case 0:
                PositionObject(n, v[0], v[1], v[2]);
                break;
            case 1:
                RotateObject(n, v[0], v[1], v[2]);
                break;
            case 2:
                YRotateObject(n, v[0]);
                break;
            case 3:
                TurnObjectLeft(n, v[0]);  // free rotation from here
                break;
            case 4:
                PitchObjectUp(n, v[0]);
                break;
            case 5:
                ScaleObject(n, v[0], v[1], v[2]);
                break;
            case 6:
                SetObjectCollisionBox(n, v[0], v[1], v[2], v[3], v[4], v[5], 1);  // turns with the object
                break;
            case 7:
                DeleteObjectCollisionBox(n);
                break;
            case 8:
                SetObjectRadius(n, v[0]);
                break;
            default: {
                // A free rotation matrix given whole, its angles left as they are (as an object
                // takes a limb's orientation).
                PositionBlock& p = Object(n)->placement;
                p.freeRotation = 1;
                CollisionInputsChanged();
                p.freeRotationMatrix = math::Multiply(math::RotationY(v[0] * DegreesToRadians),
                                                      math::RotationX(v[1] * DegreesToRadians));
                break;
            }
        }
    };
    auto make = [&](int n, int first, const std::vector<Change>& changes) {
        DeleteObject(n);
        ObjectRecord* o = first ? MakeBoxObject(n, {-2, -1, -0.5f}, {2, 1, 0.5f})
                                : MakeBoxObject(n, {-1, -1, -1}, {1, 1, 1});
        SetObjectCollisionToBoxes(n);
        PositionObject(n, first ? 1.5f : 0, 0, 0);
        for (const Change& c : changes)
            if (c.object == first) apply(c, n);
        return o;
    };
    auto reference = [](const ObjectRecord* o, Vec3* centre, Vec3* half, Matrix* r) {
        const Matrix& w = o->placement.worldMatrix;
        ReferenceBox(o, Vec3{w.m[3][0], w.m[3][1], w.m[3][2]}, centre, half, r);
    };
    // Both tests of a pair, A against B and B against A: the results and slide vectors.
    struct Answer {
        int32_t ab, ba, object;
        Vec3 slideAB, slideBA;
    };
    auto answer = [&](int a, int b) {
        Answer r;
        r.ab = BoxCollisionTest(Object(a), Object(b));
        r.slideAB = SlideVector;
        r.ba = BoxCollisionTest(Object(b), Object(a));
        r.slideBA = SlideVector;
        r.object = ObjectCollision(a, 0);
        return r;
    };
    auto bits = [](Vec3 v) {
        std::array<uint32_t, 3> b;
        std::memcpy(b.data(), &v, sizeof v);
        return b;
    };
    std::mt19937 random(7261);
    std::uniform_real_distribution<float> unit(0, 1), angle(0, 360), place(-2.5f, 2.5f);
    std::vector<Change> changes;
    make(1, 0, changes);
    make(2, 1, changes);
    int overlaps = 0, apart = 0;
    for (int k = 0; k < 400; ++k) {
        Change c{int(random() % 10), int(random() % 2), {}};
        for (float& v : c.v) v = unit(random);
        switch (c.kind) {
            case 0:
                for (int i = 0; i < 3; ++i) c.v[i] = place(random);
                break;
            case 1:
            case 2:
            case 3:
            case 4:
            case 9:
                for (int i = 0; i < 3; ++i) c.v[i] = angle(random);
                break;
            case 5:
                for (int i = 0; i < 3; ++i) c.v[i] = 50 + 150 * c.v[i];
                break;
            case 6:
                for (int i = 0; i < 3; ++i) {
                    c.v[i] = -0.2f - 1.5f * c.v[i];
                    c.v[i + 3] = 0.2f + 1.5f * c.v[i + 3];
                }
                break;
            case 8:
                c.v[0] = 0.3f + 1.5f * c.v[0];
                break;
        }
        changes.push_back(c);
        apply(c, c.object ? 2 : 1);
        const Answer kept = answer(1, 2);
        // The fresh pair, the kept one out of collision meanwhile (for the test against all).
        SetObjectCollisionOff(1);
        SetObjectCollisionOff(2);
        make(3, 0, changes);
        make(4, 1, changes);
        const Answer fresh = answer(3, 4);
        DeleteObject(3);
        DeleteObject(4);
        SetObjectCollisionOn(1);
        SetObjectCollisionOn(2);
        SCOPED_TRACE("change " + std::to_string(k) + " of kind " + std::to_string(c.kind));
        EXPECT_EQ(kept.ab, fresh.ab);
        EXPECT_EQ(kept.ba, fresh.ba);
        EXPECT_EQ(kept.object == 2, fresh.object == 4);
        EXPECT_EQ(bits(kept.slideAB), bits(fresh.slideAB));
        EXPECT_EQ(bits(kept.slideBA), bits(fresh.slideBA));
        Vec3 ca, ha, cb, hb;
        Matrix ra, rb;
        reference(Object(1), &ca, &ha, &ra);
        reference(Object(2), &cb, &hb, &rb);
        const int expected = ObbOverlap(ca, ha, ra, cb, hb, rb);
        EXPECT_EQ(kept.ab, expected);
        (expected ? overlaps : apart) += 1;
        if (HasFailure()) break;
    }
    EXPECT_GT(overlaps, 50);
    EXPECT_GT(apart, 50);
}

TEST_F(Boxes, StaticBoxesTouchInclusivelyAndPushOut) {
    EXPECT_EQ(AddStaticCollisionBox(-1, -1, -1, 1, 1, 1), 1);
    struct Case {
        const char* what;
        Vec3 oldMin, oldMax, newMin, newMax;
        int result;
        Vec3 pushOut;
    };
    const Case cases[] = {
        {"touching a face counts",
         {2, -0.5f, -0.5f},
         {3, 0.5f, 0.5f},
         {1, -0.5f, -0.5f},
         {2, 0.5f, 0.5f},
         1,
         {0, 0, 0}},
        {"from +x: negative x",
         {2, -0.5f, -0.5f},
         {4, 0.5f, 0.5f},
         {0.5f, -0.5f, -0.5f},
         {2.5f, 0.5f, 0.5f},
         1,
         {-0.5f, 0, 0}},
        {"from -x: positive x",
         {-4, -0.5f, -0.5f},
         {-2, 0.5f, 0.5f},
         {-2.5f, -0.5f, -0.5f},
         {-0.5f, 0.5f, 0.5f},
         1,
         {0.5f, 0, 0}},
        {"from below: pushed back down",
         {-0.5f, -4, -0.5f},
         {0.5f, -2, 0.5f},
         {-0.5f, -2.5f, -0.5f},
         {0.5f, -0.5f, 0.5f},
         1,
         {0, 0.5f, 0}},
        {"from +z",
         {-0.5f, -0.5f, 2},
         {0.5f, 0.5f, 4},
         {-0.5f, -0.5f, 0.8f},
         {0.5f, 0.5f, 2.8f},
         1,
         {0, 0, -0.2f}},
        {"x and y equally near: x",
         {1.5f, 1.5f, -0.5f},
         {2.5f, 2.5f, 0.5f},
         {0.5f, 0.5f, -0.5f},
         {1.5f, 1.5f, 0.5f},
         1,
         {-0.5f, 0, 0}},
        {"all equally near: -x",
         {-0.5f, -0.5f, -0.5f},
         {0.5f, 0.5f, 0.5f},
         {-0.5f, -0.5f, -0.5f},
         {0.5f, 0.5f, 0.5f},
         1,
         {1.5f, 0, 0}},
        {"apart", {2, 2, 2}, {3, 3, 3}, {1.01f, 0, 0}, {2, 1, 1}, 0, {0, 0, 0}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        WorldCollisionResult.source = 1;
        StaticPushOut = {9, 9, 9};
        EXPECT_EQ(StaticBoxCollision(t.oldMin.x, t.oldMin.y, t.oldMin.z, t.oldMax.x, t.oldMax.y, t.oldMax.z,
                                     t.newMin.x, t.newMin.y, t.newMin.z, t.newMax.x, t.newMax.y, t.newMax.z),
                  t.result);
        ExpectVec(StaticPushOut, t.pushOut);
        EXPECT_EQ(WorldCollisionResult.source, 0);
        EXPECT_EQ(GetWorldMoveX(), StaticPushOut.x);
        EXPECT_EQ(GetWorldMoveY(), StaticPushOut.y);
        EXPECT_EQ(GetWorldMoveZ(), StaticPushOut.z);
    }
    // Three boxes touched: each writes the axis of its own nearest face, and the third box's x
    // overwrites the first's.
    AddStaticCollisionBox(-1, 2, -1, 10, 4, 1);   // a wide ceiling over the moved box
    AddStaticCollisionBox(3, -10, -1, 5, 10, 1);  // a tall wall beside it in +x
    EXPECT_EQ(StaticBoxCollision(1.2f, 1.2f, -0.5f, 1.8f, 1.8f, 0.5f, 0.9f, 0.9f, -0.5f, 3.1f, 2.1f, 0.5f),
              1);
    ExpectVec(StaticPushOut, {3.1f - 3, 2.1f - 2, 0});
    // With the sweep as the last source the getters read its movement.
    WorldCollisionResult.source = 1;
    WorldCollisionResult.movement = {1, 2, 3};
    EXPECT_EQ(GetWorldMoveY(), 2.0f);
    DeleteStaticCollisionBoxes();
    EXPECT_EQ(StaticBoxCollision(0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1), 0);
}

TEST_F(Boxes, LineOfSight) {
    struct Box {
        Vec3 min, max;
    };
    const Box wall{{4, 0, -10}, {5, 10, 10}}, farWall{{7, 0, -10}, {8, 10, 10}},
        floor{{-10, -1, -10}, {10, 0, 10}}, thick{{-5, 0, -10}, {3, 10, 10}};
    struct Case {
        const char* what;
        std::vector<Box> boxes;
        Vec3 from, to;
        float radius, step;
        int blocked;
        Vec3 point;
    };
    const Case cases[] = {
        {"through a wall: the last free step", {wall}, {0, 5, 0}, {10, 5, 0}, 0, 1, 1, {3, 5, 0}},
        {"the radius grows the wall", {wall}, {0, 5, 0}, {10, 5, 0}, 1.5f, 1, 1, {2, 5, 0}},
        {"the nearer wall blocks whatever the order",
         {farWall, wall},
         {0, 5, 0},
         {10, 5, 0},
         0,
         1,
         1,
         {3, 5, 0}},
        {"steps of 2", {wall}, {0, 5, 0}, {10, 5, 0}, 0, 2, 1, {2, 5, 0}},
        {"a step of 0 is a step of 1", {wall}, {0, 5, 0}, {10, 5, 0}, 0, 0, 1, {3, 5, 0}},
        {"short of the wall", {wall}, {0, 5, 0}, {3.5f, 5, 0}, 0, 1, 0, {0, 5, 0}},
        {"straight down through a floor", {floor, wall}, {0, 5, 0}, {0, -5, 0}, 0, 1, 1, {0, 1, 0}},
        {"steeply down through a floor", {floor}, {0, 5, 0}, {0.5f, -5, 0}, 0, 1, 1, {0.2f, 1, 0}},
        {"a line of no length", {wall}, {2, 5, 0}, {2, 5, 0}, 3, 1, 0, {2, 5, 0}},
        // A start inside a box is not blocked by it, as a start touching one is not: the box is
        // left behind at the first step, or met there, which does not count.
        {"a start inside a box", {floor, wall}, {4.5f, 5, 0}, {-3, 5, 0}, 0, 1, 0, {4.5f, 5, 0}},
        {"a start deep inside a box", {thick}, {2, 5, 0}, {-10, 5, 0}, 0, 1, 0, {2, 5, 0}},
        {"...and a later block reports the start",
         {thick, wall},
         {-2, 5, 0},
         {10, 5, 0},
         0,
         1,
         1,
         {-2, 5, 0}},
        {"a start inside the radius only: that box is passed by",
         {wall},
         {3.6f, 5, 0},
         {10, 5, 0},
         0.5f,
         1,
         0,
         {3.6f, 5, 0}},
        {"...and a later block reports the start",
         {wall, farWall},
         {3.6f, 5, 0},
         {10, 5, 0},
         0.5f,
         1,
         1,
         {3.6f, 5, 0}},
        {"no boxes", {}, {0, 5, 0}, {10, 5, 0}, 0, 1, 0, {0, 5, 0}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        DeleteStaticCollisionBoxes();
        for (const Box& b : t.boxes)
            AddStaticCollisionBox(b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z);
        StaticSightPoint = {99, 99, 99};
        EXPECT_EQ(StaticLineOfSight(t.from.x, t.from.y, t.from.z, t.to.x, t.to.y, t.to.z, t.radius, t.step),
                  t.blocked);
        EXPECT_NEAR(GetStaticSightX(), t.point.x, 1e-4);
        EXPECT_NEAR(GetStaticSightY(), t.point.y, 1e-4);
        EXPECT_NEAR(GetStaticSightZ(), t.point.z, 1e-4);
    }
}

TEST_F(Boxes, LineOfSightStepsFinerThanTheFloatsAreRaisedToThemAndWalkedOnce) {
    // A 10-unit line far from the origin past four boxes that do not block it: the floats near
    // 1010 lie 2^-14 apart, so no step walks finer than that (a step of 1e-30 would otherwise
    // never move the point), and boxes beside an axis the line does not move along cost no step.
    DeleteStaticCollisionBoxes();
    for (int i = 0; i < 4; ++i)
        AddStaticCollisionBox(1000 + 2.0f * float(i), 5, -1, 1001 + 2.0f * float(i), 6, 1);
    const float spacing = 1.0f / 16384.0f;
    const uint64_t walk = uint64_t(10 / spacing + 1);
    for (float step : {1e-30f, 1e-9f, spacing / 2}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(StaticLineOfSight(1000, 0, 0, 1010, 0, 0, 0.5f, step), 0);
        EXPECT_LE(StaticSightSteps, walk);
    }
    // In the way, the block is found as at the finest step that moves.
    EXPECT_EQ(StaticLineOfSight(1000, 5.5f, -3, 1000, 5.5f, 7, 0, 1e-30f), 1);
    const Vec3 fine{GetStaticSightX(), GetStaticSightY(), GetStaticSightZ()};
    EXPECT_LE(StaticSightSteps, walk);
    EXPECT_EQ(StaticLineOfSight(1000, 5.5f, -3, 1000, 5.5f, 7, 0, spacing), 1);
    EXPECT_EQ(GetStaticSightZ(), fine.z);
    EXPECT_NEAR(fine.z, -1, 1e-3);

    // Fifty boxes above a line of 1000 units that climbs toward them and never reaches them: one
    // walk serves them all, so the call takes the line's length over the float spacing near 2000
    // (2^-13) in steps, not that fifty times over.
    DeleteStaticCollisionBoxes();
    for (int i = 0; i < 50; ++i)
        AddStaticCollisionBox(1000 + 20.0f * float(i), 5, -1, 1010 + 20.0f * float(i), 6, 1);
    EXPECT_EQ(StaticLineOfSight(1000, 0, 0, 2000, 1, 0, 0.5f, 1e-30f), 0);
    EXPECT_EQ(GetStaticSightX(), 1000);
    EXPECT_LE(StaticSightSteps, uint64_t(1000 * 8192 + 1));
    EXPECT_GT(StaticSightSteps, uint64_t(1000 * 8192 / 2)) << "the walk covers the line";
    // A line through the boxes stops at the first, and the walk stops with it.
    EXPECT_EQ(StaticLineOfSight(990, 5.5f, 0, 1400, 5.5f, 0, 0, 1e-30f), 1);
    EXPECT_NEAR(GetStaticSightX(), 1000, 0.01f);
    EXPECT_LE(StaticSightSteps, uint64_t(11 * 8192));

    // Two thousand boxes above the first 100 units of that line: whatever the step, the walk goes
    // only as far as a box is still ahead of it (past the last box's far side, grown by the
    // radius), so its steps are that distance over the larger of the step and the spacing; boxes
    // all behind the start take no step.
    DeleteStaticCollisionBoxes();
    for (int i = 0; i < 2000; ++i) {
        const float x = 1000 + 0.05f * float(i);
        AddStaticCollisionBox(x, 5, -1, x + 0.04f, 6, 1);
    }
    const double reach = 100.49;  // the last box's far side, grown by the radius, from the start
    for (float step : {1e-30f, 0.01f, 0.5f, 400.0f}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(StaticLineOfSight(1000, 0, 0, 2000, 1, 0, 0.5f, step), 0);
        // Within the rounding of a float step added up (a step of 0.01 near 1000 adds a little more).
        const double walked = reach / std::max<double>(step, 1.0 / 8192);
        EXPECT_LE(double(StaticSightSteps), walked * 1.01 + 2);
        EXPECT_GE(double(StaticSightSteps), walked * 0.99 - 2);
    }
    EXPECT_EQ(StaticLineOfSight(1200, 0, 0, 2000, 1, 0, 0.5f, 1e-30f), 0);
    EXPECT_EQ(StaticSightSteps, 0u);
    DeleteStaticCollisionBoxes();
}

// The walk every box shares answers as a walk of each box on its own does, for lines, boxes and
// steps of every kind: the answer and the last free position, bit for bit.
TEST_F(Boxes, LineOfSightAnswersAsEachBoxWalkedAlone) {
    struct Box {
        Vec3 min, max;
    };
    auto alone = [](const std::vector<Box>& boxes, Vec3 start, Vec3 end, float r, float step, Vec3* sight) {
        const Vec3 d = end - start;
        *sight = start;
        const float m = std::max(std::fabs(d.x), std::max(std::fabs(d.y), std::fabs(d.z)));
        const int64_t n = int64_t(std::trunc(double(std::trunc(m)) / double(step)));
        if (n < 1) return 0;
        const Vec3 v = Vec3{d.x / m, d.y / m, d.z / m} * step;
        int64_t best = -1;
        bool startBlocked = false, blocked = false;
        Vec3 point = start;
        for (const Box& b : boxes) {
            const Vec3 lo = b.min - Vec3{r, r, r}, hi = b.max + Vec3{r, r, r};
            Vec3 p = start;
            for (int64_t k = n; k > 0;) {
                --k;
                p = p + v;
                if (!(p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z))
                    continue;
                if (k == n - 1) {
                    startBlocked = true;
                } else if (k > best) {
                    best = k;
                    point = p - v;
                    blocked = true;
                }
                break;
            }
        }
        if (!startBlocked && blocked) *sight = point;
        return blocked ? 1 : 0;
    };
    std::mt19937 random(61);
    std::uniform_real_distribution<float> coordinate(-40, 40), size(0.1f, 24), radius(0, 3);
    const float steps[] = {0.1f, 0.37f, 1, 2.5f, 7};
    int blockedCount = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<Box> boxes(size_t(round % 9));
        DeleteStaticCollisionBoxes();
        for (Box& b : boxes) {
            b.min = {coordinate(random), coordinate(random) / 4, coordinate(random)};
            b.max = b.min + Vec3{size(random), size(random), size(random)};
            AddStaticCollisionBox(b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z);
        }
        Vec3 from{coordinate(random), coordinate(random) / 4, coordinate(random)};
        Vec3 to{coordinate(random), coordinate(random) / 4, coordinate(random)};
        if (round % 5 == 0) to.y = from.y;  // level lines
        if (round % 7 == 0) to.x = from.x;  // lines in a plane of x
        const float r = round % 3 == 0 ? 0 : radius(random);
        const float step = steps[size_t(round) % std::size(steps)];
        Vec3 want;
        const int expected = alone(boxes, from, to, r, step, &want);
        blockedCount += expected;
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_EQ(StaticLineOfSight(from.x, from.y, from.z, to.x, to.y, to.z, r, step), expected);
        ASSERT_EQ(GetStaticSightX(), want.x);
        ASSERT_EQ(GetStaticSightY(), want.y);
        ASSERT_EQ(GetStaticSightZ(), want.z);
    }
    EXPECT_GT(blockedCount, 300);  // the cases reach both answers
    EXPECT_LT(blockedCount, 2700);
    DeleteStaticCollisionBoxes();
}

}  // namespace
}  // namespace korvo::objects
