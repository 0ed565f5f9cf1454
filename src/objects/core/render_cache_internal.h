// The object renderer's cache of the device state it set last: render states, texture-stage and
// sampler states, textures, the world and texture transforms, the material, the vertex stream,
// indices, vertex format and shaders. A value goes to the device only when it differs from the
// cached one or is not known. Forgetting makes every value unknown (another module may have
// drawn since). Pinned render states keep the value a stencil layer chose: the meshes drawn in
// that layer cannot change them.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/gfx/gfx.h"

namespace korvo::objects {

class DeviceStateCache {
  public:
    static constexpr uint32_t Stages = gfx::MaxTextureStages;

    void Forget();
    void Unpin();

    gfx::Result SetRenderState(gfx::Device* d, gfx::RenderState state, uint32_t value);
    // Sets the value and holds it until Unpin (Forget keeps the pin and the value known).
    gfx::Result Pin(gfx::Device* d, gfx::RenderState state, uint32_t value);
    gfx::Result SetTextureStageState(gfx::Device* d, uint32_t stage, gfx::TextureStageState type,
                                     uint32_t value);
    gfx::Result SetSamplerState(gfx::Device* d, uint32_t sampler, gfx::SamplerState type, uint32_t value);
    gfx::Result SetTexture(gfx::Device* d, uint32_t stage, gfx::BaseTexture* texture);
    gfx::Result SetWorld(gfx::Device* d, const gfx::Matrix& world);
    gfx::Result SetTextureTransform(gfx::Device* d, uint32_t stage, const gfx::Matrix& m);
    gfx::Result SetMaterial(gfx::Device* d, const gfx::Material& material);
    gfx::Result SetStream(gfx::Device* d, gfx::VertexBuffer* buffer, uint32_t stride);
    gfx::Result SetIndices(gfx::Device* d, gfx::IndexBuffer* indices);
    gfx::Result SetFvf(gfx::Device* d, uint32_t fvf);
    gfx::Result SetDeclaration(gfx::Device* d, gfx::VertexDeclaration* declaration);
    gfx::Result SetVertexShader(gfx::Device* d, gfx::VertexShader* shader);
    gfx::Result SetPixelShader(gfx::Device* d, gfx::PixelShader* shader);

    // The cached value of a render state, when it is known.
    bool Known(gfx::RenderState state) const { return state < gfx::RenderStateCount && rsKnown[state]; }
    uint32_t Value(gfx::RenderState state) const { return state < gfx::RenderStateCount ? rs[state] : 0; }
    // The texture last set on a stage, when known (for tests and the multi-material draw).
    bool TextureKnown(uint32_t stage) const { return stage < Stages && textureKnown[stage]; }

  private:
    uint32_t rs[gfx::RenderStateCount] = {};
    uint8_t rsKnown[gfx::RenderStateCount] = {};
    uint8_t rsPinned[gfx::RenderStateCount] = {};
    uint32_t tss[Stages][gfx::TextureStageStateCount] = {};
    uint8_t tssKnown[Stages][gfx::TextureStageStateCount] = {};
    uint32_t ss[Stages][gfx::SamplerStateCount] = {};
    uint8_t ssKnown[Stages][gfx::SamplerStateCount] = {};
    gfx::BaseTexture* texture[Stages] = {};
    uint8_t textureKnown[Stages] = {};
    gfx::Matrix textureTransform[Stages] = {};
    uint8_t textureTransformKnown[Stages] = {};
    gfx::Matrix world{};
    uint8_t worldKnown = 0;
    gfx::Material material{};
    uint8_t materialKnown = 0;
    gfx::VertexBuffer* stream = nullptr;
    uint32_t stride = 0;
    uint8_t streamKnown = 0;
    gfx::IndexBuffer* indices = nullptr;
    uint8_t indicesKnown = 0;
    // The vertex input: an FVF (declaration null) or a declaration (fvf 0).
    uint32_t fvf = 0;
    gfx::VertexDeclaration* declaration = nullptr;
    uint8_t inputKnown = 0;
    gfx::VertexShader* vertexShader = nullptr;
    uint8_t vertexShaderKnown = 0;
    gfx::PixelShader* pixelShader = nullptr;
    uint8_t pixelShaderKnown = 0;
};

}  // namespace korvo::objects
