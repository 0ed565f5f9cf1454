// Bitmap pixels for memory blocks: rows tightly packed, top row first, out of and into a bitmap's
// surface. Both directions keep to the surface's size and pixel size and to the caller's data.
#include <algorithm>
#include <cstring>
#include <new>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_internal.h"
#include "core/errors.h"

namespace korvo::bitmap {

void GetBitmapData(int bitmap, int32_t* width, int32_t* height, int32_t* depth, uint8_t** pixels,
                   uint32_t* size, int flag) {
    if (flag != 1) {
        if (pixels) {
            delete[] * pixels;
            *pixels = nullptr;
        }
        return;
    }
    if (!InRange(bitmap)) return;
    BitmapRecord* r = Find(bitmap);
    if (!r) return;
    if (width) *width = r->width;
    if (height) *height = r->height;
    if (depth) *depth = r->depth;
    if (!pixels) return;
    *pixels = nullptr;
    if (size) *size = 0;
    if (r->width <= 0 || r->height <= 0 || (r->depth != 16 && r->depth != 32)) return;
    gfx::Surface* s = SurfaceOf(bitmap, r);
    int w = 0, h = 0;
    UsableSize(r, s, &w, &h);
    if (w <= 0 || h <= 0) return;
    const gfx::Rect area{0, 0, w, h};
    SurfaceLock l(s, &area, gfx::LockReadOnly);
    if (!l) return;
    const size_t rowBytes = size_t(r->width) * size_t(r->depth / 8);
    const size_t total = rowBytes * size_t(r->height);
    if (total > UINT32_MAX) return;
    auto* out = new (std::nothrow) uint8_t[total]();
    if (!out) return;
    // Rows of the surface beyond what it holds (a screen record larger than the back buffer, or
    // a surface of another pixel size) stay zero.
    const size_t copy = std::min(rowBytes, size_t(w) * size_t(l.bytes));
    for (int y = 0; y < h; ++y) std::memcpy(out + size_t(y) * rowBytes, l.Row(y), copy);
    *pixels = out;
    if (size) *size = uint32_t(total);
}

bool SetBitmapData(int bitmap, int width, int height, int depth, const uint8_t* pixels, uint32_t byteCount) {
    if (!InRange(bitmap)) {
        RecordRuntimeError(1001);
        return false;
    }
    if (!pixels || width <= 0 || height <= 0 || (depth != 16 && depth != 32)) return false;
    BitmapRecord* r = Find(bitmap);
    if (bitmap > 0 && (!r || r->width != width || r->height != height || r->depth != depth)) {
        // Remade at the given size; when it was being drawn to, it is drawn to again.
        const bool wasCurrent = Module().core && Module().core->currentBitmap == bitmap;
        r = MakeBitmap(bitmap, width, height);
        if (!r) return false;
        if (wasCurrent) SetCurrentBitmap(bitmap);
    }
    if (!r) return false;
    gfx::Surface* s = SurfaceOf(bitmap, r);
    int w = 0, h = 0;
    UsableSize(r, s, &w, &h);
    if (w <= 0 || h <= 0) return false;
    const gfx::Rect area{0, 0, w, h};
    SurfaceLock l(s, &area, 0);
    if (!l) return false;
    const size_t rowBytes = size_t(width) * size_t(depth / 8);
    const size_t copy = std::min(rowBytes, size_t(w) * size_t(l.bytes));
    const int rows = std::min(height, h);
    for (int y = 0; y < rows; ++y) {
        const size_t at = size_t(y) * rowBytes;
        if (at >= byteCount) break;
        std::memcpy(l.Row(y), pixels + at, std::min<size_t>(copy, byteCount - at));
    }
    return true;
}

}  // namespace korvo::bitmap
