// What the object command files share: the mesh operations they reach through bound services
// (null until those operations are in the library), the hook through which the vertex-data lock
// lets go of meshes that are freed or replaced, instance visibility bytes kept in step with their
// source, shared animation keys handed over when their owner goes, ungluing, string results and
// the record of commands not provided yet (116). Bodies of rows still to be built are declared at
// the end.
#pragma once

#include <cstdint>

#include "objects/core/records_internal.h"
#include "platform/math/math3d.h"

namespace korvo::camera {
struct CameraRecord;
}

namespace korvo::objects {

constexpr int32_t ErrNotProvided = 116;
constexpr int32_t ErrCommandRefused = 7031;  // a glue into a loop, an LOD level other than 0 or 1
constexpr int32_t ErrNameTooLong = 105;      // recorded as "file not found": no such file can exist
constexpr size_t FileNameBufferSize = 260;

// Records 116: the command's body is not in this program yet.
void RecordNotProvided();
// The static universe's counters (GetStatistic 3, 4, 6-9); 116 and 0 while none is bound.
int UniverseStatistic(int type);

// ---- Mesh operations the commands call ---------------------------------------------------------
// The mesh operations the commands reach, filled with the library's own; the vertex-data lock and
// the effect restore are bound by their code (BindMeshOperations). While an entry is null: a
// transformed copy falls back to a plain copy of the geometry with its bounds, a texture copy to
// copying the slots one by one, the other steps are left out, and the limb surface commands that
// need one record 116.
struct MeshOperationServices {
    bool (*CopyMeshTransformed)(MeshRecord* destination, const MeshRecord* source,
                                const math::Matrix* matrix) = nullptr;
    void (*CopyMeshTextures)(MeshRecord* destination, const MeshRecord* source) = nullptr;
    void (*CopyMeshRenderSettings)(MeshRecord* destination, const MeshRecord* source) = nullptr;
    void (*LoadMeshTextures)(MeshRecord* mesh, const char* folder, int32_t mode, int32_t reduction,
                             const char* prefix) = nullptr;
    void (*RestoreMeshEffect)(MeshRecord* mesh, int32_t mode) = nullptr;
    void (*SetMeshTexture)(MeshRecord* mesh, int32_t slot, int32_t image) = nullptr;
    void (*SetMeshStageImage)(MeshRecord* mesh, int32_t slot, int32_t image) = nullptr;
    void (*SetMeshColour)(MeshRecord* mesh, uint32_t argb) = nullptr;
    void (*ScrollMeshUV)(MeshRecord* mesh, int32_t set, float du, float dv) = nullptr;
    void (*ScaleMeshUV)(MeshRecord* mesh, int32_t set, float su, float sv) = nullptr;
    void (*SmoothMeshNormals)(MeshRecord* mesh, float tolerance) = nullptr;
    // The vertex-data lock lets go of what is about to be freed or replaced: `mesh` (of `owner`,
    // null for a numbered mesh); a whole object when `mesh` is null; everything when both are.
    void (*ReleaseMeshLock)(const ObjectRecord* owner, const MeshRecord* mesh) = nullptr;
};
MeshOperationServices& MeshOperations();
void BindMeshOperations(const MeshOperationServices& services);

// A new mesh holding a copy of the source's geometry (no transform); null when it cannot be had.
MeshRecord* CopyMeshUnchanged(const MeshRecord* source);
// The source's texture slots into the destination (grown to the source's count when shorter).
void CopyMeshTexturesOrSlots(MeshRecord* destination, const MeshRecord* source);
void CopyMeshRenderSettingsIfBound(MeshRecord* destination, const MeshRecord* source);
// Before a mesh is freed or replaced: its pool places are released (meshes that shared them are
// placed again with the next changes) and the vertex-data lock lets go of it.
void ReleaseMeshBeforeFree(const ObjectRecord* owner, MeshRecord* mesh);
// The same for every mesh a frame, its children and (with `siblings`) its following siblings
// carry.
void ReleaseFrameMeshes(const ObjectRecord* owner, FrameRecord* frame, bool siblings);
void NotifyMeshLock(const ObjectRecord* owner, const MeshRecord* mesh);

// ---- Instances ------------------------------------------------------------------------------------
// Every instance of `source` gets one visibility byte per limb of the source: a byte follows its
// limb's frame through renumbering (`before` holds the source's limb frames as they were, null:
// by index), new limbs are shown. False when memory could not be had for one (it keeps its bytes).
bool SyncInstanceVisibility(ObjectRecord* source, FrameRecord* const* before, int32_t beforeCount);

// ---- Animation keys shared by copies ---------------------------------------------------------------
// A copy made with share whose tracks use another object's matrix keys.
void NoteSharingCopy(ObjectRecord* copy);
// Before `track` goes: the copies' tracks that use its keys take them over (the first one owns
// them, the others use that one's).
void HandOverSharedKeys(AnimationTrack* track);
// The same for every track of the object's first set, and the object leaves the copies' list.
void HandOverObjectKeys(ObjectRecord* object);

// ---- Glue -------------------------------------------------------------------------------------------
// The object at its current world position, no longer glued (its own angles and scale kept).
void UnglueWhereStanding(ObjectRecord* object);
// Set once any object has been glued: until then deletions need not look for glued objects.
extern uint8_t AnyObjectGlued;

// ---- Results ------------------------------------------------------------------------------------------
// A new string for a command result, through the core record's allocator; the block in
// *previous is released first when given.
char* NewResultString(const char* text, char** previous = nullptr);
void ReleaseResultString(char* text);  // null is fine
// The core's current camera, null when it has none (or no camera module is bound).
camera::CameraRecord* CurrentCameraRecord();
// The name's length is below the 260-byte buffer the entries copy it into; 105 otherwise.
bool FileNameFits(const char* name);

// ---- Bodies of the byte-flag rows ------------------------------------------------------------------------
// The entries of the byte-flag rows narrow their flags to the low 8 bits and call these (the
// render properties' bodies are in commands_render.cpp, the light-mapper's in command_table.cpp).
namespace body {
// `count` tells how many of filter, light, fog and ambient the entry was given (0 to 4).
void SetObject(int object, uint8_t solid, uint8_t transparency, uint8_t cull, int count, int filter,
               uint8_t light, uint8_t fog, uint8_t ambient);
void SetObjectWireframe(int object, uint8_t flag);
void SetObjectCull(int object, uint8_t mode);
void SetObjectLight(int object, uint8_t flag);
void SetObjectFog(int object, uint8_t flag);
void SetObjectAmbient(int object, uint8_t flag);
void AddLightMapLight(float x, float y, float z, float range, float red, float green, float blue,
                      float brightness, uint8_t flag);
}  // namespace body

}  // namespace korvo::objects
