// The universe in every camera pass: the camera's area, the walk through the portal graph with a
// frustum narrowed at each portal, the areas drawn (each mesh once a pass), attached objects shown
// only while their area is, the decals, the debug overlay; the universe's shadow volumes; and the
// portal walk from a light toward a box that the light-mapper uses.
#include <algorithm>
#include <cstring>

#include "camera/camera_record.h"
#include "core/core_data.h"
#include "world/universe_internal.h"

namespace korvo::world {

namespace {

using objects::FrustumPlaneSets;
using objects::ObjectManager;

// Draws what the camera can see by recursing from area to area through portals, and reuses the
// same machinery to find how a light reaches a box. UpdateVisibility picks the start area, calls
// StartWalk and then TraversePortals, which calls DrawArea for each area entered; attached objects
// then copy their area's visible flag. Both walks share the path member, the stamp counter and
// FrustumPlaneSets, where set n holds the frustum at portal depth n, so they must not be
// interleaved. The debug drawing comes last and sets device states directly.
gfx::Matrix IdentityForDevice() {
    const Matrix m = math::Identity();
    gfx::Matrix g;
    std::memcpy(&g, &m, sizeof g);
    return g;
}

// The six planes are copied by value, so a set can be put back after a recursion or kept in the
// light's results after the walk has overwritten it.
PlaneSet CopySet(int set) {
    PlaneSet s;
    std::copy(FrustumPlaneSets[set], FrustumPlaneSets[set] + 6, s.begin());
    return s;
}

void RestoreSet(int set, const PlaneSet& s) { std::copy(s.begin(), s.end(), FrustumPlaneSets[set]); }

// Entry k of the path is the area entered at depth k. Only entries 0 to depth belong to the
// current route; later ones may be left over from a branch already finished.
bool OnPath(const std::vector<int32_t>& path, int depth, int32_t area) {
    for (int i = 0; i <= depth && size_t(i) < path.size(); ++i)
        if (path[size_t(i)] == area) return true;
    return false;
}

// The area about to be entered goes one slot past the current depth: from depth 2, area 7 is
// written to path[3]. Past the deepest set the depth stops growing, so this slot is overwritten
// each time and OnPath does not look at it; there deepStamp ends the walk instead.
void Record(std::vector<int32_t>* path, int depth, int32_t area) {
    if (path->size() < size_t(depth) + 2) path->resize(size_t(depth) + 2, -1);
    (*path)[size_t(depth) + 1] = area;
}

// The eye of this pass: camera 0's position.
bool EyePosition(Vec3* eye) {
    const objects::CameraServices& c = objects::Module().cameras;
    // The service pointer may be unset, so it is tested before the call. On failure *eye keeps the
    // value it had.
    const camera::CameraRecord* r = c.GetCameraRecord ? c.GetCameraRecord(0) : nullptr;
    if (!r) return false;
    *eye = r->position;
    return true;
}

// Raised at the start of every walk, by camera or light. An area whose deepStamp equals it was
// already entered past the deepest set in this walk, so no stamps need clearing between walks.
uint32_t traversalStamp = 0;

}  // namespace

// Passes when the portal lies ahead of the eye along its normal. With normal (1,0,0) and the
// centre at x = 100, an eye at x = 40 gives 60 and passes, while one at x = 150 gives -50 and
// fails. An eye exactly on the plane passes, as does a null pointer.
bool PortalFacesEye(int32_t direction, const Vec3* centre, const Vec3* eye) {
    if (!centre || !eye) return true;
    return math::Dot(PortalNormal(direction), *centre - *eye) >= 0;
}

// All six faces are inclusive, so a point on a wall shared by two areas is in both; the searches
// in UpdateVisibility take the lower index.
bool PointInAreaBox(Vec3 p, const UniverseArea& a) {
    return p.x >= a.boxMin.x && p.x <= a.boxMax.x && p.y >= a.boxMin.y && p.y <= a.boxMax.y &&
           p.z >= a.boxMin.z && p.z <= a.boxMax.z;
}

// p and q must be the lowest and highest corners of the first box, mn and mx those of the second.
// Boxes that only share a face count: 0 to 10 and 10 to 20 touch.
bool BoxesTouch(Vec3 p, Vec3 q, Vec3 mn, Vec3 mx) {
    return p.x <= mx.x && q.x >= mn.x && p.y <= mx.y && q.y >= mn.y && p.z <= mx.z && q.z >= mn.z;
}

// ---- The pass -------------------------------------------------------------------------------------

bool CUniverse::UpdateVisibility() {
    if (!rootCreated || !root) return false;
    gfx::Device* d = objects::Device();
    if (d) ObjectManager.cache.SetWorld(d, IdentityForDevice());
    Vec3 eye;
    const bool haveEye = EyePosition(&eye);
    passEye = eye;
    const int32_t count = int32_t(areas.size());
    // A number beyond the present areas would index past the vector in the test below.
    if (CurrentArea > count) CurrentArea = 0;
    // The eye stays in its area as long as that box holds it, even where boxes overlap. If no box
    // holds the eye, the search changes nothing and the pass starts from the last known area.
    if (haveEye && !(CurrentArea > 0 && PointInAreaBox(eye, *areas[size_t(CurrentArea - 1)]))) {
        for (int32_t i = 0; i < count; ++i)
            if (PointInAreaBox(eye, *areas[size_t(i)])) {
                CurrentArea = i + 1;
                break;
            }
    }
    for (auto& a : areas) a->visible = 0;
    if (CurrentArea > 0 && d) {
        // Advanced before the walk, so meshes stamped in the previous pass count as not yet drawn.
        frameCounter = frameCounter >= FrameCounterWrap ? 0 : frameCounter + 1;
        std::fill(byteMap.begin(), byteMap.end(), uint8_t(0));
        // Set 0 must hold the camera's frustum before the walk, because the start area's cells and
        // portals are tested against it and deeper sets are built from portals found there.
        objects::BuildViewFrustum(0);
        ObjectManager.ResetRenderStates();
        ObjectManager.cache.SetWorld(d, IdentityForDevice());
        StartWalk(eye, CurrentArea - 1);
        TraversePortals(-1, 0, CurrentArea - 1);
    }
    VisibleAreas = 0;
    // The flag is either 0 or 1, so the sum is the number of areas drawn.
    for (auto& a : areas) VisibleAreas += a->visible;
    // Attached objects: the area holding a point just above the object's position.
    for (size_t i = 0; i < attached.size(); ++i) {
        ObjectRecord* o = attached[i];
        if (!o) continue;
        // The point is 5 units up so that an origin at or slightly under the floor still finds its
        // area: with a box starting at y = 0, an object at y = -2 is tested at y = 3.
        const Vec3 probe = o->placement.position + Vec3{0, 5, 0};
        // The area found last time is tried first and searched for again only when its box no
        // longer holds the point.
        int32_t& area = attachedArea[i];
        if (area >= count) area = -1;
        if (area != -1 && !PointInAreaBox(probe, *areas[size_t(area)])) area = -1;
        if (area == -1)
            for (int32_t k = 0; k < count; ++k)
                if (PointInAreaBox(probe, *areas[size_t(k)])) {
                    area = k;
                    break;
                }
        // An object in no area keeps the flag it had before.
        if (area != -1) o->areaVisible = areas[size_t(area)]->visible;
    }
    if (decalMesh && d) ObjectManager.DrawMesh(decalMesh);
    if (debugOverlay && d) {
        DrawDebugOverlay();
        if (rayRecorded) DrawLastRay();
        // The overlay changes render states on the device behind the state cache, so what the
        // cache remembers no longer holds.
        ObjectManager.InvalidateStateCache();
    }
    return true;
}

// Must run before TraversePortals, which reads passEye, the path and the stamp set here. The path
// has room for depths 0 to MaxPortalDepth plus the one slot Record uses beyond them.
void CUniverse::StartWalk(Vec3 eye, int32_t start) {
    passEye = eye;
    ++traversalStamp;
    path.assign(MaxPortalDepth + 2, -1);
    path[0] = start;
}

// Expects FrustumPlaneSets[depth] to be ready and ai to be a valid index. An area can be entered
// more than once in a pass: with routes A-B-D and A-C-D, D is visited through each portal with a
// different frustum, and DrawArea adds only what is not yet drawn.
bool CUniverse::TraversePortals(int32_t cameFrom, int depth, int32_t ai) {
    DrawArea(depth, ai);
    UniverseArea& a = *areas[size_t(ai)];
    const Vec3 eye = passEye;
    for (const UniversePortal& p : a.portals) {
        const int32_t t = p.target;
        if (t < 0 || size_t(t) >= areas.size()) continue;
        // The facing test starts beyond the first area; portals of the start area are followed
        // whichever way they face.
        if (depth > 0 && !PortalFacesEye(p.direction, &p.centre, &eye)) continue;
        if (t == cameFrom) continue;
        if (!objects::BoxInFrustum(depth, p.centre, p.half)) continue;
        if (OnPath(path, depth, t)) continue;
        const PlaneSet saved = CopySet(depth);
        if (depth < MaxPortalDepth) {
            objects::BuildPortalFrustum(depth + 1, eye, p.corners[0], p.corners[1], p.corners[2],
                                        p.corners[3], true);
            Record(&path, depth, t);
            // Passing ai as cameFrom keeps the next area from looking straight back through the
            // portal just crossed.
            TraversePortals(ai, depth + 1, t);
        } else {
            // Past the deepest set the frustum no longer narrows: an area entered there once in
            // this pass has been drawn with that set already, and entering it again could go on
            // around a ring of areas for ever.
            UniverseArea& target = *areas[size_t(t)];
            if (target.deepStamp != traversalStamp) {
                target.deepStamp = traversalStamp;
                Record(&path, depth, t);
                TraversePortals(ai, depth, t);
            }
        }
        // The next portal of this area must be tested against this area's own frustum, whatever
        // the recursion did to the set.
        RestoreSet(depth, saved);
    }
    return true;
}

bool CUniverse::DrawArea(int depth, int32_t ai) {
    UniverseArea& a = *areas[size_t(ai)];
    CoreData* core = objects::Module().core;
    const int32_t calls = core ? core->drawCalls : 0, primitives = core ? core->polygonsDrawn : 0;
    auto draw = [&](MeshRecord* m) {
        // A mesh can be listed in several cells or areas; its stamp lets it through once a pass.
        if (!m || m->visitCounter == int32_t(frameCounter)) return;
        m->visitCounter = int32_t(frameCounter);
        m->wireframe = wireframe;
        ObjectManager.DrawMesh(m);
    };
    // Without loaded meshes the cells' own mesh lists are drawn, each cell tested against the
    // frustum. Otherwise the three lists of the area are drawn whole.
    if (loaded.empty()) {
        for (int32_t ci : a.cells) {
            if (ci < 0 || size_t(ci) >= cells.size()) continue;
            UniverseCell& c = cells[size_t(ci)];
            const bool mapped = c.mapIndex >= 0 && size_t(c.mapIndex) < byteMap.size();
            if (mapped && byteMap[size_t(c.mapIndex)]) continue;
            // A cell outside this frustum is not marked in byteMap, so another portal that does
            // show it can still draw it later in the pass.
            if (!objects::BoxInFrustum(depth, c.centre, c.half)) continue;
            for (MeshRecord* m : c.meshes) draw(m);
            if (mapped) byteMap[size_t(c.mapIndex)] = 1;
        }
    } else {
        for (auto& h : a.list1)
            if (h) draw(h->mesh);
        for (auto& h : a.list2)
            if (h) draw(h->mesh);
        for (MeshHolder* h : a.list3)
            if (h) draw(h->mesh);
    }
    // The start area is drawn at depth 0 before its portals are followed, so these two numbers
    // cover that area and not the whole pass.
    if (depth == 0 && core) {
        statDrawCalls = core->drawCalls - calls;
        statPrimitives = core->polygonsDrawn - primitives;
    }
    a.visible = 1;
    return true;
}

// ---- Attached objects and shadows -----------------------------------------------------------------

bool CUniverse::AttachObject(ObjectRecord* o) {
    // attached and attachedArea run in parallel: entry i of both belongs to the same object, so
    // they must grow and shrink together. The 0 is only a first guess that UpdateVisibility
    // checks. Attaching an object twice makes two entries, and DetachObject removes one at a time.
    attached.push_back(o);
    attachedArea.push_back(0);
    return true;
}

bool CUniverse::DetachObject(ObjectRecord* o) {
    for (size_t i = 0; i < attached.size(); ++i)
        if (attached[i] == o) {
            attached.erase(attached.begin() + ptrdiff_t(i));
            attachedArea.erase(attachedArea.begin() + ptrdiff_t(i));
            break;
        }
    // UpdateVisibility no longer touches a detached object, so one hidden along with its area
    // would otherwise stay hidden.
    if (o) o->areaVisible = 1;
    return true;
}

void CUniverse::DrawShadows() {
    gfx::Device* d = objects::Device();
    if (!d) return;
    ObjectManager.cache.SetWorld(d, IdentityForDevice());
    ObjectManager.BeginShadowVolumes();
    for (UniverseLightSlot& s : lightSlots)
        for (MeshRecord* m : s.shadowMeshes) ObjectManager.DrawShadowVolumes(0, nullptr, m);
    ObjectManager.EndShadowVolumes();
}

void CUniverse::RegisterShadowCaster(MeshRecord* mesh, const Matrix* matrix) {
    // A null matrix stands for identity. The matrix is copied, but the mesh is kept as a pointer
    // and must outlive the entry.
    casters.push_back({matrix ? *matrix : math::Identity(), mesh});
    if (CoreData* core = objects::Module().core) {
        core->stencilModes[0] = 1;
        core->passCount = 1;
        ++core->stencilModes[1];
    }
}

// ---- The walk from a light ------------------------------------------------------------------------

bool CUniverse::LightSeesBoxFromArea(int32_t areaPlusOne, Vec3 light, Vec3 centre, Vec3 half) {
    // Areas are numbered from 1 here. With 4 areas, 0 counts as seen without a walk, 5 is refused,
    // and 3 starts at index 2. Unlike StartWalk, this setup leaves the camera's passEye alone.
    if (areaPlusOne < 1) return true;
    if (size_t(areaPlusOne) > areas.size()) return false;
    ++traversalStamp;
    path.assign(MaxPortalDepth + 2, -1);
    path[0] = areaPlusOne - 1;
    return LightSeesBox(light, centre, half, -1, 0, areaPlusOne - 1);
}

// True means the box lies in the light's own area and needs no frustum. A box reached through
// portals is reported by appending frustums, while the result stays false, so a caller has to look
// at both. The list is only added to here, not cleared.
bool CUniverse::LightSeesBox(Vec3 light, Vec3 c, Vec3 h, int32_t cameFrom, int depth, int32_t ai) {
    const UniverseArea& a = *areas[size_t(ai)];
    const Vec3 bmin = c - h, bmax = c + h;
    const bool overlaps = bmin.x <= a.boxMax.x + 0.01f && bmax.x >= a.boxMin.x - 0.01f &&
                          bmin.y <= a.boxMax.y + 0.01f && bmax.y >= a.boxMin.y - 0.01f &&
                          bmin.z <= a.boxMax.z + 0.01f && bmax.z >= a.boxMin.z - 0.01f;
    // The centre must also lie within 25 units of the area. With a wall at x = 100, a box centred
    // at 130 with half size 50 overlaps the area but is not counted in it; centred at 120 it is.
    const bool centreNear = c.x >= a.boxMin.x - 25 && c.x <= a.boxMax.x + 25 && c.y >= a.boxMin.y - 25 &&
                            c.y <= a.boxMax.y + 25 && c.z >= a.boxMin.z - 25 && c.z <= a.boxMax.z + 25;
    if (overlaps && centreNear) {
        if (depth == 0) return true;
        if (objects::BoxInFrustum(depth, c, h)) frustums.push_back(CopySet(depth));
    }
    for (const UniversePortal& p : a.portals) {
        const int32_t t = p.target;
        if (t < 0 || size_t(t) >= areas.size()) continue;
        // Portals of kind 1 stop a light although the camera walk follows them. The facing test
        // applies at depth 0 too, unlike in TraversePortals.
        if (p.kind == 1 || t == cameFrom || !PortalFacesEye(p.direction, &p.centre, &light)) continue;
        // A light has no frustum of its own at depth 0, and set 0 belongs to the camera, so the
        // test starts after the first portal.
        if (depth > 0 && !objects::BoxInFrustum(depth, p.centre, p.half)) continue;
        if (OnPath(path, depth, t)) continue;
        const PlaneSet saved = CopySet(depth);
        bool seen = false;
        if (depth < MaxPortalDepth) {
            objects::BuildPortalFrustum(depth + 1, light, p.corners[0], p.corners[1], p.corners[2],
                                        p.corners[3], false);
            // A light's frustum has no far plane: the camera's far plane that the portal sets copy
            // from set 0 says nothing about what a light reaches.
            FrustumPlaneSets[depth + 1][1] = math::Plane{};
            Record(&path, depth, t);
            seen = LightSeesBox(light, c, h, ai, depth + 1, t);
        } else if (areas[size_t(t)]->deepStamp != traversalStamp) {
            areas[size_t(t)]->deepStamp = traversalStamp;
            Record(&path, depth, t);
            seen = LightSeesBox(light, c, h, ai, depth, t);
        }
        if (depth > 0) RestoreSet(depth, saved);
        if (seen) return true;
    }
    return false;
}

// ---- Flags ----------------------------------------------------------------------------------------

bool CUniverse::EnableDebugView() {
    // One switch drives both the overlay and the wireframe flag that DrawArea copies to each mesh
    // it draws.
    debugOverlay = wireframe = 1;
    return true;
}
bool CUniverse::DisableDebugView() {
    debugOverlay = wireframe = 0;
    return true;
}
bool CUniverse::RaiseSpareFlag() {
    spareFlag = 1;
    return true;
}
bool CUniverse::ClearSpareFlag() {
    spareFlag = 0;
    return true;
}

// ---- Debug overlay --------------------------------------------------------------------------------

void CUniverse::DrawDebugOverlay() {
    if (cells.empty()) return;
    for (size_t i = 0; i < areas.size(); ++i) {
        const UniverseArea& a = *areas[i];
        // In the camera's area the portals are shown; other areas are shown as whole boxes.
        if (int32_t(i) == CurrentArea - 1) {
            for (const UniversePortal& p : a.portals)
                if (p.debugCell) DrawCellFaces(*p.debugCell);
        } else {
            DrawCellEdges(a.areaCell);
            DrawCellFaces(a.areaCell);
        }
    }
}

void CUniverse::DrawCellEdges(const UniverseCell& c) {
    gfx::Device* d = objects::Device();
    if (!d) return;
    uint32_t previous = 0;
    d->GetFVF(&previous);
    d->SetTexture(0, nullptr);
    d->SetRenderState(gfx::RsAlphaBlendEnable, 0);
    d->SetRenderState(gfx::RsFillMode, gfx::FillSolid);
    d->SetRenderState(gfx::RsZEnable, 0);
    d->SetRenderState(gfx::RsZWriteEnable, 0);
    const Vec3 lo = c.centre - c.half, hi = c.centre + c.half;
    Vec3 v[24];
    int n = 0;
    // The twelve edges: four along each axis.
    for (int axis = 0; axis < 3; ++axis)
        for (int k = 0; k < 4; ++k) {
            Vec3 a = lo, b = lo;
            // u and w are the two axes across the edge, and the bits of k pick their low or high
            // side. For axis 0 and k = 1 the edge runs along x at high y and low z.
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            auto set = [](Vec3* p, int ax, float f) { (ax == 0 ? p->x : ax == 1 ? p->y : p->z) = f; };
            auto get = [](Vec3 p, int ax) { return ax == 0 ? p.x : ax == 1 ? p.y : p.z; };
            set(&a, u, (k & 1) ? get(hi, u) : get(lo, u));
            set(&a, w, (k & 2) ? get(hi, w) : get(lo, w));
            b = a;
            set(&b, axis, get(hi, axis));
            v[n++] = a;
            v[n++] = b;
        }
    d->SetFVF(gfx::FvfXyz);
    d->DrawPrimitiveUP(gfx::PtLineList, 12, v, sizeof(Vec3));
    d->SetFVF(previous);
    // Only the vertex format was read back beforehand; the depth states are set to 1 whatever they
    // were.
    d->SetRenderState(gfx::RsZEnable, 1);
    d->SetRenderState(gfx::RsZWriteEnable, 1);
}

void CUniverse::DrawCellFaces(const UniverseCell& c) {
    gfx::Device* d = objects::Device();
    if (!d) return;
    uint32_t previous = 0;
    d->GetFVF(&previous);
    for (uint32_t s = 0; s < 4; ++s) d->SetTexture(s, nullptr);
    d->SetRenderState(gfx::RsFillMode, gfx::FillSolid);
    d->SetFVF(UniverseVertexFvf);
    d->SetRenderState(gfx::RsAlphaBlendEnable, 1);
    // The blend gives source + destination * (1 - source), so faces lighten what is behind them
    // without passing full brightness: 0.25 over 0.5 gives 0.625.
    d->SetRenderState(gfx::RsSrcBlend, gfx::BlendOne);
    d->SetRenderState(gfx::RsDestBlend, gfx::BlendInvSrcColor);
    d->SetRenderState(gfx::RsCullMode, gfx::CullNone);
    d->SetRenderState(gfx::RsLighting, 0);
    // Without the depth test, faces behind walls show as well.
    d->SetRenderState(gfx::RsZEnable, 0);
    d->SetRenderState(gfx::RsZWriteEnable, 0);
    for (const UniverseFace& f : c.faces)
        if (f.open && f.drawn) d->DrawPrimitiveUP(gfx::PtTriangleStrip, 2, f.quad, sizeof(UniverseVertex));
    d->SetRenderState(gfx::RsAlphaBlendEnable, 0);
    d->SetRenderState(gfx::RsCullMode, gfx::CullCCW);
    d->SetRenderState(gfx::RsZEnable, 1);
    d->SetRenderState(gfx::RsZWriteEnable, 1);
    d->SetFVF(previous);
}

void CUniverse::DrawLastRay() {
    gfx::Device* d = objects::Device();
    if (!d) return;
    uint32_t previous = 0;
    d->GetFVF(&previous);
    d->SetFVF(gfx::FvfXyz);
    d->SetRenderState(gfx::RsCullMode, gfx::CullNone);
    d->SetRenderState(gfx::RsLighting, 0);
    // Stage 0 takes the diffuse colour alone, so a texture still bound does not tint the line.
    d->SetTextureStageState(0, gfx::TssColorOp, gfx::TopSelectArg1);
    d->SetTextureStageState(0, gfx::TssColorArg1, gfx::TaDiffuse);
    const Vec3 line[2] = {lastRayStart, lastRayEnd};
    d->DrawPrimitiveUP(gfx::PtLineList, 1, line, sizeof(Vec3));
    d->SetFVF(previous);
}

}  // namespace korvo::world
