// Pixel tests of the device: pre-transformed pixel mapping, clears, viewports.
#include <cstring>

#include "gfx_fixture.h"
#include "platform/gfx/device_impl.h"

namespace korvo::gfx::test {
namespace {

// Red follows x, green follows y and blue their sum, so a swapped axis or a shift by one texel
// changes the value. TexelColor(2, 1) is 0xFF3C1E15. Coordinates must stay at 8 or below: 9 * 30
// is 270, which no longer fits in a byte and would spill into the next channel. The 8 by 8 texture
// peaks at 210.
uint32_t TexelColor(uint32_t x, uint32_t y) {
    return 0xFF000000u | (x * 30) << 16 | (y * 30) << 8 | ((x + y) * 7);
}

// Row-major with no padding, so texel (x, y) sits at y * w + x. The cast makes the size product a
// size_t before the multiplication.
std::vector<uint32_t> Checker(uint32_t w, uint32_t h) {
    std::vector<uint32_t> p(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) p[y * w + x] = TexelColor(x, y);
    return p;
}

class DrawTest : public GfxTest {};

// Exact equality is the point here: a half-pixel offset between texels and pixels would either
// blend neighbouring texels or move the pattern by one, and both change the compared values.
TEST_F(DrawTest, PretransformedQuadMapsTexelCentresToPixelCentres) {
    Texture* t = MakeTexture(8, 8, Checker(8, 8));
    ASSERT_EQ(device->Clear(0, nullptr, ClearTarget, 0xFF102030, 1.0f, 0), Ok);
    device->SetTexture(0, t);
    device->SetRenderState(RsZEnable, ZbFalse);
    // One texel per pixel at (10, 10), two pixels per texel at (30, 20).
    DrawQuad(10, 10, 8, 8, 0xFFFFFFFF);
    // Sixteen pixels over eight texels: pixel 35 is five pixels in and must show texel 5 / 2 = 2.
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
    // The first quad covers rows and columns 10 to 17, so (17, 18) lies just below it and (18, 10)
    // just to its right.
    EXPECT_EQ(px[18 * w + 17], 0xFF102030u);
    EXPECT_EQ(px[10 * w + 18], 0xFF102030u);
    // The second quad covers columns 30 to 45 and rows 20 to 35. These two probes are the first
    // pixels past its bottom and right edges.
    EXPECT_EQ(px[36 * w + 45], 0xFF102030u);
    EXPECT_EQ(px[35 * w + 46], 0xFF102030u);
    // The texture is unbound before its last reference goes, so the count of 0 is checked with the
    // device no longer using it.
    device->SetTexture(0, nullptr);
    EXPECT_EQ(t->Release(), 0u);
}

TEST_F(DrawTest, UntexturedQuadTakesTheVertexColourAndNullTextureReadsCurrent) {
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    device->SetRenderState(RsZEnable, ZbFalse);
    DrawQuad(0, 0, 4, 4, 0xFF336699);
    EXPECT_EQ(Pixel(2, 2), 0xFF336699u);
    // SELECTARG1 of TEXTURE with no texture: the stage passes the current colour (the diffuse).
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    DrawQuad(8, 0, 4, 4, 0xFF336699);
    EXPECT_EQ(Pixel(9, 1), 0xFF336699u);
}

TEST_F(DrawTest, ClearIsLimitedToTheViewportAndRectangles) {
    ASSERT_EQ(device->Clear(0, nullptr, ClearTarget, 0xFFFF0000, 1.0f, 0), Ok);
    // The viewport spans pixels 8 to 23 on both axes, so the blue clear must leave the red border
    // around it intact.
    Viewport vp{8, 8, 16, 16, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&vp), Ok);
    ASSERT_EQ(device->Clear(0, nullptr, ClearTarget, 0xFF0000FF, 1.0f, 0), Ok);
    // Right and bottom are exclusive. Cut by the viewport, the first rectangle leaves pixels 8 to
    // 11 on both axes, and the second leaves columns 20 to 23 in rows 20 and 21.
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
    // Row 22 is the second rectangle's exclusive bottom, so the viewport clear's blue still shows
    // here.
    EXPECT_EQ(at(23, 22), 0xFF0000FFu);
    EXPECT_EQ(at(24, 24), 0xFFFF0000u);
    EXPECT_EQ(at(40, 40), 0xFFFF0000u);
    // The scissor rectangle limits clears while the scissor test is on.
    Rect scissor{10, 10, 12, 12};
    // The scissor keeps pixels 10 and 11 on both axes. Pixel (12, 12) is inside the viewport but
    // outside the scissor, so it must keep its blue.
    device->SetScissorRect(&scissor);
    device->SetRenderState(RsScissorTestEnable, 1);
    device->Clear(0, nullptr, ClearTarget, 0xFFFFFFFF, 1.0f, 0);
    EXPECT_EQ(Pixel(10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(12, 12), 0xFF0000FFu);
    device->SetRenderState(RsZEnable, ZbFalse);
    // Draws obey the same limit: a quad of 64 by 64 may change just the scissored pixels, and (13,
    // 11) stays blue from the viewport clear.
    DrawQuad(0, 0, 64, 64, 0xFF00FF00);
    EXPECT_EQ(Pixel(11, 11), 0xFF00FF00u);
    EXPECT_EQ(Pixel(13, 11), 0xFF0000FFu);
}

TEST_F(DrawTest, ViewportRulesAndRenderTargetResetTheViewport) {
    // A viewport of zero width is refused.
    Viewport bad{0, 0, 0, 8, 0.0f, 1.0f};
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
    // Binding a target replaces the viewport set above with one that covers the new target, here
    // 32 by 16 from the origin. Code that wants a smaller viewport has to set it after the target.
    ASSERT_EQ(device->SetRenderTarget(0, rt), Ok);
    device->GetViewport(&got);
    EXPECT_EQ(got.x, 0u);
    EXPECT_EQ(got.width, 32u);
    EXPECT_EQ(got.height, 16u);
    Surface* back = nullptr;
    // The back buffer comes with a reference of its own, released once it is bound again.
    // Rebinding it also detaches rt, so that rt's own Release can reach 0.
    device->GetBackBuffer(0, 0, BackBufferMono, &back);
    device->SetRenderTarget(0, back);
    back->Release();
    EXPECT_EQ(rt->Release(), 0u);
    // The stencil clear succeeds while a depth-stencil surface is bound. With that surface
    // removed, a depth clear has nothing to act on and must fail rather than be ignored.
    EXPECT_EQ(device->Clear(0, nullptr, ClearStencil, 0, 1.0f, 0), Ok);
    device->SetDepthStencilSurface(nullptr);
    EXPECT_EQ(device->Clear(0, nullptr, ClearZBuffer, 0, 1.0f, 0), ErrInvalidCall);
}

// The member order must match ColorFvf, position first and then the diffuse colour, because the
// draw reads these 16 bytes raw with sizeof(ColorVertex) as the stride.
struct ColorVertex {
    float x, y, z;
    uint32_t color;
};
constexpr uint32_t ColorFvf = FvfXyz | FvfDiffuse;

// A quad given in clip space, its corners listed clockwise on screen when `clockwise`.
void ClipQuad(Device* d, float x0, float y0, float x1, float y1, float z, uint32_t color,
              bool clockwise = true) {
    // Clip space has y pointing up, so y0 is the top edge and must be greater than y1. Swapping
    // them would mirror the quad and reverse its winding.
    ColorVertex tl{x0, y0, z, color}, tr{x1, y0, z, color}, bl{x0, y1, z, color}, br{x1, y1, z, color};
    // Both lists cover the same two triangles, split along the diagonal from top right to bottom
    // left. The second reverses the order in each triangle, so winding is the sole difference.
    ColorVertex cw[6] = {tl, tr, bl, bl, tr, br}, ccw[6] = {tl, bl, tr, tr, bl, br};
    // The format is set on each call because tests mix these quads with pre-transformed vertices,
    // which use another one.
    d->SetFVF(ColorFvf);
    d->DrawPrimitiveUP(PtTriangleList, 2, clockwise ? cw : ccw, sizeof(ColorVertex));
}

TEST_F(DrawTest, TransformedVerticesGoThroughWorldViewProjection) {
    device->SetRenderState(RsLighting, 0);
    device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1.0f, 0);
    // Identity transforms: clip space straight onto the viewport, y up, rows from the top.
    ClipQuad(device, -1, 1, 0, 0, 0.5f, 0xFFFF0000);
    // Clip x from -1 to 0 covers columns 0 to 31 of the 64-pixel target, and clip y from 1 to 0
    // covers rows 0 to 31.
    EXPECT_EQ(Pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(Pixel(30, 30), 0xFFFF0000u);
    EXPECT_EQ(Pixel(34, 34), 0xFF000000u);
    EXPECT_EQ(Pixel(1, 34), 0xFF000000u);
    // Row vectors: world first, then view.
    device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1.0f, 0);
    // The values tell the two orders apart. World first: x of -0.5 becomes 0, then 0 after
    // scaling, so the quad reaches column 31. View first would give -1 and then -0.5, ending the
    // quad at column 15 and leaving pixel (24, 8) black.
    Matrix world = Translate(0.5f, 0, 0), view = Scale(2, 2, 1);
    device->SetTransform(TsWorld, &world);
    device->SetTransform(TsView, &view);
    ClipQuad(device, -1, 0.5f, -0.5f, 0, 0.5f, 0xFF00FF00);  // lands on x in [-1, 0], y in [0, 1]
    EXPECT_EQ(Pixel(24, 8), 0xFF00FF00u);
    EXPECT_EQ(Pixel(8, 8), 0xFF00FF00u);
    EXPECT_EQ(Pixel(40, 8), 0xFF000000u);
    // The projection comes last; clip z from 0 to w.
    Matrix proj = Translate(0, -1, 0);
    // Moving y down by 1 after the view scale takes the quad from [0, 1] to [-1, 0], which is rows
    // 32 to 63. Hence (8, 40) is filled and (8, 8) is not.
    device->SetTransform(TsProjection, &proj);
    device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1.0f, 0);
    ClipQuad(device, -1, 0.5f, -0.5f, 0, 0.5f, 0xFF0000FF);
    EXPECT_EQ(Pixel(8, 40), 0xFF0000FFu);
    EXPECT_EQ(Pixel(8, 8), 0xFF000000u);
    ClipQuad(device, -1, 0.5f, -0.5f, 0, 1.5f, 0xFFFFFFFF);  // beyond the far plane: clipped
    EXPECT_EQ(Pixel(8, 40), 0xFF0000FFu);
}

TEST_F(DrawTest, CullModesFollowClockwiseFrontFaces) {
    device->SetRenderState(RsLighting, 0);
    device->SetRenderState(RsZEnable, ZbFalse);
    struct Case {
        uint32_t cull;
        bool clockwiseDrawn, counterDrawn;
    };
    // Each case names the cull mode and which of the two windings must survive it. CullNone has to
    // keep both.
    for (Case c : {Case{CullCCW, true, false}, Case{CullCW, false, true}, Case{CullNone, true, true}}) {
        device->SetRenderState(RsCullMode, c.cull);
        device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
        ClipQuad(device, -1, 1, 0, 0, 0.5f, 0xFFFF0000, true);
        ClipQuad(device, 0, 1, 1, 0, 0.5f, 0xFF00FF00, false);
        // The clockwise quad fills the top-left quadrant and the counter-clockwise one the
        // top-right, so one probe in each shows separately which winding was drawn.
        EXPECT_EQ(Pixel(10, 10) == 0xFFFF0000u, c.clockwiseDrawn) << c.cull;
        EXPECT_EQ(Pixel(50, 10) == 0xFF00FF00u, c.counterDrawn) << c.cull;
        // Pre-transformed triangles obey the same rule.
        device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
        // These positions are in pixels with y pointing down. Right along the top and then back to
        // the lower left is clockwise on screen, so the result must match the clockwise quad's.
        TlVertex cw[3] = {{0, 40, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                          {20, 40, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                          {0, 60, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
        device->SetFVF(TlFvf);
        device->DrawPrimitiveUP(PtTriangleList, 1, cw, sizeof(TlVertex));
        EXPECT_EQ(Pixel(4, 44) == 0xFFFFFFFFu, c.clockwiseDrawn) << c.cull;
    }
}

TEST_F(DrawTest, DepthTestWriteAndFunction) {
    device->SetRenderState(RsLighting, 0);
    device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1.0f, 0);
    // Depth testing is not switched on here, so the test relies on it being on already. This quad
    // passes against the cleared 1.0 and leaves 0.3 over the whole target.
    ClipQuad(device, -1, 1, 1, -1, 0.3f, 0xFFFF0000);
    ClipQuad(device, -1, 1, 0, -1, 0.6f, 0xFF00FF00);  // behind: hidden
    EXPECT_EQ(Pixel(10, 10), 0xFFFF0000u);
    device->SetRenderState(RsZFunc, CmpGreater);
    // 0.6 is greater than the stored 0.3, so the left half turns green and now holds 0.6, while
    // the right half still holds 0.3.
    ClipQuad(device, -1, 1, 0, -1, 0.6f, 0xFF00FF00);
    EXPECT_EQ(Pixel(10, 10), 0xFF00FF00u);
    device->SetRenderState(RsZWriteEnable, 0);
    device->SetRenderState(RsZFunc, CmpLess);
    ClipQuad(device, -1, 1, 1, -1, 0.5f, 0xFF0000FF);  // nearer than 0.6 at the left, not at the right
    EXPECT_EQ(Pixel(10, 10), 0xFF0000FFu);
    EXPECT_EQ(Pixel(50, 10), 0xFFFF0000u);
    // The left half still holds 0.6, so 0.55 passes CmpLess. Had the blue quad stored its 0.5,
    // this quad would be rejected there and the pixel would stay blue.
    ClipQuad(device, -1, 1, 1, -1, 0.55f, 0xFFFFFFFF);  // z was not written by the blue quad
    EXPECT_EQ(Pixel(10, 10), 0xFFFFFFFFu);
    device->SetRenderState(RsZEnable, ZbFalse);
    // 0.9 would fail CmpLess against both stored depths, so seeing this colour proves that the
    // depth test is off.
    ClipQuad(device, -1, 1, 1, -1, 0.9f, 0xFF123456);
    EXPECT_EQ(Pixel(50, 50), 0xFF123456u);
}

TEST_F(DrawTest, StencilIncludingTwoSidedOperations) {
    device->SetRenderState(RsLighting, 0);
    device->SetRenderState(RsZEnable, ZbFalse);
    // Both windings must reach the stencil stage. Culling either one would leave half of the
    // two-sided update undone.
    device->SetRenderState(RsCullMode, CullNone);
    device->Clear(0, nullptr, ClearTarget | ClearStencil, 0xFF000000, 1.0f, 0);
    device->SetRenderState(RsStencilEnable, 1);
    device->SetRenderState(RsStencilFunc, CmpAlways);
    device->SetRenderState(RsStencilPass, StencilOpReplace);
    device->SetRenderState(RsStencilRef, 1);
    // With colour writes off, the setup quads change the stencil alone and the target stays black
    // for the probes.
    device->SetRenderState(RsColorWriteEnable, 0);
    ClipQuad(device, -1, 1, 0, 0, 0.5f, 0xFFFFFFFF);  // stencil 1 in the top-left quadrant
    // Two-sided: clockwise faces increment, counter-clockwise ones decrement with wrap.
    device->SetRenderState(RsTwoSidedStencilMode, 1);
    device->SetRenderState(RsStencilPass, StencilOpIncr);
    device->SetRenderState(RsCcwStencilPass, StencilOpDecr);
    device->SetRenderState(RsCcwStencilFunc, CmpAlways);
    // The left quarter goes from 1 to 2 and the right one from the cleared 0 to 1. The bottom half
    // then takes the counter-clockwise operation, which leaves three distinct values to probe: 2,
    // 1 and 255.
    ClipQuad(device, -1, 1, 1, 0, 0.5f, 0, true);    // top half + 1
    ClipQuad(device, -1, 0, 1, -1, 0.5f, 0, false);  // bottom half - 1 (wraps to 255)
    device->SetRenderState(RsTwoSidedStencilMode, 0);
    device->SetRenderState(RsColorWriteEnable, 0xF);
    device->SetRenderState(RsStencilPass, StencilOpKeep);
    device->SetRenderState(RsStencilFunc, CmpEqual);
    // Draws over the whole target, but just the pixels whose stencil equals ref pass.
    // StencilOpKeep leaves the values alone, so successive probes test the same stencil contents.
    auto probe = [&](uint32_t ref, uint32_t color) {
        device->SetRenderState(RsStencilRef, ref);
        ClipQuad(device, -1, 1, 1, -1, 0.5f, color);
    };
    probe(2, 0xFFFF0000);
    probe(1, 0xFF00FF00);
    probe(255, 0xFF0000FF);
    EXPECT_EQ(Pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(Pixel(50, 10), 0xFF00FF00u);
    EXPECT_EQ(Pixel(10, 50), 0xFF0000FFu);
}

TEST_F(DrawTest, FillModesColourMaskAndFlatShading) {
    device->SetRenderState(RsZEnable, ZbFalse);
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    device->SetRenderState(RsFillMode, FillWireframe);
    DrawQuad(10, 10, 20, 20, 0xFFFFFFFF);
    // The point is chosen off both diagonals, since wireframe also draws the edge shared by the
    // quad's two triangles. At row 15 those cross near columns 15 and 24.
    EXPECT_EQ(Pixel(20, 15), 0xFF000000u);                                     // inside: not filled
    // The outline runs along the boundary between columns 9 and 10, so either column is accepted.
    EXPECT_TRUE(Pixel(9, 20) == 0xFFFFFFFFu || Pixel(10, 20) == 0xFFFFFFFFu);  // left edge drawn
    device->SetRenderState(RsFillMode, FillSolid);
    device->SetRenderState(RsColorWriteEnable, ColorWriteRed | ColorWriteAlpha);
    // Of 0x8040C0 just the red 0x80 may land. Green and blue keep the cleared 0.
    DrawQuad(40, 40, 8, 8, 0xFF8040C0);
    EXPECT_EQ(Pixel(44, 44), 0xFF800000u);
    device->SetRenderState(RsColorWriteEnable, 0xF);
    // Flat shading takes the first vertex of each triangle.
    device->SetRenderState(RsShadeMode, ShadeFlat);
    // The half-pixel offsets put the edges on pixel boundaries, so the strip covers columns 0 to
    // 19 and rows 40 to 59.
    TlVertex v[4] = {{-0.5f, 39.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                     {19.5f, 39.5f, 0.5f, 1, 0xFF00FF00, 0, 0},
                     {-0.5f, 59.5f, 0.5f, 1, 0xFF0000FF, 0, 0},
                     {19.5f, 59.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    device->SetFVF(TlFvf);
    device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(TlVertex));
    EXPECT_EQ(Pixel(2, 42), 0xFFFF0000u);
    EXPECT_EQ(Pixel(17, 57), 0xFF00FF00u);  // the second triangle starts at vertex 1
}

// Point fill draws each vertex as a point of the point size, also after the same states drew
// filled triangles (whose program has no point size of its own) and back.
TEST_F(DrawTest, PointFillDrawsVerticesAtThePointSize) {
    device->SetRenderState(RsZEnable, ZbFalse);
    // Render states carry 32-bit integers, so the float is passed as its bit pattern. A plain
    // conversion would send the integer 8 instead.
    device->SetRenderState(RsPointSize, FloatBits(8.0f));
    // Solid comes before and after point fill, so both changes of mode are exercised and a state
    // left over from either would show.
    for (uint32_t fill : {FillSolid, FillPoint, FillSolid}) {
        device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
        device->SetRenderState(RsFillMode, fill);
        DrawQuad(20, 20, 20, 20, 0xFFFFFFFF);
        const bool points = fill == FillPoint;
        EXPECT_EQ(Pixel(30, 30), points ? 0xFF000000u : 0xFFFFFFFFu) << "fill " << fill;  // inside
        // A point 8 pixels wide reaches about 4 pixels around its vertex, so the one at (20, 20)
        // covers (17, 17), which a filled quad starting at 20 does not. The centre is out of reach
        // of all four corners.
        EXPECT_EQ(Pixel(17, 17), points ? 0xFFFFFFFFu : 0xFF000000u) << "fill " << fill;  // by a corner
    }
}

TEST_F(DrawTest, PointsLinesAndFans) {
    device->SetRenderState(RsZEnable, ZbFalse);
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    TlVertex pts[2] = {{5, 7, 0.5f, 1, 0xFFFF0000, 0, 0}, {60, 2, 0.5f, 1, 0xFF00FF00, 0, 0}};
    device->SetFVF(TlFvf);
    ASSERT_EQ(device->DrawPrimitiveUP(PtPointList, 2, pts, sizeof(TlVertex)), Ok);
    TlVertex line[2] = {{0, 20, 0.5f, 1, 0xFF0000FF, 0, 0}, {40, 20, 0.5f, 1, 0xFF0000FF, 0, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(PtLineStrip, 1, line, sizeof(TlVertex)), Ok);
    // Both triangles of the fan share its first vertex: 0, 1, 2 and then 0, 2, 3, which together
    // fill columns 40 to 59 and rows 30 to 49.
    TlVertex fan[4] = {{39.5f, 29.5f, 0.5f, 1, 0xFFFFFF00, 0, 0},
                       {59.5f, 29.5f, 0.5f, 1, 0xFFFFFF00, 0, 0},
                       {59.5f, 49.5f, 0.5f, 1, 0xFFFFFF00, 0, 0},
                       {39.5f, 49.5f, 0.5f, 1, 0xFFFFFF00, 0, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleFan, 2, fan, sizeof(TlVertex)), Ok);
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    // The first element is a dummy. The draw is given quad + 1, so index 0 must mean the vertex at
    // (0, 50); starting from any other address would misplace the quad.
    TlVertex quad[5] = {{},
                        {0, 50, 0.5f, 1, 0xFF00FFFF, 0, 0},
                        {10, 50, 0.5f, 1, 0xFF00FFFF, 0, 0},
                        {10, 60, 0.5f, 1, 0xFF00FFFF, 0, 0},
                        {0, 60, 0.5f, 1, 0xFF00FFFF, 0, 0}};
    ASSERT_EQ(
        device->DrawIndexedPrimitiveUP(PtTriangleList, 0, 4, 2, idx, FmtIndex16, quad + 1, sizeof(TlVertex)),
        Ok);
    uint32_t w = 0;
    std::vector<uint32_t> px = ReadTarget(&w);
    EXPECT_EQ(px[7 * w + 5], 0xFFFF0000u);
    // The neighbour stays black, so the point is one pixel wide.
    EXPECT_EQ(px[7 * w + 6], 0xFF000000u);
    EXPECT_EQ(px[2 * w + 60], 0xFF00FF00u);
    EXPECT_EQ(px[20 * w + 20], 0xFF0000FFu);
    EXPECT_EQ(px[21 * w + 20], 0xFF000000u);
    EXPECT_EQ(px[40 * w + 50], 0xFFFFFF00u);
    EXPECT_EQ(px[55 * w + 5], 0xFF00FFFFu);
    // The draw declares 4 vertices, so index 9 is out of range and the call must be refused
    // instead of reading past the array.
    const uint16_t bad[3] = {0, 1, 9};
    EXPECT_EQ(
        device->DrawIndexedPrimitiveUP(PtTriangleList, 0, 4, 1, bad, FmtIndex16, quad + 1, sizeof(TlVertex)),
        ErrInvalidCall);
    // Drawing from memory leaves no stream and no indices set.
    VertexBuffer* vb = nullptr;
    // Nonzero starting values, so the zero stride checked below has to come from the call itself.
    uint32_t offset = 1, stride = 1;
    device->GetStreamSource(0, &vb, &offset, &stride);
    EXPECT_EQ(vb, nullptr);
    EXPECT_EQ(stride, 0u);
}

TEST_F(DrawTest, MergedSpriteDrawsKeepTheirOrderAndTextures) {
    Texture* red = MakeTexture(1, 1, {0xFFFF0000});
    Texture* blue = MakeTexture(1, 1, {0xFF0000FF});
    device->SetRenderState(RsZEnable, ZbFalse);
    device->SetRenderState(RsAlphaBlendEnable, 1);
    device->SetRenderState(RsSrcBlend, BlendSrcAlpha);
    device->SetRenderState(RsDestBlend, BlendInvSrcAlpha);
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    // 32 quads per texture, overlapping in pairs, each half transparent: order matters.
    for (int i = 0; i < 64; ++i) {
        // Each row of eight cells uses one texture, red on even rows and blue on odd ones. Quads
        // may be merged within a row, but a texture change has to end the batch, or a row would
        // take its neighbour's colour.
        device->SetTexture(0, (i / 8) % 2 ? blue : red);
        DrawQuad(float(i % 8) * 8, float(i / 8) * 8, 8, 8, 0xFFFFFFFF);
        // Lies over the right half of the quad just drawn, so it must be blended after that one.
        // Pixel (6, 2) is under both.
        DrawQuad(float(i % 8) * 8 + 4, float(i / 8) * 8, 4, 8, 0x80FFFFFF);
    }
    device->SetTexture(0, nullptr);
    uint32_t w = 0;
    std::vector<uint32_t> px = ReadTarget(&w);
    EXPECT_EQ(px[2 * w + 2], 0xFFFF0000u);
    EXPECT_EQ(px[10 * w + 2], 0xFF0000FFu);
    EXPECT_EQ(px[2 * w + 6], 0xFFFF0000u);  // red over red
    EXPECT_EQ(px[63 * w + 63], 0xFF0000FFu);
    red->Release();
    blue->Release();
}

// Draws from memory go through the device's streaming buffers, which wrap many times over these
// frames: their storage is specified once (made anew only for a draw larger than a whole buffer),
// and every frame still draws what it was given, merged sprite quads and a direct indexed draw
// with 32-bit indices alike, wherever in the buffers its data landed.
TEST_F(DrawTest, StreamingBuffersKeepTheirStorageOverManyFrames) {
    // The counter of storage specifications belongs to the implementation class, not to the public
    // device interface, hence the cast.
    auto* impl = static_cast<detail::DeviceImpl*>(device);
    device->SetRenderState(RsZEnable, ZbFalse);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    device->SetTextureStageState(0, TssColorArg1, TaDiffuse);
    // The baseline is taken before the first draw, so the buffers' initial storage must already be
    // counted by now for the later comparison to hold.
    const uint64_t specified = impl->StreamStorageSpecifications();
    // One pixel quad per pixel of rows 0 .. 46, each frame in its own colours.
    constexpr int Quads = 64 * 47;
    // The conversion to unsigned makes i = -1 valid: color(0, -1) wraps -31 to 4294967265, whose
    // remainder is 225, giving 0xFF0000E1. The remainder stays within 24 bits, so the alpha byte
    // is always 0xFF.
    auto color = [](int frame, int i) { return 0xFF000000u | uint32_t(frame * 7919 + i * 31) % 0xFFFFFFu; };
    // A direct draw: 5000 vertices, of which the last four make a quad over rows 47 .. 63 and
    // the rest only zero-area triangles, 2000 of them, with 32-bit indices.
    std::vector<TlVertex> many(5000, TlVertex{-4, -4, 0.5f, 1, 0, 0, 0});
    std::vector<uint32_t> indices;
    // The modulus keeps these indices off the last four vertices. The others share one position,
    // so their triangles have no area and merely add data to the stream.
    for (uint32_t i = 0; i < 6000; ++i) indices.push_back(i % 4996);
    for (uint32_t i : {4996u, 4997u, 4998u, 4997u, 4999u, 4998u}) indices.push_back(i);
    auto frame = [&](int f) {
        device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
        for (int i = 0; i < Quads; ++i) DrawQuad(float(i % 64), float(i / 64), 1, 1, color(f, i));
        uint32_t band = color(f, -1);
        // Rewritten for each frame, so data left in the buffers from an earlier frame would show
        // the wrong colour. The edges at 46.5 and 63.5 cover rows 47 to 63.
        many[4996] = {-0.5f, 46.5f, 0.5f, 1, band, 0, 0};
        many[4997] = {63.5f, 46.5f, 0.5f, 1, band, 0, 0};
        many[4998] = {-0.5f, 63.5f, 0.5f, 1, band, 0, 0};
        many[4999] = {63.5f, 63.5f, 0.5f, 1, band, 0, 0};
        // A failed ASSERT in a lambda returns from the lambda alone, so the test itself goes on
        // with its next step.
        ASSERT_EQ(device->DrawIndexedPrimitiveUP(PtTriangleList, 0, 5000, uint32_t(indices.size() / 3),
                                                 indices.data(), FmtIndex32, many.data(), sizeof(TlVertex)),
                  Ok);
    };
    // Counts the wrong pixels over the whole 64 by 64 area and reports once per frame, instead of
    // up to 4096 separate failures. It must run before the next frame's clear.
    auto check = [&](int f) {
        uint32_t w = 0;
        std::vector<uint32_t> px = ReadTarget(&w);
        int wrong = 0;
        for (int i = 0; i < Quads; ++i) wrong += px[size_t(i / 64) * w + size_t(i % 64)] != color(f, i);
        for (uint32_t y = 47; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) wrong += px[y * w + x] != color(f, -1);
        EXPECT_EQ(wrong, 0) << "frame " << f;
    };
    // About 0.4 MB of vertices and 60 kB of indices a frame: each buffer wraps several times.
    for (int f = 0; f < 100; ++f) {
        frame(f);
        // Reads back 12 of the 100 frames, so the checks fall at different positions in the
        // wrapping buffers.
        if (f % 9 == 0) check(f);
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(impl->StreamStorageSpecifications(), specified);
    // A draw larger than the whole vertex buffer grows it, once, and draws.
    std::vector<TlVertex> huge(3 * 53333, TlVertex{-4, -4, 0.5f, 1, 0, 0, 0});
    const TlVertex corner[3] = {{-0.5f, -0.5f, 0.5f, 1, 0xFF00FF00, 0, 0},
                                {8.5f, -0.5f, 0.5f, 1, 0xFF00FF00, 0, 0},
                                {-0.5f, 8.5f, 0.5f, 1, 0xFF00FF00, 0, 0}};
    // The visible triangle sits at the very end of about 4.5 MB of vertices (159999 of 28 bytes),
    // so it appears only if the data arrived complete up to its last vertex.
    std::copy(corner, corner + 3, huge.end() - 3);
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(
        device->DrawPrimitiveUP(PtTriangleList, uint32_t(huge.size() / 3), huge.data(), sizeof(TlVertex)),
        Ok);
    EXPECT_EQ(Pixel(1, 1), 0xFF00FF00u);
    EXPECT_EQ(Pixel(8, 8), 0xFF000000u);
    EXPECT_EQ(impl->StreamStorageSpecifications(), specified + 1);
    // Ordinary frames after the growth must reuse the enlarged storage, so the counter stays at
    // one above the baseline.
    for (int f = 100; f < 110; ++f) frame(f);
    check(109);
    EXPECT_EQ(impl->StreamStorageSpecifications(), specified + 1);
}

TEST_F(DrawTest, VertexDeclarationsFeedTheSameInputsAsFvfs) {
    // Colour first and position second, in two streams, from buffers.
    const VertexElement elements[] = {
        {1, 0, DeclFloat4, 0, DeclUsagePositionT, 0}, {0, 0, DeclColor, 0, DeclUsageColor, 0}, DeclEnd};
    VertexDeclaration* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), Ok);
    uint32_t count = 0;
    // A null array asks for the count alone, and the 3 includes the DeclEnd terminator.
    decl->GetDeclaration(nullptr, &count);
    EXPECT_EQ(count, 3u);
    // Two elements claim the same usage and usage index, which leaves the position ambiguous, so
    // creation must fail.
    const VertexElement twice[] = {
        {0, 0, DeclFloat4, 0, DeclUsagePositionT, 0}, {0, 16, DeclFloat4, 0, DeclUsagePositionT, 0}, DeclEnd};
    VertexDeclaration* bad = nullptr;
    EXPECT_EQ(device->CreateVertexDeclaration(twice, &bad), ErrInvalidCall);
    VertexBuffer* colors = nullptr;
    VertexBuffer* positions = nullptr;
    // Sized for four vertices: 4 bytes of colour each here, and 16 bytes of position each in the
    // buffer below.
    ASSERT_EQ(device->CreateVertexBuffer(16, 0, 0, PoolManaged, &colors, nullptr), Ok);
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, PoolManaged, &positions, nullptr), Ok);
    void* p = nullptr;
    colors->Lock(0, 0, &p, 0);
    for (int i = 0; i < 4; ++i) static_cast<uint32_t*>(p)[i] = 0xFF20A040;
    colors->Unlock();
    positions->Lock(0, 0, &p, 0);
    const float pos[16] = {19.5f, 19.5f, 0.5f, 1, 29.5f, 19.5f, 0.5f, 1,
                           19.5f, 29.5f, 0.5f, 1, 29.5f, 29.5f, 0.5f, 1};
    std::memcpy(p, pos, sizeof(pos));
    positions->Unlock();
    device->SetRenderState(RsZEnable, ZbFalse);
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->SetVertexDeclaration(decl), Ok);
    // The stream numbers must match the declaration, with colours in stream 0 and positions in
    // stream 1. The strides are the sizes of one element in each.
    device->SetStreamSource(0, colors, 0, 4);
    device->SetStreamSource(1, positions, 0, 16);
    ASSERT_EQ(device->DrawPrimitive(PtTriangleStrip, 0, 2), Ok);
    EXPECT_EQ(Pixel(25, 25), 0xFF20A040u);
    EXPECT_EQ(Pixel(30, 25), 0xFF000000u);
    VertexDeclaration* got = nullptr;
    device->GetVertexDeclaration(&got);
    EXPECT_EQ(got, decl);
    got->Release();
    // Starts nonzero so that the 0 must be written by GetFVF: a declaration set directly has no
    // FVF code to report.
    uint32_t fvf = 1;
    device->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0u);
    // Streams and declaration are replaced before the releases. Setting an FVF takes the place of
    // decl, so its final Release can return 0.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetStreamSource(1, nullptr, 0, 0);
    device->SetFVF(TlFvf);
    EXPECT_EQ(decl->Release(), 0u);
    colors->Release();
    positions->Release();
    // 16 bytes of position, 4 of colour and 8 for two texture coordinates.
    EXPECT_EQ(FvfVertexSize(TlFvf), 28u);
    // 12 for position, 12 for normal, 8 for coordinate set 0 with its default two floats and 12
    // for set 1 with three make 44.
    EXPECT_EQ(FvfVertexSize(FvfXyz | FvfNormal | FvfTex2 | FvfTexCoordSize3(1)), 44u);
}

TEST_F(DrawTest, ANewDeviceOnTheSameWindowAfterTheOldOne) {
    device->Clear(0, nullptr, ClearTarget, 0xFFFF0000, 1.0f, 0);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), Ok);
    // The old device must be gone completely before another is made on the same window, so its
    // count has to reach 0 here.
    EXPECT_EQ(device->Release(), 0u);
    // The zeroed structure leaves the back buffer size at 0, which asks the device to take it from
    // the window. CreateDevice writes the chosen size back, as checked below.
    PresentParameters pp{};
    pp.windowed = 1;
    // The copy effect leaves the back buffer's contents in place on Present, which the last pixel
    // check depends on.
    pp.swapEffect = SwapCopy;
    pp.deviceWindow = window->get();
    pp.enableAutoDepthStencil = 1;
    pp.autoDepthStencilFormat = FmtD16;
    // The fixture's pointer refers to a destroyed object by now. Clearing it keeps a failed
    // creation from leaving it dangling.
    device = nullptr;
    ASSERT_EQ(
        factory->CreateDevice(0, DevTypeHal, window->get(), CreateHardwareVertexProcessing, &pp, &device),
        Ok);
    EXPECT_EQ(pp.backBufferWidth, 64u);   // the client size
    EXPECT_EQ(Pixel(5, 5), 0xFF000000u);  // a new back buffer starts black
    device->Clear(0, nullptr, ClearTarget, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), Ok);
    EXPECT_EQ(Pixel(5, 5), 0xFF00FF00u);
}

}  // namespace
}  // namespace korvo::gfx::test
