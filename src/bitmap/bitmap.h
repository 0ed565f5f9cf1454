// The bitmap module: numbered off-screen drawing surfaces of the graphics device. Bitmap 0 is the
// screen (the back buffer); making a bitmap current redirects all drawing into it. Bitmaps load
// picture files, copy and stretch between each other, mirror, flip, fade and blur, and hand
// their pixels to memory blocks.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::bitmap {

// Most commands take 0 to MaxBitmapNumber (0 = the screen); CreateBitmap and DeleteBitmap take
// 1 to MaxBitmapNumber. Codes: 1001 number out of range, 1002 no such bitmap, 1003 picture file
// not loaded.
constexpr int MaxBitmapNumber = 22000000;

// ---- Making, loading, deleting -------------------------------------------------------------
// Replaces any bitmap of that number, makes the new one current and clears it to 0.
void CreateBitmap(int bitmap, int width, int height);
// Loads a picture file into the bitmap (made at the picture's size when new; an existing one
// keeps its size and takes the top-left part), then makes it current.
void LoadBitmap(const char* file, int bitmap);
void LoadBitmapToScreen(const char* file);  // the same into bitmap 0
void DeleteBitmap(int bitmap);              // then bitmap 0 is current
// Format of bitmaps made from now on: -1 the back buffer's, otherwise a device format number.
void SetBitmapFormat(int format);

// ---- Copies --------------------------------------------------------------------------------
void CopyBitmap(int from, int to);  // the overlapping top-left area; from and to must differ
// A rectangle (left, top, right, bottom) to another; stretched by nearest pixel when the widths
// differ. The same bitmap may be on both sides.
void CopyBitmapArea(int from, int left, int top, int right, int bottom, int to, int toLeft, int toTop,
                    int toRight, int toBottom);

// ---- Effects -------------------------------------------------------------------------------
void MirrorBitmap(int bitmap);             // reverses every row; toggles the mirrored flag
void FlipBitmap(int bitmap);               // reverses the row order; toggles the flipped flag
void FadeBitmap(int bitmap, int percent);  // colour channels x percent / 100 (0 to 100)
void BlurBitmap(int bitmap, int size);     // box blur over size x size pixels (0 to 9)

// ---- Current bitmap ------------------------------------------------------------------------
void SetCurrentBitmap(int bitmap);  // the render target of all drawing
int GetCurrentBitmap();

// ---- Queries (0 with 1001 out of range or 1002 no such bitmap) -----------------------------
int BitmapExists(int bitmap);  // 1 or 0 (1001 out of range)
int BitmapWidth(int bitmap);
int BitmapHeight(int bitmap);
int BitmapDepth(int bitmap);  // bits per pixel
int BitmapMirrored(int bitmap);
int BitmapFlipped(int bitmap);
int CurrentBitmapExists();
int CurrentBitmapWidth();
int CurrentBitmapHeight();
int CurrentBitmapDepth();
int CurrentBitmapMirrored();
int CurrentBitmapFlipped();

// ---- Pixels for memory blocks --------------------------------------------------------------
// Flag 1: width, height and depth of the bitmap and a new buffer of its rows, tightly packed, top
// row first (*pixels stays null when the surface cannot be locked; nothing for a missing
// bitmap). Any other flag frees the buffer given in *pixels.
void GetBitmapData(int bitmap, int32_t* width, int32_t* height, int32_t* depth, uint8_t** pixels,
                   uint32_t* size, int flag);
// Copies tightly packed rows into the bitmap, remaking it at width x height when it is missing
// or differs (bitmap 0 is the screen, never remade). Depth 16 or 32; no more than `byteCount`
// bytes are read and nothing beyond the surface is written. False when the bitmap took nothing
// (bad arguments, a bitmap that cannot be made, a surface that cannot be locked).
bool SetBitmapData(int bitmap, int width, int height, int depth, const uint8_t* pixels,
                   uint32_t byteCount = UINT32_MAX);

// ---- Commands this program does not provide (each records 116) -----------------------------
void BitmapCommandStub1();
void BitmapCommandStub2();

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | bitmap number outside its range, or        | 1001, result 0; nothing changes              |
// |   CopyBitmap from a bitmap to itself       |                                              |
// | a bitmap never made, or deleted            | 1002, result 0; nothing changes; but         |
// |                                            |   BitmapExists 0 and GetBitmapData nothing,  |
// |                                            |   with nothing recorded                      |
// | a picture file missing or unreadable       | 1003                                         |
// | FadeBitmap outside 0 to 100, BlurBitmap    | nothing, nothing recorded                    |
// |   outside 2 to 9, SetBitmapData of a depth |                                              |
// |   other than 16 or 32 or a size below 1    |                                              |
// | CreateBitmap of a size below 1, past the   | "Failed to create new bitmap" box, no bitmap |
// |   device's largest side, or after          |                                              |
// |   SetBitmapFormat of a format the device   |                                              |
// |   makes no surface of                      |                                              |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
void Constructor(void* instance = nullptr);  // nothing
void Destructor();                           // deletes every bitmap
void SetErrorHandler(int32_t* record);
// Keeps the record, takes the device, makes the screen record (bitmap 0) and makes it current.
void PassCoreData(CoreData* core);
void RefreshD3D(int mode);  // 0: Destructor; 1: PassCoreData again (only bitmap 0 is left)
// Stores the entry points into the table's `bitmaps` block and the module's RefreshD3D slot.
void FillLinks(ModuleLinkTable& table);

}  // namespace korvo::bitmap
