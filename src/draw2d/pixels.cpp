// Pixels through surface locks: the held lock of LockPixels, dots and pixel reads that lock only
// the pixel they touch, and the circle and ellipse outlines drawn pixel by pixel.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw2d/draw2d.h"
#include "draw2d/draw2d_internal.h"

namespace korvo::draw2d {

// ---- Locks -------------------------------------------------------------------------------------

bool LockSurface(PixelLock& lock, gfx::Surface* surface, const gfx::Rect* want, uint32_t flags) {
    lock = PixelLock{};
    if (!surface) return false;
    gfx::SurfaceDesc desc{};
    if (gfx::Failed(surface->GetDesc(&desc))) return false;
    gfx::Rect r{0, 0, int32_t(desc.width), int32_t(desc.height)};
    if (want) {
        r.left = std::max(r.left, want->left);
        r.top = std::max(r.top, want->top);
        r.right = std::min(r.right, want->right);
        r.bottom = std::min(r.bottom, want->bottom);
    }
    if (r.left >= r.right || r.top >= r.bottom) return false;
    gfx::LockedRect locked{};
    if (gfx::Failed(surface->LockRect(&locked, &r, flags)) || !locked.bits) return false;
    surface->AddRef();
    lock.surface = surface;
    lock.bits = static_cast<uint8_t*>(locked.bits);
    lock.pitch = locked.pitch;
    lock.width = int(desc.width);
    lock.height = int(desc.height);
    lock.bytes = FormatBytes(desc.format);
    lock.area = r;
    lock.locked = true;
    return true;
}

void UnlockSurface(PixelLock& lock) {
    if (!lock.locked) return;
    lock.surface->UnlockRect();
    lock.surface->Release();
    lock.surface = nullptr;
    lock.locked = false;
}

namespace {

// The pixel-write bounds that do not depend on the lock: negative coordinates, and the display
// size while the screen is the target.
bool OnTarget(int x, int y) {
    if (x < 0 || y < 0) return false;
    const CoreData* c = Module().core;
    if (c && c->currentBitmap == 0 && (x >= c->displayWidth || y >= c->displayHeight)) return false;
    return true;
}

bool InLock(const PixelLock& l, int x, int y) {
    return x < l.width && y < l.height && x >= l.area.left && y >= l.area.top && x < l.area.right &&
           y < l.area.bottom;
}

uint8_t* PixelAddress(const PixelLock& l, int x, int y) {
    return l.bits + ptrdiff_t(y - l.area.top) * l.pitch + ptrdiff_t(x - l.area.left) * l.bytes;
}

uint32_t ReadLocked(const PixelLock& l, int x, int y) {
    if (!OnTarget(x, y) || !InLock(l, x, y)) return 0;
    const uint8_t* p = PixelAddress(l, x, y);
    if (l.bytes == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    if (l.bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        // Channel x 8.3 (5 bits) or x 4.1 (6 bits), truncated, in tenths: in floating point
        // 30 x 4.1 would come out just below 123.
        auto expand = [](int channel, int tenths) { return std::min(255, channel * tenths / 10); };
        const int r = expand((v >> 11) & 0x1F, 83), g = expand((v >> 5) & 0x3F, 41), b = expand(v & 0x1F, 83);
        return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
    return 0;
}

// One pixel: into the held lock, else through a lock of that pixel alone. A lock of the whole
// target per dot would read back and upload the whole screen every time.
void PlotOne(uint32_t colour, int x, int y) {
    Draw2DModule& m = Module();
    if (m.held.locked) {
        WritePixel(m.held, colour, x, y);
        return;
    }
    if (!m.core || !OnTarget(x, y)) return;
    gfx::Surface* target = m.core->renderTarget;
    if (!target) return;
    gfx::SurfaceDesc desc{};
    if (gfx::Failed(target->GetDesc(&desc)) || x >= int(desc.width) || y >= int(desc.height)) return;
    const int bytes = FormatBytes(desc.format);
    if (bytes != 2 && bytes != 4) return;
    // The pixel is written whole, so what the lock held before need not be read back.
    PixelLock l;
    const gfx::Rect r{x, y, x + 1, y + 1};
    if (!LockSurface(l, target, &r, gfx::LockDiscard)) return;
    WritePixel(l, colour, x, y);
    UnlockSurface(l);
}

}  // namespace

void WritePixel(const PixelLock& l, uint32_t colour, int x, int y) {
    if (!OnTarget(x, y) || !InLock(l, x, y)) return;
    uint8_t* p = PixelAddress(l, x, y);
    if (l.bytes == 2) {
        const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
        const uint16_t v = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        std::memcpy(p, &v, 2);
    } else if (l.bytes == 4) {
        std::memcpy(p, &colour, 4);
    }
}

bool BeginShape(PixelLock& local, const gfx::Rect& area, PixelLock** use) {
    Draw2DModule& m = Module();
    if (m.held.locked) {
        *use = &m.held;
        return true;
    }
    if (!m.core || !LockSurface(local, m.core->renderTarget, &area, 0)) return false;
    *use = &local;
    return true;
}

void EndShape(PixelLock& local) { UnlockSurface(local); }

// ---- Commands ------------------------------------------------------------------------------------

void DrawDot(int x, int y) {
    if (const CoreData* c = Module().core) PlotOne(c->inkColour, x, y);
}

void DrawDotColour(int x, int y, uint32_t colour) { PlotOne(colour, x, y); }

uint32_t ReadPixel(int x, int y) {
    Draw2DModule& m = Module();
    if (m.held.locked) return ReadLocked(m.held, x, y);
    if (!m.core || !OnTarget(x, y)) return 0;
    PixelLock l;
    const gfx::Rect r{x, y, x + 1, y + 1};
    if (!LockSurface(l, m.core->renderTarget, &r, gfx::LockReadOnly)) return 0;
    const uint32_t v = ReadLocked(l, x, y);
    UnlockSurface(l);
    return v;
}

void LockPixels() {
    Draw2DModule& m = Module();
    if (m.held.locked || !m.core) return;
    if (!LockSurface(m.held, m.core->renderTarget, nullptr, 0)) return;
    m.lastBits = reinterpret_cast<intptr_t>(m.held.bits);
    m.lastPitch = m.held.pitch;
}

void UnlockPixels() { UnlockSurface(Module().held); }

intptr_t GetPixelsPointer() { return Module().lastBits; }
int GetPixelsPitch() { return Module().lastPitch; }

void DrawCircle(int x, int y, int radius) {
    const CoreData* c = Module().core;
    if (!c) return;
    const int64_t r = std::abs(int64_t(radius));
    const gfx::Rect area{int32_t(std::clamp<int64_t>(x - r, INT32_MIN, INT32_MAX)),
                         int32_t(std::clamp<int64_t>(y - r, INT32_MIN, INT32_MAX)),
                         int32_t(std::clamp<int64_t>(x + r + 1, INT32_MIN, INT32_MAX)),
                         int32_t(std::clamp<int64_t>(y + r + 1, INT32_MIN, INT32_MAX))};
    PixelLock local;
    PixelLock* l = nullptr;
    if (!BeginShape(local, area, &l)) return;
    const uint32_t ink = c->inkColour;
    auto plot8 = [&](int64_t dx, int64_t dy) {
        const int64_t pts[8][2] = {{x + dx, y + dy}, {x - dx, y + dy}, {x + dx, y - dy}, {x - dx, y - dy},
                                   {x + dy, y + dx}, {x - dy, y + dx}, {x + dy, y - dx}, {x - dy, y - dx}};
        for (const auto& p : pts)
            if (p[0] >= 0 && p[1] >= 0 && p[0] < l->width && p[1] < l->height)
                WritePixel(*l, ink, int(p[0]), int(p[1]));
    };
    // Midpoint circle over one octant, mirrored eight ways.
    int64_t dx = 0, dy = radius, d = 1 - int64_t(radius);
    plot8(dx, dy);
    while (dy > dx) {
        if (d < 0) {
            d += 2 * dx;
        } else {
            d += 2 * (dx - dy);
            dy -= 1;
        }
        dx += 1;
        plot8(dx, dy);
    }
    EndShape(local);
}

void DrawEllipse(int x, int y, int xRadius, int yRadius) {
    const CoreData* c = Module().core;
    if (!c) return;
    const int64_t rx = std::abs(int64_t(xRadius)), ry = std::abs(int64_t(yRadius));
    auto cut = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const gfx::Rect area{cut(x - rx), cut(y - ry), cut(x + rx + 1), cut(y + ry + 1)};
    PixelLock local;
    PixelLock* l = nullptr;
    if (!BeginShape(local, area, &l)) return;
    const uint32_t ink = c->inkColour;
    auto plot4 = [&](int64_t cx, int64_t cy) {
        const int64_t pts[4][2] = {{x + cx, y + cy}, {x - cx, y + cy}, {x + cx, y - cy}, {x - cx, y - cy}};
        for (const auto& p : pts)
            if (p[0] >= INT32_MIN && p[0] <= INT32_MAX && p[1] >= INT32_MIN && p[1] <= INT32_MAX)
                WritePixel(*l, ink, int(p[0]), int(p[1]));
    };
    // The outline is walked by angle, moving one pixel at a time toward each point so that it
    // has no gaps. The starting point (the top and bottom of the ellipse) is plotted too:
    // otherwise the walk never visits it.
    int64_t cx = 0, cy = yRadius;
    plot4(cx, cy);
    for (float t = 0.0f; t < 2.0f; t += 0.001f) {
        const int64_t tx = int64_t(std::sin(t) * float(xRadius)), ty = int64_t(std::cos(t) * float(yRadius));
        while (cx != tx || cy != ty) {
            if (cx != tx) cx += cx < tx ? 1 : -1;
            if (cy != ty) cy += cy < ty ? 1 : -1;
            plot4(cx, cy);
        }
    }
    EndShape(local);
}

}  // namespace korvo::draw2d
