// The rows of the object command table whose bodies are not in this program yet: each records
// 116 (command not provided) and changes nothing. The entries that convert their arguments (byte
// flags to their low 8 bits, integers to floats, short forms with their fixed values) already do
// so and call the long form or the body, so that only these bodies change when their Parts land.
#include "core/errors.h"
#include "objects/commands_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

namespace {

// A byte-flag argument: the low 8 bits of the 32-bit value.
uint8_t Flag(int value) { return uint8_t(uint32_t(value) & 0xFFu); }

}  // namespace

// ---- Construction and effects -------------------------------------------------------------------
void MakeEmptyMeshObject(int, int, int, int) { RecordNotProvided(); }
void MakeObjectFromMesh(int, int, int) { RecordNotProvided(); }
void MakeObjectFromLimb(int newObject, int source, int limb) {
    MakeObjectFromLimb(newObject, source, limb, 0);
}
void MakeObjectFromLimb(int, int, int, int) { RecordNotProvided(); }
void MakeSphereObject(int object, float size) { MakeSphereObject(object, size, 12, 12); }
void MakeSphereObject(int, float, int, int) { RecordNotProvided(); }
void MakeBoxObject(int, float, float, float) { RecordNotProvided(); }
void MakeCubeObject(int object, float size) { MakeBoxObject(object, size, size, size); }
void MakePyramidObject(int, float) { RecordNotProvided(); }
void MakeCylinderObject(int, float) { RecordNotProvided(); }
void MakeConeObject(int, float) { RecordNotProvided(); }
void MakePlaneObject(int, float, float) { RecordNotProvided(); }
void MakeSquarePlaneObject(int object, int size) { MakePlaneObject(object, float(size), float(size)); }
void MakeTriangleObject(int, float, float, float, float, float, float, float, float, float) {
    RecordNotProvided();
}

// ---- Meshes and vertex data ---------------------------------------------------------------------
void LoadMesh(const char*, int) { RecordNotProvided(); }
void SaveMesh(const char*, int) { RecordNotProvided(); }
void DeleteMesh(int) { RecordNotProvided(); }
void MakeMeshFromObject(int, int) { RecordNotProvided(); }
void MakeReducedMesh(int, int, int) { RecordNotProvided(); }
void MakeVoxelMesh(int, int, int, int, int, int) { RecordNotProvided(); }
int MeshExist(int) {
    RecordNotProvided();
    return 0;
}
void LockVertexDataForLimb(int object, int limb) { LockVertexDataForLimb(object, limb, 1); }
void LockVertexDataForLimb(int, int, int) { RecordNotProvided(); }
void LockVertexDataForMesh(int) { RecordNotProvided(); }
void UnlockVertexData() { RecordNotProvided(); }
void SetVertexDataPosition(int, float, float, float) { RecordNotProvided(); }
void SetVertexDataNormals(int, float, float, float) { RecordNotProvided(); }
void SetVertexDataDiffuse(int, uint32_t) { RecordNotProvided(); }
void SetVertexDataUV(int, float, float) { RecordNotProvided(); }
void SetVertexDataUV(int, int, float, float) { RecordNotProvided(); }
void SetVertexDataSize(int, float) { RecordNotProvided(); }
void SetIndexData(int, int) { RecordNotProvided(); }
int GetIndexData(int) {
    RecordNotProvided();
    return 0;
}
int GetVertexDataVertexCount() {
    RecordNotProvided();
    return 0;
}
int GetVertexDataIndexCount() {
    RecordNotProvided();
    return 0;
}
float GetVertexDataPositionX(int) {
    RecordNotProvided();
    return 0;
}
float GetVertexDataPositionY(int) {
    RecordNotProvided();
    return 0;
}
float GetVertexDataPositionZ(int) {
    RecordNotProvided();
    return 0;
}
float GetVertexDataNormalsX(int) {
    RecordNotProvided();
    return 0;
}
float GetVertexDataNormalsY(int) {
    RecordNotProvided();
    return 0;
}
float GetVertexDataNormalsZ(int) {
    RecordNotProvided();
    return 0;
}
uint32_t GetVertexDataDiffuse(int) {
    RecordNotProvided();
    return 0;
}
float GetVertexDataU(int) {
    RecordNotProvided();
    return 0;
}
float GetVertexDataV(int) {
    RecordNotProvided();
    return 0;
}
float GetVertexDataUOfSet(int, int) {
    RecordNotProvided();
    return 0;
}
float GetVertexDataVOfSet(int, int) {
    RecordNotProvided();
    return 0;
}
void AddMeshToVertexData(int) { RecordNotProvided(); }
void DeleteMeshFromVertexData(int, int, int, int) { RecordNotProvided(); }
void PerformCSGMergeOnVertexData(int) { RecordNotProvided(); }
void PerformCSGClipBothOnVertexData(int) { RecordNotProvided(); }
void PerformCSGClipFirstOnVertexData(int) { RecordNotProvided(); }

// ---- Render properties (byte flags: the low 8 bits) ---------------------------------------------
void SetObject(int object, int solid, int transparency, int cull) {
    body::SetObject(object, Flag(solid), Flag(transparency), Flag(cull), 0, 0, 0, 0, 0);
}
void SetObject(int object, int solid, int transparency, int cull, int filter) {
    body::SetObject(object, Flag(solid), Flag(transparency), Flag(cull), 1, filter, 0, 0, 0);
}
void SetObject(int object, int solid, int transparency, int cull, int filter, int light) {
    body::SetObject(object, Flag(solid), Flag(transparency), Flag(cull), 2, filter, Flag(light), 0, 0);
}
void SetObject(int object, int solid, int transparency, int cull, int filter, int light, int fog) {
    body::SetObject(object, Flag(solid), Flag(transparency), Flag(cull), 3, filter, Flag(light), Flag(fog),
                    0);
}
void SetObject(int object, int solid, int transparency, int cull, int filter, int light, int fog,
               int ambient) {
    body::SetObject(object, Flag(solid), Flag(transparency), Flag(cull), 4, filter, Flag(light), Flag(fog),
                    Flag(ambient));
}
void SetObjectWireframe(int object, int flag) { body::SetObjectWireframe(object, Flag(flag)); }
void SetObjectTransparency(int, int) { RecordNotProvided(); }
void SetObjectCull(int object, int mode) { body::SetObjectCull(object, Flag(mode)); }
void SetObjectFilter(int, int) { RecordNotProvided(); }
void SetObjectFilterStage(int, int, int) { RecordNotProvided(); }
void SetObjectLight(int object, int flag) { body::SetObjectLight(object, Flag(flag)); }
void SetObjectFog(int object, int flag) { body::SetObjectFog(object, Flag(flag)); }
void SetObjectAmbient(int object, int flag) { body::SetObjectAmbient(object, Flag(flag)); }
void DisableObjectZRead(int) { RecordNotProvided(); }
void EnableObjectZRead(int) { RecordNotProvided(); }
void DisableObjectZWrite(int) { RecordNotProvided(); }
void EnableObjectZWrite(int) { RecordNotProvided(); }
void DisableObjectZBias(int) { RecordNotProvided(); }
void EnableObjectZBias(int, float, float) { RecordNotProvided(); }
void ColourObject(int, uint32_t) { RecordNotProvided(); }
void SetObjectDiffuse(int, uint32_t) { RecordNotProvided(); }
void SetObjectAmbience(int, uint32_t) { RecordNotProvided(); }
void SetObjectSpecular(int, uint32_t) { RecordNotProvided(); }
void SetObjectSpecularPower(int, float) { RecordNotProvided(); }
void SetObjectEmissive(int, uint32_t) { RecordNotProvided(); }
void FadeObject(int, float) { RecordNotProvided(); }
void FadeObject(int object, int percent) { FadeObject(object, float(percent)); }
void SetObjectAlpha(int, float) { RecordNotProvided(); }
void SetObjectAlpha(int object, int percent) { SetObjectAlpha(object, float(percent)); }
void GhostObjectOn(int object) { GhostObjectOn(object, -1); }
void GhostObjectOn(int, int) { RecordNotProvided(); }
void GhostObjectOff(int) { RecordNotProvided(); }
void HideObject(int) { RecordNotProvided(); }
void ShowObject(int) { RecordNotProvided(); }
void LockObjectOn(int) { RecordNotProvided(); }
void LockObjectOff(int) { RecordNotProvided(); }
void EnableObjectOnTop(int) { RecordNotProvided(); }
void DisableObjectOnTop(int) { RecordNotProvided(); }
void SetObjectRotationXYZ(int) { RecordNotProvided(); }
void SetObjectRotationZYX(int) { RecordNotProvided(); }
void SetObjectFOV(int, float) { RecordNotProvided(); }
void SetObjectIdentityWorld(int, int) { RecordNotProvided(); }
void SetObjectWorldMatrix(int, const float*) { RecordNotProvided(); }
void FixObjectPivot(int) { RecordNotProvided(); }
void SetObjectToObjectOrientation(int, int) { RecordNotProvided(); }
void SetObjectToLimbOrientation(int, int, int) { RecordNotProvided(); }
void SetObjectMipmapBias(int object, float bias) { SetObjectMipmapBias(object, -1, bias); }
void SetObjectMipmapBias(int, int, float) { RecordNotProvided(); }
void ShowObjectBounds(int object) { ShowObjectBounds(object, 0); }
void ShowObjectBounds(int, int) { RecordNotProvided(); }
void ShowLimbBounds(int, int) { RecordNotProvided(); }
void HideObjectBounds(int) { RecordNotProvided(); }

// ---- Textures and mapping -----------------------------------------------------------------------
void TextureObject(int, int) { RecordNotProvided(); }
void TextureObjectStage(int, int, int) { RecordNotProvided(); }
void ScrollObjectTexture(int, float, float) { RecordNotProvided(); }
void ScaleObjectTexture(int object, float u, float v) { ScaleObjectTexture(object, 0, u, v); }
void ScaleObjectTexture(int, int, float, float) { RecordNotProvided(); }
void SmoothObjectNormals(int, float) { RecordNotProvided(); }
void SmoothObjectNormals(int object, int percent) { SmoothObjectNormals(object, float(percent)); }
void GenerateObjectNormals(int) { RecordNotProvided(); }
void SetObjectTextureMode(int object, int addressMode, int mipFilter) {
    SetObjectTextureMode(object, 0, addressMode, mipFilter);
}
void SetObjectTextureMode(int, int, int, int) { RecordNotProvided(); }
void SetObjectMappingModulate(int, int) { RecordNotProvided(); }
void SetObjectMappingSphere(int, int) { RecordNotProvided(); }
void SetObjectMappingAdd(int, int) { RecordNotProvided(); }
void SetObjectMappingBlend(int, int, int, int, int) { RecordNotProvided(); }
void SetObjectMappingBlend(int object, int image, int operation) {
    SetObjectMappingBlend(object, 1, image, 3, operation);
}
void SetObjectStageModulate(int, int, int) { RecordNotProvided(); }
void SetObjectMappingCube(int, int, int, int, int, int, int) { RecordNotProvided(); }

// ---- Bodies of the byte-flag rows ---------------------------------------------------------------
namespace body {
void SetObject(int, uint8_t, uint8_t, uint8_t, int, int, uint8_t, uint8_t, uint8_t) { RecordNotProvided(); }
void SetObjectWireframe(int, uint8_t) { RecordNotProvided(); }
void SetObjectCull(int, uint8_t) { RecordNotProvided(); }
void SetObjectLight(int, uint8_t) { RecordNotProvided(); }
void SetObjectFog(int, uint8_t) { RecordNotProvided(); }
void SetObjectAmbient(int, uint8_t) { RecordNotProvided(); }
}  // namespace body

}  // namespace korvo::objects
