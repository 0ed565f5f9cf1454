// The lifetime commands: delete callbacks that delete their own object, others, or add callbacks
// (each record freed once), ranges, loading and saving through the media hooks with the texture
// folder, hostile model files refused with their number left free, copies that share their
// source's animation and outlive it, instances, levels of detail, and objects glued to an object
// that goes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "objects/core/files_internal.h"
#include "objects/core/frames_internal.h"
#include "objects/core/placement_internal.h"
#include "support/error_cases.h"
#include "support/support.h"

namespace korvo::objects {
namespace {

using Lifetime = test::CommandsTest;

// What the callbacks saw, in order: (object, value).
std::vector<std::pair<int, int>>& Calls() {
    static std::vector<std::pair<int, int>> calls;
    return calls;
}
void Record(int32_t object, int32_t value) { Calls().push_back({object, value}); }
void DeleteSelf(int32_t object, int32_t value) {
    Record(object, value);
    DeleteObject(object);
}
// Deletes the object whose number is the value.
void DeleteOther(int32_t object, int32_t value) {
    Record(object, value);
    DeleteObject(value);
}
void AddAnother(int32_t object, int32_t value) {
    Record(object, value);
    if (value < 3) AddObjectDeleteCallback(object, AddAnother, value + 1);
}
// Deletes its own object, then makes a new one under the same number.
void Replace(int32_t object, int32_t value) {
    Record(object, value);
    DeleteObject(object);
    auto* o = new ObjectRecord;
    o->rootFrame = test::MakeFrame("again", test::QuadMesh(1, 1));
    PublishObject(object, o);
    FinishNewObject(object, 1.0f);
}

TEST_F(Lifetime, DeleteCallbacks) {
    Calls().clear();
    MakeQuadObject(1);
    for (int i = 0; i < 26; ++i) AddObjectDeleteCallback(1, Record, 100 + i);
    EXPECT_EQ(Object(1)->deleteCallbackCount, 25u);
    DeleteObject(1);
    ASSERT_EQ(Calls().size(), 25u);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(Calls()[size_t(i)], std::make_pair(1, 100 + i));
    EXPECT_EQ(Object(1), nullptr);

    // A callback deleting its own object: the record goes once, nothing more runs.
    Calls().clear();
    MakeQuadObject(2);
    AddObjectDeleteCallback(2, DeleteSelf, 1);
    AddObjectDeleteCallback(2, Record, 2);
    DeleteObject(2);
    EXPECT_EQ(Calls(), (std::vector<std::pair<int, int>>{{2, 1}}));
    EXPECT_EQ(Object(2), nullptr);
    EXPECT_EQ(ObjectNumberCount, 0);

    // Two objects whose callbacks delete each other.
    Calls().clear();
    MakeQuadObject(3);
    MakeQuadObject(4);
    AddObjectDeleteCallback(3, DeleteOther, 4);
    AddObjectDeleteCallback(4, DeleteOther, 3);
    DeleteObject(3);
    EXPECT_EQ(Calls(), (std::vector<std::pair<int, int>>{{3, 4}, {4, 3}}));
    EXPECT_EQ(Object(3), nullptr);
    EXPECT_EQ(Object(4), nullptr);

    // A callback registering another: the count is read again after each call.
    Calls().clear();
    MakeQuadObject(5);
    AddObjectDeleteCallback(5, AddAnother, 1);
    DeleteObject(5);
    EXPECT_EQ(Calls(), (std::vector<std::pair<int, int>>{{5, 1}, {5, 2}, {5, 3}}));

    // A callback deleting its object and making a new one under the number: the new one stays.
    Calls().clear();
    MakeQuadObject(6);
    AddObjectDeleteCallback(6, Replace, 1);
    DeleteObject(6);
    ASSERT_NE(Object(6), nullptr);
    EXPECT_STREQ(Object(6)->rootFrame->name, "again");
    EXPECT_EQ(Error(), 0);
}

TEST_F(Lifetime, DeleteObjectsOverRanges) {
    Calls().clear();
    for (int n = 1; n <= 6; ++n) {
        MakeQuadObject(n);
        AddObjectDeleteCallback(n, Record, n);
    }
    struct Case {
        int first, last;
    };
    for (Case c : {Case{5, 3}, Case{0, 5}, Case{3, 0}}) {
        DeleteObjects(c.first, c.last);
        EXPECT_EQ(ObjectNumberCount, 6) << c.first << ".." << c.last;
    }
    EXPECT_TRUE(Calls().empty());
    DeleteObjects(2, 4);
    EXPECT_EQ(Calls(), (std::vector<std::pair<int, int>>{{2, 2}, {3, 3}, {4, 4}}));
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(Object(n) != nullptr, n < 2 || n > 4) << n;
    // A range past the table and from below 1.
    DeleteObjects(-5, 40000000);
    EXPECT_EQ(ObjectNumberCount, 0);
    EXPECT_EQ(Error(), 0);
}

TEST_F(Lifetime, InstancesGoWithTheirSourceWithoutTheirCallbacks) {
    Calls().clear();
    MakeObject(1, {"a", "b"});
    InstanceObject(2, 1);
    InstanceObject(3, 1);
    ASSERT_NE(Object(2), nullptr);
    EXPECT_EQ(Object(2)->instanceOf, Object(1));
    ASSERT_EQ(Object(2)->limbCount, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Object(2)->limbVisibility[i], 255);
    // Instances of instances, taken numbers, bad numbers.
    InstanceObject(4, 2);
    EXPECT_EQ(Object(4), nullptr);
    InstanceObject(1, 1);
    EXPECT_EQ(Error(), 7007);
    InstanceObject(0, 1);
    EXPECT_EQ(Error(), 7006);
    InstanceObject(5, 9);
    EXPECT_EQ(Error(), 7008);
    AddObjectDeleteCallback(1, Record, 1);
    DeleteObject(1);
    EXPECT_EQ(Calls(), (std::vector<std::pair<int, int>>{{1, 1}}));
    for (int n : {1, 2, 3}) EXPECT_EQ(Object(n), nullptr) << n;
    EXPECT_EQ(ObjectNumberCount, 0);
}

TEST_F(Lifetime, CloneStartsWhereTheSourceStandsAndKeepsNothingShared) {
    ObjectRecord* source = MakeObject(1, {"arm"});
    PositionObject(1, 5, 6, 7);
    source->collision.collisionType = 3;
    CloneObject(2, 1);
    ObjectRecord* copy = Object(2);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->limbCount, 2);
    EXPECT_FLOAT_EQ(ObjectPositionX(2), 5);
    EXPECT_FLOAT_EQ(ObjectPositionZ(2), 7);
    EXPECT_EQ(copy->collision.collisionType, 3);
    EXPECT_NE(copy->meshes[0], source->meshes[0]);
    // An instance passes its collision block and its source's geometry and placement; cloning an
    // instance onto its own number replaces it.
    InstanceObject(3, 1);
    Object(3)->collision.collisionType = 1;
    PositionObject(3, -1, -1, -1);
    CloneObject(3, 3);
    ASSERT_NE(Object(3), nullptr);
    EXPECT_EQ(Object(3)->instanceOf, nullptr);
    EXPECT_EQ(Object(3)->limbCount, 2);
    EXPECT_EQ(Object(3)->collision.collisionType, 1);
    EXPECT_FLOAT_EQ(ObjectPositionX(3), 5);
    // The short form is share 0; the copy survives its source.
    CloneObject(4, 1, 0);
    DeleteObject(1);
    EXPECT_NE(Object(4), nullptr);
    EXPECT_EQ(Object(4)->limbCount, 2);
    CloneObject(5, 9);
    EXPECT_EQ(Error(), 7008);
    CloneObject(4, 2);
    EXPECT_EQ(Error(), 7007);
}

// The world translation of the object's limb at frame t.
Vec3 LimbAt(ObjectRecord* o, int limb, float t) {
    o->currentFrame = t;
    ApplyObjectAnimation(o);
    return test::CommandsTest::Translation(o->limbs[limb]->combinedMatrix);
}

TEST_F(Lifetime, SharedCloneOutlivesItsSource) {
    ObjectRecord* source = MakeObject(1, {"arm"});
    GiveMatrixAnimation(source);
    const Vec3 expected = LimbAt(source, 1, 10);
    CloneObject(2, 1, 1);
    CloneObject(3, 1, 1);
    ObjectRecord* a = Object(2);
    ObjectRecord* b = Object(3);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    AnimationTrack* ta = a->animationSets->firstTrack->nextTrack;
    EXPECT_EQ(ta->matrixKeys, nullptr);
    EXPECT_EQ(ta->matrixKeyCount, 0u);
    EXPECT_EQ(ta->matrixKeySource, source->animationSets->firstTrack->nextTrack);
    EXPECT_NEAR(LimbAt(a, 1, 10).x, expected.x, 1e-4);
    // The source goes: the first copy takes the keys over, the second uses the first's.
    DeleteObject(1);
    EXPECT_NEAR(LimbAt(a, 1, 10).x, expected.x, 1e-4);
    EXPECT_NEAR(LimbAt(b, 1, 10).x, expected.x, 1e-4);
    EXPECT_NE(ta->matrixKeys, nullptr);
    // And the heir goes too.
    DeleteObject(2);
    EXPECT_NEAR(LimbAt(b, 1, 10).x, expected.x, 1e-4);
    // A copy of a sharing copy, made without share, gets keys of its own.
    MakeObject(4, {"arm"});
    GiveMatrixAnimation(Object(4));
    CloneObject(5, 4, 1);
    CloneObject(6, 5);
    AnimationTrack* own = Object(6)->animationSets->firstTrack->nextTrack;
    EXPECT_EQ(own->matrixKeySource, nullptr);
    EXPECT_EQ(own->matrixKeyCount, 2u);
    EXPECT_NEAR(LimbAt(Object(6), 1, 10).x, expected.x, 1e-4);
    // Removing the source's limb hands that track's keys over as well.
    RemoveLimb(4, 1);
    EXPECT_NEAR(LimbAt(Object(5), 1, 10).x, expected.x, 1e-4);
}

TEST_F(Lifetime, SaveAndLoadThroughTheMediaHooks) {
    test::ScratchFolder folder;
    MakeObject(1, {"arm", "leg"});
    const std::string good = folder.File("model.kmo"), upper = folder.File("UPPER.KMO");
    SaveObject(good.c_str(), 1);
    EXPECT_EQ(Error(), 0);
    SaveObject(upper.c_str(), 1);
    EXPECT_EQ(Error(), 0);
    SaveObject(good.c_str(), 1);
    EXPECT_EQ(Error(), 106);
    SaveObject(folder.File("model.x").c_str(), 1);
    EXPECT_EQ(Error(), 7030);
    SaveObject(nullptr, 1);
    EXPECT_EQ(Error(), 0);

    // The hooks see the 260-byte buffer in the order resolve, decipher, (load), encipher.
    static std::vector<std::string> hooks;
    hooks.clear();
    core->resolveMediaPath = [](char* name) { hooks.push_back(std::string("resolve ") + name); };
    core->decryptMediaFile = [](const char* name) { hooks.push_back(std::string("decrypt ") + name); };
    core->encryptMediaFile = [](const char* name) { hooks.push_back(std::string("encrypt ") + name); };
    // The texture folder reaches the texture loader.
    static std::vector<std::string> folders;
    folders.clear();
    MeshOperationServices ops;
    ops.LoadMeshTextures = [](MeshRecord*, const char* f, int32_t mode, int32_t reduction, const char*) {
        folders.push_back(std::string(f) + "|" + std::to_string(mode) + "|" + std::to_string(reduction));
    };
    BindMeshOperations(ops);
    LoadObject(good.c_str(), 2, 3, 1);
    ASSERT_NE(Object(2), nullptr);
    EXPECT_EQ(Object(2)->limbCount, 3);
    EXPECT_EQ(hooks, (std::vector<std::string>{"resolve " + good, "decrypt " + good, "encrypt " + good}));
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], folder.path() + "/|3|1");

    struct Case {
        std::string name;
        std::string folder;
    };
    const std::string windows = folder.path() + "\\model.kmo";
    for (const Case& c : {Case{windows, folder.path() + "\\|0|0"}, Case{upper, folder.path() + "/|0|0"}}) {
        folders.clear();
        DeleteObject(3);
        LoadObject(c.name.c_str(), 3);
        ASSERT_NE(Object(3), nullptr) << c.name;
        ASSERT_FALSE(folders.empty());
        EXPECT_EQ(folders[0], c.folder);
    }
    // A bare name loads from the working folder: the texture folder is empty.
    folders.clear();
    char saved[4096] = {};
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    LoadObject("model.kmo", 4);
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_NE(Object(4), nullptr);
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders[0], "|0|0");

    // Refused loads change nothing.
    hooks.clear();
    LoadObject(good.c_str(), 2);
    EXPECT_EQ(Error(), 7007);
    LoadObject(folder.File("missing.kmo").c_str(), 5);
    EXPECT_EQ(Error(), 105);
    EXPECT_EQ(Object(5), nullptr);
    // A name too long for the entry's buffer: 105 and no hook sees it.
    hooks.clear();
    const std::string longName = folder.path() + "/" + std::string(300, 'a') + ".kmo";
    LoadObject(longName.c_str(), 6);
    EXPECT_EQ(Error(), 105);
    EXPECT_TRUE(hooks.empty());
    // No name is a missing file, after the number's own checks.
    hooks.clear();
    const test::ErrorCase noName[] = {
        {"no name", [] { LoadObject(nullptr, 6); }, 105},
        {"no name, three arguments", [] { LoadObject(nullptr, 6, 1); }, 105},
        {"no name, number 0", [] { LoadObject(nullptr, 0); }, 7006},
        {"no name, number in use", [] { LoadObject(nullptr, 2, 0, 0); }, 7007},
    };
    test::ExpectErrorCodes(noName);
    EXPECT_TRUE(hooks.empty());
    EXPECT_EQ(Object(6), nullptr);
}

// Model files damaged the ways a hostile or broken file is: each load records 7018, leaves the
// number free for the next load and reads nothing outside what it made (the sanitizer build
// watches the reads).
TEST_F(Lifetime, HostileModelsFailTheLoadAndLeaveTheNumberFree) {
    test::ScratchFolder folder;
    auto model = [] {
        auto o = std::make_unique<ObjectRecord>();
        o->rootFrame = test::MakeFrame("body", test::MakeFvfMesh(4, 2));
        auto* set = new AnimationSet;
        set->length = 5;
        set->firstTrack = test::MakeTrack("body", 2);
        o->animationSets = set;
        return o;
    };
    struct Case {
        const char* what;
        std::function<void(ObjectRecord*)> record;
        std::function<void(std::vector<uint8_t>&)> bytes;
    };
    const Case cases[] = {
        {"a position of two floats",
         [](ObjectRecord* o) {
             o->rootFrame->mesh->fvf = 0;
             o->rootFrame->mesh->declaration[0] = {0, 24, gfx::DeclFloat2, 0, gfx::DeclUsagePosition, 0};
             o->rootFrame->mesh->declaration[1] = gfx::DeclEnd;
         },
         nullptr},
        {"a damaged animation length", [](ObjectRecord* o) { o->animationSets->length = 0x00FF0005; },
         nullptr},
        {"empty morph frames", nullptr,
         [](std::vector<uint8_t>& b) { ASSERT_TRUE(test::ClaimEmptyMorphFrames(b, 200000)); }},
        {"no meshes",
         [](ObjectRecord* o) {
             delete o->rootFrame->mesh;
             o->rootFrame->mesh = nullptr;
         },
         nullptr},
    };
    const std::string good = folder.File("good.kmo");
    {
        auto o = model();
        const std::vector<uint8_t> b = test::SaveToBytes(o.get());
        folder.Write("good.kmo", std::string(b.begin(), b.end()));
    }
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto o = model();
        if (c.record) c.record(o.get());
        std::vector<uint8_t> bytes = test::SaveToBytes(o.get());
        ASSERT_FALSE(bytes.empty());
        if (c.bytes) c.bytes(bytes);
        const std::string name = "bad" + std::to_string(++n) + ".kmo";
        folder.Write(name, std::string(bytes.begin(), bytes.end()));
        LoadObject(folder.File(name).c_str(), 5);
        EXPECT_EQ(Error(), 7018);
        EXPECT_EQ(ObjectTable[5], nullptr);
        for (int32_t i = 0; i < ObjectNumberCount; ++i) EXPECT_NE(ObjectNumberList[i], 5);
        // The number takes the next model.
        LoadObject(good.c_str(), 5);
        EXPECT_EQ(Error(), 0);
        ASSERT_NE(Object(5), nullptr);
        EXPECT_EQ(Object(5)->animationSets->length, 5u);
        DeleteObject(5);
    }
}

TEST_F(Lifetime, LevelsOfDetail) {
    ObjectRecord* o = MakeObject(1, {"Arm", "leg"});
    ObjectRecord* lod = MakeObject(2, {"arm", "tail"});
    test::GiveBones(lod->limbs[1]->mesh, {"root", "tail"});
    lod->limbs[1]->mesh->vertexCount = 4;
    // Levels other than 0 and 1 are refused and change nothing.
    for (int level : {2, -1}) {
        AddLODToObject(1, 2, level, 10);
        EXPECT_EQ(Error(), 7031);
        EXPECT_EQ(o->lodOn, 0);
    }
    AddLODToObject(1, 2, 0, 10);
    EXPECT_EQ(o->lodOn, 1);
    EXPECT_EQ(o->lodDistance1, 10);
    // Limbs match by name ignoring case: root and Arm get LOD meshes, leg does not.
    EXPECT_NE(o->limbs[0]->lodMesh1, nullptr);
    EXPECT_NE(o->limbs[1]->lodMesh1, nullptr);
    EXPECT_EQ(o->limbs[2]->lodMesh1, nullptr);
    MeshRecord* first = o->limbs[1]->lodMesh1;
    EXPECT_NE(first, lod->limbs[1]->mesh);
    EXPECT_NE(first->baseVertices, nullptr);
    // A filled slot is kept; level 1 fills the second slot with the second distance.
    AddLODToObject(1, 2, 0, 20);
    EXPECT_EQ(o->limbs[1]->lodMesh1, first);
    AddLODToObject(1, 2, 1, 30);
    EXPECT_EQ(o->lodDistance2, 30);
    EXPECT_NE(o->limbs[1]->lodMesh2, nullptr);
    // The bones of the LOD source's mesh are copied and bound to the object's frames.
    test::GiveBones(lod->rootFrame->mesh, {"root", "leg"});
    AllocateBoneFrameList(lod->rootFrame->mesh);
    delete o->limbs[0]->lodMesh2;
    o->limbs[0]->lodMesh2 = nullptr;
    AddLODToObject(1, 2, 1, 30);
    MeshRecord* boned = o->limbs[0]->lodMesh2;
    ASSERT_NE(boned, nullptr);
    ASSERT_EQ(boned->boneCount, 2u);
    EXPECT_NE(boned->bones[0].vertexIndices, lod->rootFrame->mesh->bones[0].vertexIndices);
    EXPECT_EQ(boned->boneFrames[0], o->limbs[0]);
    EXPECT_EQ(boned->boneFrames[1], o->limbs[2]);
    AddLODToObject(1, 3, 0, 1);
    EXPECT_EQ(Error(), 7008);
}

TEST_F(Lifetime, SmallCommands) {
    MakeQuadObject(1);
    EXPECT_EQ(GetObjectRecordChecked(1), Object(1));
    InstanceObject(2, 1);
    EXPECT_EQ(GetObjectRecordChecked(2), Object(2));
    EXPECT_EQ(GetObjectRecordChecked(3), nullptr);
    EXPECT_EQ(Error(), 7008);
    Object(1)->collision.radius = 0;
    UpdateObjectBounds(1);
    EXPECT_GT(Object(1)->collision.radius, 1.0f);
    struct Case {
        int object, result, error;
    };
    for (Case c : {Case{1, 1, 0}, Case{2, 1, 0}, Case{3, 0, 0}, Case{0, 0, 7006}, Case{22000001, 0, 7006}}) {
        EXPECT_EQ(ObjectNumberExists(c.object), c.result) << c.object;
        EXPECT_EQ(Error(), c.error) << c.object;
    }
    // Buffer sharing: 0 private buffers for new objects, 1 the shared pools, others leave it.
    for (auto [mode, own] : {std::pair{1, 0}, {2, 0}, {0, 1}, {7, 1}, {1, 0}}) {
        SetObjectBufferSharing(mode);
        EXPECT_EQ(Module().defaultOwnBuffers, own) << mode;
    }
    MakeQuadObject(4);
    EXPECT_EQ(Object(4)->ownBuffers, 0);
    SetObjectBufferSharing(0);
}

TEST_F(Lifetime, DeletingAGlueParentUngluesWhereTheyStand) {
    MakeObject(1, {"hand"});
    PositionObject(1, 100, 0, 0);
    MakeQuadObject(2);
    PositionObject(2, 1, 2, 3);
    GlueObjectToLimb(2, 1, 1);
    const Vec3 standing{ObjectPositionX(2), ObjectPositionY(2), ObjectPositionZ(2)};
    EXPECT_NEAR(standing.x, 101, 1e-4);
    DeleteObject(1);
    EXPECT_EQ(Object(2)->placement.glued, 0);
    EXPECT_EQ(Object(2)->placement.gluedObject, 0);
    EXPECT_NEAR(ObjectPositionX(2), standing.x, 1e-4);
    EXPECT_NEAR(ObjectPositionY(2), standing.y, 1e-4);
    EXPECT_NEAR(ObjectPositionZ(2), standing.z, 1e-4);
    // A new object under the old number does not pull it back.
    MakeObject(1, {"hand"});
    PositionObject(1, -50, 0, 0);
    EXPECT_NEAR(ObjectPositionX(2), standing.x, 1e-4);
}

}  // namespace
}  // namespace korvo::objects
