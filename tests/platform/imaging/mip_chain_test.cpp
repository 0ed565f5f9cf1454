// Mip chains by the box filter where each level halves the one above: every level is the rounded
// average of the two or four pixels above it in the working form, whatever the top level's format
// and whether the levels were allocated or only shaped; textures from files get exactly those
// levels, each once, with the top level converted on its way in. Below a DXT top level the first
// level comes straight from its blocks, and the DXT levels made still look like the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "helpers.h"
#include "platform/imaging/device_images.h"
#include "platform/imaging/imaging_internal.h"
#include "support/device_fixture.h"

namespace korvo::imaging::test {
namespace {

using namespace gfx;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> b(n);
    for (uint8_t& v : b) {
        seed = seed * 214013u + 2531011u;
        v = uint8_t(seed >> 16);
    }
    return b;
}

// The working form of a top level, decoded here byte by byte.
std::vector<uint32_t> Working(uint32_t format, std::span<const uint8_t> b, size_t pixels) {
    std::vector<uint32_t> out(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        if (format == FmtR8G8B8) {
            out[i] = 0xFF000000u | uint32_t(b[3 * i + 2]) << 16 | uint32_t(b[3 * i + 1]) << 8 | b[3 * i];
        } else {
            std::memcpy(&out[i], &b[4 * i], 4);
            if (format == FmtX8R8G8B8) out[i] |= 0xFF000000u;
        }
    }
    return out;
}

// The level below by exact arithmetic: each channel the average of the block, rounded half up.
std::vector<uint32_t> Halve(const std::vector<uint32_t>& p, int w, int h, int dw, int dh) {
    const int nx = w / dw, ny = h / dh, n = nx * ny;
    std::vector<uint32_t> out;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            uint32_t v = 0;
            for (int c = 0; c < 32; c += 8) {
                uint32_t sum = 0;
                for (int j = 0; j < ny; ++j)
                    for (int i = 0; i < nx; ++i)
                        sum += p[size_t(y * ny + j) * size_t(w) + size_t(x * nx + i)] >> c & 0xFF;
                v |= ((2 * sum + uint32_t(n)) / uint32_t(2 * n)) << c;
            }
            out.push_back(v);
        }
    return out;
}

struct ChainCase {
    uint32_t top, chain;
    int width, height;
};
const ChainCase Chains[] = {
    {FmtA8R8G8B8, FmtA8R8G8B8, 16, 16}, {FmtX8R8G8B8, FmtX8R8G8B8, 32, 8}, {FmtR8G8B8, FmtX8R8G8B8, 8, 32},
    {FmtA8R8G8B8, FmtX8R8G8B8, 16, 4},  {FmtR8G8B8, FmtA8R8G8B8, 1, 16},   {FmtA8R8G8B8, FmtA8R8G8B8, 64, 1},
    {FmtR8G8B8, FmtR5G6B5, 16, 8},      {FmtR8G8B8, FmtR8G8B8, 16, 8},     {FmtA8R8G8B8, FmtR8G8B8, 4, 16},
};

TEST(ImagingMipChain, BoxLevelsAreTheRoundedAveragesOfTheLevelsAbove) {
    for (const ChainCase& c : Chains)
        for (bool shaped : {false, true}) {
            SCOPED_TRACE(std::to_string(c.top) + " into " + std::to_string(c.chain) + ", " +
                         std::to_string(c.width) + " x " + std::to_string(c.height) +
                         (shaped ? ", levels shaped only" : ", levels allocated"));
            Image img;
            ASSERT_TRUE(img.Allocate(c.chain, c.width, c.height, 0, false));
            Surface& top = img.At(0, 0);
            ASSERT_TRUE(top.Allocate(c.top, c.width, c.height));
            const std::vector<uint8_t> random =
                RandomBytes(top.bytes.size(), uint32_t(c.width * 131 + c.height));
            top.bytes.assign(random.begin(), random.end());
            if (shaped)
                for (int l = 1; l < img.levels; ++l) img.At(0, l).bytes.clear();
            ASSERT_TRUE(FilterMipChain(img, 0, FilterDefault).ok());
            std::vector<uint32_t> want = Working(c.top, top.bytes, size_t(c.width) * size_t(c.height));
            int w = c.width, h = c.height;
            for (int l = 1; l < img.levels; ++l) {
                const Surface& s = img.At(0, l);
                want = Halve(want, w, h, s.width, s.height);
                w = s.width, h = s.height;
                ASSERT_EQ(s.format, c.chain);
                Surface expected;
                ASSERT_TRUE(ConvertSurface(ConstSurfaceView(FmtA8R8G8B8, w, h, w * 4,
                                                            reinterpret_cast<const uint8_t*>(want.data())),
                                           c.chain, &expected)
                                .ok());
                // A8R8G8B8 and X8R8G8B8 levels hold the working form as it is.
                if (c.chain == FmtA8R8G8B8 || c.chain == FmtX8R8G8B8)
                    std::memcpy(expected.bytes.data(), want.data(), want.size() * 4);
                EXPECT_EQ(s.bytes, expected.bytes) << "level " << l;
            }
        }
}

// A TGA of random pixels, 24 or 32 bits, top row first.
std::vector<uint8_t> Tga(int w, int h, bool alpha, std::vector<uint8_t>* pixels) {
    std::vector<uint8_t> t(18, 0);
    t[2] = 2;
    t[12] = uint8_t(w);
    t[14] = uint8_t(h);
    t[16] = alpha ? 32 : 24;
    t[17] = uint8_t((alpha ? 8 : 0) | 0x20);
    *pixels = RandomBytes(size_t(w) * size_t(h) * (alpha ? 4 : 3), uint32_t(w + 7 * h));
    t.insert(t.end(), pixels->begin(), pixels->end());
    return t;
}

TEST(ImagingMipChain, TexturesFromFilesHoldTheSameLevels) {
    korvo::test::OffscreenDevice offscreen;
    ASSERT_TRUE(offscreen.Make({.title = "mip chain test", .depthStencil = false}));
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "32-bit" : "24-bit");
        std::vector<uint8_t> pixels;
        const std::vector<uint8_t> file = Tga(32, 16, alpha, &pixels);
        Texture* t = nullptr;
        ASSERT_EQ(CreateTextureFromFileInMemoryEx(offscreen.device, file, 0, 0, 0, 0, FmtUnknown, PoolManaged,
                                                  FilterDefault, FilterDefault, 0, nullptr, &t),
                  Ok)
            << LastDeviceImagingError();
        SurfaceDesc d{};
        t->GetLevelDesc(0, &d);
        const uint32_t format = alpha ? FmtA8R8G8B8 : FmtR8G8B8;
        ASSERT_EQ(d.format, format) << "the file's own format";
        ASSERT_EQ(t->GetLevelCount(), 6u);
        std::vector<uint32_t> want = Working(format, pixels, 32 * 16);
        uint32_t w = 32, h = 16;
        for (uint32_t l = 0; l < 6; ++l) {
            if (l > 0) {
                want = Halve(want, int(w), int(h), int(std::max(1u, w / 2)), int(std::max(1u, h / 2)));
                w = std::max(1u, w / 2), h = std::max(1u, h / 2);
            }
            LockedRect lr{};
            ASSERT_EQ(t->LockRect(l, &lr, nullptr, LockReadOnly), Ok);
            const size_t bpp = format == FmtR8G8B8 ? 3 : 4;
            std::vector<uint8_t> bytes;
            for (uint32_t y = 0; y < h; ++y) {
                const uint8_t* row = static_cast<const uint8_t*>(lr.bits) + y * uint32_t(lr.pitch);
                bytes.insert(bytes.end(), row, row + w * bpp);
            }
            t->UnlockRect(l);
            EXPECT_EQ(Working(format, bytes, size_t(w) * h), want) << "level " << l;
        }
        t->Release();
    }
    EXPECT_EQ(offscreen.Release(), 0u);
}

// The level below a DXT picture, made straight from its blocks, is the box filter of its decoded
// pixels to the bit: blocks of every kind (DXT1 with four colours and with three and
// transparency), sides of whole and of partial blocks.
TEST(ImagingMipChain, LevelBelowDxtIsTheBoxAverageOfItsDecodedPixels) {
    for (uint32_t format : {FmtDXT1, FmtDXT2, FmtDXT3, FmtDXT4, FmtDXT5})
        for (auto [w, h] : {std::pair{8, 8}, {12, 4}, {6, 10}, {2, 2}, {4, 2}, {16, 6}}) {
            SCOPED_TRACE(std::to_string(format) + ", " + std::to_string(w) + " x " + std::to_string(h));
            Surface top;
            top.format = format, top.width = w, top.height = h;
            top.pitch = int(RowBytes(format, w));
            const std::vector<uint8_t> random =
                RandomBytes(SurfaceBytes(format, w, h), format + uint32_t(w * 7 + h));
            top.bytes.assign(random.begin(), random.end());
            const std::vector<uint32_t> decoded = ToArgb(top);
            detail::Argb pixels(decoded.begin(), decoded.end());
            const detail::Argb want = detail::Resample(pixels, w, h, w / 2, h / 2, FilterBox);
            EXPECT_EQ(detail::HalveDxt(top.View()), want);
        }
}

// Pictures as model textures might hold them, with alpha or opaque: a busy one (shading, bands,
// hard edges, noise; alpha a ramp with a disc cut out), where DXT blocks lose much of what varies
// inside them, and a plain one (gentle shading of a few steps a side, as of a wall), which they
// keep closely.
std::vector<uint32_t> TexturePicture(int side, bool busy, bool alpha) {
    std::vector<uint32_t> p(size_t(side) * size_t(side));
    uint32_t seed = 99;
    auto clamp = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            uint32_t& out = p[size_t(y) * size_t(side) + size_t(x)];
            if (!busy) {
                const int r = 100 + 40 * x / side, g = 80 + 30 * y / side,
                          b = 120 + 20 * (x + y) / (2 * side);
                const int a = alpha ? 100 + 60 * (x + y) / (2 * side) : 255;
                out = clamp(a) << 24 | clamp(r) << 16 | clamp(g) << 8 | clamp(b);
                continue;
            }
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 29) - 4;
            const bool stripe = ((x / 12) + (y / 20)) % 3 == 0;
            const int dx = x - side / 2, dy = y - side / 3;
            const bool disc = dx * dx + dy * dy < side * side / 16;
            const int r = x * 200 / side + (stripe ? 50 : 0) + noise,
                      g = y * 220 / side + (disc ? 80 : 0) + noise,
                      b = (x + y) * 100 / side + ((x * y / 64) & 31) + noise;
            const int a = alpha ? (disc ? 0 : 40 + (x + y) * 215 / (2 * side)) : 255;
            out = clamp(a) << 24 | clamp(r) << 16 | clamp(g) << 8 | clamp(b);
        }
    return p;
}

// Mip chains below a DXT top level: the top level's blocks stay as given, and every level made
// below it, decoded, is close to the same chain made from the decoded top level in A8R8G8B8 (whose
// levels the DXT chain's working form holds exactly): within a bound per texel for the smooth
// picture, about as close on the whole as libsquish's best fit of the A8R8G8B8 levels comes for
// the busy one; DXT1's one bit of alpha cut at half, the other formats' alpha within its steps.
TEST(ImagingMipChain, DxtLevelsLookLikeTheUncompressedChain) {
    const int side = 128;
    const struct Case {
        uint32_t format;
        bool alpha;
        int alphaBound;  // the largest alpha error (beside DXT1's cut)
    } cases[] = {
        {FmtDXT1, false, 0}, {FmtDXT1, true, 0},  {FmtDXT2, true, 8},
        {FmtDXT3, true, 8},  {FmtDXT4, true, 19}, {FmtDXT5, true, 19},
    };
    for (const Case& c : cases)
        for (bool busy : {false, true})
            for (bool shaped : {true, false}) {
                SCOPED_TRACE(std::to_string(c.format) + (c.alpha ? " with alpha, " : " opaque, ") +
                             (busy ? "busy" : "smooth") +
                             (shaped ? ", levels shaped only" : ", levels allocated"));
                const std::vector<uint32_t> picture = TexturePicture(side, busy, c.alpha);
                Surface dxtTop, argbTop;
                ASSERT_TRUE(
                    CompressDxt(MakeSurface(FmtA8R8G8B8, side, side, picture).View(), c.format, &dxtTop)
                        .ok());
                ASSERT_TRUE(DecompressDxt(dxtTop.View(), &argbTop).ok());
                Image dxt, argb;
                ASSERT_TRUE(dxt.Allocate(c.format, side, side, 0, false));
                ASSERT_TRUE(argb.Allocate(FmtA8R8G8B8, side, side, 0, false));
                dxt.At(0, 0) = dxtTop;
                argb.At(0, 0) = argbTop;
                if (shaped)
                    for (int l = 1; l < dxt.levels; ++l) dxt.At(0, l).bytes.clear();
                ASSERT_TRUE(FilterMipChain(dxt, 0, FilterDefault).ok());
                ASSERT_TRUE(FilterMipChain(argb, 0, FilterDefault).ok());
                EXPECT_EQ(dxt.At(0, 0).bytes, dxtTop.bytes);
                for (int l = 1; l < dxt.levels; ++l) {
                    SCOPED_TRACE("level " + std::to_string(l));
                    const Surface& level = dxt.At(0, l);
                    ASSERT_EQ(level.format, c.format);
                    ASSERT_EQ(level.bytes.size(), SurfaceBytes(c.format, level.width, level.height));
                    const std::vector<uint32_t> got = ToArgb(level), want = ToArgb(argb.At(0, l));
                    Surface best;
                    ASSERT_TRUE(CompressDxt(argb.At(0, l).View(), c.format, &best).ok());
                    const std::vector<uint32_t> squished = ToArgb(best);
                    // The largest spread of a channel over each texel's 4 x 4 block of the
                    // uncompressed level: a block holds its colours on a line of four codes, so no
                    // texel of a sound fit lies farther than that (and a 5:6:5 step) from its colour.
                    std::vector<int> spread(got.size(), 0);
                    for (int by = 0; by < level.height; by += 4)
                        for (int bx = 0; bx < level.width; bx += 4) {
                            int most = 0;
                            for (int k = 0; k < 24; k += 8) {
                                int lo = 255, hi = 0;
                                for (int y = by; y < std::min(by + 4, level.height); ++y)
                                    for (int x = bx; x < std::min(bx + 4, level.width); ++x) {
                                        const uint32_t w = want[size_t(y) * size_t(level.width) + size_t(x)];
                                        if (c.format == FmtDXT1 && (w >> 24) < 128) continue;
                                        lo = std::min(lo, int(w >> k & 0xFF)),
                                        hi = std::max(hi, int(w >> k & 0xFF));
                                    }
                                most = std::max(most, hi - lo);
                            }
                            for (int y = by; y < std::min(by + 4, level.height); ++y)
                                for (int x = bx; x < std::min(bx + 4, level.width); ++x)
                                    spread[size_t(y) * size_t(level.width) + size_t(x)] = most;
                        }
                    int worstAlpha = 0, beyond = 0;
                    double sum = 0, bestSum = 0;
                    size_t counted = 0;
                    for (size_t i = 0; i < got.size(); ++i) {
                        const int a = int(want[i] >> 24), ga = int(got[i] >> 24);
                        if (c.format == FmtDXT1) {
                            ASSERT_EQ(ga, a < 128 ? 0 : 255) << "texel " << i;
                            if (a < 128) {
                                ASSERT_EQ(got[i], 0u) << "texel " << i;
                                continue;
                            }
                        } else {
                            worstAlpha = std::max(worstAlpha, std::abs(a - ga));
                        }
                        if (a == 0) continue;
                        // The premultiplied formats keep colour in proportion to alpha.
                        const int weight = c.format == FmtDXT2 || c.format == FmtDXT4 ? a : 255;
                        for (int k = 0; k < 24; k += 8) {
                            const int w = int(want[i] >> k & 0xFF);
                            const int d = std::abs(w - int(got[i] >> k & 0xFF)) * weight / 255;
                            const int bd = std::abs(w - int(squished[i] >> k & 0xFF)) * weight / 255;
                            beyond = std::max(beyond, d - (8 + spread[i]));
                            sum += d * d, bestSum += bd * bd;
                        }
                        ++counted;
                    }
                    EXPECT_LE(beyond, 0) << "a texel farther from its colour than its block's spread";
                    EXPECT_LE(worstAlpha, c.alphaBound);
                    if (counted > 0) {
                        const double rms = std::sqrt(sum / double(3 * counted)),
                                     bestRms = std::sqrt(bestSum / double(3 * counted));
                        EXPECT_LE(rms, 1.5 * bestRms + 1.0);
                    }
                }
            }
}

}  // namespace
}  // namespace korvo::imaging::test
