// The ModuleLinkTable: every module entry point the core calls, as named function pointers,
// filled once by LinkModules. A null entry means "nothing to call" and is skipped.
// Tests replace entries with recorders.
#pragma once

#include <cstdint>

#include "core/core_data.h"

namespace korvo::gfx {
class Device;
}

namespace korvo {

// The four entry points every module has.
struct ModuleEntries {
    void (*Destructor)() = nullptr;
    void (*SetErrorHandler)(int32_t* record) = nullptr;
    void (*PassCoreData)(CoreData* core) = nullptr;
};

struct DisplayLinks {
    int (*Constructor)() = nullptr;  // 1 on success
    void (*Destructor)() = nullptr;
    void (*SetErrorHandler)(int32_t* record) = nullptr;
    void (*PassCoreData)(CoreData* core, int mode) = nullptr;
    gfx::Device* (*GetDirect3DDevice)() = nullptr;
    int (*BeginScene)() = nullptr;  // the device's result, 0 without a device
    void (*EndScene)() = nullptr;
    void (*PresentFrame)() = nullptr;
    void (*OverrideHWND)(window::Window* window) = nullptr;
    int (*SetDisplayDebug)() = nullptr;
    int (*SetFullScreen16)(int width, int height) = nullptr;
    int (*SetFullScreenMode)(int width, int height, int depth) = nullptr;
    int (*SetDisplayModeWindowed)(int width, int height, int depth, int windowed) = nullptr;
    int (*SetDisplayModeEx)(int width, int height, int depth, int windowed, int vertexProcessing) = nullptr;
    int (*ApplyDisplayMode)(int width, int height, int depth, int windowed, int vertexProcessing,
                            int lockable) = nullptr;
    void (*ResetDeviceWindowed)() = nullptr;
    void (*ClearScreen)(int red, int green, int blue) = nullptr;
    void (*SetGamma)(int red, int green, int blue) = nullptr;
    void (*GetGamma)(int* red, int* green, int* blue) = nullptr;
    int (*GetScreenWidth)() = nullptr;
    int (*GetScreenHeight)() = nullptr;
    int (*GetScreenDepth)() = nullptr;
    int (*IsWindowedMode)() = nullptr;
    int (*GetDisplayModeCount)() = nullptr;
    int (*GetGraphicsCardCount)() = nullptr;
    void (*Unused26)() = nullptr;
    int (*SetDitherEnable)(int enable) = nullptr;
    int (*SetShadingMode)(int mode) = nullptr;
    int (*SetLightingEnable)(int enable) = nullptr;
    int (*SetCullMode)(int mode) = nullptr;
    int (*SetSpecularEnable)(int enable) = nullptr;
    int (*SetRenderStateValue)(int state, int value) = nullptr;

    // The RefreshD3D entry of every module that holds device resources, one slot per module in
    // the order the display module calls them around a display-mode change (0 before, 1 after).
    // Each module's FillLinks stores its own slot; an empty slot is skipped. The display module's
    // FillLinks leaves these slots alone.
    enum RefreshSlot : int {
        RefreshText,
        RefreshDraw2D,
        RefreshSprites,
        RefreshImages,
        RefreshInput,
        RefreshSystem,
        RefreshMemblocks,
        RefreshBitmaps,
        RefreshVideo,
        RefreshMultiplayer,
        RefreshObjects,
        RefreshCameras,
        RefreshTerrain,
        RefreshLights,
        RefreshParticles,
        RefreshVectors,
        RefreshSound,
        RefreshMusic,
        RefreshSlotCount = 26  // eight further slots stay empty
    };
    void (*RefreshD3D[RefreshSlotCount])(int mode) = {};
};

struct TextLinks {
    void (*Constructor)(void* handle) = nullptr;
    void (*Destructor)() = nullptr;
    void (*SetErrorHandler)(int32_t* record) = nullptr;
    void (*PassCoreData)(CoreData* core) = nullptr;
    void (*SetTextForeColor)(int alpha, int red, int green, int blue) = nullptr;
    void (*DrawTextAt)(int x, int y, const char* text) = nullptr;
    void (*SetTextFontWithCharset)(const char* face, int charset) = nullptr;
    int (*GetTextWidth)(const char* text) = nullptr;
    int (*GetTextHeight)(const char* text) = nullptr;
};

struct Draw2DLinks {
    void (*Constructor)(void* handle) = nullptr;
    void (*Destructor)() = nullptr;
    void (*SetErrorHandler)(int32_t* record) = nullptr;
    void (*PassCoreData)(CoreData* core) = nullptr;
    void (*DrawDot)(int x, int y) = nullptr;
    void (*LockPixels)() = nullptr;
    void (*UnlockPixels)() = nullptr;
    void (*FillBox)(int left, int top, int right, int bottom) = nullptr;
    void (*DrawLine)(int x1, int y1, int x2, int y2) = nullptr;
    void (*DrawCircle)(int x, int y, int radius) = nullptr;
    void (*CopyScreenArea)(int left, int top, int right, int bottom, int dx, int dy) = nullptr;
};

struct SpriteLinks {
    void (*Constructor)(void* handle, void* imageHandle) = nullptr;
    void (*Destructor)() = nullptr;
    void (*SetErrorHandler)(int32_t* record) = nullptr;
    void (*PassCoreData)(CoreData* core) = nullptr;
    void (*DrawSprites)() = nullptr;
    void (*CaptureSpriteBackdrop)() = nullptr;
    void (*RestoreSpriteBackdrop)() = nullptr;
};

struct ImageLinks {
    void (*Constructor)(void* handle) = nullptr;
    void (*Destructor)() = nullptr;
    void (*SetErrorHandler)(int32_t* record) = nullptr;
    void (*LinkSpriteFunctions)(void* spriteHandle) = nullptr;
    void (*SetImageOptionNumber)(int option) = nullptr;
    void (*SetImageColorKey)(int red, int green, int blue) = nullptr;
    void (*PassCoreData)(CoreData* core) = nullptr;
};

struct InputLinks {
    void (*Constructor)(void* instance) = nullptr;
    void (*Destructor)() = nullptr;
    void (*SetErrorHandler)(int32_t* record) = nullptr;
    void (*PassCoreData)(CoreData* core) = nullptr;
    void (*FrameHook)() = nullptr;
};

// Modules whose core entries are the four plus an optional Update.
struct BasicLinks {
    void (*Constructor)(void* arg) = nullptr;
    void (*Destructor)() = nullptr;
    void (*SetErrorHandler)(int32_t* record) = nullptr;
    void (*PassCoreData)(CoreData* core) = nullptr;
    void (*Update)() = nullptr;
};

struct VideoLinks {
    void (*Constructor)(void* instance) = nullptr;
    void (*Destructor)() = nullptr;
    void (*SetErrorHandler)(int32_t* record) = nullptr;
    void (*PassCoreData)(CoreData* core) = nullptr;
    void (*Update)() = nullptr;
    void (*SkipVideoTextureUpdates)(int skip) = nullptr;
};

struct CameraLinks {
    void (*Constructor)(void* handle, void* imageHandle) = nullptr;
    void (*Destructor)() = nullptr;
    void (*SetErrorHandler)(int32_t* record) = nullptr;
    void (*PassCoreData)(CoreData* core) = nullptr;
    void (*HandleCameraPass)() = nullptr;
    void (*StartCameraRenderCleared)() = nullptr;
    void (*StartCameraRender)(int skipClear) = nullptr;
    int (*NextCameraRenderPrepared)() = nullptr;
    int (*NextCameraRender)(int prepareNext) = nullptr;
    int (*GetRenderCameraNumber)() = nullptr;
    // The camera NextCameraRender will select (-1 when none is left): the camera mask's prepare
    // flag is that camera's bit.
    int (*GetNextCameraNumber)() = nullptr;
};

struct TerrainLinks {
    void (*Constructor)(void* handle, void* imageHandle) = nullptr;
    void (*Destructor)() = nullptr;
    void (*SetErrorHandler)(int32_t* record) = nullptr;
    void (*PassCoreData)(CoreData* core) = nullptr;
    void (*DrawOpaqueMatrices)() = nullptr;
    void (*DrawTransparentMatrices)() = nullptr;
};

struct ObjectLinks {
    void (*Constructor)(void* handle, void* imageHandle, void* h20, void* h13) = nullptr;
    void (*Destructor)() = nullptr;
    void (*SetErrorHandler)(int32_t* record) = nullptr;
    void (*PassCoreData)(CoreData* core) = nullptr;
    void (*UpdateAndDrawObjects)() = nullptr;
    void (*DrawTransparentObjects)() = nullptr;
    void (*DrawLockedObjects)() = nullptr;
    void (*BeginStencilEffects)() = nullptr;
    void (*EndStencilEffects)() = nullptr;
    void (*SaveAutoCollisionState)() = nullptr;
    void (*ResolveAutoCollision)() = nullptr;
};

struct WorldLinks {
    void (*Constructor)(void* handle, void* imageHandle, void* h14, void* h13) = nullptr;
    void (*Destructor)() = nullptr;
    void (*SetErrorHandler)(int32_t* record) = nullptr;
    void (*PassCoreData)(CoreData* core) = nullptr;
    void (*RenderWorld)() = nullptr;
    void (*UpdateWorldSlots)() = nullptr;
    void (*CollideWorldSlots)() = nullptr;
};

struct ParticleLinks {
    void (*Constructor)(void* handle, void* imageHandle) = nullptr;
    void (*Destructor)() = nullptr;
    void (*SetErrorHandler)(int32_t* record) = nullptr;
    void (*PassCoreData)(CoreData* core) = nullptr;
    void (*DrawParticles)() = nullptr;
};

// Optional module libraries looked up by name; never present in this program.
struct OptionalLibraryLinks {
    void (*Constructor)() = nullptr;
    void (*Destructor)() = nullptr;
    void (*SetErrorHandler)(int32_t* record) = nullptr;
    void (*PassCoreData)(CoreData* core) = nullptr;
    void (*Update)() = nullptr;
};

struct ModuleLinkTable {
    DisplayLinks display;
    TextLinks text;
    Draw2DLinks draw2d;
    SpriteLinks sprites;
    ImageLinks images;
    InputLinks input;
    BasicLinks system;
    BasicLinks sound;  // Constructor takes the window handle; Update
    BasicLinks music;  // Constructor takes the window handle; Update
    BasicLinks files;
    BasicLinks ftp;
    BasicLinks memblocks;
    VideoLinks video;
    BasicLinks bitmaps;
    BasicLinks multiplayer;
    CameraLinks cameras;
    BasicLinks lights;
    TerrainLinks terrain;
    ObjectLinks objects;
    WorldLinks world;
    BasicLinks vectors;
    ParticleLinks particles;
    OptionalLibraryLinks libA, libB, libC, libD, libCsg;
};

// The core's one table.
ModuleLinkTable& Links();

// Fills the table with every module built into the program (and clears/defaults CoreData).
bool LinkModules();

}  // namespace korvo
