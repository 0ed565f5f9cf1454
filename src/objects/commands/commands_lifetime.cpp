// The object lifetime commands: loading a model file into a number (through the media hooks) with
// its textures, saving, deleting one object or a range with their delete callbacks, copying into a
// free number (optionally sharing the source's animation keys), instances, level-of-detail meshes,
// and what must happen to other records when an object goes.
#include <strings.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/media_hooks.h"
#include "objects/commands/commands_internal.h"
#include "objects/core/files_internal.h"
#include "objects/core/frames_internal.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/core/pools_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

namespace {

constexpr int32_t ErrWrongExtension = 7030;
constexpr int32_t ErrFileMissing = 105;
constexpr uint32_t DeleteCallbackCapacity = 25;

ObjectRecord* Checked(int object) { return CheckObject(object, false) ? ObjectTable[object] : nullptr; }

bool EndsWithIgnoringCase(const char* text, const char* ending) {
    const size_t n = std::strlen(text), e = std::strlen(ending);
    return n >= e && strcasecmp(text + n - e, ending) == 0;
}

// ---- Deletion -------------------------------------------------------------------------------------

// A delete command running an object's callbacks. The callbacks may delete that object (directly
// or through another object's callbacks); the record then is gone and nothing more is done with it.
struct DeleteInProgress {
    ObjectRecord* record;
    bool gone;
};
std::vector<DeleteInProgress*> deletesInProgress;

// Runs the object's callbacks from the first to the count, the count read again after each call
// (a callback may register more). False when the record went during them. An object whose
// callbacks are already running is not run again: its record is deleted by the caller.
bool RunDeleteCallbacks(int32_t object, ObjectRecord* o) {
    for (const DeleteInProgress* d : deletesInProgress)
        if (d->record == o && !d->gone) return true;
    DeleteInProgress entry{o, false};
    deletesInProgress.push_back(&entry);
    for (uint32_t i = 0; !entry.gone && o->deleteCallbacks && i < o->deleteCallbackCount; ++i) {
        const DeleteCallbackEntry callback = o->deleteCallbacks[i];
        if (callback.function) callback.function(object, callback.value);
    }
    deletesInProgress.pop_back();
    return !entry.gone;
}

// Callbacks, then the record (unless a callback deleted it already).
void DeleteWithCallbacks(int32_t object) {
    ObjectRecord* o = ObjectTable[object];
    if (RunDeleteCallbacks(object, o)) DeleteObjectRecord(object);
}

void AfterDeletion(bool shared) {
    if (shared) ObjectManager.RepoolFlaggedMeshes();
    ObjectManager.RequestRefresh();
    ObjectManager.MarkDrawListDirty();
}

// ---- Loading ----------------------------------------------------------------------------------------

// The folder the object's textures are looked for in: the library's data folder for MDL files,
// else the name up to its last separator (none before the second character: the working folder).
std::string TextureFolder(const char* file) {
    if (EndsWithIgnoringCase(file, ".mdl")) return DataFolder;
    for (size_t i = std::strlen(file); i-- > 1;)
        if (file[i] == '\\' || file[i] == '/') return std::string(file, i + 1);
    return {};
}

void LoadObjectBody(const char* file, int object, int textureMode, int textureFlag) {
    if (!CheckObjectFree(object)) return;
    if (object >= ObjectTableSize && !GrowObjectTable(object)) return;
    ObjectRecord* loaded = nullptr;
    if (!LoadObjectFromFile(file, &loaded)) return;
    // An instance under the number gives way to the object.
    if (ObjectTable[object]) DeleteObjectRecord(object);
    ObjectTable[object] = loaded;
    CollisionInputsChanged();
    if (!FinishNewObject(object, -1.0f)) return;
    ObjectRecord* o = ObjectTable[object];
    // A model without meshes would never be drawn: the load fails and the number stays free.
    if (o->meshCount <= 0 || !o->meshes) {
        DeleteObjectRecord(object);
        return RecordRuntimeError(7018);
    }
    AddObjectNumber(object);
    const MeshOperationServices& ops = MeshOperations();
    const std::string folder = TextureFolder(file);
    for (int32_t i = 0; i < o->meshCount; ++i)
        if (o->meshes[i] && ops.LoadMeshTextures)
            ops.LoadMeshTextures(o->meshes[i], folder.c_str(), textureMode, textureFlag, nullptr);
    for (int32_t i = 0; i < o->meshCount; ++i)
        if (o->meshes[i] && o->meshes[i]->effectFile[0] && ops.RestoreMeshEffect)
            ops.RestoreMeshEffect(o->meshes[i], 1);
}

// ---- Copies -------------------------------------------------------------------------------------------

// The keys a track samples: its own, or those of the track it shares them with.
AnimationTrack* KeyOwner(AnimationTrack* track) {
    return track->matrixKeySource ? track->matrixKeySource : track;
}

// Walks the copy's and the source's first-set tracks in step: with share, each copy track uses
// the source's keys (of the track that owns them); without, a copy of a source that itself shares
// takes its own copy of the keys (the model block carries none for a sharing track).
bool ShareOrCopyKeys(ObjectRecord* copy, ObjectRecord* source, bool share) {
    if (!copy->animationSets || !source->animationSets) return false;
    bool shared = false;
    AnimationTrack* c = copy->animationSets->firstTrack;
    AnimationTrack* s = source->animationSets->firstTrack;
    for (; c && s; c = c->nextTrack, s = s->nextTrack) {
        AnimationTrack* owner = KeyOwner(s);
        if (share) {
            FreeArray(c->matrixKeys);
            c->matrixKeyCount = 0;
            c->matrixKeySource = owner;
            shared = true;
        } else if (owner != s && !c->matrixKeys && owner->matrixKeys && owner->matrixKeyCount) {
            c->matrixKeys = AllocateArray<AnimationMatrixKey>(owner->matrixKeyCount);
            if (!c->matrixKeys) continue;
            std::memcpy(c->matrixKeys, owner->matrixKeys, sizeof(AnimationMatrixKey) * owner->matrixKeyCount);
            c->matrixKeyCount = owner->matrixKeyCount;
        }
    }
    return shared;
}

void CopyMaterialRanges(MeshRecord* copy, const MeshRecord* source) {
    copy->multiMaterialOn = source->multiMaterialOn;
    if (source->multiMaterialOn != 1 || !source->multiMaterials) return;
    const uint32_t n = source->multiMaterialCount;
    if (!copy->multiMaterials || copy->multiMaterialCount < n) {
        auto* ranges = AllocateArray<MultiMaterialRecord>(n);
        if (!ranges) return;
        std::memcpy(ranges, source->multiMaterials, sizeof(MultiMaterialRecord) * n);
        FreeArray(copy->multiMaterials);
        copy->multiMaterials = ranges;
    }
    copy->multiMaterialCount = n;
    for (uint32_t k = 0; k < n; ++k) {
        MultiMaterialRecord& to = copy->multiMaterials[k];
        const MultiMaterialRecord& from = source->multiMaterials[k];
        std::memcpy(to.name, from.name, NameSize);
        to.material = from.material;
        to.texture = from.texture;
        to.startIndex = from.startIndex;
        to.indexCount = from.indexCount;
    }
}

bool CopyBones(MeshRecord* copy, const MeshRecord* source) {
    if (!source->bones || !source->boneCount) return true;
    auto* bones = new (std::nothrow) BoneRecord[source->boneCount];
    if (!bones) return false;
    for (uint32_t b = 0; b < source->boneCount; ++b) {
        const BoneRecord& from = source->bones[b];
        BoneRecord& to = bones[b];
        std::memcpy(to.name, from.name, NameSize);
        to.offsetMatrix = from.offsetMatrix;
        const uint32_t n = from.vertexIndices && from.weights ? from.influenceCount : 0;
        to.vertexIndices = AllocateArray<uint32_t>(n);
        to.weights = AllocateArray<float>(n);
        if (n && (!to.vertexIndices || !to.weights)) {
            delete[] bones;
            return false;
        }
        if (n) {
            std::memcpy(to.vertexIndices, from.vertexIndices, sizeof(uint32_t) * n);
            std::memcpy(to.weights, from.weights, sizeof(float) * n);
        }
        to.influenceCount = n;
    }
    delete[] copy->bones;
    copy->bones = bones;
    copy->boneCount = source->boneCount;
    return true;
}

}  // namespace

// ---- What other records need when an object goes ----------------------------------------------

void ReleaseObjectDependents(int32_t object, ObjectRecord* record) {
    for (DeleteInProgress* d : deletesInProgress)
        if (d->record == record) d->gone = true;
    NotifyMeshLock(record, nullptr);
    HandOverObjectKeys(record);
    if (!AnyObjectGlued) return;
    for (int32_t k = 0; k < ObjectNumberCount; ++k) {
        const int32_t n = ObjectNumberList[k];
        ObjectRecord* other = n > 0 && n < ObjectTableSize ? ObjectTable[n] : nullptr;
        if (other && other != record && other->placement.glued && other->placement.gluedObject == object)
            UnglueWhereStanding(other);
    }
}

void DeleteObjectCommand(int32_t object) { DeleteObject(object); }

// ---- Commands -------------------------------------------------------------------------------------

void LoadObject(const char* file, int object) { LoadObject(file, object, 0, 0); }
void LoadObject(const char* file, int object, int textureMode) { LoadObject(file, object, textureMode, 0); }

void LoadObject(const char* file, int object, int textureMode, int textureFlag) {
    // No name names no file: the number is checked as for any load, then the file is missing.
    if (!file) {
        if (CheckObjectFree(object)) RecordRuntimeError(ErrFileMissing);
        return;
    }
    if (!FileNameFits(file)) return;
    // The media hooks see the name in the entry's 260-byte buffer: resolved, deciphered before
    // the load and enciphered again after it.
    MediaFileAccess access(Module().core, file);
    LoadObjectBody(access.Name(), object, textureMode, textureFlag);
    access.Finish();
}

void SaveObject(const char* file, int object) {
    ObjectRecord* o = Checked(object);
    if (!o || !file || !FileNameFits(file)) return;
    if (!EndsWithIgnoringCase(file, ".kmo")) {
        RecordRuntimeError(ErrWrongExtension);
        return;
    }
    SaveObjectToFile(file, o);
}

void DeleteObject(int object) {
    if (!ObjectExistsSilently(object)) return;
    const bool shared = ObjectTable[object]->ownBuffers == 0;
    ObjectRecord* o = ObjectTable[object];
    if (!RunDeleteCallbacks(object, o)) return;
    DeleteObjectRecord(object);
    AfterDeletion(shared);
}

void DeleteObjects(int first, int last) {
    if (first == 0 || last == 0 || last < first) return;
    const int32_t from = first < 1 ? 1 : first;
    const int32_t to = last > MaxObjectNumber ? MaxObjectNumber : last;
    // The table may grow while callbacks run: its size is read at every number.
    for (int32_t n = from; n <= to && n < ObjectTableSize; ++n)
        if (ObjectExistsSilently(n)) DeleteWithCallbacks(n);
    AfterDeletion(true);
}

void AddObjectDeleteCallback(int object, DeleteCallback function, int value) {
    ObjectRecord* o = Checked(object);
    if (!o) return;
    if (o->deleteCallbackCapacity == 0) {
        o->deleteCallbackCapacity = DeleteCallbackCapacity;
        o->deleteCallbacks = AllocateArray<DeleteCallbackEntry>(DeleteCallbackCapacity);
        for (uint32_t i = 0; o->deleteCallbacks && i < DeleteCallbackCapacity; ++i)
            o->deleteCallbacks[i] = {nullptr, -1};
    }
    if (!o->deleteCallbacks || o->deleteCallbackCount >= o->deleteCallbackCapacity) return;
    o->deleteCallbacks[o->deleteCallbackCount++] = {function, value};
}

void CloneObject(int newObject, int source) { CloneObject(newObject, source, 0); }

void CloneObject(int newObject, int source, int share) {
    if (!CheckObjectFree(newObject) || !CheckObjectOrInstance(source)) return;
    if (newObject >= ObjectTableSize && !GrowObjectTable(newObject)) return;
    ObjectRecord* numbered = ObjectTable[source];
    ObjectRecord* from = numbered->instanceOf ? numbered->instanceOf : numbered;
    // Taken now: an instance under the new number (the source itself, perhaps) gives way below.
    const CollisionBlock collision = numbered->collision;
    const PositionBlock placement = from->placement;
    RestoreOriginalVertices(from);
    ObjectRecord* copy = nullptr;
    if (!CloneObjectRecord(&copy, from)) return;
    if (ObjectTable[newObject]) DeleteObjectRecord(newObject);
    ObjectTable[newObject] = copy;
    CollisionInputsChanged();
    const bool shares = ShareOrCopyKeys(copy, from, share != 0);
    from->appliedFrame = -1.0f;
    ApplyObjectAnimation(from);
    if (!FinishNewObject(newObject, -1.0f)) return;
    if (shares) NoteSharingCopy(copy);
    copy->collision = collision;
    const int32_t pairs = std::min(copy->meshes ? copy->meshCount : 0, from->meshes ? from->meshCount : 0);
    for (int32_t i = 0; i < pairs; ++i)
        if (copy->meshes[i] && from->meshes[i]) ShareMeshEffect(copy->meshes[i], from->meshes[i]);
    RestoreOriginalVertices(copy);
    AddObjectNumber(newObject);
    for (int32_t i = 0; i < pairs; ++i) {
        if (!copy->meshes[i] || !from->meshes[i]) continue;
        CopyMaterialRanges(copy->meshes[i], from->meshes[i]);
        CopyMeshTexturesOrSlots(copy->meshes[i], from->meshes[i]);
    }
    copy->placement = placement;
    CollisionInputsChanged();
}

void InstanceObject(int newObject, int source) {
    if (!CheckObjectFree(newObject) || !CheckObject(source, false)) return;
    if (newObject >= ObjectTableSize && !GrowObjectTable(newObject)) return;
    ObjectRecord* from = ObjectTable[source];
    auto* instance = new (std::nothrow) ObjectRecord;
    if (!instance) return;
    instance->instanceOf = from;
    instance->collision = from->collision;
    instance->lodDistance1 = from->lodDistance1;
    instance->lodDistance2 = from->lodDistance2;
    instance->lodOn = from->lodOn;
    instance->placement.usePivot = from->placement.usePivot;
    instance->placement.pivotMatrix = from->placement.pivotMatrix;
    const int32_t limbs = from->limbCount > 0 ? from->limbCount : 0;
    instance->limbVisibility = AllocateArray<uint8_t>(uint64_t(limbs));
    if (limbs && !instance->limbVisibility) {
        delete instance;
        return;
    }
    if (limbs) std::memset(instance->limbVisibility, 255, size_t(limbs));
    instance->limbCount = limbs;
    if (!PublishObject(newObject, instance)) delete instance;
}

void AddLODToObject(int object, int lodSource, int level, float distance) {
    ObjectRecord* o = Checked(object);
    ObjectRecord* s = o ? Checked(lodSource) : nullptr;
    if (!o || !s) return;
    if (level != 0 && level != 1) {
        RecordRuntimeError(ErrCommandRefused);
        return;
    }
    RestoreOriginalVertices(s);
    o->lodOn = 1;
    (level == 0 ? o->lodDistance1 : o->lodDistance2) = distance;
    o->lodLevel = 0;
    if (s->meshCount <= 0) return;
    for (int32_t i = 0; s->limbs && i < s->limbCount; ++i) {
        FrameRecord* from = s->limbs[i];
        if (!from || !from->mesh) continue;
        for (int32_t j = 0; o->limbs && j < o->limbCount; ++j) {
            FrameRecord* to = o->limbs[j];
            if (!to || !to->mesh) continue;
            MeshRecord*& slot = level == 0 ? to->lodMesh1 : to->lodMesh2;
            if (slot || strcasecmp(from->name, to->name) != 0) continue;
            MeshRecord* m = CopyMeshUnchanged(from->mesh);
            if (!m) continue;
            KeepOriginalVertices(m);
            CopyMeshRenderSettingsIfBound(m, from->mesh);
            if (CopyBones(m, from->mesh) && m->boneCount && AllocateBoneFrameList(m))
                AttachMeshBonesToFrames(m, o->rootFrame);
            // The LOD mesh shows the object's own textures.
            if (to->mesh->textureCount && to->mesh->textures) {
                m->textures = new (std::nothrow) TextureSlot[to->mesh->textureCount];
                if (m->textures) m->textureCount = to->mesh->textureCount;
                CopyMeshTexturesOrSlots(m, to->mesh);
            }
            slot = m;
            ObjectManager.AddMeshToPool(m, false);
        }
    }
}

ObjectRecord* GetObjectRecordChecked(int object) {
    return CheckObjectOrInstance(object) ? ObjectTable[object] : nullptr;
}

void UpdateObjectBounds(int object) {
    if (ObjectRecord* o = Checked(object)) CalculateObjectBounds(o);
}

void SetObjectBufferSharing(int mode) { SetDefaultBufferMode(mode); }

int ObjectNumberExists(int32_t object) {
    if (object < 1 || object > MaxObjectNumber) {
        RecordRuntimeError(7006);
        return 0;
    }
    return ObjectExistsSilently(object) ? 1 : 0;
}

}  // namespace korvo::objects
