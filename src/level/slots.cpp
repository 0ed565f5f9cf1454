// The level's collision slots: up to 24 cameras or 3-D objects, each a sphere or an ellipsoid
// swept every frame from where it stood at the end of the last frame to where it stands now, then
// slid along what it touched or put back. The slot commands, the viewer camera and the two frame
// hooks; entities are read and placed through the bound camera and object functions.
#include <cmath>

#include "core/errors.h"
#include "level/level.h"
#include "level/level_internal.h"

namespace korvo::level {
namespace {

// The slot of a command, or null after recording 7154.
WorldCollisionSlot* Slot(int slot) {
    if (slot < 1 || slot > 24) {
        RecordRuntimeError(ErrorCollisionSlot);
        return nullptr;
    }
    return &State().slots[slot];
}

bool LevelCommandsAct() { return State().worldType == 3; }

// The first slot-setting command clears every slot's active flag.
void FirstUse() {
    WorldModuleState& s = State();
    if (!s.slotFirstUse) return;
    s.slotFirstUse = 0;
    for (uint8_t& a : s.active) a = 0;
}

// The entity's position with the height offset taken off.
void ReadEntity(const WorldCollisionSlot& slot, float out[3]) {
    const WorldServices& sv = State().services;
    float x = 0, y = 0, z = 0;
    if (slot.kind == 1) {
        if (sv.GetCameraPositionX) x = sv.GetCameraPositionX(slot.entity);
        if (sv.GetCameraPositionY) y = sv.GetCameraPositionY(slot.entity);
        if (sv.GetCameraPositionZ) z = sv.GetCameraPositionZ(slot.entity);
    } else {
        if (sv.ObjectPositionX) x = sv.ObjectPositionX(slot.entity);
        if (sv.ObjectPositionY) y = sv.ObjectPositionY(slot.entity);
        if (sv.ObjectPositionZ) z = sv.ObjectPositionZ(slot.entity);
    }
    out[0] = x;
    out[1] = y - slot.height;
    out[2] = z;
}

// Places the entity at p with the height offset added back.
void PlaceEntity(const WorldCollisionSlot& slot, const float p[3]) {
    const WorldServices& sv = State().services;
    const float x = p[0], y = p[1] + slot.height, z = p[2];
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
    if (slot.kind == 1) {
        if (sv.PositionCamera) sv.PositionCamera(slot.entity, x, y, z);
    } else if (sv.PositionObject) {
        sv.PositionObject(slot.entity, x, y, z);
    }
}

void StoreSlotPosition(WorldCollisionSlot& slot) { ReadEntity(slot, slot.previous); }

void SetSphere(int number, int entity, float radius, int response, int32_t kind) {
    WorldCollisionSlot* slot = Slot(number);
    if (!slot) return;
    FirstUse();
    slot->radius = radius;
    slot->entity = entity;
    slot->kind = kind;
    slot->response = response;
    slot->hit = 0;
    State().active[number] = 1;
    StoreSlotPosition(*slot);
}

void SetEllipsoid(int number, int entity, float rx, float ry, float rz, int32_t kind) {
    WorldCollisionSlot* slot = Slot(number);
    if (!slot || !LevelCommandsAct()) return;
    FirstUse();
    slot->radius = -1.0f;
    slot->entity = entity;
    slot->radii[0] = rx;
    slot->radii[1] = ry;
    slot->radii[2] = rz;
    slot->kind = kind;
    State().active[number] = 1;
    StoreSlotPosition(*slot);
}

float HitComponent(int number, int axis) {
    WorldCollisionSlot* slot = Slot(number);
    if (!slot || !LevelCommandsAct()) return 0.0f;
    return slot->hitOffset[axis];
}

}  // namespace

void CollideWorldSlot(int number) {
    WorldModuleState& s = State();
    // The published level is swept whatever the world type: a failed later load leaves it drawn
    // and solid.
    if (!s.level || s.level->VertexCount() < 1 || number < 0 || number >= CollisionSlotCount ||
        !s.active[number])
        return;
    WorldCollisionSlot& slot = s.slots[number];
    ReadEntity(slot, slot.current);
    const float p[3] = {slot.current[0], slot.current[1], slot.current[2]};
    if (!slot.initialised) {
        for (int i = 0; i < 3; ++i) slot.previous[i] = slot.current[i];
        slot.initialised = 1;
    }
    float radii[3] = {slot.radius, slot.radius, slot.radius};
    if (slot.radius == -1.0f)
        for (int i = 0; i < 3; ++i) radii[i] = slot.radii[i];
    const int hit = SweepLevel(*s.level, slot.previous, p, radii, slot.current, 5);
    for (int i = 0; i < 3; ++i) slot.hitOffset[i] = slot.current[i] - p[i];
    if (hit != 1) return;
    slot.hit = 1;
    if (slot.response == 0)
        PlaceEntity(slot, slot.current);
    else if (slot.response == 1)
        PlaceEntity(slot, slot.previous);
}

void CollideWorldSlots() {
    for (int i = 0; i < CollisionSlotCount; ++i) CollideWorldSlot(i);
}

void UpdateWorldSlots() {
    WorldModuleState& s = State();
    for (int i = 0; i < CollisionSlotCount; ++i)
        if (s.active[i]) StoreSlotPosition(s.slots[i]);
}

// ---- Commands ----------------------------------------------------------------------------------

void SetWorldViewerCamera(int camera) {
    if (LevelCommandsAct()) State().viewerCamera = camera;
}

void SetCameraCollisionSphere(int slot, int camera, float radius, int response) {
    SetSphere(slot, camera, radius, response, 1);
}

void SetObjectCollisionSphere(int slot, int object, float radius, int response) {
    SetSphere(slot, object, radius, response, 0);
}

void SetCameraCollisionEllipsoid(int slot, int camera, float rx, float ry, float rz) {
    SetEllipsoid(slot, camera, rx, ry, rz, 1);
}

void SetObjectCollisionEllipsoid(int slot, int object, float rx, float ry, float rz) {
    SetEllipsoid(slot, object, rx, ry, rz, 0);
}

void ClearCollisionSlot(int slot) {
    if (!Slot(slot) || !LevelCommandsAct()) return;
    State().active[slot] = 0;
}

void SetCollisionSlotTolerance(int slot, float value) {
    WorldCollisionSlot* s = Slot(slot);
    if (s && LevelCommandsAct()) s->tolerance = value;
}

void SetCollisionSlotHeight(int slot, float value) {
    WorldCollisionSlot* s = Slot(slot);
    if (!s || !LevelCommandsAct()) return;
    s->height = value;
    StoreSlotPosition(*s);
}

void SweepCollisionSlot(int slot) {
    if (Slot(slot) && LevelCommandsAct()) CollideWorldSlot(slot);
}

int GetCollisionSlotHit(int slot) {
    WorldCollisionSlot* s = Slot(slot);
    if (!s || !LevelCommandsAct() || !s->hit) return 0;
    s->hit = 0;
    return 1;
}

float GetCollisionSlotHitX(int slot) { return HitComponent(slot, 0); }
float GetCollisionSlotHitY(int slot) { return HitComponent(slot, 1); }
float GetCollisionSlotHitZ(int slot) { return HitComponent(slot, 2); }

void WorldExtraCommandA() {}
void WorldExtraCommandB() {}

}  // namespace korvo::level
