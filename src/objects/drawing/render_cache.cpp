// The object renderer's render-state cache and the device state of its layers: the cache of
// device values, the reset at the start of every layer, invalidation, the restore at the end of
// every layer, and the translation of a mesh's render settings, material, streams, vertex format
// and texture slots into device state that goes out only where it differs from the cache.
#include <bit>
#include <cstring>

#include "camera/camera_record.h"
#include "objects/core/tables_internal.h"
#include "objects/drawing/draw_internal.h"

namespace korvo::objects {

namespace {

// Float-valued render states travel to the device as 32-bit integers with the same bit pattern, so
// a numeric cast would be wrong: 1.0f must go out as 0x3F800000, not as 1. The bits of 0.0f are
// plain 0, which is why the depth bias resets can pass 0 directly.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Copies the raw bytes, so both matrix types must keep the same element order and float size; a
// change to either layout breaks this without a compile error.
gfx::Matrix ToDevice(const math::Matrix& m) {
    gfx::Matrix g;
    std::memcpy(&g, &m, sizeof g);
    return g;
}

// Compares bytes, not numbers: 0.0f and -0.0f count as different. That errs on the harmless side,
// since a false mismatch costs one redundant device call and never skips a needed one.
bool SameMatrix(const gfx::Matrix& a, const gfx::Matrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameMaterial(const gfx::Material& a, const gfx::Material& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The module's device takes precedence, and Device() is asked only when the module has none. The
// result can still be null, so the callers test it before touching the cache.
gfx::Device* DrawDevice() {
    gfx::Device* d = Module().device;
    return d ? d : Device();
}

// Gives 0 when the camera service is not connected or camera 0 has no record.
float CameraZeroFov() {
    const CameraServices& c = Module().cameras;
    const camera::CameraRecord* r = c.GetCameraRecord ? c.GetCameraRecord(0) : nullptr;
    return r ? r->fov : 0.0f;
}

// Blend factors of the ghost modes 0 to 5 (source, destination).
constexpr uint32_t GhostBlend[6][2] = {
    {gfx::BlendOne, gfx::BlendInvSrcColor},    {gfx::BlendZero, gfx::BlendSrcColor},
    {gfx::BlendSrcColor, gfx::BlendOne},       {gfx::BlendSrcAlpha, gfx::BlendSrcAlpha},
    {gfx::BlendSrcColor, gfx::BlendDestColor}, {gfx::BlendDestColor, gfx::BlendSrcColor},
};

}  // namespace

// ---- The cache of device values ---------------------------------------------------------------------

void DeviceStateCache::Forget() {
    // A pinned state stays known through the reset, because its value has to hold until Unpin; the
    // other states become unknown and go out again on their next set. Only the flags change here,
    // the stored values stay behind unused.
    for (uint32_t s = 0; s < gfx::RenderStateCount; ++s) rsKnown[s] = rsPinned[s];
    std::memset(tssKnown, 0, sizeof tssKnown);
    std::memset(ssKnown, 0, sizeof ssKnown);
    std::memset(textureKnown, 0, sizeof textureKnown);
    std::memset(textureTransformKnown, 0, sizeof textureTransformKnown);
    worldKnown = materialKnown = streamKnown = indicesKnown = inputKnown = 0;
    vertexShaderKnown = pixelShaderKnown = 0;
}

// Lifts the pins but keeps the values as known. The device still holds them, so the next set of a
// different value goes out and an equal one is still skipped.
void DeviceStateCache::Unpin() { std::memset(rsPinned, 0, sizeof rsPinned); }

// The pattern shared by the setters below: skip a value the device is known to hold, otherwise
// send it and record it. A refused call leaves the entry unknown, so the same value is tried again
// next time instead of being taken as set.
gfx::Result DeviceStateCache::SetRenderState(gfx::Device* d, gfx::RenderState state, uint32_t value) {
    // A state number beyond the arrays bypasses the cache and goes straight to the device;
    // indexing with it would run past the end.
    if (state >= gfx::RenderStateCount) return d->SetRenderState(state, value);
    // A pinned state swallows the request and still reports Ok, so a caller cannot tell from the
    // result that its value was not applied. This is how mesh settings are kept from disturbing a
    // pinned state.
    if (rsPinned[state] || (rsKnown[state] && rs[state] == value)) return gfx::Ok;
    const gfx::Result r = d->SetRenderState(state, value);
    rs[state] = value;
    rsKnown[state] = gfx::Succeeded(r);
    return r;
}

gfx::Result DeviceStateCache::Pin(gfx::Device* d, gfx::RenderState state, uint32_t value) {
    if (state >= gfx::RenderStateCount) return d->SetRenderState(state, value);
    // The old pin has to come off first, or SetRenderState would return at once and pinning a
    // state a second time with a new value would change nothing.
    rsPinned[state] = 0;
    const gfx::Result r = SetRenderState(d, state, value);
    rsPinned[state] = 1;
    rsKnown[state] = 1;
    return r;
}

gfx::Result DeviceStateCache::SetTextureStageState(gfx::Device* d, uint32_t stage,
                                                   gfx::TextureStageState type, uint32_t value) {
    if (stage >= Stages || type >= gfx::TextureStageStateCount)
        return d->SetTextureStageState(stage, type, value);
    if (tssKnown[stage][type] && tss[stage][type] == value) return gfx::Ok;
    const gfx::Result r = d->SetTextureStageState(stage, type, value);
    tss[stage][type] = value;
    tssKnown[stage][type] = gfx::Succeeded(r);
    return r;
}

gfx::Result DeviceStateCache::SetSamplerState(gfx::Device* d, uint32_t sampler, gfx::SamplerState type,
                                              uint32_t value) {
    if (sampler >= Stages || type >= gfx::SamplerStateCount) return d->SetSamplerState(sampler, type, value);
    if (ssKnown[sampler][type] && ss[sampler][type] == value) return gfx::Ok;
    const gfx::Result r = d->SetSamplerState(sampler, type, value);
    ss[sampler][type] = value;
    ssKnown[sampler][type] = gfx::Succeeded(r);
    return r;
}

gfx::Result DeviceStateCache::SetTexture(gfx::Device* d, uint32_t stage, gfx::BaseTexture* t) {
    if (stage >= Stages) return d->SetTexture(stage, t);
    // Textures are compared by pointer, and null is remembered like any other value, so clearing
    // an already empty stage costs no device call.
    if (textureKnown[stage] && texture[stage] == t) return gfx::Ok;
    const gfx::Result r = d->SetTexture(stage, t);
    texture[stage] = t;
    textureKnown[stage] = gfx::Succeeded(r);
    return r;
}

// The cache can only vouch for world matrices set through here; after a direct SetTransform on the
// device the stored copy is stale until Forget.
gfx::Result DeviceStateCache::SetWorld(gfx::Device* d, const gfx::Matrix& m) {
    if (worldKnown && SameMatrix(world, m)) return gfx::Ok;
    const gfx::Result r = d->SetTransform(gfx::TsWorld, &m);
    world = m;
    worldKnown = gfx::Succeeded(r);
    return r;
}

gfx::Result DeviceStateCache::SetTextureTransform(gfx::Device* d, uint32_t stage, const gfx::Matrix& m) {
    if (stage >= Stages) return d->SetTransform(gfx::TsTexture0 + stage, &m);
    if (textureTransformKnown[stage] && SameMatrix(textureTransform[stage], m)) return gfx::Ok;
    const gfx::Result r = d->SetTransform(gfx::TsTexture0 + stage, &m);
    textureTransform[stage] = m;
    textureTransformKnown[stage] = gfx::Succeeded(r);
    return r;
}

gfx::Result DeviceStateCache::SetMaterial(gfx::Device* d, const gfx::Material& m) {
    if (materialKnown && SameMaterial(material, m)) return gfx::Ok;
    const gfx::Result r = d->SetMaterial(&m);
    material = m;
    materialKnown = gfx::Succeeded(r);
    return r;
}

gfx::Result DeviceStateCache::SetStream(gfx::Device* d, gfx::VertexBuffer* buffer, uint32_t s) {
    // Both buffer and stride have to match, since the same buffer read with another stride gives
    // different vertices. The stream offset is always 0: meshes sharing a buffer are told apart by
    // the start values DrawMesh passes to the draw call.
    if (streamKnown && stream == buffer && stride == s) return gfx::Ok;
    const gfx::Result r = d->SetStreamSource(0, buffer, 0, s);
    stream = buffer;
    stride = s;
    streamKnown = gfx::Succeeded(r);
    return r;
}

gfx::Result DeviceStateCache::SetIndices(gfx::Device* d, gfx::IndexBuffer* i) {
    if (indicesKnown && indices == i) return gfx::Ok;
    const gfx::Result r = d->SetIndices(i);
    indices = i;
    indicesKnown = gfx::Succeeded(r);
    return r;
}

// A vertex format code and a vertex declaration replace each other on the device, so both setters
// share the one flag inputKnown and each clears the other's stored value. Without that, switching
// from a declaration back to the previous format would look unchanged and be skipped.
gfx::Result DeviceStateCache::SetFvf(gfx::Device* d, uint32_t f) {
    if (inputKnown && fvf == f && !declaration) return gfx::Ok;
    const gfx::Result r = d->SetFVF(f);
    fvf = f;
    declaration = nullptr;
    inputKnown = gfx::Succeeded(r);
    return r;
}

gfx::Result DeviceStateCache::SetDeclaration(gfx::Device* d, gfx::VertexDeclaration* decl) {
    if (inputKnown && declaration == decl && fvf == 0) return gfx::Ok;
    const gfx::Result r = d->SetVertexDeclaration(decl);
    fvf = 0;
    declaration = decl;
    // A null declaration is never recorded as known, so whichever format or declaration is set
    // next goes out to the device.
    inputKnown = gfx::Succeeded(r) && decl;
    return r;
}

gfx::Result DeviceStateCache::SetVertexShader(gfx::Device* d, gfx::VertexShader* s) {
    // Null is a valid value here and means fixed-function vertex processing; the first null after
    // Forget still goes out, because the flag is tested before the pointer.
    if (vertexShaderKnown && vertexShader == s) return gfx::Ok;
    const gfx::Result r = d->SetVertexShader(s);
    vertexShader = s;
    vertexShaderKnown = gfx::Succeeded(r);
    return r;
}

gfx::Result DeviceStateCache::SetPixelShader(gfx::Device* d, gfx::PixelShader* s) {
    if (pixelShaderKnown && pixelShader == s) return gfx::Ok;
    const gfx::Result r = d->SetPixelShader(s);
    pixelShader = s;
    pixelShaderKnown = gfx::Succeeded(r);
    return r;
}

// ---- Layer start, invalidation and layer end ------------------------------------------------------

bool CObjectManager::ResetRenderStates() {
    gfx::Device* d = Device();
    if (!d) return false;
    // Other modules drew since the last layer: nothing the cache holds is trusted.
    cache.Forget();
    // Ambient and fog colour are read from the device, not the cache, since other code may have
    // set them. ApplyMeshStates uses both as the layer's defaults and EndLayer puts them back.
    d->GetRenderState(gfx::RsAmbient, &savedAmbient);
    d->GetRenderState(gfx::RsFogColor, &savedFogColour);
    DeviceStateCache& c = cache;
    c.SetRenderState(d, gfx::RsFillMode, gfx::FillSolid);
    c.SetRenderState(d, gfx::RsLighting, 1);
    c.SetRenderState(d, gfx::RsFogEnable, 0);
    // Writes back the value just read: the device does not change, but the cache now knows it and
    // can skip it for meshes that use the layer's ambient.
    c.SetRenderState(d, gfx::RsAmbient, savedAmbient);
    c.SetRenderState(d, gfx::RsAlphaTestEnable, 0);
    c.SetRenderState(d, gfx::RsAlphaFunc, gfx::CmpAlways);
    c.SetRenderState(d, gfx::RsDepthBias, 0);
    c.SetRenderState(d, gfx::RsZEnable, 1);
    c.SetRenderState(d, gfx::RsZWriteEnable, 1);
    c.SetRenderState(d, gfx::RsAlphaBlendEnable, 0);
    c.SetRenderState(d, gfx::RsSlopeScaleDepthBias, 0);
    // By default the diffuse colour comes from the vertices, while specular, ambient and emissive
    // come from the material. ApplyMeshMaterial switches only the diffuse source, and relies on
    // the other three staying as set here.
    c.SetRenderState(d, gfx::RsColorVertex, 1);
    c.SetRenderState(d, gfx::RsDiffuseMaterialSource, gfx::McsColor1);
    c.SetRenderState(d, gfx::RsSpecularMaterialSource, gfx::McsMaterial);
    c.SetRenderState(d, gfx::RsAmbientMaterialSource, gfx::McsMaterial);
    c.SetRenderState(d, gfx::RsEmissiveMaterialSource, gfx::McsMaterial);
    c.SetRenderState(d, gfx::RsSpecularEnable, 1);
    // A refused material ends the reset early, with the texture stages and the field-of-view
    // bookkeeping below not yet done, so false means the layer is not set up.
    if (gfx::Failed(c.SetMaterial(d, defaultMaterial))) return false;
    for (uint32_t s = 0; s < DeviceStateCache::Stages; ++s) {
        c.SetSamplerState(d, s, gfx::SampAddressU, gfx::AddrWrap);
        c.SetSamplerState(d, s, gfx::SampAddressV, gfx::AddrWrap);
        c.SetSamplerState(d, s, gfx::SampMagFilter, gfx::TexfLinear);
        c.SetSamplerState(d, s, gfx::SampMinFilter, gfx::TexfLinear);
        c.SetSamplerState(d, s, gfx::SampMipFilter, gfx::TexfLinear);
        // Each stage starts out reading the texture coordinate set of its own number,
        // untransformed; ApplyTextureStages changes this per slot.
        c.SetTextureStageState(d, s, gfx::TssTexCoordIndex, s);
        c.SetTextureStageState(d, s, gfx::TssTextureTransformFlags, gfx::TtffDisable);
        if (s == 0) {
            c.SetTextureStageState(d, 0, gfx::TssColorOp, gfx::TopModulate);
            c.SetTextureStageState(d, 0, gfx::TssColorArg1, gfx::TaTexture);
            c.SetTextureStageState(d, 0, gfx::TssColorArg2, gfx::TaDiffuse);
        } else {
            // Texture blending stops at the first disabled stage, so by default only stage 0
            // contributes, as texture times diffuse colour.
            c.SetTextureStageState(d, s, gfx::TssColorOp, gfx::TopDisable);
        }
    }
    // All stages above 0 were just disabled, so the first mesh has no leftovers of an earlier mesh
    // to switch off.
    stageCount = 0;
    cameraZeroFov = CameraZeroFov();
    // 0 means that no field of view has to be undone; EndLayer restores cameraZeroFov only when
    // this has become nonzero.
    lastObjectFov = 0;
    return true;
}

void CObjectManager::InvalidateStateCache() {
    cache.Forget();
    stageCount = 0;
    // Comes after Forget, so the cull mode is unknown by now and really goes out to the device,
    // unless it is pinned.
    RestoreDefaultCull();
}

void CObjectManager::RestoreDefaultCull() {
    // defaultCullMode is what ApplyMeshStates gives to culled meshes without a direction of their
    // own, so resetting it affects the meshes drawn afterwards as well as the device. The field is
    // reset even when there is no device.
    defaultCullMode = baseCullMode;
    if (gfx::Device* d = Device()) cache.SetRenderState(d, gfx::RsCullMode, defaultCullMode);
}

void CObjectManager::EndLayer() {
    gfx::Device* d = DrawDevice();
    if (!d) return;
    DeviceStateCache& c = cache;
    // Must come before the restores below: SetRenderState ignores pinned states, so a pinned
    // ambient or fog colour would otherwise not be put back.
    c.Unpin();  // a stencil layer's states end with it
    c.SetPixelShader(d, nullptr);
    for (uint32_t s = 0; s < 7; ++s) {
        c.SetSamplerState(d, s, gfx::SampMagFilter, gfx::TexfLinear);
        c.SetSamplerState(d, s, gfx::SampMinFilter, gfx::TexfLinear);
        c.SetSamplerState(d, s, gfx::SampMipFilter, gfx::TexfLinear);
        c.SetTextureStageState(d, s, gfx::TssTexCoordIndex, s);
        if (s == 0) {
            c.SetTextureStageState(d, 0, gfx::TssColorOp, gfx::TopModulate);
            c.SetTextureStageState(d, 0, gfx::TssColorArg1, gfx::TaTexture);
            c.SetTextureStageState(d, 0, gfx::TssColorArg2, gfx::TaDiffuse);
        } else {
            c.SetTextureStageState(d, s, gfx::TssColorOp, gfx::TopDisable);
        }
    }
    c.SetRenderState(d, gfx::RsAmbient, savedAmbient);
    c.SetRenderState(d, gfx::RsFogColor, savedFogColour);
    if (lastObjectFov != 0) {
        // The camera service may be absent; the marker is cleared either way, so the restore is
        // attempted once per layer.
        if (auto set = Module().cameras.SetCurrentCameraFOV) set(cameraZeroFov);
        lastObjectFov = 0;
    }
}

// ---- A mesh's settings ------------------------------------------------------------------------------

bool CObjectManager::ApplyMeshStates(const MeshRecord* m) {
    // Results of the single state calls are not checked: a refused one stays unknown in the cache
    // and is sent again for the next mesh. Only a missing device or mesh, or a refused material,
    // stops the draw.
    gfx::Device* d = DrawDevice();
    if (!d || !m) return false;
    DeviceStateCache& c = cache;
    c.SetRenderState(d, gfx::RsFillMode, m->wireframe ? gfx::FillWireframe : gfx::FillSolid);
    c.SetRenderState(d, gfx::RsLighting, m->lighting ? 1 : 0);
    // The stored direction counts only while culling is on: switched off, nothing is culled.
    uint32_t cull = gfx::CullNone;
    if (m->culling) {
        // Directions 2 and 3 choose counter-clockwise and clockwise culling; any other value takes
        // the default cull mode.
        cull = defaultCullMode;
        if (m->cullDirection == 2) cull = gfx::CullCCW;
        if (m->cullDirection == 3) cull = gfx::CullCW;
    }
    c.SetRenderState(d, gfx::RsCullMode, cull);
    const CoreData* core = Module().core;
    // With the global fog off, both fog states are left untouched, whatever the mesh's own fog
    // flag says.
    if (core && core->fogEnabled == 1) {
        c.SetRenderState(d, gfx::RsFogEnable, m->fog ? 1 : 0);
        // Fog over a ghosted mesh would light it up: its fog is black.
        c.SetRenderState(d, gfx::RsFogColor, m->fog && m->ghost ? 0u : savedFogColour);
    }
    uint32_t ambient = savedAmbient;
    // A mesh that opts out of the scene's ambient gets full white if its first slot has an image
    // or texture, so the texture shows at full brightness, and black if it has none.
    if (!m->ambient) {
        const bool textured =
            m->textures && m->textureCount > 0 && (m->textures[0].imageNumber != 0 || m->textures[0].texture);
        ambient = textured ? 0xFFFFFFFFu : 0u;
    }
    c.SetRenderState(d, gfx::RsAmbient, ambient);
    if (m->transparency) {
        c.SetRenderState(d, gfx::RsAlphaBlendEnable, 1);
        c.SetRenderState(d, gfx::RsSrcBlend, gfx::BlendSrcAlpha);
        c.SetRenderState(d, gfx::RsDestBlend, gfx::BlendInvSrcAlpha);
        c.SetRenderState(d, gfx::RsAlphaTestEnable, 1);
        if (m->alphaTestMode == 0) {
            // Greater than 0 drops only the fully transparent pixels; every other alpha value is
            // blended.
            c.SetRenderState(d, gfx::RsAlphaFunc, gfx::CmpGreater);
            c.SetRenderState(d, gfx::RsAlphaRef, 0);
        } else {
            // The threshold follows the mesh's alpha, at about half its value, so that fading the
            // mesh does not push all its pixels below a fixed limit. The top byte of alphaFactor
            // is scaled to 0..128: 0xFF gives 128, and 0x80 gives 128 / 255 * 128 = 64.25, cut to
            // 64. Without an alpha factor the limit is 207.
            const uint32_t ref =
                m->alphaFactorOn == 1 ? uint32_t(float(m->alphaFactor >> 24) / 255.0f * 128.0f) : 207u;
            c.SetRenderState(d, gfx::RsAlphaFunc, gfx::CmpGreaterEqual);
            c.SetRenderState(d, gfx::RsAlphaRef, ref);
        }
    } else {
        c.SetRenderState(d, gfx::RsAlphaBlendEnable, m->ghost ? 1 : 0);
        c.SetRenderState(d, gfx::RsAlphaTestEnable, 0);
        c.SetRenderState(d, gfx::RsAlphaFunc, gfx::CmpAlways);
    }
    // Runs after the transparency branch on purpose: for a mesh with both settings, the ghost
    // factors replace the source-alpha pair, while the alpha test set above stays on.
    if (m->ghost) {
        c.SetRenderState(d, gfx::RsAlphaBlendEnable, 1);
        // A mode outside the table keeps whatever factors are set.
        if (m->ghostMode >= 0 && m->ghostMode <= 5) {
            c.SetRenderState(d, gfx::RsSrcBlend, GhostBlend[m->ghostMode][0]);
            c.SetRenderState(d, gfx::RsDestBlend, GhostBlend[m->ghostMode][1]);
        }
    }
    c.SetRenderState(d, gfx::RsZWriteEnable, m->zWrite ? 1 : 0);
    // The bias values go out as float bits, and switching the bias off writes 0 so that the
    // previous mesh's bias does not carry over.
    c.SetRenderState(d, gfx::RsDepthBias, m->depthBiasOn ? Bits(m->depthBias) : 0u);
    c.SetRenderState(d, gfx::RsSlopeScaleDepthBias, m->depthBiasOn ? Bits(m->slopeScaleDepthBias) : 0u);
    c.SetRenderState(d, gfx::RsZEnable, m->zRead ? 1 : 0);
    if (!ApplyMeshMaterial(m)) return false;
    // The level-of-detail bias is applied to sampler 0 only; further stages keep theirs.
    c.SetSamplerState(d, 0, gfx::SampMipMapLodBias, Bits(m->mipmapLodBias));
    return true;
}

// An explicit material wins over the mesh's own, which counts only while materialOn is set;
// otherwise the default material is used. DrawMesh passes one for each material range, while
// ApplyMeshStates passes none.
bool CObjectManager::ApplyMeshMaterial(const MeshRecord* m, const Material* material) {
    gfx::Device* d = DrawDevice();
    if (!d || !m) return false;
    DeviceStateCache& c = cache;
    if (material || m->materialOn) {
        // With a material in force, its diffuse colour has to replace the vertex colours; both
        // states are switched back below for meshes without one.
        c.SetRenderState(d, gfx::RsColorVertex, 0);
        c.SetRenderState(d, gfx::RsDiffuseMaterialSource, gfx::McsMaterial);
        return gfx::Succeeded(c.SetMaterial(d, material ? *material : m->material));
    }
    c.SetRenderState(d, gfx::RsColorVertex, 1);
    c.SetRenderState(d, gfx::RsDiffuseMaterialSource, gfx::McsColor1);
    return gfx::Succeeded(c.SetMaterial(d, defaultMaterial));
}

bool CObjectManager::SetMeshStreams(const MeshRecord* m) {
    gfx::Device* d = DrawDevice();
    const MeshBufferBinding* b = m ? m->binding : nullptr;
    if (!d || !b || !b->vertexBuffer) return false;
    if (gfx::Failed(cache.SetStream(d, b->vertexBuffer, b->vertexSize))) return false;
    // Indices are bound only when the mesh has them. Without an index buffer the old binding may
    // stay, because DrawMesh then uses the non-indexed draw, which ignores it.
    if (b->indexBuffer && gfx::Failed(cache.SetIndices(d, b->indexBuffer))) return false;
    return true;
}

bool CObjectManager::SetMeshShaderAndFormat(const MeshRecord* m) {
    gfx::Device* d = DrawDevice();
    if (!d || !m) return false;
    // The shader counts only while hasEffect is set; otherwise null goes out, so a shader left by
    // the previous mesh does not process this one.
    gfx::VertexShader* shader = m->hasEffect ? m->vertexShader : nullptr;
    if (gfx::Failed(cache.SetVertexShader(d, shader))) return false;
    // NOTE: setting FVF 0 after a declaration would take the declaration away again: a mesh in a
    // declaration sets only that.
    if ((shader && m->declarationObject) || m->fvf == 0)
        return gfx::Succeeded(cache.SetDeclaration(d, m->declarationObject));
    return gfx::Succeeded(cache.SetFvf(d, m->fvf));
}

bool CObjectManager::ApplyTextureStages(const MeshRecord* m) {
    gfx::Device* d = DrawDevice();
    if (!d || !m) return false;
    DeviceStateCache& c = cache;
    const uint32_t count = m->textures ? m->textureCount : 0;
    // Switches off the stages the previous mesh used beyond this one's count: after a mesh with 3
    // slots, a mesh with 1 disables stages 1 and 2. Otherwise the old textures would be blended
    // into this mesh.
    for (uint32_t s = count; s < stageCount && s < DeviceStateCache::Stages; ++s)
        c.SetTextureStageState(d, s, gfx::TssColorOp, gfx::TopDisable);
    // The stages a mesh without slots leaves are disabled too (stage 0 draws the diffuse colour).
    if (count == 0) c.SetTextureStageState(d, 0, gfx::TssColorOp, gfx::TopDisable);
    for (uint32_t i = 0; i < count; ++i) {
        const TextureSlot& t = m->textures[i];
        const uint32_t s = t.stage;
        // A slot whose stage lies outside the cached range is skipped whole, so the code below can
        // index by stage freely.
        if (s >= DeviceStateCache::Stages) continue;
        c.SetSamplerState(d, s, gfx::SampAddressU, t.addressU);
        c.SetSamplerState(d, s, gfx::SampAddressV, t.addressV);
        c.SetSamplerState(d, s, gfx::SampMagFilter, t.magFilter);
        c.SetSamplerState(d, s, gfx::SampMinFilter, t.minFilter);
        c.SetSamplerState(d, s, gfx::SampMipFilter, t.mipFilter);
        // A pixel shader replaces the fixed-function blending, so only the sampler settings above
        // matter and the rest of the slot's stage states is skipped.
        if (m->usesPixelShader) {
            c.SetPixelShader(d, m->pixelShader);
            continue;
        }
        c.SetPixelShader(d, nullptr);
        c.SetTextureStageState(d, s, gfx::TssColorOp, t.colourOp);
        c.SetTextureStageState(d, s, gfx::TssColorArg1, t.colourArg1);
        // While textureFactorOverride is on, stage 0 combines with the texture factor in place of
        // the slot's second argument; later stages are not affected.
        c.SetTextureStageState(d, s, gfx::TssColorArg2,
                               s == 0 && textureFactorOverride ? uint32_t(gfx::TaTFactor) : t.colourArg2);
        // While instanceAlphaOverride is on, the alpha stage states and the texture factor are
        // left exactly as they are.
        if (!instanceAlphaOverride) {
            if (m->alphaFactorOn == 1) {
                // The mesh's alpha comes in through the texture factor on the last stage.
                if (s == count - 1) {
                    // For a mesh with one slot, stage 0 is also the last stage: its alpha becomes
                    // the factor's alpha combined with the slot's first colour argument by the
                    // slot's own colour operation.
                    c.SetTextureStageState(d, s, gfx::TssAlphaOp, t.colourOp);
                    c.SetTextureStageState(d, s, gfx::TssAlphaArg2, t.colourArg1);
                }
                c.SetTextureStageState(d, 0, gfx::TssAlphaArg1, gfx::TaTFactor);
                c.SetRenderState(d, gfx::RsTextureFactor, m->alphaFactor);
            } else {
                c.SetTextureStageState(d, s, gfx::TssAlphaOp, t.colourOp);
                c.SetTextureStageState(d, s, gfx::TssAlphaArg1, t.colourArg1);
                c.SetTextureStageState(d, s, gfx::TssAlphaArg2, t.colourArg2);
            }
        }
        switch (t.texCoordMode) {
            case 0:
                c.SetTextureStageState(d, s, gfx::TssTexCoordIndex, s);
                c.SetTextureStageState(d, s, gfx::TssTextureTransformFlags, gfx::TtffDisable);
                break;
            case 1: {
                // Sphere map: camera-space normals scaled into 0..1, on this stage's own transform.
                gfx::Matrix sphere{};
                // Maps each normal component from -1..1 to 0..1 with v flipped: u = 0.5 * x + 0.5
                // and v = -0.5 * y + 0.5. A normal straight at the camera lands in the centre at
                // (0.5, 0.5), one pointing up at (0.5, 0).
                sphere.m[0][0] = 0.5f;
                sphere.m[1][1] = -0.5f;
                sphere.m[2][2] = 1.0f;
                sphere.m[3][0] = 0.5f;
                sphere.m[3][1] = 0.5f;
                sphere.m[3][3] = 1.0f;
                c.SetTextureTransform(d, s, sphere);
                c.SetTextureStageState(d, s, gfx::TssTexCoordIndex, gfx::TciCameraSpaceNormal | s);
                c.SetTextureStageState(d, s, gfx::TssTextureTransformFlags, gfx::TtffCount2);
                break;
            }
            case 2: {
                // Cube reflection: the camera-space reflection turned back into world directions.
                gfx::Matrix view{};
                d->GetTransform(gfx::TsView, &view);
                math::Matrix v, inverse;
                std::memcpy(v.data(), &view, sizeof view);
                if (!math::Inverse(&inverse, nullptr, v)) inverse = math::Identity();
                // Reflection vectors are directions, so the camera's position must not shift them;
                // only the rotation part of the inverse view is kept. A view that cannot be
                // inverted falls back to identity, leaving the reflection in camera space.
                inverse.m[3][0] = inverse.m[3][1] = inverse.m[3][2] = 0;
                inverse.m[3][3] = 1;
                c.SetTextureTransform(d, s, ToDevice(inverse));
                c.SetTextureStageState(d, s, gfx::TssTexCoordIndex, gfx::TciCameraSpaceReflectionVector | s);
                // A cube map is looked up by a three-component direction, so three coordinates are
                // passed on, where the sphere map needs two.
                c.SetTextureStageState(d, s, gfx::TssTextureTransformFlags, gfx::TtffCount3);
                break;
            }
            case 3:
                // The stage reads coordinate set 0 whatever its own number, so several stages can
                // share the first set.
                c.SetTextureStageState(d, s, gfx::TssTexCoordIndex, 0);
                c.SetTextureStageState(d, s, gfx::TssTextureTransformFlags, gfx::TtffDisable);
                break;
            default:
                // Modes 10 to 17 name a coordinate set directly: 12 reads set 2. Any other mode
                // leaves the stage's coordinate states as the last mesh or the layer reset set
                // them.
                if (t.texCoordMode >= 10 && t.texCoordMode <= 17) {
                    c.SetTextureStageState(d, s, gfx::TssTexCoordIndex, t.texCoordMode - 10);
                    c.SetTextureStageState(d, s, gfx::TssTextureTransformFlags, gfx::TtffDisable);
                }
                break;
        }
    }
    // Remembered for the next mesh, whose call uses it to find the stages it has to disable.
    stageCount = count;
    return true;
}

}  // namespace korvo::objects
