// Construction of the shared placement record and the positioning operations over an owner's
// find operation: checks, the placement changes and the rebuild of the world matrix and axes.
#include "position/position.h"

#include <bit>

#include "core/angles.h"
#include "core/errors.h"

namespace korvo {

PositionRecord* InitPositionRecord(PositionRecord* record) {
    if (!record) return nullptr;
    record->world = math::Matrix{};
    record->look = {0, 0, 1};
    record->up = {0, 1, 0};
    record->right = {1, 0, 0};
    record->freeFlight = 0;
    return record;
}

namespace {

constexpr float RadiansPerDegree = 0.017453292f;

math::Matrix RotationXYZ(math::Vec3 degrees) {
    return math::Multiply(math::Multiply(math::RotationX(degrees.x * RadiansPerDegree),
                                         math::RotationY(degrees.y * RadiansPerDegree)),
                          math::RotationZ(degrees.z * RadiansPerDegree));
}

// World matrix = S x R x T, rotation matrix = S x R. The axes are the base axes turned by R, the
// rotation the world matrix uses, so that the move operations go where the entity faces. In
// fixed-angle mode they are worked out only when the angles changed since they were last worked
// out from them, or when `axesStale` says they were last made some other way (in free flight).
void Rebuild(PositionRecord& r, bool axesStale = false) {
    const math::Matrix s = math::Scaling(r.scale.x, r.scale.y, r.scale.z);
    const math::Matrix t = math::Translation(r.position.x, r.position.y, r.position.z);
    math::Matrix rotation;
    if (r.freeFlight) {
        const math::Vec3& f = r.freeFlightAngles;  // yaw, pitch, roll
        rotation = math::RotationYawPitchRoll(f.x * RadiansPerDegree, f.y * RadiansPerDegree,
                                              f.z * RadiansPerDegree);
    } else {
        rotation = RotationXYZ(r.angles);
    }
    if (r.extraRotation) rotation = math::Multiply(RotationXYZ(r.extraAngles), rotation);
    r.rotation = math::Multiply(s, rotation);
    r.world = math::Multiply(r.rotation, t);
    r.changed = 0;
    if (!r.freeFlight) {
        const bool same =
            r.angles.x == r.lastAngles.x && r.angles.y == r.lastAngles.y && r.angles.z == r.lastAngles.z;
        if (same && !axesStale) return;
        r.lastAngles = r.angles;
    }
    r.look = math::TransformCoord(math::Vec3{0, 0, 1}, rotation);
    r.up = math::TransformCoord(math::Vec3{0, 1, 0}, rotation);
    r.right = math::TransformCoord(math::Vec3{1, 0, 0}, rotation);
}

// The range and existence checks of the checked operations; the record or null.
PositionRecord* Checked(EntityOwner& owner, int number) {
    if (number < 1 || number > MaxEntityNumber) {
        RecordRuntimeError(ErrEntityNumber);
        return nullptr;
    }
    PositionRecord* r = owner.Find(number);
    if (!r) RecordRuntimeError(ErrEntityMissing);
    return r;
}

// Leaves free flight for the fixed angles; the axes were made from the free-flight rotation, so
// the rebuild must work them out again even when the angles equal the last angles.
void FixedAnglesRebuild(PositionRecord& r) {
    const bool wasFree = r.freeFlight != 0;
    r.freeFlight = 0;
    Rebuild(r, wasFree);
}

// position += axis x distance, in 32-bit floats component by component.
void Move(EntityOwner& owner, int number, math::Vec3 PositionRecord::*axis, float distance) {
    PositionRecord* r = Checked(owner, number);
    if (!r) return;
    const math::Vec3 a = r->*axis;
    r->position.x += float(a.x * distance);
    r->position.y += float(a.y * distance);
    r->position.z += float(a.z * distance);
    r->moved = 1;
    Rebuild(*r);
}

// The free-flight angles are stored yaw, pitch, roll (in x, y, z): one of them changed by
// `delta`, free flight on.
constexpr float math::Vec3::*Yaw = &math::Vec3::x;
constexpr float math::Vec3::*Pitch = &math::Vec3::y;
constexpr float math::Vec3::*Roll = &math::Vec3::z;

void Turn(EntityOwner& owner, int number, float math::Vec3::*angle, float delta) {
    PositionRecord* r = Checked(owner, number);
    if (!r) return;
    r->freeFlightAngles.*angle += delta;
    r->freeFlight = 1;
    Rebuild(*r);
}

}  // namespace

void ScaleEntity(EntityOwner& owner, int number, float x, float y, float z) {
    PositionRecord* r = Checked(owner, number);
    if (!r) return;
    r->scale = {x / 100.0f, y / 100.0f, z / 100.0f};
    Rebuild(*r);
}

void PositionEntity(EntityOwner& owner, int number, float x, float y, float z) {
    PositionRecord* r = owner.Find(number);
    if (!r) return;
    r->position = {x, y, z};
    r->moved = 1;
    Rebuild(*r);
}

void RotateEntity(EntityOwner& owner, int number, float x, float y, float z) {
    PositionRecord* r = Checked(owner, number);
    if (!r) return;
    r->angles = {x, y, z};
    FixedAnglesRebuild(*r);
}

void XRotateEntity(EntityOwner& owner, int number, float angle) {
    PositionRecord* r = Checked(owner, number);
    if (!r) return;
    r->angles.x = angle;
    FixedAnglesRebuild(*r);
}

void YRotateEntity(EntityOwner& owner, int number, float angle) {
    PositionRecord* r = Checked(owner, number);
    if (!r) return;
    r->angles.y = angle;
    FixedAnglesRebuild(*r);
}

void ZRotateEntity(EntityOwner& owner, int number, float angle) {
    PositionRecord* r = Checked(owner, number);
    if (!r) return;
    r->angles.z = angle;
    FixedAnglesRebuild(*r);
}

void PointEntity(EntityOwner& owner, int number, float x, float y, float z) {
    PositionRecord* r = Checked(owner, number);
    if (!r) return;
    r->angles = ComputePointAngles(r->position, math::Vec3{x, y, z});
    Rebuild(*r);
}

void SetEntityLookVector(EntityOwner& owner, int number, float x, float y, float z) {
    PositionRecord* r = Checked(owner, number);
    if (r) r->look = {x, y, z};
}

void MoveEntity(EntityOwner& owner, int number, float distance) {
    Move(owner, number, &PositionRecord::look, distance);
}
void MoveEntityLeft(EntityOwner& owner, int number, float distance) {
    Move(owner, number, &PositionRecord::right, -distance);
}
void MoveEntityRight(EntityOwner& owner, int number, float distance) {
    Move(owner, number, &PositionRecord::right, distance);
}
void MoveEntityUp(EntityOwner& owner, int number, float distance) {
    Move(owner, number, &PositionRecord::up, distance);
}
void MoveEntityDown(EntityOwner& owner, int number, float distance) {
    Move(owner, number, &PositionRecord::up, -distance);
}

void TurnEntityLeft(EntityOwner& owner, int number, float angle) { Turn(owner, number, Yaw, -angle); }
void TurnEntityRight(EntityOwner& owner, int number, float angle) { Turn(owner, number, Yaw, angle); }
void PitchEntityDown(EntityOwner& owner, int number, float angle) { Turn(owner, number, Pitch, angle); }
void PitchEntityUp(EntityOwner& owner, int number, float angle) { Turn(owner, number, Pitch, -angle); }
void RollEntityLeft(EntityOwner& owner, int number, float angle) { Turn(owner, number, Roll, angle); }
void RollEntityRight(EntityOwner& owner, int number, float angle) { Turn(owner, number, Roll, -angle); }

float EntityPositionX(EntityOwner& owner, int number) {
    const PositionRecord* r = Checked(owner, number);
    return r ? r->position.x : 0.0f;
}
float EntityPositionY(EntityOwner& owner, int number) {
    const PositionRecord* r = Checked(owner, number);
    return r ? r->position.y : 0.0f;
}
float EntityPositionZ(EntityOwner& owner, int number) {
    const PositionRecord* r = owner.Find(number);
    return r ? r->position.z : 0.0f;
}
float EntityAngleX(EntityOwner& owner, int number) {
    const PositionRecord* r = Checked(owner, number);
    return r ? r->angles.x : 0.0f;
}
float EntityAngleY(EntityOwner& owner, int number) {
    const PositionRecord* r = Checked(owner, number);
    return r ? r->angles.y : 0.0f;
}
float EntityAngleZ(EntityOwner& owner, int number) {
    const PositionRecord* r = Checked(owner, number);
    return r ? r->angles.z : 0.0f;
}

int32_t EntityPositionXBits(EntityOwner& owner, int number) {
    return std::bit_cast<int32_t>(EntityPositionX(owner, number));
}
int32_t EntityPositionYBits(EntityOwner& owner, int number) {
    return std::bit_cast<int32_t>(EntityPositionY(owner, number));
}
int32_t EntityPositionZBits(EntityOwner& owner, int number) {
    return std::bit_cast<int32_t>(EntityPositionZ(owner, number));
}
int32_t EntityAngleXBits(EntityOwner& owner, int number) {
    return std::bit_cast<int32_t>(EntityAngleX(owner, number));
}
int32_t EntityAngleYBits(EntityOwner& owner, int number) {
    return std::bit_cast<int32_t>(EntityAngleY(owner, number));
}
int32_t EntityAngleZBits(EntityOwner& owner, int number) {
    return std::bit_cast<int32_t>(EntityAngleZ(owner, number));
}

math::Vec3 CurrentEntityPosition(const EntityOwner& owner) {
    return owner.working ? owner.working->position : math::Vec3{};
}
math::Vec3 CurrentEntityAngles(const EntityOwner& owner) {
    return owner.working ? owner.working->angles : math::Vec3{};
}

void RebuildEntityMatrix(EntityOwner& owner, int number) {
    if (PositionRecord* r = owner.Find(number)) Rebuild(*r);
}

}  // namespace korvo
