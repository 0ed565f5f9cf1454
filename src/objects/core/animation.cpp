// Keyframe animation: key sorting and deltas, binding tracks to frames, the animation length,
// sampling of position, rotation, scale and matrix keys into the frames (linear or Catmull-Rom
// positions, spherical rotations), blending two frame times for transitions, advancing every
// object's animation once a frame, and appending the keys of another model file.
#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "objects/core/files_internal.h"
#include "objects/core/frames_internal.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/tables_internal.h"

namespace korvo::objects {

namespace {

// A time difference between keys; equal times count as one frame.
float Span(uint32_t a, uint32_t b) {
    // Both times become floats before the subtraction, so a later `a` gives a negative span
    // instead of an unsigned wrap. The result is never 0 because callers divide by it.
    const float d = float(b) - float(a);
    return d == 0 ? 1.0f : d;
}

template <class Key>
uint32_t FindKeyIn(const Key* keys, uint32_t count, float t) {
    // The last key whose time is at most t (keys are in time order); 0 when none is.
    const Key* end = keys + count;
    // The search finds the first key later than t and steps back one. With times 0, 10, 20, a t of
    // 10 gives index 1 and a t of -3 gives 0. Where several keys share a time, the last of them is
    // found.
    const Key* after =
        std::upper_bound(keys, end, t, [](float v, const Key& k) { return v < float(k.time); });
    return after == keys ? 0 : uint32_t(after - keys - 1);
}

template <class Key>
void SortKeys(Key* keys, uint32_t count) {
    // Exchange sort by time: equal times keep their order.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i + 1; j < count; ++j)
            if (keys[j].time < keys[i].time) std::swap(keys[i], keys[j]);
}

// Needs at least one key, and deltas that match the present key order, since the value is the
// key's own plus its change per frame. Keys of 2 at time 10 and 6 at time 20 have a delta of 0.4,
// so time 15 gives 2 + 0.4 * 5 = 4.
Vec3 LinearVector(const AnimationVectorKey* keys, uint32_t count, float t) {
    const uint32_t i = FindKeyIn(keys, count, t);
    // From the last key on, its value is held; its delta is never read.
    if (i + 1 >= count) return keys[i].value;
    // Before the first key the index is still 0 and the time difference is negative, so the first
    // segment's line is extended backwards.
    return keys[i].value + keys[i].delta * (t - float(keys[i].time));
}

Vec3 CatmullRomVector(const AnimationVectorKey* keys, uint32_t count, float t) {
    const uint32_t i = FindKeyIn(keys, count, t);
    if (i + 1 >= count) return keys[i].value;
    // The curve needs a key on either side of the segment. At the ends the nearest key stands in:
    // segment 0 of four keys uses keys 0, 0, 1 and 2. Signed 64-bit indices let i - 1 become -1
    // and be clamped rather than wrap.
    auto clamp = [&](int64_t k) { return keys[std::clamp<int64_t>(k, 0, int64_t(count) - 1)].value; };
    const float s = (t - float(keys[i].time)) / Span(keys[i].time, keys[i + 1].time);
    return math::CatmullRom(clamp(int64_t(i) - 1), clamp(i), clamp(int64_t(i) + 1), clamp(int64_t(i) + 2), s);
}

math::Quaternion Quat(const AnimationRotationKey& k) { return {k.x, k.y, k.z, k.w}; }

// Rotation keys carry no stored delta, so the fraction between the two neighbouring keys is worked
// out on each call. Needs at least one key.
math::Quaternion SampleRotation(const AnimationRotationKey* keys, uint32_t count, float t) {
    const uint32_t i = FindKeyIn(keys, count, t);
    if (i + 1 >= count) return Quat(keys[i]);
    const float s = (t - float(keys[i].time)) / Span(keys[i].time, keys[i + 1].time);
    return math::Slerp(Quat(keys[i]), Quat(keys[i + 1]), s);
}

Matrix SampleMatrix(const AnimationMatrixKey* keys, uint32_t count, float t) {
    const uint32_t i = FindKeyIn(keys, count, t);
    if (i + 1 >= count) return keys[i].value;
    Matrix m;
    const float dt = t - float(keys[i].time);
    // Each of the 16 elements moves linearly by the delta stored in the key. ComputeKeyDeltas
    // handles vector keys only, so matrix keys must arrive with their deltas filled in and in time
    // order.
    for (int e = 0; e < 16; ++e) m.data()[e] = keys[i].value.data()[e] + keys[i].delta.data()[e] * dt;
    return m;
}

const AnimationTrack* MatrixKeysOf(const AnimationTrack* track) {
    // A track may borrow another track's matrix keys. Just one step is followed, so the source
    // must hold the keys itself.
    return track->matrixKeySource ? track->matrixKeySource : track;
}

// The rotation matrix of a quaternion. A rotation blended between two samples is normalised, on
// the shorter of the two arcs between them.
Matrix BlendedRotation(math::Quaternion q1, math::Quaternion q2, float w) {
    // q and -q are the same rotation. Without the flip, two nearly opposite quaternions would
    // blend through a length near zero, which cannot be normalised meaningfully.
    if (math::Dot(q1, q2) < 0) q2 = {-q2.x, -q2.y, -q2.z, -q2.w};
    const math::Quaternion q{q1.x + (q2.x - q1.x) * w, q1.y + (q2.y - q1.y) * w, q1.z + (q2.z - q1.z) * w,
                             q1.w + (q2.w - q1.w) * w};
    return math::RotationQuaternion(math::Normalize(q));
}

}  // namespace

uint32_t FindKey(const AnimationVectorKey* keys, uint32_t count, float t) {
    return FindKeyIn(keys, count, t);
}
uint32_t FindKey(const AnimationRotationKey* keys, uint32_t count, float t) {
    return FindKeyIn(keys, count, t);
}
uint32_t FindKey(const AnimationMatrixKey* keys, uint32_t count, float t) {
    return FindKeyIn(keys, count, t);
}

void ComputeKeyDeltas(AnimationVectorKey* keys, uint32_t count) {
    // Writing the test as i + 1 < count keeps a count of 0 from wrapping, so null keys with no
    // count are fine. The last key has no successor and its delta stays as it was.
    for (uint32_t i = 0; i + 1 < count; ++i)
        keys[i].delta = (keys[i + 1].value - keys[i].value) * (1.0f / Span(keys[i].time, keys[i + 1].time));
}

// Deltas depend on which key follows which, so they are computed after the sort and must be
// computed again whenever keys are added or moved. Matrix keys are left untouched here.
void SortTrackKeys(AnimationTrack* t) {
    if (!t) return;
    if (t->positionKeys) {
        SortKeys(t->positionKeys, t->positionKeyCount);
        ComputeKeyDeltas(t->positionKeys, t->positionKeyCount);
    }
    if (t->rotationKeys) SortKeys(t->rotationKeys, t->rotationKeyCount);
    if (t->scaleKeys) {
        SortKeys(t->scaleKeys, t->scaleKeyCount);
        ComputeKeyDeltas(t->scaleKeys, t->scaleKeyCount);
    }
}

// Duplicates a track's own key arrays under another frame name and links the copy at the end of
// the list. Returns the copy, or null with the list unchanged when memory runs out.
AnimationTrack* AppendTrackCopy(AnimationTrack* track, const char* name) {
    if (!track) return nullptr;
    auto copy = std::make_unique<AnimationTrack>();
    CopyName(copy->frameName, name);
    auto dup = [](auto* keys, uint32_t count, auto** out) {
        using Key = std::remove_pointer_t<decltype(keys)>;
        *out = nullptr;
        // A kind of key the track lacks counts as success and leaves a null array; only a failed
        // allocation stops the copy.
        if (!keys || !count) return true;
        *out = AllocateArray<Key>(count);
        if (!*out) return false;
        std::memcpy(*out, keys, sizeof(Key) * count);
        return true;
    };
    if (!dup(track->positionKeys, track->positionKeyCount, &copy->positionKeys) ||
        !dup(track->rotationKeys, track->rotationKeyCount, &copy->rotationKeys) ||
        !dup(track->scaleKeys, track->scaleKeyCount, &copy->scaleKeys) ||
        !dup(track->matrixKeys, track->matrixKeyCount, &copy->matrixKeys))
        return nullptr;
    copy->positionKeyCount = copy->positionKeys ? track->positionKeyCount : 0;
    copy->rotationKeyCount = copy->rotationKeys ? track->rotationKeyCount : 0;
    copy->scaleKeyCount = copy->scaleKeys ? track->scaleKeyCount : 0;
    copy->matrixKeyCount = copy->matrixKeys ? track->matrixKeyCount : 0;
    // The walk starts at the given track, so any track of the list will do, not just the first.
    AnimationTrack* last = track;
    while (last->nextTrack) last = last->nextTrack;
    last->nextTrack = copy.release();
    return last->nextTrack;
}

// Sets the object's length from its morph meshes, then lets keyframe data override it, and
// prepares the tracks for sampling. False means there are no tracks; a length found from morph
// frames still stands then.
bool SetupAnimationLength(ObjectRecord* o) {
    if (!o) return false;
    o->frameTotal = 0;
    for (int32_t i = 0; i < o->meshCount; ++i) {
        if (o->meshes && o->meshes[i] && float(o->meshes[i]->morphFrameCount) > o->frameTotal)
            o->frameTotal = o->endFrame = float(o->meshes[i]->morphFrameCount);
    }
    AnimationSet* first = o->animationSets;
    if (!first || !first->firstTrack) return false;
    AnimationTrack* lead = first->firstTrack;
    // With stored frame matrices the length is the index of the last one, so 30 matrices give 29.
    // This path returns before any keys are sorted or tracks bound to frames.
    if (lead->noFrameMatrices == 0) {
        o->frameTotal = o->endFrame = float(int64_t(lead->frameMatrixFrames) - 1);
        return true;
    }
    uint32_t longest = 0;
    for (AnimationSet* s = first; s; s = s->nextSet) {
        for (AnimationTrack* t = s->firstTrack; t; t = t->nextTrack) {
            SortTrackKeys(t);
            // Sampling writes through this pointer. A track whose name finds no frame keeps null
            // here and is passed over by SampleTrack and SampleTrackBlend.
            t->frame = FindFrameByName(t->frameName, o->rootFrame);
        }
        longest = std::max(longest, s->length);
    }
    // The longest set decides, replacing any morph length found above.
    o->frameTotal = o->endFrame = float(longest);
    return true;
}

bool SetupObjectAnimation(ObjectRecord* o) { return SetupAnimationLength(o); }

// ---- Sampling -----------------------------------------------------------------------------------

bool ApplyScaleKeys(const AnimationTrack* t, Matrix* m, float time) {
    // Like its siblings, returns false and leaves the matrix alone when the track has no keys of
    // this kind, so callers can apply all four kinds in turn without testing first.
    if (!t || !t->scaleKeys || !t->scaleKeyCount) return false;
    const Vec3 s = LinearVector(t->scaleKeys, t->scaleKeyCount, time);
    *m = math::Multiply(*m, math::Scaling(s.x, s.y, s.z));
    return true;
}

bool ApplyRotationKeys(const AnimationTrack* t, Matrix* m, float time) {
    if (!t || !t->rotationKeys || !t->rotationKeyCount) return false;
    *m = math::Multiply(*m,
                        math::RotationQuaternion(SampleRotation(t->rotationKeys, t->rotationKeyCount, time)));
    return true;
}

bool ApplyPositionKeys(const AnimationTrack* t, Matrix* m, float time) {
    if (!t || !t->positionKeys || !t->positionKeyCount) return false;
    // An interpolation value of 1 selects straight lines; every other value selects the
    // Catmull-Rom curve.
    const Vec3 p = t->positionInterpolation == 1
                       ? LinearVector(t->positionKeys, t->positionKeyCount, time)
                       : CatmullRomVector(t->positionKeys, t->positionKeyCount, time);
    *m = math::Multiply(*m, math::Translation(p.x, p.y, p.z));
    return true;
}

bool ApplyMatrixKeys(const AnimationTrack* t, Matrix* m, float time) {
    if (!t) return false;
    const AnimationTrack* k = MatrixKeysOf(t);
    // The borrowed or own keys are tested here, not the track's. The sampled matrix then becomes
    // the left operand, whereas scale, rotation and position are multiplied on the right.
    if (!k->matrixKeys || !k->matrixKeyCount) return false;
    *m = math::Multiply(SampleMatrix(k->matrixKeys, k->matrixKeyCount, time), *m);
    return true;
}

bool ApplyScaleBlend(const AnimationTrack* t, Matrix* m, float a, float b, float w) {
    if (!t || !t->scaleKeys || !t->scaleKeyCount) return false;
    const Vec3 p = LinearVector(t->scaleKeys, t->scaleKeyCount, a);
    const Vec3 q = LinearVector(t->scaleKeys, t->scaleKeyCount, b);
    const Vec3 s = p + (q - p) * w;
    *m = math::Multiply(*m, math::Scaling(s.x, s.y, s.z));
    return true;
}

bool ApplyRotationBlend(const AnimationTrack* t, Matrix* m, float a, float b, float w) {
    if (!t || !t->rotationKeys || !t->rotationKeyCount) return false;
    const math::Quaternion q1 = SampleRotation(t->rotationKeys, t->rotationKeyCount, a);
    const math::Quaternion q2 = SampleRotation(t->rotationKeys, t->rotationKeyCount, b);
    *m = math::Multiply(*m, BlendedRotation(q1, q2, w));
    return true;
}

bool ApplyPositionBlend(const AnimationTrack* t, Matrix* m, float a, float b, float w) {
    if (!t || !t->positionKeys || !t->positionKeyCount) return false;
    // Both ends of the blend are sampled linearly, whatever positionInterpolation says.
    const Vec3 p = LinearVector(t->positionKeys, t->positionKeyCount, a);
    const Vec3 q = LinearVector(t->positionKeys, t->positionKeyCount, b);
    const Vec3 v = p + (q - p) * w;
    *m = math::Multiply(*m, math::Translation(v.x, v.y, v.z));
    return true;
}

bool ApplyMatrixBlend(const AnimationTrack* t, Matrix* m, float a, float b, float w) {
    if (!t) return false;
    const AnimationTrack* k = MatrixKeysOf(t);
    if (!k->matrixKeys || !k->matrixKeyCount) return false;
    const Matrix ka = SampleMatrix(k->matrixKeys, k->matrixKeyCount, a);
    const Matrix kb = SampleMatrix(k->matrixKeys, k->matrixKeyCount, b);
    Matrix blended;
    for (int e = 0; e < 16; ++e) blended.data()[e] = ka.data()[e] + (kb.data()[e] - ka.data()[e]) * w;
    *m = math::Multiply(blended, *m);
    return true;
}

bool SampleTrack(AnimationTrack* t, float time) {
    if (!t || !t->frame) return false;
    FrameRecord* f = t->frame;
    // Starting from the local matrix keeps samples from accumulating from call to call. It also
    // means that when two tracks drive one frame, the later one replaces the earlier. The order
    // below matters: scale, rotation, position, then matrix keys.
    f->animatedMatrix = f->localMatrix;
    f->worldValid = 0;
    ApplyScaleKeys(t, &f->animatedMatrix, time);
    ApplyRotationKeys(t, &f->animatedMatrix, time);
    ApplyPositionKeys(t, &f->animatedMatrix, time);
    ApplyMatrixKeys(t, &f->animatedMatrix, time);
    return true;
}

// Samples each kind of key at times a and b and mixes the results by w, where 0 gives a and 1
// gives b. The multiplication order must match SampleTrack, or a pose would jump when a blend
// ends.
bool SampleTrackBlend(AnimationTrack* t, float a, float b, float w) {
    if (!t || !t->frame) return false;
    FrameRecord* f = t->frame;
    f->animatedMatrix = f->localMatrix;
    f->worldValid = 0;
    ApplyScaleBlend(t, &f->animatedMatrix, a, b, w);
    ApplyRotationBlend(t, &f->animatedMatrix, a, b, w);
    ApplyPositionBlend(t, &f->animatedMatrix, a, b, w);
    ApplyMatrixBlend(t, &f->animatedMatrix, a, b, w);
    return true;
}

bool AnimateObject(ObjectRecord* o, float time) {
    if (!o) return false;
    ResetAnimatedMatrices(o->rootFrame);
    if (!o->animationSets) return true;
    // Only the first set's tracks are sampled, although the length is taken over all sets. During
    // a blend the time argument is ignored in favour of the object's two blend frames and weight.
    for (AnimationTrack* t = o->animationSets->firstTrack; t; t = t->nextTrack) {
        if (o->blending)
            SampleTrackBlend(t, o->blendFrom, o->blendTo, o->blendWeight);
        else
            SampleTrack(t, time);
    }
    return true;
}

bool SampleAnimation(ObjectRecord* o, float time) { return AnimateObject(o, time); }

// Poses the object at its current frame. The order is fixed: tracks fill the animated matrices,
// the combined matrices are built from them starting at the root, and the optional limb hook runs
// on the result.
void ApplyObjectAnimation(ObjectRecord* o) {
    if (!o) return;
    AnimateObject(o, o->currentFrame);
    const Matrix identity = math::Identity();
    UpdateCombinedMatrices(o->rootFrame, &identity);
    if (auto animate = Module().animateLimb)
        for (int32_t i = 0; i < o->limbCount; ++i)
            if (o->limbs && o->limbs[i]) animate(o, o->limbs[i]);
    o->appliedFrame = o->currentFrame;
}

// Moves the frame counters and blend weights one step and refreshes animated bounds. It poses
// nothing; ApplyObjectAnimation does that from the values left here.
void AdvanceObjectAnimations() {
    for (int32_t n = 0; n < ObjectNumberCount; ++n) {
        const int32_t number = ObjectNumberList[n];
        if (number <= 0 || number >= ObjectTableSize) continue;
        ObjectRecord* o = ObjectTable[number];
        if (!o) continue;
        if (o->playing) {
            o->currentFrame += o->speed;
            // At or past the end the animation wraps (or stops) whatever the speed's sign.
            if (o->currentFrame >= o->endFrame) {
                // The overshoot is dropped, not carried over: with start 5, end 30 and speed 2,
                // frame 29 becomes 31 and then 5. Without looping, the frame stays where it
                // landed.
                if (o->looping)
                    o->currentFrame = o->startFrame;
                else
                    o->playing = 0;
            } else if (o->speed < 0 && o->currentFrame < o->startFrame) {
                // Landing exactly on the end frame does not trip the end test next time, because
                // the negative speed is added before the test.
                if (o->looping)
                    o->currentFrame = o->endFrame;
                else
                    o->playing = 0;
            }
        } else if (o->blending) {
            // The weight moves only while the object is not playing. With a step of 0.25 the
            // fourth call from 0 reaches 1, ends the blend and leaves the object on the target
            // frame.
            o->blendWeight += o->blendStep;
            if (o->blendWeight >= 1.0f) {
                o->blending = 0;
                o->currentFrame = o->blendTo;
            }
        }
        AnimationSet* set = o->animationSets;
        // Per-frame boxes are used only if the set has them and the object's bounds are neither a
        // sphere nor fixed. A length of 0 must be excluded, as the clamp below needs an upper
        // limit of at least 0.
        if (set && set->frameBoxMin && set->length && !o->collision.sphereFlag && !o->collision.boundsFixed) {
            int64_t f = int64_t(o->currentFrame);
            // The current frame may equal the length, or lie beyond it after a stop, while the
            // arrays are indexed up to length - 1: with length 30, frame 30 reads entry 29.
            f = std::clamp<int64_t>(f, 0, int64_t(set->length) - 1);
            // The first mesh's collision block receives the same bounds as the object, so the two
            // stay in step.
            CollisionBlock* blocks[2] = {&o->collision, o->meshCount > 0 && o->meshes && o->meshes[0]
                                                            ? &o->meshes[0]->collision
                                                            : nullptr};
            for (CollisionBlock* c : blocks) {
                if (!c) continue;
                c->boxMin = set->frameBoxMin[f];
                c->boxMax = set->frameBoxMax[f];
                c->centre = set->frameCentre[f];
                c->radius = set->frameRadius[f];
            }
            CollisionInputsChanged();
        }
    }
}

// ---- Appending the keys of another model -------------------------------------------------------

namespace {

// Appends the source keys, shifted by the offset, to the destination array. Nothing to append is a
// success. If memory runs out, the destination keeps its old array and count.
template <class Key>
bool MergeKeys(Key** dst, uint32_t* dstCount, Key* src, uint32_t srcCount, int32_t offset) {
    if (!src || !srcCount) return true;
    // The shift is made in the source array itself, so a source must not be merged twice. With an
    // offset of 100, a key at time 5 moves to 105.
    for (uint32_t i = 0; i < srcCount; ++i) src[i].time = uint32_t(int64_t(src[i].time) + offset);
    Key* merged = AllocateArray<Key>(uint64_t(*dstCount) + srcCount);
    if (!merged) return false;
    if (*dst && *dstCount) std::memcpy(merged, *dst, sizeof(Key) * *dstCount);
    // New keys go behind the old ones whatever their times; ordering is left to a later
    // SortTrackKeys.
    std::memcpy(merged + *dstCount, src, sizeof(Key) * srcCount);
    FreeArray(*dst);
    *dst = merged;
    *dstCount += srcCount;
    return true;
}

bool MergeTrack(AnimationTrack* d, AnimationTrack* s, int32_t offset) {
    bool ok = MergeKeys(&d->matrixKeys, &d->matrixKeyCount, s->matrixKeys, s->matrixKeyCount, offset);
    ok =
        ok && MergeKeys(&d->positionKeys, &d->positionKeyCount, s->positionKeys, s->positionKeyCount, offset);
    ok =
        ok && MergeKeys(&d->rotationKeys, &d->rotationKeyCount, s->rotationKeys, s->rotationKeyCount, offset);
    ok = ok && MergeKeys(&d->scaleKeys, &d->scaleKeyCount, s->scaleKeys, s->scaleKeyCount, offset);
    // The old last key now has a successor, so its delta must be worked out across the join.
    ComputeKeyDeltas(d->positionKeys, d->positionKeyCount);
    ComputeKeyDeltas(d->scaleKeys, d->scaleKeyCount);
    return ok;
}

}  // namespace

// Adds another file's keys to the object's first animation set, which must already exist. Returns
// false if nothing could be loaded or no track name matched.
bool AppendAnimation(ObjectRecord* o, const char* file, int32_t frameOffset) {
    if (!o || !o->animationSets) return false;
    ObjectRecord* loaded = nullptr;
    if (!LoadObjectFromFile(file, &loaded) || !loaded) return false;
    // Owns the loaded object, so every return below frees it. The merge copies keys out, so
    // nothing in the object points into it afterwards.
    std::unique_ptr<ObjectRecord> temporary(loaded);
    if (!loaded->animationSets) return false;
    // Every loaded track merges into the object's track of the same name (ignoring case),
    // wherever it stands in the list; a track whose name matches none is skipped.
    bool merged = false;
    for (AnimationTrack* s = loaded->animationSets->firstTrack; s; s = s->nextTrack) {
        for (AnimationTrack* d = o->animationSets->firstTrack; d; d = d->nextTrack) {
            if (strcasecmp(s->frameName, d->frameName) != 0) continue;
            // Tracks merged before a failure keep their added keys, while the set's length is not
            // yet raised.
            if (!MergeTrack(d, s, frameOffset)) return false;
            merged = true;
            break;
        }
    }
    if (!merged) return false;
    // The lengths are summed whatever the offset, so 30 and 20 give 50. This comes before the
    // setup call, which reads the length and also sorts merged keys when it processes tracks.
    o->animationSets->length += loaded->animationSets->length;
    SetupObjectAnimation(o);
    // Setup may have taken the end from a longer set or from stored frame matrices; here the first
    // set's new length decides.
    o->endFrame = float(o->animationSets->length);
    return CalculateObjectBounds(o);
}

}  // namespace korvo::objects
