// Set-up for the text suites: a hidden window with an offscreen gfx device behind a recording
// proxy, handed to the text module through the link table; a fresh module per test; helpers to
// read the screen and the font texture back.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "platform/font/font.h"
#include "platform/gfx/gfx.h"
#include "recording_device.h"
#include "support/device_fixture.h"
#include "support/support.h"
#include "text/text.h"
#include "text/text_internal.h"

namespace korvo::text::test {

// The font file the pixel tests pin their glyphs to.
constexpr const char* PinnedFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// The 2-D and 3-D text vertices as the module writes them.
struct Vertex2D {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
struct Vertex3D {
    float x, y, z, nx, ny, nz, u, v;
};

class TextTest : public ::testing::Test {
  public:
    static constexpr int ScreenW = 256, ScreenH = 128;

    void SetUp() override;
    void TearDown() override;

    // Fonts from the pinned file from now on (skips the test when the file is missing); rebuilds.
    void PinFont();
    // The pinned font as the module asks for it: cell height `height`, normal weight, no
    // antialiasing.
    std::unique_ptr<font::Font> PinnedFont(int height, int charset = 0);

    void ClearScreen(uint32_t colour);
    std::vector<uint32_t> ReadScreen();
    // The font texture's texels (A4R4G4B4), row by row.
    std::vector<uint16_t> ReadAtlas();
    // The glyph's texture rectangle in texels: left, top, right, bottom.
    gfx::Rect GlyphTexels(unsigned char c);
    // The texture area drawn for the glyph (its cell grown to hold its ink), in texels.
    gfx::Rect InkTexels(unsigned char c);

    TextModule& M() { return Module(); }

    korvo::test::OffscreenDevice offscreen;
    gfx::Device* realDevice = nullptr;  // offscreen.device
    std::unique_ptr<RecordingDevice> device;
    gfx::Surface* backBuffer = nullptr;
    int32_t errorRecord = 0;
    std::unique_ptr<korvo::test::MessageBoxCapture> boxes;
};

}  // namespace korvo::text::test
