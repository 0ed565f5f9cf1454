// Effects on a bitmap's pixels through a lock of its surface: mirror, flip, fade and box blur.
// Each keeps to the part of the surface the record covers and to the surface's own pixel size.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_internal.h"

namespace korvo::bitmap {
namespace {

// Runs `effect(lock, width, height)` over the part of the bitmap's surface the record covers,
// locked whole; false, and nothing run, when there is no 16- or 32-bit surface to work on.
template <class Effect>
bool OverWholeBitmap(int bitmap, BitmapRecord* r, Effect&& effect) {
    gfx::Surface* s = SurfaceOf(bitmap, r);
    int w, h;
    UsableSize(r, s, &w, &h);
    if (!s || w <= 0 || h <= 0) return false;
    const gfx::Rect area{0, 0, w, h};
    SurfaceLock l(s, &area, 0);
    if (!l || (l.bytes != 2 && l.bytes != 4)) return false;
    effect(l, w, h);
    return true;
}

}  // namespace

void MirrorBitmap(int bitmap) {
    BitmapRecord* r = Checked(bitmap);
    if (!r) return;
    const bool done = OverWholeBitmap(bitmap, r, [&](SurfaceLock& l, int w, int h) {
        const int b = l.bytes;
        uint8_t tmp[4];
        for (int y = 0; y < h; ++y) {
            uint8_t* row = l.Row(y);
            for (int i = 0; i < w / 2; ++i) {
                uint8_t* p = row + ptrdiff_t(i) * b;
                uint8_t* q = row + ptrdiff_t(w - 1 - i) * b;
                std::memcpy(tmp, p, size_t(b));
                std::memcpy(p, q, size_t(b));
                std::memcpy(q, tmp, size_t(b));
            }
        }
    });
    if (done) r->mirrored ^= 1;
}

void FlipBitmap(int bitmap) {
    BitmapRecord* r = Checked(bitmap);
    if (!r) return;
    const bool done = OverWholeBitmap(bitmap, r, [&](SurfaceLock& l, int w, int h) {
        const size_t rowBytes = size_t(w) * size_t(l.bytes);
        std::vector<uint8_t> tmp(rowBytes);
        for (int i = 0; i < h / 2; ++i) {
            uint8_t* a = l.Row(i);
            uint8_t* c = l.Row(h - 1 - i);
            std::memcpy(tmp.data(), a, rowBytes);
            std::memcpy(a, c, rowBytes);
            std::memcpy(c, tmp.data(), rowBytes);
        }
    });
    if (done) r->flipped ^= 1;
}

void FadeBitmap(int bitmap, int percent) {
    BitmapRecord* r = Checked(bitmap);
    if (!r) return;
    // A negative percent would carry into the neighbouring channels: it is refused.
    if (percent < 0) return;
    r->fade = percent;
    if (percent > 100) return;
    OverWholeBitmap(bitmap, r, [&](SurfaceLock& l, int w, int h) {
        // Channel x percent / 100 in integers: a floating-point factor such as 0.53 would take
        // 100 to 52.
        const uint32_t factor = uint32_t(percent);
        const int b = l.bytes;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = l.Row(y);
            for (int x = 0; x < w; ++x) {
                uint8_t* p = row + ptrdiff_t(x) * b;
                Channels c = Split(LoadPixel(p, b), b);
                c.r = c.r * factor / 100;
                c.g = c.g * factor / 100;
                c.b = c.b * factor / 100;
                StorePixel(p, b, Join(c, b));
            }
        }
    });
}

void BlurBitmap(int bitmap, int size) {
    BitmapRecord* r = Checked(bitmap);
    if (!r) return;
    // Sizes 0 and 1 are a window of one pixel; negative sizes would make an empty window.
    if (size < 2 || size > 9) return;
    OverWholeBitmap(bitmap, r, [&](SurfaceLock& l, int w, int h) {
        const int b = l.bytes;
        const int lo = -(size / 2), hi = size - 1 - size / 2;
        // Sums over the window, first along each row, then down each column; the average is the sum
        // over the window pixels inside the bitmap divided by their count, channel by channel.
        const size_t n = size_t(w) * size_t(h);
        std::vector<Channels> pixels(n), rows(n);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[size_t(y) * w + x] = Split(LoadPixel(l.Row(y) + ptrdiff_t(x) * b, b), b);
        for (int y = 0; y < h; ++y) {
            const Channels* in = &pixels[size_t(y) * w];
            for (int x = 0; x < w; ++x) {
                Channels sum{0, 0, 0, 0};
                for (int k = std::max(0, x + lo); k <= std::min(w - 1, x + hi); ++k) {
                    sum.a += in[k].a;
                    sum.r += in[k].r;
                    sum.g += in[k].g;
                    sum.b += in[k].b;
                }
                rows[size_t(y) * w + x] = sum;
            }
        }
        std::vector<uint8_t> result(size_t(w) * size_t(b));
        for (int y = 0; y < h; ++y) {
            const int y0 = std::max(0, y + lo), y1 = std::min(h - 1, y + hi);
            for (int x = 0; x < w; ++x) {
                const int x0 = std::max(0, x + lo), x1 = std::min(w - 1, x + hi);
                const uint32_t count = uint32_t((x1 - x0 + 1) * (y1 - y0 + 1));
                Channels sum{0, 0, 0, 0};
                for (int k = y0; k <= y1; ++k) {
                    const Channels& c = rows[size_t(k) * w + x];
                    sum.a += c.a;
                    sum.r += c.r;
                    sum.g += c.g;
                    sum.b += c.b;
                }
                StorePixel(result.data() + ptrdiff_t(x) * b, b,
                           Join({sum.a / count, sum.r / count, sum.g / count, sum.b / count}, b));
            }
            // The sums come from the copies above, so a finished row goes straight back.
            std::memcpy(l.Row(y), result.data(), result.size());
        }
    });
}

}  // namespace korvo::bitmap
