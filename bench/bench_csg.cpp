// CSG through the BSP compiler on two spheres of 10 000 triangles each (radius 10, centres 5/3 of
// a radius apart: they overlap by a third of their radius), for each of the four types: the whole
// operation through cCSG, and the same steps taken one by one to split the time into compile,
// clip, output and weld. Counters: the result's triangles and the peak of heap bytes held through
// operator new during the operation (the compilers' trees, faces and lists; the meshes' own arrays
// come from the object library's allocator and are not counted).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "../tests/world/world_fixtures.h"
#include "heap_accounting.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/records_internal.h"
#include "world/csg.h"
#include "world/csg_internal.h"

namespace {

using namespace korvo;
using namespace korvo::world;
using objects::MeshRecord;

constexpr float Radius = 10;

std::unique_ptr<MeshRecord> MeshOf(const world::test::TriMesh& t) {
    auto m = std::make_unique<MeshRecord>();
    objects::AllocateMeshData(m.get(), 274, uint32_t(t.vertices.size()), uint32_t(t.indices.size()));
    std::memcpy(m->vertices, t.vertices.data(), t.vertices.size() * 32);
    std::memcpy(m->indices, t.indices.data(), t.indices.size() * 2);
    m->primitiveType = 4;
    m->drawVertexCount = m->vertexCount;
    m->drawPrimitiveCount = m->indexCount / 3;
    objects::CalculateMeshBounds(m.get());
    return m;
}

// Spheres of `rings` rings and 2 (rings - 1) segments: 4 (rings - 1)^2 triangles; 51 rings make
// 10 000.
const world::test::TriMesh& Sphere(int rings, bool second) {
    static std::map<std::pair<int, bool>, world::test::TriMesh> made;
    auto it = made.find({rings, second});
    if (it == made.end())
        it = made.emplace(std::pair{rings, second},
                          world::test::MakeSphere({second ? Radius * 5 / 3 : 0, 0, 0}, Radius, rings,
                                                  2 * (rings - 1)))
                 .first;
    return it->second;
}

void BindBoxCoverage() {
    // The coverage rays come with the mesh operations; here the sphere is taken for a box.
    CompilerMeshServices services;
    services.MeshRayGridCoverage = [](MeshRecord*, int, int, int) { return 2; };
    BindCompilerMeshServices(services);
}

// The whole operation, as the CSG commands run it.
void BM_Csg(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const int rings = static_cast<int>(state.range(1));
    BindBoxCoverage();
    uint32_t triangles = 0;
    int64_t peak = 0;
    bool fits = false;
    for (auto _ : state) {
        state.PauseTiming();
        auto a = MeshOf(Sphere(rings, false)), b = MeshOf(Sphere(rings, true));
        const math::Matrix identity = math::Identity();
        heapPeak = heapNow.load();
        const int64_t base = heapNow;
        cCSG csg;
        state.ResumeTiming();
        bool ok = type == 1   ? csg.MergeWithHSR(a.get(), identity, b.get(), identity)
                  : type == 2 ? csg.ClipBoth(a.get(), identity, b.get(), identity)
                  : type == 3 ? csg.ClipFirst(a.get(), identity, b.get(), identity)
                              : csg.CutByBox(a.get(), identity, b.get(), identity);
        state.PauseTiming();
        fits = ok;
        triangles = a->indexCount / 3;
        peak = heapPeak - base;
        a.reset();
        b.reset();
        state.ResumeTiming();
    }
    // A result that does not fit a mesh (more than 65 535 indices) is refused and A kept: then
    // `fits` is 0 and `triangles` A's own.
    state.counters["fits"] = fits;
    state.counters["triangles"] = triangles;
    state.counters["peak_MB"] = double(peak) / (1 << 20);
}

// The steps of types 1 to 3 one by one, each timed.
void BM_CsgPhases(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const int rings = static_cast<int>(state.range(1));
    using Clock = std::chrono::steady_clock;
    double compile = 0, clip = 0, output = 0, weld = 0;
    uint32_t triangles = 0;
    bool fits = false;
    for (auto _ : state) {
        auto a = MeshOf(Sphere(rings, false)), b = MeshOf(Sphere(rings, true));
        const math::Matrix identity = math::Identity();
        cCSG csg;
        auto t0 = Clock::now();
        // The world-space copies are part of compiling (identity matrices here).
        MeshRecord worldA, worldB;
        objects::CopyMeshGeometry(&worldA, a.get());
        objects::CopyMeshGeometry(&worldB, b.get());
        cCompiler first, second;
        bool ok;
        if (type == 1) {
            ApplyMergeSetting(first);
            ok = first.CompileScene(&worldA, identity, &worldB, identity);
        } else {
            ApplyClipSetting(first);
            ApplyClipSetting(second);
            ok = first.CompileScene(&worldA, identity, nullptr, identity) &&
                 second.CompileScene(&worldB, identity, nullptr, identity);
        }
        auto t1 = Clock::now();
        if (type != 1) {
            second.ClipTree(first.GetTree(), true);
            if (type == 2) first.ClipTree(second.GetTree(), false);
            first.GetTree()->MarkFragments();
            if (type == 2) second.GetTree()->MarkFragments();
        }
        auto t2 = Clock::now();
        first.OutputTriangles(type == 1);
        if (type == 2) second.OutputTriangles(false);
        auto t3 = Clock::now();
        ok = ok && (type == 1 ? csg.WeldAndRebuild(a.get(), first.Output().data(), first.Output().size())
                              : csg.CombineOutputs(&first, &second, a.get()));
        cCSG::TransformMeshPositions(a.get(), identity);
        objects::CalculateMeshBounds(a.get());
        auto t4 = Clock::now();
        compile += std::chrono::duration<double, std::milli>(t1 - t0).count();
        clip += std::chrono::duration<double, std::milli>(t2 - t1).count();
        output += std::chrono::duration<double, std::milli>(t3 - t2).count();
        weld += std::chrono::duration<double, std::milli>(t4 - t3).count();
        // The triangles put out, whether or not they fit a mesh.
        triangles = uint32_t((first.Output().size() + (type == 2 ? second.Output().size() : 0)) / 3);
        fits = ok;
    }
    const double n = double(state.iterations());
    state.counters["compile_ms"] = compile / n;
    state.counters["clip_ms"] = clip / n;
    state.counters["output_ms"] = output / n;
    state.counters["weld_ms"] = weld / n;
    state.counters["triangles_out"] = triangles;
    state.counters["fits"] = fits;
}

}  // namespace

// Arguments: type (1 merge, 2 clip both, 3 clip first, 4 cut by box), rings (51: 10 000 triangles
// a sphere; 45: 7 744, whose union still fits a mesh).
BENCHMARK(BM_Csg)
    ->ArgsProduct({{1, 2, 3, 4}, {51}})
    ->Args({1, 45})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_CsgPhases)
    ->ArgsProduct({{1, 2, 3}, {51}})
    ->Args({1, 45})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

BENCHMARK_MAIN();
