// Adding static meshes to the universe: the limbs of an object (or of an instance, with its own
// visibility and placement) copied into world space with their collision meshes (boxes or voxel
// boxes) and shadow casters, placed in the pools; and the shadow volumes each light slot builds
// from the casters.
#include <algorithm>

#include "objects/collision/collision_internal.h"
#include "objects/mesh/mesh_builders_internal.h"
#include "objects/mesh/mesh_ops_internal.h"
#include "world/universe_internal.h"

namespace korvo::world {

namespace {

constexpr uint32_t CollisionBoxFvf = gfx::FvfXyz | gfx::FvfNormal | gfx::FvfTex1;

bool MeshInsideRoot(const UniverseCell& root, const MeshRecord* m) {
    if (!m || !m->vertices || m->vertexCount == 0) return true;
    return MeshInsideCell(root, m);
}

// A limb that takes part: it has a mesh with vertices and is shown.
MeshRecord* AddableMesh(const ObjectRecord* object, const ObjectRecord* source, int32_t i) {
    if (!source->limbs || i < 0 || i >= source->limbCount || !source->limbs[i]) return nullptr;
    MeshRecord* m = source->limbs[i]->mesh;
    if (!m || m->vertexCount == 0 || !m->vertices) return nullptr;
    if (object->instanceOf) {
        if (object->limbVisibility && i < object->limbCount && object->limbVisibility[i] == 0) return nullptr;
    } else if (m->visible == 0) {
        return nullptr;
    }
    return m;
}

}  // namespace

bool CUniverse::AddObject(int32_t n, int32_t type, int32_t value, int32_t occluder, int32_t sampling) {
    if (!rootCreated || !objects::ObjectExistsSilently(n)) return false;
    ObjectRecord* object = objects::ObjectTable[n];
    ObjectRecord* source = object->instanceOf ? object->instanceOf : object;
    pending.clear();
    const int32_t limbs =
        object->instanceOf && object->limbVisibility ? object->limbCount : source->limbCount;
    for (int32_t i = 0; i < limbs; ++i) {
        MeshRecord* m = AddableMesh(object, source, i);
        if (!m) continue;
        m->collision.universeValue = value;
        m->collision.universeSampling = sampling;
        pending.push_back({source->limbs[i], object, n, type, occluder});
    }
    return ProcessPendingMeshes();
}

bool CUniverse::AddLimb(int32_t n, int32_t limb, int32_t type, int32_t value, int32_t occluder,
                        int32_t sampling) {
    if (!rootCreated || !objects::ObjectExistsSilently(n)) return false;
    ObjectRecord* object = objects::ObjectTable[n];
    ObjectRecord* source = object->instanceOf ? object->instanceOf : object;
    pending.clear();
    MeshRecord* m = AddableMesh(object, source, limb);
    if (!m) return false;
    m->collision.universeValue = value;
    m->collision.universeSampling = sampling;
    pending.push_back({source->limbs[limb], object, n, type, occluder});
    return ProcessPendingMeshes();
}

bool CUniverse::ProcessPendingMeshes() {
    if (!rootCreated || !root) return false;
    for (const PendingMesh& e : pending) {
        MeshRecord* m = e.limb ? e.limb->mesh : nullptr;
        if (!m || !e.object) continue;
        e.object->notSolid = 1;  // the universe draws the copy instead
        auto* q = new MeshRecord;
        if (!objects::CopyMeshTransformed(q, m, nullptr)) {
            delete q;
            return false;
        }
        CopyMeshSettings(m, q);
        objects::UpdateObjectWorldMatrix(e.object);
        MeshRecord* c = nullptr;
        if (e.collisionType == 2 || e.occluderCode == 1) {
            c = new MeshRecord;
            if (objects::CopyMeshTransformed(c, q, nullptr)) {
                objects::ConvertMeshToVoxelBoxes(c, 0, 0, 20, 1, 20);
            } else {
                delete c;
                c = nullptr;
            }
        } else if (e.collisionType == 1) {
            c = new MeshRecord;
            const Vec3 lo = m->collision.boxMin, hi = m->collision.boxMax;
            if (!objects::MakeBoxMesh(true, c, lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, CollisionBoxFvf,
                                      0xFFFFFFFFu)) {
                delete c;
                c = nullptr;
            }
        }
        if (!m->inWorldSpace) {
            // An instance places its source's limb with its own world matrix, computed aside.
            const Matrix world = objects::LimbWorldMatrix(e.object, e.limb);
            TransformMesh(q, world);
            if (c) {
                TransformMesh(c, world);
                objects::CalculateMeshBounds(c);
            }
            q->inWorldSpace = 1;
        }
        objects::CalculateMeshBounds(q);
        if (!MeshInsideRoot(*root, q)) {
            delete c;
            delete q;
            return false;
        }
        q->occluderCode = e.occluderCode;
        Own(q);
        if (c) Own(c);
        if (!PoolMesh(q, false)) {
            // Nothing refers to a mesh that could not be placed: it goes before it is registered.
            DeleteMesh(c);
            DeleteMesh(q);
            continue;
        }
        if (e.occluderCode == 1 && c) RegisterShadowCaster(c, nullptr);
        if (e.occluderCode == 2) RegisterShadowCaster(q, nullptr);
        Disown(q);
        if (c) Disown(c);
        QueueSourceMesh(q, e.collisionType, c, e.objectNumber);
    }
    pending.clear();
    return true;
}

uint8_t CUniverse::SetLightShadow(int32_t slot, float x, float y, float z, float range, int32_t build) {
    if (slot < 1 || slot > LightSlotCount) return 0;
    if (lightSlots.size() <= size_t(slot)) lightSlots.resize(size_t(slot) + 1);
    UniverseLightSlot& s = lightSlots[size_t(slot)];
    s.position = {x, y, z};
    s.range = range;
    if (build == 1 && s.shadowMeshes.empty()) {
        for (size_t i = 0; i < casters.size(); ++i) {
            MeshRecord* volume = nullptr;
            if (!objects::MakeShadowVolumeMesh(casters[i].mesh, &volume, 0) || !volume) {
                delete volume;
                continue;
            }
            Own(volume);
            if (!PoolMesh(volume, false)) {
                DeleteMesh(volume);
                continue;
            }
            s.shadowMeshes.push_back(volume);
            s.casters.push_back(i);
        }
    }
    // The volumes are stretched away from the slot's light, then copied again into their places.
    for (size_t k = 0; k < s.shadowMeshes.size(); ++k) {
        const UniverseShadowCaster& caster = casters[s.casters[k]];
        objects::UpdateShadowVolume(x, y, z, range, caster.mesh, s.shadowMeshes[k], &caster.matrix);
        objects::ObjectManager.UpdateMeshInPool(s.shadowMeshes[k]);
    }
    return objects::ObjectManager.UnlockPool();
}

}  // namespace korvo::world
