// Shaping an existing grid: point heights, normals and tile cells, the update that writes them
// into the vertex buffer, the shifts with wrap-around, ground-height queries, the drawing
// settings, placement through the positioning operations, and the queries.
#include <algorithm>
#include <bit>
#include <cmath>

#include "core/errors.h"
#include "terrain/terrain.h"
#include "terrain/terrain_internal.h"

namespace korvo::terrain {

namespace {

bool PointOutside(const MatrixRecord& r, int x, int z) {
    return x < 0 || x > r.tilesX || z < 0 || z > r.tilesZ;
}
bool TileOutside(const MatrixRecord& r, int x, int z) {
    return x < 0 || x >= r.tilesX || z < 0 || z >= r.tilesZ;
}

// The checked point of a command, or null after 7010, 7013 or 7017.
TilePoint* CheckedPoint(int grid, int x, int z) {
    MatrixRecord* r = CheckedLookup(grid);
    if (!r) return nullptr;
    if (PointOutside(*r, x, z)) {
        RecordRuntimeError(ErrOutsideGrid);
        return nullptr;
    }
    return &r->Point(x, z);
}

// The cell a float position lies in along one axis, clamped to 0 .. last before any integer
// conversion (NaN gives 0).
int32_t Cell(float position, int32_t last) {
    if (!(position > 0.0f)) return 0;
    if (position >= float(last)) return last;
    return std::min(int32_t(position), last);
}

// A fraction of a cell kept to 0 .. 1 (NaN gives 0), so that clamped cells give their edge. Less
// than a tile before the near edges the first tile's plane goes on: the cell index is truncated
// toward zero there, so the fraction lies between -1 and 0.
float Fraction(float f) {
    if (f > -1.0f && f < 0.0f) return f;
    return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
}

// Copies every point aside, then writes each point from the point of the same column (row) in row
// (column) source(index). The scratch arrays keep height and normal, and the tile number.
template <typename Source>
void Shift(MatrixRecord& r, bool rows, Source source) {
    const size_t count = size_t(r.pointsX) * size_t(r.pointsZ);
    for (size_t i = 0; i < count; ++i) {
        r.shiftHeights[i] = ShiftEntry{r.points[i].height, r.points[i].normal};
        r.shiftTiles[i] = r.points[i].tile;
    }
    for (int32_t z = 0; z < r.pointsZ; ++z)
        for (int32_t x = 0; x < r.pointsX; ++x) {
            const int32_t sx = rows ? x : source(x), sz = rows ? source(z) : z;
            const size_t from = size_t(sx) + size_t(sz) * size_t(r.pointsX);
            TilePoint& p = r.Point(x, z);
            p.height = r.shiftHeights[from].height;
            p.normal = r.shiftHeights[from].normal;
            p.tile = r.shiftTiles[from];
        }
}

}  // namespace

// ---- Layout helpers ------------------------------------------------------------------------

void TileTextureCoordinates(const MatrixRecord& r, int32_t tile, float uv[4][2]) {
    const int64_t dx = r.textureDivideX, dz = r.textureDivideZ;
    // The remainder takes the sign of tile - 1: tile 0 gives column -1 when dx is above 1.
    const int64_t g = (int64_t(tile) - 1) % dx;
    const int64_t row = (int64_t(tile) - 1 - g) / dx;
    const float w = 1.0f / float(dx), h = 1.0f / float(dz);
    const float u0 = float(g) * w, v0 = float(row) * h;
    const float iu = r.tileInsetU, iv = r.tileInsetV;
    uv[0][0] = u0 + iu, uv[0][1] = v0 + h - iv;
    uv[1][0] = u0 + iu, uv[1][1] = v0 + iv;
    uv[2][0] = u0 + w - iu, uv[2][1] = v0 + iv;
    uv[3][0] = u0 + w - iu, uv[3][1] = v0 + h - iv;
}

void WriteVertices(const MatrixRecord& r, TerrainVertex* v) {
    const float tw = float(r.width) / float(r.tilesX), td = float(r.depth) / float(r.tilesZ);
    const size_t stride = size_t(r.pointsX);
    // Tile numbers repeat over a grid: the coordinates of the last one are kept.
    int32_t lastTile = 0;
    float uv[4][2];
    TileTextureCoordinates(r, lastTile, uv);
    for (int32_t z = 0; z < r.tilesZ; ++z) {
        const TilePoint* row = &r.points[size_t(z) * stride];
        const TilePoint* next = row + stride;
        const float z0 = float(z) * td, z1 = float(z + 1) * td;
        for (int32_t x = 0; x < r.tilesX; ++x) {
            const TilePoint& p0 = row[x];
            const TilePoint& p1 = next[x];
            const TilePoint& p2 = next[x + 1];
            const TilePoint& p3 = row[x + 1];
            if (p0.tile != lastTile) {
                lastTile = p0.tile;
                TileTextureCoordinates(r, lastTile, uv);
            }
            const float x0 = float(x) * tw, x1 = float(x + 1) * tw;
            v[0] = {x0,       z0,      -p0.height, p0.normal.x, p0.normal.y, p0.normal.z, TerrainDiffuse,
                    uv[0][0], uv[0][1]};
            v[1] = {x0,       z1,      -p1.height, p1.normal.x, p1.normal.y, p1.normal.z, TerrainDiffuse,
                    uv[1][0], uv[1][1]};
            v[2] = {x1,       z1,      -p2.height, p2.normal.x, p2.normal.y, p2.normal.z, TerrainDiffuse,
                    uv[2][0], uv[2][1]};
            v[3] = {x1,       z0,      -p3.height, p3.normal.x, p3.normal.y, p3.normal.z, TerrainDiffuse,
                    uv[3][0], uv[3][1]};
            v += 4;
        }
    }
}

float GroundHeight(const MatrixRecord& r, float x, float z) {
    const float tw = float(r.width) / float(r.tilesX), td = float(r.depth) / float(r.tilesZ);
    const int32_t cx = Cell(x / tw, r.tilesX), cz = Cell(z / td, r.tilesZ);
    const int32_t cx1 = std::min(cx + 1, r.tilesX), cz1 = std::min(cz + 1, r.tilesZ);
    const size_t stride = size_t(r.pointsX);
    const float h00 = r.points[size_t(cx) + size_t(cz) * stride].height;
    const float h10 = r.points[size_t(cx1) + size_t(cz) * stride].height;
    const float h01 = r.points[size_t(cx) + size_t(cz1) * stride].height;
    const float h11 = r.points[size_t(cx1) + size_t(cz1) * stride].height;
    const float fu = Fraction((x - float(cx) * tw) / tw), fv = Fraction((z - float(cz) * td) / td);
    // The tile's diagonal runs from its point (cx, cz) to (cx + 1, cz + 1).
    if (fu > fv) return h00 + (h10 - h00) * fu + (h11 - h10) * fv;
    return h00 + (h01 - h00) * fv + (h11 - h01) * fu;
}

// ---- Points and tiles ----------------------------------------------------------------------

void SetTerrainMatrixHeight(int grid, int x, int z, float height) {
    if (TilePoint* p = CheckedPoint(grid, x, z)) p->height = height;
}

float GetTerrainMatrixHeight(int grid, int x, int z) {
    const TilePoint* p = CheckedPoint(grid, x, z);
    return p ? p->height : 0.0f;
}

void SetTerrainMatrixNormal(int grid, int x, int z, float nx, float ny, float nz) {
    if (TilePoint* p = CheckedPoint(grid, x, z)) p->normal = {nx, nz, -ny};
}

void SetTerrainMatrixTile(int grid, int x, int z, int tile) {
    MatrixRecord* r = CheckedLookup(grid);
    if (!r) return;
    if (TileOutside(*r, x, z)) return RecordRuntimeError(ErrOutsideGrid);
    if (tile < 1 || tile > int64_t(r->textureDivideX) * r->textureDivideZ)
        return RecordRuntimeError(ErrTileNumber);
    r->Point(x, z).tile = tile;
}

float GetTerrainMatrixGroundHeight(int grid, float x, float z) {
    const MatrixRecord* r = CheckedLookup(grid);
    return r ? GroundHeight(*r, x, z) : 0.0f;
}

void UpdateTerrainMatrix(int grid) {
    MatrixRecord* r = CheckedLookup(grid);
    if (!r || !r->vertexBuffer) return;
    // Every vertex is written whole, so the old contents can be discarded.
    void* data = nullptr;
    if (gfx::Failed(r->vertexBuffer->Lock(0, 0, &data, gfx::LockDiscard)) || !data) {
        ShowRuntimeErrorMessage("Failed to lock vertex buffer for matrix manipulation");
        return;
    }
    WriteVertices(*r, static_cast<TerrainVertex*>(data));
    r->vertexBuffer->Unlock();
}

// Rows 0 to tilesZ - 1 (columns 0 to tilesX - 1) form a ring and the last row (column) repeats
// row (column) 0. Heights, normals and tile numbers all come from the source index modulo the
// tile count, so row tilesZ - 1 of a shift down takes the old row 0 and no row is lost.
void ShiftTerrainMatrixUp(int grid) {
    if (MatrixRecord* r = CheckedLookup(grid)) {
        const int32_t n = r->tilesZ;
        Shift(*r, true, [n](int32_t z) { return (z + n - 1) % n; });
    }
}

void ShiftTerrainMatrixDown(int grid) {
    if (MatrixRecord* r = CheckedLookup(grid)) {
        const int32_t n = r->tilesZ;
        Shift(*r, true, [n](int32_t z) { return (z + 1) % n; });
    }
}

void ShiftTerrainMatrixRight(int grid) {
    if (MatrixRecord* r = CheckedLookup(grid)) {
        const int32_t n = r->tilesX;
        Shift(*r, false, [n](int32_t x) { return (x + n - 1) % n; });
    }
}

void ShiftTerrainMatrixLeft(int grid) {
    if (MatrixRecord* r = CheckedLookup(grid)) {
        const int32_t n = r->tilesX;
        Shift(*r, false, [n](int32_t x) { return (x + 1) % n; });
    }
}

// ---- How it is drawn -----------------------------------------------------------------------

void SetTerrainMatrixTextureMode(int grid, int mode, int mipFilter) {
    MatrixRecord* r = CheckedLookup(grid);
    if (!r || mode < 0 || mode > 2) return;
    r->addressMode = uint32_t(mode + 1);
    r->mipFilter = uint32_t(mipFilter);
}

void SetTerrainMatrixTileInset(int grid, float u, float v) {
    if (MatrixRecord* r = CheckedLookup(grid)) {
        r->tileInsetU = u;
        r->tileInsetV = v;
    }
}

void SetTerrainMatrixWireframeOn(int grid) {
    if (MatrixRecord* r = CheckedLookup(grid)) r->wireframe = 1;
}

void SetTerrainMatrixWireframeOff(int grid) {
    if (MatrixRecord* r = CheckedLookup(grid)) r->wireframe = 0;
}

void SetTerrainMatrix(int grid, int wireframe, int alphaTransparency, int cull, int filter, int lighting,
                      int fog, int ambient) {
    MatrixRecord* r = CheckedLookup(grid);
    if (!r) return;
    r->wireframe = wireframe == 1;
    r->alphaTransparency = alphaTransparency == 1;
    r->cull = cull == 1;
    r->filter = uint32_t(filter);
    r->lighting = lighting == 1;
    r->fogEnable = fog == 1;
    r->ambientEnable = ambient == 1;
}

void GhostTerrainMatrixOn(int grid) { GhostTerrainMatrixOn(grid, 0); }

void GhostTerrainMatrixOn(int grid, int mode) {
    MatrixRecord* r = CheckedLookup(grid);
    if (!r) return;
    r->ghost = 1;
    r->ghostMode = uint32_t(mode);
    r->transparent = 1;
}

void GhostTerrainMatrixOff(int grid) {
    MatrixRecord* r = CheckedLookup(grid);
    if (!r) return;
    r->ghost = 0;
    r->transparent = 0;
}

void SetTerrainMatrixTransparency(int grid, int flag) {
    if (MatrixRecord* r = CheckedLookup(grid)) r->transparent = flag == 1;
}

// ---- Placement -----------------------------------------------------------------------------

void PositionTerrainMatrix(int grid, float x, float y, float z) {
    if (!CheckedLookup(grid)) return;
    PositionEntity(Module().owner, grid, x, y, z);
    UpdateTerrainMatrix(grid);
}

void PositionTerrainMatrixToVector(int grid, int vector) {
    TerrainModule& m = Module();
    if (!CheckedLookup(grid)) return;
    if (!m.vectors.VectorExists || !m.vectors.VectorExists(vector))
        return RecordRuntimeError(ErrVectorMissing);
    const math::Vec3 p = m.vectors.GetVector3(vector);
    PositionEntity(m.owner, grid, p.x, p.y, p.z);
    UpdateTerrainMatrix(grid);
}

void SetVectorToTerrainMatrixPosition(int vector, int grid) {
    TerrainModule& m = Module();
    const MatrixRecord* r = CheckedLookup(grid);
    if (!r) return;
    if (!m.vectors.VectorExists || !m.vectors.VectorExists(vector))
        return RecordRuntimeError(ErrVectorMissing);
    m.vectors.SetVector3(vector, r->position.x, r->position.y, r->position.z);
}

float GetTerrainMatrixPositionX(int grid) {
    if (!CheckedLookup(grid)) return 0.0f;
    return std::bit_cast<float>(EntityPositionXBits(Module().owner, grid));
}

float GetTerrainMatrixPositionY(int grid) {
    if (!CheckedLookup(grid)) return 0.0f;
    return std::bit_cast<float>(EntityPositionYBits(Module().owner, grid));
}

float GetTerrainMatrixPositionZ(int grid) {
    if (!CheckedLookup(grid)) return 0.0f;
    return std::bit_cast<float>(EntityPositionZBits(Module().owner, grid));
}

// ---- Queries -------------------------------------------------------------------------------

int GetTerrainMatrixTileCount(int grid) {
    const MatrixRecord* r = CheckedLookup(grid);
    return r ? int(int64_t(r->textureDivideX) * r->textureDivideZ) : 0;
}

int TerrainMatrixTextured(int grid) {
    const MatrixRecord* r = CheckedLookup(grid);
    return r && r->texture ? 1 : 0;
}

int GetTerrainMatrixWireframe(int grid) {
    const MatrixRecord* r = CheckedLookup(grid);
    return r && r->wireframe ? 1 : 0;
}

}  // namespace korvo::terrain
