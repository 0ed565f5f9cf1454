// The frame tree of an object and its keyframe animation: local, animated, combined and world
// matrices of the limbs, the walks that number limbs and list meshes, lookups by name, bone
// binding, the sampling and blending of tracks, the animation length, appending the keys of
// another model, and the edits of the tree that keep the tracks in step.
#pragma once

#include <cstdint>

#include "objects/core/records_internal.h"

namespace korvo::objects {

// Frame lists nest no deeper than this many levels (children, morph frames); deeper blocks fail to
// load and such trees to save. The model block's writer and reader walk the nesting with stacks of
// their own; the library's other walks of a tree recurse once a level, in small frames, which this
// bound keeps far inside a thread's stack.
constexpr int MaxFrameNesting = 1024;

// ---- Matrices -----------------------------------------------------------------------------------
// localMatrix = scaling x rotationX x rotationY x rotationZ x translation(offset).
void BuildLocalMatrix(FrameRecord* frame);
void BuildLimbLocalMatrix(FrameRecord* frame);
void SetFrameOffset(FrameRecord* frame, float x, float y, float z);
void SetFrameRotation(FrameRecord* frame, float x, float y, float z);
void SetFrameScale(FrameRecord* frame, float x, float y, float z);
// For the chain from `first` and every descendant: animatedMatrix = local x file, worldValid 0.
void ResetAnimatedMatrices(FrameRecord* first);
void UpdateFrameMatrices(FrameRecord* first);
// combinedMatrix = animated x parent for the chain from `frame` (children get the frame's).
bool UpdateCombinedMatrices(FrameRecord* frame, const Matrix* parent);
bool CombineFrameMatrices(FrameRecord* frame, const Matrix* parent);
void UpdateLimbWorldInfo(ObjectRecord* object, FrameRecord* frame);

// ---- Walks and lookups --------------------------------------------------------------------------
int32_t CountFrames(const FrameRecord* first);
void ListFrames(FrameRecord** list, FrameRecord* first, int32_t* counter);
int32_t CountFrameMeshes(const FrameRecord* first);
void ListFrameMeshes(MeshRecord** list, FrameRecord* first, int32_t* counter);
// Depth-first (self, children, siblings), names compared exactly; a null name gives `first`.
FrameRecord* FindFrameByName(const char* name, FrameRecord* first);
// The first track of the first set whose name matches, ignoring case.
AnimationTrack* FindAnimationTrack(ObjectRecord* object, const char* name);
bool BuildObjectLists(ObjectRecord* object);
bool RebuildObjectLists(ObjectRecord* object);
bool SetupObjectFrames(ObjectRecord* object);

// ---- Bones --------------------------------------------------------------------------------------
bool AllocateBoneFrameList(MeshRecord* mesh);
bool AllocateBoneFrameLists(MeshRecord** meshes, int32_t count);
bool AllocateBoneFrameTables(MeshRecord* mesh);
void AttachBonesToFrames(MeshRecord** meshes, FrameRecord* first, int32_t count);
void AttachMeshBonesToFrames(MeshRecord* mesh, FrameRecord* first);

// ---- Keys and tracks ----------------------------------------------------------------------------
void SortTrackKeys(AnimationTrack* track);
// Delta of every position or scale key but the last towards the next (equal times: one frame).
void ComputeKeyDeltas(AnimationVectorKey* keys, uint32_t count);
AnimationTrack* AppendTrackCopy(AnimationTrack* track, const char* name);
bool SetupAnimationLength(ObjectRecord* object);
bool SetupObjectAnimation(ObjectRecord* object);

// ---- Sampling -----------------------------------------------------------------------------------
// The key used at time t: the last whose time is at most t, else 0 (keys in time order).
uint32_t FindKey(const AnimationVectorKey* keys, uint32_t count, float t);
uint32_t FindKey(const AnimationRotationKey* keys, uint32_t count, float t);
uint32_t FindKey(const AnimationMatrixKey* keys, uint32_t count, float t);
bool ApplyScaleKeys(const AnimationTrack* track, Matrix* m, float t);
bool ApplyRotationKeys(const AnimationTrack* track, Matrix* m, float t);
bool ApplyPositionKeys(const AnimationTrack* track, Matrix* m, float t);
bool ApplyMatrixKeys(const AnimationTrack* track, Matrix* m, float t);
bool ApplyScaleBlend(const AnimationTrack* track, Matrix* m, float a, float b, float w);
bool ApplyRotationBlend(const AnimationTrack* track, Matrix* m, float a, float b, float w);
bool ApplyPositionBlend(const AnimationTrack* track, Matrix* m, float a, float b, float w);
bool ApplyMatrixBlend(const AnimationTrack* track, Matrix* m, float a, float b, float w);
bool SampleTrack(AnimationTrack* track, float t);
bool SampleTrackBlend(AnimationTrack* track, float a, float b, float w);
bool AnimateObject(ObjectRecord* object, float t);
bool SampleAnimation(ObjectRecord* object, float t);
// Samples the current frame into the limbs and poses their meshes; records the applied frame.
void ApplyObjectAnimation(ObjectRecord* object);
// Once per frame for every object: advances playing animations and running transitions.
void AdvanceObjectAnimations();
// Appends the keys of the model file's first set to the object's first set.
bool AppendAnimation(ObjectRecord* object, const char* file, int32_t frameOffset);

// ---- Tree edits ---------------------------------------------------------------------------------
bool AddTrackForFrame(ObjectRecord* object, FrameRecord* frame);
bool AddLimbFrame(ObjectRecord* object, MeshRecord* mesh, const char* name);
void LinkChildFrame(FrameRecord* parent, FrameRecord* child);
void UnlinkFrame(FrameRecord* previous, FrameRecord** listHead, FrameRecord* frame);
// False when the frame was found and unlinked, true when it was not found.
bool RemoveFrameFromTree(ObjectRecord* object, FrameRecord** listHead, FrameRecord* frame);
bool MoveFrame(ObjectRecord* object, FrameRecord* frame, FrameRecord* newParent);
// False when a track was removed, true when none matched.
bool RemoveTrackOfFrame(ObjectRecord* object, AnimationTrack** listHead, FrameRecord* frame);
bool RemoveTracksForFrame(ObjectRecord* object, FrameRecord* frame);
bool RemoveTracksOfTree(ObjectRecord* object, FrameRecord* first);
bool DeleteLimbFrame(ObjectRecord* object, FrameRecord* frame);
bool ReplaceLimbMesh(FrameRecord* frame, MeshRecord* mesh);

}  // namespace korvo::objects
