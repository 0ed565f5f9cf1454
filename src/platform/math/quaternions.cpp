// Quaternions, planes and the ray tests of the maths library (triangle, box and sphere).
#include <algorithm>
#include <cmath>

#include "platform/math/math3d.h"

namespace korvo::math {

Quaternion QuaternionRotationAxis(Vec3 axis, float angle) {
    Vec3 n = Normalize(axis);
    float s = std::sin(angle * 0.5f);
    return {n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f)};
}

// The Hamilton product q2 q1: rotating by q1 first and then by q2, matching the row-vector order
// of matrix products.
Quaternion Multiply(const Quaternion& q1, const Quaternion& q2) {
    return {q2.w * q1.x + q2.x * q1.w + q2.y * q1.z - q2.z * q1.y,
            q2.w * q1.y - q2.x * q1.z + q2.y * q1.w + q2.z * q1.x,
            q2.w * q1.z + q2.x * q1.y - q2.y * q1.x + q2.z * q1.w,
            q2.w * q1.w - q2.x * q1.x - q2.y * q1.y - q2.z * q1.z};
}

Quaternion Slerp(const Quaternion& q1, const Quaternion& q2, float t) {
    float cosTheta = Dot(q1, q2);
    // q and -q are the same rotation: take the one nearer q1 so the path is the shorter arc.
    float sign = 1.0f;
    if (cosTheta < 0) {
        cosTheta = -cosTheta;
        sign = -1.0f;
    }
    float k1 = 1.0f - t, k2 = t;
    // Nearly equal rotations: sin(theta) vanishes, and the straight blend is exact enough.
    if (cosTheta < 0.9999f) {
        float theta = std::acos(cosTheta);
        float inv = 1.0f / std::sin(theta);
        k1 = std::sin((1.0f - t) * theta) * inv;
        k2 = std::sin(t * theta) * inv;
    }
    k2 *= sign;
    return {k1 * q1.x + k2 * q2.x, k1 * q1.y + k2 * q2.y, k1 * q1.z + k2 * q2.z, k1 * q1.w + k2 * q2.w};
}

Quaternion Normalize(const Quaternion& q) {
    float l = std::sqrt(Dot(q, q));
    if (!(l > 0)) return {0, 0, 0, 0};
    float inv = 1.0f / l;
    return {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}

Quaternion Conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

Plane PlaneFromPointNormal(Vec3 point, Vec3 normal) {
    return {normal.x, normal.y, normal.z, -Dot(point, normal)};
}

Plane PlaneFromPoints(Vec3 p1, Vec3 p2, Vec3 p3) {
    return PlaneFromPointNormal(p1, Normalize(Cross(p2 - p1, p3 - p1)));
}

Plane Normalize(const Plane& p) {
    float l = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
    if (!(l > 0)) return {};
    float inv = 1.0f / l;
    return {p.a * inv, p.b * inv, p.c * inv, p.d * inv};
}

bool IntersectTriangle(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 origin, Vec3 dir, float* u, float* v, float* t) {
    Vec3 e1 = p1 - p0, e2 = p2 - p0;
    Vec3 pv = Cross(dir, e2);
    float det = Dot(e1, pv);
    // A ray in the triangle's plane (or a degenerate triangle) has no single hit point.
    if (det == 0.0f || !std::isfinite(det)) return false;
    float inv = 1.0f / det;
    Vec3 tv = origin - p0;
    float bu = Dot(tv, pv) * inv;
    if (bu < 0.0f || bu > 1.0f) return false;
    Vec3 qv = Cross(tv, e1);
    float bv = Dot(dir, qv) * inv;
    if (bv < 0.0f || bu + bv > 1.0f) return false;
    float dist = Dot(e2, qv) * inv;
    if (dist < 0.0f) return false;
    if (u) *u = bu;
    if (v) *v = bv;
    if (t) *t = dist;
    return true;
}

bool RayHitsBox(Vec3 boxMin, Vec3 boxMax, Vec3 origin, Vec3 dir) {
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {dir.x, dir.y, dir.z};
    const float lo[3] = {boxMin.x, boxMin.y, boxMin.z}, hi[3] = {boxMax.x, boxMax.y, boxMax.z};
    float tNear = 0.0f, tFar = INFINITY;
    for (int i = 0; i < 3; ++i) {
        if (d[i] == 0.0f) {
            // Parallel to this slab: inside it or never.
            if (o[i] < lo[i] || o[i] > hi[i]) return false;
            continue;
        }
        float t1 = (lo[i] - o[i]) / d[i], t2 = (hi[i] - o[i]) / d[i];
        if (t1 > t2) std::swap(t1, t2);
        tNear = std::max(tNear, t1);
        tFar = std::min(tFar, t2);
        if (tNear > tFar) return false;
    }
    return true;
}

bool RayHitsSphere(Vec3 centre, float radius, Vec3 origin, Vec3 dir) {
    Vec3 oc = origin - centre;
    float c = Dot(oc, oc) - radius * radius;
    if (c <= 0.0f) return true;  // the origin is inside the sphere
    float a = Dot(dir, dir);
    float b = Dot(oc, dir);
    if (a == 0.0f || b >= 0.0f) return false;  // no direction, or pointing away
    return b * b - a * c >= 0.0f;
}

}  // namespace korvo::math
