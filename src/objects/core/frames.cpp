// The frame tree: limb matrices (local, animated, combined, world), the depth-first walks that
// number limbs and list meshes, lookups by name, bone binding, and the tree edits that keep the
// animation tracks in step. Sibling chains are walked in loops; only child nesting recurses.
#include <strings.h>
#include <cmath>
#include <cstring>

#include "objects/core/frames_internal.h"
#include "objects/core/placement_internal.h"

namespace korvo::objects {

// ---- Matrices -----------------------------------------------------------------------------------

void BuildLocalMatrix(FrameRecord* f) {
    if (!f) return;
    const Matrix s = math::Scaling(f->scale.x, f->scale.y, f->scale.z);
    const Matrix rx = math::RotationX(f->rotation.x * DegreesToRadians);
    const Matrix ry = math::RotationY(f->rotation.y * DegreesToRadians);
    const Matrix rz = math::RotationZ(f->rotation.z * DegreesToRadians);
    const Matrix t = math::Translation(f->offset.x, f->offset.y, f->offset.z);
    // Vectors are rows, so the leftmost factor acts first: scale, then the turns about x, y and z,
    // then the move. With the translation last, the offset is neither scaled nor turned by the
    // frame's own values.
    f->localMatrix = math::Multiply(math::Multiply(math::Multiply(math::Multiply(s, rx), ry), rz), t);
}

void BuildLimbLocalMatrix(FrameRecord* f) { BuildLocalMatrix(f); }

// Like the other two setters, this refreshes localMatrix alone. The animated and combined matrices
// follow once ResetAnimatedMatrices and then UpdateCombinedMatrices have run.
void SetFrameOffset(FrameRecord* f, float x, float y, float z) {
    if (!f) return;
    f->offset = {x, y, z};
    BuildLocalMatrix(f);
}

void SetFrameRotation(FrameRecord* f, float x, float y, float z) {
    if (!f) return;
    f->rotation = {x, y, z};
    BuildLocalMatrix(f);
}

void SetFrameScale(FrameRecord* f, float x, float y, float z) {
    if (!f) return;
    f->scale = {x, y, z};
    BuildLocalMatrix(f);
}

// Puts the chain and its subtrees back to the unanimated pose, overwriting what an animation left
// in animatedMatrix. Clearing worldValid makes UpdateLimbWorldInfo work its values out afresh.
void ResetAnimatedMatrices(FrameRecord* first) {
    for (FrameRecord* f = first; f; f = f->nextSibling) {
        f->animatedMatrix = math::Multiply(f->localMatrix, f->fileMatrix);
        f->worldValid = 0;
        if (f->firstChild) ResetAnimatedMatrices(f->firstChild);
    }
}

void UpdateFrameMatrices(FrameRecord* first) { ResetAnimatedMatrices(first); }

// Goes from parent to child, since a child multiplies by its parent's finished combinedMatrix. The
// animated matrices must be current beforehand; worldValid is left as it is.
bool UpdateCombinedMatrices(FrameRecord* frame, const Matrix* parent) {
    if (!frame || !parent) return false;
    for (FrameRecord* f = frame; f; f = f->nextSibling) {
        f->combinedMatrix = math::Multiply(f->animatedMatrix, *parent);
        // A zero corner would give the frame's origin a w of 0, and the children would inherit it
        // through their parent matrix.
        if (f->combinedMatrix.m[3][3] == 0.0f) f->combinedMatrix.m[3][3] = 1.0f;
        if (f->firstChild) UpdateCombinedMatrices(f->firstChild, &f->combinedMatrix);
    }
    return true;
}

bool CombineFrameMatrices(FrameRecord* frame, const Matrix* parent) {
    return UpdateCombinedMatrices(frame, parent);
}

// Fills the world values on demand and keeps them until worldValid is cleared, so a changed
// combined matrix or object placement shows here only after that.
void UpdateLimbWorldInfo(ObjectRecord* object, FrameRecord* f) {
    if (!object || !f || f->worldValid) return;
    Matrix w = math::Multiply(f->combinedMatrix, object->placement.worldMatrix);
    f->worldPosition = {w.m[3][0], w.m[3][1], w.m[3][2]};
    f->worldMatrix = w;
    // The full matrix is already stored; from here w is a working copy for the angles. Without its
    // translation, the transformed x axis measures scale alone.
    w.m[3][0] = w.m[3][1] = w.m[3][2] = 0;
    // A uniform scale of 2 turns (1, 0, 0) into a vector of length 2, and dividing by 2 leaves the
    // pure rotation the angles are read from. A zero length skips the division.
    const float length = math::Length(math::TransformCoord(Vec3{1, 0, 0}, w));
    if (length != 0)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) w.m[r][c] /= length;
    f->worldAngles = MatrixToEulerAngles(w);
    f->worldValid = 1;
}

// ---- Walks and lookups --------------------------------------------------------------------------

int32_t CountFrames(const FrameRecord* first) {
    int32_t n = 0;
    for (const FrameRecord* f = first; f; f = f->nextSibling) n += 1 + CountFrames(f->firstChild);
    return n;
}

// The list needs room for CountFrames entries, and the counter starts at 0. A frame comes before
// its children, and they before its next sibling: root A with child B and sibling C gives A 0, B
// 1, C 2. The limb number is thus the index in the list.
void ListFrames(FrameRecord** list, FrameRecord* first, int32_t* counter) {
    for (FrameRecord* f = first; f; f = f->nextSibling) {
        list[*counter] = f;
        f->limbNumber = *counter;
        ++*counter;
        ListFrames(list, f->firstChild, counter);
    }
}

int32_t CountFrameMeshes(const FrameRecord* first) {
    int32_t n = 0;
    for (const FrameRecord* f = first; f; f = f->nextSibling)
        n += (f->mesh ? 1 : 0) + CountFrameMeshes(f->firstChild);
    return n;
}

void ListFrameMeshes(MeshRecord** list, FrameRecord* first, int32_t* counter) {
    for (FrameRecord* f = first; f; f = f->nextSibling) {
        if (f->mesh) list[(*counter)++] = f->mesh;
        ListFrameMeshes(list, f->firstChild, counter);
    }
}

// Searches a frame's subtree before its next sibling, so the first match in limb order wins. Case
// matters, unlike in FindAnimationTrack; a null name gives back the starting frame.
FrameRecord* FindFrameByName(const char* name, FrameRecord* first) {
    if (!name) return first;
    for (FrameRecord* f = first; f; f = f->nextSibling) {
        if (std::strcmp(f->name, name) == 0) return f;
        if (FrameRecord* found = FindFrameByName(name, f->firstChild)) return found;
    }
    return nullptr;
}

AnimationTrack* FindAnimationTrack(ObjectRecord* object, const char* name) {
    if (!object || !object->animationSets || !name) return nullptr;
    for (AnimationTrack* t = object->animationSets->firstTrack; t; t = t->nextTrack)
        if (strcasecmp(t->frameName, name) == 0) return t;
    return nullptr;
}

bool BuildObjectLists(ObjectRecord* o) {
    if (!o) return false;
    // A negative count marks a list that is already in place: -4 becomes 4 and the array is kept
    // without a walk. Otherwise the list is rebuilt from the tree.
    if (o->meshCount < 0) {
        o->meshCount = -o->meshCount;
    } else {
        const int32_t count = CountFrameMeshes(o->rootFrame);
        MeshRecord** list = count ? AllocateArray<MeshRecord*>(uint64_t(count)) : nullptr;
        // The old list is freed only after the new one is there, so a failed allocation leaves it
        // and its count usable.
        if (count && !list) return false;
        FreeArray(o->meshes);
        o->meshes = list;
        // The count doubles as the walk's write index, so it starts at 0 and ends at the number of
        // meshes listed.
        o->meshCount = 0;
        if (list) ListFrameMeshes(list, o->rootFrame, &o->meshCount);
    }
    if (o->limbCount < 0) {
        o->limbCount = -o->limbCount;
    } else {
        const int32_t count = CountFrames(o->rootFrame);
        FrameRecord** list = count ? AllocateArray<FrameRecord*>(uint64_t(count)) : nullptr;
        if (count && !list) return false;
        FreeArray(o->limbs);
        o->limbs = list;
        o->limbCount = 0;
        // This walk also renumbers the limbs, which the kept list of a negative count does not do.
        if (list) ListFrames(list, o->rootFrame, &o->limbCount);
    }
    if (o->meshCount == 0) {
        FreeArray(o->meshes);
        o->noMeshes = 1;
    } else {
        o->noMeshes = 0;
    }
    return true;
}

bool RebuildObjectLists(ObjectRecord* o) { return BuildObjectLists(o); }

bool SetupObjectFrames(ObjectRecord* o) {
    if (!o || !o->rootFrame) return false;
    // The lists come first because the next loop reaches the frames through limbs. Then each stage
    // feeds the next: local, animated, combined.
    if (!BuildObjectLists(o)) return false;
    for (int32_t i = 0; i < o->limbCount; ++i) BuildLocalMatrix(o->limbs[i]);
    ResetAnimatedMatrices(o->rootFrame);
    // An identity parent keeps the combined matrices in the object's own space;
    // UpdateLimbWorldInfo adds the placement.
    const Matrix identity = math::Identity();
    UpdateCombinedMatrices(o->rootFrame, &identity);
    return true;
}

// ---- Bones --------------------------------------------------------------------------------------

bool AllocateBoneFrameList(MeshRecord* m) {
    if (!m) return false;
    FreeArray(m->boneFrames);
    FreeArray(m->boneMatrices);
    if (m->boneCount == 0) return true;
    m->boneFrames = AllocateArray<FrameRecord*>(m->boneCount);
    m->boneMatrices = AllocateArray<Matrix*>(m->boneCount);
    if (!m->boneFrames || !m->boneMatrices) {
        FreeArray(m->boneFrames);
        FreeArray(m->boneMatrices);
        return false;
    }
    return true;
}

bool AllocateBoneFrameTables(MeshRecord* m) { return AllocateBoneFrameList(m); }

bool AllocateBoneFrameLists(MeshRecord** meshes, int32_t count) {
    if (!meshes || count <= 0) return false;
    bool ok = true;
    // The allocation stands left of &&, so the remaining meshes still get their tables after one
    // has failed.
    for (int32_t i = 0; i < count; ++i) ok = AllocateBoneFrameList(meshes[i]) && ok;
    return ok;
}

void AttachMeshBonesToFrames(MeshRecord* m, FrameRecord* first) {
    if (!m || !m->bones || !m->boneFrames || !m->boneMatrices) return;
    for (FrameRecord* f = first; f; f = f->nextSibling) {
        for (uint32_t b = 0; b < m->boneCount; ++b) {
            if (std::strcmp(m->bones[b].name, f->name) == 0) {
                m->boneFrames[b] = f;
                // Points into the frame instead of copying, so later combined matrices reach the
                // bone without binding again. The frame must outlive this pointer.
                m->boneMatrices[b] = &f->combinedMatrix;
                // A frame binds to the first bone of its name. If two frames share that name, the
                // one walked later replaces the earlier.
                break;
            }
        }
        AttachMeshBonesToFrames(m, f->firstChild);
    }
}

void AttachBonesToFrames(MeshRecord** meshes, FrameRecord* first, int32_t count) {
    for (int32_t i = 0; meshes && i < count; ++i) AttachMeshBonesToFrames(meshes[i], first);
}

// ---- Tree edits ---------------------------------------------------------------------------------

bool AddTrackForFrame(ObjectRecord* o, FrameRecord* frame) {
    // The new track is appended to an existing chain; an object without tracks gets none.
    if (!o || !frame || !o->animationSets || !o->animationSets->firstTrack) return false;
    AnimationTrack* last = o->animationSets->firstTrack;
    while (last->nextTrack) last = last->nextTrack;
    auto* t = new AnimationTrack;
    std::memcpy(t->frameName, frame->name, NameSize);
    t->frame = frame;
    last->nextTrack = t;
    return true;
}

// The new frame joins the end of the root's sibling chain, not the root's children. The lists are
// not rebuilt here, so limbs and meshes lack it until BuildObjectLists walks the tree again. A
// missing track is no failure.
bool AddLimbFrame(ObjectRecord* o, MeshRecord* mesh, const char* name) {
    if (!o || !o->rootFrame) return false;
    auto* f = new FrameRecord;
    CopyName(f->name, name);
    f->mesh = mesh;
    FrameRecord* last = o->rootFrame;
    while (last->nextSibling) last = last->nextSibling;
    last->nextSibling = f;
    AddTrackForFrame(o, f);
    return true;
}

// The child's nextSibling is kept, so a frame taken from another chain must go through UnlinkFrame
// first, or its old siblings come along.
void LinkChildFrame(FrameRecord* parent, FrameRecord* child) {
    if (!parent || !child) return;
    if (!parent->firstChild) {
        parent->firstChild = child;
    } else {
        FrameRecord* last = parent->firstChild;
        while (last->nextSibling) last = last->nextSibling;
        last->nextSibling = child;
    }
    child->parent = parent;
}

// Here previous must be the sibling directly before the frame, or null when the frame heads its
// chain. The frame keeps its children, so the whole subtree is detached.
void UnlinkFrame(FrameRecord* previous, FrameRecord** listHead, FrameRecord* frame) {
    if (!frame) return;
    FrameRecord* next = frame->nextSibling;
    FrameRecord* parent = frame->parent;
    if (previous) {
        // A later sibling: only the chain changes; the parent's first child stays.
        previous->nextSibling = next;
    } else if (parent) {
        parent->firstChild = next;
        if (next) next->parent = parent;
    } else if (listHead) {
        *listHead = next;
    }
    frame->nextSibling = nullptr;
    frame->parent = nullptr;
}

namespace {

// Depth-first from `head` (a sibling chain): unlinks the frame where found; true when found.
bool FindAndUnlink(FrameRecord** head, FrameRecord* frame) {
    FrameRecord* previous = nullptr;
    for (FrameRecord* f = *head; f; previous = f, f = f->nextSibling) {
        if (f == frame) {
            UnlinkFrame(previous, head, frame);
            return true;
        }
        // Passing the address of firstChild lets the removal of a chain's head rewrite the
        // parent's link.
        if (f->firstChild && FindAndUnlink(&f->firstChild, frame)) return true;
    }
    return false;
}

}  // namespace

// The result is reversed: false means the frame was found and unlinked, true that nothing was
// removed.
bool RemoveFrameFromTree(ObjectRecord*, FrameRecord** listHead, FrameRecord* frame) {
    if (!listHead || !frame) return true;
    // The head may be an object's root frame.
    CollisionInputsChanged();
    return !FindAndUnlink(listHead, frame);
}

bool MoveFrame(ObjectRecord* o, FrameRecord* frame, FrameRecord* newParent) {
    if (!o || !frame) return false;
    // Unlinking must come first, as it clears the sibling and parent links that LinkChildFrame
    // then builds on. The new parent must lie outside the moved frame's subtree.
    RemoveFrameFromTree(o, &o->rootFrame, frame);
    LinkChildFrame(newParent, frame);
    return true;
}

bool RemoveTrackOfFrame(ObjectRecord*, AnimationTrack** listHead, FrameRecord* frame) {
    if (!listHead) return true;
    // Walking by the address of the link treats the first track and later ones alike. It stops at
    // the first track of the frame and returns false for a removal, as RemoveFrameFromTree does.
    for (AnimationTrack** at = listHead; *at; at = &(*at)->nextTrack) {
        AnimationTrack* t = *at;
        if (t->frame != frame) continue;
        *at = t->nextTrack;
        t->nextTrack = nullptr;
        delete t;
        return false;
    }
    return true;
}

bool RemoveTracksForFrame(ObjectRecord* o, FrameRecord* frame) {
    if (o && o->animationSets && o->animationSets->firstTrack)
        RemoveTrackOfFrame(o, &o->animationSets->firstTrack, frame);
    return true;
}

// Covers the siblings of the given frame too, which is why DeleteLimbFrame passes the first child
// and handles the frame itself separately.
bool RemoveTracksOfTree(ObjectRecord* o, FrameRecord* first) {
    for (FrameRecord* f = first; f; f = f->nextSibling) {
        RemoveTracksForFrame(o, f);
        RemoveTracksOfTree(o, f->firstChild);
    }
    return true;
}

bool DeleteLimbFrame(ObjectRecord* o, FrameRecord* frame) {
    if (!o || !frame) return false;
    RemoveTracksForFrame(o, frame);
    RemoveTracksOfTree(o, frame->firstChild);
    // The frame leaves the tree before it is deleted, so no sibling or parent link still leads to
    // it. The limbs array is not updated here and must be rebuilt before its next use.
    RemoveFrameFromTree(o, &o->rootFrame, frame);
    delete frame;
    return true;
}

// Works only on a frame that already has a mesh, which is deleted, so the new mesh must be a
// different one. Null leaves the frame without a mesh. The object's mesh list needs rebuilding
// afterwards.
bool ReplaceLimbMesh(FrameRecord* frame, MeshRecord* mesh) {
    if (!frame || !frame->mesh) return false;
    delete frame->mesh;
    frame->mesh = mesh;
    if (mesh) mesh->layoutChanged = 1;
    return true;
}

}  // namespace korvo::objects
