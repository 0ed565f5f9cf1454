// The memblock module: numbered raw byte blocks (1 to 257) read and written by bytes, words,
// dwords and floats at byte positions (little-endian, no alignment), copied between each other,
// and converted to and from bitmaps, images, sounds, meshes and runtime arrays in fixed layouts.
// The file module reaches the blocks through the five services at the end.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::memblock {

// Numbers 1 to MaxMemblock are valid for the commands; CopyMemblock, the file module's services
// and the multiplayer module take 1 to MaxSharedMemblock. Codes: 5101 number out of range, 5102
// exists already, 5103 missing, 5104 allocation failed, 5105 position or range outside the block
// (or a conversion header the block cannot back), 5106 size below 1, 5107 byte value outside
// 0..255, 5108 word value outside 0..65535.
constexpr int MaxMemblock = 257;
constexpr int MaxSharedMemblock = 255;
constexpr int TableSize = 258;  // entry 0 is never used

// Layouts of the conversions (little-endian int32 fields).
constexpr int ImageHeaderBytes = 12;  // width, height, depth in bits; then the pixel rows
constexpr int SoundHeaderBytes = 28;  // tag, channels, rate, bytes/s, block align, bits, extra
constexpr int MeshHeaderBytes = 12;   // FVF code, bytes per vertex, vertex count; then vertices

// ---- Making and deleting -------------------------------------------------------------------
void MakeMemblock(int memblock, int size);  // zero-filled
void DeleteMemblock(int memblock);
int MemblockExists(int memblock);           // 1 or 0
intptr_t GetMemblockPointer(int memblock);  // the block's address
int GetMemblockSize(int memblock);
// Copies count bytes; the ranges may overlap (copied as by memmove). Numbers 1 to 255.
void CopyMemblock(int from, int to, int fromPosition, int toPosition, int count);
// The addresses of the size table (int32 x 258) and of the data-pointer table (native pointers).
void GetMemblockTables(intptr_t* sizeTable, intptr_t* pointerTable);

// ---- Reading and writing -------------------------------------------------------------------
void WriteMemblockByte(int memblock, int position, int value);          // 5107 outside 0..255
void WriteMemblockByteTwin(int memblock, int position, uint8_t value);  // narrowed by the caller
int ReadMemblockByte(int memblock, int position);
void WriteMemblockWord(int memblock, int position, int value);           // 5108 outside 0..65535
void WriteMemblockWordTwin(int memblock, int position, uint16_t value);  // narrowed by the caller
int ReadMemblockWord(int memblock, int position);
void WriteMemblockDword(int memblock, int position, int value);
void WriteMemblockDwordTwin(int memblock, int position, int value);  // the same
int ReadMemblockDword(int memblock, int position);
int ReadMemblockDwordTwin(int memblock, int position);  // the same
void WriteMemblockFloat(int memblock, int position, float value);
float ReadMemblockFloat(int memblock, int position);    // 0.0 after an error
int ReadMemblockFloatBits(int memblock, int position);  // the float's bit pattern

// ---- Conversions ---------------------------------------------------------------------------
// Each replaces a memblock of that number (no 5102). Bitmap 0 is the screen.
void MakeMemblockFromBitmap(int memblock, int bitmap);  // 1001, 1002
void MakeMemblockFromImage(int memblock, int image);    // 501, 502, 507 (pixels unreadable)
void MakeMemblockFromSound(int memblock, int sound);    // 3001, 3004
void MakeMemblockFromMesh(int memblock, int mesh);      // 7001, 7003
// From a memblock: 1 once the resource holds the data, 0 after an error. A header the block
// cannot back (sizes below 1, a depth other than 16 or 32, a vertex size other than the FVF's, a
// sound without channels, rate or block align, more data promised than the block holds) records
// 5105 and leaves the resource as it was. A resource that cannot take the data gives 0 as well.
int MakeBitmapFromMemblock(int bitmap, int memblock);  // a bitmap not made: its box, no number
int MakeImageFromMemblock(int image, int memblock);    // 500 an image that cannot take the pixels
int MakeSoundFromMemblock(int sound, int memblock);    // 3002 samples no sound can be made of
int MakeMeshFromMemblock(int mesh, int memblock);      // 7002 vertices no mesh can be made of (none);
                                                       // 7003 while no mesh library is bound
int MakeMeshFromMemblockTwin(int mesh, int memblock);  // the same
// The array's element data in element order (109 no array or a string array, 53 no elements).
void MakeMemblockFromArray(int memblock, ArrayPtr array);
// Copies the memblock's first count x element size bytes over the elements; returns the array.
// A missing memblock leaves it unchanged with no error; a shorter one records 5105.
ArrayPtr MakeArrayFromMemblock(ArrayPtr array, int memblock);

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | memblock number outside 1 to 257 (1 to 255 | 5101, result 0; nothing changes              |
// |   for CopyMemblock)                        |   (MemblockExists too)                       |
// | a memblock never made, or deleted          | 5103, result 0; nothing changes              |
// |                                            |   (MemblockExists: 0, nothing recorded)      |
// | a position or range outside the block; a   | 5105; nothing changes                        |
// |   header the block cannot back             |                                              |
// | a byte or word value outside its range; a  | 5107, 5108; 5106; 5102 (the conversions      |
// |   size below 1; a make of a number in use  |   replace it)                                |
// | a conversion's missing or out-of-range     | the resource module's number (1002, 502,     |
// |   resource                                 |   3004, 7003; 109 for no array); nothing     |
// |                                            |   made                                       |
// | a resource that cannot take what a block   | result 0: an image 500, a sound 3002, a mesh |
// |   backs (a bitmap past the device's        |   7002; a bitmap its "Failed to create new   |
// |   largest side, an image locked, samples   |   bitmap" box, nothing recorded              |
// |   not decoded, no vertices)                |                                              |
// | MakeArrayFromMemblock of a missing         | nothing recorded; the array comes back       |
// |   memblock                                 |   unchanged                                  |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
void Constructor(void* instance = nullptr);  // clears both tables
void Destructor();                           // frees every block
void SetErrorHandler(int32_t* record);
// Keeps the record and binds the conversions: bitmap, image and sound data, and the mesh pair
// registered by the 3-D object library (unbound until then).
void PassCoreData(CoreData* core);
void RefreshD3D(int mode);  // nothing: the blocks hold no device resources
// Stores the entry points into the table's `memblocks` block and the empty RefreshMemblocks slot.
void FillLinks(ModuleLinkTable& table);

// ---- The mesh pair of the 3-D object library -----------------------------------------------
// flag 1: a plain triangle-list copy of mesh n (FVF, bytes per vertex, vertex count, a new block
// and its length), nothing for a missing mesh; flag 0: frees *vertices.
using GetMeshDataFn = void (*)(int mesh, int32_t* fvf, int32_t* vertexSize, int32_t* vertexCount,
                               uint8_t** vertices, int32_t* length, int flag);
// Makes mesh n from a triangle list, replacing an existing mesh of that number; false when no
// mesh could be made of the vertices (the number is then left empty).
using MakeMeshFromDataFn = bool (*)(int mesh, int32_t fvf, int32_t vertexSize, const uint8_t* vertices,
                                    int32_t vertexCount);
// The object library hands its pair over (from its FillLinks); PassCoreData binds it. Null
// functions unbind.
void RegisterMeshFunctions(GetMeshDataFn getMeshData, MakeMeshFromDataFn makeMeshFromData);

// ---- Services for the file module (no error is recorded) -----------------------------------
// Replaces memblock n (1..257) by a new zero-filled block of `size` bytes; its address, or null
// when none could be made (an existing block then stays).
uint8_t* RemakeMemblock(int memblock, int size);
void FreeMemblock(int memblock);
int QueryMemblockSize(int memblock);             // 0 when missing or out of range
void StoreMemblockSize(int memblock, int size);  // an existing block's recorded size
uint8_t* QueryMemblockPointer(int memblock);     // null when missing or out of range

}  // namespace korvo::memblock
