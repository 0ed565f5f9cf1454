// Builds the imaging test corpus byte by byte (PNG and JPEG through their libraries directly),
// with the A8R8G8B8 pixels each file must decode to worked out independently of the readers.
#include "corpus.h"

#include <png.h>
#include <squish.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace korvo::imaging::test {

using namespace gfx;

// The pattern gives each channel its own mix of x and y, so a swapped channel, a flipped row or a
// shifted column changes the result. For example (0, 0) gives 0x2800070B and (1, 0) gives
// 0x47130C0B. Alpha varies too, so an expectation for a format without alpha has to force it to
// 255.
uint32_t PatternPixel(int x, int y) {
    uint32_t r = (x * 19 + y * 3) & 0xFF, g = (x * 5 + y * 29 + 7) & 0xFF, b = (x * y * 7 + 11) & 0xFF;
    uint32_t a = (x * 31 + y * 17 + 40) & 0xFF;
    return a << 24 | r << 16 | g << 8 | b;
}

// Bitwise reflected CRC-32, with no lookup table. Empty input leaves the start value untouched,
// and its complement is 0.
uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// The three multipliers are odd, so within 0 to 255 no two indices share a value in any channel,
// and a wrong index shows up as a wrong colour. Index 0 gives 0xFF050301 and index 1 gives
// 0xFF2A5E98.
uint32_t PaletteColour(int i) {
    return 0xFF000000u | uint32_t((i * 37 + 5) & 0xFF) << 16 | uint32_t((i * 91 + 3) & 0xFF) << 8 |
           uint32_t((i * 151 + 1) & 0xFF);
}

namespace {

// Counts the zero bits below the lowest set bit, for example 11 for 0xF800. The test on m ends the
// loop for a zero mask, which gives 0.
int Shift(uint32_t m) {
    int s = 0;
    while (m && !(m & 1)) m >>= 1, ++s;
    return s;
}
// Scales a masked field to 0..255, rounding to nearest. The maximum comes from the shifted mask,
// so the mask bits must be contiguous. With mask 0xF800 the maximum is 31, and a field of 16
// becomes (16 * 255 + 15) / 31 = 132.
uint32_t ExpandChannel(uint32_t v, uint32_t mask, uint32_t missing = 0) {
    // Leaving early here also avoids dividing by a maximum of zero below.
    if (!mask) return missing;
    uint64_t max = uint64_t(mask) >> Shift(mask);
    return uint32_t((((uint64_t(v) & mask) >> Shift(mask)) * 255 + max / 2) / max);
}
// Masks come in the order red, green, blue, alpha. A zero alpha mask means opaque, while a zero
// colour mask gives 0 for that channel.
uint32_t Expand(uint32_t v, const uint32_t m[4]) {
    uint32_t a = m[3] ? ExpandChannel(v, m[3]) : 255;
    return a << 24 | ExpandChannel(v, m[0]) << 16 | ExpandChannel(v, m[1]) << 8 | ExpandChannel(v, m[2]);
}
// Counterpart of ExpandChannel: it rounds an 8-bit value to the width of the mask and moves it
// into place. With mask 0xF800, 132 becomes (132 * 31 + 127) / 255 = 16, stored as 0x8000, which
// expands to 132 again. An 8-bit mask keeps the value unchanged.
uint32_t PackChannel(uint32_t c8, uint32_t mask) {
    if (!mask) return 0;
    uint64_t max = uint64_t(mask) >> Shift(mask);
    return uint32_t(((c8 * max + 127) / 255) << Shift(mask));
}
// Takes A8R8G8B8 and uses the same mask order as Expand. Narrow fields lose precision, so expected
// pixels must come from Expand(Pack(...)) and not from the source colour: red 19 in five bits is
// stored as 2 and reads back as 16.
uint32_t Pack(uint32_t argb, const uint32_t m[4]) {
    return PackChannel(argb >> 24, m[3]) | PackChannel((argb >> 16) & 0xFF, m[0]) |
           PackChannel((argb >> 8) & 0xFF, m[1]) | PackChannel(argb & 0xFF, m[2]);
}

// Evaluates f into a row-major array with the top row first, the order in which expected pixels
// are kept whatever the row order in the file.
std::vector<uint32_t> Grid(int w, int h, const ValueFn& f) {
    std::vector<uint32_t> out(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[size_t(y) * w + x] = f(x, y);
    return out;
}

// Rows of values at `bpp` bits (below 8: most significant bits first), each padded to `align`
// bytes, in stored order (bottom-up unless topDown).
std::vector<uint8_t> PackRows(int w, int h, int bpp, const ValueFn& value, bool topDown, int align = 4) {
    std::vector<uint8_t> out;
    // Rounds up to whole bytes: 13 pixels at 4 bits are 52 bits, so 7 bytes, and the stride below
    // becomes 8 with the default alignment.
    size_t rowBytes = (size_t(w) * bpp + 7) / 8;
    size_t stride = (rowBytes + align - 1) / align * align;
    for (int i = 0; i < h; ++i) {
        // value is asked for picture coordinates with y = 0 at the top, so only the order in which
        // rows are written changes here.
        int y = topDown ? i : h - 1 - i;
        // Zero filling matters twice: the padding bytes are defined, and the sub-byte branch can
        // OR its bits in.
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < w; ++x) {
            uint32_t v = value(x, y);
            if (bpp < 8) {
                size_t bit = size_t(x) * bpp;
                // Puts the first pixel in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1
                // by 0. The value is not masked, so it must fit in bpp bits or it would spill into
                // the pixel to its left.
                row[bit / 8] |= uint8_t(v << (8 - bpp - bit % 8));
            } else {
                // Whole-byte values are written lowest byte first, so an A8R8G8B8 value is stored
                // as blue, green, red, alpha. A 24-bit row simply drops the alpha byte.
                for (int k = 0; k < bpp / 8; ++k) row[size_t(x) * (bpp / 8) + k] = uint8_t(v >> (8 * k));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Describes the header that MakeBmp writes. The defaults give an uncompressed 24-bit, bottom-up
// file of 13 x 7. The odd width makes a 24-bit row 39 bytes, so it needs a padding byte. Size,
// depth and row order must match the pixel data passed alongside.
struct BmpSpec {
    int headerSize = 40;
    int width = 13, height = 7;
    bool topDown = false;
    int bpp = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> palette;
    uint32_t masks[4] = {0, 0, 0, 0};
    uint32_t colorsUsed = 0;
    bool fileHeader = true;
    bool icon = false;  // height field doubled
};

// Lays out the file header if wanted, then the info header, any separate masks, the palette and
// the pixels. The info part is built first because the file header needs its size for the pixel
// offset.
std::vector<uint8_t> MakeBmp(const BmpSpec& s, const std::vector<uint8_t>& pixels) {
    Bytes info;
    bool core = s.headerSize == 12;
    // A negative height marks a top-down file. An icon stores twice the height because the header
    // covers the colour rows and the mask rows that follow them.
    int storedHeight = (s.icon ? 2 * s.height : s.height) * (s.topDown ? -1 : 1);
    info.u32(s.headerSize);
    if (core) {
        info.u16(s.width).u16(storedHeight).u16(1).u16(s.bpp);
    } else {
        info.u32(s.width).u32(uint32_t(storedHeight)).u16(1).u16(s.bpp).u32(s.compression);
        info.u32(uint32_t(pixels.size())).u32(2835).u32(2835).u32(s.colorsUsed).u32(0);
        // Headers of 52 bytes or more hold the colour masks inside the header itself, and from 56
        // bytes the alpha mask too.
        if (s.headerSize >= 52) info.u32(s.masks[0]).u32(s.masks[1]).u32(s.masks[2]);
        if (s.headerSize >= 56) info.u32(s.masks[3]);
        // Fills the rest of a longer header: a 108-byte header has 56 bytes written by now and
        // gets 52 zeros. A size that is not 12 must be at least 40, or this subtraction would wrap
        // around.
        info.zeros(size_t(s.headerSize) - info.v.size());
        // A 40-byte header has no room for masks, so they follow it and sit before the palette.
        // Compression 3 brings three masks and 6 adds the alpha mask.
        if (s.headerSize == 40 && (s.compression == 3 || s.compression == 6)) {
            info.u32(s.masks[0]).u32(s.masks[1]).u32(s.masks[2]);
            if (s.compression == 6) info.u32(s.masks[3]);
        }
    }
    // Palette entries are stored blue, green, red. The core header uses 3 bytes per entry, the
    // others add a fourth, zero byte.
    for (uint32_t c : s.palette) {
        info.u8(c).u8(c >> 8).u8(c >> 16);
        if (!core) info.u8(0);
    }
    Bytes file;
    if (s.fileHeader) {
        // The pixel offset counts the 14 bytes of the file header. A plain 24-bit file has its
        // pixels at 14 + 40 = 54.
        uint32_t off = 14 + uint32_t(info.v.size());
        file.u8('B').u8('M').u32(off + uint32_t(pixels.size())).u32(0).u32(off);
    }
    file.add(info.v).add(pixels);
    return file.v;
}

// RLE8 / RLE4 of palette indices, row by row with end-of-line markers and an end marker.
std::vector<uint8_t> EncodeRle(int w, int h, const ValueFn& index, bool four) {
    Bytes b;
    // Rows go out bottom first, as for an uncompressed bottom-up bitmap.
    for (int y = h - 1; y >= 0; --y) {
        int x = 0;
        while (x < w) {
            // A run repeats one index (RLE8) or alternates two (RLE4).
            int a = int(index(x, y)), c = four && x + 1 < w ? int(index(x + 1, y)) : a;
            int n = 0;
            while (x + n < w && n < 255 && int(index(x + n, y)) == (n % 2 == 0 || !four ? a : c)) ++n;
            int left = w - x;
            // Fewer than three remaining pixels always go out as a run, even of length 1, because
            // a zero byte followed by 0, 1 or 2 is an end of line, end of bitmap or delta, not a
            // literal count.
            if (n >= 3 || left < 3) {
                // In RLE4 the byte holds both alternating indices, the first in the high half.
                b.u8(n).u8(four ? (a << 4 | c) : a);
                x += n;
                continue;
            }
            // A literal stretch in absolute mode (three pixels or more), padded to 16 bits.
            int len = std::min(left, 40);
            // At least three pixels are left at this point, so the count cannot be mistaken for
            // one of the escape codes. The limit of 40 splits longer stretches into several.
            b.u8(0).u8(len);
            size_t start = b.v.size();
            for (int i = 0; i < len; ++i) {
                if (!four)
                    b.u8(index(x + i, y));
                else if (i % 2 == 0)
                    b.u8(index(x + i, y) << 4 | (i + 1 < len ? index(x + i + 1, y) : 0));
            }
            // Counts only the literal bytes, not the two before them. Thirteen RLE4 pixels take 7
            // bytes, so one zero byte is added.
            if ((b.v.size() - start) % 2) b.u8(0);
            x += len;
        }
        b.u8(0).u8(0);
    }
    b.u8(0).u8(1);
    return b.v;
}

// Writes header, id text, colour map and pixels in that order. The bytes of map must agree with
// mapLength and mapBits, and the row order of data with descriptor, since neither is checked here.
// The id length is one byte, so the text can have at most 255 characters.
std::vector<uint8_t> MakeTga(int type, int bits, int descriptor, int w, int h,
                             const std::vector<uint8_t>& map, int mapLength, int mapBits,
                             const std::vector<uint8_t>& data, const std::string& id = "") {
    Bytes b;
    b.u8(uint32_t(id.size()))
        .u8(mapLength ? 1 : 0)
        .u8(type)
        .u16(0)
        .u16(mapLength)
        .u8(mapLength ? mapBits : 0);
    b.u16(0).u16(0).u16(w).u16(h).u8(bits).u8(descriptor);
    b.v.insert(b.v.end(), id.begin(), id.end());
    b.add(map).add(data);
    return b.v;
}

// TGA pixel stream (rows top to bottom when topDown) at `bytes` per pixel.
std::vector<uint8_t> TgaPixels(int w, int h, int bytes, const ValueFn& value, bool topDown) {
    // TGA rows are not padded, hence the alignment of 1.
    return PackRows(w, h, bytes * 8, value, topDown, 1);
}

// Run-length packets over the whole stream (runs cross row ends).
std::vector<uint8_t> EncodeTgaRle(const std::vector<uint8_t>& raw, int bytes) {
    Bytes b;
    size_t n = raw.size() / bytes, i = 0;
    // Compares whole pixels by index, so raw must hold a whole number of pixels of this size.
    auto same = [&](size_t a, size_t c) { return std::memcmp(&raw[a * bytes], &raw[c * bytes], bytes) == 0; };
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && same(i, i + run)) ++run;
        if (run >= 2) {
            // The top bit marks a run and the low seven bits hold the length minus one, which is
            // why a run stops at 128 pixels. A run of 128 gives 0xFF.
            b.u8(0x80 | (run - 1));
            b.v.insert(b.v.end(), raw.begin() + i * bytes, raw.begin() + (i + 1) * bytes);
            i += run;
            continue;
        }
        // Extends the literal until the next pixel would start a run. For the pixels A B C C C it
        // stops at two, writing the count byte 1 with A and B, and the next turn writes 0x82 with
        // C.
        size_t lit = 1;
        while (i + lit < n && lit < 128 && !(i + lit + 1 < n && same(i + lit, i + lit + 1))) ++lit;
        b.u8(lit - 1);
        b.v.insert(b.v.end(), raw.begin() + i * bytes, raw.begin() + (i + lit) * bytes);
        i += lit;
    }
    return b.v;
}

// Describes the DDS header. Width and height have no default and are given first at each use. The
// remaining defaults describe a 32-bit A8R8G8B8 surface, with masks in the order red, green, blue,
// alpha.
struct DdsSpec {
    int width, height, levels = 1;
    bool cube = false;
    uint32_t pfFlags = 0x41, fourCC = 0, bits = 32;
    uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
};

// Writes the 4-byte magic and a 124-byte header, so the data begins at byte 128. The data must
// already hold the levels in order, largest first, and for a cube map one such chain per face.
std::vector<uint8_t> MakeDds(const DdsSpec& s, const std::vector<uint8_t>& data) {
    Bytes b;
    // The mip count flag is set only when there is more than one level. The matching surface
    // capability bits further down follow the same condition.
    b.u32(MakeFourCC('D', 'D', 'S', ' ')).u32(124).u32(0x1007 | (s.levels > 1 ? 0x20000 : 0));
    // Height comes before width in this header.
    b.u32(s.height).u32(s.width).u32(0).u32(0).u32(s.levels).zeros(44);
    b.u32(32).u32(s.pfFlags).u32(s.fourCC).u32(s.bits);
    for (uint32_t m : s.masks) b.u32(m);
    b.u32(0x1000 | (s.levels > 1 ? 0x400008 : 0)).u32(s.cube ? 0xFE00 : 0).zeros(12);
    b.add(data);
    return b.v;
}

// DXT blocks of a picture through libsquish directly, and what they decode to.
void SquishPicture(int w, int h, int flags, const ValueFn& f, std::vector<uint8_t>* blocks,
                   std::vector<uint32_t>* decoded) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t c = f(x, y);
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            // libsquish takes bytes in the order red, green, blue, alpha, so the A8R8G8B8 value is
            // taken apart here and put together again after decompression.
            p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = uint8_t(c >> 24);
        }
    // The storage size counts whole 4 x 4 blocks, so a 6 x 6 DXT5 picture takes four blocks of 16
    // bytes, 64 in total. Resizing on each call lets the caller reuse one vector for levels of
    // different sizes.
    blocks->resize(size_t(squish::GetStorageRequirements(w, h, flags)));
    squish::CompressImage(rgba.data(), w, h, blocks->data(), flags);
    std::vector<uint8_t> back(rgba.size());
    // Block compression loses detail, so the expected pixels are the decompressed blocks and not
    // the source pattern.
    squish::DecompressImage(back.data(), w, h, blocks->data(), flags);
    decoded->resize(size_t(w) * h);
    for (size_t i = 0; i < decoded->size(); ++i) {
        const uint8_t* p = &back[i * 4];
        (*decoded)[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
}

// Icon directory over the given pictures (each: width, height, hotspot, bytes).
struct IconPart {
    int w, h, hx, hy;
    std::vector<uint8_t> bytes;
};
// Writes the directory and then the pictures in the same order, with type 1 for icons and 2 for
// cursors. With three parts the first picture starts at 6 + 3 * 16 = 54, and each later offset
// adds the size of the one before.
std::vector<uint8_t> MakeIco(int type, const std::vector<IconPart>& parts) {
    Bytes b;
    b.u16(0).u16(type).u16(uint32_t(parts.size()));
    uint32_t offset = 6 + 16 * uint32_t(parts.size());
    for (const auto& p : parts) {
        // A size of 256 becomes 0 in the single byte, which is how the format expresses it. The
        // two 16-bit fields hold the hotspot in a cursor, and 1 and 32 in an icon.
        b.u8(p.w & 0xFF).u8(p.h & 0xFF).u8(0).u8(0).u16(type == 2 ? p.hx : 1).u16(type == 2 ? p.hy : 32);
        b.u32(uint32_t(p.bytes.size())).u32(offset);
        offset += uint32_t(p.bytes.size());
    }
    for (const auto& p : parts) b.add(p.bytes);
    return b.v;
}

// Reached by the write callback through libpng's io pointer, so it must outlive the write struct.
struct PngWriteState {
    std::vector<uint8_t> out;
};
// libpng calls this many times for one file, so each piece is appended to the output.
void PngWriteFn(png_structp png, png_bytep data, size_t n) {
    auto* s = static_cast<PngWriteState*>(png_get_io_ptr(png));
    s->out.insert(s->out.end(), data, data + n);
}
// Empty but needed: without a flush function libpng falls back to its own, which treats the io
// pointer as a FILE.
void PngFlushFn(png_structp) {}

struct JpegSink {
    jpeg_error_mgr mgr;
};
// libjpeg requires that error_exit does not return. The library's own handler would end the
// process, while this one turns the error into an exception.
[[noreturn]] void JpegFail(j_common_ptr) { throw std::runtime_error("jpeg writer failed"); }

}  // namespace

// Compresses a picture in memory with libjpeg at quality 95. f supplies A8R8G8B8 pixels, of which
// alpha is ignored and, for grey, only the low byte is used.
std::vector<uint8_t> MakeJpeg(int w, int h, bool grey, bool progressive, const ValueFn& f, bool arithmetic) {
    jpeg_compress_struct c{};
    JpegSink e;
    // The error manager must be in place before jpeg_create_compress, which can already report
    // errors. jpeg_std_error fills in the whole manager, so error_exit is replaced after it.
    c.err = jpeg_std_error(&e.mgr);
    e.mgr.error_exit = JpegFail;
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates one itself and may replace it as the data grows. The
    // caller owns the result and frees it.
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. They also reset the
    // other settings, so quality, progression and arithmetic coding have to come after them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    c.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(w) * 3);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (c.next_scanline < c.image_height) {
        int y = int(c.next_scanline);
        for (int x = 0; x < w; ++x) {
            uint32_t p = f(x, y);
            if (grey)
                row[x] = uint8_t(p);
            else
                row[x * 3] = uint8_t(p >> 16), row[x * 3 + 1] = uint8_t(p >> 8), row[x * 3 + 2] = uint8_t(p);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // buf and size hold their final values only after this call, so the copy below cannot be made
    // earlier.
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(buf, buf + size);
    jpeg_destroy_compress(&c);
    std::free(buf);
    return out;
}

namespace {

// Each entry pairs the file bytes with pixels computed from the same formulas, never by calling a
// reader. Helpers that capture by reference are evaluated at once inside Grid and PackRows, so
// nothing refers to the block's locals afterwards.
std::vector<CorpusFile> Build() {
    std::vector<CorpusFile> files;
    const int W = 13, H = 7;
    // Shorthand for entries with a single level. DDS entries go into the list directly because
    // they also carry a level count and, in one case, the cube flag.
    auto add = [&](std::string name, FileFormat type, uint32_t format, int w, int h,
                   std::vector<uint8_t> bytes, std::vector<uint32_t> expected, int tolerance = 0) {
        files.push_back(CorpusFile{std::move(name), type, format, w, h, std::move(bytes), std::move(expected),
                                   tolerance});
    };
    // Formats without alpha are expected to decode with alpha 255, so the varying alpha of the
    // pattern is overridden.
    auto opaque = [](int x, int y) { return PatternPixel(x, y) | 0xFF000000u; };

    // ---- BMP: palettes of every depth, both row orders, the core header.
    for (int bpp : {1, 2, 4, 8}) {
        int n = 1 << bpp;
        BmpSpec s;
        s.bpp = bpp;
        for (int i = 0; i < n; ++i) s.palette.push_back(PaletteColour(i));
        // The modulo keeps indices below the palette size, which also makes them fit the bpp bits
        // that PackRows needs.
        ValueFn idx = [n](int x, int y) { return uint32_t((x * 7 + y * 13) % n); };
        ValueFn colour = [&, n](int x, int y) { return PaletteColour(int((x * 7 + y * 13) % n)); };
        for (bool topDown : {false, true}) {
            // The same flag goes to the header and to PackRows. The two must agree, and the
            // expected grid stays the same for both orders.
            s.topDown = topDown;
            add("bmp_p" + std::to_string(bpp) + (topDown ? "_topdown" : ""), FileBmp, FmtX8R8G8B8, W, H,
                MakeBmp(s, PackRows(W, H, bpp, idx, topDown)), Grid(W, H, colour));
        }
    }
    {
        // 8-bit with a short palette (colours used) and the 12-byte core header with 3-byte entries.
        BmpSpec s;
        s.bpp = 8;
        // With only 20 entries the pixels begin at 14 + 40 + 80 = 134. The indices stay below 20,
        // so none points past the palette.
        s.colorsUsed = 20;
        for (int i = 0; i < 20; ++i) s.palette.push_back(PaletteColour(i));
        ValueFn idx = [](int x, int y) { return uint32_t((x + y * 3) % 20); };
        add("bmp_p8_used20", FileBmp, FmtX8R8G8B8, W, H, MakeBmp(s, PackRows(W, H, 8, idx, false)),
            Grid(W, H, [](int x, int y) { return PaletteColour((x + y * 3) % 20); }));
        BmpSpec c;
        c.headerSize = 12;
        c.bpp = 8;
        // The core header has no field for the number of colours, so an 8-bit file carries the
        // full 256 entries, 768 bytes here.
        for (int i = 0; i < 256; ++i) c.palette.push_back(PaletteColour(i));
        ValueFn idx2 = [](int x, int y) { return uint32_t((x * 11 + y) % 256); };
        add("bmp_core_p8", FileBmp, FmtX8R8G8B8, W, H, MakeBmp(c, PackRows(W, H, 8, idx2, false)),
            Grid(W, H, [](int x, int y) { return PaletteColour((x * 11 + y) % 256); }));
        c.bpp = 24;
        // A 24-bit file has no palette, and leftover entries would be written between the header
        // and the pixels.
        c.palette.clear();
        add("bmp_core_24", FileBmp, FmtR8G8B8, W, H, MakeBmp(c, PackRows(W, H, 24, opaque, false)),
            Grid(W, H, opaque));
    }
    {
        // True colour: 24-bit, 32-bit plain, 16-bit 555 plain, bit fields 565 / 4444 / 10-10-10,
        // the V4 and V5 headers with alpha.
        BmpSpec s;
        add("bmp_24", FileBmp, FmtR8G8B8, W, H, MakeBmp(s, PackRows(W, H, 24, opaque, false)),
            Grid(W, H, opaque));
        s.bpp = 32;
        // The stored fourth byte still carries the varying pattern alpha, but the expected pixels
        // are opaque, so a reader that takes that byte as alpha fails.
        add("bmp_32", FileBmp, FmtX8R8G8B8, W, H, MakeBmp(s, PackRows(W, H, 32, PatternPixel, false)),
            Grid(W, H, opaque));
        // Masks are listed as red, green, blue, alpha. Compression and header size together decide
        // whether MakeBmp puts them inside the header, after it, or nowhere.
        struct Fields {
            const char* name;
            int bpp;
            uint32_t compression;
            int header;
            uint32_t m[4];
            uint32_t format;
        } fields[] = {
            {"bmp_16_555", 16, 0, 40, {0x7C00, 0x3E0, 0x1F, 0}, FmtX1R5G5B5},
            {"bmp_16_565", 16, 3, 40, {0xF800, 0x7E0, 0x1F, 0}, FmtR5G6B5},
            {"bmp_16_4444", 16, 6, 40, {0xF00, 0xF0, 0xF, 0xF000}, FmtA4R4G4B4},
            {"bmp_32_v4_alpha", 32, 3, 108, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, FmtA8R8G8B8},
            {"bmp_32_v5_alpha", 32, 3, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, FmtA8R8G8B8},
            {"bmp_32_v3_abgr", 32, 3, 56, {0xFF, 0xFF00, 0xFF0000, 0xFF000000u}, FmtA8B8G8R8},
            {"bmp_32_101010", 32, 3, 40, {0x3FF00000, 0xFFC00, 0x3FF, 0}, FmtX8R8G8B8},
            {"bmp_16_odd_masks", 16, 3, 52, {0x7E00, 0x1F0, 0xF, 0}, FmtX8R8G8B8},
        };
        for (const auto& f : fields) {
            BmpSpec b;
            b.bpp = f.bpp;
            b.compression = f.compression;
            b.headerSize = f.header;
            std::copy(f.m, f.m + 4, b.masks);
            const uint32_t* m = f.m;
            // The pixels are stored through Pack, and the expectation expands the same packed
            // value, so rounding in narrow fields is already included in it.
            ValueFn packed = [m](int x, int y) { return Pack(PatternPixel(x, y), m); };
            add(f.name, FileBmp, f.format, W, H, MakeBmp(b, PackRows(W, H, f.bpp, packed, false)),
                Grid(W, H, [m](int x, int y) { return Expand(Pack(PatternPixel(x, y), m), m); }));
        }
    }
    {
        // RLE8 and RLE4 with runs and absolute stretches; and a file that skips pixels with a delta.
        const int RW = 23, RH = 6;
        BmpSpec s;
        s.width = RW, s.height = RH;
        s.bpp = 8;
        s.compression = 1;
        for (int i = 0; i < 256; ++i) s.palette.push_back(PaletteColour(i));
        // The first 9 pixels of a row are equal and become a run, and the remaining 14 change at
        // each step and become one absolute stretch of 14 bytes, which needs no padding.
        ValueFn idx = [](int x, int y) { return uint32_t(x < 9 ? y * 3 : (x * 5 + y) % 200); };
        add("bmp_rle8", FileBmp, FmtX8R8G8B8, RW, RH, MakeBmp(s, EncodeRle(RW, RH, idx, false)),
            Grid(RW, RH, [&](int x, int y) { return PaletteColour(int(idx(x, y))); }));
        BmpSpec f = s;
        f.bpp = 4;
        f.compression = 2;
        // Keeps the first 16 of the 256 entries copied from s, as a 4-bit file can address no
        // more.
        f.palette.resize(16);
        // A run of 10 pixels is followed by 13 literal ones, which take 7 bytes and so cover both
        // the half-filled last byte and the padding to 16 bits.
        ValueFn idx4 = [](int x, int y) { return uint32_t(x < 10 ? (y + 1) % 16 : (x * 3 + y) % 16); };
        add("bmp_rle4", FileBmp, FmtX8R8G8B8, RW, RH, MakeBmp(f, EncodeRle(RW, RH, idx4, true)),
            Grid(RW, RH, [&](int x, int y) { return PaletteColour(int(idx4(x, y))); }));
        // 4 x 3: row 0 (bottom) = 5 5 5 5; delta right 1 and up 1; then 7 7; end of bitmap.
        Bytes d;
        // The end of line after the first run puts the position at x = 0 in row 1, and the delta
        // then moves it to x = 1 in row 2. Two pixels of 7 therefore land at x = 1 and 2 of the
        // top row.
        d.u8(4).u8(5).u8(0).u8(0).u8(0).u8(2).u8(1).u8(1).u8(2).u8(7).u8(0).u8(1);
        BmpSpec ds = s;
        ds.width = 4, ds.height = 3;
        // Pixels that the file skips are expected to have the colour of palette index 0. The grid
        // is top-down, so the file's bottom row is row 2 here.
        auto delta = Grid(4, 3, [](int, int) { return PaletteColour(0); });
        for (int x = 0; x < 4; ++x) delta[2 * 4 + x] = PaletteColour(5);
        delta[0 * 4 + 1] = delta[0 * 4 + 2] = PaletteColour(7);
        add("bmp_rle8_delta", FileBmp, FmtX8R8G8B8, 4, 3, MakeBmp(ds, d.v), delta);
    }
    {
        // A headerless DIB.
        BmpSpec s;
        s.fileHeader = false;
        add("dib_24", FileDib, FmtR8G8B8, W, H, MakeBmp(s, PackRows(W, H, 24, opaque, false)),
            Grid(W, H, opaque));
    }

    // ---- TGA: palette, 16/24/32-bit, grey, run-length, both origins and right-to-left.
    {
        std::vector<uint8_t> map;
        for (int i = 0; i < 40; ++i) {
            uint32_t c = PaletteColour(i);
            // Map entries are 24 bits, stored blue, green, red.
            map.push_back(uint8_t(c)), map.push_back(uint8_t(c >> 8)), map.push_back(uint8_t(c >> 16));
        }
        ValueFn idx = [](int x, int y) { return uint32_t((x * 3 + y * 5) % 40); };
        auto colours = Grid(W, H, [](int x, int y) { return PaletteColour((x * 3 + y * 5) % 40); });
        auto raw = TgaPixels(W, H, 1, idx, false);
        // The id text puts five bytes between the header and the map, so a reader that ignores the
        // id length reads the palette from the wrong place.
        add("tga_palette", FileTga, FmtX8R8G8B8, W, H, MakeTga(1, 8, 0, W, H, map, 40, 24, raw, "korvo"),
            colours);
        // Neighbouring indices in the stream always differ here, also across row ends, so the 91
        // pixels become a single literal packet with count byte 90.
        add("tga_palette_rle", FileTga, FmtX8R8G8B8, W, H,
            MakeTga(9, 8, 0, W, H, map, 40, 24, EncodeTgaRle(raw, 1)), colours);
        const uint32_t m1555[4] = {0x7C00, 0x3E0, 0x1F, 0x8000};
        ValueFn v16 = [&](int x, int y) { return Pack(PatternPixel(x, y), m1555); };
        auto e16 = Grid(W, H, [&](int x, int y) { return Expand(Pack(PatternPixel(x, y), m1555), m1555); });
        add("tga_16_alpha", FileTga, FmtA1R5G5B5, W, H,
            MakeTga(2, 16, 0x01, W, H, {}, 0, 0, TgaPixels(W, H, 2, v16, false)), e16);
        // The stored 16-bit values are the same as in the entry above, with the top bit still
        // varying, but a depth of 15 means that the bit is not alpha, so the expected pixels are
        // opaque.
        auto e15 = e16;
        for (auto& p : e15) p |= 0xFF000000u;
        add("tga_15", FileTga, FmtX1R5G5B5, W, H,
            MakeTga(2, 15, 0, W, H, {}, 0, 0, TgaPixels(W, H, 2, v16, false)), e15);
        // Bit 0x20 of the descriptor says that the first stored row is the top one, matching the
        // true passed to TgaPixels.
        add("tga_24_topdown", FileTga, FmtR8G8B8, W, H,
            MakeTga(2, 24, 0x20, W, H, {}, 0, 0, TgaPixels(W, H, 3, opaque, true)), Grid(W, H, opaque));
        add("tga_32", FileTga, FmtA8R8G8B8, W, H,
            MakeTga(2, 32, 0x08, W, H, {}, 0, 0, TgaPixels(W, H, 4, PatternPixel, false)),
            Grid(W, H, PatternPixel));
        // Right to left: stored column 0 is the picture's last column.
        ValueFn mirrored = [&](int x, int y) { return PatternPixel(W - 1 - x, y); };
        // The descriptor combines top-down 0x20, right-to-left 0x10 and eight alpha bits 0x08. The
        // stored columns are mirrored, so a reader that honours 0x10 gets the plain pattern back.
        add("tga_32_righttoleft", FileTga, FmtA8R8G8B8, W, H,
            MakeTga(2, 32, 0x38, W, H, {}, 0, 0, TgaPixels(W, H, 4, mirrored, true)),
            Grid(W, H, PatternPixel));
        // Runs: a picture with long flat stretches.
        ValueFn flat = [](int x, int y) { return (x + y * 13) / 9 % 2 ? 0xFF204060u : 0x80A0B0C0u; };
        add("tga_32_rle", FileTga, FmtA8R8G8B8, W, H,
            MakeTga(10, 32, 0x08, W, H, {}, 0, 0, EncodeTgaRle(TgaPixels(W, H, 4, flat, false), 4)),
            Grid(W, H, flat));
        add("tga_24_rle", FileTga, FmtR8G8B8, W, H,
            MakeTga(10, 24, 0, W, H, {}, 0, 0, EncodeTgaRle(TgaPixels(W, H, 3, flat, false), 3)),
            Grid(W, H, [&](int x, int y) { return flat(x, y) | 0xFF000000u; }));
        ValueFn grey = [](int x, int y) { return uint32_t((x * 20 + y * 9) & 0xFF); };
        auto eg = Grid(W, H, [&](int x, int y) {
            uint32_t g = grey(x, y);
            return 0xFF000000u | g << 16 | g << 8 | g;
        });
        add("tga_grey", FileTga, FmtL8, W, H,
            MakeTga(3, 8, 0, W, H, {}, 0, 0, TgaPixels(W, H, 1, grey, false)), eg);
        // Like the palette case, no two neighbours in this stream are equal, so it consists of one
        // literal packet. The entries built from the flat picture are the ones that contain runs.
        add("tga_grey_rle", FileTga, FmtL8, W, H,
            MakeTga(11, 8, 0, W, H, {}, 0, 0, EncodeTgaRle(TgaPixels(W, H, 1, grey, false), 1)), eg);
    }

    // ---- DDS: uncompressed with mips, luminance and alpha, DXT1-5, a cube map.
    {
        const int DW = 16, DH = 8;
        struct Plain {
            const char* name;
            uint32_t flags, bits, m[4], format;
        } plain[] = {
            {"dds_a8r8g8b8_mips", 0x41, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, FmtA8R8G8B8},
            {"dds_x8r8g8b8_mips", 0x40, 32, {0xFF0000, 0xFF00, 0xFF, 0}, FmtX8R8G8B8},
            {"dds_r5g6b5_mips", 0x40, 16, {0xF800, 0x7E0, 0x1F, 0}, FmtR5G6B5},
            {"dds_a1r5g5b5", 0x41, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}, FmtA1R5G5B5},
            {"dds_r8g8b8", 0x40, 24, {0xFF0000, 0xFF00, 0xFF, 0}, FmtR8G8B8},
            {"dds_l8", 0x20000, 8, {0xFF, 0, 0, 0}, FmtL8},
            {"dds_a8l8", 0x20001, 16, {0xFF, 0, 0, 0xFF00}, FmtA8L8},
            {"dds_a8", 0x2, 8, {0, 0, 0, 0xFF}, FmtA8},
            {"dds_custom_masks", 0x41, 16, {0x7E00, 0x1F0, 0xE, 0x1}, FmtA8R8G8B8},
        };
        for (const auto& p : plain) {
            DdsSpec s{DW, DH};
            // The level count is taken from the entry's name, so adding or removing "mips" in a
            // name changes the file that is built.
            bool mips = std::string(p.name).find("mips") != std::string::npos;
            // Five levels take 16 x 8 down to 1 x 1: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
            s.levels = mips ? 5 : 1;
            s.pfFlags = p.flags;
            s.bits = p.bits;
            std::copy(p.m, p.m + 4, s.masks);
            bool lum = p.flags & 0x20000;
            const uint32_t* m = p.m;
            auto value = [&, m, lum](int x, int y, int level) {
                // The pattern is shifted by the level, so the levels hold different pixels and
                // reading the wrong one does not pass unnoticed.
                uint32_t c = PatternPixel(x + level * 5, y + level);
                if (lum) {
                    // Luminance comes from the blue byte of the pattern and is stored through the
                    // first mask. Without an alpha mask PackChannel adds nothing.
                    uint32_t g = c & 0xFF;
                    return PackChannel(g, m[0]) | PackChannel(c >> 24, m[3]);
                }
                return Pack(c, m);
            };
            std::vector<uint8_t> data;
            for (int l = 0; l < s.levels; ++l) {
                // The shorter side reaches zero first (8 >> 4 is 0), so both sides are held at 1
                // or more.
                int lw = std::max(1, DW >> l), lh = std::max(1, DH >> l);
                auto rows = PackRows(
                    lw, lh, int(p.bits), [&](int x, int y) { return value(x, y, l); }, true, 1);
                data.insert(data.end(), rows.begin(), rows.end());
            }
            // Only level 0 is compared pixel by pixel. It goes through the same packed values as
            // the file, so the loss in narrow fields is part of the expectation.
            auto expected = Grid(DW, DH, [&, m, lum](int x, int y) {
                uint32_t v = value(x, y, 0);
                if (lum) {
                    uint32_t g = ExpandChannel(v, m[0]), a = m[3] ? ExpandChannel(v, m[3]) : 255;
                    return a << 24 | g << 16 | g << 8 | g;
                }
                if (!(m[0] | m[1] | m[2])) return ExpandChannel(v, m[3]) << 24;  // alpha only: black
                return Expand(v, m);
            });
            files.push_back(
                CorpusFile{p.name, FileDds, p.format, DW, DH, MakeDds(s, data), expected, 0, s.levels});
        }
        for (auto [name, code, flags] : {std::tuple{"dds_dxt1_mips", FmtDXT1, squish::kDxt1},
                                         std::tuple{"dds_dxt3_mips", FmtDXT3, squish::kDxt3},
                                         std::tuple{"dds_dxt5_mips", FmtDXT5, squish::kDxt5}}) {
            DdsSpec s{DW, DH};
            s.levels = 5;
            // This flag says that the format is named by the FourCC. The default masks are still
            // written but do not describe the blocks.
            s.pfFlags = 0x4;
            s.fourCC = code;
            std::vector<uint8_t> data, blocks;
            std::vector<uint32_t> level0, decoded;
            // Levels smaller than 4 x 4 still take a whole block. For DXT1 the five levels need 64
            // + 16 + 8 + 8 + 8 = 104 bytes.
            for (int l = 0; l < s.levels; ++l) {
                int lw = std::max(1, DW >> l), lh = std::max(1, DH >> l);
                SquishPicture(
                    lw, lh, flags, [l](int x, int y) { return PatternPixel(x * 3 + l, y * 2); }, &blocks,
                    &decoded);
                // decoded is overwritten for each level, so the first level is kept aside as the
                // expected picture.
                if (l == 0) level0 = decoded;
                data.insert(data.end(), blocks.begin(), blocks.end());
            }
            files.push_back(CorpusFile{name, FileDds, code, DW, DH, MakeDds(s, data), level0, 0, s.levels});
        }
        {
            // 6-pixel DXT5 (partial blocks), no mips.
            DdsSpec s{6, 6};
            s.pfFlags = 0x4;
            s.fourCC = FmtDXT5;
            std::vector<uint8_t> blocks;
            std::vector<uint32_t> decoded;
            SquishPicture(6, 6, squish::kDxt5, PatternPixel, &blocks, &decoded);
            files.push_back(CorpusFile{"dds_dxt5_6x6", FileDds, FmtDXT5, 6, 6, MakeDds(s, blocks), decoded});
        }
        {
            DdsSpec s{8, 8};
            s.levels = 2;
            s.cube = true;
            std::vector<uint8_t> data;
            // The file stores face by face, each with its full mip chain: 256 + 64 = 320 bytes per
            // face and 1920 in all. Swapping the two loops would break that layout.
            for (int face = 0; face < 6; ++face)
                for (int l = 0; l < 2; ++l) {
                    int e = 8 >> l;
                    auto rows = PackRows(
                        e, e, 32, [&](int x, int y) { return PatternPixel(x + face * 3, y + l * 7); }, true,
                        1);
                    data.insert(data.end(), rows.begin(), rows.end());
                }
            // Face 0 at level 0 uses no offset, so the expected picture is the plain pattern. The
            // last three values are the tolerance, the level count and the cube flag.
            files.push_back(CorpusFile{"dds_cube_mips", FileDds, FmtA8R8G8B8, 8, 8, MakeDds(s, data),
                                       Grid(8, 8, PatternPixel), 0, 2, true});
        }
    }

    // ---- PNG: grey of every depth, grey with alpha and with a transparent value, palettes,
    // RGB, RGBA, 16-bit, interlaced.
    {
        for (int depth : {1, 2, 4, 8, 16}) {
            int max = (1 << depth) - 1;
            ValueFn v = [max](int x, int y) { return uint32_t((x * 5 + y * 3) % (max + 1)); };
            std::vector<uint8_t> rows;
            for (int y = 0; y < H; ++y) {
                // PNG rows are packed one at a time with no padding beyond the byte, so PackRows
                // is called with height 1 and the real y comes from the outer loop.
                auto r = PackRows(
                    W, 1, depth, [&](int x, int) { return v(x, y); }, true, 1);
                if (depth == 16)  // PNG samples are big-endian
                    for (size_t i = 0; i + 1 < r.size(); i += 2) std::swap(r[i], r[i + 1]);
                rows.insert(rows.end(), r.begin(), r.end());
            }
            auto expected = Grid(W, H, [&](int x, int y) {
                // Up to 8 bits the maximum (1, 3, 15 or 255) divides 255 exactly, so no rounding
                // is involved: a 4-bit value of 7 becomes 7 * 255 / 15 = 119.
                uint32_t g = depth == 16 ? v(x, y) >> 8 : v(x, y) * 255 / max;
                return 0xFF000000u | g << 16 | g << 8 | g;
            });
            add("png_grey" + std::to_string(depth), FilePng, FmtL8, W, H,
                MakePng(W, H, depth, PNG_COLOR_TYPE_GRAY, rows), expected);
        }
        ValueFn g8 = [](int x, int y) { return uint32_t((x * 20 + y * 7) & 0xFF); };
        std::vector<uint8_t> greyRows, gaRows, rgbRows, rgbaRows, rgb16Rows;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint32_t p = PatternPixel(x, y);
                greyRows.push_back(uint8_t(g8(x, y)));
                gaRows.push_back(uint8_t(g8(x, y)));
                gaRows.push_back(uint8_t(p >> 24));
                for (int k : {16, 8, 0}) rgbRows.push_back(uint8_t(p >> k));
                for (int k : {16, 8, 0, 24}) rgbaRows.push_back(uint8_t(p >> k));
                // Samples are high byte first: the colour, then a constant low byte. The expected
                // value is the high byte alone, so rounding to 8 bits would not match: 0xE45A
                // would round to 227 instead of 228.
                for (int k : {16, 8, 0}) rgb16Rows.push_back(uint8_t(p >> k)), rgb16Rows.push_back(0x5A);
            }
        auto greyPixel = [&](int x, int y) {
            uint32_t g = g8(x, y);
            return 0xFF000000u | g << 16 | g << 8 | g;
        };
        // The transparent grey is given as two bytes, high first, so {0, 40} means 40.
        add("png_grey_trns", FilePng, FmtA8L8, W, H,
            MakePng(W, H, 8, PNG_COLOR_TYPE_GRAY, greyRows, {}, {0, 40}), Grid(W, H, [&](int x, int y) {
                // A matching pixel keeps its grey and only loses its alpha: (2, 0) has grey 40 and
                // becomes 0x00282828.
                return g8(x, y) == 40 ? greyPixel(x, y) & 0x00FFFFFFu : greyPixel(x, y);
            }));
        add("png_grey_alpha", FilePng, FmtA8L8, W, H, MakePng(W, H, 8, PNG_COLOR_TYPE_GRAY_ALPHA, gaRows),
            Grid(W, H, [&](int x, int y) {
                return (greyPixel(x, y) & 0xFFFFFFu) | (PatternPixel(x, y) & 0xFF000000u);
            }));
        add("png_rgb", FilePng, FmtX8R8G8B8, W, H, MakePng(W, H, 8, PNG_COLOR_TYPE_RGB, rgbRows),
            Grid(W, H, opaque));
        add("png_rgba", FilePng, FmtA8R8G8B8, W, H, MakePng(W, H, 8, PNG_COLOR_TYPE_RGB_ALPHA, rgbaRows),
            Grid(W, H, PatternPixel));
        // Interlacing only changes the order of the data in the file, so rows and expectation are
        // the same as for the plain RGBA entry.
        add("png_rgba_interlaced", FilePng, FmtA8R8G8B8, W, H,
            MakePng(W, H, 8, PNG_COLOR_TYPE_RGB_ALPHA, rgbaRows, {}, {}, true), Grid(W, H, PatternPixel));
        add("png_rgb16", FilePng, FmtX8R8G8B8, W, H, MakePng(W, H, 16, PNG_COLOR_TYPE_RGB, rgb16Rows),
            Grid(W, H, opaque));
        std::vector<uint32_t> pal;
        for (int i = 0; i < 16; ++i) pal.push_back(PaletteColour(i));
        ValueFn idx = [](int x, int y) { return uint32_t((x + y * 2) % 16); };
        std::vector<uint8_t> p8, p4;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) p8.push_back(uint8_t(idx(x, y)));
            // The same indices as in p8, packed two to a byte. Thirteen pixels take 7 bytes, the
            // last one half used.
            auto r = PackRows(
                W, 1, 4, [&](int x, int) { return idx(x, y); }, true, 1);
            p4.insert(p4.end(), r.begin(), r.end());
        }
        add("png_palette8", FilePng, FmtX8R8G8B8, W, H, MakePng(W, H, 8, PNG_COLOR_TYPE_PALETTE, p8, pal),
            Grid(W, H, [&](int x, int y) { return pal[idx(x, y)]; }));
        // Covers only the first four palette entries. The others have no stored alpha and count as
        // opaque, which the bounds check below mirrors.
        std::vector<uint8_t> trns = {0, 128, 255, 7};
        add("png_palette4_trns", FilePng, FmtA8R8G8B8, W, H,
            MakePng(W, H, 4, PNG_COLOR_TYPE_PALETTE, p4, pal, trns), Grid(W, H, [&](int x, int y) {
                uint32_t i = idx(x, y);
                uint32_t a = i < trns.size() ? trns[i] : 255;
                return (pal[i] & 0xFFFFFFu) | a << 24;
            }));
    }

    // ---- JPEG: colour, grey and progressive, from a smooth picture.
    {
        // Within 24 x 16 no channel leaves 0..255: red reaches 184, green 120, and blue stays
        // between 98 and 174. A wrap would make a hard edge, which JPEG reproduces with much
        // larger errors.
        ValueFn smooth = [](int x, int y) {
            return 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | uint32_t(128 + x * 2 - y * 2);
        };
        ValueFn greySmooth = [](int x, int y) {
            uint32_t g = uint32_t(40 + x * 5 + y * 3);
            return 0xFF000000u | g << 16 | g << 8 | g;
        };
        // JPEG is lossy, so colour entries allow a difference of 12. The grey one allows 6, as it
        // has neither colour conversion nor reduced chroma resolution.
        add("jpg_colour", FileJpg, FmtX8R8G8B8, 24, 16, MakeJpeg(24, 16, false, false, smooth),
            Grid(24, 16, smooth), 12);
        add("jpg_grey", FileJpg, FmtL8, 24, 16, MakeJpeg(24, 16, true, false, greySmooth),
            Grid(24, 16, greySmooth), 6);
        add("jpg_progressive", FileJpg, FmtX8R8G8B8, 24, 16, MakeJpeg(24, 16, false, true, smooth),
            Grid(24, 16, smooth), 12);
    }

    // ---- ICO and CUR.
    {
        // Builds the 1-bit AND mask, where 1 means transparent. It is bottom-up and padded to 4
        // bytes like the colour rows, so 16 x 16 takes 64 bytes.
        auto maskRows = [](int w, int h, const std::function<bool(int, int)>& transparent) {
            return PackRows(
                w, h, 1, [&](int x, int y) { return transparent(x, y) ? 1u : 0u; }, false);
        };
        // 32-bit with alpha (AND mask empty).
        BmpSpec s32;
        // Pictures inside an icon have no BMP file header, and the icon flag doubles the stored
        // height to cover the mask.
        s32.width = 16, s32.height = 16, s32.bpp = 32, s32.fileHeader = false, s32.icon = true;
        auto dib32 = MakeBmp(s32, PackRows(16, 16, 32, PatternPixel, false));
        auto m32 = maskRows(16, 16, [](int, int) { return false; });
        // The mask is appended after MakeBmp, so the image size in the header counts the colour
        // rows only.
        dib32.insert(dib32.end(), m32.begin(), m32.end());
        // 4-bit palette with a mask.
        BmpSpec s4;
        s4.width = 8, s4.height = 8, s4.bpp = 4, s4.fileHeader = false, s4.icon = true;
        for (int i = 0; i < 16; ++i) s4.palette.push_back(PaletteColour(i));
        auto hole = [](int x, int y) { return (x + y) % 3 == 0; };
        auto dib4 = MakeBmp(s4, PackRows(
                                    8, 8, 4, [](int x, int y) { return uint32_t((x + 2 * y) % 16); }, false));
        auto m4 = maskRows(8, 8, hole);
        dib4.insert(dib4.end(), m4.begin(), m4.end());
        // PNG picture, the largest.
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                for (int k : {16, 8, 0, 24}) rgba.push_back(uint8_t(PatternPixel(x, y) >> k));
        auto png = MakePng(32, 32, 8, PNG_COLOR_TYPE_RGB_ALPHA, rgba);
        // The largest picture is listed last and is the one expected back, so a reader that takes
        // the first entry fails. The parts start at offsets 54, 1182 and 1350.
        add("ico_three", FileIco, FmtA8R8G8B8, 32, 32,
            MakeIco(1, {{16, 16, 0, 0, dib32}, {8, 8, 0, 0, dib4}, {32, 32, 0, 0, png}}),
            Grid(32, 32, PatternPixel));
        // Masked pixels are expected as zero in all four channels, not as their palette colour
        // with alpha 0.
        add("ico_palette_mask", FileIco, FmtA8R8G8B8, 8, 8, MakeIco(1, {{8, 8, 0, 0, dib4}}),
            Grid(8, 8, [&](int x, int y) { return hole(x, y) ? 0u : PaletteColour((x + 2 * y) % 16); }));
        // Monochrome cursor with a hot spot.
        BmpSpec s1;
        s1.width = 16, s1.height = 16, s1.bpp = 1, s1.fileHeader = false, s1.icon = true;
        s1.palette = {0xFF000000u, 0xFFFFFFFFu};
        auto edge = [](int x, int y) { return x > y; };
        auto dib1 = MakeBmp(s1, PackRows(
                                    16, 16, 1, [](int x, int y) { return uint32_t((x ^ y) & 1); }, false));
        auto m1 = maskRows(16, 16, edge);
        dib1.insert(dib1.end(), m1.begin(), m1.end());
        // The hotspot (5, 7) is stored in the directory entry and does not affect the expected
        // pixels. The mask hides the part where x is greater than y, and the rest is a black and
        // white checkerboard.
        add("cur_mono", FileCur, FmtA8R8G8B8, 16, 16, MakeIco(2, {{16, 16, 5, 7, dib1}}),
            Grid(16, 16,
                 [&](int x, int y) { return edge(x, y) ? 0u : ((x ^ y) & 1 ? 0xFFFFFFFFu : 0xFF000000u); }));
    }
    return files;
}

}  // namespace

// Writes a PNG in memory from tightly packed rows, top row first. trns has two meanings: one alpha
// per palette entry for palette images, otherwise a grey value in two bytes, high first. The
// result is empty if libpng reports an error.
std::vector<uint8_t> MakePng(int width, int height, int bitDepth, int colorType,
                             const std::vector<uint8_t>& rows, const std::vector<uint32_t>& palette,
                             const std::vector<uint8_t>& trns, bool interlace) {
    PngWriteState s;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this has to be set before the calls that can
    // fail.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &s, PngWriteFn, PngFlushFn);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bitDepth, colorType,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    // Only the colour goes into the palette. The alpha of an entry has to be passed through trns.
    for (uint32_t c : palette) pal.push_back(png_color{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    if (!pal.empty()) png_set_PLTE(png, info, pal.data(), int(pal.size()));
    png_color_16 trnsColour{};
    if (!trns.empty()) {
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
        } else {
            trnsColour.gray = png_uint_16(trns[0] << 8 | trns[1]);
            png_set_tRNS(png, info, nullptr, 0, &trnsColour);
        }
    }
    // Writes the header chunks, so the palette and transparency must be set before this.
    png_write_info(png, info);
    // The row length is derived from the data, so rows must hold exactly height rows of equal
    // length and height must not be zero. For 13 pixels at 4 bits, 49 bytes over 7 rows give 7.
    size_t rowBytes = rows.size() / size_t(height);
    std::vector<png_bytep> ptrs;
    for (int y = 0; y < height; ++y) ptrs.push_back(const_cast<png_bytep>(rows.data() + rowBytes * y));
    // Takes the whole picture at once and makes the interlace passes itself, so the same row
    // pointers serve both modes.
    png_write_image(png, ptrs.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return s.out;
}

// Built on the first call and then kept, so references into the corpus stay valid until the
// program ends. Initialisation of a local static is thread-safe in C++.
const std::vector<CorpusFile>& Corpus() {
    static const std::vector<CorpusFile> corpus = Build();
    return corpus;
}

// Searches in order and returns the first match by reference. An unknown name throws with that
// name in the message, so a misspelt test does not go on with the wrong file.
const CorpusFile& CorpusEntry(const std::string& name) {
    for (const auto& f : Corpus())
        if (f.name == name) return f;
    throw std::runtime_error("no corpus file " + name);
}

}  // namespace korvo::imaging::test
