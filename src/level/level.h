// The IBSP level module: one level at a time, loaded from a member of a ".pk3" zip archive with
// the shader scripts and textures of every archive beside it, its curved patches tessellated at
// load, drawn in every camera pass, and 24 collision slots that sweep a camera or a 3-D object as
// a sphere or an ellipsoid through it every frame (collide and slide). The hooks reach the core's
// frame through the link table. Codes: 7151 nothing loaded, 7154 slot outside 1 to 24.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::level {

// Error code of a load that published no level.
constexpr int ErrorLevelNotLoaded = 7151;
// Error code of a slot number outside 1 to 24.
constexpr int ErrorCollisionSlot = 7154;
// World units of one map unit: a point (x, y, z) of the map file, whose z is up, is drawn and
// collided at (x, z, y) x MapToWorld in the world, whose y is up. A program multiplies map
// positions and sizes by it to place cameras, objects and collision spheres in a level.
constexpr float MapToWorld = 0.029f;

// ---- Commands ------------------------------------------------------------------------------
// Loads member `memberName` of the archive `levelName` (a ".pk3"): the level is built whole and
// replaces the one before only when it is complete. Records 7151 when nothing was loaded; the
// level before then stays as it was (the frame hooks still draw and sweep it) and the world type
// is 0, so the commands that need a level do nothing.
void LoadWorld(const char* levelName, const char* memberName);
// The camera whose position decides what is visible (camera 0 until changed). Needs a level.
void SetWorldViewerCamera(int camera);
// The number of texture names the loaded level's faces and scripts use that gave no texture
// (found in no archive beside the level, or not a picture); 0 without a level. Faces that show
// only such textures are not drawn.
int GetWorldMissingTextures();

// ---- Collision slots (slot 1 to 24; 7154 otherwise) -----------------------------------------
// Response 0 slides the entity along what it touches; 1 puts it back where it stood at the end of
// the last frame. The sphere commands work without a level; the others need one.
void SetCameraCollisionSphere(int slot, int camera, float radius, int response);
void SetObjectCollisionSphere(int slot, int object, float radius, int response);
void SetCameraCollisionEllipsoid(int slot, int camera, float rx, float ry, float rz);  // response kept
void SetObjectCollisionEllipsoid(int slot, int object, float rx, float ry, float rz);
void ClearCollisionSlot(int slot);
void SetCollisionSlotTolerance(int slot, float value);  // kept; the sweep needs none
// Subtracted from the entity's y when the slot reads it, added back when it writes it.
void SetCollisionSlotHeight(int slot, float value);
void SweepCollisionSlot(int slot);     // sweeps the slot now
int GetCollisionSlotHit(int slot);     // 1 once after a sweep touched the level, then 0
float GetCollisionSlotHitX(int slot);  // swept position less the position read
float GetCollisionSlotHitY(int slot);
float GetCollisionSlotHitZ(int slot);
// The two commands of a second kind of level this program does not have: they do nothing.
void WorldExtraCommandA();
void WorldExtraCommandB();

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | slot outside 1 to 24                       | 7154, result 0; nothing changes              |
// | an archive or member not there, or no      | 7151; the level before stays                 |
// |   level in it                              |                                              |
// | a command that needs a level, without one  | nothing, result 0                            |
// | a sphere slot's camera or object out of    | the slot takes it, and its reads record the  |
// |   range or not there                       |   camera's or object's number (7201/7203,    |
// |                                            |   7006/7008) now and each frame              |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
void Constructor(void* handle = nullptr, void* imageHandle = nullptr, void* h14 = nullptr,
                 void* h13 = nullptr);  // takes the device
void Destructor();                      // releases the level (FreeWorldLevel)
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);  // keeps the record, takes the device if still none, viewer 0
// Not in the core's refresh table: 0 releases the level, 1 runs Constructor and PassCoreData.
void RefreshD3D(int mode);
// Stores the entry points and the three frame hooks into the table's `world` block.
void FillLinks(ModuleLinkTable& table);

// ---- Frame hooks (called by the core's SyncFrame) ------------------------------------------
void CollideWorldSlots();  // before the camera loop: every active slot swept
void RenderWorld();        // every pass of every drawn camera: the visible faces drawn
void UpdateWorldSlots();   // after the camera loop: every active slot's position kept

}  // namespace korvo::level
