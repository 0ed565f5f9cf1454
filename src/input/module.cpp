// The input module's entry points, the key and mouse commands and the entry buffer.
#include <cstring>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "input/input.h"
#include "input/input_internal.h"
#include "platform/window/window.h"

namespace korvo::input {
namespace detail {

// The one state shared by all the input sources. It is built on the first call, so it can be used
// before any entry point has run.
ModuleState& State() {
    static ModuleState state;
    return state;
}

char* NewString(std::string_view text) {
    CoreData* core = State().core;
    void* block = nullptr;
    // One byte more than the text, for the terminating zero: "abc" asks for 4 bytes.
    uint32_t size = static_cast<uint32_t>(text.size() + 1);
    // Before a core record has been passed, or when it has no allocator, the global AllocateBlock
    // serves instead. Either way a failed allocation gives null, which the string commands hand on
    // to their callers.
    if (core && core->allocateBlock)
        core->allocateBlock(&block, size);
    else
        AllocateBlock(&block, size);
    if (!block) return nullptr;
    std::memcpy(block, text.data(), text.size());
    static_cast<char*>(block)[text.size()] = '\0';
    return static_cast<char*>(block);
}

}  // namespace detail

using detail::State;

namespace {

void ReleaseDevices() {
    detail::ReleaseJoystick();
    // With these flags off, the read functions stop asking the devices and report keys and buttons
    // as up.
    State().keyboard = false;
    State().mouse = false;
}

// A failed read leaves every key up until the next read that works.
void ReadKeyboard() {
    auto& s = State();
    // The flag is tested first, so a keyboard that is not held is not read. Clearing on failure
    // keeps a key from seeming stuck down.
    if (!s.keyboard || !devinput::ReadKeyboard(s.keys)) std::memset(s.keys, 0, sizeof s.keys);
}

// Indexes the key bytes without a check; GetScancodeState tests its argument before calling.
int Down(int scancode) { return (State().keys[scancode] & 0x80) ? 1 : 0; }

// The named key commands clear the whole key state when they answer 1.
int Consume(int answer) {
    if (answer) std::memset(State().keys, 0, sizeof State().keys);
    return answer;
}

void ReadMouse() {
    auto& s = State();
    devinput::MouseState m;
    // A failed read is tried once more (the device is acquired again in between).
    if (!s.mouse || (!devinput::ReadMouse(&m) && !devinput::ReadMouse(&m))) {
        s.mouseState = devinput::MouseState{};
        return;
    }
    s.mouseState = m;
    // Each read adds to all the totals, whichever command asked for it. If a read brings x 3 and y
    // 5, MouseMoveX takes the 3 and the 5 waits for MouseMoveY. The wheel position is kept apart
    // from moveZ so that taking the movement does not reset it.
    s.moveX += m.x;
    s.moveY += m.y;
    s.moveZ += m.z;
    s.wheel += m.z;
}

// Takes a reference to one of the totals in the module state. The read comes first, so the answer
// includes the latest movement, and then that total alone starts again from 0.
int TakeAccumulator(int32_t& accumulator) {
    ReadMouse();
    int v = accumulator;
    accumulator = 0;
    return v;
}

}  // namespace

// ---- Entry points --------------------------------------------------------------------------------

void Constructor(void*) {
    auto& s = State();
    std::memset(s.keys, 0, sizeof s.keys);
    // Releasing the joystick keeps its names, so they are cleared separately below.
    detail::ReleaseJoystick();
    s.wantedName.clear();
    s.wantedIndex = 0;
    s.selectedName.clear();
    s.live = {};
    s.command = {};
    devinput::ConnectWindowEvents();
}

// The core record and the controller names stay in the state; just the devices are let go.
void Destructor() { ReleaseDevices(); }

void SetErrorHandler(int32_t* record) {
    // A null record is ignored, and one that is already registered is not registered again.
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

void PassCoreData(CoreData* core) {
    auto& s = State();
    s.core = core;
    s.wheel = 0;
    // The call may come again with another core record, so devices held from before are released
    // first. This also turns both flags off, which is what a failure below relies on.
    ReleaseDevices();
    // The window is named before the keyboard and mouse are opened.
    if (core && core->hWnd) devinput::SetTargetWindowId(core->hWnd->SdlId());
    devinput::Backend& backend = devinput::GetBackend();
    if (!backend.OpenKeyboard()) {
        ShowRuntimeErrorMessage("Unable to access keyboard for input library");
        return;
    }
    s.keyboard = true;
    if (!backend.OpenMouse()) {
        // Without a mouse the keyboard is given up too, and no joystick is selected: the module
        // ends up with both devices or neither.
        ReleaseDevices();
        ShowRuntimeErrorMessage("Unable to access mouse for input library");
        return;
    }
    s.mouse = true;
    // The default controller: any name, the first position.
    detail::SelectJoystick("", 0, false);
}

void RefreshD3D(int) {}

void FrameHook() { devinput::AdvanceFrame(); }

void FillLinks(ModuleLinkTable& table) {
    table.input.Constructor = Constructor;
    table.input.Destructor = Destructor;
    table.input.SetErrorHandler = SetErrorHandler;
    table.input.PassCoreData = PassCoreData;
    table.input.FrameHook = FrameHook;
    table.display.RefreshD3D[DisplayLinks::RefreshInput] = RefreshD3D;
}

// ---- Keys ----------------------------------------------------------------------------------------

int UpKey() { return ReadKeyboard(), Consume(Down(200)); }
// The comma fixes the order: read, test, then clear. As each command reads afresh, the clearing
// done by one does not hide another held key from the next.
int DownKey() { return ReadKeyboard(), Consume(Down(208)); }
int LeftKey() { return ReadKeyboard(), Consume(Down(203)); }
int RightKey() { return ReadKeyboard(), Consume(Down(205)); }
int ControlKey() { return ReadKeyboard(), Consume(Down(29) | Down(157)); }
int ShiftKey() { return ReadKeyboard(), Consume(Down(42) | Down(54)); }
// Accepts a nonzero key byte, as GetScancode does, where the other named keys test the high bit.
int SpaceKey() { return ReadKeyboard(), Consume(State().keys[57] != 0 ? 1 : 0); }
int CheckEscapeKey() { return ReadKeyboard(), Consume(Down(1)); }
int ReturnKey() { return ReadKeyboard(), Consume(Down(28)); }

int GetScancodeState(int scancode) {
    ReadKeyboard();
    // This check must come before Down, which would otherwise index outside the key bytes.
    if (scancode < 0 || scancode >= devinput::KeyCount) return 0;
    return Down(scancode);
}

int GetScancode() {
    ReadKeyboard();
    // Searching upwards makes the lowest code win: with 29 and 200 both down the answer is 29.
    for (int k = 0; k < devinput::KeyCount; ++k)
        if (State().keys[k]) return k;
    return 0;
}

// ---- Mouse and cursor ----------------------------------------------------------------------------

int MouseX() {
    // The answer comes from the core record, not from this read; the read still adds its movement
    // to the totals.
    ReadMouse();
    return State().core ? State().core->mouseX : 0;
}

int MouseY() {
    ReadMouse();
    return State().core ? State().core->mouseY : 0;
}

int MouseZ() {
    ReadMouse();
    return State().wheel;
}

int MouseClick() {
    ReadMouse();
    auto& s = State();
    int bits = 0;
    // Button b sets bit b, so left and middle together give 1 + 4 = 5.
    for (int b = 0; b < 4; ++b)
        if (s.mouseState.buttons[b] & 0x80) bits |= 1 << b;
    s.mouseState = devinput::MouseState{};
    return bits;
}

int MouseMoveX() { return TakeAccumulator(State().moveX); }
int MouseMoveY() { return TakeAccumulator(State().moveY); }
int MouseMoveZ() { return TakeAccumulator(State().moveZ); }

void PositionMouse(int x, int y) {
    CoreData* core = State().core;
    if (!core) return;
    devinput::Backend& backend = devinput::GetBackend();
    int clientW = 0, clientH = 0;
    // The size tests guard the divisions below against zero. When one fails, the pointer is not
    // moved.
    if (backend.ClientSize(&clientW, &clientH) && clientW > 0 && clientH > 0 && core->windowWidth > 0 &&
        core->windowHeight > 0) {
        // The logical window may be shown scaled: map the logical point onto the client area.
        float fx = static_cast<float>(core->windowWidth) / static_cast<float>(clientW);
        float fy = static_cast<float>(core->windowHeight) / static_cast<float>(clientH);
        // With a logical width of 640 shown on a client area 1280 wide, fx is 0.5 and a logical x
        // of 100 lands on client x 200.
        backend.WarpPointer(static_cast<int>(static_cast<float>(x) / fx),
                            static_cast<int>(static_cast<float>(y) / fy));
    }
    // The record takes the logical point, not the scaled one, and does so even when the pointer
    // was not moved, so MouseX and MouseY can report it without waiting for an event.
    core->mouseX = x;
    core->mouseY = y;
}

void ChangeMouse(int cursor) {
    CoreData* core = State().core;
    if (core && core->selectCursor) core->selectCursor(cursor);
}

void HideMouse() {
    CoreData* core = State().core;
    // The flag lets a repeated call pass without effect, so the backend is told just when the
    // state changes. ShowMouse mirrors this with 0.
    if (!core || core->cursorVisible != 1) return;
    core->cursorVisible = 0;
    devinput::GetBackend().ShowPointer(false);
}

void ShowMouse() {
    CoreData* core = State().core;
    if (!core || core->cursorVisible != 0) return;
    core->cursorVisible = 1;
    devinput::GetBackend().ShowPointer(true);
}

// ---- Entry buffer --------------------------------------------------------------------------------

void ClearEntryBuffer() {
    CoreData* core = State().core;
    // Cutting the text at its first byte empties it while the buffer stays in place, so
    // GetEntryBuffer then gives an empty string rather than null.
    if (core && core->keyBuffer) core->keyBuffer[0] = '\0';
}

char* GetEntryBuffer() {
    CoreData* core = State().core;
    if (!core || !core->keyBuffer) return nullptr;
    // The caller gets its own copy, which later typing or clearing does not change.
    return detail::NewString(core->keyBuffer);
}

}  // namespace korvo::input
