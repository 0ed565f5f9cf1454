// Internal records of the bitmap module: one BitmapRecord per bitmap in a KeyedList, the module
// state, surface locks and the pixel layouts the effects work in.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/keyed_list.h"
#include "platform/gfx/gfx.h"
#include "platform/imaging/device_images.h"

namespace korvo::bitmap {

struct BitmapRecord {
    gfx::Surface* surface = nullptr;       // lockable render target (none for bitmap 0)
    gfx::Surface* depthSurface = nullptr;  // depth-stencil surface of the same size (none for 0)
    int32_t width = 0, height = 0;
    int32_t depth = 0;  // bits per pixel
    int32_t mirrored = 0, flipped = 0;
    int32_t fade = 0;  // the last percent given to FadeBitmap

    BitmapRecord() = default;
    BitmapRecord(const BitmapRecord&) = delete;
    BitmapRecord& operator=(const BitmapRecord&) = delete;
    ~BitmapRecord() { ReleaseSurfaces(); }
    void ReleaseSurfaces() {
        if (surface) surface->Release();
        if (depthSurface) depthSurface->Release();
        surface = depthSurface = nullptr;
    }
};

struct BitmapModule {
    CoreData* core = nullptr;
    gfx::Factory* factory = nullptr;  // taken from the device at PassCoreData
    gfx::Format defaultFormat = gfx::FmtUnknown;
    int defaultDepth = 0;
    KeyedList records;
    // The last lookup, so that runs of commands on one bitmap skip the list walk.
    int lastNumber = -1;
    BitmapRecord* lastRecord = nullptr;
};

BitmapModule& Module();
gfx::Device* CurrentDevice();
bool InRange(int bitmap);  // 0 to MaxBitmapNumber
BitmapRecord* Find(int bitmap);
// The surface drawn for the bitmap: its own, or the back buffer for bitmap 0.
gfx::Surface* SurfaceOf(int bitmap, BitmapRecord* record);
// The area that is both the record's and its surface's (the back buffer may be larger than the
// display size the screen record holds).
void UsableSize(BitmapRecord* record, gfx::Surface* surface, int* width, int* height);
// Makes a new bitmap (removing any old one first); shows "Failed to create new bitmap" and
// returns null when the surface cannot be made.
BitmapRecord* MakeBitmap(int bitmap, int width, int height);
// Looks up `bitmap` for a command: records 1001 out of range, 1002 when missing.
BitmapRecord* Checked(int bitmap);
int FormatBytes(uint32_t format);

// A lock of a rectangle of one surface, let go on leaving, with the bytes per pixel of the
// surface's format (0 for formats the bitmap commands do not know).
class SurfaceLock : public imaging::SurfaceLock {
  public:
    SurfaceLock(gfx::Surface* surface, const gfx::Rect* rect, uint32_t flags)
        : imaging::SurfaceLock(surface, rect, flags),
          bytes(FormatBytes(view.format)),
          format(gfx::Format(view.format)) {}
    explicit operator bool() const { return ok(); }
    uint8_t* Row(int y) const { return view.bits + ptrdiff_t(y) * view.pitch; }

    const int bytes;  // bytes per pixel of the surface's format
    const gfx::Format format;
};

// Channels of one pixel in the layouts the effects use: 4 bytes A8R8G8B8, 2 bytes R5G6B5
// (without alpha). Channel values stay in their own bit widths.
struct Channels {
    uint32_t a, r, g, b;
};
Channels Split(uint32_t pixel, int bytes);
uint32_t Join(const Channels& c, int bytes);
uint32_t LoadPixel(const uint8_t* p, int bytes);
void StorePixel(uint8_t* p, int bytes, uint32_t value);
// A pixel moved between the two layouts (expanded or narrowed by channel; alpha opaque from 16).
uint32_t ConvertPixel(uint32_t pixel, int fromBytes, int toBytes);

}  // namespace korvo::bitmap
