// The terrain module's records and state: the grid record (opening with the shared placement
// record), its vertex and tile layout, the store in creation order, and the services of other
// modules it binds. Internal to src/terrain (and its tests and benchmark).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/core_data.h"
#include "platform/gfx/gfx.h"
#include "platform/math/math3d.h"
#include "position/position.h"
#include "terrain/terrain.h"

namespace korvo::terrain {

constexpr int32_t ErrGridExists = 7009;
constexpr int32_t ErrGridNumber = 7010;
constexpr int32_t ErrGridSize = 7011;
constexpr int32_t ErrTileCount = 7012;
constexpr int32_t ErrGridMissing = 7013;
constexpr int32_t ErrGridNotCreated = 7015;
constexpr int32_t ErrTileNumber = 7016;
constexpr int32_t ErrOutsideGrid = 7017;
constexpr int32_t ErrVectorMissing = 7801;
constexpr int32_t ErrImageNumber = 501;
constexpr int32_t ErrImageTexture = 502;

// Position, normal, diffuse colour and one texture-coordinate pair.
constexpr uint32_t TerrainFvf = gfx::FvfXyz | gfx::FvfNormal | gfx::FvfDiffuse | gfx::FvfTex1;
struct TerrainVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(TerrainVertex) == 36);
constexpr uint32_t TerrainStride = sizeof(TerrainVertex);
constexpr uint32_t TerrainDiffuse = 0x80FFFFFFu;
constexpr uint64_t BytesPerTile = 4 * TerrainStride;  // four vertices of its own

// Grids of more than SingleBufferTiles tiles draw their 16-bit indices in chunks of
// ChunkTriangles triangles, chunk k from base vertex k x ChunkVertices.
constexpr int64_t SingleBufferTiles = 65535 / 6;  // 10,922 tiles, 65,532 indices
constexpr int32_t ChunkTriangles = 21844;
constexpr int32_t ChunkVertices = 43688;

// A grid point: its height, the cell shown by the tile whose lower corner it is, and its normal
// in the grid's own space (a world normal (nx, ny, nz) is kept as (nx, nz, -ny)).
struct TilePoint {
    float height;
    int32_t tile;
    math::Vec3 normal;
};
// What the shift commands copy aside for each point.
struct ShiftEntry {
    float height;
    math::Vec3 normal;
};

using gfx::Ref;

// A grid. Local space: x across the columns, y along the rows, z minus the height.
struct MatrixRecord : PositionRecord {
    Ref<gfx::VertexBuffer> vertexBuffer;  // four vertices per tile, tile (x, z) at 4 (x + z tilesX)
    Ref<gfx::IndexBuffer> indexBuffer;    // all indices, or null when split
    int32_t indexBufferCount = 0;         // split buffers (0 when not split)
    std::unique_ptr<Ref<gfx::IndexBuffer>[]> indexBuffers;
    Ref<gfx::BaseTexture> texture;        // borrowed from an image, with a reference of the grid's own
    gfx::Device* device = nullptr;        // the device it was made with
    std::unique_ptr<TilePoint[]> points;  // point (x, z) at x + z pointsX
    std::unique_ptr<ShiftEntry[]> shiftHeights;
    std::unique_ptr<int32_t[]> shiftTiles;
    int32_t width = 0, depth = 0;  // world units
    int32_t tilesX = 0, tilesZ = 0, pointsX = 0, pointsZ = 0;
    int32_t textureDivideX = 1, textureDivideZ = 1;
    uint32_t filter = gfx::TexfLinear;
    uint32_t ghostMode = 0;
    uint32_t addressMode = gfx::AddrWrap;
    uint32_t mipFilter = gfx::TexfLinear;
    uint8_t wireframe = 1, lighting = 1, cull = 1, alphaTransparency = 0, zEnable = 1, fogEnable = 1,
            ambientEnable = 1, ghost = 0, transparent = 0;
    float tileInsetU = 0.0f, tileInsetV = 0.0f;

    int64_t TileCount() const { return int64_t(tilesX) * tilesZ; }
    TilePoint& Point(int32_t x, int32_t z) { return points[size_t(x) + size_t(z) * size_t(pointsX)]; }
};

// The grids by number, walked in creation order when drawing.
class CMatrixManager {
  public:
    MatrixRecord* Add(int32_t number, std::unique_ptr<MatrixRecord> record);
    void Remove(int32_t number);
    MatrixRecord* Find(int32_t number) const {
        auto it = records.find(number);
        return it == records.end() ? nullptr : it->second.get();
    }
    const std::vector<MatrixRecord*>& InOrder() const { return order; }
    size_t Count() const { return order.size(); }
    void Clear();

  private:
    std::unordered_map<int32_t, std::unique_ptr<MatrixRecord>> records;
    std::vector<MatrixRecord*> order;
};

struct ImageServices {
    gfx::BaseTexture* (*GetImageTexture)(int image) = nullptr;
    int (*GetImageWidth)(int image) = nullptr;
    int (*GetImageHeight)(int image) = nullptr;
    void (*StretchImageToSize)(int image, int width, int height) = nullptr;
};
struct VectorServices {
    int (*VectorExists)(int number) = nullptr;
    math::Vec3 (*GetVector3)(int vector) = nullptr;
    void (*SetVector3)(int vector, float x, float y, float z) = nullptr;
};

PositionRecord* FindMatrix(int32_t grid);  // the store's find, for the positioning operations

struct TerrainModule {
    gfx::Device* (*deviceGetter)() = nullptr;
    gfx::Device* device = nullptr;
    CoreData* core = nullptr;
    CMatrixManager store;
    EntityOwner owner{FindMatrix};  // its working record is the grid the last lookup found
    ImageServices images;
    VectorServices vectors;
    void (*AutoPositionCamera)(float x, float y, float z, float size) = nullptr;
};

TerrainModule& Module();

// The grid under the number, made the working record (null when missing; no checks).
MatrixRecord* Lookup(int32_t grid);
// The commands' check: 7010 outside 1 to MaxGridNumber, 7013 missing; the record or null.
MatrixRecord* CheckedLookup(int32_t grid);

// The texture coordinates of tile cell `tile` for a grid's divides and insets, corners 0 to 3.
void TileTextureCoordinates(const MatrixRecord& r, int32_t tile, float uv[4][2]);
// Writes every tile's four vertices from the point data into the locked buffer.
void WriteVertices(const MatrixRecord& r, TerrainVertex* vertices);
// The ground height of GetTerrainMatrixGroundHeight on a found grid.
float GroundHeight(const MatrixRecord& r, float x, float z);

// Draws the grids whose transparent flag equals the pass (0 opaque, 1 transparent).
void Draw(int pass);

}  // namespace korvo::terrain
