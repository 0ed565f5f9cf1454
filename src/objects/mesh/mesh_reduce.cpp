// The reduced copy of a mesh: welded on the mesh container, given normals when it has none,
// simplified by libmeshoptimizer (through platform/mesh) towards a vertex count with its open
// border kept, and hung with a skirt down to y = -1 along the outline of its x-z bounds, so that
// a reduced patch of ground shows no gaps at its edges beside its neighbours.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "objects/mesh/mesh_builders_internal.h"
#include "objects/mesh/mesh_roundtrip_internal.h"

namespace korvo::objects {

namespace {

constexpr float SkirtBottom = -1.0f;
constexpr float SkirtReach = 0.25f;  // how near a side a vertex must lie to hang a skirt from it
constexpr size_t SkirtSideLimit = 199;

// The container with a normal added to a layout that has none.
bool WithNormals(mesh::Mesh* c) {
    if (c->Layout().normal >= 0) return true;
    mesh::Mesh n;
    if (c->fvf) {
        if (!mesh::CloneMesh(*c, c->fvf | gfx::FvfNormal, &n)) return false;
    } else {
        std::vector<gfx::VertexElement> elements = mesh::ElementsOf(*c);
        if (!elements.empty()) elements.pop_back();
        const uint32_t end = mesh::DeclarationVertexSize(elements.data(), int(elements.size()));
        elements.push_back(
            {0, uint16_t(end), gfx::DeclFloat3, gfx::DeclMethodDefault, gfx::DeclUsageNormal, 0});
        elements.push_back(gfx::DeclEnd);
        if (!mesh::CloneMesh(*c, elements.data(), int(elements.size()), &n)) return false;
    }
    if (!mesh::ComputeNormals(&n)) return false;
    *c = std::move(n);
    return true;
}

// Orders a side's list by an exchange sort (`before` (a, b): a comes first).
template <class Before>
void ExchangeSort(std::vector<uint32_t>* list, Before before) {
    std::vector<uint32_t>& l = *list;
    for (size_t i = 0; i < l.size(); ++i)
        for (size_t j = i + 1; j < l.size(); ++j)
            if (before(l[j], l[i])) std::swap(l[i], l[j]);
}

}  // namespace

bool AddMeshSkirt(mesh::Mesh* m) {
    if (!m) return false;
    const mesh::VertexLayout layout = m->Layout();
    const uint32_t n = m->VertexCount();
    if (layout.position < 0 || n == 0) return true;
    auto position = [&](uint32_t v) {
        Vec3 p;
        std::memcpy(&p, m->vertices.data() + size_t(v) * m->vertexSize + size_t(layout.position), 12);
        return p;
    };
    std::vector<Vec3> p(n);
    for (uint32_t v = 0; v < n; ++v) p[v] = position(v);
    float minX = p[0].x, maxX = p[0].x, minZ = p[0].z, maxZ = p[0].z;
    for (const Vec3& q : p) {
        minX = std::min(minX, q.x);
        maxX = std::max(maxX, q.x);
        minZ = std::min(minZ, q.z);
        maxZ = std::max(maxZ, q.z);
    }
    // The sides in their order round the outline: far z, high x, near z, low x.
    std::vector<uint32_t> sides[4];
    for (uint32_t v = 0; v < n; ++v) {
        const bool near[4] = {std::fabs(p[v].z - maxZ) < SkirtReach, std::fabs(p[v].x - maxX) < SkirtReach,
                              std::fabs(p[v].z - minZ) < SkirtReach, std::fabs(p[v].x - minX) < SkirtReach};
        for (int s = 0; s < 4; ++s)
            if (near[s] && sides[s].size() < SkirtSideLimit) sides[s].push_back(v);
    }
    ExchangeSort(&sides[0], [&](uint32_t a, uint32_t b) { return p[a].x > p[b].x; });
    ExchangeSort(&sides[1], [&](uint32_t a, uint32_t b) { return p[a].z < p[b].z; });
    ExchangeSort(&sides[2], [&](uint32_t a, uint32_t b) { return p[a].x < p[b].x; });
    ExchangeSort(&sides[3], [&](uint32_t a, uint32_t b) { return p[a].z > p[b].z; });
    uint32_t copy = n;
    for (const std::vector<uint32_t>& side : sides) {
        for (uint32_t v : side) {
            const size_t at = m->vertices.size();
            m->vertices.insert(m->vertices.end(), m->vertices.begin() + long(size_t(v) * m->vertexSize),
                               m->vertices.begin() + long(size_t(v + 1) * m->vertexSize));
            std::memcpy(m->vertices.data() + at + size_t(layout.position) + 4, &SkirtBottom, 4);
        }
        for (size_t k = 0; k + 1 < side.size(); ++k) {
            const uint32_t a = side[k], b = side[k + 1], a2 = copy + uint32_t(k), b2 = a2 + 1;
            m->indices.insert(m->indices.end(), {a2, a, b, a2, b, b2});
            if (!m->attributes.empty()) m->attributes.insert(m->attributes.end(), 2, 0u);
        }
        copy += uint32_t(side.size());
    }
    return true;
}

int ReduceMesh(MeshRecord* source, int32_t vertexCount, MeshRecord** out) {
    if (!source) return 0;
    // The source stays as it is: the container is made from a copy.
    MeshRecord copy;
    mesh::Mesh c;
    if (!CopyMeshGeometry(&copy, source) || !MeshToContainer(&copy, nullptr, 0, &c)) return 0;
    if (c.FaceCount() == 0) return 0;
    std::vector<uint32_t> adjacency = mesh::GenerateAdjacency(c, ShadowAdjacencyEpsilon);
    mesh::CleanMesh(&c, mesh::CleanBackFacing, adjacency);
    mesh::WeldVertices(&c, mesh::WeldOptions{});
    // The faces must name their vertices; bowties (a strip sphere has them along its seam) do not
    // trouble the simplifier, so they do not stop the reduction.
    if (!mesh::ValidateMesh(c, nullptr) || !WithNormals(&c)) return 0;

    // The fewest vertices the simplifier reaches, and the target between that and all of them.
    mesh::SimplifyOptions options;
    options.lockBorder = true;
    mesh::Mesh least;
    if (!mesh::SimplifyMesh(c, options, &least)) return 0;
    const int64_t lowest = least.VertexCount(), highest = c.VertexCount();
    const uint32_t target = uint32_t(std::clamp<int64_t>(vertexCount, lowest, std::max(lowest, highest)));
    mesh::Mesh reduced;
    if (target == least.VertexCount()) {
        reduced = std::move(least);
    } else {
        options.targetVertices = target;
        if (!mesh::SimplifyMesh(c, options, &reduced)) return 0;
    }
    if (!out) return 1;
    if (!AddMeshSkirt(&reduced)) return 0;
    auto* made = new MeshRecord;
    if (!ContainerToMesh(made, reduced)) {
        delete made;
        return 0;
    }
    *out = made;
    return 1;
}

}  // namespace korvo::objects
