// Conversion between every target format, the colour key, the none, point, linear, triangle
// and box filters, destination rectangles, mip chains, whole-image loads, and DXT within its
// error bound.
#include <gtest/gtest.h>

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "corpus.h"
#include "helpers.h"

namespace korvo::imaging::test {
namespace {

using namespace gfx;

std::vector<uint32_t> PatternGrid(int w, int h) {
    std::vector<uint32_t> p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.push_back(PatternPixel(x, y));
    return p;
}

// What one 8-bit channel becomes after a round trip through `bits` bits: round to the nearest
// of 2^bits levels, expand back by rounding.
uint32_t Quantise(uint32_t c, int bits) {
    if (bits == 0) return 0;
    uint32_t max = (1u << bits) - 1;
    uint32_t q = (c * max + 127) / 255;
    return (q * 255 + max / 2) / max;
}

TEST(ImagingConvert, EveryTargetFormatRoundTripsByItsPrecision) {
    struct Case {
        uint32_t format;
        int r, g, b, a;  // bits per channel; a = -1: none (reads 255)
        bool luminance;
    } cases[] = {
        {FmtA8R8G8B8, 8, 8, 8, 8, false},
        {FmtX8R8G8B8, 8, 8, 8, -1, false},
        {FmtR8G8B8, 8, 8, 8, -1, false},
        {FmtR5G6B5, 5, 6, 5, -1, false},
        {FmtX1R5G5B5, 5, 5, 5, -1, false},
        {FmtA1R5G5B5, 5, 5, 5, 1, false},
        {FmtA4R4G4B4, 4, 4, 4, 4, false},
        {FmtX4R4G4B4, 4, 4, 4, -1, false},
        {FmtR3G3B2, 3, 3, 2, -1, false},
        {FmtA8R3G3B2, 3, 3, 2, 8, false},
        {FmtA8, 0, 0, 0, 8, false},
        {FmtL8, 8, 0, 0, -1, true},
        {FmtA8L8, 8, 0, 0, 8, true},
        {FmtA4L4, 4, 0, 0, 4, true},
        {FmtA8B8G8R8, 8, 8, 8, 8, false},
        {FmtX8B8G8R8, 8, 8, 8, -1, false},
        {FmtA2R10G10B10, 10, 10, 10, 2, false},
        {FmtA2B10G10R10, 10, 10, 10, 2, false},
    };
    const int w = 9, h = 5;
    auto src = PatternGrid(w, h);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_TRUE(IsConvertibleFormat(c.format));
        Surface s = MakeSurface(c.format, w, h, src);
        EXPECT_EQ(s.format, c.format);
        EXPECT_EQ(s.bytes.size(), size_t(w) * h * (FormatBits(c.format) / 8));
        std::vector<uint32_t> want;
        for (uint32_t p : src) {
            uint32_t a = c.a < 0 ? 255 : Quantise(p >> 24, c.a);
            uint32_t r, g, b;
            if (c.luminance) {
                // Rec. 709 weights.
                double y = 0.2126 * ((p >> 16) & 0xFF) + 0.7152 * ((p >> 8) & 0xFF) + 0.0722 * (p & 0xFF);
                r = g = b = Quantise(uint32_t(std::lround(y)), c.r);
            } else {
                r = Quantise((p >> 16) & 0xFF, c.r), g = Quantise((p >> 8) & 0xFF, c.g),
                b = Quantise(p & 0xFF, c.b);
            }
            want.push_back(a << 24 | r << 16 | g << 8 | b);
        }
        EXPECT_EQ(ComparePixels(ToArgb(s), want, w, c.luminance ? 1 : 0), "");
    }
    EXPECT_FALSE(IsConvertibleFormat(FmtA16B16G16R16));
    EXPECT_FALSE(IsConvertibleFormat(FmtD24S8));
    Surface out;
    Surface s = MakeSurface(FmtA8R8G8B8, 2, 2, {1, 2, 3, 4});
    EXPECT_FALSE(ConvertSurface(s.View(), FmtD24S8, &out).ok());
}

TEST(ImagingConvert, ColourKeyMakesMatchingPixelsTransparentBlack) {
    // Opaque black keyed out of a picture without alpha, magenta out of a 16-bit one.
    std::vector<uint32_t> px = {0xFF000000u, 0xFF102030u, 0xFFFF00FFu, 0xFF000000u, 0x00000000u, 0xFF000001u};
    Surface x8 = MakeSurface(FmtX8R8G8B8, 3, 2, px);
    Surface dst;
    dst.Allocate(FmtA8R8G8B8, 3, 2);
    ASSERT_TRUE(
        LoadSurfaceFromSurface(dst.View(), nullptr, x8.View(), nullptr, FilterNone, 0xFF000000u).ok());
    // The transparent input pixel reads as opaque black in a format without alpha, so it is keyed too.
    EXPECT_EQ(ToArgb(dst), (std::vector<uint32_t>{0, 0xFF102030u, 0xFFFF00FFu, 0, 0, 0xFF000001u}));
    Surface r565 = MakeSurface(FmtR5G6B5, 3, 2, px);
    ASSERT_TRUE(
        LoadSurfaceFromSurface(dst.View(), nullptr, r565.View(), nullptr, FilterPoint, 0xFFFF00FFu).ok());
    EXPECT_EQ(ToArgb(dst)[2], 0u);
    EXPECT_EQ(ToArgb(dst)[0], 0xFF000000u);
    // Without a key nothing is changed; a key that needs alpha only matches that alpha.
    Surface a8 = MakeSurface(FmtA8R8G8B8, 3, 2, px);
    ASSERT_TRUE(LoadSurfaceFromSurface(dst.View(), nullptr, a8.View(), nullptr, FilterNone, 0).ok());
    EXPECT_EQ(ToArgb(dst), px);
    ASSERT_TRUE(
        LoadSurfaceFromSurface(dst.View(), nullptr, a8.View(), nullptr, FilterNone, 0xFF000000u).ok());
    EXPECT_EQ(ToArgb(dst)[4], 0u);
    EXPECT_EQ(ToArgb(dst)[5], 0xFF000001u);
    // Keyed pixels are cut before filtering: a 2:1 box of key and white gives half-transparent grey.
    Surface two = MakeSurface(FmtX8R8G8B8, 2, 1, {0xFF000000u, 0xFFFFFFFFu});
    Surface one;
    one.Allocate(FmtA8R8G8B8, 1, 1);
    ASSERT_TRUE(
        LoadSurfaceFromSurface(one.View(), nullptr, two.View(), nullptr, FilterBox, 0xFF000000u).ok());
    EXPECT_EQ(ToArgb(one)[0], 0x80808080u);
}

// One grey channel in, one out, through a filter.
std::vector<int> Filter1D(const std::vector<int>& in, int outWidth, uint32_t filter) {
    std::vector<uint32_t> px;
    for (int v : in) px.push_back(0xFF000000u | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v));
    Surface src = MakeSurface(FmtA8R8G8B8, int(in.size()), 1, px);
    Surface dst;
    dst.Allocate(FmtA8R8G8B8, outWidth, 1);
    Status s = LoadSurfaceFromSurface(dst.View(), nullptr, src.View(), nullptr, filter, 0);
    EXPECT_TRUE(s.ok()) << s.error;
    std::vector<int> out;
    for (uint32_t p : ToArgb(dst)) out.push_back(int(p & 0xFF));
    return out;
}

TEST(ImagingConvert, FiltersScaleByTheirRules) {
    struct Case {
        const char* what;
        std::vector<int> in;
        int outWidth;
        uint32_t filter;
        std::vector<int> expected;
    } cases[] = {
        {"point enlarges by repeating", {10, 20}, 4, FilterPoint, {10, 10, 20, 20}},
        {"point reduces by picking centres", {10, 20, 30, 40, 50, 60}, 3, FilterPoint, {20, 40, 60}},
        {"box averages pairs", {10, 20, 30, 50, 100, 200}, 3, FilterBox, {15, 40, 150}},
        {"box over a third", {0, 30, 60, 90, 120, 150}, 2, FilterBox, {30, 120}},
        {"linear enlarges between centres", {0, 100}, 4, FilterLinear, {0, 25, 75, 100}},
        // A tent as wide as the footprint reproduces a ramp away from the edges.
        // Edges repeat the outermost pixel.
        {"triangle keeps a ramp", {0, 32, 64, 96, 128, 160, 192, 224}, 4, FilterTriangle, {20, 80, 144, 204}},
        {"triangle keeps flat areas flat", {77, 77, 77, 77, 77}, 2, FilterTriangle, {77, 77}},
        {"default filter is the triangle",
         {0, 32, 64, 96, 128, 160, 192, 224},
         4,
         FilterDefault,
         {20, 80, 144, 204}},
        {"none copies the corner", {5, 6, 7}, 2, FilterNone, {5, 6}},
    };
    for (const Case& c : cases) EXPECT_EQ(Filter1D(c.in, c.outWidth, c.filter), c.expected) << c.what;
    // No scaling into a larger rectangle: the rest is transparent black.
    Surface src = MakeSurface(FmtA8R8G8B8, 2, 1, {0xFF112233u, 0xFF445566u});
    Surface dst = MakeSurface(FmtA8R8G8B8, 3, 2, std::vector<uint32_t>(6, 0xFFFFFFFFu));
    ASSERT_TRUE(LoadSurfaceFromSurface(dst.View(), nullptr, src.View(), nullptr, FilterNone, 0).ok());
    EXPECT_EQ(ToArgb(dst), (std::vector<uint32_t>{0xFF112233u, 0xFF445566u, 0, 0, 0, 0}));
}

TEST(ImagingConvert, RectanglesPlaceAndCutPictures) {
    auto pattern = PatternGrid(8, 6);
    Surface src = MakeSurface(FmtA8R8G8B8, 8, 6, pattern);
    Surface dst = MakeSurface(FmtX8R8G8B8, 10, 10, std::vector<uint32_t>(100, 0xFF0000FFu));
    Rect from{2, 1, 6, 4}, to{5, 6, 9, 9};
    ASSERT_TRUE(LoadSurfaceFromSurface(dst.View(), &to, src.View(), &from, FilterPoint, 0).ok());
    auto got = ToArgb(dst);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            bool inside = x >= 5 && x < 9 && y >= 6 && y < 9;
            uint32_t want = inside ? PatternPixel(x - 5 + 2, y - 6 + 1) | 0xFF000000u : 0xFF0000FFu;
            EXPECT_EQ(got[y * 10 + x], want) << x << "," << y;
        }
    // A surface loaded from itself, the rectangles overlapping, reads the picture as it was
    // before the load, with and without a key and a change of format on the way.
    for (uint32_t key : {0u, PatternPixel(1, 1) | 0xFF000000u}) {
        Surface self = MakeSurface(FmtX8R8G8B8, 8, 6, pattern);
        const auto before = ToArgb(self);
        Rect a{0, 0, 6, 4}, b{1, 1, 7, 5};
        ASSERT_TRUE(LoadSurfaceFromSurface(self.View(), &b, self.View(), &a, FilterNone, key).ok());
        auto after = ToArgb(self);
        for (int y = 1; y < 5; ++y)
            for (int x = 1; x < 7; ++x) {
                const uint32_t was = before[(y - 1) * 8 + (x - 1)];
                EXPECT_EQ(after[y * 8 + x], was == key ? 0xFF000000u : was)
                    << x << "," << y << " key " << key;
            }
    }

    // Rectangles outside either surface are refused.
    Rect bad{0, 0, 11, 2}, empty{3, 3, 3, 5};
    EXPECT_FALSE(LoadSurfaceFromSurface(dst.View(), &bad, src.View(), nullptr, FilterPoint, 0).ok());
    EXPECT_FALSE(LoadSurfaceFromSurface(dst.View(), nullptr, src.View(), &bad, FilterPoint, 0).ok());
    EXPECT_FALSE(LoadSurfaceFromSurface(dst.View(), &empty, src.View(), nullptr, FilterPoint, 0).ok());
    EXPECT_FALSE(LoadSurfaceFromSurface(SurfaceView{}, nullptr, src.View(), nullptr, FilterPoint, 0).ok());
}

TEST(ImagingConvert, MipChainsHalveWithTheBoxFilter) {
    // 4 x 2: level 1 averages each 2 x 2 block, level 2 the two halves.
    std::vector<uint32_t> px = {0xFF000000u, 0xFF040404u, 0xFF808080u, 0xFF909090u,
                                0xFF080808u, 0xFF0C0C0Cu, 0xFFA0A0A0u, 0xFFB0B0B0u};
    Image img;
    ASSERT_TRUE(img.Allocate(FmtA8R8G8B8, 4, 2, 0, false));
    ASSERT_EQ(img.levels, 3);
    std::memcpy(img.At(0, 0).bytes.data(), px.data(), 32);
    ASSERT_TRUE(FilterMipChain(img, 0, FilterDefault).ok());
    EXPECT_EQ(ToArgb(img.At(0, 1)), (std::vector<uint32_t>{0xFF060606u, 0xFF989898u}));
    EXPECT_EQ(ToArgb(img.At(0, 2)), (std::vector<uint32_t>{0xFF4F4F4Fu}));
    EXPECT_EQ(FullMipCount(13, 7), 4);
    EXPECT_EQ(FullMipCount(1, 1), 1);
    EXPECT_EQ(FullMipCount(1024, 1), 11);
    // A DXT image filters through the working form.
    Image dxt;
    ASSERT_TRUE(dxt.Allocate(FmtDXT5, 8, 8, 0, false));
    ASSERT_TRUE(FilterMipChain(dxt, 0, FilterBox).ok());
    EXPECT_FALSE(FilterMipChain(dxt, 9, FilterBox).ok());
}

TEST(ImagingConvert, WholeImageLoadsKeepOrMakeLevels) {
    // Stored levels are taken as they are.
    const auto& dds = CorpusEntry("dds_a8r8g8b8_mips");
    Image file, img;
    ASSERT_TRUE(DecodeImage(dds.bytes, &file).ok());
    ASSERT_TRUE(CreateImageFromMemory(dds.bytes, ImageLoadOptions{}, &img).ok());
    ASSERT_EQ(img.levels, 5);
    for (int l = 0; l < 5; ++l) EXPECT_EQ(img.At(0, l).bytes, file.At(0, l).bytes) << l;
    // Another format: every stored level is converted, none remade.
    ImageLoadOptions o;
    o.format = FmtR5G6B5;
    ASSERT_TRUE(CreateImageFromMemory(dds.bytes, o, &img).ok());
    EXPECT_EQ(img.format, FmtR5G6B5);
    EXPECT_EQ(ComparePixels(ToArgb(img.At(0, 0)), ToArgb(MakeSurface(FmtR5G6B5, 16, 8, dds.expected)), 16, 0),
              "");
    // A smaller size with two levels from a one-level file: the first by the filter, the second
    // from it.
    const auto& png = CorpusEntry("png_rgba");
    o = ImageLoadOptions{};
    o.width = 6;
    o.height = 3;
    o.mipLevels = 2;
    o.filter = FilterPoint;
    ASSERT_TRUE(CreateImageFromMemory(png.bytes, o, &img).ok());
    ASSERT_EQ(img.levels, 2);
    EXPECT_EQ(img.At(0, 1).width, 3);
    EXPECT_EQ(ToArgb(img.At(0, 0))[0], PatternPixel(1, 1));  // 13 -> 6 and 7 -> 3 by point
    // The colour key applies on loading.
    o = ImageLoadOptions{};
    o.colorKey = PatternPixel(0, 0);
    o.mipLevels = 1;
    ASSERT_TRUE(CreateImageFromMemory(png.bytes, o, &img).ok());
    EXPECT_EQ(ToArgb(img.At(0, 0))[0], 0u);
    EXPECT_EQ(ToArgb(img.At(0, 0))[1], PatternPixel(1, 0));
    // A cube from a 2-D picture repeats it on every face; from a cube file each face is its own.
    o = ImageLoadOptions{};
    o.cube = true;
    o.width = 8;
    ASSERT_TRUE(CreateImageFromMemory(CorpusEntry("png_rgb").bytes, o, &img).ok());
    ASSERT_TRUE(img.cube);
    EXPECT_EQ(img.At(0, 0).height, 8);
    EXPECT_EQ(img.levels, 4);
    for (int f = 1; f < 6; ++f) EXPECT_EQ(img.At(f, 0).bytes, img.At(0, 0).bytes);
    ASSERT_TRUE(
        CreateImageFromMemory(CorpusEntry("dds_cube_mips").bytes, ImageLoadOptions{.cube = true}, &img).ok());
    EXPECT_EQ(ToArgb(img.At(4, 0))[0], PatternPixel(12, 0));
    EXPECT_EQ(img.levels, 4);  // two stored, two remade
    // Formats the converter cannot write fail with a reason.
    o = ImageLoadOptions{};
    o.format = FmtD24S8;
    Status s = CreateImageFromMemory(png.bytes, o, &img);
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.error.empty());
}

TEST(ImagingConvert, ClosestFormatKeepsChannels) {
    auto only = [](std::initializer_list<uint32_t> list) {
        static std::vector<uint32_t> allowed;
        allowed = list;
        return +[](uint32_t f, void*) {
            return std::find(allowed.begin(), allowed.end(), f) != allowed.end();
        };
    };
    EXPECT_EQ(ClosestFormat(FmtR8G8B8, only({FmtA8R8G8B8, FmtX8R8G8B8}), nullptr), uint32_t(FmtX8R8G8B8));
    EXPECT_EQ(ClosestFormat(FmtL8, only({FmtA8R8G8B8}), nullptr), uint32_t(FmtA8R8G8B8));
    EXPECT_EQ(ClosestFormat(FmtDXT2, only({FmtDXT3, FmtA8R8G8B8}), nullptr), uint32_t(FmtDXT3));
    EXPECT_EQ(ClosestFormat(FmtA1R5G5B5, only({FmtA1R5G5B5}), nullptr), uint32_t(FmtA1R5G5B5));
    EXPECT_EQ(ClosestFormat(FmtA16B16G16R16, only({FmtA8R8G8B8}), nullptr), uint32_t(FmtUnknown));
}

// A smooth picture: DXT keeps it within a few steps per channel.
std::vector<uint32_t> SmoothPicture(int w, int h) {
    std::vector<uint32_t> p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.push_back(uint32_t(255 - x * 3) << 24 | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 |
                        uint32_t(64 + x + y));
    return p;
}

TEST(ImagingDxt, EncodeAndDecodeWithinTheErrorBound) {
    const int w = 64, h = 64;
    auto src = SmoothPicture(w, h);
    Surface argb = MakeSurface(FmtA8R8G8B8, w, h, src);
    struct Case {
        uint32_t format;
        int colourBound, alphaBound;  // largest error per channel
        size_t blockBytes;
    } cases[] = {
        {FmtDXT1, 16, 0, 8},  {FmtDXT2, 16, 9, 16}, {FmtDXT3, 16, 9, 16},
        {FmtDXT4, 16, 5, 16}, {FmtDXT5, 16, 5, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Surface dxt, back;
        ASSERT_TRUE(CompressDxt(argb.View(), c.format, &dxt).ok());
        EXPECT_EQ(dxt.bytes.size(), size_t(w / 4) * (h / 4) * c.blockBytes);
        ASSERT_TRUE(DecompressDxt(dxt.View(), &back).ok());
        const uint32_t* got = reinterpret_cast<const uint32_t*>(back.bytes.data());
        int worstColour = 0, worstAlpha = 0;
        double sum = 0;
        for (size_t i = 0; i < src.size(); ++i) {
            uint32_t a = src[i] >> 24, ga = got[i] >> 24;
            if (c.format == FmtDXT1) {
                // One bit of alpha: below half the pixel is cut to transparent black.
                EXPECT_EQ(ga, a < 128 ? 0u : 255u);
                if (a < 128) {
                    EXPECT_EQ(got[i], 0u);
                    continue;
                }
                a = 255;
            }
            worstAlpha = std::max(worstAlpha, std::abs(int(a) - int(ga)));
            for (int k = 0; k < 24; k += 8) {
                int d = std::abs(int((src[i] >> k) & 0xFF) - int((got[i] >> k) & 0xFF));
                // Premultiplied formats lose colour precision where alpha is low.
                if (c.format == FmtDXT2 || c.format == FmtDXT4) d = d * int(a) / 255;
                worstColour = std::max(worstColour, d);
                sum += d * d;
            }
        }
        EXPECT_LE(worstColour, c.colourBound);
        EXPECT_LE(std::sqrt(sum / double(src.size() * 3)), 4.0);
        EXPECT_LE(worstAlpha, c.alphaBound);
    }
    // DXT1 keeps one bit of alpha: clear pixels stay clear, solid ones solid.
    std::vector<uint32_t> cut(16, 0xFF808080u);
    cut[5] = 0;
    Surface dxt1, back;
    ASSERT_TRUE(CompressDxt(MakeSurface(FmtA8R8G8B8, 4, 4, cut).View(), FmtDXT1, &dxt1).ok());
    ASSERT_TRUE(DecompressDxt(dxt1.View(), &back).ok());
    auto got = ToArgb(back);
    EXPECT_EQ(got[5] >> 24, 0u);
    EXPECT_EQ(got[0] >> 24, 255u);
    EXPECT_FALSE(CompressDxt(argb.View(), FmtA8R8G8B8, &dxt1).ok());
    EXPECT_FALSE(DecompressDxt(argb.View(), &back).ok());
}

// Blocks of every kind decode as libsquish decodes them: four colours and three with transparency
// (DXT1 by the order of its endpoints, equal ones included), four-bit alpha, interpolated alpha of
// eight steps and of six with 0 and 255; DXT2 and DXT4 colour divided by alpha again.
TEST(ImagingDxt, BlocksDecodeAsLibsquishDecodesThem) {
    uint32_t seed = 0x5EED;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u, uint8_t(seed >> 24); };
    for (uint32_t format : {FmtDXT1, FmtDXT2, FmtDXT3, FmtDXT4, FmtDXT5}) {
        SCOPED_TRACE(format);
        const size_t size = format == FmtDXT1 ? 8 : 16;
        const int flags = format == FmtDXT1                        ? squish::kDxt1
                          : format == FmtDXT2 || format == FmtDXT3 ? squish::kDxt3
                                                                   : squish::kDxt5;
        for (int n = 0; n < 4000; ++n) {
            uint8_t block[16];
            for (size_t i = 0; i < size; ++i) block[i] = next();
            uint8_t* colour = format == FmtDXT1 ? block : block + 8;
            // Equal endpoints, and equal alpha endpoints, now and then.
            if (n % 7 == 0) colour[2] = colour[0], colour[3] = colour[1];
            if (n % 11 == 0) block[1] = block[0];
            Surface dxt, back;
            dxt.format = format, dxt.width = dxt.height = 4, dxt.pitch = int(size);
            dxt.bytes.assign(block, block + size);
            ASSERT_TRUE(DecompressDxt(dxt.View(), &back).ok());
            uint8_t rgba[64];
            squish::Decompress(rgba, block, flags);
            for (int i = 0; i < 16; ++i) {
                uint32_t r = rgba[4 * i], g = rgba[4 * i + 1], b = rgba[4 * i + 2], a = rgba[4 * i + 3];
                if (format == FmtDXT2 || format == FmtDXT4) {
                    auto divide = [a](uint32_t c) { return a ? std::min(255u, (c * 255 + a / 2) / a) : 0u; };
                    r = divide(r), g = divide(g), b = divide(b);
                }
                uint32_t got;
                std::memcpy(&got, back.bytes.data() + 4 * i, 4);
                ASSERT_EQ(got, a << 24 | r << 16 | g << 8 | b) << "block " << n << ", pixel " << i;
            }
        }
    }
}

TEST(ImagingDxt, PartialBlocksAndRectanglesKeepTheirNeighbours) {
    // 6 x 6: four blocks, three of them partly outside.
    auto src = PatternGrid(6, 6);
    Surface dxt;
    ASSERT_TRUE(CompressDxt(MakeSurface(FmtA8R8G8B8, 6, 6, src).View(), FmtDXT5, &dxt).ok());
    EXPECT_EQ(dxt.bytes.size(), 4u * 16);
    // Writing one aligned block leaves the other block bytes as they were.
    Surface big;
    ASSERT_TRUE(
        CompressDxt(MakeSurface(FmtA8R8G8B8, 16, 16, PatternGrid(16, 16)).View(), FmtDXT1, &big).ok());
    auto before = big.bytes;
    Surface white = MakeSurface(FmtA8R8G8B8, 4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu));
    Rect block{4, 4, 8, 8};
    ASSERT_TRUE(LoadSurfaceFromSurface(big.View(), &block, white.View(), nullptr, FilterNone, 0).ok());
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 4; ++bx) {
            bool target = bx == 1 && by == 1;
            bool same = std::equal(before.begin() + by * big.pitch + bx * 8,
                                   before.begin() + by * big.pitch + bx * 8 + 8,
                                   big.bytes.begin() + by * big.pitch + bx * 8);
            EXPECT_EQ(same, !target) << bx << "," << by;
        }
    EXPECT_EQ(ToArgb(big)[5 * 16 + 5], 0xFFFFFFFFu);
    // An unaligned rectangle changes only the blocks it touches and keeps their other pixels close.
    auto decodedBefore = ToArgb(big);
    Rect odd{9, 9, 11, 11};
    ASSERT_TRUE(LoadSurfaceFromSurface(big.View(), &odd, white.View(), nullptr, FilterPoint, 0).ok());
    auto after = ToArgb(big);
    EXPECT_LE(ChannelDifference(after[9 * 16 + 9], 0xFFFFFFFFu), 32);
    EXPECT_EQ(after[0], decodedBefore[0]);
    EXPECT_EQ(after[2 * 16 + 14], decodedBefore[2 * 16 + 14]);
    // Same format, aligned rectangles: blocks are copied as they are.
    Surface copy;
    copy.Allocate(FmtDXT1, 16, 16);
    ASSERT_TRUE(LoadSurfaceFromSurface(copy.View(), nullptr, big.View(), nullptr, FilterNone, 0).ok());
    EXPECT_EQ(copy.bytes, big.bytes);
}

}  // namespace
}  // namespace korvo::imaging::test
