// Set-up for suites that draw through the real graphics device on the offscreen driver: a hidden
// OpenGL window with a gfx factory and device, the device handed to the modules through the link
// table, read-back of 32-bit render targets, and the engine window with the display module
// brought up as the start-up chain brings it up. Header-only, for the test programs that link
// the graphics device (and, for the display part, the window service and the display module).
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "core/sync.h"
#include "display/display.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"

namespace korvo::test {

// ---- A device of the test's own ------------------------------------------------------------

struct DeviceOptions {
    const char* title = "test";
    int width = 64, height = 64;      // of the window and the back buffer (X8R8G8B8)
    bool depthStencil = true;         // a D24S8 depth-stencil buffer
    bool lockableBackBuffer = false;  // the back buffer may be locked
};

// A hidden OpenGL window on the offscreen driver with a factory and a device over it, presenting
// immediately. The video subsystem comes up with the first device and stays up for the program.
class OffscreenDevice {
  public:
    OffscreenDevice() = default;
    ~OffscreenDevice() { Release(); }
    OffscreenDevice(const OffscreenDevice&) = delete;
    OffscreenDevice& operator=(const OffscreenDevice&) = delete;

    // Makes the window, the factory and the device: ASSERT_TRUE(offscreen.Make({...})).
    ::testing::AssertionResult Make(const DeviceOptions& o) {
        static const bool videoUp = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!videoUp) return ::testing::AssertionFailure() << "no video subsystem: " << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow(o.title, 0, 0, o.width, o.height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return ::testing::AssertionFailure() << "no window: " << SDL_GetError();
        factory = gfx::CreateFactory();
        if (!factory) return ::testing::AssertionFailure() << "no graphics factory";
        gfx::PresentParameters pp{};
        pp.backBufferWidth = uint32_t(o.width);
        pp.backBufferHeight = uint32_t(o.height);
        pp.backBufferFormat = gfx::FmtX8R8G8B8;
        pp.backBufferCount = 1;
        pp.swapEffect = gfx::SwapCopy;
        pp.deviceWindow = window;
        pp.windowed = 1;
        if (o.depthStencil) {
            pp.enableAutoDepthStencil = 1;
            pp.autoDepthStencilFormat = gfx::FmtD24S8;
        }
        if (o.lockableBackBuffer) pp.flags = gfx::PresentFlagLockableBackBuffer;
        pp.presentationInterval = gfx::PresentIntervalImmediate;
        gfx::Result r = factory->CreateDevice(0, gfx::DevTypeHal, window, gfx::CreateHardwareVertexProcessing,
                                              &pp, &device);
        if (gfx::Failed(r)) return ::testing::AssertionFailure() << "no device: result " << r;
        return ::testing::AssertionSuccess();
    }

    // Releases the device, the factory and the window. Returns the device's reference count after
    // the test's own reference went: 0 when nothing else still holds the device.
    uint32_t Release() {
        uint32_t left = device ? device->Release() : 0;
        if (factory) factory->Release();
        if (window) SDL_DestroyWindow(window);
        device = nullptr;
        factory = nullptr;
        window = nullptr;
        return left;
    }

    SDL_Window* window = nullptr;
    gfx::Factory* factory = nullptr;
    gfx::Device* device = nullptr;
};

// The device the display entry of the link table hands out.
inline gfx::Device*& LinkedDevice() {
    static gfx::Device* device = nullptr;
    return device;
}
// Hands `device` to the modules as the display module's device (null takes the entry away).
inline void LinkDevice(gfx::Device* device) {
    LinkedDevice() = device;
    Links().display.GetDirect3DDevice = device ? +[] { return LinkedDevice(); } : nullptr;
}

// Points the core record at the device's back buffer (the render target too) and depth-stencil
// buffer with the display size and depth 32, as the display module fills it; no camera is being
// rendered yet.
inline void PointCoreAtDevice(CoreData* core, gfx::Device* device, int width, int height) {
    device->GetRenderTarget(0, &core->backBuffer);
    device->GetDepthStencilSurface(&core->depthStencil);
    core->renderTarget = core->backBuffer;
    core->displayWidth = width;
    core->displayHeight = height;
    core->displayDepth = 32;
    core->renderCameraNumber = -1;
}
// Undoes a suite's wiring once its modules are down: the core record lets go of the device's
// buffers and starts afresh, the link table and the frame sync are empty, and errors go to the
// core's own record again.
inline void ReleaseCoreAndLinks(CoreData* core) {
    if (core->backBuffer) core->backBuffer->Release();
    if (core->depthStencil) core->depthStencil->Release();
    core->backBuffer = core->depthStencil = core->renderTarget = nullptr;
    ResetCoreData();
    LinkDevice(nullptr);
    Links() = ModuleLinkTable{};
    ResetSyncState();
    RegisterErrorRecord(CoreErrorRecord());
}

// Every pixel of a 32-bit render target (or any surface the device reads back) as stored, row by
// row, read through a system-memory copy.
inline std::vector<uint32_t> ReadRenderTarget(gfx::Device* device, gfx::Surface* target) {
    std::vector<uint32_t> out;
    gfx::SurfaceDesc d{};
    if (!device || !target || gfx::Failed(target->GetDesc(&d)) || gfx::FormatBits(d.format) != 32) {
        ADD_FAILURE() << "no 32-bit render target to read";
        return out;
    }
    gfx::Surface* sys = nullptr;
    EXPECT_EQ(
        device->CreateOffscreenPlainSurface(d.width, d.height, d.format, gfx::PoolSystemMem, &sys, nullptr),
        gfx::Ok);
    if (!sys) return out;
    EXPECT_EQ(device->GetRenderTargetData(target, sys), gfx::Ok);
    gfx::LockedRect l{};
    EXPECT_EQ(sys->LockRect(&l, nullptr, gfx::LockReadOnly), gfx::Ok);
    if (l.bits) {
        out.resize(size_t(d.width) * d.height);
        for (uint32_t y = 0; y < d.height; ++y)
            std::memcpy(&out[size_t(y) * d.width], static_cast<const uint8_t*>(l.bits) + size_t(y) * l.pitch,
                        size_t(d.width) * 4);
        sys->UnlockRect();
    }
    sys->Release();
    return out;
}

// ---- The engine window and the display module ----------------------------------------------

// The engine window as the start-up chain opens it (mode 1, 640 x 480, 32 bits) with a fresh core
// record filled for it, the core's error record cleared and a link table holding the display
// module's entries. Use with ASSERT_NO_FATAL_FAILURE.
inline void OpenEngineWindow(std::unique_ptr<window::Window>* win, CoreData** coreOut) {
    ASSERT_TRUE(window::Initialize()) << window::LastError();
    ResetCoreData();
    CoreData* core = *coreOut = GetCoreData();
    *CoreErrorRecord() = 0;
    RegisterErrorRecord(CoreErrorRecord());
    Links() = ModuleLinkTable{};
    display::FillLinks(Links());
    *win = window::Window::Create({"", window::WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr});
    ASSERT_NE(*win, nullptr) << window::LastError();
    core->hWnd = win->get();
    core->windowWidth = core->displayWidth = 640;
    core->windowHeight = core->displayHeight = 480;
    core->displayDepth = 32;
    core->windowMode = 1;
}

// The display module started as the core starts it: Constructor, PassCoreData (0),
// SetErrorHandler and OverrideHWND.
inline void StartDisplayModule(CoreData* core, window::Window* win) {
    ASSERT_EQ(display::Constructor(), 1);
    display::PassCoreData(core, 0);
    display::SetErrorHandler(GetErrorRecord());
    display::OverrideHWND(win);
}

// The console's first mode (640 x 480, windowed), then the core's callbacks stored and the record
// passed again (PassCoreData (1)), as the console start does it; the display's device exists then.
inline void ApplyFirstDisplayMode(CoreData* core) {
    ASSERT_EQ(display::ApplyDisplayMode(640, 480, 0, 1, 0, 1), 1);
    core->allocateBlock = AllocateBlock;
    display::PassCoreData(core, 1);
    ASSERT_NE(display::GetDirect3DDevice(), nullptr);
}

}  // namespace korvo::test
