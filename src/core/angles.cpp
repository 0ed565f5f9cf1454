// Angle helpers shared by cameras and positioned entities (see angles.h).
#include "core/angles.h"

#include <cmath>

namespace korvo {

namespace {
constexpr float TwoPi = 6.283185f;
constexpr float DegreesPerRadian = 57.295776f;

// An angle from atan2 (in [-pi, pi]) brought into [0, 2 pi) with one step.
float IntoOneTurn(float radians) {
    if (radians < 0.0f) return radians + TwoPi;
    if (radians >= TwoPi) return radians - TwoPi;
    return radians;
}
}  // namespace

float WrapAngle(float a) {
    for (int step = 0; step < 100; ++step) {
        if (a >= 0.0f && a < 360.0f) return a;
        if (a < 0.0f) a += 360.0f;
        if (a >= 360.0f) a -= 360.0f;
    }
    return 0.0f;
}

math::Vec3 ComputePointAngles(math::Vec3 from, math::Vec3 to) {
    math::Vec3 d = to - from;
    float yaw = IntoOneTurn(std::atan2(d.x, d.z));
    // With the yaw taken out the direction lies in the Y-Z plane; its pitch is what remains.
    math::Vec3 level = math::TransformCoord(d, math::RotationY(-yaw));
    float pitch = IntoOneTurn(-std::atan2(level.y, level.z));
    return {WrapAngle(pitch * DegreesPerRadian), WrapAngle(yaw * DegreesPerRadian), 0.0f};
}

math::Vec3 AnglesFromRotationMatrix(const math::Matrix& m) {
    const float m11 = m.m[0][0], m12 = m.m[0][1], m13 = m.m[0][2];
    const float m23 = m.m[1][2], m33 = m.m[2][2];
    if (std::fabs(m13) <= 1.0f)
        return {std::atan2(m23, m33) * DegreesPerRadian, std::asin(-m13) * DegreesPerRadian,
                std::atan2(m12, m11) * DegreesPerRadian};
    return {0.0f, m13 * 1.5707964f * DegreesPerRadian, 0.0f};
}

}  // namespace korvo
