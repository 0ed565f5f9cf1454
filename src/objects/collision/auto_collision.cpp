// Automatic collision: objects (and one camera, through the camera collision object) are moved
// freely between frames; the placements are saved after each frame and, before the next frame's
// cameras, every move that ended inside another collidable object is undone or slid back. The
// camera's record comes from the camera module through the services bound by the library.
#include <cmath>
#include <memory>
#include <vector>

#include "camera/camera.h"
#include "camera/camera_record.h"
#include "core/errors.h"
#include "objects/collision/collision_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/core/tables_internal.h"

namespace korvo::objects {

namespace {

// The object standing for the camera; not in the object table. Null while no camera is set, and
// once its camera has gone, until SetCameraCollision runs again.
std::unique_ptr<ObjectRecord> CameraCollisionObject;
int32_t CameraCollisionCamera = 0;
int32_t CameraIgnoresMovers = 0;
Vec3 SavedCameraPosition;
uint8_t AutoCollisionStateSaved = 0;

constexpr int32_t CameraVisit = -1;  // the number the camera object is tested under

struct Visit {
    int32_t number;
    ObjectRecord* object;
};

bool Differs(Vec3 a, Vec3 b) { return a.x != b.x || a.y != b.y || a.z != b.z; }

void SetTranslation(Matrix& m, Vec3 t) {
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
}

// The camera the camera object stands for. A camera that has gone takes its object with it, so
// that neither hook reads a record that is no longer there.
camera::CameraRecord* CollisionCamera() {
    if (!CameraCollisionObject) return nullptr;
    auto get = Module().cameras.GetCameraRecord;
    camera::CameraRecord* record = get ? get(CameraCollisionCamera) : nullptr;
    if (!record) CameraCollisionObject.reset();
    return record;
}

// The camera object first, then the objects in the order of the number list.
std::vector<Visit> VisitOrder() {
    std::vector<Visit> visits;
    visits.reserve(size_t(ObjectNumberCount) + 1);
    if (CameraCollisionObject) visits.push_back({CameraVisit, CameraCollisionObject.get()});
    for (int32_t i = 0; i < ObjectNumberCount; ++i) {
        const int32_t n = ObjectNumberList[i];
        ObjectRecord* o = n > 0 && n < ObjectTableSize ? ObjectTable[n] : nullptr;
        if (o && (o->rootFrame || o->instanceOf)) visits.push_back({n, o});
    }
    return visits;
}

// Puts the camera object where the camera is, unturned.
void PlaceAtCamera(ObjectRecord* p, const camera::CameraRecord* camera) {
    p->placement.position = camera->position;
    SetTranslation(p->placement.worldMatrix, camera->position);
    p->placement.angle = {};
}

}  // namespace

int32_t SetObjectAutoCollision(ObjectRecord* o, float radius, int response) {
    if (radius > 0) {
        o->collision.radius = radius;
        SetCollisionBoxFromRadius(o, radius);
        CollisionInputsChanged();
    }
    o->placement.previousPosition = o->placement.position;
    const int32_t mode = int32_t(uint32_t(response) + 1u);
    o->collision.autoCollisionMode = mode;
    o->collision.autoCollisionFlag = 1;
    return mode;
}

void SetCameraCollision(int cameraNumber, float radius, int response, int ignoreMovers) {
    if (uint32_t(cameraNumber) > uint32_t(camera::MaxCameraNumber)) {
        RecordRuntimeError(7201);
        return;
    }
    auto get = Module().cameras.GetCameraRecord;
    if (!get) return;
    camera::CameraRecord* record = get(cameraNumber);
    if (!record) {
        RecordRuntimeError(7203);
        return;
    }
    CameraIgnoresMovers = ignoreMovers;
    CameraCollisionCamera = cameraNumber;
    // A constructed record: scale 100 %, so that the radius and the 3.3-tall box count.
    auto o = std::make_unique<ObjectRecord>();
    CollisionBlock& c = o->collision;
    c.radius = radius;
    SetCollisionBoxFromRadius(o.get(), radius);
    c.boxMin.y *= 3.3f;
    c.boxMax.y *= 3.3f;
    c.collisionOn = 1;
    c.collisionType = 2;
    c.sphereFlag = 1;
    c.autoCollisionMode = int32_t(uint32_t(response) + 1u);
    o->visible = 0;
    o->placement.previousPosition = o->placement.position = SavedCameraPosition = record->position;
    SetTranslation(o->placement.worldMatrix, record->position);
    CameraCollisionObject = std::move(o);
}

void SetCameraCollisionDefault(int cameraNumber, float radius, int response) {
    SetCameraCollision(cameraNumber, radius, response, 0);
}

int32_t SaveAutoCollisionState() {
    if (CollisionMasterSwitch == 0) return 0;
    camera::CameraRecord* camera = CollisionCamera();
    for (const Visit& v : VisitOrder()) {
        ObjectRecord* p = v.object;
        PositionBlock& place = p->placement;
        if (p->collision.collisionOn && p->collision.autoCollisionMode > 0) {
            p->collision.moved = 0;
            if (v.number == CameraVisit) {
                PlaceAtCamera(p, camera);
                SavedCameraPosition = camera->position;
            }
        }
        place.previousPosition = place.position;
        place.previousAngle = place.angle;
        place.previousRotation = place.freeRotationMatrix;
    }
    AutoCollisionStateSaved = 1;
    return 1;
}

int32_t ResolveAutoCollision() {
    if (CollisionMasterSwitch == 0 || !AutoCollisionStateSaved) return 0;
    AutoCollisionStateSaved = 0;
    camera::CameraRecord* camera = CollisionCamera();
    const std::vector<Visit> visits = VisitOrder();
    for (const Visit& v : visits) {
        ObjectRecord* p = v.object;
        CollisionBlock& c = p->collision;
        PositionBlock& place = p->placement;
        if (!c.collisionOn || c.autoCollisionMode <= 0) continue;
        const bool isCamera = v.number == CameraVisit;
        if (isCamera) {
            PlaceAtCamera(p, camera);
            if (Differs(place.position, SavedCameraPosition)) c.moved = 1;
        }
        if (c.moved != 1) continue;
        for (const Visit& w : visits) {
            ObjectRecord* q = w.object;
            if (CameraIgnoresMovers == 1 && isCamera &&
                Differs(q->placement.position, q->placement.previousPosition))
                continue;
            if (q == p || !q->collision.collisionOn) continue;
            if (TestObjectCollision(v.number, p, w.number, q) <= 0) continue;
            // Slide back by the test's vector, or return to where the object was.
            if (SlideVectorValid == 1 && c.autoCollisionMode == 1)
                place.position = place.position - SlideVector;
            else
                place.position = place.previousPosition;
            CollisionInputsChanged();
            const Vec3 turn = place.angle - place.previousAngle;
            const bool turned = std::fabs(turn.y) + std::fabs(turn.x) + std::fabs(turn.z) > 0;
            // Spheres keep their turn; anything else turns back with its move.
            if (turned && c.collisionType != 1) {
                place.angle = place.previousAngle;
                place.freeRotationMatrix = place.previousRotation;
                UpdateObjectDirectionVectors(p);
                c.collisionCurrent = 0;
            }
            SlideVectorValid = 1;
            // The next test sees p where it now stands.
            if (isCamera) {
                SetTranslation(place.worldMatrix, place.position);
                camera->position = place.position;
                if (auto update = Module().cameras.UpdateCameraView) update(CameraCollisionCamera);
            } else {
                UpdateObjectWorldMatrix(p);
            }
        }
    }
    return 1;
}

ObjectRecord* GetCameraCollisionObject() { return CameraCollisionObject.get(); }
int32_t GetCameraCollisionCamera() { return CameraCollisionCamera; }

void ResetAutoCollision() {
    CameraCollisionObject.reset();
    CameraCollisionCamera = 0;
    CameraIgnoresMovers = 0;
    SavedCameraPosition = {};
    AutoCollisionStateSaved = 0;
}

}  // namespace korvo::objects
