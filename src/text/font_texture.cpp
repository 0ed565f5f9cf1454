// The font texture: the characters 32 to 255 of the current font rendered once into a coverage
// bitmap, laid out row by row with room for all of each glyph's ink, copied into one texture,
// with the glyph rectangles, advances and heights the drawing and measuring commands read. Also
// the vertex buffer and the two state blocks every text draw uses.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "text/text_internal.h"

namespace korvo::text {
namespace {

using namespace gfx;

// A texture larger than this is never made for a font, whatever the device allows: the largest
// text size needs a quarter of it.
constexpr int MaxFontTextureSide = 8192;

std::string fontFileOverride;

// Where one character goes in the font texture.
struct Placement {
    int x = 0, y = 0;  // top-left corner of its cell
    int cx = 0, cy = 0;
    int shift = 0;  // italic glyphs are drawn this far right of the cell
    int slant = 0;
    // The area kept for the glyph, relative to the cell's corner: the cell (cx + 1 by cy + 1)
    // grown to hold all of the glyph's ink, which hinting can push above the ascent, below the
    // descent, left of the pen or past the advance.
    font::InkBox area;
};

// Measures the characters 32..255: their cells and the areas their ink needs.
std::vector<Placement> Measure(font::Font& f) {
    const TextModule& m = Module();
    std::vector<Placement> out(256);
    for (int c = 32; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        const std::string_view text(&byte, 1);
        const font::Extent e = f.TextExtent(text);
        Placement& p = out[size_t(c)];
        p.cx = e.cx;
        p.cy = e.cy;
        if (m.italic) {
            p.slant = p.cy / 4;
            p.cx += m.size / 3 + 5;
            p.shift = p.cy / 8;
        }
        p.area = {0, 0, p.cx + 1, p.cy + 1};
        const font::InkBox ink = f.Ink(text);
        if (!ink.Empty()) {
            p.area.left = std::min(p.area.left, ink.left + p.shift);
            p.area.top = std::min(p.area.top, ink.top);
            p.area.right = std::max(p.area.right, ink.right + p.shift);
            p.area.bottom = std::max(p.area.bottom, ink.bottom);
        }
    }
    return out;
}

// Lays out the measured characters for a texture of `side` pixels: left to right, a new row when
// the next glyph's area would pass the right edge, one free pixel between areas (and 14 more
// across for character set 0) and between rows. Rows are as tall as the tallest area reaches
// above and below the cells, so that no glyph's ink reaches into another's area. Returns the
// lowest pixel row used (exclusive).
int LayOut(int side, std::vector<Placement>& cells) {
    const TextModule& m = Module();
    int above = 0, below = 0;
    for (int c = 32; c < 256; ++c) {
        const Placement& p = cells[size_t(c)];
        above = std::max(above, -p.area.top);
        below = std::max(below, p.area.bottom - (p.cy + 1));
    }
    int x = 0, y = above, bottom = 0;
    for (int c = 32; c < 256; ++c) {
        Placement& p = cells[size_t(c)];
        const int width = p.area.right - p.area.left;
        if (x + width > side) {
            x = 0;
            y += above + p.cy + 1 + below + 1;
        }
        p.x = x - p.area.left;
        p.y = y;
        bottom = std::max(bottom, y + p.area.bottom);
        x += width + 1;
        if (m.charset == 0) x += 14;
    }
    return bottom;
}

// The height the texture scale asks for, truncated.
int Scaled(int value, float scale) { return static_cast<int>(static_cast<float>(value) * scale); }

// The font for the current face, size and style. A character set other than 0 asks for a cell
// height and becomes the last character set; set 0 asks for a cell height scaled by the texture
// scale, or, after a non-zero set, for a size in points in that last set.
std::unique_ptr<font::Font> CreateTextFont(bool italic, int charset, const char* face, int weight, int size) {
    TextModule& m = Module();
    font::FontRequest r;
    r.face = face;
    r.weight = weight;
    r.italic = italic;
    r.antialiased = false;
    if (charset != 0) {
        r.height = size;
        r.charset = charset;
        m.lastCharset = charset;
    } else if (m.lastCharset == 0) {
        r.height = Scaled(size, m.textureScale);
        r.charset = 0;
    } else {
        r.height = -font::MulDiv(size, Scaled(font::LogPixelsY, m.textureScale), 72);
        r.charset = m.lastCharset;
    }
    m.doubleByte = font::IsDoubleByteCharset(m.lastCharset);
    if (!fontFileOverride.empty()) return font::Font::CreateFromFile(fontFileOverride, r);
    return font::Font::Create(r);
}

// 0xAARRGGBB reduced to four bits a channel: 0x0RGB.
uint16_t Reduce444(uint32_t colour) {
    return static_cast<uint16_t>(((colour >> 20) & 0xF) << 8 | ((colour >> 12) & 0xF) << 4 |
                                 ((colour >> 4) & 0xF));
}

// Copies the coverage bitmap into the locked texture. The glyph colour is white, or the ink when
// the paper colour is set (the ink is then part of the texture); the background is the paper
// colour on an opaque background and transparent black otherwise, with alpha 0 either way.
void FillTexture(const font::CoverageBitmap& dib, const LockedRect& locked, Format format) {
    const TextModule& m = Module();
    const int side = dib.Width();
    auto* bits = static_cast<uint8_t*>(locked.bits);
    if (format == FmtA4R4G4B4) {
        const uint16_t glyph = m.paper != 0 ? Reduce444(m.ink) : 0xFFF;
        const uint16_t background = m.opaque ? Reduce444(m.paper) : 0;
        for (int y = 0; y < side; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(bits + size_t(y) * locked.pitch);
            for (int x = 0; x < side; ++x) {
                const int intensity = dib.At(x, y) >> 4;
                row[x] = intensity ? static_cast<uint16_t>(intensity << 12 | glyph) : background;
            }
        }
    } else {
        // Eight bits a channel (A8R8G8B8 or X8R8G8B8): the same rules at full precision.
        const uint32_t glyph = m.paper != 0 ? (m.ink & 0xFFFFFF) : 0xFFFFFF;
        const uint32_t background = m.opaque ? (m.paper & 0xFFFFFF) : 0;
        for (int y = 0; y < side; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(bits + size_t(y) * locked.pitch);
            for (int x = 0; x < side; ++x) {
                const uint32_t coverage = dib.At(x, y);
                row[x] = coverage ? (coverage << 24 | glyph) : background;
            }
        }
    }
}

bool Fillable(Format f) { return f == FmtA4R4G4B4 || f == FmtA8R8G8B8 || f == FmtX8R8G8B8; }

// The state every text draw sets, recorded into a new block.
void RecordTextState(Ref<StateBlock>& block) {
    TextModule& m = Module();
    Device* d = m.device;
    if (Failed(d->BeginStateBlock())) return;
    d->SetTexture(0, m.texture.Get());
    d->SetRenderState(RsAlphaBlendEnable, m.opaque ? 0 : 1);
    d->SetRenderState(RsSrcBlend, BlendSrcAlpha);
    d->SetRenderState(RsDestBlend, BlendInvSrcAlpha);
    d->SetRenderState(RsFillMode, FillSolid);
    d->SetRenderState(RsCullMode, CullCCW);
    d->SetRenderState(RsZEnable, ZbFalse);
    d->SetRenderState(RsStencilEnable, 0);
    d->SetRenderState(RsClipping, 1);
    d->SetRenderState(RsVertexBlend, VbfDisable);
    d->SetRenderState(RsIndexedVertexBlendEnable, 0);
    d->SetRenderState(RsFogEnable, 0);
    d->SetTextureStageState(0, TssColorOp, TopModulate);
    d->SetTextureStageState(0, TssColorArg1, TaTexture);
    d->SetTextureStageState(0, TssColorArg2, TaDiffuse);
    d->SetTextureStageState(0, TssAlphaOp, TopModulate);
    d->SetTextureStageState(0, TssAlphaArg1, TaTexture);
    d->SetTextureStageState(0, TssAlphaArg2, TaDiffuse);
    d->SetSamplerState(0, SampMinFilter, TexfLinear);
    d->SetSamplerState(0, SampMagFilter, TexfLinear);
    d->SetSamplerState(0, SampMipFilter, TexfNone);
    d->SetTextureStageState(0, TssTexCoordIndex, 0);
    d->SetTextureStageState(0, TssTextureTransformFlags, TtffDisable);
    d->SetTextureStageState(1, TssColorOp, TopDisable);
    d->EndStateBlock(block.Out());
}

}  // namespace

void SetFontFileOverride(const std::string& path) { fontFileOverride = path; }

void ChooseFontFormat() {
    TextModule& m = Module();
    if (!m.direct3d) return;
    // The adapter format is the current render target's; before there is one, the display mode's.
    Format adapter = FmtX8R8G8B8;
    SurfaceDesc desc{};
    DisplayMode mode{};
    if (m.core && m.core->renderTarget && Succeeded(m.core->renderTarget->GetDesc(&desc)))
        adapter = desc.format;
    else if (m.device && Succeeded(m.device->GetDisplayMode(0, &mode)))
        adapter = mode.format;
    auto accepted = [&](Format f) {
        return Succeeded(m.direct3d->CheckDeviceFormat(0, DevTypeHal, adapter, 0, RtypeTexture, f));
    };
    static const Format order[] = {FmtA4R4G4B4, FmtA8R3G3B2,    FmtA1R5G5B5, FmtX1R5G5B5,
                                   FmtA8R8G8B8, FmtA2B10G10R10, FmtX8R8G8B8, FmtR8G8B8,
                                   FmtR5G6B5,   FmtR3G3B2,      FmtX4R4G4B4, FmtG16R16};
    m.fontFormat = FmtG16R16;
    for (Format f : order)
        if (accepted(f)) {
            m.fontFormat = f;
            return;
        }
}

void BuildFontTexture() {
    TextModule& m = Module();
    // The font at full size decides the texture side; the scale is 1 unless the device's largest
    // texture is smaller than that side.
    m.textureScale = 1.0f;
    const int weight = m.bold ? font::FwBold : font::FwNormal;
    std::unique_ptr<font::Font> f = CreateTextFont(m.italic, m.charset, m.faceName, weight, m.size);
    std::fill(std::begin(m.glyphTable), std::end(m.glyphTable), GlyphRect{});
    std::fill(std::begin(m.inkTable), std::end(m.inkTable), GlyphRect{});
    std::fill(std::begin(m.widthTable), std::end(m.widthTable), 0);
    std::fill(std::begin(m.heightTable), std::end(m.heightTable), 0);

    // The height of "g" decides the side; a device whose textures cannot be that large gets its
    // largest size, a texture scale below 1 and the font made again at that scale, so that its
    // glyphs fit and measure at full size once divided by the scale.
    const int gHeight = f ? f->TextExtent("g").cy : 0;
    const int wanted = gHeight > 40 ? 1024 : gHeight > 15 ? 512 : 256;
    int largest = MaxFontTextureSide;
    Caps caps{};
    if (m.device && Succeeded(m.device->GetDeviceCaps(&caps)) && caps.maxTextureWidth > 0)
        largest = std::min<int>(largest, static_cast<int>(caps.maxTextureWidth));
    int side = wanted;
    if (largest < wanted) {
        side = largest;
        m.textureScale = static_cast<float>(largest) / static_cast<float>(wanted);
        if (f) f = CreateTextFont(m.italic, m.charset, m.faceName, weight, m.size);
    }

    // NOTE: the character cells are spaced widely, so a font can need more rows than its side
    // holds (the default font among them). The texture then grows to the next size instead of
    // letting glyphs fall outside it, where drawing would sample other glyphs; at the largest
    // size the cells that do not fit are cut off at the edge.
    std::vector<Placement> cells = f ? Measure(*f) : std::vector<Placement>(256);
    if (f)
        while (LayOut(side, cells) > side && side * 2 <= largest) side *= 2;
    m.textureWidth = m.textureHeight = side;

    m.texture.Reset();
    if (m.device && Failed(m.device->CreateTexture(uint32_t(side), uint32_t(side), 1, 0, m.fontFormat,
                                                   PoolManaged, m.texture.Out(), nullptr)))
        ShowRuntimeErrorMessage("Unable to create font texture in text library");

    font::CoverageBitmap dib(side, side);
    if (f) {
        // Both rectangles are cut at the texture's edge (only when the largest texture is too
        // small for the font).
        const float s = static_cast<float>(side);
        auto rect = [&](int left, int top, int right, int bottom) {
            return GlyphRect{static_cast<float>(std::min(left, side)) / s,
                             static_cast<float>(std::min(top, side)) / s,
                             static_cast<float>(std::min(right, side)) / s,
                             static_cast<float>(std::min(bottom, side)) / s};
        };
        for (int c = 32; c < 256; ++c) {
            const Placement& p = cells[size_t(c)];
            const char byte = static_cast<char>(c);
            f->DrawText(dib.View(), p.shift + p.x, p.y, std::string_view(&byte, 1));
            m.glyphTable[c] = rect(p.x, p.y, p.x + p.cx + 1, p.y + p.cy + 1);
            m.inkTable[c] =
                rect(p.x + p.area.left, p.y + p.area.top, p.x + p.area.right, p.y + p.area.bottom);
            m.widthTable[c] = static_cast<int>(static_cast<float>(p.cx - p.slant) / m.textureScale);
            m.heightTable[c] = static_cast<int>(static_cast<float>(p.cy) / m.textureScale);
        }
    }

    // A texture that could not be made is never locked; formats without a packing here stay as
    // they were created.
    LockedRect locked{};
    if (m.texture && Fillable(m.fontFormat) && Succeeded(m.texture->LockRect(0, &locked, nullptr, 0))) {
        FillTexture(dib, locked, m.fontFormat);
        m.texture->UnlockRect(0);
    }
    m.font = std::move(f);
}

void CreateTextBuffers() {
    TextModule& m = Module();
    if (!m.device) return;
    if (Failed(m.device->CreateVertexBuffer(TextVertexBufferBytes, UsageDynamic | UsageWriteOnly, 0,
                                            PoolDefault, m.vertexBuffer.Out(), nullptr)))
        ShowRuntimeErrorMessage("Unable to create vertex buffer for text library");
    // Two identical recordings: one is captured over before each draw (the caller's state), the
    // other applied (the text state).
    m.savedState.Reset();
    m.textState.Reset();
    RecordTextState(m.savedState);
    RecordTextState(m.textState);
}

void RebuildFontTexture() {
    TextModule& m = Module();
    m.texture.Reset();
    m.vertexBuffer.Reset();
    BuildFontTexture();
    CreateTextBuffers();
}

}  // namespace korvo::text
