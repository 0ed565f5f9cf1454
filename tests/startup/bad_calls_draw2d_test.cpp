// The 2-D drawing commands against the table in draw2d/draw2d.h.
#include "draw2d/draw2d.h"
#include "startup/bad_calls.h"

namespace korvo::draw2d {
namespace {

using test::BadCalls;

TEST_F(BadCalls, Draw2D) {
    // Coordinates far outside the target, reversed or empty shapes, and an unlock without a lock.
    const test::Expected calls[] = {
        {KORVO_BAD_CALL(DrawDot, -100000, 100000), {}},
        {KORVO_BAD_CALL(ReadPixel, 5000, -1), {}},
        {KORVO_BAD_CALL(DrawLine, -100000, -100000, 100000, 100000), {}},
        {KORVO_BAD_CALL(DrawCircle, 10, 10, -5), {}},
        {KORVO_BAD_CALL(DrawEllipse, 10, 10, 0, 100000), {}},
        {KORVO_BAD_CALL(FillBox, 50, 50, 10, 10), {}},
        {KORVO_BAD_CALL(FillBox, -100000, -100000, 100000, 100000), {}},
        {KORVO_BAD_CALL(GradientBox, 40, 40, 0, 0, 1, 2, 3, 4), {}},
        {KORVO_BAD_CALL(CopyScreenArea, -50, -50, 100000, -3, 900000, 0), {}},
        {KORVO_BAD_CALL(UnlockPixels), {}},
        {KORVO_BAD_CALL(MakeColour, 256, -1, 1000), {0, double(0xFF00FFE8u)}},
    };
    test::ExpectEach("draw2d", calls, 0);
    // A second lock is the one already held.
    LockPixels();
    const intptr_t bits = GetPixelsPointer();
    ASSERT_NE(bits, 0);
    const test::Expected locked[] = {{KORVO_BAD_CALL(LockPixels), {}}};
    test::ExpectEach("locked", locked, 0);
    EXPECT_EQ(GetPixelsPointer(), bits);
    UnlockPixels();
}

}  // namespace
}  // namespace korvo::draw2d
