// The object renderer's frame and layers: frame preparation (pool changes, animation, frustum,
// the draw list in texture order, culling, level of detail, posed meshes), layer 0 (solid
// objects), layer 3 (transparent objects far to near) and layer 4 (screen-locked and
// always-on-top objects), one object with its limbs, instances and levels of detail, and the
// per-camera hooks that run them. Layers 1 and 2 are in stencil.cpp.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "camera/camera_record.h"
#include "objects/core/frames_internal.h"
#include "objects/core/frustum_internal.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/drawing/draw_internal.h"

namespace korvo::objects {

// Carries one camera pass from object table to device. UpdateAndDrawObjects prepares the frame,
// turning the object numbers into a texture-ordered list and then into the manager's visible list,
// and starts the solid, mirror and shadow layers. DrawTransparentObjects and DrawLockedObjects
// prepare nothing and reuse that visible list, so they must follow it in the pass. The layers here
// choose objects by their flags and hand them to DrawObject, which sets matrices, field of view
// and instance overrides around the DrawMesh calls. The shared state sits in the manager, the
// module record and the hooks returned here, which stay null until their part fills them.
DrawServices& DrawHooks() {
    static DrawServices hooks;
    return hooks;
}

namespace {

// The bytes are copied as they stand, so both matrix types must keep the same size and element
// order; a change to either one has to be matched in the other.
gfx::Matrix ToDevice(const math::Matrix& m) {
    gfx::Matrix g;
    std::memcpy(&g, &m, sizeof g);
    return g;
}

// Null when no camera module is bound, so callers need a fallback: GetCameraDistance measures from
// the origin, and the layers take a range or field of view of 0.
const camera::CameraRecord* CameraZero() {
    const CameraServices& c = Module().cameras;
    return c.GetCameraRecord ? c.GetCameraRecord(0) : nullptr;
}

// The object's bit in the camera mask for the camera being rendered.
bool DrawnByThisCamera(const ObjectRecord* o) {
    // The remainder keeps the shift inside the 32-bit mask, so camera numbers 32 apart share a
    // bit: camera 33 tests bit 1. Without a core, bit 0 is tested.
    const CoreData* core = Module().core;
    const uint32_t camera = core ? uint32_t(core->renderCameraNumber) % 32u : 0u;
    return (o->cameraMask >> camera) & 1u;
}

ObjectRecord* SourceOf(ObjectRecord* o) { return o->instanceOf ? o->instanceOf : o; }

namespace {

// Asks the processor for what drawing the objects ahead of the current one will read: their
// records, limb tables, limbs, meshes, buffer bindings, texture slots and buffers. Drawing an
// object first touches several scattered records, and each first touch waited for memory; the
// driver's work for one draw is long enough to bring in the next objects' records meanwhile.
// Each stage reads only pointers that the stage before asked for one object earlier, so that
// its own reads seldom wait; a request is only a hint and changes nothing that is read.
class DrawPrefetcher {
  public:
    // Copies the list pointer and the count, so a prefetcher is valid only while the visible list
    // stays as it is; DrawSolidLayer makes one for each run of the layer.
    explicit DrawPrefetcher(const CObjectManager& m) : list(m.visibleList), count(m.visibleCount) {}

    // Before drawing list entry i.
    void Ahead(uint32_t i) const {
        // Each object passes through the stages on successive calls. Entry 10 has its record
        // requested by Ahead(4), its limb table by Ahead(5), its limbs by Ahead(6), meshes by
        // Ahead(7), bindings and texture slots by Ahead(8) and buffers by Ahead(9), and is drawn
        // right after Ahead(10). Changing one offset breaks the rule that a stage reads only what
        // an earlier call requested.
        if (const ObjectRecord* o = At(i + 6)) Bytes(o, sizeof *o);
        if (const ObjectRecord* o = At(i + 5)) {
            if (o->instanceOf) Bytes(o->instanceOf, sizeof *o->instanceOf);
            Bytes(o->limbs, sizeof(FrameRecord*) * size_t(Limbs(o)));
        }
        if (const ObjectRecord* o = At(i + 4))
            for (int32_t k = 0, n = Limbs(Source(o)); k < n; ++k)
                Bytes(Source(o)->limbs[k], FrameDrawBytes);
        if (const ObjectRecord* o = At(i + 3))
            for (int32_t k = 0, n = Limbs(Source(o)); k < n; ++k)
                if (const FrameRecord* f = Source(o)->limbs[k]) Bytes(f->mesh, MeshDrawBytes);
        if (const ObjectRecord* o = At(i + 2))
            for (int32_t k = 0, n = Limbs(Source(o)); k < n; ++k)
                if (const FrameRecord* f = Source(o)->limbs[k]; f && f->mesh) {
                    Bytes(f->mesh->binding, sizeof(MeshBufferBinding));
                    Bytes(f->mesh->textures,
                          sizeof(TextureSlot) * std::min<size_t>(f->mesh->textureCount, 2));
                }
        if (const ObjectRecord* o = At(i + 1))
            for (int32_t k = 0, n = Limbs(Source(o)); k < n; ++k)
                if (const FrameRecord* f = Source(o)->limbs[k]; f && f->mesh && f->mesh->binding) {
                    Bytes(f->mesh->binding->vertexBuffer, 64);
                    Bytes(f->mesh->binding->indexBuffer, 64);
                }
    }

  private:
    // What drawing reads of a limb and of a mesh: the records up to their long fields at the end
    // (a limb's name, a mesh's declaration and effect file name), which drawing does not read.
    static constexpr size_t FrameDrawBytes = offsetof(FrameRecord, name);
    // A field that drawing needs but that is declared after this member is still read correctly;
    // it just isn't requested ahead.
    static constexpr size_t MeshDrawBytes = offsetof(MeshRecord, declaration);

    // Null past the end of the list, so the last few calls simply do fewer stages.
    const ObjectRecord* At(uint32_t i) const { return i < count ? list[i] : nullptr; }
    static const ObjectRecord* Source(const ObjectRecord* o) { return o->instanceOf ? o->instanceOf : o; }
    // The limbs looked at ahead: the first few of an object's.
    static int32_t Limbs(const ObjectRecord* o) { return o->limbs ? std::clamp(o->limbCount, 0, 4) : 0; }
    static void Bytes(const void* p, size_t n) {
        if (!p) return;
        const char* c = static_cast<const char*>(p);
        // One request per 64-byte step: 130 bytes ask at offsets 0, 64 and 128, and a size of 0
        // asks for nothing.
        for (size_t at = 0; at < n; at += 64) __builtin_prefetch(c + at);
    }

    ObjectRecord* const* list;
    uint32_t count;
};

}  // namespace

// 0 without a core. In this renderer 1 leads to the shadow layer and 2 to the mirror layer, so the
// two never run in the same pass.
int32_t StencilMode() {
    const CoreData* core = Module().core;
    return core ? core->stencilModes[0] : 0;
}
int32_t PassIndex() {
    const CoreData* core = Module().core;
    return core ? core->passIndex : 0;
}

// The first mesh's first texture slot's image number, or 0.
int32_t TextureKey(ObjectRecord* o) {
    // An instance is keyed by its source's texture, so it sorts beside its source and the number
    // of texture changes stays low.
    const ObjectRecord* s = SourceOf(o);
    if (s->meshCount == 0 || !s->meshes) return 0;
    const MeshRecord* m = s->meshes[0];
    if (!m || !m->textures || m->textureCount == 0) return 0;
    return m->textures[0].imageNumber;
}

}  // namespace

// ---- Frame preparation --------------------------------------------------------------------------

bool CObjectManager::PrepareFrame() {
    if (!Device()) return false;
    InvalidateStateCache();
    ApplyObjectChanges();
    // Animations advance once a frame, however many cameras and passes (a mirror's, a shadow's)
    // draw it.
    const CoreData* core = Module().core;
    // Camera number in the high half and pass index in the low half give a key that rises within a
    // frame, provided the cameras are rendered in ascending order. Camera 0 pass 0 gives 0, camera
    // 0 pass 1 gives 1 and camera 2 pass 0 gives 8589934592. The next frame's 0 is not above that,
    // so the animations advance; with a single pass 0 is compared with 0 and they advance each
    // time.
    const int64_t pass = core ? int64_t(core->renderCameraNumber) * (int64_t(1) << 32) + core->passIndex : 0;
    if (!core || pass <= lastPreparedPass) AdvanceObjectAnimations();
    lastPreparedPass = pass;
    // The order matters from here on: culling tests the numbers gathered by BuildDrawList, and
    // UpdateAnimatedFrames walks the visible list that culling fills.
    if (!BuildViewFrustum(0)) return false;
    if (!BuildDrawList()) return false;
    if (!CullDrawList()) return false;
    UpdateAnimatedFrames();
    RefreshPooledMeshes();
    return true;
}

bool CObjectManager::BuildDrawList() {
    // The sorted list is kept while the object count is unchanged, so a change that leaves the
    // count alone, such as a new texture on a first mesh or one object replaced by another, must
    // set drawListDirty to be seen here.
    if (ObjectNumberCount == drawListObjects && !drawListDirty) return true;
    if (!SizeQueues(uint32_t(std::max(ObjectNumberCount, 0)))) return false;
    struct Entry {
        int32_t key;
        int32_t number;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(std::max(ObjectNumberCount, 0)));
    for (int32_t i = 0; i < ObjectNumberCount; ++i) {
        const int32_t n = ObjectNumberList[i];
        if (n <= 0 || n >= ObjectTableSize || !ObjectTable[n]) continue;
        entries.push_back({TextureKey(ObjectTable[n]), n});
    }
    // Ascending texture key, objects of one key in list order (untextured objects take key 0).
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
    // Numbers are kept rather than record pointers because the list outlives the frame;
    // CullDrawList looks each one up again and passes over slots that have become empty.
    drawNumbers.clear();
    for (const Entry& e : entries) drawNumbers.push_back(e.number);
    drawListObjects = ObjectNumberCount;
    drawListDirty = 0;
    return true;
}

bool CObjectManager::CullDrawList() {
    visibleCount = 0;
    // Without a queue this succeeds only when there is nothing to put in it.
    if (!visibleList) return drawNumbers.empty();
    for (const int32_t n : drawNumbers) {
        if (n <= 0 || n >= ObjectTableSize || !ObjectTable[n]) continue;
        if (visibleCount >= queueCapacity) break;
        ObjectRecord* o = ObjectTable[n];
        if (o->neverCulled) continue;
        PositionBlock& p = o->placement;
        // A glue whose target number is out of range or whose slot is empty is dissolved here, and
        // the object is then tested against the frustum like an unglued one.
        if (p.glued &&
            (p.gluedObject <= 0 || p.gluedObject >= ObjectTableSize || !ObjectTable[p.gluedObject])) {
            p.glued = 0;
            p.gluedObject = 0;
            p.gluedLimb = 0;
        }
        bool keep = true;
        // Screen-locked and glued objects skip the sphere test and are kept, as are those with
        // identityWorld or whose source has no positive cull radius.
        if (!o->screenLocked && !p.glued) {
            ObjectRecord* s = SourceOf(o);
            if (s->collision.cullRadius > 0 && !o->identityWorld) {
                // The flag is read from the object itself, but the bounds belong to the source, so
                // a dirty instance has its source's bounds calculated again before they are used
                // below.
                if (o->boundsDirty == 1) {
                    o->boundsDirty = 0;
                    BuildObjectWorldMatrix(o, nullptr);
                    CalculateObjectBounds(s);
                }
                // The sphere about the bounds' centre turned and scaled with the object; an
                // enlarged object's radius grows with it.
                Vec3 centre = p.position + math::TransformNormal(s->collision.centre, p.scaleRotation);
                if (s->limbCount > 0 && s->limbs && s->limbs[0]) {
                    const Matrix& local = s->limbs[0]->localMatrix;
                    centre = centre + Vec3{local.m[3][0], local.m[3][1], local.m[3][2]};
                }
                // The largest axis counts, and never less than 1. With a radius of 10, a scale of
                // (0.5, 2, 1) tests a radius of 20, while 0.5 on all axes still tests 10, which
                // may keep a shrunken object just outside the view but does not drop a visible
                // one.
                const float scale = std::max({p.scale.x, p.scale.y, p.scale.z, 1.0f});
                keep = SphereInFrustum(centre.x, centre.y, centre.z, s->collision.cullRadius * scale);
            }
        }
        if (keep) visibleList[visibleCount++] = o;
    }
    return true;
}

// A missing level falls back to the next finer one: level 2 without lodMesh2 takes lodMesh1, then
// the limb's own mesh.
MeshRecord* LimbMeshForLevel(const FrameRecord* limb, int32_t level) {
    if (!limb) return nullptr;
    if (level == 1 && limb->lodMesh1) return limb->lodMesh1;
    if (level == 2) {
        if (limb->lodMesh2) return limb->lodMesh2;
        if (limb->lodMesh1) return limb->lodMesh1;
    }
    return limb->mesh;
}

void PickObjectLOD(ObjectRecord* o) {
    if (!o) return;
    const float distance = o->placement.cameraDistance;
    // With switch distances 100 and 300, a distance of 50 gives level 0, 100 and 299 give level 1,
    // and 300 gives level 2. A distance equal to a switch distance already belongs to the coarser
    // level.
    if (o->lodDistance1 > distance || o->lodDistance1 == 0)
        o->lodLevel = 0;
    else if (distance < o->lodDistance2 || o->lodDistance2 == 0)
        o->lodLevel = 1;
    else
        o->lodLevel = 2;
}

void UpdateAnimatedMeshes(ObjectRecord* o) {
    if (!o) return;
    auto animate = Module().animateLimb;
    auto rebuildBounds = DrawHooks().RebuildLimbBoundMeshes;
    const AnimationSet* set = o->animationSets;
    // Three ways to pose. When the first track has noFrameMatrices at 0, only the first limb is
    // handed to the animation service, once. With any other animation set, each limb that has a
    // mesh at the current level is handed over, and its bounds are rebuilt even if it was not
    // posed. Without a set, limbs are posed only while the object plays or after its frame was
    // changed.
    if (set && set->firstTrack && set->firstTrack->noFrameMatrices == 0) {
        if (animate && o->limbCount > 0 && o->limbs && o->limbs[0]) animate(o, o->limbs[0]);
    } else if (set) {
        for (int32_t i = 0; o->limbs && i < o->limbCount; ++i) {
            FrameRecord* limb = o->limbs[i];
            if (!limb || !LimbMeshForLevel(limb, o->lodLevel)) continue;
            if (animate && (o->frameTotal > 0 || o->frameChanged)) animate(o, limb);
            if (rebuildBounds) rebuildBounds(limb);
        }
        o->frameChanged = 0;
    } else if (o->limbCount > 0 && o->limbs && (o->playing || o->frameChanged)) {
        for (int32_t i = 0; i < o->limbCount; ++i)
            if (animate && o->limbs[i]) animate(o, o->limbs[i]);
        o->frameChanged = 0;
    }
    o->appliedFrame = o->currentFrame;
    o->appliedBlend = o->blendWeight;
}

void CObjectManager::UpdateAnimatedFrames() {
    const Matrix identity = math::Identity();
    for (uint32_t i = 0; i < visibleCount; ++i) {
        ObjectRecord* o = visibleList[i];
        // Hidden objects are not sampled or posed, which saves the work for whatever no layer will
        // show.
        if (!o->visible || !o->areaVisible) continue;
        if (o->rootFrame) {
            SampleAnimation(o, o->currentFrame);
            UpdateCombinedMatrices(o->rootFrame, &identity);
        }
        // The distance used is the one stored in the record. The solid layer (for lodOn objects)
        // and the transparent layer store it while drawing, which comes after this step, so the
        // level follows the distance from an earlier drawing.
        PickObjectLOD(o);
        // Instances draw their source's meshes, so it is the source that gets posed.
        UpdateAnimatedMeshes(SourceOf(o));
    }
}

float CObjectManager::GetCameraDistance(const ObjectRecord* o) {
    Vec3 at = o->placement.position;
    // A glued object is as far as the object it is glued to (two levels deep at most).
    const ObjectRecord* target = o;
    // If A is glued to B and B to C, A takes C's position. The limit also ends the walk when two
    // objects are glued to each other, and a missing target leaves the last position found.
    for (int level = 0; level < 2 && target->placement.glued; ++level) {
        const int32_t n = target->placement.gluedObject;
        if (n <= 0 || n >= ObjectTableSize || !ObjectTable[n]) break;
        target = ObjectTable[n];
        at = target->placement.position;
    }
    const camera::CameraRecord* c = CameraZero();
    const Vec3 eye = c ? c->position : Vec3{};
    const Vec3 d = at - eye;
    return std::sqrt(std::fabs(d.x * d.x) + std::fabs(d.y * d.y) + std::fabs(d.z * d.z));
}

// ---- One object ---------------------------------------------------------------------------------

bool CObjectManager::DrawObject(ObjectRecord* o) {
    if (!o) return true;
    // Done before the visibility test, so a hidden object's world matrix is brought up to date
    // too. The returns of true that follow mean there was nothing to draw; false means a failure,
    // and the layers here stop at it.
    UpdateObjectWorldMatrix(o);
    if (!o->visible || !o->areaVisible || o->noMeshes == 1) return true;
    gfx::Device* d = Module().device ? Module().device : Device();
    if (!d) return false;
    const Matrix identity = math::Identity();
    Matrix world = o->identityWorld ? identity : o->placement.worldMatrix;
    if (gfx::Failed(cache.SetWorld(d, ToDevice(world)))) return false;
    // The service is called only when the value differs from the last object's. A fieldOfView of 0
    // stands for the manager's cameraZeroFov. Screen-locked objects are left out because
    // DrawLockedLayer has set their field of view already.
    if (!o->screenLocked && o->fieldOfView != lastObjectFov) {
        if (auto set = Module().cameras.SetCurrentCameraFOV)
            set(o->fieldOfView != 0 ? o->fieldOfView : cameraZeroFov);
        lastObjectFov = o->fieldOfView;
    }
    ObjectRecord* source = SourceOf(o);
    if (o->instanceOf) {
        const MeshRecord* first = source->meshCount > 0 && source->meshes ? source->meshes[0] : nullptr;
        // The source's stage 0 colour operation is reused for alpha, with the texture factor as
        // one argument, so instanceAlphaColour takes part in the blend. Custom data comes second
        // and therefore replaces that factor when both are present.
        if (o->instanceAlpha && first && first->textures && first->textureCount > 0) {
            const TextureSlot& t = first->textures[0];
            cache.SetTextureStageState(d, 0, gfx::TssAlphaOp, t.colourOp);
            cache.SetTextureStageState(d, 0, gfx::TssAlphaArg2, t.colourArg1);
            cache.SetTextureStageState(d, 0, gfx::TssAlphaArg1, gfx::TaTFactor);
            cache.SetRenderState(d, gfx::RsTextureFactor, o->instanceAlphaColour);
            instanceAlphaOverride = 1;
        }
        // Custom data of fewer than four bytes holds no texture factor.
        if (o->customData && o->customDataSize >= 4) {
            uint32_t factor;
            std::memcpy(&factor, o->customData, 4);
            cache.SetRenderState(d, gfx::RsTextureFactor, factor);
            textureFactorOverride = 1;
        }
    }
    bool ok = true;
    for (int32_t i = 0; ok && source->limbs && i < source->limbCount; ++i) {
        FrameRecord* limb = source->limbs[i];
        if (!limb) continue;
        // Limbs past the instance's visibility array are shown.
        if (o->instanceOf && o->limbVisibility && i < o->limbCount && !o->limbVisibility[i]) continue;
        // Runs before the mesh test so that limbs without a mesh also get their world matrix.
        UpdateLimbWorldMatrix(o, limb, limb->mesh);
        // LimbMeshForLevel falls back to limb->mesh, so this test guarantees a mesh below. A limb
        // that has only level-of-detail meshes is not drawn.
        if (!limb->mesh) continue;
        MeshRecord* mesh = LimbMeshForLevel(limb, o->lodLevel);
        if (!mesh->cameraRelative && !o->identityWorld)
            world = limb->useOverrideMatrix ? limb->overrideMatrix : limb->worldMatrix;
        if (mesh->cameraRelative) world = math::Multiply(limb->fileMatrix, world);
        if (gfx::Failed(cache.SetWorld(d, ToDevice(world)))) {
            // Leaves the loop instead of returning, so that the two override flags are still
            // cleared at the end and do not reach the next object.
            ok = false;
            break;
        }
        ok = DrawMesh(mesh);
        if (ok && (o->showBounds || mesh->showBounds)) {
            // The bounds meshes are drawn under the world matrix just set for the limb.
            ok = DrawMesh(limb->boxBoundsMesh) && DrawMesh(limb->boundSphereMesh);
        }
    }
    instanceAlphaOverride = 0;
    textureFactorOverride = 0;
    return ok;
}

// ---- Layers -------------------------------------------------------------------------------------

namespace {

bool DrawTransparentLayer(CObjectManager& m) {
    const camera::CameraRecord* c = CameraZero();
    const float far = c ? c->farRange : 0.0f;
    float water = 99999.9921875f;
    bool modeFive = false;
    struct Entry {
        ObjectRecord* object;
        float key;
    };
    std::vector<Entry> sorted;
    for (uint32_t i = 0; i < m.visibleCount; ++i) {
        ObjectRecord* o = m.visibleList[i];
        if (!DrawnByThisCamera(o) || o->alwaysOnTop || o->screenLocked || !(o->ghost || o->transparent))
            continue;
        float key;
        if (o->depthSorted) {
            // Depth-sorted objects all take the far range as their key, and the lowest of their
            // heights becomes the water level. The key is also stored as the camera distance; the
            // increase added further down touches the sort entry only.
            key = far;
            modeFive = true;
            water = std::min(water, o->placement.position.y);
        } else {
            key = m.GetCameraDistance(o);
        }
        o->placement.cameraDistance = key;
        sorted.push_back({o, key});
    }
    // Whatever reaches below the lowest water surface is drawn before it.
    if (modeFive) {
        for (Entry& e : sorted) {
            const ObjectRecord* o = e.object;
            if (o->depthSorted) continue;
            const float height = o->collision.boxMax.y - o->collision.boxMin.y;
            // Takes the full scaled box height below the position. With water at 0, a position of
            // 5, a box height of 4 and a scale of 2 give -3, so the object counts as reaching
            // below. With a far range of 1000 and a distance of 40 its key becomes 1040, ahead of
            // the water's 1000, while an object above the water at 60 is drawn after it.
            if (o->placement.position.y - height * o->placement.scale.y < water) e.key += far;
        }
    }
    // Far to near; objects at the same distance in the order they were collected.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Entry& a, const Entry& b) { return a.key > b.key; });
    // The manager's depth-sort array keeps the order of the last sort.
    if (sorted.size() > m.depthSortCapacity) {
        // Doubles from at least 256, so 300 objects need 512. The old contents need no copying
        // because the array is refilled below. If the allocation fails the old array takes as many
        // as fit, and drawing is unaffected because it walks the sorted vector.
        uint32_t capacity = std::max<uint32_t>(m.depthSortCapacity, 256);
        while (capacity < sorted.size()) capacity *= 2;
        auto* grown = new (std::nothrow) ObjectRecord*[capacity]();
        if (grown) {
            delete[] m.depthSort;
            m.depthSort = grown;
            m.depthSortCapacity = capacity;
        }
    }
    for (size_t i = 0; i < sorted.size() && i < m.depthSortCapacity; ++i) m.depthSort[i] = sorted[i].object;
    for (const Entry& e : sorted)
        if (!m.DrawObject(e.object)) return false;
    return true;
}

bool DrawLockedLayer(CObjectManager& m) {
    gfx::Device* d = Module().device;
    if (!d) return false;
    auto setFov = Module().cameras.SetCurrentCameraFOV;
    // The first pass takes screen-locked objects that are not always on top, the second all
    // always-on-top ones, locked or not. Only the second can therefore meet both kinds and switch
    // the view back and forth.
    for (int pass = 0; pass < 2; ++pass) {
        bool cleared = false;
        bool locked = false;  // the screen view is in force
        gfx::Matrix savedView{};
        float savedFov = 0;
        for (uint32_t i = 0; i < m.visibleCount; ++i) {
            ObjectRecord* o = m.visibleList[i];
            if (!DrawnByThisCamera(o)) continue;
            if (pass == 0 ? !(o->screenLocked && !o->alwaysOnTop) : !o->alwaysOnTop) continue;
            // Cleared once, before the pass's first object, so that on-top objects are not hidden
            // by the scene but still hide one another.
            if (pass == 1 && !cleared) {
                d->Clear(0, nullptr, gfx::ClearZBuffer, 0, 1.0f, 0);
                cleared = true;
            }
            if (o->screenLocked && !locked) {
                d->GetTransform(gfx::TsView, &savedView);
                const camera::CameraRecord* c = CameraZero();
                savedFov = c ? c->fov : 0.0f;
                if (setFov) setFov(LockedObjectFov);
                const gfx::Matrix identity = ToDevice(math::Identity());
                d->SetTransform(gfx::TsView, &identity);
                // Each switch to the screen view empties the depth buffer again, so locked objects
                // cover whatever was drawn before the switch.
                d->Clear(0, nullptr, gfx::ClearZBuffer, 0, 1.0f, 0);
                locked = true;
            } else if (!o->screenLocked && locked) {
                d->SetTransform(gfx::TsView, &savedView);
                if (setFov) setFov(savedFov);
                locked = false;
            }
            if (!m.DrawObject(o)) {
                // The view and field of view are restored on failure too; otherwise later drawing
                // would go on in the screen view.
                if (locked) {
                    d->SetTransform(gfx::TsView, &savedView);
                    if (setFov) setFov(savedFov);
                }
                return false;
            }
        }
        // Each pass gives back the view it changed, because the next one starts with locked at
        // false and would save the screen view as the scene's.
        if (locked) {
            d->SetTransform(gfx::TsView, &savedView);
            if (setFov) setFov(savedFov);
        }
    }
    return true;
}

bool DrawSolidLayer(CObjectManager& m) {
    const bool shadows = m.shadowsAllowed && StencilMode() == 1;
    auto updateVolume = DrawHooks().UpdateLimbShadowVolume;
    const DrawPrefetcher prefetch(m);
    for (uint32_t i = 0; i < m.visibleCount; ++i) {
        prefetch.Ahead(i);
        ObjectRecord* o = m.visibleList[i];
        if (!DrawnByThisCamera(o) || o->notSolid || o->specialDraw || o->mirror) continue;
        // Must precede DrawObject only in the sense of keeping the record current: the level
        // itself was picked in frame preparation.
        if (o->lodOn) o->placement.cameraDistance = m.GetCameraDistance(o);
        if (!m.DrawObject(o)) return false;
        if (shadows && o->castsShadow && o->visible && updateVolume) {
            Vec3 light = ShadowLightPoint;
            if (ShadowLightNumber != -1 && Module().device) {
                gfx::Light l{};
                // If the light cannot be read, ShadowLightPoint stays in use. The volumes are
                // updated here, after the object's matrices, so that layer 2 finds them ready.
                if (gfx::Succeeded(Module().device->GetLight(uint32_t(ShadowLightNumber), &l)))
                    light = {l.position.x, l.position.y, l.position.z};
            }
            for (int32_t k = 0; o->limbs && k < o->limbCount; ++k)
                if (o->limbs[k] && o->limbs[k]->shadowMesh)
                    updateVolume(o->limbs[k], o->placement.worldMatrix, light, ShadowLightNumber);
        }
    }
    return true;
}

}  // namespace

bool CObjectManager::DrawLayer(int layer) {
    if (!Device() || !ResetRenderStates()) return false;
    bool ok = false;
    switch (layer) {
        case 0:
            ok = DrawSolidLayer(*this);
            break;
        case 1:
            ok = DrawMirrorLayer(*this);
            break;
        case 2:
            ok = DrawShadowLayer(*this);
            break;
        case 3:
            ok = DrawTransparentLayer(*this);
            break;
        case 4:
            ok = DrawLockedLayer(*this);
            break;
        default:
            break;
    }
    // Runs after a failed or unknown layer as well, so whatever the layer left behind is closed
    // before the result is returned.
    EndLayer();
    return ok;
}

// ---- The hooks ----------------------------------------------------------------------------------

void UpdateAndDrawObjects() {
    CObjectManager& m = ObjectManager;
    if (!Device()) return;
    m.PrepareFrame();
    m.RestoreDefaultCull();
    if (auto update = DrawHooks().UpdateUniverseVisibility) update();
    m.DrawLayer(0);
    // Mirrors and shadows start only from pass 0, so a further pass of the same camera draws the
    // solid layer without starting them again.
    if (StencilMode() == 2 && PassIndex() == 0) m.DrawLayer(1);
    if (m.shadowsAllowed && StencilMode() == 1 && PassIndex() == 0) {
        m.DrawLayer(2);
        if (auto shadows = DrawHooks().DrawUniverseShadows) shadows();
    }
}

void DrawTransparentObjects() {
    if (!Device()) return;
    // Other drawing may have changed device states since the last hook, so the cached states
    // cannot be relied on to skip a setting.
    ObjectManager.InvalidateStateCache();
    ObjectManager.DrawLayer(3);
}

void DrawLockedObjects() {
    if (!Device()) return;
    ObjectManager.InvalidateStateCache();
    ObjectManager.DrawLayer(4);
}

}  // namespace korvo::objects
