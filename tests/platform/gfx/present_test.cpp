// Present: the back buffer scaled into the client area, copy semantics for partial presents,
// gamma ramps applied on the way.
#include "gfx_fixture.h"

#include <cstdlib>
#include <cstring>

namespace korvo::gfx::test {
namespace {

// Run twice: reading what the window shows back from the offscreen driver's window, and keeping
// a copy of each presented picture instead, as the device does for real windows.
class PresentTest : public GfxTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) setenv("KORVO_GFX_KEEP_PRESENTED", "1", 1);
        MakeDevice(800, 600, 1024, 768);
    }
    void TearDown() override {
        GfxTest::TearDown();
        unsetenv("KORVO_GFX_KEEP_PRESENTED");
    }

    // What the window shows (800 x 600).
    std::vector<uint32_t> Front() {
        Surface* s = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(800, 600, FmtA8R8G8B8, PoolSystemMem, &s, nullptr), Ok);
        EXPECT_EQ(device->GetFrontBufferData(0, s), Ok);
        LockedRect l{};
        s->LockRect(&l, nullptr, LockReadOnly);
        std::vector<uint32_t> out(800 * 600);
        for (int y = 0; y < 600; ++y)
            std::memcpy(&out[size_t(y) * 800], static_cast<uint8_t*>(l.bits) + size_t(y) * l.pitch, 800 * 4);
        s->UnlockRect();
        s->Release();
        return out;
    }
};

TEST_P(PresentTest, BackBufferIsScaledIntoTheClientArea) {
    Rect left{0, 0, 512, 768}, right{512, 0, 1024, 768}, square{256, 192, 320, 256};
    device->Clear(1, &left, ClearTarget, 0xFFFF0000, 1.0f, 0);
    device->Clear(1, &right, ClearTarget, 0xFF0000FF, 1.0f, 0);
    device->Clear(1, &square, ClearTarget, 0xFF00FF00, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), Ok);
    std::vector<uint32_t> f = Front();
    auto at = [&](int x, int y) { return f[size_t(y) * 800 + size_t(x)] & 0xFFFFFFu; };
    EXPECT_EQ(at(0, 0), 0xFF0000u);
    EXPECT_EQ(at(390, 590), 0xFF0000u);
    EXPECT_EQ(at(410, 10), 0x0000FFu);
    EXPECT_EQ(at(799, 599), 0x0000FFu);
    // The square lands at 0.78125 of its place: (200, 150) - (250, 200).
    EXPECT_EQ(at(225, 175), 0x00FF00u);
    EXPECT_EQ(at(202, 152), 0x00FF00u);
    EXPECT_EQ(at(247, 197), 0x00FF00u);
    EXPECT_EQ(at(196, 175), 0xFF0000u);
    EXPECT_EQ(at(254, 175), 0xFF0000u);
    // The back buffer keeps its contents across present.
    EXPECT_EQ(Pixel(300, 200) & 0xFFFFFFu, 0x00FF00u);
}

TEST_P(PresentTest, PartialPresentKeepsTheRestOfTheWindow) {
    device->Clear(0, nullptr, ClearTarget, 0xFFFF0000, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), Ok);
    device->Clear(0, nullptr, ClearTarget, 0xFFFFFFFF, 1.0f, 0);
    Rect src{0, 0, 512, 384}, dst{0, 0, 400, 300};
    ASSERT_EQ(device->Present(&src, &dst, nullptr, nullptr), Ok);
    std::vector<uint32_t> f = Front();
    EXPECT_EQ(f[10 * 800 + 10] & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(f[299 * 800 + 399] & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(f[300 * 800 + 400] & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(f[500 * 800 + 700] & 0xFFFFFFu, 0xFF0000u);
    Rect outside{0, 0, 2000, 10};
    EXPECT_EQ(device->Present(&outside, nullptr, nullptr, nullptr), ErrInvalidCall);
}

// Presents of the whole window go straight to it; a partial present after them still keeps the
// rest of the window as the last whole present showed it, scaled and through its gamma ramp, not
// as the back buffer holds it now.
TEST_P(PresentTest, PartialPresentAfterWholePresentsKeepsTheLastShownFrame) {
    Rect left{0, 0, 512, 768}, right{512, 0, 1024, 768};
    device->Clear(0, nullptr, ClearTarget, 0xFF00FF00, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), Ok);
    device->Clear(1, &left, ClearTarget, 0xFFFF0000, 1.0f, 0);
    device->Clear(1, &right, ClearTarget, 0xFF0000FF, 1.0f, 0);
    Rect wider{-10, -10, 810, 610};  // a destination beyond the window covers it all too
    ASSERT_EQ(device->Present(nullptr, &wider, nullptr, nullptr), Ok);
    GammaRamp inverted{};
    for (int i = 0; i < 256; ++i)
        inverted.red[i] = inverted.green[i] = inverted.blue[i] = uint16_t((255 - i) * 257);
    Rect strip{0, 0, 1024, 96};
    device->Clear(1, &strip, ClearTarget, 0xFFFFFFFF, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), Ok);  // through the identity ramp
    device->SetGammaRamp(0, 0, &inverted);
    device->Clear(0, nullptr, ClearTarget, 0xFF00FF00, 1.0f, 0);  // the back buffer moves on
    Rect src{0, 0, 128, 96}, dst{0, 500, 100, 600};
    ASSERT_EQ(device->Present(&src, &dst, nullptr, nullptr), Ok);
    std::vector<uint32_t> f = Front();
    auto at = [&](int x, int y) { return f[size_t(y) * 800 + size_t(x)] & 0xFFFFFFu; };
    EXPECT_EQ(at(50, 550), 0xFF00FFu);  // the new green through the inverted ramp
    EXPECT_EQ(at(10, 10), 0xFFFFFFu);   // the white strip of the last whole present
    EXPECT_EQ(at(790, 60), 0xFFFFFFu);
    EXPECT_EQ(at(200, 300), 0xFF0000u);  // its red and blue halves, scaled from 1024 x 768
    EXPECT_EQ(at(600, 300), 0x0000FFu);
    EXPECT_EQ(at(150, 590), 0xFF0000u);
    EXPECT_EQ(at(799, 599), 0x0000FFu);
    // Another partial present builds on the window image, not on the shown frame again.
    Rect src2{896, 672, 1024, 768}, dst2{700, 500, 800, 600};
    ASSERT_EQ(device->Present(&src2, &dst2, nullptr, nullptr), Ok);
    f = Front();
    EXPECT_EQ(at(50, 550), 0xFF00FFu);
    EXPECT_EQ(at(750, 550), 0xFF00FFu);
    EXPECT_EQ(at(600, 300), 0x0000FFu);
    EXPECT_EQ(at(650, 550), 0x0000FFu);
}

TEST_P(PresentTest, GammaRampIsAppliedAtPresent) {
    device->Clear(0, nullptr, ClearTarget, 0xFFFF4000, 1.0f, 0);
    GammaRamp inverted{};
    for (int i = 0; i < 256; ++i) {
        inverted.red[i] = inverted.green[i] = uint16_t((255 - i) * 257);
        inverted.blue[i] = uint16_t(i * 257);
    }
    device->SetGammaRamp(0, 0, &inverted);
    GammaRamp back{};
    device->GetGammaRamp(0, &back);
    EXPECT_EQ(back.red[0], inverted.red[0]);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), Ok);
    EXPECT_EQ(Front()[300 * 800 + 400] & 0xFFFFFFu, 0x00BF00u);
    GammaRamp linear{};
    for (int i = 0; i < 256; ++i) linear.red[i] = linear.green[i] = linear.blue[i] = uint16_t(i * 255);
    device->SetGammaRamp(0, 0, &linear);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), Ok);
    EXPECT_EQ(Front()[300 * 800 + 400] & 0xFFFFFFu, 0xFF4000u);
}

// Each present of the whole window copies the frame into the window; only where the window cannot
// keep its picture is a second copy kept of it.
TEST_P(PresentTest, PresentsOfTheWholeWindowCopyTheFrameOnceUnlessTheWindowCannotKeepIt) {
    device->Clear(0, nullptr, ClearTarget, 0xFF336699, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), Ok);
    const PresentCounts before = GetPresentCounts();
    for (int i = 0; i < 8; ++i) ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), Ok);
    const PresentCounts after = GetPresentCounts();
    EXPECT_EQ(after.presents - before.presents, 8u);
    EXPECT_EQ(after.frameCopies - before.frameCopies, GetParam() ? 16u : 8u);
    EXPECT_EQ(Front()[300 * 800 + 400] & 0xFFFFFFu, 0x336699u);
}

INSTANTIATE_TEST_SUITE_P(WindowPicture, PresentTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "KeptCopy" : "ReadFromWindow";
                         });

}  // namespace
}  // namespace korvo::gfx::test
