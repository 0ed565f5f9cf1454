// Sprite drawing: the per-frame gathering by priority, the batch with its fixed render states,
// drawing at once (pastes), the refresh of image data, and the backdrop kept behind the sprites.
#include <algorithm>

#include "platform/gfx/gfx.h"
#include "sprite/sprite.h"
#include "sprite/sprite_internal.h"

namespace korvo::sprite {

using namespace gfx;

// ---- Gathering and drawing -------------------------------------------------------------------

void DrawAllSprites() {
    SpriteModule& m = Module();
    CSpriteDrawList& store = m.store;
    store.ClearDrawArray();
    // Priorities 0 .. highest in ascending order, list order within one priority: one walk and a
    // stable sort give the order of one walk per priority value, at a cost that does not grow
    // with the size of the priority numbers.
    bool sorted = true;
    int32_t last = 0;
    for (CSpriteDrawList::Node* n = store.Head(); n; n = n->next) {
        int32_t p = n->record.priority;
        if (p < 0 || p > m.highestPriority) continue;
        if (p < last) sorted = false;
        last = p;
        store.AddToDrawArray(&n->record);
    }
    std::vector<SpriteRecord*>& drawn = store.DrawArray();
    if (!sorted)
        std::stable_sort(drawn.begin(), drawn.end(), [](const SpriteRecord* a, const SpriteRecord* b) {
            return a->priority < b->priority;
        });
    DrawSpriteBatch();
}

void DrawSprites() { DrawAllSprites(); }

static void SetSpriteStates(Device* d, bool filtering) {
    d->SetVertexShader(nullptr);
    d->SetFVF(SpriteFvf);
    d->SetRenderState(RsAlphaTestEnable, 0);
    d->SetRenderState(RsFillMode, FillSolid);
    d->SetRenderState(RsDitherEnable, 0);
    d->SetRenderState(RsLighting, 0);
    d->SetRenderState(RsCullMode, CullNone);
    d->SetRenderState(RsFogEnable, 0);
    d->SetRenderState(RsZWriteEnable, 0);
    d->SetRenderState(RsZEnable, ZbFalse);
    d->SetRenderState(RsColorVertex, 1);
    d->SetRenderState(RsDiffuseMaterialSource, McsColor1);
    d->SetRenderState(RsSpecularMaterialSource, McsMaterial);
    d->SetRenderState(RsAmbientMaterialSource, McsMaterial);
    d->SetRenderState(RsEmissiveMaterialSource, McsMaterial);
    d->SetRenderState(RsSpecularEnable, 0);
    d->SetRenderState(RsMultiSampleAntialias, 0);
    d->SetRenderState(RsAlphaBlendEnable, 1);
    d->SetRenderState(RsSrcBlend, BlendSrcAlpha);
    d->SetRenderState(RsDestBlend, BlendInvSrcAlpha);
    uint32_t filter = filtering ? TexfLinear : TexfPoint;
    d->SetSamplerState(0, SampMagFilter, filter);
    d->SetSamplerState(0, SampMinFilter, filter);
    d->SetSamplerState(0, SampMipFilter, TexfNone);
    d->SetTextureStageState(0, TssColorOp, TopModulate);
    d->SetTextureStageState(0, TssColorArg1, TaTexture);
    d->SetTextureStageState(0, TssColorArg2, TaDiffuse);
    d->SetTextureStageState(0, TssAlphaOp, TopModulate);
    d->SetTextureStageState(0, TssAlphaArg1, TaTexture);
    d->SetTextureStageState(0, TssAlphaArg2, TaDiffuse);
}

namespace {

// Sprites go to the device a run at a time: consecutive sprites of one texture and one blending
// state, up to this many (4096 vertices, which the device still gathers with the draws around
// them). Each sprite is its four vertices, drawn as the device draws a sprite's strip: triangles
// (0, 1, 2) and (1, 3, 2).
constexpr uint32_t RunSprites = 1024;

const uint16_t* RunIndices() {
    static const std::vector<uint16_t> indices = [] {
        std::vector<uint16_t> v;
        for (uint16_t k = 0; k < RunSprites; ++k) {
            const uint16_t b = uint16_t(4 * k);
            v.insert(v.end(), {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3),
                               uint16_t(b + 2)});
        }
        return v;
    }();
    return indices.data();
}

void DrawRun(Device* d, const std::vector<SpriteVertex>& run) {
    const uint32_t sprites = uint32_t(run.size() / 4);
    if (sprites == 1) {
        // A lone sprite is its strip, as it always was.
        d->DrawPrimitiveUP(PtTriangleStrip, 2, run.data(), sizeof(SpriteVertex));
    } else if (sprites > 1) {
        d->DrawIndexedPrimitiveUP(PtTriangleList, 0, 4 * sprites, 2 * sprites, RunIndices(), FmtIndex16,
                                  run.data(), sizeof(SpriteVertex));
    }
}

// True when every visible sprite to be drawn has the plain colour (opaque white), which leaves
// its texture as it is.
bool AllPlain(const std::vector<SpriteRecord*>& drawn) {
    for (const SpriteRecord* r : drawn) {
        if (!r->visible) continue;
        for (const SpriteVertex& v : r->vertices)
            if (v.colour != 0xFFFFFFFFu) return false;
    }
    return true;
}

}  // namespace

void DrawSpriteBatch() {
    SpriteModule& m = Module();
    std::vector<SpriteRecord*>& drawn = m.store.DrawArray();
    if (!drawn.empty()) {
        Device* d = drawn.front()->device;
        if (!d) d = CurrentDevice();
        if (d) {
            SetSpriteStates(d, m.filtering);
            // The texture times opaque white is the texture: sprites that all have the plain
            // colour take the texture alone, which the rasteriser shades in about two thirds of
            // the time of the product.
            const bool plain = AllPlain(drawn);
            if (plain) {
                d->SetTextureStageState(0, TssColorOp, TopSelectArg1);
                d->SetTextureStageState(0, TssAlphaOp, TopSelectArg1);
            }
            uint8_t blending = 1;
            // Consecutive sprites mostly show the same image: its texture is looked up once per
            // run. Images cannot change while the batch draws.
            int32_t lastImage = 0;
            BaseTexture* lastTexture = nullptr;
            BaseTexture* runTexture = nullptr;
            bool started = false;
            static std::vector<SpriteVertex> run;
            run.clear();
            for (SpriteRecord* r : drawn) {
                if (!r->visible) continue;
                BaseTexture* texture;
                if (r->image != 0) {
                    if (r->image != lastImage) {
                        lastImage = r->image;
                        lastTexture = ImageTexture(r->image);
                    }
                    texture = lastTexture;
                } else {
                    // A pasted texture record: its own texture, or none. Leaving the previous
                    // binding in place would draw it with another sprite's picture.
                    texture = r->texture;
                }
                if (!started || r->transparent != blending || texture != runTexture ||
                    run.size() == 4 * RunSprites) {
                    DrawRun(d, run);
                    run.clear();
                    if (r->transparent != blending) {
                        blending = r->transparent;
                        d->SetRenderState(RsAlphaBlendEnable, blending);
                    }
                    runTexture = texture;
                    started = true;
                    d->SetTexture(0, texture);
                }
                run.insert(run.end(), r->vertices, r->vertices + 4);
            }
            DrawRun(d, run);
            run.clear();
            if (plain) {
                d->SetTextureStageState(0, TssColorOp, TopModulate);
                d->SetTextureStageState(0, TssAlphaOp, TopModulate);
            }
            d->SetRenderState(RsAlphaBlendEnable, 0);
        }
    }
    if (Device* d = CurrentDevice()) d->SetRenderState(RsZEnable, ZbTrue);
    m.store.ClearDrawArray();
}

void DrawSingleSprite(SpriteRecord& r) {
    SpriteModule& m = Module();
    m.store.ClearDrawArray();
    m.store.AddToDrawArray(&r);
    DrawSpriteBatch();
}

void RefreshAllSprites() {
    SpriteModule& m = Module();
    Device* d = CurrentDevice();
    for (CSpriteDrawList::Node* n = m.store.Head(); n; n = n->next) {
        SpriteRecord& r = n->record;
        r.device = d;
        TakeImageSize(r);
        r.texture = ImageTexture(r.image);
        r.uMax = ImageURatio(r.image);
        r.vMax = ImageVRatio(r.image);
    }
}

// ---- Pastes ------------------------------------------------------------------------------------

static SpriteRecord& FreshPasteRecord() {
    SpriteModule& m = Module();
    SpriteRecord& r = m.pasteRecord;
    r = SpriteRecord{};
    r.device = CurrentDevice();
    if (!r.device) r.device = m.device;
    return r;
}

void PasteImageAsSprite(int image, int x, int y, float uMax, float vMax, int transparent) {
    SpriteRecord& r = FreshPasteRecord();
    r.x = float(x);
    r.y = float(y);
    r.image = image;
    r.width = ImageWidth(image);
    r.height = ImageHeight(image);
    r.texture = ImageTexture(image);
    r.uMax = uMax;
    r.vMax = vMax;
    r.transparent = transparent == 1 ? 1 : 0;
    for (SpriteVertex& v : r.vertices) {
        v.z = 0.5f;
        v.rhw = 1.0f;
        v.colour = PackColour(r);
    }
    UpdateSpriteVertices(r, x, y);
    UpdateSpriteUV(r);
    DrawSingleSprite(r);
}

void PasteImageAsSpriteOpaque(int image, int x, int y, float uMax, float vMax) {
    PasteImageAsSprite(image, x, y, uMax, vMax, 0);
}

void PasteTextureAsSprite(BaseTexture* texture, float uMax, float vMax, int left, int top, int right,
                          int bottom) {
    SpriteRecord& r = FreshPasteRecord();
    r.x = float(left);
    r.y = float(top);
    r.image = 0;
    r.texture = texture;
    r.width = right - left;
    r.height = bottom - top;
    r.uMax = uMax;
    r.vMax = vMax;
    r.transparent = 0;
    for (SpriteVertex& v : r.vertices) {
        v.z = 0.5f;
        v.rhw = 1.0f;
        v.colour = PackColour(r);
    }
    UpdateSpriteVertices(r, left, top);
    float topV = 0, bottomV = vMax;
    if (vMax < 0) {
        // Upside down over the texture's whole height.
        topV = 1.0f;
        bottomV = 0.0f;
    }
    SpriteVertex* v = r.vertices;
    v[0].u = v[2].u = 0;
    v[1].u = v[3].u = uMax;
    v[0].v = v[1].v = topV;
    v[2].v = v[3].v = bottomV;
    DrawSingleSprite(r);
}

// ---- Backdrop ----------------------------------------------------------------------------------

void CaptureSpriteBackdrop() {
    SpriteModule& m = Module();
    Device* d = m.device ? m.device : CurrentDevice();
    if (!d) return;
    if (!m.backdropCopy) {
        if (!m.backBuffer && Failed(d->GetBackBuffer(0, 0, BackBufferMono, &m.backBuffer))) {
            m.backBuffer = nullptr;
            return;
        }
        SurfaceDesc desc{};
        m.backBuffer->GetDesc(&desc);
        if (Failed(d->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, PoolSystemMem,
                                                  &m.backdropCopy, nullptr)))
            m.backdropCopy = nullptr;
    }
    if (m.backdropMode == 1 && m.backBuffer && m.backdropCopy)
        d->GetRenderTargetData(m.backBuffer, m.backdropCopy);
}

void RestoreSpriteBackdrop() {
    SpriteModule& m = Module();
    Device* d = m.device ? m.device : CurrentDevice();
    if (!d) return;
    if (m.backdropMode == 1) {
        if (m.backBuffer && m.backdropCopy) d->UpdateSurface(m.backdropCopy, nullptr, m.backBuffer, nullptr);
    } else if (m.backdropMode == 2) {
        if (m.store.Count() > 0 && m.core) d->Clear(0, nullptr, ClearTarget, m.core->backdropColour, 1.0f, 0);
    }
}

void ReleaseBackdropSurfaces() {
    SpriteModule& m = Module();
    if (m.backdropCopy) m.backdropCopy->Release();
    if (m.backBuffer) m.backBuffer->Release();
    m.backdropCopy = nullptr;
    m.backBuffer = nullptr;
}

}  // namespace korvo::sprite
