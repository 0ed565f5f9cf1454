// The renderer on the real graphics device (offscreen driver): the texture it makes for a
// frame size within the device's limits, and a frame read back from that texture.
#include <SDL.h>

#include "video_fakes.h"

namespace korvo::video::test {
namespace {

TEST(RendererDevice, MakesATextureAndCopiesAFrameIntoIt) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("video test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    gfx::Factory* factory = gfx::CreateFactory();
    ASSERT_NE(factory, nullptr);
    gfx::PresentParameters pp{};
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 64;
    pp.backBufferFormat = gfx::FmtX8R8G8B8;
    pp.backBufferCount = 1;
    pp.swapEffect = gfx::SwapCopy;
    pp.deviceWindow = window;
    pp.windowed = 1;
    gfx::Device* device = nullptr;
    ASSERT_EQ(
        factory->CreateDevice(0, gfx::DevTypeHal, window, gfx::CreateHardwareVertexProcessing, &pp, &device),
        gfx::Ok);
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
    EXPECT_EQ(device->Release(), 0u);
    factory->Release();
    SDL_DestroyWindow(window);
}

}  // namespace
}  // namespace korvo::video::test
