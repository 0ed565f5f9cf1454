// PNG files of the imaging service through libpng: every colour type and depth read as L8,
// A8L8, X8R8G8B8 or A8R8G8B8; written as grey, grey with alpha, RGB or RGBA. libpng reports
// errors by longjmp, so each library call sequence runs in a function whose frame holds nothing
// that needs destroying; the buffers live in the caller's frame.
#include <png.h>

#include <algorithm>
#include <csetjmp>

#include "platform/imaging/imaging_internal.h"

namespace korvo::imaging::detail {

using namespace gfx;

namespace {

// Deflate gives at most 1032 bytes for one byte of its stream (two one-bit codes for a 258-byte
// match at distance 1, four to a byte).
constexpr uint64_t MaxDeflateExpansion = 1032;

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The bytes of the IDAT chunks in a file, each counted no further than the file goes.
uint64_t IdatBytes(std::span<const uint8_t> data) {
    uint64_t total = 0;
    for (size_t at = 8; data.size() - at >= 8;) {
        const uint64_t length = BigEndian32(data.data() + at);
        const size_t left = data.size() - at - 8;
        if (std::memcmp(data.data() + at + 4, "IDAT", 4) == 0) total += std::min<uint64_t>(length, left);
        if (std::memcmp(data.data() + at + 4, "IEND", 4) == 0 || length + 4 > left) break;
        at += 8 + size_t(length) + 4;
    }
    return total;
}

struct PngRead {
    std::span<const uint8_t> data;
    size_t pos = 0;
    size_t nextChunk = 8;  // where the next chunk's length and type begin
    bool infoOnly = false;
    std::string error;
    int width = 0, height = 0;
    uint32_t format = FmtUnknown;
    os::UnclearedBytes pixels;  // every row written by the decoder (a picture it cannot finish fails)
    std::vector<png_bytep> rows;
};

void ReadData(png_structp png, png_bytep out, size_t n) {
    auto* s = static_cast<PngRead*>(png_get_io_ptr(png));
    if (n > s->data.size() - s->pos) png_error(png, "PNG data truncated");
    // Each chunk's length is checked against the bytes behind it before libpng sees it: libpng
    // takes a buffer of the stated length before it reads the data (and only warns when the
    // length passes its own limit), so a few bytes claiming a gigabyte would cost a gigabyte.
    // Image data is read in pieces of its own size, so a cut IDAT chunk still has its header read.
    while (s->pos + n > s->nextChunk) {
        const size_t at = s->nextChunk;
        if (s->data.size() - at < 8) break;  // the read itself fails at the end
        const uint64_t length = BigEndian32(s->data.data() + at);
        const bool imageData = std::memcmp(s->data.data() + at + 4, "IDAT", 4) == 0;
        if (length > PNG_UINT_31_MAX || (!imageData && length + 4 > s->data.size() - at - 8))
            png_error(png, "PNG chunk longer than the file");
        s->nextChunk = at + 8 + size_t(length) + 4;
    }
    std::memcpy(out, s->data.data() + s->pos, n);
    s->pos += n;
}

void OnError(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    if (text) *text = message ? message : "PNG error";
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

bool ReadSteps(png_structp png, png_infop info, PngRead* s) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, s, ReadData);
    png_set_user_limits(png, MaxImageSide, MaxImageSide);
    png_set_chunk_cache_max(png, 256);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
    if (Status st = CheckPictureSize(w, h); !st) {
        s->error = st.error;
        return false;
    }
    bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    bool grey = !(colorType & PNG_COLOR_MASK_COLOR);
    bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || trns;
    s->width = int(w);
    s->height = int(h);
    s->format = grey ? (alpha ? FmtA8L8 : FmtL8) : (alpha ? FmtA8R8G8B8 : FmtX8R8G8B8);
    if (s->infoOnly) return true;
    // The picture is taken only when the file's compressed data can hold it: the rows as stored
    // need at least width x height x bits-per-pixel / 8 bytes out of the IDAT chunks.
    const uint64_t storedBytes = uint64_t(w) * h * png_get_channels(png, info) * uint64_t(depth) / 8;
    if (storedBytes > IdatBytes(s->data) * MaxDeflateExpansion) png_error(png, "PNG image data truncated");

    png_set_expand(png);  // palette to RGB, low grey depths to 8 bits, tRNS to alpha
    png_set_strip_16(png);
    png_set_packing(png);
    if (!grey) {
        png_set_bgr(png);  // A8R8G8B8 is B, G, R, A in memory
        if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    size_t expect = size_t(w) * (FormatBits(s->format) / 8);
    if (rowBytes != expect) png_error(png, "unexpected PNG row layout");
    s->pixels.resize(rowBytes * h);
    s->rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) s->rows[y] = s->pixels.data() + y * rowBytes;
    png_read_image(png, s->rows.data());
    png_read_end(png, nullptr);
    return true;
}

struct PngWrite {
    std::vector<uint8_t>* out = nullptr;
    std::string error;
    int width = 0, height = 0;
    int colorType = 0;
    bool bgr = false, strip = false;
    std::vector<png_bytep> rows;
};

void WriteData(png_structp png, png_bytep data, size_t n) {
    auto* s = static_cast<PngWrite*>(png_get_io_ptr(png));
    s->out->insert(s->out->end(), data, data + n);
}
void FlushData(png_structp) {}

bool WriteSteps(png_structp png, png_infop info, PngWrite* s) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, s, WriteData, FlushData);
    png_set_IHDR(png, info, png_uint_32(s->width), png_uint_32(s->height), 8, s->colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (s->bgr) png_set_bgr(png);
    if (s->strip) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the fourth byte on writing
    png_write_image(png, s->rows.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

Status ReadPng(std::span<const uint8_t> data, bool infoOnly, Decoded* out) {
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) return Status::Fail("not a PNG file");
    PngRead s;
    s.data = data;
    s.infoOnly = infoOnly;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.error, OnError, OnWarning);
    if (!png) return Status::Fail("out of memory");
    png_infop info = png_create_info_struct(png);
    bool ok = info && ReadSteps(png, info, &s);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!ok) return Status::Fail("PNG: " + (s.error.empty() ? std::string("cannot read") : s.error));
    SetSingleInfo(out, FilePng, s.format, s.width, s.height);
    if (infoOnly) return Status::Ok();
    SetSinglePicture(out, PackedSurface(s.format, s.width, s.height, std::move(s.pixels)));
    return Status::Ok();
}

Status WritePng(ConstSurfaceView src, std::vector<uint8_t>* out) {
    Argb px;
    if (Status st = DecodeRect(src, Rect{0, 0, src.width, src.height}, &px); !st) return st;
    const PixelLayout* l = LayoutOf(src.format);
    bool grey = l && l->luminance;
    bool alpha = HasAlpha(src.format);
    PngWrite s;
    s.out = out;
    s.width = src.width;
    s.height = src.height;
    std::vector<uint8_t> greyBytes;
    if (grey) {
        // Grey pictures keep their one channel (and alpha); the working form has it in blue.
        int n = alpha ? 2 : 1;
        greyBytes.resize(px.size() * n);
        for (size_t i = 0; i < px.size(); ++i) {
            greyBytes[i * n] = uint8_t(px[i]);
            if (alpha) greyBytes[i * n + 1] = uint8_t(px[i] >> 24);
        }
        s.colorType = alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
        for (int y = 0; y < src.height; ++y) s.rows.push_back(greyBytes.data() + size_t(y) * src.width * n);
    } else {
        s.colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        s.bgr = true;
        s.strip = !alpha;
        for (int y = 0; y < src.height; ++y)
            s.rows.push_back(reinterpret_cast<png_bytep>(px.data() + size_t(y) * src.width));
    }
    out->clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.error, OnError, OnWarning);
    if (!png) return Status::Fail("out of memory");
    png_infop info = png_create_info_struct(png);
    bool ok = info && WriteSteps(png, info, &s);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!ok) return Status::Fail("PNG: " + (s.error.empty() ? std::string("cannot write") : s.error));
    return Status::Ok();
}

}  // namespace korvo::imaging::detail
