// The effect classes of the 3-D object library: cSpecialEffect (records_internal.h) and its
// subclasses, the module-wide error text and constant block, the repair of effect files that do
// not compile, and the mesh preparation for effects (extra vertex components, the tangent frame).
// Built on platform/effect (the effect runtime) and platform/mesh (the mesh container).
#pragma once

#include <cstdint>
#include <string>

#include "objects/core/records_internal.h"
#include "platform/effect/effect.h"
#include "platform/gfx/gfx.h"
#include "platform/mesh/mesh.h"

namespace korvo::objects {

// ---- The classes ------------------------------------------------------------------------------
// An effect loaded from a caller's file: the effect commands, the effect table, the stencil
// shadow volumes and meshes restored from model files make these.
class cExternalEffect : public cSpecialEffect {
  public:
    ~cExternalEffect() override;
};
// The built-in effects; their commands load "bump.fx", "cartoon.fx" and "rainbow.fx".
class cBumpMapping : public cSpecialEffect {
  public:
    ~cBumpMapping() override;
};
class cCartoonMapping : public cSpecialEffect {
  public:
    ~cCartoonMapping() override;
};
class cRainbowMapping : public cSpecialEffect {
  public:
    ~cRainbowMapping() override;
};

// ---- Module-wide state ------------------------------------------------------------------------
// The compiler's error text of the last failed load that gave one: `EffectErrorTextSize` bytes
// with a terminator after them (null before the first such failure).
extern char* EffectErrorText;
extern uint32_t EffectErrorTextSize;
// Replaces EffectErrorText by a copy of `text`; FreeEffectErrorText empties it (module teardown).
void SetEffectErrorText(const std::string& text);
void FreeEffectErrorText();

// The most bones a palette holds; a mesh's palette is further limited by its parameter's size.
constexpr uint32_t MaxPaletteBones = 256;

// The values computed before each draw, in one block so that no draw allocates.
struct EffectConstants {
    gfx::Matrix world, view, projection;
    gfx::Matrix worldView, viewProjection, worldViewProjection;
    gfx::Matrix worldInverse, viewInverse, worldViewInverse;
    // The transposes of the nine above, in that order.
    gfx::Matrix worldTranspose, viewTranspose, projectionTranspose;
    gfx::Matrix worldViewTranspose, viewProjectionTranspose, worldViewProjectionTranspose;
    gfx::Matrix worldInverseTranspose, viewInverseTranspose, worldViewInverseTranspose;
    float lightDirection[4], objectLightDirection[4], lightPosition[4];
    float cameraPosition[4], eyePosition[4];
    gfx::Matrix palette[MaxPaletteBones];
};
extern EffectConstants EffectConstantBlock;

// ---- Finding and repairing effect files -------------------------------------------------------
// Copies `source` (a Windows-style name) into `target` (a Linux path, created new: an existing
// file fails) with vertex declarations inserted behind shader versions when the text has none and
// "target[" tokens commented out. False when the source cannot be read or the target not written.
bool RepairEffectFile(const char* source, const std::string& target);
// The repaired text itself (what RepairEffectFile writes).
std::string RepairEffectText(const std::string& text);
// A path in the private temporary folder that no file has yet, for a repaired copy.
std::string UniqueRepairPath();

// ---- Mesh preparation -------------------------------------------------------------------------
// Appends the components asked for that the mesh lacks (normal, colour, tangent, binormal; bone
// indices and weights as texture coordinates 1 and 2 when the mesh has bones) and fills normals,
// tangents and binormals through the mender. A mesh of more than 65535 vertices records 7029 and
// keeps its geometry.
void AddEffectVertexComponents(MeshRecord* mesh, bool normals, bool tangents, bool binormals, bool colour,
                               bool boneStreams);
void AddEffectVertexComponentsNoBinormal(MeshRecord* mesh, bool normals, bool tangents, bool colour,
                                         bool boneStreams);
// Fills position, normal, texture coordinate 0, tangent and binormal of the container from the
// tangent mender (vertices may be split, so the container may grow); a colour element gets 255.0
// in its own float. The container is left as it was when the mender fails.
void MendTangentFrame(mesh::Mesh* mesh, bool wrapFix, bool respectSplits, bool fixTangents);

}  // namespace korvo::objects
