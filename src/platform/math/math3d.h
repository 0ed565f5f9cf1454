// Vector, matrix, quaternion and plane maths for the engine: row vectors, 4x4 matrices stored row
// by row with the translation in the fourth row, left- and right-handed view and projection
// builders. The types are plain floats so that stored entries and vertex data can be used in place.
#pragma once

#include <cmath>
#include <cstddef>

namespace korvo::math {

// ---- Types ---------------------------------------------------------------------------------
struct Vec2 {
    float x = 0, y = 0;
};
struct Vec3 {
    float x = 0, y = 0, z = 0;
};
struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};
// A point p is on the plane when a p.x + b p.y + c p.z + d = 0; (a, b, c) is its normal.
struct Plane {
    float a = 0, b = 0, c = 0, d = 0;
};
// x, y, z the vector part, w the scalar part; (0, 0, 0, 1) is no rotation.
struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
};
// m[row][column]; a point is a row vector multiplied on the left: p' = p M.
struct Matrix {
    float m[4][4] = {};
    float* data() { return &m[0][0]; }
    const float* data() const { return &m[0][0]; }
};
// A screen rectangle with its depth range, as the device keeps it.
struct Viewport {
    float x = 0, y = 0, width = 0, height = 0, minZ = 0, maxZ = 1;
};

static_assert(sizeof(Vec2) == 8 && sizeof(Vec3) == 12 && sizeof(Vec4) == 16);
static_assert(sizeof(Plane) == 16 && sizeof(Quaternion) == 16 && sizeof(Matrix) == 64);

// Views of stored float blocks as the types above (entries, vertex positions).
inline Vec2* AsVec2(float* f) { return reinterpret_cast<Vec2*>(f); }
inline Vec3* AsVec3(float* f) { return reinterpret_cast<Vec3*>(f); }
inline Vec4* AsVec4(float* f) { return reinterpret_cast<Vec4*>(f); }
inline Matrix* AsMatrix(float* f) { return reinterpret_cast<Matrix*>(f); }
inline const Vec3* AsVec3(const float* f) { return reinterpret_cast<const Vec3*>(f); }
inline const Matrix* AsMatrix(const float* f) { return reinterpret_cast<const Matrix*>(f); }

// ---- Component arithmetic ------------------------------------------------------------------
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec4 operator+(Vec4 a, Vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline Vec4 operator-(Vec4 a, Vec4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline Vec4 operator*(Vec4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

// ---- Vectors -------------------------------------------------------------------------------
// Inline, as are the cross product, normalisation and transforms below: loops over every vertex
// of a mesh or level call them.
inline float LengthSq(Vec2 v) { return v.x * v.x + v.y * v.y; }
inline float LengthSq(Vec3 v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
inline float LengthSq(Vec4 v) { return v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w; }
inline float Length(Vec2 v) { return std::sqrt(LengthSq(v)); }  // sqrt(x^2 + y^2)
inline float Length(Vec3 v) { return std::sqrt(LengthSq(v)); }  // sqrt(x^2 + y^2 + z^2)
inline float Length(Vec4 v) { return std::sqrt(LengthSq(v)); }  // all four components
inline float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Dot(Vec4 a, Vec4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float Ccw(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }  // z of the 3-D cross product
inline Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Unit vector in the same direction; a zero vector stays zero (rather than NaNs).
inline Vec2 Normalize(Vec2 v) {
    const float l = Length(v);
    return l > 0 ? v * (1.0f / l) : Vec2{};
}
inline Vec3 Normalize(Vec3 v) {
    const float l = Length(v);
    return l > 0 ? v * (1.0f / l) : Vec3{};
}
inline Vec4 Normalize(Vec4 v) {
    const float l = Length(v);
    return l > 0 ? v * (1.0f / l) : Vec4{};
}
Vec2 Lerp(Vec2 a, Vec2 b, float s);  // a + s (b - a)
Vec3 Lerp(Vec3 a, Vec3 b, float s);
Vec4 Lerp(Vec4 a, Vec4 b, float s);
// Per component a < b ? a : b (equal or unordered components give b's).
Vec2 Minimize(Vec2 a, Vec2 b);
Vec3 Minimize(Vec3 a, Vec3 b);
Vec4 Minimize(Vec4 a, Vec4 b);
// Per component a > b ? a : b (equal or unordered components give b's).
Vec2 Maximize(Vec2 a, Vec2 b);
Vec3 Maximize(Vec3 a, Vec3 b);
Vec4 Maximize(Vec4 a, Vec4 b);
// a + f (b - a) + g (c - a).
Vec2 BaryCentric(Vec2 a, Vec2 b, Vec2 c, float f, float g);
Vec3 BaryCentric(Vec3 a, Vec3 b, Vec3 c, float f, float g);
Vec4 BaryCentric(Vec4 a, Vec4 b, Vec4 c, float f, float g);
// The Catmull-Rom spline through v1 (s = 0) and v2 (s = 1) with v0 and v3 as outer control points.
Vec2 CatmullRom(Vec2 v0, Vec2 v1, Vec2 v2, Vec2 v3, float s);
Vec3 CatmullRom(Vec3 v0, Vec3 v1, Vec3 v2, Vec3 v3, float s);
Vec4 CatmullRom(Vec4 v0, Vec4 v1, Vec4 v2, Vec4 v3, float s);
// The cubic from position p1 with tangent t1 (s = 0) to position p2 with tangent t2 (s = 1).
Vec2 Hermite(Vec2 p1, Vec2 t1, Vec2 p2, Vec2 t2, float s);
Vec3 Hermite(Vec3 p1, Vec3 t1, Vec3 p2, Vec3 t2, float s);
Vec4 Hermite(Vec4 p1, Vec4 t1, Vec4 p2, Vec4 t2, float s);

// ---- Vector transforms ---------------------------------------------------------------------
// (x, y, z, w) M
inline Vec4 Transform(Vec4 v, const Matrix& m) {
    const auto& e = m.m;
    return {v.x * e[0][0] + v.y * e[1][0] + v.z * e[2][0] + v.w * e[3][0],
            v.x * e[0][1] + v.y * e[1][1] + v.z * e[2][1] + v.w * e[3][1],
            v.x * e[0][2] + v.y * e[1][2] + v.z * e[2][2] + v.w * e[3][2],
            v.x * e[0][3] + v.y * e[1][3] + v.z * e[2][3] + v.w * e[3][3]};
}
// (x, y, 0, 1) M
inline Vec4 Transform(Vec2 v, const Matrix& m) { return Transform(Vec4{v.x, v.y, 0, 1}, m); }
// (x, y, z, 1) M
inline Vec4 Transform(Vec3 v, const Matrix& m) { return Transform(Vec4{v.x, v.y, v.z, 1}, m); }
Vec2 TransformCoord(Vec2 v, const Matrix& m);   // (x, y, 0, 1) M divided by its w
Vec3 TransformCoord(Vec3 v, const Matrix& m);   // (x, y, z, 1) M divided by its w
Vec2 TransformNormal(Vec2 v, const Matrix& m);  // upper 2x2 part, no translation
Vec3 TransformNormal(Vec3 v, const Matrix& m);  // upper 3x3 part, no translation
// Object space to the viewport: x = vp.x + (1 + p.x) vp.width / 2, y = vp.y + (1 - p.y) vp.height / 2,
// z = vp.minZ + p.z (vp.maxZ - vp.minZ), with p = v (world view projection) divided by its w.
Vec3 Project(Vec3 v, const Viewport& vp, const Matrix& projection, const Matrix& view, const Matrix& world);
// The inverse of Project; a singular product gives (0, 0, 0).
Vec3 Unproject(Vec3 v, const Viewport& vp, const Matrix& projection, const Matrix& view, const Matrix& world);

// ---- Matrices ------------------------------------------------------------------------------
Matrix Identity();
bool IsIdentity(const Matrix& m);                   // exact compare; -0.0 counts as 0.0
Matrix Multiply(const Matrix& a, const Matrix& b);  // a b: a applied first, then b
Matrix Transpose(const Matrix& m);
float Determinant(const Matrix& m);
// Writes the inverse into *out and the determinant into *determinant (when not null) and returns
// true. A singular matrix (determinant 0) returns false and leaves *out untouched; the
// determinant is still reported.
bool Inverse(Matrix* out, float* determinant, const Matrix& m);
Matrix Scaling(float x, float y, float z);
Matrix Translation(float x, float y, float z);
Matrix RotationX(float angle);                // radians; (0,1,0) turns toward (0,0,1)
Matrix RotationY(float angle);                // (0,0,1) turns toward (1,0,0)
Matrix RotationZ(float angle);                // (1,0,0) turns toward (0,1,0)
Matrix RotationAxis(Vec3 axis, float angle);  // about the normalised axis
// Roll about Z first, then pitch about X, then yaw about Y.
Matrix RotationYawPitchRoll(float yaw, float pitch, float roll);
Matrix RotationQuaternion(const Quaternion& q);
// View matrices: left-handed looks down +z, right-handed down -z.
Matrix LookAtLH(Vec3 eye, Vec3 at, Vec3 up);
Matrix LookAtRH(Vec3 eye, Vec3 at, Vec3 up);
// Projections to clip space with z from 0 (near) to 1 (far). width and height are the view volume's
// size at the near plane; fovY is the vertical field of view in radians, aspect width / height.
Matrix PerspectiveLH(float width, float height, float zn, float zf);
Matrix PerspectiveRH(float width, float height, float zn, float zf);
Matrix PerspectiveFovLH(float fovY, float aspect, float zn, float zf);
Matrix PerspectiveFovRH(float fovY, float aspect, float zn, float zf);
Matrix OrthoLH(float width, float height, float zn, float zf);
Matrix OrthoRH(float width, float height, float zn, float zf);
// Mirror image about the plane (normalised first).
Matrix Reflect(const Plane& plane);

// ---- Quaternions ---------------------------------------------------------------------------
Quaternion QuaternionRotationAxis(Vec3 axis, float angle);  // about the normalised axis
// The rotation q1 followed by q2 (so RotationQuaternion(Multiply(q1, q2)) equals
// Multiply(RotationQuaternion(q1), RotationQuaternion(q2))).
Quaternion Multiply(const Quaternion& q1, const Quaternion& q2);
// Spherical interpolation along the shorter arc from q1 (t = 0) to q2 (t = 1).
Quaternion Slerp(const Quaternion& q1, const Quaternion& q2, float t);
Quaternion Normalize(const Quaternion& q);  // a zero quaternion stays zero
Quaternion Conjugate(const Quaternion& q);  // (-x, -y, -z, w)
inline float Dot(const Quaternion& a, const Quaternion& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// ---- Planes --------------------------------------------------------------------------------
Plane PlaneFromPointNormal(Vec3 point, Vec3 normal);  // (n, -p . n), n as given
// The plane through three points, normal normalise((p2 - p1) x (p3 - p1)).
Plane PlaneFromPoints(Vec3 p1, Vec3 p2, Vec3 p3);
Plane Normalize(const Plane& p);  // unit normal; a zero normal gives zeros
inline float DotCoord(const Plane& p, Vec3 v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }
inline float DotNormal(const Plane& p, Vec3 v) { return p.a * v.x + p.b * v.y + p.c * v.z; }
inline float Dot(const Plane& p, Vec4 v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d * v.w; }

// ---- Ray tests -----------------------------------------------------------------------------
// The ray origin + t dir against the triangle (p0, p1, p2), either side facing. A hit at t >= 0
// returns true with the hit point p0 + u (p1 - p0) + v (p2 - p0) and the distance t (in units of
// dir's length); outputs may be null.
bool IntersectTriangle(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 origin, Vec3 dir, float* u, float* v, float* t);
// True when the ray (t >= 0) meets the axis-aligned box or the sphere (an origin inside counts).
bool RayHitsBox(Vec3 boxMin, Vec3 boxMax, Vec3 origin, Vec3 dir);
bool RayHitsSphere(Vec3 centre, float radius, Vec3 origin, Vec3 dir);

}  // namespace korvo::math
