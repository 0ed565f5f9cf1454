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

// Model blocks that live only for one load (a converter's block, a model file read whole): written
// into one buffer kept from one load to the next, so that a repeated load writes into memory the
// process already has instead of taking fresh pages from the kernel and giving them back. The
// buffer serves one block at a time and blocks up to KeptModelBlockBytes; any other block is an
// allocation of its own. Every such block is released with FreeModelBlock.
constexpr uint64_t KeptModelBlockBytes = uint64_t(64) << 20;
uint8_t* NewModelBlock(uint64_t size);
void FreeModelBlock(uint8_t* block);  // the kept buffer is kept; any other block is deleted
// Gives the kept buffer's memory back (when it is not lent out): the library's shutdown.
void ReleaseKeptModelBlock();
// SaveObjectToBlock into a block from NewModelBlock, released with FreeModelBlock.
bool SaveObjectToModelBlock(const ObjectRecord* object, uint8_t** block, uint32_t* size);
// A new object parsed from the block (not finished); false with *object untouched when the
// magic is wrong or the bytes are truncated or inconsistent (nothing is left allocated).
bool LoadObjectFromBlock(const uint8_t* block, size_t size, ObjectRecord** object);
// The whole file in a block from NewModelBlock (FreeModelBlock); false when it cannot be read.
bool ReadModelFile(const char* path, uint8_t** block, uint32_t* size);
// Writes the block as a file. `replace` false: never over an existing file. A failed write
// leaves no partial file.
bool WriteModelFile(const char* path, const uint8_t* block, uint32_t size, bool replace = true);

}  // namespace korvo::objects
