// The mesh operations the object commands, the universe and the effect code apply to one mesh at a
// time: render flags, materials and whole-mesh vertex passes; texture slots, textures found by name
// and the six texture modes; the base-vertex copy, morphing, CPU skinning and per-vertex frame
// matrices. None of them draws; each changes the record and marks what the renderer must refill.
#pragma once

#include <cstdint>

#include "objects/core/records_internal.h"

namespace korvo::objects {

// ---- Colours and materials ----------------------------------------------------------------------
// ARGB colours: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7; each byte / 255 as a float.
float ColourChannelAlpha(uint32_t argb);
float ColourChannelRed(uint32_t argb);
float ColourChannelGreen(uint32_t argb);
float ColourChannelBlue(uint32_t argb);
void ColourToFloat4(uint32_t argb, float* rgba);  // red, green, blue, alpha
// Diffuse and ambient (1, 1, 1, 1), specular and emissive 0, power 10.
void InitDefaultMaterial(Material* material);

// ---- Render flags (each stores one value) -------------------------------------------------------
void SetMeshWireframe(MeshRecord* mesh, uint8_t flag);
void SetMeshLighting(MeshRecord* mesh, uint8_t flag);
void SetMeshCulling(MeshRecord* mesh, uint8_t flag);
void SetMeshCullMode(MeshRecord* mesh, int32_t value);  // <= 0 culling off (direction kept)
void SetMeshFog(MeshRecord* mesh, uint8_t flag);
void SetMeshAmbient(MeshRecord* mesh, uint8_t flag);
void SetMeshAlphaBlend(MeshRecord* mesh, uint8_t flag);
void SetMeshAlphaTest(MeshRecord* mesh, int32_t mode);
void SetMeshTransparency(MeshRecord* mesh, uint8_t flag, int32_t mode);  // mode -1 keeps ghostMode
void HideMesh(MeshRecord* mesh);
void ShowMesh(MeshRecord* mesh);
void SetMeshDepthRead(MeshRecord* mesh, uint8_t flag);
void SetMeshDepthWrite(MeshRecord* mesh, uint8_t flag);
void SetMeshDepthBias(MeshRecord* mesh, uint8_t flag, float slopeScaledBias, float depthBias);

// ---- Texture-slot sampler settings (a slot at or past textureCount is ignored) -------------------
void SetMeshTextureFilter(MeshRecord* mesh, uint32_t slot, int32_t filter);  // mag = min = filter + 1
void SetMeshBaseTextureFilter(MeshRecord* mesh, int32_t filter);
void SetMeshTextureModes(MeshRecord* mesh, uint32_t slot, int32_t addressMode, int32_t mipFilter);
void SetMeshBaseTextureModes(MeshRecord* mesh, int32_t addressMode, int32_t mipFilter);

// ---- Material and colour (each turns materialOn on; a mesh with subsets gets the value in every
// subset's material instead of its own) ------------------------------------------------------------
void SetMeshDiffuseColour(MeshRecord* mesh, uint32_t argb);
void SetMeshAmbientColour(MeshRecord* mesh, uint32_t argb);
void SetMeshSpecularColour(MeshRecord* mesh, uint32_t argb);
void SetMeshEmissiveColour(MeshRecord* mesh, uint32_t argb);
void SetMeshSpecularPower(MeshRecord* mesh, float power);
// Below 100 percent: alpha factor (percent / 100 x 255) in the top byte and the flag on; from 100
// on the flag goes off.
void SetMeshAlphaFactor(MeshRecord* mesh, float percent);
void CopyMaterialToSubsets(MeshRecord* mesh);
// The render settings of `source` onto `destination` (not ghostMode, visible, cullDirection or the
// subsets); the subset count taken never exceeds the subsets the destination holds.
void CopyMeshRenderSettings(MeshRecord* destination, const MeshRecord* source);

// ---- Whole-mesh vertex passes (each sets verticesChanged) ----------------------------------------
void SetMeshVertexDiffuse(MeshRecord* mesh, uint32_t argb);
void FadeMesh(MeshRecord* mesh, float level);
// Texture set 0..2; set 0 needs 1-3 sets in the FVF, set 1 needs 2 or 3, set 2 exactly 3.
void ScrollMeshUV(MeshRecord* mesh, int32_t set, float du, float dv);
void ScrollMeshBaseUV(MeshRecord* mesh, float du, float dv);
void ScaleMeshUV(MeshRecord* mesh, int32_t set, float su, float sv);
void ScaleMeshBaseUV(MeshRecord* mesh, float su, float sv);
// Averages each vertex's normal with those of the vertices at exactly its position whose mean
// absolute difference is at most `tolerance` (not renormalised).
void SmoothMeshNormals(MeshRecord* mesh, float tolerance);
// Normals recomputed from the faces when the mesh has a position and a normal.
void GenerateMeshNormals(MeshRecord* mesh);

// ---- One vertex (n at or past the vertex count: setters do nothing, getters give 0) --------------
void SetVertexPosition(MeshRecord* mesh, uint32_t n, float x, float y, float z);
void SetVertexNormal(MeshRecord* mesh, uint32_t n, float nx, float ny, float nz);
void SetVertexDiffuse(MeshRecord* mesh, uint32_t n, uint32_t argb);
void SetVertexUV(MeshRecord* mesh, uint32_t n, float u, float v);
float GetVertexPositionX(const MeshRecord* mesh, uint32_t n);
float GetVertexPositionY(const MeshRecord* mesh, uint32_t n);
float GetVertexPositionZ(const MeshRecord* mesh, uint32_t n);
float GetVertexNormalX(const MeshRecord* mesh, uint32_t n);
float GetVertexNormalY(const MeshRecord* mesh, uint32_t n);
float GetVertexNormalZ(const MeshRecord* mesh, uint32_t n);
uint32_t GetVertexDiffuse(const MeshRecord* mesh, uint32_t n);
float GetVertexU(const MeshRecord* mesh, uint32_t n);  // texture set 0
float GetVertexV(const MeshRecord* mesh, uint32_t n);
float GetVertexUOfSet(const MeshRecord* mesh, uint32_t n, int32_t set);  // set 0..7
float GetVertexVOfSet(const MeshRecord* mesh, uint32_t n, int32_t set);
uint32_t GetMeshVertexCount(const MeshRecord* mesh);
uint32_t GetMeshIndexCount(const MeshRecord* mesh);

// ---- Texture slots --------------------------------------------------------------------------------
// Slot indices from 0 to MaxTextureSlot: the device has eight texture stages, and a stage number a
// caller passes never makes a larger array.
constexpr int32_t MaxTextureSlot = 7;
// Grows the slot array to exactly slot + 1 slots when it is shorter (old slots moved to the front,
// owned textures kept; progress code 11013). False for a slot outside 0..MaxTextureSlot or when
// memory cannot be had (the array unchanged).
bool EnsureMeshTextureSlots(MeshRecord* mesh, int32_t slot);
// Slot 0 back to a plain stage (its owned texture released; image, texture and name kept), the
// alpha factor off and zero, the effect removed.
void ResetMeshTextureSlots(MeshRecord* mesh);
// The image (and its texture) in slot s (-1 is 0): modulated when the image has a texture, the
// diffuse colour selected when not; material off.
void SetMeshStageImage(MeshRecord* mesh, int32_t slot, int32_t image);
// Slot -1 resets the slots first and uses slot 0.
void SetMeshTexture(MeshRecord* mesh, int32_t slot, int32_t image);
void SetMeshStageImageOp(MeshRecord* mesh, int32_t slot, uint32_t colourOp, uint32_t texCoordMode,
                         int32_t image);
// The slot takes over one reference to `texture` (its owned texture, released with the slot) and
// reflects through it (coordinate mode 2). Putting one texture into several slots takes one
// reference per slot: hand over a reference (AddRef) for each call.
void SetMeshStageTexture(MeshRecord* mesh, int32_t slot, gfx::BaseTexture* texture);
// One plain slot and the material's diffuse from the colour.
void SetMeshColour(MeshRecord* mesh, uint32_t argb);
// The image for a texture file name: folder + bare name, folder + bare name as ".dds", the name as
// given, the bare name alone; the first that loads (0 when none does).
int32_t LoadTextureByName(const char* name, const char* folder, int32_t reduction);
int32_t LoadTextureByNameFull(const char* name, const char* folder);
// Loads the images the slots (or, for a mesh with subsets, the subsets) name, in texture mode 0-5.
// Slot names beginning with `prefix` (case-insensitive) load without reduction.
void LoadMeshTextures(MeshRecord* mesh, const char* folder, int32_t mode, int32_t reduction = 0,
                      const char* prefix = nullptr);
void CopyMeshTextures(MeshRecord* destination, const MeshRecord* source);
// Drops every pointer to `texture` the mesh holds without a reference (slots and subsets).
void ClearMeshTextureReference(MeshRecord* mesh, const gfx::BaseTexture* texture);
// Deletes the private (negative) images the mesh's slots name that no other live mesh names.
void DeleteMeshTextureImages(MeshRecord* mesh);
// Detaches the mesh's effect (an owned one is deleted, a shared one only let go), converting a mesh
// that was switched to a declaration for it back to its own format.
void RemoveMeshEffect(MeshRecord* mesh);

// ---- Base vertices, vertex animation and skinning -------------------------------------------------
// KeepOriginalVertices (layouts_internal.h) takes the copy.
void RestoreMeshVertices(MeshRecord* mesh);
void RestoreObjectVertices(ObjectRecord* object);
void RenewObjectOriginalVertices(ObjectRecord* object);
// Poses the limb's mesh for the object's current frame: morphing for a mesh without bones, else
// (when the frame or blend changed) per-vertex frame matrices or skinning. Always true.
bool AnimateLimb(ObjectRecord* object, FrameRecord* limb);
bool AnimateLimbMesh(ObjectRecord* object, FrameRecord* limb, MeshRecord* mesh);
// Interpolates the limb mesh's positions between two morph frames; a frame at or past the last key
// shows the last key, one below 0 the first.
void MorphMeshVertices(ObjectRecord* object, FrameRecord* limb);
void SkinMeshVertices(ObjectRecord* object, FrameRecord* limb, MeshRecord* mesh);
void SkinLimbMesh(ObjectRecord* object, FrameRecord* limb);
// Every vertex of every mesh of the object by its own matrix of the current frame; a vertex whose
// frame or matrix index lies outside the data stays at its base.
void ApplyVertexFrameMatrices(ObjectRecord* object);

// The skinning primitives, shared with the CPU shadow volumes. The bone matrices and the skinning
// arithmetic itself are the object core's (ComputeBoneMatrices, SkinVertices), which the bounds
// use too.
// Poses `mesh` from its baseVertices by `bones` (their vertex indices name vertices of `mesh`)
// under `matrices` (one per bone): each influenced vertex becomes the weighted sum of its base
// position (affine) and normal (upper 3 x 3) under its bones. Influences naming a vertex at or past
// the vertex count are skipped. With `untouchedFromBase`, vertices no influence reaches take their
// base position and normal back; otherwise they keep their current values. False (nothing done)
// without base vertices or a position; sets verticesChanged.
bool SkinVerticesFromBase(MeshRecord* mesh, const BoneRecord* bones, uint32_t boneCount,
                          const Matrix* matrices, bool untouchedFromBase);
// The mesh skinned by its own bones from its base vertices, every vertex starting from its base.
bool SkinMeshFromBase(MeshRecord* mesh);

}  // namespace korvo::objects
