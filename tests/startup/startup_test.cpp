// Module wiring: the link step's defaults, the construction groups' order and call pattern, the
// destruction groups, the process entry with its failure path, and where a clip's frame lies in
// the picture a Sync presents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "camera/camera.h"
#include "core/core_data.h"
#include "core/engine_window.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "core/sync.h"
#include "image/image.h"
#include "light/light.h"
#include "objects/objects.h"
#include "platform/gfx/gfx.h"
#include "platform/media/clip_maker.h"
#include "platform/media/media.h"
#include "platform/window/window.h"
#include "sprite/sprite.h"
#include "startup/module_wiring.h"
#include "startup/startup.h"
#include "support/support.h"
#include "video/video.h"

namespace korvo {

int runGameCalls = 0;
bool windowUpInRunGame = false;
std::function<void()> gameBody;  // what the game does, when a test gives it something to do

// The program's main function, as a game defines it.
void RunGame() {
    ++runGameCalls;
    windowUpInRunGame = GetCoreData()->hWnd != nullptr && SyncStatus().startupFinished;
    if (gameBody) gameBody();
}

namespace {

std::vector<std::string> trace;

// Recording entries for a module block: "<name>.<entry>" plus what the entry was given.
#define KORVO_RECORD_BASICS(block, name)                                                               \
    t.block.SetErrorHandler = [](int32_t* r) {                                                         \
        trace.push_back(std::string(name) + ".SetErrorHandler" + (r == CoreErrorRecord() ? "" : "?")); \
    };                                                                                                 \
    t.block.PassCoreData = [](CoreData* c) {                                                           \
        trace.push_back(std::string(name) + ".PassCoreData" + (c == GetCoreData() ? "" : "?"));        \
    };                                                                                                 \
    t.block.Destructor = [] { trace.push_back(std::string(name) + ".Destructor"); }

void InstallRecorders() {
    ModuleLinkTable& t = Links();
    t.display.PassCoreData = [](CoreData*, int mode) {
        trace.push_back("display.PassCoreData" + std::to_string(mode));
    };
    t.display.Destructor = [] { trace.push_back("display.Destructor"); };
    t.draw2d.Constructor = [](void*) { trace.push_back("draw2d.Constructor"); };
    KORVO_RECORD_BASICS(draw2d, "draw2d");
    t.text.Constructor = [](void*) { trace.push_back("text.Constructor"); };
    KORVO_RECORD_BASICS(text, "text");
    t.images.Constructor = [](void*) { trace.push_back("images.Constructor"); };
    t.images.LinkSpriteFunctions = [](void*) { trace.push_back("images.LinkSpriteFunctions"); };
    t.images.SetImageColorKey = [](int r, int g, int b) {
        trace.push_back("images.SetImageColorKey" + std::to_string(r) + std::to_string(g) +
                        std::to_string(b));
    };
    KORVO_RECORD_BASICS(images, "images");
    t.sprites.Constructor = [](void*, void*) { trace.push_back("sprites.Constructor"); };
    KORVO_RECORD_BASICS(sprites, "sprites");
    t.input.Constructor = [](void*) { trace.push_back("input.Constructor"); };
    KORVO_RECORD_BASICS(input, "input");
    t.sound.Constructor = [](void* w) {
        trace.push_back(std::string("sound.Constructor") + (w == GetCoreData()->hWnd ? "(window)" : "?"));
    };
    KORVO_RECORD_BASICS(sound, "sound");
    t.cameras.Constructor = [](void*, void*) { trace.push_back("cameras.Constructor"); };
    KORVO_RECORD_BASICS(cameras, "cameras");
    KORVO_RECORD_BASICS(vectors, "vectors");  // no Constructor: the others are still called
    t.particles.Constructor = [](void*, void*) { trace.push_back("particles.Constructor"); };
    KORVO_RECORD_BASICS(particles, "particles");
}

class WiringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LinkModules();
        Links() = ModuleLinkTable{};  // recorders only: no real module runs here
        RegisterErrorRecord(CoreErrorRecord());
        trace.clear();
        InstallRecorders();
    }
    void TearDown() override {
        ShutdownEngine();
        LinkModules();
        Links() = ModuleLinkTable{};
        ResetSyncState();
        WindowState() = EngineWindowState{};
        window::ClearMessageQueue();
    }
};

TEST_F(WiringTest, LinkModulesClearsTheRecordAndTheTable) {
    CoreData* core = GetCoreData();
    core->mouseX = 9;
    core->inkColour = 5;
    core->escapeKeyEnabled = 0;
    core->passCount = 4;
    EXPECT_TRUE(LinkModules());
    EXPECT_EQ(core->mouseX, 0);
    EXPECT_EQ(core->inkColour, 0xFFFFFFFFu);
    EXPECT_EQ(core->paperColour, 0u);
    EXPECT_EQ(core->cursorVisible, 1);
    EXPECT_EQ(core->escapeKeyEnabled, 1);
    EXPECT_EQ(core->passCount, 1);
    EXPECT_EQ(core->passIndex, 0);
    EXPECT_NE(Links().particles.Constructor, nullptr);
    EXPECT_NE(Links().particles.DrawParticles, nullptr);
    EXPECT_NE(Links().display.RefreshD3D[DisplayLinks::RefreshParticles], nullptr);
    EXPECT_NE(Links().objects.Constructor, nullptr);
    EXPECT_NE(Links().lights.Constructor, nullptr);
    EXPECT_NE(Links().input.PassCoreData, nullptr);  // the modules in the program fill their blocks
    EXPECT_NE(Links().cameras.StartCameraRender, nullptr);
    EXPECT_NE(Links().vectors.PassCoreData, nullptr);
    EXPECT_NE(Links().display.RefreshD3D[DisplayLinks::RefreshCameras], nullptr);
    EXPECT_NE(Links().display.RefreshD3D[DisplayLinks::RefreshVectors], nullptr);
    EXPECT_NE(Links().display.RefreshD3D[DisplayLinks::RefreshLights], nullptr);
    EXPECT_NE(Links().terrain.DrawOpaqueMatrices, nullptr);
    EXPECT_NE(Links().terrain.DrawTransparentMatrices, nullptr);
    EXPECT_NE(Links().display.RefreshD3D[DisplayLinks::RefreshTerrain], nullptr);
    EXPECT_NE(Links().multiplayer.PassCoreData, nullptr);
    EXPECT_NE(Links().display.RefreshD3D[DisplayLinks::RefreshMultiplayer], nullptr);
    EXPECT_TRUE(FetchCoreData());
    EXPECT_EQ(GetCoreRecordPointer(), GetCoreData());
    EXPECT_EQ(InitCoreDefaults(nullptr, 2, nullptr), 1);
    core->mouseY = 3;
    InitCoreDefaults(nullptr, 1, nullptr);
    EXPECT_EQ(core->mouseY, 0);
}

TEST_F(WiringTest, DisplayGroupConstructsTextOnceAndTheOthersEachTime) {
    ConstructDisplayModules();
    const std::vector<std::string> once = {
        "display.PassCoreData1",  "draw2d.Constructor",   "draw2d.SetErrorHandler",
        "draw2d.PassCoreData",    "text.Constructor",     "text.SetErrorHandler",
        "text.PassCoreData",      "images.Constructor",   "images.LinkSpriteFunctions",
        "images.SetErrorHandler", "images.PassCoreData",  "images.SetImageColorKey000",
        "sprites.Constructor",    "sprites.PassCoreData", "sprites.SetErrorHandler"};
    EXPECT_EQ(trace, once);
    EXPECT_EQ(GetCoreData()->moduleConstructed[ModText], 1);
    trace.clear();
    ConstructDisplayModules();
    std::vector<std::string> again = once;
    again.erase(again.begin() + 4, again.begin() + 7);
    EXPECT_EQ(trace, again);
}

TEST_F(WiringTest, ModuleGroupFollowsItsOrderAndDestructionItsOwn) {
    ConstructModules(nullptr);
    EXPECT_EQ(trace, (std::vector<std::string>{
                         "input.Constructor", "input.SetErrorHandler", "input.PassCoreData",
                         "sound.Constructor(window)", "sound.SetErrorHandler", "sound.PassCoreData",
                         "cameras.Constructor", "cameras.SetErrorHandler", "cameras.PassCoreData",
                         "vectors.SetErrorHandler", "vectors.PassCoreData", "particles.Constructor",
                         "particles.SetErrorHandler", "particles.PassCoreData"}));
    EXPECT_EQ(GetCoreData()->moduleConstructed[ModLights], 0);  // not in the program: left out
    trace.clear();
    // With every module handle 0 only the text module of the display group is destroyed.
    SyncStatus().deviceUp = 1;
    ShutdownEngine();
    EXPECT_EQ(trace, (std::vector<std::string>{"vectors.Destructor", "cameras.Destructor",
                                               "particles.Destructor", "input.Destructor", "sound.Destructor",
                                               "text.Destructor", "display.Destructor"}));
    EXPECT_EQ(SyncStatus().deviceUp, 0);
    EXPECT_EQ(SyncStatus().startupFinished, 0);
}

TEST_F(WiringTest, ShutdownDestroysEveryDisplayModuleThatWasConstructed) {
    ConstructDisplayModules();
    trace.clear();
    SyncStatus().deviceUp = 1;
    ShutdownEngine();
    // The module group goes first (every destructor is called; none of them was constructed here).
    const std::vector<std::string> display(trace.end() - 5, trace.end());
    EXPECT_EQ(display, (std::vector<std::string>{"sprites.Destructor", "images.Destructor", "text.Destructor",
                                                 "draw2d.Destructor", "display.Destructor"}));
}

TEST(Identity, RandomIdentifierIsKeptUntilDisabled) {
    int first = GetRandomIdentifier();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 1000000);
    EXPECT_EQ(GetRandomIdentifier(), first);
    DisableRandomIdentifier();
    EXPECT_EQ(GetRandomIdentifier(), -1);
    EXPECT_EQ(GetRandomIdentifier(), -1);
}

TEST(RunEngine, OpensTheWindowBringsUpTheDisplayAndRunsTheGame) {
    runGameCalls = 0;
    char name[] = "arithmetic-arcade";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(RunEngine(1, argv), 0);
    EXPECT_EQ(runGameCalls, 1);
    EXPECT_TRUE(windowUpInRunGame);
    EXPECT_EQ(GetCoreData()->windowWidth, 640);
    ASSERT_NE(GetCoreData()->hWnd, nullptr);
    EXPECT_EQ(GetCoreData()->hWnd->Style(), window::WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(GetCoreData()->pumpMessages, &PumpMessages);
    EXPECT_EQ(SyncStatus().deviceUp, 1);
    EXPECT_NE(Links().display.GetDirect3DDevice(), nullptr);  // the console applied the first mode
    EXPECT_EQ(LastRuntimeError(), 0);
    // Lights come up after the display, and terrain grids after the lights: the device holds the
    // light module's ambient level and the terrain module's vertex fog, with light 0 enabled.
    if (gfx::Device* device = Links().display.GetDirect3DDevice()) {
        uint32_t ambient = 0, fogMode = 0, fogEnd = 0;
        int32_t lightOn = 0;
        device->GetRenderState(gfx::RsAmbient, &ambient);
        device->GetRenderState(gfx::RsFogVertexMode, &fogMode);
        device->GetRenderState(gfx::RsFogEnd, &fogEnd);
        device->GetLightEnable(0, &lightOn);
        EXPECT_EQ(ambient, 0xFF3F3F3Fu);
        EXPECT_EQ(fogMode, uint32_t(gfx::FogLinear));
        EXPECT_EQ(fogEnd, 0x47435000u);  // 50000.0
        EXPECT_EQ(lightOn, 1);
    }
    EXPECT_EQ(light::LightExists(0), 1);
    EXPECT_EQ(GetCoreData()->fogEnabled, 0);
    ShutdownEngine();
    EXPECT_EQ(GetCoreData()->hWnd, nullptr);
    ResetSyncState();
    WindowState() = EngineWindowState{};
    window::ClearMessageQueue();
}

// Runs the engine with `body` as the game, as a program's main starts it; the exit status.
int RunEngineWith(std::function<void()> body) {
    gameBody = std::move(body);
    char name[] = "arithmetic-arcade";
    char* argv[] = {name, nullptr};
    const int status = RunEngine(1, argv);
    gameBody = nullptr;
    return status;
}

// Shuts down what a run left up and clears what the next run would find of it.
void StopEngine() {
    ShutdownEngine();
    ResetSyncState();
    WindowState() = EngineWindowState{};
    window::ClearMessageQueue();
}

// The colour (without alpha) at the centre of the back buffer.
uint32_t BackBufferCentre() {
    gfx::Device* device = Links().display.GetDirect3DDevice();
    gfx::Surface* back = GetCoreData()->backBuffer;
    if (!device || !back) return 0;
    gfx::SurfaceDesc d{};
    back->GetDesc(&d);
    gfx::Surface* copy = nullptr;
    if (gfx::Failed(device->CreateOffscreenPlainSurface(d.width, d.height, d.format, gfx::PoolSystemMem,
                                                        &copy, nullptr)))
        return 0;
    uint32_t colour = 0;
    gfx::LockedRect l{};
    if (gfx::Succeeded(device->GetRenderTargetData(back, copy)) &&
        gfx::Succeeded(copy->LockRect(&l, nullptr, gfx::LockReadOnly))) {
        const auto* row = static_cast<const uint8_t*>(l.bits) + size_t(l.pitch) * (d.height / 2);
        colour = reinterpret_cast<const uint32_t*>(row)[d.width / 2] & 0xFFFFFFu;
        copy->UnlockRect();
    }
    copy->Release();
    return colour;
}

TEST(RunEngine, ARestartedEngineDrawsATexturedObjectAsTheFirstRunDid) {
    uint32_t seen[2] = {};
    for (uint32_t& centre : seen) {
        std::function<void()> body = [&centre] {
            image::MakeImage(1, 4, 4);
            image::LockImage(1);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) image::WriteImagePixel(1, y, x, 255, 255, 160, 40);
            image::UnlockImage(1);
            objects::MakeCubeObject(1, 10.0f);
            objects::TextureObject(1, 1);
            camera::PositionCamera(0, 0.0f, 0.0f, -30.0f);
            camera::PointCamera(0, 0.0f, 0.0f, 0.0f);
            for (int i = 0; i < 3; ++i) Sync();
            centre = BackBufferCentre();
        };
        EXPECT_EQ(RunEngineWith(std::move(body)), 0);
        EXPECT_EQ(LastRuntimeError(), 0);
        // A run whose last command failed leaves its number recorded: the next start is not
        // taken for a failed one by it.
        RecordRuntimeError(2001);
        StopEngine();
    }
    EXPECT_NE(seen[0], 0u) << "the cube is drawn, not black";
    EXPECT_EQ(seen[1], seen[0]);
}

// The picture the device presented last, as 0xRRGGBB values a row after another.
std::vector<uint32_t> Presented() {
    gfx::Device* device = Links().display.GetDirect3DDevice();
    const CoreData* core = GetCoreData();
    std::vector<uint32_t> out;
    gfx::Surface* s = nullptr;
    if (!device || gfx::Failed(device->CreateOffscreenPlainSurface(
                       uint32_t(core->displayWidth), uint32_t(core->displayHeight), gfx::FmtA8R8G8B8,
                       gfx::PoolSystemMem, &s, nullptr)))
        return out;
    gfx::LockedRect l{};
    if (gfx::Succeeded(device->GetFrontBufferData(0, s)) &&
        gfx::Succeeded(s->LockRect(&l, nullptr, gfx::LockReadOnly))) {
        for (int y = 0; y < core->displayHeight; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.bits) +
                                                                size_t(y) * size_t(l.pitch));
            for (int x = 0; x < core->displayWidth; ++x) out.push_back(row[x] & 0xFFFFFFu);
        }
        s->UnlockRect();
    }
    s->Release();
    return out;
}

// A clip in a rectangle (sprite mode) is drawn at the end of every Sync, and at its start too
// without a sync rate: the picture the next Sync presents shows it over the 3-D scene and under the
// sprites, at any rate. With the present after the cameras, a camera that clears the picture clears
// the clip before it is shown, as it clears the sprites.
TEST(RunEngine, AClipIsShownOverTheSceneAndUnderTheSprites) {
    test::ScratchFolder dir;
    test::WorkingFolder working;
    ASSERT_TRUE(working.Enter(dir.path()));
    media::test::ClipRecipe red{.container = "avi",
                                .videoCodec = "rawvideo",
                                .colours = {0xFF0000},
                                .framesEach = 25,
                                .extra = {"-pix_fmt", "bgr24"}};
    std::string why;
    if (!media::test::MakeClip(red, dir.File("red.avi"), &why)) GTEST_SKIP() << why;
    struct Case {
        int rate;
        bool presentAfterCameras;
        uint32_t clipOnly, clipOverPlane, spriteOverClip;
    } cases[] = {{0, false, 0xFF0000, 0xFF0000, 0xFF00FF},
                 {60, false, 0xFF0000, 0xFF0000, 0xFF00FF},
                 {0, true, 0x000080, 0xFFFF00, 0x000080},
                 {60, true, 0x000080, 0xFFFF00, 0x000080}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + (c.presentAfterCameras ? ", present after the cameras" : ""));
        std::vector<uint32_t> shown;
        std::function<void()> body = [&] {
            const auto solid = [](int image, int r, int g, int b) {
                image::MakeImage(image, 4, 4);
                image::LockImage(image);
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) image::WriteImagePixel(image, y, x, 255, r, g, b);
                image::UnlockImage(image);
            };
            SyncOn();
            SetSyncRate(c.rate);
            if (c.presentAfterCameras) SetEarlyPresentOff();
            // A yellow plane over 240..400 x 160..320, a magenta sprite over 180..244 x 80..144 and
            // the clip over 200..360 x 100..220.
            solid(1, 255, 255, 0);
            solid(2, 255, 0, 255);
            objects::MakePlaneObject(1, 4, 4);
            objects::SetObjectLight(1, 0);
            objects::TextureObject(1, 1);
            camera::PositionCamera(0, 0.0f, 0.0f, -10.0f);
            camera::PointCamera(0, 0.0f, 0.0f, 0.0f);
            sprite::PlaceSprite(1, 180, 80, 2);
            sprite::SizeSprite(1, 64, 64);
            video::LoadAnimation("red.avi", 1);
            video::PlaceAnimation(1, 200, 100, 360, 220);
            video::LoopAnimation(1);
            for (int i = 0; i < 4; ++i) {
                ASSERT_TRUE(media::WaitForClipDecoders());
                Sync();
            }
            shown = Presented();
        };
        EXPECT_EQ(RunEngineWith(std::move(body)), 0);
        EXPECT_EQ(LastRuntimeError(), 0);
        StopEngine();
        ASSERT_EQ(shown.size(), size_t(640 * 480));
        const auto at = [&](int x, int y) { return shown[size_t(y) * 640 + size_t(x)]; };
        EXPECT_EQ(at(300, 110), c.clipOnly);
        EXPECT_EQ(at(300, 200), c.clipOverPlane);
        EXPECT_EQ(at(230, 130), c.spriteOverClip);
        EXPECT_EQ(at(380, 300), 0xFFFF00u);  // the plane alone
    }
}

TEST(RunEngine, AFailedStartShowsItsErrorAndEndsWithoutTheGame) {
    // A video driver that does not exist: the window cannot be created.
    window::Shutdown();
    const char* old = std::getenv("SDL_VIDEODRIVER");
    std::string saved = old ? old : "";
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    test::MessageBoxCapture boxes;
    runGameCalls = 0;
    char name[] = "arithmetic-arcade";
    char* argv[] = {name, nullptr};
    int status = RunEngine(1, argv);
    if (old) {
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    } else {
        unsetenv("SDL_VIDEODRIVER");
    }
    EXPECT_NE(status, 0);
    EXPECT_EQ(runGameCalls, 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Runtime Error");
    EXPECT_NE(boxes.boxes[0].text.find("could not start"), std::string::npos);
}

}  // namespace
}  // namespace korvo
