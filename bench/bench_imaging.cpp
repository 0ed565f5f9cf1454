// JPEG decoding and loading through the imaging service beside libjpeg-turbo called directly, in
// the same run: a 4096 x 4096 progressive colour JPEG (made once at start-up) decoded into
// memory, into an A8R8G8B8 surface and into device textures of its own format and of A8R8G8B8,
// and one plain copy of the decoded picture as the measure of a pass over it. The library
// decodes into new memory as a program keeping the picture does, and for comparison into one
// buffer kept across decodes (what faulting in fresh memory costs). The Paired
// benchmark decodes with the library and with the service in turn within each iteration and
// reports their ratio, so that load from other work on the machine falls on both alike.
// Runs headless on SDL's offscreen driver unless SDL_VIDEODRIVER names another.
#include <benchmark/benchmark.h>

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

BENCHMARK(BM_LibraryDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryDecodeKeptBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Paired)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadIntoA8R8G8B8Surface)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextureOwnFormat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextureA8R8G8B8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OnePass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GamePictures)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    File();  // made before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
