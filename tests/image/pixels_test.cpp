// Image pixels and services: the colour key, locked pixel access in the texture's own format,
// translucency, screen grabs, stretching, image data, pasting, the link pair and filters.
#include <cstdlib>
#include <cstring>

#include "image_fixture.h"

namespace korvo::image::test {
namespace {

TEST_F(ImageTest, ColourKeyTakesLowBytesAndOpaqueAlpha) {
    SetImageColorKey(255, 0, 255);
    EXPECT_EQ(State().colorKey, 0xFFFF00FFu);
    // The low byte of 256 is 0, so red drops out and the key becomes 0xFF000102.
    SetImageColorKey(256, 1, 2);
    EXPECT_EQ(State().colorKey, 0xFF000102u);
}

TEST_F(ImageTest, PixelIndexFollowsThePitch) {
    ASSERT_NE(MakeImage(1, 64, 64), nullptr);
    LockImage(1);
    ImageRecord* r = FindImageRecord(1);
    ASSERT_EQ(r->locked, 1);
    // 64 pixels of 4 bytes give a pitch of 256 bytes.
    ASSERT_EQ(r->lockPitch, 256);
    // The arguments after the image number are row, column, alpha, red, green, blue. Row 2, column
    // 3 is therefore pixel 2 * 64 + 3 = 131, which the copy from lockBits checks without going
    // through ReadImagePixel.
    WriteImagePixel(1, 2, 3, 255, 1, 2, 3);
    uint32_t at131 = 0;
    std::memcpy(&at131, r->lockBits + 131 * 4, 4);
    EXPECT_EQ(at131, 0xFF010203u);
    int red = -1, green = -1, blue = -1;
    ReadImagePixel(1, 2, 3, &red, &green, &blue);
    EXPECT_EQ(red, 1);
    EXPECT_EQ(green, 2);
    EXPECT_EQ(blue, 3);
    ReadImagePixel(1, 2, 3, nullptr, &green, &blue);  // a null output reads nothing

    // A second lock is refused with its message; the unlock uploads what was written.
    LockImage(1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Failed to lock image for image library as it's already locked");
    UnlockImage(1);
    EXPECT_EQ(r->locked, 0);
    EXPECT_EQ(ReadLevelArgb(1, 0)[131], 0xFF010203u);

    // The image is unlocked now, so the write and the read each add a message to the one from the
    // second lock, making three.
    WriteImagePixel(1, 0, 0, 1, 2, 3, 4);
    ReadImagePixel(1, 0, 0, &red, &green, &blue);
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[1].text, "Unable to modify texture data for image library as it isn't locked");
    EXPECT_EQ(boxes.boxes[2].text, "Unable to get texture data for image library as it isn't locked");
    // Missing images: nothing at all.
    LockImage(99);
    WriteImagePixel(99, 0, 0, 1, 2, 3, 4);
    EXPECT_EQ(boxes.boxes.size(), 3u);
}

TEST_F(ImageTest, PixelsOutsideTheLockedLevelAreNotTouched) {
    ASSERT_NE(MakeImage(1, 4, 4), nullptr);
    LockImage(1);
    // These are x, y pairs, swapped into row, column order in the call. Each side is passed by one
    // and undercut by one. With a 16-byte pitch, an unchecked x of 4 would land on the first pixel
    // of the next row instead of outside the memory, so the final scan looks at the whole level.
    const std::pair<int, int> outside[] = {{4, 0}, {0, 4}, {-1, 0}, {0, -1}, {100000, 100000}};
    for (auto [x, y] : outside) WriteImagePixel(1, y, x, 255, 255, 255, 255);
    // The 7s are markers: a refused read must leave its outputs as they were.
    int red = 7, green = 7, blue = 7;
    ReadImagePixel(1, 4, 0, &red, &green, &blue);
    EXPECT_EQ(red, 7);
    UnlockImage(1);
    for (uint32_t p : ReadLevelArgb(1, 0)) EXPECT_EQ(p, 0u);
}

TEST_F(ImageTest, PixelsUseTheTexturesOwnFormat) {
    // A 16-bit image: each pixel is two bytes, written and read in A1R5G5B5.
    std::vector<uint8_t> data(8 * 8 * 2, 0);
    SetImageData(1, 8, 8, 16, data.data(), int(data.size()));
    ASSERT_EQ(LevelDesc(1).format, gfx::FmtA1R5G5B5);
    LockImage(1);
    // Row 7, column 7 starts at byte 7 * 16 + 7 * 2 = 126 of a tightly packed level of 128 bytes.
    // Writing four bytes here would run past its end.
    WriteImagePixel(1, 7, 7, 255, 255, 0, 0);  // the last pixel of the level
    int red = 0, green = 0, blue = 0;
    ReadImagePixel(1, 7, 7, &red, &green, &blue);
    UnlockImage(1);
    // Full red fills all five bits and so comes back as exactly 255. A value in between could be
    // rounded.
    EXPECT_EQ(red, 255);
    EXPECT_EQ(green, 0);
    EXPECT_EQ(ReadLevelArgb(1, 0).back(), 0xFFFF0000u);

    // A compressed image cannot be addressed by pixel: refused, nothing written.
    ASSERT_NE(MakeRenderTargetImage(2, 8, 8, gfx::FmtX8R8G8B8), nullptr);
    gfx::Texture* dxt = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, gfx::FmtDXT1, gfx::PoolManaged, &dxt, nullptr), gfx::Ok);
    ImageRecord* r = FindImageRecord(2);
    // The record owns one reference to its texture. The old one is released and the record takes
    // over the reference from CreateTexture, so the test must not release dxt itself.
    r->texture->Release();
    r->texture = dxt;
    LockImage(2);
    // Locking a compressed level succeeds. The refusal comes from the pixel calls, which is why
    // each is checked with the error cleared first.
    ASSERT_EQ(r->locked, 1);
    RecordRuntimeError(0);
    WriteImagePixel(2, 0, 0, 255, 255, 255, 255);
    EXPECT_EQ(Err(), 500);
    RecordRuntimeError(0);
    ReadImagePixel(2, 0, 0, &red, &green, &blue);
    EXPECT_EQ(Err(), 500);
    UnlockImage(2);
    RecordRuntimeError(0);
    SetImageTranslucency(2, 128);
    EXPECT_EQ(Err(), 500);
}

TEST_F(ImageTest, TranslucencySparesKeyedPixels) {
    const std::vector<uint32_t> pixels = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF000000};
    WritePicture("keyed.bmp", 2, 2, pixels, imaging::FileBmp);
    LoadImageFile("keyed.bmp", 1);
    ASSERT_EQ(Err(), 0);
    // The load turned both black pixels into 0, and pixels equal to 0 are skipped. The others keep
    // their colour and take 128 = 0x80 as alpha, so 0xFFFF0000 becomes 0x80FF0000.
    SetImageTranslucency(1, 128);
    EXPECT_EQ(ReadLevelArgb(1, 0), (std::vector<uint32_t>{0, 0x80FF0000, 0x8000FF00, 0}));
    // Opaque black is not 0 and takes the alpha.
    State().colorKey = 0;
    // With the key off, black loads as 0xFF000000. That differs from 0, so alpha 64 gives
    // 0x40000000.
    LoadImageFile("keyed.bmp", 2);
    SetImageTranslucency(2, 64);
    EXPECT_EQ(ReadLevelArgb(2, 0)[0], 0x40000000u);
}

TEST_F(ImageTest, GrabStretchesToPowersOfTwoInModeZero) {
    // The fills overlap, so their order matters: black everywhere, then the blue area to grab,
    // then a black corner inside it to test the key.
    FillBackBuffer(0, 0, 640, 480, 0xFF000000);
    FillBackBuffer(0, 0, 300, 200, 0xFF2040FF);
    FillBackBuffer(0, 0, 10, 10, 0xFF000000);  // keyed out in modes 0 and 1
    // 300 x 200 is stretched to the next powers of two, 512 x 256. The image still reports the
    // grabbed size, and the ratios are 1 because the picture fills the texture.
    ASSERT_EQ(GrabImage(1, 0, 0, 300, 200), 1);
    gfx::SurfaceDesc d = LevelDesc(1);
    EXPECT_EQ(d.width, 512u);
    EXPECT_EQ(d.height, 256u);
    EXPECT_EQ(GetImageWidth(1), 300);
    EXPECT_EQ(GetImageHeight(1), 200);
    EXPECT_EQ(GetImageURatio(1), 1.0f);
    EXPECT_EQ(GetImageVRatio(1), 1.0f);
    std::vector<uint32_t> p = ReadLevelArgb(1, 0);
    // Texel (256, 128) is the middle of the level and comes from about (150, 100) on screen, well
    // inside the blue. Texel 0 comes from the black corner and is keyed to 0.
    EXPECT_EQ(p[size_t(128) * 512 + 256], 0xFF2040FFu);
    EXPECT_EQ(p[0], 0u);

    // Mode 1 keeps the exact 300 pixels on this device but still applies the key.
    ASSERT_EQ(GrabImageWithMode(2, 0, 0, 300, 200, 1), 1);
    EXPECT_EQ(LevelDesc(2).width, 300u);
    EXPECT_EQ(ReadLevelArgb(2, 0)[0], 0u);
    ASSERT_EQ(GrabImageWithMode(3, 0, 0, 300, 200, 3), 1);  // no key
    EXPECT_EQ(ReadLevelArgb(3, 0)[0], 0xFF000000u);
    // The area is 20 x 20, which mode 2 rounds up to 32 while the image keeps 20 as its width.
    ASSERT_EQ(GrabImageWithMode(4, 290, 190, 310, 210, 2), 1);
    EXPECT_EQ(LevelDesc(4).width, 32u);
    EXPECT_EQ(GetImageWidth(4), 20);

    // A grab into an image of another size replaces it.
    ASSERT_EQ(GrabImageWithMode(2, 0, 0, 16, 16, 1), 1);
    EXPECT_EQ(GetImageWidth(2), 16);
    EXPECT_EQ(LevelDesc(2).width, 16u);
}

TEST_F(ImageTest, GrabOnAPowerOfTwoDeviceFillsTheTexture) {
    gfx::SetTextureCapsOverride(gfx::TextureCapsPow2);
    FillBackBuffer(0, 0, 640, 480, 0xFF00FF00);
    // The red ends at half the grabbed width, so after stretching the colours should meet at texel
    // 256. Column 100 is then red and column 400 green. Had the picture been copied unstretched,
    // it would end at column 300 and column 400 would lie outside it.
    FillBackBuffer(0, 0, 150, 200, 0xFFFF0000);
    ASSERT_EQ(GrabImage(1, 0, 0, 300, 200), 1);
    EXPECT_EQ(LevelDesc(1).width, 512u);
    EXPECT_EQ(GetImageURatio(1), 1.0f);
    std::vector<uint32_t> p = ReadLevelArgb(1, 0);
    EXPECT_EQ(p[size_t(100) * 512 + 100], 0xFFFF0000u);
    EXPECT_EQ(p[size_t(100) * 512 + 400], 0xFF00FF00u);  // the picture spans the whole level
}

TEST_F(ImageTest, GrabChecksItsArea) {
    // Image numbers 0 and 22000001 give 501. The 504 cases are an area of no width, one with left
    // beyond right, one pixel past the 640 x 480 target on either side, and a negative left.
    const struct {
        int image, left, top, right, bottom, code;
    } cases[] = {{0, 0, 0, 10, 10, 501},     {1, 10, 10, 10, 50, 504}, {1, 20, 0, 10, 10, 504},
                 {1, 0, 0, 641, 10, 504},    {1, 0, 0, 10, 481, 504},  {1, -1, 0, 10, 10, 504},
                 {22000001, 0, 0, 1, 1, 501}};
    for (auto c : cases) {
        RecordRuntimeError(0);
        EXPECT_EQ(GrabImage(c.image, c.left, c.top, c.right, c.bottom), 0);
        EXPECT_EQ(Err(), c.code) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
    }
    // Image 1 was named in the 504 cases, so this shows that a refused grab leaves no empty record
    // behind.
    EXPECT_EQ(ImageExists(1), 0);
    GetCoreData()->renderTarget = nullptr;
    PassCoreData(GetCoreData());
    RecordRuntimeError(0);
    EXPECT_EQ(GrabImage(1, 0, 0, 10, 10), 0);
    EXPECT_EQ(Err(), 500);
}

TEST_F(ImageTest, GrabWhoseTargetCannotBeLockedChangesNothing) {
    // The image is 50 x 50 and the grab asks for 100 x 100, so a grab that got through would have
    // to replace the texture. That makes the unchanged pointer and width below a real check.
    ASSERT_NE(MakeImage(1, 50, 50), nullptr);
    gfx::BaseTexture* before = GetImageTexture(1);
    gfx::Surface* unlockable = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(640, 480, gfx::FmtX8R8G8B8, 0, 0, 0, &unlockable, nullptr), gfx::Ok);
    GetCoreData()->renderTarget = unlockable;
    EXPECT_EQ(GrabImage(1, 0, 0, 100, 100), 0);
    EXPECT_EQ(Err(), 500);
    EXPECT_EQ(GetImageTexture(1), before);
    EXPECT_EQ(GetImageWidth(1), 50);
    // The core data must point at the back buffer again before the release, or it would keep a
    // pointer to a freed surface.
    GetCoreData()->renderTarget = backBuffer;
    unlockable->Release();
}

TEST_F(ImageTest, StretchImageToSize) {
    // 600 pixels for 30 x 20, all of one colour, so that filtering during the stretch cannot
    // change a value and the result can be compared exactly.
    WritePicture("pic.png", 30, 20, std::vector<uint32_t>(600, 0xFF112233), imaging::FilePng);
    LoadImageWithMode("pic.png", 1, 1);
    // Just the texture changes size. The image's own width stays 30, and the ratios are 1 because
    // the picture covers the new texture.
    StretchImageToSize(1, 64, 32);
    EXPECT_EQ(LevelDesc(1).width, 64u);
    EXPECT_EQ(LevelDesc(1).height, 32u);
    EXPECT_EQ(GetImageWidth(1), 30);
    EXPECT_EQ(GetImageURatio(1), 1.0f);
    for (uint32_t p : ReadLevelArgb(1, 0)) ASSERT_EQ(p, 0xFF112233u);
    // Power-of-two sides with ratios 1: nothing more happens.
    gfx::BaseTexture* t = GetImageTexture(1);
    StretchImageToSize(1, 128, 128);
    EXPECT_EQ(GetImageTexture(1), t);
    // A stretch of a missing number must not create an image under it.
    StretchImageToSize(99, 8, 8);
    EXPECT_EQ(ImageExistsAnyNumber(99), 0);
}

// Kept at namespace scope because the hook below is a lambda without captures, which cannot reach
// the test's locals.
gfx::BaseTexture* droppedTexture = nullptr;

TEST_F(ImageTest, AStretchKeepsTheImageItsNameAndItsLink) {
    WritePicture("Tile.png", 30, 20, std::vector<uint32_t>(600, 0xFF445566), imaging::FilePng);
    const int n = FindOrLoadImage("Tile.png");
    // Images found or loaded by name get negative numbers.
    ASSERT_LT(n, 0);
    int cookie = 0;
    SetImageLink(n, &cookie, 9);
    // Sizes that cannot be made keep the image as it was.
    gfx::BaseTexture* before = GetImageTexture(n);
    // Zero and negative sides, in either position. Finding the name again after each one, in other
    // letter case, shows that the record kept its name as well as its texture.
    for (auto [w, h] : {std::pair{0, 32}, {64, 0}, {-8, 8}, {8, -1}}) {
        StretchImageToSize(n, w, h);
        ASSERT_EQ(ImageExistsAnyNumber(n), 1) << w << " x " << h;
        EXPECT_EQ(GetImageTexture(n), before);
        EXPECT_EQ(GetImageWidth(n), 30);
        EXPECT_EQ(FindOrLoadImage("tile.png"), n);
    }
    // A stretched image keeps its number, name and link pair; the 3-D objects are told the old
    // texture goes.
    droppedTexture = nullptr;
    RegisterTextureReferenceHook([](gfx::BaseTexture* t) { droppedTexture = t; });
    PassCoreData(GetCoreData());
    StretchImageToSize(n, 64, 32);
    // The hook must have been given the old texture's pointer. It is compared as an address and
    // not used, since the stretch may have freed the texture.
    EXPECT_EQ(droppedTexture, before);
    EXPECT_NE(GetImageTexture(n), before);
    EXPECT_EQ(LevelDesc(n).width, 64u);
    EXPECT_EQ(GetImageWidth(n), 30);
    for (uint32_t p : ReadLevelArgb(n, 0)) ASSERT_EQ(p, 0xFF445566u);
    EXPECT_EQ(FindOrLoadImage("TILE.PNG"), n);
    // Still one record: the stretch did not leave a second one, nor did the search by name load
    // the file again.
    EXPECT_EQ(State().imageList.GetCount(), 1);
    void* link = nullptr;
    int value = 0;
    GetImageLink(n, &link, &value);
    EXPECT_EQ(link, &cookie);
    EXPECT_EQ(value, 9);
    EXPECT_STREQ(FindImageRecord(n)->name, "Tile.png");
}

TEST_F(ImageTest, ImageDataRoundTrip) {
    // With this override a 300 x 200 image lies in a larger texture. GetImageData must then pack
    // the picture's own rows together, without the unused texels to their right.
    gfx::SetTextureCapsOverride(gfx::TextureCapsPow2);
    ASSERT_NE(MakeImage(1, 300, 200), nullptr);
    LockImage(1);
    WriteImagePixel(1, 199, 299, 255, 9, 8, 7);
    UnlockImage(1);
    int w = 0, h = 0, depth = 0, size = 0;
    uint8_t* pixels = nullptr;
    GetImageData(1, &w, &h, &depth, &pixels, &size, 1);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(depth, 32);
    EXPECT_EQ(size, 300 * 200 * 4);
    uint32_t last = 0;
    // Row 199, column 299 is the picture's last pixel, so in a packed block of 300 * 200 * 4 =
    // 240000 bytes it is the final four.
    std::memcpy(&last, pixels + size - 4, 4);
    EXPECT_EQ(last, 0xFF090807u);

    // Into a missing image of depth 16: an A1R5G5B5 image of that size.
    std::vector<uint8_t> sixteen(10 * 4 * 2, 0xFF);
    SetImageData(2, 10, 4, 16, sixteen.data(), int(sixteen.size()));
    EXPECT_EQ(LevelDesc(2).format, gfx::FmtA1R5G5B5);
    EXPECT_EQ(GetImageWidth(2), 10);
    // With all 16 bits set, each colour and the alpha bit are full, which converts to opaque
    // white.
    EXPECT_EQ(ReadLevelArgb(2, 0)[0], 0xFFFFFFFFu);
    // The same size and depth: the pixels are replaced in place.
    gfx::BaseTexture* t = GetImageTexture(1);
    SetImageData(1, 300, 200, 32, pixels, size);
    EXPECT_EQ(GetImageTexture(1), t);
    // Another depth remakes it; a short buffer is never read past its end.
    std::vector<uint8_t> shortData(300 * 4 * 2, 0x11);
    // The buffer holds 2400 bytes, four rows of 600, while 200 rows need 120000. The size argument
    // is what bounds the read.
    SetImageData(1, 300, 200, 16, shortData.data(), int(shortData.size()));
    EXPECT_EQ(LevelDesc(1).format, gfx::FmtA1R5G5B5);
    // Depths without a format are refused.
    RecordRuntimeError(0);
    SetImageData(3, 4, 4, 8, shortData.data(), 16);
    EXPECT_EQ(Err(), 500);
    EXPECT_EQ(ImageExistsAnyNumber(3), 0);

    GetImageData(1, &w, &h, &depth, &pixels, &size, 0);  // frees the block
    EXPECT_EQ(pixels, nullptr);
    // Set to 0 beforehand, so the check shows that a missing image does not write a size.
    size = 0;
    GetImageData(42, &w, &h, &depth, &pixels, &size, 1);
    EXPECT_EQ(size, 0);
}

TEST_F(ImageTest, ImageDataThatCannotBeMadeKeepsTheImageThatWasThere) {
    ASSERT_NE(MakeImage(1, 8, 8), nullptr);
    gfx::BaseTexture* before = GetImageTexture(1);
    // 1024 bytes are enough for each case below, so the refusals come from the depth or the sides
    // and not from a short buffer. The 0x22 filling would show up in the final scan for zeros if
    // pixels had been copied.
    std::vector<uint8_t> data(16 * 16 * 4, 0x22);
    const struct {
        // 8 x 8 at depth 24 matches the size of the existing image, so there the depth alone must
        // cause the refusal.
        int width, height, depth;
    } cases[] = {{16, 16, 8}, {16, 16, 24}, {8, 8, 24}, {0, 8, 32}, {8, -1, 16}};
    for (auto c : cases) {
        RecordRuntimeError(0);
        SetImageData(1, c.width, c.height, c.depth, data.data(), int(data.size()));
        EXPECT_EQ(Err(), 500) << c.width << "x" << c.height << "x" << c.depth;
        EXPECT_EQ(GetImageTexture(1), before) << c.width << "x" << c.height << "x" << c.depth;
        EXPECT_EQ(GetImageWidth(1), 8);
    }
    for (uint32_t p : ReadLevelArgb(1, 0)) ASSERT_EQ(p, 0u);
}

TEST_F(ImageTest, PasteGoesThroughTheSpriteHook) {
    struct Paste {
        int image, x, y;
        float u, v;
        int transparent;
    };
    // Static so that the hook, a lambda without captures, can reach it. It outlives the test and
    // is therefore cleared before use.
    static std::vector<Paste> pastes;
    pastes.clear();
    RegisterSpriteFunctions(
        [](int i, int x, int y, float u, float v, int t) {
            pastes.push_back({i, x, y, u, v, t});
        },
        nullptr);
    PasteImage(1, 0, 0);  // hooks not live before LinkSpriteFunctions: only the error
    EXPECT_EQ(Err(), 502);
    LinkSpriteFunctions(nullptr);
    gfx::SetTextureCapsOverride(gfx::TextureCapsPow2);
    // The texture is 512 x 256, so the paste must pass u = 300 / 512 = 0.5859375 to draw just the
    // picture's part of it.
    ASSERT_NE(MakeImage(1, 300, 200), nullptr);
    PasteImage(1, 5, 6);
    PasteImageWithTransparency(1, 7, 8, 1);
    ASSERT_EQ(pastes.size(), 2u);
    EXPECT_EQ(pastes[0].x, 5);
    EXPECT_FLOAT_EQ(pastes[0].u, 300.0f / 512.0f);
    EXPECT_EQ(pastes[0].transparent, 0);
    EXPECT_EQ(pastes[1].transparent, 1);
    RecordRuntimeError(0);
    // Number 0 is refused with 501 before the hook is reached, so the count of pastes stays at
    // two.
    PasteImage(0, 0, 0);
    EXPECT_EQ(Err(), 501);
    EXPECT_EQ(pastes.size(), 2u);
}

TEST_F(ImageTest, LinkPairNamesAndSettings) {
    ASSERT_NE(MakeImage(-3, 4, 4), nullptr);
    int cookie = 0;
    SetImageLink(-3, &cookie, 4);
    void* p = nullptr;
    int v = 0;
    GetImageLink(-3, &p, &v);
    EXPECT_EQ(p, &cookie);
    EXPECT_EQ(v, 4);
    // Null outputs are accepted and skipped.
    GetImageLink(-3, nullptr, nullptr);
    GetImageLink(8, &p, &v);  // missing: outputs untouched
    EXPECT_EQ(v, 4);
    // The public name query refuses negative numbers with 501, although image -3 exists. An image
    // made without a file has an empty name, not a null one.
    EXPECT_EQ(GetImageName(-3), nullptr);
    EXPECT_EQ(Err(), 501);
    ASSERT_NE(MakeImage(3, 4, 4), nullptr);
    ASSERT_NE(GetImageName(3), nullptr);
    EXPECT_STREQ(GetImageName(3), "");

    SetImageMemoryMode(3);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Invalid memory mode specified");
    // The message is a warning: the mode is stored all the same.
    EXPECT_EQ(State().memoryMode, 3);
    RecordRuntimeError(0);
    ImageStubCommand();
    EXPECT_EQ(Err(), 116);
}

TEST_F(ImageTest, SamplerFilters) {
    // Reads the filters back from sampler 0 of the device, in the order magnification,
    // minification, mip, so the checks see what reached the device.
    auto filters = [&] {
        uint32_t mag = 0, min = 0, mip = 0;
        device->GetSamplerState(0, gfx::SampMagFilter, &mag);
        device->GetSamplerState(0, gfx::SampMinFilter, &min);
        device->GetSamplerState(0, gfx::SampMipFilter, &mip);
        return std::vector<uint32_t>{mag, min, mip};
    };
    SetTextureFiltering(1);
    EXPECT_EQ(filters(), (std::vector<uint32_t>{2, 2, 2}));
    SetTextureFiltering(0x100);  // only the low byte counts
    EXPECT_EQ(filters(), (std::vector<uint32_t>{0, 0, 0}));
    SetMipmapFilter(1);
    EXPECT_EQ(filters(), (std::vector<uint32_t>{1, 1, 1}));
    // 7 leaves all three filters at the 1 set before.
    SetMipmapFilter(7);
    EXPECT_EQ(filters(), (std::vector<uint32_t>{1, 1, 1}));
    SetMipmapBias(-0.5f);
    uint32_t bias = 0;
    // The device holds the bias as the bit pattern of a float in a 32-bit integer, so it is copied
    // back with memcpy and not converted as a number.
    device->GetSamplerState(0, gfx::SampMipMapLodBias, &bias);
    float f = 0;
    std::memcpy(&f, &bias, 4);
    EXPECT_EQ(f, -0.5f);
    // The device is shared by the whole program and SetUp does not reset its filters, so filtering
    // is put back to mode 1 for the tests that follow.
    SetTextureFiltering(1);
}

}  // namespace
}  // namespace korvo::image::test
