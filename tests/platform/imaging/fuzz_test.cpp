// Corpus-driven robustness of each reader: every truncation of every corpus file of its type and
// random mutations (bounded to about two seconds per reader) must fail cleanly or decode to a
// consistent image; the sanitizer build turns any stray access into a failure.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "corpus.h"
#include "platform/imaging/imaging_internal.h"
#include "support/fuzzing.h"

namespace korvo::imaging::test {
namespace {

using namespace gfx;
using Reader = Status (*)(std::span<const uint8_t>, bool, detail::Decoded*);

constexpr auto Budget = std::chrono::milliseconds(2000);

// Runs the reader, the dispatching calls and the loaders that follow a decode.
void Exercise(Reader reader, const std::vector<uint8_t>& bytes) {
    detail::Decoded d;
    Status s = reader(bytes, true, &d);
    s = reader(bytes, false, &d);
    if (s) {
        ASSERT_EQ(d.image.surfaces.size(), size_t(d.image.Faces() * d.image.levels));
        for (const Surface& surf : d.image.surfaces)
            ASSERT_EQ(surf.bytes.size(), SurfaceBytes(surf.format, surf.width, surf.height));
    }
    Image img;
    ImageInfo info;
    GetImageInfoFromMemory(bytes, &info);
    if (DecodeImage(bytes, &img, &info) && int64_t(img.width) * img.height <= 65536) {
        ImageLoadOptions o;
        o.format = FmtA8R8G8B8;
        o.colorKey = 0xFF000000u;
        CreateImageFromMemory(bytes, o, &img);
        Surface small;
        small.Allocate(FmtDXT5, 6, 6);
        LoadSurfaceFromMemory(small.View(), nullptr, bytes, nullptr, FilterTriangle, 0, nullptr);
    }
    std::vector<IconImage> icons;
    DecodeIconFile(bytes, &icons);
}

void FuzzReader(Reader reader, std::initializer_list<FileFormat> types) {
    std::vector<const CorpusFile*> seeds;
    for (const CorpusFile& f : Corpus())
        if (std::find(types.begin(), types.end(), f.type) != types.end()) seeds.push_back(&f);
    ASSERT_FALSE(seeds.empty());
    auto start = std::chrono::steady_clock::now();
    size_t runs = 0;
    // Every truncation of every seed (in steps for the larger files).
    for (const CorpusFile* f : seeds) {
        korvo::test::ForEachPrefix(f->bytes, 600, [&](const std::vector<uint8_t>& b) {
            Exercise(reader, b);
            ++runs;
        });
        if (::testing::Test::HasFatalFailure()) return;
    }
    std::mt19937 rng(0x6B6F7276);
    while (std::chrono::steady_clock::now() - start < Budget) {
        for (int i = 0; i < 20; ++i, ++runs) {
            const CorpusFile* f = seeds[rng() % seeds.size()];
            Exercise(reader, korvo::test::MutateBytes(f->bytes, rng));
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    EXPECT_GT(runs, 500u);
}

TEST(ImagingFuzz, BmpReader) { FuzzReader(detail::ReadBmp, {FileBmp}); }
TEST(ImagingFuzz, DibReader) { FuzzReader(detail::ReadDib, {FileDib}); }
TEST(ImagingFuzz, TgaReader) { FuzzReader(detail::ReadTga, {FileTga}); }
TEST(ImagingFuzz, DdsReader) { FuzzReader(detail::ReadDds, {FileDds}); }
TEST(ImagingFuzz, PngReader) { FuzzReader(detail::ReadPng, {FilePng}); }
TEST(ImagingFuzz, JpegReader) { FuzzReader(detail::ReadJpeg, {FileJpg}); }
TEST(ImagingFuzz, IcoReader) { FuzzReader(detail::ReadIco, {FileIco, FileCur}); }

}  // namespace
}  // namespace korvo::imaging::test
