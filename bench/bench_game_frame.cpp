// The arithmetic arcade game on the offscreen device: the time from start-up to the first presented
// frame (window, device, modules, the game's asset loading), and the cost of one play frame (state
// step, sprite drawing and present) while four saucers rise and the ship moves.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "core/core.h"
#include "core/link_table.h"
#include "game.h"
#include "platform/input/input.h"
#include "startup/module_wiring.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point firstPresent;
int presents = 0;
void (*realPresent)() = nullptr;

// Counts presents on the way to the display module's own present.
void CountingPresent() {
    if (presents++ == 0) firstPresent = Clock::now();
    realPresent();
}

bool started = false;

// Start-up as the program does it, then the game's loop until its first frame reaches the window.
void BM_StartToFirstPresent(benchmark::State& state) {
    for (auto _ : state) {
        if (started) {
            state.SkipWithError("the engine starts once per process");
            return;
        }
        Clock::time_point begin = Clock::now();
        started = korvo::StartEngine();
        if (!started) {
            state.SkipWithError("the engine did not start");
            return;
        }
        korvo::ModuleLinkTable& links = korvo::Links();
        realPresent = links.display.PresentFrame;
        links.display.PresentFrame = CountingPresent;
        while (presents == 0 && korvo::game::RunGameFrame()) {
        }
        state.SetIterationTime(std::chrono::duration<double>(firstPresent - begin).count());
    }
}
BENCHMARK(BM_StartToFirstPresent)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Brings the game into play with addition (once: the benchmark library calls each benchmark
// several times) and lifts the frame period, so that only the frame's own work is measured.
bool EnterPlay(benchmark::State& state) {
    using namespace korvo::game;
    GameGlobals& g = Globals();
    if (started && g.GameState != StatePlay) {
        g.GameState = StateMenu;
        g.operationFlags[OpAddition] = 1;
        for (int i = 0; i < 400 && g.GameState != StatePlay; ++i) RunGameFrame();
    }
    if (g.GameState != StatePlay) {
        state.SkipWithError("play did not start");
        return false;
    }
    korvo::SetSyncRate(0);
    return true;
}

// Holds Right, then Left, for 120 frames each, so the ship banks and moves every frame; sends the
// saucers back down before they time out, so every frame is an ordinary play frame.
void SteerAndKeepPlaying(int frame) {
    using korvo::devinput::ScriptAction;
    if (frame % 120 == 0) {
        bool right = (frame / 120) % 2 == 0;
        korvo::devinput::PlayScript(
            {{0, ScriptAction::KeyUp, right ? 203 : 205}, {0, ScriptAction::KeyDown, right ? 205 : 203}});
    }
    if (korvo::game::Globals().saucerY < 100) korvo::game::Globals().saucerY = 425;
}

// One whole play frame: the state step, then Sync (sprite drawing and present).
void BM_PlayFrame(benchmark::State& state) {
    if (!EnterPlay(state)) return;
    int frame = 0;
    for (auto _ : state) {
        SteerAndKeepPlaying(frame++);
        korvo::game::RunGameFrame();
    }
}
BENCHMARK(BM_PlayFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
// The same frame timed on the main thread alone (the rasteriser's threads left out): what the
// game, the engine and the present cost the thread that runs them.
BENCHMARK(BM_PlayFrame)->Name("BM_PlayFrameMain")->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The game's own share of a play frame: the state step and the background, without Sync.
void BM_PlayStateStep(benchmark::State& state) {
    if (!EnterPlay(state)) return;
    int frame = 0;
    for (auto _ : state) {
        SteerAndKeepPlaying(frame++);
        korvo::game::StepGameState();
    }
}
BENCHMARK(BM_PlayStateStep)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("KORVO_HEADLESS", "1", 0);
    setenv("KORVO_AUDIO", "null", 0);
    // The game loads its pictures and sounds from its own folder.
    if (chdir(KORVO_GAME_FOLDER) != 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
