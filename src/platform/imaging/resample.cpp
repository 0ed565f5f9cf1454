// Surface-to-surface copies of the imaging service: colour key, the none, point, linear,
// triangle and box filters, format conversion, and mip-chain filtering.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/imaging/imaging_internal.h"

namespace korvo::imaging {

using namespace gfx;
using namespace detail;

namespace {

// One destination pixel's source taps along an axis.
struct Taps {
    std::vector<int> first;  // per destination pixel: index into index/weight
    std::vector<int> count;
    std::vector<int> index;
    std::vector<float> weight;
};

void AddTap(Taps& t, int i, float w) {
    t.index.push_back(i);
    t.weight.push_back(w);
}

// Weights for one axis from `sn` source pixels to `dn` destination pixels. Every weight list is
// normalised, so flat areas stay exactly flat.
Taps AxisTaps(int sn, int dn, uint32_t kind) {
    Taps t;
    double scale = double(sn) / dn;
    for (int d = 0; d < dn; ++d) {
        t.first.push_back(int(t.index.size()));
        double centre = (d + 0.5) * scale;  // in source pixel units
        if (kind == FilterPoint) {
            AddTap(t, std::clamp(int(std::floor(centre)), 0, sn - 1), 1.0f);
        } else if (kind == FilterBox) {
            double lo = d * scale, hi = (d + 1) * scale;
            if (scale < 1) {  // enlarging: the nearest pixel, as a box of one pixel
                AddTap(t, std::clamp(int(std::floor(centre)), 0, sn - 1), 1.0f);
            } else {
                for (int s = int(std::floor(lo)); s < int(std::ceil(hi)); ++s) {
                    double w = std::min<double>(hi, s + 1) - std::max<double>(lo, s);
                    if (w > 1e-9) AddTap(t, std::clamp(s, 0, sn - 1), float(w));
                }
            }
        } else {
            // Linear and triangle: a tent around the centre, one source pixel wide when
            // enlarging (bilinear) and as wide as the footprint when reducing (triangle only).
            double radius = (kind == FilterTriangle && scale > 1) ? scale : 1.0;
            int lo = int(std::floor(centre - radius - 0.5)), hi = int(std::ceil(centre + radius - 0.5));
            for (int s = lo; s <= hi; ++s) {
                double w = 1.0 - std::fabs((s + 0.5) - centre) / radius;
                if (w > 1e-9) AddTap(t, std::clamp(s, 0, sn - 1), float(w));
            }
        }
        int n = int(t.index.size()) - t.first.back();
        float sum = 0;
        for (int k = 0; k < n; ++k) sum += t.weight[t.first.back() + k];
        for (int k = 0; k < n; ++k) t.weight[t.first.back() + k] /= sum;
        t.count.push_back(n);
    }
    return t;
}

inline uint32_t Pack(const float* c) {
    uint32_t r = 0;
    for (int k = 0; k < 4; ++k) {
        int v = int(c[k] + 0.5f);
        r |= uint32_t(std::clamp(v, 0, 255)) << (8 * k);
    }
    return r;
}

}  // namespace

namespace detail {

// The box filter halving a side (or keeping it) in integers: every source pixel weighs the same,
// so the average of two or four pixels rounded to nearest is the picture the weighted sums give.
// One row of `dw` pixels from source rows r0 and r1 (the same row when the height is kept), with
// nx (ny) 2 where the width (height) halves and 1 where it is kept; the four 8-bit channels are
// summed two at a time in 16-bit lanes.
static void HalveRow(const uint32_t* r0, const uint32_t* r1, int dw, int nx, int ny, uint32_t* out) {
    constexpr uint32_t Lanes = 0x00FF00FF;
    if (nx == 2 && ny == 2) {
        for (int x = 0; x < dw; ++x) out[x] = Average4(r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]);
        return;
    }
    for (int x = 0; x < dw; ++x) {
        const uint32_t a = nx == 2 ? r0[2 * x] : r0[x], b = nx == 2 ? r0[2 * x + 1] : r1[x];
        const uint32_t lo = (a & Lanes) + (b & Lanes) + 0x00010001u;
        const uint32_t hi = (a >> 8 & Lanes) + (b >> 8 & Lanes) + 0x00010001u;
        out[x] = (lo >> 1 & Lanes) | (hi >> 1 & Lanes) << 8;
    }
}

static bool Halves(int sw, int sh, int dw, int dh) {
    return (sw == dw || sw == 2 * dw) && (sh == dh || sh == 2 * dh) && !(sw == dw && sh == dh);
}

static Argb HalveBox(const Argb& src, int sw, int sh, int dw, int dh) {
    const int nx = sw / dw, ny = sh / dh;
    Argb out(size_t(dw) * size_t(dh));
    for (int y = 0; y < dh; ++y) {
        const uint32_t* r0 = src.data() + size_t(y * ny) * size_t(sw);
        HalveRow(r0, r0 + (ny - 1) * sw, dw, nx, ny, out.data() + size_t(y) * size_t(dw));
    }
    return out;
}

Argb Resample(const Argb& src, int sw, int sh, int dw, int dh, uint32_t filter) {
    uint32_t kind = filter & 0xFF;
    if (filter == FilterDefault || kind < FilterNone || kind > FilterBox) kind = FilterTriangle;
    if (sw == dw && sh == dh) return src;
    if (kind == FilterBox && Halves(sw, sh, dw, dh)) return HalveBox(src, sw, sh, dw, dh);
    if (kind == FilterNone) {
        // No scaling: the overlapping corner, everything else transparent black.
        Argb out(size_t(dw) * dh, 0);
        for (int y = 0; y < std::min(sh, dh); ++y)
            std::copy_n(src.data() + size_t(y) * sw, std::min(sw, dw), out.data() + size_t(y) * dw);
        return out;
    }
    // The filters below write every pixel of the result: it is not cleared first.
    Argb out(size_t(dw) * dh);
    Taps tx = AxisTaps(sw, dw, kind), ty = AxisTaps(sh, dh, kind);
    if (kind == FilterPoint) {
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                out[size_t(y) * dw + x] = src[size_t(ty.index[ty.first[y]]) * sw + tx.index[tx.first[x]]];
        return out;
    }
    // Separable: rows first into floats, then columns.
    std::vector<float, os::UnclearedAllocator<float>> rows(size_t(sh) * dw * 4);  // every value written
    for (int y = 0; y < sh; ++y) {
        const uint32_t* s = src.data() + size_t(y) * sw;
        float* r = rows.data() + size_t(y) * dw * 4;
        for (int x = 0; x < dw; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < tx.count[x]; ++k) {
                uint32_t p = s[tx.index[tx.first[x] + k]];
                float w = tx.weight[tx.first[x] + k];
                for (int c = 0; c < 4; ++c) acc[c] += w * float((p >> (8 * c)) & 0xFF);
            }
            std::copy_n(acc, 4, r + size_t(x) * 4);
        }
    }
    for (int y = 0; y < dh; ++y) {
        for (int x = 0; x < dw; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < ty.count[y]; ++k) {
                const float* r = rows.data() + (size_t(ty.index[ty.first[y] + k]) * dw + x) * 4;
                float w = ty.weight[ty.first[y] + k];
                for (int c = 0; c < 4; ++c) acc[c] += w * r[c];
            }
            out[size_t(y) * dw + x] = Pack(acc);
        }
    }
    return out;
}

}  // namespace detail

namespace {
Status CheckRect(const Rect& r, int width, int height, const char* which) {
    if (r.left < 0 || r.top < 0 || r.right > width || r.bottom > height || r.width() <= 0 || r.height() <= 0)
        return Status::Fail(std::string(which) + " rectangle outside the surface");
    return Status::Ok();
}
// True when the bytes of the two rectangles' rows may share memory (a surface loaded from itself).
bool Overlap(ConstSurfaceView src, const Rect& sr, SurfaceView dst, const Rect& dr) {
    auto span = [](const uint8_t* bits, ptrdiff_t pitch, uint32_t format, const Rect& r) {
        const uint8_t* first = bits + r.top * pitch;
        const uint8_t* last = bits + (r.bottom - 1) * pitch;
        if (pitch < 0) std::swap(first, last);
        return std::pair{reinterpret_cast<uintptr_t>(first),
                         reinterpret_cast<uintptr_t>(last) + RowBytes(format, r.right)};
    };
    auto [s0, s1] = span(src.bits, src.pitch, src.format, sr);
    auto [d0, d1] = span(dst.bits, dst.pitch, dst.format, dr);
    return s0 < d1 && d0 < s1;
}
bool BlockAligned(const Rect& r, int width, int height) {
    return r.left % 4 == 0 && r.top % 4 == 0 && (r.right % 4 == 0 || r.right == width) &&
           (r.bottom % 4 == 0 || r.bottom == height);
}
}  // namespace

Status LoadSurfaceFromSurface(SurfaceView dst, const Rect* dstRect, ConstSurfaceView src, const Rect* srcRect,
                              uint32_t filter, uint32_t colorKey) {
    if (!dst.bits || !src.bits) return Status::Fail("surface without pixels");
    Rect dr = dstRect ? *dstRect : Rect{0, 0, dst.width, dst.height};
    Rect sr = srcRect ? *srcRect : Rect{0, 0, src.width, src.height};
    if (Status s = CheckRect(dr, dst.width, dst.height, "destination"); !s) return s;
    if (Status s = CheckRect(sr, src.width, src.height, "source"); !s) return s;

    // Same format, same size and no key: the bytes are copied as they are, which also serves
    // formats the converter cannot read.
    bool sameSize = dr.width() == sr.width() && dr.height() == sr.height();
    if (src.format == dst.format && sameSize && colorKey == 0) {
        bool dxt = IsCompressed(src.format);
        // DXT rectangles on block edges copy whole blocks; a partial edge block (where the
        // picture ends) lines up on both sides because the widths are equal.
        if (!dxt || (BlockAligned(sr, src.width, src.height) && BlockAligned(dr, dst.width, dst.height))) {
            size_t bytes = RowBytes(src.format, sr.width());
            size_t srcOff = RowBytes(src.format, sr.left), dstOff = RowBytes(dst.format, dr.left);
            if (bytes == 0) return Status::Fail("unknown pixel format " + FormatName(src.format));
            int rows = RowCount(src.format, sr.height());
            int sy0 = dxt ? sr.top / 4 : sr.top, dy0 = dxt ? dr.top / 4 : dr.top;
            // A surface copied onto itself further on in memory is copied from its last row back,
            // so that no row is overwritten before it has been read.
            const bool later = reinterpret_cast<uintptr_t>(dst.bits + dy0 * dst.pitch + dstOff) >
                               reinterpret_cast<uintptr_t>(src.bits + sy0 * src.pitch + srcOff);
            const bool upward = later == (dst.pitch > 0);
            for (int i = 0; i < rows; ++i) {
                const int y = upward ? rows - 1 - i : i;
                std::memmove(dst.bits + (dy0 + y) * dst.pitch + dstOff,
                             src.bits + (sy0 + y) * src.pitch + srcOff, bytes);
            }
            return Status::Ok();
        }
    }
    if (!IsConvertibleFormat(src.format))
        return Status::Fail("cannot convert from pixel format " + FormatName(src.format));
    if (!IsConvertibleFormat(dst.format))
        return Status::Fail("cannot convert to pixel format " + FormatName(dst.format));

    if (sameSize && !IsCompressed(src.format) && !IsCompressed(dst.format) && !Overlap(src, sr, dst, dr)) {
        // No scaling: each row is converted (and keyed) on its way, straight into an A8R8G8B8
        // destination or through one row of the working form: one pass over the picture.
        const PixelLayout& from = *LayoutOf(src.format);
        const PixelLayout& to = *LayoutOf(dst.format);
        const int w = sr.width();
        std::vector<uint32_t> row(dst.format == FmtA8R8G8B8 ? 0 : size_t(w));
        for (int y = 0; y < sr.height(); ++y) {
            const uint8_t* in = src.bits + (sr.top + y) * src.pitch + size_t(sr.left) * (from.bits / 8);
            uint8_t* out = dst.bits + (dr.top + y) * dst.pitch + size_t(dr.left) * (to.bits / 8);
            uint32_t* argb = row.empty() ? reinterpret_cast<uint32_t*>(out) : row.data();
            DecodeRow(from, in, w, argb);
            if (colorKey != 0)
                for (int x = 0; x < w; ++x)
                    if (argb[x] == colorKey) argb[x] = 0;
            if (!row.empty()) EncodeRow(to, argb, w, out);
        }
        return Status::Ok();
    }

    Argb pixels;
    if (Status s = DecodeRect(src, sr, &pixels); !s) return s;
    if (colorKey != 0)
        for (uint32_t& p : pixels)
            if (p == colorKey) p = 0;
    if (!sameSize) pixels = Resample(pixels, sr.width(), sr.height(), dr.width(), dr.height(), filter);
    return EncodeRect(pixels.data(), dst, dr);
}

namespace {

// Chain formats whose levels keep the working form's colour channels whole: A8R8G8B8 and
// X8R8G8B8 hold all of it as it is (the fourth byte too), R8G8B8 its colour, which is all the
// colour of the levels below depends on.
bool KeepsWorkingForm(uint32_t format) {
    return format == FmtA8R8G8B8 || format == FmtX8R8G8B8 || format == FmtR8G8B8;
}

// The chain below `top` by the box filter where every level halves the one above: each level
// made straight from the rows above (the first from the top's rows decoded two at a time, the
// others from the level above as it holds the working form). The same picture as the working
// form filtered level by level, without a copy of any level in it.
void HalveChain(Image& image, int face, int fromLevel) {
    const Surface& top = image.At(face, fromLevel);
    const PixelLayout& from = *LayoutOf(top.format);
    const PixelLayout& chain = *LayoutOf(image.format);
    const bool raw = image.format != FmtR8G8B8;  // levels hold the working form byte for byte
    std::vector<uint32_t> rows[2], out;
    std::vector<uint8_t> packed(RowBytes(image.format, top.width));
    for (auto& r : rows) r.resize(size_t(top.width));
    for (int level = fromLevel + 1; level < image.levels; ++level) {
        const Surface& above = image.At(face, level - 1);
        Surface& s = image.At(face, level);
        const int nx = above.width / s.width, ny = above.height / s.height;
        const size_t rowBytes = RowBytes(image.format, s.width);
        const bool fill = s.bytes.size() == rowBytes * size_t(s.height);
        if (!fill) {
            s.bytes.clear();
            s.bytes.reserve(rowBytes * size_t(s.height));
        }
        s.format = image.format;
        s.pitch = int(rowBytes);
        out.resize(size_t(s.width));
        for (int y = 0; y < s.height; ++y) {
            const uint32_t* r[2];
            for (int k = 0; k < ny; ++k) {
                const uint8_t* row = above.Row(y * ny + k);
                if (level == fromLevel + 1 || !raw)
                    DecodeRow(level == fromLevel + 1 ? from : chain, row, above.width, rows[k].data());
                else
                    std::memcpy(rows[k].data(), row, size_t(above.width) * 4);
                r[k] = rows[k].data();
            }
            HalveRow(r[0], ny == 2 ? r[1] : r[0], s.width, nx, ny, out.data());
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(out.data());
            if (!raw) {
                EncodeRow(chain, out.data(), s.width, packed.data());
                bytes = packed.data();
            }
            if (fill)
                std::memcpy(s.Row(y), bytes, rowBytes);
            else
                s.bytes.insert(s.bytes.end(), bytes, bytes + rowBytes);
        }
    }
}

bool ChainHalves(const Image& image, int face, int fromLevel) {
    for (int level = fromLevel + 1; level < image.levels; ++level) {
        const Surface &above = image.At(face, level - 1), &s = image.At(face, level);
        if (!Halves(above.width, above.height, s.width, s.height)) return false;
    }
    const Surface& top = image.At(face, fromLevel);
    return !IsCompressed(top.format) && size_t(top.pitch) >= RowBytes(top.format, top.width) &&
           top.bytes.size() >= size_t(top.pitch) * size_t(top.height);
}

}  // namespace

Status FilterMipChain(Image& image, int fromLevel, uint32_t mipFilter) {
    if (fromLevel < 0 || fromLevel >= image.levels) return Status::Fail("no such mip level");
    if (fromLevel + 1 >= image.levels) return Status::Ok();
    if (!IsConvertibleFormat(image.format))
        return Status::Fail("cannot filter pixel format " + FormatName(image.format));
    uint32_t filter = mipFilter == FilterDefault ? uint32_t(FilterBox) : mipFilter;
    const bool box = (filter & 0xFF) == FilterBox;
    for (int face = 0; face < image.Faces(); ++face) {
        if (box && KeepsWorkingForm(image.format) && IsConvertibleFormat(image.At(face, fromLevel).format) &&
            ChainHalves(image, face, fromLevel)) {
            HalveChain(image, face, fromLevel);
            continue;
        }
        // Each level comes from the one above in the working form, so quantisation of the
        // stored format is not compounded down the chain. Below a DXT top level that halves, the
        // first level is averaged straight from its blocks; DXT levels are encoded by the fast
        // encoder, at a cost of the order of their pixels'.
        const Surface& top = image.At(face, fromLevel);
        const Surface& below = image.At(face, fromLevel + 1);
        const bool halveBlocks = box && IsCompressed(top.format) && top.width == 2 * below.width &&
                                 top.height == 2 * below.height &&
                                 size_t(top.pitch) >= RowBytes(top.format, top.width) &&
                                 top.bytes.size() >= SurfaceBytes(top.format, top.width, top.height);
        Argb pixels;
        int w = top.width, h = top.height;
        if (halveBlocks) {
            pixels = HalveDxt(top.View());
            w = below.width, h = below.height;
        } else if (Status s = DecodeRect(top.View(), Rect{0, 0, top.width, top.height}, &pixels); !s) {
            return s;
        }
        for (int level = fromLevel + 1; level < image.levels; ++level) {
            Surface& s = image.At(face, level);
            // A level given only its shape is made here, written whole below.
            if (s.bytes.empty() && !s.AllocateUncleared(image.format, s.width, s.height))
                return Status::Fail("cannot make a level of format " + FormatName(image.format));
            if (w != s.width || h != s.height) pixels = Resample(pixels, w, h, s.width, s.height, filter);
            w = s.width, h = s.height;
            if (Status st = EncodeRect(pixels.data(), s.View(), Rect{0, 0, w, h}, true); !st) return st;
        }
    }
    return Status::Ok();
}

}  // namespace korvo::imaging
