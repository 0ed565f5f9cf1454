// The entries of the object command table that have no body elsewhere: the two unsupported and
// four empty commands, rebuilding a placement block's matrices, clearing texture pointers when an
// image goes, and the CSG, universe and light-map commands forwarded to the world module's bodies
// once it registers them.
#include <type_traits>

#include "core/errors.h"
#include "objects/commands/commands_internal.h"
#include "objects/commands/vertex_data_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/core/pools_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

namespace {

// The table lives in a function-local static, built on the first call, so a binding made during
// another file's start-up still finds it constructed. It is returned by reference because
// BindCsgCommands assigns over it; each CSG command looks its entry up again per call, so a new
// binding takes effect at once.
CsgCommandServices& Csg() {
    static CsgCommandServices services;
    return services;
}

// Kept apart from the CSG table, so either set can be bound while the other still answers as not
// provided.
UniverseCommandServices& Universe() {
    static UniverseCommandServices services;
    return services;
}

// Calls the bound universe body, or records 116 and gives zero when none is bound.
template <auto Body, typename... Args>
auto ToUniverse(Args... args) {
    using Result = decltype((Universe().*Body)(args...));
    // Body is a member pointer fixed at compile time, so each command names its own entry and one
    // template serves them all. The decltype above only works out the return type and calls
    // nothing.
    if (auto f = Universe().*Body) return f(args...);
    RecordNotProvided();
    // Commands that return void compile to nothing here; one returning int gives 0 after the error
    // is recorded.
    if constexpr (!std::is_void_v<Result>) return Result{};
}

// Only the pointers equal to the given texture are set to null. Nothing is released, since these
// records hold no reference, and the counts stay as they are, so the other slots keep their
// indices.
void ClearMeshTexturePointers(MeshRecord* m, const gfx::BaseTexture* texture) {
    // Callers hand over table slots and limb meshes untested, so null must be accepted here.
    if (!m) return;
    // The array pointer is tested along with the index, so a count without an array ends the loop
    // before any access.
    for (uint32_t t = 0; m->textures && t < m->textureCount; ++t)
        if (m->textures[t].texture == texture) m->textures[t].texture = nullptr;
    // Material ranges hold the texture of their subset without a reference too.
    for (uint32_t r = 0; m->multiMaterials && r < m->multiMaterialCount; ++r)
        if (m->multiMaterials[r].texture == texture) m->multiMaterials[r].texture = nullptr;
}

}  // namespace

// Calling either unsupported command records an error, unlike the empty ones below, which do
// nothing and report nothing.
void UnsupportedCommandA() { RecordNotProvided(); }
void UnsupportedCommandB() { RecordNotProvided(); }
void EmptyCommandA() {}
void EmptyCommandB() {}
void EmptyCommandC() {}
void EmptyCommandD() {}

// The matrix builder works on an object record, so the block is wrapped in a temporary one and the
// whole placement is copied back afterwards. A null block is ignored.
void UpdatePositionBlockMatrix(PositionBlock* block) {
    if (!block) return;
    // The block's own placement, without a glue (it belongs to no object).
    ObjectRecord temporary;
    temporary.placement = *block;
    BuildObjectWorldMatrix(&temporary, nullptr);
    *block = temporary.placement;
}

// Must run while the texture's address still identifies it, since the search compares pointers. It
// covers the meshes of listed objects first and the numbered meshes afterwards; a mesh reached by
// more than one route is harmless, because the second pass finds nothing left to clear.
void ClearObjectsOfTextureRef(gfx::BaseTexture* texture) {
    if (!texture) return;
    for (int32_t k = 0; k < ObjectNumberCount; ++k) {
        const int32_t n = ObjectNumberList[k];
        // A listed number outside 1 to ObjectTableSize - 1 is treated like an empty slot and
        // skipped.
        ObjectRecord* o = n > 0 && n < ObjectTableSize ? ObjectTable[n] : nullptr;
        if (!o) continue;
        for (int32_t i = 0; o->limbs && i < o->limbCount; ++i)
            if (FrameRecord* limb = o->limbs[i])
                for (int j = 0; j < LimbMeshCount; ++j) ClearMeshTexturePointers(LimbMesh(limb, j), texture);
        // Meshes listed without a limb of their own.
        for (int32_t i = 0; o->meshes && i < o->meshCount; ++i)
            ClearMeshTexturePointers(o->meshes[i], texture);
    }
    // Numbered meshes are held in a table of their own, which may not be allocated yet.
    for (int32_t n = 0; MeshTable && n < MeshTableSize; ++n) ClearMeshTexturePointers(MeshTable[n], texture);
}

// ---- CSG ------------------------------------------------------------------------------------------

void BindCsgCommands(const CsgCommandServices& services) { Csg() = services; }

// The four void CSG commands share this shape: a bound body gets both numbers unchanged and in
// order, and the error is recorded only when there is none. The numbers are not checked at this
// level.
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
// A 0 can come from the body or from the missing binding; only the latter records the not-provided
// error here.
int ObjectContainsBox(int object, float x1, float y1, float z1, float x2, float y2, float z2) {
    if (auto f = Csg().ObjectContainsBox) return f(object, x1, y1, z1, x2, y2, z2);
    RecordNotProvided();
    return 0;
}

// The locked mesh against numbered mesh n, both in their own space; the locked mesh's base copy
// goes (processor-side animation no longer starts from the old vertices) and its object is
// told. Nothing happens without a lock.
void CsgOnVertexData(int mesh, int type) {
    // Tested before the mesh number, so without a bound body the command reports not provided even
    // when the number is bad too.
    auto combine = Csg().CombineMeshes;
    if (!combine) return RecordNotProvided();
    if (!CheckMesh(mesh)) return;
    const VertexDataLock& lock = CurrentVertexDataLock();
    if (!lock.mesh) return;
    // CheckMesh has passed by now, so the number can be used as an index.
    combine(lock.mesh, MeshTable[mesh], type);
    FreeArray(lock.mesh->baseVertices);
    // A lock can hold a mesh without an object, in which case there is nobody to tell.
    if (lock.object) ObjectManager.NoteMeshChanges(lock.object);
}
// The three wrappers differ only in the type handed to the combining body: 1 merge, 2 clip both, 3
// clip first.
void PerformCSGMergeOnVertexData(int mesh) { CsgOnVertexData(mesh, 1); }
void PerformCSGClipBothOnVertexData(int mesh) { CsgOnVertexData(mesh, 2); }
void PerformCSGClipFirstOnVertexData(int mesh) { CsgOnVertexData(mesh, 3); }

// ---- Static universe and light-mapper ---------------------------------------------------------------

using U = UniverseCommandServices;
// The whole table is replaced, so an entry left empty in a later binding drops the body bound
// earlier.
void BindUniverseCommands(const UniverseCommandServices& services) { Universe() = services; }

void MakeUniverse(float x, float y, float z) { ToUniverse<&U::MakeUniverse>(x, y, z); }
void DeleteUniverse() { ToUniverse<&U::DeleteUniverse>(); }
void LoadUniverse(const char* file, int textureFlag) { ToUniverse<&U::LoadUniverse>(file, textureFlag); }
void SaveUniverse(const char* file) { ToUniverse<&U::SaveUniverse>(file); }
// Object and limb numbers go through unchecked by this layer, here and in the other universe
// commands.
void AddObjectToUniverse(int object, int collisionType, int value, int occluderCode, int sampling) {
    ToUniverse<&U::AddObjectToUniverse>(object, collisionType, value, occluderCode, sampling);
}
void AddLimbToUniverse(int object, int limb, int collisionType, int value, int occluderCode, int sampling) {
    ToUniverse<&U::AddLimbToUniverse>(object, limb, collisionType, value, occluderCode, sampling);
}
void BuildUniverse() { ToUniverse<&U::BuildUniverse>(); }
int AttachObjectToUniverse(int object) { return ToUniverse<&U::AttachObjectToUniverse>(object); }
int DetachObjectFromUniverse(int object) { return ToUniverse<&U::DetachObjectFromUniverse>(object); }
void EnableUniverseDebugView() { ToUniverse<&U::EnableUniverseDebugView>(); }
void DisableUniverseDebugView() { ToUniverse<&U::DisableUniverseDebugView>(); }
void SetUniverseFlagOn() { ToUniverse<&U::SetUniverseFlagOn>(); }
void SetUniverseFlagOff() { ToUniverse<&U::SetUniverseFlagOff>(); }
void SetUniverseOption(int value) { ToUniverse<&U::SetUniverseOption>(value); }
void SetUniverseDecalImage(int image, int across, int down) {
    ToUniverse<&U::SetUniverseDecalImage>(image, across, down);
}
void AddUniverseDecal(float size, int frame) { ToUniverse<&U::AddUniverseDecal>(size, frame); }
void SetUniverseLightShadow(int light, float x, float y, float z, float range) {
    ToUniverse<&U::SetUniverseLightShadow>(light, x, y, z, range);
}
int UniverseRayCast(float x1, float y1, float z1, float x2, float y2, float z2) {
    return ToUniverse<&U::UniverseRayCast>(x1, y1, z1, x2, y2, z2);
}
int UniverseSweepEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, float value) {
    return ToUniverse<&U::UniverseSweepEllipsoid>(x1, y1, z1, x2, y2, z2, value);
}
void CollectUniverseMeshes(void* list) { ToUniverse<&U::CollectUniverseMeshes>(list); }
// GetStatistic also comes through here for types 3, 4 and 6 to 9.
int UniverseStatistic(int type) { return ToUniverse<&U::UniverseStatistic>(type); }

void AddLightMapObject(int object) { ToUniverse<&U::AddLightMapObject>(object); }
void AddLightMapLimb(int object, int limb) { ToUniverse<&U::AddLightMapLimb>(object, limb); }
void AddLightMapUniverse() { ToUniverse<&U::AddLightMapUniverse>(); }
void AddLightMapLight(float x, float y, float z, float range, float red, float green, float blue,
                      float brightness, int flag) {
    // Only the low byte of the flag survives: 257 becomes 1, 256 becomes 0 and -1 becomes 255.
    // Going through uint32_t keeps the mask well defined for negative values.
    body::AddLightMapLight(x, y, z, range, red, green, blue, brightness, uint8_t(uint32_t(flag) & 0xFFu));
}
namespace body {
void AddLightMapLight(float x, float y, float z, float range, float red, float green, float blue,
                      float brightness, uint8_t flag) {
    // The byte is widened again for the bound entry, which therefore sees 0 to 255.
    ToUniverse<&U::AddLightMapLight>(x, y, z, range, red, green, blue, brightness, int(flag));
}
}  // namespace body
void ClearLightMapper() { ToUniverse<&U::ClearLightMapper>(); }
void BuildLightMaps(int size, int quality, const char* folder) {
    ToUniverse<&U::BuildLightMaps>(size, quality, folder);
}

}  // namespace korvo::objects
