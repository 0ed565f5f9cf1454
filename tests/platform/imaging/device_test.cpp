// The device adapters on a real headless device: textures and cube textures from files with the
// device's format choice, the colour key, stored mip levels, copies between render targets and
// texture levels, filtering, and saving surfaces and textures.
#include <gtest/gtest.h>

#include "corpus.h"
#include "helpers.h"
#include "platform/imaging/device_images.h"
#include "support/device_fixture.h"
#include "support/support.h"

namespace korvo::imaging::test {
namespace {

using namespace gfx;

class ImagingDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(
            offscreen.Make({.title = "imaging test", .width = 64, .height = 64, .depthStencil = false}));
        device = offscreen.device;
        factory = offscreen.factory;
    }
    void TearDown() override {
        SetTextureCapsOverride(0);
        device = nullptr;
        factory = nullptr;
        EXPECT_EQ(offscreen.Release(), 0u);
    }
    // Pixels of one level of a texture (or face of a cube) as A8R8G8B8.
    std::vector<uint32_t> Pixels(gfx::Surface* s) {
        SurfaceDesc d{};
        s->GetDesc(&d);
        Texture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(d.width, d.height, 1, 0, FmtA8R8G8B8, PoolManaged, &t, nullptr), Ok);
        gfx::Surface* level = nullptr;
        t->GetSurfaceLevel(0, &level);
        EXPECT_EQ(LoadSurfaceFromSurface(level, nullptr, s, nullptr, FilterNone, 0), Ok)
            << LastDeviceImagingError();
        LockedRect l{};
        EXPECT_EQ(level->LockRect(&l, nullptr, LockReadOnly), Ok);
        std::vector<uint32_t> out(size_t(d.width) * d.height);
        for (uint32_t y = 0; y < d.height; ++y)
            std::memcpy(&out[y * d.width], static_cast<uint8_t*>(l.bits) + y * l.pitch, d.width * 4);
        level->UnlockRect();
        level->Release();
        t->Release();
        return out;
    }
    std::vector<uint32_t> LevelPixels(Texture* t, uint32_t level) {
        gfx::Surface* s = nullptr;
        EXPECT_EQ(t->GetSurfaceLevel(level, &s), Ok);
        auto p = Pixels(s);
        s->Release();
        return p;
    }

    korvo::test::OffscreenDevice offscreen;
    Factory* factory = nullptr;  // offscreen.factory
    Device* device = nullptr;    // offscreen.device
};

TEST_F(ImagingDevice, TexturesFromFilesInTheirOwnOrAnotherFormat) {
    const auto& png = CorpusEntry("png_rgba");
    Texture* t = nullptr;
    ImageInfo info;
    ASSERT_EQ(CreateTextureFromFileInMemoryEx(device, png.bytes, 0, 0, 0, 0, FmtUnknown, PoolManaged,
                                              FilterDefault, FilterDefault, 0, &info, &t),
              Ok)
        << LastDeviceImagingError();
    EXPECT_EQ(info.width, 13);
    EXPECT_EQ(t->GetLevelCount(), 4u);
    SurfaceDesc d{};
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.format, FmtA8R8G8B8);
    EXPECT_EQ(d.width, 13u);
    EXPECT_EQ(ComparePixels(LevelPixels(t, 0), png.expected, 13, 0), "");
    t->GetLevelDesc(1, &d);
    EXPECT_EQ(d.width, 6u);
    t->Release();

    // A 24-bit picture kept in its own format gets the nearest format the device takes.
    const auto& bmp = CorpusEntry("bmp_24");
    ASSERT_EQ(
        CreateTextureFromFileInMemoryEx(device, bmp.bytes, SizeDefaultNonPow2, SizeDefaultNonPow2, 1, 0,
                                        FmtUnknown, PoolManaged, FilterPoint, FilterDefault, 0, nullptr, &t),
        Ok)
        << LastDeviceImagingError();
    t->GetLevelDesc(0, &d);
    DisplayMode mode{};
    device->GetDisplayMode(0, &mode);
    EXPECT_EQ(factory->CheckDeviceFormat(0, DevTypeHal, mode.format, 0, RtypeTexture, d.format), Ok);
    EXPECT_EQ(ComparePixels(LevelPixels(t, 0), bmp.expected, 13, 0), "");
    t->Release();

    // Rounded up to powers of two on request, and into another format with the colour key.
    const uint32_t key = PaletteColour(0);
    const auto& pal = CorpusEntry("bmp_p8");
    ASSERT_EQ(CreateTextureFromFileInMemoryEx(device, pal.bytes, SizeDefault, SizeDefault, 1, 0, FmtA8R8G8B8,
                                              PoolManaged, FilterNone, FilterDefault, key, nullptr, &t),
              Ok);
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.width, 16u);
    EXPECT_EQ(d.height, 8u);
    auto px = LevelPixels(t, 0);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            uint32_t want = pal.expected[y * 13 + x];
            EXPECT_EQ(px[y * 16 + x], want == key ? 0u : want);
        }
    EXPECT_EQ(px[15], 0u);  // outside the picture: transparent black
    t->Release();

    // An opaque picture into an A8R8G8B8 texture with a full chain: the top level converted on its
    // way into the texture, the smaller ones as the CPU-side load makes them.
    ASSERT_EQ(
        CreateTextureFromFileInMemoryEx(device, bmp.bytes, SizeDefaultNonPow2, SizeDefaultNonPow2, 0, 0,
                                        FmtA8R8G8B8, PoolManaged, FilterNone, FilterDefault, 0, nullptr, &t),
        Ok)
        << LastDeviceImagingError();
    ASSERT_EQ(t->GetLevelCount(), 4u);
    Image cpu;
    ASSERT_TRUE(CreateImageFromMemory(bmp.bytes, {.format = FmtA8R8G8B8, .filter = FilterNone}, &cpu).ok());
    ASSERT_EQ(cpu.levels, 4);
    EXPECT_EQ(ComparePixels(LevelPixels(t, 0), bmp.expected, 13, 0), "");
    for (uint32_t l = 0; l < 4; ++l)
        EXPECT_EQ(ComparePixels(LevelPixels(t, l), ToArgb(cpu.At(0, int(l))), cpu.At(0, int(l)).width, 0), "")
            << "level " << l;
    t->Release();

    // Stored DXT levels go to the device as they are.
    const auto& dxt = CorpusEntry("dds_dxt1_mips");
    ASSERT_EQ(CreateTextureFromFileInMemoryEx(device, dxt.bytes, 0, 0, FromFile, 0, FmtUnknown, PoolManaged,
                                              FilterDefault, FilterDefault, 0, &info, &t),
              Ok);
    EXPECT_EQ(t->GetLevelCount(), 5u);
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.format, FmtDXT1);
    EXPECT_EQ(ComparePixels(LevelPixels(t, 0), dxt.expected, 16, 0), "");
    t->Release();

    // Files that are no pictures, and missing files, fail with a reason.
    std::vector<uint8_t> junk(100, 0x42);
    EXPECT_EQ(CreateTextureFromFileInMemoryEx(device, junk, 0, 0, 0, 0, FmtUnknown, PoolManaged,
                                              FilterDefault, FilterDefault, 0, nullptr, &t),
              ErrInvalidData);
    EXPECT_EQ(t, nullptr);
    EXPECT_FALSE(LastDeviceImagingError().empty());
    EXPECT_EQ(CreateTextureFromFileEx(device, "/nonexistent/x.png", 0, 0, 0, 0, FmtUnknown, PoolManaged,
                                      FilterDefault, FilterDefault, 0, nullptr, &t),
              ErrNotFound);
}

TEST_F(ImagingDevice, CubeTexturesAndFiltering) {
    korvo::test::ScratchFolder dir;
    const auto& cube = CorpusEntry("dds_cube_mips");
    dir.Write("cube.dds", std::string(cube.bytes.begin(), cube.bytes.end()));
    CubeTexture* c = nullptr;
    ASSERT_EQ(CreateCubeTextureFromFileEx(device, dir.File("cube.dds"), 0, FromFile, 0, FmtUnknown,
                                          PoolManaged, FilterDefault, FilterDefault, 0, nullptr, &c),
              Ok)
        << LastDeviceImagingError();
    EXPECT_EQ(c->GetLevelCount(), 2u);
    gfx::Surface* face = nullptr;
    ASSERT_EQ(c->GetCubeMapSurface(CubeNegativeY, 1, &face), Ok);
    auto px = Pixels(face);
    face->Release();
    EXPECT_EQ(px[0], PatternPixel(9, 7));
    // A saved cube comes back face by face.
    ASSERT_EQ(SaveTextureToFile(dir.File("again.dds"), FileDds, c), Ok) << LastDeviceImagingError();
    Image img;
    ASSERT_TRUE(
        CreateImageFromFile(dir.File("again.dds"), ImageLoadOptions{.mipLevels = 2, .cube = true}, &img)
            .ok());
    Image original;
    ASSERT_TRUE(DecodeImage(cube.bytes, &original).ok());
    for (size_t i = 0; i < original.surfaces.size(); ++i)
        EXPECT_EQ(img.surfaces[i].bytes, original.surfaces[i].bytes);
    c->Release();

    // Filtering remakes the smaller levels from the top one.
    Texture* t = nullptr;
    ASSERT_EQ(CreateTexture(device, 4, 2, 0, 0, FmtA8R8G8B8, PoolManaged, &t), Ok);
    EXPECT_EQ(t->GetLevelCount(), 3u);
    LockedRect l{};
    ASSERT_EQ(t->LockRect(0, &l, nullptr, 0), Ok);
    uint32_t top[8] = {0xFF000000u, 0xFF040404u, 0xFF808080u, 0xFF909090u,
                       0xFF080808u, 0xFF0C0C0Cu, 0xFFA0A0A0u, 0xFFB0B0B0u};
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(l.bits) + y * l.pitch, top + y * 4, 16);
    t->UnlockRect(0);
    ASSERT_EQ(FilterTexture(t, 0, FilterBox), Ok);
    EXPECT_EQ(LevelPixels(t, 1), (std::vector<uint32_t>{0xFF060606u, 0xFF989898u}));
    EXPECT_EQ(LevelPixels(t, 2), (std::vector<uint32_t>{0xFF4F4F4Fu}));
    t->Release();
}

TEST_F(ImagingDevice, CopiesThroughRenderTargetsAndSaves) {
    // A render target that cannot be locked is written and read through the device.
    gfx::Surface* rt = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(13, 7, FmtA8R8G8B8, 0, 0, 0, &rt, nullptr), Ok);
    const auto& png = CorpusEntry("png_rgba");
    ImageInfo info;
    ASSERT_EQ(LoadSurfaceFromFileInMemory(rt, nullptr, png.bytes, nullptr, FilterNone, 0, &info), Ok)
        << LastDeviceImagingError();
    EXPECT_EQ(info.fileFormat, FilePng);
    EXPECT_EQ(ComparePixels(Pixels(rt), png.expected, 13, 0), "");
    // A surface loaded from itself, moved by a rectangle.
    gfx::Rect from{0, 0, 4, 4}, to{5, 2, 9, 6};
    ASSERT_EQ(LoadSurfaceFromSurface(rt, &to, rt, &from, FilterNone, 0), Ok);
    auto moved = Pixels(rt);
    EXPECT_EQ(moved[3 * 13 + 6], PatternPixel(1, 1));
    EXPECT_EQ(moved[0], PatternPixel(0, 0));
    // Saving a rectangle of it.
    korvo::test::ScratchFolder dir;
    gfx::Rect part{1, 1, 6, 5};
    ASSERT_EQ(SaveSurfaceToFile(dir.File("part.bmp"), FileBmp, rt, &part), Ok) << LastDeviceImagingError();
    ASSERT_TRUE(GetImageInfoFromFile(dir.File("part.bmp"), &info).ok());
    EXPECT_EQ(info.width, 5);
    EXPECT_EQ(info.height, 4);
    EXPECT_EQ(info.format, FmtA8R8G8B8);
    // The back buffer as a source.
    gfx::Surface* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, BackBufferMono, &back), Ok);
    ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF336699u), Ok);
    Texture* t = nullptr;
    ASSERT_EQ(CreateTexture(device, 8, 8, 1, 0, FmtR5G6B5, PoolManaged, &t), Ok);
    gfx::Surface* level = nullptr;
    t->GetSurfaceLevel(0, &level);
    ASSERT_EQ(LoadSurfaceFromSurface(level, nullptr, back, nullptr, FilterDefault, 0), Ok)
        << LastDeviceImagingError();
    EXPECT_LE(ChannelDifference(Pixels(level)[9], 0xFF336699u), 4);
    // Rectangles outside a surface are refused.
    gfx::Rect outside{0, 0, 20, 20};
    EXPECT_NE(LoadSurfaceFromSurface(level, &outside, back, nullptr, FilterNone, 0), Ok);
    level->Release();
    t->Release();
    back->Release();
    rt->Release();
}

TEST_F(ImagingDevice, RequirementsFollowTheDevice) {
    uint32_t w = 300, h = 200, levels = 0;
    Format f = FmtR8G8B8;
    ASSERT_EQ(CheckTextureRequirements(device, &w, &h, &levels, 0, &f, PoolManaged), Ok);
    Caps caps{};
    device->GetDeviceCaps(&caps);
    bool pow2 = caps.textureCaps & TextureCapsPow2;
    EXPECT_EQ(w, pow2 ? 512u : 300u);
    EXPECT_EQ(h, pow2 ? 256u : 200u);
    EXPECT_EQ(levels, uint32_t(FullMipCount(int(w), int(h))));
    DisplayMode mode{};
    device->GetDisplayMode(0, &mode);
    EXPECT_EQ(factory->CheckDeviceFormat(0, DevTypeHal, mode.format, 0, RtypeTexture, f), Ok);
    w = 100000;
    ASSERT_EQ(CheckTextureRequirements(device, &w, nullptr, nullptr, 0, nullptr, PoolManaged), Ok);
    EXPECT_EQ(w, caps.maxTextureWidth);
    // No format can be a depth-stencil texture.
    f = FmtD24S8;
    EXPECT_NE(CheckTextureRequirements(device, nullptr, nullptr, nullptr, UsageDepthStencil, &f, PoolDefault),
              Ok);
}

// The size rules under the texture caps a device may report (added through the caps override).
TEST_F(ImagingDevice, RequirementsFollowTheTextureCaps) {
    constexpr uint32_t SquareOnly = 0x20, NonPow2Conditional = 0x100, CubeMapPow2 = 0x20000;
    const struct {
        uint32_t caps;
        bool cube;
        uint32_t width, height, levels;
        uint32_t wantWidth, wantHeight, wantLevels;
    } cases[] = {
        {0, false, 300, 200, 0, 300, 200, 9},
        {TextureCapsPow2, false, 300, 200, 0, 512, 256, 10},
        {TextureCapsPow2, false, 300, 200, 1, 512, 256, 1},
        // Conditional support keeps the size of a single level only.
        {TextureCapsPow2 | NonPow2Conditional, false, 300, 200, 1, 300, 200, 1},
        {TextureCapsPow2 | NonPow2Conditional, false, 300, 200, 2, 512, 256, 2},
        {SquareOnly, false, 300, 200, 1, 300, 300, 1},
        // Cube textures read only their own power-of-two bit.
        {TextureCapsPow2, true, 300, 300, 0, 300, 300, 9},
        {CubeMapPow2, true, 300, 300, 0, 512, 512, 10},
        {CubeMapPow2, false, 300, 200, 0, 300, 200, 9},
    };
    for (const auto& c : cases) {
        SetTextureCapsOverride(c.caps);
        uint32_t w = c.width, h = c.height, levels = c.levels;
        Format f = FmtA8R8G8B8;
        if (c.cube) {
            ASSERT_EQ(CheckCubeTextureRequirements(device, &w, &levels, 0, &f, PoolManaged), Ok);
            h = w;
        } else {
            ASSERT_EQ(CheckTextureRequirements(device, &w, &h, &levels, 0, &f, PoolManaged), Ok);
        }
        EXPECT_EQ(w, c.wantWidth) << c.caps << (c.cube ? " cube" : "");
        EXPECT_EQ(h, c.wantHeight) << c.caps << (c.cube ? " cube" : "");
        EXPECT_EQ(levels, c.wantLevels) << c.caps << (c.cube ? " cube" : "");
    }
    // Made textures have the adjusted size.
    SetTextureCapsOverride(TextureCapsPow2);
    Texture* t = nullptr;
    ASSERT_EQ(CreateTexture(device, 300, 200, 1, 0, FmtA8R8G8B8, PoolManaged, &t), Ok);
    SetTextureCapsOverride(0);
    SurfaceDesc d{};
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.width, 512u);
    EXPECT_EQ(d.height, 256u);
    t->Release();
    // A format with no near one the device takes becomes A8R8G8B8.
    Format f = FmtL6V5U5;
    ASSERT_EQ(CheckTextureRequirements(device, nullptr, nullptr, nullptr, 0, &f, PoolManaged), Ok);
    EXPECT_EQ(f, FmtA8R8G8B8);
}

// CPU-side pictures into texture levels and back: rectangles, the rest of a level kept, locks,
// and read-back of render targets.
TEST_F(ImagingDevice, LevelsLoadAndReadThroughCpuSurfaces) {
    Texture* t = nullptr;
    ASSERT_EQ(CreateTexture(device, 8, 4, 2, 0, FmtA8R8G8B8, PoolManaged, &t), Ok);
    std::vector<uint32_t> red(32, 0xFFFF0000u), blue(4, 0xFF0000FFu);
    Surface redSurface = MakeSurface(FmtA8R8G8B8, 8, 4, red),
            blueSurface = MakeSurface(FmtR5G6B5, 2, 2, blue);
    ASSERT_EQ(LoadSurfaceFromMemory(LevelSurface(t, 0), nullptr, redSurface.View(), nullptr, FilterNone, 0),
              Ok);
    // A converted 2 x 2 picture into a rectangle: the rest of the level keeps its pixels.
    const gfx::Rect to{4, 1, 6, 3};
    ASSERT_EQ(LoadSurfaceFromMemory(LevelSurface(t, 0), &to, blueSurface.View(), nullptr, FilterNone, 0), Ok);
    auto px = LevelPixels(t, 0);
    EXPECT_EQ(px[1 * 8 + 4], 0xFF0000FFu);
    EXPECT_EQ(px[2 * 8 + 5], 0xFF0000FFu);
    EXPECT_EQ(px[1 * 8 + 3], 0xFFFF0000u);
    EXPECT_EQ(px[3 * 8 + 4], 0xFFFF0000u);
    // A rectangle read back in the level's own format.
    Surface part;
    const gfx::Rect area{3, 1, 6, 2};
    ASSERT_EQ(ReadSurface(LevelSurface(t, 0), &area, &part), Ok);
    EXPECT_EQ(part.width, 3);
    EXPECT_EQ(part.height, 1);
    EXPECT_EQ(ToArgb(part), (std::vector<uint32_t>{0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu}));
    {
        // A lock sees the level; a second lock of the locked level is refused.
        SurfaceLock lock(LevelSurface(t, 1), nullptr, 0);
        ASSERT_TRUE(lock.ok());
        EXPECT_EQ(lock.view.width, 4);
        EXPECT_EQ(lock.view.height, 2);
        std::memset(lock.view.bits, 0x7F, 4);
        EXPECT_FALSE(SurfaceLock(LevelSurface(t, 1), nullptr, LockReadOnly).ok());
    }
    EXPECT_EQ(LevelPixels(t, 1)[0], 0x7F7F7F7Fu);
    EXPECT_EQ(LevelSurface(t, 2).get(), nullptr);
    EXPECT_NE(ReadSurface(LevelSurface(t, 2), nullptr, &part), Ok);
    t->Release();

    // A render target, which cannot be locked, is read back through the device.
    gfx::Surface* rt = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(8, 8, FmtX8R8G8B8, 0, 0, 0, &rt, nullptr), Ok);
    EXPECT_FALSE(SurfaceLock(rt, nullptr, LockReadOnly).ok());
    const gfx::Rect fill{2, 2, 4, 4};
    ASSERT_EQ(device->ColorFill(rt, nullptr, 0xFF000000u), Ok);
    ASSERT_EQ(device->ColorFill(rt, &fill, 0xFF00FF00u), Ok);
    const gfx::Rect corner{1, 1, 3, 3};
    ASSERT_EQ(ReadSurface(rt, &corner, &part), Ok) << LastDeviceImagingError();
    EXPECT_EQ(part.format, FmtX8R8G8B8);
    auto rgb = ToArgb(part);
    ASSERT_EQ(rgb.size(), 4u);
    EXPECT_EQ(rgb[0] & 0xFFFFFFu, 0u);
    EXPECT_EQ(rgb[3] & 0xFFFFFFu, 0x00FF00u);
    rt->Release();
}

}  // namespace
}  // namespace korvo::imaging::test
