// Voxel boxes and ray-grid coverage: a mesh turned into the axis-aligned boxes that fill the cells
// of a grid over its bounds which rays along z find inside it, and a grid of rays across a mesh's
// stored bounds that tells how solidly the mesh covers them. Rays meet triangles through the
// ray-triangle test of platform/math.
#include <algorithm>
#include <cmath>
#include <vector>

#include "objects/mesh/mesh_builders_internal.h"

namespace korvo::objects {

namespace {

struct Triangle {
    Vec3 p[3];
};

// The mesh's triangles as positions: lists, strips and fans, indexed or not; corners outside the
// vertices are skipped.
std::vector<Triangle> GatherTriangles(const MeshRecord* m) {
    std::vector<Triangle> out;
    if (!m || !m->vertices || m->vertexSize < 12) return out;
    VertexComponentOffsets o;
    GetVertexComponentOffsets(m, &o);
    // A declaration mesh without a position entry keeps its position in the first three values.
    const int x = o[VeZ] ? o[VeX] : 0;
    if (uint32_t(x + 3) * 4 > m->vertexSize) return out;
    auto at = [&](uint32_t v) {
        const float* f = reinterpret_cast<const float*>(m->vertices + size_t(v) * m->vertexSize) + x;
        return Vec3{f[0], f[1], f[2]};
    };
    const bool indexed = m->indices && m->indexCount;
    const uint32_t n = indexed ? m->indexCount : m->vertexCount;
    auto corner = [&](uint32_t k) -> uint32_t { return indexed ? m->indices[k] : k; };
    auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        if (a < m->vertexCount && b < m->vertexCount && c < m->vertexCount)
            out.push_back({at(a), at(b), at(c)});
    };
    switch (m->primitiveType) {
        case 4:
            for (uint32_t k = 0; k + 2 < n; k += 3) add(corner(k), corner(k + 1), corner(k + 2));
            break;
        case 5:
            for (uint32_t k = 2; k < n; ++k) add(corner(k - 2), corner(k - 1), corner(k));
            break;
        case 6:
            for (uint32_t k = 2; k < n; ++k) add(corner(0), corner(k - 1), corner(k));
            break;
        default:
            break;
    }
    return out;
}

// The nearest hit along the ray, or a negative value for none.
float NearestHit(const std::vector<Triangle>& triangles, Vec3 origin, Vec3 direction) {
    float best = -1;
    for (const Triangle& t : triangles) {
        float u, v, d;
        if (math::IntersectTriangle(t.p[0], t.p[1], t.p[2], origin, direction, &u, &v, &d) &&
            (best < 0 || d < best))
            best = d;
    }
    return best;
}

bool AnyHitBelow(const std::vector<Triangle>& triangles, Vec3 origin, Vec3 direction, float limit) {
    for (const Triangle& t : triangles) {
        float u, v, d;
        if (math::IntersectTriangle(t.p[0], t.p[1], t.p[2], origin, direction, &u, &v, &d) && d < limit)
            return true;
    }
    return false;
}

float& Axis(Vec3& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }
float Axis(const Vec3& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// ---- The grid ---------------------------------------------------------------------------------

constexpr uint8_t Solid = 255, Boxed = 254, Carved = 253;

struct VoxelBox {
    int32_t x0, y0, z0;
    int32_t x1, y1, z1;
    uint8_t faces[6];  // -x, +x, -y, +y, -z, +z
};

struct Grid {
    int32_t n[3];
    std::vector<uint8_t> cells =
        std::vector<uint8_t>(size_t(MaxVoxelCells) * MaxVoxelCells * MaxVoxelCells, Solid);
    uint8_t& At(int32_t x, int32_t y, int32_t z) {
        return cells[size_t(x) * MaxVoxelCells * MaxVoxelCells + size_t(y) * MaxVoxelCells + size_t(z)];
    }
    uint8_t& At(const int32_t c[3]) { return At(c[0], c[1], c[2]); }
};

// Calls f on every cell of the layer just outside the box on `side` (0 -x, 1 +x, 2 -y, 3 +y,
// 4 -z, 5 +z); false when the grid ends there. f returning false stops the walk.
template <class F>
bool ForLayer(Grid& g, const VoxelBox& b, int side, F&& f) {
    const int axis = side / 2;
    const int32_t lo[3] = {b.x0, b.y0, b.z0}, hi[3] = {b.x1, b.y1, b.z1};
    const int32_t at = side % 2 ? hi[axis] + 1 : lo[axis] - 1;
    if (at < 0 || at >= g.n[axis]) return false;
    int32_t c[3];
    const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    c[axis] = at;
    for (c[a1] = lo[a1]; c[a1] <= hi[a1]; ++c[a1])
        for (c[a2] = lo[a2]; c[a2] <= hi[a2]; ++c[a2])
            if (!f(g.At(c))) return true;
    return true;
}

void Grow(VoxelBox* b, int side) {
    int32_t* lo[3] = {&b->x0, &b->y0, &b->z0};
    int32_t* hi[3] = {&b->x1, &b->y1, &b->z1};
    if (side % 2)
        ++*hi[side / 2];
    else
        --*lo[side / 2];
}

// Rays along z from each side: the cells before the first surface met are carved.
void Carve(Grid& g, const std::vector<Triangle>& triangles, Vec3 lo, Vec3 cell) {
    const int32_t nx = g.n[0], ny = g.n[1], nz = g.n[2];
    for (int pass = 0; pass < 2; ++pass) {
        const Vec3 direction{0, 0, pass == 0 ? 1.0f : -1.0f};
        const float startZ = pass == 0 ? lo.z - cell.z / 2 : lo.z + float(nz) * cell.z + cell.z / 2;
        const int32_t first = pass == 0 ? 0 : nz - 1, inward = pass == 0 ? 1 : -1;
        for (int32_t x = 0; x < nx; ++x)
            for (int32_t y = 0; y < ny; ++y) {
                int32_t limit = nz - 1;
                float sum = 0;
                int counted = 0;
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy) {
                        const Vec3 origin{lo.x + (float(x) + 0.5f) * cell.x + float(dx) * cell.x / 3,
                                          lo.y + (float(y) + 0.5f) * cell.y + float(dy) * cell.y / 3, startZ};
                        const float hit = NearestHit(triangles, origin, direction);
                        if (hit < 0) continue;  // a ray that meets nothing does not count
                        if (hit > cell.z / 2 + 0.1f) {
                            ++counted;
                            sum += hit - cell.z / 2;
                        } else {
                            limit = -1;  // a surface at the grid's face: nothing to carve here
                        }
                    }
                if (counted) {
                    const float depth = sum / float(counted) - 0.5f;
                    limit = std::min(limit, int32_t(std::trunc(depth / cell.z)));
                }
                for (int32_t k = 0; k <= limit; ++k) g.At(x, y, first + inward * k) = Carved;
            }
    }
}

std::vector<VoxelBox> FitBoxes(Grid& g) {
    std::vector<VoxelBox> boxes;
    boxes.reserve(32);
    for (int32_t z = 0; z < g.n[2]; ++z)
        for (int32_t y = 0; y < g.n[1]; ++y)
            for (int32_t x = 0; x < g.n[0]; ++x) {
                if (g.At(x, y, z) != Solid) continue;
                VoxelBox b{x, y, z, x, y, z, {}};
                for (bool grew = true; grew;) {
                    grew = false;
                    for (int side = 0; side < 6; ++side) {
                        bool solid = true;
                        const bool inside =
                            ForLayer(g, b, side, [&](uint8_t c) { return solid = c == Solid; });
                        if (inside && solid) {
                            Grow(&b, side);
                            grew = true;
                        }
                    }
                }
                for (int32_t i = b.x0; i <= b.x1; ++i)
                    for (int32_t j = b.y0; j <= b.y1; ++j)
                        for (int32_t k = b.z0; k <= b.z1; ++k) g.At(i, j, k) = Boxed;
                boxes.push_back(b);
            }
    // A side shows where the grid ends or where it borders carved cells.
    for (VoxelBox& b : boxes)
        for (int side = 0; side < 6; ++side) {
            bool carved = false;
            const bool inside = ForLayer(g, b, side, [&](uint8_t c) { return !(carved = c == Carved); });
            b.faces[side] = !inside || carved;
        }
    return boxes;
}

// The box-side order of the face writer and the flag each side takes.
constexpr int FlagOfFace[6] = {4, 5, 3, 2, 1, 0};

bool WriteBoxFaces(MeshRecord* mesh, const VertexWriter& out, uint32_t* vc, uint32_t* ic, Vec3 lo, Vec3 hi,
                   uint32_t diffuse, const uint8_t flags[6]) {
    for (int face = 0; face < 6; ++face) {
        if (!flags[FlagOfFace[face]]) continue;
        if (uint64_t(*vc) + 4 > mesh->vertexCount || uint64_t(*ic) + 6 > mesh->indexCount || *vc + 4 > 65536)
            return false;
        for (int k = 0; k < 4; ++k) {
            Vec3 p, n;
            float u, v;
            BoxFaceCorner(face, k, lo, hi, &p, &n, &u, &v);
            out.Write(mesh->vertices, *vc + uint32_t(k), p, n, diffuse, u, v);
        }
        const uint16_t o = uint16_t(*vc);
        const uint16_t tri[6] = {o, uint16_t(o + 1), uint16_t(o + 2), uint16_t(o + 2), uint16_t(o + 3), o};
        for (int k = 0; k < 6; ++k) mesh->indices[*ic + uint32_t(k)] = tri[k];
        *vc += 4;
        *ic += 6;
    }
    return true;
}

}  // namespace

bool WriteVoxelBoxFaces(MeshRecord* mesh, uint32_t* vertexCounter, uint32_t* indexCounter, Vec3 boxMin,
                        Vec3 boxMax, uint32_t diffuse, const uint8_t flags[6]) {
    if (!mesh || !vertexCounter || !indexCounter || !flags || !mesh->vertices || !mesh->indices) return false;
    if (!MeshHolds(mesh, 0, 0)) return false;
    VertexWriter out(mesh);
    out.pointSize = false;
    return WriteBoxFaces(mesh, out, vertexCounter, indexCounter, boxMin, boxMax, diffuse, flags);
}

void ConvertMeshToVoxelBoxes(MeshRecord* mesh, int32_t unused1, int32_t unused2, int32_t nx, int32_t ny,
                             int32_t nz) {
    (void)unused1;
    (void)unused2;
    if (!mesh || nx > MaxVoxelCells || ny > MaxVoxelCells || nz > MaxVoxelCells) return;
    Grid g;
    g.n[0] = std::max(nx, 3);
    g.n[1] = std::max(ny, 1);
    g.n[2] = std::max(nz, 3);
    // The bounds of the triangles (the corners alone, as an expanded copy would have them).
    const std::vector<Triangle> triangles = GatherTriangles(mesh);
    Vec3 lo, hi;
    if (!triangles.empty()) {
        lo = hi = triangles[0].p[0];
        for (const Triangle& t : triangles)
            for (const Vec3& p : t.p) {
                lo = math::Minimize(p, lo);
                hi = math::Maximize(p, hi);
            }
    }
    Vec3 cell;
    for (int a = 0; a < 3; ++a) Axis(cell, a) = std::max((Axis(hi, a) - Axis(lo, a)) / float(g.n[a]), 1.0f);
    Carve(g, triangles, lo, cell);
    const std::vector<VoxelBox> boxes = FitBoxes(g);

    uint64_t faces = 0;
    for (const VoxelBox& b : boxes)
        for (uint8_t f : b.faces) faces += f;
    if (faces * 6 > 65535) return;  // the arrays cannot take them: the mesh keeps its geometry
    if (!AllocateMeshArrays(mesh, uint32_t(faces * 4), uint32_t(faces * 6)) && faces) return;
    uint32_t vc = 0, ic = 0;
    if (faces) {
        VertexWriter out(mesh);
        out.pointSize = false;
        for (const VoxelBox& b : boxes) {
            const Vec3 min{lo.x + float(b.x0) * cell.x, lo.y + float(b.y0) * cell.y,
                           lo.z + float(b.z0) * cell.z};
            const Vec3 max = min + Vec3{float(b.x1 - b.x0 + 1) * cell.x, float(b.y1 - b.y0 + 1) * cell.y,
                                        float(b.z1 - b.z0 + 1) * cell.z};
            WriteBoxFaces(mesh, out, &vc, &ic, min, max, 0xFFFFFFFFu, b.faces);
        }
    }
    mesh->primitiveType = 4;
    mesh->drawVertexCount = mesh->vertexCount;
    mesh->drawPrimitiveCount = mesh->indexCount / 3;
    NoteNewGeometry(mesh);
}

int MeshRayGridCoverage(MeshRecord* mesh, int32_t raysX, int32_t raysY, int32_t raysZ) {
    if (!mesh || raysX > MaxVoxelCells || raysY > MaxVoxelCells || raysZ > MaxVoxelCells) return 0;
    const int32_t counts[3] = {std::max(raysX, 3), std::max(raysY, 3), std::max(raysZ, 3)};
    const Vec3 lo = mesh->collision.boxMin, hi = mesh->collision.boxMax;
    const Vec3 extent = hi - lo;
    // Rays along the axis of the smallest extent.
    int axis = 0;
    if (extent.y < extent.x) axis = 1;
    if (extent.z < Axis(extent, axis)) axis = 2;
    Vec3 step, offset;
    for (int a = 0; a < 3; ++a) {
        const float part = Axis(extent, a) / float(counts[a]);
        Axis(offset, a) = a == axis ? 0.0f : part;
        Axis(step, a) = std::max(a == axis ? Axis(extent, a) * 1.01f : part, 1.0f);
    }
    const std::vector<Triangle> triangles = GatherTriangles(mesh);
    const float reach = std::fabs(2 * Axis(extent, axis));
    Vec3 direction;
    Axis(direction, axis) = 1;
    int32_t rays = 0, hits = 0;
    // No more samples on an axis than the grid allows, whatever the bounds hold.
    constexpr int MaxSamples = MaxVoxelCells + 1;
    Vec3 p;
    int ix = 0;
    for (p.x = lo.x + offset.x; p.x <= hi.x - offset.x && ix < MaxSamples; p.x += step.x, ++ix) {
        int iy = 0;
        for (p.y = lo.y + offset.y; p.y <= hi.y - offset.y && iy < MaxSamples; p.y += step.y, ++iy) {
            int iz = 0;
            for (p.z = lo.z + offset.z; p.z <= hi.z - offset.z && iz < MaxSamples; p.z += step.z, ++iz) {
                Vec3 origin = p;
                Axis(origin, axis) = Axis(lo, axis) - reach;
                ++rays;
                if (AnyHitBelow(triangles, origin, direction, reach + 12.5f)) ++hits;
            }
        }
    }
    // At most one ray in twenty may miss (so that fewer than twenty rays must all hit).
    if (rays > 0 && hits >= rays - rays / 20) return 2;
    return hits > 0 ? 1 : 0;
}

bool BoxInsideMesh(MeshRecord* mesh, float x1, float y1, float z1, float x2, float y2, float z2) {
    if (!mesh) return false;
    const CollisionBlock& c = mesh->collision;
    if (!(c.boxMin.x <= x1 && c.boxMin.y <= y1 && c.boxMin.z <= z1)) return false;
    if (!(c.boxMax.x >= x2 && c.boxMax.y >= y2 && c.boxMax.z >= z2)) return false;
    return MeshRayGridCoverage(mesh, 10, 10, 10) > 0;
}

}  // namespace korvo::objects
