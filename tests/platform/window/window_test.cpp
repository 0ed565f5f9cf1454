// Windows and the message queue on SDL's offscreen driver: events injected through SDL come out
// as the window messages the engine handles, in the order it expects.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/window/window.h"

namespace korvo::window {
namespace {

// Compares complete message lists with hand-written sequences, so both content and order are
// pinned down. The push helpers only fill SDL's own queue; the events are handed out as messages
// while this loop calls PeekMessage, and nothing it takes out is dispatched to a window procedure.
// Each fixture test starts with a new hidden window and emptied queues, acts on it, then drains
// and checks. Messages that must reach a procedure go through SendMessage or Update instead. The
// key table at the end needs no window.
std::vector<Message> Drain() {
    std::vector<Message> out;
    Message m;
    while (PeekMessage(m)) out.push_back(m);
    return out;
}

std::vector<Message> Only(const std::vector<Message>& all, std::initializer_list<uint32_t> kinds) {
    std::vector<Message> out;
    for (const Message& m : all)
        for (uint32_t k : kinds)
            if (m.message == k) out.push_back(m);
    return out;
}

// The modifiers travel inside the event, so a test can hold Ctrl or Alt without pushing a key
// event for it, and the expected list then has no entry for the modifier itself.
void PushKey(Window* w, bool down, SDL_Scancode sc, SDL_Keycode key, uint16_t mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = w->SdlId();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

void PushText(Window* w, const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = w->SdlId();
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    SDL_PushEvent(&e);
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Initialize()) << LastError();
        win = Window::Create({"window test", WS_OVERLAPPEDWINDOW, 10, 20, 320, 200, nullptr});
        ASSERT_TRUE(win) << LastError();
        SDL_SetModState(KMOD_NONE);
        // Creating the window may queue events and messages of its own. They are dropped here
        // because the tests compare by index and expect their own input first.
        Drain();
        ClearMessageQueue();
    }
    void TearDown() override {
        win.reset();
        ClearMessageQueue();
    }
    std::unique_ptr<Window> win;
};

TEST_F(WindowTest, KeysBecomeKeyAndCharacterMessages) {
    Window* w = win.get();
    PushKey(w, true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    PushKey(w, false, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    PushKey(w, true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    PushKey(w, true, SDL_SCANCODE_RETURN, SDLK_RETURN);
    PushKey(w, true, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, true);
    PushKey(w, true, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL);
    PushKey(w, true, SDL_SCANCODE_X, SDLK_x, KMOD_LALT);
    PushKey(w, false, SDL_SCANCODE_X, SDLK_x, KMOD_LALT);
    PushKey(w, true, SDL_SCANCODE_F10, SDLK_F10);
    PushKey(w, true, SDL_SCANCODE_LEFT, SDLK_LEFT);
    PushText(w, "a\xC3\xA9\xE2\x82\xAC");  // a, e-acute (Latin-1 0xE9), euro sign (no byte: '?')
    auto all = Drain();
    struct Want {
        uint32_t msg;
        WParam wp;
    };
    // The order matters beyond the comparison: the key data checks below pick entries by index, 0
    // and 2 for Escape down and up, 7 for keypad Enter, 11 for Alt+X and 14 for the left arrow. An
    // entry inserted before them shifts these indexes.
    std::vector<Want> want = {
        {WM_KEYDOWN, VK_ESCAPE},
        {WM_CHAR, 27},
        {WM_KEYUP, VK_ESCAPE},
        {WM_KEYDOWN, VK_BACK},
        {WM_CHAR, 8},
        {WM_KEYDOWN, VK_RETURN},
        {WM_CHAR, 13},
        {WM_KEYDOWN, VK_RETURN},
        {WM_CHAR, 13},
        {WM_KEYDOWN, 'C'},
        {WM_CHAR, 3},
        {WM_SYSKEYDOWN, 'X'},
        {WM_SYSKEYUP, 'X'},
        {WM_SYSKEYDOWN, VK_F1 + 9},
        {WM_KEYDOWN, VK_LEFT},
        {WM_CHAR, 'a'},
        {WM_CHAR, 0xE9},
        {WM_CHAR, '?'},
    };
    auto got = Only(all, {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_CHAR});
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].message, want[i].msg) << i;
        EXPECT_EQ(got[i].wParam, want[i].wp) << i;
        EXPECT_EQ(got[i].window, w) << i;
    }
    // Key data: scan code in bits 16-23, extended bit 24, repeat bit 30, release bits 30 and 31.
    auto lp = [&](size_t i) { return static_cast<uint32_t>(got[i].lParam); };
    EXPECT_EQ((lp(0) >> 16) & 0xFF, 0x01u);
    EXPECT_EQ(lp(2) >> 30, 3u);
    EXPECT_EQ((lp(7) >> 24) & 1, 1u);   // keypad Enter is extended
    EXPECT_EQ((lp(7) >> 30) & 1, 1u);   // and was a repeat
    EXPECT_EQ((lp(11) >> 29) & 1, 1u);  // Alt held
    EXPECT_EQ((lp(14) >> 24) & 1, 1u);  // arrows are extended
}

TEST_F(WindowTest, MouseWindowAndQuitMessages) {
    Window* w = win.get();
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = w->SdlId();
    e.motion.x = 300;
    // A pointer above the client area gives a negative coordinate. Packed into 16 bits, -4 is
    // 0xFFFC, which reads back as 65532 unless the high word is taken as signed.
    e.motion.y = -4;
    SDL_PushEvent(&e);
    // SDL_Event is a union, so it is cleared before another member is filled. SDL_PushEvent copies
    // the event, which is why the same variable can be reused at once.
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = w->SdlId();
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 5;
    e.button.y = 6;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = w->SdlId();
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);

    std::vector<SDL_EventType> seen;
    // The observer is added after the pushes and still sees them, since the events are handed out
    // only while Drain runs. It writes to the local seen by reference, so it has to be removed
    // before seen goes out of scope.
    int id =
        AddEventObserver([&](const SDL_Event& ev) { seen.push_back(static_cast<SDL_EventType>(ev.type)); });
    auto got = Only(Drain(), {WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_ACTIVATE, WM_CLOSE});
    RemoveEventObserver(id);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].message, WM_MOUSEMOVE);
    EXPECT_EQ(SignedLowWord(got[0].lParam), 300);
    EXPECT_EQ(SignedHighWord(got[0].lParam), -4);
    EXPECT_EQ(got[1].message, WM_RBUTTONDOWN);
    EXPECT_EQ(got[1].wParam & MK_RBUTTON, MK_RBUTTON);
    EXPECT_EQ(got[1].lParam, MakeLParam(5, 6));
    EXPECT_EQ(got[2].message, WM_RBUTTONUP);
    EXPECT_EQ(got[2].wParam & MK_RBUTTON, 0u);
    EXPECT_EQ(got[3].message, WM_ACTIVATE);
    EXPECT_EQ(got[3].wParam, WA_ACTIVE);
    EXPECT_EQ(got[4].message, WM_CLOSE);
    EXPECT_EQ(got[5].message, WM_CLOSE);  // the session's quit asks the window to close
    EXPECT_GE(std::count(seen.begin(), seen.end(), SDL_MOUSEBUTTONDOWN), 1);
    EXPECT_GE(std::count(seen.begin(), seen.end(), SDL_QUIT), 1);

    // Posted messages come before the quit, paints after everything else.
    w->Invalidate();
    // Paint, quit and posted message are requested in just the reverse of the order expected
    // below, so a plain first-in, first-out queue would fail.
    PostQuitMessage(7);
    PostMessage(w, WM_USER + 1, 1, 0);
    auto order = Drain();
    // This list is unfiltered, so exactly three messages may come. The paint request is handed out
    // once; if PeekMessage kept returning it while the window stayed invalid, Drain would not end.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].message, WM_USER + 1);
    EXPECT_EQ(order[1].message, WM_QUIT);
    EXPECT_EQ(order[1].wParam, 7u);
    EXPECT_EQ(order[2].message, WM_PAINT);
    EXPECT_TRUE(Drain().empty());
}

// A window procedure carries no user data, so the log's address comes in through the lParam of
// WM_NULL and stays in a static. The pointer is stored before the message is logged, which makes
// WM_NULL itself the first entry. It stays set until the next WM_NULL, so the vector must outlive
// every message handled here.
LResult RecordingProc(Window* w, uint32_t msg, WParam wp, LParam lp) {
    static std::vector<uint32_t>* log = nullptr;
    if (msg == WM_NULL) log = reinterpret_cast<std::vector<uint32_t>*>(lp);
    if (log) log->push_back(msg);
    return DefWindowProc(w, msg, wp, lp);
}

TEST_F(WindowTest, DefaultHandlingStylesPlacementAndShowStates) {
    Window* w = win.get();
    std::vector<uint32_t> log;
    w->SetProc(RecordingProc);
    SendMessage(w, WM_NULL, 0, reinterpret_cast<LParam>(&log));
    SendMessage(w, WM_SETTEXT, 0, reinterpret_cast<LParam>("renamed"));
    EXPECT_EQ(w->Title(), "renamed");
    EXPECT_EQ(FindWindowByTitle("renamed"), w);
    EXPECT_EQ(FindWindowByTitle("nothing"), nullptr);

    EXPECT_FALSE(w->IsVisible());  // created without WS_VISIBLE
    // Show returns the visibility before the call: false for the first showing, true when the
    // visible window is then hidden.
    EXPECT_FALSE(w->Show(SW_SHOW));
    EXPECT_TRUE(w->IsVisible());
    EXPECT_TRUE(w->Show(SW_HIDE));
    EXPECT_FALSE(w->IsVisible());
    w->SetPos(InsertAfter::Top, 30, 40, 400, 300, SWP_SHOWWINDOW);
    EXPECT_TRUE(w->IsVisible());
    Rect c = w->ClientRect();
    EXPECT_EQ(c.Width(), 400);
    EXPECT_EQ(c.Height(), 300);
    Rect r = w->WindowRect();
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.Width(), 400);
    w->SetPos(InsertAfter::Top, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    EXPECT_EQ(w->ClientRect().Width(), 400);
    // Styles: a popup has no border, the overlapped window a resizable one.
    EXPECT_FALSE(SDL_GetWindowFlags(w->SdlHandle()) & SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(SDL_GetWindowFlags(w->SdlHandle()) & SDL_WINDOW_RESIZABLE);
    auto popup = Window::Create({"popup", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr});
    ASSERT_TRUE(popup);
    EXPECT_TRUE(SDL_GetWindowFlags(popup->SdlHandle()) & SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(popup->IsVisible());
    popup.reset();
    Drain();
    w->SetStyle(WS_POPUP | WS_CAPTION);
    EXPECT_EQ(w->Style(), WS_POPUP | WS_CAPTION);

    // Update paints an invalid window at once; WM_CLOSE's default destroys it with WM_DESTROY.
    w->Invalidate();
    w->Update();
    EXPECT_FALSE(w->NeedsPaint());
    // Left in the queue while the window is closed: the empty Drain afterwards shows that
    // destroying the window removes it.
    PostMessage(w, WM_KEYDOWN, 'A', 0);
    SendMessage(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(w->IsDestroyed());
    EXPECT_EQ(log, (std::vector<uint32_t>{WM_NULL, WM_SETTEXT, WM_PAINT, WM_CLOSE, WM_DESTROY}));
    EXPECT_TRUE(Drain().empty());  // the destroyed window's messages are gone
    EXPECT_FALSE(PostMessage(w, WM_KEYDOWN, 'A', 0));
}

TEST_F(WindowTest, ScreenClipboardAndCursors) {
    EXPECT_GT(ScreenWidth(), 0);
    EXPECT_GT(ScreenHeight(), 0);
    Rect work = WorkArea();
    EXPECT_GT(work.Width(), 0);
    EXPECT_LE(work.Width(), ScreenWidth());
    EXPECT_TRUE(SetClipboardText("sum: 12"));
    EXPECT_EQ(GetClipboardText().value_or(""), "sum: 12");

    // The count is shared state that may not start at a fixed value, so the checks are relative to
    // it. Each hide is paired with a show, which leaves the count as it was found.
    int start = CursorShowCount();
    EXPECT_EQ(ShowCursor(false), start - 1);
    EXPECT_EQ(ShowCursor(false), start - 2);
    EXPECT_EQ(ShowCursor(true), start - 1);
    EXPECT_EQ(ShowCursor(true), start);

    EXPECT_EQ(LoadCursorFile("/nonexistent/arrow.cur"), nullptr);
    auto arrow = LoadSystemCursor(SystemCursor::Arrow);
    ASSERT_TRUE(arrow);
    EXPECT_TRUE(arrow->IsSystem());
    SetCursor(arrow.get());
    EXPECT_EQ(CurrentCursor(), arrow.get());
    arrow.reset();  // a cursor that goes away is no longer current
    EXPECT_EQ(CurrentCursor(), nullptr);
}

// A letter's virtual key comes from the keycode and its scan code from the position. In the AZERTY
// row the scancode is Q and the keycode 'a', giving virtual key 'A' with scan code 0x10, while the
// '&' key still gives '1' because digits ignore the keycode.
TEST(WindowKeys, LettersFollowTheLayoutOtherKeysTheirPlace) {
    struct Case {
        int scancode, keycode;
        uint8_t vk, scan;
        bool ext;
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, SDLK_a, 'A', 0x1E, false},
        {SDL_SCANCODE_Q, SDLK_a, 'A', 0x10, false},  // the key that types 'a' on AZERTY
        {SDL_SCANCODE_1, '&', '1', 0x02, false},     // digits by place
        {SDL_SCANCODE_0, SDLK_0, '0', 0x0B, false},
        {SDL_SCANCODE_F1, SDLK_F1, VK_F1, 0x3B, false},
        {SDL_SCANCODE_F12, SDLK_F12, VK_F1 + 11, 0x58, false},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, VK_SPACE, 0x39, false},
        {SDL_SCANCODE_UP, SDLK_UP, VK_UP, 0x48, true},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, VK_CONTROL, 0x1D, true},
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, VK_SHIFT, 0x2A, false},
        {SDL_SCANCODE_RALT, SDLK_RALT, VK_MENU, 0x38, true},
        {SDL_SCANCODE_KP_5, SDLK_KP_5, VK_NUMPAD0 + 5, 0x4C, false},
        {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, VK_DIVIDE, 0x35, true},
        {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, VK_OEM_1, 0x27, false},
        {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, VK_OEM_3, 0x29, false},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, VK_DELETE, 0x53, true},
        {SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, 0, 0, false},
    };
    for (const Case& c : cases) {
        KeyCode k = TranslateKey(c.scancode, c.keycode);
        EXPECT_EQ(k.virtualKey, c.vk) << c.scancode;
        EXPECT_EQ(k.scanCode, c.scan) << c.scancode;
        EXPECT_EQ(k.extended, c.ext) << c.scancode;
    }
}

}  // namespace
}  // namespace korvo::window
