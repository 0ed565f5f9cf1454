// Collision inside the 3-D object library: the collision settings of objects, the sphere, box and
// polygon pair tests with the slide vector they leave, the box tests (aligned with a push-out,
// oriented by separating axes, limb boxes), the static box list, the ray test against an object's
// triangles, the ellipsoid sweep with collide-and-slide, and the automatic collision hooks with
// the camera collision object. Built over the records, placement and bounds of the library.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "objects/core/records_internal.h"

namespace korvo::objects {

// ---- Module state -------------------------------------------------------------------------------
extern uint8_t CollisionMasterSwitch;  // 1: object tests and the automatic collision run
// How far the first object of the last test went into the second; SlideVectorValid says whether
// the automatic collision may push the first object back by it.
extern Vec3 SlideVector;
extern uint8_t SlideVectorValid;

// ---- Settings (the object has passed its number check) ------------------------------------------
void SetObjectCollisionOn(ObjectRecord* object);
void SetObjectCollisionOff(ObjectRecord* object);  // automatic collision off too
void SetObjectCollisionToSpheres(ObjectRecord* object);
void SetObjectCollisionToBoxes(ObjectRecord* object);
void SetObjectCollisionToPolygons(ObjectRecord* object);
// r > 0 also gives the box (-r, -r, -r) to (r, r, r); otherwise r goes into scaledCullRadius.
void SetObjectRadius(ObjectRecord* object, float radius);
void SetCollisionBoxFromRadius(ObjectRecord* object, float radius);
// A fixed box (corners stored as given, not sorted): mode 1 turns with the object, any other mode
// is axis-aligned and computes a push-out when hit.
void SetObjectCollisionBox(ObjectRecord* object, float x1, float y1, float z1, float x2, float y2, float z2,
                           int mode);
void DeleteObjectCollisionBox(ObjectRecord* object);
// Brings bounds (when dirty) and centreOffset (when not current) up to date; always true.
bool UpdateCollisionCentre(ObjectRecord* object);
float GetCollisionCentreOffsetX(ObjectRecord* object);
float GetCollisionCentreOffsetY(ObjectRecord* object);
float GetCollisionCentreOffsetZ(ObjectRecord* object);
float GetObjectCollisionRadius(ObjectRecord* object);  // scaledRadius

// ---- Pair tests ---------------------------------------------------------------------------------
// (r1 + r2) - distance when positive, else 0.
float SphereOverlapDepth(float x1, float y1, float z1, float r1, float x2, float y2, float z2, float r2);
bool TestBoxPair(int32_t a, ObjectRecord* objectA, int32_t b, ObjectRecord* objectB);
// b on a hit (the number as passed, also when the polygon test swapped the two), else 0.
int32_t TestObjectPair(int32_t a, ObjectRecord* objectA, int32_t b, ObjectRecord* objectB);
// With objectB: 1 on a hit. Without: the number of the last object hit, the slide vector holding
// the largest component of each axis over all hits. 0 otherwise.
int32_t TestObjectCollision(int32_t a, ObjectRecord* objectA, int32_t b, ObjectRecord* objectB);
int32_t CheckObjectCollision(int32_t a, int32_t b);  // 0 while the master switch is off
// Forgets what the walk against all objects keeps across calls, and how well keeping it paid
// (the walk starts afresh): for the tables going, as the library goes down or starts again.
void ForgetWalkValues();
// The world matrix of a limb of `placed` (an object, or an instance placing its source's limbs).
// For an object it is brought up to date in the limb; an instance's is computed aside, so that
// the source keeps its own cached limb matrices.
Matrix LimbWorldMatrix(ObjectRecord* placed, FrameRecord* limb);

// ---- Box tests ----------------------------------------------------------------------------------
int32_t BoxCollisionTest(ObjectRecord* objectA, ObjectRecord* objectB);  // zeroes SlideVector first
int32_t BoxTestRotating(ObjectRecord* objectA, ObjectRecord* objectB);
int32_t BoxTestAligned(ObjectRecord* objectA, ObjectRecord* objectB);
// A's oriented box moved to (x, y, z) against B's at its world translation; 1 on overlap.
int32_t ObjectBoxesOverlapAt(float x, float y, float z, ObjectRecord* objectA, ObjectRecord* objectB);
// Two limb-mesh boxes, unscaled, placed by their limbs' world matrices; 1 on overlap.
int32_t LimbBoxesOverlap(Vec3 translationA, const Matrix& matrixA, const CollisionBlock& boxA,
                         Vec3 translationB, const Matrix& matrixB, const CollisionBlock& boxB);
int32_t ObbOverlap(Vec3 centreA, Vec3 halfA, const Matrix& matrixA, Vec3 centreB, Vec3 halfB,
                   const Matrix& matrixB);
// The three unit axes the matrix gives the x, y and z directions (its translation taken away).
void BoxAxesFromMatrix(const Matrix& matrix, Vec3 axes[3]);
// 1 when no separating axis is found among the 15 candidates, 0 when one is.
int32_t SeparatingAxisTest(Vec3 centreA, Vec3 halfA, const Vec3 axesA[3], Vec3 centreB, Vec3 halfB,
                           const Vec3 axesB[3]);

// Four floats as one value, for working out three axes at once (the fourth lane left aside).
using Lanes = float __attribute__((vector_size(16)));

// What the walk of one object against all others keeps of that object for the box refusals:
// the translation of its world matrix (also as lanes), its reach (how far its box can lie from
// there, whatever its rotation), the largest magnitude of the translation, and its share of the
// refusal distance (OrientedBoxesMayOverlap).
struct BoxWalkValues {
    Vec3 translation;
    Lanes at{};  // the translation, x, y, z, 0
    float reach = 0;
    float size = 0;
    float limit = 0;
};
// The refusal distance of two boxes is the sum of their reaches with a slack for rounding:
// 1.001 (reach + 0.0001 (reach + both translation sizes)). It is taken as
// ReachFactor reach + SizeFactor sizes, each factor a little above the product it stands for,
// so that the distance is never below that sum however the terms are rounded. The other
// object's translation size is at most the distance between the two translations plus the
// walker's size; its share is taken from the distance itself (the distance is scaled by
// FarFactor, which lies below 1 - SizeFactor), and the walker's share, with its size counted
// twice, is added up once.
constexpr float ReachFactor = 1.0012f;           // above 1.001 x 1.0001
constexpr float SizeFactor = 1.002e-4f;          // above 1.001 x 0.0001
constexpr float FarFactor = 1 - 2 * SizeFactor;  // below 1 - SizeFactor
BoxWalkValues BoxWalkValuesOf(const ObjectRecord* object);

// Whether BoxCollisionTest takes the two boxes unturned (the aligned test) instead of oriented.
inline bool UsesAlignedBoxes(const ObjectRecord* first, const ObjectRecord* second) {
    return (first->collision.sphereFlag == 1 && second->collision.sphereFlag == 1) ||
           first->collision.collisionType == 1;
}
// The aligned test's own overlap of the two unturned boxes.
bool AlignedBoxesMayOverlap(const ObjectRecord* first, const ObjectRecord* second);

// The bytes at `Offset` into a record read as a T: several adjacent fields taken at once.
template <class T, size_t Offset>
T RecordBytesAt(const ObjectRecord* o) {
    static_assert(std::is_standard_layout_v<ObjectRecord> && Offset + sizeof(T) <= sizeof(ObjectRecord));
    T v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(o) + Offset, sizeof v);
    return v;
}

// The Vec3 at `Offset` bytes into a record with the four bytes after it (whose lane every use
// leaves aside) as lanes, or its magnitudes with the fourth lane zero.
using LaneBits = uint32_t __attribute__((vector_size(16)));
template <size_t Offset>
Lanes LanesAt(const ObjectRecord* o) {
    return RecordBytesAt<Lanes, Offset>(o);
}
inline Lanes Magnitudes(Lanes v) {
    return Lanes(LaneBits(v) & LaneBits{0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0});
}
template <size_t Offset>
Lanes MagnitudesAt(const ObjectRecord* o) {
    return Magnitudes(LanesAt<Offset>(o));
}
constexpr size_t BoxMinAt = offsetof(ObjectRecord, collision) + offsetof(CollisionBlock, boxMin);
constexpr size_t BoxMaxAt = offsetof(ObjectRecord, collision) + offsetof(CollisionBlock, boxMax);
constexpr size_t ScaleAt = offsetof(ObjectRecord, placement) + offsetof(PositionBlock, scale);
constexpr size_t PositionAt = offsetof(ObjectRecord, placement) + offsetof(PositionBlock, position);
constexpr size_t CentreOffsetAt = offsetof(ObjectRecord, collision) + offsetof(CollisionBlock, centreOffset);
// The translation of the world matrix: its last row.
constexpr size_t TranslationAt = offsetof(ObjectRecord, placement) + offsetof(PositionBlock, worldMatrix) +
                                 offsetof(Matrix, m) + 12 * sizeof(float);

// The oriented test's refusal of boxes whose translations lie further apart than their reaches
// (with a slack for rounding): false only when BoxCollisionTest of `other` and the object whose
// `values` these are, taken oriented, is sure to find no overlap. The other object's reach,
// |local centre| + |half extents|, is bounded from above by the sum over the axes of the larger
// scaled corner magnitude (which is |local| + |half| on that axis), so that no square root is
// taken; a free rotation, whose matrix may stretch the box, is left to the test itself.
inline bool OrientedBoxesMayOverlap(const ObjectRecord* other, const BoxWalkValues& values);

// The other object's reach for that refusal: per axis the larger corner magnitude, scaled (as
// std::max picks it), summed as a tree to keep the chain of additions short.
inline float OrientedReachBound(const ObjectRecord* other) {
    const Lanes lo = MagnitudesAt<BoxMinAt>(other), hi = MagnitudesAt<BoxMaxAt>(other);
    const Lanes r = (lo < hi ? hi : lo) * MagnitudesAt<ScaleAt>(other);
    return r[0] + (r[1] + r[2]);
}

// The refusal itself, from the other object's translation (as lanes, the fourth left aside) and
// its reach bound.
inline bool ReachesMayOverlap(Lanes translation, float reach, const BoxWalkValues& values) {
    // The largest axis distance, compared once: the lanes taken as values, so that the larger
    // of two is one instruction rather than a branch on a lane read back from memory.
    const Lanes d = Magnitudes(translation - values.at);
    const auto larger = [](float x, float y) { return x < y ? y : x; };
    const float far = larger(d[0], larger(d[1], d[2]));
    // Beyond where the test's squares could overflow, or not a number: the test decides. A
    // translation that is not finite is refused by the test as here.
    if (!(far < 1e17f)) return true;
    // Refused when any axis lies further apart than the distance.
    return !(far * FarFactor > values.limit + ReachFactor * reach);
}

inline bool OrientedBoxesMayOverlap(const ObjectRecord* other, const BoxWalkValues& values) {
    if (other->placement.freeRotation) return true;
    return ReachesMayOverlap(LanesAt<TranslationAt>(other), OrientedReachBound(other), values);
}

// False only when BoxCollisionTest(first, second) is sure to find no overlap, without building
// a rotation: the aligned test's own comparison, or the oriented test's refusal. `walker` is
// whichever of the two `values` belong to. Inline: the walk against all objects asks it of
// every listed object.
inline bool BoxesMayOverlap(const ObjectRecord* first, const ObjectRecord* second, const ObjectRecord* walker,
                            const BoxWalkValues& values) {
    if (UsesAlignedBoxes(first, second)) return AlignedBoxesMayOverlap(first, second);
    return OrientedBoxesMayOverlap(walker == first ? second : first, values);
}

// ---- Static boxes -------------------------------------------------------------------------------
// The caller's walls and floors, in the order added; removed only all at once.
struct StaticCollisionBox {
    uint32_t reserved = 0;
    Vec3 min, max;
};
extern std::vector<StaticCollisionBox> StaticBoxList;
extern Vec3 StaticPushOut;         // of the last StaticBoxCollision
extern Vec3 StaticSightPoint;      // of the last StaticLineOfSight
extern uint64_t StaticSightSteps;  // the steps of the one walk the last StaticLineOfSight took
// Every box goes (also when a universe is made).
void DeleteStaticCollisionBoxes();

// ---- Ray test against an object -----------------------------------------------------------------
struct IntersectResultRecord {
    int32_t limb = 0;      // in the object's (or its instance source's) limbs
    int32_t boneLimb = 0;  // limb of the first bone moving the hit triangle's first corner; -1 none
    int32_t corners[3] = {};
    Vec3 corner0, corner1, corner2;  // as stored in the mesh
    Vec3 hitPoint;                   // world
    Vec3 reserved1, reserved2;       // 0 with every hit
};
extern IntersectResultRecord IntersectResult;
// The nearest hit of the ray from (x1, y1, z1) towards (x2, y2, z2) (the end point gives only the
// direction) on the object's triangles, limb by limb in limb space; *distance in world units (0
// without a hit). On a hit fills IntersectResult and the checklist.
bool IntersectObjectRay(ObjectRecord* object, float x1, float y1, float z1, float x2, float y2, float z2,
                        float* distance);
// Strips and fans become lists first; the distance, 0 without a hit.
float IntersectObjectWithRay(ObjectRecord* object, float x1, float y1, float z1, float x2, float y2,
                             float z2);
void WriteIntersectChecklist();  // IntersectResult as nine rows

// ---- Ellipsoid sweep ----------------------------------------------------------------------------
// A plane by its equation, with the origin and normal it was made from.
struct SweepPlane {
    float a = 0, b = 0, c = 0, d = 0;
    Vec3 origin, normal;
};
SweepPlane MakeSweepPlane(Vec3 origin, Vec3 normal);
SweepPlane MakeSweepPlane(Vec3 p1, Vec3 p2, Vec3 p3);  // normal normalise((p2 - p1) x (p3 - p1))
bool IsFrontFacingTo(const SweepPlane& plane, Vec3 direction);
double SignedDistanceTo(const SweepPlane& plane, Vec3 point);

// The state of one sweep. Positions in ellipsoid space unless said otherwise.
struct CollisionPacket {
    Vec3 r3Position;  // start of the current pass, triangle-list space
    Vec3 r3Velocity;
    Vec3 ellipsoidRadius;  // (1, yFactor, 1)
    Vec3 basePoint;        // start of the current step
    Vec3 velocity;         // move of the current step
    Vec3 normalizedVelocity;
    float velocityLength = 0;
    uint8_t found = 0;
    float nearestDistance = 0;  // along the velocity to the nearest contact so far
    Vec3 intersectionPoint;
    int32_t triangleIndex = -1;  // -1 none; -2 marks the triangle just tested as the nearest contact
    uint8_t floorFlag = 0;       // a contact triangle's normal had y above 0.5
};
extern CollisionPacket SweepPacket;

struct SweepSettings {
    int32_t triangleCount = 0;
    const float* triangles = nullptr;  // nine floats a triangle
    int32_t cornerOffset = 0;          // corners at floats 0, 3 + p and 6 + 2p of a triangle
    int32_t recursionDepth = 0;
    float unitsPerMeter = 0;
    uint8_t backfaceCulling = 0;
    uint8_t gravityEnabled = 1;
    uint8_t slideEnabled = 1;
    Vec3 gravity;
    // What the universe handed over with its gathered list: the float count and, beside each
    // triangle, the tag of the mesh it came from (null: no tags).
    int32_t gatheredFloatCount = 0;
    const int32_t* triangleTags = nullptr;
};
extern SweepSettings SweepSetup;

struct SweepResultRecord {
    uint8_t hit = 0;
    float firstContactDistance = 0;
    Vec3 firstContactPosition;
    Vec3 finalPosition;
    int32_t triangleIndex = 0;
    uint8_t floorFlag = 0;
};
extern SweepResultRecord SweepResult;

// The result the world-collision getters read.
struct WorldCollisionRecord {
    uint8_t source = 0;  // 1 the universe sweep, 0 the static-box test
    float reserved1 = 0;
    Vec3 finalPosition;  // world units
    Vec3 reserved2;
    Vec3 movement;  // final position - start, world units
    float reserved3 = 0;
    float reserved4[2] = {};
    int32_t gatheredFloatCount = 0;
    int32_t triangleTag = 0;
    uint8_t floorFlag = 0;
};
extern WorldCollisionRecord WorldCollisionResult;
void ClearWorldCollisionResult();  // the library's Constructor: the whole block 0

// Prepares the solver for a universe sweep over the universe's gathered triangles (nine floats
// each, floatCount floats) with their mesh tags: gravity pass and back-face culling off, slide on,
// 200 units per metre, no gravity, corner offset 0.
void SetupEllipsoidWorldCollision(int32_t floatCount, const float* triangles, const int32_t* tags);
// The ellipsoid of radii (rx, ry, rz), its height stretched by yFactor, from the start towards the
// end point through the triangle list (kept divided by the radii); 1 on contact, with
// WorldCollisionResult written. A yFactor or radius that is 0, negative or not finite gives 0 and
// changes nothing.
int32_t SweepEllipsoidThroughWorld(float x1, float y1, float z1, float x2, float y2, float z2, float rx,
                                   float ry, float rz, float yFactor);
SweepResultRecord* CollideAndSlide(Vec3 start, Vec3 velocity);  // triangle-list space
Vec3 CollideWithWorld(Vec3 position, Vec3 velocity);            // ellipsoid space
void CheckWorldTriangles();
void SweepSphereTriangle(CollisionPacket* packet, Vec3 p1, Vec3 p2, Vec3 p3);
// The smallest root of a t^2 + b t + c in (0, max).
bool LowestRoot(float a, float b, float c, float max, float* root);
bool PointInTriangle(Vec3 point, Vec3 pa, Vec3 pb, Vec3 pc);
// The sign-bit rule of PointInTriangle: z's sign bit set, x's and y's clear (-0.0 is negative).
bool InsideBySignBits(float x, float y, float z);

void SetSweepGravityEnabled(uint8_t on);
void SetSweepBackfaceCulling(uint8_t on);
void SetSweepSlideEnabled(uint8_t on);
void SetSweepUnitsPerMeter(float units);
void SetSweepGravity(Vec3 gravity);
void SetSweepEllipsoidRadius(Vec3 radius);
void SetSweepTriangles(int32_t count, const float* triangles, int32_t cornerOffset);

float GetWorldCollisionX();  // final position
float GetWorldCollisionY();
float GetWorldCollisionZ();
// The six reserved floats (0 after the block is cleared): field 2, the three of field 4, the two
// of field 7.
float GetWorldCollisionReserved1();
float GetWorldCollisionReserved2X();
float GetWorldCollisionReserved2Y();
float GetWorldCollisionReserved2Z();
float GetWorldCollisionReserved4A();
float GetWorldCollisionReserved4B();

// ---- Automatic collision ------------------------------------------------------------------------
// radius > 0 also sets the radius and its box; previous position = position; the automatic mode
// response + 1, which is returned.
int32_t SetObjectAutoCollision(ObjectRecord* object, float radius, int response);
// Makes the camera collision object stand for the camera: a 3.3 times taller than wide box of
// the radius, automatic mode response + 1. 7201 for a number outside 0..22000000, 7203 for no
// such camera.
void SetCameraCollision(int camera, float radius, int response, int ignoreMovers);
void SetCameraCollisionDefault(int camera, float radius, int response);
// The per-frame hooks: after the frame the placements are saved; before the next frame's cameras
// the moves made in between are undone or slid back where they end inside another object.
int32_t SaveAutoCollisionState();
int32_t ResolveAutoCollision();
// The object that stands for the camera; null until SetCameraCollision, and from the time its
// camera was found deleted until SetCameraCollision runs again.
ObjectRecord* GetCameraCollisionObject();
int32_t GetCameraCollisionCamera();
void ResetAutoCollision();  // no camera object, nothing saved (the state at load)

}  // namespace korvo::objects
