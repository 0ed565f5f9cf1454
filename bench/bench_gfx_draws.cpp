// Draws per second of the graphics device for 28-byte-vertex two-triangle strips (the sprite and
// text path), with merged draws (one state) and with a texture change on every draw; untextured
// draws under the default stage states (merged, and one draw a quad from a vertex buffer); quads
// written through a lock of their own vertices before each draw; and quads drawn as instances of
// one indexed draw beside one indexed draw each. Runs headless on SDL's offscreen driver unless
// SDL_VIDEODRIVER names another (KORVO_GFX_BUFFERS=copies or =tracked measures the device's
// other ways of keeping buffers).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"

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

// The sprite states again after a benchmark that changed them.
void SpriteStates(Device* d) {
    d->SetVertexShader(nullptr);
    d->SetVertexDeclaration(nullptr);
    d->SetFVF(FvfXyzRhw | FvfDiffuse | FvfTex1);
    for (uint32_t s = 0; s < 2; ++s) {
        d->SetStreamSource(s, nullptr, 0, 0);
        d->SetStreamSourceFreq(s, 1);
    }
    d->SetIndices(nullptr);
}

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

// Untextured strips under the default stage states (the texture stage passes the diffuse colour
// and alpha on), merged as the textured ones are.
void BM_StripDrawsUntextured(benchmark::State& state) {
    Bench& b = Shared();
    auto frame = [&] {
        Vertex v[4];
        for (int i = 0; i < DrawsPerFrame; ++i) {
            b.Quad(i, v);
            b.device->SetTexture(0, nullptr);
            b.device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(Vertex));
        }
        b.device->Present(nullptr, nullptr, nullptr, nullptr);
    };
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * DrawsPerFrame);
    state.counters["draws/s"] =
        benchmark::Counter(double(state.iterations()) * DrawsPerFrame, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StripDrawsUntextured)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(WarmUpSeconds);

// Quads of transformed, vertex-coloured, untextured vertices from one vertex buffer, one
// DrawPrimitive each (nothing merges them): the untextured stage program's cost per draw.
void BM_BufferDrawsUntextured(benchmark::State& state) {
    Bench& b = Shared();
    struct CVertex {
        float x, y, z;
        uint32_t color;
    };
    static VertexBuffer* vb = [&] {
        std::vector<CVertex> v;
        for (int i = 0; i < DrawsPerFrame; ++i) {
            float x = float((i * 37) % 1000) / 512 - 1, y = 1 - float((i * 53) % 740) / 384;
            float w = 16.0f / 512, h = 16.0f / 384;
            uint32_t c = 0x80000000u | uint32_t(i * 2654435761u) >> 8;
            v.insert(v.end(),
                     {{x, y, 0.5f, c}, {x + w, y, 0.5f, c}, {x, y - h, 0.5f, c}, {x + w, y - h, 0.5f, c}});
        }
        VertexBuffer* buffer = nullptr;
        b.device->CreateVertexBuffer(uint32_t(v.size() * sizeof(CVertex)), UsageWriteOnly, 0, PoolManaged,
                                     &buffer, nullptr);
        void* p = nullptr;
        buffer->Lock(0, 0, &p, 0);
        std::memcpy(p, v.data(), v.size() * sizeof(CVertex));
        buffer->Unlock();
        return buffer;
    }();
    auto frame = [&] {
        b.device->SetTexture(0, nullptr);
        b.device->SetFVF(FvfXyz | FvfDiffuse);
        b.device->SetStreamSource(0, vb, 0, sizeof(CVertex));
        for (int i = 0; i < DrawsPerFrame; ++i) b.device->DrawPrimitive(PtTriangleStrip, uint32_t(i) * 4, 2);
        b.device->Present(nullptr, nullptr, nullptr, nullptr);
    };
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) frame();
    SpriteStates(b.device);
    state.SetItemsProcessed(int64_t(state.iterations()) * DrawsPerFrame);
    state.counters["draws/s"] =
        benchmark::Counter(double(state.iterations()) * DrawsPerFrame, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BufferDrawsUntextured)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(WarmUpSeconds);

// Quads written into a large vertex buffer through a lock of their own four vertices before each
// DrawPrimitive: a dynamic buffer used as a ring (no-overwrite locks, discard when it starts
// again, as the particle and level rings lock), a managed one locked with no flags (updates of
// a part of a large static buffer), and a small dynamic buffer discarded whole for every quad (as
// text is drawn). The lock and unlock costs of partial locks of large buffers, per draw.
enum class LockPattern { Ring, Plain, DiscardWhole };

void RunLocks(benchmark::State& state, LockPattern pattern) {
    Bench& b = Shared();
    constexpr uint32_t RingVertices = 65536;
    const bool small = pattern == LockPattern::DiscardWhole;
    const uint32_t bytes = (small ? 4 : RingVertices) * uint32_t(sizeof(Vertex));
    VertexBuffer* vb = nullptr;
    const uint32_t usage = UsageWriteOnly | (pattern == LockPattern::Plain ? 0u : uint32_t(UsageDynamic));
    b.device->CreateVertexBuffer(bytes, usage, 0, pattern == LockPattern::Plain ? PoolManaged : PoolDefault,
                                 &vb, nullptr);
    uint32_t next = 0;  // the ring's next vertex
    auto frame = [&] {
        b.device->SetTexture(0, b.textures[0]);
        b.device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        for (int i = 0; i < DrawsPerFrame; ++i) {
            uint32_t flags = 0, at = 0;
            if (pattern == LockPattern::Ring) {
                if (next + 4 > RingVertices) next = 0;
                flags = next == 0 ? LockDiscard : LockNoOverwrite;
                at = next;
                next += 4;
            } else if (pattern == LockPattern::Plain) {
                at = uint32_t(i) * 4;
            } else {
                flags = LockDiscard;
            }
            void* p = nullptr;
            if (vb->Lock(at * sizeof(Vertex), 4 * sizeof(Vertex), &p, flags) != Ok) std::abort();
            b.Quad(i, static_cast<Vertex*>(p));
            vb->Unlock();
            b.device->DrawPrimitive(PtTriangleStrip, at, 2);
        }
        b.device->Present(nullptr, nullptr, nullptr, nullptr);
    };
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) frame();
    b.device->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    state.SetItemsProcessed(int64_t(state.iterations()) * DrawsPerFrame);
    state.counters["draws/s"] =
        benchmark::Counter(double(state.iterations()) * DrawsPerFrame, benchmark::Counter::kIsRate);
}

void BM_LockRingBuffer(benchmark::State& state) { RunLocks(state, LockPattern::Ring); }
BENCHMARK(BM_LockRingBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WarmUpSeconds);

void BM_LockPartOfStaticBuffer(benchmark::State& state) { RunLocks(state, LockPattern::Plain); }
BENCHMARK(BM_LockPartOfStaticBuffer)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(WarmUpSeconds);

void BM_LockDiscardWholeSmallBuffer(benchmark::State& state) { RunLocks(state, LockPattern::DiscardWhole); }
BENCHMARK(BM_LockDiscardWholeSmallBuffer)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(WarmUpSeconds);

// One quad (stream 0, indexed) placed and coloured per instance (stream 1) by a vertex shader:
// DrawsPerFrame quads as instances of one DrawIndexedPrimitive, or as DrawsPerFrame of them, each
// reading its instance element through the stream's offset.
struct Instancing {
    explicit Instancing(Device* d) : device(d) {
        const VertexElement e[] = {{0, 0, DeclFloat3, 0, DeclUsagePosition, 0},
                                   {1, 0, DeclFloat2, 0, DeclUsageTexCoord, 0},
                                   {1, 8, DeclColor, 0, DeclUsageColor, 0},
                                   DeclEnd};
        d->CreateVertexDeclaration(e, &decl);
        const float w = 16.0f / 512, h = 16.0f / 384;
        const float quad[4][3] = {{-1, 1, 0.5f}, {-1 + w, 1, 0.5f}, {-1, 1 - h, 0.5f}, {-1 + w, 1 - h, 0.5f}};
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        struct Instance {
            float dx, dy;
            uint32_t color;
        };
        std::vector<Instance> instances;
        for (int i = 0; i < DrawsPerFrame; ++i)
            instances.push_back({float((i * 37) % 1000) / 512, -float((i * 53) % 740) / 384,
                                 0x80000000u | uint32_t(i * 2654435761u) >> 8});
        auto fill = [](auto* buffer, const void* data, size_t bytes) {
            void* p = nullptr;
            buffer->Lock(0, 0, &p, 0);
            std::memcpy(p, data, bytes);
            buffer->Unlock();
        };
        d->CreateVertexBuffer(sizeof(quad), UsageWriteOnly, 0, PoolManaged, &geometry, nullptr);
        fill(geometry, quad, sizeof(quad));
        d->CreateVertexBuffer(uint32_t(instances.size() * sizeof(Instance)), UsageWriteOnly, 0, PoolManaged,
                              &perInstance, nullptr);
        fill(perInstance, instances.data(), instances.size() * sizeof(Instance));
        d->CreateIndexBuffer(sizeof(indices), UsageWriteOnly, FmtIndex16, PoolManaged, &ib, nullptr);
        fill(ib, indices, sizeof(indices));
        korvo::shader::AssembleResult r = korvo::shader::Assemble(
            "vs_2_0\ndcl_position v0\ndcl_texcoord v1\ndcl_color v2\nadd oPos, v0, v1.xyzz\nmov oD0, v2\n");
        if (r.ok) d->CreateVertexShader(r.tokens.data(), &vs);
        stride = sizeof(Instance);
    }
    void Bind() {
        device->SetTexture(0, nullptr);
        device->SetVertexDeclaration(decl);
        device->SetVertexShader(vs);
        device->SetStreamSource(0, geometry, 0, 12);
        device->SetIndices(ib);
    }
    Device* device;
    VertexDeclaration* decl = nullptr;
    VertexBuffer *geometry = nullptr, *perInstance = nullptr;
    IndexBuffer* ib = nullptr;
    VertexShader* vs = nullptr;
    uint32_t stride = 0;
};

Instancing& SharedInstancing() {
    static Instancing i(Shared().device);
    return i;
}

void RunInstancing(benchmark::State& state, bool instanced) {
    Bench& b = Shared();
    Instancing& in = SharedInstancing();
    auto frame = [&] {
        in.Bind();
        b.device->SetStreamSourceFreq(1, StreamSourceInstanceData | 1);
        if (instanced) {
            b.device->SetStreamSource(1, in.perInstance, 0, in.stride);
            b.device->SetStreamSourceFreq(0, StreamSourceIndexedData | DrawsPerFrame);
            b.device->DrawIndexedPrimitive(PtTriangleList, 0, 0, 4, 0, 2);
        } else {
            b.device->SetStreamSourceFreq(0, 1);
            for (int i = 0; i < DrawsPerFrame; ++i) {
                b.device->SetStreamSource(1, in.perInstance, uint32_t(i) * in.stride, in.stride);
                b.device->DrawIndexedPrimitive(PtTriangleList, 0, 0, 4, 0, 2);
            }
        }
        b.device->Present(nullptr, nullptr, nullptr, nullptr);
    };
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) frame();
    SpriteStates(b.device);
    state.SetItemsProcessed(int64_t(state.iterations()) * DrawsPerFrame);
    state.counters["quads/s"] =
        benchmark::Counter(double(state.iterations()) * DrawsPerFrame, benchmark::Counter::kIsRate);
}

// Every quad an instance of one draw.
void BM_InstancedQuads(benchmark::State& state) { RunInstancing(state, true); }
BENCHMARK(BM_InstancedQuads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WarmUpSeconds);

// The same quads, one indexed draw each.
void BM_IndexedDrawPerQuad(benchmark::State& state) { RunInstancing(state, false); }
BENCHMARK(BM_IndexedDrawPerQuad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WarmUpSeconds);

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
