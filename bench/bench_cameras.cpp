// The camera loop on a 1024 x 768 back buffer, vsync off, headless on SDL's offscreen driver unless
// SDL_VIDEODRIVER names another: eight cameras (camera 0 on the whole screen, three in screen
// viewports, three rendering into 256 x 256 images, one in copy mode or, for comparison, direct)
// with an empty per-pass hook or one that draws a triangle, backdrops on or off. Each frame runs the
// loop as the core's sync does and finishes by reading one pixel of the back buffer back; the
// "finish only" run is that read alone. The copy mode's surface copy is measured apart, and the
// vector commands over a store of 100,000 entries.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "camera/camera.h"
#include "core/core_data.h"
#include "core/link_table.h"
#include "image/image.h"
#include "platform/gfx/gfx.h"
#include "platform/imaging/device_images.h"
#include "platform/os/os.h"
#include "vectors/vectors.h"

namespace {

using namespace korvo;
using namespace korvo::gfx;

constexpr int ScreenW = 1024, ScreenH = 768;
constexpr int CameraCount = 8;

Device* benchDevice = nullptr;

struct Bench {
    Bench() {
        offscreen =
            bench::LinkedDeviceOrAbort({.width = ScreenW, .height = ScreenH, .lockableBackBuffer = true});
        benchDevice = offscreen.device;
        CoreData* core = GetCoreData();
        core->passCount = 1;
        camera::FillLinks(Links());
        image::Constructor();
        image::PassCoreData(core);
        vectors::Constructor();
        vectors::PassCoreData(core);
        camera::Constructor();
        camera::PassCoreData(core);
        benchDevice->SetRenderState(RsLighting, 0);
        benchDevice->SetRenderState(RsCullMode, CullNone);
        benchDevice->SetFVF(FvfXyz | FvfDiffuse);
    }

    // Cameras 1 to 7 made afresh; camera 7 in copy mode when asked.
    void Setup(bool copyMode) {
        if (cameras == (copyMode ? 2 : 1)) return;
        for (int c = 1; c < CameraCount; ++c) camera::DeleteCamera(c);
        for (int c = 1; c < CameraCount; ++c) camera::MakeCamera(c);
        camera::SetCameraView(1, 0, 0, 512, 384);
        camera::SetCameraView(2, 512, 0, 1024, 384);
        camera::SetCameraView(3, 0, 384, 512, 768);
        for (int c = 4; c <= 6; ++c) camera::SetCameraToImage(c, 100 + c, 256, 256);
        camera::SetCameraToImage(7, 107, 256, 256, copyMode ? 1 : 0);
        for (int c = 0; c < CameraCount; ++c) camera::PositionCamera(c, 0, 0, -5);
        cameras = copyMode ? 2 : 1;
    }

    void SetBackdrops(bool on) {
        for (int c = 0; c < CameraCount; ++c)
            on ? camera::SetCameraBackdropOn(c) : camera::SetCameraBackdropOff(c);
    }

    // Makes the device finish everything queued by reading one pixel of the back buffer.
    void Finish() { bench::FinishFrame(GetCoreData()->backBuffer); }

    static void Triangle() {
        struct Vertex {
            float x, y, z;
            uint32_t colour;
        };
        static const Vertex v[3] = {
            {-1, -1, 0, 0xFFFF0000u}, {0, 1, 0, 0xFF00FF00u}, {1, -1, 0, 0xFF0000FFu}};
        benchDevice->DrawPrimitiveUP(PtTriangleList, 1, v, sizeof(Vertex));
    }

    void Loop(bool triangle) {
        camera::StartCameraRender(0);
        do {
            if (triangle) Triangle();
        } while (camera::NextCameraRender(1) == 0);
    }

    bench::OffscreenDevice offscreen;
    int cameras = 0;  // 0 none yet, 1 direct set, 2 copy set
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

// Wall-clock microseconds, median and spread of seven repetitions.
void WallMicroseconds(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
}

// Args: backdrops (0 off, 1 on), per-pass hook (0 empty, 1 a triangle), camera 7 (0 direct, 1 copy).
void BM_CameraLoop(benchmark::State& state) {
    Bench& b = TheBench();
    b.Setup(state.range(2) != 0);
    b.SetBackdrops(state.range(0) != 0);
    const bool triangle = state.range(1) != 0;
    for (int i = 0; i < bench::WarmUpFrames; ++i) b.Loop(triangle);
    b.Finish();
    for (auto _ : state) {
        b.Loop(triangle);
        b.Finish();
    }
    state.counters["cameras"] = CameraCount;
    state.SetLabel(std::string(state.range(0) ? "backdrops on" : "backdrops off") +
                   (triangle ? ", triangle" : ", empty pass") +
                   (state.range(2) ? ", copy mode" : ", all direct"));
}
BENCHMARK(BM_CameraLoop)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})->Apply(WallMicroseconds);

// The device work the loop asks for, issued directly: for each of the eight cameras its target,
// viewport and clear (depth, and colour with the backdrop on). Loop minus this is what the
// cameras cost beyond their clears.
void BM_ClearsOnly(benchmark::State& state) {
    Bench& b = TheBench();
    b.Setup(false);
    const uint32_t flags = ClearZBuffer | (state.range(0) ? ClearTarget : 0u);
    CoreData* core = GetCoreData();
    Surface* images[4] = {};
    for (int c = 4; c < CameraCount; ++c) images[c - 4] = camera::GetCameraRecord(c)->targetSurface;
    const Viewport screens[4] = {
        {0, 0, 1024, 768, 0, 1}, {0, 0, 512, 384, 0, 1}, {512, 0, 512, 384, 0, 1}, {0, 384, 512, 384, 0, 1}};
    for (auto _ : state) {
        benchDevice->SetRenderTarget(0, core->renderTarget);
        benchDevice->SetDepthStencilSurface(core->depthStencil);
        for (const Viewport& v : screens) {
            benchDevice->SetViewport(&v);
            benchDevice->Clear(0, nullptr, flags, 0xFF008000u, 1.0f, 0);
        }
        for (Surface* s : images) {
            benchDevice->SetRenderTarget(0, s);  // the viewport becomes the whole image
            benchDevice->Clear(0, nullptr, flags, 0xFF008000u, 1.0f, 0);
        }
        benchDevice->SetRenderTarget(0, core->renderTarget);
        b.Finish();
    }
    state.SetLabel(state.range(0) ? "depth and colour" : "depth only");
}
BENCHMARK(BM_ClearsOnly)->Arg(0)->Arg(1)->Apply(WallMicroseconds);

// The main thread's own work for the eight-camera loop (backdrops off, empty pass), finishing
// only every 64th frame: what the engine adds on top of the device's clears.
void BM_CameraLoopSubmit(benchmark::State& state) {
    Bench& b = TheBench();
    b.Setup(false);
    b.SetBackdrops(false);
    int frame = 0;
    for (auto _ : state) {
        b.Loop(false);
        if (++frame % 64 == 0) b.Finish();
    }
    state.counters["per_camera_us"] = benchmark::Counter(
        double(state.iterations()) * CameraCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CameraLoopSubmit)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);

// What a frame costs without any camera: the finishing read alone.
void BM_FinishOnly(benchmark::State& state) {
    Bench& b = TheBench();
    for (auto _ : state) b.Finish();
}
BENCHMARK(BM_FinishOnly)->Apply(WallMicroseconds);

// One camera's set-up alone (camera 1 in a screen viewport, backdrop off: a depth clear of its
// viewport), the loop driven for it only.
void BM_OneScreenCamera(benchmark::State& state) {
    Bench& b = TheBench();
    b.Setup(false);
    b.SetBackdrops(state.range(0) != 0);
    for (auto _ : state) {
        camera::StartCameraRender(1);  // camera 0 set up without its clear
        camera::NextCameraRender(1);   // camera 1
        while (camera::NextCameraRender(0) == 0) {
        }
        b.Finish();
    }
    state.SetLabel(state.range(0) ? "backdrop on" : "backdrop off");
}
BENCHMARK(BM_OneScreenCamera)->Arg(0)->Arg(1)->Apply(WallMicroseconds);

// The copy mode's copy of a 256 x 256 render target into its image, as each frame does it.
void BM_CopyModeCopy(benchmark::State& state) {
    Bench& b = TheBench();
    b.Setup(true);
    camera::CameraRecord* r = camera::GetCameraRecord(7);
    for (auto _ : state)
        imaging::LoadSurfaceFromSurface(r->copySurface, nullptr, r->targetSurface, nullptr,
                                        imaging::FilterNone, 0xFF000000u);
}
BENCHMARK(BM_CopyModeCopy)->Apply(WallMicroseconds);

// Vector commands over a store of 100,000 3-vectors: additions and reads at spread-out numbers.
void BM_VectorCommands(benchmark::State& state) {
    constexpr int Entries = 100000;
    static bool made = false;
    if (!made) {
        for (int n = 0; n < Entries; ++n) {
            vectors::MakeVector3(n);
            vectors::SetVector3(n, float(n), 1, 2);
        }
        made = true;
    }
    uint32_t x = 12345;
    auto next = [&x] {
        x = x * 214013u + 2531011u;
        return int((x >> 8) % Entries);
    };
    float sum = 0;
    for (auto _ : state) {
        int r = next(), a = next(), c = next();
        vectors::AddVector3(r, a, c);
        sum += vectors::GetXVector3(r);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 2);  // two commands per iteration
}
BENCHMARK(BM_VectorCommands)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
