// An object's collision settings (on and off, sphere, box or polygon, radius and fixed boxes), its
// collision centre kept in step with its placement, the master switch and the slide vector that
// the tests leave behind.
#include "objects/collision/collision_internal.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

// Keeps each object's collision block and brings its centre up to date on demand. Most setters
// store their values and call CollisionInputsChanged to announce the change. The centre offset is
// computed lazily: its getters go through UpdateCollisionCentre, which redoes the work only when
// the object's flags ask for it. The master switch and slide vector are shared by all objects.
uint8_t CollisionMasterSwitch = 1;
Vec3 SlideVector;
uint8_t SlideVectorValid = 0;

void SetObjectCollisionOn(ObjectRecord* o) {
    o->collision.collisionOn = 1;
    CollisionInputsChanged();
}

void SetObjectCollisionOff(ObjectRecord* o) {
    // Switching off also clears the automatic mode, and SetObjectCollisionOn does not bring it
    // back.
    o->collision.autoCollisionMode = 0;
    o->collision.collisionOn = 0;
    CollisionInputsChanged();
}

void SetObjectCollisionToSpheres(ObjectRecord* o) {
    o->collision.collisionType = 1;
    o->collision.sphereFlag = 1;
    CollisionInputsChanged();
}

void SetObjectCollisionToBoxes(ObjectRecord* o) {
    o->collision.collisionType = 2;
    o->collision.sphereFlag = 0;
    CollisionInputsChanged();
}

void SetObjectCollisionToPolygons(ObjectRecord* o) {
    o->collision.collisionType = 3;
    o->collision.sphereFlag = 0;
    CollisionInputsChanged();
}

void SetObjectRadius(ObjectRecord* o, float r) {
    o->collision.radius = r;
    CollisionInputsChanged();
    // A radius of 5 gives a cube from -5 to 5 centred on the origin; zero or a negative value
    // leaves the box alone.
    if (r > 0)
        SetCollisionBoxFromRadius(o, r);
    else
        o->collision.scaledCullRadius = r;
}

void SetCollisionBoxFromRadius(ObjectRecord* o, float r) {
    CollisionBlock& c = o->collision;
    c.boxMin = {-r, -r, -r};
    c.boxMax = {r, r, r};
    CollisionInputsChanged();
    c.centre = c.boxMin + (c.boxMax - c.boxMin) * 0.5f;
}

void SetObjectCollisionBox(ObjectRecord* o, float x1, float y1, float z1, float x2, float y2, float z2,
                           int mode) {
    CollisionBlock& c = o->collision;
    // Marks the box as set by hand. The corners are stored as given, without sorting them into
    // minimum and maximum.
    c.boundsFixed = 1;
    c.boxMin = {x1, y1, z1};
    c.boxMax = {x2, y2, z2};
    CollisionInputsChanged();
    c.sphereFlag = c.autoCollisionFlag = mode != 1 ? 1 : 0;
}

void DeleteObjectCollisionBox(ObjectRecord* o) { o->collision.boundsFixed = 0; }

bool UpdateCollisionCentre(ObjectRecord* o) {
    if (!o) return false;
    // The bounds come before the offset, so that the offset starts from the centre as it stands
    // after any recalculation.
    if (o->boundsDirty == 1) {
        o->boundsDirty = 0;
        CollisionInputsChanged();
        BuildObjectWorldMatrix(o, nullptr);
        // An instance has no meshes of its own: its copied bounds stand.
        if (o->rootFrame) CalculateObjectBounds(o);
    }
    CollisionBlock& c = o->collision;
    if (c.collisionCurrent == 0) {
        c.centreOffset = c.centre;
        // Later calls skip this block until the flag is set back to 0.
        c.collisionCurrent = 1;
        UpdateObjectWorldMatrix(o);
        c.centreOffset = math::TransformCoord(c.centreOffset, o->placement.scaleRotation);
        CollisionInputsChanged();
    }
    return true;
}

float GetCollisionCentreOffsetX(ObjectRecord* o) {
    return UpdateCollisionCentre(o) ? o->collision.centreOffset.x : 0;
}
float GetCollisionCentreOffsetY(ObjectRecord* o) {
    return UpdateCollisionCentre(o) ? o->collision.centreOffset.y : 0;
}
float GetCollisionCentreOffsetZ(ObjectRecord* o) {
    return UpdateCollisionCentre(o) ? o->collision.centreOffset.z : 0;
}
// Unlike the offset getters, this one neither refreshes anything nor accepts a null object.
float GetObjectCollisionRadius(ObjectRecord* o) { return o->collision.scaledRadius; }

void EnableCollision() { CollisionMasterSwitch = 1; }
void DisableCollision() { CollisionMasterSwitch = 0; }

float GetSlideX() { return SlideVector.x; }
float GetSlideY() { return SlideVector.y; }
float GetSlideZ() { return SlideVector.z; }

}  // namespace korvo::objects
