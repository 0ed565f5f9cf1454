// Small meshes for the mesh-operation suites: a mesh of any FVF with every float numbered, and
// readers and writers of a vertex's floats by their place in the vertex. Header-only.
#pragma once

#include <cstring>
#include <vector>

#include "objects/core/layouts_internal.h"
#include "objects/core/records_internal.h"
#include "objects/mesh/mesh_ops_internal.h"

namespace korvo::objects::test {

using math::Vec3;

// A triangle list of `count` vertices in `fvf`, float k of vertex v holding v x 100 + k.
inline MeshRecord* NumberedMesh(uint32_t fvf, uint32_t count) {
    auto* m = new MeshRecord;
    EXPECT_TRUE(AllocateMeshData(m, fvf, count, 0));
    for (uint32_t v = 0; v < count; ++v)
        for (uint32_t k = 0; k < m->vertexSize / 4; ++k) {
            const float f = float(v * 100 + k);
            std::memcpy(m->vertices + size_t(v) * m->vertexSize + k * 4, &f, 4);
        }
    m->primitiveType = 4;
    m->drawVertexCount = count;
    m->drawPrimitiveCount = count / 3;
    return m;
}

inline float FloatOf(const MeshRecord* m, uint32_t v, uint32_t k) {
    float f;
    std::memcpy(&f, m->vertices + size_t(v) * m->vertexSize + k * 4, 4);
    return f;
}
inline void SetFloat(MeshRecord* m, uint32_t v, uint32_t k, float f) {
    std::memcpy(m->vertices + size_t(v) * m->vertexSize + k * 4, &f, 4);
}
inline Vec3 Vec3Of(const MeshRecord* m, uint32_t v, uint32_t k) {
    return {FloatOf(m, v, k), FloatOf(m, v, k + 1), FloatOf(m, v, k + 2)};
}
inline void SetVec3(MeshRecord* m, uint32_t v, uint32_t k, Vec3 p) {
    SetFloat(m, v, k, p.x);
    SetFloat(m, v, k + 1, p.y);
    SetFloat(m, v, k + 2, p.z);
}
inline std::vector<float> FloatsOf(const MeshRecord* m) {
    std::vector<float> f(size_t(m->vertexCount) * m->vertexSize / 4);
    std::memcpy(f.data(), m->vertices, f.size() * 4);
    return f;
}

inline ::testing::AssertionResult Near3(Vec3 got, Vec3 want, float tolerance = 1e-5f) {
    if (std::fabs(got.x - want.x) <= tolerance && std::fabs(got.y - want.y) <= tolerance &&
        std::fabs(got.z - want.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") is not ("
                                         << want.x << ", " << want.y << ", " << want.z << ")";
}

}  // namespace korvo::objects::test
