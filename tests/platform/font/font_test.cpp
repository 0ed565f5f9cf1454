// Fonts: code-page decoding, GDI's MulDiv, cell metrics and advances of pinned DejaVu files,
// glyph coverage, bold and italic synthesis, face fallback through fontconfig and the font list.
#include <gtest/gtest.h>

#include <strings.h>
#include <climits>
#include <string>

#include "platform/font/font.h"

namespace korvo::font {
namespace {

// Checks text decoding, font sizes, drawn glyphs and font matching against known values and
// against each other. Most tests open a DejaVu file directly through Open, so their numbers do not
// depend on which font the system would choose. They draw into a CoverageBitmap, measure the
// result with InkOf and compare it with what the font reports as advances, ABC widths and ink
// boxes. The tests of matching and of the font list go through the installed fonts instead and
// need the DejaVu families among them.
const std::string DejaVu = "/usr/share/fonts/truetype/dejavu/";

// A positive height is that of the whole cell, ascent plus descent; a negative one is that of the
// em square, as in GDI. A file that does not open is recorded as a failure here but still returns
// null, so callers assert on the result before using it.
std::unique_ptr<Font> Open(const std::string& file, int height, int weight = FwNormal, bool italic = false,
                           bool antialiased = false, int charset = AnsiCharset) {
    FontRequest r;
    r.height = height;
    r.weight = weight;
    r.italic = italic;
    r.antialiased = antialiased;
    r.charset = charset;
    auto f = Font::CreateFromFile(DejaVu + file, r);
    EXPECT_TRUE(f) << file;
    return f;
}

// Ink bounds of a bitmap: rows and columns holding any coverage.
struct Ink {
    // The bounds start inverted so that the first inked pixel sets all four. Without ink they keep
    // these values, so check count before using them. Right and bottom are the last inked column
    // and row, which makes the width right - left + 1.
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1, count = 0;
};
Ink InkOf(const CoverageBitmap& b) {
    Ink k;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.At(x, y)) {
                k.left = std::min(k.left, x);
                k.right = std::max(k.right, x);
                k.top = std::min(k.top, y);
                k.bottom = std::max(k.bottom, y);
                ++k.count;
            }
    return k;
}

TEST(FontCharset, DecodesThroughTheCodePages) {
    // In the symbol case the literal is split after \xB7 because a hex escape takes in every hex
    // digit that follows, and the letter a is one. The first Shift-JIS case mixes lengths: its
    // four bytes give three characters, as only \x82\xA0 form a pair.
    struct Case {
        int charset;
        std::string bytes;
        std::u32string codes;
    } cases[] = {
        {AnsiCharset, "A\x80", U"A\u20AC"},  // euro sign
        {DefaultCharset, "\x80\x9F", U"\u20AC\u0178"},
        {AnsiCharset, "\x81", U"\u0081"},  // undefined byte stands for itself
        {RussianCharset, "\xC0\xFF\xA8", U"\u0410\u044F\u0401"},
        {OemCharset, "\xB0\xC4", U"\u2591\u2500"},
        {GreekCharset, "\xC1", U"\u0391"},
        {HebrewCharset, "\xE0\xE9", U"\u05D0\u05D9"},
        {VietnameseCharset, "a\xEC", U"a\u0301"},  // combining marks stay apart
        {ThaiCharset, "\xA1", U"\u0E01"},
        {EastEuropeCharset, "\x8A", U"\u0160"},
        {TurkishCharset, "\xF0", U"\u011F"},
        {SymbolCharset,
         "\xB7"
         "a",
         U"\u00B7a"},
        {ShiftJisCharset, "a\x82\xA0\xB1", U"a\u3042\uFF71"},
        {ShiftJisCharset, "\x82", U"\u0082"},  // a lead byte at the end stands for itself
        {HangulCharset, "\xB0\xA1", U"\uAC00"},
        {Gb2312Charset, "\xD6\xD0", U"\u4E2D"},
        {ChineseBig5Charset, "\xA4\x40", U"\u4E00"},
        {12345, "\x80", U"\u20AC"},  // unknown sets decode as CP1252
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeText(c.bytes, c.charset), c.codes) << "charset " << c.charset;
    // The length is given because a string built from a plain literal would end at the zero byte.
    // That byte is decoded like any other and does not end the text.
    EXPECT_EQ(DecodeText(std::string("a\0b", 3), AnsiCharset), std::u32string(U"a\0b", 3));
}

TEST(FontCharset, NamesAndDoubleByteSets) {
    EXPECT_STREQ(CodePageName(AnsiCharset), "CP1252");
    EXPECT_STREQ(CodePageName(ShiftJisCharset), "CP932");
    EXPECT_STREQ(CodePageName(RussianCharset), "CP1251");
    EXPECT_STREQ(CodePageName(OemCharset), "CP437");
    for (int cs : {128, 129, 134, 136}) EXPECT_TRUE(IsDoubleByteCharset(cs)) << cs;
    for (int cs : {0, 1, 2, 130, 161, 204, 255}) EXPECT_FALSE(IsDoubleByteCharset(cs)) << cs;
}

TEST(FontSizes, MulDivRoundsLikeGdi) {
    // Halves round away from zero: 1/2 gives 1, -1/2 gives -1 and 3/-2 gives -2. A zero divisor
    // and a result too large for int both give -1. INT_MAX * 2 / 2 still comes out exact, so the
    // product must be held in more than 32 bits before the division.
    struct Case {
        int a, b, c, want;
    } cases[] = {
        {12, 96, 72, 16}, {10, 96, 72, 13}, {9, 96, 72, 12}, {-12, 96, 72, -16},  {1, 1, 2, 1},
        {-1, 1, 2, -1},   {3, 1, -2, -2},   {5, 1, 0, -1},   {INT_MAX, 4, 1, -1}, {INT_MAX, 2, 2, INT_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
    // 12 points at 96 dpi are 12 * 96 / 72 = 16 pixels, negative because a point size measures the
    // em and not the cell. At 48 dpi the same size is 8.
    EXPECT_EQ(PointsToHeight(12), -16);
    EXPECT_EQ(PointsToHeight(12, 48), -8);
}

TEST(FontMetrics, CellAndCharacterHeights) {
    // DejaVu Sans: Windows ascent 1901, descent 483, 2048 units per em.
    auto cell = Open("DejaVuSans.ttf", 12);
    ASSERT_TRUE(cell);
    const TextMetrics& m = cell->Metrics();
    EXPECT_EQ(m.height, 12);
    EXPECT_EQ(m.ascent, 10);  // 1901 * 12 / 2384 = 9.57
    EXPECT_EQ(m.descent, 2);
    EXPECT_EQ(cell->TextExtent("g").cy, 12);

    // Here 2048 units fill 16 pixels, so the cell comes out taller than the number asked for: 15 +
    // 4 = 19. The 3 pixels beyond the em are the internal leading.
    auto em = Open("DejaVuSans.ttf", -16);
    ASSERT_TRUE(em);
    EXPECT_EQ(em->Metrics().ascent, 15);  // 1901 * 16 / 2048 = 14.85
    EXPECT_EQ(em->Metrics().descent, 4);  // 483 * 16 / 2048 = 3.77
    EXPECT_EQ(em->Metrics().height, 19);
    EXPECT_EQ(em->Metrics().internalLeading, 3);
    EXPECT_FALSE(em->Metrics().fixedPitch);

    // The size in points the text module asks for after a double-byte font: 12 pt at 96 dpi.
    auto pt = Open("DejaVuSans.ttf", PointsToHeight(12));
    ASSERT_TRUE(pt);
    EXPECT_EQ(pt->Metrics().height, pt->Metrics().ascent + pt->Metrics().descent);
    // Taking the internal leading off the cell height gives back the em, the 16 pixels that 12
    // points make.
    EXPECT_EQ(pt->Metrics().height - pt->Metrics().internalLeading, 16);
}

TEST(FontMetrics, AdvancesExtentsAndAbcWidths) {
    auto f = Open("DejaVuSans.ttf", 20);
    ASSERT_TRUE(f);
    // An extent is the plain sum of the advances, with no kerning between the letters.
    EXPECT_EQ(f->TextExtent("AB").cx, f->Advance(U'A') + f->Advance(U'B'));
    EXPECT_EQ(f->TextExtent("AB").cy, 20);
    EXPECT_EQ(f->TextExtent("").cx, 0);
    // Empty text has no height either, so a caller that needs the line height must take it from
    // the metrics.
    EXPECT_EQ(f->TextExtent("").cy, 0);
    EXPECT_GT(f->Advance(U'W'), f->Advance(U'i'));
    // Bytes are decoded through the font's character set before they are measured.
    EXPECT_EQ(f->TextExtent("\x80").cx, f->Advance(U'\u20AC'));
    auto cyr = Open("DejaVuSans.ttf", 20, FwNormal, false, false, RussianCharset);
    ASSERT_TRUE(cyr);
    EXPECT_EQ(cyr->TextExtent("\xC6").cx, cyr->Advance(U'\u0416'));

    // The three widths are the space before the ink, the ink itself and the space after it.
    // Together they must make the advance exactly, or text placed by one measure would drift from
    // text placed by the other.
    for (char32_t c : {U'A', U'g', U'l', U'.', U'W', U' '}) {
        AbcWidths abc = f->Abc(c);
        EXPECT_EQ(abc.a + abc.b + abc.c, f->Advance(c)) << static_cast<int>(c);
    }
    // A space has no ink, so its advance lies entirely in the other two widths.
    EXPECT_EQ(f->Abc(U' ').b, 0);
    EXPECT_GT(f->Advance(U' '), 0);

    auto mono = Open("DejaVuSansMono.ttf", 20);
    ASSERT_TRUE(mono);
    EXPECT_TRUE(mono->Metrics().fixedPitch);
    int w = mono->Advance(U'i');
    for (char32_t c : {U'W', U'm', U'.', U' '}) EXPECT_EQ(mono->Advance(c), w);
    EXPECT_EQ(mono->TextExtent("abc").cx, 3 * w);
}

TEST(FontGlyphs, MonochromeCoverageSitsOnTheBaseline) {
    auto f = Open("DejaVuSans.ttf", 24);
    ASSERT_TRUE(f);
    const int ascent = f->Metrics().ascent;

    CoverageBitmap l(40, 40);
    // The position given is the top left corner of the cell, not a point on the baseline, and the
    // result is the advance. The baseline therefore lies ascent rows below y, and the last row
    // above it is ascent - 1.
    EXPECT_EQ(f->DrawGlyph(l.View(), 0, 0, U'l'), f->Advance(U'l'));
    for (uint8_t v : l.Pixels()) EXPECT_TRUE(v == 0 || v == 255);
    Ink k = InkOf(l);
    ASSERT_GT(k.count, 0);
    EXPECT_EQ(k.bottom, ascent - 1);  // 'l' stands on the baseline
    AbcWidths abc = f->Abc(U'l');
    // Ties the drawn pixels to the reported widths: the ink starts a pixels from the origin and is
    // b pixels wide.
    EXPECT_EQ(k.left, abc.a);
    EXPECT_EQ(k.right - k.left + 1, abc.b);

    CoverageBitmap g(40, 40);
    f->DrawGlyph(g.View(), 0, 0, U'g');
    EXPECT_GT(InkOf(g).bottom, ascent);  // descends below the baseline
    EXPECT_LT(InkOf(g).bottom, f->Metrics().height);

    // Drawing elsewhere moves the same ink by exactly the offset.
    CoverageBitmap moved(40, 40);
    f->DrawGlyph(moved.View(), 5, 3, U'l');
    Ink km = InkOf(moved);
    EXPECT_EQ(km.left, k.left + 5);
    EXPECT_EQ(km.top, k.top + 3);
    EXPECT_EQ(km.count, k.count);

    CoverageBitmap space(40, 40);
    f->DrawGlyph(space.View(), 0, 0, U' ');
    EXPECT_EQ(InkOf(space).count, 0);
}

TEST(FontGlyphs, TextDrawsGlyphsSideBySideAndClips) {
    auto f = Open("DejaVuSans.ttf", 16);
    ASSERT_TRUE(f);
    CoverageBitmap one(64, 20), two(64, 20);
    f->DrawGlyph(one.View(), 0, 0, U'l');
    int width = f->DrawText(two.View(), 0, 0, "ll");
    EXPECT_EQ(width, 2 * f->Advance(U'l'));
    // Twice the ink holds only because the ink of one l does not overlap that of the next; a
    // letter reaching past its advance would give fewer pixels.
    EXPECT_EQ(InkOf(two).count, 2 * InkOf(one).count);
    EXPECT_EQ(InkOf(two).left, InkOf(one).left);

    // Glyphs partly or wholly outside the bitmap are cut at its edges.
    CoverageBitmap small(8, 8);
    // The positions put the text beyond each side of the 8 by 8 bitmap and across its edges. There
    // is no result to compare: the calls have to return without writing outside the bitmap.
    for (int x : {-30, -3, 4, 7, 100})
        for (int y : {-30, -5, 3, 100}) f->DrawText(small.View(), x, y, "Wg");
    f->DrawText(CoverageView{}, 0, 0, "W");  // no bitmap: measured only
    // A view with a wider pitch keeps the padding untouched.
    std::vector<uint8_t> padded(20 * 32, 0);
    // The view is 16 pixels wide and 20 high in rows of 32 bytes. Four W are wider than 16 pixels
    // at this size, so drawing that clipped at the pitch instead of the width would mark bytes 16
    // to 31 of a row.
    CoverageView view{padded.data(), 16, 20, 32};
    f->DrawText(view, 0, 0, "WWWW");
    for (int y = 0; y < 20; ++y)
        for (int x = 16; x < 32; ++x) EXPECT_EQ(padded[y * 32 + x], 0);
}

TEST(FontGlyphs, InkBoxesAreWhereTheDrawnInkFallsEvenPastTheCell) {
    // At cell height 10 the hinted caron of S-caron (byte 138) and the accents of the capitals
    // rise above the cell's top; bold and italic glyphs reach past their advance.
    struct Case {
        const char* file;
        int weight;
        bool italic;
    };
    for (const Case& c : {Case{"DejaVuSansMono.ttf", FwNormal, false}, Case{"DejaVuSans.ttf", FwBold, false},
                          Case{"DejaVuSans.ttf", FwNormal, true}}) {
        SCOPED_TRACE(c.file);
        auto f = Open(c.file, 10, c.weight, c.italic);
        ASSERT_TRUE(f);
        bool above = false;
        // The bytes above 0x7F are decoded as CP1252 and give accented capitals. The last two
        // texts have no ink and must give an empty box.
        for (const std::string text : {"\x8A", "\xC0", "\xC5", "\xDD", "g", "j", "W", "Aj\xC9", " ", ""}) {
            SCOPED_TRACE(text);
            // Drawing 10 pixels in from the corner keeps ink that falls left of or above the
            // origin; at 0, 0 it would be clipped and the comparison would miss it.
            constexpr int Margin = 10;
            CoverageBitmap b(80, 40);
            f->DrawText(b.View(), Margin, Margin, text);
            const Ink k = InkOf(b);
            const InkBox box = f->Ink(text);
            if (k.count == 0) {
                EXPECT_TRUE(box.Empty());
                continue;
            }
            // The box is relative to the drawing position, so the margin is taken off, and its
            // right and bottom are exclusive, hence the 1 added. Ink in columns 11 to 14 gives
            // left 1 and right 5.
            EXPECT_EQ(box.left, k.left - Margin);
            EXPECT_EQ(box.top, k.top - Margin);
            EXPECT_EQ(box.right, k.right + 1 - Margin);
            EXPECT_EQ(box.bottom, k.bottom + 1 - Margin);
            above = above || box.top < 0;
        }
        // Makes sure that the texts really include ink above the cell, since the comparison would
        // otherwise pass without testing that case. The italic font is left out of this demand.
        if (!c.italic) {
            EXPECT_TRUE(above) << "no accent rises above the cell";
        }
    }
}

TEST(FontGlyphs, AntialiasedCoverageHasGreys) {
    auto f = Open("DejaVuSans.ttf", 24, FwNormal, false, true);
    ASSERT_TRUE(f);
    CoverageBitmap b(40, 40);
    f->DrawGlyph(b.View(), 0, 0, U'O');
    int greys = 0;
    // Counts the values strictly between none and full. The monochrome test above demands that
    // there are none.
    for (uint8_t v : b.Pixels()) greys += v > 0 && v < 255;
    EXPECT_GT(greys, 0);
}

TEST(FontStyles, BoldAndItalicAreSynthesisedForRegularFaces) {
    auto regular = Open("DejaVuSans.ttf", 24);
    auto bold = Open("DejaVuSans.ttf", 24, FwBold);
    auto italic = Open("DejaVuSans.ttf", 24, FwNormal, true);
    ASSERT_TRUE(regular && bold && italic);
    EXPECT_FALSE(regular->SynthesizedBold());
    EXPECT_FALSE(regular->SynthesizedItalic());
    EXPECT_TRUE(bold->SynthesizedBold());
    EXPECT_EQ(bold->Metrics().weight, FwBold);
    EXPECT_TRUE(italic->SynthesizedItalic());
    EXPECT_TRUE(italic->Metrics().italic);

    CoverageBitmap r(40, 40), b(40, 40), i(40, 40);
    regular->DrawGlyph(r.View(), 0, 0, U'l');
    bold->DrawGlyph(b.View(), 0, 0, U'l');
    italic->DrawGlyph(i.View(), 0, 0, U'l');
    Ink kr = InkOf(r), kb = InkOf(b), ki = InkOf(i);
    // Bold: the stem is wider and the advance one pixel longer; the height stays.
    EXPECT_GT(kb.count, kr.count);
    EXPECT_GT(kb.right - kb.left, kr.right - kr.left);
    EXPECT_EQ(kb.top, kr.top);
    EXPECT_EQ(kb.bottom, kr.bottom);
    // The extra pixel makes room for the widened stem, so a line of synthesised bold is one pixel
    // longer for each character.
    EXPECT_EQ(bold->Advance(U'l'), regular->Advance(U'l') + 1);
    // Italic: the top of the stem leans right of its foot; the advance stays.
    auto rowRight = [](const CoverageBitmap& bm, int y) {
        int right = -1;
        for (int x = 0; x < bm.Width(); ++x)
            if (bm.At(x, y)) right = x;
        return right;
    };
    // The same stem upright would give nearly equal columns in both rows, so a difference of more
    // than 2 pixels can only come from the slant.
    EXPECT_GT(rowRight(i, ki.top), rowRight(i, ki.bottom) + 2);
    EXPECT_EQ(italic->Advance(U'l'), regular->Advance(U'l'));
    EXPECT_NE(i.Pixels(), r.Pixels());

    // A face that is bold or oblique already is used as it is.
    auto realBold = Open("DejaVuSans-Bold.ttf", 24, FwBold);
    auto realOblique = Open("DejaVuSans-Oblique.ttf", 24, FwNormal, true);
    ASSERT_TRUE(realBold && realOblique);
    EXPECT_FALSE(realBold->SynthesizedBold());
    EXPECT_FALSE(realOblique->SynthesizedItalic());
}

TEST(FontMatch, FacesAndFallbacks) {
    // Fixedsys is matched in any case and gives DejaVu Sans Mono, a fixed-pitch scalable font that
    // can take the requested cell height of 12.
    for (const char* fixed : {"Fixedsys", "fixedsys", "FIXEDSYS"}) {
        FontRequest r;
        r.face = fixed;
        r.height = 12;
        auto f = Font::Create(r);
        ASSERT_TRUE(f) << fixed;
        EXPECT_TRUE(f->Metrics().fixedPitch) << fixed;
        EXPECT_EQ(f->FamilyName(), "DejaVu Sans Mono") << fixed;
        EXPECT_EQ(f->Metrics().height, 12);
        EXPECT_LE(f->TextExtent("g").cy, 15);
    }

    FontRequest serif;
    serif.face = "DejaVu Serif";
    serif.height = 14;
    auto s = Font::Create(serif);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->FamilyName(), "DejaVu Serif");

    // A bold or italic request finds the family's own bold or oblique face.
    FontRequest bold;
    bold.face = "DejaVu Sans";
    bold.weight = FwBold;
    // Checks the choice of file by itself first. The font created from the same request must then
    // report no synthesised bold, or the strokes would be thickened twice.
    EXPECT_NE(MatchFont(bold).file.find("DejaVuSans-Bold"), std::string::npos);
    auto b = Font::Create(bold);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->SynthesizedBold());
    FontRequest italic;
    italic.face = "DejaVu Sans";
    italic.italic = true;
    EXPECT_TRUE(MatchFont(italic).italic);

    // A face that is not installed still gives a usable scalable font.
    FontRequest missing;
    // An unknown name is not an error for Create: another family stands in and still keeps the
    // requested height.
    missing.face = "No Such Typeface Anywhere";
    missing.height = 16;
    auto m = Font::Create(missing);
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->FamilyName().empty());
    EXPECT_GT(m->TextExtent("abc").cx, 0);
    EXPECT_EQ(m->Metrics().height, 16);

    FontRequest none;
    none.height = 0;  // default height
    auto d = Font::Create(none);
    ASSERT_TRUE(d);
    EXPECT_GT(d->Metrics().height, 0);

    // Opening by file has no such fallback: a file that is not there gives null.
    EXPECT_FALSE(Font::CreateFromFile("/nonexistent/font.ttf", FontRequest{}));
}

TEST(FontList, InstalledFamiliesSortedAndUnique) {
    std::vector<std::string> names = ListFontFamilies();
    ASSERT_FALSE(names.empty());
    EXPECT_NE(std::find(names.begin(), names.end(), "DejaVu Sans"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "DejaVu Sans Mono"), names.end());
    // The strict comparison proves order and uniqueness at once, since equal neighbours would
    // compare as 0. Case is ignored, so two names that differ only in case count as duplicates
    // too.
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_LT(strcasecmp(names[i - 1].c_str(), names[i].c_str()), 0) << names[i];
}

}  // namespace
}  // namespace korvo::font
