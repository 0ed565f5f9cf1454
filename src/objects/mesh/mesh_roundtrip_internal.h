// The round trip of a MeshRecord through the CPU mesh container (platform/mesh) for the work the
// container does: another vertex layout, normals, bone influences for skinned effects; and the
// mesh operations built on it (repacking, merging every limb of an object into one mesh, welding
// close indices). A MeshRecord keeps 16-bit indices; 32-bit indices live only in the container.
// Strip conversion and the expansion of indexed meshes are in layouts_internal.h.
#pragma once

#include <cstdint>

#include "objects/core/records_internal.h"
#include "platform/mesh/mesh.h"

namespace korvo::objects {

// The mesh's triangles in a container (strips and fans become a list first; a mesh without
// indices gets indices 0, 1, 2, ..., which become its own index array while they fit 16 bits),
// cloned to the FVF when one is given, else to the declaration when one is given. A mesh of more
// than 65535 vertices records 7029; false then and on any failure (the container untouched).
bool MeshToContainer(MeshRecord* mesh, const gfx::VertexElement* declaration, uint32_t fvf, mesh::Mesh* out);
// The mesh's arrays replaced by the container's (its FVF, or its declaration and vertex size) as
// an indexed triangle list, or, when the indices cannot be 16-bit, a plain list of three vertices
// a face; draw counts set to match and the structure-changed byte set. False when the arrays
// cannot be had (the mesh unchanged).
bool ContainerToMesh(MeshRecord* mesh, const mesh::Mesh& container);

// Through the container to the mesh's pending FVF (savedFvf; 0 keeps the layout); the original
// vertices are freed.
bool RepackMesh(MeshRecord* mesh);
bool ConvertMeshFVF(MeshRecord* mesh, uint32_t fvf);
bool ComputeMeshNormals(MeshRecord* mesh);
// A layout without a normal gets one (three floats after its last element) and computed normals;
// a mesh that has normals is left as it is.
bool AddMeshNormals(MeshRecord* mesh);

// Up to four bone numbers and weights per vertex of the container, the largest weights first
// (equal weights: the lower bone first), written as floats at the two byte offsets of each
// vertex `stride` bytes apart; the four index and four weight floats are cleared first and
// unused slots stay 0. Bone entries naming a vertex outside the container are skipped. False
// for a mesh without bones or offsets that do not fit the vertex.
bool WriteBoneInfluences(const MeshRecord* mesh, mesh::Mesh* container, uint32_t indicesOffset,
                         uint32_t weightsOffset, uint32_t stride);

// One new mesh in *out holding every limb mesh of the object in object space (each limb's
// combined matrix times the object's scale-rotation), in the first limb mesh's FVF (274 when it
// has none). Indexed while the indices fit 16 bits; otherwise a plain triangle list.
bool MergeLimbsIntoMesh(MeshRecord** out, ObjectRecord* object);

// Each index is replaced by the latest earlier index whose vertex lies closer than `distance`.
bool WeldCloseIndices(MeshRecord* mesh, float distance);

}  // namespace korvo::objects
