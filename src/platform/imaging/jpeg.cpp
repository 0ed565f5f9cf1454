// JPEG files of the imaging service through libjpeg-turbo: grey pictures read as L8, colour
// (and CMYK) as X8R8G8B8; written from any convertible surface. libjpeg reports errors by a
// callback, turned into a longjmp out of a frame that holds nothing needing destruction.
#include <algorithm>
#include <cstdio>

#include <csetjmp>
#include <cstdlib>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/imaging/imaging_internal.h"

namespace korvo::imaging::detail {

using namespace gfx;

namespace {

// Progressive files can hold any number of scans; more than this is no real picture.
constexpr int MaxScans = 500;
// The most 8 x 8 blocks an arithmetic-coded file is taken to cover with each of its bytes (see
// ReadSteps): a bit for every 128 blocks.
constexpr uint64_t ArithmeticBlocksPerByte = 1024;
// Rows asked of the decoder per call: more than any sampling factor makes it produce at once.
constexpr JDIMENSION MaxRowsPerRead = 16;

struct JpegErrors {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    bool truncated = false;
};

struct JpegProgress {
    jpeg_progress_mgr mgr;
    JpegErrors* errors = nullptr;
};

void OnError(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegErrors*>(c->err);
    (*c->err->format_message)(c, e->message);
    longjmp(e->jump, 1);
}

void OnMessage(j_common_ptr c, int level) {
    auto* e = reinterpret_cast<JpegErrors*>(c->err);
    // The decoder pads a file that ends early with grey; such a file is reported as truncated.
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) e->truncated = true;
}

void OnProgress(j_common_ptr c) {
    if (!c->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    auto* p = reinterpret_cast<JpegProgress*>(c->progress);
    if (d->input_scan_number > MaxScans) {
        std::snprintf(p->errors->message, sizeof p->errors->message, "too many JPEG scans");
        longjmp(p->errors->jump, 1);
    }
}

struct JpegRead {
    std::span<const uint8_t> data;
    bool infoOnly = false;
    int width = 0, height = 0;
    uint32_t format = FmtUnknown;
    bool cmyk = false;
    std::string sizeError;
    os::UnclearedBytes pixels;
};

bool ReadSteps(jpeg_decompress_struct* c, JpegErrors* e, JpegProgress* prog, JpegRead* s) {
    if (setjmp(e->jump)) return false;
    jpeg_create_decompress(c);
    c->progress = &prog->mgr;
    c->mem->max_memory_to_use = 512L << 20;
    jpeg_mem_src(c, s->data.data(), static_cast<unsigned long>(s->data.size()));
    jpeg_read_header(c, TRUE);
    if (Status st = CheckPictureSize(c->image_width, c->image_height); !st) {
        s->sizeError = st.error;
        return false;
    }
    s->width = int(c->image_width);
    s->height = int(c->image_height);
    if (c->jpeg_color_space == JCS_GRAYSCALE) {
        c->out_color_space = JCS_GRAYSCALE;
        s->format = FmtL8;
    } else if (c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK) {
        c->out_color_space = JCS_CMYK;
        s->format = FmtX8R8G8B8;
        s->cmyk = true;
    } else {
        c->out_color_space = JCS_EXT_BGRX;
        s->format = FmtX8R8G8B8;
    }
    if (s->infoOnly || e->truncated) return true;
    // Huffman-coded scans spend at least one bit on every 8 x 8 block they cover, so a file too
    // short to give each block its bit cannot hold its picture; it is refused before the decoding
    // starts. A progressive or multi-scan file would take a buffer of all its blocks (128 bytes
    // each) there, and a single scan cut short by a marker (an end marker behind the cut) would be
    // decoded whole, the rest of the picture filled with grey. Arithmetic coding has no such floor:
    // where its data ends the decoder goes on with zeros, and libjpeg's own encoder packs a flat
    // picture of any size into the same few hundred bytes. Its files are taken up to
    // `ArithmeticBlocksPerByte` blocks a byte: what that encoder makes of a flat picture up to
    // about 2850 x 2850 (grey) to 3950 x 3950 (colour, progressive), and of a larger picture whose
    // detail makes its file long enough, while a header that claims a large picture over a few
    // bytes is refused before its buffers are taken.
    uint64_t blocks = 0;
    for (int i = 0; i < c->num_components; ++i)
        blocks += uint64_t(c->comp_info[i].width_in_blocks) * c->comp_info[i].height_in_blocks;
    const uint64_t blocksPerByte = c->arith_code ? ArithmeticBlocksPerByte : 8;
    if (blocks > uint64_t(s->data.size()) * blocksPerByte) {
        s->sizeError =
            "data too short for a picture of " + std::to_string(s->width) + " x " + std::to_string(s->height);
        return false;
    }
    jpeg_start_decompress(c);
    if (int(c->output_width) != s->width || int(c->output_height) != s->height) {
        s->sizeError = "unexpected JPEG output size";
        return false;
    }
    const size_t rowBytes = size_t(s->width) * (s->format == FmtL8 ? 1 : 4);
    // The rows are decoded straight into the picture, reserved whole (the bounds above keep it
    // within what the data can cover): its memory is written once, by the decoder, never cleared
    // or copied.
    s->pixels.reserve(rowBytes * size_t(s->height));
    const bool inverted = c->saw_Adobe_marker;
    while (c->output_scanline < c->output_height && !e->truncated) {
        JSAMPROW rows[MaxRowsPerRead];
        const JDIMENSION want = std::min<JDIMENSION>(MaxRowsPerRead, c->output_height - c->output_scanline);
        const size_t at = s->pixels.size();
        s->pixels.resize(at + rowBytes * want);
        for (JDIMENSION i = 0; i < want; ++i) rows[i] = s->pixels.data() + at + rowBytes * i;
        const JDIMENSION got = jpeg_read_scanlines(c, rows, want);
        s->pixels.resize(at + rowBytes * got);
        if (got == 0) break;
        if (s->cmyk) {
            uint8_t* k = s->pixels.data() + at;
            for (size_t x = 0; x < size_t(s->width) * got; ++x, k += 4) {
                uint8_t rgb[3];
                for (int ch = 0; ch < 3; ++ch)
                    rgb[ch] =
                        uint8_t(inverted ? k[2 - ch] * k[3] / 255 : (255 - k[2 - ch]) * (255 - k[3]) / 255);
                k[0] = rgb[0], k[1] = rgb[1], k[2] = rgb[2], k[3] = 0xFF;
            }
        }
    }
    // Rows the decoder never gave are no picture: the file is reported as cut short.
    if (c->output_scanline < c->output_height) e->truncated = true;
    if (e->truncated) return true;
    jpeg_finish_decompress(c);
    return true;
}

struct JpegWrite {
    int width = 0, height = 0;
    bool grey = false;
    int quality = 90;
    const uint8_t* pixels = nullptr;
    size_t rowBytes = 0;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

bool WriteSteps(jpeg_compress_struct* c, JpegErrors* e, JpegWrite* s) {
    if (setjmp(e->jump)) return false;
    jpeg_create_compress(c);
    jpeg_mem_dest(c, &s->buffer, &s->size);
    c->image_width = JDIMENSION(s->width);
    c->image_height = JDIMENSION(s->height);
    c->input_components = s->grey ? 1 : 4;
    c->in_color_space = s->grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, s->quality, TRUE);
    jpeg_start_compress(c, TRUE);
    while (c->next_scanline < c->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(s->pixels + s->rowBytes * c->next_scanline);
        jpeg_write_scanlines(c, &row, 1);
    }
    jpeg_finish_compress(c);
    return true;
}

void InstallErrors(JpegErrors* e) {
    jpeg_std_error(&e->mgr);
    e->mgr.error_exit = OnError;
    e->mgr.emit_message = OnMessage;
}

}  // namespace

Status ReadJpeg(std::span<const uint8_t> data, bool infoOnly, Decoded* out) {
    if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return Status::Fail("not a JPEG file");
    jpeg_decompress_struct c{};
    JpegErrors e;
    InstallErrors(&e);
    c.err = &e.mgr;
    JpegProgress prog;
    prog.mgr.progress_monitor = OnProgress;
    prog.errors = &e;
    JpegRead s;
    s.data = data;
    s.infoOnly = infoOnly;
    bool ok = ReadSteps(&c, &e, &prog, &s);
    jpeg_destroy_decompress(&c);
    if (!ok) return Status::Fail("JPEG: " + (s.sizeError.empty() ? std::string(e.message) : s.sizeError));
    if (e.truncated) return Status::Fail("JPEG data truncated");
    SetSingleInfo(out, FileJpg, s.format, s.width, s.height);
    if (infoOnly) return Status::Ok();
    SetSinglePicture(out, PackedSurface(s.format, s.width, s.height, std::move(s.pixels)));
    return Status::Ok();
}

Status WriteJpeg(ConstSurfaceView src, int quality, std::vector<uint8_t>* out) {
    Argb px;
    if (Status st = DecodeRect(src, Rect{0, 0, src.width, src.height}, &px); !st) return st;
    const PixelLayout* l = LayoutOf(src.format);
    JpegWrite s;
    s.width = src.width;
    s.height = src.height;
    s.grey = l && l->luminance;
    s.quality = quality;
    std::vector<uint8_t> grey;
    if (s.grey) {
        grey.resize(px.size());
        for (size_t i = 0; i < px.size(); ++i) grey[i] = uint8_t(px[i]);
        s.pixels = grey.data();
        s.rowBytes = size_t(src.width);
    } else {
        s.pixels = reinterpret_cast<const uint8_t*>(px.data());
        s.rowBytes = size_t(src.width) * 4;
    }
    jpeg_compress_struct c{};
    JpegErrors e;
    InstallErrors(&e);
    c.err = &e.mgr;
    bool ok = WriteSteps(&c, &e, &s);
    jpeg_destroy_compress(&c);
    if (ok && s.buffer) out->assign(s.buffer, s.buffer + s.size);
    std::free(s.buffer);
    if (!ok) return Status::Fail(std::string("JPEG: ") + e.message);
    return Status::Ok();
}

}  // namespace korvo::imaging::detail
