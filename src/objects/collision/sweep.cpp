// The ellipsoid sweep: a unit sphere in a space scaled by the ellipsoid's radii swept against a
// plain triangle list (plane, then corners, then edges), a collide-and-slide of at most six steps
// with an optional gravity pass, and the world-collision result that the getters read. The
// universe hands over the triangles it gathers near the end point; tests hand over their own.
#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "objects/collision/collision_internal.h"
#include "objects/objects.h"

// PointInTriangle decides by the sign bits of three products (-0.0 counts as negative) and the
// solver relies on NaN failing every comparison: rules that -ffast-math is free to break.
#ifdef __FAST_MATH__
#error "the collision sweep needs IEEE floating point: build it without -ffast-math"
#endif

namespace korvo::objects {

// Moves an ellipsoid through a triangle list and reports where it ends up. Positions and triangles
// are divided by the radii, so the solver only ever deals with a sphere of radius 1, and results
// are multiplied back at the end. SweepEllipsoidThroughWorld calls CollideAndSlide, which runs
// CollideWithWorld; that tests the whole list at each step through CheckWorldTriangles. All of
// them share the global packet, setup and result, so sweeps cannot overlap, and the settings,
// triangles and radius must be in place before one starts.
CollisionPacket SweepPacket;
SweepSettings SweepSetup;
SweepResultRecord SweepResult;
WorldCollisionRecord WorldCollisionResult;

namespace {

Vec3 Mul(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
Vec3 Div(Vec3 a, Vec3 b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
Vec3 SetLength(Vec3 v, float length) { return math::Normalize(v) * length; }
// NaN and infinity fail as well as zero and negatives, which keeps them out of the divisions by
// radii.
bool Positive(float f) { return f > 0 && std::isfinite(f); }

}  // namespace

// ---- Planes -------------------------------------------------------------------------------------

SweepPlane MakeSweepPlane(Vec3 origin, Vec3 normal) {
    SweepPlane p;
    p.origin = origin;
    p.normal = normal;
    p.a = normal.x;
    p.b = normal.y;
    p.c = normal.z;
    // Chosen so that dot(normal, p) + d is 0 on the plane. With origin (0,2,0) and normal (0,1,0),
    // d is -2, and the point (0,5,0) lies at distance 3.
    p.d = -math::Dot(normal, origin);
    return p;
}

SweepPlane MakeSweepPlane(Vec3 p1, Vec3 p2, Vec3 p3) {
    // The corner order decides the side the normal points to: (0,0,0), (0,0,1), (1,0,0) gives
    // (0,1,0), and swapping two corners turns it round.
    return MakeSweepPlane(p1, math::Normalize(math::Cross(p2 - p1, p3 - p1)));
}

bool IsFrontFacingTo(const SweepPlane& plane, Vec3 direction) {
    // Motion parallel to the plane gives 0 and counts as front facing, so culling does not drop
    // it.
    return math::Dot(plane.normal, direction) <= 0;
}

double SignedDistanceTo(const SweepPlane& plane, Vec3 point) {
    return double(plane.normal.x) * point.x + double(plane.normal.y) * point.y +
           double(plane.normal.z) * point.z + double(plane.d);
}

// ---- The sphere against one triangle ------------------------------------------------------------

bool InsideBySignBits(float x, float y, float z) {
    const uint32_t bx = std::bit_cast<uint32_t>(x), by = std::bit_cast<uint32_t>(y),
                   bz = std::bit_cast<uint32_t>(z);
    // True only when z has its sign bit set and x and y do not.
    return ((bz & ~(bx | by)) & 0x80000000u) != 0;
}

bool PointInTriangle(Vec3 point, Vec3 pa, Vec3 pb, Vec3 pc) {
    const Vec3 e10 = pb - pa, e20 = pc - pa;
    const float a = math::Dot(e10, e10), b = math::Dot(e10, e20), c = math::Dot(e20, e20);
    // x, y and z below are barycentric values scaled by this factor, which avoids a division. For
    // the corners (0,0,0), (1,0,0), (0,1,0) it is 1; the point (0.25,0.25,0) gives x = y = 0.25
    // and z = -0.5, so it is inside. The point (0.5,0.5,0) gives z = 0 and is outside, leaving
    // that edge to the edge test.
    const float acbb = a * c - b * b;
    const Vec3 vp = point - pa;
    const float d = math::Dot(vp, e10), e = math::Dot(vp, e20);
    const float x = d * c - e * b, y = e * a - d * b, z = x + y - acbb;
    return InsideBySignBits(x, y, z);
}

// Gives the smallest root strictly between 0 and max, and leaves *root alone when there is none.
// Roots 1 and 2 give 1 for a max of 1.5, but nothing for a max of 1. When a is 0 the quotients are
// infinite or NaN and fail the range tests, so no separate check is needed.
bool LowestRoot(float a, float b, float c, float max, float* root) {
    const float det = b * b - 4.0f * a * c;
    if (det < 0) return false;
    const float s = std::sqrt(det);
    float r1 = (-b - s) / (2 * a), r2 = (-b + s) / (2 * a);
    // A negative a, as the edge test produces, turns the order of the two roots round.
    if (r1 > r2) std::swap(r1, r2);
    if (r1 > 0 && r1 < max) {
        *root = r1;
        return true;
    }
    if (r2 > 0 && r2 < max) {
        *root = r2;
        return true;
    }
    return false;
}

void SweepSphereTriangle(CollisionPacket* packet, Vec3 p1, Vec3 p2, Vec3 p3) {
    // A triangle without area has no plane to sweep against.
    const float area = math::LengthSq(math::Cross(p2 - p1, p3 - p1));
    if (!(area > 0) || !std::isfinite(area)) return;
    const SweepPlane plane = MakeSweepPlane(p1, p2, p3);
    if (!IsFrontFacingTo(plane, packet->normalizedVelocity) && SweepSetup.backfaceCulling) return;
    const Vec3 base = packet->basePoint, velocity = packet->velocity;
    const double sd = SignedDistanceTo(plane, base);
    const float nv = math::Dot(plane.normal, velocity);

    // The times the sphere touches the front and the back of the plane.
    bool embedded = false;
    double t0 = 0, t1 = 1;
    if (nv == 0.0f) {
        // Moving parallel to the plane, the sphere either never reaches it or cuts it all the way.
        // In the second case there is no first touch of the plane, so only corners and edges are
        // tested.
        if (std::fabs(sd) >= 1.0) return;
        embedded = true;
    } else {
        // Solves sd + t * nv = -1 and +1. With sd = 3 and nv = -4 the times are 1 and 0.5, swapped
        // to t0 = 0.5 and t1 = 1: the sphere first touches the plane halfway through the move.
        t0 = (-1.0 - sd) / nv;
        t1 = (1.0 - sd) / nv;
        if (t0 > t1) std::swap(t0, t1);
        // The plane is touched only before or after this move.
        if (t0 > 1.0 || t1 < 0.0) return;
        t0 = std::clamp(t0, 0.0, 1.0);
        t1 = std::clamp(t1, 0.0, 1.0);
    }

    float t = 1.0f;
    bool found = false;
    Vec3 contact;
    if (!embedded) {
        // The sphere's point closest to the plane, for a sphere coming from the normal's side.
        // From (0,3,0) with velocity (0,-4,0) and t0 = 0.5 over a floor at height 0, it is
        // (0,0,0).
        const Vec3 point = base - plane.normal + velocity * float(t0);
        if (PointInTriangle(point, p1, p2, p3)) {
            found = true;
            t = float(t0);
            contact = point;
        }
    }
    if (!found) {
        // The corners, then the edges; each root found lowers the time the next must beat.
        const float s = math::LengthSq(velocity);
        for (const Vec3& p : {p1, p2, p3}) {
            // From |base + velocity * t - p| = 1 squared: the time at which the centre is one
            // radius away from the corner.
            const float b = 2.0f * math::Dot(velocity, base - p);
            const float c = math::LengthSq(p - base) - 1.0f;
            float r = 0;
            if (LowestRoot(s, b, c, t, &r)) {
                t = r;
                found = true;
                contact = p;
            }
        }
        const Vec3 edges[3][2] = {{p1, p2}, {p2, p3}, {p3, p1}};
        for (const auto& edge : edges) {
            const Vec3 e = edge[1] - edge[0], toStart = edge[0] - base;
            const float e2 = math::LengthSq(e), ev = math::Dot(e, velocity), et = math::Dot(e, toStart);
            // The same condition for the distance to the edge's line, multiplied through by e2. It
            // treats the edge as endless, so the root still has to pass the check on f.
            const float a = e2 * -s + ev * ev;
            const float b = e2 * 2.0f * math::Dot(velocity, toStart) - 2.0f * ev * et;
            const float c = e2 * (1.0f - math::LengthSq(toStart)) + et * et;
            float r = 0;
            if (!LowestRoot(a, b, c, t, &r)) continue;
            // Where the contact lies along the edge: 0 is its start, 1 its end. Outside that range
            // the sphere meets only the line's extension, and t must stay unchanged.
            const float f = (ev * r - et) / e2;
            if (f >= 0.0f && f <= 1.0f) {
                t = r;
                found = true;
                contact = edge[0] + e * f;
            }
        }
    }
    if (!found) return;
    // Times are fractions of the move, so a move of length 4 with t = 0.5 gives 2. The packet
    // keeps the nearest distance over the whole list.
    const float distance = packet->velocityLength * t;
    if (packet->nearestDistance > distance) {
        packet->nearestDistance = distance;
        packet->intersectionPoint = contact;
        packet->found = 1;
        // Signals a new nearest contact to CheckWorldTriangles, which replaces it with the real
        // index; -1 stands for no contact yet.
        packet->triangleIndex = -2;
    }
}

void CheckWorldTriangles() {
    CollisionPacket& k = SweepPacket;
    const SweepSettings& w = SweepSetup;
    if (!w.triangles || w.triangleCount <= 0) return;
    // With a corner offset each corner carries that many floats after its position.
    const int64_t p = w.cornerOffset > 0 ? w.cornerOffset : 0;
    // With an offset of 2 a triangle takes 15 floats, and its corners start at floats 0, 5 and 10.
    const int64_t stride = 9 + 3 * p;
    for (int32_t i = 0; i < w.triangleCount; ++i) {
        const float* f = w.triangles + stride * i;
        const Vec3 c1 = Div(Vec3{f[0], f[1], f[2]}, k.ellipsoidRadius);
        const Vec3 c2 = Div(Vec3{f[3 + p], f[4 + p], f[5 + p]}, k.ellipsoidRadius);
        const Vec3 c3 = Div(Vec3{f[6 + 2 * p], f[7 + 2 * p], f[8 + 2 * p]}, k.ellipsoidRadius);
        SweepSphereTriangle(&k, c1, c2, c3);
        if (k.triangleIndex != -2) continue;
        // The nearest contact so far: its index, and whether it is a floor.
        k.triangleIndex = i;
        // The normal is taken in scaled space; above 0.5 means tilted less than 60 degrees from
        // upright there.
        if (MakeSweepPlane(c1, c2, c3).normal.y > 0.5f) k.floorFlag = 1;
    }
}

// ---- Collide and slide --------------------------------------------------------------------------

Vec3 CollideWithWorld(Vec3 position, Vec3 velocity) {
    const float unitScale = SweepSetup.unitsPerMeter / 100.0f;
    // The gap kept between sphere and surface, in scaled space: 200 units per metre give 0.01.
    const float veryClose = unitScale * 0.005f;
    CollisionPacket& k = SweepPacket;
    for (;;) {
        // Depth runs from 0 to 5, so six sweeps at most; after that the position reached is
        // accepted.
        if (SweepSetup.recursionDepth > 5) return position;
        // A move of no length stays where it is, touching nothing.
        const float length = math::Length(velocity);
        if (!(length > 0)) return position;
        k.velocity = velocity;
        k.normalizedVelocity = math::Normalize(velocity);
        k.velocityLength = length;
        k.basePoint = position;
        k.nearestDistance = 10000000.0f;
        k.triangleIndex = -1;
        k.found = 0;
        k.floorFlag = 0;
        CheckWorldTriangles();
        if (!k.found) return position + velocity;

        const Vec3 destination = position + velocity;
        Vec3 newBase = position;
        // Stop the very-close distance short of the contact.
        if (k.nearestDistance >= veryClose) {
            // A contact at 2 with a gap of 0.01 moves the sphere by 1.99. A contact closer than
            // the gap leaves it in place, but it may still slide.
            Vec3 v = SetLength(velocity, k.nearestDistance - veryClose);
            if (math::Length(v) == 0) {
                newBase = k.basePoint;
            } else {
                newBase = k.basePoint + v;
                v = math::Normalize(v);
                // The contact is drawn back by the same gap as the sphere, so the line between
                // them, used as the slide normal, keeps its direction.
                k.intersectionPoint = k.intersectionPoint - v * veryClose;
            }
        }
        // Later slide steps do not touch the record. A gravity pass starts again at depth 0, so
        // its first contact replaces that of the main move.
        if (SweepSetup.recursionDepth == 0) {
            SweepResult.hit = 1;
            SweepResult.firstContactDistance = math::Length(newBase - position);
            SweepResult.firstContactPosition = newBase;
            SweepResult.triangleIndex = k.triangleIndex;
            SweepResult.floorFlag = k.floorFlag;
        }
        if (!SweepSetup.slideEnabled) return newBase;
        // What is left of the move, projected on the plane tangent at the contact.
        const SweepPlane slide =
            MakeSweepPlane(k.intersectionPoint, math::Normalize(newBase - k.intersectionPoint));
        // Removes the part of the move that goes through the plane. With the sphere at (0,1,0),
        // contact (0,0,0) and destination (3,-1,0), the distance is -1, the new destination
        // (3,0,0) and the remaining velocity (3,0,0).
        const Vec3 newDestination = destination - slide.normal * float(SignedDistanceTo(slide, destination));
        const Vec3 newVelocity = newDestination - k.intersectionPoint;
        // A remainder shorter than the gap is not worth another sweep.
        if (math::Length(newVelocity) < veryClose) return newBase;
        ++SweepSetup.recursionDepth;
        position = newBase;
        velocity = newVelocity;
    }
}

SweepResultRecord* CollideAndSlide(Vec3 start, Vec3 velocity) {
    // Only hit is cleared, so the contact fields still hold an earlier sweep's values unless hit
    // is 1.
    SweepResult.hit = 0;
    CollisionPacket& k = SweepPacket;
    k.r3Position = start;
    k.r3Velocity = velocity;
    const Vec3 radius = k.ellipsoidRadius;
    // An ellipsoid without extent on an axis cannot be swept: it stays at the start.
    if (!Positive(radius.x) || !Positive(radius.y) || !Positive(radius.z)) {
        SweepResult.finalPosition = start;
        return &SweepResult;
    }
    SweepSetup.recursionDepth = 0;
    Vec3 final = CollideWithWorld(Div(start, radius), Div(velocity, radius));
    if (SweepSetup.gravityEnabled) {
        // Gravity starts from where the slide ended. final is still in scaled space and goes on as
        // it is, while the r3 fields hold caller units.
        k.r3Position = Mul(final, radius);
        k.r3Velocity = SweepSetup.gravity;
        SweepSetup.recursionDepth = 0;
        final = CollideWithWorld(final, Div(SweepSetup.gravity, radius));
    }
    final = Mul(final, radius);
    k.intersectionPoint = Mul(k.intersectionPoint, radius);
    SweepResult.finalPosition = final;
    return &SweepResult;
}

int32_t SweepEllipsoidThroughWorld(float x1, float y1, float z1, float x2, float y2, float z2, float rx,
                                   float ry, float rz, float yFactor) {
    if (!Positive(yFactor) || !Positive(rx) || !Positive(ry) || !Positive(rz)) return 0;
    const Vec3 radii{rx, ry, rz};
    const Vec3 s = Div(Vec3{x1, y1, z1}, radii), e = Div(Vec3{x2, y2, z2}, radii);
    // The points are already divided by the radii, so only yFactor is left to scale by: ry = 2
    // with yFactor = 1.5 gives a half height of 3. The triangle list is divided by this vector
    // alone, so it must already be in the space divided by rx, ry and rz.
    SweepPacket.ellipsoidRadius = {1.0f, yFactor, 1.0f};
    const SweepResultRecord* r = CollideAndSlide(s, e - s);
    // Without a contact WorldCollisionResult keeps its previous contents; the return value tells
    // the two cases apart.
    if (!r->hit) return 0;
    const Vec3 final = Mul(r->finalPosition, radii), start = Mul(s, radii);
    WorldCollisionRecord& w = WorldCollisionResult;
    w.finalPosition = final;
    w.movement = final - start;
    w.gatheredFloatCount = SweepSetup.gatheredFloatCount;
    // Without a tag array or a valid index, the tag from an earlier hit stays.
    if (r->triangleIndex >= 0 && SweepSetup.triangleTags && r->triangleIndex < SweepSetup.triangleCount)
        w.triangleTag = SweepSetup.triangleTags[r->triangleIndex];
    w.floorFlag = r->floorFlag;
    return 1;
}

// Prepares a slide without gravity or culling over tightly packed triangles. The pointers are
// stored, not copied, so both arrays must outlive the sweep, and tags needs one entry per
// triangle.
void SetupEllipsoidWorldCollision(int32_t floatCount, const float* triangles, const int32_t* tags) {
    SweepSetup.gravityEnabled = 0;
    SweepSetup.backfaceCulling = 0;
    SweepSetup.slideEnabled = 1;
    SweepSetup.unitsPerMeter = 200.0f;
    SweepSetup.gravity = {};
    // Nine floats make a triangle, so 20 floats give 2 and the rest is ignored.
    const int32_t count = floatCount > 0 && triangles ? floatCount / 9 : 0;
    SetSweepTriangles(count, triangles, 0);
    SweepSetup.gatheredFloatCount = floatCount;
    SweepSetup.triangleTags = tags;
}

// ---- Settings and results -----------------------------------------------------------------------

void SetSweepGravityEnabled(uint8_t on) { SweepSetup.gravityEnabled = on; }
void SetSweepBackfaceCulling(uint8_t on) { SweepSetup.backfaceCulling = on; }
void SetSweepSlideEnabled(uint8_t on) { SweepSetup.slideEnabled = on; }
void SetSweepUnitsPerMeter(float units) { SweepSetup.unitsPerMeter = units; }
void SetSweepGravity(Vec3 gravity) { SweepSetup.gravity = gravity; }
// SweepEllipsoidThroughWorld overwrites this radius, so it matters only to direct calls of
// CollideAndSlide.
void SetSweepEllipsoidRadius(Vec3 radius) { SweepPacket.ellipsoidRadius = radius; }

void SetSweepTriangles(int32_t count, const float* triangles, int32_t cornerOffset) {
    // A null list or negative count becomes 0 triangles, and a sweep then moves freely.
    SweepSetup.triangleCount = triangles && count > 0 ? count : 0;
    SweepSetup.triangles = triangles;
    SweepSetup.cornerOffset = cornerOffset;
}

void ClearWorldCollisionResult() { WorldCollisionResult = WorldCollisionRecord{}; }

float GetWorldMoveX() {
    // The sweep's movement is returned only while source is 1; otherwise the getters fall back to
    // StaticPushOut.
    return WorldCollisionResult.source == 1 ? WorldCollisionResult.movement.x : StaticPushOut.x;
}
float GetWorldMoveY() {
    return WorldCollisionResult.source == 1 ? WorldCollisionResult.movement.y : StaticPushOut.y;
}
float GetWorldMoveZ() {
    return WorldCollisionResult.source == 1 ? WorldCollisionResult.movement.z : StaticPushOut.z;
}
float GetWorldCollisionX() { return WorldCollisionResult.finalPosition.x; }
float GetWorldCollisionY() { return WorldCollisionResult.finalPosition.y; }
float GetWorldCollisionZ() { return WorldCollisionResult.finalPosition.z; }
float GetWorldCollisionReserved1() { return WorldCollisionResult.reserved1; }
float GetWorldCollisionReserved2X() { return WorldCollisionResult.reserved2.x; }
float GetWorldCollisionReserved2Y() { return WorldCollisionResult.reserved2.y; }
float GetWorldCollisionReserved2Z() { return WorldCollisionResult.reserved2.z; }
float GetWorldCollisionReserved4A() { return WorldCollisionResult.reserved4[0]; }
float GetWorldCollisionReserved4B() { return WorldCollisionResult.reserved4[1]; }
int GetWorldCollisionFloatCount() { return WorldCollisionResult.gatheredFloatCount; }
int GetWorldCollisionTag() { return WorldCollisionResult.triangleTag; }
int GetWorldCollisionFloor() { return WorldCollisionResult.floorFlag == 1 ? 1 : 0; }

}  // namespace korvo::objects
