// The state names of effect passes and sampler_state blocks, mapped onto the device's render,
// texture-stage and sampler states, transforms, lights, material and shader constants, with the
// value names each takes. Names compare in any case, underscores ignored, with or without the
// prefix of their kind.
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/effect/effect_internal.h"

namespace korvo::effect::detail {
namespace {

using namespace gfx;

// Turns the text names in effect passes and sampler blocks into the numbers the device layer uses.
// FindState resolves a state name through an index built once from the States table and fills a
// StateInfo, whose values field says which list of value names belongs to that state.
// FindStateValue then takes that StateInfo with a value name and searches ValueNames for a row of
// the same list, so the state has to be resolved before its value. The enumerators here are the
// link between the two tables. Both lookups report an unknown name by returning false and leave
// the output untouched.
enum Values : uint8_t {
    // For states given as plain numbers, colours or objects. No row of ValueNames carries it, so
    // for such a state only the words true and false resolve, through the fallback at the end of
    // FindStateValue.
    VNone,
    VBool,
    // Kept apart from VBool because ZEnable takes a third word, usew, with the value 2. With VBool
    // on that row, usew would not be found.
    VZBuffer,
    VFill,
    VShade,
    // Shared by the source and destination factors, colour and alpha alike, so a word added to
    // this list becomes valid for all four states.
    VBlend,
    VCull,
    // One list for the depth, alpha and stencil tests, including the counter-clockwise stencil
    // function.
    VCmp,
    VFog,
    VStencilOp,
    VMaterialSource,
    VVertexBlend,
    // Serves ColorWriteEnable and its numbered variants 1 to 3. Each word names one channel, and a
    // lookup resolves one word at a time.
    VColorWrite,
    VBlendOp,
    VTextureOp,
    VTextureArg,
    VTexCoordIndex,
    VTextureTransform,
    VAddress,
    VFilter,
    // Two spellings of the same bits: u, v and w give 1, 2 and 4, and so do coord0, coord1 and
    // coord2. The value 8 has only the spelling coord3.
    VWrap,
    VLightType,
    VFvf,
};

// Gives the form in which names are compared: underscores dropped, letters lowered, everything
// else kept. PointSize_Min and POINTSIZEMIN both become pointsizemin. Spaces and the | sign are
// kept, so a name has to arrive already trimmed and split. An empty string, or one of underscores
// only, gives an empty result.
std::string Normal(const std::string& s) {
    std::string r;
    // The cast to uint8_t matters: std::tolower is undefined for negative arguments other than
    // EOF, and a char above 127 is negative where char is signed.
    for (char c : s)
        if (c != '_') r += char(std::tolower(uint8_t(c)));
    return r;
}

// One row of the States table. FindState copies all of it but the name into the caller's StateInfo
// and works out the indexed flag from kind and id, so a row has no field for that flag.
struct StateName {
    // May be written with capitals and underscores for reading, since FindState normalises it when
    // it builds its index.
    const char* name;
    StateKind kind;
    // Has a meaning only together with kind. LightType and MaterialDiffuse both have 0, for
    // example. The light rows count from 0 to 12 and the material rows from 0 to 4 in a numbering
    // written out here, so code that reads those ids must agree with this table.
    uint32_t id;
    // Holds a Values enumerator and must match the list meant in ValueNames. A wrong one makes the
    // state refuse its own words, or accept those of another state.
    uint8_t values;
    // Marks states whose value is a float, such as FogStart or DepthBias, as against integers,
    // such as AlphaRef. In the table each row that sets it has VNone, so no state takes both
    // floats and a list of words. LightType is the one Light row that leaves it false, because its
    // value is a word from VLightType.
    bool isFloat;
    // Nonzero only for the shader constant names that end in a digit, where it equals that digit:
    // VertexShaderConstant3 has 3. The forms without a digit, and those ending in F, have 0, which
    // sets no count.
    uint32_t components;
};

// Short names that keep the table rows narrow. Only the three kinds with many rows have one; the
// others are written out in full.
constexpr StateKind R = StateKind::Render;
constexpr StateKind T = StateKind::TextureStage;
constexpr StateKind S = StateKind::Sampler;

// Row order matters only if two names are equal once normalised, and then the later row can't be
// reached. Suffixes aren't stripped, which is why VertexShaderConstant and VertexShaderConstantF
// each need a row although the rest of the two is the same. The digits of Wrap0 to Wrap15 are
// likewise part of the name and not an index.
const StateName States[] = {
    {"ZEnable", R, RsZEnable, VZBuffer, false, 0},
    {"FillMode", R, RsFillMode, VFill, false, 0},
    {"ShadeMode", R, RsShadeMode, VShade, false, 0},
    {"ZWriteEnable", R, RsZWriteEnable, VBool, false, 0},
    {"AlphaTestEnable", R, RsAlphaTestEnable, VBool, false, 0},
    {"LastPixel", R, RsLastPixel, VBool, false, 0},
    {"SrcBlend", R, RsSrcBlend, VBlend, false, 0},
    {"DestBlend", R, RsDestBlend, VBlend, false, 0},
    {"CullMode", R, RsCullMode, VCull, false, 0},
    {"ZFunc", R, RsZFunc, VCmp, false, 0},
    {"AlphaRef", R, RsAlphaRef, VNone, false, 0},
    {"AlphaFunc", R, RsAlphaFunc, VCmp, false, 0},
    {"DitherEnable", R, RsDitherEnable, VBool, false, 0},
    {"AlphaBlendEnable", R, RsAlphaBlendEnable, VBool, false, 0},
    {"FogEnable", R, RsFogEnable, VBool, false, 0},
    {"SpecularEnable", R, RsSpecularEnable, VBool, false, 0},
    {"FogColor", R, RsFogColor, VNone, false, 0},
    {"FogTableMode", R, RsFogTableMode, VFog, false, 0},
    {"FogStart", R, RsFogStart, VNone, true, 0},
    {"FogEnd", R, RsFogEnd, VNone, true, 0},
    {"FogDensity", R, RsFogDensity, VNone, true, 0},
    {"RangeFogEnable", R, RsRangeFogEnable, VBool, false, 0},
    {"StencilEnable", R, RsStencilEnable, VBool, false, 0},
    {"StencilFail", R, RsStencilFail, VStencilOp, false, 0},
    {"StencilZFail", R, RsStencilZFail, VStencilOp, false, 0},
    {"StencilPass", R, RsStencilPass, VStencilOp, false, 0},
    {"StencilFunc", R, RsStencilFunc, VCmp, false, 0},
    {"StencilRef", R, RsStencilRef, VNone, false, 0},
    {"StencilMask", R, RsStencilMask, VNone, false, 0},
    {"StencilWriteMask", R, RsStencilWriteMask, VNone, false, 0},
    {"TextureFactor", R, RsTextureFactor, VNone, false, 0},
    {"Wrap0", R, RsWrap0, VWrap, false, 0},
    {"Wrap1", R, RsWrap1, VWrap, false, 0},
    {"Wrap2", R, RsWrap2, VWrap, false, 0},
    {"Wrap3", R, RsWrap3, VWrap, false, 0},
    {"Wrap4", R, RsWrap4, VWrap, false, 0},
    {"Wrap5", R, RsWrap5, VWrap, false, 0},
    {"Wrap6", R, RsWrap6, VWrap, false, 0},
    {"Wrap7", R, RsWrap7, VWrap, false, 0},
    {"Wrap8", R, RsWrap8, VWrap, false, 0},
    {"Wrap9", R, RsWrap9, VWrap, false, 0},
    {"Wrap10", R, RsWrap10, VWrap, false, 0},
    {"Wrap11", R, RsWrap11, VWrap, false, 0},
    {"Wrap12", R, RsWrap12, VWrap, false, 0},
    {"Wrap13", R, RsWrap13, VWrap, false, 0},
    {"Wrap14", R, RsWrap14, VWrap, false, 0},
    {"Wrap15", R, RsWrap15, VWrap, false, 0},
    {"Clipping", R, RsClipping, VBool, false, 0},
    {"Lighting", R, RsLighting, VBool, false, 0},
    {"Ambient", R, RsAmbient, VNone, false, 0},
    {"FogVertexMode", R, RsFogVertexMode, VFog, false, 0},
    {"ColorVertex", R, RsColorVertex, VBool, false, 0},
    {"LocalViewer", R, RsLocalViewer, VBool, false, 0},
    {"NormalizeNormals", R, RsNormalizeNormals, VBool, false, 0},
    {"DiffuseMaterialSource", R, RsDiffuseMaterialSource, VMaterialSource, false, 0},
    {"SpecularMaterialSource", R, RsSpecularMaterialSource, VMaterialSource, false, 0},
    {"AmbientMaterialSource", R, RsAmbientMaterialSource, VMaterialSource, false, 0},
    {"EmissiveMaterialSource", R, RsEmissiveMaterialSource, VMaterialSource, false, 0},
    {"VertexBlend", R, RsVertexBlend, VVertexBlend, false, 0},
    {"ClipPlaneEnable", R, RsClipPlaneEnable, VNone, false, 0},
    {"PointSize", R, RsPointSize, VNone, true, 0},
    {"PointSize_Min", R, RsPointSizeMin, VNone, true, 0},
    {"PointSpriteEnable", R, RsPointSpriteEnable, VBool, false, 0},
    {"PointScaleEnable", R, RsPointScaleEnable, VBool, false, 0},
    {"PointScale_A", R, RsPointScaleA, VNone, true, 0},
    {"PointScale_B", R, RsPointScaleB, VNone, true, 0},
    {"PointScale_C", R, RsPointScaleC, VNone, true, 0},
    {"MultiSampleAntialias", R, RsMultiSampleAntialias, VBool, false, 0},
    {"MultiSampleMask", R, RsMultiSampleMask, VNone, false, 0},
    {"PatchEdgeStyle", R, RsPatchEdgeStyle, VNone, false, 0},
    {"DebugMonitorToken", R, RsDebugMonitorToken, VNone, false, 0},
    {"PointSize_Max", R, RsPointSizeMax, VNone, true, 0},
    {"IndexedVertexBlendEnable", R, RsIndexedVertexBlendEnable, VBool, false, 0},
    {"ColorWriteEnable", R, RsColorWriteEnable, VColorWrite, false, 0},
    {"TweenFactor", R, RsTweenFactor, VNone, true, 0},
    {"BlendOp", R, RsBlendOp, VBlendOp, false, 0},
    {"PositionDegree", R, RsPositionDegree, VNone, false, 0},
    {"NormalDegree", R, RsNormalDegree, VNone, false, 0},
    {"ScissorTestEnable", R, RsScissorTestEnable, VBool, false, 0},
    {"SlopeScaleDepthBias", R, RsSlopeScaleDepthBias, VNone, true, 0},
    {"AntialiasedLineEnable", R, RsAntialiasedLineEnable, VBool, false, 0},
    {"MinTessellationLevel", R, RsMinTessellationLevel, VNone, true, 0},
    {"MaxTessellationLevel", R, RsMaxTessellationLevel, VNone, true, 0},
    {"AdaptiveTess_X", R, RsAdaptiveTessX, VNone, true, 0},
    {"AdaptiveTess_Y", R, RsAdaptiveTessY, VNone, true, 0},
    {"AdaptiveTess_Z", R, RsAdaptiveTessZ, VNone, true, 0},
    {"AdaptiveTess_W", R, RsAdaptiveTessW, VNone, true, 0},
    {"EnableAdaptiveTessellation", R, RsEnableAdaptiveTessellation, VBool, false, 0},
    {"TwoSidedStencilMode", R, RsTwoSidedStencilMode, VBool, false, 0},
    {"CCW_StencilFail", R, RsCcwStencilFail, VStencilOp, false, 0},
    {"CCW_StencilZFail", R, RsCcwStencilZFail, VStencilOp, false, 0},
    {"CCW_StencilPass", R, RsCcwStencilPass, VStencilOp, false, 0},
    {"CCW_StencilFunc", R, RsCcwStencilFunc, VCmp, false, 0},
    {"ColorWriteEnable1", R, RsColorWriteEnable1, VColorWrite, false, 0},
    {"ColorWriteEnable2", R, RsColorWriteEnable2, VColorWrite, false, 0},
    {"ColorWriteEnable3", R, RsColorWriteEnable3, VColorWrite, false, 0},
    {"BlendFactor", R, RsBlendFactor, VNone, false, 0},
    {"SRGBWriteEnable", R, RsSrgbWriteEnable, VBool, false, 0},
    {"DepthBias", R, RsDepthBias, VNone, true, 0},
    {"SeparateAlphaBlendEnable", R, RsSeparateAlphaBlendEnable, VBool, false, 0},
    {"SrcBlendAlpha", R, RsSrcBlendAlpha, VBlend, false, 0},
    {"DestBlendAlpha", R, RsDestBlendAlpha, VBlend, false, 0},
    {"BlendOpAlpha", R, RsBlendOpAlpha, VBlendOp, false, 0},
    // Texture stages, [stage].
    {"ColorOp", T, TssColorOp, VTextureOp, false, 0},
    {"ColorArg0", T, TssColorArg0, VTextureArg, false, 0},
    {"ColorArg1", T, TssColorArg1, VTextureArg, false, 0},
    {"ColorArg2", T, TssColorArg2, VTextureArg, false, 0},
    {"AlphaOp", T, TssAlphaOp, VTextureOp, false, 0},
    {"AlphaArg0", T, TssAlphaArg0, VTextureArg, false, 0},
    {"AlphaArg1", T, TssAlphaArg1, VTextureArg, false, 0},
    {"AlphaArg2", T, TssAlphaArg2, VTextureArg, false, 0},
    {"ResultArg", T, TssResultArg, VTextureArg, false, 0},
    {"BumpEnvMat00", T, TssBumpEnvMat00, VNone, true, 0},
    {"BumpEnvMat01", T, TssBumpEnvMat01, VNone, true, 0},
    {"BumpEnvMat10", T, TssBumpEnvMat10, VNone, true, 0},
    {"BumpEnvMat11", T, TssBumpEnvMat11, VNone, true, 0},
    {"BumpEnvLScale", T, TssBumpEnvLScale, VNone, true, 0},
    {"BumpEnvLOffset", T, TssBumpEnvLOffset, VNone, true, 0},
    {"TexCoordIndex", T, TssTexCoordIndex, VTexCoordIndex, false, 0},
    {"TextureTransformFlags", T, TssTextureTransformFlags, VTextureTransform, false, 0},
    {"Constant", T, TssConstant, VNone, false, 0},
    // Samplers: [sampler] in passes, bare in sampler_state.
    {"AddressU", S, SampAddressU, VAddress, false, 0},
    {"AddressV", S, SampAddressV, VAddress, false, 0},
    {"AddressW", S, SampAddressW, VAddress, false, 0},
    {"BorderColor", S, SampBorderColor, VNone, false, 0},
    {"MagFilter", S, SampMagFilter, VFilter, false, 0},
    {"MinFilter", S, SampMinFilter, VFilter, false, 0},
    {"MipFilter", S, SampMipFilter, VFilter, false, 0},
    {"MipMapLodBias", S, SampMipMapLodBias, VNone, true, 0},
    {"MaxMipLevel", S, SampMaxMipLevel, VNone, false, 0},
    {"MaxAnisotropy", S, SampMaxAnisotropy, VNone, false, 0},
    {"SRGBTexture", S, SampSrgbTexture, VBool, false, 0},
    {"ElementIndex", S, SampElementIndex, VNone, false, 0},
    {"DMapOffset", S, SampDmapOffset, VNone, false, 0},
    {"Texture", StateKind::Texture, 0, VNone, false, 0},
    {"Sampler", StateKind::SamplerBind, 0, VNone, false, 0},
    {"VertexShader", StateKind::VertexShader, 0, VNone, false, 0},
    {"PixelShader", StateKind::PixelShader, 0, VNone, false, 0},
    {"WorldTransform", StateKind::Transform, TsWorld, VNone, false, 0},
    {"ViewTransform", StateKind::Transform, TsView, VNone, false, 0},
    {"ProjectionTransform", StateKind::Transform, TsProjection, VNone, false, 0},
    {"TextureTransform", StateKind::Transform, TsTexture0, VNone, false, 0},
    {"LightEnable", StateKind::LightEnable, 0, VBool, false, 0},
    {"LightType", StateKind::Light, 0, VLightType, false, 0},
    {"LightDiffuse", StateKind::Light, 1, VNone, true, 0},
    {"LightSpecular", StateKind::Light, 2, VNone, true, 0},
    {"LightAmbient", StateKind::Light, 3, VNone, true, 0},
    {"LightPosition", StateKind::Light, 4, VNone, true, 0},
    {"LightDirection", StateKind::Light, 5, VNone, true, 0},
    {"LightRange", StateKind::Light, 6, VNone, true, 0},
    {"LightFalloff", StateKind::Light, 7, VNone, true, 0},
    {"LightAttenuation0", StateKind::Light, 8, VNone, true, 0},
    {"LightAttenuation1", StateKind::Light, 9, VNone, true, 0},
    {"LightAttenuation2", StateKind::Light, 10, VNone, true, 0},
    {"LightTheta", StateKind::Light, 11, VNone, true, 0},
    {"LightPhi", StateKind::Light, 12, VNone, true, 0},
    {"MaterialDiffuse", StateKind::Material, 0, VNone, true, 0},
    {"MaterialAmbient", StateKind::Material, 1, VNone, true, 0},
    {"MaterialSpecular", StateKind::Material, 2, VNone, true, 0},
    {"MaterialEmissive", StateKind::Material, 3, VNone, true, 0},
    {"MaterialPower", StateKind::Material, 4, VNone, true, 0},
    {"VertexShaderConstant", StateKind::VertexConstant, 0, VNone, true, 0},
    {"VertexShaderConstantF", StateKind::VertexConstant, 0, VNone, true, 0},
    {"VertexShaderConstant1", StateKind::VertexConstant, 0, VNone, true, 1},
    {"VertexShaderConstant2", StateKind::VertexConstant, 0, VNone, true, 2},
    {"VertexShaderConstant3", StateKind::VertexConstant, 0, VNone, true, 3},
    {"VertexShaderConstant4", StateKind::VertexConstant, 0, VNone, true, 4},
    {"PixelShaderConstant", StateKind::PixelConstant, 0, VNone, true, 0},
    {"PixelShaderConstantF", StateKind::PixelConstant, 0, VNone, true, 0},
    {"PixelShaderConstant1", StateKind::PixelConstant, 0, VNone, true, 1},
    {"PixelShaderConstant2", StateKind::PixelConstant, 0, VNone, true, 2},
    {"PixelShaderConstant3", StateKind::PixelConstant, 0, VNone, true, 3},
    {"PixelShaderConstant4", StateKind::PixelConstant, 0, VNone, true, 4},
    {"FVF", StateKind::Fvf, 0, VFvf, false, 0},
    // Known and accepted, with nothing to do on this device.
    {"VertexShaderConstantB", StateKind::Ignored, 0, VNone, false, 0},
    {"VertexShaderConstantI", StateKind::Ignored, 0, VNone, false, 0},
    {"PixelShaderConstantB", StateKind::Ignored, 0, VNone, false, 0},
    {"PixelShaderConstantI", StateKind::Ignored, 0, VNone, false, 0},
    {"DMapSampler", StateKind::Ignored, 0, VNone, false, 0},
};

// One word of one list. The pair of list and word is the key, as the same word can stand in
// several lists with a different meaning in each.
struct ValueName {
    uint8_t values;
    // Must be written in lower case without underscores. FindStateValue normalises only the name
    // it is given and compares it with this text as it stands, so an entry such as SrcAlpha would
    // never match.
    const char* name;
    uint32_t value;
};

// Words repeat across lists: none is a cull mode, a fog mode and a filter, and point is a fill
// mode, a filter and a light type. A row therefore has to carry the right list. Within a list the
// first match wins, so the order of different words doesn't matter.
const ValueName ValueNames[] = {
    {VBool, "true", 1},
    {VBool, "false", 0},
    {VZBuffer, "true", 1},
    {VZBuffer, "false", 0},
    {VZBuffer, "usew", 2},
    {VFill, "point", FillPoint},
    {VFill, "wireframe", FillWireframe},
    {VFill, "solid", FillSolid},
    {VShade, "flat", ShadeFlat},
    {VShade, "gouraud", ShadeGouraud},
    {VShade, "phong", ShadePhong},
    {VBlend, "zero", BlendZero},
    {VBlend, "one", BlendOne},
    {VBlend, "srccolor", BlendSrcColor},
    {VBlend, "invsrccolor", BlendInvSrcColor},
    {VBlend, "srcalpha", BlendSrcAlpha},
    {VBlend, "invsrcalpha", BlendInvSrcAlpha},
    {VBlend, "destalpha", BlendDestAlpha},
    {VBlend, "invdestalpha", BlendInvDestAlpha},
    {VBlend, "destcolor", BlendDestColor},
    {VBlend, "invdestcolor", BlendInvDestColor},
    {VBlend, "srcalphasat", BlendSrcAlphaSat},
    {VBlend, "bothsrcalpha", BlendBothSrcAlpha},
    {VBlend, "bothinvsrcalpha", BlendBothInvSrcAlpha},
    {VBlend, "blendfactor", BlendBlendFactor},
    {VBlend, "invblendfactor", BlendInvBlendFactor},
    {VCull, "none", CullNone},
    {VCull, "cw", CullCW},
    {VCull, "ccw", CullCCW},
    {VCmp, "never", CmpNever},
    {VCmp, "less", CmpLess},
    {VCmp, "equal", CmpEqual},
    {VCmp, "lessequal", CmpLessEqual},
    {VCmp, "greater", CmpGreater},
    {VCmp, "notequal", CmpNotEqual},
    {VCmp, "greaterequal", CmpGreaterEqual},
    {VCmp, "always", CmpAlways},
    {VFog, "none", FogNone},
    {VFog, "exp", FogExp},
    {VFog, "exp2", FogExp2},
    {VFog, "linear", FogLinear},
    {VStencilOp, "keep", StencilOpKeep},
    {VStencilOp, "zero", StencilOpZero},
    {VStencilOp, "replace", StencilOpReplace},
    {VStencilOp, "incrsat", StencilOpIncrSat},
    {VStencilOp, "decrsat", StencilOpDecrSat},
    {VStencilOp, "invert", StencilOpInvert},
    {VStencilOp, "incr", StencilOpIncr},
    {VStencilOp, "decr", StencilOpDecr},
    {VMaterialSource, "material", McsMaterial},
    {VMaterialSource, "color1", McsColor1},
    {VMaterialSource, "color2", McsColor2},
    {VVertexBlend, "disable", VbfDisable},
    {VVertexBlend, "1weights", Vbf1Weights},
    {VVertexBlend, "2weights", Vbf2Weights},
    {VVertexBlend, "3weights", Vbf3Weights},
    {VVertexBlend, "tweening", VbfTweening},
    {VVertexBlend, "0weights", Vbf0Weights},
    {VColorWrite, "red", ColorWriteRed},
    {VColorWrite, "green", ColorWriteGreen},
    {VColorWrite, "blue", ColorWriteBlue},
    {VColorWrite, "alpha", ColorWriteAlpha},
    {VBlendOp, "add", BlendOpAdd},
    {VBlendOp, "subtract", BlendOpSubtract},
    {VBlendOp, "revsubtract", BlendOpRevSubtract},
    {VBlendOp, "min", BlendOpMin},
    {VBlendOp, "max", BlendOpMax},
    {VTextureOp, "disable", TopDisable},
    {VTextureOp, "selectarg1", TopSelectArg1},
    {VTextureOp, "selectarg2", TopSelectArg2},
    {VTextureOp, "modulate", TopModulate},
    {VTextureOp, "modulate2x", TopModulate2x},
    {VTextureOp, "modulate4x", TopModulate4x},
    {VTextureOp, "add", TopAdd},
    {VTextureOp, "addsigned", TopAddSigned},
    {VTextureOp, "addsigned2x", TopAddSigned2x},
    {VTextureOp, "subtract", TopSubtract},
    {VTextureOp, "addsmooth", TopAddSmooth},
    {VTextureOp, "blenddiffusealpha", TopBlendDiffuseAlpha},
    {VTextureOp, "blendtexturealpha", TopBlendTextureAlpha},
    {VTextureOp, "blendfactoralpha", TopBlendFactorAlpha},
    {VTextureOp, "blendtexturealphapm", TopBlendTextureAlphaPm},
    {VTextureOp, "blendcurrentalpha", TopBlendCurrentAlpha},
    {VTextureOp, "premodulate", TopPremodulate},
    {VTextureOp, "modulatealphaaddcolor", TopModulateAlphaAddColor},
    {VTextureOp, "modulatecoloraddalpha", TopModulateColorAddAlpha},
    {VTextureOp, "modulateinvalphaaddcolor", TopModulateInvAlphaAddColor},
    {VTextureOp, "modulateinvcoloraddalpha", TopModulateInvColorAddAlpha},
    {VTextureOp, "bumpenvmap", TopBumpEnvMap},
    {VTextureOp, "bumpenvmapluminance", TopBumpEnvMapLuminance},
    {VTextureOp, "dotproduct3", TopDotProduct3},
    {VTextureOp, "multiplyadd", TopMultiplyAdd},
    {VTextureOp, "lerp", TopLerp},
    {VTextureArg, "diffuse", TaDiffuse},
    {VTextureArg, "current", TaCurrent},
    {VTextureArg, "texture", TaTexture},
    {VTextureArg, "tfactor", TaTFactor},
    {VTextureArg, "specular", TaSpecular},
    {VTextureArg, "temp", TaTemp},
    {VTextureArg, "constant", TaConstant},
    {VTextureArg, "complement", TaComplement},
    {VTextureArg, "alphareplicate", TaAlphaReplicate},
    {VTexCoordIndex, "passthru", TciPassThru},
    {VTexCoordIndex, "cameraspacenormal", TciCameraSpaceNormal},
    {VTexCoordIndex, "cameraspaceposition", TciCameraSpacePosition},
    {VTexCoordIndex, "cameraspacereflectionvector", TciCameraSpaceReflectionVector},
    {VTexCoordIndex, "spheremap", TciSphereMap},
    {VTextureTransform, "disable", TtffDisable},
    {VTextureTransform, "count1", TtffCount1},
    {VTextureTransform, "count2", TtffCount2},
    {VTextureTransform, "count3", TtffCount3},
    {VTextureTransform, "count4", TtffCount4},
    {VTextureTransform, "projected", TtffProjected},
    {VAddress, "wrap", AddrWrap},
    {VAddress, "mirror", AddrMirror},
    {VAddress, "clamp", AddrClamp},
    {VAddress, "border", AddrBorder},
    {VAddress, "mirroronce", AddrMirrorOnce},
    {VFilter, "none", TexfNone},
    {VFilter, "point", TexfPoint},
    {VFilter, "linear", TexfLinear},
    {VFilter, "anisotropic", TexfAnisotropic},
    {VFilter, "pyramidalquad", TexfPyramidalQuad},
    {VFilter, "gaussianquad", TexfGaussianQuad},
    {VWrap, "u", 1},
    {VWrap, "v", 2},
    {VWrap, "w", 4},
    {VWrap, "coord0", 1},
    {VWrap, "coord1", 2},
    {VWrap, "coord2", 4},
    {VWrap, "coord3", 8},
    {VLightType, "point", LightPoint},
    {VLightType, "spot", LightSpot},
    {VLightType, "directional", LightDirectional},
    // Vertex formats, combined with |.
    {VFvf, "xyz", FvfXyz},
    {VFvf, "xyzrhw", FvfXyzRhw},
    {VFvf, "xyzb1", FvfXyzB1},
    {VFvf, "xyzb2", FvfXyzB2},
    {VFvf, "xyzb3", FvfXyzB3},
    {VFvf, "xyzb4", FvfXyzB4},
    {VFvf, "xyzb5", FvfXyzB5},
    {VFvf, "xyzw", FvfXyzW},
    {VFvf, "normal", FvfNormal},
    {VFvf, "psize", FvfPSize},
    {VFvf, "diffuse", FvfDiffuse},
    {VFvf, "specular", FvfSpecular},
    {VFvf, "tex0", FvfTex0},
    {VFvf, "tex1", FvfTex1},
    {VFvf, "tex2", FvfTex2},
    {VFvf, "tex3", FvfTex3},
    {VFvf, "tex4", FvfTex4},
    {VFvf, "tex5", FvfTex5},
    {VFvf, "tex6", FvfTex6},
    {VFvf, "tex7", FvfTex7},
    {VFvf, "tex8", FvfTex8},
    {VFvf, "lastbetaubyte4", FvfLastBetaUByte4},
    {VFvf, "lastbetad3dcolor", FvfLastBetaD3dColor},
};

}  // namespace

// Looks a name up in the normalised index, so zenable, ZENABLE and Z_Enable reach the same row. It
// returns false for an unknown name without writing to info, so the caller must check the result
// before reading info. States of kind Ignored return true, which keeps them distinct from misspelt
// ones.
bool FindState(const std::string& name, StateInfo* info) {
    // Passes and sampler blocks look their states up on every Begin and BeginPass: the table is
    // indexed by normalised name once (the first entry of a name wins, as a search in order would).
    static const std::unordered_map<std::string, const StateName*> byName = [] {
        // The map holds pointers into States, which lives as long as the program, so they stay
        // valid. As a function-local static it is built on the first call, and the language
        // guarantees that only one thread builds it while others wait.
        std::unordered_map<std::string, const StateName*> m;
        // emplace leaves an existing key alone, which is what lets the first row win. Assigning
        // through the subscript operator would let the last one win instead.
        for (const StateName& s : States) m.emplace(Normal(s.name), &s);
        return m;
    }();
    // The same Normal has to be applied here as when the index was built, or names with capitals
    // or underscores would miss.
    const auto found = byName.find(Normal(name));
    if (found == byName.end()) return false;
    const StateName& s = *found->second;
    info->kind = s.kind;
    info->id = s.id;
    info->values = s.values;
    info->isFloat = s.isFloat;
    info->components = s.components;
    // Says whether the state takes an index in brackets, such as a stage, a sampler, a light or a
    // register. Of the transforms only world and texture do; view and projection don't. A new
    // StateKind that takes an index has to be added here, as it would otherwise count as not
    // indexed.
    info->indexed = s.kind == StateKind::TextureStage || s.kind == StateKind::Sampler ||
                    s.kind == StateKind::Texture || s.kind == StateKind::SamplerBind ||
                    s.kind == StateKind::LightEnable || s.kind == StateKind::Light ||
                    s.kind == StateKind::VertexConstant || s.kind == StateKind::PixelConstant ||
                    (s.kind == StateKind::Transform && (s.id == TsWorld || s.id == TsTexture0));
    return true;
}

// Resolves one word for a state already filled in by FindState; only state.values is used. Flags
// joined with | have to be split by the caller, since red|green as a whole matches no row. On
// false, value is left as it was.
bool FindStateValue(const StateInfo& state, const std::string& name, uint32_t* value) {
    // A copy, because the prefix is cut from it and it is then normalised while the caller's
    // string stays as it is.
    std::string n = name;
    // "D3DBLEND_SRCALPHA" and friends: the part after the kind's prefix.
    if (n.size() > 4 && (n.compare(0, 3, "D3D") == 0 || n.compare(0, 3, "d3d") == 0)) {
        // The prefix has to be cut before Normal runs, since Normal removes the underscore that
        // marks its end. Only the first underscore counts: D3DFVF_LASTBETA_UBYTE4 is cut at
        // position 6 to LASTBETA_UBYTE4, which then normalises to lastbetaubyte4.
        size_t u = n.find('_');
        // A name that starts with D3D but has no underscore is kept whole and compared as it is.
        if (u != std::string::npos) n = n.substr(u + 1);
    }
    n = Normal(n);
    // A plain scan of the table that tests the list before the text, so the cheap number
    // comparison rules out most rows. For D3DCMP_LESSEQUAL on ZFunc, n is lessequal and only the
    // VCmp rows are compared as text.
    for (const ValueName& v : ValueNames)
        if (v.values == state.values && n == v.name) {
            *value = v.value;
            return true;
        }
    // Reached when the state's own list has no such word. It lets true and false stand for 1 and 0
    // on any state, so AlphaRef, which has no list, accepts true as 1. It comes after the scan so
    // that a list with its own true or false, as VBool and VZBuffer have, takes precedence.
    if (n == "true" || n == "false") {
        *value = n == "true";
        return true;
    }
    // The word belongs neither to the state's list nor to the two general ones. Numbers written as
    // text also end here, as nothing in this function parses them.
    return false;
}

}  // namespace korvo::effect::detail
