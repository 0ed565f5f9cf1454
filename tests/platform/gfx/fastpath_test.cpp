// Sprite-state drawing with depth and stencil off, where llvmpipe draws rectangles through its
// own fast path: the stage results must match their arithmetic. And the X8R8G8B8 padding, stored
// as an alpha channel, must read as one after every kind of write.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx_fixture.h"

namespace korvo::gfx::test {
namespace {

// Draws small quads through the device with sprite-like stage and blend states, then compares the
// pixels read back with values worked out on the CPU. The fixture fixes the state both tests
// share: no depth, no culling, point sampling. The first test sweeps texture, stage form, diffuse
// colour and blending, and predicts every pixel in and around the quad. The second writes zero
// into the padding byte of back buffer strips, then turns the destination alpha into a visible
// colour through blending. Device state carries over from one draw to the next, so the order of
// the state calls matters.
class FastPathTest : public GfxTest {
  protected:
    void SetUp() override {
        // The base set-up has to come first, as the calls below already use the device.
        GfxTest::SetUp();
        device->SetRenderState(RsZEnable, ZbFalse);
        device->SetRenderState(RsCullMode, CullNone);
        // With point sampling each pixel takes exactly one texel, so the expected colour is a
        // plain array lookup with no filter weights.
        device->SetSamplerState(0, SampMagFilter, TexfPoint);
        device->SetSamplerState(0, SampMinFilter, TexfPoint);
    }

    // White where the destination alpha reads one: the colour white scaled by it.
    void DrawWhiteTimesDestAlpha(float x, float y, float w, float h) {
        device->SetTexture(0, nullptr);
        device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
        device->SetTextureStageState(0, TssColorArg1, TaDiffuse);
        device->SetRenderState(RsAlphaBlendEnable, 1);
        // The result is white * destination alpha + destination * 0: white where alpha reads one,
        // black where it reads zero, whatever colour was there before.
        device->SetRenderState(RsSrcBlend, BlendDestAlpha);
        device->SetRenderState(RsDestBlend, BlendZero);
        DrawQuad(x, y, w, h, 0xFFFFFFFF);
        // Blending goes off again so that it does not leak into later draws.
        device->SetRenderState(RsAlphaBlendEnable, 0);
    }
};

struct Rgba {
    float c[4];  // r, g, b, a in 0..1
};

// Splits A8R8G8B8 into fractions, so that products of channels stay in 0..1 as in the blend
// formulas; 0x80 becomes 128 / 255, about 0.502.
Rgba Unpack(uint32_t v) {
    return {{float((v >> 16) & 0xFF) / 255, float((v >> 8) & 0xFF) / 255, float(v & 0xFF) / 255,
             float(v >> 24) / 255}};
}

TEST_F(FastPathTest, SpriteStagesMatchTheirArithmetic) {
    // 4 x 4 texels of varied colour and alpha, drawn at 2 x 2 pixels each.
    std::vector<uint32_t> texels(16);
    // Alpha is i * 17, which reaches exactly 255 at i = 15 and so needs no mask; red and blue wrap
    // past 255 and are masked to stay out of the neighbouring channel.
    for (uint32_t i = 0; i < 16; ++i)
        texels[i] =
            (i * 17u) << 24 | ((i * 53u) & 0xFF) << 16 | ((255 - i * 11u) & 0xFF) << 8 | (i * 29u & 0xFF);
    Texture* big = MakeTexture(4, 4, texels);
    Texture* one = MakeTexture(1, 1, {0x80C04020});
    const uint32_t background = 0xFF204060;
    enum Form { TextureTimesDiffuse, TextureOnly, DiffuseOnly };
    for (Texture* tex : {big, one})
        for (Form form : {TextureTimesDiffuse, TextureOnly, DiffuseOnly})
            for (uint32_t diffuse : {0xFFFFFFFFu, 0x80FF4020u})
                for (bool blend : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << "texture " << (tex == big ? 4 : 1) << " form " << form << " diffuse "
                                 << std::hex << diffuse << " blend " << blend);
                    // Each combination starts from the same background, which is also the
                    // destination colour that the blended cases are computed with.
                    device->Clear(0, nullptr, ClearTarget, background, 1.0f, 0);
                    device->SetTexture(0, tex);
                    uint32_t a1 = form == DiffuseOnly ? TaDiffuse : TaTexture;
                    // Modulate multiplies both arguments; select takes only the first, so the
                    // second argument set below has no effect in the other two forms.
                    uint32_t op = form == TextureTimesDiffuse ? TopModulate : TopSelectArg1;
                    device->SetTextureStageState(0, TssColorOp, op);
                    device->SetTextureStageState(0, TssColorArg1, a1);
                    device->SetTextureStageState(0, TssColorArg2, TaDiffuse);
                    device->SetTextureStageState(0, TssAlphaOp, op);
                    device->SetTextureStageState(0, TssAlphaArg1, a1);
                    device->SetTextureStageState(0, TssAlphaArg2, TaDiffuse);
                    device->SetRenderState(RsAlphaBlendEnable, blend ? 1 : 0);
                    device->SetRenderState(RsSrcBlend, BlendSrcAlpha);
                    device->SetRenderState(RsDestBlend, BlendInvSrcAlpha);
                    DrawQuad(8, 8, 8, 8, diffuse);
                    std::vector<uint32_t> got = ReadTarget();
                    Rgba d = Unpack(diffuse), bg = Unpack(background);
                    // The range goes two pixels beyond the quad's 8..15 on each side, so a
                    // rectangle drawn too large or shifted fails against the background.
                    for (int y = 6; y < 18; ++y)
                        for (int x = 6; x < 18; ++x) {
                            Rgba want = bg;
                            if (x >= 8 && x < 16 && y >= 8 && y < 16) {
                                // Two pixels share a texel in each direction: pixel (11, 13) gives
                                // row (13 - 8) / 2 = 2 and column (11 - 8) / 2 = 1, hence
                                // texels[9].
                                Rgba t = Unpack(tex == big ? texels[size_t((y - 8) / 2 * 4 + (x - 8) / 2)]
                                                           : 0x80C04020);
                                Rgba s;
                                for (int i = 0; i < 4; ++i)
                                    s.c[i] = form == TextureTimesDiffuse ? t.c[i] * d.c[i]
                                             : form == TextureOnly       ? t.c[i]
                                                                         : d.c[i];
                                // Blended example, diffuse only with 0x80FF4020: red is 255 * 128
                                // / 255 + 32 * 127 / 255, about 144. Alpha serves only as the
                                // weight and is not compared.
                                for (int i = 0; i < 3; ++i)
                                    want.c[i] = blend ? s.c[i] * s.c[3] + bg.c[i] * (1 - s.c[3]) : s.c[i];
                            }
                            uint32_t p = got[size_t(y) * 64 + size_t(x)];
                            for (int i = 0; i < 3; ++i) {
                                int g = int((p >> (16 - 8 * i)) & 0xFF),
                                    w = int(std::lround(want.c[i] * 255));
                                // Two levels of slack allow for rounding in the stage and blend
                                // steps.
                                ASSERT_LE(std::abs(g - w), 2)
                                    << "pixel " << x << "," << y << " channel " << i;
                            }
                        }
                }
    big->Release();
    one->Release();
}

TEST_F(FastPathTest, PaddingAlphaOfX8SurfacesReadsOne) {
    // A draw that writes alpha zero, without blending.
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    device->SetTextureStageState(0, TssColorArg1, TaDiffuse);
    device->SetTextureStageState(0, TssAlphaOp, TopSelectArg1);
    device->SetTextureStageState(0, TssAlphaArg1, TaDiffuse);
    device->Clear(0, nullptr, ClearTarget, 0x00000000, 1.0f, 0);  // a clear with alpha zero
    // Fills the first of four 16-pixel strips, each written in a different way. None of the strip
    // colours is white, so a strip that the later white draw leaves alone is noticed.
    DrawQuad(0, 0, 16, 16, 0x00808080);
    // A copy from a surface with alpha zero.
    Surface* rt = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, FmtA8R8G8B8, 0, 0, 0, &rt, nullptr), Ok);
    ASSERT_EQ(device->ColorFill(rt, nullptr, 0x00FF0000), Ok);
    Surface* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, BackBufferMono, &back), Ok);
    Rect to{16, 0, 32, 16};
    // Source and destination are both 16 x 16, so this is a plain copy without scaling.
    ASSERT_EQ(device->StretchRect(rt, nullptr, back, &to, TexfNone), Ok);
    // Locked data whose fourth bytes are zero.
    LockedRect l{};
    Rect locked{32, 0, 48, 16};
    ASSERT_EQ(back->LockRect(&l, &locked, 0), Ok);
    // The pitch counts bytes, so the row offset is added to a byte pointer before the cast to
    // pixels. x and y count from the corner of the locked rectangle, not of the surface.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.bits) + size_t(y) * l.pitch)[x] = 0x00123456;
    ASSERT_EQ(back->UnlockRect(), Ok);
    // A colour fill with alpha zero.
    Rect filled{48, 0, 64, 16};
    ASSERT_EQ(device->ColorFill(back, &filled, 0x00654321), Ok);
    DrawWhiteTimesDestAlpha(0, 0, 64, 16);
    std::vector<uint32_t> got = ReadTarget();
    // Row 8 crosses all four strips, and steps of 5 land at least three times in each. The mask
    // drops the padding byte, so only the colour is judged.
    for (int x = 0; x < 64; x += 5) EXPECT_EQ(got[size_t(8) * 64 + size_t(x)] & 0xFFFFFFu, 0xFFFFFFu) << x;
    // An X8 texture samples with alpha one whatever its fourth bytes hold.
    Texture* t = MakeTexture(1, 1, {0x00FF0000}, FmtX8R8G8B8);
    device->Clear(0, nullptr, ClearTarget, 0xFF0000FF, 1.0f, 0);
    device->SetTexture(0, t);
    // Only the arguments change here: both operations are still the select of the first argument
    // set earlier in this test.
    device->SetTextureStageState(0, TssColorArg1, TaTexture);
    device->SetTextureStageState(0, TssAlphaArg1, TaTexture);
    device->SetRenderState(RsAlphaBlendEnable, 1);
    device->SetRenderState(RsSrcBlend, BlendSrcAlpha);
    device->SetRenderState(RsDestBlend, BlendInvSrcAlpha);
    DrawQuad(0, 0, 8, 8, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(4, 4) & 0xFFFFFFu, 0xFF0000u);
    t->Release();
    back->Release();
    rt->Release();
}

}  // namespace
}  // namespace korvo::gfx::test
