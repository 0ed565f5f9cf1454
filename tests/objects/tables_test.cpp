// The object and mesh tables: growth, the number checks and their errors, instances deleted
// wherever they are listed, the number list and instance counts over a generated run, finishing
// new objects, numbered meshes for memory blocks, and the
// library starting empty after a device refresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "memblock/memblock.h"
#include "model_builder.h"
#include "objects_fixture.h"

namespace korvo::objects {
namespace {

using Tables = test::ObjectsTest;

TEST_F(Tables, GrowByFiftyOrToTheNumberPlusFive) {
    EXPECT_EQ(ObjectTableSize, 0);
    ASSERT_TRUE(CreateObject(1, "a"));
    EXPECT_EQ(ObjectTableSize, 50);
    ASSERT_TRUE(CreateObject(49, "b"));
    EXPECT_EQ(ObjectTableSize, 50);
    ASSERT_TRUE(CreateObject(1000, "c"));
    EXPECT_EQ(ObjectTableSize, 1005);
    ASSERT_TRUE(CreateObject(1004, "d"));
    EXPECT_EQ(ObjectTableSize, 1005);
    ASSERT_TRUE(CreateObject(1005, "e"));
    EXPECT_EQ(ObjectTableSize, 1055);
    ASSERT_EQ(ObjectNumberCount, 5);
    const int32_t order[] = {1, 49, 1000, 1004, 1005};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ObjectNumberList[i], order[i]);
    EXPECT_STREQ(Object(1000)->rootFrame->name, "c");
    ASSERT_NE(Object(1000)->rootFrame->mesh, nullptr);
    EXPECT_GE(ObjectManager.queueCapacity, 5u);
    // A name of 256 characters or more leaves the root frame unnamed.
    const std::string longName(256, 'x');
    ASSERT_TRUE(CreateObject(2, longName.c_str()));
    EXPECT_STREQ(Object(2)->rootFrame->name, "");
    ASSERT_TRUE(CreateObjectWithLimbs(3, "chain", 3));
    EXPECT_NE(Object(3)->rootFrame->firstChild->firstChild, nullptr);
    EXPECT_EQ(Object(3)->rootFrame->firstChild->firstChild->firstChild, nullptr);
}

TEST_F(Tables, ChecksRecordTheirNumbers) {
    ASSERT_TRUE(CreateObject(5, "plain"));
    ObjectRecord* source = Object(5);
    ASSERT_TRUE(FinishNewObject(5, 100.0f));
    ASSERT_TRUE(CreateObjectWithLimbs(6, "three", 3));
    ASSERT_TRUE(FinishNewObject(6, 100.0f));
    // An instance of object 6: no tree, one visibility byte per limb of its source.
    auto* instance = new ObjectRecord;
    instance->instanceOf = Object(6);
    instance->limbCount = 3;
    instance->limbVisibility = AllocateArray<uint8_t>(3);
    ASSERT_TRUE(PublishObject(8, instance));
    auto* hollow = new ObjectRecord;  // neither tree nor source
    ASSERT_TRUE(PublishObject(9, hollow));
    Error();
    struct Case {
        const char* what;
        std::function<bool()> call;
        bool result;
        int32_t error;
    };
    const std::vector<Case> cases = {
        {"object 0", [] { return CheckObjectOrInstance(0); }, false, 7006},
        {"object above the range", [] { return CheckObjectOrInstance(22000001); }, false, 7006},
        {"a number beyond the table", [] { return CheckObjectOrInstance(500); }, false, 7008},
        {"an empty number", [] { return CheckObjectOrInstance(7); }, false, 7008},
        {"a slot without tree or source", [] { return CheckObjectOrInstance(9); }, false, 7008},
        {"an object", [] { return CheckObjectNotInstance(5); }, true, 0},
        {"an instance where instances are taken", [] { return CheckObjectOrInstance(8); }, true, 0},
        {"an instance where they are not", [] { return CheckObjectNotInstance(8); }, false, 0},
        {"a free number", [] { return CheckObjectNumberFree(7); }, true, 0},
        {"an instance's number is free", [] { return CheckObjectNumberFree(8); }, true, 0},
        {"a taken number", [] { return CheckObjectNumberFree(5); }, false, 7007},
        {"a free number out of range", [] { return CheckObjectNumberFree(-4); }, false, 7006},
        {"limb 2 of three", [] { return CheckLimb(6, 2); }, true, 0},
        {"limb 3 of three", [] { return CheckLimb(6, 3); }, false, 7023},
        {"a negative limb", [] { return CheckLimb(6, -1); }, false, 7021},
        {"a limb above the range", [] { return CheckLimb(6, 22000001); }, false, 7021},
        {"a limb of an instance where not taken", [] { return CheckLimb(8, 0); }, false, 0},
        {"an instance's limb within its source", [] { return CheckLimbOrInstance(8, 2); }, true, 0},
        {"an instance's limb past its source", [] { return CheckLimbOrInstance(8, 3); }, false, 7023},
        {"an instance's limb far past its source", [] { return CheckLimbOrInstance(8, 100000); }, false,
         7023},
        {"mesh 0", [] { return CheckMeshNumber(0); }, false, 7001},
        {"a missing mesh", [] { return CheckMeshNumber(12); }, false, 7003},
        {"clearing a mesh out of range", [] { return ClearMeshNumber(22000001); }, false, 7001},
        {"clearing an empty mesh number", [] { return ClearMeshNumber(12); }, true, 0},
        {"effect 0", [] { return CheckEffectNumber(0); }, false, 7721},
        {"effect 65536", [] { return CheckEffectNumberFree(65536); }, false, 7721},
        {"a missing effect", [] { return CheckEffectNumber(3); }, false, 7722},
        {"a free effect", [] { return CheckEffectNumberFree(3); }, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(Error(), c.error);
    }
    cSpecialEffect effect;
    EffectTable[3] = &effect;
    EXPECT_FALSE(CheckEffectNumberFree(3));
    EXPECT_EQ(Error(), 7723);
    EXPECT_TRUE(CheckEffectNumber(3));
    EffectTable[3] = nullptr;
    // GetObjectRecord refuses instances unless they are accepted.
    EXPECT_EQ(GetObjectRecord(8), nullptr);
    EXPECT_EQ(Error(), 0);
    SetInstanceAcceptance(1);
    EXPECT_EQ(GetObjectRecord(8), instance);
    SetInstanceAcceptance(0);
    EXPECT_EQ(GetObjectRecord(5), source);
}

TEST_F(Tables, DeletingAnObjectDeletesItsInstancesWhereverListed) {
    // Instances listed before their source (first place), between and after it.
    auto* early = new ObjectRecord;
    ASSERT_TRUE(PublishObject(7, early));
    ASSERT_TRUE(CreateObject(3, "other"));
    ASSERT_TRUE(CreateObject(10, "source"));
    ObjectRecord* source = Object(10);
    early->instanceOf = source;
    for (int n : {20, 21}) {
        auto* i = new ObjectRecord;
        i->instanceOf = source;
        i->limbVisibility = AllocateArray<uint8_t>(1);
        i->limbCount = 1;
        ASSERT_TRUE(PublishObject(n, i));
    }
    ASSERT_EQ(ObjectNumberCount, 5);
    EXPECT_TRUE(DeleteObjectRecord(10));
    EXPECT_EQ(ObjectNumberCount, 1);
    EXPECT_EQ(ObjectNumberList[0], 3);
    for (int n : {7, 10, 20, 21}) EXPECT_EQ(Object(n), nullptr) << n;
    EXPECT_NE(Object(3), nullptr);
    EXPECT_FALSE(DeleteObjectRecord(10));
    EXPECT_EQ(Error(), 0);
}

// A generated run of makes, instances, remakes and deletes (several between reads, so that
// removals pile up before the list is read) against a plain model of the list: the numbers stay
// in creation order, and every source counts exactly its listed instances.
TEST_F(Tables, NumberListAndInstanceCountsFollowAGeneratedRun) {
    struct Listed {
        int number;
        int source;  // 0 for an object
    };
    std::vector<Listed> model;
    auto find = [&](int n) {
        return std::find_if(model.begin(), model.end(), [n](const Listed& l) { return l.number == n; });
    };
    uint32_t state = 4800;
    auto next = [&](uint32_t range) {
        state = state * 214013u + 2531011u;
        return (state >> 16) % range;
    };
    for (int step = 0; step < 3000; ++step) {
        const int n = 1 + int(next(60));
        auto at = find(n);
        switch (next(3)) {
            case 0:  // an object: refused over an object, an instance under the number gives way
                CreateObject(n, "made");
                if (at != model.end() && !at->source) break;
                if (at != model.end()) model.erase(at);
                model.push_back({n, 0});
                break;
            case 1: {  // an instance of an object listed earlier
                const int source = 1 + int(next(60));
                auto s = find(source);
                InstanceObject(n, source);
                if (s == model.end() || s->source || (at != model.end() && !at->source)) break;
                if (at != model.end()) model.erase(at);
                model.push_back({n, source});
                break;
            }
            default:  // a delete: an object takes its instances with it
                DeleteObject(n);
                if (at == model.end()) break;
                if (!at->source)
                    model.erase(std::remove_if(model.begin(), model.end(),
                                               [n](const Listed& l) { return l.source == n; }),
                                model.end());
                model.erase(find(n));
                break;
        }
        Error();
        if (next(4) != 0) continue;
        SCOPED_TRACE(testing::Message() << "step " << step);
        ASSERT_EQ(ObjectNumberCount, int32_t(model.size()));
        for (size_t k = 0; k < model.size(); ++k) {
            ASSERT_EQ(ObjectNumberList[int32_t(k)], model[k].number) << "place " << k;
            ObjectRecord* o = Object(model[k].number);
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->instanceOf, model[k].source ? Object(model[k].source) : nullptr);
            const auto instances = std::count_if(
                model.begin(), model.end(), [&](const Listed& l) { return l.source == model[k].number; });
            EXPECT_EQ(o->instanceCount, uint32_t(instances)) << model[k].number;
        }
    }
}

TEST_F(Tables, FinishNewObject) {
    // An object without limbs is refused and removed.
    auto* empty = new ObjectRecord;
    empty->rootFrame = nullptr;
    empty->instanceOf = nullptr;
    ASSERT_TRUE(PublishObject(4, empty));
    EXPECT_FALSE(FinishNewObject(4, -1.0f));
    EXPECT_EQ(Error(), 7018);
    EXPECT_EQ(Object(4), nullptr);
    EXPECT_EQ(ObjectNumberCount, 0);
    EXPECT_FALSE(FinishNewObject(4, -1.0f));

    static float placedSize = 0;
    CameraServices cameras;
    cameras.AutoPositionCamera = [](float, float, float, float size) { placedSize = size; };
    BindCameraServices(cameras);
    SetDefaultBufferMode(1);
    ASSERT_TRUE(PublishObject(5, test::MakeRichObject()));
    ObjectRecord* o = Object(5);
    o->animationSets->nextSet = new AnimationSet;  // a set without tracks goes
    // The base copy is the mesh as built (the bounds then pose the skinned vertices).
    const std::vector<uint8_t> built(o->rootFrame->mesh->vertices, o->rootFrame->mesh->vertices + 12 * 32);
    ASSERT_TRUE(FinishNewObject(5, -1.0f));
    EXPECT_EQ(o->limbCount, 5);  // root, arm, hand, leg, extra
    EXPECT_STREQ(o->limbs[1]->name, "arm");
    EXPECT_STREQ(o->limbs[2]->name, "hand");
    EXPECT_STREQ(o->limbs[4]->name, "extra");
    EXPECT_EQ(o->limbs[3]->limbNumber, 3);
    EXPECT_EQ(o->meshCount, 4);
    EXPECT_EQ(o->animationSets->nextSet, nullptr);
    EXPECT_EQ(o->endFrame, 30.0f);
    EXPECT_EQ(o->animationSets->firstTrack->frame, o->limbs[0]);
    MeshRecord* body = o->limbs[0]->mesh;
    ASSERT_NE(body->baseVertices, nullptr);
    EXPECT_EQ(std::memcmp(body->baseVertices, built.data(), 12 * 32), 0);
    EXPECT_EQ(body->boneFrames[1], o->limbs[1]);
    EXPECT_EQ(body->boneMatrices[2], &o->limbs[2]->combinedMatrix);
    EXPECT_GT(o->collision.radius, 0.0f);
    EXPECT_EQ(placedSize, o->collision.radius);
    EXPECT_EQ(o->placement.scale.x, 1.0f);
    EXPECT_EQ(o->collision.collisionType, 1);
    EXPECT_EQ(o->needsPooling, 1);
    EXPECT_EQ(o->ownBuffers, 0);
    EXPECT_TRUE(ObjectManager.changed);
    EXPECT_EQ(Error(), 0);
}

TEST_F(Tables, NumberedMeshesForMemoryBlocks) {
    const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    MakeMeshFromData(4, 0x2, 12, reinterpret_cast<const uint8_t*>(tri), 3);
    ASSERT_TRUE(CheckMeshNumber(4));
    EXPECT_EQ(MeshTableSize, 9);
    EXPECT_EQ(MeshTable[4]->drawPrimitiveCount, 1u);
    // A vertex size unlike the format's builds nothing and leaves the number empty.
    MakeMeshFromData(4, 0x2, 16, reinterpret_cast<const uint8_t*>(tri), 2);
    EXPECT_FALSE(CheckMeshNumber(4));
    EXPECT_EQ(Error(), 7003);
    // An indexed mesh comes out as a plain triangle list.
    ASSERT_TRUE(GrowMeshTable(6));
    MeshTable[6] = test::MakeFvfMesh(5, 3);
    uint32_t fvf = 0, size = 0, count = 0, bytes = 0;
    uint8_t* data = nullptr;
    GetMeshData(6, &fvf, &size, &count, &data, &bytes, 1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(fvf, test::FvfPosNormTex);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(bytes, 9u * 32);
    const MeshRecord* m = MeshTable[6];
    for (uint32_t c = 0; c < 9; ++c)
        EXPECT_EQ(std::memcmp(data + c * 32, m->vertices + m->indices[c] * 32, 32), 0);
    GetMeshData(6, nullptr, nullptr, nullptr, &data, nullptr, 0);
    EXPECT_EQ(data, nullptr);
    GetMeshData(99, &fvf, &size, &count, &data, &bytes, 1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(Error(), 7003);
    // The destructor keeps numbered meshes while the window is active, else frees them and the
    // table's size goes to 0 with them.
    core->windowActivated = 1;
    Destructor();
    EXPECT_EQ(MeshTableSize, 9);
    StartLibrary();
    core->windowActivated = 0;
    Destructor();
    EXPECT_EQ(MeshTableSize, 0);
    EXPECT_EQ(MeshTable, nullptr);
    EXPECT_FALSE(CheckMeshNumber(6));
    EXPECT_EQ(Error(), 7003);
    StartLibrary();
}

// Memory blocks reach numbered meshes through the pair the library registers from FillLinks.
TEST_F(Tables, MemoryBlocksCarryMeshesBothWays) {
    memblock::Constructor();
    memblock::SetErrorHandler(GetErrorRecord());
    memblock::PassCoreData(core);
    ASSERT_TRUE(GrowMeshTable(6));
    MeshTable[6] = test::MakeFvfMesh(5, 3);
    memblock::MakeMemblockFromMesh(1, 6);
    ASSERT_EQ(memblock::MemblockExists(1), 1);
    EXPECT_EQ(uint32_t(memblock::ReadMemblockDword(1, 0)), test::FvfPosNormTex);
    EXPECT_EQ(memblock::ReadMemblockDword(1, 4), 32);
    EXPECT_EQ(memblock::ReadMemblockDword(1, 8), 9);
    EXPECT_EQ(memblock::GetMemblockSize(1), 12 + 9 * 32);
    memblock::MakeMeshFromMemblock(7, 1);
    ASSERT_TRUE(CheckMeshNumber(7));
    EXPECT_EQ(MeshTable[7]->vertexCount, 9u);
    EXPECT_EQ(MeshTable[7]->fvf, test::FvfPosNormTex);
    // A missing mesh leaves memblock 2 unmade.
    memblock::MakeMemblockFromMesh(2, 99);
    EXPECT_EQ(memblock::MemblockExists(2), 0);
    EXPECT_EQ(Error(), 7003);
    memblock::Destructor();
}

TEST_F(Tables, RefreshLeavesEveryNumberFree) {
    ASSERT_TRUE(CreateObject(3, "a"));
    ASSERT_TRUE(CreateObject(70, "b"));
    const int32_t size = ObjectTableSize;
    RefreshD3D(0);
    EXPECT_EQ(ObjectTableSize, 0);
    EXPECT_FALSE(CheckObjectOrInstance(3));  // nothing reaches the freed table
    Error();
    RefreshD3D(1);
    EXPECT_EQ(ObjectTableSize, size);
    EXPECT_EQ(ObjectNumberCount, 0);
    for (int n : {3, 70}) {
        EXPECT_TRUE(CheckObjectNumberFree(n));
        EXPECT_EQ(Object(n), nullptr);
    }
    EXPECT_EQ(core->passCount, 1);
    // The library's entries are in the link table.
    EXPECT_EQ(Links().objects.PassCoreData, &PassCoreData);
    EXPECT_EQ(Links().display.RefreshD3D[DisplayLinks::RefreshObjects], &RefreshD3D);
}

}  // namespace
}  // namespace korvo::objects
