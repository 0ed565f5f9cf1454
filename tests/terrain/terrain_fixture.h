// Set-up for the terrain suites: a hidden window with a gfx device handed out through the link
// table, the core's own record pointing at its back buffer, the real image, vector and camera
// modules, and a fresh terrain module per test, all wired into the link table so that the core's
// SyncFrame runs the camera loop with the terrain hooks. Helpers make images of known colours,
// read the vertex and index buffers and the screen back, and project world points for camera 0.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "camera/camera.h"
#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "core/sync.h"
#include "image/image.h"
#include "platform/gfx/gfx.h"
#include "support/device_fixture.h"
#include "support/support.h"
#include "terrain/terrain.h"
#include "terrain/terrain_internal.h"
#include "vectors/vectors.h"

namespace korvo::terrain::test {

class TerrainTest : public ::testing::Test {
  public:
    static constexpr int ScreenW = 320, ScreenH = 240;

    void SetUp() override {
        ASSERT_TRUE(offscreen.Make({.title = "terrain test", .width = ScreenW, .height = ScreenH}));
        device = offscreen.device;
        Links() = ModuleLinkTable{};
        korvo::test::LinkDevice(device);
        ResetCoreData();
        core = GetCoreData();
        korvo::test::PointCoreAtDevice(core, device, ScreenW, ScreenH);
        RegisterErrorRecord(&errorRecord);
        image::Constructor();
        image::SetErrorHandler(&errorRecord);
        image::PassCoreData(core);
        vectors::Constructor();
        vectors::PassCoreData(core);
        camera::Constructor();
        camera::SetErrorHandler(&errorRecord);
        camera::PassCoreData(core);
        Module() = TerrainModule{};
        Constructor();
        SetErrorHandler(&errorRecord);
        PassCoreData(core);
        camera::FillLinks(Links());
        FillLinks(Links());
        errorRecord = 0;
    }

    void TearDown() override {
        Destructor();
        Module() = TerrainModule{};
        camera::Destructor();
        image::Destructor();
        korvo::test::ReleaseCoreAndLinks(core);
        // Nothing the modules made may keep the device alive.
        EXPECT_EQ(offscreen.Release(), 0u);
    }

    MatrixRecord& Record(int grid) {
        MatrixRecord* r = Module().store.Find(grid);
        EXPECT_NE(r, nullptr) << "grid " << grid;
        static MatrixRecord none;
        return r ? *r : none;
    }

    // The grid's vertices as the vertex buffer holds them.
    std::vector<TerrainVertex> Vertices(int grid) {
        MatrixRecord& r = Record(grid);
        std::vector<TerrainVertex> out(size_t(4 * r.TileCount()));
        void* data = nullptr;
        if (r.vertexBuffer && r.vertexBuffer->Lock(0, 0, &data, gfx::LockReadOnly) == gfx::Ok) {
            std::memcpy(out.data(), data, out.size() * sizeof(TerrainVertex));
            r.vertexBuffer->Unlock();
        }
        return out;
    }
    std::vector<uint16_t> Indices(gfx::IndexBuffer* b) {
        gfx::IndexBufferDesc d{};
        std::vector<uint16_t> out;
        if (!b || b->GetDesc(&d) != gfx::Ok) return out;
        out.resize(d.size / 2);
        void* data = nullptr;
        if (b->Lock(0, 0, &data, gfx::LockReadOnly) == gfx::Ok) {
            std::memcpy(out.data(), data, d.size);
            b->Unlock();
        }
        return out;
    }

    // An image whose pixels are colour(x, y) (0xAARRGGBB).
    void MakeImage(int image, int width, int height, const std::function<uint32_t(int, int)>& colour) {
        image::MakeImage(image, width, height);
        image::LockImage(image);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t c = colour(x, y);
                image::WriteImagePixel(image, y, x, int(c >> 24), int((c >> 16) & 0xFF), int((c >> 8) & 0xFF),
                                       int(c & 0xFF));
            }
        image::UnlockImage(image);
    }
    void MakeFlatImage(int image, uint32_t colour) {
        MakeImage(image, 16, 16, [colour](int, int) { return colour; });
    }

    // One frame through the core: the camera loop with the terrain hooks in every pass.
    void Frame() {
        SyncStatus().startupFinished = 1;
        SyncFrame();
    }

    // Camera 0 straight above (x, z), looking down from `height`.
    void LookDownAt(float x, float z, float height) {
        camera::SetCameraRange(0, 1.0f, 1000.0f);
        camera::PositionCamera(0, x, height, z);
        camera::RotateCamera(0, 90.0f, 0.0f, 0.0f);
    }

    // The screen pixel a world point lands on for camera 0.
    std::pair<int, int> ScreenOf(math::Vec3 p) {
        const camera::CameraRecord* r = camera::GetCameraRecord(0);
        const gfx::Viewport& v = r->renderViewport;
        math::Viewport mv{float(v.x), float(v.y), float(v.width), float(v.height), v.minZ, v.maxZ};
        const math::Vec3 s = math::Project(p, mv, r->projection, r->view, math::Identity());
        return {int(std::lround(s.x)), int(std::lround(s.y))};
    }
    std::vector<uint32_t> ReadScreen() { return korvo::test::ReadRenderTarget(device, core->backBuffer); }
    // The colour (without alpha) of the screen pixel showing a world point.
    uint32_t ColourAt(const std::vector<uint32_t>& screen, math::Vec3 p) {
        auto [x, y] = ScreenOf(p);
        if (x < 0 || y < 0 || x >= ScreenW || y >= ScreenH || screen.empty()) {
            ADD_FAILURE() << "off the screen: " << x << ", " << y;
            return 0;
        }
        return screen[size_t(y) * ScreenW + size_t(x)] & 0xFFFFFFu;
    }

    korvo::test::OffscreenDevice offscreen;
    gfx::Device* device = nullptr;
    CoreData* core = nullptr;
    int32_t errorRecord = 0;
};

}  // namespace korvo::terrain::test
