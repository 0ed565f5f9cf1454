// Present, clear, gamma and the display queries: the back buffer scaled into the client area,
// mode offsets, the video rectangle and present-rectangle paths read back from what the window
// shows, the frame-rate counter, the checklists and back-buffer locking.
#include "display_fixture.h"
// After the test framework: the X11 headers define macros (None, Status) that clash with its names.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#undef None
#undef Status

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace korvo::display::test {
namespace {

// Checks what reaches the window by painting areas of the back buffer in plain colours,
// presenting, and reading the front buffer back, along with the counters, checklists and lock
// queries around it. Tests of partial presents show one colour whole and then another with an area
// left out, so the area keeps the old colour. The colours are opaque for filling, while read-back
// values have no alpha, so Red is compared with 0xFF0000. Clock sources, video rectangles and
// present rectangles set by a test are taken back before it ends, because later frames would use
// them.
constexpr uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF;

TEST_F(DisplayTest, GameModeIsPresentedScaledIntoWhateverClientAreaTheWindowHas) {
    SetDisplayMode(1024, 768, 32);
    SetWindowSize(1024, 768);
    // The window commands change the window and not the mode, so the back buffer must still be
    // 1024 x 768 afterwards.
    MaximizeWindow();
    ASSERT_EQ(LastRuntimeError(), 0);
    EXPECT_EQ(BackBufferDesc().width, 1024u);
    EXPECT_EQ(BackBufferDesc().height, 768u);
    EXPECT_EQ(GetScreenWidth(), 1024);
    for (int clientW : {1024, 800}) {
        SCOPED_TRACE(clientW);
        const int clientH = clientW * 3 / 4;
        win->SetPos(window::InsertAfter::Top, 0, 0, clientW, clientH, window::SWP_NOMOVE);
        // Left half red, right half blue and a green square of 64 x 64 pixels: enough to notice a
        // shifted, cropped or wrongly scaled picture.
        Fill(0, 0, 512, 768, Red);
        Fill(512, 0, 1024, 768, Blue);
        Fill(256, 192, 320, 256, Green);
        EndScene();
        PresentFrame();
        BeginScene();
        int w = 0;
        std::vector<uint32_t> f = Front(&w);
        ASSERT_EQ(w, clientW);
        // For the 800-wide client k is 0.78125, so back buffer point (288, 224) is looked up at
        // (225, 175), inside the green square, and (240, 224) at (187, 175), just left of the
        // square's scaled edge at 200.
        const float k = float(clientW) / 1024.0f;
        auto at = [&](float x, float y) { return FrontPixel(f, w, int(x * k), int(y * k)); };
        EXPECT_EQ(at(10, 10), 0xFF0000u);
        EXPECT_EQ(at(500, 760), 0xFF0000u);
        EXPECT_EQ(at(530, 10), 0x0000FFu);
        EXPECT_EQ(at(1020, 760), 0x0000FFu);
        EXPECT_EQ(at(288, 224), 0x00FF00u);
        EXPECT_EQ(at(240, 224), 0xFF0000u);
    }
}

TEST_F(DisplayTest, ModeOffsetsShowOnlyTheRequestedAreaOfTheLargerBackBuffer) {
    // The window is fitted to the display size in the core record, so this makes the client area
    // as large as the requested area.
    core->displayWidth = 1000;
    core->displayHeight = 700;
    ASSERT_EQ(ApplyDisplayMode(1000, 700, 32, 1, 0, 1), 1);
    EXPECT_EQ(BackBufferDesc().width, 1024u);
    EXPECT_EQ(BackBufferDesc().height, 768u);
    ASSERT_EQ(win->ClientRect().Width(), 1000);
    Fill(0, 0, 1024, 768, Green);
    // The 24 columns and 68 rows beyond the request are red. Were the whole buffer squeezed into
    // the client area, column 999 would be taken from about column 1022 and show red instead of
    // green.
    Fill(1000, 0, 1024, 768, Red);
    Fill(0, 700, 1024, 768, Red);
    PresentFrame();
    int w = 0, h = 0;
    std::vector<uint32_t> f = Front(&w, &h);
    EXPECT_EQ(FrontPixel(f, w, 999, 350), 0x00FF00u);
    EXPECT_EQ(FrontPixel(f, w, 500, 699), 0x00FF00u);
    EXPECT_EQ(FrontPixel(f, w, 999, 699), 0x00FF00u);
}

TEST_F(DisplayTest, VideoRectangleIsLeftOutOfThePresent) {
    // The first row presents one to one; the second also scales, so the hole has to be scaled with
    // the picture.
    struct Case {
        int client;  // client width; the display is 640 x 480 or 1024 x 768
        int display;
    } cases[] = {{640, 640}, {800, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        if (c.display != 640) SetDisplayMode(1024, 768, 32);
        win->SetPos(window::InsertAfter::Top, 0, 0, c.client, c.client * 3 / 4, window::SWP_NOMOVE);
        // A rectangle of zeros stands for no video, so the red frame is presented whole and lies
        // underneath the blue one.
        std::memset(core->videoRect, 0, sizeof core->videoRect);
        Fill(0, 0, c.display, c.display * 3 / 4, Red);
        PresentFrame();
        Fill(0, 0, c.display, c.display * 3 / 4, Blue);
        const int32_t video[4] = {100, 100, 300, 200};
        std::memcpy(core->videoRect, video, sizeof video);
        PresentFrame();
        int w = 0, h = 0;
        std::vector<uint32_t> f = Front(&w, &h);
        // The hole at the scaled video rectangle (0.78125 for 1024 x 768 in 800 x 600).
        const float k = float(c.client) / float(c.display);
        // At 0.78125 the edges 100, 100, 300 and 200 become 78, 78, 234 and 156. The samples keep
        // two or more pixels away from them, so rounding at an edge does not decide the result.
        const int l = int(100 * k), t = int(100 * k), r = int(300 * k), b = int(200 * k);
        EXPECT_EQ(FrontPixel(f, w, l + 2, t + 2), 0xFF0000u);
        EXPECT_EQ(FrontPixel(f, w, r - 3, b - 3), 0xFF0000u);
        EXPECT_EQ(FrontPixel(f, w, l - 2, t + 5), 0x0000FFu);  // left strip
        EXPECT_EQ(FrontPixel(f, w, r + 2, t + 5), 0x0000FFu);  // right strip
        EXPECT_EQ(FrontPixel(f, w, l + 5, t - 2), 0x0000FFu);  // top strip
        EXPECT_EQ(FrontPixel(f, w, l + 5, b + 2), 0x0000FFu);  // bottom strip
        EXPECT_EQ(FrontPixel(f, w, w - 1, h - 1), 0x0000FFu);
        std::memset(core->videoRect, 0, sizeof core->videoRect);
    }
}

// The smaller rectangle is listed first, so the outcome cannot rest on the outer one being met
// first. Point (175, 175) lies in both and has to stay red like the rest of the outer one.
TEST_F(DisplayTest, PresentRectanglesLeaveOutTheLargerOfTwoNestedRectangles) {
    Fill(0, 0, 640, 480, Red);
    PresentFrame();
    Fill(0, 0, 640, 480, Blue);
    PresentRect rects[2] = {{150, 150, 200, 200}, {100, 100, 400, 300}};
    core->presentRects = rects;
    core->presentRectCount = 2;
    PresentFrame();
    // The core record borrows the local array, so the pointer is cleared before the array goes out
    // of scope.
    core->presentRects = nullptr;
    core->presentRectCount = 0;
    EXPECT_EQ(rects[0].right, 200) << "the caller's rectangles are not changed";
    int w = 0;
    std::vector<uint32_t> f = Front(&w);
    EXPECT_EQ(FrontPixel(f, w, 101, 101), 0xFF0000u);
    EXPECT_EQ(FrontPixel(f, w, 175, 175), 0xFF0000u);
    EXPECT_EQ(FrontPixel(f, w, 398, 298), 0xFF0000u);
    EXPECT_EQ(FrontPixel(f, w, 99, 150), 0x0000FFu);
    EXPECT_EQ(FrontPixel(f, w, 401, 150), 0x0000FFu);
    EXPECT_EQ(FrontPixel(f, w, 200, 99), 0x0000FFu);
    EXPECT_EQ(FrontPixel(f, w, 200, 301), 0x0000FFu);
    EXPECT_EQ(FrontPixel(f, w, 639, 479), 0x0000FFu);
}

// SplitPresentPieces works on numbers alone, so this runs without a window. Each pixel of a 64 x
// 48 screen is counted, which shows both gaps (0) and overlaps (2 or more) whatever way the pieces
// are cut.
TEST(PresentPieces, PiecesCoverTheScreenOutsideTheRectanglesExactlyOnce) {
    constexpr int W = 64, H = 48;
    struct Case {
        const char* what;
        std::vector<PresentRect> rects;
    } cases[] = {
        {"none", {}},
        {"one inside", {{10, 10, 20, 20}}},
        {"nested", {{12, 12, 16, 16}, {10, 10, 30, 30}}},
        {"overlapping", {{10, 10, 30, 30}, {20, 20, 40, 40}}},
        {"touching the edges", {{0, 0, 64, 10}, {0, 38, 64, 48}}},
        {"crossing the screen edge", {{50, 40, 80, 60}}},
        {"identical twins", {{5, 5, 15, 15}, {5, 5, 15, 15}}},
        {"many", {{1, 1, 9, 9}, {5, 5, 20, 12}, {30, 2, 33, 40}, {10, 30, 60, 35}, {40, 10, 41, 47}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> covered(W * H, 0);
        // For the row without rectangles the pointer may be null with a count of 0, and the result
        // must then cover the whole screen.
        for (const gfx::Rect& p : SplitPresentPieces(W, H, c.rects.data(), int(c.rects.size()))) {
            // A fatal check, because the coordinates index `covered` directly below.
            ASSERT_TRUE(p.left >= 0 && p.top >= 0 && p.right <= W && p.bottom <= H);
            ASSERT_TRUE(p.left < p.right && p.top < p.bottom);
            for (int y = p.top; y < p.bottom; ++y)
                for (int x = p.left; x < p.right; ++x) ++covered[size_t(y * W + x)];
        }
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                bool inRect = false;
                // Rectangles include their left and top edges and exclude right and bottom. {10,
                // 10, 20, 20} takes out 100 pixels, leaving 2972 of the 3072 to be covered once.
                for (const PresentRect& r : c.rects)
                    inRect |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                ASSERT_EQ(covered[size_t(y * W + x)], inRect ? 0 : 1) << x << "," << y;
            }
    }
}

TEST_F(DisplayTest, ClearScreenUsesTheLowByteOfEachChannel) {
    // 0x112 is cut to its low byte 0x12, which with 0x34 and 0x56 gives 0x123456.
    ClearScreen(0x112, 0x34, 0x56);
    EXPECT_EQ(BackPixel(10, 10), 0x123456u);
    EXPECT_EQ(BackPixel(639, 479), 0x123456u);
}

TEST_F(DisplayTest, GammaRampIsBuiltFromTheStepValues) {
    Fill(0, 0, 640, 480, 0xFFFFFFFF);
    // A ramp entry is its index times the step value: blue[2] is 2 * 64 = 128 and red[255] is 255
    // * 128 = 32640.
    SetGamma(128, 255, 64);
    int r = 0, g = 0, b = 0;
    GetGamma(&r, &g, &b);
    EXPECT_EQ(r, 128);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 64);
    gfx::GammaRamp ramp{};
    GetDirect3DDevice()->GetGammaRamp(0, &ramp);
    EXPECT_EQ(ramp.red[255], uint16_t(255 * 128));
    EXPECT_EQ(ramp.blue[2], 128);
    PresentFrame();
    int w = 0;
    // The shown channel is the high byte of the last ramp entry. 32640 is 0x7F80 and gives 7F, 255
    // * 255 is 0xFE01 and gives FE, and 255 * 64 is 0x3FC0 and gives 3F.
    EXPECT_EQ(FrontPixel(Front(&w), w, 320, 240), 0x7FFE3Fu);
    SetGamma(255, 255, 255);
    PresentFrame();
    // With all three steps at 255 white must come back as FF, although green alone at 255 gave FE
    // above. The back buffer was not refilled in between, so gamma acts on the way to the window
    // and leaves the buffer as it is.
    EXPECT_EQ(FrontPixel(Front(&w), w, 320, 240), 0xFFFFFFu);
    // Products above 16 bits wrap.
    SetGamma(300, 255, 255);
    GetDirect3DDevice()->GetGammaRamp(0, &ramp);
    // 255 * 300 is 76500, and less 65536 that leaves 10964.
    EXPECT_EQ(ramp.red[255], uint16_t((255 * 300) & 0xFFFF));
    boxes.boxes.clear();
    int only = 0;
    // The missing pointers are reported, yet the one given is still filled. The value is the 300
    // that was set, not a wrapped one.
    GetGamma(&only, nullptr, nullptr);
    EXPECT_EQ(only, 300);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Invalid pointers passed to GetGamma");
}

TEST_F(DisplayTest, FrameRateCountsEachFrameOnce) {
    // Frames of 10 ms on a clock of the test's own, so that a busy machine changes nothing.
    static int64_t now = 0;
    // The counter runs in nanoseconds, so 1000000000 is one second and the 10000000 added per
    // frame is 10 ms. It is set here as well because the static keeps its value if the test is
    // repeated.
    now = 1000000000;
    SetCounterSource([] { return now; });
    GetFrameRate();  // the first measurement starts the count
    BeginScene();
    GetFrameRate();
    // 130 frames of 10 ms are 1.3 seconds, long enough for a measurement of about one second to
    // finish.
    for (int i = 0; i < 130; ++i) {
        EndScene();
        BeginScene();
        GetFrameRate();
        GetFrameRate();  // a second call in the same frame counts nothing
        now += 10000000;
    }
    const int rate = GetFrameRate();
    // TearDown does not reset the counter source, so the test drops its stopped clock here, before
    // the checks.
    SetCounterSource(nullptr);
    // About a hundred frames a second; a doubled count would read twice that.
    EXPECT_GT(rate, 0);
    EXPECT_LT(rate, 110);
}

TEST_F(DisplayTest, FrameRateStaysExactOnAMachineThatHasRunForMonths) {
    // Half a year of uptime: seconds since boot no longer fit a float to the millisecond.
    static int64_t now = 0;
    // 180 days are 15552000 seconds, a size at which neighbouring floats are a whole second apart.
    // The cast comes first so that the product is formed in 64 bits.
    now = int64_t(180) * 24 * 3600 * 1000000000;
    SetCounterSource([] { return now; });
    const int64_t frame = 30000000;  // 30 ms
    struct Case {
        int frames;
        int rate;
    } cases[] = {
        {20, 0},   // 0.57 s: no measurement yet
        {35, 34},  // 1.02 s: 35 frames
        {69, 33},  // 1.02 s later: 34 more
    };
    int done = 0;
    for (const Case& c : cases) {
        // `done` carries on from row to row, so `frames` is a running total: the third row adds 34
        // frames to the 35 before it.
        for (; done < c.frames; ++done) {
            BeginScene();
            GetFrameRate();
            now += frame;
        }
        // This call falls in the same frame as the last one in the loop and adds nothing to the
        // count. 35 frames in 1.02 s are 34.3 and read as 34; 34 frames in 1.02 s are 33.3 and
        // read as 33.
        EXPECT_EQ(GetFrameRate(), c.rate) << "after " << c.frames << " frames";
    }
    SetCounterSource(nullptr);
}

// ---- What a present costs ---------------------------------------------------------------------

// A present of the whole window copies the frame once, into the window: what the window shows is
// read back from the window itself when a partial present or a front-buffer read needs it.
TEST_F(DisplayTest, PresentsOfTheWholeWindowCopyTheFrameOnce) {
    Fill(0, 0, 640, 480, Blue);
    PresentFrame();  // the first present at a window size may keep a copy as well
    // The counters are running totals, so the test compares differences.
    const gfx::PresentCounts before = gfx::GetPresentCounts();
    constexpr int Frames = 10;
    for (int i = 0; i < Frames; ++i) {
        // The last round has i = 9 and is red, which is the colour expected inside the video
        // rectangle further down.
        Fill(0, 0, 640, 480, i % 2 ? Red : Green);
        EndScene();
        PresentFrame();
        BeginScene();
    }
    const gfx::PresentCounts after = gfx::GetPresentCounts();
    EXPECT_EQ(after.presents - before.presents, uint64_t(Frames));
    EXPECT_EQ(after.frameCopies - before.frameCopies, uint64_t(Frames))
        << "copies for " << Frames << " presents";
    // The last whole present still shows around a video rectangle presented over it.
    Fill(0, 0, 640, 480, Blue);
    const int32_t video[4] = {100, 100, 300, 200};
    std::memcpy(core->videoRect, video, sizeof video);
    PresentFrame();
    std::memset(core->videoRect, 0, sizeof core->videoRect);
    int w = 0;
    std::vector<uint32_t> f = Front(&w);
    EXPECT_EQ(FrontPixel(f, w, 200, 150), 0xFF0000u);
    EXPECT_EQ(FrontPixel(f, w, 50, 50), 0x0000FFu);
}

// ---- Windows nobody can see -------------------------------------------------------------------

uint64_t Presents() { return gfx::GetPresentCounts().presents; }

// Takes every waiting message, so that the window's state follows what the window system did.
void PumpWindow() {
    window::Message m;
    while (window::PeekMessage(m)) window::DispatchMessage(m);
}

// Pumps until `done` holds (at most two seconds).
bool PumpUntil(const std::function<bool()>& done) {
    // The condition is tested before each wait, so one that already holds costs no time. It is
    // evaluated once more after the loop to give the result, so it should have no side effects.
    for (int i = 0; i < 200 && !done(); ++i) {
        PumpWindow();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST_F(DisplayTest, NothingIsPresentedWhileTheWindowIsHidden) {
    ASSERT_TRUE(win->IsVisible());
    // A present into the visible window is counted first. Without that, a counter that stood still
    // for another reason would pass as nothing being presented.
    uint64_t before = Presents();
    PresentFrame();
    EXPECT_EQ(Presents(), before + 1);
    win->Show(window::SW_HIDE);
    // Visibility is taken from handled messages, so the test pumps until the window reports the
    // change before it counts.
    ASSERT_TRUE(PumpUntil([&] { return !win->IsVisible(); }));
    before = Presents();
    for (int i = 0; i < 5; ++i) {
        EndScene();
        PresentFrame();
        BeginScene();
    }
    EXPECT_EQ(Presents(), before) << "presented into a hidden window";
    win->Show(window::SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return win->IsVisible(); }));
    Fill(0, 0, 640, 480, Green);
    PresentFrame();
    // The count moves by exactly one, so the five frames drawn while hidden are not made up for
    // later.
    EXPECT_EQ(Presents(), before + 1);
    int w = 0;
    EXPECT_EQ(FrontPixel(Front(&w), w, 320, 240), 0x00FF00u)
        << "the first frame shown again is presented whole";
}

TEST_F(DisplayTest, NothingIsPresentedWhileTheWindowIsMinimised) {
    // The driver name is null when no video driver is initialised, so it is tested before it is
    // made into a string.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string(driver) != "x11") GTEST_SKIP() << "minimising needs the x11 video driver";
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL wants the caller's version in the structure before SDL_GetWindowWMInfo is called.
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(win->SdlHandle(), &info) && info.subsystem == SDL_SYSWM_X11);
    Display* display = info.info.x11.display;
    const ::Window xwin = info.info.x11.window;
    ASSERT_TRUE(PumpUntil([&] { return win->IsVisible(); }));
    win->Show(window::SW_MINIMIZE);
    // The test's X server runs no window manager: do what one does on a request to iconify, which
    // is to unmap the window.
    XUnmapWindow(display, xwin);
    // XSync sends the request and waits until the server has handled it, so the pumping that
    // follows waits only for the event to arrive.
    XSync(display, False);
    ASSERT_TRUE(PumpUntil([&] { return win->IsMinimized(); }));
    const uint64_t before = Presents();
    for (int i = 0; i < 5; ++i) {
        EndScene();
        PresentFrame();
        BeginScene();
    }
    EXPECT_EQ(Presents(), before) << "presented into a minimised window";
    // Mapping is done by hand for the same reason as the unmapping above, before the window is
    // asked to restore itself.
    XMapWindow(display, xwin);
    XSync(display, False);
    win->Show(window::SW_RESTORE);
    ASSERT_TRUE(PumpUntil([&] { return win->IsVisible() && !win->IsMinimized(); }));
    PresentFrame();
    EXPECT_EQ(Presents(), before + 1);
#endif
}

// A refresh broadcast makes the modules drop and rebuild their resources, so ordinary frames must
// not set one off. RestoreLostDevice is called with nothing having lost the device and must stay
// silent too.
TEST_F(DisplayTest, PresentNeverReleasesTheModules) {
    InstallRefreshRecorders();
    for (int i = 0; i < 20; ++i) {
        EndScene();
        PresentFrame();
        BeginScene();
    }
    RestoreLostDevice();
    EXPECT_TRUE(RefreshLog().empty());
}

TEST_F(DisplayTest, ModeChecklistListsEachSizeAndDepthOnce) {
    // Five entries come down to two. X8R8G8B8 and A8R8G8B8 both count as 32 bits, R5G6B5 and
    // X1R5G5B5 both as 16, and A2R10G10B10 matches no depth. The list keeps the order of first
    // appearance.
    State().adapters[0].modes = {{800, 600, 60, gfx::FmtX8R8G8B8},
                                 {640, 480, 60, gfx::FmtR5G6B5},
                                 {800, 600, 60, gfx::FmtA8R8G8B8},
                                 {1024, 768, 60, gfx::FmtA2R10G10B10},
                                 {640, 480, 60, gfx::FmtX1R5G5B5}};
    PerformDisplayModeChecklist();
    ASSERT_EQ(core->checklistCount, 2);
    EXPECT_EQ(core->checklistPerformed, 1);
    EXPECT_EQ(core->checklistHasValues, 1);
    EXPECT_EQ(core->checklistHasStrings, 1);
    EXPECT_STREQ(core->checklistEntries[0].text, "800x600x32");
    EXPECT_EQ(core->checklistEntries[0].values[0], 800);
    EXPECT_EQ(core->checklistEntries[0].values[1], 600);
    EXPECT_EQ(core->checklistEntries[0].values[2], 32);
    EXPECT_STREQ(core->checklistEntries[1].text, "640x480x16");
    EXPECT_EQ(CheckDisplayMode(800, 600, 32), 1);
    EXPECT_EQ(CheckDisplayMode(640, 480, 16), 1);
    // The size is in the adapter's list, but only in the format that matches no depth.
    EXPECT_EQ(CheckDisplayMode(1024, 768, 32), 0);
    EXPECT_EQ(CheckDisplayMode(800, 600, 24), 0);
    char text[32] = "unchanged";
    // Descriptions are numbered from 1 and come in another order than the checklist, where 800 x
    // 600 was first. They also put spaces around the x.
    GetDisplayModeDescription(1, text, sizeof text);
    EXPECT_STREQ(text, "640 x 480 x 16");
    GetDisplayModeDescription(2, text, sizeof text);
    EXPECT_STREQ(text, "800 x 600 x 32");
    // After an index past the end the buffer still reads as index 2 left it.
    GetDisplayModeDescription(5, text, sizeof text);
    EXPECT_STREQ(text, "800 x 600 x 32");
    GetDisplayModeDescription(0, nullptr, 32);

    PerformCardChecklist();
    EXPECT_EQ(core->checklistCount, GetGraphicsCardCount());
    // The card list carries names without numbers, so the flag set by the mode list has to go back
    // to 0.
    EXPECT_EQ(core->checklistHasValues, 0);
    char* name = GetCurrentCardName();
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(core->checklistEntries[0].text, name);
    EXPECT_GT(std::strlen(name), 0u);
    void* block = name;
    AllocateBlock(&block, 0);
}

TEST_F(DisplayTest, LockedBackBufferIsReachableUntilUnlockedOrTheModeChanges) {
    // Without a lock the queries answer -1, which is why the tests for a usable address compare
    // with -1 and not with zero.
    EXPECT_EQ(GetBackBufferPointer(), -1);
    EXPECT_EQ(GetBackBufferWidth(), -1);
    LockBackBuffer();
    ASSERT_NE(GetBackBufferPointer(), -1);
    EXPECT_EQ(GetBackBufferWidth(), 640);
    EXPECT_EQ(GetBackBufferHeight(), 480);
    EXPECT_EQ(GetBackBufferDepth(), 32);
    ASSERT_GE(GetBackBufferPitch(), 640 * 4);
    // The address is an integer and the pitch is in bytes, so row 5 is reached before the cast;
    // the index 7 then counts whole pixels.
    auto* row = reinterpret_cast<uint32_t*>(GetBackBufferPointer() + 5 * GetBackBufferPitch());
    row[7] = 0xFF336699u;
    UnlockBackBuffer();
    EXPECT_EQ(GetBackBufferPointer(), -1);
    EXPECT_EQ(GetBackBufferPitch(), -1);
    EXPECT_EQ(BackPixel(7, 5), 0x336699u);
    LockBackBuffer();
    ASSERT_NE(GetBackBufferPointer(), -1);
    // The lock is still held when the mode changes. The change must end it, or the old address
    // would go on being handed out for a replaced buffer.
    SetDisplayMode(800, 600, 32);
    EXPECT_EQ(GetBackBufferPointer(), -1);
    EXPECT_EQ(GetBackBufferDepth(), -1);
}

TEST_F(DisplayTest, FixedAnswersAndStubs) {
    // The flag is consumed by reading: the first call gives 1 and clears it, so the second gives
    // 0.
    core->windowActivated = 1;
    EXPECT_EQ(WindowWasActivated(), 1);
    EXPECT_EQ(WindowWasActivated(), 0);
    EXPECT_EQ(GetGraphicsCardCount(), 1);
    EXPECT_EQ(GetDisplayModeCount(), 0);  // adapter 0 lists no A2R10G10B10 modes
    for (void (*stub)() :
         {DisplayCommandStub1, DisplayCommandStub2, DisplayCommandStub3, DisplayCommandStub4}) {
        *CoreErrorRecord() = 0;
        stub();
        // The error record is reset before each stub, so 116 has to be raised by each of the four
        // in turn.
        EXPECT_EQ(LastRuntimeError(), 116);
    }
    *CoreErrorRecord() = 0;
    // Unlike the stubs, this entry must leave the cleared error record at 0.
    EmptyDisplayEntry();
    EXPECT_EQ(LastRuntimeError(), 0);
    boxes.boxes.clear();
    EXPECT_EQ(SetDisplayDebug(), 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "SetDisplayDebug mode disabled");
    // Every display entry of the link table is filled.
    const DisplayLinks& d = Links().display;
    // Calling through the table shows that the entry leads to the same device as the direct call.
    EXPECT_EQ(d.GetDirect3DDevice(), GetDirect3DDevice());
    EXPECT_NE(d.Unused26, nullptr);
    EXPECT_NE(d.SetRenderStateValue, nullptr);
    EXPECT_EQ(d.GetScreenWidth(), 640);
}

}  // namespace
}  // namespace korvo::display::test
