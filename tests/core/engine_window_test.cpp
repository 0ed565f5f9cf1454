// The engine window procedure, the pump and quit, the typed-text buffer, the "PARENT|" text,
// mouse scaling and buttons; CreateEngineWindow with recorded display and module hooks on the
// offscreen driver; waits and the small string commands.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "core/console.h"
#include "core/core.h"
#include "core/timers.h"
#include "engine_fixture.h"
#include "platform/os/os.h"
#include "support/support.h"

namespace korvo {
namespace {

using namespace window;
using test::Record;
using test::Trace;

// Runs messages through EngineWindowProc on a real window. The client area is 1280x960 while the
// core record says 640x480, so a test can tell window coordinates from logical ones.
class WindowProcTest : public test::EngineTest {
  protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        ASSERT_TRUE(Initialize()) << LastError();
        win = Window::Create({"proc test", WS_OVERLAPPEDWINDOW, 0, 0, 1280, 960, EngineWindowProc});
        ASSERT_TRUE(win);
        // The core record borrows this pointer; `win` stays the owner.
        GetCoreData()->hWnd = win.get();
        GetCoreData()->windowWidth = 640;
        GetCoreData()->windowHeight = 480;
        // Whatever creating the window queued is thrown away here, so the pump tests start from an
        // empty queue.
        DrainQueue();
    }
    void TearDown() override {
        // The borrowed pointer goes first. Otherwise the record would still name a window that the
        // next line destroys, and the base TearDown runs DestroyEngineWindow on that record.
        GetCoreData()->hWnd = nullptr;
        win.reset();
        test::EngineTest::TearDown();
    }
    // Hands the message to the procedure and gives back its result, without the queue. Tests that
    // depend on queue order use PostMessage instead.
    LResult Send(uint32_t msg, WParam wp = 0, LParam lp = 0) { return SendMessage(win.get(), msg, wp, lp); }
    void DrainQueue() {
        Message m;
        while (PeekMessage(m)) {
        }
    }
    std::unique_ptr<Window> win;
};

TEST_F(WindowProcTest, TypedTextBufferGrowsAndKeepsEveryCharacter) {
    CoreData* core = GetCoreData();
    EXPECT_EQ(core->keyBuffer, nullptr);  // nothing until the first character
    std::string typed;
    for (int i = 0; i < 29; ++i) {
        // Every fifth character is 8 (i = 0, 5, 10 ...), the rest are letters, so i = 1 gives 'b'.
        // A buffer that acted on a backspace instead of storing it would fail the comparison with
        // `typed`.
        char c = static_cast<char>(i % 5 == 0 ? 8 : 'a' + i % 26);  // control characters go in too
        typed += c;
        EXPECT_EQ(Send(WM_CHAR, static_cast<uint8_t>(c)), 1);
    }
    // The 29th character arrived at length 28, which is not above 32 - 4, so it still fitted
    // without growth.
    EXPECT_EQ(WindowState().keyBufferCapacity, 32u);
    Send(WM_CHAR, 27);  // the 30th: length 29 > 32 - 4, so the buffer doubles first
    typed += '\x1b';
    EXPECT_EQ(WindowState().keyBufferCapacity, 64u);
    EXPECT_EQ(std::string(core->keyBuffer), typed);
    EXPECT_EQ(WindowState().lastTypedChar, 27);
    // Emptied elsewhere: the next character starts again at the front.
    core->keyBuffer[0] = 0;
    // The place to append follows from the text's own terminator: with a 0 at the front, 'z' lands
    // at index 0 although the buffer held 30 characters before.
    Send(WM_CHAR, 'z');
    EXPECT_STREQ(core->keyBuffer, "z");
    ClearKeyBuffer();
    EXPECT_STREQ(core->keyBuffer, "");
    // A key release clears the last character and the last key.
    Send(WM_KEYDOWN, 'Q');
    EXPECT_EQ(WindowState().lastKeyDown, 'Q');
    Send(WM_KEYUP, 'Q');
    EXPECT_EQ(WindowState().lastKeyDown, 0);
    EXPECT_EQ(WindowState().lastTypedChar, 0);
    EXPECT_STREQ(GetTypedChar(), "");
    // Alt comes in as a system key message; it must be tracked through the same lastKeyDown as
    // ordinary keys.
    Send(WM_SYSKEYDOWN, VK_MENU);
    EXPECT_EQ(WindowState().lastKeyDown, VK_MENU);
    Send(WM_SYSKEYUP, VK_MENU);
    EXPECT_EQ(WindowState().lastKeyDown, 0);
    Send(WM_CHAR, 'k');
    EXPECT_STREQ(GetTypedChar(), "k");
}

TEST_F(WindowProcTest, ParentTextIsReadOnceAndOnlyWithANumber) {
    struct Case {
        const char* text;
        intptr_t parentAfter;
        const char* title;  // the window's title afterwards
    };
    // The rows run in order on one window, and each builds on the state the last one left. The
    // prefix must start the text and have something after it. A text taken as a parent number does
    // not become the title, so row three still shows the title of row two; row four finds
    // parentWindow already 123 and is an ordinary title again.
    const Case cases[] = {
        {"PARENT|", 0, "PARENT|"},  // 7 characters: not a parent text
        {"xPARENT|5", 0, "xPARENT|5"},
        {"parent|123", 123, "xPARENT|5"},   // any case; the title stays
        {"PARENT|456", 123, "PARENT|456"},  // once set, not parsed again
    };
    for (const Case& c : cases) {
        Send(WM_SETTEXT, 0, reinterpret_cast<LParam>(c.text));
        EXPECT_EQ(GetCoreData()->parentWindow, c.parentAfter) << c.text;
        EXPECT_EQ(win->Title(), c.title) << c.text;
    }
}

TEST_F(WindowProcTest, EscapeQuitsOnlyWhileEnabled) {
    int32_t escapeFlag = 0;
    RegisterEscapeFlag(&escapeFlag);
    // Disabling the key holds back the quit and nothing else: the key is still recorded as last
    // pressed and the host's flag still goes to 1.
    GetCoreData()->escapeKeyEnabled = 0;
    EXPECT_EQ(Send(WM_KEYDOWN, VK_ESCAPE), 1);
    EXPECT_EQ(WindowState().lastKeyDown, VK_ESCAPE);
    EXPECT_EQ(escapeFlag, 1);
    EXPECT_EQ(WindowState().quitRequested, 0);
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_TRUE(CheckLoopAlive());

    GetCoreData()->escapeKeyEnabled = 1;
    Send(WM_KEYDOWN, VK_ESCAPE);
    EXPECT_EQ(WindowState().quitRequested, 1);
    EXPECT_FALSE(CheckLoopAlive());
    EXPECT_EQ(PumpMessages(), 1);
    // The engine holds the address of a local variable, so the registration has to end before the
    // function returns.
    RegisterEscapeFlag(nullptr);
}

TEST_F(WindowProcTest, PumpSeesTheQuitOnceAndThenLeavesTheQueueAlone) {
    // A close request: the window stays, the quit is posted behind what is already queued.
    PostMessage(win.get(), WM_CHAR, 'a', 0);
    // Sent directly, so the procedure runs now, but the quit it posts queues up behind the 'a'
    // above. One pump therefore dispatches 'a', meets the quit, sets quitSeen and returns 1.
    EXPECT_EQ(Send(WM_CLOSE), 1);
    EXPECT_FALSE(win->IsDestroyed());
    EXPECT_EQ(PumpMessages(), 1);
    EXPECT_STREQ(GetCoreData()->keyBuffer, "a");  // dispatched before the quit
    EXPECT_EQ(WindowState().quitSeen, 1);
    PostMessage(win.get(), WM_CHAR, 'b', 0);
    // With quitSeen set, a pump reports 1 without taking a message, which is why 'b' is still
    // there to be peeked below.
    EXPECT_EQ(PumpMessages(), 1);
    EXPECT_EQ(PumpAndUpdate(), 1);
    Message m;
    ASSERT_TRUE(PeekMessage(m));  // untouched by the pumps after the quit
    EXPECT_EQ(m.wParam, 'b');
    EXPECT_FALSE(CheckLoopAlive());
    ASSERT_TRUE(PeekMessage(m));  // CheckLoopAlive posted WM_QUIT again
    EXPECT_EQ(m.message, WM_QUIT);
}

TEST_F(WindowProcTest, DestroyRequestsQuitToo) {
    // No close request comes first here: destroying the window must raise the quit by itself, or a
    // loop would go on without its window.
    win->Destroy();
    EXPECT_EQ(WindowState().quitRequested, 1);
    EXPECT_EQ(PumpMessages(), 1);
}

TEST_F(WindowProcTest, MouseIsScaledToTheLogicalSizeAndButtonsFollowPressAndRelease) {
    CoreData* core = GetCoreData();
    // The expected values below hold just for a client width of 1280, so any other width stops the
    // test here.
    ASSERT_EQ(win->ClientRect().Width(), 1280);
    struct Case {
        int x, y, mouseX, mouseY;
    };
    // Logical = client * 640 / 1280, with the fraction dropped: 1279 gives 639.5 and so 639, 641
    // gives 320, and 3 gives 1. The last row needs the packed coordinates read as signed 16-bit
    // values; read as unsigned, -10 would come out as a large positive position.
    const Case cases[] = {{1279, 959, 639, 479}, {0, 0, 0, 0}, {641, 3, 320, 1}, {-10, -2, -5, -1}};
    for (const Case& c : cases) {
        Send(WM_MOUSEMOVE, 0, MakeLParam(c.x, c.y));
        EXPECT_EQ(core->mouseX, c.mouseX) << c.x;
        EXPECT_EQ(core->mouseY, c.mouseY) << c.y;
    }
    Send(WM_LBUTTONUP);  // a release whose press went elsewhere sets nothing
    EXPECT_EQ(core->mouseButtons, 0);
    Send(WM_LBUTTONDOWN);
    Send(WM_RBUTTONDOWN);
    // Left is bit 1 and right is bit 2, so both held make 3.
    EXPECT_EQ(core->mouseButtons, 3);
    // The buttons are bits, not counters: two presses and one release leave the left button up.
    Send(WM_LBUTTONDOWN);  // a second press keeps the bit
    Send(WM_LBUTTONUP);
    EXPECT_EQ(core->mouseButtons, 2);
    Send(WM_RBUTTONUP);
    EXPECT_EQ(core->mouseButtons, 0);

    Send(WM_ACTIVATE, WA_INACTIVE);
    EXPECT_EQ(core->windowActivated, 0);
    Send(WM_ACTIVATE, WA_CLICKACTIVE);
    EXPECT_EQ(core->windowActivated, 1);

    // The show count is compared with its value at the start, since other code may have moved it.
    // A wParam of 0 lowers it by one and 1 raises it again.
    int count = CursorShowCount();
    Send(WM_USER + 1, 0);
    EXPECT_EQ(CursorShowCount(), count - 1);
    Send(WM_USER + 1, 1);
    EXPECT_EQ(CursorShowCount(), count);
}

TEST_F(WindowProcTest, PaintPresentsInWindowModeOne) {
    Links().display.EndScene = [] { Record("End"); };
    Links().display.PresentFrame = [] { Record("Present"); };
    Links().display.BeginScene = []() -> test::BeginSceneResult {
        Record("Begin");
        return test::BeginSceneResult();
    };
    // In mode 2 both messages are still answered with 1, but no display entry may be called.
    GetCoreData()->windowMode = 2;
    for (uint32_t msg : {WM_PAINT, WM_SIZE}) EXPECT_EQ(Send(msg), 1);
    EXPECT_TRUE(Trace().empty());
    GetCoreData()->windowMode = 1;
    // Marks the window as needing paint, so the NeedsPaint check shows that the procedure clears
    // the mark itself. The trace then fixes the order: the open scene is ended, the frame
    // presented, and a new scene begun for the drawing that follows.
    win->Invalidate();
    Send(WM_PAINT);
    EXPECT_FALSE(win->NeedsPaint());
    EXPECT_EQ(Trace(), (std::vector<std::string>{"End", "Present", "Begin"}));
    EXPECT_EQ(Send(WM_ERASEBKGND), 1);
}

// Kept at namespace scope so that the debugger window's procedure, a lambda without captures, can
// write to it.
std::vector<std::string> debuggerMessages;

TEST_F(WindowProcTest, HostBreakDebuggerAndExitRoutines) {
    int32_t escapeFlag = 0, breakFlag = 0;
    RegisterEscapeFlag(&escapeFlag);
    RegisterBreakFlag(&breakFlag);
    int updates = 0;
    // The music hook below captures nothing, so it reaches the local counter through this static
    // pointer, which is set afresh on each run.
    static int* updateCount = nullptr;
    updateCount = &updates;
    Links().music.Update = [] { ++*updateCount; };
    Links().input.FrameHook = [] { Record("Frame"); };

    // A raised break flag takes the value and skips the pump; otherwise the pump runs.
    breakFlag = 1;
    EXPECT_EQ(PumpOrBreak(5), 1);
    EXPECT_EQ(breakFlag, 5);
    EXPECT_EQ(updates, 0);
    // The 5 left by the first call does not count as raised, though it is not zero: this call
    // pumps, returns 0 and leaves the 5 in place instead of storing 9.
    EXPECT_EQ(PumpOrBreak(9), 0);
    EXPECT_EQ(breakFlag, 5);
    EXPECT_EQ(updates, 1);

    // With the device up, a pump renders a frame only while auto-sync is on.
    SyncStatus().deviceUp = 1;
    PumpAndUpdate();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"Frame"}));
    // SyncOn ends the automatic rendering, so the next pump adds no second "Frame" to the trace.
    SyncOn();
    PumpAndUpdate();
    EXPECT_EQ(Trace().size(), 1u);
    SyncStatus().deviceUp = 0;

    // The debugger channel: nothing to send to without the debugger's window.
    EXPECT_EQ(SendDebuggerMessage(5, "x", 1), 0);
    // The list outlives a single test run, so a repeated run would otherwise start with old
    // entries.
    debuggerMessages.clear();
    auto debugger = Window::Create(
        {"KorvoDebugger", WS_POPUP, 0, 0, 8, 8, [](Window*, uint32_t msg, WParam wp, LParam lp) -> LResult {
             debuggerMessages.push_back(std::to_string(msg) + ":" + std::to_string(wp) + ":" +
                                        std::to_string(lp));
             return 7;
         }});
    ASSERT_TRUE(debugger);
    std::string longText(2000, 'd');
    // The 7 is the debugger window's own answer, passed back to the caller. The lParam recorded
    // below is 0, so the text does not travel in the message's parameters.
    EXPECT_EQ(SendDebuggerText(longText.c_str()), 7);
    EXPECT_EQ(debuggerMessages, (std::vector<std::string>{"1034:31:0"}));
    // The host's flag has gone to 1 by now although this test sends no Escape key.
    EXPECT_EQ(escapeFlag, 1);
    debugger.reset();

    // The exit routine: the quit counts as seen, the host hears 2, the box shows once.
    test::MessageBoxCapture boxes;
    CoreData* core = GetCoreData();
    // Both texts are allocated into the core record's own slots. ShowExitMessage empties those
    // slots after the box, and that is what keeps a second call from showing it again.
    AllocateString("Thanks for playing", &core->exitMessageText);
    AllocateString("Goodbye", &core->exitMessageCaption);
    EXPECT_EQ(ShowExitMessage(), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Thanks for playing");
    EXPECT_EQ(boxes.boxes[0].caption, "Goodbye");
    EXPECT_EQ(boxes.boxes[0].style, static_cast<uint32_t>(os::MbOk));
    EXPECT_EQ(core->exitMessageText, nullptr);
    EXPECT_EQ(core->exitMessageCaption, nullptr);
    EXPECT_EQ(escapeFlag, 2);
    EXPECT_EQ(PumpMessages(), 1);
    ShowExitMessage();
    EXPECT_EQ(boxes.boxes.size(), 1u);
    RegisterEscapeFlag(nullptr);
    RegisterBreakFlag(nullptr);
}

// ---- Waits ---------------------------------------------------------------------------------

int pumps = 0;
// Pump numbers at which the hook below lets go of the key and button, and presses them. Since
// `pumps` is raised before it is compared, 0 matches no pump and means "not at all".
int releaseAt = 0, pressAt = 0;

// Runs the waits without a window or real input. The music hook is called once per pump, so it
// serves both as the counter and as the place where input changes in the middle of a wait.
class WaitTest : public test::EngineTest {
  protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        pumps = 0;
        // Every PumpAndUpdate runs the media updates: count the pumps there.
        Links().music.Update = [] {
            ++pumps;
            if (pumps == releaseAt) WindowState().lastKeyDown = 0;
            if (pumps == pressAt) WindowState().lastKeyDown = 'K';
            if (pumps == releaseAt) GetCoreData()->mouseButtons = 0;
            if (pumps == pressAt) GetCoreData()->mouseButtons = 1;
        };
    }
    void TearDown() override {
        // The tests' clocks capture local variables by reference, so the source is dropped before
        // the reset below runs engine code.
        os::SetMillisecondSource(nullptr);
        test::EngineTest::TearDown();
    }
};

TEST_F(WaitTest, WaitMeasuresAClockDifferenceAcrossTheWrap) {
    uint32_t now = 0xFFFFFFF0u;  // the clock wraps 16 ms into the wait
    // Each read moves the clock by 1 ms, so time passes as Wait looks at it and the test does not
    // sleep.
    os::SetMillisecondSource([&now] { return now++; });
    Wait(100);
    // Unsigned subtraction carries over the wrap: at now = 84 the difference from 0xFFFFFFF0 is 84
    // + 16 = 100. A wait comparing with an end time would have computed 84 too, and found the
    // start value already past it.
    EXPECT_GT(now - 0xFFFFFFF0u, 100u);  // neither ended at the wrap ...
    EXPECT_LT(now - 0xFFFFFFF0u, 110u);  // ... nor stretched past it
    // Wait(0) pumps until the clock has moved past its start: here it moves every fourth read.
    uint32_t reads = 0;
    // Reads 1 to 4 give 500 and the fifth gives 501, so a wait that stopped after a single pump
    // would not have seen the clock move.
    os::SetMillisecondSource([&reads] { return 500 + reads++ / 4; });
    pumps = 0;
    Wait(0);
    EXPECT_GE(pumps, 2);
    EXPECT_GE(reads, 4u);
}

TEST_F(WaitTest, WaitsReturnAfterOnePumpOnceQuitIsSeen) {
    WindowState().quitSeen = 1;
    Wait(100000);
    EXPECT_EQ(pumps, 1);
    // The key is held, and releaseAt is 0, so no release will come. The quit alone can end this
    // wait.
    WindowState().lastKeyDown = 'K';
    WaitKey();
    EXPECT_EQ(pumps, 2);
    WaitMouse();
    EXPECT_EQ(pumps, 3);
}

TEST_F(WaitTest, WaitKeyNeedsAReleaseAndANewPress) {
    WindowState().lastKeyDown = 'K';  // held at the call
    releaseAt = 3;
    pressAt = 6;
    // Pumps 1 to 3 pass until the held key is released and 4 to 6 until the new press, so the wait
    // returns at 6. Returning on the old press would give a smaller count.
    WaitKey();
    EXPECT_EQ(pumps, 6);
    pumps = 0;
    GetCoreData()->mouseButtons = 1;
    SuspendForMouse();
    EXPECT_EQ(pumps, 6);
    // SetUp resets `pumps` but not these two, so a schedule left here would reach into later
    // tests.
    releaseAt = pressAt = 0;
}

TEST(CoreStrings, DateTimeAndArguments) {
    // This test has no fixture, so it resets the engine state itself, here and at its end.
    test::ResetEngineState();
    const char* first = GetDate();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(\d\d/\d\d/\d\d)"))) << first;
    // Copied because the comparison below happens after `first` has been freed.
    std::string copy = first;
    const char* second = GetCurrentDate();  // the first text is freed by this call
    EXPECT_EQ(copy, second);
    EXPECT_TRUE(std::regex_match(GetTime(), std::regex(R"(\d\d:\d\d:\d\d)")));
    EXPECT_STREQ(GetTextArgumentText(), "");
    RegisterTextArgument("level2.map");
    EXPECT_STREQ(GetTextArgumentText(), "level2.map");
    RegisterTextArgument(nullptr);
    EXPECT_STREQ(GetStatusText(), "");
    std::string longStatus(400, 's');
    // The record borrows the string's buffer. The pointer is taken out again below, before the
    // reset and before the string goes away.
    GetCoreData()->statusText = longStatus.data();
    // 400 characters go in and 254 come out: long status texts are cut, not refused.
    EXPECT_EQ(std::strlen(GetStatusText()), 254u);
    GetCoreData()->statusText = nullptr;
    test::ResetEngineState();
}

// ---- CreateEngineWindow --------------------------------------------------------------------

int displayConstructorResult = 1;
// When not zero, the ApplyDisplayMode recorder puts this number in the error record and returns 0,
// as a display that failed would.
int32_t errorAfterConsole = 0;

void InstallDisplayRecorders() {
    DisplayLinks& d = Links().display;
    d.Constructor = [] {
        Record("Display.Constructor");
        return displayConstructorResult;
    };
    // Notes whether the core's callbacks are filled in yet, which lets the trace show when
    // CreateEngineWindow stores them.
    d.PassCoreData = [](CoreData* core, int mode) {
        Record("Display.PassCoreData" + std::to_string(mode) +
               (core->pumpMessages ? " callbacks" : " empty"));
    };
    d.SetErrorHandler = [](int32_t* record) {
        Record(std::string("Display.SetErrorHandler") + (record == CoreErrorRecord() ? " core" : " other"));
    };
    d.OverrideHWND = [](Window* w) {
        Record(std::string("Display.OverrideHWND") + (w ? " window" : " null"));
    };
    // The three digits at the end of the entry are windowed, vp and lockable, so "101" means
    // windowed and lockable with vp 0.
    d.ApplyDisplayMode = [](int w, int h, int depth, int windowed, int vp, int lockable) {
        Record("Display.Apply " + std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(depth) +
               " " + std::to_string(windowed) + std::to_string(vp) + std::to_string(lockable));
        if (errorAfterConsole) RecordRuntimeError(errorAfterConsole);
        return errorAfterConsole ? 0 : 1;
    };
    d.ClearScreen = [](int r, int g, int b) {
        Record("Display.Clear " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b));
    };
    Links().text.SetTextFontWithCharset = [](const char* face, int) {
        Record(std::string("Text.Font ") + face);
    };
}

class CreateWindowTest : public test::EngineTest {
  protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        displayConstructorResult = 1;
        errorAfterConsole = 0;
        // Has to follow the base SetUp, whose reset sets both groups to null.
        SetConstructionGroups(
            [] { Record(std::string("Group.Display") + (GetCoreData()->pumpMessages ? " callbacks" : "")); },
            [](void*) { Record("Group.Modules"); });
    }
};

TEST_F(CreateWindowTest, OpensTheWindowBringsUpTheDisplayThenTheModulesAndEndsOnClose) {
    InstallDisplayRecorders();
    ASSERT_EQ(CreateEngineWindow(1, 640, 480, 32, nullptr, ""), 0) << EngineWindowFailure();
    CoreData* core = GetCoreData();
    ASSERT_NE(core->hWnd, nullptr);
    std::vector<std::string> expected = {"Display.Constructor",
                                         "Display.PassCoreData0 empty",
                                         "Display.SetErrorHandler core",
                                         "Display.OverrideHWND window",
                                         "Display.Apply 640x480x0 101",
                                         "Group.Display callbacks",
                                         "Group.Modules",
                                         "Display.Clear 0,0,0",
                                         "Text.Font Fixedsys"};
    // The order is the point. The display gets the core record while the callbacks are still
    // empty, and the window before its mode is applied. The callbacks are in place by the time the
    // groups run, and clearing the screen and choosing the font wait until the modules are there.
    EXPECT_EQ(Trace(), expected);
    EXPECT_EQ(core->windowMode, 1);
    EXPECT_EQ(core->displayWidth, 640);
    // The record keeps the requested 32, although the display was given depth 0 for this windowed
    // mode.
    EXPECT_EQ(core->displayDepth, 32);
    EXPECT_EQ(SyncStatus().deviceUp, 1);
    EXPECT_EQ(SyncStatus().startupFinished, 1);
    EXPECT_EQ(core->hWnd->Style(), WS_OVERLAPPEDWINDOW);
    EXPECT_TRUE(core->hWnd->IsVisible());
    EXPECT_EQ(core->hWnd->ClientRect().Width(), 640);
    EXPECT_EQ(core->selectCursor, &SelectCursor);
    // No cursor files here: the arrow and the busy cursor are the system's, numbered ones empty.
    SelectCursor(1);
    ASSERT_NE(CurrentCursor(), nullptr);
    EXPECT_EQ(CurrentCursor()->Kind(), SystemCursor::Wait);
    SelectCursor(40);  // out of range keeps the current one
    EXPECT_EQ(CurrentCursor()->Kind(), SystemCursor::Wait);
    // Number 7 is in range but has no cursor loaded, so it selects null, unlike 40, which changes
    // nothing.
    SelectCursor(7);
    EXPECT_EQ(CurrentCursor(), nullptr);
    SelectCursor(0);
    EXPECT_EQ(CurrentCursor()->Kind(), SystemCursor::Arrow);

    // A close request from the window system ends the game's loop.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    // The event carries the SDL id of the engine's window, which ties the close request to that
    // window.
    e.window.windowID = core->hWnd->SdlId();
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    SetSyncRate(60);
    int frames = 0;
    // The limit of 1000 keeps a close request that gets lost from hanging the test; it then fails
    // on the frame count instead.
    while (CheckLoopAlive() && frames < 1000) {
        Sync();
        ++frames;
    }
    EXPECT_LT(frames, 5);
    EXPECT_EQ(WindowState().quitSeen, 1);
}

TEST_F(CreateWindowTest, WithoutADisplayModuleTheWindowStillOpensAndPumps) {
    ASSERT_EQ(CreateEngineWindow(1, 320, 240, 32, nullptr, nullptr), 0) << EngineWindowFailure();
    EXPECT_EQ(SyncStatus().deviceUp, 0);
    EXPECT_EQ(GetCoreData()->hWnd->Title(), "Korvo Application");
    // Both groups still run, with the callbacks stored, even though no display entry was there to
    // call.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"Group.Display callbacks", "Group.Modules"}));
    // The console still keeps its cursor without a device to draw on.
    SetConsoleCursor(0, 0);
    PrintTextLine("hello");
    EXPECT_EQ(GetCoreData()->consoleY, FallbackCellHeight);
    EXPECT_EQ(PumpMessages(), 0);
}

TEST_F(CreateWindowTest, DisplayFailuresStopBeforeTheModules) {
    InstallDisplayRecorders();
    // A constructor result of 0 stops the start at once: the record is not passed on, no mode is
    // applied and neither group runs.
    displayConstructorResult = 0;
    EXPECT_EQ(CreateEngineWindow(1, 640, 480, 32, nullptr, ""), 1);
    EXPECT_FALSE(EngineWindowFailure().empty());
    EXPECT_EQ(Trace(), (std::vector<std::string>{"Display.Constructor"}));
    test::ResetEngineState();
    // The reset has cleared the link table and the groups, so both are put back. Without the
    // groups, the check on the last trace entry could not show that they were skipped.
    SetConstructionGroups([] { Record("Group.Display"); }, [](void*) { Record("Group.Modules"); });
    InstallDisplayRecorders();
    displayConstructorResult = 1;
    errorAfterConsole = 1505;
    EXPECT_EQ(CreateEngineWindow(1, 640, 480, 32, nullptr, ""), 1);
    // The failure text has to carry the runtime error's number, so that the cause can be told from
    // the message.
    EXPECT_NE(EngineWindowFailure().find("1505"), std::string::npos);
    EXPECT_EQ(Trace().back(), "Display.Apply 640x480x0 101");
    EXPECT_EQ(GetCoreData()->pumpMessages, nullptr);  // callbacks are not stored
}

TEST_F(CreateWindowTest, ModesChooseStyleSizeAndTheFirstDisplayMode) {
    struct Case {
        int mode;
        uint32_t style;
        bool visible;
        const char* apply;
    };
    const Case cases[] = {
        {0, WS_POPUP, false, "Display.Apply 640x480x0 101"},
        {3, WS_POPUP, true, "Display.Apply 640x480x32 001"},  // full screen keeps its depth
        {4, WS_POPUP, true, "Display.Apply 640x480x0 101"},
    };
    for (const Case& c : cases) {
        // Closes the last case's window and clears the trace, so each search below sees one start.
        // It also removes the construction groups, which are not put back: CreateEngineWindow
        // succeeds without them.
        test::ResetEngineState();
        InstallDisplayRecorders();
        ASSERT_EQ(CreateEngineWindow(c.mode, 640, 480, 32, nullptr, "t"), 0);
        Window* w = GetCoreData()->hWnd;
        EXPECT_EQ(w->Style(), c.style) << c.mode;
        EXPECT_EQ(w->IsVisible(), c.visible) << c.mode;
        EXPECT_NE(std::find(Trace().begin(), Trace().end(), c.apply), Trace().end()) << c.mode;
        if (c.mode == 3) {
            // Mode 3 covers the whole screen: the window takes the screen's width, while 640x480
            // goes to the display as its mode.
            EXPECT_EQ(w->ClientRect().Width(), ScreenWidth());
        }
    }
}

}  // namespace
}  // namespace korvo
