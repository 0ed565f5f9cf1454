// What the benchmarks that draw share: a hidden window on the offscreen driver with a graphics
// device over it, the device handed to the modules through the link table, the core record
// pointed at its buffers, and the one-pixel read that makes the device finish a frame (timing in
// frame_times.h). Header-only; the link-table and core-record parts are for programs that link the
// core.
#pragma once

#include <SDL.h>

#include <cstdlib>

#include "core/core_data.h"
#include "core/link_table.h"
#include "frame_times.h"
#include "platform/gfx/gfx.h"

namespace korvo::bench {

struct DeviceOptions {
    int width = 1024, height = 768;   // of the window and the X8R8G8B8 back buffer
    bool depthStencil = true;         // a D24S8 depth-stencil buffer
    bool lockableBackBuffer = false;  // the back buffer may be locked (as FinishFrame does)
};

// A hidden OpenGL 3.3 window, a factory and a device over it: one back buffer, copy swap,
// windowed, presenting immediately. Made once and kept for the whole program.
struct OffscreenDevice {
    SDL_Window* window = nullptr;
    gfx::Factory* factory = nullptr;
    gfx::Device* device = nullptr;  // null when any part could not be made
};

// Makes it on SDL's offscreen driver unless SDL_VIDEODRIVER names another (KORVO_HEADLESS set
// too unless given: nothing may wait for a person). Environment that the GL driver reads, such
// as MESA_SHADER_CACHE_DISABLE, must be set before this.
inline OffscreenDevice MakeOffscreenDevice(const DeviceOptions& o = {}) {
    OffscreenDevice out;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("KORVO_HEADLESS", "1", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return out;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    out.window = SDL_CreateWindow("bench", 0, 0, o.width, o.height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    out.factory = gfx::CreateFactory();
    if (!out.window || !out.factory) return out;
    gfx::PresentParameters pp{};
    pp.backBufferWidth = uint32_t(o.width);
    pp.backBufferHeight = uint32_t(o.height);
    pp.backBufferFormat = gfx::FmtX8R8G8B8;
    pp.backBufferCount = 1;
    pp.windowed = 1;
    pp.swapEffect = gfx::SwapCopy;
    pp.deviceWindow = out.window;
    if (o.lockableBackBuffer) pp.flags = gfx::PresentFlagLockableBackBuffer;
    if (o.depthStencil) {
        pp.enableAutoDepthStencil = 1;
        pp.autoDepthStencilFormat = gfx::FmtD24S8;
    }
    pp.presentationInterval = gfx::PresentIntervalImmediate;
    if (out.factory->CreateDevice(0, gfx::DevTypeHal, out.window, gfx::CreateHardwareVertexProcessing, &pp,
                                  &out.device) != gfx::Ok)
        out.device = nullptr;
    return out;
}

// The same for programs that measure nothing without it: stops the program when it fails.
inline OffscreenDevice OffscreenDeviceOrAbort(const DeviceOptions& o = {}) {
    OffscreenDevice d = MakeOffscreenDevice(o);
    if (!d.device) std::abort();
    return d;
}

// The device the display entry of the link table hands out.
inline gfx::Device*& LinkedDevice() {
    static gfx::Device* device = nullptr;
    return device;
}
// Hands `device` to the modules as the display module's device; change LinkedDevice() to hand
// them another from then on.
inline void LinkDevice(gfx::Device* device) {
    LinkedDevice() = device;
    Links().display.GetDirect3DDevice = +[] { return LinkedDevice(); };
}

// Points the core record at the device's back buffer (the render target too) and depth-stencil
// buffer, with the display size, as the display module fills it.
inline void PointCoreAtDevice(CoreData* core, gfx::Device* device, int width, int height) {
    device->GetRenderTarget(0, &core->backBuffer);
    device->GetDepthStencilSurface(&core->depthStencil);
    core->renderTarget = core->backBuffer;
    core->displayWidth = width;
    core->displayHeight = height;
}

// The device for benchmarks of engine modules: made (or the program stops), handed to the modules
// through the link table, and the core record pointed at its buffers.
inline OffscreenDevice LinkedDeviceOrAbort(const DeviceOptions& o = {}) {
    OffscreenDevice d = OffscreenDeviceOrAbort(o);
    LinkDevice(d.device);
    PointCoreAtDevice(GetCoreData(), d.device, o.width, o.height);
    return d;
}

// Makes the device finish everything queued by reading one pixel of `target` back (a lockable
// back buffer, or any surface the device reads back).
inline void FinishFrame(gfx::Surface* target) {
    gfx::LockedRect l{};
    gfx::Rect one{0, 0, 1, 1};
    if (target && gfx::Succeeded(target->LockRect(&l, &one, gfx::LockReadOnly))) target->UnlockRect();
}
// The same through the device's back buffer, fetched for the read.
inline void FinishFrame(gfx::Device* device) {
    gfx::Surface* back = nullptr;
    device->GetBackBuffer(0, 0, gfx::BackBufferMono, &back);
    FinishFrame(back);
    if (back) back->Release();
}

}  // namespace korvo::bench
