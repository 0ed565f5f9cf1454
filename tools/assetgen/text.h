// Text for the generated pictures: glyphs from the installed DejaVu or Liberation fonts, found
// through fontconfig and rasterised with FreeType into masks (fill and outline).
#pragma once

#include <string>

#include "canvas.h"

namespace korvo::assetgen {

enum class FontStyle { Bold, BoldCondensed, Regular };

// A line of text as masks of the same size: `fill` is the glyphs, `outline` the glyphs grown by the
// stroke radius. (originX, baseline) is where the text's pen started inside the masks; `inkLeft`
// .. `inkRight` and `inkTop` .. `inkBottom` bound the visible fill.
struct TextMask {
    Mask fill, outline;
    int originX = 0, baseline = 0;
    int inkLeft = 0, inkTop = 0, inkRight = 0, inkBottom = 0;
    int InkWidth() const { return inkRight - inkLeft; }
    int InkHeight() const { return inkBottom - inkTop; }
};

// Renders `text` at `pixelSize` (em size in pixels) with an outline of `stroke` pixels (0 for none)
// and `padding` transparent pixels around the ink. Exits the program when no font is found.
TextMask RenderText(const std::string& text, float pixelSize, FontStyle style, float stroke, int padding);

// The height in pixels of capital letters and digits at the given em size.
float CapHeight(float pixelSize, FontStyle style);

// The file path of the font used for a style (for the report line at start).
std::string FontFile(FontStyle style);

}  // namespace korvo::assetgen
