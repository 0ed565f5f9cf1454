// The light module: numbered lights of the 3-D scene, each mirrored in the graphics device's
// light of the same index, and the scene-wide lighting settings: ambient light level and colour,
// linear fog, specular highlights and normal normalisation. Light 0 exists from the start as a
// directional light and cannot be made or deleted. Other modules read the fog switch from the core
// record (`CoreData.fogEnabled`).
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::light {

// Light numbers are device light indices. MakeLight and DeleteLight take 1 to MaxLightNumber,
// every other command 0 to MaxLightNumber. The device lights the scene with at most 8 lights: the
// 8 enabled lights of lowest number; the others stay enabled and shine when a lower one is hidden
// or deleted. Codes: 7301 number out of range, 7302 light exists, 7303 no such light, 7305 light 0
// cannot be made or deleted, 7801 no such vector.
constexpr int MaxLightNumber = 22000000;

// Kinds reported by GetLightType.
enum LightKind : int32_t { KindDirectional = 1, KindPoint = 2, KindSpot = 3 };

// ---- Making and deleting -------------------------------------------------------------------
void MakeLight(int light);    // a point light at the origin, range 1000, enabled
void DeleteLight(int light);  // the device light disabled, the record freed
int LightExists(int light);   // 1 or 0 (light 0 included); 7301 and 0 out of range

// ---- Kinds and range (each rebuild sets the diffuse colour back to white) ------------------
void SetPointLight(int light, float x, float y, float z);          // at (x, y, z)
void SetSpotLight(int light, float innerAngle, float outerAngle);  // degrees; at the origin, down
void SetDirectionalLight(int light, float x, float y, float z);    // along (x, y, z)
void SetLightRange(int light, float range);                        // attenuation from the range

// ---- Position and direction ----------------------------------------------------------------
void PositionLight(int light, float x, float y, float z);
void RotateLight(int light, float x, float y, float z);  // (0, 0, 1) turned about x, y, z (degrees)
void PointLightAt(int light, float x, float y, float z);
void PositionLightFromVector(int light, int vector);  // a 3-vector
void RotateLightFromVector(int light, int vector);    // the vector's x, y, z as angles
void SetVectorToLightPosition(int vector, int light);
void SetVectorToLightDirection(int vector, int light);

// ---- Colours and attenuation ---------------------------------------------------------------
void SetLightColour(int light, int red, int green, int blue);  // diffuse, 0..255 each
void SetLightToColour(int light, uint32_t colour);             // diffuse from 0x??RRGGBB
// Stored only: the device gets them with the next command that sends the light.
void SetLightSpecular(int light, float alpha, float red, float green, float blue);
void SetLightAmbient(int light, float alpha, float red, float green, float blue);
void SetLightFalloff(int light, float value);  // stored only (7303 when missing, no range check)
void SetLightAttenuation0(int light, float value);
void SetLightAttenuation1(int light, float value);
void SetLightAttenuation2(int light, float value);
void UpdateLight(int light);  // sends the stored light to the device again

// ---- Switching -----------------------------------------------------------------------------
void HideLight(int light);
void ShowLight(int light);

// ---- Queries (0 after an error; GetLightType -1) -------------------------------------------
int GetLightType(int light);  // LightKind
float GetLightPositionX(int light);
float GetLightPositionY(int light);
float GetLightPositionZ(int light);
float GetLightDirectionX(int light);
float GetLightDirectionY(int light);
float GetLightDirectionZ(int light);
int LightVisible(int light);  // 1 while enabled
float GetLightRange(int light);

// ---- Scene settings ------------------------------------------------------------------------
void SetAmbientLight(int percent);       // of the ambient colour
void SetAmbientColour(uint32_t colour);  // 0x??RRGGBB, at the stored percent
void FogOn();                            // linear, the stored colour and distances
void FogOff();
void SetFogColour(int red, int green, int blue);  // stored and set
void SetFogColourValue(uint32_t colour);          // set only
void SetFogDistance(int end);
void SetFogDistances(int start, int end);
void SetSpecularOn();
void SetSpecularOff();
void SetNormalizationOn();
void SetNormalizationOff();

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | light number outside its range             | 7301, result 0 (GetLightType -1); nothing    |
// |                                            |   changes (7303 from SetLightFalloff and the |
// |                                            |   SetLightAttenuation commands)              |
// | a light never made, or deleted             | 7303, result 0 (GetLightType -1); nothing    |
// |                                            |   changes                                    |
// | LightExists of a light not there           | 0, nothing recorded                          |
// | MakeLight or DeleteLight of light 0        | 7305; MakeLight of a light there: 7302       |
// | a missing vector                           | 7801                                         |
// | a range, angle or colour outside what a    | taken as given, nothing recorded             |
// |   light shows                              |                                              |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
void Constructor(void* handle = nullptr);  // the device, default settings, light 0, ambient, fog off
void Destructor();                         // frees every light (light 0 included)
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);  // keeps the record, fog switch 0, binds the vector services
void RefreshD3D(int mode);          // 0: Destructor; 1: Constructor and PassCoreData again
// Stores the entry points into the table's `lights` block and its RefreshD3D broadcast slot.
void FillLinks(ModuleLinkTable& table);

}  // namespace korvo::light
