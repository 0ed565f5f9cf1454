// Text made of sprites: one sprite per character, each showing one cell of the 8 x 8 font picture
// (image 100, the first cell holding "!"), and the score formula of the score screen.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvo::game {

// The top-left texture corner of a character's cell; the cell is 0.125 wide and high.
struct GlyphUV {
    float u = 0, v = 0;
};
GlyphUV GlyphCell(char character);

// Where one character sprite goes.
struct GlyphPlacement {
    int x = 0, y = 0;
    GlyphUV uv;
};
// The sprites a text takes: spaces only advance by `size`; centring uses the screen size given.
std::vector<GlyphPlacement> LayoutSpriteText(int x, int y, int size, std::string_view text, bool centreX,
                                             bool centreY, int screenWidth, int screenHeight);

// Places the text's character sprites from nextTextSprite upward; returns the text's length.
int WriteSpriteText(int x, int y, int size, std::string_view text, bool centreX, bool centreY);
// Gives the sprite nextTextSprite the texture corners of the character's cell.
void SetGlyphUV(char character);
// Deletes the character sprites written so far and starts again at sprite 100.
void ClearSpriteText();

// The score screen's figures: right answers as a percentage of all answers, shown rounded up
// when the fraction is above 0.4.
struct ScoreFigures {
    double total = 0, percent = 0;
    int32_t score = 0;
};
ScoreFigures ComputeScore(double correctTotal, double wrongTotal);

}  // namespace korvo::game
