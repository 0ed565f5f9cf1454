// The engine window: its creation (which also brings up the display and the other modules), the
// window procedure that turns messages into core-record state and the quit request, the message
// pump, cursors and the typed-text buffer. Internal to the engine: programs use core.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/window/window.h"

namespace korvo {

// Core globals of the window procedure and the pump.
struct EngineWindowState {
    int32_t quitRequested = 0;  // WM_CLOSE, WM_DESTROY or an enabled Escape
    uint8_t quitSeen = 0;       // WM_QUIT has been taken from the queue; never cleared
    uint8_t sleepInPump = 0;    // PumpMessages sleeps 1 ms after emptying the queue
    uint32_t keyBufferLength = 0;
    uint32_t keyBufferCapacity = 0;
    uint8_t lastTypedChar = 0;  // the last WM_CHAR character, cleared on key release
    uint8_t appendingChar = 0;  // the character being appended
    uint16_t lastKeyDown = 0;   // virtual key of the last key press, 0 after a release
    int32_t* escapeFlag = nullptr;
    int32_t* breakFlag = nullptr;
    int screenWidth = 0, screenHeight = 0;
};
EngineWindowState& WindowState();

// Opens the engine window (0 on success, 1 on failure) and constructs the modules.
int CreateEngineWindow(int mode, int width, int height, int depth, void* instance, const char* title);
// Why the last CreateEngineWindow failed (empty after a success).
const std::string& EngineWindowFailure();
window::LResult EngineWindowProc(window::Window* window, uint32_t message, window::WParam wParam,
                                 window::LParam lParam);

// 1 once WM_QUIT has been seen (now or before), else 0.
int PumpMessages();
// PumpMessages, the media updates and, with the device up and auto-sync on, a frame.
int PumpAndUpdate();
// Stores `value` in the registered break flag and returns 1 when it is raised, else pumps.
int PumpOrBreak(int value);
void SetSleepInPump(int flag);
// False (after posting WM_QUIT again) once a quit has been requested.
bool CheckLoopAlive();

// 0 arrow, 1 busy, 2 to 31 the numbered cursors; any other index keeps the current one.
void SelectCursor(int index);
void ClearKeyBuffer();

void RegisterEscapeFlag(int32_t* flag);
void RegisterBreakFlag(int32_t* flag);
void RaiseEscapeFlag();

// Debugger channel: a text handed to the window titled "KorvoDebugger" with message 1034.
int SendDebuggerMessage(int code, const char* text, int length);
int SendDebuggerText(const char* text);
// The exit routine: marks WM_QUIT as seen and shows the exit message when one is set.
int ShowExitMessage();

// The two construction groups run by CreateEngineWindow once the display and the console are
// up. They live with the module wiring, which installs them before the window is created.
void SetConstructionGroups(void (*displayModules)(), void (*modules)(void* instance));
// Releases the key buffer, the window, the icon and the cursors (the end of ShutdownEngine).
void DestroyEngineWindow();

}  // namespace korvo
