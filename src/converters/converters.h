// The model converters: X (text and binary), 3DS, MD2, MD3 and MDL files read into the 3-D object
// library's records and handed back as blocks in the engine's model format. The object library
// calls them through its converter table when it loads a file of one of these extensions.
#pragma once

#include <cstdint>

#include "core/core_data.h"

namespace korvo::converters {

// ---- Installation ---------------------------------------------------------------------------
// Puts every converter into the object library's table of converters (by extension prefix).
void InstallModelConverters();

// ---- X ----------------------------------------------------------------------------------------
bool ConnectXConverter();                                              // always true
bool ConvertXFile(const char* path, uint8_t** block, uint32_t* size);  // false: nothing to free
void FreeXFileBlock(uint8_t* block);                                   // also with null

// ---- 3DS --------------------------------------------------------------------------------------
bool Connect3DSConverter();
bool Convert3DSFile(const char* path, uint8_t** block, uint32_t* size);
void Free3DSBlock(uint8_t* block);
void Set3DSCoreData(CoreData* core);

// ---- MD2 --------------------------------------------------------------------------------------
bool ConnectMD2Converter();
bool ConvertMD2File(const char* path, uint8_t** block, uint32_t* size);
void FreeMD2Block(uint8_t* block);

// ---- MD3 (the path without its extension is the folder of lower, upper and head.md3; without
// ---- any of them, the file is a model of one part) ---------------------------------------------
bool ConnectMD3Converter();
bool ConvertMD3File(const char* path, uint8_t** block, uint32_t* size);
void FreeMD3Block(uint8_t* block);
// Whether there is a model to read: a part in the folder the path names, or the file itself.
bool MD3ModelFound(const char* path);

// ---- MDL --------------------------------------------------------------------------------------
bool ConnectMDLConverter();
bool ConvertMDLFile(const char* path, uint8_t** block, uint32_t* size);
void FreeMDLBlock(uint8_t* block);
void SetMDLCoreData(CoreData* core);

}  // namespace korvo::converters
