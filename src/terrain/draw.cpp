// Drawing the grids in a camera pass: every state a grid needs is set for it (fill, cull, depth,
// fog with black fog for ghosts, ambient, blending, sampler, transform, texture stages, lighting),
// its triangles drawn from one index buffer or chunk by chunk, and the few shared states put back.
#include <algorithm>
#include <bit>

#include "terrain/terrain.h"
#include "terrain/terrain_internal.h"

namespace korvo::terrain {

namespace {

// Source and destination blend factors of the ghost modes 0 to 4.
constexpr uint32_t GhostBlend[5][2] = {
    {gfx::BlendOne, gfx::BlendInvSrcColor},    {gfx::BlendDestColor, gfx::BlendSrcColor},
    {gfx::BlendSrcColor, gfx::BlendOne},       {gfx::BlendSrcAlpha, gfx::BlendSrcAlpha},
    {gfx::BlendSrcColor, gfx::BlendDestColor},
};

void DrawGrid(gfx::Device* d, MatrixRecord& r, bool mirrored, CoreData* core) {
    using namespace gfx;
    d->SetRenderState(RsFillMode, r.wireframe ? FillWireframe : FillSolid);
    d->SetRenderState(RsCullMode, !r.cull ? CullNone : mirrored ? CullCW : CullCCW);
    d->SetRenderState(RsZEnable, r.zEnable);
    if (r.alphaTransparency) {
        d->SetRenderState(RsAlphaBlendEnable, 1);
        d->SetRenderState(RsSrcBlend, BlendSrcAlpha);
        d->SetRenderState(RsDestBlend, BlendInvSrcAlpha);
        d->SetRenderState(RsAlphaTestEnable, 1);
        d->SetRenderState(RsAlphaFunc, CmpGreater);
        d->SetRenderState(RsAlphaRef, 0);
    } else {
        d->SetRenderState(RsAlphaBlendEnable, 0);
        d->SetRenderState(RsAlphaTestEnable, 0);
        d->SetRenderState(RsAlphaFunc, CmpAlways);
    }
    if (r.ghost) {
        d->SetRenderState(RsAlphaBlendEnable, 1);
        if (r.ghostMode < 5) {
            d->SetRenderState(RsSrcBlend, GhostBlend[r.ghostMode][0]);
            d->SetRenderState(RsDestBlend, GhostBlend[r.ghostMode][1]);
        }
    }
    d->SetRenderState(RsZWriteEnable, 1);
    d->SetSamplerState(0, SampAddressU, r.addressMode);
    d->SetSamplerState(0, SampAddressV, r.addressMode);
    d->SetSamplerState(0, SampMagFilter, r.filter);
    d->SetSamplerState(0, SampMinFilter, r.filter);
    d->SetSamplerState(0, SampMipFilter, r.mipFilter);

    const Matrix world = std::bit_cast<Matrix>(r.world);
    d->SetTransform(TsWorld, &world);
    d->SetVertexShader(nullptr);
    d->SetFVF(TerrainFvf);
    d->SetStreamSource(0, r.vertexBuffer.Get(), 0, TerrainStride);

    d->SetTextureStageState(0, TssColorOp, TopModulate);
    d->SetTextureStageState(0, TssColorArg1, TaTexture);
    d->SetTextureStageState(0, TssColorArg2, TaDiffuse);
    d->SetTextureStageState(0, TssAlphaOp, TopSelectArg1);
    d->SetTextureStageState(0, TssAlphaArg1, TaTexture);
    d->SetTextureStageState(1, TssColorOp, TopDisable);
    d->SetTexture(0, r.wireframe ? nullptr : r.texture.Get());

    d->SetRenderState(RsLighting, r.lighting);
    if (r.lighting) {
        Material white{};
        white.diffuse = white.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
        d->SetMaterial(&white);
    }

    const int64_t triangles = 2 * r.TileCount();
    if (r.indexBuffer) {
        d->SetIndices(r.indexBuffer.Get());
        d->DrawIndexedPrimitive(PtTriangleList, 0, 0, uint32_t(4 * r.TileCount()), 0, uint32_t(triangles));
    } else {
        for (int32_t k = 0; k < r.indexBufferCount; ++k) {
            const int64_t count = std::min<int64_t>(ChunkTriangles, triangles - int64_t(k) * ChunkTriangles);
            d->SetIndices(r.indexBuffers[size_t(k)].Get());
            d->DrawIndexedPrimitive(PtTriangleList, k * ChunkVertices, 0, uint32_t(2 * count), 0,
                                    uint32_t(count));
        }
    }
    // The count wraps like the 32-bit counter it is.
    if (core) core->polygonsDrawn = int32_t(uint32_t(core->polygonsDrawn) + uint32_t(triangles));

    d->SetSamplerState(0, SampMagFilter, TexfLinear);
    d->SetSamplerState(0, SampMinFilter, TexfLinear);
    d->SetSamplerState(0, SampMipFilter, TexfLinear);
    d->SetRenderState(RsAlphaBlendEnable, 0);
    d->SetRenderState(RsZWriteEnable, 1);
    d->SetRenderState(RsZEnable, 1);
}

}  // namespace

void Draw(int pass) {
    TerrainModule& m = Module();
    CoreData* core = m.core;
    const bool mirroredPass = core && core->stencilModes[0] == 2 && core->passIndex == 1;
    // Transparent grids are not drawn in the mirrored pass of a planar reflection.
    if (pass == 1 && mirroredPass) return;
    gfx::Device* saved = nullptr;
    uint32_t savedFog = 0, savedAmbient = 0;
    bool blackFog = false;
    for (MatrixRecord* r : m.store.InOrder()) {
        if (r->transparent != pass || !r->device || !r->vertexBuffer) continue;
        gfx::Device* d = r->device;
        if (!saved) {
            saved = d;
            d->GetRenderState(gfx::RsFogColor, &savedFog);
            d->GetRenderState(gfx::RsAmbient, &savedAmbient);
        }
        if (core && core->fogEnabled == 1) {
            d->SetRenderState(gfx::RsFogEnable, r->fogEnable);
            // Ghosts add light: fog on them goes to black, not to the fog colour.
            const bool ghostFog = r->fogEnable && r->ghost;
            if (ghostFog != blackFog) {
                d->SetRenderState(gfx::RsFogColor, ghostFog ? 0u : savedFog);
                blackFog = ghostFog;
            }
        }
        d->SetRenderState(gfx::RsAmbient, r->ambientEnable ? savedAmbient : 0xFFFFFFFFu);
        DrawGrid(d, *r, mirroredPass, core);
    }
    if (saved) {
        saved->SetRenderState(gfx::RsAmbient, savedAmbient);
        saved->SetRenderState(gfx::RsFogColor, savedFog);
    }
}

}  // namespace korvo::terrain
