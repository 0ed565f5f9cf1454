// Rays and ellipsoid sweeps against the universe: the nearest hit of a segment on the meshes of the
// areas it crosses (written into the intersection record and the checklist, kept for decals), and
// the sweep of the collision ellipsoid through the triangles of the 27 cells around its end point,
// handed to the object library's collide-and-slide solver.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "core/errors.h"
#include "objects/collision/collision_internal.h"
#include "world/universe_internal.h"

namespace korvo::world {

namespace {

constexpr float InitialRayDistance = 99999.0f;
constexpr uint32_t GatherStartFloats = 9216;  // 1024 triangles
constexpr uint32_t GatherStepFloats = 4608;   // 512 triangles
constexpr int32_t ErrBadValue = 7031;

Vec3 VertexNormal(const MeshRecord* m, uint32_t n) {
    objects::VertexComponentOffsets o;
    if (!m || !m->vertices || n >= m->vertexCount || !objects::GetVertexComponentOffsets(m, &o) ||
        !o[objects::VeNz])
        return {};
    Vec3 v;
    std::memcpy(&v, m->vertices + size_t(n) * m->vertexSize + size_t(o[objects::VeNx]) * 4, sizeof v);
    return v;
}

bool BoxesTouchInclusive(Vec3 amin, Vec3 amax, Vec3 bmin, Vec3 bmax) {
    return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y && amin.z <= bmax.z &&
           amax.z >= bmin.z;
}

}  // namespace

bool SegmentHitsMesh(const MeshRecord* m, Vec3 from, Vec3 to) {
    const float length = math::Length(to - from);
    if (!m || !(length > 0)) return false;
    const Vec3 dir = (to - from) * (1.0f / length);
    const uint32_t n = TriangleCount(m);
    for (uint32_t t = 0; t < n; ++t) {
        uint32_t k[3];
        if (!TriangleCorners(m, t, k)) continue;
        float d = 0;
        if (math::IntersectTriangle(VertexPosition(m, k[0]), VertexPosition(m, k[1]), VertexPosition(m, k[2]),
                                    from, dir, nullptr, nullptr, &d) &&
            d < length - 0.01f)
            return true;
    }
    return false;
}

bool CUniverse::RayVsMesh(MeshRecord* m, Vec3 start, Vec3 end, float* best, float* u, float* v,
                          MeshRecord** hitMesh, int32_t* face, bool write) {
    lastRayStart = start;
    lastRayEnd = end;
    if (!m || !best) return false;
    const Vec3 dir = math::Normalize(end - start);
    bool found = false;
    uint32_t corners[3] = {};
    Vec3 point;
    const uint32_t n = TriangleCount(m);
    for (uint32_t t = 0; t < n; ++t) {
        uint32_t k[3];
        if (!TriangleCorners(m, t, k)) continue;
        float hu = 0, hv = 0, d = 0;
        if (!math::IntersectTriangle(VertexPosition(m, k[0]), VertexPosition(m, k[1]),
                                     VertexPosition(m, k[2]), start, dir, &hu, &hv, &d))
            continue;
        if (!(d < *best)) continue;
        *best = d;
        if (u) *u = hu;
        if (v) *v = hv;
        if (hitMesh) *hitMesh = m;
        if (face) *face = int32_t(t);
        found = true;
        if (write) {
            std::copy(k, k + 3, corners);
            point = start + dir * d;
        }
    }
    if (found && write) {
        objects::IntersectResultRecord& r = objects::IntersectResult;
        r.limb = 0;
        r.boneLimb = 0;
        for (int j = 0; j < 3; ++j) r.corners[j] = int32_t(corners[j]);
        r.corner0 = VertexPosition(m, corners[0]);
        r.corner1 = VertexPosition(m, corners[1]);
        r.corner2 = VertexPosition(m, corners[2]);
        r.hitPoint = point;
        const Vec3 normal = VertexNormal(m, corners[0]);
        r.reserved1 = normal;
        r.reserved2 = math::Normalize(normal + dir) * (*best / 2.0f);
        lastHit = {point, normal, m};
        objects::WriteIntersectChecklist();
        objects::WorldCollisionResult.triangleTag = m->collision.universeValue;
    }
    return found;
}

bool CUniverse::RayHitsMesh(MeshRecord* m, Vec3 start, Vec3 end) {
    float best = InitialRayDistance;
    return RayVsMesh(m, start, end, &best, nullptr, nullptr, nullptr, nullptr, false);
}

int32_t CUniverse::RayCast(float x1, float y1, float z1, float x2, float y2, float z2) {
    rayRecorded = 1;
    const Vec3 start{x1, y1, z1}, end{x2, y2, z2};
    const Vec3 lo = math::Minimize(start, end), hi = math::Maximize(start, end);
    const float length = math::Length(end - start);
    float best = InitialRayDistance;
    int32_t result = 0;
    // A mesh listed by several cells is tested once: a second test cannot find a nearer hit.
    std::unordered_set<const MeshRecord*> tested;
    auto test = [&](MeshRecord* m) {
        if (!m || !tested.insert(m).second) return;
        if (!BoxesTouchInclusive(m->collision.boxMin, m->collision.boxMax, lo, hi)) return;
        if (!RayVsMesh(m, start, end, &best, nullptr, nullptr, nullptr, nullptr, true)) return;
        if (length > best) result = std::max<int32_t>(1, int32_t(best));
    };
    if (loaded.empty()) {
        for (auto& a : areas) {
            if (!(a->boxMin.x < hi.x && a->boxMax.x > lo.x && a->boxMin.y < hi.y && a->boxMax.y > lo.y &&
                  a->boxMin.z < hi.z && a->boxMax.z > lo.z))
                continue;
            for (int32_t ci : a->cells)
                if (ci >= 0 && size_t(ci) < cells.size())
                    for (MeshRecord* m : cells[size_t(ci)].meshes) test(m);
        }
    } else {
        // Loaded (or saved) the meshes are the areas' batches, and an area's lists need not hold
        // every batch that reaches into it (a floor centred in the next room, one whose centre
        // lies on an area's edge): every batch whose box meets the ray is tested, so that rays
        // are answered as the cells answered them before the save.
        for (MeshRecord* m : loaded) test(m);
    }
    lastRayStart = start;
    lastRayEnd = end;
    return result;
}

// ---- Sweeps ---------------------------------------------------------------------------------------

void CUniverse::GatherCellTriangles(const UniverseCell* c, Vec3 bmin, Vec3 bmax) {
    if (!c || c->triangles.empty()) return;
    if (!BoxesTouchInclusive(c->triangleMin, c->triangleMax, bmin, bmax)) return;
    const uint64_t need = uint64_t(gatheredCount) + uint64_t(c->triangles.size()) * 9;
    if (need > gathered.size()) {
        uint64_t capacity = gathered.empty() ? GatherStartFloats : gathered.size();
        while (capacity < need) capacity += GatherStepFloats;
        gathered.resize(size_t(capacity));
        gatheredTags.resize(size_t(capacity / 9));
    }
    for (const UniverseTriangle& t : c->triangles) {
        std::memcpy(&gathered[gatheredCount], &t, 36);
        gatheredTags[gatheredCount / 9] = t.value;
        gatheredCount += 9;
    }
}

bool CUniverse::SweepEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, float yFactor) {
    // The solver refuses an ellipsoid without height; the caller hears of it.
    if (!(yFactor > 0) || !std::isfinite(yFactor)) {
        RecordRuntimeError(ErrBadValue);
        return false;
    }
    const Vec3 end{x2, y2, z2};
    // The cell holding the end point (bounds inclusive): the first in array order. Through the
    // map the candidates are the end point's slot and, on a boundary, its neighbours.
    const UniverseCell* cell = nullptr;
    auto holds = [&](const UniverseCell& c) {
        return end.x >= c.centre.x - c.half.x && end.x <= c.centre.x + c.half.x &&
               end.y >= c.centre.y - c.half.y && end.y <= c.centre.y + c.half.y &&
               end.z >= c.centre.z - c.half.z && end.z <= c.centre.z + c.half.z;
    };
    if (!cellMap.empty()) {
        const int32_t gx = GridIndex(end.x, 0), gy = GridIndex(end.y, 1), gz = GridIndex(end.z, 2);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz)
                for (int dx = -1; dx <= 1; ++dx) {
                    const UniverseCell* c = CellAt(gx + dx, gy + dy, gz + dz);
                    if (c && holds(*c) && (!cell || c < cell)) cell = c;
                }
    } else {
        for (const UniverseCell& c : cells)
            if (holds(c)) {
                cell = &c;
                break;
            }
    }
    gatheredCount = 0;
    const Vec3 bmin = end - Vec3{20, 40, 20}, bmax = end + Vec3{20, 40, 20};
    auto at = [&](int32_t i) -> const UniverseCell* {
        return i >= 0 && size_t(i) < cells.size() ? &cells[size_t(i)] : nullptr;
    };
    if (cell) {
        for (const UniverseCell* column :
             {at(cell->neighbours[FaceZMin]), at(cell->neighbours[FaceZMax]), cell}) {
            if (!column) continue;
            GatherCellTriangles(column, bmin, bmax);
            GatherCellTriangles(at(column->neighbours[FaceYMax]), bmin, bmax);
            GatherCellTriangles(at(column->neighbours[FaceYMin]), bmin, bmax);
            for (int side : {FaceXMax, FaceXMin}) {
                const UniverseCell* s = at(column->neighbours[side]);
                if (!s) continue;
                GatherCellTriangles(s, bmin, bmax);
                GatherCellTriangles(at(s->neighbours[FaceYMax]), bmin, bmax);
                GatherCellTriangles(at(s->neighbours[FaceYMin]), bmin, bmax);
            }
        }
    }
    if (gatheredCount == 0) {
        objects::ClearWorldCollisionResult();
        objects::WorldCollisionResult.source = 1;
        return false;
    }
    objects::SetupEllipsoidWorldCollision(int32_t(gatheredCount), gathered.data(), gatheredTags.data());
    const int32_t hit = objects::SweepEllipsoidThroughWorld(x1, y1, z1, x2, y2, z2, EllipsoidX, EllipsoidY,
                                                            EllipsoidZ, yFactor);
    statTrianglesTested += int32_t(gatheredCount / 9);
    ++statSweeps;
    objects::WorldCollisionResult.source = 1;
    return hit == 1;
}

}  // namespace korvo::world
