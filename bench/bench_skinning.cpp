// CPU skinning per frame: a mesh of 10 000 vertices (position, normal, one texture set), each
// weighted to 4 of 16 bones, posed by SkinMeshVertices (bone matrices, then every influence bone
// by bone from the base vertices) and through the limb step with a new frame each time; beside
// plain loops of the same arithmetic (one affine and one direction transform per influence) over
// flat arrays, vertex by vertex and bone by bone. Runs headless; take medians over repetitions on
// a loaded machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "objects/mesh/mesh_ops_internal.h"
#include "objects/objects_internal.h"

namespace {

using namespace korvo;
using namespace korvo::objects;

// With 10 000 vertices over 16 bones, every bone is first choice for 625 vertices, and with four
// influences a vertex each bone's list holds 2500 entries.
constexpr uint32_t Vertices = 10000, Bones = 16, WeightsPerVertex = 4;
// The offsets must stay distinct modulo Bones, or a vertex would list the same bone twice. Vertex
// 10 gets bones 10, 11, 15 and (10 + 11) % 16 = 5.
constexpr uint32_t Offsets[WeightsPerVertex] = {0, 1, 5, 11};
// The weights add up to 1, so the blended sums need no division afterwards.
constexpr float Weights[WeightsPerVertex] = {0.4f, 0.3f, 0.2f, 0.1f};

uint32_t BoneOf(uint32_t v, uint32_t k) { return (v + Offsets[k]) % Bones; }

// The bone frames' matrices: each bone turned and moved a little by `t`.
std::vector<Matrix> FrameMatrices(float t) {
    std::vector<Matrix> m(Bones);
    for (uint32_t b = 0; b < Bones; ++b)
        m[b] = math::Multiply(math::RotationY(0.1f * float(b) + t), math::Translation(float(b), t, 0));
    return m;
}

// The mesh's boneMatrices point at the elements of frames, so frames must not be resized while the
// mesh is in use.
struct SkinnedMesh {
    SkinnedMesh() : frames(FrameMatrices(0)) {
        mesh = new MeshRecord;
        AllocateMeshData(mesh, gfx::FvfXyz | gfx::FvfNormal | gfx::FvfTex1, Vertices, 0);
        for (uint32_t v = 0; v < Vertices; ++v) {
            // Eight floats make the 32-byte vertex: position, normal, texture coordinates. The
            // vertices form a 100 x 100 grid, so vertex 250 lies at x = 50, y = 2.
            const float f[8] = {float(v % 100), float(v / 100), std::sin(float(v)), 0, 1, 0, 0, 0};
            std::memcpy(mesh->vertices + size_t(v) * 32, f, 32);
        }
        mesh->boneCount = Bones;
        mesh->bones = new BoneRecord[Bones];
        mesh->boneMatrices = AllocateArray<Matrix*>(Bones);
        // Turns the per-vertex choice of bones into per-bone lists. Entry i of a bone's index list
        // and entry i of its weight list belong together, so both are pushed in the same step.
        std::vector<std::vector<uint32_t>> byBone(Bones);
        std::vector<std::vector<float>> weightsByBone(Bones);
        for (uint32_t v = 0; v < Vertices; ++v)
            for (uint32_t k = 0; k < WeightsPerVertex; ++k) {
                byBone[BoneOf(v, k)].push_back(v);
                weightsByBone[BoneOf(v, k)].push_back(Weights[k]);
            }
        for (uint32_t b = 0; b < Bones; ++b) {
            BoneRecord& bone = mesh->bones[b];
            bone.influenceCount = uint32_t(byBone[b].size());
            bone.vertexIndices = AllocateArray<uint32_t>(bone.influenceCount);
            bone.weights = AllocateArray<float>(bone.influenceCount);
            std::memcpy(bone.vertexIndices, byBone[b].data(), byBone[b].size() * 4);
            std::memcpy(bone.weights, weightsByBone[b].data(), weightsByBone[b].size() * 4);
            // Takes the bone's own place, x = b, to the origin, the counterpart of the +b
            // translation in FrameMatrices.
            bone.offsetMatrix = math::Translation(-float(b), 0, 0);
            mesh->boneMatrices[b] = &frames[b];
        }
        // Comes after the vertex fill, because posing starts from these base vertices.
        KeepOriginalVertices(mesh);
    }
    ~SkinnedMesh() { delete mesh; }
    std::vector<Matrix> frames;
    MeshRecord* mesh = nullptr;
};

void BM_SkinMeshVertices(benchmark::State& state) {
    SkinnedMesh s;
    for (auto _ : state) {
        SkinMeshVertices(nullptr, nullptr, s.mesh);
        benchmark::DoNotOptimize(s.mesh->vertices);
        benchmark::ClobberMemory();
    }
    // The library multiplies this by the iteration count and divides by the elapsed time: at 100
    // microseconds an iteration it shows 100 million vertices/s.
    state.counters["vertices/s"] =
        benchmark::Counter(double(Vertices), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SkinMeshVertices)->Unit(benchmark::kMicrosecond);

// Through the limb step as the renderer calls it, the frame moving every time.
void BM_AnimateLimbNewFrame(benchmark::State& state) {
    SkinnedMesh s;
    ObjectRecord object;
    FrameRecord limb;
    limb.mesh = s.mesh;
    float frame = 0;
    for (auto _ : state) {
        // Counts 1, 2, 3 and so on, so currentFrame is one ahead of the appliedFrame stored in the
        // previous pass.
        object.currentFrame = frame += 1;
        AnimateLimb(&object, &limb);
        object.appliedFrame = object.currentFrame;
        benchmark::DoNotOptimize(s.mesh->vertices);
    }
    // The mesh belongs to s, which deletes it; the limb lets go of it before its own destruction.
    limb.mesh = nullptr;
    state.counters["vertices/s"] =
        benchmark::Counter(double(Vertices), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AnimateLimbNewFrame)->Unit(benchmark::kMicrosecond);

// The same arithmetic over flat arrays: positions and normals, 4 (bone, weight) pairs a vertex.
struct FlatData {
    FlatData() : position(Vertices), normal(Vertices), out(Vertices), outNormal(Vertices) {
        for (uint32_t v = 0; v < Vertices; ++v) {
            position[v] = {float(v % 100), float(v / 100), std::sin(float(v))};
            normal[v] = {0, 1, 0};
            for (uint32_t k = 0; k < WeightsPerVertex; ++k) {
                bone[v][k] = BoneOf(v, k);
                weight[v][k] = Weights[k];
            }
        }
        // Same pose and offsets as SkinnedMesh, so the flat loops work on equal input.
        const std::vector<Matrix> frames = FrameMatrices(0);
        for (uint32_t b = 0; b < Bones; ++b) offsets[b] = math::Translation(-float(b), 0, 0);
        for (uint32_t b = 0; b < Bones; ++b) matrices[b] = math::Multiply(offsets[b], frames[b]);
    }
    std::vector<math::Vec3> position, normal, out, outNormal;
    // This table and the weights take 160 000 bytes each, which is why the benchmarks create
    // FlatData with new and not on the stack.
    uint32_t bone[Vertices][WeightsPerVertex];
    float weight[Vertices][WeightsPerVertex];
    Matrix offsets[Bones], matrices[Bones];
};

// Row vector times matrix with an implied w of 1: row 3 holds the translation, and the fourth
// column is not read.
inline math::Vec3 Affine(math::Vec3 p, const Matrix& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}
// Leaves out row 3, since moving a bone must not change a normal. The result is not renormalised.
inline math::Vec3 Direction(math::Vec3 p, const Matrix& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2]};
}

void BM_FlatLoopByVertex(benchmark::State& state) {
    auto* d = new FlatData;
    const std::vector<Matrix> frames = FrameMatrices(0);
    for (auto _ : state) {
        // Rebuilt inside the timed loop, although the pose stays the same, so that the cost of the
        // bone matrices is counted here too.
        for (uint32_t b = 0; b < Bones; ++b) d->matrices[b] = math::Multiply(d->offsets[b], frames[b]);
        for (uint32_t v = 0; v < Vertices; ++v) {
            math::Vec3 p{}, n{};
            for (uint32_t k = 0; k < WeightsPerVertex; ++k) {
                const Matrix& m = d->matrices[d->bone[v][k]];
                const float w = d->weight[v][k];
                // If the four bones put x at 10, 12, 14 and 20, the sum is 4 + 3.6 + 2.8 + 2 =
                // 12.4.
                p = p + Affine(d->position[v], m) * w;
                n = n + Direction(d->normal[v], m) * w;
            }
            d->out[v] = p;
            d->outNormal[v] = n;
        }
        benchmark::DoNotOptimize(d->out.data());
        benchmark::ClobberMemory();
    }
    delete d;
    state.counters["vertices/s"] =
        benchmark::Counter(double(Vertices), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FlatLoopByVertex)->Unit(benchmark::kMicrosecond);

// Bone by bone, as the mesh's bone records list the influences, over the flat arrays.
void BM_FlatLoopByBone(benchmark::State& state) {
    auto* d = new FlatData;
    SkinnedMesh s;  // for its influence lists
    const std::vector<Matrix> frames = FrameMatrices(0);
    std::vector<uint8_t> touched(Vertices);
    for (auto _ : state) {
        for (uint32_t b = 0; b < Bones; ++b) d->matrices[b] = math::Multiply(d->offsets[b], frames[b]);
        // Without this reset every pass after the first would add to the previous pass's results.
        std::fill(touched.begin(), touched.end(), 0);
        for (uint32_t b = 0; b < Bones; ++b) {
            const BoneRecord& bone = s.mesh->bones[b];
            const Matrix& m = d->matrices[b];
            for (uint32_t k = 0; k < bone.influenceCount; ++k) {
                const uint32_t v = bone.vertexIndices[k];
                const float w = bone.weights[k];
                const math::Vec3 p = Affine(d->position[v], m) * w, n = Direction(d->normal[v], m) * w;
                // The first influence to reach a vertex overwrites the old output and later ones
                // add, so out needs no clearing. Vertex 10 is stored by bone 5 with weight 0.1,
                // then bones 10, 11 and 15 add 0.4, 0.3 and 0.2.
                d->out[v] = touched[v] ? d->out[v] + p : p;
                d->outNormal[v] = touched[v] ? d->outNormal[v] + n : n;
                // Set only after both outputs are written, because the position and the normal
                // test the same flag.
                touched[v] = 1;
            }
        }
        benchmark::DoNotOptimize(d->out.data());
        benchmark::ClobberMemory();
    }
    delete d;
    state.counters["vertices/s"] =
        benchmark::Counter(double(Vertices), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FlatLoopByBone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
