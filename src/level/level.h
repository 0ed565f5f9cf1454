// The IBSP level module: one level at a time, loaded from a member of a ".pk3" zip archive with
// the shader scripts and textures of every archive beside it, its curved patches tessellated at
// load. Drawing and the collision slots hook into the core's frame through the link table.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::level {

// Error code of a load that published no level.
constexpr int ErrorLevelNotLoaded = 7151;

// ---- Module entry points (wired by the core) -----------------------------------------------
void Constructor(void* handle = nullptr, void* imageHandle = nullptr, void* h14 = nullptr,
                 void* h13 = nullptr);  // takes the device
void Destructor();                      // releases the level (FreeWorldLevel)
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);  // keeps the record, takes the device if still none, viewer 0
// Not in the core's refresh table: 0 releases the level, 1 runs Constructor and PassCoreData.
void RefreshD3D(int mode);
// Stores the entry points into the table's `world` block.
void FillLinks(ModuleLinkTable& table);

// ---- Commands ------------------------------------------------------------------------------
// Loads member `memberName` of the archive `levelName` (a ".pk3"): the level is built whole and
// replaces the one before only when it is complete. Records 7151 when nothing was loaded; the
// level before then stays as it was and the world type is 0.
void LoadWorld(const char* levelName, const char* memberName);

}  // namespace korvo::level
