// The start-up chain from the process entry to the program's RunGame, the construction and
// destruction groups of the modules, and the core's small identity helpers.
#include "startup/startup.h"

#include <string>

#include "core/checklist.h"
#include "core/console.h"
#include "core/core_data.h"
#include "core/engine_window.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "core/sync.h"
#include "platform/os/os.h"
#include "startup/module_wiring.h"
#include "world/csg.h"

namespace korvo {
namespace {

std::string commandLine;    // kept like the original entry keeps it; nothing reads it
int randomIdentifier = -2;  // -2: not drawn yet; -1: disabled

template <typename F, typename... A>
void Call(F fn, A... args) {
    if (fn) fn(args...);
}

void* Handle(int k) { return GetCoreData()->moduleHandles[k]; }

// The usual pattern: constructed byte, Constructor, SetErrorHandler, PassCoreData. A module
// that is not part of the program yet has an empty block and is left out.
template <typename Links, typename... A>
void Construct(ModuleIndex index, Links& links, A... args) {
    if (!links.Constructor && !links.SetErrorHandler && !links.PassCoreData) return;
    CoreData* core = GetCoreData();
    core->moduleConstructed[index] = 1;
    Call(links.Constructor, args...);
    Call(links.SetErrorHandler, GetErrorRecord());
    Call(links.PassCoreData, core);
}

}  // namespace

int RunEngine(int argc, char** argv) {
    commandLine.clear();
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    // Running the program on modules that were never constructed helps nobody: a failed
    // start-up is shown and ends the process.
    if (!StartEngine()) {
        std::string text = "The engine could not start. " + EngineWindowFailure();
        ShowRuntimeErrorMessage(text.c_str());
        return 1;
    }
    RunGame();
    return 0;
}

bool StartEngine() {
    if (!FetchCoreData()) return false;
    return InitEngine();
}

bool FetchCoreData() {
    CoreDataPointer = GetCoreData();
    return true;
}

bool InitEngine() {
    LinkModules();
    RegisterErrorRecord(CoreErrorRecord());
    SetConstructionGroups(ConstructDisplayModules, ConstructModules);
    return CreateEngineWindow(1, 640, 480, 32, nullptr, "") == 0;
}

void ConstructDisplayModules() {
    CoreData* core = GetCoreData();
    ModuleLinkTable& t = Links();
    core->moduleConstructed[ModDisplay] = 1;
    Call(t.display.PassCoreData, core, 1);
    Construct(ModDraw2D, t.draw2d, Handle(0));
    if (!core->moduleConstructed[ModText]) Construct(ModText, t.text, Handle(0));
    // Images: linked to the sprite functions right after their Constructor; black colour key.
    if (t.images.Constructor || t.images.SetErrorHandler || t.images.PassCoreData) {
        core->moduleConstructed[ModImages] = 1;
        Call(t.images.Constructor, Handle(0));
        Call(t.images.LinkSpriteFunctions, Handle(3));
        Call(t.images.SetErrorHandler, GetErrorRecord());
        Call(t.images.PassCoreData, core);
        Call(t.images.SetImageColorKey, 0, 0, 0);
    }
    // Sprites take the core record before the error record.
    if (t.sprites.Constructor || t.sprites.SetErrorHandler || t.sprites.PassCoreData) {
        core->moduleConstructed[ModSprites] = 1;
        Call(t.sprites.Constructor, Handle(0), Handle(4));
        Call(t.sprites.PassCoreData, core);
        Call(t.sprites.SetErrorHandler, GetErrorRecord());
    }
}

void ConstructModules(void* instance) {
    CoreData* core = GetCoreData();
    ModuleLinkTable& t = Links();
    void* window = static_cast<void*>(core->hWnd);
    Construct(ModInput, t.input, instance);
    Construct(ModSystem, t.system, nullptr);
    Construct(ModSound, t.sound, window);
    Construct(ModMusic, t.music, window);
    Construct(ModFiles, t.files, nullptr);
    Construct(ModFtp, t.ftp, instance);
    Construct(ModMemblocks, t.memblocks, instance);
    Construct(ModVideo, t.video, instance);
    Construct(ModBitmaps, t.bitmaps, instance);
    Construct(ModMultiplayer, t.multiplayer, nullptr);
    Construct(ModCameras, t.cameras, Handle(0), Handle(4));
    Construct(ModLights, t.lights, Handle(0));
    Construct(ModTerrain, t.terrain, Handle(0), Handle(4));
    Construct(ModObjects, t.objects, Handle(0), Handle(4), Handle(20), Handle(13));
    // The CSG code reaches the object library's mesh operations through services bound here.
    world::BindObjectMeshServices();
    Construct(ModWorld, t.world, Handle(0), Handle(4), Handle(14), Handle(13));
    Construct(ModVectors, t.vectors, Handle(0));
    Construct(ModParticles, t.particles, Handle(0), Handle(4));
}

void ConstructAllModules() {
    ConstructDisplayModules();
    ConstructModules(GetCoreData()->hInstance);
}

void DestructModules() {
    ModuleLinkTable& t = Links();
    Call(t.vectors.Destructor);
    Call(t.cameras.Destructor);
    Call(t.lights.Destructor);
    Call(t.terrain.Destructor);
    Call(t.objects.Destructor);
    Call(t.world.Destructor);
    Call(t.particles.Destructor);
    Call(t.multiplayer.Destructor);
    Call(t.bitmaps.Destructor);
    Call(t.video.Destructor);
    Call(t.memblocks.Destructor);
    Call(t.ftp.Destructor);
    Call(t.files.Destructor);
    Call(t.system.Destructor);
    Call(t.input.Destructor);
    Call(t.sound.Destructor);
    Call(t.music.Destructor);
}

// Sprites, images and 2-D drawing go when their module handle is set or they were constructed:
// a module left standing would keep its records and device resources past the engine's end.
void DestructDisplayModules() {
    ModuleLinkTable& t = Links();
    const CoreData* core = GetCoreData();
    if (Handle(3) || core->moduleConstructed[ModSprites]) Call(t.sprites.Destructor);
    if (Handle(4) || core->moduleConstructed[ModImages]) Call(t.images.Destructor);
    Call(t.text.Destructor);
    if (Handle(2) || core->moduleConstructed[ModDraw2D]) Call(t.draw2d.Destructor);
}

void DestructDisplay() {
    Call(Links().display.Destructor);
    SyncStatus().startupFinished = 0;
    SyncStatus().deviceUp = 0;
}

int ShutdownEngine() {
    CoreData* core = GetCoreData();
    FreeChecklist();
    DestructModules();
    if (SyncStatus().deviceUp) DestructDisplayModules();
    CloseConsole();
    if (SyncStatus().deviceUp) DestructDisplay();
    AllocateBlock(reinterpret_cast<void**>(&core->presentRects), 0);
    core->presentRectCount = 0;
    DestroyEngineWindow();
    return 0;
}

int InitCoreDefaults(void*, int reason, void*) {
    if (reason == 1) ResetCoreData();
    return 1;
}

int GetRandomIdentifier() {
    os::SeedRandom(os::Milliseconds());
    if (randomIdentifier == -1) return -1;
    if (randomIdentifier == -2) randomIdentifier = os::Random() % 1000000;
    return randomIdentifier;
}

void DisableRandomIdentifier() { randomIdentifier = -1; }

}  // namespace korvo
