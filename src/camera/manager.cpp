// The camera store, the module's entry points, making and resetting cameras, the view and
// projection builders, and the services other modules bind (GetCameraRecord, UpdateCameraView,
// the position getters, SetCurrentCameraFOV, AutoPositionCamera).
#include <bit>

#include "camera/camera.h"
#include "camera/camera_internal.h"
#include "core/angles.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "image/image.h"
#include "platform/gfx/gfx.h"
#include "vectors/vectors.h"

namespace korvo::camera {

// ---- Store ---------------------------------------------------------------------------------

CameraRecord* CameraStore::Add(int32_t number, const CameraRecord& record) {
    // The copy is made before the old record is freed, so `record` may refer to the one being
    // replaced. Each record has its own heap block, so its address holds while other cameras come
    // and go, but pointers to a replaced record are dead.
    auto copy = std::make_unique<CameraRecord>(record);
    CameraRecord* r = copy.get();
    records[number] = std::move(copy);
    return r;
}

int32_t CameraStore::NextNumber(int32_t number) const {
    auto it = records.find(number);
    // With cameras 0, 2 and 5, the number after 2 is 5; 5 gives -1 as the last and 3 gives -1 as
    // missing.
    if (it == records.end() || ++it == records.end()) return -1;
    return it->first;
}

// ---- State and helpers ---------------------------------------------------------------------

CameraModule& Module() {
    // Made on the first call and kept for the life of the program, so services can be registered
    // before Constructor runs, and the cameras outlast a device refresh.
    static CameraModule module;
    return module;
}

gfx::Device* CurrentDevice() {
    CameraModule& m = Module();
    // A null answer is not kept, so the getter is asked again on the next call. A device once
    // found is kept until Destructor clears it.
    if (!m.device && m.deviceGetter) m.device = m.deviceGetter();
    return m.device;
}

CameraRecord* Lookup(int32_t camera) {
    CameraModule& m = Module();
    // A miss sets the working record to null, so an UpdateCameraView that follows does nothing
    // instead of acting on the previous camera.
    m.working = m.store.Find(camera);
    return m.working;
}

CameraRecord* CheckedLookup(int32_t camera) {
    // The cast makes negative numbers fail too. This exit comes before the lookup and leaves the
    // working record as it was, so callers must test the returned pointer and not rely on
    // `working`.
    if (uint32_t(camera) > uint32_t(MaxCameraNumber)) {
        RecordRuntimeError(ErrCameraNumber);
        return nullptr;
    }
    CameraRecord* r = Lookup(camera);
    if (!r) RecordRuntimeError(ErrCameraMissing);
    return r;
}

void SendTransform(uint32_t state, const math::Matrix& m) {
    if (gfx::Device* d = CurrentDevice()) {
        // The bit cast compiles only if the two matrix types have the same size, which guards
        // their shared layout.
        gfx::Matrix g = std::bit_cast<gfx::Matrix>(m);
        d->SetTransform(state, &g);
    }
}

void BuildProjection(int32_t camera, CameraRecord& r) {
    r.projection = math::PerspectiveFovLH(r.fov * RadiansPerDegree, r.aspect, r.nearRange, r.farRange);
    // Another camera's projection is only stored; UpdateCameraView sends it together with that
    // camera's view.
    if (camera == Module().currentCamera) SendTransform(gfx::TsProjection, r.projection);
}

namespace {

// A record as MakeCamera and the Constructor start it, before ResetCamera.
CameraRecord DefaultRecord(int32_t camera) {
    CameraRecord r;
    r.view = math::Identity();
    r.rotation = math::Identity();
    // Camera 0 starts with its backdrop off, and ResetCamera leaves that alone. The first
    // AutoPositionCamera turns on the backdrop of whichever camera is current.
    if (camera == 0) {
        r.backdropOn = 0;
        r.backdropColour = 0xFF000080u;
    }
    return r;
}

void BindImageServices() {
    ImageServices& s = Module().images;
    s.GetImageLink = image::GetImageLink;
    s.ImageExistsAnyNumber = image::ImageExistsAnyNumber;
    s.MakeImageWithUsageTwin = image::MakeImageWithUsageTwin;
    s.DeleteImage = image::DeleteImage;
    s.MakeRenderTargetImage = image::MakeRenderTargetImage;
}

void BindVectorServices() {
    VectorServices& s = Module().vectors;
    s.VectorExists = vectors::VectorExists;
    s.GetVector3 = vectors::GetVector3;
    s.SetVector3 = vectors::SetVector3;
}

// The camera's matrices for the vector module, which knows no camera record.
int CameraMatrices(int camera, math::Matrix* view, math::Matrix* projection) {
    // A missing camera returns 0 and leaves both outputs unwritten. The lookup also changes the
    // working record.
    const CameraRecord* r = GetCameraRecord(camera);
    if (!r) return 0;
    *view = r->view;
    *projection = r->projection;
    return 1;
}

void SetCameraZero() {
    CameraModule& m = Module();
    // Replaces any earlier camera 0, so pointers to its old record are no longer valid. The record
    // must be in the store first, because ResetCamera returns at once without it.
    m.store.Add(0, DefaultRecord(0));
    ResetCamera(0);
}

}  // namespace

// ---- Entry points --------------------------------------------------------------------------

void Constructor(void*, void*) {
    CameraModule& m = Module();
    // Cleared early because SetCameraZero frees an old camera 0 record, which this might still
    // point to.
    m.working = nullptr;
    m.deviceGetter = Links().display.GetDirect3DDevice;
    m.device = m.deviceGetter ? m.deviceGetter() : nullptr;
    // Drops the reference of an earlier construction before the pointer is overwritten;
    // GetDirect3D adds a new one.
    if (m.direct3D) m.direct3D->Release();
    m.direct3D = nullptr;
    if (!m.device) {
        // Construction goes on without a device: the cameras are still made, and CurrentDevice
        // asks for the device again whenever one is needed.
        ShowRuntimeErrorMessage("Failed to access D3D for camera DLL");
    } else {
        m.device->GetDirect3D(&m.direct3D);
    }
    BindImageServices();
    image::RegisterImageReleaseHook(NoteImageReleased);
    // Set before camera 0 is made, so that BuildProjection takes it for the current camera and
    // sends its projection.
    m.currentCamera = 0;
    SetCameraZero();
    m.autoBackdropPending = 1;
    if (m.core) m.core->currentCamera = 0;
}

void Destructor() {
    CameraModule& m = Module();
    m.store.ForEach([&](int32_t, CameraRecord& r) {
        // ReleaseCameraTargets acts on the working record, so each camera takes that place in
        // turn. The records themselves stay in the store.
        m.working = &r;
        ReleaseCameraTargets();
    });
    m.working = nullptr;
    ReleaseDepthSurface();
    if (m.direct3D) m.direct3D->Release();
    m.direct3D = nullptr;
    // The device may be made anew before the module is constructed again.
    m.device = nullptr;
}

void SetErrorHandler(int32_t* record) {
    // A null record or the one already registered changes nothing.
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

void PassCoreData(CoreData* core) {
    CameraModule& m = Module();
    m.core = core;
    // The core record names the camera the commands act on.
    if (core) core->currentCamera = m.currentCamera;
    BindVectorServices();
    // The service registered earlier comes into use only here, so one registered after this call
    // waits for the next PassCoreData.
    m.getObjectRecord = m.registeredObjectRecord;
}

void RefreshD3D(int mode) {
    CameraModule& m = Module();
    // Mode 0 lets go of what hangs on the device and mode 1 builds it up again; other modes do
    // nothing.
    if (mode == 0) {
        Destructor();
    } else if (mode == 1) {
        Constructor(nullptr, nullptr);
        // Constructor does not touch `core`, so the same core record is passed again. It learns
        // that the current camera is 0 once more.
        PassCoreData(m.core);
        // Every camera that had an image target gets it again, made as it was first made; the
        // textures and surfaces it pointed at went with the device. An image the program took
        // back (deleted, or made anew under the number) is not the camera's to make: that camera
        // is left without a target and renders to the screen until it is given one.
        m.store.ForEach([&](int32_t, CameraRecord& r) {
            if (r.targetImage <= 0 && !r.targetTexture) return;
            // The image number and the lost mark are read before the lines below reset them.
            const int32_t image = r.targetImage, w = r.targetWidth, h = r.targetHeight, how = r.targetMode;
            const bool owned = !r.targetLost;
            r.targetImage = 0;
            r.targetLost = 0;
            r.targetTexture = nullptr;
            r.targetSurface = nullptr;
            r.copyTexture = nullptr;
            r.copySurface = nullptr;
            // MakeCameraTarget fills in the working record, so it must be this camera.
            m.working = &r;
            if (image > 0 && owned) MakeCameraTarget(image, w, h, how);
        });
        m.working = nullptr;
    }
}

void FillLinks(ModuleLinkTable& table) {
    CameraLinks& c = table.cameras;
    c.Constructor = Constructor;
    c.Destructor = Destructor;
    c.SetErrorHandler = SetErrorHandler;
    c.PassCoreData = PassCoreData;
    c.HandleCameraPass = HandleCameraPass;
    c.StartCameraRenderCleared = StartCameraRenderCleared;
    c.StartCameraRender = StartCameraRender;
    c.NextCameraRenderPrepared = NextCameraRenderPrepared;
    c.NextCameraRender = NextCameraRender;
    c.GetRenderCameraNumber = GetRenderCameraNumber;
    c.GetNextCameraNumber = GetNextCameraNumber;
    table.display.RefreshD3D[DisplayLinks::RefreshCameras] = RefreshD3D;
    vectors::RegisterCameraMatricesService(CameraMatrices);
}

void RegisterObjectRecordService(ObjectRecordService service) { Module().registeredObjectRecord = service; }

// ---- Making and resetting ------------------------------------------------------------------

void MakeCamera(int camera) {
    CameraModule& m = Module();
    if (uint32_t(camera) > uint32_t(MaxCameraNumber)) return RecordRuntimeError(ErrCameraNumber);
    if (camera == 0) return RecordRuntimeError(ErrCameraZero);
    // Find, not Lookup, so a refused call leaves the working record alone.
    if (m.store.Find(camera)) return RecordRuntimeError(ErrCameraExists);
    m.store.Add(camera, DefaultRecord(camera));
    ResetCamera(camera);
}

void ResetCamera(int camera) {
    CameraModule& m = Module();
    CameraRecord* r = m.store.Find(camera);
    CameraRecord* zero = m.store.Find(0);
    // Both records are needed: the others take their starting viewport from camera 0.
    if (!r || !zero) return;
    gfx::Viewport v{};
    if (camera == 0) {
        if (gfx::Device* d = CurrentDevice()) d->GetViewport(&v);
    } else {
        v = zero->renderViewport;
    }
    uint32_t w = v.width, h = v.height;
    float minZ = v.minZ, maxZ = v.maxZ;
    if (m.core) {
        // With a core record the full area is the display's size and depth runs from 0 to 1; the
        // viewport read above then no longer sets them. The near and far range are kept through a
        // reset.
        w = uint32_t(m.core->displayWidth);
        h = uint32_t(m.core->displayHeight);
        minZ = 0.0f;
        maxZ = 1.0f;
    }
    r->fov = DefaultFov;
    r->fullViewport = gfx::Viewport{0, 0, w, h, minZ, maxZ};
    r->renderViewport = r->fullViewport;
    r->aspect = float(v.width) / float(v.height);
    if (r->aspectOverride != 0.0f) r->aspect = r->aspectOverride;
    BuildProjection(camera, *r);
    // This and PositionCamera look the camera up again and so make it the working record; `r`
    // stays valid, as a lookup does not move records.
    SetCameraView(camera, 0, 0, int(w), int(h));
    PositionCamera(camera, 0.0f, 0.0f, 0.0f);
    r->freeRotation = 0;
    r->rotationOrder = 1;
    if (camera > 0) {
        r->backdropOn = 1;
        r->backdropColour = 0xFF008000u;
    }
    // NOTE: the core record's current camera is left alone: it names the camera the commands act
    // on, which only SetCurrentCamera and the Constructor change.
    r->overrideView = 0;
    r->clipMode = 0;
    r->clipPlane = math::Plane{};
}

// ---- View ----------------------------------------------------------------------------------

void UpdateCameraView() {
    // Sends the working record's matrices whether or not it is the current camera, unlike
    // BuildProjection.
    CameraRecord* r = Module().working;
    if (!r) return;
    // The override goes out in place of the built view; `view`, the axes and the angles keep their
    // last values.
    if (r->overrideView == 1) {
        SendTransform(gfx::TsView, r->overrideViewMatrix);
        SendTransform(gfx::TsProjection, r->projection);
        return;
    }
    math::Matrix& v = r->view;
    v = math::Identity();
    if (r->freeRotation == 0) {
        const math::Matrix rx = math::RotationX(r->angles.x * RadiansPerDegree);
        const math::Matrix ry = math::RotationY(r->angles.y * RadiansPerDegree);
        const math::Matrix rz = math::RotationZ(r->angles.z * RadiansPerDegree);
        // With row vectors the leftmost matrix applies first, so order 1 turns about X, then Y,
        // then Z.
        const math::Matrix rotation = r->rotationOrder == 1 ? math::Multiply(math::Multiply(rx, ry), rz)
                                                            : math::Multiply(math::Multiply(rz, ry), rx);
        r->right = math::TransformCoord(math::Vec3{1, 0, 0}, rotation);
        r->up = math::TransformCoord(math::Vec3{0, 1, 0}, rotation);
        r->look = math::TransformCoord(math::Vec3{0, 0, 1}, rotation);
        // The camera's axes are the view's first three columns.
        v.m[0][0] = r->right.x, v.m[0][1] = r->up.x, v.m[0][2] = r->look.x;
        v.m[1][0] = r->right.y, v.m[1][1] = r->up.y, v.m[1][2] = r->look.y;
        v.m[2][0] = r->right.z, v.m[2][1] = r->up.z, v.m[2][2] = r->look.z;
        // The fourth row moves the world by the negative position, measured along the camera's
        // axes. An unturned camera at (0, 0, -10) gets 10 in z, which puts the world's origin 10
        // in front of it.
        v.m[3][0] = -math::Dot(r->position, r->right);
        v.m[3][1] = -math::Dot(r->position, r->up);
        v.m[3][2] = -math::Dot(r->position, r->look);
    } else {
        math::Matrix inverse = math::Identity();
        // `rotation` runs from world to camera, so its inverse carries the camera's axes into the
        // world.
        math::Inverse(&inverse, nullptr, r->rotation);
        r->right = math::TransformCoord(math::Vec3{1, 0, 0}, inverse);
        r->up = math::TransformCoord(math::Vec3{0, 1, 0}, inverse);
        r->look = math::TransformCoord(math::Vec3{0, 0, 1}, inverse);
        // Keeps the angles in step with the free rotation, for the getters and for angle commands
        // that change only one of them.
        r->angles = AnglesFromRotationMatrix(inverse);
        // The translation comes first, since the position is in world units and axes; the rotation
        // then turns the moved world.
        v = math::Multiply(math::Translation(-r->position.x, -r->position.y, -r->position.z), r->rotation);
    }
    SendTransform(gfx::TsView, v);
    SendTransform(gfx::TsProjection, r->projection);
}

void UpdateCameraView(int camera) {
    // A missing camera makes the working record null, and the call below then sends nothing.
    Lookup(camera);
    UpdateCameraView();
}

// ---- Services ------------------------------------------------------------------------------

CameraRecord* GetCameraRecord(int camera) { return Lookup(camera); }

void PositionCamera(int camera, float x, float y, float z) {
    CameraRecord* r = CheckedLookup(camera);
    if (!r) return;
    r->position = {x, y, z};
    UpdateCameraView();
}

void SetCurrentCameraFOV(float fov) { SetCameraFOV(Module().currentCamera, fov); }

void AutoPositionCamera(float x, float y, float z, float size) {
    CameraModule& m = Module();
    // Happens once after each construction, and before the test below, so it applies even when
    // automatic placement is disabled.
    if (m.autoBackdropPending == 1) {
        m.autoBackdropPending = 0;
        SetCameraBackdropOn();
    }
    if (m.autoCameraEnabled != 1) return;
    CameraRecord* r = Lookup(m.currentCamera);
    if (!r) return;
    // Stands three sizes in front of the object and half a size above it, but never nearer than z
    // -2. At z 0, size 10 gives -30, while size 0.5 gives -1.5, which becomes -2.
    float cz = z - size * 3.0f;
    if (cz > -2.0f) cz = -2.0f;
    r->position = {x, y + size * 0.5f, cz};
    r->angles = ComputePointAngles(r->position, math::Vec3{x, y, z});
    UpdateCameraView();
}

void EnableAutoCamera() { Module().autoCameraEnabled = 1; }
// Stops only the placement; the pending backdrop switch still takes place.
void DisableAutoCamera() { Module().autoCameraEnabled = 0; }

}  // namespace korvo::camera
