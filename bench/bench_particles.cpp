// Particle systems on a 1024 x 768 back buffer, vsync off, headless on SDL's offscreen driver
// unless SDL_VIDEODRIVER names another, beside a plain OpenGL loop drawing the same pictures.
// Two workloads of 10,000 particles simulated and drawn per frame: five plain systems of about
// 2,000 live particles each (main particles and the sparks they burst into at the floor, each
// drawn as a trail of textured point sprites), and one snow system of 10,000 textured quads. Each
// engine frame runs the camera loop with the particle hook and presents (present finishes the
// frame). The GL loop is handed, frame by frame, the very points or quads the engine drew in a run
// of frames taken before, refills its buffer with them and draws them in one draw with the same
// texture, blending, point sizes and camera. Counters: cpu_process_ms is the CPU time of every
// thread per frame (llvmpipe's included); the reported CPU time is the main thread's.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "camera/camera.h"
#include "camera/camera_record.h"
#include "core/core_data.h"
#include "core/link_table.h"
#include "gl_sprite_loop.h"
#include "image/image.h"
#include "particles/particles.h"
#include "particles/particles_internal.h"
#include "platform/gfx/gfx.h"
#include "platform/math/math3d.h"
#include "platform/os/os.h"
#include "vectors/vectors.h"

namespace {

using namespace korvo;

constexpr int ScreenW = 1024, ScreenH = 768;
constexpr int Texture = 1;
constexpr int Fountains = 5;
constexpr float FountainSize = 8.0f;  // points up to 8 pixels, each system scaled by 8
constexpr int FountainEmission = 7;   // main particles per draw: about 2,000 alive with the sparks
constexpr int SnowSystem = 10, SnowCount = 10000;
constexpr uint32_t Backdrop = 0x102040u;
constexpr int CapturedFrames = 32;

gfx::Device* benchDevice = nullptr;
gfx::Device* GetBenchDevice() { return benchDevice; }

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A soft round sprite: white fading to nothing toward its rim, in colour and alpha alike.
std::vector<uint32_t> SpriteTexels(int size) {
    std::vector<uint32_t> t(size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = (float(x) + 0.5f) / float(size) * 2 - 1,
                        dy = (float(y) + 0.5f) / float(size) * 2 - 1;
            const float f = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            const uint32_t c = uint32_t(f * 255.0f + 0.5f);
            t[size_t(y) * size + x] = (c << 24) | (c << 16) | (c << 8) | c;
        }
    return t;
}

struct Bench {
    Bench() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("KORVO_HEADLESS", "1", 0);
        SDL_Init(SDL_INIT_VIDEO);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("bench", 0, 0, ScreenW, ScreenH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        factory = gfx::CreateFactory();
        gfx::PresentParameters pp{};
        pp.backBufferWidth = ScreenW;
        pp.backBufferHeight = ScreenH;
        pp.backBufferFormat = gfx::FmtX8R8G8B8;
        pp.backBufferCount = 1;
        pp.windowed = 1;
        pp.swapEffect = gfx::SwapCopy;
        pp.deviceWindow = window;
        pp.enableAutoDepthStencil = 1;
        pp.autoDepthStencilFormat = gfx::FmtD24S8;
        pp.presentationInterval = gfx::PresentIntervalImmediate;
        if (!factory || factory->CreateDevice(0, gfx::DevTypeHal, window, gfx::CreateHardwareVertexProcessing,
                                              &pp, &benchDevice))
            std::abort();
        Links().display.GetDirect3DDevice = GetBenchDevice;
        CoreData* core = GetCoreData();
        benchDevice->GetRenderTarget(0, &core->backBuffer);
        benchDevice->GetDepthStencilSurface(&core->depthStencil);
        core->renderTarget = core->backBuffer;
        core->displayWidth = ScreenW;
        core->displayHeight = ScreenH;
        core->displayDepth = 32;
        core->passCount = 1;
        camera::FillLinks(Links());
        particles::FillLinks(Links());
        image::Constructor();
        image::PassCoreData(core);
        vectors::Constructor();
        vectors::PassCoreData(core);
        camera::Constructor();
        camera::PassCoreData(core);
        camera::DisableAutoCamera();
        particles::Constructor();
        particles::PassCoreData(core);
        camera::SetCameraBackdropColour(0, 0xFF000000u | Backdrop);
        camera::SetCameraBackdropOn(0);
        camera::SetCameraRange(0, 1.0f, 1000.0f);

        texels = SpriteTexels(32);
        image::MakeImage(Texture, 32, 32);
        image::LockImage(Texture);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint32_t c = texels[size_t(y) * 32 + x];
                image::WriteImagePixel(Texture, y, x, int(c >> 24), int((c >> 16) & 0xFF),
                                       int((c >> 8) & 0xFF), int(c & 0xFF));
            }
        image::UnlockImage(Texture);

        os::SeedRandom(2024);
        // Five fountains side by side, each in a colour of its own.
        const int colours[Fountains][3] = {
            {255, 120, 40}, {80, 200, 255}, {255, 255, 120}, {120, 255, 120}, {255, 90, 200}};
        for (int i = 0; i < Fountains; ++i) {
            const int n = i + 1;
            particles::MakeParticles(n, Texture, 2000, FountainSize);
            particles::PositionParticles(n, (float(i) - 2.0f) * 16.0f, 0.0f, 0.0f);
            particles::SetParticleEmission(n, FountainEmission);
            particles::SetParticleColour(n, colours[i][0], colours[i][1], colours[i][2]);
        }
        particles::MakeSnowParticles(SnowSystem, Texture, SnowCount, 0.0f, 0.0f, 0.0f, 12.0f, 10.0f, 12.0f);
        gl.Open(ScreenW, ScreenH, texels.data(), 32, 32);
    }

    // Shows the systems of one workload and hides the others, with the camera on them.
    void Select(int workload) {
        for (int n = 1; n <= Fountains; ++n)
            workload == 0 ? particles::ShowParticles(n) : particles::HideParticles(n);
        workload == 1 ? particles::ShowParticles(SnowSystem) : particles::HideParticles(SnowSystem);
        if (workload == 0) {
            camera::PositionCamera(0, 0.0f, 10.0f, -70.0f);
            camera::RotateCamera(0, 5.0f, 0.0f, 0.0f);
        } else {
            camera::PositionCamera(0, 0.0f, -2.5f, -9.0f);
            camera::RotateCamera(0, 0.0f, 0.0f, 0.0f);
        }
        camera::UpdateCameraView(0);
        const camera::CameraRecord* r = camera::GetCameraRecord(0);
        gl.SetCamera(r->view.data(), r->projection.data());
    }

    // The particle hook in the camera loop, then present.
    void EngineFrame() {
        camera::StartCameraRender(0);
        do {
            particles::DrawParticles();
        } while (camera::NextCameraRender(1) == 0);
        benchDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }

    // What the engine drew in its last frame, in world space.
    std::vector<glloop::Point> DrawnPoints() {
        std::vector<glloop::Point> out;
        particles::PointVertex trail[8];
        for (particles::ParticleRecord* r : particles::Module().store.InOrder()) {
            if (r->classBacked || !r->visible) continue;
            for (const particles::ParticleNode* p = r->activeList; p; p = p->next) {
                const uint32_t n = particles::WriteTrail(*p, trail);
                for (uint32_t i = 0; i < n; ++i) {
                    const math::Vec3 w =
                        math::TransformCoord(math::Vec3{trail[i].x, trail[i].y, trail[i].z}, r->world);
                    out.push_back({w.x, w.y, w.z, trail[i].colour});
                }
            }
        }
        return out;
    }
    std::vector<glloop::Corner> DrawnQuads() {
        particles::ParticleRecord* r = particles::Module().store.Find(SnowSystem);
        auto& storm = static_cast<particles::CSnowstorm&>(*r->system);
        std::vector<particles::QuadVertex> q(size_t(storm.count) * 4);
        storm.WriteQuads(q.data());
        std::vector<glloop::Corner> out;
        for (const particles::QuadVertex& v : q) {
            const math::Vec3 w = math::TransformCoord(math::Vec3{v.x, v.y, v.z}, r->world);
            out.push_back({w.x, w.y, w.z, v.u, v.v});
        }
        return out;
    }
    // Live particles of the workload's systems (main particles and sparks).
    size_t LiveParticles(int workload) {
        if (workload == 1) {
            auto& storm =
                static_cast<particles::CSnowstorm&>(*particles::Module().store.Find(SnowSystem)->system);
            return size_t(storm.count);
        }
        size_t n = 0;
        for (particles::ParticleRecord* r : particles::Module().store.InOrder())
            if (!r->classBacked)
                for (const particles::ParticleNode* p = r->activeList; p; p = p->next) ++n;
        return n;
    }

    // Brings a workload to its steady state and takes the frames the GL loop draws.
    void Prepare(int workload) {
        Select(workload);
        if (workload == 2 || prepared[workload]) return;
        prepared[workload] = true;
        for (int i = 0; i < 600; ++i) EngineFrame();
        for (int i = 0; i < CapturedFrames; ++i) {
            EngineFrame();
            if (workload == 0)
                points.push_back(DrawnPoints());
            else
                quads.push_back(DrawnQuads());
        }
    }

    void GlFrame(int workload, size_t k, double* coverage = nullptr) {
        gl.Clear(Backdrop);
        if (workload == 2) {
            // An empty frame: the clear and the finish alone.
        } else if (workload == 0) {
            const auto& p = points[k % points.size()];
            gl.DrawPoints(p.data(), p.size(), FountainSize);
        } else {
            const auto& q = quads[k % quads.size()];
            gl.DrawQuads(q.data(), q.size() / 4);
        }
        if (coverage) *coverage = gl.Coverage(Backdrop);
        gl.Finish();
    }

    // The share of the back buffer's pixels the engine's last frame drew (not the backdrop).
    double Coverage() {
        gfx::Surface* copy = nullptr;
        CoreData* core = GetCoreData();
        if (gfx::Failed(benchDevice->CreateOffscreenPlainSurface(ScreenW, ScreenH, gfx::FmtX8R8G8B8,
                                                                 gfx::PoolSystemMem, &copy, nullptr)))
            return 0;
        benchDevice->GetRenderTargetData(core->backBuffer, copy);
        gfx::LockedRect l{};
        size_t drawn = 0;
        if (gfx::Succeeded(copy->LockRect(&l, nullptr, gfx::LockReadOnly))) {
            for (int y = 0; y < ScreenH; ++y) {
                const uint32_t* row =
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.bits) + y * l.pitch);
                for (int x = 0; x < ScreenW; ++x) drawn += (row[x] & 0xFFFFFFu) != Backdrop;
            }
            copy->UnlockRect();
        }
        copy->Release();
        return double(drawn) / (double(ScreenW) * ScreenH);
    }

    SDL_Window* window = nullptr;
    gfx::Factory* factory = nullptr;
    std::vector<uint32_t> texels;
    glloop::GlSpriteLoop gl;
    bool prepared[3] = {};
    std::vector<std::vector<glloop::Point>> points;
    std::vector<std::vector<glloop::Corner>> quads;
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

// Args: workload (0 five fountains, 1 snow, 2 nothing: the clear and the present alone) and loop
// (0 the engine, 1 the plain GL loop).
// Repetitions of all four are interleaved (see main), so a loaded machine slows them alike.
void BM_ParticleFrame(benchmark::State& state) {
    Bench& b = TheBench();
    const int workload = int(state.range(0));
    const bool gl = state.range(1) != 0;
    b.Prepare(workload);
    size_t k = 0, drawnPoints = 0, live = 0;
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state) {
        if (gl) {
            b.GlFrame(workload, k++);
        } else {
            b.EngineFrame();
        }
    }
    const double cpuMs = ProcessCpuMs() - cpuStart;
    state.counters["cpu_process_ms"] = cpuMs / double(state.iterations());
    if (workload == 2) {
        state.SetLabel(gl ? "empty frame, plain GL loop" : "empty frame, engine");
        return;
    }
    if (workload == 0) {
        for (const auto& p : b.points) drawnPoints += p.size();
        drawnPoints /= b.points.size();
    } else {
        drawnPoints = b.quads.back().size() / 4;
    }
    live = b.LiveParticles(workload);
    state.counters["live"] = double(live);
    state.counters[workload == 0 ? "points" : "quads"] = double(drawnPoints);
    if (gl) {
        double covered = 0;
        b.GlFrame(workload, 0, &covered);
        state.counters["covered"] = covered;
    } else {
        state.counters["covered"] = b.Coverage();
    }
    state.SetLabel(std::string(workload == 0 ? "fountains" : "snow") + (gl ? ", plain GL loop" : ", engine"));
}
BENCHMARK(BM_ParticleFrame)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The simulation alone: one advance of the five fountains, without drawing.
void BM_AdvanceFountains(benchmark::State& state) {
    Bench& b = TheBench();
    b.Prepare(0);
    for (auto _ : state)
        for (int n = 1; n <= Fountains; ++n) particles::AdvanceSystem(*particles::Module().store.Find(n));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(b.LiveParticles(0)));
}
BENCHMARK(BM_AdvanceFountains)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Making a million-particle fire and a million-particle snow box so tall that its slowest particle
// would need days to fall through: the warm-up that fills each before its first frame is bounded.
void BM_MakeMillionParticles(benchmark::State& state) {
    TheBench();
    constexpr int Fire = 20, Snow = 21;
    for (auto _ : state) {
        particles::MakeFireParticles(Fire, 0, 1000000, 0, 0, 0, 10, 10, 10);
        particles::MakeSnowParticles(Snow, 0, 1000000, 0, 0, 0, 10, 1e6f, 10);
        state.PauseTiming();
        particles::DeleteParticles(Fire);
        particles::DeleteParticles(Snow);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MakeMillionParticles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

// Repetitions run interleaved unless the command line says otherwise.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
