// BMP and DIB files of the imaging service: every header version, 1/2/4/8-bit palettes, RLE4 and
// RLE8, 16/24/32-bit pixels with or without bit fields; the icon variant with its AND mask; and
// the BMP writer. Every size, offset and count is checked against the data.
#include <algorithm>

#include "platform/imaging/imaging_internal.h"

namespace korvo::imaging::detail {

using namespace gfx;

namespace {

enum : uint32_t { BiRgb = 0, BiRle8 = 1, BiRle4 = 2, BiBitfields = 3, BiAlphaBitfields = 6 };

struct DibHeader {
    uint32_t size = 0;
    int64_t width = 0, height = 0;  // height of the picture (half the stored one for icons)
    bool topDown = false;
    int bpp = 0;
    uint32_t compression = BiRgb;
    uint32_t colorsUsed = 0;
    uint32_t imageSize = 0;      // bytes of the pixel data as stated (0 for plain RGB pictures)
    int64_t storedColours = -1;  // palette entries the file stores when fewer than it declares
    uint32_t rMask = 0, gMask = 0, bMask = 0, aMask = 0;
    bool core = false;       // 12-byte header: 3-byte palette entries
    size_t afterHeader = 0;  // offset of what follows the header and its masks
};

Status ParseDibHeader(std::span<const uint8_t> data, size_t at, bool icon, DibHeader* h) {
    ByteReader r(data);
    if (!r.Seek(at)) return Status::Fail("bitmap header missing");
    h->size = r.U32();
    if (r.failed()) return Status::Fail("bitmap header truncated");
    if (h->size != 12 && (h->size < 16 || h->size > 4096)) return Status::Fail("unknown bitmap header size");
    if (at + h->size > data.size()) return Status::Fail("bitmap header truncated");
    // Fields past the header's own size read as zero.
    uint8_t hdr[124] = {};
    std::memcpy(hdr, data.data() + at, std::min<size_t>(h->size, sizeof hdr));
    ByteReader f(std::span<const uint8_t>(hdr, sizeof hdr));
    f.Skip(4);
    int64_t storedHeight;
    if (h->size == 12) {
        h->core = true;
        h->width = f.U16();
        storedHeight = int16_t(f.U16());
        f.U16();
        h->bpp = f.U16();
    } else {
        h->width = f.I32();
        storedHeight = f.I32();
        f.U16();
        h->bpp = f.U16();
        h->compression = f.U32();
        h->imageSize = f.U32();
        f.Skip(8);
        h->colorsUsed = f.U32();
        f.U32();
        h->rMask = f.U32(), h->gMask = f.U32(), h->bMask = f.U32(), h->aMask = f.U32();
        if (h->size < 52) h->rMask = h->gMask = h->bMask = 0;
        if (h->size < 56) h->aMask = 0;
        // OS/2 2.x headers use compression 3 and 4 for Huffman and RLE24, which are not read.
        if (h->size != 40 && h->size < 52 && (h->compression == 3 || h->compression == 4))
            return Status::Fail("unsupported OS/2 bitmap compression");
    }
    h->afterHeader = at + h->size;
    if (h->size == 40 && (h->compression == BiBitfields || h->compression == BiAlphaBitfields)) {
        // The masks follow a plain info header.
        ByteReader m(data);
        m.Seek(h->afterHeader);
        h->rMask = m.U32(), h->gMask = m.U32(), h->bMask = m.U32();
        if (h->compression == BiAlphaBitfields) h->aMask = m.U32();
        if (m.failed()) return Status::Fail("bitmap masks truncated");
        h->afterHeader = m.pos();
    }
    if (storedHeight < 0) h->topDown = true, storedHeight = -storedHeight;
    if (icon) storedHeight /= 2;
    h->height = storedHeight;
    if (Status s = CheckPictureSize(h->width, h->height); !s) return s;
    switch (h->bpp) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return Status::Fail("unsupported bitmap depth " + std::to_string(h->bpp));
    }
    switch (h->compression) {
        case BiRgb:
            break;
        case BiRle8:
            if (h->bpp != 8) return Status::Fail("RLE8 bitmap not 8-bit");
            break;
        case BiRle4:
            if (h->bpp != 4) return Status::Fail("RLE4 bitmap not 4-bit");
            break;
        case BiBitfields:
        case BiAlphaBitfields:
            if (h->bpp != 16 && h->bpp != 32) return Status::Fail("bit-field bitmap not 16 or 32-bit");
            break;
        default:
            return Status::Fail("unsupported bitmap compression " + std::to_string(h->compression));
    }
    if ((h->compression == BiRle8 || h->compression == BiRle4) && h->topDown)
        return Status::Fail("top-down RLE bitmap");
    if (h->compression == BiRgb) h->aMask = 0;
    return Status::Ok();
}

size_t PaletteEntries(const DibHeader& h) {
    if (h.bpp > 8) return 0;
    if (h.storedColours >= 0) return size_t(h.storedColours);
    return h.colorsUsed ? h.colorsUsed : size_t(1) << h.bpp;
}

size_t PaletteEntryBytes(const DibHeader& h) { return h.core ? 3 : 4; }

// The palette as A8R8G8B8 (opaque); at most 256 entries are read, a shorter file fails.
Status ReadPalette(std::span<const uint8_t> data, const DibHeader& h, std::vector<uint32_t>* palette) {
    size_t n = std::min<size_t>(PaletteEntries(h), 256);
    size_t entry = PaletteEntryBytes(h);
    ByteReader r(data);
    r.Seek(h.afterHeader);
    const uint8_t* p = r.Take(n * entry);
    if (!p) return Status::Fail("bitmap palette truncated");
    palette->assign(256, 0xFF000000u);
    for (size_t i = 0; i < n; ++i)
        (*palette)[i] =
            0xFF000000u | uint32_t(p[i * entry + 2]) << 16 | uint32_t(p[i * entry + 1]) << 8 | p[i * entry];
    return Status::Ok();
}

// Where decoded run-length pixels go: the picture's rows (the stored bottom row is the picture's
// last) as palette colours. The runs only move forward through the stored rows, so the picture is
// written in one pass: each run or stretch straight into its row, and every pixel the runs step
// over (a delta, an end of line or of the bitmap) with the colour of index 0, in bulk.
class RlePicture {
  public:
    RlePicture(Surface* s, const std::vector<uint32_t>& palette)
        : s_(s), palette_(palette), w_(s->width), ht_(s->height), background_(size_t(w_), palette[0]) {}

    // Pixels x.. of stored row y from index(i) for i in 0..count (the caller keeps x + count
    // within the row).
    template <class Index>
    void Put(int y, int x, int count, Index index) {
        FillTo(int64_t(y) * w_ + x);
        uint32_t* row = Row(y) + x;
        for (int i = 0; i < count; ++i) row[i] = palette_[index(i)];
        done_ = int64_t(y) * w_ + x + count;
    }
    // A run of one colour (RLE8, or RLE4 whose two indices are equal).
    void Run(int y, int x, int count, int index) {
        FillTo(int64_t(y) * w_ + x);
        std::fill_n(Row(y) + x, count, palette_[index]);
        done_ = int64_t(y) * w_ + x + count;
    }
    // Index 0 up to the end of the picture.
    void Finish() { FillTo(int64_t(ht_) * w_); }

  private:
    uint32_t* Row(int storedY) { return reinterpret_cast<uint32_t*>(s_->Row(ht_ - 1 - storedY)); }
    // Index 0 from the last pixel written up to stored position `to` (row * width + column).
    void FillTo(int64_t to) {
        while (done_ < to) {
            const int y = int(done_ / w_), x = int(done_ % w_);
            const int n = int(std::min<int64_t>(w_ - x, to - done_));
            std::memcpy(Row(y) + x, background_.data(), size_t(n) * 4);
            done_ += n;
        }
    }

    Surface* s_;
    const std::vector<uint32_t>& palette_;
    int w_, ht_;
    std::vector<uint32_t> background_;  // one row of index 0
    int64_t done_ = 0;                  // stored pixels written so far, in stored order
};

// Walks run-length pixels (bottom-up row order, like the stored rows); with `picture` it also
// writes them there. Without it the runs are only walked: a few bytes of runs can stand for a
// picture of any size (an end of bitmap leaves the rest of it at index 0), so the picture is
// taken once the runs are known to be whole. Pixels that runs put past the end of a row are
// dropped.
Status DecodeRle(std::span<const uint8_t> data, size_t offset, const DibHeader& h, RlePicture* picture) {
    const int w = int(h.width), ht = int(h.height);
    ByteReader r(data);
    if (!r.Seek(offset)) return Status::Fail("bitmap pixel data missing");
    const bool four = h.compression == BiRle4;
    // A column past the row's end stands for every such column: x stays at most w.
    int x = 0, y = 0;
    auto inRow = [&](int count) { return std::min(count, w - x); };
    while (y < ht) {
        if (r.left() < 2) {
            // Files that stop after the last row without an end marker are complete.
            if (y >= ht - 1 && (x >= w || x == 0)) break;
            return Status::Fail("RLE bitmap truncated");
        }
        const int count = r.U8(), value = r.U8();
        if (count > 0) {
            if (picture && x < w) {
                const int hi = four ? value >> 4 : value, lo = four ? value & 0xF : value;
                if (hi == lo || inRow(count) == 1)
                    picture->Run(y, x, inRow(count), hi);
                else
                    picture->Put(y, x, inRow(count), [&](int i) { return (i & 1) ? lo : hi; });
            }
            x = std::min(w, x + count);
            continue;
        }
        if (value == 0) {
            x = 0, ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            const int dx = r.U8(), dy = r.U8();
            if (r.failed()) return Status::Fail("RLE bitmap truncated");
            x = std::min(w, x + dx), y += dy;
        } else {
            const size_t bytes = four ? (size_t(value) + 1) / 2 : size_t(value);
            const uint8_t* p = r.Take((bytes + 1) & ~size_t(1));
            if (!p) return Status::Fail("RLE bitmap truncated");
            if (picture && x < w) {
                if (four)
                    picture->Put(y, x, inRow(value),
                                 [&](int i) { return (i & 1) ? p[i / 2] & 0xF : p[i / 2] >> 4; });
                else
                    picture->Put(y, x, inRow(value), [&](int i) { return p[i]; });
            }
            x = std::min(w, x + value);
        }
    }
    if (picture) picture->Finish();
    return Status::Ok();
}

// The channel masks in force: plain RGB bitmaps (and bit fields left empty) use the defaults.
PixelLayout LayoutOfDib(const DibHeader& h) {
    PixelLayout l{FmtUnknown, h.bpp, h.rMask, h.gMask, h.bMask, h.aMask};
    if (h.compression == BiRgb || (l.r | l.g | l.b) == 0) {
        if (h.bpp == 16) l.r = 0x7C00, l.g = 0x03E0, l.b = 0x001F;
        if (h.bpp == 24 || h.bpp == 32) l.r = 0xFF0000, l.g = 0xFF00, l.b = 0xFF;
    }
    return l;
}

// The format the bitmap's pixels decode to: palettes expanded to X8R8G8B8, known bit-field
// layouts kept, other layouts expanded to A8R8G8B8 or X8R8G8B8.
uint32_t OwnFormat(const DibHeader& h) {
    if (h.bpp <= 8) return FmtX8R8G8B8;
    if (h.bpp == 24) return FmtR8G8B8;
    PixelLayout l = LayoutOfDib(h);
    uint32_t f = FormatFromMasks(h.bpp, l.r, l.g, l.b, l.a, false);
    if (f != FmtUnknown) return f;
    return l.a ? FmtA8R8G8B8 : FmtX8R8G8B8;
}

// Decodes the pixels of a parsed header starting at `offset` into a surface in the bitmap's own
// format (palette pictures as X8R8G8B8). With `iconOptions` the format is always A8R8G8B8 and,
// unless 32-bit pixels carry their own alpha, the AND mask after the pixels sets the alpha.
Status DecodeDib(std::span<const uint8_t> data, const DibHeader& h, size_t offset,
                 const IconDecodeOptions* iconOptions, Surface* out) {
    const bool icon = iconOptions != nullptr;
    int w = int(h.width), ht = int(h.height);
    std::vector<uint32_t> palette;
    if (h.bpp <= 8)
        if (Status s = ReadPalette(data, h, &palette); !s) return s;

    PixelLayout custom = LayoutOfDib(h);
    // Icons keep alpha in the fourth byte of 32-bit pixels even without bit fields.
    if (icon && h.bpp == 32 && custom.a == 0) custom.a = 0xFF000000u;
    uint32_t own = icon ? uint32_t(FmtA8R8G8B8) : OwnFormat(h);
    bool keepBytes = !icon && (own == FmtR8G8B8 ||
                               own == FormatFromMasks(h.bpp, custom.r, custom.g, custom.b, custom.a, false));
    // The pixel data is checked before the picture is taken: a header alone may claim 256 MB.
    size_t stride = ((size_t(w) * h.bpp + 31) / 32) * 4;
    size_t rowBytes = (size_t(w) * h.bpp + 7) / 8;
    size_t end = offset;
    const bool rle = h.compression == BiRle8 || h.compression == BiRle4;
    if (rle) {
        if (Status st = DecodeRle(data, offset, h, nullptr); !st) return st;
    } else {
        // The last row may go without its padding.
        if (offset > data.size() || stride * (ht - 1) + rowBytes > data.size() - offset)
            return Status::Fail("bitmap pixel data truncated");
        end = offset + stride * ht;
    }
    // An icon's pixels without alpha of their own take it from the AND mask behind them (none
    // follows run-length pixels): a picture whose mask is not there is refused before it is taken.
    const size_t maskStride = ((size_t(w) + 31) / 32) * 4;
    const bool haveMask =
        h.compression == BiRgb && end <= data.size() && maskStride * ht <= data.size() - end;
    if (icon && !haveMask && h.bpp != 32) return Status::Fail("icon mask truncated");
    // Every row is written whole below: the picture is not cleared first.
    Surface s;
    if (!s.AllocateUncleared(own, w, ht)) return Status::Fail("cannot hold the bitmap");
    if (rle) {
        RlePicture picture(&s, palette);
        if (Status st = DecodeRle(data, offset, h, &picture); !st) return st;
    } else {
        std::vector<uint32_t> row(w);
        for (int y = 0; y < ht; ++y) {
            const int stored = h.topDown ? y : ht - 1 - y;
            const uint8_t* src = data.data() + offset + stride * stored;
            uint8_t* dst = s.Row(y);
            if (h.bpp <= 8) {
                uint32_t* px = reinterpret_cast<uint32_t*>(dst);
                if (h.bpp == 8) {
                    for (int x = 0; x < w; ++x) px[x] = palette[src[x]];
                } else {
                    const int mask = (1 << h.bpp) - 1;
                    for (int x = 0; x < w; ++x) {
                        const size_t bit = size_t(x) * h.bpp;
                        px[x] = palette[(src[bit / 8] >> (8 - h.bpp - bit % 8)) & mask];
                    }
                }
            } else if (keepBytes) {
                std::memcpy(dst, src, rowBytes);
            } else {
                DecodeRow(custom, src, w, row.data());
                std::memcpy(dst, row.data(), size_t(w) * 4);
            }
        }
    }

    if (icon) {
        uint32_t* px = reinterpret_cast<uint32_t*>(s.bytes.data());
        bool alpha = false;
        if (h.bpp == 32)
            for (size_t i = 0; i < size_t(w) * ht && !alpha; ++i) alpha = (px[i] >> 24) != 0;
        // Pixels with their own alpha say it all; the mask is for pictures without.
        if (!alpha) {
            for (int y = 0; y < ht; ++y) {
                int stored = h.topDown ? y : ht - 1 - y;
                const uint8_t* m = haveMask ? data.data() + end + maskStride * stored : nullptr;
                for (int x = 0; x < w; ++x) {
                    uint32_t& p = px[size_t(y) * w + x];
                    p |= 0xFF000000u;
                    if (m && ((m[x / 8] >> (7 - x % 8)) & 1))
                        p = iconOptions->inversionAsBlack && (p & 0x00FFFFFFu) ? 0xFF000000u : 0u;
                }
            }
        }
    }
    *out = std::move(s);
    return Status::Ok();
}

Status Finish(const DibHeader& h, FileFormat type, bool infoOnly, std::span<const uint8_t> data,
              size_t offset, Decoded* out) {
    SetSingleInfo(out, type, OwnFormat(h), int(h.width), int(h.height));
    if (infoOnly) return Status::Ok();
    Surface s;
    if (Status st = DecodeDib(data, h, offset, nullptr, &s); !st) return st;
    SetSinglePicture(out, std::move(s));
    return Status::Ok();
}

size_t PixelsAfterPalette(const DibHeader& h) {
    return h.afterHeader + PaletteEntries(h) * PaletteEntryBytes(h);
}

// True when the pixel data starting at `at` lies within the file: the rows of a plain picture,
// the stated size of run-length data (any start inside the file when no size is stated).
bool PixelsFit(std::span<const uint8_t> data, const DibHeader& h, size_t at) {
    if (at >= data.size()) return false;
    const size_t left = data.size() - at;
    if (h.compression == BiRle8 || h.compression == BiRle4) return h.imageSize <= left;
    const size_t stride = ((size_t(h.width) * h.bpp + 31) / 32) * 4;
    const size_t rowBytes = (size_t(h.width) * h.bpp + 7) / 8;
    return stride * size_t(h.height - 1) + rowBytes <= left;
}

}  // namespace

Status ReadBmp(std::span<const uint8_t> data, bool infoOnly, Decoded* out) {
    ByteReader r(data);
    if (r.U8() != 'B' || r.U8() != 'M') return Status::Fail("not a BMP file");
    r.U32();
    r.U32();
    uint32_t offBits = r.U32();
    if (r.failed()) return Status::Fail("BMP file header truncated");
    DibHeader h;
    if (Status s = ParseDibHeader(data, 14, false, &h); !s) return s;
    // A zero offset is taken as "right after the palette", as some writers leave it.
    const size_t paletteEnd = PixelsAfterPalette(h);
    size_t offset = offBits ? offBits : paletteEnd;
    if (offset > data.size()) return Status::Fail("BMP pixel offset outside the file");
    if (offset < paletteEnd) {
        // The offset points into the headers or the palette. Either it is wrong and the pixels
        // follow the whole palette, or the file stores fewer palette entries than it declares and
        // the pixels start where it says: whichever way the pixels lie within the file.
        if (PixelsFit(data, h, paletteEnd)) {
            offset = paletteEnd;
        } else if (h.bpp <= 8 && offset >= h.afterHeader && PixelsFit(data, h, offset)) {
            h.storedColours = int64_t((offset - h.afterHeader) / PaletteEntryBytes(h));
        } else {
            return Status::Fail("BMP pixel offset inside its headers");
        }
    }
    return Finish(h, FileBmp, infoOnly, data, offset, out);
}

Status ReadDib(std::span<const uint8_t> data, bool infoOnly, Decoded* out) {
    DibHeader h;
    if (Status s = ParseDibHeader(data, 0, false, &h); !s) return s;
    return Finish(h, FileDib, infoOnly, data, PixelsAfterPalette(h), out);
}

Status ReadIconDib(std::span<const uint8_t> data, const IconDecodeOptions& options, Surface* out) {
    DibHeader h;
    if (Status s = ParseDibHeader(data, 0, true, &h); !s) return s;
    // Icon bitmaps are stored bottom row first (the height counts the colour and the mask rows)
    // in 1, 4, 8, 16, 24 or 32 bits.
    if (h.topDown) return Status::Fail("top-down icon bitmap");
    if (h.bpp == 2) return Status::Fail("unsupported icon depth 2");
    if (options.maxSide > 0 && (h.width > options.maxSide || h.height > options.maxSide))
        return Status::Fail("icon picture too large");
    return DecodeDib(data, h, PixelsAfterPalette(h), &options, out);
}

bool LooksLikeDib(std::span<const uint8_t> data) {
    ByteReader r(data);
    uint32_t size = r.U32();
    if (size != 12 && size != 40 && size != 52 && size != 56 && size != 64 && size != 108 && size != 124)
        return false;
    DibHeader h;
    return ParseDibHeader(data, 0, false, &h).ok();
}

Status WriteBmp(ConstSurfaceView src, std::vector<uint8_t>* out) {
    Argb px;
    if (Status s = DecodeRect(src, Rect{0, 0, src.width, src.height}, &px); !s) return s;
    bool alpha = HasAlpha(src.format);
    int w = src.width, h = src.height;
    size_t stride = alpha ? size_t(w) * 4 : (size_t(w) * 3 + 3) & ~size_t(3);
    uint32_t headerSize = alpha ? 108 : 40;
    uint32_t offset = 14 + headerSize;
    uint64_t fileSize = offset + stride * h;
    if (fileSize > 0xFFFFFFFFu) return Status::Fail("picture too large for a BMP file");
    std::vector<uint8_t>& o = *out;
    o.clear();
    o.reserve(size_t(fileSize));
    o.push_back('B');
    o.push_back('M');
    Put32(o, uint32_t(fileSize));
    Put32(o, 0);
    Put32(o, offset);
    Put32(o, headerSize);
    Put32(o, uint32_t(w));
    Put32(o, uint32_t(h));  // bottom-up
    Put16(o, 1);
    Put16(o, alpha ? 32 : 24);
    Put32(o, alpha ? BiBitfields : BiRgb);
    Put32(o, uint32_t(stride * h));
    Put32(o, 2835);  // 72 dots per inch
    Put32(o, 2835);
    Put32(o, 0);
    Put32(o, 0);
    if (alpha) {
        Put32(o, 0x00FF0000);
        Put32(o, 0x0000FF00);
        Put32(o, 0x000000FF);
        Put32(o, 0xFF000000);
        Put32(o, 0x73524742);             // 'sRGB' colour space
        o.resize(o.size() + 36 + 12, 0);  // end points and gamma, unused for sRGB
    }
    for (int y = h - 1; y >= 0; --y) {
        const uint32_t* row = px.data() + size_t(y) * w;
        size_t start = o.size();
        for (int x = 0; x < w; ++x) {
            uint32_t p = row[x];
            o.push_back(uint8_t(p));
            o.push_back(uint8_t(p >> 8));
            o.push_back(uint8_t(p >> 16));
            if (alpha) o.push_back(uint8_t(p >> 24));
        }
        o.resize(start + stride, 0);
    }
    return Status::Ok();
}

}  // namespace korvo::imaging::detail
