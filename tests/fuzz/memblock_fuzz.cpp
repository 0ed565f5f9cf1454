// libFuzzer entry of the memory-block conversions into resources, on the engine started headless
// (tests/fuzz/headless_engine.h): the first byte of the input picks what the rest, put into
// memblock 1, is made into (image 1, bitmap 1, sound 1 or mesh 1, through the conversion's fixed
// header); whatever was made is turned back into memblock 2. Checks: an image or bitmap
// conversion that reports success made the resource, a refusal leaves none (each input starts
// without), and an image or bitmap made comes back with the width and height its header gave. Declared in
// cmake/KorvoFuzzEngine.cmake (the seed corpus comes from tests/fuzz/seed_writer.cpp).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bitmap/bitmap.h"
#include "core/errors.h"
#include "fuzz/headless_engine.h"
#include "image/image.h"
#include "memblock/memblock.h"
#include "objects/objects.h"
#include "sound/sound.h"

namespace {

using namespace korvo;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

int32_t HeaderField(const uint8_t* data, size_t size, size_t at) {
    int32_t v = 0;
    if (at + 4 <= size) std::memcpy(&v, data + at, 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::HeadlessEngineDevice();
    if (size < 2) return 0;
    const uint8_t* block = data + 1;
    const size_t bytes = size - 1;
    memblock::MakeMemblock(1, int(bytes));
    std::memcpy(reinterpret_cast<void*>(memblock::GetMemblockPointer(1)), block, bytes);
    RecordRuntimeError(0);
    const int32_t width = HeaderField(block, bytes, 0), height = HeaderField(block, bytes, 4);
    switch (data[0] % 4) {
        case 0: {
            const int made = memblock::MakeImageFromMemblock(1, 1);
            Check(made == image::ImageExists(1));
            if (made) {
                memblock::MakeMemblockFromImage(2, 1);
                Check(LastRuntimeError() == 0);
                Check(memblock::ReadMemblockDword(2, 0) == width &&
                      memblock::ReadMemblockDword(2, 4) == height);
                image::DeleteImage(1);
            }
            break;
        }
        case 1: {
            const int made = memblock::MakeBitmapFromMemblock(1, 1);
            Check(made == bitmap::BitmapExists(1));
            if (made) {
                memblock::MakeMemblockFromBitmap(2, 1);
                Check(LastRuntimeError() == 0);
                Check(memblock::ReadMemblockDword(2, 0) == width &&
                      memblock::ReadMemblockDword(2, 4) == height);
                bitmap::DeleteBitmap(1);
            }
            break;
        }
        case 2: {
            // 1 exactly when the sound was made (a format the sound system refuses gives 0).
            const int made = memblock::MakeSoundFromMemblock(1, 1);
            Check(made == sound::SoundExists(1));
            if (made) {
                memblock::MakeMemblockFromSound(2, 1);
                Check(LastRuntimeError() == 0);
                sound::DeleteSound(1);
            }
            break;
        }
        default: {
            // 1 once the mesh library was handed the vertices, which makes no mesh of none.
            const int made = memblock::MakeMeshFromMemblock(1, 1);
            Check(made || !objects::MeshExist(1));
            if (made && objects::MeshExist(1)) {
                memblock::MakeMemblockFromMesh(2, 1);
                Check(LastRuntimeError() == 0);
                objects::DeleteMesh(1);
            }
            break;
        }
    }
    if (memblock::MemblockExists(2)) memblock::DeleteMemblock(2);
    memblock::DeleteMemblock(1);
    RecordRuntimeError(0);
    return 0;
}
