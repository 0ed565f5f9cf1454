// Test helpers for the sprite suites (see sprite_fixture.h).
#include "sprite_fixture.h"

#include <algorithm>
#include <cstring>

namespace korvo::sprite::test {

using namespace gfx;

namespace {

// Stands in for the image module, so that sprite tests run on textures made directly on the
// device. The service functions answer from one shared map of images; loads and deletes go through
// activeTest, the running fixture, because plain functions carry no object. SetUp has to come
// first, since it sets activeTest, makes the device and plugs in the service table. A test then
// makes images, draws a frame and reads the screen back, and TearDown empties the shared state for
// the next test.
struct SheetPicture {
    int w = 0, h = 0, across = 1, down = 1, texW = 0, texH = 0;
    std::vector<uint32_t> colours;
};
SheetPicture sheetPicture;
SpriteTest* activeTest = nullptr;

// The pointer leads into the map itself and holds until that image is dropped or replaced. Null
// means no such number, which the functions below turn into -1 for a size and 1.0 for a ratio.
const FakeImage* Find(int image) {
    auto it = FakeImages().find(image);
    return it == FakeImages().end() ? nullptr : &it->second;
}

BaseTexture* FakeTexture(int image) {
    const FakeImage* f = Find(image);
    return f ? f->texture : nullptr;
}
int FakeWidth(int image) {
    const FakeImage* f = Find(image);
    return f ? f->width : -1;
}
int FakeHeight(int image) {
    const FakeImage* f = Find(image);
    return f ? f->height : -1;
}
float FakeURatio(int image) {
    const FakeImage* f = Find(image);
    return f ? f->uRatio : 1.0f;
}
float FakeVRatio(int image) {
    const FakeImage* f = Find(image);
    return f ? f->vRatio : 1.0f;
}
int FakeExists(int image) {
    if (image < 1 || image > 22000000) {
        RecordRuntimeError(501);
        return 0;
    }
    return Find(image) ? 1 : 0;
}
void FakeDelete(int image) {
    if (activeTest) activeTest->DropImage(image);
}
void FakeLoad(const char*, int image, int) {
    const SheetPicture& p = sheetPicture;
    if (p.colours.empty() || image < 1 || image > 22000000) {
        RecordRuntimeError(506);
        return;
    }
    std::vector<uint32_t> pixels(size_t(p.w) * p.h);
    int cw = p.w / p.across, ch = p.h / p.down;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            // On a 64 x 32 sheet of 4 x 2 cells, pixel (40, 20) falls in cell 1 * 4 + 2 = 6. A
            // width that does not divide evenly needs the clamp: 10 pixels over 3 cells makes cw
            // 3, so x = 9 would give column 3 and is held to 2.
            size_t cell = size_t(std::min(y / ch, p.down - 1) * p.across + std::min(x / cw, p.across - 1));
            pixels[size_t(y) * p.w + x] = p.colours[cell % p.colours.size()];
        }
    activeTest->MakeImage(image, p.w, p.h, pixels, p.texW, p.texH);
    // If the number was in use, MakeImage has released its old texture, so sprites showing that
    // image have to pick up the new one.
    RefreshSpriteImages();
}

}  // namespace

std::map<int, FakeImage>& FakeImages() {
    static std::map<int, FakeImage> images;
    return images;
}

const ImageServices FakeImageServices = {FakeTexture, FakeWidth,  FakeHeight, FakeURatio,
                                         FakeVRatio,  FakeExists, FakeDelete, FakeLoad};

void SpriteTest::SetUp() {
    activeTest = this;
    RegisterErrorRecord(&errorRecord);
    RecordRuntimeError(0);
    MakeDevice();
    Links() = ModuleLinkTable{};
    korvo::test::LinkDevice(device);
    // A fresh module: the first-sprite flag, the backdrop mode and the highest priority are
    // never reset by the module itself.
    Destructor();
    SpriteModule& m = Module();
    m.firstSprite = true;
    m.backdropMode = 0;
    m.filtering = false;
    SetImageServicesForTest(&FakeImageServices);
    Constructor(nullptr, nullptr);
    PassCoreData(GetCoreData());
    SetErrorHandler(&errorRecord);
    ClearScreen();
}

void SpriteTest::TearDown() {
    Destructor();
    SetImageServicesForTest(nullptr);
    for (auto& [n, f] : FakeImages()) f.texture->Release();
    FakeImages().clear();
    sheetPicture = SheetPicture{};
    Module().device = nullptr;
    Module().pasteRecord = SpriteRecord{};
    device = nullptr;
    // The expected 0 makes a leftover reference fail the test, so sprites, textures and the
    // module's device pointer are let go first.
    EXPECT_EQ(offscreen.Release(), 0u);
    korvo::test::LinkDevice(nullptr);
    Links() = ModuleLinkTable{};
    activeTest = nullptr;
    // errorRecord is a member of this fixture and dies with it, so the core must be pointed back
    // at its own record.
    RegisterErrorRecord(CoreErrorRecord());
}

void SpriteTest::MakeDevice() {
    ASSERT_TRUE(offscreen.Make({.title = "sprite test", .width = ScreenW, .height = ScreenH}));
    device = offscreen.device;
}

void SpriteTest::MakeImage(int number, int w, int h, const std::vector<uint32_t>& pixels, int texW, int texH,
                           uint32_t padding) {
    if (texW == 0) texW = w;
    if (texH == 0) texH = h;
    // The map holds plain pointers, so overwriting an entry without this would lose the old
    // texture unreleased.
    if (FakeImages().count(number)) DropImage(number);
    Texture* t = nullptr;
    ASSERT_EQ(
        device->CreateTexture(uint32_t(texW), uint32_t(texH), 1, 0, FmtA8R8G8B8, PoolManaged, &t, nullptr),
        Ok);
    LockedRect l{};
    ASSERT_EQ(t->LockRect(0, &l, nullptr, 0), Ok);
    for (int y = 0; y < texH; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.bits) + size_t(y) * l.pitch);
        for (int x = 0; x < texW; ++x) row[x] = (x < w && y < h) ? pixels[size_t(y) * w + x] : padding;
    }
    t->UnlockRect(0);
    // The ratios are the part of the texture the picture fills: 48 pixels in a 64 wide texture
    // give 0.75.
    FakeImages()[number] = FakeImage{t, w, h, float(w) / float(texW), float(h) / float(texH)};
}

void SpriteTest::DropImage(int number) {
    auto it = FakeImages().find(number);
    if (it == FakeImages().end()) return;
    it->second.texture->Release();
    FakeImages().erase(it);
}

void SpriteTest::SetSheetPicture(int w, int h, int across, int down, std::vector<uint32_t> cellColours,
                                 int texW, int texH) {
    sheetPicture = SheetPicture{w, h, across, down, texW, texH, std::move(cellColours)};
}

void SpriteTest::ClearScreen(uint32_t colour) { device->Clear(0, nullptr, ClearTarget, colour, 1.0f, 0); }

std::vector<uint32_t> SpriteTest::ReadScreen() {
    Surface* rt = nullptr;
    EXPECT_EQ(device->GetRenderTarget(0, &rt), Ok);
    std::vector<uint32_t> out = korvo::test::ReadRenderTarget(device, rt);
    // Alpha is forced to opaque so that pixels compare equal to colours written as 0xFF......,
    // whatever alpha the target holds.
    for (uint32_t& p : out) p |= 0xFF000000u;
    if (rt) rt->Release();
    return out;
}

void SpriteTest::DrawFrame() {
    CaptureSpriteBackdrop();
    DrawSprites();
}

}  // namespace korvo::sprite::test
