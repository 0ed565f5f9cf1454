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

// ---- Construction (7006, 7007; 7002 when a mesh cannot be made, 7029 for a sphere) -----------
// Each makes the whole object or nothing: a number that stays free on failure.
// The object's tree replaced by one empty mesh of that format and size (zeroed arrays).
void MakeEmptyMeshObject(int object, int fvf, int vertexCount, int indexCount);
void MakeObjectFromMesh(int object, int mesh, int image);  // a copy of the numbered mesh
// Mode 0: the limb's mesh (or the owner's first) placed by the limb; mode 1: the limb with its
// siblings and everything below them, with their bones and matrix animation.
void MakeObjectFromLimb(int newObject, int source, int limb);
void MakeObjectFromLimb(int newObject, int source, int limb, int mode);
void MakeSphereObject(int object, float size);                           // 12 rings, 12 segments
void MakeSphereObject(int object, float size, int rings, int segments);  // rings, segments >= 1
void MakeBoxObject(int object, float width, float height, float depth);
void MakeCubeObject(int object, float size);
void MakePyramidObject(int object, float size);
void MakeCylinderObject(int object, float size);              // a wall as high as wide, no caps
void MakeConeObject(int object, float size);                  // apex up, no base
void MakePlaneObject(int object, float width, float height);  // faces the camera, never culled
void MakeSquarePlaneObject(int object, int size);
void MakeTriangleObject(int object, float x1, float y1, float z1, float x2, float y2, float z2, float x3,
                        float y3, float z3);

// ---- Numbered meshes (1 to 22000000: 7001, 7003) ---------------------------------------------
// A number that is replaced keeps its old mesh until the new one exists.
void LoadMesh(const char* file, int mesh);  // an X file; 7003 when it cannot be read
void SaveMesh(const char* file, int mesh);  // as a text X file
void DeleteMesh(int mesh);
void MakeMeshFromObject(int mesh, int object);                   // every limb in object space
void MakeReducedMesh(int source, int vertexCount, int newMesh);  // towards that many vertices
void MakeVoxelMesh(int mesh, int a, int b, int cellsX, int cellsY, int cellsZ);
int MeshExist(int mesh);  // 1 or 0, never an error

// ---- Vertex data: one locked mesh at a time ------------------------------------------------
// Unlock mode 1 marks the vertices changed, 2 also keeps them as the mesh's base, others place the
// object's meshes into buffers again. Deleting or replacing the locked mesh ends the lock.
void LockVertexDataForLimb(int object, int limb);  // mode 1
void LockVertexDataForLimb(int object, int limb, int mode);
void LockVertexDataForMesh(int mesh);
void UnlockVertexData();
// Writes and reads outside the locked mesh's vertices or indices do nothing and give 0.
void SetVertexDataPosition(int vertex, float x, float y, float z);
void SetVertexDataNormals(int vertex, float x, float y, float z);
void SetVertexDataDiffuse(int vertex, uint32_t colour);
void SetVertexDataUV(int vertex, float u, float v);
void SetVertexDataUV(int vertex, int set, float u, float v);  // set 0..7; widens the format
void SetVertexDataSize(int vertex, float size);
void SetIndexData(int position, int value);
int GetIndexData(int position);
int GetVertexDataVertexCount();
int GetVertexDataIndexCount();
float GetVertexDataPositionX(int vertex);
float GetVertexDataPositionY(int vertex);
float GetVertexDataPositionZ(int vertex);
float GetVertexDataNormalsX(int vertex);
float GetVertexDataNormalsY(int vertex);
float GetVertexDataNormalsZ(int vertex);
uint32_t GetVertexDataDiffuse(int vertex);
float GetVertexDataU(int vertex);
float GetVertexDataV(int vertex);
float GetVertexDataUOfSet(int vertex, int set);
float GetVertexDataVOfSet(int vertex, int set);
// The numbered mesh appended in the locked mesh's layout (7029 when it cannot be, nothing changed).
void AddMeshToVertexData(int mesh);
// Vertices [first, end) and indices [first, end) cut out (7031 when refused, nothing changed).
void DeleteMeshFromVertexData(int firstVertex, int vertexEnd, int firstIndex, int indexEnd);

// ---- Render properties (byte flags: the low 8 bits) --------------------------------------------
// solid 0 draws wireframe; transparency as SetObjectTransparency; cull 1 culls; filter + 1 is the
// sampler filter of slot 0; light, fog and ambient 1 switch them on.
void SetObject(int object, int solid, int transparency, int cull);
void SetObject(int object, int solid, int transparency, int cull, int filter);
void SetObject(int object, int solid, int transparency, int cull, int filter, int light);
void SetObject(int object, int solid, int transparency, int cull, int filter, int light, int fog);
void SetObject(int object, int solid, int transparency, int cull, int filter, int light, int fog,
               int ambient);
void SetObjectWireframe(int object, int flag);
// 0 off; others blend; 4 and 6 alpha-test at 207; 2, 3, 5, 6 draw in the transparent layer, 5
// sorted by distance.
void SetObjectTransparency(int object, int type);
void SetObjectCull(int object, int mode);  // 0 off, 1 the default, 2 and 3 the two directions
void SetObjectFilter(int object, int filter);
void SetObjectFilterStage(int object, int stage, int filter);
void SetObjectLight(int object, int flag);
void SetObjectFog(int object, int flag);
void SetObjectAmbient(int object, int flag);
void DisableObjectZRead(int object);
void EnableObjectZRead(int object);
void DisableObjectZWrite(int object);
void EnableObjectZWrite(int object);
void DisableObjectZBias(int object);
void EnableObjectZBias(int object, float slopeScaledBias, float bias);
void ColourObject(int object, uint32_t colour);      // one plain colour, textures gone
void SetObjectDiffuse(int object, uint32_t colour);  // an instance: its own colour
void SetObjectAmbience(int object, uint32_t colour);
void SetObjectSpecular(int object, uint32_t colour);
void SetObjectSpecularPower(int object, float power);
void SetObjectEmissive(int object, uint32_t colour);
void FadeObject(int object, float percent);
void FadeObject(int object, int percent);
void SetObjectAlpha(int object, float percent);  // an instance: its own alpha
void SetObjectAlpha(int object, int percent);
void GhostObjectOn(int object);  // the last ghost mode again
void GhostObjectOn(int object, int mode);
void GhostObjectOff(int object);
void HideObject(int object);
void ShowObject(int object);
void LockObjectOn(int object);  // drawn fixed to the screen
void LockObjectOff(int object);
void EnableObjectOnTop(int object);
void DisableObjectOnTop(int object);
void SetObjectRotationXYZ(int object);
void SetObjectRotationZYX(int object);
void SetObjectFOV(int object, float fov);  // degrees; 0 the camera's
void SetObjectIdentityWorld(int object, int flag);
void SetObjectWorldMatrix(int object, const float* matrix);  // 16 floats; null does nothing
void FixObjectPivot(int object);                             // the current rotation becomes the pivot
void SetObjectToObjectOrientation(int object, int other);
void SetObjectToLimbOrientation(int object, int other, int limb);
void SetObjectMipmapBias(int object, float bias);
void SetObjectMipmapBias(int object, int mesh, float bias);  // mesh -1: every mesh
void ShowObjectBounds(int object);
void ShowObjectBounds(int object, int boxesOnly);
void ShowLimbBounds(int object, int limb);
void HideObjectBounds(int object);

// ---- Textures and mapping (images by number; a missing image gives no texture) ----------------
void TextureObject(int object, int image);
void TextureObjectStage(int object, int stage, int image);
void ScrollObjectTexture(int object, float u, float v);
void ScaleObjectTexture(int object, float u, float v);
void ScaleObjectTexture(int object, int set, float u, float v);  // set 0..2
void SmoothObjectNormals(int object, float percent);             // clamped to 0..100
void SmoothObjectNormals(int object, int percent);
void GenerateObjectNormals(int object);
void SetObjectTextureMode(int object, int addressMode, int mipFilter);
void SetObjectTextureMode(int object, int slot, int addressMode, int mipFilter);
void SetObjectMappingModulate(int object, int image);  // a second stage multiplied in
void SetObjectMappingSphere(int object, int image);    // sphere-mapped second stage
void SetObjectMappingAdd(int object, int image);
void SetObjectMappingBlend(int object, int slot, int image, int coordinateMode, int operation);
void SetObjectMappingBlend(int object, int image, int operation);
void SetObjectStageModulate(int object, int slot, int image);
// A cube texture of the six images (+x, -x, +y, -y, +z, -z) reflected in slot 1; 501 for an
// image number out of range, 502 for a missing image, and no mesh changes.
void SetObjectMappingCube(int object, int image1, int image2, int image3, int image4, int image5, int image6);

// ---- Services other modules bind ------------------------------------------------------------
ObjectRecord* GetObjectRecord(int32_t object);  // null for a missing object or an instance
// Mesh data for memory blocks: flag 1 hands out a plain triangle list copy, other flags free it.
void GetMeshData(int32_t mesh, uint32_t* fvf, uint32_t* vertexSize, uint32_t* vertexCount, uint8_t** data,
                 uint32_t* size, int flag);
void MakeMeshFromData(int32_t mesh, uint32_t fvf, uint32_t vertexSize, const uint8_t* data,
                      uint32_t vertexCount);

}  // namespace korvo::objects
