// The engine started once for a fuzz entry that needs a real device: the start-up chain a program
// runs (every module linked, the window on SDL's offscreen driver, the display module's device on
// Mesa's software GL, the null sound device), under the same headless defaults as the tests (kept
// when already set). Header-only; for harnesses linked with the engine library.
#pragma once

#include <cstdlib>

#include "display/display.h"
#include "platform/gfx/gfx.h"
#include "startup/module_wiring.h"

namespace korvo {
// The start-up chain's program entry, which a fuzz target never reaches; weak, as each harness
// that starts the engine brings one.
[[gnu::weak]] void RunGame() {}
}  // namespace korvo

namespace korvo::fuzz {

// The display module's device; traps when the engine cannot start (a target that cannot run).
inline gfx::Device* HeadlessEngineDevice() {
    static gfx::Device* device = [] {
        const char* defaults[][2] = {{"SDL_VIDEODRIVER", "offscreen"},
                                     {"SDL_AUDIODRIVER", "dummy"},
                                     {"KORVO_HEADLESS", "1"},
                                     {"KORVO_AUDIO", "null"},
                                     {"LIBGL_ALWAYS_SOFTWARE", "1"}};
        for (auto& d : defaults) setenv(d[0], d[1], 0);
        if (!StartEngine()) __builtin_trap();
        return display::GetDirect3DDevice();
    }();
    if (!device) __builtin_trap();
    return device;
}

}  // namespace korvo::fuzz
