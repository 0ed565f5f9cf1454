// Display modes: argument checks (nothing changes on a refusal), the mode search, the refresh
// broadcast order around a mode change, window fitting per window mode, full screen, and the
// host notification.
#include "display_fixture.h"

namespace korvo::display::test {
namespace {

using gfx::DisplayMode;

// Checks how a requested width, height and depth become a display mode, and what a change does to
// the window, the core record and the other modules. FindMode is called directly on a handmade
// list, while the later tests start from the fixture's running 640 x 480 window and drive the
// module's commands. An accepted change calls the modules with 0 and then with 1; a refused one
// must leave nothing behind but an error code and a message box. Several tests write fields of the
// core record by hand first, because the module takes its window mode, display size, host window
// or host path from there.
TEST(ModeSearch, ExactThenNextStrictlyLargerOfTheSameDepth) {
    const std::vector<DisplayMode> modes = {
        {640, 480, 60, gfx::FmtX8R8G8B8},  {800, 600, 60, gfx::FmtR5G6B5},
        {1024, 600, 60, gfx::FmtX8R8G8B8}, {800, 768, 60, gfx::FmtX8R8G8B8},
        {1024, 768, 60, gfx::FmtX8R8G8B8}, {1280, 1024, 60, gfx::FmtA8R8G8B8},
        {1600, 1200, 60, gfx::FmtR5G6B5},  {2000, 2000, 60, gfx::FmtA2R10G10B10}};
    struct Case {
        int width, height, depth;
        bool found;
        // The offsets are the chosen size minus the requested one: 1024 - 1000 = 24 and 768 - 700
        // = 68. In rows that find nothing these four fields are not read.
        int chosenW, chosenH, offsetX, offsetY;
    } cases[] = {
        {640, 480, 32, true, 640, 480, 0, 0},      // exact
        {1000, 700, 32, true, 1024, 768, 24, 68},  // first strictly wider and taller
        // 800 x 600 at 32 bits: no exact entry; 1024 x 600 is not taller and 800 x 768 not wider.
        {800, 600, 32, true, 1024, 768, 224, 168},
        {800, 600, 16, true, 800, 600, 0, 0},         // the 16-bit entry
        {1024, 768, 16, true, 1600, 1200, 576, 432},  // 16-bit modes only
        {1280, 1024, 32, true, 1280, 1024, 0, 0},     // A8R8G8B8 counts as 32 bits
        {1300, 1100, 32, false, 0, 0, 0, 0},          // nothing larger at 32 bits
        {1900, 1900, 16, false, 0, 0, 0, 0},
        {2000, 2000, 32, false, 0, 0, 0, 0},  // A2R10G10B10 never matches a depth
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth);
        std::optional<ModeChoice> m = FindMode(modes, c.width, c.height, c.depth);
        // A mismatch ends the test here, and the `continue` below skips the rows that rightly
        // found nothing, so the empty optional is not dereferenced.
        ASSERT_EQ(m.has_value(), c.found);
        if (!m) continue;
        EXPECT_EQ(m->width, c.chosenW);
        EXPECT_EQ(m->height, c.chosenH);
        EXPECT_EQ(m->offsetX, c.offsetX);
        EXPECT_EQ(m->offsetY, c.offsetY);
    }
}

// The recorders go in after SetUp has applied the first mode, so the log is empty before the first
// refusal and must stay that way.
TEST_F(DisplayTest, RefusedModesChangeNothing) {
    InstallRefreshRecorders();
    // A list without 32-bit modes at or above 800 x 600, as the edge case describes.
    State().adapters[0].modes = {
        {640, 480, 60, gfx::FmtX8R8G8B8}, {1024, 600, 60, gfx::FmtX8R8G8B8}, {800, 600, 60, gfx::FmtR5G6B5}};
    // Depth 24 and depth 8 share a message but not a code, as do the two unsupported modes, so
    // both are compared. For 800 x 600 at 32 bits, 640 x 480 is too small, 1024 x 600 is not
    // taller and the 800 x 600 entry is 16-bit, which gives 1507. For 1024 x 768 at 16 bits the
    // sole 16-bit entry is too small, which gives 1505.
    struct Case {
        const char* what;
        int width, height, depth, windowed, vertexProcessing, lockable;
        int32_t code;
        const char* message;
    } cases[] = {
        {"zero width", 0, 480, 32, 1, 0, 1, 1501, "Invalid display resolution"},
        {"negative height", 640, -1, 32, 1, 0, 1, 1501, "Invalid display resolution"},
        {"depth 24", 640, 480, 24, 1, 0, 1, 1514, "Invalid bit depth specified"},
        {"depth 8", 640, 480, 8, 1, 0, 1, 1502, "Invalid bit depth specified"},
        {"windowed 2", 640, 480, 32, 2, 0, 1, 1503, "Invalid display mode specified"},
        {"no 32-bit mode", 800, 600, 32, 1, 0, 1, 1507, "Display mode not supported"},
        {"no 16-bit mode", 1024, 768, 16, 1, 0, 1, 1505, "Display mode not supported"},
        {"vertex processing 5", 640, 480, 32, 1, 5, 1, 1508, "Unknown vertex processing mode"},
        {"lockable 2", 640, 480, 32, 1, 0, 2, 1509, "Invalid lockable flag"},
    };
    // The state before the first refusal is the yardstick for all rows. A device or back buffer
    // that was recreated would show up as a different pointer.
    gfx::Device* device = GetDirect3DDevice();
    gfx::Surface* backBuffer = core->backBuffer;
    const int32_t width = core->displayWidth, height = core->displayHeight, depth = core->displayDepth;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pass 0 calls ApplyDisplayMode directly and pass 1 goes through SetDisplayMode. Six of
        // the nine rows take both ways; the bad windowed, vertex processing and lockable values
        // can only be given to the direct call.
        for (int viaModeChange = 0; viaModeChange < 2; ++viaModeChange) {
            // The mode change takes width, height and depth only.
            if (viaModeChange && (c.windowed != 1 || c.vertexProcessing != 0 || c.lockable != 1)) continue;
            *CoreErrorRecord() = 0;
            // The error record and the boxes are emptied before each call, so the code and message
            // checked below belong to this call and not to the previous row.
            boxes.boxes.clear();
            if (viaModeChange)
                SetDisplayMode(c.width, c.height, c.depth);
            else
                EXPECT_EQ(
                    ApplyDisplayMode(c.width, c.height, c.depth, c.windowed, c.vertexProcessing, c.lockable),
                    0);
            EXPECT_EQ(LastRuntimeError(), c.code);
            // This has to be fatal, because front() on an empty vector is undefined.
            ASSERT_FALSE(boxes.boxes.empty());
            EXPECT_EQ(boxes.boxes.front().text, c.message);
            EXPECT_TRUE(RefreshLog().empty()) << "a refused mode must not release any module";
            EXPECT_EQ(GetDirect3DDevice(), device);
            EXPECT_EQ(core->backBuffer, backBuffer);
            EXPECT_EQ(core->renderTarget, backBuffer);
            EXPECT_EQ(core->displayWidth, width);
            EXPECT_EQ(core->displayHeight, height);
            EXPECT_EQ(core->displayDepth, depth);
            EXPECT_EQ(GetScreenDepth(), 32);
            EXPECT_EQ(IsWindowedMode(), 1);
            EXPECT_EQ(BackBufferDesc().width, 640u);
        }
    }
}

TEST_F(DisplayTest, ModeChangeBroadcastsZeroThenOneInModuleOrder) {
    InstallRefreshRecorders();
    // The probe below is stored as a plain function and so cannot capture; statics are how it
    // passes its findings out. They start at the opposite of what is expected, so a probe that is
    // not called fails the test.
    static gfx::Device* deviceAtOne = nullptr;
    static bool surfacesHeldAtZero = true;
    static bool surfacesHeldAtOne = false;
    // A probe in the last filled slot looks at the core record while the modules are called.
    Links().display.RefreshD3D[DisplayLinks::RefreshMusic] = [](int mode) {
        // The probe replaces the recorder of this slot, so it has to log its own calls or the 36
        // entries would not add up.
        RefreshLog().push_back({DisplayLinks::RefreshMusic, mode});
        CoreData* c = GetCoreData();
        if (mode == 0) surfacesHeldAtZero = c->backBuffer != nullptr;
        if (mode == 1) {
            deviceAtOne = GetDirect3DDevice();
            surfacesHeldAtOne = c->backBuffer != nullptr && c->renderTarget == c->backBuffer;
        }
    };
    SetDisplayMode(800, 600, 32);
    EXPECT_EQ(LastRuntimeError(), 0);
    const std::vector<RefreshCall>& log = RefreshLog();
    // 18 slots called twice make 36. The check is fatal because the loop below indexes up to entry
    // 35.
    ASSERT_EQ(log.size(), 36u);
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(log[size_t(i)].slot, i);
        EXPECT_EQ(log[size_t(i)].mode, 0);
        // The second round starts 18 entries after the first: slot 17 is found at 17 with mode 0
        // and at 35 with mode 1. No module may see 1 before the last one has seen 0.
        EXPECT_EQ(log[size_t(i) + 18].slot, i);
        EXPECT_EQ(log[size_t(i) + 18].mode, 1);
    }
    // When the modules are told to let go, the core record has already dropped its back buffer.
    // When they are told to rebuild, the back buffer and render target are both in place.
    EXPECT_FALSE(surfacesHeldAtZero);
    EXPECT_TRUE(surfacesHeldAtOne);
    // Resources made during the second round must belong to the device that stays, so the device
    // seen then has to be the final one.
    EXPECT_EQ(deviceAtOne, GetDirect3DDevice());
    EXPECT_EQ(core->displayWidth, 800);
    EXPECT_EQ(core->windowHeight, 600);
    EXPECT_EQ(BackBufferDesc().width, 800u);
    EXPECT_EQ(GetScreenWidth(), 800);
    EXPECT_EQ(GetScreenHeight(), 600);
}

// The mode command is called directly here rather than through SetDisplayMode, and the core record
// must still end up pointing at surfaces of the current device.
TEST_F(DisplayTest, DirectModeCommandsLeaveTheCoreRecordOnTheNewDevice) {
    ASSERT_EQ(SetFullScreenMode(800, 600, 32), 1);
    ASSERT_NE(core->backBuffer, nullptr);
    EXPECT_EQ(core->renderTarget, core->backBuffer);
    gfx::Device* owner = nullptr;
    core->backBuffer->GetDevice(&owner);
    EXPECT_EQ(owner, GetDirect3DDevice());
    // GetDevice adds a reference for the caller, which is given back once the pointers have been
    // compared.
    if (owner) owner->Release();
    EXPECT_EQ(IsWindowedMode(), 0);
}

TEST_F(DisplayTest, WindowIsFittedByTheWindowMode) {
    const window::Rect work = window::WorkArea();
    struct Case {
        int windowMode;
        int width, height;  // expected client size
    } cases[] = {
        {1, 800, 600},  // the core record's display size
        {2, work.Width(), work.Height()},
        {3, 1024, 768},  // the applied mode (a 1000 x 700 request takes 1024 x 768)
        {4, window::ScreenWidth(), window::ScreenHeight()},
        {0, 321, 123},  // the screen size is taken, the window is left as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowMode);
        // Each row starts from a 321 x 123 window, so a size left by the row before cannot pass as
        // a fitted one, and the row for window mode 0 can show that the window was not touched.
        win->SetPos(window::InsertAfter::Top, 0, 0, 321, 123, 0);
        core->windowMode = c.windowMode;
        core->displayWidth = 800;
        core->displayHeight = 600;
        // The mode 3 row asks for 1000 x 700 so that three sizes differ: the request, the 1024 x
        // 768 mode applied for it and the 800 x 600 display size in the core record. The client
        // area then tells which one was used.
        ASSERT_EQ(
            ApplyDisplayMode(c.windowMode == 3 ? 1000 : 800, c.windowMode == 3 ? 700 : 600, 32, 1, 0, 1), 1);
        EXPECT_EQ(win->ClientRect().Width(), c.width);
        EXPECT_EQ(win->ClientRect().Height(), c.height);
    }
}

// The window covers the desktop while the back buffer keeps the requested 800 x 600, so full
// screen does not tie one size to the other.
TEST_F(DisplayTest, FullScreenIsABorderlessDesktopWindowWithTheModeSizedBackBuffer) {
    ASSERT_EQ(SetFullScreenMode(800, 600, 32), 1);
    EXPECT_EQ(win->ClientRect().Width(), window::ScreenWidth());
    EXPECT_EQ(win->ClientRect().Height(), window::ScreenHeight());
    EXPECT_EQ(win->Style(), window::WS_POPUP);
    EXPECT_EQ(BackBufferDesc().width, 800u);
    EXPECT_EQ(BackBufferDesc().height, 600u);
    // Back to a window: the frame comes back and the window takes the display size again.
    ASSERT_EQ(SetDisplayModeWindowed(640, 480, 32, 1), 1);
    EXPECT_EQ(win->Style(), window::WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(win->ClientRect().Width(), 640);
    EXPECT_EQ(win->ClientRect().Height(), 480);
}

TEST_F(DisplayTest, WindowOffThenOnReturnsToTheSameMode) {
    InstallRefreshRecorders();
    // A mode other than the starting 640 x 480 is chosen, so that a wrong return to the start-up
    // size would be noticed below.
    SetDisplayMode(800, 600, 32);
    // With the mode change's entries cleared, the 36 counted below come from SetWindowOff alone:
    // one full round of 0 and one of 1.
    RefreshLog().clear();
    SetWindowOff();
    EXPECT_EQ(IsWindowedMode(), 0);
    // The core record's window mode follows the switch, 3 while the window is off and 1 once it is
    // on again.
    EXPECT_EQ(core->windowMode, 3);
    EXPECT_EQ(RefreshLog().size(), 36u);
    EXPECT_EQ(win->ClientRect().Width(), window::ScreenWidth());
    EXPECT_EQ(BackBufferDesc().width, 800u);
    SetWindowOn();
    EXPECT_EQ(IsWindowedMode(), 1);
    EXPECT_EQ(core->windowMode, 1);
    EXPECT_EQ(GetScreenWidth(), 800);
    EXPECT_EQ(GetScreenHeight(), 600);
    EXPECT_EQ(GetScreenDepth(), 32);
    EXPECT_EQ(BackBufferDesc().width, 800u);
    EXPECT_EQ(win->ClientRect().Width(), 800);
    EXPECT_EQ(win->ClientRect().Height(), 600);
    EXPECT_EQ(win->Style(), window::WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(LastRuntimeError(), 0);
}

TEST_F(DisplayTest, WindowCommandsShapeTheEngineWindow) {
    SetWindowTitle("Korvo display");
    EXPECT_EQ(win->Title(), "Korvo display");
    EXPECT_EQ(WindowExists("Korvo display"), 1);
    // The whole title has to match; a leading part of it is not enough.
    EXPECT_EQ(WindowExists("Korvo"), 0);
    SetWindowPosition(30, 40);
    EXPECT_EQ(win->WindowRect().left, 30);
    EXPECT_EQ(win->WindowRect().top, 40);
    SetWindowSize(500, 300);
    EXPECT_EQ(win->ClientRect().Width(), 500);
    EXPECT_EQ(win->ClientRect().Height(), 300);
    EXPECT_TRUE(win->IsVisible());
    SetWindowLayout(3, 0, 0);
    EXPECT_EQ(win->Style(), 0x80CB0000u);
    SetWindowLayout(1, 1, 1);
    EXPECT_EQ(win->Style(), window::WS_OVERLAPPEDWINDOW | window::WS_CAPTION);
    EXPECT_EQ(win->ClientRect().Width(), 500);  // no frame inside the window rectangle here
    HideWindow();
    EXPECT_FALSE(win->IsVisible());
    ShowDisplayWindow();
    EXPECT_TRUE(win->IsVisible());
    // A host owns the window: the commands leave it alone.
    core->parentWindow = 77;
    SetWindowSize(200, 100);
    EXPECT_EQ(win->ClientRect().Width(), 500);
    // The window counts as the engine's own again before the next command and before TearDown.
    core->parentWindow = 0;
    boxes.boxes.clear();
    OverrideHWND(nullptr);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Invalid window handle passed to OverrideHWND");
}

TEST_F(DisplayTest, LaterModeChangesTellTheHostWindow) {
    static std::vector<std::string> texts;
    // The list is static so that the window procedure can reach it without a capture. It therefore
    // outlives the test and is emptied for a repeated run.
    texts.clear();
    auto host = window::Window::Create(
        {"host", 0, 0, 0, 64, 64,
         [](window::Window* w, uint32_t m, window::WParam wp, window::LParam lp) -> window::LResult {
             // For WM_SETTEXT the last parameter points at the text. It is copied into a string
             // because the pointer need not stay valid after the message.
             if (m == window::WM_SETTEXT) texts.emplace_back(reinterpret_cast<const char*>(lp));
             return window::DefWindowProc(w, m, wp, lp);
         }});
    ASSERT_NE(host, nullptr);
    // SetUp has already applied a mode. Restarting the module makes the next ApplyDisplayMode the
    // first one again, which is the call that must stay silent.
    Destructor();
    StartModule();
    core->parentWindow = intptr_t(host->SdlId());
    ASSERT_EQ(ApplyDisplayMode(640, 480, 32, 1, 0, 1), 1);
    EXPECT_TRUE(texts.empty());  // the first mode sends nothing
    // The arguments are the same as before, so it is the order of the calls and not a changed size
    // that leads to the message.
    ASSERT_EQ(ApplyDisplayMode(640, 480, 32, 1, 0, 1), 1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "EMBEDME");
    EXPECT_EQ(ApplyDisplayMode(640, 480, 24, 1, 0, 1), 0);
    EXPECT_EQ(texts.size(), 1u);  // a refused mode sends nothing
    // The host window ends with this test body, before TearDown runs, so its id is taken out of
    // the core record here.
    core->parentWindow = 0;
}

TEST_F(DisplayTest, HostSettingsAreReadBesideTheHostPath) {
    korvo::test::ScratchFolder dir;
    // The same key under [Other] is a decoy that must not be picked up. The text also mixes line
    // endings and puts spaces around one equals sign, while the space inside "Editor Main" has to
    // survive.
    dir.Write("host.ini",
              "[Other]\nMain Window=no\n[External]\r\nMain Window = Editor Main\r\nChild Window=View\r\n");
    // No host.exe is written; the path alone leads to host.ini in the same folder. The string must
    // outlive StartModule because the core record points into its buffer.
    std::string path = dir.File("host.exe");
    Destructor();
    // The path is set between Destructor and StartModule because the settings are read while the
    // module starts.
    core->hostPath = path.data();
    StartModule();
    core->hostPath = nullptr;
    EXPECT_EQ(State().hostMainTitle, "Editor Main");
    EXPECT_EQ(State().hostChildTitle, "View");
    EXPECT_EQ(TargetWindow(), win.get());  // no child window to render into here
}

}  // namespace
}  // namespace korvo::display::test
