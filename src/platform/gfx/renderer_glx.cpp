// The renderer query of GLX_MESA_query_renderer for renderer_info.cpp, in a file of its own: the
// X11 headers it needs define macros that clash with the device's names.
#include <SDL.h>
#include <epoxy/glx.h>

#include <cstring>

namespace korvo::gfx {

// GLX_MESA_query_renderer, only on a current GLX context (SDL's x11 driver without EGL).
bool QueryGlxRenderer(int* megabytes, bool* accelerated) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return false;
    if (!glXGetCurrentContext()) return false;
    Display* display = glXGetCurrentDisplay();
    if (!display || !epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_MESA_query_renderer"))
        return false;
    unsigned int memory = 0, hardware = 0;
    if (!glXQueryCurrentRendererIntegerMESA(GLX_RENDERER_VIDEO_MEMORY_MESA, &memory)) return false;
    *megabytes = int(memory);
    if (glXQueryCurrentRendererIntegerMESA(GLX_RENDERER_ACCELERATED_MESA, &hardware))
        *accelerated = hardware != 0;
    return true;
}

}  // namespace korvo::gfx
