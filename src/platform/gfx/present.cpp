// Present: the back buffer (kept across frames) is copied, scaled, to the window. A present of
// the whole window goes straight from the back buffer to the window; a partial one goes through
// a window image that holds what the window shows, so that regions not presented keep what they
// showed, as with a copy swap. What a whole present showed is read back from the window where its
// framebuffer keeps its picture across swaps, and kept as a copy only where it does not. Gamma
// ramps are applied on the way.
#include <epoxy/egl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gfx/device_impl.h"

namespace korvo::gfx {
namespace detail {
namespace {
PresentCounts presentCounts;
}  // namespace
}  // namespace detail

PresentCounts GetPresentCounts() { return detail::presentCounts; }

Result SetWindowOverlay(Device* device, const void* owner, Texture* texture, float uMax, float vMax,
                        const Rect& dest) {
    if (!device || !owner) return ErrInvalidCall;
    static_cast<detail::DeviceImpl*>(device)->SetOverlay(owner, texture, uMax, vMax, dest);
    return Ok;
}

namespace detail {

// The offscreen driver's pbuffer (the current EGL surface) is at least w x h. NOTE: the driver
// keeps the pbuffer it made with the window when the window changes size; what lies beyond it is
// not kept.
static bool WindowSurfaceCovers(int w, int h) {
    EGLDisplay display = eglGetCurrentDisplay();
    EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    EGLint sw = 0, sh = 0;
    return display != EGL_NO_DISPLAY && surface != EGL_NO_SURFACE &&
           eglQuerySurface(display, surface, EGL_WIDTH, &sw) &&
           eglQuerySurface(display, surface, EGL_HEIGHT, &sh) && sw >= w && sh >= h;
}

void DeviceImpl::EnsureWindowImage(int w, int h) {
    if (windowTex && w == windowW && h == windowH) return;
    if (!windowTex) glGenTextures(1, &windowTex);
    BindForEdit(GL_TEXTURE_2D, windowTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    BindDrawFbo(windowFbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, windowTex, 0);
    SetScissorEnabled(false);
    SetColorMask(0xF);
    dirty |= DirtyScissor | DirtyRaster;
    const float black[4] = {0, 0, 0, 1};
    glClearBufferfv(GL_COLOR, 0, black);
    windowW = w;
    windowH = h;
    KORVO_GL_CHECK();
}

DeviceImpl::PresentSource DeviceImpl::BackBufferSource() {
    GLuint name = backBuffer->GlName();
    BindReadFbo(presentFbo);
    if (presentFboName != name) {
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        presentFboName = name;
    }
    return {presentFbo, name, backBuffer->width, backBuffer->height};
}

void DeviceImpl::CopyToWindow(const PresentSource& from, const Rect& s, GLuint fbo, int fboH, bool flip,
                              const Rect& d) {
    bool scaled = (s.right - s.left) != (d.right - d.left) || (s.bottom - s.top) != (d.bottom - d.top);
    if (gammaIdentity) {
        // Only the scissor test acts on a blit: the rest of the device's GL state stays.
        SetScissorEnabled(false);
        dirty |= DirtyScissor;
        BindReadFbo(from.fbo);
        BindDrawFbo(fbo);
        glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, flip ? fboH - d.top : d.top, d.right,
                          flip ? fboH - d.bottom : d.bottom, GL_COLOR_BUFFER_BIT,
                          scaled ? GL_LINEAR : GL_NEAREST);
        ++presentCounts.frameCopies;
        KORVO_GL_CHECK();
        return;
    }
    UtilityPassState();
    if (!presentProgram) {
        static const char* vs =
            "#version 330 core\nuniform vec4 uSrc;\nout vec2 vUv;\n"
            "void main() {\n    vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"
            "    vUv = uSrc.xy + c * uSrc.zw;\n    gl_Position = vec4(c * 2.0 - 1.0, 0.0, 1.0);\n}\n";
        static const char* fs =
            "#version 330 core\nuniform sampler2D uImage;\nuniform sampler2D uRamp;\nin vec2 vUv;\nout vec4 "
            "o;\n"
            "void main() {\n    vec3 c = texture(uImage, vUv).rgb;\n"
            "    ivec3 i = ivec3(floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5));\n"
            "    o = vec4(texelFetch(uRamp, ivec2(i.r, 0), 0).r, texelFetch(uRamp, ivec2(i.g, 0), 0).g,\n"
            "             texelFetch(uRamp, ivec2(i.b, 0), 0).b, 1.0);\n}\n";
        presentProgram = LinkProgram(vs, fs);
        if (!presentProgram) return;
        presentSrcRect = glGetUniformLocation(presentProgram, "uSrc");
        presentTexLoc = glGetUniformLocation(presentProgram, "uImage");
        presentRampLoc = glGetUniformLocation(presentProgram, "uRamp");
    }
    BindDrawFbo(fbo);
    // The viewport may reach outside the framebuffer (a destination larger than the window).
    glViewport(d.left, flip ? fboH - d.bottom : d.top, d.right - d.left, d.bottom - d.top);
    gl.viewport.x = ~0u;  // the next draw sends its own viewport again
    glUseProgram(presentProgram);
    gl.program = presentProgram;
    float bw = float(from.width), bh = float(from.height);
    // The quad's first row is the destination's top, or its bottom in a window.
    float top = float(flip ? s.bottom : s.top), rows = float(s.bottom - s.top) * (flip ? -1.0f : 1.0f);
    glUniform4f(presentSrcRect, float(s.left) / bw, top / bh, float(s.right - s.left) / bw, rows / bh);
    glUniform1i(presentTexLoc, 0);
    glUniform1i(presentRampLoc, 1);
    SamplerKey k{};
    GLuint smp = 0;
    auto it = samplers.find(k);  // an all-zero key is never made by the stages: reserved here
    if (it == samplers.end()) {
        glGenSamplers(1, &smp);
        glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        samplers.emplace(k, smp);
    } else {
        smp = it->second;
    }
    BindTextureUnit(0, GL_TEXTURE_2D, from.texture);
    BindSamplerUnit(0, scaled ? smp : 0);
    BindTextureUnit(1, GL_TEXTURE_2D, gammaTex);
    BindSamplerUnit(1, 0);
    dirtyTextures |= 3;
    dirtySamplers |= 3;
    SetAttribMask(0);
    boundLayout = nullptr;
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++presentCounts.frameCopies;
    KORVO_GL_CHECK();
}

bool DeviceImpl::ProbeWindowKeepsPicture() {
    const char* keep = std::getenv("KORVO_GFX_KEEP_PRESENTED");
    if (keep && std::strcmp(keep, "1") == 0) return false;
    if (offscreenDriver) return true;  // a pbuffer: its swap does nothing
    // Neither GLX nor EGL promise by default what the window's framebuffer holds after a swap, so
    // it is tried: one corner pixel in one colour, a swap, then another, a swap. A framebuffer
    // that keeps its picture (a copy swap, as Mesa's software rasteriser does) reads the second
    // colour back; one that hands out another buffer after each swap does not.
    int cw = 0, ch = 0;
    SDL_GL_GetDrawableSize(window, &cw, &ch);
    if (cw <= 0 || ch <= 0) return false;
    BindDrawFbo(0);
    BindReadFbo(0);
    SetColorMask(0xF);
    SetScissorEnabled(true);
    glScissor(0, 0, 1, 1);
    gl.scissorRect = Rect{0, 0, 1, 1};
    dirty |= DirtyScissor | DirtyRaster;
    const float first[4] = {1.0f, 0.0f, 1.0f, 1.0f}, second[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, first);
    SDL_GL_SwapWindow(window);
    glClearBufferfv(GL_COLOR, 0, second);
    SDL_GL_SwapWindow(window);
    uint8_t pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    SetScissorEnabled(false);
    KORVO_GL_CHECK();
    swappedW = cw;
    swappedH = ch;
    return pixel[0] == 0 && pixel[1] == 255 && pixel[2] == 0;
}

void DeviceImpl::KeepShownFrame(const Rect& s, const Rect& d, int cw, int ch) {
    uint32_t w = uint32_t(s.right - s.left), h = uint32_t(s.bottom - s.top);
    if (!shownTex || w != shownW || h != shownH || backBuffer->format != shownFormat) {
        // The same format as the back buffer, so that keeping the picture is a plain copy.
        const GlFormat* gf = GetGlFormat(backBuffer->format, S3tc());
        if (!shownTex) glGenTextures(1, &shownTex);
        BindForEdit(GL_TEXTURE_2D, shownTex);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(gf->internal), GLsizei(w), GLsizei(h), 0, gf->format, gf->type,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        BindDrawFbo(shownFbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, shownTex, 0);
        BindReadFbo(shownFbo);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        shownW = w;
        shownH = h;
        shownFormat = backBuffer->format;
    }
    SetScissorEnabled(false);
    dirty |= DirtyScissor;
    BackBufferSource();
    BindDrawFbo(shownFbo);
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, 0, 0, GLint(w), GLint(h), GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    ++presentCounts.frameCopies;
    shownDest = d;
    shownWindowW = cw;
    shownWindowH = ch;
    shownPending = true;
    shownInWindow = false;
    KORVO_GL_CHECK();
}

void DeviceImpl::UpdateWindowImage(int w, int h) {
    EnsureWindowImage(w, h);
    if (!shownPending) return;
    shownPending = false;
    if (shownWindowW != w || shownWindowH != h) {
        // The window changed size since: what it shows is no longer known.
        SetScissorEnabled(false);
        SetColorMask(0xF);
        dirty |= DirtyScissor | DirtyRaster;
        BindDrawFbo(windowFbo);
        const float black[4] = {0, 0, 0, 1};
        glClearBufferfv(GL_COLOR, 0, black);
        return;
    }
    if (shownInWindow) {
        // Rows of the window count from the bottom, the window image's from the top.
        SetScissorEnabled(false);
        dirty |= DirtyScissor;
        BindReadFbo(0);
        BindDrawFbo(windowFbo);
        glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        ++presentCounts.frameCopies;
        KORVO_GL_CHECK();
        return;
    }
    CopyToWindow(PresentSource{shownFbo, shownTex, shownW, shownH},
                 Rect{0, 0, int32_t(shownW), int32_t(shownH)}, windowFbo, h, false, shownDest);
    DrawOverlays(windowFbo, h, false);  // the kept frame holds the back buffer alone: overlays go on again
}

void DeviceImpl::SetOverlay(const void* owner, BaseTexture* texture, float uMax, float vMax,
                            const Rect& dest) {
    auto it = std::find_if(overlays.begin(), overlays.end(),
                           [owner](const Overlay& o) { return o.owner == owner; });
    if (!texture || dest.left >= dest.right || dest.top >= dest.bottom) {
        if (it != overlays.end()) overlays.erase(it);
        return;
    }
    if (it == overlays.end()) it = overlays.insert(overlays.end(), Overlay{owner, {}, 0, 0, {}});
    it->texture.Reset(texture);
    it->uMax = std::clamp(uMax, 0.0f, 1.0f);
    it->vMax = std::clamp(vMax, 0.0f, 1.0f);
    it->dest = dest;
}

void DeviceImpl::DrawOverlays(GLuint fbo, int fboH, bool flip) {
    for (const Overlay& o : overlays) {
        TextureCore* core = CoreOf(o.texture.get());
        if (!core || !core->OnGpu() || core->type != RtypeTexture) continue;
        core->FillPending();
        if (!overlayFbo) glGenFramebuffers(1, &overlayFbo);
        BindReadFbo(overlayFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, core->glName, 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        const Rect part{0, 0, std::max(1, int32_t(o.uMax * float(core->width))),
                        std::max(1, int32_t(o.vMax * float(core->height)))};
        CopyToWindow(PresentSource{overlayFbo, core->glName, core->width, core->height}, part, fbo, fboH,
                     flip, o.dest);
    }
    KORVO_GL_CHECK();
}

Result DeviceImpl::Present(const Rect* sourceRect, const Rect* destRect, SDL_Window*, const void*) {
    Activate();
    Flush();
    int cw = 0, ch = 0;
    SDL_GL_GetDrawableSize(window, &cw, &ch);
    if (cw <= 0 || ch <= 0) return Ok;  // a minimised window shows nothing
    Rect s = sourceRect ? *sourceRect : backBuffer->Whole();
    Rect d = destRect ? *destRect : Rect{0, 0, cw, ch};
    if (s.left < 0 || s.top < 0 || s.right > int32_t(backBuffer->width) ||
        s.bottom > int32_t(backBuffer->height) || s.left >= s.right || s.top >= s.bottom)
        return ErrInvalidCall;
    if (d.left <= 0 && d.top <= 0 && d.right >= cw && d.bottom >= ch) {
        // Every pixel of the window changes: straight to the window, keeping the presented
        // picture in case a partial present or a front-buffer read needs it later.
        CopyToWindow(BackBufferSource(), s, 0, ch, true, d);
        DrawOverlays(0, ch, true);
        // The window's framebuffer holds the picture after the swap, except where it does not
        // cover the window (the offscreen driver's pbuffer keeps its first size) or the window
        // changed size since the last swap. NOTE: a window's framebuffer takes a new size at the
        // swap after the window changed size, and what it held is gone then.
        const bool covers =
            offscreenDriver ? WindowSurfaceCovers(cw, ch) : (cw == swappedW && ch == swappedH);
        if (windowKeepsPicture && covers) {
            shownInWindow = shownPending = true;
            shownWindowW = cw;
            shownWindowH = ch;
        } else {
            KeepShownFrame(s, d, cw, ch);
        }
    } else {
        UpdateWindowImage(cw, ch);
        if (d.left < d.right && d.top < d.bottom)
            CopyToWindow(BackBufferSource(), s, windowFbo, ch, false, d);
        DrawOverlays(windowFbo, ch, false);
        // The window image's rows count from the top; the window's from the bottom.
        SetScissorEnabled(false);
        dirty |= DirtyScissor;
        BindReadFbo(windowFbo);
        BindDrawFbo(0);
        glBlitFramebuffer(0, 0, cw, ch, 0, ch, cw, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        ++presentCounts.frameCopies;
    }
    SDL_GL_SwapWindow(window);
    swappedW = cw;
    swappedH = ch;
    ++presentCounts.presents;
    // NOTE: the offscreen driver's pbuffer swap does nothing; without finishing here the
    // software rasteriser would queue frames without bound.
    if (offscreenDriver) glFinish();
    PresentDone();
    KORVO_GL_CHECK();
    return Ok;
}

void DeviceImpl::SetGammaRamp(uint32_t swapChain, uint32_t, const GammaRamp* ramp) {
    if (swapChain != 0 || !ramp) return;
    if (shownPending) {
        // The shown frame went through the old ramp: the window image takes it with that one.
        Activate();
        Flush();
        int cw = 0, ch = 0;
        SDL_GL_GetDrawableSize(window, &cw, &ch);
        if (cw > 0 && ch > 0) UpdateWindowImage(cw, ch);
    }
    gamma = *ramp;
    // The top eight bits of each entry decide the output level. A ramp between i * 255 and
    // i * 257 (the linear ramps callers build from 8-bit steps) leaves the picture as it is.
    gammaIdentity = true;
    auto linear = [](int i, uint16_t v) { return v >= i * 255 && v <= i * 257; };
    for (int i = 0; i < 256; ++i)
        if (!linear(i, gamma.red[i]) || !linear(i, gamma.green[i]) || !linear(i, gamma.blue[i]))
            gammaIdentity = false;
    if (gammaIdentity) return;
    Activate();
    Flush();
    uint16_t rgb[256 * 3];
    for (int i = 0; i < 256; ++i) {
        rgb[i * 3 + 0] = uint16_t(gamma.red[i] & 0xFF00);
        rgb[i * 3 + 1] = uint16_t(gamma.green[i] & 0xFF00);
        rgb[i * 3 + 2] = uint16_t(gamma.blue[i] & 0xFF00);
    }
    // Exact levels: the high byte over 255.
    for (uint16_t& v : rgb) v = uint16_t((v >> 8) * 257);
    if (!gammaTex) glGenTextures(1, &gammaTex);
    BindForEdit(GL_TEXTURE_2D, gammaTex);
    SetUnpackRowLength(0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16, 256, 1, 0, GL_RGB, GL_UNSIGNED_SHORT, rgb);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    KORVO_GL_CHECK();
}

void DeviceImpl::GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) {
    if (swapChain == 0 && ramp) *ramp = gamma;
}

Result DeviceImpl::GetFrontBufferData(uint32_t swapChain, Surface* dest) {
    SurfaceImpl* d = ToImpl(dest);
    if (swapChain != 0 || !d || d->pool != PoolSystemMem || d->format != FmtA8R8G8B8 || d->locked)
        return ErrInvalidCall;
    Activate();
    Flush();
    int cw = 0, ch = 0;
    SDL_GL_GetDrawableSize(window, &cw, &ch);
    if (d->width < uint32_t(cw) || d->height < uint32_t(ch)) return ErrInvalidCall;
    uint8_t* out = d->CpuData();
    std::fill(d->cpu.begin(), d->cpu.end(), 0);
    if (shownPending && cw == shownWindowW && ch == shownWindowH) UpdateWindowImage(cw, ch);
    if (!windowTex || cw != windowW || ch != windowH) return Ok;  // nothing shown yet
    BindReadFbo(windowFbo);
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(d->width));
    glReadPixels(0, 0, cw, ch, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    KORVO_GL_CHECK();
    return Ok;
}

}  // namespace detail
}  // namespace korvo::gfx
