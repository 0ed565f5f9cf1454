// The engine window, its window procedure and the message pump. The procedure turns messages
// into core-record state (typed text, last key, scaled mouse position and buttons, activation)
// and into the quit request that ends the game loop.
#include "core/engine_window.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "core/media_hooks.h"
#include "core/sync.h"
#include "platform/os/os.h"

namespace korvo {
namespace {

using namespace window;

// Brings up the window, display and modules in a fixed sequence, then keeps them running by
// draining the message queue between frames. After CreateEngineWindow, PumpMessages dispatches
// queued messages to EngineWindowProc, and PumpAndUpdate adds media updates and a frame. Quitting
// uses two flags in this state: the procedure raises quitRequested at once for CheckLoopAlive,
// while quitSeen is set when the pump takes WM_QUIT and makes later pumps return immediately.
// Results other modules read go into the core record; the typed buffer itself lives there, but its
// length and capacity are kept here. DestroyEngineWindow comes last.
EngineWindowState state;
std::string failure;
// Stays empty when a host's window was taken over, so teardown releases only a window created
// here.
std::unique_ptr<Window> ownedWindow;
std::unique_ptr<Cursor> arrowCursor, busyCursor;
std::unique_ptr<Cursor> numberedCursors[30];  // indexes 2 to 31
// Borrowed from the cursor owners above, so it must be cleared before they are reset. It is null
// when a selected numbered cursor has no loaded file.
const Cursor* currentCursor = nullptr;
void (*constructDisplayModules)() = nullptr;
void (*constructModules)(void*) = nullptr;
// Kept at file level so that the block outlives the call that fills it; the next
// SendDebuggerMessage overwrites it.
std::vector<uint8_t> debuggerBlock;

constexpr uint32_t WarmUpMs = 100;
constexpr uint32_t KeyBufferStart = 32;
constexpr uint32_t MessageShowMouse = WM_USER + 1;
constexpr uint32_t MessageDebugger = 0x40A;

void LoadCursors() {
    arrowCursor = LoadCursorFile(os::ResolvePath("arrow.cur"), 32, 32);
    if (!arrowCursor) arrowCursor = LoadSystemCursor(SystemCursor::Arrow);
    busyCursor = LoadCursorFile(os::ResolvePath("hourglass.cur"), 32, 32);
    if (!busyCursor) busyCursor = LoadSystemCursor(SystemCursor::Wait);
    // Unlike the arrow and the busy cursor, a numbered cursor has no system fallback: if its file
    // does not load, its slot stays null. Index 5 is pointer5.cur, held in slot 3.
    for (int i = 2; i <= 31; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pointer%d.cur", i);
        numberedCursors[i - 2] = LoadCursorFile(os::ResolvePath(name), 32, 32);
    }
}

// Adds one character to the zero-terminated buffer in the core record, creating the buffer on
// first use and doubling it when nearly full. If an allocation fails, the character is missing
// from the buffer but still counts as the last typed one.
void AppendTypedChar(uint8_t ch) {
    CoreData* core = GetCoreData();
    // Emptied elsewhere (the console's and the input module's entry buffers do that).
    if (core->keyBuffer && core->keyBuffer[0] == 0) state.keyBufferLength = 0;
    state.lastTypedChar = ch;
    state.appendingChar = ch;
    if (!core->keyBuffer) {
        void* block = nullptr;
        AllocateBlock(&block, KeyBufferStart);
        if (!block) return;
        core->keyBuffer = static_cast<char*>(block);
        state.keyBufferCapacity = KeyBufferStart;
        state.keyBufferLength = 0;
    }
    // Growing early leaves room for the character and its terminator. With a capacity of 32, a
    // length of 28 still fits (bytes 28 and 29 are written); at 29 the buffer grows to 64 first.
    if (state.keyBufferLength > state.keyBufferCapacity - 4) {
        uint32_t capacity = state.keyBufferCapacity * 2;
        void* block = nullptr;
        AllocateBlock(&block, capacity);
        if (!block) return;
        // The extra byte carries the terminator across. AllocateBlock does not free an old block
        // when it allocates, so the copy comes first and the old block is freed explicitly
        // afterwards.
        std::memcpy(block, core->keyBuffer, state.keyBufferLength + 1);
        void* old = core->keyBuffer;
        AllocateBlock(&old, 0);
        core->keyBuffer = static_cast<char*>(block);
        state.keyBufferCapacity = capacity;
    }
    core->keyBuffer[state.keyBufferLength++] = static_cast<char>(ch);
    core->keyBuffer[state.keyBufferLength] = 0;
}

// The number after "PARENT|": a decimal window handle (out-of-range values are capped).
intptr_t ParseHandle(const char* digits) { return static_cast<intptr_t>(std::strtoll(digits, nullptr, 10)); }

// Raises the flag CheckLoopAlive reads straight away and posts the WM_QUIT that PumpMessages will
// meet later, so both ways of noticing a quit agree.
void RequestQuit() {
    state.quitRequested = 1;
    PostQuitMessage(0);
}

}  // namespace

EngineWindowState& WindowState() { return state; }
const std::string& EngineWindowFailure() { return failure; }

void SetConstructionGroups(void (*displayModules)(), void (*modules)(void*)) {
    constructDisplayModules = displayModules;
    constructModules = modules;
}

// Returns 1 with the reason in `failure` as soon as a step fails. A failure after the window
// exists leaves it in place until DestroyEngineWindow releases it.
int CreateEngineWindow(int mode, int width, int height, int depth, void* instance, const char* title) {
    failure.clear();
    CoreData* core = GetCoreData();
    SyncState& sync = SyncStatus();
    ModuleLinkTable& links = Links();
    if (!Initialize()) {
        failure = "The video system could not start: " + LastError();
        return 1;
    }

    // 1-3: sizes, the size of the window by mode, its style.
    state.screenWidth = ScreenWidth();
    state.screenHeight = ScreenHeight();
    core->windowWidth = core->displayWidth = width;
    core->windowHeight = core->displayHeight = height;
    core->displayDepth = depth;
    core->windowX = core->windowY = 0;
    int w = width, h = height;
    // Only the outer window grows here; windowWidth and windowHeight in the record keep the
    // requested size, which mouse scaling depends on. When moduleHandles[0] is set, the requested
    // size is used in every mode.
    if (!core->moduleHandles[0]) {
        if (mode == 2) {
            Rect work = WorkArea();
            w = work.Width();
            h = work.Height();
        } else if (mode >= 3) {
            w = state.screenWidth;
            h = state.screenHeight;
        }
    }
    uint32_t style = 0;
    if (mode == 0 || (mode >= 2 && mode <= 4)) style = WS_POPUP;
    if (mode == 1) style = WS_OVERLAPPEDWINDOW;

    // 4-7: cursors (this program has no icon resource), title, the arrow as current cursor.
    LoadCursors();
    std::string caption = title ? title : "Korvo Application";
    currentCursor = arrowCursor.get();
    SetCursor(currentCursor);

    // 8-9: placement and the window itself (a host's window is taken over instead).
    int x = 0, y = 0;
    // Centres the window: 640 by 480 on a 1920 by 1080 screen lands at (640, 300). Other modes
    // start at the top left corner.
    if (mode == 1) {
        x = (state.screenWidth - w) / 2;
        y = (state.screenHeight - h) / 2;
    }
    core->hInstance = instance;
    // For a window already in the record only the procedure is replaced; the caption, style,
    // position and size worked out above are not applied to it.
    if (core->hWnd) {
        core->hWnd->SetProc(EngineWindowProc);
    } else {
        ownedWindow = Window::Create({caption, style, x, y, w, h, EngineWindowProc});
        if (!ownedWindow) {
            failure = "The engine window could not be created: " + LastError();
            return 1;
        }
        core->hWnd = ownedWindow.get();
    }

    // 10: the display module, before every other module. Until it is part of the program the
    // window opens without it.
    if (links.display.Constructor) {
        if (links.display.Constructor() != 1) {
            failure = "The display could not be created.";
            return 1;
        }
        if (links.display.PassCoreData) links.display.PassCoreData(core, 0);
        if (links.display.SetErrorHandler) links.display.SetErrorHandler(GetErrorRecord());
        // From here on PumpAndUpdate may render frames, so the flag is set only after the display
        // has been constructed and given the core record.
        sync.deviceUp = 1;
        if (links.display.OverrideHWND) links.display.OverrideHWND(core->hWnd);
    }

    // 11-12: the console applies the first display mode. What it records is the start's answer; a
    // number a command recorded before (in a run before this one) is not.
    core->windowMode = mode;
    RecordRuntimeError(0);
    OpenConsole(mode);
    if (int32_t code = LastRuntimeError(); code != 0) {
        failure = "The display could not be started (runtime error " + std::to_string(code) + ").";
        return 1;
    }

    // 13: callbacks, then the other modules.
    core->allocateBlock = AllocateBlock;
    core->pumpMessages = PumpMessages;
    core->printText = PrintText;
    core->resolveMediaPath = ResolveMediaPath;
    core->decryptMediaFile = DecryptMediaFile;
    core->encryptMediaFile = EncryptMediaFile;
    core->selectCursor = SelectCursor;
    if (constructDisplayModules) constructDisplayModules();
    if (constructModules) constructModules(instance);

    // 14: show the window.
    if (mode != 0) {
        if (core->parentWindow) {
            if (links.display.ClearScreen) links.display.ClearScreen(255, 255, 255);
            core->hWnd->SetPos(InsertAfter::Top, 0, 0, 640, 480, SWP_ASYNCWINDOWPOS | SWP_SHOWWINDOW);
        } else {
            ClearConsole();
            core->hWnd->Invalidate();
            core->hWnd->Update();
            core->hWnd->Show(SW_SHOW);
        }
    }

    // 15: start-up is finished; warm up for about 100 ms.
    sync.startupFinished = 1;
    InitConsoleFont();
    const uint32_t start = os::Milliseconds();
    // The pump's result is ignored, so a quit does not shorten the warm-up. It is not lost either:
    // quitRequested and quitSeen keep it for the main loop.
    while (os::Milliseconds() - start < WarmUpMs) {
        if (sync.deviceUp) SyncFrame();
        PumpAndUpdate();
    }
    return 0;
}

LResult EngineWindowProc(Window* w, uint32_t message, WParam wParam, LParam lParam) {
    CoreData* core = GetCoreData();
    switch (message) {
        case WM_DESTROY:
            RequestQuit();
            return DefWindowProc(w, message, wParam, lParam);
        case WM_CLOSE:
            RequestQuit();
            return 1;  // the window stays
        case WM_PAINT:
        case WM_MOVE:
        case WM_SIZE:
        case WM_SIZING:
        case WM_MOVING: {
            // Nothing of the console is painted here: its text lives in the back buffer.
            w->Validate();
            DisplayLinks& d = Links().display;
            // A scene is normally open between frames, so it is closed for the present and
            // reopened afterwards for the drawing that follows. All three links must exist, or the
            // sequence would be left half done.
            if (core->windowMode == 1 && d.EndScene && d.PresentFrame && d.BeginScene) {
                d.EndScene();
                d.PresentFrame();
                d.BeginScene();
            }
            return 1;
        }
        // Reporting the background as erased prevents a default fill from covering the presented
        // picture.
        case WM_ERASEBKGND:
            return 1;
        case WM_SETTEXT: {
            const char* text = reinterpret_cast<const char*>(lParam);
            // The length test demands at least one character after the prefix: "PARENT|1234"
            // stores 1234, while "PARENT|" alone remains an ordinary title. Once a non-zero handle
            // is stored, later titles of this form are treated as plain text.
            if (core->parentWindow == 0 && text && std::strlen(text) > 7 &&
                strncasecmp(text, "PARENT|", 7) == 0) {
                core->parentWindow = ParseHandle(text + 7);
                return 0;
            }
            return DefWindowProc(w, message, wParam, lParam);
        }
        case WM_ACTIVATE: {
            int how = LowWord(wParam);
            // Windows passes in lParam the other window involved, or null if there is none to
            // name. The flag is only ever raised here; deactivation does not clear it.
            if ((lParam == 0 || lParam == reinterpret_cast<LParam>(w)) &&
                (how == WA_ACTIVE || how == WA_CLICKACTIVE))
                core->windowActivated = 1;
            return DefWindowProc(w, message, wParam, lParam);
        }
        case WM_KEYDOWN:
            state.lastKeyDown = static_cast<uint16_t>(LowWord(wParam));
            if (LowWord(wParam) == VK_ESCAPE) {
                // The registered flag is raised even when Escape is disabled as an exit key, so a
                // program can still notice the press without the loop ending.
                if (state.escapeFlag) *state.escapeFlag = 1;
                if (core->escapeKeyEnabled) RequestQuit();
            }
            return 1;
        // Any release clears both values, even while another key is still held down.
        case WM_KEYUP:
            state.lastTypedChar = 0;
            state.lastKeyDown = 0;
            return 1;
        case WM_SYSKEYDOWN:
            state.lastKeyDown = static_cast<uint16_t>(LowWord(wParam));
            return DefWindowProc(w, message, wParam, lParam);
        case WM_SYSKEYUP:
            state.lastKeyDown = 0;
            return 1;
        case WM_CHAR:
            AppendTypedChar(static_cast<uint8_t>(wParam));
            return 1;
        case WM_MOUSEMOVE: {
            // Client pixels to the window's logical size. A minimised window has no client area.
            Rect client = w->ClientRect();
            if (client.Width() > 0 && client.Height() > 0) {
                // Scales by logical size over client size: with a logical width of 640 and a
                // client width of 1280 the factor is 0.5, so pixel 300 becomes 150. The
                // coordinates are read as signed because they can be negative outside the client
                // area.
                float fx = static_cast<float>(core->windowWidth) / static_cast<float>(client.Width());
                float fy = static_cast<float>(core->windowHeight) / static_cast<float>(client.Height());
                core->mouseX = static_cast<int32_t>(static_cast<float>(SignedLowWord(lParam)) * fx);
                core->mouseY = static_cast<int32_t>(static_cast<float>(SignedHighWord(lParam)) * fy);
            }
            SetCursor(currentCursor);
            return DefWindowProc(w, message, wParam, lParam);
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            // Bit 1 is the left button and bit 2 the right, so both held give 3, and releasing the
            // left one then leaves 2.
            core->mouseButtons |= message == WM_LBUTTONDOWN ? 1 : 2;
            if (!w->HasFocus()) w->SetFocus();
            return DefWindowProc(w, message, wParam, lParam);
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            // Cleared on release: a release whose press went elsewhere leaves the bit clear.
            core->mouseButtons &= ~(message == WM_LBUTTONUP ? 1 : 2);
            return DefWindowProc(w, message, wParam, lParam);
        case MessageShowMouse:
            if (wParam == 0) ShowCursor(false);
            if (wParam == 1) ShowCursor(true);
            return 1;
        default:
            return DefWindowProc(w, message, wParam, lParam);
    }
}

// Empties the queue unless WM_QUIT turns up. Once that has been seen, each call returns 1 without
// dispatching anything, so messages behind it stay queued and input state no longer changes.
int PumpMessages() {
    if (state.quitSeen) return 1;
    Message m;
    while (PeekMessage(m)) {
        if (m.message == WM_QUIT) {
            state.quitSeen = 1;
            return 1;
        }
        TranslateMessage(m);
        DispatchMessage(m);
    }
    if (state.sleepInPump) os::SleepMilliseconds(1);
    return 0;
}

// Updates and the automatic frame still run on the call that reports a quit; the caller decides
// when to stop.
int PumpAndUpdate() {
    int quit = PumpMessages();
    RunIdleUpdates();
    if (SyncStatus().deviceUp) AutoSyncFrame();
    return quit;
}

// A raised break flag gives the same answer as a quit, so callers leave their wait either way. The
// flag takes `value`, so passing anything but 1 consumes the break, and nothing is pumped on that
// call.
int PumpOrBreak(int value) {
    if (state.breakFlag && *state.breakFlag == 1) {
        *state.breakFlag = value;
        return 1;
    }
    return PumpAndUpdate();
}

// Only exactly 1 turns the sleep on; any other value, such as 2, turns it off.
void SetSleepInPump(int flag) { state.sleepInPump = flag == 1 ? 1 : 0; }

// Tests the request rather than quitSeen, so the loop ends even before the pump reaches WM_QUIT.
// The message is posted again because the pump may already have taken the earlier one.
bool CheckLoopAlive() {
    if (state.quitRequested) {
        PostQuitMessage(0);
        return false;
    }
    return true;
}

// The choice is remembered because each WM_MOUSEMOVE applies currentCursor again; setting the
// platform cursor alone would last only until the next move.
void SelectCursor(int index) {
    if (index == 0) {
        currentCursor = arrowCursor.get();
    } else if (index == 1) {
        currentCursor = busyCursor.get();
    } else if (index >= 2 && index <= 31) {
        currentCursor = numberedCursors[index - 2].get();
    }
    SetCursor(currentCursor);
}

// Keeps the block and its capacity for reuse; only the terminator moves to the front. The length
// is reset with it so that the next character goes to index 0.
void ClearKeyBuffer() {
    CoreData* core = GetCoreData();
    if (core->keyBuffer) core->keyBuffer[0] = 0;
    state.keyBufferLength = 0;
    state.appendingChar = 0;
}

// The pointer is kept, not the value, so the flag must outlive its registration; null switches it
// off.
void RegisterEscapeFlag(int32_t* flag) { state.escapeFlag = flag; }
void RegisterBreakFlag(int32_t* flag) { state.breakFlag = flag; }
void RaiseEscapeFlag() {
    if (state.escapeFlag) *state.escapeFlag = 1;
}

// Builds the block before looking for the debugger window, so it is filled even when none is open.
// A text "Hi" gives 6 bytes: the length 2 in four, then two characters. The result is the
// debugger's reply, or 0 for null text, a negative length or no window.
int SendDebuggerMessage(int code, const char* text, int length) {
    if (!text || length < 0) return 0;
    // The block a debugger reads: the length as a 32-bit integer, then the text's bytes.
    debuggerBlock.assign(4 + static_cast<size_t>(length), 0);
    uint32_t n = static_cast<uint32_t>(length);
    std::memcpy(debuggerBlock.data(), &n, 4);
    std::memcpy(debuggerBlock.data() + 4, text, static_cast<size_t>(length));
    Window* debugger = FindWindowByTitle("KorvoDebugger");
    if (!debugger) return 0;
    return static_cast<int>(SendMessage(debugger, MessageDebugger, static_cast<WParam>(code), 0));
}

// Text beyond 1023 characters is cut off, and null is sent as an empty text. The escape flag is
// raised whether or not a debugger received it.
int SendDebuggerText(const char* text) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, "%s", text ? text : "");
    int result = SendDebuggerMessage(31, buf, static_cast<int>(std::strlen(buf)));
    RaiseEscapeFlag();
    return result;
}

// Setting quitSeen first stops any later pump from dispatching. The escape flag becomes 2 here,
// distinct from the 1 of a key press. Text and caption are freed after the box closes, so a second
// call shows nothing unless a new message is set.
int ShowExitMessage() {
    CoreData* core = GetCoreData();
    state.quitSeen = 1;
    if (state.escapeFlag) *state.escapeFlag = 2;
    if (core->exitMessageText) {
        os::ShowMessageBox(core->exitMessageText, core->exitMessageCaption ? core->exitMessageCaption : "",
                           os::MbOk);
        AllocateBlock(reinterpret_cast<void**>(&core->exitMessageText), 0);
        AllocateBlock(reinterpret_cast<void**>(&core->exitMessageCaption), 0);
    }
    return 0;
}

void DestroyEngineWindow() {
    CoreData* core = GetCoreData();
    AllocateBlock(reinterpret_cast<void**>(&core->keyBuffer), 0);
    state.keyBufferLength = state.keyBufferCapacity = 0;
    // The platform must let go of the cursor before its owner is reset, or it would be left
    // holding a released one.
    currentCursor = nullptr;
    SetCursor(nullptr);
    arrowCursor.reset();
    busyCursor.reset();
    for (auto& c : numberedCursors) c.reset();
    // The record drops its pointer before the window is destroyed, so nothing reached during
    // destruction finds a dying window there. A host's window is merely forgotten, not destroyed.
    if (ownedWindow && core->hWnd == ownedWindow.get()) core->hWnd = nullptr;
    ownedWindow.reset();
    core->hWnd = nullptr;
}

}  // namespace korvo
