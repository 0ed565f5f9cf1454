// The camera module: numbered cameras through which the scene is drawn (camera 0, the screen
// camera, always exists), their view and projection, the per-frame camera loop with image
// targets, and the camera commands. Commands without a camera number act on the current camera,
// except where noted.
#pragma once

#include <cstdint>

#include "camera/camera_record.h"
#include "core/core_data.h"
#include "core/link_table.h"
#include "platform/math/math3d.h"

namespace korvo::camera {

// Commands take camera numbers 0 to MaxCameraNumber. Codes: 7201 number out of range, 7202
// camera exists, 7203 no such camera, 7205 camera 0 cannot be made or deleted, 7801 no such
// vector, 501 image number out of range.
constexpr int MaxCameraNumber = 22000000;

// ---- Making, deleting, choosing ------------------------------------------------------------
void MakeCamera(int camera);
void DeleteCamera(int camera);
int CameraExists(int camera);       // no check; 1 or 0
void SetCurrentCamera(int camera);  // camera 0 always accepted
void ResetCamera(int camera);       // no check; the default set-up

// ---- Placing and turning -------------------------------------------------------------------
void PositionCamera(int camera, float x, float y, float z);
void PositionCamera(float x, float y, float z);
void RotateCamera(int camera, float x, float y, float z);  // angles in degrees
void RotateCamera(float x, float y, float z);
void XRotateCamera(int camera, float angle);
void XRotateCamera(float angle);
void YRotateCamera(int camera, float angle);
void YRotateCamera(float angle);
void ZRotateCamera(int camera, float angle);
void ZRotateCamera(float angle);
void PointCamera(int camera, float x, float y, float z);  // turns toward the point
void PointCamera(float x, float y, float z);
void MoveCamera(int camera, float distance);  // along the look vector
void MoveCamera(float distance);
void MoveCameraLeft(int camera, float distance);
void MoveCameraRight(int camera, float distance);
void MoveCameraUp(int camera, float distance);
void MoveCameraDown(int camera, float distance);
// Free turns about the camera's own axes (the camera goes into free rotation).
void TurnCameraLeft(int camera, float angle);
void TurnCameraLeft(float angle);
void TurnCameraRight(int camera, float angle);
void TurnCameraRight(float angle);
void PitchCameraUp(int camera, float angle);
void PitchCameraUp(float angle);
void PitchCameraDown(int camera, float angle);
void PitchCameraDown(float angle);
void RollCameraLeft(int camera, float angle);
void RollCameraLeft(float angle);
void RollCameraRight(int camera, float angle);
void RollCameraRight(float angle);
// Up and Down move along the look vector by speed, Left and Right turn the y angle by turn.
void ControlCameraWithArrowKeys(int camera, float speed, float turn);
// Closes 1/smooth of the way to the point `distance` behind (x, y, z) at `angle` and `height`
// above it, and 1/1.5 of the heading error; smooth 0 acts as 1.
void SetCameraToFollow(int camera, float x, float y, float z, float angle, float distance, float height,
                       float smooth);
void SetCameraToFollow(float x, float y, float z, float angle, float distance, float height, float smooth);
// Takes the orientation of a 3-D object (nothing while the objects' service is not bound).
void SetCameraToObjectOrientation(int camera, int object);
void SetCameraToObjectOrientation(int object);

// ---- Exchange with numbered vectors --------------------------------------------------------
void PositionCameraToVector(int camera, int vector);  // a 3-vector
void RotateCameraToVector(int camera, int vector);
void SetVectorToCameraPosition(int vector, int camera);
void SetVectorToCameraRotation(int vector, int camera);

// ---- Projection and viewport ---------------------------------------------------------------
void SetCameraRange(int camera, float zNear, float zFar);
void SetCameraRange(float zNear, float zFar);
void SetCameraFOV(int camera, float fov);  // degrees
void SetCameraFOV(float fov);              // the same as SetCurrentCameraFOV
void SetCameraAspect(int camera, float aspect);
void SetCameraAspect(float aspect);
void SetCameraView(int camera, int left, int top, int right, int bottom);
void SetCameraView(int left, int top, int right, int bottom);
// Clears colour and depth with the camera's backdrop colour on the device's present target.
void ClearCameraView(int camera);
void ClearCameraView();
void SetCameraRotationXYZ(int camera);
void SetCameraRotationXYZ();  // camera 0
void SetCameraRotationZYX(int camera);
void SetCameraRotationZYX();  // camera 0
// Mode 0 off, 1 clip by the plane through (px, py, pz) with normal (nx, ny, nz), 2 clip and draw
// the scene reflected in it.
void SetCameraClip(int camera, int mode, float px, float py, float pz, float nx, float ny, float nz);

// ---- Backdrop ------------------------------------------------------------------------------
void SetCameraBackdropOn(int camera);
void SetCameraBackdropOn();
void SetCameraBackdropOff(int camera);  // also stops the automatic switch-on
void SetCameraBackdropOff();
void SetCameraBackdropColour(int camera, uint32_t colour);  // 0xAARRGGBB
void SetCameraBackdropColour(uint32_t colour);
void SetBackdropColour(uint32_t colour);  // camera 0

// ---- Image targets -------------------------------------------------------------------------
// Makes the camera render into the image (made anew at width x height): mode 0 direct in the back
// buffer's format, 1 a copy that shows the previous frame, 2 direct in 32-bit ARGB with alpha.
// A camera is given an image once.
void SetCameraToImage(int camera, int image, int width, int height);
void SetCameraToImage(int camera, int image, int width, int height, int mode);

// ---- Getters (0.0 after 7201 or 7203) ------------------------------------------------------
float GetCameraPositionX(int camera);
float GetCameraPositionY(int camera);
float GetCameraPositionZ(int camera);
float GetCameraPositionX();  // camera 0
float GetCameraPositionY();
float GetCameraPositionZ();
float GetCameraAngleX(int camera);
float GetCameraAngleY(int camera);
float GetCameraAngleZ(int camera);
float GetCameraAngleX();  // camera 0
float GetCameraAngleY();
float GetCameraAngleZ();
float GetCameraLookX(int camera);
float GetCameraLookY(int camera);
float GetCameraLookZ(int camera);
math::Matrix GetCameraViewMatrix(int camera);        // no check; the identity when missing
math::Matrix GetCameraProjectionMatrix(int camera);  // no check; the identity when missing

// ---- Automatic placement -------------------------------------------------------------------
void EnableAutoCamera();
void DisableAutoCamera();

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | camera number outside 0 to 22000000        | 7201, result 0; nothing changes (7203 from   |
// |                                            |   SetCameraToObjectOrientation)              |
// | a camera never made, or deleted            | 7203, result 0; nothing changes              |
// | either, to ResetCamera, CameraExists and   | nothing recorded (0, or for the matrices the |
// |   the view and projection matrix getters   |   identity)                                  |
// | MakeCamera or DeleteCamera of camera 0     | 7205; MakeCamera of a camera there: 7202     |
// | a missing vector, an image number out of   | 7801, 501; a missing object: nothing         |
// |   range                                    |                                              |
// | a field of view, aspect or range of 0 or   | taken as given, nothing recorded: the view   |
// |   reversed, a view rectangle reversed      |   is what the projection makes of them       |
// | automatic placement                        | on at the start: each object, terrain grid   |
// |                                            |   or particle system made moves the current  |
// |                                            |   camera to look at it, until                |
// |                                            |   DisableAutoCamera                          |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
void Constructor(void* handle = nullptr, void* imageHandle = nullptr);  // camera 0 made afresh
void Destructor();  // releases the image targets and the shared depth surface; records stay
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);  // keeps the record; binds the vector and object services
// 0: as Destructor; 1: Constructor and PassCoreData again, then every camera's image target made
// again (a camera whose target cannot be made is left without one).
void RefreshD3D(int mode);
// Stores the entry points into the table's `cameras` block and its RefreshD3D broadcast slot,
// and registers its view and projection matrices with the vector module.
void FillLinks(ModuleLinkTable& table);
// The 3-D objects' GetObjectRecord, as the camera sees it: the object's placement block, or null
// when there is no such object. Registered before construction; live from the next PassCoreData.
using ObjectRecordService = const PositionBlock* (*)(int object);
void RegisterObjectRecordService(ObjectRecordService service);

// ---- Camera loop (called by the core's SyncFrame) ------------------------------------------
void StartCameraRender(int skipClear);  // camera 0 set up (cleared unless skipClear)
void StartCameraRenderCleared();        // StartCameraRender(0)
// Moves to the next camera (set up and cleared when prepare is 1). 0 while a camera was
// selected; 1 when none is left, after the core's target, camera 0's full viewport and no clip
// plane were put back.
int NextCameraRender(int prepare);
int NextCameraRenderPrepared();  // NextCameraRender(1)
int GetRenderCameraNumber();     // the camera set up; -1 between loops
int GetNextCameraNumber();       // the camera NextCameraRender will select; -1 when none
void HandleCameraPass();         // empty per-pass hook

// ---- Services other modules bind -----------------------------------------------------------
CameraRecord* GetCameraRecord(int camera);  // any number, no error; null when missing
void UpdateCameraView();                    // the camera found last: view built and sent
void UpdateCameraView(int camera);          // that camera's (nothing when missing)
void SetCurrentCameraFOV(float fov);
// Places the current camera to look at a new thing at (x, y, z) of the given size, when
// automatic placement is on; the first call also turns the backdrop on.
void AutoPositionCamera(float x, float y, float z, float size);

}  // namespace korvo::camera
