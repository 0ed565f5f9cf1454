// Building the universe from its queued meshes: the root cell, the 100-unit cell grid, meshes and
// collision triangles in the cells they reach, neighbours, debug face quads, the faces that walls
// and floors close, areas grown greedily from the cells, the portals where areas touch through
// open faces, and the cells' triangle boxes. Every lookup goes through the grid, so the work grows
// with the cells, meshes and areas rather than with their pairs, while cells, mesh lists, areas
// and portals come out in the order the cell-by-cell and pair-by-pair loops give them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "objects/mesh/mesh_builders_internal.h"
#include "objects/mesh/mesh_ops_internal.h"
#include "world/universe_internal.h"

namespace korvo::world {

namespace {

// Each sign is -1 or 1 and picks the low or high side of that axis.
Vec3 Corner(const UniverseCell& c, int sx, int sy, int sz) {
    return {c.centre.x + float(sx) * c.half.x, c.centre.y + float(sy) * c.half.y,
            c.centre.z + float(sz) * c.half.z};
}

// The eight corners in their named order: (-,+,+), (-,+,-), (+,+,+), (+,+,-), (-,-,+), (-,-,-),
// (+,-,-), (+,-,+).
constexpr int CornerSigns[8][3] = {{-1, 1, 1},  {-1, 1, -1},  {1, 1, 1},   {1, 1, -1},
                                   {-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}};

// The slack of 0.01 absorbs rounding when a mesh's bounds are compared with a cell's. A value that
// is not a number is near nothing.
bool Near(float a, float b) { return std::fabs(a - b) <= 0.01f; }

float Axis(Vec3 v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

}  // namespace

// ---- Small tests ----------------------------------------------------------------------------------

bool BoxOverlapsCell(const UniverseCell& c, Vec3 bmin, Vec3 bmax) {
    // The box is widened by 1 unit each way, so a mesh lying on the face between two cells is
    // listed in both: a floor at y = 0 reaches the cell from 0 to 100 and the one from -100 to 0.
    // MarkBlockedFaces needs such meshes in the lists.
    for (int a = 0; a < 3; ++a) {
        const float cmin = Axis(c.centre, a) - Axis(c.half, a), cmax = Axis(c.centre, a) + Axis(c.half, a);
        if (!(cmin < Axis(bmax, a) + 1.0f && cmax > Axis(bmin, a) - 1.0f)) return false;
    }
    return true;
}

// The low bounds are left out and the high ones included, so a point on a shared face belongs to
// the cell on its lower side: x = 100 is in 0 to 100, not in 100 to 200.
bool PointInCell(const UniverseCell& c, Vec3 p) {
    for (int a = 0; a < 3; ++a) {
        const float cmin = Axis(c.centre, a) - Axis(c.half, a), cmax = Axis(c.centre, a) + Axis(c.half, a);
        if (!(Axis(p, a) > cmin && Axis(p, a) <= cmax)) return false;
    }
    return true;
}

// The point is first moved by 0.01 along each axis, which tips one just short of a high face into
// the next cell: 99.995 becomes 100.005 and leaves the cell from 0 to 100, while -0.005 becomes
// 0.005 and enters it.
bool PointInCellPadded(const UniverseCell& c, Vec3 p) {
    const Vec3 q{p.x + 0.01f, p.y + 0.01f, p.z + 0.01f};
    for (int a = 0; a < 3; ++a) {
        const float cmin = Axis(c.centre, a) - Axis(c.half, a), cmax = Axis(c.centre, a) + Axis(c.half, a);
        if (!(Axis(q, a) >= cmin && Axis(q, a) <= cmax)) return false;
    }
    return true;
}

// Every vertex must lie within the bounds, faces included. A null mesh is not inside, while a mesh
// without vertices is, since there is nothing to fail the test.
bool MeshInsideCell(const UniverseCell& c, const MeshRecord* m) {
    if (!m) return false;
    for (uint32_t v = 0; m->vertices && v < m->vertexCount; ++v) {
        const Vec3 p = VertexPosition(m, v);
        for (int a = 0; a < 3; ++a) {
            const float cmin = Axis(c.centre, a) - Axis(c.half, a),
                        cmax = Axis(c.centre, a) + Axis(c.half, a);
            if (!(Axis(p, a) >= cmin && Axis(p, a) <= cmax)) return false;
        }
    }
    return true;
}

// Reads the position from the start of the vertex, so the layout must put it there. The bytes are
// copied because a vertex need not be aligned for floats. An index out of range gives a default
// vector instead of a bad read.
Vec3 VertexPosition(const MeshRecord* m, uint32_t n) {
    Vec3 p;
    if (m && m->vertices && n < m->vertexCount && m->vertexSize >= sizeof(Vec3))
        std::memcpy(&p, m->vertices + size_t(n) * m->vertexSize, sizeof p);
    return p;
}

// Reads the mesh as a triangle list, which QueueSourceMesh sees to beforehand. Leftover indices
// are dropped: 8 indices make 2 triangles.
uint32_t TriangleCount(const MeshRecord* m) {
    if (!m || !m->vertices) return 0;
    return m->indices ? m->indexCount / 3 : m->vertexCount / 3;
}

// Fails if the triangle or one of its vertices is out of range. The corners may be partly filled
// by then, so a caller must not use them after a failure.
bool TriangleCorners(const MeshRecord* m, uint32_t t, uint32_t c[3]) {
    if (t >= TriangleCount(m)) return false;
    for (int k = 0; k < 3; ++k) {
        c[k] = m->indices ? m->indices[3 * t + k] : 3 * t + uint32_t(k);
        if (c[k] >= m->vertexCount) return false;
    }
    return true;
}

// The normal points from the area that owns the portal to its target: direction 0 means the target
// lies at greater z, 4 at smaller x. This numbering is not that of the cell faces, where 0 is
// z-min. ScanPortals orders its corners to agree with it.
Vec3 PortalNormal(int32_t d) {
    switch (d) {
        case 0:
            return {0, 0, 1};
        case 1:
            return {0, 0, -1};
        case 2:
            return {0, 1, 0};
        case 3:
            return {0, -1, 0};
        case 4:
            return {-1, 0, 0};
        case 5:
            return {1, 0, 0};
        default:
            return {};
    }
}

// ---- Grid -----------------------------------------------------------------------------------------

int32_t CUniverse::GridIndex(float c, int axis) const {
    // Far outside (or not a number) the index lies outside every grid, without overflowing.
    const float f = std::floor(c / CellSize);
    // Written as a negated comparison so that a value that is not a number is caught too.
    // Converting such a value, or one beyond the integer range, to int32_t would be undefined.
    if (!(f > -1e9f)) return int32_t(-1e9f);
    if (f > 1e9f) return int32_t(1e9f);
    // The division rounds down and the middle of the grid is then added. With 100-unit cells and a
    // half grid of 5, a coordinate of -150 gives -2 + 5 = 3, and 450 gives 4 + 5 = 9.
    return int32_t(f) + gridHalf[axis];
}

// Slots run along x first, then y, then z. In a grid of 10 by 10 by 10 the slot of (1, 2, 3) is 1
// + 10 * (3 * 10 + 2) = 321. The 64-bit arithmetic keeps large grids from overflowing, and -1
// means outside.
int64_t CUniverse::SlotOf(int32_t ix, int32_t iy, int32_t iz) const {
    if (ix < 0 || iy < 0 || iz < 0 || ix >= grid[0] || iy >= grid[1] || iz >= grid[2]) return -1;
    return int64_t(ix) + int64_t(grid[0]) * (int64_t(iz) * grid[1] + iy);
}

// Null means either outside the grid or a slot for which MakeCells made no cell, so callers have
// to test the result even within the grid.
UniverseCell* CUniverse::CellAt(int32_t ix, int32_t iy, int32_t iz) {
    const int64_t s = SlotOf(ix, iy, iz);
    return s >= 0 && size_t(s) < cellMap.size() ? cellMap[size_t(s)] : nullptr;
}

// ---- Root and queue -------------------------------------------------------------------------------

bool CUniverse::CreateRootCell(float hx, float hy, float hz) {
    // The root is made once; a second call fails and leaves the first in place. The sizes are half
    // extents about the origin, so 500 spans -500 to 500.
    if (root) return false;
    if (!GridFits(hx, hy, hz)) return false;
    root = std::make_unique<UniverseCell>();
    root->centre = {};
    root->half = {hx, hy, hz};
    rootCreated = 1;
    return true;
}

void CUniverse::QueueSourceMesh(MeshRecord* mesh, int32_t type, MeshRecord* collision, int32_t objectNumber) {
    if (!mesh) return;
    // The universe reads triangles as lists: strips and fans of the copies become lists once here.
    objects::ConvertStripsToList(mesh);
    if (collision) objects::ConvertStripsToList(collision);
    Own(mesh);
    if (collision) Own(collision);
    sources.push_back({mesh, type, collision, objectNumber});
}

// ---- Build ----------------------------------------------------------------------------------------

void CUniverse::ClearBuild() {
    // The cell map points into the cell array, so the two are emptied together. The sources stay,
    // since Build reads them next.
    cells.clear();
    cellMap.clear();
    byteMap.clear();
    slotArea.clear();
    areas.clear();
    meanCentre = {};
    CurrentArea = 0;
    AreaCount = 0;
}

// The steps depend on each other. Content bounds must exist before the cells, and mesh lists and
// neighbours before blocked faces. MakeFaceQuads opens every face, so it has to run before
// MarkBlockedFaces closes some. Areas need the final faces, and portals need the finished areas.
bool CUniverse::Build() {
    // A build starts from the universe's own meshes. After a save of a built universe the loaded
    // list only names what the save batched from them: the batches go and the cells serve again.
    // A universe read from a file has its file's meshes as its own: they become sources, their
    // collision their own triangles (the file keeps no other), beside any added since.
    if (built) {
        DropBatches();
    } else {
        for (MeshRecord* m : loaded) {
            sources.push_back({m, 0, nullptr, 0});
            fileSources.push_back(m);
        }
    }
    loaded.clear();
    // Marks the cells' meshes as the true sources. A later build then drops the batches in the
    // loaded list instead of queuing them as sources.
    built = 1;
    ClearBuild();
    ComputeSolidity();
    ComputeContentBounds();
    // The first call only counts and reserves room, and the second makes the cells. Without the
    // reserve the array could move while it grows.
    MakeCells(true);
    MakeCells(false);
    AssignMeshesToCells();
    LinkNeighbours();
    quadColour = DebugFaceColour;
    for (UniverseCell& c : cells) MakeFaceQuads(&c);
    MarkBlockedFaces();
    GrowAreas();
    MakePortals();
    ComputeTriangleExtents();
    // The slot-to-area map serves only the growing of areas and the portals, so its memory is
    // released here.
    slotArea.clear();
    slotArea.shrink_to_fit();
    return true;
}

void CUniverse::ComputeSolidity() {
    for (SourceMesh& s : sources) {
        MeshRecord* m = s.mesh;
        // Sampling 2 gives class 2 outright, 1 measures the class with rays, through the service
        // if one is set, and other values give 0. MarkBlockedFaces ignores class 0, leaves a face
        // open for class 1 and closes it for the rest.
        const int32_t sampling = m->collision.universeSampling;
        if (sampling == 2)
            m->coverageClass = 2;
        else if (sampling == 1)
            m->coverageClass = UniverseServices().RayGridCoverage
                                   ? UniverseServices().RayGridCoverage(m, 10, 10, 10)
                                   : objects::MeshRayGridCoverage(m, 10, 10, 10);
        else
            m->coverageClass = 0;
    }
}

void CUniverse::ComputeContentBounds() {
    // The bounds start inside out, so that the first mesh replaces them.
    contentMax = {-1000000, -1000000, -1000000};
    contentMin = {1000000, 1000000, 1000000};
    for (const SourceMesh& s : sources) {
        contentMin = math::Minimize(contentMin, s.mesh->collision.boxMin);
        contentMax = math::Maximize(contentMax, s.mesh->collision.boxMax);
    }
    // The bounds cover at least this block, so a universe without meshes still gets cells. In a
    // root of half size 500 these are the four centred at x and z of -50 or 50 and y of 50.
    contentMin = math::Minimize(contentMin, Vec3{-100, 0, -100});
    contentMax = math::Maximize(contentMax, Vec3{100, 100, 100});
}

void CUniverse::MakeCells(bool countOnly) {
    if (!root) return;
    half[0] = int32_t(root->half.x);
    half[1] = int32_t(root->half.y);
    half[2] = int32_t(root->half.z);
    for (int a = 0; a < 3; ++a) {
        // Dividing the half extent by 50 gives the number of 100-unit cells across the full width:
        // 500 / 50 = 10 cells over 1,000 units, 5 of them on each side of the origin.
        grid[a] = half[a] / 50;
        gridHalf[a] = grid[a] / 2;
    }
    meanCentre = {};
    if (!countOnly) {
        const size_t slots = size_t(grid[0]) * size_t(grid[1]) * size_t(grid[2]);
        cellMap.assign(slots, nullptr);
        byteMap.assign(slots, 0);
        slotArea.assign(slots, -1);
    }
    size_t count = 0;
    Vec3 sum;
    for (int32_t y = 0; y < grid[1]; ++y) {
        // Centres run down from the high side: a half extent of 500 gives 450, 350 and so on to
        // -450. The cell array is therefore in the opposite order to the grid indices, with z
        // changing fastest, then x, then y.
        const float cy = float(half[1] - 50 - 100 * y);
        for (int32_t x = 0; x < grid[0]; ++x) {
            const float cx = float(half[0] - 50 - 100 * x);
            for (int32_t z = 0; z < grid[2]; ++z) {
                const float cz = float(half[2] - 50 - 100 * z);
                // A cell is made only if its centre lies within the content bounds. For content up
                // to x = 130 the cell centred at 50 passes and the one at 150 does not.
                if (cx < contentMin.x || cx > contentMax.x || cy < contentMin.y || cy > contentMax.y ||
                    cz < contentMin.z || cz > contentMax.z)
                    continue;
                ++count;
                if (countOnly) continue;
                UniverseCell& c = cells.emplace_back();
                c.centre = {cx, cy, cz};
                c.half = {CellHalf, CellHalf, CellHalf};
                c.grid[0] = GridIndex(cx, 0);
                c.grid[1] = GridIndex(cy, 1);
                c.grid[2] = GridIndex(cz, 2);
                const int64_t slot = SlotOf(c.grid[0], c.grid[1], c.grid[2]);
                c.mapIndex = int32_t(slot);
                sum = sum + c.centre;
            }
        }
    }
    if (countOnly) {
        // ClearBuild has emptied the array and the second pass runs the same test, so the cells
        // added there stay within the reserved room.
        cells.reserve(count + 1);
        return;
    }
    // The array does not move from here on: the map may point into it.
    for (UniverseCell& c : cells)
        if (c.mapIndex >= 0) cellMap[size_t(c.mapIndex)] = &c;
    if (!cells.empty()) meanCentre = sum * (1.0f / float(cells.size()));
}

void CUniverse::AssignMeshesToCells() {
    for (const SourceMesh& s : sources) {
        MeshRecord* m = s.mesh;
        const Vec3 bmin = m->collision.boxMin, bmax = m->collision.boxMax;
        int32_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            // A margin of one cell either way; the exact test below decides.
            lo[a] = std::max(0, GridIndex(Axis(bmin, a) - 51.0f, a) - 1);
            hi[a] = std::min(grid[a] - 1, GridIndex(Axis(bmax, a) + 51.0f, a) + 1);
        }
        // A mesh whose bounds are empty or not numbers reaches no cell.
        if (!(bmin.x <= bmax.x && bmin.y <= bmax.y && bmin.z <= bmax.z)) continue;
        // Types 1 and 2 collide with the separate collision mesh, type 0 with the mesh's own
        // triangles, and other types with nothing. A collision mesh that could not be made leaves
        // a null here, and the mesh then has no collision triangles.
        const MeshRecord* source = s.collisionType == 1 || s.collisionType == 2 ? s.collision
                                   : s.collisionType == 0                       ? m
                                                                                : nullptr;
        for (int32_t iy = lo[1]; iy <= hi[1]; ++iy)
            for (int32_t iz = lo[2]; iz <= hi[2]; ++iz)
                for (int32_t ix = lo[0]; ix <= hi[0]; ++ix) {
                    UniverseCell* c = CellAt(ix, iy, iz);
                    if (!c || !BoxOverlapsCell(*c, bmin, bmax)) continue;
                    // A mesh that is queued twice is still listed, and its vertices counted, once
                    // per cell.
                    if (std::find(c->meshes.begin(), c->meshes.end(), m) == c->meshes.end()) {
                        c->meshes.push_back(m);
                        c->vertexTotal += m->vertexCount;
                    }
                }
        // The value comes from the visible mesh, also when the triangles come from a separate
        // collision mesh.
        if (source) AssignTrianglesToCells(source, m->collision.universeValue);
    }
    // The loops above visit cells in grid order; the lists must read in cell-array order for each
    // mesh, which they do, since every cell gets each mesh's entries in mesh order.
}

// Compares the triangle's box, not its exact shape, with the cell. The facing test decides who
// gets a triangle lying flat on a shared face: a floor at y = 100 with its normal up is refused by
// the cell from 0 to 100 and taken by the one from 100 to 200.
bool TriangleInCell(const UniverseCell& c, Vec3 lo, Vec3 hi, Vec3 normal, bool facing) {
    for (int a = 0; a < 3; ++a) {
        const float cmin = Axis(c.centre, a) - Axis(c.half, a), cmax = Axis(c.centre, a) + Axis(c.half, a);
        const float l = Axis(lo, a), h = Axis(hi, a), n = Axis(normal, a);
        if (h < cmin || l > cmax) return false;
        // Touching only the cell's face from outside, the triangle counts when it faces in.
        if (facing && h == cmin && !(n > 0)) return false;
        if (facing && l == cmax && !(n < 0)) return false;
    }
    return true;
}

void CUniverse::AssignTrianglesToCells(const MeshRecord* source, int32_t value) {
    const uint32_t n = TriangleCount(source);
    for (uint32_t t = 0; t < n; ++t) {
        uint32_t k[3];
        if (!TriangleCorners(source, t, k)) continue;
        const Vec3 p[3] = {VertexPosition(source, k[0]), VertexPosition(source, k[1]),
                           VertexPosition(source, k[2])};
        const Vec3 lo = math::Minimize(math::Minimize(p[0], p[1]), p[2]);
        const Vec3 hi = math::Maximize(math::Maximize(p[0], p[1]), p[2]);
        // A triangle whose corners are not all numbers, or lie beyond floats, collides nowhere.
        if (!(std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(lo.z) && std::isfinite(hi.x) &&
              std::isfinite(hi.y) && std::isfinite(hi.z)))
            continue;
        // The order of the corners sets which way this points. It is not scaled to unit length, as
        // TriangleInCell reads only the signs of its parts.
        const Vec3 normal = math::Cross(p[1] - p[0], p[2] - p[0]);
        UniverseTriangle tri;
        // The corners are stored divided by the ellipsoid's size on each axis. Code that needs
        // world units must multiply them back, as ComputeTriangleExtents does.
        tri.a = {p[0].x / EllipsoidX, p[0].y / EllipsoidY, p[0].z / EllipsoidZ};
        tri.b = {p[1].x / EllipsoidX, p[1].y / EllipsoidY, p[1].z / EllipsoidZ};
        tri.c = {p[2].x / EllipsoidX, p[2].y / EllipsoidY, p[2].z / EllipsoidZ};
        tri.value = value;
        // Every cell the triangle's box touches (a slot either way more; the exact test decides).
        // A face on the edge of the cells, facing out of them, goes to the cells behind it
        // rather than nowhere.
        int32_t from[3], to[3];
        for (int a = 0; a < 3; ++a) {
            from[a] = std::max(0, GridIndex(Axis(lo, a), a) - 1);
            to[a] = std::min(grid[a] - 1, GridIndex(Axis(hi, a), a) + 1);
        }
        // The second round runs only when no cell took the triangle in the first. An upward floor
        // on the top face of the highest cells finds no cell above it, so the cell below stores
        // it.
        for (bool facing : {true, false}) {
            bool placed = false;
            for (int32_t iy = from[1]; iy <= to[1]; ++iy)
                for (int32_t iz = from[2]; iz <= to[2]; ++iz)
                    for (int32_t ix = from[0]; ix <= to[0]; ++ix) {
                        UniverseCell* c = CellAt(ix, iy, iz);
                        if (!c || !TriangleInCell(*c, lo, hi, normal, facing)) continue;
                        // A triangle that reaches several cells is copied into each of them, so
                        // reading one cell's list is enough to find what touches that cell.
                        c->triangles.push_back(tri);
                        placed = true;
                    }
            if (placed) break;
        }
    }
}

void CUniverse::LinkNeighbours() {
    // The neighbour across each face is the cell whose centre lies 100 units that way: the next
    // grid slot along that axis.
    static constexpr int Step[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
    UniverseCell* base = cells.data();
    for (UniverseCell& c : cells)
        for (int f = 0; f < 6; ++f) {
            UniverseCell* n = CellAt(c.grid[0] + Step[f][0], c.grid[1] + Step[f][1], c.grid[2] + Step[f][2]);
            // Neighbours are stored as indices into the cell array, with -1 where there is no
            // cell. MarkBlockedFaces tests for that before it follows one.
            c.neighbours[f] = n ? int32_t(n - base) : -1;
        }
}

// Fills the six quads from the cell's centre and half size in the colour held by quadColour, which
// the caller sets first. It also marks each face open and drawn, so a call after MarkBlockedFaces
// would undo the closed faces. Areas and portals use it on cells of their own for display.
void CUniverse::MakeFaceQuads(UniverseCell* c) {
    // Corner signs (x, y, z) of each face's four vertices, and its normal.
    static constexpr int Quad[6][4][3] = {
        {{1, 1, -1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}},  // z-min
        {{1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}},      // z-max
        {{1, 1, -1}, {-1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},      // y-max
        {{1, -1, -1}, {-1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},  // y-min
        {{1, 1, -1}, {1, 1, 1}, {1, -1, -1}, {1, -1, 1}},      // x-max
        {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, -1}, {-1, -1, 1}},  // x-min
    };
    static constexpr float Normal[6][3] = {{0, 0, 1},  {0, 0, -1}, {0, 1, 0},
                                           {0, -1, 0}, {1, 0, 0},  {-1, 0, 0}};
    static constexpr float Uv[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
    for (int f = 0; f < 6; ++f) {
        UniverseFace& face = c->faces[f];
        for (int k = 0; k < 4; ++k) {
            UniverseVertex& v = face.quad[k];
            v.position = Corner(*c, Quad[f][k][0], Quad[f][k][1], Quad[f][k][2]);
            v.normal = {Normal[f][0], Normal[f][1], Normal[f][2]};
            v.colour = quadColour;
            v.u = Uv[k][0];
            v.v = Uv[k][1];
        }
        face.open = 1;
        face.drawn = 1;
    }
}

// A mesh covers a face when its bounds match the cell's on two axes to within 0.01. A wall two
// cells wide matches neither cell and closes nothing.
void CUniverse::MarkBlockedFaces() {
    for (UniverseCell& c : cells) {
        const Vec3 cmin = c.centre - c.half, cmax = c.centre + c.half;
        for (MeshRecord* m : c.meshes) {
            const int32_t solidity = m->coverageClass;
            if (solidity == 0) continue;
            const Vec3 bmin = m->collision.boxMin, bmax = m->collision.boxMax, mc = m->collision.centre;
            const bool spansX = Near(bmin.x, cmin.x) && Near(bmax.x, cmax.x);
            const bool spansY = Near(bmin.y, cmin.y) && Near(bmax.y, cmax.y);
            const bool spansZ = Near(bmin.z, cmin.z) && Near(bmax.z, cmax.z);
            int face = -1;
            // The side is chosen by the mesh's centre. A floor at y = 0 lies below the centre of
            // the cell from 0 to 100 and covers its y-min face; for the cell beneath, centred at
            // -50, it covers y-max.
            if (spansX && spansZ) face = mc.y >= c.centre.y ? FaceYMax : FaceYMin;  // floor or ceiling
            if (spansX && spansY) face = mc.z >= c.centre.z ? FaceZMax : FaceZMin;  // z wall
            // The later tests override the earlier ones, so a mesh that fills the cell on all
            // three axes counts as an x wall.
            if (spansZ && spansY) face = mc.x >= c.centre.x ? FaceXMax : FaceXMin;  // x wall
            if (face < 0) continue;
            UniverseFace& f = c.faces[face];
            // Only a higher class replaces the blocker, so of equal ones the first in the cell's
            // list stays.
            if (solidity <= f.blockerValue) continue;
            f.blockerValue = solidity;
            f.blocker = m;
            f.open = solidity == 1 ? 1 : 0;
            if (c.neighbours[face] >= 0) {
                // The face on the other side gets the same state. TryGrow and ScanPortals ask both
                // sides, and the two must agree whichever cell met the mesh first.
                UniverseFace& g = cells[size_t(c.neighbours[face])].faces[OppositeFace(face)];
                g.blockerValue = f.blockerValue;
                g.blocker = f.blocker;
                g.open = f.open;
            }
        }
    }
}

// ---- Areas ----------------------------------------------------------------------------------------

namespace {

// Growth direction d moves this bound: the axis and whether it is the maximum.
struct Direction {
    int axis;
    bool max;
};
// The index is also the face number: growing in direction d passes out through faces[d] of the
// cells at the edge and in through the opposite face of the next ones.
constexpr Direction Dir[6] = {{2, false}, {2, true}, {1, true}, {1, false}, {0, true}, {0, false}};

}  // namespace

// Tries to add one layer of cells to the box in direction d. The bound moves only after the tests
// have passed, so a refusal leaves the box as it was and the caller can go on to the next
// direction.
bool CUniverse::TryGrow(UniverseArea* a, int d) {
    const int axis = Dir[d].axis;
    const bool max = Dir[d].max;
    int32_t* gmin = a->gridMin;
    int32_t* gmax = a->gridMax;
    const int32_t edge = max ? gmax[axis] : gmin[axis];
    if (max ? edge >= grid[axis] - 1 : edge <= 0) return false;
    const int32_t next = max ? edge + 1 : edge - 1;
    // The layer's two other axes.
    const int u = axis == 0 ? 1 : 0, w = axis == 2 ? 1 : 2;
    int32_t p[3];
    for (int32_t i = gmin[u]; i <= gmax[u]; ++i)
        for (int32_t j = gmin[w]; j <= gmax[w]; ++j) {
            p[u] = i;
            p[w] = j;
            p[axis] = edge;
            const UniverseCell* c = CellAt(p[0], p[1], p[2]);
            p[axis] = next;
            const UniverseCell* far = CellAt(p[0], p[1], p[2]);
            // Each pair of cells across the edge must exist and be open from both sides. One
            // closed face or missing cell refuses the whole layer, which keeps the area a full
            // box.
            if (!c || !far || !c->faces[d].open || !far->faces[OppositeFace(d)].open) return false;
            if (slotArea[size_t(far->mapIndex)] >= 0) return false;  // an area holds it already
        }
    // Inside the new layer: its z faces for the y and x directions, its y faces for x.
    if (axis == 1 || axis == 0) {
        // GrowAreas extends z first, then y, then x. A layer added along z is thus a single cell
        // without inner faces, one along y is a row in z, and one along x is a sheet in y and z.
        const int other = axis == 1 ? 0 : 1;  // the remaining axis of the layer besides z
        for (int32_t i = gmin[other]; i <= gmax[other]; ++i)
            for (int32_t z = gmin[2] + 1; z < gmax[2]; ++z) {
                p[axis] = next;
                p[other] = i;
                p[2] = z;
                const UniverseCell* c = CellAt(p[0], p[1], p[2]);
                p[2] = z - 1;
                const UniverseCell* below = CellAt(p[0], p[1], p[2]);
                if (!c || !below || !c->faces[FaceZMin].open || !below->faces[FaceZMax].open) return false;
            }
    }
    if (axis == 0) {
        for (int32_t z = gmin[2]; z <= gmax[2]; ++z)
            for (int32_t y = gmin[1] + 1; y < gmax[1]; ++y) {
                const UniverseCell* c = CellAt(next, y, z);
                const UniverseCell* above = CellAt(next, y + 1, z);
                if (!c || !above || !c->faces[FaceYMax].open || !above->faces[FaceYMin].open) return false;
            }
    }
    (max ? gmax : gmin)[axis] = next;
    return true;
}

void CUniverse::MakeArea(int32_t gmin[3], int32_t gmax[3]) {
    auto area = std::make_unique<UniverseArea>();
    // The index is taken before the area is added, and it becomes the area's place in the list.
    // slotArea stores it, and portals use it as their target.
    const int32_t index = int32_t(areas.size());
    for (int a = 0; a < 3; ++a) {
        area->gridMin[a] = gmin[a];
        area->gridMax[a] = gmax[a];
    }
    for (int32_t y = gmin[1]; y <= gmax[1]; ++y)
        for (int32_t z = gmin[2]; z <= gmax[2]; ++z)
            for (int32_t x = gmin[0]; x <= gmax[0]; ++x) {
                UniverseCell* c = CellAt(x, y, z);
                if (!c || c->inArea) continue;
                area->cells.push_back(int32_t(c - cells.data()));
            }
    // In cell-array order, as a walk over the array finds them.
    std::sort(area->cells.begin(), area->cells.end());
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f}, sum;
    for (int32_t i : area->cells) {
        UniverseCell& c = cells[size_t(i)];
        c.inArea = 1;
        slotArea[size_t(c.mapIndex)] = index;
        for (const auto& s : CornerSigns) {
            const Vec3 p = Corner(c, s[0], s[1], s[2]);
            lo = math::Minimize(lo, p);
            hi = math::Maximize(hi, p);
            sum = sum + p;
            // Each cell adds its eight corners, so corners shared between cells are counted
            // several times: an area of 4 cells has a count of 32. The mean divides by the same
            // count.
            ++area->cornerCount;
        }
    }
    area->boxMin = lo;
    area->boxMax = hi;
    // An area without cells would divide by zero, so its mean stays at the default.
    area->mean = area->cornerCount ? sum * (1.0f / float(area->cornerCount)) : Vec3{};
    area->areaCell.centre = area->mean;
    area->areaCell.half = (hi - lo) * 0.5f;
    areas.push_back(std::move(area));
}

// Takes the cells in array order and grows a box from each one that no area holds yet. A cell that
// cannot grow becomes an area by itself, so every cell with a slot in the map ends in exactly one
// area.
void CUniverse::GrowAreas() {
    for (UniverseCell& c : cells) {
        if (c.inArea || c.mapIndex < 0) continue;
        UniverseArea box;
        for (int a = 0; a < 3; ++a) box.gridMin[a] = box.gridMax[a] = c.grid[a];
        // Each direction is pushed to its limit before the next is tried. The order shapes the
        // areas, which come out long in z first, and TryGrow's inner tests rely on it.
        for (int d = 0; d < 6; ++d)
            while (TryGrow(&box, d)) {
            }
        MakeArea(box.gridMin, box.gridMax);
    }
    quadColour = DebugFaceColour;
    for (auto& a : areas) MakeFaceQuads(&a->areaCell);
    AreaCount = int32_t(areas.size());
}

// ---- Portals --------------------------------------------------------------------------------------

void CUniverse::MakePortals() {
    // Portals are one-sided: an opening between two areas is found once from each, with opposite
    // directions, and each area keeps its own.
    for (size_t ai = 0; ai < areas.size(); ++ai) {
        const UniverseArea& a = *areas[ai];
        // The areas across a's six sides, found through the slots just outside its grid box.
        std::vector<int32_t> touching;
        for (int d = 0; d < 6; ++d) {
            const int axis = Dir[d].axis;
            const int32_t beyond = Dir[d].max ? a.gridMax[axis] + 1 : a.gridMin[axis] - 1;
            if (beyond < 0 || beyond >= grid[axis]) continue;
            const int u = axis == 0 ? 1 : 0, w = axis == 2 ? 1 : 2;
            int32_t p[3];
            p[axis] = beyond;
            for (p[u] = a.gridMin[u]; p[u] <= a.gridMax[u]; ++p[u])
                for (p[w] = a.gridMin[w]; p[w] <= a.gridMax[w]; ++p[w]) {
                    const UniverseCell* c = CellAt(p[0], p[1], p[2]);
                    if (!c) continue;
                    const int32_t b = slotArea[size_t(c->mapIndex)];
                    if (b >= 0 && b != int32_t(ai)) touching.push_back(b);
                }
        }
        // Many slots can lead to the same area, so duplicates are removed. The ascending order
        // also fixes the order of an area's portals by target.
        std::sort(touching.begin(), touching.end());
        touching.erase(std::unique(touching.begin(), touching.end()), touching.end());
        for (int32_t b : touching) ScanPortals(int32_t(ai), b);
    }
    for (auto& a : areas)
        for (UniversePortal& p : a->portals) {
            p.debugCell = std::make_unique<UniverseCell>();
            p.debugCell->centre = p.centre;
            p.debugCell->half = p.half;
            // MakeFaceQuads reads the colour from the member, so it is set before each call and
            // put back after the loop.
            quadColour = p.kind == 1 ? PortalColourSeeThrough : PortalColourOther;
            MakeFaceQuads(p.debugCell.get());
        }
    quadColour = DebugFaceColour;
}

namespace {

struct IBox {
    int32_t lo[3], hi[3];
};

// Cell corners are whole numbers, since centres are whole and the half size is 50. Nothing is lost
// by the conversion, and ScanPortals can compare planes for equality.
IBox Truncated(const UniverseArea& a) {
    return {{int32_t(a.boxMin.x), int32_t(a.boxMin.y), int32_t(a.boxMin.z)},
            {int32_t(a.boxMax.x), int32_t(a.boxMax.y), int32_t(a.boxMax.z)}};
}

// Ranges that share only an end point also meet. Two areas that touch along a mere edge pass this
// test, but their shared range is then empty and the scan in ScanPortals takes no steps.
bool RangesMeet(const IBox& a, const IBox& b, int axis) {
    return a.lo[axis] <= b.hi[axis] && b.lo[axis] <= a.hi[axis];
}

}  // namespace

// Walks the plane where the two areas touch in steps of one cell, and joins open steps that follow
// one another into a run. Each run becomes one portal of the first area, leading to the second.
void CUniverse::ScanPortals(int32_t ai, int32_t bi) {
    UniverseArea& a = *areas[size_t(ai)];
    const IBox A = Truncated(a), B = Truncated(*areas[size_t(bi)]);
    // The touching axis, in the order z, x, y; the direction of b seen from a.
    static constexpr int Order[3] = {2, 0, 1};
    for (int axis : Order) {
        const int u = axis == 0 ? 1 : 0, w = axis == 2 ? 1 : 2;
        if (!RangesMeet(A, B, u) || !RangesMeet(A, B, w)) continue;
        int32_t plane;
        bool bAbove;  // b lies at the greater coordinate
        if (A.hi[axis] == B.lo[axis]) {
            plane = A.hi[axis];
            bAbove = true;
        } else if (A.lo[axis] == B.hi[axis]) {
            plane = A.lo[axis];
            bAbove = false;
        } else {
            continue;
        }
        int32_t direction;
        if (axis == 2)
            direction = bAbove ? 0 : 1;
        else if (axis == 1)
            direction = bAbove ? 2 : 3;
        else
            direction = bAbove ? 5 : 4;
        // Faces: a's toward b and b's toward a.
        const int faceA = axis == 2   ? (bAbove ? FaceZMax : FaceZMin)
                          : axis == 1 ? (bAbove ? FaceYMax : FaceYMin)
                                      : (bAbove ? FaceXMax : FaceXMin);
        // The opening is a pair of faces, one on each side of the plane, and both are tested
        // below.
        const int faceB = OppositeFace(faceA);
        int32_t lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::max(A.lo[k], B.lo[k]);
            hi[k] = std::min(A.hi[k], B.hi[k]);
        }
        // The plane axis takes the single step at the plane.
        lo[axis] = plane;
        // A range of 1 with a step of 1 makes the loops visit the plane once, so the same three
        // loops serve all three axes.
        hi[axis] = plane + 1;
        bool inRun = false;
        int32_t runLo[3] = {}, runHi[3] = {};
        int32_t runKind = 0;
        auto endRun = [&] {
            if (!inRun) return;
            inRun = false;
            UniversePortal p;
            p.target = bi;
            p.direction = direction;
            p.kind = runKind;
            // Both run bounds equal the plane on the touching axis, so the portal's box is flat
            // there and its half size on that axis is 0.
            p.boxMin = {float(runLo[0]), float(runLo[1]), float(runLo[2])};
            p.boxMax = {float(runHi[0]), float(runHi[1]), float(runHi[2])};
            p.centre = (p.boxMin + p.boxMax) * 0.5f;
            p.half = (p.boxMax - p.boxMin) * 0.5f;
            const float x0 = p.boxMin.x, y0 = p.boxMin.y, z0 = p.boxMin.z;
            const float x1 = p.boxMax.x, y1 = p.boxMax.y, z1 = p.boxMax.z;
            // The corners go round so that the cross product of corner 1 minus corner 0 and corner
            // 2 minus corner 0 points the way PortalNormal gives for this direction. Reordering
            // one case would turn that portal to face the other way.
            switch (direction) {
                case 0:
                    p.corners[0] = {x1, y1, z1}, p.corners[1] = {x0, y1, z1}, p.corners[2] = {x0, y0, z1},
                    p.corners[3] = {x1, y0, z1};
                    break;
                case 1:
                    p.corners[0] = {x0, y1, z0}, p.corners[1] = {x1, y1, z0}, p.corners[2] = {x1, y0, z0},
                    p.corners[3] = {x0, y0, z0};
                    break;
                case 2:
                    p.corners[0] = {x0, y1, z1}, p.corners[1] = {x1, y1, z1}, p.corners[2] = {x1, y1, z0},
                    p.corners[3] = {x0, y1, z0};
                    break;
                case 3:
                    p.corners[0] = {x1, y0, z1}, p.corners[1] = {x0, y0, z1}, p.corners[2] = {x0, y0, z0},
                    p.corners[3] = {x1, y0, z0};
                    break;
                case 4:
                    p.corners[0] = {x0, y1, z1}, p.corners[1] = {x0, y1, z0}, p.corners[2] = {x0, y0, z0},
                    p.corners[3] = {x0, y0, z1};
                    break;
                default:
                    p.corners[0] = {x1, y1, z0}, p.corners[1] = {x1, y1, z1}, p.corners[2] = {x1, y0, z1},
                    p.corners[3] = {x1, y0, z0};
                    break;
            }
            a.portals.push_back(std::move(p));
        };
        // z outermost, then x, then y; in-plane axes step by 100 up to (not including) the high end.
        const int32_t stepOf[3] = {axis == 0 ? 1 : 100, axis == 1 ? 1 : 100, axis == 2 ? 1 : 100};
        // y changes fastest, so a run climbs a column and carries on into the next one if no
        // closed step comes between. This order decides how openings are split into portals.
        for (int32_t z = lo[2]; z < hi[2]; z += stepOf[2])
            for (int32_t x = lo[0]; x < hi[0]; x += stepOf[0])
                for (int32_t y = lo[1]; y < hi[1]; y += stepOf[1]) {
                    const int32_t pt[3] = {x, y, z};
                    int32_t g[3];
                    // Adding 50 moves from the step's low corner to the middle of a cell. On the
                    // touching axis it lands above the plane: a plane at 100 gives 150. The cell
                    // on the lower side is then one index less, and it belongs to whichever area
                    // lies below.
                    for (int k = 0; k < 3; ++k) g[k] = GridIndex(float(pt[k]) + 50.0f, k);
                    // The cell just above the plane and the one just below.
                    int32_t gb[3] = {g[0], g[1], g[2]}, ga[3] = {g[0], g[1], g[2]};
                    if (bAbove)
                        ga[axis] -= 1;
                    else
                        gb[axis] -= 1;
                    const UniverseCell* cb = CellAt(gb[0], gb[1], gb[2]);
                    const UniverseCell* ca = CellAt(ga[0], ga[1], ga[2]);
                    const bool open = cb && ca && cb->faces[faceB].open && ca->faces[faceA].open;
                    if (!open) {
                        // A closed or missing pair ends the run here, so the next open step starts
                        // a new portal.
                        endRun();
                        continue;
                    }
                    int32_t far[3] = {x, y, z};
                    far[u] += 100;
                    far[w] += 100;
                    if (!inRun) {
                        inRun = true;
                        for (int k = 0; k < 3; ++k) runLo[k] = runHi[k] = pt[k];
                    }
                    for (int k = 0; k < 3; ++k) {
                        // The box grows to hold both corners of the step. Open steps at y of 0 and
                        // 100, with x at 0, give a run from 0 to 200 in y and from 0 to 100 in x.
                        runLo[k] = std::min({runLo[k], pt[k], far[k]});
                        runHi[k] = std::max({runHi[k], pt[k], far[k]});
                    }
                    // Closed faces do not get this far. A value of 1 is a mesh that covers the
                    // face but leaves it open, and MakePortals colours such portals differently.
                    runKind = ca->faces[faceA].blockerValue;
                }
        // The last run has no closed step after it and must be ended by hand.
        endRun();
    }
}

// ---- Queries --------------------------------------------------------------------------------------

void CUniverse::ComputeTriangleExtents() {
    // A cell without triangles keeps the inverted box, with its minimum above its maximum, so an
    // overlap test against it fails as it should.
    for (UniverseCell& c : cells) {
        Vec3 lo{999999, 999999, 999999}, hi{-999999, -999999, -999999};
        for (const UniverseTriangle& t : c.triangles)
            for (const Vec3* p : {&t.a, &t.b, &t.c}) {
                const Vec3 wpt{p->x * EllipsoidX, p->y * EllipsoidY, p->z * EllipsoidZ};
                lo = math::Minimize(lo, wpt);
                hi = math::Maximize(hi, wpt);
            }
        c.triangleMin = lo;
        c.triangleMax = hi;
    }
}

// A null pointer or one from outside the array gives 0, the same answer as for the first cell.
// Callers that must tell these apart have to check beforehand.
int32_t CUniverse::CellIndexOf(const UniverseCell* cell) const {
    if (!cell || cells.empty() || cell < cells.data() || cell >= cells.data() + cells.size()) return 0;
    return int32_t(cell - cells.data());
}

// A mesh that is not in the list also gives 0, just like the first entry.
int32_t CUniverse::LoadedMeshIndexOf(const MeshRecord* mesh) const {
    const auto it = std::find(loaded.begin(), loaded.end(), mesh);
    return it == loaded.end() ? 0 : int32_t(it - loaded.begin());
}

// The centre must lie strictly inside the area, so a mesh centred on a face between two areas
// belongs to neither and gives null. RebuildAreaMeshLists handles those in its last pass.
UniverseArea* CUniverse::FindAreaOfMesh(const MeshRecord* mesh) {
    if (!mesh) return nullptr;
    const Vec3 c = mesh->collision.centre;
    for (auto& a : areas)
        if (c.x > a->boxMin.x && c.x < a->boxMax.x && c.y > a->boxMin.y && c.y < a->boxMax.y &&
            c.z > a->boxMin.z && c.z < a->boxMax.z)
            return a.get();
    return nullptr;
}

// Only list1 and list2 are walked: list3 names holders that already stand in some area's list2.
void CUniverse::RegisterAreaMeshes() {
    for (auto& a : areas)
        for (auto* list : {&a->list1, &a->list2})
            for (auto& h : *list)
                if (h && h->mesh) PoolMesh(h->mesh, true);
}

void CUniverse::CollectMeshes(std::vector<MeshRecord*>* list) const {
    if (!list) return;
    for (const auto& a : areas)
        for (const auto* l : {&a->list1, &a->list2})
            for (const auto& h : *l)
                if (h) list->push_back(h->mesh);
}

// Appends to the caller's list without clearing it. A mesh that reaches several cells appears once
// for each of them.
void CUniverse::CollectCellMeshes(std::vector<MeshRecord*>* list) const {
    if (!list) return;
    for (const UniverseCell& c : cells) list->insert(list->end(), c.meshes.begin(), c.meshes.end());
}

// The two corners may come in any order, and boxes that only touch count as meeting. The result
// replaces the previous one, and a mesh is listed once for each matching cell it is in.
void CUniverse::CollectMeshesInBox(Vec3 a, Vec3 b) {
    boxMeshes.clear();
    const Vec3 lo = math::Minimize(a, b), hi = math::Maximize(a, b);
    auto touches = [&](Vec3 mn, Vec3 mx) {
        return mn.x <= hi.x && mx.x >= lo.x && mn.y <= hi.y && mx.y >= lo.y && mn.z <= hi.z && mx.z >= lo.z;
    };
    for (const UniverseCell& c : cells) {
        if (!touches(c.centre - c.half, c.centre + c.half)) continue;
        for (MeshRecord* m : c.meshes)
            if (touches(m->collision.boxMin, m->collision.boxMax)) boxMeshes.push_back(m);
    }
}

// Transforms the vertices from first up to, but not including, end, which is cut to the vertex
// count. The mesh's bounds are not updated, so a caller that needs them must calculate them again.
void CUniverse::TransformMeshVertices(MeshRecord* m, uint32_t first, uint32_t end, const Matrix& matrix) {
    if (!m || !m->vertices) return;
    objects::VertexComponentOffsets o;
    objects::GetVertexComponentOffsets(m, &o);
    // Offsets are counted in floats. A z component cannot be at 0, since x and y come before it,
    // so 0 stands for a layout without a position.
    if (o[objects::VeZ] == 0) return;  // no position
    end = std::min(end, m->vertexCount);
    // Directions: the normal, and a declaration's float3 tangents and binormals (bytes).
    std::vector<uint32_t> directions;
    if (o[objects::VeNz] != 0) directions.push_back(uint32_t(o[objects::VeNx]) * 4);
    for (int e = 0; m->fvf == 0 && e < objects::DeclarationSize && m->declaration[e].stream != 0xFF; ++e) {
        const gfx::VertexElement& el = m->declaration[e];
        // Only three-float elements that end within the vertex are taken, since 12 bytes are read
        // and written at each offset.
        if ((el.usage == gfx::DeclUsageTangent || el.usage == gfx::DeclUsageBinormal) &&
            el.type == gfx::DeclFloat3 && el.offset + 12u <= m->vertexSize)
            directions.push_back(el.offset);
    }
    for (uint32_t v = first; v < end; ++v) {
        uint8_t* vertex = m->vertices + size_t(v) * m->vertexSize;
        Vec3 p;
        std::memcpy(&p, vertex + size_t(o[objects::VeX]) * 4, sizeof p);
        p = math::TransformCoord(p, matrix);
        std::memcpy(vertex + size_t(o[objects::VeX]) * 4, &p, sizeof p);
        for (uint32_t at : directions) {
            Vec3 n;
            std::memcpy(&n, vertex + at, sizeof n);
            // Directions are turned but not moved: unlike the position, they must not take the
            // matrix's translation.
            n = math::TransformNormal(n, matrix);
            std::memcpy(vertex + at, &n, sizeof n);
        }
    }
    // Flags the vertex data as changed even when the range turned out empty.
    m->verticesChanged = 1;
}

void CUniverse::TransformMesh(MeshRecord* m, const Matrix& matrix) {
    // The check comes first because the vertex count is read here, before the called method can
    // test for null.
    if (m) TransformMeshVertices(m, 0, m->vertexCount, matrix);
}

}  // namespace korvo::world
