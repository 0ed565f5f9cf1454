// Vertex normals of the converters' triangle lists, made in one pass over the faces of each mesh
// straight in its vertex array: the normals the object library's normal generation gives a list
// (each face's unit normal weighted by the angle at the corner, summed at the vertex and made
// unit), without its copies of the mesh, with the same arc cosine (math::ArcCosine, a few
// multiply-adds inline rather than a library call for every corner of every morph frame).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "converters/converters_internal.h"
#include "platform/math/angles.h"

namespace korvo::converters {

void TriangleListNormals(float* vertices, uint32_t stride, int position, int normal, uint32_t vertexCount,
                         const uint16_t* indices, uint32_t faces, std::vector<Vec3>* sums) {
    auto p = [&](uint32_t v) {
        const float* at = vertices + size_t(v) * stride + position;
        return Vec3{at[0], at[1], at[2]};
    };
    if (!indices) {
        // Each vertex lies in one face: the angle's weight drops out, the normal is the face's.
        for (uint32_t f = 0; f < faces; ++f) {
            const Vec3 a = p(f * 3), b = p(f * 3 + 1), c = p(f * 3 + 2);
            const Vec3 n = math::Normalize(math::Cross(b - a, c - a));
            for (uint32_t k = 0; k < 3; ++k)
                std::memcpy(vertices + size_t(f * 3 + k) * stride + normal, &n, 12);
        }
        return;
    }
    sums->assign(vertexCount, Vec3{});
    Vec3* sum = sums->data();
    for (uint32_t f = 0; f < faces; ++f) {
        const uint32_t c[3] = {indices[f * 3], indices[f * 3 + 1], indices[f * 3 + 2]};
        const Vec3 corner[3] = {p(c[0]), p(c[1]), p(c[2])};
        const Vec3 faceNormal = math::Normalize(math::Cross(corner[1] - corner[0], corner[2] - corner[0]));
        if (math::LengthSq(faceNormal) == 0) continue;
        // The unit edges k -> k + 1; the edge from a corner to the one before it is the one
        // turned round (normalising a turned vector turns the result exactly).
        const Vec3 edge[3] = {math::Normalize(corner[1] - corner[0]), math::Normalize(corner[2] - corner[1]),
                              math::Normalize(corner[0] - corner[2])};
        for (int k = 0; k < 3; ++k) {
            const float angle = math::ArcCosine(-math::Dot(edge[k], edge[(k + 2) % 3]));
            sum[c[k]] = sum[c[k]] + faceNormal * angle;
        }
    }
    for (uint32_t v = 0; v < vertexCount; ++v) {
        const Vec3 u = math::Normalize(sum[v]);
        std::memcpy(vertices + size_t(v) * stride + normal, &u, 12);
    }
}

}  // namespace korvo::converters
