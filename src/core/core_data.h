// The one shared record of the engine, handed to every module through PassCoreData.
// The core owns it; each field is written by the module named beside it and read by others.
#pragma once

#include <cstdint>

namespace korvo::gfx {
class Surface;
}
namespace korvo::window {
class Window;
}

namespace korvo {

// One row of the shared checklist through which list commands hand back their results.
struct ChecklistEntry {
    int32_t capacity = 0;  // longest text the buffer holds, without the terminating zero
    char* text = nullptr;  // allocated through CoreData::allocateBlock
    int32_t values[8] = {};
};

struct PresentRect {
    int32_t left, top, right, bottom;
};

constexpr int ModuleHandleCount = 34;

// Index of each module's byte in CoreData::moduleConstructed.
enum ModuleIndex : int {
    ModDisplay,
    ModText,
    ModDraw2D,
    ModSprites,
    ModImages,
    ModInput,
    ModSystem,
    ModFiles,
    ModFtp,
    ModMemblocks,
    ModBitmaps,
    ModVideo,
    ModMultiplayer,
    ModObjects,
    ModCameras,
    ModTerrain,
    ModLights,
    ModWorld,
    ModParticles,
    ModVectors,
    ModSound,
    ModMusic,
    ModLibD,
    ModLibA,
    ModLibB,
    ModLibC,
    ModLibCsg,
    ModuleCount
};

struct CoreData {
    // ---- Callbacks (stored by CreateEngineWindow once the display and console are up) ----
    void (*allocateBlock)(void** slot, uint32_t size);
    int (*pumpMessages)();
    void (*printText)(const char* text, int newline);
    void (*resolveMediaPath)(char* name);  // name: a 260-byte buffer
    void (*decryptMediaFile)(const char* path);
    void (*encryptMediaFile)(const char* path);
    void (*selectCursor)(int index);

    // ---- Core and module bookkeeping ----
    void* dataBlock;
    int32_t* errorRecord;
    void* moduleHandles[ModuleHandleCount];
    uint8_t moduleConstructed[ModuleCount];
    char rootFolder[261];
    int32_t mediaKey;
    char* hostPath;
    int32_t progressCode;

    // ---- Window and input ----
    window::Window* hWnd;
    void* hInstance;
    char* keyBuffer;
    uint8_t windowActivated;
    int32_t windowWidth, windowHeight;
    int32_t windowMode;
    int32_t windowX, windowY;
    intptr_t parentWindow;
    uint8_t cursorVisible;
    int32_t mouseX, mouseY;
    int32_t mouseButtons;

    // ---- Display and render targets ----
    int32_t displayWidth, displayHeight, displayDepth;
    int32_t videoRect[4];
    int32_t presentRectCount;
    PresentRect* presentRects;
    int32_t currentBitmap;
    gfx::Surface* renderTarget;
    gfx::Surface* backBuffer;
    gfx::Surface* depthStencil;

    // ---- Console and 2-D drawing ----
    int32_t consoleX, consoleY;
    uint32_t inkColour;
    uint32_t paperColour;

    // ---- Values one module publishes for others ----
    int32_t renderCameraNumber;
    float stencilPassValues[3];
    int32_t currentCamera;
    char* statusText;
    uint32_t backdropColour;

    // ---- Checklist ----
    uint8_t checklistPerformed, checklistHasValues, checklistHasStrings;
    int32_t checklistCount;
    int32_t checklistCapacity;
    ChecklistEntry* checklistEntries;

    // ---- Rendering ----
    int32_t fogEnabled;
    int32_t passIndex, passCount;
    int32_t stencilModes[3];
    int32_t polygonsDrawn, drawCalls;

    // ---- Switches and exit message ----
    uint8_t escapeKeyEnabled;
    uint8_t systemKeysEnabled;
    char* exitMessageText;
    char* exitMessageCaption;
    uint8_t softwareVertexFallback;
    void* moduleLibraries;
};

// The static record and the core's pointer to it.
CoreData* GetCoreData();
CoreData* GetCoreRecordPointer();
extern CoreData* CoreDataPointer;

// Zeroes the record and sets the defaults every start-up begins with.
void ResetCoreData();

// allocateBlock: size non-zero allocates a new block into *slot (an old block is not freed);
// size 0 frees *slot and sets it to null.
void AllocateBlock(void** slot, uint32_t size);

// Copies `text` into a new block allocated through allocateBlock (the form commands return
// strings in); frees the block in *previous first when given.
char* AllocateString(const char* text, char** previous = nullptr);

}  // namespace korvo
