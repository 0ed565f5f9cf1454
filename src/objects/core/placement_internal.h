// Object placement: the world matrix of an object from its scale, rotation and position (glued to
// a limb of another object when asked), Euler and free-flight rotation, direction vectors, the
// angle helpers, and the mesh operations on X files.
#pragma once

#include <cstdint>

#include "objects/core/records_internal.h"

namespace korvo::objects {

constexpr float DegreesToRadians = 0.017453292f;
constexpr float RadiansToDegrees = 57.2957763671875f;

void BuildObjectRotation(ObjectRecord* object);
void BuildEulerRotation(ObjectRecord* object);
void UpdateObjectRotation(ObjectRecord* object);
void BuildObjectWorldMatrix(ObjectRecord* object, const FrameRecord* parentLimb);
// Rebuilds the world matrix, following the glue parent first; a glue to a missing object or limb,
// or a glue cycle, is not followed (the object is placed as if unglued).
void UpdateObjectWorldMatrix(ObjectRecord* object);
void UpdateLimbWorldMatrix(ObjectRecord* object, FrameRecord* limb, const MeshRecord* mesh);
void UpdateObjectDirectionVectors(ObjectRecord* object);
void SetObjectRotationMode(ObjectRecord* object, uint8_t mode);
void UpdateObjectSpecialFlag(ObjectRecord* object);
void SetObjectTransparencyMode(ObjectRecord* object, int32_t mode);
void SetObjectTransparencyLayer(ObjectRecord* object, int32_t mode);

float WrapAngle(float degrees);
// Angles (degrees, 0..360) that point from a to b: y from the horizontal direction, x after
// undoing that turn, z 0.
Vec3 GetPointAtAngles(Vec3 from, Vec3 to);
// Euler angles in degrees of a rotation matrix; past the poles (|m13| > 1) y = -90 x sign(m13).
Vec3 MatrixToAngles(const Matrix& m);
Vec3 MatrixToEulerAngles(const Matrix& m);

// ---- X mesh files -------------------------------------------------------------------------------
// Every mesh of the file, placed by its frames, as one new mesh in *out; always true, *out left
// untouched when the file cannot be read.
bool LoadMeshFromX(const char* file, MeshRecord** out);
// The mesh in its own FVF as a text X file; true when written.
bool SaveMeshToX(const char* file, const MeshRecord* mesh);

}  // namespace korvo::objects
