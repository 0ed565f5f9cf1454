// The universe commands over the object library: nothing happens without a universe, sizes whose
// grid does not fit are refused before the universe goes, a mesh whose pool place cannot be had
// leaves no shadow caster, objects added, built, saved beside their companion file (never over an
// earlier save) and loaded back, and deleted objects detached.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "objects/collision_internal.h"
#include "objects/draw_internal.h"
#include "objects/files_internal.h"
#include "objects/objects_fixture.h"
#include "objects/tables_internal.h"
#include "support/device_fixture.h"
#include "support/support.h"
#include "world/universe.h"
#include "world/universe_fixtures.h"

namespace korvo::world {
namespace {

std::string Slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class UniverseCommandTest : public korvo::test::ObjectsTest {
  protected:
    void SetUp() override {
        InstallUniverse();
        ObjectsTest::SetUp();
    }
    void TearDown() override {
        ObjectsTest::TearDown();
        objects::UniverseHooks() = {};
        objects::DrawHooks().UpdateUniverseVisibility = nullptr;
        objects::DrawHooks().DrawUniverseShadows = nullptr;
        objects::Module().device = nullptr;
        korvo::test::LinkDevice(nullptr);
    }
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
    korvo::test::OffscreenDevice offscreen;
    ASSERT_TRUE(offscreen.Make({.title = "universe commands"}));
    korvo::test::LinkDevice(offscreen.device);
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

}  // namespace
}  // namespace korvo::world
