// A small picture corpus made in memory for the imaging tests: every BMP depth and header,
// RLE BMPs and TGAs, grey and palette PNGs, DDS files with mips and cube faces, icons and
// cursors; each with the pixels it must decode to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/imaging/imaging.h"

namespace korvo::imaging::test {

struct CorpusFile {
    std::string name;
    FileFormat type;
    uint32_t format;  // the format the file's pixels decode to
    int width, height;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> expected;  // level 0 of face 0 as A8R8G8B8
    int tolerance = 0;               // per channel
    int levels = 1;
    bool cube = false;
};

// Every file of the corpus (built once).
const std::vector<CorpusFile>& Corpus();
const CorpusFile& CorpusEntry(const std::string& name);

// The test pattern: a different colour and alpha in every pixel.
uint32_t PatternPixel(int x, int y);
// A palette of n distinct opaque colours.
uint32_t PaletteColour(int i);

// Little-endian byte building.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u8(uint32_t x) { return v.push_back(uint8_t(x)), *this; }
    Bytes& u16(uint32_t x) { return u8(x).u8(x >> 8); }
    Bytes& u32(uint32_t x) { return u16(x).u16(x >> 16); }
    Bytes& add(const std::vector<uint8_t>& b) { return v.insert(v.end(), b.begin(), b.end()), *this; }
    Bytes& zeros(size_t n) { return v.resize(v.size() + n, 0), *this; }
};

// CRC of a PNG chunk (type and data), so that patched and hand-made chunks stay valid for the
// reader to judge.
uint32_t Crc32(const uint8_t* p, size_t n);

// The colour of pixel (x, y) of a picture being made.
using ValueFn = std::function<uint32_t(int, int)>;

// A JPEG through libjpeg directly (quality 95; the simple progression when `progressive`,
// arithmetic coding when `arithmetic`), of grey or of the colour channels of the values.
std::vector<uint8_t> MakeJpeg(int w, int h, bool grey, bool progressive, const ValueFn& f,
                              bool arithmetic = false);

// A PNG through libpng directly (not through the code under test).
std::vector<uint8_t> MakePng(int width, int height, int bitDepth, int colorType,
                             const std::vector<uint8_t>& rows, const std::vector<uint32_t>& palette = {},
                             const std::vector<uint8_t>& trns = {}, bool interlace = false);

}  // namespace korvo::imaging::test
