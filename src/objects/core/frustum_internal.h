// The culling planes shared by the object renderer and the static universe: set 0 is the view
// frustum of the current camera pass, sets 1 to 19 the narrower frusta through portals; and the
// point, sphere, box and triangle tests against them.
#pragma once

#include "platform/math/math3d.h"

namespace korvo::objects {

constexpr int FrustumSetCount = 20;
// Six planes a set (near, far, left, right, top, bottom for set 0), each (a, b, c, d) normalised so
// that a x + b y + c z + d is the signed distance, positive inside.
extern math::Plane FrustumPlaneSets[FrustumSetCount][6];
// For a portal set, a point on each of its planes (entry 1, the far plane, is not filled).
extern math::Vec3 FrustumCornerPoints[FrustumSetCount][6];

// Every test takes set numbers 0 to 19 only; another number fails (false, nothing touched).
bool BuildViewFrustum(float farOverride);
// The same from given matrices (the device's view and projection in BuildViewFrustum).
void BuildViewFrustumFrom(const math::Matrix& view, math::Matrix projection, float farOverride);
bool BuildPortalFrustum(int set, math::Vec3 eye, math::Vec3 a, math::Vec3 b, math::Vec3 c, math::Vec3 d,
                        bool narrow);
bool PointInFrustum(float x, float y, float z);
bool PointInFrustumSides(int set, math::Vec3 p);
bool CubeInFrustum(float x, float y, float z, float halfSize);
bool BoxInFrustum(int set, math::Vec3 centre, math::Vec3 halfSizes);
bool BoxInViewFrustum(math::Vec3 centre, math::Vec3 halfSizes);
bool SphereInFrustum(float x, float y, float z, float radius);
bool SphereInFrustumSets(int lastSet, math::Vec3 centre, float radius);
bool TriangleInFrustum(int set, math::Vec3 p0, math::Vec3 p1, math::Vec3 p2);

}  // namespace korvo::objects
