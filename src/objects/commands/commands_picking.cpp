// Picking and object queries: a screen point turned into a world ray through the core's current
// camera and tested against objects' triangles, a segment against one object, object sizes and
// visibility, and the current camera's vectors and view matrix.
#include <cmath>
#include <cstring>

#include "camera/camera_record.h"
#include "objects/collision/collision_internal.h"
#include "objects/commands/commands_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

namespace {

// What the last pick found: PickObject writes it only on a hit, PickScreen always.
struct PickStateRecord {
    int32_t object = 0;
    float distance = 0;
    Vec3 vector;
};
PickStateRecord PickState;

constexpr float RayLength = 3000.0f;  // the ray reaches this many times the far-plane point
constexpr float NoHit = 999999.875f;  // farther than any hit

// The eye and the ray's end for a screen point, through the current camera: the point is taken
// to the far plane by the inverse projection and view, the ray runs from the eye 3000 times as far.
bool ScreenRay(int x, int y, Vec3* eye, Vec3* end) {
    const camera::CameraRecord* c = CurrentCameraRecord();
    if (!c) return false;
    Matrix inverseView, inverseProjection;
    if (!math::Inverse(&inverseView, nullptr, c->view) ||
        !math::Inverse(&inverseProjection, nullptr, c->projection))
        return false;
    const gfx::Viewport& v = c->renderViewport;
    const int32_t halfWidth = int32_t(v.width >> 1), halfHeight = int32_t(v.height >> 1);
    if (halfWidth == 0 || halfHeight == 0) return false;
    // In 64 bits: any screen point, however far off the viewport, gives a ray.
    const float nx = float((int64_t(x) - int64_t(v.x)) - halfWidth) / float(halfWidth);
    const float ny = float(halfHeight - (int64_t(y) - int64_t(v.y))) / float(halfHeight);
    const Vec3 far =
        math::TransformCoord(math::TransformCoord(Vec3{nx, ny, 1.0f}, inverseProjection), inverseView);
    *eye = c->position;
    *end = *eye + (far - *eye) * RayLength;
    return true;
}

// The distance along the ray from a to b at which the object is hit, 0 for none.
float IntersectObjectRecord(ObjectRecord* o, Vec3 a, Vec3 b) {
    UpdateObjectWorldMatrix(o);
    return IntersectObjectWithRay(o, a.x, a.y, a.z, b.x, b.y, b.z);
}

ObjectRecord* Checked(int object) { return CheckObjectOrInstance(object) ? ObjectTable[object] : nullptr; }

float Axis(Vec3 v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

float SizeAlong(int object, int axis, int mode) {
    ObjectRecord* o = Checked(object);
    if (!o) return 0;
    const ObjectRecord* r = o->instanceOf ? o->instanceOf : o;
    Vec3 extent = r->collision.boxMax - r->collision.boxMin;
    if (r->placement.usePivot) extent = math::TransformCoord(extent, r->placement.pivotMatrix);
    float size = std::fabs(Axis(extent, axis));
    if (mode == 1) size *= Axis(r->placement.scale, axis);
    return size;
}

VectorResult* CameraVector(VectorResult* result, Vec3 camera::CameraRecord::*field) {
    if (!result) return nullptr;
    const camera::CameraRecord* c = CurrentCameraRecord();
    const Vec3 v = c ? c->*field : Vec3{};
    *result = {v.x, v.y, v.z};
    return result;
}

}  // namespace

int PickObject(int x, int y, int first, int last) {
    Vec3 eye, end;
    if (!ScreenRay(x, y, &eye, &end)) return 0;
    float best = NoHit;
    int32_t picked = 0;
    for (int32_t k = 0; k < ObjectNumberCount; ++k) {
        const int32_t n = ObjectNumberList[k];
        if (n < first || n > last || n <= 0 || n >= ObjectTableSize) continue;
        ObjectRecord* o = ObjectTable[n];
        if (!o || !o->visible) continue;
        // On equal distances the object earlier in the list stays.
        const float d = IntersectObjectRecord(o, eye, end);
        if (d > 0 && d < best) {
            best = d;
            picked = n;
        }
    }
    if (!picked) return 0;
    PickState.object = picked;
    PickState.distance = best;
    PickState.vector = math::Normalize(end - eye) * best;
    return picked;
}

void PickScreen(int x, int y, float distance) {
    Vec3 eye, end;
    if (!ScreenRay(x, y, &eye, &end)) return;
    PickState.object = 0;
    PickState.distance = distance;
    PickState.vector = math::Normalize(end - eye) * distance;
}

float GetPickDistance() { return PickState.distance; }
float GetPickVectorY() { return PickState.vector.y; }

float IntersectObject(int object, float x1, float y1, float z1, float x2, float y2, float z2) {
    ObjectRecord* o = Checked(object);
    if (!o) return 0;
    const Vec3 a{x1, y1, z1}, b{x2, y2, z2};
    const float d = IntersectObjectRecord(o, a, b);
    // A segment that ends before the surface does not reach it.
    return math::Length(a - b) < d ? 0.0f : d;
}

float ObjectSize(int object) { return ObjectSize(object, 0); }

float ObjectSize(int object, int mode) {
    const ObjectRecord* o = Checked(object);
    if (!o) return 0;
    float r = o->collision.radius;
    if (mode == 1) {
        const Vec3& s = o->placement.scale;
        r *= (s.x + s.y + s.z) / 3.0f;
    }
    return r;
}

float ObjectSizeX(int object) { return SizeAlong(object, 0, 0); }
float ObjectSizeX(int object, int mode) { return SizeAlong(object, 0, mode); }
float ObjectSizeY(int object) { return SizeAlong(object, 1, 0); }
float ObjectSizeY(int object, int mode) { return SizeAlong(object, 1, mode); }
float ObjectSizeZ(int object) { return SizeAlong(object, 2, 0); }
float ObjectSizeZ(int object, int mode) { return SizeAlong(object, 2, mode); }

int ObjectVisible(int object) {
    const ObjectRecord* o = Checked(object);
    return o && o->visible == 1 && o->areaVisible == 1 ? 1 : 0;
}

VectorResult* GetCameraLookVector(VectorResult* result) {
    return CameraVector(result, &camera::CameraRecord::look);
}
VectorResult* GetCameraPositionVector(VectorResult* result) {
    return CameraVector(result, &camera::CameraRecord::position);
}
VectorResult* GetCameraUpVector(VectorResult* result) {
    return CameraVector(result, &camera::CameraRecord::up);
}
VectorResult* GetCameraRightVector(VectorResult* result) {
    return CameraVector(result, &camera::CameraRecord::right);
}

float* GetCameraViewMatrix(float* matrix) {
    if (!matrix) return nullptr;
    const camera::CameraRecord* c = CurrentCameraRecord();
    if (c)
        std::memcpy(matrix, c->view.data(), sizeof(float) * 16);
    else
        std::memset(matrix, 0, sizeof(float) * 16);
    return matrix;
}

}  // namespace korvo::objects
