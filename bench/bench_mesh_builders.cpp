// The mesh geometry builders and shadow volumes of the 3-D object library: boxes and spheres
// (12 x 12 and 64 x 64) per second, a transformed copy of 10 000 vertices, voxel boxes (20, 1, 20)
// of a box, the reduction of a 10 000-vertex sphere to 1 000 vertices, the shadow volume of a
// 2 000-triangle mesh, and its extrusion on the processor per frame, skinned and not. Runs
// headless; take medians over repetitions on a loaded machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "objects/mesh/mesh_builders_internal.h"
#include "objects/objects_internal.h"

namespace {

using namespace korvo;
using namespace korvo::objects;
using Mesh = std::unique_ptr<MeshRecord>;

// Builds, copies, converts, reduces and extrudes meshes inside benchmark loops and reports whole
// operations per second. Whatever a function prepares before its state loop stays outside the
// timing, while records made inside the loop are timed together with their release. The box,
// sphere and voxel cases call the library's builders directly; the shadow cases start from a torus
// assembled here vertex by vertex, with or without bones. Some cases also publish counters, such
// as vertex counts, that put the speed into proportion.
constexpr uint32_t Fvf274 = 274;

// A closed torus of 25 x 40 quads: 1 000 vertices, 2 000 triangles.
Mesh Torus() {
    constexpr uint32_t rings = 25, segments = 40;
    Mesh m(new MeshRecord);
    AllocateMeshData(m.get(), Fvf274, rings * segments, rings * segments * 6);
    const VertexWriter out(m.get());
    for (uint32_t r = 0; r < rings; ++r)
        for (uint32_t s = 0; s < segments; ++s) {
            const float a = float(r) * 6.2831853f / rings, b = float(s) * 6.2831853f / segments;
            // The normal has unit length, so it doubles as the offset from the tube's centre line:
            // radius 5 around the y axis, tube radius 1.
            const math::Vec3 n{std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)};
            const math::Vec3 p{std::cos(a) * 5 + n.x, n.y, std::sin(a) * 5 + n.z};
            out.Write(m->vertices, r * segments + s, p, n, 0, float(r) / rings, float(s) / segments);
        }
    uint32_t k = 0;
    for (uint32_t r = 0; r < rings; ++r)
        for (uint32_t s = 0; s < segments; ++s) {
            // The modulo joins the last ring and segment to the first, which closes the surface
            // without duplicate vertices. For r = 24, s = 39 the corners are a = 999, b = 960, c =
            // 39 and d = 0. The highest index, 999, fits 16 bits.
            const uint16_t a = uint16_t(r * segments + s), b = uint16_t(r * segments + (s + 1) % segments),
                           c = uint16_t(((r + 1) % rings) * segments + s),
                           d = uint16_t(((r + 1) % rings) * segments + (s + 1) % segments);
            // The two triangles run along their shared edge in opposite directions, b to c and
            // then c to b, so both wind the same way.
            for (uint16_t i : {a, b, c, c, b, d}) m->indices[k++] = i;
        }
    m->drawVertexCount = m->vertexCount;
    m->drawPrimitiveCount = m->indexCount / 3;
    KeepOriginalVertices(m.get());
    return m;
}

// Four bones, each moving a quarter of the torus's rings with weight 1.
struct SkinnedTorus {
    SkinnedTorus() : mesh(Torus()) {
        mesh->boneCount = 4;
        mesh->bones = new BoneRecord[4];
        mesh->boneMatrices = AllocateArray<math::Matrix*>(4);
        // 1 000 / 4 = 250 leaves no remainder, so every vertex gets exactly one bone. That is six
        // and a quarter rings: bone 1 starts at vertex 250, which is ring 6, segment 10.
        const uint32_t quarter = mesh->vertexCount / 4;
        for (uint32_t b = 0; b < 4; ++b) {
            BoneRecord& bone = mesh->bones[b];
            bone.influenceCount = quarter;
            bone.vertexIndices = AllocateArray<uint32_t>(quarter);
            bone.weights = AllocateArray<float>(quarter);
            for (uint32_t k = 0; k < quarter; ++k) {
                bone.vertexIndices[k] = b * quarter + k;
                bone.weights[k] = 1;
            }
            bone.offsetMatrix = math::Identity();
            poses[b] = math::Identity();
            // The mesh keeps pointers into this object, so a later write to poses reaches it
            // without another call. Moving a SkinnedTorus would leave these pointers aimed at the
            // old object.
            mesh->boneMatrices[b] = &poses[b];
        }
    }
    // Declared before mesh so that the matrices outlive the record pointing at them.
    math::Matrix poses[4];
    Mesh mesh;
};

void BM_Box(benchmark::State& state) {
    for (auto _ : state) {
        MeshRecord m;
        MakeBoxMesh(true, &m, -1, -1, -1, 1, 1, 1, Fvf274, 0);
        benchmark::DoNotOptimize(m.vertices);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Box);

void BM_Sphere(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    for (auto _ : state) {
        MeshRecord m;
        MakeSphereMesh(true, &m, 0, 0, 0, 1, n, n, Fvf274, 0);
        benchmark::DoNotOptimize(m.vertices);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Sphere)->Arg(12)->Arg(64);

void BM_TransformedCopy10000(benchmark::State& state) {
    MeshRecord source;
    MakeSphereMesh(true, &source, 0, 0, 0, 1, 99, 99, Fvf274, 0);  // 100 x 100 vertices
    MeshRecord copy;
    // The scaling is uniform, so the order of the two factors does not change the result.
    const math::Matrix turn = math::Multiply(math::RotationY(0.3f), math::Scaling(2, 2, 2));
    for (auto _ : state) {
        CopyMeshTransformed(&copy, &source, &turn);
        benchmark::DoNotOptimize(copy.vertices);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["vertices"] = double(source.vertexCount);
}
BENCHMARK(BM_TransformedCopy10000);

void BM_VoxelBoxes20x1x20(benchmark::State& state) {
    for (auto _ : state) {
        MeshRecord m;
        // The conversion works on the record itself, so each pass needs a fresh box, and the time
        // includes making it.
        MakeBoxMesh(true, &m, 0, 0, 0, 40, 10, 40, Fvf274, 0);
        ConvertMeshToVoxelBoxes(&m, 0, 0, 20, 1, 20);
        benchmark::DoNotOptimize(m.vertices);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VoxelBoxes20x1x20);

void BM_ReduceSphere10000To1000(benchmark::State& state) {
    MeshRecord sphere;
    MakeSphereMesh(true, &sphere, 0, 0, 0, 10, 99, 99, Fvf274, 0);
    uint32_t vertices = 0, skirt = 0;
    for (auto _ : state) {
        MeshRecord* out = nullptr;
        if (!ReduceMesh(&sphere, 1000, &out)) {
            state.SkipWithError("the sphere could not be reduced");
            break;
        }
        // The reduced vertices, before the skirt's copies at y = -1.
        vertices = out->vertexCount;
        float y = 0;
        // Walks back from the last vertex and stops at the first whose y, the float 4 bytes in,
        // differs from -1. The count is tested first, so an empty mesh is never read.
        while (vertices > 0 &&
               (std::memcpy(&y, out->vertices + size_t(vertices - 1) * out->vertexSize + 4, 4), y == -1.0f))
            --vertices;
        skirt = out->vertexCount - vertices;
        delete out;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["reduced_vertices"] = double(vertices);
    state.counters["skirt_vertices"] = double(skirt);
}
BENCHMARK(BM_ReduceSphere10000To1000)->Unit(benchmark::kMillisecond);

void BM_ShadowVolume2000Triangles(benchmark::State& state) {
    Mesh torus = Torus();
    for (auto _ : state) {
        MeshRecord* volume = nullptr;
        MakeShadowVolumeMesh(torus.get(), &volume, 0);
        benchmark::DoNotOptimize(volume);
        delete volume;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShadowVolume2000Triangles)->Unit(benchmark::kMicrosecond);

void BM_ShadowExtrusionPerFrame(benchmark::State& state) {
    const bool skinned = state.range(0) != 0;
    SkinnedTorus s;
    Mesh plain = Torus();
    MeshRecord* source = skinned ? s.mesh.get() : plain.get();
    MeshRecord* volume = nullptr;
    MakeShadowVolumeMesh(source, &volume, 0);
    // Takes ownership of the volume, which is built once and then updated in place through the raw
    // pointer. Being declared last of the meshes, it is released before its source.
    Mesh owned(volume);
    float t = 0;
    for (auto _ : state) {
        t += 0.01f;
        if (skinned)
            for (int b = 0; b < 4; ++b) s.poses[b] = math::Translation(std::sin(t + float(b)), 0, 0);
        // The point circles at radius 50 and height 40, about 628 passes to a turn, so successive
        // passes get different input.
        UpdateShadowVolume(std::cos(t) * 50, 40, std::sin(t) * 50, -1, source, volume, nullptr);
        benchmark::DoNotOptimize(volume->vertices);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["volume_vertices"] = double(volume->vertexCount);
}
BENCHMARK(BM_ShadowExtrusionPerFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
