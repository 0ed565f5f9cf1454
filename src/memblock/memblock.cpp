// The memblock tables, the typed reads and writes, copies, the conversions to and from other
// modules' resources (through the functions bound at PassCoreData) and the file module's
// services. Every size and range is reckoned in 64 bits before a byte is touched.
#include "memblock/memblock.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "bitmap/bitmap.h"
#include "core/errors.h"
#include "image/image.h"
#include "platform/gfx/gfx.h"
#include "sound/sound.h"

namespace korvo::memblock {
namespace {

constexpr int32_t ErrNumber = 5101, ErrExists = 5102, ErrMissing = 5103, ErrAllocation = 5104,
                  ErrRange = 5105, ErrSize = 5106, ErrByteValue = 5107, ErrWordValue = 5108;
constexpr int32_t ErrBitmapNumber = 1001, ErrBitmapMissing = 1002;
constexpr int32_t ErrImageNumber = 501, ErrImageMissing = 502, ErrImageUnreadable = 507;
constexpr int32_t ErrSoundNumber = 3001, ErrSoundNotMade = 3002, ErrSoundMissing = 3004;
constexpr int32_t ErrMeshNumber = 7001, ErrMeshNotMade = 7002, ErrMeshMissing = 7003;
constexpr int32_t ErrNoArray = 109, ErrEmptyArray = 53;

// Both limits are inclusive. Images are tested as number - 1 >= MaxImage, so 22000000 passes and
// 22000001 fails; bitmaps are compared without the subtraction because 0 is valid there.
constexpr uint32_t MaxResource = 21999999;  // bitmaps from 0, sounds and meshes from 1
constexpr uint32_t MaxImage = 22000000;

// The one state of the module. A memblock exists exactly when its pointer entry is not null; its
// size entry means something only then, because releasing a block leaves the old size standing.
struct Module {
    uint8_t* pointers[TableSize] = {};
    int32_t sizes[TableSize] = {};
    CoreData* core = nullptr;
    void (*allocate)(void**, uint32_t) = nullptr;  // kept from the core record, not used
    window::Window* window = nullptr;              // the same

    // The conversions, bound at PassCoreData; each is called only when bound.
    void (*getBitmapData)(int, int32_t*, int32_t*, int32_t*, uint8_t**, uint32_t*, int) = nullptr;
    bool (*setBitmapData)(int, int, int, int, const uint8_t*, uint32_t) = nullptr;
    void (*getImageData)(int, int*, int*, int*, uint8_t**, int*, int) = nullptr;
    bool (*setImageData)(int, int, int, int, const uint8_t*, int) = nullptr;
    void (*getSoundData)(int, int*, int*, int*, uint8_t**, uint32_t*, int, sound::WaveFormatEx*) = nullptr;
    bool (*setSoundData)(int, int, int, int, const void*, uint32_t, sound::WaveFormatEx) = nullptr;
    GetMeshDataFn getMeshData = nullptr;
    MakeMeshFromDataFn makeMeshFromData = nullptr;
    // What the object library registered, bound at the next PassCoreData.
    GetMeshDataFn registeredGetMeshData = nullptr;
    MakeMeshFromDataFn registeredMakeMeshFromData = nullptr;
};

// Built at the first call, so the tables are there, zeroed, even for a caller that runs before
// Constructor.
Module& M() {
    static Module module;
    return module;
}

// One unsigned comparison covers both ends: 1 becomes 0 and 257 becomes 256, which pass, while 258
// becomes 257 and fails. 0 wraps to 4294967295 and negative numbers land almost as high, so they
// fail too.
bool InRange(int memblock) { return static_cast<uint32_t>(memblock) - 1u < uint32_t(MaxMemblock); }
bool InSharedRange(int memblock) {
    return static_cast<uint32_t>(memblock) - 1u < uint32_t(MaxSharedMemblock);
}

// The block of a command's memblock: 5101 out of range, 5103 missing.
uint8_t* Checked(int memblock) {
    // The comma records the error and then yields null, so callers only have to test the pointer
    // and must not record a second error for the same call.
    if (!InRange(memblock)) return RecordRuntimeError(ErrNumber), nullptr;
    uint8_t* p = M().pointers[memblock];
    if (!p) RecordRuntimeError(ErrMissing);
    return p;
}

// The block when `width` bytes at `position` lie inside it (5105 otherwise).
uint8_t* At(int memblock, int position, int width) {
    uint8_t* p = Checked(memblock);
    if (!p) return nullptr;
    // The sum is formed in 64 bits because a position near 2147483647 plus the width would
    // overflow an int. The end may touch the block's end: in an 8-byte block a dword at 4 passes
    // (8 > 8 is false) and one at 5 fails.
    if (position < 0 || int64_t(position) + width > M().sizes[memblock])
        return RecordRuntimeError(ErrRange), nullptr;
    return p + position;
}

// Works on a missing memblock as well, since freeing null does nothing. The size entry is left as
// it was, which is why readers look at the pointer first. Callers check the number beforehand;
// this function indexes the table without a test.
void Release(int memblock) {
    std::free(M().pointers[memblock]);
    M().pointers[memblock] = nullptr;
}

// A zero-filled block of `size` bytes for memblock n: the size is recorded, an old block goes
// only once the new one exists. Null when it cannot be had (the old block then stays).
uint8_t* Replace(int memblock, int64_t size) {
    // The upper bound is what an entry of the int32 size table can hold, so the narrowing cast
    // below loses nothing.
    if (size < 1 || size > std::numeric_limits<int32_t>::max()) return nullptr;
    auto* block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    if (!block) return nullptr;
    // Addresses handed out earlier for this memblock are dead from here on. For a moment both
    // blocks are allocated, so replacing a large memblock needs room for the two together.
    Release(memblock);
    M().pointers[memblock] = block;
    M().sizes[memblock] = static_cast<int32_t>(size);
    return block;
}

// Copied through memcpy because a position in a block need not be a multiple of 4, and a direct
// int access there would be misaligned.
void PutInt(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
int32_t GetInt(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Makes memblock n from a header and the data behind it (5104 when it cannot be had).
template <size_t N>
void Publish(int memblock, const uint32_t (&header)[N], const uint8_t* data, uint64_t length) {
    // N counts header fields of 4 bytes each: three give the 12 bytes of an image or mesh header,
    // seven the 28 of a sound header. A length near the 32-bit limit still cannot wrap the 64-bit
    // sum, so it reaches the test below at its true size.
    const uint64_t size = N * 4 + length;
    uint8_t* block =
        size <= uint64_t(std::numeric_limits<int32_t>::max()) ? Replace(memblock, int64_t(size)) : nullptr;
    if (!block) return RecordRuntimeError(ErrAllocation);
    for (size_t i = 0; i < N; ++i) PutInt(block + 4 * i, header[i]);
    // Without data the header stands alone. This is the path for a screen whose pixels were not
    // delivered; any length claimed with a null pointer would leave the zeros from the allocation.
    if (length > 0 && data) std::memcpy(block + N * 4, data, static_cast<size_t>(length));
}

// The memblock a conversion reads (5101, 5103) with at least `header` bytes (5105).
uint8_t* Source(int memblock, int header) {
    uint8_t* p = Checked(memblock);
    // Guarantees only that the header fields can be read. A block of exactly the header's size
    // passes with nothing behind it, so what the header promises still has to be compared with the
    // rest by the caller.
    if (p && M().sizes[memblock] < header) return RecordRuntimeError(ErrRange), nullptr;
    return p;
}

// Width, height and depth of an image header and the pixel bytes they promise, when the block
// holds them.
bool PixelHeader(int memblock, const uint8_t* p, int* width, int* height, int* depth, uint32_t* bytes) {
    *width = GetInt(p);
    *height = GetInt(p + 4);
    *depth = GetInt(p + 8);
    if (*width < 1 || *height < 1 || (*depth != 16 && *depth != 32)) return false;
    // Cannot overflow: with both sides at 2147483647 and 4 bytes per pixel the product stays just
    // below 2^64. A 10 x 5 image of depth 32 gives 10 * 5 * 4 = 200 bytes and so needs a block of
    // at least 212.
    const uint64_t pixels = uint64_t(*width) * uint64_t(*height) * uint64_t(*depth / 8);
    // The unsigned subtraction relies on Source having found at least ImageHeaderBytes in the
    // block; a shorter one would wrap to a huge number. Bytes beyond the promised pixels are
    // allowed and ignored. Passing also proves that the count fits an int.
    if (pixels > uint64_t(M().sizes[memblock]) - ImageHeaderBytes) return false;
    *bytes = static_cast<uint32_t>(pixels);
    return true;
}

}  // namespace

// ---- Entry points ------------------------------------------------------------------------------

void Constructor(void*) {
    // The pointers are dropped, not freed, so this belongs before the first memblock is made or
    // after Destructor has run.
    Module& m = M();
    for (int i = 0; i < TableSize; ++i) {
        m.pointers[i] = nullptr;
        m.sizes[i] = 0;
    }
}

// Leaves both tables empty, so a second call finds only null pointers and does nothing. Entry 0 is
// walked with the rest and is harmless for the same reason.
void Destructor() {
    Module& m = M();
    for (int i = 0; i < TableSize; ++i) {
        Release(i);
        m.sizes[i] = 0;
    }
}

void SetErrorHandler(int32_t* record) {
    // A null record is ignored, and a record that is already in force is not registered again.
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

void PassCoreData(CoreData* core) {
    Module& m = M();
    m.core = core;
    m.allocate = core ? core->allocateBlock : nullptr;
    m.window = core ? core->hWnd : nullptr;
    // The conversions are bound even when the core record is null. The mesh pair is copied from
    // what was registered up to now, so a pair registered later takes effect only after another
    // PassCoreData.
    m.getBitmapData = bitmap::GetBitmapData;
    m.setBitmapData = bitmap::SetBitmapData;
    m.getImageData = image::GetImageData;
    m.setImageData = image::SetImageData;
    m.getSoundData = sound::GetSoundData;
    m.setSoundData = sound::SetSoundData;
    m.getMeshData = m.registeredGetMeshData;
    m.makeMeshFromData = m.registeredMakeMeshFromData;
}

void RefreshD3D(int) {}

void FillLinks(ModuleLinkTable& table) {
    BasicLinks& b = table.memblocks;
    b.Constructor = Constructor;
    b.Destructor = Destructor;
    b.SetErrorHandler = SetErrorHandler;
    b.PassCoreData = PassCoreData;
    // There is no periodic work: the blocks change only when one of the functions here is called.
    b.Update = nullptr;
    table.display.RefreshD3D[DisplayLinks::RefreshMemblocks] = RefreshD3D;
}

void RegisterMeshFunctions(GetMeshDataFn getMeshData, MakeMeshFromDataFn makeMeshFromData) {
    // Touches only the registered pair. Conversions go on with the bound pair until PassCoreData
    // copies this one, also when null is handed over to unbind.
    M().registeredGetMeshData = getMeshData;
    M().registeredMakeMeshFromData = makeMeshFromData;
}

// ---- Making and deleting -----------------------------------------------------------------------

void MakeMemblock(int memblock, int size) {
    if (!InRange(memblock)) return RecordRuntimeError(ErrNumber);
    // Unlike the conversions, this refuses a number in use. The test comes before the size test,
    // so a bad size for an existing memblock records 5102 and not 5106.
    if (M().pointers[memblock]) return RecordRuntimeError(ErrExists);
    if (size < 1) return RecordRuntimeError(ErrSize);
    M().sizes[memblock] = size;
    M().pointers[memblock] = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    // After a failed allocation the pointer entry is null, so the memblock counts as missing; the
    // size written above is then not read by the functions here.
    if (!M().pointers[memblock]) RecordRuntimeError(ErrAllocation);
}

void DeleteMemblock(int memblock) {
    if (Checked(memblock)) Release(memblock);
}

int MemblockExists(int memblock) {
    if (!InRange(memblock)) return RecordRuntimeError(ErrNumber), 0;
    // Tests the table directly instead of through Checked, because a missing memblock is a normal
    // answer here and not an error.
    return M().pointers[memblock] ? 1 : 0;
}

// The address holds until the memblock is deleted or replaced; after an error it is 0.
intptr_t GetMemblockPointer(int memblock) { return reinterpret_cast<intptr_t>(Checked(memblock)); }

int GetMemblockSize(int memblock) { return Checked(memblock) ? M().sizes[memblock] : 0; }

void CopyMemblock(int from, int to, int fromPosition, int toPosition, int count) {
    // The source is judged completely before the target, so when both are bad the source's error
    // is the one recorded.
    if (!InSharedRange(from)) return RecordRuntimeError(ErrNumber);
    uint8_t* source = M().pointers[from];
    if (!source) return RecordRuntimeError(ErrMissing);
    if (!InSharedRange(to)) return RecordRuntimeError(ErrNumber);
    uint8_t* target = M().pointers[to];
    if (!target) return RecordRuntimeError(ErrMissing);
    const int64_t fromSize = M().sizes[from], toSize = M().sizes[to];
    // Both start positions must lie inside their blocks even when count is 0: position 100 of a
    // 100-byte block is refused. With 100 bytes on each side, 10 bytes from position 90 end at 100
    // and pass, while 11 do not.
    if (fromPosition < 0 || fromPosition >= fromSize || toPosition < 0 || toPosition >= toSize || count < 0 ||
        int64_t(fromPosition) + count > fromSize || int64_t(toPosition) + count > toSize)
        return RecordRuntimeError(ErrRange);
    // from and to may be the same memblock, so the two ranges can overlap.
    std::memmove(target + toPosition, source + fromPosition, static_cast<size_t>(count));
}

void GetMemblockTables(intptr_t* sizeTable, intptr_t* pointerTable) {
    // The arrays themselves stay at these addresses for the life of the program, but their entries
    // change with each make, delete or replacement. Both are indexed by memblock number, and a
    // size counts only beside a pointer that is not null.
    if (sizeTable) *sizeTable = reinterpret_cast<intptr_t>(M().sizes);
    if (pointerTable) *pointerTable = reinterpret_cast<intptr_t>(M().pointers);
}

// ---- Reading and writing -----------------------------------------------------------------------

void WriteMemblockByte(int memblock, int position, int value) {
    // The position is judged before the value, so a call with both wrong records 5105.
    uint8_t* p = At(memblock, position, 1);
    if (!p) return;
    // The unsigned comparison also catches negative values: -1 becomes 4294967295. Nothing has
    // been written yet, so the block keeps its old byte.
    if (static_cast<uint32_t>(value) > 255u) return RecordRuntimeError(ErrByteValue);
    *p = static_cast<uint8_t>(value);
}

void WriteMemblockByteTwin(int memblock, int position, uint8_t value) {
    if (uint8_t* p = At(memblock, position, 1)) *p = value;
}

int ReadMemblockByte(int memblock, int position) {
    const uint8_t* p = At(memblock, position, 1);
    return p ? *p : 0;
}

void WriteMemblockWord(int memblock, int position, int value) {
    // Both bytes must fit: in a 10-byte block a word at 8 passes and one at 9 does not.
    uint8_t* p = At(memblock, position, 2);
    if (!p) return;
    if (static_cast<uint32_t>(value) > 65535u) return RecordRuntimeError(ErrWordValue);
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(p, &v, 2);
}

void WriteMemblockWordTwin(int memblock, int position, uint16_t value) {
    if (uint8_t* p = At(memblock, position, 2)) std::memcpy(p, &value, 2);
}

int ReadMemblockWord(int memblock, int position) {
    const uint8_t* p = At(memblock, position, 2);
    if (!p) return 0;
    uint16_t v;
    std::memcpy(&v, p, 2);
    // Widened without a sign, so two bytes of 255 read as 65535 and not as -1.
    return v;
}

void WriteMemblockDword(int memblock, int position, int value) {
    // An int of any value fits the four bytes, so there is no value error as there is for bytes
    // and words.
    if (uint8_t* p = At(memblock, position, 4)) std::memcpy(p, &value, 4);
}
void WriteMemblockDwordTwin(int memblock, int position, int value) {
    WriteMemblockDword(memblock, position, value);
}

int ReadMemblockDword(int memblock, int position) {
    const uint8_t* p = At(memblock, position, 4);
    // 0 is both a possible stored value and the result after an error; only the error record tells
    // them apart.
    return p ? GetInt(p) : 0;
}
int ReadMemblockDwordTwin(int memblock, int position) { return ReadMemblockDword(memblock, position); }

void WriteMemblockFloat(int memblock, int position, float value) {
    if (uint8_t* p = At(memblock, position, 4)) std::memcpy(p, &value, 4);
}

float ReadMemblockFloat(int memblock, int position) {
    const uint8_t* p = At(memblock, position, 4);
    float v = 0.0f;
    if (p) std::memcpy(&v, p, 4);
    return v;
}

// The same four bytes seen as an int, with no numeric conversion: a stored 1.0 reads as 1065353216
// (0x3F800000).
int ReadMemblockFloatBits(int memblock, int position) { return ReadMemblockDword(memblock, position); }

// ---- Conversions into memblocks --------------------------------------------------------------

void MakeMemblockFromBitmap(int memblock, int bitmap) {
    if (!InRange(memblock)) return RecordRuntimeError(ErrNumber);
    // No 1 is subtracted here, so bitmap 0 passes; a negative number becomes a huge unsigned one
    // and fails.
    if (static_cast<uint32_t>(bitmap) > MaxResource) return RecordRuntimeError(ErrBitmapNumber);
    Module& m = M();
    int32_t width = 0, height = 0, depth = 0;
    uint8_t* pixels = nullptr;
    uint32_t size = 0;
    // The last argument 1 asks for the data; the call with 0 at the end gives the pixel block
    // back. Each fetch that delivered a block needs that second call.
    if (m.getBitmapData) m.getBitmapData(bitmap, &width, &height, &depth, &pixels, &size, 1);
    // The screen whose pixels cannot be read still gives its header.
    if (!pixels && bitmap != 0) return RecordRuntimeError(ErrBitmapMissing);
    // With no pixels behind it, a screen header of 640 x 480 at depth 32 makes a 12-byte memblock.
    // MakeBitmapFromMemblock refuses that one with 5105, because the header promises 1228800
    // bytes.
    const uint32_t header[] = {uint32_t(width), uint32_t(height), uint32_t(depth)};
    Publish(memblock, header, pixels, pixels ? size : 0);
    // Publish has its own copy by now, or has recorded 5104. It returns normally in both cases, so
    // the pixels are given back either way.
    if (pixels && m.getBitmapData) m.getBitmapData(bitmap, nullptr, nullptr, nullptr, &pixels, nullptr, 0);
}

void MakeMemblockFromImage(int memblock, int image) {
    if (!InRange(memblock)) return RecordRuntimeError(ErrNumber);
    if (static_cast<uint32_t>(image) - 1u >= MaxImage) return RecordRuntimeError(ErrImageNumber);
    Module& m = M();
    int width = 0, height = 0, depth = 0, size = 0;
    uint8_t* pixels = nullptr;
    if (m.getImageData) m.getImageData(image, &width, &height, &depth, &pixels, &size, 1);
    // With no pixels delivered, a size of exactly 1 is the signal that the image is there but
    // could not be read. Any other size, including the 0 left when nothing is bound, counts as a
    // missing image.
    if (!pixels) return RecordRuntimeError(size == 1 ? ErrImageUnreadable : ErrImageMissing);
    const uint32_t header[] = {uint32_t(width), uint32_t(height), uint32_t(depth)};
    Publish(memblock, header, pixels, size > 0 ? uint32_t(size) : 0);
    // Needs no test for a bound function: pixels that are not null can only have come from it.
    m.getImageData(image, nullptr, nullptr, nullptr, &pixels, nullptr, 0);
}

void MakeMemblockFromSound(int memblock, int sound) {
    if (!InRange(memblock)) return RecordRuntimeError(ErrNumber);
    if (static_cast<uint32_t>(sound) - 1u >= MaxResource) return RecordRuntimeError(ErrSoundNumber);
    Module& m = M();
    // These three only receive what the call hands out; the header is built from f, which holds
    // the whole format.
    int a = 0, b = 0, c = 0;
    uint8_t* samples = nullptr;
    uint32_t length = 0;
    sound::WaveFormatEx f{};
    if (m.getSoundData) m.getSoundData(sound, &a, &b, &c, &samples, &length, 1, &f);
    if (!samples) return RecordRuntimeError(ErrSoundMissing);
    // The 16-bit format fields are widened so that each of the seven takes 4 bytes. extraSize is
    // stored as a number only, and the samples follow the header directly.
    const uint32_t header[] = {f.formatTag,  f.channels,      f.samplesPerSec, f.avgBytesPerSec,
                               f.blockAlign, f.bitsPerSample, f.extraSize};
    Publish(memblock, header, samples, length);
    m.getSoundData(sound, nullptr, nullptr, nullptr, &samples, nullptr, 0, nullptr);
}

void MakeMemblockFromMesh(int memblock, int mesh) {
    if (!InRange(memblock)) return RecordRuntimeError(ErrNumber);
    if (static_cast<uint32_t>(mesh) - 1u >= MaxResource) return RecordRuntimeError(ErrMeshNumber);
    Module& m = M();
    int32_t fvf = 0, vertexSize = 0, count = 0, length = 0;
    uint8_t* vertices = nullptr;
    if (m.getMeshData) m.getMeshData(mesh, &fvf, &vertexSize, &count, &vertices, &length, 1);
    // Reached both for a mesh that does not exist and while no mesh library is bound; the two give
    // the same error.
    if (!vertices) return RecordRuntimeError(ErrMeshMissing);
    const uint32_t header[] = {uint32_t(fvf), uint32_t(vertexSize), uint32_t(count)};
    Publish(memblock, header, vertices, length > 0 ? uint32_t(length) : 0);
    m.getMeshData(mesh, nullptr, nullptr, nullptr, &vertices, nullptr, 0);
}

// ---- Conversions from memblocks --------------------------------------------------------------

int MakeBitmapFromMemblock(int bitmap, int memblock) {
    if (static_cast<uint32_t>(bitmap) > MaxResource) return RecordRuntimeError(ErrBitmapNumber), 0;
    // The block is read and its header checked before setBitmapData is called, so a refusal up to
    // that point leaves the bitmap untouched.
    const uint8_t* p = Source(memblock, ImageHeaderBytes);
    if (!p) return 0;
    int width, height, depth;
    uint32_t bytes;
    if (!PixelHeader(memblock, p, &width, &height, &depth, &bytes)) return RecordRuntimeError(ErrRange), 0;
    // A bitmap that cannot be made shows its box; the result says the pixels were not taken.
    if (M().setBitmapData && !M().setBitmapData(bitmap, width, height, depth, p + ImageHeaderBytes, bytes))
        return 0;
    return 1;
}

int MakeImageFromMemblock(int image, int memblock) {
    if (static_cast<uint32_t>(image) - 1u >= MaxImage) return RecordRuntimeError(ErrImageNumber), 0;
    const uint8_t* p = Source(memblock, ImageHeaderBytes);
    if (!p) return 0;
    int width, height, depth;
    uint32_t bytes;
    if (!PixelHeader(memblock, p, &width, &height, &depth, &bytes)) return RecordRuntimeError(ErrRange), 0;
    // An image that cannot take the pixels records its own number (500).
    if (M().setImageData && !M().setImageData(image, width, height, depth, p + ImageHeaderBytes, int(bytes)))
        return 0;
    return 1;
}

int MakeSoundFromMemblock(int sound, int memblock) {
    if (static_cast<uint32_t>(sound) - 1u >= MaxResource) return RecordRuntimeError(ErrSoundNumber), 0;
    const uint8_t* p = Source(memblock, SoundHeaderBytes);
    if (!p) return 0;
    // The fields are read at their full 32 bits and narrowed only when the format is built below.
    const uint32_t tag = uint32_t(GetInt(p)), channels = uint32_t(GetInt(p + 4));
    const uint32_t rate = uint32_t(GetInt(p + 8)), average = uint32_t(GetInt(p + 12));
    const uint32_t align = uint32_t(GetInt(p + 16)), bits = uint32_t(GetInt(p + 20));
    const uint32_t extra = uint32_t(GetInt(p + 24));
    // The 16-bit fields as the format holds them: a value that narrows to 0 is no value.
    sound::WaveFormatEx f{uint16_t(tag),   uint16_t(channels), rate,           average,
                          uint16_t(align), uint16_t(bits),     uint16_t(extra)};
    // A channels field of 65536 narrows to 0 and is refused, while 65538 narrows to 2 and passes.
    // A tag or bit count of 0 is not refused here; it goes on to the sound module, whose failure
    // gives 3002.
    if (f.channels == 0 || f.samplesPerSec == 0 || f.avgBytesPerSec == 0 || f.blockAlign == 0)
        return RecordRuntimeError(ErrRange), 0;
    // There is no sample count in the header: whatever lies behind it is taken as samples. Source
    // has made sure of 28 bytes, so the result is not negative, and a block of exactly 28 gives 0.
    const uint32_t bytes = uint32_t(M().sizes[memblock] - SoundHeaderBytes);
    // Samples the sound system cannot make a sound of (a format it does not decode) are a failure.
    if (M().setSoundData && !M().setSoundData(sound, int(f.formatTag), int(f.channels), int(rate),
                                              p + SoundHeaderBytes, bytes, f))
        return RecordRuntimeError(ErrSoundNotMade), 0;
    return 1;
}

int MakeMeshFromMemblock(int mesh, int memblock) {
    if (static_cast<uint32_t>(mesh) - 1u >= MaxResource) return RecordRuntimeError(ErrMeshNumber), 0;
    const uint8_t* p = Source(memblock, MeshHeaderBytes);
    if (!p) return 0;
    const int32_t fvf = GetInt(p), vertexSize = GetInt(p + 4), count = GetInt(p + 8);
    const uint32_t stride = gfx::FvfVertexSize(uint32_t(fvf));
    // A stride of 0 marks an FVF code without a usable layout. With a stride of 32, 3 vertices
    // need 96 bytes and so a block of at least 108. A count of 0 passes and is left to the object
    // library to refuse (7002).
    if (stride == 0 || uint32_t(vertexSize) != stride || count < 0 ||
        uint64_t(count) * stride > uint64_t(M().sizes[memblock]) - MeshHeaderBytes)
        return RecordRuntimeError(ErrRange), 0;
    // Comes after the header tests, so a bad header records 5105 whether or not a mesh library is
    // bound.
    if (!M().makeMeshFromData) return RecordRuntimeError(ErrMeshMissing), 0;
    // Vertices the object library makes no mesh of (none at all) are a failure.
    if (!M().makeMeshFromData(mesh, fvf, vertexSize, p + MeshHeaderBytes, count))
        return RecordRuntimeError(ErrMeshNotMade), 0;
    return 1;
}

int MakeMeshFromMemblockTwin(int mesh, int memblock) { return MakeMeshFromMemblock(mesh, memblock); }

// ---- Arrays ----------------------------------------------------------------------------------
// Element data is found through the element table (element i at array[i]): elements need not lie
// in order after a deletion, and string elements hold text pointers, which never become bytes.

void MakeMemblockFromArray(int memblock, ArrayPtr array) {
    if (!InRange(memblock)) return RecordRuntimeError(ErrNumber);
    const ArrayHeader* h = GetArrayHeader(array);
    if (!h || h->elementType == ArrayTypeString) return RecordRuntimeError(ErrNoArray);
    if (h->count == 0) return RecordRuntimeError(ErrEmptyArray);
    // Only the elements' bytes are stored, with no header: 10 elements of 4 bytes give a 40-byte
    // memblock. Whoever reads it back must bring an array of fitting count and element size.
    const uint64_t size = uint64_t(h->count) * h->elementSize;
    uint8_t* block =
        size <= uint64_t(std::numeric_limits<int32_t>::max()) ? Replace(memblock, int64_t(size)) : nullptr;
    if (!block) return RecordRuntimeError(ErrAllocation);
    for (uint32_t i = 0; i < h->count; ++i)
        std::memcpy(block + uint64_t(i) * h->elementSize, array[i], h->elementSize);
}

ArrayPtr MakeArrayFromMemblock(ArrayPtr array, int memblock) {
    if (!InRange(memblock)) return RecordRuntimeError(ErrNumber), array;
    // The array is judged before the memblock is looked up, so a bad array is reported even when
    // the memblock is missing.
    const ArrayHeader* h = GetArrayHeader(array);
    if (!h || h->elementType == ArrayTypeString) return RecordRuntimeError(ErrNoArray), array;
    if (h->count == 0) return RecordRuntimeError(ErrEmptyArray), array;
    const uint8_t* p = M().pointers[memblock];
    if (!p) return array;
    // A longer memblock is accepted and its remaining bytes are ignored. The test precedes the
    // first copy, so an array is never partly overwritten.
    if (uint64_t(h->count) * h->elementSize > uint64_t(M().sizes[memblock]))
        return RecordRuntimeError(ErrRange), array;
    for (uint32_t i = 0; i < h->count; ++i)
        std::memcpy(array[i], p + uint64_t(i) * h->elementSize, h->elementSize);
    return array;
}

// ---- Services for the file module ------------------------------------------------------------

uint8_t* RemakeMemblock(int memblock, int size) {
    if (!InRange(memblock)) return nullptr;
    // Sizes below 1 are refused by Replace, which returns null before touching the existing block.
    return Replace(memblock, size);
}

void FreeMemblock(int memblock) {
    if (InRange(memblock)) Release(memblock);
}

int QueryMemblockSize(int memblock) {
    // The pointer is tested because the size entry of a freed memblock still holds its last value.
    return InRange(memblock) && M().pointers[memblock] ? M().sizes[memblock] : 0;
}

void StoreMemblockSize(int memblock, int size) {
    // Changes the recorded number only; the block is not resized. The size must not exceed what
    // was allocated, because the range checks of the reads, writes and copies go by this entry.
    if (InRange(memblock) && M().pointers[memblock]) M().sizes[memblock] = size;
}

uint8_t* QueryMemblockPointer(int memblock) { return InRange(memblock) ? M().pointers[memblock] : nullptr; }

}  // namespace korvo::memblock
