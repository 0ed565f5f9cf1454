// Two mesh builders of the universe: the batches that merge an area's static meshes into few large
// meshes sharing textures and effect (each below 43,688 vertices, so within 16-bit indices), with
// the per-area lists that saving rebuilds; and the decal ring, one pooled mesh of 10,922 quads into
// which each decal writes four vertices at the last ray hit, wrapping when it is full.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "objects/mesh/mesh_builders_internal.h"
#include "objects/mesh/mesh_ops_internal.h"
#include "world/universe_internal.h"

namespace korvo::world {

namespace {

using objects::ObjectManager;

// A decal vertex holds a position and one pair of texture coordinates, with no normal or colour.
// SetDecalImage allocates the ring with this layout and AddDecal writes into it later, so both
// must go on using the same constant.
constexpr uint32_t DecalFvf = gfx::FvfXyz | gfx::FvfTex1;

// A mesh without an index list counts one index per vertex, because AddToBatch writes a list in
// vertex order for it when it merges.
uint32_t IndexedCount(const MeshRecord* m) { return m->indices ? m->indexCount : m->vertexCount; }

// The batch and the mesh can be merged into one mesh: the same layout and primitive type, and the
// indices of both fit 16 bits.
bool MergeFits(const MeshRecord* b, const MeshRecord* m) {
    if (b->fvf != m->fvf || b->vertexSize != m->vertexSize || b->primitiveType != m->primitiveType)
        return false;
    // With an fvf of 0 the declaration describes the layout, so equal fvf values prove nothing and
    // the declarations themselves must match.
    if (b->fvf == 0 && std::memcmp(b->declaration, m->declaration, sizeof b->declaration) != 0) return false;
    // Triangle lists can be joined end to end. Strips or fans would tie the last triangle of one
    // part to the first of the next.
    if (b->primitiveType != gfx::PtTriangleList) return false;
    // The rounding to a multiple of four does not move a limit that is itself such a multiple:
    // with 43,688, a total of 43,687 becomes 43,684 and fits, while 43,688 does not. Only merges
    // are tested, so a single larger mesh still becomes a batch of its own.
    if (((b->vertexCount + m->vertexCount) & ~3u) >= BatchVertexLimit) return false;
    // Added in 64 bits so that two large counts cannot wrap round to a small total. A merged batch
    // can reach 65,535 indices, which is 21,845 triangles.
    return uint64_t(IndexedCount(b)) + IndexedCount(m) <= 65535;
}

// The low bounds belong to the box and the high ones do not, so a point on the face between two
// neighbours falls in one of them: x = 100 is inside 100 to 200 and outside 0 to 100.
bool InBoxHalfOpen(Vec3 p, Vec3 lo, Vec3 hi) {
    return p.x >= lo.x && p.x < hi.x && p.y >= lo.y && p.y < hi.y && p.z >= lo.z && p.z < hi.z;
}

}  // namespace

// Textures are matched slot by slot by file name, ignoring case, so the same names in another
// order do not match. A mesh without a texture array matches nothing, not even itself, and so
// starts a new batch each time.
bool MeshesBatchable(const MeshRecord* a, const MeshRecord* b) {
    if (!a || !b || a->textureCount != b->textureCount || a->effect != b->effect) return false;
    if (!a->textures || !b->textures) return false;
    for (uint32_t i = 0; i < a->textureCount; ++i)
        if (strcasecmp(a->textures[i].fileName, b->textures[i].fileName) != 0) return false;
    return true;
}

// Copies the draw state, the collision record and the texture slots, but no vertices, indices or
// effect: AddToBatch calls ShareMeshEffect for the effect. It fails only on a null argument.
bool CopyMeshSettings(const MeshRecord* from, MeshRecord* to) {
    if (!from || !to) return false;
    to->hiddenDrawMode = from->hiddenDrawMode;
    to->materialOn = from->materialOn;
    to->alphaFactorOn = from->alphaFactorOn;
    to->multiMaterialOn = 0;  // the copy holds no subsets
    to->alphaFactor = from->alphaFactor;
    to->material = from->material;
    to->inWorldSpace = from->inWorldSpace;
    to->shaderSkinning = from->shaderSkinning;
    to->coverageClass = from->coverageClass;
    to->occluderCode = from->occluderCode;
    to->wireframe = from->wireframe;
    to->lighting = from->lighting;
    to->culling = from->culling;
    to->fog = from->fog;
    to->ambient = from->ambient;
    to->transparency = from->transparency;
    to->alphaTestMode = from->alphaTestMode;
    to->ghost = from->ghost;
    to->visible = from->visible;
    to->zRead = from->zRead;
    to->zWrite = from->zWrite;
    to->ghostMode = from->ghostMode;
    to->depthBiasOn = from->depthBiasOn;
    to->slopeScaleDepthBias = from->slopeScaleDepthBias;
    to->depthBias = from->depthBias;
    to->cullDirection = from->cullDirection;
    to->mipmapLodBias = from->mipmapLodBias;
    to->cameraRelative = from->cameraRelative;
    to->collision = from->collision;
    // The target's old slots are freed and its count cleared first, so a source without textures
    // leaves the target with none rather than with stale ones.
    delete[] to->textures;
    to->textures = nullptr;
    to->textureCount = 0;
    if (from->textures && from->textureCount) {
        to->textures = new objects::TextureSlot[from->textureCount];
        to->textureCount = from->textureCount;
        for (uint32_t i = 0; i < from->textureCount; ++i) to->textures[i].CopyFrom(from->textures[i]);
        // Subsets are switched off in the copy, so a source that names its texture only in its
        // first material would lose it. That name and texture move into the blank first slot.
        if (to->textures[0].fileName[0] == 0 && from->multiMaterialOn && from->multiMaterials &&
            from->multiMaterialCount) {
            objects::CopyName(to->textures[0].fileName, from->multiMaterials[0].name);
            to->textures[0].texture = from->multiMaterials[0].texture;
        }
    }
    return true;
}

// ---- Batches --------------------------------------------------------------------------------------

MeshHolder* CUniverse::FindBatchMesh(UniverseArea* area, MeshRecord* m, UniverseArea* other) {
    // With another area given, the search runs over that area's list2, otherwise over this area's
    // list1. The first batch with room is taken, so a full one is passed over for a later batch of
    // the same textures.
    auto& list = other ? other->list2 : area->list1;
    for (auto& h : list)
        if (h && h->mesh && MeshesBatchable(h->mesh, m) && MergeFits(h->mesh, m)) return h.get();
    return nullptr;
}

// By the meshes each batch took, not by their textures: a batch that shares the mesh's textures
// need not hold it (the mesh may have gone into a later batch of the same textures), and a mesh
// without textures shares them with no batch at all.
MeshHolder* CUniverse::FindBatchContaining(UniverseArea* area, MeshRecord* m, UniverseArea* other) {
    auto& list = other ? other->list2 : area->list1;
    for (auto& h : list)
        if (h && h->mesh && std::find(h->parts.begin(), h->parts.end(), m) != h->parts.end()) return h.get();
    return nullptr;
}

// Puts the mesh into a batch and returns the holder, or null when no batch fits and the copy
// cannot be made. Merging builds a new mesh and swaps it into the same holder, so pointers to the
// holder kept in a list3 stay valid while pointers to the old batch mesh do not.
MeshHolder* CUniverse::AddToBatch(UniverseArea* area, MeshRecord* m, UniverseArea* other) {
    if (!area || !m) return nullptr;
    MeshHolder* h = FindBatchMesh(area, m, other);
    if (!h) {
        // The first mesh is copied, not taken over: the cells still list the original, and a later
        // save or build reads it again.
        auto* copy = new MeshRecord;
        if (!objects::CopyMeshGeometry(copy, m)) {
            delete copy;
            return nullptr;
        }
        CopyMeshSettings(m, copy);
        objects::ShareMeshEffect(copy, m);
        Own(copy);
        auto& list = other ? other->list2 : area->list1;
        list.push_back(std::make_unique<MeshHolder>());
        h = list.back().get();
        h->mesh = copy;
        // DropBatches deletes only the meshes of holders marked this way.
        h->batch = 1;
        h->parts.push_back(m);
        return h;
    }
    MeshRecord* b = h->mesh;
    const uint32_t bIndices = IndexedCount(b), mIndices = IndexedCount(m);
    auto* c = new MeshRecord;
    if (!objects::CopyMeshGeometryWithCounts(c, b, bIndices + mIndices, b->vertexCount + m->vertexCount) ||
        !c->indices) {
        delete c;
        return h;
    }
    CopyMeshSettings(m, c);
    objects::ShareMeshEffect(c, m);
    // A part without an index list is indexed in vertex order.
    if (!b->indices)
        for (uint32_t i = 0; i < bIndices; ++i) c->indices[i] = uint16_t(i);
    if (m->indices) {
        objects::CopyMeshIndices(c, m, bIndices);
        // The mesh's indices count from its own first vertex and must now count from the end of
        // the batch. With 200 vertices and 300 indices in the batch, a mesh of 60 indices fills
        // places 300 to 359, each raised by 200.
        objects::OffsetMeshIndices(c, bIndices, m->indexCount, int32_t(b->vertexCount));
    } else {
        // The sums fit 16 bits because MergeFits kept the joint vertex count under the limit.
        for (uint32_t i = 0; i < mIndices; ++i) c->indices[bIndices + i] = uint16_t(b->vertexCount + i);
    }
    objects::CopyMeshVertices(c, m, b->vertexCount);
    c->primitiveType = gfx::PtTriangleList;
    c->drawVertexCount = b->vertexCount + m->vertexCount;
    c->drawPrimitiveCount = (bIndices + mIndices) / 3;
    Own(c);
    // The last ray hit and the loaded list may hold the old batch by address, so both are changed
    // before it is deleted.
    if (lastHit.mesh == b) lastHit = {};
    std::replace(loaded.begin(), loaded.end(), b, c);
    DeleteMesh(b);
    h->mesh = c;
    h->batch = 1;
    h->parts.push_back(m);
    return h;
}

// Deletes the batch meshes but leaves their holders in the lists with a null mesh. Both callers
// then clear those lists, and the batch searches skip such holders meanwhile.
void CUniverse::DropBatches() {
    for (auto& a : areas) {
        for (auto* list : {&a->list1, &a->list2})
            for (auto& h : *list)
                if (h && h->batch && h->mesh && Owns(h->mesh)) {
                    if (lastHit.mesh == h->mesh) lastHit = {};
                    loaded.erase(std::remove(loaded.begin(), loaded.end(), h->mesh), loaded.end());
                    DeleteMesh(h->mesh);
                    h->mesh = nullptr;
                }
    }
}

void CUniverse::RebuildAreaMeshLists() {
    // The batches of an earlier save are made again from the cells' meshes.
    DropBatches();
    for (auto& a : areas) {
        // All areas are emptied before any is filled, since a list3 points at holders that live in
        // another area's list2.
        a->list1.clear();
        a->list2.clear();
        a->list3.clear();
        a->list3Own.clear();
        for (int32_t ci : a->cells)
            for (MeshRecord* m : cells[size_t(ci)].meshes) m->visitCounter = 0;
    }
    // Pass 0 takes meshes centred in another area that reach into this one: they are batched in
    // the other area's list2 and named in this area's list3. Pass 1 puts the remaining meshes
    // centred here into list1. Pass 2 gives those that no area claimed to the first area they
    // reach. visitCounter keeps a mesh from being batched twice.
    for (int pass = 0; pass < 3; ++pass) {
        for (auto& ap : areas) {
            UniverseArea* a = ap.get();
            for (int32_t ci : a->cells) {
                UniverseCell& c = cells[size_t(ci)];
                const Vec3 cmin = c.centre - c.half, cmax = c.centre + c.half;
                for (MeshRecord* m : c.meshes) {
                    const Vec3 centre = m->collision.centre;
                    if (InBoxHalfOpen(centre, a->boxMin, a->boxMax)) {
                        if (pass == 1 && m->visitCounter == 0 && InBoxHalfOpen(centre, cmin, cmax)) {
                            AddToBatch(a, m, nullptr);
                            m->visitCounter = 1;
                        }
                        continue;
                    }
                    int f = -1;
                    for (int k = 0; k < 6 && f < 0; ++k)
                        if (c.faces[k].blocker == m) f = k;
                    // A mesh that blocks the cell's floor or ceiling counts by that alone only if
                    // the height test agrees. A ceiling at y = 100 over an area whose top is 100
                    // fails it, and its flat box then misses the shrunken cell top at 99.9, so it
                    // is left out.
                    if (f == FaceYMin && !(a->boxMax.y > centre.y)) f = -1;
                    if (f == FaceYMax && !(a->boxMax.y < centre.y)) f = -1;
                    if (f < 0) {
                        // The cells also list meshes that merely touch them, so the box is drawn
                        // in by 0.1 on each side to keep only those that reach inside.
                        const Vec3 lo = cmin + Vec3{0.1f, 0.1f, 0.1f}, hi = cmax - Vec3{0.1f, 0.1f, 0.1f};
                        const Vec3 bmin = m->collision.boxMin, bmax = m->collision.boxMax;
                        const bool overlaps = bmin.x < hi.x && bmax.x > lo.x && bmin.y < hi.y &&
                                              bmax.y > lo.y && bmin.z < hi.z && bmax.z > lo.z;
                        if (!overlaps) continue;
                    }
                    if (pass == 0) {
                        // FindAreaOfMesh excludes the area's faces, so a mesh centred exactly on
                        // one may have no area here and waits for pass 2.
                        UniverseArea* b = FindAreaOfMesh(m);
                        if (!b) continue;
                        // A mesh no batch took (its copy could not be made) leaves no holder: an
                        // empty one would be written as, and read back as, the first loaded mesh.
                        if (m->visitCounter != 0) {
                            MeshHolder* slot = FindBatchContaining(a, m, b);
                            if (slot && std::find(a->list3.begin(), a->list3.end(), slot) == a->list3.end())
                                a->list3.push_back(slot);
                        } else {
                            MeshHolder* slot = AddToBatch(a, m, b);
                            m->visitCounter = 1;
                            if (slot) a->list3.push_back(slot);
                        }
                    } else if (pass == 2 && m->visitCounter == 0) {
                        AddToBatch(a, m, nullptr);
                        m->visitCounter = 1;
                    }
                }
            }
        }
    }
    ComputeTriangleExtents();
    RegisterAreaMeshes();
}

// ---- Decals ---------------------------------------------------------------------------------------

void CUniverse::SetDecalImage(int32_t image, int32_t across, int32_t down) {
    // The ring is built once, and the frame layout is fixed by the call that builds it. Later
    // calls change the texture and its modes.
    if (!decalMesh) {
        auto* m = new MeshRecord;
        if (!objects::AllocateMeshData(m, DecalFvf, DecalVertices, DecalIndexCapacity)) {
            delete m;
            return;
        }
        for (uint32_t i = 0; i < DecalQuads; ++i) {
            const uint32_t d = 4 * i;
            const float y = float(i) * 0.01f;
            objects::WriteVertex(DecalFvf, m->vertices, d, 0, y, 0, 0, 1, 0, 0xFFFFFFFFu, 0, 0);
            objects::WriteVertex(DecalFvf, m->vertices, d + 1, 0, y, 10, 0, 1, 0, 0xFFFFFFFFu, 0, 1);
            objects::WriteVertex(DecalFvf, m->vertices, d + 2, 10, y, 0, 0, 1, 0, 0xFFFFFFFFu, 1, 0);
            objects::WriteVertex(DecalFvf, m->vertices, d + 3, 10, y, 10, 0, 1, 0, 0xFFFFFFFFu, 1, 1);
            // Two triangles share the edge between the second and third vertex: quad 2 starts at
            // vertex 8 and gives 8, 9, 10 and 10, 9, 11. These indices stay as they are; AddDecal
            // rewrites only vertices.
            const uint16_t q[6] = {uint16_t(d),     uint16_t(d + 1), uint16_t(d + 2),
                                   uint16_t(d + 2), uint16_t(d + 1), uint16_t(d + 3)};
            std::memcpy(m->indices + 6 * i, q, sizeof q);
        }
        m->primitiveType = gfx::PtTriangleList;
        m->drawVertexCount = DecalVertices;
        // Nothing is drawn until AddDecal raises the count, so the placeholder quads stay unseen.
        m->drawPrimitiveCount = 0;
        m->transparency = 1;
        m->zWrite = 0;
        Own(m);
        PoolMesh(m, true);
        decalMesh = m;
        ringPosition = 0;
        decalTriangles = 0;
        framesAcross = across;
        // Frames count from 0, row by row: 4 across and 2 down give a last frame of 7, each 0.25
        // wide and 0.5 high.
        lastFrame = across * down - 1;
        frameWidth = 1.0f / float(across);
        frameHeight = 1.0f / float(down);
    }
    objects::SetMeshTexture(decalMesh, 0, image);
    objects::SetMeshBaseTextureModes(decalMesh, 3, 0);
    objects::SetMeshTransparency(decalMesh, 1, 5);
    if (decalMesh->textures && decalMesh->textureCount) {
        // The colour comes from the texture alone, without being multiplied by vertex or material
        // colour.
        decalMesh->textures[0].colourOp = gfx::TopSelectArg1;
        decalMesh->textures[0].colourArg1 = gfx::TaTexture;
    }
}

void CUniverse::AddDecal(float size, int32_t frame) {
    if (!decalMesh || !lastHit.mesh) return;
    frame = std::clamp(frame, 0, std::max(0, lastFrame));
    const int32_t across = framesAcross > 0 ? framesAcross : 1;
    // With 4 across and 2 down, frame 5 is column 1 of row 1, so u runs from 0.25 to 0.5 and v
    // from 0.5 to 1.
    const float uA = float(frame % across) * frameWidth, uB = uA + frameWidth;
    const float vA = float(frame / across) * frameHeight, vB = vA + frameHeight;
    const Vec3 p = lastHit.point, n = lastHit.normal;
    const Vec3 angles = objects::GetPointAtAngles(Vec3{}, n);
    constexpr float Radians = 0.017453292f;
    const Matrix turn =
        math::RotationYawPitchRoll(angles.y * Radians, angles.x * Radians, angles.z * Radians);
    const float h = size / 2;
    const Vec3 local[4] = {{-h, h, 0}, {-h, -h, 0}, {h, h, 0}, {h, -h, 0}};
    Vec3 corner[4];
    for (int k = 0; k < 4; ++k) {
        // The quad is turned to face along the normal and lifted 0.2 off the surface, so that it
        // does not lie in the same plane and flicker against it.
        corner[k] = math::TransformCoord(local[k], turn) + p + n * 0.2f;
        // Each corner must have the hit mesh beneath it, tested along the normal from one normal
        // length above the corner to one below. A decal that would hang over an edge is dropped
        // whole, before any vertex is written.
        if (!RayHitsMesh(lastHit.mesh, corner[k] + n, corner[k] - n)) return;
    }
    const uint32_t r = ringPosition;
    const float uv[4][2] = {{uB, vA}, {uB, vB}, {uA, vA}, {uA, vB}};
    for (int k = 0; k < 4; ++k)
        objects::WriteVertexPositionUV(DecalFvf, decalMesh->vertices, r + uint32_t(k), corner[k].x,
                                       corner[k].y, corner[k].z, uv[k][0], uv[k][1]);
    // The quad just written counts as drawn before the ring wraps: the last quad of the ring is
    // drawn too.
    decalTriangles = std::max(decalTriangles, (r + 4) / 2);
    decalMesh->drawPrimitiveCount = decalTriangles;
    // The next quad needs four free vertices. In a ring of 43,688, writing at 43,680 moves on to
    // 43,684, the last quad, and writing there returns to 0, where the oldest decal is
    // overwritten.
    ringPosition = r + 4 > DecalVertices - 4 ? 0 : r + 4;
    ObjectManager.UpdateMeshVerticesInPool(decalMesh, r, r + 4);
    ObjectManager.UnlockPool();
}

}  // namespace korvo::world
