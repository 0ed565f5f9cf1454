// The objects commands against the table in objects/objects.h.
#include "objects/objects.h"
#include "startup/bad_calls.h"
#include "vectors/vectors.h"

#include <array>
#include <fstream>

namespace korvo::objects {
namespace {

using test::BadCall;
using test::BadCalls;
using test::Gives;
using test::Scratch;

// Runs the object commands against numbers that are missing, freed or out of range and against bad
// values, and compares the error each call records and, where a row gives one, its answer. A table
// of plain calls shares a number n, a default code and exceptions by command name; Expected rows
// carry their own result. The other arguments name things the tests have made, so that n is what
// fails. Objects, meshes, effects and the universe are state of the library, so the tests delete
// or restore what they change.
TEST_F(BadCalls, Objects) {
    // Mesh 1 there, so that the commands that take one reach their object check.
    MakeCubeObject(30, 1.0f);
    // The mesh has to be taken while cube 30 is there, and it outlives the cube. Without it
    // ChangeLimbMesh(n, 1, 1) would have two bad numbers, and the mesh's code could come in place
    // of the object's.
    MakeMeshFromObject(1, 30);
    DeleteObject(30);
    // Overloads have rows of their own, so the type of a literal counts: 1 and 1.0f keep the int
    // and float calls apart. The matrix rows get room for 16 floats, so the pointer is not what is
    // wrong with them. MakeEmptyMeshObject stands here, unlike the other makes, because it wants
    // an object under n already and gives 7008 for 5.
    const BadCall uses[] = {
        KORVO_BAD_CALL(SaveObject, "bad.x", n),
        KORVO_BAD_CALL(DeleteObject, n),
        KORVO_BAD_CALL(AddLODToObject, n, 1, 1, 1.0f),
        KORVO_BAD_CALL(AddObjectDeleteCallback, n, {}, 1),
        KORVO_BAD_CALL(GetObjectRecordChecked, n),
        KORVO_BAD_CALL(UpdateObjectBounds, n),
        KORVO_BAD_CALL(AddLimb, n, 1, 1),
        KORVO_BAD_CALL(RemoveLimb, n, 1),
        KORVO_BAD_CALL(LinkLimb, n, 1, 1),
        KORVO_BAD_CALL(OffsetLimb, n, 1, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(RotateLimb, n, 1, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(RotateLimb, n, 1, 1.0f, 1.0f, 1.0f, 1),
        KORVO_BAD_CALL(ScaleLimb, n, 1, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(ScaleLimb, n, 1, 1.0f, 1.0f, 1.0f, 1),
        KORVO_BAD_CALL(HideLimb, n, 1),
        KORVO_BAD_CALL(ShowLimb, n, 1),
        KORVO_BAD_CALL(ChangeLimbMesh, n, 1, 1),
        KORVO_BAD_CALL(TextureLimb, n, 1, 1),
        KORVO_BAD_CALL(TextureLimbStage, n, 1, 1, 1),
        KORVO_BAD_CALL(ColourLimb, n, 1, 1),
        KORVO_BAD_CALL(ScrollLimbTexture, n, 1, 1.0f, 1.0f),
        KORVO_BAD_CALL(ScaleLimbTexture, n, 1, 1.0f, 1.0f),
        KORVO_BAD_CALL(SmoothLimbNormals, n, 1, 1.0f),
        KORVO_BAD_CALL(SmoothLimbNormals, n, 1, 1),
        KORVO_BAD_CALL(GenerateLimbNormals, n, 1),
        KORVO_BAD_CALL(LimbExist, n, 1),
        KORVO_BAD_CALL(LimbValid, n, 1),
        KORVO_BAD_CALL(LimbOffsetX, n, 1),
        KORVO_BAD_CALL(LimbOffsetY, n, 1),
        KORVO_BAD_CALL(LimbOffsetZ, n, 1),
        KORVO_BAD_CALL(LimbAngleX, n, 1),
        KORVO_BAD_CALL(LimbAngleY, n, 1),
        KORVO_BAD_CALL(LimbAngleZ, n, 1),
        KORVO_BAD_CALL(LimbPositionX, n, 1),
        KORVO_BAD_CALL(LimbPositionY, n, 1),
        KORVO_BAD_CALL(LimbPositionZ, n, 1),
        KORVO_BAD_CALL(LimbDirectionX, n, 1),
        KORVO_BAD_CALL(LimbDirectionY, n, 1),
        KORVO_BAD_CALL(LimbDirectionZ, n, 1),
        KORVO_BAD_CALL(LimbScaleX, n, 1),
        KORVO_BAD_CALL(LimbScaleY, n, 1),
        KORVO_BAD_CALL(LimbScaleZ, n, 1),
        KORVO_BAD_CALL(LimbTexture, n, 1),
        KORVO_BAD_CALL(LimbVisible, n, 1),
        KORVO_BAD_CALL(LimbTextureName, n, 1),
        KORVO_BAD_CALL(LimbTextureName, nullptr, n, 1),
        KORVO_BAD_CALL(LimbName, n, 1),
        KORVO_BAD_CALL(LimbName, nullptr, n, 1),
        KORVO_BAD_CALL(GetObjectLimbCount, n),
        KORVO_BAD_CALL(PerformChecklistForObjectLimbs, n),
        KORVO_BAD_CALL(GetLimbWorldMatrix, n, 1, Scratch<std::array<float, 16>>()->data()),
        KORVO_BAD_CALL(PlayObject, n),
        KORVO_BAD_CALL(PlayObjectFrom, n, 1),
        KORVO_BAD_CALL(PlayObjectRange, n, 1, 1),
        KORVO_BAD_CALL(LoopObject, n),
        KORVO_BAD_CALL(LoopObjectFrom, n, 1),
        KORVO_BAD_CALL(LoopObjectRange, n, 1, 1),
        KORVO_BAD_CALL(StopObject, n),
        KORVO_BAD_CALL(SetObjectSpeed, n, 1),
        KORVO_BAD_CALL(SetObjectInterpolation, n, 1),
        KORVO_BAD_CALL(SetObjectFrame, n, 1),
        KORVO_BAD_CALL(SetObjectFrame, n, 1.0f),
        KORVO_BAD_CALL(SetObjectFrame, n, 1.0f, 1),
        KORVO_BAD_CALL(AppendObjectAnimation, "bad.x", n, 1),
        KORVO_BAD_CALL(ObjectPlaying, n),
        KORVO_BAD_CALL(ObjectLooping, n),
        KORVO_BAD_CALL(ObjectFrame, n),
        KORVO_BAD_CALL(IntersectObject, n, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(ObjectSize, n),
        KORVO_BAD_CALL(ObjectSize, n, 1),
        KORVO_BAD_CALL(ObjectSizeX, n),
        KORVO_BAD_CALL(ObjectSizeX, n, 1),
        KORVO_BAD_CALL(ObjectSizeY, n),
        KORVO_BAD_CALL(ObjectSizeY, n, 1),
        KORVO_BAD_CALL(ObjectSizeZ, n),
        KORVO_BAD_CALL(ObjectSizeZ, n, 1),
        KORVO_BAD_CALL(ObjectVisible, n),
        KORVO_BAD_CALL(ScaleObject, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(PositionObject, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(RotateObject, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(XRotateObject, n, 1.0f),
        KORVO_BAD_CALL(YRotateObject, n, 1.0f),
        KORVO_BAD_CALL(ZRotateObject, n, 1.0f),
        KORVO_BAD_CALL(PointObject, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(MoveObject, n, 1.0f),
        KORVO_BAD_CALL(MoveObjectLeft, n, 1.0f),
        KORVO_BAD_CALL(MoveObjectRight, n, 1.0f),
        KORVO_BAD_CALL(MoveObjectUp, n, 1.0f),
        KORVO_BAD_CALL(MoveObjectDown, n, 1.0f),
        KORVO_BAD_CALL(TurnObjectLeft, n, 1.0f),
        KORVO_BAD_CALL(TurnObjectRight, n, 1.0f),
        KORVO_BAD_CALL(PitchObjectUp, n, 1.0f),
        KORVO_BAD_CALL(PitchObjectDown, n, 1.0f),
        KORVO_BAD_CALL(RollObjectLeft, n, 1.0f),
        KORVO_BAD_CALL(RollObjectRight, n, 1.0f),
        KORVO_BAD_CALL(ObjectPositionX, n),
        KORVO_BAD_CALL(ObjectPositionY, n),
        KORVO_BAD_CALL(ObjectPositionZ, n),
        KORVO_BAD_CALL(ObjectAngleX, n),
        KORVO_BAD_CALL(ObjectAngleY, n),
        KORVO_BAD_CALL(ObjectAngleZ, n),
        KORVO_BAD_CALL(SetObjectCollisionOn, n),
        KORVO_BAD_CALL(SetObjectCollisionOff, n),
        KORVO_BAD_CALL(SetObjectCollisionBox, n, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1),
        KORVO_BAD_CALL(DeleteObjectCollisionBox, n),
        KORVO_BAD_CALL(SetObjectCollisionToSpheres, n),
        KORVO_BAD_CALL(SetObjectCollisionToBoxes, n),
        KORVO_BAD_CALL(SetObjectCollisionToPolygons, n),
        KORVO_BAD_CALL(SetObjectRadius, n, 1.0f),
        KORVO_BAD_CALL(SetObjectAutoCollision, n, 1.0f, 1),
        KORVO_BAD_CALL(GetObjectCollisionRadius, n),
        KORVO_BAD_CALL(GetCollisionCentreOffsetX, n),
        KORVO_BAD_CALL(GetCollisionCentreOffsetY, n),
        KORVO_BAD_CALL(GetCollisionCentreOffsetZ, n),
        KORVO_BAD_CALL(GlueObjectToLimb, n, 1, 1),
        KORVO_BAD_CALL(GlueObjectToLimb, n, 1, 1, 1),
        KORVO_BAD_CALL(UnglueObject, n),
        KORVO_BAD_CALL(SetObjectToCameraOrientation, n),
        KORVO_BAD_CALL(ObjectContainsBox, n, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(LockVertexDataForLimb, n, 1),
        KORVO_BAD_CALL(LockVertexDataForLimb, n, 1, 1),
        KORVO_BAD_CALL(SetObject, n, 1, 1, 1),
        KORVO_BAD_CALL(SetObject, n, 1, 1, 1, 1),
        KORVO_BAD_CALL(SetObject, n, 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(SetObject, n, 1, 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(SetObject, n, 1, 1, 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(SetObjectWireframe, n, 1),
        KORVO_BAD_CALL(SetObjectTransparency, n, 1),
        KORVO_BAD_CALL(SetObjectCull, n, 1),
        KORVO_BAD_CALL(SetObjectFilter, n, 1),
        KORVO_BAD_CALL(SetObjectFilterStage, n, 1, 1),
        KORVO_BAD_CALL(SetObjectLight, n, 1),
        KORVO_BAD_CALL(SetObjectFog, n, 1),
        KORVO_BAD_CALL(SetObjectAmbient, n, 1),
        KORVO_BAD_CALL(DisableObjectZRead, n),
        KORVO_BAD_CALL(EnableObjectZRead, n),
        KORVO_BAD_CALL(DisableObjectZWrite, n),
        KORVO_BAD_CALL(EnableObjectZWrite, n),
        KORVO_BAD_CALL(DisableObjectZBias, n),
        KORVO_BAD_CALL(EnableObjectZBias, n, 1.0f, 1.0f),
        KORVO_BAD_CALL(ColourObject, n, 1),
        KORVO_BAD_CALL(SetObjectDiffuse, n, 1),
        KORVO_BAD_CALL(SetObjectAmbience, n, 1),
        KORVO_BAD_CALL(SetObjectSpecular, n, 1),
        KORVO_BAD_CALL(SetObjectSpecularPower, n, 1.0f),
        KORVO_BAD_CALL(SetObjectEmissive, n, 1),
        KORVO_BAD_CALL(FadeObject, n, 1.0f),
        KORVO_BAD_CALL(FadeObject, n, 1),
        KORVO_BAD_CALL(SetObjectAlpha, n, 1.0f),
        KORVO_BAD_CALL(SetObjectAlpha, n, 1),
        KORVO_BAD_CALL(GhostObjectOn, n),
        KORVO_BAD_CALL(GhostObjectOn, n, 1),
        KORVO_BAD_CALL(GhostObjectOff, n),
        KORVO_BAD_CALL(HideObject, n),
        KORVO_BAD_CALL(ShowObject, n),
        KORVO_BAD_CALL(LockObjectOn, n),
        KORVO_BAD_CALL(LockObjectOff, n),
        KORVO_BAD_CALL(EnableObjectOnTop, n),
        KORVO_BAD_CALL(DisableObjectOnTop, n),
        KORVO_BAD_CALL(SetObjectRotationXYZ, n),
        KORVO_BAD_CALL(SetObjectRotationZYX, n),
        KORVO_BAD_CALL(SetObjectFOV, n, 1.0f),
        KORVO_BAD_CALL(SetObjectIdentityWorld, n, 1),
        KORVO_BAD_CALL(SetObjectWorldMatrix, n, Scratch<std::array<float, 16>>()->data()),
        KORVO_BAD_CALL(FixObjectPivot, n),
        KORVO_BAD_CALL(SetObjectToObjectOrientation, n, 1),
        KORVO_BAD_CALL(SetObjectToLimbOrientation, n, 1, 1),
        KORVO_BAD_CALL(SetObjectMipmapBias, n, 1.0f),
        KORVO_BAD_CALL(SetObjectMipmapBias, n, 1, 1.0f),
        KORVO_BAD_CALL(ShowObjectBounds, n),
        KORVO_BAD_CALL(ShowObjectBounds, n, 1),
        KORVO_BAD_CALL(ShowLimbBounds, n, 1),
        KORVO_BAD_CALL(HideObjectBounds, n),
        KORVO_BAD_CALL(TextureObject, n, 1),
        KORVO_BAD_CALL(TextureObjectStage, n, 1, 1),
        KORVO_BAD_CALL(ScrollObjectTexture, n, 1.0f, 1.0f),
        KORVO_BAD_CALL(ScaleObjectTexture, n, 1.0f, 1.0f),
        KORVO_BAD_CALL(ScaleObjectTexture, n, 1, 1.0f, 1.0f),
        KORVO_BAD_CALL(SmoothObjectNormals, n, 1.0f),
        KORVO_BAD_CALL(SmoothObjectNormals, n, 1),
        KORVO_BAD_CALL(GenerateObjectNormals, n),
        KORVO_BAD_CALL(SetObjectTextureMode, n, 1, 1),
        KORVO_BAD_CALL(SetObjectTextureMode, n, 1, 1, 1),
        KORVO_BAD_CALL(SetObjectMappingModulate, n, 1),
        KORVO_BAD_CALL(SetObjectMappingSphere, n, 1),
        KORVO_BAD_CALL(SetObjectMappingAdd, n, 1),
        KORVO_BAD_CALL(SetObjectMappingBlend, n, 1, 1, 1, 1),
        KORVO_BAD_CALL(SetObjectMappingBlend, n, 1, 1),
        KORVO_BAD_CALL(SetObjectStageModulate, n, 1, 1),
        KORVO_BAD_CALL(SetObjectMappingCube, n, 1, 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(SetBumpMappingOn, n, 1),
        KORVO_BAD_CALL(SetCartoonShadingOn, n, 1, 1),
        KORVO_BAD_CALL(SetRainbowShadingOn, n, 1),
        KORVO_BAD_CALL(SetShadowOn, n),
        KORVO_BAD_CALL(SetShadowOn, n, 1, 1, 1),
        KORVO_BAD_CALL(SetReflectionOn, n),
        KORVO_BAD_CALL(SetStencilEffectsOff, n),
        KORVO_BAD_CALL(SetVertexShaderOn, n, 1),
        KORVO_BAD_CALL(SetVertexShaderOff, n),
        KORVO_BAD_CALL(ConvertObjectFVF, n, 1),
        KORVO_BAD_CALL(SetPixelShaderOn, n, 1),
        KORVO_BAD_CALL(SetPixelShaderOff, n),
        KORVO_BAD_CALL(SetObjectEffect, n, 1),
        KORVO_BAD_CALL(SetLimbEffect, n, 1, 1),
        KORVO_BAD_CALL(AddObjectToUniverse, n, 1, 1, 1, 1),
        KORVO_BAD_CALL(AddLimbToUniverse, n, 1, 1, 1, 1, 1),
        KORVO_BAD_CALL(AttachObjectToUniverse, n),
        KORVO_BAD_CALL(DetachObjectFromUniverse, n),
        KORVO_BAD_CALL(AddLightMapObject, n),
        KORVO_BAD_CALL(AddLightMapLimb, n, 1),
        KORVO_BAD_CALL(MakeEmptyMeshObject, n, 0x2, 3, 0),
        KORVO_BAD_CALL(MakeMeshFromObject, 2, n),
        KORVO_BAD_CALL(ObjectCollision, n, 0),
        KORVO_BAD_CALL(ObjectHit, n, 0),
        KORVO_BAD_CALL(LimbCollision, n, -1, n, -1),
        KORVO_BAD_CALL(LimbHit, n, -1, n, -1),
        KORVO_BAD_CALL(PerformCSGMerge, n, n),
        KORVO_BAD_CALL(PerformCSGCutByBox, n, n),
    };
    // DeleteObject, and the universe's and light-mapper's adds, of a number without an object do
    // nothing; the limb tests answer -1, their no contact.
    const test::Exceptions silent = test::Each(
        {"DeleteObject", "AddObjectToUniverse", "AddLimbToUniverse", "AddLightMapObject", "AddLightMapLimb"},
        {});
    // An exception replaces the default for its command, so the two limb tests have to name the
    // code again beside their answer: rule(7006) asks LimbCollision for 7006 and -1. The names in
    // silent are carried over, and stay without an error for a number out of range too.
    const auto rule = [&](int32_t code) {
        return test::Each({"LimbCollision", "LimbHit"}, {code, -1}, silent);
    };
    // The inner lambda holds its own copy of n because it is called after this one has returned.
    // GetObjectRecordChecked is also a row of the table, expected to record 7008 or 7006 for such
    // a number, so the check can leave an error of its own behind.
    const auto none = [](int n) { return [n] { return GetObjectRecordChecked(n) == nullptr; }; };
    test::ExpectGives("missing", uses, 5, {7008}, rule(7008), none(5));
    MakeCubeObject(6, 1.0f);
    DeleteObject(6);
    // Number 6 was an object a moment ago and must now answer just as 5 did, so a deletion may
    // leave nothing that a command still takes for an object.
    test::ExpectGives("freed", uses, 6, {7008}, rule(7008), none(6));
    // 7006 in place of 7008 tells a number that cannot hold an object from one that merely has
    // none. -1 is tried beside 0 because a negative number read as unsigned would turn into a very
    // large one.
    for (int n : {0, -1, 22000001}) test::ExpectGives("out of range", uses, n, {7006}, rule(7006), none(n));
    // MakeMeshFromObject(2, n) has by now run with 5, 6, 0, -1 and 22000001, and no refused call
    // may have left a mesh under its target.
    EXPECT_EQ(MeshExist(2), 0);

    // Makes into a number in use or out of range, sources that are not there, values out of range.
    MakeCubeObject(7, 1.0f);
    // With n = 7 a make meets a number in use, and n + 1 = 8 is the free target for rows that must
    // get further: CloneObject(8, 99) gives 7008 for its source. SetObjectEffectFile gives 105 for
    // the file although object 8 is not there either. MakeEmptyMeshObject finds object 7 and so
    // reaches its third argument, where -1 and 67108865 give 7002.
    const test::Expected values[] = {
        {KORVO_BAD_CALL(MakeCubeObject, n, 1.0f), {7007}},
        {KORVO_BAD_CALL(MakeSphereObject, n + 1, 1.0f, 0, 0), {7029}},
        {KORVO_BAD_CALL(MakeBoxObject, 0, 1.0f, 1.0f, 1.0f), {7006}},
        {KORVO_BAD_CALL(CloneObject, n, n), {7007}},
        {KORVO_BAD_CALL(CloneObject, n + 1, 99), {7008}},
        {KORVO_BAD_CALL(InstanceObject, n + 1, 99), {7008}},
        {KORVO_BAD_CALL(LoadObject, "none.x", n + 1), {105}},
        {KORVO_BAD_CALL(LoadObject, nullptr, n + 1), {105}},
        {KORVO_BAD_CALL(SetObjectEffectFile, n + 1, "none.fx", 1), {105}},
        {KORVO_BAD_CALL(SaveObject, "cube.x", n), {7030}},
        {KORVO_BAD_CALL(AddLODToObject, n, n, 2, 10.0f), {7031}},
        {KORVO_BAD_CALL(GlueObjectToLimb, n, n, 0), {7031}},
        {KORVO_BAD_CALL(AppendObjectAnimation, "none.x", n, 0), {7602}},
        {KORVO_BAD_CALL(SetObjectMappingCube, n, 0, 1, 1, 1, 1, 1), {501}},
        {KORVO_BAD_CALL(SetObjectMappingCube, n, 99, 99, 99, 99, 99, 99), {502}},
        {KORVO_BAD_CALL(TextureObject, n, 99), {}},
        {KORVO_BAD_CALL(ScaleObject, n, 1e30f, 1e30f, 1e30f), {}},
        {KORVO_BAD_CALL(MakeBoxObject, n + 1, -1.0f, 1.0f, 1.0f), {}},
        {KORVO_BAD_CALL(SetObjectTransparency, n, 99), {}},
        {KORVO_BAD_CALL(SetObjectFrame, n, 1000), {}},
        {KORVO_BAD_CALL(ObjectFrame, n), {0, 1000}},
        {KORVO_BAD_CALL(SetObjectSpeed, n, -50), {}},
        {KORVO_BAD_CALL(GetStatistic, 99), {}},
        {KORVO_BAD_CALL(UnsupportedCommandA), {116}},
        {KORVO_BAD_CALL(MakeConeObject, n, 1.0f), {7007}},
        {KORVO_BAD_CALL(MakePlaneObject, n, 1.0f, 1.0f), {7007}},
        {KORVO_BAD_CALL(MakeCylinderObject, 0, 1.0f), {7006}},
        {KORVO_BAD_CALL(MakePyramidObject, 22000001, 1.0f), {7006}},
        {KORVO_BAD_CALL(MakeEmptyMeshObject, n, 0x2, -1, 0), {7002}},
        {KORVO_BAD_CALL(MakeEmptyMeshObject, n, 274, 67108865, 0), {7002}},
        {KORVO_BAD_CALL(LimbCollision, n, 99, n, -1), {0, -1}},
        {KORVO_BAD_CALL(LimbHit, n, 99, n, 0), {0, -1}},
        {KORVO_BAD_CALL(DeleteObjects, 50, 60), {}},
        {KORVO_BAD_CALL(PickObject, 0, 0, 50, 60), {}},
    };
    // The rows depend on their order. ObjectFrame expects the 1000 that SetObjectFrame has just
    // set, with no error, and the box of negative size goes into 8 after the sphere, clone,
    // instance and load rows, which need 8 free. The checks below read the state the rows leave in
    // objects 7 and 8.
    test::ExpectEach("values", values, 7);
    // The scale is in percent, so 1e30 is a factor of 1e30 / 100 = 1e28. ObjectSize(7, 1) includes
    // it and ObjectSize(7) does not. The product stays below the largest float, about 3.4e38, so
    // two finite numbers are compared.
    EXPECT_FLOAT_EQ(ObjectSize(7, 1), ObjectSize(7) * 1e28f) << "the scale is taken as given";
    EXPECT_NE(GetObjectRecordChecked(8), nullptr) << "a box of a negative size is made, inside out";
    DeleteObjects(7, 8);
    DeleteMesh(1);
}

// Limbs of a cube that has only its root (limb 0), meshes, the vertex data without a lock.
TEST_F(BadCalls, ObjectLimbsAndMeshes) {
    // Cube 10 has the limbs under test. Cube 11 is the second object for the glue and orientation
    // rows and the source of mesh 1, which leaves the limb number as the one bad argument.
    MakeCubeObject(10, 1.0f);
    MakeCubeObject(11, 1.0f);
    MakeMeshFromObject(1, 11);
    // The object is fixed here and n is the limb. MakeObjectFromLimb aims at 12, which is free, so
    // its refusal has to come from the limb; the mesh table below uses 12 as a free target again.
    const BadCall limbs[] = {
        KORVO_BAD_CALL(RemoveLimb, 10, n),
        KORVO_BAD_CALL(OffsetLimb, 10, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(RotateLimb, 10, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(RotateLimb, 10, n, 1.0f, 1.0f, 1.0f, 1),
        KORVO_BAD_CALL(ScaleLimb, 10, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(ScaleLimb, 10, n, 1.0f, 1.0f, 1.0f, 1),
        KORVO_BAD_CALL(HideLimb, 10, n),
        KORVO_BAD_CALL(ShowLimb, 10, n),
        KORVO_BAD_CALL(ChangeLimbMesh, 10, n, 1),
        KORVO_BAD_CALL(TextureLimb, 10, n, 1),
        KORVO_BAD_CALL(TextureLimbStage, 10, n, 1, 1),
        KORVO_BAD_CALL(ColourLimb, 10, n, 1),
        KORVO_BAD_CALL(ScrollLimbTexture, 10, n, 1.0f, 1.0f),
        KORVO_BAD_CALL(ScaleLimbTexture, 10, n, 1.0f, 1.0f),
        KORVO_BAD_CALL(SmoothLimbNormals, 10, n, 1.0f),
        KORVO_BAD_CALL(SmoothLimbNormals, 10, n, 1),
        KORVO_BAD_CALL(GenerateLimbNormals, 10, n),
        KORVO_BAD_CALL(LimbExist, 10, n),
        KORVO_BAD_CALL(LimbValid, 10, n),
        KORVO_BAD_CALL(LimbOffsetX, 10, n),
        KORVO_BAD_CALL(LimbOffsetY, 10, n),
        KORVO_BAD_CALL(LimbOffsetZ, 10, n),
        KORVO_BAD_CALL(LimbAngleX, 10, n),
        KORVO_BAD_CALL(LimbAngleY, 10, n),
        KORVO_BAD_CALL(LimbAngleZ, 10, n),
        KORVO_BAD_CALL(LimbPositionX, 10, n),
        KORVO_BAD_CALL(LimbPositionY, 10, n),
        KORVO_BAD_CALL(LimbPositionZ, 10, n),
        KORVO_BAD_CALL(LimbDirectionX, 10, n),
        KORVO_BAD_CALL(LimbDirectionY, 10, n),
        KORVO_BAD_CALL(LimbDirectionZ, 10, n),
        KORVO_BAD_CALL(LimbScaleX, 10, n),
        KORVO_BAD_CALL(LimbScaleY, 10, n),
        KORVO_BAD_CALL(LimbScaleZ, 10, n),
        KORVO_BAD_CALL(LimbTexture, 10, n),
        KORVO_BAD_CALL(LimbVisible, 10, n),
        KORVO_BAD_CALL(LimbTextureName, 10, n),
        KORVO_BAD_CALL(LimbTextureName, nullptr, 10, n),
        KORVO_BAD_CALL(LimbName, 10, n),
        KORVO_BAD_CALL(LimbName, nullptr, 10, n),
        KORVO_BAD_CALL(GetLimbWorldMatrix, 10, n, Scratch<std::array<float, 16>>()->data()),
        KORVO_BAD_CALL(GlueObjectToLimb, 11, 10, n),
        KORVO_BAD_CALL(GlueObjectToLimb, 11, 10, n, 1),
        KORVO_BAD_CALL(MakeObjectFromLimb, 12, 10, n),
        KORVO_BAD_CALL(MakeObjectFromLimb, 12, 10, n, 1),
        KORVO_BAD_CALL(LockVertexDataForLimb, 10, n),
        KORVO_BAD_CALL(LockVertexDataForLimb, 10, n, 1),
        KORVO_BAD_CALL(SetObjectToLimbOrientation, 11, 10, n),
        KORVO_BAD_CALL(ShowLimbBounds, 10, n),
        KORVO_BAD_CALL(SetLimbEffect, 10, n, 1),
        KORVO_BAD_CALL(AddLimbToUniverse, 10, n, 1, 1, 1, 1),
        KORVO_BAD_CALL(AddLightMapLimb, 10, n),
    };
    // ShowLimbBounds treats its two numbers differently: a missing object gives 7008 in the test
    // above, a missing limb nothing. The other two are silent for both.
    const test::Exceptions limbRule =
        test::Each({"ShowLimbBounds", "AddLimbToUniverse", "AddLightMapLimb"}, {});
    test::Exceptions missingLimb = limbRule;
    // LimbExist(10, 5) asks about a number in range and gets an answer without an error. The
    // exception goes into a copy because the same command records 7021 for -1, where limbRule must
    // not excuse it. LimbValid has no exception and gives 7023 for limb 5.
    missingLimb["LimbExist"] = {};
    test::ExpectGives("limb", limbs, 5, {7023}, missingLimb);
    // 0 is not among the bad numbers, as it is in the object and mesh passes, because limb 0 is
    // the root and is there.
    for (int n : {-1, 22000001}) test::ExpectGives("limb", limbs, n, {7021}, limbRule);

    // Now n is a mesh, and cube 10 with its root limb is there to receive it. LoadMesh("none.x",
    // 5) and MakeVoxelMesh(5, ...) give 7003 for the mesh like the other rows, whereas LoadObject
    // gives 105 for a file not there. DeleteMesh(5) records 7003 too, where DeleteObject is
    // silent.
    const BadCall meshes[] = {
        KORVO_BAD_CALL(AddLimb, 10, 1, n),
        KORVO_BAD_CALL(ChangeLimbMesh, 10, 0, n),
        KORVO_BAD_CALL(MakeObjectFromMesh, 12, n, 0),
        KORVO_BAD_CALL(SaveMesh, "mesh.x", n),
        KORVO_BAD_CALL(DeleteMesh, n),
        KORVO_BAD_CALL(MeshExist, n),
        KORVO_BAD_CALL(LockVertexDataForMesh, n),
        KORVO_BAD_CALL(MakeReducedMesh, n, 4, 2),
        KORVO_BAD_CALL(LoadMesh, "none.x", n),
        KORVO_BAD_CALL(MakeVoxelMesh, n, 1, 1, 2, 2, 2),
    };
    // MeshExist records nothing even for a number out of range, unlike LimbExist, so one rule
    // serves both passes.
    const test::Exceptions meshRule = {{"MeshExist", {}}};
    test::ExpectGives("mesh", meshes, 5, {7003}, meshRule);
    for (int n : {0, -1, 22000001}) test::ExpectGives("mesh", meshes, n, {7001}, meshRule);

    // These commands work on the locked mesh and not on one they name. The two that also take a
    // mesh number get mesh 1, which is there, so the lock is what they lack.
    const BadCall unlocked[] = {
        KORVO_BAD_CALL(UnlockVertexData),
        KORVO_BAD_CALL(SetVertexDataPosition, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetVertexDataNormals, n, 1.0f, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetVertexDataDiffuse, n, 1),
        KORVO_BAD_CALL(SetVertexDataUV, n, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetVertexDataUV, n, 1, 1.0f, 1.0f),
        KORVO_BAD_CALL(SetVertexDataSize, n, 1.0f),
        KORVO_BAD_CALL(SetIndexData, n, 1),
        KORVO_BAD_CALL(GetIndexData, n),
        KORVO_BAD_CALL(GetVertexDataVertexCount),
        KORVO_BAD_CALL(GetVertexDataIndexCount),
        KORVO_BAD_CALL(GetVertexDataPositionX, n),
        KORVO_BAD_CALL(GetVertexDataNormalsY, n),
        KORVO_BAD_CALL(GetVertexDataDiffuse, n),
        KORVO_BAD_CALL(GetVertexDataU, n),
        KORVO_BAD_CALL(GetVertexDataVOfSet, n, 1),
        KORVO_BAD_CALL(AddMeshToVertexData, 1),
        KORVO_BAD_CALL(DeleteMeshFromVertexData, n, n + 1, 0, 0),
        KORVO_BAD_CALL(PerformCSGMergeOnVertexData, 1),
    };
    test::ExpectGives("no lock", unlocked, 0, {});
    LockVertexDataForLimb(10, 0);
    test::ExpectGives("outside the locked mesh", unlocked, 100000, {});
    UnlockVertexData();
    DeleteObject(10);
    DeleteObject(11);
    DeleteMesh(1);
}

// Effect numbers (1 to 65535) and shader slots (0 to 30), on a cube that is there.
TEST_F(BadCalls, ObjectEffectsAndShaderSlots) {
    MakeCubeObject(10, 1.0f);
    // Vector 1 and matrix 2 feed the effect constants and the shader constants below. Without them
    // those rows could record 7801, as number 99 does further down, and hide the code of the
    // effect or slot.
    vectors::MakeVector4(1);
    vectors::MakeMatrix(2);
    const BadCall effects[] = {
        KORVO_BAD_CALL(DeleteEffect, n),
        KORVO_BAD_CALL(SetObjectEffect, 10, n),
        KORVO_BAD_CALL(SetLimbEffect, 10, 0, n),
        KORVO_BAD_CALL(PerformChecklistForEffectValues, n),
        KORVO_BAD_CALL(SetEffectTranspose, n, 1),
        KORVO_BAD_CALL(SetEffectConstantBoolean, n, "Flag", 1),
        KORVO_BAD_CALL(SetEffectConstantInteger, n, "Count", 1),
        KORVO_BAD_CALL(SetEffectConstantFloat, n, "Gain", 1.0f),
        KORVO_BAD_CALL(SetEffectConstantVector, n, "Tint", 1),
        KORVO_BAD_CALL(SetEffectConstantMatrix, n, "World", 2),
        KORVO_BAD_CALL(SetEffectTechnique, n, "T"),
        KORVO_BAD_CALL(EffectExist, n),
    };
    // 5 is in range but has no effect, hence 7722 and not 7721. EffectExist is excused in this
    // pass alone: asked about 0, -1 or 65536 it records 7721 like the rest.
    test::ExpectGives("effect", effects, 5, {7722}, {{"EffectExist", {}}});
    // Effect 0 given to an object or limb takes its effect away.
    test::ExpectGives("effect", effects, 0, {7721}, test::Each({"SetObjectEffect", "SetLimbEffect"}, {}));
    // 65536 is 65535 + 1, the first number past the range. No command is excused here:
    // SetObjectEffect(10, 0) takes the effect away, but SetObjectEffect(10, -1) is an error.
    for (int n : {-1, 65536}) test::ExpectGives("effect", effects, n, {7721});

    // Vertex and pixel shaders share this table because their slots have the same range and the
    // same code outside it. They part on an empty slot, where SetVertexShaderOn records 7708 and
    // SetPixelShaderOn nothing.
    const BadCall slots[] = {
        KORVO_BAD_CALL(MakeVertexShaderDeclaration, n, 1),
        KORVO_BAD_CALL(SetVertexShaderElement, n, 1, 1, 1),
        KORVO_BAD_CALL(CreateVertexShaderFromFile, n, "none.vsh"),
        KORVO_BAD_CALL(SetVertexShaderVector, n, 0, 1),
        KORVO_BAD_CALL(SetVertexShaderMatrix, n, 0, 2),
        KORVO_BAD_CALL(DeleteVertexShader, n),
        KORVO_BAD_CALL(SetVertexShaderOn, 10, n),
        KORVO_BAD_CALL(CreatePixelShaderFromFile, n, "none.psh"),
        KORVO_BAD_CALL(DeletePixelShader, n),
        KORVO_BAD_CALL(SetPixelShaderOn, 10, n),
        KORVO_BAD_CALL(VertexShaderExist, n),
        KORVO_BAD_CALL(PixelShaderExist, n),
    };
    // An empty slot: a file not there does not assemble (7707); a shader set on without a
    // declaration 7708; the rest nothing.
    test::ExpectGives("slot", slots, 5, {},
                      {{"CreateVertexShaderFromFile", {7707}},
                       {"CreatePixelShaderFromFile", {7707}},
                       {"SetVertexShaderOn", {7708}}});
    // Slots begin at 0, so 31 = 30 + 1 is the first past the end. The slot is checked before the
    // file: CreateVertexShaderFromFile(31, "none.vsh") gives 7701 and not 7707.
    for (int n : {-1, 31}) test::ExpectGives("slot", slots, n, {7701});
    // A vertex shader file that is there, into a slot without a declaration: the shader is kept
    // and the device is given no declaration (7703); set on an object, 7708.
    std::ofstream(folder->path() + "/pass.vsh") << "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n";
    // An error from the load does not mean an empty slot. The first row records 7703, yet
    // VertexShaderExist(5) then answers 1, which is why slot 5 has to be deleted afterwards. The
    // last row needs the shader left by the first, to show that 7708 is about the declaration even
    // when a shader is there.
    const test::Expected undeclared[] = {
        {KORVO_BAD_CALL(CreateVertexShaderFromFile, n, "pass.vsh"), {7703}},
        {KORVO_BAD_CALL(VertexShaderExist, n), {0, 1}},
        {KORVO_BAD_CALL(SetVertexShaderOn, 10, n), {7708}},
    };
    test::ExpectEach("undeclared", undeclared, 5);
    DeleteVertexShader(5);

    // Declaration elements are counted from 1.
    MakeVertexShaderDeclaration(3, 2);
    // Slot 3 is declared with two elements, so 1 and 2 pass while 0 and 3 give 7704. In the 7705
    // row the element number is good and the 14 is refused. The make with a count of 0 goes to
    // slot 4, so slot 3 keeps its declaration for the last two rows, where vector and matrix 99
    // are not there.
    const test::Expected elements[] = {
        {KORVO_BAD_CALL(SetVertexShaderElement, n, 0, 0, 2), {7704}},
        {KORVO_BAD_CALL(SetVertexShaderElement, n, 1, 0, 2), {}},
        {KORVO_BAD_CALL(SetVertexShaderElement, n, 2, 3, 2), {}},
        {KORVO_BAD_CALL(SetVertexShaderElement, n, 3, 0, 2), {7704}},
        {KORVO_BAD_CALL(SetVertexShaderElement, n, 1, 14, 2), {7705}},
        {KORVO_BAD_CALL(MakeVertexShaderDeclaration, n + 1, 0), {7702}},
        {KORVO_BAD_CALL(SetVertexShaderVector, n, 0, 99), {7801, 0, true}},
        {KORVO_BAD_CALL(SetVertexShaderMatrix, n, 0, 99), {7801, 0, true}},
    };
    test::ExpectEach("declaration", elements, 3);
    DeleteVertexShader(3);

    // An effect there: names it lacks, a second load into its number.
    std::ofstream(folder->path() + "/lit.fx") << R"(float Gain = 1.0;
float4x4 WorldViewProj : WorldViewProjection;
float4 MainV(float3 p : POSITION) : POSITION { return mul(float4(p, 1), WorldViewProj) * Gain; }
float4 MainP() : COLOR { return float4(1, 1, 1, 1); }
technique T { pass P0 { VertexShader = compile vs_2_0 MainV(); PixelShader = compile ps_2_0 MainP(); } }
)";
    // The file was written through folder->path() but is loaded by its bare name, so the current
    // directory has to be that folder. The temporary stream closed at the end of its statement, so
    // the text is complete on disk by now.
    LoadEffect("lit.fx", 4, 0);
    // ASSERT stops the test here because without effect 4 the rows below would meet the missing
    // number (7722) and say nothing about names.
    ASSERT_EQ(EffectExist(4), 1);
    // A constant or technique the effect lacks is passed over without an error, but a missing
    // source is not: Gain is there and vector 99 is not, which gives 7801. The refused second load
    // has to leave effect 4 in place, since the later rows use it.
    const test::Expected names[] = {
        {KORVO_BAD_CALL(LoadEffect, "lit.fx", n, 0), {7723}},
        {KORVO_BAD_CALL(LoadEffect, "none.fx", n + 1, 0), {105}},
        {KORVO_BAD_CALL(SetEffectConstantFloat, n, "Lacking", 2.0f), {}},
        {KORVO_BAD_CALL(SetEffectConstantInteger, n, "Lacking", 2), {}},
        {KORVO_BAD_CALL(SetEffectConstantVector, n, "Lacking", 1), {}},
        {KORVO_BAD_CALL(SetEffectTechnique, n, "Lacking"), {}},
        {KORVO_BAD_CALL(SetEffectConstantVector, n, "Gain", 99), {7801, 0, true}},
        {KORVO_BAD_CALL(SetEffectConstantFloat, n, "Gain", 2.0f), {}},
        {KORVO_BAD_CALL(SetObjectEffect, 10, n), {}},
    };
    test::ExpectEach("effect there", names, 4);
    DeleteEffect(4);
    DeleteObject(10);
    vectors::DeleteVector4(1);
    vectors::DeleteMatrix(2);
}

// With no universe (after DeleteUniverse) every universe command does nothing and answers 0, but
// for the object check of the attach and detach.
TEST_F(BadCalls, ObjectsWithoutAUniverse) {
    MakeCubeObject(10, 1.0f);
    DeleteUniverse();
    // Object 10 is there, so its attach and detach answer 1 without an error although there is no
    // universe, while 11 has no object and gives 7008. The two adds stay silent for an object that
    // is there, as they did in the first test for one that is not.
    const test::Expected cases[] = {
        {KORVO_BAD_CALL(AddObjectToUniverse, n, 0, 0, 0, 0), {}},
        {KORVO_BAD_CALL(AddLimbToUniverse, n, 0, 0, 0, 0, 0), {}},
        {KORVO_BAD_CALL(BuildUniverse), {}},
        {KORVO_BAD_CALL(UniverseRayCast, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f), {}},
        {KORVO_BAD_CALL(UniverseSweepEllipsoid, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f), {}},
        {KORVO_BAD_CALL(AddUniverseDecal, 1.0f, 1), {}},
        {KORVO_BAD_CALL(AddLightMapUniverse), {}},
        {KORVO_BAD_CALL(SaveUniverse, "none.dbu"), {}},
        {KORVO_BAD_CALL(AttachObjectToUniverse, n), {0, 1}},
        {KORVO_BAD_CALL(DetachObjectFromUniverse, n), {0, 1}},
        {KORVO_BAD_CALL(AttachObjectToUniverse, n + 1), {7008}},
    };
    test::ExpectEach("no universe", cases, 10);
    // Looks on the disk because a save that did write a file would also record no error.
    EXPECT_FALSE(std::ifstream(folder->path() + "/none.dbu").good()) << "nothing saved";
    // The universe belongs to the library and not to this test, so it is put back before other
    // code meets commands that do nothing.
    MakeUniverse(3000.0f, 3000.0f, 3000.0f);  // as the library starts
    DeleteObject(10);
}

}  // namespace
}  // namespace korvo::objects
