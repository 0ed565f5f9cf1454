// The entries of the object command table that have no body elsewhere: the two unsupported and
// four empty commands, rebuilding a placement block's matrices, clearing texture pointers when an
// image goes, and the CSG commands forwarded to the CSG module's bodies once it registers them.
#include "core/errors.h"
#include "objects/commands_internal.h"
#include "objects/objects.h"
#include "objects/placement_internal.h"
#include "objects/pools_internal.h"
#include "objects/tables_internal.h"

namespace korvo::objects {

namespace {

CsgCommandServices& Csg() {
    static CsgCommandServices services;
    return services;
}

void ClearMeshTexturePointers(MeshRecord* m, const gfx::BaseTexture* texture) {
    if (!m) return;
    for (uint32_t t = 0; m->textures && t < m->textureCount; ++t)
        if (m->textures[t].texture == texture) m->textures[t].texture = nullptr;
    // Material ranges hold the texture of their subset without a reference too.
    for (uint32_t r = 0; m->multiMaterials && r < m->multiMaterialCount; ++r)
        if (m->multiMaterials[r].texture == texture) m->multiMaterials[r].texture = nullptr;
}

}  // namespace

void UnsupportedCommandA() { RecordNotProvided(); }
void UnsupportedCommandB() { RecordNotProvided(); }
void EmptyCommandA() {}
void EmptyCommandB() {}
void EmptyCommandC() {}
void EmptyCommandD() {}

void UpdatePositionBlockMatrix(PositionBlock* block) {
    if (!block) return;
    // The block's own placement, without a glue (it belongs to no object).
    ObjectRecord temporary;
    temporary.placement = *block;
    BuildObjectWorldMatrix(&temporary, nullptr);
    *block = temporary.placement;
}

void ClearObjectsOfTextureRef(gfx::BaseTexture* texture) {
    if (!texture) return;
    for (int32_t k = 0; k < ObjectNumberCount; ++k) {
        const int32_t n = ObjectNumberList[k];
        ObjectRecord* o = n > 0 && n < ObjectTableSize ? ObjectTable[n] : nullptr;
        if (!o) continue;
        for (int32_t i = 0; o->limbs && i < o->limbCount; ++i)
            if (FrameRecord* limb = o->limbs[i])
                for (int j = 0; j < LimbMeshCount; ++j) ClearMeshTexturePointers(LimbMesh(limb, j), texture);
        // Meshes listed without a limb of their own.
        for (int32_t i = 0; o->meshes && i < o->meshCount; ++i)
            ClearMeshTexturePointers(o->meshes[i], texture);
    }
    for (int32_t n = 0; MeshTable && n < MeshTableSize; ++n) ClearMeshTexturePointers(MeshTable[n], texture);
}

// ---- CSG ------------------------------------------------------------------------------------------

void BindCsgCommands(const CsgCommandServices& services) { Csg() = services; }

void PerformCSGMerge(int a, int b) {
    if (auto f = Csg().PerformCSGMerge) return f(a, b);
    RecordNotProvided();
}
void PerformCSGClipBoth(int a, int b) {
    if (auto f = Csg().PerformCSGClipBoth) return f(a, b);
    RecordNotProvided();
}
void PerformCSGClipFirst(int a, int b) {
    if (auto f = Csg().PerformCSGClipFirst) return f(a, b);
    RecordNotProvided();
}
void PerformCSGCutByBox(int a, int b) {
    if (auto f = Csg().PerformCSGCutByBox) return f(a, b);
    RecordNotProvided();
}
int ObjectContainsBox(int object, float x1, float y1, float z1, float x2, float y2, float z2) {
    if (auto f = Csg().ObjectContainsBox) return f(object, x1, y1, z1, x2, y2, z2);
    RecordNotProvided();
    return 0;
}

}  // namespace korvo::objects
