// The vertex-data lock seen from the rest of the library: the one mesh a caller is editing, and
// the call every path that frees or replaces meshes makes first so that the lock never refers to
// a mesh that is gone. Also the few helpers the construction, render and texture commands share.
#pragma once

#include <cstdint>

#include "objects/core/records_internal.h"

namespace korvo::objects {

// The lock: the mesh being edited (null while none is), the object that owns it (null for a
// numbered mesh) and the unlock mode.
struct VertexDataLock {
    MeshRecord* mesh = nullptr;
    ObjectRecord* object = nullptr;
    int32_t mode = 0;
};
VertexDataLock& CurrentVertexDataLock();
// Ends the lock when it is on `mesh`; with a null mesh, when it is on any mesh of `owner`; with
// both null, whatever it holds. Nothing else happens (no unlock treatment).
void ReleaseVertexDataLock(const ObjectRecord* owner, const MeshRecord* mesh);
// Before a numbered mesh is freed or replaced: its pool places and the lock let go of it.
void ReleaseNumberedMesh(MeshRecord* mesh);

// Every mesh of the object's mesh list, in order.
template <class F>
void ForEachObjectMesh(ObjectRecord* object, F&& f) {
    if (!object || !object->meshes) return;
    const int32_t count = object->meshCount < 0 ? -object->meshCount : object->meshCount;
    for (int32_t i = 0; i < count; ++i)
        if (MeshRecord* m = object->meshes[i]) f(m);
}

// The object's record after CheckObject (instances only when `acceptInstance`); null otherwise.
ObjectRecord* CheckedObject(int object, bool acceptInstance = false);

}  // namespace korvo::objects
