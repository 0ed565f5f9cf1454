// Test helpers for the graphics device: a hidden SDL window with an OpenGL context on the
// offscreen driver, a device on it, read-back of pixels, textures and quads.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gfx/gfx.h"

namespace korvo::gfx::test {

// Owns SDL video for the test program and one hidden OpenGL window per use.
class TestWindow {
  public:
    TestWindow(int width, int height);
    ~TestWindow();
    SDL_Window* get() const { return window; }

  private:
    SDL_Window* window = nullptr;
};

// Pre-transformed vertex of FVF XYZRHW | DIFFUSE | TEX1 (28 bytes).
struct TlVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t TlFvf = FvfXyzRhw | FvfDiffuse | FvfTex1;

class GfxTest : public ::testing::Test {
  protected:
    void SetUp() override { MakeDevice(64, 64, 64, 64); }
    void TearDown() override;
    // Makes the window and a device with a back buffer of the given size (and D24S8 depth).
    void MakeDevice(int clientW, int clientH, uint32_t backW, uint32_t backH, uint32_t extraFlags = 0);
    void ReleaseDevice();

    // The current render target read back as 0xAARRGGBB values (alpha forced for X8 formats).
    std::vector<uint32_t> ReadTarget(uint32_t* width = nullptr);
    uint32_t Pixel(int x, int y);
    // A managed texture filled with the given A8R8G8B8 pixels (row by row).
    Texture* MakeTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels, Format f = FmtA8R8G8B8);
    // A quad covering pixels [x, x+w) x [y, y+h) with texture coordinates u0,v0 - u1,v1.
    void DrawQuad(float x, float y, float w, float h, uint32_t color, float u0 = 0, float v0 = 0,
                  float u1 = 1, float v1 = 1, float z = 0.5f);

    std::unique_ptr<TestWindow> window;
    Factory* factory = nullptr;
    Device* device = nullptr;
};

}  // namespace korvo::gfx::test
