// The camera commands: each looks its camera up (the working record), changes the record and,
// where the orientation or position changed, rebuilds and sends the view. The forms without a
// camera number act on the current camera (a few on camera 0).
#include <cmath>

#include "camera/camera.h"
#include "camera/camera_internal.h"
#include "core/angles.h"
#include "core/errors.h"
#include "platform/gfx/gfx.h"
#include "platform/input/input.h"

namespace korvo::camera {

namespace {

int32_t Current() { return Module().currentCamera; }

// The commands that change a record and then rebuild its view.
template <typename F>
void ChangeAndView(int camera, F change) {
    // CheckedLookup has just made this camera the working record, and UpdateCameraView() without a
    // number acts on that record. A `change` that looked up another camera would therefore get the
    // wrong view rebuilt. When the lookup fails the error is already recorded and nothing is sent.
    if (CameraRecord* r = CheckedLookup(camera)) {
        change(*r);
        UpdateCameraView();
    }
}

// The commands that change a record and rebuild its projection.
template <typename F>
void ChangeProjection(int camera, F change) {
    if (CameraRecord* r = CheckedLookup(camera)) {
        change(*r);
        // The number goes along because BuildProjection sends the matrix to the device only when
        // it is the current camera's.
        BuildProjection(camera, *r);
    }
}

// For fields that need no matrix rebuilt at once: the device sees nothing of the change until
// other code uses the record.
template <typename F>
void Change(int camera, F change) {
    if (CameraRecord* r = CheckedLookup(camera)) change(*r);
}

// A missing or out-of-range camera reads as 0 and records an error, so a 0 alone does not tell a
// caller that the camera exists.
template <typename F>
float Get(int camera, F read) {
    const CameraRecord* r = CheckedLookup(camera);
    return r ? read(*r) : 0.0f;
}

// A turn about one of the camera's own axes: the rotation (taken from the view the first time)
// times the turn, so the camera turns about its own axes.
enum class Axis { X, Y, Z };
void FreeTurn(int camera, Axis axis, float degrees) {
    ChangeAndView(camera, [&](CameraRecord& r) {
        // Only the first turn after an angle command takes this step; later turns build on the
        // rotation already held. The view's upper 3x3 is the world-to-camera rotation, and its
        // fourth row is the translation, which is cleared because UpdateCameraView applies the
        // position itself.
        if (r.freeRotation == 0) {
            r.rotation = r.view;
            r.rotation.m[3][0] = r.rotation.m[3][1] = r.rotation.m[3][2] = 0.0f;
            r.freeRotation = 1;
        }
        const float a = degrees * RadiansPerDegree;
        const math::Matrix turn = axis == Axis::X   ? math::RotationX(a)
                                  : axis == Axis::Y ? math::RotationY(a)
                                                    : math::RotationZ(a);
        // With row vectors the right-hand factor applies last, so the turn happens in camera
        // space. The other order would turn about the world's axes.
        r.rotation = math::Multiply(r.rotation, turn);
    });
}

// Also false, with the same error 7801, while the vector services are unbound, that is before
// PassCoreData.
bool VectorPresent(int vector) {
    const VectorServices& v = Module().vectors;
    if (v.VectorExists && v.VectorExists(vector)) return true;
    RecordRuntimeError(ErrVectorMissing);
    return false;
}

// Gives a zero vector when the service is unbound; the callers here ask VectorPresent first.
math::Vec3 ReadVector(int vector) {
    const VectorServices& v = Module().vectors;
    return v.GetVector3 ? v.GetVector3(vector) : math::Vec3{};
}

void WriteVector(int vector, math::Vec3 value) {
    const VectorServices& v = Module().vectors;
    if (v.SetVector3) v.SetVector3(vector, value.x, value.y, value.z);
}

// Keys by their keyboard numbers.
constexpr int KeyUp = 200, KeyLeft = 203, KeyRight = 205, KeyDown = 208;

}  // namespace

// ---- Making, deleting, choosing ------------------------------------------------------------

void DeleteCamera(int camera) {
    CameraModule& m = Module();
    // The lookup does more than check: it makes this camera the working record, which
    // ReleaseCameraTargets acts on. The release has to come before Remove, since Remove frees the
    // record that holds the target's pointers.
    if (!CheckedLookup(camera)) return;
    // Camera 0 must stay: ResetCamera takes the starting viewport of the other cameras from it and
    // does nothing without it.
    if (camera == 0) return RecordRuntimeError(ErrCameraZero);
    ReleaseCameraTargets();
    m.store.Remove(camera);
    // The working record was this camera: what acts on it next acts on nothing.
    m.working = nullptr;
}

// Records no error for any number, but still changes the working record: to this camera, or to
// null when it is missing.
int CameraExists(int camera) { return Lookup(camera) ? 1 : 0; }

void SetCurrentCamera(int camera) {
    CameraModule& m = Module();
    // The unsigned cast catches negative numbers in the same test: -1 becomes 4294967295, far
    // above the maximum.
    if (uint32_t(camera) > uint32_t(MaxCameraNumber)) return RecordRuntimeError(ErrCameraNumber);
    // Camera 0 is accepted without a lookup, so choosing it leaves the working record as it was.
    if (camera > 0 && !Lookup(camera)) return RecordRuntimeError(ErrCameraMissing);
    m.currentCamera = camera;
    // The core record's copy must match the module's own. Before PassCoreData there is no core
    // record; that call copies the number over.
    if (m.core) m.core->currentCamera = camera;
}

// ---- Placing and turning -------------------------------------------------------------------

void PositionCamera(float x, float y, float z) { PositionCamera(Current(), x, y, z); }

void RotateCamera(int camera, float x, float y, float z) {
    ChangeAndView(camera, [&](CameraRecord& r) {
        r.angles = {x, y, z};
        // Hands the orientation back to `angles`; with the flag left at 1, UpdateCameraView would
        // build from `rotation` and overwrite the angles just set.
        r.freeRotation = 0;
    });
}
void RotateCamera(float x, float y, float z) { RotateCamera(Current(), x, y, z); }

void XRotateCamera(int camera, float angle) {
    ChangeAndView(camera, [&](CameraRecord& r) {
        // The other two angles stay. After free turns they are the ones UpdateCameraView derived
        // from the rotation, so the camera goes on from about where it was facing.
        r.angles.x = angle;
        r.freeRotation = 0;
    });
}
void XRotateCamera(float angle) { XRotateCamera(Current(), angle); }
void YRotateCamera(int camera, float angle) {
    ChangeAndView(camera, [&](CameraRecord& r) {
        r.angles.y = angle;
        r.freeRotation = 0;
    });
}
void YRotateCamera(float angle) { YRotateCamera(Current(), angle); }
void ZRotateCamera(int camera, float angle) {
    ChangeAndView(camera, [&](CameraRecord& r) {
        r.angles.z = angle;
        r.freeRotation = 0;
    });
}
void ZRotateCamera(float angle) { ZRotateCamera(Current(), angle); }

void PointCamera(int camera, float x, float y, float z) {
    ChangeAndView(camera, [&](CameraRecord& r) {
        // The angles are worked out once from the present position; a later move does not keep the
        // camera aimed at the point.
        r.angles = ComputePointAngles(r.position, math::Vec3{x, y, z});
        r.freeRotation = 0;
    });
}
void PointCamera(float x, float y, float z) { PointCamera(Current(), x, y, z); }

void MoveCamera(int camera, float distance) {
    // `look` is the world direction left by the last UpdateCameraView, which sets it in both
    // rotation modes, so the move follows the camera's own forward axis. A negative distance moves
    // it back.
    ChangeAndView(camera, [&](CameraRecord& r) { r.position = r.position + r.look * distance; });
}
void MoveCamera(float distance) { MoveCamera(Current(), distance); }
void MoveCameraLeft(int camera, float distance) {
    // The record holds only a right axis, so left is its negative. The axis is the camera's own: a
    // rolled camera slides along its tilted side, not along the ground.
    ChangeAndView(camera, [&](CameraRecord& r) { r.position = r.position - r.right * distance; });
}
void MoveCameraRight(int camera, float distance) {
    ChangeAndView(camera, [&](CameraRecord& r) { r.position = r.position + r.right * distance; });
}
void MoveCameraUp(int camera, float distance) {
    ChangeAndView(camera, [&](CameraRecord& r) { r.position = r.position + r.up * distance; });
}
void MoveCameraDown(int camera, float distance) {
    ChangeAndView(camera, [&](CameraRecord& r) { r.position = r.position - r.up * distance; });
}

// The turn acts on the world as the camera sees it, so its sign is the reverse of the camera's
// motion: a positive Y turn carries a point straight ahead to the right, which is the camera
// turning left. Pitch and roll take their signs the same way.
void TurnCameraLeft(int camera, float angle) { FreeTurn(camera, Axis::Y, angle); }
void TurnCameraLeft(float angle) { TurnCameraLeft(Current(), angle); }
void TurnCameraRight(int camera, float angle) { FreeTurn(camera, Axis::Y, -angle); }
void TurnCameraRight(float angle) { TurnCameraRight(Current(), angle); }
void PitchCameraUp(int camera, float angle) { FreeTurn(camera, Axis::X, angle); }
void PitchCameraUp(float angle) { PitchCameraUp(Current(), angle); }
void PitchCameraDown(int camera, float angle) { FreeTurn(camera, Axis::X, -angle); }
void PitchCameraDown(float angle) { PitchCameraDown(Current(), angle); }
void RollCameraLeft(int camera, float angle) { FreeTurn(camera, Axis::Z, -angle); }
void RollCameraLeft(float angle) { RollCameraLeft(Current(), angle); }
void RollCameraRight(int camera, float angle) { FreeTurn(camera, Axis::Z, angle); }
void RollCameraRight(float angle) { RollCameraRight(Current(), angle); }

void ControlCameraWithArrowKeys(int camera, float speed, float turn) {
    ChangeAndView(camera, [&](CameraRecord& r) {
        // The keys as they are now; a window without focus reads every key as up.
        uint8_t keys[devinput::KeyCount] = {};
        devinput::ReadKeyboard(keys);
        // The high bit of a key's byte marks it as held down.
        auto down = [&](int key) { return (keys[key] & 0x80) != 0; };
        // The move uses the `look` of the last view, so a turn made in this same call affects the
        // movement only from the next call on. Up and down held together cancel out.
        if (down(KeyUp)) r.position = r.position + r.look * speed;
        if (down(KeyDown)) r.position = r.position - r.look * speed;
        if (down(KeyLeft)) r.angles.y -= turn;
        if (down(KeyRight)) r.angles.y += turn;
        // Pitch and roll are dropped on each call, even with no key held, so the camera stays
        // level and keeps only its heading.
        r.freeRotation = 0;
        r.angles.x = 0.0f;
        r.angles.z = 0.0f;
    });
}

void SetCameraToFollow(int camera, float x, float y, float z, float angle, float distance, float height,
                       float smooth) {
    ChangeAndView(camera, [&](CameraRecord& r) {
        // A smoothing of 0 would divide by zero; it jumps onto the follow point like 1.
        if (smooth == 0.0f) smooth = 1.0f;
        const float a = angle * RadiansPerDegree;
        // The follow point lies `distance` behind the target along its heading and `height` above
        // it. With the target at the origin, angle 0, distance 100 and height 50, it is (0, 50,
        // -100).
        const math::Vec3 follow{x - std::sin(a) * distance, y + height, z - std::cos(a) * distance};
        const float dx = follow.x - r.position.x, dz = follow.z - r.position.z;
        const float heading = std::atan2(dx, dz);
        // Each call covers 1/smooth of the remaining way. With dx 30, dz 40 and smooth 5 the
        // distance is 50 and the step 10, which moves the camera 6 in x and 8 in z; height closes
        // by the same fraction.
        const float step = std::sqrt(dx * dx + dz * dz) / smooth;
        const math::Vec3 p{r.position.x + std::sin(heading) * step,
                           r.position.y + (follow.y - r.position.y) / smooth,
                           r.position.z + std::cos(heading) * step};
        // The heading is taken from the new position `p`, not the old one, so the camera aims from
        // where it will stand. The factor turns radians into degrees.
        const float target = std::atan2(x - p.x, z - p.z) * 57.295776f;
        float diff = target - r.angles.y;
        // Picks the shorter way round. From 350 to a target of 10 the difference is -340, which
        // becomes 20, so the camera turns forward through 360 instead of almost a full circle
        // back.
        if (diff < -180.0f) diff += 360.0f;
        if (diff > 180.0f) diff -= 360.0f;
        // Two thirds of the remaining turn is made on each call, whatever `smooth` is: a
        // difference of 20 turns the camera by about 13.3 degrees.
        r.angles.y = WrapAngle(r.angles.y + diff / 1.5f);
        r.position = p;
    });
}
void SetCameraToFollow(float x, float y, float z, float angle, float distance, float height, float smooth) {
    SetCameraToFollow(Current(), x, y, z, angle, distance, height, smooth);
}

void SetCameraToObjectOrientation(int camera, int object) {
    // Lookup makes no range check, so a number outside the range reports 7203 here, not 7201.
    CameraRecord* r = Lookup(camera);
    if (!r) return RecordRuntimeError(ErrCameraMissing);
    ObjectRecordService get = Module().getObjectRecord;
    const PositionBlock* p = get ? get(object) : nullptr;
    // An object without a record, or a service not yet bound, leaves the camera unchanged and
    // records no error.
    if (!p) return;
    r->look = p->look;
    r->up = p->up;
    r->right = p->right;
    r->angles = p->angles;
    r->freeRotation = p->freeRotation;
    r->rotation = math::Identity();
    // The object holds its world rotation, while the camera's runs from world to camera, hence the
    // inverse.
    math::Inverse(&r->rotation, nullptr, p->rotation);
    // The two records number the orders the opposite way: the object's default 0 becomes the
    // camera's 1, X then Y then Z, and any other value becomes 0.
    r->rotationOrder = p->rotationOrder == 0 ? 1 : 0;
    // Recomputes the three axes from the angles or the rotation, so the copied ones last only
    // while an override view is on. The camera's position is not touched.
    UpdateCameraView();
}
void SetCameraToObjectOrientation(int object) { SetCameraToObjectOrientation(Current(), object); }

// ---- Exchange with numbered vectors --------------------------------------------------------

void PositionCameraToVector(int camera, int vector) {
    CameraRecord* r = CheckedLookup(camera);
    // The camera is checked first, so when both numbers are bad only the camera's error is
    // recorded.
    if (!r || !VectorPresent(vector)) return;
    r->position = ReadVector(vector);
    UpdateCameraView();
}

void RotateCameraToVector(int camera, int vector) {
    CameraRecord* r = CheckedLookup(camera);
    if (!r || !VectorPresent(vector)) return;
    r->angles = ReadVector(vector);
    UpdateCameraView();
}

void SetVectorToCameraPosition(int vector, int camera) {
    const CameraRecord* r = CheckedLookup(camera);
    if (r && VectorPresent(vector)) WriteVector(vector, r->position);
}

void SetVectorToCameraRotation(int vector, int camera) {
    const CameraRecord* r = CheckedLookup(camera);
    // Degrees; for a freely turned camera these are the angles UpdateCameraView last derived from
    // the rotation.
    if (r && VectorPresent(vector)) WriteVector(vector, r->angles);
}

// ---- Projection and viewport ---------------------------------------------------------------

void SetCameraRange(int camera, float zNear, float zFar) {
    ChangeProjection(camera, [&](CameraRecord& r) {
        r.nearRange = zNear;
        r.farRange = zFar;
    });
}
void SetCameraRange(float zNear, float zFar) { SetCameraRange(Current(), zNear, zFar); }

void SetCameraFOV(int camera, float fov) {
    ChangeProjection(camera, [&](CameraRecord& r) { r.fov = fov; });
}
void SetCameraFOV(float fov) { SetCurrentCameraFOV(fov); }

void SetCameraAspect(int camera, float aspect) {
    // The override is what keeps this aspect through a later ResetCamera, which would otherwise
    // work it out from the viewport again.
    ChangeProjection(camera, [&](CameraRecord& r) { r.aspect = r.aspectOverride = aspect; });
}
void SetCameraAspect(float aspect) { SetCameraAspect(Current(), aspect); }

void SetCameraView(int camera, int left, int top, int right, int bottom) {
    Change(camera, [&](CameraRecord& r) {
        // The arguments are corners but the viewport holds a size: 10, 20, 330, 260 gives 320 by
        // 240 at (10, 20). Neither the projection nor its aspect changes.
        r.renderViewport = gfx::Viewport{
            uint32_t(left), uint32_t(top), uint32_t(right) - uint32_t(left), uint32_t(bottom) - uint32_t(top),
            0.0f,           1.0f};
    });
}
void SetCameraView(int left, int top, int right, int bottom) {
    SetCameraView(Current(), left, top, right, bottom);
}

void ClearCameraView(int camera) {
    Change(camera, [&](CameraRecord& r) {
        // Only the colour comes from the record. The area cleared is that of the target and
        // viewport set on the device at the moment, and `backdropOn` is not consulted. Depth is
        // cleared to 1, the far end.
        if (gfx::Device* d = CurrentDevice())
            d->Clear(0, nullptr, gfx::ClearTarget | gfx::ClearZBuffer, r.backdropColour, 1.0f, 0);
    });
}
void ClearCameraView() { ClearCameraView(Current()); }

void SetCameraRotationXYZ(int camera) {
    // Takes effect when the view is next rebuilt, and only while the orientation is held in
    // angles.
    Change(camera, [](CameraRecord& r) { r.rotationOrder = 1; });
}
// Acts on camera 0, not on the current camera; so does the ZYX form.
void SetCameraRotationXYZ() { SetCameraRotationXYZ(0); }
void SetCameraRotationZYX(int camera) {
    Change(camera, [](CameraRecord& r) { r.rotationOrder = 0; });
}
void SetCameraRotationZYX() { SetCameraRotationZYX(0); }

void SetCameraClip(int camera, int mode, float px, float py, float pz, float nx, float ny, float nz) {
    Change(camera, [&](CameraRecord& r) {
        gfx::Caps caps{};
        gfx::Device* d = CurrentDevice();
        if (!d || gfx::Failed(d->GetDeviceCaps(&caps)) || caps.maxUserClipPlanes == 0) {
            // Without a device, or on one with no user clip planes, clipping is turned off
            // whatever mode was asked for, and the stored plane stays as it was.
            r.clipMode = 0;
            return;
        }
        r.clipMode = mode;
        if (mode != 0)
            r.clipPlane = math::PlaneFromPointNormal(math::Vec3{px, py, pz}, math::Vec3{nx, ny, nz});
    });
}

// ---- Backdrop ------------------------------------------------------------------------------

void SetCameraBackdropOn(int camera) {
    Change(camera, [](CameraRecord& r) { r.backdropOn = 1; });
}
void SetCameraBackdropOn() { SetCameraBackdropOn(Current()); }
void SetCameraBackdropOff(int camera) {
    Change(camera, [](CameraRecord& r) {
        r.backdropOn = 0;
        // Cancels the pending switch-on; otherwise the next AutoPositionCamera would turn the
        // current camera's backdrop on again.
        Module().autoBackdropPending = 0;
    });
}
void SetCameraBackdropOff() { SetCameraBackdropOff(Current()); }
void SetCameraBackdropColour(int camera, uint32_t colour) {
    Change(camera, [&](CameraRecord& r) {
        r.backdropColour = colour;
        CoreData* core = Module().core;
        // Only camera 0's colour is mirrored in the core record.
        if (camera == 0 && core) core->backdropColour = colour;
    });
}
void SetCameraBackdropColour(uint32_t colour) { SetCameraBackdropColour(Current(), colour); }
void SetBackdropColour(uint32_t colour) { SetCameraBackdropColour(0, colour); }

// ---- Getters -------------------------------------------------------------------------------

float GetCameraPositionX(int camera) {
    return Get(camera, [](const CameraRecord& r) { return r.position.x; });
}
float GetCameraPositionY(int camera) {
    return Get(camera, [](const CameraRecord& r) { return r.position.y; });
}
float GetCameraPositionZ(int camera) {
    return Get(camera, [](const CameraRecord& r) { return r.position.z; });
}
// The getters without a number read camera 0, while the setters without one act on the current
// camera: after SetCurrentCamera(2), PositionCamera moves camera 2 but this still reads camera 0.
float GetCameraPositionX() { return GetCameraPositionX(0); }
float GetCameraPositionY() { return GetCameraPositionY(0); }
float GetCameraPositionZ() { return GetCameraPositionZ(0); }
float GetCameraAngleX(int camera) {
    return Get(camera, [](const CameraRecord& r) { return r.angles.x; });
}
float GetCameraAngleY(int camera) {
    return Get(camera, [](const CameraRecord& r) { return r.angles.y; });
}
float GetCameraAngleZ(int camera) {
    return Get(camera, [](const CameraRecord& r) { return r.angles.z; });
}
float GetCameraAngleX() { return GetCameraAngleX(0); }
float GetCameraAngleY() { return GetCameraAngleY(0); }
float GetCameraAngleZ() { return GetCameraAngleZ(0); }
float GetCameraLookX(int camera) {
    return Get(camera, [](const CameraRecord& r) { return r.look.x; });
}
float GetCameraLookY(int camera) {
    return Get(camera, [](const CameraRecord& r) { return r.look.y; });
}
float GetCameraLookZ(int camera) {
    return Get(camera, [](const CameraRecord& r) { return r.look.z; });
}

// Records no error: a missing camera gives the identity. The result is the view last built from
// position and orientation, so an override matrix does not show up here.
math::Matrix GetCameraViewMatrix(int camera) {
    const CameraRecord* r = Lookup(camera);
    return r ? r->view : math::Identity();
}
math::Matrix GetCameraProjectionMatrix(int camera) {
    const CameraRecord* r = Lookup(camera);
    return r ? r->projection : math::Identity();
}

}  // namespace korvo::camera
