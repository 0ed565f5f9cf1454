// What the text module's entry points do for the string commands: the work buffer's life, the
// allocation callback, and the shared path by which the module returns strings (GetTextFont).
#pragma once

#include <cstdint>

namespace korvo::text {

using BlockAllocator = void (*)(void** slot, uint32_t size);

// Constructor: makes the work buffer with room for 256 characters (an existing one is kept).
void CreateStringWorkBuffer();
// Destructor: frees the work buffer.
void FreeStringWorkBuffer();
// PassCoreData: the core record's allocation callback. Until one is given (or when given null),
// returned strings come from the core's own AllocateBlock, the same heap.
void SetStringAllocator(BlockAllocator allocateBlock);
// Copies `text` (null counts as empty) through the work buffer into a new block, freeing
// `previous` first; null when no block could be had.
char* ReturnString(const char* text, char* previous = nullptr);

}  // namespace korvo::text
