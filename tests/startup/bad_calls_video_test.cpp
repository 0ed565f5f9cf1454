// The video commands against the table in video/video.h.
#include "startup/bad_calls.h"
#include "video/video.h"

namespace korvo::video {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;

// Runs one table of video commands through ExpectGives twice over: with slot 5, which is in range
// but holds no clip, and then with 0, -1 and 33, just outside 1 to 32. The first pass expects 2004
// except where the missing table says otherwise; the second expects 2001 with no exceptions.
// LoadDvdAnimation has a table of its own because only the second pass covers it.
TEST_F(BadCalls, Video) {
    // Each row leaves the slot as n, so the same rows serve both passes. LoadAnimation names a
    // file that is not there: slot 5 gives 2002, but slot 33 must give 2001, so a bad slot
    // outranks a missing file.
    const BadCall uses[] = {
        KORVO_BAD_CALL(LoadAnimation, "none.avi", n),
        KORVO_BAD_CALL(DeleteAnimation, n),
        KORVO_BAD_CALL(PlayAnimation, n),
        KORVO_BAD_CALL(LoopAnimation, n),
        KORVO_BAD_CALL(PlayAnimationAt, n, 1, 1),
        KORVO_BAD_CALL(PlayAnimationIn, n, 1, 1, 1, 1),
        KORVO_BAD_CALL(PlayAnimationToImage, n, 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(PlayAnimationToTarget, n, 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(LoopAnimationToTarget, n, 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(StopAnimation, n),
        KORVO_BAD_CALL(PauseAnimation, n),
        KORVO_BAD_CALL(ResumeAnimation, n),
        KORVO_BAD_CALL(PlaceAnimation, n, 1, 1, 1, 1),
        KORVO_BAD_CALL(SetAnimationVolume, n, 1),
        KORVO_BAD_CALL(SetAnimationSpeed, n, 1),
        KORVO_BAD_CALL(PlayDvdChapter, n, 1, 1),
        KORVO_BAD_CALL(AnimationExists, n),
        KORVO_BAD_CALL(AnimationIsPlaying, n),
        KORVO_BAD_CALL(AnimationIsPaused, n),
        KORVO_BAD_CALL(AnimationIsLooping, n),
        KORVO_BAD_CALL(GetAnimationX, n),
        KORVO_BAD_CALL(GetAnimationY, n),
        KORVO_BAD_CALL(GetAnimationWidth, n),
        KORVO_BAD_CALL(GetAnimationHeight, n),
        KORVO_BAD_CALL(GetAnimationVolume, n),
        KORVO_BAD_CALL(GetAnimationSpeed, n),
        KORVO_BAD_CALL(GetDvdChapterCount, n, 1),
    };
    // What holds whether or not a clip can load: a slot outside 1 to 32, a slot without a clip,
    // a file that is not there.
    const test::Exceptions missing = {
        {"LoadAnimation", {2002}}, {"AnimationExists", {}}, {"GetDvdChapterCount", {0, -1}}};
    // The inner lambda copies n, since the outer call's parameter is gone once it returns. For 33,
    // AnimationExists must return 0 as well as give 2001.
    const auto none = [](int n) { return [n] { return AnimationExists(n) == 0; }; };
    test::ExpectGives("missing", uses, 5, {2004}, missing, none(5));
    const BadCall dvd[] = {KORVO_BAD_CALL(LoadDvdAnimation, n)};
    for (int n : {0, -1, 33}) {
        test::ExpectGives("out of range", uses, n, {2001}, {}, none(n));
        test::ExpectGives("out of range", dvd, n, {2001}, {}, none(n));
    }
}

}  // namespace
}  // namespace korvo::video
