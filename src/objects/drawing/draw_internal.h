// The object renderer's hooks and shared drawing state: the five per-camera-pass hooks the core
// calls, the mirror and shadow-light state, the level of detail, and the slots through which the
// parts of the library that come later (the static universe, shadow-volume extrusion, skinning)
// join the frame. The layers, mesh drawing and stencil passes are CObjectManager's
// (pools_internal.h).
#pragma once

#include <cstdint>

#include "objects/core/pools_internal.h"
#include "objects/core/records_internal.h"
#include "platform/math/math3d.h"

namespace korvo::objects {

// ---- Per-camera-pass hooks (in the core's order) --------------------------------------------------
void BeginStencilEffects();
void UpdateAndDrawObjects();  // frame preparation, layer 0, then layers 1 and 2 as the stencil mode asks
void DrawTransparentObjects();
void EndStencilEffects();
void DrawLockedObjects();

// Layers 1 (mirrors into the stencil buffer) and 2 (shadow volumes), between the layer start and
// end of CObjectManager::DrawLayer.
bool DrawMirrorLayer(CObjectManager& manager);
bool DrawShadowLayer(CObjectManager& manager);

// ---- Mirror and shadow light ------------------------------------------------------------------------
extern math::Plane MirrorPlane;  // of the first mirror object drawn in pass 0
extern math::Vec3 MirrorPoint;
extern uint8_t MirrorClipPlane;  // the plane also clips the reflected pass (user clip plane 0)
extern math::Matrix SavedViewMatrix;
extern int32_t ShadowLightNumber;  // -1: ShadowLightPoint
extern math::Vec3 ShadowLightPoint;
// Back to the start-up values (PassCoreData).
void ResetStencilState();

// ---- Level of detail ----------------------------------------------------------------------------------
// 0 when the first switch distance is above the camera distance or is 0; else 1 when the camera
// distance is below the second distance or that is 0; else 2.
void PickObjectLOD(ObjectRecord* object);
// The mesh a limb draws at the object's level of detail.
MeshRecord* LimbMeshForLevel(const FrameRecord* limb, int32_t level);
// Poses the limbs' meshes for the frame just sampled (vertex animation, skinning, bounds meshes).
void UpdateAnimatedMeshes(ObjectRecord* object);

// ---- Parts of the library that join the frame later ------------------------------------------------
// Each is null until its part is in the program; the renderer skips a null one.
struct DrawServices {
    // The static universe: its visibility pass before layer 0 and its own shadow volumes after
    // layer 2 (when one exists).
    void (*UpdateUniverseVisibility)() = nullptr;
    void (*DrawUniverseShadows)() = nullptr;
    // Brings a limb's processor-extruded shadow volume up to date for the light (number -1: the
    // given position).
    void (*UpdateLimbShadowVolume)(FrameRecord* limb, const math::Matrix& world, math::Vec3 light,
                                   int32_t lightNumber) = nullptr;
    // Rebuilds the limb's bounding-box and bounding-sphere meshes after its mesh was posed.
    void (*RebuildLimbBoundMeshes)(FrameRecord* limb) = nullptr;
};
DrawServices& DrawHooks();

// The volume mode of a shadow mesh that is extruded on the processor (kept in its cull radius).
constexpr float ProcessorVolumeMode = -1.0f;
// The field of view of screen-locked objects, in degrees.
constexpr float LockedObjectFov = 61.962135314941406f;
// A non-indexed draw the device refuses is sent again in runs of at most this many primitives.
constexpr uint32_t PrimitiveRun = 21845;

}  // namespace korvo::objects
