// Character sets of GDI fonts decoded through their code pages with iconv, and GDI's MulDiv.
// Single-byte code pages are decoded once into a table of 256 code points; double-byte code
// pages go through iconv for each text.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/font/font.h"

namespace korvo::font {
namespace {

// iconv handle, closed when the owner goes.
class Converter {
  public:
    explicit Converter(const char* from) : cd(iconv_open("UTF-32LE", from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }

    // Decodes one character starting at `in` (at most `left` bytes). Returns the bytes used and
    // the code point, or 0 when the code page has no character there.
    size_t DecodeOne(const char* in, size_t left, char32_t& out) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A character is at most 4 bytes in these code pages: offer growing prefixes so the
        // converter stops after exactly one character.
        for (size_t n = 1; n <= left && n <= 4; ++n) {
            char* src = const_cast<char*>(in);
            size_t srcLeft = n;
            unsigned char buf[4];
            char* dst = reinterpret_cast<char*>(buf);
            size_t dstLeft = sizeof buf;
            size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
            // Code pages with combining marks (CP1255, CP1258) hold a base letter back until
            // they see what follows: flush it out.
            if (r != static_cast<size_t>(-1) && srcLeft == 0 && dstLeft == sizeof buf)
                iconv(cd, nullptr, nullptr, &dst, &dstLeft);
            if (r != static_cast<size_t>(-1) && srcLeft == 0 && dstLeft == 0) {
                out = static_cast<char32_t>(buf[0] | buf[1] << 8 | buf[2] << 16 |
                                            static_cast<uint32_t>(buf[3]) << 24);
                return n;
            }
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (r == static_cast<size_t>(-1) && errno == EILSEQ) return 0;
            // EINVAL: an incomplete sequence; try one more byte.
        }
        return 0;
    }

  private:
    iconv_t cd;
};

struct CharsetInfo {
    int charset;
    const char* codePage;
};

constexpr CharsetInfo Charsets[] = {
    {AnsiCharset, "CP1252"},    {DefaultCharset, "CP1252"},    {MacCharset, "MACINTOSH"},
    {ShiftJisCharset, "CP932"}, {HangulCharset, "CP949"},      {JohabCharset, "JOHAB"},
    {Gb2312Charset, "CP936"},   {ChineseBig5Charset, "CP950"}, {GreekCharset, "CP1253"},
    {TurkishCharset, "CP1254"}, {VietnameseCharset, "CP1258"}, {HebrewCharset, "CP1255"},
    {ArabicCharset, "CP1256"},  {BalticCharset, "CP1257"},     {RussianCharset, "CP1251"},
    {ThaiCharset, "CP874"},     {EastEuropeCharset, "CP1250"}, {OemCharset, "CP437"},
};

bool IsMultiByteCodePage(int charset) { return IsDoubleByteCharset(charset) || charset == JohabCharset; }

using ByteTable = std::array<char32_t, 256>;

std::mutex decodeLock;

const ByteTable& SingleByteTable(int charset) {
    static std::map<int, ByteTable> tables;
    auto it = tables.find(charset);
    if (it != tables.end()) return it->second;
    ByteTable t;
    for (int b = 0; b < 256; ++b) t[b] = static_cast<char32_t>(b);
    if (charset != SymbolCharset) {
        Converter conv(CodePageName(charset));
        if (conv.ok()) {
            for (int b = 0; b < 256; ++b) {
                char c = static_cast<char>(b);
                char32_t cp;
                if (conv.DecodeOne(&c, 1, cp) == 1) t[b] = cp;
            }
        }
    }
    return tables.emplace(charset, t).first->second;
}

Converter& MultiByteConverter(int charset) {
    static std::map<int, std::unique_ptr<Converter>> converters;
    auto& slot = converters[charset];
    if (!slot) slot = std::make_unique<Converter>(CodePageName(charset));
    return *slot;
}

}  // namespace

const char* CodePageName(int charset) {
    for (const auto& c : Charsets)
        if (c.charset == charset) return c.codePage;
    return "CP1252";
}

bool IsDoubleByteCharset(int charset) {
    return charset == ShiftJisCharset || charset == HangulCharset || charset == Gb2312Charset ||
           charset == ChineseBig5Charset;
}

std::u32string DecodeText(std::string_view bytes, int charset) {
    std::lock_guard<std::mutex> hold(decodeLock);
    std::u32string out;
    out.reserve(bytes.size());
    if (!IsMultiByteCodePage(charset)) {
        const ByteTable& t = SingleByteTable(charset);
        for (unsigned char b : bytes) out.push_back(t[b]);
        return out;
    }
    Converter& conv = MultiByteConverter(charset);
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        char32_t cp = b;
        size_t used = 0;
        if (b >= 0x80 && conv.ok()) used = conv.DecodeOne(bytes.data() + i, bytes.size() - i, cp);
        if (b < 0x80 && conv.ok()) used = conv.DecodeOne(bytes.data() + i, 1, cp);
        if (used == 0) {
            // Undecodable: the byte stands for itself and decoding goes on after it.
            cp = b;
            used = 1;
        }
        out.push_back(cp);
        i += used;
    }
    return out;
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    int64_t product = static_cast<int64_t>(number) * numerator;
    bool negative = (product < 0) != (denominator < 0);
    uint64_t p = static_cast<uint64_t>(product < 0 ? -product : product);
    uint64_t d = static_cast<uint64_t>(denominator < 0 ? -static_cast<int64_t>(denominator) : denominator);
    uint64_t q = (p + d / 2) / d;
    if (q > static_cast<uint64_t>(INT32_MAX)) return -1;
    return negative ? -static_cast<int>(q) : static_cast<int>(q);
}

int PointsToHeight(int points, int dpi) { return -MulDiv(points, dpi, 72); }

}  // namespace korvo::font
