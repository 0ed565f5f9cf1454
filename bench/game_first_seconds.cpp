// The arithmetic arcade's first seconds at idle: starts the engine as the program does, runs the
// game's loop untouched and prints the frames that took long (all of them with --all), counted
// from the moment the window was shown, then the frames of each second. A frame lasts from one
// present to the next (the first from the window's showing); the game's state step within it is
// timed apart. Runs with whatever video driver SDL picks: a real window under X (DISPLAY set), or
// headless with SDL_VIDEODRIVER=offscreen.
//
// usage: game_first_seconds [seconds (5)] [--all]
#include <SDL2/SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "core/link_table.h"
#include "game.h"
#include "input/input.h"
#include "platform/window/window.h"
#include "startup/module_wiring.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The main thread's time on a CPU and waiting for one, in milliseconds (the scheduler's own
// account): a frame whose wall time is mostly the second is slow because the machine is busy.
struct Sched {
    double runMs = 0, waitMs = 0;
};
Sched ReadSched() {
    Sched s;
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        unsigned long long run = 0, wait = 0;
        if (std::fscanf(f, "%llu %llu", &run, &wait) == 2) s = {double(run) / 1e6, double(wait) / 1e6};
        std::fclose(f);
    }
    return s;
}

// One pass of the game's loop: when it presented, how long its state step took, and the main
// thread's scheduler account at the present.
struct Frame {
    Clock::time_point present;
    double stepMs = 0;
    Sched sched;
};
std::vector<Frame> frames;
double stepMs = 0;
bool timing = false;
void (*realPresent)() = nullptr;

// Presents made by the game's loop (a mode change inside a state step presents too).
void NotingPresent() {
    realPresent();
    if (!timing) return;
    frames.push_back({Clock::now(), stepMs, ReadSched()});
    stepMs = 0;
}

// The game's loop pass (RunGameFrame) with its state step timed.
bool TimedGameFrame() {
    if (!korvo::CheckLoopAlive()) return false;
    const Clock::time_point before = Clock::now();
    korvo::game::StepGameState();
    stepMs += Ms(Clock::now() - before);
    if (korvo::input::CheckEscapeKey()) return false;
    korvo::Sync();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    bool all = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--all") == 0)
            all = true;
        else
            seconds = std::atof(argv[i]);
    }
    // The game loads its pictures and sounds from its own folder.
    if (chdir(KORVO_GAME_FOLDER) != 0) return 1;
    const Clock::time_point begin = Clock::now();
    Clock::time_point shown{};
    Sched shownSched;
    korvo::window::AddEventObserver([&](const SDL_Event& e) {
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SHOWN &&
            shown == Clock::time_point{}) {
            shown = Clock::now();
            shownSched = ReadSched();
        }
    });
    if (!korvo::StartEngine()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    const Clock::time_point started = Clock::now();
    // The offscreen driver's window is shown without an event: its showing is taken as the end
    // of start-up less the warm-up.
    if (shown == Clock::time_point{}) {
        shown = started;
        shownSched = ReadSched();
    }
    korvo::ModuleLinkTable& links = korvo::Links();
    realPresent = links.display.PresentFrame;
    links.display.PresentFrame = NotingPresent;
    timing = true;
    while (Ms(Clock::now() - shown) < seconds * 1000 && TimedGameFrame()) {
    }
    std::printf("window shown %.1f ms after the start; the game's loop began %.1f ms after that\n",
                Ms(shown - begin), Ms(started - shown));
    std::printf("frames in the %.1f s after the window was shown: %zu\n", seconds, frames.size());
    double worst = 0;
    std::vector<int> perSecond(size_t(seconds) + 1, 0);
    Clock::time_point last = shown;
    Sched lastSched = shownSched;
    for (size_t i = 0; i < frames.size(); ++i) {
        const double ms = Ms(frames[i].present - last);
        const double at = Ms(frames[i].present - shown);
        last = frames[i].present;
        const Sched sched = frames[i].sched;
        const double ran = sched.runMs - lastSched.runMs, waited = sched.waitMs - lastSched.waitMs;
        lastSched = sched;
        if (ms > worst) worst = ms;
        if (size_t(at / 1000) < perSecond.size()) ++perSecond[size_t(at / 1000)];
        if (all || ms > 50)
            std::printf(
                "  frame %3zu at %7.1f ms took %7.1f ms (state step %.1f ms; main thread on a CPU %.1f ms, "
                "waiting for one %.1f ms)\n",
                i, at, ms, frames[i].stepMs, ran, waited);
    }
    std::printf("slowest frame: %.1f ms\nframes in each second:", worst);
    for (size_t s = 0; s < size_t(seconds); ++s) std::printf(" %d", perSecond[s]);
    std::printf("\n");
    return 0;
}
