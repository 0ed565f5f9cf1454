// The X text writer the 3DS converter writes its scene with: headers, frames, matrices, meshes,
// vector, face and texture-coordinate lists, material lists and materials, each appended in the
// exact text the X converter reads back. Numbers go through std::to_chars, so the text is the
// same in every locale.
#include <charconv>
#include <cmath>
#include <cstring>

#include "converters/converters_internal.h"

namespace korvo::converters {

namespace {

// "%f" of a float into `out` (at least 400 characters); returns the end. A float times a million
// is exact in a double (24 + 14 significant bits), so rounding that product to an integer (to the
// nearest, ties to even, as "%f" rounds) gives the six decimals exactly; what does not fit takes
// the general conversion.
char* FormatFixedSix(float f, char* out) {
    const double scaled = double(f) * 1e6;
    if (!(std::fabs(scaled) < 9.0e15)) {
        auto r = std::to_chars(out, out + 400, double(f), std::chars_format::fixed, 6);
        if (r.ec == std::errc()) return r.ptr;
        std::memcpy(out, "0.000000", 8);
        return out + 8;
    }
    const double rounded = std::nearbyint(scaled);
    uint64_t units = uint64_t(std::fabs(rounded));
    char* p = out;
    if (std::signbit(f)) *p++ = '-';
    // The six decimals, then the integer part (at least one digit).
    const uint64_t whole = units / 1000000;
    uint32_t fraction = uint32_t(units % 1000000);
    char digits[24];
    int n = 0;
    uint64_t w = whole;
    do {
        digits[n++] = char('0' + w % 10);
        w /= 10;
    } while (w);
    while (n) *p++ = digits[--n];
    *p++ = '.';
    for (int i = 5; i >= 0; --i) {
        p[i] = char('0' + fraction % 10);
        fraction /= 10;
    }
    return p + 6;
}

}  // namespace

std::string FixedSix(double v) {
    char buffer[400];
    if (double(float(v)) == v) return std::string(buffer, FormatFixedSix(float(v), buffer));
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("0.000000");
}

void SanitiseXName(std::string& name) {
    for (char& c : name) {
        if (c == '#' || c == '-')
            c = '_';
        else if (c >= '0' && c <= '9')
            c = char('a' + (c - '0'));
    }
}

void XTextWriter::Number(float v) {
    char buffer[400];
    text.append(buffer, FormatFixedSix(v, buffer));
}

void XTextWriter::Integer(int64_t v) {
    char buffer[24];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    text.append(buffer, r.ptr);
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
    Integer(count);
    text += ";\n";
    for (uint32_t i = 0; i < count; ++i) {
        Number(vectors[i].x);
        text += ';';
        Number(vectors[i].y);
        text += ';';
        Number(vectors[i].z);
        text += i + 1 == count ? ";;\n" : ";,\n";
    }
}

void XTextWriter::WriteXFaceList(uint32_t count, const uint32_t* triples) {
    if (!enabled) return;
    text += '\n';
    Integer(count);
    text += ";\n";
    for (uint32_t i = 0; i < count; ++i) {
        text += "3;";
        Integer(triples[i * 3]);
        text += ',';
        Integer(triples[i * 3 + 1]);
        text += ',';
        Integer(triples[i * 3 + 2]);
        text += i + 1 == count ? ";;\n" : ";,\n";
    }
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
        for (int i = 0; i < faceCount; ++i) {
            const bool listed = perFace && size_t(i) < perFace->size();
            Integer(listed ? (*perFace)[size_t(i)] : defaultIndex);
            text += i + 1 == faceCount ? ";;\n" : ",\n";
        }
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
    Integer(count);
    text += ";\n";
    for (uint32_t i = 0; i < count; ++i) {
        Number(uv[i].x);
        text += ';';
        Number(-uv[i].y);
        text += ';';
        text += i + 1 == count ? ";\n" : ",\n";
    }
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
