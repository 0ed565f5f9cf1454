// The factory: one adapter (the GL the SDL video driver gives), its synthesized display modes,
// the caps filled from GL limits, the format checks, and device creation.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/gfx/device_impl.h"

namespace korvo::gfx::detail {

void QueryGlLimits(GlLimits* l) {
    GLint v = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    if (v > 0) l->maxTextureSize = v;
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &v);
    if (v > 0) l->maxCubeSize = v;
    float range[2] = {1, 64};
    glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range);
    l->maxPointSize = std::max(1.0f, range[1]);
    // Indexed vertex blending keeps its world matrices in vertex uniforms; a quarter of the
    // fixed pipeline's other uniforms is held back.
    GLint components = 0;
    glGetIntegerv(GL_MAX_VERTEX_UNIFORM_COMPONENTS, &components);
    l->blendMatrices = uint32_t(std::clamp((components - 1024) / 16, 0, 256));
    l->s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    l->anisotropic = epoxy_gl_version() >= 46 ||
                     epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                     epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    if (l->anisotropic) {
        float a = 1;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &a);
        l->maxAnisotropy = std::max(1.0f, a);
    }
    l->mirrorClamp = epoxy_gl_version() >= 44 ||
                     epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge") ||
                     epoxy_has_gl_extension("GL_EXT_texture_mirror_clamp");
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* ver = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    std::snprintf(l->renderer, sizeof(l->renderer), "%s", r ? r : "OpenGL");
    std::snprintf(l->version, sizeof(l->version), "%s", ver ? ver : "3.3");
    while (glGetError() != GL_NO_ERROR) {
    }
}

void SetGlContextAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

const GlLimits& ProbeGlLimits() {
    static GlLimits limits;
    static std::once_flag once;
    std::call_once(once, [] {
        if (SDL_GL_GetCurrentContext()) {
            QueryGlLimits(&limits);
            return;
        }
        SDL_Window* keepWindow = SDL_GL_GetCurrentWindow();
        SetGlContextAttributes();
        SDL_Window* w = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!w) return;
        SDL_GLContext c = SDL_GL_CreateContext(w);
        if (c) {
            QueryGlLimits(&limits);
            SDL_GL_MakeCurrent(keepWindow, nullptr);
            SDL_GL_DeleteContext(c);
        }
        SDL_DestroyWindow(w);
    });
    return limits;
}

static std::atomic<uint32_t> g_extraTextureCaps{0};

// Every bit claimed here is one the device draws as documented (tests/platform/gfx/caps_test.cpp
// draws with each); what it cannot do, or does only in part, is left out.
void FillCaps(const GlLimits& l, Caps* c) {
    std::memset(c, 0, sizeof(*c));
    c->deviceType = DevTypeHal;
    c->adapterOrdinal = 0;
    // No scan-line reads, overlays or cursor calls: caps and cursorCaps stay 0.
    c->caps2 = 0x20000 | 0x20000000 | 0x40000000;  // full-screen gamma, dynamic textures, auto mip maps
    // Alpha blending with flip and discard swaps; copies to video and to system memory.
    c->caps3 = 0x20 | 0x100 | 0x200;
    c->presentationIntervals = PresentIntervalOne | PresentIntervalImmediate;
    // Vertex data and textures in video memory, vertex data in system memory (system-memory
    // textures are not sampled: no 0x100), pre-transformed vertices, drawing after a present, the
    // DrawPrimitive interfaces, hardware transform and lighting, system-to-device copies, hardware
    // rasterisation, pure devices.
    c->devCaps = 0x10 | 0x20 | 0x40 | 0x80 | 0x200 | 0x400 | 0x800 | 0x2000 | 0x8000 | 0x10000 | 0x20000 |
                 0x80000 | 0x100000;
    // Depth write masks, the three cull modes, colour write masks, clipping of pre-transformed
    // vertices, TEMP, blend operations, per-stage constants, separate fog and specular alpha,
    // separate alpha blending. (One render target: no independent write masks.)
    c->primitiveMiscCaps =
        0x2 | 0x10 | 0x20 | 0x40 | 0x80 | 0x200 | 0x400 | 0x800 | 0x8000 | 0x10000 | 0x20000;
    // Depth test, vertex and table fog, mip-map level-of-detail bias, range, w and z fog, colour
    // perspective, scissor test, slope-scaled and constant depth bias (anisotropy where the GL has it).
    // No dithering and no hidden-surface removal without a depth buffer.
    c->rasterCaps = 0x10 | 0x80 | 0x100 | 0x2000 | 0x10000 | 0x100000 | 0x200000 | 0x400000 | 0x1000000 |
                    0x2000000 | 0x4000000 | (l.anisotropic ? 0x20000u : 0u);
    c->zCmpCaps = 0xFF;
    c->alphaCmpCaps = 0xFF;
    c->srcBlendCaps = 0x3FFF;
    // The "both" factors are source factors only (they set the destination too).
    c->destBlendCaps = 0x3FFF & ~(0x800u | 0x1000u);
    c->shadeCaps = 0x8 | 0x200 | 0x4000 | 0x80000;
    c->textureCaps = 0x1 | 0x4 | 0x400 | 0x800 | 0x4000 | 0x10000;  // no power-of-two limits
    uint32_t filters = 0x100 | 0x200 | 0x10000 | 0x20000 | 0x1000000 | 0x2000000;
    if (l.anisotropic) filters |= 0x400 | 0x4000000;
    c->textureFilterCaps = filters;
    c->cubeTextureFilterCaps = filters;
    c->textureAddressCaps = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | (l.mirrorClamp ? 0x20u : 0u);
    c->lineCaps = 0x1 | 0x2 | 0x4 | 0x8 | 0x10;
    c->maxTextureWidth = uint32_t(l.maxTextureSize);
    c->maxTextureHeight = uint32_t(l.maxTextureSize);
    c->maxTextureRepeat = 8192;
    c->maxTextureAspectRatio = uint32_t(l.maxTextureSize);
    c->maxAnisotropy = uint32_t(l.maxAnisotropy);
    c->maxVertexW = 1e10f;
    c->guardBandLeft = -8192;
    c->guardBandTop = -8192;
    c->guardBandRight = 8192;
    c->guardBandBottom = 8192;
    c->stencilCaps = 0x1FF;
    c->fvfCaps = 8 | 0x100000;
    // Every operation from DISABLE to LERP except the three the pixel path does not carry out:
    // PREMODULATE and the two bump-environment maps.
    c->textureOpCaps = 0x03FFFFFF & ~(0x10000u | 0x200000u | 0x400000u);
    c->maxTextureBlendStages = MaxTextureStages;
    c->maxSimultaneousTextures = MaxTextureStages;
    c->vertexProcessingCaps = 0x1 | 0x2 | 0x8 | 0x10 | 0x20 | 0x100;
    c->maxActiveLights = 8;
    c->maxUserClipPlanes = 6;
    c->maxVertexBlendMatrices = 4;
    c->maxVertexBlendMatrixIndex = l.blendMatrices > 0 ? l.blendMatrices - 1 : 0;
    c->maxPointSize = l.maxPointSize;
    c->maxPrimitiveCount = 0xFFFFF;
    // 16-bit indices reach 0xFFFF (no index restarts a primitive), 32-bit ones beyond.
    c->maxVertexIndex = 0xFFFFFF;
    c->maxStreams = MaxStreams;
    c->maxStreamStride = 255;
    // Shaders up to vs_3_0 and ps_3_0 run (translated to GLSL); the 2_x caps, slots and limits are
    // those the validator and the translator hold to.
    c->vertexShaderVersion = 0xFFFE0300;
    c->maxVertexShaderConst = VertexConstantsF;
    c->pixelShaderVersion = 0xFFFF0300;
    c->pixelShader1xMaxValue = PixelShader1xMaxValue;
    c->vs20Caps[0] = Vs20CapsPredication;
    c->vs20Caps[1] = 24;  // dynamic flow-control depth
    c->vs20Caps[2] = 32;  // temporaries
    c->vs20Caps[3] = 4;   // static flow-control depth
    c->ps20Caps[0] = Ps20CapsArbitrarySwizzle | Ps20CapsGradientInstructions | Ps20CapsPredication |
                     Ps20CapsNoDependentReadLimit | Ps20CapsNoTexInstructionLimit;
    c->ps20Caps[1] = 24;
    c->ps20Caps[2] = 32;
    c->ps20Caps[3] = 4;
    c->ps20Caps[4] = 512;  // instruction slots
    c->maxVShaderInstructionsExecuted = 65535;
    c->maxPShaderInstructionsExecuted = 65535;
    c->maxVertexShader30InstructionSlots = 512;
    c->maxPixelShader30InstructionSlots = 512;
    // Point and linear filters for vertex textures: minifying, magnifying and between mip levels.
    c->vertexTextureFilterCaps = 0x100 | 0x200 | 0x10000 | 0x20000 | 0x1000000 | 0x2000000;
    // Stream offsets, StretchRect from texture levels, elements sharing an offset.
    c->devCaps2 = 0x1 | 0x10 | 0x40;
    c->masterAdapterOrdinal = 0;
    c->adapterOrdinalInGroup = 0;
    c->numberOfAdaptersInGroup = 1;
    // UBYTE4, UBYTE4N, SHORT2N, SHORT4N, USHORT2N, USHORT4N and the two half-float types. UDEC3
    // and DEC3N are read, but their fourth component comes from the top bits rather than 1.
    c->declTypes = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x100 | 0x200;
    c->numSimultaneousRts = 1;
    c->stretchRectFilterCaps = 0x100 | 0x200 | 0x1000000 | 0x2000000;
    c->textureCaps |= g_extraTextureCaps.load();
}

static bool IsDisplayFormat(Format f) {
    return f == FmtX8R8G8B8 || f == FmtA8R8G8B8 || f == FmtR5G6B5 || f == FmtX1R5G5B5;
}

class FactoryImpl final : public Factory {
  public:
    FactoryImpl() {
        if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) ownsVideo = true;
        limits = ProbeGlLimits();
        SDL_DisplayMode dm{};
        if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &dm) == 0 && dm.w > 0 && dm.h > 0) {
            desktop = DisplayMode{uint32_t(dm.w), uint32_t(dm.h), uint32_t(dm.refresh_rate), FmtX8R8G8B8};
        }
        BuildModes();
    }
    ~FactoryImpl() override {
        if (ownsVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override {
        uint32_t r = --refs;
        if (r == 0) delete this;
        return r;
    }

    uint32_t GetAdapterCount() override { return 1; }

    Result GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* id) override {
        if (adapter != 0 || !id) return ErrInvalidCall;
        std::memset(id, 0, sizeof(*id));
        std::snprintf(id->driver, sizeof(id->driver), "korvo-gl");
        std::snprintf(id->description, sizeof(id->description), "Korvo GL device (%s)", limits.renderer);
        std::snprintf(id->deviceName, sizeof(id->deviceName), "\\\\.\\DISPLAY1");
        id->driverVersion = (int64_t(9) << 48) | 1;
        id->whqlLevel = 0;
        return Ok;
    }

    uint32_t GetAdapterModeCount(uint32_t adapter, Format format) override {
        if (adapter != 0 || !HasModes(format)) return 0;
        return uint32_t(sizes.size());
    }

    Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* mode) override {
        if (adapter != 0 || !mode) return ErrInvalidCall;
        if (!HasModes(format)) return ErrNotAvailable;
        if (index >= sizes.size()) return ErrInvalidCall;
        *mode = DisplayMode{sizes[index].first, sizes[index].second, refresh(), format};
        return Ok;
    }

    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override {
        if (adapter != 0 || !mode) return ErrInvalidCall;
        *mode = desktop;
        if (mode->refreshRate == 0) mode->refreshRate = 60;
        return Ok;
    }

    Result CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat, Format backBufferFormat,
                           int32_t windowed) override {
        if (adapter != 0) return ErrInvalidCall;
        if (type != DevTypeHal) return ErrNotAvailable;
        if (!IsDisplayFormat(displayFormat)) return ErrNotAvailable;
        if (backBufferFormat == FmtUnknown) return windowed ? Ok : ErrInvalidCall;
        return IsRenderTargetFormat(backBufferFormat) ? Ok : ErrNotAvailable;
    }

    Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
                             ResourceType rtype, Format f) override {
        if (adapter != 0) return ErrInvalidCall;
        if (type != DevTypeHal) return ErrNotAvailable;
        if (!IsDisplayFormat(adapterFormat)) return ErrInvalidCall;
        // Vertex textures are read by vs_3_0 shaders, from any texture format.
        constexpr uint32_t unsupported = UsageQuerySrgbRead | UsageQuerySrgbWrite | UsageQueryLegacyBumpMap |
                                         UsageDmap | UsageRtPatches | UsageNPatches;
        if (usage & unsupported) return ErrNotAvailable;
        switch (rtype) {
            case RtypeSurface:
                if (usage & UsageDepthStencil) return IsDepthStencilFormatSupported(f) ? Ok : ErrNotAvailable;
                if (usage & UsageRenderTarget) return IsRenderTargetFormat(f) ? Ok : ErrNotAvailable;
                return IsTextureFormat(f) ? Ok : ErrNotAvailable;
            case RtypeTexture:
            case RtypeCubeTexture:
                if (usage & UsageDepthStencil) return ErrNotAvailable;
                if ((usage & (UsageRenderTarget | UsageQueryPostPixelShaderBlending)) &&
                    !IsRenderTargetFormat(f))
                    return ErrNotAvailable;
                if (!IsTextureFormat(f)) return ErrNotAvailable;
                if ((usage & UsageAutoGenMipMap) && IsCompressed(f)) return OkNoAutoGen;
                return Ok;
            case RtypeVertexBuffer:
                return f == FmtVertexData ? Ok : ErrNotAvailable;
            case RtypeIndexBuffer:
                return (f == FmtIndex16 || f == FmtIndex32) ? Ok : ErrNotAvailable;
            default:
                return ErrNotAvailable;
        }
    }

    Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format, int32_t,
                                      uint32_t multiSampleType, uint32_t* quality) override {
        if (adapter != 0) return ErrInvalidCall;
        if (type != DevTypeHal || multiSampleType != MultiSampleNone) return ErrNotAvailable;
        if (quality) *quality = 1;
        return Ok;
    }

    Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat, Format rtFormat,
                                  Format dsFormat) override {
        if (adapter != 0) return ErrInvalidCall;
        if (type != DevTypeHal) return ErrNotAvailable;
        if (!IsDisplayFormat(adapterFormat)) return ErrInvalidCall;
        return IsRenderTargetFormat(rtFormat) && IsDepthStencilFormatSupported(dsFormat) ? Ok
                                                                                         : ErrNotAvailable;
    }

    Result CheckDeviceFormatConversion(uint32_t adapter, DeviceType type, Format src, Format dst) override {
        if (adapter != 0) return ErrInvalidCall;
        if (type != DevTypeHal) return ErrNotAvailable;
        return IsRenderTargetFormat(src) && IsRenderTargetFormat(dst) ? Ok : ErrNotAvailable;
    }

    Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) override {
        if (adapter != 0 || !caps) return ErrInvalidCall;
        if (type != DevTypeHal) return ErrNotAvailable;
        FillCaps(limits, caps);
        return Ok;
    }

    Result CreateDevice(uint32_t adapter, DeviceType type, SDL_Window* focusWindow, uint32_t behaviorFlags,
                        PresentParameters* params, Device** device) override {
        if (!device) return ErrInvalidCall;
        *device = nullptr;
        if (adapter != 0 || !params) return ErrInvalidCall;
        if (type != DevTypeHal) return ErrNotAvailable;
        SDL_Window* w = params->deviceWindow ? params->deviceWindow : focusWindow;
        if (!w) return ErrInvalidCall;
        auto* d = new DeviceImpl(this, adapter, type, focusWindow, behaviorFlags);
        Result r = d->Init(params);
        if (Failed(r)) {
            d->Release();
            return r;
        }
        *device = d;
        return Ok;
    }

  private:
    bool HasModes(Format f) const { return f == FmtX8R8G8B8 || f == FmtA8R8G8B8 || f == FmtR5G6B5; }
    uint32_t refresh() const { return desktop.refreshRate ? desktop.refreshRate : 60; }

    void BuildModes() {
        static const std::pair<uint32_t, uint32_t> kCommon[] = {
            {640, 480},   {720, 480},   {720, 576},   {800, 600},   {1024, 768},  {1152, 864},
            {1280, 720},  {1280, 768},  {1280, 800},  {1280, 960},  {1280, 1024}, {1360, 768},
            {1366, 768},  {1440, 900},  {1600, 900},  {1600, 1200}, {1680, 1050}, {1920, 1080},
            {1920, 1200}, {2560, 1440}, {2560, 1600}, {3840, 2160}};
        sizes.assign(std::begin(kCommon), std::end(kCommon));
        sizes.emplace_back(desktop.width, desktop.height);
        std::sort(sizes.begin(), sizes.end());
        sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    }

    uint32_t refs = 1;
    bool ownsVideo = false;
    GlLimits limits;
    DisplayMode desktop{1024, 768, 60, FmtX8R8G8B8};
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
};

}  // namespace korvo::gfx::detail

namespace korvo::gfx {

Factory* CreateFactory(uint32_t) { return new detail::FactoryImpl(); }

void SetTextureCapsOverride(uint32_t extraTextureCaps) { detail::g_extraTextureCaps = extraTextureCaps; }

}  // namespace korvo::gfx
