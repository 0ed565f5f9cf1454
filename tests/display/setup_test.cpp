// Display device set-up: the adapter table, presentation parameters, device creation and its
// fall-back, default states, the core record's surfaces, and behaviour without a device.
#include "display_fixture.h"

namespace korvo::display::test {
namespace {

// Drives the display module through start-up, mode changes and shutdown, then checks what reached
// the device, the core record, the presentation parameters and the captured message boxes. Tests
// that need an unusual adapter or a failing device first end the running module with Destructor,
// install the faulting factory and set its faults, and only then call StartModule and apply a
// mode. That order matters because StartModule already fills the adapter table. Message boxes are
// matched on their whole text, so a changed wording fails the test.
bool Shown(const korvo::test::MessageBoxCapture& boxes, const std::string& text) {
    for (const auto& b : boxes.boxes)
        if (b.text == text) return true;
    return false;
}

TEST(FormatDepth, FormatsCompareByTheirDocumentedBits) {
    struct Case {
        uint32_t format;
        int bits;
    } cases[] = {{20, 24}, {21, 32}, {22, 32}, {31, 32}, {34, 32}, {23, 16}, {24, 16}, {25, 16},
                 {26, 16}, {29, 16}, {30, 16}, {51, 16}, {27, 8},  {28, 8},  {40, 8},  {41, 8},
                 {50, 8},  {52, 8},  {35, 0},  {32, 0},  {75, 0},  {0, 0},   {999, 0}};
    // Formats without a depth here, 0 and 999 among them, give 0 rather than an error.
    for (const Case& c : cases) EXPECT_EQ(GetFormatDepth(c.format), c.bits) << "format " << c.format;
}

TEST(ModeList, RunsThatDifferOnlyInRefreshRateKeepTheirFirstEntry) {
    using gfx::DisplayMode;
    std::vector<DisplayMode> enumerated = {{640, 480, 60, gfx::FmtX8R8G8B8},
                                           {640, 480, 75, gfx::FmtX8R8G8B8},
                                           {800, 600, 60, gfx::FmtX8R8G8B8},
                                           {800, 600, 85, gfx::FmtX8R8G8B8},
                                           {640, 480, 60, gfx::FmtX8R8G8B8}};
    std::vector<DisplayMode> out;
    // Each entry is compared with the one before it: 640x480 at 60 is kept, 75 skipped, 800x600 at
    // 60 kept, 85 skipped, and the last 640x480 kept, which makes three.
    AppendDistinctModes(enumerated, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].refreshRate, 60u);
    EXPECT_EQ(out[1].width, 800u);
    EXPECT_EQ(out[1].refreshRate, 60u);
    EXPECT_EQ(out[2].width, 640u);  // not next to its twin: listed again
    // A new format starts afresh: its first mode is kept even with the size just seen.
    AppendDistinctModes({{640, 480, 60, gfx::FmtR5G6B5}}, out);
    // The call appends and does not clear the list, so the three earlier modes stay and the new
    // one makes four.
    EXPECT_EQ(out.size(), 4u);
}

TEST_F(DisplayTest, DeviceStartsWithTheDefaultStatesAndTheCoreRecordHoldsItsSurfaces) {
    gfx::Device* d = GetDirect3DDevice();
    struct Expect {
        gfx::RenderState state;
        uint32_t value;
    } states[] = {{gfx::RsDitherEnable, 1},     {gfx::RsZEnable, 1},  {gfx::RsShadeMode, 2},
                  {gfx::RsSpecularEnable, 0},   {gfx::RsLighting, 1}, {gfx::RsCullMode, 1},
                  {gfx::RsAmbient, 0xFF323232u}};
    for (const Expect& e : states) {
        // 12345 matches none of the expected values, so a read that leaves the variable untouched
        // cannot pass.
        uint32_t v = 12345;
        d->GetRenderState(e.state, &v);
        EXPECT_EQ(v, e.value) << "render state " << e.state;
    }
    for (gfx::SamplerState ss : {gfx::SampMagFilter, gfx::SampMinFilter, gfx::SampMipFilter}) {
        uint32_t v = 0;
        d->GetSamplerState(0, ss, &v);
        EXPECT_EQ(v, uint32_t(gfx::TexfLinear));
    }
    ASSERT_NE(core->backBuffer, nullptr);
    ASSERT_NE(core->depthStencil, nullptr);
    // With no bitmap selected (currentBitmap is 0), drawing goes to the back buffer itself.
    EXPECT_EQ(core->renderTarget, core->backBuffer);
    EXPECT_EQ(core->currentBitmap, 0);
    gfx::SurfaceDesc desc{};
    core->backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.width, 640u);
    EXPECT_EQ(desc.height, 480u);
    EXPECT_EQ(core->softwareVertexFallback, 0);
    EXPECT_EQ(IsHardwareDevice(), 1);
    EXPECT_EQ(IsWindowedMode(), 1);
    EXPECT_EQ(GetScreenDepth(), 32);
    EXPECT_EQ(core->displayDepth, 32);  // depth 0 took the desktop's
    // The render-state commands pass their value straight through.
    EXPECT_EQ(SetCullMode(gfx::CullCW), gfx::Ok);
    uint32_t cull = 0;
    d->GetRenderState(gfx::RsCullMode, &cull);
    EXPECT_EQ(cull, uint32_t(gfx::CullCW));
    EXPECT_EQ(SetRenderStateValue(gfx::RsFogEnable, 1), gfx::Ok);
}

TEST_F(DisplayTest, HardwareVertexProcessingFailureFallsBackToSoftware) {
    // The fixture has already started the module, so it is ended first and the next start runs
    // with the faulting factory.
    Destructor();
    UseFaultingFactory();
    Faults().failHardwareDevice = true;
    StartModule();
    ApplyFirstMode();
    EXPECT_EQ(core->softwareVertexFallback, 1);
    // One entry is recorded per creation attempt: hardware first, then software. The assertion
    // also guards the indexing below.
    ASSERT_EQ(Faults().createFlags.size(), 2u);
    EXPECT_EQ(Faults().createFlags[0],
              uint32_t(gfx::CreateHardwareVertexProcessing | gfx::CreateMultithreaded));
    EXPECT_EQ(Faults().createFlags[1], uint32_t(gfx::CreateSoftwareVertexProcessing));
    // A later successful creation clears the flag again.
    Faults().failHardwareDevice = false;
    SetDisplayMode(800, 600, 32);
    EXPECT_EQ(core->softwareVertexFallback, 0);
}

TEST_F(DisplayTest, DeviceCreationFailureRecordsItsCodeAndLeavesNoDevice) {
    struct Case {
        gfx::Result result;
        int32_t code;
    } cases[] = {{gfx::ErrInvalidCall, 1511},
                 {gfx::ErrNotAvailable, 1512},
                 {gfx::ErrOutOfVideoMemory, 1513},
                 {gfx::ErrFail, 0}};
    // The last case is a failure without a code of its own: the record stays 0, yet both messages
    // still appear.
    for (const Case& c : cases) {
        // Ends the fixture's module on the first pass and the one left by the previous case on
        // later passes.
        Destructor();
        UseFaultingFactory();
        Faults().failEveryDevice = c.result;
        *CoreErrorRecord() = 0;
        // Emptied so that a message from the previous case cannot satisfy this one.
        boxes.boxes.clear();
        StartModule();
        EXPECT_EQ(ApplyDisplayMode(640, 480, 32, 1, 0, 1), 0);
        EXPECT_EQ(GetDirect3DDevice(), nullptr);
        EXPECT_EQ(LastRuntimeError(), c.code);
        EXPECT_TRUE(Shown(boxes, "Unable to create device"));
        EXPECT_TRUE(Shown(boxes, "Unable to setup 3D device"));
        // The software attempt is made even though every creation fails, hence two entries.
        EXPECT_EQ(Faults().createFlags.size(), 2u);
        // Without a device every device operation is a no-op.
        EXPECT_EQ(SetCullMode(2), 0);
        EXPECT_EQ(BeginScene(), 0);
        EndScene();
        PresentFrame();
        ClearScreen(1, 2, 3);
        LockBackBuffer();
        // The lock above did nothing, so there is no pointer to return and -1 stands for that.
        EXPECT_EQ(GetBackBufferPointer(), -1);
        EXPECT_EQ(IsHardwareDevice(), 0);
        // Clears the recorded attempts too, so the next case counts only its own two.
        Faults() = FactoryFaults{};
    }
}

TEST_F(DisplayTest, MissingDepthStencilFormatIsReportedAndTheDeviceStillAttempted) {
    Destructor();
    UseFaultingFactory();
    Faults().noDepthStencil = true;
    StartModule();
    // Cleared after the start, so the message checked below must come from the mode change.
    boxes.boxes.clear();
    ApplyDisplayMode(640, 480, 32, 1, 0, 1);
    EXPECT_TRUE(Shown(boxes, "Failed to find valid stencil buffer"));
    EXPECT_FALSE(Faults().createFlags.empty());
}

TEST_F(DisplayTest, AdapterNameBranchNeedsTheVersionThisPlatformDoesNotReport) {
    Destructor();
    UseFaultingFactory();
    Faults().description = "NVIDIA GeForce Test";
    StartModule();
    ApplyFirstMode();
    const gfx::PresentParameters* p = State().presentParams.get();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->swapEffect, uint32_t(gfx::SwapCopy));
    EXPECT_EQ(p->multiSampleType, uint32_t(gfx::MultiSampleNone));
    EXPECT_EQ(p->flags, uint32_t(gfx::PresentFlagLockableBackBuffer));
    // Where the version check holds, windowed modes take the discard swap with two samples.
    SetOperatingSystemAnswer(true);
    // The fourth argument chooses windowed (1) or full screen (0).
    ApplyDisplayMode(640, 480, 32, 1, 0, 1);
    // Fetched again because each mode replaces the parameters, which leaves the earlier pointer
    // stale.
    p = State().presentParams.get();
    EXPECT_EQ(p->swapEffect, uint32_t(gfx::SwapDiscard));
    EXPECT_EQ(p->multiSampleType, uint32_t(gfx::MultiSample2));
    EXPECT_EQ(p->flags, uint32_t(gfx::PresentFlagDiscardDepthStencil));
    // Full screen keeps the copy swap and no multisampling.
    ApplyDisplayMode(640, 480, 32, 0, 0, 1);
    p = State().presentParams.get();
    EXPECT_EQ(p->swapEffect, uint32_t(gfx::SwapCopy));
    EXPECT_EQ(p->multiSampleType, uint32_t(gfx::MultiSampleNone));
}

TEST_F(DisplayTest, AdapterTableListsEachSizeOncePerFormat) {
    Destructor();
    UseFaultingFactory();
    // One odd size at three refresh rates, listed side by side so that they collapse into a single
    // entry.
    Faults().extraModes = {{1111, 777, 60, gfx::FmtX8R8G8B8},
                           {1111, 777, 75, gfx::FmtX8R8G8B8},
                           {1111, 777, 85, gfx::FmtX8R8G8B8}};
    StartModule();
    int seen = 0;
    for (const gfx::DisplayMode& m : State().adapters[0].modes)
        if (m.width == 1111 && m.height == 777) ++seen;
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(CheckDisplayMode(1111, 777, 32), 1);
    // The size was offered only in a 32-bit format, so the check must compare depth as well as
    // size.
    EXPECT_EQ(CheckDisplayMode(1111, 777, 16), 0);
}

TEST_F(DisplayTest, ScreenSaverIsSwitchedOffWhileTheModuleLives) {
    // Static, so the lambda can reach it without a capture; it is cleared below because it
    // outlives a single run of the test.
    static std::vector<bool> calls;
    calls.clear();
    SetScreenSaverSwitch([](bool enabled) { calls.push_back(enabled); });
    Destructor();
    StartModule();
    // Removed before the assertions, so that later shutdowns do not reach this list even if one
    // fails.
    SetScreenSaverSwitch(nullptr);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0]);   // back on when the module ends
    EXPECT_FALSE(calls[1]);  // off when it starts
}

TEST_F(DisplayTest, RepeatedModeChangesFreeThePresentationParametersOnce) {
    // Each mode replaces the parameters; under the sanitizer a second free would stop the test.
    for (int i = 0; i < 3; ++i) {
        SetDisplayMode(800, 600, 32);
        ApplyDisplayMode(640, 480, 32, 1, 0, 1);
        SetFullScreenMode(640, 480, 32);
        SetDisplayModeWindowed(640, 480, 32, 1);
    }
    EXPECT_EQ(LastRuntimeError(), 0);
    EXPECT_NE(State().presentParams, nullptr);
    Destructor();
    // Ending the module must also null the pointer, not just free what it held.
    EXPECT_EQ(State().presentParams, nullptr);
    // Leaves the module running with a mode applied, as the test found it.
    StartModule();
    ApplyFirstMode();
}

}  // namespace
}  // namespace korvo::display::test
