// Keyboard, mouse, cursor and entry-buffer commands of the input module over the event feed.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "input/input.h"
#include "input_fixture.h"

namespace korvo::input {
namespace {

TEST_F(InputTest, NamedKeysAndTheirAlternates) {
    struct Case {
        int key;
        int (*command)();
    } cases[] = {
        {200, UpKey},     {208, DownKey},      {203, LeftKey},  {205, RightKey},
        {29, ControlKey}, {157, ControlKey},   {42, ShiftKey},  {54, ShiftKey},
        {57, SpaceKey},   {1, CheckEscapeKey}, {28, ReturnKey},
    };
    for (const Case& c : cases) {
        for (const Case& other : cases) EXPECT_EQ(other.command(), 0) << "nothing down, key " << other.key;
        Key(c.key, true);
        EXPECT_EQ(c.command(), 1) << c.key;
        for (const Case& other : cases) {
            if (other.command != c.command) {
                EXPECT_EQ(other.command(), 0) << c.key << " vs " << other.key;
            }
        }
        EXPECT_EQ(GetScancodeState(c.key), 1) << c.key;
        Key(c.key, false);
        EXPECT_EQ(c.command(), 0) << c.key;
    }
}

TEST_F(InputTest, ReadsConsumeOnlyTheirCopyAndEveryCallReadsAgain) {
    Key(200, true);
    Key(30, true);
    EXPECT_EQ(UpKey(), 1);
    // The named key cleared the key bytes, but the next command reads the keyboard again.
    EXPECT_EQ(GetScancodeState(200), 1);
    EXPECT_EQ(UpKey(), 1);
    EXPECT_EQ(GetScancode(), 30);  // the lowest key down
    EXPECT_EQ(GetScancodeState(30), 1);
    EXPECT_EQ(GetScancodeState(31), 0);
    Key(30, false);
    EXPECT_EQ(GetScancode(), 200);
    Key(200, false);
    EXPECT_EQ(GetScancode(), 0);
}

TEST_F(InputTest, ATapIsSeenByItsFrameOrTheNextThenGone) {
    // Space tapped with no command reading the keyboard: the commands of the next frame see it,
    // those of the frame after do not, and one read 6000 frames later sees nothing either.
    Key(57, true);
    Key(57, false);
    FrameHook();
    EXPECT_EQ(GetScancodeState(57), 1);
    EXPECT_EQ(SpaceKey(), 1);
    EXPECT_EQ(SpaceKey(), 1);  // the consumed copy is read again: the whole frame sees the tap
    FrameHook();
    EXPECT_EQ(SpaceKey(), 0);
    Key(200, true);
    Key(200, false);
    for (int i = 0; i < 6000; ++i) FrameHook();
    EXPECT_EQ(UpKey(), 0);
    EXPECT_EQ(GetScancode(), 0);
}

TEST_F(InputTest, ScancodesOutsideTheTableReadZero) {
    Key(1, true);
    Key(255, true);  // no SDL key has 255: nothing is pressed by this
    for (int code : {-1, -200, 256, 1000, 0x7FFFFFFF}) EXPECT_EQ(GetScancodeState(code), 0) << code;
    EXPECT_EQ(GetScancodeState(1), 1);
}

TEST_F(InputTest, BackgroundWindowReadsNothing) {
    Key(200, true);
    Move(10, 5);
    Button(0, true);
    devinput::SetWindowFocus(false);
    EXPECT_EQ(UpKey(), 0);
    EXPECT_EQ(GetScancodeState(200), 0);
    EXPECT_EQ(GetScancode(), 0);
    EXPECT_EQ(MouseMoveX(), 0);
    EXPECT_EQ(MouseClick(), 0);
    // Keys pressed before the focus went were released without us hearing it: they read as up.
    devinput::SetWindowFocus(true);
    EXPECT_EQ(UpKey(), 0);
    Key(200, true);
    EXPECT_EQ(UpKey(), 1);
}

TEST_F(InputTest, MouseAccumulatorsAndWheel) {
    Move(5, 3);
    Move(2, -1);
    EXPECT_EQ(MouseMoveX(), 7);
    EXPECT_EQ(MouseMoveX(), 0);  // reset by its own command only
    EXPECT_EQ(MouseMoveY(), 2);
    Move(-4, 0);
    EXPECT_EQ(MouseMoveX(), -4);
    EXPECT_EQ(MouseMoveY(), 0);

    Wheel(2);
    EXPECT_EQ(MouseZ(), 240);
    Wheel(-1);
    EXPECT_EQ(MouseMoveZ(), 120);
    EXPECT_EQ(MouseMoveZ(), 0);
    Wheel(3);
    EXPECT_EQ(MouseZ(), 480);  // the wheel position is never reset by a command
    EXPECT_EQ(MouseZ(), 480);
}

TEST_F(InputTest, MouseClickBitsAndPosition) {
    EXPECT_EQ(MouseClick(), 0);
    Button(0, true);
    Button(1, true);
    EXPECT_EQ(MouseClick(), 3);
    Button(2, true);
    Button(3, true);
    EXPECT_EQ(MouseClick(), 15);
    Button(0, false);
    EXPECT_EQ(MouseClick(), 14);

    GetCoreData()->mouseX = 320;
    GetCoreData()->mouseY = 200;
    EXPECT_EQ(MouseX(), 320);
    EXPECT_EQ(MouseY(), 200);
}

TEST_F(InputTest, PositionMouseScalesToTheClientArea) {
    CoreData* core = GetCoreData();
    core->windowWidth = 640;
    core->windowHeight = 480;
    fake.world->clientWidth = 1280;
    fake.world->clientHeight = 960;
    PositionMouse(100, 50);
    ASSERT_EQ(fake.world->warps.size(), 1u);
    EXPECT_EQ(fake.world->warps[0], std::make_pair(200, 100));
    EXPECT_EQ(core->mouseX, 100);
    EXPECT_EQ(core->mouseY, 50);
    EXPECT_EQ(MouseX(), 100);

    fake.world->clientWidth = 1000;  // 640 shown in 1000: x 639 lands at 998
    fake.world->clientHeight = 480;
    PositionMouse(639, 479);
    EXPECT_EQ(fake.world->warps.back(), std::make_pair(998, 479));

    // Without a window nothing is warped, but the position is taken.
    fake.world->clientWidth = 0;
    PositionMouse(7, 8);
    EXPECT_EQ(fake.world->warps.size(), 2u);
    EXPECT_EQ(core->mouseX, 7);
}

TEST_F(InputTest, HideAndShowStepTheCursorCounterOnce) {
    CoreData* core = GetCoreData();
    ASSERT_EQ(core->cursorVisible, 1);
    HideMouse();
    HideMouse();
    EXPECT_EQ(core->cursorVisible, 0);
    EXPECT_EQ(fake.world->showCount, -1);
    ShowMouse();
    ShowMouse();
    EXPECT_EQ(core->cursorVisible, 1);
    EXPECT_EQ(fake.world->showCount, 0);
    EXPECT_EQ(fake.world->showCalls, (std::vector<bool>{false, true}));

    static int selected = -1;
    core->selectCursor = [](int index) { selected = index; };
    ChangeMouse(5);
    EXPECT_EQ(selected, 5);
}

TEST_F(InputTest, EntryBuffer) {
    CoreData* core = GetCoreData();
    EXPECT_EQ(GetEntryBuffer(), nullptr);
    ClearEntryBuffer();  // no buffer: nothing happens
    char typed[32] = "ab\bc";
    core->keyBuffer = typed;
    char* text = GetEntryBuffer();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "ab\bc");  // backspaces stay as typed
    void* block = text;
    AllocateBlock(&block, 0);
    ClearEntryBuffer();
    EXPECT_EQ(typed[0], '\0');
    text = GetEntryBuffer();
    EXPECT_STREQ(text, "");
    block = text;
    AllocateBlock(&block, 0);
    core->keyBuffer = nullptr;
}

TEST_F(InputTest, DeviceSetUpFailuresShowTheirMessage) {
    test::MessageBoxCapture boxes;
    fake.world->keyboardFails = true;
    PassCoreData(GetCoreData());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Unable to access keyboard for input library");
    Key(200, true);
    EXPECT_EQ(UpKey(), 0);  // no device: every command answers 0

    fake.world->keyboardFails = false;
    fake.world->mouseFails = true;
    PassCoreData(GetCoreData());
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, "Unable to access mouse for input library");
    EXPECT_EQ(UpKey(), 0);  // the keyboard was released with the mouse
}

TEST_F(InputTest, ScriptedInputDrivesTheCommandsFrameByFrame) {
    auto script = devinput::ParseScript(
        "# fire, then move left for two frames\n"
        "1 down 57\n"
        "2 up 57\n"
        "2 down 203\n"
        "4 up 203\n"
        "3 move 4 -2\n"
        "3 press 0\n");
    ASSERT_TRUE(script);
    devinput::PlayScript(*script);
    struct Frame {
        int space, left, click, moveX;
    } expected[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 4}, {0, 0, 1, 0}};
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(GetScancodeState(57), expected[f].space) << "frame " << f;
        EXPECT_EQ(GetScancodeState(203), expected[f].left) << "frame " << f;
        EXPECT_EQ(MouseClick(), expected[f].click) << "frame " << f;
        EXPECT_EQ(MouseMoveX(), expected[f].moveX) << "frame " << f;
        FrameHook();
    }
    EXPECT_FALSE(devinput::ScriptPending());
}

TEST(InputLinks, FillLinksStoresTheEntryPoints) {
    ModuleLinkTable table;
    FillLinks(table);
    EXPECT_EQ(table.input.Constructor, &Constructor);
    EXPECT_EQ(table.input.Destructor, &Destructor);
    EXPECT_EQ(table.input.SetErrorHandler, &SetErrorHandler);
    EXPECT_EQ(table.input.PassCoreData, &PassCoreData);
    EXPECT_EQ(table.input.FrameHook, &FrameHook);
    EXPECT_EQ(table.display.RefreshD3D[DisplayLinks::RefreshInput], &RefreshD3D);
}

}  // namespace
}  // namespace korvo::input
