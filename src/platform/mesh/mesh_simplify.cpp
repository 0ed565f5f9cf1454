// Simplification of a container through libmeshoptimizer's edge-collapse simplifier: the faces of
// each attribute reduced towards their share of a face target (or of the face target that meets a
// vertex target), the border optionally locked, and the vertices compacted afterwards.
#include <meshoptimizer.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/mesh/mesh.h"
#include "platform/mesh/mesh_internal.h"

namespace korvo::mesh {

namespace {

struct FaceGroup {
    uint32_t attribute = 0;
    std::vector<uint32_t> indices;
};

struct Reduced {
    std::vector<FaceGroup> groups;  // the reduced faces of each group
    uint32_t faces = 0;
    uint32_t vertices = 0;  // distinct vertices the faces use
};

Reduced Reduce(const std::vector<FaceGroup>& groups, uint32_t totalFaces,
               const std::vector<math::Vec3>& positions, uint32_t targetFaces, const SimplifyOptions& o) {
    Reduced r;
    std::vector<uint8_t> used(positions.size(), 0);
    for (const FaceGroup& g : groups) {
        const uint32_t faces = uint32_t(g.indices.size() / 3);
        // Each group's share of the target, rounded to the nearest face.
        const uint64_t share = totalFaces ? (uint64_t(targetFaces) * faces + totalFaces / 2) / totalFaces : 0;
        FaceGroup out;
        out.attribute = g.attribute;
        out.indices.resize(g.indices.size());
        const size_t count = meshopt_simplify(
            out.indices.data(), g.indices.data(), g.indices.size(), &positions[0].x, positions.size(),
            sizeof(math::Vec3), size_t(std::min<uint64_t>(share, faces)) * 3, o.maxError,
            o.lockBorder ? unsigned(meshopt_SimplifyLockBorder) : 0u, nullptr);
        out.indices.resize(count - count % 3);
        r.faces += uint32_t(out.indices.size() / 3);
        for (uint32_t i : out.indices) {
            r.vertices += used[i] ? 0 : 1;
            used[i] = 1;
        }
        r.groups.push_back(std::move(out));
    }
    return r;
}

}  // namespace

bool SimplifyMesh(const Mesh& in, const SimplifyOptions& options, Mesh* out) {
    if (!out || !in.vertexSize) return false;
    const std::vector<math::Vec3> positions = ReadPositions(in);
    const uint32_t n = in.VertexCount(), faces = in.FaceCount();
    if (positions.empty() && n) return false;
    for (size_t k = 0; k < size_t(faces) * 3; ++k)
        if (in.indices[k] >= n) return false;

    // Faces by attribute, in ascending attribute order, each group in face order.
    std::map<uint32_t, FaceGroup> byAttribute;
    for (uint32_t f = 0; f < faces; ++f) {
        const uint32_t a = f < in.attributes.size() ? in.attributes[f] : 0;
        FaceGroup& g = byAttribute[a];
        g.attribute = a;
        g.indices.insert(g.indices.end(), in.indices.begin() + long(f) * 3,
                         in.indices.begin() + long(f) * 3 + 3);
    }
    std::vector<FaceGroup> groups;
    for (auto& [a, g] : byAttribute) groups.push_back(std::move(g));

    Reduced best;
    if (faces == 0) {
        best = Reduced{};
    } else if (options.targetVertices == 0) {
        best = Reduce(groups, faces, positions, std::min(options.targetFaces, faces), options);
    } else {
        // The largest face target whose result uses no more than the vertices asked for; when even
        // the smallest result uses more, that result (the reduction can go no further).
        uint32_t lo = 0, hi = faces;
        best = Reduce(groups, faces, positions, 0, options);
        while (lo <= hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            Reduced r = Reduce(groups, faces, positions, mid, options);
            if (r.vertices <= options.targetVertices) {
                best = std::move(r);
                lo = mid + 1;
            } else {
                if (mid == 0) break;
                hi = mid - 1;
            }
        }
    }

    // The vertices the faces still use, in their old order.
    std::vector<uint32_t> number(n, UINT32_MAX);
    for (const FaceGroup& g : best.groups)
        for (uint32_t i : g.indices) number[i] = 0;
    Mesh result;
    result.fvf = in.fvf;
    result.declaration = in.declaration;
    result.vertexSize = in.vertexSize;
    uint32_t next = 0;
    for (uint32_t v = 0; v < n; ++v) {
        if (number[v] == UINT32_MAX) continue;
        number[v] = next++;
        const uint8_t* at = in.vertices.data() + size_t(v) * in.vertexSize;
        result.vertices.insert(result.vertices.end(), at, at + in.vertexSize);
    }
    const bool attributes = !in.attributes.empty();
    for (const FaceGroup& g : best.groups) {
        for (uint32_t i : g.indices) result.indices.push_back(number[i]);
        if (attributes) result.attributes.insert(result.attributes.end(), g.indices.size() / 3, g.attribute);
    }
    *out = std::move(result);
    return true;
}

}  // namespace korvo::mesh
