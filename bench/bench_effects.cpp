// Cold load of each effect file the engine ships: CreateEffectFromFile from the media folder on
// a live device, every time from the text (preprocess, parse, HLSL to SPIR-V to GLSL for each
// shader, the device's compile check), with Mesa's shader cache off. Reports wall time per load.
// Runs headless on SDL's offscreen driver. Run with --benchmark_repetitions=5 on a busy machine
// and read the medians.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/effect/effect.h"
#include "platform/os/os.h"

namespace {

using namespace korvo;

struct Device {
    Device() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("bench", 0, 0, 256, 256, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        factory = gfx::CreateFactory();
        if (!window || !factory) return;
        gfx::PresentParameters pp{};
        pp.backBufferWidth = pp.backBufferHeight = 256;
        pp.backBufferFormat = gfx::FmtX8R8G8B8;
        pp.backBufferCount = 1;
        pp.swapEffect = gfx::SwapCopy;
        pp.deviceWindow = window;
        pp.windowed = 1;
        pp.enableAutoDepthStencil = 1;
        pp.autoDepthStencilFormat = gfx::FmtD24S8;
        pp.presentationInterval = gfx::PresentIntervalImmediate;
        factory->CreateDevice(0, gfx::DevTypeHal, window, gfx::CreateHardwareVertexProcessing, &pp, &device);
        os::SetDriveRoot(std::string(KORVO_SOURCE_DIR) + "/game");
    }
    SDL_Window* window = nullptr;
    gfx::Factory* factory = nullptr;
    gfx::Device* device = nullptr;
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
