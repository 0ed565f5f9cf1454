// The multiplayer module's entry points, its state, the services it binds from the image, bitmap,
// sound and memblock modules, and the player-index table.
#include "bitmap/bitmap.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "image/image.h"
#include "memblock/memblock.h"
#include "multiplayer/multiplayer.h"
#include "multiplayer/multiplayer_internal.h"
#include "sound/sound.h"

namespace korvo::multiplayer {

// Holds the state that the module's commands share and connects the module to the core. FillLinks
// stores the entry points in the link table; PassCoreData keeps the core record and calls Bind,
// which copies the memblock and resource function pointers into the object that Module() returns.
// OverrideServices swaps those pointers and binds again at once. NetPlayerIndexOf turns network
// player ids into indices 1 to 255 through the table in that same object.
const net::Guid ApplicationGuid{
    {0x93, 0x08, 0x2F, 0x7D, 0x73, 0x0B, 0xFF, 0x48, 0xAE, 0x7F, 0x66, 0x83, 0xEC, 0x72, 0x6B, 0x21}};

namespace {

bool servicesOverridden = false;
MemblockServices overrideMemblocks;
ResourceServices overrideResources;
void (*warningSink)(int32_t) = nullptr;
// Milliseconds that EnumerateSessions hands to net::FindSessions for one listing.
uint32_t listWaitMs = 1000;

MemblockServices ModuleMemblocks() {
    MemblockServices s;
    s.MakeMemblock = &memblock::MakeMemblock;
    s.DeleteMemblock = &memblock::DeleteMemblock;
    s.MemblockExists = &memblock::MemblockExists;
    s.GetMemblockPointer = &memblock::GetMemblockPointer;
    s.GetMemblockSize = &memblock::GetMemblockSize;
    s.MakeMemblockFromBitmap = &memblock::MakeMemblockFromBitmap;
    s.MakeBitmapFromMemblock = &memblock::MakeBitmapFromMemblock;
    s.MakeMemblockFromImage = &memblock::MakeMemblockFromImage;
    s.MakeImageFromMemblock = &memblock::MakeImageFromMemblock;
    s.MakeMemblockFromSound = &memblock::MakeMemblockFromSound;
    s.MakeSoundFromMemblock = &memblock::MakeSoundFromMemblock;
    s.MakeMemblockFromMesh = &memblock::MakeMemblockFromMesh;
    s.MakeMeshFromMemblock = &memblock::MakeMeshFromMemblock;
    return s;
}

ResourceServices ModuleResources() {
    ResourceServices r;
    r.ImageExists = &image::ImageExists;
    r.BitmapExists = &bitmap::BitmapExists;
    r.SoundExists = &sound::SoundExists;
    return r;
}

void Bind() {
    MultiplayerModule& m = Module();
    m.memblocks = servicesOverridden ? overrideMemblocks : ModuleMemblocks();
    m.resources = servicesOverridden ? overrideResources : ModuleResources();
}

}  // namespace

MultiplayerModule& Module() {
    // A function-local static is built on the first call, so it is ready whatever the order of
    // static initialisation between source files.
    static MultiplayerModule module;
    return module;
}

void Warn(int32_t code) {
    if (warningSink)
        warningSink(code);
    else
        IgnoreRuntimeWarning(code);
}

int NetPlayerIndexOf(uint32_t dpid) {
    if (dpid == 0) return 0;
    uint32_t* table = Module().playerTable;
    for (int i = 1; i <= MaxPlayerIndex; ++i)
        if (table[i] == dpid) return i;
    // A second pass is needed because a free slot may lie below the id's own. With index 1 free
    // and id 7 at index 2, id 7 must return 2; taking the first free slot in a single pass would
    // give it index 1 as well.
    for (int i = 1; i <= MaxPlayerIndex; ++i)
        if (table[i] == 0) {
            table[i] = dpid;
            return i;
        }
    return -1;
}

// ---- Entry points ------------------------------------------------------------------------------

void Constructor(void*) { Module().current = CurrentNetMessage{}; }

void Destructor() { FreeNetGame(); }

void SetErrorHandler(int32_t* record) {
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

void PassCoreData(CoreData* core) {
    Module().core = core;
    Bind();
}

void RefreshD3D(int) {}

void FillLinks(ModuleLinkTable& table) {
    BasicLinks& b = table.multiplayer;
    b.Constructor = Constructor;
    b.Destructor = Destructor;
    b.SetErrorHandler = SetErrorHandler;
    b.PassCoreData = PassCoreData;
    // No update entry: arrivals are taken by the commands that call ReceiveNetMessages.
    b.Update = nullptr;
    table.display.RefreshD3D[DisplayLinks::RefreshMultiplayer] = RefreshD3D;
}

// ---- Hooks -------------------------------------------------------------------------------------

void OverrideServices(const MemblockServices* memblocks, const ResourceServices* resources) {
    // Either pointer alone switches both blocks over: with memblocks given and resources null, the
    // resource functions become null pointers, not the modules' own. Two nulls bring the modules'
    // functions back.
    servicesOverridden = memblocks || resources;
    overrideMemblocks = memblocks ? *memblocks : MemblockServices{};
    overrideResources = resources ? *resources : ResourceServices{};
    Bind();
}

void SetWarningSink(void (*sink)(int32_t)) { warningSink = sink; }
void SetListWaitMs(uint32_t ms) { listWaitMs = ms; }
uint32_t ListWaitMs() { return listWaitMs; }

}  // namespace korvo::multiplayer
