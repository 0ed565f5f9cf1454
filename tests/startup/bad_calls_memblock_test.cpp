// The memblock commands against the table in memblock/memblock.h.
#include "bitmap/bitmap.h"
#include "image/image.h"
#include "memblock/memblock.h"
#include "objects/objects.h"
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

// A memblock whose header the block backs, given to a resource that cannot take it: 0, with the
// resource's number, or its box where the resource reports by a box.
TEST_F(BadCalls, MemblocksAResourceCannotTake) {
    const auto block = [](int n, std::initializer_list<int> header, int bytes) {
        MakeMemblock(n, 12 + bytes);
        int at = 0;
        for (int v : header) WriteMemblockDword(n, (at++) * 4, v);
    };
    // A row of pixels one past the device's largest side: no bitmap can be made of it (an image
    // is made at that side instead).
    const int past = objects::GetCapsMaxTextureWidth() + 1;
    block(1, {past, 1, 32}, past * 4);
    block(2, {4, 4, 32}, 4 * 4 * 4);
    block(3, {0x2, 12, 0}, 0);  // no vertices: no mesh
    image::MakeImage(4, 4, 4);
    image::LockImage(4);  // held locked by the program
    const test::Expected cases[] = {
        {KORVO_BAD_CALL(MakeBitmapFromMemblock, 1, n), {0, 0, true}},
        {KORVO_BAD_CALL(MakeImageFromMemblock, 4, n + 1), {500}},
        {KORVO_BAD_CALL(MakeMeshFromMemblock, 5, n + 2), {7002}},
    };
    test::ExpectEach("cannot take", cases, 1);
    EXPECT_EQ(bitmap::BitmapExists(1), 0);
    EXPECT_EQ(objects::MeshExist(5), 0);
    image::UnlockImage(4);
    EXPECT_EQ(MakeImageFromMemblock(4, 2), 1);  // unlocked, it takes them
    image::DeleteImage(4);
    for (int n = 1; n <= 3; ++n) DeleteMemblock(n);
}

// A vertex-data lock on a numbered mesh ends when a memblock replaces the mesh, as when the mesh
// is deleted: the lock never reads a mesh that is gone (the address sanitizer build checks it).
TEST_F(BadCalls, AMemblockReplacingALockedMeshEndsTheLock) {
    MakeMemblock(1, 12 + 3 * 12);
    WriteMemblockDword(1, 0, 0x2);
    WriteMemblockDword(1, 4, 12);
    WriteMemblockDword(1, 8, 3);
    for (int made = 0; made < 2; ++made) {
        ASSERT_EQ(MakeMeshFromMemblock(1, 1), 1);
        objects::LockVertexDataForMesh(1);
        ASSERT_EQ(objects::GetVertexDataVertexCount(), 3);
        // Then replaced by a mesh (the first time) or by nothing (the second: no vertices).
        if (made == 1) WriteMemblockDword(1, 8, 0);
        EXPECT_EQ(MakeMeshFromMemblock(1, 1), made == 0 ? 1 : 0);
        EXPECT_EQ(objects::GetVertexDataVertexCount(), 0) << made;
        EXPECT_EQ(objects::GetVertexDataPositionX(0), 0.0f) << made;
        objects::UnlockVertexData();
        WriteMemblockDword(1, 8, 3);
    }
    DeleteMemblock(1);
}

}  // namespace
}  // namespace korvo::memblock
