// What the graphics device can tell about the renderer beneath it and the desktop it runs on, for
// the system-information collector: the GL renderer, vendor and version strings, the video memory
// where the driver has its own query, whether it renders in software, and the desktop mode.
#pragma once

#include <cstdint>
#include <string>

namespace korvo::gfx {

class Device;

// The device level this layer offers: Direct3D 9.0 semantics.
constexpr int DeviceLevelMajor = 9, DeviceLevelMinor = 0;

struct RendererInfo {
    std::string renderer, vendor, version;  // GL_RENDERER, GL_VENDOR, GL_VERSION
    int memoryMegabytes = -1;               // -1 when the driver has no query for it
    bool software = false;                  // llvmpipe, softpipe and the like
};
// False (and the record untouched) for a null device or one this layer did not make.
bool QueryRendererInfo(Device* device, RendererInfo* info);

struct DesktopMode {
    uint32_t width = 0, height = 0, bitsPerPixel = 0, refreshRate = 0;
};
// The first display's desktop mode; false without a video subsystem or display.
bool QueryDesktopMode(DesktopMode* mode);

}  // namespace korvo::gfx
