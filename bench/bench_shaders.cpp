// Shaders on the graphics device against the fixed function: one 10 000-triangle mesh drawn 200
// times a frame at 1024 x 768 (one light, one texture) by fixed function, by vs_1_1 + ps_1_1 and
// by vs_2_0 + ps_2_0; two shader pairs alternating; 256 constants set before every draw; and the
// first-draw cost of a program (assemble, create, translate, compile, link). Reports the frame
// time and the CPU time of the drawing thread per draw. Runs headless on SDL's offscreen driver
// unless SDL_VIDEODRIVER names another. Run with --benchmark_repetitions=5 on a busy machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"

namespace {

using namespace korvo::gfx;
namespace bench = korvo::bench;
namespace sh = korvo::shader;

struct MeshVertex {
    float x, y, z, nx, ny, nz, u, v;
};

constexpr int Columns = 100, Rows = 50;  // 100 x 50 quads: 10 000 triangles
constexpr int DrawsPerFrame = 200;

const char* kVs11 =
    "vs_1_1\ndcl_position v0\ndcl_normal v3\ndcl_texcoord v7\nm4x4 oPos, v0, c0\ndp3 r0.x, v3, c4\n"
    "max r0.x, r0.x, c5.x\nmad oD0, c6, r0.x, c7\nmov oT0, v7\n";
const char* kPs11 = "ps_1_1\ntex t0\nmul r0, t0, v0\n";
const char* kVs20 =
    "vs_2_0\ndcl_position v0\ndcl_normal v3\ndcl_texcoord v7\nm4x4 oPos, v0, c0\ndp3 r0.x, v3, c4\n"
    "max r0.x, r0.x, c5.x\nmad oD0, c6, r0.x, c7\nmov oT0, v7\n";
const char* kPs20 = "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmul oC0, r0, v0\n";
// A second pair reading the lit colour differently, for alternation.
const char* kVs20b =
    "vs_2_0\ndcl_position v0\ndcl_normal v3\ndcl_texcoord v7\nm4x4 oPos, v0, c0\ndp3 r0.x, v3, c4\n"
    "max r0.x, r0.x, c5.x\nmul r0, c6, r0.x\nadd oD0, r0, c7\nmul oT0, v7, c8\n";
const char* kPs20b = "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmad oC0, r0, v0, c0\n";
// Relative addressing keeps all 256 constants live.
const char* kVs256 =
    "vs_2_0\ndcl_position v0\ndcl_normal v3\ndcl_texcoord v7\nm4x4 oPos, v0, c0\nmova a0.x, v7.x\n"
    "mov r0, c[a0.x + 8]\nmad oD0, r0, c6, c7\nmov oT0, v7\n";

struct Bench {
    Bench() {
        // First-draw costs are those of a cold compile: Mesa's shader cache stays out.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        offscreen = bench::OffscreenDeviceOrAbort();
        device = offscreen.device;
        BuildMesh();
        device->CreateTexture(64, 64, 1, 0, FmtA8R8G8B8, PoolManaged, &texture, nullptr);
        LockedRect l{};
        texture->LockRect(0, &l, nullptr, 0);
        for (int i = 0; i < 64 * 64; ++i)
            static_cast<uint32_t*>(l.bits)[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
        texture->UnlockRect(0);
        device->SetTexture(0, texture);
        device->SetSamplerState(0, SampMinFilter, TexfLinear);
        device->SetSamplerState(0, SampMagFilter, TexfLinear);
        device->SetRenderState(RsCullMode, CullNone);
        // The fixed function's light and material, and the same values as shader constants.
        Light light{};
        light.type = LightDirectional;
        light.diffuse = {1, 1, 1, 1};
        light.direction = {0.3f, -0.5f, 0.8f};
        device->SetLight(0, &light);
        device->LightEnable(0, 1);
        Material m{};
        m.diffuse = {0.8f, 0.7f, 0.6f, 1};
        m.ambient = {0.2f, 0.2f, 0.2f, 1};
        device->SetMaterial(&m);
        device->SetRenderState(RsAmbient, 0xFF333333);
        const float toLight[4] = {-0.3f, 0.5f, -0.8f, 0}, zero[4] = {0, 0, 0, 0},
                    diffuse[4] = {0.8f, 0.7f, 0.6f, 1}, ambient[4] = {0.04f, 0.04f, 0.04f, 0},
                    scale[4] = {1, 1, 1, 1};
        device->SetVertexShaderConstantF(4, toLight, 1);
        device->SetVertexShaderConstantF(5, zero, 1);
        device->SetVertexShaderConstantF(6, diffuse, 1);
        device->SetVertexShaderConstantF(7, ambient, 1);
        device->SetVertexShaderConstantF(8, scale, 1);
        device->SetPixelShaderConstantF(0, zero, 1);
    }
    void BuildMesh() {
        std::vector<MeshVertex> v;
        for (int y = 0; y <= Rows; ++y)
            for (int x = 0; x <= Columns; ++x) {
                float fx = float(x) / Columns, fy = float(y) / Rows;
                float h = 0.05f * std::sin(fx * 12) * std::cos(fy * 9);
                v.push_back({fx - 0.5f, fy - 0.5f, h, -0.3f * std::cos(fx * 12), 0.2f * std::sin(fy * 9), -1,
                             fx, fy});
            }
        std::vector<uint16_t> idx;
        for (int y = 0; y < Rows; ++y)
            for (int x = 0; x < Columns; ++x) {
                uint16_t a = uint16_t(y * (Columns + 1) + x), b = uint16_t(a + 1),
                         c = uint16_t(a + Columns + 1), d = uint16_t(c + 1);
                idx.insert(idx.end(), {a, b, c, b, d, c});
            }
        vertexCount = uint32_t(v.size());
        device->CreateVertexBuffer(uint32_t(v.size() * sizeof(MeshVertex)), UsageWriteOnly, 0, PoolManaged,
                                   &vb, nullptr);
        device->CreateIndexBuffer(uint32_t(idx.size() * 2), UsageWriteOnly, FmtIndex16, PoolManaged, &ib,
                                  nullptr);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, v.data(), v.size() * sizeof(MeshVertex));
        vb->Unlock();
        ib->Lock(0, 0, &p, 0);
        std::memcpy(p, idx.data(), idx.size() * 2);
        ib->Unlock();
    }
    // The world-view-projection of draw i: a 240 x 240-pixel mesh at its place on the screen.
    Matrix Placement(int i) const {
        Matrix m{};
        float sx = 240.0f / 512, sy = 240.0f / 384;
        m.m[0][0] = sx;
        m.m[1][1] = sy;
        m.m[2][2] = 0.5f;
        m.m[3][0] = -1 + sx / 2 + float(i % 14) * (2 - sx) / 13;
        m.m[3][1] = 1 - sy / 2 - float((i / 14) % 8) * (2 - sy) / 7;
        m.m[3][2] = 0.5f;
        m.m[3][3] = 1;
        return m;
    }
    VertexShader* MakeVs(const char* text) {
        sh::AssembleResult r = sh::Assemble(text);
        VertexShader* s = nullptr;
        if (!r.ok || device->CreateVertexShader(r.tokens.data(), &s)) std::abort();
        return s;
    }
    PixelShader* MakePs(const char* text) {
        sh::AssembleResult r = sh::Assemble(text);
        PixelShader* s = nullptr;
        if (!r.ok || device->CreatePixelShader(r.tokens.data(), &s)) std::abort();
        return s;
    }
    void BindMesh() {
        device->SetFVF(FvfXyz | FvfNormal | FvfTex1);
        device->SetStreamSource(0, vb, 0, sizeof(MeshVertex));
        device->SetIndices(ib);
    }
    void DrawMesh() {
        device->DrawIndexedPrimitive(PtTriangleList, 0, 0, vertexCount, 0, Rows * Columns * 2);
    }
    void SetPlacementConstants(int i, float scale = 1) {
        Matrix m = Placement(i);
        m.m[0][0] *= scale;
        m.m[1][1] *= scale;
        float c[16];
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) c[r * 4 + k] = m.m[k][r];
        device->SetVertexShaderConstantF(0, c, 4);
    }

    bench::OffscreenDevice offscreen;
    Device* device = nullptr;
    Texture* texture = nullptr;
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    uint32_t vertexCount = 0;
};

Bench& Shared() {
    static Bench b;
    return b;
}

// One frame: clear, 200 draws (each placed anew), present. `draw` issues draw i.
template <class Draw>
void Frames(benchmark::State& state, Draw draw) {
    Bench& b = Shared();
    b.BindMesh();
    double drawCpuMs = 0;
    for (auto _ : state) {
        b.device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF203040, 1.0f, 0);
        const double t0 = bench::ThreadCpuMs();
        for (int i = 0; i < DrawsPerFrame; ++i) draw(i);
        drawCpuMs += bench::ThreadCpuMs() - t0;
        b.device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.counters["cpu_us_per_draw"] = drawCpuMs * 1e3 / (double(state.iterations()) * DrawsPerFrame);
    b.device->SetVertexShader(nullptr);
    b.device->SetPixelShader(nullptr);
}

void BM_FixedFunction(benchmark::State& state) {
    Bench& b = Shared();
    b.device->SetRenderState(RsLighting, 1);
    Frames(state, [&](int i) {
        Matrix m = b.Placement(i);
        b.device->SetTransform(TsProjection, &m);
        b.DrawMesh();
    });
}
BENCHMARK(BM_FixedFunction)->Unit(benchmark::kMillisecond)->UseRealTime();

void PairFrames(benchmark::State& state, const char* vsText, const char* psText) {
    Bench& b = Shared();
    VertexShader* vs = b.MakeVs(vsText);
    PixelShader* ps = b.MakePs(psText);
    b.device->SetVertexShader(vs);
    b.device->SetPixelShader(ps);
    Frames(state, [&](int i) {
        b.SetPlacementConstants(i);
        b.DrawMesh();
    });
    vs->Release();
    ps->Release();
}

void BM_Vs11Ps11(benchmark::State& state) { PairFrames(state, kVs11, kPs11); }
BENCHMARK(BM_Vs11Ps11)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Vs20Ps20(benchmark::State& state) { PairFrames(state, kVs20, kPs20); }
BENCHMARK(BM_Vs20Ps20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two pairs alternating draw by draw.
void BM_TwoPairsAlternating(benchmark::State& state) {
    Bench& b = Shared();
    VertexShader* vs[2] = {b.MakeVs(kVs20), b.MakeVs(kVs20b)};
    PixelShader* ps[2] = {b.MakePs(kPs20), b.MakePs(kPs20b)};
    Frames(state, [&](int i) {
        b.device->SetVertexShader(vs[i & 1]);
        b.device->SetPixelShader(ps[i & 1]);
        b.SetPlacementConstants(i);
        b.DrawMesh();
    });
    for (int i = 0; i < 2; ++i) vs[i]->Release(), ps[i]->Release();
}
BENCHMARK(BM_TwoPairsAlternating)->Unit(benchmark::kMillisecond)->UseRealTime();

// All 256 vertex constants set (and changed) before every draw of a shader that reads them all.
void BM_256ConstantsPerDraw(benchmark::State& state) {
    Bench& b = Shared();
    VertexShader* vs = b.MakeVs(kVs256);
    PixelShader* ps = b.MakePs(kPs20);
    b.device->SetVertexShader(vs);
    b.device->SetPixelShader(ps);
    std::vector<float> table(256 * 4);
    Frames(state, [&](int i) {
        for (size_t k = 8; k < table.size(); ++k) table[k] = float((k + size_t(i)) % 97) / 97.0f;
        Matrix m = b.Placement(i);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) table[size_t(r * 4 + k)] = m.m[k][r];
        b.device->SetVertexShaderConstantF(0, table.data(), 256);
        b.DrawMesh();
    });
    vs->Release();
    ps->Release();
}
BENCHMARK(BM_256ConstantsPerDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// The device's own cost per draw, with the GL's vertex work taken out: one small triangle per
// draw (fixed function, one shader pair, two pairs alternating), placed anew each time.
void BM_SmallDraws(benchmark::State& state) {
    Bench& b = Shared();
    const int mode = int(state.range(0));
    VertexShader* vs[2] = {b.MakeVs(kVs20), b.MakeVs(kVs20b)};
    PixelShader* ps[2] = {b.MakePs(kPs20), b.MakePs(kPs20b)};
    const MeshVertex tri[3] = {
        {-0.5f, -0.5f, 0, 0, 0, -1, 0, 0}, {0.5f, -0.5f, 0, 0, 0, -1, 1, 0}, {0, 0.5f, 0, 0, 0, -1, 0.5f, 1}};
    b.device->SetRenderState(RsLighting, 1);
    if (mode >= 1) {
        b.device->SetVertexShader(vs[0]);
        b.device->SetPixelShader(ps[0]);
    }
    Frames(state, [&](int i) {
        if (mode == 0) {
            Matrix m = b.Placement(i);
            m.m[0][0] *= 0.05f;
            m.m[1][1] *= 0.05f;
            b.device->SetTransform(TsProjection, &m);
        } else {
            if (mode == 2) {
                b.device->SetVertexShader(vs[i & 1]);
                b.device->SetPixelShader(ps[i & 1]);
            }
            b.SetPlacementConstants(i, 0.05f);
        }
        b.device->DrawPrimitiveUP(PtTriangleList, 1, tri, sizeof(MeshVertex));
    });
    for (int i = 0; i < 2; ++i) vs[i]->Release(), ps[i]->Release();
}
BENCHMARK(BM_SmallDraws)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first draw of a new program: assemble both halves, create them, draw one triangle (the
// device translates, compiles and links), finish. Each round's shaders differ by a definition,
// so no compiled program of an earlier round can be reused.
void FirstDraw(benchmark::State& state, const char* vsText, const char* psText) {
    Bench& b = Shared();
    const float tri[3][3] = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {0, 1, 0.5f}};
    b.device->SetFVF(FvfXyz);
    int round = 0;
    for (auto _ : state) {
        std::string def = "def c200, " + std::to_string(++round) + ", 0, 0, 0\nmov r11, c200\n";
        std::string vsSource = vsText, psSource = psText;
        vsSource.insert(vsSource.find('\n') + 1, def);
        psSource.insert(psSource.find('\n') + 1, "def c7, " + std::to_string(round) + ", 0, 0, 0\n");
        VertexShader* vs = b.MakeVs(vsSource.c_str());
        PixelShader* ps = b.MakePs(psSource.c_str());
        b.device->SetVertexShader(vs);
        b.device->SetPixelShader(ps);
        b.device->DrawPrimitiveUP(PtTriangleList, 1, tri, 12);
        b.device->Present(nullptr, nullptr, nullptr, nullptr);
        b.device->SetVertexShader(nullptr);
        b.device->SetPixelShader(nullptr);
        vs->Release();
        ps->Release();
    }
}
void BM_FirstDrawVs11Ps11(benchmark::State& state) { FirstDraw(state, kVs11, kPs11); }
BENCHMARK(BM_FirstDrawVs11Ps11)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_FirstDrawVs20Ps20(benchmark::State& state) { FirstDraw(state, kVs20, kPs20); }
BENCHMARK(BM_FirstDrawVs20Ps20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU side of a first draw alone: assembling, validating and translating both halves.
void BM_AssembleAndTranslate(benchmark::State& state) {
    for (auto _ : state) {
        sh::AssembleResult v = sh::Assemble(kVs20), p = sh::Assemble(kPs20);
        sh::ParsedShader pv, pp;
        sh::ParseError e;
        sh::Parse(v.tokens.data(), v.tokens.size(), 0, &pv, &e);
        sh::Parse(p.tokens.data(), p.tokens.size(), 1, &pp, &e);
        benchmark::DoNotOptimize(sh::TranslateVertex(pv, sh::VertexOptions{}));
        benchmark::DoNotOptimize(sh::TranslatePixel(pp, sh::PixelOptions{}));
    }
}
BENCHMARK(BM_AssembleAndTranslate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
