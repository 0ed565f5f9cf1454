// The universe record's life: construction, the one current universe and its globals, the meshes
// it owns (each deleted once, with its pool place given back) and the pool places of its meshes,
// which the object manager re-places when another mesh's release frees a node they share.
#include <algorithm>

#include "core/core_data.h"
#include "objects/mesh/mesh_builders_internal.h"
#include "objects/mesh/mesh_ops_internal.h"
#include "world/universe_internal.h"

namespace korvo::world {

int32_t CurrentArea = 0;
int32_t VisibleAreas = 0;
int32_t AreaCount = 0;

namespace {

std::unique_ptr<CUniverse>& Slot() {
    static std::unique_ptr<CUniverse> universe;
    return universe;
}

uint64_t nextSerial = 1;

}  // namespace

CUniverse* CurrentUniverse() { return Slot().get(); }

void SetCurrentUniverse(std::unique_ptr<CUniverse> universe) {
    // The old universe goes first: its meshes give their pool places back before new ones come.
    Slot().reset();
    Slot() = std::move(universe);
}

UniverseMeshServices& UniverseServices() {
    static UniverseMeshServices services;
    return services;
}

CUniverse::CUniverse() : serial(nextSerial++) {
    path.assign(MaxPortalDepth + 2, 0);
    lightSlots.resize(1);
}

CUniverse::~CUniverse() {
    for (const std::vector<MeshRecord*>* list : {&loaded, &fileSources})
        for (MeshRecord* m : *list)
            if (m && Owns(m)) objects::DeleteMeshTextureImages(m);
    // Light slots and decals hold meshes the owned set lists too; the lists only name them.
    for (UniverseLightSlot& s : lightSlots) s.shadowMeshes.clear();
    ReleaseShadowCasters();
    // Attached objects stay; the universe no longer hides them.
    for (ObjectRecord* o : attached)
        if (o) o->areaVisible = 1;
    attached.clear();
    attachedArea.clear();
    areas.clear();
    cells.clear();
    sources.clear();
    loaded.clear();
    fileSources.clear();
    boxMeshes.clear();
    decalMesh = nullptr;
    lastHit = {};
    std::vector<const MeshRecord*> all(owned.begin(), owned.end());
    owned.clear();
    for (const MeshRecord* m : all) {
        auto* mesh = const_cast<MeshRecord*>(m);
        UnpoolMesh(mesh);
        delete mesh;
    }
    // Objects' meshes that shared a node with ours lost their places: they get new ones now.
    objects::ObjectManager.RepoolMarkedMeshes();
}

void CUniverse::ReleaseShadowCasters() {
    CoreData* core = objects::Module().core;
    if (core && !casters.empty()) {
        core->stencilModes[1] = std::max(0, core->stencilModes[1] - int32_t(casters.size()));
        if (core->stencilModes[2] > 0) {
            core->stencilModes[0] = 2;
            core->passCount = 2;
        } else if (core->stencilModes[1] > 0) {
            core->stencilModes[0] = 1;
            core->passCount = 1;
        } else {
            core->stencilModes[0] = 0;
            core->passCount = 1;
        }
    }
    casters.clear();
}

// ---- Owned meshes and their pool places -----------------------------------------------------------

void CUniverse::Own(MeshRecord* mesh) {
    if (mesh) owned.insert(mesh);
}

void CUniverse::Disown(MeshRecord* mesh) { owned.erase(mesh); }

bool CUniverse::PoolMesh(MeshRecord* mesh, bool privateNode) {
    if (!mesh) return false;
    // A mesh placed before gives its old place back: its layout may have changed since.
    if (mesh->binding && (mesh->binding->vertexNode || mesh->binding->indexNode)) UnpoolMesh(mesh);
    objects::RegisterForeignPooledMesh(mesh, privateNode);
    const bool ok = objects::ObjectManager.AddMeshToPool(mesh, privateNode);
    if (!ok) {
        objects::UnregisterForeignPooledMesh(mesh);
        delete mesh->binding;
        mesh->binding = nullptr;
    }
    objects::ObjectManager.RepoolMarkedMeshes();
    return ok;
}

void CUniverse::UnpoolMesh(MeshRecord* mesh) {
    if (!mesh) return;
    // Still known to the pools while its nodes go, so that the release marks it like any other.
    objects::ObjectManager.ReleaseMeshPoolNodes(mesh, true);
    objects::UnregisterForeignPooledMesh(mesh);
    if (mesh->binding) mesh->binding->needsRepool = 0;
}

void CUniverse::DeleteMesh(MeshRecord* mesh) {
    if (!mesh) return;
    UnpoolMesh(mesh);
    Disown(mesh);
    delete mesh;
}

}  // namespace korvo::world
