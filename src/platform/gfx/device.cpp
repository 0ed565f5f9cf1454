// The device: creation on an SDL window, reset, reference counts, every state setter and getter
// (each one stores the value, and marks GL work only when the value changed), and the GL
// binding cache.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/gfx/device_impl.h"

namespace korvo::gfx::detail {

// Keeps the device's state as plain values in st and turns changes into deferred GL work. A
// typical setter checks its arguments, writes to the recorder instead while a state block is being
// recorded, and otherwise compares with st, flushes the merged draws that still need the old
// value, stores the new one and raises dirty bits or version counters. Init builds the context,
// then the swap chain surfaces, then the default state; Reset repeats the last two steps. The gl
// member mirrors what the context has bound, so repeated binds cost no GL call, provided each
// direct GL call also updates the mirror. This pointer remembers which device last made its
// context current, which lets Activate skip the switch.
static DeviceImpl* g_current = nullptr;

// ============================================================================================
// State defaults and slots
// ============================================================================================

int TransformSlot(uint32_t s) {
    // Slots pack the sparse state numbers into one array: view 0, projection 1, textures 2 to 9,
    // world matrices 10 to 265. For example TsTexture0 + 3 gives 5. Other numbers give -1, which
    // callers must test before indexing.
    if (s == TsView) return 0;
    if (s == TsProjection) return 1;
    if (s >= TsTexture0 && s <= TsTexture7) return int(2 + s - TsTexture0);
    if (s >= TsWorld && s < TsWorld + 256) return int(10 + s - TsWorld);
    return -1;
}

// Inverse of TransformSlot: slot 9 gives TsTexture0 + 7 and slot 12 gives TsWorld + 2. The slot is
// not checked, so it must come from the range 0 to 265.
uint32_t TransformStateOfSlot(int slot) {
    if (slot == 0) return TsView;
    if (slot == 1) return TsProjection;
    if (slot < 10) return uint32_t(TsTexture0 + slot - 2);
    return uint32_t(TsWorld + slot - 10);
}

// Slots 0 to 15 are the pixel samplers, 16 is the displacement map sampler and 17 to 20 are the
// vertex samplers. An unknown sampler yields SamplerSlotCount, one past the end, so callers reject
// it with a single comparison.
uint32_t SamplerSlot(uint32_t sampler) {
    if (sampler < 16) return sampler;
    if (sampler == DmapSampler) return 16;
    if (sampler >= VertexTextureSampler0 && sampler < VertexTextureSampler0 + 4)
        return 17 + sampler - VertexTextureSampler0;
    return SamplerSlotCount;
}

static Matrix Identity() {
    Matrix m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// Writes the record alone: no GL call, no dirty bit. ResetState therefore follows it with
// MarkAllDirty. Viewport and scissor are left to the caller, because they depend on the size of
// the back buffer.
void SetDefaultState(StateRecord* s, bool autoDepth, uint32_t maxPointSizeBits) {
    uint32_t* rs = s->rs;
    std::fill(rs, rs + 256, 0u);
    // Render states are 32-bit integers, so those holding a float keep its bit pattern: 1.0f is
    // stored as 0x3F800000, not as 1.
    const uint32_t one = AsBits(1.0f);
    // Depth testing starts on only when the device made its own depth surface.
    rs[RsZEnable] = autoDepth ? ZbTrue : ZbFalse;
    rs[RsFillMode] = FillSolid;
    rs[RsShadeMode] = ShadeGouraud;
    rs[RsZWriteEnable] = 1;
    rs[RsLastPixel] = 1;
    rs[RsSrcBlend] = BlendOne;
    rs[RsDestBlend] = BlendZero;
    rs[RsCullMode] = CullCCW;
    rs[RsZFunc] = CmpLessEqual;
    rs[RsAlphaFunc] = CmpAlways;
    rs[RsFogEnd] = one;
    rs[RsFogDensity] = one;
    rs[RsStencilFail] = rs[RsStencilZFail] = rs[RsStencilPass] = StencilOpKeep;
    rs[RsStencilFunc] = CmpAlways;
    rs[RsStencilMask] = rs[RsStencilWriteMask] = 0xFFFFFFFFu;
    rs[RsTextureFactor] = 0xFFFFFFFFu;
    rs[RsClipping] = 1;
    rs[RsLighting] = 1;
    rs[RsColorVertex] = 1;
    rs[RsLocalViewer] = 1;
    rs[RsDiffuseMaterialSource] = McsColor1;
    rs[RsSpecularMaterialSource] = McsColor2;
    rs[RsPointSize] = one;
    rs[RsPointSizeMin] = one;
    rs[RsPointScaleA] = one;
    rs[RsMultiSampleAntialias] = 1;
    rs[RsMultiSampleMask] = 0xFFFFFFFFu;
    rs[RsPointSizeMax] = maxPointSizeBits;
    rs[RsColorWriteEnable] = rs[RsColorWriteEnable1] = rs[RsColorWriteEnable2] = rs[RsColorWriteEnable3] =
        0xF;
    rs[RsBlendOp] = rs[RsBlendOpAlpha] = BlendOpAdd;
    rs[RsPositionDegree] = 3;  // cubic
    rs[RsNormalDegree] = 1;    // linear
    rs[RsMinTessellationLevel] = rs[RsMaxTessellationLevel] = one;
    rs[RsAdaptiveTessZ] = one;
    rs[RsCcwStencilFail] = rs[RsCcwStencilZFail] = rs[RsCcwStencilPass] = StencilOpKeep;
    rs[RsCcwStencilFunc] = CmpAlways;
    rs[RsBlendFactor] = 0xFFFFFFFFu;
    rs[RsSrcBlendAlpha] = BlendOne;
    rs[RsDestBlendAlpha] = BlendZero;

    for (uint32_t i = 0; i < MaxTextureStages; ++i) {
        uint32_t* t = s->tss[i];
        std::fill(t, t + TextureStageStateCount, 0u);
        // Only stage 0 starts active, multiplying the texture with the current colour. The later
        // stages start disabled, so a plain single-texture draw needs no stage setup.
        t[TssColorOp] = i == 0 ? TopModulate : TopDisable;
        t[TssColorArg1] = TaTexture;
        t[TssColorArg2] = TaCurrent;
        t[TssAlphaOp] = i == 0 ? TopSelectArg1 : TopDisable;
        t[TssAlphaArg1] = TaTexture;
        t[TssAlphaArg2] = TaCurrent;
        // Stage i reads texture coordinate set i until told otherwise.
        t[TssTexCoordIndex] = i;
        t[TssColorArg0] = t[TssAlphaArg0] = t[TssResultArg] = TaCurrent;
    }
    for (uint32_t i = 0; i < SamplerSlotCount; ++i) {
        uint32_t* p = s->samp[i];
        std::fill(p, p + SamplerStateCount, 0u);
        p[SampAddressU] = p[SampAddressV] = p[SampAddressW] = AddrWrap;
        p[SampMagFilter] = p[SampMinFilter] = TexfPoint;
        p[SampMipFilter] = TexfNone;
        p[SampMaxAnisotropy] = 1;
        s->tex[i].Reset(nullptr);
    }
    for (auto& m : s->transforms) m = Identity();
    s->material = Material{};
    s->lights.clear();
    std::memset(s->clipPlanes, 0, sizeof(s->clipPlanes));
    s->fvf = 0;
    s->decl.Reset(nullptr);
    for (auto& st : s->streams) {
        st.buffer.Reset(nullptr);
        st.offset = st.stride = 0;
        // One is the neutral divider. Zero would be a value that SetStreamSourceFreq itself
        // refuses.
        st.freq = 1;
    }
    s->indices.Reset(nullptr);
    s->nPatchMode = 0;
}

// What the GL must receive again when a render state changes (0: stored only).
static uint32_t RenderStateDirty(uint32_t s) {
    // The result also decides whether SetRenderState flushes. A state that draws depend on must
    // not fall through to the default: merged draws would then be sent with a value set after
    // them, and the GL would not hear of the change.
    switch (s) {
        case RsZEnable:
        case RsZWriteEnable:
        case RsZFunc:
            return DirtyDepth;
        case RsStencilEnable:
        case RsStencilFail:
        case RsStencilZFail:
        case RsStencilPass:
        case RsStencilFunc:
        case RsStencilRef:
        case RsStencilMask:
        case RsStencilWriteMask:
        case RsTwoSidedStencilMode:
        case RsCcwStencilFail:
        case RsCcwStencilZFail:
        case RsCcwStencilPass:
        case RsCcwStencilFunc:
            return DirtyStencil;
        case RsFillMode:
            return DirtyRaster | DirtyKey;  // point fill makes the program write point sizes
        case RsCullMode:
        case RsColorWriteEnable:
        case RsDepthBias:
        case RsSlopeScaleDepthBias:
            return DirtyRaster;
        case RsShadeMode:
        case RsAlphaTestEnable:
        case RsAlphaFunc:
        case RsSpecularEnable:
        case RsLighting:
        case RsColorVertex:
        case RsLocalViewer:
        case RsNormalizeNormals:
        case RsDiffuseMaterialSource:
        case RsSpecularMaterialSource:
        case RsAmbientMaterialSource:
        case RsEmissiveMaterialSource:
        case RsVertexBlend:
        case RsIndexedVertexBlendEnable:
        case RsClipping:
        case RsClipPlaneEnable:
        case RsFogEnable:
        case RsFogTableMode:
        case RsFogVertexMode:
        case RsRangeFogEnable:
        case RsPointSpriteEnable:
        case RsPointScaleEnable:
            return DirtyKey;
        case RsAmbient:
            return DirtyMaterial;
        case RsFogColor:
        case RsFogStart:
        case RsFogEnd:
        case RsFogDensity:
            return DirtyFog;
        case RsAlphaRef:
        case RsTextureFactor:
            return DirtyPixelUniforms;
        case RsSrcBlend:
        case RsDestBlend:
        case RsAlphaBlendEnable:
        case RsBlendOp:
        case RsBlendFactor:
        case RsSeparateAlphaBlendEnable:
        case RsSrcBlendAlpha:
        case RsDestBlendAlpha:
        case RsBlendOpAlpha:
            return DirtyBlend;
        case RsScissorTestEnable:
            return DirtyScissor;
        case RsPointSize:
        case RsPointSizeMin:
        case RsPointSizeMax:
        case RsPointScaleA:
        case RsPointScaleB:
        case RsPointScaleC:
            return DirtyPoint;
        default:
            return 0;
    }
}

// Same contract as RenderStateDirty, for SetTextureStageState. Operations and arguments change the
// key, while constants and bump values change numbers handed to the pixel stage. A type that gives
// 0 is stored without a flush.
static uint32_t StageStateDirty(uint32_t t) {
    switch (t) {
        case TssColorOp:
        case TssColorArg1:
        case TssColorArg2:
        case TssAlphaOp:
        case TssAlphaArg1:
        case TssAlphaArg2:
        case TssTexCoordIndex:
        case TssTextureTransformFlags:
        case TssColorArg0:
        case TssAlphaArg0:
        case TssResultArg:
            return DirtyKey;
        case TssConstant:
        case TssBumpEnvMat00:
        case TssBumpEnvMat01:
        case TssBumpEnvMat10:
        case TssBumpEnvMat11:
        case TssBumpEnvLScale:
        case TssBumpEnvLOffset:
            return DirtyPixelUniforms;
        default:
            return 0;
    }
}

// ============================================================================================
// Creation, reset, reference counts
// ============================================================================================

DeviceImpl::DeviceImpl(Factory* f, uint32_t a, DeviceType t, SDL_Window* focus, uint32_t flags)
    : factory(f), adapter(a), devType(t), focusWindow(focus), behaviorFlags(flags) {
    // The device holds a reference on its factory for its whole life; the destructor gives it back
    // as its last step.
    factory->AddRef();
    for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 repeats the byte in both halves, which spreads 0 to 255 evenly over
        // 16 bits: 128 becomes 32896 (0x8080) and 255 becomes 65535. The result is a linear ramp.
        uint16_t v = uint16_t(i * 257);
        gamma.red[i] = gamma.green[i] = gamma.blue[i] = v;
    }
}

// Runs once both reference counts are zero. Without a context, as after an Init that failed early,
// there are no GL objects and only the factory reference is returned. Names still zero need no
// test before the array deletes, since GL ignores them.
DeviceImpl::~DeviceImpl() {
    if (context) {
        // Deletes act on whichever context is current, so this device's context must be current
        // first; otherwise names belonging to another device could be deleted.
        Activate();
        for (auto& [k, p] : programs)
            if (p.name) glDeleteProgram(p.name);
        for (auto& [k, s] : samplers) glDeleteSamplers(1, &s);
        if (presentProgram) glDeleteProgram(presentProgram);
        if (depthWriteProgram) glDeleteProgram(depthWriteProgram);
        if (offsetProgram) glDeleteProgram(offsetProgram);
        GLuint texs[4] = {gammaTex, utilityTex, windowTex, shownTex};
        glDeleteTextures(4, texs);
        GLuint fbos[7] = {drawFbo,    scratchReadFbo, scratchDrawFbo, windowFbo,
                          presentFbo, shownFbo,       overlayFbo};
        glDeleteFramebuffers(7, fbos);
        vertexRing.Destroy();
        indexRing.Destroy();
        for (DrawFence& f : drawFences) glDeleteSync(f.sync);
        glDeleteVertexArrays(1, &vao);
        // The context is detached from the thread before it is deleted. After this no GL call may
        // follow.
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(context);
        // Clears the static so that Activate does not later compare against a dangling pointer.
        if (g_current == this) g_current = nullptr;
    }
    factory->Release();
}

// Two counts keep the device alive: publicRefs for callers and internalRefs for what belongs to
// the device. The object is deleted only when both are zero, so a caller's last Release may leave
// it in memory.
uint32_t DeviceImpl::AddRef() { return ++publicRefs; }

uint32_t DeviceImpl::Release() {
    // The count is kept in a local because the object may already be deleted when the function
    // returns it.
    uint32_t r = --publicRefs;
    if (r == 0) {
        ++internalRefs;  // resources released below must not end the device under our feet
        DestroyInternals();
        // If internal references remain, the emptied device stays, and the last ReleaseInternal
        // deletes it instead.
        if (--internalRefs == 0) delete this;
    }
    return r;
}

// Reaching zero here is normal while callers still hold the device; the publicRefs test keeps it
// alive then.
void DeviceImpl::ReleaseInternal() {
    if (--internalRefs == 0 && publicRefs == 0) delete this;
}

// The last public reference is gone: drop everything the device holds. Resources still held by
// callers keep the GL context alive until they go.
void DeviceImpl::DestroyInternals() {
    // Without a context there is nothing to flush or drop, because surfaces are made after the
    // context.
    if (!context) return;
    // Merged draws still need the state and the targets, so they go out before either is dropped.
    Flush();
    if (recorder) {
        recorder->Release();
        recorder = nullptr;
    }
    // Overwriting the record with an empty one lets go of the textures, buffers and declaration it
    // referred to.
    st = StateRecord();
    renderTarget.Reset(nullptr);
    depthStencil.Reset(nullptr);
    overlays.clear();
    // These two are raw pointers that own the reference from their creation, so they need an
    // explicit Release. The renderTarget and depthStencil holders above had references of their
    // own.
    if (backBuffer) backBuffer->Release();
    if (autoDepth) autoDepth->Release();
    backBuffer = autoDepth = nullptr;
}

// Cheap when nothing changed. Both tests are needed: g_current tracks switches between devices,
// while the SDL query notices other code that made a different context current on this thread.
void DeviceImpl::Activate() {
    if (g_current == this && SDL_GL_GetCurrentContext() == context) return;
    SDL_GL_MakeCurrent(window, context);
    g_current = this;
}

Result DeviceImpl::Init(PresentParameters* pp) {
    // The window named in the parameters wins over the focus window. It must have been created
    // with the OpenGL flag, since SDL cannot make a GL context on a window without it.
    window = pp->deviceWindow ? pp->deviceWindow : focusWindow;
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) return ErrInvalidCall;
    const char* driver = SDL_GetCurrentVideoDriver();
    offscreenDriver = driver && std::strcmp(driver, "offscreen") == 0;
    // SDL reads the attributes when it creates the context, so they must be set before that call.
    SetGlContextAttributes();
    context = SDL_GL_CreateContext(window);
    if (!context) {
        std::fprintf(stderr, "gfx: no OpenGL 3.3 context: %s\n", SDL_GetError());
        return ErrNotAvailable;
    }
    // Creating a context makes it current without passing through Activate. Clearing the static
    // forces Activate to bind the new context rather than trust old bookkeeping.
    g_current = nullptr;
    Activate();
    // Epoxy reports the version as major times ten plus minor, so 33 means OpenGL 3.3.
    if (epoxy_gl_version() < 33) return ErrNotAvailable;
    QueryGlLimits(&limits);
    windowKeepsPicture = ProbeWindowKeepsPicture();
    // NOTE: llvmpipe and softpipe fetch a draw's vertices and indices while the draw call runs
    // (rasterisation alone is deferred): no draw reads a buffer after its call has returned.
    const char* buffers = std::getenv("KORVO_GFX_BUFFERS");
    // The environment variable overrides the choice of buffer strategy: "copies" switches mapped
    // buffers off, and "tracked" keeps draw tracking on even for the software rasterisers. Unset
    // or any other text leaves both decisions to the driver checks below.
    const bool copies = buffers && std::strcmp(buffers, "copies") == 0;
    const bool tracked = buffers && std::strcmp(buffers, "tracked") == 0;
    // Persistent storage is core from OpenGL 4.4; an older context needs the extension.
    mappedBuffers = !copies && (epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_buffer_storage"));
    // When true, BufferBusy answers false at once and PresentDone makes no fences.
    buffersFreeAfterDraw =
        !tracked && (std::strstr(limits.renderer, "llvmpipe") || std::strstr(limits.renderer, "softpipe"));

    // A core profile needs a vertex array object bound to draw. It also holds the element buffer
    // binding, so it must be bound before the index ring is set up and stay bound for the cached
    // gl.elementBuffer to remain true.
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenFramebuffers(1, &drawFbo);
    glGenFramebuffers(1, &scratchReadFbo);
    glGenFramebuffers(1, &scratchDrawFbo);
    glGenFramebuffers(1, &windowFbo);
    glGenFramebuffers(1, &presentFbo);
    glGenFramebuffers(1, &shownFbo);
#if defined(__GLIBC__)
    // NOTE: llvmpipe takes the memory of each scene it bins from the heap and frees it once the
    // scene is drawn. With glibc's default trim threshold every such free gives the top of the
    // heap back to the system, and the next scene faults it in again page by page: a third more
    // CPU for draws that change state every time (a texture change before each sprite). Up to
    // 64 MB of freed heap is kept for reuse instead.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    vertexRing.Init(GL_ARRAY_BUFFER, 4u << 20);
    // The mirror takes the ring's buffer as the bound one from here on, so BindArrayBuffer with
    // this name does nothing. The index ring below is entered in the same way.
    gl.arrayBuffer = vertexRing.name;
    indexRing.Init(GL_ELEMENT_ARRAY_BUFFER, 1u << 20);
    gl.elementBuffer = indexRing.name;
    // Rows are packed without padding. With the GL default of 4, a row of 5 bytes would be stepped
    // over as 8 and the picture would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Point size comes from the program's output instead of a fixed GL value.
    glEnable(GL_PROGRAM_POINT_SIZE);
    // Direct3D takes a flat-shaded primitive's colour from its first vertex, whereas GL defaults
    // to the last.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // Rows count from the top in GL memory too, so the sprite origin at the lowest GL row is
    // the top left of each point as the device sees it.
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    // Window y equals the device's y (rows counted from the top), so the device's clockwise
    // front faces are the GL's counter-clockwise ones.
    glFrontFace(GL_CCW);
    glDisable(GL_DITHER);
    glDisable(GL_MULTISAMPLE);
    for (int i = 0; i < LocCount; ++i) glDisableVertexAttribArray(GLuint(i));
    // A disabled attribute array supplies these constants to every vertex: white diffuse, zero
    // specular and texture coordinates 0, 0, 0, 1. They stand in for components that a vertex
    // layout lacks.
    glVertexAttrib4f(LocColor0, 1, 1, 1, 1);
    glVertexAttrib4f(LocColor1, 0, 0, 0, 0);
    for (int i = 0; i < 8; ++i) glVertexAttrib4f(GLuint(LocTexCoord0 + i), 0, 0, 0, 1);
    KORVO_GL_CHECK();

    // Surfaces come before ResetState, which reads the back buffer's size and whether a depth
    // surface exists.
    Result r = CreateSwapChainSurfaces(pp);
    if (Failed(r)) return r;
    ResetState();
    return Ok;
}

// Works on a copy of the parameters and does all checks and both allocations before touching the
// old surfaces. A failure therefore leaves the device's surfaces, its params and the caller's
// structure as they were, which Reset relies on.
Result DeviceImpl::CreateSwapChainSurfaces(PresentParameters* pp) {
    PresentParameters p = *pp;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window, &dw, &dh);
    // A zero size means the size of the window's drawable in pixels. A drawable of no size still
    // gives one pixel, because an empty surface cannot be created.
    if (p.backBufferWidth == 0) p.backBufferWidth = uint32_t(std::max(1, dw));
    if (p.backBufferHeight == 0) p.backBufferHeight = uint32_t(std::max(1, dh));
    if (p.backBufferFormat == FmtUnknown) {
        // Only a windowed device may leave the format open, and it gets X8R8G8B8. A full-screen
        // one must name it.
        if (!p.windowed) return ErrInvalidCall;
        p.backBufferFormat = FmtX8R8G8B8;
    }
    if (!IsRenderTargetFormat(p.backBufferFormat)) return ErrInvalidCall;
    if (p.backBufferCount == 0) p.backBufferCount = 1;
    if (p.enableAutoDepthStencil && !IsDepthStencilFormatSupported(p.autoDepthStencilFormat))
        return ErrInvalidCall;
    if (int(p.backBufferWidth) > limits.maxTextureSize || int(p.backBufferHeight) > limits.maxTextureSize)
        return ErrInvalidCall;

    auto* bb = new SurfaceImpl(this, p.backBufferFormat, PoolDefault, UsageRenderTarget, p.backBufferWidth,
                               p.backBufferHeight, (p.flags & PresentFlagLockableBackBuffer) != 0);
    bb->backBuffer = true;
    if (!bb->Create()) {
        bb->Release();
        return ErrOutOfVideoMemory;
    }
    SurfaceImpl* ds = nullptr;
    if (p.enableAutoDepthStencil) {
        ds =
            new SurfaceImpl(this, p.autoDepthStencilFormat, PoolDefault, UsageDepthStencil, p.backBufferWidth,
                            p.backBufferHeight, p.autoDepthStencilFormat == FmtD16Lockable);
        // If the depth surface cannot be made, the new back buffer is given up as well, so no
        // half-made pair is installed.
        if (!ds->Create()) {
            ds->Release();
            bb->Release();
            return ErrOutOfVideoMemory;
        }
    }
    // Both new surfaces exist from here on and nothing below returns an error. Someone else's
    // reference can still keep an old surface alive after this release.
    if (backBuffer) backBuffer->Release();
    if (autoDepth) autoDepth->Release();
    backBuffer = bb;
    autoDepth = ds;
    params = p;
    // The caller sees the values actually used: a request of 0 by 0 on an 800 by 600 drawable
    // comes back as 800 by 600.
    pp->backBufferWidth = p.backBufferWidth;
    pp->backBufferHeight = p.backBufferHeight;
    pp->backBufferFormat = p.backBufferFormat;
    pp->backBufferCount = p.backBufferCount;
    // Immediate presentation turns the wait for vertical sync off; the other intervals share one
    // wait per swap.
    SDL_GL_SetSwapInterval(p.presentationInterval == PresentIntervalImmediate ? 0 : 1);
    // The back buffer starts black, as a freshly made swap chain shows.
    FillSurface(bb, bb->Whole(), 0xFF000000u);
    return Ok;
}

// Needs a back buffer, since target, viewport and scissor are taken from it. The defaults go in
// before viewport and scissor, and MarkAllDirty comes last because it reads the new projection
// matrix.
void DeviceImpl::ResetState() {
    st = StateRecord();
    SetDefaultState(&st, autoDepth != nullptr, AsBits(limits.maxPointSize));
    renderTarget.Reset(backBuffer);
    depthStencil.Reset(autoDepth);
    st.viewport = Viewport{0, 0, backBuffer->width, backBuffer->height, 0.0f, 1.0f};
    st.scissor = backBuffer->Whole();
    // Must match the texture slots just emptied. With stale kinds, SetTexture could find the kind
    // unchanged and leave out the key change.
    texKinds = 0;
    ConstantsReset();
    MarkAllDirty();
}

// Makes the next draw treat everything as changed. The counters are raised rather than reset, so a
// version number remembered from before no longer matches. 0xFFFF covers the 16 pixel samplers;
// slots above them have no bit.
void DeviceImpl::MarkAllDirty() {
    dirty = DirtyAll;
    dirtySamplers = dirtyTextures = 0xFFFF;
    ++transformVersion;
    ++viewportVersion;
    ++pixelVersion;
    ++pointVersion;
    ++worldVersion;
    ++texVersion;
    ++lightVersion;
    ++materialVersion;
    ++fogVersion;
    ++clipVersion;
    // Same test as in TransformChanged, repeated here because the matrices were replaced without
    // going through SetTransform.
    projPerspective = st.transforms[1].m[2][3] != 0.0f;
    boundLayout = nullptr;
}

Result DeviceImpl::Reset(PresentParameters* pp) {
    // Refused while a state block is being recorded.
    if (!pp || recorder) return ErrInvalidCall;
    Activate();
    // Merged draws were meant for the old targets, so they go out before these are let go.
    // Dropping the target references then allows CreateSwapChainSurfaces to free the old surfaces
    // with its own release.
    Flush();
    renderTarget.Reset(nullptr);
    depthStencil.Reset(nullptr);
    Result r = CreateSwapChainSurfaces(pp);
    if (Failed(r)) {
        renderTarget.Reset(backBuffer);
        depthStencil.Reset(autoDepth);
        return r;
    }
    ResetState();
    return Ok;
}

// A fixed figure of 512 MB (536,870,912 bytes), not a measurement, so it does not shrink as
// textures are created.
uint32_t DeviceImpl::GetAvailableTextureMem() { return 512u << 20; }

// The factory comes back with an added reference, which the caller must release.
Result DeviceImpl::GetDirect3D(Factory** f) {
    if (!f) return ErrInvalidCall;
    factory->AddRef();
    *f = factory;
    return Ok;
}

Result DeviceImpl::GetDeviceCaps(Caps* caps) {
    if (!caps) return ErrInvalidCall;
    FillCaps(limits, caps);
    return Ok;
}

Result DeviceImpl::GetDisplayMode(uint32_t swapChain, DisplayMode* mode) {
    if (swapChain != 0 || !mode) return ErrInvalidCall;
    // A windowed device reports the adapter's mode. A full-screen one reports its back buffer size
    // and format with a fixed rate of 60.
    if (params.windowed) return factory->GetAdapterDisplayMode(adapter, mode);
    *mode = DisplayMode{params.backBufferWidth, params.backBufferHeight, 60, params.backBufferFormat};
    return Ok;
}

Result DeviceImpl::GetCreationParameters(uint32_t* a, DeviceType* t, SDL_Window** w, uint32_t* flags) {
    // Each output is optional; a null pointer just skips that value.
    if (a) *a = adapter;
    if (t) *t = devType;
    if (w) *w = focusWindow;
    if (flags) *flags = behaviorFlags;
    return Ok;
}

Result DeviceImpl::GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType, Surface** out) {
    if (!out) return ErrInvalidCall;
    *out = nullptr;
    // Only buffer 0 of swap chain 0 can be fetched. The output is already null at this point, so a
    // failed call leaves no stale pointer behind.
    if (swapChain != 0 || index != 0 || !backBuffer) return ErrInvalidCall;
    backBuffer->AddRef();
    *out = backBuffer;
    return Ok;
}

// ============================================================================================
// Targets, viewport, scene
// ============================================================================================

static bool IsColorTarget(SurfaceImpl* s) {
    // A null surface is refused here too, so render target 0 can be replaced but not removed.
    return s && (s->usage & UsageRenderTarget) && !s->IsDepth() && s->OnGpu();
}

Result DeviceImpl::SetRenderTarget(uint32_t index, Surface* target) {
    if (index >= 4) return ErrInvalidCall;
    if (index > 0) return target ? ErrInvalidCall : Ok;  // one render target at a time
    SurfaceImpl* s = ToImpl(target);
    if (!IsColorTarget(s)) return ErrInvalidCall;
    // What was merged so far belongs to the old target.
    Flush();
    renderTarget.Reset(target);
    // A new target resets viewport and scissor to its whole area. There is no early return for the
    // target already bound, so setting it again resets them as well.
    st.viewport = Viewport{0, 0, s->width, s->height, 0.0f, 1.0f};
    st.scissor = s->Whole();
    ++viewportVersion;
    dirty |= DirtyTargets | DirtyViewport | DirtyScissor | DirtyRaster;
    return Ok;
}

Result DeviceImpl::GetRenderTarget(uint32_t index, Surface** out) {
    if (!out) return ErrInvalidCall;
    *out = nullptr;
    // Indices 1 to 3 are valid but empty and give ErrNotFound; 4 and above are invalid.
    if (index != 0) return index < 4 ? ErrNotFound : ErrInvalidCall;
    if (!renderTarget) return ErrNotFound;
    renderTarget.get()->AddRef();
    *out = renderTarget.get();
    return Ok;
}

Result DeviceImpl::SetDepthStencilSurface(Surface* surface) {
    SurfaceImpl* s = ToImpl(surface);
    // Null is allowed and means drawing without a depth surface.
    if (s && !s->IsDepth()) return ErrInvalidCall;
    if (surface == depthStencil.get()) return Ok;
    Flush();
    depthStencil.Reset(surface);
    dirty |= DirtyTargets | DirtyDepth | DirtyStencil | DirtyRaster;
    return Ok;
}

Result DeviceImpl::GetDepthStencilSurface(Surface** out) {
    if (!out) return ErrInvalidCall;
    *out = nullptr;
    if (!depthStencil) return ErrNotFound;
    depthStencil.get()->AddRef();
    *out = depthStencil.get();
    return Ok;
}

Result DeviceImpl::BeginScene() {
    if (inScene) return ErrInvalidCall;
    inScene = true;
    return Ok;
}

Result DeviceImpl::EndScene() {
    if (!inScene) return ErrInvalidCall;
    inScene = false;
    // Merged draws do not wait past the end of the scene.
    Flush();
    return Ok;
}

Result DeviceImpl::SetViewport(const Viewport* vp) {
    if (!vp) return ErrInvalidCall;
    if (recorder) {
        recorder->values.viewport = *vp;
        recorder->mask.viewport = true;
        return Ok;
    }
    // A viewport may reach past the render target (what lies outside is not drawn) and its depth
    // range may run backwards (MinZ above MaxZ); its size and depths must be sensible.
    if (vp->width == 0 || vp->height == 0 || vp->width > 0x7FFFFFFFu || vp->height > 0x7FFFFFFFu ||
        vp->x > 0x7FFFFFFFu - vp->width || vp->y > 0x7FFFFFFFu - vp->height || !(vp->minZ >= 0) ||
        !(vp->minZ <= 1) || !(vp->maxZ >= 0) || !(vp->maxZ <= 1))
        return ErrInvalidCall;
    // The depth tests above are negated so that NaN is refused too: a comparison with NaN is
    // false, and its negation true. Past them x + width and y + height also fit a signed 32-bit
    // integer, as GL needs.
    if (std::memcmp(vp, &st.viewport, sizeof(*vp)) == 0) return Ok;
    Flush();
    st.viewport = *vp;
    ++viewportVersion;
    dirty |= DirtyViewport;
    return Ok;
}

Result DeviceImpl::GetViewport(Viewport* vp) {
    if (!vp) return ErrInvalidCall;
    *vp = st.viewport;
    return Ok;
}

Result DeviceImpl::SetScissorRect(const Rect* r) {
    if (!r) return ErrInvalidCall;
    if (recorder) {
        recorder->values.scissor = *r;
        recorder->mask.scissor = true;
        return Ok;
    }
    // The same rectangle again returns before the flush, so draws on both sides of the call can
    // still be merged.
    if (std::memcmp(r, &st.scissor, sizeof(*r)) == 0) return Ok;
    Flush();
    st.scissor = *r;
    dirty |= DirtyScissor;
    return Ok;
}

Result DeviceImpl::GetScissorRect(Rect* r) {
    if (!r) return ErrInvalidCall;
    *r = st.scissor;
    return Ok;
}

// ============================================================================================
// Fixed-function state
// ============================================================================================

static Matrix Multiply(const Matrix& a, const Matrix& b) {
    // Rows of a times columns of b. With row vectors, as Direct3D uses them, a point goes through
    // a first and then b.
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

Result DeviceImpl::SetTransform(uint32_t state, const Matrix* m) {
    int slot = TransformSlot(state);
    if (slot < 0 || !m) return ErrInvalidCall;
    if (recorder) {
        recorder->values.transforms[slot] = *m;
        recorder->mask.transforms.set(size_t(slot));
        return Ok;
    }
    // A bytewise comparison can take equal matrices for different ones (0.0 against -0.0), which
    // costs an extra flush but loses no change.
    if (std::memcmp(m, &st.transforms[slot], sizeof(Matrix)) == 0) return Ok;
    Flush();
    st.transforms[slot] = *m;
    // Called after the store, because it reads the new projection from st.
    TransformChanged(slot);
    return Ok;
}

// Which derived values a transform slot feeds: the view moves lights and clip planes into
// camera space, the projection decides between depth and camera distance for pixel fog.
void DeviceImpl::TransformChanged(int slot) {
    // View, projection and the first world matrix share one counter. Slot 10 also raises
    // worldVersion below, so a change of the first world matrix raises both.
    if (slot <= 1 || slot == 10) ++transformVersion;
    if (slot == 0) ++lightVersion, ++clipVersion;
    if (slot == 1) {
        // This element copies view depth into w: it is 1 in a usual left-handed perspective matrix
        // and 0 in an orthographic one. Only a switch between the two kinds marks the key, so a
        // new field of view does not.
        bool perspective = st.transforms[1].m[2][3] != 0.0f;
        if (perspective != projPerspective) {
            projPerspective = perspective;
            dirty |= DirtyKey;
        }
    }
    if (slot >= 2 && slot < 10) ++texVersion;
    if (slot >= 10) ++worldVersion;
}

Result DeviceImpl::GetTransform(uint32_t state, Matrix* m) {
    int slot = TransformSlot(state);
    if (slot < 0 || !m) return ErrInvalidCall;
    *m = st.transforms[slot];
    return Ok;
}

Result DeviceImpl::MultiplyTransform(uint32_t state, const Matrix* m) {
    int slot = TransformSlot(state);
    if (slot < 0 || !m) return ErrInvalidCall;
    // The new matrix goes on the left and so acts before the current one. The current matrix is
    // read from st even while recording, and the product then takes SetTransform's normal path,
    // including its recording branch.
    Matrix r = Multiply(*m, st.transforms[slot]);
    return SetTransform(state, &r);
}

Result DeviceImpl::SetMaterial(const Material* m) {
    if (!m) return ErrInvalidCall;
    if (recorder) {
        recorder->values.material = *m;
        recorder->mask.material = true;
        return Ok;
    }
    if (std::memcmp(m, &st.material, sizeof(*m)) == 0) return Ok;
    Flush();
    st.material = *m;
    ++materialVersion;
    return Ok;
}

Result DeviceImpl::GetMaterial(Material* m) {
    if (!m) return ErrInvalidCall;
    *m = st.material;
    return Ok;
}

// A white directional light shining along +z with its other values zero. LightEnable uses it for
// an index that was never set.
static Light DefaultLight() {
    Light l{};
    l.type = LightDirectional;
    l.diffuse = ColorValue{1, 1, 1, 0};
    l.direction = Vector3{0, 0, 1};
    return l;
}

Result DeviceImpl::SetLight(uint32_t index, const Light* light) {
    // The range test relies on the light types being numbered in sequence from LightPoint to
    // LightDirectional.
    if (!light || light->type < LightPoint || light->type > LightDirectional) return ErrInvalidCall;
    StateRecord& target = recorder ? recorder->values : st;
    if (recorder) {
        recorder->mask.lights[index] = true;
        target.lights[index].light = *light;
        return Ok;
    }
    Flush();
    LightSlot& slot = target.lights[index];
    // A light that is off affects no draw, so changing it marks nothing. For a light that is on,
    // new numbers need only the version, while a new type also changes the key.
    if (slot.enabled) {
        if (slot.light.type != light->type) dirty |= DirtyKey;
        ++lightVersion;
    }
    slot.light = *light;
    return Ok;
}

Result DeviceImpl::GetLight(uint32_t index, Light* light) {
    auto it = st.lights.find(index);
    if (!light || it == st.lights.end()) return ErrInvalidCall;
    *light = it->second.light;
    return Ok;
}

Result DeviceImpl::LightEnable(uint32_t index, int32_t enable) {
    StateRecord& target = recorder ? recorder->values : st;
    if (recorder)
        recorder->mask.lights[index] = true;
    else
        Flush();
    auto it = target.lights.find(index);
    if (it == target.lights.end()) {
        // Enabling a light never set gives it the default light, as the fixed pipeline does.
        const auto dev = st.lights.find(index);
        LightSlot slot;
        // A recorded switch must carry a whole light. It copies the device's light of that index
        // if there is one, so the block does not bring in the default light in place of one
        // already set.
        slot.light = (recorder && dev != st.lights.end()) ? dev->second.light : DefaultLight();
        it = target.lights.emplace(index, slot).first;
    }
    // Compared before the assignment below, which would hide the change. Enabling a light that is
    // already on marks nothing.
    if (!recorder && it->second.enabled != (enable != 0)) {
        dirty |= DirtyKey;
        ++lightVersion;
    }
    it->second.enabled = enable != 0;
    return Ok;
}

Result DeviceImpl::GetLightEnable(uint32_t index, int32_t* enable) {
    auto it = st.lights.find(index);
    if (!enable || it == st.lights.end()) return ErrInvalidCall;
    *enable = it->second.enabled ? 1 : 0;
    return Ok;
}

Result DeviceImpl::SetClipPlane(uint32_t index, const float* plane) {
    if (index >= 6 || !plane) return ErrInvalidCall;
    if (recorder) {
        std::memcpy(recorder->values.clipPlanes[index], plane, 16);
        recorder->mask.clipPlanes.set(index);
        return Ok;
    }
    // A plane is four floats, hence 16 bytes. Setting one does not switch it on; that is the job
    // of RsClipPlaneEnable.
    if (std::memcmp(plane, st.clipPlanes[index], 16) == 0) return Ok;
    Flush();
    std::memcpy(st.clipPlanes[index], plane, 16);
    ++clipVersion;
    return Ok;
}

Result DeviceImpl::GetClipPlane(uint32_t index, float* plane) {
    if (index >= 6 || !plane) return ErrInvalidCall;
    std::memcpy(plane, st.clipPlanes[index], 16);
    return Ok;
}

Result DeviceImpl::SetRenderState(RenderState state, uint32_t value) {
    // The cast to unsigned turns a negative state into a huge one, so a single comparison guards
    // both ends of the array.
    if (uint32_t(state) >= 256) return ErrInvalidCall;
    if (recorder) {
        recorder->values.rs[state] = value;
        recorder->mask.rs.set(state);
        return Ok;
    }
    if (st.rs[state] == value) return Ok;
    uint32_t d = RenderStateDirty(state);
    // The flush must come before the store, as merged draws still need the old value. For
    // RsFogStart, d is DirtyFog: the draws go out, the value is stored, the bit is set and
    // fogVersion rises.
    if (d) Flush();
    st.rs[state] = value;
    dirty |= d;
    if (d & DirtyPixelUniforms) ++pixelVersion;
    if (d & DirtyPoint) ++pointVersion;
    if (d & DirtyMaterial) ++materialVersion;
    if (d & DirtyFog) ++fogVersion;
    return Ok;
}

Result DeviceImpl::GetRenderState(RenderState state, uint32_t* value) {
    if (uint32_t(state) >= 256 || !value) return ErrInvalidCall;
    *value = st.rs[state];
    return Ok;
}

// Yields 0 for nothing to sample, 2 for a cube and 1 for other textures. The values must fit the
// two bits that texKinds has for each slot.
static uint32_t TextureKind(BaseTexture* t) {
    if (!t) return 0;
    TextureCore* c = CoreOf(t);
    if (!c->OnGpu()) return 0;  // system-memory textures cannot be sampled
    return c->type == RtypeCubeTexture ? 2 : 1;
}

Result DeviceImpl::SetTexture(uint32_t stage, BaseTexture* texture) {
    uint32_t slot = SamplerSlot(stage);
    if (slot >= SamplerSlotCount) return ErrInvalidCall;
    // Levels never written are sent (as zeros) before a draw can sample them.
    if (texture) CoreOf(texture)->FillPending();
    if (recorder) {
        recorder->values.tex[slot].Reset(texture);
        recorder->mask.tex.set(slot);
        return Ok;
    }
    // Setting the same texture again keeps the merged draws together.
    if (st.tex[slot].get() == texture) return Ok;
    // The merged draws still sample the old texture, and the Reset at the end may drop its last
    // reference.
    Flush();
    if (slot < 16) {
        uint32_t kind = TextureKind(texture);
        // Two bits per pixel sampler. For a cube in slot 3 the shift is 6: bits 0xC0 are cleared
        // and 2 << 6 = 0x80 is put in. A texture of the same kind changes the binding but not the
        // key.
        if (((texKinds >> (slot * 2)) & 3) != kind) {
            texKinds = (texKinds & ~(3u << (slot * 2))) | (kind << (slot * 2));
            dirty |= DirtyKey;
        }
        dirtyTextures |= 1u << slot;
    }
    st.tex[slot].Reset(texture);
    return Ok;
}

Result DeviceImpl::GetTexture(uint32_t stage, BaseTexture** out) {
    uint32_t slot = SamplerSlot(stage);
    if (slot >= SamplerSlotCount || !out) return ErrInvalidCall;
    *out = st.tex[slot].get();
    // The caller receives its own reference. An empty slot gives null with Ok, not an error.
    if (*out) (*out)->AddRef();
    return Ok;
}

Result DeviceImpl::SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) {
    if (stage >= MaxTextureStages || uint32_t(type) >= TextureStageStateCount) return ErrInvalidCall;
    if (recorder) {
        recorder->values.tss[stage][type] = value;
        recorder->mask.tss[stage].set(type);
        return Ok;
    }
    if (st.tss[stage][type] == value) return Ok;
    uint32_t d = StageStateDirty(type);
    if (d) Flush();
    st.tss[stage][type] = value;
    dirty |= d;
    if (d & DirtyPixelUniforms) ++pixelVersion;
    return Ok;
}

Result DeviceImpl::GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) {
    if (stage >= MaxTextureStages || uint32_t(type) >= TextureStageStateCount || !value)
        return ErrInvalidCall;
    *value = st.tss[stage][type];
    return Ok;
}

Result DeviceImpl::SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value) {
    uint32_t slot = SamplerSlot(sampler);
    if (slot >= SamplerSlotCount || uint32_t(type) >= SamplerStateCount) return ErrInvalidCall;
    if (recorder) {
        recorder->values.samp[slot][type] = value;
        recorder->mask.samp[slot].set(type);
        return Ok;
    }
    if (st.samp[slot][type] == value) return Ok;
    Flush();
    // Displacement and vertex samplers have no bit in this 16-bit mask; their values are just
    // stored.
    if (slot < 16) dirtySamplers |= 1u << slot;
    st.samp[slot][type] = value;
    return Ok;
}

Result DeviceImpl::GetSamplerState(uint32_t sampler, SamplerState type, uint32_t* value) {
    uint32_t slot = SamplerSlot(sampler);
    if (slot >= SamplerSlotCount || uint32_t(type) >= SamplerStateCount || !value) return ErrInvalidCall;
    *value = st.samp[slot][type];
    return Ok;
}

Result DeviceImpl::ValidateDevice(uint32_t* passes) {
    // The answer is one pass whatever the current state is; no stage setup is examined.
    if (passes) *passes = 1;
    return Ok;
}

Result DeviceImpl::SetSoftwareVertexProcessing(int32_t software) {
    softwareVp = software ? 1 : 0;
    return Ok;
}

Result DeviceImpl::SetNPatchMode(float segments) {
    if (recorder) {
        recorder->values.nPatchMode = segments;
        recorder->mask.nPatch = true;
        return Ok;
    }
    // Stored without a flush or a dirty bit.
    st.nPatchMode = segments;
    return Ok;
}

// ============================================================================================
// Vertex input state
// ============================================================================================

const Layout* DeviceImpl::FvfLayout(uint32_t fvf) {
    // Layouts are built once per code and kept. A code that cannot be turned into a layout is kept
    // as null, so it is not parsed again. The pointers stay valid as the map grows, because each
    // layout is a separate allocation.
    auto it = fvfLayouts.find(fvf);
    if (it != fvfLayouts.end()) return it->second.get();
    auto l = std::make_unique<Layout>();
    if (!LayoutFromFvf(fvf, l.get())) l.reset();
    return fvfLayouts.emplace(fvf, std::move(l)).first->second.get();
}

// A vertex declaration wins over the FVF code. The last code and its layout are remembered, which
// avoids a map lookup when the same code is drawn again. The result is null if neither is set or
// the code has no layout.
const Layout* DeviceImpl::CurrentLayout() {
    if (st.decl) return &ToImpl(st.decl.get())->layout;
    if (st.fvf != lastFvf) {
        lastFvf = st.fvf;
        lastFvfLayout = st.fvf ? FvfLayout(st.fvf) : nullptr;
    }
    return lastFvfLayout;
}

Result DeviceImpl::SetFVF(uint32_t fvf) {
    if (recorder) {
        recorder->values.fvf = fvf;
        // FVF and declaration exclude each other, and the later call wins. In a recording the
        // masks switch too, so the block holds one of them.
        recorder->values.decl.Reset(nullptr);
        recorder->mask.fvf = true;
        recorder->mask.decl = false;
        return Ok;
    }
    // The second test is needed because SetVertexDeclaration also fills st.fvf: an equal code may
    // come from a declaration that still has to be removed.
    if (st.fvf == fvf && !st.decl) return Ok;
    Flush();
    st.fvf = fvf;
    st.decl.Reset(nullptr);
    dirty |= DirtyLayout | DirtyKey;
    return Ok;
}

Result DeviceImpl::GetFVF(uint32_t* fvf) {
    if (!fvf) return ErrInvalidCall;
    *fvf = st.fvf;
    return Ok;
}

Result DeviceImpl::SetVertexDeclaration(VertexDeclaration* decl) {
    if (recorder) {
        recorder->values.decl.Reset(decl);
        recorder->mask.decl = true;
        recorder->mask.fvf = false;
        return Ok;
    }
    if (st.decl.get() == decl) return Ok;
    Flush();
    st.decl.Reset(decl);
    // Keeps GetFVF in step with the declaration; removing the declaration leaves code 0, which
    // means no layout.
    st.fvf = decl ? ToImpl(decl)->layout.fvf : 0;
    dirty |= DirtyLayout | DirtyKey;
    return Ok;
}

Result DeviceImpl::GetVertexDeclaration(VertexDeclaration** decl) {
    if (!decl) return ErrInvalidCall;
    *decl = st.decl.get();
    if (*decl) (*decl)->AddRef();
    return Ok;
}

// Unchecked, so the stream must be below MaxStreams. The frequency divider is left alone, since it
// is set by its own call.
void DeviceImpl::SetStreamInternal(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    StreamSlot& s = st.streams[stream];
    s.buffer.Reset(buffer);
    s.offset = offset;
    s.stride = stride;
}

// Streams and indices only feed DrawPrimitive and DrawIndexedPrimitive, which send the merged
// draws first, so changing them never has to.
Result DeviceImpl::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    if (stream >= MaxStreams) return ErrInvalidCall;
    if (recorder) {
        StreamSlot& s = recorder->values.streams[stream];
        s.buffer.Reset(buffer);
        s.offset = offset;
        s.stride = stride;
        recorder->mask.streams.set(stream);
        return Ok;
    }
    SetStreamInternal(stream, buffer, offset, stride);
    return Ok;
}

Result DeviceImpl::GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* offset,
                                   uint32_t* stride) {
    if (stream >= MaxStreams || !buffer) return ErrInvalidCall;
    const StreamSlot& s = st.streams[stream];
    *buffer = s.buffer.get();
    if (*buffer) (*buffer)->AddRef();
    if (offset) *offset = s.offset;
    if (stride) *stride = s.stride;
    return Ok;
}

Result DeviceImpl::SetStreamSourceFreq(uint32_t stream, uint32_t divider) {
    if (stream >= MaxStreams || divider == 0) return ErrInvalidCall;
    // A stream is either indexed geometry or per-instance data, not both, and stream 0 may not be
    // per-instance.
    if ((divider & StreamSourceIndexedData) && (divider & StreamSourceInstanceData)) return ErrInvalidCall;
    if ((divider & StreamSourceInstanceData) && stream == 0) return ErrInvalidCall;
    if (recorder) {
        recorder->values.streams[stream].freq = divider;
        // The divider has its own mask, so a block that recorded only the divider does not replace
        // the stream's buffer.
        recorder->mask.streamFreq.set(stream);
        return Ok;
    }
    st.streams[stream].freq = divider;
    return Ok;
}

Result DeviceImpl::GetStreamSourceFreq(uint32_t stream, uint32_t* divider) {
    if (stream >= MaxStreams || !divider) return ErrInvalidCall;
    *divider = st.streams[stream].freq;
    return Ok;
}

Result DeviceImpl::SetIndices(IndexBuffer* indices) {
    if (recorder) {
        recorder->values.indices.Reset(indices);
        recorder->mask.indices = true;
        return Ok;
    }
    st.indices.Reset(indices);
    return Ok;
}

Result DeviceImpl::GetIndices(IndexBuffer** indices) {
    if (!indices) return ErrInvalidCall;
    *indices = st.indices.get();
    if (*indices) (*indices)->AddRef();
    return Ok;
}

// ============================================================================================
// State blocks
// ============================================================================================

Result DeviceImpl::CreateStateBlock(StateBlockType type, StateBlock** out) {
    if (!out) return ErrInvalidCall;
    *out = nullptr;
    if (recorder) return ErrInvalidCall;
    // The block starts with one reference, which passes to the caller on success. An unknown type
    // releases it again and leaves the output null.
    auto* b = new StateBlockImpl(this);
    switch (type) {
        case SbtAll:
            MaskAll(&b->mask);
            break;
        case SbtPixelState:
            MaskPixel(&b->mask);
            break;
        case SbtVertexState:
            MaskVertex(&b->mask);
            break;
        default:
            b->Release();
            return ErrInvalidCall;
    }
    // Follows the mask, because the mask says which values the block covers.
    b->Capture();
    *out = b;
    return Ok;
}

Result DeviceImpl::BeginStateBlock() {
    if (recorder) return ErrInvalidCall;
    // From here on a non-null recorder diverts the setters, so their values reach the block and
    // not the device.
    recorder = new StateBlockImpl(this);
    return Ok;
}

Result DeviceImpl::EndStateBlock(StateBlock** out) {
    if (!out || !recorder) return ErrInvalidCall;
    *out = recorder;
    // The caller takes over the recorder's only reference, so nothing is added or released.
    // Clearing the pointer sends later setters to the device again.
    recorder = nullptr;
    return Ok;
}

// ============================================================================================
// GL binding cache
// ============================================================================================

void DeviceImpl::BindDrawFbo(GLuint fbo) {
    // The helpers in this section trust the mirror in gl. Code that binds directly without
    // updating it would make a later call here skip a bind that is needed.
    if (gl.drawFbo == fbo) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    gl.drawFbo = fbo;
}

void DeviceImpl::BindReadFbo(GLuint fbo) {
    if (gl.readFbo == fbo) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    gl.readFbo = fbo;
}

void DeviceImpl::BindArrayBuffer(GLuint name) {
    if (gl.arrayBuffer == name) return;
    glBindBuffer(GL_ARRAY_BUFFER, name);
    gl.arrayBuffer = name;
}

void DeviceImpl::BindElementBuffer(GLuint name) {
    if (gl.elementBuffer == name) return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    gl.elementBuffer = name;
}

void DeviceImpl::BindTextureUnit(int unit, GLenum target, GLuint name) {
    // One texture unit has separate 2D and cube bindings, so each has its own mirror; binding a
    // cube does not displace the 2D texture.
    GLuint& cached = target == GL_TEXTURE_CUBE_MAP ? gl.texCube[unit] : gl.tex2d[unit];
    // This return comes before the unit is made active. After the call the active unit may thus be
    // another one, which is why BindForEdit selects its unit itself.
    if (cached == name) return;
    if (gl.activeUnit != unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        gl.activeUnit = unit;
    }
    glBindTexture(target, name);
    cached = name;
}

void DeviceImpl::BindSamplerUnit(int unit, GLuint sampler) {
    if (gl.sampler[unit] == sampler) return;
    glBindSampler(GLuint(unit), sampler);
    gl.sampler[unit] = sampler;
}

// Uploads use a unit no sampler uses (pixel samplers take units 0-15, vertex samplers 16-19),
// so they never disturb what the samplers have bound.
constexpr int EditUnit = 31;

void DeviceImpl::BindForEdit(GLenum target, GLuint name) {
    // The edit unit's binding must be the one glTexImage and friends act on.
    if (gl.activeUnit != EditUnit) {
        glActiveTexture(GL_TEXTURE0 + EditUnit);
        gl.activeUnit = EditUnit;
    }
    BindTextureUnit(EditUnit, target, name);
}

void DeviceImpl::SetUnpackRowLength(int pixels) {
    // Zero is the GL default and means rows as long as the uploaded area. A larger value lets a
    // small rectangle be read out of a wider picture.
    if (gl.unpackRowLength == pixels) return;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pixels);
    gl.unpackRowLength = pixels;
}

void DeviceImpl::TextureDestroyed(GLuint name) {
    // GL drops a deleted texture from the current context's units and may give its name to the
    // next texture. A mirror still holding the name would skip binding that new texture. All 32
    // units are searched, the edit unit included.
    for (int i = 0; i < 32; ++i) {
        if (gl.tex2d[i] == name) gl.tex2d[i] = 0;
        if (gl.texCube[i] == name) gl.texCube[i] = 0;
    }
    // The texture was attached to the draw framebuffer. Forgetting the name and marking the
    // targets makes the attachment be set again, even if the name returns.
    if (gl.colorName == name) {
        gl.colorName = 0;
        dirty |= DirtyTargets;
    }
    if (gl.depthName == name) {
        gl.depthName = 0;
        dirty |= DirtyTargets;
    }
    // Only the bound framebuffer lets go of a deleted texture; the name may come back for
    // another one, so the present framebuffer attaches again.
    if (presentFboName == name) presentFboName = 0;
}

bool DeviceImpl::BufferBusy(const BufferCore& b) {
    // Serials below drawsDone are finished: with drawsDone at 8, a buffer last drawn at 7 is free
    // and one at 8 is busy. The stored number is tried first, and the fences are asked only if it
    // does not settle the matter.
    if (buffersFreeAfterDraw || b.lastDraw < drawsDone) return false;
    Activate();
    PollDrawFences();
    return b.lastDraw >= drawsDone;
}

void DeviceImpl::WaitForDraws() {
    Activate();
    GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    GLenum r = GL_WAIT_FAILED;
    if (sync) {
        // Waits in steps of one second (the timeout is in nanoseconds) until the fence is reached.
        // The flush flag sends the fence to the GPU; without it the wait could go on for ever.
        do r = glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000u);
        while (r == GL_TIMEOUT_EXPIRED);
        glDeleteSync(sync);
    }
    // Covers both a fence that could not be made and a wait that failed, since r starts as failed.
    if (r == GL_WAIT_FAILED) glFinish();
    // The draws issued so far are finished, so the older fences have nothing left to tell and are
    // deleted.
    drawsDone = drawSerial;
    for (DrawFence& f : drawFences) glDeleteSync(f.sync);
    drawFences.clear();
}

// Fences are in order of creation, so the first unfinished one ends the search. With serials 10,
// 20 and 30 and the first two signalled, drawsDone becomes 20 and one fence stays. The zero
// timeout means this does not block.
void DeviceImpl::PollDrawFences() {
    size_t n = 0;
    for (; n < drawFences.size(); ++n) {
        GLenum r = glClientWaitSync(drawFences[n].sync, 0, 0);
        if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED) break;
        drawsDone = std::max(drawsDone, drawFences[n].serial);
        glDeleteSync(drawFences[n].sync);
    }
    drawFences.erase(drawFences.begin(), drawFences.begin() + ptrdiff_t(n));
}

void DeviceImpl::PresentDone() {
    // Without mapped buffers, or when draws have read their data before returning, there is
    // nothing to track.
    if (buffersFreeAfterDraw || !mappedBuffers) return;
    if (offscreenDriver) {  // the present finished the frame
        drawsDone = drawSerial;
        return;
    }
    // A few frames' fences at most: an older one says less than a newer.
    constexpr size_t MaxDrawFences = 4;
    if (drawFences.size() == MaxDrawFences) {
        glDeleteSync(drawFences.front().sync);
        drawFences.erase(drawFences.begin());
    }
    // The fence stands for the draws issued up to this present. If it cannot be made, drawsDone
    // simply advances later, through another fence or WaitForDraws.
    if (GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)) drawFences.push_back({sync, drawSerial});
}

void DeviceImpl::BufferDestroyed(GLuint name) {
    // As with textures, a freed buffer name can be handed out again, so every mirror of it is
    // cleared. Dropping boundLayout makes the attribute pointers be set up anew.
    if (gl.arrayBuffer == name) gl.arrayBuffer = 0;
    if (gl.elementBuffer == name) gl.elementBuffer = 0;
    for (auto& a : gl.attribs)
        if (a.buffer == name) a.buffer = 0;
    for (auto& b : boundStreamBuffers)
        if (b == name) b = 0;
    boundLayout = nullptr;
}

// This switch and the ones below follow the pattern of the bind helpers: compare with the mirror,
// call GL, update the mirror. They change the GL alone; st keeps what the device was asked for.
void DeviceImpl::SetBlendEnabled(bool on) {
    if (gl.blend == on) return;
    on ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    gl.blend = on;
}
void DeviceImpl::SetDepthTest(bool on) {
    if (gl.depthTest == on) return;
    on ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    gl.depthTest = on;
}
void DeviceImpl::SetDepthMask(bool on) {
    if (gl.depthMask == on) return;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
    gl.depthMask = on;
}
void DeviceImpl::SetStencilTest(bool on) {
    if (gl.stencilTest == on) return;
    on ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    gl.stencilTest = on;
}
void DeviceImpl::SetCull(bool on) {
    if (gl.cull == on) return;
    on ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
    gl.cull = on;
}
void DeviceImpl::SetColorMask(uint32_t m) {
    if (gl.colorMask == m) return;
    // Bits 1, 2, 4 and 8 are red, green, blue and alpha, so 0x7 writes colour and keeps the
    // target's alpha.
    glColorMask(m & 1 ? GL_TRUE : GL_FALSE, m & 2 ? GL_TRUE : GL_FALSE, m & 4 ? GL_TRUE : GL_FALSE,
                m & 8 ? GL_TRUE : GL_FALSE);
    gl.colorMask = m;
}
void DeviceImpl::SetScissorEnabled(bool on) {
    if (gl.scissor == on) return;
    on ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    gl.scissor = on;
}
void DeviceImpl::SetPolygonMode(GLenum mode) {
    if (gl.polygonMode == mode) return;
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    gl.polygonMode = mode;
}
void DeviceImpl::SetDepthClamp(bool on) {
    if (gl.depthClamp == on) return;
    on ? glEnable(GL_DEPTH_CLAMP) : glDisable(GL_DEPTH_CLAMP);
    gl.depthClamp = on;
}
void DeviceImpl::SetGlViewport(const Viewport& v) {
    // Rectangle and depth range are separate GL calls, and each is made only if its part changed.
    // The y value goes through unflipped, because rows count from the top in GL memory as well.
    if (v.x != gl.viewport.x || v.y != gl.viewport.y || v.width != gl.viewport.width ||
        v.height != gl.viewport.height)
        glViewport(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
    if (v.minZ != gl.viewport.minZ || v.maxZ != gl.viewport.maxZ) {
        // A depth range of no length, or one running backwards, puts every depth just above its
        // MinZ, as Direct3D 9 drivers do: a GREATER test against MinZ passes.
        if (v.minZ < v.maxZ) {
            glDepthRange(v.minZ, v.maxZ);
        } else {
            // The cap keeps a MinZ of 1 at 1. Equal ends make GL map every depth to z.
            double z = std::min(1.0, double(v.minZ) + DegenerateDepthLift);
            glDepthRange(z, z);
        }
    }
    gl.viewport = v;
}

void DeviceImpl::SetClipMask(uint32_t mask) {
    // The exclusive or leaves just the planes that differ. Going from mask 0b0011 to 0b0101 gives
    // 0b0110: plane 1 is switched off, plane 2 on, and plane 0 is not touched.
    uint32_t diff = mask ^ gl.clipMask;
    for (int i = 0; i < MaxClipPlanes; ++i)
        if (diff & (1u << i))
            (mask & (1u << i)) ? glEnable(GL_CLIP_DISTANCE0 + i) : glDisable(GL_CLIP_DISTANCE0 + i);
    gl.clipMask = mask;
}

// Sets up a pass that writes depth and no colour; the caller binds the framebuffer beforehand,
// since the draw buffer setting belongs to the bound one, and issues the draw afterwards.
void DeviceImpl::DepthOnlyPass(uint32_t width, uint32_t height, GLuint program) {
    glDrawBuffer(GL_NONE);
    UtilityPassState();
    // Must follow UtilityPassState, which switches the test off. GL writes depth only while the
    // test is enabled, so it is on here with a comparison that lets every fragment through.
    SetDepthTest(true);
    SetDepthMask(true);
    glDepthFunc(GL_ALWAYS);
    gl.depthFunc = GL_ALWAYS;
    SetGlViewport(Viewport{0, 0, width, height, 0.0f, 1.0f});
    // The pass reads no vertex attributes. Clearing boundLayout makes the next device draw set its
    // attributes up again.
    SetAttribMask(0);
    boundLayout = nullptr;
    glUseProgram(program);
    gl.program = program;
}

void DeviceImpl::UtilityPassState() {
    SetClipMask(0);  // the device's own shaders write no clip distances
    SetBlendEnabled(false);
    SetDepthTest(false);
    SetStencilTest(false);
    SetCull(false);
    SetPolygonMode(GL_FILL);
    SetColorMask(0xF);
    SetScissorEnabled(false);
    // One flag mirrors the three offset switches for fill, line and point, so they must be changed
    // together.
    if (gl.polygonOffset) {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
        glDisable(GL_POLYGON_OFFSET_POINT);
        gl.polygonOffset = false;
    }
    // The values in st are untouched. These bits make the next device draw send its own settings
    // over the ones forced here.
    dirty |= DirtyBlend | DirtyDepth | DirtyStencil | DirtyRaster | DirtyScissor | DirtyViewport;
}

}  // namespace korvo::gfx::detail
