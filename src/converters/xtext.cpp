// The X text writer the 3DS converter writes its scene with: headers, frames, matrices, meshes,
// vector, face and texture-coordinate lists, material lists and materials, each appended in the
// exact text the X converter reads back. Numbers are formatted by our own digit code (std::to_chars
// for floats past 9e9), so the text is the same in every locale, and written straight into the
// text.
#include <algorithm>
#include <array>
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

// The magnitude of a float in millionths, rounded to an integer as "%f" rounds its sixth decimal,
// when it is below 9e15 (what the fast form writes); false otherwise. Below 2^52 adding 2^52
// leaves no bit for a fraction, so the sum is rounded to an integer in the current (to the
// nearest, ties to even) mode; above it the product is an integer already.
[[gnu::always_inline]] inline bool Millionths(float f, double* rounded) {
    const double magnitude = std::fabs(double(f) * 1e6);
    if (!(magnitude < 9.0e15)) [[unlikely]]
        return false;
    const double two52 = 4503599627370496.0;
    *rounded = magnitude < two52 ? (magnitude + two52) - two52 : magnitude;
    return true;
}

// Inline in the lists' loops, the rare general conversion out of the way.
[[gnu::always_inline]] inline char* FormatFixedSix(float f, char* out) {
    double rounded = 0;
    if (!Millionths(f, &rounded)) [[unlikely]]
        return FormatFixedSixGeneral(f, out);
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

namespace {

// XTextNumber, inline in the document writer's lists. The reader divides the integer of the six
// decimals by a million, which rounds as reading the decimals would; what the general form writes
// (|v| of 9e9 and more, whole numbers) reads back as itself.
[[gnu::always_inline]] inline double ReadBack(float v) {
    double rounded = 0;
    if (!Millionths(v, &rounded)) [[unlikely]]
        return double(v);
    const double value = rounded / 1e6;
    return std::signbit(v) ? -value : value;
}

}  // namespace

double XTextNumber(float v) { return ReadBack(v); }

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

void XTextWriter::WriteXAnimationSet(const std::string& name) {
    if (!enabled) return;
    text += "AnimationSet ";
    text += name;
    text += " {\n";
}

void XTextWriter::WriteXAnimation(const std::string& name, const std::string& frame) {
    if (!enabled) return;
    text += "Animation ";
    text += name;
    text += " {\n{";
    text += frame;
    text += "}\n";
}

void XTextWriter::WriteXAnimationKey(int type, const std::vector<XKey>& keys) {
    if (!enabled) return;
    // "AnimationKey {", the type and the count a line each; a key a line: its frame, its number of
    // values and the values ("%d; %d; %5.6f, ...;;"), "," after every key but the last, ";" after
    // that; then "}".
    const int values = type == 0 ? 4 : 3;
    text += "AnimationKey {\n";
    Integer(type);
    text += ";\n";
    Integer(int64_t(keys.size()));
    text += ";\n";
    End end(text);
    char* p = end.Start(0);
    for (size_t i = 0; i < keys.size(); ++i) {
        p = end.Room(p, 4 * MaxNumberText + 48, uint64_t(keys.size() - i) * 64);
        p = Put(WriteUnsigned(keys[i].frame, p), "; ");
        p = Put(WriteUnsigned(uint64_t(values), p), "; ");
        for (int j = 4 - values; j < 4; ++j) {
            p = FormatFixedSix(keys[i].value[j], p);
            p = j < 3 ? Put(p, ", ") : Put(p, ";;");
        }
        *p++ = i + 1 < keys.size() ? ',' : ';';
        *p++ = '\n';
    }
    end.Finish(p);
    text += "}\n";
}

void XTextWriter::AppendXLine(const std::string& line) {
    text += line;
    text += '\n';
}

void XTextWriter::AppendXText(const std::string& more) { text += more; }

// ---- The document writer --------------------------------------------------------------------------

double XDocumentWriter::Value(float v) {
    // The text of a number that is not finite ("inf", "nan") is no number to the reader, which
    // refuses it.
    if (!std::isfinite(v)) [[unlikely]]
        broken = true;
    return ReadBack(v);
}

namespace {

// The identifier of a standard template, looked up once a kind.
const std::string& TemplateId(XDocumentWriter::Kind kind) {
    static const std::array<std::string, size_t(XDocumentWriter::Kind::Count)> ids = [] {
        static const mesh::XDocument none;
        std::array<std::string, size_t(XDocumentWriter::Kind::Count)> out;
        for (size_t k = 0; k < out.size(); ++k)
            out[k] = mesh::FindXTemplate(none, XDocumentWriter::KindNames[k])->id;
        return out;
    }();
    return ids[size_t(kind)];
}

}  // namespace

void XDocumentWriter::ClearXText() {
    document = mesh::XDocument{};
    open.clear();
    broken = false;
    enabled = false;
}

void XDocumentWriter::WriteXHeader() {
    ClearXText();
    Add(Kind::Header, std::string(), false).numbers = {1, 0, 1};
    enabled = true;
}

mesh::XDocument XDocumentWriter::TakeDocument() {
    mesh::XDocument d = std::move(document);
    ClearXText();
    return d;
}

mesh::XObject& XDocumentWriter::Add(Kind kind, std::string name, bool opens) {
    std::vector<mesh::XObject>& list = open.empty() ? document.objects : open.back()->children;
    // The reader makes room for four children at the first.
    if (!open.empty() && list.empty()) list.reserve(4);
    mesh::XObject& o = list.emplace_back();
    o.templateName = KindNames[size_t(kind)];
    o.templateId = TemplateId(kind);
    o.name = std::move(name);
    if (opens) open.push_back(&o);
    return o;
}

std::vector<double>& XDocumentWriter::Numbers() {
    // Numbers outside every block are text the reader refuses.
    if (open.empty()) {
        broken = true;
        nowhere.clear();
        return nowhere;
    }
    return open.back()->numbers;
}

void XDocumentWriter::WriteXFrame(const std::string& name) {
    if (enabled) Add(Kind::Frame, name, true);
}

void XDocumentWriter::WriteXFrameMatrix(const float m[16]) {
    if (!enabled) return;
    std::vector<double>& n = Add(Kind::FrameTransformMatrix, std::string(), false).numbers;
    n.resize(16);
    for (int i = 0; i < 16; ++i) n[size_t(i)] = Value(m[i]);
}

void XDocumentWriter::WriteXMesh(const std::string& name) {
    if (enabled) Add(Kind::Mesh, name, true);
}

void XDocumentWriter::WriteXVectorList(uint32_t count, const Vec3* vectors) {
    if (!enabled) return;
    std::vector<double>& n = Numbers();
    size_t at = n.size();
    // The face list follows in the same block: room for it too, so that the numbers are written
    // once. Normals come three a face; a mesh has seldom more than two faces a vertex (and what
    // is reserved of a large list and not used is never touched).
    const bool normals = !open.empty() && open.back()->templateName == KindNames[size_t(Kind::MeshNormals)];
    const size_t faces = normals ? count / 3 : size_t(count) * 2;
    n.reserve(at + 2 + size_t(count) * 3 + faces * 4);
    n.resize(at + 1 + size_t(count) * 3);
    n[at++] = count;
    for (uint32_t i = 0; i < count; ++i, at += 3) {
        n[at] = Value(vectors[i].x);
        n[at + 1] = Value(vectors[i].y);
        n[at + 2] = Value(vectors[i].z);
    }
}

void XDocumentWriter::WriteXFaceList(uint32_t count, const uint32_t* triples) {
    if (!enabled) return;
    std::vector<double>& n = Numbers();
    size_t at = n.size();
    n.resize(at + 1 + size_t(count) * 4);
    n[at++] = count;
    for (uint32_t i = 0; i < count; ++i, at += 4) {
        n[at] = 3;
        n[at + 1] = triples[i * 3];
        n[at + 2] = triples[i * 3 + 1];
        n[at + 3] = triples[i * 3 + 2];
    }
}

void XDocumentWriter::WriteXMeshNormals() {
    if (enabled) Add(Kind::MeshNormals, std::string(), true);
}

void XDocumentWriter::WriteXMaterialList(int materialCount, int faceCount, int defaultIndex,
                                         std::vector<uint16_t>* perFace, std::vector<std::string>* names) {
    if (enabled) {
        mesh::XObject& list = Add(Kind::MeshMaterialList, std::string(), false);
        std::vector<double>& n = list.numbers;
        n.reserve(2 + size_t(std::max(faceCount, 0)));
        n.push_back(materialCount);
        n.push_back(faceCount);
        for (int i = 0; i < faceCount; ++i) {
            const bool listed = perFace && size_t(i) < perFace->size();
            n.push_back(listed ? (*perFace)[size_t(i)] : defaultIndex);
        }
        if (names) {
            for (std::string& name : *names) {
                if (name.empty()) continue;
                SanitiseXName(name);
                if (list.children.empty()) list.children.reserve(4);
                list.children.emplace_back().name = std::move(name);  // a reference
            }
        }
    }
    if (perFace) perFace->clear();
    if (names) names->clear();
}

void XDocumentWriter::WriteXMaterial(std::string& name, const float face[4], float power,
                                     const float specular[3], const float emissive[3],
                                     const std::string& texture) {
    if (!enabled) return;
    SanitiseXName(name);
    mesh::XObject& m = Add(Kind::Material, name, false);
    m.numbers = {Value(face[0]),     Value(face[1]),     Value(face[2]),     Value(face[3]),
                 Value(power),       Value(specular[0]), Value(specular[1]), Value(specular[2]),
                 Value(emissive[0]), Value(emissive[1]), Value(emissive[2])};
    open.push_back(&m);
    Add(Kind::TextureFilename, std::string(), false).strings.push_back(texture.substr(0, 255));
    open.pop_back();
}

void XDocumentWriter::WriteXTextureCoordsHeader() {
    if (enabled) Add(Kind::MeshTextureCoords, std::string(), true);
}

void XDocumentWriter::WriteXTextureCoords(uint32_t count, const Vec2* uv) {
    if (!enabled) return;
    std::vector<double>& n = Numbers();
    size_t at = n.size();
    n.resize(at + 1 + size_t(count) * 2);
    n[at++] = count;
    for (uint32_t i = 0; i < count; ++i, at += 2) {
        n[at] = Value(uv[i].x);
        n[at + 1] = Value(-uv[i].y);
    }
}

void XDocumentWriter::WriteXClose() {
    if (!enabled) return;
    if (open.empty())
        broken = true;
    else
        open.pop_back();
}

void XDocumentWriter::WriteXAnimationSet(const std::string& name) {
    if (enabled) Add(Kind::AnimationSet, name, true);
}

void XDocumentWriter::WriteXAnimation(const std::string& name, const std::string& frame) {
    if (!enabled) return;
    mesh::XObject& a = Add(Kind::Animation, name, true);
    a.children.reserve(4);
    a.children.emplace_back().name = frame;  // a reference
}

void XDocumentWriter::WriteXAnimationKey(int type, const std::vector<XKey>& keys) {
    if (!enabled) return;
    const int values = type == 0 ? 4 : 3;
    std::vector<double>& n = Add(Kind::AnimationKey, std::string(), false).numbers;
    n.reserve(2 + keys.size() * size_t(2 + values));
    n.push_back(type);
    n.push_back(double(keys.size()));
    for (const XKey& k : keys) {
        n.push_back(k.frame);
        n.push_back(values);
        for (int j = 4 - values; j < 4; ++j) n.push_back(Value(k.value[j]));
    }
}

}  // namespace korvo::converters
