// Set-up for the camera suites: a hidden window with a gfx device handed out through the link
// table, a core record pointing at its back buffer, the real image and vector modules, and a
// fresh camera module per test; helpers that run the camera loop with a per-pass hook, draw
// coloured quads at world positions and read render targets back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "camera/camera.h"
#include "camera/camera_internal.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "core/sync.h"
#include "image/image.h"
#include "platform/gfx/gfx.h"
#include "support/device_fixture.h"
#include "support/support.h"
#include "vectors/vectors.h"

namespace korvo::camera::test {

class CameraTest : public ::testing::Test {
  public:
    static constexpr int ScreenW = 320, ScreenH = 240;

    void SetUp() override {
        ASSERT_TRUE(offscreen.Make({.title = "camera test", .width = ScreenW, .height = ScreenH}));
        device = offscreen.device;
        Links() = ModuleLinkTable{};
        korvo::test::LinkDevice(device);
        core = CoreData{};
        device->GetRenderTarget(0, &core.backBuffer);
        device->GetDepthStencilSurface(&core.depthStencil);
        core.renderTarget = core.backBuffer;
        core.displayWidth = ScreenW;
        core.displayHeight = ScreenH;
        core.renderCameraNumber = -1;
        RegisterErrorRecord(&errorRecord);
        image::Constructor();
        image::SetErrorHandler(&errorRecord);
        image::PassCoreData(&core);
        vectors::Constructor();
        vectors::PassCoreData(&core);
        Module() = CameraModule{};
        Constructor();
        SetErrorHandler(&errorRecord);
        PassCoreData(&core);
        errorRecord = 0;
    }

    void TearDown() override {
        Destructor();
        Module() = CameraModule{};
        image::Destructor();
        if (core.backBuffer) core.backBuffer->Release();
        if (core.depthStencil) core.depthStencil->Release();
        core = CoreData{};
        korvo::test::LinkDevice(nullptr);
        Links() = ModuleLinkTable{};
        ResetSyncState();
        RegisterErrorRecord(CoreErrorRecord());
        // Nothing the modules made may keep the device alive.
        EXPECT_EQ(offscreen.Release(), 0u);
    }

    // The loop as the core runs it with every camera drawn: Start, then the pass hook for each
    // camera that is set up, then Next with prepare 1 until it reports the end.
    void RunLoop(const std::function<void()>& pass = {}) {
        StartCameraRender(0);
        do {
            if (pass) pass();
        } while (NextCameraRender(1) == 0);
    }

    // The device's present transforms and viewport.
    math::Matrix DeviceTransform(uint32_t state) {
        gfx::Matrix g{};
        device->GetTransform(state, &g);
        math::Matrix m;
        std::memcpy(m.data(), &g, sizeof g);
        return m;
    }
    gfx::Viewport DeviceViewport() {
        gfx::Viewport v{};
        device->GetViewport(&v);
        return v;
    }
    gfx::Surface* DeviceTarget() {
        gfx::Surface* s = nullptr;
        device->GetRenderTarget(0, &s);
        if (s) s->Release();  // the camera or the core keeps it alive
        return s;
    }

    // Fills the whole back buffer with a colour (viewport reset to it).
    void FillScreen(uint32_t colour) {
        device->SetRenderTarget(0, core.backBuffer);
        device->Clear(0, nullptr, gfx::ClearTarget | gfx::ClearZBuffer, colour, 1.0f, 0);
    }

    std::vector<uint32_t> Read(gfx::Surface* s) { return korvo::test::ReadRenderTarget(device, s); }
    std::vector<uint32_t> ReadScreen() { return Read(core.backBuffer); }
    std::vector<uint32_t> ReadImage(int image) {
        gfx::Texture* t = static_cast<gfx::Texture*>(image::GetImageTexture(image));
        if (!t) return {};
        gfx::Surface* s = nullptr;
        t->GetSurfaceLevel(0, &s);
        std::vector<uint32_t> out = Read(s);
        if (s) s->Release();
        return out;
    }

    // A quad in the plane z = depth from (x0, y0) to (x1, y1) in world units, drawn untextured and
    // unlit in one colour with the device's present transforms.
    void DrawQuad(float x0, float y0, float x1, float y1, float depth, uint32_t colour) {
        struct Vertex {
            float x, y, z;
            uint32_t colour;
        };
        const Vertex v[4] = {{x0, y1, depth, colour},
                             {x1, y1, depth, colour},
                             {x0, y0, depth, colour},
                             {x1, y0, depth, colour}};
        device->SetRenderState(gfx::RsLighting, 0);
        device->SetRenderState(gfx::RsCullMode, gfx::CullNone);
        device->SetRenderState(gfx::RsZEnable, 1);
        device->SetTexture(0, nullptr);
        device->SetFVF(gfx::FvfXyz | gfx::FvfDiffuse);
        device->DrawPrimitiveUP(gfx::PtTriangleStrip, 2, v, sizeof(Vertex));
    }

    korvo::test::OffscreenDevice offscreen;
    gfx::Device* device = nullptr;
    CoreData core{};
    int32_t errorRecord = 0;
};

}  // namespace korvo::camera::test
