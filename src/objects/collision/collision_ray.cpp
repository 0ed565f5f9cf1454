// The ray test against an object's triangles: the segment is carried into each limb's own space
// (one inverse per limb, no vertex copied), every triangle is tested there, the nearest hit is
// converted back to world units and reported in IntersectResult and in the core checklist.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/checklist.h"
#include "core/core_data.h"
#include "objects/collision/collision_internal.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/pools_internal.h"

namespace korvo::objects {

// Finds the nearest triangle of an object that a ray meets. IntersectObjectWithRay first turns
// strips into lists and tells the object manager, then runs IntersectObjectRay, which walks the
// limbs, fills IntersectResult and has WriteIntersectChecklist copy it out. IntersectResult is one
// shared record: the next hit overwrites it, and a miss leaves the previous hit in place. A caller
// therefore has to look at the return value, or for a distance above 0, before reading it.
IntersectResultRecord IntersectResult;

namespace {

// The limb index of the first bone (in order) that moves `vertex`; -1 when none does.
int32_t BoneLimbOf(const MeshRecord* m, uint32_t vertex) {
    // The search ends at the first match: a matching bone without a frame gives -1 even when a
    // later bone also moves the vertex.
    for (uint32_t b = 0; m->bones && b < m->boneCount; ++b) {
        const BoneRecord& bone = m->bones[b];
        for (uint32_t k = 0; bone.vertexIndices && k < bone.influenceCount; ++k) {
            if (bone.vertexIndices[k] != vertex) continue;
            const FrameRecord* frame = m->boneFrames ? m->boneFrames[b] : nullptr;
            return frame ? frame->limbNumber : -1;
        }
    }
    return -1;
}

void WriteText(ChecklistEntry* row, const char* text) {
    if (!row->text || row->capacity <= 0) return;
    // The size passed is capacity + 1, so capacity counts characters without the terminator, and
    // longer text is cut to fit.
    std::snprintf(row->text, size_t(row->capacity) + 1, "%s", text);
}

void WriteFloatRow(int i, Vec3 v) {
    ChecklistEntry* row = EnsureChecklistEntry(i, 256);
    if (!row) return;
    // Room for the longest finite values: the largest float prints as a sign, 39 digits, a point
    // and 6 decimals, 47 characters, so three of them with two commas and the terminator take 144.
    char text[160];
    std::snprintf(text, sizeof text, "%f,%f,%f", double(v.x), double(v.y), double(v.z));
    WriteText(row, text);
    // The raw float bits go into integer slots, so 1.0 is stored as 0x3F800000 and not as 1; a
    // reader has to cast the bits back.
    row->values[4] = std::bit_cast<int32_t>(v.x);
    row->values[5] = std::bit_cast<int32_t>(v.y);
    row->values[6] = std::bit_cast<int32_t>(v.z);
}

}  // namespace

bool IntersectObjectRay(ObjectRecord* object, float x1, float y1, float z1, float x2, float y2, float z2,
                        float* distance) {
    if (distance) *distance = 0;
    if (!object) return false;
    // An instance borrows limbs and meshes from its source, while visibility and placement are
    // taken from the instance itself.
    ObjectRecord* source = object->instanceOf ? object->instanceOf : object;
    const uint8_t* visibility = object->limbVisibility;
    const Vec3 start{x1, y1, z1}, end{x2, y2, z2};
    const float length = math::Length(end - start);
    // A segment of no length has no direction: nothing is hit.
    if (!(length > 0) || !std::isfinite(length)) return false;

    float nearest = 0;
    const MeshRecord* hitMesh = nullptr;
    int32_t hitLimb = 0;
    uint32_t hitCorners[3] = {};
    Vec3 hitPositions[3];
    for (int32_t i = 0; source->limbs && i < source->limbCount; ++i) {
        FrameRecord* frame = source->limbs[i];
        if (!frame || !frame->mesh) continue;
        // An instance keeps one visibility byte per limb; limbs past its array are shown.
        if (visibility && i < object->limbCount && visibility[i] == 0) continue;
        MeshRecord* m = frame->mesh;
        // The triangle loop reads three separate indices per triangle, which is right only for a
        // list, so strips have to be converted first.
        ConvertStripsToList(m);
        const Matrix world = LimbWorldMatrix(object, frame);
        // A limb scaled to nothing has no inverse: it cannot be hit.
        Matrix inverse;
        if (!math::Inverse(&inverse, nullptr, world)) continue;
        const Vec3 s = math::TransformCoord(start, inverse), e = math::TransformCoord(end, inverse);
        const float limbLength = math::Length(e - s);
        if (!(limbLength > 0) || !std::isfinite(limbLength)) continue;
        // Turns a limb-space distance into world units. In a limb scaled by 2, a segment of 10
        // becomes 5 and the ratio is 2, so a hit at 3 counts as 6. Without it, hits in limbs of
        // different scale could not be compared.
        const float ratio = length / limbLength;
        const Vec3 dir = (e - s) * (1.0f / limbLength);
        if (!m->vertices || m->vertexSize < sizeof(Vec3) || m->vertexCount == 0) continue;

        // Triangles whose corners lie past the vertex or index array are skipped.
        const uint16_t* indices = m->indices;
        const uint8_t* vertices = m->vertices;
        const uint32_t vertexCount = m->vertexCount, stride = m->vertexSize;
        const uint64_t triangles = m->drawPrimitiveCount;
        // Whole triangles only: 10 indices give 3. Without an index array the vertices are taken
        // in order, three at a time.
        const uint64_t available = indices ? m->indexCount / 3 : vertexCount / 3;
        const uint64_t count = triangles < available ? triangles : available;
        for (uint64_t t = 0; t < count; ++t) {
            uint32_t c[3];
            for (int k = 0; k < 3; ++k) c[k] = indices ? indices[3 * t + k] : uint32_t(3 * t + k);
            if (c[0] >= vertexCount || c[1] >= vertexCount || c[2] >= vertexCount) continue;
            Vec3 p0, p1, p2;
            // The position is read from the first bytes of each vertex; a byte copy works for any
            // stride, aligned or not.
            std::memcpy(&p0, vertices + size_t(c[0]) * stride, sizeof p0);
            std::memcpy(&p1, vertices + size_t(c[1]) * stride, sizeof p1);
            std::memcpy(&p2, vertices + size_t(c[2]) * stride, sizeof p2);
            float hit = 0;
            if (!math::IntersectTriangle(p0, p1, p2, s, dir, nullptr, nullptr, &hit)) continue;
            const float w = hit * ratio;
            // A hit at distance 0 is kept only until a farther one comes: it is never reported.
            if (nearest == 0 || (w > 0 && w < nearest)) {
                nearest = w;
                hitMesh = m;
                hitLimb = i;
                hitCorners[0] = c[0];
                hitCorners[1] = c[1];
                hitCorners[2] = c[2];
                hitPositions[0] = p0;
                hitPositions[1] = p1;
                hitPositions[2] = p2;
            }
        }
    }
    // Written before the miss is decided, so a caller that passes a pointer gets 0 when no
    // triangle was hit.
    if (distance) *distance = nearest;
    if (!(nearest > 0) || !hitMesh) return false;

    IntersectResultRecord& r = IntersectResult;
    r.limb = hitLimb;
    // Only the first corner is looked up, so a triangle whose corners follow different bones is
    // reported under the first corner's limb.
    r.boneLimb = BoneLimbOf(hitMesh, hitCorners[0]);
    for (int k = 0; k < 3; ++k) r.corners[k] = int32_t(hitCorners[k]);
    // The corners stay in the limb's own space, whereas hitPoint is built from the world-space
    // start and direction.
    r.corner0 = hitPositions[0];
    r.corner1 = hitPositions[1];
    r.corner2 = hitPositions[2];
    r.hitPoint = start + math::Normalize(end - start) * nearest;
    r.reserved1 = r.reserved2 = Vec3{};
    WriteIntersectChecklist();
    return true;
}

float IntersectObjectWithRay(ObjectRecord* object, float x1, float y1, float z1, float x2, float y2,
                             float z2) {
    if (!object) return 0;
    ObjectRecord* source = object->instanceOf ? object->instanceOf : object;
    bool converted = false;
    // The conversion is done here because IntersectObjectRay drops its result, and the manager
    // would not hear of it. The call stands left of the || so that it runs for each mesh even
    // after one has been converted.
    for (int32_t i = 0; source->limbs && i < source->limbCount; ++i)
        if (FrameRecord* f = source->limbs[i]; f && f->mesh)
            converted = ConvertStripsToList(f->mesh) || converted;
    if (converted) ObjectManager.NoteMeshChanges(source);
    float distance = 0;
    IntersectObjectRay(object, x1, y1, z1, x2, y2, z2, &distance);
    return distance;
}

void WriteIntersectChecklist() {
    CoreData* core = GetCoreData();
    core->checklistPerformed = core->checklistHasValues = core->checklistHasStrings = 1;
    // All nine rows are obtained before the first is filled: if one fails, no row is written and
    // the count stays as it was, and the calls below can use their rows without a null test.
    for (int i = 0; i < 9; ++i)
        if (!EnsureChecklistEntry(i, 256)) return;
    const IntersectResultRecord& r = IntersectResult;
    char text[64];
    ChecklistEntry* row = EnsureChecklistEntry(0, 256);
    std::snprintf(text, sizeof text, "%d,%d", r.limb, r.boneLimb);
    WriteText(row, text);
    row->values[0] = r.limb;
    row->values[1] = r.boneLimb;
    row = EnsureChecklistEntry(1, 256);
    std::snprintf(text, sizeof text, "%d,%d,%d", r.corners[0], r.corners[1], r.corners[2]);
    WriteText(row, text);
    for (int k = 0; k < 3; ++k) row->values[k] = r.corners[k];
    WriteFloatRow(2, r.corner0);
    WriteFloatRow(3, r.corner1);
    WriteFloatRow(4, r.corner2);
    WriteFloatRow(5, r.hitPoint);
    WriteFloatRow(6, r.reserved1);
    WriteFloatRow(7, r.reserved2);
    WriteFloatRow(8, r.reserved1);
    core->checklistCount = 9;
}

}  // namespace korvo::objects
