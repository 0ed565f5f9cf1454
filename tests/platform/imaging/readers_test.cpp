// The readers against the corpus: file type, information and every pixel of every file; mip
// levels and cube faces of DDS files; icon and cursor pictures; hostile files that must fail
// with a reason.
#include <gtest/gtest.h>

#include <cstring>

#include "corpus.h"
#include "helpers.h"

namespace korvo::imaging::test {
namespace {

using namespace gfx;

TEST(ImagingReaders, EveryCorpusFileDecodesToItsPixels) {
    ASSERT_GT(Corpus().size(), 60u);
    for (const CorpusFile& f : Corpus()) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.bytes.empty());
        FileFormat type;
        ASSERT_TRUE(DetectFileFormat(f.bytes, &type));
        EXPECT_EQ(type, f.type);
        ImageInfo info;
        Status s = GetImageInfoFromMemory(f.bytes, &info);
        ASSERT_TRUE(s.ok()) << s.error;
        EXPECT_EQ(info.width, f.width);
        EXPECT_EQ(info.height, f.height);
        EXPECT_EQ(info.format, f.format);
        EXPECT_EQ(info.fileFormat, f.type);
        EXPECT_EQ(info.mipLevels, f.levels);
        EXPECT_EQ(info.resourceType, f.cube ? ResourceCubeTexture : ResourceTexture);
        Image img;
        s = DecodeImage(f.bytes, &img);
        ASSERT_TRUE(s.ok()) << s.error;
        EXPECT_EQ(img.format, f.format);
        ASSERT_EQ(img.levels, f.levels);
        ASSERT_EQ(img.cube, f.cube);
        ASSERT_EQ(img.surfaces.size(), size_t(img.Faces() * img.levels));
        for (const Surface& surf : img.surfaces)
            EXPECT_EQ(surf.bytes.size(), SurfaceBytes(surf.format, surf.width, surf.height));
        EXPECT_EQ(ComparePixels(ToArgb(img.At(0, 0)), f.expected, f.width, f.tolerance), "");
    }
}

TEST(ImagingReaders, DdsMipLevelsAndCubeFacesInOrder) {
    Image img;
    ASSERT_TRUE(DecodeImage(CorpusEntry("dds_a8r8g8b8_mips").bytes, &img).ok());
    ASSERT_EQ(img.levels, 5);
    for (int l = 0; l < 5; ++l) {
        const Surface& s = img.At(0, l);
        EXPECT_EQ(s.width, std::max(1, 16 >> l));
        EXPECT_EQ(s.height, std::max(1, 8 >> l));
        std::vector<uint32_t> want;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) want.push_back(PatternPixel(x + l * 5, y + l));
        EXPECT_EQ(ComparePixels(ToArgb(s), want, s.width, 0), "") << "level " << l;
    }
    ASSERT_TRUE(DecodeImage(CorpusEntry("dds_cube_mips").bytes, &img).ok());
    ASSERT_TRUE(img.cube);
    for (int face = 0; face < 6; ++face)
        for (int l = 0; l < 2; ++l) {
            const Surface& s = img.At(face, l);
            std::vector<uint32_t> want;
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x) want.push_back(PatternPixel(x + face * 3, y + l * 7));
            EXPECT_EQ(ComparePixels(ToArgb(s), want, s.width, 0), "") << "face " << face << " level " << l;
        }
    // DXT levels decode to what the encoder's own decoder gives.
    ASSERT_TRUE(DecodeImage(CorpusEntry("dds_dxt1_mips").bytes, &img).ok());
    EXPECT_EQ(img.At(0, 4).width, 1);
    EXPECT_EQ(img.At(0, 4).bytes.size(), 8u);
}

// An uncompressed luminance DDS reads as grey whatever its writer put into the grey channel's
// mask: the usual 0xFF, the colour masks of an RGB file, one outside the 8-bit pixel, or none.
TEST(ImagingReaders, LuminanceDdsReadsAsGrey) {
    const int w = 5, h = 3;
    std::vector<uint8_t> grey(size_t(w) * h);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(17 * i + 3);
    struct Case {
        const char* what;
        uint32_t flags, r, g, b;
    } cases[] = {
        {"mask 0xFF", 0x20000, 0xFF, 0, 0},
        {"all three masks 0xFF", 0x20000, 0xFF, 0xFF, 0xFF},
        {"mask outside the pixel", 0x20000, 0xFF0000, 0xFF00, 0xFF},
        {"no mask", 0x20000, 0, 0, 0},
        {"luminance and RGB flags", 0x20040, 0xFF0000, 0xFF00, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b;
        b.u32(MakeFourCC('D', 'D', 'S', ' '))
            .u32(124)
            .u32(0x100F)
            .u32(h)
            .u32(w)
            .u32(w)
            .u32(0)
            .u32(1)
            .zeros(44);
        b.u32(32).u32(c.flags).u32(0).u32(8).u32(c.r).u32(c.g).u32(c.b).u32(0);
        b.u32(0x1000).u32(0).zeros(12).add(grey);
        Image img;
        ImageInfo info;
        Status s = DecodeImage(b.v, &img, &info);
        ASSERT_TRUE(s.ok()) << s.error;
        EXPECT_EQ(info.format, FmtL8);
        std::vector<uint32_t> want;
        for (uint8_t v : grey) want.push_back(0xFF000000u | v * 0x010101u);
        EXPECT_EQ(ComparePixels(ToArgb(img.At(0, 0)), want, w, 0), "");
    }
}

TEST(ImagingReaders, IconAndCursorPictures) {
    std::vector<IconImage> icons;
    bool cursor = true;
    Status s = DecodeIconFile(CorpusEntry("ico_three").bytes, &icons, &cursor);
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_FALSE(cursor);
    ASSERT_EQ(icons.size(), 3u);
    EXPECT_EQ(icons[0].pixels.width, 16);
    EXPECT_EQ(icons[1].pixels.width, 8);
    EXPECT_EQ(icons[2].pixels.width, 32);
    // The 32-bit picture keeps its own alpha; the palette picture takes alpha from its mask.
    std::vector<uint32_t> want;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) want.push_back(PatternPixel(x, y));
    EXPECT_EQ(ComparePixels(ToArgb(icons[0].pixels), want, 16, 0), "");
    EXPECT_EQ(ComparePixels(ToArgb(icons[1].pixels), CorpusEntry("ico_palette_mask").expected, 8, 0), "");
    EXPECT_EQ(PickIconImage(icons, 16, 16), &icons[0]);
    EXPECT_EQ(PickIconImage(icons, 10, 10), &icons[0]);  // the smallest larger one
    EXPECT_EQ(PickIconImage(icons, 48, 48), &icons[2]);  // none larger: the largest
    EXPECT_EQ(PickIconImage({}, 16, 16), nullptr);

    ASSERT_TRUE(DecodeIconFile(CorpusEntry("cur_mono").bytes, &icons, &cursor).ok());
    EXPECT_TRUE(cursor);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].hotspotX, 5);
    EXPECT_EQ(icons[0].hotspotY, 7);
}

std::vector<uint8_t> Patched(std::vector<uint8_t> b, size_t at, std::initializer_list<uint8_t> bytes) {
    size_t i = at;
    for (uint8_t v : bytes) b.at(i++) = v;
    return b;
}
std::vector<uint8_t> Cut(std::vector<uint8_t> b, size_t keep) {
    b.resize(keep);
    return b;
}

TEST(ImagingReaders, HostileFilesFailWithAReason) {
    auto bmp24 = CorpusEntry("bmp_24").bytes;
    auto bmp8 = CorpusEntry("bmp_p8").bytes;
    auto rle8 = CorpusEntry("bmp_rle8").bytes;
    auto tga = CorpusEntry("tga_32_rle").bytes;
    auto tgaPal = CorpusEntry("tga_palette").bytes;
    auto dds = CorpusEntry("dds_a8r8g8b8_mips").bytes;
    auto cube = CorpusEntry("dds_cube_mips").bytes;
    auto png = CorpusEntry("png_rgba").bytes;
    auto jpg = CorpusEntry("jpg_colour").bytes;
    auto ico = CorpusEntry("ico_three").bytes;

    // The PNG with its width patched to 100000 and the CRC redone.
    auto bigPng = Patched(png, 16, {0x00, 0x01, 0x86, 0xA0});
    uint32_t crc = Crc32(bigPng.data() + 12, 17);
    bigPng = Patched(bigPng, 29, {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"one byte", {'B'}},
        {"BMP header only", Cut(bmp24, 20)},
        {"BMP width 100000", Patched(bmp24, 18, {0xA0, 0x86, 0x01, 0x00})},
        {"BMP 20000 x 20000", Patched(Patched(bmp24, 18, {0x20, 0x4E, 0, 0}), 22, {0x20, 0x4E, 0, 0})},
        {"BMP negative width", Patched(bmp24, 18, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"BMP height -2^31", Patched(bmp24, 22, {0x00, 0x00, 0x00, 0x80})},
        {"BMP pixels cut", Cut(bmp24, bmp24.size() - 40)},
        {"BMP pixel offset past the end", Patched(bmp24, 10, {0xFF, 0xFF, 0x00, 0x00})},
        {"BMP header size huge", Patched(bmp24, 14, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"BMP depth 7", Patched(bmp24, 28, {7, 0})},
        {"BMP unknown compression", Patched(bmp24, 30, {9, 0, 0, 0})},
        {"BMP palette cut", Cut(bmp8, 14 + 40 + 100)},
        {"BMP RLE cut", Cut(rle8, rle8.size() - 30)},
        {"BMP RLE top-down", Patched(rle8, 22, {0xFA, 0xFF, 0xFF, 0xFF})},
        {"TGA runs cut", Cut(tga, tga.size() - 3)},
        {"TGA 0 x 0", Patched(tga, 12, {0, 0, 0, 0})},
        {"TGA bad depth", Patched(tga, 16, {13})},
        {"TGA palette index out of range", Patched(tgaPal, 18 + 5 + 120, {200})},
        {"TGA colour map cut", Cut(tgaPal, 18 + 5 + 60)},
        {"DDS mips cut", Cut(dds, dds.size() - 1)},
        {"DDS header cut", Cut(dds, 100)},
        {"DDS width 100000", Patched(dds, 16, {0xA0, 0x86, 0x01, 0x00})},
        {"DDS cube missing a face", Patched(cube, 112, {0x00, 0x7E, 0, 0})},
        {"DDS volume", Patched(dds, 112, {0, 0, 0x20, 0})},
        {"DDS extended header", Patched(Patched(dds, 80, {4, 0, 0, 0}), 84, {'D', 'X', '1', '0'})},
        {"DDS no channels",
         Patched(Patched(Patched(Patched(dds, 92, {0, 0, 0, 0}), 96, {0, 0, 0, 0}), 100, {0, 0, 0, 0}), 104,
                 {0, 0, 0, 0})},
        {"PNG cut in its data", Cut(png, png.size() - 30)},
        {"PNG bad CRC", Patched(png, 20, {0x77})},
        {"PNG width 100000", bigPng},
        {"JPEG cut in its data", Cut(jpg, jpg.size() / 2)},
        {"JPEG header only", Cut(jpg, 20)},
        {"ICO picture outside the file", Patched(ico, 6 + 12, {0xFF, 0xFF, 0xFF, 0x00})},
        {"ICO picture cut", Cut(ico, ico.size() - 100)},
        {"ICO zero pictures", Patched(ico, 4, {0, 0})},
        {"plain text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd',
                        ' ', 'o', 'f', ' ', 'p', 'i', 'x', 'e', 'l', 's'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image img;
        Status s = DecodeImage(c.bytes, &img);
        EXPECT_FALSE(s.ok());
        EXPECT_FALSE(s.error.empty());
        ImageInfo info;
        Surface dst;
        dst.Allocate(FmtA8R8G8B8, 4, 4);
        EXPECT_FALSE(
            LoadSurfaceFromMemory(dst.View(), nullptr, c.bytes, nullptr, FilterDefault, 0, &info).ok());
        std::vector<IconImage> icons;
        DecodeIconFile(c.bytes, &icons);  // must not crash whatever the bytes are
    }
    // Size limits come with their own reason.
    Image img;
    Status s = DecodeImage(Patched(bmp24, 18, {0xA0, 0x86, 0x01, 0x00}), &img);
    EXPECT_NE(s.error.find("too large"), std::string::npos) << s.error;
    s = DecodeImage(bigPng, &img);
    EXPECT_FALSE(s.ok());
    // A JPEG that ends inside its scan data is not padded out with grey.
    s = DecodeImage(Cut(jpg, jpg.size() - 40), &img);
    EXPECT_NE(s.error.find("truncated"), std::string::npos) << s.error;
}

// A run-length bitmap (RLE8 at 8 bits, RLE4 at 4) with the sixteen colours PaletteColour(0..15),
// as a BMP file or a headerless DIB.
std::vector<uint8_t> RleBitmap(int bpp, int width, int height, const std::vector<uint8_t>& runs, bool dib) {
    Bytes info;
    info.u32(40).u32(uint32_t(width)).u32(uint32_t(height)).u16(1).u16(bpp).u32(bpp == 8 ? 1 : 2);
    info.u32(uint32_t(runs.size())).u32(2835).u32(2835).u32(16).u32(0);
    for (int i = 0; i < 16; ++i) info.u32(PaletteColour(i) & 0xFFFFFF);
    Bytes file;
    if (!dib) {
        const uint32_t offset = 14 + uint32_t(info.v.size());
        file.u8('B').u8('M').u32(offset + uint32_t(runs.size())).u32(0).u32(offset);
    }
    return file.add(info.v).add(runs).v;
}

// Every run-length code in RLE8 and RLE4: runs, absolute stretches (odd lengths padded to 16
// bits), deltas, ends of line and of the bitmap, at odd widths. Rows are stored bottom first; the
// pixels the runs never reach are index 0; pixels a run puts past the end of its row are
// dropped, as is all that a delta moves above the top row.
TEST(ImagingReaders, RunLengthBitmapsDecodeCodeByCode) {
    const struct Case {
        const char* what;
        int bpp, width, height;
        std::vector<uint8_t> runs;
        std::vector<const char*> rows;  // palette indices in hex, top row first
    } cases[] = {
        {"RLE8 runs, a padded stretch, an end of bitmap in the top row",
         8,
         5,
         3,
         {0x05, 0x03, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02, 0x04, 0x00, 0x02, 0x07, 0x00, 0x00, 0x02, 0x09,
          0x00, 0x01},
         {"99000", "12477", "33333"}},
        {"RLE8 deltas across and within rows",
         8,
         6,
         4,
         {0x02, 0x01, 0x00, 0x02, 0x03, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x02, 0x02, 0x01, 0x02, 0x04,
          0x00, 0x01},
         {"004400", "000000", "000002", "110000"}},
        {"RLE8 runs past the row's end, no end of bitmap after the last row",
         8,
         4,
         2,
         {0x06, 0x05, 0x02, 0x06, 0x00, 0x00, 0x04, 0x07},
         {"7777", "5555"}},
        {"RLE8 delta above the top row", 8, 3, 2, {0x01, 0x05, 0x00, 0x02, 0x00, 0x05}, {"000", "500"}},
        {"RLE8 stretch of an even length and a run of one",
         8,
         7,
         1,
         {0x00, 0x04, 0x0A, 0x0B, 0x0C, 0x0D, 0x01, 0x0E, 0x00, 0x01},
         {"ABCDE00"}},
        {"RLE4 alternating runs, a padded stretch of five, an end of bitmap",
         4,
         7,
         3,
         {0x07, 0x12, 0x00, 0x00, 0x00, 0x05, 0x34, 0x56, 0x70, 0x00, 0x02, 0xAB, 0x00, 0x00, 0x03, 0xCC,
          0x00, 0x01},
         {"CCC0000", "34567AB", "1212121"}},
        {"RLE4 odd run, a delta, a run of one",
         4,
         5,
         2,
         {0x03, 0x9A, 0x00, 0x02, 0x01, 0x01, 0x01, 0xEF, 0x00, 0x01},
         {"0000E", "9A900"}},
        {"RLE4 stretch of three past the row's end",
         4,
         2,
         2,
         {0x00, 0x03, 0x45, 0x60, 0x00, 0x00, 0x02, 0x77, 0x00, 0x01},
         {"77", "45"}},
    };
    for (const Case& c : cases)
        for (bool dib : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (dib ? " (DIB)" : " (BMP)"));
            std::vector<uint32_t> want;
            for (const char* row : c.rows)
                for (const char* p = row; *p; ++p)
                    want.push_back(PaletteColour(*p <= '9' ? *p - '0' : *p - 'A' + 10));
            ASSERT_EQ(want.size(), size_t(c.width) * size_t(c.height));
            Image img;
            ImageInfo info;
            const Status s = DecodeImage(RleBitmap(c.bpp, c.width, c.height, c.runs, dib), &img, &info);
            ASSERT_TRUE(s.ok()) << s.error;
            EXPECT_EQ(info.fileFormat, dib ? FileDib : FileBmp);
            ASSERT_EQ(img.format, FmtX8R8G8B8);
            EXPECT_EQ(ComparePixels(ToArgb(img.At(0, 0)), want, c.width, 0), "");
        }
}

// Files whose headers misstate where their parts are, read as other readers read them: pixels
// after the palette when the stated offset points into it (or into the headers), a palette cut
// short at the stated offset when the pixels only fit there, and a cursor's picture running to
// the end of the file when its directory gives a size too small for any picture. What fits
// neither way is refused.
TEST(ImagingReaders, MisstatedOffsetsAndSizesReadAsOtherReadersDo) {
    auto offset = [](std::vector<uint8_t> b, uint32_t at) {
        return Patched(std::move(b), 10,
                       {uint8_t(at), uint8_t(at >> 8), uint8_t(at >> 16), uint8_t(at >> 24)});
    };
    // An 8-bit 4 x 2 bitmap whose header leaves the palette at 256 entries but which stores three,
    // the pixel offset right after them; index 200 has no colour and reads black.
    Bytes sparse;
    sparse.u8('B').u8('M').u32(14 + 40 + 12 + 8).u32(0).u32(14 + 40 + 12);
    sparse.u32(40).u32(4).u32(2).u16(1).u16(8).u32(0).u32(8).u32(2835).u32(2835).u32(0).u32(0);
    sparse.u32(0x0000FF).u32(0x00FF00).u32(0xFF0000);
    sparse.add({2, 1, 0, 200, 0, 0, 1, 1});  // bottom row first
    const std::vector<uint32_t> sparseWant = {0xFF0000FFu, 0xFF0000FFu, 0xFF00FF00u, 0xFF00FF00u,
                                              0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF000000u};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const CorpusFile* like;  // decodes to this file's pixels
    } cases[] = {
        {"8-bit, offset inside the palette", offset(CorpusEntry("bmp_p8").bytes, 14 + 40 + 64),
         &CorpusEntry("bmp_p8")},
        {"4-bit, offset inside the palette", offset(CorpusEntry("bmp_p4").bytes, 14 + 40 + 16),
         &CorpusEntry("bmp_p4")},
        {"RLE8, offset inside the palette", offset(CorpusEntry("bmp_rle8").bytes, 14 + 40 + 4),
         &CorpusEntry("bmp_rle8")},
        {"24-bit, offset inside the header", offset(CorpusEntry("bmp_24").bytes, 30), &CorpusEntry("bmp_24")},
        {"palette cut short at the offset", sparse.v, nullptr},
        {"cursor entry of 8 bytes", Patched(CorpusEntry("cur_mono").bytes, 6 + 8, {8, 0, 0, 0}),
         &CorpusEntry("cur_mono")},
        {"icon entry of 0 bytes", Patched(CorpusEntry("ico_palette_mask").bytes, 6 + 8, {0, 0, 0, 0}),
         &CorpusEntry("ico_palette_mask")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image img;
        ImageInfo info;
        Status s = DecodeImage(c.bytes, &img, &info);
        ASSERT_TRUE(s.ok()) << s.error;
        const int w = c.like ? c.like->width : 4;
        EXPECT_EQ(info.width, w);
        EXPECT_EQ(ComparePixels(ToArgb(img.At(0, 0)), c.like ? c.like->expected : sparseWant, w, 0), "");
    }
    std::vector<IconImage> icons;
    ASSERT_TRUE(DecodeIconFile(cases[5].bytes, &icons).ok());
    EXPECT_EQ(icons[0].hotspotX, 5);

    // Pixels that fit neither after the headers nor at the stated offset inside them.
    auto bmp24 = CorpusEntry("bmp_24").bytes;
    Image img;
    Status s = DecodeImage(Cut(offset(bmp24, 30), bmp24.size() - 20), &img);
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.error.empty());
}

TEST(ImagingReaders, InformationWithoutDecodingTheData) {
    // Information needs only the header for the formats that have one in front.
    auto dds = CorpusEntry("dds_cube_mips").bytes;
    ImageInfo info;
    ASSERT_TRUE(GetImageInfoFromMemory(dds, &info).ok());
    EXPECT_EQ(info.resourceType, ResourceCubeTexture);
    EXPECT_EQ(info.mipLevels, 2);
    auto bmp = CorpusEntry("bmp_p4").bytes;
    bmp.resize(14 + 40 + 64);  // headers and palette, no pixels
    ASSERT_TRUE(GetImageInfoFromMemory(bmp, &info).ok());
    EXPECT_EQ(info.format, FmtX8R8G8B8);
    EXPECT_EQ(info.width, 13);
    Image img;
    EXPECT_FALSE(DecodeImage(bmp, &img).ok());
}

TEST(ImagingReaders, IconPicturesOneAtATime) {
    auto ico = CorpusEntry("ico_three").bytes;
    auto cur = CorpusEntry("cur_mono").bytes;
    std::vector<IconEntry> entries;
    bool cursor = true;
    ASSERT_TRUE(ReadIconDirectory(ico, &entries, &cursor).ok());
    EXPECT_FALSE(cursor);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].width, 32);
    EXPECT_EQ(entries[2].bitCount, 32);
    EXPECT_EQ(entries[0].offset, 6u + 3 * 16);
    // An entry outside the file fails the file, or is left out when asked.
    auto outside = Patched(ico, 6 + 16 + 12, {0xFF, 0xFF, 0xFF, 0x00});
    EXPECT_FALSE(ReadIconDirectory(outside, &entries, &cursor).ok());
    ASSERT_TRUE(ReadIconDirectory(outside, &entries, &cursor, true).ok());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].width, 32);

    // The AND mask does not cut holes into 32-bit pixels with their own alpha.
    const size_t mask32 = 6 + 3 * 16 + 40 + 16 * 16 * 4;
    auto masked = ico;
    std::fill(masked.begin() + mask32, masked.begin() + mask32 + 64, uint8_t(0xFF));
    std::vector<IconImage> icons;
    ASSERT_TRUE(DecodeIconFile(masked, &icons).ok());
    std::vector<uint32_t> want;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) want.push_back(PatternPixel(x, y));
    EXPECT_EQ(ComparePixels(ToArgb(icons[0].pixels), want, 16, 0), "");

    // Masked pixels over white invert the screen: transparent by default, black when asked.
    ASSERT_TRUE(ReadIconDirectory(cur, &entries, &cursor).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].hotspotX, 5);
    EXPECT_EQ(entries[0].hotspotY, 7);
    IconDecodeOptions invert;
    invert.inversionAsBlack = true;
    IconImage img;
    ASSERT_TRUE(DecodeIconPicture(cur, entries[0], invert, &img).ok());
    want.clear();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            bool white = (x ^ y) & 1;
            want.push_back(x > y ? (white ? 0xFF000000u : 0u) : (white ? 0xFFFFFFFFu : 0xFF000000u));
        }
    EXPECT_EQ(ComparePixels(ToArgb(img.pixels), want, 16, 0), "");
    EXPECT_EQ(img.hotspotY, 7);

    // Pictures over the size limit, top-down icon bitmaps and 2-bit ones are refused.
    ASSERT_TRUE(ReadIconDirectory(ico, &entries, &cursor).ok());
    IconDecodeOptions small;
    small.maxSide = 16;
    EXPECT_TRUE(DecodeIconPicture(ico, entries[0], small, &img).ok());
    EXPECT_FALSE(DecodeIconPicture(ico, entries[2], small, &img).ok());  // the 32 x 32 PNG
    small.maxSide = 8;
    EXPECT_FALSE(DecodeIconPicture(ico, entries[0], small, &img).ok());
    EXPECT_FALSE(
        DecodeIconFile(Patched(cur, 6 + 16 + 8, {0xE0, 0xFF, 0xFF, 0xFF}), &icons).ok());  // height -32
    EXPECT_FALSE(DecodeIconPicture(Patched(ico, entries[1].offset + 14, {2, 0}), entries[1], {}, &img).ok());
}

}  // namespace
}  // namespace korvo::imaging::test
