// Vector operations of the maths library: lengths, normalisation, interpolation, splines,
// transforms by a matrix and projection through a viewport.
#include <cmath>

#include "platform/math/math3d.h"

namespace korvo::math {

// Works component by component on vectors passed and returned by value, keeping no state between
// calls. Blend weights are used as given, so one outside 0 to 1 extrapolates. The spline overloads
// share one template per curve. Project takes a point through a single combined matrix, the divide
// by w and the viewport scaling, and Unproject undoes those steps in reverse order.
Vec2 Lerp(Vec2 a, Vec2 b, float s) { return {a.x + s * (b.x - a.x), a.y + s * (b.y - a.y)}; }
Vec3 Lerp(Vec3 a, Vec3 b, float s) {
    return {a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z)};
}
Vec4 Lerp(Vec4 a, Vec4 b, float s) {
    return {a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z), a.w + s * (b.w - a.w)};
}

namespace {
// Comparisons with NaN are false, so b comes back if either argument is NaN; swapping the
// arguments can change the result. Max behaves alike.
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }
}  // namespace

Vec2 Minimize(Vec2 a, Vec2 b) { return {Min(a.x, b.x), Min(a.y, b.y)}; }
Vec3 Minimize(Vec3 a, Vec3 b) { return {Min(a.x, b.x), Min(a.y, b.y), Min(a.z, b.z)}; }
Vec4 Minimize(Vec4 a, Vec4 b) { return {Min(a.x, b.x), Min(a.y, b.y), Min(a.z, b.z), Min(a.w, b.w)}; }
Vec2 Maximize(Vec2 a, Vec2 b) { return {Max(a.x, b.x), Max(a.y, b.y)}; }
Vec3 Maximize(Vec3 a, Vec3 b) { return {Max(a.x, b.x), Max(a.y, b.y), Max(a.z, b.z)}; }
Vec4 Maximize(Vec4 a, Vec4 b) { return {Max(a.x, b.x), Max(a.y, b.y), Max(a.z, b.z), Max(a.w, b.w)}; }

// The weight of a is 1 - f - g: f = g = 0.25 gives half of a and a quarter each of b and c. The u
// and v from IntersectTriangle fit f and g, with its points in the same order.
Vec2 BaryCentric(Vec2 a, Vec2 b, Vec2 c, float f, float g) { return a + (b - a) * f + (c - a) * g; }
Vec3 BaryCentric(Vec3 a, Vec3 b, Vec3 c, float f, float g) { return a + (b - a) * f + (c - a) * g; }
Vec4 BaryCentric(Vec4 a, Vec4 b, Vec4 c, float f, float g) { return a + (b - a) * f + (c - a) * g; }

// 0.5 (2 v1 + (v2 - v0) s + (2 v0 - 5 v1 + 4 v2 - v3) s^2 + (3 v1 - v0 - 3 v2 + v3) s^3), written
// once for any vector type.
template <typename V>
static V CatmullRomT(V v0, V v1, V v2, V v3, float s) {
    float s2 = s * s, s3 = s2 * s;
    // At s = 0 this reduces to v1 and at s = 1 to v2; v0 and v3 only shape the tangents.
    return (v1 * 2.0f + (v2 - v0) * s + (v0 * 2.0f - v1 * 5.0f + v2 * 4.0f - v3) * s2 +
            (v1 * 3.0f - v0 - v2 * 3.0f + v3) * s3) *
           0.5f;
}
Vec2 CatmullRom(Vec2 v0, Vec2 v1, Vec2 v2, Vec2 v3, float s) { return CatmullRomT(v0, v1, v2, v3, s); }
Vec3 CatmullRom(Vec3 v0, Vec3 v1, Vec3 v2, Vec3 v3, float s) { return CatmullRomT(v0, v1, v2, v3, s); }
Vec4 CatmullRom(Vec4 v0, Vec4 v1, Vec4 v2, Vec4 v3, float s) { return CatmullRomT(v0, v1, v2, v3, s); }

// (2s^3 - 3s^2 + 1) p1 + (s^3 - 2s^2 + s) t1 + (-2s^3 + 3s^2) p2 + (s^3 - s^2) t2.
template <typename V>
static V HermiteT(V p1, V t1, V p2, V t2, float s) {
    float s2 = s * s, s3 = s2 * s;
    // At s = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125.
    return p1 * (2 * s3 - 3 * s2 + 1) + t1 * (s3 - 2 * s2 + s) + p2 * (-2 * s3 + 3 * s2) + t2 * (s3 - s2);
}
Vec2 Hermite(Vec2 p1, Vec2 t1, Vec2 p2, Vec2 t2, float s) { return HermiteT(p1, t1, p2, t2, s); }
Vec3 Hermite(Vec3 p1, Vec3 t1, Vec3 p2, Vec3 t2, float s) { return HermiteT(p1, t1, p2, t2, s); }
Vec4 Hermite(Vec4 p1, Vec4 t1, Vec4 p2, Vec4 t2, float s) { return HermiteT(p1, t1, p2, t2, s); }

Vec2 TransformCoord(Vec2 v, const Matrix& m) {
    Vec4 r = Transform(v, m);
    // Needs a nonzero w; the divide brings a perspective result back to an ordinary point.
    float inv = 1.0f / r.w;
    return {r.x * inv, r.y * inv};
}
Vec3 TransformCoord(Vec3 v, const Matrix& m) {
    Vec4 r = Transform(v, m);
    float inv = 1.0f / r.w;
    return {r.x * inv, r.y * inv, r.z * inv};
}
Vec2 TransformNormal(Vec2 v, const Matrix& m) {
    const auto& e = m.m;
    // Row 3, the translation, is left out, and the result is not rescaled to unit length.
    return {v.x * e[0][0] + v.y * e[1][0], v.x * e[0][1] + v.y * e[1][1]};
}
Vec3 TransformNormal(Vec3 v, const Matrix& m) {
    const auto& e = m.m;
    return {v.x * e[0][0] + v.y * e[1][0] + v.z * e[2][0], v.x * e[0][1] + v.y * e[1][1] + v.z * e[2][1],
            v.x * e[0][2] + v.y * e[1][2] + v.z * e[2][2]};
}

Vec3 Project(Vec3 v, const Viewport& vp, const Matrix& projection, const Matrix& view, const Matrix& world) {
    // Row vectors meet the leftmost matrix first, so world must lead.
    Matrix all = Multiply(Multiply(world, view), projection);
    Vec3 p = TransformCoord(v, all);
    // y is flipped because window rows grow downwards: p.y = 1 lands on vp.y.
    return {vp.x + (1.0f + p.x) * vp.width * 0.5f, vp.y + (1.0f - p.y) * vp.height * 0.5f,
            vp.minZ + p.z * (vp.maxZ - vp.minZ)};
}

Vec3 Unproject(Vec3 v, const Viewport& vp, const Matrix& projection, const Matrix& view,
               const Matrix& world) {
    Matrix all = Multiply(Multiply(world, view), projection);
    Matrix inv;
    if (!Inverse(&inv, nullptr, all)) return {};
    // A viewport without extent maps everything to its corner; avoid dividing by zero there.
    float range = vp.maxZ - vp.minZ;
    // Inverts Project's mapping: with vp.x = 0 and width 640, v.x = 480 gives 0.5, which Project
    // sends back to 480.
    Vec3 p{vp.width != 0 ? (v.x - vp.x) * 2.0f / vp.width - 1.0f : -1.0f,
           vp.height != 0 ? 1.0f - (v.y - vp.y) * 2.0f / vp.height : 1.0f,
           range != 0 ? (v.z - vp.minZ) / range : 0.0f};
    return TransformCoord(p, inv);
}

}  // namespace korvo::math
