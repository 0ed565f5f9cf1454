// Vertex layouts and mesh data: the table of component offsets of an FVF or a declaration, the
// allocation, copying and writing of mesh arrays, and the bounds of meshes and objects (with the
// per-frame bounds of animated objects).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "objects/core/records_internal.h"

namespace korvo::objects {

// 48 entries, offsets in 32-bit values from the start of a vertex; 0 marks an absent component.
// [0] vertex size in values, [1] in bytes, [3..5] position, [6] rhw or first blend weight,
// [10..12] normal, [13] point size, [14] diffuse, [15] specular, [16 + i], [24 + i], [32 + i],
// [40 + i] the four coordinates of texture set i. A declaration's tangent takes the entries of set
// 1 and its binormal those of set 2.
struct VertexComponentOffsets {
    int32_t entry[48] = {};
    int32_t& operator[](int i) { return entry[i]; }
    int32_t operator[](int i) const { return entry[i]; }
};
enum VertexEntry : int {
    VeSizeValues = 0,
    VeSizeBytes = 1,
    VeX = 3,
    VeY = 4,
    VeZ = 5,
    VeRhw = 6,
    VeNx = 10,
    VeNy = 11,
    VeNz = 12,
    VePointSize = 13,
    VeDiffuse = 14,
    VeSpecular = 15,
    VeTexU = 16,
    VeTexV = 24,
    VeTexW = 32,
    VeTexQ = 40,
};

// True when the computed size equals the device's vertex size for the FVF.
bool GetFVFComponentOffsets(uint32_t fvf, VertexComponentOffsets* out);
bool GetVertexComponentOffsets(const MeshRecord* mesh, VertexComponentOffsets* out);

// Above 65535 indices: false, the mesh untouched. Otherwise frees the arrays and allocates
// vertexCount x vertexSize bytes and the 16-bit indices, zeroed unless `cleared` is false (for a
// caller that writes every byte of both before anything reads them); true when the vertex array
// exists.
bool AllocateMeshArrays(MeshRecord* mesh, uint32_t vertexCount, uint32_t indexCount, bool cleared = true);
// Sets the FVF and its vertex size, then AllocateMeshArrays. A refusal leaves the FVF and the
// vertex size as they were.
bool AllocateMeshData(MeshRecord* mesh, uint32_t fvf, uint32_t vertexCount, uint32_t indexCount,
                      bool cleared = true);
// FVF 0 with the declaration and vertex size; a new declaration object on the device.
bool SetMeshDeclaration(MeshRecord* mesh, const gfx::VertexElement* declaration, uint32_t vertexSize,
                        uint32_t vertexCount, uint32_t indexCount);
bool CopyMeshData(MeshRecord* destination, const MeshRecord* source, uint32_t indexCount,
                  uint32_t vertexCount);
bool CopyWholeMesh(MeshRecord* destination, const MeshRecord* source);
bool CopyMeshGeometryWithCounts(MeshRecord* destination, const MeshRecord* source, uint32_t indexCount,
                                uint32_t vertexCount);
bool CopyMeshGeometry(MeshRecord* destination, const MeshRecord* source);
// A triangle list from vertex data; refuses a vertex size unlike the FVF's.
bool MakeMeshFromVertices(MeshRecord* mesh, uint32_t fvf, uint32_t vertexSize, const uint8_t* data,
                          uint32_t vertexCount, int32_t primitiveType);
bool WriteVertexPositionUV(uint32_t fvf, uint8_t* vertices, uint32_t n, float x, float y, float z, float u,
                           float v);
bool WriteVertex(uint32_t fvf, uint8_t* vertices, uint32_t n, float x, float y, float z, float nx, float ny,
                 float nz, uint32_t diffuse, float u, float v);
bool WriteMeshVertex(const MeshRecord* mesh, uint8_t* vertices, uint32_t n, float x, float y, float z,
                     float nx, float ny, float nz, uint32_t diffuse, float u, float v);
void CopyMeshEffect(MeshRecord* destination, const MeshRecord* source);
void ShareMeshEffect(MeshRecord* destination, MeshRecord* source);
bool CopyMeshIndices(MeshRecord* destination, const MeshRecord* source, uint32_t position);
bool OffsetMeshIndices(MeshRecord* mesh, uint32_t first, uint32_t count, int32_t value);
bool CopyMeshVertices(MeshRecord* destination, const MeshRecord* source, uint32_t position);
void CollapseFacesFacing(int faceCode, MeshRecord* mesh);

// A copy of the mesh's vertices as its base vertices when it has none.
void KeepOriginalVertices(MeshRecord* mesh);

// Byte offsets of the position and the normal (-1 when absent) inside a vertex; false when the
// mesh has no position that fits its vertex.
struct PositionNormalBytes {
    int32_t position = 0;
    int32_t normal = -1;
};
inline bool FindPositionNormal(const MeshRecord* m, PositionNormalBytes* out) {
    VertexComponentOffsets o;
    GetVertexComponentOffsets(m, &o);
    if (!o[VeZ]) return false;
    out->position = o[VeX] * 4;
    if (uint64_t(out->position) + 12 > m->vertexSize) return false;
    out->normal = o[VeNz] && uint64_t(o[VeNx]) * 4 + 12 <= m->vertexSize ? o[VeNx] * 4 : -1;
    return true;
}

// Strips and fans to a 16-bit indexed triangle list; false for other types.
bool ConvertStripsToList(MeshRecord* mesh);
// An indexed triangle list to one vertex per corner; ExpandedVertexMap tells for each old vertex
// its last copy.
bool ExpandIndexedMesh(MeshRecord* mesh);
// The same for a triangle list whose 32-bit indices are held apart from the mesh (above 65535
// vertices, where the mesh's own 16-bit index array cannot name every vertex).
bool ExpandWideIndexedMesh(MeshRecord* mesh, const uint32_t* indices, uint32_t indexCount);
extern std::vector<uint32_t> ExpandedVertexMap;
// Recomputes every normal of a mesh with a position and a normal from its faces (a list, strip
// or fan, indexed or not): the normalised sum of the face normals of the faces sharing a vertex,
// each face normal (p1 - p0) x (p2 - p0); false (nothing changed) for any other mesh. This is
// the path of GenerateMeshNormals for strips, fans and meshes the mesh container cannot hold.
bool SumFaceNormals(MeshRecord* mesh);

// ---- Bounds -----------------------------------------------------------------------------------
// Mode 0 and 1 widen the box; 0 adds the point to the centre sum; 1 and 2 raise r2 to the
// squared distance from the centre.
void AccumulateBounds(int mode, Vec3 p, Vec3* min, Vec3* max, Vec3* centre, float* r2);
void AccumulateMeshBounds(int mode, const MeshRecord* mesh, const Matrix& matrix, Vec3* min, Vec3* max,
                          Vec3* centre, float* r2);
void CalculateMeshBounds(MeshRecord* mesh);
bool CalculateObjectBounds(ObjectRecord* object);

bool SwapInts(int32_t* array, int32_t i, int32_t j);
void QuickSortInts(int32_t* array, int32_t first, int32_t last);

}  // namespace korvo::objects
