// Text drawing: 2-D strings as pre-transformed textured quads from the font texture, batched
// through the module's dynamic vertex buffer; double-byte fonts drawn straight from the font's
// glyphs; 3-D text in the positional record's space. The caller's device state is captured
// before each draw and restored after it.
#include <algorithm>
#include <cstring>

#include "text/text.h"
#include "text/text_internal.h"

namespace korvo::text {
namespace {

using namespace gfx;

struct Vertex2D {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(Vertex2D) == TextVertexStride);

struct Vertex3D {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(Vertex3D) == Text3DVertexStride);

// 2-D batches are drawn once more than this many vertices are written: every 50 characters,
// exactly the 8400 bytes of the buffer.
constexpr int FlushAfter2D = 294;
// 3-D batches hold what the buffer holds: 262 vertices, 43 characters.
constexpr int Capacity3D = int(TextVertexBufferBytes / Text3DVertexStride);

bool ReadyToDraw() {
    const TextModule& m = Module();
    return m.device && m.vertexBuffer && m.savedState && m.textState;
}

// Double-byte fonts: the glyphs are drawn with the font itself at (x, y), ink on the paper colour
// when the background is opaque, straight onto the render target (no filtering, no batching).
void DrawWithFont(int x, int y, const char* text) {
    TextModule& m = Module();
    if (!m.device || !m.savedState || !m.textState) return;
    font::Extent e = m.font->TextExtent(text);
    Caps caps{};
    if (Succeeded(m.device->GetDeviceCaps(&caps)) && caps.maxTextureWidth > 0)
        e.cx = std::min(e.cx, static_cast<int>(caps.maxTextureWidth));
    if (e.cx <= 0 || e.cy <= 0) return;
    font::CoverageBitmap cover(e.cx, e.cy);
    m.font->DrawText(cover.View(), 0, 0, text);

    Ref<Texture> picture;
    if (Failed(m.device->CreateTexture(uint32_t(e.cx), uint32_t(e.cy), 1, 0, FmtA8R8G8B8, PoolManaged,
                                       picture.Out(), nullptr)))
        return;
    LockedRect locked{};
    if (Failed(picture->LockRect(0, &locked, nullptr, 0))) return;
    const uint32_t ink = 0xFF000000u | (m.ink & 0xFFFFFF);
    const uint32_t paper = m.opaque ? 0xFF000000u | (m.paper & 0xFFFFFF) : 0;
    for (int row = 0; row < e.cy; ++row) {
        auto* out =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + size_t(row) * locked.pitch);
        for (int col = 0; col < e.cx; ++col) out[col] = cover.At(col, row) ? ink : paper;
    }
    picture->UnlockRect(0);

    const float l = float(x) - 0.5f, t = float(y) - 0.5f;
    const float r = l + float(e.cx), b = t + float(e.cy);
    const Vertex2D quad[6] = {{l, t, 0.9f, 1, 0xFFFFFFFF, 0, 0}, {r, t, 0.9f, 1, 0xFFFFFFFF, 1, 0},
                              {l, b, 0.9f, 1, 0xFFFFFFFF, 0, 1}, {r, t, 0.9f, 1, 0xFFFFFFFF, 1, 0},
                              {r, b, 0.9f, 1, 0xFFFFFFFF, 1, 1}, {l, b, 0.9f, 1, 0xFFFFFFFF, 0, 1}};
    m.savedState->Capture();
    m.textState->Apply();
    m.device->SetTexture(0, picture.Get());
    m.device->SetRenderState(RsAlphaBlendEnable, 1);
    m.device->SetSamplerState(0, SampMinFilter, TexfPoint);
    m.device->SetSamplerState(0, SampMagFilter, TexfPoint);
    m.device->SetVertexShader(nullptr);
    m.device->SetFVF(TextVertexFvf);
    m.device->DrawPrimitiveUP(PtTriangleList, 2, quad, TextVertexStride);
    m.savedState->Apply();
}

// Unlocks the buffer, draws the `count` vertices written and, when `more`, locks it again.
template <typename V>
bool FlushBatch(V*& out, int& count, bool more) {
    TextModule& m = Module();
    m.vertexBuffer->Unlock();
    if (count > 0) m.device->DrawPrimitive(PtTriangleList, 0, uint32_t(count / 3));
    count = 0;
    out = nullptr;
    if (!more) return true;
    void* data = nullptr;
    if (Failed(m.vertexBuffer->Lock(0, 0, &data, LockDiscard))) return false;
    out = static_cast<V*>(data);
    return true;
}

}  // namespace

void SyncCoreColours() {
    TextModule& m = Module();
    if (!m.core) return;
    bool rebuild = false;
    if (m.core->inkColour != m.ink) {
        m.ink = m.core->inkColour;
        if (m.paper != 0) rebuild = true;  // the ink is part of the texture then
    }
    if (m.core->paperColour != m.paper) {
        m.paper = m.core->paperColour;
        rebuild = true;
    }
    if (rebuild) RebuildFontTexture();
}

uint32_t TextVertexColour() {
    const TextModule& m = Module();
    if (m.paper != 0) return 0xFFFFFFFF;
    return m.ink != 0 ? m.ink : 0xFF010101;
}

void DrawTextString(int x, int y, const char* text) {
    TextModule& m = Module();
    if (!text) return;
    if (m.doubleByte && m.font) {
        DrawWithFont(x, y, text);
        return;
    }
    if (!ReadyToDraw()) return;
    Device* d = m.device;
    m.savedState->Capture();
    m.textState->Apply();
    d->SetVertexShader(nullptr);
    d->SetFVF(TextVertexFvf);
    d->SetStreamSource(0, m.vertexBuffer.Get(), 0, TextVertexStride);
    void* data = nullptr;
    if (Failed(m.vertexBuffer->Lock(0, 0, &data, LockDiscard))) {
        m.savedState->Apply();
        return;
    }
    auto* out = static_cast<Vertex2D*>(data);
    const uint32_t colour = TextVertexColour();
    const float texW = float(m.textureWidth), texH = float(m.textureHeight);
    const GlyphRect& space = m.glyphTable[32];
    const float startX = float(x);
    float penX = startX, penY = float(y);
    int count = 0;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == 10) {
            penX = startX;
            penY += (space.bottom - space.top) * texH / m.textureScale;
            continue;
        }
        if (c < 32) continue;
        // The glyph's ink area, placed so that its cell's corner is at the pen.
        const GlyphRect& cell = m.glyphTable[c];
        const GlyphRect& g = m.inkTable[c];
        const float ox = (g.left - cell.left) * texW / m.textureScale;
        const float oy = (g.top - cell.top) * texH / m.textureScale;
        const float w = (g.right - g.left) * texW / m.textureScale;
        const float h = (g.bottom - g.top) * texH / m.textureScale;
        const float x0 = penX + ox, y0 = penY + oy;
        const float l = x0 - 0.5f, t = y0 - 0.5f, r = x0 + w - 0.5f, b = y0 + h - 0.5f;
        Vertex2D* v = out + count;
        v[0] = {l, t, 0.9f, 1.0f, colour, g.left, g.top};
        v[1] = {r, t, 0.9f, 1.0f, colour, g.right, g.top};
        v[2] = {l, b, 0.9f, 1.0f, colour, g.left, g.bottom};
        v[3] = {r, t, 0.9f, 1.0f, colour, g.right, g.top};
        v[4] = {r, b, 0.9f, 1.0f, colour, g.right, g.bottom};
        v[5] = {l, b, 0.9f, 1.0f, colour, g.left, g.bottom};
        count += 6;
        penX += float(m.widthTable[c]);
        if (count > FlushAfter2D && !FlushBatch(out, count, true)) {
            m.savedState->Apply();
            return;
        }
    }
    FlushBatch(out, count, false);
    m.savedState->Apply();
}

void DrawTextAt(int x, int y, const char* text) {
    SyncCoreColours();
    if (text) DrawTextString(x, y, text);
}

void DrawTextCentred(int x, int y, const char* text) {
    SyncCoreColours();
    if (text) DrawTextString(x - GetTextWidth(text) / 2, y, text);
}

void DrawText3D(const char* text) {
    TextModule& m = Module();
    if (!text || !m.position || !ReadyToDraw()) return;
    Device* d = m.device;
    Matrix kept{};
    d->GetTransform(TsWorld, &kept);
    Matrix world{};
    std::memcpy(world.m, m.position->world.m, sizeof world.m);
    d->SetTransform(TsWorld, &world);
    m.savedState->Capture();
    m.textState->Apply();
    d->SetVertexShader(nullptr);
    d->SetFVF(Text3DVertexFvf);
    d->SetStreamSource(0, m.vertexBuffer.Get(), 0, Text3DVertexStride);
    d->SetSamplerState(0, SampMinFilter, TexfLinear);
    d->SetSamplerState(0, SampMagFilter, TexfLinear);
    d->SetRenderState(RsCullMode, CullNone);
    auto finish = [&] {
        m.savedState->Apply();
        d->SetTransform(TsWorld, &kept);
    };
    void* data = nullptr;
    if (Failed(m.vertexBuffer->Lock(0, 0, &data, LockDiscard))) return finish();
    auto* out = static_cast<Vertex3D*>(data);
    // One world unit is ten texture pixels.
    const float texW = float(m.textureWidth), texH = float(m.textureHeight);
    const GlyphRect& space = m.glyphTable[32];
    float penX = 0, penY = 0;
    int count = 0;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == 10) {
            penX = 0;
            penY -= (space.bottom - space.top) * texH / (10.0f * m.textureScale);
            continue;
        }
        if (c < 32) continue;
        if (count + 6 > Capacity3D && !FlushBatch(out, count, true)) return finish();
        // The glyph's ink area around its cell, whose lower-left corner is at the pen; the pen
        // moves on by the cell's width.
        const GlyphRect& cell = m.glyphTable[c];
        const GlyphRect& g = m.inkTable[c];
        const float unit = 10.0f * m.textureScale;
        const float w = (g.right - g.left) * texW / unit;
        const float h = (g.bottom - g.top) * texH / unit;
        const float l = penX + (g.left - cell.left) * texW / unit, r = l + w;
        const float bottom = penY - (g.bottom - cell.bottom) * texH / unit, top = bottom + h;
        // The glyph stands upright: the texture's top edge at the quad's top.
        Vertex3D* v = out + count;
        v[0] = {l, top, 0, 0, 0, -1, g.left, g.top};
        v[1] = {r, top, 0, 0, 0, -1, g.right, g.top};
        v[2] = {l, bottom, 0, 0, 0, -1, g.left, g.bottom};
        v[3] = {r, top, 0, 0, 0, -1, g.right, g.top};
        v[4] = {r, bottom, 0, 0, 0, -1, g.right, g.bottom};
        v[5] = {l, bottom, 0, 0, 0, -1, g.left, g.bottom};
        count += 6;
        penX += (cell.right - cell.left) * texW / unit;
    }
    FlushBatch(out, count, false);
    finish();
}

}  // namespace korvo::text
