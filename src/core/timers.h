// Timers, waits that keep the window alive, and the date, time, typed-character and
// registered-text strings. Internal to the engine: programs use core.h.
#pragma once

#include <cstdint>

namespace korvo {

uint32_t GetTimer();
int64_t GetPerformanceCounter();
// Pumps (PumpAndUpdate) until more than `ms` milliseconds have passed, measured as a clock
// difference so the clock's 32-bit wrap neither ends nor stretches the wait. Returns early once
// WM_QUIT has been seen.
void Wait(uint32_t ms);
// Waits for a key (or mouse button) to go down; one held at the call must be released first.
void WaitKey();
void WaitMouse();

// New texts (allocated through AllocateBlock); each frees `previous`.
char* GetDateText(char* previous);       // mm/dd/yy
char* GetTimeText(char* previous);       // hh:mm:ss
char* GetTypedCharText(char* previous);  // the last typed character, empty after a release
char* GetTextArgument(char* previous);   // the registered text, or empty
void RegisterTextArgument(const char* text);

}  // namespace korvo
