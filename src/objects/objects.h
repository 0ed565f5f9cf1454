// The 3-D object library: numbered objects (trees of limbs carrying meshes, with bones, textures,
// materials and keyframe animation) loaded from and saved to model files, placed, animated and
// drawn in every camera pass; numbered standalone meshes. Object numbers are 1 to 22000000.
// Codes: 7006 object number illegal, 7007 object exists, 7008 object missing, 7001 and 7003 mesh
// number illegal or missing, 7018 a model cannot be read, 7021 and 7023 limb illegal or missing.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::objects {

struct ObjectRecord;

// ---- Module entry points (wired by the core) -----------------------------------------------
// Keeps the four handles, binds the image services, takes the device and its capabilities, and
// sets the library's fog and light 0 defaults.
void Constructor(void* handle, void* imageHandle, void* handle20, void* handle13);
void Destructor();  // deletes every object; numbered meshes stay while the window is active
void SetErrorHandler(int32_t* record);
// Keeps the record, takes the device again, resets the stencil values and the tables (empty).
void PassCoreData(CoreData* core);
void RefreshD3D(int mode);  // 0: Destructor (every object goes); 1: Constructor and PassCoreData
// Stores the entry points into the table's `objects` block and the RefreshObjects slot.
void FillLinks(ModuleLinkTable& table);

// ---- Placement (object number first; 7006 or 7008 and no effect on a bad number) -----------
void ScaleObject(int object, float x, float y, float z);  // percent
void PositionObject(int object, float x, float y, float z);
void RotateObject(int object, float x, float y, float z);  // degrees, Euler mode
void XRotateObject(int object, float x);
void YRotateObject(int object, float y);
void ZRotateObject(int object, float z);
void PointObject(int object, float x, float y, float z);  // turns the object to face the point
void MoveObject(int object, float distance);              // along its look vector
void MoveObjectLeft(int object, float distance);
void MoveObjectRight(int object, float distance);
void MoveObjectUp(int object, float distance);
void MoveObjectDown(int object, float distance);
void TurnObjectLeft(int object, float degrees);  // free-flight mode from here on
void TurnObjectRight(int object, float degrees);
void PitchObjectUp(int object, float degrees);
void PitchObjectDown(int object, float degrees);
void RollObjectLeft(int object, float degrees);
void RollObjectRight(int object, float degrees);

// ---- Reading placement back (the float's 32-bit pattern; 0 on a bad number) ---------------
int32_t ObjectPositionX(int object);  // a glued object: its world position
int32_t ObjectPositionY(int object);
int32_t ObjectPositionZ(int object);
int32_t ObjectAngleX(int object);
int32_t ObjectAngleY(int object);
int32_t ObjectAngleZ(int object);

// ---- Collision (object number first: 7006 or 7008 and no effect on a bad number) -----------
void SetObjectCollisionOn(int object);
void SetObjectCollisionOff(int object);  // its automatic collision too
// A fixed collision box, corners as given: mode 1 turns with the object, any other mode is
// axis-aligned and pushes a moving object out through the face it came from.
void SetObjectCollisionBox(int object, float x1, float y1, float z1, float x2, float y2, float z2, int mode);
void DeleteObjectCollisionBox(int object);
void SetObjectCollisionToSpheres(int object);
void SetObjectCollisionToBoxes(int object);
void SetObjectCollisionToPolygons(int object);   // probed with short rays against its triangles
void SetObjectRadius(int object, float radius);  // above 0 also the box of that radius
void EnableCollision();                          // the master switch (on at start)
void DisableCollision();
// Moves of the object that end inside another are undone (response 0 slides back, others return
// to the previous position) before the next frame's cameras; returns response + 1.
int SetObjectAutoCollision(int object, float radius, int response);
// The camera takes part as a box 3.3 times taller than wide (7201, 7203 for a bad camera).
void SetCameraCollision(int camera, float radius, int response);
void RunAutoCollision();            // the automatic collision's repair, now
int ObjectCollision(int a, int b);  // b = 0: against all, the last object hit; 0 none
int ObjectHit(int a, int b);        // as ObjectCollision, on the first frame of a contact only
int LimbCollision(int a, int limbA, int b, int limbB);  // -1 any limb; -1 for no contact
int LimbHit(int a, int limbA, int b, int limbB);        // a limb contact on its first frame only
float GetObjectCollisionRadius(int object);
float GetCollisionCentreOffsetX(int object);  // collision centre relative to the position
float GetCollisionCentreOffsetY(int object);
float GetCollisionCentreOffsetZ(int object);
float GetSlideX();  // how far the last test's first object went into the second
float GetSlideY();
float GetSlideZ();

// ---- World collision: static boxes and the sweep's results ---------------------------------
int AddStaticCollisionBox(float x1, float y1, float z1, float x2, float y2, float z2);  // 1
// 1 when the box moved from old to new touches a static box; the push-out is in GetWorldMove.
int StaticBoxCollision(float oldMinX, float oldMinY, float oldMinZ, float oldMaxX, float oldMaxY,
                       float oldMaxZ, float newMinX, float newMinY, float newMinZ, float newMaxX,
                       float newMaxY, float newMaxZ);
// 1 when static boxes grown by the radius block the line walked in steps; the last free point
// is in GetStaticSight.
int StaticLineOfSight(float x1, float y1, float z1, float x2, float y2, float z2, float radius, float step);
float GetStaticSightX();
float GetStaticSightY();
float GetStaticSightZ();
float GetWorldMoveX();  // the last sweep's movement, or the last static-box push-out
float GetWorldMoveY();
float GetWorldMoveZ();
int GetWorldCollisionFloor();       // 1 when the last sweep's contact was a floor
int GetWorldCollisionFloatCount();  // floats of triangles the last sweep went through
int GetWorldCollisionTag();         // the tag of the mesh the last contact triangle came from

// ---- Construction and effects -------------------------------------------------------------------
void SetObjectEffectFile(int object, const char* file, int mode);
void LoadEffect(const char* file, int effect, int mode);
void LoadEffect(const char* file, int effect, int mode, int noPreparation);
void DeleteEffect(int effect);

// ---- Textures and mapping -----------------------------------------------------------------------
void SetBumpMappingOn(int object, int image);
void SetCartoonShadingOn(int object, int image, int secondImage);
void SetRainbowShadingOn(int object, int image);

// ---- Shadows, reflection and shader slots -------------------------------------------------------
void SetShadowOn(int object);
void SetShadowOn(int object, int mesh, int range, int mode);
void SetShadowLight(int light, float x, float y, float z);
void SetShadowColour(int red, int green, int blue, int alpha);
void SetShadowLayers(int count);
void SetReflectionOn(int object);
void SetReflectionColour(int red, int green, int blue, int alpha);
void SetStencilEffectsOff(int object);
void SetGlobalShadowsOn();
void SetGlobalShadowsOff();
void MakeVertexShaderDeclaration(int slot, int count);
void SetVertexShaderElement(int slot, int element, int usage, int type);
void CreateVertexShaderFromFile(int slot, const char* file);
void SetVertexShaderVector(int slot, int firstRegister, int vector);
void SetVertexShaderMatrix(int slot, int firstRegister, int matrix);
void DeleteVertexShader(int slot);
void SetVertexShaderOn(int object, int slot);
void SetVertexShaderOff(int object);
void ConvertObjectFVF(int object, int fvf);
void CreatePixelShaderFromFile(int slot, const char* file);
void DeletePixelShader(int slot);
void SetPixelShaderOn(int object, int slot);
void SetPixelShaderOff(int object);
int VertexShaderExist(int slot);
int PixelShaderExist(int slot);

// ---- Effects ------------------------------------------------------------------------------------
void SetObjectEffect(int object, int effect);
void SetLimbEffect(int object, int limb, int effect);
void PerformChecklistForEffectValues(int effect);
void PerformChecklistForEffectErrors();
void SetEffectTranspose(int effect, int flag);
void SetEffectConstantBoolean(int effect, const char* name, int value);
void SetEffectConstantInteger(int effect, const char* name, int value);
void SetEffectConstantFloat(int effect, const char* name, float value);
void SetEffectConstantVector(int effect, const char* name, int vector);
void SetEffectConstantMatrix(int effect, const char* name, int matrix);
void SetEffectTechnique(int effect, const char* name);
int EffectExist(int effect);

// Until the construction commands are in: the pyramid SetObjectEffectFile makes.
void MakePyramidObject(int object, float size);

// ---- Services other modules bind ------------------------------------------------------------
ObjectRecord* GetObjectRecord(int32_t object);  // null for a missing object or an instance
// Mesh data for memory blocks: flag 1 hands out a plain triangle list copy, other flags free it.
void GetMeshData(int32_t mesh, uint32_t* fvf, uint32_t* vertexSize, uint32_t* vertexCount, uint8_t** data,
                 uint32_t* size, int flag);
void MakeMeshFromData(int32_t mesh, uint32_t fvf, uint32_t vertexSize, const uint8_t* data,
                      uint32_t vertexCount);

}  // namespace korvo::objects
