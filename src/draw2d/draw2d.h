// The 2-D drawing module: dots, lines, circles, ellipses, filled and gradient boxes drawn into the
// current render target (the back buffer or the current bitmap), single pixels read and written
// through surface locks, the ink and paper colours, colour packing and screen-area copies.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::draw2d {

// ---- Pixels ------------------------------------------------------------------------------------
// Pixels outside the target (and, while drawing to the screen, outside the display size) are
// skipped. Without a held lock each call locks only the pixel it touches.
void DrawDot(int x, int y);                         // the ink colour
void DrawDotColour(int x, int y, uint32_t colour);  // colour as 0xAARRGGBB
uint32_t ReadPixel(int x, int y);                   // 0xAARRGGBB (16-bit targets expand to opaque); 0 outside
// Holds one lock on the whole render target so that many pixels cost one lock; nothing when
// already held. The shapes and dots draw into a held lock.
void LockPixels();
void UnlockPixels();
intptr_t GetPixelsPointer();  // bits of the held lock (stale after UnlockPixels)
int GetPixelsPitch();         // bytes per row of the held lock (stale after UnlockPixels)

// ---- Shapes (ink colour) ---------------------------------------------------------------------
void DrawLine(int x1, int y1, int x2, int y2);
void DrawCircle(int x, int y, int radius);  // outline
void DrawEllipse(int x, int y, int xRadius, int yRadius);
void FillBox(int left, int top, int right, int bottom);  // clears the rectangle to the ink colour
// Colours at the corners (left, bottom), (left, top), (right, bottom), (right, top), blended over
// the target by their alpha. The device state is as before afterwards.
void GradientBox(int left, int top, int right, int bottom, uint32_t colour1, uint32_t colour2,
                 uint32_t colour3, uint32_t colour4);
void ClearRenderTarget(uint32_t colour);  // the whole target; the console cursor to 0, 0

// ---- Colours ---------------------------------------------------------------------------------
void SetInk(uint32_t ink, uint32_t paper);          // CoreData.inkColour and CoreData.paperColour
uint32_t MakeColour(int red, int green, int blue);  // 0xFF000000 with each argument's low byte
uint32_t MakeColourTwin(int red, int green, int blue);
int ColourRed(uint32_t colour);  // bits 16-23
int ColourRedTwin(uint32_t colour);
int ColourGreen(uint32_t colour);  // bits 8-15
int ColourGreenTwin(uint32_t colour);
int ColourBlue(uint32_t colour);  // bits 0-7
int ColourBlueTwin(uint32_t colour);

// ---- Screen areas ----------------------------------------------------------------------------
// Copies the width x height area at (sourceX, sourceY) of the render target to (destX, destY);
// overlapping areas move correctly (the console scrolls with it). Both areas are cut to the target.
void CopyScreenArea(int destX, int destY, int width, int height, int sourceX, int sourceY);

// ---- Pixel format ----------------------------------------------------------------------------
void RefreshPixelFormat();  // bytes per pixel of CoreData.renderTarget again
void RefreshPixelFormatTwin();

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | points and areas outside the target,       | nothing recorded; only pixels inside the     |
// |   reversed or empty shapes                 |   target are touched; ReadPixel outside: 0   |
// | LockPixels while held; UnlockPixels with   | nothing                                      |
// |   no lock                                  |                                              |
// | colour parts outside 0 to 255              | the low byte of each                         |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
void Constructor(void* handle = nullptr);  // takes the device and clears the pixel lock
void Destructor();                         // lets go of the pixel lock and the device resources
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);  // keeps the record; bytes per pixel of its render target
void RefreshD3D(int mode);          // 0: releases the device resources; 1: Constructor, PassCoreData
// Stores the entry points into the table's `draw2d` block and the module's RefreshD3D slot.
void FillLinks(ModuleLinkTable& table);
void EmptyEntry1();  // the module's two further entries: they do nothing
void EmptyEntry2();

}  // namespace korvo::draw2d
