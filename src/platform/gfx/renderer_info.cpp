// The renderer and desktop queries of the system-information collector. Video memory comes from
// the driver's own query: GLX_MESA_query_renderer (on a GLX context), GL_NVX_gpu_memory_info or
// GL_ATI_meminfo; without one it stays unknown.
#include "platform/gfx/renderer_info.h"

#include <epoxy/gl.h>

#include <cstring>

#include "platform/gfx/device_impl.h"

namespace korvo::gfx {

// In renderer_glx.cpp, apart from the X11 headers, whose macros clash with the device's names.
bool QueryGlxRenderer(int* megabytes, bool* accelerated);

namespace {

std::string GlString(GLenum name) {
    const char* s = reinterpret_cast<const char*>(glGetString(name));
    return s ? s : "";
}

bool IsSoftwareRenderer(const std::string& renderer) {
    for (const char* s : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SWR"})
        if (renderer.find(s) != std::string::npos) return true;
    return false;
}

}  // namespace

bool QueryRendererInfo(Device* device, RendererInfo* info) {
    auto* impl = dynamic_cast<detail::DeviceImpl*>(device);
    if (!impl || !info) return false;
    impl->Activate();
    RendererInfo r;
    r.renderer = GlString(GL_RENDERER);
    r.vendor = GlString(GL_VENDOR);
    r.version = GlString(GL_VERSION);
    r.software = IsSoftwareRenderer(r.renderer);
    bool accelerated = !r.software;
    if (QueryGlxRenderer(&r.memoryMegabytes, &accelerated)) {
        r.software = !accelerated;
    } else if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
        GLint kb = 0;
        glGetIntegerv(0x9047 /* GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX */, &kb);
        if (kb > 0) r.memoryMegabytes = kb / 1024;
    } else if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
        GLint free[4] = {};
        glGetIntegerv(0x87FC /* TEXTURE_FREE_MEMORY_ATI */, free);
        if (free[0] > 0) r.memoryMegabytes = free[0] / 1024;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    *info = std::move(r);
    return true;
}

bool QueryDesktopMode(DesktopMode* mode) {
    if (!mode || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_DisplayMode dm{};
    if (SDL_GetDesktopDisplayMode(0, &dm) != 0 || dm.w <= 0 || dm.h <= 0) return false;
    mode->width = uint32_t(dm.w);
    mode->height = uint32_t(dm.h);
    mode->bitsPerPixel = SDL_BITSPERPIXEL(dm.format);
    mode->refreshRate = uint32_t(dm.refresh_rate);
    return true;
}

}  // namespace korvo::gfx
