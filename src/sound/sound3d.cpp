// 3-D sounds and the listener: positions (100 command units make one device unit), the
// listener's turn, the distance range and the position queries. Every setting is deferred and
// heard once Update commits it.
#include <cmath>

#include "core/errors.h"
#include "sound/sound.h"
#include "sound/sound_internal.h"

namespace korvo::sound {

using namespace audio;

namespace {

constexpr float DegreesToRadians = 0.017453292f;

// Row-vector 3x3 rotations in the left-handed convention (a vector times the matrix).
struct Mat3 {
    // Indexed row first, then column, and the rows are where the axes land: row 2 is the image of
    // (0, 0, 1). RotationY at 90 degrees has row 2 = (1, 0, 0), so it turns the front from +Z to
    // +X.
    float m[3][3];
};
Mat3 Identity() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }
Mat3 RotationX(float a) {
    float c = std::cos(a), s = std::sin(a);
    return {{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}
Mat3 RotationY(float a) {
    float c = std::cos(a), s = std::sin(a);
    return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}
Mat3 RotationZ(float a) {
    float c = std::cos(a), s = std::sin(a);
    return {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}
Mat3 Multiply(const Mat3& a, const Mat3& b) {
    // The braces zero the cells, which the loops need because they add into them.
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}
Vector3 Transform(Vector3 v, const Mat3& t) {
    return {v.x * t.m[0][0] + v.y * t.m[1][0] + v.z * t.m[2][0],
            v.x * t.m[0][1] + v.y * t.m[1][1] + v.z * t.m[2][1],
            v.x * t.m[0][2] + v.y * t.m[1][2] + v.z * t.m[2][2]};
}

// Answers from the stored request in command units, so a move too small to have reached the buffer
// still shows: x = 250 is stored as 2.5 and comes back as 250. A bad number gives 0 after
// CheckSound has recorded the error.
float SoundCoordinate(int sound, int axis) {
    if (!Ready()) return 0.0f;
    SoundRecord* r = CheckSound(sound);
    return r ? r->position[axis] * 100.0f : 0.0f;
}

float DevicePosition(int sound, int axis, const char* message) {
    if (!Ready()) return 0.0f;
    // Find, unlike CheckSound, treats a number out of range like a missing one, so both show the
    // caller's message.
    SoundRecord* r = Module().manager.Find(sound);
    if (!r) {
        ShowRuntimeErrorMessage(message);
        return 0.0f;
    }
    // Stays in device units: a sound placed at 250 reports 2.5.
    return r->position[axis];
}

}  // namespace

void PositionSound(int sound, float x, float y, float z) {
    if (!Ready()) return;
    SoundRecord* r = CheckSound(sound);
    // Without a 3-D buffer nothing is stored, so the position queries keep their former answer.
    if (!r || !r->buffer3D) return;
    r->position[0] = x / 100.0f;
    r->position[1] = y / 100.0f;
    r->position[2] = z / 100.0f;
    // The distance runs from the last position sent, not the last one asked for. Two moves of 5
    // units along x give 0.05, which is held back, then 0.10, which is sent.
    float dx = r->position[0] - r->committedPosition[0];
    float dy = r->position[1] - r->committedPosition[1];
    float dz = r->position[2] - r->committedPosition[2];
    // Small moves gather until they take the sound more than 0.09 from where it was last set.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > 0.09f) {
        r->buffer3D->SetPosition({r->position[0], r->position[1], r->position[2]}, ApplyDeferred);
        for (int i = 0; i < 3; ++i) r->committedPosition[i] = r->position[i];
    }
}

void PositionListener(float x, float y, float z) {
    SoundModule& m = Module();
    m.listenerPosition[0] = x / 100.0f;
    m.listenerPosition[1] = y / 100.0f;
    m.listenerPosition[2] = z / 100.0f;
    if (m.listener)
        m.listener->SetPosition({m.listenerPosition[0], m.listenerPosition[1], m.listenerPosition[2]},
                                ApplyDeferred);
}

void RotateListener(float x, float y, float z) {
    SoundModule& m = Module();
    m.listenerAngles[0] = x;
    m.listenerAngles[1] = y;
    m.listenerAngles[2] = z;
    if (!m.listener) return;
    // T = RotationZ * RotationY * RotationX: each rotation multiplied in on the left, X first.
    Mat3 t = Identity();
    // With row vectors the leftmost matrix acts first, so a direction is turned about Z, then Y,
    // then X. Angles x = 90 and y = 90 take the front (0, 0, 1) to (1, 0, 0), where X leaves it;
    // the reverse order would end at (0, -1, 0).
    t = Multiply(RotationX(x * DegreesToRadians), t);
    t = Multiply(RotationY(y * DegreesToRadians), t);
    t = Multiply(RotationZ(z * DegreesToRadians), t);
    m.listener->SetOrientation(Transform({0, 0, 1}, t), Transform({0, 1, 0}, t), ApplyDeferred);
}

void SetSoundDistances(float distance) {
    // Nothing is remembered for sounds loaded later; they keep the range their buffer starts with.
    // A distance of 2 gives a maximum of 6000.
    for (SoundRecord* r : Module().manager.Sounds().Records<SoundRecord>()) {
        if (!r->buffer3D) continue;
        r->buffer3D->SetMinDistance(distance, ApplyDeferred);
        r->buffer3D->SetMaxDistance(distance * 3000.0f, ApplyDeferred);
    }
}

float GetSoundX(int sound) { return SoundCoordinate(sound, 0); }
float GetSoundY(int sound) { return SoundCoordinate(sound, 1); }
float GetSoundZ(int sound) { return SoundCoordinate(sound, 2); }
float GetListenerX() { return Module().listenerPosition[0] * 100.0f; }
float GetListenerY() { return Module().listenerPosition[1] * 100.0f; }
float GetListenerZ() { return Module().listenerPosition[2] * 100.0f; }
float GetListenerAngleX() { return Module().listenerAngles[0]; }
float GetListenerAngleY() { return Module().listenerAngles[1]; }
float GetListenerAngleZ() { return Module().listenerAngles[2]; }
float GetSoundPositionX(int sound) {
    return DevicePosition(sound, 0, "GetSoundPositionX - sound does not exist");
}
float GetSoundPositionY(int sound) {
    return DevicePosition(sound, 1, "GetSoundPositionY - sound does not exist");
}
float GetSoundPositionZ(int sound) {
    return DevicePosition(sound, 2, "GetSoundPositionZ - sound does not exist");
}

}  // namespace korvo::sound
