// Angle helpers shared by everything that turns in the 3-D scene (cameras, positioned entities):
// degree wrapping in a bounded number of steps, the angles that point one place at another, and
// the Euler angles of a rotation matrix. Over platform/math (row vectors, left-handed).
#pragma once

#include "platform/math/math3d.h"

namespace korvo {

// Wraps a into [0, 360) by adding or subtracting 360 once per step, for at most 100 steps;
// 0 when 100 steps do not bring it there (and for NaN). Not the runtime's NormaliseAngle, which
// allows 10000 steps.
float WrapAngle(float a);

// The angles in degrees (x pitch, y yaw, z 0) that turn the forward axis (0, 0, 1) from `from`
// toward `to`: yaw about Y first, then pitch about X; both wrapped into [0, 360).
math::Vec3 ComputePointAngles(math::Vec3 from, math::Vec3 to);

// Rotations about X, Y and Z in degrees of a rotation matrix built X then Y then Z; not wrapped.
// When the element of row 1, column 3 lies outside [-1, 1] (no rotation matrix), x and z are 0
// and y is that element times 90.
math::Vec3 AnglesFromRotationMatrix(const math::Matrix& m);

}  // namespace korvo
