// Layouts as declaration elements and the clone of a container into another layout: the elements
// an FVF stands for and back, element sizes, and the conversion of every vertex component between
// element types through four floats.
#include <cmath>
#include <cstring>

#include "platform/mesh/mesh.h"
#include "platform/mesh/mesh_internal.h"

namespace korvo::mesh {

namespace {

// Offsets are bytes from the start of a vertex in stream 0. The index is the usage index, which
// tells several colours or texture coordinate sets apart.
gfx::VertexElement Element(uint16_t offset, uint8_t type, uint8_t usage, uint8_t index = 0) {
    return gfx::VertexElement{0, offset, type, gfx::DeclMethodDefault, usage, index};
}

// The method is left out of the comparison, so two elements that differ only there count as the
// same. DeclarationToFvf uses this test for its round trip.
bool SameElement(const gfx::VertexElement& a, const gfx::VertexElement& b) {
    return a.stream == b.stream && a.offset == b.offset && a.type == b.type && a.usage == b.usage &&
           a.usageIndex == b.usageIndex;
}

// Widens a 16-bit half by rebuilding its bits as a float: the exponent is rebiased from 15 to 127
// and the mantissa moves up by the 13 extra bits a float has. A float can hold every half exactly.
// For 0x3C00 the exponent 15 becomes 127, which gives 1.0.
float Half(uint16_t h) {
    const uint32_t sign = uint32_t(h >> 15) << 31, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // A subnormal half: normalise it into the float's range.
            int e = -1;
            uint32_t m = mantissa;
            // Shifts until the leading bit reaches 0x400, the place of the implicit one. The
            // mantissa is not zero here, so the loop ends. Mantissa 1 takes ten shifts and leaves
            // e at 9, so the exponent field is 103 and the value 2^-24, the smallest half.
            do {
                ++e;
                m <<= 1;
            } while ((m & 0x400) == 0);
            bits = sign | uint32_t(127 - 15 - e) << 23 | (m & 0x3FF) << 13;
        }
    } else if (exponent == 31) {
        // Infinity and NaN keep an exponent of all ones. Carrying the mantissa over keeps a NaN
        // from turning into infinity.
        bits = sign | 0x7F800000u | mantissa << 13;
    } else {
        bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Narrows a float to a half. Values too large become infinity and values too small become a signed
// zero. A normal result drops the low 13 mantissa bits, while a subnormal one is rounded.
uint16_t ToHalf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    const int exponent = int((bits >> 23) & 0xFF) - 127 + 15;
    const uint32_t mantissa = bits & 0x7FFFFF;
    // Tests the float's own exponent field first, because infinity and NaN would otherwise both
    // land in the overflow case below. A NaN gets a mantissa bit set (0x7E00), since a zero
    // mantissa would mean infinity.
    if (((bits >> 23) & 0xFF) == 0xFF) return uint16_t(sign | 0x7C00 | (mantissa ? 0x200 : 0));
    if (exponent >= 31) return uint16_t(sign | 0x7C00);
    if (exponent <= 0) {
        if (exponent < -10) return sign;
        // Makes the implicit bit explicit and shifts it down to the fixed scale of subnormals;
        // adding 0x1000 then rounds the 13 bits dropped. For 2^-25 the exponent is -10, 0x800000
        // >> 11 is 0x1000, and the result is 1. A carry into bit 10 gives the smallest normal
        // half, which is the next value up.
        const uint32_t m = (mantissa | 0x800000) >> (1 - exponent);
        return uint16_t(sign | ((m + 0x1000) >> 13));
    }
    return uint16_t(sign | (uint32_t(exponent) << 10 | mantissa >> 13));
}

float Clamp(float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; }

// Elements can sit at any byte offset in a vertex buffer, so values go through memcpy; a cast
// pointer could be misaligned and would break the aliasing rules.
template <class T>
T Read(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void Write(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

// Bytes one element takes in a vertex. An unknown type counts as 0, so a clone copies nothing for
// it.
uint32_t DeclarationTypeSize(uint8_t type) {
    switch (type) {
        case gfx::DeclFloat1:
        case gfx::DeclColor:
        case gfx::DeclUByte4:
        case gfx::DeclShort2:
        case gfx::DeclUByte4N:
        case gfx::DeclShort2N:
        case gfx::DeclUShort2N:
        case gfx::DeclUDec3:
        case gfx::DeclDec3N:
        case gfx::DeclFloat16x2:
            return 4;
        case gfx::DeclFloat2:
        case gfx::DeclShort4:
        case gfx::DeclShort4N:
        case gfx::DeclUShort4N:
        case gfx::DeclFloat16x4:
            return 8;
        case gfx::DeclFloat3:
            return 12;
        case gfx::DeclFloat4:
            return 16;
        default:
            return 0;
    }
}

// Reads as many bytes at p as DeclarationTypeSize gives for the type, so the caller must have
// checked that they lie inside the vertex. Each case overwrites only the components its type
// stores: a Short2 holding 3 and 4 gives (3, 4, 0, 1).
Float4 DecodeElement(uint8_t type, const uint8_t* p) {
    Float4 v{};
    v.f[3] = 1;
    switch (type) {
        // The float cases run from the last component to the first: each reads its own extra float
        // and falls into the next shorter type. In another order a short element would be read
        // past its end.
        case gfx::DeclFloat4:
            v.f[3] = Read<float>(p + 12);
            [[fallthrough]];
        case gfx::DeclFloat3:
            v.f[2] = Read<float>(p + 8);
            [[fallthrough]];
        case gfx::DeclFloat2:
            v.f[1] = Read<float>(p + 4);
            [[fallthrough]];
        case gfx::DeclFloat1:
            v.f[0] = Read<float>(p);
            break;
        // A colour is one 32-bit value with alpha in the top byte, then red, green and blue, but
        // it decodes as red, green, blue, alpha. 0xFF0080FF gives about (0, 0.502, 1, 1).
        case gfx::DeclColor: {
            const uint32_t c = Read<uint32_t>(p);
            v = {{float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                  float(c >> 24) / 255.0f}};
            break;
        }
        case gfx::DeclUByte4:
        case gfx::DeclUByte4N: {
            const float scale = type == gfx::DeclUByte4N ? 1.0f / 255.0f : 1.0f;
            for (int i = 0; i < 4; ++i) v.f[i] = float(p[i]) * scale;
            break;
        }
        case gfx::DeclShort2:
        case gfx::DeclShort4:
        case gfx::DeclShort2N:
        case gfx::DeclShort4N: {
            const int n = type == gfx::DeclShort2 || type == gfx::DeclShort2N ? 2 : 4;
            const bool normalised = type == gfx::DeclShort2N || type == gfx::DeclShort4N;
            for (int i = 0; i < n; ++i) {
                const float s = float(Read<int16_t>(p + 2 * i));
                // -32768 / 32767 lies just below -1, so the clamp is what keeps the result in
                // range; -32768 and -32767 both decode to -1.
                v.f[i] = normalised ? Clamp(s / 32767.0f, -1, 1) : s;
            }
            break;
        }
        case gfx::DeclUShort2N:
        case gfx::DeclUShort4N: {
            const int n = type == gfx::DeclUShort2N ? 2 : 4;
            for (int i = 0; i < n; ++i) v.f[i] = float(Read<uint16_t>(p + 2 * i)) / 65535.0f;
            break;
        }
        case gfx::DeclUDec3:
        case gfx::DeclDec3N: {
            const uint32_t w = Read<uint32_t>(p);
            for (int i = 0; i < 3; ++i) {
                const uint32_t bits = (w >> (10 * i)) & 0x3FF;
                if (type == gfx::DeclUDec3) {
                    v.f[i] = float(bits);
                } else {
                    // Extends the sign of the 10-bit field: 0x3FF has bit 9 set and becomes 1023 -
                    // 1024 = -1. The lowest field value, -512, would give slightly less than -1
                    // and is clamped.
                    const int s = bits & 0x200 ? int(bits) - 1024 : int(bits);
                    v.f[i] = Clamp(float(s) / 511.0f, -1, 1);
                }
            }
            break;
        }
        case gfx::DeclFloat16x4:
            v.f[2] = Half(Read<uint16_t>(p + 4));
            v.f[3] = Half(Read<uint16_t>(p + 6));
            [[fallthrough]];
        case gfx::DeclFloat16x2:
            v.f[0] = Half(Read<uint16_t>(p));
            v.f[1] = Half(Read<uint16_t>(p + 2));
            break;
        default:
            break;
    }
    return v;
}

// Writes the type's bytes at p and drops the components it does not store. Integer types clamp
// before converting, since a value out of range would not fit the stored field. std::lround rounds
// halves away from zero.
void EncodeElement(uint8_t type, const Float4& v, uint8_t* p) {
    // Maps 0..1 onto 0..255, so 0.5 becomes 127.5 and rounds to 128. The result is an unsigned
    // 32-bit value so that DeclColor can shift alpha up by 24 without running into a sign bit.
    auto byte = [](float x) { return uint32_t(std::lround(Clamp(x, 0, 1) * 255.0f)); };
    switch (type) {
        case gfx::DeclFloat1:
        case gfx::DeclFloat2:
        case gfx::DeclFloat3:
        case gfx::DeclFloat4:
            std::memcpy(p, v.f, DeclarationTypeSize(type));
            break;
        case gfx::DeclColor:
            Write<uint32_t>(p, byte(v.f[3]) << 24 | byte(v.f[0]) << 16 | byte(v.f[1]) << 8 | byte(v.f[2]));
            break;
        case gfx::DeclUByte4:
            for (int i = 0; i < 4; ++i) p[i] = uint8_t(std::lround(Clamp(v.f[i], 0, 255)));
            break;
        case gfx::DeclUByte4N:
            for (int i = 0; i < 4; ++i) p[i] = uint8_t(byte(v.f[i]));
            break;
        case gfx::DeclShort2:
        case gfx::DeclShort4:
        case gfx::DeclShort2N:
        case gfx::DeclShort4N: {
            const int n = type == gfx::DeclShort2 || type == gfx::DeclShort2N ? 2 : 4;
            const bool normalised = type == gfx::DeclShort2N || type == gfx::DeclShort4N;
            for (int i = 0; i < n; ++i) {
                // Normalised types scale by 32767 on both sides, so -1 is written as -32767; the
                // plain types use the whole 16-bit range.
                const float s = normalised ? Clamp(v.f[i], -1, 1) * 32767.0f : Clamp(v.f[i], -32768, 32767);
                Write<int16_t>(p + 2 * i, int16_t(std::lround(s)));
            }
            break;
        }
        case gfx::DeclUShort2N:
        case gfx::DeclUShort4N: {
            const int n = type == gfx::DeclUShort2N ? 2 : 4;
            for (int i = 0; i < n; ++i)
                Write<uint16_t>(p + 2 * i, uint16_t(std::lround(Clamp(v.f[i], 0, 1) * 65535.0f)));
            break;
        }
        case gfx::DeclUDec3:
        case gfx::DeclDec3N: {
            // Three 10-bit fields with the first component lowest; the top two bits stay zero. In
            // DeclDec3N, -1 becomes -511, whose low ten bits are 0x201. Without the mask its sign
            // bits would spill over the other fields.
            uint32_t w = 0;
            for (int i = 0; i < 3; ++i) {
                uint32_t bits;
                if (type == gfx::DeclUDec3)
                    bits = uint32_t(std::lround(Clamp(v.f[i], 0, 1023)));
                else
                    bits = uint32_t(int32_t(std::lround(Clamp(v.f[i], -1, 1) * 511.0f))) & 0x3FF;
                w |= bits << (10 * i);
            }
            Write<uint32_t>(p, w);
            break;
        }
        case gfx::DeclFloat16x4:
            Write<uint16_t>(p + 4, ToHalf(v.f[2]));
            Write<uint16_t>(p + 6, ToHalf(v.f[3]));
            [[fallthrough]];
        case gfx::DeclFloat16x2:
            Write<uint16_t>(p, ToHalf(v.f[0]));
            Write<uint16_t>(p + 2, ToHalf(v.f[1]));
            break;
        default:
            break;
    }
}

// The order in which elements are appended matters, because DeclarationToFvf compares its input
// with this list place by place. An FVF without a position gives an empty list that lacks even the
// end marker.
std::vector<gfx::VertexElement> FvfToDeclaration(uint32_t fvf) {
    std::vector<gfx::VertexElement> out;
    const VertexLayout l = DescribeFvf(fvf);
    if (l.position < 0) return out;
    const uint32_t position = fvf & gfx::FvfPositionMask;
    if (position == gfx::FvfXyzRhw)
        out.push_back(Element(0, gfx::DeclFloat4, gfx::DeclUsagePositionT));
    else if (position == gfx::FvfXyzW)
        out.push_back(Element(0, gfx::DeclFloat4, gfx::DeclUsagePosition));
    else
        out.push_back(Element(0, gfx::DeclFloat3, gfx::DeclUsagePosition));
    if (l.blendCount > 0) {
        // The last blend value holds packed bone indices when one of the last-beta bits says so.
        const bool packed = (fvf & (gfx::FvfLastBetaUByte4 | gfx::FvfLastBetaD3dColor)) != 0;
        // Packed indices use up one of the blend values. With a blendCount of 3 and a last-beta
        // bit set, two weights form a Float2 and the indices follow 8 bytes after the first
        // weight.
        const int weights = l.blendCount - (packed ? 1 : 0);
        if (weights > 0) {
            static const uint8_t types[4] = {gfx::DeclFloat1, gfx::DeclFloat2, gfx::DeclFloat3,
                                             gfx::DeclFloat4};
            out.push_back(Element(uint16_t(l.blendWeights), types[weights > 4 ? 3 : weights - 1],
                                  gfx::DeclUsageBlendWeight));
        }
        if (packed)
            out.push_back(Element(uint16_t(l.blendWeights + 4 * weights),
                                  fvf & gfx::FvfLastBetaUByte4 ? gfx::DeclUByte4 : gfx::DeclColor,
                                  gfx::DeclUsageBlendIndices));
    }
    if (l.normal >= 0) out.push_back(Element(uint16_t(l.normal), gfx::DeclFloat3, gfx::DeclUsageNormal));
    if (l.pointSize >= 0) out.push_back(Element(uint16_t(l.pointSize), gfx::DeclFloat1, gfx::DeclUsagePSize));
    if (l.diffuse >= 0) out.push_back(Element(uint16_t(l.diffuse), gfx::DeclColor, gfx::DeclUsageColor, 0));
    if (l.specular >= 0) out.push_back(Element(uint16_t(l.specular), gfx::DeclColor, gfx::DeclUsageColor, 1));
    // Indexed directly by a set's dimension count, which must therefore lie within 0..4.
    static const uint8_t texTypes[5] = {0, gfx::DeclFloat1, gfx::DeclFloat2, gfx::DeclFloat3,
                                        gfx::DeclFloat4};
    for (int i = 0; i < l.texCount; ++i)
        out.push_back(
            Element(uint16_t(l.tex[i]), texTypes[l.texDimensions[i]], gfx::DeclUsageTexCoord, uint8_t(i)));
    out.push_back(gfx::DeclEnd);
    return out;
}

// The size is the furthest end of a stream-0 element, not a sum, so gaps and any element order
// work: a Float3 at 0 and a Color at 16 give 20. A null list gives 0.
uint32_t DeclarationVertexSize(const gfx::VertexElement* elements, int maxElements) {
    uint32_t size = 0;
    for (int i = 0; elements && i < maxElements && elements[i].stream != 0xFF; ++i) {
        if (elements[i].stream != 0) continue;
        const uint32_t end = uint32_t(elements[i].offset) + DeclarationTypeSize(elements[i].type);
        if (end > size) size = end;
    }
    return size;
}

// Returns 0 when no FVF matches. The loop checks types and offsets only loosely, since the result
// is expanded again at the end and must give back the same elements in the same order.
uint32_t DeclarationToFvf(const gfx::VertexElement* elements, int maxElements) {
    if (!elements) return 0;
    // Build the FVF the elements suggest, then keep it only when it describes them exactly.
    uint32_t fvf = 0;
    int count = 0, weights = 0, sets = 0;
    bool packed = false;
    uint32_t packedBit = 0;
    uint32_t texBits = 0;
    for (; count < maxElements && elements[count].stream != 0xFF; ++count) {
        const gfx::VertexElement& e = elements[count];
        switch (e.usage) {
            case gfx::DeclUsagePosition:
                fvf |= e.type == gfx::DeclFloat4 ? gfx::FvfXyzW : gfx::FvfXyz;
                break;
            case gfx::DeclUsagePositionT:
                fvf |= gfx::FvfXyzRhw;
                break;
            case gfx::DeclUsageBlendWeight:
                weights = int(DeclarationTypeSize(e.type) / 4);
                break;
            case gfx::DeclUsageBlendIndices:
                packed = true;
                packedBit = e.type == gfx::DeclUByte4 ? uint32_t(gfx::FvfLastBetaUByte4)
                                                      : uint32_t(gfx::FvfLastBetaD3dColor);
                break;
            case gfx::DeclUsageNormal:
                fvf |= gfx::FvfNormal;
                break;
            case gfx::DeclUsagePSize:
                fvf |= gfx::FvfPSize;
                break;
            case gfx::DeclUsageColor:
                fvf |= e.usageIndex == 0 ? gfx::FvfDiffuse : gfx::FvfSpecular;
                break;
            case gfx::DeclUsageTexCoord: {
                if (e.usageIndex >= 8) return 0;
                const uint32_t dims = DeclarationTypeSize(e.type) / 4;
                // Indexed by the number of floats: the FVF code for 1, 2, 3 or 4 floats is 3, 0, 1
                // or 2. Each set owns two bits from bit 16 up, so three floats in set 1 add 1 <<
                // 18.
                static const uint32_t code[5] = {0, 3, 0, 1, 2};
                if (dims < 1 || dims > 4) return 0;
                texBits |= code[dims] << (16 + 2 * e.usageIndex);
                // An FVF stores only how many sets there are, counted from set 0. If set 1 stands
                // alone, the count is 2, the expansion also yields a set 0, and the size test
                // below rejects the match.
                if (int(e.usageIndex) + 1 > sets) sets = e.usageIndex + 1;
                break;
            }
            default:
                return 0;
        }
    }
    const int blend = weights + (packed ? 1 : 0);
    if (blend > 0) {
        // The codes for blended positions replace the plain xyz code in the same bits and rise by
        // 2 with each blend value. Hence only a plain xyz position can be combined with blending,
        // with at most five values, packed indices included.
        if ((fvf & gfx::FvfPositionMask) != gfx::FvfXyz || blend > 5) return 0;
        fvf = (fvf & ~uint32_t(gfx::FvfPositionMask)) | uint32_t(gfx::FvfXyzRhw + 2 * blend);
        fvf |= packedBit;
    }
    fvf |= uint32_t(sets) << gfx::FvfTexCountShift | texBits;
    const std::vector<gfx::VertexElement> back = FvfToDeclaration(fvf);
    // count leaves out the end marker, hence the one more. An FVF without a position expands to
    // nothing and also fails here.
    if (back.size() != size_t(count) + 1) return 0;
    for (int i = 0; i < count; ++i)
        if (!SameElement(back[size_t(i)], elements[i])) return 0;
    return fvf;
}

// A non-zero FVF takes precedence over the declaration. A declaration is copied up to its first
// end marker and closed with a new one, so the list ends properly even if the mesh's own lacks a
// marker.
std::vector<gfx::VertexElement> ElementsOf(const Mesh& mesh) {
    if (mesh.fvf) return FvfToDeclaration(mesh.fvf);
    std::vector<gfx::VertexElement> out;
    for (const gfx::VertexElement& e : mesh.declaration) {
        if (e.stream == 0xFF) break;
        out.push_back(e);
    }
    out.push_back(gfx::DeclEnd);
    return out;
}

// The result points into the given vector and is valid only while that vector lives unchanged, so
// keep the list in a variable and do not pass a temporary.
const gfx::VertexElement* FindElement(const std::vector<gfx::VertexElement>& elements, uint8_t usage,
                                      uint8_t index) {
    for (const gfx::VertexElement& e : elements) {
        if (e.stream == 0xFF) break;
        if (e.stream == 0 && e.usage == usage && e.usageIndex == index) return &e;
    }
    return nullptr;
}

const gfx::VertexElement* FindPosition(const std::vector<gfx::VertexElement>& elements) {
    const gfx::VertexElement* p = FindElement(elements, gfx::DeclUsagePosition, 0);
    return p ? p : FindElement(elements, gfx::DeclUsagePositionT, 0);
}

namespace {

// Builds the clone separately and moves it into out as the last step, so out may be the input mesh
// itself and stays untouched on failure. The target layout needs a position; the source need not
// have one.
bool CloneTo(const Mesh& in, std::vector<gfx::VertexElement> to, uint32_t fvf, uint32_t size, Mesh* out) {
    if (!out || !in.vertexSize || !FindPosition(to) || size == 0) return false;
    const std::vector<gfx::VertexElement> from = ElementsOf(in);
    // Elements reaching past the old vertex are not read.
    struct Copy {
        const gfx::VertexElement* source;
        const gfx::VertexElement* target;
    };
    // The pairs are worked out once for the whole mesh. They point into `from` and `to`, so both
    // lists must stay in place until the vertex loop ends; this is why the declaration below is
    // copied from `to`, not moved.
    std::vector<Copy> copies;
    for (const gfx::VertexElement& t : to) {
        if (t.stream == 0xFF) break;
        if (t.stream != 0 || uint32_t(t.offset) + DeclarationTypeSize(t.type) > size) continue;
        const gfx::VertexElement* s = FindElement(from, t.usage, t.usageIndex);
        if (s && uint32_t(s->offset) + DeclarationTypeSize(s->type) <= in.vertexSize)
            copies.push_back({s, &t});
    }
    Mesh result;
    result.fvf = fvf;
    if (!fvf) result.declaration = to;
    result.vertexSize = size;
    const uint32_t count = in.VertexCount();
    // Zero-filled, so a component that the source lacks is 0 in the clone, for example a zero
    // normal.
    result.vertices.assign(size_t(count) * size, 0);
    for (uint32_t v = 0; v < count; ++v) {
        const uint8_t* src = in.vertices.data() + size_t(v) * in.vertexSize;
        uint8_t* dst = result.vertices.data() + size_t(v) * size;
        for (const Copy& c : copies) {
            // Equal types are copied as bytes, which keeps them exact; through floats, -32768 in a
            // Short4N would come back as -32767. Other pairs go through Float4, so a Float3
            // widened to Float4 gets 1 as its last component.
            if (c.source->type == c.target->type)
                std::memcpy(dst + c.target->offset, src + c.source->offset,
                            DeclarationTypeSize(c.source->type));
            else
                EncodeElement(c.target->type, DecodeElement(c.source->type, src + c.source->offset),
                              dst + c.target->offset);
        }
    }
    result.indices = in.indices;
    result.attributes = in.attributes;
    *out = std::move(result);
    return true;
}

}  // namespace

bool CloneMesh(const Mesh& in, uint32_t fvf, Mesh* out) {
    return CloneTo(in, FvfToDeclaration(fvf), fvf, gfx::FvfVertexSize(fvf), out);
}

// The list may end at its marker or at maxElements; a marker is added in both cases. If the
// elements match an FVF exactly, the clone stores that FVF and leaves its declaration empty.
bool CloneMesh(const Mesh& in, const gfx::VertexElement* elements, int maxElements, Mesh* out) {
    if (!elements) return false;
    std::vector<gfx::VertexElement> to;
    for (int i = 0; i < maxElements && elements[i].stream != 0xFF; ++i) to.push_back(elements[i]);
    to.push_back(gfx::DeclEnd);
    const uint32_t fvf = DeclarationToFvf(to.data(), int(to.size()));
    // `to` is passed as a copy. Arguments are evaluated in no fixed order, so moving it could
    // empty the list before its size is computed.
    return CloneTo(in, to, fvf, DeclarationVertexSize(to.data(), int(to.size())), out);
}

}  // namespace korvo::mesh
