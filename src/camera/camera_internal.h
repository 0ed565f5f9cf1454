// The camera module's store and state: the cameras in ascending number, the record the last
// lookup found, the current and render cameras, the camera loop's state with the shared depth
// surface, and the services of other modules it binds. Internal to src/camera (and its tests).
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "camera/camera.h"
#include "camera/camera_record.h"
#include "core/core_data.h"
#include "platform/math/math3d.h"

namespace korvo::gfx {
class BaseTexture;
class Device;
class Factory;
class Surface;
class Texture;
}  // namespace korvo::gfx

namespace korvo::camera {

constexpr int32_t ErrCameraNumber = 7201;
constexpr int32_t ErrCameraExists = 7202;
constexpr int32_t ErrCameraMissing = 7203;
constexpr int32_t ErrCameraZero = 7205;
constexpr int32_t ErrVectorMissing = 7801;
constexpr int32_t ErrImageNumber = 501;

constexpr float RadiansPerDegree = 0.017453292f;
constexpr float DefaultFov = 61.962135f;

// The cameras, kept in ascending number: walks visit them in that order.
class CameraStore {
  public:
    // Replaces any record of the number (freeing it) with a copy of `record`.
    CameraRecord* Add(int32_t number, const CameraRecord& record);
    void Remove(int32_t number) { records.erase(number); }
    CameraRecord* Find(int32_t number) const {
        auto it = records.find(number);
        return it == records.end() ? nullptr : it->second.get();
    }
    // The number after `number` in ascending order; -1 when it is the last or not in the store.
    int32_t NextNumber(int32_t number) const;
    template <typename F>
    void ForEach(F f) {
        for (auto& [number, record] : records) f(number, *record);
    }
    size_t Count() const { return records.size(); }
    void Clear() { records.clear(); }

  private:
    std::map<int32_t, std::unique_ptr<CameraRecord>> records;
};

// The image and vector functions the module calls, bound at construction and on the core record.
struct ImageServices {
    void (*GetImageLink)(int image, void** pointer, int* value) = nullptr;
    int (*ImageExistsAnyNumber)(int image) = nullptr;
    gfx::Texture* (*MakeImageWithUsageTwin)(int image, int width, int height, uint32_t usage) = nullptr;
    void (*DeleteImage)(int image) = nullptr;
    gfx::Texture* (*MakeRenderTargetImage)(int image, int width, int height, uint32_t format) = nullptr;
};
struct VectorServices {
    int (*VectorExists)(int number) = nullptr;
    math::Vec3 (*GetVector3)(int vector) = nullptr;
    void (*SetVector3)(int vector, float x, float y, float z) = nullptr;
};

struct CameraModule {
    gfx::Device* (*deviceGetter)() = nullptr;
    gfx::Device* device = nullptr;
    gfx::Factory* direct3D = nullptr;  // referenced
    CoreData* core = nullptr;
    CameraStore store;
    CameraRecord* working = nullptr;  // what the last lookup found
    int32_t currentCamera = 0;
    // Camera loop.
    int32_t renderCameraNumber = -1;
    uint8_t cameraTargetChanged = 0;
    int32_t lastClipMode = 0;
    gfx::Surface* depthSurface = nullptr;  // shared by every image target
    uint32_t depthWidth = 0, depthHeight = 0;
    // Automatic placement.
    uint8_t autoCameraEnabled = 1;
    uint8_t autoBackdropPending = 0;
    // Other modules' services.
    ImageServices images;
    VectorServices vectors;
    ObjectRecordService registeredObjectRecord = nullptr;
    ObjectRecordService getObjectRecord = nullptr;  // bound by PassCoreData
};

CameraModule& Module();
gfx::Device* CurrentDevice();

// Looks the camera up (no range check) and makes it the working record.
CameraRecord* Lookup(int32_t camera);
// The commands' check: 7201 outside 0 to MaxCameraNumber, 7203 missing; the record or null.
CameraRecord* CheckedLookup(int32_t camera);

// The projection from fov, aspect and range; also set on the device for the current camera.
void BuildProjection(int32_t camera, CameraRecord& record);
// Sends a matrix as a device transform.
void SendTransform(uint32_t state, const math::Matrix& m);

// The camera loop's helpers (render_loop.cpp).
void ReleaseCameraTargets();  // on the working record
// Makes the working record's image target: the image, its render texture, in copy mode the copy
// image, and the shared depth surface. False when the render texture cannot be made (the camera is
// then left without a target).
bool MakeCameraTarget(int32_t image, int32_t width, int32_t height, int32_t mode);
void ReleaseDepthSurface();
// The image module's word that an image went (deleted or replaced): a camera that made it no
// longer owns it.
void NoteImageReleased(int image, gfx::BaseTexture* texture);

}  // namespace korvo::camera
