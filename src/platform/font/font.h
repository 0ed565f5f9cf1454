// Fonts for the text module: faces found by name through fontconfig, glyphs rendered by FreeType
// with the cell metrics, advances and extents a GDI font reports, character sets decoded through
// their code pages with iconv, and the list of installed font families.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::font {

// ---- Character sets (the numbers GDI fonts carry) ---------------------------------------------
enum Charset : int {
    AnsiCharset = 0,           // CP1252
    DefaultCharset = 1,        // the system code page: CP1252
    SymbolCharset = 2,         // bytes as they stand; symbol fonts through their symbol map
    MacCharset = 77,           // MACINTOSH
    ShiftJisCharset = 128,     // CP932
    HangulCharset = 129,       // CP949
    JohabCharset = 130,        // JOHAB
    Gb2312Charset = 134,       // CP936
    ChineseBig5Charset = 136,  // CP950
    GreekCharset = 161,        // CP1253
    TurkishCharset = 162,      // CP1254
    VietnameseCharset = 163,   // CP1258
    HebrewCharset = 177,       // CP1255
    ArabicCharset = 178,       // CP1256
    BalticCharset = 186,       // CP1257
    RussianCharset = 204,      // CP1251
    ThaiCharset = 222,         // CP874
    EastEuropeCharset = 238,   // CP1250
    OemCharset = 255,          // CP437
};

// The iconv name of a character set's code page; unknown sets use CP1252 as GDI's default does.
const char* CodePageName(int charset);
// True for the double-byte sets 128, 129, 134 and 136 (the text module draws those directly).
bool IsDoubleByteCharset(int charset);
// Decodes 8-bit text of a character set into code points. A byte (or a lead byte) the code page
// cannot decode stands for its own value, so nothing is dropped and decoding never fails.
std::u32string DecodeText(std::string_view bytes, int charset);

// ---- Weights and sizes ----------------------------------------------------------------------
enum Weight : int {
    FwDontCare = 0,
    FwThin = 100,
    FwExtraLight = 200,
    FwLight = 300,
    FwNormal = 400,
    FwMedium = 500,
    FwSemiBold = 600,
    FwBold = 700,
    FwExtraBold = 800,
    FwHeavy = 900,
};

// Vertical resolution of a memory device context, in dots per inch.
constexpr int LogPixelsY = 96;
// number x numerator / denominator with a 64-bit product, rounded half away from zero;
// -1 when the denominator is 0 (GDI's MulDiv).
int MulDiv(int number, int numerator, int denominator);
// The font height that asks for a size in points at `dpi`: -MulDiv(points, dpi, 72).
int PointsToHeight(int points, int dpi = LogPixelsY);

// ---- Fonts ----------------------------------------------------------------------------------
// What a caller asks for, as in a GDI font description.
struct FontRequest {
    std::string face;       // family name; missing faces fall back to a similar family
    int height = 0;         // > 0: cell height in pixels; < 0: character (em) height; 0: default
    int weight = FwNormal;  // 100-900; 0 means normal
    bool italic = false;
    int charset = AnsiCharset;
    bool antialiased = false;  // false: coverage is 0 or 255 only (non-antialiased quality)
};

// The metrics GDI reports for a selected font (GetTextMetrics), in pixels.
struct TextMetrics {
    int height = 0;           // cell height = ascent + descent
    int ascent = 0;           // cell top to baseline
    int descent = 0;          // baseline to cell bottom
    int internalLeading = 0;  // height - character (em) height
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int weight = FwNormal;
    bool italic = false;
    bool fixedPitch = false;  // every glyph has the same advance
    int charset = AnsiCharset;
};

struct Extent {
    int cx = 0;
    int cy = 0;
};

// A character's ABC widths: a = pen to ink, b = ink width, c = ink end to the next pen.
// a + b + c is the advance. A character without ink has a = 0, b = 0, c = advance.
struct AbcWidths {
    int a = 0;
    int b = 0;
    int c = 0;
};

// The pixels a text's ink covers when drawn with its cell's top-left corner at (0, 0): left and
// top inclusive, right and bottom exclusive. Hinted glyphs may reach past the cell (accents
// above the ascent, overhangs left of the pen or past the advance). Empty (all 0) without ink.
struct InkBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
};

// An 8-bit coverage bitmap the caller owns (0 = no ink, 255 = full ink); rows are `pitch` bytes.
struct CoverageView {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
};

// The same with its own storage, zero-filled.
class CoverageBitmap {
  public:
    CoverageBitmap(int width, int height);
    CoverageView View() { return {data.data(), w, h, w}; }
    int Width() const { return w; }
    int Height() const { return h; }
    uint8_t At(int x, int y) const { return data[static_cast<size_t>(y) * w + x]; }
    const std::vector<uint8_t>& Pixels() const { return data; }
    void Clear();

  private:
    int w, h;
    std::vector<uint8_t> data;
};

// What fontconfig chose for a request.
struct FontMatch {
    std::string file;
    int index = 0;  // face index within the file
    std::string family;
    int weight = FwNormal;  // the face's own weight
    bool italic = false;    // the face is italic or oblique
};

// Finds the installed face for a request (fallbacks included); empty file when there is none.
FontMatch MatchFont(const FontRequest& request);

class Font {
  public:
    // The font for a request, found through fontconfig; null when no usable font is installed.
    static std::unique_ptr<Font> Create(const FontRequest& request);
    // The font in a given file, sized and styled by the request (its face name is ignored).
    static std::unique_ptr<Font> CreateFromFile(const std::string& path, const FontRequest& request,
                                                int faceIndex = 0);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const TextMetrics& Metrics() const;
    const std::string& FamilyName() const;  // the family actually used
    const std::string& FilePath() const;
    bool SynthesizedBold() const;    // bold made by widening the regular outlines
    bool SynthesizedItalic() const;  // italic made by slanting the upright outlines

    // One code point's advance and ABC widths.
    int Advance(char32_t code);
    AbcWidths Abc(char32_t code);
    // The extent of 8-bit text decoded through the font's character set (GetTextExtentPoint32):
    // the sum of the advances and the cell height; (0, 0) for empty text.
    Extent TextExtent(std::string_view bytes);
    Extent TextExtent(std::u32string_view codes);

    // Where the ink of 8-bit text (decoded through the font's character set) falls, as DrawText
    // draws it at (0, 0).
    InkBox Ink(std::string_view bytes);
    InkBox Ink(std::u32string_view codes);

    // Draws into `target` with the character cell's top-left corner at (x, y), keeping the larger
    // coverage where glyphs overlap (transparent drawing); clipped to the bitmap. Returns the
    // advance.
    int DrawGlyph(const CoverageView& target, int x, int y, char32_t code);
    // Draws 8-bit text decoded through the font's character set; returns its width.
    int DrawText(const CoverageView& target, int x, int y, std::string_view bytes);
    int DrawText(const CoverageView& target, int x, int y, std::u32string_view codes);

  private:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

// ---- Font list ------------------------------------------------------------------------------
// The installed font family names, each once, sorted without regard to case.
std::vector<std::string> ListFontFamilies();

}  // namespace korvo::font
