// Terrain grids on a 1024 x 768 back buffer, vsync off, headless on SDL's offscreen driver unless
// SDL_VIDEODRIVER names another: a grid of 256 x 256 tiles (131,072 triangles in seven index
// chunks), textured and lit, filling the screen seen from above. Each frame runs the camera loop
// with the terrain hooks and presents (present finishes the frame); the bare loop draws the same
// vertex and index buffers with the same states set once, straight through the device, inside the
// same camera loop. Also UpdateTerrainMatrix on that grid and ground-height queries at random
// positions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "camera/camera.h"
#include "core/core_data.h"
#include "core/link_table.h"
#include "image/image.h"
#include "light/light.h"
#include "platform/gfx/gfx.h"
#include "platform/os/os.h"
#include "terrain/terrain.h"
#include "terrain/terrain_internal.h"
#include "vectors/vectors.h"

namespace {

using namespace korvo;
using namespace korvo::gfx;

constexpr int ScreenW = 1024, ScreenH = 768;
constexpr int Tiles = 256;

Device* benchDevice = nullptr;

struct Bench {
    Bench() {
        offscreen = bench::LinkedDeviceOrAbort({.width = ScreenW, .height = ScreenH});
        benchDevice = offscreen.device;
        CoreData* core = GetCoreData();
        core->displayDepth = 32;
        core->passCount = 1;
        camera::FillLinks(Links());
        terrain::FillLinks(Links());
        image::Constructor();
        image::PassCoreData(core);
        vectors::Constructor();
        vectors::PassCoreData(core);
        camera::Constructor();
        camera::PassCoreData(core);
        light::Constructor();
        light::PassCoreData(core);
        terrain::Constructor();
        terrain::PassCoreData(core);

        // A checkerboard of four cells, each tile showing one of them.
        image::MakeImage(1, 256, 256);
        image::LockImage(1);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const bool dark = ((x / 16) + (y / 16)) & 1;
                image::WriteImagePixel(1, y, x, 255, dark ? 60 : 200, x < 128 ? 160 : 90, y < 128 ? 80 : 220);
            }
        image::UnlockImage(1);
        terrain::MakeTerrainMatrix(1, float(Tiles), float(Tiles), Tiles, Tiles);
        terrain::PrepareTerrainMatrixTexture(1, 1, 2, 2);
        os::SeedRandom(1);
        terrain::RandomizeTerrainMatrix(1, 3);
        for (int z = 0; z < Tiles; ++z)
            for (int x = 0; x < Tiles; ++x) terrain::SetTerrainMatrixTile(1, x, z, 1 + ((x + z) & 3));
        terrain::UpdateTerrainMatrix(1);
        grid = terrain::Module().store.Find(1);
        if (!grid || grid->indexBufferCount != 7) std::abort();
        // From above, the grid fills the screen.
        camera::SetCameraRange(0, 1.0f, 1000.0f);
        camera::PositionCamera(0, Tiles / 2.0f, 100.0f, Tiles / 2.0f);
        camera::RotateCamera(0, 90.0f, 0.0f, 0.0f);
    }

    // The terrain module's hooks in the camera loop.
    void ModuleFrame() {
        camera::StartCameraRender(0);
        do {
            terrain::DrawOpaqueMatrices();
            terrain::DrawTransparentMatrices();
        } while (camera::NextCameraRender(1) == 0);
        benchDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }

    // The states the module sets for this grid, once.
    void BareStates() {
        Device* d = benchDevice;
        d->SetRenderState(RsFillMode, FillSolid);
        d->SetRenderState(RsCullMode, CullCCW);
        d->SetRenderState(RsZEnable, 1);
        d->SetRenderState(RsZWriteEnable, 1);
        d->SetRenderState(RsAlphaBlendEnable, 0);
        d->SetRenderState(RsAlphaTestEnable, 0);
        d->SetRenderState(RsLighting, 1);
        d->SetSamplerState(0, SampMagFilter, TexfLinear);
        d->SetSamplerState(0, SampMinFilter, TexfLinear);
        d->SetSamplerState(0, SampMipFilter, TexfLinear);
        d->SetTextureStageState(0, TssColorOp, TopModulate);
        d->SetTextureStageState(0, TssColorArg1, TaTexture);
        d->SetTextureStageState(0, TssColorArg2, TaDiffuse);
        d->SetTextureStageState(0, TssAlphaOp, TopSelectArg1);
        d->SetTextureStageState(0, TssAlphaArg1, TaTexture);
        d->SetTextureStageState(1, TssColorOp, TopDisable);
        d->SetTexture(0, grid->texture.Get());
        Material white{};
        white.diffuse = white.ambient = {1, 1, 1, 1};
        d->SetMaterial(&white);
        const Matrix world = std::bit_cast<Matrix>(grid->world);
        d->SetTransform(TsWorld, &world);
        d->SetFVF(terrain::TerrainFvf);
        d->SetStreamSource(0, grid->vertexBuffer.Get(), 0, terrain::TerrainStride);
    }

    // The same buffers drawn chunk by chunk straight through the device, in the same camera loop.
    void BareFrame() {
        const int64_t triangles = 2 * grid->TileCount();
        camera::StartCameraRender(0);
        do {
            for (int32_t k = 0; k < grid->indexBufferCount; ++k) {
                const int64_t count = std::min<int64_t>(terrain::ChunkTriangles,
                                                        triangles - k * int64_t(terrain::ChunkTriangles));
                benchDevice->SetIndices(grid->indexBuffers[size_t(k)].Get());
                benchDevice->DrawIndexedPrimitive(PtTriangleList, k * terrain::ChunkVertices, 0,
                                                  uint32_t(2 * count), 0, uint32_t(count));
            }
        } while (camera::NextCameraRender(1) == 0);
        benchDevice->Present(nullptr, nullptr, nullptr, nullptr);
    }

    // The share of the back buffer's pixels the last frame drew (not the camera's backdrop).
    double Coverage() {
        Surface* copy = nullptr;
        CoreData* core = GetCoreData();
        if (Failed(benchDevice->CreateOffscreenPlainSurface(ScreenW, ScreenH, FmtX8R8G8B8, PoolSystemMem,
                                                            &copy, nullptr)))
            return 0;
        benchDevice->GetRenderTargetData(core->backBuffer, copy);
        LockedRect l{};
        size_t drawn = 0;
        const uint32_t backdrop = camera::GetCameraRecord(0)->backdropColour & 0xFFFFFFu;
        if (Succeeded(copy->LockRect(&l, nullptr, LockReadOnly))) {
            for (int y = 0; y < ScreenH; ++y) {
                const uint32_t* row =
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.bits) + y * l.pitch);
                for (int x = 0; x < ScreenW; ++x) drawn += (row[x] & 0xFFFFFFu) != backdrop;
            }
            copy->UnlockRect();
        }
        copy->Release();
        return double(drawn) / (double(ScreenW) * ScreenH);
    }

    bench::OffscreenDevice offscreen;
    terrain::MatrixRecord* grid = nullptr;
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

// Arg 0: through the terrain module's hooks; 1: the bare loop. Repetitions of the two are
// interleaved (see main), so a loaded machine slows both alike.
void BM_TerrainFrame(benchmark::State& state) {
    Bench& b = TheBench();
    const bool bare = state.range(0) != 0;
    if (bare) b.BareStates();
    for (int i = 0; i < 3; ++i) bare ? b.BareFrame() : b.ModuleFrame();
    state.counters["covered"] = b.Coverage();
    for (auto _ : state) bare ? b.BareFrame() : b.ModuleFrame();
    state.counters["triangles"] = double(2 * b.grid->TileCount());
    state.SetLabel(bare ? "bare device loop" : "terrain hooks");
}
BENCHMARK(BM_TerrainFrame)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// Heights, normals and tile cells of all 65,536 tiles written into the vertex buffer, and its
// upload.
void BM_UpdateTerrainMatrix(benchmark::State& state) {
    TheBench();
    for (auto _ : state) terrain::UpdateTerrainMatrix(1);
    state.SetItemsProcessed(int64_t(state.iterations()) * Tiles * Tiles);
}
BENCHMARK(BM_UpdateTerrainMatrix)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// GetTerrainMatrixGroundHeight at random positions over the grid (and a little beyond it).
void BM_GroundHeight(benchmark::State& state) {
    TheBench();
    std::vector<float> positions(2 * 4096);
    os::SeedRandom(7);
    for (float& p : positions) p = float(os::Random()) / float(os::RandomMax) * (Tiles + 8.0f) - 4.0f;
    size_t i = 0;
    float sum = 0;
    for (auto _ : state) {
        sum += terrain::GetTerrainMatrixGroundHeight(1, positions[i], positions[i + 1]);
        i = (i + 2) & (positions.size() - 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GroundHeight)->Repetitions(7)->ReportAggregatesOnly(true);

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
