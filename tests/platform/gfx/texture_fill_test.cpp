// Plain textures get their GL levels from their first upload: levels filled whole from their own
// bytes (FillTextureLevel) or through locks read and sample as written, and levels never written
// read and sample as zeros whichever way the GPU first meets them (a draw, a colour fill, a copy
// out of them). Render targets are not touched by this.
#include <cstring>

#include "gfx_fixture.h"

namespace korvo::gfx::test {
namespace {

class TextureFill : public GfxTest {
  protected:
    // Draws a 4 x 1 texture at the target's top left as it samples and reads the four pixels.
    std::vector<uint32_t> Sampled(BaseTexture* t) {
        device->SetTexture(0, t);
        device->Clear(0, nullptr, ClearTarget, 0x12345678, 1.0f, 0);
        DrawQuad(0, 0, 4, 1, 0xFFFFFFFF);
        device->SetTexture(0, nullptr);
        std::vector<uint32_t> px = ReadTarget();
        return {px.begin(), px.begin() + 4};
    }
    // The bytes of a whole 4 x 1 level of 32-bit texels.
    static std::vector<uint32_t> Locked(Texture* t, uint32_t level = 0) {
        LockedRect l{};
        EXPECT_EQ(t->LockRect(level, &l, nullptr, LockReadOnly), Ok);
        std::vector<uint32_t> out(4);
        if (l.bits) std::memcpy(out.data(), l.bits, 16);
        t->UnlockRect(level);
        return out;
    }
    static os::UnclearedBytes Bytes(const std::vector<uint32_t>& texels) {
        os::UnclearedBytes b(texels.size() * 4);
        std::memcpy(b.data(), texels.data(), b.size());
        return b;
    }
    Texture* Make(Format f = FmtA8R8G8B8, uint32_t levels = 1) {
        Texture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(4, 1, levels, 0, f, PoolManaged, &t, nullptr), Ok);
        return t;
    }

    void SetUp() override {
        GfxTest::SetUp();
        ASSERT_EQ(device->CreateRenderTarget(8, 8, FmtA8R8G8B8, 0, 0, 1, &rt, nullptr), Ok);
        device->SetRenderTarget(0, rt);
        device->SetDepthStencilSurface(nullptr);
        device->SetRenderState(RsZEnable, ZbFalse);
        device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
        device->SetTextureStageState(0, TssAlphaOp, TopSelectArg1);
    }
    void TearDown() override {
        Surface* back = nullptr;
        device->GetBackBuffer(0, 0, BackBufferMono, &back);
        device->SetRenderTarget(0, back);
        back->Release();
        rt->Release();
        GfxTest::TearDown();
    }
    Surface* rt = nullptr;
};

const std::vector<uint32_t> Texels = {0x80FF8040, 0xFF00FF00, 0x400000FF, 0xFFFFFFFF};
const std::vector<uint32_t> Zeros(4, 0);

TEST_F(TextureFill, ALevelFilledFromItsBytesReadsAndSamplesAsThey) {
    Texture* t = Make();
    ASSERT_EQ(FillTextureLevel(t, 0, 0, Bytes(Texels)), Ok);
    EXPECT_EQ(Locked(t), Texels);
    EXPECT_EQ(Sampled(t), Texels);
    // Filled again once in use.
    const std::vector<uint32_t> other = {1, 2, 3, 4};
    ASSERT_EQ(FillTextureLevel(t, 0, 0, Bytes(other)), Ok);
    EXPECT_EQ(Sampled(t), other);
    t->Release();

    // X8R8G8B8: the fourth byte kept as given on the CPU, read as alpha one on the GPU.
    Texture* x = Make(FmtX8R8G8B8);
    ASSERT_EQ(FillTextureLevel(x, 0, 0, Bytes({0x00112233, 0x7F445566, 0xFF778899, 0x00000000})), Ok);
    EXPECT_EQ(Locked(x), (std::vector<uint32_t>{0x00112233, 0x7F445566, 0xFF778899, 0x00000000}));
    EXPECT_EQ(Sampled(x), (std::vector<uint32_t>{0xFF112233, 0xFF445566, 0xFF778899, 0xFF000000}));
    x->Release();

    // Refused: another byte count, a locked level, a level or face that is not there.
    Texture* r = Make(FmtA8R8G8B8, 2);
    EXPECT_EQ(FillTextureLevel(r, 0, 0, os::UnclearedBytes(15, 0)), ErrInvalidCall);
    EXPECT_EQ(FillTextureLevel(r, 0, 2, Bytes(Texels)), ErrInvalidCall);
    EXPECT_EQ(FillTextureLevel(r, 1, 0, Bytes(Texels)), ErrInvalidCall);
    EXPECT_EQ(FillTextureLevel(nullptr, 0, 0, Bytes(Texels)), ErrInvalidCall);
    LockedRect l{};
    ASSERT_EQ(r->LockRect(0, &l, nullptr, 0), Ok);
    EXPECT_EQ(FillTextureLevel(r, 0, 0, Bytes(Texels)), ErrInvalidCall);
    r->UnlockRect(0);
    EXPECT_EQ(Locked(r), Zeros) << "the refused fills left it as it was";
    r->Release();
}

// However the GPU first meets a level never written, it holds zeros, and a rectangle written
// through a lock keeps the zeros around it.
TEST_F(TextureFill, LevelsNeverWrittenAreZerosWhereverTheGpuMeetsThem) {
    Texture* fresh = Make();
    EXPECT_EQ(Sampled(fresh), Zeros) << "drawn";
    EXPECT_EQ(Locked(fresh), Zeros);
    fresh->Release();

    Texture* part = Make();
    LockedRect l{};
    const Rect one{1, 0, 2, 1};
    ASSERT_EQ(part->LockRect(0, &l, &one, 0), Ok);
    std::memcpy(l.bits, &Texels[1], 4);
    part->UnlockRect(0);
    EXPECT_EQ(Sampled(part), (std::vector<uint32_t>{0, Texels[1], 0, 0})) << "a rectangle locked first";
    part->Release();

    // A colour fill of part of a fresh level, read back: the rest is zeros.
    Texture* filled = Make();
    Surface* level = nullptr;
    ASSERT_EQ(filled->GetSurfaceLevel(0, &level), Ok);
    const Rect two{2, 0, 4, 1};
    ASSERT_EQ(device->ColorFill(level, &two, 0xFF204060), Ok);
    EXPECT_EQ(Locked(filled), (std::vector<uint32_t>{0, 0, 0xFF204060, 0xFF204060})) << "a colour fill";
    level->Release();
    filled->Release();

    // A copy out of a fresh level into a render target.
    Texture* source = Make();
    Surface* from = nullptr;
    ASSERT_EQ(source->GetSurfaceLevel(0, &from), Ok);
    Surface* to = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(4, 1, FmtA8R8G8B8, 0, 0, 1, &to, nullptr), Ok);
    ASSERT_EQ(device->ColorFill(to, nullptr, 0xFFFFFFFF), Ok);
    ASSERT_EQ(device->StretchRect(from, nullptr, to, nullptr, TexfNone), Ok);
    Surface* copy = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 1, FmtA8R8G8B8, PoolSystemMem, &copy, nullptr), Ok);
    ASSERT_EQ(device->GetRenderTargetData(to, copy), Ok);
    LockedRect c{};
    ASSERT_EQ(copy->LockRect(&c, nullptr, LockReadOnly), Ok);
    EXPECT_EQ(std::memcmp(c.bits, Zeros.data(), 16), 0) << "a copy out of it";
    copy->UnlockRect();
    copy->Release();
    to->Release();
    from->Release();
    source->Release();

    // The levels of a chain not written when the top is: zeros.
    Texture* chain = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 3, 0, FmtA8R8G8B8, PoolManaged, &chain, nullptr), Ok);
    os::UnclearedBytes top(4 * 4 * 4, 0xAB);
    ASSERT_EQ(FillTextureLevel(chain, 0, 0, std::move(top)), Ok);
    device->SetSamplerState(0, SampMipFilter, TexfPoint);
    device->SetSamplerState(0, SampMinFilter, TexfPoint);
    device->SetSamplerState(0, SampMaxMipLevel, 2);
    device->SetTexture(0, chain);
    device->Clear(0, nullptr, ClearTarget, 0x12345678, 1.0f, 0);
    DrawQuad(0, 0, 1, 1, 0xFFFFFFFF);  // the whole texture into one pixel: the smallest level
    device->SetTexture(0, nullptr);
    device->SetSamplerState(0, SampMaxMipLevel, 0);
    EXPECT_EQ(Pixel(0, 0), 0u) << "the 1 x 1 level never written";
    chain->Release();
}

}  // namespace
}  // namespace korvo::gfx::test
