// Format tables of the device: which formats it takes, how each lies in memory and in the GL,
// DXT decoding for GLs without S3TC, and vertex layouts built from declarations and FVFs.
#include <squish.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/gfx/gfx_internal.h"

namespace korvo::gfx::detail {

// The GL hands out one queued error per call, so the loop runs until the queue is empty and the
// next check starts clean. The file and line name the place of the check; the error itself may
// come from any GL call since the previous one.
void CheckGlError(const char* file, int line) {
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        std::fprintf(stderr, "gfx: GL error 0x%04X at %s:%d\n", unsigned(e), file, line);
}

// Each format accepted here also has an entry in GetGlFormat. Keep the two in step, since a format
// added only here would pass CheckDeviceFormat and then get a null GlFormat.
bool IsTextureFormat(Format f) {
    switch (f) {
        case FmtA8R8G8B8:
        case FmtX8R8G8B8:
        case FmtR8G8B8:
        case FmtR5G6B5:
        case FmtX1R5G5B5:
        case FmtA1R5G5B5:
        case FmtA4R4G4B4:
        case FmtA8:
        case FmtL8:
        case FmtA8L8:
        case FmtDXT1:
        case FmtDXT2:
        case FmtDXT3:
        case FmtDXT4:
        case FmtDXT5:
        case FmtA32B32G32R32F:
        case FmtV8U8:
        case FmtQ8W8V8U8:
        case FmtV16U16:
            return true;
        default:
            return false;
    }
}

// A subset of the texture formats: R8G8B8, the luminance and alpha formats, DXT and the signed
// formats are left out. The factory also uses this answer for back buffers and format conversions,
// so an addition here widens those checks too.
bool IsRenderTargetFormat(Format f) {
    switch (f) {
        case FmtA32B32G32R32F:  // shader results read back unclamped
        case FmtA8R8G8B8:
        case FmtX8R8G8B8:
        case FmtR5G6B5:
        case FmtX1R5G5B5:
        case FmtA1R5G5B5:
        case FmtA4R4G4B4:
            return true;
        default:
            return false;
    }
}

// Depth formats appear in neither IsTextureFormat nor IsRenderTargetFormat, so a format belongs to
// the colour side or the depth side and not to both.
bool IsDepthStencilFormatSupported(Format f) {
    switch (f) {
        case FmtD24S8:
        case FmtD24X8:
        case FmtD16:
        case FmtD32:
        case FmtD15S1:
        case FmtD24X4S4:
        case FmtD16Lockable:
            return true;
        default:
            return false;
    }
}

// These are exactly the formats that GetGlFormat stores as GL_DEPTH24_STENCIL8; a new stencil
// format has to be added in both places.
bool HasStencil(Format f) { return f == FmtD24S8 || f == FmtD15S1 || f == FmtD24X4S4; }

// Returns a pointer to a shared constant entry that lives as long as the program, so callers must
// not free it. The result is null for a format without an entry, and s3tc changes the answer for
// the DXT formats only.
const GlFormat* GetGlFormat(Format f, bool s3tc) {
    // NOTE: the unsized GL_RGBA with BGRA data makes Mesa store B8G8R8A8, the window's own layout:
    // presenting is then a plain copy, and llvmpipe's fast path for rectangles of simple shaders
    // (which takes only that layout) draws sprites. X8R8G8B8 is stored the same way: sampling
    // reads its alpha as one, and the device keeps the stored alpha at one (see AlphaIsPadding).
    static const GlFormat argb{GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
    // The fourth value marks block-compressed storage, which only the DXT entries set. The fifth
    // is set wherever a swizzle follows, giving the sources for red, green, blue and alpha.
    static const GlFormat xrgb{GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                               false,   true,    {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
    static const GlFormat rgb{GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE};
    static const GlFormat r5g6b5{GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    // GL_RGB5 has no alpha channel and the GL samples a missing alpha as one, so the padding bit
    // needs no swizzle here.
    static const GlFormat x1r5g5b5{GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    static const GlFormat a1r5g5b5{GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    static const GlFormat a4r4g4b4{GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
    // A core profile has no alpha-only storage, so the value sits in red and is moved to alpha on
    // sampling, with the colour reading zero.
    static const GlFormat a8{GL_R8, GL_RED, GL_UNSIGNED_BYTE,
                             false, true,   {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
    static const GlFormat l8{GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, true, {GL_RED, GL_RED, GL_RED, GL_ONE}};
    // Luminance is the low byte and alpha the high one, so they arrive as red and green; a shader
    // sees (L, L, L, A).
    static const GlFormat a8l8{GL_RG8, GL_RG, GL_UNSIGNED_BYTE,
                               false,  true,  {GL_RED, GL_RED, GL_RED, GL_GREEN}};
    // Pixel format and type are 0 because compressed uploads take blocks and have neither.
    static const GlFormat dxt1{GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true};
    static const GlFormat dxt3{GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true};
    static const GlFormat dxt5{GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true};
    static const GlFormat d24s8{GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
    static const GlFormat d24{GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
    static const GlFormat d32{GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
    static const GlFormat d16{GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT};
    static const GlFormat rgba32f{GL_RGBA32F, GL_RGBA, GL_FLOAT};
    // Signed formats (bump maps): U in the lowest bits, read as red; channels a format lacks read 1.
    static const GlFormat v8u8{GL_RG8_SNORM, GL_RG, GL_BYTE, false, true, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}};
    static const GlFormat q8w8v8u8{GL_RGBA8_SNORM, GL_RGBA, GL_BYTE};
    static const GlFormat v16u16{GL_RG16_SNORM, GL_RG, GL_SHORT,
                                 false,         true,  {GL_RED, GL_GREEN, GL_ONE, GL_ONE}};
    switch (f) {
        case FmtA32B32G32R32F:
            return &rgba32f;
        case FmtA8R8G8B8:
            return &argb;
        case FmtX8R8G8B8:
            return &xrgb;
        case FmtR8G8B8:
            return &rgb;
        case FmtR5G6B5:
            return &r5g6b5;
        case FmtX1R5G5B5:
            return &x1r5g5b5;
        case FmtA1R5G5B5:
            return &a1r5g5b5;
        case FmtA4R4G4B4:
            return &a4r4g4b4;
        case FmtA8:
            return &a8;
        case FmtL8:
            return &l8;
        case FmtA8L8:
            return &a8l8;
        case FmtV8U8:
            return &v8u8;
        case FmtQ8W8V8U8:
            return &q8w8v8u8;
        case FmtV16U16:
            return &v16u16;
        // Without S3TC the blocks are decoded on upload into A8R8G8B8 storage.
        case FmtDXT1:
            return s3tc ? &dxt1 : &argb;
        // DXT2 and DXT3 share one block layout, as do DXT4 and DXT5; they differ only in whether
        // the colour is already multiplied by alpha, which this mapping does not record.
        case FmtDXT2:
        case FmtDXT3:
            return s3tc ? &dxt3 : &argb;
        case FmtDXT4:
        case FmtDXT5:
            return s3tc ? &dxt5 : &argb;
        case FmtD24S8:
        // D24X4S4 and D15S1 get eight stencil bits, more than they name, and D15S1 gets more depth
        // bits too.
        case FmtD24X4S4:
        case FmtD15S1:
            return &d24s8;
        case FmtD24X8:
            return &d24;
        case FmtD32:
            return &d32;
        case FmtD16:
        case FmtD16Lockable:
            return &d16;
        default:
            return nullptr;
    }
}

// The unit is a 4x4 block for DXT formats and a single pixel otherwise. RowPitch and DecodeDxt
// both step by it.
uint32_t FormatUnitBytes(Format f) {
    if (f == FmtDXT1) return 8;
    if (IsCompressed(f)) return 16;
    return uint32_t(FormatBits(f)) / 8;
}

// For DXT this is the size of one row of blocks, with partial blocks counted whole: DXT1 at width
// 10 gives (10 + 3) / 4 = 3 blocks, or 24 bytes. Other formats get no padding between rows, so
// R5G6B5 at width 3 takes 6 bytes, which is not a multiple of four.
uint32_t RowPitch(Format f, uint32_t width) {
    if (IsCompressed(f)) return std::max(1u, (width + 3) / 4) * FormatUnitBytes(f);
    return width * FormatUnitBytes(f);
}

// Counts block rows for DXT, so that RowPitch times RowCount is the size of a level. DXT5 at 10x6
// takes 48 bytes by 2 rows, 96 in all.
uint32_t RowCount(Format f, uint32_t height) {
    if (IsCompressed(f)) return std::max(1u, (height + 3) / 4);
    return height;
}

void DecodeDxt(Format f, const uint8_t* blocks, uint32_t blockPitch, uint32_t width, uint32_t height,
               uint8_t* out, uint32_t outPitch) {
    // Whatever is not DXT1, DXT2 or DXT3 is decoded as DXT5, so callers must pass a compressed
    // format.
    int flags = f == FmtDXT1 ? squish::kDxt1 : (f == FmtDXT2 || f == FmtDXT3) ? squish::kDxt3 : squish::kDxt5;
    uint32_t unit = FormatUnitBytes(f);
    uint8_t rgba[64];
    // Rounding up includes the partial blocks at the right and bottom edges. A zero width or
    // height decodes nothing, although RowPitch and RowCount still count one block.
    for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
        for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
            squish::Decompress(rgba, blocks + by * blockPitch + bx * unit, flags);
            // A block decodes to 16 texels even where the level ends inside it, so both loops stop
            // at the edge to keep writes within out. At height 6 the second block row writes py 0
            // and 1, then stops as 4 + 2 reaches 6.
            for (uint32_t py = 0; py < 4 && by * 4 + py < height; ++py) {
                uint8_t* row = out + (by * 4 + py) * outPitch;
                for (uint32_t px = 0; px < 4 && bx * 4 + px < width; ++px) {
                    const uint8_t* s = rgba + (py * 4 + px) * 4;
                    uint8_t* d = row + (bx * 4 + px) * 4;
                    // squish gives red first, while the A8R8G8B8 storage that replaces DXT is
                    // uploaded with blue first, so red and blue change places.
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                    d[3] = s[3];
                }
            }
        }
    }
}

// ---- Vertex layouts ----

bool DeclTypeGl(uint8_t type, GLint* size, GLenum* glType, GLboolean* norm, uint32_t* bytes) {
    // Fills the arguments of a GL attribute pointer plus the bytes the element takes in a vertex.
    // For an unknown type the outputs stay unset, so callers must test the result before reading
    // them.
    switch (type) {
        case DeclFloat1:
            *size = 1, *glType = GL_FLOAT, *norm = GL_FALSE, *bytes = 4;
            return true;
        case DeclFloat2:
            *size = 2, *glType = GL_FLOAT, *norm = GL_FALSE, *bytes = 8;
            return true;
        case DeclFloat3:
            *size = 3, *glType = GL_FLOAT, *norm = GL_FALSE, *bytes = 12;
            return true;
        case DeclFloat4:
            *size = 4, *glType = GL_FLOAT, *norm = GL_FALSE, *bytes = 16;
            return true;
        // GL_BGRA in place of a component count makes the GL reorder a colour stored blue first;
        // it accepts this for unsigned bytes only when normalised.
        case DeclColor:
            *size = GL_BGRA, *glType = GL_UNSIGNED_BYTE, *norm = GL_TRUE, *bytes = 4;
            return true;
        case DeclUByte4:
            *size = 4, *glType = GL_UNSIGNED_BYTE, *norm = GL_FALSE, *bytes = 4;
            return true;
        case DeclShort2:
            *size = 2, *glType = GL_SHORT, *norm = GL_FALSE, *bytes = 4;
            return true;
        case DeclShort4:
            *size = 4, *glType = GL_SHORT, *norm = GL_FALSE, *bytes = 8;
            return true;
        case DeclUByte4N:
            *size = 4, *glType = GL_UNSIGNED_BYTE, *norm = GL_TRUE, *bytes = 4;
            return true;
        case DeclShort2N:
            *size = 2, *glType = GL_SHORT, *norm = GL_TRUE, *bytes = 4;
            return true;
        case DeclShort4N:
            *size = 4, *glType = GL_SHORT, *norm = GL_TRUE, *bytes = 8;
            return true;
        case DeclUShort2N:
            *size = 2, *glType = GL_UNSIGNED_SHORT, *norm = GL_TRUE, *bytes = 4;
            return true;
        case DeclUShort4N:
            *size = 4, *glType = GL_UNSIGNED_SHORT, *norm = GL_TRUE, *bytes = 8;
            return true;
        // The GL requires size 4 for the packed 10-bit types, so the top two bits arrive as the
        // fourth component.
        case DeclUDec3:
            *size = 4, *glType = GL_UNSIGNED_INT_2_10_10_10_REV, *norm = GL_FALSE, *bytes = 4;
            return true;
        case DeclDec3N:
            *size = 4, *glType = GL_INT_2_10_10_10_REV, *norm = GL_TRUE, *bytes = 4;
            return true;
        case DeclFloat16x2:
            *size = 2, *glType = GL_HALF_FLOAT, *norm = GL_FALSE, *bytes = 4;
            return true;
        case DeclFloat16x4:
            *size = 4, *glType = GL_HALF_FLOAT, *norm = GL_FALSE, *bytes = 8;
            return true;
        default:
            return false;
    }
}

// Gives the fixed attribute location for a usage, or -1 if it has none. Both position usages share
// one location, so BuildLayout rejects a declaration that holds both.
static int LocationOf(uint8_t usage, uint8_t index) {
    switch (usage) {
        case DeclUsagePosition:
        case DeclUsagePositionT:
            return index == 0 ? LocPosition : -1;
        case DeclUsageBlendWeight:
            return index == 0 ? LocBlendWeight : -1;
        case DeclUsageBlendIndices:
            return index == 0 ? LocBlendIndices : -1;
        case DeclUsageNormal:
            return index == 0 ? LocNormal : -1;
        case DeclUsagePSize:
            return index == 0 ? LocPSize : -1;
        case DeclUsageColor:
            return index < 2 ? LocColor0 + index : -1;
        case DeclUsageFog:
            return index == 0 ? LocFog : -1;
        case DeclUsageTexCoord:
            return index < 8 ? LocTexCoord0 + index : -1;
        default:
            return -1;  // only shaders read the other usages
    }
}

// Works on a local Layout and moves it out only at the end, so a rejected declaration leaves the
// caller's layout untouched.
bool BuildLayout(const VertexElement* e, Layout* layout) {
    Layout l;
    for (int i = 0;; ++i) {
        // The end marker itself must lie within the first MaxVertexElements entries; this also
        // bounds the read when a declaration has no marker.
        if (i >= MaxVertexElements) return false;
        // The marker is copied too, so the stored list can be walked in the same way as the input.
        // It is tested before the stream check because 0xFF is not a real stream number.
        if (e[i].stream == 0xFF) {
            l.elements.push_back(DeclEnd);
            break;
        }
        if (e[i].stream >= MaxStreams || e[i].usage > DeclUsageSample) return false;
        GLint size;
        GLenum type;
        GLboolean norm;
        uint32_t bytes;
        if (!DeclTypeGl(e[i].type, &size, &type, &norm, &bytes)) return false;
        l.elements.push_back(e[i]);
        int loc = LocationOf(e[i].usage, e[i].usageIndex);
        // An element without a fixed location stays in the element list but adds no attribute. Its
        // stream is not put in streamMask, and a repeat of it is not rejected.
        if (loc < 0) continue;
        if (l.locationMask & (1u << loc)) return false;  // the same usage twice
        l.locationMask |= 1u << loc;
        l.streamMask |= uint16_t(1u << e[i].stream);
        l.attribs.push_back(LayoutAttrib{uint8_t(loc), uint8_t(e[i].stream), e[i].offset, size, type, norm});
        if (e[i].usage == DeclUsagePositionT) l.pretransformed = true;
        // LocationOf has already refused indices of 8 and above, so the bit fits in eight.
        if (e[i].usage == DeclUsageTexCoord) l.texCoordMask |= uint8_t(1u << e[i].usageIndex);
    }
    // One counter serves all layouts and is atomic so that concurrent builds get different
    // numbers. Serials start at 1, and building the same declaration twice gives two serials.
    static std::atomic<uint64_t> serials{0};
    l.serial = ++serials;
    *layout = std::move(l);
    return true;
}

// Expands an FVF into packed elements of stream 0 and returns their count without the end marker,
// or -1 if the position type is unknown or there are more than 8 texture sets. At most 15 elements
// and the marker are written, which fits the callers' arrays of 24. After -1 the output has no
// marker and must not be read.
static int FvfElements(uint32_t fvf, VertexElement* out) {
    int n = 0;
    uint16_t off = 0;
    // Each call places its element right after the previous one, so the order of the calls below
    // is the order of the fields in the vertex.
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index, uint16_t bytes) {
        out[n++] = VertexElement{0, off, type, 0, usage, index};
        off = uint16_t(off + bytes);
    };
    uint32_t pos = fvf & FvfPositionMask;
    switch (pos) {
        case FvfXyz:
            add(DeclFloat3, DeclUsagePosition, 0, 12);
            break;
        case FvfXyzRhw:
            add(DeclFloat4, DeclUsagePositionT, 0, 16);
            break;
        case FvfXyzW:
            add(DeclFloat4, DeclUsagePosition, 0, 16);
            break;
        case FvfXyzB1:
        case FvfXyzB2:
        case FvfXyzB3:
        case FvfXyzB4:
        case FvfXyzB5: {
            add(DeclFloat3, DeclUsagePosition, 0, 12);
            // The blended position codes are two apart and start at 6, so 6 gives 1 beta and 12
            // gives 4.
            int betas = int(pos - 4) / 2;
            bool lastIndices = (fvf & (FvfLastBetaUByte4 | FvfLastBetaD3dColor)) != 0;
            // With a last-beta flag the final beta holds four index bytes instead of a weight:
            // four betas become three weights and one index element, and a single beta leaves only
            // indices.
            int weights = lastIndices ? betas - 1 : betas;
            if (weights > 0)
                add(uint8_t(DeclFloat1 + weights - 1), DeclUsageBlendWeight, 0, uint16_t(weights * 4));
            if (lastIndices)
                add((fvf & FvfLastBetaUByte4) ? DeclUByte4 : DeclColor, DeclUsageBlendIndices, 0, 4);
            break;
        }
        default:
            return -1;
    }
    if (fvf & FvfNormal) add(DeclFloat3, DeclUsageNormal, 0, 12);
    if (fvf & FvfPSize) add(DeclFloat1, DeclUsagePSize, 0, 4);
    if (fvf & FvfDiffuse) add(DeclColor, DeclUsageColor, 0, 4);
    if (fvf & FvfSpecular) add(DeclColor, DeclUsageColor, 1, 4);
    uint32_t sets = (fvf & FvfTexCountMask) >> FvfTexCountShift;
    // The count field can hold more than 8, but the size codes take two bits per set from bit 16
    // up, which leaves room for just 8.
    if (sets > 8) return -1;
    for (uint32_t i = 0; i < sets; ++i) {
        uint32_t bits = (fvf >> (16 + i * 2)) & 3;
        // The codes are not in order of size: 0 means two floats, so a plain FVF gets 2D
        // coordinates, and 3 means one. For set 1 the code is in bits 18 and 19; a value of 1
        // there gives 3 floats, 12 bytes.
        static const uint8_t kSizes[4] = {2, 3, 4, 1};
        uint8_t comps = kSizes[bits];
        add(uint8_t(DeclFloat1 + comps - 1), DeclUsageTexCoord, uint8_t(i), uint16_t(comps * 4));
    }
    out[n] = DeclEnd;
    return n;
}

bool LayoutFromFvf(uint32_t fvf, Layout* layout) {
    VertexElement e[24];
    if (FvfElements(fvf, e) < 0) return false;
    if (!BuildLayout(e, layout)) return false;
    // Must follow BuildLayout, which replaces the whole layout and would overwrite the value.
    layout->fvf = fvf;
    return true;
}

}  // namespace korvo::gfx::detail

namespace korvo::gfx {

// The elements are packed, so the vertex ends where the last one does. Position, normal and one 2D
// texture set lie at 0, 12 and 24, giving 24 + 8 = 32. An FVF that FvfElements rejects gives 0.
uint32_t FvfVertexSize(uint32_t fvf) {
    VertexElement e[24];
    int n = detail::FvfElements(fvf, e);
    if (n <= 0) return 0;
    // Indexed by declaration type, in the order of the cases in DeclTypeGl; the sizes must agree
    // with the byte counts there.
    static const uint16_t kBytes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return uint32_t(e[n - 1].offset + kBytes[e[n - 1].type]);
}

}  // namespace korvo::gfx
