// Sprite text and the score formula.
#include "sprite_text.h"

#include "assets.h"
#include "display/display.h"
#include "game.h"
#include "sprite/sprite.h"

namespace korvo::game {

// Turns text into sprites, one per character other than a space, and works out the score figures.
// WriteSpriteText takes positions from LayoutSpriteText, then places, textures and sizes the
// sprite numbered by the shared counter nextTextSprite, which ClearSpriteText sets back. Font
// cells run row by row: 'B' is 66 - 33 = 33, so column 1 and row 4, with its corner at 0.125, 0.5.
GlyphUV GlyphCell(char character) {
    // The cell index is taken as a signed byte, as the font's first cell is character 33.
    int n = static_cast<int8_t>(static_cast<uint8_t>(character) - 33);
    int column = n % 8, row = n / 8;
    return {column * 0.125f, row * 0.125f};
}

std::vector<GlyphPlacement> LayoutSpriteText(int x, int y, int size, std::string_view text, bool centreX,
                                             bool centreY, int screenWidth, int screenHeight) {
    int length = static_cast<int>(text.size());
    // Spaces count in the length: five characters of size 32 on a screen 1024 wide start at 512 -
    // 80 = 432.
    if (centreX) x = screenWidth / 2 - (length * size) / 2;
    if (centreY) y = screenHeight / 2 - size / 2;
    std::vector<GlyphPlacement> glyphs;
    for (char c : text) {
        if (c != ' ') glyphs.push_back({x, y, GlyphCell(c)});
        x += size;
    }
    return glyphs;
}

void SetGlyphUV(char character) {
    GlyphUV uv = GlyphCell(character);
    int s = Globals().nextTextSprite;
    sprite::SetSpriteTextureCoord(s, 0, uv.u, uv.v);
    sprite::SetSpriteTextureCoord(s, 1, uv.u + 0.125f, uv.v);
    sprite::SetSpriteTextureCoord(s, 2, uv.u, uv.v + 0.125f);
    sprite::SetSpriteTextureCoord(s, 3, uv.u + 0.125f, uv.v + 0.125f);
}

int WriteSpriteText(int x, int y, int size, std::string_view text, bool centreX, bool centreY) {
    int width = centreX ? display::GetScreenWidth() : 0;
    int height = centreY ? display::GetScreenHeight() : 0;
    auto glyphs = LayoutSpriteText(x, y, size, text, centreX, centreY, width, height);
    size_t g = 0;
    for (char c : text) {
        // The layout has no entry for a space, so skipping it here keeps g in step with the
        // glyphs.
        if (c == ' ') continue;
        int& s = Globals().nextTextSprite;
        sprite::PlaceSprite(s, glyphs[g].x, glyphs[g].y, FontImage);
        // Works on the sprite nextTextSprite names, so it must run before the counter moves on.
        SetGlyphUV(c);
        sprite::SizeSprite(s, size, size);
        ++s;
        ++g;
    }
    return static_cast<int>(text.size());
}

void ClearSpriteText() {
    int& next = Globals().nextTextSprite;
    for (int s = FirstTextSprite; s < next; ++s)
        if (sprite::SpriteExists(s)) sprite::DeleteSprite(s);
    next = FirstTextSprite;
}

ScoreFigures ComputeScore(double correctTotal, double wrongTotal) {
    ScoreFigures f;
    f.total = wrongTotal + correctTotal;
    // Only reached after answers were given; with none the score is 0 rather than a NaN.
    if (f.total == 0) return f;
    f.percent = correctTotal / f.total * 100;
    f.score = static_cast<int32_t>(f.percent);
    // The cast has already cut off the fraction: 2 right of 3 gives 66.67 and becomes 67, while 1
    // of 3 gives 33.33 and stays 33.
    if (f.score + 0.4 < f.percent) f.score += 1;
    return f;
}

}  // namespace korvo::game
