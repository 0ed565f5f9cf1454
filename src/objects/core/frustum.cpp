// View frustum and culling: the six planes of the camera's view and projection (set 0), the
// planes through portals (sets 1 to 19), and the point, cube, box, sphere and triangle tests.
#include <cmath>
#include <cstring>

#include "objects/core/frustum_internal.h"
#include "objects/core/tables_internal.h"

namespace korvo::objects {

// Culls points, boxes, spheres and triangles against sets of six inward-facing planes shared by
// the whole library. Set 0 comes from the camera's view and projection; each portal set is cut
// from the eye through a four-cornered opening. Portal sets borrow planes from set 0 and from the
// set before them, so set 0 must be built first and the portals in ascending order. The tests only
// read the planes, and hold for the pass that last built them.
math::Plane FrustumPlaneSets[FrustumSetCount][6];
math::Vec3 FrustumCornerPoints[FrustumSetCount][6];

namespace {

using math::Plane;
using math::Vec3;

bool ValidSet(int set) { return set >= 0 && set < FrustumSetCount; }

// With row vectors, clip component j is the point's dot product with column j, so sums and
// differences of columns give the clip planes directly.
Plane Column(const math::Matrix& m, int j) { return {m.m[0][j], m.m[1][j], m.m[2][j], m.m[3][j]}; }
Plane Add(Plane a, Plane b) { return {a.a + b.a, a.b + b.b, a.c + b.c, a.d + b.d}; }
Plane Sub(Plane a, Plane b) { return {a.a - b.a, a.b - b.b, a.c - b.c, a.d - b.d}; }

// True when all eight corners of the box lie more than `margin` behind one plane of the set.
bool BoxOutside(int set, Vec3 c, Vec3 h, float margin) {
    // A box outside the frustum but not wholly behind any single plane, as near an edge, is kept:
    // the test errs towards drawing.
    for (const Plane& p : FrustumPlaneSets[set]) {
        bool allBehind = true;
        for (int k = 0; k < 8 && allBehind; ++k) {
            const Vec3 corner{c.x + (k & 1 ? h.x : -h.x), c.y + (k & 2 ? h.y : -h.y),
                              c.z + (k & 4 ? h.z : -h.z)};
            if (math::DotCoord(p, corner) >= -margin) allBehind = false;
        }
        if (allBehind) return true;
    }
    return false;
}

}  // namespace

void BuildViewFrustumFrom(const math::Matrix& view, math::Matrix p, float farOverride) {
    // Recovers the near distance from the projection and moves only the far plane; 0 keeps the
    // projection's own. With near 1 and override 101, the two entries become 1.01 and -1.01.
    if (farOverride != 0 && p.m[2][2] != 0) {
        const float zn = -p.m[3][2] / p.m[2][2];
        p.m[2][2] = farOverride / (farOverride - zn);
        p.m[3][2] = -zn * p.m[2][2];
    }
    const math::Matrix m = math::Multiply(view, p);
    const Plane c1 = Column(m, 0), c2 = Column(m, 1), c3 = Column(m, 2), c4 = Column(m, 3);
    Plane* s = FrustumPlaneSets[0];
    s[0] = Add(c3, c4);
    s[1] = Sub(c4, c3);
    s[2] = Add(c1, c4);
    s[3] = Sub(c4, c1);
    s[4] = Sub(c4, c2);
    s[5] = Add(c2, c4);
    // The tests compare against margins and radii in world units, which needs unit normals.
    for (int i = 0; i < 6; ++i) s[i] = math::Normalize(s[i]);
}

bool BuildViewFrustum(float farOverride) {
    gfx::Device* d = Device();
    if (!d) return false;
    gfx::Matrix v{}, p{};
    d->GetTransform(gfx::TsView, &v);
    d->GetTransform(gfx::TsProjection, &p);
    math::Matrix view, projection;
    static_assert(sizeof(view) == sizeof(v));
    std::memcpy(view.data(), &v, 64);
    std::memcpy(projection.data(), &p, 64);
    BuildViewFrustumFrom(view, projection, farOverride);
    return true;
}

bool BuildPortalFrustum(int n, Vec3 eye, Vec3 a, Vec3 b, Vec3 c, Vec3 d, bool narrow) {
    if (!ValidSet(n)) return false;
    Plane* s = FrustumPlaneSets[n];
    // The corners must run round the opening in order: the winding decides which side of each
    // plane counts as inside.
    s[0] = math::PlaneFromPoints(a, b, c);
    s[1] = FrustumPlaneSets[0][1];
    s[2] = math::PlaneFromPoints(eye, b, c);
    s[3] = math::PlaneFromPoints(eye, d, a);
    s[4] = math::PlaneFromPoints(eye, a, b);
    s[5] = math::PlaneFromPoints(eye, c, d);
    Vec3* corners = FrustumCornerPoints[n];
    // Each corner lies on the plane of the same index, so its distance to the parent's plane shows
    // which of the two is tighter.
    corners[0] = a;
    corners[2] = b;
    corners[3] = d;
    corners[4] = a;
    corners[5] = c;
    // Set 1 is narrowed by the view frustum only on request; later sets are always narrowed by
    // their predecessor.
    if (n > 1 || (n == 1 && narrow)) {
        const Plane* parent = FrustumPlaneSets[n - 1];
        for (int i = 0; i < 6; ++i) {
            if (i == 1) continue;
            // A corner a whole unit or more behind the parent's plane: the parent's plane is tighter.
            if (int(math::DotCoord(parent[i], corners[i])) < 0) s[i] = parent[i];
        }
    }
    return true;
}

bool PointInFrustum(float x, float y, float z) {
    for (const Plane& p : FrustumPlaneSets[0])
        if (math::DotCoord(p, Vec3{x, y, z}) < 0) return false;
    return true;
}

bool PointInFrustumSides(int set, Vec3 p) {
    if (!ValidSet(set)) return false;
    // Starts at 2 to skip the near and far planes, so depth is not tested.
    for (int i = 2; i < 6; ++i)
        if (math::DotCoord(FrustumPlaneSets[set][i], p) < 0) return false;
    return true;
}

bool CubeInFrustum(float x, float y, float z, float h) {
    return !BoxOutside(0, Vec3{x, y, z}, Vec3{h, h, h}, 0.0f);
}

bool BoxInFrustum(int set, Vec3 centre, Vec3 halfSizes) {
    if (!ValidSet(set)) return false;
    return !BoxOutside(set, centre, halfSizes, 0.01f);
}

bool BoxInViewFrustum(Vec3 centre, Vec3 halfSizes) { return BoxInFrustum(0, centre, halfSizes); }

bool SphereInFrustum(float x, float y, float z, float r) {
    // The radius gets a quarter of slack: with r = 4, a centre up to 5 units behind a plane still
    // passes.
    for (const Plane& p : FrustumPlaneSets[0])
        if (math::DotCoord(p, Vec3{x, y, z}) < -1.25f * r) return false;
    return true;
}

bool SphereInFrustumSets(int last, Vec3 centre, float r) {
    if (!ValidSet(last)) return false;
    // The sphere must pass every set from 0 to `last`, so all of them must already be built.
    for (int set = 0; set <= last; ++set)
        for (const Plane& p : FrustumPlaneSets[set])
            if (math::DotCoord(p, centre) < -r) return false;
    return true;
}

bool TriangleInFrustum(int set, Vec3 p0, Vec3 p1, Vec3 p2) {
    if (!ValidSet(set)) return false;
    for (const Plane& p : FrustumPlaneSets[set])
        if (math::DotCoord(p, p0) < -0.01f && math::DotCoord(p, p1) < -0.01f &&
            math::DotCoord(p, p2) < -0.01f)
            return false;
    return true;
}

}  // namespace korvo::objects
