// The text module's one state record and the steps its commands share: the font texture build,
// the text buffers and state blocks, and the colour rules of drawing. Internal to the module
// (and its tests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/core_data.h"
#include "platform/font/font.h"
#include "platform/gfx/gfx.h"
#include "position/position.h"

namespace korvo::text {

using gfx::Ref;

// A glyph's rectangle in the font texture, in texture coordinates.
struct GlyphRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

constexpr int FaceNameBytes = 80;
constexpr int MaxTextSize = 100;
constexpr uint32_t TextVertexBufferBytes = 8400;
constexpr uint32_t TextVertexFvf = gfx::FvfXyzRhw | gfx::FvfDiffuse | gfx::FvfTex1;  // 0x144
constexpr uint32_t TextVertexStride = 28;
constexpr uint32_t Text3DVertexFvf = gfx::FvfXyz | gfx::FvfNormal | gfx::FvfTex1;  // 0x112
constexpr uint32_t Text3DVertexStride = 32;

struct TextModule {
    gfx::Device* device = nullptr;  // the display module's; not owned
    Ref<gfx::Factory> direct3d;
    CoreData* core = nullptr;

    char faceName[FaceNameBytes] = {};
    int charset = 0;
    int lastCharset = 0;  // the character set of the last font made
    int size = 12;
    bool bold = false, italic = false, opaque = false;
    uint32_t ink = 0xFFFFFFFF;
    uint32_t paper = 0xFF000000;

    gfx::Format fontFormat = gfx::FmtG16R16;
    Ref<gfx::Texture> texture;
    int textureWidth = 0, textureHeight = 0;
    float textureScale = 1.0f;
    GlyphRect glyphTable[256] = {};  // each character's cell
    // The texture area drawn for each character: its cell grown to hold all of its ink. Drawing
    // puts the cell's corner at the pen, so the ink lands where the font puts it.
    GlyphRect inkTable[256] = {};
    int widthTable[256] = {};
    int heightTable[256] = {};
    std::unique_ptr<font::Font> font;  // the font of the last texture built
    bool doubleByte = false;

    Ref<gfx::VertexBuffer> vertexBuffer;
    Ref<gfx::StateBlock> savedState;
    Ref<gfx::StateBlock> textState;

    std::unique_ptr<PositionRecord> position;
};

TextModule& Module();

// ---- Font texture (font_texture.cpp) --------------------------------------------------------
void ChooseFontFormat();
void BuildFontTexture();
void CreateTextBuffers();
void RebuildFontTexture();  // releases texture and buffers, then builds both again

// Fonts come from this file instead of the installed faces while the path is not empty (tests
// pin their glyphs to one font file this way).
void SetFontFileOverride(const std::string& path);

// ---- Drawing (draw.cpp) ----------------------------------------------------------------------
// Takes the core record's ink and paper when they differ from the module's, rebuilding the
// texture when what it holds changes.
void SyncCoreColours();
// The colour every vertex of 2-D text carries.
uint32_t TextVertexColour();
void DrawTextString(int x, int y, const char* text);

}  // namespace korvo::text
