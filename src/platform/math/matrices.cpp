// Matrix operations of the maths library: products, inverse, and the scaling, translation,
// rotation, view, projection and reflection builders (row vectors, translation in row four).
#include <cmath>

#include "platform/math/math3d.h"

namespace korvo::math {

// Each function returns a new matrix by value, apart from the inverse, which writes through a
// pointer and reports success. A fresh Matrix is all zeros, so builders either start from the
// identity or set each nonzero entry themselves, including the last diagonal one. Rotations, views
// and projections compose through Multiply, with the left operand applied first. Determinant and
// inverse share one cofactor routine. The builders do not check their arguments: equal near and
// far planes or a zero width divide by zero.
Matrix Identity() {
    Matrix r;
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
    return r;
}

// A NaN entry compares unequal and so gives false.
bool IsIdentity(const Matrix& m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m.m[i][j] != (i == j ? 1.0f : 0.0f)) return false;
    return true;
}

// Order matters: Translation(1, 0, 0) times Scaling(2, 2, 2) takes the origin to x = 2, the
// reverse order to x = 1. The result is built in a local, so it may be assigned back to an
// operand.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

Matrix Transpose(const Matrix& m) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m.m[j][i];
    return r;
}

namespace {
// The cofactors of the 4x4 matrix (the transposed adjugate), computed in double so that the
// determinant of ordinary float matrices is exact to float precision.
double Cofactors(const Matrix& src, double adj[4][4]) {
    double a[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) a[i][j] = src.m[i][j];
    // s0 to s5 are the 2x2 minors of the top two rows, for column pairs 01, 02, 03, 12, 13, 23; c0
    // to c5 are those of the bottom two rows in the same order. Sharing them avoids expanding
    // every 3x3 cofactor separately.
    double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    // Entries are stored already transposed, so dividing by the determinant gives the inverse
    // directly. For Translation(3, 0, 0), c1 is -3 and adj[3][0] becomes -3, the opposite shift.
    adj[0][0] = a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3;
    adj[0][1] = -a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3;
    adj[0][2] = a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3;
    adj[0][3] = -a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3;
    adj[1][0] = -a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1;
    adj[1][1] = a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1;
    adj[1][2] = -a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1;
    adj[1][3] = a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1;
    adj[2][0] = a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0;
    adj[2][1] = -a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0;
    adj[2][2] = a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0;
    adj[2][3] = -a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0;
    adj[3][0] = -a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0;
    adj[3][1] = a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0;
    adj[3][2] = -a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0;
    adj[3][3] = a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0;
    // Expansion along the top two rows: each minor meets the one of the complementary columns, as
    // s0 (columns 01) with c5 (columns 23).
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}
}  // namespace

float Determinant(const Matrix& m) {
    double adj[4][4];
    return float(Cofactors(m, adj));
}

bool Inverse(Matrix* out, float* determinant, const Matrix& m) {
    double adj[4][4];
    double det = Cofactors(m, adj);
    // Rounding to float can give 0 where the double is not: Scaling by 1e-16 on each axis has
    // determinant 1e-48, yet the inverse exists. Callers should go by the return value.
    if (determinant) *determinant = float(det);
    // An infinite or NaN determinant is refused as well as zero, again leaving out untouched.
    if (det == 0.0 || !std::isfinite(det)) return false;
    double inv = 1.0 / det;
    // All of m was read into adj beforehand, so out may point to m itself.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out->m[i][j] = float(adj[i][j] * inv);
    return true;
}

Matrix Scaling(float x, float y, float z) {
    Matrix r;
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    // Without this a point's w would become 0 and its translation by later matrices would be lost.
    r.m[3][3] = 1;
    return r;
}

Matrix Translation(float x, float y, float z) {
    Matrix r = Identity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

Matrix RotationX(float angle) {
    float s = std::sin(angle), c = std::cos(angle);
    Matrix r = Identity();
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}

Matrix RotationY(float angle) {
    float s = std::sin(angle), c = std::cos(angle);
    Matrix r = Identity();
    r.m[0][0] = c;
    // The minus sits above the diagonal here, unlike in RotationX and RotationZ, because the
    // positive turn runs from z to x.
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    return r;
}

Matrix RotationZ(float angle) {
    float s = std::sin(angle), c = std::cos(angle);
    Matrix r = Identity();
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

// For the axis (0, 0, 1) the terms reduce to RotationZ. A zero axis stays zero when normalised and
// leaves only the cosine on the diagonal, a uniform scale rather than a rotation.
Matrix RotationAxis(Vec3 axis, float angle) {
    Vec3 n = Normalize(axis);
    float s = std::sin(angle), c = std::cos(angle), t = 1.0f - c;
    Matrix r = Identity();
    r.m[0][0] = t * n.x * n.x + c;
    r.m[0][1] = t * n.x * n.y + s * n.z;
    r.m[0][2] = t * n.x * n.z - s * n.y;
    r.m[1][0] = t * n.x * n.y - s * n.z;
    r.m[1][1] = t * n.y * n.y + c;
    r.m[1][2] = t * n.y * n.z + s * n.x;
    r.m[2][0] = t * n.x * n.z + s * n.y;
    r.m[2][1] = t * n.y * n.z - s * n.x;
    r.m[2][2] = t * n.z * n.z + c;
    return r;
}

Matrix RotationYawPitchRoll(float yaw, float pitch, float roll) {
    return Multiply(Multiply(RotationZ(roll), RotationX(pitch)), RotationY(yaw));
}

// Expects a unit quaternion and does not normalise: (1, 0, 0, 0) gives the diagonal 1, -1, -1, a
// half turn about x, but (2, 0, 0, 0) gives 1, -7, -7.
Matrix RotationQuaternion(const Quaternion& q) {
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    Matrix r = Identity();
    r.m[0][0] = 1 - 2 * (yy + zz);
    r.m[0][1] = 2 * (xy + wz);
    r.m[0][2] = 2 * (xz - wy);
    r.m[1][0] = 2 * (xy - wz);
    r.m[1][1] = 1 - 2 * (xx + zz);
    r.m[1][2] = 2 * (yz + wx);
    r.m[2][0] = 2 * (xz + wy);
    r.m[2][1] = 2 * (yz - wx);
    r.m[2][2] = 1 - 2 * (xx + yy);
    return r;
}

namespace {
// The view matrix whose rows take world axes to the camera's x, y and z axes.
Matrix ViewFromAxes(Vec3 xaxis, Vec3 yaxis, Vec3 zaxis, Vec3 eye) {
    Matrix r;
    // The camera axes go into the columns, so that a point's product with each column is its
    // coordinate along that axis.
    r.m[0][0] = xaxis.x, r.m[0][1] = yaxis.x, r.m[0][2] = zaxis.x;
    r.m[1][0] = xaxis.y, r.m[1][1] = yaxis.y, r.m[1][2] = zaxis.y;
    r.m[2][0] = xaxis.z, r.m[2][1] = yaxis.z, r.m[2][2] = zaxis.z;
    // Chosen so that the eye itself lands on the origin.
    r.m[3][0] = -Dot(xaxis, eye), r.m[3][1] = -Dot(yaxis, eye), r.m[3][2] = -Dot(zaxis, eye);
    r.m[3][3] = 1;
    return r;
}
}  // namespace

Matrix LookAtLH(Vec3 eye, Vec3 at, Vec3 up) {
    Vec3 z = Normalize(at - eye);
    // If up is parallel to the line of sight, or eye equals at, the cross product is zero and the
    // matrix is singular. Otherwise z and x are perpendicular unit vectors, so Cross(z, x) needs
    // no normalising.
    Vec3 x = Normalize(Cross(up, z));
    return ViewFromAxes(x, Cross(z, x), z, eye);
}

Matrix LookAtRH(Vec3 eye, Vec3 at, Vec3 up) {
    // Points from the target back to the eye, so what is in view has negative z: with the eye at
    // (0, 0, 5) looking at the origin, the origin gets z = -5.
    Vec3 z = Normalize(eye - at);
    Vec3 x = Normalize(Cross(up, z));
    return ViewFromAxes(x, Cross(z, x), z, eye);
}

Matrix PerspectiveLH(float width, float height, float zn, float zf) {
    Matrix r;
    r.m[0][0] = 2 * zn / width;
    r.m[1][1] = 2 * zn / height;
    r.m[2][2] = zf / (zf - zn);
    // Copies z into w for the later divide. With zn = 1 and zf = 2 the depth terms are 2 and -2: z
    // = 1 gives 0 / 1 = 0, z = 2 gives 2 / 2 = 1.
    r.m[2][3] = 1;
    r.m[3][2] = zn * zf / (zn - zf);
    return r;
}

Matrix PerspectiveRH(float width, float height, float zn, float zf) {
    Matrix r;
    r.m[0][0] = 2 * zn / width;
    r.m[1][1] = 2 * zn / height;
    r.m[2][2] = zf / (zn - zf);
    // Visible z is negative here, so w takes -z to stay positive.
    r.m[2][3] = -1;
    r.m[3][2] = zn * zf / (zn - zf);
    return r;
}

Matrix PerspectiveFovLH(float fovY, float aspect, float zn, float zf) {
    // The cotangent of half the angle: 90 degrees gives 1, and an aspect of 2 then gives 0.5
    // horizontally.
    float yScale = 1.0f / std::tan(fovY * 0.5f);
    Matrix r;
    r.m[0][0] = yScale / aspect;
    r.m[1][1] = yScale;
    r.m[2][2] = zf / (zf - zn);
    r.m[2][3] = 1;
    r.m[3][2] = -zn * zf / (zf - zn);
    return r;
}

Matrix PerspectiveFovRH(float fovY, float aspect, float zn, float zf) {
    float yScale = 1.0f / std::tan(fovY * 0.5f);
    Matrix r;
    r.m[0][0] = yScale / aspect;
    r.m[1][1] = yScale;
    r.m[2][2] = zf / (zn - zf);
    r.m[2][3] = -1;
    r.m[3][2] = zn * zf / (zn - zf);
    return r;
}

Matrix OrthoLH(float width, float height, float zn, float zf) {
    Matrix r;
    r.m[0][0] = 2 / width;
    r.m[1][1] = 2 / height;
    // w stays 1, so depth is linear: with zn = 1 and zf = 5, z = 3 gives 0.75 - 0.25 = 0.5.
    r.m[2][2] = 1 / (zf - zn);
    r.m[3][2] = zn / (zn - zf);
    r.m[3][3] = 1;
    return r;
}

Matrix OrthoRH(float width, float height, float zn, float zf) {
    Matrix r;
    r.m[0][0] = 2 / width;
    r.m[1][1] = 2 / height;
    // Negated against OrthoLH because visible z is negative; the offset in row four is the same.
    r.m[2][2] = 1 / (zn - zf);
    r.m[3][2] = zn / (zn - zf);
    r.m[3][3] = 1;
    return r;
}

Matrix Reflect(const Plane& plane) {
    // The products below use the normal twice, so any length other than one would distort the
    // image.
    Plane p = Normalize(plane);
    float n[3] = {p.a, p.b, p.c};
    Matrix r = Identity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.m[i][j] -= 2 * n[i] * n[j];
        // For the plane y = 2, that is (0, 1, 0, -2), the y scale is -1 and this offset is 4, so y
        // = 5 goes to -1.
        r.m[3][i] = -2 * p.d * n[i];
    }
    return r;
}

}  // namespace korvo::math
