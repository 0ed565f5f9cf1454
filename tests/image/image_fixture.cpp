// The image tests' fixture (see image_fixture.h).
#include "image_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/os/os.h"

namespace korvo::image::test {
namespace {

// One window and device for the whole test program: making a GL context per test costs more
// than the tests themselves.
SDL_Window* window = nullptr;
gfx::Factory* factory = nullptr;
gfx::Device* sharedDevice = nullptr;

gfx::Device* DisplayDevice() { return sharedDevice; }

}  // namespace

void ImageTest::SetUpTestSuite() {
    if (sharedDevice) return;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window = SDL_CreateWindow("image test", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    factory = gfx::CreateFactory();
    ASSERT_NE(factory, nullptr);
    gfx::PresentParameters pp{};
    pp.backBufferWidth = 640;
    pp.backBufferHeight = 480;
    pp.backBufferFormat = gfx::FmtX8R8G8B8;
    pp.backBufferCount = 1;
    pp.swapEffect = gfx::SwapCopy;
    pp.deviceWindow = window;
    pp.windowed = 1;
    pp.enableAutoDepthStencil = 1;
    pp.autoDepthStencilFormat = gfx::FmtD24S8;
    pp.flags = gfx::PresentFlagLockableBackBuffer;
    pp.presentationInterval = gfx::PresentIntervalImmediate;
    ASSERT_EQ(factory->CreateDevice(0, gfx::DevTypeHal, window, gfx::CreateHardwareVertexProcessing, &pp,
                                    &sharedDevice),
              gfx::Ok);
}

void ImageTest::TearDownTestSuite() {}

void ImageTest::SetUp() {
    ASSERT_NE(sharedDevice, nullptr);
    device = sharedDevice;
    char cwd[4096];
    oldFolder = getcwd(cwd, sizeof cwd) ? cwd : ".";
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    os::SetDriveRoot(folder.path());
    ResetCoreData();
    RegisterErrorRecord(CoreErrorRecord());
    RecordRuntimeError(0);
    ASSERT_EQ(device->GetRenderTarget(0, &backBuffer), gfx::Ok);
    GetCoreData()->renderTarget = backBuffer;
    Links().display.GetDirect3DDevice = DisplayDevice;
    // As the core starts the module.
    Constructor(nullptr);
    LinkSpriteFunctions(nullptr);
    SetErrorHandler(CoreErrorRecord());
    PassCoreData(GetCoreData());
    SetImageColorKey(0, 0, 0);
}

void ImageTest::TearDown() {
    Destructor();
    RegisterSpriteFunctions(nullptr, nullptr);
    RegisterTextureReferenceHook(nullptr);
    gfx::SetTextureCapsOverride(0);
    Links().display.GetDirect3DDevice = nullptr;
    GetCoreData()->renderTarget = nullptr;
    if (backBuffer) backBuffer->Release();
    backBuffer = nullptr;
    os::SetDriveRoot("");
    EXPECT_EQ(chdir(oldFolder.c_str()), 0);
}

void ImageTest::WritePicture(const std::string& relative, int w, int h, const std::vector<uint32_t>& argb,
                             imaging::FileFormat type) {
    imaging::Surface s;
    ASSERT_TRUE(s.Allocate(gfx::FmtA8R8G8B8, w, h));
    for (int y = 0; y < h; ++y) std::memcpy(s.Row(y), &argb[size_t(y) * size_t(w)], size_t(w) * 4);
    std::string path = folder.File(relative);
    auto slash = relative.rfind('/');
    if (slash != std::string::npos) {
        std::string dir = folder.File(relative.substr(0, slash));
        ::mkdir(dir.c_str(), 0755);
    }
    ASSERT_TRUE(imaging::SaveSurfaceToFile(path, type, s.View(), nullptr).ok()) << path;
}

gfx::SurfaceDesc ImageTest::LevelDesc(int image, uint32_t level) {
    gfx::SurfaceDesc d{};
    auto* t = static_cast<gfx::Texture*>(GetImageTexture(image));
    EXPECT_NE(t, nullptr);
    if (t) t->GetLevelDesc(level, &d);
    return d;
}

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

void ImageTest::FillBackBuffer(int left, int top, int right, int bottom, uint32_t argb) {
    gfx::Rect r{left, top, right, bottom};
    ASSERT_EQ(device->ColorFill(backBuffer, &r, argb), gfx::Ok);
}

}  // namespace korvo::image::test
