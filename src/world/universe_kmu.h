// The universe's companion file (".kmu") as plain data: a headerless little-endian stream of the
// world extents, the areas with their mesh lists and portals, and the cells with their neighbours
// and collision triangles. Parsing checks every count against the bytes left, every neighbour
// against the cells and every portal against the areas; mesh positions are checked against the
// loaded meshes by the caller, who knows how many there are. Depends on nothing but the standard
// library, so the fuzz target builds it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvo::world {

struct KmuVec3 {
    float x = 0, y = 0, z = 0;
};

// 108 bytes in the file.
struct KmuPortal {
    int32_t target = 0;
    int32_t direction = 0;
    int32_t kind = 0;
    KmuVec3 boxMin, boxMax, centre, half, corners[4];
};

// 40 bytes in the file: three corners in ellipsoid space and the mesh's caller value.
struct KmuTriangle {
    KmuVec3 a, b, c;
    int32_t value = 0;
};
static_assert(sizeof(KmuTriangle) == 40 && sizeof(KmuPortal) == 108);

struct KmuArea {
    KmuVec3 boxMin, boxMax, mean;
    std::vector<int32_t> lists[3];  // positions in the loaded meshes
    std::vector<KmuPortal> portals;
};

struct KmuCell {
    KmuVec3 centre, half;
    int32_t neighbours[6] = {};  // positions in the cell array, 0 for none
    std::vector<KmuTriangle> triangles;
};

struct KmuFile {
    int32_t extents[3] = {};
    std::vector<KmuArea> areas;
    std::vector<KmuCell> cells;
};

// The cell grid of a root cell: (int)half / 50 cells along each axis. A universe whose grid has
// more slots than this is refused (the build keeps a few bytes per slot); so are half sizes that
// are negative, not finite or beyond 32-bit integers.
constexpr uint64_t MaxGridSlots = uint64_t(1) << 23;
bool GridFits(float halfX, float halfY, float halfZ);

// Bytes of the fixed parts, for size checks and tests.
constexpr size_t KmuHeaderBytes = 16;     // three extents and the area count
constexpr size_t KmuAreaFixedBytes = 52;  // box, mean, four counts
constexpr size_t KmuCellFixedBytes = 52;  // centre, half size, neighbours, triangle count
constexpr size_t KmuPortalBytes = 108;
constexpr size_t KmuTriangleBytes = 40;

// The whole file, or false with the reason in *error (nothing in *out is meant to be used then).
// `loadedMeshes` bounds the mesh positions: a position must name a loaded mesh, except 0, which
// also stands for "no mesh" and so is accepted when there are none.
bool ParseKmu(std::span<const uint8_t> bytes, size_t loadedMeshes, KmuFile* out, std::string* error);
// The file's bytes, field by field as ParseKmu reads them.
std::vector<uint8_t> SerializeKmu(const KmuFile& file);

}  // namespace korvo::world
