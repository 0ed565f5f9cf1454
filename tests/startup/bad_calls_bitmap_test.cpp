// The bitmap commands against the table in bitmap/bitmap.h.
#include "bitmap/bitmap.h"
#include "startup/bad_calls.h"

namespace korvo::bitmap {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;

// Runs the bitmap commands with a number that was never made, one that was freed, and ones out of
// range, then with the screen's number and with bad values. Each table goes through ExpectGives,
// which compares the recorded number, the result and the box with one rule plus exceptions by
// command name. The engine is shared by the suite, so numbers made or left unmade in one step
// matter to the next.
TEST_F(BadCalls, Bitmaps) {
    const BadCall uses[] = {
        KORVO_BAD_CALL(DeleteBitmap, n),
        KORVO_BAD_CALL(CopyBitmap, n, 1),
        KORVO_BAD_CALL(CopyBitmapArea, n, 1, 1, 1, 1, 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(MirrorBitmap, n),
        KORVO_BAD_CALL(FlipBitmap, n),
        KORVO_BAD_CALL(FadeBitmap, n, 1),
        KORVO_BAD_CALL(BlurBitmap, n, 1),
        KORVO_BAD_CALL(SetCurrentBitmap, n),
        KORVO_BAD_CALL(BitmapExists, n),
        KORVO_BAD_CALL(BitmapWidth, n),
        KORVO_BAD_CALL(BitmapHeight, n),
        KORVO_BAD_CALL(BitmapDepth, n),
        KORVO_BAD_CALL(BitmapMirrored, n),
        KORVO_BAD_CALL(BitmapFlipped, n),
        KORVO_BAD_CALL(GetBitmapData, n, Scratch<int32_t>(), Scratch<int32_t>(), Scratch<int32_t>(),
                       Scratch<uint8_t*>(), Scratch<uint32_t>(), 1),
    };
    // An empty Gives means no number recorded, result 0 and no box. BitmapExists is excepted here
    // but not in the out of range table, where it too must record 1001.
    const test::Exceptions missing = test::Each({"BitmapExists", "GetBitmapData"}, {});
    const test::Exceptions outside = test::Each({"GetBitmapData"}, {});
    // Builds the check that runs after each command. BitmapExists may record a number of its own,
    // but ExpectGives has read the record by then and clears it before the next command.
    const auto none = [](int n) { return [n] { return BitmapExists(n) == 0; }; };
    test::ExpectGives("missing", uses, 5, {1002}, missing, none(5));
    CreateBitmap(6, 4, 4);
    DeleteBitmap(6);
    test::ExpectGives("freed", uses, 6, {1002}, missing, none(6));
    for (int n : {-1, 22000001}) test::ExpectGives("out of range", uses, n, {1001}, outside, none(n));

    // Bitmap 0 is the screen: it is never made or deleted.
    const BadCall screen[] = {KORVO_BAD_CALL(CreateBitmap, n, 4, 4), KORVO_BAD_CALL(DeleteBitmap, n)};
    test::ExpectGives("screen", screen, 0, {1001});
    // Values out of range.
    CreateBitmap(7, 4, 4);
    const BadCall values[] = {
        KORVO_BAD_CALL(FadeBitmap, n, 101),
        KORVO_BAD_CALL(FadeBitmap, n, -1),
        KORVO_BAD_CALL(BlurBitmap, n, 10),
        KORVO_BAD_CALL(CopyBitmap, n, n),
        KORVO_BAD_CALL(CreateBitmap, 8, 0, 4),
        KORVO_BAD_CALL(SetBitmapData, 8, 4, 4, 24, Scratch<uint8_t>(), 1),
        KORVO_BAD_CALL(LoadBitmap, "none.png", 8),
        KORVO_BAD_CALL(LoadBitmapToScreen, "none.png"),
    };
    test::ExpectGives("values", values, 7, {},
                      {{"CopyBitmap", {1001}},
                       {"CreateBitmap", {0, 0, true}},
                       {"LoadBitmap", {1003}},
                       {"LoadBitmapToScreen", {1003}}});
    // Three calls in the table aim at bitmap 8, and none may leave it behind. The format check
    // below also needs 8 unused, so that its failure comes from the format and not from a number
    // already taken.
    EXPECT_EQ(BitmapExists(8), 0);
    // A format the device makes no surface of is taken; the next bitmap made is not made.
    SetBitmapFormat(99);
    const BadCall format[] = {KORVO_BAD_CALL(CreateBitmap, n, 4, 4)};
    test::ExpectGives("format", format, 8, {0, 0, true});
    SetBitmapFormat(-1);
    EXPECT_EQ(BitmapExists(8), 0);
}

}  // namespace
}  // namespace korvo::bitmap
