// Picture loading through the imaging service, each beside a measure of the same work done plainly
// in the same run:
// - JPEG: a 4096 x 4096 progressive colour JPEG (made once at start-up) decoded by the service
//   into memory, into an A8R8G8B8 surface and into device textures of its own format and of
//   A8R8G8B8, beside libjpeg-turbo called directly and one plain copy of the decoded picture as the
//   measure of a pass over it. The library decodes into new memory as a program keeping the
//   picture does, and for comparison into one buffer kept across decodes (what faulting in fresh
//   memory costs).
// - Mip chains: the chain below a one-level 1024 x 1024 DXT1 (and DXT5) picture beside the chain
//   below the same picture stored as A8R8G8B8, and device textures made from DDS files of both.
// - Run-length bitmaps: RLE8 and RLE4 files of 8192 x 8192 in a few bytes (an end of bitmap leaves
//   the rest at index 0) decoded, beside writing the same picture's bytes once into fresh memory.
// The Paired benchmarks run the work and its measure in turn within each iteration and report
// their ratio, so that load from other work on the machine falls on both alike.
// Runs headless on SDL's offscreen driver unless SDL_VIDEODRIVER names another.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "bench_support.h"
#include "core/core_data.h"
#include "image/image.h"
#include "platform/gfx/gfx.h"
#include "platform/imaging/device_images.h"
#include "platform/imaging/imaging.h"
#include "platform/os/os.h"

namespace {

using namespace korvo;
using Clock = std::chrono::steady_clock;

constexpr int Side = 4096;

// A picture with detail everywhere (no flat areas the coder could skip over), written as a
// progressive JPEG of quality 90 with 2x2 chroma subsampling, libjpeg's defaults.
std::vector<uint8_t> MakeProgressiveJpeg() {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = Side;
    c.image_height = Side;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(Side) * 3);
    uint32_t seed = 12345;
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < Side; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28);
            row[size_t(x) * 3] = uint8_t((x ^ y) + noise);
            row[size_t(x) * 3 + 1] = uint8_t((x * 3 + y / 2) + noise);
            row[size_t(x) * 3 + 2] = uint8_t(((x / 7) * (y / 5)) + noise);
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

const std::vector<uint8_t>& File() {
    static const std::vector<uint8_t> file = MakeProgressiveJpeg();
    return file;
}

// libjpeg-turbo as a program would call it: started on `file` for B, G, R, X bytes, ...
void StartLibraryDecode(jpeg_decompress_struct* d, jpeg_error_mgr* err, const std::vector<uint8_t>& file) {
    d->err = jpeg_std_error(err);
    jpeg_create_decompress(d);
    jpeg_mem_src(d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(d, TRUE);
    d->out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(d);
}
// ... the rows into `pixels` as many at a time as the library gives, and the decoder closed.
void FinishLibraryDecode(jpeg_decompress_struct* d, uint8_t* pixels) {
    const size_t pitch = size_t(d->output_width) * 4;
    JSAMPROW rows[16];
    while (d->output_scanline < d->output_height) {
        const JDIMENSION n = std::min<JDIMENSION>(16, d->output_height - d->output_scanline);
        for (JDIMENSION i = 0; i < n; ++i) rows[i] = pixels + pitch * (d->output_scanline + i);
        jpeg_read_scanlines(d, rows, n);
    }
    jpeg_finish_decompress(d);
    jpeg_destroy_decompress(d);
}

// The decode into a buffer of its own that nothing clears first.
std::unique_ptr<uint8_t[]> LibraryDecode(const std::vector<uint8_t>& file) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    StartLibraryDecode(&d, &err, file);
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(d.output_width) * 4 * d.output_height]);
    FinishLibraryDecode(&d, pixels.get());
    return pixels;
}

// One device for the whole program: a hidden window.
struct Bench {
    Bench() {
        offscreen = bench::OffscreenDeviceOrAbort({.width = 64, .height = 64, .depthStencil = false});
        device = offscreen.device;
    }
    bench::OffscreenDevice offscreen;
    gfx::Device* device = nullptr;
};
Bench& Shared() {
    static Bench b;
    return b;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * Side * Side * 4);
}

void BM_LibraryDecode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LibraryDecode(File()).get());
    SetBytes(state);
}

// The library into one buffer kept across decodes: no fresh memory to fault in.
void BM_LibraryDecodeKeptBuffer(benchmark::State& state) {
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(Side) * Side * 4]);
    std::memset(pixels.get(), 0, size_t(Side) * Side * 4);
    for (auto _ : state) {
        jpeg_decompress_struct d{};
        jpeg_error_mgr err{};
        StartLibraryDecode(&d, &err, File());
        FinishLibraryDecode(&d, pixels.get());
        benchmark::DoNotOptimize(pixels.get());
    }
    SetBytes(state);
}

void BM_DecodeImage(benchmark::State& state) {
    for (auto _ : state) {
        imaging::Image img;
        if (!imaging::DecodeImage(File(), &img)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(img.surfaces.data());
    }
    SetBytes(state);
}

// The service's decode and the library's in turn; the counter is their ratio of times.
void BM_Paired(benchmark::State& state) {
    double library = 0, service = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(LibraryDecode(File()).get());
        auto t1 = Clock::now();
        imaging::Image img;
        if (!imaging::DecodeImage(File(), &img)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(img.surfaces.data());
        img = {};
        auto t2 = Clock::now();
        library += std::chrono::duration<double>(t1 - t0).count();
        service += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["service/library"] = service / library;
}

// The file into an A8R8G8B8 surface of its size, as a surface load without key or scaling does.
void BM_LoadIntoA8R8G8B8Surface(benchmark::State& state) {
    for (auto _ : state) {
        imaging::Surface s;
        s.Allocate(gfx::FmtA8R8G8B8, Side, Side);
        if (!imaging::LoadSurfaceFromMemory(s.View(), nullptr, File(), nullptr, imaging::FilterNone, 0,
                                            nullptr))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(s.bytes.data());
    }
    SetBytes(state);
}

// A one-level device texture of the file's size made from it, in its own format (X8R8G8B8) or
// in A8R8G8B8: the difference is what the format conversion costs.
void TextureFromFile(benchmark::State& state, gfx::Format format) {
    gfx::Device* device = Shared().device;
    for (auto _ : state) {
        gfx::Texture* t = nullptr;
        if (gfx::Failed(imaging::CreateTextureFromFileInMemoryEx(
                device, File(), imaging::SizeDefaultNonPow2, imaging::SizeDefaultNonPow2, 1, 0, format,
                gfx::PoolManaged, imaging::FilterNone, imaging::FilterNone, 0, nullptr, &t)))
            state.SkipWithError("texture not made");
        if (t) t->Release();
    }
    SetBytes(state);
}
void BM_TextureOwnFormat(benchmark::State& state) { TextureFromFile(state, gfx::FmtX8R8G8B8); }
void BM_TextureA8R8G8B8(benchmark::State& state) { TextureFromFile(state, gfx::FmtA8R8G8B8); }

// One pass over the decoded picture: a copy into fresh memory.
void BM_OnePass(benchmark::State& state) {
    const size_t bytes = size_t(Side) * Side * 4;
    std::unique_ptr<uint8_t[]> from(new uint8_t[bytes]);
    std::memset(from.get(), 1, bytes);
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> to(new uint8_t[bytes]);
        std::memcpy(to.get(), from.get(), bytes);
        benchmark::DoNotOptimize(to.get());
    }
    SetBytes(state);
}

// Every picture of the game (game/Pics) loaded through the image module as the game's start-up
// loads them: read, decoded, made into a mip-mapped texture and uploaded.
void BM_GamePictures(benchmark::State& state) {
    static const bool linked = [] {
        bench::LinkDevice(Shared().device);
        bench::PointCoreAtDevice(GetCoreData(), Shared().device, 64, 64);
        image::Constructor();
        image::PassCoreData(GetCoreData());
        return true;
    }();
    (void)linked;
    // The game's folder is the drive root, as when the game runs.
    const std::filesystem::path game = std::filesystem::path(KORVO_SOURCE_DIR) / "game";
    os::SetDriveRoot(game.string());
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(game / "Pics", ec))
        if (e.path().extension() == ".png") names.push_back("\\Pics\\" + e.path().filename().string());
    if (names.empty()) {
        state.SkipWithError("no game pictures");
        return;
    }
    for (auto _ : state) {
        int n = 1;
        for (const std::string& name : names) image::LoadImageFile(name.c_str(), n++);
        Shared().device->EvictManagedResources();
        bench::FinishFrame(Shared().device);
        state.PauseTiming();
        for (int i = 1; i < n; ++i) image::DeleteImage(i);
        state.ResumeTiming();
    }
    state.counters["pictures"] = double(names.size());
    state.counters["ms_each"] = benchmark::Counter(double(names.size()) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- Mip chains of compressed pictures ------------------------------------------------------

constexpr int ChainSide = 1024;

// A picture as a model texture might hold: smooth shading, bands and hard edges, a little noise.
imaging::Surface TexturePicture() {
    imaging::Surface s;
    s.Allocate(gfx::FmtA8R8G8B8, ChainSide, ChainSide);
    uint32_t seed = 777;
    for (int y = 0; y < ChainSide; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s.Row(y));
        for (int x = 0; x < ChainSide; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 29) - 4;
            const bool stripe = ((x / 48) + (y / 80)) % 3 == 0;
            const int dx = x - 600, dy = y - 380;
            const bool disc = dx * dx + dy * dy < 220 * 220;
            int r = x / 5 + (stripe ? 60 : 0) + noise, g = y / 5 + (disc ? 90 : 0) + noise,
                b = (x + y) / 9 + ((x * y / 4096) & 31) + noise;
            auto clamp = [](int v) { return uint32_t(std::min(255, std::max(0, v))); };
            row[x] = 0xFF000000u | clamp(r) << 16 | clamp(g) << 8 | clamp(b);
        }
    }
    return s;
}

// The picture as one-level DXT1 and DXT5 surfaces, and stored uncompressed: the DXT1 picture
// decoded, so that both chains start from the same pixels.
struct ChainPictures {
    imaging::Surface dxt1, dxt5, argb;
};
const ChainPictures& Pictures() {
    static const ChainPictures p = [] {
        ChainPictures c;
        const imaging::Surface picture = TexturePicture();
        if (!imaging::CompressDxt(picture.View(), gfx::FmtDXT1, &c.dxt1) ||
            !imaging::CompressDxt(picture.View(), gfx::FmtDXT5, &c.dxt5) ||
            !imaging::DecompressDxt(c.dxt1.View(), &c.argb))
            std::abort();
        return c;
    }();
    return p;
}

// A full-chain image whose top level is `top` and whose other levels have only their shape, as a
// load from a one-level file leaves them for the mip filter.
imaging::Image ShapedChain(const imaging::Surface& top) {
    imaging::Image img;
    img.format = top.format;
    img.width = top.width;
    img.height = top.height;
    img.levels = imaging::FullMipCount(top.width, top.height);
    img.surfaces.resize(size_t(img.levels));
    img.surfaces[0] = top;
    for (int l = 1; l < img.levels; ++l) {
        imaging::Surface& s = img.surfaces[size_t(l)];
        s.format = top.format;
        s.width = std::max(1, top.width >> l);
        s.height = std::max(1, top.height >> l);
        s.pitch = int(imaging::RowBytes(top.format, s.width));
    }
    return img;
}

// Seconds of one chain made below the top level.
double TimeChain(const imaging::Surface& top) {
    imaging::Image img = ShapedChain(top);
    auto t0 = Clock::now();
    const bool ok = imaging::FilterMipChain(img, 0, imaging::FilterDefault).ok();
    auto t1 = Clock::now();
    if (!ok) std::abort();
    benchmark::DoNotOptimize(img.surfaces.back().bytes.data());
    return std::chrono::duration<double>(t1 - t0).count();
}

void MipChain(benchmark::State& state, const imaging::Surface& top) {
    for (auto _ : state) state.SetIterationTime(TimeChain(top));
}
void BM_MipChainDxt1(benchmark::State& state) { MipChain(state, Pictures().dxt1); }
void BM_MipChainDxt5(benchmark::State& state) { MipChain(state, Pictures().dxt5); }
void BM_MipChainA8R8G8B8(benchmark::State& state) { MipChain(state, Pictures().argb); }

// The DXT1 and DXT5 chains and the A8R8G8B8 chain in turn; the counters are their ratios of times.
void BM_MipChainPaired(benchmark::State& state) {
    double dxt1 = 0, dxt5 = 0, argb = 0;
    for (auto _ : state) {
        dxt1 += TimeChain(Pictures().dxt1);
        argb += TimeChain(Pictures().argb);
        dxt5 += TimeChain(Pictures().dxt5);
    }
    const double n = double(state.iterations());
    state.counters["dxt1/a8r8g8b8"] = dxt1 / argb;
    state.counters["dxt5/a8r8g8b8"] = dxt5 / argb;
    state.counters["dxt1_ms"] = dxt1 * 1000 / n;
    state.counters["a8r8g8b8_ms"] = argb * 1000 / n;
}

// A mip-mapped texture made from a one-level DDS file of the picture, as the first load of a
// model's texture makes it: the file's own format, the full chain.
void DdsTexture(benchmark::State& state, const imaging::Surface& top) {
    imaging::Image one;
    one.format = top.format;
    one.width = top.width;
    one.height = top.height;
    one.levels = 1;
    one.surfaces.push_back(top);
    std::vector<uint8_t> file;
    if (!imaging::SaveImageToMemory(imaging::FileDds, one, &file)) std::abort();
    gfx::Device* device = Shared().device;
    for (auto _ : state) {
        gfx::Texture* t = nullptr;
        if (gfx::Failed(imaging::CreateTextureFromFileInMemoryEx(
                device, file, imaging::SizeDefault, imaging::SizeDefault, 0, 0, gfx::FmtUnknown,
                gfx::PoolManaged, imaging::FilterDefault, imaging::FilterDefault, 0, nullptr, &t)))
            state.SkipWithError("texture not made");
        if (t) t->Release();
    }
}
void BM_DdsTextureDxt1(benchmark::State& state) { DdsTexture(state, Pictures().dxt1); }
void BM_DdsTextureA8R8G8B8(benchmark::State& state) { DdsTexture(state, Pictures().argb); }

// ---- Run-length bitmaps of a huge picture --------------------------------------------------

constexpr int RleSide = 8192;

// An 8192 x 8192 RLE8 (RLE4) BMP with a four-entry palette: runs over the bottom row, an end of
// line, a delta, an absolute stretch, a few more runs and the end of the bitmap.
std::vector<uint8_t> HugeRleBmp(bool four) {
    std::vector<uint8_t> runs;
    for (int i = 0; i < 16; ++i) runs.insert(runs.end(), {0xFF, uint8_t(four ? 0x12 : 1 + i % 3)});
    runs.insert(runs.end(), {0x00, 0x00, 0x00, 0x02, 0xC8, 0x40});
    if (four)
        runs.insert(runs.end(), {0x00, 0x06, 0x12, 0x31, 0x23, 0x00});
    else
        runs.insert(runs.end(), {0x00, 0x05, 0x01, 0x02, 0x03, 0x02, 0x01, 0x00});
    for (int i = 0; i < 8; ++i) runs.insert(runs.end(), {0xFF, uint8_t(four ? 0x23 : 3)});
    runs.insert(runs.end(), {0x00, 0x01});
    std::vector<uint8_t> b;
    auto u16 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto u32 = [&](uint32_t v) { u16(v), u16(v >> 16); };
    const uint32_t offset = 14 + 40 + 4 * 4;
    b.insert(b.end(), {'B', 'M'});
    u32(offset + uint32_t(runs.size())), u32(0), u32(offset);
    u32(40), u32(RleSide), u32(RleSide), u16(1), u16(four ? 4 : 8), u32(four ? 2 : 1);
    u32(uint32_t(runs.size())), u32(2835), u32(2835), u32(4), u32(0);
    for (uint32_t c : {0x102030u, 0xF04020u, 0x20F040u, 0x4020F0u}) u32(c);
    b.insert(b.end(), runs.begin(), runs.end());
    return b;
}
const std::vector<uint8_t>& Rle8File() {
    static const std::vector<uint8_t> f = HugeRleBmp(false);
    return f;
}
const std::vector<uint8_t>& Rle4File() {
    static const std::vector<uint8_t> f = HugeRleBmp(true);
    return f;
}

double TimeRleDecode(const std::vector<uint8_t>& file) {
    auto t0 = Clock::now();
    imaging::Image img;
    if (!imaging::DecodeImage(file, &img)) std::abort();
    benchmark::DoNotOptimize(img.surfaces[0].bytes.data());
    auto t1 = Clock::now();
    img = {};
    return std::chrono::duration<double>(t1 - t0).count();
}

// The same picture's bytes written once: fresh memory filled with the colour of index 0.
double TimeBareFill() {
    auto t0 = Clock::now();
    os::UnclearedBytes bytes(size_t(RleSide) * RleSide * 4);
    uint32_t* p = reinterpret_cast<uint32_t*>(bytes.data());
    std::fill(p, p + size_t(RleSide) * RleSide, 0xFF102030u);
    benchmark::DoNotOptimize(bytes.data());
    auto t1 = Clock::now();
    bytes = {};
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_Rle8Huge(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(TimeRleDecode(Rle8File()));
    state.counters["file_bytes"] = double(Rle8File().size());
}
void BM_Rle4Huge(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(TimeRleDecode(Rle4File()));
    state.counters["file_bytes"] = double(Rle4File().size());
}
void BM_RleBareFill(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(TimeBareFill());
}

// Both decodes and the bare fill in turn; the counters are the decodes' ratios to the fill.
void BM_RlePaired(benchmark::State& state) {
    double rle8 = 0, rle4 = 0, fill = 0;
    for (auto _ : state) {
        rle8 += TimeRleDecode(Rle8File());
        fill += TimeBareFill();
        rle4 += TimeRleDecode(Rle4File());
    }
    const double n = double(state.iterations());
    state.counters["rle8/fill"] = rle8 / fill;
    state.counters["rle4/fill"] = rle4 / fill;
    state.counters["rle8_ms"] = rle8 * 1000 / n;
    state.counters["fill_ms"] = fill * 1000 / n;
}

BENCHMARK(BM_LibraryDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryDecodeKeptBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Paired)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadIntoA8R8G8B8Surface)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextureOwnFormat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextureA8R8G8B8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OnePass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GamePictures)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MipChainDxt1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_MipChainDxt5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_MipChainA8R8G8B8)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_MipChainPaired)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DdsTextureDxt1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DdsTextureA8R8G8B8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rle8Huge)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Rle4Huge)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RleBareFill)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RlePaired)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Without arguments the benchmarks run in several rounds, interleaved, and report medians.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    static char reps[] = "--benchmark_repetitions=7";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    if (argc == 1) args.insert(args.end(), {reps, interleave, aggregates});
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    // The pictures and files are made before any timing.
    File();
    Pictures();
    Rle8File();
    Rle4File();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
