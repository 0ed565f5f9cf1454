// Bitmaps: bitmap 0 as the screen, making, re-making and deleting with the render target kept on
// a live surface, loading picture files, whole and area copies with and without scaling, mirror,
// flip, fade and blur, the format of new bitmaps, pixel data for memory blocks, and the refresh
// around a display-mode change.
#include <gtest/gtest.h>

#include <functional>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_internal.h"
#include "draw2d/screen_fixture.h"
#include "platform/imaging/imaging.h"

namespace korvo::bitmap {
namespace {

class BitmapTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (HasFatalFailure()) return;
        FillLinks(Links());
        Constructor(nullptr);
        SetErrorHandler(GetErrorRecord());
        PassCoreData(core);
        ASSERT_EQ(LastRuntimeError(), 0);
    }
    void TearDown() override {
        Destructor();
        ScreenTest::TearDown();
    }
    gfx::Surface* Surface(int n) {
        return n == 0 ? core->backBuffer : (Find(n) ? Find(n)->surface : nullptr);
    }
    // Writes every pixel of the bitmap's surface as f(x, y).
    void Paint(int n, const std::function<uint32_t(int, int)>& f) {
        gfx::Surface* s = Surface(n);
        ASSERT_NE(s, nullptr);
        gfx::SurfaceDesc desc{};
        s->GetDesc(&desc);
        const int bytes = FormatBytes(desc.format);
        gfx::LockedRect l{};
        ASSERT_EQ(s->LockRect(&l, nullptr, 0), gfx::Ok);
        for (uint32_t y = 0; y < desc.height; ++y)
            for (uint32_t x = 0; x < desc.width; ++x) {
                uint8_t* p =
                    static_cast<uint8_t*>(l.bits) + size_t(y) * size_t(l.pitch) + size_t(x) * size_t(bytes);
                StorePixel(p, bytes, f(int(x), int(y)));
            }
        s->UnlockRect();
    }
    uint32_t Pixel(int n, int x, int y) {
        uint32_t w = 0;
        auto px = Read(Surface(n), &w);
        return At(px, w, x, y);
    }
    int32_t Error() {
        int32_t e = LastRuntimeError();
        *GetErrorRecord() = 0;
        return e;
    }
    static uint32_t Pattern(int x, int y) {
        return 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8;
    }
};

TEST_F(BitmapTest, BitmapZeroIsTheScreenAndNewBitmapsBecomeCurrentAndCleared) {
    EXPECT_EQ(BitmapExists(0), 1);
    EXPECT_EQ(BitmapWidth(0), 640);
    EXPECT_EQ(BitmapHeight(0), 480);
    EXPECT_EQ(BitmapDepth(0), 32);
    EXPECT_EQ(GetCurrentBitmap(), 0);
    EXPECT_EQ(core->renderTarget, core->backBuffer);

    CreateBitmap(1, 320, 240);
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(BitmapDepth(1), 32);  // the back buffer's depth
    EXPECT_EQ(GetCurrentBitmap(), 1);
    EXPECT_EQ(CurrentBitmapWidth(), 320);
    EXPECT_EQ(CurrentBitmapHeight(), 240);
    EXPECT_EQ(CurrentBitmapExists(), 1);
    EXPECT_EQ(core->renderTarget, Surface(1));
    gfx::Surface* rt = nullptr;
    device->GetRenderTarget(0, &rt);
    EXPECT_EQ(rt, Surface(1));
    if (rt) rt->Release();
    gfx::Surface* ds = nullptr;
    device->GetDepthStencilSurface(&ds);
    ASSERT_NE(Find(1)->depthSurface, nullptr);
    EXPECT_EQ(ds, Find(1)->depthSurface);
    if (ds) ds->Release();
    EXPECT_EQ(Pixel(1, 319, 239) & 0xFFFFFFu, 0u);

    SetCurrentBitmap(0);
    EXPECT_EQ(core->renderTarget, core->backBuffer);
    EXPECT_EQ(GetCurrentBitmap(), 0);
}

TEST_F(BitmapTest, NumbersOutOfRangeAndMissingBitmapsRecordTheirCodes) {
    struct Case {
        std::function<void()> call;
        int32_t code;
    } cases[] = {
        {[] { CreateBitmap(0, 8, 8); }, 1001},
        {[] { CreateBitmap(22000001, 8, 8); }, 1001},
        {[] { DeleteBitmap(0); }, 1001},
        {[] { DeleteBitmap(7); }, 1002},
        {[] { SetCurrentBitmap(-1); }, 1001},
        {[] { SetCurrentBitmap(7); }, 1002},
        {[] { BitmapWidth(7); }, 1002},
        {[] { BitmapFlipped(22000001); }, 1001},
        {[] { BitmapExists(-1); }, 1001},
        {[] { CopyBitmap(3, 3); }, 1001},
        {[] { CopyBitmap(0, 7); }, 1002},
        {[] { CopyBitmapArea(7, 0, 0, 1, 1, 0, 0, 0, 1, 1); }, 1002},
        {[] { MirrorBitmap(7); }, 1002},
        {[] { FadeBitmap(-3, 50); }, 1001},
        {[] { LoadBitmap("x.png", 22000001); }, 1001},
        {[] { LoadBitmap("no such picture.png", 2); }, 1003},
        {[] { BitmapCommandStub1(); }, 116},
        {[] { BitmapCommandStub2(); }, 116},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        cases[i].call();
        EXPECT_EQ(Error(), cases[i].code) << "case " << i;
    }
    EXPECT_EQ(BitmapExists(2), 0);
    EXPECT_EQ(BitmapExists(7), 0);
    EXPECT_EQ(Error(), 0);
}

// A bitmap is a render target of its own size: past the device's largest side no surface can be
// made, and the bitmap fails as any surface that cannot be made does, leaving no bitmap.
TEST_F(BitmapTest, ABitmapPastTheDevicesLargestSideIsNotMade) {
    gfx::Caps caps{};
    ASSERT_EQ(CurrentDevice()->GetDeviceCaps(&caps), gfx::Ok);
    CreateBitmap(1, int(caps.maxTextureWidth) + 1, 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Failed to create new bitmap");
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(BitmapExists(1), 0);
    CreateBitmap(1, int(caps.maxTextureWidth), 1);  // at the largest side it is made
    EXPECT_EQ(BitmapExists(1), 1);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(BitmapTest, RemakingOrDeletingTheCurrentBitmapLeavesTheTargetOnALiveSurface) {
    CreateBitmap(1, 64, 64);
    gfx::Surface* first = Surface(1);
    CreateBitmap(1, 32, 32);  // re-made while current
    EXPECT_NE(Surface(1), nullptr);
    EXPECT_EQ(core->renderTarget, Surface(1));
    EXPECT_EQ(BitmapWidth(1), 32);
    (void)first;

    // A re-make that fails leaves the screen current, not the released surface.
    CreateBitmap(1, 0, 32);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Failed to create new bitmap");
    EXPECT_EQ(BitmapExists(1), 0);
    EXPECT_EQ(GetCurrentBitmap(), 0);
    EXPECT_EQ(core->renderTarget, core->backBuffer);

    // New pixel data at another size re-makes the current bitmap and keeps drawing into it.
    CreateBitmap(2, 16, 16);
    const uint32_t px[8 * 4] = {};
    SetBitmapData(2, 8, 4, 32, reinterpret_cast<const uint8_t*>(px), sizeof(px));
    EXPECT_EQ(BitmapWidth(2), 8);
    EXPECT_EQ(GetCurrentBitmap(), 2);
    EXPECT_EQ(core->renderTarget, Surface(2));

    CreateBitmap(3, 16, 16);
    SetCurrentBitmap(2);
    DeleteBitmap(3);  // any delete makes the screen current
    EXPECT_EQ(GetCurrentBitmap(), 0);
    EXPECT_EQ(core->renderTarget, core->backBuffer);
    EXPECT_EQ(BitmapExists(3), 0);
    EXPECT_EQ(BitmapExists(2), 1);
}

TEST_F(BitmapTest, CopiesWholeAndByArea) {
    CreateBitmap(1, 200, 100);
    CreateBitmap(2, 60, 150);
    Paint(1, Pattern);
    Paint(2, [](int, int) { return 0xFF0000FFu; });
    CopyBitmap(1, 2);  // the top-left 60 x 100
    EXPECT_EQ(Pixel(2, 0, 0), Pattern(0, 0));
    EXPECT_EQ(Pixel(2, 59, 99), Pattern(59, 99));
    EXPECT_EQ(Pixel(2, 30, 100), 0xFF0000FFu);

    // Equal widths: one to one at the destination's top-left, with the source's height.
    Paint(2, [](int, int) { return 0xFF0000FFu; });
    CopyBitmapArea(1, 10, 20, 30, 30, 2, 5, 7, 25, 8);
    EXPECT_EQ(Pixel(2, 5, 7), Pattern(10, 20));
    EXPECT_EQ(Pixel(2, 24, 16), Pattern(29, 29));
    EXPECT_EQ(Pixel(2, 25, 7), 0xFF0000FFu);
    EXPECT_EQ(Pixel(2, 5, 17), 0xFF0000FFu);

    // A 100-wide area onto a 50-wide one takes every second pixel.
    Paint(2, [](int, int) { return 0xFF0000FFu; });
    CopyBitmapArea(1, 0, 0, 100, 100, 2, 0, 0, 50, 50);
    for (int y : {0, 1, 17, 49})
        for (int x : {0, 1, 33, 49}) EXPECT_EQ(Pixel(2, x, y), Pattern(2 * x, 2 * y)) << x << "," << y;
    EXPECT_EQ(Pixel(2, 50, 0), 0xFF0000FFu);
    EXPECT_EQ(Pixel(2, 0, 50), 0xFF0000FFu);

    // The same bitmap on both sides reads from a copy: overlapping areas move as a whole.
    CopyBitmapArea(1, 0, 0, 100, 10, 1, 10, 0, 110, 10);
    EXPECT_EQ(Pixel(1, 10, 0), Pattern(0, 0));
    EXPECT_EQ(Pixel(1, 109, 9), Pattern(99, 9));
    EXPECT_EQ(Pixel(1, 5, 0), Pattern(5, 0));
    // Scaled within one bitmap, doubling.
    CopyBitmapArea(1, 0, 50, 10, 60, 1, 0, 50, 20, 70);
    EXPECT_EQ(Pixel(1, 19, 69), Pattern(9, 59));
    EXPECT_EQ(Pixel(1, 1, 51), Pattern(0, 50));

    // Rectangles outside a surface change nothing.
    const uint32_t before = Pixel(2, 0, 0);
    CopyBitmapArea(1, 0, 0, 300, 20, 2, 0, 0, 20, 20);
    CopyBitmapArea(1, 0, 0, 10, 10, 2, 55, 0, 65, 10);
    CopyBitmapArea(1, 10, 0, 0, 10, 2, 0, 0, 5, 10);
    EXPECT_EQ(Pixel(2, 0, 0), before);
    EXPECT_EQ(Error(), 0);
}

TEST_F(BitmapTest, MirrorFlipFadeAndBlur) {
    SetBitmapFormat(gfx::FmtA8R8G8B8);
    CreateBitmap(1, 5, 4);
    Paint(1, Pattern);
    MirrorBitmap(1);
    EXPECT_EQ(BitmapMirrored(1), 1);
    EXPECT_EQ(Pixel(1, 0, 2), Pattern(4, 2));
    EXPECT_EQ(Pixel(1, 2, 2), Pattern(2, 2));
    EXPECT_EQ(Pixel(1, 4, 3), Pattern(0, 3));
    MirrorBitmap(1);
    EXPECT_EQ(BitmapMirrored(1), 0);
    EXPECT_EQ(Pixel(1, 0, 2), Pattern(0, 2));
    FlipBitmap(1);
    EXPECT_EQ(BitmapFlipped(1), 1);
    EXPECT_EQ(Pixel(1, 1, 0), Pattern(1, 3));
    EXPECT_EQ(Pixel(1, 1, 2), Pattern(1, 1));
    EXPECT_EQ(CurrentBitmapFlipped(), 1);

    Paint(1, [](int, int) { return 0x80FF8041u; });
    FadeBitmap(1, 50);
    EXPECT_EQ(Pixel(1, 3, 3), 0x807F4020u);
    EXPECT_EQ(Find(1)->fade, 50);
    FadeBitmap(1, 150);  // stored, no pixel changed
    EXPECT_EQ(Find(1)->fade, 150);
    EXPECT_EQ(Pixel(1, 3, 3), 0x807F4020u);
    FadeBitmap(1, -20);  // refused
    EXPECT_EQ(Find(1)->fade, 150);
    EXPECT_EQ(Pixel(1, 3, 3), 0x807F4020u);
    // Each channel is channel x percent / 100 truncated, exactly: 53% of 100 is 53.
    struct FadeCase {
        uint32_t pixel;
        int percent;
        uint32_t faded;
    } fades[] = {
        {0x4064C896u, 53, 0x40356A4Fu},  // 100, 200, 150 -> 53, 106, 79
        {0xFF96E1FFu, 42, 0xFF3F5E6Bu},  // 150, 225, 255 -> 63, 94, 107
        {0xFFE1FF01u, 52, 0xFF758400u},  // 225, 255, 1 -> 117, 132, 0
        {0x12FFFFFFu, 0, 0x12000000u},  {0x12FFFFFFu, 100, 0x12FFFFFFu},
    };
    for (const FadeCase& f : fades) {
        Paint(1, [&](int, int) { return f.pixel; });
        FadeBitmap(1, f.percent);
        EXPECT_EQ(Pixel(1, 2, 1), f.faded) << f.percent;
    }

    // 3 x 3 blur: a corner averages the four pixels of its window inside the bitmap.
    Paint(1, [](int x, int y) { return uint32_t(x + 10 * y) * 0x01010101u; });
    BlurBitmap(1, 3);
    EXPECT_EQ(Pixel(1, 0, 0), ((0 + 1 + 10 + 11) / 4) * 0x01010101u);
    EXPECT_EQ(Pixel(1, 2, 1), 12 * 0x01010101u);  // a full window around 12
    EXPECT_EQ(Pixel(1, 4, 3), ((33 + 34 + 23 + 24) / 4) * 0x01010101u);
    const uint32_t corner = Pixel(1, 0, 0);
    for (int size : {-3, 0, 1, 10}) {
        BlurBitmap(1, size);
        EXPECT_EQ(Pixel(1, 0, 0), corner) << size;
    }
    EXPECT_EQ(Error(), 0);
}

TEST_F(BitmapTest, SixteenBitBitmapsFadeAndCopyInTheirOwnPixelSize) {
    SetBitmapFormat(gfx::FmtR5G6B5);
    CreateBitmap(1, 8, 8);
    EXPECT_EQ(BitmapDepth(1), 16);
    Paint(1, [](int, int) { return 0xFFFFu; });
    FadeBitmap(1, 50);
    EXPECT_EQ(Pixel(1, 7, 7), uint32_t(15 << 11 | 31 << 5 | 15));
    // Scaled into a 32-bit bitmap: read as 16-bit pixels, written as 32-bit ones.
    SetBitmapFormat(-1);
    CreateBitmap(2, 8, 8);
    EXPECT_EQ(BitmapDepth(2), 32);
    Paint(1, [](int, int) { return 0xF800u; });
    CopyBitmapArea(1, 0, 0, 8, 8, 2, 0, 0, 4, 4);
    EXPECT_EQ(Pixel(2, 3, 3) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(Pixel(2, 4, 4) & 0xFFFFFFu, 0u);
}

TEST_F(BitmapTest, PixelDataRoundTripsAndKeepsToTheSurfaceAndTheData) {
    CreateBitmap(1, 4, 3);
    Paint(1, Pattern);
    int32_t w = 0, h = 0, d = 0;
    uint8_t* px = nullptr;
    uint32_t size = 0;
    GetBitmapData(1, &w, &h, &d, &px, &size, 1);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(d, 32);
    EXPECT_EQ(size, 4u * 3u * 4u);
    uint32_t v;
    std::memcpy(&v, px + (2 * 4 + 3) * 4, 4);
    EXPECT_EQ(v, Pattern(3, 2));

    SetBitmapData(5, w, h, d, px, size);
    EXPECT_EQ(BitmapWidth(5), 4);
    EXPECT_EQ(Pixel(5, 3, 2), Pattern(3, 2));
    GetBitmapData(1, &w, &h, &d, &px, &size, 0);
    EXPECT_EQ(px, nullptr);

    // Less data than the rows ask for: only what is there is read.
    std::vector<uint32_t> ones(4 * 3 + 1, 0xFFFFFFFFu);
    SetBitmapData(5, 4, 3, 32, reinterpret_cast<const uint8_t*>(ones.data()), 5 * 4);
    EXPECT_EQ(Pixel(5, 3, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(5, 0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(5, 1, 1), Pattern(1, 1));

    // Rows wider and more than the screen holds are cut to it.
    std::vector<uint32_t> wide(size_t(700) * 500, 0xFF123456u);
    SetBitmapData(0, 700, 500, 32, reinterpret_cast<const uint8_t*>(wide.data()), uint32_t(wide.size() * 4));
    EXPECT_EQ(BackPixel(639, 479), 0x123456u);
    EXPECT_EQ(BitmapWidth(0), 640);

    // Refused: no pixels, sizes not above 0, depths other than 16 and 32.
    SetBitmapData(6, 4, 4, 32, nullptr, 64);
    SetBitmapData(6, 0, 4, 32, reinterpret_cast<const uint8_t*>(ones.data()), 64);
    SetBitmapData(6, 2, 2, 24, reinterpret_cast<const uint8_t*>(ones.data()), 64);
    EXPECT_EQ(BitmapExists(6), 0);

    // A missing bitmap gives nothing.
    px = nullptr;
    w = -7;
    GetBitmapData(9, &w, &h, &d, &px, &size, 1);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, -7);
}

TEST_F(BitmapTest, PictureFilesLoadIntoNewAndExistingBitmaps) {
    test::ScratchFolder dir;
    imaging::Surface pic;
    ASSERT_TRUE(pic.Allocate(gfx::FmtX8R8G8B8, 30, 20));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const uint32_t v = Pattern(x, y);
            std::memcpy(pic.Row(y) + x * 4, &v, 4);
        }
    const std::string file = dir.File("pic.bmp");
    ASSERT_TRUE(imaging::SaveSurfaceToFile(file, imaging::FileBmp, pic.View(), nullptr));

    LoadBitmap(file.c_str(), 4);
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(GetCurrentBitmap(), 4);
    EXPECT_EQ(BitmapWidth(4), 30);
    EXPECT_EQ(BitmapHeight(4), 20);
    EXPECT_EQ(BitmapDepth(4), 32);
    EXPECT_EQ(Pixel(4, 29, 19) & 0xFFFFFFu, Pattern(29, 19) & 0xFFFFFFu);

    // An existing bitmap keeps its size and takes the top-left part.
    CreateBitmap(5, 10, 40);
    LoadBitmap(file.c_str(), 5);
    EXPECT_EQ(BitmapWidth(5), 10);
    EXPECT_EQ(Pixel(5, 9, 19) & 0xFFFFFFu, Pattern(9, 19) & 0xFFFFFFu);
    EXPECT_EQ(Pixel(5, 9, 20) & 0xFFFFFFu, 0u);

    LoadBitmapToScreen(file.c_str());
    EXPECT_EQ(GetCurrentBitmap(), 0);
    EXPECT_EQ(BackPixel(29, 0), Pattern(29, 0) & 0xFFFFFFu);

    dir.Write("junk.png", "not a picture");
    LoadBitmap(dir.File("junk.png").c_str(), 6);
    EXPECT_EQ(Error(), 1003);
    EXPECT_EQ(BitmapExists(6), 0);
}

TEST_F(BitmapTest, AfterADisplayModeChangeOnlyTheScreenRecordIsLeft) {
    EXPECT_EQ(Links().display.RefreshD3D[DisplayLinks::RefreshBitmaps], &RefreshD3D);
    EXPECT_EQ(Links().bitmaps.PassCoreData, &PassCoreData);
    CreateBitmap(1, 32, 32);
    CreateBitmap(2, 32, 32);
    EXPECT_EQ(GetCurrentBitmap(), 2);
    display::ChangeDisplayMode(800, 600, 32);
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(BitmapExists(1), 0);
    EXPECT_EQ(BitmapExists(2), 0);
    EXPECT_EQ(BitmapExists(0), 1);
    EXPECT_EQ(BitmapWidth(0), 800);
    EXPECT_EQ(GetCurrentBitmap(), 0);
    EXPECT_EQ(core->renderTarget, core->backBuffer);
    // Bitmaps work on the new device.
    CreateBitmap(1, 16, 16);
    EXPECT_EQ(BitmapExists(1), 1);
    EXPECT_EQ(core->renderTarget, Surface(1));
}

}  // namespace
}  // namespace korvo::bitmap
