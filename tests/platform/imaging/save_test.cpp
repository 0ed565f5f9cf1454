// Saving and loading again: BMP, DIB, PNG and JPEG from each kind of surface, DDS in every
// format with mips and cube faces, saved rectangles, and the file-name calls.
#include <gtest/gtest.h>

#include "corpus.h"
#include "helpers.h"
#include "support/support.h"

namespace korvo::imaging::test {
namespace {

using namespace gfx;

// Saves surfaces and whole images, loads them again and checks what comes back. One test sends a
// drawn pattern through SaveSurfaceToMemory and DecodeImage and compares pixels as ARGB. Another
// writes DDS images with their levels and faces and compares raw bytes, and the last goes through
// files on disk. Pattern draws the pixels for the surface tests; its smooth form changes little
// between neighbours and serves the lossy JPEG cases.
std::vector<uint32_t> Pattern(int w, int h, bool smooth = false) {
    std::vector<uint32_t> p;
    // Rows run top to bottom. At 19 x 11 the smooth values stay inside their bytes: red reaches 18
    // * 9 = 162, green 10 * 11 = 110, and blue runs from 90 to 118. A much larger picture would
    // spill one channel into the next.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.push_back(smooth ? 0xC0000000u | uint32_t(x * 9) << 16 | uint32_t(y * 11) << 8 |
                                     uint32_t(100 + x - y)
                               : PatternPixel(x, y));
    return p;
}

TEST(ImagingSave, PicturesComeBackAsTheyWereSaved) {
    struct Case {
        uint32_t source;
        FileFormat type;
        uint32_t reloaded;  // format the saved file decodes to
        // Non-zero for the two JPEG rows alone, because JPEG loses detail; the other types must
        // match exactly.
        int tolerance;
        bool smooth;
    } cases[] = {
        {FmtA8R8G8B8, FileBmp, FmtA8R8G8B8, 0, false},
        {FmtX8R8G8B8, FileBmp, FmtR8G8B8, 0, false},
        {FmtR5G6B5, FileBmp, FmtR8G8B8, 0, false},
        {FmtA4R4G4B4, FileDib, FmtA8R8G8B8, 0, false},
        {FmtL8, FilePng, FmtL8, 0, false},
        {FmtA8L8, FilePng, FmtA8L8, 0, false},
        {FmtX8R8G8B8, FilePng, FmtX8R8G8B8, 0, false},
        {FmtA8R8G8B8, FilePng, FmtA8R8G8B8, 0, false},
        {FmtA1R5G5B5, FilePng, FmtA8R8G8B8, 0, false},
        {FmtDXT5, FilePng, FmtA8R8G8B8, 0, false},
        {FmtX8R8G8B8, FileJpg, FmtX8R8G8B8, 10, true},
        {FmtL8, FileJpg, FmtL8, 6, true},
    };
    // Neither side is a multiple of four, so the DXT5 source ends in partly used blocks, and
    // 24-bit BMP rows of 57 bytes need padding to 60.
    const int w = 19, h = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " as " + std::to_string(c.type));
        Surface s = MakeSurface(c.source, w, h, Pattern(w, h, c.smooth));
        std::vector<uint8_t> file;
        Status st = SaveSurfaceToMemory(c.type, s.View(), nullptr, &file);
        ASSERT_TRUE(st.ok()) << st.error;
        Image back;
        ImageInfo info;
        st = DecodeImage(file, &back, &info);
        ASSERT_TRUE(st.ok()) << st.error;
        // A DIB is written as a BMP file.
        EXPECT_EQ(info.fileFormat, c.type == FileDib ? FileBmp : c.type);
        EXPECT_EQ(back.format, c.reloaded);
        // Taken from the surface and not from Pattern, so what a narrow source such as R5G6B5 lost
        // when it was filled does not count against the save.
        auto want = ToArgb(s);
        if (c.type == FileJpg)
            for (auto& p : want) p |= 0xFF000000u;  // JPEG has no alpha
        EXPECT_EQ(ComparePixels(ToArgb(back.At(0, 0)), want, w, c.tolerance), "");
    }
    Surface s = MakeSurface(FmtA8R8G8B8, 4, 4, Pattern(4, 4));
    std::vector<uint8_t> file;
    // TGA can be read but not saved, and a view with no surface behind it is refused too.
    EXPECT_FALSE(SaveSurfaceToMemory(FileTga, s.View(), nullptr, &file).ok());
    EXPECT_FALSE(SaveSurfaceToMemory(FileBmp, ConstSurfaceView{}, nullptr, &file).ok());
}

TEST(ImagingSave, DdsKeepsEveryFormatLevelAndFace) {
    for (uint32_t f :
         {FmtA8R8G8B8, FmtX8R8G8B8, FmtR8G8B8,      FmtR5G6B5,      FmtX1R5G5B5, FmtA1R5G5B5, FmtA4R4G4B4,
          FmtX4R4G4B4, FmtR3G3B2,   FmtA8R3G3B2,    FmtA8,          FmtL8,       FmtA8L8,     FmtA4L4,
          FmtA8B8G8R8, FmtX8B8G8R8, FmtA2R10G10B10, FmtA2B10G10R10, FmtG16R16,   FmtL16,      FmtA16B16G16R16,
          FmtR32F,     FmtDXT1,     FmtDXT2,        FmtDXT3,        FmtDXT4,     FmtDXT5}) {
        for (bool cube : {false, true}) {
            SCOPED_TRACE(std::to_string(f) + (cube ? " cube" : ""));
            Image img;
            // The faces of a cube must be square, hence 16 x 16 there and 16 x 8 otherwise.
            ASSERT_TRUE(img.Allocate(f, 16, cube ? 16 : 8, 0, cube));
            // The bytes step by 37 and wrap at 256: 38, 75, 112 and so on to 223, then 4. As 37 is
            // odd, 256 bytes pass before a value repeats. The count runs on across surfaces
            // instead of restarting.
            uint8_t v = 1;
            for (Surface& s : img.surfaces)
                for (uint8_t& b : s.bytes) b = v += 37;
            std::vector<uint8_t> file;
            Status st = SaveImageToMemory(FileDds, img, &file);
            ASSERT_TRUE(st.ok()) << st.error;
            Image back;
            st = DecodeImage(file, &back);
            ASSERT_TRUE(st.ok()) << st.error;
            // DXT2 and DXT3 lay out their blocks alike, as do DXT4 and DXT5, so equal bytes alone
            // would not show that the format survived.
            EXPECT_EQ(back.format, f);
            EXPECT_EQ(back.cube, cube);
            ASSERT_EQ(back.levels, img.levels);
            for (size_t i = 0; i < img.surfaces.size(); ++i)
                EXPECT_EQ(back.surfaces[i].bytes, img.surfaces[i].bytes) << i;
        }
    }
}

TEST(ImagingSave, RectanglesAndFileNames) {
    korvo::test::ScratchFolder dir;
    auto pattern = Pattern(12, 9);
    Surface s = MakeSurface(FmtA8R8G8B8, 12, 9, pattern);
    // Right and bottom are exclusive: 10 - 3 = 7 wide and 6 - 2 = 4 high.
    Rect part{3, 2, 10, 6};
    std::string path = dir.File("part.png");
    Status st = SaveSurfaceToFile(path, FilePng, s.View(), &part);
    ASSERT_TRUE(st.ok()) << st.error;
    ImageInfo info;
    ASSERT_TRUE(GetImageInfoFromFile(path, &info).ok());
    EXPECT_EQ(info.width, 7);
    EXPECT_EQ(info.height, 4);
    Surface back;
    // Exactly the size of the saved rectangle, so loading needs no scaling and the pixels can be
    // compared without tolerance.
    back.Allocate(FmtA8R8G8B8, 7, 4);
    ASSERT_TRUE(LoadSurfaceFromFile(back.View(), nullptr, path, nullptr, FilterNone, 0, nullptr).ok());
    std::vector<uint32_t> want;
    for (int y = 2; y < 6; ++y)
        for (int x = 3; x < 10; ++x) want.push_back(PatternPixel(x, y));
    EXPECT_EQ(ComparePixels(ToArgb(back), want, 7, 0), "");
    // A whole image with its levels.
    Image img;
    ASSERT_TRUE(CreateImageFromMemory(CorpusEntry("dds_dxt3_mips").bytes, ImageLoadOptions{}, &img).ok());
    std::string dds = dir.File("chain.dds");
    ASSERT_TRUE(SaveImageToFile(dds, FileDds, img).ok());
    Image again;
    ASSERT_TRUE(CreateImageFromFile(dds, ImageLoadOptions{}, &again, &info).ok());
    // A 16-pixel side halves through 16, 8, 4, 2 and 1, which makes five levels.
    EXPECT_EQ(info.mipLevels, 5);
    for (int l = 0; l < 5; ++l) EXPECT_EQ(again.At(0, l).bytes, img.At(0, l).bytes);
    // Level 0 alone for the other types.
    ASSERT_TRUE(SaveImageToFile(dir.File("top.bmp"), FileBmp, img).ok());
    ASSERT_TRUE(GetImageInfoFromFile(dir.File("top.bmp"), &info).ok());
    EXPECT_EQ(info.width, 16);
    // Missing files and unwritable places fail with the name in the reason.
    st = GetImageInfoFromFile(dir.File("missing.png"), &info);
    EXPECT_NE(st.error.find("missing.png"), std::string::npos);
    EXPECT_FALSE(CreateImageFromFile(dir.File("missing.png"), ImageLoadOptions{}, &img).ok());
    // The folders in this path do not exist, and saving fails instead of creating them.
    EXPECT_FALSE(SaveImageToFile(dir.File("no/such/folder/x.bmp"), FileBmp, img).ok());
}

}  // namespace
}  // namespace korvo::imaging::test
