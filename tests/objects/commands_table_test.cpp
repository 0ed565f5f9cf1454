// The object command table as a whole: every entry given a bad object number records its body's
// code and changes nothing, rows whose bodies are not in the program record 116; the entry
// conventions (byte flags, integer forms, short forms); glue, picking through a camera away from
// the origin, pointer and name checks, capability queries, rebuilding a placement block's
// matrices and clearing texture pointers when an image goes.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "objects/core/frames_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/core/tables_internal.h"

namespace korvo::objects {
namespace {

using Table = test::CommandsTest;
using test::OwnCamera;

// One table entry: a command wrapped so that a single number is left open, and a name for the
// failure message. The rows of a table share the assertions of one loop, so without the name a
// failure would not tell which command it came from; further forms of a command carry an extra
// word, such as "share" or "mode 1".
struct Row {
    const char* name;
    std::function<void(int object)> call;
};

// Entries reached with an object number first (limb 0, mesh and image numbers harmless), each of
// which checks the object before it does anything.
std::vector<Row> ObjectRows() {
    static char buffer[64];
    // Static because the lambdas below capture nothing and run after this function has returned:
    // an ordinary local could not be named in them and would be gone by then.
    static float matrix[16];
    // The bad number need not be the first argument: "GlueObjectToLimb to it" gives a good object
    // 1 and puts the bad one in the target's place. Object 40 is the destination of the copying
    // rows and has to stay free. Shader slot 40 and effect 70000 are illegal themselves (7701 and
    // 7721 in the slot test below), so those rows also show that the object is checked before the
    // second number.
    return {
        {"SaveObject", [](int o) { SaveObject("never.kmo", o); }},
        {"CloneObject", [](int o) { CloneObject(40, o); }},
        {"CloneObject share", [](int o) { CloneObject(40, o, 1); }},
        {"InstanceObject", [](int o) { InstanceObject(40, o); }},
        {"AddLODToObject", [](int o) { AddLODToObject(o, 1, 0, 10); }},
        {"AddObjectDeleteCallback", [](int o) { AddObjectDeleteCallback(o, nullptr, 0); }},
        {"GetObjectRecordChecked", [](int o) { GetObjectRecordChecked(o); }},
        {"UpdateObjectBounds", [](int o) { UpdateObjectBounds(o); }},
        {"RemoveLimb", [](int o) { RemoveLimb(o, 1); }},
        {"LinkLimb", [](int o) { LinkLimb(o, 0, 1); }},
        {"OffsetLimb", [](int o) { OffsetLimb(o, 0, 1, 2, 3); }},
        {"RotateLimb", [](int o) { RotateLimb(o, 0, 1, 2, 3); }},
        {"ScaleLimb", [](int o) { ScaleLimb(o, 0, 1, 2, 3, 1); }},
        {"HideLimb", [](int o) { HideLimb(o, 0); }},
        {"ShowLimb", [](int o) { ShowLimb(o, 0); }},
        {"LimbOffsetX", [](int o) { LimbOffsetX(o, 0); }},
        {"LimbPositionX", [](int o) { LimbPositionX(o, 0); }},
        {"LimbDirectionY", [](int o) { LimbDirectionY(o, 0); }},
        {"LimbScaleZ", [](int o) { LimbScaleZ(o, 0); }},
        {"LimbTexture", [](int o) { LimbTexture(o, 0); }},
        {"LimbVisible", [](int o) { LimbVisible(o, 0); }},
        {"LimbName", [](int o) { ReleaseResultString(LimbName(o, 0)); }},
        {"LimbTextureName", [](int o) { ReleaseResultString(LimbTextureName(o, 0)); }},
        {"GetObjectLimbCount", [](int o) { GetObjectLimbCount(o); }},
        {"PerformChecklistForObjectLimbs", [](int o) { PerformChecklistForObjectLimbs(o); }},
        {"GetLimbWorldMatrix", [](int o) { GetLimbWorldMatrix(o, 0, matrix); }},
        {"PlayObject", [](int o) { PlayObject(o); }},
        {"LoopObjectRange", [](int o) { LoopObjectRange(o, 1, 5); }},
        {"StopObject", [](int o) { StopObject(o); }},
        {"SetObjectSpeed", [](int o) { SetObjectSpeed(o, 50); }},
        {"SetObjectFrame", [](int o) { SetObjectFrame(o, 3.0f, 1); }},
        {"ObjectPlaying", [](int o) { ObjectPlaying(o); }},
        {"ObjectFrame", [](int o) { ObjectFrame(o); }},
        {"IntersectObject", [](int o) { IntersectObject(o, 0, 0, -10, 0, 0, 10); }},
        {"ObjectSize", [](int o) { ObjectSize(o, 1); }},
        {"ObjectSizeY", [](int o) { ObjectSizeY(o); }},
        {"ObjectVisible", [](int o) { ObjectVisible(o); }},
        {"GlueObjectToLimb", [](int o) { GlueObjectToLimb(o, 1, 0, 2); }},
        {"GlueObjectToLimb to it", [](int o) { GlueObjectToLimb(1, o, 0); }},
        {"UnglueObject", [](int o) { UnglueObject(o); }},
        {"SetObjectToCameraOrientation", [](int o) { SetObjectToCameraOrientation(o); }},
        {"PositionObject", [](int o) { PositionObject(o, 5, 5, 5); }},
        {"RotateObject", [](int o) { RotateObject(o, 5, 5, 5); }},
        {"MoveObject", [](int o) { MoveObject(o, 5); }},
        {"ObjectPositionX", [](int o) { ObjectPositionX(o); }},
        {"ObjectAngleZ", [](int o) { ObjectAngleZ(o); }},
        {"SetObjectCollisionOn", [](int o) { SetObjectCollisionOn(o); }},
        {"SetObjectRadius", [](int o) { SetObjectRadius(o, 3); }},
        {"GetObjectCollisionRadius", [](int o) { GetObjectCollisionRadius(o); }},
        {"ObjectCollision", [](int o) { ObjectCollision(o, 0); }},
        {"LimbCollision", [](int o) { LimbCollision(o, 0, 0, -1); }},
        {"MakeEmptyMeshObject", [](int o) { MakeEmptyMeshObject(o, 274, 3, 3); }},
        {"MakeObjectFromLimb", [](int o) { MakeObjectFromLimb(40, o, 0); }},
        {"MakeObjectFromLimb mode 1", [](int o) { MakeObjectFromLimb(40, o, 0, 1); }},
        {"MakeMeshFromObject", [](int o) { MakeMeshFromObject(5, o); }},
        {"LockVertexDataForLimb", [](int o) { LockVertexDataForLimb(o, 0); }},
        {"LockVertexDataForLimb mode", [](int o) { LockVertexDataForLimb(o, 0, 2); }},
        {"SetObject", [](int o) { SetObject(o, 1, 0, 1); }},
        {"SetObject 7", [](int o) { SetObject(o, 1, 0, 1, 2, 1, 1, 1); }},
        {"SetObjectWireframe", [](int o) { SetObjectWireframe(o, 1); }},
        {"SetObjectTransparency", [](int o) { SetObjectTransparency(o, 5); }},
        {"SetObjectCull", [](int o) { SetObjectCull(o, 2); }},
        {"SetObjectFilterStage", [](int o) { SetObjectFilterStage(o, 0, 1); }},
        {"SetObjectFog", [](int o) { SetObjectFog(o, 1); }},
        {"SetObjectAmbient", [](int o) { SetObjectAmbient(o, 0); }},
        {"DisableObjectZRead", [](int o) { DisableObjectZRead(o); }},
        {"EnableObjectZWrite", [](int o) { EnableObjectZWrite(o); }},
        {"EnableObjectZBias", [](int o) { EnableObjectZBias(o, 1, 1); }},
        {"ColourObject", [](int o) { ColourObject(o, 0xFF00FF00u); }},
        {"SetObjectDiffuse", [](int o) { SetObjectDiffuse(o, 0xFF00FF00u); }},
        {"SetObjectSpecularPower", [](int o) { SetObjectSpecularPower(o, 3); }},
        {"FadeObject", [](int o) { FadeObject(o, 50); }},
        {"SetObjectAlpha", [](int o) { SetObjectAlpha(o, 50.0f); }},
        {"GhostObjectOn", [](int o) { GhostObjectOn(o); }},
        {"GhostObjectOff", [](int o) { GhostObjectOff(o); }},
        {"HideObject", [](int o) { HideObject(o); }},
        {"LockObjectOn", [](int o) { LockObjectOn(o); }},
        {"EnableObjectOnTop", [](int o) { EnableObjectOnTop(o); }},
        {"SetObjectRotationZYX", [](int o) { SetObjectRotationZYX(o); }},
        {"SetObjectFOV", [](int o) { SetObjectFOV(o, 30); }},
        {"SetObjectIdentityWorld", [](int o) { SetObjectIdentityWorld(o, 1); }},
        {"SetObjectWorldMatrix", [](int o) { SetObjectWorldMatrix(o, matrix); }},
        {"FixObjectPivot", [](int o) { FixObjectPivot(o); }},
        {"SetObjectToObjectOrientation", [](int o) { SetObjectToObjectOrientation(o, 1); }},
        {"SetObjectToObjectOrientation from it", [](int o) { SetObjectToObjectOrientation(1, o); }},
        {"SetObjectToLimbOrientation", [](int o) { SetObjectToLimbOrientation(1, o, 0); }},
        {"SetObjectMipmapBias", [](int o) { SetObjectMipmapBias(o, 0, 1); }},
        {"ShowObjectBounds", [](int o) { ShowObjectBounds(o); }},
        {"ShowLimbBounds", [](int o) { ShowLimbBounds(o, 0); }},
        {"HideObjectBounds", [](int o) { HideObjectBounds(o); }},
        {"TextureObject", [](int o) { TextureObject(o, 1); }},
        {"TextureObjectStage", [](int o) { TextureObjectStage(o, 1, 1); }},
        {"ScrollObjectTexture", [](int o) { ScrollObjectTexture(o, 1, 1); }},
        {"ScaleObjectTexture", [](int o) { ScaleObjectTexture(o, 1, 2, 2); }},
        {"SmoothObjectNormals", [](int o) { SmoothObjectNormals(o, 50); }},
        {"GenerateObjectNormals", [](int o) { GenerateObjectNormals(o); }},
        {"SetObjectTextureMode", [](int o) { SetObjectTextureMode(o, 1, 0); }},
        {"SetObjectMappingModulate", [](int o) { SetObjectMappingModulate(o, 1); }},
        {"SetObjectMappingSphere", [](int o) { SetObjectMappingSphere(o, 1); }},
        {"SetObjectMappingAdd", [](int o) { SetObjectMappingAdd(o, 1); }},
        {"SetObjectMappingBlend", [](int o) { SetObjectMappingBlend(o, 1, 4); }},
        {"SetObjectMappingBlend 5", [](int o) { SetObjectMappingBlend(o, 2, 1, 3, 4); }},
        {"SetObjectStageModulate", [](int o) { SetObjectStageModulate(o, 2, 1); }},
        {"SetObjectMappingCube", [](int o) { SetObjectMappingCube(o, 1, 2, 3, 4, 5, 6); }},
        {"SetBumpMappingOn", [](int o) { SetBumpMappingOn(o, 1); }},
        {"SetCartoonShadingOn", [](int o) { SetCartoonShadingOn(o, 1, 2); }},
        {"SetRainbowShadingOn", [](int o) { SetRainbowShadingOn(o, 1); }},
        {"SetShadowOn", [](int o) { SetShadowOn(o); }},
        {"SetShadowOn mode 1", [](int o) { SetShadowOn(o, 0, 100, 1); }},
        {"SetReflectionOn", [](int o) { SetReflectionOn(o); }},
        {"SetStencilEffectsOff", [](int o) { SetStencilEffectsOff(o); }},
        {"SetVertexShaderOn", [](int o) { SetVertexShaderOn(o, 40); }},
        {"SetVertexShaderOff", [](int o) { SetVertexShaderOff(o); }},
        {"ConvertObjectFVF", [](int o) { ConvertObjectFVF(o, 274); }},
        {"SetPixelShaderOn", [](int o) { SetPixelShaderOn(o, 40); }},
        {"SetPixelShaderOff", [](int o) { SetPixelShaderOff(o); }},
        {"SetObjectEffect", [](int o) { SetObjectEffect(o, 70000); }},
        {"SetLimbEffect", [](int o) { SetLimbEffect(o, 0, 70000); }},
    };
    (void)buffer;
}

// Rows whose bodies are not in this program yet, given good numbers.
std::vector<Row> PendingRows() {
    // Rows that need no object ignore the number they are handed and use fixed arguments; the
    // others get object 1, which exists. GetStatistic belongs here for 3 and 9 only as examples of
    // numbers that record 116; 0 and 10 are expected to return 0 without an error.
    return {
        {"PerformCSGMergeOnVertexData", [](int) { PerformCSGMergeOnVertexData(1); }},
        {"MakeUniverse", [](int) { MakeUniverse(100, 100, 100); }},
        {"UniverseRayCast", [](int) { UniverseRayCast(0, 0, 0, 1, 1, 1); }},
        {"AddLightMapObject", [](int o) { AddLightMapObject(o); }},
        {"AddLightMapLight", [](int) { AddLightMapLight(0, 0, 0, 10, 1, 1, 1, 1, 1); }},
        {"BuildLightMaps", [](int) { BuildLightMaps(64, 1, "maps"); }},
        {"GetStatistic 3", [](int) { GetStatistic(3); }},
        {"GetStatistic 9", [](int) { GetStatistic(9); }},
        {"PerformCSGMerge", [](int o) { PerformCSGMerge(o, o); }},
        {"ObjectContainsBox", [](int o) { ObjectContainsBox(o, 0, 0, 0, 1, 1, 1); }},
        {"UnsupportedCommandA", [](int) { UnsupportedCommandA(); }},
        {"UnsupportedCommandB", [](int) { UnsupportedCommandB(); }},
    };
}

// What a command could have changed in the object world.
struct Snapshot {
    // The tests in this file that demand "nothing changed" compare two of these, so a field added
    // to Take() widens the check in all of them. A limb's offset, a material or a texture is not
    // recorded and so does not count as a change here.
    int32_t count;
    // Kept in list order, so moving an object within ObjectNumberList counts as a change even when
    // the same objects are still there.
    std::vector<int32_t> numbers;
    // Twelve values an object, one object after another: position, angle and scale, then current
    // frame, speed and collision radius.
    std::vector<float> placement;
    // Four values an object (limb count, glued, playing, collision on) followed by one visibility
    // value for each limb. The limb count comes first, so two worlds with different limb counts
    // differ even if the rest happens to line up.
    std::vector<int32_t> limbs;
    static Snapshot Take() {
        Snapshot s{ObjectNumberCount, {}, {}, {}};
        for (int32_t k = 0; k < ObjectNumberCount; ++k) {
            const int32_t n = ObjectNumberList[k];
            s.numbers.push_back(n);
            // Taken without a null check: a number in ObjectNumberList must have its record in
            // ObjectTable. A command that broke this rule would crash the test here instead of
            // failing a comparison.
            const ObjectRecord* o = ObjectTable[n];
            const PositionBlock& p = o->placement;
            for (float f : {p.position.x, p.position.y, p.position.z, p.angle.x, p.angle.y, p.angle.z,
                            p.scale.x, p.scale.y, p.scale.z, o->currentFrame, o->speed, o->collision.radius})
                s.placement.push_back(f);
            s.limbs.push_back(o->limbCount);
            s.limbs.push_back(int32_t(p.glued));
            s.limbs.push_back(o->playing);
            s.limbs.push_back(o->collision.collisionOn);
            for (int32_t i = 0; i < o->limbCount; ++i) {
                // An instance keeps limb visibility in an array of its own, while an ordinary
                // object keeps it on each limb's mesh. Where the array or the mesh is absent, -1
                // is stored, so losing or gaining one shows up as a change too.
                if (o->instanceOf)
                    s.limbs.push_back(o->limbVisibility ? o->limbVisibility[i] : -1);
                else
                    s.limbs.push_back(o->limbs[i]->mesh ? o->limbs[i]->mesh->visible : -1);
            }
        }
        return s;
    }
    // Compares member by member and the vectors element by element. Floats must match exactly,
    // with no tolerance, which is right for commands that are meant to be refused before they
    // touch anything.
    bool operator==(const Snapshot&) const = default;
};

// Three numbers go through each row: 0 and 22000001 lie outside the legal range and give 7006,
// while 9 is legal but has no object and gives 7008. Objects 1 and 2 are ordinary and 3 is an
// instance of 2, so the snapshot covers both ways of storing limb visibility.
TEST_F(Table, EveryEntryChecksItsObjectFirstAndChangesNothing) {
    MakeObject(1, {"arm", "leg"});
    MakeObject(2, {"head"});
    InstanceObject(3, 2);
    // A failed ASSERT leaves the test at once, so it stands before the camera is installed;
    // nothing between Install and Remove can skip the Remove.
    ASSERT_EQ(Error(), 0);
    // With a camera in place, an unchanged object after SetObjectToCameraOrientation cannot be put
    // down to there being no camera to copy from.
    OwnCamera::Install({0, 0, -50}, {0, 0, 0});
    const Snapshot before = Snapshot::Take();
    for (const Row& row : ObjectRows()) {
        for (auto [object, code] : {std::pair{0, 7006}, std::pair{22000001, 7006}, std::pair{9, 7008}}) {
            // Reading the error drops what the previous call left behind, so the code checked
            // below belongs to this call alone.
            Error();
            row.call(object);
            EXPECT_EQ(Error(), code) << row.name << " with " << object;
        }
        EXPECT_TRUE(Snapshot::Take() == before) << row.name;
        // Object 40 is where the cloning, instancing and limb-copying rows would put their result.
        // It is asked for by number as well, so that a stray copy is named directly and not just
        // as a differing snapshot.
        EXPECT_EQ(Object(40), nullptr) << row.name;
    }
    OwnCamera::Remove();
}

// Entries that make an object in the number they are given: illegal (7006) or taken (7007).
std::vector<Row> ConstructionRows() {
    // The sources are good ones, mesh 5 and limb 0 of object 2, both set up by the test that uses
    // this table. The destination number is then the one thing wrong with each call.
    return {
        {"MakeObjectFromMesh", [](int o) { MakeObjectFromMesh(o, 5, 0); }},
        {"MakeObjectFromLimb", [](int o) { MakeObjectFromLimb(o, 2, 0); }},
        {"MakeSphereObject", [](int o) { MakeSphereObject(o, 10); }},
        {"MakeSphereObject rings", [](int o) { MakeSphereObject(o, 10, 4, 4); }},
        {"MakeBoxObject", [](int o) { MakeBoxObject(o, 1, 2, 3); }},
        {"MakeCubeObject", [](int o) { MakeCubeObject(o, 10); }},
        {"MakePyramidObject", [](int o) { MakePyramidObject(o, 10); }},
        {"MakeCylinderObject", [](int o) { MakeCylinderObject(o, 10); }},
        {"MakeConeObject", [](int o) { MakeConeObject(o, 10); }},
        {"MakePlaneObject", [](int o) { MakePlaneObject(o, 10, 5); }},
        {"MakeSquarePlaneObject", [](int o) { MakeSquarePlaneObject(o, 10); }},
        {"MakeTriangleObject", [](int o) { MakeTriangleObject(o, 0, 0, 0, 1, 0, 0, 1, 1, 0); }},
    };
}

// Entries given a mesh number first: illegal (7001) or missing (7003).
std::vector<Row> MeshRows() {
    // LoadMesh names a file that does not exist, so it is expected to give 7003 for the free
    // number 9 like the entries that look for a mesh there. SaveMesh has a file name that must not
    // come into being, as its mesh number is bad each time.
    return {
        {"LoadMesh", [](int m) { LoadMesh("no such mesh.x", m); }},
        {"SaveMesh", [](int m) { SaveMesh("never.x", m); }},
        {"DeleteMesh", [](int m) { DeleteMesh(m); }},
        {"MakeReducedMesh", [](int m) { MakeReducedMesh(m, 10, 6); }},
        {"MakeVoxelMesh", [](int m) { MakeVoxelMesh(m, 0, 0, 4, 4, 4); }},
        {"LockVertexDataForMesh", [](int m) { LockVertexDataForMesh(m); }},
        {"AddMeshToVertexData", [](int m) { AddMeshToVertexData(m); }},
        {"MakeObjectFromMesh", [](int m) { MakeObjectFromMesh(40, m, 0); }},
    };
}

// Mesh 5 is made from object 2 first, because MakeObjectFromMesh in the construction table needs
// it. Object 1 serves as the taken number (7007), and the snapshot shows that the refused maker
// did not replace it.
TEST_F(Table, MakersAndMeshEntriesCheckTheirNumbersFirst) {
    MakeObject(1, {"arm"});
    MakeObject(2, {"head"});
    MakeMeshFromObject(5, 2);
    ASSERT_EQ(Error(), 0);
    const Snapshot before = Snapshot::Take();
    // The address is kept, not a copy of the contents: deleting mesh 5 or putting another in its
    // place changes the table entry and is caught below.
    const MeshRecord* mesh = MeshTable[5];
    for (const Row& row : ConstructionRows())
        for (auto [object, code] : {std::pair{0, 7006}, std::pair{22000001, 7006}, std::pair{1, 7007}}) {
            Error();
            row.call(object);
            EXPECT_EQ(Error(), code) << row.name << " into " << object;
            EXPECT_TRUE(Snapshot::Take() == before) << row.name;
        }
    for (const Row& row : MeshRows())
        for (auto [number, code] : {std::pair{0, 7001}, std::pair{22000001, 7001}, std::pair{9, 7003}}) {
            Error();
            row.call(number);
            EXPECT_EQ(Error(), code) << row.name << " with " << number;
            EXPECT_TRUE(Snapshot::Take() == before) << row.name;
            EXPECT_EQ(MeshTable[5], mesh) << row.name;
            // The two results are added so that one line covers both numbers: 6 is the number
            // MakeReducedMesh is given besides its source, and 9 is the missing number itself.
            // Either mesh existing makes the sum differ from 0.
            EXPECT_EQ(MeshExist(6) + MeshExist(9), 0) << row.name;
            // Two of the rows, LockVertexDataForMesh and AddMeshToVertexData, work on the shared
            // vertex data. A count of 0 shows that a refused call has left no vertices there for
            // later commands to act on.
            EXPECT_EQ(GetVertexDataVertexCount(), 0) << row.name;
        }
}

TEST_F(Table, EffectAndShaderSlotEntriesCheckTheirNumbersFirst) {
    MakeObject(1, {"arm"});
    const Snapshot before = Snapshot::Take();
    // Unlike Row, each entry brings its own list of numbers and expected codes, since a number
    // that is wrong for one command can be acceptable to another.
    struct NumberRow {
        const char* name;
        std::function<void(int number)> call;
        std::vector<std::pair<int, int>> numbers;  // number, code
    };
    // Legal effect numbers run from 1 to 65535, so 0, -1 and 65536 give 7721, one of them just
    // past the upper end. Number 9 is legal but holds no effect, which is the separate code 7722.
    const std::vector<std::pair<int, int>> effects = {{0, 7721}, {65536, 7721}, {-1, 7721}, {9, 7722}};
    // Slot 31 and -1 are both refused with 7701. An empty slot with a legal number is not in the
    // list, as the entries that use it need not agree on what that means.
    const std::vector<std::pair<int, int>> slots = {{31, 7701}, {-1, 7701}};
    // EffectExist and LoadEffect are not given 9: a free number is an ordinary question for the
    // first and a usable place for the second. SetObjectEffect and SetLimbEffect are not given 0,
    // so this table fixes nothing about that case. The rows that take an object use object 1,
    // which exists, so that the code comes from the effect or slot number.
    const NumberRow rows[] = {
        {"DeleteEffect", [](int n) { DeleteEffect(n); }, effects},
        {"EffectExist", [](int n) { EffectExist(n); }, {{0, 7721}, {65536, 7721}}},
        {"LoadEffect", [](int n) { LoadEffect("a.fx", n, 0); }, {{0, 7721}, {65536, 7721}}},
        {"SetObjectEffect", [](int n) { SetObjectEffect(1, n); }, {{65536, 7721}, {-1, 7721}, {9, 7722}}},
        {"SetLimbEffect", [](int n) { SetLimbEffect(1, 0, n); }, {{65536, 7721}, {9, 7722}}},
        {"PerformChecklistForEffectValues", [](int n) { PerformChecklistForEffectValues(n); }, effects},
        {"SetEffectTranspose", [](int n) { SetEffectTranspose(n, 1); }, effects},
        {"SetEffectConstantBoolean", [](int n) { SetEffectConstantBoolean(n, "a", 1); }, effects},
        {"SetEffectConstantInteger", [](int n) { SetEffectConstantInteger(n, "a", 1); }, effects},
        {"SetEffectConstantFloat", [](int n) { SetEffectConstantFloat(n, "a", 1); }, effects},
        {"SetEffectConstantVector", [](int n) { SetEffectConstantVector(n, "a", 1); }, effects},
        {"SetEffectConstantMatrix", [](int n) { SetEffectConstantMatrix(n, "a", 1); }, effects},
        {"SetEffectTechnique", [](int n) { SetEffectTechnique(n, "a"); }, effects},
        {"MakeVertexShaderDeclaration", [](int n) { MakeVertexShaderDeclaration(n, 2); }, slots},
        {"SetVertexShaderElement", [](int n) { SetVertexShaderElement(n, 1, 0, 2); }, slots},
        {"CreateVertexShaderFromFile", [](int n) { CreateVertexShaderFromFile(n, "a.vsh"); }, slots},
        {"SetVertexShaderVector", [](int n) { SetVertexShaderVector(n, 0, 1); }, slots},
        {"SetVertexShaderMatrix", [](int n) { SetVertexShaderMatrix(n, 0, 1); }, slots},
        {"DeleteVertexShader", [](int n) { DeleteVertexShader(n); }, slots},
        {"SetVertexShaderOn", [](int n) { SetVertexShaderOn(1, n); }, slots},
        {"VertexShaderExist", [](int n) { VertexShaderExist(n); }, slots},
        {"CreatePixelShaderFromFile", [](int n) { CreatePixelShaderFromFile(n, "a.psh"); }, slots},
        {"DeletePixelShader", [](int n) { DeletePixelShader(n); }, slots},
        {"SetPixelShaderOn", [](int n) { SetPixelShaderOn(1, n); }, slots},
        {"PixelShaderExist", [](int n) { PixelShaderExist(n); }, slots},
    };
    for (const NumberRow& row : rows) {
        for (auto [number, code] : row.numbers) {
            Error();
            row.call(number);
            EXPECT_EQ(Error(), code) << row.name << " with " << number;
        }
        EXPECT_TRUE(Snapshot::Take() == before) << row.name;
    }
    // A missing effect file, a slot's missing shader file.
    LoadEffect("absent.fx", 1, 0);
    EXPECT_EQ(Error(), 105);
    // Slot 1 is legal, so the call gets past the 7701 check and reports the file instead. A
    // missing shader file has its own code, 7707, where a missing effect file above gives the
    // general 105.
    CreateVertexShaderFromFile(1, "absent.vsh");
    EXPECT_EQ(Error(), 7707);
}

// When one of these commands gets its body, its row here starts to fail and has to move: to
// ObjectRows if it checks an object number, otherwise to a test of its own behaviour.
TEST_F(Table, RowsStillToBeBuiltRecord116AndChangeNothing) {
    MakeObject(1, {"arm"});
    const Snapshot before = Snapshot::Take();
    for (const Row& row : PendingRows()) {
        Error();
        row.call(1);
        EXPECT_EQ(Error(), 116) << row.name;
        EXPECT_TRUE(Snapshot::Take() == before) << row.name;
        EXPECT_EQ(Object(30), nullptr) << row.name;
    }
    // The empty entries do nothing at all; statistics outside the table give 0 quietly.
    for (auto f : {EmptyCommandA, EmptyCommandB, EmptyCommandC, EmptyCommandD}) f();
    // 10 and 0 are the neighbours of the statistics that exist at either end. They return 0, and
    // the last check shows that, unlike 3 and 9 in the table, they record no error.
    EXPECT_EQ(GetStatistic(10), 0);
    EXPECT_EQ(GetStatistic(0), 0);
    EXPECT_EQ(Error(), 0);
}

// Two identical objects, one given the long form, one the short (or converted) form: the same
// error and the same object afterwards.
struct FormPair {
    const char* name;
    // The first function works on objects 1, 11 or 5 and the second on 2, 12 or 6. The loop below
    // compares the objects in just these pairs, so a new pair has to keep to the same numbers.
    std::function<void()> a, b;  // on objects 1 and 2 (limb 1 where a limb is named)
};

TEST_F(Table, ShortAndConvertedFormsEqualTheirLongForms) {
    // Flags are read as their low byte. 257 is 0x101 and gives 1, 256 is 0x100 and gives 0, 513 is
    // 0x201 and gives 1, 258 is 0x102 and gives 2, and -255 is 0xFFFFFF01 and gives 1. In the
    // SetObject pair the fourth setting is 7 on both sides, since it fits in a byte as it stands.
    const std::vector<FormPair> pairs = {
        {"SetObjectWireframe 257 as 1", [] { SetObjectWireframe(1, 257); }, [] { SetObjectWireframe(2, 1); }},
        {"SetObjectCull 258 as 2", [] { SetObjectCull(1, 258); }, [] { SetObjectCull(2, 2); }},
        {"SetObjectLight -255 as 1", [] { SetObjectLight(1, -255); }, [] { SetObjectLight(2, 1); }},
        {"SetObject flags", [] { SetObject(1, 257, 256, 513, 7, 257, 256, 257); },
         [] { SetObject(2, 1, 0, 1, 7, 1, 0, 1); }},
        {"FadeObject 50 and 50.0", [] { FadeObject(1, 50); }, [] { FadeObject(2, 50.0f); }},
        {"SetObjectAlpha 30 and 30.0", [] { SetObjectAlpha(1, 30); }, [] { SetObjectAlpha(2, 30.0f); }},
        {"SetObjectFrame 7 and 7.0", [] { SetObjectFrame(1, 7); }, [] { SetObjectFrame(2, 7.0f, 0); }},
        {"SetObjectFrame short", [] { SetObjectFrame(1, 4.5f); }, [] { SetObjectFrame(2, 4.5f, 0); }},
        {"CloneObject short", [] { CloneObject(11, 1); }, [] { CloneObject(12, 2, 0); }},
        {"GlueObjectToLimb short", [] { GlueObjectToLimb(5, 1, 1); }, [] { GlueObjectToLimb(6, 2, 1, 0); }},
        {"OffsetLimb", [] { OffsetLimb(1, 1, 1, 2, 3); }, [] { OffsetLimb(2, 1, 1, 2, 3); }},
        {"RotateLimb short", [] { RotateLimb(1, 1, 10, 20, 30); }, [] { RotateLimb(2, 1, 10, 20, 30, 0); }},
        {"ScaleLimb short", [] { ScaleLimb(1, 1, 50, 60, 70); }, [] { ScaleLimb(2, 1, 50, 60, 70, 0); }},
        {"GhostObjectOn short", [] { GhostObjectOn(1); }, [] { GhostObjectOn(2, -1); }},
        {"ShowObjectBounds short", [] { ShowObjectBounds(1); }, [] { ShowObjectBounds(2, 0); }},
        {"ScaleObjectTexture short", [] { ScaleObjectTexture(1, 2, 3); },
         [] { ScaleObjectTexture(2, 0, 2, 3); }},
        {"SmoothObjectNormals 40 and 40.0", [] { SmoothObjectNormals(1, 40); },
         [] { SmoothObjectNormals(2, 40.0f); }},
        {"MakeCubeObject as a box", [] { MakeCubeObject(11, 4); }, [] { MakeBoxObject(12, 4, 4, 4); }},
        {"MakeSquarePlaneObject as a plane", [] { MakeSquarePlaneObject(11, 4); },
         [] { MakePlaneObject(12, 4, 4); }},
        {"MakeSphereObject short", [] { MakeSphereObject(11, 4); }, [] { MakeSphereObject(12, 4, 12, 12); }},
        {"SetShadowOn short", [] { SetShadowOn(1); }, [] { SetShadowOn(2, 0, -1, 0); }},
    };
    for (const FormPair& p : pairs) {
        // Each pair starts from fresh objects, so a flag or a glue left by one pair cannot hide a
        // difference in the next. In the first round, and whenever a pair made no 11 or 12, some
        // of these numbers are empty.
        for (int n : {1, 2, 11, 12, 5, 6}) DeleteObject(n);
        ObjectRecord* a = MakeObject(1, {"arm"});
        ObjectRecord* b = MakeObject(2, {"arm"});
        // The frame pairs need an animation to act on; both objects get the same one for every
        // pair, so it cannot be the cause of a difference.
        GiveMatrixAnimation(a);
        GiveMatrixAnimation(b);
        MakeQuadObject(5);
        MakeQuadObject(6);
        // Clears whatever the deletions and the set-up recorded, since deleting a number that is
        // not there may leave an error.
        Error();
        p.a();
        // Read before the second form runs. Otherwise the error of the first form would be lost or
        // taken for that of the second.
        const int32_t errorA = Error();
        p.b();
        EXPECT_EQ(errorA, Error()) << p.name;
        // Objects 1, 11 and 5 against 2, 12 and 6.
        for (auto [x, y] : {std::pair{1, 2}, std::pair{11, 12}, std::pair{5, 6}}) {
            ObjectRecord* ox = Object(x);
            ObjectRecord* oy = Object(y);
            // One object existing without the other is already a failure, and going on would use a
            // null pointer, so the test stops here. Both missing is normal: 11 and 12 exist just
            // for the pairs that make or clone an object.
            ASSERT_EQ(ox == nullptr, oy == nullptr) << p.name;
            if (!ox) continue;
            EXPECT_EQ(ox->currentFrame, oy->currentFrame) << p.name;
            EXPECT_EQ(ox->limbCount, oy->limbCount) << p.name;
            EXPECT_EQ(ox->placement.glued, oy->placement.glued) << p.name;
            EXPECT_EQ(ox->placement.gluedLimb, oy->placement.gluedLimb) << p.name;
            // Compared byte by byte, which is stricter than a float comparison: both forms must go
            // through the same arithmetic, and even 0 against -0 would be reported.
            EXPECT_EQ(std::memcmp(&ox->placement.position, &oy->placement.position, sizeof(Vec3)), 0)
                << p.name;
            for (int32_t i = 0; i < ox->limbCount; ++i) {
                const FrameRecord* fx = ox->limbs[i];
                const FrameRecord* fy = oy->limbs[i];
                EXPECT_EQ(std::memcmp(&fx->offset, &fy->offset, sizeof(Vec3)), 0) << p.name;
                EXPECT_EQ(std::memcmp(&fx->rotation, &fy->rotation, sizeof(Vec3)), 0) << p.name;
                EXPECT_EQ(std::memcmp(&fx->scale, &fy->scale, sizeof(Vec3)), 0) << p.name;
                const MeshRecord* mx = fx->mesh;
                const MeshRecord* my = fy->mesh;
                // A limb may have no mesh, in which case there is nothing further to compare for
                // it.
                if (!mx || !my) continue;
                EXPECT_EQ(mx->wireframe, my->wireframe) << p.name;
                EXPECT_EQ(mx->culling, my->culling) << p.name;
                EXPECT_EQ(mx->lighting, my->lighting) << p.name;
                EXPECT_EQ(mx->ghost, my->ghost) << p.name;
                EXPECT_EQ(mx->ghostMode, my->ghostMode) << p.name;
                EXPECT_EQ(mx->alphaFactor, my->alphaFactor) << p.name;
                EXPECT_EQ(std::memcmp(&mx->material, &my->material, sizeof mx->material), 0) << p.name;
                // Must hold before the next line, which reads as many bytes from both vertex
                // arrays as the first mesh has. With fewer vertices in the second, the comparison
                // would run past its end.
                ASSERT_EQ(mx->vertexCount, my->vertexCount) << p.name;
                EXPECT_EQ(std::memcmp(mx->vertices, my->vertices, size_t(mx->vertexCount) * mx->vertexSize),
                          0)
                    << p.name;
            }
        }
    }
}

// Glue forms a chain from each object to the one that carries it. The world matrix of a glued
// object depends on its carrier's, so a chain that came back to its start could not be worked out;
// the first half shows this being refused with 7031.
TEST_F(Table, GlueRefusesLoopsAndUngluesWhereTheLimbIs) {
    MakeObject(1, {"arm"});  // limb 1 centred 10 along x
    MakeQuadObject(2);
    MakeQuadObject(3);
    PositionObject(1, 100, 0, 0);
    OffsetLimb(1, 1, 0, 5, 0);
    // To itself, and into a chain leading back, are refused and change nothing.
    GlueObjectToLimb(1, 1, 1);
    EXPECT_EQ(Error(), 7031);
    // Builds the chain 3 to 2 to 1. Gluing 1 to 3 would then close a loop of three, and gluing 1
    // to 2 a loop of two; the test tries both, so a check that looked just one step ahead would
    // not pass.
    GlueObjectToLimb(2, 1, 1, 2);
    GlueObjectToLimb(3, 2, 0);
    EXPECT_EQ(Error(), 0);
    GlueObjectToLimb(1, 3, 0);
    EXPECT_EQ(Error(), 7031);
    GlueObjectToLimb(1, 2, 0);
    EXPECT_EQ(Error(), 7031);
    // A refused glue must not leave the object half glued: the flag on object 1 is still 0 after
    // three refusals.
    EXPECT_EQ(Object(1)->placement.glued, 0);
    // Mode 2 starts at the limb: the glued object stands where limb 1 of object 1 is.
    UpdateObjectWorldMatrix(Object(2));
    // Object 1 stands at x = 100 and limb 1 is offset by 5 in y, giving (100, 5). The limb's mesh
    // is centred 10 further along x, but the result is 100 and not 110: glue follows the limb's
    // own position, not the middle of its mesh.
    EXPECT_FLOAT_EQ(ObjectPositionX(2), 100);
    EXPECT_FLOAT_EQ(ObjectPositionY(2), 5);
    // Gluing a limb that does not exist is the limb check's error.
    GlueObjectToLimb(3, 1, 7);
    EXPECT_EQ(Error(), 7023);
    UnglueObject(2);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Object(2)->placement.glued, 0);
    // Ungluing writes the world position into the object's own placement. The object therefore
    // stays at (100, 5) and does not jump back to where it stood before it was glued.
    EXPECT_FLOAT_EQ(Object(2)->placement.position.x, 100);
    EXPECT_FLOAT_EQ(Object(2)->placement.position.y, 5);
    // Ungluing an object that is not glued does nothing.
    UnglueObject(2);
    EXPECT_EQ(Error(), 0);
    EXPECT_FLOAT_EQ(Object(2)->placement.position.x, 100);
}

TEST_F(Table, PickingThroughACameraAwayFromTheOrigin) {
    // The camera stands at (200, 50, -100) looking along +z; the screen centre is (64, 64).
    OwnCamera::Install({200, 50, -100}, {200, 50, 0});
    // Objects 1 and 2 share one place on purpose, to force equal distances. Object 3 is half as
    // far away, so whether the answer is 1 or 3 depends on the range asked for.
    MakeQuadObject(1, 5, {200, 50, 0});    // straight ahead, 100 away
    MakeQuadObject(2, 5, {200, 50, 0});    // the same distance: a tie
    MakeQuadObject(3, 5, {200, 50, -50});  // nearer, but outside the range asked for below
    MakeQuadObject(4, 5, {260, 50, 0});    // off to the side
    // The distance is what GetPickDistance gives after the call, also when nothing was picked and
    // the result is 0.
    struct Case {
        int x, y, first, last, picked;
        float distance;
    };
    // The order of the cases matters. A miss keeps the distance of the last hit, and that is the
    // third case at 100; if the case at 50 came last before the misses, they would all have to
    // expect 50.
    const Case cases[] = {
        {64, 64, 1, 2, 1, 100},  // tie: the earlier object in the list
        {64, 64, 1, 3, 3, 50},   // the nearest
        {64, 64, 2, 2, 2, 100},  // range of one
        {0, 0, 1, 4, 0, 100},    // miss: the previous pick stays readable
        {64, 64, 5, 9, 0, 100},  // nothing in range
        // Screen points at the ends of the integer range: rays far off the view, no overflow.
        {INT_MIN, INT_MAX - 1, 1, 4, 0, 100},
        {INT_MAX, INT_MIN, 1, 4, 0, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PickObject(c.x, c.y, c.first, c.last), c.picked) << c.first << ".." << c.last;
        EXPECT_NEAR(GetPickDistance(), c.distance, 1e-2f);
    }
    // The pick vector runs from the eye: its length is the distance, along the ray's direction.
    PickObject(64, 64, 1, 3);
    // The object picked is straight ahead at the height of the eye, so the vector has no y part.
    // If it were a world position and not a vector from the eye, y would be 50.
    EXPECT_NEAR(GetPickVectorY(), 0, 1e-3f);
    // From the centre at 64 to the edge at 0 is half of the 90 degree view. A vector of length 10
    // at 45 degrees has 10 / sqrt(2), about 7.07, as its height.
    PickScreen(64, 0, 10);  // the top edge of a 90 degree view: 45 degrees up
    EXPECT_FLOAT_EQ(GetPickDistance(), 10);
    EXPECT_NEAR(GetPickVectorY(), 10 / std::sqrt(2.0f), 1e-3f);
    // Straight down, as far as an int reaches: the vector points (almost) down its whole length.
    PickScreen(64, INT_MAX, 10);
    // Screen y grows downwards, hence the minus sign. The point is about 33.5 million half-screens
    // below the centre, so what is left of the forward part is far smaller than the tolerance.
    EXPECT_NEAR(GetPickVectorY(), -10, 1e-3f);
    PickScreen(INT_MIN, 64, 10);
    EXPECT_NEAR(GetPickVectorY(), 0, 1e-3f);
    // A hidden object is never picked.
    Object(3)->visible = 0;
    // With object 3 hidden, the tie between 1 and 2 decides again and the earlier one wins.
    EXPECT_EQ(PickObject(64, 64, 1, 3), 1);
    // A segment that ends before the surface does not reach it.
    EXPECT_NEAR(IntersectObject(1, 200, 50, -100, 200, 50, 100), 100, 1e-2f);
    // The surface is at z = 0. The segment in the line before runs through it and gives the
    // distance 100 from its start; this one stops at z = -10, ten units short, and gives 0.
    EXPECT_EQ(IntersectObject(1, 200, 50, -100, 200, 50, -10), 0);
    // Without a current camera: no pick, the pick state kept, zero vectors.
    OwnCamera::Remove();
    EXPECT_EQ(PickObject(64, 64, 1, 4), 0);
    PickScreen(64, 64, 77);
    // 77 is a length used nowhere else here, so finding it would prove that PickScreen had written
    // its state without a camera.
    EXPECT_NE(GetPickDistance(), 77);
    // Filled with ones so that the zeros found afterwards must have been written by the call and
    // were not there before.
    VectorResult v{1, 1, 1};
    EXPECT_EQ(GetCameraLookVector(&v), &v);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.z, 0);
    // Copied before the call, as the angle is compared byte by byte afterwards: having no camera
    // is neither an error nor a reason to reset the object's angle.
    const Vec3 angle = Object(1)->placement.angle;
    SetObjectToCameraOrientation(1);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(std::memcmp(&Object(1)->placement.angle, &angle, sizeof angle), 0);
}

TEST_F(Table, CameraVectorsAndViewMatrix) {
    OwnCamera::Install({200, 50, -100}, {200, 50, 0});
    VectorResult v{};
    EXPECT_EQ(GetCameraPositionVector(&v), &v);
    EXPECT_EQ(v.x, 200);
    EXPECT_EQ(v.y, 50);
    EXPECT_EQ(v.z, -100);
    GetCameraLookVector(&v);
    // From the eye at z = -100 to the target at z = 0 is (0, 0, 100). The look vector has length
    // 1, so z comes out as 1 and not 100.
    EXPECT_FLOAT_EQ(v.z, 1);
    float m[16];
    EXPECT_EQ(GetCameraViewMatrix(m), m);
    EXPECT_EQ(std::memcmp(m, OwnCamera::Record().view.data(), sizeof m), 0);
    // Null pointers are given back and nothing is written.
    EXPECT_EQ(GetCameraViewMatrix(nullptr), nullptr);
    EXPECT_EQ(GetCameraUpVector(nullptr), nullptr);
    OwnCamera::Remove();
}

TEST_F(Table, NullPointersAndNamesTooLong) {
    MakeObject(1, {"arm"});
    // Has no check of its own: the test passes this line if the call returns without writing
    // through the null pointer.
    GetLimbWorldMatrix(1, 0, nullptr);
    LoadObject(nullptr, 2);
    EXPECT_EQ(Error(), 105) << "no name is a missing file";
    // Starts the next step from a known state, because the three null names do not behave alike:
    // loading reports 105, while saving and appending are expected to leave the error at 0.
    RecordRuntimeError(0);
    SaveObject(nullptr, 1);
    AppendObjectAnimation(nullptr, 1, 0);
    EXPECT_EQ(Error(), 0);
    // 304 characters, more than the commands accept for a file name. The name has to be turned
    // down with 105 and must not be cut short or written past the end of a buffer.
    const std::string longName = std::string(300, 'a') + ".kmo";
    LoadObject(longName.c_str(), 2);
    EXPECT_EQ(Error(), 105);
    LoadObject(longName.c_str(), 2, 1, 1);
    EXPECT_EQ(Error(), 105);
    SaveObject(longName.c_str(), 1);
    EXPECT_EQ(Error(), 105);
    // Without an animation AppendObjectAnimation would answer 7602, as AnimationPlayState shows.
    // Giving object 1 one leaves the name as the fault, and a name too long gives 105 where a
    // short name with no file behind it gives 7605 there.
    GiveMatrixAnimation(Object(1));
    AppendObjectAnimation(longName.c_str(), 1, 20);
    EXPECT_EQ(Error(), 105);
    EXPECT_EQ(Object(2), nullptr);
}

TEST_F(Table, CapabilityQueries) {
    EXPECT_EQ(GetCapsFixedTrue(), 1);
    // Without a device every capability is off.
    EXPECT_EQ(GetCapsCubeMap(), 0);
    EXPECT_EQ(GetCapsMaxTextureWidth(), 0);
    EXPECT_EQ(GetCapsVertexShaderVersion(), 0.0f);
    EXPECT_EQ(Error(), 0);
    // Answered from the library's copy of the device's caps.
    gfx::Caps& caps = Module().caps;
    // The low two bytes hold the version, major above minor: 0x0101 is read as 1.1. The upper half
    // is a marker that must not leak into the result.
    caps.vertexShaderVersion = 0xFFFE0101u;
    caps.maxStreams = 1;
    EXPECT_FLOAT_EQ(GetCapsVertexShaderVersion(), 1.1f);
    // The same version with no streams is reported as 0, so the answer depends on two fields of
    // the caps and not on the version alone.
    caps.maxStreams = 0;
    EXPECT_EQ(GetCapsVertexShaderVersion(), 0.0f);
    // Single bits are set so that neighbouring answers can be told apart: cube maps turn on while
    // mipmapped cube maps stay off, and of the two culling directions just the clockwise one turns
    // on. The caps are held by reference, so the next query sees each write at once.
    caps.textureCaps = 0x800;
    caps.primitiveMiscCaps = 0x20 | 0x20000;
    caps.maxTextureWidth = 4096;
    EXPECT_EQ(GetCapsCubeMap(), 1);
    EXPECT_EQ(GetCapsMipCubeMap(), 0);
    EXPECT_EQ(GetCapsCullCW(), 1);
    EXPECT_EQ(GetCapsCullCCW(), 0);
    EXPECT_EQ(GetCapsSeparateAlphaBlend(), 1);
    EXPECT_EQ(GetCapsMaxTextureWidth(), 4096);
}

TEST_F(Table, UpdatePositionBlockMatrixWritesTheMatricesBack) {
    PositionBlock block;
    block.position = {1, 2, 3};
    block.scale = {2, 2, 2};
    UpdatePositionBlockMatrix(&block);
    // The translation stands in the last row of the matrix, m[3], and the scale on the diagonal.
    EXPECT_FLOAT_EQ(block.worldMatrix.m[3][0], 1);
    EXPECT_FLOAT_EQ(block.worldMatrix.m[3][1], 2);
    EXPECT_FLOAT_EQ(block.worldMatrix.m[3][2], 3);
    EXPECT_FLOAT_EQ(block.worldMatrix.m[0][0], 2);
    // The same matrices as an object placed so.
    MakeQuadObject(1);
    PositionObject(1, 1, 2, 3);
    // ScaleObject takes percentages, so 200 is the factor 2 that the block above holds directly.
    // The matrices are compared byte by byte, which works because both should come from the same
    // calculation.
    ScaleObject(1, 200, 200, 200);
    UpdateObjectWorldMatrix(Object(1));
    EXPECT_EQ(std::memcmp(&block.worldMatrix, &Object(1)->placement.worldMatrix, sizeof block.worldMatrix),
              0);
    // Nothing is checked afterwards; returning without a crash is the whole expectation.
    UpdatePositionBlockMatrix(nullptr);
}

TEST_F(Table, ClearingATexturesPointersReachesEverySlot) {
    MakeObject(1, {"arm"});
    // Puts an instance into the object list as well, so the sweep over the objects has to cope
    // with one.
    InstanceObject(2, 1);
    // Made-up addresses with no texture behind them. They may be compared and overwritten but not
    // followed, so the test also relies on ClearObjectsOfTextureRef not calling into the texture.
    auto* texture = reinterpret_cast<gfx::BaseTexture*>(uintptr_t(0x1000));
    auto* other = reinterpret_cast<gfx::BaseTexture*>(uintptr_t(0x2000));
    MeshRecord* numbered = test::QuadMesh(1, 1);
    PutMesh(3, numbered);
    // Two meshes hang on an object's limbs and the third is known just by its number in the mesh
    // table, so clearing has to go through both places.
    std::vector<MeshRecord*> meshes = {Object(1)->limbs[0]->mesh, Object(1)->limbs[1]->mesh, numbered};
    for (MeshRecord* m : meshes) {
        // A mesh may come without texture slots. It is given one here, with the count set to
        // match, as the sweep goes by the slots a mesh says it has.
        if (!m->textures) {
            m->textures = new TextureSlot[1];
            m->textureCount = 1;
        }
        m->textures[0].texture = texture;
    }
    // The second mesh holds another texture, which shows that the sweep clears matching pointers
    // and not every slot it meets.
    meshes[1]->textures[0].texture = other;
    ClearObjectsOfTextureRef(texture);
    EXPECT_EQ(meshes[0]->textures[0].texture, nullptr);
    EXPECT_EQ(meshes[1]->textures[0].texture, other);
    EXPECT_EQ(meshes[2]->textures[0].texture, nullptr);
    // No made-up address may remain in a mesh when the test ends, since tearing the objects down
    // could treat it as a real texture.
    meshes[1]->textures[0].texture = nullptr;
    ClearObjectsOfTextureRef(nullptr);
}

TEST_F(Table, AnimationPlayState) {
    ObjectRecord* o = MakeObject(1, {"arm"});
    GiveMatrixAnimation(o);
    // Larger than the last key of the animation, which is at 20, so that the tests below can tell
    // the object's frame total from the end of its keys.
    o->frameTotal = 30;
    struct Case {
        const char* name;
        // The state set before the call; the start frame is 0 and both playing and looping are 1
        // in every case.
        float frameBefore, endBefore;
        std::function<void()> call;
        float frame, start, end;
        int playing, looping;
    };
    // PlayObject and LoopObject rewind to 0. PlayObjectFrom(8) puts the end back to 30 if it was
    // at 5, before the new frame, but keeps it at 25. Looping moves the current frame just when it
    // lies outside the range: for 10 to 20, frame 25 goes to 10 and frame 15 stays. Playing a
    // range sets its end but leaves the start at 0.
    const Case cases[] = {
        {"PlayObject", 12, 30, [] { PlayObject(1); }, 0, 0, 30, 1, 0},
        {"LoopObject", 12, 30, [] { LoopObject(1); }, 0, 0, 30, 1, 1},
        {"PlayObjectFrom past the end", 0, 5, [] { PlayObjectFrom(1, 8); }, 8, 0, 30, 1, 0},
        {"PlayObjectFrom inside", 0, 25, [] { PlayObjectFrom(1, 8); }, 8, 0, 25, 1, 0},
        {"PlayObjectRange", 3, 30, [] { PlayObjectRange(1, 4, 9); }, 4, 0, 9, 1, 0},
        {"LoopObjectFrom before", 2, 30, [] { LoopObjectFrom(1, 5); }, 5, 5, 30, 1, 1},
        {"LoopObjectFrom after", 7, 30, [] { LoopObjectFrom(1, 5); }, 7, 5, 30, 1, 1},
        {"LoopObjectRange beyond", 25, 30, [] { LoopObjectRange(1, 10, 20); }, 10, 10, 20, 1, 1},
        {"LoopObjectRange inside", 15, 30, [] { LoopObjectRange(1, 10, 20); }, 15, 10, 20, 1, 1},
        {"StopObject", 15, 30, [] { StopObject(1); }, 15, 0, 30, 0, 0},
    };
    for (const Case& c : cases) {
        o->currentFrame = c.frameBefore;
        o->endFrame = c.endBefore;
        o->startFrame = 0;
        // Both flags start at 1, so the plain play commands have to clear looping, and StopObject
        // has to clear both.
        o->playing = o->looping = 1;
        c.call();
        EXPECT_EQ(Error(), 0) << c.name;
        EXPECT_EQ(ObjectFrame(1), c.frame) << c.name;
        EXPECT_EQ(o->startFrame, c.start) << c.name;
        EXPECT_EQ(o->endFrame, c.end) << c.name;
        EXPECT_EQ(ObjectPlaying(1), c.playing) << c.name;
        EXPECT_EQ(ObjectLooping(1), c.looping) << c.name;
    }
    // Interpolation below 100: a stopped object blends, a playing one jumps; 100 ends the blend.
    SetObjectSpeed(1, 250);
    // The speed is given in percent and stored as a factor: 250 becomes 2.5.
    EXPECT_FLOAT_EQ(o->speed, 2.5f);
    SetObjectInterpolation(1, 50);
    StopObject(1);
    o->currentFrame = 2;
    SetObjectFrame(1, 6);
    // The current frame stays at 2 while the blend from 2 to 6 is under way; the target is found
    // in blendTo, not in ObjectFrame.
    EXPECT_EQ(ObjectFrame(1), 2);
    EXPECT_EQ(o->blending, 1);
    EXPECT_EQ(o->blendFrom, 2);
    EXPECT_EQ(o->blendTo, 6);
    SetObjectInterpolation(1, 100);
    EXPECT_EQ(o->blending, 0);
    SetObjectInterpolation(1, 50);
    // The same interpolation of 50 as before, but now the object is playing, so SetObjectFrame
    // sets 9.5 at once.
    PlayObject(1);
    SetObjectFrame(1, 9.5f);
    EXPECT_EQ(ObjectFrame(1), 9.5f);
    EXPECT_EQ(o->frameChanged, 1);
    // Bounds modes: 2 follows the animation's bounds, 1 the whole object's, others neither.
    o->wholeBounds = 1;
    // Both flags are set by hand to values that modes 2 and 1 would change; mode 3 is tried first
    // and has to leave boundsDirty alone.
    o->boundsDirty = 0;
    SetObjectFrame(1, 1.0f, 3);
    EXPECT_EQ(o->boundsDirty, 0);
    SetObjectFrame(1, 1.0f, 2);
    EXPECT_EQ(o->wholeBounds, 0);
    EXPECT_EQ(o->boundsDirty, 1);
    SetObjectFrame(1, 1.0f, 1);
    EXPECT_EQ(o->wholeBounds, 1);
    // Any frame is taken and given back; past the end of the animation (20) the draw poses the
    // limbs as its last key does.
    SetObjectFrame(1, 1000);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(ObjectFrame(1), 1000);
    SampleAnimation(o, ObjectFrame(1));
    // Frame 1000 is stored as given, and the sampling does the limiting: it gives the pose of the
    // key at 20, with limb 1 at x = 11.
    EXPECT_EQ(Translation(o->limbs[1]->animatedMatrix).x, 11.0f);
    // Appending: inside the animation 7606, beyond its end plus one 7602, without animation 7602.
    AppendObjectAnimation("missing.kmo", 1, 5);
    EXPECT_EQ(Error(), 7606);
    AppendObjectAnimation("missing.kmo", 1, 22);
    EXPECT_EQ(Error(), 7602);
    // 21 is the first frame after the last key and the one place where appending is allowed here,
    // so the call gets as far as the file and reports 7605. That 22 is refused although the frame
    // total is 30 shows that the limit comes from the keys.
    AppendObjectAnimation("missing.kmo", 1, 21);
    EXPECT_EQ(Error(), 7605);
    MakeQuadObject(2);
    AppendObjectAnimation("missing.kmo", 2, 0);
    EXPECT_EQ(Error(), 7602);
}

// The vertex data lock may still point at a mesh that is about to go, so each way of freeing one
// has to announce it. The test puts its own function in the place of the lock and records the
// announcements for a removed limb, a replaced mesh and a deleted object.
TEST_F(Table, FreedMeshesAreLetGoOfByTheVertexDataLockFirst) {
    // What the lock was told, in order: (owner, mesh); a null mesh stands for the whole object.
    static std::vector<std::pair<const ObjectRecord*, const MeshRecord*>> released;
    // The list is static so that the function below can reach it without a capture, and it
    // therefore outlives the test; a repeated run in the same process would otherwise start with
    // old entries.
    released.clear();
    MeshOperationServices ops;
    ops.ReleaseMeshLock = [](const ObjectRecord* owner, const MeshRecord* mesh) {
        released.push_back({owner, mesh});
    };
    BindMeshOperations(ops);
    ObjectRecord* o = MakeObject(1, {"a", "b"}, true);
    PutMesh(5, test::QuadMesh(2, 2));
    // The limb b is removed with its mesh.
    const MeshRecord* b = o->limbs[2]->mesh;
    // The mesh's address was taken beforehand, as the limb is gone after this. From here on it is
    // compared as an address and must not be followed.
    RemoveLimb(1, 2);
    // Stops the test if nothing was recorded, since the next line reads the first entry.
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0], std::make_pair(static_cast<const ObjectRecord*>(o), b));
    // A limb's mesh replaced.
    const MeshRecord* a = o->limbs[1]->mesh;
    ChangeLimbMesh(1, 1, 5);
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[1].second, a);
    // The whole object deleted.
    DeleteObject(1);
    // Deleting may announce meshes one by one as well, so the number of entries is left open; what
    // counts is that the last one is for the whole object. The owner's pointer is no longer valid
    // here and is used just for comparison.
    ASSERT_GE(released.size(), 3u);
    EXPECT_EQ(released.back(),
              std::make_pair(static_cast<const ObjectRecord*>(o), static_cast<const MeshRecord*>(nullptr)));
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace korvo::objects
