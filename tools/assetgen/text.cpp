// Text masks through fontconfig and FreeType; outlines come from FreeType's stroker so their width
// is exact.
#include "text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace korvo::assetgen {
namespace {

// Turns a line of text into coverage masks at fractional pen positions. A style is resolved to a
// font file, opened once per style by a shared library object, and sized again by each public call
// that measures or renders, because the face keeps the last size set. Rendering first makes
// separate glyph images, then derives bounds from them, and finally merges them into equally sized
// masks. Failure to find or open a font ends the program with status 2.
const char* Pattern(FontStyle style, int choice) {
    switch (style) {
        case FontStyle::Bold:
            return choice == 0 ? "DejaVu Sans:style=Bold" : "Liberation Sans:style=Bold";
        case FontStyle::BoldCondensed:
            return choice == 0 ? "DejaVu Sans:style=Condensed Bold" : "Liberation Sans Narrow:style=Bold";
        case FontStyle::Regular:
            return choice == 0 ? "DejaVu Sans:style=Book" : "Liberation Sans:style=Regular";
    }
    return "DejaVu Sans";
}

std::string FindFont(FontStyle style) {
    FcInit();
    for (int choice = 0; choice < 2; choice++) {
        FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(Pattern(style, choice)));
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult result;
        // Fontconfig returns the nearest font even when the requested family is missing, so a
        // match alone proves nothing and the family name is tested below.
        FcPattern* match = FcFontMatch(nullptr, pat, &result);
        std::string file;
        if (match) {
            FcChar8* path = nullptr;
            FcChar8* family = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
                FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
                std::string fam = reinterpret_cast<const char*>(family);
                // Only the families the pictures were designed with; anything else would change
                // the layout of every number and letter.
                if (fam.find("DejaVu") != std::string::npos || fam.find("Liberation") != std::string::npos)
                    file = reinterpret_cast<const char*>(path);
            }
            // `path` and `family` point into `match`; `file` holds its own copy, so it outlives
            // this call.
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pat);
        if (!file.empty()) return file;
    }
    std::fprintf(stderr, "korvo-assetgen: no DejaVu or Liberation font found (install fonts-dejavu-core)\n");
    std::exit(2);
}

struct Library {
    FT_Library lib = nullptr;
    std::map<FontStyle, FT_Face> faces;
    Library() {
        if (FT_Init_FreeType(&lib)) {
            std::fprintf(stderr, "korvo-assetgen: FreeType cannot start\n");
            std::exit(2);
        }
    }
    // Faces belong to the FreeType library and must be released before it.
    ~Library() {
        for (auto& [s, f] : faces) FT_Done_Face(f);
        FT_Done_FreeType(lib);
        FcFini();
    }
    // Opens a style's face on first request and returns the cached one later. The map keeps
    // ownership, so callers must not free the result.
    FT_Face Face(FontStyle style) {
        auto it = faces.find(style);
        if (it != faces.end()) return it->second;
        FT_Face face = nullptr;
        std::string file = FindFont(style);
        if (FT_New_Face(lib, file.c_str(), 0, &face)) {
            std::fprintf(stderr, "korvo-assetgen: cannot open font %s\n", file.c_str());
            std::exit(2);
        }
        faces[style] = face;
        return face;
    }
};

Library& Fonts() {
    static Library lib;
    return lib;
}

// Coverage from 0 to 1 in tightly packed rows. `left` is relative to the text's pen start and
// `top` counts upward from the baseline; an image that failed or has no ink keeps zero sizes.
struct GlyphImage {
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<float> value;
};

// Renders a glyph (optionally stroked and merged with its fill) at 26.6 pen position `penX`.
GlyphImage RenderGlyph(FT_Face face, FT_UInt index, long penX26, float stroke) {
    GlyphImage out;
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return out;
    FT_Glyph glyph;
    if (FT_Get_Glyph(face->glyph, &glyph)) return out;
    if (stroke > 0) {
        FT_Stroker stroker;
        FT_Stroker_New(Fonts().lib, &stroker);
        FT_Stroker_Set(stroker, FT_Fixed(stroke * 64), FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND,
                       0);
        // Takes only the outside border, which encloses the original shape, and replaces `glyph`
        // with it, freeing the old one.
        FT_Glyph_StrokeBorder(&glyph, stroker, 0, 1);
        FT_Stroker_Done(stroker);
    }
    // Only the fraction of a pixel goes to the rasteriser; whole pixels are added to `left`. A pen
    // of 100 gives 36/64 here and 1 pixel below; -10 gives 54/64 and -1, so negative positions
    // also add up.
    FT_Vector origin{penX26 & 63, 0};
    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, &origin, 1) == 0) {
        auto* bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
        out.left = bg->left + int(penX26 >> 6);
        out.top = bg->top;
        out.width = int(bg->bitmap.width);
        out.rows = int(bg->bitmap.rows);
        out.value.resize(size_t(out.width) * out.rows);
        // Source rows are `pitch` bytes apart, which need not equal the width.
        for (int y = 0; y < out.rows; y++)
            for (int x = 0; x < out.width; x++)
                out.value[size_t(y) * out.width + x] = bg->bitmap.buffer[y * bg->bitmap.pitch + x] / 255.0f;
    }
    FT_Done_Glyph(glyph);
    return out;
}

}  // namespace

std::string FontFile(FontStyle style) { return FindFont(style); }

float CapHeight(float pixelSize, FontStyle style) {
    FT_Face face = Fonts().Face(style);
    // At 72 dpi a point is one pixel, so 32 pixels become 2048 in 26.6 units; the zero width means
    // same as the height.
    FT_Set_Char_Size(face, 0, FT_F26Dot6(pixelSize * 64), 72, 72);
    FT_UInt index = FT_Get_Char_Index(face, 'H');
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return pixelSize * 0.73f;
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    return (box.yMax - box.yMin) / 64.0f;
}

TextMask RenderText(const std::string& text, float pixelSize, FontStyle style, float stroke, int padding) {
    FT_Face face = Fonts().Face(style);
    FT_Set_Char_Size(face, 0, FT_F26Dot6(pixelSize * 64), 72, 72);
    std::vector<GlyphImage> fills, outlines;
    long pen = 0;
    FT_UInt previous = 0;
    // Each byte is looked up as one character code; unsigned keeps bytes from 0x80 up from turning
    // negative.
    for (unsigned char ch : text) {
        FT_UInt index = FT_Get_Char_Index(face, ch);
        // `previous` is 0 at the start and after a character the font lacks, so neither is kerned.
        if (previous && FT_HAS_KERNING(face)) {
            FT_Vector k;
            FT_Get_Kerning(face, previous, index, FT_KERNING_UNFITTED, &k);
            pen += k.x;
        }
        fills.push_back(RenderGlyph(face, index, pen, 0));
        if (stroke > 0) outlines.push_back(RenderGlyph(face, index, pen, stroke));
        // Loaded again for the unhinted advance, since rendering returns only an image. Spaces
        // move the pen here too.
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0)
            pen += face->glyph->advance.x;
        previous = index;
    }
    // Bounds over everything drawn.
    int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    int inkMinX = INT_MAX, inkMaxX = INT_MIN, inkMinY = INT_MAX, inkMaxY = INT_MIN;
    // Flips to y growing downward, with exclusive upper ends: top 10 and 12 rows span -10 to 2.
    // Empty images are skipped so that a space cannot widen the bounds.
    auto extend = [](const GlyphImage& g, int& x0, int& x1, int& y0, int& y1) {
        if (!g.width || !g.rows) return;
        x0 = std::min(x0, g.left), x1 = std::max(x1, g.left + g.width);
        y0 = std::min(y0, -g.top), y1 = std::max(y1, -g.top + g.rows);
    };
    for (auto& g : fills) extend(g, inkMinX, inkMaxX, inkMinY, inkMaxY);
    // The full bounds start from the ink and grow by the outlines, leaving the ink bounds free of
    // the stroke.
    minX = inkMinX, maxX = inkMaxX, minY = inkMinY, maxY = inkMaxY;
    for (auto& g : outlines) extend(g, minX, maxX, minY, maxY);
    // With nothing drawn the limits are still INT_MAX and INT_MIN, and subtracting them would
    // overflow.
    if (minX > maxX) minX = maxX = minY = maxY = inkMinX = inkMaxX = inkMinY = inkMaxY = 0;

    TextMask out;
    int w = maxX - minX + 2 * padding, h = maxY - minY + 2 * padding;
    out.fill = Mask(w, h);
    out.outline = Mask(w, h);
    // Shifts the leftmost pixel to column `padding`: with minX -3 and padding 2, originX is 5.
    out.originX = padding - minX;
    out.baseline = padding - minY;
    out.inkLeft = inkMinX + out.originX, out.inkRight = inkMaxX + out.originX;
    out.inkTop = inkMinY + out.baseline, out.inkBottom = inkMaxY + out.baseline;
    auto blit = [&](Mask& m, const GlyphImage& g) {
        for (int y = 0; y < g.rows; y++)
            for (int x = 0; x < g.width; x++) {
                float& d = m.Ref(g.left + out.originX + x, -g.top + out.baseline + y);
                // Taking the maximum keeps a neighbour's empty pixels from erasing ink where glyph
                // boxes overlap, and the sum from passing 1.
                d = std::max(d, g.value[size_t(y) * g.width + x]);
            }
    };
    for (auto& g : fills) blit(out.fill, g);
    for (auto& g : outlines) blit(out.outline, g);
    // Without a stroke no outline images exist, so the outline mask becomes a copy of the fill.
    if (stroke <= 0) out.outline = out.fill;
    return out;
}

}  // namespace korvo::assetgen
