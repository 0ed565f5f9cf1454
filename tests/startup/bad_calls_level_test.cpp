// The level commands against the table in level/level.h.
#include "level/level.h"
#include "startup/bad_calls.h"

namespace korvo::level {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;

TEST_F(BadCalls, Levels) {
    const BadCall uses[] = {
        KORVO_BAD_CALL(SetCameraCollisionSphere, n, 1, 1.0f, 1),
        KORVO_BAD_CALL(SetObjectCollisionSphere, n, 1, 1.0f, 1),
        KORVO_BAD_CALL(SetCameraCollisionEllipsoid, n, 1, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetObjectCollisionEllipsoid, n, 1, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(ClearCollisionSlot, n),
        KORVO_BAD_CALL(SetCollisionSlotTolerance, n, 1.0f),
        KORVO_BAD_CALL(SetCollisionSlotHeight, n, 1.0f),
        KORVO_BAD_CALL(SweepCollisionSlot, n),
        KORVO_BAD_CALL(GetCollisionSlotHit, n),
        KORVO_BAD_CALL(GetCollisionSlotHitX, n),
        KORVO_BAD_CALL(GetCollisionSlotHitY, n),
        KORVO_BAD_CALL(GetCollisionSlotHitZ, n),
    };
    for (int n : {0, -1, 25}) test::ExpectGives("slot", uses, n, {7154});
    // Without a level.
    const test::Expected nolevel[] = {
        {KORVO_BAD_CALL(LoadWorld, "none.pk3", "maps/none.bsp"), {7151}},
        {KORVO_BAD_CALL(LoadWorld, nullptr, nullptr), {7151}},
        {KORVO_BAD_CALL(SetWorldViewerCamera, 1), {}},
        {KORVO_BAD_CALL(GetWorldMissingTextures), {}},
        {KORVO_BAD_CALL(SetCameraCollisionSphere, 1, 99, 1.0f, 0), {7203}},
        {KORVO_BAD_CALL(SetCameraCollisionSphere, 1, -1, 1.0f, 0), {7201}},
        {KORVO_BAD_CALL(SetObjectCollisionSphere, 2, 99, 1.0f, 0), {7008}},
        {KORVO_BAD_CALL(SetObjectCollisionSphere, 2, 0, 1.0f, 0), {7006}},
        {KORVO_BAD_CALL(SetCameraCollisionEllipsoid, 3, 0, 1.0f, 1.0f, 1.0f), {}},
        {KORVO_BAD_CALL(SweepCollisionSlot, 1), {}},
        {KORVO_BAD_CALL(GetCollisionSlotHit, 1), {}},
        {KORVO_BAD_CALL(WorldExtraCommandA), {}},
    };
    test::ExpectEach("no level", nolevel, 0);
    // A slot set without a level stays set (only a level clears one): the sphere slots given a
    // camera or object that is not there go on reading it, so they are given camera 0 again.
    SetCameraCollisionSphere(1, 0, 1.0f, 0);
    SetCameraCollisionSphere(2, 0, 1.0f, 0);
    EXPECT_EQ(LastRuntimeError(), 0);
}

}  // namespace
}  // namespace korvo::level
