// The .cur/.ico decoder: pictures, masks, palettes, entry choice, scaling, PNG entries, and
// bad files that must be refused without reading outside the data.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "platform/window/window.h"

namespace korvo::window {
namespace {

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = x & 0xFF;
    v[at + 1] = (x >> 8) & 0xFF;
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = (x >> (8 * i)) & 0xFF;
}

struct Entry {
    int width, height;
    uint16_t field4, field6;  // hot spot (cursors) or planes and bit count (icons)
    std::vector<uint8_t> data;
};

std::vector<uint8_t> Directory(uint16_t type, const std::vector<Entry>& entries) {
    std::vector<uint8_t> f(6 + 16 * entries.size());
    Put16(f, 2, type);
    Put16(f, 4, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        size_t o = 6 + 16 * i;
        f[o] = static_cast<uint8_t>(entries[i].width & 0xFF);
        f[o + 1] = static_cast<uint8_t>(entries[i].height & 0xFF);
        Put16(f, o + 4, entries[i].field4);
        Put16(f, o + 6, entries[i].field6);
        Put32(f, o + 8, static_cast<uint32_t>(entries[i].data.size()));
        Put32(f, o + 12, static_cast<uint32_t>(f.size()));
        f.insert(f.end(), entries[i].data.begin(), entries[i].data.end());
    }
    return f;
}

// A DIB entry; colour(x, y) gives the stored value for a pixel (palette index or BGR(A)),
// masked(x, y) the AND-mask bit. Rows are written bottom first, as the format stores them.
template <typename Colour, typename Masked>
std::vector<uint8_t> Dib(int w, int h, int bpp, const std::vector<uint32_t>& palette, Colour colour,
                         Masked masked, bool withMask = true) {
    size_t xorStride = (static_cast<size_t>(w) * bpp + 31) / 32 * 4;
    size_t andStride = (static_cast<size_t>(w) + 31) / 32 * 4;
    std::vector<uint8_t> d(40 + palette.size() * 4 + xorStride * h + (withMask ? andStride * h : 0));
    Put32(d, 0, 40);
    Put32(d, 4, static_cast<uint32_t>(w));
    Put32(d, 8, static_cast<uint32_t>(2 * h));
    Put16(d, 12, 1);
    Put16(d, 14, static_cast<uint32_t>(bpp));
    Put32(d, 32, static_cast<uint32_t>(palette.size()));
    for (size_t i = 0; i < palette.size(); ++i) Put32(d, 40 + 4 * i, palette[i]);
    size_t xorAt = 40 + palette.size() * 4, andAt = xorAt + xorStride * h;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = d.data() + xorAt + xorStride * (h - 1 - y);
        uint8_t* mask = d.data() + andAt + andStride * (h - 1 - y);
        for (int x = 0; x < w; ++x) {
            uint32_t c = colour(x, y);
            if (bpp == 32) {
                std::memcpy(row + x * 4, &c, 4);
            } else if (bpp == 24) {
                row[x * 3] = c & 0xFF;
                row[x * 3 + 1] = (c >> 8) & 0xFF;
                row[x * 3 + 2] = (c >> 16) & 0xFF;
            } else {
                int bit = x * bpp;
                row[bit / 8] |= static_cast<uint8_t>(c << (8 - bpp - bit % 8));
            }
            if (withMask && masked(x, y)) mask[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return d;
}

std::vector<uint8_t> Png(int w, int h, uint32_t argb) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = argb & 0xFF;
        px[i + 1] = (argb >> 8) & 0xFF;
        px[i + 2] = (argb >> 16) & 0xFF;
        px[i + 3] = argb >> 24;
    }
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), 0, nullptr);
    out.resize(size);
    return out;
}

TEST(IconFile, DecodesEveryDepthWithItsMask) {
    auto none = [](int, int) { return false; };
    // 32 bits with alpha: the alpha channel is used, the hot spot comes from the directory.
    auto c32 =
        Directory(2, {{4, 4, 1, 2,
                       Dib(
                           4, 4, 32, {}, [](int x, int y) { return 0x80102030u + x + 16 * y; }, none)}});
    auto img = DecodeIconFile(c32);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 4);
    EXPECT_EQ(img->height, 4);
    EXPECT_EQ(img->hotX, 1);
    EXPECT_EQ(img->hotY, 2);
    EXPECT_EQ(img->pixels[0], 0x80102030u);                   // top-left
    EXPECT_EQ(img->pixels[3 * 4 + 2], 0x80102030u + 2 + 48);  // row 3, column 2

    // 1 bit, black and white: mask 0 opaque, mask 1 with colour 0 transparent, mask 1 with
    // colour 1 (screen inversion) solid black.
    auto mono = Directory(2, {{8, 2, 0, 0,
                               Dib(
                                   8, 2, 1, {0x000000, 0xFFFFFF}, [](int x, int) { return x & 1; },
                                   [](int x, int y) { return y == 1 && x < 4; })}});
    img = DecodeIconFile(mono);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels[0], 0xFF000000u);
    EXPECT_EQ(img->pixels[1], 0xFFFFFFFFu);
    EXPECT_EQ(img->pixels[8 + 0], 0x00000000u);
    EXPECT_EQ(img->pixels[8 + 1], 0xFF000000u);
    EXPECT_EQ(img->pixels[8 + 5], 0xFFFFFFFFu);

    // 4 and 8 bits with a short palette: an index past it reads as black.
    for (int bpp : {4, 8}) {
        auto pal =
            Directory(2, {{3, 1, 0, 0,
                           Dib(
                               3, 1, bpp, {0x00FF0000, 0x0000FF00}, [](int x, int) { return x; }, none)}});
        img = DecodeIconFile(pal);
        ASSERT_TRUE(img) << bpp;
        EXPECT_EQ(img->pixels[0], 0xFFFF0000u) << bpp;
        EXPECT_EQ(img->pixels[1], 0xFF00FF00u) << bpp;
        EXPECT_EQ(img->pixels[2], 0xFF000000u) << bpp;
    }
    // 24 bits; 32 bits without any alpha falls back to the mask.
    auto c24 = Directory(
        2, {{2, 1, 0, 0,
             Dib(
                 2, 1, 24, {}, [](int, int) { return 0x123456u; }, [](int x, int) { return x == 1; })}});
    img = DecodeIconFile(c24);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels[0], 0xFF123456u);
    EXPECT_EQ(img->pixels[1], 0xFF000000u);
    auto noAlpha = Directory(
        2, {{2, 1, 0, 0,
             Dib(
                 2, 1, 32, {}, [](int, int) { return 0x00ABCDEFu; }, [](int x, int) { return x == 0; })}});
    img = DecodeIconFile(noAlpha);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels[0], 0xFF000000u);
    EXPECT_EQ(img->pixels[1], 0xFFABCDEFu);
}

TEST(IconFile, ChoosesTheNearestEntryAndScalesToTheWantedSize) {
    auto none = [](int, int) { return false; };
    auto solid = [](uint32_t c) { return [c](int, int) { return c; }; };
    auto file = Directory(2, {{16, 16, 2, 4, Dib(16, 16, 32, {}, solid(0xFF000001), none)},
                              {48, 48, 0, 0, Dib(48, 48, 32, {}, solid(0xFF000003), none)},
                              {32, 32, 8, 8, Dib(32, 32, 32, {}, solid(0xFF000002), none)}});
    auto img = DecodeIconFile(file, 32, 32);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels[0], 0xFF000002u);
    EXPECT_EQ(img->hotX, 8);
    // Without a 32 x 32 entry the 16 x 16 one is doubled, hot spot too.
    auto small = Directory(2, {{16, 16, 2, 4, Dib(16, 16, 32, {}, solid(0xFF000001), none)}});
    img = DecodeIconFile(small, 32, 32);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 32);
    EXPECT_EQ(img->height, 32);
    EXPECT_EQ(img->hotX, 4);
    EXPECT_EQ(img->hotY, 8);
    EXPECT_EQ(img->pixels.size(), 32u * 32u);
    // An icon (type 1) has its hot spot in the middle; a PNG entry decodes too.
    auto icon = Directory(1, {{0, 0, 1, 32, Png(256, 256, 0x7F00FF00)}});
    img = DecodeIconFile(icon);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 256);
    EXPECT_EQ(img->hotX, 128);
    EXPECT_EQ(img->pixels[1000], 0x7F00FF00u);
}

TEST(IconFile, SkipsEntriesItCannotUseForTheNextBest) {
    auto none = [](int, int) { return false; };
    auto solid = [](uint32_t c) { return [c](int, int) { return c; }; };
    auto good16 = Dib(16, 16, 32, {}, solid(0xFF000001), none);
    auto broken32 = Dib(32, 32, 32, {}, solid(0xFF000002), none);
    Put16(broken32, 14, 2);  // a depth no icon has
    auto outside =
        Directory(2, {{32, 32, 0, 0, Dib(32, 32, 32, {}, solid(0xFF000002), none)}, {16, 16, 2, 4, good16}});
    Put32(outside, 6 + 12, 0xFFFFFF00);  // the first entry's offset far outside
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int want;
        uint32_t pixel;
        int width, hotX;
    };
    const Case cases[] = {
        {"undecodable best entry", Directory(2, {{32, 32, 0, 0, broken32}, {16, 16, 2, 4, good16}}), 32,
         0xFF000001u, 32, 4},
        {"best entry outside the file", outside, 32, 0xFF000001u, 32, 4},
        {"PNG larger than 256", Directory(2, {{0, 0, 0, 0, Png(300, 2, 0xFF000002)}, {16, 16, 2, 4, good16}}),
         0, 0xFF000001u, 16, 2},
        {"deeper colour on a tie",
         Directory(1, {{16, 16, 1, 4, Dib(16, 16, 4, {0x000003}, solid(0), none)}, {16, 16, 1, 32, good16}}),
         16, 0xFF000001u, 16, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto img = DecodeIconFile(c.file, c.want, c.want);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->width, c.width);
        EXPECT_EQ(img->pixels[0], c.pixel);
        EXPECT_EQ(img->hotX, c.hotX);
    }
}

TEST(IconFile, RefusesBadFilesWithoutReadingPastThem) {
    auto none = [](int, int) { return false; };
    auto good = Directory(2, {{8, 8, 0, 0,
                               Dib(
                                   8, 8, 8, {0xFFFFFF}, [](int, int) { return 0u; }, none)}});
    ASSERT_TRUE(DecodeIconFile(good));
    // Every truncation fails cleanly (the copy is exactly as long as the span, so ASan sees any
    // read past it).
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_FALSE(DecodeIconFile(cut)) << n;
    }
    auto patched = [&](size_t at, uint32_t v, bool wide) {
        auto f = good;
        wide ? Put32(f, at, v) : Put16(f, at, v);
        return DecodeIconFile(f);
    };
    const size_t dib = 6 + 16;
    EXPECT_FALSE(patched(2, 3, false));                // not an icon or cursor type
    EXPECT_FALSE(patched(4, 0xFFFF, false));           // more entries than the file holds
    EXPECT_FALSE(patched(6 + 12, 0xFFFFFFF0, true));   // entry offset far outside
    EXPECT_FALSE(patched(6 + 8, 0x7FFFFFFF, true));    // entry size far outside
    EXPECT_FALSE(patched(dib + 0, 0x10000, true));     // header larger than the entry
    EXPECT_FALSE(patched(dib + 4, 0, true));           // no width
    EXPECT_FALSE(patched(dib + 4, 100000, true));      // absurd width
    EXPECT_FALSE(patched(dib + 8, 0xFFFFFFF0, true));  // negative height
    EXPECT_FALSE(patched(dib + 14, 2, false));         // unknown depth
    EXPECT_FALSE(patched(dib + 16, 1, true));          // compressed
    EXPECT_FALSE(patched(dib + 4, 200, true));         // rows past the data
    // Random damage never crashes and any picture that comes back is consistent.
    uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        auto f = good;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            f[(seed >> 8) % f.size()] = static_cast<uint8_t>(seed >> 24);
        }
        if (auto img = DecodeIconFile(f, 32, 32)) {
            EXPECT_EQ(img->pixels.size(), static_cast<size_t>(img->width) * img->height);
        }
    }
}

}  // namespace
}  // namespace korvo::window
