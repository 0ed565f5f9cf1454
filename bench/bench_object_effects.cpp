// The object library's effects on a 1024 x 768 back buffer, headless on SDL's offscreen driver:
// 1000 meshes of 500 triangles drawn through the core's SyncFrame with bump.fx beside the same
// meshes drawn by the fixed function (in turn, frame by frame, medians of wall and main-thread
// CPU time); Start, the constant upload and CommitChanges for one draw; the constant upload with a
// 60-bone palette beside the same without bones; the cold load of each effect file the engine
// ships through cSpecialEffect::Load (Mesa's shader cache off); the tangent mender on 100 000
// vertices. Each frame ends by reading one back-buffer pixel, so that the device has finished it.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "camera/camera.h"
#include "core/core_data.h"
#include "core/link_table.h"
#include "core/sync.h"
#include "image/image.h"
#include "object_patch.h"
#include "objects/drawing/draw_internal.h"
#include "objects/effects/effect_classes_internal.h"
#include "objects/mesh/tangent_mender_internal.h"
#include "objects/objects.h"
#include "objects/objects_internal.h"
#include "platform/os/os.h"
#include "vectors/vectors.h"

namespace {

using namespace korvo;
using namespace korvo::objects;

constexpr int ScreenW = 1024, ScreenH = 768;
constexpr int ObjectCount = 1000;
constexpr int Columns = 25, Rows = 10;  // quads of each mesh: 500 triangles

gfx::Texture* Checker(gfx::Device* device, uint32_t dark, uint32_t light) {
    gfx::Texture* tex = nullptr;
    device->CreateTexture(64, 64, 1, 0, gfx::FmtA8R8G8B8, gfx::PoolManaged, &tex, nullptr);
    gfx::LockedRect r{};
    if (tex && gfx::Succeeded(tex->LockRect(0, &r, nullptr, 0))) {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint32_t c = ((x / 8 + y / 8) & 1) ? light : dark;
                std::memcpy(static_cast<uint8_t*>(r.bits) + y * r.pitch + x * 4, &c, 4);
            }
        tex->UnlockRect(0);
    }
    return tex;
}

struct Bench {
    Bench() {
        // Cold loads: Mesa's shader cache stays out (set before the GL driver starts).
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        offscreen =
            bench::LinkedDeviceOrAbort({.width = ScreenW, .height = ScreenH, .lockableBackBuffer = true});
        device = offscreen.device;
        os::SetDriveRoot(std::string(KORVO_SOURCE_DIR) + "/game");
        CoreData* core = GetCoreData();
        core->allocateBlock = AllocateBlock;
        image::Constructor();
        image::PassCoreData(core);
        vectors::Constructor();
        vectors::PassCoreData(core);
        camera::FillLinks(Links());
        camera::Constructor();
        camera::PassCoreData(core);
        camera::DisableAutoCamera();
        camera::SetCameraBackdropOn(0);
        camera::SetCameraBackdropColour(0, 0xFF203040u);
        FillLinks(Links());
        Constructor(nullptr, nullptr, nullptr, nullptr);
        PassCoreData(core);
        SyncStatus().startupFinished = 1;
        SyncStatus().cameraMask = 1;
        gfx::Light l{};
        l.type = gfx::LightDirectional;
        l.diffuse = {1, 1, 1, 1};
        l.direction = {0.3f, -0.4f, 0.866f};
        device->SetLight(0, &l);
        device->LightEnable(0, 1);

        base = Checker(device, 0xFF804020u, 0xFFFFFFFFu);
        normals = Checker(device, 0xFF8080FFu, 0xFFA080E0u);
        if (!bump.Load("bump.fx", 0, 0)) std::abort();
        // Objects 1..1000 by the fixed function, 1001..2000 with the bump effect (shared by all).
        for (int n = 1; n <= 2 * ObjectCount; ++n) {
            const bool effect = n > ObjectCount;
            MeshRecord* m = bench::CurvedPatch(Columns, Rows);
            m->textureCount = effect ? 2 : 1;
            m->textures = new TextureSlot[m->textureCount];
            m->textures[0].texture = base;
            m->textures[0].colourOp = gfx::TopModulate;
            m->textures[0].colourArg1 = gfx::TaTexture;
            m->textures[0].colourArg2 = gfx::TaDiffuse;
            if (effect) {
                m->textures[1].texture = normals;
                m->textures[1].stage = 1;
                bump.PrepareMesh(m);
                m->effect = &bump;
                m->effectShared = 1;
                m->hasEffect = 1;
            }
            auto* o = new ObjectRecord;
            o->rootFrame = new FrameRecord;
            o->rootFrame->mesh = m;
            PublishObject(n, o);
            FinishNewObject(n, 1.0f);
            const int i = (n - 1) % ObjectCount;
            PositionObject(n, float(i % 40) - 19.5f, float(i / 40) - 12.0f, 40.0f);
        }
        Show(false);
        SyncFrame();
        Show(true);
        SyncFrame();  // places every mesh in its buffers
        Finish();
    }

    // Shows one set of objects and hides the other.
    void Show(bool effect) {
        for (int n = 1; n <= 2 * ObjectCount; ++n) ObjectTable[n]->visible = (n > ObjectCount) == effect;
        Module().objectsChanged = 1;
    }

    void Finish() {
        gfx::LockedRect l{};
        gfx::Rect one{0, 0, 1, 1};
        if (gfx::Succeeded(GetCoreData()->backBuffer->LockRect(&l, &one, gfx::LockReadOnly)))
            GetCoreData()->backBuffer->UnlockRect();
    }

    bench::OffscreenDevice offscreen;
    gfx::Device* device = nullptr;
    gfx::Texture *base = nullptr, *normals = nullptr;
    cBumpMapping bump;
};

Bench& TheBench() {
    static Bench b;
    return b;
}

using bench::Median;
double Now(clockid_t clock) { return bench::ClockMs(clock); }

void BM_FrameFixedFunction(benchmark::State& state) {
    Bench& b = TheBench();
    b.Show(false);
    for (auto _ : state) {
        SyncFrame();
        b.Finish();
    }
    state.counters["draws"] = double(GetCoreData()->drawCalls);
}
BENCHMARK(BM_FrameFixedFunction)->Unit(benchmark::kMillisecond);

void BM_FrameBump(benchmark::State& state) {
    Bench& b = TheBench();
    b.Show(true);
    for (auto _ : state) {
        SyncFrame();
        b.Finish();
    }
    state.counters["draws"] = double(GetCoreData()->drawCalls);
}
BENCHMARK(BM_FrameBump)->Unit(benchmark::kMillisecond);

// The two frames in turn, so that a changing load weighs on both alike.
void BM_FramesInTurn(benchmark::State& state) {
    Bench& b = TheBench();
    std::vector<double> wall[2], cpu[2];
    for (auto _ : state)
        for (int effect = 0; effect < 2; ++effect) {
            b.Show(effect == 1);
            const double w0 = Now(CLOCK_MONOTONIC), c0 = Now(CLOCK_THREAD_CPUTIME_ID);
            SyncFrame();
            b.Finish();
            wall[effect].push_back(Now(CLOCK_MONOTONIC) - w0);
            cpu[effect].push_back(Now(CLOCK_THREAD_CPUTIME_ID) - c0);
        }
    state.counters["fixed_wall_ms"] = Median(wall[0]);
    state.counters["fixed_cpu_ms"] = Median(cpu[0]);
    state.counters["bump_wall_ms"] = Median(wall[1]);
    state.counters["bump_cpu_ms"] = Median(cpu[1]);
}
BENCHMARK(BM_FramesInTurn)->Unit(benchmark::kMillisecond)->Iterations(40);

// One draw's effect work without the draw: Start (textures, Begin, the constant upload), the
// pass with CommitChanges, End.
void BM_StartUploadCommit(benchmark::State& state) {
    Bench& b = TheBench();
    MeshRecord* m = ObjectTable[ObjectCount + 1]->rootFrame->mesh;
    const math::Matrix world = math::Identity();
    for (auto _ : state) {
        const uint32_t passes = b.bump.Start(m, world);
        b.bump.BeginPass(0);
        b.bump.effect->CommitChanges();
        b.bump.EndPass();
        b.bump.End();
        benchmark::DoNotOptimize(passes);
    }
}
BENCHMARK(BM_StartUploadCommit)->Unit(benchmark::kMicrosecond);

// The constant upload of stencilshadowbone.fx for a mesh of 60 bones, beside the same mesh with
// none: the difference is the palette.
void BM_PaletteUpload(benchmark::State& state) {
    TheBench();
    static cExternalEffect bones;
    static bool loaded = bones.Load("stencilshadowbone.fx", 0, 0);
    if (!loaded) {
        state.SkipWithError("stencilshadowbone.fx did not load");
        return;
    }
    static MeshRecord mesh;
    static std::vector<Matrix> frames(60);
    if (!mesh.bones) {
        mesh.bones = new BoneRecord[60];
        mesh.boneMatrices = AllocateArray<Matrix*>(60);
        for (uint32_t i = 0; i < 60; ++i) {
            mesh.bones[i].offsetMatrix = math::Translation(float(i), 0, 0);
            frames[i] = math::RotationY(0.01f * float(i));
            mesh.boneMatrices[i] = &frames[i];
        }
    }
    mesh.boneCount = uint32_t(state.range(0));
    for (auto _ : state) bones.UploadConstants(&mesh);
}
BENCHMARK(BM_PaletteUpload)->Arg(0)->Arg(60)->Unit(benchmark::kMicrosecond);

void BM_ColdLoad(benchmark::State& state, const char* file) {
    TheBench();
    for (auto _ : state) {
        cExternalEffect e;
        if (!e.Load(file, 0, 0)) {
            state.SkipWithError(file);
            return;
        }
    }
}
BENCHMARK_CAPTURE(BM_ColdLoad, bump, "bump.fx")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ColdLoad, cartoon, "cartoon.fx")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ColdLoad, rainbow, "rainbow.fx")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ColdLoad, stencilshadow, "stencilshadow.fx")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ColdLoad, stencilshadowbone, "stencilshadowbone.fx")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A grid of 400 x 250 vertices (100 000) with its mapping and normals: the mender as effect
// preparation calls it (no splitting, no wrap handling), and with seam splitting and the wrap fix.
void BM_Mender100k(benchmark::State& state) {
    constexpr int W = 400, H = 250;
    std::vector<VertexAttribute> in = {
        {"position", {}, {}}, {"indices", {}, {}}, {"tex0", {}, {}}, {"normal", {}, {}}};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float a = float(x) / (W - 1) * 6.2831853f;
            in[0].floats.insert(in[0].floats.end(), {std::cos(a), float(y) * 0.01f, std::sin(a)});
            in[2].floats.insert(in[2].floats.end(), {float(x) / (W - 1), float(y) / (H - 1), 0});
            in[3].floats.insert(in[3].floats.end(), {std::cos(a), 0, std::sin(a)});
        }
    for (int y = 0; y + 1 < H; ++y)
        for (int x = 0; x + 1 < W; ++x) {
            const int32_t a = y * W + x, b = a + 1, c = a + W, d = c + 1;
            in[1].integers.insert(in[1].integers.end(), {a, c, b, b, c, d});
        }
    const bool split = state.range(0) != 0;
    for (auto _ : state) {
        TangentMender mender;
        std::vector<VertexAttribute> out = {{"position", {}, {}}, {"indices", {}, {}}, {"tex0", {}, {}},
                                            {"normal", {}, {}},   {"tangent", {}, {}}, {"binormal", {}, {}}};
        if (!MendTangentSpace(mender, in, out, 1.0471976f, nullptr, split ? 0 : 1, split ? 2 : 3, 4)) {
            state.SkipWithError("mender failed");
            return;
        }
        benchmark::DoNotOptimize(out[4].floats.data());
    }
    state.counters["vertices"] = double(W * H);
}
BENCHMARK(BM_Mender100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
