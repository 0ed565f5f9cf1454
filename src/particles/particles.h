// The particle module: numbered particle systems drawn in every camera pass. A plain system is a
// fountain of point sprites launched upward from an emitter, falling under gravity, bursting into
// four sparks at the floor plane y = 0 and fading out, each drawn as a short trail of points from
// a dynamic vertex buffer used as a ring. Snow and fire systems are boxes of textured quads that
// fall from the top of the box or rise from its bottom. Systems are placed, turned and scaled
// like the other positioned entities, and advance by a fixed step every time they are drawn.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"
#include "platform/math/math3d.h"

namespace korvo::particles {

// System numbers 1 to MaxParticleNumber where a command checks the range. Codes: 7101 number in
// use, 7102 no such system, 7104 number out of range, 7105 the system's buffers cannot be made,
// 7801 no such vector; the positioning entries record 7006 (number out of range) and 7008 (no
// such system). A failed command changes nothing; getters then return 0.
constexpr int MaxParticleNumber = 22000000;

// ---- Making and deleting -------------------------------------------------------------------
// A plain system of `count` particles per vertex batch in a ring of 5 x count vertices, points of
// `size` (also the system's scale); places the camera on it when automatic placement is on.
void MakeParticles(int number, int image, int count, float size);
// A plain system with its own batch and ring sizes; a system of that number is deleted first.
void MakeParticlesWithBuffer(int number, int batch, int bufferVertices, float size, int image);
// Snow falls from the top of a width x height x depth box centred on (x, y - height / 4, z) to
// the level y = -5 of the system; fire rises from its bottom to its top. At most `count`
// particles; the box is filled before the first frame.
void MakeSnowParticles(int number, int image, int count, float x, float y, float z, float width, float height,
                       float depth);
void MakeFireParticles(int number, int image, int count, float x, float y, float z, float width, float height,
                       float depth);
void DeleteParticles(int number);  // 7102 when missing
void RemoveParticles(int number);  // nothing when missing
int ParticlesExist(int number);    // 1 or 0

// ---- Settings ------------------------------------------------------------------------------
void SetParticleColour(int number, int red, int green, int blue);         // 0 to 255 each
void SetParticleColourPercent(int number, int red, int green, int blue);  // 0 to 100; silent when missing
void SetParticleTime(int number, float seconds);                          // the system's clock
void SetParticleTimeStep(int number, float seconds);                      // seconds per draw
void SetParticleEmission(int number, int count);  // per draw; snow and fire: per second
void SetParticleSpeed(int number, float factor);  // of the upward launch speed
// The emitter at (x, y, z) world units from the system's position (kept divided by its size).
void PositionParticleEmissions(int number, float x, float y, float z);
void SetParticleGravity(int number, float gravity);
void SetParticleLife(int number, int percent);    // fade value new particles start with
void SetParticleFloor(int number, int flag);      // non-zero: die at y = 0 and burst into sparks
void SetParticleChaos(int number, float amount);  // random jitter of amount / 1000 per draw
// Blending: modes -1 and 0 one / inverse source colour, 1 destination / source colour, 2 source
// colour / one, 3 source alpha / source alpha, 4 source / destination colour, 5 source alpha /
// inverse source alpha. A transparency percent, once set, wins over the mode until GhostParticlesOff.
void GhostParticlesOn(int number, int mode);
void GhostParticlesOff(int number);
void SetParticleGhostTransparency(int number, int mode, float percent);  // 0 to 100, else nothing
void HideParticles(int number);                                          // neither drawn nor advanced
void ShowParticles(int number);

// ---- Placement -----------------------------------------------------------------------------
void PositionParticles(int number, float x, float y, float z);
void RotateParticles(int number, float x, float y, float z);  // degrees
void PositionParticlesToVector(int number, int vector);       // a 3-vector's value
void RotateParticlesToVector(int number, int vector);         // a 3-vector's angles
void SetVectorToParticlePosition(int vector, int number);
void SetVectorToParticleRotation(int vector, int number);
float GetParticlePositionX(int number);
float GetParticlePositionY(int number);
float GetParticlePositionZ(int number);

// ---- Positioning (codes 7006 and 7008) -----------------------------------------------------
void ScaleParticles(int number, float x, float y, float z);  // percent
void SetParticleRotation(int number, float x, float y, float z);
void XRotateParticles(int number, float angle);
void YRotateParticles(int number, float angle);
void ZRotateParticles(int number, float angle);
void PointParticles(int number, float x, float y, float z);
void MoveParticles(int number, float distance);  // along the look vector
void MoveParticlesLeft(int number, float distance);
void MoveParticlesRight(int number, float distance);
void MoveParticlesUp(int number, float distance);
void MoveParticlesDown(int number, float distance);
void TurnParticlesLeft(int number, float angle);  // free flight
void TurnParticlesRight(int number, float angle);
void PitchParticlesDown(int number, float angle);
void PitchParticlesUp(int number, float angle);
void RollParticlesLeft(int number, float angle);
void RollParticlesRight(int number, float angle);
void SetParticleLookVector(int number, float x, float y, float z);  // no rebuild
float ParticlePositionX(int number);
float ParticlePositionY(int number);
float ParticlePositionZ(int number);  // no checks: 0 when missing
float ParticleAngleX(int number);
float ParticleAngleY(int number);
float ParticleAngleZ(int number);
// The same six values as their 32-bit patterns (0 on failure).
int32_t ParticlePositionXBits(int number);
int32_t ParticlePositionYBits(int number);
int32_t ParticlePositionZBits(int number);  // no checks
int32_t ParticleAngleXBits(int number);
int32_t ParticleAngleYBits(int number);
int32_t ParticleAngleZBits(int number);
// The system the last command found: its position or angles, zeros when there is none.
math::Vec3 CurrentParticlePosition();
math::Vec3 CurrentParticleAngles();

// ---- Timing utility ------------------------------------------------------------------------
// 0 reset, 1 start, 2 stop, 3 advance a stopped timer by 0.1 s (modes 0 to 3 return 0); 4 the
// absolute time, 5 seconds since the reset, 6 seconds since the previous mode-6 call, all from
// the timer's first use. While stopped, every mode but 1 and 4 takes the stop time as now. Any
// other mode returns -1.
float ParticleTimer(int mode);

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | a system never made, or deleted            | 7102, result 0; nothing changes (the         |
// |                                            |   positioning commands: 7008)                |
// | system number outside 1 to 22000000        | the positioning commands 7006;               |
// |                                            |   SetParticleColour, SetParticleGravity,     |
// |                                            |   SetParticleLife, SetParticleFloor,         |
// |                                            |   SetParticleChaos, RotateParticles and the  |
// |                                            |   vector commands 7104; the rest 7102        |
// | either, to RemoveParticles,                | nothing recorded, result 0                   |
// |   ParticlesExist,                          |                                              |
// |   SetParticleColourPercent,                |                                              |
// |   ParticlePositionZ and                    |                                              |
// |   ParticlePositionZBits                    |                                              |
// | a make into a number in use; a plain       | 7101 (MakeParticlesWithBuffer: the old       |
// |   system of 0 particles, or a system whose |   system goes); 7105, nothing allocated      |
// |   buffers would pass 2 GiB                 |                                              |
// | a make of a number outside the range       | made; the commands that check the range      |
// |                                            |   refuse it                                  |
// | a missing vector                           | 7801                                         |
// | a colour, life, mode or scale out of       | taken as given, nothing recorded; the        |
// |   range; a ghost percent outside 0 to 100  |   percent changes nothing                    |
// | ParticleTimer of a mode outside 0 to 6     | -1                                           |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
void Constructor(void* handle = nullptr, void* imageHandle = nullptr);  // takes the device
void Destructor();                                                      // deletes every system
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);  // keeps the record; binds the vector services, AutoPositionCamera
void RefreshD3D(int mode);          // 0: every system deleted; 1: Constructor and PassCoreData again
// Stores the entry points and the per-pass hook into the table's `particles` block and its
// RefreshD3D broadcast slot.
void FillLinks(ModuleLinkTable& table);

// ---- Per-pass hook (called by the core in every pass of every camera) ----------------------
// Advances every visible system by its fixed step and draws it; the device states it changes
// are put back before it returns.
void DrawParticles();

}  // namespace korvo::particles
