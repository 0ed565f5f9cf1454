// The engine model format (".kmo", magic "MAGICKMO", version 1062): the block-structured bytes
// of an object with its frame tree, meshes, bones, texture slots, material ranges, first animation
// set and custom data, the same in a file and in memory. The writer sizes the block, then fills
// it; the reader checks every read against the buffer's end and every array against its count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/core/records_internal.h"

namespace korvo::objects {

constexpr uint32_t ModelFormatVersion = 1062;
constexpr char ModelMagic[] = "MAGICKMO";
constexpr size_t ModelHeaderSize = 24;

// A block owned by the caller, released with `delete[]`; false (no block) when the object
// cannot be written: a count without its array, a block over 4 GB, nesting deeper than a reader
// takes.
bool SaveObjectToBlock(const ObjectRecord* object, uint8_t** block, uint32_t* size);
// A new object parsed from the block (not finished); false with *object untouched when the
// magic is wrong or the bytes are truncated or inconsistent (nothing is left allocated).
bool LoadObjectFromBlock(const uint8_t* block, size_t size, ObjectRecord** object);
// The whole file in a new block (delete[]); false when it cannot be read.
bool ReadModelFile(const char* path, uint8_t** block, uint32_t* size);
// Writes the block as a file. `replace` false: never over an existing file. A failed write
// leaves no partial file.
bool WriteModelFile(const char* path, const uint8_t* block, uint32_t size, bool replace = true);

}  // namespace korvo::objects
