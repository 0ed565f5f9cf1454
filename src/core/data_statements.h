// The data statements of the language runtime (a cursor over an area of 10-byte items) and the
// runtime's memory helpers (the data block kept in CoreData::dataBlock, a second block, plain
// heap blocks, fill and copy).
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvo {

// One data item: byte 0 the kind, byte 1 unused, bytes 2..9 the value: a double for a number,
// the text pointer for a string (a pointer fills the eight value bytes in the 64-bit build).
constexpr size_t DataItemSize = 10;
constexpr uint8_t DataItemNumber = 1;
constexpr uint8_t DataItemString = 2;

// Writes an item (for programs and tests that lay out a data area).
void WriteNumberItem(void* item, double value);
void WriteStringItem(void* item, const char* text);

// ---- Cursor ------------------------------------------------------------------------------------
// The data area from start up to end; the cursor at its start.
void SetDataArea(const void* start, const void* end);
// The cursor back to the start of the area.
void RestoreData();
// The cursor to the given item, or to the start for null.
void RestoreDataAt(const void* item);

// ---- Readers (each reads the item at the cursor and advances it by one item in every case) ----
// A number item inside the area gives its value, truncated for the integer readers; anything
// else gives 0.
int32_t ReadDataInteger();
uint8_t ReadDataByte();
uint16_t ReadDataWord();
uint32_t ReadDataDword();
int64_t ReadDataDoubleInteger();
float ReadDataFloat();
double ReadDataDouble();
// A new copy of a string item's text, or an empty text; frees `previous`.
char* ReadDataString(char* previous);

// ---- Memory helpers ----------------------------------------------------------------------------
// The data-statement block: allocated zeroed, its address kept by the core and in
// CoreData::dataBlock; allocating again replaces (and frees) the previous block.
void* AllocateDataBlock(uint32_t size);
void* GetDataBlock();
void FreeDataBlock();
// The runtime's second fixed block, with the same rules.
void* AllocateSecondBlock(uint32_t size);
void* GetSecondBlock();
void FreeSecondBlock();
// Plain heap blocks from the core heap.
void* HeapAllocate(uint32_t size);
void HeapFree(void* block);
void FillMemory(void* dest, int value, uint32_t size);
void CopyMemory(void* dest, const void* source, uint32_t size);

}  // namespace korvo
