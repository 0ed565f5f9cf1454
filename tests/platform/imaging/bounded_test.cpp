// What the readers ask of the heap: headers that claim a large picture over a few bytes of data are
// refused having taken little more than the file's size, and the most compressed valid files of
// the same formats (the most their encodings can expand) still load. The requests are counted by
// the test program's allocator (libpng's and zlib's included in a plain build).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "corpus.h"
#include "fuzz/picture_limit.h"
#include "platform/imaging/imaging_internal.h"
#include "support/allocation_count.h"
#include "support/fuzzing.h"

namespace korvo::imaging::test {
namespace {

using namespace gfx;
using korvo::test::AllocationCount;

// What a reader may ask for a file of n bytes whose data cannot hold the picture it claims: room
// for the libraries' own state, and the most these formats expand a byte to (2048 bytes of a
// baseline JPEG's picture, 1032 of deflate's, 512 of a TGA's runs). Far below the pictures the
// hostile headers claim.
size_t Budget(size_t n) { return (2u << 20) + 2048 * n; }

Bytes& BigEndian32(Bytes& b, uint32_t v) { return b.u8(v >> 24).u8(v >> 16).u8(v >> 8).u8(v); }

// A PNG chunk; `declared` overrides the length field (the CRC then covers what is there).
void PngChunk(Bytes& b, const char* type, const std::vector<uint8_t>& data, int64_t declared = -1) {
    BigEndian32(b, declared >= 0 ? uint32_t(declared) : uint32_t(data.size()));
    const size_t start = b.v.size();
    b.add({uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3])}).add(data);
    BigEndian32(b, Crc32(b.v.data() + start, b.v.size() - start));
}

Bytes PngStart(uint32_t width, uint32_t height) {
    Bytes b;
    b.add({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    Bytes ihdr;
    BigEndian32(BigEndian32(ihdr, width), height).u8(8).u8(6).u8(0).u8(0).u8(0);  // 8-bit RGBA
    PngChunk(b, "IHDR", ihdr.v);
    return b;
}

std::vector<uint8_t> PngHugeText() {
    Bytes b = PngStart(4, 4);
    BigEndian32(b, 976302885).add({'t', 'E', 'X', 't'});
    b.add(std::vector<uint8_t>(40, 'a'));
    return b.v;
}

std::vector<uint8_t> PngLargeOverTinyData() {
    Bytes b = PngStart(8192, 8192);
    PngChunk(b, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});  // a zlib stream of nothing
    PngChunk(b, "IEND", {});
    return b.v;
}

// The info header of a device-independent bitmap; `storedHeight` as the file keeps it.
Bytes DibHeader(int width, int storedHeight, int bpp, uint32_t compression = 0, uint32_t colours = 0) {
    Bytes b;
    b.u32(40).u32(uint32_t(width)).u32(uint32_t(storedHeight)).u16(1).u16(bpp).u32(compression);
    b.u32(0).u32(2835).u32(2835).u32(colours).u32(0);
    return b;
}

std::vector<uint8_t> BmpFile(const Bytes& dibAndRest) {
    Bytes b;
    b.u8('B').u8('M').u32(14 + uint32_t(dibAndRest.v.size())).u32(0).u32(0);
    return b.add(dibAndRest.v).v;
}

// An RLE8 bitmap with a two-entry palette and the given runs.
std::vector<uint8_t> Rle8Bmp(int width, int height, const std::vector<uint8_t>& runs) {
    Bytes dib = DibHeader(width, height, 8, 1, 2);
    dib.u32(0x00FF0000).u32(0x0000FF00).add(runs);
    return BmpFile(dib);
}

// An icon's RLE8 picture of side x side with a two-entry palette, its runs ending at once; an icon
// keeps no AND mask after run-length pixels.
Bytes Rle8Icon(int side) {
    Bytes dib = DibHeader(side, 2 * side, 8, 1, 2);
    dib.u32(0x00FF0000).u32(0x0000FF00).u8(0x00).u8(0x01);
    return dib;
}

std::vector<uint8_t> IconFile(int type, const Bytes& dib) {
    Bytes b;
    b.u16(0).u16(type).u16(1);
    b.u8(0).u8(0).u8(0).u8(0).u16(type == 2 ? 3 : 1).u16(type == 2 ? 4 : 32);
    b.u32(uint32_t(dib.v.size())).u32(6 + 16);
    return b.add(dib.v).v;
}

// A JPEG of ours with the size in its frame header patched, cut `keep` bytes into its first
// scan's data.
std::vector<uint8_t> JpegClaiming(std::vector<uint8_t> b, int width, int height, size_t keep) {
    for (size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2 || b[i + 1] == 0xC9 || b[i + 1] == 0xCA)) {
            b[i + 5] = uint8_t(height >> 8), b[i + 6] = uint8_t(height);
            b[i + 7] = uint8_t(width >> 8), b[i + 8] = uint8_t(width);
            break;
        }
    for (size_t i = 2; i + 3 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xDA) {
            b.resize(i + 2 + (size_t(b[i + 2]) << 8 | b[i + 3]) + keep);
            break;
        }
    return b;
}

// The same, its end marker put back behind the cut: the decoder takes the marker for the end of
// damaged data and would fill the rest of the picture with grey.
std::vector<uint8_t> JpegClaimingWithEnd(std::vector<uint8_t> b, int width, int height, size_t keep) {
    b = JpegClaiming(std::move(b), width, height, keep);
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// 61 bytes of an arithmetic-coded progressive JPEG of 8192 x 8192 grey: start, a JFIF header, the
// frame, the first DC scan with sixteen bytes of data, and the end.
std::vector<uint8_t> ArithmeticProgressiveClaiming8192() {
    Bytes b;
    b.add({0xFF, 0xD8});
    b.add({0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
           0x00});
    b.add({0xFF, 0xCA, 0x00, 0x0B, 0x08, 0x20, 0x00, 0x20, 0x00, 0x01, 0x01, 0x11, 0x00});
    b.add({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00});
    for (int i = 0; i < 16; ++i) b.u8(uint8_t(0x35 * i + 0x11));
    b.add({0xFF, 0xD9});
    return b.v;
}

std::vector<uint8_t> TgaHeader(int type, int bits, int width, int height) {
    Bytes b;
    b.u8(0).u8(0).u8(type).u16(0).u16(0).u8(0).u16(0).u16(0).u16(width).u16(height).u8(bits);
    b.u8(bits == 32 ? 0x28 : 0x20);  // top-down, eight alpha bits for 32-bit pixels
    return b.v;
}

TEST(ImagingBounds, HostileHeadersAreRefusedBeforeTheirPictureIsTaken) {
    auto tga = [](int type, int bits, std::vector<uint8_t> packet) {
        Bytes b;
        return b.add(TgaHeader(type, bits, 8192, 8192)).add(packet).v;
    };
    const struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* file;  // name and extension as a regression input of the fuzz targets
        const char* extension;
    } cases[] = {
        {"PNG text chunk claiming 976302885 bytes", PngHugeText(), "png_long_text", ".png"},
        {"PNG of 8192 x 8192 over eight bytes of image data", PngLargeOverTinyData(),
         "png_large_over_tiny_idat", ".png"},
        {"BMP header of 8192 x 8192 at 24 bits, no pixels", BmpFile(DibHeader(8192, 8192, 24)),
         "bmp_header_only", ".bmp"},
        {"DIB header of 8192 x 8192 at 32 bits, no pixels", DibHeader(8192, 8192, 32).v, "dib_header_only",
         ".dib"},
        {"RLE8 BMP of 8192 x 8192 whose runs stop after one", Rle8Bmp(8192, 8192, {0xFF, 0x01}),
         "bmp_rle8_cut", ".bmp"},
        {"ICO picture of 8192 x 8192 at 32 bits, no pixels", IconFile(1, DibHeader(8192, 2 * 8192, 32)),
         "ico_header_only", ".ico"},
        {"CUR picture of 8192 x 8192 at 32 bits, no pixels", IconFile(2, DibHeader(8192, 2 * 8192, 32)),
         "cur_header_only", ".cur"},
        {"ICO picture of 8192 x 8192 in RLE8 runs that end at once, no mask", IconFile(1, Rle8Icon(8192)),
         "ico_rle8_ended", ".ico"},
        {"TGA run-length 8192 x 8192 at 32 bits, one run", tga(10, 32, {0xFF, 1, 2, 3, 4}),
         "tga_rle32_one_run", ".tga"},
        {"TGA run-length 8192 x 8192 grey, one run", tga(11, 8, {0xFF, 9}), "tga_rle_grey_one_run", ".tga"},
        {"baseline JPEG claiming 8192 x 8192, cut in its scan",
         JpegClaiming(CorpusEntry("jpg_colour").bytes, 8192, 8192, 4), "jpeg_baseline_claims_8192", ".jpg"},
        {"baseline JPEG claiming 8192 x 8192, cut in its scan, its end marker behind the cut",
         JpegClaimingWithEnd(CorpusEntry("jpg_colour").bytes, 8192, 8192, 4),
         "jpeg_baseline_claims_8192_ended", ".jpg"},
        {"progressive JPEG claiming 8192 x 8192, cut in its first scan",
         JpegClaiming(CorpusEntry("jpg_progressive").bytes, 8192, 8192, 4), "jpeg_progressive_claims_8192",
         ".jpg"},
        {"arithmetic-coded progressive JPEG of 61 bytes claiming 8192 x 8192",
         ArithmeticProgressiveClaiming8192(), "jpeg_arithmetic_progressive_claims_8192", ".jpg"},
        {"arithmetic-coded JPEG claiming 8192 x 8192, cut in its scan, its end marker behind the cut",
         JpegClaimingWithEnd(
             MakeJpeg(
                 24, 16, false, false, [](int x, int y) { return uint32_t(x * 9 + y * 1000); }, true),
             8192, 8192, 4),
         "jpeg_arithmetic_claims_8192_ended", ".jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        korvo::test::WriteSeedsWhenAsked({c.bytes}, c.file, c.extension);
        ASSERT_LT(c.bytes.size(), 1000u);
        if (std::string(c.file) == "jpeg_arithmetic_progressive_claims_8192") {
            ASSERT_EQ(c.bytes.size(), 61u);
        }
        Image img;
        AllocationCount count;
        Status s = DecodeImage(c.bytes, &img);
        EXPECT_FALSE(s.ok());
        EXPECT_FALSE(s.error.empty());
        EXPECT_LT(count.total(), Budget(c.bytes.size()))
            << "asked for " << count.total() << " bytes, at most " << count.largest()
            << " at once, for a file of " << c.bytes.size() << " bytes";
    }
    // The information of such a file is still read from its header.
    ImageInfo info;
    ASSERT_TRUE(GetImageInfoFromMemory(PngLargeOverTinyData(), &info).ok());
    EXPECT_EQ(info.width, 8192);
}

// The best compression each format has, on a large picture: the bounds above refuse nothing real.
TEST(ImagingBounds, MostCompressedValidFilesStillLoad) {
    // 16 MB of grey zeros: zlib packs them about a thousand to one, near deflate's limit.
    const int side = 4096;
    auto png = MakePng(side, side, 8, 0, std::vector<uint8_t>(size_t(side) * side, 0));
    ASSERT_LT(png.size() * 900, size_t(side) * side) << "not packed near deflate's limit";
    Image img;
    Status s = DecodeImage(png, &img);
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_EQ(img.format, FmtL8);
    EXPECT_EQ(img.At(0, 0).bytes, os::UnclearedBytes(size_t(side) * side, 0));

    // A TGA of nothing but full runs: 128 pixels from every five bytes.
    const int w = 1024, h = 256;
    Bytes tga;
    tga.add(TgaHeader(10, 32, w, h));
    for (int i = 0; i < w * h / 128; ++i) tga.u8(0xFF).u8(i).u8(i >> 8).u8(0x40).u8(0xFF);
    s = DecodeImage(tga.v, &img);
    ASSERT_TRUE(s.ok()) << s.error;
    ASSERT_EQ(img.format, FmtA8R8G8B8);
    const auto* px = reinterpret_cast<const uint32_t*>(img.At(0, 0).bytes.data());
    EXPECT_EQ(px[0], 0xFF400000u);
    EXPECT_EQ(px[size_t(w) * h - 1], 0xFF400000u | uint32_t(w * h / 128 - 1));

    // Progressive and baseline JPEGs of one flat grey: the first scan near one bit for each 8 x 8
    // block, the single scan a few.
    const int jpegSide = 2048;
    for (bool progressive : {true, false}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        auto jpeg = MakeJpeg(jpegSide, jpegSide, true, progressive, [](int, int) { return 0x80u; });
        s = DecodeImage(jpeg, &img);
        ASSERT_TRUE(s.ok()) << s.error;
        EXPECT_EQ(img.At(0, 0).bytes, os::UnclearedBytes(size_t(jpegSide) * jpegSide, 0x80));
    }

    // Arithmetic coding packs a flat picture of any size into a few hundred bytes: such files of
    // 2048 x 2048 still load, grey and colour, progressive or not.
    for (bool grey : {true, false})
        for (bool progressive : {true, false}) {
            SCOPED_TRACE(std::string("arithmetic-coded, ") + (grey ? "grey" : "colour") +
                         (progressive ? ", progressive" : ""));
            auto jpeg = MakeJpeg(
                jpegSide, jpegSide, grey, progressive, [](int, int) { return 0x808080u; }, true);
            ASSERT_LT(jpeg.size(), 1000u);
            s = DecodeImage(jpeg, &img);
            ASSERT_TRUE(s.ok()) << s.error;
            ASSERT_EQ(img.At(0, 0).bytes.size(), size_t(jpegSide) * jpegSide * (grey ? 1 : 4));
            if (grey) {
                EXPECT_EQ(img.At(0, 0).bytes, os::UnclearedBytes(size_t(jpegSide) * jpegSide, 0x80));
            }
        }
    // A picture with detail holds the same coefficients in all four codings, so each decodes to the
    // same pixels.
    for (bool grey : {true, false}) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        auto detail = [](int x, int y) {
            return uint32_t((x * 7 + y * 3) & 0xFF) << 16 | uint32_t((x ^ y) & 0xFF) << 8 |
                   uint32_t(x * y & 0xFF);
        };
        Image first;
        for (int coding = 0; coding < 4; ++coding) {
            const bool progressive = coding & 1, arithmetic = coding & 2;
            SCOPED_TRACE(coding);
            auto jpeg = MakeJpeg(301, 203, grey, progressive, detail, arithmetic);
            s = DecodeImage(jpeg, coding ? &img : &first);
            ASSERT_TRUE(s.ok()) << s.error;
            if (coding) {
                EXPECT_EQ(img.At(0, 0).bytes, first.At(0, 0).bytes);
            }
        }
    }

    // An RLE8 bitmap whose runs end at once: the rest of the picture is index 0.
    s = DecodeImage(Rle8Bmp(2048, 1024, {0x00, 0x01}), &img);
    ASSERT_TRUE(s.ok()) << s.error;
    px = reinterpret_cast<const uint32_t*>(img.At(0, 0).bytes.data());
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[size_t(2048) * 1024 - 1], 0xFFFF0000u);
}

// Arithmetic-coded files are taken at one byte for every 1024 blocks of 8 x 8 pixels at most.
// libjpeg's encoder packs a flat picture of any size into 125 (grey) to 363 (colour, progressive)
// bytes, so flat pictures load up to about 2850 x 2850 (grey), 3000 (colour), 3650 (grey,
// progressive) and 3950 (colour, progressive) and are refused past that; a larger picture loads
// once its detail makes the file long enough (8192 x 8192 grey: 1 KB).
TEST(ImagingBounds, ArithmeticCodedPicturesLoadAtAByteForEvery1024Blocks) {
    const auto flat = [](int, int) { return 0x808080u; };
    // Detail in a square of `side` at the top left, the rest flat.
    const auto corner = [](int side) {
        return [side](int x, int y) {
            return x < side && y < side ? uint32_t(((x * 37 + y * 91) ^ (x * y)) & 0xFF) * 0x010101u
                                        : 0x808080u;
        };
    };
    const struct Case {
        const char* what;
        int side;
        bool grey, progressive;
        std::function<uint32_t(int, int)> pixels;
        bool loads;
    } cases[] = {
        {"flat grey, 2800", 2800, true, false, flat, true},
        {"flat colour, 2950", 2950, false, false, flat, true},
        {"flat grey, progressive, 3600", 3600, true, true, flat, true},
        {"flat colour, progressive, 3900", 3900, false, true, flat, true},
        {"flat grey, 8192", 8192, true, false, flat, false},
        {"flat colour, progressive, 8192 (363 bytes)", 8192, false, true, flat, false},
        {"grey, 8192, detail in a corner of 24", 8192, true, false, corner(24), false},
        {"grey, 8192, detail in a corner of 32", 8192, true, false, corner(32), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto jpeg = MakeJpeg(c.side, c.side, c.grey, c.progressive, c.pixels, true);
        Image img;
        const Status s = DecodeImage(jpeg, &img);
        EXPECT_EQ(s.ok(), c.loads) << jpeg.size() << " bytes: " << s.error;
        if (c.loads) {
            EXPECT_EQ(img.width, c.side);
            EXPECT_EQ(img.At(0, 0).bytes.size(), size_t(c.side) * c.side * (c.grey ? 1 : 4));
        } else {
            EXPECT_NE(s.error.find("data too short"), std::string::npos) << s.error;
        }
    }
}

// An 8192 x 8192 run-length bitmap in a few bytes with the palette index 0 = 0x102030, 1 = 0xF04020,
// 2 = 0x20F040, 3 = 0x4020F0: sixteen runs of 255 over the bottom row (RLE8: of 1, 2, 3, 1, ...;
// RLE4: each of 1 2 1 2 ... 1), an end of line, a delta of 200 across and 64 up, a stretch of five
// (RLE8: 1 2 3 2 1) or six (RLE4: 1 2 3 1 2 3) pixels, eight runs of 255 pixels of index 3 and the
// end of the bitmap.
std::vector<uint8_t> HugeRunLengthBitmap(bool four, bool dib) {
    Bytes runs;
    for (int i = 0; i < 16; ++i) runs.u8(0xFF).u8(four ? 0x12 : 1 + i % 3);
    runs.u8(0).u8(0).u8(0).u8(2).u8(200).u8(64);
    if (four)
        runs.add({0x00, 0x06, 0x12, 0x31, 0x23, 0x00});
    else
        runs.add({0x00, 0x05, 0x01, 0x02, 0x03, 0x02, 0x01, 0x00});
    for (int i = 0; i < 8; ++i) runs.u8(0xFF).u8(four ? 0x33 : 3);
    runs.u8(0).u8(1);
    Bytes info = DibHeader(8192, 8192, four ? 4 : 8, four ? 2 : 1, 4);
    info.u32(0x102030).u32(0xF04020).u32(0x20F040).u32(0x4020F0).add(runs.v);
    return dib ? info.v : BmpFile(info);
}

// Such bitmaps decode straight into their picture: the heap gives the picture and little else
// (no picture-sized buffer of indices beside it), and every pixel is as the runs say.
TEST(ImagingBounds, RunLengthPicturesTakeOnlyTheirPicture) {
    const uint32_t colours[] = {0xFF102030u, 0xFFF04020u, 0xFF20F040u, 0xFF4020F0u};
    const struct Case {
        bool four, dib;
        const char* file;  // name and extension as a regression input of the fuzz targets
        const char* extension;
    } cases[] = {
        {false, false, "bmp_rle8_8192_ended", ".bmp"},
        {true, false, "bmp_rle4_8192_ended", ".bmp"},
        {false, true, "dib_rle8_8192_ended", ".dib"},
        {true, true, "dib_rle4_8192_ended", ".dib"},
    };
    const int side = 8192;
    const size_t picture = size_t(side) * side * 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = HugeRunLengthBitmap(c.four, c.dib);
        korvo::test::WriteSeedsWhenAsked({bytes}, c.file, c.extension);
        ASSERT_LT(bytes.size(), 200u);
        Image img;
        Status s;
        {
            AllocationCount count;
            s = DecodeImage(bytes, &img);
            EXPECT_LT(count.total(), picture + (1u << 20))
                << "asked for " << count.total() << " bytes for a picture of " << picture;
        }
        ASSERT_TRUE(s.ok()) << s.error;
        ASSERT_EQ(img.format, FmtX8R8G8B8);
        ASSERT_EQ(img.At(0, 0).bytes.size(), picture);
        auto pixel = [&](int x, int storedRow) {
            uint32_t p;
            std::memcpy(&p, img.At(0, 0).Row(side - 1 - storedRow) + size_t(x) * 4, 4);
            return p;
        };
        // The bottom row: the runs, then index 0.
        for (int x : {0, 254, 255, 600, 3000, 4079}) {
            const int run = x / 255;
            EXPECT_EQ(pixel(x, 0), colours[c.four ? 1 + x % 255 % 2 : 1 + run % 3]) << x;
        }
        EXPECT_EQ(pixel(4080, 0), colours[0]);
        EXPECT_EQ(pixel(side - 1, 0), colours[0]);
        // The rows the delta steps over, and the row it lands in.
        for (int row : {1, 30, 64}) EXPECT_EQ(pixel(77, row), colours[0]) << row;
        EXPECT_EQ(pixel(199, 65), colours[0]);
        const std::vector<int> stretch =
            c.four ? std::vector<int>{1, 2, 3, 1, 2, 3} : std::vector<int>{1, 2, 3, 2, 1};
        for (size_t i = 0; i < stretch.size(); ++i)
            EXPECT_EQ(pixel(200 + int(i), 65), colours[stretch[i]]) << i;
        const int runsFrom = 200 + int(stretch.size());
        EXPECT_EQ(pixel(runsFrom, 65), colours[3]);
        EXPECT_EQ(pixel(runsFrom + 8 * 255 - 1, 65), colours[3]);
        EXPECT_EQ(pixel(runsFrom + 8 * 255, 65), colours[0]);
        // Everything above: index 0.
        EXPECT_EQ(pixel(0, 66), colours[0]);
        EXPECT_EQ(pixel(side - 1, side - 1), colours[0]);
        const auto* all = reinterpret_cast<const uint32_t*>(img.At(0, 0).bytes.data());
        EXPECT_EQ(std::count(all, all + size_t(side) * (side - 66), colours[0]),
                  ptrdiff_t(side) * (side - 66));
    }
}

// The readers' picture-size setting at a value for one scope, then the programs' limit again.
struct PictureLimit {
    explicit PictureLimit(int64_t maxPixels) { SetPictureSizeLimit(maxPixels); }
    ~PictureLimit() { SetPictureSizeLimit(MaxImagePixels); }
};

// The setting the fuzz targets lower: every reader takes a picture of exactly that many pixels and
// refuses one past it, information and all, with the refusal of a picture past its own limits (the
// formats found by a plausible header, TGA and DIB, are then no picture the library knows); the
// huge run-length bitmaps that the fuzz targets keep as regression inputs are refused at their cap
// before their picture is taken, and read again once the setting is back.
TEST(ImagingBounds, PictureSizeSettingRefusesPicturesPastIt) {
    using Reader = Status (*)(std::span<const uint8_t>, bool, detail::Decoded*);
    const std::map<FileFormat, Reader> readers = {{FileBmp, detail::ReadBmp}, {FileDib, detail::ReadDib},
                                                  {FileTga, detail::ReadTga}, {FileDds, detail::ReadDds},
                                                  {FilePng, detail::ReadPng}, {FileJpg, detail::ReadJpeg},
                                                  {FileIco, detail::ReadIco}, {FileCur, detail::ReadIco}};
    EXPECT_EQ(PictureSizeLimit(), MaxImagePixels);
    std::set<FileFormat> types;
    for (const CorpusFile& f : Corpus()) {
        SCOPED_TRACE(f.name);
        const Reader read = readers.at(f.type);
        const int64_t pixels = int64_t(f.width) * f.height;
        Image img;
        ImageInfo info;
        detail::Decoded d;
        {
            PictureLimit cap(pixels);
            ASSERT_TRUE(DecodeImage(f.bytes, &img).ok());
        }
        {
            PictureLimit cap(pixels - 1);
            Status s = read(f.bytes, false, &d);
            EXPECT_FALSE(s.ok());
            EXPECT_NE(s.error.find("picture too large (" + std::to_string(f.width) + " x " +
                                   std::to_string(f.height) + ")"),
                      std::string::npos)
                << s.error;
            EXPECT_FALSE(read(f.bytes, true, &d).ok());
            EXPECT_FALSE(DecodeImage(f.bytes, &img).ok());
            EXPECT_FALSE(GetImageInfoFromMemory(f.bytes, &info).ok());
        }
        types.insert(f.type);
    }
    EXPECT_EQ(types.size(), readers.size());
    // Values outside 1 to MaxImagePixels set the programs' limit.
    for (int64_t v : {int64_t(0), int64_t(-5), MaxImagePixels + 1}) {
        SetPictureSizeLimit(v);
        EXPECT_EQ(PictureSizeLimit(), MaxImagePixels);
    }
    for (bool four : {false, true})
        for (bool dib : {false, true}) {
            SCOPED_TRACE(std::string(four ? "RLE4" : "RLE8") + (dib ? " DIB" : " BMP"));
            const std::vector<uint8_t> bytes = HugeRunLengthBitmap(four, dib);
            Image img;
            ImageInfo info;
            {
                PictureLimit cap(korvo::fuzz::FuzzPictureLimit);
                AllocationCount count;
                detail::Decoded d;
                Status s = (dib ? detail::ReadDib : detail::ReadBmp)(bytes, false, &d);
                EXPECT_NE(s.error.find("picture too large (8192 x 8192)"), std::string::npos) << s.error;
                EXPECT_FALSE(DecodeImage(bytes, &img).ok());
                EXPECT_LT(count.total(), Budget(bytes.size()));
            }
            ASSERT_TRUE(GetImageInfoFromMemory(bytes, &info).ok());
            EXPECT_EQ(info.width, 8192);
        }
}

}  // namespace
}  // namespace korvo::imaging::test
