// The engine's common placement record for things drawn in the 3-D scene that are not 3-D
// objects (3-D text, terrain grids, particle systems): a world matrix and the position, angles
// and scale it is built from, plus three direction vectors. Records of those modules begin with one.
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
    math::Vec3 lastAngles;        // the angles at the last matrix rebuild
    uint8_t moved;                // 1 after an operation that changed the position
    uint8_t freeFlight;           // 0: rotation from the angles (x, y, z); 1: from the free-flight angles
    uint8_t extraRotation;        // 1: a further rotation from the extra angles is applied
    math::Vec3 extraAngles;       // degrees about x, y, z
    math::Matrix rotation;        // scale and rotation without the translation
    int32_t changed;              // cleared by a rebuild in which the angles did not change
};

// Zeroes the world matrix, sets look (0, 0, 1), up (0, 1, 0) and right (1, 0, 0) and clears the
// free-flight flag; every other field is left as it was. Returns the record.
PositionRecord* InitPositionRecord(PositionRecord* record);

}  // namespace korvo
