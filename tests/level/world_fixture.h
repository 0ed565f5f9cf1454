// Set-up of the level suites that draw and sweep through the core's frame: a hidden window with a
// device handed out through the link table, the core record pointing at its back buffer, the real
// camera module and the level module started as the core starts them, both wired into the link
// table so that SyncFrame runs the slot hooks and the camera loop with RenderWorld. Helpers load a
// generated level from a .pk3, place cameras, project world points and read the screen back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "camera/camera.h"
#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "core/sync.h"
#include "level/level.h"
#include "level/level_internal.h"
#include "levelgen/levelgen.h"
#include "platform/gfx/gfx.h"
#include "platform/math/math3d.h"
#include "support/device_fixture.h"
#include "support/support.h"

namespace korvo::level::test {

// A level and what its archive holds beside it.
struct Scene {
    levelgen::LevelDesc desc;
    std::string shaders;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> textures;
};

// The world point of a file-space point.
inline math::Vec3 W(float x, float y, float z) {
    const Point3 p = FileToWorld(x, y, z);
    return {p.x, p.y, p.z};
}

class WorldTest : public ::testing::Test {
  public:
    static constexpr int ScreenW = 160, ScreenH = 120;
    static constexpr uint32_t Backdrop = 0xFF000000u;

    void SetUp() override {
        ASSERT_TRUE(offscreen.Make({.title = "level test", .width = ScreenW, .height = ScreenH}));
        device = offscreen.device;
        Links() = ModuleLinkTable{};
        korvo::test::LinkDevice(device);
        ResetCoreData();
        core = GetCoreData();
        korvo::test::PointCoreAtDevice(core, device, ScreenW, ScreenH);
        core->passCount = 1;
        RegisterErrorRecord(&errorRecord);
        ClearZipCache();
        ClearLevelArchives();
        State() = WorldModuleState{};
        camera::Constructor();
        camera::SetErrorHandler(&errorRecord);
        camera::PassCoreData(core);
        Constructor();
        SetErrorHandler(&errorRecord);
        PassCoreData(core);
        camera::FillLinks(Links());
        FillLinks(Links());
        camera::SetCameraBackdropColour(0, Backdrop);
        camera::SetCameraBackdropOn(0);
        camera::SetCameraRange(0, 0.1f, 500.0f);
        errorRecord = 0;
    }

    void TearDown() override {
        for (int c = 1; c <= 4; ++c)
            if (camera::CameraExists(c)) camera::DeleteCamera(c);
        Destructor();
        State() = WorldModuleState{};
        ClearZipCache();
        ClearLevelArchives();
        camera::Destructor();
        korvo::test::ReleaseCoreAndLinks(core);
        // Nothing the level made or bound may keep the device alive.
        EXPECT_EQ(offscreen.Release(), 0u);
    }

    // Writes the scene's archive and loads its level; the level's counts come back.
    levelgen::BuiltLevel Load(const Scene& scene, const std::string& name = "scene.pk3") {
        levelgen::BuiltLevel built = levelgen::BuildLevel(scene.desc);
        levelgen::PackOptions pack;
        pack.shaderText = scene.shaders;
        pack.textures = scene.textures;
        const std::string path = dir.File(name);
        EXPECT_TRUE(levelgen::WriteFile(path, levelgen::PackLevel(built, pack)));
        LoadWorld(path.c_str(), "maps/gen.bsp");
        EXPECT_EQ(errorRecord, 0) << "the level loads";
        EXPECT_EQ(State().worldType, 3);
        return built;
    }

    // One frame through the core: slot sweeps, the camera loop with RenderWorld, slot updates.
    void Frame() {
        SyncStatus().startupFinished = 1;
        SyncFrame();
    }

    // A camera at world point `eye` looking at `at`.
    static void Look(int cam, math::Vec3 eye, math::Vec3 at) {
        camera::PositionCamera(cam, eye.x, eye.y, eye.z);
        camera::PointCamera(cam, at.x, at.y, at.z);
    }

    // The screen pixel a world point lands on for a camera.
    static std::pair<int, int> ScreenOf(math::Vec3 p, int cam = 0) {
        const camera::CameraRecord* r = camera::GetCameraRecord(cam);
        const gfx::Viewport& v = r->renderViewport;
        math::Viewport mv{float(v.x), float(v.y), float(v.width), float(v.height), v.minZ, v.maxZ};
        const math::Vec3 s = math::Project(p, mv, r->projection, r->view, math::Identity());
        return {int(std::lround(s.x)), int(std::lround(s.y))};
    }
    std::vector<uint32_t> ReadScreen() { return korvo::test::ReadRenderTarget(device, core->backBuffer); }
    // The colour (without alpha) of the pixel showing a world point.
    uint32_t ColourAt(const std::vector<uint32_t>& screen, math::Vec3 p, int cam = 0) {
        auto [x, y] = ScreenOf(p, cam);
        if (x < 0 || y < 0 || x >= ScreenW || y >= ScreenH || screen.empty()) {
            ADD_FAILURE() << "off the screen: " << x << ", " << y;
            return 0;
        }
        return screen[size_t(y) * ScreenW + size_t(x)] & 0xFFFFFFu;
    }

    korvo::test::OffscreenDevice offscreen;
    korvo::test::ScratchFolder dir;
    gfx::Device* device = nullptr;
    CoreData* core = nullptr;
    int32_t errorRecord = 0;
};

// Colours compare channel by channel within a tolerance (texture and lightmap products round).
inline ::testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance = 2) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int g = int((got >> shift) & 0xFF), w = int((want >> shift) & 0xFF);
        if (std::abs(g - w) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "0x%06X is not 0x%06X", got & 0xFFFFFFu, want & 0xFFFFFFu);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace korvo::level::test
