// The 3-D object library: numbered objects (trees of limbs carrying meshes, with bones, textures,
// materials and keyframe animation) loaded from and saved to model files, placed, animated and
// drawn in every camera pass; numbered standalone meshes. Object numbers are 1 to 22000000.
// Codes: 7006 object number illegal, 7007 object exists, 7008 object missing, 7001 and 7003 mesh
// number illegal or missing, 7018 a model cannot be read, 7019 a 3DS model whose faces use a vertex
// that is not a finite number, 7021 and 7023 limb illegal or missing,
// 7031 a request the library refuses (a glue loop, an unknown level of detail), 116 a command this
// program does not provide (yet).
// Entry conventions: byte flags take the low 8 bits of their argument; a second entry taking an
// integer converts it to a float; float results are returned as floats; strings are new blocks of
// the core record's allocator, owned by the caller; vectors go through the caller's pointer.
#pragma once

#include <cstdint>
#include <string>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::gfx {
class BaseTexture;
class Device;
}  // namespace korvo::gfx
namespace korvo::effect {
class Effect;
}

namespace korvo::objects {

struct MeshRecord;
struct ObjectRecord;
struct PositionBlock;

// Three floats, the form vector results take.
struct VectorResult {
    float x, y, z;
};
// Called with the object number and the registered value when the object is deleted.
using DeleteCallback = void (*)(int32_t object, int32_t value);

// ---- Object lifetime (7006, 7007, 7008; loading 105, 7018, 7019; saving 106, 7030) ---------
// Loads a model file (".kmo" or a format a converter reads) into a free number, then the textures
// its meshes name from the file's folder (mode and flag as the texture loader takes them). No name
// (null) is a missing file: 105 once the number has passed its checks.
void LoadObject(const char* file, int object);
void LoadObject(const char* file, int object, int textureMode);
void LoadObject(const char* file, int object, int textureMode, int textureFlag);
void SaveObject(const char* file, int object);  // ".kmo" only; never over an existing file
// Callbacks first; its instances go too. A number without an object: nothing, nothing recorded.
void DeleteObject(int object);
void DeleteObjects(int first, int last);                 // every object in first..last
void CloneObject(int newObject, int source);             // an independent copy where the source stands
void CloneObject(int newObject, int source, int share);  // share: uses the source's matrix keys
void InstanceObject(int newObject, int source);          // draws the source's limbs, placed apart
// Level 0 or 1 (7031 otherwise): limbs named as the LOD source's take its meshes from `distance`.
void AddLODToObject(int object, int lodSource, int level, float distance);
void AddObjectDeleteCallback(int object, DeleteCallback function, int value);  // at most 25
ObjectRecord* GetObjectRecordChecked(int object);  // objects and instances; null on a bad number
void UpdateObjectBounds(int object);
void SetObjectBufferSharing(int mode);  // 0 private buffers for new objects, 1 shared pools

// ---- Limbs (limb 0 is the root; limbs numbered depth-first) ---------------------------------
void AddLimb(int object, int limb, int mesh);      // a copy of the mesh, appended (7026 for an odd number)
void RemoveLimb(int object, int limb);             // with its children; not limb 0 (7021)
void LinkLimb(int object, int parent, int child);  // not the root, not under itself (7021)
void OffsetLimb(int object, int limb, float x, float y, float z);
void RotateLimb(int object, int limb, float x, float y, float z);              // degrees
void RotateLimb(int object, int limb, float x, float y, float z, int update);  // 1: bounds again
void ScaleLimb(int object, int limb, float x, float y, float z);               // percent
void ScaleLimb(int object, int limb, float x, float y, float z, int update);
void HideLimb(int object, int limb);  // an instance hides the limb for itself only
void ShowLimb(int object, int limb);
// A copy of the mesh in the limb's place, keeping the limb's textures (7032 without a mesh).
void ChangeLimbMesh(int object, int limb, int mesh);
void TextureLimb(int object, int limb, int image);
void TextureLimbStage(int object, int limb, int stage, int image);
void ColourLimb(int object, int limb, uint32_t colour);
void ScrollLimbTexture(int object, int limb, float u, float v);
void ScaleLimbTexture(int object, int limb, float u, float v);
void SmoothLimbNormals(int object, int limb, float percent);  // clamped to 0..100
void SmoothLimbNormals(int object, int limb, int percent);
void GenerateLimbNormals(int object, int limb);
int LimbExist(int object, int limb);  // 1 or 0
int LimbValid(int object, int limb);  // 1 or 0, the limb errors recorded
float LimbOffsetX(int object, int limb);
float LimbOffsetY(int object, int limb);
float LimbOffsetZ(int object, int limb);
float LimbAngleX(int object, int limb);
float LimbAngleY(int object, int limb);
float LimbAngleZ(int object, int limb);
float LimbPositionX(int object, int limb);  // world position (an instance's own)
float LimbPositionY(int object, int limb);
float LimbPositionZ(int object, int limb);
float LimbDirectionX(int object, int limb);  // world angles in degrees
float LimbDirectionY(int object, int limb);
float LimbDirectionZ(int object, int limb);
float LimbScaleX(int object, int limb);  // percent
float LimbScaleY(int object, int limb);
float LimbScaleZ(int object, int limb);
int LimbTexture(int object, int limb);  // the image of texture slot 0, or 0
int LimbVisible(int object, int limb);
char* LimbTextureName(int object, int limb);  // file name of slot 0 (new string; null on error)
char* LimbTextureName(char* previous, int object, int limb);  // `previous` is not released
char* LimbName(int object, int limb);
char* LimbName(char* previous, int object, int limb);  // releases `previous` first
int GetObjectLimbCount(int object);
// Checklist rows: limb name; values limb, parent, next sibling, first child (-1 none).
void PerformChecklistForObjectLimbs(int object);
void GetLimbWorldMatrix(int object, int limb, float* matrix);  // 16 floats, row by row

// ---- Animation (frames are floats; speeds and rates percent) --------------------------------
void PlayObject(int object);  // from frame 0, once
void PlayObjectFrom(int object, int start);
void PlayObjectRange(int object, int start, int end);
void LoopObject(int object);
void LoopObjectFrom(int object, int start);
void LoopObjectRange(int object, int start, int end);
void StopObject(int object);  // the frame stays
void SetObjectSpeed(int object, int percent);
void SetObjectInterpolation(int object, int percent);  // below 100: later frames are blended to
void SetObjectFrame(int object, int frame);
void SetObjectFrame(int object, float frame);
void SetObjectFrame(int object, float frame, int boundsMode);  // 1 whole bounds, 2 per-frame bounds
// The file's animation appended at `frame` (the length or one more): 7602, 7605, 7606.
void AppendObjectAnimation(const char* file, int object, int frame);
int ObjectPlaying(int object);
int ObjectLooping(int object);
float ObjectFrame(int object);

// ---- Picking and object queries (through the core's current camera) --------------------------
// The nearest visible object numbered first..last under the screen point; 0 for none.
int PickObject(int x, int y, int first, int last);
void PickScreen(int x, int y, float distance);  // the point `distance` along the screen point's ray
float GetPickDistance();
float GetPickVectorY();
float IntersectObject(int object, float x1, float y1, float z1, float x2, float y2, float z2);  // 0 none
float ObjectSize(int object);            // bounding radius
float ObjectSize(int object, int mode);  // 1: scaled
float ObjectSizeX(int object);
float ObjectSizeX(int object, int mode);
float ObjectSizeY(int object);
float ObjectSizeY(int object, int mode);
float ObjectSizeZ(int object);
float ObjectSizeZ(int object, int mode);
int ObjectVisible(int object);
VectorResult* GetCameraLookVector(VectorResult* result);  // zero without a current camera
VectorResult* GetCameraPositionVector(VectorResult* result);
VectorResult* GetCameraUpVector(VectorResult* result);
VectorResult* GetCameraRightVector(VectorResult* result);
float* GetCameraViewMatrix(float* matrix);  // 16 floats; the pointer back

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

// ---- Reading placement back (0 on a bad number) ---------------------------------------------
float ObjectPositionX(int object);  // a glued object: its world position
float ObjectPositionY(int object);
float ObjectPositionZ(int object);
float ObjectAngleX(int object);
float ObjectAngleY(int object);
float ObjectAngleZ(int object);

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
// 1 when static boxes grown by the radius block the line walked in steps (not a box the start
// lies in or touches); the last free point is in GetStaticSight.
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

// ---- Glue and orientation ---------------------------------------------------------------------
// Mode 1 follows the limb's position only, mode 2 starts at the limb; not to itself or into a
// loop of glued objects (7031).
void GlueObjectToLimb(int object, int other, int limb);
void GlueObjectToLimb(int object, int other, int limb, int mode);
void UnglueObject(int object);                  // left where the limb is
void SetObjectToCameraOrientation(int object);  // nothing without a current camera

// ---- CSG of objects (object a changes; 116 until the CSG module registers its bodies) ----------
void PerformCSGMerge(int a, int b);
void PerformCSGClipBoth(int a, int b);
void PerformCSGClipFirst(int a, int b);
void PerformCSGCutByBox(int a, int b);
int ObjectContainsBox(int object, float x1, float y1, float z1, float x2, float y2, float z2);

// ---- Device capabilities (copied at construction and after each device refresh) ---------------
int GetCapsFixedTrue();  // 1
int GetCapsBlendOp();
int GetCapsLineBlend();
int GetCapsLineFog();
int GetCapsDeviceType();
int GetCapsCalibrateGamma();
int GetCapsFullScreenGamma();
int GetCapsBltSysToNonLocal();
int GetCapsRenderAfterFlip();
int GetCapsDrawPrimTLVertex();
int GetCapsHWTransformAndLight();
int GetCapsSeparateTextureMemories();
int GetCapsTextureSystemMemory();
int GetCapsTextureVideoMemory();
int GetCapsTextureNonLocalVidMem();
int GetCapsTLVertexSystemMemory();
int GetCapsTLVertexVideoMemory();
int GetCapsClipPlaneScaledPoints();
int GetCapsClipTLVerts();
int GetCapsColorWriteEnable();
int GetCapsCullCCW();
int GetCapsCullCW();
int GetCapsSeparateAlphaBlend();
int GetCapsColorPerspective();
int GetCapsDither();
int GetCapsFogRange();
int GetCapsFogTable();
int GetCapsFogVertex();
int GetCapsMipMapLODBias();
int GetCapsWBuffer();
int GetCapsWFog();
int GetCapsZFog();
int GetCapsTextureAlpha();
int GetCapsCubeMap();
int GetCapsMipCubeMap();
int GetCapsMipMap();
int GetCapsMipVolumeMap();
int GetCapsNonPow2Conditional();
int GetCapsPerspective();
int GetCapsProjected();
int GetCapsSquareOnly();
int GetCapsVolumeMap();
int GetCapsLineAlphaCmp();
int GetCapsLineTexture();
int GetCapsLineZTest();
int GetCapsMaxTextureWidth();
int GetCapsMaxTextureHeight();
int GetCapsMaxVolumeExtent();
float GetCapsVertexShaderVersion();  // 1.1 for version 1.1; 0 on a device without streams
int GetCapsMaxVertexShaderConst();
int GetCapsMaxActiveLights();
// 1 primitives and 5 draw calls so far this frame, 2 stencil available; 3, 4, 6-9 the universe's
// counters (116 until the universe is in); 0 for other types.
int GetStatistic(int type);

// ---- Entries of their own ---------------------------------------------------------------------
void UnsupportedCommandA();  // records 116
void UnsupportedCommandB();
void EmptyCommandA();  // do nothing
void EmptyCommandB();
void EmptyCommandC();
void EmptyCommandD();
void UpdatePositionBlockMatrix(PositionBlock* block);  // its matrices rebuilt from its placement
// Drops every pointer to the texture that objects' texture slots hold (the image module calls it
// before an image's texture is released).
void ClearObjectsOfTextureRef(gfx::BaseTexture* texture);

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
// A negative size is taken as it is and records nothing: the box's corners change places, which
// turns it inside out (its faces look inwards).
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

// ---- Textures and mapping (images by number) -------------------------------------------------
// A missing image (or image 0) gives the meshes no texture and records nothing; only
// SetObjectMappingCube checks its images.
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

// ---- Effect files and the effect table ---------------------------------------------------------
// Mode 1 loads the textures the effect's annotations name (ResourceName, Name or File, beside the
// effect); any other mode gives those texture parameters the object's own textures, slot by slot.
// Before each draw the engine fills the parameters whose semantic it knows, in any case: World,
// View, Projection, WorldView, ViewProjection, WorldViewProjection, WorldInverse (WorldIT),
// ViewInverse (ViewIT), WorldViewInverse (WorldViewIT), the Transpose of each of World, View,
// Projection, ViewProjection, WorldViewProjection, WorldInverse and ViewInverse, CameraPosition,
// EyePosition, Time, SinTime, MeshRadius, AlphaOverride, BoneMatrixPalette, and the light for
// UIDirectional (DirectionaLight), UIDirectionalInv (in object space) and UIPosition (PointLight,
// SpotLight), as a semantic or an annotation. A value set with SetEffectConstant... stops that.
// noPreparation 1: the meshes keep their vertex layout (no normals, tangents or colours added).
void SetObjectEffectFile(int object, const char* file, int mode);
void LoadEffect(const char* file, int effect, int mode);
void LoadEffect(const char* file, int effect, int mode, int noPreparation);
void DeleteEffect(int effect);

// ---- Built-in shadings ----------------------------------------------------------------------------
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

// ---- Static universe ----------------------------------------------------------------------------
void MakeUniverse(float x, float y, float z);
void DeleteUniverse();
void LoadUniverse(const char* file, int textureFlag);
void SaveUniverse(const char* file);
void AddObjectToUniverse(int object, int collisionType, int value, int occluderCode, int sampling);
void AddLimbToUniverse(int object, int limb, int collisionType, int value, int occluderCode, int sampling);
void BuildUniverse();
int AttachObjectToUniverse(int object);
int DetachObjectFromUniverse(int object);
void EnableUniverseDebugView();
void DisableUniverseDebugView();
void SetUniverseFlagOn();
void SetUniverseFlagOff();
void SetUniverseOption(int value);
void SetUniverseDecalImage(int image, int across, int down);
void AddUniverseDecal(float size, int frame);
void SetUniverseLightShadow(int light, float x, float y, float z, float range);
int UniverseRayCast(float x1, float y1, float z1, float x2, float y2, float z2);
int UniverseSweepEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, float value);
void CollectUniverseMeshes(void* list);  // list: a std::vector<MeshRecord*>*, appended to

// ---- Light-mapper -------------------------------------------------------------------------------
void AddLightMapObject(int object);
void AddLightMapLimb(int object, int limb);
void AddLightMapUniverse();
void AddLightMapLight(float x, float y, float z, float range, float red, float green, float blue,
                      float brightness, int flag);
void ClearLightMapper();
void BuildLightMaps(int size, int quality, const char* folder);

// ---- CSG on the locked vertex data (the locked mesh changes, both in their own space; nothing
// without a lock; 116 until the CSG module registers its bodies) ------------------------------
void PerformCSGMergeOnVertexData(int mesh);
void PerformCSGClipBothOnVertexData(int mesh);
void PerformCSGClipFirstOnVertexData(int mesh);

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | object number outside 1 to 22000000        | 7006, result 0; nothing changes              |
// | an object never made, or deleted           | 7008, result 0; nothing changes              |
// | either, to DeleteObject and the universe's | nothing recorded                             |
// |   and light-mapper's adds                  |                                              |
// | a limb outside 0 to 22000000; a limb the   | 7021; 7023 (LimbExist: 0, nothing recorded;  |
// |   object lacks                             |   ShowLimbBounds and the universe's and      |
// |                                            |   light-mapper's adds: nothing)              |
// | mesh number outside 1 to 22000000; a mesh  | 7001; 7003 (MeshExist: 0, nothing recorded)  |
// |   not there                                |                                              |
// | vertex data with no lock, or outside the   | nothing, result 0                            |
// |   locked mesh                              |                                              |
// | effect number outside 1 to 65535; no       | 7721; 7722 (EffectExist: 0); 7723; effect 0  |
// |   effect there; a load into one in use     |   to SetObjectEffect or SetLimbEffect takes  |
// |                                            |   the effect away                            |
// | an effect constant or technique of a name  | nothing                                      |
// |   the effect lacks                         |                                              |
// | shader slot outside 0 to 30; an empty slot | 7701; nothing, but 7707 for a shader file    |
// |                                            |   that is not there, 7703 for a vertex       |
// |                                            |   shader file that is (the shader is kept,   |
// |                                            |   without a declaration) and 7708 from       |
// |                                            |   SetVertexShaderOn                          |
// | declaration elements (counted from 1)      | 7704; 7705; 7702                             |
// |   outside 1 to the count; usage above 13;  |                                              |
// |   a count below 1                          |                                              |
// | a make or clone into a number in use; a    | 7007; 105 (a mesh file, LoadMesh: 7003)      |
// |   model or effect file not there           |                                              |
// | MakeEmptyMeshObject of a count below 0, or | 7002; the object as it was, nothing          |
// |   of vertices past what one buffer holds   |   allocated                                  |
// |   (2 GiB)                                  |                                              |
// | a missing vector or matrix                 | 7801 and its box                             |
// | a scale, frame, speed or mode out of range | taken as given, nothing recorded:            |
// |                                            |   ScaleObject by 1e30 scales by 1e28;        |
// |                                            |   SetObjectFrame(1, 1000) on a cube gives    |
// |                                            |   ObjectFrame 1000 (past an animation's end, |
// |                                            |   its last key's pose)                       |
// | LimbCollision and LimbHit                  | -1 (no contact) after 7006 or 7008, not 0;   |
// |                                            |   a limb the object lacks meets nothing: -1, |
// |                                            |   nothing recorded                           |
// | a universe command after DeleteUniverse    | nothing, result 0 (AttachObjectToUniverse    |
// |                                            |   and DetachObjectFromUniverse: 1 for an     |
// |                                            |   object there)                              |
// | a command not provided yet                 | 116                                          |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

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

// ---- Services other modules bind ------------------------------------------------------------
ObjectRecord* GetObjectRecord(int32_t object);  // null for a missing object or an instance
// Mesh data for memory blocks: flag 1 hands out a plain triangle list copy, other flags free it.
void GetMeshData(int32_t mesh, uint32_t* fvf, uint32_t* vertexSize, uint32_t* vertexCount, uint8_t** data,
                 uint32_t* size, int flag);
bool MakeMeshFromData(int32_t mesh, uint32_t fvf, uint32_t vertexSize, const uint8_t* data,
                      uint32_t vertexCount);
// 1 for an object or an instance, else 0; 7006 for a number outside 1..22000000.
int ObjectNumberExists(int32_t object);
// The CSG bodies, registered by the CSG module when it is in the program.
struct CsgCommandServices {
    void (*PerformCSGMerge)(int a, int b) = nullptr;
    void (*PerformCSGClipBoth)(int a, int b) = nullptr;
    void (*PerformCSGClipFirst)(int a, int b) = nullptr;
    void (*PerformCSGCutByBox)(int a, int b) = nullptr;
    // Mesh a becomes a merged with (1), clipped both ways by (2) or clipped by (3) mesh b, both
    // in their own space; 7029 recorded when the result does not fit a mesh.
    void (*CombineMeshes)(MeshRecord* a, MeshRecord* b, int type) = nullptr;
    int (*ObjectContainsBox)(int object, float x1, float y1, float z1, float x2, float y2,
                             float z2) = nullptr;
};
void BindCsgCommands(const CsgCommandServices& services);

// The static universe and light-mapper rows reach the world module's bodies once it binds them
// (nothing but 116 until then), GetStatistic 3, 4 and 6-9 its counters.
struct UniverseCommandServices {
    void (*MakeUniverse)(float x, float y, float z) = nullptr;
    void (*DeleteUniverse)() = nullptr;
    void (*LoadUniverse)(const char* file, int textureFlag) = nullptr;
    void (*SaveUniverse)(const char* file) = nullptr;
    void (*AddObjectToUniverse)(int object, int collisionType, int value, int occluderCode,
                                int sampling) = nullptr;
    void (*AddLimbToUniverse)(int object, int limb, int collisionType, int value, int occluderCode,
                              int sampling) = nullptr;
    void (*BuildUniverse)() = nullptr;
    int (*AttachObjectToUniverse)(int object) = nullptr;
    int (*DetachObjectFromUniverse)(int object) = nullptr;
    void (*EnableUniverseDebugView)() = nullptr;
    void (*DisableUniverseDebugView)() = nullptr;
    void (*SetUniverseFlagOn)() = nullptr;
    void (*SetUniverseFlagOff)() = nullptr;
    void (*SetUniverseOption)(int value) = nullptr;
    void (*SetUniverseDecalImage)(int image, int across, int down) = nullptr;
    void (*AddUniverseDecal)(float size, int frame) = nullptr;
    void (*SetUniverseLightShadow)(int light, float x, float y, float z, float range) = nullptr;
    int (*UniverseRayCast)(float x1, float y1, float z1, float x2, float y2, float z2) = nullptr;
    int (*UniverseSweepEllipsoid)(float x1, float y1, float z1, float x2, float y2, float z2,
                                  float value) = nullptr;
    void (*CollectUniverseMeshes)(void* list) = nullptr;
    int (*UniverseStatistic)(int type) = nullptr;
    void (*AddLightMapObject)(int object) = nullptr;
    void (*AddLightMapLimb)(int object, int limb) = nullptr;
    void (*AddLightMapUniverse)() = nullptr;
    void (*AddLightMapLight)(float x, float y, float z, float range, float red, float green, float blue,
                             float brightness, int flag) = nullptr;
    void (*ClearLightMapper)() = nullptr;
    void (*BuildLightMaps)(int size, int quality, const char* folder) = nullptr;
};
void BindUniverseCommands(const UniverseCommandServices& services);

// ---- Services of the engine's tools ----------------------------------------------------------
// Creates the effect of an effect file on `device` as LoadEffect finds and creates it (the file in
// its own folder with its includes beside it, then the data folder's places, then a repaired copy);
// the effect checker korvo-fxcheck checks files through it. Null when every attempt fails, `errors`
// holding the last attempt's error lines; `scanFolder` receives the folder the effect's own file
// names are read from. The working folder is the same after as before.
effect::Effect* CreateEffectAsLoaded(gfx::Device* device, const std::string& name, std::string* errors,
                                     std::string* scanFolder);

}  // namespace korvo::objects
