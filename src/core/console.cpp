// The text console. The 3-D back end reaches the display, text and 2-D drawing modules only
// through the link table; the fallback (no display device) draws nothing and measures with a
// fixed character cell, so printing and line input still behave.
#include "core/console.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core_data.h"
#include "core/engine_window.h"
#include "core/link_table.h"
#include "core/sync.h"

namespace korvo {
namespace {

bool DeviceUp() { return SyncStatus().deviceUp != 0; }

// Fills (left, top)-(right, bottom) with the paper colour: FillBox draws in the ink colour.
void FillWithPaper(int left, int top, int right, int bottom) {
    // Ink is swapped only once FillBox is known to exist, and must be put back afterwards because
    // later drawing reads the same shared field.
    CoreData* core = GetCoreData();
    if (!Links().draw2d.FillBox) return;
    uint32_t ink = core->inkColour;
    core->inkColour = core->paperColour;
    Links().draw2d.FillBox(left, top, right, bottom);
    core->inkColour = ink;
}

// The height taken by the window's frame, found as the whole window less its client area; 0 when
// there is no window.
int NonClientHeight() {
    window::Window* w = GetCoreData()->hWnd;
    if (!w) return 0;
    return w->WindowRect().Height() - w->ClientRect().Height();
}

int ClientHeight() {
    window::Window* w = GetCoreData()->hWnd;
    return w ? w->ClientRect().Height() : GetCoreData()->windowHeight;
}

void InvalidateWindow() {
    if (window::Window* w = GetCoreData()->hWnd) w->Invalidate();
}

}  // namespace

void OpenConsole(int mode) {
    if (!DeviceUp()) return;
    CoreData* core = GetCoreData();
    // Only mode 3 passes the display depth with a 0 after it; every other mode passes 0 and then
    // 1.
    if (auto apply = Links().display.ApplyDisplayMode)
        apply(core->windowWidth, core->windowHeight, mode == 3 ? core->displayDepth : 0, mode == 3 ? 0 : 1, 0,
              1);
}

void CloseConsole() {
    if (DeviceUp() && Links().display.ResetDeviceWindowed) Links().display.ResetDeviceWindowed();
}

void InitConsoleFont() {
    if (DeviceUp() && Links().text.SetTextFontWithCharset) Links().text.SetTextFontWithCharset("Fixedsys", 0);
}

void ClearConsole() {
    if (!DeviceUp()) {
        InvalidateWindow();
        return;
    }
    if (Links().display.ClearScreen) Links().display.ClearScreen(0, 0, 0);
}

void ClearConsoleRegion(int left, int right) {
    CoreData* core = GetCoreData();
    if (!DeviceUp()) {
        InvalidateWindow();
        return;
    }
    // The strip is one text line tall and starts at the cursor's row, so the cursor must already
    // stand on the line to be wiped.
    FillWithPaper(left, core->consoleY, right, core->consoleY + MeasureConsoleText("_").height);
}

void ScrollConsole(int dy) {
    if (!DeviceUp()) {
        InvalidateWindow();
        return;
    }
    CoreData* core = GetCoreData();
    if (Links().draw2d.CopyScreenArea)
        Links().draw2d.CopyScreenArea(0, 0, core->displayWidth, core->displayHeight, 0, dy);
}

// Without a device each character counts as one 8 by 16 cell, so "abc" measures 24 by 16. With a
// device, a missing link entry gives 0 for that dimension.
TextSize MeasureConsoleText(const char* text) {
    if (!text) return {};
    if (!DeviceUp()) return {static_cast<int>(std::strlen(text)) * FallbackCellWidth, FallbackCellHeight};
    TextLinks& t = Links().text;
    return {t.GetTextWidth ? t.GetTextWidth(text) : 0, t.GetTextHeight ? t.GetTextHeight(text) : 0};
}

void PrintConsoleText(const char* text, int newline) {
    if (!text) return;
    CoreData* core = GetCoreData();
    const bool up = DeviceUp();
    TextSize size = MeasureConsoleText(text);
    // An empty text may measure 0 high; the height of a space stands in, so that PrintNewline
    // still moves the cursor down.
    if (size.height == 0) size.height = MeasureConsoleText(" ").height;
    if (up && Links().text.DrawTextAt) Links().text.DrawTextAt(core->consoleX, core->consoleY, text);
    if (!newline) {
        core->consoleX += size.width;
        if (!up) InvalidateWindow();
        return;
    }
    core->consoleY += size.height;
    core->consoleX = 0;
    // Scrolls just far enough to leave one free line at the bottom. With 400 usable and a line
    // height of 16, a line printed at 384 moves the cursor to 400, which is beyond 384: the
    // content scrolls by 400 + 16 - 400 = 16 and the cursor returns to 384.
    const int usable = up ? core->windowHeight - NonClientHeight() : ClientHeight();
    if (core->consoleY > usable - size.height) {
        ScrollConsole(core->consoleY + size.height - usable);
        if (up) FillWithPaper(0, usable - size.height, core->displayWidth, core->displayHeight);
        core->consoleY = usable - size.height;
    }
    if (!up) InvalidateWindow();
}

void SetConsoleCursor(int x, int y) {
    GetCoreData()->consoleX = x;
    GetCoreData()->consoleY = y;
}

void ClearConsoleScreen() {
    ClearConsole();
    SetConsoleCursor(0, 0);
}

void PrintText(const char* text, int newline) { PrintConsoleText(text, newline); }
void PrintNewline() { PrintConsoleText("", 1); }

void PrintInteger64(int64_t value, int newline) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64, value);
    PrintConsoleText(buf, newline);
}

void PrintFloat(double value, int newline) {
    char buf[64];
    // Printed from its single-precision value, as the float commands hold it.
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(static_cast<float>(value)));
    PrintConsoleText(buf, newline);
}

// Polls the shared key buffer, handling at most one character per pass and redrawing the line each
// time. `taken` counts the buffer characters already used; clearing the buffer first keeps earlier
// keystrokes out of the line.
char* InputLine() {
    CoreData* core = GetCoreData();
    ClearKeyBuffer();
    const int startX = core->consoleX, startY = core->consoleY;
    int endX = startX;
    std::string line;
    size_t taken = 0;
    bool ended = false;
    for (;;) {
        const char* keys = core->keyBuffer;
        size_t available = keys ? std::strlen(keys) : 0;
        if (available > taken) {
            auto ch = static_cast<unsigned char>(keys[taken++]);
            // Enter and Escape both end the input, and both keep what was typed.
            if (ch == 13 || ch == 27) {
                ended = true;
            } else if (ch == 8) {
                if (!line.empty()) line.pop_back();
            } else {
                line.push_back(static_cast<char>(ch));
            }
        } else if (available < taken) {
            // The typed text was emptied elsewhere.
            if (!line.empty()) line.pop_back();
            // Steps back one character per pass until `taken` matches the shortened buffer again.
            --taken;
        }
        // The whole line is printed again from its start, then the cells left over from a longer
        // version are cleared. With cells 8 wide and a start at 0, going from "abc" to "ab" clears
        // 16 to 24.
        SetConsoleCursor(startX, startY);
        PrintConsoleText(line.c_str(), 0);
        if (core->consoleX < endX) ClearConsoleRegion(core->consoleX, endX);
        endX = core->consoleX;
        if (DeviceUp()) SyncFrame();
        // The pump stands first in the condition so that it also runs on the final pass. A
        // non-zero result from it ends the input too, returning the line as far as it was typed.
        if (PumpAndUpdate() || ended) break;
    }
    core->consoleX = 0;
    core->consoleY += MeasureConsoleText(" ").height;
    return AllocateString(line.c_str());
}

// Only the local copy of the pointer is passed to the allocator, so the caller must replace its
// own with the returned text.
char* InputString(char* previous) {
    if (previous) AllocateBlock(reinterpret_cast<void**>(&previous), 0);
    return InputLine();
}

// Conversion stops at the first character that is not part of the number: "12ab" gives 12 and
// "abc" gives 0. Values beyond 64 bits are clamped to the nearest limit.
int64_t InputInteger64() {
    char* line = InputLine();
    int64_t v = line ? std::strtoll(line, nullptr, 10) : 0;
    AllocateBlock(reinterpret_cast<void**>(&line), 0);
    return v;
}

double InputFloat() {
    char* line = InputLine();
    double v = line ? std::strtod(line, nullptr) : 0.0;
    AllocateBlock(reinterpret_cast<void**>(&line), 0);
    return v;
}

}  // namespace korvo
