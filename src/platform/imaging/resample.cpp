// Surface-to-surface copies of the imaging service: colour key, the none, point, linear,
// triangle and box filters, format conversion, and mip-chain filtering.
#include <algorithm>
#include <cmath>
#include <cstdint>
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

Argb Resample(const Argb& src, int sw, int sh, int dw, int dh, uint32_t filter) {
    uint32_t kind = filter & 0xFF;
    if (filter == FilterDefault || kind < FilterNone || kind > FilterBox) kind = FilterTriangle;
    if (sw == dw && sh == dh) return src;
    Argb out(size_t(dw) * dh, 0);
    if (kind == FilterNone) {
        // No scaling: the overlapping corner, everything else transparent black.
        for (int y = 0; y < std::min(sh, dh); ++y)
            std::copy_n(src.data() + size_t(y) * sw, std::min(sw, dw), out.data() + size_t(y) * dw);
        return out;
    }
    Taps tx = AxisTaps(sw, dw, kind), ty = AxisTaps(sh, dh, kind);
    if (kind == FilterPoint) {
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                out[size_t(y) * dw + x] = src[size_t(ty.index[ty.first[y]]) * sw + tx.index[tx.first[x]]];
        return out;
    }
    // Separable: rows first into floats, then columns.
    std::vector<float> rows(size_t(sh) * dw * 4, 0.0f);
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

Status FilterMipChain(Image& image, int fromLevel, uint32_t mipFilter) {
    if (fromLevel < 0 || fromLevel >= image.levels) return Status::Fail("no such mip level");
    if (fromLevel + 1 >= image.levels) return Status::Ok();
    if (!IsConvertibleFormat(image.format))
        return Status::Fail("cannot filter pixel format " + FormatName(image.format));
    uint32_t filter = mipFilter == FilterDefault ? uint32_t(FilterBox) : mipFilter;
    for (int face = 0; face < image.Faces(); ++face) {
        // Each level comes from the one above in the working form, so quantisation of the
        // stored format is not compounded down the chain.
        const Surface& top = image.At(face, fromLevel);
        Argb pixels;
        if (Status s = DecodeRect(top.View(), Rect{0, 0, top.width, top.height}, &pixels); !s) return s;
        int w = top.width, h = top.height;
        for (int level = fromLevel + 1; level < image.levels; ++level) {
            Surface& s = image.At(face, level);
            pixels = Resample(pixels, w, h, s.width, s.height, filter);
            w = s.width, h = s.height;
            if (Status st = EncodeRect(pixels.data(), s.View(), Rect{0, 0, w, h}); !st) return st;
        }
    }
    return Status::Ok();
}

}  // namespace korvo::imaging
