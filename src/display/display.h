// The display module: the one graphics device of the engine, display modes and window modes, the
// refresh broadcast around a mode change, the window commands, present, gamma and the display
// queries. Built over the gfx device (platform/gfx) and the engine window (platform/window).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"

namespace korvo::gfx {
class Factory;
class Device;
}  // namespace korvo::gfx

namespace korvo::display {

// ---- Scenes and render states ----------------------------------------------------------------
int BeginScene();  // the device's result, 0 without a device
void EndScene();
int SetDitherEnable(int value);
int SetShadingMode(int value);
int SetLightingEnable(int value);
int SetCullMode(int value);
int SetSpecularEnable(int value);
int SetRenderStateValue(int state, int value);

// ---- Display modes ---------------------------------------------------------------------------
// Vertex processing: 0x40 or 0 hardware, 0x20, 1 or 2 software. Windowed 0 or 1, lockable 0 or 1.
// Each returns 1 on success; a refused argument leaves the device and all state as they were.
int ApplyDisplayMode(int width, int height, int depth, int windowed, int vertexProcessing, int lockable);
// A mode change that keeps every module's device resources valid: RefreshD3D (0), the new mode,
// RefreshD3D (1). Arguments are checked before anything is released.
void ChangeDisplayMode(int width, int height, int depth);
void SetDisplayMode(int width, int height, int depth);  // ChangeDisplayMode
int SetFullScreenMode(int width, int height, int depth);
int SetDisplayModeWindowed(int width, int height, int depth, int windowed);
int SetDisplayModeEx(int width, int height, int depth, int windowed, int vertexProcessing);
int SetFullScreen16(int width, int height);
void RestoreLostDevice();
void ResetDeviceWindowed();  // a full-screen device becomes windowed in place
void SetWindowOn();          // windowed operation (window mode 1)
void SetWindowOff();         // full-screen operation (window mode 3)

// ---- Window commands -------------------------------------------------------------------------
// Full screen on this platform is a borderless window covering the desktop; the back buffer
// keeps the mode's size and is presented scaled.
void SetWindowLayout(int kind, int caption, int icon);  // kind 1 overlapped, 2-4 popups
void SetWindowPosition(int x, int y);
void SetWindowSize(int width, int height);  // client size
void HideWindow();
void ShowDisplayWindow();
void MinimizeWindow();
void MinimizeWindowTwin();  // the same as MinimizeWindow
void MaximizeWindow();
void MaximizeWindowTwin();  // the same as MaximizeWindow
void RestoreWindow();
void SetWindowTitle(const char* text);  // at most 255 characters are kept
int WindowExists(const char* title);    // 1 when a window has exactly this title
void WindowToBack();
void WindowToFront();
void NamedWindowToBack(const char* title);
void NamedWindowToFront(const char* title);
void OverrideHWND(window::Window* window);  // the window the device renders into

// ---- Present, clear, gamma -------------------------------------------------------------------
void PresentFrame();                             // the back buffer, scaled to the client area
void ClearScreen(int red, int green, int blue);  // colour target (and depth) of the render target
void SetGamma(int red, int green, int blue);     // ramp entry i = i x value (16 bits)
void GetGamma(int* red, int* green, int* blue);
int GetFrameRate();
void SetPresentViewportMode(uint8_t on);

// ---- Display queries -------------------------------------------------------------------------
int GetScreenWidth();
int GetScreenHeight();
int GetScreenDepth();
int IsWindowedMode();
int IsHardwareDevice();
int WindowWasActivated();  // reads and clears CoreData.windowActivated
int CheckDisplayMode(int width, int height, int depth);
char* GetCurrentCardName();  // a new string through CoreData.allocateBlock
// "W x H x D" of mode `index` of adapter 0 into `text` (room for `size` bytes).
void GetDisplayModeDescription(int index, char* text, size_t size = 32);
int GetGraphicsCardCount();
int GetDisplayModeCount();  // adapter 0's modes of format A2R10G10B10
void PerformDisplayModeChecklist();
void PerformCardChecklist();
int SetDisplayDebug();  // shows "SetDisplayDebug mode disabled"; returns 1

// ---- Back-buffer access ----------------------------------------------------------------------
void LockBackBuffer();
void UnlockBackBuffer();
intptr_t GetBackBufferPointer();  // -1 while not locked
int GetBackBufferWidth();
int GetBackBufferHeight();
int GetBackBufferDepth();
int GetBackBufferPitch();

// ---- Commands this program does not provide (each records 116) -------------------------------
void DisplayCommandStub1();
void DisplayCommandStub2();
void DisplayCommandStub3();
void DisplayCommandStub4();

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | a mode of a size below 1; depth 24;        | a box and 1501; 1514; 1502; 1503; 1508;      |
// |   another depth than 16 or 32; windowed    |   1509; result 0, the display as it was      |
// |   outside 0 to 1; vertex processing or     |                                              |
// |   lockable flag unknown                    |                                              |
// | a mode the adapter lacks                   | a box and 1505 (depth 16) or 1507; result 0  |
// | a render state the device refuses          | the device's result, nothing recorded        |
// | UnlockBackBuffer with no lock; a window    | nothing; GetBackBufferPointer -1 while not   |
// |   title or mode index that names nothing   |   locked                                     |
// | a title above 255 characters; window       | the first 255 kept; taken as given, nothing  |
// |   sizes, layouts or gamma out of range     |   recorded                                   |
// | a command this program does not provide    | 116                                          |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
int Constructor();  // 1, or 0 when no graphics factory can be made
void Destructor();
void SetErrorHandler(int32_t* record);
// Mode 0: keeps the record and the core's window, reads the host window settings. Mode 1: keeps
// the record and its allocator, clears the screen to black and takes the render surfaces.
void PassCoreData(CoreData* core, int mode);
// Stores the 32 display entries into `table.display`. The RefreshD3D slots are left as they are:
// every other module stores its own RefreshD3D into `table.display.RefreshD3D[slot]` (see
// DisplayLinks::RefreshSlot); the mode change calls the filled slots in slot order.
void FillLinks(ModuleLinkTable& table);
void EmptyDisplayEntry();  // the empty link-table entry: does nothing

// ---- Device access (every other module draws with this device) -----------------------------
gfx::Factory* GetDirect3D();       // the factory (adapters, formats), null before construction
gfx::Device* GetDirect3DDevice();  // null until the first display mode is applied
// Bits of a format as modes are compared: 20 gives 24; 21, 22, 31, 34 give 32; 23-26, 29, 30,
// 51 give 16; 27, 28, 40, 41, 50, 52 give 8; every other format (A2R10G10B10 included) gives 0.
int GetFormatDepth(uint32_t format);

// ---- Platform hook ---------------------------------------------------------------------------
// Switches the screen saver for this process (off at construction, on again in the Destructor).
// Null by default: SDL video already keeps the screen saver off while it runs.
void SetScreenSaverSwitch(void (*setEnabled)(bool enabled));

}  // namespace korvo::display
