// The 3-D object library's model files and culling: saving and loading a model of 100 000
// triangles (five limbs of 20 000 indexed triangles, each mesh with bones and two texture slots,
// and a 100-frame animation), reported as models and megabytes per second with the file size and
// the peak memory each takes; and frustum tests per second (spheres and boxes against the view
// frustum). Runs headless; take medians over repetitions on a loaded machine.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "objects/objects_internal.h"
#include "platform/os/os.h"

namespace {

using namespace korvo;
using namespace korvo::objects;

// Indices are 16-bit, so Grid must stay at or below 256: 101 x 101 gives 10 201 vertices, with 10
// 200 as the highest index.
constexpr uint32_t Grid = 101;  // 101 x 101 vertices: 100 x 100 quads, 20 000 triangles a limb

// Builds one limb as a sheet rippling around depth z. The caller takes ownership of the mesh and
// the arrays hung on it.
MeshRecord* GridMesh(float z) {
    auto* m = new MeshRecord;
    m->fvf = 0x112;
    m->vertexSize = 32;
    m->vertexCount = Grid * Grid;
    m->vertices = AllocateArray<uint8_t>(size_t(m->vertexCount) * 32);
    auto* f = reinterpret_cast<float*>(m->vertices);
    for (uint32_t y = 0; y < Grid; ++y)
        for (uint32_t x = 0; x < Grid; ++x) {
            // The stride of 8 floats matches the 32 bytes of vertexSize; the two must change
            // together.
            float* v = f + (y * Grid + x) * 8;
            v[0] = float(x);
            v[1] = float(y);
            v[2] = z + std::sin(float(x + y) * 0.1f);
            v[4] = 1;
            v[6] = float(x) / 100.0f;
            v[7] = float(y) / 100.0f;
        }
    m->indexCount = (Grid - 1) * (Grid - 1) * 6;
    m->indices = AllocateArray<uint16_t>(m->indexCount);
    uint32_t k = 0;
    for (uint32_t y = 0; y + 1 < Grid; ++y)
        for (uint32_t x = 0; x + 1 < Grid; ++x) {
            // The corners of a quad: a and b on row y, c and d on the row after. The first quad
            // has 0, 1, 101, 102; the last, at x = y = 99, has 10098, 10099, 10199, 10200.
            const uint16_t a = uint16_t(y * Grid + x), b = uint16_t(a + 1), c = uint16_t(a + Grid),
                           d = uint16_t(c + 1);
            // Two triangles share the edge b-c and wind the same way: for the first quad 0, 1, 101
            // and 1, 102, 101.
            for (uint16_t i : {a, b, c, b, d, c}) m->indices[k++] = i;
        }
    m->drawVertexCount = m->vertexCount;
    m->drawPrimitiveCount = m->indexCount / 3;
    // Four bones, each moving a quarter of the vertices.
    m->boneCount = 4;
    m->bones = new BoneRecord[4];
    for (uint32_t b = 0; b < 4; ++b) {
        BoneRecord& bone = m->bones[b];
        std::snprintf(bone.name, sizeof bone.name, "limb%u", b);
        // The division rounds down: 10 201 / 4 is 2550. Bone 0 takes vertices 0 to 2549 and bone 3
        // takes 7650 to 10 199, so vertex 10 200 belongs to no bone.
        bone.influenceCount = m->vertexCount / 4;
        bone.vertexIndices = AllocateArray<uint32_t>(bone.influenceCount);
        bone.weights = AllocateArray<float>(bone.influenceCount);
        for (uint32_t i = 0; i < bone.influenceCount; ++i) {
            bone.vertexIndices[i] = b * bone.influenceCount + i;
            bone.weights[i] = 1.0f;
        }
        bone.offsetMatrix = math::Identity();
    }
    m->textureCount = 2;
    m->textures = new TextureSlot[2];
    std::snprintf(m->textures[0].fileName, NameSize, "grid.png");
    std::snprintf(m->textures[1].fileName, NameSize, "detail.dds");
    return m;
}

// Makes five sibling frames with a mesh each and one animation set with a track for each frame.
// The caller owns the result; the benchmarks hold it in a unique_ptr.
ObjectRecord* BigModel() {
    auto* o = new ObjectRecord;
    FrameRecord** slot = &o->rootFrame;
    for (int l = 0; l < 5; ++l) {
        auto* f = new FrameRecord;
        std::snprintf(f->name, NameSize, "limb%d", l);
        f->mesh = GridMesh(float(l) * 10);
        *slot = f;
        // slot holds the address of the link to fill next: first rootFrame, then the nextSibling
        // of the frame just added. This keeps limb0 to limb4 in order without a special case for
        // the first.
        slot = &f->nextSibling;
    }
    o->animationSets = new AnimationSet;
    o->animationSets->length = 100;
    AnimationTrack** track = &o->animationSets->firstTrack;
    for (int l = 0; l < 5; ++l) {
        auto* t = new AnimationTrack;
        // The same text as the frame's name above, so each track names one limb.
        std::snprintf(t->frameName, NameSize, "limb%d", l);
        t->positionKeyCount = t->rotationKeyCount = t->scaleKeyCount = 100;
        t->positionKeys = AllocateArray<AnimationVectorKey>(100);
        t->rotationKeys = AllocateArray<AnimationRotationKey>(100);
        t->scaleKeys = AllocateArray<AnimationVectorKey>(100);
        for (uint32_t k = 0; k < 100; ++k) {
            t->positionKeys[k] = {k, {float(k), 0, 0}, {1, 0, 0}};
            // Sine and cosine of one angle, so the four components keep unit length at every key:
            // 0, 0, 0, 1 at key 0.
            t->rotationKeys[k] = {k, 0, std::sin(float(k) * 0.01f), 0, std::cos(float(k) * 0.01f)};
            t->scaleKeys[k] = {k, {1, 1, 1}, {}};
        }
        *track = t;
        track = &t->nextTrack;
    }
    return o;
}

// Linux reports ru_maxrss in kilobytes. It is a high-water mark that does not fall when memory is
// freed, hence the separate process for each measurement.
double PeakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// The second number in statm counts resident pages: 25 600 pages of 4096 bytes make 100 MB.
// Returns 0 if the file can't be opened or parsed.
double ResidentMegabytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// The peak memory one run of `work` adds, measured in a child process (whose peak starts at
// what it holds when it begins).
template <class Prepare, class Work>
double PeakGrowth(Prepare&& prepare, Work&& work) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        // Runs before the base is read, so that what the work needs as input is part of the base
        // and not of the growth.
        auto held = prepare();
        malloc_trim(0);  // freed pages go back, so that the peak counts what the work takes
        const double base = ResidentMegabytes();
        work(held);
        const double grown = PeakMegabytes() - base;
        if (write(fds[1], &grown, sizeof grown) != sizeof grown) _exit(1);
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // which could otherwise print the benchmark's output twice.
        _exit(0);
    }
    double grown = -1;
    if (read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    close(fds[0]);
    close(fds[1]);
    int status = 0;
    waitpid(child, &status, 0);
    return grown;
}

// Both model benchmarks use this one path, each overwriting what the other left there.
std::string ModelPath() { return os::PrivateTempFolder() + "/bench_model.kmo"; }

void BM_SaveModel(benchmark::State& state) {
    std::unique_ptr<ObjectRecord> model(BigModel());
    const std::string path = ModelPath();
    uint32_t size = 0;
    // The child builds its own model in the prepare step, so the figure covers the block and the
    // file writing but not the model.
    const double peak = PeakGrowth([] { return std::unique_ptr<ObjectRecord>(BigModel()); },
                                   [&](std::unique_ptr<ObjectRecord>& o) {
                                       uint8_t* block = nullptr;
                                       uint32_t n = 0;
                                       SaveObjectToBlock(o.get(), &block, &n);
                                       WriteModelFile(path.c_str(), block, n, true);
                                       delete[] block;
                                   });
    for (auto _ : state) {
        uint8_t* block = nullptr;
        if (!SaveObjectToBlock(model.get(), &block, &size) ||
            !WriteModelFile(path.c_str(), block, size, true))
            state.SkipWithError("save failed");
        delete[] block;
    }
    // One item is one whole model, so items per second reads as models per second.
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["file_MB"] = double(size) / (1 << 20);
    state.counters["peak_MB"] = peak;
}

void BM_LoadModel(benchmark::State& state) {
    const std::string path = ModelPath();
    {
        // Writes its own file, since this benchmark is registered ahead of BM_SaveModel. The scope
        // frees the model before the measurement forks.
        std::unique_ptr<ObjectRecord> model(BigModel());
        uint8_t* block = nullptr;
        uint32_t size = 0;
        SaveObjectToBlock(model.get(), &block, &size);
        WriteModelFile(path.c_str(), block, size, true);
        delete[] block;
    }
    uint32_t size = 0;
    // Nothing is prepared, so the growth includes both the file block and the object built from
    // it, which are alive together until FreeModelBlock.
    const double peak = PeakGrowth([] { return 0; },
                                   [&](int) {
                                       uint8_t* block = nullptr;
                                       uint32_t n = 0;
                                       ObjectRecord* o = nullptr;
                                       ReadModelFile(path.c_str(), &block, &n);
                                       LoadObjectFromBlock(block, n, &o);
                                       FreeModelBlock(block);
                                       delete o;
                                   });
    for (auto _ : state) {
        uint8_t* block = nullptr;
        ObjectRecord* o = nullptr;
        if (!ReadModelFile(path.c_str(), &block, &size) || !LoadObjectFromBlock(block, size, &o))
            state.SkipWithError("load failed");
        // Blocks from ReadModelFile go back through FreeModelBlock, while those from
        // SaveObjectToBlock take delete[].
        FreeModelBlock(block);
        delete o;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["file_MB"] = double(size) / (1 << 20);
    state.counters["peak_MB"] = peak;
}

void BM_FrustumTests(benchmark::State& state) {
    BuildViewFrustumFrom(math::Identity(), math::PerspectiveFovLH(1.0f, 1.333f, 1.0f, 5000.0f), 0);
    // A fixed seed gives every run the same points, so that timings compare.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-2000, 2000);
    std::vector<math::Vec3> points(4096);
    // x and y span -2000 to 2000 and z 0 to 4000, which mixes hits and misses: at z = 1000 the
    // frustum reaches only about 546 up and 728 sideways.
    for (auto& p : points) p = {d(rng), d(rng), d(rng) + 2000};
    size_t i = 0, inside = 0;
    for (auto _ : state) {
        // The mask wraps the index, 4096 becoming 0 again. It works only while the number of
        // points is a power of two and the mask is one less.
        const math::Vec3& p = points[i++ & 4095];
        inside += SphereInFrustum(p.x, p.y, p.z, 20.0f);
        inside += BoxInViewFrustum(p, {10, 10, 10});
    }
    // Using the sum keeps the compiler from dropping the tests as dead code.
    benchmark::DoNotOptimize(inside);
    // Each pass makes two tests, one sphere and one box.
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}

BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrustumTests);

}  // namespace

BENCHMARK_MAIN();
