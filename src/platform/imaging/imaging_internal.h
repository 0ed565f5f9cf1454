// Pieces shared by the image-file readers, writers and the conversion code of the imaging
// service: pixel layouts, the A8R8G8B8 working form, a bounds-checked byte reader and the
// reader and writer entry points of each file type.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/imaging/imaging.h"

namespace korvo::imaging::detail {

// ---- Pixel layouts -------------------------------------------------------------------------
// How the channels of an uncompressed format sit in its little-endian pixel value. A zero mask is
// a channel the format lacks: alpha then reads as 255, colour as `missingColour`.
struct PixelLayout {
    uint32_t format = gfx::FmtUnknown;  // FmtUnknown for a layout read from a file's own masks
    int bits = 0;
    uint32_t r = 0, g = 0, b = 0, a = 0;
    bool luminance = false;  // r holds the grey value
    uint8_t missingColour = 0;
};
// The layout of a convertible uncompressed format, or null.
const PixelLayout* LayoutOf(uint32_t format);
// The known format with exactly these masks (alpha ignored when `hasAlpha` is false), or
// FmtUnknown.
uint32_t FormatFromMasks(int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a, bool luminance);

// Pixels in the working form: 0xAARRGGBB, rows packed. Growth leaves new pixels as they come, for
// arrays written whole (a value given to the constructor or resize is still written).
using Argb = std::vector<uint32_t, os::UnclearedAllocator<uint32_t>>;

// Reads one pixel value of `bits` bits (8, 16, 24 or 32) at p.
inline uint32_t ReadPixelValue(const uint8_t* p, int bytes) {
    switch (bytes) {
        case 1:
            return p[0];
        case 2:
            return uint32_t(p[0]) | uint32_t(p[1]) << 8;
        case 3:
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        default:
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}
// Expands one pixel value to A8R8G8B8 by the layout.
uint32_t ExpandPixel(const PixelLayout& layout, uint32_t value);
// Decodes `count` pixels of a row in the layout into A8R8G8B8.
void DecodeRow(const PixelLayout& layout, const uint8_t* src, int count, uint32_t* dst);
// Packs `count` A8R8G8B8 pixels into a row in the layout.
void EncodeRow(const PixelLayout& layout, const uint32_t* src, int count, uint8_t* dst);

// Decodes a rectangle of any convertible surface (DXT included) into `out` (rect width x height).
Status DecodeRect(ConstSurfaceView src, const Rect& rect, Argb* out);
// Writes `pixels` (rect width x height) into a rectangle of any convertible surface; DXT blocks
// that the rectangle covers only in part keep their other pixels. `fastDxt` encodes DXT blocks
// with the fast encoder (for mip levels made from others).
Status EncodeRect(const uint32_t* pixels, SurfaceView dst, const Rect& rect, bool fastDxt = false);
// Resamples an A8R8G8B8 picture to another size by the filter kind (low byte of the value).
Argb Resample(const Argb& src, int sw, int sh, int dw, int dh, uint32_t filter);

// The rounded average of four working-form pixels, channel by channel (two channels at a time in
// 16-bit lanes).
inline uint32_t Average4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    constexpr uint32_t Lanes = 0x00FF00FF;
    const uint32_t lo = (a & Lanes) + (b & Lanes) + (c & Lanes) + (d & Lanes) + 0x00020002u;
    const uint32_t hi =
        (a >> 8 & Lanes) + (b >> 8 & Lanes) + (c >> 8 & Lanes) + (d >> 8 & Lanes) + 0x00020002u;
    return (lo >> 2 & Lanes) | (hi >> 2 & Lanes) << 8;
}

// DXT blocks of one surface; the pixels are sw x sh A8R8G8B8. `fast` picks the encoder of the
// levels that mip chains make over libsquish's fit.
void CompressBlocks(const uint32_t* pixels, int width, int height, uint32_t format, uint8_t* blocks,
                    ptrdiff_t blockPitch, bool fast = false);
void DecompressBlocks(const uint8_t* blocks, ptrdiff_t blockPitch, int width, int height, uint32_t format,
                      uint32_t* pixels);
// One DXT1-DXT5 block: its sixteen pixels (rows of four) in the working form, DXT2 and DXT4 colour
// divided by alpha again; and the fast encoding of sixteen pixels of which those in `mask` (bit
// y * 4 + x) lie in the picture: endpoints on the diagonal of the colours' box that follows them,
// each pixel the code nearest along it.
void DecodeDxtBlock(const uint8_t* block, uint32_t format, uint32_t out[16]);
void EncodeDxtBlockFast(const uint32_t pixels[16], int mask, uint32_t format, uint8_t* block);
// The level below a DXT picture of even sides by the box filter, straight from its blocks: the
// rounded average of each 2 x 2 of its decoded pixels.
Argb HalveDxt(ConstSurfaceView top);

// ---- Checks --------------------------------------------------------------------------------
Status CheckSize(int64_t width, int64_t height);
// The check of the picture size a file declares: CheckSize within the reader setting
// (PictureSizeLimit).
Status CheckPictureSize(int64_t width, int64_t height);
std::string FormatName(uint32_t format);

// ---- Bounded reading -----------------------------------------------------------------------
// Little-endian reads that never pass the end: a read past it sets `failed` and yields zeros.
class ByteReader {
  public:
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
    size_t size() const { return data_.size(); }
    size_t pos() const { return pos_; }
    size_t left() const { return pos_ <= data_.size() ? data_.size() - pos_ : 0; }
    bool failed() const { return failed_; }
    bool Seek(size_t at) {
        if (at > data_.size()) return failed_ = true, false;
        pos_ = at;
        return true;
    }
    bool Skip(size_t n) {
        if (n > left()) return failed_ = true, false;
        pos_ += n;
        return true;
    }
    const uint8_t* Take(size_t n) {
        if (n > left()) return failed_ = true, nullptr;
        const uint8_t* p = data_.data() + pos_;
        pos_ += n;
        return p;
    }
    uint8_t U8() {
        const uint8_t* p = Take(1);
        return p ? p[0] : 0;
    }
    uint16_t U16() {
        const uint8_t* p = Take(2);
        return p ? uint16_t(p[0] | p[1] << 8) : 0;
    }
    uint32_t U32() {
        const uint8_t* p = Take(4);
        return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
    }
    int32_t I32() { return int32_t(U32()); }

  private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// Little-endian writes for the file writers.
inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// ---- Readers -------------------------------------------------------------------------------
// Each reader fills `info` and, unless `infoOnly`, `image` in the file's own format.
struct Decoded {
    ImageInfo info;
    Image image;
};
// For the files that hold one 2-D picture: its information, and the picture as level 0.
void SetSingleInfo(Decoded* out, FileFormat file, uint32_t format, int width, int height);
void SetSinglePicture(Decoded* out, Surface picture);
// Rows packed without padding, as the PNG and JPEG libraries hand them out, as a surface.
Surface PackedSurface(uint32_t format, int width, int height, os::UnclearedBytes bytes);
// The image that CreateImageFromMemory makes from a decoded picture, taking over the picture's
// stored levels (moved, not copied) where their size fits and the format matches. With
// `keepStoredFormat` the top level is taken over in the picture's own format even where the
// requested one differs, for a caller that converts it on its way out (UploadImage does); the
// levels below it are filtered from it.
Status BuildImage(Image&& picture, const ImageLoadOptions& options, bool keepStoredFormat, Image* out);
Status ReadBmp(std::span<const uint8_t> data, bool infoOnly, Decoded* out);
Status ReadDib(std::span<const uint8_t> data, bool infoOnly, Decoded* out);  // no file header
Status ReadTga(std::span<const uint8_t> data, bool infoOnly, Decoded* out);
Status ReadDds(std::span<const uint8_t> data, bool infoOnly, Decoded* out);
Status ReadPng(std::span<const uint8_t> data, bool infoOnly, Decoded* out);
Status ReadJpeg(std::span<const uint8_t> data, bool infoOnly, Decoded* out);
Status ReadIco(std::span<const uint8_t> data, bool infoOnly, Decoded* out);  // the largest picture

// A device-independent bitmap inside an icon: the XOR picture with its AND mask, as A8R8G8B8.
Status ReadIconDib(std::span<const uint8_t> data, const IconDecodeOptions& options, Surface* out);
// Plausibility tests used to recognise files without a magic number.
bool LooksLikeTga(std::span<const uint8_t> data);
bool LooksLikeDib(std::span<const uint8_t> data);
bool LooksLikeIco(std::span<const uint8_t> data);

// ---- Writers -------------------------------------------------------------------------------
Status WriteBmp(ConstSurfaceView src, std::vector<uint8_t>* out);
Status WriteDds(const Image& image, std::vector<uint8_t>* out);
Status WritePng(ConstSurfaceView src, std::vector<uint8_t>* out);
Status WriteJpeg(ConstSurfaceView src, int quality, std::vector<uint8_t>* out);

}  // namespace korvo::imaging::detail
