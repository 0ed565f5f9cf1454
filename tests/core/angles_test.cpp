// The shared angle helpers: wrapping in at most 100 steps, the angles that point one place at
// another, and Euler angles read back from a rotation matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/angles.h"

namespace korvo {
namespace {

TEST(WrapAngle, WrapsInAtMostAHundredSteps) {
    struct Case {
        float in, out;
    } cases[] = {
        {0, 0},
        {359.5f, 359.5f},
        {360, 0},
        {-90, 270},
        {720, 0},
        {-720, 0},
        {99 * 360 + 359, 359},   // 99 subtractions
        {99 * 360 + 361, 0},     // would need 100: given up
        {-(99 * 360 + 1), 0},    // would need 100 additions
        {-(98 * 360 + 1), 359},  // 99 additions
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(WrapAngle(c.in), c.out) << c.in;
    EXPECT_EQ(WrapAngle(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(ComputePointAngles, YawThenPitchTowardThePoint) {
    struct Case {
        math::Vec3 from, to;
        float x, y;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 10}, 0, 0},
        {{0, 0, 0}, {10, 0, 0}, 0, 90},
        {{0, 0, 0}, {-10, 0, 0}, 0, 270},
        {{0, 0, 0}, {0, 0, -10}, 0, 180},
        {{0, 0, 0}, {0, 10, 0}, 270, 0},  // straight up
        {{0, 0, 0}, {0, -10, 0}, 90, 0},  // straight down
        {{0, 5, -30}, {0, 0, 0}, 9.462322f, 0},
        {{1, 1, 1}, {2, 2, 1}, 315, 90},  // up and to the right at 45 degrees
    };
    for (const Case& c : cases) {
        math::Vec3 a = ComputePointAngles(c.from, c.to);
        EXPECT_NEAR(a.x, c.x, 1e-4f) << c.to.x << "," << c.to.y << "," << c.to.z;
        EXPECT_NEAR(a.y, c.y, 1e-4f) << c.to.x << "," << c.to.y << "," << c.to.z;
        EXPECT_EQ(a.z, 0.0f);
    }
}

TEST(AnglesFromRotationMatrix, RecoversTheAnglesOfAnXYZRotation) {
    const float d = 0.017453292f;
    math::Matrix m = math::Multiply(math::Multiply(math::RotationX(30 * d), math::RotationY(40 * d)),
                                    math::RotationZ(50 * d));
    math::Vec3 a = AnglesFromRotationMatrix(m);
    EXPECT_NEAR(a.x, 30, 1e-3f);
    EXPECT_NEAR(a.y, 40, 1e-3f);
    EXPECT_NEAR(a.z, 50, 1e-3f);
    // Negative angles come back negative: nothing is wrapped.
    a = AnglesFromRotationMatrix(math::RotationY(-20 * d));
    EXPECT_NEAR(a.y, -20, 1e-3f);
    // An element beyond 1 (no rotation) gives only y, that element times 90.
    math::Matrix s = math::Scaling(1, 1, 1);
    s.m[0][2] = 2.0f;
    a = AnglesFromRotationMatrix(s);
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_NEAR(a.y, 180.0f, 1e-3f);
    EXPECT_EQ(a.z, 0.0f);
}

}  // namespace
}  // namespace korvo
