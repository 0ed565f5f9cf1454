// Effects and shaders on meshes: attaching and detaching an effect (its texture slots, the saved
// vertex format, preparation), the three built-in effects, vertex and pixel shaders set on a mesh,
// the stencil-shadow effect of shader-extruded volumes, and the library's two shader-slot tables.
// Built on the effect classes (effect_classes_internal.h) and the texture slots.
#pragma once

#include <cstdint>

#include "objects/core/records_internal.h"
#include "platform/gfx/gfx.h"

namespace korvo::objects {

// ---- Device capabilities ------------------------------------------------------------------------
bool DeviceSupportsVertexShader11();  // vertex shader version 1.1 or later
bool DeviceSupportsPixelShader11();   // pixel shader version 1.1 or later

// ---- Effects on a mesh ----------------------------------------------------------------------------
// Removes the mesh's effect; false without vertex shader 1.1; otherwise the mesh has `count` slots
// (at least) and keeps its vertex format in savedFvf. True.
bool PrepareMeshEffectSlots(MeshRecord* mesh, int32_t count);
// PrepareMeshEffectSlots, then the effect attached (hasEffect on, the pixel shader let go) and the
// base vertices copied back; false when the slots fail or the effect is null.
bool BindMeshEffect(MeshRecord* mesh, int32_t count, cSpecialEffect* effect);
// Null removes the effect. Otherwise binds it, sets its needs-normals flag (unless it prepares
// nothing), drops the base vertices, applies its own model and, with `prepare`, adds the vertex
// components it reads; the effect's file name goes into effectFile. False when binding fails, the
// effect declares more than 8 textures (it stays attached) or its model cannot be applied (the
// mesh lets go of it; the caller still owns it).
bool SetMeshEffect(MeshRecord* mesh, cSpecialEffect* effect, bool prepare);
bool SetMeshEffectPrepared(MeshRecord* mesh, cSpecialEffect* effect);

// ---- The built-in effects (owned by the mesh; nothing happens without vertex shader 1.1) ----------
// "bump.fx": slot 1 the normal-map image (slot 0 keeps its texture); normals made when normals is 1.
void MakeBumpMapping(MeshRecord* mesh, int32_t image, int32_t normals);
// "cartoon.fx": slot 0 the ramp image, slot 1 the edge image; the mesh in XYZ | NORMAL | DIFFUSE.
void MakeCartoonShading(MeshRecord* mesh, int32_t image, int32_t secondImage);
// "rainbow.fx": slots 0 and 1 the image; the mesh in XYZ | NORMAL.
void MakeRainbowShading(MeshRecord* mesh, int32_t image);

// ---- Shaders on a mesh ----------------------------------------------------------------------------
// The mesh takes a reference of its own to the shader and the declaration (either may be null);
// slots 0..count-1 modulate their texture with the diffuse colour (slot 0) or the stage before.
bool SetMeshVertexShader(MeshRecord* mesh, gfx::VertexShader* shader, gfx::VertexDeclaration* declaration,
                         int32_t count);
void RemoveMeshVertexShader(MeshRecord* mesh);  // hasEffect off, its references released
// The mesh takes a reference of its own to the shader (null draws the stages' fixed function).
void SetMeshPixelShader(MeshRecord* mesh, gfx::PixelShader* shader);
void RemoveMeshPixelShader(MeshRecord* mesh);  // its reference released, usesPixelShader off
// Drops the base vertices and converts the mesh to the format (7029 above 65535 vertices).
bool ResetMeshFVF(MeshRecord* mesh, uint32_t fvf);

// ---- Effects named by model files ------------------------------------------------------------------
// Gives the mesh the effect its effectFile names: shared from the effect table when a loaded slot
// has the same file (names compared ignoring case), else loaded for the mesh alone (textures from
// annotations in mode 1). Nothing changes when the file cannot be loaded.
void RestoreMeshEffect(MeshRecord* mesh, int32_t mode);

// ---- Shadow volumes stretched on the card ----------------------------------------------------------
// Loads the stencil-shadow effect file and attaches it, prepared, to the volume (which owns it);
// false (nothing attached) when the file cannot be loaded or the volume refuses it.
bool AttachStencilShadowEffect(MeshRecord* volume, const char* file);
// Puts AttachStencilShadowEffect into the shadow-volume code (the library's Constructor).
void BindMeshEffectHooks();

// ---- Shader slots ------------------------------------------------------------------------------------
constexpr int32_t ShaderSlotCount = 31;  // slots 0 to 30
struct VertexShaderSlot {
    gfx::VertexShader* shader = nullptr;            // one reference
    gfx::VertexDeclaration* declaration = nullptr;  // one reference
    int32_t elementCount = 0;
    gfx::VertexElement* elements = nullptr;  // elementCount + 1 entries, the last the end marker
};
extern VertexShaderSlot VertexShaderSlots[ShaderSlotCount];
extern gfx::PixelShader* PixelShaderSlots[ShaderSlotCount];  // one reference each
// Every slot emptied (the library's Destructor, before the device goes).
void ReleaseShaderSlots();
// Every effect of the effect table deleted (the library's Destructor, after the objects).
void DeleteEffectTable();

}  // namespace korvo::objects
