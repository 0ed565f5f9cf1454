// The core's commands for programs: frame sync, the text console, waits, timers and the small
// string commands. Strings returned here belong to the engine: each command frees the text it
// returned last time, so a caller never frees one itself.
#pragma once

#include <cstdint>

namespace korvo {

struct CoreData;

// ---- Core record ---------------------------------------------------------------------------
CoreData* GetCoreData();  // the shared core record

// ---- Main loop -----------------------------------------------------------------------------
bool CheckLoopAlive();  // false once the window was closed or an enabled Escape pressed

// ---- Frame sync ----------------------------------------------------------------------------
void Sync();                        // pace, draw, present, pump, update media
void FastSync();                    // the frame alone, without pumping or updates
void SyncOn();                      // the program calls Sync itself
void SyncOff();                     // waits and the console render frames themselves
void SetSyncRate(int rate);         // >0 frames per second (900/rate ms), <0 minimum ms, 0 none
void SetEarlyPresentOff();          // present after the camera loop
void SetEarlyPresentOn();           // present before the camera loop (default)
void SetSpritesAfterPresentOn();    // sprites after the early present
void SetSpritesAfterPresentOff();   // sprites before it (default)
void SetCameraMask(uint32_t mask);  // bit n draws camera n; bit 0 also sprites and present
void ResumeSync();                  // lets a suspended sync run again
void ClearResumeFlag();

// ---- Text console --------------------------------------------------------------------------
void ClearConsoleScreen();  // clears and puts the cursor at (0, 0)
void SetConsoleCursor(int x, int y);
void PrintIntegerLine(int64_t value);
void PrintInteger(int64_t value);   // without a line break
void PrintFloatLine(double value);  // printed from its single-precision value
void PrintFloat(double value);
void PrintTextLine(const char* text);
void PrintText(const char* text);
void PrintNewline();
const char* InputText();  // a line typed into the window

// ---- Waits and timers ----------------------------------------------------------------------
void Wait(uint32_t milliseconds);   // keeps the window alive while it waits
void Sleep(uint32_t milliseconds);  // the same as Wait
void WaitKey();                     // until a key goes down
void SuspendForKey();               // the same as WaitKey
void WaitMouse();                   // until a mouse button goes down
void SuspendForMouse();             // the same as WaitMouse
uint32_t GetTimer();                // milliseconds
int64_t GetPerformanceCounter();

// ---- Strings -------------------------------------------------------------------------------
const char* GetTypedChar();                   // the last typed character, empty after a release
void RegisterTextArgument(const char* text);  // kept by pointer; GetTextArgumentText copies it
const char* GetTextArgumentText();
const char* GetDate();         // mm/dd/yy
const char* GetCurrentDate();  // the same as GetDate
const char* GetTime();         // hh:mm:ss
const char* GetCurrentTime();  // the same as GetTime
const char* GetStatusText();   // the core record's status text (at most 254 chars)

}  // namespace korvo
