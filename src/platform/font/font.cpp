// Fonts rendered by FreeType with the metrics a GDI font reports: the cell height maps to the
// face's Windows ascent and descent, advances are the hinted ones in whole pixels, bold and
// italic are synthesised (widened and slanted outlines) when the face has no such style.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/font/font.h"

namespace korvo::font {
namespace {

// Larger cells than this are refused: nothing draws text that large and the glyph bitmaps
// would grow without bound.
constexpr int MaxCellHeight = 1000;
// The cell height a request of height 0 gets (the system font's cell at 96 dpi).
constexpr int DefaultCellHeight = 16;
// Rendered glyphs kept per font before the cache starts again.
constexpr size_t GlyphCacheLimit = 4096;
// Slant of synthesised italics: tan(12 degrees) in 16.16 fixed point.
constexpr FT_Fixed ObliqueShear = 0x0366A;

using LibraryPtr = std::shared_ptr<FT_LibraryRec_>;

// One FreeType library for every font, kept alive by the fonts that use it.
LibraryPtr SharedLibrary() {
    // The weak pointer lets the library go with the last font that holds it; a later call then
    // starts a new one.
    static std::weak_ptr<FT_LibraryRec_> shared;
    if (LibraryPtr lib = shared.lock()) return lib;
    FT_Library raw = nullptr;
    if (FT_Init_FreeType(&raw) != 0) return nullptr;
    LibraryPtr lib(raw, [](FT_Library l) { FT_Done_FreeType(l); });
    shared = lib;
    return lib;
}

// The coverage holds width x rows bytes, row after row without padding. A default glyph, with all
// fields zero, is also what Render returns when nothing can be loaded.
struct Glyph {
    int advance = 0;
    int left = 0;  // pen to the bitmap's left edge
    int top = 0;   // baseline to the bitmap's top edge (upwards)
    int width = 0;
    int rows = 0;
    std::vector<uint8_t> coverage;
};

}  // namespace

// One face at one size. The request must be filled in before Open, which derives the other fields
// from it; after that, glyphs are reached through Get.
struct Font::Impl {
    LibraryPtr lib;
    FT_Face face = nullptr;
    FontRequest request;
    TextMetrics metrics;
    std::string family;
    std::string path;
    // Extra pixels of width for synthesised bold, 0 for none. They go into each glyph's advance as
    // well as its outline.
    int emboldenPx = 0;
    bool oblique = false;
    FT_Int32 loadFlags = 0;
    FT_Render_Mode renderMode = FT_RENDER_MODE_MONO;
    // Both maps belong to the face, and either may be null.
    FT_CharMap unicodeMap = nullptr;
    FT_CharMap symbolMap = nullptr;
    std::unordered_map<char32_t, Glyph> cache;

    // This body runs before the members are destroyed, so the face is closed while `lib` still
    // holds the library it came from.
    ~Impl() {
        if (face) FT_Done_Face(face);
    }

    // Tries the selected map first and the symbol map second. The result 0 is the face's
    // missing-character glyph, which Render draws like any other.
    FT_UInt GlyphIndex(char32_t code) {
        if (face->charmap) {
            if (FT_UInt gi = FT_Get_Char_Index(face, code)) return gi;
        }
        // Symbol fonts map their characters at 0xF000 + byte.
        if (symbolMap && code < 0x100) {
            // Lookups use whichever map is selected, so the symbol map is switched in for this one
            // and the Unicode map put back. Code 0x41 is looked up as 0xF041, then as plain 0x41.
            FT_Set_Charmap(face, symbolMap);
            FT_UInt gi = FT_Get_Char_Index(face, 0xF000 + code);
            if (!gi) gi = FT_Get_Char_Index(face, code);
            if (unicodeMap) FT_Set_Charmap(face, unicodeMap);
            return gi;
        }
        return 0;
    }

    Glyph Render(char32_t code) {
        Glyph g;
        FT_UInt gi = GlyphIndex(code);
        // A glyph that fails to load is replaced by glyph 0. If that fails too, the result is
        // empty with advance 0.
        if (FT_Load_Glyph(face, gi, loadFlags) != 0) {
            if (gi == 0 || FT_Load_Glyph(face, 0, loadFlags) != 0) return g;
        }
        FT_GlyphSlot slot = face->glyph;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            if (emboldenPx > 0) {
                // Widen by whole pixels, keeping the left edge where it was.
                FT_Outline_EmboldenXY(&slot->outline, emboldenPx * 64, 0);
                FT_Outline_Translate(&slot->outline, emboldenPx * 32, 0);
            }
            if (oblique) {
                // x grows by about 0.2126 times y: a point 10 pixels above the baseline moves
                // right by about 2.1, while points on the baseline stay put.
                FT_Matrix shear = {0x10000, ObliqueShear, 0, 0x10000};
                FT_Outline_Transform(&slot->outline, &shear);
            }
        }
        // Advances come in 1/64 pixel and are rounded to the nearest whole one: 480 (7.5 pixels)
        // gives 8, 479 gives 7. Taken before rendering, so a glyph that fails to render still
        // moves the pen.
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6) + emboldenPx;
        if (FT_Render_Glyph(slot, renderMode) != 0) return g;
        const FT_Bitmap& bm = slot->bitmap;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(bm.width);
        g.rows = static_cast<int>(bm.rows);
        // Starts at zero, so a pixel mode not handled below counts as no ink.
        g.coverage.assign(static_cast<size_t>(g.width) * g.rows, 0);
        int pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
        for (int y = 0; y < g.rows; ++y) {
            const unsigned char* row = bm.buffer + static_cast<size_t>(y) * pitch;
            uint8_t* out = g.coverage.data() + static_cast<size_t>(y) * g.width;
            for (int x = 0; x < g.width; ++x) {
                if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                    // Eight pixels to a byte, leftmost in the highest bit: x = 10 reads byte 1
                    // with mask 0x20.
                    out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                    // Stretches the bitmap's own gray range to 0-255. With 256 grays values stay
                    // as they are; with 17, a value of 8 becomes 8 * 255 / 16 = 127.
                    int grays = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
                    out[x] = static_cast<uint8_t>(std::min(255, row[x] * 255 / grays));
                }
            }
        }
        // A glyph without ink keeps no bitmap, so its ABC widths read a = b = 0.
        if (std::all_of(g.coverage.begin(), g.coverage.end(), [](uint8_t v) { return v == 0; })) {
            g.coverage.clear();
            g.left = g.top = g.width = g.rows = 0;
        }
        return g;
    }

    // The reference holds until a later call empties the cache, so callers finish with one glyph
    // before they ask for the next.
    const Glyph& Get(char32_t code) {
        auto it = cache.find(code);
        if (it != cache.end()) return it->second;
        // Emptied before the insertion; doing it afterwards would destroy the glyph about to be
        // returned.
        if (cache.size() >= GlyphCacheLimit) cache.clear();
        return cache.emplace(code, Render(code)).first->second;
    }

    bool Open(const std::string& file, int faceIndex);
};

// The order matters: size, synthesised styles and load flags must be settled before the first Get,
// because glyphs are cached as rendered. On failure, an opened face is left for the destructor to
// close.
bool Font::Impl::Open(const std::string& file, int faceIndex) {
    lib = SharedLibrary();
    if (!lib) return false;
    if (FT_New_Face(lib.get(), file.c_str(), faceIndex, &face) != 0) {
        face = nullptr;
        return false;
    }
    // Bitmap-only faces are refused, since free sizing, widening and slanting all need outlines.
    if (!FT_IS_SCALABLE(face)) return false;
    path = file;
    family = face->family_name ? face->family_name : "";

    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) unicodeMap = face->charmap;
    for (int i = 0; i < face->num_charmaps; ++i)
        if (face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) symbolMap = face->charmaps[i];
    // With no Unicode map the symbol map stays selected for good, and GlyphIndex has nothing to
    // switch back to.
    if (!unicodeMap && symbolMap) FT_Set_Charmap(face, symbolMap);

    // The vertical metrics GDI uses: the Windows ascent and descent of the OS/2 table, else the
    // horizontal header's.
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    double upem = face->units_per_EM > 0 ? face->units_per_EM : 2048.0;
    double winA = 0, winD = 0;
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        winA = os2->usWinAscent;
        winD = os2->usWinDescent;
    } else if (hhea && hhea->Ascender - hhea->Descender > 0) {
        winA = hhea->Ascender;
        // The header's descender is negative below the baseline, while `winD` is a positive
        // distance.
        winD = -hhea->Descender;
    } else if (face->ascender - face->descender > 0) {
        winA = face->ascender;
        winD = -face->descender;
    } else {
        // Last resort, which also keeps winA + winD above zero for the divisions below.
        winA = upem * 0.8;
        winD = upem * 0.2;
    }

    int h = request.height == 0 ? DefaultCellHeight : request.height;
    h = std::clamp(h, -MaxCellHeight, MaxCellHeight);
    TextMetrics& m = metrics;
    double ppem;
    if (h > 0) {
        // A positive height is the cell: the Windows ascent plus descent scale to it exactly.
        ppem = h * upem / (winA + winD);
        // With 2048 units per em, winA 1854 and winD 434, h = 16 gives ppem 14.32, ascent 13 and
        // descent 3. Taking the descent as the remainder keeps the sum equal to the cell.
        m.height = h;
        m.ascent = static_cast<int>(std::lround(winA * h / (winA + winD)));
        m.descent = h - m.ascent;
    } else {
        // A negative height is the character (em) height.
        ppem = -h;
        // With the same face, h = -16 gives ascent 14, descent 3 and a cell of 17.
        m.ascent = static_cast<int>(std::lround(winA * ppem / upem));
        m.descent = static_cast<int>(std::lround(winD * ppem / upem));
        m.height = m.ascent + m.descent;
    }
    int ppemPx = std::max(1, static_cast<int>(std::lround(ppem)));
    if (FT_Set_Pixel_Sizes(face, 0, ppemPx) != 0) return false;
    // Uses the rounded size, so the scaled widths fit the glyphs as rendered.
    double scale = ppemPx / upem;
    m.internalLeading = std::max(0, m.height - ppemPx);
    if (hhea) {
        // The line gap shrinks by whatever the Windows cell already adds over the header's. A gap
        // of 200 with cells of 2288 and 2188 units leaves 100, which is 2 pixels at 48 per em; a
        // negative rest becomes 0.
        double gap = hhea->Line_Gap - ((winA + winD) - (hhea->Ascender - hhea->Descender));
        m.externalLeading = std::max(0, static_cast<int>(std::lround(gap * scale)));
    }

    int faceWeight = os2 && os2->version != 0xFFFF && os2->usWeightClass > 0
                         ? static_cast<int>(os2->usWeightClass)
                         : ((face->style_flags & FT_STYLE_FLAG_BOLD) ? int{FwBold} : int{FwNormal});
    // In the OS/2 selection flags, bit 0 means italic and bit 9 oblique.
    bool faceItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 ||
                      (os2 && os2->version != 0xFFFF && (os2->fsSelection & ((1 << 0) | (1 << 9))));
    // At 14 pixels per em, 700 asked of a 400 face widens by 1 pixel, at 48 by 2. A 600 face asked
    // for 700 is left as it is.
    int wanted = request.weight == FwDontCare ? FwNormal : request.weight;
    // Bold is made when a bold weight is asked of a face lighter than semi-bold: one pixel wider
    // at text sizes, a little more for large cells.
    if (wanted >= FwSemiBold && faceWeight < FwSemiBold)
        emboldenPx = std::max(1, static_cast<int>(std::lround(ppemPx / 24.0)));
    oblique = request.italic && !faceItalic;
    // Reports the weight asked for only when it was synthesised, otherwise the face's own.
    m.weight = emboldenPx ? wanted : faceWeight;
    m.italic = request.italic || faceItalic;
    m.fixedPitch = FT_IS_FIXED_WIDTH(face);
    m.charset = request.charset;

    // The hinting target must match the render mode set below. Embedded bitmaps are skipped
    // because they could not be widened or slanted.
    loadFlags = FT_LOAD_NO_BITMAP | (request.antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    renderMode = request.antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;

    // Without a table value, the advance of a rendered "x" serves; this is the first glyph to
    // enter the cache.
    if (os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0)
        m.aveCharWidth = static_cast<int>(std::lround(os2->xAvgCharWidth * scale));
    else
        m.aveCharWidth = Get(U'x').advance;
    if (hhea && hhea->advance_Width_Max > 0)
        m.maxCharWidth = static_cast<int>(std::lround(hhea->advance_Width_Max * scale)) + emboldenPx;
    else
        m.maxCharWidth = m.aveCharWidth;
    return true;
}

Font::Font(std::unique_ptr<Impl> i) : impl(std::move(i)) {}
// Defined here because destroying the pointer needs the complete Impl.
Font::~Font() = default;

std::unique_ptr<Font> Font::CreateFromFile(const std::string& path, const FontRequest& request,
                                           int faceIndex) {
    auto impl = std::make_unique<Impl>();
    impl->request = request;
    if (!impl->Open(path, faceIndex)) return nullptr;
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<Font>(new Font(std::move(impl)));
}

const TextMetrics& Font::Metrics() const { return impl->metrics; }
const std::string& Font::FamilyName() const { return impl->family; }
const std::string& Font::FilePath() const { return impl->path; }
bool Font::SynthesizedBold() const { return impl->emboldenPx > 0; }
bool Font::SynthesizedItalic() const { return impl->oblique; }

int Font::Advance(char32_t code) { return impl->Get(code).advance; }

// With advance 8, left 1 and width 6, c is 1. It turns negative when ink reaches past the advance.
AbcWidths Font::Abc(char32_t code) {
    const Glyph& g = impl->Get(code);
    AbcWidths abc;
    abc.a = g.width > 0 ? g.left : 0;
    abc.b = g.width;
    abc.c = g.advance - abc.a - abc.b;
    return abc;
}

Extent Font::TextExtent(std::string_view bytes) {
    return TextExtent(DecodeText(bytes, impl->request.charset));
}

// Plain sum of whole-pixel advances without kerning, so it equals the width DrawText returns.
Extent Font::TextExtent(std::u32string_view codes) {
    Extent e;
    if (codes.empty()) return e;
    for (char32_t c : codes) e.cx += impl->Get(c).advance;
    e.cy = impl->metrics.height;
    return e;
}

InkBox Font::Ink(std::string_view bytes) { return Ink(DecodeText(bytes, impl->request.charset)); }

InkBox Font::Ink(std::u32string_view codes) {
    InkBox box;
    int pen = 0;
    for (char32_t c : codes) {
        const Glyph& g = impl->Get(c);
        // The rows and columns of the glyph's bitmap that hold coverage.
        int left = g.width, right = -1, top = g.rows, bottom = -1;
        // Bitmaps may have blank edges, so each pixel is tested; `right` stays -1 when none has
        // coverage.
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x)
                if (g.coverage[static_cast<size_t>(y) * g.width + x]) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (right >= 0) {
            const int originX = pen + g.left, originY = impl->metrics.ascent - g.top;
            const InkBox glyph{originX + left, originY + top, originX + right + 1, originY + bottom + 1};
            // The first inked glyph replaces the empty box; merging with it would wrongly pull in
            // the point (0, 0).
            if (box.Empty()) {
                box = glyph;
            } else {
                box.left = std::min(box.left, glyph.left);
                box.top = std::min(box.top, glyph.top);
                box.right = std::max(box.right, glyph.right);
                box.bottom = std::max(box.bottom, glyph.bottom);
            }
        }
        // Blank glyphs such as spaces still move the pen.
        pen += g.advance;
    }
    return box;
}

int Font::DrawGlyph(const CoverageView& target, int x, int y, char32_t code) {
    const Glyph& g = impl->Get(code);
    if (!target.pixels || target.width <= 0 || target.height <= 0 || target.pitch < target.width)
        return g.advance;
    // `y` is the cell's top, so with y = 20, ascent 13 and top 10 the bitmap starts at row 23.
    int originY = y + impl->metrics.ascent - g.top;
    int originX = x + g.left;
    // Clips in glyph coordinates: origin -3 starts at column 3, and origin 96 in a target 100 wide
    // stops before column 4. A glyph wholly outside leaves an empty range, and target indices stay
    // non-negative.
    int y0 = std::max(0, -originY), y1 = std::min(g.rows, target.height - originY);
    int x0 = std::max(0, -originX), x1 = std::min(g.width, target.width - originX);
    for (int gy = y0; gy < y1; ++gy) {
        const uint8_t* src = g.coverage.data() + static_cast<size_t>(gy) * g.width;
        uint8_t* dst = target.pixels + static_cast<size_t>(originY + gy) * target.pitch;
        for (int gx = x0; gx < x1; ++gx) {
            uint8_t& d = dst[originX + gx];
            d = std::max(d, src[gx]);
        }
    }
    return g.advance;
}

int Font::DrawText(const CoverageView& target, int x, int y, std::string_view bytes) {
    return DrawText(target, x, y, DecodeText(bytes, impl->request.charset));
}

int Font::DrawText(const CoverageView& target, int x, int y, std::u32string_view codes) {
    int pen = 0;
    for (char32_t c : codes) pen += DrawGlyph(target, x + pen, y, c);
    return pen;
}

// `data` is sized from the clamped members, which are declared before it; a negative size gives an
// empty bitmap.
CoverageBitmap::CoverageBitmap(int width, int height)
    : w(std::max(0, width)), h(std::max(0, height)), data(static_cast<size_t>(w) * h, 0) {}

void CoverageBitmap::Clear() { std::fill(data.begin(), data.end(), 0); }

}  // namespace korvo::font
