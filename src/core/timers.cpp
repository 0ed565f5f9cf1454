// Timers, waits and the small string commands.
#include "core/timers.h"

#include <ctime>

#include "core/core_data.h"
#include "core/engine_window.h"
#include "core/sync.h"
#include "platform/os/os.h"

namespace korvo {
namespace {

// Borrowed from the last RegisterTextArgument call and not copied, so that text has to outlive any
// later GetTextArgument. Null reads as the empty text.
const char* registeredText = nullptr;

// A size of 0 makes AllocateBlock release the block. Only the local copy of the pointer is passed,
// so callers must replace theirs with the returned text.
void FreePrevious(char* previous) {
    if (previous) AllocateBlock(reinterpret_cast<void**>(&previous), 0);
}

// The old text goes before the new block is requested, so a null result leaves the caller with
// neither.
char* FormatNow(char* previous, const char* format) {
    FreePrevious(previous);
    void* block = nullptr;
    AllocateBlock(&block, 255);
    if (!block) return nullptr;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(static_cast<char*>(block), 255, format, &local);
    return static_cast<char*>(block);
}

// One pass of a condition wait: pump, then rest a millisecond so the wait does not hold a core.
bool PumpOnce() {
    if (PumpAndUpdate()) return true;
    os::SleepMilliseconds(1);
    return false;
}

}  // namespace

uint32_t GetTimer() { return os::Milliseconds(); }
int64_t GetPerformanceCounter() { return os::HighResCounter(); }

void Wait(uint32_t ms) {
    const uint32_t start = os::Milliseconds();
    for (;;) {
        if (PumpAndUpdate()) return;
        uint32_t elapsed = os::Milliseconds() - start;
        if (elapsed > ms) return;
        // The extra 1 matches the strict test above: for ms = 10, an elapsed time of 10 still
        // pauses with 1 left, and 11 ends the wait.
        PauseInWait(ms - elapsed + 1);
    }
}

void WaitKey() {
    // Two phases: wait out a key already held, then wait for a press. WM_QUIT in either phase ends
    // the whole call.
    while (WindowState().lastKeyDown != 0)
        if (PumpOnce()) return;
    while (WindowState().lastKeyDown == 0)
        if (PumpOnce()) return;
}

void WaitMouse() {
    while (GetCoreData()->mouseButtons != 0)
        if (PumpOnce()) return;
    while (GetCoreData()->mouseButtons == 0)
        if (PumpOnce()) return;
}

char* GetDateText(char* previous) { return FormatNow(previous, "%m/%d/%y"); }
char* GetTimeText(char* previous) { return FormatNow(previous, "%H:%M:%S"); }

char* GetTypedCharText(char* previous) {
    FreePrevious(previous);
    void* block = nullptr;
    AllocateBlock(&block, 2);
    if (block) static_cast<char*>(block)[0] = static_cast<char>(WindowState().lastTypedChar);
    return static_cast<char*>(block);
}

char* GetTextArgument(char* previous) {
    FreePrevious(previous);
    return AllocateString(registeredText ? registeredText : "");
}

void RegisterTextArgument(const char* text) { registeredText = text; }

}  // namespace korvo
