// Maths library against closed forms: vectors, splines, transforms, projection, every matrix
// builder, inverse, quaternions with slerp, planes and the ray tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/math/angles.h"
#include "platform/math/math3d.h"

namespace korvo::math {
namespace {

constexpr float Pi = 3.14159265358979f;
constexpr float Eps = 1e-5f;

void ExpectNear(Vec2 a, Vec2 b, float eps = Eps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}
void ExpectNear(Vec3 a, Vec3 b, float eps = Eps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
void ExpectNear(Vec4 a, Vec4 b, float eps = Eps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
    EXPECT_NEAR(a.w, b.w, eps);
}
void ExpectNear(const Matrix& a, const Matrix& b, float eps = Eps) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << "element " << i << "," << j;
}
void ExpectNear(const Quaternion& a, const Quaternion& b, float eps = Eps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
    EXPECT_NEAR(a.w, b.w, eps);
}
Matrix Rows(std::initializer_list<float> v) {
    Matrix m;
    std::copy(v.begin(), v.end(), m.data());
    return m;
}

// How many floats lie between a and b (both finite and of one sign).
int32_t UlpsApart(float a, float b) {
    int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    return ia > ib ? ia - ib : ib - ia;
}

TEST(MathAngles, ArcCosineIsTheCorrectlyRoundedAngleWithinOneUnitInTheLastPlace) {
    // Every cosine of a fine grid over -1..1, and every float next to the places where the
    // computation changes form (0.5 either way, 0, the ends).
    std::vector<float> cosines;
    for (int i = 0; i <= 2000000; ++i) cosines.push_back(-1.0f + float(i) * 1e-6f);
    for (float at : {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}) {
        float below = at, above = at;
        for (int k = 0; k < 64; ++k) {
            below = std::nextafter(below, -2.0f);
            above = std::nextafter(above, 2.0f);
            cosines.push_back(below);
            cosines.push_back(above);
        }
    }
    int32_t worst = 0;
    for (float c : cosines) {
        const float exact = float(std::acos(std::clamp(double(c), -1.0, 1.0)));
        worst = std::max(worst, UlpsApart(ArcCosine(c), exact));
    }
    EXPECT_LE(worst, 1);
    // The ends and the middle exactly, the clamp, and a cosine that is not a number.
    const struct {
        float cosine, angle;
    } table[] = {{1.0f, 0.0f},        {-1.0f, Pi},  {0.0f, Pi / 2}, {0.5f, Pi / 3},
                 {-0.5f, 2 * Pi / 3}, {1.5f, 0.0f}, {-7.0f, Pi}};
    for (const auto& t : table) EXPECT_EQ(ArcCosine(t.cosine), t.angle) << t.cosine;
    EXPECT_TRUE(std::isnan(ArcCosine(std::nanf(""))));
}

TEST(MathVectors, LengthsDotCrossAndNormalise) {
    EXPECT_FLOAT_EQ(Length(Vec2{3, 4}), 5);
    EXPECT_FLOAT_EQ(Length(Vec3{2, 3, 6}), 7);
    EXPECT_FLOAT_EQ(Length(Vec4{1, 2, 2, 4}), 5);
    EXPECT_FLOAT_EQ(LengthSq(Vec3{1, 2, 3}), 14);
    EXPECT_FLOAT_EQ(Dot(Vec3{1, 2, 3}, Vec3{4, -5, 6}), 12);
    EXPECT_FLOAT_EQ(Ccw(Vec2{1, 0}, Vec2{0, 1}), 1);
    EXPECT_FLOAT_EQ(Ccw(Vec2{0, 1}, Vec2{1, 0}), -1);
    ExpectNear(Cross(Vec3{1, 0, 0}, Vec3{0, 1, 0}), {0, 0, 1});
    ExpectNear(Cross(Vec3{1, 2, 3}, Vec3{4, 5, 6}), {-3, 6, -3});
    ExpectNear(Normalize(Vec2{3, 4}), {0.6f, 0.8f});
    ExpectNear(Normalize(Vec3{0, 0, -9}), {0, 0, -1});
    ExpectNear(Normalize(Vec4{1, 2, 2, 4}), {0.2f, 0.4f, 0.4f, 0.8f});
    // A zero vector has no direction and stays zero (no NaNs).
    ExpectNear(Normalize(Vec2{}), {0, 0}, 0);
    ExpectNear(Normalize(Vec3{}), {0, 0, 0}, 0);
    ExpectNear(Normalize(Vec4{}), {0, 0, 0, 0}, 0);
}

TEST(MathVectors, LerpMinMaxAndBaryCentric) {
    ExpectNear(Lerp(Vec3{0, 10, 2}, Vec3{10, 20, -2}, 0.25f), {2.5f, 12.5f, 1});
    ExpectNear(Lerp(Vec4{0, 0, 0, 0}, Vec4{4, 8, 12, 16}, 1.5f), {6, 12, 18, 24});
    ExpectNear(Maximize(Vec3{1, 5, -2}, Vec3{3, 4, -2}), {3, 5, -2});
    ExpectNear(Minimize(Vec3{1, 5, -2}, Vec3{3, 4, -2}), {1, 4, -2});
    // Unordered components give the second operand's.
    Vec2 m = Maximize(Vec2{NAN, 1}, Vec2{7, 2});
    EXPECT_EQ(m.x, 7);
    m = Minimize(Vec2{1, 2}, Vec2{NAN, 0});
    EXPECT_TRUE(std::isnan(m.x));
    Vec3 a{0, 0, 0}, b{4, 0, 0}, c{0, 8, 0};
    ExpectNear(BaryCentric(a, b, c, 0.5f, 0.25f), {2, 2, 0});
    ExpectNear(BaryCentric(Vec2{1, 1}, Vec2{3, 1}, Vec2{1, 5}, 1, 0), {3, 1});
    ExpectNear(BaryCentric(Vec4{1, 1, 1, 1}, Vec4{2, 2, 2, 2}, Vec4{0, 0, 0, 0}, 0, 1), {0, 0, 0, 0});
}

// Catmull-Rom: passes through v1 at 0 and v2 at 1; on points evenly spaced along a line it is that
// line; the midpoint is (-v0 + 9 v1 + 9 v2 - v3) / 16.
TEST(MathVectors, CatmullRomTable) {
    struct Case {
        Vec3 v0, v1, v2, v3;
        float s;
        Vec3 expected;
    } cases[] = {
        {{0, 0, 0}, {1, 2, 3}, {4, 5, 6}, {9, 9, 9}, 0, {1, 2, 3}},
        {{0, 0, 0}, {1, 2, 3}, {4, 5, 6}, {9, 9, 9}, 1, {4, 5, 6}},
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, 0.3f, {1.3f, 0, 0}},
        {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 0, 0}, 0.5f, {1.5f, 1.125f, 0}},
        {{-1, 4, 2},
         {0, 0, 0},
         {2, 2, 2},
         {5, -3, 1},
         0.5f,
         {(1 + 18 - 5) / 16.0f, (-4 + 18 + 3) / 16.0f, (-2 + 18 - 1) / 16.0f}},
    };
    for (const auto& c : cases) ExpectNear(CatmullRom(c.v0, c.v1, c.v2, c.v3, c.s), c.expected);
    ExpectNear(CatmullRom(Vec2{0, 0}, Vec2{1, 1}, Vec2{2, 1}, Vec2{3, 0}, 0.5f), {1.5f, 1.125f});
    ExpectNear(CatmullRom(Vec4{0, 0, 0, 0}, Vec4{1, 1, 1, 1}, Vec4{2, 2, 2, 2}, Vec4{3, 3, 3, 3}, 0.75f),
               {1.75f, 1.75f, 1.75f, 1.75f});
    // The tangent at v1 is (v2 - v0) / 2: a small step from 0 follows it.
    Vec3 d = (CatmullRom(Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}, 1e-3f) - Vec3{1, 0, 0}) *
             1000.0f;
    ExpectNear(d, {0.5f, 0.5f, 0}, 2e-3f);
}

TEST(MathVectors, HermiteTable) {
    Vec3 p1{0, 0, 0}, t1{1, 0, 0}, p2{1, 1, 0}, t2{0, 3, 0};
    ExpectNear(Hermite(p1, t1, p2, t2, 0), p1);
    ExpectNear(Hermite(p1, t1, p2, t2, 1), p2);
    // h1 = 0.5, h2 = 0.125, h3 = 0.5, h4 = -0.125 at s = 0.5.
    ExpectNear(Hermite(p1, t1, p2, t2, 0.5f), {0.125f + 0.5f, 0.5f - 0.375f, 0});
    ExpectNear(Hermite(Vec2{2, 2}, Vec2{0, 0}, Vec2{4, 6}, Vec2{0, 0}, 0.5f), {3, 4});
    ExpectNear(Hermite(Vec4{0, 0, 0, 1}, Vec4{1, 1, 1, 1}, Vec4{1, 1, 1, 1}, Vec4{1, 1, 1, 1}, 0.25f),
               {0.25f, 0.25f, 0.25f, 0.84375f + 0.140625f + 0.15625f - 0.046875f});
}

TEST(MathVectors, TransformsByMatrix) {
    Matrix t = Translation(1, 2, 3);
    ExpectNear(TransformCoord(Vec3{1, 1, 1}, t), {2, 3, 4});
    ExpectNear(TransformNormal(Vec3{1, 1, 1}, t), {1, 1, 1});
    ExpectNear(Transform(Vec3{1, 1, 1}, t), {2, 3, 4, 1});
    ExpectNear(Transform(Vec4{1, 1, 1, 0}, t), {1, 1, 1, 0});
    ExpectNear(TransformCoord(Vec2{1, 1}, t), {2, 3});
    ExpectNear(TransformNormal(Vec2{1, 2}, Scaling(2, 3, 4)), {2, 6});
    ExpectNear(Transform(Vec2{1, 2}, t), {2, 4, 3, 1});
    // The coordinate transform divides by the resulting w.
    Matrix w = Scaling(1, 1, 1);
    w.m[3][3] = 2;
    ExpectNear(TransformCoord(Vec3{4, 6, 8}, w), {2, 3, 4});
    // A quarter turn about Z maps (1, 0, 0, 1) to (0, 1, 0, 1).
    ExpectNear(Transform(Vec4{1, 0, 0, 1}, RotationZ(1.5707964f)), {0, 1, 0, 1});
}

TEST(MathVectors, ProjectAndUnprojectThroughViewport) {
    Viewport vp{10, 20, 640, 480, 0, 1};
    Matrix id = Identity();
    ExpectNear(Project(Vec3{0, 0, 0}, vp, id, id, id), {330, 260, 0});
    ExpectNear(Project(Vec3{1, 1, 1}, vp, id, id, id), {650, 20, 1});
    ExpectNear(Project(Vec3{-1, -1, 0.5f}, vp, id, id, id), {10, 500, 0.5f});
    Matrix proj = PerspectiveFovLH(Pi / 3, 4.0f / 3.0f, 1, 100);
    Matrix view = LookAtLH({0, 2, -10}, {0, 0, 0}, {0, 1, 0});
    Matrix world = Multiply(RotationY(0.3f), Translation(1, -2, 3));
    for (Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 2, 3}, Vec3{-3, 0.5f, 4}}) {
        Vec3 s = Project(p, vp, proj, view, world);
        ExpectNear(Unproject(s, vp, proj, view, world), p, 1e-3f);
    }
    // A point on the view axis lands at the viewport's centre.
    Vec3 c = Project(Vec3{0, 0, 0}, vp, proj, view, id);
    EXPECT_NEAR(c.x, 330, 1e-3f);
    EXPECT_NEAR(c.y, 260, 1e-3f);
}

TEST(MathMatrices, MultiplyTransposeIdentity) {
    Matrix a = Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    Matrix b = Rows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1});
    Matrix ab = Multiply(a, b);
    ExpectNear(ab, Rows({6, 10, 16, 4, 18, 26, 36, 8, 30, 42, 56, 12, 42, 58, 76, 16}));
    ExpectNear(Multiply(a, Identity()), a, 0);
    ExpectNear(Transpose(a), Rows({1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}), 0);
    EXPECT_TRUE(IsIdentity(Identity()));
    Matrix negZero = Identity();
    negZero.m[0][1] = -0.0f;
    EXPECT_TRUE(IsIdentity(negZero));
    EXPECT_FALSE(IsIdentity(Matrix{}));
    // a applied first, then b: a translation then a scaling scales the translation too.
    ExpectNear(TransformCoord(Vec3{0, 0, 0}, Multiply(Translation(1, 1, 1), Scaling(2, 3, 4))), {2, 3, 4});
}

TEST(MathMatrices, InverseAndDeterminant) {
    float det = 0;
    Matrix inv;
    ASSERT_TRUE(Inverse(&inv, &det, Scaling(2, 2, 2)));
    EXPECT_FLOAT_EQ(det, 8);
    ExpectNear(inv, Scaling(0.5f, 0.5f, 0.5f));
    Matrix m = Multiply(Multiply(RotationAxis({1, 2, 3}, 0.7f), Scaling(1, 2, 3)), Translation(4, -5, 6));
    ASSERT_TRUE(Inverse(&inv, &det, m));
    EXPECT_NEAR(det, 6, 1e-4f);
    ExpectNear(Multiply(m, inv), Identity(), 1e-5f);
    EXPECT_NEAR(Determinant(m), 6, 1e-4f);
    // A singular matrix reports failure with determinant 0 and leaves the output untouched.
    Matrix singular = Rows({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1});
    Matrix untouched = Translation(7, 7, 7);
    det = 99;
    EXPECT_FALSE(Inverse(&untouched, &det, singular));
    EXPECT_EQ(det, 0);
    ExpectNear(untouched, Translation(7, 7, 7), 0);
    EXPECT_FALSE(Inverse(&untouched, nullptr, Matrix{}));
}

TEST(MathMatrices, ScalingTranslationAndAxisRotations) {
    ExpectNear(Scaling(2, 3, 4), Rows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}), 0);
    ExpectNear(Translation(5, 6, 7), Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}), 0);
    float a = 0.6f, s = std::sin(a), c = std::cos(a);
    ExpectNear(RotationX(a), Rows({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}));
    ExpectNear(RotationY(a), Rows({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}));
    ExpectNear(RotationZ(a), Rows({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // Quarter turns: Y takes the front (0, 0, 1) to (1, 0, 0); X takes up (0, 1, 0) to (0, 0, 1).
    ExpectNear(TransformCoord(Vec3{0, 0, 1}, RotationY(Pi / 2)), {1, 0, 0});
    ExpectNear(TransformCoord(Vec3{0, 1, 0}, RotationX(Pi / 2)), {0, 0, 1});
    // The axis builder agrees with the three fixed axes and normalises its axis.
    ExpectNear(RotationAxis({3, 0, 0}, a), RotationX(a));
    ExpectNear(RotationAxis({0, 0.5f, 0}, a), RotationY(a));
    ExpectNear(RotationAxis({0, 0, 2}, a), RotationZ(a));
    // About the diagonal a third of a turn cycles the axes.
    ExpectNear(TransformCoord(Vec3{1, 0, 0}, RotationAxis({1, 1, 1}, 2 * Pi / 3)), {0, 1, 0});
}

TEST(MathMatrices, YawPitchRollIsRollThenPitchThenYaw) {
    float yaw = 0.4f, pitch = -0.9f, roll = 1.3f;
    ExpectNear(RotationYawPitchRoll(yaw, pitch, roll),
               Multiply(Multiply(RotationZ(roll), RotationX(pitch)), RotationY(yaw)));
    ExpectNear(RotationYawPitchRoll(Pi / 2, 0, 0), RotationY(Pi / 2));
}

TEST(MathMatrices, LookAtBuilders) {
    Vec3 eye{1, 2, 3}, at{4, 2, 3}, up{0, 1, 0};
    Matrix lh = LookAtLH(eye, at, up);
    // The eye goes to the origin, the target lies ahead on +z (left-handed) at its distance.
    ExpectNear(TransformCoord(eye, lh), {0, 0, 0});
    ExpectNear(TransformCoord(at, lh), {0, 0, 3});
    ExpectNear(TransformCoord(Vec3{1, 3, 3}, lh), {0, 1, 0});
    // Looking along +x with y up, the camera's right (+x) is world -z.
    ExpectNear(TransformCoord(Vec3{1, 2, 2}, lh), {1, 0, 0});
    Matrix rh = LookAtRH(eye, at, up);
    ExpectNear(TransformCoord(at, rh), {0, 0, -3});
    ExpectNear(TransformCoord(Vec3{1, 3, 3}, rh), {0, 1, 0});
    ExpectNear(TransformCoord(Vec3{1, 2, 4}, rh), {1, 0, 0});
}

TEST(MathMatrices, ProjectionBuildersMapNearToZeroAndFarToOne) {
    float zn = 2, zf = 50;
    struct Case {
        Matrix m;
        float zSign;         // +1 for left-handed, -1 for right-handed
        float halfW, halfH;  // half the view volume at the near plane
    } cases[] = {
        {PerspectiveLH(4, 3, zn, zf), 1, 2, 1.5f},
        {PerspectiveRH(4, 3, zn, zf), -1, 2, 1.5f},
        {PerspectiveFovLH(Pi / 2, 2, zn, zf), 1, 2 * zn * std::tan(Pi / 4), zn * std::tan(Pi / 4)},
        {PerspectiveFovRH(Pi / 2, 2, zn, zf), -1, 2 * zn * std::tan(Pi / 4), zn * std::tan(Pi / 4)},
    };
    for (const auto& c : cases) {
        ExpectNear(TransformCoord(Vec3{0, 0, c.zSign * zn}, c.m), {0, 0, 0});
        ExpectNear(TransformCoord(Vec3{0, 0, c.zSign * zf}, c.m), {0, 0, 1});
        ExpectNear(TransformCoord(Vec3{c.halfW, c.halfH, c.zSign * zn}, c.m), {1, 1, 0});
        // Perspective: the same offset twice as far away is half as far from the centre.
        Vec3 p = TransformCoord(Vec3{c.halfW, 0, c.zSign * 2 * zn}, c.m);
        EXPECT_NEAR(p.x, 0.5f, Eps);
        EXPECT_NEAR(c.m.m[2][3], c.zSign, 0);
    }
    // Closed forms of the field-of-view builder.
    float ys = 1 / std::tan(0.5f);
    ExpectNear(PerspectiveFovLH(1, 1.5f, 1, 10),
               Rows({ys / 1.5f, 0, 0, 0, 0, ys, 0, 0, 0, 0, 10 / 9.0f, 1, 0, 0, -10 / 9.0f, 0}));
    ExpectNear(PerspectiveFovRH(1, 1.5f, 1, 10),
               Rows({ys / 1.5f, 0, 0, 0, 0, ys, 0, 0, 0, 0, -10 / 9.0f, -1, 0, 0, -10 / 9.0f, 0}));
    Matrix ol = OrthoLH(8, 6, zn, zf), orh = OrthoRH(8, 6, zn, zf);
    ExpectNear(TransformCoord(Vec3{4, 3, zn}, ol), {1, 1, 0});
    ExpectNear(TransformCoord(Vec3{-4, -3, zf}, ol), {-1, -1, 1});
    ExpectNear(TransformCoord(Vec3{4, 3, -zn}, orh), {1, 1, 0});
    ExpectNear(TransformCoord(Vec3{0, 0, -zf}, orh), {0, 0, 1});
    // Orthographic keeps size with distance.
    EXPECT_NEAR(TransformCoord(Vec3{2, 0, 30}, ol).x, 0.5f, Eps);
}

TEST(MathMatrices, ReflectAndQuaternionRotation) {
    // Mirror in the plane y = 1 (given unnormalised): (3, 5, 2) -> (3, -3, 2).
    Matrix r = Reflect(Plane{0, 2, 0, -2});
    ExpectNear(TransformCoord(Vec3{3, 5, 2}, r), {3, -3, 2});
    ExpectNear(Multiply(r, r), Identity());
    Matrix d = Reflect(Plane{1, 1, 0, 0});
    ExpectNear(TransformCoord(Vec3{1, 0, 0}, d), {0, -1, 0});
    // The rotation of a quaternion equals the axis rotation by the same angle.
    Vec3 axis{1, -2, 0.5f};
    ExpectNear(RotationQuaternion(QuaternionRotationAxis(axis, 1.1f)), RotationAxis(axis, 1.1f));
    ExpectNear(RotationQuaternion(Quaternion{}), Identity(), 0);
}

TEST(MathQuaternions, AxisMultiplyConjugateNormalise) {
    Quaternion q = QuaternionRotationAxis({0, 0, 5}, Pi / 2);
    ExpectNear(q, {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)});
    Quaternion a = QuaternionRotationAxis({1, 0, 0}, 0.5f), b = QuaternionRotationAxis({0, 1, 1}, -1.2f);
    // q1 then q2, matching matrix products of row vectors.
    ExpectNear(RotationQuaternion(Multiply(a, b)), Multiply(RotationQuaternion(a), RotationQuaternion(b)));
    ExpectNear(Multiply(a, Conjugate(a)), Quaternion{0, 0, 0, 1});
    ExpectNear(Conjugate(Quaternion{1, 2, 3, 4}), {-1, -2, -3, 4}, 0);
    ExpectNear(Normalize(Quaternion{0, 3, 0, 4}), {0, 0.6f, 0, 0.8f});
    ExpectNear(Normalize(Quaternion{0, 0, 0, 0}), {0, 0, 0, 0}, 0);
}

TEST(MathQuaternions, SlerpTable) {
    Quaternion id{};
    Quaternion z90 = QuaternionRotationAxis({0, 0, 1}, Pi / 2);
    Quaternion z120 = QuaternionRotationAxis({0, 0, 1}, 2 * Pi / 3);
    struct Case {
        Quaternion q1, q2;
        float t;
        Quaternion expected;
    } cases[] = {
        {id, z90, 0, id},
        {id, z90, 1, z90},
        {id, z90, 0.5f, QuaternionRotationAxis({0, 0, 1}, Pi / 4)},
        {id, z120, 0.25f, QuaternionRotationAxis({0, 0, 1}, Pi / 6)},
        // Shortest arc: -z90 is the same rotation; slerp goes the short way and lands on z90's sign.
        {id, Quaternion{-z90.x, -z90.y, -z90.z, -z90.w}, 0.5f, QuaternionRotationAxis({0, 0, 1}, Pi / 4)},
        // Nearly equal rotations fall back to a straight blend without NaNs.
        {id, QuaternionRotationAxis({1, 0, 0}, 1e-4f), 0.5f, QuaternionRotationAxis({1, 0, 0}, 0.5e-4f)},
    };
    for (const auto& c : cases) ExpectNear(Slerp(c.q1, c.q2, c.t), c.expected, 1e-5f);
    // The -z90 case: the result rotates (1, 0, 0) by +45 degrees about z, not by -135.
    Quaternion h = Slerp(id, Quaternion{-z90.x, -z90.y, -z90.z, -z90.w}, 0.5f);
    Vec3 p = TransformCoord(Vec3{1, 0, 0}, RotationQuaternion(h));
    ExpectNear(p, {std::sqrt(0.5f), std::sqrt(0.5f), 0});
    // Unit length is kept along the arc.
    Quaternion m =
        Slerp(QuaternionRotationAxis({1, 0, 0}, 0.3f), QuaternionRotationAxis({0, 1, 0}, 2.0f), 0.37f);
    EXPECT_NEAR(Dot(m, m), 1, 1e-5f);
}

TEST(MathPlanes, BuildNormaliseAndDot) {
    Plane p = PlaneFromPointNormal({1, 2, 3}, {0, 0, 2});
    EXPECT_FLOAT_EQ(p.d, -6);
    EXPECT_FLOAT_EQ(DotCoord(p, Vec3{5, 5, 3}), 0);
    Plane n = Normalize(p);
    EXPECT_FLOAT_EQ(n.c, 1);
    EXPECT_FLOAT_EQ(n.d, -3);
    EXPECT_FLOAT_EQ(DotCoord(n, Vec3{0, 0, 10}), 7);
    EXPECT_FLOAT_EQ(DotNormal(n, Vec3{0, 0, 10}), 10);
    EXPECT_FLOAT_EQ(Dot(n, Vec4{0, 0, 10, 0}), 10);
    Plane z = Normalize(Plane{0, 0, 0, 5});
    EXPECT_EQ(z.a, 0);
    EXPECT_EQ(z.d, 0);
    // Counter-clockwise points seen from +z give the normal +z.
    Plane t = PlaneFromPoints({0, 0, 4}, {1, 0, 4}, {0, 1, 4});
    EXPECT_FLOAT_EQ(t.c, 1);
    EXPECT_FLOAT_EQ(t.d, -4);
    Plane s = PlaneFromPoints({0, 0, 4}, {0, 1, 4}, {1, 0, 4});
    EXPECT_FLOAT_EQ(s.c, -1);
    EXPECT_FLOAT_EQ(s.d, 4);
}

TEST(MathRays, TriangleHitsWithBarycentrics) {
    Vec3 p0{0, 0, 5}, p1{4, 0, 5}, p2{0, 4, 5};
    float u = -1, v = -1, t = -1;
    ASSERT_TRUE(IntersectTriangle(p0, p1, p2, {1, 2, 0}, {0, 0, 1}, &u, &v, &t));
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.5f);
    EXPECT_FLOAT_EQ(t, 5);
    // Distance is in units of the direction's length; either face is hit.
    ASSERT_TRUE(IntersectTriangle(p0, p1, p2, {1, 1, 10}, {0, 0, -2}, &u, &v, &t));
    EXPECT_FLOAT_EQ(t, 2.5f);
    // Behind the origin, outside the edges, or parallel: no hit.
    EXPECT_FALSE(IntersectTriangle(p0, p1, p2, {1, 1, 6}, {0, 0, 1}, &u, &v, &t));
    EXPECT_FALSE(IntersectTriangle(p0, p1, p2, {3, 3, 0}, {0, 0, 1}, nullptr, nullptr, nullptr));
    EXPECT_FALSE(IntersectTriangle(p0, p1, p2, {-0.1f, 1, 0}, {0, 0, 1}, nullptr, nullptr, nullptr));
    EXPECT_FALSE(IntersectTriangle(p0, p1, p2, {0, 0, 0}, {1, 0, 0}, nullptr, nullptr, nullptr));
    // Starting on the surface is a hit at t = 0; a corner is a hit with u = 1.
    ASSERT_TRUE(IntersectTriangle(p0, p1, p2, {1, 1, 5}, {0, 0, 1}, &u, &v, &t));
    EXPECT_EQ(t, 0);
    ASSERT_TRUE(IntersectTriangle(p0, p1, p2, {4, 0, 0}, {0, 0, 1}, &u, &v, &t));
    EXPECT_FLOAT_EQ(u, 1);
    EXPECT_FLOAT_EQ(v, 0);
    // Degenerate triangle.
    EXPECT_FALSE(IntersectTriangle(p0, p0, p2, {0, 1, 0}, {0, 0, 1}, nullptr, nullptr, nullptr));
}

TEST(MathRays, BoxAndSphereProbes) {
    Vec3 lo{-1, -1, -1}, hi{1, 1, 1};
    struct Case {
        Vec3 origin, dir;
        bool box, sphere;
    } cases[] = {
        {{0, 0, -5}, {0, 0, 1}, true, true},        {{0, 0, -5}, {0, 0, -1}, false, false},  // pointing away
        {{0, 0, 0}, {1, 0, 0}, true, true},                                                  // origin inside
        {{0, 3, -5}, {0, 0, 1}, false, false},       // parallel, outside the slab
        {{0.9f, 0.9f, -5}, {0, 0, 1}, true, false},  // the box's corner lies outside the sphere
        {{-5, -5, -5}, {1, 1, 1}, true, true},      {{-5, 0, 0}, {1, 0.5f, 0}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RayHitsBox(lo, hi, c.origin, c.dir), c.box);
        EXPECT_EQ(RayHitsSphere({0, 0, 0}, 1.0f, c.origin, c.dir), c.sphere);
    }
    EXPECT_TRUE(RayHitsSphere({10, 0, 0}, 2, {0, 1.9f, 0}, {1, 0, 0}));
    EXPECT_FALSE(RayHitsSphere({10, 0, 0}, 2, {0, 2.1f, 0}, {1, 0, 0}));
}

TEST(MathTypes, StoredFloatBlocksAreUsableInPlace) {
    float block[16] = {};
    *AsMatrix(block) = Translation(1, 2, 3);
    EXPECT_EQ(block[12], 1);
    EXPECT_EQ(block[14], 3);
    float v[3] = {3, 4, 0};
    EXPECT_FLOAT_EQ(Length(*AsVec3(v)), 5);
}

}  // namespace
}  // namespace korvo::math
