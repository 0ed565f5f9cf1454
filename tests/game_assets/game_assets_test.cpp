// The committed game assets: every picture and sound the game loads exists under game/Pics and
// game/Sounds, decodes (PNGs through libpng, WAV headers parsed here), has the size and sheet layout
// the game's coordinates assume, keeps transparency where sprites need it, and the looping sounds
// join their end to their start without a click.
#include <dirent.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/os/os.h"

namespace {

const std::string GameDir = std::string(KORVO_SOURCE_DIR) + "/game";

// ---- Pictures ---------------------------------------------------------------------------------

struct Picture {
    int width = 0, height = 0;
    bool hasAlpha = false;
    std::vector<uint8_t> rgba;  // decoded, 4 bytes per pixel
    uint8_t Alpha(int x, int y) const { return rgba[(size_t(y) * width + x) * 4 + 3]; }
    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

std::optional<Picture> LoadPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    Picture p;
    p.width = int(image.width);
    p.height = int(image.height);
    p.hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    p.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return p;
}

struct PictureSpec {
    std::string name;
    int width, height;  // whole picture
    int across, down;   // sheet cells (1 x 1 for a plain picture)
    bool sprite;        // drawn over the scene: needs an alpha channel and transparent surroundings
};

std::vector<PictureSpec> AllPictures() {
    std::vector<PictureSpec> v = {
        {"ship_anim.png", 384, 336, 3, 3, true},  // 128 x 112 cells: x 896 is the right edge
        {"bolt.png", 24, 40, 1, 1, true},         // tip 12 pixels from the left
        {"restart.png", 600, 160, 3, 2, true},
        {"exit.png", 600, 160, 3, 2, true},
        {"shipicon.png", 48, 32, 1, 1, true},  // icons 54 pixels apart at y 733
        {"demo.png", 724, 330, 1, 1, true},    // at (150, 300), centred
        {"backbottom.png", 1024, 768, 1, 1, false},
        {"intro.png", 1024, 340, 1, 1, true},  // at (0, 300), above the ship at 650
        {"add.png", 420, 200, 3, 2, true},     // 140 x 100 cells, buttons 150 apart
        {"subtract.png", 420, 200, 3, 2, true},
        {"multiply.png", 420, 200, 3, 2, true},
        {"divide.png", 420, 200, 3, 2, true},
        {"mm.png", 2322, 280, 3, 2, true},  // 774 x 140 cells: centred at x 125, above y 200
        {"font.png", 256, 256, 8, 8, true},
        {"boom.png", 400, 300, 4, 3, true},
        {"boom2.png", 400, 300, 4, 3, true},
        {"div.png", 50, 55, 1, 1, true},
        {"mult.png", 50, 55, 1, 1, true},
        {"minus.png", 50, 55, 1, 1, true},
        {"plus.png", 50, 55, 1, 1, true},
        {"equal.png", 50, 55, 1, 1, true},
    };
    for (int n = 0; n <= 40; n++) v.push_back({"num" + std::to_string(n) + ".png", 90, 55, 1, 1, true});
    for (int n = 0; n <= 20; n++) v.push_back({"ship" + std::to_string(n) + ".png", 600, 240, 3, 2, true});
    for (int k = 1; k <= 10; k++) v.push_back({"round" + std::to_string(k) + ".png", 388, 100, 1, 1, true});
    return v;
}

std::string PicPath(const std::string& name) { return GameDir + "/Pics/" + name; }

const Picture& Cached(const std::string& name) {
    static std::map<std::string, Picture> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        auto p = LoadPng(PicPath(name));
        it = cache.emplace(name, p ? *p : Picture{}).first;
    }
    return it->second;
}

// Visible pixels (alpha above a threshold) inside a rectangle, and their horizontal extent.
struct Ink {
    int count = 0, minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
    int Width() const { return maxX - minX + 1; }
};
Ink InkIn(const Picture& p, int x0, int y0, int w, int h, int threshold = 64) {
    Ink ink;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            if (p.Alpha(x, y) > threshold) {
                ink.count++;
                ink.minX = std::min(ink.minX, x - x0), ink.maxX = std::max(ink.maxX, x - x0);
                ink.minY = std::min(ink.minY, y - y0), ink.maxY = std::max(ink.maxY, y - y0);
            }
    return ink;
}

TEST(GamePictures, EveryPictureDecodesWithItsSizeLayoutAndTransparency) {
    for (const PictureSpec& s : AllPictures()) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(korvo::os::FileExists(PicPath(s.name))) << "missing";
        const Picture& p = Cached(s.name);
        ASSERT_EQ(p.width, s.width);
        ASSERT_EQ(p.height, s.height);
        ASSERT_EQ(p.width % s.across, 0) << "cells do not divide the width";
        ASSERT_EQ(p.height % s.down, 0) << "cells do not divide the height";
        if (!s.sprite) continue;
        ASSERT_TRUE(p.hasAlpha) << "a sprite picture needs an alpha channel";
        int cw = p.width / s.across, ch = p.height / s.down;
        for (int cell = 0; cell < s.across * s.down; cell++) {
            SCOPED_TRACE("cell " + std::to_string(cell + 1));
            int x0 = (cell % s.across) * cw, y0 = (cell / s.across) * ch;
            // Something to see in every frame, and real transparency around it...
            Ink ink = InkIn(p, x0, y0, cw, ch, 24);
            EXPECT_GT(ink.count, 0) << "empty cell";
            EXPECT_LT(ink.count, cw * ch) << "no transparent pixels";
            // ...with anti-aliased edges (partly transparent pixels), not a hard cut-out.
            int partial = 0;
            for (int y = y0; y < y0 + ch; y++)
                for (int x = x0; x < x0 + cw; x++) partial += p.Alpha(x, y) > 8 && p.Alpha(x, y) < 247;
            EXPECT_GT(partial, 0);
            // A clear border: filtered drawing of one cell never picks up its neighbour.
            if (s.across * s.down == 1) continue;
            int border = 0;
            for (int x = x0; x < x0 + cw; x++)
                border = std::max({border, int(p.Alpha(x, y0)), int(p.Alpha(x, y0 + ch - 1))});
            for (int y = y0; y < y0 + ch; y++)
                border = std::max({border, int(p.Alpha(x0, y)), int(p.Alpha(x0 + cw - 1, y))});
            EXPECT_LE(border, 16) << "cell content reaches the cell's border";
        }
    }
}

TEST(GamePictures, BackgroundIsOpaqueAndTilesVertically) {
    const Picture& p = Cached("backbottom.png");
    ASSERT_EQ(p.width, 1024);
    ASSERT_EQ(p.height, 768);
    for (int y = 0; y < p.height; y += 7)
        for (int x = 0; x < p.width; x += 5) ASSERT_EQ(p.Alpha(x, y), 255);
    // The scrolled copies meet row 767 against row 0: that seam must look like any other pair of
    // neighbouring rows.
    auto rowDiff = [&](int a, int b) {
        double sum = 0;
        for (int x = 0; x < p.width; x++)
            for (int c = 0; c < 3; c++) sum += std::abs(int(p.At(x, a)[c]) - int(p.At(x, b)[c]));
        return sum / (p.width * 3);
    };
    double typical = 0;
    for (int y = 100; y < 700; y += 10) typical += rowDiff(y, y + 1);
    typical /= 60;
    EXPECT_LE(rowDiff(767, 0), typical * 2.0 + 0.5);
    // A star field, not a flat colour: some bright pixels, mostly dark.
    int bright = 0;
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) bright += p.At(x, y)[0] > 200 && p.At(x, y)[1] > 200;
    EXPECT_GT(bright, 150);
    EXPECT_LT(bright, p.width * p.height / 50);
}

TEST(GamePictures, ShipCellsBankInTheirOrder) {
    // Rolling narrows the ship: cells 1..3 bank left (1 most), 4..6 right (6 most), 7 is level.
    const Picture& p = Cached("ship_anim.png");
    ASSERT_EQ(p.width, 384);
    std::vector<int> width(10);
    for (int cell = 1; cell <= 9; cell++) {
        int x0 = ((cell - 1) % 3) * 128, y0 = ((cell - 1) / 3) * 112;
        width[cell] = InkIn(p, x0, y0, 128, 112, 128).Width();
    }
    EXPECT_LT(width[1], width[2]);
    EXPECT_LT(width[2], width[3]);
    EXPECT_LT(width[3], width[7]);
    EXPECT_LT(width[6], width[5]);
    EXPECT_LT(width[5], width[4]);
    EXPECT_LT(width[4], width[7]);
    EXPECT_EQ(width[8], width[7]);
    EXPECT_EQ(width[9], width[7]);
    // The level ship fits the 128-pixel cell with its nose over the bolt's start (x + 60).
    Ink level = InkIn(p, 0, 224, 128, 112, 128);
    EXPECT_GE(level.minX, 1);
    EXPECT_LE(level.maxX, 126);
    EXPECT_NEAR((level.minX + level.maxX) / 2.0, 60, 2);
}

TEST(GamePictures, BoltTipIsTwelvePixelsFromItsLeft) {
    const Picture& p = Cached("bolt.png");
    ASSERT_EQ(p.width, 24);
    Ink ink = InkIn(p, 0, 0, p.width, p.height, 128);
    ASSERT_GT(ink.count, 0);
    // The topmost opaque row is centred on x 12.
    int sum = 0, n = 0;
    for (int x = 0; x < p.width; x++)
        if (p.Alpha(x, ink.minY) > 128) sum += x, n++;
    EXPECT_NEAR(double(sum) / n + 0.5, 12.0, 1.0);
}

TEST(GamePictures, FontHasEveryCharacterFrom33To96InRowsOfEight) {
    const Picture& p = Cached("font.png");
    ASSERT_EQ(p.width, 256);
    for (int ch = 33; ch <= 96; ch++) {
        int n = ch - 33, x0 = (n % 8) * 32, y0 = (n / 8) * 32;
        EXPECT_GT(InkIn(p, x0, y0, 32, 32).count, 4) << "character " << ch;
    }
    // '0' (48) sits in cell 15 (column 7, row 1) and 'A' (65) in cell 32 (column 0, row 4); each
    // looks different from its neighbours, so the order is not shifted.
    auto signature = [&](int cell) { return InkIn(p, (cell % 8) * 32, (cell / 8) * 32, 32, 32).count; };
    EXPECT_NE(signature(15), signature(14));
    EXPECT_NE(signature(32), signature(33));
    // '.' (46) is far smaller than 'M' (77).
    EXPECT_LT(signature(46 - 33) * 3, signature(77 - 33));
}

TEST(GamePictures, NumbersAreCentredAndFitTheTaskRow) {
    // The task row places every number picture at fixed x positions and y 0: the digits are centred
    // in equal-width pictures no taller than 55 pixels.
    for (int n = 0; n <= 40; n++) {
        SCOPED_TRACE(n);
        const Picture& p = Cached("num" + std::to_string(n) + ".png");
        ASSERT_LE(p.height, 55);
        Ink ink = InkIn(p, 0, 0, p.width, p.height, 128);
        ASSERT_GT(ink.count, 0);
        EXPECT_NEAR((ink.minX + ink.maxX) / 2.0, p.width / 2.0, 3);
        EXPECT_GE(ink.Width(), n >= 10 ? 40 : 18);
    }
}

TEST(GamePictures, NoStrayFilesBesideTheNamedOnes) {
    std::set<std::string> named;
    for (const PictureSpec& s : AllPictures()) named.insert(s.name);
    DIR* d = opendir((GameDir + "/Pics").c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        EXPECT_TRUE(named.count(name)) << "unexpected file Pics/" << name;
    }
    closedir(d);
}

// ---- Sounds -----------------------------------------------------------------------------------

struct Wave {
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    std::vector<int16_t> samples;
};

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Parses a RIFF WAVE file: the "fmt " and "data" chunks, each checked against the file size.
std::optional<Wave> ParseWave(const std::vector<uint8_t>& b, std::string& why) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4)) {
        why = "not RIFF WAVE";
        return std::nullopt;
    }
    if (U32(b.data() + 4) + 8 != b.size()) {
        why = "RIFF size does not match the file";
        return std::nullopt;
    }
    Wave w;
    bool haveFormat = false, haveData = false;
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        uint32_t size = U32(b.data() + pos + 4);
        if (size > b.size() - pos - 8) {
            why = "chunk runs past the end";
            return std::nullopt;
        }
        const uint8_t* body = b.data() + pos + 8;
        if (!std::memcmp(b.data() + pos, "fmt ", 4) && size >= 16) {
            w.format = U16(body), w.channels = U16(body + 2), w.rate = U32(body + 4), w.bits = U16(body + 14);
            uint32_t byteRate = U32(body + 8);
            uint16_t align = U16(body + 12);
            if (align != w.channels * w.bits / 8 || byteRate != w.rate * align) {
                why = "inconsistent format fields";
                return std::nullopt;
            }
            haveFormat = true;
        } else if (!std::memcmp(b.data() + pos, "data", 4)) {
            if (!haveFormat || w.bits != 16 || size % 2) {
                why = "data before format or not 16-bit";
                return std::nullopt;
            }
            w.samples.resize(size / 2);
            for (size_t i = 0; i < w.samples.size(); i++) w.samples[i] = int16_t(U16(body + 2 * i));
            haveData = true;
        }
        pos += 8 + size + (size & 1);
    }
    if (!haveFormat || !haveData) {
        why = "missing fmt or data chunk";
        return std::nullopt;
    }
    return w;
}

struct SoundSpec {
    std::string name;
    uint32_t rate;  // the rate the game plays it at
    bool looped;
    double minSeconds, maxSeconds;
};

const std::vector<SoundSpec>& AllSounds() {
    static const std::vector<SoundSpec> v = {
        {"InvaderSaucerLoop.wav", 10000, true, 0.5, 3},  // once at 10000 Hz, looped at 7000 Hz
        {"SmartBomb.wav", 22050, false, 0.1, 1},
        {"ExplosionChorus.wav", 22050, false, 0.5, 3},
        {"Activate.wav", 22050, false, 0.1, 1.5},
        {"GameOverRobot.wav", 40000, false, 1, 5},
        {"open.wav", 30000, true, 4, 30},
        {"GainLife.wav", 22050, false, 0.2, 2},
        {"InvaderSaucerLoop2.wav", 22050, false, 0.3, 3},
        {"ClockworkTimebomb.wav", 22050, true, 0.25, 4},
    };
    return v;
}

TEST(GameSounds, EverySoundIsPcmAtItsPlaybackRateAndClickFree) {
    const int join = 512;  // largest jump allowed at a loop point or at the ends (1.6 % of full scale)
    for (const SoundSpec& s : AllSounds()) {
        SCOPED_TRACE(s.name);
        std::string path = GameDir + "/Sounds/" + s.name;
        auto bytes = korvo::os::ReadWholeFile(path);
        ASSERT_TRUE(bytes) << "missing";
        std::string why;
        auto w = ParseWave(*bytes, why);
        ASSERT_TRUE(w) << why;
        EXPECT_EQ(w->format, 1) << "not PCM";
        EXPECT_EQ(w->channels, 1);
        EXPECT_EQ(w->rate, s.rate);
        double seconds = double(w->samples.size()) / w->rate;
        EXPECT_GE(seconds, s.minSeconds);
        EXPECT_LE(seconds, s.maxSeconds);
        int peak = 0;
        for (int16_t v : w->samples) peak = std::max(peak, std::abs(int(v)));
        EXPECT_GT(peak, 8000) << "too quiet";
        EXPECT_LT(peak, 32767) << "clipped";
        int first = w->samples.front(), last = w->samples.back();
        // One-shot sounds start and end at silence; loops start and end at a zero crossing and the
        // step from the last sample back to the first is as small as a step inside the sound.
        EXPECT_LE(std::abs(first), join);
        EXPECT_LE(std::abs(last), join);
        if (s.looped) {
            EXPECT_LE(std::abs(first - last), join);
            // The whole loop sounds: no silent stretch that would make the repeat audible as a gap.
            size_t quiet = 0, longest = 0;
            for (int16_t v : w->samples) {
                quiet = std::abs(int(v)) < 64 ? quiet + 1 : 0;
                longest = std::max(longest, quiet);
            }
            EXPECT_LT(double(longest) / w->rate, 0.05);
        }
    }
}

TEST(GameSounds, WaveParserRejectsBrokenHeaders) {
    auto good = korvo::os::ReadWholeFile(GameDir + "/Sounds/SmartBomb.wav");
    ASSERT_TRUE(good);
    std::string why;
    ASSERT_TRUE(ParseWave(*good, why));
    auto truncated = *good;
    truncated.resize(truncated.size() - 10);
    EXPECT_FALSE(ParseWave(truncated, why));
    auto wrongTag = *good;
    std::memcpy(wrongTag.data() + 8, "AVI ", 4);
    EXPECT_FALSE(ParseWave(wrongTag, why));
}

TEST(GameAssets, TotalSizeStaysModest) {
    int64_t total = 0;
    for (const PictureSpec& s : AllPictures())
        total += std::max<int64_t>(0, korvo::os::FileSize(PicPath(s.name)));
    for (const SoundSpec& s : AllSounds())
        total += std::max<int64_t>(0, korvo::os::FileSize(GameDir + "/Sounds/" + s.name));
    EXPECT_GT(total, 0);
    EXPECT_LT(total, 8 * 1024 * 1024);
}

}  // namespace
