// The limb commands: adding, removing and re-hanging limbs (with the objects glued to them, the
// instances' visibility bytes and the bones and tracks that name them kept right), placing a limb
// in its parent, showing and hiding it, changing its mesh or surface, and the limb queries and
// listing. Limb numbers run depth-first from the root (limb 0).
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "core/checklist.h"
#include "core/core_data.h"
#include "core/errors.h"
#include "objects/commands/commands_internal.h"
#include "objects/core/frames_internal.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/core/pools_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/mesh/mesh_ops_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

namespace {

// Each command checks its numbers first, turns them into a FrameRecord through the limb list of
// the object or, for an instance, of its source, and then reads or changes that frame or its mesh.
// Removing and linking share one sequence: a LimbRenumbering copies the old limb list, the tree is
// edited, RebuildObjectLists runs, and Finish carries glue and visibility over to the new numbers.
// Breaking that order loses the only link between an old number and its frame. Queries answer 0 or
// null when their check fails.
constexpr int32_t ErrLimbIllegal = 7021;
constexpr int32_t ErrLimbMissing = 7023;
constexpr int32_t ErrLimbNumberNotNext = 7026;
constexpr int32_t ErrLimbNotAdded = 7028;
constexpr int32_t ErrLimbWithoutMesh = 7032;

// Indexes the table with no range or null check of its own, so a Check function must have accepted
// the number first.
ObjectRecord* ObjectOf(int object) { return ObjectTable[object]; }

// The limb of a checked object, or of an instance's source.
FrameRecord* LimbOf(ObjectRecord* o, int limb) {
    // An instance borrows its source's limbs, so the bound tested is the source's limbCount. With
    // 3 limbs, numbers 0 to 2 give a frame and -1 or 3 give null.
    ObjectRecord* owner = o->instanceOf ? o->instanceOf : o;
    return owner->limbs && limb >= 0 && limb < owner->limbCount ? owner->limbs[limb] : nullptr;
}

// Callers still test the result: null comes from a failed check as well as from an empty slot in
// the limb list.
FrameRecord* CheckedLimb(int object, int limb) {
    return CheckLimb(object, limb) ? LimbOf(ObjectOf(object), limb) : nullptr;
}

// Adds the frame and its descendants to the set. The starting frame's own siblings are left out,
// so removing one limb does not take its neighbours along. The frame must not be null.
void CollectSubtree(FrameRecord* frame, std::unordered_set<const FrameRecord*>* frames) {
    frames->insert(frame);
    for (FrameRecord* c = frame->firstChild; c; c = c->nextSibling) CollectSubtree(c, frames);
}

// Searches depth-first below `top` and counts `top` itself as inside. LinkLimb relies on this to
// refuse a parent that lies under the child being moved.
bool InSubtree(const FrameRecord* frame, FrameRecord* top) {
    if (frame == top) return true;
    for (FrameRecord* c = top->firstChild; c; c = c->nextSibling)
        if (InSubtree(frame, c)) return true;
    return false;
}

// An edit that renumbers an object's limbs or removes some: objects glued to one of its limbs
// follow that limb's frame to its new number (or are unglued where they stand when it goes), and
// the instances' visibility bytes follow their frames.
class LimbRenumbering {
  public:
    // Has to be built before the tree or the limb list changes, because it records which frame
    // each old number meant. `number` is the object's own number, which is what glued objects
    // store.
    LimbRenumbering(int32_t number, ObjectRecord* o) : object(o) {
        if (o->limbs && o->limbCount > 0) before.assign(o->limbs, o->limbs + o->limbCount);
        // Without glued objects the scan over the object list is skipped; the copied list is still
        // needed for the visibility bytes.
        if (!AnyObjectGlued) return;
        for (int32_t k = 0; k < ObjectNumberCount; ++k) {
            const int32_t n = ObjectNumberList[k];
            ObjectRecord* other = n > 0 && n < ObjectTableSize ? ObjectTable[n] : nullptr;
            if (!other || other == o || !other->placement.glued || other->placement.gluedObject != number)
                continue;
            // A negative glue number names the same limb as its magnitude. The sign is split off
            // here and put back by Finish: -3 is stored as the frame of limb 3 with `negative`
            // set.
            const int32_t limb = other->placement.gluedLimb;
            const int32_t index = limb < 0 ? -limb : limb;
            // A number past the old list gives a null frame; Removing and Finish both skip such an
            // entry, so its glue stays unchanged.
            FrameRecord* frame = index < int32_t(before.size()) ? before[size_t(index)] : nullptr;
            glued.push_back({other, frame, limb < 0});
        }
    }
    // The frame and everything below it are about to go.
    void Removing(FrameRecord* frame) {
        // Must run while the subtree is still linked, since the set is gathered by walking the
        // child pointers.
        std::unordered_set<const FrameRecord*> going;
        CollectSubtree(frame, &going);
        for (Glued& g : glued) {
            if (!g.frame || !going.count(g.frame)) continue;
            // Ungluing comes before the frame is deleted, and the null that follows keeps Finish
            // from reading limbNumber out of a deleted frame.
            UnglueWhereStanding(g.object);
            g.frame = nullptr;
        }
    }
    // After the lists were rebuilt.
    void Finish() {
        // Reads the numbers the rebuilt lists gave the frames. If limb 2 goes with its child 3,
        // old limb 4 becomes 2, and an object glued to -4 ends up glued to -2.
        for (const Glued& g : glued)
            if (g.frame)
                g.object->placement.gluedLimb = g.negative ? -g.frame->limbNumber : g.frame->limbNumber;
        // The old list goes along in its old order, so that visibility can be matched by frame
        // rather than by number. After a removal it still holds the addresses of frames that are
        // gone.
        SyncInstanceVisibility(object, before.data(), int32_t(before.size()));
    }

  private:
    // One object glued to the edited object. A null `frame` means there is nothing to renumber.
    struct Glued {
        ObjectRecord* object;
        FrameRecord* frame;
        bool negative;
    };
    ObjectRecord* object;
    // The limb list at construction, indexed by old limb number.
    std::vector<FrameRecord*> before;
    std::vector<Glued> glued;
};

// Bones and tracks of the object that name a frame about to go let go of it.
void ForgetFrames(ObjectRecord* o, const std::unordered_set<const FrameRecord*>& going) {
    for (int32_t i = 0; o->limbs && i < o->limbCount; ++i) {
        FrameRecord* limb = o->limbs[i];
        // Limbs that are going themselves are skipped, as their meshes go with them; only meshes
        // that stay can be left with a pointer to a deleted frame.
        if (!limb || going.count(limb)) continue;
        for (int k = 0; k < LimbMeshCount; ++k) {
            MeshRecord* m = LimbMesh(limb, k);
            for (uint32_t b = 0; m && m->boneFrames && b < m->boneCount; ++b) {
                if (!going.count(m->boneFrames[b])) continue;
                // The bone keeps its place in the array, so the indexes of the other bones and
                // boneCount stay valid. Its matrix pointer is cleared together with the frame
                // pointer.
                m->boneFrames[b] = nullptr;
                if (m->boneMatrices) m->boneMatrices[b] = nullptr;
            }
        }
    }
    // Only the first set's tracks are visited here, and while the frames still exist. Clearing the
    // frame pointers in every set is left to ForgetTrackFrames.
    if (!o->animationSets) return;
    for (AnimationTrack* t = o->animationSets->firstTrack; t; t = t->nextTrack)
        if (going.count(t->frame)) HandOverSharedKeys(t);
}

// Compares addresses and never reads through them, so it can run after the frames were deleted.
// Every track of every set is visited.
void ForgetTrackFrames(ObjectRecord* o, const std::unordered_set<const FrameRecord*>& gone) {
    for (AnimationSet* s = o->animationSets; s; s = s->nextSet)
        for (AnimationTrack* t = s->firstTrack; t; t = t->nextTrack)
            if (gone.count(t->frame)) t->frame = nullptr;
}

// The limb's offset (0), rotation (1) or scale (2) in percent.
void PlaceLimb(int object, int limb, int what, float x, float y, float z, int update) {
    FrameRecord* f = CheckedLimb(object, limb);
    if (!f) return;
    ObjectRecord* o = ObjectOf(object);
    // Any value other than 0 and 1 takes the scale branch, where 100 percent becomes a factor of 1
    // and 50 percent a factor of 0.5.
    if (what == 0)
        SetFrameOffset(f, x, y, z);
    else if (what == 1)
        SetFrameRotation(f, x, y, z);
    else
        SetFrameScale(f, x / 100.0f, y / 100.0f, z / 100.0f);
    o->frameChanged = 1;
    // Until the next animation update recombines the tree.
    f->combinedMatrix = f->localMatrix;
    // The cached world position and angles came from the previous matrix; clearing the flag marks
    // them as stale.
    f->worldValid = 0;
    // Only an `update` of exactly 1 recalculates the bounds at once.
    if (update == 1) CalculateObjectBounds(o);
    if (what == 0) {
        // Only an offset reapplies the object's scale. The record holds factors while ScaleObject
        // takes percent, so 1.5 is handed over as 150 and the scale itself stays the same.
        const Vec3 s = o->placement.scale;
        ScaleObject(object, s.x * 100.0f, s.y * 100.0f, s.z * 100.0f);
    }
}

// The limb's mesh, for the surface commands; null (nothing done) without one.
MeshRecord* SurfaceMesh(int object, int limb) {
    FrameRecord* f = CheckedLimb(object, limb);
    return f ? f->mesh : nullptr;
}

// A mesh operation on the limb's mesh; 116 while the operation is not in the library.
template <class Op, class... Args>
void OnLimbMesh(int object, int limb, Op op, Args... args) {
    // The limb is checked before the operation, so a bad number is reported even when the
    // operation is absent. A valid limb without a mesh is passed over with no error.
    if (!CheckLimb(object, limb)) return;
    if (!op) return RecordNotProvided();
    if (FrameRecord* f = LimbOf(ObjectOf(object), limb); f && f->mesh) op(f->mesh, args...);
}

// Selects what LimbValue reads. The first three are stored on the frame; the last two are brought
// up to date by UpdateLimbWorldInfo before they are read.
enum class Read { Offset, Angle, Scale, Position, Direction };

float LimbValue(int object, int limb, Read what, int axis) {
    // Position is the one value that accepts an instance, because its branch below can place the
    // source's limb by the instance.
    const bool instancesToo = what == Read::Position;
    if (!(instancesToo ? CheckLimbOrInstance(object, limb) : CheckLimb(object, limb))) return 0;
    ObjectRecord* o = ObjectOf(object);
    FrameRecord* f = LimbOf(o, limb);
    if (!f) return 0;
    Vec3 v;
    switch (what) {
        case Read::Offset:
            v = f->offset;
            break;
        case Read::Angle:
            v = f->rotation;
            break;
        case Read::Scale:
            // Back to percent, the unit ScaleLimb takes: a stored factor of 0.5 reads as 50.
            v = f->scale * 100.0f;
            break;
        case Read::Position:
            if (o->instanceOf) {
                // The source's limb placed by the instance, worked out aside: the source keeps
                // its own cached world values.
                FrameRecord aside;
                aside.combinedMatrix = f->combinedMatrix;
                UpdateLimbWorldInfo(o, &aside);
                v = aside.worldPosition;
            } else {
                UpdateLimbWorldInfo(o, f);
                v = f->worldPosition;
            }
            break;
        case Read::Direction:
            UpdateLimbWorldInfo(o, f);
            v = f->worldAngles;
            break;
    }
    // 0 gives x, 1 gives y and any other axis z.
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// The texture name a limb's mesh shows: subset 0's with material ranges, else slot 0's.
const char* LimbTextureText(const FrameRecord* f) {
    const MeshRecord* m = f->mesh;
    if (!m) return "";
    // With material ranges switched on the texture slots are not consulted, even when there are no
    // ranges to name a texture. No path returns null.
    if (m->multiMaterialOn)
        return m->multiMaterials && m->multiMaterialCount ? m->multiMaterials[0].name : "";
    return m->textures && m->textureCount ? m->textures[0].fileName : "";
}

int LimbTextureOfStage(int object, int limb, int stage) {
    FrameRecord* f = CheckedLimb(object, limb);
    if (!f || !f->mesh || !f->mesh->textures) return 0;
    // The negative test comes first, because the cast would turn -1 into a huge unsigned number.
    if (stage < 0 || uint32_t(stage) >= f->mesh->textureCount) return 0;
    return f->mesh->textures[stage].imageNumber;
}

}  // namespace

// ---- Tree edits -----------------------------------------------------------------------------------

void AddLimb(int object, int limb, int mesh) {
    if (!CheckObject(object, false) || !CheckMesh(mesh)) return;
    ObjectRecord* o = ObjectOf(object);
    // A negative number skips this check. A mismatch is recorded but does not stop the command:
    // asking for 5 on an object with 3 limbs records the error and adds limb 3.
    if (limb >= 0 && limb != o->limbCount) RecordRuntimeError(ErrLimbNumberNotNext);
    // The limb gets a mesh of its own, so later surface changes to it do not reach the mesh in the
    // table.
    MeshRecord* copy = CopyMeshUnchanged(MeshTable[mesh]);
    if (!copy) return;
    auto* f = new (std::nothrow) FrameRecord;
    if (!f) {
        RecordRuntimeError(ErrLimbNotAdded);
        // No frame has taken over the copy yet, so it has to be freed here.
        delete copy;
        return;
    }
    KeepOriginalVertices(copy);
    copy->layoutChanged = 1;
    CopyName(f->name, "new limb");
    f->mesh = copy;
    // The new frame is hung at the end of the root's sibling chain, not below the root. Use
    // LinkLimb to give it a parent.
    FrameRecord* last = o->rootFrame;
    while (last->nextSibling) last = last->nextSibling;
    last->nextSibling = f;
    // An object with animation also needs a track for the new frame.
    if (o->animationSets) AddTrackForFrame(o, f);
    // The new limb comes last in the depth-first order: no other limb changes its number.
    RebuildObjectLists(o);
    o->boundsDirty = 1;
    CollisionInputsChanged();
    ObjectManager.MarkObjectChanged(o);
    ObjectManager.NoteMeshChanges(o);
    // No old list is passed, since no existing number moved.
    SyncInstanceVisibility(o, nullptr, 0);
}

void RemoveLimb(int object, int limb) {
    FrameRecord* f = CheckedLimb(object, limb);
    if (!f) return;
    // The root carries the rest of the tree and can't be removed.
    if (limb == 0) {
        RecordRuntimeError(ErrLimbIllegal);
        return;
    }
    ObjectRecord* o = ObjectOf(object);
    // The old numbering is captured and the glue released while the frames are still alive.
    LimbRenumbering renumbering(object, o);
    renumbering.Removing(f);
    // Kept in a local set because the same addresses are needed again after the frames have been
    // deleted.
    std::unordered_set<const FrameRecord*> going;
    CollectSubtree(f, &going);
    // Bones let go of the frames, and the frames' meshes are released, before DeleteLimbFrame
    // runs; the other order would leave pointers to deleted frames in use.
    ForgetFrames(o, going);
    ReleaseFrameMeshes(o, f, false);
    if (!DeleteLimbFrame(o, f)) RecordRuntimeError(ErrLimbMissing);
    ForgetTrackFrames(o, going);
    // Has to come before Finish, which reads the new limb numbers.
    RebuildObjectLists(o);
    o->boundsDirty = 1;
    CollisionInputsChanged();
    ObjectManager.MarkObjectChanged(o);
    renumbering.Finish();
}

void LinkLimb(int object, int parent, int child) {
    if (!CheckLimb(object, parent) || !CheckLimb(object, child)) return;
    ObjectRecord* o = ObjectOf(object);
    // The list is indexed directly here, which the two CheckLimb calls above allow.
    FrameRecord* p = o->limbs[parent];
    FrameRecord* c = o->limbs[child];
    // Not the root, not onto itself, and not under its own descendant (the subtree would be cut
    // off the tree).
    if (child == 0 || child == parent || InSubtree(p, c)) {
        RecordRuntimeError(ErrLimbIllegal);
        return;
    }
    // Taken before MoveFrame because numbers can shift although no frame goes. With limbs 1 and 2
    // both under the root, linking 1 below 2 makes old limb 2 number 1 and old limb 1 number 2.
    LimbRenumbering renumbering(object, o);
    if (!MoveFrame(o, c, p)) RecordRuntimeError(ErrLimbMissing);
    RebuildObjectLists(o);
    o->boundsDirty = 1;
    CollisionInputsChanged();
    ObjectManager.MarkObjectChanged(o);
    renumbering.Finish();
}

// ---- Placement of a limb ----------------------------------------------------------------------------

void OffsetLimb(int object, int limb, float x, float y, float z) { PlaceLimb(object, limb, 0, x, y, z, 0); }
void RotateLimb(int object, int limb, float x, float y, float z) { PlaceLimb(object, limb, 1, x, y, z, 0); }
// An `update` of 1 also recalculates the object's bounds; the shorter overload passes 0.
void RotateLimb(int object, int limb, float x, float y, float z, int update) {
    PlaceLimb(object, limb, 1, x, y, z, update);
}
void ScaleLimb(int object, int limb, float x, float y, float z) { PlaceLimb(object, limb, 2, x, y, z, 0); }
void ScaleLimb(int object, int limb, float x, float y, float z, int update) {
    PlaceLimb(object, limb, 2, x, y, z, update);
}

namespace {

void SetLimbShown(int object, int limb, uint8_t shown) {
    if (!CheckLimbOrInstance(object, limb)) return;
    ObjectRecord* o = ObjectOf(object);
    if (o->instanceOf) {
        // An instance keeps visibility in its own bytes, so the source and its other instances are
        // not affected. The number must lie below both limb counts; otherwise nothing changes and
        // no error is recorded.
        if (o->limbVisibility && limb >= 0 && limb < o->instanceOf->limbCount && limb < o->limbCount)
            o->limbVisibility[limb] = shown;
        return;
    }
    // Outside instances the flag lives on the mesh, so a limb without one has nothing to show or
    // hide.
    if (FrameRecord* f = LimbOf(o, limb); f && f->mesh) f->mesh->visible = shown;
}

}  // namespace

void HideLimb(int object, int limb) { SetLimbShown(object, limb, 0); }
void ShowLimb(int object, int limb) { SetLimbShown(object, limb, 1); }

// ---- Meshes and surfaces ------------------------------------------------------------------------------

void ChangeLimbMesh(int object, int limb, int mesh) {
    if (!CheckMesh(mesh)) return;
    FrameRecord* f = CheckedLimb(object, limb);
    if (!f) return;
    ObjectRecord* o = ObjectOf(object);
    MeshRecord* copy = CopyMeshUnchanged(MeshTable[mesh]);
    if (!copy) return;
    MeshRecord* old = f->mesh;
    // This replaces a mesh and does not supply a first one: a limb without a mesh records the
    // error, and the unused copy is freed.
    if (!old) {
        RecordRuntimeError(ErrLimbWithoutMesh);
        delete copy;
        return;
    }
    // The copy keeps the limb's textures and render settings.
    if (old->textures && old->textureCount) {
        // The slots must exist, in the old mesh's number, before the textures are copied over
        // below.
        copy->textures = new (std::nothrow) TextureSlot[old->textureCount];
        if (copy->textures) copy->textureCount = old->textureCount;
    }
    CopyMeshTexturesOrSlots(copy, old);
    CopyMeshRenderSettingsIfBound(copy, old);
    KeepOriginalVertices(copy);
    // The old mesh is detached from the object before ReplaceLimbMesh puts the copy in its place;
    // `old` must not be used after that.
    ReleaseMeshBeforeFree(o, old);
    ReplaceLimbMesh(f, copy);
    // The object's lists still refer to the replaced mesh until they are rebuilt, so this comes
    // before the bounds are calculated.
    RebuildObjectLists(o);
    CalculateObjectBounds(o);
    ObjectManager.NoteMeshChanges(o);
}

void TextureLimb(int object, int limb, int image) {
    OnLimbMesh(object, limb, MeshOperations().SetMeshTexture, -1, image);
}
void TextureLimbStage(int object, int limb, int stage, int image) {
    OnLimbMesh(object, limb, MeshOperations().SetMeshStageImage, stage, image);
}
void ColourLimb(int object, int limb, uint32_t colour) {
    OnLimbMesh(object, limb, MeshOperations().SetMeshColour, colour);
}
void ScrollLimbTexture(int object, int limb, float u, float v) {
    OnLimbMesh(object, limb, MeshOperations().ScrollMeshUV, 0, u, v);
}
void ScaleLimbTexture(int object, int limb, float u, float v) {
    OnLimbMesh(object, limb, MeshOperations().ScaleMeshUV, 0, u, v);
}
void SmoothLimbNormals(int object, int limb, float percent) {
    // Percent is limited to 0 to 100 and then turned into a fraction: 250 gives 1.0, -20 gives 0
    // and 50 gives 0.5.
    OnLimbMesh(object, limb, MeshOperations().SmoothMeshNormals, std::clamp(percent, 0.0f, 100.0f) / 100.0f);
}
// The cast selects the float overload; without it this function would call itself.
void SmoothLimbNormals(int object, int limb, int percent) { SmoothLimbNormals(object, limb, float(percent)); }

void GenerateLimbNormals(int object, int limb) {
    // Calls the generator directly instead of going through the operation table, so it cannot end
    // in RecordNotProvided.
    if (MeshRecord* m = SurfaceMesh(object, limb)) GenerateMeshNormals(m);
}

// ---- Queries ----------------------------------------------------------------------------------------

int LimbExist(int object, int limb) {
    if (!CheckObjectOrInstance(object)) return 0;
    // The unsigned comparison also catches negative numbers, since -1 becomes 4294967295. A number
    // within the limit but past the last limb is no error and simply gives 0.
    if (uint32_t(limb) > uint32_t(MaxLimbNumber)) {
        RecordRuntimeError(ErrLimbIllegal);
        return 0;
    }
    const ObjectRecord* o = ObjectOf(object);
    const ObjectRecord* owner = o->instanceOf ? o->instanceOf : o;
    return limb < owner->limbCount ? 1 : 0;
}

int LimbValid(int object, int limb) { return CheckLimb(object, limb) ? 1 : 0; }

float LimbOffsetX(int object, int limb) { return LimbValue(object, limb, Read::Offset, 0); }
float LimbOffsetY(int object, int limb) { return LimbValue(object, limb, Read::Offset, 1); }
float LimbOffsetZ(int object, int limb) { return LimbValue(object, limb, Read::Offset, 2); }
float LimbAngleX(int object, int limb) { return LimbValue(object, limb, Read::Angle, 0); }
float LimbAngleY(int object, int limb) { return LimbValue(object, limb, Read::Angle, 1); }
float LimbAngleZ(int object, int limb) { return LimbValue(object, limb, Read::Angle, 2); }
float LimbPositionX(int object, int limb) { return LimbValue(object, limb, Read::Position, 0); }
float LimbPositionY(int object, int limb) { return LimbValue(object, limb, Read::Position, 1); }
float LimbPositionZ(int object, int limb) { return LimbValue(object, limb, Read::Position, 2); }
float LimbDirectionX(int object, int limb) { return LimbValue(object, limb, Read::Direction, 0); }
float LimbDirectionY(int object, int limb) { return LimbValue(object, limb, Read::Direction, 1); }
float LimbDirectionZ(int object, int limb) { return LimbValue(object, limb, Read::Direction, 2); }
float LimbScaleX(int object, int limb) { return LimbValue(object, limb, Read::Scale, 0); }
float LimbScaleY(int object, int limb) { return LimbValue(object, limb, Read::Scale, 1); }
float LimbScaleZ(int object, int limb) { return LimbValue(object, limb, Read::Scale, 2); }

int LimbTexture(int object, int limb) { return LimbTextureOfStage(object, limb, 0); }

int LimbVisible(int object, int limb) {
    if (!CheckLimbOrInstance(object, limb)) return 0;
    const ObjectRecord* o = ObjectOf(object);
    if (o->instanceOf) {
        // An instance without visibility bytes, or a number beyond either count, reads as not
        // visible.
        const bool inside = o->limbVisibility && limb < o->limbCount && limb < o->instanceOf->limbCount;
        return inside && o->limbVisibility[limb] != 0 ? 1 : 0;
    }
    const FrameRecord* f = LimbOf(ObjectOf(object), limb);
    // A limb without a mesh reads as 0, even after ShowLimb.
    return f && f->mesh && f->mesh->visible ? 1 : 0;
}

char* LimbTextureName(int object, int limb) {
    FrameRecord* f = CheckedLimb(object, limb);
    return f ? NewResultString(LimbTextureText(f)) : nullptr;
}

char* LimbTextureName(char*, int object, int limb) { return LimbTextureName(object, limb); }

char* LimbName(int object, int limb) {
    FrameRecord* f = CheckedLimb(object, limb);
    return f ? NewResultString(f->name) : nullptr;
}

char* LimbName(char* previous, int object, int limb) {
    // The earlier string is released even if the limb check then fails, so the caller must not use
    // `previous` afterwards.
    ReleaseResultString(previous);
    return LimbName(object, limb);
}

int GetObjectLimbCount(int object) { return CheckObject(object, false) ? ObjectOf(object)->limbCount : 0; }

void PerformChecklistForObjectLimbs(int object) {
    if (!CheckObject(object, false)) return;
    const ObjectRecord* o = ObjectOf(object);
    CoreData* core = GetCoreData();
    const int32_t count = o->limbs ? o->limbCount : 0;
    int32_t longest = 0;
    // The longest name is found first so that each row can be requested with enough room. strnlen
    // stops at NameSize should a name lack its terminator.
    for (int32_t i = 0; i < count; ++i)
        if (o->limbs[i]) longest = std::max(longest, int32_t(strnlen(o->limbs[i]->name, NameSize)));
    // All rows are secured before any is filled; if one fails, the checklist's count and flags
    // stay as they were.
    for (int32_t i = 0; i < count; ++i)
        if (!EnsureChecklistEntry(i, longest)) return;
    auto numberOf = [](const FrameRecord* f) { return f ? f->limbNumber : -1; };
    for (int32_t i = 0; i < count; ++i) {
        const FrameRecord* f = o->limbs[i];
        ChecklistEntry* row = EnsureChecklistEntry(i, longest);
        SetChecklistText(i, f ? f->name : "");
        // Number, parent, next sibling and first child, with -1 for none. If the root has limbs 1
        // and 2 as childless children, the row of limb 1 holds 1, 0, 2, -1.
        row->values[0] = i;
        row->values[1] = f ? numberOf(f->parent) : -1;
        row->values[2] = f ? numberOf(f->nextSibling) : -1;
        row->values[3] = f ? numberOf(f->firstChild) : -1;
    }
    core->checklistHasValues = 1;
    core->checklistHasStrings = 1;
    core->checklistCount = count;
    // An object without limbs leaves a count of 0 and the checklist marked as not performed.
    core->checklistPerformed = count > 0 ? 1 : 0;
}

void GetLimbWorldMatrix(int object, int limb, float* matrix) {
    if (!matrix) return;
    FrameRecord* f = CheckedLimb(object, limb);
    if (!f) return;
    ObjectRecord* o = ObjectOf(object);
    // The world matrix as drawn: a glued object follows its glue.
    UpdateObjectWorldMatrix(o);
    // The limb's matrix within the object comes first, then the object's place in the world. The
    // caller's buffer needs room for 16 floats.
    const Matrix world = math::Multiply(f->combinedMatrix, o->placement.worldMatrix);
    std::memcpy(matrix, world.data(), sizeof(float) * 16);
}

}  // namespace korvo::objects
