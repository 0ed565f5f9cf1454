// The mesh operations that fill and reshape a MeshRecord's geometry: primitive shapes (planes,
// boxes, pyramids, spheres), transformed copies, appending and cutting runs out, the reduced copy
// with its skirt, voxel boxes fitted by ray tests and the ray-grid coverage of a mesh's bounds;
// and the stencil shadow volumes built from a mesh (closed volumes on the mesh container, stretched
// away from a light on the processor every frame). Nothing here draws; the only codes recorded are
// 7002 (plane, box, pyramid) and 7029 (sphere).
#pragma once

#include <cstdint>
#include <vector>

#include "objects/core/layouts_internal.h"
#include "objects/core/records_internal.h"
#include "platform/math/math3d.h"
#include "platform/mesh/mesh.h"

namespace korvo::objects {

// ---- Helpers shared by the builders --------------------------------------------------------------
// Writes vertices through a mesh's layout as WriteVertex and WriteMeshVertex do (point size 1.0
// for an FVF that has one), with the offsets looked up once.
struct VertexWriter {
    explicit VertexWriter(const MeshRecord* mesh);
    void Write(uint8_t* vertices, uint32_t n, math::Vec3 p, math::Vec3 normal, uint32_t diffuse, float u,
               float v) const;
    VertexComponentOffsets offsets;
    uint32_t stride = 0;
    bool position = false, pointSize = false;
};
// The mesh's own arrays hold this many vertices and indices, and its vertex size its layout.
bool MeshHolds(const MeshRecord* mesh, uint32_t vertices, uint32_t indices);
// After new arrays: the base copy goes (it belongs to other vertices), both change flags are set.
void NoteNewGeometry(MeshRecord* mesh);
// Corner `corner` (0-3) of side `face` (0-5) of the box face table for the box lo..hi.
void BoxFaceCorner(int face, int corner, math::Vec3 lo, math::Vec3 hi, math::Vec3* position,
                   math::Vec3* normal, float* u, float* v);

// ---- Primitive shapes -------------------------------------------------------------------------
// Each writes through the mesh's vertex format (position, normal, diffuse colour and the first
// texture set as far as the format has them) and sets the draw counts. With `allocate` the arrays
// are made anew in the given format; without it the mesh's own arrays must hold the shape (false
// otherwise).
constexpr uint32_t PlaneFvf = 274;    // position, normal, one texture set
constexpr uint32_t PyramidFvf = 338;  // position, normal, diffuse, one texture set
// Six vertices facing -z (normal (0, 0, 1)), half sizes w and h; always allocates.
bool MakePlaneMesh(bool allocate, MeshRecord* mesh, float w, float h);
// The same facing +z (normal (0, 0, -1)).
bool MakeBackPlaneMesh(bool allocate, MeshRecord* mesh, float w, float h);
// 24 vertices and 36 indices, four a side, wound clockwise seen from outside.
bool MakeBoxMesh(bool allocate, MeshRecord* mesh, float x1, float y1, float z1, float x2, float y2, float z2,
                 uint32_t fvf, uint32_t diffuse);
// The box layout with the top side shrunk to the apex (0, c, 0) and the base at y = -c.
bool MakePyramidMesh(bool allocate, MeshRecord* mesh, float c, uint32_t fvf, uint32_t diffuse);
// (rings + 1) x (segments + 1) vertices as one triangle strip through all rings. Rings or
// segments below 1, or arrays that cannot be had, record 7029 and make nothing.
bool MakeSphereMesh(bool allocate, MeshRecord* mesh, float x, float y, float z, float radius, int32_t rings,
                    int32_t segments, uint32_t fvf, uint32_t diffuse);

// ---- Copies, appending, cutting ----------------------------------------------------------------
// The source's geometry in the destination (arrays for the given counts), positions and normals
// turned and scaled by the matrix (its translation is ignored; null: identity), bounds computed.
// False only when the destination's arrays cannot be had.
bool CopyMeshTransformedWithCounts(MeshRecord* destination, const MeshRecord* source,
                                   const math::Matrix* matrix, uint32_t indexCount, uint32_t vertexCount);
bool CopyMeshTransformed(MeshRecord* destination, const MeshRecord* source, const math::Matrix* matrix);
// The second mesh's triangles after the mesh's own, in the mesh's layout, as one indexed list.
// False, the mesh unchanged, when either is null or the result cannot be made (memory, more than
// 65535 vertices or indices).
bool AppendMesh(MeshRecord* mesh, const MeshRecord* second);
// Removes vertices [firstVertex, endVertex) and indices [firstIndex, endIndex); kept indices
// above the removed vertices move down. False, the mesh unchanged, for a range outside the mesh,
// a negative start, or a kept index that names a removed vertex or one past the new count.
bool RemoveMeshRange(MeshRecord* mesh, int32_t firstVertex, int32_t endVertex, int32_t firstIndex,
                     int32_t endIndex);
// The CSG code reports a rebuilt mesh here; nothing needs doing.
void MeshGeometryChanged(MeshRecord* mesh);

// ---- Reduction --------------------------------------------------------------------------------
// A new mesh in *out (when out is given): the source welded, given normals when its format has
// none, simplified towards `vertexCount` vertices with its open border kept (the target clamped
// between the fewest vertices the simplifier reaches and the welded count), then hung with a skirt
// down to y = -1 along the outline of its x-z bounds. 1 on success; 0, nothing made, otherwise
// (a source of more than 65535 vertices records 7029, as every trip through the container does).
int ReduceMesh(MeshRecord* source, int32_t vertexCount, MeshRecord** out);
// The skirt alone (used by ReduceMesh): copies at y = -1 of the vertices within 0.25 of each side
// of the x-z bounds (at most 199 a side), joined to them by quads. False for a null mesh.
bool AddMeshSkirt(mesh::Mesh* mesh);

// ---- Voxel boxes and coverage -----------------------------------------------------------------
constexpr int MaxVoxelCells = 50;
// Replaces the geometry by axis-aligned boxes filling the cells of a cellsX x cellsY x cellsZ grid
// over the mesh's bounds that rays along z find inside it. A count above 50 leaves the mesh as
// it was; x and z are raised to 3 and y to 1.
void ConvertMeshToVoxelBoxes(MeshRecord* mesh, int32_t unused1, int32_t unused2, int32_t cellsX,
                             int32_t cellsY, int32_t cellsZ);
// The flagged sides (-x, +x, -y, +y, -z, +z) of the box in box-side order, four vertices and six
// indices each from the running counters. False when the mesh's arrays cannot take them.
bool WriteVoxelBoxFaces(MeshRecord* mesh, uint32_t* vertexCounter, uint32_t* indexCounter, math::Vec3 boxMin,
                        math::Vec3 boxMax, uint32_t diffuse, const uint8_t flags[6]);
// How much of its stored bounds' smallest side the mesh covers, by a grid of rays across it:
// 2 when at most one ray in twenty misses (integer division: under twenty rays, none may), 1 when
// some hit, 0 when none (or a count above 50).
int MeshRayGridCoverage(MeshRecord* mesh, int32_t raysX, int32_t raysY, int32_t raysZ);
// The mesh's stored bounds hold the box and its rays find it solid somewhere.
bool BoxInsideMesh(MeshRecord* mesh, float x1, float y1, float z1, float x2, float y2, float z2);

// ---- Stencil shadow volumes ---------------------------------------------------------------------
constexpr uint32_t ShadowVolumeFvf = gfx::FvfXyz | gfx::FvfNormal;  // 24 bytes: position, normal
constexpr float ShadowAdjacencyEpsilon = 0.0001f;
constexpr float DefaultShadowRange = 2000.0f;  // the extrusion length for a range of -1

// One edge slot of the volume builder; every field -1 while the slot is empty.
struct ShadowEdgeMapping {
    int32_t oldEdge[2] = {-1, -1};                 // the edge's points (point representatives)
    int32_t newEdge[2][2] = {{-1, -1}, {-1, -1}};  // the vertex pairs of the first and second face
};
// The first slot whose old edge is (b, a), or the first empty one; -1 when there is neither.
int32_t FindEdgeInMapping(int32_t a, int32_t b, const ShadowEdgeMapping* table, int32_t slots);

// What a volume generation gives back.
struct ShadowMeshResult {
    mesh::Mesh volume;                   // FVF 0x12, 32-bit indices in the container
    bool wideIndices = false;            // more than 65535 vertices: the volume needs 32-bit indices
    std::vector<uint32_t> sourceVertex;  // for each volume vertex, the input vertex it copies
};
// Result codes of the generation, as the platform's COM results.
constexpr int32_t ShadowOk = 0;
constexpr int32_t ShadowInvalidArg = int32_t(0x80070057u);
constexpr int32_t ShadowOutOfMemory = int32_t(0x8007000Eu);
constexpr int32_t ShadowFail = int32_t(0x80004005u);
// The closed volume of a triangle list: each face with three vertices of its own carrying the face
// normal, a zero-area quad across every shared edge, open edges patched. `linearEdgeSearch` runs
// the edge lookups through FindEdgeInMapping itself (the result is the same; tests compare them).
int32_t GenerateShadowMesh(const mesh::Mesh& input, ShadowMeshResult* out, bool linearEdgeSearch = false);

// Builds the volume of `source` into *shadow (a new mesh when it is null; the old one keeps its
// geometry on failure). Mode 0: stretched on the processor (marked by cullRadius -1.0, extruded
// once from the origin); mode 1: by the stencil-shadow effect, which falls back to mode 0 while no
// effect can be attached; other modes: the bare volume.
bool MakeShadowVolumeMesh(MeshRecord* source, MeshRecord** shadow, int32_t mode);
// Moves the volume's vertices away from the light (given in world space; `world` takes it into
// the mesh's space, null: identity) from their base copy: those whose normals face the light by
// the range (2000 for -1), the others by 0.2. A skinned source poses the volume by its bones first.
// True; nothing happens when either mesh is null.
bool UpdateShadowVolume(float lightX, float lightY, float lightZ, float range, MeshRecord* source,
                        MeshRecord* shadow, const math::Matrix* world, int32_t unused = 0);
bool ExtrudeShadowVolume(float lightX, float lightY, float lightZ, float range, MeshRecord* source,
                         MeshRecord* shadow, const math::Matrix* world, int32_t unused = 0);

// The limb operations over them: MakeLimbShadow builds the limb's volume from its mesh;
// UpdateLimbShadow extrudes a processor volume for light -1 at (x, y, z) with the volume's range
// (its collision radius), or for a device light with that light's position and range.
bool MakeLimbShadow(FrameRecord* frame, int32_t mode);
bool UpdateLimbShadow(FrameRecord* frame, const math::Matrix& world, int32_t light, float x, float y,
                      float z);

// Attaches the stencil-shadow effect (`file`) to a volume made in mode 1; null, or false, makes
// the volume fall back to extrusion on the processor. Filled by the effect classes.
extern bool (*AttachShadowVolumeEffect)(MeshRecord* volume, const char* file);
// Puts the processor shadow-volume update into the renderer's hooks (the library's Constructor).
void BindShadowVolumeHooks();

}  // namespace korvo::objects
