// Draws per second of the graphics device for 28-byte-vertex two-triangle strips (the sprite and
// text path), with merged draws (one state) and with a texture change on every draw. Runs
// headless on SDL's offscreen driver unless SDL_VIDEODRIVER names another.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "platform/gfx/gfx.h"

namespace {

using namespace korvo::gfx;
namespace bench = korvo::bench;

struct Vertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

// One device for the whole program: a hidden 1024 x 768 window.
struct Bench {
    Bench() {
        offscreen = bench::OffscreenDeviceOrAbort({.depthStencil = false});
        device = offscreen.device;
        for (Texture*& t : textures) {
            device->CreateTexture(16, 16, 1, 0, FmtA8R8G8B8, PoolManaged, &t, nullptr);
            LockedRect l{};
            t->LockRect(0, &l, nullptr, 0);
            for (int i = 0; i < 16 * 16; ++i)
                static_cast<uint32_t*>(l.bits)[i] = 0xFF000000u | uint32_t(i * 977);
            t->UnlockRect(0);
        }
        // The sprite module's fixed states.
        device->SetFVF(FvfXyzRhw | FvfDiffuse | FvfTex1);
        device->SetRenderState(RsZEnable, ZbFalse);
        device->SetRenderState(RsLighting, 0);
        device->SetRenderState(RsCullMode, CullNone);
        device->SetRenderState(RsAlphaBlendEnable, 1);
        device->SetRenderState(RsSrcBlend, BlendSrcAlpha);
        device->SetRenderState(RsDestBlend, BlendInvSrcAlpha);
    }
    void Quad(int i, Vertex* v) {
        float x = float((i * 37) % 1000) - 0.5f, y = float((i * 53) % 740) - 0.5f;
        v[0] = {x, y, 0.5f, 1, 0xFFFFFFFF, 0, 0};
        v[1] = {x + 16, y, 0.5f, 1, 0xFFFFFFFF, 1, 0};
        v[2] = {x, y + 16, 0.5f, 1, 0xFFFFFFFF, 0, 1};
        v[3] = {x + 16, y + 16, 0.5f, 1, 0xFFFFFFFF, 1, 1};
    }
    bench::OffscreenDevice offscreen;
    Device* device = nullptr;
    Texture* textures[2] = {};
};

Bench& Shared() {
    static Bench b;
    return b;
}

constexpr int DrawsPerFrame = 2000;

// One frame of strip draws, presented: every draw with the same texture (set again before each,
// as the sprite loop does), or with the texture changed before every draw.
void Frame(Bench& b, bool textureChange) {
    Vertex v[4];
    for (int i = 0; i < DrawsPerFrame; ++i) {
        b.Quad(i, v);
        b.device->SetTexture(0, b.textures[textureChange ? i & 1 : 0]);
        b.device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(Vertex));
    }
    b.device->Present(nullptr, nullptr, nullptr, nullptr);
}

// The first frames of a kind pay for building its programs and shader variants, uploading its
// textures and growing buffers, up to hundreds of milliseconds: they are drawn before the clock
// starts (and the library warms up for WarmUpSeconds more), so that the figures are those of
// frames drawn over and over.
constexpr double WarmUpSeconds = 0.5;

void Run(benchmark::State& state, bool textureChange) {
    Bench& b = Shared();
    for (int i = 0; i < 3; ++i) Frame(b, textureChange);
    for (auto _ : state) Frame(b, textureChange);
    state.SetItemsProcessed(int64_t(state.iterations()) * DrawsPerFrame);
    state.counters["draws/s"] =
        benchmark::Counter(double(state.iterations()) * DrawsPerFrame, benchmark::Counter::kIsRate);
}

// Every draw with the same state: merged into few GL draws.
void BM_StripDrawsSameState(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_StripDrawsSameState)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WarmUpSeconds);

// A texture change before every draw: one GL draw each.
void BM_StripDrawsTextureChange(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_StripDrawsTextureChange)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(WarmUpSeconds);

// The CPU cost of redundant and real state changes between draws.
void BM_StateChanges(benchmark::State& state) {
    Bench& b = Shared();
    uint32_t n = 0;
    for (auto _ : state) {
        b.device->SetRenderState(RsAlphaBlendEnable, 1);
        b.device->SetTextureStageState(0, TssColorOp, TopModulate);
        b.device->SetSamplerState(0, SampMagFilter, (n++ & 1) ? TexfPoint : TexfLinear);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 3);
}
BENCHMARK(BM_StateChanges);

}  // namespace

BENCHMARK_MAIN();
