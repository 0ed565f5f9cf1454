// 2-D drawing: dots and pixel reads on 16- and 32-bit targets and their bounds, the held pixel
// lock, circles, ellipses, lines in every direction and closed outlines of lines, boxes, gradient
// boxes read back from the offscreen device, the device states a gradient leaves set, clearing,
// colour packing and screen-area copies.
#include <gtest/gtest.h>

#include "draw2d/draw2d.h"
#include "draw2d/draw2d_internal.h"
#include "draw2d/screen_fixture.h"

namespace korvo::draw2d {
namespace {

class Draw2DTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (HasFatalFailure()) return;
        FillLinks(Links());
        Constructor(nullptr);
        SetErrorHandler(GetErrorRecord());
        PassCoreData(core);
    }
    void TearDown() override {
        Destructor();
        ScreenTest::TearDown();
    }
    // Pixels set to `colour` within the square of half-size `r` around (cx, cy) of `target`.
    std::vector<std::pair<int, int>> Lit(gfx::Surface* target, int cx, int cy, int r, uint32_t colour) {
        uint32_t w = 0;
        auto px = Read(target, &w);
        std::vector<std::pair<int, int>> out;
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((At(px, w, x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu)) out.push_back({x - cx, y - cy});
        return out;
    }
};

TEST_F(Draw2DTest, DotsKeepToTheDisplaySizeOnTheScreenAndToTheSurfaceInABitmap) {
    core->inkColour = 0xFFFF0000u;
    Fill(0, 0, 640, 480, 0xFF000000u);
    // The screen: the display size bounds the dots even where the back buffer is larger.
    core->displayWidth = 600;
    DrawDot(600, 0);
    DrawDot(-1, 0);
    DrawDot(599, 479);
    EXPECT_EQ(BackPixel(600, 0), 0u);
    EXPECT_EQ(BackPixel(599, 479), 0xFF0000u);
    core->displayWidth = 640;
    DrawDot(640, 0);  // beyond the surface as well: nothing, no fault
    DrawDot(0, 480);

    // A bitmap larger than the display takes dots beyond the display size.
    gfx::Surface* big = MakeTarget(800, 600, gfx::FmtX8R8G8B8);
    DrawInto(big, 1);
    DrawDot(640, 0);
    DrawDot(799, 599);
    DrawDot(800, 0);
    uint32_t w = 0;
    auto px = Read(big, &w);
    EXPECT_EQ(At(px, w, 640, 0) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(At(px, w, 799, 599) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(ReadPixel(640, 0) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(ReadPixel(800, 0), 0u);
    EXPECT_EQ(ReadPixel(-5, 3), 0u);
}

TEST_F(Draw2DTest, ADotChangesOnlyItsOwnPixelOverWhatTheDeviceDrew) {
    // The device draws after an earlier dot; a later dot must not bring back stale pixels.
    DrawDotColour(5, 5, 0xFF00FF00u);
    Fill(0, 0, 640, 480, 0xFF0000FFu);
    DrawDotColour(10, 10, 0xFFFFFFFFu);
    EXPECT_EQ(BackPixel(10, 10), 0xFFFFFFu);
    EXPECT_EQ(BackPixel(5, 5), 0x0000FFu);
    EXPECT_EQ(BackPixel(11, 10), 0x0000FFu);
    EXPECT_EQ(BackPixel(639, 479), 0x0000FFu);
    EXPECT_EQ(ReadPixel(10, 10) & 0xFFFFFFu, 0xFFFFFFu);
}

TEST_F(Draw2DTest, SixteenBitTargetsStoreR5G6B5AndReadBackExpanded) {
    gfx::Surface* s = MakeTarget(64, 64, gfx::FmtR5G6B5);
    DrawInto(s, 2);
    struct Case {
        uint32_t colour, stored, read;
    } cases[] = {
        {0xFFFFFFFFu, 0xFFFF, 0xFFFFFFFFu},  // 31 x 8.3 and 63 x 4.1 are limited to 255
        {0xFF123456u, 0x11AA, 0xFF103553u},  // (2, 13, 10) -> (16, 53, 83)
        {0x00000000u, 0x0000, 0xFF000000u},
        // Green 30, 50 and 60 give 123, 205 and 246 exactly (30 x 4.1 = 123).
        {0xFF007800u, 0x03C0, 0xFF007B00u},
        {0xFF00C800u, 0x0640, 0xFF00CD00u},
        {0xFF00F000u, 0x0780, 0xFF00F600u},
    };
    for (size_t i = 0; i < std::size(cases); ++i) DrawDotColour(int(i), 0, cases[i].colour);
    uint32_t w = 0;
    auto px = Read(s, &w);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(At(px, w, int(i), 0), cases[i].stored) << i;
        EXPECT_EQ(ReadPixel(int(i), 0), cases[i].read) << i;
    }
    // The pixel size comes from the surface drawn on, not from the format seen at PassCoreData:
    // the neighbour of a dot is left alone.
    EXPECT_EQ(GetPixelFormatBytes(), 4);
    DrawDotColour(10, 10, 0xFFFFFFFFu);
    px = Read(s, &w);
    EXPECT_EQ(At(px, w, 10, 10), 0xFFFFu);
    EXPECT_EQ(At(px, w, 11, 10), 0u);
    RefreshPixelFormat();
    EXPECT_EQ(GetPixelFormatBytes(), 2);
}

TEST_F(Draw2DTest, ThirtyTwoBitDotsStoreTheColourWithItsAlpha) {
    gfx::Surface* s = MakeTarget(16, 16, gfx::FmtA8R8G8B8);
    DrawInto(s, 3);
    DrawDotColour(3, 4, 0x80102030u);
    EXPECT_EQ(ReadPixel(3, 4), 0x80102030u);
    core->inkColour = 0x11223344u;
    DrawDot(4, 4);
    uint32_t w = 0;
    auto px = Read(s, &w);
    EXPECT_EQ(At(px, w, 4, 4), 0x11223344u);
    EXPECT_EQ(At(px, w, 5, 4), 0u);
}

TEST_F(Draw2DTest, AHeldLockTakesManyDotsAndShowsThemWhenLetGo) {
    Fill(0, 0, 640, 480, 0xFF000000u);
    LockPixels();
    ASSERT_NE(GetPixelsPointer(), 0);
    EXPECT_GE(GetPixelsPitch(), 640 * 4);
    const intptr_t bits = GetPixelsPointer();
    LockPixels();  // already held: nothing
    EXPECT_EQ(GetPixelsPointer(), bits);
    for (int i = 0; i < 100; ++i) DrawDotColour(i, i, 0xFF00FF00u);
    DrawCircle(300, 200, 10);
    EXPECT_EQ(ReadPixel(50, 50), 0xFF00FF00u);  // read through the held lock
    UnlockPixels();
    EXPECT_EQ(GetPixelsPointer(), bits);  // stale, as documented
    EXPECT_EQ(BackPixel(0, 0), 0x00FF00u);
    EXPECT_EQ(BackPixel(99, 99), 0x00FF00u);
    EXPECT_EQ(BackPixel(300, 190), 0xFFFFFFu);
    EXPECT_EQ(BackPixel(100, 99), 0u);
    UnlockPixels();  // not held: nothing
}

TEST_F(Draw2DTest, CirclesAndEllipses) {
    Fill(0, 0, 640, 480, 0xFF000000u);
    core->inkColour = 0xFFFFFFFFu;
    DrawCircle(100, 100, 0);
    EXPECT_EQ(Lit(core->backBuffer, 100, 100, 3, 0xFFFFFF), (std::vector<std::pair<int, int>>{{0, 0}}));

    DrawCircle(200, 200, 5);
    auto lit = Lit(core->backBuffer, 200, 200, 7, 0xFFFFFF);
    for (auto p : {std::pair{0, 5}, {0, -5}, {5, 0}, {-5, 0}})
        EXPECT_NE(std::find(lit.begin(), lit.end(), p), lit.end()) << p.first << "," << p.second;
    for (auto [x, y] : lit) {
        // Eight-way symmetric, on the ring, never the centre.
        EXPECT_NE(std::find(lit.begin(), lit.end(), std::pair{-x, y}), lit.end());
        EXPECT_NE(std::find(lit.begin(), lit.end(), std::pair{y, x}), lit.end());
        EXPECT_GE(x * x + y * y, 16);
        EXPECT_LE(x * x + y * y, 36);
    }
    // A circle running off the target is cut, not refused.
    DrawCircle(2, 2, 10);
    EXPECT_EQ(BackPixel(12, 2), 0xFFFFFFu);

    DrawEllipse(400, 300, 20, 8);
    lit = Lit(core->backBuffer, 400, 300, 22, 0xFFFFFF);
    for (auto p : {std::pair{20, 0}, {-20, 0}, {0, 8}, {0, -8}})
        EXPECT_NE(std::find(lit.begin(), lit.end(), p), lit.end()) << p.first << "," << p.second;
    for (auto [x, y] : lit) {
        EXPECT_LE(std::abs(x), 20);
        EXPECT_LE(std::abs(y), 8);
        EXPECT_NE(std::find(lit.begin(), lit.end(), std::pair{-x, -y}), lit.end());
    }
    EXPECT_EQ(BackPixel(400, 300), 0u);
}

TEST_F(Draw2DTest, LinesAndBoxesReadBackFromTheDevice) {
    Fill(0, 0, 640, 480, 0xFF000000u);
    core->inkColour = 0xFF00FFFFu;
    DrawLine(10, 10, 20, 10);
    DrawLine(30, 40, 30, 50);
    FillBox(100, 100, 104, 102);
    uint32_t w = 0;
    auto px = Read(core->backBuffer, &w);
    auto c = [&](int x, int y) { return At(px, w, x, y) & 0xFFFFFFu; };
    for (int x = 10; x < 20; ++x) EXPECT_EQ(c(x, 10), 0x00FFFFu) << x;
    EXPECT_EQ(c(9, 10), 0u);
    EXPECT_EQ(c(15, 9), 0u);
    EXPECT_EQ(c(15, 11), 0u);
    for (int y = 40; y < 50; ++y) EXPECT_EQ(c(30, y), 0x00FFFFu) << y;
    EXPECT_EQ(c(31, 45), 0u);
    for (int y = 100; y < 102; ++y)
        for (int x = 100; x < 104; ++x) EXPECT_EQ(c(x, y), 0x00FFFFu);
    EXPECT_EQ(c(104, 100), 0u);
    EXPECT_EQ(c(100, 102), 0u);

    // Many lines in a row come out like one line each.
    Fill(0, 0, 640, 480, 0xFF000000u);
    for (int y = 200; y < 300; ++y) DrawLine(0, y, 50, y);
    px = Read(core->backBuffer, &w);
    EXPECT_EQ(c(0, 200), 0x00FFFFu);
    EXPECT_EQ(c(49, 299), 0x00FFFFu);
    EXPECT_EQ(c(50, 250), 0u);
    EXPECT_EQ(c(10, 300), 0u);
}

// A line lights its first pixel and not its last, one pixel per step along its longer axis, each
// within half a pixel of the ideal line, whichever way it runs and whatever it is drawn into.
TEST_F(Draw2DTest, LinesInEveryDirectionLightTheirFirstPixelAndNotTheirLast) {
    core->inkColour = 0xFFFFFFFFu;
    struct Target {
        gfx::Surface* surface;
        int bitmap;
        int cx, cy;
        const char* name;
    };
    const Target targets[] = {{core->backBuffer, 0, 320, 240, "back buffer"},
                              {MakeTarget(640, 480, gfx::FmtX8R8G8B8), 1, 320, 240, "bitmap"},
                              {MakeTarget(333, 217, gfx::FmtX8R8G8B8), 2, 150, 100, "odd bitmap"}};
    // Ends around the start: the axes, the diagonals, steep and shallow slopes, and the slopes
    // of one half where the ideal line passes exactly between two pixels.
    std::vector<std::pair<int, int>> ends;
    for (int a : {0, 1, 3, 5, 10, 12}) {
        for (auto [sx, sy] : {std::pair{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}) {
            ends.push_back({sx * 10, sy * a});
            ends.push_back({sx * a, sy * 10});
        }
    }
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        DrawInto(t.surface, t.bitmap);
        for (auto [ex, ey] : ends) {
            if (ex == 0 && ey == 0) continue;
            SCOPED_TRACE(testing::Message() << "to (" << ex << ", " << ey << ")");
            Fill(0, 0, 640, 480, 0xFF000000u);
            DrawLine(t.cx, t.cy, t.cx + ex, t.cy + ey);
            const auto lit = Lit(t.surface, t.cx, t.cy, 13, 0xFFFFFF);
            const int steps = std::max(std::abs(ex), std::abs(ey));
            EXPECT_EQ(lit.size(), size_t(steps));
            EXPECT_NE(std::find(lit.begin(), lit.end(), std::pair{0, 0}), lit.end()) << "first pixel";
            EXPECT_EQ(std::find(lit.begin(), lit.end(), std::pair{ex, ey}), lit.end()) << "last pixel";
            const bool xMajor = std::abs(ex) >= std::abs(ey);
            for (int k = 0; k < steps; ++k) {
                // The step k along the longer axis, and where the ideal line crosses it.
                const int major = (xMajor ? (ex > 0 ? k : -k) : (ey > 0 ? k : -k));
                const double ideal = double(major) * (xMajor ? double(ey) / ex : double(ex) / ey);
                int found = 0;
                for (auto [x, y] : lit)
                    if ((xMajor ? x : y) == major) {
                        ++found;
                        EXPECT_LE(std::abs((xMajor ? y : x) - ideal), 0.5) << x << "," << y;
                    }
                EXPECT_EQ(found, 1) << "step " << k;
            }
        }
    }
}

// Outlines drawn as lines from corner to corner close: every corner and edge pixel is lit.
TEST_F(Draw2DTest, ClosedOutlinesOfLinesHaveNoGap) {
    core->inkColour = 0xFF00FF00u;
    for (int bitmap : {0, 1}) {
        SCOPED_TRACE(bitmap ? "bitmap" : "back buffer");
        gfx::Surface* target = bitmap ? MakeTarget(640, 480, gfx::FmtX8R8G8B8) : core->backBuffer;
        DrawInto(target, bitmap);
        Fill(0, 0, 640, 480, 0xFF000000u);
        // A rectangle, clockwise and anticlockwise.
        auto rectangle = [&](int l, int t, int r, int b, bool clockwise) {
            if (clockwise) {
                DrawLine(l, t, r, t), DrawLine(r, t, r, b), DrawLine(r, b, l, b), DrawLine(l, b, l, t);
            } else {
                DrawLine(l, t, l, b), DrawLine(l, b, r, b), DrawLine(r, b, r, t), DrawLine(r, t, l, t);
            }
        };
        rectangle(40, 50, 60, 70, true);
        rectangle(100, 50, 120, 70, false);
        // A diamond of four diagonals.
        DrawLine(200, 40, 220, 60), DrawLine(220, 60, 200, 80), DrawLine(200, 80, 180, 60),
            DrawLine(180, 60, 200, 40);
        uint32_t w = 0;
        const auto px = Read(target, &w);
        auto lit = [&](int x, int y) { return (At(px, w, x, y) & 0xFFFFFFu) == 0x00FF00u; };
        for (int left : {40, 100}) {
            SCOPED_TRACE(left);
            for (int x = left; x <= left + 20; ++x) {
                EXPECT_TRUE(lit(x, 50)) << x;
                EXPECT_TRUE(lit(x, 70)) << x;
            }
            for (int y = 50; y <= 70; ++y) {
                EXPECT_TRUE(lit(left, y)) << y;
                EXPECT_TRUE(lit(left + 20, y)) << y;
            }
            EXPECT_FALSE(lit(left + 10, 60));
            EXPECT_FALSE(lit(left - 1, 50));
            EXPECT_FALSE(lit(left + 21, 70));
        }
        for (int k = 0; k <= 20; ++k) {
            SCOPED_TRACE(k);
            EXPECT_TRUE(lit(200 + k, 40 + k));
            EXPECT_TRUE(lit(220 - k, 60 + k));
            EXPECT_TRUE(lit(200 - k, 80 - k));
            EXPECT_TRUE(lit(180 + k, 60 - k));
        }
        EXPECT_FALSE(lit(200, 60));
    }
}

TEST_F(Draw2DTest, GradientBoxesShowTheirCornerColoursBlendedOverTheTarget) {
    Fill(0, 0, 640, 480, 0xFF000000u);
    // Left bottom, left top, right bottom, right top.
    GradientBox(0, 0, 100, 100, 0xFF0000FFu, 0xFFFF0000u, 0xFF00FF00u, 0xFFFFFFFFu);
    uint32_t w = 0;
    auto px = Read(core->backBuffer, &w);
    auto near = [](uint32_t got, uint32_t want) {
        for (int shift : {0, 8, 16}) {
            int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
            if (std::abs(a - b) > 8) return false;
        }
        return true;
    };
    EXPECT_PRED2(near, At(px, w, 0, 0), 0xFF0000u);
    EXPECT_PRED2(near, At(px, w, 0, 99), 0x0000FFu);
    EXPECT_PRED2(near, At(px, w, 99, 99), 0x00FF00u);
    EXPECT_PRED2(near, At(px, w, 99, 0), 0xFFFFFFu);
    EXPECT_EQ(At(px, w, 100, 50) & 0xFFFFFFu, 0u);
    EXPECT_EQ(At(px, w, 50, 100) & 0xFFFFFFu, 0u);

    // Half-transparent white over black gives grey.
    GradientBox(200, 200, 210, 210, 0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu);
    EXPECT_PRED2(near, BackPixel(205, 205), 0x808080u);
}

TEST_F(Draw2DTest, GradientBoxesLeaveTheirStatesSet) {
    using namespace gfx;
    // The caller's states before the box, and what the box leaves set: the z-buffer and z writes
    // off, alpha blending on, and every other state the box draws with.
    struct State {
        RenderState state;
        uint32_t before, after;
    } states[] = {{RsCullMode, CullCCW, CullNone},
                  {RsFillMode, FillWireframe, FillSolid},
                  {RsAlphaBlendEnable, 0, 1},
                  {RsSrcBlend, BlendOne, BlendSrcAlpha},
                  {RsDestBlend, BlendZero, BlendInvSrcAlpha},
                  {RsZEnable, ZbTrue, ZbFalse},
                  {RsDitherEnable, 1, 0},
                  {RsLighting, 1, 0},
                  {RsColorVertex, 0, 1},
                  {RsSpecularEnable, 1, 0},
                  {RsFogEnable, 1, 0},
                  {RsZWriteEnable, 1, 0},
                  {RsMultiSampleAntialias, 1, 0},
                  {RsDiffuseMaterialSource, McsMaterial, McsColor1}};
    for (const State& s : states) device->SetRenderState(s.state, s.before);
    struct Sampler {
        SamplerState state;
        uint32_t before, after;
    } samplers[] = {{SampAddressU, AddrWrap, AddrClamp},
                    {SampAddressV, AddrMirror, AddrClamp},
                    {SampMagFilter, TexfLinear, TexfPoint},
                    {SampMinFilter, TexfLinear, TexfPoint},
                    {SampMipFilter, TexfLinear, TexfNone}};
    for (const Sampler& s : samplers) device->SetSamplerState(0, s.state, s.before);
    struct Stage {
        TextureStageState state;
        uint32_t before, after;
    } stages[] = {{TssColorOp, TopModulate, TopSelectArg1}, {TssColorArg1, TaTexture, TaDiffuse},
                  {TssColorArg2, TaCurrent, TaDiffuse},     {TssAlphaOp, TopModulate, TopSelectArg1},
                  {TssAlphaArg1, TaTexture, TaDiffuse},     {TssAlphaArg2, TaCurrent, TaDiffuse}};
    for (const Stage& s : stages) device->SetTextureStageState(0, s.state, s.before);
    device->SetFVF(FvfXyz | FvfNormal);

    GradientBox(0, 0, 50, 50, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u);
    EXPECT_EQ(BackPixel(25, 25), 0xFF0000u);  // drawn although the z-buffer was on

    for (const State& s : states) {
        uint32_t v = 0;
        device->GetRenderState(s.state, &v);
        EXPECT_EQ(v, s.after) << "render state " << s.state;
    }
    for (const Sampler& s : samplers) {
        uint32_t v = 0;
        device->GetSamplerState(0, s.state, &v);
        EXPECT_EQ(v, s.after) << "sampler state " << s.state;
    }
    for (const Stage& s : stages) {
        uint32_t v = 0;
        device->GetTextureStageState(0, s.state, &v);
        EXPECT_EQ(v, s.after) << "stage state " << s.state;
    }
    uint32_t v = 0;
    device->GetFVF(&v);
    EXPECT_EQ(v, 0x144u);
    BaseTexture* bound = nullptr;
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
}

TEST_F(Draw2DTest, ClearRenderTargetClearsTheWholeTargetAndHomesTheConsoleCursor) {
    core->consoleX = 40;
    core->consoleY = 60;
    ClearRenderTarget(0xFF336699u);
    EXPECT_EQ(core->consoleX, 0);
    EXPECT_EQ(core->consoleY, 0);
    EXPECT_EQ(BackPixel(0, 0), 0x336699u);
    EXPECT_EQ(BackPixel(639, 479), 0x336699u);
}

TEST_F(Draw2DTest, CopyScreenAreaScrollsAndMovesOverlappingAreas) {
    auto rowColour = [](int y) { return 0xFF000000u | uint32_t(y) << 8 | uint32_t(255 - (y & 0xFF)); };
    auto paint = [&] {
        for (int y = 0; y < 480; ++y) Fill(0, y, 640, y + 1, rowColour(y));
    };
    paint();
    // The console's scroll: everything moves up by 20 lines; the bottom band keeps its pixels.
    CopyScreenArea(0, 0, 640, 460, 0, 20);
    uint32_t w = 0;
    auto px = Read(core->backBuffer, &w);
    for (int y : {0, 1, 100, 439, 459})
        EXPECT_EQ(At(px, w, 321, y) & 0xFFFFFFu, rowColour(y + 20) & 0xFFFFFFu) << y;
    for (int y : {460, 479}) EXPECT_EQ(At(px, w, 0, y) & 0xFFFFFFu, rowColour(y) & 0xFFFFFFu) << y;

    // Down and to the right over itself: the destination starts at (10, 20).
    paint();
    CopyScreenArea(10, 20, 100, 50, 0, 0);
    px = Read(core->backBuffer, &w);
    EXPECT_EQ(At(px, w, 10, 20) & 0xFFFFFFu, rowColour(0) & 0xFFFFFFu);
    EXPECT_EQ(At(px, w, 109, 69) & 0xFFFFFFu, rowColour(49) & 0xFFFFFFu);
    EXPECT_EQ(At(px, w, 110, 20) & 0xFFFFFFu, rowColour(20) & 0xFFFFFFu);
    EXPECT_EQ(At(px, w, 9, 20) & 0xFFFFFFu, rowColour(20) & 0xFFFFFFu);
    EXPECT_EQ(At(px, w, 10, 70) & 0xFFFFFFu, rowColour(70) & 0xFFFFFFu);

    // An area reaching past the target is cut on both sides instead of being refused.
    paint();
    CopyScreenArea(600, 470, 100, 100, 0, 0);
    px = Read(core->backBuffer, &w);
    EXPECT_EQ(At(px, w, 639, 479) & 0xFFFFFFu, rowColour(9) & 0xFFFFFFu);
    EXPECT_EQ(At(px, w, 600, 470) & 0xFFFFFFu, rowColour(0) & 0xFFFFFFu);
}

TEST(Draw2DColours, PackingAndUnpacking) {
    struct Case {
        int r, g, b;
        uint32_t packed;
    } cases[] = {{300, 0, 0, 0xFF2C0000u},
                 {1, 2, 3, 0xFF010203u},
                 {255, 255, 255, 0xFFFFFFFFu},
                 {-1, 256, 0, 0xFFFF0000u}};
    for (const Case& c : cases) {
        EXPECT_EQ(MakeColour(c.r, c.g, c.b), c.packed);
        EXPECT_EQ(MakeColourTwin(c.r, c.g, c.b), c.packed);
    }
    EXPECT_EQ(ColourRed(0x80123456u), 0x12);
    EXPECT_EQ(ColourGreen(0x80123456u), 0x34);
    EXPECT_EQ(ColourBlue(0x80123456u), 0x56);
    EXPECT_EQ(ColourRedTwin(0x80123456u), 0x12);
    EXPECT_EQ(ColourGreenTwin(0x80123456u), 0x34);
    EXPECT_EQ(ColourBlueTwin(0x80123456u), 0x56);
}

TEST_F(Draw2DTest, InkLinksAndRefresh) {
    SetInk(0xFF010203u, 0xFF040506u);
    EXPECT_EQ(core->inkColour, 0xFF010203u);
    EXPECT_EQ(core->paperColour, 0xFF040506u);

    const Draw2DLinks& l = Links().draw2d;
    EXPECT_EQ(l.DrawDot, &DrawDot);
    EXPECT_EQ(l.FillBox, &FillBox);
    EXPECT_EQ(l.CopyScreenArea, &CopyScreenArea);
    EXPECT_EQ(l.LockPixels, &LockPixels);
    EXPECT_EQ(l.DrawLine, &DrawLine);
    EXPECT_EQ(l.DrawCircle, &DrawCircle);
    EXPECT_EQ(Links().display.RefreshD3D[DisplayLinks::RefreshDraw2D], &RefreshD3D);

    // A lock held across a mode change is let go before the device goes, and drawing works after.
    LockPixels();
    display::ChangeDisplayMode(800, 600, 32);
    ASSERT_EQ(LastRuntimeError(), 0);
    EXPECT_EQ(GetPixelFormatBytes(), 4);
    DrawDotColour(700, 500, 0xFFFFFFFFu);
    EXPECT_EQ(BackPixel(700, 500), 0xFFFFFFu);
}

}  // namespace
}  // namespace korvo::draw2d
