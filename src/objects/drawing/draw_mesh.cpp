// Drawing one mesh for the object renderer, the shadow layer and the static universe: its render
// settings, streams and vertex format through the state cache, point sprites, the passes of its
// effect or its texture stages and textures, the draw itself (runs of primitives when the device
// refuses one long draw, material ranges one by one) and the core's polygon and draw counters.
#include <algorithm>
#include <bit>
#include <cstring>

#include "objects/core/tables_internal.h"
#include "objects/drawing/draw_internal.h"

namespace korvo::objects {

namespace {

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

gfx::PrimitiveType PrimitiveOf(int32_t type) {
    return type >= 1 && type <= 6 ? gfx::PrimitiveType(type) : gfx::PtTriangleList;
}

void Count(uint32_t primitives) {
    if (CoreData* core = Module().core) {
        core->polygonsDrawn += int32_t(primitives);
        ++core->drawCalls;
    }
}

}  // namespace

bool CObjectManager::DrawMesh(MeshRecord* m) {
    if (!m || !m->binding) return true;
    if (!m->visible) {
        const CoreData* core = Module().core;
        if (m->hiddenDrawMode == 0) return true;
        if (m->hiddenDrawMode == 1 && core && core->renderCameraNumber == 0) return true;
    }
    MeshBufferBinding* b = m->binding;
    // A mesh whose buffers went with another mesh's is drawn again once it is placed again.
    if (!b->vertexBuffer) return true;
    gfx::Device* d = Module().device ? Module().device : Device();
    if (!d) return false;
    if (!ApplyMeshStates(m) || !SetMeshStreams(m) || !SetMeshShaderAndFormat(m)) return false;
    DeviceStateCache& c = cache;
    const bool points = m->primitiveType == gfx::PtPointList;
    if (points) {
        // The point size is the mesh's radius; 0 stands for 50.
        const float size = m->collision.radius == 0 ? 50.0f : m->collision.radius;
        c.SetRenderState(d, gfx::RsPointScaleEnable, 1);
        c.SetRenderState(d, gfx::RsPointSize, Bits(size / 100.0f));
        c.SetRenderState(d, gfx::RsPointSizeMin, Bits(0.0f));
        c.SetRenderState(d, gfx::RsPointSizeMax, Bits(size));
        c.SetRenderState(d, gfx::RsPointScaleA, Bits(0.0f));
        c.SetRenderState(d, gfx::RsPointScaleB, Bits(0.0f));
        c.SetRenderState(d, gfx::RsPointScaleC, Bits(2.0f));
        c.SetRenderState(d, gfx::RsPointSpriteEnable, 1);
    }
    cSpecialEffect* effect = m->effect;
    uint32_t passes = 1;
    bool active = false;
    const bool fogWasOn = c.Known(gfx::RsFogEnable) && c.Value(gfx::RsFogEnable) == 1;
    if (effect) {
        gfx::Matrix world{};
        d->GetTransform(gfx::TsWorld, &world);
        math::Matrix w;
        std::memcpy(w.data(), &world, sizeof world);
        passes = effect->Start(m, w);
        active = effect->Active();
    }
    const gfx::PrimitiveType type = PrimitiveOf(b->primitiveType);
    bool ok = true;
    for (uint32_t pass = 0; pass < passes && ok; ++pass) {
        if (active) {
            c.SetRenderState(d, gfx::RsFogEnable, 0);
            effect->BeginPass(pass);
            // Stages whose effect texture failed to load take the mesh's own.
            for (uint32_t i = 0; m->textures && i < m->textureCount; ++i) {
                const TextureSlot& t = m->textures[i];
                if (t.stage < 16 && (effect->failedTextureMask >> t.stage) & 1)
                    c.SetTexture(d, t.stage, t.texture ? t.texture : t.ownedTexture);
            }
        } else {
            if (!ApplyTextureStages(m)) {
                ok = false;
                break;
            }
            if (!m->textures || m->textureCount == 0) {
                c.SetTexture(d, 0, nullptr);
            } else {
                for (uint32_t i = 0; i < m->textureCount; ++i) {
                    const TextureSlot& t = m->textures[i];
                    if (gfx::Failed(c.SetTexture(d, t.stage, t.texture ? t.texture : t.ownedTexture))) break;
                }
            }
        }
        if (!b->indexBuffer) {
            gfx::Result r = d->DrawPrimitive(type, b->startVertex, b->primitiveCount);
            if (gfx::Failed(r) && b->primitiveCount > 0) {
                // Runs the device takes, each starting where the last ended; none is empty.
                r = gfx::Ok;
                for (uint32_t drawn = 0; drawn < b->primitiveCount && gfx::Succeeded(r);) {
                    const uint32_t run = std::min(PrimitiveRun, b->primitiveCount - drawn);
                    r = d->DrawPrimitive(type, b->startVertex + 3 * drawn, run);
                    drawn += run;
                }
            }
            if (gfx::Succeeded(r))
                Count(b->primitiveCount);
            else
                ok = false;
        } else if (m->multiMaterialOn && m->multiMaterials) {
            for (uint32_t i = 0; i < m->multiMaterialCount; ++i) {
                const MultiMaterialRecord& r = m->multiMaterials[i];
                if (r.primitiveCount == 0) continue;
                c.SetTexture(d, 0, r.texture);
                ApplyMeshMaterial(m, &r.material);
                if (gfx::Failed(d->DrawIndexedPrimitive(type, int32_t(b->baseVertex), b->startVertex,
                                                        b->vertexCount, b->startIndex + r.startIndex,
                                                        r.primitiveCount))) {
                    ok = false;
                    break;
                }
                Count(r.primitiveCount);
            }
        } else {
            if (gfx::Failed(d->DrawIndexedPrimitive(type, int32_t(b->baseVertex), b->startVertex,
                                                    b->vertexCount, b->startIndex, b->primitiveCount)))
                ok = false;
            else
                Count(b->primitiveCount);
        }
        if (active) effect->EndPass();
    }
    if (active && fogWasOn) c.SetRenderState(d, gfx::RsFogEnable, 1);
    if (effect) effect->End();
    if (points) c.SetRenderState(d, gfx::RsPointSpriteEnable, 0);
    return ok;
}

}  // namespace korvo::objects
