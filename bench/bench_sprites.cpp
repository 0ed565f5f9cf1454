// Frame time of the sprite module: moving, alpha-blended, point-sampled sprites, each a cell of
// one 256 x 240 picture drawn at its natural size, on a 1024 x 768 back buffer, vsync off, headless on SDL's
// offscreen driver unless SDL_VIDEODRIVER names another. Each frame places every sprite, runs the sprite
// frame hooks as the core's sync does (capture, draw, present, restore) and waits for the frame to finish.
// Reports the median frame time; bench/sdl_renderer_sprites.cpp draws the same with SDL's renderer,
// bench/irrlicht_software_sprites.cpp with Irrlicht's single-threaded software drivers.
// The "/readback" runs finish each frame by reading one pixel back instead of presenting, as the
// SDL program does on the offscreen driver (where its swap shows nothing): the same work without
// the device's present copies.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/core_data.h"
#include "core/link_table.h"
#include "image/image.h"
#include "platform/gfx/gfx.h"
#include "platform/imaging/imaging.h"
#include "platform/os/os.h"
#include "sprite/sprite.h"

namespace {

using namespace korvo;
using namespace korvo::gfx;

constexpr int ScreenW = 1024, ScreenH = 768;
constexpr int PictureW = 256, PictureH = 240;

Device* benchDevice = nullptr;

// One device, the image and sprite modules, and the picture file for the whole program.
// The picture is 256 x 240 (two rows of two 128 x 120 cells, or 16 x 15 cells of 16 x 16) with
// varying alpha; it is loaded at its exact size, as the game loads its sheets, so each sprite
// shows one cell at its natural size.
struct Bench {
    Bench() {
        offscreen =
            bench::OffscreenDeviceOrAbort({.width = ScreenW, .height = ScreenH, .lockableBackBuffer = true});
        benchDevice = offscreen.device;
        bench::LinkDevice(benchDevice);

        file = os::PrivateTempFolder() + "/bench_sheet.png";
        imaging::Surface s;
        s.Allocate(FmtA8R8G8B8, PictureW, PictureH);
        for (int y = 0; y < PictureH; ++y)
            for (int x = 0; x < PictureW; ++x)
                reinterpret_cast<uint32_t*>(s.Row(y))[x] =
                    uint32_t((x + y) & 0xFF) << 24 | uint32_t(x) << 16 | uint32_t(y) << 8 | 0x80u;
        if (!imaging::SaveSurfaceToFile(file, imaging::FilePng, s.View(), nullptr).ok()) std::abort();

        sprite::FillLinks(Links());
        image::Constructor();
        image::LinkSpriteFunctions(nullptr);
        image::PassCoreData(GetCoreData());
        sprite::Constructor();
        sprite::PassCoreData(GetCoreData());
    }

    // Sprites 1 .. count, each one cell (in turn) of a sheet of cells of w x h pixels.
    void Setup(int count, int w, int h) {
        for (int i = 1; i <= sprites; ++i) sprite::DeleteSprite(i);
        sprite::LoadSpriteSheet(1, file.c_str(), PictureW / w, PictureH / h, image);
        if (!sprite::SpriteExists(1) || sprite::GetSpriteWidth(1) != w || sprite::GetSpriteHeight(1) != h)
            std::abort();
        // Deleting the last sprite turned the backdrop off: each frame starts from a clear again.
        sprite::SetSprite(1, 2, 1);
        for (int i = 2; i <= count; ++i) sprite::CloneSprite(1, i);
        int cells = (PictureW / w) * (PictureH / h);
        for (int i = 1; i <= count; ++i) sprite::SetSpriteFrame(i, 1 + i % cells);
        sprites = count;
        width = w;
        height = h;
    }

    void Frame(int frame, bool present) {
        for (int i = 1; i <= sprites; ++i) {
            int x = (i * 37 + frame * 3) % (ScreenW - width);
            int y = (i * 53 + frame * 2) % (ScreenH - height);
            sprite::PlaceSprite(i, x, y, image);
        }
        sprite::CaptureSpriteBackdrop();
        sprite::DrawSprites();
        benchDevice->EndScene();
        if (present) {
            benchDevice->Present(nullptr, nullptr, nullptr, nullptr);  // finishes the frame headless
        } else {
            bench::FinishFrame(benchDevice);
        }
        benchDevice->BeginScene();
        sprite::RestoreSpriteBackdrop();
    }

    bench::OffscreenDevice offscreen;
    std::string file;
    int image = 1;
    int sprites = 0, width = 0, height = 0;
};

Bench& Shared() {
    static Bench b;
    return b;
}

void Run(benchmark::State& state, int count, int w, int h, bool setup = true) {
    Bench& b = Shared();
    if (setup) b.Setup(count, w, h);
    bool present = state.range(0) == 1;
    for (int i = 0; i < bench::WarmUpFrames; ++i) b.Frame(i, present);
    bench::FrameTimes times;
    int frame = bench::WarmUpFrames;
    for (auto _ : state) times.Time([&] { b.Frame(frame++, present); });
    state.counters["median_ms"] = times.MedianWall();
    // CPU time of every thread (the rasteriser's included): the work itself, which other load
    // on the machine changes far less than the wall-clock time.
    state.counters["cpu_ms"] = times.MedianCpu();
    state.counters["sprites"] = count;
}

// The frame without sprites drawn (one hidden sprite keeps the backdrop clear): what the clear,
// the present and the wait cost by themselves.
void BM_EmptyFrame(benchmark::State& s) {
    Shared().Setup(1, 128, 120);
    sprite::HideSprite(1);
    Run(s, 1, 128, 120, false);
}
void BM_Sprites150Of128x120(benchmark::State& s) { Run(s, 150, 128, 120); }
void BM_Sprites10000Of128x120(benchmark::State& s) { Run(s, 10000, 128, 120); }
void BM_Sprites20000Of16x16(benchmark::State& s) { Run(s, 20000, 16, 16); }
// Argument 1: finished by the present; 0: by reading one pixel back.
#define SPRITE_BENCH(fn, frames)        \
    BENCHMARK(fn)                       \
        ->ArgName("present")            \
        ->Arg(1)                        \
        ->Arg(0)                        \
        ->Unit(benchmark::kMillisecond) \
        ->UseRealTime()                 \
        ->Iterations(frames)
SPRITE_BENCH(BM_EmptyFrame, 300);
SPRITE_BENCH(BM_Sprites150Of128x120, 300);
SPRITE_BENCH(BM_Sprites10000Of128x120, 30);
SPRITE_BENCH(BM_Sprites20000Of16x16, 100);

}  // namespace

BENCHMARK_MAIN();
