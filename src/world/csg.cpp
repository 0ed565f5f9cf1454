// CSG of two meshes through the BSP compiler. Types 1 to 3 work on world-space copies of both
// meshes: the compilers read the copies, the result (a welded triangle list of 32-byte vertices)
// goes into A and is put back into A's own space. B is only read, so it ends exactly as it was;
// A changes only when the whole operation succeeded. Type 4 cuts A's triangles out with B's box.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "objects/core/layouts_internal.h"
#include "objects/core/records_internal.h"
#include "world/csg.h"
#include "world/csg_internal.h"

namespace korvo::world {

using objects::MeshRecord;

namespace {

constexpr uint32_t Format274 = 274;
constexpr size_t MaxIndices = 65535;
constexpr size_t MaxVertices = 65535;

CompilerMeshServices meshServices;

float ReadFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}
void WriteFloat(uint8_t* p, float f) { std::memcpy(p, &f, sizeof f); }

// The position offsets of a mesh in bytes, or false for a format without a position.
bool PositionOffsets(const MeshRecord* mesh, int32_t (&offset)[3]) {
    objects::VertexComponentOffsets o;
    objects::GetVertexComponentOffsets(mesh, &o);
    if (o[objects::VeZ] == 0) return false;
    for (int k = 0; k < 3; ++k) offset[k] = 4 * o[objects::VeX + k];
    return offset[2] + 4 <= static_cast<int32_t>(mesh->vertexSize);
}

Vec3 ReadPosition(const MeshRecord* mesh, uint32_t vertex, const int32_t (&offset)[3]) {
    const uint8_t* v = mesh->vertices + size_t(vertex) * mesh->vertexSize;
    return {ReadFloat(v + offset[0]), ReadFloat(v + offset[1]), ReadFloat(v + offset[2])};
}

// A world-space working copy of a mesh; null when it cannot be made.
std::unique_ptr<MeshRecord> WorldCopy(const MeshRecord* mesh, const Matrix& matrix) {
    auto copy = std::make_unique<MeshRecord>();
    if (!objects::CopyMeshGeometry(copy.get(), mesh)) return nullptr;
    cCSG::TransformMeshPositions(copy.get(), matrix);
    objects::CalculateMeshBounds(copy.get());
    return copy;
}

Vec3 SortedMin(const Vec3& a, const Vec3& b) {
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
}
Vec3 SortedMax(const Vec3& a, const Vec3& b) {
    return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}

// Equality of vertices as VerticesEqual has it, by key: -0 and 0 are one value; a vertex holding
// a NaN equals nothing and is never filed.
struct VertexKey {
    uint32_t bits[8];
    bool operator==(const VertexKey& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
};
struct VertexKeyHash {
    size_t operator()(const VertexKey& k) const {
        uint64_t h = 1469598103934665603ull;
        for (uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
        return static_cast<size_t>(h ^ (h >> 32));
    }
};
bool KeyOf(const cVertex& v, VertexKey* key) {
    const float* f = &v.x;
    for (int k = 0; k < 8; ++k) {
        if (std::isnan(f[k])) return false;
        float value = f[k] == 0.0f ? 0.0f : f[k];
        std::memcpy(&key->bits[k], &value, 4);
    }
    return true;
}

}  // namespace

void BindCompilerMeshServices(const CompilerMeshServices& services) { meshServices = services; }
const CompilerMeshServices& GetCompilerMeshServices() { return meshServices; }

void ApplyClipSetting(cCompiler& compiler) {
    uint8_t off = 0;
    compiler.SetOption(OptionHSR, &off);
    CompilerOptionGroup1 group1;
    group1.stage2 = 0;
    compiler.SetOption(OptionGroup1, &group1);
    BSPOptions bsp;
    bsp.enabled = 1;
    bsp.faceListMode = 0;
    bsp.spare = 0;
    compiler.SetOption(OptionBSP, &bsp);
    CompilerStage4Options stage4;
    stage4.enabled = 0;
    compiler.SetOption(OptionStage4, &stage4);
    CompilerStage5Options stage5;
    stage5.enabled = 0;
    compiler.SetOption(OptionStage5, &stage5);
    compiler.SetOption(OptionStage6, &off);
}

void ApplyMergeSetting(cCompiler& compiler) {
    ApplyClipSetting(compiler);
    uint8_t on = 1;
    compiler.SetOption(OptionHSR, &on);
    compiler.SetOption(OptionStage6, &on);
}

// ---- Mesh helpers -------------------------------------------------------------------------------
void cCSG::TransformMeshPositions(MeshRecord* mesh, const Matrix& matrix) {
    int32_t offset[3];
    if (!mesh || !mesh->vertices || !PositionOffsets(mesh, offset)) return;
    for (uint32_t i = 0; i < mesh->vertexCount; ++i) {
        uint8_t* v = mesh->vertices + size_t(i) * mesh->vertexSize;
        Vec3 p = math::TransformCoord(ReadPosition(mesh, i, offset), matrix);
        WriteFloat(v + offset[0], p.x);
        WriteFloat(v + offset[1], p.y);
        WriteFloat(v + offset[2], p.z);
    }
    mesh->verticesChanged = 1;
}

void cCSG::RemoveTrianglesInBox(MeshRecord* mesh, const Vec3& min, const Vec3& max) {
    int32_t offset[3];
    if (!mesh || !mesh->indices || !mesh->vertices || !PositionOffsets(mesh, offset)) return;
    auto inside = [&](uint16_t index) {
        if (index >= mesh->vertexCount) return false;  // nothing to test: the triangle stays
        Vec3 p = ReadPosition(mesh, index, offset);
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
    };
    const uint32_t triangles = mesh->indexCount / 3;
    uint32_t kept = 0;
    for (uint32_t t = 0; t < triangles; ++t) {
        const uint16_t* c = mesh->indices + 3 * t;
        if (inside(c[0]) && inside(c[1]) && inside(c[2])) continue;
        uint16_t corners[3] = {c[0], c[1], c[2]};
        std::memcpy(mesh->indices + 3 * kept, corners, sizeof corners);
        ++kept;
    }
    mesh->indexCount = 3 * kept;
    mesh->drawPrimitiveCount = kept;
    mesh->layoutChanged = 1;
}

bool cCSG::VerticesEqual(const cVertex& a, const cVertex& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.nx == b.nx && a.ny == b.ny && a.nz == b.nz &&
           a.tu == b.tu && a.tv == b.tv;
}

bool cCSG::WeldAndRebuild(MeshRecord* target, const cVertex* list, size_t n) {
    lastWeld = WeldResult::NoMemory;
    if (!target || (n && !list)) return false;
    n -= n % 3;
    lastWeld = WeldResult::TooLarge;
    if (n > MaxIndices) return false;
    lastWeld = WeldResult::NoMemory;
    std::vector<uint16_t> indices;
    std::vector<cVertex> unique;
    try {
        // Each vertex takes the index of the first vertex equal to it: a table of the distinct
        // vertices met so far, in the order they were met.
        std::unordered_map<VertexKey, uint32_t, VertexKeyHash> first;
        first.reserve(n);
        indices.resize(n);
        for (size_t i = 0; i < n; ++i) {
            VertexKey key;
            uint32_t index = static_cast<uint32_t>(unique.size());
            if (KeyOf(list[i], &key)) {
                auto [it, added] = first.try_emplace(key, index);
                if (!added) index = it->second;
            }
            if (index == unique.size()) {
                if (unique.size() == MaxVertices) {
                    lastWeld = WeldResult::TooLarge;
                    return false;
                }
                unique.push_back(list[i]);
            }
            indices[i] = static_cast<uint16_t>(index);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Only now is the target's geometry replaced.
    if (!objects::AllocateMeshData(target, Format274, static_cast<uint32_t>(unique.size()),
                                   static_cast<uint32_t>(n)) &&
        !unique.empty())
        return false;
    if (!unique.empty()) std::memcpy(target->vertices, unique.data(), unique.size() * sizeof(cVertex));
    if (n) std::memcpy(target->indices, indices.data(), n * sizeof(uint16_t));
    target->primitiveType = 4;
    target->drawVertexCount = static_cast<uint32_t>(unique.size());
    target->drawPrimitiveCount = static_cast<uint32_t>(n / 3);
    target->verticesChanged = 1;
    target->layoutChanged = 1;
    lastWeld = WeldResult::Done;
    return true;
}

bool cCSG::CombineOutputs(cCompiler* first, cCompiler* second, MeshRecord* target) {
    if (!first || !second || !target) return false;
    std::vector<cVertex> list;
    try {
        const std::vector<cVertex>& a = first->Output();
        const std::vector<cVertex>& b = second->Output();
        list.reserve(a.size() + b.size());
        list = a;
        for (size_t t = 0; t + 2 < b.size(); t += 3) list.insert(list.end(), {b[t + 2], b[t + 1], b[t]});
    } catch (const std::bad_alloc&) {
        lastWeld = WeldResult::NoMemory;
        return false;
    }
    return WeldAndRebuild(target, list.data(), list.size());
}

// ---- The operations -----------------------------------------------------------------------------
bool cCSG::MergeWithHSR(MeshRecord* a, Matrix matrixA, MeshRecord* b, Matrix matrixB) {
    lastWeld = WeldResult::Done;
    Matrix inverse;
    if (!a || !b || !math::Inverse(&inverse, nullptr, matrixA)) return false;
    std::unique_ptr<MeshRecord> worldA = WorldCopy(a, matrixA), worldB = WorldCopy(b, matrixB);
    if (!worldA || !worldB) return false;
    cCompiler compiler;
    ApplyMergeSetting(compiler);
    if (!compiler.CompileScene(worldA.get(), matrixA, worldB.get(), matrixB)) return false;
    const std::vector<cVertex>* triangles = compiler.OutputTriangles(true);
    if (!triangles || !WeldAndRebuild(a, triangles->data(), triangles->size())) return false;
    TransformMeshPositions(a, inverse);
    objects::CalculateMeshBounds(a);
    return true;
}

bool cCSG::ClipBoth(MeshRecord* a, Matrix matrixA, MeshRecord* b, Matrix matrixB) {
    return RunClip(Clip::Both, a, matrixA, b, matrixB);
}

bool cCSG::ClipFirst(MeshRecord* a, Matrix matrixA, MeshRecord* b, Matrix matrixB) {
    return RunClip(Clip::First, a, matrixA, b, matrixB);
}

bool cCSG::RunClip(Clip kind, MeshRecord* a, const Matrix& matrixA, MeshRecord* b, const Matrix& matrixB) {
    lastWeld = WeldResult::Done;
    Matrix inverse;
    if (!a || !b || !math::Inverse(&inverse, nullptr, matrixA)) return false;
    std::unique_ptr<MeshRecord> worldA = WorldCopy(a, matrixA), worldB = WorldCopy(b, matrixB);
    if (!worldA || !worldB) return false;
    const Vec3 &aMin = worldA->collision.boxMin, &aMax = worldA->collision.boxMax;
    const Vec3 &bMin = worldB->collision.boxMin, &bMax = worldB->collision.boxMax;
    const bool overlap = bMin.x <= aMax.x + 0.1f && bMin.y <= aMax.y + 0.1f && bMin.z <= aMax.z + 0.1f &&
                         bMax.x >= aMin.x - 0.1f && bMax.y >= aMin.y - 0.1f && bMax.z >= aMin.z - 0.1f;
    if (overlap) {
        cCompiler first, second;
        ApplyClipSetting(first);
        ApplyClipSetting(second);
        if (!first.CompileScene(worldA.get(), matrixA, nullptr, matrixA) ||
            !second.CompileScene(worldB.get(), matrixB, nullptr, matrixB))
            return false;
        // A's faces that reach B's solid go; a face of A in a face of B goes to B's back side.
        second.ClipTree(first.GetTree(), true);
        if (kind == Clip::Both) {
            // B's faces outside A go; those inside A stay, to be added turned over.
            first.ClipTree(second.GetTree(), false);
        }
        // Faces the other tree's planes cut come back as their fragments, even where every piece
        // was kept (no MarkFragments here, unlike hidden-surface removal).
        if (kind == Clip::Both) second.OutputTriangles(false);
        first.OutputTriangles(false);
        if (!CombineOutputs(&first, &second, a)) return false;
        TransformMeshPositions(a, inverse);
    }
    objects::CalculateMeshBounds(a);
    if (meshServices.GenerateMeshNormals) meshServices.GenerateMeshNormals(a);
    return true;
}

bool cCSG::CutByBox(MeshRecord* a, Matrix matrixA, MeshRecord* b, Matrix matrixB) {
    lastWeld = WeldResult::Done;
    if (!a || !b) return false;
    // B must look like a box: more than 36 indices need more than 95 percent of the coverage rays
    // to hit.
    if (b->indexCount > 36 &&
        (!meshServices.MeshRayGridCoverage || meshServices.MeshRayGridCoverage(b, 5, 5, 5) != 2))
        return false;
    auto box = [](const MeshRecord* m, const Matrix& matrix, Vec3* min, Vec3* max) {
        Vec3 p = math::TransformCoord(m->collision.boxMin, matrix);
        Vec3 q = math::TransformCoord(m->collision.boxMax, matrix);
        *min = SortedMin(p, q);
        *max = SortedMax(p, q);
    };
    Vec3 aMin, aMax, bMin, bMax;
    box(a, matrixA, &aMin, &aMax);
    box(b, matrixB, &bMin, &bMax);
    auto same = [](const Vec3& u, const Vec3& v) { return u.x == v.x && u.y == v.y && u.z == v.z; };
    if (same(aMin, bMin) && same(aMax, bMax)) return true;
    bMin = bMin - Vec3{0.1f, 0.1f, 0.1f};
    bMax = bMax + Vec3{0.1f, 0.1f, 0.1f};
    const bool overlap = aMax.x >= bMin.x && aMax.y >= bMin.y && aMax.z >= bMin.z && aMin.x <= bMax.x &&
                         aMin.y <= bMax.y && aMin.z <= bMax.z;
    if (!overlap) return true;
    Matrix inverse;
    if (!math::Inverse(&inverse, nullptr, matrixA)) return false;
    Vec3 p = math::TransformCoord(bMin, inverse), q = math::TransformCoord(bMax, inverse);
    RemoveTrianglesInBox(a, SortedMin(p, q), SortedMax(p, q));
    return true;
}

}  // namespace korvo::world
