// Frames per second of 2-D drawing on a 1024 x 768 screen: 10000 dots (one at a time, and under
// one held pixel lock), 10000 long and 10000 short lines, 1000 boxes, 1000 gradient boxes, and
// 10000 dots, 10000 long lines and 1000 boxes in one frame. Each frame ends with a present. Runs headless on
// SDL's offscreen driver unless SDL_VIDEODRIVER names another.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "display/display.h"
#include "draw2d/draw2d.h"
#include "platform/window/window.h"

namespace {

using namespace korvo;

constexpr int Width = 1024, Height = 768;
constexpr int DotsPerFrame = 10000, LinesPerFrame = 10000, BoxesPerFrame = 1000;

// The display and 2-D drawing modules brought up as the engine brings them up, once.
struct Bench {
    Bench() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("KORVO_HEADLESS", "1", 0);
        if (!window::Initialize()) std::abort();
        ResetCoreData();
        core = GetCoreData();
        RegisterErrorRecord(CoreErrorRecord());
        display::FillLinks(Links());
        draw2d::FillLinks(Links());
        win = window::Window::Create({"", window::WS_OVERLAPPEDWINDOW, 0, 0, Width, Height, nullptr});
        if (!win) std::abort();
        core->hWnd = win.get();
        core->windowWidth = core->displayWidth = Width;
        core->windowHeight = core->displayHeight = Height;
        core->displayDepth = 32;
        core->windowMode = 1;
        if (display::Constructor() != 1) std::abort();
        display::PassCoreData(core, 0);
        display::OverrideHWND(win.get());
        if (display::ApplyDisplayMode(Width, Height, 0, 1, 0, 1) != 1) std::abort();
        core->allocateBlock = AllocateBlock;
        display::PassCoreData(core, 1);
        draw2d::Constructor(nullptr);
        draw2d::SetErrorHandler(GetErrorRecord());
        draw2d::PassCoreData(core);
    }
    CoreData* core = nullptr;
    std::unique_ptr<window::Window> win;
};

Bench& Shared() {
    static Bench b;
    return b;
}

int X(int i) { return (i * 37) % Width; }
int Y(int i) { return (i * 53) % Height; }

void Dots() {
    for (int i = 0; i < DotsPerFrame; ++i) draw2d::DrawDotColour(X(i), Y(i), 0xFF000000u | uint32_t(i * 977));
}
void Lines() {
    for (int i = 0; i < LinesPerFrame; ++i) draw2d::DrawLine(X(i), Y(i), X(i + 7), Y(i + 3));
}
void Boxes() {
    for (int i = 0; i < BoxesPerFrame; ++i) draw2d::FillBox(X(i), Y(i), X(i) + 24, Y(i) + 16);
}

void Report(benchmark::State& state, int items) {
    state.SetItemsProcessed(int64_t(state.iterations()) * items);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Each dot locks and writes only its own pixel.
void BM_Dots(benchmark::State& state) {
    Shared();
    for (auto _ : state) {
        Dots();
        display::PresentFrame();
    }
    Report(state, DotsPerFrame);
}
BENCHMARK(BM_Dots)->Unit(benchmark::kMillisecond)->UseRealTime();

// The dots of a frame under one held lock of the whole screen.
void BM_DotsUnderOneLock(benchmark::State& state) {
    Shared();
    for (auto _ : state) {
        draw2d::LockPixels();
        Dots();
        draw2d::UnlockPixels();
        display::PresentFrame();
    }
    Report(state, DotsPerFrame);
}
BENCHMARK(BM_DotsUnderOneLock)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lines of 259 x 159 pixels.
void BM_Lines(benchmark::State& state) {
    Shared();
    for (auto _ : state) {
        Lines();
        display::PresentFrame();
    }
    Report(state, LinesPerFrame);
}
BENCHMARK(BM_Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lines of 12 x 5 pixels: the rasterizer's share shrinks with the length.
void BM_ShortLines(benchmark::State& state) {
    Shared();
    for (auto _ : state) {
        for (int i = 0; i < LinesPerFrame; ++i) draw2d::DrawLine(X(i), Y(i), X(i) + 12, Y(i) + 5);
        display::PresentFrame();
    }
    Report(state, LinesPerFrame);
}
BENCHMARK(BM_ShortLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Boxes(benchmark::State& state) {
    Shared();
    for (auto _ : state) {
        Boxes();
        display::PresentFrame();
    }
    Report(state, BoxesPerFrame);
}
BENCHMARK(BM_Boxes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GradientBoxes(benchmark::State& state) {
    Shared();
    for (auto _ : state) {
        for (int i = 0; i < BoxesPerFrame; ++i)
            draw2d::GradientBox(X(i), Y(i), X(i) + 24, Y(i) + 16, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                0x80FFFFFFu);
        display::PresentFrame();
    }
    Report(state, BoxesPerFrame);
}
BENCHMARK(BM_GradientBoxes)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10000 dots, 10000 lines and 1000 boxes in one frame.
void BM_DotsLinesAndBoxes(benchmark::State& state) {
    Shared();
    for (auto _ : state) {
        Dots();
        Lines();
        Boxes();
        display::PresentFrame();
    }
    Report(state, DotsPerFrame + LinesPerFrame + BoxesPerFrame);
}
BENCHMARK(BM_DotsLinesAndBoxes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
