// Pixel formats of the imaging service: channel layouts, sizes of rows and surfaces, expansion
// to and packing from the A8R8G8B8 working form, DXT encoding through libsquish's fit (or the fast
// encoder of dxt.cpp) and decoding by dxt.cpp, and whole-surface conversion.
#include <squish.h>

#include <algorithm>
#include <cstdio>

#include "platform/imaging/imaging_internal.h"

namespace korvo::imaging {

using namespace gfx;

namespace detail {

namespace {
// Each row gives bits per pixel, the masks of red, green, blue and alpha within the little-endian
// pixel value, a luminance flag and the byte used for absent colour channels. Luminance formats
// keep their grey level in the red mask, and a zero alpha mask reads as opaque. Both lookups below
// return the first matching row, so order decides between rows that match equally.
const PixelLayout Layouts[] = {
    {FmtA8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
    {FmtX8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {FmtR8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {FmtR5G6B5, 16, 0xF800, 0x07E0, 0x001F, 0},
    {FmtX1R5G5B5, 16, 0x7C00, 0x03E0, 0x001F, 0},
    {FmtA1R5G5B5, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {FmtA4R4G4B4, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
    {FmtX4R4G4B4, 16, 0x0F00, 0x00F0, 0x000F, 0},
    {FmtR3G3B2, 8, 0xE0, 0x1C, 0x03, 0},
    {FmtA8R3G3B2, 16, 0xE0, 0x1C, 0x03, 0xFF00},
    {FmtA8, 8, 0, 0, 0, 0xFF},
    {FmtL8, 8, 0xFF, 0, 0, 0, true},
    {FmtA8L8, 16, 0xFF, 0, 0, 0xFF00, true},
    {FmtA4L4, 8, 0x0F, 0, 0, 0xF0, true},
    {FmtL16, 16, 0xFFFF, 0, 0, 0, true},
    {FmtA8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u},
    {FmtX8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {FmtA2R10G10B10, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u},
    {FmtA2B10G10R10, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u},
    // Two-channel formats read with blue at full, as the device samples them.
    {FmtG16R16, 32, 0xFFFF, 0xFFFF0000u, 0, 0, false, 0xFF},
};

// Position of the lowest set bit: 0x07E0 gives 5. The test on the mask itself ends the loop for a
// zero mask, which gives 0.
int Shift(uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}

// A channel value scaled to 8 bits with rounding.
inline uint32_t ToByte(uint32_t value, uint32_t mask) {
    // An absent channel has no range to scale by; going on would divide by a zero maximum.
    if (!mask) return 0;
    int s = Shift(mask);
    uint64_t max = uint64_t(mask) >> s;
    uint64_t v = (uint64_t(value & mask) >> s);
    // Adding half the maximum rounds to nearest. With mask 0x7C00 the maximum is 31, so a stored
    // 16 becomes (16 * 255 + 15) / 31 = 132.
    return uint32_t((v * 255 + max / 2) / max);
}
// The inverse of ToByte, giving the channel already shifted to its place in the pixel. With mask
// 0x7C00 a byte of 132 becomes (132 * 31 + 127) / 255 = 16, the value ToByte started from, so
// reading and writing back keeps a 5-bit channel.
inline uint32_t FromByte(uint32_t byte, uint32_t mask) {
    if (!mask) return 0;
    int s = Shift(mask);
    uint64_t max = uint64_t(mask) >> s;
    return uint32_t(((uint64_t(byte) * max + 127) / 255) << s) & mask;
}
// Grey by the Rec. 709 weights, in integers summing to 256.
inline uint32_t Luma(uint32_t argb) {
    // The 128 is half of the divisor 256, for rounding. As the weights sum to 256, equal channels
    // come back unchanged: 200, 200, 200 gives (200 * 256 + 128) >> 8 = 200, so grey pictures do
    // not drift when packed again.
    return (((argb >> 16) & 0xFF) * 54 + ((argb >> 8) & 0xFF) * 183 + (argb & 0xFF) * 19 + 128) >> 8;
}
}  // namespace

// The pointer goes into the static table, so nobody frees it. DXT formats have no row and give
// null just like unknown ones; callers test IsCompressed first or check for null.
const PixelLayout* LayoutOf(uint32_t format) {
    for (const auto& l : Layouts)
        if (l.format == format) return &l;
    return nullptr;
}

// All masks must match exactly. Rows with a fill value for absent channels are passed over, since
// masks alone cannot tell that such a fill is wanted; the masks of FmtG16R16 therefore give
// FmtUnknown.
uint32_t FormatFromMasks(int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a, bool luminance) {
    for (const auto& l : Layouts)
        if (l.bits == bits && l.r == r && l.g == g && l.b == b && l.a == a && l.luminance == luminance &&
            l.missingColour == 0)
            return l.format;
    return FmtUnknown;
}

uint32_t ExpandPixel(const PixelLayout& l, uint32_t v) {
    uint32_t a = l.a ? ToByte(v, l.a) : 0xFF;
    if (l.luminance) {
        uint32_t y = ToByte(v, l.r);
        return a << 24 | y << 16 | y << 8 | y;
    }
    // A channel without a mask takes the fill value of the row. A FmtG16R16 pixel of 0 thus
    // expands to 0xFF0000FF: opaque, red and green at 0, blue at full.
    uint32_t r = l.r ? ToByte(v, l.r) : l.missingColour;
    uint32_t g = l.g ? ToByte(v, l.g) : l.missingColour;
    uint32_t b = l.b ? ToByte(v, l.b) : l.missingColour;
    return a << 24 | r << 16 | g << 8 | b;
}

// The three common layouts have short paths that give what ExpandPixel would, without a scaling
// division for each channel. `dst` must have room for `count` pixels.
void DecodeRow(const PixelLayout& l, const uint8_t* src, int count, uint32_t* dst) {
    if (l.format == FmtA8R8G8B8) {
        std::memcpy(dst, src, size_t(count) * 4);
        return;
    }
    if (l.format == FmtX8R8G8B8) {
        for (int i = 0; i < count; ++i) {
            uint32_t v;
            // Copied through memcpy because a row may start at any byte address.
            std::memcpy(&v, src + size_t(i) * 4, 4);
            // The unused byte of the source can hold anything, so alpha is forced to opaque here.
            dst[i] = v | 0xFF000000u;
        }
        return;
    }
    if (l.format == FmtR8G8B8) {
        // Blue, green, red in memory; no alpha: opaque.
        for (int i = 0; i < count; ++i, src += 3)
            dst[i] = 0xFF000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
        return;
    }
    // Whole bytes per pixel: the table's depths are 8, 16, 24 and 32 bits.
    int bytes = l.bits / 8;
    for (int i = 0; i < count; ++i) dst[i] = ExpandPixel(l, ReadPixelValue(src + size_t(i) * bytes, bytes));
}

namespace {
// FromByte gives 0 for a zero mask, so unused bits and absent channels are written as 0. Luminance
// formats weigh the three colours into one level and store it through the red mask.
uint32_t PackPixel(const PixelLayout& l, uint32_t argb) {
    uint32_t v = FromByte(argb >> 24, l.a);
    if (l.luminance) return v | FromByte(Luma(argb), l.r);
    return v | FromByte((argb >> 16) & 0xFF, l.r) | FromByte((argb >> 8) & 0xFF, l.g) |
           FromByte(argb & 0xFF, l.b);
}

int SquishFlags(uint32_t format) {
    switch (format) {
        case FmtDXT1:
            return squish::kDxt1;
        case FmtDXT2:
        case FmtDXT3:
            return squish::kDxt3;
        // DXT4 and DXT5 end here. DXT2 shares the block layout of DXT3 and DXT4 that of DXT5; the
        // difference is in the colours, see Premultiplied.
        default:
            return squish::kDxt5;
    }
}
// Formats whose colour is stored already multiplied by alpha.
bool Premultiplied(uint32_t format) { return format == FmtDXT2 || format == FmtDXT4; }
size_t BlockBytes(uint32_t format) { return format == FmtDXT1 ? 8 : 16; }

// A negative pitch, for rows stored bottom-up, is accepted as long as its size covers one row.
// Formats of unknown depth fail because RowBytes gives 0 for them.
bool ValidView(ConstSurfaceView v) {
    return v.bits && v.width > 0 && v.height > 0 && RowBytes(v.format, v.width) > 0 &&
           size_t(v.pitch < 0 ? -v.pitch : v.pitch) >= RowBytes(v.format, v.width);
}
}  // namespace

void EncodeRow(const PixelLayout& l, const uint32_t* src, int count, uint8_t* dst) {
    if (l.format == FmtA8R8G8B8 || l.format == FmtX8R8G8B8) {
        // For X8R8G8B8 the alpha of the working pixel lands in the unused byte as it is; DecodeRow
        // overwrites it when the row is read back.
        std::memcpy(dst, src, size_t(count) * 4);
        return;
    }
    if (l.format == FmtR8G8B8) {
        for (int i = 0; i < count; ++i, dst += 3) {
            dst[0] = uint8_t(src[i]);
            dst[1] = uint8_t(src[i] >> 8);
            dst[2] = uint8_t(src[i] >> 16);
        }
        return;
    }
    int bytes = l.bits / 8;
    for (int i = 0; i < count; ++i) {
        uint32_t v = PackPixel(l, src[i]);
        // Lowest byte first, one at a time, so the destination needs no alignment.
        for (int k = 0; k < bytes; ++k) dst[size_t(i) * bytes + k] = uint8_t(v >> (8 * k));
    }
}

// `pixels` is packed with no gap between rows, while `blockPitch` is the distance in bytes between
// rows of blocks. Sizes that are not multiples of 4 are rounded up to whole blocks, and a 16-bit
// mask tells the encoder which of the block's pixels exist.
void CompressBlocks(const uint32_t* pixels, int width, int height, uint32_t format, uint8_t* blocks,
                    ptrdiff_t blockPitch, bool fast) {
    if (fast) {
        for (int by = 0; by < (height + 3) / 4; ++by) {
            const int rows = std::min(4, height - by * 4);
            for (int bx = 0; bx < (width + 3) / 4; ++bx) {
                const int columns = std::min(4, width - bx * 4);
                // Zeroed so that the pixels beyond the picture's edge have a defined value; the
                // mask leaves them out.
                uint32_t argb[16] = {};
                for (int py = 0; py < rows; ++py)
                    std::memcpy(argb + py * 4, pixels + size_t(by * 4 + py) * width + bx * 4,
                                size_t(columns) * 4);
                // A corner block with 2 columns and 2 rows has the row mask 3 and the block mask
                // 0x33: bits 0, 1, 4 and 5.
                const int rowMask = (1 << columns) - 1;
                int mask = 0;
                for (int py = 0; py < rows; ++py) mask |= rowMask << (4 * py);
                EncodeDxtBlockFast(argb, mask, format, blocks + by * blockPitch + bx * BlockBytes(format));
            }
        }
        return;
    }
    int flags = SquishFlags(format);
    bool premultiply = Premultiplied(format);
    for (int by = 0; by < (height + 3) / 4; ++by) {
        for (int bx = 0; bx < (width + 3) / 4; ++bx) {
            // squish takes bytes in the order red, green, blue, alpha, so the working pixels are
            // taken apart instead of copied.
            uint8_t rgba[64] = {};
            int mask = 0;
            for (int py = 0; py < 4; ++py) {
                for (int px = 0; px < 4; ++px) {
                    int x = bx * 4 + px, y = by * 4 + py;
                    if (x >= width || y >= height) continue;
                    uint32_t c = pixels[size_t(y) * width + x];
                    uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                    // Rounded to nearest: red 200 at alpha 128 is stored as (25600 + 127) / 255 =
                    // 100.
                    if (premultiply)
                        r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
                    uint8_t* o = rgba + 4 * (py * 4 + px);
                    o[0] = uint8_t(r), o[1] = uint8_t(g), o[2] = uint8_t(b), o[3] = uint8_t(a);
                    mask |= 1 << (py * 4 + px);
                }
            }
            squish::CompressMasked(rgba, mask, blocks + by * blockPitch + bx * BlockBytes(format), flags);
        }
    }
}

// The reverse of CompressBlocks, with the same packed `pixels` and block pitch. Exactly width x
// height pixels are written.
void DecompressBlocks(const uint8_t* blocks, ptrdiff_t blockPitch, int width, int height, uint32_t format,
                      uint32_t* pixels) {
    for (int by = 0; by < (height + 3) / 4; ++by) {
        for (int bx = 0; bx < (width + 3) / 4; ++bx) {
            // A block is decoded whole even at the edge, so it goes to a local array first and
            // only the part inside the picture is copied on.
            uint32_t px[16];
            DecodeDxtBlock(blocks + by * blockPitch + bx * BlockBytes(format), format, px);
            for (int py = 0; py < 4; ++py) {
                const int y = by * 4 + py;
                if (y >= height) break;
                for (int qx = 0; qx < 4; ++qx) {
                    const int x = bx * 4 + qx;
                    if (x >= width) break;
                    pixels[size_t(y) * width + x] = px[py * 4 + qx];
                }
            }
        }
    }
}

// `out` receives the rectangle alone, packed with a row length of its width. It is left untouched
// when a check fails.
Status DecodeRect(ConstSurfaceView src, const Rect& rect, Argb* out) {
    if (!ValidView(src)) return Status::Fail("invalid source surface");
    if (!IsConvertibleFormat(src.format))
        return Status::Fail("cannot read pixels of format " + FormatName(src.format));
    // Empty and reversed rectangles are refused too, so the sizes below are positive.
    if (rect.left < 0 || rect.top < 0 || rect.right > src.width || rect.bottom > src.height ||
        rect.width() <= 0 || rect.height() <= 0)
        return Status::Fail("source rectangle outside the surface");
    int w = rect.width(), h = rect.height();
    // Every row of the rectangle is written below.
    out->clear();
    out->resize(size_t(w) * h);
    if (IsCompressed(src.format)) {
        // Decode the block rows that the rectangle touches, then cut the rectangle out.
        int bx0 = rect.left / 4, by0 = rect.top / 4;
        int bx1 = (rect.right + 3) / 4, by1 = (rect.bottom + 3) / 4;
        // For left 5 and right 10, blocks 1 and 2 are decoded: bw is 8 and the cut starts at
        // column 1 of the temporary. Whole blocks are decoded even where they reach past the
        // surface's edge, as they are stored whole.
        int bw = (bx1 - bx0) * 4, bh = (by1 - by0) * 4;
        Argb tmp(size_t(bw) * bh);
        // For compressed surfaces the pitch counts rows of blocks, hence by0 and not the pixel
        // row.
        const uint8_t* first = src.bits + by0 * src.pitch + bx0 * BlockBytes(src.format);
        DecompressBlocks(first, src.pitch, bw, bh, src.format, tmp.data());
        for (int y = 0; y < h; ++y)
            std::memcpy(out->data() + size_t(y) * w,
                        tmp.data() + size_t(rect.top - by0 * 4 + y) * bw + (rect.left - bx0 * 4),
                        size_t(w) * 4);
        return Status::Ok();
    }
    // Not null here: a convertible format is either compressed, handled above, or in the table.
    const PixelLayout& l = *LayoutOf(src.format);
    for (int y = 0; y < h; ++y)
        DecodeRow(l, src.bits + (rect.top + y) * src.pitch + size_t(rect.left) * (l.bits / 8), w,
                  out->data() + size_t(y) * w);
    return Status::Ok();
}

// `pixels` holds the rectangle alone, packed as DecodeRect gives it. The destination is written in
// place.
Status EncodeRect(const uint32_t* pixels, SurfaceView dst, const Rect& rect, bool fastDxt) {
    if (!ValidView(dst)) return Status::Fail("invalid destination surface");
    if (!IsConvertibleFormat(dst.format))
        return Status::Fail("cannot write pixels of format " + FormatName(dst.format));
    if (rect.left < 0 || rect.top < 0 || rect.right > dst.width || rect.bottom > dst.height ||
        rect.width() <= 0 || rect.height() <= 0)
        return Status::Fail("destination rectangle outside the surface");
    int w = rect.width(), h = rect.height();
    if (IsCompressed(dst.format)) {
        // Whole blocks are re-encoded: read back the covered blocks (clipped to the surface), lay
        // the new pixels over them and compress them again.
        int bx0 = rect.left / 4, by0 = rect.top / 4;
        int bx1 = (rect.right + 3) / 4, by1 = (rect.bottom + 3) / 4;
        // Clipping keeps pixels outside the surface out of the encoder's masks. On a surface 10
        // wide, a rectangle from 5 to 10 touches blocks 1 and 2, and areaW is min(12, 10) - 4 = 6.
        int areaW = std::min(bx1 * 4, dst.width) - bx0 * 4, areaH = std::min(by1 * 4, dst.height) - by0 * 4;
        Argb area(size_t(areaW) * areaH);
        uint8_t* first = dst.bits + by0 * dst.pitch + bx0 * BlockBytes(dst.format);
        bool covers = rect.left == bx0 * 4 && rect.top == by0 * 4 && w == areaW && h == areaH;
        // Without this the pixels that share a block with the rectangle but lie outside it would
        // turn to zero. When the rectangle fills the area, the old contents are not needed and
        // decoding is skipped.
        if (!covers) DecompressBlocks(first, dst.pitch, areaW, areaH, dst.format, area.data());
        for (int y = 0; y < h; ++y)
            std::memcpy(area.data() + size_t(rect.top - by0 * 4 + y) * areaW + (rect.left - bx0 * 4),
                        pixels + size_t(y) * w, size_t(w) * 4);
        // The area starts on a block boundary, so its blocks fall exactly on those of the surface.
        CompressBlocks(area.data(), areaW, areaH, dst.format, first, dst.pitch, fastDxt);
        return Status::Ok();
    }
    const PixelLayout& l = *LayoutOf(dst.format);
    for (int y = 0; y < h; ++y)
        EncodeRow(l, pixels + size_t(y) * w, w,
                  dst.bits + (rect.top + y) * dst.pitch + size_t(rect.left) * (l.bits / 8));
    return Status::Ok();
}

namespace {

Status CheckSizeWithin(int64_t width, int64_t height, int64_t maxPixels) {
    if (width <= 0 || height <= 0) return Status::Fail("picture has no pixels");
    // The sides are tested first, so the product is formed only from values within MaxImageSide.
    if (width > MaxImageSide || height > MaxImageSide || width * height > maxPixels)
        return Status::Fail("picture too large (" + std::to_string(width) + " x " + std::to_string(height) +
                            ")");
    return Status::Ok();
}

}  // namespace

// The fixed limit, used when surfaces and images are allocated. It ignores SetPictureSizeLimit,
// which acts through CheckPictureSize only.
Status CheckSize(int64_t width, int64_t height) { return CheckSizeWithin(width, height, MaxImagePixels); }

Status CheckPictureSize(int64_t width, int64_t height) {
    return CheckSizeWithin(width, height, PictureSizeLimit());
}

std::string FormatName(uint32_t format) {
    // Codes with a non-zero top byte are taken as four characters, lowest byte first: 0x31545844
    // gives DXT1. Smaller codes are printed as decimal numbers.
    if (format > 0xFFFFFF) {
        char s[5] = {char(format), char(format >> 8), char(format >> 16), char(format >> 24), 0};
        return s;
    }
    return std::to_string(format);
}

}  // namespace detail

using namespace detail;

namespace {
// Shared by the whole process and read anew at each CheckPictureSize call, so a change acts on
// later checks.
int64_t pictureSizeLimit = MaxImagePixels;
}  // namespace

void SetPictureSizeLimit(int64_t maxPixels) {
    // The limit can only be lowered from MaxImagePixels; zero, negative or larger values put that
    // maximum back.
    pictureSizeLimit = maxPixels >= 1 && maxPixels <= MaxImagePixels ? maxPixels : MaxImagePixels;
}

int64_t PictureSizeLimit() { return pictureSizeLimit; }

bool IsConvertibleFormat(uint32_t format) { return IsCompressed(format) || LayoutOf(format) != nullptr; }

bool HasAlpha(uint32_t format) {
    if (IsCompressed(format)) return true;  // DXT1 keeps one bit of alpha
    const PixelLayout* l = LayoutOf(format);
    return l && l->a != 0;
}

// For DXT this is the size of one row of blocks, not of pixels: a DXT1 width of 10 takes 3 blocks,
// 24 bytes. A result of 0 means no width or an unknown depth, and callers take it as a refusal.
size_t RowBytes(uint32_t format, int width) {
    if (width <= 0) return 0;
    if (IsCompressed(format)) return size_t((width + 3) / 4) * (format == FmtDXT1 ? 8 : 16);
    int bits = FormatBits(format);
    return bits ? (size_t(width) * bits + 7) / 8 : 0;
}

// Rows as the pitch counts them, so that the product with RowBytes is the whole size: 10 x 10 in
// DXT1 is 3 rows of 24 bytes, 72 in all.
int RowCount(uint32_t format, int height) {
    if (height <= 0) return 0;
    return IsCompressed(format) ? (height + 3) / 4 : height;
}

size_t SurfaceBytes(uint32_t format, int width, int height) {
    return RowBytes(format, width) * size_t(RowCount(format, height));
}

// Counts halvings down to 1 x 1, each side stopping at 1: 8 x 2, 4 x 1, 2 x 1, 1 x 1 gives 4.
int FullMipCount(int width, int height) {
    int n = 1;
    while (width > 1 || height > 1) width = std::max(1, width / 2), height = std::max(1, height / 2), ++n;
    return n;
}

bool Surface::Allocate(uint32_t f, int w, int h) {
    if (!AllocateUncleared(f, w, h)) return false;
    std::fill(bytes.begin(), bytes.end(), uint8_t(0));
    return true;
}

// The checks come before any field is changed, so a refused size or format leaves the surface as
// it was. The caller must write every byte before reading, as the contents are not set.
bool Surface::AllocateUncleared(uint32_t f, int w, int h) {
    if (!CheckSize(w, h) || RowBytes(f, w) == 0) return false;
    format = f;
    width = w;
    height = h;
    pitch = int(RowBytes(f, w));
    // Emptied first so that a resize that needs new storage has no old bytes to carry over.
    bytes.clear();
    bytes.resize(SurfaceBytes(f, w, h));
    return true;
}

bool Image::Allocate(uint32_t f, int w, int h, int lv, bool isCube, bool cleared) {
    if (!CheckSize(w, h) || RowBytes(f, w) == 0 || lv < 0) return false;
    int full = FullMipCount(w, h);
    format = f;
    width = w;
    height = h;
    // Zero asks for the full chain; a larger count than the chain has is cut to it.
    levels = lv == 0 ? full : std::min(lv, full);
    cube = isCube;
    surfaces.assign(size_t(Faces()) * levels, Surface{});
    for (int face = 0; face < Faces(); ++face)
        for (int l = 0; l < levels; ++l) {
            Surface& s = At(face, l);
            // Matches the halving in FullMipCount: an 8 x 2 image has a level 2 of 2 x 1, the
            // short side held at 1.
            const int lw = std::max(1, w >> l), lh = std::max(1, h >> l);
            if (!(cleared ? s.Allocate(f, lw, lh) : s.AllocateUncleared(f, lw, lh))) return false;
        }
    return true;
}

// Gives the first format that `accepts` agrees to, or FmtUnknown. `context` is only passed through
// to it.
uint32_t ClosestFormat(uint32_t format, bool (*accepts)(uint32_t, void*), void* context) {
    // Candidates in order of preference: keep the channels, then keep the precision.
    static const struct {
        uint32_t from;
        // Shorter lists leave zero-filled slots, which the loop below passes over as FmtUnknown.
        uint32_t to[6];
    } fallbacks[] = {
        {FmtR8G8B8, {FmtX8R8G8B8, FmtA8R8G8B8}},
        {FmtX8R8G8B8, {FmtA8R8G8B8, FmtR8G8B8}},
        {FmtA8R8G8B8, {FmtA8B8G8R8, FmtA4R4G4B4, FmtA1R5G5B5}},
        {FmtX8B8G8R8, {FmtX8R8G8B8, FmtA8R8G8B8}},
        {FmtA8B8G8R8, {FmtA8R8G8B8}},
        {FmtR5G6B5, {FmtX1R5G5B5, FmtX8R8G8B8, FmtA8R8G8B8}},
        {FmtX1R5G5B5, {FmtR5G6B5, FmtX8R8G8B8, FmtA8R8G8B8}},
        {FmtA1R5G5B5, {FmtA4R4G4B4, FmtA8R8G8B8}},
        {FmtA4R4G4B4, {FmtA8R8G8B8, FmtA1R5G5B5}},
        {FmtX4R4G4B4, {FmtR5G6B5, FmtX8R8G8B8, FmtA8R8G8B8}},
        {FmtR3G3B2, {FmtR5G6B5, FmtX8R8G8B8, FmtA8R8G8B8}},
        {FmtA8R3G3B2, {FmtA8R8G8B8}},
        {FmtL8, {FmtA8L8, FmtX8R8G8B8, FmtA8R8G8B8}},
        {FmtA8L8, {FmtA8R8G8B8}},
        {FmtA4L4, {FmtA8L8, FmtA8R8G8B8}},
        {FmtL16, {FmtL8, FmtX8R8G8B8}},
        {FmtA8, {FmtA8L8, FmtA8R8G8B8}},
        {FmtDXT1, {FmtA8R8G8B8}},
        {FmtDXT2, {FmtDXT3, FmtA8R8G8B8}},
        {FmtDXT3, {FmtA8R8G8B8}},
        {FmtDXT4, {FmtDXT5, FmtA8R8G8B8}},
        {FmtDXT5, {FmtA8R8G8B8}},
    };
    if (accepts(format, context)) return format;
    for (const auto& f : fallbacks) {
        if (f.from != format) continue;
        for (uint32_t to : f.to)
            if (to != FmtUnknown && accepts(to, context)) return to;
    }
    // Last resort for formats without a row above, such as FmtG16R16, or whose candidates were all
    // refused. It applies only when the pixels can be read, since the caller has to convert them.
    for (uint32_t last : {FmtA8R8G8B8, FmtX8R8G8B8})
        if (IsConvertibleFormat(format) && accepts(last, context)) return last;
    return FmtUnknown;
}

Status ConvertSurface(ConstSurfaceView src, uint32_t format, Surface* out) {
    // Built in a local and moved out at the end: a failure leaves `out` unchanged, and `src` may
    // be a view of `out` itself.
    Surface result;
    if (!result.Allocate(format, src.width, src.height))
        return Status::Fail("cannot make a surface of format " + FormatName(format));
    Status s = LoadSurfaceFromSurface(result.View(), nullptr, src, nullptr, FilterNone, 0);
    if (!s) return s;
    *out = std::move(result);
    return Status::Ok();
}

// Only the target format is checked here; whether the source can be read is left to the
// conversion.
Status CompressDxt(ConstSurfaceView argb, uint32_t dxtFormat, Surface* out) {
    if (!IsCompressed(dxtFormat)) return Status::Fail("not a DXT format: " + FormatName(dxtFormat));
    return ConvertSurface(argb, dxtFormat, out);
}

Status DecompressDxt(ConstSurfaceView dxt, Surface* argb) {
    if (!IsCompressed(dxt.format)) return Status::Fail("not a DXT surface: " + FormatName(dxt.format));
    return ConvertSurface(dxt, FmtA8R8G8B8, argb);
}

}  // namespace korvo::imaging
