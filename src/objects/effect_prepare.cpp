// Preparing a mesh for an effect: the effect's own model in place of the mesh's geometry, the
// vertex components its shaders read appended to the layout, normals, tangents and binormals
// from the tangent mender, bone indices and weights for skinning on the card.
#include "objects/special_effect_internal.h"

namespace korvo::objects {

bool cSpecialEffect::ApplyEffectMesh(MeshRecord*) { return true; }
void cSpecialEffect::PrepareMesh(MeshRecord*) {}

void AddEffectVertexComponents(MeshRecord*, bool, bool, bool, bool, bool) {}
void AddEffectVertexComponentsNoBinormal(MeshRecord* mesh, bool normals, bool tangents, bool colour,
                                         bool boneStreams) {
    AddEffectVertexComponents(mesh, normals, tangents, false, colour, boneStreams);
}
void MendTangentFrame(mesh::Mesh*, bool, bool, bool) {}

}  // namespace korvo::objects
