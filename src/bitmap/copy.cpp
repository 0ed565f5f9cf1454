// Bitmap contents from picture files and from other bitmaps: loading through the media hooks,
// whole copies, and area copies that stretch by nearest pixel when the widths differ.
#include <algorithm>
#include <cstring>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_internal.h"
#include "core/errors.h"
#include "core/media_hooks.h"
#include "display/display.h"
#include "platform/imaging/device_images.h"
#include "platform/os/os.h"

namespace korvo::bitmap {
namespace {

gfx::Format FormatOf(gfx::Surface* s) {
    gfx::SurfaceDesc desc{};
    if (s && gfx::Succeeded(s->GetDesc(&desc))) return desc.format;
    return gfx::FmtUnknown;
}

// A lockable render target of the same size and format holding a copy of `s`; null on failure.
gfx::Surface* CopyOfSurface(gfx::Surface* s) {
    gfx::Device* d = CurrentDevice();
    gfx::SurfaceDesc desc{};
    if (!d || !s || gfx::Failed(s->GetDesc(&desc))) return nullptr;
    gfx::Surface* copy = nullptr;
    if (gfx::Failed(d->CreateRenderTarget(desc.width, desc.height, desc.format, gfx::MultiSampleNone, 0, 1,
                                          &copy, nullptr)))
        return nullptr;
    if (gfx::Failed(d->StretchRect(s, nullptr, copy, nullptr, gfx::TexfNone))) {
        copy->Release();
        return nullptr;
    }
    return copy;
}

// Nearest-pixel scaling from the source rectangle onto the destination rectangle through locks.
// Each side is read and written in its own surface's pixel size.
void ScaleArea(gfx::Surface* src, const gfx::Rect& from, gfx::Surface* dst, const gfx::Rect& to) {
    const int sw = from.right - from.left, sh = from.bottom - from.top;
    const int dw = to.right - to.left, dh = to.bottom - to.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    SurfaceLock in(src, &from, gfx::LockReadOnly);
    if (!in) return;
    SurfaceLock out(dst, &to, 0);
    if (!out) return;
    const int ib = in.bytes, ob = out.bytes;
    if ((ib != 2 && ib != 4) || (ob != 2 && ob != 4)) return;
    const double xStep = double(sw) / dw, yStep = double(sh) / dh;
    const bool raw = in.format == out.format;
    double y = 0.0;
    for (int row = 0; row < dh; ++row, y += yStep) {
        const uint8_t* line = in.Row(std::min(int(y), sh - 1));
        uint8_t* target = out.Row(row);
        double x = 0.0;
        for (int col = 0; col < dw; ++col, x += xStep) {
            const uint8_t* p = line + ptrdiff_t(std::min(int(x), sw - 1)) * ib;
            if (raw)
                std::memcpy(target + ptrdiff_t(col) * ob, p, size_t(ob));
            else
                StorePixel(target + ptrdiff_t(col) * ob, ob, ConvertPixel(LoadPixel(p, ib), ib, ob));
        }
    }
}

// The picture file's bytes read under the media hooks.
std::optional<std::vector<uint8_t>> ReadPicture(const char* file) {
    const MediaFileAccess access(Module().core, file);
    return os::ReadWholeFile(access.Path());
}

}  // namespace

void LoadBitmap(const char* file, int bitmap) {
    if (!InRange(bitmap)) {
        RecordRuntimeError(1001);
        return;
    }
    gfx::Device* d = CurrentDevice();
    if (!d || !Module().core) return;
    auto bytes = file ? ReadPicture(file) : std::nullopt;
    imaging::ImageInfo info;
    if (!bytes || !imaging::GetImageInfoFromMemory(*bytes, &info) || info.width <= 0 || info.height <= 0) {
        RecordRuntimeError(1003);
        return;
    }
    BitmapRecord* existing = Find(bitmap);
    gfx::Surface* target = existing ? SurfaceOf(bitmap, existing) : nullptr;
    const gfx::Format format = target ? FormatOf(target) : Module().defaultFormat;

    // The picture goes into a surface of its own size first, in the format it will end up in.
    gfx::Surface* temp = nullptr;
    if (gfx::Failed(d->CreateRenderTarget(uint32_t(info.width), uint32_t(info.height), format,
                                          gfx::MultiSampleNone, 0, 1, &temp, nullptr))) {
        RecordRuntimeError(1003);
        return;
    }
    if (gfx::Failed(imaging::LoadSurfaceFromFileInMemory(temp, nullptr, *bytes, nullptr, imaging::FilterNone,
                                                         0, nullptr))) {
        temp->Release();
        RecordRuntimeError(1003);
        return;
    }
    if (existing) {
        int w = 0, h = 0;
        UsableSize(existing, target, &w, &h);
        const gfx::Rect r{0, 0, std::min(w, info.width), std::min(h, info.height)};
        if (r.right > 0 && r.bottom > 0) d->StretchRect(temp, &r, target, &r, gfx::TexfNone);
    } else {
        BitmapRecord* made = MakeBitmap(bitmap, info.width, info.height);
        if (!made) {
            temp->Release();
            return;
        }
        d->StretchRect(temp, nullptr, made->surface, nullptr, gfx::TexfNone);
        made->depth = display::GetFormatDepth(FormatOf(made->surface));
        made->mirrored = made->flipped = 0;
    }
    temp->Release();
    SetCurrentBitmap(bitmap);
}

void LoadBitmapToScreen(const char* file) { LoadBitmap(file, 0); }

void CopyBitmap(int from, int to) {
    if (!InRange(from) || !InRange(to) || from == to) {
        RecordRuntimeError(1001);
        return;
    }
    BitmapRecord* a = Checked(from);
    if (!a) return;
    BitmapRecord* b = Checked(to);
    if (!b) return;
    gfx::Surface *src = SurfaceOf(from, a), *dst = SurfaceOf(to, b);
    gfx::Device* d = CurrentDevice();
    if (!d || !src || !dst) return;
    int aw = 0, ah = 0, bw = 0, bh = 0;
    UsableSize(a, src, &aw, &ah);
    UsableSize(b, dst, &bw, &bh);
    const gfx::Rect r{0, 0, std::min(aw, bw), std::min(ah, bh)};
    if (r.right > 0 && r.bottom > 0) d->StretchRect(src, &r, dst, &r, gfx::TexfNone);
}

void CopyBitmapArea(int from, int left, int top, int right, int bottom, int to, int toLeft, int toTop,
                    int toRight, int toBottom) {
    BitmapRecord* a = Checked(from);
    if (!a) return;
    BitmapRecord* b = Checked(to);
    if (!b) return;
    gfx::Device* d = CurrentDevice();
    gfx::Surface *src = SurfaceOf(from, a), *dst = SurfaceOf(to, b);
    if (!d || !src || !dst) return;
    // Within one surface the source is read from a copy, so the areas may overlap.
    gfx::Surface* temp = nullptr;
    if (src == dst) {
        temp = CopyOfSurface(src);
        if (!temp) return;
        src = temp;
    }
    const gfx::Rect fromRect{left, top, right, bottom};
    const int64_t sw = int64_t(right) - left, sh = int64_t(bottom) - top;
    if (sw == int64_t(toRight) - toLeft) {
        // One to one: the destination takes the source's size at its top-left corner.
        const gfx::Rect toRect{toLeft, toTop, int32_t(toLeft + sw),
                               int32_t(std::clamp<int64_t>(toTop + sh, INT32_MIN, INT32_MAX))};
        d->StretchRect(src, &fromRect, dst, &toRect, gfx::TexfNone);
    } else {
        ScaleArea(src, fromRect, dst, gfx::Rect{toLeft, toTop, toRight, toBottom});
    }
    if (temp) temp->Release();
}

}  // namespace korvo::bitmap
