// The 3-D object library's module state and its tables: ObjectTable with ObjectNumberList,
// MeshTable and EffectTable, the checks every command runs on its numbers, creation, deletion
// and the finishing step of new objects, the services bound from other modules, and the small
// services the library hands out (object lookup, mesh data for memory blocks, capabilities).
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "objects/core/records_internal.h"
#include "platform/gfx/gfx.h"
#include "platform/math/math3d.h"

namespace korvo::camera {
struct CameraRecord;
}

namespace korvo::objects {

constexpr int32_t MaxObjectNumber = 22000000;
constexpr int32_t MaxMeshNumber = 22000000;
constexpr int32_t MaxLimbNumber = 22000000;
constexpr int32_t EffectTableSize = 65536;  // effect numbers 1 to 65535

// ---- The tables ---------------------------------------------------------------------------------
// The numbers of the listed objects in creation order, read as ObjectNumberList[k] for k below
// ObjectNumberCount. Appending a number, removing one and asking whether one is listed take
// constant time, so that making or deleting objects one by one costs the same at any count: a
// removal leaves a hole, and the next read closes every hole in one pass, so that a reader always
// sees the list as if each removal had moved the later numbers down at once.
// NOTE: trivially destructible on purpose (plain arrays, freed by Release): the tables may be
// used by other static objects' destructors at exit.
class ObjectNumberOrder {
  public:
    int32_t operator[](int32_t k) {
        if (holes) Compact();
        return slots[k];
    }
    // The numbers as one array (the holes closed first), for a walk that calls nothing able to
    // append or remove a number while it reads them.
    const int32_t* Numbers() {
        if (holes) Compact();
        return slots;
    }
    bool Contains(int32_t number) const { return number >= 0 && number < whereSize && where[number] != 0; }
    // Appends an unlisted number; false when memory cannot be had.
    bool Append(int32_t number);
    void Remove(int32_t number);  // a number that is not listed changes nothing
    // Empty, with room for numbers below `size` made ahead; false when memory cannot be had.
    bool Reset(int32_t size);
    void Release();  // empty, every array freed

  private:
    bool Reserve(int32_t slotsNeeded, int32_t number);
    void Compact();

    int32_t* slots = nullptr;  // the numbers in order; 0 marks a hole
    int32_t slotCount = 0;     // used, holes included
    int32_t slotCapacity = 0;
    int32_t holes = 0;
    int32_t* where = nullptr;  // by number: its place in slots plus one; 0 when not listed
    int32_t whereSize = 0;
};

// ObjectTable[n] is object n or null (ObjectTableSize entries); ObjectNumberList holds the
// numbers in use in creation order, ObjectNumberCount of them.
extern ObjectRecord** ObjectTable;
extern int32_t ObjectTableSize;
extern ObjectNumberOrder ObjectNumberList;
extern int32_t ObjectNumberCount;
// Numbered standalone meshes (not drawn by themselves).
extern MeshRecord** MeshTable;
extern int32_t MeshTableSize;
// Effects by number; entry 0 is never a numbered effect.
extern cSpecialEffect* EffectTable[EffectTableSize];
// While 1, CheckObject accepts instances whatever its caller asks.
extern uint8_t InstanceAcceptance;

// ---- Services of other modules, bound at construction ------------------------------------------
// Null while the module that provides them is not in the program; every caller skips a null one.
struct CameraServices {
    void (*AutoPositionCamera)(float x, float y, float z, float size) = nullptr;
    camera::CameraRecord* (*GetCameraRecord)(int camera) = nullptr;
    void (*SetCurrentCameraFOV)(float degrees) = nullptr;
    void (*UpdateCameraView)(int camera) = nullptr;
    float (*GetCameraPositionX)(int camera) = nullptr;
    float (*GetCameraPositionY)(int camera) = nullptr;
    float (*GetCameraPositionZ)(int camera) = nullptr;
};
struct VectorServices {
    math::Vec4 (*GetVector4)(int vector) = nullptr;   // zeros on error
    math::Matrix (*GetMatrix)(int matrix) = nullptr;  // zeros on error
};
struct ImageServices {
    gfx::BaseTexture* (*GetImageTexture)(int image) = nullptr;
    int (*GetImageWidth)(int image) = nullptr;
    const char* (*GetImageName)(int image) = nullptr;
    int (*FindOrLoadImageReduced)(const char* file, int reduction) = nullptr;
    void (*DeleteImage)(int image) = nullptr;
    // Any number, the private negative images loaded by name too; nothing when missing.
    void (*DeleteImageAnyNumber)(int image) = nullptr;
    int (*ImageExists)(int image) = nullptr;
    void (*GetImageData)(int image, int* width, int* height, int* depth, uint8_t** pixels, int* size,
                         int flag) = nullptr;
    bool (*SetImageData)(int image, int width, int height, int depth, const uint8_t* pixels,
                         int byteCount) = nullptr;
    void (*SetImageLink)(int image, void* pointer, int value) = nullptr;
    void (*GetImageLink)(int image, void** pointer, int* value) = nullptr;
};

struct ObjectModule {
    CoreData* core = nullptr;
    void* handles[4] = {};
    gfx::Device* device = nullptr;  // from the display module; null before the first display mode
    gfx::Caps caps{};               // read at construction (zero without a device)
    uint8_t defaultOwnBuffers = 1;  // what new objects take as ownBuffers
    uint8_t objectsChanged = 0;     // an object was added or changed since the last frame
    CameraServices cameras;
    VectorServices vectors;
    ImageServices images;
    // Poses a limb's mesh by vertex animation or skinning after its frame matrices were sampled;
    // null until the vertex animation is in the library (bounds then use the stored vertices).
    void (*animateLimb)(ObjectRecord* object, FrameRecord* limb) = nullptr;
};
ObjectModule& Module();
gfx::Device* Device();  // the module's device, taken again from the display module when it has none

// Replaces the bound camera and vector services (the camera and vector modules hand theirs
// over when they come up; tests install recorders).
void BindCameraServices(const CameraServices& services);
void BindVectorServices(const VectorServices& services);

// ---- Growth -------------------------------------------------------------------------------------
// Both grow the arrays so that `number` fits; false (old arrays and size kept) when memory
// cannot be had.
bool GrowObjectTable(int32_t number);  // old size + 50, or number + 5 when that is larger
bool GrowMeshTable(int32_t number);    // number + 5
// Lists the number (nothing when listed already); false when the list is as long as the table
// or memory cannot be had.
bool AddObjectNumber(int32_t number);
// The size PassCoreData gives the tables again after the destructor freed them (their size at
// that time); 0 starts them empty at size 0.
void SetRetainedTableSize(int32_t size);
void RemoveObjectNumber(int32_t number);

// ---- Checks (each records its error number) -----------------------------------------------------
bool CheckObject(int32_t object, bool acceptInstance);
bool CheckObjectOrInstance(int32_t object);
bool CheckObjectNotInstance(int32_t object);
bool ObjectExists(int32_t object);  // never records
bool ObjectExistsSilently(int32_t object);
bool CheckObjectNumberFree(int32_t object);
bool CheckObjectFree(int32_t object);
bool CheckObjectLimb(int32_t object, int32_t limb, bool acceptInstance);
bool CheckObjectLimbOrInstance(int32_t object, int32_t limb);
bool CheckObjectLimbNotInstance(int32_t object, int32_t limb);
bool CheckLimb(int32_t object, int32_t limb);            // not an instance
bool CheckLimbOrInstance(int32_t object, int32_t limb);  // instances against their source
bool CheckMeshNumber(int32_t mesh);
bool CheckMesh(int32_t mesh);
bool ClearMeshNumber(int32_t mesh);
bool DeleteMeshSlot(int32_t mesh);
bool CheckEffectNumber(int32_t effect);
bool CheckEffectNumberFree(int32_t effect);
bool CheckEffect(int32_t effect);
bool CheckEffectFree(int32_t effect);

// ---- Objects ------------------------------------------------------------------------------------
ObjectRecord* GetObjectRecord(int32_t object);  // not instances (unless accepted); null otherwise
void SetInstanceAcceptance(uint8_t accept);
// A new object in the slot: a root frame named `name` (left empty from 256 characters) with one
// empty mesh. False when the number is taken or memory cannot be had.
bool CreateObject(int32_t object, const char* name);
bool CreateEmptyObject(int32_t object, const char* name);
// As CreateObject, with limbCount frames chained from the root, each with an empty mesh.
bool CreateObjectWithLimbs(int32_t object, const char* name, int32_t limbCount);
// Deletes the object (instances of it first, wherever they are listed, without their callbacks);
// false when none.
bool DeleteObjectRecord(int32_t object);
// Called by DeleteObjectRecord before a record goes (commands_lifetime.cpp): objects glued to it
// are unglued where they stand, copies sharing its animation keys take them over, the vertex-data
// lock lets go of it, and a delete command running its callbacks learns that the record went.
void ReleaseObjectDependents(int32_t object, ObjectRecord* record);
// The DeleteObject command: the delete callbacks, the deletion, re-pooling and the refresh.
void DeleteObjectCommand(int32_t object);
// Completes a built or loaded object in its slot (lists, bones, animation, base vertices, bounds,
// placement, pooling). A camera range of -1.0 uses the object's radius.
bool FinishNewObject(int32_t object, float cameraRange);
// Places an object record that was built aside into its slot and lists its number.
bool PublishObject(int32_t object, ObjectRecord* record);
void ResetObjectTransform(int32_t object);
void InitObjectCollision(ObjectRecord* object);
void AutoPositionCameraOnObject(float range);
void NotifyScaleChanged(int32_t entity);
int SetObjectCentrePosition(int32_t object, float x, float y, float z);
float GetObjectCentreX(int32_t object);
float GetObjectCentreY(int32_t object);
float GetObjectCentreZ(int32_t object);
// A copy of the module's status text through the core's allocator (an empty text).
char* GetObjectLibraryText();

// ---- Meshes for memory blocks -------------------------------------------------------------------
// flag 1: the numbered mesh as a plain triangle list: its FVF, vertex size, vertex count and a
// new block of its vertices with the byte size; any other flag frees the block in *data.
void GetMeshData(int32_t mesh, uint32_t* fvf, uint32_t* vertexSize, uint32_t* vertexCount, uint8_t** data,
                 uint32_t* size, int flag);
// Mesh n from vertex data as a triangle list (any mesh of that number is deleted first); false
// when no mesh can be made of the data (no vertices, a vertex size unlike the format's).
bool MakeMeshFromData(int32_t mesh, uint32_t fvf, uint32_t vertexSize, const uint8_t* data,
                      uint32_t vertexCount);

// ---- Capabilities and small services ------------------------------------------------------------
gfx::CubeTexture* MakeCubeTexture(int i1, int i2, int i3, int i4, int i5, int i6);
// Links image i to face i of the cube texture; the links take a reference of their own, given up
// (with the links that still name the texture) once no texture slot holds it (ReleaseSlotTexture).
void LinkCubeTextureToImages(gfx::CubeTexture* cube, const int images[6]);
// Clears every such link and gives up the links' references (the library's end or device reset).
void ReleaseCubeTextureLinks();
int StencilAvailable();
int ClipPlanesAvailable();
int BumpMappingAvailable();
int BlendOperationsAvailable();
int Dot3Available();
int GetFormatBits(uint32_t format);
uint32_t PackVectorColour(float x, float y, float z, float alpha);
void SetDefaultBufferMode(int mode);  // 0 private buffers, 1 shared; other values ignored

// ---- The static universe's part in the library's life ------------------------------------------
// Filled when the universe is in the program (null otherwise): the Constructor makes the default
// universe, the Destructor deletes it before the pools go, and every deleted object is detached.
struct UniverseLifecycle {
    void (*MakeDefaultUniverse)() = nullptr;
    void (*DeleteUniverse)() = nullptr;
    void (*ObjectDeleted)(ObjectRecord* object) = nullptr;
};
UniverseLifecycle& UniverseHooks();

}  // namespace korvo::objects
