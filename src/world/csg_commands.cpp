// The CSG command bodies: both objects checked and placed, then every mesh of the first object
// against every visible mesh of the second, each in its limb's world space; only the first
// object changes, and the renderer is told.
#include "core/errors.h"
#include "objects/objects.h"
#include "objects/objects_internal.h"
#include "world/csg.h"
#include "world/csg_internal.h"

namespace korvo::world {

namespace {

constexpr int32_t ErrResultTooLarge = 7029;

// The values are the type numbers CombineMeshes takes and casts, so renumbering them would change
// what its callers get.
enum class CsgType { Merge = 1, ClipBoth = 2, ClipFirst = 3, CutByBox = 4 };

// False covers every kind of refusal, from a null mesh to a result too large, so callers ask
// csg.LastWeld() for the reason.
bool Run(cCSG& csg, CsgType type, objects::MeshRecord* a, const Matrix& wa, objects::MeshRecord* b,
         const Matrix& wb) {
    switch (type) {
        case CsgType::Merge:
            return csg.MergeWithHSR(a, wa, b, wb);
        case CsgType::ClipBoth:
            return csg.ClipBoth(a, wa, b, wb);
        case CsgType::ClipFirst:
            return csg.ClipFirst(a, wa, b, wb);
        case CsgType::CutByBox:
            return csg.CutByBox(a, wa, b, wb);
    }
    return false;
}

// Pairs mesh i with limb i. Only the upper bound is tested, as the callers count up from 0; a mesh
// beyond the last limb gets null and is skipped.
objects::FrameRecord* LimbOf(objects::ObjectRecord* object, int32_t i) {
    return i < object->limbCount ? object->limbs[i] : nullptr;
}

void PerformCSG(int a, int b, CsgType type) {
    if (!objects::CheckObject(a, false) || !objects::CheckObject(b, false)) return;
    objects::ObjectRecord* first = objects::ObjectTable[a];
    objects::ObjectRecord* second = objects::ObjectTable[b];
    objects::UpdateObjectWorldMatrix(first);
    objects::UpdateObjectWorldMatrix(second);
    cCSG csg;
    // Gathered over all pairs, so that one command records the error at most once and the
    // remaining pairs still run.
    bool tooLarge = false;
    // Results accumulate: with two visible meshes in the second object, meshA is combined with the
    // first, and that result is then combined with the second.
    for (int32_t i = 0; first->meshes && i < first->meshCount; ++i) {
        objects::MeshRecord* meshA = first->meshes[i];
        objects::FrameRecord* limbA = LimbOf(first, i);
        if (!meshA || !limbA) continue;
        objects::UpdateLimbWorldMatrix(first, limbA, meshA);
        const Matrix worldA = limbA->worldMatrix;
        for (int32_t j = 0; second->meshes && j < second->meshCount; ++j) {
            objects::MeshRecord* meshB = second->meshes[j];
            objects::FrameRecord* limbB = LimbOf(second, j);
            // Visibility counts only for the second object; a hidden mesh of the first is still
            // worked on.
            if (!meshB || !limbB || !meshB->visible) continue;
            objects::UpdateLimbWorldMatrix(second, limbB, meshB);
            // Each operation resets the weld result to Done at its start, so TooLarge here belongs
            // to this pair and not to an earlier one. Other failures pass without an error.
            if (!Run(csg, type, meshA, worldA, meshB, limbB->worldMatrix) &&
                csg.LastWeld() == WeldResult::TooLarge)
                tooLarge = true;
            // The mesh changed: processor-side animation no longer starts from the old vertices.
            objects::FreeArray(meshA->baseVertices);
        }
    }
    objects::ObjectManager.MarkObjectChanged(first);
    if (tooLarge) RecordRuntimeError(ErrResultTooLarge);
}

}  // namespace

void PerformCSGMerge(int a, int b) { PerformCSG(a, b, CsgType::Merge); }
void PerformCSGClipBoth(int a, int b) { PerformCSG(a, b, CsgType::ClipBoth); }
void PerformCSGClipFirst(int a, int b) { PerformCSG(a, b, CsgType::ClipFirst); }
void PerformCSGCutByBox(int a, int b) { PerformCSG(a, b, CsgType::CutByBox); }

// The box goes to the service as given, with no limb or object matrix applied, and hidden meshes
// are tested too. The first mesh that holds it ends the search.
int ObjectContainsBox(int object, float x1, float y1, float z1, float x2, float y2, float z2) {
    if (!objects::CheckObject(object, false)) return 0;
    const CompilerMeshServices& services = GetCompilerMeshServices();
    if (!services.BoxInsideMesh) return 0;
    objects::ObjectRecord* record = objects::ObjectTable[object];
    for (int32_t i = 0; record->meshes && i < record->meshCount; ++i)
        if (record->meshes[i] && services.BoxInsideMesh(record->meshes[i], x1, y1, z1, x2, y2, z2)) return 1;
    return 0;
}

// Type 4, the box cut, is turned away here without an error, like null meshes.
void CombineMeshes(objects::MeshRecord* a, objects::MeshRecord* b, int type) {
    if (!a || !b || type < 1 || type > 3) return;
    cCSG csg;
    // With identity for both, world space and the meshes' own space are the same.
    const Matrix identity = math::Identity();
    if (!Run(csg, CsgType(type), a, identity, b, identity) && csg.LastWeld() == WeldResult::TooLarge)
        RecordRuntimeError(ErrResultTooLarge);
}

// The four PerformCSG functions share one signature, so two swapped assignments would still
// compile.
void RegisterCsgCommands() {
    objects::CsgCommandServices services;
    services.PerformCSGMerge = PerformCSGMerge;
    services.PerformCSGClipBoth = PerformCSGClipBoth;
    services.PerformCSGClipFirst = PerformCSGClipFirst;
    services.PerformCSGCutByBox = PerformCSGCutByBox;
    services.ObjectContainsBox = ObjectContainsBox;
    services.CombineMeshes = CombineMeshes;
    objects::BindCsgCommands(services);
}

}  // namespace korvo::world
