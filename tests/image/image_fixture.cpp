// The image tests' fixture (see image_fixture.h).
#include "image_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/os/os.h"

namespace korvo::image::test {
namespace {

// One window and device for the whole test program, never released: making a GL context per test
// costs more than the tests themselves.
korvo::test::OffscreenDevice* shared = nullptr;

}  // namespace

// Sets up the device that later tests borrow. The pointer is assigned before Make runs, so a
// second call returns at once, even after a Make that failed.
void ImageTest::SetUpTestSuite() {
    if (shared) return;
    shared = new korvo::test::OffscreenDevice;
    // The back buffer must be lockable because GrabImage locks the render target and records 500
    // when it can't. The grab tests' bounds also rest on the 640 x 480 size.
    ASSERT_TRUE(
        shared->Make({.title = "image test", .width = 640, .height = 480, .lockableBackBuffer = true}));
}

void ImageTest::TearDownTestSuite() {}

void ImageTest::SetUp() {
    ASSERT_NE(shared->device, nullptr);
    device = shared->device;
    // From here on, relative names given to the module resolve inside the scratch folder.
    ASSERT_TRUE(working.Enter(folder.path()));
    ResetCoreData();
    RegisterErrorRecord(CoreErrorRecord());
    // The record outlives a test, so a code left by the previous one is cleared here.
    RecordRuntimeError(0);
    // This takes a reference on the back buffer, which TearDown gives back.
    ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), gfx::Ok);
    GetCoreData()->renderTarget = backBuffer;
    korvo::test::LinkDevice(device);
    // As the core starts the module.
    Constructor(nullptr);
    LinkSpriteFunctions(nullptr);
    SetErrorHandler(CoreErrorRecord());
    PassCoreData(GetCoreData());
    // Black is the key that the tests expect at their start. Some set State().colorKey to 0, so it
    // is set afresh for each.
    SetImageColorKey(0, 0, 0);
}

void ImageTest::TearDown() {
    // The module shuts down first, while its device is still linked and the hooks are still
    // registered.
    Destructor();
    // The hooks and the caps override are global, so one test's settings would otherwise reach the
    // next.
    RegisterSpriteFunctions(nullptr, nullptr);
    RegisterTextureReferenceHook(nullptr);
    gfx::SetTextureCapsOverride(0);
    korvo::test::LinkDevice(nullptr);
    GetCoreData()->renderTarget = nullptr;
    // TearDown also runs after a failed assertion in SetUp, when there may be no back buffer yet.
    if (backBuffer) backBuffer->Release();
    backBuffer = nullptr;
    working.Leave();
}

void ImageTest::WritePicture(const std::string& relative, int w, int h, const std::vector<uint32_t>& argb,
                             imaging::FileFormat type) {
    imaging::Surface s;
    ASSERT_TRUE(s.Allocate(gfx::FmtA8R8G8B8, w, h));
    // Copied row by row, as a surface's rows may be padded while argb is tightly packed. It must
    // hold at least w * h pixels.
    for (int y = 0; y < h; ++y) std::memcpy(s.Row(y), &argb[size_t(y) * size_t(w)], size_t(w) * 4);
    std::string path = folder.File(relative);
    auto slash = relative.rfind('/');
    // Makes just the last folder of the path, so for "Game/media/pic.png" the caller must make
    // "Game" first. The result is ignored because the folder may already exist.
    if (slash != std::string::npos) {
        std::string dir = folder.File(relative.substr(0, slash));
        ::mkdir(dir.c_str(), 0755);
    }
    ASSERT_TRUE(imaging::SaveSurfaceToFile(path, type, s.View(), nullptr).ok()) << path;
}

// Without a texture this fails the test but returns a zeroed description instead of crashing. The
// cast is right for 2-D images, not cube maps.
gfx::SurfaceDesc ImageTest::LevelDesc(int image, uint32_t level) {
    gfx::SurfaceDesc d{};
    auto* t = static_cast<gfx::Texture*>(GetImageTexture(image));
    EXPECT_NE(t, nullptr);
    if (t) t->GetLevelDesc(level, &d);
    return d;
}

// Reads the level in its own format, then converts it, so that tests compare one layout whatever
// the texture holds. Pixel (x, y) is at y * width + x in the result, which is empty when there is
// no texture.
std::vector<uint32_t> ImageTest::ReadLevelArgb(int image, uint32_t level, uint32_t* width, uint32_t* height) {
    std::vector<uint32_t> out;
    auto* t = static_cast<gfx::Texture*>(GetImageTexture(image));
    EXPECT_NE(t, nullptr);
    if (!t) return out;
    imaging::Surface raw, argb;
    EXPECT_EQ(imaging::ReadSurface(imaging::LevelSurface(t, level), nullptr, &raw), gfx::Ok);
    EXPECT_TRUE(imaging::ConvertSurface(raw.View(), gfx::FmtA8R8G8B8, &argb).ok());
    out.resize(size_t(argb.width) * size_t(argb.height));
    for (int y = 0; y < argb.height; ++y)
        std::memcpy(&out[size_t(y) * size_t(argb.width)], argb.Row(y), size_t(argb.width) * 4);
    if (width) *width = uint32_t(argb.width);
    if (height) *height = uint32_t(argb.height);
    return out;
}

// Right and bottom are exclusive: 0, 0, 640, 480 covers the whole back buffer.
void ImageTest::FillBackBuffer(int left, int top, int right, int bottom, uint32_t argb) {
    gfx::Rect r{left, top, right, bottom};
    ASSERT_EQ(device->ColorFill(backBuffer, &r, argb), gfx::Ok);
}

}  // namespace korvo::image::test
