// Support shared by the object command files: the bound mesh operations with the fallbacks the
// commands use while they are not in the library, releasing meshes before they are freed, instance
// visibility bytes kept in step with their source's limbs, shared animation keys handed over when
// their owner goes, ungluing where an object stands, string results and the current camera.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "camera/camera_record.h"
#include "core/errors.h"
#include "objects/commands/commands_internal.h"
#include "objects/commands/vertex_data_internal.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/core/pools_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/mesh/mesh_builders_internal.h"
#include "objects/mesh/mesh_ops_internal.h"

namespace korvo::objects {

uint8_t AnyObjectGlued = 0;

void RecordNotProvided() { RecordRuntimeError(ErrNotProvided); }

// ---- Mesh operations ----------------------------------------------------------------------------

MeshOperationServices& MeshOperations() {
    // The mesh operations of the library itself; the vertex-data lock and the effect restore are
    // bound by their own code.
    static MeshOperationServices services = [] {
        // Filled once, on the first call. Entries not set here keep the struct's defaults, so
        // users test an entry before calling it.
        MeshOperationServices s;
        s.CopyMeshTransformed = CopyMeshTransformed;
        s.CopyMeshTextures = CopyMeshTextures;
        s.CopyMeshRenderSettings = CopyMeshRenderSettings;
        s.LoadMeshTextures = LoadMeshTextures;
        s.SetMeshTexture = SetMeshTexture;
        s.SetMeshStageImage = SetMeshStageImage;
        s.SetMeshColour = SetMeshColour;
        s.ScrollMeshUV = ScrollMeshUV;
        s.ScaleMeshUV = ScaleMeshUV;
        s.SmoothMeshNormals = SmoothMeshNormals;
        return s;
    }();
    return services;
}

// Replaces the whole table, including the library's own entries. To change one operation, copy the
// current table, alter that entry and bind the copy.
void BindMeshOperations(const MeshOperationServices& services) { MeshOperations() = services; }

// Returns a new mesh that the caller owns, or null if the source is null, memory runs out or the
// copy fails; a half-made copy is deleted here.
MeshRecord* CopyMeshUnchanged(const MeshRecord* source) {
    if (!source) return nullptr;
    auto* copy = new (std::nothrow) MeshRecord;
    if (!copy) return nullptr;
    bool made = false;
    if (auto transformed = MeshOperations().CopyMeshTransformed) {
        // The null matrix asks for a copy without a transform.
        made = transformed(copy, source, nullptr);
    } else {
        made = CopyMeshGeometry(copy, source);
        // The fallback copies geometry only, so the bounds are worked out here.
        if (made) CalculateMeshBounds(copy);
    }
    if (!made) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void CopyMeshTexturesOrSlots(MeshRecord* destination, const MeshRecord* source) {
    if (!destination || !source) return;
    if (auto copy = MeshOperations().CopyMeshTextures) return copy(destination, source);
    // The fallback fills an existing slot array and does not create one for a mesh that has none.
    if (!destination->textures || !source->textures) return;
    if (destination->textureCount < source->textureCount) {
        // The new array is obtained before the old one is deleted, so running out of memory leaves
        // the destination as it was. Old slots need no saving: growing from 2 to 3 slots, the loop
        // below writes all 3.
        auto* slots = new (std::nothrow) TextureSlot[source->textureCount];
        if (!slots) return;
        delete[] destination->textures;
        destination->textures = slots;
        destination->textureCount = source->textureCount;
    }
    // A destination with more slots than the source keeps its extra ones unchanged.
    for (uint32_t i = 0; i < source->textureCount; ++i)
        destination->textures[i].CopyFrom(source->textures[i]);
}

// Without a bound operation the destination simply keeps its own settings.
void CopyMeshRenderSettingsIfBound(MeshRecord* destination, const MeshRecord* source) {
    if (auto copy = MeshOperations().CopyMeshRenderSettings) copy(destination, source);
}

// Two parties may hold a lock on the mesh: the library's vertex-data code and a bound operation.
// Both are told, in that order.
void NotifyMeshLock(const ObjectRecord* owner, const MeshRecord* mesh) {
    ReleaseVertexDataLock(owner, mesh);
    if (auto release = MeshOperations().ReleaseMeshLock) release(owner, mesh);
}

// Takes the mesh out of the pools and drops locks on it, but does not free it. The caller deletes
// it afterwards.
void ReleaseMeshBeforeFree(const ObjectRecord* owner, MeshRecord* mesh) {
    if (!mesh) return;
    ObjectManager.RemoveMeshFromPool(mesh, true);
    NotifyMeshLock(owner, mesh);
}

// Pass `siblings` false to cover just this frame and everything below it; its own siblings are
// then left alone. Children are walked with true, so recursion goes as deep as the tree, not as
// wide.
void ReleaseFrameMeshes(const ObjectRecord* owner, FrameRecord* frame, bool siblings) {
    for (FrameRecord* f = frame; f; f = siblings ? f->nextSibling : nullptr) {
        for (int k = 0; k < LimbMeshCount; ++k) ReleaseMeshBeforeFree(owner, LimbMesh(f, k));
        if (f->firstChild) ReleaseFrameMeshes(owner, f->firstChild, true);
    }
}

// ---- Instances ----------------------------------------------------------------------------------

bool SyncInstanceVisibility(ObjectRecord* source, FrameRecord* const* before, int32_t beforeCount) {
    if (!source || source->instanceOf) return true;
    const int32_t count = source->limbCount > 0 && source->limbs ? source->limbCount : 0;
    // Where each limb frame stood before the change (frames that are new are not listed).
    std::unordered_map<const FrameRecord*, int32_t> was;
    // The old frame pointers are only compared, never followed, so frames already freed may be
    // listed.
    if (before)
        for (int32_t i = 0; i < beforeCount; ++i) was.emplace(before[i], i);
    bool ok = true;
    for (int32_t k = 0; k < ObjectNumberCount; ++k) {
        const int32_t n = ObjectNumberList[k];
        ObjectRecord* instance = n > 0 && n < ObjectTableSize ? ObjectTable[n] : nullptr;
        if (!instance || instance->instanceOf != source) continue;
        uint8_t* bytes = count ? AllocateArray<uint8_t>(uint64_t(count)) : nullptr;
        if (count && !bytes) {
            // This instance keeps its old bytes and old limb count together, and the remaining
            // instances are still updated.
            ok = false;
            continue;
        }
        for (int32_t i = 0; i < count; ++i) {
            int32_t old = i;
            if (before) {
                auto at = was.find(source->limbs[i]);
                old = at == was.end() ? -1 : at->second;
            }
            // The old index is tested against the instance's own limbCount, which is why that
            // count is replaced only after the bytes have been copied.
            const bool kept = old >= 0 && old < instance->limbCount && instance->limbVisibility;
            bytes[i] = kept ? instance->limbVisibility[old] : 255;
        }
        FreeArray(instance->limbVisibility);
        instance->limbVisibility = bytes;
        instance->limbCount = count;
    }
    return ok;
}

// ---- Animation keys shared by copies ------------------------------------------------------------

namespace {

// Copies made with share, in the order they were made; each leaves the list when it is deleted.
std::vector<ObjectRecord*>& SharingCopies() {
    // The list does not own the objects. HandOverObjectKeys must run before a copy is freed, or a
    // dangling pointer would stay here.
    static std::vector<ObjectRecord*> copies;
    return copies;
}

}  // namespace

void NoteSharingCopy(ObjectRecord* copy) {
    std::vector<ObjectRecord*>& copies = SharingCopies();
    // Listed once at most, however often the copy is noted.
    if (std::find(copies.begin(), copies.end(), copy) == copies.end()) copies.push_back(copy);
}

// Call before the track is freed. If tracks b and c both read from a, b takes a's keys and stops
// being a sharer, and c then reads from b. If no track shares them, a keeps its keys.
void HandOverSharedKeys(AnimationTrack* track) {
    if (!track || SharingCopies().empty()) return;
    AnimationTrack* heir = nullptr;
    for (ObjectRecord* copy : SharingCopies()) {
        if (!copy->animationSets) continue;
        for (AnimationTrack* t = copy->animationSets->firstTrack; t; t = t->nextTrack) {
            if (t->matrixKeySource != track) continue;
            if (!heir) {
                // The first user takes the keys over as its own.
                heir = t;
                t->matrixKeySource = nullptr;
                FreeArray(t->matrixKeys);
                t->matrixKeys = track->matrixKeys;
                t->matrixKeyCount = track->matrixKeyCount;
                // The old owner lets go of the array, so freeing that track cannot free the keys
                // its heir now holds.
                track->matrixKeys = nullptr;
                track->matrixKeyCount = 0;
            } else {
                t->matrixKeySource = heir;
            }
        }
    }
}

void HandOverObjectKeys(ObjectRecord* object) {
    std::vector<ObjectRecord*>& copies = SharingCopies();
    // The object leaves the list first, so that its own tracks cannot be chosen as heirs to keys
    // about to go with it.
    copies.erase(std::remove(copies.begin(), copies.end(), object), copies.end());
    if (copies.empty() || !object || !object->animationSets) return;
    for (AnimationTrack* t = object->animationSets->firstTrack; t; t = t->nextTrack) HandOverSharedKeys(t);
}

// ---- Glue ---------------------------------------------------------------------------------------

void UnglueWhereStanding(ObjectRecord* o) {
    if (!o) return;
    // The world matrix is worked out while the glue still applies, and its fourth row gives the
    // position to keep. Clearing the glue first would lose where the object stands. The last
    // update rebuilds the matrix from the new, unglued state.
    UpdateObjectWorldMatrix(o);
    const Matrix& w = o->placement.worldMatrix;
    o->placement.position = {w.m[3][0], w.m[3][1], w.m[3][2]};
    CollisionInputsChanged();
    o->placement.glued = 0;
    o->placement.gluedObject = 0;
    o->placement.gluedLimb = 0;
    UpdateObjectWorldMatrix(o);
}

// ---- Results ------------------------------------------------------------------------------------

namespace {

// The core record's allocator (the core's own while no record is kept).
auto ResultAllocator() {
    // Looked up on each call, so strings must be released while the same allocator is in force as
    // when they were made.
    const CoreData* core = Module().core;
    return core && core->allocateBlock ? core->allocateBlock : AllocateBlock;
}

}  // namespace

void ReleaseResultString(char* text) {
    if (!text) return;
    // The allocator takes the address of a pointer, and size 0 releases the block. It works on a
    // local copy, so the caller's own pointer is not cleared.
    void* block = text;
    ResultAllocator()(&block, 0);
}

char* NewResultString(const char* text, char** previous) {
    auto allocate = ResultAllocator();
    // The old string goes before `text` is read, so `text` must not point into it.
    if (previous && *previous) allocate(reinterpret_cast<void**>(previous), 0);
    if (!text) text = "";
    // The terminator is counted: "abc" takes 4 bytes, and null text gives a 1-byte empty string.
    const size_t size = std::strlen(text) + 1;
    void* block = nullptr;
    allocate(&block, uint32_t(size));
    if (block) std::memcpy(block, text, size);
    // Stored even when allocation failed, so the caller then holds null rather than the released
    // string.
    if (previous) *previous = static_cast<char*>(block);
    return static_cast<char*>(block);
}

camera::CameraRecord* CurrentCameraRecord() {
    const CoreData* core = Module().core;
    // Null is returned while there is no core record or no camera getter is bound, so callers must
    // test the result.
    auto get = Module().cameras.GetCameraRecord;
    return core && get ? get(core->currentCamera) : nullptr;
}

bool FileNameFits(const char* name) {
    // The longest name that fits is one character short of the buffer, leaving room for the
    // terminator. strnlen stops at the buffer size, so an overlong name is not read to its end. A
    // null name records the same error.
    if (name && strnlen(name, FileNameBufferSize) < FileNameBufferSize) return true;
    RecordRuntimeError(ErrNameTooLong);
    return false;
}

}  // namespace korvo::objects
