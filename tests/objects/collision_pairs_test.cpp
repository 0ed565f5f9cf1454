// Object collision: the settings commands and their number checks, sphere pairs (touching, mean
// scale, type 0 against 1, radius 0), box pairs (shared faces, reversed boxes), polygon probes
// from the non-polygon object, the all-objects test, the edge-triggered hits, limb against limb
// (instances, unscaled limb halves, -1 for a bad number, LimbHit's own memory), the master switch,
// boxes at NaN or infinity (or of such a size) meeting nothing, a generated grid of spheres and
// boxes whose every pair and slide vector is known, and a generated crowd of every kind against
// all, answered as the plain walk answers (as are pairs at the edges of the walk's sphere and box
// refusals, the walk after deletions, and objects whose flags it must heed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "collision_fixture.h"

namespace korvo::objects {
namespace {

using Collision = test::CollisionTest;
using test::BoxMesh;

// The generated crowds' numbers: a linear congruential sequence from a seed.
struct Generator {
    uint32_t state;
    uint32_t Next(uint32_t range) {
        state = state * 214013u + 2531011u;
        return (state >> 16) % range;
    }
    float Unit() { return float(Next(10001)) / 10000.0f; }  // 0 to 1
};

void ExpectVec(Vec3 v, Vec3 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, expected.x, tolerance);
    EXPECT_NEAR(v.y, expected.y, tolerance);
    EXPECT_NEAR(v.z, expected.z, tolerance);
}

TEST_F(Collision, SettingsCommandsSetTheirFieldsAndCheckTheirNumbers) {
    ObjectRecord* o = MakeBoxObject(1, {0, 0, 0}, {2, 4, 6});
    CollisionBlock& c = o->collision;
    c.autoCollisionMode = 2;
    SetObjectCollisionOff(1);
    EXPECT_EQ(c.collisionOn, 0);
    EXPECT_EQ(c.autoCollisionMode, 0);
    SetObjectCollisionOn(1);
    EXPECT_EQ(c.collisionOn, 1);
    struct TypeCase {
        void (*command)(int);
        int type, sphereFlag;
    };
    for (const TypeCase& t :
         {TypeCase{SetObjectCollisionToSpheres, 1, 1}, TypeCase{SetObjectCollisionToBoxes, 2, 0},
          TypeCase{SetObjectCollisionToPolygons, 3, 0}}) {
        t.command(1);
        EXPECT_EQ(c.collisionType, t.type);
        EXPECT_EQ(c.sphereFlag, t.sphereFlag);
    }
    SetObjectRadius(1, 2.5f);
    EXPECT_EQ(c.radius, 2.5f);
    ExpectVec(c.boxMin, {-2.5f, -2.5f, -2.5f});
    ExpectVec(c.boxMax, {2.5f, 2.5f, 2.5f});
    ExpectVec(c.centre, {0, 0, 0});
    // A radius of 0 or less leaves the box and goes into the scaled culling radius.
    c.scaledCullRadius = 7;
    SetObjectRadius(1, 0);
    EXPECT_EQ(c.radius, 0.0f);
    EXPECT_EQ(c.scaledCullRadius, 0.0f);
    ExpectVec(c.boxMax, {2.5f, 2.5f, 2.5f});
    SetObjectRadius(1, -3);
    EXPECT_EQ(c.scaledCullRadius, -3.0f);
    // Corners in reverse order are kept reversed; mode 1 turns with the object.
    SetObjectCollisionBox(1, 3, 2, 1, -1, -2, -3, 1);
    EXPECT_EQ(c.boundsFixed, 1);
    ExpectVec(c.boxMin, {3, 2, 1});
    ExpectVec(c.boxMax, {-1, -2, -3});
    EXPECT_EQ(c.sphereFlag, 0);
    EXPECT_EQ(c.autoCollisionFlag, 0);
    for (int mode : {0, 2, -1}) {
        SetObjectCollisionBox(1, -1, -1, -1, 1, 1, 1, mode);
        EXPECT_EQ(c.sphereFlag, 1) << mode;
        EXPECT_EQ(c.autoCollisionFlag, 1) << mode;
    }
    DeleteObjectCollisionBox(1);
    EXPECT_EQ(c.boundsFixed, 0);
    EXPECT_EQ(Error(), 0);

    // Bad numbers: the codes of the object checks and nothing changes.
    using Command = void (*)(int);
    const Command commands[] = {
        SetObjectCollisionOn,
        SetObjectCollisionOff,
        [](int n) { SetObjectCollisionBox(n, 0, 0, 0, 9, 9, 9, 0); },
        DeleteObjectCollisionBox,
        SetObjectCollisionToSpheres,
        SetObjectCollisionToBoxes,
        SetObjectCollisionToPolygons,
        [](int n) { SetObjectRadius(n, 9); },
        [](int n) { EXPECT_EQ(SetObjectAutoCollision(n, 9, 0), 0); },
        [](int n) { EXPECT_EQ(GetObjectCollisionRadius(n), 0.0f); },
        [](int n) { EXPECT_EQ(GetCollisionCentreOffsetX(n), 0.0f); },
        [](int n) { EXPECT_EQ(ObjectCollision(n, 1), 0); },
        [](int n) { EXPECT_EQ(ObjectHit(n, 1), 0); },
    };
    for (Command command : commands) {
        command(0);
        EXPECT_EQ(Error(), 7006);
        command(5);
        EXPECT_EQ(Error(), 7008);
    }
    EXPECT_EQ(c.radius, -3.0f);
    EXPECT_EQ(c.boundsFixed, 0);
    EXPECT_EQ(c.collisionType, 3);
}

TEST_F(Collision, RadiusAndCentreGettersFollowThePlacement) {
    ObjectRecord* o = MakeBoxObject(1, {0, 0, 0}, {2, 4, 6});
    ExpectVec(o->collision.centre, {1, 2, 3});
    o->collision.radius = 1.5f;
    ScaleObject(1, 200, 200, 200);
    EXPECT_EQ(GetObjectCollisionRadius(1), 3.0f);
    EXPECT_EQ(GetCollisionCentreOffsetX(1), 2.0f);
    // Turned a quarter about y: (2, 4, 6) goes to (6, 4, -2).
    RotateObject(1, 0, 90, 0);
    EXPECT_NEAR(GetCollisionCentreOffsetX(1), 6.0f, 1e-4);
    EXPECT_NEAR(GetCollisionCentreOffsetY(1), 4.0f, 1e-4);
    EXPECT_NEAR(GetCollisionCentreOffsetZ(1), -2.0f, 1e-4);
    // An instance has a centre of its own placement; its radius is not asked of an instance.
    ObjectRecord* i = MakeInstance(2, 1);
    RotateObject(2, 0, 0, 0);
    EXPECT_NEAR(GetCollisionCentreOffsetX(2), 1.0f, 1e-5);
    EXPECT_EQ(i->collision.collisionCurrent, 1);
    EXPECT_EQ(GetObjectCollisionRadius(2), 0.0f);
    EXPECT_EQ(Error(), 0);
}

TEST_F(Collision, SpherePairs) {
    struct Case {
        const char* what;
        float radiusA, radiusB;
        Vec3 scaleA;  // percent
        Vec3 b;
        int typeA, typeB;
        int hit;
        Vec3 slide;
    };
    const float diagonal = 2.0f - std::sqrt(2.0f);
    constexpr float Nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float Inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"touching exactly", 1, 1, {100, 100, 100}, {2, 0, 0}, 1, 1, 0, {}},
        {"overlapping by half", 1, 1, {100, 100, 100}, {1.5f, 0, 0}, 1, 1, 1, {0.5f, 0, 0}},
        {"overlapping on a diagonal",
         1,
         1,
         {100, 100, 100},
         {1, 1, 0},
         1,
         1,
         1,
         {diagonal / std::sqrt(2.0f), diagonal / std::sqrt(2.0f), 0}},
        {"B on the far side", 1, 1, {100, 100, 100}, {0, 0, -1}, 1, 1, 1, {0, 0, -1}},
        {"mean scale (2, 1, 0) keeps the radius", 1, 1, {200, 100, 0}, {2, 0, 0}, 1, 1, 0, {}},
        {"mean scale 3 triples it", 1, 1, {300, 300, 300}, {3.5f, 0, 0}, 1, 1, 1, {0.5f, 0, 0}},
        {"type 0 against type 1: no test", 1, 1, {100, 100, 100}, {0.5f, 0, 0}, 0, 1, 0, {}},
        {"type 1 against type 0: the first object's type decides",
         1,
         1,
         {100, 100, 100},
         {1.5f, 0, 0},
         1,
         0,
         1,
         {0.5f, 0, 0}},
        {"radius 0 inside a sphere", 0, 1, {100, 100, 100}, {0.5f, 0, 0}, 1, 1, 1, {0.5f, 0, 0}},
        {"two radius-0 spheres in one place", 0, 0, {100, 100, 100}, {0, 0, 0}, 1, 1, 0, {}},
        // A place, radius or scale that is not a finite number meets nothing.
        {"B at NaN", 1, 1, {100, 100, 100}, {Nan, 0, 0}, 1, 1, 0, {}},
        {"B at infinity", 1, 1, {100, 100, 100}, {Inf, 0, 0}, 1, 1, 0, {}},
        {"an infinite radius", Inf, 1, {100, 100, 100}, {50, 0, 0}, 1, 1, 0, {}},
        {"a NaN scale", 1, 1, {Nan, 100, 100}, {0.5f, 0, 0}, 1, 1, 0, {}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        for (int n : {1, 2}) DeleteObject(n);
        ObjectRecord* a = Cube(1, 0.5f, {0, 0, 0}, 1);
        ObjectRecord* b = Cube(2, 0.5f, t.b, 1);
        a->collision.radius = t.radiusA;
        b->collision.radius = t.radiusB;
        a->collision.centre = b->collision.centre = {};
        a->collision.collisionType = t.typeA;
        b->collision.collisionType = t.typeB;
        ScaleObject(1, t.scaleA.x, t.scaleA.y, t.scaleA.z);
        SlideVector = {};
        EXPECT_EQ(ObjectCollision(1, 2), t.hit);
        if (t.hit) {
            ExpectVec(SlideVector, t.slide);
            EXPECT_EQ(SlideVectorValid, 1);
        }
    }
    EXPECT_EQ(Error(), 0);
}

TEST_F(Collision, BoxPairs) {
    // Aligned boxes (fixed, mode 0) are strict; oriented boxes (type 2) count a touch.
    struct Case {
        const char* what;
        Vec3 b;
        bool aligned, reversed;
        int hit;
        float scale = 100;
    };
    constexpr float Nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float Inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"aligned boxes sharing a face", {2, 0, 0}, true, false, 0},
        {"aligned boxes sharing an edge", {2, 2, 0}, true, false, 0},
        {"aligned boxes overlapping a little", {1.99f, 0, 0}, true, false, 1},
        {"aligned boxes apart", {0, 0, 2.5f}, true, false, 0},
        {"a reversed box meets nothing, even in the same place", {0, 0, 0}, true, true, 0},
        {"oriented boxes sharing a face", {2, 0, 0}, false, false, 1},
        {"oriented boxes apart", {2.01f, 0, 0}, false, false, 0},
        // A position or size that is not a finite number meets nothing, whatever the test.
        {"an oriented box at NaN", {Nan, 0, 0}, false, false, 0},
        {"an oriented box at NaN in y only", {100, Nan, 0}, false, false, 0},
        {"an oriented box at infinity", {Inf, 0, 0}, false, false, 0},
        {"an aligned box at NaN", {Nan, Nan, Nan}, true, false, 0},
        {"an oriented box of NaN size in the same place", {0, 0, 0}, false, false, 0, Nan},
        {"an oriented box of infinite size", {50, 0, 0}, false, false, 0, Inf},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        for (int n : {1, 2}) DeleteObject(n);
        ObjectRecord* a = Cube(1, 1, {0, 0, 0}, 2);
        Cube(2, 1, t.b, 2);
        if (t.scale != 100) ScaleObject(2, t.scale, t.scale, t.scale);
        if (t.aligned) {
            SetObjectCollisionBox(1, -1, -1, -1, 1, 1, 1, 0);
            SetObjectCollisionBox(2, -1, -1, -1, 1, 1, 1, 0);
        }
        if (t.reversed) SetObjectCollisionBox(1, 1, 1, 1, -1, -1, -1, 0);
        EXPECT_EQ(ObjectCollision(1, 2), t.hit);
        EXPECT_EQ(ObjectCollision(2, 1), t.hit);
        if (t.reversed) ExpectVec(a->collision.boxMin, {1, 1, 1});
    }
}

TEST_F(Collision, PolygonObjectsAreProbedFromTheOtherObject) {
    // A floor of two triangles at y = 0; a cube whose box overlaps it, probed with its radius.
    struct Case {
        const char* what;
        Vec3 cube;
        float radius;
        bool hit;
    };
    const Case cases[] = {
        {"the vertical probe crosses the floor", {0, 0.45f, 0}, 0.5f, true},
        {"away from the centre of the floor", {4, 0.45f, -4}, 0.5f, true},
        {"probes too short (the floor's own origin would be hit)", {4, 0.45f, 0}, 0.4f, false},
        {"below the floor: the hit lies past the probe's end", {0, -0.45f, 0}, 0.4f, false},
        {"radius 0: probes of no length", {0, 0, 0}, 0.0f, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        for (int n : {1, 2}) DeleteObject(n);
        ObjectRecord* floor = MakeMeshObject(1, test::FloorMesh(5, 0));
        SetObjectCollisionToPolygons(1);
        ObjectRecord* cube = Cube(2, 0.5f, t.cube, 2);
        cube->collision.radius = t.radius;
        ASSERT_TRUE(TestBoxPair(1, floor, 2, cube));
        // Whichever is named first, the result is the number passed second.
        EXPECT_EQ(TestObjectPair(1, floor, 2, cube), t.hit ? 2 : 0);
        EXPECT_EQ(TestObjectPair(2, cube, 1, floor), t.hit ? 1 : 0);
        EXPECT_EQ(ObjectCollision(1, 2), t.hit ? 1 : 0);
        EXPECT_EQ(ObjectCollision(2, 1), t.hit ? 1 : 0);
    }
    // The raw ray test does see the floor past the probe's end.
    float distance = 0;
    EXPECT_TRUE(IntersectObjectRay(Object(1), 0, -0.85f, 0, 0, -0.05f, 0, &distance));
    EXPECT_NEAR(distance, 0.85f, 1e-5);
    // Boxes apart: no probe is cast.
    ObjectRecord* cube = Object(2);
    PositionObject(2, 0, 3, 0);
    cube->collision.radius = 10;
    EXPECT_EQ(ObjectCollision(2, 1), 0);
}

TEST_F(Collision, AgainstAllObjectsReportsTheLastHitAndTheLargestSlide) {
    Cube(1, 0.5f, {0, 0, 0}, 1)->collision.radius = 1;
    Cube(2, 0.5f, {1.5f, 0, 0}, 1)->collision.radius = 1;   // depth 0.5 in +x
    Cube(3, 0.5f, {-1.2f, 0, 0}, 1)->collision.radius = 1;  // depth 0.8 in -x
    Cube(4, 0.5f, {0, 1.9f, 0}, 1)->collision.radius = 1;   // depth 0.1 in +y
    Cube(5, 0.5f, {0, 0, 1.5f}, 1)->collision.radius = 1;   // left out: never culled
    Cube(6, 0.5f, {0, 0, -1.5f}, 1)->collision.radius = 1;  // left out: collision off
    Object(5)->neverCulled = 1;
    SetObjectCollisionOff(6);
    EXPECT_EQ(ObjectCollision(1, 0), 4);
    ExpectVec(SlideVector, {-0.8f, 0.1f, 0});
    // Nothing else near: 0 and no slide.
    PositionObject(1, 50, 0, 0);
    EXPECT_EQ(ObjectCollision(1, 0), 0);
    ExpectVec(SlideVector, {0, 0, 0});
    // A fixed box tests every other object by boxes (theirs are the cubes of half size 0.5) and
    // reports the number.
    PositionObject(1, 0, 0, 0);
    SetObjectCollisionBox(1, -1, -1, -1, 1, 1, 1, 0);
    SlideVectorValid = 0;
    EXPECT_EQ(ObjectCollision(1, 0), 3);
    EXPECT_EQ(SlideVectorValid, 1);
    // A never-culled first object tests nothing.
    Object(1)->neverCulled = 1;
    EXPECT_EQ(ObjectCollision(1, 0), 0);
    EXPECT_EQ(ObjectCollision(1, 2), 0);
}

TEST_F(Collision, ObjectHitReportsTheFirstFrameOfAContact) {
    for (int n : {1, 2, 3}) Cube(n, 0.5f, {float(n - 1) * 1.5f, 0, 0}, 1)->collision.radius = 1;
    PositionObject(3, 0, 1.5f, 0);  // 3 touches 1 too
    CollisionBlock& c = Object(1)->collision;
    EXPECT_EQ(ObjectHit(1, 2), 1);
    EXPECT_EQ(c.lastHit, 2);
    EXPECT_EQ(ObjectHit(1, 2), 0);        // still touching: reported once
    EXPECT_EQ(ObjectCollision(1, 2), 1);  // reported every frame
    EXPECT_EQ(ObjectHit(1, 3), 0);        // while 2 is remembered no other contact is reported
    EXPECT_EQ(c.lastHit, 2);
    PositionObject(2, 10, 0, 0);
    EXPECT_EQ(ObjectHit(1, 2), 0);  // separated: forgotten
    EXPECT_EQ(c.lastHit, 0);
    EXPECT_EQ(ObjectHit(1, 3), 1);
    PositionObject(3, 10, 10, 0);
    EXPECT_EQ(ObjectHit(1, 3), 0);
    // Against all objects: the number hit is reported and remembered; every pair must separate.
    PositionObject(2, 1.5f, 0, 0);
    EXPECT_EQ(ObjectHit(1, 0), 2);
    EXPECT_EQ(c.lastHit, 2);
    EXPECT_EQ(ObjectHit(1, 0), 0);
    PositionObject(2, 10, 0, 0);
    EXPECT_EQ(ObjectHit(1, 0), 0);
    EXPECT_EQ(c.lastHit, 0);
    // A limb test between object hits leaves ObjectHit's memory alone.
    PositionObject(2, 1.5f, 0, 0);
    EXPECT_EQ(LimbHit(1, -1, 3, -1), -1);
    EXPECT_EQ(c.lastHit, 0);
    EXPECT_EQ(ObjectHit(1, 2), 1);
    // The master switch turns both off; the limb test does not look at it.
    PositionObject(2, 10, 0, 0);
    ObjectHit(1, 2);
    PositionObject(2, 0.9f, 0, 0);
    DisableCollision();
    EXPECT_EQ(ObjectCollision(1, 2), 0);
    EXPECT_EQ(ObjectHit(1, 2), 0);
    EXPECT_EQ(ObjectCollision(1, 0), 0);
    EXPECT_EQ(LimbCollision(1, -1, 2, -1), 0);
    EnableCollision();
    EXPECT_EQ(ObjectHit(1, 2), 1);
    EXPECT_EQ(Error(), 0);
}

// Two limbs: the root's box and a child's box, the child's offset `offset` and scale `scale`.
ObjectRecord* TwoLimbObject(int n, Vec3 childLo, Vec3 childHi, Vec3 offset, Vec3 scale) {
    EXPECT_TRUE(CreateObjectWithLimbs(n, "arm", 2));
    ObjectRecord* o = ObjectTable[n];
    delete o->rootFrame->mesh;
    o->rootFrame->mesh = BoxMesh({-1, -1, -1}, {1, 1, 1});
    FrameRecord* child = o->rootFrame->firstChild;
    delete child->mesh;
    child->mesh = BoxMesh(childLo, childHi);
    child->offset = offset;
    child->scale = scale;
    EXPECT_TRUE(FinishNewObject(n, 1.0f));
    return o;
}

TEST_F(Collision, LimbAgainstLimb) {
    TwoLimbObject(1, {-1, -1, -1}, {1, 1, 1}, {5, 0, 0}, {1, 1, 1});
    TwoLimbObject(2, {-1, -1, -1}, {1, 1, 1}, {5, 0, 0}, {1, 1, 1});
    PositionObject(2, 5.5f, 0, 0);  // its root overlaps 1's child
    struct Case {
        int a, limbA, b, limbB, result, error;
    };
    const Case cases[] = {
        {1, -1, 2, -1, 0, 0},                            // any limbs: the limb of b that overlaps
        {1, 1, 2, 0, 1, 0},                              // the named pair overlaps
        {1, 1, 2, 1, -1, 0},                             // this pair does not
        {1, 0, 2, -1, -1, 0},                            // 1's root touches nothing
        {2, -1, 1, -1, 1, 0},                            // the other way round
        {0, -1, 2, -1, -1, 7006},                        // a bad number is no contact, never limb 0
        {1, -1, 9, -1, -1, 7008}, {1, 5, 2, -1, -1, 0},  // a limb that does not exist matches nothing
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.a << "," << t.limbA << " against " << t.b << "," << t.limbB);
        EXPECT_EQ(LimbCollision(t.a, t.limbA, t.b, t.limbB), t.result);
        EXPECT_EQ(Error(), t.error);
    }
    // The limb tests ignore the object settings of collision.
    SetObjectCollisionOff(1);
    EXPECT_EQ(LimbCollision(1, -1, 2, -1), 0);
}

TEST_F(Collision, ScaledLimbBoxesKeepUnscaledHalves) {
    // The child's box from 1 to 3 on x, scaled 2 by its frame: its centre moves to 4 (world 4 with
    // no offset), its half stays 1, so it spans 3 to 5 (scaled it would span 2 to 6).
    TwoLimbObject(1, {1, -1, -1}, {3, 1, 1}, {0, 20, 0}, {2, 1, 1});
    TwoLimbObject(2, {-1, -1, -1}, {1, 1, 1}, {0, 40, 0}, {1, 1, 1});
    struct Case {
        float x;
        int result;
    };
    // Unscaled halves and a centre that follows the scale: 5.5 (scaled halves would reach it) and
    // 0.5 (an unmoved centre would) touch nothing.
    for (const Case& t : {Case{5.5f, -1}, Case{3.5f, 0}, Case{0.5f, -1}, Case{4.5f, 0}, Case{1.5f, 0}}) {
        SCOPED_TRACE(t.x);
        PositionObject(2, t.x + 1, 20, 0);  // 2's root spans x .. x + 2, at the child's height
        EXPECT_EQ(LimbCollision(1, 1, 2, -1), t.result);
    }
}

TEST_F(Collision, LimbTestsOnAnInstanceLeaveTheSourceLimbsAlone) {
    ObjectRecord* source = TwoLimbObject(1, {-1, -1, -1}, {1, 1, 1}, {5, 0, 0}, {1, 1, 1});
    TwoLimbObject(2, {-1, -1, -1}, {1, 1, 1}, {5, 0, 0}, {1, 1, 1});
    PositionObject(2, 100, 0, 0);
    MakeInstance(3, 1);
    PositionObject(3, 95.5f, 0, 0);  // the instance's child meets 2's root
    UpdateLimbWorldInfo(source, source->limbs[1]);
    const Matrix before = source->limbs[1]->worldMatrix;
    const Vec3 position = source->limbs[1]->worldPosition;
    EXPECT_EQ(LimbCollision(3, -1, 2, -1), 0);
    EXPECT_EQ(LimbCollision(3, 1, 2, 0), 1);
    EXPECT_EQ(LimbCollision(2, -1, 3, -1), 1);
    EXPECT_EQ(std::memcmp(&source->limbs[1]->worldMatrix, &before, sizeof before), 0);
    ExpectVec(source->limbs[1]->worldPosition, position);
    EXPECT_EQ(source->limbs[1]->worldValid, 1);
    EXPECT_EQ(LimbCollision(1, -1, 2, -1), -1);  // the source itself stands elsewhere
    // An instance cannot be the first object of LimbHit.
    EXPECT_EQ(LimbHit(3, -1, 2, -1), -1);
    EXPECT_EQ(Error(), 0);
}

TEST_F(Collision, LimbHitKeepsItsOwnMemory) {
    TwoLimbObject(1, {-1, -1, -1}, {1, 1, 1}, {5, 0, 0}, {1, 1, 1});
    TwoLimbObject(2, {-1, -1, -1}, {1, 1, 1}, {5, 0, 0}, {1, 1, 1});
    PositionObject(2, 1.5f, 0, 0);  // 2's root meets 1's root first (limb 0)
    CollisionBlock& c = Object(1)->collision;
    EXPECT_EQ(LimbHit(1, -1, 2, -1), 0);  // limb 0 on the first frame of its contact
    EXPECT_EQ(LimbHit(1, -1, 2, -1), -1);
    EXPECT_EQ(c.lastHit, 0);
    PositionObject(2, 5.5f, 0, 0);  // now 2's root meets 1's child: limb 0 again of 2
    EXPECT_EQ(LimbHit(1, 1, 2, -1), -1);
    PositionObject(2, -1.5f, 0, 0);
    EXPECT_EQ(LimbHit(1, -1, 2, -1), -1);  // still limb 0
    PositionObject(2, 20, 0, 0);
    EXPECT_EQ(LimbHit(1, -1, 2, -1), -1);  // apart: forgotten
    PositionObject(2, 1.5f, 0, 0);
    EXPECT_EQ(LimbHit(1, -1, 2, -1), 0);
    // ObjectHit still reports while the limb memory holds a limb.
    SetObjectCollisionToSpheres(1);
    SetObjectCollisionToSpheres(2);
    Object(1)->collision.radius = Object(2)->collision.radius = 1;
    EXPECT_EQ(ObjectHit(1, 2), 1);
    EXPECT_EQ(c.lastLimbHit, 0);
    EXPECT_EQ(Error(), 0);
}

// Spheres on a grid 1.5 apart in x and 3 apart in z, the radius growing with the column, so that
// only the x neighbours overlap, by 0.1 + 0.2 i between columns i and i + 1; boxes (fixed,
// axis-aligned, half size 1) 1.5 apart in x and 2 apart in z, so that the x neighbours overlap by
// 0.5 and the z neighbours share a face.
TEST_F(Collision, GeneratedGridOfKnownPairs) {
    constexpr int Columns = 5, Rows = 4;
    auto sphere = [](int i, int j) { return 1 + j * Columns + i; };
    auto box = [](int i, int j) { return 101 + j * Columns + i; };
    for (int j = 0; j < Rows; ++j)
        for (int i = 0; i < Columns; ++i) {
            ObjectRecord* s = Cube(sphere(i, j), 0.5f, {1.5f * float(i), 0, 3.0f * float(j)}, 1);
            SetObjectRadius(sphere(i, j), 0.8f + 0.1f * float(i));
            s->placement.previousPosition = s->placement.position;
            ObjectRecord* b = Cube(box(i, j), 0.5f, {1.5f * float(i), 50, 2.0f * float(j)}, 2);
            SetObjectCollisionBox(box(i, j), -1, -1, -1, 1, 1, 1, 0);
            b->placement.previousPosition = b->placement.position;
        }
    auto depth = [](int i, int k) { return 0.8f + 0.1f * float(i) + 0.8f + 0.1f * float(k) - 1.5f; };
    int checked = 0;
    for (int ja = 0; ja < Rows; ++ja)
        for (int ia = 0; ia < Columns; ++ia)
            for (int jb = 0; jb < Rows; ++jb)
                for (int ib = 0; ib < Columns; ++ib) {
                    if (ia == ib && ja == jb) continue;
                    const bool neighbours = ja == jb && std::abs(ia - ib) == 1;
                    const float side = ib > ia ? 1.0f : -1.0f;
                    SCOPED_TRACE(testing::Message() << ia << "," << ja << " against " << ib << "," << jb);
                    SlideVector = {};
                    EXPECT_EQ(ObjectCollision(sphere(ia, ja), sphere(ib, jb)), neighbours ? 1 : 0);
                    if (neighbours) ExpectVec(SlideVector, {side * depth(ia, ib), 0, 0}, 1e-5f);
                    SlideVector = {};
                    EXPECT_EQ(ObjectCollision(box(ia, ja), box(ib, jb)), neighbours ? 1 : 0);
                    ExpectVec(SlideVector, {neighbours ? side * 0.5f : 0, 0, 0}, 1e-5f);
                    EXPECT_EQ(ObjectCollision(sphere(ia, ja), box(ib, jb)), 0);
                    ++checked;
                }
    EXPECT_EQ(checked, Columns * Rows * (Columns * Rows - 1));
    // Against all: the right neighbour is listed later and overlaps more, so it is reported and
    // its component wins; the last column has only its left neighbour.
    for (int j = 0; j < Rows; ++j)
        for (int i = 0; i < Columns; ++i) {
            SCOPED_TRACE(testing::Message() << "all from " << i << "," << j);
            const bool last = i == Columns - 1;
            EXPECT_EQ(ObjectCollision(sphere(i, j), 0), last ? sphere(i - 1, j) : sphere(i + 1, j));
            ExpectVec(SlideVector, {last ? -depth(i, i - 1) : depth(i, i + 1), 0, 0}, 1e-5f);
            EXPECT_EQ(ObjectCollision(box(i, j), 0), last ? box(i - 1, j) : box(i + 1, j));
            // Two boxes overlapping equally on both sides: the first listed (left) keeps the axis.
            ExpectVec(SlideVector, {i == 0 ? 0.5f : -0.5f, 0, 0}, 1e-5f);
        }
    EXPECT_EQ(Error(), 0);
}

// The walk of one object against all others, as plainly as it is defined: every listed object in
// list order, its pair test, the last hit and the largest slide of each axis. The library's walk
// refuses pairs that cannot meet before testing them; it must answer exactly as this one does.
int32_t PlainWalkAgainstAll(int32_t a, ObjectRecord* A) {
    if (!A || !A->collision.collisionOn || A->neverCulled == 1) return 0;
    Vec3 largest;
    int32_t result = 0;
    for (int32_t i = 0; i < ObjectNumberCount; ++i) {
        const int32_t n = ObjectNumberList[i];
        ObjectRecord* o = n > 0 && n < ObjectTableSize ? ObjectTable[n] : nullptr;
        if (!o || (!o->rootFrame && !o->instanceOf) || o->neverCulled == 1 || o == A ||
            !o->collision.collisionOn)
            continue;
        bool hit;
        if (A->collision.boundsFixed == 1) {
            SlideVectorValid = 1;
            hit = BoxCollisionTest(A, o) > 0;
            if (hit) result = n;
        } else {
            SlideVectorValid = 0;
            const int32_t r = TestObjectPair(a, A, n, o);
            hit = r > 0;
            if (hit) result = r;
        }
        if (!hit) continue;
        if (std::fabs(SlideVector.x) > std::fabs(largest.x)) largest.x = SlideVector.x;
        if (std::fabs(SlideVector.y) > std::fabs(largest.y)) largest.y = SlideVector.y;
        if (std::fabs(SlideVector.z) > std::fabs(largest.z)) largest.z = SlideVector.z;
    }
    SlideVector = largest;
    return result;
}

// A generated crowd of every kind of collider (spheres, turned and free-turned boxes, polygons,
// type 0, fixed boxes of both modes, instances, scaled flat, negatively or hugely, objects never
// culled or with collision off, one at NaN), some of them with centres or bounds to bring up to
// date: every object against all gives the plain walk's number, slide vector, slide validity,
// ray result and the same centres and bounds afterwards.
TEST_F(Collision, AgainstAllObjectsAgreesWithThePlainWalk) {
    constexpr int Count = 240;
    Generator random{2600};
    auto next = [&](uint32_t range) { return random.Next(range); };
    auto unit = [&] { return random.Unit(); };
    for (int n = 1; n <= Count; ++n) {
        if (n > 10 && next(12) == 0) {
            MakeInstance(n, 1 + int(next(10)));
            PositionObject(n, unit() * 12 - 6, unit() * 12 - 6, unit() * 12 - 6);
            continue;
        }
        const float h = 0.3f + unit();
        const int type = int(next(10) < 1 ? 0 : 1 + next(3));
        Cube(n, h, {unit() * 12 - 6, unit() * 12 - 6, unit() * 12 - 6}, type);
        if (type == 1 && next(2)) SetObjectRadius(n, h * (0.5f + unit()));
        switch (next(8)) {
            case 0:
                RotateObject(n, unit() * 360, unit() * 360, unit() * 360);
                break;
            case 1:
                TurnObjectLeft(n, unit() * 90);
                break;
            case 2:
                ScaleObject(n, 50 + unit() * 150, 100, 50 + unit() * 200);
                break;
            case 3:
                ScaleObject(n, next(2) ? 0.0f : -100.0f, 100, 100);
                break;
            case 4:
                SetObjectCollisionBox(n, -h, -h, -h, h, h * 2, h, int(next(2)));
                break;
            default:
                break;
        }
        Object(n)->placement.previousPosition = Object(n)->placement.position - Vec3{unit(), 0, unit()};
    }
    Object(17)->neverCulled = 1;
    SetObjectCollisionOff(23);
    ScaleObject(31, 1e30f, 1e30f, 1e30f);
    PositionObject(41, std::numeric_limits<float>::quiet_NaN(), 0, 0);
    // The same centres and bounds to bring up to date before each walk.
    auto stale = [&] {
        for (int n = 3; n <= Count; n += 7)
            if (ObjectRecord* o = Object(n)) o->collision.collisionCurrent = 0;
        for (int n = 5; n <= Count; n += 29)
            if (ObjectRecord* o = Object(n); o && o->rootFrame) o->boundsDirty = 1;
    };
    struct Answer {
        int32_t result;
        Vec3 slide;
        uint8_t valid;
        IntersectResultRecord ray;
        std::vector<Vec3> centres;
    };
    auto answer = [&](int32_t result) {
        Answer w{result, SlideVector, SlideVectorValid, IntersectResult, {}};
        for (int n = 1; n <= Count; ++n)
            if (ObjectRecord* o = Object(n)) {
                w.centres.push_back(o->collision.centreOffset);
                w.centres.push_back(o->collision.boxMin);
                w.centres.push_back(o->collision.boxMax);
            }
        return w;
    };
    auto same = [](Vec3 a, Vec3 b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    int hits = 0, slides = 0;
    for (int a = 1; a <= Count; ++a) {
        SCOPED_TRACE(testing::Message() << "object " << a);
        ObjectRecord* A = Object(a);
        stale();
        SlideVectorValid = 7;
        IntersectResult = {};
        const Answer plain = answer(PlainWalkAgainstAll(a, A));
        stale();
        SlideVectorValid = 7;
        IntersectResult = {};
        const Answer walk = answer(TestObjectCollision(a, A, 0, nullptr));
        ASSERT_EQ(walk.result, plain.result);
        EXPECT_TRUE(same(walk.slide, plain.slide));
        EXPECT_EQ(walk.valid, plain.valid);
        EXPECT_EQ(std::memcmp(&walk.ray, &plain.ray, sizeof walk.ray), 0);
        ASSERT_EQ(walk.centres.size(), plain.centres.size());
        for (size_t k = 0; k < walk.centres.size(); ++k)
            EXPECT_TRUE(same(walk.centres[k], plain.centres[k])) << k;
        hits += plain.result != 0;
        slides += !same(plain.slide, Vec3{});
    }
    // The crowd is dense enough that most objects meet another.
    EXPECT_GT(hits, Count / 2);
    EXPECT_GT(slides, Count / 4);
    EXPECT_EQ(Error(), 0);
}

// Two thin rods end to end, the second turned to point back at the first: the oriented boxes'
// reaches are their lengths exactly, so that the walk's refusal of boxes too far apart to meet
// runs right beside the test's own answer. Swept across the touching distance, far from the
// origin and scaled, each rod against all gives the plain walk's answers, and the sweep both
// meets and misses.
TEST_F(Collision, AgainstAllObjectsAgreesAtTheEdgeOfTheBoxRefusal) {
    struct Row {
        float length, base, scale;
    } rows[] = {{1, 0, 100}, {1000, 0, 100}, {1, 1e4f, 100}, {50, -3e5f, 100}, {2, 30, 250}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "length " << row.length << " at " << row.base);
        const float t = row.length * 1e-6f, reach = row.length * row.scale / 100;
        MakeBoxObject(1, {0, -t, -t}, {row.length, t, t});
        MakeBoxObject(2, {0, -t, -t}, {row.length, t, t});
        for (int n = 1; n <= 2; ++n) {
            SetObjectCollisionToBoxes(n);
            ScaleObject(n, row.scale, 100, 100);
        }
        RotateObject(2, 0, 180, 0);
        int hits = 0, misses = 0;
        for (int k = -20; k <= 20; ++k) {
            const float gap = reach * 0.0005f * float(k);
            PositionObject(1, row.base, 1, 0);
            PositionObject(2, row.base + 2 * reach - gap, 1, 0);
            for (int a = 1; a <= 2; ++a) {
                SlideVectorValid = 7;
                const int32_t plain = PlainWalkAgainstAll(a, Object(a));
                const uint8_t plainValid = SlideVectorValid;
                SlideVectorValid = 7;
                ASSERT_EQ(TestObjectCollision(a, Object(a), 0, nullptr), plain) << "gap step " << k;
                EXPECT_EQ(SlideVectorValid, plainValid);
                (plain ? hits : misses) += 1;
            }
        }
        EXPECT_GT(hits, 0);
        EXPECT_GT(misses, 0);
        DeleteObject(1);
        DeleteObject(2);
    }
    EXPECT_EQ(Error(), 0);
}

// Two spheres, the second swept across the touching distance (far from the origin, scaled
// unevenly or negatively, of very different or tiny radii, one radius negative), with a third
// listed after them: each against all gives the plain walk's number, slide vector and slide
// validity, and the sweep both meets and misses. The walk refuses pairs by a distance a little
// above the sum of the radii: one too tight refuses a meeting pair here.
TEST_F(Collision, AgainstAllObjectsAgreesAtTheEdgeOfTheSphereRefusal) {
    struct Row {
        float radiusA, radiusB;
        Vec3 scaleA, scaleB;  // percent
        float base;
    } rows[] = {
        {1, 1, {100, 100, 100}, {100, 100, 100}, 0},
        {1000, 0.001f, {100, 100, 100}, {100, 100, 100}, 0},
        {0.001f, 0.002f, {100, 100, 100}, {100, 100, 100}, 0},
        {1, 1, {100, 100, 100}, {100, 100, 100}, 3e4f},
        {2, 3, {-100, -100, -100}, {50, 200, 80}, -1000},
        {3, -1, {100, 100, 100}, {300, 0, 0}, 10},
    };
    auto mean = [](Vec3 s) { return (s.x + s.y + s.z) / 300.0f; };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "radii " << row.radiusA << ", " << row.radiusB << " at " << row.base);
        const float touching = mean(row.scaleA) * row.radiusA + mean(row.scaleB) * row.radiusB;
        Cube(1, 1, {row.base, 2, 0}, 1);
        Cube(2, 1, {row.base, 2, 0}, 1);
        Cube(3, 1, {row.base - 5 * std::fabs(touching) - 10, 2, 0}, 1);
        SetObjectRadius(1, row.radiusA);
        SetObjectRadius(2, row.radiusB);
        ScaleObject(1, row.scaleA.x, row.scaleA.y, row.scaleA.z);
        ScaleObject(2, row.scaleB.x, row.scaleB.y, row.scaleB.z);
        // Steps of 2e-6 of the touching distance (or of the floats' spacing far out).
        const float step = std::max(std::fabs(touching) * 2e-6f, std::fabs(row.base) * 2.4e-7f);
        int hits = 0, misses = 0;
        for (int k = -60; k <= 60; ++k) {
            PositionObject(2, row.base + touching + step * float(k), 2, 0);
            for (int a = 1; a <= 3; ++a) {
                SlideVectorValid = 7;
                const int32_t plain = PlainWalkAgainstAll(a, Object(a));
                const Vec3 plainSlide = SlideVector;
                const uint8_t plainValid = SlideVectorValid;
                SlideVectorValid = 7;
                ASSERT_EQ(TestObjectCollision(a, Object(a), 0, nullptr), plain)
                    << "step " << k << " object " << a;
                EXPECT_EQ(std::memcmp(&SlideVector, &plainSlide, sizeof plainSlide), 0);
                EXPECT_EQ(SlideVectorValid, plainValid);
                if (a == 1) (plain ? hits : misses) += 1;
            }
        }
        EXPECT_GT(hits, 0);
        EXPECT_GT(misses, 0);
        for (int n = 1; n <= 3; ++n) DeleteObject(n);
    }
    EXPECT_EQ(Error(), 0);
}

// The walk reads the object list as one array: objects deleted just before it (holes in the
// list) are passed by and every later object is still reached, whatever kind the asker is.
TEST_F(Collision, AgainstAllObjectsAfterDeletions) {
    // Cubes one unit apart, half size 0.6: each box meets its neighbours.
    for (int n = 1; n <= 8; ++n) Cube(n, 0.6f, {float(n), 0, 0}, n % 2 ? 2 : 3);
    DeleteObject(3);
    EXPECT_EQ(TestObjectCollision(7, Object(7), 0, nullptr), 8);
    DeleteObject(8);
    DeleteObject(6);
    EXPECT_EQ(TestObjectCollision(7, Object(7), 0, nullptr), 0);
    EXPECT_EQ(TestObjectCollision(4, Object(4), 0, nullptr), 5);
    Cube(8, 0.6f, {8, 0, 0}, 1);
    Cube(6, 0.6f, {6, 0, 0}, 2);
    DeleteObject(1);
    EXPECT_EQ(TestObjectCollision(7, Object(7), 0, nullptr), 6);
    EXPECT_EQ(Error(), 0);
}

// Spheres of radius 1 one unit apart, each meeting its neighbours, with objects the walk must
// pass by listed last (never culled, collision off: the slide validity of the last pair tested
// stands), one whose collision centre is out of date (it is brought up to date before its test)
// and flags of values other than 0 and 1 (a culling flag of 2 is not "never culled", a bounds
// flag of 2 is not dirty, a collision switch or centre flag of 2 is on or current): every
// object against all answers as the plain walk does.
TEST_F(Collision, AgainstAllObjectsWithFlagsToHeed) {
    for (int n = 1; n <= 10; ++n) {
        Cube(n, 0.5f, {n <= 8 ? float(n) : 100.0f * float(n), 0, 0}, 1);
        SetObjectRadius(n, 1);
    }
    Object(2)->neverCulled = 2;
    Object(3)->boundsDirty = 2;
    Object(4)->collision.collisionCurrent = 2;
    Object(6)->collision.collisionOn = 2;
    // Its centre, once up to date, lies on object 5.
    Object(8)->collision.centre = {-3, 0, 0};
    auto stale = [&] {
        Object(8)->collision.centreOffset = {};
        Object(8)->collision.collisionCurrent = 0;
    };
    SetObjectCollisionOff(9);
    Object(10)->neverCulled = 1;
    const int32_t expected[] = {2, 3, 4, 8, 8, 8, 6, 6};
    for (int a = 1; a <= 8; ++a)
        for (uint8_t start : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "object " << a << " from " << int(start));
            stale();
            SlideVectorValid = start;
            const int32_t plain = PlainWalkAgainstAll(a, Object(a));
            const uint8_t plainValid = SlideVectorValid;
            EXPECT_EQ(plain, expected[a - 1]);
            stale();
            SlideVectorValid = start;
            EXPECT_EQ(TestObjectCollision(a, Object(a), 0, nullptr), plain);
            EXPECT_EQ(SlideVectorValid, plainValid);
        }
    EXPECT_EQ(Error(), 0);
}

// The walk keeps what it works out of every object while nothing it reads has changed. Each row
// changes one thing by its command after eight walks (enough for the walk to keep those values
// and walk by them): the next walk answers as one that keeps nothing, and the change shows.
// Cubes of half size 0.5 (sphere radius 0.87): object 1 at the origin asks; object 2 stands
// 10 away, object 3 touches it (1.5 away as spheres, 0.8 as boxes) or stands 20 away.
TEST_F(Collision, AgainstAllObjectsFollowsEveryChangeOfWhatItReads) {
    static const float Near[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.8f, 1};
    const std::function<void()> nothing = [] {};
    struct Row {
        const char* name;
        int type;       // of every object
        bool touching;  // object 3 touches object 1
        std::function<void()> prepare, change;
        int32_t before, after;
    } rows[] = {
        {"placed near", 1, false, nothing, [] { PositionObject(2, 0, 0, 1.2f); }, 0, 2},
        {"moved near", 1, false, nothing, [] { MoveObject(2, -8.8f); }, 0, 2},
        {"scaled up", 1, false, nothing, [] { ScaleObject(2, 1200, 1200, 1200); }, 0, 2},
        {"radius grown", 1, false, nothing, [] { SetObjectRadius(2, 9.5f); }, 0, 2},
        {"made near", 1, false, nothing,
         [this] {
             Cube(4, 0.5f, {0, 0, 1.2f}, 1);
         },
         0, 4},
        {"collision off", 1, true, nothing, [] { SetObjectCollisionOff(3); }, 3, 0},
        {"collision on", 1, true, [] { SetObjectCollisionOff(3); }, [] { SetObjectCollisionOn(3); }, 0, 3},
        {"deleted", 1, true, nothing, [] { DeleteObject(3); }, 3, 0},
        {"made a box", 1, true, nothing, [] { SetObjectCollisionToBoxes(3); }, 3, 0},
        {"box placed near", 2, false, nothing, [] { PositionObject(2, 0, 0, 0.8f); }, 0, 2},
        {"box scaled up", 2, false, nothing, [] { ScaleObject(2, 2000, 2000, 2000); }, 0, 2},
        {"box given a box", 2, false, nothing, [] { SetObjectCollisionBox(2, -10, -10, -10, 10, 10, 10, 1); },
         0, 2},
        {"box matrix set", 2, false, nothing, [] { SetObjectWorldMatrix(2, Near); }, 0, 2},
        {"box turned", 2, false, [] { PositionObject(2, 0, 0, 1.1f); }, [] { TurnObjectLeft(2, 45); }, 0, 2},
        {"box collision off", 2, true, nothing, [] { SetObjectCollisionOff(3); }, 3, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int n = 1; n <= 4; ++n) DeleteObject(n);
        Cube(1, 0.5f, {0, 0, 0}, row.type);
        Cube(2, 0.5f, {0, 0, 10}, row.type);
        const float touching = row.type == 1 ? 1.5f : 0.8f;
        Cube(3, 0.5f, {0, 0, row.touching ? touching : 20.0f}, row.type);
        row.prepare();
        for (int k = 0; k < 8; ++k) EXPECT_EQ(ObjectCollision(1, 0), row.before);
        row.change();
        const int32_t kept = ObjectCollision(1, 0);
        CollisionInputsChanged();
        EXPECT_EQ(kept, ObjectCollision(1, 0));
        EXPECT_EQ(kept, row.after);
    }
    EXPECT_EQ(Error(), 0);
}

// A crowd of every kind moving frame by frame, each object asked what it touches twice a frame
// with nothing changed between (the second time by the values the walk keeps): every answer,
// slide vector and slide validity is the plain walk's.
TEST_F(Collision, AgainstAllObjectsAgreesWithThePlainWalkWhileTheCrowdMoves) {
    constexpr int Count = 120;
    Generator random{4800};
    auto next = [&](uint32_t range) { return random.Next(range); };
    auto unit = [&] { return random.Unit(); };
    std::vector<Vec3> velocity(Count + 1);
    for (int n = 1; n <= Count; ++n) {
        velocity[size_t(n)] = {unit() - 0.5f, unit() - 0.5f, unit() - 0.5f};
        if (n > 10 && next(10) == 0) {
            MakeInstance(n, 1 + int(next(10)));
            PositionObject(n, unit() * 10 - 5, unit() * 10 - 5, unit() * 10 - 5);
            continue;
        }
        const int type = int(1 + next(3));
        Cube(n, 0.3f + unit(), {unit() * 10 - 5, unit() * 10 - 5, unit() * 10 - 5}, type);
        if (next(4) == 0) TurnObjectLeft(n, unit() * 90);
        if (next(4) == 0) RotateObject(n, unit() * 360, 0, unit() * 360);
        if (next(5) == 0) ScaleObject(n, 50 + unit() * 150, 100, 100);
    }
    SetObjectCollisionOff(7);
    int hits = 0;
    auto same = [](Vec3 a, Vec3 b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (int frame = 0; frame < 6; ++frame) {
        for (int n = 1; n <= Count; ++n) {
            const Vec3 p = Object(n)->placement.position + velocity[size_t(n)];
            PositionObject(n, p.x, p.y, p.z);
        }
        for (int a = 1; a <= Count; ++a) ObjectCollision(a, 0);
        for (int a = 1; a <= Count; ++a) {
            SCOPED_TRACE(testing::Message() << "frame " << frame << ", object " << a);
            SlideVectorValid = 7;
            const int32_t walk = ObjectCollision(a, 0);
            const Vec3 slide = SlideVector;
            const uint8_t valid = SlideVectorValid;
            SlideVectorValid = 7;
            ASSERT_EQ(walk, PlainWalkAgainstAll(a, Object(a)));
            EXPECT_TRUE(same(slide, SlideVector));
            EXPECT_EQ(valid, SlideVectorValid);
            hits += walk != 0;
        }
    }
    EXPECT_GT(hits, Count);
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace korvo::objects
