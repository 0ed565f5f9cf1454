// Test helpers for the text suites (see text_fixture.h).
#include "text_fixture.h"

#include <unistd.h>

#include <cstring>

namespace korvo::text::test {

using namespace gfx;

// Runs the text module for one test on an offscreen device and reads its results back for pixel
// checks. The module reaches the device through the recording proxy, while clears and read-backs
// use the real device directly and so stay out of the recording. TearDown undoes the set-up with
// the module first, so that the device's final reference count can be checked.
void TextTest::SetUp() {
    boxes = std::make_unique<korvo::test::MessageBoxCapture>();
    ResetCoreData();
    RegisterErrorRecord(&errorRecord);
    ASSERT_TRUE(offscreen.Make({.title = "text test", .width = ScreenW, .height = ScreenH}));
    realDevice = offscreen.device;
    device = std::make_unique<RecordingDevice>(realDevice);
    ASSERT_EQ(realDevice->GetRenderTarget(0, &backBuffer), Ok);
    CoreData* core = GetCoreData();
    core->renderTarget = backBuffer;
    core->backBuffer = backBuffer;
    // Emptying the table has to come before LinkDevice, or it would wipe the proxy's link again.
    Links() = ModuleLinkTable{};
    korvo::test::LinkDevice(device.get());
    Constructor(nullptr);
    SetErrorHandler(&errorRecord);
    PassCoreData(core);
    ClearScreen(0xFF000000);
}

void TextTest::TearDown() {
    Destructor();
    SetFontFileOverride("");
    GetCoreData()->renderTarget = GetCoreData()->backBuffer = nullptr;
    // Gives back the reference GetRenderTarget took; the pointer is still null if SetUp stopped
    // before that call.
    if (backBuffer) backBuffer->Release();
    backBuffer = nullptr;
    korvo::test::LinkDevice(nullptr);
    device.reset();
    // Every texture, buffer and state block of the module is gone: the device's last reference
    // is the test's own.
    realDevice = nullptr;
    EXPECT_EQ(offscreen.Release(), 0u);
    Links() = ModuleLinkTable{};
    // The registered record is a member of this fixture, so the registration must move off it
    // before the fixture is destroyed.
    RegisterErrorRecord(CoreErrorRecord());
    boxes.reset();
}

void TextTest::PinFont() {
    if (access(PinnedFontFile, R_OK) != 0) GTEST_SKIP() << "font file missing: " << PinnedFontFile;
    SetFontFileOverride(PinnedFontFile);
    RebuildFontTexture();
}

std::unique_ptr<font::Font> TextTest::PinnedFont(int height, int charset) {
    font::FontRequest r;
    r.height = height;
    r.charset = charset;
    r.weight = font::FwNormal;
    r.antialiased = false;
    return font::Font::CreateFromFile(PinnedFontFile, r);
}

void TextTest::ClearScreen(uint32_t colour) { realDevice->Clear(0, nullptr, ClearTarget, colour, 1.0f, 0); }

std::vector<uint32_t> TextTest::ReadScreen() {
    std::vector<uint32_t> out = korvo::test::ReadRenderTarget(realDevice, backBuffer);
    // Alpha is forced to opaque so comparisons depend on colour alone: 0x00102030 reads as
    // 0xFF102030.
    for (uint32_t& p : out) p |= 0xFF000000u;
    return out;
}

std::vector<uint16_t> TextTest::ReadAtlas() {
    std::vector<uint16_t> out;
    Texture* t = M().texture.Get();
    if (!t) return out;
    EXPECT_EQ(M().fontFormat, FmtA4R4G4B4);
    const int side = M().textureWidth;
    LockedRect l{};
    EXPECT_EQ(t->LockRect(0, &l, nullptr, LockReadOnly), Ok);
    out.resize(size_t(side) * side);
    // Rows are copied singly because the pitch, in bytes, may exceed side * 2.
    for (int y = 0; y < side; ++y)
        std::memcpy(&out[size_t(y) * side], static_cast<uint8_t*>(l.bits) + size_t(y) * l.pitch,
                    size_t(side) * 2);
    t->UnlockRect(0);
    return out;
}

static Rect Texels(const GlyphRect& g, int side) {
    const float s = float(side);
    return Rect{int32_t(g.left * s), int32_t(g.top * s), int32_t(g.right * s), int32_t(g.bottom * s)};
}

Rect TextTest::GlyphTexels(unsigned char c) { return Texels(M().glyphTable[c], M().textureWidth); }

Rect TextTest::InkTexels(unsigned char c) { return Texels(M().inkTable[c], M().textureWidth); }

}  // namespace korvo::text::test
