// The X text writer the 3DS converter writes its scene with: headers, frames, matrices, meshes,
// vector, face and texture-coordinate lists, material lists and materials, each appended in the
// exact text the X converter reads back. Numbers are formatted by our own digit code (std::to_chars
// for floats past 9e9), so the text is the same in every locale, and written straight into the
// text.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "converters/converters_internal.h"

namespace korvo::converters {

namespace {

// The longest "%f" of a float: a sign, 39 digits, the point and six decimals.
constexpr size_t MaxNumberText = 48;

// Eight characters stored as one word, the first in the lowest byte.
void StoreWord(char* p, uint64_t w) {
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    std::memcpy(p, &w, 8);
}

// The eight decimal digits of `v` (below 10^8, with leading zeros) without their '0's, the first
// in the lowest byte: split into halves of four, each half into pairs, each pair into digits, by
// multiplications that divide exactly in their range (n * 10486 >> 20 is n / 100 below 10 000,
// n * 103 >> 10 is n / 10 below 100), every part in a lane of the word.
uint64_t EightDigits(uint32_t v) {
    const uint64_t high = v / 10000, low = v - high * 10000;
    uint64_t x = high | (low << 32);
    const uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
    x = hundreds | ((x - hundreds * 100) << 16);
    const uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;
    return tens | ((x - tens * 10) << 8);
}

// The four decimal digits of `v` (below 10^4, with leading zeros) without their '0's in the low
// four bytes, the first lowest: as EightDigits, from the pairs on.
uint64_t FourDigits(uint32_t v) {
    const uint64_t hundreds = (uint64_t(v) * 5243) >> 19;  // v / 100 below 43 699
    const uint64_t x = hundreds | ((v - hundreds * 100) << 16);
    const uint64_t tens = ((x * 103) >> 10) & 0x000F000Full;
    return tens | ((x - tens * 10) << 8);
}

char* WriteLongUnsigned(uint64_t v, char* out);

// The decimal digits of `v` (any 64-bit value) at `out`; returns the end. Below 10^8 eight
// characters are stored, the digits first: the caller leaves room for them.
[[gnu::always_inline]] inline char* WriteUnsigned(uint64_t v, char* out) {
    if (v < 10000) {
        const uint64_t digits = FourDigits(uint32_t(v));
        const int zeros = digits ? std::countr_zero(digits) >> 3 : 3;  // leading '0's, one kept for 0
        StoreWord(out, (digits | 0x30303030ull) >> (8 * zeros));
        return out + 4 - zeros;
    }
    if (v < 100000000) {
        const uint64_t digits = EightDigits(uint32_t(v));
        const int zeros = digits ? std::countr_zero(digits) >> 3 : 7;  // leading '0's, one kept for 0
        StoreWord(out, (digits | 0x3030303030303030ull) >> (8 * zeros));
        return out + 8 - zeros;
    }
    return WriteLongUnsigned(v, out);
}

// From 10^8 up: the digits above the last eight, then those eight.
char* WriteLongUnsigned(uint64_t v, char* out) {
    const uint64_t high = v / 100000000;
    char* p = WriteUnsigned(high, out);
    StoreWord(p, EightDigits(uint32_t(v - high * 100000000)) | 0x3030303030303030ull);
    return p + 8;
}

// "%f" of a float into `out` (room for MaxNumberText characters); returns the end. A float times
// a million is exact in a double (24 + 14 significant bits), so rounding that product to an
// integer (to the nearest, ties to even, as "%f" rounds) gives the six decimals exactly; what
// does not fit takes the general conversion.
[[gnu::noinline]] char* FormatFixedSixGeneral(float f, char* out) {
    auto r = std::to_chars(out, out + MaxNumberText, double(f), std::chars_format::fixed, 6);
    if (r.ec == std::errc()) return r.ptr;
    std::memcpy(out, "0.000000", 8);
    return out + 8;
}

// Inline in the lists' loops, the rare general conversion out of the way.
[[gnu::always_inline]] inline char* FormatFixedSix(float f, char* out) {
    const double magnitude = std::fabs(double(f) * 1e6);
    if (!(magnitude < 9.0e15)) [[unlikely]]
        return FormatFixedSixGeneral(f, out);
    // Below 2^52 adding 2^52 leaves no bit for a fraction, so the sum is rounded to an integer in
    // the current (to the nearest, ties to even) mode; above it the product is an integer already.
    const double two52 = 4503599627370496.0;
    const double rounded = magnitude < two52 ? (magnitude + two52) - two52 : magnitude;
    const uint64_t units = uint64_t(int64_t(rounded));  // below 9e15: a signed conversion
    char* p = out;
    *p = '-';
    p += std::signbit(f);
    constexpr uint64_t Zeros = 0x3030303030303030ull;
    if (units < 10000000) {
        // One digit before the point: "0d" and the six decimals as one word, the leading '0'
        // dropped and the point put second.
        const uint64_t digits = (EightDigits(uint32_t(units)) | Zeros) >> 8;
        StoreWord(p, (digits & 0xFF) | (uint64_t('.') << 8) | ((digits << 8) & 0xFFFFFFFFFFFF0000ull));
        return p + 8;
    }
    // The digits before the last two of the integer part, then those two, the point and the six
    // decimals from one word of eight digits (leading zeros kept).
    uint64_t last = units;
    if (units >= 100000000) [[unlikely]] {
        const uint64_t high = units / 100000000;
        p = WriteUnsigned(high, p);
        last = units - high * 100000000;
    }
    const uint64_t digits = EightDigits(uint32_t(last)) | Zeros;
    StoreWord(p, (digits & 0xFFFF) | (uint64_t('.') << 16) | ((digits >> 16) << 24));
    p[8] = char(digits >> 56);
    return p + 9;
}

char* WriteInteger(int64_t v, char* out) {
    if (v < 0) {
        *out++ = '-';
        return WriteUnsigned(~uint64_t(v) + 1, out);
    }
    return WriteUnsigned(uint64_t(v), out);
}

}  // namespace

std::string FixedSix(double v) {
    char buffer[400];
    if (double(float(v)) == v) return std::string(buffer, FormatFixedSix(float(v), buffer));
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("0.000000");
}

namespace {

bool NameLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool NameDigit(char c) { return c >= '0' && c <= '9'; }
bool NameCharacter(char c) { return NameLetter(c) || NameDigit(c) || c == '-' || c == '.'; }

}  // namespace

bool IsXName(std::string_view name) {
    if (name.empty() || name == "template") return false;
    for (char c : name)
        if (!NameCharacter(c)) return false;
    if (NameLetter(name[0])) return true;
    if (!NameDigit(name[0])) return false;
    // The reader takes what begins with a digit for a number, unless the characters a number may
    // hold run into a letter ("12box").
    size_t i = 0;
    while (i < name.size() &&
           (NameDigit(name[i]) || name[i] == '-' || name[i] == '.' || name[i] == 'e' || name[i] == 'E'))
        ++i;
    return i < name.size() && NameLetter(name[i]);
}

std::string AsXName(std::string name) {
    if (IsXName(name)) return name;
    for (char& c : name)
        if (!NameCharacter(c)) c = '_';
    if (!IsXName(name)) name.insert(0, "x");
    return name;
}

void SanitiseXName(std::string& name) {
    for (char& c : name) {
        if (c == '#' || c == '-')
            c = '_';
        else if (c >= '0' && c <= '9')
            c = char('a' + (c - '0'));
    }
    // What the rule leaves that the reader would refuse (a name of other characters, or one
    // beginning with '.') is made a name it takes; an empty name stays empty (no material name).
    if (!name.empty()) name = AsXName(std::move(name));
}

namespace {

// The end of the text while a list is written: numbers are formatted straight into the text, which
// is lengthened a block at a time (its capacity growing geometrically) and cut back to what was
// written at the end.
class End {
  public:
    explicit End(std::string& text) : text(text), limit(text.data() + text.size()) {}
    // Where writing goes on from `p`, with room for `need` characters; when there is too little,
    // room is made for `ahead` (what the rest of the list likely takes, up to a block of 64 KiB).
    char* Room(char* p, size_t need, uint64_t ahead = 0) {
        if (size_t(limit - p) >= need) return p;
        const size_t used = size_t(p - text.data());
        text.resize(used + std::max<size_t>(need, size_t(std::min<uint64_t>(ahead, 65536))));
        limit = text.data() + text.size();
        return text.data() + used;
    }
    // The end of the text, with room for `need` characters.
    char* Start(size_t need) { return Room(limit, need); }
    void Finish(const char* p) { text.resize(size_t(p - text.data())); }

  private:
    std::string& text;
    char* limit;
};

template <size_t N>
char* Put(char* p, const char (&piece)[N]) {
    std::memcpy(p, piece, N - 1);
    return p + N - 1;
}

}  // namespace

void XTextWriter::Number(float v) {
    End end(text);
    end.Finish(FormatFixedSix(v, end.Start(MaxNumberText)));
}

void XTextWriter::Integer(int64_t v) {
    End end(text);
    end.Finish(WriteInteger(v, end.Start(24)));
}

void XTextWriter::ClearXText() {
    text.clear();
    enabled = false;
}

void XTextWriter::WriteXHeader() {
    text = "xof 0302txt 0032\nHeader {\n1;\n0;\n1;\n}\n";
    enabled = true;
}

void XTextWriter::WriteXFrame(const std::string& name) {
    if (!enabled) return;
    text += "Frame ";
    text += name;
    text += " {\n";
}

void XTextWriter::WriteXFrameMatrix(const float m[16]) {
    if (!enabled) return;
    text += "FrameTransformMatrix {\n";
    for (int i = 0; i < 16; ++i) {
        Number(m[i]);
        if (i < 15) text += ',';
        if (i == 3 || i == 7 || i == 11) text += '\n';
    }
    text += ";;\n}\n";
}

void XTextWriter::WriteXMesh(const std::string& name) {
    if (!enabled) return;
    text += "Mesh ";
    text += name;
    text += " {\n";
}

void XTextWriter::WriteXVectorList(uint32_t count, const Vec3* vectors) {
    if (!enabled) return;
    End end(text);
    char* p = Put(WriteUnsigned(count, end.Start(24)), ";\n");
    for (uint32_t i = 0; i < count; ++i) {
        p = end.Room(p, 3 * MaxNumberText + 5, uint64_t(count - i) * 36);
        p = FormatFixedSix(vectors[i].x, p);
        *p++ = ';';
        p = FormatFixedSix(vectors[i].y, p);
        *p++ = ';';
        p = FormatFixedSix(vectors[i].z, p);
        p = i + 1 == count ? Put(p, ";;\n") : Put(p, ";,\n");
    }
    end.Finish(p);
}

void XTextWriter::WriteXFaceList(uint32_t count, const uint32_t* triples) {
    if (!enabled) return;
    End end(text);
    char* p = Put(WriteUnsigned(count, Put(end.Start(32), "\n")), ";\n");
    for (uint32_t i = 0; i < count; ++i) {
        p = end.Room(p, 3 * 10 + 8, uint64_t(count - i) * 24);
        p = Put(p, "3;");
        p = WriteUnsigned(triples[i * 3], p);
        *p++ = ',';
        p = WriteUnsigned(triples[i * 3 + 1], p);
        *p++ = ',';
        p = WriteUnsigned(triples[i * 3 + 2], p);
        p = i + 1 == count ? Put(p, ";;\n") : Put(p, ";,\n");
    }
    end.Finish(p);
}

void XTextWriter::WriteXMeshNormals() {
    if (!enabled) return;
    text += "MeshNormals  {\n";
}

void XTextWriter::WriteXMaterialList(int materialCount, int faceCount, int defaultIndex,
                                     std::vector<uint16_t>* perFace, std::vector<std::string>* names) {
    if (enabled) {
        text += "MeshMaterialList {\n";
        Integer(materialCount);
        text += ";\n";
        Integer(faceCount);
        text += ";\n";
        End end(text);
        char* p = end.Start(0);
        for (int i = 0; i < faceCount; ++i) {
            const bool listed = perFace && size_t(i) < perFace->size();
            p = WriteInteger(listed ? (*perFace)[size_t(i)] : defaultIndex,
                             end.Room(p, 24, uint64_t(faceCount - i) * 4));
            p = i + 1 == faceCount ? Put(p, ";;\n") : Put(p, ",\n");
        }
        end.Finish(p);
        if (names) {
            for (std::string& name : *names) {
                if (name.empty()) continue;
                SanitiseXName(name);
                text += '{';
                text += name;
                text += "}\n";
            }
        }
        text += "}\n";
    }
    // The caller's table and names are used up.
    if (perFace) perFace->clear();
    if (names) names->clear();
}

void XTextWriter::WriteXMaterial(std::string& name, const float face[4], float power, const float specular[3],
                                 const float emissive[3], const std::string& texture) {
    if (!enabled) return;
    SanitiseXName(name);
    text += "Material ";
    text += name;
    text += " {\n";
    for (int i = 0; i < 4; ++i) {
        Number(face[i]);
        text += i < 3 ? "," : ";;\n";
    }
    Number(power);
    text += ";\n";
    for (int i = 0; i < 3; ++i) {
        Number(specular[i]);
        text += i < 2 ? "," : ";;\n";
    }
    for (int i = 0; i < 3; ++i) {
        Number(emissive[i]);
        text += i < 2 ? "," : ";;\n";
    }
    text += "TextureFilename {\n\"";
    text.append(texture, 0, 255);
    text += "\";\n}\n";
    text += "}\n";
}

void XTextWriter::WriteXTextureCoordsHeader() {
    if (!enabled) return;
    text += "MeshTextureCoords {\n";
}

void XTextWriter::WriteXTextureCoords(uint32_t count, const Vec2* uv) {
    if (!enabled) return;
    End end(text);
    char* p = Put(WriteUnsigned(count, end.Start(24)), ";\n");
    for (uint32_t i = 0; i < count; ++i) {
        p = end.Room(p, 2 * MaxNumberText + 4, uint64_t(count - i) * 24);
        p = FormatFixedSix(uv[i].x, p);
        *p++ = ';';
        p = FormatFixedSix(-uv[i].y, p);
        *p++ = ';';
        p = i + 1 == count ? Put(p, ";\n") : Put(p, ",\n");
    }
    end.Finish(p);
}

void XTextWriter::WriteXClose() {
    if (!enabled) return;
    text += "}\n";
}

void XTextWriter::AppendXLine(const std::string& line) {
    text += line;
    text += '\n';
}

void XTextWriter::AppendXText(const std::string& more) { text += more; }

}  // namespace korvo::converters
