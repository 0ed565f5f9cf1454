// Operations on the mesh container that read its faces: adjacency with an epsilon and point
// representatives, vertex normals, welding, cleaning back-facing pairs and bowties, validation,
// sorting faces by attribute and ray tests.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "platform/math/angles.h"
#include "platform/mesh/mesh.h"
#include "platform/mesh/mesh_internal.h"

namespace korvo::mesh {

namespace {

// Sets of numbers joined by Join; Find gives the lowest number of a set (a root is always the
// lowest number of its set).
class DisjointSets {
  public:
    // Each number starts as a set of its own; parent[x] == x marks a root.
    explicit DisjointSets(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
    // Halves the path while walking it: each step hangs x below its grandparent, which shortens
    // later searches. A parent is never higher than its child, so the walk ends at the lowest
    // number.
    uint32_t Find(uint32_t x) {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    }
    void Join(uint32_t a, uint32_t b) {
        a = Find(a);
        b = Find(b);
        if (a == b) return;
        // The lower root becomes the parent whatever the argument order. Linking by set size
        // instead would lose the lowest-number rule, on which the vertex numbers returned by
        // GroupPoints and PointRepresentatives depend.
        if (a < b)
            parent[b] = a;
        else
            parent[a] = b;
    }

  private:
    std::vector<uint32_t> parent;
};

// A cell of the grid that buckets points `epsilon` apart; cells of 0 size hash exact positions.
struct CellKey {
    int64_t x, y, z;
    bool operator==(const CellKey&) const = default;
};
struct CellHash {
    // Mixes the three coordinates one after the other, so that swapping x and y normally gives
    // another hash. A collision costs only time, because the map still compares whole keys.
    size_t operator()(const CellKey& k) const {
        uint64_t h = uint64_t(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= uint64_t(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return size_t(h);
    }
};

// Cell number along one axis. With an epsilon of 0.5, 1.25 lies in cell 2 and -0.1 in cell -1;
// rounding down, not towards zero, keeps the cells around 0 the same width as the others.
int64_t CellOf(float value, float epsilon) {
    if (epsilon <= 0) {
        // Exact positions: the float's bits are the cell (0 and -0 are one position).
        if (value == 0) value = 0;
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return int64_t(bits);
    }
    const double c = std::floor(double(value) / double(epsilon));
    // The limit keeps the conversion inside int64_t and leaves room for the step of one cell
    // either way in ForNeighbourCells.
    return int64_t(std::clamp(c, -4.0e18, 4.0e18));
}
CellKey KeyOf(math::Vec3 p, float epsilon) {
    return {CellOf(p.x, epsilon), CellOf(p.y, epsilon), CellOf(p.z, epsilon)};
}
// Compares each axis on its own, so the region is a box and not a sphere. This fits the grid:
// points at most epsilon apart on an axis lie in the same or in adjoining cells. A NaN coordinate
// matches nothing.
bool Within(math::Vec3 a, math::Vec3 b, float epsilon) {
    return std::fabs(a.x - b.x) <= epsilon && std::fabs(a.y - b.y) <= epsilon &&
           std::fabs(a.z - b.z) <= epsilon;
}

// Calls visit(u) for every earlier-inserted point in the cells around `p` (the one cell for an
// epsilon of 0).
template <class F>
void ForNeighbourCells(const std::unordered_map<CellKey, std::vector<uint32_t>, CellHash>& cells,
                       math::Vec3 p, float epsilon, F&& visit) {
    const CellKey k = KeyOf(p, epsilon);
    // With an epsilon above 0 a match may lie across a cell border, so 27 cells are searched. With
    // 0 the cells hold exact bits, and neighbouring numbers would mean unrelated positions.
    const int reach = epsilon > 0 ? 1 : 0;
    for (int dx = -reach; dx <= reach; ++dx)
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dz = -reach; dz <= reach; ++dz) {
                auto it = cells.find(CellKey{k.x + dx, k.y + dy, k.z + dz});
                if (it == cells.end()) continue;
                // A visitor that returns false ends the whole search, not just this cell. It must
                // not add to the cells, since that could invalidate the list being walked.
                for (uint32_t u : it->second)
                    if (!visit(u)) return;
            }
}

// For every vertex, the lowest vertex of the points within epsilon of it (transitively).
std::vector<uint32_t> GroupPoints(const std::vector<math::Vec3>& p, float epsilon) {
    // Grouping is transitive: with an epsilon of 1, points at x = 0, 0.9 and 1.8 form one group
    // numbered 0, although the outer two are 1.8 apart. WeldVertices treats such a chain
    // differently.
    DisjointSets sets(p.size());
    std::unordered_map<CellKey, std::vector<uint32_t>, CellHash> cells;
    cells.reserve(p.size());
    for (uint32_t v = 0; v < p.size(); ++v) {
        ForNeighbourCells(cells, p[v], epsilon, [&](uint32_t u) {
            if (Within(p[u], p[v], epsilon)) sets.Join(u, v);
            return true;
        });
        // Inserted only after the search, so a point does not meet itself and each pair is tested
        // once.
        cells[KeyOf(p[v], epsilon)].push_back(v);
    }
    std::vector<uint32_t> out(p.size());
    for (uint32_t v = 0; v < p.size(); ++v) out[v] = sets.Find(v);
    return out;
}

// Guards the reads by vertex number: a face with an index outside the vertices is left out by the
// callers instead of being repaired.
bool FaceInside(const Mesh& m, uint32_t f, uint32_t vertexCount) {
    return m.indices[3 * f] < vertexCount && m.indices[3 * f + 1] < vertexCount &&
           m.indices[3 * f + 2] < vertexCount;
}

// k wraps around, so edge k of a face runs from Corner(k) to Corner(k + 1), and edge 2 leads back
// to corner 0.
uint32_t Corner(const Mesh& m, uint32_t f, uint32_t k) { return m.indices[3 * f + k % 3]; }

// Appends a copy of vertex v; returns its number.
uint32_t AppendVertexCopy(Mesh* m, uint32_t v) {
    const size_t at = m->vertices.size();
    // The buffer grows first and both pointers are fetched afterwards, because resize may move the
    // data and would leave an earlier pointer dangling.
    m->vertices.resize(at + m->vertexSize);
    std::memcpy(m->vertices.data() + at, m->vertices.data() + size_t(v) * m->vertexSize, m->vertexSize);
    return uint32_t(at / m->vertexSize);
}

// A usage without an option of its own, such as blend indices, gets 0, which WeldVertices takes as
// a demand for equal bytes. Every colour with a usage index other than 0 uses the specular value.
float WeldEpsilonOf(const gfx::VertexElement& e, const WeldOptions& o) {
    switch (e.usage) {
        case gfx::DeclUsagePosition:
        case gfx::DeclUsagePositionT:
            return o.position;
        case gfx::DeclUsageBlendWeight:
            return o.blendWeights;
        case gfx::DeclUsageNormal:
            return o.normal;
        case gfx::DeclUsagePSize:
            return o.pointSize;
        case gfx::DeclUsageColor:
            return e.usageIndex == 0 ? o.diffuse : o.specular;
        case gfx::DeclUsageTexCoord:
            return e.usageIndex < 8 ? o.texCoord[e.usageIndex] : 0.0f;
        case gfx::DeclUsageTangent:
            return o.tangent;
        case gfx::DeclUsageBinormal:
            return o.binormal;
        default:
            return 0;
    }
}

}  // namespace

// The result is also empty for a mesh without vertices, so a caller that must tell this from a
// missing position has to check the vertex count, as ComputeNormals does.
std::vector<math::Vec3> ReadPositions(const Mesh& mesh) {
    std::vector<math::Vec3> out;
    const std::vector<gfx::VertexElement> elements = ElementsOf(mesh);
    const gfx::VertexElement* p = FindPosition(elements);
    if (!p || !mesh.vertexSize || uint32_t(p->offset) + DeclarationTypeSize(p->type) > mesh.vertexSize)
        return out;
    const uint32_t n = mesh.VertexCount();
    out.resize(n);
    for (uint32_t v = 0; v < n; ++v) {
        const uint8_t* at = mesh.vertices.data() + size_t(v) * mesh.vertexSize + p->offset;
        if (p->type == gfx::DeclFloat3 || p->type == gfx::DeclFloat4) {
            // Both types begin with three floats, which are copied as they are; the fourth float
            // of a DeclFloat4 is ignored, with no division by it.
            std::memcpy(&out[v], at, 12);
        } else {
            const Float4 f = DecodeElement(p->type, at);
            out[v] = {f.f[0], f.f[1], f.f[2]};
        }
    }
    return out;
}

// ---- Adjacency ----------------------------------------------------------------------------------

std::vector<uint32_t> GenerateAdjacency(const Mesh& mesh, float epsilon) {
    // Entry 3 * f + k names the face across edge k of face f, or NoFace. Two faces are neighbours
    // when they run along the same edge in opposite directions, so faces of opposite winding are
    // not paired there. Without positions no entry is filled.
    const uint32_t faces = mesh.FaceCount();
    std::vector<uint32_t> adjacency(size_t(faces) * 3, NoFace);
    const std::vector<math::Vec3> positions = ReadPositions(mesh);
    if (positions.empty()) return adjacency;
    const std::vector<uint32_t> point = GroupPoints(positions, epsilon < 0 ? 0 : epsilon);
    const uint32_t n = uint32_t(positions.size());
    // Edges waiting for their partner, by (from point, to point), in face order.
    std::unordered_map<uint64_t, std::vector<uint32_t>> open;
    std::unordered_map<uint64_t, size_t> taken;  // how many of each list are already paired
    open.reserve(size_t(faces) * 3);
    // For faces (0, 1, 2) and (2, 1, 3), edge 1 of face 0 runs from 1 to 2 and waits in `open` as
    // number 1. Edge 0 of face 1 runs from 2 to 1, finds it, and the entries become adjacency[3] =
    // 0 and adjacency[1] = 1.
    for (uint32_t f = 0; f < faces; ++f) {
        if (!FaceInside(mesh, f, n)) continue;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t a = point[Corner(mesh, f, k)], b = point[Corner(mesh, f, k + 1)];
            // Both ends fall on one point, so the edge has no direction and can have no partner.
            if (a == b) continue;
            const uint64_t reverse = uint64_t(b) << 32 | a;
            auto it = open.find(reverse);
            if (it != open.end()) {
                // The counter moves past paired edges instead of erasing them, so the earliest
                // waiting edge is taken first. A paired edge is not added to `open`, which limits
                // each edge to one partner.
                size_t& used = taken[reverse];
                if (used < it->second.size()) {
                    const uint32_t other = it->second[used++];
                    adjacency[size_t(f) * 3 + k] = other / 3;
                    adjacency[other] = f;
                    continue;
                }
            }
            open[uint64_t(a) << 32 | b].push_back(f * 3 + k);
        }
    }
    return adjacency;
}

// Joins vertices that meet across shared edges, so duplicates made by a seam, with equal positions
// but different normals or texture coordinates, get one common number: the lowest vertex of their
// set.
std::vector<uint32_t> PointRepresentatives(const Mesh& mesh, const std::vector<uint32_t>& adjacency) {
    const uint32_t n = mesh.VertexCount(), faces = mesh.FaceCount();
    DisjointSets sets(n);
    const std::vector<math::Vec3> p = ReadPositions(mesh);
    // Without positions every candidate edge is equally far, and the first that names f is taken.
    auto distance = [&](uint32_t a, uint32_t b) { return p.empty() ? 0.0f : math::LengthSq(p[a] - p[b]); };
    for (uint32_t f = 0; f < faces && size_t(f) * 3 + 2 < adjacency.size(); ++f) {
        if (!FaceInside(mesh, f, n)) continue;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t g = adjacency[size_t(f) * 3 + k];
            if (g == NoFace || g >= faces || !FaceInside(mesh, g, n)) continue;
            const uint32_t a = Corner(mesh, f, k), b = Corner(mesh, f, k + 1);
            // The neighbour's edge back to f; of several (a face on the same points), the one whose
            // ends lie on this edge's ends.
            int best = -1;
            float bestDistance = 0;
            for (uint32_t j = 0; j < 3; ++j) {
                if (adjacency[size_t(g) * 3 + j] != f) continue;
                const float d = distance(Corner(mesh, g, j), b) + distance(Corner(mesh, g, j + 1), a);
                if (best < 0 || d < bestDistance) {
                    best = int(j);
                    bestDistance = d;
                }
            }
            if (best < 0) continue;
            // The neighbour runs along the edge the other way, so its end meets this edge's start
            // a, and its start meets b.
            sets.Join(a, Corner(mesh, g, uint32_t(best) + 1));
            sets.Join(b, Corner(mesh, g, uint32_t(best)));
        }
    }
    std::vector<uint32_t> out(n);
    for (uint32_t v = 0; v < n; ++v) out[v] = sets.Find(v);
    return out;
}

// ---- Normals ------------------------------------------------------------------------------------

bool ComputeNormals(Mesh* mesh, const std::vector<uint32_t>* representatives) {
    if (!mesh) return false;
    const std::vector<gfx::VertexElement> elements = ElementsOf(*mesh);
    const gfx::VertexElement* normal = FindElement(elements, gfx::DeclUsageNormal, 0);
    if (!normal || uint32_t(normal->offset) + DeclarationTypeSize(normal->type) > mesh->vertexSize)
        return false;
    const std::vector<math::Vec3> p = ReadPositions(*mesh);
    if (p.empty() && mesh->VertexCount()) return false;
    const uint32_t n = mesh->VertexCount();
    // Without a list, or with an entry that names no vertex, a vertex stands for itself.
    auto rep = [&](uint32_t v) {
        return representatives && v < representatives->size() && (*representatives)[v] < n
                   ? (*representatives)[v]
                   : v;
    };
    std::vector<math::Vec3> sum(n);
    for (uint32_t f = 0; f < mesh->FaceCount(); ++f) {
        if (!FaceInside(*mesh, f, n)) continue;
        const uint32_t c[3] = {Corner(*mesh, f, 0), Corner(*mesh, f, 1), Corner(*mesh, f, 2)};
        const math::Vec3 faceNormal = math::Normalize(math::Cross(p[c[1]] - p[c[0]], p[c[2]] - p[c[0]]));
        // A face whose normal comes out zero has no direction to add.
        if (math::LengthSq(faceNormal) == 0) continue;
        for (int k = 0; k < 3; ++k) {
            const math::Vec3 e1 = math::Normalize(p[c[(k + 1) % 3]] - p[c[k]]);
            const math::Vec3 e2 = math::Normalize(p[c[(k + 2) % 3]] - p[c[k]]);
            // The angle keeps the result independent of how a flat side is split: a square corner
            // cut by the diagonal adds 45 + 45 degrees, the same as an uncut corner of 90.
            const float angle = math::ArcCosine(math::Dot(e1, e2));
            sum[rep(c[k])] = sum[rep(c[k])] + faceNormal * angle;
        }
    }
    // A separate pass, because a shared sum is complete only after the last face. Vertices that no
    // face uses are written as well, from a sum no face has added to.
    for (uint32_t v = 0; v < n; ++v) {
        const math::Vec3 u = math::Normalize(sum[rep(v)]);
        EncodeElement(normal->type, Float4{{u.x, u.y, u.z, 0}},
                      mesh->vertices.data() + size_t(v) * mesh->vertexSize + normal->offset);
    }
    return true;
}

// ---- Weld ---------------------------------------------------------------------------------------

uint32_t WeldVertices(Mesh* mesh, const WeldOptions& options, std::vector<uint32_t>* remap) {
    if (!mesh) return 0;
    const uint32_t n = mesh->VertexCount();
    const std::vector<math::Vec3> p = ReadPositions(*mesh);
    std::vector<uint32_t> survivor(n);
    std::iota(survivor.begin(), survivor.end(), 0u);
    if (p.empty()) {
        if (remap) *remap = survivor;
        return 0;
    }
    // Positions are left out here since Within compares them. With weldAll the list stays empty,
    // so the position alone decides.
    std::vector<gfx::VertexElement> compared;
    if (!options.weldAll) {
        for (const gfx::VertexElement& e : ElementsOf(*mesh)) {
            if (e.stream == 0xFF) break;
            const bool isPosition = e.usage == gfx::DeclUsagePosition || e.usage == gfx::DeclUsagePositionT;
            if (e.stream == 0 && !isPosition &&
                uint32_t(e.offset) + DeclarationTypeSize(e.type) <= mesh->vertexSize)
                compared.push_back(e);
        }
    }
    auto same = [&](uint32_t a, uint32_t b) {
        const uint8_t* va = mesh->vertices.data() + size_t(a) * mesh->vertexSize;
        const uint8_t* vb = mesh->vertices.data() + size_t(b) * mesh->vertexSize;
        for (const gfx::VertexElement& e : compared) {
            const float epsilon = WeldEpsilonOf(e, options);
            // Without a tolerance the stored bytes must agree, which is stricter than comparing
            // numbers: the floats 0 and -0 differ here.
            if (epsilon <= 0) {
                if (std::memcmp(va + e.offset, vb + e.offset, DeclarationTypeSize(e.type)) != 0) return false;
                continue;
            }
            // The negated comparison makes a NaN count as different. The tolerance applies to
            // decoded values, so for a DeclColor it is measured on a scale of 0 to 1.
            const Float4 fa = DecodeElement(e.type, va + e.offset), fb = DecodeElement(e.type, vb + e.offset);
            for (int i = 0; i < 4; ++i)
                if (!(std::fabs(fa.f[i] - fb.f[i]) <= epsilon)) return false;
        }
        return true;
    };
    const float epsilon = options.position < 0 ? 0 : options.position;
    std::unordered_map<CellKey, std::vector<uint32_t>, CellHash> cells;
    cells.reserve(n);
    uint32_t merged = 0;
    for (uint32_t v = 0; v < n; ++v) {
        uint32_t found = v;
        ForNeighbourCells(cells, p[v], epsilon, [&](uint32_t u) {
            if (u < found && Within(p[u], p[v], epsilon) && same(u, v)) found = u;
            return true;
        });
        // Only survivors enter the grid, so merging does not chain: with an epsilon of 1 and
        // points at x = 0, 0.9 and 1.8, the second joins the first, but the third is tested
        // against 0 alone and stays.
        if (found != v) {
            survivor[v] = found;
            ++merged;
        } else {
            cells[KeyOf(p[v], epsilon)].push_back(v);
        }
    }
    for (uint32_t& i : mesh->indices)
        if (i < n) i = survivor[i];
    // With keepVertices the indices alone are redirected, and merged vertices stay in the buffer
    // unused.
    if (!options.keepVertices && merged) {
        std::vector<uint32_t> number(n, 0);
        std::vector<uint8_t> kept;
        kept.reserve(size_t(n - merged) * mesh->vertexSize);
        uint32_t next = 0;
        for (uint32_t v = 0; v < n; ++v) {
            if (survivor[v] != v) continue;
            number[v] = next++;
            const uint8_t* at = mesh->vertices.data() + size_t(v) * mesh->vertexSize;
            kept.insert(kept.end(), at, at + mesh->vertexSize);
        }
        // Turns survivors' old numbers into their places in the packed buffer: survivors {0, 0, 2,
        // 2} give the numbers 0 and 1 and the remap {0, 0, 1, 1}. The indices already name
        // survivors, so they need only the second step.
        for (uint32_t v = 0; v < n; ++v) survivor[v] = number[survivor[v]];
        for (uint32_t& i : mesh->indices)
            if (i < n) i = number[i];
        mesh->vertices = std::move(kept);
    }
    if (remap) *remap = survivor;
    return merged;
}

// ---- Clean and validate -------------------------------------------------------------------------

namespace {

// For each vertex, the faces that use it, in face order.
std::vector<std::vector<uint32_t>> FacesOfVertices(const Mesh& m) {
    const uint32_t n = m.VertexCount();
    std::vector<std::vector<uint32_t>> out(n);
    for (uint32_t f = 0; f < m.FaceCount(); ++f) {
        if (!FaceInside(m, f, n)) continue;
        for (uint32_t k = 0; k < 3; ++k) {
            std::vector<uint32_t>& list = out[Corner(m, f, k)];
            // A face that names a vertex twice is listed once. The lists come out in rising order,
            // which FansAround needs for its binary search.
            if (list.empty() || list.back() != f) list.push_back(f);
        }
    }
    return out;
}

// The fans of faces around v: faces joined across an edge that has v at one end. Each fan is a
// list of faces in face order; fans ordered by their first face.
std::vector<std::vector<uint32_t>> FansAround(const Mesh& m, uint32_t v, const std::vector<uint32_t>& faces,
                                              const std::vector<uint32_t>& adjacency) {
    // The sets hold places in `faces`, not face numbers. As `faces` is sorted, the lowest place in
    // a set is also its lowest face.
    DisjointSets sets(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        const uint32_t f = faces[i];
        for (uint32_t k = 0; k < 3; ++k) {
            // The edge opposite v is skipped: a neighbour across it may touch v too, but is not
            // joined to this face around v.
            if (Corner(m, f, k) != v && Corner(m, f, k + 1) != v) continue;
            if (size_t(f) * 3 + k >= adjacency.size()) continue;
            const uint32_t g = adjacency[size_t(f) * 3 + k];
            if (g == NoFace) continue;
            auto it = std::lower_bound(faces.begin(), faces.end(), g);
            // A neighbour that does not use v is not in the list and joins nothing.
            if (it != faces.end() && *it == g) sets.Join(uint32_t(i), uint32_t(it - faces.begin()));
        }
    }
    std::vector<std::vector<uint32_t>> fans;
    std::vector<int> fanOf(faces.size(), -1);
    for (size_t i = 0; i < faces.size(); ++i) {
        const uint32_t root = sets.Find(uint32_t(i));
        if (fanOf[root] < 0) {
            fanOf[root] = int(fans.size());
            fans.emplace_back();
        }
        fans[size_t(fanOf[root])].push_back(faces[i]);
    }
    return fans;
}

}  // namespace

// Separates faces by giving some of them copies of their vertices; no face is removed or
// renumbered, so the adjacency given stays usable throughout. Returns the number of vertices
// added, and sourceOf receives the original vertex behind each vertex.
uint32_t CleanMesh(Mesh* mesh, uint32_t flags, const std::vector<uint32_t>& adjacency,
                   std::vector<uint32_t>* sourceOf) {
    if (!mesh || !mesh->vertexSize) return 0;
    const uint32_t before = mesh->VertexCount();
    std::vector<uint32_t> source(before);
    std::iota(source.begin(), source.end(), 0u);
    auto copy = [&](uint32_t v) {
        const uint32_t c = AppendVertexCopy(mesh, v);
        // Passes on the source and not v itself, so a copy of a copy still leads back to the
        // original vertex.
        source.push_back(source[v]);
        return c;
    };
    if (flags & CleanBackFacing) {
        std::unordered_map<uint64_t, std::vector<uint32_t>> bySet;  // sorted corners -> faces
        for (uint32_t f = 0; f < mesh->FaceCount(); ++f) {
            if (!FaceInside(*mesh, f, before)) continue;
            uint32_t c[3] = {Corner(*mesh, f, 0), Corner(*mesh, f, 1), Corner(*mesh, f, 2)};
            uint32_t s[3] = {c[0], c[1], c[2]};
            std::sort(s, s + 3);
            // Sorting the corners puts all windings of the same three vertices under one key. The
            // key can collide for different corners, which is harmless because the corners
            // themselves are compared below.
            const uint64_t key =
                (uint64_t(s[0]) * 0x9E3779B1u) ^ (uint64_t(s[1]) << 21) ^ (uint64_t(s[2]) << 42);
            std::vector<uint32_t>& earlier = bySet[key];
            bool backFacing = false;
            for (uint32_t e : earlier) {
                const uint32_t a = Corner(*mesh, e, 0), b = Corner(*mesh, e, 1), d = Corner(*mesh, e, 2);
                // The three rotations of the reversed order (a, d, b). Faces (0, 1, 2) and (2, 1,
                // 0) match in the second; an equal face with the same winding matches none.
                const bool reversed = (c[0] == a && c[1] == d && c[2] == b) ||
                                      (c[0] == d && c[1] == b && c[2] == a) ||
                                      (c[0] == b && c[1] == a && c[2] == d);
                backFacing = backFacing || reversed;
            }
            if (backFacing) {
                // The later face of the pair gets three vertices of its own. It is not added to
                // `earlier`, since it no longer shares corners with the faces there.
                for (uint32_t k = 0; k < 3; ++k) mesh->indices[3 * f + k] = copy(c[k]);
            } else {
                earlier.push_back(f);
            }
        }
    }
    if (flags & CleanBowties) {
        // Built after the back-facing step, so that faces which have just received copies no
        // longer count around their old vertices.
        const std::vector<std::vector<uint32_t>> faces = FacesOfVertices(*mesh);
        for (uint32_t v = 0; v < faces.size(); ++v) {
            if (faces[v].size() < 2) continue;
            const std::vector<std::vector<uint32_t>> fans = FansAround(*mesh, v, faces[v], adjacency);
            // The first fan, the one with the lowest face, keeps v; each further fan moves to a
            // copy of its own. Copies made here belong to a single fan and need no visit.
            for (size_t i = 1; i < fans.size(); ++i) {
                const uint32_t c = copy(v);
                for (uint32_t f : fans[i])
                    for (uint32_t k = 0; k < 3; ++k)
                        if (mesh->indices[3 * f + k] == v) mesh->indices[3 * f + k] = c;
            }
        }
    }
    if (sourceOf) *sourceOf = std::move(source);
    return mesh->VertexCount() - before;
}

// Collects every problem it finds, one per line, instead of stopping at the first. errors is
// overwritten even on success, then with an empty text. Without adjacency only the indices and
// attributes are checked.
bool ValidateMesh(const Mesh& mesh, const std::vector<uint32_t>* adjacency, std::string* errors) {
    std::string text;
    char line[160];
    auto note = [&](const char* format, auto... values) {
        std::snprintf(line, sizeof line, format, values...);
        text += line;
        text += '\n';
    };
    const uint32_t n = mesh.VertexCount(), faces = mesh.FaceCount();
    if (mesh.indices.size() % 3) note("the index count %zu is not a multiple of 3", mesh.indices.size());
    if (!mesh.attributes.empty() && mesh.attributes.size() != faces)
        note("%zu attributes for %u faces", mesh.attributes.size(), faces);
    bool indicesInside = true;
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t k = 0; k < 3; ++k)
            if (Corner(mesh, f, k) >= n) {
                note("face %u: index %u is outside the %u vertices", f, Corner(mesh, f, k), n);
                indicesInside = false;
            }
    if (adjacency) {
        if (adjacency->size() != size_t(faces) * 3) {
            note("the adjacency has %zu entries for %u faces", adjacency->size(), faces);
        } else {
            for (uint32_t f = 0; f < faces; ++f)
                for (uint32_t k = 0; k < 3; ++k) {
                    const uint32_t g = (*adjacency)[size_t(f) * 3 + k];
                    if (g == NoFace) continue;
                    // Must come before the back reference is read, since such a number would point
                    // past the adjacency list.
                    if (g >= faces) {
                        note("face %u: neighbour %u is not a face", f, g);
                        continue;
                    }
                    const uint32_t* back = adjacency->data() + size_t(g) * 3;
                    if (back[0] != f && back[1] != f && back[2] != f)
                        note("face %u: neighbour %u does not name it back", f, g);
                }
            // FacesOfVertices leaves out faces with an index outside the vertices, so with such
            // faces present a fan could look split where it is not.
            if (indicesInside) {
                const std::vector<std::vector<uint32_t>> around = FacesOfVertices(mesh);
                for (uint32_t v = 0; v < around.size(); ++v)
                    if (around[v].size() > 1 && FansAround(mesh, v, around[v], *adjacency).size() > 1)
                        note("vertex %u is a bowtie", v);
            }
        }
    }
    if (errors) *errors = text;
    return text.empty();
}

// ---- Attribute sort -----------------------------------------------------------------------------

std::vector<AttributeRange> SortFacesByAttribute(Mesh* mesh, std::vector<uint32_t>* faceRemap) {
    std::vector<AttributeRange> ranges;
    if (!mesh) return ranges;
    const uint32_t faces = mesh->FaceCount();
    std::vector<uint32_t> order(faces);
    std::iota(order.begin(), order.end(), 0u);
    // A face beyond the end of the attribute list counts as attribute 0, so a mesh without
    // attributes becomes a single range.
    auto attribute = [&](uint32_t f) { return f < mesh->attributes.size() ? mesh->attributes[f] : 0u; };
    // The stable sort keeps faces of equal attribute in their old order. order[i] is the old
    // number of the face now at i, and this is what faceRemap receives.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return attribute(a) < attribute(b); });
    std::vector<uint32_t> indices(size_t(faces) * 3), attributes(faces);
    for (uint32_t i = 0; i < faces; ++i) {
        for (uint32_t k = 0; k < 3; ++k) indices[size_t(i) * 3 + k] = Corner(*mesh, order[i], k);
        attributes[i] = attribute(order[i]);
    }
    const uint32_t n = mesh->VertexCount();
    for (uint32_t i = 0; i < faces; ++i) {
        // After the sort equal attributes lie together, so each change starts a new range.
        // UINT32_MAX marks a range that has not met a vertex yet.
        if (ranges.empty() || ranges.back().attribute != attributes[i]) {
            AttributeRange r;
            r.attribute = attributes[i];
            r.faceStart = i;
            r.vertexStart = UINT32_MAX;
            ranges.push_back(r);
        }
        AttributeRange& r = ranges.back();
        ++r.faceCount;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t v = indices[size_t(i) * 3 + k];
            if (v >= n) continue;
            // The end is taken before vertexStart moves, since it is derived from the old start
            // and count. For vertices 5, 3 and 9 the range goes from start 5, count 1 to start 3,
            // count 3 and then start 3, count 7.
            const uint32_t end =
                r.vertexStart == UINT32_MAX ? v + 1 : std::max(r.vertexStart + r.vertexCount, v + 1);
            r.vertexStart = r.vertexStart == UINT32_MAX ? v : std::min(r.vertexStart, v);
            r.vertexCount = end - r.vertexStart;
        }
    }
    for (AttributeRange& r : ranges)
        if (r.vertexStart == UINT32_MAX) r.vertexStart = 0;
    // Indices past the whole faces stay at the end.
    indices.insert(indices.end(), mesh->indices.begin() + long(size_t(faces) * 3), mesh->indices.end());
    mesh->indices = std::move(indices);
    // A mesh without attributes stays without them; otherwise the list now has exactly one entry
    // per face.
    if (!mesh->attributes.empty()) mesh->attributes = std::move(attributes);
    if (faceRemap) *faceRemap = std::move(order);
    return ranges;
}

// ---- Rays ---------------------------------------------------------------------------------------

bool IntersectMesh(const Mesh& mesh, math::Vec3 origin, math::Vec3 direction, RayHit* nearest,
                   std::vector<RayHit>* all, uint32_t* hitCount) {
    // Tests every face in turn, with no search structure. Without positions n is 0, so each face
    // is skipped and the result is false.
    const std::vector<math::Vec3> p = ReadPositions(mesh);
    const uint32_t n = uint32_t(p.size());
    RayHit best;
    uint32_t hits = 0;
    if (all) all->clear();
    for (uint32_t f = 0; f < mesh.FaceCount(); ++f) {
        if (!FaceInside(mesh, f, n)) continue;
        RayHit h;
        if (!math::IntersectTriangle(p[Corner(mesh, f, 0)], p[Corner(mesh, f, 1)], p[Corner(mesh, f, 2)],
                                     origin, direction, &h.u, &h.v, &h.distance))
            continue;
        h.face = f;
        ++hits;
        if (all) all->push_back(h);
        // Of several hits at the same distance the lowest face wins. `all` keeps its hits in face
        // order, not sorted by distance.
        if (best.face == NoFace || h.distance < best.distance) best = h;
    }
    // Written even when nothing was hit, so the return value or the count must be checked before
    // the hit is used.
    if (nearest) *nearest = best;
    if (hitCount) *hitCount = hits;
    return hits > 0;
}

}  // namespace korvo::mesh
