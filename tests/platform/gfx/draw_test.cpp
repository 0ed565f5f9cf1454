// Pixel tests of the device: pre-transformed pixel mapping, clears, viewports.
#include "gfx_fixture.h"

namespace korvo::gfx::test {
namespace {

uint32_t TexelColor(uint32_t x, uint32_t y) {
    return 0xFF000000u | (x * 30) << 16 | (y * 30) << 8 | ((x + y) * 7);
}

std::vector<uint32_t> Checker(uint32_t w, uint32_t h) {
    std::vector<uint32_t> p(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) p[y * w + x] = TexelColor(x, y);
    return p;
}

class DrawTest : public GfxTest {};

TEST_F(DrawTest, PretransformedQuadMapsTexelCentresToPixelCentres) {
    Texture* t = MakeTexture(8, 8, Checker(8, 8));
    ASSERT_EQ(device->Clear(0, nullptr, ClearTarget, 0xFF102030, 1.0f, 0), Ok);
    device->SetTexture(0, t);
    device->SetRenderState(RsZEnable, ZbFalse);
    // One texel per pixel at (10, 10), two pixels per texel at (30, 20).
    DrawQuad(10, 10, 8, 8, 0xFFFFFFFF);
    DrawQuad(30, 20, 16, 16, 0xFFFFFFFF);
    uint32_t w = 0;
    std::vector<uint32_t> px = ReadTarget(&w);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(px[(10 + y) * w + 10 + x], TexelColor(x, y)) << x << "," << y;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            EXPECT_EQ(px[(20 + y) * w + 30 + x], TexelColor(x / 2, y / 2)) << x << "," << y;
    // Exactly the quads' pixels were touched.
    EXPECT_EQ(px[9 * w + 10], 0xFF102030u);
    EXPECT_EQ(px[10 * w + 9], 0xFF102030u);
    EXPECT_EQ(px[18 * w + 17], 0xFF102030u);
    EXPECT_EQ(px[10 * w + 18], 0xFF102030u);
    EXPECT_EQ(px[36 * w + 45], 0xFF102030u);
    EXPECT_EQ(px[35 * w + 46], 0xFF102030u);
    device->SetTexture(0, nullptr);
    EXPECT_EQ(t->Release(), 0u);
}

TEST_F(DrawTest, UntexturedQuadTakesTheVertexColourAndNullTextureReadsWhite) {
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    device->SetRenderState(RsZEnable, ZbFalse);
    DrawQuad(0, 0, 4, 4, 0xFF336699);
    EXPECT_EQ(Pixel(2, 2), 0xFF336699u);
    // SELECTARG1 of TEXTURE with no texture: opaque white.
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    DrawQuad(8, 0, 4, 4, 0xFF336699);
    EXPECT_EQ(Pixel(9, 1), 0xFFFFFFFFu);
}

TEST_F(DrawTest, ClearIsLimitedToTheViewportAndRectangles) {
    ASSERT_EQ(device->Clear(0, nullptr, ClearTarget, 0xFFFF0000, 1.0f, 0), Ok);
    Viewport vp{8, 8, 16, 16, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&vp), Ok);
    ASSERT_EQ(device->Clear(0, nullptr, ClearTarget, 0xFF0000FF, 1.0f, 0), Ok);
    Rect rects[2] = {{0, 0, 12, 12}, {20, 20, 40, 22}};
    ASSERT_EQ(device->Clear(2, rects, ClearTarget, 0xFF00FF00, 1.0f, 0), Ok);
    uint32_t w = 0;
    std::vector<uint32_t> px = ReadTarget(&w);
    auto at = [&](int x, int y) { return px[size_t(y) * w + size_t(x)]; };
    EXPECT_EQ(at(7, 7), 0xFFFF0000u);
    EXPECT_EQ(at(8, 8), 0xFF00FF00u);  // first rectangle inside the viewport
    EXPECT_EQ(at(11, 11), 0xFF00FF00u);
    EXPECT_EQ(at(12, 12), 0xFF0000FFu);  // viewport clear
    EXPECT_EQ(at(23, 21), 0xFF00FF00u);  // second rectangle, cut at the viewport's right edge
    EXPECT_EQ(at(24, 21), 0xFFFF0000u);
    EXPECT_EQ(at(23, 22), 0xFF0000FFu);
    EXPECT_EQ(at(24, 24), 0xFFFF0000u);
    EXPECT_EQ(at(40, 40), 0xFFFF0000u);
}

TEST_F(DrawTest, ViewportRulesAndRenderTargetResetTheViewport) {
    Viewport bad{60, 0, 8, 8, 0.0f, 1.0f};
    EXPECT_EQ(device->SetViewport(&bad), ErrInvalidCall);
    Viewport vp{4, 4, 8, 8, 0.25f, 0.75f};
    ASSERT_EQ(device->SetViewport(&vp), Ok);
    Viewport got{};
    device->GetViewport(&got);
    EXPECT_EQ(got.x, 4u);
    EXPECT_EQ(got.width, 8u);
    EXPECT_FLOAT_EQ(got.maxZ, 0.75f);
    Surface* rt = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(32, 16, FmtA8R8G8B8, 0, 0, 1, &rt, nullptr), Ok);
    ASSERT_EQ(device->SetRenderTarget(0, rt), Ok);
    device->GetViewport(&got);
    EXPECT_EQ(got.x, 0u);
    EXPECT_EQ(got.width, 32u);
    EXPECT_EQ(got.height, 16u);
    Surface* back = nullptr;
    device->GetBackBuffer(0, 0, BackBufferMono, &back);
    device->SetRenderTarget(0, back);
    back->Release();
    EXPECT_EQ(rt->Release(), 0u);
    EXPECT_EQ(device->Clear(0, nullptr, ClearStencil, 0, 1.0f, 0), Ok);
    device->SetDepthStencilSurface(nullptr);
    EXPECT_EQ(device->Clear(0, nullptr, ClearZBuffer, 0, 1.0f, 0), ErrInvalidCall);
}

}  // namespace
}  // namespace korvo::gfx::test
