// Test helpers shared by the 2-D drawing and bitmap tests: a hidden engine window with the display
// module brought up as the start-up chain brings it up (640 x 480, lockable back buffer), and
// read-back of surface pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "display/display.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "support/device_fixture.h"
#include "support/support.h"

namespace korvo::test {

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenEngineWindow(&win, &core));
        ASSERT_NO_FATAL_FAILURE(StartDisplayModule(core, win.get()));
        ASSERT_NO_FATAL_FAILURE(ApplyFirstDisplayMode(core));
        device = display::GetDirect3DDevice();
        ASSERT_NE(core->backBuffer, nullptr);
    }

    void TearDown() override {
        for (gfx::Surface* s : made) s->Release();
        made.clear();
        display::Destructor();
        Links() = ModuleLinkTable{};
        win.reset();
        ResetCoreData();
    }

    // A lockable render target released at the end of the test.
    gfx::Surface* MakeTarget(uint32_t width, uint32_t height, gfx::Format format) {
        gfx::Surface* s = nullptr;
        EXPECT_EQ(device->CreateRenderTarget(width, height, format, 0, 0, 1, &s, nullptr), gfx::Ok);
        if (s) made.push_back(s);
        return s;
    }

    // Makes `surface` the render target the way the bitmap module does (bitmap number `bitmap`).
    void DrawInto(gfx::Surface* surface, int bitmap) {
        device->SetRenderTarget(0, surface);
        core->renderTarget = surface;
        core->currentBitmap = bitmap;
    }

    // Every pixel of a surface as stored: 32-bit values, or 16-bit values widened.
    static std::vector<uint32_t> Read(gfx::Surface* s, uint32_t* widthOut = nullptr) {
        gfx::SurfaceDesc desc{};
        s->GetDesc(&desc);
        const int bytes = display::GetFormatDepth(desc.format) / 8;
        std::vector<uint32_t> out(size_t(desc.width) * desc.height);
        gfx::LockedRect l{};
        EXPECT_EQ(s->LockRect(&l, nullptr, gfx::LockReadOnly), gfx::Ok);
        if (!l.bits) return out;
        for (uint32_t y = 0; y < desc.height; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(l.bits) + size_t(y) * size_t(l.pitch);
            for (uint32_t x = 0; x < desc.width; ++x) {
                uint32_t v = 0;
                std::memcpy(&v, row + size_t(x) * size_t(bytes), size_t(bytes));
                out[size_t(y) * desc.width + x] = v;
            }
        }
        s->UnlockRect();
        if (widthOut) *widthOut = desc.width;
        return out;
    }
    static uint32_t At(const std::vector<uint32_t>& px, uint32_t width, int x, int y) {
        return px[size_t(y) * width + size_t(x)];
    }
    // One pixel of the back buffer, colour bits only.
    uint32_t BackPixel(int x, int y) {
        uint32_t w = 0;
        auto px = Read(core->backBuffer, &w);
        return At(px, w, x, y) & 0xFFFFFFu;
    }
    void Fill(int left, int top, int right, int bottom, uint32_t colour) {
        const gfx::Rect r{left, top, right, bottom};
        device->Clear(1, &r, gfx::ClearTarget, colour, 1.0f, 0);
    }

    MessageBoxCapture boxes;
    std::unique_ptr<window::Window> win;
    CoreData* core = nullptr;
    gfx::Device* device = nullptr;
    std::vector<gfx::Surface*> made;
};

}  // namespace korvo::test
