// Gluing an object to another object's limb and ending the glue, and turning an object to the
// current camera's orientation. A glue never closes a loop: an object is not glued to itself or
// to an object whose glue chain leads back to it.
#include <cstdlib>

#include "camera/camera_record.h"
#include "core/errors.h"
#include "objects/commands/commands_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

namespace {

// True when following glues from `from` reaches `target`.
bool GlueChainReaches(int32_t from, int32_t target) {
    int32_t n = from;
    // A chain has at most one link per listed object; a longer walk is a loop made elsewhere.
    for (int32_t steps = 0; steps <= ObjectNumberCount; ++steps) {
        const ObjectRecord* o = n > 0 && n < ObjectTableSize ? ObjectTable[n] : nullptr;
        if (!o || !o->placement.glued) return false;
        n = o->placement.gluedObject;
        if (n == target) return true;
    }
    return false;
}

}  // namespace

void GlueObjectToLimb(int object, int other, int limb) { GlueObjectToLimb(object, other, limb, 0); }

void GlueObjectToLimb(int object, int other, int limb, int mode) {
    if (!CheckObject(object, false) || !CheckLimb(other, limb)) return;
    if (object == other || GlueChainReaches(other, object)) {
        RecordRuntimeError(ErrCommandRefused);
        return;
    }
    ObjectRecord* o = ObjectTable[object];
    PositionBlock& p = o->placement;
    p.glued = 1;
    p.gluedObject = other;
    // Mode 1 follows the limb's position only; mode 2 makes the position an offset from the limb.
    p.gluedLimb = mode == 1 ? -limb : limb;
    if (mode == 2) p.position = {};
    CollisionInputsChanged();
    AnyObjectGlued = 1;
    UpdateObjectWorldMatrix(o);
}

void UnglueObject(int object) {
    if (!CheckObject(object, false)) return;
    ObjectRecord* o = ObjectTable[object];
    PositionBlock& p = o->placement;
    if (p.gluedObject <= 0 || !ObjectExists(p.gluedObject)) return;
    ObjectRecord* parent = ObjectTable[p.gluedObject];
    const int32_t limb = std::abs(p.gluedLimb);
    if (parent->limbs && limb < parent->limbCount && parent->limbs[limb]) {
        // The object is left where the limb is.
        UpdateObjectWorldMatrix(parent);
        const Matrix world =
            math::Multiply(parent->limbs[limb]->combinedMatrix, parent->placement.worldMatrix);
        p.position = {world.m[3][0], world.m[3][1], world.m[3][2]};
        CollisionInputsChanged();
        p.glued = 0;
        p.gluedObject = 0;
        p.gluedLimb = 0;
        UpdateObjectWorldMatrix(o);
    } else {
        UnglueWhereStanding(o);
    }
}

void SetObjectToCameraOrientation(int object) {
    if (!CheckObjectOrInstance(object)) return;
    const camera::CameraRecord* c = CurrentCameraRecord();
    if (!c) return;
    ObjectRecord* o = ObjectTable[object];
    PositionBlock& p = o->placement;
    p.look = c->look;
    p.up = c->up;
    p.right = c->right;
    p.freeRotation = c->freeRotation;
    CollisionInputsChanged();
    // The camera's rotation takes the world to the camera; the object's takes it back.
    Matrix inverse;
    p.freeRotationMatrix = math::Inverse(&inverse, nullptr, c->rotation) ? inverse : math::Identity();
    p.angle = c->angles;
    // The two records number their rotation orders the other way round.
    p.rotationOrder = c->rotationOrder ? 0 : 1;
    UpdateObjectWorldMatrix(o);
}

}  // namespace korvo::objects
