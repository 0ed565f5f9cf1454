// Frame sync: the order of every render hook in SyncFrame under the draw-order flags, the camera
// mask and several passes; frame pacing with a fake clock; and a real-clock check that a frame
// wait keeps its period without holding a core.
#include <time.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "platform/os/os.h"
#include "support/support.h"

namespace korvo {
namespace {

using test::Record;
using test::Trace;
using Hooks = std::vector<std::string>;

// Cameras the fake camera module renders, in ascending order.
std::vector<int> cameras;
size_t cameraAt = 0;

void InstallRecorders() {
    ModuleLinkTable& t = Links();
    t.input.FrameHook = [] { Record("Input"); };
    t.world.CollideWorldSlots = [] { Record("Collide"); };
    t.objects.ResolveAutoCollision = [] { Record("Resolve"); };
    t.sprites.CaptureSpriteBackdrop = [] { Record("Capture"); };
    t.sprites.DrawSprites = [] { Record("Sprites"); };
    t.display.EndScene = [] { Record("End"); };
    t.display.PresentFrame = [] { Record("Present"); };
    t.display.BeginScene = []() -> test::BeginSceneResult {
        Record("Begin");
        return test::BeginSceneResult();
    };
    t.sprites.RestoreSpriteBackdrop = [] { Record("Restore"); };
    t.cameras.StartCameraRender = [](int skipClear) {
        cameraAt = 0;
        Record("Start" + std::to_string(skipClear));
    };
    t.cameras.GetRenderCameraNumber = [] { return cameraAt < cameras.size() ? cameras[cameraAt] : -1; };
    t.cameras.NextCameraRender = [](int prepareNext) {
        Record("Next" + std::to_string(prepareNext));
        return ++cameraAt < cameras.size() ? 0 : 1;
    };
    t.objects.BeginStencilEffects = [] {
        Record("Pass" + std::to_string(GetCoreData()->passIndex) + ":cam" +
               std::to_string(cameras[cameraAt]));
    };
    t.world.RenderWorld = [] { Record("World"); };
    t.cameras.HandleCameraPass = [] { Record("CamPass"); };
    t.terrain.DrawOpaqueMatrices = [] { Record("Opaque"); };
    t.objects.UpdateAndDrawObjects = [] { Record("Objects"); };
    t.particles.DrawParticles = [] { Record("Particles"); };
    t.objects.DrawTransparentObjects = [] { Record("Transparent"); };
    t.objects.EndStencilEffects = [] { Record("EndStencil"); };
    t.terrain.DrawTransparentMatrices = [] { Record("TransMatrices"); };
    t.objects.DrawLockedObjects = [] { Record("Locked"); };
    t.world.UpdateWorldSlots = [] { Record("WorldSlots"); };
    t.objects.SaveAutoCollisionState = [] { Record("SaveCollision"); };
    t.music.Update = [] { Record("Music"); };
    t.sound.Update = [] { Record("Sound"); };
    t.video.Update = [] { Record("Video"); };
}

const Hooks kPass = {"World",       "CamPass",    "Opaque",        "Objects", "Particles",
                     "Transparent", "EndStencil", "TransMatrices", "Locked"};

Hooks Pass(int index, int camera) {
    Hooks h = {"Pass" + std::to_string(index) + ":cam" + std::to_string(camera)};
    h.insert(h.end(), kPass.begin(), kPass.end());
    return h;
}

Hooks Join(std::initializer_list<Hooks> parts) {
    Hooks all;
    for (const Hooks& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class SyncFrameTest : public test::EngineTest {
  protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        InstallRecorders();
        SyncStatus().startupFinished = 1;
        cameras = {0};
    }
    Hooks Frame() {
        Trace().clear();
        SyncFrame();
        return Trace();
    }
    test::FakeClock clock{5000};
};

TEST_F(SyncFrameTest, HookOrderUnderTheDrawOrderFlags) {
    const Hooks idle = {"Music", "Sound", "Video", "Input"};  // no frame period: updates, not a wait
    const Hooks pre = {"Collide", "Resolve", "Capture"};
    const Hooks late = {"WorldSlots", "SaveCollision"};
    const Hooks camera0 = Join({{"Start0"}, Pass(0, 0), {"Next1"}});
    // The very first frame has no scene to end; from then on each frame presents what it has.
    EXPECT_EQ(Frame(), Join({idle, pre, {"Sprites", "Begin", "Restore"}, camera0, late}));
    EXPECT_EQ(Frame(), Join({idle, pre, {"Sprites", "End", "Present", "Begin", "Restore"}, camera0, late}));

    struct Case {
        const char* name;
        int earlyPresent, spritesAfter, presentPending;
        Hooks expected;
    };
    const Case cases[] = {
        {"defaults, nothing pending", 1, 0, 0,
         Join({idle, pre, {"Sprites", "End", "Begin", "Restore"}, camera0, late})},
        {"early present off", 0, 0, 1,
         Join({idle, pre, {"Sprites"}, camera0, {"End", "Present", "Begin", "Restore"}, late})},
        {"sprites after present", 1, 1, 1,
         Join({idle, pre, {"End", "Present", "Begin", "Restore", "Sprites"}, camera0, late})},
        {"both", 0, 1, 1,
         Join({idle, pre, {"Sprites"}, camera0, {"End", "Present", "Begin", "Restore"}, late})},
    };
    for (const Case& c : cases) {
        c.earlyPresent ? SetEarlyPresentOn() : SetEarlyPresentOff();
        c.spritesAfter ? SetSpritesAfterPresentOn() : SetSpritesAfterPresentOff();
        SyncStatus().presentPending = static_cast<uint8_t>(c.presentPending);
        EXPECT_EQ(Frame(), c.expected) << c.name;
    }
}

TEST_F(SyncFrameTest, CameraMaskBitZeroClearDrawsCamerasOnly) {
    cameras = {0, 1, 2};
    SetCameraMask(0xFFFFFFFE);
    GetCoreData()->polygonsDrawn = 77;
    // Camera 0 is skipped but told to prepare camera 1; no sprites, present or late hooks.
    EXPECT_EQ(Frame(), Join({{"Music", "Sound", "Video", "Input", "Start1", "Next1"},
                             Pass(0, 1),
                             {"Next1"},
                             Pass(0, 2),
                             {"Next1"}}));
    EXPECT_EQ(GetCoreData()->polygonsDrawn, 0);
    EXPECT_EQ(SyncStatus().sceneBegun, 0);
}

TEST_F(SyncFrameTest, CameraMaskSixDrawsCamerasOneAndTwo) {
    cameras = {0, 1, 2, 3};
    SetCameraMask(6);
    // Camera 1 prepares camera 2; camera 2 is told not to prepare camera 3, which is skipped.
    EXPECT_EQ(Frame(), Join({{"Music", "Sound", "Video", "Input", "Start1", "Next1"},
                             Pass(0, 1),
                             {"Next1"},
                             Pass(0, 2),
                             {"Next0"},
                             {"Next0"}}));
    // Camera 31's next is camera 0's bit; cameras from 32 up are always drawn.
    cameras = {31, 32, 40};
    SetCameraMask(0x80000000);
    EXPECT_EQ(Frame(), Join({{"Music", "Sound", "Video", "Input", "Start1"},
                             Pass(0, 31),
                             {"Next0"},
                             Pass(0, 32),
                             {"Next1"},
                             Pass(0, 40),
                             {"Next1"}}));
}

// With the camera module naming the camera NextCameraRender selects, the prepare flag is that
// camera's bit, not the bit of the next number.
TEST_F(SyncFrameTest, ThePrepareFlagIsTheBitOfTheCameraSelectedNext) {
    Links().cameras.GetNextCameraNumber = [] {
        return cameraAt + 1 < cameras.size() ? cameras[cameraAt + 1] : -1;
    };
    auto cameraPart = [this] {
        Hooks got = Frame();
        auto start = std::find_if(got.begin(), got.end(),
                                  [](const std::string& h) { return h.rfind("Start", 0) == 0; });
        auto end = std::find(got.begin(), got.end(), "WorldSlots");
        return Hooks(start, end);
    };
    cameras = {0, 2};
    SetCameraMask(3);  // camera 2's bit is clear: it is neither set up nor drawn
    EXPECT_EQ(cameraPart(), Join({{"Start0"}, Pass(0, 0), {"Next0", "Next1"}}));
    SetCameraMask(5);  // camera 2 is drawn, and set up for it
    EXPECT_EQ(cameraPart(), Join({{"Start0"}, Pass(0, 0), {"Next1"}, Pass(0, 2), {"Next1"}}));
    // Camera 31 prepares camera 32, which like every camera from 32 up needs no bit.
    cameras = {31, 32, 40};
    SetCameraMask(0x80000000);
    EXPECT_EQ(Frame(), Join({{"Music", "Sound", "Video", "Input", "Start1"},
                             Pass(0, 31),
                             {"Next1"},
                             Pass(0, 32),
                             {"Next1"},
                             Pass(0, 40),
                             {"Next1"}}));
}

TEST_F(SyncFrameTest, EveryPassRunsTheWholeHookListPerCamera) {
    cameras = {0, 1};
    GetCoreData()->passCount = 2;
    SetCameraMask(3);  // camera 1 is told not to prepare camera 2
    Hooks got = Frame();
    Hooks cams = Join({{"Start0"}, Pass(0, 0), Pass(1, 0), {"Next1"}, Pass(0, 1), Pass(1, 1), {"Next0"}});
    auto start = std::find(got.begin(), got.end(), "Start0");
    ASSERT_NE(start, got.end());
    EXPECT_EQ(Hooks(start, start + static_cast<long>(cams.size())), cams);
}

TEST_F(SyncFrameTest, PacingAndEarlyEnds) {
    // Before start-up has finished only the pacing and the input hook run.
    SyncStatus().startupFinished = 0;
    EXPECT_EQ(Frame(), (Hooks{"Music", "Sound", "Video", "Input"}));
    EXPECT_EQ(SyncStatus().lastSyncTime, 5000u);
    SyncStatus().startupFinished = 1;

    // A minimum interval makes a sync that comes too soon do nothing at all.
    SetSyncRate(-20);
    EXPECT_EQ(SyncStatus().minInterval, 20u);
    clock.Advance(19);
    EXPECT_TRUE(Frame().empty());
    clock.Advance(1);
    EXPECT_FALSE(Frame().empty());
    SetSyncRate(0);
    EXPECT_EQ(SyncStatus().minInterval, 0u);
    EXPECT_EQ(SyncStatus().framePeriod, 0u);
    SetSyncRate(1000);  // 900 / 1000 = 0: no wait, and the media updates run in the frame
    EXPECT_EQ(Frame().front(), "Music");
    SetSyncRate(60);
    EXPECT_EQ(SyncStatus().framePeriod, 15u);

    // A suspended sync does nothing; a WM_QUIT during the wait ends the frame before drawing.
    SyncStatus().syncSuspended = 1;
    EXPECT_TRUE(Frame().empty());
    ResumeSync();
    window::PostQuitMessage(0);
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(WindowState().quitSeen, 1);
    // Sync still pumps (at once) and runs the media updates, and raises the present.
    SyncStatus().presentPending = 0;
    Trace().clear();
    Sync();
    EXPECT_EQ(Trace(), (Hooks{"Music", "Sound", "Video"}));
    EXPECT_EQ(SyncStatus().presentPending, 1);
}

TEST_F(SyncFrameTest, SyncOnOffAndTheWaitedPeriod) {
    SyncOn();
    EXPECT_EQ(SyncStatus().autoSync, 0);
    EXPECT_EQ(SyncStatus().presentPending, 0);
    EXPECT_EQ(WindowState().sleepInPump, 0);
    SyncOff();
    EXPECT_EQ(SyncStatus().autoSync, 1);
    EXPECT_EQ(WindowState().sleepInPump, 1);
    SyncOn();
    // The frame waits out the period since the last sync, on a clock that moves while it waits.
    SetSyncRate(60);
    SyncStatus().lastSyncTime = clock.now;
    uint32_t now = clock.now;
    os::SetMillisecondSource([&now] { return now++; });
    Frame();
    EXPECT_GE(SyncStatus().lastSyncTime - 5000u, 15u);
    EXPECT_LT(SyncStatus().lastSyncTime - 5000u, 40u);
    // The wait measures a difference, so a clock that wraps does not stall it.
    now = 0xFFFFFFF8u;
    SyncStatus().lastSyncTime = now;
    Frame();
    EXPECT_GE(SyncStatus().lastSyncTime - 0xFFFFFFF8u, 15u);
    EXPECT_LT(SyncStatus().lastSyncTime - 0xFFFFFFF8u, 40u);
}

double CpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

TEST(FrameWait, KeepsItsPeriodWithoutSpinningACore) {
    test::ResetEngineState();
    SyncStatus().startupFinished = 1;
    SyncOn();
    SetSyncRate(60);  // 15 ms frames
    SyncFrame();
    const uint32_t start = os::Milliseconds();
    const double cpuStart = CpuSeconds();
    const int frames = 20;
    for (int i = 0; i < frames; ++i) SyncFrame();
    const uint32_t wall = os::Milliseconds() - start;
    const double cpuMs = (CpuSeconds() - cpuStart) * 1000.0;
    EXPECT_GE(wall, 15u * frames);
    EXPECT_LT(wall, 15u * frames + 1000u);  // generous: a loaded machine oversleeps
    // Busy waiting would take the whole wall time; sleeping leaves most of it free.
    EXPECT_LT(cpuMs, 0.5 * wall) << "cpu " << cpuMs << " ms over " << wall << " ms";
    test::ResetEngineState();
}

}  // namespace
}  // namespace korvo
