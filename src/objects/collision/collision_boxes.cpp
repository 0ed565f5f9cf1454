// Box collision: axis-aligned object boxes with a push-out through the face an object came from,
// oriented object boxes (separating axes) with a slide vector worked out from the previous
// position, oriented limb-mesh boxes, and the caller's list of static boxes with the moved-box
// test and the stepped line of sight.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

#include "objects/collision/collision_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

std::vector<StaticCollisionBox> StaticBoxList;
Vec3 StaticPushOut;
Vec3 StaticSightPoint;
uint64_t StaticSightSteps = 0;

namespace {

Vec3 Translation(const Matrix& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }
Vec3 Mul(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
float Axis(Vec3 v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// The object's rotation for its oriented box: the free rotation, or the Euler angles with the x
// rotation applied first (whatever rotation order the object draws with).
Matrix BoxRotation(const ObjectRecord* o) {
    const PositionBlock& p = o->placement;
    if (p.freeRotation) return p.freeRotationMatrix;
    return math::Multiply(math::Multiply(math::RotationX(p.angle.x * DegreesToRadians),
                                         math::RotationY(p.angle.y * DegreesToRadians)),
                          math::RotationZ(p.angle.z * DegreesToRadians));
}

struct OrientedBox {
    Vec3 centre, half;
    Matrix rotation;
};

bool SameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// How far from its translation the object's box can reach, whatever its rotation: the test of
// two boxes further apart than their reaches together cannot find an overlap, so the rotations
// need not be built. A free rotation matrix need not be orthonormal: its size is allowed for.
float BoxReach(const ObjectRecord* o) {
    const CollisionBlock& c = o->collision;
    const Vec3 extent = c.boxMax - c.boxMin;
    const Vec3 half = Mul(extent * 0.5f, o->placement.scale);
    const Vec3 local = Mul(c.boxMin + extent * 0.5f, o->placement.scale);
    if (!o->placement.freeRotation) return math::Length(local) + math::Length(half);
    const Matrix& m = o->placement.freeRotationMatrix;
    float size = 0;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) size += m.m[r][k] * m.m[r][k];
    return math::Length(local) * std::sqrt(size) + std::fabs(half.x) + std::fabs(half.y) + std::fabs(half.z);
}

// The object's box shape (BoxShape), worked out again when its angles, scale, box or free
// rotation changed since it was last worked out: a pair test takes the rotations, axes and
// centres of two boxes, and an object meets many others in a frame, so each object's are worked
// out once, not once a pair. Its values are those the tests would work out themselves.
const BoxShape& ShapeOf(const ObjectRecord* o) {
    BoxShape& s = o->boxShape;
    const PositionBlock& p = o->placement;
    const CollisionBlock& c = o->collision;
    if (s.valid && s.freeRotation == p.freeRotation && SameBits(s.angle, p.angle) &&
        SameBits(s.scale, p.scale) && SameBits(s.boxMin, c.boxMin) && SameBits(s.boxMax, c.boxMax) &&
        (!p.freeRotation || std::memcmp(&s.freeRotationMatrix, &p.freeRotationMatrix, sizeof(Matrix)) == 0))
        return s;
    s.freeRotation = p.freeRotation;
    s.angle = p.angle;
    s.scale = p.scale;
    s.boxMin = c.boxMin;
    s.boxMax = c.boxMax;
    s.freeRotationMatrix = p.freeRotationMatrix;
    s.rotation = BoxRotation(o);
    s.inverse = math::Identity();
    math::Inverse(&s.inverse, nullptr, s.rotation);
    BoxAxesFromMatrix(s.rotation, s.axes);
    const Vec3 extent = c.boxMax - c.boxMin;
    s.half = Mul(extent * 0.5f, p.scale);
    s.centre = math::TransformCoord(Mul(c.boxMin + extent * 0.5f, p.scale), s.rotation);
    s.unscaledCentre = math::TransformCoord(c.boxMin + extent * 0.5f, s.rotation);
    // The bottom corners the slide of BoxTestRotating looks at: the box scaled in x and z only.
    const float hx = extent.x * 0.5f * p.scale.x, hz = extent.z * 0.5f * p.scale.z;
    const Vec3 offsets[4] = {{-hx, 0, -hz}, {-hx, 0, hz}, {hx, 0, -hz}, {hx, 0, hz}};
    for (int i = 0; i < 4; ++i) s.bottomCorners[i] = math::TransformCoord(offsets[i], s.rotation);
    s.reach = BoxReach(o);
    s.valid = true;
    return s;
}

// A limb box: half extents unscaled; the centre through the limb's matrix without translation.
OrientedBox LimbBox(Vec3 translation, const Matrix& matrix, const CollisionBlock& c) {
    OrientedBox box;
    box.half = (c.boxMax - c.boxMin) * 0.5f;
    box.rotation = matrix;
    box.rotation.m[3][0] = box.rotation.m[3][1] = box.rotation.m[3][2] = 0;
    box.centre = translation + math::TransformCoord(c.boxMin + box.half, box.rotation);
    return box;
}

int32_t Overlap(const OrientedBox& a, const OrientedBox& b) {
    return ObbOverlap(a.centre, a.half, a.rotation, b.centre, b.half, b.rotation);
}

bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float MaxAbs(Vec3 v) { return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))); }

// An object's box as the aligned test takes it: scaled, unturned, at its position (and the scaled
// extents, which the push-out places at the previous position).
struct AlignedBox {
    Vec3 min0, max0, min, max;
};

AlignedBox AlignedBoxOf(const ObjectRecord* o) {
    AlignedBox box;
    box.min0 = Mul(o->collision.boxMin, o->placement.scale);
    box.max0 = Mul(o->collision.boxMax, o->placement.scale);
    box.min = box.min0 + o->placement.position;
    box.max = box.max0 + o->placement.position;
    return box;
}

// Overlap on every axis, ends excluded. A position or size that is not finite meets nothing.
bool AlignedOverlap(const AlignedBox& a, const AlignedBox& b) {
    if (!Finite(a.min) || !Finite(a.max) || !Finite(b.min) || !Finite(b.max)) return false;
    for (int i = 0; i < 3; ++i)
        if (!(Axis(b.max, i) > Axis(a.min, i) && Axis(b.min, i) < Axis(a.max, i))) return false;
    return true;
}

}  // namespace

// ---- Refusals for the walk against all objects ---------------------------------------------------

BoxWalkValues BoxWalkValuesOf(const ObjectRecord* o) {
    BoxWalkValues v;
    v.translation = Translation(o->placement.worldMatrix);
    v.at = Lanes{v.translation.x, v.translation.y, v.translation.z, 0};
    v.reach = ShapeOf(o).reach;
    v.size = MaxAbs(v.translation);
    v.limit = ReachFactor * v.reach + 2 * SizeFactor * v.size;
    return v;
}

bool AlignedBoxesMayOverlap(const ObjectRecord* first, const ObjectRecord* second) {
    return AlignedOverlap(AlignedBoxOf(first), AlignedBoxOf(second));
}

// ---- Oriented boxes -----------------------------------------------------------------------------

void BoxAxesFromMatrix(const Matrix& m, Vec3 axes[3]) {
    const Vec3 o = math::TransformCoord(Vec3{0, 0, 0}, m);
    axes[0] = math::Normalize(math::TransformCoord(Vec3{1, 0, 0}, m) - o);
    axes[1] = math::Normalize(math::TransformCoord(Vec3{0, 1, 0}, m) - o);
    axes[2] = math::Normalize(math::TransformCoord(Vec3{0, 0, 1}, m) - o);
}

int32_t SeparatingAxisTest(Vec3 centreA, Vec3 halfA, const Vec3 axesA[3], Vec3 centreB, Vec3 halfB,
                           const Vec3 axesB[3]) {
    const Vec3 T = centreB - centreA;
    const float a[3] = {halfA.x, halfA.y, halfA.z}, b[3] = {halfB.x, halfB.y, halfB.z};
    float R[3][3], absR[3][3], t[3];
    for (int i = 0; i < 3; ++i) {
        t[i] = math::Dot(T, axesA[i]);
        for (int j = 0; j < 3; ++j) {
            R[i][j] = math::Dot(axesA[i], axesB[j]);
            absR[i][j] = std::fabs(R[i][j]);
        }
    }
    // A's axes, then B's: the boxes are apart as soon as a projected distance exceeds its radii.
    // Every comparison asks for overlap, so that a distance or size that is not a number (a NaN
    // position or scale) separates the boxes instead of joining them to everything.
    for (int i = 0; i < 3; ++i) {
        const float rb = b[0] * absR[i][0] + b[1] * absR[i][1] + b[2] * absR[i][2];
        if (!(std::fabs(t[i]) <= a[i] + rb)) return 0;
    }
    for (int j = 0; j < 3; ++j) {
        const float ra = a[0] * absR[0][j] + a[1] * absR[1][j] + a[2] * absR[2][j];
        if (!(std::fabs(math::Dot(T, axesB[j])) <= ra + b[j])) return 0;
    }
    // The nine products Ai x Bj; parallel axes give 0 against 0 and never separate.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float ra = a[i1] * absR[i2][j] + a[i2] * absR[i1][j];
            const float rb = b[j1] * absR[i][j2] + b[j2] * absR[i][j1];
            const float d = std::fabs(t[i2] * R[i1][j] - t[i1] * R[i2][j]);
            if (!(d <= ra + rb)) return 0;
        }
    }
    return 1;
}

int32_t ObbOverlap(Vec3 centreA, Vec3 halfA, const Matrix& matrixA, Vec3 centreB, Vec3 halfB,
                   const Matrix& matrixB) {
    Vec3 axesA[3], axesB[3];
    BoxAxesFromMatrix(matrixA, axesA);
    BoxAxesFromMatrix(matrixB, axesB);
    return SeparatingAxisTest(centreA, halfA, axesA, centreB, halfB, axesB);
}

int32_t ObjectBoxesOverlapAt(float x, float y, float z, ObjectRecord* A, ObjectRecord* B) {
    const Vec3 tA{x, y, z}, tB = Translation(B->placement.worldMatrix);
    const BoxShape &a = ShapeOf(A), &b = ShapeOf(B);
    // Far apart (beyond what rounding could decide): apart. The slack keeps touching pairs, and
    // pairs far from the origin, for the exact test.
    const float reach = a.reach + b.reach;
    const float limit = reach + 1e-4f * (reach + MaxAbs(tA) + MaxAbs(tB));
    // A position or size that is not finite meets nothing.
    if (!std::isfinite(limit)) return 0;
    if (!(math::LengthSq(tB - tA) <= limit * limit)) return 0;
    // Each box scaled, turned and placed at its translation.
    return SeparatingAxisTest(tA + a.centre, a.half, a.axes, tB + b.centre, b.half, b.axes);
}

int32_t LimbBoxesOverlap(Vec3 translationA, const Matrix& matrixA, const CollisionBlock& boxA,
                         Vec3 translationB, const Matrix& matrixB, const CollisionBlock& boxB) {
    return Overlap(LimbBox(translationA, matrixA, boxA), LimbBox(translationB, matrixB, boxB));
}

// ---- Object box tests ---------------------------------------------------------------------------

int32_t BoxCollisionTest(ObjectRecord* A, ObjectRecord* B) {
    SlideVector = {};
    return BoxTestRotating(A, B);
}

int32_t BoxTestRotating(ObjectRecord* A, ObjectRecord* B) {
    if (UsesAlignedBoxes(A, B)) return BoxTestAligned(A, B);
    const Vec3 tA = Translation(A->placement.worldMatrix);
    const int32_t d = ObjectBoxesOverlapAt(tA.x, tA.y, tA.z, A, B);
    if (d <= 0) return d;

    // The slide: of A's previous box, the bottom corner nearest B (horizontally) tells which
    // vertical face of B it came through; the part of the move into that face is undone.
    const BoxShape &a = ShapeOf(A), &b = ShapeOf(B);
    const Vec3 h2 = b.half;
    const Matrix& R2 = b.rotation;
    const Matrix& R2inv = b.inverse;
    const Vec3 prev = A->placement.previousPosition, cur = A->placement.position;
    const Vec3 C1 = prev + a.unscaledCentre;
    const Vec3 C2 = Translation(B->placement.worldMatrix) + b.unscaledCentre;
    const Vec3 delta = cur - prev;
    Vec3 prevInB = math::TransformCoord(prev, R2inv), curInB = math::TransformCoord(cur, R2inv);

    const Vec3 target = B->placement.position;
    Vec3 corner = C1;
    float best = 9999.0f;
    for (const Vec3& offset : a.bottomCorners) {
        const Vec3 c = C1 + offset;
        const float dx = c.x - target.x, dz = c.z - target.z;
        const float distance = std::sqrt(dx * dx + dz * dz);
        if (distance < best) {
            best = distance;
            corner = c;
        }
    }
    const Vec3 n = math::TransformCoord(corner - C2, R2inv);
    struct Face {
        int face;
        float value;
    };
    const Face faces[4] = {{0, -h2.x - n.x}, {1, n.x - h2.x}, {4, -h2.z - n.z}, {5, n.z - h2.z}};
    int face = 0;
    float nearest = 99999.0f;
    for (const Face& f : faces) {
        if (f.value >= 0 && std::fabs(f.value) < nearest) {
            nearest = std::fabs(f.value);
            face = f.face;
        }
    }
    if (face <= 1)
        curInB.x = prevInB.x;
    else
        curInB.z = prevInB.z;
    const Vec3 along = math::TransformCoord(curInB - prevInB, R2);
    const Vec3 candidate = delta - along;
    const Vec3 at = cur - candidate;
    SlideVector = ObjectBoxesOverlapAt(at.x, at.y, at.z, A, B) > 0 ? delta : candidate;
    return d;
}

int32_t BoxTestAligned(ObjectRecord* A, ObjectRecord* B) {
    const AlignedBox a = AlignedBoxOf(A), b = AlignedBoxOf(B);
    if (!AlignedOverlap(a, b)) return 0;
    const Vec3 &minA0 = a.min0, &maxA0 = a.max0, &minA = a.min, &maxA = a.max;
    const Vec3 &minB0 = b.min0, &maxB0 = b.max0, &minB = b.min, &maxB = b.max;
    if (B->collision.autoCollisionFlag == 1) {
        // The face A came through: the smallest face distance between the previous boxes.
        const Vec3 pMinA = minA0 + A->placement.previousPosition,
                   pMaxA = maxA0 + A->placement.previousPosition;
        const Vec3 pMinB = minB0 + B->placement.previousPosition,
                   pMaxB = maxB0 + B->placement.previousPosition;
        const float distances[6] = {std::fabs(pMaxA.x - pMinB.x), std::fabs(pMinA.x - pMaxB.x),
                                    std::fabs(pMaxA.y - pMinB.y), std::fabs(pMinA.y - pMaxB.y),
                                    std::fabs(pMaxA.z - pMinB.z), std::fabs(pMinA.z - pMaxB.z)};
        int face = 0;
        for (int f = 1; f < 6; ++f)
            if (distances[f] < distances[face]) face = f;
        switch (face) {
            case 0:
                SlideVector.x = maxA.x - minB.x;
                break;
            case 1:
                SlideVector.x = minA.x - maxB.x;
                break;
            case 2:
                SlideVector.y = maxA.y - minB.y;
                break;
            case 3:
                SlideVector.y = minA.y - maxB.y;
                break;
            case 4:
                SlideVector.z = maxA.z - minB.z;
                break;
            default:
                SlideVector.z = minA.z - maxB.z;
                break;
        }
    }
    return 1;
}

// ---- Static boxes -------------------------------------------------------------------------------

int AddStaticCollisionBox(float x1, float y1, float z1, float x2, float y2, float z2) {
    StaticCollisionBox box;
    box.min = {x1, y1, z1};
    box.max = {x2, y2, z2};
    StaticBoxList.push_back(box);
    return 1;
}

void DeleteStaticCollisionBoxes() {
    StaticBoxList.clear();
    StaticBoxList.shrink_to_fit();
}

int StaticBoxCollision(float oldMinX, float oldMinY, float oldMinZ, float oldMaxX, float oldMaxY,
                       float oldMaxZ, float newMinX, float newMinY, float newMinZ, float newMaxX,
                       float newMaxY, float newMaxZ) {
    WorldCollisionResult.source = 0;
    StaticPushOut = {};
    int result = 0;
    for (const StaticCollisionBox& box : StaticBoxList) {
        // The moved box touches the static box: ends included.
        if (!(box.max.x >= newMinX && box.max.z >= newMinZ && box.min.x <= newMaxX && box.min.z <= newMaxZ &&
              box.max.y >= newMinY && box.min.y <= newMaxY))
            continue;
        // The face the old box lay nearest: on ties -x before +x, x before y before z.
        const float distances[6] = {std::fabs(oldMaxX - box.min.x), std::fabs(box.max.x - oldMinX),
                                    std::fabs(oldMaxY - box.min.y), std::fabs(box.max.y - oldMinY),
                                    std::fabs(oldMaxZ - box.min.z), std::fabs(box.max.z - oldMinZ)};
        int face = 0;
        for (int f = 1; f < 6; ++f)
            if (distances[f] < distances[face]) face = f;
        switch (face) {
            case 0:
                StaticPushOut.x = newMaxX - box.min.x;
                break;
            case 1:
                StaticPushOut.x = newMinX - box.max.x;
                break;
            case 2:
                StaticPushOut.y = newMaxY - box.min.y;
                break;
            case 3:
                StaticPushOut.y = newMinY - box.max.y;
                break;
            case 4:
                StaticPushOut.z = newMaxZ - box.min.z;
                break;
            default:
                StaticPushOut.z = newMinZ - box.max.z;
                break;
        }
        result = 1;
    }
    return result;
}

namespace {

// The static boxes a line-of-sight walk may still meet. Every step adds the same vector to the
// walk point and a float sum moves one way only, so each coordinate of the point moves one way:
// on each axis a box first lies ahead of the point, then around it, then behind it for good. A
// box is met at the first step at which it lies around the point on all three axes, and can no
// longer be met once it lies behind on one. So one walk serves every box, and each box costs a
// few heap operations over the whole walk, whatever the step and however many boxes there are.
class SightBoxes {
  public:
    // `lo` and `hi` of box i are its corners grown by the radius; `from` is the walk's start.
    SightBoxes(const std::vector<std::pair<Vec3, Vec3>>& boxes, Vec3 from, Vec3 stepVector) {
        for (int a = 0; a < 3; ++a) {
            const float s = Axis(stepVector, a);
            sign_[a] = s > 0 ? 1 : s < 0 ? -1 : 0;
            orient_[a] = sign_[a] < 0 ? -1.0f : 1.0f;
        }
        state_.resize(boxes.size());
        for (uint32_t i = 0; i < boxes.size(); ++i) {
            Box& b = state_[i];
            bool dead = false;
            for (int a = 0; a < 3 && !dead; ++a) {
                const float lo = Axis(boxes[i].first, a), hi = Axis(boxes[i].second, a);
                if (std::isnan(lo) || std::isnan(hi)) {
                    dead = true;  // no point lies within such a box
                    break;
                }
                // Along the walk's own direction on this axis: ahead below `low`, behind above `high`.
                b.low[a] = sign_[a] < 0 ? -hi : lo;
                b.high[a] = sign_[a] < 0 ? -lo : hi;
                const float q = Along(from, a);
                if (q > b.high[a] || (sign_[a] == 0 && q < b.low[a])) {
                    dead = true;  // behind, or beside an axis the walk does not move along
                } else if (q >= b.low[a]) {
                    ++b.around;
                    if (sign_[a]) behind_[a].push({b.high[a], i});
                } else {
                    ahead_[a].push({b.low[a], i});
                }
            }
            b.done = dead;
            if (dead) continue;
            ++open_;
            if (b.around == 3) met_.push_back(i);  // met at the first step, if still around then
        }
        for (int a = 0; a < 3; ++a) Next(a);
    }

    bool Empty() const { return open_ == 0; }

    // +1, or -1 on an axis the walk moves down: a coordinate times this grows along the walk.
    Vec3 Orientation() const { return {orient_[0], orient_[1], orient_[2]}; }
    // Until a coordinate times its orientation reaches its threshold, no box comes around the
    // point or is left behind, and Step need not be asked; boxes around the start are met at the
    // first step, so until then every threshold is reached.
    Vec3 Thresholds() const {
        if (!met_.empty()) return Vec3{-Never, -Never, -Never};
        float t[3];
        for (int a = 0; a < 3; ++a) t[a] = std::min(nextAhead_[a], std::nextafter(nextBehind_[a], Never));
        return {t[0], t[1], t[2]};
    }

    // The walk has reached `p`: true when boxes are met there (they are done with).
    bool Step(Vec3 p) {
        Check(0, p.x);
        Check(1, p.y);
        Check(2, p.z);
        if (met_.empty()) return false;
        // A box that came around on one axis may have been left behind on another in this step.
        met_.erase(std::remove_if(met_.begin(), met_.end(), [&](uint32_t i) { return state_[i].done; }),
                   met_.end());
        for (uint32_t i : met_) Close(state_[i]);
        return !met_.empty();
    }
    void ClearMet() { met_.clear(); }

  private:
    struct Box {
        float low[3] = {}, high[3] = {};
        int around = 0;  // axes on which the box lies around the point
        bool done = false;
    };
    using Queue = std::priority_queue<std::pair<float, uint32_t>, std::vector<std::pair<float, uint32_t>>,
                                      std::greater<>>;
    static constexpr float Never = std::numeric_limits<float>::infinity();

    float Along(Vec3 p, int a) const { return Axis(p, a) * orient_[a]; }
    void Check(int a, float coordinate) {
        const float q = coordinate * orient_[a];
        if (q >= nextAhead_[a] || q > nextBehind_[a]) Pass(a, q);
    }
    void Close(Box& b) {
        b.done = true;
        --open_;
    }
    void Next(int a) {
        nextAhead_[a] = ahead_[a].empty() ? Never : ahead_[a].top().first;
        nextBehind_[a] = behind_[a].empty() ? Never : behind_[a].top().first;
    }
    // The point has moved to q on axis a: boxes come around it there, and are left behind.
    void Pass(int a, float q) {
        while (!ahead_[a].empty() && ahead_[a].top().first <= q) {
            const uint32_t i = ahead_[a].top().second;
            ahead_[a].pop();
            Box& b = state_[i];
            if (b.done) continue;
            if (q > b.high[a]) {
                Close(b);  // stepped over it on this axis
                continue;
            }
            behind_[a].push({b.high[a], i});
            if (++b.around == 3) met_.push_back(i);
        }
        while (!behind_[a].empty() && behind_[a].top().first < q) {
            Box& b = state_[behind_[a].top().second];
            behind_[a].pop();
            if (!b.done) Close(b);
        }
        Next(a);
    }

    int sign_[3] = {};
    float orient_[3] = {1, 1, 1};  // -1 on an axis the walk moves down
    std::vector<Box> state_;
    Queue ahead_[3], behind_[3];  // by the coordinate at which a box comes around, and is left behind
    float nextAhead_[3] = {}, nextBehind_[3] = {};
    std::vector<uint32_t> met_;
    size_t open_ = 0;
};

// The steps at which nothing changes for any box take only the walk itself: from `p`, at most
// `left` steps, until a coordinate times its orientation reaches its threshold (`reached`). The
// steps taken; `p` is where they end. Kept out of line, so that the point stays in registers.
[[gnu::noinline]] int64_t WalkToThreshold(Vec3* p, Vec3 step, Vec3 orientation, Vec3 threshold, int64_t left,
                                          bool* reached) {
    Vec3 q = *p;
    int64_t taken = 0;
    bool there = false;
    while (taken < left && !there) {
        ++taken;
        q = q + step;
        there = q.x * orientation.x >= threshold.x || q.y * orientation.y >= threshold.y ||
                q.z * orientation.z >= threshold.z;
    }
    *p = q;
    *reached = there;
    return taken;
}

}  // namespace

int StaticLineOfSight(float x1, float y1, float z1, float x2, float y2, float z2, float radius, float step) {
    const Vec3 start{x1, y1, z1};
    const Vec3 d = Vec3{x2, y2, z2} - start;
    StaticSightPoint = start;
    StaticSightSteps = 0;
    // The walk steps along the segment's longest axis, height included; a line of no length takes
    // no step.
    const float m = std::max(std::fabs(d.x), std::max(std::fabs(d.y), std::fabs(d.z)));
    if (!(step > 0)) step = 1.0f;
    if (!(m > 0) || !std::isfinite(m) || !std::isfinite(step)) return 0;
    // A step finer than the floats along the line would leave the walk point where it is: it is
    // raised to their spacing at the line's largest coordinate, so that the one walk every box
    // shares takes at most the line's length over that spacing (about 2^25) steps.
    const float reach = std::max(MaxAbs(start), MaxAbs(Vec3{x2, y2, z2}));
    const float resolution = std::nextafter(reach, std::numeric_limits<float>::infinity()) - reach;
    if (step < resolution) step = resolution;
    const double steps = std::trunc(double(std::trunc(m)) / double(step));
    if (!(steps >= 1)) return 0;
    const int64_t n = int64_t(std::min(steps, double(INT32_MAX)));
    const Vec3 stepVector = Vec3{d.x / m, d.y / m, d.z / m} * step;

    std::vector<std::pair<Vec3, Vec3>> grown;
    grown.reserve(StaticBoxList.size());
    for (const StaticCollisionBox& box : StaticBoxList)
        grown.emplace_back(box.min - Vec3{radius, radius, radius}, box.max + Vec3{radius, radius, radius});
    SightBoxes boxes(grown, start, stepVector);

    // A box met at the first step does not block; the earliest step at which another box is met
    // blocks, and the point before it is the last free position.
    bool startBlocked = false, blocked = false;
    Vec3 point = start, p = start;
    const Vec3 o = boxes.Orientation();
    int64_t i = 0;
    while (i < n && !boxes.Empty()) {
        bool reached = false;
        i += WalkToThreshold(&p, stepVector, o, boxes.Thresholds(), n - i, &reached);
        if (!reached || !boxes.Step(p)) continue;
        if (i == 1) {
            startBlocked = true;
            boxes.ClearMet();
            continue;
        }
        point = p - stepVector;
        blocked = true;
        break;
    }
    StaticSightSteps = uint64_t(i);
    StaticSightPoint = startBlocked || !blocked ? start : point;
    return blocked ? 1 : 0;
}

float GetStaticSightX() { return StaticSightPoint.x; }
float GetStaticSightY() { return StaticSightPoint.y; }
float GetStaticSightZ() { return StaticSightPoint.z; }

}  // namespace korvo::objects
