// Mip chains by the box filter where each level halves the one above: every level is the rounded
// average of the two or four pixels above it in the working form, whatever the top level's format
// and whether the levels were allocated or only shaped; textures from files get exactly those
// levels, each once, with the top level converted on its way in.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "helpers.h"
#include "platform/imaging/device_images.h"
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

}  // namespace
}  // namespace korvo::imaging::test
