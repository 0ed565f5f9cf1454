// Image loading and saving: own format and alpha against the colour key, load modes and
// reduction, find-or-load by name under negative numbers, failed loads, cube maps, saves by
// extension with DDS compression, and every picture of the game.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/media_hooks.h"
#include "image_fixture.h"
#include "platform/os/os.h"
#include "support/allocation_count.h"

namespace korvo::image::test {
namespace {

// A 4 x 2 picture: opaque black, half-transparent red, opaque green, opaque white; then blue,
// black, grey, black.
const std::vector<uint32_t> Small = {0xFF000000, 0x80FF0000, 0xFF00FF00, 0xFFFFFFFF,
                                     0xFF0000FF, 0xFF000000, 0xFF808080, 0xFF000000};

std::vector<uint32_t> Gradient(int w, int h) {
    std::vector<uint32_t> p(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y) * w + x] = 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | 0x40;
    return p;
}

TEST_F(ImageTest, PngKeepsItsAlphaWhileBlackBecomesTransparentInABmp) {
    WritePicture("Pics/font.png", 4, 2, Small, imaging::FilePng);
    std::vector<uint32_t> opaque = Small;
    for (uint32_t& p : opaque) p |= 0xFF000000u;  // a BMP without alpha
    WritePicture("Pics/font.bmp", 4, 2, opaque, imaging::FileBmp);
    LoadImageFile("Pics\\font.png", 7);
    ASSERT_EQ(Err(), 0);
    EXPECT_EQ(GetImageWidth(7), 4);
    EXPECT_EQ(GetImageHeight(7), 2);
    EXPECT_EQ(GetImageURatio(7), 1.0f);
    EXPECT_EQ(GetImageVRatio(7), 1.0f);
    EXPECT_STREQ(GetImageName(7), "Pics\\font.png");
    EXPECT_EQ(ReadLevelArgb(7, 0), Small);
    EXPECT_GT(static_cast<gfx::Texture*>(GetImageTexture(7))->GetLevelCount(), 1u);  // mip-mapped

    LoadImageFile("Pics\\font.bmp", 8);
    ASSERT_EQ(Err(), 0);
    EXPECT_EQ(LevelDesc(8).format, State().defaultTextureFormat);
    std::vector<uint32_t> keyed = ReadLevelArgb(8, 0);
    const std::vector<uint32_t> expected = {0,          0xFFFF0000, 0xFF00FF00, 0xFFFFFFFF,
                                            0xFF0000FF, 0,          0xFF808080, 0};
    EXPECT_EQ(keyed, expected);  // black is keyed out

    // With the key off black stays opaque.
    State().colorKey = 0;
    LoadImageFile("Pics\\font.bmp", 9);
    EXPECT_EQ(ReadLevelArgb(9, 0)[0], 0xFF000000u);
}

TEST_F(ImageTest, WindowsNamesResolveCaseInsensitively) {
    WritePicture("Pics/Ship_Anim.png", 4, 2, Small, imaging::FilePng);
    LoadImageFile("PICS\\ship_anim.PNG", 1);
    EXPECT_EQ(Err(), 0);
    EXPECT_EQ(ImageExists(1), 1);
    EXPECT_STREQ(GetImageName(1), "PICS\\ship_anim.PNG");
}

TEST_F(ImageTest, ExactModeOnAPowerOfTwoDevice) {
    gfx::SetTextureCapsOverride(gfx::TextureCapsPow2);
    WritePicture("pic.png", 300, 200, Gradient(300, 200), imaging::FilePng);
    LoadImageWithMode("pic.png", 2, 1);
    ASSERT_EQ(Err(), 0);
    gfx::SurfaceDesc d = LevelDesc(2);
    EXPECT_EQ(d.width, 512u);
    EXPECT_EQ(d.height, 256u);
    EXPECT_EQ(GetImageWidth(2), 300);
    EXPECT_EQ(GetImageHeight(2), 200);
    EXPECT_FLOAT_EQ(GetImageURatio(2), 0.5859375f);
    EXPECT_FLOAT_EQ(GetImageVRatio(2), 0.78125f);
    uint32_t w = 0;
    std::vector<uint32_t> level = ReadLevelArgb(2, 0, &w);
    EXPECT_EQ(level[size_t(199) * w + 299], Gradient(300, 200)[size_t(199) * 300 + 299]);
    EXPECT_EQ(level[size_t(10) * w + 300], 0u);  // outside the picture: transparent black
    EXPECT_EQ(level[size_t(200) * w + 10], 0u);
    EXPECT_EQ(static_cast<gfx::Texture*>(GetImageTexture(2))->GetLevelCount(), 1u);

    // Mode 0 stretches the picture over the power-of-two texture: ratios 1.
    LoadImageFile("pic.png", 3);
    EXPECT_EQ(LevelDesc(3).width, 512u);
    EXPECT_EQ(GetImageURatio(3), 1.0f);
    EXPECT_EQ(GetImageWidth(3), 300);
}

TEST_F(ImageTest, Reduction) {
    WritePicture("wall.bmp", 256, 256, Gradient(256, 256), imaging::FileBmp);
    LoadImageWithReduction("wall.bmp", 1, 0, 2);
    ASSERT_EQ(Err(), 0);
    EXPECT_EQ(LevelDesc(1).width, 128u);
    EXPECT_EQ(LevelDesc(1).height, 128u);
    EXPECT_EQ(static_cast<gfx::Texture*>(GetImageTexture(1))->GetLevelCount(), 8u);
    EXPECT_EQ(GetImageWidth(1), 256);
    EXPECT_EQ(GetImageHeight(1), 256);
    // Level 0 is point-sampled from the picture: pixel (10, 20) comes from the source pixel
    // under its centre, (21, 41).
    EXPECT_EQ(ReadLevelArgb(1, 0)[20 * 128 + 10], Gradient(256, 256)[41 * 256 + 21]);

    LoadImageWithReduction("wall.bmp", 2, 0, 16384);
    EXPECT_EQ(LevelDesc(2).width, 1u);
    EXPECT_EQ(LevelDesc(2).height, 1u);
    EXPECT_EQ(GetImageWidth(2), 256);

    // Exact mode ignores the reduction.
    LoadImageWithReduction("wall.bmp", 3, 1, 16384);
    EXPECT_EQ(LevelDesc(3).width, 256u);
    EXPECT_EQ(GetImageWidth(3), 256);

    // A PNG keeps its own format under reduction too.
    WritePicture("wall.png", 64, 32, Gradient(64, 32), imaging::FilePng);
    LoadImageWithReduction("wall.png", 4, 0, 4);
    EXPECT_EQ(LevelDesc(4).width, 16u);
    EXPECT_EQ(LevelDesc(4).height, 8u);
    EXPECT_EQ(GetImageWidth(4), 64);
}

TEST_F(ImageTest, FindOrLoadImageReusesNamesAndFreedNegativeNumbers) {
    WritePicture("Wall.BMP", 8, 8, Gradient(8, 8), imaging::FileBmp);
    WritePicture("a.png", 4, 2, Small, imaging::FilePng);
    WritePicture("b.png", 4, 2, Small, imaging::FilePng);
    WritePicture("c.png", 4, 2, Small, imaging::FilePng);
    int first = FindOrLoadImage("Wall.BMP");
    EXPECT_EQ(first, -1);
    EXPECT_EQ(FindOrLoadImage("wall.bmp"), -1);
    EXPECT_EQ(State().imageList.GetCount(), 1);
    EXPECT_EQ(FindOrLoadImageReduced("a.png", 2), -2);
    EXPECT_EQ(FindOrLoadImage("b.png"), -3);
    DeleteImageAnyNumber(-2);
    EXPECT_EQ(FindOrLoadImage("c.png"), -2);
    EXPECT_EQ(FindOrLoadImage("missing.png"), 0);
    EXPECT_EQ(ImageExistsAnyNumber(-4), 0);
    EXPECT_EQ(Err(), 0);  // the engine's own loads record nothing
    // Public images are found by name as well.
    LoadImageFile("a.png", 12);
    EXPECT_EQ(FindOrLoadImage("A.PNG"), 12);
}

TEST_F(ImageTest, TheCipherHooksSeeTheNameAsTheEngineResolvesIt) {
    // With a root folder set, the core's cipher hooks act on names under it (Windows-style, as
    // the root folder is written); the media lookup gives the name "\Game\media\pic.png".
    ::mkdir(folder.File("Game").c_str(), 0755);
    WritePicture("Game/media/pic.png", 4, 2, Small, imaging::FilePng);
    WritePicture("plain.png", 4, 2, Small, imaging::FilePng);
    CoreData* core = GetCoreData();
    std::strcpy(core->rootFolder, "\\Game");
    core->mediaKey = 4321;
    core->decryptMediaFile = DecryptMediaFile;
    core->encryptMediaFile = EncryptMediaFile;
    EncryptMediaFile("\\Game\\media\\pic.png");
    const auto stored = os::ReadWholeFile(folder.File("Game/media/pic.png"));
    ASSERT_TRUE(stored);
    LoadImageFile("pic.png", 1);
    EXPECT_EQ(Err(), 0);
    ASSERT_EQ(ImageExists(1), 1);
    EXPECT_EQ(ReadLevelArgb(1, 0), Small);
    EXPECT_EQ(os::ReadWholeFile(folder.File("Game/media/pic.png")), stored);  // enciphered again
    // A name outside the root folder is read as it stands.
    LoadImageFile("plain.png", 2);
    EXPECT_EQ(Err(), 0);
    EXPECT_EQ(ReadLevelArgb(2, 0), Small);
    core->decryptMediaFile = nullptr;
    core->encryptMediaFile = nullptr;
}

TEST_F(ImageTest, MissingFileUnderAUsedNumberLeavesItEmpty) {
    WritePicture("a.png", 4, 2, Small, imaging::FilePng);
    LoadImageFile("a.png", 5);
    ASSERT_EQ(ImageExists(5), 1);
    gfx::BaseTexture* old = GetImageTexture(5);
    old->AddRef();
    LoadImageFile("nothere.png", 5);
    EXPECT_EQ(Err(), 506);
    EXPECT_EQ(ImageExists(5), 0);
    EXPECT_EQ(old->Release(), 0u);  // the old texture was released, not leaked
    EXPECT_EQ(State().imageList.GetCount(), 0);

    RecordRuntimeError(0);
    LoadImageFile("a.png", 0);
    EXPECT_EQ(Err(), 501);
    RecordRuntimeError(0);
    EXPECT_EQ(LoadImageExact("nothere.png", 6), 0);
    EXPECT_EQ(Err(), 0);
    // A file that is no picture fails the same way.
    folder.Write("junk.png", "this is not a picture");
    LoadImageFile("junk.png", 6);
    EXPECT_EQ(Err(), 506);
    EXPECT_EQ(ImageExists(6), 0);
}

// Pictures past what the device takes. A file declaring more pixels than a picture may have is
// refused with 506 before its pixels are allocated; MakeImage past the device's largest side
// makes its texture at that side and records nothing, the image keeping the size asked.
TEST_F(ImageTest, PicturesPastTheDevicesLimitsAreRefusedOrMadeAtTheLargestSide) {
    // A BMP header declaring 20000 x 20000 pixels of 32 bits (1.6 GB), without them.
    std::string bmp(54, '\0');
    auto put = [&bmp](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp[at + i] = char(v >> (8 * i));
    };
    bmp[0] = 'B', bmp[1] = 'M';
    put(2, 54, 4);   // file size
    put(10, 54, 4);  // pixel offset
    put(14, 40, 4);  // info header size
    put(18, 20000, 4);
    put(22, 20000, 4);
    put(26, 1, 2);   // planes
    put(28, 32, 2);  // bits per pixel
    folder.Write("huge.bmp", bmp);
    {
        korvo::test::AllocationCount taken;
        LoadImageFile("huge.bmp", 1);
        EXPECT_LT(taken.total(), size_t(1) << 20);
    }
    EXPECT_EQ(Err(), 506);
    EXPECT_EQ(ImageExists(1), 0);

    gfx::Caps caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), gfx::Ok);
    const int past = int(caps.maxTextureWidth) * 2 + 1;
    RecordRuntimeError(0);
    ASSERT_NE(MakeImage(2, past, 1), nullptr);
    EXPECT_EQ(Err(), 0);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(LevelDesc(2).width, caps.maxTextureWidth);
    EXPECT_EQ(GetImageWidth(2), past);
}

TEST_F(ImageTest, ReloadingANumberReplacesTheImage) {
    WritePicture("a.png", 4, 2, Small, imaging::FilePng);
    WritePicture("big.png", 16, 16, Gradient(16, 16), imaging::FilePng);
    LoadImageFile("a.png", 5);
    gfx::BaseTexture* old = GetImageTexture(5);
    old->AddRef();
    LoadImageFile("big.png", 5);
    EXPECT_EQ(old->Release(), 0u);
    EXPECT_EQ(GetImageWidth(5), 16);
    EXPECT_EQ(State().imageList.GetCount(), 1);
}

TEST_F(ImageTest, CubeMapsAreMarkedAndRefusedByTwoDimensionalOperations) {
    WritePicture("sky.png", 32, 32, Gradient(32, 32), imaging::FilePng);
    LoadImageWithMode("sky.png", 3, 2);
    ASSERT_EQ(Err(), 0);
    ASSERT_EQ(ImageIsCubeMap(3), 1);
    ASSERT_NE(GetImageTexture(3), nullptr);
    EXPECT_EQ(GetImageTexture(3)->GetType(), gfx::RtypeCubeTexture);
    EXPECT_EQ(GetImageWidth(3), 32);

    auto refused = [&](const char* what, auto&& op) {
        RecordRuntimeError(0);
        op();
        EXPECT_EQ(Err(), 500) << what;
    };
    refused("lock", [] { LockImage(3); });
    EXPECT_EQ(FindImageRecord(3)->locked, 0);
    refused("save", [] { EXPECT_EQ(SaveImage("sky.bmp", 3), 0); });
    refused("stretch", [] { StretchImageToSize(3, 64, 64); });
    refused("translucency", [] { SetImageTranslucency(3, 128); });
    int w = 0, h = 0, depth = 0, size = 0;
    uint8_t* pixels = nullptr;
    refused("data", [&] { GetImageData(3, &w, &h, &depth, &pixels, &size, 1); });
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(ImageIsCubeMap(3), 1);
    EXPECT_FALSE(std::filesystem::exists(folder.File("sky.bmp")));
}

imaging::ImageInfo InfoOf(const std::string& path) {
    imaging::ImageInfo info;
    EXPECT_TRUE(imaging::GetImageInfoFromFile(path, &info).ok()) << path;
    return info;
}

TEST_F(ImageTest, SavesByExtensionAndCompressesDds) {
    WritePicture("src.png", 8, 8, Gradient(8, 8), imaging::FilePng);
    LoadImageFile("src.png", 1);
    ASSERT_EQ(Err(), 0);
    const std::pair<const char*, imaging::FileFormat> types[] = {
        {"out.bmp", imaging::FileBmp}, {"out.JPG", imaging::FileJpg}, {"out.png", imaging::FilePng},
        {"out.dib", imaging::FileBmp}, {"out.tga", imaging::FileBmp}, {"out.xyz", imaging::FileBmp},
        {"out.dds", imaging::FileDds}};
    for (auto [name, type] : types) {
        EXPECT_EQ(SaveImage(name, 1), 1) << name;
        imaging::ImageInfo info = InfoOf(folder.File(name));
        EXPECT_EQ(info.fileFormat == imaging::FileDib ? imaging::FileBmp : info.fileFormat, type) << name;
        EXPECT_EQ(info.width, 8) << name;
    }
    EXPECT_EQ(SaveFormatForName("x.dib"), imaging::FileDib);
    EXPECT_EQ(SaveFormatForName("x.tga"), imaging::FileBmp);
    EXPECT_EQ(SaveFormatForName("dds"), imaging::FileBmp);

    const std::pair<int, uint32_t> compressions[] = {
        {0, gfx::FmtA8R8G8B8}, {1, gfx::FmtDXT1}, {2, gfx::FmtDXT2},    {3, gfx::FmtDXT3},
        {4, gfx::FmtDXT4},     {5, gfx::FmtDXT5}, {6, gfx::FmtA8R8G8B8}};
    for (auto [c, format] : compressions) {
        std::string name = "c" + std::to_string(c) + ".dds";
        ASSERT_EQ(SaveImageWithCompression(name.c_str(), 1, c), 1);
        EXPECT_EQ(InfoOf(folder.File(name)).format, format) << c;
    }
    // A compressed DDS loads in its own format, mip-mapped.
    LoadImageFile("c3.dds", 3);
    ASSERT_EQ(Err(), 0);
    EXPECT_EQ(LevelDesc(3).format, gfx::FmtDXT3);
    EXPECT_EQ(GetImageWidth(3), 8);
    EXPECT_GT(static_cast<gfx::Texture*>(GetImageTexture(3))->GetLevelCount(), 1u);
    // A saved PNG reads back as the picture.
    LoadImageFile("out.png", 2);
    EXPECT_EQ(ReadLevelArgb(2, 0), Gradient(8, 8));

    SaveImage("x.bmp", 0);
    EXPECT_EQ(Err(), 501);
    SaveImage("x.bmp", 40);
    EXPECT_EQ(Err(), 502);
    RecordRuntimeError(0);
    EXPECT_EQ(SaveImage("no/such/folder/x.bmp", 1), 0);
    EXPECT_EQ(Err(), 500);
}

TEST_F(ImageTest, SaveWritesOnlyThePicturesOwnArea) {
    gfx::SetTextureCapsOverride(gfx::TextureCapsPow2);
    WritePicture("pic.bmp", 300, 200, Gradient(300, 200), imaging::FileBmp);
    LoadImageWithMode("pic.bmp", 1, 1);
    ASSERT_EQ(LevelDesc(1).width, 512u);
    ASSERT_EQ(SaveImageWithCompression("area.dds", 1, 1), 1);
    imaging::ImageInfo info = InfoOf(folder.File("area.dds"));
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 200);
    ASSERT_EQ(SaveImage("area.png", 1), 1);
    EXPECT_EQ(InfoOf(folder.File("area.png")).width, 300);
}

// The game's pictures, loaded as the game loads them; the time is printed for the record.
TEST_F(ImageTest, LoadsEveryGamePicture) {
    std::filesystem::path pics = std::filesystem::path(KORVO_SOURCE_DIR) / "game" / "Pics";
    if (!std::filesystem::exists(pics)) GTEST_SKIP() << "no game pictures";
    std::filesystem::create_directory_symlink(pics, folder.File("Pics"));
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(pics))
        if (e.path().extension() == ".png") names.push_back("Pics\\" + e.path().filename().string());
    ASSERT_FALSE(names.empty());
    int n = 1;
    for (const std::string& name : names) LoadImageFile(name.c_str(), n++);
    EXPECT_EQ(Err(), 0);
    EXPECT_EQ(State().imageList.GetCount(), int(names.size()));
}

TEST_F(ImageTest, IconsLoadFromFiles) {
    EXPECT_EQ(LoadIconFile("none.ico"), nullptr);
    FreeIconHandle(nullptr);
}

}  // namespace
}  // namespace korvo::image::test
