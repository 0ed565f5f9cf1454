// Collision speed: ObjectCollision(a, 0) for each of 1000 scattered objects (all spheres, all
// boxes, all polygons, a mix) beside a brute-force all-pairs loop over plain arrays (sphere
// distance, box overlap), and the same for 1000 (and 100) moving spheres or boxes every frame beside
// the brute-force loop over the same centres and sizes (same answers checked), and 1000 moving spheres
// each moved and then asked once or twice (what the walk keeps across calls must not cost the
// second ask more than a walk of the records); ray casts against a 100
// 000-triangle object of five limbs beside a plain loop of the same ray-triangle test over a flat array of
// its world triangles; ellipsoid sweeps over 1000 triangles; and lines of sight past 50 static
// boxes at a normal step and at one finer than the floats. Runs headless; on a loaded machine take
// medians over repetitions
// (--benchmark_repetitions=5 --benchmark_report_aggregates_only=true).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "objects/collision/collision_internal.h"
#include "objects/objects.h"
#include "objects/objects_internal.h"

namespace {

using namespace korvo;
using namespace korvo::objects;

constexpr int ObjectCount = 1000;

// The library brought up once, as the core brings it up.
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

MeshRecord* PositionMesh(const std::vector<Vec3>& corners, const std::vector<uint16_t>& indices) {
    auto* m = new MeshRecord;
    m->fvf = 0x2;
    m->vertexSize = 12;
    m->vertexCount = uint32_t(corners.size());
    m->vertices = AllocateArray<uint8_t>(corners.size() * 12);
    std::memcpy(m->vertices, corners.data(), corners.size() * 12);
    m->indexCount = uint32_t(indices.size());
    m->indices = AllocateArray<uint16_t>(indices.size());
    std::memcpy(m->indices, indices.data(), indices.size() * 2);
    m->primitiveType = 4;
    m->drawVertexCount = m->vertexCount;
    m->drawPrimitiveCount = m->indexCount / 3;
    return m;
}

MeshRecord* CubeMesh(float h) {
    std::vector<Vec3> c;
    for (int i = 0; i < 8; ++i) c.push_back({i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
    return PositionMesh(c, {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                            2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5});
}

void Replace(int n, MeshRecord* mesh) {
    ObjectRecord* o = ObjectTable[n];
    delete o->rootFrame->mesh;
    o->rootFrame->mesh = mesh;
    FinishNewObject(n, 1.0f);
}

// ---- Object against all objects ---------------------------------------------------------------

struct Scene {
    std::vector<Vec3> position;
    std::vector<float> half;
};

// 1000 cubes of half size 0.5 to 1.5 scattered in a 40-unit cube: each meets a few others.
const Scene& SceneLayout() {
    static Scene scene;
    if (scene.position.empty()) {
        std::mt19937 random(1000);
        std::uniform_real_distribution<float> place(-20, 20), size(0.5f, 1.5f);
        for (int i = 0; i < ObjectCount; ++i) {
            scene.position.push_back({place(random), place(random), place(random)});
            scene.half.push_back(size(random));
        }
    }
    return scene;
}

// kind 0 spheres, 1 boxes (turned unless `turned` is false), 2 polygons, 3 a mix of the three; the
// first `count` cubes of the layout.
void BuildScene(int kind, bool turned = true, int count = ObjectCount) {
    StartLibrary();
    for (int n = 1; n <= ObjectCount; ++n) DeleteObject(n);
    const Scene& s = SceneLayout();
    for (int i = 0; i < count; ++i) {
        const int n = i + 1;
        CreateObject(n, "cube");
        Replace(n, CubeMesh(s.half[size_t(i)]));
        PositionObject(n, s.position[size_t(i)].x, s.position[size_t(i)].y, s.position[size_t(i)].z);
        const int type = kind < 3 ? kind + 1 : i % 3 + 1;
        if (type == 1) {
            SetObjectCollisionToSpheres(n);
            SetObjectRadius(n, s.half[size_t(i)]);
        } else {
            if (turned) RotateObject(n, float(i % 90), float(i % 45), 0);
            if (type == 2)
                SetObjectCollisionToBoxes(n);
            else
                SetObjectCollisionToPolygons(n);
        }
    }
}

void BM_ObjectCollisionAgainstAll(benchmark::State& state) {
    BuildScene(int(state.range(0)));
    int64_t hits = 0;
    for (auto _ : state) {
        for (int a = 1; a <= ObjectCount; ++a) hits += ObjectCollision(a, 0) != 0;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * ObjectCount);
    state.counters["hit_fraction"] = double(hits) / double(state.iterations() * ObjectCount);
    static const char* const names[] = {"spheres", "boxes", "polygons", "mix"};
    state.SetLabel(names[state.range(0)]);
}

// The answer of the brute-force loop for object a (0-based) over plain arrays of centres and
// sizes (the first `count` of them): the number of the last object in creation order that it
// touches (sphere distance or axis-aligned box overlap), 0 for none.
int BruteForceQuery(const std::vector<Vec3>& position, const std::vector<float>& half, bool boxes, int a,
                    int count = ObjectCount) {
    int last = 0;
    const Vec3 pa = position[size_t(a)];
    const float ra = half[size_t(a)];
    for (int b = 0; b < count; ++b) {
        if (b == a) continue;
        const Vec3 d = position[size_t(b)] - pa;
        const float r = ra + half[size_t(b)];
        const bool hit = boxes ? std::fabs(d.x) < r && std::fabs(d.y) < r && std::fabs(d.z) < r
                               : d.x * d.x + d.y * d.y + d.z * d.z < r * r;
        if (hit) last = b + 1;
    }
    return last;
}

// The same queries over plain arrays: all pairs, sphere distance or axis-aligned box overlap.
void BM_BruteForcePairs(benchmark::State& state) {
    const Scene& s = SceneLayout();
    const bool boxes = state.range(0) == 1;
    int64_t hits = 0;
    for (auto _ : state) {
        for (int a = 0; a < ObjectCount; ++a) hits += BruteForceQuery(s.position, s.half, boxes, a) != 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * ObjectCount);
    state.SetLabel(boxes ? "box overlap" : "sphere distance");
}

// ---- Moving objects, each asked what it touches every frame ------------------------------------

// The scene's cubes, unturned, each moving at its own speed and bouncing off the walls of the
// 40-unit cube; the objects are moved with PositionObject between frames (untimed), then every
// one is asked what it touches. The brute-force loop does the same over plain arrays of the same
// centres and sizes, so that both find the same hits in the same order (checked on every frame of
// the engine's run: "mismatches" counts the queries whose answers differ).
struct Motion {
    std::vector<Vec3> position, velocity;
    void Reset() {
        const Scene& s = SceneLayout();
        position = s.position;
        velocity.clear();
        std::mt19937 random(4800);
        std::uniform_real_distribution<float> speed(-0.3f, 0.3f);
        for (size_t i = 0; i < position.size(); ++i)
            velocity.push_back({speed(random), speed(random), speed(random)});
    }
    void Step() {
        for (size_t i = 0; i < position.size(); ++i) {
            Vec3& p = position[i];
            Vec3& v = velocity[i];
            p = p + v;
            if (std::fabs(p.x) > 20) v.x = -v.x;
            if (std::fabs(p.y) > 20) v.y = -v.y;
            if (std::fabs(p.z) > 20) v.z = -v.z;
        }
    }
};

constexpr int MovingFrames = 100;

void BM_MovingObjectsAgainstAll(benchmark::State& state) {
    const bool boxes = state.range(0) == 1;
    const int count = int(state.range(1));
    BuildScene(boxes ? 1 : 0, false, count);
    const Scene& s = SceneLayout();
    Motion m;
    m.Reset();
    std::vector<int> answers(static_cast<size_t>(count));
    int64_t hits = 0, mismatches = 0;
    double sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        m.Step();
        for (int i = 0; i < count; ++i)
            PositionObject(i + 1, m.position[size_t(i)].x, m.position[size_t(i)].y, m.position[size_t(i)].z);
        state.ResumeTiming();
        for (int a = 1; a <= count; ++a) answers[size_t(a - 1)] = ObjectCollision(a, 0);
        state.PauseTiming();
        for (int a = 0; a < count; ++a) {
            hits += answers[size_t(a)] != 0;
            sum += answers[size_t(a)];
            mismatches += answers[size_t(a)] != BruteForceQuery(m.position, s.half, boxes, a, count);
        }
        state.ResumeTiming();
    }
    state.counters["hit_fraction"] = double(hits) / double(state.iterations() * count);
    state.counters["answer_sum"] = sum;
    state.counters["mismatches"] = double(mismatches);
    state.SetLabel(std::string(boxes ? "boxes" : "spheres") + ", " + std::to_string(count));
}

// The worst case for what the walk keeps: each object moved and then asked twice, so that the
// second walk of every object works the kept values out again for one use (mode 1), beside the
// same object asked once after its move (mode 0), which never keeps anything.
void BM_MovedThenAsked(benchmark::State& state) {
    const bool twice = state.range(0) == 1;
    BuildScene(0, false);
    Motion m;
    m.Reset();
    int64_t sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        m.Step();
        state.ResumeTiming();
        for (int a = 1; a <= ObjectCount; ++a) {
            const Vec3& p = m.position[size_t(a - 1)];
            PositionObject(a, p.x, p.y, p.z);
            sum += ObjectCollision(a, 0);
            if (twice) sum += ObjectCollision(a, 0);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetLabel(twice ? "asked twice" : "asked once");
}

void BM_MovingBruteForce(benchmark::State& state) {
    const bool boxes = state.range(0) == 1;
    const int count = int(state.range(1));
    const Scene& s = SceneLayout();
    Motion m;
    m.Reset();
    int64_t hits = 0;
    double sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        m.Step();
        state.ResumeTiming();
        for (int a = 0; a < count; ++a) {
            const int last = BruteForceQuery(m.position, s.half, boxes, a, count);
            hits += last != 0;
            sum += last;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["hit_fraction"] = double(hits) / double(state.iterations() * count);
    state.counters["answer_sum"] = sum;
    state.SetLabel(std::string(boxes ? "box overlap" : "sphere distance") + ", " + std::to_string(count));
}

// ---- Rays against 100 000 triangles -----------------------------------------------------------

constexpr uint32_t Grid = 101;  // 100 x 100 quads: 20 000 triangles a limb, 60 000 indices

struct RayScene {
    ObjectRecord* object = nullptr;
    std::vector<Vec3> world;  // three corners a triangle
    std::vector<std::pair<Vec3, Vec3>> rays;
};

const RayScene& Rays() {
    static RayScene r;
    if (r.object) return r;
    StartLibrary();
    const int n = ObjectCount + 1;
    CreateObjectWithLimbs(n, "terrain", 5);
    ObjectRecord* o = ObjectTable[n];
    FrameRecord* f = o->rootFrame;
    for (int limb = 0; limb < 5; ++limb, f = f->firstChild) {
        std::vector<Vec3> v;
        for (uint32_t y = 0; y < Grid; ++y)
            for (uint32_t x = 0; x < Grid; ++x)
                v.push_back(
                    {float(x) * 0.2f, std::sin(float(x + y) * 0.3f + float(limb)) * 0.5f, float(y) * 0.2f});
        std::vector<uint16_t> idx;
        for (uint32_t y = 0; y + 1 < Grid; ++y)
            for (uint32_t x = 0; x + 1 < Grid; ++x) {
                const uint16_t a = uint16_t(y * Grid + x), b = uint16_t(a + 1), c = uint16_t(a + Grid),
                               d = uint16_t(c + 1);
                idx.insert(idx.end(), {a, b, c, b, d, c});
            }
        delete f->mesh;
        f->mesh = PositionMesh(v, idx);
        if (limb) {
            f->offset = {float(limb) * 2 - 5, float(limb), float(-limb)};
            f->rotation = {float(10 * limb), float(25 * limb), 0};
        }
    }
    FinishNewObject(n, 1.0f);
    PositionObject(n, 3, -2, 5);
    RotateObject(n, 15, 30, 5);
    r.object = o;
    for (int limb = 0; limb < 5; ++limb) {
        const MeshRecord* m = o->limbs[limb]->mesh;
        const Matrix w = math::Multiply(o->limbs[limb]->combinedMatrix, o->placement.worldMatrix);
        const Vec3* v = reinterpret_cast<const Vec3*>(m->vertices);
        for (uint32_t k = 0; k < m->indexCount; ++k)
            r.world.push_back(math::TransformCoord(v[m->indices[k]], w));
    }
    // Rays from above towards random triangles.
    std::mt19937 random(28);
    std::uniform_real_distribution<float> unit(0, 1), wide(-4, 4);
    for (int i = 0; i < 1024; ++i) {
        const size_t t = size_t(random() % 100000) * 3;
        const Vec3 target = r.world[t] + (r.world[t + 1] - r.world[t]) * (unit(random) * 0.5f) +
                            (r.world[t + 2] - r.world[t]) * (unit(random) * 0.5f);
        const Vec3 from = target + Vec3{wide(random), 30, wide(random)};
        r.rays.push_back({from, target});
    }
    return r;
}

void BM_IntersectObject(benchmark::State& state) {
    const RayScene& r = Rays();
    size_t i = 0;
    float sum = 0;
    for (auto _ : state) {
        const auto& [from, to] = r.rays[i++ & 1023];
        // What IntersectObject does: the world matrix brought up to date, then the ray test.
        UpdateObjectWorldMatrix(r.object);
        sum += IntersectObjectWithRay(r.object, from.x, from.y, from.z, to.x, to.y, to.z);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_RayTrianglesBruteForce(benchmark::State& state) {
    const RayScene& r = Rays();
    size_t i = 0;
    float sum = 0;
    for (auto _ : state) {
        const auto& [from, to] = r.rays[i++ & 1023];
        const Vec3 dir = math::Normalize(to - from);
        float best = 0;
        for (size_t t = 0; t < r.world.size(); t += 3) {
            float d = 0;
            if (math::IntersectTriangle(r.world[t], r.world[t + 1], r.world[t + 2], from, dir, nullptr,
                                        nullptr, &d) &&
                d > 0 && (best == 0 || d < best))
                best = d;
        }
        sum += best;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

// ---- Sweeps over 1000 triangles ---------------------------------------------------------------

void BM_SweepEllipsoid(benchmark::State& state) {
    static std::vector<float> floats;
    static std::vector<int32_t> tags;
    if (floats.empty()) {
        auto quad = [](Vec3 o, Vec3 u, Vec3 v) {
            for (const Vec3& p : {o, o + u, o + v, o + u, o + u + v, o + v})
                floats.insert(floats.end(), {p.x, p.y, p.z});
            tags.insert(tags.end(), {1, 1});
        };
        for (int i = 0; i < 20; ++i)
            for (int j = 0; j < 20; ++j)
                quad({-20 + 2.0f * float(i), 0, -20 + 2.0f * float(j)}, {0, 0, 2}, {2, 0, 0});
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j)
                quad({10, -10 + 2.0f * float(i), -10 + 2.0f * float(j)}, {0, 0, 2}, {0, 2, 0});
    }
    std::mt19937 random(2800);
    std::uniform_real_distribution<float> x(-8, 8), z(-6, 6), dx(0, 12), dz(-3, 3), height(1.2f, 4);
    std::vector<std::pair<Vec3, Vec3>> moves;
    for (int k = 0; k < 1024; ++k) {
        const Vec3 from{x(random), height(random), z(random)};
        moves.push_back({from, from + Vec3{dx(random), k % 3 ? -5.0f : 0.0f, dz(random)}});
    }
    size_t i = 0;
    int64_t contacts = 0;
    for (auto _ : state) {
        const auto& [from, to] = moves[i++ & 1023];
        SetupEllipsoidWorldCollision(int32_t(floats.size()), floats.data(), tags.data());
        contacts += SweepEllipsoidThroughWorld(from.x, from.y, from.z, to.x, to.y, to.z, 1, 1, 1, 1);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["contact_fraction"] = double(contacts) / double(state.iterations());
    state.SetLabel("1000 triangles");
}

// StaticLineOfSight past 50 static boxes spread over a 1000-unit line that none of them blocks:
// 0 a level line at a step of 1, 1 the same line at a step of 1e-30 (raised to the float spacing
// near 1000, 2^-14), 2 a line at that step that climbs toward the boxes without reaching them, so
// that no box can be ruled out before the walk's end.
void BM_StaticLineOfSight(benchmark::State& state) {
    StartLibrary();
    DeleteStaticCollisionBoxes();
    for (int i = 0; i < 50; ++i) AddStaticCollisionBox(20.0f * float(i), 5, -1, 20.0f * float(i) + 10, 6, 1);
    const int kind = int(state.range(0));
    const float step = kind == 0 ? 1.0f : 1e-30f, rise = kind == 2 ? 1.0f : 0.0f;
    int64_t blocked = 0;
    uint64_t steps = 0;
    for (auto _ : state) {
        blocked += StaticLineOfSight(0, 0, 0, 1000, rise, 0, 0.5f, step);
        steps += StaticSightSteps;
    }
    state.counters["blocked"] = double(blocked);
    state.counters["steps"] = double(steps) / double(state.iterations());
    state.SetLabel(kind == 0 ? "step 1" : kind == 1 ? "step 1e-30, level" : "step 1e-30, climbing");
    DeleteStaticCollisionBoxes();
}

}  // namespace

BENCHMARK(BM_StaticLineOfSight)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectCollisionAgainstAll)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BruteForcePairs)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
// Alternating, so that a loaded machine weighs on both alike: spheres, then boxes, of 1000 objects
// and of the first 100.
BENCHMARK(BM_MovingObjectsAgainstAll)
    ->Args({0, 1000})
    ->Iterations(MovingFrames)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovingBruteForce)->Args({0, 1000})->Iterations(MovingFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovingObjectsAgainstAll)
    ->Args({1, 1000})
    ->Iterations(MovingFrames)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovingBruteForce)->Args({1, 1000})->Iterations(MovingFrames)->Unit(benchmark::kMillisecond);
// A hundred objects take a tenth of the time a frame, so ten times the frames.
BENCHMARK(BM_MovingObjectsAgainstAll)
    ->Args({0, 100})
    ->Iterations(10 * MovingFrames)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovingBruteForce)->Args({0, 100})->Iterations(10 * MovingFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovingObjectsAgainstAll)
    ->Args({1, 100})
    ->Iterations(10 * MovingFrames)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovingBruteForce)->Args({1, 100})->Iterations(10 * MovingFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovedThenAsked)->Arg(0)->Arg(1)->Iterations(MovingFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectObject)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayTrianglesBruteForce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SweepEllipsoid)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
