// The text console: lines printed at a text cursor, clearing, scrolling and line input. With the
// 3-D device up it draws through the display, text and 2-D drawing modules (link table only);
// without it a text-less fallback keeps the cursor arithmetic with a fixed character cell.
// Internal to the engine: programs use core.h.
#pragma once

#include <cstdint>

namespace korvo {

struct TextSize {
    int width = 0, height = 0;
};

// Character cell of the fallback back end (no display device).
constexpr int FallbackCellWidth = 8;
constexpr int FallbackCellHeight = 16;

// Back-end operations.
void OpenConsole(int mode);
void CloseConsole();
void InitConsoleFont();
void ClearConsole();
void ClearConsoleRegion(int left, int right);
void ScrollConsole(int dy);
void PrintConsoleText(const char* text, int newline);
TextSize MeasureConsoleText(const char* text);

// Console commands.
void SetConsoleCursor(int x, int y);
void ClearConsoleScreen();
void PrintText(const char* text, int newline);
void PrintNewline();
void PrintInteger64(int64_t value, int newline);
void PrintFloat(double value, int newline);
// Reads a line typed into the window; returns a new text (allocated through AllocateBlock).
char* InputLine();
// Frees `previous` and returns InputLine().
char* InputString(char* previous);
int64_t InputInteger64();
double InputFloat();

}  // namespace korvo
