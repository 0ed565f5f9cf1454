// Device calls as documented: the viewports SetViewport takes and the depths they give, Clear's
// rectangle rules, depth bias by its formula for each depth format, stream-frequency instancing
// and 16-bit index 0xFFFF. Drawn into the 64 x 64 back buffer and read back.
#include <cmath>
#include <vector>

#include "shader_fixture.h"

namespace korvo::gfx::test {
namespace {

// Draws simple shapes through the device and compares single pixels with the colour that the call
// under test should leave there. The fixture sets up a plain pipeline and supplies two quads: one
// goes through the transforms and viewport, the other is given directly in pixels. Depth is not
// read back as a number: a reference goes into the depth buffer, a quad is drawn with a compare
// function, and its colour shows whether it passed. Render states, viewport and stream bindings
// stay on the device between draws, so each check sets its state, clears, draws and then reads, in
// that order.
struct CVertex {
    float x, y, z;
    uint32_t color;
};
// Has to describe CVertex exactly: three position floats, then the packed colour, 16 bytes in all.
constexpr uint32_t CFvf = FvfXyz | FvfDiffuse;

class DeviceCallsTest : public ShaderTest {
  protected:
    void SetUp() override {
        // The base set-up runs first because the lines after it already use the device.
        ShaderTest::SetUp();
        // CVertex carries no normal, so lighting is turned off and the vertex colour reaches the
        // pixel unchanged.
        device->SetRenderState(RsLighting, 0);
        // Without culling, the winding of a quad cannot decide whether it is drawn.
        device->SetRenderState(RsCullMode, CullNone);
    }
    // A quad covering clip space -1..1 at clip depth z.
    void ClipQuad(float z, uint32_t color) {
        // The corners are in strip order, top left, top right, bottom left, bottom right, so two
        // triangles fill the viewport.
        CVertex v[4] = {{-1, 1, z, color}, {1, 1, z, color}, {-1, -1, z, color}, {1, -1, z, color}};
        device->SetFVF(CFvf);
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(CVertex)), Ok);
    }
    // A pre-transformed quad over pixels x0..x1 (columns), the whole height, depth from zl at the
    // left edge to zr at the right.
    void DepthQuad(float x0, float x1, float zl, float zr, uint32_t color) {
        // Pixel centres lie at whole coordinates here, so the edges are moved back by half a pixel
        // to fall between centres. With x0 = 0 and x1 = 64 the quad runs from -0.5 to 63.5 and
        // covers columns 0 to 63. The 1 after the depth is the reciprocal w, which keeps
        // interpolation linear across the screen.
        TlVertex v[4] = {{x0 - 0.5f, -0.5f, zl, 1, color, 0, 0},
                         {x1 - 0.5f, -0.5f, zr, 1, color, 0, 0},
                         {x0 - 0.5f, 63.5f, zl, 1, color, 0, 0},
                         {x1 - 0.5f, 63.5f, zr, 1, color, 0, 0}};
        device->SetFVF(TlFvf);
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(TlVertex)), Ok);
    }
};

// ============================================================================================
// Viewports and clears
// ============================================================================================

TEST_F(DeviceCallsTest, ViewportsTheDeviceTakesAndTheDepthsTheyGive) {
    struct Case {
        const char* what;
        Viewport vp;
        Result result;
    };
    // A viewport may hang over the target's edge or have its depth range reversed or empty. An
    // empty area, or a depth limit outside 0..1, is refused.
    const Case calls[] = {
        {"the whole target", {0, 0, 64, 64, 0, 1}, Ok},
        {"larger than the target", {32, 32, 64, 64, 0, 1}, Ok},
        {"MinZ above MaxZ", {0, 0, 64, 64, 0.8f, 0.2f}, Ok},
        {"MinZ equal to MaxZ", {0, 0, 64, 64, 0, 0}, Ok},
        {"no width", {0, 0, 0, 64, 0, 1}, ErrInvalidCall},
        {"no height", {0, 0, 64, 0, 0, 1}, ErrInvalidCall},
        {"MinZ below 0", {0, 0, 64, 64, -0.1f, 1}, ErrInvalidCall},
        {"MaxZ above 1", {0, 0, 64, 64, 0, 1.5f}, ErrInvalidCall},
    };
    for (const Case& c : calls) {
        EXPECT_EQ(device->SetViewport(&c.vp), c.result) << c.what;
        Viewport got{};
        device->GetViewport(&got);
        // What GetViewport returns is compared for accepted calls, byte for byte, so the depth
        // limits must come back unrounded and unclamped, even 0.8 to 0.2.
        if (c.result == Ok) {
            EXPECT_EQ(std::memcmp(&got, &c.vp, sizeof(got)), 0) << c.what;
        }
    }
    // A viewport past the target's corner: clip space -1..1 covers pixels 32..95, of which 32..63
    // are drawn; a clear reaches the target's edge.
    Viewport big{32, 32, 64, 64, 0, 1};
    Viewport whole{0, 0, 64, 64, 0, 1};
    // The whole target is made black under the full viewport first, so that pixels outside the
    // offset viewport have a known colour to keep.
    device->SetViewport(&whole);
    device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->SetViewport(&big), Ok);
    // With the depth test off, this part depends on x and y placement alone.
    device->SetRenderState(RsZEnable, ZbFalse);
    // Clip x -1..0 and y 0..1 is the upper left quarter of the viewport. Half of its 64 pixels,
    // starting at 32, gives pixels 32..63, which is exactly the part that lies on the target.
    CVertex tri[4] = {{-1, 1, 0.5f, 0xFF00FF00},
                      {0, 1, 0.5f, 0xFF00FF00},
                      {-1, 0, 0.5f, 0xFF00FF00},
                      {0, 0, 0.5f, 0xFF00FF00}};
    device->SetFVF(CFvf);
    ASSERT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, tri, sizeof(CVertex)), Ok);
    EXPECT_EQ(Pixel(40, 40), 0xFF00FF00u);  // the viewport's first quarter: pixels 32..63
    EXPECT_EQ(Pixel(20, 20), 0xFF000000u);
    // Without rectangles the clear is bounded by the viewport, so (63, 63) turns blue while (31,
    // 31), one pixel outside, stays black.
    ASSERT_EQ(device->Clear(0, nullptr, ClearTarget, 0xFF0000FF, 1.0f, 0), Ok);
    EXPECT_EQ(Pixel(63, 63), 0xFF0000FFu);
    EXPECT_EQ(Pixel(31, 31), 0xFF000000u);
    // Depth runs from MinZ to MaxZ; a range of no length, or one running backwards, puts every
    // depth just above MinZ (0.001 above): quads tested against a depth cleared to `clear`.
    device->SetRenderState(RsZEnable, ZbTrue);
    // One quad at clip depth `z`, tested with `func` against a buffer holding `clear`; `drawn`
    // tells whether it should show.
    struct Depth {
        const char* what;
        Viewport vp;
        float z;
        float clear;
        uint32_t func;
        bool drawn;
    };
    // Pairs of cases enclose the resulting depth. For an empty range at 0.6 the depth must be
    // GREATER than 0.6 and LESS than 0.602, which fits 0.601. At MinZ 1 there is no room above, so
    // the depth must equal 1. For the ordinary range 0.2..0.6, z 0.5 gives 0.2 + 0.5 x 0.4 = 0.4,
    // which passes LESS against 0.41 and fails against 0.39.
    const Depth depths[] = {
        {"MinZ = MaxZ = 0", {0, 0, 64, 64, 0, 0}, 0.9f, 0.5f, CmpLess, true},
        {"MinZ = MaxZ = 0.6", {0, 0, 64, 64, 0.6f, 0.6f}, 0.1f, 0.5f, CmpLess, false},
        {"MinZ = MaxZ = 0.4", {0, 0, 64, 64, 0.4f, 0.4f}, 0.9f, 0.5f, CmpLess, true},
        {"MinZ = MaxZ = 0 passes GREATER against MinZ", {0, 0, 64, 64, 0, 0}, 0.5f, 0, CmpGreater, true},
        {"... at z 0", {0, 0, 64, 64, 0, 0}, 0, 0, CmpGreater, true},
        {"... and LESS against MinZ + 0.002", {0, 0, 64, 64, 0, 0}, 1, 0.002f, CmpLess, true},
        {"MinZ = MaxZ = 0.6 passes GREATER against MinZ",
         {0, 0, 64, 64, 0.6f, 0.6f},
         0.1f,
         0.6f,
         CmpGreater,
         true},
        {"... and LESS against MinZ + 0.002", {0, 0, 64, 64, 0.6f, 0.6f}, 0.1f, 0.602f, CmpLess, true},
        {"MinZ = MaxZ = 1 stays at 1", {0, 0, 64, 64, 1, 1}, 0.5f, 1, CmpEqual, true},
        {"backwards range, z 0 just above MinZ 0.8", {0, 0, 64, 64, 0.8f, 0.2f}, 0, 0.5f, CmpLess, false},
        {"backwards range, z 1 just above MinZ 0.8 too", {0, 0, 64, 64, 0.8f, 0.2f}, 1, 0.5f, CmpLess, false},
        {"backwards range passes GREATER against MinZ",
         {0, 0, 64, 64, 0.8f, 0.2f},
         1,
         0.8f,
         CmpGreater,
         true},
        {"... and LESS against MinZ + 0.002", {0, 0, 64, 64, 0.8f, 0.2f}, 0, 0.802f, CmpLess, true},
        {"a range of some length", {0, 0, 64, 64, 0.2f, 0.6f}, 0.5f, 0.41f, CmpLess, true},
        {"... by its formula", {0, 0, 64, 64, 0.2f, 0.6f}, 0.5f, 0.39f, CmpLess, false},
    };
    for (const Depth& d : depths) {
        device->SetRenderState(RsZFunc, d.func);
        // The clear runs under the plain 0..1 range, so the reference depth does not depend on how
        // the range under test is treated.
        device->SetViewport(&whole);
        device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, d.clear, 0);
        ASSERT_EQ(device->SetViewport(&d.vp), Ok);
        ClipQuad(d.z, 0xFFFFFFFF);
        EXPECT_EQ(Pixel(32, 32) == 0xFFFFFFFFu, d.drawn) << d.what << " (transformed)";
        // Pre-transformed depths are window depths: the same depth comes from z itself, and every z
        // gives the same one where the range has no length or runs backwards.
        device->SetViewport(&whole);
        // The first quad has written both colour and depth, so both are cleared again before the
        // second one.
        device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, d.clear, 0);
        ASSERT_EQ(device->SetViewport(&d.vp), Ok);
        // The same mapping that the viewport applies to transformed vertices, done by hand because
        // pre-transformed vertices skip it: 0.2 + 0.5 x (0.6 - 0.2) = 0.4.
        float windowDepth = d.vp.minZ + d.z * (d.vp.maxZ - d.vp.minZ);
        // For an empty or backwards range the raw z is passed instead. With MinZ = MaxZ = 0.6 and
        // z 0.1, the quad must still land just above 0.6, which shows that the vertex's own depth
        // is overridden.
        DrawQuad(0, 0, 64, 64, 0xFFFFFFFF, 0, 0, 1, 1, d.vp.minZ >= d.vp.maxZ ? d.z : windowDepth);
        EXPECT_EQ(Pixel(32, 32) == 0xFFFFFFFFu, d.drawn) << d.what << " (pre-transformed)";
    }
    // Puts back the default compare function and the full viewport after the last case.
    device->SetRenderState(RsZFunc, CmpLessEqual);
    device->SetViewport(&whole);
}

TEST_F(DeviceCallsTest, ClearRectangleRules) {
    // The two rectangles do not touch, and the pixels read are well inside them or well outside,
    // so each flag in a case answers for one area.
    const Rect rects[2] = {{0, 0, 8, 8}, {16, 16, 24, 24}};
    struct Case {
        const char* what;
        uint32_t count;
        const Rect* rects;
        bool corner, first, second;  // pixels (40, 40), (4, 4) and (20, 20) cleared
    };
    // The pointer decides first: when it is null the count is ignored and the viewport is cleared.
    // With a pointer, the count says how many rectangles are used, and 0 clears nothing yet still
    // returns Ok.
    const Case cases[] = {
        {"no rectangles: the viewport", 0, nullptr, true, true, true},
        {"a count without rectangles: the viewport", 1, nullptr, true, true, true},
        {"rectangles without a count: nothing", 0, rects, false, false, false},
        {"one rectangle", 1, rects, false, true, false},
        {"two rectangles", 2, rects, false, true, true},
    };
    for (const Case& c : cases) {
        // Back to black before each case, so white can only come from the clear under test.
        device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
        EXPECT_EQ(device->Clear(c.count, c.rects, ClearTarget, 0xFFFFFFFF, 1.0f, 0), Ok) << c.what;
        EXPECT_EQ(Pixel(40, 40) == 0xFFFFFFFFu, c.corner) << c.what;
        EXPECT_EQ(Pixel(4, 4) == 0xFFFFFFFFu, c.first) << c.what;
        EXPECT_EQ(Pixel(20, 20) == 0xFFFFFFFFu, c.second) << c.what;
    }
    // Flags are checked whatever the rectangles.
    device->SetDepthStencilSurface(nullptr);
    // A count of 0 with a rectangle pointer would clear nothing, so the error must come from
    // asking for a depth clear with no depth surface set.
    EXPECT_EQ(device->Clear(0, rects, ClearZBuffer, 0, 1.0f, 0), ErrInvalidCall);
}

// ============================================================================================
// Depth bias
// ============================================================================================

// Depth goes up by DEPTHBIAS + SLOPESCALEDEPTHBIAS x the polygon's largest depth slope per pixel
// before it is stored. Each quad is tested LESS against a reference as far as the formula moves it,
// give or take a margin of whole steps of the format (1 / (2^bits - 1)) beyond the float precision
// depths are computed with, so the outcome holds whether a format rounds or truncates.
TEST_F(DeviceCallsTest, DepthBiasFollowsItsFormulaForEachFormat) {
    device->SetRenderState(RsZEnable, ZbTrue);
    for (Format f : {FmtD16, FmtD24X8, FmtD24S8}) {
        Surface* ds = nullptr;
        ASSERT_EQ(device->CreateDepthStencilSurface(64, 64, f, 0, 0, 0, &ds, nullptr), Ok);
        device->SetDepthStencilSurface(ds);
        // The smallest difference the format can store, about 0.0000153 for 16 bits and 0.00000006
        // for 24.
        const double step = 1.0 / (f == FmtD16 ? 65535.0 : 16777215.0);
        // Floats between 0.5 and 1 lie 2^-24 apart. That is about a whole step of a 24-bit format
        // but only about 1/256 of a 16-bit one, so the 24-bit formats need the wider margin.
        const double margin = f == FmtD16 ? 1.25 : 2.25;  // steps
        // For 16 bits this is 0.5 x 65535 / 64, about 512 steps a pixel; for 24 bits it is about
        // 131072.
        const double slope = 0.5 / step / 64;             // depth 0.2 to 0.7 over 64 pixels, in steps a pixel
        // Depths and biases are kept in steps so that one table serves all three formats; they are
        // multiplied by `step` when used.
        struct Case {
            const char* what;
            bool sloped;
            double reference, quad;  // the two quads' depth above the base, in steps
            float slopeScale;
            double bias;  // in steps
            bool passesLess;
        };
        // With 16 bits the margin is 1.25. A bias of 98.75 stays under the reference at 100 and
        // passes, 101.25 does not. From 200, a bias of -101.25 reaches 98.75 and passes, while
        // -98.75 stops at 101.25. In the sloped cases both quads share one plane, so the offset's
        // sign decides: scale -1 takes off about 512 steps, and a bias of 512 - 1.25 leaves -1.25,
        // which passes.
        const Case cases[] = {
            {"a bias short of the reference", false, 100, 0, 0, 100 - margin, true},
            {"a bias beyond the reference", false, 100, 0, 0, 100 + margin, false},
            {"a large bias short of the reference", false, 5000, 0, 0, 5000 - margin, true},
            {"a large bias beyond the reference", false, 5000, 0, 0, 5000 + margin, false},
            {"a negative bias past the reference", false, 100, 200, 0, -100 - margin, true},
            {"a negative bias short of it", false, 100, 200, 0, -100 + margin, false},
            // A sloped quad drawn over itself: the offset is scale x slope + bias.
            {"slope forward, bias back less", true, 0, 0, -1, slope - margin, true},
            {"slope forward, bias back more", true, 0, 0, -1, slope + margin, false},
            {"slope back, bias forward more", true, 0, 0, 1, -slope - margin, true},
            {"slope back, bias forward less", true, 0, 0, 1, -slope + margin, false},
            {"half the slope forward", true, 0, 0, -0.5f, 0.5 * slope - margin, true},
            {"half the slope forward, bias back more", true, 0, 0, -0.5f, 0.5 * slope + margin, false},
        };
        for (const Case& c : cases) {
            // The sloped quad changes depth along x alone, so its largest slope is the one
            // computed above. The flat quad has no slope and tests the constant bias by itself.
            const float left = c.sloped ? 0.2f : 0.3f, right = c.sloped ? 0.7f : 0.3f;
            // Both biases are cleared before the reference quad; otherwise those of the previous
            // case would shift it too.
            device->SetRenderState(RsDepthBias, 0);
            device->SetRenderState(RsSlopeScaleDepthBias, 0);
            // ALWAYS makes the reference quad store its depth whatever the buffer holds.
            device->SetRenderState(RsZFunc, CmpAlways);
            device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1.0f, 0);
            DepthQuad(0, 64, float(left + c.reference * step), float(right + c.reference * step), 0xFF0000FF);
            device->SetRenderState(RsZFunc, CmpLess);
            // Render states are 32-bit integers, so a float value is handed over as its bit
            // pattern, not converted to a whole number.
            device->SetRenderState(RsDepthBias, FloatBits(float(c.bias * step)));
            device->SetRenderState(RsSlopeScaleDepthBias, FloatBits(c.slopeScale));
            DepthQuad(0, 64, float(left + c.quad * step), float(right + c.quad * step), 0xFF00FF00);
            // Three columns, because the offset has to be the same all along the slope. Depth
            // there is about 0.27, 0.45 and 0.64, so float precision differs from one to the next.
            for (int x : {8, 32, 56})
                EXPECT_EQ(Pixel(x, 32) == 0xFF00FF00u, c.passesLess)
                    << "format " << f << ": " << c.what << " at x " << x;
        }
        device->SetRenderState(RsDepthBias, 0);
        device->SetRenderState(RsSlopeScaleDepthBias, 0);
        // The surface is taken off the device before this loop gives up its own reference, and the
        // next format starts with none set.
        device->SetDepthStencilSurface(nullptr);
        ds->Release();
    }
}

// ============================================================================================
// Instancing
// ============================================================================================

TEST_F(DeviceCallsTest, StreamFrequencyInstancing) {
    // The documented refusals, and what a refused call leaves.
    uint32_t freq = 0;
    // Refused in turn: a frequency of 0, instance data on stream 0, both flags at once, and stream
    // 16, since streams are numbered 0 to 15.
    EXPECT_EQ(device->SetStreamSourceFreq(1, 0), ErrInvalidCall);
    EXPECT_EQ(device->SetStreamSourceFreq(0, StreamSourceInstanceData | 1), ErrInvalidCall);
    EXPECT_EQ(device->SetStreamSourceFreq(1, StreamSourceInstanceData | StreamSourceIndexedData | 1),
              ErrInvalidCall);
    EXPECT_EQ(device->SetStreamSourceFreq(16, 1), ErrInvalidCall);
    // Two of the refused calls named stream 1, and it must still have the default frequency of 1.
    ASSERT_EQ(device->GetStreamSourceFreq(1, &freq), Ok);
    EXPECT_EQ(freq, 1u);
    // An accepted value is read back whole, flag and divider together.
    ASSERT_EQ(device->SetStreamSourceFreq(1, StreamSourceInstanceData | 3), Ok);
    ASSERT_EQ(device->GetStreamSourceFreq(1, &freq), Ok);
    EXPECT_EQ(freq, StreamSourceInstanceData | 3);

    // A quad of 16 x 16 pixels (stream 0) placed and coloured by each instance (stream 1): a
    // shader adds the instance's offset; the fixed function takes its colour.
    const VertexElement elements[] = {{0, 0, DeclFloat3, 0, DeclUsagePosition, 0},
                                      {1, 0, DeclFloat2, 0, DeclUsageTexCoord, 0},
                                      {1, 8, DeclColor, 0, DeclUsageColor, 0},
                                      DeclEnd};
    VertexDeclaration* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), Ok);
    Own(decl);
    // A quarter of the clip range each way, which is 16 of the 64 pixels, in the upper left
    // corner. An offset of 1 in clip space moves it by 32 pixels.
    const float quad[4][3] = {{-1, 1, 0.5f}, {-0.5f, 1, 0.5f}, {-1, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}};
    // The layout must match the stream 1 elements above: offset at byte 0, colour at byte 8, 12
    // bytes an instance.
    struct Instance {
        float dx, dy;
        uint32_t color;
    };
    const Instance instances[4] = {
        {0, 0, 0xFFFF0000}, {1, 0, 0xFF00FF00}, {0, -1, 0xFF0000FF}, {1, -1, 0xFFFFFFFF}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    VertexBuffer* vb0 = nullptr;
    VertexBuffer* vb1 = nullptr;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(quad), 0, 0, PoolManaged, &vb0, nullptr), Ok);
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(instances), 0, 0, PoolManaged, &vb1, nullptr), Ok);
    ASSERT_EQ(device->CreateIndexBuffer(sizeof(indices), 0, FmtIndex16, PoolManaged, &ib, nullptr), Ok);
    Own(vb0), Own(vb1), Own(ib);
    // Generic so that it takes vertex and index buffers alike. A failed ASSERT returns from the
    // lambda alone: the copy is skipped and the failure recorded, but the calling test goes on.
    auto fill = [](auto* buffer, const void* data, size_t bytes) {
        void* p = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &p, 0), Ok);
        std::memcpy(p, data, bytes);
        buffer->Unlock();
    };
    fill(vb0, quad, sizeof(quad));
    fill(vb1, instances, sizeof(instances));
    fill(ib, indices, sizeof(indices));
    device->SetVertexDeclaration(decl);
    // The stride of 12 is three position floats.
    device->SetStreamSource(0, vb0, 0, 12);
    device->SetStreamSource(1, vb1, 0, sizeof(Instance));
    device->SetIndices(ib);
    // A two-float input is filled up to (dx, dy, 0, 1). The swizzle .xyzz repeats the 0 in place
    // of the 1, so the sum keeps w at 1; adding v1 unswizzled would make w 2 and halve the
    // position.
    VertexShader* vs =
        Vs("vs_2_0\ndcl_position v0\ndcl_texcoord v1\ndcl_color v2\nadd oPos, v0, v1.xyzz\nmov oD0, v2\n");
    device->SetVertexShader(vs);
    device->SetRenderState(RsZEnable, ZbFalse);
    struct Case {
        const char* what;
        uint32_t freq0, freq1;
        uint32_t want[4];  // the colours of the four places, instance order
    };
    const uint32_t none = 0xFF000000;
    // On stream 0 the low part is the number of instances; on stream 1 it is how many instances
    // share one element. With 4 instances and a divider of 2, instances 0 and 1 read element 0 and
    // instances 2 and 3 read element 1, so only the first two places are filled. Without the
    // indexed flag on stream 0 the quad is drawn once.
    const Case cases[] = {
        {"four instances",
         StreamSourceIndexedData | 4,
         StreamSourceInstanceData | 1,
         {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
        {"two instances",
         StreamSourceIndexedData | 2,
         StreamSourceInstanceData | 1,
         {0xFFFF0000, 0xFF00FF00, none, none}},
        // Each instance element serves two instances: instances 0 and 1 draw element 0 over each other.
        {"four instances, two per element",
         StreamSourceIndexedData | 4,
         StreamSourceInstanceData | 2,
         {0xFFFF0000, 0xFF00FF00, none, none}},
        {"not instanced: the first instance's element",
         1,
         StreamSourceInstanceData | 1,
         {0xFFFF0000, none, none, none}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(device->SetStreamSourceFreq(0, c.freq0), Ok);
        ASSERT_EQ(device->SetStreamSourceFreq(1, c.freq1), Ok);
        // Cleared for each case, or places filled by an earlier one would hide a missing instance.
        device->Clear(0, nullptr, ClearTarget, none, 1.0f, 0);
        // The vertex and primitive counts describe a single instance; the repeats come from the
        // stream frequencies alone.
        ASSERT_EQ(device->DrawIndexedPrimitive(PtTriangleList, 0, 0, 4, 0, 2), Ok);
        // Quad k sits at pixels (8 + 32 dx, 8 - 32 dy) .. + 16.
        const int at[4][2] = {{8, 8}, {40, 8}, {8, 40}, {40, 40}};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(Pixel(at[k][0], at[k][1]), c.want[k]) << c.what << ", place " << k;
    }
    // The fixed function: three instances of one pre-transformed quad added together.
    device->SetVertexShader(nullptr);
    // From stream 1 only the colour at byte 8 is read; dx and dy are left unused.
    const VertexElement tl[] = {
        {0, 0, DeclFloat4, 0, DeclUsagePositionT, 0}, {1, 8, DeclColor, 0, DeclUsageColor, 0}, DeclEnd};
    VertexDeclaration* tlDecl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(tl, &tlDecl), Ok);
    Own(tlDecl);
    const float tlQuad[4][4] = {
        {-0.5f, -0.5f, 0.5f, 1}, {63.5f, -0.5f, 0.5f, 1}, {-0.5f, 63.5f, 0.5f, 1}, {63.5f, 63.5f, 0.5f, 1}};
    VertexBuffer* tlVb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(tlQuad), 0, 0, PoolManaged, &tlVb, nullptr), Ok);
    Own(tlVb);
    fill(tlVb, tlQuad, sizeof(tlQuad));
    // Additive blending counts the instances: 3 x 0x40 = 0xC0 in each colour channel over black,
    // while two instances would give 0x80. Alpha saturates at 0xFF.
    const Instance grey[3] = {{0, 0, 0xFF404040}, {0, 0, 0xFF404040}, {0, 0, 0xFF404040}};
    // Stream 1 is still bound to this buffer, so new contents are enough. The fourth old element
    // stays behind them but is not reached by three instances.
    fill(vb1, grey, sizeof(grey));
    device->SetVertexDeclaration(tlDecl);
    device->SetStreamSource(0, tlVb, 0, 16);
    device->SetRenderState(RsAlphaBlendEnable, 1);
    device->SetRenderState(RsSrcBlend, BlendOne);
    device->SetRenderState(RsDestBlend, BlendOne);
    device->SetStreamSourceFreq(0, StreamSourceIndexedData | 3);
    device->SetStreamSourceFreq(1, StreamSourceInstanceData | 1);
    device->Clear(0, nullptr, ClearTarget, none, 1.0f, 0);
    ASSERT_EQ(device->DrawIndexedPrimitive(PtTriangleList, 0, 0, 4, 0, 2), Ok);
    EXPECT_EQ(Pixel(32, 32), 0xFFC0C0C0u);
    device->SetRenderState(RsAlphaBlendEnable, 0);
    // Frequencies persist like other device state and would alter later draws that use these
    // streams, so they go back to 1 before the buffers are unbound.
    device->SetStreamSourceFreq(0, 1);
    device->SetStreamSourceFreq(1, 1);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetStreamSource(1, nullptr, 0, 0);
    device->SetIndices(nullptr);
}

// ============================================================================================
// Indices
// ============================================================================================

// A 16-bit index of 0xFFFF names vertex 65535; nothing restarts a primitive.
TEST_F(DeviceCallsTest, SixteenBitIndexFFFFDrawsVertex65535) {
    // All 65536 vertices exist, so the last index is valid. The unused ones lie off the target: if
    // 0xFFFF fetched one of them the triangle would miss pixel (8, 8), and if it were a restart
    // mark there would be no triangle at all.
    std::vector<TlVertex> vertices(65536, TlVertex{-100, -100, 0.5f, 1, 0xFFFFFFFF, 0, 0});
    vertices[0] = {-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0};
    vertices[1] = {63.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0};
    vertices[65535] = {-0.5f, 63.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0};
    const uint16_t indices[3] = {0, 1, 0xFFFF};
    device->SetRenderState(RsZEnable, ZbFalse);
    device->SetFVF(TlFvf);
    // From memory.
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    // The vertex count is 65536, one more than the highest index, so that the range starting at 0
    // includes vertex 65535.
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(PtTriangleList, 0, 65536, 1, indices, FmtIndex16,
                                             vertices.data(), sizeof(TlVertex)),
              Ok);
    EXPECT_EQ(Pixel(8, 8), 0xFFFFFFFFu);
    // From buffers.
    VertexBuffer* vb = nullptr;
    // The same triangle again from buffer objects, since the two draw calls get their indices and
    // vertices by different routes.
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(uint32_t(vertices.size() * sizeof(TlVertex)), 0, TlFvf, PoolManaged,
                                         &vb, nullptr),
              Ok);
    ASSERT_EQ(device->CreateIndexBuffer(sizeof(indices), 0, FmtIndex16, PoolManaged, &ib, nullptr), Ok);
    Own(vb), Own(ib);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), Ok);
    std::memcpy(p, vertices.data(), vertices.size() * sizeof(TlVertex));
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), Ok);
    std::memcpy(p, indices, sizeof(indices));
    ib->Unlock();
    device->SetStreamSource(0, vb, 0, sizeof(TlVertex));
    device->SetIndices(ib);
    // Removes the first triangle, so the white pixel below has to come from the buffered draw.
    device->Clear(0, nullptr, ClearTarget, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->DrawIndexedPrimitive(PtTriangleList, 0, 0, 65536, 0, 1), Ok);
    EXPECT_EQ(Pixel(8, 8), 0xFFFFFFFFu);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
}

}  // namespace
}  // namespace korvo::gfx::test
