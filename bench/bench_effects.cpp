// Cold load of effect files: the ones the engine ships (game/media) and the corpus of effect
// files in the idioms of Direct3D 9 era files (tests/platform/effect/corpus). Each load is
// CreateEffectFromFile on a live device, every time from the text (preprocess, parse, HLSL to
// SPIR-V to GLSL for each shader, the device's compile check), with Mesa's shader cache off.
// Beside the wall time per load, the counters split it: glslang_ms (HLSL to SPIR-V, legalisation
// included), spirv_cross_ms (SPIR-V to GLSL with reflection), device_ms (the GL driver compiling
// the GLSL), child_ms (making the child process glslang runs in and moving its results) and
// own_ms (the rest: our front end, wrappers, assembler, runtime). Runs headless on
// SDL's offscreen driver. Run with --benchmark_repetitions=5 on a busy machine and read the
// medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "platform/effect/effect.h"
#include "platform/effect/effect_internal.h"
#include "platform/os/os.h"

namespace {

using namespace korvo;

struct Device {
    Device() {
        // Cold loads: Mesa's shader cache stays out.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        offscreen = bench::MakeOffscreenDevice({.width = 256, .height = 256});
        device = offscreen.device;
        os::SetDriveRoot(KORVO_SOURCE_DIR);
    }
    bench::OffscreenDevice offscreen;
    gfx::Device* device = nullptr;  // null when none could be made: the loads are skipped
};

Device& Shared() {
    static Device d;
    return d;
}

// `file` under the source folder, as a name from the drive root.
void ColdLoad(benchmark::State& state, const char* file) {
    gfx::Device* device = Shared().device;
    if (!device) {
        state.SkipWithError("no graphics device");
        return;
    }
    const std::string name = std::string("\\") + file;
    const effect::detail::CompilerClock before = effect::detail::CompilerTime();
    uint64_t totalNs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        effect::Effect* e = nullptr;
        std::string errors;
        if (gfx::Failed(effect::CreateEffectFromFile(device, name, &e, &errors))) {
            state.SkipWithError(errors.c_str());
            return;
        }
        e->Release();
        totalNs += uint64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                .count());
    }
    const effect::detail::CompilerClock& after = effect::detail::CompilerTime();
    const double n = double(state.iterations()) * 1e6;
    const double glslang = double(after.glslangNs - before.glslangNs) / n;
    const double cross = double(after.spirvCrossNs - before.spirvCrossNs) / n;
    const double driver = double(after.deviceNs - before.deviceNs) / n;
    const double child = double(after.childNs - before.childNs) / n;
    state.counters["glslang_ms"] = glslang;
    state.counters["spirv_cross_ms"] = cross;
    state.counters["device_ms"] = driver;
    state.counters["child_ms"] = child;
    state.counters["own_ms"] = double(totalNs) / n - glslang - cross - driver - child;
}

#define KORVO_COLD_LOAD(label, file) \
    BENCHMARK_CAPTURE(ColdLoad, label, file)->Unit(benchmark::kMillisecond)->UseRealTime()

KORVO_COLD_LOAD(bump, "game\\media\\bump.fx");
KORVO_COLD_LOAD(cartoon, "game\\media\\cartoon.fx");
KORVO_COLD_LOAD(rainbow, "game\\media\\rainbow.fx");
KORVO_COLD_LOAD(stencilshadow, "game\\media\\stencilshadow.fx");
KORVO_COLD_LOAD(stencilshadowbone, "game\\media\\stencilshadowbone.fx");

#define KORVO_CORPUS(label) KORVO_COLD_LOAD(corpus_##label, "tests\\platform\\effect\\corpus\\" #label ".fx")
KORVO_CORPUS(annotated);
KORVO_CORPUS(asm_blocks);
KORVO_CORPUS(basic_lit);
KORVO_CORPUS(fixed_function);
KORVO_CORPUS(light_array);
KORVO_CORPUS(pooled);
KORVO_CORPUS(sampler_states);
KORVO_CORPUS(shader_models);

}  // namespace

BENCHMARK_MAIN();
