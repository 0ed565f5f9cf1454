// Cold load of each effect file the engine ships: CreateEffectFromFile from the media folder on
// a live device, every time from the text (preprocess, parse, HLSL to SPIR-V to GLSL for each
// shader, the device's compile check), with Mesa's shader cache off. Reports wall time per load.
// Runs headless on SDL's offscreen driver. Run with --benchmark_repetitions=5 on a busy machine
// and read the medians.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "platform/effect/effect.h"
#include "platform/os/os.h"

namespace {

using namespace korvo;

struct Device {
    Device() {
        // Cold loads: Mesa's shader cache stays out.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        offscreen = bench::MakeOffscreenDevice({.width = 256, .height = 256});
        device = offscreen.device;
        os::SetDriveRoot(std::string(KORVO_SOURCE_DIR) + "/game");
    }
    bench::OffscreenDevice offscreen;
    gfx::Device* device = nullptr;  // null when none could be made: the loads are skipped
};

Device& Shared() {
    static Device d;
    return d;
}

void ColdLoad(benchmark::State& state, const char* file) {
    gfx::Device* device = Shared().device;
    if (!device) {
        state.SkipWithError("no graphics device");
        return;
    }
    const std::string name = std::string("\\media\\") + file;
    for (auto _ : state) {
        effect::Effect* e = nullptr;
        std::string errors;
        if (gfx::Failed(effect::CreateEffectFromFile(device, name, &e, &errors))) {
            state.SkipWithError(errors.c_str());
            return;
        }
        e->Release();
    }
}

BENCHMARK_CAPTURE(ColdLoad, bump, "bump.fx")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ColdLoad, cartoon, "cartoon.fx")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ColdLoad, rainbow, "rainbow.fx")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ColdLoad, stencilshadow, "stencilshadow.fx")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ColdLoad, stencilshadowbone, "stencilshadowbone.fx")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
