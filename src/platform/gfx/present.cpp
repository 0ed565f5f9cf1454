// Present: the back buffer (kept across frames) is copied, scaled, into a window image that
// holds what the window shows, then the window image goes to the window. Regions not presented
// keep what they showed, as with a copy swap. Gamma ramps are applied on the way.
#include <algorithm>

#include "platform/gfx/device_impl.h"

namespace korvo::gfx::detail {

bool DeviceImpl::EnsureWindowImage(int w, int h) {
    if (windowTex && w == windowW && h == windowH) return true;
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
    return true;
}

void DeviceImpl::BlitToWindowImage(const Rect& s, const Rect& d) {
    bool scaled = (s.right - s.left) != (d.right - d.left) || (s.bottom - s.top) != (d.bottom - d.top);
    UtilityPassState();
    if (gammaIdentity) {
        BindReadFbo(scratchReadFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backBuffer->GlName(),
                               0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        BindDrawFbo(windowFbo);
        glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom,
                          GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        return;
    }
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
    BindDrawFbo(windowFbo);
    SetGlViewport(Viewport{uint32_t(d.left), uint32_t(d.top), uint32_t(d.right - d.left),
                           uint32_t(d.bottom - d.top), 0.0f, 1.0f});
    glUseProgram(presentProgram);
    gl.program = presentProgram;
    float bw = float(backBuffer->width), bh = float(backBuffer->height);
    glUniform4f(presentSrcRect, float(s.left) / bw, float(s.top) / bh, float(s.right - s.left) / bw,
                float(s.bottom - s.top) / bh);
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
    BindTextureUnit(0, GL_TEXTURE_2D, backBuffer->GlName());
    BindSamplerUnit(0, scaled ? smp : 0);
    BindTextureUnit(1, GL_TEXTURE_2D, gammaTex);
    BindSamplerUnit(1, 0);
    dirtyTextures |= 3;
    dirtySamplers |= 3;
    SetAttribMask(0);
    boundLayout = nullptr;
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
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
    EnsureWindowImage(cw, ch);
    if (d.left < d.right && d.top < d.bottom) BlitToWindowImage(s, d);
    // The window image's rows count from the top; the window's from the bottom.
    UtilityPassState();
    BindReadFbo(windowFbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    BindDrawFbo(0);
    glBlitFramebuffer(0, 0, cw, ch, 0, ch, cw, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    SDL_GL_SwapWindow(window);
    // NOTE: the offscreen driver's pbuffer swap does nothing; without finishing here the
    // software rasteriser would queue frames without bound.
    if (offscreenDriver) glFinish();
    KORVO_GL_CHECK();
    return Ok;
}

void DeviceImpl::SetGammaRamp(uint32_t swapChain, uint32_t, const GammaRamp* ramp) {
    if (swapChain != 0 || !ramp) return;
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
    if (!windowTex || cw != windowW || ch != windowH) return Ok;  // nothing shown yet
    BindReadFbo(windowFbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(d->width));
    glReadPixels(0, 0, cw, ch, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    KORVO_GL_CHECK();
    return Ok;
}

}  // namespace korvo::gfx::detail
