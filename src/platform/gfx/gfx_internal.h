// Internal records of the graphics device: objects, GL formats, the state record shared by the
// device and its state blocks, and the fixed-function shader key. Only src/platform/gfx includes it.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <bitset>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/shader/shader.h"

struct SDL_Window;

namespace korvo::gfx::detail {

// ---- GL error checks (debug builds) ----
void CheckGlError(const char* file, int line);
#if defined(KORVO_DEBUG)
#define KORVO_GL_CHECK() ::korvo::gfx::detail::CheckGlError(__FILE__, __LINE__)
#else
#define KORVO_GL_CHECK() ((void)0)
#endif

// ---- Formats ----
struct GlFormat {
    GLenum internal = 0;  // storage
    GLenum format = 0;    // client layout of the format's bytes
    GLenum type = 0;
    bool compressed = false;  // uploaded with glCompressedTex* (only when the GL has S3TC)
    bool swizzle = false;
    GLint swizzleRgba[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

struct GlLimits {
    int maxTextureSize = 2048;
    int maxCubeSize = 2048;
    float maxAnisotropy = 1.0f;
    float maxPointSize = 64.0f;
    uint32_t blendMatrices = 0;  // world matrices indexed vertex blending can address
    bool s3tc = false;
    bool anisotropic = false;
    bool mirrorClamp = false;
    char renderer[256] = "OpenGL";
    char version[128] = "3.3";
};
// Limits of the GL found the first time a context was made (probed with a hidden window).
const GlLimits& ProbeGlLimits();
// Asks SDL for a 3.3 core, double-buffered context.
void SetGlContextAttributes();
// Reads the limits of the current GL context.
void QueryGlLimits(GlLimits* l);
// The caps the device reports for these limits.
void FillCaps(const GlLimits& l, Caps* caps);

bool IsTextureFormat(Format f);
bool IsRenderTargetFormat(Format f);
bool IsDepthStencilFormatSupported(Format f);
bool HasStencil(Format f);
// The format's fourth byte is padding stored as an alpha channel: every write keeps it at one, so
// that blending with the destination alpha and copies into formats with alpha read one.
constexpr bool AlphaIsPadding(Format f) { return f == FmtX8R8G8B8; }
// The GL layout of a colour or depth format; nullptr when the device does not take it.
const GlFormat* GetGlFormat(Format f, bool s3tc);
// Bytes per pixel of an uncompressed format; bytes per 4x4 block for DXT.
uint32_t FormatUnitBytes(Format f);
uint32_t RowPitch(Format f, uint32_t width);
uint32_t RowCount(Format f, uint32_t height);  // rows of pixels, or of blocks for DXT
inline uint32_t SurfaceBytes(Format f, uint32_t w, uint32_t h) { return RowPitch(f, w) * RowCount(f, h); }
// Decodes a DXT rectangle (block-aligned, whole blocks) into A8R8G8B8 rows.
void DecodeDxt(Format f, const uint8_t* blocks, uint32_t blockPitch, uint32_t width, uint32_t height,
               uint8_t* out, uint32_t outPitch);

class DeviceImpl;
class TextureCore;

// Keeps the device's internals alive while a resource exists (null for texture levels).
struct DeviceHold {
    explicit DeviceHold(DeviceImpl* d);
    ~DeviceHold();
    DeviceHold(const DeviceHold&) = delete;
    DeviceHold& operator=(const DeviceHold&) = delete;
    DeviceImpl* device;
};

// ---- Reference counts ----
// Public references (AddRef/Release) and internal binds (the device or a state block using the
// object). The object goes when both reach zero, so an object released while still set on the
// device stays usable until it is replaced.
struct RefCounts {
    uint32_t refs = 1;
    uint32_t binds = 0;
};

// Internal lifetime hooks shared by every object the device can hold.
class Bindable {
  public:
    virtual void Bind() = 0;
    virtual void Unbind() = 0;

  protected:
    virtual ~Bindable() = default;
};

// An interface the program references and the device binds, counted by one RefCounts: the object
// deletes itself when the last reference and the last bind are both gone.
template <class Iface>
class Counted : public Iface, public Bindable {
  public:
    uint32_t AddRef() override { return ++counts.refs; }
    uint32_t Release() override {
        uint32_t r = --counts.refs;
        if (r == 0 && counts.binds == 0) delete this;
        return r;
    }
    void Bind() override { ++counts.binds; }
    void Unbind() override {
        if (--counts.binds == 0 && counts.refs == 0) delete this;
    }

  protected:
    RefCounts counts;
};

// GetDevice of every object: a new reference to the device that made it.
inline Result ShareDevice(Device* device, Device** out) {
    if (!out) return ErrInvalidCall;
    device->AddRef();
    *out = device;
    return Ok;
}

Bindable* AsBindable(Surface* s);
Bindable* AsBindable(BaseTexture* t);
Bindable* AsBindable(VertexBuffer* b);
Bindable* AsBindable(IndexBuffer* b);
Bindable* AsBindable(VertexDeclaration* d);
Bindable* AsBindable(VertexShader* s);
Bindable* AsBindable(PixelShader* s);

// Keeps a bind on an object for as long as it is held.
template <class T>
class BindRef {
  public:
    BindRef() = default;
    BindRef(const BindRef& o) : p(o.p) {
        if (p) Cast(p)->Bind();
    }
    BindRef& operator=(const BindRef& o) {
        Reset(o.p);
        return *this;
    }
    ~BindRef() { Reset(nullptr); }
    void Reset(T* n) {
        if (n == p) return;
        if (n) Cast(n)->Bind();
        T* old = p;
        p = n;
        if (old) Cast(old)->Unbind();
    }
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    bool operator==(const BindRef& o) const { return p == o.p; }

  private:
    static Bindable* Cast(T* t) { return AsBindable(t); }
    T* p = nullptr;
};

// ---- Surfaces ----
class SurfaceImpl final : public Surface, public Bindable {
  public:
    // Standalone surface (render target, depth-stencil, plain surface, back buffer).
    SurfaceImpl(DeviceImpl* device, Format format, Pool pool, uint32_t usage, uint32_t width, uint32_t height,
                bool lockable);
    // A level of a texture: the texture owns it and counts its references.
    SurfaceImpl(TextureCore* owner, uint32_t face, uint32_t level, uint32_t width, uint32_t height);
    ~SurfaceImpl() override;

    DeviceHold hold;
    uint32_t AddRef() override;
    uint32_t Release() override;
    void Bind() override;
    void Unbind() override;

    Result GetDevice(Device** device) override;
    ResourceType GetType() override { return RtypeSurface; }
    uint32_t SetPriority(uint32_t) override { return 0; }
    uint32_t GetPriority() override { return 0; }
    void PreLoad() override {}
    Result GetDesc(SurfaceDesc* desc) override;
    Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override;
    Result UnlockRect() override;
    Result GetContainerTexture(Resource** container) override;

    bool Create();  // makes the GL storage of a standalone GPU surface
    // The GL texture and image target (GL_TEXTURE_2D or a cube face) holding the pixels.
    GLuint GlName() const;
    GLenum GlTarget() const;
    uint32_t GlLevel() const { return level; }
    bool OnGpu() const { return pool != PoolSystemMem && pool != PoolScratch; }
    bool IsDepth() const { return IsDepthFormat(format); }
    uint8_t* CpuData();  // allocates the CPU copy on first use (zeros)
    // Reads a rectangle of the GPU copy into the CPU copy.
    void ReadBack(const Rect& r);
    // Sends a rectangle of the CPU copy to the GPU copy.
    void Upload(const Rect& r);
    Rect Whole() const { return Rect{0, 0, int32_t(width), int32_t(height)}; }

    DeviceImpl* device;
    TextureCore* owner = nullptr;  // texture owning this level, if any
    Format format;
    Pool pool;
    uint32_t usage;
    uint32_t width, height;
    uint32_t face = 0, level = 0;
    bool lockable = true;
    bool backBuffer = false;
    GLuint glName = 0;       // own GL texture (standalone surfaces on the GPU)
    os::UnclearedBytes cpu;  // cleared where it is made empty (CpuData), filled whole otherwise
    bool cpuValid = true;    // the CPU copy (or zeros when absent) equals the GPU copy everywhere
    bool gpuFilled = true;   // false while a plain texture's level is not defined in GL yet
    bool locked = false;
    Rect lockRect{};
    uint32_t lockFlags = 0;

  private:
    RefCounts counts;
    void Destroy();
};

// ---- Textures (2-D and cube share this core) ----
class TextureCore {
  public:
    TextureCore(DeviceImpl* device, ResourceType type, uint32_t width, uint32_t height, uint32_t levels,
                uint32_t usage, Format format, Pool pool);
    ~TextureCore();
    bool Create();
    SurfaceImpl* Level(uint32_t face, uint32_t level) const { return surfaces[face * levels + level].get(); }
    uint32_t Faces() const { return type == RtypeCubeTexture ? 6 : 1; }
    GLenum GlBindTarget() const { return type == RtypeCubeTexture ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D; }
    bool OnGpu() const { return pool != PoolSystemMem && pool != PoolScratch; }
    void GenerateMips();                // rebuilds levels 1.. from level 0 on the GPU
    void LevelWritten(uint32_t level);  // a level changed on the GPU: refresh automatic mips
    // Sends the levels not sent yet (their CPU copies: zeros where never written) before the GPU
    // reads the texture.
    void FillPending() {
        if (unfilled) SendUnfilled();
    }
    void SendUnfilled();

    DeviceImpl* device;
    ResourceType type;
    Resource* iface = nullptr;  // the Texture or CubeTexture presenting this core
    Bindable* bindable = nullptr;
    RefCounts* counts = nullptr;
    uint32_t width, height;
    uint32_t levels;    // levels callers see
    uint32_t glLevels;  // levels the GL texture has (a full chain for automatic mip maps)
    uint32_t usage;
    Format format;
    Pool pool;
    GLuint glName = 0;
    uint32_t lod = 0;
    TextureFilter autoGenFilter = TexfLinear;
    bool mipsDirty = false;
    uint32_t unfilled = 0;  // levels not defined in GL yet
    std::vector<std::unique_ptr<SurfaceImpl>> surfaces;
};

// ---- Buffers ----
// A vertex or index buffer. A lock hands out the whole buffer's memory, as Direct3D 9 does, so
// that what a program writes anywhere in it while it is locked is drawn: the GL storage itself,
// mapped for as long as the buffer lives, where the GL can map storage for good (then a lock
// copies nothing); elsewhere a CPU copy, sent whole when a lock that wrote ends.
class BufferCore {
  public:
    BufferCore(DeviceImpl* device, uint32_t length, uint32_t usage, Pool pool);
    ~BufferCore();
    bool Create(GLenum target);
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    Result Unlock();

    DeviceImpl* device;
    uint32_t length;
    uint32_t usage;
    Pool pool;
    GLuint glName = 0;
    uint8_t* memory = nullptr;  // what locks hand out: the mapped storage, or `cpu`
    std::vector<uint8_t> cpu;   // the CPU copy, where the storage is not mapped
    // The device's serial of the last draw that read the buffer (0: none since it was made).
    uint64_t lastDraw = 0;
    int lockCount = 0;
    bool anyWrite = false;  // the CPU copy was written by the locks held
    bool dirtyDiscard = false;

  private:
    // Makes mapped storage holding what the old one held (zeros at first) and drops the old one,
    // which draws still to run keep reading.
    bool NewMappedStorage();
};
Format IndexFormatOf(IndexBuffer* b);

// ---- Vertex layouts ----
enum AttribLocation : int {
    LocPosition = 0,
    LocBlendWeight = 1,
    LocBlendIndices = 2,
    LocNormal = 3,
    LocPSize = 4,
    LocColor0 = 5,
    LocColor1 = 6,
    LocFog = 7,
    LocTexCoord0 = 8,
    LocCount = 16,
};

struct LayoutAttrib {
    uint8_t location;
    uint8_t stream;
    uint16_t offset;
    GLint size;
    GLenum type;
    GLboolean normalized;
};

// A vertex declaration as the GL sees it.
struct Layout {
    std::vector<VertexElement> elements;  // with the end marker
    std::vector<LayoutAttrib> attribs;
    uint32_t locationMask = 0;
    uint16_t streamMask = 0;
    bool pretransformed = false;
    uint8_t texCoordMask = 0;  // TEXCOORD usage indices present
    uint32_t fvf = 0;          // the FVF this layout came from, 0 for a declaration
    uint64_t serial = 0;       // unique per layout built (keys the shader input bindings)
};
bool BuildLayout(const VertexElement* elements, Layout* layout);
bool LayoutFromFvf(uint32_t fvf, Layout* layout);
// The GL form of a declaration type: components, type, normalisation and bytes.
bool DeclTypeGl(uint8_t type, GLint* size, GLenum* glType, GLboolean* norm, uint32_t* bytes);

class VertexDeclImpl final : public Counted<VertexDeclaration> {
  public:
    VertexDeclImpl(DeviceImpl* device, Layout layout);
    DeviceHold hold;
    ~VertexDeclImpl() override;
    Result GetDevice(Device** device) override;
    Result GetDeclaration(VertexElement* elements, uint32_t* count) override;

    DeviceImpl* device;
    Layout layout;
};

// ---- Shaders ----
// A vertex-shader input: the GL attribute location fed by the layout element of this usage.
struct ShaderInput {
    uint8_t location, usage, usageIndex;
};

// A shader given as GLSL (the effect service's way in), with its inputs and uniform block.
struct GlslShader {
    std::string source;
    std::vector<std::string> attributeNames;  // location i takes attributeNames[i]
    std::vector<shader::Varying> varyings;    // written (vertex) or read (pixel)
    uint32_t shaderModel = 3;
    bool writesDepth = false;
    std::vector<uint8_t> uniforms;  // the KvUniforms block's bytes
    uint64_t uniformVersion = 1;
    GLuint ubo = 0;
    uint64_t uploadedVersion = 0;
};

// A vertex or pixel shader: its token stream checked and parsed (or GLSL with its interface),
// identified by a serial no other shader of the process shares, so that cached programs never
// outlive it under a reused address.
template <class Base>
class ShaderImpl final : public Counted<Base> {
  public:
    ShaderImpl(DeviceImpl* d, shader::ParsedShader p);
    ShaderImpl(DeviceImpl* d, GlslShader g);
    ~ShaderImpl() override;
    DeviceHold hold;
    Result GetDevice(Device** d) override;
    // Copies the tokens when `data` is given (`size` in: room in bytes); `size` out: their bytes.
    Result GetFunction(void* data, uint32_t* size) override;
    Result SetUniforms(uint32_t offset, const void* data, uint32_t size) override;

    DeviceImpl* device;
    uint64_t serial;
    shader::ParsedShader parsed;
    bool isGlsl = false;
    GlslShader glsl;
    std::vector<ShaderInput> inputs;  // vertex shaders
    // Vertex shaders: the layouts as this shader's inputs read them, by layout serial.
    std::unordered_map<uint64_t, std::unique_ptr<Layout>> inputLayouts;
};
using VertexShaderImpl = ShaderImpl<VertexShader>;
using PixelShaderImpl = ShaderImpl<PixelShader>;
// The range ps_1_x values are kept in (the caps' PixelShader1xMaxValue).
constexpr float PixelShader1xMaxValue = 8.0f;

// Shader constants by register, as the device and state blocks hold them.
constexpr uint32_t VertexConstantsF = 256, PixelConstantsF = 224, ConstantsI = 16, ConstantsB = 16;
struct ShaderConstants {
    float vsF[VertexConstantsF][4] = {};
    int32_t vsI[ConstantsI][4] = {};
    int32_t vsB[ConstantsB] = {};
    float psF[PixelConstantsF][4] = {};
    int32_t psI[ConstantsI][4] = {};
    int32_t psB[ConstantsB] = {};
};

// ---- The state record of the device and of state blocks ----
constexpr uint32_t MaxStreams = 16;
constexpr uint32_t TransformSlots = 2 + 8 + 256;  // view, projection, 8 texture, 256 world
int TransformSlot(uint32_t state);                // -1 when not a transform state
uint32_t TransformStateOfSlot(int slot);
uint32_t SamplerSlot(uint32_t sampler);  // SamplerSlotCount when invalid

struct LightSlot {
    Light light{};
    bool enabled = false;
};

struct StreamSlot {
    BindRef<VertexBuffer> buffer;
    uint32_t offset = 0, stride = 0, freq = 1;
};

struct StateRecord {
    uint32_t rs[256] = {};
    uint32_t tss[MaxTextureStages][TextureStageStateCount] = {};
    uint32_t samp[SamplerSlotCount][SamplerStateCount] = {};
    BindRef<BaseTexture> tex[SamplerSlotCount];
    Matrix transforms[TransformSlots] = {};
    Viewport viewport{};
    Rect scissor{};
    Material material{};
    std::map<uint32_t, LightSlot> lights;
    float clipPlanes[6][4] = {};
    uint32_t fvf = 0;
    BindRef<VertexDeclaration> decl;
    StreamSlot streams[MaxStreams];
    BindRef<IndexBuffer> indices;
    float nPatchMode = 0;
    BindRef<VertexShader> vertexShader;
    BindRef<PixelShader> pixelShader;
    ShaderConstants constants;
};

// Which entries a state block holds.
struct StateMask {
    std::bitset<256> rs;
    std::bitset<TextureStageStateCount> tss[MaxTextureStages];
    std::bitset<SamplerStateCount> samp[SamplerSlotCount];
    std::bitset<SamplerSlotCount> tex;
    std::bitset<TransformSlots> transforms;
    bool viewport = false, scissor = false, material = false, fvf = false, decl = false, indices = false,
         nPatch = false, vertexShader = false, pixelShader = false;
    std::bitset<MaxStreams> streams, streamFreq;
    std::bitset<6> clipPlanes;
    std::map<uint32_t, bool> lights;  // light index -> light data held; enables held too
    bool allLights = false;           // every light the device has at capture time
    std::bitset<VertexConstantsF> vsF;
    std::bitset<ConstantsI> vsI;
    std::bitset<ConstantsB> vsB;
    std::bitset<PixelConstantsF> psF;
    std::bitset<ConstantsI> psI;
    std::bitset<ConstantsB> psB;
};

void SetDefaultState(StateRecord* s, bool autoDepth, uint32_t maxPointSizeBits);

class StateBlockImpl final : public StateBlock {
  public:
    explicit StateBlockImpl(DeviceImpl* device);
    DeviceHold hold;
    ~StateBlockImpl() override;
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override;
    Result GetDevice(Device** device) override;
    Result Capture() override;
    Result Apply() override;

    DeviceImpl* device;
    StateRecord values;
    StateMask mask;

  private:
    uint32_t refs = 1;
};
void MaskAll(StateMask* m);
void MaskPixel(StateMask* m);
void MaskVertex(StateMask* m);

// ---- The fixed-function shader key ----
// Everything the generated GLSL depends on. Stages after the first disabled one are zero.
// The fields are all 32 or 64 bits wide so the record has no padding (it is compared with memcmp).
struct ShaderKey {
    uint64_t stage[MaxTextureStages] = {};
    uint32_t vertex = 0;  // VsKey bits
    uint32_t pixel = 0;   // PsKey bits
    uint32_t lights = 0;  // two bits per active light: its LightType, 0 ends the list
    uint32_t clip = 0;    // user clip planes in use, one bit per plane
    bool operator==(const ShaderKey& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};
static_assert(sizeof(ShaderKey) == 8 * MaxTextureStages + 16, "ShaderKey must have no padding");
struct ShaderKeyHash {
    size_t operator()(const ShaderKey& k) const;
};
constexpr int MaxActiveLights = 8;
constexpr int MaxClipPlanes = 6;

// Vertex-side key bits: the transform path, lighting, fog, blending and point scaling.
enum VsKey : uint32_t {
    VsPretransformed = 1u << 0,
    VsFlat = 1u << 1,
    VsPositionW = 1u << 2,  // the position carries its own w (XYZW)
    VsPointSize = 1u << 3,  // per-vertex point size
    VsLighting = 1u << 4,
    VsNormal = 1u << 5,       // the layout has normals
    VsPointList = 1u << 6,    // the draw is of points (one of size 0 is not drawn)
    VsPointsDrawn = 1u << 7,  // the draw makes points (a point list or point fill): it writes sizes
    VsSpecularOn = 1u << 8,   // lighting computes specular highlights
    VsLocalViewer = 1u << 9,
    VsNormalize = 1u << 10,
    // Material colour sources after the colour-vertex switch: 0 material, 1 diffuse, 2 specular.
    VsDiffuseSrcShift = 11,
    VsSpecularSrcShift = 13,
    VsAmbientSrcShift = 15,
    VsEmissiveSrcShift = 17,
    VsFogModeShift = 19,       // 2 bits: per-vertex fog (FogMode) computed here
    VsRangeFog = 1u << 21,     // vertex fog by distance rather than depth
    VsFogSpecular = 1u << 22,  // the fog factor is the specular alpha
    VsFogEye = 1u << 23,       // pass the camera-space depth for per-pixel fog
    VsBlendShift = 24,         // 3 bits: 0 no blending, else the number of matrices (1-4)
    VsIndexedBlend = 1u << 27,
    VsBlendIndicesColor = 1u << 28,  // blend indices come as a packed colour
    VsPointScale = 1u << 29,
};
// Pixel-side key bits.
enum PsKey : uint32_t {
    PsAlphaFuncShift = 0,  // 4 bits: 0 = no alpha test, else the compare function
    PsSpecular = 1u << 4,
    PsFlat = 1u << 5,
    PsFog = 1u << 6,           // blend the fog colour in
    PsTableFogShift = 7,       // 2 bits: per-pixel fog (FogMode), 0 for a factor from the vertices
    PsFogFragZ = 1u << 9,      // per-pixel fog reads the window depth instead of camera depth
    PsPointSprite = 1u << 10,  // texture coordinates run over each point from the top left
};

// Texture-coordinate generation (TciXxx >> 16).
enum TexGen : uint32_t {
    TexGenNone = 0,
    TexGenNormal = 1,
    TexGenPosition = 2,
    TexGenReflection = 3,
    TexGenSphereMap = 4,
};

// Per-stage fields packed into ShaderKey::stage.
struct StageKey {
    uint32_t colorOp, colorArg0, colorArg1, colorArg2;
    uint32_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
    uint32_t resultTemp;   // 1 when the result goes to TEMP
    uint32_t texKind;      // 0 none, 1 2-D, 2 cube
    uint32_t texCoord;     // texture-coordinate set
    uint32_t texGen;       // TexGen
    uint32_t ttCount;      // texture transform: 0 off, else its count (1-4)
    uint32_t ttProjected;  // divide by the coordinate the count names
    uint32_t inDims;       // components of the coordinate set read (1-4) minus one
    uint32_t coordAbsent;  // pre-transformed vertices without the set: its coordinates are all 0
};
uint64_t PackStage(const StageKey& s);
StageKey UnpackStage(uint64_t v);
// Fills the coordinate fields of a stage key (set, generation, texture transform) from the
// stage's states and the vertex layout.
void StageCoordinates(const uint32_t* tss, const Layout* layout, StageKey* s);

struct ProgramUniforms {
    GLint wvp = -1, pixelAdjust = -1, pretransform = -1, depthMap = -1, tfactor = -1, alphaRef = -1,
          constants = -1, pointSize = -1;
    GLint worldView = -1, proj = -1, view = -1, normalMat = -1, world = -1, texMat = -1;
    GLint lightPos = -1, lightDir = -1, lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1,
          lightAtten = -1, lightSpot = -1;
    GLint matDiffuse = -1, matAmbient = -1, matSpecular = -1, matEmissive = -1, matPower = -1,
          globalAmbient = -1;
    GLint fogColor = -1, fogParams = -1, clipPlanes = -1, pointScale = -1, pointRange = -1;
};

struct Program {
    GLuint name = 0;
    ProgramUniforms u;
    uint32_t clipMask = 0;          // GL clip distances the program writes
    uint32_t worldCount = 0;        // world matrices the program reads (vertex blending)
    bool lit = false, fog = false;  // reads the light and material, the fog uniforms
    uint64_t transformVersion = ~0ull, viewportVersion = ~0ull, pixelVersion = ~0ull, pointVersion = ~0ull;
    uint64_t worldVersion = ~0ull, texVersion = ~0ull, lightVersion = ~0ull, materialVersion = ~0ull,
             fogVersion = ~0ull, clipVersion = ~0ull;
};

// Generates the GLSL of a key; returns the program or 0 when it does not compile.
// `worldCount` is the size of the world-matrix array of indexed vertex blending.
GLuint BuildProgram(const ShaderKey& key, uint32_t worldCount, ProgramUniforms* uniforms);
std::string VertexShaderSource(const ShaderKey& key, uint32_t worldCount);
GLuint LinkProgram(const std::string& vs, const std::string& fs);
std::string PixelShaderSource(const ShaderKey& key);
// Looks up the fixed-function uniforms of a linked program and sets its sampler units.
void FindUniforms(GLuint program, ProgramUniforms* uniforms);
// What every pixel half ends with, on `oColor`, for the PsKey bits of fog and alpha test: its
// uniform declarations and its statements.
std::string PixelEpilogueDeclarations(uint32_t pixelBits);
std::string PixelEpilogue(uint32_t pixelBits);

// ---- Helpers ----
inline float AsFloat(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
inline uint32_t AsBits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
SurfaceImpl* ToImpl(Surface* s);
TextureCore* CoreOf(BaseTexture* t);
BufferCore* CoreOf(VertexBuffer* b);
BufferCore* CoreOf(IndexBuffer* b);
VertexDeclImpl* ToImpl(VertexDeclaration* d);

}  // namespace korvo::gfx::detail
