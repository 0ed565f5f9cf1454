// The renderer on the real graphics device (offscreen driver): the texture it makes for a
// frame size within the device's limits, and a frame read back from that texture.
#include "support/device_fixture.h"
#include "video_fakes.h"

namespace korvo::video::test {
namespace {

TEST(RendererDevice, MakesATextureAndCopiesAFrameIntoIt) {
    korvo::test::OffscreenDevice offscreen;
    ASSERT_TRUE(offscreen.Make({.title = "video test", .width = 64, .height = 64, .depthStencil = false}));
    gfx::Device* device = offscreen.device;
    {
        gfx::Texture* t = nullptr;
        EXPECT_EQ(CreateVideoTexture(nullptr, 8, 8, &t), gfx::ErrInvalidCall);
        EXPECT_EQ(CreateVideoTexture(device, 0, 8, &t), gfx::ErrInvalidCall);
        gfx::Caps caps{};
        device->GetDeviceCaps(&caps);
        ASSERT_EQ(CreateVideoTexture(device, caps.maxTextureWidth + 100, 3, &t), gfx::Ok);
        gfx::SurfaceDesc d{};
        t->GetLevelDesc(0, &d);
        EXPECT_EQ(d.width, caps.maxTextureWidth);  // limited to what the device makes
        t->Release();

        media::HResult hr = -1;
        CTextureRenderer renderer(nullptr, &hr);
        renderer.makeTexture = [device](uint32_t w, uint32_t h, gfx::Texture** out) {
            return CreateVideoTexture(device, w, h, out);
        };
        ASSERT_EQ(renderer.Connect(Rgb24Type(5, 3)), media::Ok);
        FakeSample frame(CoordinateFrame(5, 3));
        ASSERT_EQ(renderer.Receive(&frame), media::Ok);
        ASSERT_EQ(renderer.CopyFrameToTexture(), media::Ok);
        gfx::LockedRect l{};
        ASSERT_EQ(renderer.texture->LockRect(0, &l, nullptr, gfx::LockReadOnly), gfx::Ok);
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 5; ++x) {
                uint32_t v;
                std::memcpy(&v, static_cast<uint8_t*>(l.bits) + size_t(y) * l.pitch + x * 4, 4);
                EXPECT_EQ(v, 0xFF070000u | y << 8 | x) << x << "," << y;
            }
        renderer.texture->UnlockRect(0);
    }
    EXPECT_EQ(offscreen.Release(), 0u);
}

}  // namespace
}  // namespace korvo::video::test
