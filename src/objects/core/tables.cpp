// The object, mesh and effect tables with their growth and the number checks every command runs;
// creating, deleting and finishing objects; and the library's small services (object lookup,
// positions by collision centre, mesh data for memory blocks, cube textures, capabilities).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/errors.h"
#include "display/display.h"
#include "objects/core/files_internal.h"
#include "objects/core/frames_internal.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/core/pools_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/objects.h"
#include "platform/imaging/device_images.h"

namespace korvo::objects {

// Maps the numbers that commands use to heap records in growable pointer arrays, beside a separate
// list of the object numbers in use. CreateObjectWithLimbs builds a record and PublishObject
// enters it in the table and the list; FinishNewObject then sets up frames, animation, bounds and
// pooling, and DeleteObjectRecord takes it all back, instances first. The check functions guard
// the tables: code that runs after one has returned true may index the table directly. Cube
// textures linked to images are kept in a list of their own, with one counted reference for each
// entry.
ObjectRecord** ObjectTable = nullptr;
uint64_t CollisionInputsEpoch = 1;
int32_t ObjectTableSize = 0;
// The list and ObjectNumberCount change together in AddObjectNumber and RemoveObjectNumber; a
// direct Append or Remove would leave the count behind.
ObjectNumberOrder ObjectNumberList;
int32_t ObjectNumberCount = 0;
MeshRecord** MeshTable = nullptr;
int32_t MeshTableSize = 0;
cSpecialEffect* EffectTable[EffectTableSize] = {};
// While this is 1, the object and limb checks accept instances even for callers that asked for
// none.
uint8_t InstanceAcceptance = 0;

// ---- The number list -----------------------------------------------------------------------------

namespace {

// A copy of `old` (its first `count` entries) in a new zeroed array of `size`; null when memory
// cannot be had.
int32_t* Regrown(const int32_t* old, int32_t count, int32_t size) {
    // The trailing parentheses zero the entries past count. Both arrays need that: 0 is a hole in
    // slots and an unlisted number in where.
    auto* grown = new (std::nothrow) int32_t[size_t(size)]();
    if (grown && old && count > 0) std::memcpy(grown, old, sizeof(int32_t) * size_t(count));
    return grown;
}

}  // namespace

// Makes room for slotsNeeded list entries and for where to be indexed by number. Each array is
// swapped in only after its copy exists, so a false return leaves the list valid, though slots may
// already have grown.
bool ObjectNumberOrder::Reserve(int32_t slotsNeeded, int32_t number) {
    if (slotsNeeded > slotCapacity) {
        // Doubling keeps appending at constant cost on average.
        const int64_t size =
            std::max<int64_t>(slotsNeeded, std::min<int64_t>(2 * int64_t(slotCapacity), INT32_MAX));
        // With a capacity of 16 and 17 slots needed, the size becomes 32. The floor of 16 serves
        // the first call, when the capacity is 0.
        int32_t* grown = Regrown(slots, slotCount, int32_t(std::max<int64_t>(size, 16)));
        if (!grown) return false;
        delete[] slots;
        slots = grown;
        slotCapacity = int32_t(std::max<int64_t>(size, 16));
    }
    if (number >= whereSize) {
        // where is indexed by the object number itself, so it needs number + 1 entries. For number
        // 120, a whereSize of 100 and an object table of 150, the size is 200.
        const int64_t size = std::max<int64_t>(int64_t(number) + 1,
                                               std::max<int64_t>(ObjectTableSize, 2 * int64_t(whereSize)));
        // The cap still leaves room for the number asked for, since Append has refused numbers
        // above MaxObjectNumber.
        const int32_t fitted = int32_t(std::min<int64_t>(size, int64_t(MaxObjectNumber) + 1));
        int32_t* grown = Regrown(where, whereSize, fitted);
        if (!grown) return false;
        delete[] where;
        where = grown;
        whereSize = fitted;
    }
    return true;
}

// Moves the listed numbers down over the holes and keeps their order. where holds positions
// counted from one, so it is rewritten for each number that moves.
void ObjectNumberOrder::Compact() {
    int32_t kept = 0;
    for (int32_t i = 0; i < slotCount; ++i) {
        const int32_t n = slots[i];
        if (n == 0) continue;
        // kept never passes i, so this write cannot overwrite a number that is still to be read.
        slots[kept] = n;
        where[n] = ++kept;
    }
    // Clears the tail, whose old entries would otherwise repeat numbers that were moved down.
    for (int32_t i = kept; i < slotCount; ++i) slots[i] = 0;
    slotCount = kept;
    holes = 0;
}

// Refuses numbers out of range or already listed, so a number stands in the list at most once.
// Zero must stay out because it marks a hole.
bool ObjectNumberOrder::Append(int32_t number) {
    if (number <= 0 || number > MaxObjectNumber || Contains(number)) return false;
    // Holes are closed before they outnumber the listed numbers: the list never takes more than
    // twice the room of its numbers.
    if (holes > 0 && holes >= slotCount - holes) Compact();
    // Runs after the holes are closed, because Compact lowers slotCount. With 10 slots and 5
    // holes, the new number goes in slot 5 and no growth is needed.
    if (!Reserve(slotCount + 1, number)) return false;
    slots[slotCount++] = number;
    where[number] = slotCount;
    CollisionInputsChanged();
    return true;
}

// Leaves a zero in the number's slot instead of shifting the later ones, so a removal costs the
// same wherever the number stands. Append closes the holes later.
void ObjectNumberOrder::Remove(int32_t number) {
    if (!Contains(number)) return;
    slots[where[number] - 1] = 0;
    where[number] = 0;
    ++holes;
    CollisionInputsChanged();
}

// Empties the list and makes room for an object table of the given size: for 50, 16 slots and a
// where array that reaches number 49. A size of 0 or less leaves the list empty and counts as
// success.
bool ObjectNumberOrder::Reset(int32_t size) {
    Release();
    return size <= 0 || Reserve(std::min<int32_t>(size, 16), size - 1);
}

void ObjectNumberOrder::Release() {
    delete[] slots;
    delete[] where;
    slots = where = nullptr;
    // Zero sizes go with the null pointers, so that the next Reserve allocates both arrays afresh.
    slotCount = slotCapacity = holes = whereSize = 0;
    CollisionInputsChanged();
}

// ---- Growth -------------------------------------------------------------------------------------

bool GrowObjectTable(int32_t number) {
    if (number < 0) return false;
    // Grows by 50 entries, or to number + 5 when that is not enough: a table of 100 becomes 150
    // for number 120, but 405 for number 400.
    int64_t size = int64_t(ObjectTableSize) + 50;
    if (number >= size) size = int64_t(number) + 5;
    auto* table = new (std::nothrow) ObjectRecord*[size_t(size)]();
    if (!table) return false;
    // Only the pointers are copied. The records stay where they are, so pointers to them outlive a
    // growth, while a saved pointer into the table does not.
    if (ObjectTable) std::memcpy(table, ObjectTable, sizeof(ObjectRecord*) * size_t(ObjectTableSize));
    delete[] ObjectTable;
    ObjectTable = table;
    ObjectTableSize = int32_t(size);
    return true;
}

// Does nothing when the number already fits, so callers need not test first. On failure the old
// table stays in place.
bool GrowMeshTable(int32_t number) {
    if (number < MeshTableSize) return true;
    const int64_t size = int64_t(number) + 5;
    auto* table = new (std::nothrow) MeshRecord*[size_t(size)]();
    if (!table) return false;
    if (MeshTable) std::memcpy(table, MeshTable, sizeof(MeshRecord*) * size_t(MeshTableSize));
    delete[] MeshTable;
    MeshTable = table;
    MeshTableSize = int32_t(size);
    return true;
}

// Lists the number once; a second call for it succeeds and changes nothing. The object table must
// already be large enough, as the list may not hold more numbers than the table has entries.
bool AddObjectNumber(int32_t number) {
    if (ObjectNumberList.Contains(number)) return true;
    if (ObjectNumberCount >= ObjectTableSize || !ObjectNumberList.Append(number)) return false;
    ++ObjectNumberCount;
    // The queues grow by doubling, not by one entry an object.
    const uint32_t count = uint32_t(ObjectNumberCount);
    const uint32_t room = ObjectManager.queueCapacity;
    // With room for 64, the 63rd object asks for 63 and the 64th for 128, so the queues are
    // enlarged just before they would be full.
    return ObjectManager.SizeQueues(count < room ? count : std::max(count, 2 * room));
}

// Tests for the number first, so that removing one that is not listed cannot lower the count.
void RemoveObjectNumber(int32_t number) {
    if (!ObjectNumberList.Contains(number)) return;
    ObjectNumberList.Remove(number);
    --ObjectNumberCount;
}

// ---- Checks -------------------------------------------------------------------------------------

namespace {

// Gives null for a number past the table's end. The range checks alone do not cover this, since
// the table may be much shorter than MaxObjectNumber.
ObjectRecord* Slot(int32_t object) {
    return object > 0 && object < ObjectTableSize ? ObjectTable[object] : nullptr;
}

bool InRange(int32_t n, int32_t max) { return n >= 1 && n <= max; }

}  // namespace

// Passes an object that has a root frame, or an instance if those are accepted. An instance that
// is not accepted is refused without a runtime error; a bad number records 7006 and an empty slot
// 7008.
bool CheckObject(int32_t object, bool acceptInstance) {
    if (InstanceAcceptance == 1) acceptInstance = true;
    if (!InRange(object, MaxObjectNumber)) {
        RecordRuntimeError(7006);
        return false;
    }
    ObjectRecord* o = Slot(object);
    if (!o) {
        RecordRuntimeError(7008);
        return false;
    }
    if (o->rootFrame) return true;
    if (o->instanceOf) return acceptInstance;
    RecordRuntimeError(7008);
    return false;
}

bool CheckObjectOrInstance(int32_t object) { return CheckObject(object, true); }
bool CheckObjectNotInstance(int32_t object) { return CheckObject(object, false); }

// Answers like CheckObject with instances accepted, but records no error, so it suits code that
// only asks.
bool ObjectExists(int32_t object) {
    if (!InRange(object, MaxObjectNumber)) return false;
    const ObjectRecord* o = Slot(object);
    return o && (o->rootFrame || o->instanceOf);
}

bool ObjectExistsSilently(int32_t object) { return ObjectExists(object); }

bool CheckObjectNumberFree(int32_t object) {
    if (!InRange(object, MaxObjectNumber)) {
        RecordRuntimeError(7006);
        return false;
    }
    const ObjectRecord* o = Slot(object);
    // Only a record with a root frame blocks the number. An instance passes here, and
    // PublishObject deletes it when the new record moves in.
    if (o && o->rootFrame) {
        RecordRuntimeError(7007);
        return false;
    }
    return true;
}

bool CheckObjectFree(int32_t object) { return CheckObjectNumberFree(object); }

// Limbs count from 0, unlike object numbers. After a true return for an ordinary object,
// limbs[limb] is not null; for an instance, the limb must be looked up through instanceOf.
bool CheckObjectLimb(int32_t object, int32_t limb, bool acceptInstance) {
    if (InstanceAcceptance == 1) acceptInstance = true;
    if (!InRange(object, MaxObjectNumber)) {
        RecordRuntimeError(7006);
        return false;
    }
    ObjectRecord* o = Slot(object);
    if (!o) {
        RecordRuntimeError(7008);
        return false;
    }
    if (o->instanceOf && !acceptInstance) return false;
    // An instance passes by its visibility bytes, an ordinary object by its root frame.
    if (!o->limbVisibility && !o->rootFrame) {
        RecordRuntimeError(7008);
        return false;
    }
    // The cast turns a negative limb into a huge number (-1 becomes 4294967295), so one comparison
    // refuses both ends.
    if (uint32_t(limb) > uint32_t(MaxLimbNumber)) {
        RecordRuntimeError(7021);
        return false;
    }
    if (o->instanceOf) {
        // An instance draws its source's limbs and keeps one visibility byte per limb: the limb
        // must be one of those.
        const ObjectRecord* source = o->instanceOf;
        // Both counts are tested because the limb indexes two arrays: the source's limbs and the
        // instance's own visibility bytes.
        if (limb >= source->limbCount || limb >= o->limbCount || !o->limbVisibility) {
            RecordRuntimeError(7023);
            return false;
        }
        return true;
    }
    if (limb >= o->limbCount || !o->limbs || !o->limbs[limb]) {
        RecordRuntimeError(7023);
        return false;
    }
    return true;
}

bool CheckObjectLimbOrInstance(int32_t object, int32_t limb) { return CheckObjectLimb(object, limb, true); }
bool CheckObjectLimbNotInstance(int32_t object, int32_t limb) { return CheckObjectLimb(object, limb, false); }
bool CheckLimb(int32_t object, int32_t limb) { return CheckObjectLimbNotInstance(object, limb); }
bool CheckLimbOrInstance(int32_t object, int32_t limb) { return CheckObjectLimbOrInstance(object, limb); }

bool CheckMeshNumber(int32_t mesh) {
    if (!InRange(mesh, MaxMeshNumber)) {
        RecordRuntimeError(7001);
        return false;
    }
    // The table grows on demand, so a number in the legal range may still lie beyond its end.
    if (mesh >= MeshTableSize || !MeshTable[mesh]) {
        RecordRuntimeError(7003);
        return false;
    }
    return true;
}

bool CheckMesh(int32_t mesh) { return CheckMeshNumber(mesh); }

// Deletes the mesh under the number, if there is one. An empty slot is a success, and false means
// only that the number is out of range.
bool ClearMeshNumber(int32_t mesh) {
    if (!InRange(mesh, MaxMeshNumber)) {
        RecordRuntimeError(7001);
        return false;
    }
    if (mesh < MeshTableSize && MeshTable[mesh]) {
        delete MeshTable[mesh];
        MeshTable[mesh] = nullptr;
    }
    return true;
}

bool DeleteMeshSlot(int32_t mesh) { return ClearMeshNumber(mesh); }

bool CheckEffectNumber(int32_t effect) {
    // Effect numbers start at 1, so the last usable one is EffectTableSize - 1.
    if (effect < 1 || effect >= EffectTableSize) {
        RecordRuntimeError(7721);
        return false;
    }
    if (!EffectTable[effect]) {
        RecordRuntimeError(7722);
        return false;
    }
    return true;
}

bool CheckEffectNumberFree(int32_t effect) {
    if (effect < 1 || effect >= EffectTableSize) {
        RecordRuntimeError(7721);
        return false;
    }
    if (EffectTable[effect]) {
        RecordRuntimeError(7723);
        return false;
    }
    return true;
}

bool CheckEffect(int32_t effect) { return CheckEffectNumber(effect); }
bool CheckEffectFree(int32_t effect) { return CheckEffectNumberFree(effect); }

// ---- Objects ------------------------------------------------------------------------------------

ObjectRecord* GetObjectRecord(int32_t object) {
    // With InstanceAcceptance at 1 this can return an instance's record, which may have no root
    // frame.
    return CheckObjectNotInstance(object) ? ObjectTable[object] : nullptr;
}

void SetInstanceAcceptance(uint8_t accept) { InstanceAcceptance = accept; }

// Puts the record in the table, growing it and removing an earlier holder as needed. The table
// takes the record over only on success; after false the caller still owns it.
bool PublishObject(int32_t object, ObjectRecord* record) {
    if (!record || !InRange(object, MaxObjectNumber)) return false;
    if (object >= ObjectTableSize && !GrowObjectTable(object)) return false;
    if (ObjectTable[object] && ObjectTable[object] != record) {
        // An instance's number counts as free: the instance gives way.
        DeleteObjectRecord(object);
    }
    // Read before the slot is written: publishing the same record again must not count an instance
    // twice at its source.
    const bool placed = ObjectTable[object] != record;
    ObjectTable[object] = record;
    // Needed even when the number is already listed, because AddObjectNumber then returns early
    // without marking the change.
    CollisionInputsChanged();
    if (!AddObjectNumber(object)) {
        ObjectTable[object] = nullptr;
        return false;
    }
    if (placed && record->instanceOf) ++record->instanceOf->instanceCount;
    return true;
}

namespace {

// Builds the frames as a chain, not as siblings: for a limbCount of 3, the root has a child and
// that child has a child. A count of 1 or less gives just the root. Each frame gets an empty mesh.
ObjectRecord* CreateObjectRecord(const char* name, int32_t limbCount) {
    // Holds the record until it is complete, so each early return destroys it.
    std::unique_ptr<ObjectRecord> o(new (std::nothrow) ObjectRecord);
    if (!o) return nullptr;
    o->rootFrame = new (std::nothrow) FrameRecord;
    if (!o->rootFrame) return nullptr;
    // A name that does not fit in NameSize with its terminator is left out, not cut short.
    if (name && strnlen(name, NameSize) < size_t(NameSize)) CopyName(o->rootFrame->name, name);
    o->rootFrame->mesh = new (std::nothrow) MeshRecord;
    if (!o->rootFrame->mesh) return nullptr;
    FrameRecord* previous = o->rootFrame;
    for (int32_t i = 1; i < limbCount; ++i) {
        auto* f = new (std::nothrow) FrameRecord;
        if (!f) return nullptr;
        // The frame joins the chain before its mesh is allocated, so a failure there leaves no
        // frame detached from the record.
        previous->firstChild = f;
        f->parent = previous;
        f->mesh = new (std::nothrow) MeshRecord;
        if (!f->mesh) return nullptr;
        previous = f;
    }
    return o.release();
}

}  // namespace

// Creates and publishes the bare frames. Limb list, bounds and placement are the work of
// FinishNewObject, which this does not call.
bool CreateObjectWithLimbs(int32_t object, const char* name, int32_t limbCount) {
    if (!CheckObjectNumberFree(object)) return false;
    ObjectRecord* record = CreateObjectRecord(name, limbCount);
    if (!record) return false;
    if (!PublishObject(object, record)) {
        delete record;
        return false;
    }
    return true;
}

bool CreateObject(int32_t object, const char* name) { return CreateObjectWithLimbs(object, name, 1); }
bool CreateEmptyObject(int32_t object, const char* name) { return CreateObject(object, name); }

// Removes an object or an instance with all that refers to it. The record stays in its table slot
// until the end, so the steps before can still find it by number.
bool DeleteObjectRecord(int32_t object) {
    if (!ObjectExists(object)) return false;
    ObjectRecord* o = ObjectTable[object];
    ReleaseObjectDependents(object, o);
    if (!o->instanceOf) {
        ObjectManager.RemoveObjectFromPool(o);
        // Every instance of this object goes first, wherever it stands in the list: a deletion
        // takes its number out, so the same position is looked at again. An object that has no
        // instances counted has none to look for; one that has is walked to the end.
        const bool hasInstances = o->instanceCount > 0;
        for (int32_t i = 0; hasInstances && i < ObjectNumberCount;) {
            const int32_t n = ObjectNumberList[i];
            ObjectRecord* other = Slot(n);
            // Each deletion here also lowers o->instanceCount, which is why the loop tests the
            // flag taken before it and not the count.
            if (other && other != o && other->instanceOf == o && DeleteObjectRecord(n)) continue;
            ++i;
        }
    } else {
        FreeArray(o->limbVisibility);
        if (o->instanceOf->instanceCount > 0) --o->instanceOf->instanceCount;
    }
    // The hook is optional and gets a record that still exists; it must run before the delete
    // below.
    if (auto detach = UniverseHooks().ObjectDeleted) detach(o);
    ObjectManager.RemoveStencilEffects(o);
    delete o;
    RemoveObjectNumber(object);
    ObjectTable[object] = nullptr;
    CollisionInputsChanged();
    return true;
}

void ResetObjectTransform(int32_t object) {
    PositionObject(object, 0, 0, 0);
    ScaleObject(object, 100, 100, 100);
    RotateObject(object, 0, 0, 0);
}

void InitObjectCollision(ObjectRecord* o) {
    if (!o) return;
    o->collision.collisionType = 1;
    o->collision.sphereFlag = 1;
    CollisionInputsChanged();
}

// Aims at the origin, which is where ResetObjectTransform has just put a new object. Without a
// camera hook nothing happens.
void AutoPositionCameraOnObject(float range) {
    if (auto f = Module().cameras.AutoPositionCamera) f(0.0f, 0.0f, 0.0f, range);
}

void NotifyScaleChanged(int32_t) {}

namespace {

// A new object that cannot be finished records 7018 and goes; its number is free again.
bool RefuseNewObject(int32_t object) {
    RecordRuntimeError(7018);
    // Both callers get here before the object is marked for pooling, so the record is deleted
    // directly and not through DeleteObjectRecord.
    delete ObjectTable[object];
    ObjectTable[object] = nullptr;
    RemoveObjectNumber(object);
    CollisionInputsChanged();
    return false;
}

}  // namespace

// Turns a published record into a drawable object. The order matters: the frames fill the limb and
// mesh lists that the later steps walk, and the bounds come before the camera step that reads the
// radius. After a false return from a refusal, the record no longer exists.
bool FinishNewObject(int32_t object, float cameraRange) {
    ObjectRecord* o = Slot(object);
    if (!o) return false;
    SetupObjectFrames(o);
    if (o->limbCount <= 0 || !o->limbs) return RefuseNewObject(object);
    AnimationSet* first = o->animationSets;
    // Only the first track of the first animation set decides this for the whole object.
    const bool sampledMatrices = first && first->firstTrack && first->firstTrack->noFrameMatrices == 0;
    if (!sampledMatrices && o->meshCount > 0) {
        AllocateBoneFrameLists(o->meshes, o->meshCount);
        AttachBonesToFrames(o->meshes, o->rootFrame, o->meshCount);
    }
    // Animation sets without a track go.
    for (AnimationSet** at = &o->animationSets; *at;) {
        // at points to the link that leads to the current set, so removing the first set needs no
        // special case.
        AnimationSet* s = *at;
        if (s->firstTrack) {
            at = &s->nextSet;
            continue;
        }
        *at = s->nextSet;
        // Cuts the set off from the chain before the delete, so it no longer points to sets that
        // stay.
        s->nextSet = nullptr;
        delete s;
    }
    SetupAnimationLength(o);
    for (int32_t i = 0; i < o->meshCount; ++i) KeepOriginalVertices(o->meshes[i]);
    for (int32_t i = 0; i < o->limbCount; ++i)
        if (o->limbs[i]) o->limbs[i]->worldValid = 0;
    o->collision.cullRadius = 0.001f;
    o->frameChanged = 1;
    // The per-frame bounds of a long animation may not be had: a failed allocation is a failed
    // load, not an object that is never drawn.
    if (!CalculateObjectBounds(o)) return RefuseNewObject(object);
    ResetObjectTransform(object);
    InitObjectCollision(o);
    // Exactly -1 asks for the object's own collision radius; other values are passed on as the
    // range.
    AutoPositionCameraOnObject(cameraRange == -1.0f ? o->collision.radius : cameraRange);
    o->needsPooling = 1;
    // Copied once, so a later SetDefaultBufferMode does not alter objects already finished.
    o->ownBuffers = Module().defaultOwnBuffers;
    ObjectManager.MarkObjectChanged(o);
    ObjectManager.changed = 1;
    Module().objectsChanged = 1;
    return true;
}

// Places the object so that its collision centre lands on the given point. With a centreOffset of
// (0, 5, 0) and the point (10, 20, 30), the position becomes (10, 15, 30), and GetObjectCentreY
// gives 20 again.
int SetObjectCentrePosition(int32_t object, float x, float y, float z) {
    if (!CheckObjectNotInstance(object)) return 0;
    ObjectRecord* o = ObjectTable[object];
    o->collision.moved = 1;
    o->placement.position = Vec3{x, y, z} - o->collision.centreOffset;
    CollisionInputsChanged();
    return 0;
}

namespace {
float CentreComponent(int32_t object, int axis) {
    // A refused object gives 0, which a caller cannot tell from a centre at 0.
    if (!CheckObjectNotInstance(object)) return 0;
    const ObjectRecord* o = ObjectTable[object];
    const Vec3 c = o->placement.position + o->collision.centreOffset;
    return axis == 0 ? c.x : axis == 1 ? c.y : c.z;
}
}  // namespace

float GetObjectCentreX(int32_t object) { return CentreComponent(object, 0); }
float GetObjectCentreY(int32_t object) { return CentreComponent(object, 1); }
float GetObjectCentreZ(int32_t object) { return CentreComponent(object, 2); }

char* GetObjectLibraryText() { return AllocateString(""); }

// ---- Meshes for memory blocks -------------------------------------------------------------------

void GetMeshData(int32_t mesh, uint32_t* fvf, uint32_t* vertexSize, uint32_t* vertexCount, uint8_t** data,
                 uint32_t* size, int flag) {
    // Flag 1 fetches the mesh into a new block; other values free a block fetched earlier. Each
    // fetch therefore needs a second call to give its memory back.
    if (flag != 1) {
        if (data) {
            FreeArray(*data);
        }
        return;
    }
    if (!CheckMeshNumber(mesh) || !data) return;
    // Expanding the indices changes the mesh, so it is done on a copy and the mesh in the table
    // stays indexed.
    MeshRecord copy;
    if (!CopyWholeMesh(&copy, MeshTable[mesh])) return;
    ExpandIndexedMesh(&copy);
    const uint64_t bytes = uint64_t(copy.vertexCount) * copy.vertexSize;
    uint8_t* block = AllocateArray<uint8_t>(bytes);
    // A mesh without vertices is no failure: it goes on with a size of 0. A failed allocation
    // returns before an output is written.
    if (bytes && !block) return;
    if (bytes) std::memcpy(block, copy.vertices, size_t(bytes));
    if (fvf) *fvf = copy.fvf;
    if (vertexSize) *vertexSize = copy.vertexSize;
    if (vertexCount) *vertexCount = copy.vertexCount;
    *data = block;
    if (size) *size = uint32_t(bytes);
}

bool MakeMeshFromData(int32_t mesh, uint32_t fvf, uint32_t vertexSize, const uint8_t* data,
                      uint32_t vertexCount) {
    // The old mesh goes first, so a failure further down leaves the number empty.
    if (!ClearMeshNumber(mesh)) return false;
    auto* m = new (std::nothrow) MeshRecord;
    if (!m) return false;
    // The mesh enters the table only when it is built and its slot exists; until then it is
    // deleted here on failure.
    if (!MakeMeshFromVertices(m, fvf, vertexSize, data, vertexCount, 4) || !GrowMeshTable(mesh)) {
        delete m;
        return false;
    }
    MeshTable[mesh] = m;
    return true;
}

// ---- Capabilities and small services ------------------------------------------------------------

gfx::CubeTexture* MakeCubeTexture(int i1, int i2, int i3, int i4, int i5, int i6) {
    ImageServices& images = Module().images;
    gfx::Device* d = Device();
    if (!d || !images.GetImageWidth || !images.GetImageTexture) return nullptr;
    // The first image's width sets the edge of all six faces.
    const int edge = images.GetImageWidth(i1);
    if (edge <= 0) return nullptr;
    gfx::CubeTexture* cube = nullptr;
    if (gfx::Failed(d->CreateCubeTexture(uint32_t(edge), 1, gfx::UsageRenderTarget, gfx::FmtA8R8G8B8,
                                         gfx::PoolDefault, &cube, nullptr)))
        return nullptr;
    const int faces[6] = {i1, i2, i3, i4, i5, i6};
    for (int face = 0; face < 6; ++face) {
        gfx::Surface* target = nullptr;
        // A face that cannot be reached is skipped, and the cube is still returned.
        if (gfx::Failed(cube->GetCubeMapSurface(gfx::CubeFace(face), 0, &target)) || !target) continue;
        gfx::BaseTexture* source = images.GetImageTexture(faces[face]);
        if (source && source->GetType() == gfx::RtypeTexture) {
            imaging::LevelSurface level(source, 0);
            if (level.get())
                imaging::LoadSurfaceFromSurface(target, nullptr, level.get(), nullptr, imaging::FilterDefault,
                                                0);
        }
        target->Release();
    }
    return cube;
}

namespace {

// A cube texture and the images linked to its faces; the entry holds one reference.
struct CubeLink {
    gfx::CubeTexture* cube = nullptr;
    int images[6] = {};
};
// The one list shared by linking and both ways of releasing. It comes back by reference, so
// callers change the list itself.
std::vector<CubeLink>& CubeLinks() {
    static std::vector<CubeLink> links;
    return links;
}

// Clears the links that still name the entry's texture (an image made again under the number
// has links of its own) and gives up the entry's reference.
void DropCubeLink(const CubeLink& link) {
    ImageServices& images = Module().images;
    if (images.SetImageLink)
        for (int image : link.images) {
            // Stays null when there is no GetImageLink. No link then matches the cube, and only
            // the reference is given up.
            void* named = nullptr;
            if (images.GetImageLink) images.GetImageLink(image, &named, nullptr);
            if (named == link.cube) images.SetImageLink(image, nullptr, 0);
        }
    link.cube->Release();
}

}  // namespace

void LinkCubeTextureToImages(gfx::CubeTexture* cube, const int images[6]) {
    ImageServices& s = Module().images;
    if (!cube || !s.SetImageLink) return;
    CubeLink link;
    link.cube = cube;
    for (int face = 0; face < 6; ++face) {
        link.images[face] = images[face];
        s.SetImageLink(images[face], cube, face);
    }
    // This reference belongs to the list entry and is given back in DropCubeLink. The caller's own
    // reference is untouched.
    cube->AddRef();
    CubeLinks().push_back(link);
}

// Gives up a slot's reference, and the link entry too once nothing else holds the cube. With one
// slot and one entry the count goes from 2 to 1, and dropping the entry ends it; with two slots it
// goes from 3 to 2 and the entry stays.
void ReleaseSlotTexture(gfx::BaseTexture* texture) {
    if (!texture) return;
    std::vector<CubeLink>& links = CubeLinks();
    auto it = links.begin();
    while (it != links.end() && static_cast<gfx::BaseTexture*>(it->cube) != texture) ++it;
    // Release gives the references left: one means only the links still hold the texture.
    if (texture->Release() != 1 || it == links.end()) return;
    // Copied because erase ends the life of the entry that the iterator points to.
    const CubeLink link = *it;
    links.erase(it);
    DropCubeLink(link);
}

void ReleaseCubeTextureLinks() {
    std::vector<CubeLink> links;
    // The swap empties the shared list before the first release, so no entry can be dropped twice.
    links.swap(CubeLinks());
    for (const CubeLink& link : links) DropCubeLink(link);
}

int StencilAvailable() {
    gfx::Device* d = Device();
    if (!d) return 0;
    gfx::Surface* depth = nullptr;
    if (gfx::Failed(d->GetDepthStencilSurface(&depth)) || !depth) return 0;
    // Zeroed so that a failed GetDesc leaves a format that matches none of those below.
    gfx::SurfaceDesc desc{};
    depth->GetDesc(&desc);
    // GetDepthStencilSurface adds a reference, which has to be given back on this path.
    depth->Release();
    const bool format =
        desc.format == gfx::FmtD24S8 || desc.format == gfx::FmtD15S1 || desc.format == gfx::FmtD24X4S4;
    return format && (Module().caps.stencilCaps & 0xC7) ? 1 : 0;
}

int ClipPlanesAvailable() { return Module().caps.maxUserClipPlanes >= 1 ? 1 : 0; }

int BumpMappingAvailable() {
    const gfx::Caps& c = Module().caps;
    // Texture operation n is reported in bit n - 1, so operation 1 is bit 0. The other capability
    // tests below shift the same way.
    constexpr uint32_t bump = 1u << (gfx::TopBumpEnvMap - 1),
                       luminance = 1u << (gfx::TopBumpEnvMapLuminance - 1);
    return (c.textureOpCaps & (bump | luminance)) && c.maxTextureBlendStages > 2 ? 1 : 0;
}

int BlendOperationsAvailable() {
    const gfx::Caps& c = Module().caps;
    const uint32_t bits = (1u << (gfx::TopBlendDiffuseAlpha - 1)) | (1u << (gfx::TopPremodulate - 1)) |
                          (1u << (gfx::TopModulateAlphaAddColor - 1));
    // One of the three operations is enough.
    return (c.textureOpCaps & bits) ? 1 : 0;
}

int Dot3Available() {
    const gfx::Caps& c = Module().caps;
    return (c.textureOpCaps & (1u << (gfx::TopDotProduct3 - 1))) && c.maxTextureBlendStages > 1 ? 1 : 0;
}

// The display module keeps the one table of bits per pixel by format.
int GetFormatBits(uint32_t format) { return display::GetFormatDepth(format); }

uint32_t PackVectorColour(float x, float y, float z, float alpha) {
    // Maps -1..1 to 1..255, with 0 at 128. Components must lie in that range, as only the low 8
    // bits are kept.
    auto channel = [](float c) { return uint32_t(int32_t(c * 127.0f + 128.0f)) & 0xFF; };
    const uint32_t a = uint32_t(int32_t(alpha * 255.0f)) & 0xFF;
    // The vector (0, 0, 1) with alpha 1 packs to 0xFF8080FF.
    return (a << 24) | (channel(x) << 16) | (channel(y) << 8) | channel(z);
}

// The setting is the reverse of the mode: 0 turns own buffers on, 1 turns them off, and other
// modes change nothing.
void SetDefaultBufferMode(int mode) {
    if (mode == 0)
        Module().defaultOwnBuffers = 1;
    else if (mode == 1)
        Module().defaultOwnBuffers = 0;
}

}  // namespace korvo::objects
