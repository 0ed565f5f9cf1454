// The level generator: writes valid IBSP 46 (or 47) levels and .pk3 zip archives from a small
// description, for the level module's tests, benchmarks and fuzz corpus. Rooms are boxes of
// inward faces with a brush each, placed along +x; the tree has one leaf and one cluster per room
// (and an outside leaf at either end); patches, mesh faces, polygons, lightmaps and the visibility
// table are what the description says. Every count and coordinate follows from the description.
// Polygons are wound as IBSP files wind them: clockwise seen from the side their normal faces.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvo::levelgen {

// ---- Levels --------------------------------------------------------------------------------
using Vec3 = std::array<float, 3>;

struct RoomDesc {
    std::array<int32_t, 3> mins{0, 0, 0}, maxs{256, 256, 256};  // file space
    std::string shader = "textures/gen/wall";                   // every wall's shader name
    std::string floorShader;                                    // the floor's (z = mins) when not empty
    int lightmap = -1;                                          // lightmap index of its faces (-1: none)
    int split = 1;                                              // each wall split into split x split quads
    uint32_t colour = 0xFFFFFFFF;                               // vertex colour, A8R8G8B8
};

// A patch face in a room: control points in rows of `width` (odd sizes, at least 3), file space.
struct PatchDesc {
    int room = 0;
    int width = 3, height = 3;
    std::vector<Vec3> points;
    std::vector<Vec3> normals;  // one per point; empty: all (0, 0, 1)
    std::string shader = "textures/gen/curve";
    int lightmap = -1;
};

// A mesh face (type 3) in a room: its own vertices and triangle indices (relative to them). Its
// normal is that of the first triangle, which is clockwise seen from the front.
struct MeshDesc {
    int room = 0;
    std::vector<Vec3> points;
    std::vector<int32_t> indices;
    uint32_t colour = 0xFFFFFFFF;
    std::string shader = "textures/gen/mesh";
};

// A billboard face (type 4) in a room.
struct BillboardDesc {
    int room = 0;
    Vec3 origin{0, 0, 0};
    std::string shader = "textures/gen/flare";
};

// A polygon face (type 1) in a room's leaf (wherever it stands): a convex polygon of file-space
// points, clockwise seen from the front; its normal faces that side (that of its first
// triangle). Its mesh vertices are the fan (0, i, i + 1) unless `meshIndices` gives them, as
// level compilers store triangles over points in no particular order; an empty list writes none.
// `normal`, when set, is stored as the face's and its vertices' normal instead: level compilers
// store (0, 0, 0) for terrain polygons whose points lie on no one plane.
struct PolygonDesc {
    int room = 0;
    std::vector<Vec3> points;
    std::optional<std::vector<int32_t>> meshIndices;
    std::optional<Vec3> normal;
    std::vector<std::array<float, 2>> texcoords;  // one (s, t) per point; empty: position / 128
    std::string shader = "textures/gen/panel";
    int lightmap = -1;
    uint32_t colour = 0xFFFFFFFF;
};

struct LevelDesc {
    int version = 46;
    std::vector<RoomDesc> rooms{RoomDesc{}};
    std::vector<PatchDesc> patches;
    std::vector<MeshDesc> meshes;
    std::vector<BillboardDesc> billboards;
    std::vector<PolygonDesc> polygons;              // faces after every other face
    std::vector<std::array<uint8_t, 3>> lightmaps;  // one flat colour (R, G, B) per lightmap
    // visible[a][b]: cluster b can be seen from cluster a. Empty: no visibility lump.
    std::vector<std::vector<bool>> visible;
    std::optional<std::vector<uint8_t>> rawVisibility;  // replaces the lump when set
};

struct LumpEntry {
    int32_t offset = 0, length = 0;
};

struct BuiltLevel {
    std::vector<uint8_t> bytes;
    std::array<LumpEntry, 17> lumps{};
    // Counts of what was written.
    int shaders = 0, planes = 0, nodes = 0, leaves = 0, leafFaces = 0, vertices = 0, meshVertices = 0;
    int faces = 0, polygonFaces = 0, patchFaces = 0, meshFaces = 0, billboardFaces = 0, lightmaps = 0;
    int brushes = 0, brushSides = 0, clusters = 0;
    std::vector<std::string> shaderNames;  // in lump order
    // Index of the first face of each room (its walls come first, split x split quads per wall in
    // the order -z, +z, -y, +y, -x, +x) and of every patch, mesh, billboard and polygon face.
    std::vector<int> roomFirstFace, patchFace, meshFace, billboardFace, polygonFace;
    int outsideLeafLow = 0, outsideLeafHigh = 0;  // the leaves beyond either end (cluster -1)
};

BuiltLevel BuildLevel(const LevelDesc& desc);

// Record offsets in a built level (for tests that damage one field).
size_t RecordOffset(const BuiltLevel& level, int lump, int record, int recordSize);

// A patch of width x height control points over the square (x0, y0)-(x0 + size, y0 + size) at
// height z, its middle raised by `bulge` (0: flat, every point on the straight lines).
PatchDesc BulgePatch(int room, int width, int height, float x0, float y0, float z, float size, float bulge);

// The quad with corners o, o + u, o + u + v, o + v facing `normal` (the order chosen so that it is
// clockwise seen from that side), with texture coordinates (0, 0) to (1, 1) from o along u and v.
PolygonDesc Quad(int room, Vec3 o, Vec3 u, Vec3 v, Vec3 normal, const std::string& shader);

// `steps` steps climbing along +x from (x0, y0, z0), `width` wide along +y: each a riser facing
// -x of `rise` and a tread facing +z of `run`, all with the given shader.
std::vector<PolygonDesc> Stairs(int room, float x0, float y0, float z0, float width, float run, float rise,
                                int steps, const std::string& shader = "textures/gen/stairs");

// A room grid of about `faces` faces: `rooms` rooms whose walls are split to reach the count.
LevelDesc LargeLevel(int faces, int rooms);

// ---- Pictures ------------------------------------------------------------------------------
// An uncompressed 24-bit (no alpha) or 32-bit TGA of one colour (A8R8G8B8), top row first.
std::vector<uint8_t> MakeTga(int width, int height, uint32_t argb, bool alpha = false);
// The same of the given pixels (A8R8G8B8, row by row from the top).
std::vector<uint8_t> MakeTgaPixels(int width, int height, const std::vector<uint32_t>& argb,
                                   bool alpha = false);
// A baseline JPEG of one colour (R8G8B8).
std::vector<uint8_t> MakeJpg(int width, int height, uint32_t rgb, int quality = 95);
// An 8-bit RGBA PNG of one colour (A8R8G8B8).
std::vector<uint8_t> MakePng(int width, int height, uint32_t argb);

// ---- Archives ------------------------------------------------------------------------------
struct ZipEntry {
    std::string name;
    std::vector<uint8_t> data;                   // the member's bytes
    uint16_t method = 8;                         // 0 stored, 8 deflated; any other with `packed`
    std::optional<std::vector<uint8_t>> packed;  // bytes already packed by `method`
    uint16_t flags = 0;                          // general-purpose flags (bit 3 is set by dataDescriptor)
    bool dataDescriptor = false;                 // sizes and CRC after the data, zeros in the local header
    bool wrongCrc = false;                       // a CRC that does not match the data
    int deflateStrategy = 0;                     // zlib strategy (Z_FIXED = 4 for fixed blocks only)
    int deflateLevel = 6;
};
struct ZipOptions {
    std::string comment;  // archive comment after the end record
    // Zip64 records: each entry's sizes and offset in its zip64 extra field, the counts and the
    // directory's place in a zip64 end record with its locator (the end record's fields all ones).
    bool zip64 = false;
};
std::vector<uint8_t> WriteZip(const std::vector<ZipEntry>& entries, const ZipOptions& options = {});
uint32_t Crc32(const std::vector<uint8_t>& data);

// A shader text and textures fitting a level's shader names; the archive holding
// "maps/<name>.bsp", "scripts/<name>.shader" and "textures/..." members.
struct PackOptions {
    std::string mapName = "gen";
    std::string shaderText;  // empty: no script member
    // Texture members (name with extension, bytes) added as they are.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> textures;
    uint16_t method = 8;
};
std::vector<uint8_t> PackLevel(const BuiltLevel& level, const PackOptions& options);
// The archive the generator command writes for a LargeLevel: a floor script (lightmap, then the
// floor texture filtered over it), a sky script on "wall7", and a TGA or JPG for every shader name.
std::vector<uint8_t> PackLargeLevel(const BuiltLevel& level, const std::string& name = "gen",
                                    uint16_t method = 8);

// Writes bytes to a file; false when it cannot be written.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace korvo::levelgen
