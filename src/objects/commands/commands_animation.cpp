// The animation commands: the play state the object manager advances every frame (playing,
// looping, ranges, speed, interpolation towards a newly set frame), reading it back, and appending
// another model file's animation. Every command checks its object first (7006, 7008).
#include "core/errors.h"
#include "objects/commands/commands_internal.h"
#include "objects/core/frames_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

namespace {

// AppendObjectAnimation is the only command here that records these codes itself.
constexpr int32_t ErrNoAnimation = 7602;  // also a frame beyond the end plus one
constexpr int32_t ErrAppendFailed = 7605;
constexpr int32_t ErrFrameInsideAnimation = 7606;

// The table is read only once CheckObject has accepted the number, so a rejected one never becomes
// an index. Commands treat the null as nothing to do, and queries answer zero.
ObjectRecord* Checked(int object) { return CheckObject(object, false) ? ObjectTable[object] : nullptr; }

// Rewinds to frame 0 but leaves startFrame and endFrame alone, so a range set earlier stays in the
// record.
void Play(int object, bool loop) {
    ObjectRecord* o = Checked(object);
    if (!o) return;
    o->currentFrame = 0;
    o->playing = 1;
    o->looping = loop ? 1 : 0;
}

}  // namespace

void PlayObject(int object) { Play(object, false); }
void LoopObject(int object) { Play(object, true); }

void PlayObjectFrom(int object, int start) {
    ObjectRecord* o = Checked(object);
    if (!o) return;
    o->currentFrame = float(start);
    o->playing = 1;
    o->looping = 0;
    // An end left behind by an earlier range would lie before the new start. With endFrame 20,
    // start 50 and frameTotal 100, the end moves to 100; an end of 80 would be kept.
    if (o->endFrame < float(start)) o->endFrame = o->frameTotal;
}

void PlayObjectRange(int object, int start, int end) {
    ObjectRecord* o = Checked(object);
    if (!o) return;
    o->currentFrame = float(start);
    o->endFrame = float(end);
    o->playing = 1;
    o->looping = 0;
}

void LoopObjectFrom(int object, int start) {
    ObjectRecord* o = Checked(object);
    if (!o) return;
    o->playing = 1;
    o->looping = 1;
    o->startFrame = float(start);
    // A loop already past its new start carries on from where it is instead of jumping back.
    if (o->currentFrame < o->startFrame) o->currentFrame = o->startFrame;
}

void LoopObjectRange(int object, int start, int end) {
    ObjectRecord* o = Checked(object);
    if (!o) return;
    o->playing = 1;
    o->looping = 1;
    o->startFrame = float(start);
    o->endFrame = float(end);
    // With a range of 10 to 20, frame 15 is kept while 5 and 25 both go to 10.
    if (o->currentFrame < o->startFrame || o->currentFrame > o->endFrame) o->currentFrame = o->startFrame;
}

void StopObject(int object) {
    ObjectRecord* o = Checked(object);
    if (!o) return;
    // currentFrame is untouched, so the object stays at the frame it had reached.
    o->playing = 0;
    o->looping = 0;
}

// 100 percent stores 1.0 and 50 stores 0.5; the value is not clamped, so zero and negative
// percentages are stored as well.
void SetObjectSpeed(int object, int percent) {
    if (ObjectRecord* o = Checked(object)) o->speed = float(percent) / 100.0f;
}

void SetObjectInterpolation(int object, int percent) {
    ObjectRecord* o = Checked(object);
    if (!o) return;
    o->blendStep = float(percent) / 100.0f;
    // At 100 percent a frame change is immediate, so a transition still under way is dropped. At
    // 25 the step is 0.25, which takes four additions to reach full weight.
    if (percent == 100) o->blending = 0;
}

// The cast selects the float overload; both short forms end in the three-argument one with bounds
// mode 0, which leaves the bounds settings alone.
void SetObjectFrame(int object, int frame) { SetObjectFrame(object, float(frame), 0); }
void SetObjectFrame(int object, float frame) { SetObjectFrame(object, frame, 0); }

void SetObjectFrame(int object, float frame, int boundsMode) {
    ObjectRecord* o = Checked(object);
    if (!o) return;
    // While playing, the frame is set directly whatever the blend step is.
    if (o->blendStep == 1.0f || o->playing) {
        o->currentFrame = frame;
    } else {
        // A transition from the pose shown now; the manager adds blendStep to the weight each
        // frame until it reaches 1.
        o->blending = 1;
        o->blendFrom = o->currentFrame;
        o->blendTo = frame;
        o->blendWeight = 0;
    }
    o->frameChanged = 1;
    if (boundsMode == 1) {
        o->wholeBounds = 1;
        o->boundsDirty = 1;
    } else if (boundsMode == 2 && o->wholeBounds) {
        // Mode 2 undoes mode 1, and marks the bounds dirty only if whole bounds were on. Mode 1
        // marks them dirty on each call.
        o->wholeBounds = 0;
        o->boundsDirty = 1;
    }
    // Runs for both the direct and the blended case, as a new pose can alter what collision tests
    // see.
    CollisionInputsChanged();
}

void AppendObjectAnimation(const char* file, int object, int frame) {
    if (!file) return;
    ObjectRecord* o = Checked(object);
    if (!o || !FileNameFits(file)) return;
    if (!o->animationSets) {
        RecordRuntimeError(ErrNoAnimation);
        return;
    }
    // Held in 64 bits so that length + 1 below cannot overflow. For a length of 100, frames 100
    // and 101 are accepted, 99 records 7606 and 102 records 7602.
    const int64_t length = o->animationSets->length;
    if (frame < length) {
        RecordRuntimeError(ErrFrameInsideAnimation);
        return;
    }
    if (frame > length + 1) {
        RecordRuntimeError(ErrNoAnimation);
        return;
    }
    if (!AppendAnimation(o, file, frame)) RecordRuntimeError(ErrAppendFailed);
}

int ObjectPlaying(int object) {
    const ObjectRecord* o = Checked(object);
    return o && o->playing ? 1 : 0;
}

int ObjectLooping(int object) {
    const ObjectRecord* o = Checked(object);
    return o && o->looping ? 1 : 0;
}

float ObjectFrame(int object) {
    const ObjectRecord* o = Checked(object);
    return o ? o->currentFrame : 0.0f;
}

}  // namespace korvo::objects
