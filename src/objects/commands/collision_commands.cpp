// The collision commands of the object command table: each checks its object number (7006, 7008)
// and forwards to the collision operation with the object's record; the tests, the hit reports,
// the master switch and the world-collision results are entries of their own.
#include "objects/collision/collision_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

namespace {

// The record of an object that passes CheckObject (instances only while accepted), else null.
ObjectRecord* Checked(int object) { return CheckObject(object, false) ? ObjectTable[object] : nullptr; }

}  // namespace

void SetObjectCollisionOn(int object) {
    if (ObjectRecord* o = Checked(object)) SetObjectCollisionOn(o);
}
void SetObjectCollisionOff(int object) {
    if (ObjectRecord* o = Checked(object)) SetObjectCollisionOff(o);
}
void SetObjectCollisionBox(int object, float x1, float y1, float z1, float x2, float y2, float z2, int mode) {
    if (ObjectRecord* o = Checked(object)) SetObjectCollisionBox(o, x1, y1, z1, x2, y2, z2, mode);
}
void DeleteObjectCollisionBox(int object) {
    if (ObjectRecord* o = Checked(object)) DeleteObjectCollisionBox(o);
}
void SetObjectCollisionToSpheres(int object) {
    if (ObjectRecord* o = Checked(object)) SetObjectCollisionToSpheres(o);
}
void SetObjectCollisionToBoxes(int object) {
    if (ObjectRecord* o = Checked(object)) SetObjectCollisionToBoxes(o);
}
void SetObjectCollisionToPolygons(int object) {
    if (ObjectRecord* o = Checked(object)) SetObjectCollisionToPolygons(o);
}
void SetObjectRadius(int object, float radius) {
    if (ObjectRecord* o = Checked(object)) SetObjectRadius(o, radius);
}
int SetObjectAutoCollision(int object, float radius, int response) {
    ObjectRecord* o = Checked(object);
    return o ? SetObjectAutoCollision(o, radius, response) : 0;
}
void SetCameraCollision(int camera, float radius, int response) {
    SetCameraCollisionDefault(camera, radius, response);
}
void RunAutoCollision() { ResolveAutoCollision(); }

float GetObjectCollisionRadius(int object) {
    ObjectRecord* o = Checked(object);
    return o ? GetObjectCollisionRadius(o) : 0;
}
float GetCollisionCentreOffsetX(int object) {
    return CheckObjectOrInstance(object) ? GetCollisionCentreOffsetX(ObjectTable[object]) : 0;
}
float GetCollisionCentreOffsetY(int object) {
    return CheckObjectOrInstance(object) ? GetCollisionCentreOffsetY(ObjectTable[object]) : 0;
}
float GetCollisionCentreOffsetZ(int object) {
    return CheckObjectOrInstance(object) ? GetCollisionCentreOffsetZ(ObjectTable[object]) : 0;
}

}  // namespace korvo::objects
