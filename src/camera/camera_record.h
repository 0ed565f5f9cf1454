// The camera record other modules read through GetCameraRecord (the 3-D objects, the static
// universe, the vector module), and the placement block of a 3-D object that the camera reads
// through the objects' GetObjectRecord. Shared records: their fields are read directly.
#pragma once

#include <cstdint>

#include "platform/gfx/gfx.h"
#include "platform/math/math3d.h"

namespace korvo::camera {

struct CameraRecord {
    math::Matrix projection;         // from fov, aspect, near and far range
    math::Matrix view;               // built by UpdateCameraView
    math::Vec3 look{0, 0, 1};        // world direction of the forward axis
    math::Vec3 up{0, 1, 0};          // world direction of the up axis
    math::Vec3 right{1, 0, 0};       // world direction of the right axis
    math::Vec3 position;             // world position
    gfx::Viewport fullViewport{};    // the camera's whole screen area
    gfx::Viewport renderViewport{};  // the area it renders into
    // Image target: the image it renders into (0 or less: the core's render target), that
    // image's texture and level-0 surface (or, in copy mode, the camera's own render texture),
    // and in copy mode the image's texture and surface that receive the previous frame.
    int32_t targetImage = 0;
    gfx::Texture* targetTexture = nullptr;
    gfx::Surface* targetSurface = nullptr;  // referenced
    gfx::Texture* copyTexture = nullptr;    // owned by the image module
    gfx::Surface* copySurface = nullptr;    // referenced
    int32_t backdropOn = 1;                 // 1: clear colour and depth; else depth only
    uint32_t backdropColour = 0xFF008000u;
    uint8_t freeRotation = 0;  // 1: orientation held in `rotation`, 0: in `angles`
    math::Matrix rotation;     // free rotation, world to camera, no translation
    math::Vec3 angles;         // degrees about X, Y and Z
    float aspect = 0;          // of the projection
    float aspectOverride = 0;  // 0: none; else the aspect ResetCamera keeps
    float fov = 0;             // vertical, degrees
    float nearRange = 1.0f;
    float farRange = 3000.0f;
    uint8_t rotationOrder = 1;  // 1: X then Y then Z; 0: Z then Y then X
    uint8_t overrideView = 0;   // 1: overrideViewMatrix is sent as the view
    math::Matrix overrideViewMatrix;
    int32_t clipMode = 0;  // 0 off, 1 user clip plane, 2 clip plane and reflected view
    math::Plane clipPlane;
    // What SetCameraToImage was given, so that the target can be made again after the device
    // was refreshed.
    int32_t targetWidth = 0, targetHeight = 0, targetMode = 0;
    // 1 once the program deleted the target image or made another image of its number: the
    // camera no longer owns it and does not make it again after a refresh.
    uint8_t targetLost = 0;
};

// The placement block inside a 3-D object's record, as the camera reads it.
struct PositionBlock {
    math::Vec3 look, up, right;
    math::Vec3 angles;          // degrees
    uint8_t freeRotation = 0;   // 1: orientation held in `rotation`
    int32_t rotationOrder = 0;  // 0 is the default order
    math::Matrix rotation;      // the object's world rotation
};

}  // namespace korvo::camera
