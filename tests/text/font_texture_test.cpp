// The font texture: its size for each kind of font, glyphs that always lie inside it and never
// overlap, the texture scale on a device with small textures, every glyph's ink inside its own
// area at sizes 8 to 48 and accented glyphs drawn whole, texels that match the font's own glyphs,
// the colours baked into it, the size clamps, and the failures of texture and vertex-buffer
// creation.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text_fixture.h"

namespace korvo::text::test {
namespace {

using namespace gfx;

constexpr uint32_t Background = 0xFF204060;

bool Overlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Every glyph rectangle lies inside the texture and no two share a texel.
void ExpectGlyphsInsideAndApart(TextTest& t) {
    const int side = t.M().textureWidth;
    for (int c = 32; c < 256; ++c) {
        const Rect r = t.GlyphTexels(static_cast<unsigned char>(c));
        ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= side && r.bottom <= side)
            << "glyph " << c << " at " << r.left << "," << r.top << "-" << r.right << "," << r.bottom
            << " outside " << side;
        for (int d = 32; d < c; ++d)
            ASSERT_FALSE(Overlap(r, t.GlyphTexels(static_cast<unsigned char>(d)))) << c << " overlaps " << d;
    }
}

TEST_F(TextTest, TheTextureSizeFollowsTheFontAndHoldsEveryGlyph) {
    EXPECT_LE(GetTextHeight("g"), 15);  // the default font asks for 256
    struct Case {
        const char* face;
        int charset;
        int size;
        int side;
        const char* why;
    };
    const Case cases[] = {
        // "g" is 12 high, so 256 is asked for; the 224 cells, spaced 16 pixels apart, need 265
        // rows, so the texture grows to 512 rather than put the last row outside it.
        {"fixedsys", 0, 12, 512, "default font"},
        {"Fixedsys", 0, 16, 512, "g above 15"},
        {"Fixedsys", 0, 41, 1024, "g above 40"},
        {"Fixedsys", 0, 100, 2048, "largest size grows past 1024"},
        // A set other than 0 spaces the cells 2 pixels apart: 256 holds them all.
        {"Liberation Sans", 161, 12, 256, "narrow spacing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetTextSize(c.size);
        SetTextFontWithCharset(c.face, c.charset);
        EXPECT_EQ(M().textureWidth, c.side);
        EXPECT_EQ(M().textureHeight, c.side);
        SurfaceDesc desc{};
        ASSERT_TRUE(M().texture);
        ASSERT_EQ(M().texture->GetLevelDesc(0, &desc), Ok);
        EXPECT_EQ(int(desc.width), c.side);
        EXPECT_EQ(desc.format, FmtA4R4G4B4);
        ExpectGlyphsInsideAndApart(*this);
    }
}

TEST_F(TextTest, AtTheLargestTextureTheCellsThatDoNotFitAreCutAtTheEdge) {
    // A device that cannot make the texture larger than 1024 holds the size-100 font only in part.
    PinFont();
    device->maxTextureSize = 1024;
    SetTextSize(100);
    EXPECT_EQ(M().textureWidth, 1024);
    ExpectGlyphsInsideAndApart(*this);
    // The last glyphs have no room left: they draw nothing rather than other glyphs' texels.
    const Rect last = GlyphTexels(255);
    EXPECT_EQ(last.bottom - last.top, 0);
    const Rect first = GlyphTexels('A');
    EXPECT_EQ(first.bottom - first.top, GetTextHeight("A") + 1);
}

TEST_F(TextTest, TheTextureScaleIsBelowOneOnlyWhileTheDevicesTexturesAreTooSmall) {
    PinFont();
    // Size 41 asks for 1024 (its "g" is above 40 pixels high): measured on a device that makes it.
    SetTextSize(41);
    ASSERT_EQ(M().textureWidth, 1024);
    const int fullWidth = GetTextWidth("AAAA"), fullHeight = GetTextHeight("A");
    device->draws.clear();
    DrawTextAt(0, 0, "A\nA");
    ASSERT_EQ(device->draws.size(), 1u);
    const float fullLine = device->draws[0].Vertex<Vertex2D>(6).y - device->draws[0].Vertex<Vertex2D>(0).y;
    SetTextSize(12);

    // A device whose textures stop at 256: the font is made at a quarter of the size, and the
    // first build already measures and draws at full size, within what a quarter-size font can
    // tell apart (4 pixels a character).
    device->maxTextureSize = 256;
    SetTextSize(41);
    EXPECT_EQ(M().textureWidth, 256);
    EXPECT_FLOAT_EQ(M().textureScale, 0.25f);
    EXPECT_NEAR(GetTextWidth("AAAA"), fullWidth, 16);
    EXPECT_NEAR(GetTextHeight("A"), fullHeight, 4);
    device->draws.clear();
    DrawTextAt(0, 0, "A\nA");
    ASSERT_EQ(device->draws.size(), 1u);
    const RecordedDraw& d = device->draws[0];
    EXPECT_NEAR(d.Vertex<Vertex2D>(4).y - d.Vertex<Vertex2D>(0).y, float(fullHeight + 1), 4.0f);
    EXPECT_NEAR(d.Vertex<Vertex2D>(6).y - d.Vertex<Vertex2D>(0).y, fullLine, 4.0f);

    // A size whose texture fits goes back to scale 1 and the font's own measures.
    SetTextSize(12);
    EXPECT_FLOAT_EQ(M().textureScale, 1.0f);
    auto font = PinnedFont(12);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(GetTextWidth("AAAA"), font->TextExtent("AAAA").cx);
    EXPECT_EQ(GetTextHeight("A"), font->Metrics().height);
}

// The faces and styles the ink tests run through: the file the default face resolves to
// (monospaced), plain, bold and italic, and a proportional face whose glyphs overhang their pen
// and advance, plain and bold italic.
struct InkCase {
    const char* file;
    bool bold, italic;
};
constexpr InkCase InkCases[] = {
    {PinnedFontFile, false, false},
    {PinnedFontFile, true, false},
    {PinnedFontFile, false, true},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false, false},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true, true},
};

void UseInkCase(const InkCase& c) {
    SetFontFileOverride(c.file);
    if (c.bold && c.italic)
        SetTextToBoldItalic();
    else if (c.bold)
        SetTextToBold();
    else if (c.italic)
        SetTextToItalic();
    else
        SetTextToNormal();
}

// The accented letters of the default character set, and three plain letters beside them.
std::vector<int> AccentedCharacters() {
    std::vector<int> out = {138, 142, 154, 158, 159, 'A', 'g', 'j'};
    for (int c = 192; c < 256; ++c) out.push_back(c);
    return out;
}

TEST_F(TextTest, EveryGlyphsInkLiesInsideItsOwnAreaOfTheTextureAtEverySize) {
    PinFont();
    int failures = 0;
    for (const InkCase& ic : InkCases) {
        if (access(ic.file, R_OK) != 0) GTEST_SKIP() << "font file missing: " << ic.file;
        UseInkCase(ic);
        for (int size = 8; size <= 48 && failures < 20; ++size) {
            SCOPED_TRACE(testing::Message() << ic.file << (ic.bold ? " bold" : "")
                                            << (ic.italic ? " italic" : "") << " size " << size);
            SetTextSize(size);
            ASSERT_TRUE(M().font);
            ASSERT_EQ(M().textureScale, 1.0f);
            const std::vector<uint16_t> atlas = ReadAtlas();
            const int side = M().textureWidth;
            ASSERT_EQ(atlas.size(), size_t(side) * side);
            const int cy = M().font->Metrics().height;
            const int shift = ic.italic ? cy / 8 : 0;
            size_t glyphInk = 0;
            for (int c = 32; c < 256; ++c) {
                const Rect cell = GlyphTexels(static_cast<unsigned char>(c));
                const Rect area = InkTexels(static_cast<unsigned char>(c));
                ASSERT_TRUE(area.left >= 0 && area.top >= 0 && area.right <= side && area.bottom <= side)
                    << c;
                ASSERT_TRUE(area.left <= cell.left && area.top <= cell.top && cell.right <= area.right &&
                            cell.bottom <= area.bottom)
                    << c;
                for (int d = 32; d < c; ++d)
                    ASSERT_FALSE(Overlap(area, InkTexels(static_cast<unsigned char>(d))))
                        << c << " overlaps " << d;
                // The glyph as the font draws it, with room all round, against the texture around
                // its cell.
                const int pad = size;
                const char byte = static_cast<char>(c);
                font::CoverageBitmap own(cell.right - cell.left + 2 * pad, cy + 1 + 2 * pad);
                M().font->DrawText(own.View(), pad + shift, pad, std::string_view(&byte, 1));
                int outside = 0, missing = 0;
                for (int y = 0; y < own.Height(); ++y)
                    for (int x = 0; x < own.Width(); ++x) {
                        if (!own.At(x, y)) continue;
                        ++glyphInk;
                        const int tx = cell.left + x - pad, ty = cell.top + y - pad;
                        if (tx < area.left || tx >= area.right || ty < area.top || ty >= area.bottom)
                            ++outside;
                        else if (atlas[size_t(ty) * side + size_t(tx)] == 0)
                            ++missing;
                    }
                if (outside || missing) {
                    ++failures;
                    ADD_FAILURE() << "glyph " << c << ": " << outside << " ink pixels outside its area, "
                                  << missing << " missing from the texture";
                }
            }
            // Nothing else is in the texture: no glyph's ink lands in another's area.
            const size_t texels =
                size_t(std::count_if(atlas.begin(), atlas.end(), [](uint16_t t) { return t != 0; }));
            EXPECT_EQ(texels, glyphInk);
        }
    }
}

TEST_F(TextTest, AccentedGlyphsAreDrawnWholeWhereTheFontPutsThem) {
    PinFont();
    CoreData* core = GetCoreData();
    core->paperColour = 0;
    core->inkColour = 0xFFFF0000;
    const std::vector<int> characters = AccentedCharacters();
    for (const InkCase& ic : InkCases) {
        if (access(ic.file, R_OK) != 0) GTEST_SKIP() << "font file missing: " << ic.file;
        UseInkCase(ic);
        for (int size = 8; size <= 48; ++size) {
            SCOPED_TRACE(testing::Message() << ic.file << (ic.bold ? " bold" : "")
                                            << (ic.italic ? " italic" : "") << " size " << size);
            SetTextSize(size);
            ASSERT_TRUE(M().font);
            const int cy = M().font->Metrics().height;
            const int shift = ic.italic ? cy / 8 : 0;
            const int stepX = M().font->Metrics().maxCharWidth + shift + size / 2 + 8, stepY = 2 * cy;
            // As many characters as the screen holds at a time, each well apart from the next.
            size_t next = 0;
            while (next < characters.size()) {
                ClearScreen(Background);
                font::CoverageBitmap expected(ScreenW, ScreenH);
                std::string drawn;
                for (int y = cy / 2; y + stepY <= ScreenH && next < characters.size(); y += stepY)
                    for (int x = size / 2; x + stepX <= ScreenW && next < characters.size(); x += stepX) {
                        const char byte = static_cast<char>(characters[next++]);
                        DrawTextAt(x, y, std::string(1, byte).c_str());
                        M().font->DrawText(expected.View(), x + shift, y, std::string_view(&byte, 1));
                        drawn += std::to_string(static_cast<unsigned char>(byte)) + " ";
                    }
                ASSERT_FALSE(drawn.empty());
                const std::vector<uint32_t> screen = ReadScreen();
                int wrong = 0;
                for (int y = 0; y < ScreenH; ++y)
                    for (int x = 0; x < ScreenW; ++x)
                        wrong +=
                            screen[size_t(y) * ScreenW + x] != (expected.At(x, y) ? 0xFFFF0000u : Background);
                ASSERT_EQ(wrong, 0) << "characters " << drawn;
            }
        }
    }
}

// The atlas texels of cell `r` (a texture `side` texels wide) are inked exactly where the glyph
// drawn alone into `expected` is, and the glyph has some ink.
void ExpectTexelsShowTheGlyph(const std::vector<uint16_t>& atlas, int side, const Rect& r,
                              const font::CoverageBitmap& expected) {
    int ink = 0;
    for (int y = 0; y < r.bottom - r.top; ++y)
        for (int x = 0; x < r.right - r.left; ++x) {
            const bool want = expected.At(x, y) != 0;
            ink += want;
            EXPECT_EQ(atlas[size_t(r.top + y) * side + size_t(r.left + x)] != 0, want) << x << "," << y;
        }
    EXPECT_GT(ink, 4);
}

TEST_F(TextTest, AtlasTexelsAreTheFontsOwnGlyphs) {
    PinFont();
    ASSERT_EQ(M().textureWidth, 512);
    auto font = PinnedFont(12);
    ASSERT_NE(font, nullptr);
    const std::vector<uint16_t> atlas = ReadAtlas();
    const int side = M().textureWidth;
    ASSERT_EQ(atlas.size(), size_t(side) * side);
    // The module's paper starts at 0xFF000000 and its ink at white: glyph texels are opaque
    // white (0xFFFF), everything else transparent black.
    size_t inkTexels = 0;
    for (uint16_t t : atlas) {
        ASSERT_TRUE(t == 0 || t == 0xFFFF) << std::hex << t;
        inkTexels += t != 0;
    }
    size_t fontInk = 0;
    for (int c : {int('A'), int('g'), int('@'), 0xE9, int('_')}) {
        SCOPED_TRACE(c);
        const Rect r = GlyphTexels(static_cast<unsigned char>(c));
        const int w = r.right - r.left, h = r.bottom - r.top;
        EXPECT_EQ(w, font->Advance(U'A') + 1);  // a monospaced face: every cell is as wide
        EXPECT_EQ(h, 13);
        font::CoverageBitmap expected(w, h);
        const char byte = static_cast<char>(c);
        font->DrawText(expected.View(), 0, 0, std::string_view(&byte, 1));
        ExpectTexelsShowTheGlyph(atlas, side, r, expected);
    }
    // Nothing is drawn outside the glyph cells: the texture holds exactly the font's ink.
    for (int c = 32; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        font::CoverageBitmap g(32, 32);
        font->DrawText(g.View(), 0, 0, std::string_view(&byte, 1));
        fontInk +=
            size_t(std::count_if(g.Pixels().begin(), g.Pixels().end(), [](uint8_t v) { return v != 0; }));
    }
    EXPECT_EQ(inkTexels, fontInk);
}

// Texts are bytes of the font's code page, not UTF-8: a program's UTF-8 "Café" (C a f 0xC3 0xA9)
// draws "CafÃ©" in Windows-1252, five characters wide, while "Caf\xE9" draws "Café"; a font of
// another character set reads the same byte as its own code page says (0xE9 is й in Windows-1251).
TEST_F(TextTest, TextsAreReadInTheFontsCodePageNotAsUtf8) {
    PinFont();
    const struct Case {
        int charset;
        unsigned char byte;
        char32_t code;
    } cases[] = {
        {0, 0xC3, U'\u00C3'},
        {0, 0xA9, U'\u00A9'},
        {0, 0xE9, U'\u00E9'},
        {204, 0xE9, U'\u0439'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.charset << " " << int(c.byte));
        if (c.charset != M().charset) {
            SetTextFontWithCharset("DejaVu Sans Mono", c.charset);
            PinFont();
        }
        auto font = PinnedFont(12, c.charset);
        ASSERT_NE(font, nullptr);
        const std::vector<uint16_t> atlas = ReadAtlas();
        const int side = M().textureWidth;
        const Rect r = GlyphTexels(c.byte);
        const int w = r.right - r.left, h = r.bottom - r.top;
        font::CoverageBitmap expected(w, h);
        font->DrawGlyph(expected.View(), 0, 0, c.code);
        ExpectTexelsShowTheGlyph(atlas, side, r, expected);
    }
    SetTextFontWithCharset("DejaVu Sans Mono", 0);
    PinFont();
    const int advance = GetTextWidth("C");
    EXPECT_EQ(GetTextWidth("Caf\xC3\xA9"), 5 * advance);  // "Café" as UTF-8 bytes
    EXPECT_EQ(GetTextWidth("Caf\xE9"), 4 * advance);
}

TEST_F(TextTest, ThePaperColourDecidesWhetherTheInkIsBakedIn) {
    PinFont();
    CoreData* core = GetCoreData();
    const Rect a = GlyphTexels('A');
    auto firstInk = [&] {
        const std::vector<uint16_t> atlas = ReadAtlas();
        const int side = M().textureWidth;
        for (int y = a.top; y < a.bottom; ++y)
            for (int x = a.left; x < a.right; ++x)
                if (uint16_t t = atlas[size_t(y) * side + size_t(x)]; t >> 12) return t;
        return uint16_t(0);
    };
    struct Case {
        uint32_t paper, ink;
        bool opaque;
        uint16_t glyphTexel;
        uint16_t backgroundTexel;
        uint32_t vertexColour;
    };
    const Case cases[] = {
        {0xFF000000, 0xFFFF8040, false, 0xFF84, 0x0000, 0xFFFFFFFF},  // ink in the texture, white vertices
        {0x00000000, 0xFF00FF00, false, 0xFFFF, 0x0000, 0xFF00FF00},  // white glyphs, ink on the vertices
        {0x00000000, 0x00000000, false, 0xFFFF, 0x0000, 0xFF010101},  // no ink at all: nearly black
        {0xFF0000FF, 0xFFFF0000, true, 0xFF00, 0x000F, 0xFFFFFFFF},   // opaque: paper behind the glyphs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.paper << " " << c.ink);
        if (c.opaque)
            SetTextOpaque();
        else
            SetTextTransparent();
        core->paperColour = c.paper;
        core->inkColour = c.ink;
        device->draws.clear();
        DrawTextAt(0, 0, "A");
        EXPECT_EQ(firstInk(), c.glyphTexel);
        EXPECT_EQ(ReadAtlas()[size_t(a.top) * M().textureWidth + size_t(a.left)], c.backgroundTexel);
        ASSERT_EQ(device->draws.size(), 1u);
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(device->draws[0].Vertex<Vertex2D>(i).colour, c.vertexColour);
    }
}

TEST_F(TextTest, SizesAreClampedAndAnUnchangedSizeRebuildsNothing) {
    struct Case {
        int size, stored;
    };
    for (const Case& c : {Case{150, 100}, Case{-5, 100}, Case{100, 100}, Case{7, 7}, Case{0, 0}}) {
        SetTextSize(c.size);
        EXPECT_EQ(GetTextSize(), c.stored) << c.size;
    }
    SetTextSize(12);
    const int made = device->texturesCreated;
    SetTextSize(12);
    EXPECT_EQ(device->texturesCreated, made);
}

TEST_F(TextTest, AFailedFontTextureIsReportedAndNeverLocked) {
    PinFont();
    const int widthOfA = GetTextWidth("A");
    device->failTextures = true;
    SetTextSize(13);
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_EQ(boxes->boxes[0].text, "Unable to create font texture in text library");
    EXPECT_FALSE(M().texture);
    // Measuring still works and text draws (untextured) without touching a texture.
    EXPECT_GT(GetTextWidth("A"), 0);
    EXPECT_GE(GetTextWidth("A"), widthOfA);
    DrawTextAt(0, 0, "A");
    EXPECT_EQ(device->draws.size(), 1u);
}

TEST_F(TextTest, WithoutAVertexBufferNothingIsDrawn) {
    device->failVertexBuffers = true;
    SetTextToBold();
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_EQ(boxes->boxes[0].text, "Unable to create vertex buffer for text library");
    DrawTextAt(0, 0, "Hello");
    DrawText3D("Hello");
    EXPECT_TRUE(device->draws.empty());
    EXPECT_GT(GetTextWidth("Hello"), 0);
}

}  // namespace
}  // namespace korvo::text::test
