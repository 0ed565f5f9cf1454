// The terrain store and entry points, and the making of grids: the all-or-nothing build of the
// point data, the vertex buffer and the 16-bit index buffers (split into chunks with a base vertex
// each for large grids), deleting, the texture and its cells, filling and random heights.
#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "camera/camera.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "core/runtime.h"
#include "image/image.h"
#include "platform/os/os.h"
#include "terrain/terrain.h"
#include "terrain/terrain_internal.h"
#include "vectors/vectors.h"

namespace korvo::terrain {

// ---- Store and state -----------------------------------------------------------------------

MatrixRecord* CMatrixManager::Add(int32_t number, std::unique_ptr<MatrixRecord> record) {
    // An insertion under a number already in the map keeps the old record, so the new pointer
    // would enter the drawing order without an owner. Removing the old grid first gives each
    // number one record and one place in the order.
    Remove(number);
    // The raw pointer is taken before ownership moves into the map. The record stays at the same
    // heap address when the map grows, so the pointers in the order remain valid until the record
    // is removed.
    MatrixRecord* r = record.get();
    records.emplace(number, std::move(record));
    order.push_back(r);
    return r;
}

void CMatrixManager::Remove(int32_t number) {
    auto it = records.find(number);
    if (it == records.end()) return;
    // The pointer leaves the drawing order while the map still owns the record. After the map
    // entry is erased, the iterator could no longer supply it.
    std::erase(order, it->second.get());
    records.erase(it);
}

void CMatrixManager::Clear() {
    order.clear();
    records.clear();
}

TerrainModule& Module() {
    static TerrainModule module;
    return module;
}

PositionRecord* FindMatrix(int32_t grid) { return Module().store.Find(grid); }

// The lookup goes through the owner, not straight to the store, because this makes the grid the
// working record for the positioning operations. The downcast holds because the owner searches
// with FindMatrix, which returns nothing but grid records.
MatrixRecord* Lookup(int32_t grid) { return static_cast<MatrixRecord*>(Module().owner.Find(grid)); }

MatrixRecord* CheckedLookup(int32_t grid) {
    // An out-of-range number is refused before the lookup, so it leaves the working record alone
    // and records one error, not two.
    if (grid < 1 || grid > MaxGridNumber) {
        RecordRuntimeError(ErrGridNumber);
        return nullptr;
    }
    MatrixRecord* r = Lookup(grid);
    if (!r) RecordRuntimeError(ErrGridMissing);
    return r;
}

namespace {

// Render states take 32-bit integers, but the fog distances are floats, so their bit pattern is
// passed. An ordinary conversion of 50000.0f would hand over the integer 50000, which read back as
// a float is almost zero.
uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

// Device buffers hold a copy of their contents in memory; a buffer too large for it reports
// failure here instead of leaving the build with an exception.
template <typename Create>
bool MakeBuffer(Create create) {
    try {
        return gfx::Succeeded(create());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

template <typename T>
std::unique_ptr<T[]> Allocate(uint64_t count) {
    // Running out of memory gives a null pointer instead of an exception, so Build can show a
    // message for the array that failed. Plain integers come back uninitialised and must be filled
    // before use.
    return std::unique_ptr<T[]>(new (std::nothrow) T[size_t(count)]);
}

// The triangles of `tiles` tiles, each index counted from the first tile's first vertex.
void WriteIndices(uint16_t* out, int64_t tiles) {
    for (int64_t k = 0; k < tiles; ++k) {
        // Each tile owns four vertices, so tile 1 gives the triangles 4, 5, 6 and 4, 6, 7. The
        // largest buffer holds 10,922 tiles and its last index is 4 x 10,921 + 3 = 43,687, which
        // fits in 16 bits.
        const uint16_t b = uint16_t(4 * k);
        out[0] = b, out[1] = uint16_t(b + 1), out[2] = uint16_t(b + 2);
        out[3] = b, out[4] = uint16_t(b + 2), out[5] = uint16_t(b + 3);
        out += 6;
    }
}

// One 16-bit index buffer for `tiles` whole tiles (every buffer starts at a tile: a chunk's
// triangle count is even).
bool MakeIndexBuffer(gfx::Device* device, int64_t tiles, Ref<gfx::IndexBuffer>* out, bool messages) {
    // Six 16-bit indices make 12 bytes a tile. With messages off, a failure is reported through
    // the result alone, and the caller still abandons the grid.
    if (!MakeBuffer([&] {
            return device->CreateIndexBuffer(uint32_t(tiles * 12), gfx::UsageWriteOnly, gfx::FmtIndex16,
                                             gfx::PoolDefault, out->Out(), nullptr);
        })) {
        if (messages) ShowRuntimeErrorMessage("Failed to create index buffer for matrix");
        return false;
    }
    void* data = nullptr;
    if (gfx::Failed((*out)->Lock(0, 0, &data, 0)) || !data) {
        if (messages) ShowRuntimeErrorMessage("Failed to lock index buffer for matrix");
        return false;
    }
    WriteIndices(static_cast<uint16_t*>(data), tiles);
    if (gfx::Failed((*out)->Unlock())) {
        if (messages) ShowRuntimeErrorMessage("Failed to unlock index buffer");
        return false;
    }
    return true;
}

// Builds a grid off to the side; null (after its message) when anything cannot be made.
std::unique_ptr<MatrixRecord> Build(int32_t width, int32_t depth, int32_t tilesX, int32_t tilesZ) {
    TerrainModule& m = Module();
    // The public command tests the sizes before truncation, so this test catches those that become
    // zero: a width of 0.5 passes there, arrives here as 0 and ends as error 7015.
    if (width < 1 || depth < 1 || tilesX < 1 || tilesZ < 1) {
        ShowRuntimeErrorMessage("Invalid parameter specifed for matrix creation");
        return nullptr;
    }
    // Sizes in 64 bits: a vertex buffer past the device's ceiling is refused before anything of
    // the grid is allocated.
    const int64_t tiles = int64_t(tilesX) * int64_t(tilesZ);
    // Each count is widened before 1 is added, so the largest 32-bit tile count does not overflow.
    // A 2 x 2 grid has 9 points but 16 vertices, since tiles share points and not vertices.
    const uint64_t points = uint64_t(tilesX + int64_t(1)) * uint64_t(tilesZ + int64_t(1));
    const uint64_t vertexBytes = uint64_t(tiles) * BytesPerTile;
    // A missing device is refused here with the same message, because the calls below use the
    // device without testing it again.
    if (vertexBytes > gfx::MaxBufferBytes || !m.device) {
        ShowRuntimeErrorMessage("Failed to create matrix vertex buffer");
        return nullptr;
    }

    // From here on the record owns whatever is made, so an early return destroys the partial grid
    // and the store never sees it.
    auto r = std::make_unique<MatrixRecord>();
    InitPositionRecord(r.get());
    r->device = m.device;
    r->width = width;
    r->depth = depth;
    r->tilesX = tilesX;
    r->tilesZ = tilesZ;
    r->pointsX = tilesX + 1;
    r->pointsZ = tilesZ + 1;

    r->shiftHeights = Allocate<ShiftEntry>(points);
    if (!r->shiftHeights) {
        ShowRuntimeErrorMessage("Unable to allocate temporary height array for matrix");
        return nullptr;
    }
    r->shiftTiles = Allocate<int32_t>(points);
    if (!r->shiftTiles) {
        ShowRuntimeErrorMessage("Unable to allocate temporary tile array for matrix");
        return nullptr;
    }
    r->points = Allocate<TilePoint>(points);
    if (!r->points) {
        ShowRuntimeErrorMessage("Unable to allocate tile properties array for matrix");
        return nullptr;
    }
    for (uint64_t i = 0; i < points; ++i) {
        // The grid starts flat. A world normal pointing up, (0, 1, 0), is kept as (0, 0, -1) in
        // the grid's own space, where z is minus the height.
        r->shiftHeights[i] = ShiftEntry{0.0f, {0.0f, 0.0f, -1.0f}};
        r->shiftTiles[i] = 0;
        r->points[i] = TilePoint{0.0f, 0, {0.0f, 0.0f, -1.0f}};
    }

    // The vertices go straight into the locked buffer, tile by tile in rows.
    if (!MakeBuffer([&] {
            return m.device->CreateVertexBuffer(uint32_t(vertexBytes), gfx::UsageDynamic, TerrainFvf,
                                                gfx::PoolDefault, r->vertexBuffer.Out(), nullptr);
        })) {
        ShowRuntimeErrorMessage("Failed to create matrix vertex buffer");
        return nullptr;
    }
    void* data = nullptr;
    if (gfx::Failed(r->vertexBuffer->Lock(0, 0, &data, 0)) || !data) {
        ShowRuntimeErrorMessage("Failed to lock vertex buffer for matrix creation");
        return nullptr;
    }
    // Dividing as floats keeps fractional tile sizes: a width of 5 over 2 tiles gives 2.5.
    const float tw = float(width) / float(tilesX), td = float(depth) / float(tilesZ);
    // The writing order is part of the layout: tile (x, z) must start at vertex 4 (x + z tilesX),
    // and its corners follow the order the indices expect, which splits the quad along the
    // diagonal from corner 0 to corner 2.
    TerrainVertex* v = static_cast<TerrainVertex*>(data);
    for (int32_t z = 0; z < tilesZ; ++z)
        for (int32_t x = 0; x < tilesX; ++x) {
            // A tile's far edge and its neighbour's near edge come from the same product, so they
            // meet without a gap. With 25-unit tiles, tile 1 runs from 25 to 50.
            const float x0 = float(x) * tw, x1 = float(x + 1) * tw, z0 = float(z) * td,
                        z1 = float(z + 1) * td;
            *v++ = {x0, z0, 0.0f, 0.0f, 0.0f, -1.0f, TerrainDiffuse, 0.0f, 1.0f};
            *v++ = {x0, z1, 0.0f, 0.0f, 0.0f, -1.0f, TerrainDiffuse, 0.0f, 0.0f};
            *v++ = {x1, z1, 0.0f, 0.0f, 0.0f, -1.0f, TerrainDiffuse, 1.0f, 0.0f};
            *v++ = {x1, z0, 0.0f, 0.0f, 0.0f, -1.0f, TerrainDiffuse, 1.0f, 1.0f};
        }
    if (gfx::Failed(r->vertexBuffer->Unlock())) {
        ShowRuntimeErrorMessage("Failed to unlock vertex buffer for matrix creation");
        return nullptr;
    }

    if (tiles <= SingleBufferTiles) {
        if (!MakeIndexBuffer(m.device, tiles, &r->indexBuffer, true)) return nullptr;
    } else {
        const int64_t triangles = 2 * tiles;
        // The division rounds up so that a partly filled last chunk is counted. A grid of 200 x
        // 100 tiles has 40,000 triangles and needs 2 chunks, of 21,844 and 18,156 triangles.
        const int32_t chunks = int32_t((triangles + ChunkTriangles - 1) / ChunkTriangles);
        r->indexBuffers.reset(new (std::nothrow) Ref<gfx::IndexBuffer>[size_t(chunks)]);
        if (!r->indexBuffers) return nullptr;
        r->indexBufferCount = chunks;
        for (int32_t k = 0; k < chunks; ++k) {
            const int64_t first = int64_t(k) * ChunkTriangles;
            const int64_t count = std::min<int64_t>(ChunkTriangles, triangles - first);
            // The indices of every chunk start again at 0. Chunk 1 begins at tile 10,922, which is
            // vertex 43,688, and the base vertex used in drawing makes up that difference.
            if (!MakeIndexBuffer(m.device, count / 2, &r->indexBuffers[size_t(k)], false)) return nullptr;
        }
    }
    return r;
}

void DeleteAll() {
    TerrainModule& m = Module();
    // The owner may still point at the grid found last, so it must let go before the store
    // destroys the records.
    m.owner.Forget();
    m.store.Clear();
}

void SetState(gfx::RenderState state, uint32_t value) {
    // Without a device the call does nothing, which lets Constructor set its states without
    // testing for one each time.
    if (gfx::Device* d = Module().device) d->SetRenderState(state, value);
}

}  // namespace

// ---- Entry points --------------------------------------------------------------------------

void Constructor(void*, void*) {
    TerrainModule& m = Module();
    m.images.GetImageTexture = image::GetImageTexture;
    m.images.GetImageWidth = image::GetImageWidth;
    m.images.GetImageHeight = image::GetImageHeight;
    m.images.StretchImageToSize = image::StretchImageToSize;
    m.deviceGetter = Links().display.GetDirect3DDevice;
    // A null device is accepted here, since MakeTerrainMatrix asks the getter again when it needs
    // one.
    m.device = m.deviceGetter ? m.deviceGetter() : nullptr;
    SetState(gfx::RsFogEnable, 0);
    SetState(gfx::RsFogColor, 0);
    SetState(gfx::RsFogVertexMode, gfx::FogLinear);
    SetState(gfx::RsFogStart, FloatBits(0.0f));
    SetState(gfx::RsFogEnd, FloatBits(50000.0f));
    if (m.device) {
        gfx::Light light{};
        light.type = gfx::LightDirectional;
        light.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        light.direction = {0.1f, -0.7f, 0.2f};
        light.range = 5000.0f;
        light.attenuation0 = 1.0f;
        m.device->SetLight(0, &light);
        m.device->LightEnable(0, 1);
    }
}

void Destructor() {
    TerrainModule& m = Module();
    // The grids go first, while the device is still known. The device getter and the core record
    // are kept on purpose: later creation and RefreshD3D rely on them.
    DeleteAll();
    // The device may be made anew before the module is constructed again.
    m.device = nullptr;
}

void SetErrorHandler(int32_t* record) {
    // A null record is ignored, and one that is already registered is not registered again.
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

void PassCoreData(CoreData* core) {
    TerrainModule& m = Module();
    m.core = core;
    m.vectors.VectorExists = vectors::VectorExists;
    m.vectors.GetVector3 = vectors::GetVector3;
    m.vectors.SetVector3 = vectors::SetVector3;
    m.AutoPositionCamera = camera::AutoPositionCamera;
}

void RefreshD3D(int mode) {
    if (mode == 0) {
        Destructor();
    } else if (mode == 1) {
        // Grids deleted in mode 0 are not made again; the program has to recreate them.
        // PassCoreData receives the core pointer that outlived Destructor.
        Constructor(nullptr, nullptr);
        PassCoreData(Module().core);
    }
}

void FillLinks(ModuleLinkTable& table) {
    TerrainLinks& t = table.terrain;
    t.Constructor = Constructor;
    t.Destructor = Destructor;
    t.SetErrorHandler = SetErrorHandler;
    t.PassCoreData = PassCoreData;
    t.DrawOpaqueMatrices = DrawOpaqueMatrices;
    t.DrawTransparentMatrices = DrawTransparentMatrices;
    table.display.RefreshD3D[DisplayLinks::RefreshTerrain] = RefreshD3D;
}

void DrawOpaqueMatrices() { Draw(0); }
void DrawTransparentMatrices() { Draw(1); }

// ---- Making and deleting -------------------------------------------------------------------

void MakeTerrainMatrix(int grid, float width, float depth, int tilesX, int tilesZ) {
    TerrainModule& m = Module();
    if (grid < 1 || grid > MaxGridNumber) return RecordRuntimeError(ErrGridNumber);
    // A number in use is refused, so the replacement in the store's Add is not reached from this
    // command.
    if (Lookup(grid)) return RecordRuntimeError(ErrGridExists);
    if (width <= 0.0f || depth <= 0.0f) return RecordRuntimeError(ErrGridSize);
    if (tilesX <= 0 || tilesZ <= 0) return RecordRuntimeError(ErrTileCount);
    if (!m.device && m.deviceGetter) m.device = m.deviceGetter();
    std::unique_ptr<MatrixRecord> built =
        Build(TruncateToInteger(width), TruncateToInteger(depth), tilesX, tilesZ);
    if (!built) return RecordRuntimeError(ErrGridNotCreated);
    // The grid is stored only once complete, so a failed build leaves its number free. It must be
    // stored before the placement calls below, which find it by number.
    m.store.Add(grid, std::move(built));
    ScaleEntity(m.owner, grid, 100.0f, 100.0f, 100.0f);
    PositionEntity(m.owner, grid, 0.0f, 0.0f, 0.0f);
    // The turn about X lays the local rows along world z and points the local minus z, which
    // carries the height, upwards.
    RotateEntity(m.owner, grid, 90.0f, 0.0f, 0.0f);
    // The camera call uses the untruncated sizes: a 200 x 100 grid passes the centre (100, 0, 50)
    // and a size of 30.
    if (m.AutoPositionCamera) m.AutoPositionCamera(width * 0.5f, 0.0f, depth * 0.5f, (width + depth) / 10.0f);
}

void DeleteTerrainMatrix(int grid) {
    TerrainModule& m = Module();
    if (!CheckedLookup(grid)) return;
    // The check above has just made this grid the working record, so the owner must forget it
    // before it is destroyed.
    m.owner.Forget();
    m.store.Remove(grid);
}

int TerrainMatrixExists(int grid) {
    // The range is tested here rather than through CheckedLookup, because a missing grid is an
    // ordinary answer and must not record 7013.
    if (grid < 1 || grid > MaxGridNumber) {
        RecordRuntimeError(ErrGridNumber);
        return 0;
    }
    return Lookup(grid) ? 1 : 0;
}

// ---- Texture, filling ----------------------------------------------------------------------

void PrepareTerrainMatrixTexture(int grid, int image, int divideX, int divideZ) {
    TerrainModule& m = Module();
    MatrixRecord* r = CheckedLookup(grid);
    if (!r) return;
    if (image < 1 || image > image::MaxImageNumber) return RecordRuntimeError(ErrImageNumber);
    const ImageServices& s = m.images;
    if (!s.GetImageTexture || !s.GetImageTexture(image)) return RecordRuntimeError(ErrImageTexture);
    // This return comes before the image is stretched, so a zero divide leaves both image and grid
    // as they were.
    if (divideX == 0 || divideZ == 0) return;
    const int width = s.GetImageWidth(image), height = s.GetImageHeight(image);
    const int w2 = image::NextPowerOfTwo(width), h2 = image::NextPowerOfTwo(height);
    if (w2 != width || h2 != height) s.StretchImageToSize(image, w2, h2);
    // The texture is asked for again after any stretch, so the grid holds the one the image has
    // now and not an earlier one.
    r->texture.Hold(s.GetImageTexture(image));
    r->textureDivideX = divideX;
    r->textureDivideZ = divideZ;
    if (!r->texture) ShowRuntimeErrorMessage("Invalid image specified for matrix");
    if (divideX < 1 || divideZ < 1) ShowRuntimeErrorMessage("Invalid texture divide");
    r->wireframe = 0;
    const size_t points = size_t(r->pointsX) * size_t(r->pointsZ);
    for (size_t i = 0; i < points; ++i) r->points[i].tile = 1;
    UpdateTerrainMatrix(grid);
}

void FillTerrainMatrix(int grid, float height, int tile) {
    MatrixRecord* r = CheckedLookup(grid);
    if (!r) return;
    // An untextured grid has divides of 1 x 1 and accepts only tile 1, while 4 x 4 divides accept
    // 1 to 16.
    const int64_t cells = int64_t(r->textureDivideX) * r->textureDivideZ;
    if (tile < 1 || tile > cells) return RecordRuntimeError(ErrTileNumber);
    const size_t points = size_t(r->pointsX) * size_t(r->pointsZ);
    // The last row and column of points are filled too: their heights shape the edge tiles, though
    // no tile takes its cell from them. The vertex buffer is untouched until UpdateTerrainMatrix.
    for (size_t i = 0; i < points; ++i) {
        r->points[i].height = height;
        r->points[i].tile = tile;
    }
}

void RandomizeTerrainMatrix(int grid, int maximum) {
    MatrixRecord* r = CheckedLookup(grid);
    if (!r) return;
    // Only heights change, tiles and normals stay, and the result shows after UpdateTerrainMatrix.
    // The test on the maximum in the loop also prevents a remainder by zero.
    const size_t points = size_t(r->pointsX) * size_t(r->pointsZ);
    for (size_t i = 0; i < points; ++i)
        r->points[i].height = maximum > 0 ? float(os::Random() % maximum) : 0.0f;
}

}  // namespace korvo::terrain
