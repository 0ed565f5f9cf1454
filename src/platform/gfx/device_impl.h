// The device object: its state, the GL state it last sent, the merged-draw batch and the
// streaming buffers. Implemented across device.cpp, draw.cpp, surface_ops.cpp and present.cpp.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/gfx/gfx_internal.h"

namespace korvo::gfx::detail {

// How far above MinZ a viewport whose MaxZ is not above its MinZ puts every depth.
constexpr double DegenerateDepthLift = 0.001;

// What a state change makes the next draw send to the GL.
enum DirtyBits : uint32_t {
    DirtyBlend = 1u << 0,
    DirtyDepth = 1u << 1,
    DirtyStencil = 1u << 2,
    DirtyRaster = 1u << 3,  // cull, fill, colour mask, depth bias
    DirtyKey = 1u << 4,     // the fixed-function shader key
    DirtyPixelUniforms = 1u << 5,
    DirtyTransform = 1u << 6,
    DirtyViewport = 1u << 7,
    DirtyLayout = 1u << 8,
    DirtyTargets = 1u << 9,
    DirtyPoint = 1u << 10,
    DirtyScissor = 1u << 11,
    DirtyMaterial = 1u << 12,  // material colours and the global ambient
    DirtyFog = 1u << 13,       // fog colour, distances and density
    DirtyAll = 0xFFFFFFFFu,
};

// A ring of GL storage written front to back, its storage specified once and reused from the
// start when full (made anew only to grow for a write larger than the whole ring). Writes map
// their range unsynchronised, so that no write waits for rendering in general: a fence placed
// each time the writer has gone a quarter of the ring past the last one marks when the draws
// issued before it are done, and before writing over bytes of the previous lap the writer waits
// for the fence that covers their draws (by then long signalled, unless the GL is that far behind).
class StreamBuffer {
  public:
    void Init(GLenum target, uint32_t size);
    void Destroy();
    // Copies `size` bytes at an offset that is a multiple of `align`; returns that offset.
    // The buffer must be bound to its target, and every draw that reads what an earlier call
    // wrote must be issued before the next call.
    uint32_t Write(const void* data, uint32_t size, uint32_t align);
    GLuint name = 0;
    // Times the storage was specified (glBufferData): once at Init, once per growth.
    uint64_t specifications = 0;

  private:
    void PlaceFence();
    // Waits until every draw that reads bytes written before stream position `pos` is done.
    void WaitDrawsBefore(uint64_t pos);

    struct Fence {
        GLsync sync;
        uint64_t pos;  // the stream position when it was placed
    };
    GLenum target = 0;
    uint32_t capacity = 0;
    // Positions count every byte ever written or skipped at the end of a lap: the ring offset is
    // the position modulo the capacity, and a byte at position p is next overwritten by the
    // write that reaches p + capacity.
    uint64_t head = 0;
    uint64_t lastFence = 0;     // the position of the last fence placed
    uint64_t done = 0;          // draws reading bytes before this position are known to be done
    std::vector<Fence> fences;  // oldest first
};

struct AttribBinding {
    GLuint buffer = 0;
    uintptr_t offset = 0;
    GLsizei stride = 0;
    GLint size = 0;
    GLenum type = 0;
    GLboolean normalized = 0;
    GLuint divisor = 0;  // instances per element, 0 for per-vertex data
};

// What the GL currently has, so that only differences are sent.
struct GlCache {
    GLuint drawFbo = 0, readFbo = 0;
    GLuint program = 0;
    GLuint arrayBuffer = 0;
    GLuint elementBuffer = 0;
    int activeUnit = -1;
    GLuint tex2d[32] = {}, texCube[32] = {};
    GLuint sampler[32] = {};
    bool blend = false;
    GLenum blendSrc = GL_ONE, blendDst = GL_ZERO, blendSrcA = GL_ONE, blendDstA = GL_ZERO;
    GLenum blendEq = GL_FUNC_ADD, blendEqA = GL_FUNC_ADD;
    uint32_t blendColor = 0;
    bool depthTest = false, depthMask = true;
    GLenum depthFunc = GL_LESS;
    bool stencilTest = false;
    bool cull = false;
    GLenum cullFace = GL_BACK;
    GLenum polygonMode = GL_FILL;
    uint32_t colorMask = 0xF;
    bool scissor = false;
    Rect scissorRect{-1, -1, -1, -1};
    Viewport viewport{~0u, ~0u, ~0u, ~0u, -1, -1};
    bool polygonOffset = false;
    float offsetFactor = 0, offsetUnits = 0;
    bool depthClamp = false;
    int unpackRowLength = 0;
    uint32_t enabledAttribs = 0;
    AttribBinding attribs[LocCount];
    // Draw framebuffer attachments.
    GLuint colorName = 0;
    GLenum colorTarget = 0;
    GLint colorLevel = 0;
    GLuint depthName = 0;
    bool depthStencilAttached = false;
    uint32_t clipMask = 0;  // GL_CLIP_DISTANCEi enabled
};

struct Batch {
    bool active = false;
    GLenum mode = 0;
    uint32_t stride = 0;
    const Layout* layout = nullptr;
    uint32_t vertexCount = 0;
    uint32_t draws = 0;
    GLenum firstMode = 0;      // the first draw's own primitive
    bool firstArrays = false;  // the first draw came without indices
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    // The GL draws a merged draw is sent as: index counts, offsets and base vertices.
    std::vector<GLsizei> glCounts;
    std::vector<const void*> glOffsets;
    std::vector<GLint> glBases;
};

struct SamplerKey {
    uint32_t v[6];
    bool operator==(const SamplerKey& o) const { return std::memcmp(v, o.v, sizeof(v)) == 0; }
};
struct SamplerKeyHash {
    size_t operator()(const SamplerKey& k) const;
};

// A program with at least one programmable half: the two shaders (serials, 0 for the fixed
// function) and the fixed-function parts that still apply. No padding: compared with memcmp.
struct ShaderProgramKey {
    uint64_t vs = 0, ps = 0;
    ShaderKey ff;                 // the fixed-function half's key; fog, alpha test, flat, clip planes
    uint32_t stageKinds = 0;      // ps_1_x: kinds of the textures bound to the stages it samples
    uint32_t stageProjected = 0;  // ps_1_1-1_3: projection divisors of its tex stages
    // A shader model 3 pixel half over the fixed vertex half of pre-transformed vertices: which of
    // the varyings it reads (by their place in its list) come straight from layout elements.
    uint32_t passThrough = 0;
    uint32_t unused = 0;
    bool operator==(const ShaderProgramKey& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};
static_assert(sizeof(ShaderProgramKey) == 16 + sizeof(ShaderKey) + 16,
              "ShaderProgramKey must have no padding");
struct ShaderProgramKeyHash {
    size_t operator()(const ShaderProgramKey& k) const;
};

// A uniform array of shader constants and what the program last received of it.
struct ConstantArray {
    GLint location = -1;
    uint32_t count = 0;       // registers the program reads
    bool contiguous = false;  // element locations follow each other (uploads may start mid-array)
    uint64_t version = 0;     // the constant serial the program is up to
};

struct ShaderProgram {
    Program base;  // the GL program and the uniforms of its fixed-function parts
    ConstantArray vsF, vsI, vsB, psF, psI, psB;
    GLint clipPlanes = -1, bumpMat = -1, bumpLum = -1;
    uint64_t clipVersion = ~0ull, bumpVersion = ~0ull;
    GLuint vsBlock = GL_INVALID_INDEX, psBlock = GL_INVALID_INDEX;
    uint32_t vertexSamplers = 0;  // vs_3_0 samplers read
    // Pixel inputs fed straight from layout elements (see ShaderProgramKey::passThrough): the
    // usage, usage index and attribute location of each; the layouts so bound, by layout serial.
    struct PassInput {
        uint8_t usage, usageIndex, location;
    };
    std::vector<PassInput> passInputs;
    std::unordered_map<uint64_t, std::unique_ptr<Layout>> passLayouts;
};

class DeviceImpl final : public Device {
  public:
    DeviceImpl(Factory* factory, uint32_t adapter, DeviceType type, SDL_Window* focus, uint32_t flags);
    ~DeviceImpl() override;
    Result Init(PresentParameters* params);

    uint32_t AddRef() override;
    uint32_t Release() override;
    // Resources keep the device's internals alive after its last public reference.
    void RetainInternal() { ++internalRefs; }
    void ReleaseInternal();

    // ---- Device and presentation ----
    Result TestCooperativeLevel() override { return Ok; }
    uint32_t GetAvailableTextureMem() override;
    Result EvictManagedResources() override { return Ok; }
    Result GetDirect3D(Factory** factory) override;
    Result GetDeviceCaps(Caps* caps) override;
    Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) override;
    Result GetCreationParameters(uint32_t* adapter, DeviceType* type, SDL_Window** window,
                                 uint32_t* behaviorFlags) override;
    Result Reset(PresentParameters* params) override;
    Result Present(const Rect* sourceRect, const Rect* destRect, SDL_Window* destWindowOverride,
                   const void* dirtyRegion) override;
    Result GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type,
                         Surface** backBuffer) override;
    uint32_t GetNumberOfSwapChains() override { return 1; }
    void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) override;
    void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) override;
    Result GetFrontBufferData(uint32_t swapChain, Surface* dest) override;
    Result SetDialogBoxMode(int32_t) override { return Ok; }

    // ---- Resources ----
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, Texture** texture, void** sharedHandle) override;
    Result CreateCubeTexture(uint32_t edgeLength, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             CubeTexture** texture, void** sharedHandle) override;
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** buffer,
                              void** sharedHandle) override;
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** buffer,
                             void** sharedHandle) override;
    Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                              uint32_t multiSampleQuality, int32_t lockable, Surface** surface,
                              void** sharedHandle) override;
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                     uint32_t multiSampleQuality, int32_t discard, Surface** surface,
                                     void** sharedHandle) override;
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                       Surface** surface, void** sharedHandle) override;
    Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl) override;
    Result CreateStateBlock(StateBlockType type, StateBlock** block) override;
    Result BeginStateBlock() override;
    Result EndStateBlock(StateBlock** block) override;

    // ---- Surface copies ----
    Result UpdateSurface(Surface* source, const Rect* sourceRect, Surface* dest,
                         const Point* destPoint) override;
    Result UpdateTexture(BaseTexture* source, BaseTexture* dest) override;
    Result GetRenderTargetData(Surface* renderTarget, Surface* dest) override;
    Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       TextureFilter filter) override;
    Result ColorFill(Surface* surface, const Rect* rect, uint32_t color) override;

    // ---- Targets, viewport, clear ----
    Result SetRenderTarget(uint32_t index, Surface* target) override;
    Result GetRenderTarget(uint32_t index, Surface** target) override;
    Result SetDepthStencilSurface(Surface* surface) override;
    Result GetDepthStencilSurface(Surface** surface) override;
    Result BeginScene() override;
    Result EndScene() override;
    Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                 uint32_t stencil) override;
    Result SetViewport(const Viewport* viewport) override;
    Result GetViewport(Viewport* viewport) override;
    Result SetScissorRect(const Rect* rect) override;
    Result GetScissorRect(Rect* rect) override;

    // ---- Fixed-function state ----
    Result SetTransform(uint32_t state, const Matrix* matrix) override;
    Result GetTransform(uint32_t state, Matrix* matrix) override;
    Result MultiplyTransform(uint32_t state, const Matrix* matrix) override;
    Result SetMaterial(const Material* material) override;
    Result GetMaterial(Material* material) override;
    Result SetLight(uint32_t index, const Light* light) override;
    Result GetLight(uint32_t index, Light* light) override;
    Result LightEnable(uint32_t index, int32_t enable) override;
    Result GetLightEnable(uint32_t index, int32_t* enable) override;
    Result SetClipPlane(uint32_t index, const float* plane) override;
    Result GetClipPlane(uint32_t index, float* plane) override;
    Result SetRenderState(RenderState state, uint32_t value) override;
    Result GetRenderState(RenderState state, uint32_t* value) override;
    Result SetTexture(uint32_t stage, BaseTexture* texture) override;
    Result GetTexture(uint32_t stage, BaseTexture** texture) override;
    Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) override;
    Result GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) override;
    Result SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value) override;
    Result GetSamplerState(uint32_t sampler, SamplerState type, uint32_t* value) override;
    Result ValidateDevice(uint32_t* passes) override;
    Result SetSoftwareVertexProcessing(int32_t software) override;
    int32_t GetSoftwareVertexProcessing() override { return softwareVp; }
    Result SetNPatchMode(float segments) override;
    float GetNPatchMode() override { return st.nPatchMode; }

    // ---- Shaders ----
    Result CreateVertexShader(const uint32_t*, VertexShader** shader) override;
    Result SetVertexShader(VertexShader* shader) override;
    Result GetVertexShader(VertexShader** shader) override;
    Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t n) override;
    Result GetVertexShaderConstantF(uint32_t start, float* data, uint32_t n) override;
    Result SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t n) override;
    Result GetVertexShaderConstantI(uint32_t start, int32_t* data, uint32_t n) override;
    Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t n) override;
    Result GetVertexShaderConstantB(uint32_t start, int32_t* data, uint32_t n) override;
    Result CreatePixelShader(const uint32_t*, PixelShader** shader) override;
    Result CreateVertexShaderGlsl(const GlslShaderDesc* desc, VertexShader** shader) override;
    Result CreatePixelShaderGlsl(const GlslShaderDesc* desc, PixelShader** shader) override;
    Result SetPixelShader(PixelShader* shader) override;
    Result GetPixelShader(PixelShader** shader) override;
    Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t n) override;
    Result GetPixelShaderConstantF(uint32_t start, float* data, uint32_t n) override;
    Result SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t n) override;
    Result GetPixelShaderConstantI(uint32_t start, int32_t* data, uint32_t n) override;
    Result SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t n) override;
    Result GetPixelShaderConstantB(uint32_t start, int32_t* data, uint32_t n) override;

    // ---- Vertex input and drawing ----
    Result SetFVF(uint32_t fvf) override;
    Result GetFVF(uint32_t* fvf) override;
    Result SetVertexDeclaration(VertexDeclaration* decl) override;
    Result GetVertexDeclaration(VertexDeclaration** decl) override;
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    Result GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* offset,
                           uint32_t* stride) override;
    Result SetStreamSourceFreq(uint32_t stream, uint32_t divider) override;
    Result GetStreamSourceFreq(uint32_t stream, uint32_t* divider) override;
    Result SetIndices(IndexBuffer* indices) override;
    Result GetIndices(IndexBuffer** indices) override;
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minVertexIndex,
                                uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) override;
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                           uint32_t vertexStride) override;
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                  uint32_t primitiveCount, const void* indexData, Format indexFormat,
                                  const void* vertexData, uint32_t vertexStride) override;

    // ---- Internal services for resources and state blocks ----
    void Activate();                               // makes this device's GL context current
    void Flush();                                  // sends the merged draws
    void BindForEdit(GLenum target, GLuint name);  // binds a texture on the unit kept for uploads
    void BindDrawFbo(GLuint fbo);
    void BindReadFbo(GLuint fbo);
    void SetUnpackRowLength(int pixels);
    void BindArrayBuffer(GLuint name);
    void BindElementBuffer(GLuint name);
    void BindTextureUnit(int unit, GLenum target, GLuint name);
    void BindSamplerUnit(int unit, GLuint sampler);
    // Neutral GL state for the device's own passes (present, depth writes); the next draw
    // sends the device state again.
    void UtilityPassState();
    // The device's own pass writing depth only, into the scratch framebuffer bound for drawing
    // (whose depth attachment is set): every depth passes and is written, over a viewport of
    // width x height, no vertex arrays, with `program`.
    void DepthOnlyPass(uint32_t width, uint32_t height, GLuint program);
    void SetBlendEnabled(bool on);
    void SetDepthTest(bool on);
    void SetDepthMask(bool on);
    void SetStencilTest(bool on);
    void SetCull(bool on);
    void SetColorMask(uint32_t mask);
    void SetScissorEnabled(bool on);
    void SetPolygonMode(GLenum mode);
    void SetDepthClamp(bool on);
    void SetGlViewport(const Viewport& v);
    void SetClipMask(uint32_t mask);
    // Attaches a surface to a scratch framebuffer for reading (returns false when it cannot be).
    bool AttachForRead(SurfaceImpl* s);
    void TextureDestroyed(GLuint name);
    void BufferDestroyed(GLuint name);
    void SurfaceWrittenOnGpu(SurfaceImpl* s);
    // Draws a rectangle of depth values from a 16-bit CPU copy into a depth surface.
    void WriteDepth(SurfaceImpl* s, const Rect& r);
    const GlLimits& Limits() const { return limits; }
    bool S3tc() const { return limits.s3tc; }
    // Whether a texture or surface of this format and size may be made: its largest level within
    // MaxBufferBytes and, for storage on the GPU, taken by the driver (asked through the proxy
    // target, which makes no storage).
    bool DriverTakes(GLenum proxyTarget, Format format, uint32_t width, uint32_t height, bool onGpu);
    const Layout* FvfLayout(uint32_t fvf);
    // For tests: how many times the storage of the streaming buffers (that draws from memory
    // go through) was specified, both buffers together.
    uint64_t StreamStorageSpecifications() const {
        return vertexRing.specifications + indexRing.specifications;
    }
    // A shader is going: the programs built with it go too.
    void ShaderDestroyed(uint64_t serial);
    // Buffers keep their GL storage mapped for good (else they keep a CPU copy).
    bool MappedBuffers() const { return mappedBuffers; }
    // Whether draws issued before may still read the buffer's storage.
    bool BufferBusy(const BufferCore& b);
    // Waits until every draw issued so far is done.
    void WaitForDraws();
    void GetStats(DeviceStats* stats) const;

    StateRecord st;                      // the device's current state
    StateBlockImpl* recorder = nullptr;  // set between BeginStateBlock and EndStateBlock
    Factory* factory;

  private:
    friend class StateBlockImpl;
    void DestroyInternals();
    Result CreateSwapChainSurfaces(PresentParameters* params);
    void ResetState();
    void MarkAllDirty();
    bool PrepareDraw(GLenum mode);
    // Attaches the render target, and the depth-stencil surface when `withDepth`: left off while
    // the depth and stencil tests are, llvmpipe can draw with its fast paths.
    void ApplyTargets(bool withDepth);
    bool DrawsUseDepth() const;
    void ApplyViewport();
    void ApplyBlend();
    void ApplyDepthStencil();
    void ApplyRaster();
    // The window depth one unit of glPolygonOffset moves in a depth buffer of this format; the
    // first call for a format measures it by drawing.
    double PolygonOffsetUnit(Format depthFormat);
    void ApplyScissor();
    void ApplyTextures();
    void ApplyProgram();
    ShaderKey ComputeKey();
    // Programs with shaders (shader_programs.cpp).
    void ApplyShaderProgram();
    ShaderProgramKey ComputeShaderProgramKey();
    ShaderProgram* BuildShaderProgram(const ShaderProgramKey& key);
    void UploadShaderConstants(ShaderProgram& p);
    void BindVertexTextures(uint32_t samplers);
    // The layout as the current vertex shader reads it: its inputs at their registers' locations.
    const Layout* InputLayout(const Layout* layout);
    template <class Impl, class Iface>
    Result CreateGlslShader(const GlslShaderDesc* desc, bool pixel, Iface** out);

    const Layout* CurrentLayout();
    void ApplyAttribs(const Layout* layout, bool userMemory, GLuint ringBuffer, uint32_t userStride);
    void SetAttrib(int loc, const AttribBinding& b);
    void SetAttribMask(uint32_t mask);
    void AfterDraw();
    Result DrawUserDirect(GLenum mode, uint32_t vertexCount, const void* vertexData, uint32_t stride,
                          const void* indexData, uint32_t indexCount, Format indexFormat,
                          uint32_t vertexSpan);
    GLuint SamplerFor(uint32_t slot);
    void UploadUniforms(Program& p);
    void UpdateLightData();
    void UpdateClipData();
    void TransformChanged(int slot);
    // Where a present copies from: a colour image attached to a read framebuffer.
    struct PresentSource {
        GLuint fbo, texture;
        uint32_t width, height;
    };
    PresentSource BackBufferSource();
    // Copies `src` of the source into `dst` of the framebuffer `fbo` (of height `fboH`), scaled
    // and through the gamma ramp. `flip`: the framebuffer's rows count from the bottom (the window).
    void CopyToWindow(const PresentSource& from, const Rect& src, GLuint fbo, int fboH, bool flip,
                      const Rect& dst);
    void EnsureWindowImage(int w, int h);
    // Brings the window image up to what the window shows (after presents of the whole window).
    void UpdateWindowImage(int w, int h);
    // Whether the window's framebuffer keeps its picture across swaps (tried with two swaps), so
    // that presents of the whole window need keep no copy of their picture.
    bool ProbeWindowKeepsPicture();
    // Keeps the presented part of the back buffer: what a present of the whole window showed.
    void KeepShownFrame(const Rect& src, const Rect& dst, int windowW, int windowH);
    void FillSurface(SurfaceImpl* s, const Rect& r, uint32_t color);

  public:
    // Sets the stored alpha of a rectangle of an AlphaIsPadding surface back to one.
    void FillPaddingAlpha(SurfaceImpl* s, const Rect& r);

  private:
    void ClearSurfaceRect(SurfaceImpl* s, const Rect& r, uint32_t mask, const float color[4]);
    bool CopySurfaceRect(SurfaceImpl* src, const Rect& sr, SurfaceImpl* dst, const Rect& dr, GLenum filter);
    GLuint CompileUtility(const char* vs, const char* fs);
    void SetStreamInternal(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride);

    uint32_t publicRefs = 1;
    uint32_t internalRefs = 0;
    bool internalsGone = false;
    uint32_t adapter;
    DeviceType devType;
    SDL_Window* focusWindow;
    SDL_Window* window = nullptr;
    uint32_t behaviorFlags;
    SDL_GLContext context = nullptr;
    bool offscreenDriver = false;
    // The window's framebuffer still holds what it shows after a swap (the offscreen driver's
    // pbuffer, whose swap does nothing, while it covers the window; a window whose swaps copy
    // the picture out and keep it): the window image is then read back from it when needed, and
    // presents of the whole window keep no copy of their picture. KORVO_GFX_KEEP_PRESENTED=1 makes
    // the device keep the copy anyway, as it must on windows whose swaps hand out another buffer
    // (for tests of that path).
    bool windowKeepsPicture = false;
    int swappedW = 0, swappedH = 0;  // the window's size at the last swap
    GlLimits limits;
    PresentParameters params{};
    int32_t softwareVp = 0;
    bool inScene = false;

    SurfaceImpl* backBuffer = nullptr;  // referenced by the device
    SurfaceImpl* autoDepth = nullptr;   // referenced by the device (may be null)
    BindRef<Surface> renderTarget;
    BindRef<Surface> depthStencil;

    GammaRamp gamma{};
    bool gammaIdentity = true;
    GLuint gammaTex = 0;
    GLuint presentProgram = 0;
    GLint presentSrcRect = -1, presentTexLoc = -1, presentRampLoc = -1;
    GLuint depthWriteProgram = 0;
    GLuint offsetProgram = 0;  // draws the polygon that measures a polygon-offset unit
    // The depth one polygon-offset unit moves, by the GL's depth storage format (measured).
    std::map<GLenum, double> offsetUnits;
    GLuint utilityTex = 0;

    GLuint vao = 0;
    GLuint drawFbo = 0, scratchReadFbo = 0, scratchDrawFbo = 0;
    // The window image: what the window shows, kept for partial presents and front-buffer reads.
    // Presents of the whole window go straight to the window and leave it behind, keeping
    // only the presented picture (the shown frame); the window image is brought up to date
    // from that when a partial present or a front-buffer read needs it.
    GLuint windowFbo = 0, windowTex = 0;
    int windowW = 0, windowH = 0;
    GLuint presentFbo = 0, presentFboName = 0;  // reads the back buffer (attached: presentFboName)
    GLuint shownFbo = 0, shownTex = 0;
    uint32_t shownW = 0, shownH = 0;
    Format shownFormat = FmtUnknown;
    Rect shownDest{};
    int shownWindowW = 0, shownWindowH = 0;
    bool shownPending = false;   // the window image lags behind the shown frame
    bool shownInWindow = false;  // ... which the window's framebuffer still holds
    StreamBuffer vertexRing, indexRing;
    // Buffer storage mapped for good, and whether draws read the buffers' storage while the draw
    // call runs (so that no draw reads it afterwards and a lock never waits). KORVO_GFX_BUFFERS=
    // copies gives buffers CPU copies instead, =tracked waits for draws as on other GLs (for tests
    // of those paths).
    bool mappedBuffers = false, buffersFreeAfterDraw = false;
    // Draws count up from 1 (BufferCore::lastDraw); every draw below drawsDone is known done.
    uint64_t drawSerial = 1, drawsDone = 1;
    // Fences placed at presents, oldest first, with the draw serial at each.
    struct DrawFence {
        GLsync sync;
        uint64_t serial;
    };
    std::vector<DrawFence> drawFences;
    void PresentDone();     // a present was sent: its draws are done, or fenced
    void PollDrawFences();  // takes in the fences signalled so far
    GlCache gl;
    uint32_t dirty = DirtyAll;
    uint32_t dirtySamplers = 0xFFFF;
    uint32_t dirtyTextures = 0xFFFF;
    uint32_t texKinds = 0;  // two bits per stage: the kind of texture bound (0 none, 1 2-D, 2 cube)

    std::unordered_map<ShaderKey, Program, ShaderKeyHash> programs;
    Program* program = nullptr;
    std::unordered_map<SamplerKey, GLuint, SamplerKeyHash> samplers;
    std::unordered_map<uint32_t, std::unique_ptr<Layout>> fvfLayouts;
    uint32_t lastFvf = 0;  // the FVF whose layout CurrentLayout found last
    const Layout* lastFvfLayout = nullptr;
    const Layout* boundLayout = nullptr;
    uint32_t boundLayoutStride = 0;
    bool boundLayoutUser = false;
    GLuint boundStreamBuffers[MaxStreams] = {};
    uint32_t boundStreamOffsets[MaxStreams] = {};
    uint32_t boundStreamStrides[MaxStreams] = {};

    uint64_t transformVersion = 1, viewportVersion = 1, pixelVersion = 1, pointVersion = 1;
    // World matrices (vertex blending), texture matrices, lights (with the view), material and
    // ambient, fog values, clip planes (with the view).
    uint64_t worldVersion = 1, texVersion = 1, lightVersion = 1, materialVersion = 1, fogVersion = 1,
             clipVersion = 1;
    uint64_t wvpVersion = 0;
    Matrix wvp{}, worldView{};
    float normalMat[9] = {};
    bool projPerspective = false;  // the projection has a w: per-pixel fog uses camera depth
    bool drawingPoints = false;    // the draw being prepared is a point list (point sprites)
    // The material's specular colour was black when the current program's key was made: lit
    // drawing with that material adds no highlight, so its program leaves specular out.
    bool keySpecularBlack = false;
    // Enabled lights in camera space, in the layout of the program's uniform arrays.
    struct LightData {
        float pos[MaxActiveLights][4], dir[MaxActiveLights][4], diffuse[MaxActiveLights][4],
            specular[MaxActiveLights][4], ambient[MaxActiveLights][4], atten[MaxActiveLights][4],
            spot[MaxActiveLights][4];
    };
    LightData lightData{};
    uint64_t lightDataVersion = 0;
    float clipData[MaxClipPlanes][4] = {};  // the clip planes in camera space
    uint64_t clipDataVersion = 0;

    Batch batch;

    // Shader programs by key; the current one. Constants (in st) carry a serial per register,
    // raised when the value changes, so each program receives only what changed since it last drew.
    std::unordered_map<ShaderProgramKey, std::unique_ptr<ShaderProgram>, ShaderProgramKeyHash> shaderPrograms;
    ShaderProgram* shaderProgram = nullptr;
    uint64_t shaderProgramsBuilt = 0;
    uint64_t constantUploads = 0;
    uint64_t constantSerial = 1;
    uint64_t vsFSerial[VertexConstantsF] = {}, vsISerial[ConstantsI] = {}, vsBSerial[ConstantsB] = {};
    uint64_t psFSerial[PixelConstantsF] = {}, psISerial[ConstantsI] = {}, psBSerial[ConstantsB] = {};
    uint64_t vsFVersion = 0, vsIVersion = 0, vsBVersion = 0, psFVersion = 0, psIVersion = 0, psBVersion = 0;
    GLuint boundBlock[3] = {};  // uniform buffers at the GLSL shaders' binding points 1 and 2
    // Stores `count` registers of `registerBytes` each from `start` (or records them in a state
    // block being recorded).
    template <size_t N>
    Result StoreConstants(uint8_t* table, uint8_t* recorded, std::bitset<N>* recordedMask, uint64_t* serials,
                          uint64_t* version, size_t registerBytes, uint32_t start, const void* data,
                          uint32_t count);
    void ConstantsReset();  // every register changed (after a reset of the state)
};

}  // namespace korvo::gfx::detail
