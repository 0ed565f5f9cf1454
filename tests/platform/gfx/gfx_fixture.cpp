// Test helpers for the graphics device (see gfx_fixture.h).
#include "gfx_fixture.h"

#include <cstring>

namespace korvo::gfx::test {

// Sets up a hidden window, a factory and a device for a test, draws with them and reads pixels
// back. MakeDevice first drops the previous set, then builds window, factory and device in that
// order, and ReleaseDevice takes them down with the device first and the window last. Pixel goes
// through ReadTarget, which copies the render target to system memory. The drawing and texture
// helpers need a live device.
TestWindow::TestWindow(int width, int height) {
    static bool videoUp = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    EXPECT_TRUE(videoUp) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window = SDL_CreateWindow("gfx test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    EXPECT_NE(window, nullptr) << SDL_GetError();
}

TestWindow::~TestWindow() {
    if (window) SDL_DestroyWindow(window);
}

void GfxTest::MakeDevice(int clientW, int clientH, uint32_t backW, uint32_t backH, uint32_t extraFlags) {
    // SetUp has already made a 64 x 64 device, so a test that calls MakeDevice for another size
    // must give up the first set here.
    ReleaseDevice();
    window = std::make_unique<TestWindow>(clientW, clientH);
    factory = CreateFactory();
    ASSERT_NE(factory, nullptr);
    PresentParameters pp{};
    pp.backBufferWidth = backW;
    pp.backBufferHeight = backH;
    pp.backBufferFormat = FmtX8R8G8B8;
    pp.backBufferCount = 1;
    pp.swapEffect = SwapCopy;
    pp.deviceWindow = window->get();
    pp.windowed = 1;
    pp.enableAutoDepthStencil = 1;
    pp.autoDepthStencilFormat = FmtD24S8;
    pp.flags = PresentFlagLockableBackBuffer | extraFlags;
    pp.presentationInterval = PresentIntervalImmediate;
    ASSERT_EQ(
        factory->CreateDevice(0, DevTypeHal, window->get(), CreateHardwareVertexProcessing, &pp, &device),
        Ok);
    ASSERT_NE(device, nullptr);
}

void GfxTest::ReleaseDevice() {
    if (device) {
        // Release returns the references left, so one that a test forgot to give back fails here.
        // The device goes before the factory because it holds a factory reference itself.
        EXPECT_EQ(device->Release(), 0u);
    }
    if (factory) {
        EXPECT_EQ(factory->Release(), 0u);
    }
    device = nullptr;
    factory = nullptr;
    window.reset();
}

void GfxTest::TearDown() { ReleaseDevice(); }

std::vector<uint32_t> GfxTest::ReadTarget(uint32_t* widthOut) {
    Surface* rt = nullptr;
    EXPECT_EQ(device->GetRenderTarget(0, &rt), Ok);
    SurfaceDesc d{};
    rt->GetDesc(&d);
    Surface* sys = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(d.width, d.height, d.format, PoolSystemMem, &sys, nullptr),
              Ok);
    EXPECT_EQ(device->GetRenderTargetData(rt, sys), Ok);
    LockedRect l{};
    EXPECT_EQ(sys->LockRect(&l, nullptr, LockReadOnly), Ok);
    std::vector<uint32_t> out(size_t(d.width) * d.height);
    // Rows are copied one by one because the pitch may be larger than width * 4. The copy takes
    // four bytes a pixel.
    for (uint32_t y = 0; y < d.height; ++y)
        std::memcpy(&out[size_t(y) * d.width], static_cast<uint8_t*>(l.bits) + size_t(y) * l.pitch,
                    d.width * 4);
    // The X8 byte carries no meaning, so it is set to FF and tests can compare whole values:
    // 0x00112233 becomes 0xFF112233.
    if (d.format == FmtX8R8G8B8)
        for (uint32_t& p : out) p |= 0xFF000000u;
    sys->UnlockRect();
    sys->Release();
    rt->Release();
    if (widthOut) *widthOut = d.width;
    return out;
}

uint32_t GfxTest::Pixel(int x, int y) {
    uint32_t w = 0;
    std::vector<uint32_t> p = ReadTarget(&w);
    return p[size_t(y) * w + size_t(x)];
}

Texture* GfxTest::MakeTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels, Format f) {
    Texture* t = nullptr;
    EXPECT_EQ(device->CreateTexture(w, h, 1, 0, f, PoolManaged, &t, nullptr), Ok);
    LockedRect l{};
    EXPECT_EQ(t->LockRect(0, &l, nullptr, 0), Ok);
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(l.bits) + size_t(y) * l.pitch, &pixels[size_t(y) * w], w * 4);
    EXPECT_EQ(t->UnlockRect(0), Ok);
    return t;
}

CubeTexture* GfxTest::MakeFaceCube() {
    CubeTexture* cube = nullptr;
    EXPECT_EQ(device->CreateCubeTexture(2, 1, 0, FmtA8R8G8B8, PoolManaged, &cube, nullptr), Ok);
    if (!cube) return nullptr;
    for (uint32_t f = 0; f < 6; ++f) {
        LockedRect l{};
        if (cube->LockRect(CubeFace(f), 0, &l, nullptr, 0) != Ok) {
            ADD_FAILURE() << "face " << f << " does not lock";
            cube->Release();
            return nullptr;
        }
        // The pitch counts bytes, so the row offset is added before the cast to 32-bit texels.
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.bits) + i * l.pitch)[j] = FaceColours[f];
        cube->UnlockRect(CubeFace(f), 0);
    }
    return cube;
}

void GfxTest::DrawQuad(float x, float y, float w, float h, uint32_t color, float u0, float v0, float u1,
                       float v1, float z) {
    // Pixel centres lie at whole coordinates, so the edges move back by half a pixel: x = 0 and w
    // = 4 span -0.5 to 3.5 and cover pixels 0 to 3.
    TlVertex v[4] = {{x - 0.5f, y - 0.5f, z, 1, color, u0, v0},
                     {x + w - 0.5f, y - 0.5f, z, 1, color, u1, v0},
                     {x - 0.5f, y + h - 0.5f, z, 1, color, u0, v1},
                     {x + w - 0.5f, y + h - 0.5f, z, 1, color, u1, v1}};
    device->SetFVF(TlFvf);
    EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(TlVertex)), Ok);
}

}  // namespace korvo::gfx::test
