// The object command entries: what an entry costs over its body (PositionObject, ObjectPositionX,
// LimbPositionX, the byte-flag entry SetObjectWireframe, a short form), each called through a
// function pointer as a caller of the engine reaches it, beside the body called directly; and
// making, instancing and cloning objects by the thousand, then deleting them one by one and over a
// range, in objects per second at 1000 and 10 000 objects (the growth shows where deletion walks
// lists). Objects are made the object core's way (a named object, a cube mesh on its root,
// finished as a loaded object is) and through the MakeCubeObject command (the box builder, the
// finishing step, collision boxes and image 0). Runs headless; take medians over repetitions.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "objects/commands/commands_internal.h"
#include "objects/objects.h"
#include "objects/objects_internal.h"

namespace {

using namespace korvo;
using namespace korvo::objects;

void StartLibrary() {
    static bool started = false;
    if (started) return;
    started = true;
    ResetCoreData();
    CoreData* core = GetCoreData();
    core->allocateBlock = AllocateBlock;
    RegisterErrorRecord(CoreErrorRecord());
    objects::FillLinks(Links());
    objects::Constructor(nullptr, nullptr, nullptr, nullptr);
    objects::SetErrorHandler(GetErrorRecord());
    objects::PassCoreData(core);
}

MeshRecord* CubeMesh(float h) {
    auto* m = new MeshRecord;
    m->fvf = 0x2;
    m->vertexSize = 12;
    m->vertexCount = 8;
    m->vertices = AllocateArray<uint8_t>(8 * 12);
    auto* f = reinterpret_cast<float*>(m->vertices);
    for (int i = 0; i < 8; ++i) {
        f[i * 3 + 0] = i & 1 ? h : -h;
        f[i * 3 + 1] = i & 2 ? h : -h;
        f[i * 3 + 2] = i & 4 ? h : -h;
    }
    const uint16_t indices[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    m->indexCount = 36;
    m->indices = AllocateArray<uint16_t>(36);
    std::memcpy(m->indices, indices, sizeof indices);
    m->primitiveType = 4;
    m->drawVertexCount = 8;
    m->drawPrimitiveCount = 12;
    return m;
}

// The object core's construction: a named object with its root frame given a cube mesh.
void MakeCube(int n) {
    CreateObject(n, "cube");
    ObjectRecord* o = ObjectTable[n];
    delete o->rootFrame->mesh;
    o->rootFrame->mesh = CubeMesh(1);
    FinishNewObject(n, 1.0f);
}

// ---- Entry cost ---------------------------------------------------------------------------------

// A caller reaches the entries through pointers it cannot see through.
template <class F>
F Opaque(F f) {
    benchmark::DoNotOptimize(f);
    return f;
}

void PrepareOne() {
    StartLibrary();
    if (!ObjectExists(1)) {
        MakeCube(1);
        AddLimb(1, -1, 0);  // no mesh 0: the object keeps its root only
        *GetErrorRecord() = 0;
    }
}

void BM_PositionObjectEntry(benchmark::State& state) {
    PrepareOne();
    auto entry = Opaque(static_cast<void (*)(int, float, float, float)>(PositionObject));
    float x = 0;
    for (auto _ : state) entry(1, x += 1.0f, 2, 3);
}
void BM_PositionObjectDirect(benchmark::State& state) {
    PrepareOne();
    float x = 0;
    for (auto _ : state) PositionObject(1, x += 1.0f, 2, 3);
}

void BM_ObjectPositionXEntry(benchmark::State& state) {
    PrepareOne();
    auto entry = Opaque(static_cast<float (*)(int)>(ObjectPositionX));
    for (auto _ : state) benchmark::DoNotOptimize(entry(1));
}
void BM_ObjectPositionXDirect(benchmark::State& state) {
    PrepareOne();
    for (auto _ : state) benchmark::DoNotOptimize(ObjectPositionX(1));
}

void BM_LimbPositionXEntry(benchmark::State& state) {
    PrepareOne();
    auto entry = Opaque(static_cast<float (*)(int, int)>(LimbPositionX));
    for (auto _ : state) benchmark::DoNotOptimize(entry(1, 0));
}
void BM_LimbPositionXDirect(benchmark::State& state) {
    PrepareOne();
    for (auto _ : state) benchmark::DoNotOptimize(LimbPositionX(1, 0));
}

// The byte-flag entry narrows its flag and calls its body (which records 116 while it is pending).
void BM_ByteFlagEntry(benchmark::State& state) {
    PrepareOne();
    auto entry = Opaque(static_cast<void (*)(int, int)>(SetObjectWireframe));
    for (auto _ : state) entry(1, 257);
    *GetErrorRecord() = 0;
}
void BM_ByteFlagBody(benchmark::State& state) {
    PrepareOne();
    auto body = Opaque(static_cast<void (*)(int, uint8_t)>(body::SetObjectWireframe));
    for (auto _ : state) body(1, 1);
    *GetErrorRecord() = 0;
}

// A short form: RotateLimb without its update flag, beside the long form.
void BM_ShortFormEntry(benchmark::State& state) {
    PrepareOne();
    auto entry = Opaque(static_cast<void (*)(int, int, float, float, float)>(RotateLimb));
    float a = 0;
    for (auto _ : state) entry(1, 0, a += 1.0f, 0, 0);
}
void BM_ShortFormBody(benchmark::State& state) {
    PrepareOne();
    auto body = Opaque(static_cast<void (*)(int, int, float, float, float, int)>(RotateLimb));
    float a = 0;
    for (auto _ : state) body(1, 0, a += 1.0f, 0, 0, 0);
}

// ---- Objects by the thousand --------------------------------------------------------------------

constexpr int First = 100;

void ClearRange(int count) {
    DeleteObjects(First, First + 3 * count);
    *GetErrorRecord() = 0;
}

enum class Make { Cube, CubeCommand, Instance, Clone };

void Build(Make how, int count) {
    for (int i = 0; i < count; ++i) {
        const int n = First + i;
        switch (how) {
            case Make::Cube:
                MakeCube(n);
                break;
            case Make::CubeCommand:
                MakeCubeObject(n, 1.0f);
                break;
            case Make::Instance:
                InstanceObject(n, 1);
                break;
            case Make::Clone:
                CloneObject(n, 1);
                break;
        }
    }
}

void BM_Make(benchmark::State& state, Make how) {
    PrepareOne();
    const int count = int(state.range(0));
    for (auto _ : state) {
        Build(how, count);
        state.PauseTiming();
        ClearRange(count);
        state.ResumeTiming();
    }
    state.counters["objects/s"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}

// Deleting one by one, in number order, objects made by `how`.
void BM_DeleteEach(benchmark::State& state, Make how) {
    PrepareOne();
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Build(how, count);
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) DeleteObject(First + i);
    }
    state.counters["objects/s"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}

// The same after the caches have been filled with other data, as when objects are deleted long
// after they were made: what the deletion itself costs, without the advantage a small count has
// of still being in the cache straight after it was built.
void BM_DeleteEachCold(benchmark::State& state, Make how) {
    PrepareOne();
    const int count = int(state.range(0));
    static std::vector<uint8_t> other(size_t(256) << 20);
    for (auto _ : state) {
        state.PauseTiming();
        Build(how, count);
        for (size_t i = 0; i < other.size(); i += 64) other[i] = uint8_t(other[i] + 1);
        benchmark::ClobberMemory();
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) DeleteObject(First + i);
    }
    state.counters["objects/s"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DeleteRange(benchmark::State& state, Make how) {
    PrepareOne();
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Build(how, count);
        state.ResumeTiming();
        DeleteObjects(First, First + count - 1);
    }
    state.counters["objects/s"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_PositionObjectEntry);
BENCHMARK(BM_PositionObjectDirect);
BENCHMARK(BM_ObjectPositionXEntry);
BENCHMARK(BM_ObjectPositionXDirect);
BENCHMARK(BM_LimbPositionXEntry);
BENCHMARK(BM_LimbPositionXDirect);
BENCHMARK(BM_ByteFlagEntry);
BENCHMARK(BM_ByteFlagBody);
BENCHMARK(BM_ShortFormEntry);
BENCHMARK(BM_ShortFormBody);
BENCHMARK_CAPTURE(BM_Make, cube, Make::Cube)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Make, MakeCubeObject, Make::CubeCommand)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeleteEach, MakeCubeObject, Make::CubeCommand)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Make, instance, Make::Instance)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Make, clone, Make::Clone)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeleteEach, cube, Make::Cube)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeleteEach, instance, Make::Instance)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeleteEach, clone, Make::Clone)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeleteEachCold, cube, Make::Cube)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeleteEachCold, MakeCubeObject, Make::CubeCommand)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeleteRange, cube, Make::Cube)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeleteRange, instance, Make::Instance)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
