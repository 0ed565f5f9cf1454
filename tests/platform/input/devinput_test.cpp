// Platform input: the key table, the event feed and focus, input scripts and recording, axis ranges
// and hat angles.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/input/input.h"
#include "support/support.h"

namespace korvo::devinput {
namespace {

// Feeds made-up SDL events, scripts and clock steps into the input layer and checks what
// ReadKeyboard and ReadMouse then report. That layer keeps its keys, mouse movement, focus, script
// and recording in state shared by the whole process, so the fixture resets it before and after
// each test. Events enter through HandleSdlEvent, AdvanceFrame moves time on, and a read may
// itself change what later reads see, so the order of steps in these tests matters. The joystick
// test at the end needs none of this and stands outside the fixture.
class DevInputTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetInputState(); }
    void TearDown() override { ResetInputState(); }
    static SDL_Event KeyEvent(SDL_Scancode sc, bool down) {
        SDL_Event e;
        // SDL_Event is a union, so it is cleared whole before the few fields a key event needs are
        // set.
        std::memset(&e, 0, sizeof e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = sc;
        return e;
    }
    // False means either that the key is up or that the read failed for lack of focus. Every call
    // is a real read and counts as one for the tap rules.
    static bool IsDown(uint8_t key) {
        uint8_t keys[KeyCount];
        return ReadKeyboard(keys) && (keys[key] & 0x80);
    }
};

TEST_F(DevInputTest, KeyTableMatchesTheKeyboardDeviceNumbers) {
    // The right-hand and keypad twins sit 128 above their partners: left Ctrl is 29 and right Ctrl
    // 157, Return is 28 and keypad Enter 156, left Alt is 56 and right Alt 184.
    struct Case {
        SDL_Scancode sdl;
        uint8_t key;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 1},
        {SDL_SCANCODE_1, 2},
        {SDL_SCANCODE_0, 11},
        {SDL_SCANCODE_BACKSPACE, 14},
        {SDL_SCANCODE_TAB, 15},
        {SDL_SCANCODE_Q, 16},
        {SDL_SCANCODE_RETURN, 28},
        {SDL_SCANCODE_LCTRL, 29},
        {SDL_SCANCODE_A, 30},
        {SDL_SCANCODE_D, 32},
        {SDL_SCANCODE_LSHIFT, 42},
        {SDL_SCANCODE_Z, 44},
        {SDL_SCANCODE_RSHIFT, 54},
        {SDL_SCANCODE_LALT, 56},
        {SDL_SCANCODE_SPACE, 57},
        {SDL_SCANCODE_F1, 59},
        {SDL_SCANCODE_F10, 68},
        {SDL_SCANCODE_KP_7, 71},
        {SDL_SCANCODE_KP_0, 82},
        {SDL_SCANCODE_F11, 87},
        {SDL_SCANCODE_F12, 88},
        {SDL_SCANCODE_KP_ENTER, 156},
        {SDL_SCANCODE_RCTRL, 157},
        {SDL_SCANCODE_KP_DIVIDE, 181},
        {SDL_SCANCODE_RALT, 184},
        {SDL_SCANCODE_HOME, 199},
        {SDL_SCANCODE_UP, 200},
        {SDL_SCANCODE_PAGEUP, 201},
        {SDL_SCANCODE_LEFT, 203},
        {SDL_SCANCODE_RIGHT, 205},
        {SDL_SCANCODE_END, 207},
        {SDL_SCANCODE_DOWN, 208},
        {SDL_SCANCODE_DELETE, 211},
        {SDL_SCANCODE_LGUI, 219},
        {SDL_SCANCODE_APPLICATION, 221},
        {SDL_SCANCODE_NONUSHASH, 43},
        {SDL_SCANCODE_BACKSLASH, 43},
        {SDL_SCANCODE_NONUSBACKSLASH, 86},
        {SDL_SCANCODE_PRINTSCREEN, 183},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyFromSdlScancode(c.sdl), c.key) << SDL_GetScancodeName(c.sdl);
    EXPECT_EQ(KeyFromSdlScancode(SDL_SCANCODE_UNKNOWN), 0);
    // Values on both sides of the scancode range must give 0, meaning no key, and not index
    // outside the table.
    EXPECT_EQ(KeyFromSdlScancode(-1), 0);
    EXPECT_EQ(KeyFromSdlScancode(SDL_NUM_SCANCODES), 0);
    EXPECT_EQ(KeyFromSdlScancode(SDL_SCANCODE_F24), 0);  // no key number for it
    // Every key number with an SDL key maps back to itself, and no two letters share one.
    int mapped = 0;
    for (int k = 0; k < KeyCount; ++k) {
        int sc = SdlScancodeFromKey(static_cast<uint8_t>(k));
        if (sc == 0) continue;
        ++mapped;
        // This also proves that two key numbers never share a scancode: KeyFromSdlScancode gives
        // one answer per scancode, so one of the two would fail here.
        EXPECT_EQ(KeyFromSdlScancode(sc), k) << k;
    }
    // Keys without a scancode are skipped above, so an empty table would pass the loop; this count
    // stops that.
    EXPECT_GT(mapped, 100);
    // Two scancodes lead to 43, so the way back has to choose one, and it is the backslash.
    EXPECT_EQ(SdlScancodeFromKey(43), SDL_SCANCODE_BACKSLASH);
}

TEST_F(DevInputTest, EventsFocusAndMouse) {
    HandleSdlEvent(KeyEvent(SDL_SCANCODE_UP, true));
    // This read must come before the release. Without it the press would count as a tap, and the
    // next read would still report the key as down.
    EXPECT_TRUE(IsDown(200));
    HandleSdlEvent(KeyEvent(SDL_SCANCODE_UNKNOWN, true));  // ignored
    HandleSdlEvent(KeyEvent(SDL_SCANCODE_UP, false));
    EXPECT_FALSE(IsDown(200));

    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 1;
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    HandleSdlEvent(e);
    MouseState m;
    ASSERT_TRUE(ReadMouse(&m));
    // One notch is 120 units. The event says +1 but is marked as flipped, so it counts as -1 and
    // gives -120.
    EXPECT_EQ(m.z, -120);  // a flipped wheel is turned back
    ASSERT_TRUE(ReadMouse(&m));
    EXPECT_EQ(m.z, 0);  // movement is handed out once

    // Focus events from the window: losing it makes reads fail and releases held keys.
    HandleSdlEvent(KeyEvent(SDL_SCANCODE_SPACE, true));
    // The wheel fields share storage with the window fields, so the old event is wiped before
    // reuse.
    std::memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    e.window.windowID = 7;
    HandleSdlEvent(e);
    EXPECT_FALSE(HasWindowFocus());
    uint8_t keys[KeyCount];
    EXPECT_FALSE(ReadKeyboard(keys));
    EXPECT_FALSE(ReadMouse(&m));
    EXPECT_EQ(TargetWindowId(), 7u);
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    HandleSdlEvent(e);
    EXPECT_TRUE(HasWindowFocus());
    // No key-up for Space was ever sent; losing the focus released it. This can be checked only
    // now, since reads fail without focus.
    EXPECT_FALSE(IsDown(57));

    // While a script plays, the desktop's focus changes do not reach it.
    PlayScript({{5, ScriptAction::KeyDown, 30}});
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    HandleSdlEvent(e);
    EXPECT_TRUE(HasWindowFocus());
    StopScript();
    // The same event that was ignored during the script takes effect once the script has stopped.
    HandleSdlEvent(e);
    EXPECT_FALSE(HasWindowFocus());
}

// A key released before any read saw it down (a tap) reads as down to the reads of the frame it
// happened in, or, when none read in that frame, to those of the next; then it is up, read or not.
// A key a read saw down is up as soon as it is released. Steps: d press, u release, f frame,
// F 6000 frames, l focus lost and regained, r read (+ down, - up).
TEST_F(DevInputTest, ATapBetweenReadsIsReadOnce) {
    struct Case {
        const char* what;
        const char* steps;
        const char* reads;
    };
    // For example, "durrfr" taps the key and reads it twice in the same frame, both down, and
    // after the next frame it is up. In "dufrfr" no read came in the tap's own frame, so the tap
    // lasts through the following one and is gone after that.
    const Case cases[] = {
        {"held through reads", "drrur", "++-"},
        {"tapped between reads", "durrfr", "++-"},
        {"tapped, then a frame before the read", "dufrfr", "+-"},
        {"tapped, pressed again and held", "dudrfrur", "++-"},
        {"tapped and read, pressed again before the frame", "durdfrur", "++-"},
        {"tapped, then the focus lost", "dulr", "-"},
        {"tapped, then a frame and reads", "dufrrfr", "++-"},
        {"tapped, then two frames before the read", "duffr", "-"},
        {"tapped, then 6000 frames before the read", "duFr", "-"},
        {"tapped in two frames in a row", "dufdufr", "+"},
        {"tapped, then pressed and held over two frames", "dufdffr", "+"},
    };
    for (const Case& c : cases) {
        // A tap left waiting by one case would otherwise show up in the first read of the next.
        ResetInputState();
        std::string reads;
        for (const char* p = c.steps; *p; ++p) {
            if (*p == 'd' || *p == 'u') HandleSdlEvent(KeyEvent(SDL_SCANCODE_SPACE, *p == 'd'));
            if (*p == 'f') AdvanceFrame();
            if (*p == 'F')
                for (int i = 0; i < 6000; ++i) AdvanceFrame();
            if (*p == 'l') SetWindowFocus(false), SetWindowFocus(true);
            if (*p == 'r') reads += IsDown(57) ? '+' : '-';
        }
        EXPECT_EQ(reads, c.reads) << c.what;
    }
}

TEST_F(DevInputTest, ScriptTextForm) {
    int bad = 0;
    auto script = ParseScript(
        "# a comment\n\n 3 down 57 \n5 up 57\r\n7 move -3 4 # trailing\n8 wheel 2\n"
        "9 press 1\n10 release 1\n11 focus 0\n",
        &bad);
    ASSERT_TRUE(script);
    // Comment lines, blank lines, stray spaces, a CRLF ending and a trailing comment add no
    // events, which leaves seven.
    ASSERT_EQ(script->size(), 7u);
    EXPECT_EQ((*script)[2].action, ScriptAction::MouseMove);
    EXPECT_EQ((*script)[2].a, -3);
    EXPECT_EQ((*script)[2].b, 4);
    // The position of a bad line is optional and left out here.
    auto again = ParseScript(FormatScript(*script));
    ASSERT_TRUE(again);
    EXPECT_EQ(FormatScript(*again), FormatScript(*script));

    // In order: a time that is no number, an unknown action, a missing value, one value too many,
    // a move without its second value, a negative time and a value in words.
    const char* broken[] = {"x down 57", "3 jump 57", "3 down",     "3 down 57 58",
                            "3 move 1",  "-1 down 5", "3 down five"};
    for (const char* line : broken) {
        // A good line goes first, so the reported line must be 2, counted from 1.
        std::string text = std::string("1 down 1\n") + line + "\n";
        EXPECT_FALSE(ParseScript(text, &bad)) << line;
        EXPECT_EQ(bad, 2) << line;
    }
}

TEST_F(DevInputTest, ScriptsRunByFrameOrByTime) {
    // The events are deliberately out of order: the one for frame 0 comes second and must still
    // play first. It is due at once, before any AdvanceFrame.
    PlayScript(
        {{2, ScriptAction::KeyDown, 30}, {0, ScriptAction::KeyDown, 32}, {2, ScriptAction::KeyUp, 32}});
    EXPECT_TRUE(IsDown(32));  // frame 0
    EXPECT_FALSE(IsDown(30));
    AdvanceFrame();
    EXPECT_TRUE(IsDown(32));
    AdvanceFrame();
    EXPECT_TRUE(IsDown(30));
    EXPECT_FALSE(IsDown(32));  // events of one time keep their order: down, then up
    EXPECT_FALSE(ScriptPending());

    test::FakeClock clock(5000);
    // Times count from the start of the script, not from the clock's zero: with the clock at 5000
    // the button goes down at 5100 and the focus is lost at 5250. AdvanceFrame is not called; the
    // reads pick up what has become due.
    PlayScript({{100, ScriptAction::ButtonDown, 0}, {250, ScriptAction::Focus, 0}},
               ScriptClock::Milliseconds);
    MouseState m;
    ASSERT_TRUE(ReadMouse(&m));
    EXPECT_EQ(m.buttons[0], 0);
    clock.Advance(100);
    ASSERT_TRUE(ReadMouse(&m));
    EXPECT_EQ(m.buttons[0], 0x80);
    clock.Advance(150);
    EXPECT_FALSE(ReadMouse(&m));
    StopScript();
}

TEST_F(DevInputTest, RecordingReplaysTheSameInput) {
    std::vector<SDL_Event> seen;
    StartRecording();
    HandleSdlEvent(KeyEvent(SDL_SCANCODE_D, true));
    AdvanceFrame();
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = 3;
    e.motion.yrel = -2;
    HandleSdlEvent(e);
    AdvanceFrame();
    HandleSdlEvent(KeyEvent(SDL_SCANCODE_D, false));
    std::vector<ScriptEvent> recorded = StopRecording();
    // Times are frames since StartRecording: the press comes before the first AdvanceFrame, the
    // movement after one and the release after two.
    EXPECT_EQ(FormatScript(recorded), "0 down 32\n1 move 3 -2\n2 up 32\n");

    // Clears what the live events left behind, so that the reads below can only see what the
    // script plays.
    ResetInputState();
    SetScriptEventObserver([&](const SDL_Event& ev) { seen.push_back(ev); });
    PlayScript(recorded);
    EXPECT_TRUE(IsDown(32));
    AdvanceFrame();
    MouseState m;
    ASSERT_TRUE(ReadMouse(&m));
    EXPECT_EQ(m.x, 3);
    EXPECT_EQ(m.y, -2);
    AdvanceFrame();
    EXPECT_FALSE(IsDown(32));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].type, SDL_KEYDOWN);
    EXPECT_EQ(seen[0].key.keysym.scancode, SDL_SCANCODE_D);
    EXPECT_EQ(seen[1].type, SDL_MOUSEMOTION);
}

TEST(JoystickRanges, ScaleAndHats) {
    // Joystick needs a controller to own, but Scale is handed its raw values directly, so none of
    // these replies affect the results.
    class Dummy final : public Controller {
      public:
        bool Acquire() override { return true; }
        void Unacquire() override {}
        bool Poll() override { return true; }
        bool GetState(RawControllerState*) override { return true; }
        bool SetAutoCenter(bool) override { return true; }
        std::optional<std::vector<EffectType>> EffectTypes() override { return std::nullopt; }
        int CreateEffect(const EffectParameters&, std::unique_ptr<Effect>*) override { return EffectFailed; }
    };
    Joystick js(std::make_unique<Dummy>());
    js.SetAxisRange(AxisX, -1000, 1000);
    // Raw values run from -32768 to 32767, and anything beyond is clamped. AxisY keeps its default
    // range of 0 to 65535. The position is rounded down from the low end: on AxisX, raw -1 gives
    // 32767 * 2000 / 65535 = 999.98, cut to 999, and 999 - 1000 = -1.
    struct Case {
        JoyAxis axis;
        int32_t raw, scaled;
    } cases[] = {{AxisX, -32768, -1000},  {AxisX, 0, 0},      {AxisX, 32767, 1000}, {AxisX, -1, -1},
                 {AxisX, -100000, -1000}, {AxisY, -32768, 0}, {AxisY, 0, 32768},    {AxisY, 32767, 65535}};
    for (const Case& c : cases) EXPECT_EQ(js.Scale(c.axis, c.raw), c.scaled) << c.axis << " " << c.raw;

    // Angles are hundredths of a degree clockwise from up, 4500 per step. Up is already 0, so a
    // centred hat needs a value outside the circle.
    struct Hat {
        uint8_t mask;
        uint32_t pov;
    } hats[] = {{SDL_HAT_CENTERED, 0xFFFFFFFFu}, {SDL_HAT_UP, 0},
                {SDL_HAT_RIGHTUP, 4500},         {SDL_HAT_RIGHT, 9000},
                {SDL_HAT_RIGHTDOWN, 13500},      {SDL_HAT_DOWN, 18000},
                {SDL_HAT_LEFTDOWN, 22500},       {SDL_HAT_LEFT, 27000},
                {SDL_HAT_LEFTUP, 31500}};
    for (const Hat& h : hats) EXPECT_EQ(HatToPov(h.mask), h.pov) << int(h.mask);
}

}  // namespace
}  // namespace korvo::devinput
