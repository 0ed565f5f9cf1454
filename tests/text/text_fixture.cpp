// Test helpers for the text suites (see text_fixture.h).
#include "text_fixture.h"

#include <unistd.h>

#include <cstring>

namespace korvo::text::test {

using namespace gfx;

namespace {
Device* current = nullptr;
Device* GetTestDevice() { return current; }
}  // namespace

void TextTest::SetUp() {
    boxes = std::make_unique<korvo::test::MessageBoxCapture>();
    ResetCoreData();
    RegisterErrorRecord(&errorRecord);
    static bool videoUp = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    ASSERT_TRUE(videoUp) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window = SDL_CreateWindow("text test", 0, 0, ScreenW, ScreenH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    factory = CreateFactory();
    ASSERT_NE(factory, nullptr);
    PresentParameters pp{};
    pp.backBufferWidth = ScreenW;
    pp.backBufferHeight = ScreenH;
    pp.backBufferFormat = FmtX8R8G8B8;
    pp.backBufferCount = 1;
    pp.swapEffect = SwapCopy;
    pp.deviceWindow = window;
    pp.windowed = 1;
    pp.enableAutoDepthStencil = 1;
    pp.autoDepthStencilFormat = FmtD24S8;
    pp.presentationInterval = PresentIntervalImmediate;
    ASSERT_EQ(factory->CreateDevice(0, DevTypeHal, window, CreateHardwareVertexProcessing, &pp, &realDevice),
              Ok);
    device = std::make_unique<RecordingDevice>(realDevice);
    current = device.get();
    ASSERT_EQ(realDevice->GetRenderTarget(0, &backBuffer), Ok);
    CoreData* core = GetCoreData();
    core->renderTarget = backBuffer;
    core->backBuffer = backBuffer;
    Links() = ModuleLinkTable{};
    Links().display.GetDirect3DDevice = GetTestDevice;
    Constructor(nullptr);
    SetErrorHandler(&errorRecord);
    PassCoreData(core);
    ClearScreen(0xFF000000);
}

void TextTest::TearDown() {
    Destructor();
    SetFontFileOverride("");
    GetCoreData()->renderTarget = GetCoreData()->backBuffer = nullptr;
    if (backBuffer) backBuffer->Release();
    backBuffer = nullptr;
    current = nullptr;
    device.reset();
    // Every texture, buffer and state block of the module is gone: the device's last reference
    // is the test's own.
    if (realDevice) {
        EXPECT_EQ(realDevice->Release(), 0u);
    }
    if (factory) factory->Release();
    if (window) SDL_DestroyWindow(window);
    realDevice = nullptr;
    factory = nullptr;
    window = nullptr;
    Links() = ModuleLinkTable{};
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
    Surface* sys = nullptr;
    EXPECT_EQ(
        realDevice->CreateOffscreenPlainSurface(ScreenW, ScreenH, FmtX8R8G8B8, PoolSystemMem, &sys, nullptr),
        Ok);
    EXPECT_EQ(realDevice->GetRenderTargetData(backBuffer, sys), Ok);
    LockedRect l{};
    EXPECT_EQ(sys->LockRect(&l, nullptr, LockReadOnly), Ok);
    std::vector<uint32_t> out(size_t(ScreenW) * ScreenH);
    for (int y = 0; y < ScreenH; ++y)
        std::memcpy(&out[size_t(y) * ScreenW], static_cast<uint8_t*>(l.bits) + size_t(y) * l.pitch,
                    ScreenW * 4);
    for (uint32_t& p : out) p |= 0xFF000000u;
    sys->UnlockRect();
    sys->Release();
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
    for (int y = 0; y < side; ++y)
        std::memcpy(&out[size_t(y) * side], static_cast<uint8_t*>(l.bits) + size_t(y) * l.pitch,
                    size_t(side) * 2);
    t->UnlockRect(0);
    return out;
}

Rect TextTest::GlyphTexels(unsigned char c) {
    const GlyphRect& g = M().glyphTable[c];
    const float s = float(M().textureWidth);
    return Rect{int32_t(g.left * s), int32_t(g.top * s), int32_t(g.right * s), int32_t(g.bottom * s)};
}

}  // namespace korvo::text::test
