// The engine's common placement record for things drawn in the 3-D scene that are not 3-D
// objects (3-D text, terrain grids, particle systems), and the positioning operations that place,
// turn and scale every entity whose record begins with one. The operations are written once, over
// the owning module's find operation: an owner keeps an EntityOwner and its commands call them.
#pragma once

#include <cstdint>

#include "platform/math/math3d.h"

namespace korvo {

struct PositionRecord {
    math::Matrix world;  // scale, then rotation, then translation; handed to the device
    math::Vec3 look;
    math::Vec3 up;
    math::Vec3 right;
    math::Vec3 position;
    math::Vec3 angles;            // degrees about x, y and z
    math::Vec3 freeFlightAngles;  // degrees: yaw (about y), pitch (about x), roll (about z)
    math::Vec3 scale;             // factors on x, y, z
    math::Vec3 lastAngles;        // the angles the axes were last worked out from (fixed angles)
    uint8_t moved;                // 1 after an operation that changed the position
    uint8_t freeFlight;           // 0: rotation from the angles (x, y, z); 1: from the free-flight angles
    uint8_t extraRotation;        // 1: a further rotation from the extra angles is applied
    math::Vec3 extraAngles;       // degrees about x, y, z
    math::Matrix rotation;        // scale and rotation without the translation
    int32_t changed;              // cleared by every rebuild
};

// Zeroes the world matrix, sets look (0, 0, 1), up (0, 1, 0) and right (1, 0, 0) and clears the
// free-flight flag; every other field is left as it was. Returns the record.
PositionRecord* InitPositionRecord(PositionRecord* record);

// ---- The owner of positioned entities --------------------------------------------------------

// Entity numbers the checked operations accept. Codes, the same for every owner: 7006 number
// outside 1 to MaxEntityNumber, 7008 no such entity.
constexpr int MaxEntityNumber = 22000000;
constexpr int32_t ErrEntityNumber = 7006;
constexpr int32_t ErrEntityMissing = 7008;

// What an owning module supplies: its find operation (the entity's record, whose PositionRecord
// opens it, or null when there is none), and the working record that the last find left. The
// owner's own lookups go through Find too, so every lookup leaves the working record, and a
// delete calls Forget, so the working record never outlives its entity.
struct EntityOwner {
    PositionRecord* (*find)(int32_t number) = nullptr;
    PositionRecord* working = nullptr;

    PositionRecord* Find(int32_t number) {
        working = find ? find(number) : nullptr;
        return working;
    }
    void Forget() { working = nullptr; }
};

// ---- Positioning operations ----------------------------------------------------------------
// Each finds the entity through its owner (making it the working record), changes its placement
// and rebuilds its world matrix and axes. Unless noted they check the number (7006) and the
// entity (7008) first and do nothing after a failed check; getters then return 0.

void ScaleEntity(EntityOwner& owner, int number, float x, float y, float z);     // percent
void PositionEntity(EntityOwner& owner, int number, float x, float y, float z);  // no checks
void RotateEntity(EntityOwner& owner, int number, float x, float y, float z);    // degrees; fixed angles
void XRotateEntity(EntityOwner& owner, int number, float angle);
void YRotateEntity(EntityOwner& owner, int number, float angle);
void ZRotateEntity(EntityOwner& owner, int number, float angle);
void PointEntity(EntityOwner& owner, int number, float x, float y, float z);  // angles toward the point
void SetEntityLookVector(EntityOwner& owner, int number, float x, float y, float z);  // no rebuild
void MoveEntity(EntityOwner& owner, int number, float distance);                      // along the look vector
void MoveEntityLeft(EntityOwner& owner, int number, float distance);
void MoveEntityRight(EntityOwner& owner, int number, float distance);
void MoveEntityUp(EntityOwner& owner, int number, float distance);
void MoveEntityDown(EntityOwner& owner, int number, float distance);
// Free flight: yaw, pitch and roll accumulate.
void TurnEntityLeft(EntityOwner& owner, int number, float angle);
void TurnEntityRight(EntityOwner& owner, int number, float angle);
void PitchEntityDown(EntityOwner& owner, int number, float angle);
void PitchEntityUp(EntityOwner& owner, int number, float angle);
void RollEntityLeft(EntityOwner& owner, int number, float angle);
void RollEntityRight(EntityOwner& owner, int number, float angle);

float EntityPositionX(EntityOwner& owner, int number);
float EntityPositionY(EntityOwner& owner, int number);
float EntityPositionZ(EntityOwner& owner, int number);  // no checks: 0 when not found
float EntityAngleX(EntityOwner& owner, int number);     // the fixed angles, degrees
float EntityAngleY(EntityOwner& owner, int number);
float EntityAngleZ(EntityOwner& owner, int number);
// The same six values as their 32-bit patterns, 0 on failure.
int32_t EntityPositionXBits(EntityOwner& owner, int number);
int32_t EntityPositionYBits(EntityOwner& owner, int number);
int32_t EntityPositionZBits(EntityOwner& owner, int number);  // no checks
int32_t EntityAngleXBits(EntityOwner& owner, int number);
int32_t EntityAngleYBits(EntityOwner& owner, int number);
int32_t EntityAngleZBits(EntityOwner& owner, int number);

// The working record's position or angles without a lookup; zeros when there is none.
math::Vec3 CurrentEntityPosition(const EntityOwner& owner);
math::Vec3 CurrentEntityAngles(const EntityOwner& owner);

// Finds the entity and rebuilds its matrices and axes; nothing (and nothing recorded) when it is
// not found.
void RebuildEntityMatrix(EntityOwner& owner, int number);

}  // namespace korvo
