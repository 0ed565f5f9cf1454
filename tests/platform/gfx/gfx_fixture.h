// Test helpers for the graphics device: a hidden SDL window with an OpenGL context on the
// offscreen driver, a device on it, read-back of pixels, textures and quads.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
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

// Matrices for the transform states (row vectors, translation in the fourth row).
inline Matrix Identity() {
    Matrix m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
    return m;
}
inline Matrix Translate(float x, float y, float z) {
    Matrix m = Identity();
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}
inline Matrix Scale(float x, float y, float z) {
    Matrix m = Identity();
    m.m[0][0] = x, m.m[1][1] = y, m.m[2][2] = z;
    return m;
}
// Left-handed perspective projection, depth 0 at zn and 1 at zf.
inline Matrix Perspective(float fovY, float aspect, float zn, float zf) {
    Matrix m{};
    float ys = 1.0f / std::tan(fovY / 2), xs = ys / aspect;
    m.m[0][0] = xs, m.m[1][1] = ys;
    m.m[2][2] = zf / (zf - zn), m.m[2][3] = 1;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}
// A float render or texture-stage state value as the 32 bits the state holds.
inline uint32_t FloatBits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// A shader-model-3 GLSL vertex shader of `source` whose one attribute, aPosition, is the position.
inline GlslShaderDesc PositionGlsl(const char* source) {
    static const GlslAttribute attributes[] = {{"aPosition", DeclUsagePosition, 0}};
    GlslShaderDesc glsl{};
    glsl.source = source;
    glsl.attributes = attributes;
    glsl.attributeCount = 1;
    glsl.shaderModel = 3;
    return glsl;
}

// The colours of the faces of GfxTest::MakeFaceCube, in face order (+x, -x, +y, -y, +z, -z).
inline constexpr uint32_t FaceColours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                            0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};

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
    // A managed A8R8G8B8 cube texture of 2 x 2 texels a face, each face in its FaceColours colour;
    // null (and a failure) when it cannot be made.
    CubeTexture* MakeFaceCube();
    // A quad covering pixels [x, x+w) x [y, y+h) with texture coordinates u0,v0 - u1,v1.
    void DrawQuad(float x, float y, float w, float h, uint32_t color, float u0 = 0, float v0 = 0,
                  float u1 = 1, float v1 = 1, float z = 0.5f);

    std::unique_ptr<TestWindow> window;
    Factory* factory = nullptr;
    Device* device = nullptr;
};

}  // namespace korvo::gfx::test
