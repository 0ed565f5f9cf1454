// The universe commands over the object library: nothing happens without a universe, sizes whose
// grid does not fit are refused before the universe goes, a mesh whose pool place cannot be had
// leaves no shadow caster, objects added, built, saved beside their companion file (never over an
// earlier save) and loaded back, and deleted objects detached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "objects/collision/collision_internal.h"
#include "objects/core/files_internal.h"
#include "objects/core/pools_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/drawing/draw_internal.h"
#include "objects/objects_fixture.h"
#include "platform/imaging/imaging.h"
#include "support/device_fixture.h"
#include "support/support.h"
#include "world/lightmap_internal.h"
#include "world/universe.h"
#include "world/universe_fixtures.h"

namespace korvo::world {
namespace {

std::string Slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void ExpectSourceAtOrigin(const objects::ObjectRecord* o) {
    EXPECT_EQ(o->placement.position.x, 0);
    EXPECT_EQ(o->placement.position.y, 0);
    EXPECT_EQ(o->placement.position.z, 0);
}

class UniverseCommandTest : public korvo::test::ObjectsTest {
  protected:
    void SetUp() override {
        InstallUniverse();
        ObjectsTest::SetUp();
    }
    void TearDown() override {
        // The library lets go of its buffers while the device is still there.
        ObjectsTest::TearDown();
        device.reset();
        objects::UniverseHooks() = {};
        objects::BindUniverseCommands({});
        objects::DrawHooks().UpdateUniverseVisibility = nullptr;
        objects::DrawHooks().DrawUniverseShadows = nullptr;
        objects::Module().device = nullptr;
        korvo::test::LinkDevice(nullptr);
    }
    // A device for the library (kept until the library is down).
    void UseDevice() {
        device = std::make_unique<korvo::test::OffscreenDevice>();
        ASSERT_TRUE(device->Make({.title = "universe commands"}));
        korvo::test::LinkDevice(device->device);
    }
    std::unique_ptr<korvo::test::OffscreenDevice> device;
    // Object n with one limb: a wall quad at x = 100 over z -100..0 (world units at placement 0).
    void MakeWallObject(int n) {
        ASSERT_TRUE(objects::CreateObjectWithLimbs(n, "wall", 1));
        objects::ObjectRecord* o = objects::ObjectTable[n];
        delete o->rootFrame->mesh;
        o->rootFrame->mesh = test::Wall(0, 100, {0, 0, -100}, {0, 100, 0}, 0);
        ASSERT_TRUE(objects::FinishNewObject(n, 1.0f));
    }
};

TEST_F(UniverseCommandTest, WithoutAUniverseEveryCommandDoesNothing) {
    ASSERT_NE(CurrentUniverse(), nullptr);  // the library's Constructor made one
    EXPECT_EQ(CurrentUniverse()->root->half.x, 3000);
    DeleteUniverse();
    EXPECT_EQ(CurrentUniverse(), nullptr);
    EXPECT_EQ(UniverseRayCast(0, 0, 0, 100, 0, 0), 0);
    EXPECT_EQ(UniverseSweepEllipsoid(0, 0, 0, 100, 0, 0, 1), 0);
    EXPECT_EQ(AddObjectToUniverse(1, 0, 0, 0, 0), 0);
    BuildUniverse();
    SetUniverseDecalImage(1, 1, 1);
    AddUniverseDecal(10, 0);
    SetUniverseLightShadow(1, 0, 0, 0, 100);
    EXPECT_EQ(UniverseStatistic(4), 0);
    EXPECT_EQ(AttachObjectToUniverse(3), 0);  // no object 3
    EXPECT_EQ(Error(), 7008);
    MakeWallObject(2);
    EXPECT_EQ(AttachObjectToUniverse(2), 1);  // the object check alone decides
}

TEST_F(UniverseCommandTest, HalfSizesWhoseGridDoesNotFitAreRefusedBeforeTheUniverseGoes) {
    CUniverse* before = CurrentUniverse();
    MakeUniverse(1e6f, 1e6f, 1e6f);
    EXPECT_EQ(Error(), 7031);
    EXPECT_EQ(CurrentUniverse(), before);
    MakeUniverse(NAN, 100, 100);
    EXPECT_EQ(Error(), 7031);
    EXPECT_EQ(CurrentUniverse(), before);
    MakeUniverse(500, 500, 500);
    EXPECT_EQ(Error(), 0);
    ASSERT_NE(CurrentUniverse(), nullptr);
    EXPECT_EQ(CurrentUniverse()->root->half.x, 500);
}

TEST_F(UniverseCommandTest, AMeshWithoutAPoolPlaceLeavesNoShadowCaster) {
    // No device: no pool place for any mesh.
    MakeWallObject(1);
    const int32_t casters = core->stencilModes[1];
    EXPECT_EQ(AddObjectToUniverse(1, 0, 3, 2, 2), 1);
    CUniverse* u = CurrentUniverse();
    EXPECT_TRUE(u->casters.empty());
    EXPECT_TRUE(u->sources.empty());
    EXPECT_EQ(core->stencilModes[1], casters);
    DeleteUniverse();  // nothing is deleted twice (under ASan)
}

TEST_F(UniverseCommandTest, ALevelIsAddedBuiltSavedNeverOverAnEarlierSaveAndLoadedBack) {
    UseDevice();
    korvo::test::ScratchFolder folder;
    MakeWallObject(1);
    EXPECT_EQ(AddObjectToUniverse(1, 0, 3, 2, 2), 1);
    CUniverse* u = CurrentUniverse();
    ASSERT_EQ(u->sources.size(), 1u);
    EXPECT_EQ(u->casters.size(), 1u);
    EXPECT_EQ(objects::ObjectTable[1]->notSolid, 1);
    BuildUniverse();
    EXPECT_EQ(UniverseStatistic(4), 1);
    EXPECT_EQ(UniverseRayCast(150, 50, -50, 50, 50, -50), 50);
    EXPECT_EQ(UniverseSweepEllipsoid(70, 50, -50, 95, 50, -50, 1), 1);
    EXPECT_NEAR(objects::GetWorldMoveX(), 20, 0.5f);  // stopped at x = 90
    SetUniverseDecalImage(0, 1, 1);
    AddUniverseDecal(10, 0);
    EXPECT_EQ(u->ringPosition, 4u);

    const std::string model = folder.File("level.kmo"), companion = model + ".kmu";
    SaveUniverse(model.c_str());
    ASSERT_EQ(Error(), 0);
    ASSERT_TRUE(std::filesystem::exists(model));
    ASSERT_TRUE(std::filesystem::exists(companion));
    const auto modelSize = std::filesystem::file_size(model),
               companionSize = std::filesystem::file_size(companion);
    // An earlier save is never half replaced: with either file there, neither is written.
    SaveUniverse(model.c_str());
    EXPECT_EQ(Error(), 106);
    const std::string other = folder.File("other.kmo");
    std::ofstream(other + ".kmu") << "old";
    SaveUniverse(other.c_str());
    EXPECT_EQ(Error(), 106);
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(std::filesystem::file_size(other + ".kmu"), 3u);
    EXPECT_EQ(std::filesystem::file_size(model), modelSize);

    LoadUniverse(model.c_str(), 0);
    EXPECT_EQ(Error(), 0);
    CUniverse* back = CurrentUniverse();
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->loaded.empty());
    EXPECT_EQ(back->areas.size(), 1u);
    EXPECT_EQ(UniverseRayCast(150, 50, -50, 50, 50, -50), 50);
    EXPECT_EQ(UniverseSweepEllipsoid(70, 50, -50, 95, 50, -50, 1), 1);
    // Written again from the loaded universe, the companion file comes out byte for byte.
    const std::string again = folder.File("again.kmo");
    SaveUniverse(again.c_str());
    EXPECT_EQ(std::filesystem::file_size(again + ".kmu"), companionSize);
    EXPECT_EQ(Slurp(again + ".kmu"), Slurp(companion));
    EXPECT_EQ(std::filesystem::file_size(again), modelSize);

    // A damaged companion file is refused whole: the meshes load, the structure does not.
    const std::string damaged = folder.File("damaged.kmo");
    std::filesystem::copy_file(model, damaged);
    std::ofstream(damaged + ".kmu", std::ios::binary) << std::string(30, '\x7f');
    LoadUniverse(damaged.c_str(), 0);
    EXPECT_EQ(Error(), 7018);
    EXPECT_TRUE(CurrentUniverse()->areas.empty());

    // A deleted attached object is detached.
    EXPECT_EQ(AttachObjectToUniverse(1), 1);
    EXPECT_EQ(CurrentUniverse()->attached.size(), 1u);
    objects::DeleteObjectCommand(1);
    EXPECT_TRUE(CurrentUniverse()->attached.empty());
    DeleteUniverse();
}

// Two rooms (B at x -100..100, A at 100..300) split by a wall with a door, over a floor that spans
// both rooms with its centre in A: inside a cell (y = 10), B holds it only in its third list; on
// the cells' boundary (y = 0) its centre lies on the areas' edge and only A lists it. Rays and
// sweeps give the same answers built, saved, and loaded back.
TEST_F(UniverseCommandTest, RaysAndSweepsAnswerTheSameBeforeAndAfterASave) {
    UseDevice();
    korvo::test::ScratchFolder folder;
    struct Ray {
        Vec3 from, to;
    };
    const Ray rays[] = {
        {{0, 50, 50}, {0, -20, 50}},      // onto the floor in B
        {{250, 50, 50}, {250, -20, 50}},  // onto the floor in A
        {{250, 50, -50}, {50, 50, -50}},  // onto the wall from A
        {{250, 50, 50}, {0, 50, 50}},     // through the door
    };
    int n = 0;
    for (float y : {10.0f, 0.0f}) {
        SCOPED_TRACE(testing::Message() << "floor at " << y);
        MakeUniverse(3000, 3000, 3000);
        CUniverse* u = CurrentUniverse();
        u->QueueSourceMesh(test::Quad(1, y, {-60, 0, -100}, {300, 0, 100}, 2, 8), 0, nullptr, 0);
        u->QueueSourceMesh(test::Wall(0, 100, {0, 0, -100}, {0, 100, 0}, 2, 3), 0, nullptr, 0);
        BuildUniverse();
        std::vector<int> built;
        for (const Ray& r : rays)
            built.push_back(UniverseRayCast(r.from.x, r.from.y, r.from.z, r.to.x, r.to.y, r.to.z));
        EXPECT_EQ(built, (std::vector<int>{int(50 - y), int(50 - y), 150, 0}));
        auto sweep = [&] {
            EXPECT_EQ(UniverseSweepEllipsoid(0, y + 100, 50, 0, y + 20, 50, 1), 1);
            return objects::WorldCollisionResult.finalPosition.y;
        };
        const float landed = sweep();
        EXPECT_NEAR(landed, y + 30, 0.5f);
        const std::string file = folder.File("rooms" + std::to_string(++n) + ".kmo");
        SaveUniverse(file.c_str());
        ASSERT_EQ(Error(), 0);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "saved" : "loaded");
            std::vector<int> again;
            for (const Ray& r : rays)
                again.push_back(UniverseRayCast(r.from.x, r.from.y, r.from.z, r.to.x, r.to.y, r.to.z));
            EXPECT_EQ(again, built);
            EXPECT_NEAR(sweep(), landed, 1e-3f);
            LoadUniverse(file.c_str(), 0);
            ASSERT_EQ(Error(), 0);
            ASSERT_FALSE(CurrentUniverse()->loaded.empty());
        }
    }
    DeleteUniverse();
}

// Three rooms in a row on x (-100..100, 100..300, 300..500) split by walls with doors, over a floor
// without textures that spans all three with its centre in the middle room: each outer room draws
// the floor's batch through its third list, and no mesh of another room, built and saved, and
// loaded back.
TEST_F(UniverseCommandTest, EveryAreaAMeshReachesDrawsThatMeshsBatchBeforeAndAfterASave) {
    UseDevice();
    korvo::test::ScratchFolder folder;
    MakeUniverse(3000, 3000, 3000);
    CUniverse* u = CurrentUniverse();
    u->QueueSourceMesh(test::Quad(1, 10, {-60, 0, -100}, {460, 0, 100}, 0, 8), 0, nullptr, 0);
    u->QueueSourceMesh(test::Wall(0, 100, {0, 0, -100}, {0, 100, 0}, 2, 3), 0, nullptr, 0);
    u->QueueSourceMesh(test::Wall(0, 300, {0, 0, -100}, {0, 100, 0}, 2, 4), 0, nullptr, 0);
    BuildUniverse();
    ASSERT_EQ(u->areas.size(), 3u);
    const std::string file = folder.File("row.kmo");
    SaveUniverse(file.c_str());
    ASSERT_EQ(Error(), 0);
    auto check = [](const char* what) {
        SCOPED_TRACE(what);
        CUniverse* w = CurrentUniverse();
        std::vector<MeshRecord*> owned;  // the meshes of every area's first and second lists
        for (const auto& a : w->areas)
            for (const auto* list : {&a->list1, &a->list2})
                for (const auto& h : *list)
                    if (h && h->mesh) owned.push_back(h->mesh);
        MeshRecord* floor = nullptr;
        for (MeshRecord* m : owned)
            if (m->collision.boxMin.x < -59 && m->collision.boxMax.x > 459) floor = m;
        ASSERT_NE(floor, nullptr);
        int outer = 0;
        for (size_t i = 0; i < w->areas.size(); ++i) {
            const UniverseArea& a = *w->areas[i];
            if (a.boxMin.x < 200 && a.boxMax.x > 200) continue;  // the floor's own room
            SCOPED_TRACE(testing::Message() << "room from x = " << a.boxMin.x);
            ++outer;
            // Collided there: a ray down onto the floor (at y = 10) in the room's middle.
            const float x = (a.boxMin.x + a.boxMax.x) / 2;
            EXPECT_EQ(UniverseRayCast(x, 50, 50, x, -20, 50), 40);
            ASSERT_EQ(a.list3.size(), 1u);
            ASSERT_NE(a.list3[0], nullptr);
            EXPECT_EQ(a.list3[0]->mesh, floor);
            ++w->frameCounter;
            w->DrawArea(0, int32_t(i));
            EXPECT_EQ(floor->visitCounter, int32_t(w->frameCounter));
            std::vector<MeshRecord*> own{floor};
            for (const auto* list : {&a.list1, &a.list2})
                for (const auto& h : *list)
                    if (h) own.push_back(h->mesh);
            for (MeshRecord* m : owned) {
                if (std::find(own.begin(), own.end(), m) != own.end()) continue;
                EXPECT_NE(m->visitCounter, int32_t(w->frameCounter)) << "a mesh of another room";
            }
        }
        EXPECT_EQ(outer, 2);
    };
    check("saved");
    LoadUniverse(file.c_str(), 0);
    ASSERT_EQ(Error(), 0);
    check("loaded");
    DeleteUniverse();
}

// Built, saved, a crate added and built again: the rebuild starts from the universe's own meshes,
// so rays meet the wall and the new crate, and the pass draws from the cells again.
TEST_F(UniverseCommandTest, ARebuildAfterASaveStartsFromTheUniversesOwnMeshes) {
    UseDevice();
    korvo::test::ScratchFolder folder;
    MakeWallObject(1);
    ASSERT_EQ(AddObjectToUniverse(1, 0, 3, 0, 2), 1);
    BuildUniverse();
    EXPECT_EQ(UniverseRayCast(250, 50, -50, 50, 50, -50), 150);
    SaveUniverse(folder.File("level.kmo").c_str());
    ASSERT_EQ(Error(), 0);
    ASSERT_TRUE(objects::CreateObjectWithLimbs(2, "crate", 1));
    objects::ObjectRecord* crate = objects::ObjectTable[2];
    delete crate->rootFrame->mesh;
    crate->rootFrame->mesh = test::Box({150, 0, -80}, {180, 80, -20});
    ASSERT_TRUE(objects::FinishNewObject(2, 1.0f));
    ASSERT_EQ(AddObjectToUniverse(2, 0, 5, 0, 0), 1);
    BuildUniverse();
    CUniverse* u = CurrentUniverse();
    EXPECT_TRUE(u->loaded.empty());
    EXPECT_EQ(UniverseRayCast(250, 50, -50, 50, 50, -50), 70);   // the crate
    EXPECT_EQ(UniverseRayCast(250, 50, -90, 50, 50, -90), 150);  // beside it, the wall
    EXPECT_EQ(UniverseSweepEllipsoid(250, 50, -50, 185, 50, -50, 1), 1);
    EXPECT_NEAR(objects::WorldCollisionResult.finalPosition.x, 190, 0.5f);
    CurrentArea = 1;
    ASSERT_TRUE(u->UpdateVisibility());
    ASSERT_EQ(u->sources.size(), 2u);
    EXPECT_EQ(u->sources[0].mesh->visitCounter, int32_t(u->frameCounter)) << "the wall is drawn";
    // Saved again, the second save holds both.
    SaveUniverse(folder.File("again.kmo").c_str());
    ASSERT_EQ(Error(), 0);
    LoadUniverse(folder.File("again.kmo").c_str(), 0);
    EXPECT_EQ(UniverseRayCast(250, 50, -50, 50, 50, -50), 70);
    EXPECT_EQ(UniverseRayCast(250, 50, -90, 50, 50, -90), 150);
    // A universe read from a file keeps its file's meshes when it is built again.
    BuildUniverse();
    EXPECT_EQ(UniverseRayCast(250, 50, -50, 50, 50, -50), 70);
    EXPECT_EQ(UniverseRayCast(250, 50, -90, 50, 50, -90), 150);
    DeleteUniverse();
}

// The object library's command rows reach the universe and light-map bodies once the world module
// is installed, GetStatistic 3, 4 and 6-9 its counters; unbound, each row records 116.
TEST_F(UniverseCommandTest, TheObjectCommandRowsReachTheUniverseBodies) {
    UseDevice();
    objects::MakeUniverse(1e6f, 1e6f, 1e6f);
    EXPECT_EQ(Error(), 7031);
    objects::MakeUniverse(500, 500, 500);
    ASSERT_NE(CurrentUniverse(), nullptr);
    EXPECT_EQ(CurrentUniverse()->root->half.x, 500);
    MakeWallObject(1);
    objects::AddObjectToUniverse(1, 0, 3, 2, 2);
    EXPECT_EQ(CurrentUniverse()->sources.size(), 1u);
    objects::BuildUniverse();
    EXPECT_EQ(objects::GetStatistic(4), 1);
    EXPECT_EQ(objects::UniverseRayCast(150, 50, -50, 50, 50, -50), 50);
    EXPECT_EQ(objects::UniverseSweepEllipsoid(70, 50, -50, 95, 50, -50, 1), 1);
    EXPECT_EQ(objects::AttachObjectToUniverse(1), 1);
    EXPECT_EQ(objects::DetachObjectFromUniverse(1), 1);
    objects::DeleteUniverse();
    EXPECT_EQ(CurrentUniverse(), nullptr);

    objects::BindUniverseCommands({});
    const std::pair<const char*, std::function<void()>> rows[] = {
        {"MakeUniverse", [] { objects::MakeUniverse(500, 500, 500); }},
        {"BuildUniverse", [] { objects::BuildUniverse(); }},
        {"UniverseRayCast", [] { EXPECT_EQ(objects::UniverseRayCast(0, 0, 0, 1, 0, 0), 0); }},
        {"GetStatistic 4", [] { EXPECT_EQ(objects::GetStatistic(4), 0); }},
        {"AddLightMapLight", [] { objects::AddLightMapLight(0, 0, 0, 100, 255, 255, 255, 100, 257); }},
        {"BuildLightMaps", [] { objects::BuildLightMaps(16, 0, "maps"); }},
    };
    for (const auto& [name, row] : rows) {
        Error();
        row();
        EXPECT_EQ(Error(), 116) << name;
    }
    EXPECT_EQ(CurrentUniverse(), nullptr);
}

// A universe mesh shares a pool node with an object's mesh: deleting the object frees the node,
// and the universe mesh is placed again; destroying the universe then gives its place back.
TEST_F(UniverseCommandTest, AUniverseMeshInASharedNodeIsPlacedAgainWhenTheNodeIsFreed) {
    UseDevice();
    objects::SetDefaultBufferMode(1);
    MakeWallObject(1);
    MakeWallObject(2);
    objects::ApplyObjectChanges();  // the objects take their pool places
    ASSERT_EQ(AddObjectToUniverse(1, 0, 3, 0, 2), 1);
    CUniverse* u = CurrentUniverse();
    ASSERT_EQ(u->sources.size(), 1u);
    MeshRecord* q = u->sources[0].mesh;
    ASSERT_NE(q->binding, nullptr);
    MeshRecord* other = objects::ObjectTable[2]->rootFrame->mesh;
    ASSERT_NE(other->binding, nullptr);
    const bool shared = q->binding->vertexNode && q->binding->vertexNode == other->binding->vertexNode;
    EXPECT_TRUE(shared);
    objects::DeleteObjectCommand(2);
    ASSERT_NE(q->binding, nullptr);
    EXPECT_NE(q->binding->vertexBuffer, nullptr) << (shared ? "shared node" : "own node");
    EXPECT_EQ(q->binding->needsRepool, 0);
    BuildUniverse();
    EXPECT_EQ(UniverseRayCast(150, 50, -50, 50, 50, -50), 50);
    DeleteUniverse();
    objects::DeleteObjectCommand(1);  // its pool neighbours are gone: nothing dangles (ASan)
    objects::SetDefaultBufferMode(0);
}

// A pass through the device: the camera's area drawn with its meshes, the decals and the debug
// overlay (cell boxes, portals, the last ray), each mesh once.
TEST_F(UniverseCommandTest, APassDrawsTheCamerasAreaTheDecalsAndTheDebugOverlay) {
    UseDevice();
    MakeWallObject(1);
    MakeWallObject(2);
    ASSERT_EQ(AddObjectToUniverse(1, 0, 3, 0, 2), 1);
    // A box collision mesh, the mesh itself casting stencil shadows, and a light slot over them.
    ASSERT_EQ(AddObjectToUniverse(2, 1, 4, 2, 0), 1);
    CUniverse* u = CurrentUniverse();
    ASSERT_EQ(u->sources.size(), 2u);
    ASSERT_NE(u->sources[1].collision, nullptr);
    EXPECT_EQ(u->casters.size(), 1u);
    SetUniverseLightShadow(1, 50, 50, -50, 500);
    ASSERT_GE(u->lightSlots.size(), 2u);
    EXPECT_EQ(u->lightSlots[1].shadowMeshes.size(), 1u);  // the caster's volume
    SetUniverseLightShadow(1, 60, 50, -50, 500);          // moved: the same volume stretched again
    EXPECT_EQ(u->lightSlots[1].shadowMeshes.size(), 1u);
    BuildUniverse();
    EnableUniverseDebugView();
    EXPECT_EQ(u->wireframe, 1);
    ASSERT_EQ(UniverseRayCast(150, 50, -50, 50, 50, -50), 50);
    SetUniverseDecalImage(0, 2, 2);
    AddUniverseDecal(10, 3);
    CurrentArea = 1;  // no camera module here: the eye stays where the area was found last
    const int32_t calls = core->drawCalls;
    EXPECT_TRUE(u->UpdateVisibility());
    EXPECT_EQ(VisibleAreas, 1);
    EXPECT_EQ(UniverseStatistic(3), 1);
    EXPECT_EQ(u->sources[0].mesh->visitCounter, int32_t(u->frameCounter));
    u->DrawShadows();
    EXPECT_EQ(u->sources[0].mesh->wireframe, 1);
    EXPECT_GE(core->drawCalls, calls);
    DisableUniverseDebugView();
    EXPECT_EQ(u->debugOverlay, 0);
    EXPECT_TRUE(u->UpdateVisibility());
    DeleteUniverse();
}

// A floor limb (x 0..100, z 0..100 in limb space) shown by an instance placed at x = 1000: the
// light beside the instance lights the floor, the source stays at the origin, and the floor's
// vertices go back to limb space.
TEST_F(UniverseCommandTest, AnInstanceIsLightMappedWhereItStandsAndItsSourceStaysPut) {
    UseDevice();
    korvo::test::ScratchFolder folder;
    ASSERT_TRUE(objects::CreateObjectWithLimbs(1, "floor", 1));
    objects::ObjectRecord* source = objects::ObjectTable[1];
    delete source->rootFrame->mesh;
    MeshRecord* floor = test::Quad(1, 0, {0, 0, 0}, {100, 0, 100}, 0);
    source->rootFrame->mesh = floor;
    ASSERT_TRUE(objects::FinishNewObject(1, 1.0f));
    ASSERT_TRUE(objects::CreateEmptyObject(2, "instance"));
    objects::ObjectRecord* instance = objects::ObjectTable[2];
    instance->instanceOf = source;
    instance->placement.position = {1000, 0, 0};

    AddLightMapObject(2);
    AddLightMapLight(1050, 60, 50, 300, 200, 200, 200, 100, 0);
    ASSERT_EQ(BuildLightMaps(16, 0, folder.path().c_str()), 1);
    ExpectSourceAtOrigin(source);
    // Back in limb space: x from 0 to 100.
    float lo = 1e9f, hi = -1e9f;
    for (uint32_t v = 0; v < floor->vertexCount; ++v) {
        float x;
        std::memcpy(&x, floor->vertices + size_t(v) * floor->vertexSize, 4);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    EXPECT_NEAR(lo, 0, 1e-3f);
    EXPECT_NEAR(hi, 100, 1e-3f);
    // Lit: the page holds light where the floor's cell lies.
    const std::string page = Slurp(folder.File("0.dds"));
    ASSERT_FALSE(page.empty());
    imaging::Image image;
    ASSERT_TRUE(
        imaging::DecodeImage(std::span(reinterpret_cast<const uint8_t*>(page.data()), page.size()), &image)
            .ok());
    imaging::Surface argb;
    ASSERT_TRUE(imaging::DecompressDxt(image.At(0, 0).View(), &argb).ok());
    uint32_t middle;
    std::memcpy(&middle, argb.Row(8) + 4 * 8, 4);
    EXPECT_GT((middle >> 16) & 0xFF, 150u);
    instance->instanceOf = nullptr;
    LightMapper().Clear();

    // Entries whose object went before the build are skipped, never read.
    AddLightMapObject(1);
    AddLightMapLimb(1, 0);
    ASSERT_EQ(LightMapper().entries.size(), 1u);
    objects::DeleteObjectCommand(1);
    objects::DeleteObjectCommand(2);
    AddLightMapLight(50, 60, 50, 300, 200, 200, 200, 100, 0);
    EXPECT_EQ(BuildLightMaps(16, 0, ""), 1);
    EXPECT_TRUE(LightMapper().entries.empty());
}

}  // namespace
}  // namespace korvo::world
