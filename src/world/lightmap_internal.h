// The light-mapper: static lighting baked into textures. Each triangle of each added mesh gets a
// square block of lumels lit by the point lights in range, shadowed through the universe's portals
// and by meshes marked as shadow casters; CLightMapPage packs the blocks into 512 x 512 atlas
// pages (identical blocks share a cell), converts each page to DXT1 and saves it as a numbered
// ".dds" file, and the meshes take their page as texture stage 0 with their own texture moved to
// stage 1. Depends on the object library's records and mesh operations and on the universe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "world/universe_internal.h"

namespace korvo::world {

constexpr int LightMapMaxSize = 128;
constexpr int LightMapMinSize = 4;
constexpr int AtlasSize = 512;
constexpr uint32_t LightMapFvf = 530;  // position, normal, two texture sets: 40 bytes

// The light one lumel takes from one point light at that cosine and distance.
float LumelIntensity(float cosine, float distance, float range);

struct LightMapLight {
    int32_t area = 0;  // universe area + 1 holding the light, 0 none (set by the build)
    Vec3 position;
    float range = 0;
    float brightness = 0;       // brightness / 100
    float r = 0, g = 0, b = 0;  // colour times the brightness factor
    uint8_t castsShadows = 0;
};

// One mesh to bake. Entries keep what they need to find out, at build time, whether the object,
// limb or universe they came from is still there: nothing they name is read before that.
struct LightMapEntry {
    FrameRecord* limb = nullptr;  // null for universe meshes
    MeshRecord* mesh = nullptr;
    ObjectRecord* object = nullptr;  // the placed object (an instance places its source's limbs)
    ObjectRecord* source = nullptr;  // the object whose limbs they are
    int32_t objectNumber = 0;
    int32_t limbIndex = -1;
    uint64_t universeSerial = 0;  // universe meshes: the universe that held them
    int32_t unused[2] = {-1, -1};
};

struct LightMapCell {
    int32_t x = 0, y = 0, width = 0, bottom = 0;
};

class CLightMapPage {
  public:
    CLightMapPage() = default;
    ~CLightMapPage();
    CLightMapPage(const CLightMapPage&) = delete;
    CLightMapPage& operator=(const CLightMapPage&) = delete;

    // Cell size, empty store, both textures (work texture locked); the file name from the folder
    // and the counter, which grows. A failed texture creation returns its result and leaves the
    // page without textures.
    gfx::Result Begin(int32_t cellWidth, int32_t cellHeight, int32_t* counter);
    bool HasTextures() const { return work && lightmap; }
    // Places every triangle's block (an unshadowed block equal to a placed one shares its cell);
    // false when the page filled up.
    bool PlaceMesh(MeshRecord* mesh, uint32_t* const* blocks, const uint8_t* shadowFlags, uint32_t triangles);
    bool AddBlock(const uint32_t* block, uint32_t triangle);
    int32_t FindEqualBlock(const uint32_t* block) const;
    void NextCellPosition(int32_t cellWidth, int32_t cellHeight, int32_t* x, int32_t* y) const;
    void SetTriangleUVs(int32_t cellWidth, int32_t cellHeight, uint32_t triangle, int32_t x, int32_t y,
                        int32_t cellIndex, bool useXY);
    // Compresses the work texture into the DXT1 texture and saves it when a cell was placed.
    void Finish();

    gfx::Texture* LightMapTexture() const { return lightmap; }
    const char* FileName() const { return fileName; }
    int32_t CellsUsed() const { return cellsUsed; }
    int32_t Capacity() const;
    const LightMapCell& Cell(int32_t i) const { return cellRecords[size_t(i)]; }
    const uint32_t* StoredBlock(int32_t i) const;

    std::string folder;  // the output folder ("" writes nothing)

  private:
    void Unlock();

    std::vector<uint32_t> store;
    int32_t cellsUsed = 0;
    int32_t atlas = AtlasSize;
    int32_t cellWidth = 0, cellHeight = 0;
    std::vector<LightMapCell> cellRecords;
    MeshRecord* mesh = nullptr;
    std::vector<uint8_t> vertexCopies;
    gfx::Texture* work = nullptr;      // owned
    gfx::Texture* lightmap = nullptr;  // one reference of the page's own; each mesh slot holds its own
    uint8_t* bits = nullptr;
    int32_t lockedWidth = 0, lockedHeight = 0, pitch = 0;
    char fileName[256] = {};
};

class CLightMapper {
  public:
    CLightMapper() = default;

    void AddObject(int32_t objectNumber);
    void AddLimb(int32_t objectNumber, int32_t limb);
    void AddUniverse(CUniverse* universe);
    void AddLight(float x, float y, float z, float range, float red, float green, float blue,
                  float brightness, bool castsShadows);
    void Clear();
    // 1 when the build ran to its end, 0 when it stopped because no page textures could be made
    // (the reason is in lastError and shown in a runtime-error box).
    int32_t Build(int32_t size, int32_t quality, const char* folder);

    // The per-triangle steps (public for the tests).
    bool PrepareMesh(MeshRecord* mesh);
    void SetupTriangle(MeshRecord* mesh, uint32_t triangle);
    void NormaliseLumelCoordinates(MeshRecord* mesh, uint32_t triangle);
    void ComputeLumelPlane();
    uint8_t LightTriangle();
    void StoreTriangleBlock(uint32_t triangle, uint8_t flag);
    // Triangle j of a prepared mesh set up and lit into the lumel colours; the shadow flag.
    uint8_t LightMeshTriangle(MeshRecord* mesh, uint32_t j);
    int PlaceMesh(const LightMapEntry& entry);

    std::vector<LightMapLight> lights;
    std::vector<LightMapEntry> entries;
    std::vector<const LightMapLight*> meshLights;
    // One run of plane sets and one run of casters per mesh light.
    std::vector<std::vector<PlaneSet>> frustums;
    std::vector<std::vector<MeshRecord*>> casters;
    int32_t width = 4, height = 4;
    int32_t quality = 0;
    std::string folder;
    int32_t fileCounter = 0;
    // The current triangle.
    Vec3 triangle[3];  // its corners
    Vec3 normal, firstCorner, origin, edge1, edge2;
    float uMin = 0, vMin = 0, uMax = 0, vMax = 0, uSize = 0, vSize = 0, planeD = 0;
    int32_t axis = 3;                    // 1 x, 2 y, 3 z
    std::vector<Vec3> lumelPositions;    // LightMapMaxSize x LightMapMaxSize, by column then row
    std::vector<uint32_t> lumelColours;  // index u + v x width
    std::unique_ptr<CLightMapPage> page;
    std::vector<std::unique_ptr<uint32_t[]>> blocks;
    std::vector<uint32_t*> blockPointers;
    std::vector<uint8_t> shadowFlags;
    std::string lastError;

  private:
    bool EntryAlive(const LightMapEntry& e) const;
    bool HasMesh(const MeshRecord* mesh) const;
};

CLightMapper& LightMapper();

}  // namespace korvo::world
