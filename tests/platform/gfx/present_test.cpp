// Present: the back buffer scaled into the client area, copy semantics for partial presents,
// gamma ramps applied on the way.
#include "gfx_fixture.h"

#include <cstring>

namespace korvo::gfx::test {
namespace {

class PresentTest : public GfxTest {
  protected:
    void SetUp() override { MakeDevice(800, 600, 1024, 768); }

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

TEST_F(PresentTest, BackBufferIsScaledIntoTheClientArea) {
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

TEST_F(PresentTest, PartialPresentKeepsTheRestOfTheWindow) {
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

TEST_F(PresentTest, GammaRampIsAppliedAtPresent) {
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

}  // namespace
}  // namespace korvo::gfx::test
