// State blocks: a set of states (all, pixel, vertex, or what was recorded between BeginStateBlock
// and EndStateBlock) with their values; Capture takes the device's values, Apply sets them.
#include "platform/gfx/device_impl.h"

namespace korvo::gfx::detail {

// Copies chosen parts of a device's state into a block and later plays them back through the
// device's own setters. What a block holds is decided by its mask, which the Mask functions fill
// for the whole, pixel or vertex kinds; its values are a full state record of which only the
// masked entries mean anything. Capture reads the device's record directly, while Apply calls the
// setters one by one, so each change goes through the same path as one made by the program. The
// mask has to be filled before Capture, and the two must walk the same fields, or a captured value
// would never come back.
StateBlockImpl::StateBlockImpl(DeviceImpl* d) : hold(d), device(d) {}
StateBlockImpl::~StateBlockImpl() = default;

// The count is taken into a local first, because the object and its counter are gone once delete
// has run.
uint32_t StateBlockImpl::Release() {
    uint32_t r = --refs;
    if (r == 0) delete this;
    return r;
}

Result StateBlockImpl::GetDevice(Device** d) { return ShareDevice(device, d); }

// Render states that MaskPixel adds to a block. The fog start, end and density and the shade mode
// also stand in the vertex list, so blocks of either kind hold them. A state missing from both
// lists is held only through MaskAll or by being recorded.
static const uint32_t kPixelRenderStates[] = {RsZEnable,
                                              RsFillMode,
                                              RsShadeMode,
                                              RsZWriteEnable,
                                              RsAlphaTestEnable,
                                              RsLastPixel,
                                              RsSrcBlend,
                                              RsDestBlend,
                                              RsZFunc,
                                              RsAlphaRef,
                                              RsAlphaFunc,
                                              RsDitherEnable,
                                              RsFogStart,
                                              RsFogEnd,
                                              RsFogDensity,
                                              RsAlphaBlendEnable,
                                              RsDepthBias,
                                              RsStencilEnable,
                                              RsStencilFail,
                                              RsStencilZFail,
                                              RsStencilPass,
                                              RsStencilFunc,
                                              RsStencilRef,
                                              RsStencilMask,
                                              RsStencilWriteMask,
                                              RsTextureFactor,
                                              RsWrap0,
                                              RsWrap1,
                                              RsWrap2,
                                              RsWrap3,
                                              RsWrap4,
                                              RsWrap5,
                                              RsWrap6,
                                              RsWrap7,
                                              RsWrap8,
                                              RsWrap9,
                                              RsWrap10,
                                              RsWrap11,
                                              RsWrap12,
                                              RsWrap13,
                                              RsWrap14,
                                              RsWrap15,
                                              RsColorWriteEnable,
                                              RsColorWriteEnable1,
                                              RsColorWriteEnable2,
                                              RsColorWriteEnable3,
                                              RsBlendOp,
                                              RsScissorTestEnable,
                                              RsSlopeScaleDepthBias,
                                              RsAntialiasedLineEnable,
                                              RsTwoSidedStencilMode,
                                              RsCcwStencilFail,
                                              RsCcwStencilZFail,
                                              RsCcwStencilPass,
                                              RsCcwStencilFunc,
                                              RsBlendFactor,
                                              RsSrgbWriteEnable,
                                              RsSeparateAlphaBlendEnable,
                                              RsSrcBlendAlpha,
                                              RsDestBlendAlpha,
                                              RsBlendOpAlpha};

// Render states that MaskVertex adds. The order of entries has no effect, since they only turn
// into bits of the mask, and Capture and Apply walk those bits by rising index.
static const uint32_t kVertexRenderStates[] = {RsCullMode,
                                               RsFogEnable,
                                               RsFogColor,
                                               RsFogTableMode,
                                               RsFogStart,
                                               RsFogEnd,
                                               RsFogDensity,
                                               RsRangeFogEnable,
                                               RsAmbient,
                                               RsColorVertex,
                                               RsFogVertexMode,
                                               RsClipping,
                                               RsLighting,
                                               RsLocalViewer,
                                               RsEmissiveMaterialSource,
                                               RsAmbientMaterialSource,
                                               RsDiffuseMaterialSource,
                                               RsSpecularMaterialSource,
                                               RsVertexBlend,
                                               RsClipPlaneEnable,
                                               RsPointSize,
                                               RsPointSizeMin,
                                               RsPointSpriteEnable,
                                               RsPointScaleEnable,
                                               RsPointScaleA,
                                               RsPointScaleB,
                                               RsPointScaleC,
                                               RsMultiSampleAntialias,
                                               RsMultiSampleMask,
                                               RsPatchEdgeStyle,
                                               RsPointSizeMax,
                                               RsIndexedVertexBlendEnable,
                                               RsTweenFactor,
                                               RsPositionDegree,
                                               RsNormalDegree,
                                               RsMinTessellationLevel,
                                               RsMaxTessellationLevel,
                                               RsAdaptiveTessX,
                                               RsAdaptiveTessY,
                                               RsAdaptiveTessZ,
                                               RsAdaptiveTessW,
                                               RsEnableAdaptiveTessellation,
                                               RsNormalizeNormals,
                                               RsSpecularEnable,
                                               RsShadeMode};

// Marks the whole state. Streams, indices, textures, transforms, viewport, scissor, material and
// clip planes are marked here but by neither MaskPixel nor MaskVertex, so a new field in StateMask
// needs a line here as well as in Capture and Apply.
void MaskAll(StateMask* m) {
    m->rs.set();
    for (auto& t : m->tss) t.set();
    for (auto& s : m->samp) s.set();
    m->tex.set();
    m->transforms.set();
    m->viewport = m->scissor = m->material = m->fvf = m->decl = m->indices = m->nPatch = true;
    m->vertexShader = m->pixelShader = true;
    m->streams.set();
    m->streamFreq.set();
    m->clipPlanes.set();
    // Stands for whatever lights exist at the time of Capture; the per-index set in the mask is
    // then not consulted, so it needs no filling.
    m->allLights = true;
    m->vsF.set(), m->vsI.set(), m->vsB.set();
    m->psF.set(), m->psI.set(), m->psB.set();
}

// Adds bits to the mask without clearing it first, so it expects a fresh one. The exception is the
// pair of texture stage bits it resets: run after MaskVertex on the same mask, it would drop them
// again.
void MaskPixel(StateMask* m) {
    for (uint32_t s : kPixelRenderStates) m->rs.set(s);
    for (auto& t : m->tss) {
        t.set();
        // These two stage states belong to the vertex half and are marked in MaskVertex, so a
        // pixel block leaves the device's values for them alone.
        t.reset(TssTexCoordIndex);
        t.reset(TssTextureTransformFlags);
    }
    for (auto& s : m->samp) s.set();
    m->pixelShader = true;
    m->psF.set(), m->psI.set(), m->psB.set();
}

// Marks the vertex half: its render states, the two stage states left out of MaskPixel, lights,
// vertex format, vertex shader and constants. Stream frequencies are included, but the stream
// buffers, offsets and strides are not.
void MaskVertex(StateMask* m) {
    for (uint32_t s : kVertexRenderStates) m->rs.set(s);
    for (auto& t : m->tss) {
        t.set(TssTexCoordIndex);
        t.set(TssTextureTransformFlags);
    }
    // One sampler state only; MaskPixel marks the complete set for each sampler, this one among
    // them.
    for (auto& s : m->samp) s.set(SampDmapOffset);
    m->fvf = m->decl = m->nPatch = m->vertexShader = true;
    m->streamFreq.set();
    m->allLights = true;
    m->vsF.set(), m->vsI.set(), m->vsB.set();
}

// Shader constants held by a block, register by register.
static void CaptureConstants(const ShaderConstants& d, const StateMask& m, ShaderConstants* v) {
    // Float and integer registers have four components of four bytes, hence the 16 bytes for each.
    // Registers outside the mask keep what the block held before.
    for (uint32_t i = 0; i < VertexConstantsF; ++i)
        if (m.vsF[i]) std::memcpy(v->vsF[i], d.vsF[i], 16);
    for (uint32_t i = 0; i < PixelConstantsF; ++i)
        if (m.psF[i]) std::memcpy(v->psF[i], d.psF[i], 16);
    for (uint32_t i = 0; i < ConstantsI; ++i) {
        if (m.vsI[i]) std::memcpy(v->vsI[i], d.vsI[i], 16);
        if (m.psI[i]) std::memcpy(v->psI[i], d.psI[i], 16);
    }
    // A boolean register is one value rather than four, so plain assignment is enough.
    for (uint32_t i = 0; i < ConstantsB; ++i) {
        if (m.vsB[i]) v->vsB[i] = d.vsB[i];
        if (m.psB[i]) v->psB[i] = d.psB[i];
    }
}

// Sets each run of held registers with one call.
template <size_t N, class T, class Set>
static void ApplyRuns(const std::bitset<N>& held, const T* values, size_t width, Set set) {
    // Walks the bits and groups neighbours, so a block holding many registers costs few calls.
    // With registers 2, 3, 4 and 7 held and a width of 4, it calls set(2, values + 8, 3) and then
    // set(7, values + 28, 1). With no bit held it makes no call.
    for (size_t i = 0; i < N;) {
        if (!held[i]) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < N && held[j]) ++j;
        set(uint32_t(i), values + i * width, uint32_t(j - i));
        // Goes on from the first register after the run; that one is either not held or past the
        // end.
        i = j;
    }
}

static void ApplyConstants(DeviceImpl* d, const ShaderConstants& v, const StateMask& m) {
    // The width counts array elements per register, not bytes: 4 for float and integer registers,
    // 1 for booleans. Taking the address of the first element relies on the registers lying next
    // to each other in memory, as they do in a plain two-dimensional array.
    ApplyRuns(m.vsF, &v.vsF[0][0], 4,
              [&](uint32_t s, const float* p, uint32_t n) { d->SetVertexShaderConstantF(s, p, n); });
    ApplyRuns(m.vsI, &v.vsI[0][0], 4,
              [&](uint32_t s, const int32_t* p, uint32_t n) { d->SetVertexShaderConstantI(s, p, n); });
    ApplyRuns(m.vsB, &v.vsB[0], 1,
              [&](uint32_t s, const int32_t* p, uint32_t n) { d->SetVertexShaderConstantB(s, p, n); });
    ApplyRuns(m.psF, &v.psF[0][0], 4,
              [&](uint32_t s, const float* p, uint32_t n) { d->SetPixelShaderConstantF(s, p, n); });
    ApplyRuns(m.psI, &v.psI[0][0], 4,
              [&](uint32_t s, const int32_t* p, uint32_t n) { d->SetPixelShaderConstantI(s, p, n); });
    ApplyRuns(m.psB, &v.psB[0], 1,
              [&](uint32_t s, const int32_t* p, uint32_t n) { d->SetPixelShaderConstantB(s, p, n); });
}

// Refreshes the values under the mask and leaves the mask itself as it is, so a block can be
// captured again and again with the same set of states.
Result StateBlockImpl::Capture() {
    // While the device is recording, the capture is refused before anything in the block has
    // changed.
    if (device->recorder) return ErrInvalidCall;
    const StateRecord& d = device->st;
    StateRecord& v = values;
    for (size_t i = 0; i < 256; ++i)
        if (mask.rs[i]) v.rs[i] = d.rs[i];
    for (uint32_t s = 0; s < MaxTextureStages; ++s)
        for (uint32_t t = 0; t < TextureStageStateCount; ++t)
            if (mask.tss[s][t]) v.tss[s][t] = d.tss[s][t];
    // Sampler states and textures share the slot number but have separate bits: a pixel block
    // holds sampler states without the textures bound beside them.
    for (uint32_t s = 0; s < SamplerSlotCount; ++s) {
        for (uint32_t t = 0; t < SamplerStateCount; ++t)
            if (mask.samp[s][t]) v.samp[s][t] = d.samp[s][t];
        if (mask.tex[s]) v.tex[s] = d.tex[s];
    }
    for (size_t i = 0; i < TransformSlots; ++i)
        if (mask.transforms[i]) v.transforms[i] = d.transforms[i];
    if (mask.viewport) v.viewport = d.viewport;
    if (mask.scissor) v.scissor = d.scissor;
    if (mask.material) v.material = d.material;
    if (mask.fvf) v.fvf = d.fvf;
    if (mask.decl) v.decl = d.decl;
    if (mask.indices) v.indices = d.indices;
    if (mask.nPatch) v.nPatchMode = d.nPatchMode;
    if (mask.vertexShader) v.vertexShader = d.vertexShader;
    if (mask.pixelShader) v.pixelShader = d.pixelShader;
    for (uint32_t s = 0; s < MaxStreams; ++s) {
        // Buffer, offset and stride go under one bit because SetStreamSource takes them together;
        // the frequency has its own setter and so its own bit.
        if (mask.streams[s]) {
            v.streams[s].buffer = d.streams[s].buffer;
            v.streams[s].offset = d.streams[s].offset;
            v.streams[s].stride = d.streams[s].stride;
        }
        if (mask.streamFreq[s]) v.streams[s].freq = d.streams[s].freq;
    }
    for (uint32_t i = 0; i < 6; ++i)
        if (mask.clipPlanes[i]) std::memcpy(v.clipPlanes[i], d.clipPlanes[i], 16);
    CaptureConstants(d.constants, mask, &v.constants);
    // The whole map is replaced, so a light that the device does not have also disappears from the
    // block.
    if (mask.allLights) {
        v.lights = d.lights;
    } else {
        // Only the indexes matter here. A light the device has not defined is skipped: the block
        // keeps its earlier value for it, or has none, and Apply then sends nothing for that
        // index.
        for (auto& [index, held] : mask.lights) {
            auto it = d.lights.find(index);
            if (it != d.lights.end()) v.lights[index] = it->second;
        }
    }
    return Ok;
}

// Sends the held values to the device in a fixed order. The setters' results are not collected, so
// one refused value does not stop those after it, and the call returns Ok.
Result StateBlockImpl::Apply() {
    DeviceImpl* d = device;
    const StateRecord& v = values;
    // After MaskAll each of the 256 indexes is sent, including numbers that name no render state,
    // so SetRenderState has to cope with them.
    for (size_t i = 0; i < 256; ++i)
        if (mask.rs[i]) d->SetRenderState(RenderState(i), v.rs[i]);
    for (uint32_t s = 0; s < MaxTextureStages; ++s)
        for (uint32_t t = 0; t < TextureStageStateCount; ++t)
            if (mask.tss[s][t]) d->SetTextureStageState(s, TextureStageState(t), v.tss[s][t]);
    for (uint32_t s = 0; s < SamplerSlotCount; ++s) {
        // Turns the storage slot back into the sampler number the setters take. Slots 0 to 15 are
        // their own number, 16 is the displacement map sampler, and from 17 on come the vertex
        // texture samplers: slot 18 gives VertexTextureSampler0 + 1.
        uint32_t sampler = s < 16 ? s : (s == 16 ? DmapSampler : VertexTextureSampler0 + s - 17);
        // Starts at 1, unlike the loop in Capture, so that entry 0, which MaskAll and MaskPixel
        // mark with the others, is not passed on as a sampler state.
        for (uint32_t t = 1; t < SamplerStateCount; ++t)
            if (mask.samp[s][t]) d->SetSamplerState(sampler, SamplerState(t), v.samp[s][t]);
        if (mask.tex[s]) d->SetTexture(sampler, v.tex[s].get());
    }
    // Transforms are stored by compact slot, so the slot is turned back into the state number that
    // SetTransform expects.
    for (size_t i = 0; i < TransformSlots; ++i)
        if (mask.transforms[i]) d->SetTransform(TransformStateOfSlot(int(i)), &v.transforms[i]);
    if (mask.viewport) {
        // A viewport that no longer fits the render target is not applied.
        d->SetViewport(&v.viewport);
    }
    if (mask.scissor) d->SetScissorRect(&v.scissor);
    if (mask.material) d->SetMaterial(&v.material);
    // At most one of the two is sent, so neither can override the other. A held declaration wins
    // if it is not null; with a null one the block falls back to its vertex format code, provided
    // that is held too.
    if (mask.decl && v.decl)
        d->SetVertexDeclaration(v.decl.get());
    else if (mask.fvf)
        d->SetFVF(v.fvf);
    if (mask.indices) d->SetIndices(v.indices.get());
    if (mask.nPatch) d->SetNPatchMode(v.nPatchMode);
    if (mask.vertexShader) d->SetVertexShader(v.vertexShader.get());
    if (mask.pixelShader) d->SetPixelShader(v.pixelShader.get());
    for (uint32_t s = 0; s < MaxStreams; ++s) {
        if (mask.streams[s])
            d->SetStreamSource(s, v.streams[s].buffer.get(), v.streams[s].offset, v.streams[s].stride);
        if (mask.streamFreq[s]) d->SetStreamSourceFreq(s, v.streams[s].freq);
    }
    for (uint32_t i = 0; i < 6; ++i)
        if (mask.clipPlanes[i]) d->SetClipPlane(i, v.clipPlanes[i]);
    // Walks the stored lights rather than the mask, so an index that was marked but never captured
    // is passed over.
    for (auto& [index, slot] : v.lights) {
        if (!mask.allLights && !mask.lights.count(index)) continue;
        // The light's data goes in before its switch, so the index is defined by the time it is
        // enabled. LightEnable is called for disabled lights too, which turns off a light that has
        // been enabled since the capture.
        d->SetLight(index, &slot.light);
        d->LightEnable(index, slot.enabled);
    }
    ApplyConstants(d, v.constants, mask);
    return Ok;
}

}  // namespace korvo::gfx::detail
