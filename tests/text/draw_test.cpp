// Text drawing: glyph pixels on the offscreen device, batches of the vertex buffer, line feeds
// and skipped control bytes, the ink set by command surviving the next draw, centring, 3-D text
// in the positional record's space (glyphs whose ink passes their cell included), and
// double-byte fonts drawn from the font itself.
#include <cstring>
#include <string>

#include "text_fixture.h"

namespace korvo::text::test {
namespace {

using namespace gfx;

constexpr uint32_t Background = 0xFF204060;

// The pixels of the screen that differ from the background, as a set of coordinates.
std::vector<std::pair<int, int>> Marked(const std::vector<uint32_t>& screen, uint32_t background) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < TextTest::ScreenH; ++y)
        for (int x = 0; x < TextTest::ScreenW; ++x)
            if (screen[size_t(y) * TextTest::ScreenW + x] != background) out.emplace_back(x, y);
    return out;
}

TEST_F(TextTest, GlyphsLandOnTheirPixelsInTheInkColour) {
    PinFont();
    auto font = PinnedFont(12);
    ASSERT_NE(font, nullptr);
    GetCoreData()->paperColour = 0;
    GetCoreData()->inkColour = 0xFFFF0000;
    ClearScreen(Background);
    DrawTextAt(10, 20, "Ag");
    const std::vector<uint32_t> screen = ReadScreen();
    // Texels map to pixels one to one: the glyphs are the font's own, at (10, 20) and one
    // advance further, in pure ink.
    font::CoverageBitmap expected(ScreenW, ScreenH);
    font->DrawText(expected.View(), 10, 20, "Ag");
    int ink = 0;
    for (int y = 0; y < ScreenH; ++y)
        for (int x = 0; x < ScreenW; ++x) {
            const uint32_t want = expected.At(x, y) ? 0xFFFF0000 : Background;
            ink += expected.At(x, y) != 0;
            ASSERT_EQ(screen[size_t(y) * ScreenW + x], want) << x << "," << y;
        }
    EXPECT_GT(ink, 20);
}

TEST_F(TextTest, DrawingRestoresTheCallersDeviceState) {
    device->SetRenderState(RsAlphaBlendEnable, 0);
    device->SetRenderState(RsCullMode, CullNone);
    device->SetRenderState(RsZEnable, ZbTrue);
    device->SetSamplerState(0, SampMinFilter, TexfPoint);
    DrawTextAt(0, 0, "state");
    DrawText3D("state");
    uint32_t v = 0;
    device->GetRenderState(RsAlphaBlendEnable, &v);
    EXPECT_EQ(v, 0u);
    device->GetRenderState(RsCullMode, &v);
    EXPECT_EQ(v, uint32_t(CullNone));
    device->GetRenderState(RsZEnable, &v);
    EXPECT_EQ(v, uint32_t(ZbTrue));
    device->GetSamplerState(0, SampMinFilter, &v);
    EXPECT_EQ(v, uint32_t(TexfPoint));
    BaseTexture* bound = nullptr;
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
}

TEST_F(TextTest, LongTextIsDrawnInBatchesOfFiftyCharacters) {
    struct Case {
        std::string text;
        std::vector<uint32_t> triangles;
    };
    const Case cases[] = {
        {std::string(101, 'x'), {100, 100, 2}},
        {std::string(100, 'x'), {100, 100}},
        {std::string(49, 'x') + "\n\t\r" + std::string(2, 'y'), {100, 2}},  // control bytes take no room
        {"\n\n", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        device->draws.clear();
        DrawTextAt(0, 0, c.text.c_str());
        std::vector<uint32_t> got;
        for (const RecordedDraw& d : device->draws) {
            EXPECT_EQ(d.fvf, 0x144u);
            EXPECT_EQ(d.stride, 28u);
            EXPECT_FALSE(d.userPointer);
            got.push_back(d.primitives);
        }
        EXPECT_EQ(got, c.triangles);
    }
    // The pen runs on across the batches: character 51 starts where 50 ended.
    device->draws.clear();
    DrawTextAt(0, 0, std::string(51, 'x').c_str());
    ASSERT_EQ(device->draws.size(), 2u);
    EXPECT_FLOAT_EQ(device->draws[1].Vertex<Vertex2D>(0).x, 50.0f * float(GetTextWidth("x")) - 0.5f);
}

TEST_F(TextTest, ALineFeedReturnsToTheStartOneLineLower) {
    PinFont();
    device->draws.clear();
    DrawTextAt(30, 40,
               "A\nB\x07"
               "C");
    ASSERT_EQ(device->draws.size(), 1u);
    const RecordedDraw& d = device->draws[0];
    ASSERT_EQ(d.vertexCount(), 18u);
    const float line = float(GlyphTexels(' ').bottom - GlyphTexels(' ').top);
    EXPECT_EQ(line, 13.0f);
    auto corner = [&](int glyph) { return d.Vertex<Vertex2D>(size_t(glyph) * 6); };
    EXPECT_FLOAT_EQ(corner(0).x, 29.5f);
    EXPECT_FLOAT_EQ(corner(0).y, 39.5f);
    EXPECT_FLOAT_EQ(corner(1).x, 29.5f);  // B at the start x
    EXPECT_FLOAT_EQ(corner(1).y, 39.5f + line);
    EXPECT_FLOAT_EQ(corner(2).x, 29.5f + float(GetTextWidth("B")));  // the bell byte is skipped
    EXPECT_FLOAT_EQ(corner(2).y, 39.5f + line);
    // Each quad is two clockwise triangles over the glyph's texture rectangle.
    const Rect b = GlyphTexels('B');
    const float side = float(M().textureWidth);
    const Vertex2D& v0 = d.Vertex<Vertex2D>(6);
    const Vertex2D& v4 = d.Vertex<Vertex2D>(10);
    EXPECT_FLOAT_EQ(v0.u, float(b.left) / side);
    EXPECT_FLOAT_EQ(v0.v, float(b.top) / side);
    EXPECT_FLOAT_EQ(v4.u, float(b.right) / side);
    EXPECT_FLOAT_EQ(v4.v, float(b.bottom) / side);
    EXPECT_FLOAT_EQ(v4.x - v0.x, float(b.right - b.left));
    EXPECT_FLOAT_EQ(v0.z, 0.9f);
    EXPECT_FLOAT_EQ(v0.rhw, 1.0f);
}

TEST_F(TextTest, TheInkSetByCommandSurvivesTheNextDraw) {
    CoreData* core = GetCoreData();
    core->paperColour = 0;
    SetTextForeColor(0x1FF, 0x10, 0x20, 0x130);  // low bytes only
    EXPECT_EQ(core->inkColour, 0xFF102030u);
    DrawTextAt(0, 0, "A");
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].Vertex<Vertex2D>(0).colour, 0xFF102030u);
    // With a paper colour the ink lives in the texture: the command rebuilds it at once.
    core->paperColour = 0xFF000000;
    DrawTextAt(0, 0, "A");
    PinFont();
    SetTextForeColor(255, 0, 255, 0);
    ClearScreen(Background);
    device->draws.clear();
    DrawTextAt(5, 5, "W");
    EXPECT_EQ(device->draws.at(0).Vertex<Vertex2D>(0).colour, 0xFFFFFFFFu);
    int green = 0;
    for (uint32_t p : ReadScreen()) green += p == 0xFF00FF00u;
    EXPECT_GT(green, 10);
}

TEST_F(TextTest, CentredTextStartsHalfItsWidthLeft) {
    PinFont();
    const int w = GetTextWidth("abc");
    ASSERT_EQ(w % 2, 0);
    device->draws.clear();
    DrawTextCentred(100, 10, "abc");
    DrawTextCentred(100, 10, nullptr);
    DrawTextAt(100, 10, nullptr);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_FLOAT_EQ(device->draws[0].Vertex<Vertex2D>(0).x, float(100 - w / 2) - 0.5f);
}

TEST_F(TextTest, ThreeDTextDrawsInTheRecordsSpaceTenPixelsAUnit) {
    PinFont();
    device->SetRenderState(RsCullMode, CullCW);
    Matrix before{};
    before.m[0][0] = before.m[1][1] = before.m[2][2] = before.m[3][3] = 2.0f;
    device->SetTransform(TsWorld, &before);
    device->worldSets.clear();
    device->draws.clear();
    DrawText3D("AB\nC");
    ASSERT_EQ(device->draws.size(), 1u);
    const RecordedDraw& d = device->draws[0];
    EXPECT_EQ(d.fvf, 0x112u);
    EXPECT_EQ(d.stride, 32u);
    // The module's record is all zero, and the caller's world transform comes back afterwards.
    Matrix zero{};
    EXPECT_EQ(std::memcmp(&d.world, &zero, sizeof zero), 0);
    ASSERT_FALSE(device->worldSets.empty());
    EXPECT_EQ(std::memcmp(&device->worldSets.back(), &before, sizeof before), 0);
    Matrix after{};
    device->GetTransform(TsWorld, &after);
    EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);

    const Rect a = GlyphTexels('A');
    const float w = float(a.right - a.left) / 10.0f, h = float(a.bottom - a.top) / 10.0f;
    ASSERT_EQ(d.vertexCount(), 18u);
    auto minX = [&](int glyph) {
        float x = 1e9f;
        for (int i = 0; i < 6; ++i) x = std::min(x, d.Vertex<Vertex3D>(size_t(glyph * 6 + i)).x);
        return x;
    };
    auto minY = [&](int glyph) {
        float y = 1e9f;
        for (int i = 0; i < 6; ++i) y = std::min(y, d.Vertex<Vertex3D>(size_t(glyph * 6 + i)).y);
        return y;
    };
    EXPECT_FLOAT_EQ(minX(0), 0.0f);
    EXPECT_FLOAT_EQ(minY(0), 0.0f);
    EXPECT_FLOAT_EQ(minX(1), w);  // B starts where A's quad ends
    EXPECT_FLOAT_EQ(minX(2), 0.0f);
    const float line = float(GlyphTexels(' ').bottom - GlyphTexels(' ').top) / 10.0f;
    EXPECT_FLOAT_EQ(minY(2), -line);  // C stands on the line below
    for (size_t i = 0; i < 18; ++i) {
        const Vertex3D& v = d.Vertex<Vertex3D>(i);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.nz, -1.0f);
        // Upright: the top edge of the glyph's texture rectangle is at the top of the quad.
        const float side = float(M().textureWidth);
        if (i < 6) {
            EXPECT_FLOAT_EQ(v.v, v.y == h ? float(a.top) / side : float(a.bottom) / side);
        }
    }
    uint32_t cull = 0;
    device->GetRenderState(RsCullMode, &cull);
    EXPECT_EQ(cull, uint32_t(CullCW));
}

TEST_F(TextTest, ThreeDGlyphsWithInkPastTheirCellAreDrawnWhole) {
    // At size 10 the caron of S-caron (138) rises above the cell: its quad covers the whole ink
    // area, reaching above the cell's top edge, while the pen still moves by the cells.
    PinFont();
    SetTextSize(10);
    const Rect cell = GlyphTexels(138), ink = InkTexels(138);
    ASSERT_LT(ink.top, cell.top);
    device->draws.clear();
    DrawText3D(
        "A\x8A"
        "A");
    ASSERT_EQ(device->draws.size(), 1u);
    const RecordedDraw& d = device->draws[0];
    ASSERT_EQ(d.vertexCount(), 18u);
    auto span = [&](int glyph, float Vertex3D::*field, bool top) {
        float v = top ? -1e9f : 1e9f;
        for (int i = 0; i < 6; ++i) {
            const float f = d.Vertex<Vertex3D>(size_t(glyph * 6 + i)).*field;
            v = top ? std::max(v, f) : std::min(v, f);
        }
        return v;
    };
    const float side = float(M().textureWidth);
    const Rect a = GlyphTexels('A');
    auto units = [](int texels) { return float(texels) / 10.0f; };
    EXPECT_NEAR(span(1, &Vertex3D::y, true) - span(0, &Vertex3D::y, true), units(cell.top - ink.top), 1e-5f);
    EXPECT_NEAR(span(1, &Vertex3D::y, true) - span(1, &Vertex3D::y, false), units(ink.bottom - ink.top),
                1e-5f);
    EXPECT_FLOAT_EQ(span(1, &Vertex3D::v, false), float(ink.top) / side);
    EXPECT_FLOAT_EQ(span(1, &Vertex3D::v, true), float(ink.bottom) / side);
    EXPECT_NEAR(span(1, &Vertex3D::x, false), units(a.right - a.left + ink.left - cell.left), 1e-5f);
    EXPECT_NEAR(span(2, &Vertex3D::x, false), units(a.right - a.left + cell.right - cell.left), 1e-5f);
}

TEST_F(TextTest, ThreeDTextIsDrawnInBatchesOfFortyThreeCharacters) {
    device->draws.clear();
    DrawText3D(std::string(100, 'q').c_str());
    std::vector<uint32_t> got;
    for (const RecordedDraw& d : device->draws) got.push_back(d.primitives);
    EXPECT_EQ(got, (std::vector<uint32_t>{86, 86, 28}));
    device->draws.clear();
    DrawText3D(nullptr);
    DrawText3D("");
    EXPECT_TRUE(device->draws.empty());
}

TEST_F(TextTest, ThreeDTextBecomesVisibleUnderAWorldMatrix) {
    // No command places 3-D text; given a matrix, the glyphs appear where the camera looks.
    PinFont();
    GetCoreData()->paperColour = 0;
    GetCoreData()->inkColour = 0xFFFFFFFF;
    DrawTextAt(0, 0, "");  // takes the colours
    device->SetRenderState(RsLighting, 0);
    Matrix identity{};
    identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1.0f;
    // An orthographic view 25.6 x 12.8 units wide around the origin, z from 0 to 1.
    Matrix projection{};
    projection.m[0][0] = 2.0f / 25.6f;
    projection.m[1][1] = 2.0f / 12.8f;
    projection.m[2][2] = 1.0f;
    projection.m[3][2] = 0.5f;
    projection.m[3][3] = 1.0f;
    device->SetTransform(TsView, &identity);
    device->SetTransform(TsProjection, &projection);
    std::memcpy(M().position->world.m, identity.m, sizeof identity.m);
    ClearScreen(Background);
    DrawText3D("M");
    const auto marked = Marked(ReadScreen(), Background);
    ASSERT_FALSE(marked.empty());
    // The origin is the screen's centre and y points up: the glyph lies right of and above it.
    for (auto [x, y] : marked) {
        EXPECT_GE(x, ScreenW / 2 - 1);
        EXPECT_LE(y, ScreenH / 2 + 1);
    }
}

TEST_F(TextTest, DoubleByteFontsDrawStraightFromTheFont) {
    PinFont();
    SetTextFontWithCharset("MS Gothic", 128);
    EXPECT_TRUE(M().doubleByte);
    auto font = PinnedFont(12, 128);
    ASSERT_NE(font, nullptr);
    CoreData* core = GetCoreData();
    core->paperColour = 0;
    core->inkColour = 0xFF00FFFF;
    ClearScreen(Background);
    device->draws.clear();
    DrawTextAt(7, 9, "Hi");
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_TRUE(device->draws[0].userPointer);
    font::CoverageBitmap expected(ScreenW, ScreenH);
    font->DrawText(expected.View(), 7, 9, "Hi");
    const std::vector<uint32_t> screen = ReadScreen();
    for (int y = 0; y < ScreenH; ++y)
        for (int x = 0; x < ScreenW; ++x)
            ASSERT_EQ(screen[size_t(y) * ScreenW + x], expected.At(x, y) ? 0xFF00FFFFu : Background)
                << x << "," << y;
    // On an opaque background the text's whole extent takes the paper colour.
    SetTextOpaque();
    core->paperColour = 0xFF800000;
    ClearScreen(Background);
    DrawTextAt(7, 9, "Hi");
    const font::Extent e = font->TextExtent("Hi");
    const auto marked = Marked(ReadScreen(), Background);
    EXPECT_EQ(marked.size(), size_t(e.cx) * size_t(e.cy));
    // A later set-0 font stays in the last character set, as fonts made after a set do.
    SetTextFontWithCharset("Fixedsys", 0);
    EXPECT_TRUE(M().doubleByte);
}

}  // namespace
}  // namespace korvo::text::test
