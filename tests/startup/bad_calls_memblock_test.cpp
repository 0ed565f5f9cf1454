// The memblock commands against the table in memblock/memblock.h.
#include "bitmap/bitmap.h"
#include "image/image.h"
#include "memblock/memblock.h"
#include "startup/bad_calls.h"

namespace korvo::memblock {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;

TEST_F(BadCalls, Memblocks) {
    static ArrayPtr array = nullptr;  // static: the calls reach it without a capture
    array = CreateArray(0, 41, 3);
    const BadCall uses[] = {
        KORVO_BAD_CALL(DeleteMemblock, n),
        KORVO_BAD_CALL(MemblockExists, n),
        KORVO_BAD_CALL(GetMemblockPointer, n),
        KORVO_BAD_CALL(GetMemblockSize, n),
        KORVO_BAD_CALL(CopyMemblock, n, 1, 1, 1, 1),
        KORVO_BAD_CALL(WriteMemblockByte, n, 1, 1),
        KORVO_BAD_CALL(WriteMemblockByteTwin, n, 1, 1),
        KORVO_BAD_CALL(ReadMemblockByte, n, 1),
        KORVO_BAD_CALL(WriteMemblockWord, n, 1, 1),
        KORVO_BAD_CALL(WriteMemblockWordTwin, n, 1, 1),
        KORVO_BAD_CALL(ReadMemblockWord, n, 1),
        KORVO_BAD_CALL(WriteMemblockDword, n, 1, 1),
        KORVO_BAD_CALL(WriteMemblockDwordTwin, n, 1, 1),
        KORVO_BAD_CALL(ReadMemblockDword, n, 1),
        KORVO_BAD_CALL(ReadMemblockDwordTwin, n, 1),
        KORVO_BAD_CALL(WriteMemblockFloat, n, 1, 1.0f),
        KORVO_BAD_CALL(ReadMemblockFloat, n, 1),
        KORVO_BAD_CALL(ReadMemblockFloatBits, n, 1),
        KORVO_BAD_CALL(MakeBitmapFromMemblock, 1, n),
        KORVO_BAD_CALL(MakeImageFromMemblock, 1, n),
        KORVO_BAD_CALL(MakeSoundFromMemblock, 1, n),
        KORVO_BAD_CALL(MakeMeshFromMemblock, 1, n),
        KORVO_BAD_CALL(MakeMeshFromMemblockTwin, 1, n),
        KORVO_BAD_CALL(MakeArrayFromMemblock, array, n),
    };
    // MakeArrayFromMemblock hands back its array whatever the memblock.
    const test::Exceptions missing = {{"MemblockExists", {}}, {"MakeArrayFromMemblock", {0, 1}}};
    const test::Exceptions outside = {{"MakeArrayFromMemblock", {5101, 1}}};
    const auto none = [](int n) { return [n] { return MemblockExists(n) == 0; }; };
    test::ExpectGives("missing", uses, 5, {5103}, missing, none(5));
    MakeMemblock(6, 16);
    DeleteMemblock(6);
    test::ExpectGives("freed", uses, 6, {5103}, missing, none(6));
    // The conversions into a memblock make it whatever was there; out of range they refuse it.
    image::MakeImage(1, 4, 4);
    const BadCall makes[] = {
        KORVO_BAD_CALL(MakeMemblock, n, 16),
        KORVO_BAD_CALL(MakeMemblockFromBitmap, n, 0),
        KORVO_BAD_CALL(MakeMemblockFromImage, n, 1),
        KORVO_BAD_CALL(MakeMemblockFromArray, n, array),
    };
    for (int n : {0, -1, 258}) {
        test::ExpectGives("out of range", uses, n, {5101}, outside, none(n));
        test::ExpectGives("out of range", makes, n, {5101}, {}, none(n));
    }

    MakeMemblock(7, 16);
    const test::Expected values[] = {
        {KORVO_BAD_CALL(MakeMemblock, n, 16), {5102}},
        {KORVO_BAD_CALL(MakeMemblock, n + 1, 0), {5106}},
        {KORVO_BAD_CALL(WriteMemblockDword, n, 13, 1), {5105}},
        {KORVO_BAD_CALL(ReadMemblockWord, n, -1), {5105}},
        {KORVO_BAD_CALL(CopyMemblock, n, n, 8, 0, 9), {5105}},
        {KORVO_BAD_CALL(CopyMemblock, n, 256, 0, 0, 1), {5101}},
        {KORVO_BAD_CALL(WriteMemblockByte, n, 0, 256), {5107}},
        {KORVO_BAD_CALL(WriteMemblockWord, n, 0, -1), {5108}},
        {KORVO_BAD_CALL(MakeMemblockFromBitmap, n + 1, 99), {1002}},
        {KORVO_BAD_CALL(MakeMemblockFromBitmap, n + 1, -1), {1001}},
        {KORVO_BAD_CALL(MakeMemblockFromImage, n + 1, 99), {502}},
        {KORVO_BAD_CALL(MakeMemblockFromSound, n + 1, 99), {3004}},
        {KORVO_BAD_CALL(MakeMemblockFromMesh, n + 1, 99), {7003}},
        {KORVO_BAD_CALL(MakeMemblockFromArray, n + 1, nullptr), {109}},
        {KORVO_BAD_CALL(MakeImageFromMemblock, 2, n), {5105}},
        {KORVO_BAD_CALL(MakeBitmapFromMemblock, 2, n), {5105}},
        {KORVO_BAD_CALL(MakeSoundFromMemblock, 2, n), {5105}},
        {KORVO_BAD_CALL(MakeMeshFromMemblock, 2, n), {5105}},
        {KORVO_BAD_CALL(MakeArrayFromMemblock, array, n), {0, 1}},
        {KORVO_BAD_CALL(MakeMemblockFromBitmap, n, 0), {}},
    };
    test::ExpectEach("values", values, 7);
    EXPECT_EQ(MemblockExists(8), 0);
    EXPECT_EQ(image::ImageExists(2), 0);
    DeleteMemblock(7);
    image::DeleteImage(1);
    FreeArray(array);
}

}  // namespace
}  // namespace korvo::memblock
