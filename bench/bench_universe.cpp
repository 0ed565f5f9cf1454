// The static universe and the light-mapper on generated levels.
// - BM_UniverseBuild: a 20 x 20 grid of rooms (each 200 x 100 x 200 units, joined to its
//   neighbours by doors) with a tessellated floor in each, 204 800 floor triangles and 1 600 wall
//   pieces in all: build time, and the peak of heap bytes held through operator new during the
//   build (cells, triangles, areas, portals; the meshes were made before and are not counted).
// - BM_UniversePortalWalk: the camera walks a path through the level; each step finds its area
//   and walks the portals with a narrowing frustum, as every camera pass does (no device: the
//   walk alone).
// - BM_UniversePortalDraw: the same path as whole frames through the device (llvmpipe, 320 x
//   240): the universe's pass with its draw calls, the frame finished by a one-pixel read.
// - BM_LightMapLumels: lumels of size-16 blocks lit by four shadow-casting lights with a caster
//   between them and the floor; the rate counter is lumels per second.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bench_support.h"
#include "camera/camera_record.h"
#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "heap_accounting.h"
#include "objects/core/frustum_internal.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/records_internal.h"
#include "objects/objects.h"
#include "objects/objects_internal.h"
#include "world/lightmap_internal.h"
#include "world/universe_internal.h"

namespace {

using namespace korvo;
using namespace korvo::world;
using math::Vec3;
using objects::MeshRecord;

constexpr uint32_t Fvf = gfx::FvfXyz | gfx::FvfNormal;
constexpr int Rooms = 20;       // along x and along z
constexpr int FloorQuads = 16;  // 16 x 16 quads, 512 triangles a room
constexpr float RoomSize = 200;
constexpr float Origin = -2000;

// A grid of nu x nv quads over the rectangle, on the plane axis = at, facing +axis.
MeshRecord* Grid(int axis, float at, Vec3 lo, Vec3 hi, int nu, int nv, int32_t sampling) {
    auto* m = new MeshRecord;
    const uint32_t verts = uint32_t((nu + 1) * (nv + 1));
    objects::AllocateMeshData(m, Fvf, verts, uint32_t(nu * nv * 6));
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    uint32_t k = 0;
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i) {
            float p[3] = {};
            p[axis] = at;
            p[u] = l[u] + (h[u] - l[u]) * float(i) / float(nu);
            p[v] = l[v] + (h[v] - l[v]) * float(j) / float(nv);
            float n[3] = {};
            n[axis] = 1;
            objects::WriteVertex(Fvf, m->vertices, k++, p[0], p[1], p[2], n[0], n[1], n[2], 0, 0, 0);
        }
    uint16_t* idx = m->indices;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            const uint16_t a = uint16_t(j * (nu + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + nu + 1),
                           d = uint16_t(c + 1);
            const uint16_t q[6] = {a, d, c, a, b, d};  // facing +axis
            std::memcpy(idx, q, sizeof q);
            idx += 6;
        }
    m->primitiveType = gfx::PtTriangleList;
    m->drawVertexCount = verts;
    m->drawPrimitiveCount = uint32_t(nu * nv * 2);
    objects::CalculateMeshBounds(m);
    m->collision.universeSampling = sampling;
    return m;
}

// The level queued into a fresh universe: floors, and on every room's x-min and z-min side a wall
// of two pieces of which one is a door (left out) where a neighbour lies.
std::unique_ptr<CUniverse> Level(size_t* triangles) {
    auto u = std::make_unique<CUniverse>();
    u->CreateRootCell(2100, 2100, 2100);
    *triangles = 0;
    for (int rz = 0; rz < Rooms; ++rz)
        for (int rx = 0; rx < Rooms; ++rx) {
            const float x0 = Origin + RoomSize * float(rx), z0 = Origin + RoomSize * float(rz);
            MeshRecord* floor =
                Grid(1, 1, {x0, 0, z0}, {x0 + RoomSize, 0, z0 + RoomSize}, FloorQuads, FloorQuads, 0);
            *triangles += floor->drawPrimitiveCount;
            u->QueueSourceMesh(floor, 0, nullptr, 0);
            for (int piece = 0; piece < 2; ++piece) {
                const float a = piece * 100.0f;
                // x-min wall: the piece at z0 + 100 is the door when a room lies on that side.
                if (!(rx > 0 && piece == 1))
                    u->QueueSourceMesh(Grid(0, x0, {0, 0, z0 + a}, {0, 100, z0 + a + 100}, 1, 1, 2), 0,
                                       nullptr, 0);
                if (!(rz > 0 && piece == 0))
                    u->QueueSourceMesh(Grid(2, z0, {x0 + a, 0, 0}, {x0 + a + 100, 100, 0}, 1, 1, 2), 0,
                                       nullptr, 0);
            }
        }
    return u;
}

void BM_UniverseBuild(benchmark::State& state) {
    size_t triangles = 0;
    int64_t peak = 0;
    size_t areas = 0, portals = 0, cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto u = Level(&triangles);
        const int64_t base = heapNow.load();
        heapPeak = base;
        state.ResumeTiming();
        u->Build();
        state.PauseTiming();
        peak = std::max<int64_t>(peak, heapPeak.load() - base);
        areas = u->areas.size();
        cells = u->cells.size();
        portals = 0;
        for (auto& a : u->areas) portals += a->portals.size();
        u.reset();
        state.ResumeTiming();
    }
    state.counters["triangles"] = double(triangles);
    state.counters["cells"] = double(cells);
    state.counters["areas"] = double(areas);
    state.counters["portals"] = double(portals);
    state.counters["peak_MB"] = double(peak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_UniverseBuild)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

void BM_UniversePortalWalk(benchmark::State& state) {
    size_t triangles = 0;
    auto u = Level(&triangles);
    u->Build();
    // A path along the rooms' diagonal, looking ahead along +x with a turn every room.
    std::vector<std::pair<Vec3, Vec3>> path;
    for (int i = 0; i < 400; ++i) {
        const float t = float(i) / 400.0f;
        const Vec3 eye{Origin + 50 + 3800 * t, 50, Origin + 50 + 3800 * t};
        const Vec3 at = eye + (i / 20 % 2 ? Vec3{100, 0, 10} : Vec3{10, 0, 100});
        path.emplace_back(eye, at);
    }
    const math::Matrix projection = math::PerspectiveFovLH(1.0f, 4.0f / 3.0f, 1.0f, 10000.0f);
    size_t step = 0, visible = 0, walks = 0;
    for (auto _ : state) {
        const auto& [eye, at] = path[step++ % path.size()];
        objects::BuildViewFrustumFrom(math::LookAtLH(eye, at, {0, 1, 0}), projection, 0);
        int32_t start = -1;
        for (size_t i = 0; i < u->areas.size() && start < 0; ++i)
            if (PointInAreaBox(eye, *u->areas[i])) start = int32_t(i);
        if (start < 0) continue;
        for (auto& a : u->areas) a->visible = 0;
        ++u->frameCounter;
        std::fill(u->byteMap.begin(), u->byteMap.end(), uint8_t(0));
        u->StartWalk(eye, start);
        u->TraversePortals(-1, 0, start);
        for (auto& a : u->areas) visible += a->visible;
        ++walks;
    }
    state.counters["areas_seen"] = walks ? double(visible) / double(walks) : 0;
}
BENCHMARK(BM_UniversePortalWalk)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// The same path drawn through the device (llvmpipe): each frame sets the camera, lets the universe
// find its area, walk the portals and draw the cells' meshes, and presents.
camera::CameraRecord benchCamera;
camera::CameraRecord* BenchCamera(int) { return &benchCamera; }

gfx::Matrix ToDevice(const math::Matrix& m) {
    gfx::Matrix g;
    std::memcpy(&g, &m, sizeof g);
    return g;
}

void BM_UniversePortalDraw(benchmark::State& state) {
    const bench::DeviceOptions options{.width = 320, .height = 240, .lockableBackBuffer = true};
    bench::OffscreenDevice offscreen = bench::MakeOffscreenDevice(options);
    if (!offscreen.device) {
        state.SkipWithError("no device");
        return;
    }
    gfx::Device* device = offscreen.device;
    ResetCoreData();
    CoreData* core = GetCoreData();
    core->allocateBlock = AllocateBlock;
    RegisterErrorRecord(CoreErrorRecord());
    Links() = ModuleLinkTable{};
    bench::LinkDevice(device);
    bench::PointCoreAtDevice(core, device, options.width, options.height);
    objects::FillLinks(Links());
    objects::Constructor(nullptr, nullptr, nullptr, nullptr);
    objects::SetErrorHandler(GetErrorRecord());
    objects::PassCoreData(core);
    objects::CameraServices cameras;
    cameras.GetCameraRecord = BenchCamera;
    objects::BindCameraServices(cameras);
    {
        size_t triangles = 0;
        auto u = Level(&triangles);
        for (const SourceMesh& s : u->sources) u->PoolMesh(s.mesh, false);
        u->Build();
        const math::Matrix projection = math::PerspectiveFovLH(1.0f, 4.0f / 3.0f, 1.0f, 10000.0f);
        const gfx::Matrix p = ToDevice(projection);
        device->SetTransform(gfx::TsProjection, &p);
        size_t step = 0, visible = 0, frames = 0;
        CurrentArea = 0;
        const int64_t calls = core->drawCalls, primitives = core->polygonsDrawn;
        for (auto _ : state) {
            const float t = float(step++ % 400) / 400.0f;
            const Vec3 eye{Origin + 50 + 3800 * t, 50, Origin + 50 + 3800 * t};
            const Vec3 at = eye + (step / 20 % 2 ? Vec3{100, 0, 10} : Vec3{10, 0, 100});
            benchCamera.position = eye;
            const gfx::Matrix v = ToDevice(math::LookAtLH(eye, at, {0, 1, 0}));
            device->SetTransform(gfx::TsView, &v);
            device->Clear(0, nullptr, gfx::ClearTarget | gfx::ClearZBuffer, 0xFF000000u, 1.0f, 0);
            device->BeginScene();
            u->UpdateVisibility();
            device->EndScene();
            bench::FinishFrame(device);
            visible += size_t(VisibleAreas);
            ++frames;
        }
        state.counters["areas_seen"] = frames ? double(visible) / double(frames) : 0;
        state.counters["triangles"] = double(triangles);
        state.counters["draws_per_frame"] = frames ? double(core->drawCalls - calls) / double(frames) : 0;
        state.counters["triangles_per_frame"] =
            frames ? double(core->polygonsDrawn - primitives) / double(frames) : 0;
    }
    objects::Destructor();
    objects::BindCameraServices({});
    Links() = ModuleLinkTable{};
    bench::LinkedDevice() = nullptr;
    if (core->backBuffer) core->backBuffer->Release();
    if (core->depthStencil) core->depthStencil->Release();
    core->backBuffer = core->renderTarget = core->depthStencil = nullptr;
    device->Release();
    offscreen.factory->Release();
    SDL_DestroyWindow(offscreen.window);
}
BENCHMARK(BM_UniversePortalDraw)->Unit(benchmark::kMillisecond)->Iterations(400)->Repetitions(3);

void BM_LightMapLumels(benchmark::State& state) {
    constexpr int Size = 16;
    CLightMapper lm;
    std::unique_ptr<MeshRecord> floor(Grid(1, 0, {0, 0, 0}, {400, 0, 400}, 8, 8, 0));
    floor->inWorldSpace = 1;
    lm.width = lm.height = Size;
    lm.lumelPositions.assign(size_t(LightMapMaxSize) * LightMapMaxSize, Vec3{});
    lm.lumelColours.assign(size_t(LightMapMaxSize) * LightMapMaxSize, 0u);
    lm.PrepareMesh(floor.get());
    // A caster of a few triangles over the floor's middle.
    std::unique_ptr<MeshRecord> caster(Grid(1, 40, {150, 0, 150}, {250, 0, 250}, 2, 2, 0));
    const Vec3 lights[4] = {{100, 120, 100}, {300, 120, 100}, {100, 120, 300}, {300, 120, 300}};
    for (const Vec3& p : lights) lm.AddLight(p.x, p.y, p.z, 600, 180, 160, 140, 100, true);
    for (auto& l : lm.lights) lm.meshLights.push_back(&l);
    lm.frustums.assign(4, {});
    lm.casters.assign(4, {caster.get()});
    const uint32_t tris = floor->vertexCount / 3;
    int64_t lumels = 0;
    for (auto _ : state) {
        for (uint32_t j = 0; j < tris; ++j) benchmark::DoNotOptimize(lm.LightMeshTriangle(floor.get(), j));
        lumels += int64_t(tris) * Size * Size;
    }
    state.counters["lumels_per_s"] = benchmark::Counter(double(lumels), benchmark::Counter::kIsRate);
    state.counters["s_per_million_lumels"] =
        benchmark::Counter(double(lumels) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LightMapLumels)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
