// The graphics device every engine module draws with: Direct3D 9 semantics over OpenGL 3.3 core.
// Numbers that cross into commands and tables keep their documented values; names are our own.
// Objects are reference counted (AddRef/Release); create the factory with CreateFactory().
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/formats.h"
#include "platform/os/uncleared.h"

struct SDL_Window;

namespace korvo::gfx {

// ============================================================================================
// Results
// ============================================================================================
using Result = int32_t;
constexpr Result Ok = 0;
constexpr Result OkNoAutoGen = 0x0876086F;
constexpr Result ErrWrongTextureFormat = int32_t(0x88760818);
constexpr Result ErrUnsupportedColorOperation = int32_t(0x88760819);
constexpr Result ErrUnsupportedAlphaOperation = int32_t(0x8876081D);
constexpr Result ErrTooManyOperations = int32_t(0x8876081E);
constexpr Result ErrConflictingTextureFilter = int32_t(0x8876081F);
constexpr Result ErrUnsupportedTextureFilter = int32_t(0x88760826);
constexpr Result ErrConflictingRenderState = int32_t(0x88760821);
constexpr Result ErrDriverInternalError = int32_t(0x88760827);
constexpr Result ErrNotFound = int32_t(0x88760866);
constexpr Result ErrMoreData = int32_t(0x88760867);
constexpr Result ErrDeviceLost = int32_t(0x88760868);
constexpr Result ErrDeviceNotReset = int32_t(0x88760869);
constexpr Result ErrNotAvailable = int32_t(0x8876086A);
constexpr Result ErrInvalidDevice = int32_t(0x88760789);
constexpr Result ErrInvalidCall = int32_t(0x8876086C);
constexpr Result ErrOutOfVideoMemory = int32_t(0x8876017C);
constexpr Result ErrWasStillDrawing = int32_t(0x8876021C);
constexpr Result ErrOutOfMemory = int32_t(0x8007000E);
constexpr Result ErrNotImplemented = int32_t(0x80004001);
constexpr Result ErrFail = int32_t(0x80004005);
constexpr bool Succeeded(Result r) { return r >= 0; }
constexpr bool Failed(Result r) { return r < 0; }

// The most bytes one buffer, texture level or surface may hold. Drivers address their storage
// with signed 32-bit offsets: llvmpipe makes a longer vertex buffer, then faults drawing from
// past 2 GiB. Modules that size a buffer from a request refuse larger ones before allocating.
constexpr uint64_t MaxBufferBytes = uint64_t(1) << 31;

// ============================================================================================
// Enumerations (documented numeric values)
// ============================================================================================
enum DeviceType : uint32_t { DevTypeHal = 1, DevTypeRef = 2, DevTypeSw = 3, DevTypeNullRef = 4 };

// Behaviour flags of CreateDevice.
enum CreateFlags : uint32_t {
    CreateFpuPreserve = 0x2,
    CreateMultithreaded = 0x4,
    CreatePureDevice = 0x10,
    CreateSoftwareVertexProcessing = 0x20,
    CreateHardwareVertexProcessing = 0x40,
    CreateMixedVertexProcessing = 0x80,
};

enum SwapEffect : uint32_t { SwapDiscard = 1, SwapFlip = 2, SwapCopy = 3 };

enum PresentInterval : uint32_t {
    PresentIntervalDefault = 0,
    PresentIntervalOne = 1,
    PresentIntervalTwo = 2,
    PresentIntervalThree = 4,
    PresentIntervalFour = 8,
    PresentIntervalImmediate = 0x80000000u,
};

enum PresentFlag : uint32_t {
    PresentFlagLockableBackBuffer = 0x1,
    PresentFlagDiscardDepthStencil = 0x2,
    PresentFlagDeviceClip = 0x4,
    PresentFlagVideo = 0x10,
};

enum MultiSampleType : uint32_t { MultiSampleNone = 0, MultiSampleNonMaskable = 1, MultiSample2 = 2 };

enum ResourceType : uint32_t {
    RtypeSurface = 1,
    RtypeVolume = 2,
    RtypeTexture = 3,
    RtypeVolumeTexture = 4,
    RtypeCubeTexture = 5,
    RtypeVertexBuffer = 6,
    RtypeIndexBuffer = 7,
};

enum Pool : uint32_t { PoolDefault = 0, PoolManaged = 1, PoolSystemMem = 2, PoolScratch = 3 };

enum Usage : uint32_t {
    UsageRenderTarget = 0x1,
    UsageDepthStencil = 0x2,
    UsageWriteOnly = 0x8,
    UsageSoftwareProcessing = 0x10,
    UsageDoNotClip = 0x20,
    UsagePoints = 0x40,
    UsageRtPatches = 0x80,
    UsageNPatches = 0x100,
    UsageDynamic = 0x200,
    UsageAutoGenMipMap = 0x400,
    UsageDmap = 0x4000,
    // Query-only usages of CheckDeviceFormat.
    UsageQueryLegacyBumpMap = 0x8000,
    UsageQuerySrgbRead = 0x10000,
    UsageQueryFilter = 0x20000,
    UsageQuerySrgbWrite = 0x40000,
    UsageQueryPostPixelShaderBlending = 0x80000,
    UsageQueryVertexTexture = 0x100000,
    UsageQueryWrapAndMip = 0x200000,
};

// Flags of SetStreamSourceFreq's divider (the low 30 bits hold the count).
enum StreamSourceFlag : uint32_t {
    StreamSourceIndexedData = 1u << 30,
    StreamSourceInstanceData = 2u << 30,
    StreamSourceCountMask = 0x3FFFFFFFu,
};

enum LockFlag : uint32_t {
    LockReadOnly = 0x10,
    LockNoSysLock = 0x800,
    LockNoOverwrite = 0x1000,
    LockDiscard = 0x2000,
    LockDoNotWait = 0x4000,
    LockNoDirtyUpdate = 0x8000,
};

enum ClearFlag : uint32_t { ClearTarget = 1, ClearZBuffer = 2, ClearStencil = 4 };

enum PrimitiveType : uint32_t {
    PtPointList = 1,
    PtLineList = 2,
    PtLineStrip = 3,
    PtTriangleList = 4,
    PtTriangleStrip = 5,
    PtTriangleFan = 6,
};

enum BackBufferType : uint32_t { BackBufferMono = 0, BackBufferLeft = 1, BackBufferRight = 2 };

enum CubeFace : uint32_t {
    CubePositiveX = 0,
    CubeNegativeX = 1,
    CubePositiveY = 2,
    CubeNegativeY = 3,
    CubePositiveZ = 4,
    CubeNegativeZ = 5,
};

// StretchRect filters and sampler filters share these values.
enum TextureFilter : uint32_t {
    TexfNone = 0,
    TexfPoint = 1,
    TexfLinear = 2,
    TexfAnisotropic = 3,
    TexfPyramidalQuad = 6,
    TexfGaussianQuad = 7,
};

enum TransformState : uint32_t {
    TsView = 2,
    TsProjection = 3,
    TsTexture0 = 16,
    TsTexture1 = 17,
    TsTexture2 = 18,
    TsTexture3 = 19,
    TsTexture4 = 20,
    TsTexture5 = 21,
    TsTexture6 = 22,
    TsTexture7 = 23,
    TsWorld = 256,
    TsWorld1 = 257,
    TsWorld2 = 258,
    TsWorld3 = 259,
};
constexpr uint32_t TsWorldMatrix(uint32_t n) { return 256 + n; }

enum RenderState : uint32_t {
    RsZEnable = 7,
    RsFillMode = 8,
    RsShadeMode = 9,
    RsZWriteEnable = 14,
    RsAlphaTestEnable = 15,
    RsLastPixel = 16,
    RsSrcBlend = 19,
    RsDestBlend = 20,
    RsCullMode = 22,
    RsZFunc = 23,
    RsAlphaRef = 24,
    RsAlphaFunc = 25,
    RsDitherEnable = 26,
    RsAlphaBlendEnable = 27,
    RsFogEnable = 28,
    RsSpecularEnable = 29,
    RsFogColor = 34,
    RsFogTableMode = 35,
    RsFogStart = 36,
    RsFogEnd = 37,
    RsFogDensity = 38,
    RsRangeFogEnable = 48,
    RsStencilEnable = 52,
    RsStencilFail = 53,
    RsStencilZFail = 54,
    RsStencilPass = 55,
    RsStencilFunc = 56,
    RsStencilRef = 57,
    RsStencilMask = 58,
    RsStencilWriteMask = 59,
    RsTextureFactor = 60,
    RsWrap0 = 128,
    RsWrap1 = 129,
    RsWrap2 = 130,
    RsWrap3 = 131,
    RsWrap4 = 132,
    RsWrap5 = 133,
    RsWrap6 = 134,
    RsWrap7 = 135,
    RsClipping = 136,
    RsLighting = 137,
    RsAmbient = 139,
    RsFogVertexMode = 140,
    RsColorVertex = 141,
    RsLocalViewer = 142,
    RsNormalizeNormals = 143,
    RsDiffuseMaterialSource = 145,
    RsSpecularMaterialSource = 146,
    RsAmbientMaterialSource = 147,
    RsEmissiveMaterialSource = 148,
    RsVertexBlend = 151,
    RsClipPlaneEnable = 152,
    RsPointSize = 154,
    RsPointSizeMin = 155,
    RsPointSpriteEnable = 156,
    RsPointScaleEnable = 157,
    RsPointScaleA = 158,
    RsPointScaleB = 159,
    RsPointScaleC = 160,
    RsMultiSampleAntialias = 161,
    RsMultiSampleMask = 162,
    RsPatchEdgeStyle = 163,
    RsDebugMonitorToken = 165,
    RsPointSizeMax = 166,
    RsIndexedVertexBlendEnable = 167,
    RsColorWriteEnable = 168,
    RsTweenFactor = 170,
    RsBlendOp = 171,
    RsPositionDegree = 172,
    RsNormalDegree = 173,
    RsScissorTestEnable = 174,
    RsSlopeScaleDepthBias = 175,
    RsAntialiasedLineEnable = 176,
    RsMinTessellationLevel = 178,
    RsMaxTessellationLevel = 179,
    RsAdaptiveTessX = 180,
    RsAdaptiveTessY = 181,
    RsAdaptiveTessZ = 182,
    RsAdaptiveTessW = 183,
    RsEnableAdaptiveTessellation = 184,
    RsTwoSidedStencilMode = 185,
    RsCcwStencilFail = 186,
    RsCcwStencilZFail = 187,
    RsCcwStencilPass = 188,
    RsCcwStencilFunc = 189,
    RsColorWriteEnable1 = 190,
    RsColorWriteEnable2 = 191,
    RsColorWriteEnable3 = 192,
    RsBlendFactor = 193,
    RsSrgbWriteEnable = 194,
    RsDepthBias = 195,
    RsWrap8 = 198,
    RsWrap9 = 199,
    RsWrap10 = 200,
    RsWrap11 = 201,
    RsWrap12 = 202,
    RsWrap13 = 203,
    RsWrap14 = 204,
    RsWrap15 = 205,
    RsSeparateAlphaBlendEnable = 206,
    RsSrcBlendAlpha = 207,
    RsDestBlendAlpha = 208,
    RsBlendOpAlpha = 209,
};
constexpr uint32_t RenderStateCount = 210;  // render states are numbered below this

enum ZBufferType : uint32_t { ZbFalse = 0, ZbTrue = 1, ZbUseW = 2 };
enum FillMode : uint32_t { FillPoint = 1, FillWireframe = 2, FillSolid = 3 };
enum ShadeMode : uint32_t { ShadeFlat = 1, ShadeGouraud = 2, ShadePhong = 3 };
enum CullMode : uint32_t { CullNone = 1, CullCW = 2, CullCCW = 3 };

enum Blend : uint32_t {
    BlendZero = 1,
    BlendOne = 2,
    BlendSrcColor = 3,
    BlendInvSrcColor = 4,
    BlendSrcAlpha = 5,
    BlendInvSrcAlpha = 6,
    BlendDestAlpha = 7,
    BlendInvDestAlpha = 8,
    BlendDestColor = 9,
    BlendInvDestColor = 10,
    BlendSrcAlphaSat = 11,
    BlendBothSrcAlpha = 12,
    BlendBothInvSrcAlpha = 13,
    BlendBlendFactor = 14,
    BlendInvBlendFactor = 15,
    BlendSrcColor2 = 16,
    BlendInvSrcColor2 = 17,
};

enum BlendOp : uint32_t {
    BlendOpAdd = 1,
    BlendOpSubtract = 2,
    BlendOpRevSubtract = 3,
    BlendOpMin = 4,
    BlendOpMax = 5,
};

enum CompareFunc : uint32_t {
    CmpNever = 1,
    CmpLess = 2,
    CmpEqual = 3,
    CmpLessEqual = 4,
    CmpGreater = 5,
    CmpNotEqual = 6,
    CmpGreaterEqual = 7,
    CmpAlways = 8,
};

enum StencilOp : uint32_t {
    StencilOpKeep = 1,
    StencilOpZero = 2,
    StencilOpReplace = 3,
    StencilOpIncrSat = 4,
    StencilOpDecrSat = 5,
    StencilOpInvert = 6,
    StencilOpIncr = 7,
    StencilOpDecr = 8,
};

enum FogMode : uint32_t { FogNone = 0, FogExp = 1, FogExp2 = 2, FogLinear = 3 };
enum MaterialColorSource : uint32_t { McsMaterial = 0, McsColor1 = 1, McsColor2 = 2 };
enum VertexBlendFlags : uint32_t {
    VbfDisable = 0,
    Vbf1Weights = 1,
    Vbf2Weights = 2,
    Vbf3Weights = 3,
    VbfTweening = 255,
    Vbf0Weights = 256,
};

enum ColorWriteBit : uint32_t {
    ColorWriteRed = 1,
    ColorWriteGreen = 2,
    ColorWriteBlue = 4,
    ColorWriteAlpha = 8,
};

enum TextureStageState : uint32_t {
    TssColorOp = 1,
    TssColorArg1 = 2,
    TssColorArg2 = 3,
    TssAlphaOp = 4,
    TssAlphaArg1 = 5,
    TssAlphaArg2 = 6,
    TssBumpEnvMat00 = 7,
    TssBumpEnvMat01 = 8,
    TssBumpEnvMat10 = 9,
    TssBumpEnvMat11 = 10,
    TssTexCoordIndex = 11,
    TssBumpEnvLScale = 22,
    TssBumpEnvLOffset = 23,
    TssTextureTransformFlags = 24,
    TssColorArg0 = 26,
    TssAlphaArg0 = 27,
    TssResultArg = 28,
    TssConstant = 32,
};
constexpr uint32_t TextureStageStateCount = 33;
constexpr uint32_t MaxTextureStages = 8;

enum TextureOp : uint32_t {
    TopDisable = 1,
    TopSelectArg1 = 2,
    TopSelectArg2 = 3,
    TopModulate = 4,
    TopModulate2x = 5,
    TopModulate4x = 6,
    TopAdd = 7,
    TopAddSigned = 8,
    TopAddSigned2x = 9,
    TopSubtract = 10,
    TopAddSmooth = 11,
    TopBlendDiffuseAlpha = 12,
    TopBlendTextureAlpha = 13,
    TopBlendFactorAlpha = 14,
    TopBlendTextureAlphaPm = 15,
    TopBlendCurrentAlpha = 16,
    TopPremodulate = 17,
    TopModulateAlphaAddColor = 18,
    TopModulateColorAddAlpha = 19,
    TopModulateInvAlphaAddColor = 20,
    TopModulateInvColorAddAlpha = 21,
    TopBumpEnvMap = 22,
    TopBumpEnvMapLuminance = 23,
    TopDotProduct3 = 24,
    TopMultiplyAdd = 25,
    TopLerp = 26,
};

enum TextureArg : uint32_t {
    TaSelectMask = 0xF,
    TaDiffuse = 0,
    TaCurrent = 1,
    TaTexture = 2,
    TaTFactor = 3,
    TaSpecular = 4,
    TaTemp = 5,
    TaConstant = 6,
    TaComplement = 0x10,
    TaAlphaReplicate = 0x20,
};

// Texture-coordinate index flags (high word of TssTexCoordIndex).
enum TexCoordIndexFlag : uint32_t {
    TciPassThru = 0,
    TciCameraSpaceNormal = 0x10000,
    TciCameraSpacePosition = 0x20000,
    TciCameraSpaceReflectionVector = 0x30000,
    TciSphereMap = 0x40000,
};

enum TextureTransformFlag : uint32_t {
    TtffDisable = 0,
    TtffCount1 = 1,
    TtffCount2 = 2,
    TtffCount3 = 3,
    TtffCount4 = 4,
    TtffProjected = 256,
};

enum SamplerState : uint32_t {
    SampAddressU = 1,
    SampAddressV = 2,
    SampAddressW = 3,
    SampBorderColor = 4,
    SampMagFilter = 5,
    SampMinFilter = 6,
    SampMipFilter = 7,
    SampMipMapLodBias = 8,
    SampMaxMipLevel = 9,
    SampMaxAnisotropy = 10,
    SampSrgbTexture = 11,
    SampElementIndex = 12,
    SampDmapOffset = 13,
};
constexpr uint32_t SamplerStateCount = 14;

enum TextureAddress : uint32_t {
    AddrWrap = 1,
    AddrMirror = 2,
    AddrClamp = 3,
    AddrBorder = 4,
    AddrMirrorOnce = 5,
};

// Sampler numbers: 0-15 for pixels, the displacement-map sampler and four vertex samplers.
constexpr uint32_t DmapSampler = 256;
constexpr uint32_t VertexTextureSampler0 = 257;
constexpr uint32_t SamplerSlotCount = 21;  // 16 pixel samplers, the dmap sampler, 4 vertex samplers

// Flexible vertex format bits.
enum Fvf : uint32_t {
    FvfPositionMask = 0x400E,
    FvfXyz = 0x2,
    FvfXyzRhw = 0x4,
    FvfXyzB1 = 0x6,
    FvfXyzB2 = 0x8,
    FvfXyzB3 = 0xA,
    FvfXyzB4 = 0xC,
    FvfXyzB5 = 0xE,
    FvfXyzW = 0x4002,
    FvfNormal = 0x10,
    FvfPSize = 0x20,
    FvfDiffuse = 0x40,
    FvfSpecular = 0x80,
    FvfTexCountMask = 0xF00,
    FvfTexCountShift = 8,
    FvfTex0 = 0x000,
    FvfTex1 = 0x100,
    FvfTex2 = 0x200,
    FvfTex3 = 0x300,
    FvfTex4 = 0x400,
    FvfTex5 = 0x500,
    FvfTex6 = 0x600,
    FvfTex7 = 0x700,
    FvfTex8 = 0x800,
    FvfLastBetaUByte4 = 0x1000,
    FvfLastBetaD3dColor = 0x8000,
};
// Size bits of texture-coordinate set `set` in an FVF (two bits each from bit 16).
constexpr uint32_t FvfTexCoordSize1(uint32_t set) { return 3u << (set * 2 + 16); }
constexpr uint32_t FvfTexCoordSize2(uint32_t) { return 0; }
constexpr uint32_t FvfTexCoordSize3(uint32_t set) { return 1u << (set * 2 + 16); }
constexpr uint32_t FvfTexCoordSize4(uint32_t set) { return 2u << (set * 2 + 16); }

enum DeclType : uint8_t {
    DeclFloat1 = 0,
    DeclFloat2 = 1,
    DeclFloat3 = 2,
    DeclFloat4 = 3,
    DeclColor = 4,
    DeclUByte4 = 5,
    DeclShort2 = 6,
    DeclShort4 = 7,
    DeclUByte4N = 8,
    DeclShort2N = 9,
    DeclShort4N = 10,
    DeclUShort2N = 11,
    DeclUShort4N = 12,
    DeclUDec3 = 13,
    DeclDec3N = 14,
    DeclFloat16x2 = 15,
    DeclFloat16x4 = 16,
    DeclUnused = 17,
};

enum DeclMethod : uint8_t { DeclMethodDefault = 0 };

enum DeclUsage : uint8_t {
    DeclUsagePosition = 0,
    DeclUsageBlendWeight = 1,
    DeclUsageBlendIndices = 2,
    DeclUsageNormal = 3,
    DeclUsagePSize = 4,
    DeclUsageTexCoord = 5,
    DeclUsageTangent = 6,
    DeclUsageBinormal = 7,
    DeclUsageTessFactor = 8,
    DeclUsagePositionT = 9,
    DeclUsageColor = 10,
    DeclUsageFog = 11,
    DeclUsageDepth = 12,
    DeclUsageSample = 13,
};

enum StateBlockType : uint32_t { SbtAll = 1, SbtPixelState = 2, SbtVertexState = 3 };

enum LightType : uint32_t { LightPoint = 1, LightSpot = 2, LightDirectional = 3 };

// ============================================================================================
// Records
// ============================================================================================
struct Rect {
    int32_t left, top, right, bottom;
};
struct Point {
    int32_t x, y;
};
struct Box {
    uint32_t left, top, right, bottom, front, back;
};

struct Viewport {
    uint32_t x, y, width, height;
    float minZ, maxZ;
};

struct LockedRect {
    int32_t pitch;  // bytes per row (per row of 4x4 blocks for DXT formats)
    void* bits;
};

struct SurfaceDesc {
    Format format;
    ResourceType type;
    uint32_t usage;
    Pool pool;
    uint32_t multiSampleType;
    uint32_t multiSampleQuality;
    uint32_t width, height;
};

struct VertexBufferDesc {
    Format format;
    ResourceType type;
    uint32_t usage;
    Pool pool;
    uint32_t size;
    uint32_t fvf;
};

struct IndexBufferDesc {
    Format format;
    ResourceType type;
    uint32_t usage;
    Pool pool;
    uint32_t size;
};

struct DisplayMode {
    uint32_t width, height, refreshRate;
    Format format;
};

// The window is an SDL window created with SDL_WINDOW_OPENGL.
struct PresentParameters {
    uint32_t backBufferWidth;
    uint32_t backBufferHeight;
    Format backBufferFormat;
    uint32_t backBufferCount;
    uint32_t multiSampleType;
    uint32_t multiSampleQuality;
    uint32_t swapEffect;
    SDL_Window* deviceWindow;
    int32_t windowed;
    int32_t enableAutoDepthStencil;
    Format autoDepthStencilFormat;
    uint32_t flags;
    uint32_t fullScreenRefreshRate;
    uint32_t presentationInterval;
};

struct AdapterIdentifier {
    char driver[512];
    char description[512];
    char deviceName[32];
    int64_t driverVersion;
    uint32_t vendorId, deviceId, subSysId, revision;
    uint8_t deviceIdentifier[16];
    uint32_t whqlLevel;
};

struct GammaRamp {
    uint16_t red[256], green[256], blue[256];
};

struct Matrix {
    float m[4][4];  // row vectors: v' = v * M
};

struct ColorValue {
    float r, g, b, a;
};
struct Vector3 {
    float x, y, z;
};

struct Material {
    ColorValue diffuse, ambient, specular, emissive;
    float power;
};

struct Light {
    LightType type;
    ColorValue diffuse, specular, ambient;
    Vector3 position, direction;
    float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};

struct VertexElement {
    uint16_t stream;
    uint16_t offset;
    uint8_t type;  // DeclType
    uint8_t method;
    uint8_t usage;  // DeclUsage
    uint8_t usageIndex;
};
// The element that ends a declaration.
constexpr VertexElement DeclEnd = {0xFF, 0, DeclUnused, 0, 0, 0};
constexpr int MaxVertexElements = 64;

// Device capabilities. Bit values are those the caps tables document.
struct Caps {
    DeviceType deviceType;
    uint32_t adapterOrdinal;
    uint32_t caps, caps2, caps3;
    uint32_t presentationIntervals;
    uint32_t cursorCaps;
    uint32_t devCaps;
    uint32_t primitiveMiscCaps;
    uint32_t rasterCaps;
    uint32_t zCmpCaps;
    uint32_t srcBlendCaps;
    uint32_t destBlendCaps;
    uint32_t alphaCmpCaps;
    uint32_t shadeCaps;
    uint32_t textureCaps;
    uint32_t textureFilterCaps;
    uint32_t cubeTextureFilterCaps;
    uint32_t volumeTextureFilterCaps;
    uint32_t textureAddressCaps;
    uint32_t volumeTextureAddressCaps;
    uint32_t lineCaps;
    uint32_t maxTextureWidth, maxTextureHeight;
    uint32_t maxVolumeExtent;
    uint32_t maxTextureRepeat;
    uint32_t maxTextureAspectRatio;
    uint32_t maxAnisotropy;
    float maxVertexW;
    float guardBandLeft, guardBandTop, guardBandRight, guardBandBottom;
    float extentsAdjust;
    uint32_t stencilCaps;
    uint32_t fvfCaps;
    uint32_t textureOpCaps;
    uint32_t maxTextureBlendStages;
    uint32_t maxSimultaneousTextures;
    uint32_t vertexProcessingCaps;
    uint32_t maxActiveLights;
    uint32_t maxUserClipPlanes;
    uint32_t maxVertexBlendMatrices;
    uint32_t maxVertexBlendMatrixIndex;
    float maxPointSize;
    uint32_t maxPrimitiveCount;
    uint32_t maxVertexIndex;
    uint32_t maxStreams;
    uint32_t maxStreamStride;
    uint32_t vertexShaderVersion;
    uint32_t maxVertexShaderConst;
    uint32_t pixelShaderVersion;
    float pixelShader1xMaxValue;
    uint32_t devCaps2;
    float maxNpatchTessellationLevel;
    uint32_t reserved5;
    uint32_t masterAdapterOrdinal;
    uint32_t adapterOrdinalInGroup;
    uint32_t numberOfAdaptersInGroup;
    uint32_t declTypes;
    uint32_t numSimultaneousRts;
    uint32_t stretchRectFilterCaps;
    uint32_t vs20Caps[4];  // 2_x caps bits, dynamic flow-control depth, temps, static flow-control depth
    uint32_t ps20Caps[5];  // the same and the instruction slots
    uint32_t vertexTextureFilterCaps;
    uint32_t maxVShaderInstructionsExecuted;
    uint32_t maxPShaderInstructionsExecuted;
    uint32_t maxVertexShader30InstructionSlots;
    uint32_t maxPixelShader30InstructionSlots;
};

// A few caps bits that callers test by name.
enum CapsBits : uint32_t {
    DevCapsHwTransformAndLight = 0x10000,
    DevCapsHwRasterization = 0x80000,
    DevCapsPureDevice = 0x100000,
    PmiscCapsSeparateAlphaBlend = 0x20000,
    PmiscCapsTssArgTemp = 0x400,
    PmiscCapsBlendOp = 0x800,
    PmiscCapsColorWriteEnable = 0x80,
    TextureCapsPow2 = 0x2,
    TextureCapsCubeMap = 0x800,
    TextureCapsMipMap = 0x4000,
    StencilCapsTwoSided = 0x100,
    Vs20CapsPredication = 0x1,
    Ps20CapsArbitrarySwizzle = 0x1,
    Ps20CapsGradientInstructions = 0x2,
    Ps20CapsPredication = 0x4,
    Ps20CapsNoDependentReadLimit = 0x8,
    Ps20CapsNoTexInstructionLimit = 0x10,
    Caps2CanAutoGenMipMap = 0x40000000,
    Caps2DynamicTextures = 0x20000000,
    Caps2FullScreenGamma = 0x20000,
};

// ============================================================================================
// Interfaces
// ============================================================================================
class Device;

// Reference counting: AddRef and Release return the new count; the object is gone at 0.
class Unknown {
  public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

  protected:
    virtual ~Unknown() = default;
};

class Resource : public Unknown {
  public:
    virtual Result GetDevice(Device** device) = 0;  // adds a reference to the device
    virtual ResourceType GetType() = 0;
    virtual uint32_t SetPriority(uint32_t priority) = 0;
    virtual uint32_t GetPriority() = 0;
    virtual void PreLoad() = 0;
};

class Surface : public Resource {
  public:
    virtual Result GetDesc(SurfaceDesc* desc) = 0;
    virtual Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect() = 0;
    // The texture or cube texture owning this level (referenced), or ErrInvalidCall for none.
    virtual Result GetContainerTexture(Resource** container) = 0;
};

class BaseTexture : public Resource {
  public:
    virtual uint32_t GetLevelCount() = 0;
    virtual uint32_t SetLOD(uint32_t lod) = 0;
    virtual uint32_t GetLOD() = 0;
    virtual Result SetAutoGenFilterType(TextureFilter filter) = 0;
    virtual TextureFilter GetAutoGenFilterType() = 0;
    virtual void GenerateMipSubLevels() = 0;
};

class Texture : public BaseTexture {
  public:
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
    virtual Result GetSurfaceLevel(uint32_t level, Surface** surface) = 0;
    virtual Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(uint32_t level) = 0;
    virtual Result AddDirtyRect(const Rect* rect) = 0;
};

class CubeTexture : public BaseTexture {
  public:
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
    virtual Result GetCubeMapSurface(CubeFace face, uint32_t level, Surface** surface) = 0;
    virtual Result LockRect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect,
                            uint32_t flags) = 0;
    virtual Result UnlockRect(CubeFace face, uint32_t level) = 0;
    virtual Result AddDirtyRect(CubeFace face, const Rect* rect) = 0;
};

class VertexBuffer : public Resource {
  public:
    virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
    virtual Result GetDesc(VertexBufferDesc* desc) = 0;
};

class IndexBuffer : public Resource {
  public:
    virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
    virtual Result GetDesc(IndexBufferDesc* desc) = 0;
};

class VertexDeclaration : public Unknown {
  public:
    virtual Result GetDevice(Device** device) = 0;
    // Copies the elements, DeclEnd included; `count` in: room (ignored when elements is null),
    // out: the number of elements with the end marker.
    virtual Result GetDeclaration(VertexElement* elements, uint32_t* count) = 0;
};

class StateBlock : public Unknown {
  public:
    virtual Result GetDevice(Device** device) = 0;
    virtual Result Capture() = 0;  // takes the device's current values of the states it holds
    virtual Result Apply() = 0;    // sets those values on the device
};

// Programmable shaders: token streams of vs_1_1 to vs_3_0 and ps_1_1 to ps_3_0 (checked at
// creation: a stream the validator refuses, of the other shader type or without an end token is
// ErrInvalidCall), or GLSL given with its interface (CreateVertexShaderGlsl). Drawing runs the
// shaders set, each half freely mixed with the fixed-function other half; constants are set by
// register on the device, and def/defi/defb values win over them for their registers.
class VertexShader : public Unknown {
  public:
    virtual Result GetDevice(Device** device) = 0;
    // The token stream (`size` in: room in bytes, out: its bytes); ErrInvalidCall for GLSL shaders.
    virtual Result GetFunction(void* data, uint32_t* size) = 0;
    // GLSL shaders: writes bytes of the KvUniforms block (ErrInvalidCall past its end or for a
    // token-stream shader).
    virtual Result SetUniforms(uint32_t offset, const void* data, uint32_t size) = 0;
};

class PixelShader : public Unknown {
  public:
    virtual Result GetDevice(Device** device) = 0;
    virtual Result GetFunction(void* data, uint32_t* size) = 0;
    virtual Result SetUniforms(uint32_t offset, const void* data, uint32_t size) = 0;
};

// A shader given as GLSL 330 core, the way in for shaders compiled elsewhere (effects).
// The source has no #version line and defines `void main()`, which the device calls inside its
// own; it shares the device's names with assembled and fixed-function halves:
// - vertex shaders declare their inputs as `in` variables named in `attributes` (each bound by
//   usage and usage index, as declarations bind them), assign `kvPosition` (the clip-space
//   position as the fixed pipeline defines it: x and y from -w to w with y up, z from 0 to w) and
//   optionally `kvPointSize`, and write the varyings listed, which the device declares:
//   vColor0, vColor1, vTex0-7, vFog (its x the fog factor), vSem<usage>_<index> for other usages,
//   each a vec4;
// - pixel shaders read the varyings listed and write `kvColor` (and `kvDepth` when
//   `writesDepth`); below shader model 3 the colour is saturated and fixed-function fog follows;
// - both may declare `layout(std140) uniform KvUniforms { ... };` of `uniformBytes` bytes, set
//   with SetUniforms, and samplers `uTex<n>` (pixel sampler n) or `uVTex<n>` (vertex sampler n).
struct GlslAttribute {
    const char* name;
    uint8_t usage;  // DeclUsage
    uint8_t usageIndex;
};
struct GlslVarying {
    uint8_t usage;  // DeclUsage
    uint8_t usageIndex;
};
struct GlslShaderDesc {
    const char* source;
    const GlslAttribute* attributes;
    uint32_t attributeCount;  // vertex shaders, at most 16
    const GlslVarying* varyings;
    uint32_t varyingCount;
    uint32_t uniformBytes;
    uint32_t shaderModel;  // 1 to 3
    int32_t writesDepth;
};

class Factory;

class Device : public Unknown {
  public:
    // ---- Device and presentation ----
    virtual Result TestCooperativeLevel() = 0;  // always Ok: the device is never lost
    virtual uint32_t GetAvailableTextureMem() = 0;
    virtual Result EvictManagedResources() = 0;
    virtual Result GetDirect3D(Factory** factory) = 0;
    virtual Result GetDeviceCaps(Caps* caps) = 0;
    virtual Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) = 0;
    virtual Result GetCreationParameters(uint32_t* adapter, DeviceType* type, SDL_Window** window,
                                         uint32_t* behaviorFlags) = 0;
    virtual Result Reset(PresentParameters* params) = 0;
    // Copies the back buffer, scaled, into the window's client area (copy semantics: what is
    // not presented keeps what it showed). Rectangles are optional.
    virtual Result Present(const Rect* sourceRect, const Rect* destRect, SDL_Window* destWindowOverride,
                           const void* dirtyRegion) = 0;
    virtual Result GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type,
                                 Surface** backBuffer) = 0;
    virtual uint32_t GetNumberOfSwapChains() = 0;
    virtual void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) = 0;
    virtual void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) = 0;
    // What the window shows, into a system-memory A8R8G8B8 surface at least the client's size.
    virtual Result GetFrontBufferData(uint32_t swapChain, Surface* dest) = 0;
    virtual Result SetDialogBoxMode(int32_t enable) = 0;

    // ---- Resources ----
    // A buffer longer than MaxBufferBytes, a texture level or surface of more bytes, or one the
    // driver says it cannot make (asked before any storage is made), gives ErrOutOfVideoMemory.
    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                 Format format, Pool pool, Texture** texture, void** sharedHandle) = 0;
    virtual Result CreateCubeTexture(uint32_t edgeLength, uint32_t levels, uint32_t usage, Format format,
                                     Pool pool, CubeTexture** texture, void** sharedHandle) = 0;
    virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                      VertexBuffer** buffer, void** sharedHandle) = 0;
    virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                     IndexBuffer** buffer, void** sharedHandle) = 0;
    virtual Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                      uint32_t multiSampleQuality, int32_t lockable, Surface** surface,
                                      void** sharedHandle) = 0;
    virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                             uint32_t multiSample, uint32_t multiSampleQuality,
                                             int32_t discard, Surface** surface, void** sharedHandle) = 0;
    virtual Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                               Surface** surface, void** sharedHandle) = 0;
    virtual Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl) = 0;
    virtual Result CreateStateBlock(StateBlockType type, StateBlock** block) = 0;
    virtual Result BeginStateBlock() = 0;
    virtual Result EndStateBlock(StateBlock** block) = 0;

    // ---- Surface copies ----
    virtual Result UpdateSurface(Surface* source, const Rect* sourceRect, Surface* dest,
                                 const Point* destPoint) = 0;
    virtual Result UpdateTexture(BaseTexture* source, BaseTexture* dest) = 0;
    virtual Result GetRenderTargetData(Surface* renderTarget, Surface* dest) = 0;
    virtual Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                               TextureFilter filter) = 0;
    virtual Result ColorFill(Surface* surface, const Rect* rect, uint32_t color) = 0;

    // ---- Targets, viewport, clear ----
    virtual Result SetRenderTarget(uint32_t index, Surface* target) = 0;
    virtual Result GetRenderTarget(uint32_t index, Surface** target) = 0;
    virtual Result SetDepthStencilSurface(Surface* surface) = 0;
    virtual Result GetDepthStencilSurface(Surface** surface) = 0;
    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    // Clears within the viewport (and the rectangles when given); colour 0xAARRGGBB.
    virtual Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                         uint32_t stencil) = 0;
    virtual Result SetViewport(const Viewport* viewport) = 0;
    virtual Result GetViewport(Viewport* viewport) = 0;
    virtual Result SetScissorRect(const Rect* rect) = 0;
    virtual Result GetScissorRect(Rect* rect) = 0;

    // ---- Fixed-function state ----
    virtual Result SetTransform(uint32_t state, const Matrix* matrix) = 0;
    virtual Result GetTransform(uint32_t state, Matrix* matrix) = 0;
    virtual Result MultiplyTransform(uint32_t state, const Matrix* matrix) = 0;
    virtual Result SetMaterial(const Material* material) = 0;
    virtual Result GetMaterial(Material* material) = 0;
    virtual Result SetLight(uint32_t index, const Light* light) = 0;
    virtual Result GetLight(uint32_t index, Light* light) = 0;
    virtual Result LightEnable(uint32_t index, int32_t enable) = 0;
    virtual Result GetLightEnable(uint32_t index, int32_t* enable) = 0;
    virtual Result SetClipPlane(uint32_t index, const float* plane) = 0;
    virtual Result GetClipPlane(uint32_t index, float* plane) = 0;
    virtual Result SetRenderState(RenderState state, uint32_t value) = 0;
    virtual Result GetRenderState(RenderState state, uint32_t* value) = 0;
    virtual Result SetTexture(uint32_t stage, BaseTexture* texture) = 0;
    virtual Result GetTexture(uint32_t stage, BaseTexture** texture) = 0;
    virtual Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) = 0;
    virtual Result GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) = 0;
    virtual Result SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value) = 0;
    virtual Result GetSamplerState(uint32_t sampler, SamplerState type, uint32_t* value) = 0;
    virtual Result ValidateDevice(uint32_t* passes) = 0;
    virtual Result SetSoftwareVertexProcessing(int32_t software) = 0;
    virtual int32_t GetSoftwareVertexProcessing() = 0;
    virtual Result SetNPatchMode(float segments) = 0;
    virtual float GetNPatchMode() = 0;

    // ---- Shaders and their constants ----
    virtual Result CreateVertexShader(const uint32_t* function, VertexShader** shader) = 0;
    // GLSL shaders (see GlslShaderDesc); ErrInvalidCall when the source does not compile.
    virtual Result CreateVertexShaderGlsl(const GlslShaderDesc* desc, VertexShader** shader) = 0;
    virtual Result CreatePixelShaderGlsl(const GlslShaderDesc* desc, PixelShader** shader) = 0;
    virtual Result SetVertexShader(VertexShader* shader) = 0;
    virtual Result GetVertexShader(VertexShader** shader) = 0;
    virtual Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t vec4Count) = 0;
    virtual Result GetVertexShaderConstantF(uint32_t start, float* data, uint32_t vec4Count) = 0;
    virtual Result SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t int4Count) = 0;
    virtual Result GetVertexShaderConstantI(uint32_t start, int32_t* data, uint32_t int4Count) = 0;
    virtual Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual Result GetVertexShaderConstantB(uint32_t start, int32_t* data, uint32_t count) = 0;
    virtual Result CreatePixelShader(const uint32_t* function, PixelShader** shader) = 0;
    virtual Result SetPixelShader(PixelShader* shader) = 0;
    virtual Result GetPixelShader(PixelShader** shader) = 0;
    virtual Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t vec4Count) = 0;
    virtual Result GetPixelShaderConstantF(uint32_t start, float* data, uint32_t vec4Count) = 0;
    virtual Result SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t int4Count) = 0;
    virtual Result GetPixelShaderConstantI(uint32_t start, int32_t* data, uint32_t int4Count) = 0;
    virtual Result SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual Result GetPixelShaderConstantB(uint32_t start, int32_t* data, uint32_t count) = 0;

    // ---- Vertex input and drawing ----
    virtual Result SetFVF(uint32_t fvf) = 0;
    virtual Result GetFVF(uint32_t* fvf) = 0;
    virtual Result SetVertexDeclaration(VertexDeclaration* decl) = 0;
    virtual Result GetVertexDeclaration(VertexDeclaration** decl) = 0;
    virtual Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                                   uint32_t stride) = 0;
    virtual Result GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* offset,
                                   uint32_t* stride) = 0;
    // Instancing: stream 0 with StreamSourceIndexedData | n makes DrawIndexedPrimitive draw n
    // instances; a stream with StreamSourceInstanceData | d advances once every d instances.
    // ErrInvalidCall for 0, for instance data on stream 0 and for both flags together.
    virtual Result SetStreamSourceFreq(uint32_t stream, uint32_t divider) = 0;
    virtual Result GetStreamSourceFreq(uint32_t stream, uint32_t* divider) = 0;
    virtual Result SetIndices(IndexBuffer* indices) = 0;
    virtual Result GetIndices(IndexBuffer** indices) = 0;
    virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minVertexIndex,
                                        uint32_t numVertices, uint32_t startIndex,
                                        uint32_t primitiveCount) = 0;
    virtual Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                                   uint32_t vertexStride) = 0;
    virtual Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                          uint32_t primitiveCount, const void* indexData, Format indexFormat,
                                          const void* vertexData, uint32_t vertexStride) = 0;
};

// The object that lists the adapter, its modes, caps and formats, and makes devices.
class Factory : public Unknown {
  public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* id) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, Format format) = 0;
    virtual Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* mode) = 0;
    virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) = 0;
    virtual Result CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat,
                                   Format backBufferFormat, int32_t windowed) = 0;
    virtual Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat, uint32_t usage,
                                     ResourceType resourceType, Format checkFormat) = 0;
    virtual Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format surfaceFormat,
                                              int32_t windowed, uint32_t multiSampleType,
                                              uint32_t* qualityLevels) = 0;
    virtual Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
                                          Format renderTargetFormat, Format depthStencilFormat) = 0;
    virtual Result CheckDeviceFormatConversion(uint32_t adapter, DeviceType type, Format sourceFormat,
                                               Format targetFormat) = 0;
    virtual Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) = 0;
    // Makes the device on `focusWindow` (the presentation window unless the parameters name one).
    virtual Result CreateDevice(uint32_t adapter, DeviceType type, SDL_Window* focusWindow,
                                uint32_t behaviorFlags, PresentParameters* params, Device** device) = 0;
};

// Counters of the device's own work, for tests and benchmarks: GL programs linked (fixed
// function and shaders alike) and uploads of shader constants to the GL.
struct DeviceStats {
    uint64_t programsLinked;
    uint64_t constantUploads;
};
Result GetDeviceStats(Device* device, DeviceStats* stats);

// Caps bits added to the textureCaps every factory and device report from now on (0 restores
// the real caps), e.g. TextureCapsPow2 to exercise callers' power-of-two paths in tests.
void SetTextureCapsOverride(uint32_t extraTextureCaps);

// The factory, with one reference; null when graphics cannot be brought up at all.
// `sdkVersion` is accepted for the shape of the call and otherwise ignored.
Factory* CreateFactory(uint32_t sdkVersion = 32);

// Fills a whole level (of one face of a cube texture) with pixels in its format, rows packed:
// they become the level's CPU copy (moved, not copied) and go to the GPU once, as an unlock of
// the whole level would send them. ErrInvalidCall for a missing or locked level, a depth format
// or a byte count that is not the level's.
Result FillTextureLevel(BaseTexture* texture, uint32_t face, uint32_t level, os::UnclearedBytes&& pixels);

// Pictures laid over the window (the video windows of clips): the [0, uMax] x [0, vMax] part of
// the texture drawn scaled into `dest` (window pixels from the top left) at every present, after
// the back buffer's picture and before it is shown, in the order they were first set. The device
// keeps the texture while it is set. A null texture or an empty `dest` takes the owner's picture
// away. ErrInvalidCall without a device or an owner.
Result SetWindowOverlay(Device* device, const void* owner, Texture* texture, float uMax, float vMax,
                        const Rect& dest);

// Size in bytes of one vertex of an FVF (0 for an FVF without position).
uint32_t FvfVertexSize(uint32_t fvf);

// What presents have cost since the program started, for tests and benchmarks: the presents that
// reached a window, and the copies of picture data they made on the way (into the window, and into
// a kept picture of what the window shows when the window cannot keep it itself).
struct PresentCounts {
    uint64_t presents = 0;
    uint64_t frameCopies = 0;
};
PresentCounts GetPresentCounts();

// Holds one reference to a device object and releases it when replaced or destroyed: the owner
// of a device object in a module record.
template <typename T>
class Ref {
  public:
    Ref() = default;
    ~Ref() { Reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* Get() const { return ptr; }
    T* operator->() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }
    T** Out() {  // the slot a creation call fills
        Reset();
        return &ptr;
    }
    void Hold(T* object) {  // takes a reference of its own on the object
        if (object) object->AddRef();
        Reset();
        ptr = object;
    }
    void Reset() {
        if (ptr) ptr->Release();
        ptr = nullptr;
    }

  private:
    T* ptr = nullptr;
};

}  // namespace korvo::gfx
