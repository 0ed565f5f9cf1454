// Resources: locks and unlocks of every format, sampling of every format, buffers (and writes
// anywhere in a locked one), surface copies (StretchRect, GetRenderTargetData, UpdateSurface,
// UpdateTexture), cube textures.
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx_fixture.h"

namespace korvo::gfx::test {
namespace {

// Each test builds resources on the fixture's device, fills them through locks, fills or copies,
// and then checks either the return codes or the bytes and pixels that come back. Data follows one
// path: write into locked memory, unlock, let the device copy or draw, then read with a read-only
// lock or with the fixture's Pixel and ReadTarget. The class adds nothing to GfxTest; the shared
// state is the device, so tests unbind textures, buffers and targets before the final release. One
// test replaces the device several times and ends by making a plain one again.
class ResourceTest : public GfxTest {};

const Format kTextureFormats[] = {FmtA8R8G8B8, FmtX8R8G8B8, FmtR8G8B8, FmtR5G6B5, FmtX1R5G5B5,
                                  FmtA1R5G5B5, FmtA4R4G4B4, FmtA8,     FmtL8,     FmtA8L8,
                                  FmtDXT1,     FmtDXT2,     FmtDXT3,   FmtDXT4,   FmtDXT5};

// The multiplier is odd, so the values repeat only after 256 steps and neighbouring bytes always
// differ. For example 0 gives 11, 1 gives 48, and 7 gives 270, which is cut to 14.
uint8_t PatternByte(size_t i) { return uint8_t(i * 37 + 11); }

// The write and the check are two separate locks, so the bytes have to survive an unlock in
// between. Both passes compute the same pattern from row, column and level, and no copy of the
// data is kept.
TEST_F(ResourceTest, LockRoundTripsForEveryFormatAndPool) {
    for (Format f : kTextureFormats) {
        for (Pool pool : {PoolManaged, PoolDefault, PoolSystemMem, PoolScratch}) {
            Texture* t = nullptr;
            ASSERT_EQ(device->CreateTexture(16, 8, 2, pool == PoolDefault ? uint32_t(UsageDynamic) : 0u, f,
                                            pool, &t, nullptr),
                      Ok)
                << f;
            for (uint32_t level = 0; level < 2; ++level) {
                // The size is asked for per level because level 1 is 8 by 4, half of the 16 by 8
                // level 0, and the loops below must stay inside it.
                SurfaceDesc d{};
                t->GetLevelDesc(level, &d);
                LockedRect l{};
                ASSERT_EQ(t->LockRect(level, &l, nullptr, 0), Ok);
                // Compressed formats are counted in 4 by 4 blocks of 8 bytes (DXT1) or 16 bytes
                // (the others). Level 0 is 4 blocks wide, so 32 or 64 bytes a row; FmtR8G8B8 takes
                // 16 * 24 / 8 = 48. This is the used part of a row only: the pitch may be larger,
                // and the padding is neither written nor compared.
                size_t rowBytes = IsCompressed(f) ? std::max(1u, d.width / 4) * (f == FmtDXT1 ? 8 : 16)
                                                  : d.width * FormatBits(f) / 8;
                // A row of a compressed level is a row of blocks, so level 0 has 8 / 4 = 2 rows
                // and level 1 has one. The lower bound of 1 covers a level that is less than a
                // block high.
                size_t rows = IsCompressed(f) ? std::max(1u, d.height / 4) : d.height;
                // Stepping by 131 a row makes each row start at a different place in the pattern,
                // and adding the level shifts level 1 by one byte. Rows or levels that were mixed
                // up would therefore not compare equal.
                for (size_t y = 0; y < rows; ++y)
                    for (size_t x = 0; x < rowBytes; ++x)
                        static_cast<uint8_t*>(l.bits)[y * l.pitch + x] = PatternByte(y * 131 + x + level);
                ASSERT_EQ(t->UnlockRect(level), Ok);
                ASSERT_EQ(t->LockRect(level, &l, nullptr, LockReadOnly), Ok);
                for (size_t y = 0; y < rows; ++y)
                    for (size_t x = 0; x < rowBytes; ++x)
                        ASSERT_EQ(static_cast<uint8_t*>(l.bits)[y * l.pitch + x],
                                  PatternByte(y * 131 + x + level))
                            << "format " << f << " pool " << pool << " level " << level;
                ASSERT_EQ(t->UnlockRect(level), Ok);
            }
            // Release returns the references that remain, so zero shows that locking and unlocking
            // both levels left none behind.
            EXPECT_EQ(t->Release(), 0u);
        }
    }
}

TEST_F(ResourceTest, LockRulesAndSubRectangles) {
    Texture* t = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, FmtA8R8G8B8, PoolManaged, &t, nullptr), Ok);
    LockedRect l{};
    // The right and bottom edges are exclusive: this is 4 by 2 pixels starting at (2, 3).
    Rect r{2, 3, 6, 5};
    ASSERT_EQ(t->LockRect(0, &l, &r, 0), Ok);
    // The pitch stays that of the whole level, 8 pixels * 4 bytes, even though the locked
    // rectangle is only 4 pixels wide.
    EXPECT_EQ(l.pitch, 32);
    // The refused call is given the same l that the next write goes through, so the test also
    // depends on a failed lock leaving bits as the first lock set it.
    EXPECT_EQ(t->LockRect(0, &l, nullptr, 0), ErrInvalidCall);  // already locked
    static_cast<uint32_t*>(l.bits)[0] = 0x12345678;
    ASSERT_EQ(t->UnlockRect(0), Ok);
    EXPECT_EQ(t->UnlockRect(0), ErrInvalidCall);
    ASSERT_EQ(t->LockRect(0, &l, nullptr, LockReadOnly), Ok);
    // The write went to the first pixel of the rectangle, so it must turn up at row 3, column 2 of
    // the whole level, which is byte 3 * 32 + 2 * 4 = 104. This fails if a sub-rectangle lock
    // hands out the start of the level.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.bits) + 3 * l.pitch)[2], 0x12345678u);
    t->UnlockRect(0);
    // The right edge of 9 is one past the 8 pixel width. The rectangle is refused rather than cut
    // to fit.
    Rect outside{4, 4, 9, 5};
    EXPECT_EQ(t->LockRect(0, &l, &outside, 0), ErrInvalidCall);
    EXPECT_EQ(t->LockRect(1, &l, nullptr, 0), ErrInvalidCall);
    t->Release();
    Texture* dxt = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, FmtDXT1, PoolManaged, &dxt, nullptr), Ok);
    // Rectangles on a compressed level have to follow the 4 by 4 blocks. The first starts at
    // column 1, inside a block; the second is exactly the bottom right block.
    Rect unaligned{1, 0, 4, 4}, aligned{4, 4, 8, 8};
    EXPECT_EQ(dxt->LockRect(0, &l, &unaligned, 0), ErrInvalidCall);
    ASSERT_EQ(dxt->LockRect(0, &l, &aligned, 0), Ok);
    // The pitch counts one row of blocks: 8 / 4 = 2 blocks of 8 bytes.
    EXPECT_EQ(l.pitch, 16);
    dxt->UnlockRect(0);
    dxt->Release();
    // Render targets lock only when made lockable; depth only in the lockable format.
    Surface* s = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(8, 8, FmtA8R8G8B8, 0, 0, 0, &s, nullptr), Ok);
    EXPECT_EQ(s->LockRect(&l, nullptr, 0), ErrInvalidCall);
    s->Release();
    ASSERT_EQ(device->CreateDepthStencilSurface(8, 8, FmtD24S8, 0, 0, 0, &s, nullptr), Ok);
    EXPECT_EQ(s->LockRect(&l, nullptr, 0), ErrInvalidCall);
    s->Release();
}

// Render targets: what the GPU drew is read back; only the locked rectangle is sent back.
TEST_F(ResourceTest, RenderTargetLockReadsBackAndUnlockSendsTheRectangle) {
    for (Format f : {FmtA8R8G8B8, FmtX8R8G8B8, FmtR5G6B5, FmtX1R5G5B5, FmtA1R5G5B5, FmtA4R4G4B4}) {
        Surface* rt = nullptr;
        ASSERT_EQ(device->CreateRenderTarget(8, 8, f, 0, 0, 1, &rt, nullptr), Ok) << f;
        Rect left{0, 0, 4, 8};
        ASSERT_EQ(device->ColorFill(rt, nullptr, 0xFFFFFFFF), Ok);
        // The right half stays white and the left half becomes black with full alpha, so a read
        // has two known areas around the one pixel that is changed by hand.
        ASSERT_EQ(device->ColorFill(rt, &left, 0xFF000000), Ok);
        LockedRect l{};
        Rect one{5, 2, 6, 3};
        ASSERT_EQ(rt->LockRect(&l, &one, 0), Ok);
        uint32_t bpp = uint32_t(FormatBits(f)) / 8;
        // The lock covers one pixel, so bits already points at (5, 2) and exactly one pixel's
        // bytes are cleared, its alpha included.
        std::memset(l.bits, 0, bpp);  // pixel (5, 2) becomes black
        ASSERT_EQ(rt->UnlockRect(), Ok);
        ASSERT_EQ(rt->LockRect(&l, nullptr, LockReadOnly), Ok);
        // Copying bpp bytes into a zeroed 32-bit value lets one helper read both 2-byte and 4-byte
        // formats; for the former the upper half stays zero. It uses l, so it is valid only until
        // the unlock.
        auto value = [&](int x, int y) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<uint8_t*>(l.bits) + y * l.pitch + x * int(bpp), bpp);
            return v;
        };
        // White is compared without a mask, so the unused bits of the X formats are expected to
        // read as ones too.
        uint32_t white = bpp == 4 ? 0xFFFFFFFFu : f == FmtR5G6B5 ? 0xFFFFu : 0xFFFFu;
        // Black pixels are compared by colour bits only, because the filled ones keep alpha set
        // while the hand-written one has it clear. In FmtA4R4G4B4 the fill reads as 0xF000, and
        // masking with 0x0FFF gives 0. FmtR5G6B5 has no spare bits and keeps all sixteen.
        uint32_t rgbMask = f == FmtR5G6B5 ? 0xFFFF : f == FmtA4R4G4B4 ? 0x0FFF : bpp == 2 ? 0x7FFF : 0xFFFFFF;
        EXPECT_EQ(value(1, 1) & rgbMask, 0u) << f;
        EXPECT_EQ(value(6, 6), white) << f;
        EXPECT_EQ(value(5, 2) & rgbMask, 0u) << f;
        // The pixel straight below the locked one must still be white, which shows that the unlock
        // did not spill past the rectangle.
        EXPECT_EQ(value(5, 3), white) << f;
        rt->UnlockRect();
        rt->Release();
    }
    // The lockable depth format keeps what was written.
    Surface* ds = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(8, 8, FmtD16Lockable, 0, 0, 0, &ds, nullptr), Ok);
    LockedRect l{};
    ASSERT_EQ(ds->LockRect(&l, nullptr, 0), Ok);
    // The largest value, at (7, 7), is 7000 + 49000 = 56000, so nothing wraps in 16 bits.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(l.bits) + y * l.pitch)[x] =
                uint16_t(x * 1000 + y * 7000);
    ASSERT_EQ(ds->UnlockRect(), Ok);
    // Drawing into it makes the next lock read the GPU copy.
    Surface* back = nullptr;
    device->GetBackBuffer(0, 0, BackBufferMono, &back);
    device->SetDepthStencilSurface(ds);
    device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);  // marks nothing on the depth surface
    Rect corner{0, 0, 2, 2};
    // Only the 2 by 2 corner is cleared by the GPU. The later read therefore has to show both
    // sources at once: the new depth in the corner and the values written by the CPU elsewhere,
    // which must have reached the GPU before the clear.
    device->Clear(1, &corner, ClearZBuffer, 0, 0.5f, 0);
    ASSERT_EQ(ds->LockRect(&l, nullptr, LockReadOnly), Ok);
    auto depth = [&](int x, int y) {
        return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(l.bits) + y * l.pitch)[x];
    };
    EXPECT_EQ(depth(7, 7), 7 * 1000 + 7 * 7000);
    EXPECT_EQ(depth(3, 1), 3 * 1000 + 1 * 7000);
    // Half of 65535 is 32767.5, which may round either way, hence the tolerance of 1. The pixel
    // held 8000 before the clear.
    EXPECT_NEAR(depth(1, 1), 32768, 1);
    ds->UnlockRect();
    device->SetDepthStencilSurface(nullptr);
    back->Release();
    ds->Release();
}

// What each format's texels look like when sampled: 2 x 1 textures, read back as A8R8G8B8.
TEST_F(ResourceTest, EveryFormatSamplesAsDocumented) {
    // The bytes are in memory order, lowest byte first: 0x40, 0x80, 0xFF, 0x80 in FmtA8R8G8B8 is
    // the texel 0x80FF8040. The two wanted values are pixels 0 and 1 of the top row as read from
    // an FmtA8R8G8B8 target.
    struct Case {
        Format f;
        std::vector<uint8_t> bytes;  // the texture's level 0 (DXT: one block, 4 x 4)
        uint32_t want0, want1;
    };
    // The two end colours come first, 0xF800 (red) and 0x001F (blue), then one byte of 2-bit
    // indices for each row. 0x00 picks the first colour for all four texels, 0x55 the second. The
    // first colour is the larger number, which selects the opaque mode of the format.
    std::vector<uint8_t> dxt1 = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x55};  // row 0: red, row 3: blue
    // The first eight bytes hold 4 bits of alpha per texel. Only the top row is opaque, which is
    // enough because the checks for this format read pixels 0 and 1.
    std::vector<uint8_t> dxt3 = {0xFF, 0xFF, 0,    0,    0,    0,    0,    0,
                                 0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The alpha half gives two equal end values of 0x80 and indices of zero, so every texel has
    // alpha 0x80.
    std::vector<uint8_t> dxt5 = {0x80, 0x80, 0,    0,    0,    0,    0,    0,
                                 0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Narrow channels widen by repeating their bits: FmtA4R4G4B4 bytes 0x40, 0x8F form 0x8F40,
    // that is alpha 8, red F, green 4, blue 0, giving 0x88FF4400. Formats without alpha read as
    // opaque, the filler byte 0x12 in FmtX8R8G8B8 being ignored; FmtA8 reads as black; the
    // luminance formats repeat one value in red, green and blue.
    const Case cases[] = {
        {FmtA8R8G8B8, {0x40, 0x80, 0xFF, 0x80, 0, 0, 0, 0}, 0x80FF8040, 0x00000000},
        {FmtX8R8G8B8, {0x40, 0x80, 0xFF, 0x00, 0, 0, 0, 0x12}, 0xFFFF8040, 0xFF000000},
        {FmtR8G8B8, {0x40, 0x80, 0xFF, 0x00, 0xFF, 0x00}, 0xFFFF8040, 0xFF00FF00},
        {FmtR5G6B5, {0x00, 0xF8, 0xE0, 0x07}, 0xFFFF0000, 0xFF00FF00},
        {FmtX1R5G5B5, {0x00, 0x7C, 0x1F, 0x00}, 0xFFFF0000, 0xFF0000FF},
        {FmtA1R5G5B5, {0x1F, 0x00, 0x1F, 0x80}, 0x000000FF, 0xFF0000FF},
        {FmtA4R4G4B4, {0x40, 0x8F, 0x0F, 0xF0}, 0x88FF4400, 0xFF0000FF},
        {FmtA8, {0x80, 0xFF}, 0x80000000, 0xFF000000},
        {FmtL8, {0x80, 0x10}, 0xFF808080, 0xFF101010},
        {FmtA8L8, {0x80, 0x40, 0x20, 0xFF}, 0x40808080, 0xFF202020},
        {FmtDXT1, dxt1, 0xFFFF0000, 0xFFFF0000},
        {FmtDXT3, dxt3, 0xFFFF0000, 0xFFFF0000},
        {FmtDXT5, dxt5, 0x80FF0000, 0x80FF0000},
    };
    Surface* rt = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(8, 8, FmtA8R8G8B8, 0, 0, 1, &rt, nullptr), Ok);
    device->SetRenderTarget(0, rt);
    device->SetDepthStencilSurface(nullptr);
    device->SetRenderState(RsZEnable, ZbFalse);
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    for (const Case& c : cases) {
        bool dxt = IsCompressed(c.f);
        // A compressed texture needs a whole block, so those cases are 4 by 4 and the others 2 by
        // 1.
        uint32_t w = dxt ? 4 : 2, h = dxt ? 4 : 1;
        Texture* t = nullptr;
        ASSERT_EQ(device->CreateTexture(w, h, 1, 0, c.f, PoolManaged, &t, nullptr), Ok);
        LockedRect l{};
        ASSERT_EQ(t->LockRect(0, &l, nullptr, 0), Ok);
        // One copy without regard to the pitch is enough because every case has a single row of
        // texels or of blocks.
        std::memcpy(l.bits, c.bytes.data(), c.bytes.size());
        t->UnlockRect(0);
        device->SetTexture(0, t);
        // The clear colour equals none of the wanted values, so a quad that was not drawn cannot
        // pass.
        device->Clear(0, nullptr, ClearTarget, 0x12345678, 1.0f, 0);
        // The quad is as large as the texture, which puts one texel on each pixel.
        DrawQuad(0, 0, float(w), float(h), 0xFFFFFFFF);
        std::vector<uint32_t> px = ReadTarget();
        EXPECT_EQ(px[0], c.want0) << "format " << c.f << std::hex << " got " << px[0];
        EXPECT_EQ(px[1], c.want1) << "format " << c.f << std::hex << " got " << px[1];
        if (c.f == FmtDXT1) {
            // The target is 8 pixels wide, so this index is row 3, column 0, the row whose indices
            // pick blue.
            EXPECT_EQ(px[3 * 8], 0xFF0000FFu);
        }
        device->SetTexture(0, nullptr);
        t->Release();
    }
    Surface* back = nullptr;
    device->GetBackBuffer(0, 0, BackBufferMono, &back);
    // The back buffer is put back as the target before the temporary one is released, so later
    // drawing does not depend on a surface this test gave up.
    device->SetRenderTarget(0, back);
    back->Release();
    rt->Release();
}

TEST_F(ResourceTest, StretchRectCopiesAndScales) {
    Surface* a = nullptr;
    Surface* b = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(8, 8, FmtX8R8G8B8, 0, 0, 1, &a, nullptr), Ok);
    ASSERT_EQ(device->CreateRenderTarget(16, 16, FmtX8R8G8B8, 0, 0, 1, &b, nullptr), Ok);
    Rect tl{0, 0, 4, 4};
    device->ColorFill(a, nullptr, 0xFF0000FF);
    // Red covers the top left quarter and blue the rest, so pixels on either side of the corner at
    // (4, 4) show exactly where an edge lands after a copy.
    device->ColorFill(a, &tl, 0xFFFF0000);
    // Point scaling 8 x 8 onto 16 x 16: each pixel becomes 2 x 2.
    ASSERT_EQ(device->StretchRect(a, nullptr, b, nullptr, TexfPoint), Ok);
    LockedRect l{};
    ASSERT_EQ(b->LockRect(&l, nullptr, LockReadOnly), Ok);
    // The lambda refers to l rather than to a surface, so it reads whichever surface was locked
    // last: b here, and a after the overlapping copy.
    auto at = [&](int x, int y) {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.bits) + y * l.pitch)[x];
    };
    // Pixel (7, 7) comes from (3, 3), the last red one, and (8, 8) from (4, 4), the first blue
    // one. The mask drops the unused top byte.
    EXPECT_EQ(at(7, 7) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(at(8, 8) & 0xFFFFFF, 0x0000FFu);
    b->UnlockRect();
    // Overlapping rectangles of one surface copy correctly.
    Rect src{0, 0, 4, 4}, dst{2, 2, 6, 6};
    ASSERT_EQ(device->StretchRect(a, &src, a, &dst, TexfNone), Ok);
    ASSERT_EQ(a->LockRect(&l, nullptr, LockReadOnly), Ok);
    // Pixel (5, 5) was blue and now holds the copy of (3, 3); (6, 6) lies just outside the
    // exclusive edge of the destination and keeps its blue.
    EXPECT_EQ(at(5, 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(at(6, 6) & 0xFFFFFF, 0x0000FFu);
    a->UnlockRect();
    // Textures are sources, not destinations, unless they are render targets; rectangles must fit.
    Texture* t = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, FmtX8R8G8B8, PoolDefault, &t, nullptr), Ok);
    Surface* level = nullptr;
    t->GetSurfaceLevel(0, &level);
    EXPECT_EQ(device->StretchRect(a, nullptr, level, nullptr, TexfNone), ErrInvalidCall);
    // The same texture level that was refused as a destination is accepted as a source, here with
    // linear scaling from 8 by 8 to 16 by 16.
    EXPECT_EQ(device->StretchRect(level, nullptr, b, nullptr, TexfLinear), Ok);
    Rect big{0, 0, 9, 9};
    EXPECT_EQ(device->StretchRect(a, &big, b, nullptr, TexfNone), ErrInvalidCall);
    level->Release();
    t->Release();
    a->Release();
    b->Release();
}

TEST_F(ResourceTest, SystemMemoryCopies) {
    Surface* sys = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, FmtX8R8G8B8, PoolSystemMem, &sys, nullptr), Ok);
    LockedRect l{};
    sys->LockRect(&l, nullptr, 0);
    // The low byte holds the column in its upper digit and the row in its lower one, so a copied
    // pixel tells where it came from: 0x21 would be column 2, row 1.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.bits) + y * l.pitch)[x] =
                0xFF000000u | uint32_t(x * 16 + y);
    sys->UnlockRect();
    Surface* back = nullptr;
    device->GetBackBuffer(0, 0, BackBufferMono, &back);
    device->Clear(0, nullptr, ClearTarget, 0xFF808080, 1.0f, 0);
    // The 2 by 2 pixels from (1, 1) go to (10, 20). So 0x11 lands at (10, 20), 0x22 at (11, 21),
    // and (12, 22) is the first pixel past the copy and keeps the grey of the clear.
    Rect part{1, 1, 3, 3};
    Point at{10, 20};
    ASSERT_EQ(device->UpdateSurface(sys, &part, back, &at), Ok);
    EXPECT_EQ(Pixel(10, 20), 0xFF000011u);
    EXPECT_EQ(Pixel(11, 21), 0xFF000022u);
    EXPECT_EQ(Pixel(12, 22), 0xFF808080u);
    // The copy runs from system memory to the device only; with the surfaces exchanged it is
    // refused.
    EXPECT_EQ(device->UpdateSurface(back, nullptr, sys, nullptr), ErrInvalidCall);
    // GetRenderTargetData needs a system-memory surface of the same size and format.
    EXPECT_EQ(device->GetRenderTargetData(back, sys), ErrInvalidCall);
    back->Release();
    sys->Release();
    // UpdateTexture copies the matching levels.
    Texture* src = nullptr;
    Texture* dst = nullptr;
    // A level count of 0 asks for the full chain: 8, 4, 2 and 1 pixels, four levels. The
    // destination below has just 4 and 2.
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, FmtA8R8G8B8, PoolSystemMem, &src, nullptr), Ok);
    ASSERT_EQ(device->CreateTexture(4, 4, 2, 0, FmtA8R8G8B8, PoolDefault, &dst, nullptr), Ok);
    for (uint32_t lv = 0; lv < src->GetLevelCount(); ++lv) {
        SurfaceDesc d{};
        src->GetLevelDesc(lv, &d);
        src->LockRect(lv, &l, nullptr, 0);
        // Each level is filled with its own number. The texels are written as one run, which
        // relies on the pitch of these levels being exactly width * 4.
        for (uint32_t i = 0; i < d.width * d.height; ++i)
            static_cast<uint32_t*>(l.bits)[i] = 0xFF000000u + lv;
        src->UnlockRect(lv);
    }
    ASSERT_EQ(device->UpdateTexture(src, dst), Ok);
    dst->LockRect(1, &l, nullptr, LockReadOnly);
    // Levels are matched by size, not by number: the destination's level 1 is 2 by 2, the source's
    // level 2, hence the 2. Matching by number would give 1.
    EXPECT_EQ(static_cast<uint32_t*>(l.bits)[0], 0xFF000002u);
    dst->UnlockRect(1);
    EXPECT_EQ(device->UpdateTexture(dst, src), ErrInvalidCall);
    src->Release();
    dst->Release();
}

TEST_F(ResourceTest, CubeTextureFacesAreSampledByDirection) {
    CubeTexture* cube = MakeFaceCube();
    ASSERT_NE(cube, nullptr);
    device->SetTexture(0, cube);
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    device->SetRenderState(RsZEnable, ZbFalse);
    // The layout has to agree with the vertex format set below: a transformed position of four
    // floats, then a texture coordinate of three, with no colour between them.
    struct V {
        float x, y, z, rhw, u, v, w;
    };
    // One direction per face, in the order of the faces and of FaceColours. The long component
    // picks the face; the 0.1 on the others keeps the sample off the exact centre.
    const float dirs[6][3] = {{1, 0.1f, 0.1f},  {-1, 0.1f, 0.1f}, {0.1f, 1, 0.1f},
                              {0.1f, -1, 0.1f}, {0.1f, 0.1f, 1},  {0.1f, 0.1f, -1}};
    device->SetFVF(FvfXyzRhw | FvfTex1 | FvfTexCoordSize3(0));
    for (int f = 0; f < 6; ++f) {
        float x = float(f * 4);
        V v[4];
        // Each face gets a 4 by 4 block of pixels, face 2 for instance columns 8 to 11. The half
        // pixel shift puts the edges between pixel centres, so exactly those pixels are covered.
        const float pos[4][2] = {{x - 0.5f, -0.5f}, {x + 3.5f, -0.5f}, {x - 0.5f, 3.5f}, {x + 3.5f, 3.5f}};
        for (int i = 0; i < 4; ++i)
            v[i] = V{pos[i][0], pos[i][1], 0.5f, 1, dirs[f][0], dirs[f][1], dirs[f][2]};
        device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(V));
    }
    std::vector<uint32_t> px = ReadTarget();
    // With a target 64 pixels wide, this index is row 1, column f * 4 + 1, inside the block of its
    // face.
    for (int f = 0; f < 6; ++f) EXPECT_EQ(px[size_t(64 + f * 4 + 1)], FaceColours[f]) << "face " << f;
    Surface* face = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(CubeNegativeZ, 0, &face), Ok);
    Resource* container = nullptr;
    // The container comes back with a reference of its own, which is why it is released below.
    // Without that the count checked at the end would not reach zero.
    ASSERT_EQ(face->GetContainerTexture(&container), Ok);
    EXPECT_EQ(container, static_cast<Resource*>(cube));
    container->Release();
    face->Release();
    device->SetTexture(0, nullptr);
    EXPECT_EQ(cube->Release(), 0u);
}

TEST_F(ResourceTest, VertexAndIndexBuffers) {
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(TlVertex), UsageDynamic | UsageWriteOnly, TlFvf,
                                         PoolDefault, &vb, nullptr),
              Ok);
    VertexBufferDesc vd{};
    vb->GetDesc(&vd);
    EXPECT_EQ(vd.size, 8 * sizeof(TlVertex));
    EXPECT_EQ(vd.fvf, TlFvf);
    void* p = nullptr;
    // The offset equals the size of the buffer, so not even the 4 bytes asked for are left.
    EXPECT_EQ(vb->Lock(8 * sizeof(TlVertex), 4, &p, 0), ErrInvalidCall);
    // Two quads: the first written whole with discard, the second into the second half.
    auto quad = [](float x, uint32_t color, TlVertex* out) {
        out[0] = {x - 0.5f, -0.5f, 0.5f, 1, color, 0, 0};
        out[1] = {x + 3.5f, -0.5f, 0.5f, 1, color, 1, 0};
        out[2] = {x - 0.5f, 3.5f, 0.5f, 1, color, 0, 1};
        out[3] = {x + 3.5f, 3.5f, 0.5f, 1, color, 1, 1};
    };
    // Offset and size of 0 lock the whole buffer. Discard gives up the old contents, which is fine
    // here because nothing has been drawn from it yet.
    ASSERT_EQ(vb->Lock(0, 0, &p, LockDiscard), Ok);
    quad(0, 0xFFFF0000, static_cast<TlVertex*>(p));
    vb->Unlock();
    // LockNoOverwrite is a promise not to touch vertices that draws may still use, and the range
    // keeps it by starting at vertex 4. The pointer is to the start of that range, so the helper's
    // vertex 0 becomes vertex 4 of the buffer.
    ASSERT_EQ(vb->Lock(4 * sizeof(TlVertex), 4 * sizeof(TlVertex), &p, LockNoOverwrite), Ok);
    quad(8, 0xFF00FF00, static_cast<TlVertex*>(p));
    vb->Unlock();
    device->SetRenderState(RsZEnable, ZbFalse);
    device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
    device->SetFVF(TlFvf);
    ASSERT_EQ(device->SetStreamSource(0, vb, 0, sizeof(TlVertex)), Ok);
    ASSERT_EQ(device->DrawPrimitive(PtTriangleStrip, 0, 2), Ok);
    ASSERT_EQ(device->DrawPrimitive(PtTriangleStrip, 4, 2), Ok);
    EXPECT_EQ(Pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(Pixel(9, 1), 0xFF00FF00u);
    // Indexed lists with 16- and 32-bit indices and a base vertex.
    for (Format f : {FmtIndex16, FmtIndex32}) {
        IndexBuffer* ib = nullptr;
        // The size is that of six 32-bit indices; the 16-bit round uses only the first half.
        ASSERT_EQ(device->CreateIndexBuffer(6 * 4, 0, f, PoolManaged, &ib, nullptr), Ok);
        const uint32_t idx[6] = {0, 1, 2, 2, 1, 3};
        ib->Lock(0, 0, &p, 0);
        for (int i = 0; i < 6; ++i) {
            if (f == FmtIndex16)
                static_cast<uint16_t*>(p)[i] = uint16_t(idx[i]);
            else
                static_cast<uint32_t*>(p)[i] = idx[i];
        }
        ib->Unlock();
        device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
        device->SetIndices(ib);
        // The base vertex of 4 is added to each index, so indices 0 to 3 fetch vertices 4 to 7,
        // the green quad. Had the base been ignored, the red quad would appear at (1, 1), which is
        // checked to be black.
        ASSERT_EQ(device->DrawIndexedPrimitive(PtTriangleList, 4, 0, 4, 0, 2), Ok);
        EXPECT_EQ(Pixel(1, 1), 0xFF000000u);
        EXPECT_EQ(Pixel(10, 2), 0xFF00FF00u);
        device->SetIndices(nullptr);
        ib->Release();
    }
    // Reading a buffer back.
    ASSERT_EQ(vb->Lock(0, sizeof(TlVertex), &p, LockReadOnly), Ok);
    // The buffer was made write-only, yet a read-only lock still has to show what was written into
    // it.
    EXPECT_EQ(static_cast<TlVertex*>(p)->color, 0xFFFF0000u);
    vb->Unlock();
    device->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    IndexBuffer* bad = nullptr;
    EXPECT_EQ(device->CreateIndexBuffer(16, 0, FmtA8R8G8B8, PoolManaged, &bad, nullptr), ErrInvalidCall);
}

// No buffer, texture or draw the device hands the driver passes what the driver takes. A buffer,
// texture level or surface of more than 2 GiB is refused (the driver would take a larger buffer,
// then fault drawing from it) before any storage is made; a draw that would read past the
// buffers it draws from, or count more vertices than a GL draw takes, is refused before it
// reaches the driver.
TEST_F(ResourceTest, ResourcesAndDrawsPastTheDriversLimitsAreRefused) {
    const uint32_t past = uint32_t(MaxBufferBytes) + 16;
    VertexBuffer* vb = nullptr;
    EXPECT_EQ(device->CreateVertexBuffer(past, 0, TlFvf, PoolDefault, &vb, nullptr), ErrOutOfVideoMemory);
    // A refused creation must leave the caller's pointer null; the checks below ask the same of
    // the other kinds.
    EXPECT_EQ(vb, nullptr);
    IndexBuffer* ib = nullptr;
    EXPECT_EQ(device->CreateIndexBuffer(past, 0, FmtIndex32, PoolManaged, &ib, nullptr), ErrOutOfVideoMemory);
    EXPECT_EQ(ib, nullptr);
    // Texels of 16 bytes at the device's largest side: past 2 GiB in one level where that side is
    // 11 586 or more (16384 on llvmpipe), whichever pool holds them.
    Caps caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), Ok);
    const uint32_t side = caps.maxTextureWidth;
    // The product is taken in 64 bits because it would wrap in 32: 16384 * 16384 * 16 is exactly 2
    // to the power of 32. On a device with a smaller largest side, one level stays within the
    // limit and these checks are skipped.
    if (uint64_t(side) * side * 16 > MaxBufferBytes) {
        for (Pool pool : {PoolManaged, PoolDefault, PoolSystemMem, PoolScratch}) {
            Texture* t = nullptr;
            EXPECT_EQ(device->CreateTexture(side, side, 1, 0, FmtA32B32G32R32F, pool, &t, nullptr),
                      ErrOutOfVideoMemory)
                << pool;
            EXPECT_EQ(t, nullptr);
        }
        CubeTexture* cube = nullptr;
        EXPECT_EQ(device->CreateCubeTexture(side, 1, 0, FmtA32B32G32R32F, PoolManaged, &cube, nullptr),
                  ErrOutOfVideoMemory);
        Surface* s = nullptr;
        EXPECT_EQ(
            device->CreateOffscreenPlainSurface(side, side, FmtA32B32G32R32F, PoolSystemMem, &s, nullptr),
            ErrOutOfVideoMemory);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(
            device->CreateRenderTarget(side, side, FmtA32B32G32R32F, MultiSampleNone, 0, 0, &s, nullptr),
            ErrOutOfVideoMemory);
        EXPECT_EQ(s, nullptr);
    }
    // What the driver does take is made as before.
    Texture* small = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 64, 0, 0, FmtA32B32G32R32F, PoolManaged, &small, nullptr), Ok);
    small->Release();

    // Draws from a buffer of four vertices, first at offset 0, then one vertex in.
    ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(TlVertex), 0, TlFvf, PoolManaged, &vb, nullptr), Ok);
    device->SetFVF(TlFvf);
    ASSERT_EQ(device->SetStreamSource(0, vb, 0, sizeof(TlVertex)), Ok);
    // A strip of n triangles reads n + 2 vertices, so two triangles use all four.
    EXPECT_EQ(device->DrawPrimitive(PtTriangleStrip, 0, 2), Ok);
    EXPECT_EQ(device->DrawPrimitive(PtTriangleStrip, 1, 2), ErrInvalidCall);           // a fifth vertex
    EXPECT_EQ(device->DrawPrimitive(PtPointList, 0xFFFFFFF0u, 0x20), ErrInvalidCall);  // wraps in 32 bits
    // Three times this count is 6442450941, past the largest signed 32-bit value.
    EXPECT_EQ(device->DrawPrimitive(PtTriangleList, 0, 0x7FFFFFFF), ErrInvalidCall);   // no GLsizei
    ASSERT_EQ(device->SetStreamSource(0, vb, sizeof(TlVertex), sizeof(TlVertex)), Ok);
    // The stream now starts one vertex in, which leaves three. A strip of two triangles needs four
    // and is refused; the single triangle after it needs three and passes.
    EXPECT_EQ(device->DrawPrimitive(PtTriangleStrip, 0, 2), ErrInvalidCall);
    EXPECT_EQ(device->DrawPrimitive(PtTriangleList, 0, 1), Ok);
    // Indices from a start whose sum with the count wraps in 32 bits are past the index buffer.
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, FmtIndex16, PoolManaged, &ib, nullptr), Ok);
    device->SetIndices(ib);
    EXPECT_EQ(device->DrawIndexedPrimitive(PtTriangleList, 0, 0, 3, 0, 1), Ok);
    // The start plus three indices is 0x100000001. Cut to 32 bits that is 1, which would look like
    // a place inside the buffer's six indices.
    EXPECT_EQ(device->DrawIndexedPrimitive(PtTriangleList, 0, 0, 3, 0xFFFFFFFEu, 1), ErrInvalidCall);
    EXPECT_EQ(device->DrawIndexedPrimitive(PtTriangleList, 0, 0, 3, 0, 0x7FFFFFFF), ErrInvalidCall);
    device->SetIndices(nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    ib->Release();
    vb->Release();
    // From memory: more than one buffer holds is refused before a byte of it is read.
    const TlVertex one{};
    const uint16_t index = 0;
    // Memory holds just one vertex, so the count must be judged before anything is copied. The
    // last call of the test draws that one vertex, showing that the other arguments are
    // acceptable.
    EXPECT_EQ(device->DrawPrimitiveUP(PtPointList, 0x7FFFFFFF, &one, sizeof(TlVertex)), ErrInvalidCall);
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(PtPointList, 0, 0x7FFFFFFF, 1, &index, FmtIndex16, &one,
                                             sizeof(TlVertex)),
              ErrInvalidCall);
    EXPECT_EQ(device->DrawPrimitiveUP(PtPointList, 1, &one, sizeof(TlVertex)), Ok);
}

// A lock hands out the whole buffer's memory: what a program writes anywhere in it is drawn, also
// past the range it locked and after later locks of other ranges; a lock that may overwrite what
// earlier draws read leaves those draws as they were. Through each way the device keeps buffers:
// storage mapped for good (as it runs here), CPU copies, and mapped storage whose locks wait for
// the draws before them or move on to new storage (as on GLs that read buffers after the call).
TEST_F(ResourceTest, WritesAnywhereInALockedBufferAreDrawn) {
    struct PVertex {
        float x, y, z, rhw;
        uint32_t color;
    };
    constexpr uint32_t PFvf = FvfXyzRhw | FvfDiffuse;
    // The last vertex is number 65535, the highest a 16-bit index can name, and lies 1310700 bytes
    // past the start, far from the range the locks below ask for.
    constexpr uint32_t Vertices = 65536;
    for (const char* mode : {"", "copies", "tracked"}) {
        // The variable is set only while the device is made and removed straight after, so it does
        // not reach devices made later. States are set again below because each mode starts with a
        // new device.
        setenv("KORVO_GFX_BUFFERS", mode, 1);
        MakeDevice(64, 64, 64, 64);
        unsetenv("KORVO_GFX_BUFFERS");
        device->SetRenderState(RsZEnable, ZbFalse);
        device->SetRenderState(RsLighting, 0);
        device->SetFVF(PFvf);
        for (Pool pool : {PoolDefault, PoolManaged}) {
            const std::string what = std::string("buffers '") + mode + "', pool " + std::to_string(pool);
            VertexBuffer* vb = nullptr;
            ASSERT_EQ(device->CreateVertexBuffer(Vertices * sizeof(PVertex),
                                                 pool == PoolDefault ? uint32_t(UsageDynamic) : 0u, PFvf,
                                                 pool, &vb, nullptr),
                      Ok);
            device->SetStreamSource(0, vb, 0, sizeof(PVertex));
            auto point = [&](void* base, uint32_t n, float x, float y, uint32_t color) {
                static_cast<PVertex*>(base)[n] = {x, y, 0.5f, 1, color};
            };
            // Vertex 65535 written through a lock of vertex 0 alone, with each kind of lock.
            const struct {
                uint32_t flags;
                uint32_t color;
            } locks[] = {{0, 0xFFFF0000u}, {LockNoOverwrite, 0xFF00FF00u}, {LockDiscard, 0xFF0000FFu}};
            for (const auto& l : locks) {
                void* p = nullptr;
                // The lock asks for vertex 0 only, and the write goes to the last one. Each kind
                // of lock has its own colour, so a pixel left from the round before shows up as
                // the wrong colour.
                ASSERT_EQ(vb->Lock(0, sizeof(PVertex), &p, l.flags), Ok);
                point(p, Vertices - 1, 10, 10, l.color);
                vb->Unlock();
                device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
                ASSERT_EQ(device->DrawPrimitive(PtPointList, Vertices - 1, 1), Ok);
                EXPECT_EQ(Pixel(10, 10), l.color) << what << ", lock flags " << l.flags;
            }
            // A stray write stays when a later lock covers another range; a read-only lock sees it.
            void* p = nullptr;
            ASSERT_EQ(vb->Lock(0, sizeof(PVertex), &p, 0), Ok);
            point(p, 100, 20, 20, 0xFFFFFF00u);
            vb->Unlock();
            ASSERT_EQ(vb->Lock(50 * sizeof(PVertex), sizeof(PVertex), &p, LockNoOverwrite), Ok);
            // This pointer starts at vertex 50, so index 0 here is vertex 50 of the buffer. Vertex
            // 100, written by the lock before, lies outside this range too and must be kept.
            point(p, 0, 21, 20, 0xFFFFFFFFu);
            vb->Unlock();
            ASSERT_EQ(vb->Lock(0, 0, &p, LockReadOnly), Ok);
            EXPECT_EQ(static_cast<PVertex*>(p)[100].color, 0xFFFFFF00u) << what;
            vb->Unlock();
            device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
            device->DrawPrimitive(PtPointList, 100, 1);
            EXPECT_EQ(Pixel(20, 20), 0xFFFFFF00u) << what << ", written by an earlier lock";
            // Draws issued before a lock that overwrites what they read keep what they read.
            for (uint32_t flags : {0u, uint32_t(LockDiscard)}) {
                device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
                ASSERT_EQ(vb->Lock(0, 0, &p, 0), Ok);
                point(p, 5, 30, 30, 0xFFFF00FFu);
                vb->Unlock();
                device->DrawPrimitive(PtPointList, 5, 1);
                // The same vertex is overwritten while the draw before may still be waiting. No
                // pixel is read in between, since that would make the first draw finish early and
                // hide a buffer changed under it. Both points have to be in the target at the end.
                ASSERT_EQ(vb->Lock(5 * sizeof(PVertex), sizeof(PVertex), &p, flags), Ok);
                point(p, 0, 40, 40, 0xFF00FFFFu);
                vb->Unlock();
                device->DrawPrimitive(PtPointList, 5, 1);
                EXPECT_EQ(Pixel(30, 30), 0xFFFF00FFu) << what << ", the draw before, lock flags " << flags;
                EXPECT_EQ(Pixel(40, 40), 0xFF00FFFFu) << what << ", the draw after, lock flags " << flags;
            }
            // An index past a lock of the first index.
            IndexBuffer* ib = nullptr;
            ASSERT_EQ(device->CreateIndexBuffer(Vertices * 2, 0, FmtIndex16, pool, &ib, nullptr), Ok);
            ASSERT_EQ(ib->Lock(0, 2, &p, 0), Ok);
            // Two bytes were locked, and the last of the 65536 indices is written. It names vertex
            // 7, which the next lock places at (50, 50).
            static_cast<uint16_t*>(p)[Vertices - 1] = 7;
            ib->Unlock();
            ASSERT_EQ(vb->Lock(0, 0, &p, 0), Ok);
            point(p, 7, 50, 50, 0xFF808080u);
            vb->Unlock();
            device->SetIndices(ib);
            device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
            // The draw starts at the last index and takes one, so the entries never written are
            // not read. The vertex count of 8 makes the range reach index 7.
            ASSERT_EQ(device->DrawIndexedPrimitive(PtPointList, 0, 0, 8, Vertices - 1, 1), Ok);
            EXPECT_EQ(Pixel(50, 50), 0xFF808080u) << what << ", index past the lock";
            device->SetIndices(nullptr);
            device->SetStreamSource(0, nullptr, 0, 0);
            EXPECT_EQ(ib->Release(), 0u);
            EXPECT_EQ(vb->Release(), 0u);
        }
    }
    // The last device of the loop was made in the tracked mode; this one is made with the variable
    // removed.
    MakeDevice(64, 64, 64, 64);
}

TEST_F(ResourceTest, AutomaticMipMapsFollowLevelZero) {
    Texture* t = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 0, UsageAutoGenMipMap, FmtA8R8G8B8, PoolManaged, &t, nullptr), Ok);
    // The full chain was asked for, but with generated levels only level 0 is reported to the
    // program.
    EXPECT_EQ(t->GetLevelCount(), 1u);
    LockedRect l{};
    t->LockRect(0, &l, nullptr, 0);
    for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(l.bits)[i] = 0xFF00FF00;
    t->UnlockRect(0);
    device->SetTexture(0, t);
    device->SetSamplerState(0, SampMipFilter, TexfPoint);
    device->SetRenderState(RsZEnable, ZbFalse);
    device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
    // Four texels in each direction fall on one pixel, which selects the 1 by 1 level, two below
    // level 0. With point filtering between levels nothing of level 0 is mixed in, so green can
    // come only from a level generated after the unlock.
    DrawQuad(0, 0, 1, 1, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(0, 0), 0xFF00FF00u);
    device->SetTexture(0, nullptr);
    t->Release();
}

}  // namespace
}  // namespace korvo::gfx::test
