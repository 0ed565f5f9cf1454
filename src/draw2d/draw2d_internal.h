// Internal state of the 2-D drawing module: the core record, the held pixel lock, the staging
// surface of screen-area copies, and the pixel helpers shared by the dot and shape commands.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "platform/gfx/gfx.h"

namespace korvo::draw2d {

// A lock on a rectangle of one surface. The surface is referenced while locked, so a bitmap
// deleted under a held lock stays valid until the lock is let go.
struct PixelLock {
    gfx::Surface* surface = nullptr;
    uint8_t* bits = nullptr;    // address of the pixel at (area.left, area.top)
    int32_t pitch = 0;          // bytes per row
    int width = 0, height = 0;  // the whole surface
    int bytes = 0;              // bytes per pixel of the surface's own format
    gfx::Rect area{};
    bool locked = false;
};

struct Draw2DModule {
    CoreData* core = nullptr;
    int bytesPerPixel = 0;  // of CoreData.renderTarget when last asked (RefreshPixelFormat)
    PixelLock held;         // LockPixels .. UnlockPixels
    intptr_t lastBits = 0;  // what GetPixelsPointer and GetPixelsPitch answer
    int32_t lastPitch = 0;
    // Staging copy for CopyScreenArea, kept between calls (the console scrolls line by line).
    gfx::Surface* copySurface = nullptr;
    gfx::Format copyFormat = gfx::FmtUnknown;
    uint32_t copyWidth = 0, copyHeight = 0;
};

Draw2DModule& Module();
// The display module's device (taken on each use: a mode change may make a new one).
gfx::Device* CurrentDevice();
// Bytes per pixel of a format by the display's format-depth rule (2 or 4 for drawable targets).
int FormatBytes(uint32_t format);
int GetPixelFormatBytes();  // bytes per pixel found by the last RefreshPixelFormat

// Locks `want` (null: all) of the surface, cut to the surface; false when nothing is left or the
// lock fails.
bool LockSurface(PixelLock& lock, gfx::Surface* surface, const gfx::Rect* want, uint32_t flags);
void UnlockSurface(PixelLock& lock);

// The pixel write: nothing at negative coordinates, beyond the display size while drawing to
// the screen (current bitmap 0), or outside the surface and the locked area. 2 bytes per pixel
// store R5G6B5, 4 bytes the colour as it is; other sizes store nothing.
void WritePixel(const PixelLock& lock, uint32_t colour, int x, int y);
// The lock that a shape draws into: the held one, else a new lock of `area` of the render target
// kept in `local` (EndShape lets go of it). False when there is nothing to draw into.
bool BeginShape(PixelLock& local, const gfx::Rect& area, PixelLock** use);
void EndShape(PixelLock& local);

}  // namespace korvo::draw2d
