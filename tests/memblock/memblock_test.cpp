// Memory blocks: the checks of every command, typed access at the edges, copies, the tables and
// the pointer handed out, the conversions to and from images, bitmaps and sounds on the offscreen
// device and the null sound device, hostile headers refused with the resource intact, the mesh
// pair unbound and bound to a recorder, arrays, and the services for the file module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/arrays.h"
#include "draw2d/screen_fixture.h"
#include "image/image.h"
#include "memblock/memblock.h"
#include "platform/gfx/gfx.h"
#include "sound/sound.h"
#include "support/image_pixels.h"

namespace korvo::memblock {
namespace {

using Bytes = std::vector<uint8_t>;

// Returns the recorded error and clears it, so each check sees only what was recorded since the
// previous call. Expecting 0 therefore vouches for all the commands since then, not just the last
// one.
int32_t Error() {
    const int32_t e = LastRuntimeError();
    RecordRuntimeError(0);
    return e;
}

// The bytes of a memblock as the program sees them through its pointer.
Bytes Contents(int n) {
    // A missing memblock gives an empty vector, but the pointer command also records 5103 for it,
    // which stays in the record until Error is called.
    const auto* p = reinterpret_cast<const uint8_t*>(GetMemblockPointer(n));
    return p ? Bytes(p, p + GetMemblockSize(n)) : Bytes();
}

// The bytes of a memblock past its header.
Bytes Body(int n, size_t header) {
    const Bytes all = Contents(n);
    // A block shorter than the header gives an empty body instead of an iterator past the end.
    return all.size() >= header ? Bytes(all.begin() + ptrdiff_t(header), all.end()) : Bytes();
}

// A memblock holding exactly these bytes.
void FillBlock(int n, const Bytes& bytes) {
    // Making a memblock under a number in use fails with 5102 and keeps the old block, so that one
    // goes first. The bytes must not be empty, since a size of 0 makes no block to copy into.
    if (MemblockExists(n)) DeleteMemblock(n);
    MakeMemblock(n, int(bytes.size()));
    std::memcpy(reinterpret_cast<void*>(GetMemblockPointer(n)), bytes.data(), bytes.size());
}

// Lays the fields out as consecutive 32-bit values in a buffer of exactly the given total. A field
// that would not fit whole is dropped, and bytes no field covers stay 0: six fields in a total of
// 27 fill bytes 0 to 23 and leave three zero bytes, one short of a 28-byte sound header.
Bytes Header(std::initializer_list<int32_t> fields, size_t total) {
    Bytes b(total);
    size_t at = 0;
    for (int32_t v : fields) {
        if (at + 4 <= total) std::memcpy(b.data() + at, &v, 4);
        at += 4;
    }
    return b;
}

class MemblockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The error record is set up and cleared before the module starts, so an error recorded
        // during start-up would still be there for a test's first call of Error.
        RegisterErrorRecord(CoreErrorRecord());
        RecordRuntimeError(0);
        Constructor(nullptr);
        SetErrorHandler(CoreErrorRecord());
        PassCoreData(GetCoreData());
    }
    void TearDown() override {
        Destructor();
        // The mesh functions outlive the module's own start and stop here, so they are unbound
        // after each test. Otherwise a recorder bound by one test would still answer in the next,
        // where the pair is expected to be unbound.
        RegisterMeshFunctions(nullptr, nullptr);
        RecordRuntimeError(0);
    }
};

TEST_F(MemblockTest, CommandsCheckNumbersExistenceAndSizesInOrder) {
    // Each case is one refused call and the code it must leave. Where a call has two faults the
    // code shows which check runs first: position 99 with value 999 gives 5105, not 5107. The
    // edges are those of a 16-byte block: a word at 15 would need byte 16, a dword at 13 would
    // need bytes 13 to 16. In the wrapping copy 8 + 0x7FFFFFFC is 0x80000004, negative as a signed
    // 32-bit sum, so a plain comparison with the size would let it through.
    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t code;
    } cases[] = {
        {"make 0", [] { MakeMemblock(0, 4); }, 5101},
        {"make 258", [] { MakeMemblock(258, 4); }, 5101},
        {"make -1", [] { MakeMemblock(-1, 4); }, 5101},
        {"make size 0", [] { MakeMemblock(3, 0); }, 5106},
        {"make existing", [] { MakeMemblock(1, 99); }, 5102},
        {"delete missing", [] { DeleteMemblock(3); }, 5103},
        {"exists 258", [] { MemblockExists(258); }, 5101},
        {"pointer missing", [] { GetMemblockPointer(3); }, 5103},
        {"size missing", [] { GetMemblockSize(3); }, 5103},
        {"byte at size", [] { WriteMemblockByte(1, 16, 1); }, 5105},
        {"byte at -1", [] { ReadMemblockByte(1, -1); }, 5105},
        {"byte 256", [] { WriteMemblockByte(1, 0, 256); }, 5107},
        {"byte -1", [] { WriteMemblockByte(1, 0, -1); }, 5107},
        {"position before value", [] { WriteMemblockByte(1, 99, 999); }, 5105},
        {"word at size - 1", [] { WriteMemblockWord(1, 15, 1); }, 5105},
        {"word read at size - 1", [] { ReadMemblockWord(1, 15); }, 5105},
        {"word 65536", [] { WriteMemblockWord(1, 0, 65536); }, 5108},
        {"dword at size - 3", [] { WriteMemblockDword(1, 13, 1); }, 5105},
        {"dword read at size - 3", [] { ReadMemblockDword(1, 13); }, 5105},
        {"float at size - 3", [] { WriteMemblockFloat(1, 13, 1.0f); }, 5105},
        {"float huge position", [] { ReadMemblockFloat(1, 0x7FFFFFFF); }, 5105},
        {"copy from 256", [] { CopyMemblock(256, 1, 0, 0, 1); }, 5101},
        {"copy to 257", [] { CopyMemblock(1, 257, 0, 0, 1); }, 5101},
        {"copy from missing", [] { CopyMemblock(3, 1, 0, 0, 1); }, 5103},
        {"copy to missing", [] { CopyMemblock(1, 3, 0, 0, 1); }, 5103},
        {"copy source position at size, count 0", [] { CopyMemblock(1, 2, 16, 0, 0); }, 5105},
        {"copy past the target", [] { CopyMemblock(1, 2, 0, 5, 4); }, 5105},
        {"copy negative count", [] { CopyMemblock(1, 2, 4, 4, -4); }, 5105},
        {"copy count wrapping 32 bits", [] { CopyMemblock(1, 1, 8, 0, 0x7FFFFFFC); }, 5105},
    };
    // The calls in the table run only in the loop below, so the blocks they rely on can be made
    // after it. Number 3 stays free for the cases that need a missing block.
    MakeMemblock(1, 16);
    MakeMemblock(2, 8);
    MakeMemblock(257, 2);  // the commands take 257, CopyMemblock does not
    ASSERT_EQ(Error(), 0);
    // Block 1 holds 1 to 16 and block 2 only zeros, so a refused copy that still moved some bytes
    // would show in the comparison at the end.
    for (int i = 0; i < 16; ++i) WriteMemblockByte(1, i, i + 1);
    const Bytes one = Contents(1), two = Contents(2);
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(Error(), c.code) << c.what;
    }
    EXPECT_EQ(Contents(1), one);
    EXPECT_EQ(Contents(2), two);
    EXPECT_EQ(GetMemblockSize(1), 16);
    EXPECT_EQ(MemblockExists(3), 0);
    EXPECT_EQ(MemblockExists(257), 1);
    EXPECT_EQ(Error(), 0);
}

TEST_F(MemblockTest, TypedAccessAtTheEdgesLittleEndianUnaligned) {
    MakeMemblock(5, 8);
    // This write only proves that the last position for a word is accepted; the dword after it
    // overwrites both bytes. Its bytes from position 4 on are EF BE AD DE, so the word at 6 reads
    // 0xDEAD.
    WriteMemblockWord(5, 6, 0xBEEF);                // size - 2
    WriteMemblockDword(5, 4, int32_t(0xDEADBEEF));  // size - 4
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(ReadMemblockByte(5, 4), 0xEF);
    EXPECT_EQ(ReadMemblockByte(5, 7), 0xDE);
    EXPECT_EQ(ReadMemblockWord(5, 6), 0xDEAD);
    WriteMemblockFloat(5, 1, 1.5f);  // unaligned
    // 1.5 has the bits 0x3FC00000. Reading the same four bytes as a float, as float bits and as a
    // dword must agree, because none of the three converts the value.
    EXPECT_EQ(ReadMemblockFloat(5, 1), 1.5f);
    EXPECT_EQ(ReadMemblockFloatBits(5, 1), 0x3FC00000);
    EXPECT_EQ(ReadMemblockDwordTwin(5, 1), 0x3FC00000);
    // The narrowing entries store the low bits and never record a value error.
    WriteMemblockByteTwin(5, 0, uint8_t(256));
    EXPECT_EQ(ReadMemblockByte(5, 0), 0);
    WriteMemblockByteTwin(5, 0, uint8_t(-1));
    EXPECT_EQ(ReadMemblockByte(5, 0), 255);
    // The cast narrows 70000 to 4464 (70000 - 65536) before the call, so the entry receives a
    // value that fits.
    WriteMemblockWordTwin(5, 0, uint16_t(70000));
    EXPECT_EQ(ReadMemblockWord(5, 0), 70000 & 0xFFFF);
    EXPECT_EQ(Error(), 0);
    // Reads after an error give 0.
    EXPECT_EQ(ReadMemblockFloat(5, 5), 0.0f);
    // A float at 5 would need bytes 5 to 8, and the block ends at 7.
    EXPECT_EQ(Error(), 5105);
    EXPECT_EQ(ReadMemblockDword(9, 0), 0);
    EXPECT_EQ(Error(), 5103);
}

TEST_F(MemblockTest, CopiesRangesIncludingOverlapAndCountZero) {
    MakeMemblock(1, 10);
    MakeMemblock(2, 10);
    for (int i = 0; i < 10; ++i) WriteMemblockByte(1, i, i);
    // Takes bytes 2 to 6 of block 1 to positions 5 to 9 of block 2. The five bytes before them are
    // still 0, which also shows that a new memblock starts zeroed.
    CopyMemblock(1, 2, 2, 5, 5);
    EXPECT_EQ(Contents(2), (Bytes{0, 0, 0, 0, 0, 2, 3, 4, 5, 6}));
    // Position 9 is the last valid one. A count of 0 does not excuse a position equal to the size,
    // which is refused with 5105.
    CopyMemblock(1, 2, 9, 9, 0);  // nothing, no error
    EXPECT_EQ(Error(), 0);
    // Overlapping ranges in one block copy as if through a buffer, both ways.
    CopyMemblock(1, 1, 0, 2, 8);
    // Shifting up by two: a plain copy from the first byte onward would read bytes it had already
    // overwritten and repeat 0, 1 to the end.
    EXPECT_EQ(Contents(1), (Bytes{0, 1, 0, 1, 2, 3, 4, 5, 6, 7}));
    CopyMemblock(1, 1, 2, 0, 8);
    // Shifting down by two needs the opposite direction, from the low end. The last two bytes are
    // outside the target range and keep 6 and 7.
    EXPECT_EQ(Contents(1), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 6, 7}));
    EXPECT_EQ(Error(), 0);
}

TEST_F(MemblockTest, ThePointerAndTheTablesAreNativeAndWritable) {
    MakeMemblock(7, 12);
    auto* p = reinterpret_cast<uint8_t*>(GetMemblockPointer(7));
    ASSERT_NE(p, nullptr);
    // The pointer is returned as an integer, which must be as wide as a native pointer or an
    // address would be cut off in a 64-bit build.
    static_assert(sizeof(GetMemblockPointer(7)) == sizeof(void*));
    p[3] = 0x7A;
    EXPECT_EQ(ReadMemblockByte(7, 3), 0x7A);
    intptr_t sizes = 0, pointers = 0;
    GetMemblockTables(&sizes, &pointers);
    ASSERT_NE(sizes, 0);
    ASSERT_NE(pointers, 0);
    // Both tables are indexed by the memblock number itself, with no shift by one: entry 7 belongs
    // to memblock 7.
    EXPECT_EQ(reinterpret_cast<const int32_t*>(sizes)[7], 12);
    EXPECT_EQ(reinterpret_cast<uint8_t* const*>(pointers)[7], p);
    EXPECT_EQ(reinterpret_cast<uint8_t* const*>(pointers)[8], nullptr);
    DeleteMemblock(7);
    // The table address was fetched before the deletion, so this also checks that deleting clears
    // the entry in place and leaves no stale pointer for a holder of the table.
    EXPECT_EQ(reinterpret_cast<uint8_t* const*>(pointers)[7], nullptr);
}

TEST_F(MemblockTest, TheMeshPairIsUnboundUntilRegisteredThenRoundTrips) {
    // Unbound: nothing is made, nothing read, 7003.
    FillBlock(1, Header({int32_t(gfx::FvfXyz), 12, 1, 0, 0, 0}, 24));
    MakeMemblock(2, 4);
    MakeMemblockFromMesh(2, 5);
    EXPECT_EQ(Error(), 7003);
    EXPECT_EQ(GetMemblockSize(2), 4);
    EXPECT_EQ(MakeMeshFromMemblock(5, 1), 0);
    EXPECT_EQ(Error(), 7003);
    // The functions are still unbound here, yet the code is 7001: the mesh number is checked
    // before the binding.
    MakeMemblockFromMesh(2, 0);
    EXPECT_EQ(Error(), 7001);

    // A recorder stands in for the object library.
    struct Made {
        int mesh, fvf, size, count;
        Bytes vertices;
    };
    // The lambdas below capture nothing, so what they record must live in statics. These are reset
    // before use because they keep their values if the test runs again in the same process.
    static std::vector<Made> made;
    static int frees = 0;
    made.clear();
    frees = 0;
    RegisterMeshFunctions(
        [](int mesh, int32_t* fvf, int32_t* size, int32_t* count, uint8_t** vertices, int32_t* length,
           int flag) {
            // The buffer belongs to the side that allocated it. A call with flag 0 hands it back
            // to be freed here, and the caller must not free it itself.
            if (flag == 0) {
                std::free(*vertices);
                *vertices = nullptr;
                ++frees;
                return;
            }
            // A missing mesh is reported only by leaving the outputs untouched, so the caller has
            // to start them at values it can recognise as unset.
            if (mesh != 4) return;
            *fvf = int32_t(gfx::FvfXyz | gfx::FvfDiffuse);
            *size = 16;
            *count = 3;
            *length = 48;
            *vertices = static_cast<uint8_t*>(std::malloc(48));
            for (int i = 0; i < 48; ++i) (*vertices)[i] = uint8_t(i);
        },
        [](int mesh, int32_t fvf, int32_t size, const uint8_t* vertices, int32_t count) {
            if (count == 0) return false;  // as the object library, which makes no empty mesh
            made.push_back(
                {mesh, fvf, size, count, Bytes(vertices, vertices + size_t(size) * size_t(count))});
            return true;
        });
    PassCoreData(GetCoreData());
    MakeMemblockFromMesh(2, 4);
    ASSERT_EQ(Error(), 0);
    // One successful conversion must return the vertex buffer exactly once: 0 would be a leak, 2 a
    // double release.
    EXPECT_EQ(frees, 1);
    // The header is three 32-bit fields, the vertex format, the vertex size and the count,
    // followed by 3 vertices of 16 bytes, each a 12-byte position and a 4-byte colour.
    ASSERT_EQ(GetMemblockSize(2), 12 + 48);
    EXPECT_EQ(ReadMemblockDword(2, 0), int32_t(gfx::FvfXyz | gfx::FvfDiffuse));
    EXPECT_EQ(ReadMemblockDword(2, 4), 16);
    EXPECT_EQ(ReadMemblockDword(2, 8), 3);
    EXPECT_EQ(MakeMeshFromMemblockTwin(6, 2), 1);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].mesh, 6);
    EXPECT_EQ(made[0].count, 3);
    EXPECT_EQ(made[0].vertices, Body(2, 12));
    MakeMemblockFromMesh(2, 9);  // missing mesh: the memblock stays
    EXPECT_EQ(Error(), 7003);
    EXPECT_EQ(GetMemblockSize(2), 60);
    // Vertices the library makes no mesh of (here, none at all) fail with 7002.
    FillBlock(4, Header({int32_t(gfx::FvfXyz | gfx::FvfDiffuse), 16, 0}, 12));
    EXPECT_EQ(MakeMeshFromMemblock(6, 4), 0);
    EXPECT_EQ(Error(), 7002);

    // Hostile mesh headers are refused before the library sees them.
    const Bytes hostile[] = {
        Header({int32_t(gfx::FvfXyz), 16, 1}, 12 + 16),      // stride other than the FVF's
        Header({int32_t(gfx::FvfXyz), 12, -1}, 12),          // negative count
        Header({int32_t(gfx::FvfXyz), 12, 0x7FFFFFFF}, 20),  // more vertices than bytes
        Header({0, 0, 5}, 12),                               // no position: no vertex size
        Header({int32_t(gfx::FvfXyz), 12}, 11),              // header cut short
    };
    // With the count 0x7FFFFFFF a 32-bit product with 12 would wrap to -12 and seem to fit into
    // the 8 bytes after the header. With vertex size 0 five vertices need no bytes at all, so only
    // the format, which has no position, gives that header away.
    for (const Bytes& h : hostile) {
        FillBlock(3, h);
        EXPECT_EQ(MakeMeshFromMemblock(6, 3), 0);
        EXPECT_EQ(Error(), 5105);
    }
    // Still the one mesh from the good block: the empty one was turned down before it was
    // recorded, and none of the hostile headers got as far as the recorder.
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(MemblockTest, ArraysConvertThroughTheirElementTable) {
    ArrayPtr a = CreateArray(0, 41, 3);  // four 32-bit integers
    ASSERT_NE(a, nullptr);
    a = InsertFirstArrayElement(a);  // a new first element: the data no longer lies in element order
    ASSERT_EQ(ArrayCount(a), 5u);
    // Elements are written through a[i], which finds them in the element table. The memblock must
    // come out in this order, 100 to 104, whatever order the elements have in memory.
    for (uint32_t i = 0; i < 5; ++i) {
        const int32_t v = int32_t(100 + i);
        std::memcpy(a[i], &v, 4);
    }
    MakeMemblockFromArray(1, a);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(GetMemblockSize(1), 20);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadMemblockDword(1, i * 4), 100 + i);

    for (int i = 0; i < 5; ++i) WriteMemblockDword(1, i * 4, -i);
    // The array is filled in place and the same pointer comes back, so the caller's variable stays
    // valid.
    EXPECT_EQ(MakeArrayFromMemblock(a, 1), a);
    for (uint32_t i = 0; i < 5; ++i) {
        int32_t v;
        std::memcpy(&v, a[i], 4);
        EXPECT_EQ(v, -int32_t(i));
    }
    // A missing memblock changes nothing and says nothing; a shorter one is refused.
    EXPECT_EQ(MakeArrayFromMemblock(a, 9), a);
    EXPECT_EQ(Error(), 0);
    // The five elements need 20 bytes, so 19 is one short. The 77 at the front would show up in
    // element 0 if the copy began before the size was checked; that element must keep its 0.
    MakeMemblock(2, 19);
    WriteMemblockDword(2, 0, 77);
    MakeArrayFromMemblock(a, 2);
    EXPECT_EQ(Error(), 5105);
    int32_t first;
    std::memcpy(&first, a[0], 4);
    EXPECT_EQ(first, 0);

    // Texts are pointers: string arrays are refused both ways; no array or no elements too.
    ArrayPtr s = CreateArray(0, 42, 2);
    ASSERT_NE(s, nullptr);
    MakeMemblockFromArray(3, s);
    EXPECT_EQ(Error(), 109);
    EXPECT_EQ(MemblockExists(3), 0);
    EXPECT_EQ(MakeArrayFromMemblock(s, 1), s);
    EXPECT_EQ(Error(), 109);
    MakeMemblockFromArray(3, nullptr);
    EXPECT_EQ(Error(), 109);
    EmptyArray(a);
    // An array that exists but has no elements gets its own code, 53, apart from the 109 for no
    // array or an array of strings.
    MakeMemblockFromArray(3, a);
    EXPECT_EQ(Error(), 53);
    // The array is still empty, so 5101 instead of 53 shows that the memblock number is checked
    // first.
    MakeMemblockFromArray(258, a);
    EXPECT_EQ(Error(), 5101);
    FreeArray(s);
    FreeArray(a);
}

TEST_F(MemblockTest, ServicesForTheFileModuleRecordNothing) {
    uint8_t* p = RemakeMemblock(4, 10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(QueryMemblockPointer(4), p);
    EXPECT_EQ(QueryMemblockSize(4), 10);
    p[0] = 9;
    // Only the stated size changes here, from 10 to 6; the bytes stay where they are, as the read
    // of byte 0 further down confirms.
    StoreMemblockSize(4, 6);
    EXPECT_EQ(GetMemblockSize(4), 6);
    EXPECT_EQ(RemakeMemblock(4, 0), nullptr);  // refused: the block stays
    EXPECT_EQ(ReadMemblockByte(4, 0), 9);
    EXPECT_EQ(RemakeMemblock(258, 4), nullptr);
    EXPECT_EQ(QueryMemblockSize(258), 0);
    EXPECT_EQ(QueryMemblockPointer(0), nullptr);
    // Freeing twice is allowed, and the second call finds nothing to do. Error is called just
    // once, at the end, so that 0 covers every service call above, the refused ones included.
    FreeMemblock(4);
    FreeMemblock(4);
    EXPECT_EQ(QueryMemblockSize(4), 0);
    EXPECT_EQ(Error(), 0);
}

TEST_F(MemblockTest, FillLinksStoresTheEntriesAndTheEmptyRefreshSlot) {
    ModuleLinkTable table;
    FillLinks(table);
    EXPECT_EQ(table.memblocks.Constructor, &Constructor);
    EXPECT_EQ(table.memblocks.PassCoreData, &PassCoreData);
    EXPECT_EQ(table.display.RefreshD3D[DisplayLinks::RefreshMemblocks], &RefreshD3D);
    MakeMemblock(1, 3);
    // Both values of the argument must leave the memblocks alone, since their data does not depend
    // on the device.
    RefreshD3D(0);
    RefreshD3D(1);
    EXPECT_EQ(GetMemblockSize(1), 3);
}

// ---- Conversions on the offscreen device and the null sound device ---------------------------

class ConversionTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A fatal failure in the base fixture only returns from that function, so it has to be
        // checked here before the modules are started on a device that may not exist.
        if (HasFatalFailure()) return;
        // This has to be set before the sound module starts, so that the tests run on machines
        // without audio hardware.
        setenv("KORVO_AUDIO", "null", 1);
        bitmap::FillLinks(Links());
        bitmap::Constructor(nullptr);
        bitmap::SetErrorHandler(GetErrorRecord());
        bitmap::PassCoreData(core);
        image::Constructor(nullptr);
        image::LinkSpriteFunctions(nullptr);
        image::SetErrorHandler(GetErrorRecord());
        image::PassCoreData(core);
        sound::Constructor(nullptr);
        sound::SetErrorHandler(GetErrorRecord());
        sound::PassCoreData(core);
        // The unqualified calls are the memblock module's own. It starts last because its
        // conversions call the three modules above, and it is the first to be stopped in TearDown.
        Constructor(nullptr);
        SetErrorHandler(GetErrorRecord());
        PassCoreData(core);
        ASSERT_EQ(Error(), 0);
    }
    void TearDown() override {
        Destructor();
        sound::Destructor();
        image::Destructor();
        bitmap::Destructor();
        ScreenTest::TearDown();
    }
    static Bytes BitmapPixels(int bitmap) {
        int32_t w = 0, h = 0, d = 0;
        uint8_t* px = nullptr;
        uint32_t size = 0;
        bitmap::GetBitmapData(bitmap, &w, &h, &d, &px, &size, 1);
        Bytes out = px ? Bytes(px, px + size) : Bytes();
        // The second call, with 0 as its last argument, gives the buffer back, so the pixels are
        // copied out before it. SoundSamples follows the same pattern.
        bitmap::GetBitmapData(bitmap, nullptr, nullptr, nullptr, &px, nullptr, 0);
        return out;
    }
    static Bytes Pattern(size_t n) {
        Bytes b(n);
        // Multiples of 7 alone repeat every 256 bytes, exactly one row of the 64-pixel image, and
        // all its rows would be equal. Adding i >> 8 makes each row differ, so swapped or repeated
        // rows are noticed.
        for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + (i >> 8));
        for (size_t i = 3; i < n; i += 4) b[i] = 0xFF;  // opaque alpha
        return b;
    }
    static Bytes SoundSamples(int sound, sound::WaveFormatEx* f) {
        uint8_t* data = nullptr;
        uint32_t bytes = 0;
        sound::GetSoundData(sound, nullptr, nullptr, nullptr, &data, &bytes, 1, f);
        Bytes out = data ? Bytes(data, data + bytes) : Bytes();
        sound::GetSoundData(sound, nullptr, nullptr, nullptr, &data, nullptr, 0, nullptr);
        return out;
    }
};

TEST_F(ConversionTest, ImagesRoundTripWithTheirHeaderAndPixels) {
    const Bytes pixels = Pattern(64 * 32 * 4);
    image::SetImageData(1, 64, 32, 32, pixels.data(), int(pixels.size()));
    ASSERT_EQ(image::ImageExists(1), 1);
    MakeMemblockFromImage(1, 1);
    ASSERT_EQ(Error(), 0);
    // 64 x 32 pixels of 4 bytes are 8192, after a header of width, height and depth.
    ASSERT_EQ(GetMemblockSize(1), 12 + 8192);
    EXPECT_EQ(ReadMemblockDword(1, 0), 64);
    EXPECT_EQ(ReadMemblockDword(1, 4), 32);
    EXPECT_EQ(ReadMemblockDword(1, 8), 32);
    EXPECT_EQ(Body(1, 12), pixels);
    EXPECT_EQ(MakeImageFromMemblock(2, 1), 1);
    EXPECT_EQ(test::ImagePixels(2), pixels);
    EXPECT_EQ(image::GetImageWidth(2), 64);

    MakeMemblockFromImage(1, 5);  // missing: 502 and the memblock stays
    EXPECT_EQ(Error(), 502);
    EXPECT_EQ(GetMemblockSize(1), 12 + 8192);
    MakeMemblockFromImage(1, 0);
    EXPECT_EQ(Error(), 501);
    // Memblock 1 still holds a good image, so the number of the image to make is the only thing
    // wrong here.
    MakeImageFromMemblock(22000001, 1);
    EXPECT_EQ(Error(), 501);
}

TEST_F(ConversionTest, BitmapsRoundTripAndTheScreenGivesItsPixels) {
    const Bytes pixels = Pattern(16 * 8 * 4);
    bitmap::SetBitmapData(3, 16, 8, 32, pixels.data(), uint32_t(pixels.size()));
    ASSERT_EQ(bitmap::BitmapExists(3), 1);
    MakeMemblockFromBitmap(4, 3);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(GetMemblockSize(4), 12 + 512);
    EXPECT_EQ(ReadMemblockDword(4, 0), 16);
    EXPECT_EQ(ReadMemblockDword(4, 8), 32);
    EXPECT_EQ(MakeBitmapFromMemblock(5, 4), 1);
    EXPECT_EQ(bitmap::BitmapWidth(5), 16);
    // The colour channels come back; the surface keeps no alpha of its own.
    const Bytes back = BitmapPixels(5);
    // This must stop the test on a mismatch, because the loop indexes both vectors by the size of
    // one of them.
    ASSERT_EQ(back.size(), pixels.size());
    for (size_t i = 0; i < back.size(); ++i) {
        if (i % 4 != 3) {
            ASSERT_EQ(back[i], pixels[i]) << i;
        }
    }

    MakeMemblockFromBitmap(6, 0);  // the screen
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(ReadMemblockDword(6, 0), 640);
    EXPECT_EQ(GetMemblockSize(6), 12 + 640 * 480 * 4);
    MakeMemblockFromBitmap(6, 9);
    EXPECT_EQ(Error(), 1002);
    MakeMemblockFromBitmap(6, 22000000);
    EXPECT_EQ(Error(), 1001);
}

TEST_F(ConversionTest, SoundsKeepTheFullRatesBothWays) {
    // The fields have to agree with each other: 2 channels of 16 bits make a block of 4 bytes, and
    // 44100 blocks a second make 176400 bytes.
    const sound::WaveFormatEx f{1, 2, 44100, 176400, 4, 16, 0};
    Bytes samples(4410 * 4);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 13);
    sound::SetSoundData(1, 0, 0, 0, samples.data(), uint32_t(samples.size()), f);
    ASSERT_EQ(sound::SoundExists(1), 1);
    MakeMemblockFromSound(1, 1);
    ASSERT_EQ(Error(), 0);
    // The header has seven 32-bit fields, 28 bytes. The narrower fields of the format are widened,
    // so each one can be read as a dword at i x 4.
    ASSERT_EQ(GetMemblockSize(1), 28 + int(samples.size()));
    const int32_t expected[] = {1, 2, 44100, 176400, 4, 16, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ReadMemblockDword(1, i * 4), expected[i]) << i;
    EXPECT_EQ(MakeSoundFromMemblock(2, 1), 1);
    sound::WaveFormatEx back{};
    EXPECT_EQ(SoundSamples(2, &back), samples);
    EXPECT_EQ(back.samplesPerSec, 44100u);
    EXPECT_EQ(back.avgBytesPerSec, 176400u);
    EXPECT_EQ(back.channels, 2);

    MakeMemblockFromSound(1, 7);  // missing: 3004, the memblock untouched
    EXPECT_EQ(Error(), 3004);
    EXPECT_EQ(GetMemblockSize(1), 28 + int(samples.size()));
    MakeMemblockFromSound(1, 22000000);
    EXPECT_EQ(Error(), 3001);
}

TEST_F(ConversionTest, HostileHeadersAreRefusedAndTheResourceStays) {
    const Bytes pixels = Pattern(8 * 8 * 4);
    image::SetImageData(1, 8, 8, 32, pixels.data(), int(pixels.size()));
    bitmap::SetBitmapData(1, 8, 8, 32, pixels.data(), uint32_t(pixels.size()));
    const sound::WaveFormatEx f{1, 1, 22050, 44100, 2, 16, 0};
    const Bytes samples(400, 0x40);
    sound::SetSoundData(1, 0, 0, 0, samples.data(), uint32_t(samples.size()), f);
    ASSERT_EQ(sound::SoundExists(1), 1);
    // The bitmap is compared with its own earlier reading, not with the pattern, since its surface
    // does not keep the alpha it was given.
    const Bytes imageBefore = test::ImagePixels(1), bitmapBefore = BitmapPixels(1);

    const Bytes pictures[] = {
        Header({65536, 65536, 32}, 20),  // 16 GB promised in 20 bytes
        Header({-8, 8, 32}, 12 + 256),   // negative width
        Header({8, -8, 32}, 12 + 256),
        Header({0, 8, 32}, 12 + 256),
        Header({8, 8, 24}, 12 + 192),  // depth 24
        Header({8, 8, 32}, 12 + 255),  // one byte short
        Header({8, 8}, 11),            // no whole header
    };
    // Image 1 and bitmap 1 exist already, so a header has to be refused before the old resource is
    // deleted. The size must also be worked out in more than 32 bits: 65536 x 65536 x 4 is 2 to
    // the 34th, which cuts down to 0 and would seem to fit into any block.
    for (const Bytes& h : pictures) {
        FillBlock(2, h);
        EXPECT_EQ(MakeImageFromMemblock(1, 2), 0);
        EXPECT_EQ(Error(), 5105);
        EXPECT_EQ(MakeBitmapFromMemblock(1, 2), 0);
        EXPECT_EQ(Error(), 5105);
    }
    EXPECT_EQ(test::ImagePixels(1), imageBefore);
    EXPECT_EQ(BitmapPixels(1), bitmapBefore);
    EXPECT_EQ(image::GetImageWidth(1), 8);

    const Bytes sounds[] = {
        Header({1, 1, 22050, 44100, 2, 16}, 27),         // 27 bytes: no whole header
        Header({1, 0, 22050, 44100, 2, 16, 0}, 28 + 8),  // no channels
        Header({1, 65536, 22050, 44100, 2, 16, 0}, 36),  // channels narrowing to 0
        Header({1, 1, 0, 44100, 2, 16, 0}, 28 + 8),      // no rate
        Header({1, 1, 22050, 44100, 0, 16, 0}, 28 + 8),  // no block align
        Header({1, 1, 22050, 0, 2, 16, 0}, 28 + 8),      // no byte rate
    };
    // The 65536 channels are not 0 in the memblock but become 0 in a 16-bit field, so the check
    // has to look at the value after narrowing or at its full range.
    for (const Bytes& h : sounds) {
        FillBlock(2, h);
        EXPECT_EQ(MakeSoundFromMemblock(1, 2), 0);
        EXPECT_EQ(Error(), 5105);
    }
    sound::WaveFormatEx back{};
    EXPECT_EQ(SoundSamples(1, &back), samples);
    EXPECT_EQ(back.samplesPerSec, 22050u);
    // Samples the sound system cannot make a sound of fail with 3002, print nothing on standard
    // output, and leave the old sound there: a format it cannot play, and 64 bytes of 0xFF (a
    // format tag nothing decodes).
    const Bytes unplayable[] = {Header({1, 3, 22050, 132300, 6, 16, 0}, 28 + 12), Bytes(64, 0xFF)};
    // These headers pass the checks above. The first is consistent, 3 channels of 2 bytes giving 6
    // and 22050 x 6 giving 132300; in the second no field is 0. The failure therefore comes later,
    // from making the sound, and the old sound must survive until the new one is known to work.
    for (const Bytes& h : unplayable) {
        FillBlock(2, h);
        RecordRuntimeError(0);
        // The capture has to be ended by GetCapturedStdout within the same round, because the next
        // round starts a new one.
        testing::internal::CaptureStdout();
        EXPECT_EQ(MakeSoundFromMemblock(1, 2), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(Error(), 3002);
        EXPECT_EQ(SoundSamples(1, &back), samples);
    }
    // The same bytes with an unused sound number: a failed attempt must not leave a half-made
    // sound behind.
    FillBlock(2, Bytes(64, 0xFF));
    EXPECT_EQ(MakeSoundFromMemblock(2, 2), 0);
    EXPECT_EQ(sound::SoundExists(2), 0);

    EXPECT_EQ(MakeImageFromMemblock(1, 9), 0);
    EXPECT_EQ(Error(), 5103);
    // Memblock 2 still holds the unplayable bytes, so 3001 instead of 3002 shows that the sound
    // number is checked before the contents are tried.
    EXPECT_EQ(MakeSoundFromMemblock(0, 2), 0);
    EXPECT_EQ(Error(), 3001);
}

}  // namespace
}  // namespace korvo::memblock
