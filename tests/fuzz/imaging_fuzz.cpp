// libFuzzer entry point for one image-file reader, chosen at build time by KORVO_FUZZ_READER
// (Bmp, Dib, Tga, Dds, Png, Jpeg, Ico, or Any for the dispatching calls and the loaders after a
// decode). Declared in cmake/KorvoFuzzImaging.cmake. The libFuzzer build takes no picture past
// the fuzz targets' cap (fuzz/picture_limit.h); the replay of make test takes what programs take.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/picture_limit.h"
#include "platform/imaging/imaging_internal.h"

namespace korvo::imaging::detail {
namespace {

// Everything a caller may do with outside bytes: information, decoding, loading with conversion,
// filters and mip chains, and icons.
[[maybe_unused]] Status ReadAny(std::span<const uint8_t> data, bool, Decoded*) {
    ImageInfo info;
    GetImageInfoFromMemory(data, &info);
    Image img;
    Status s = DecodeImage(data, &img, &info);
    if (s && int64_t(img.width) * img.height <= (1 << 20)) {
        ImageLoadOptions o;
        o.format = gfx::FmtDXT1;
        o.colorKey = 0xFF000000u;
        CreateImageFromMemory(data, o, &img);
        Surface small;
        small.Allocate(gfx::FmtR5G6B5, 7, 5);
        LoadSurfaceFromMemory(small.View(), nullptr, data, nullptr, FilterBox, 0, nullptr);
    }
    std::vector<IconImage> icons;
    DecodeIconFile(data, &icons);
    return s;
}

}  // namespace
}  // namespace korvo::imaging::detail

#ifdef KORVO_LIBFUZZER
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    korvo::imaging::SetPictureSizeLimit(korvo::fuzz::FuzzPictureLimit);
    return 0;
}
#endif

#define KORVO_FUZZ_CAT2(a, b) a##b
#define KORVO_FUZZ_CAT(a, b) KORVO_FUZZ_CAT2(a, b)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvo::imaging::detail;
    std::span<const uint8_t> bytes(data, size);
    Decoded out;
    KORVO_FUZZ_CAT(Read, KORVO_FUZZ_READER)(bytes, true, &out);
    KORVO_FUZZ_CAT(Read, KORVO_FUZZ_READER)(bytes, false, &out);
    return 0;
}
