// The core's public commands: thin entries over the sync, console, timer and string functions.
// String commands keep the text they returned last and hand it back to be freed.
#include <cstddef>

#include "core/console.h"
#include "core/core.h"
#include "core/core_data.h"
#include "core/sync.h"
#include "core/timers.h"

namespace korvo {
namespace {
// One slot per command, so a text stays usable while other commands run and is given up only when
// its own command is called again.
char* inputTextResult = nullptr;
char* typedCharResult = nullptr;
char* textArgumentResult = nullptr;
char* dateResult = nullptr;
char* timeResult = nullptr;
char* statusTextResult = nullptr;
}  // namespace

// The second argument picks the two-parameter console function, so PrintFloat and PrintText
// forward to the overload in console.h and don't call themselves. 1 ends the line, 0 leaves the
// cursor after the text.
void PrintIntegerLine(int64_t value) { PrintInteger64(value, 1); }
void PrintInteger(int64_t value) { PrintInteger64(value, 0); }
void PrintFloatLine(double value) { PrintFloat(value, 1); }
void PrintFloat(double value) { PrintFloat(value, 0); }
void PrintTextLine(const char* text) { PrintText(text, 1); }
void PrintText(const char* text) { PrintText(text, 0); }

// The old text is freed before the wait for input begins, so a pointer from an earlier call is
// already dead while the user types.
const char* InputText() { return inputTextResult = InputString(inputTextResult); }

void Sleep(uint32_t milliseconds) { Wait(milliseconds); }
void SuspendForKey() { WaitKey(); }
void SuspendForMouse() { WaitMouse(); }

const char* GetTypedChar() { return typedCharResult = GetTypedCharText(typedCharResult); }
const char* GetTextArgumentText() { return textArgumentResult = GetTextArgument(textArgumentResult); }
const char* GetDate() { return dateResult = GetDateText(dateResult); }
const char* GetCurrentDate() { return GetDate(); }
const char* GetTime() { return timeResult = GetTimeText(timeResult); }
const char* GetCurrentTime() { return GetTime(); }

// Passes on at most 254 characters. The zero-filled buffer keeps its last byte, so the copy is
// terminated even when the status is cut, and a null status gives an empty text.
const char* GetStatusText() {
    char copy[255] = {};
    if (const char* status = GetCoreData()->statusText) {
        for (size_t i = 0; i < sizeof copy - 1 && status[i]; ++i) copy[i] = status[i];
    }
    return AllocateString(copy, &statusTextResult);
}

}  // namespace korvo
