// Interim body of the pyramid maker until the construction commands join the library.
#include "core/errors.h"
#include "objects/mesh_builders_internal.h"
#include "objects/objects.h"
#include "objects/tables_internal.h"

namespace korvo::objects {

void MakePyramidObject(int object, float size) {
    if (!CreateEmptyObject(object, "pyramid")) {
        RecordRuntimeError(7002);
        return;
    }
    const float s = size * 0.5f;
    ObjectRecord* o = ObjectTable[object];
    if (MakePyramidMesh(true, o->rootFrame->mesh, s, 338, 0xFFFFFFFFu)) FinishNewObject(object, s);
}

}  // namespace korvo::objects
