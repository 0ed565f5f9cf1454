// Module wiring: the link step that fills the ModuleLinkTable, the start-up chain, and the
// construction and destruction groups. Internal to the engine: these wipe or rebuild live state
// and are not commands a program may call.
#pragma once

namespace korvo {

// Clears and defaults CoreData and fills the link table from every module in the program.
bool LinkModules();
// Start-up chain: FetchCoreData, then InitEngine (LinkModules, RegisterErrorRecord,
// CreateEngineWindow). True when the window, the display and the modules are up.
bool StartEngine();
bool FetchCoreData();
bool InitEngine();

// Construction groups, run by CreateEngineWindow: display, 2-D drawing, text (once), images
// and sprites; then input, system, sound, music, files, FTP, memory blocks, video, bitmaps,
// multiplayer, cameras, lights, terrain grids, 3-D objects, IBSP world, vectors and particles.
void ConstructDisplayModules();
void ConstructModules(void* instance);
void ConstructAllModules();

void DestructModules();
void DestructDisplayModules();
void DestructDisplay();
int ShutdownEngine();

// The core's library-attach entry: reason 1 clears and defaults CoreData. Returns 1.
int InitCoreDefaults(void* instance, int reason, void* reserved);

// A number from 0 to 999999 kept for the run, or -1 once disabled.
int GetRandomIdentifier();
void DisableRandomIdentifier();

}  // namespace korvo
