// Test helpers for the display module: the engine window and core record made by hand (as the
// start-up chain makes them), the module brought up as the core brings it up, a factory that
// can refuse chosen operations, recorders for the refresh broadcast, and pixel read-back of what
// the window shows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/checklist.h"
#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "display/display.h"
#include "display/display_internal.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"
#include "support/device_fixture.h"
#include "support/support.h"

namespace korvo::display::test {

// A factory over the real one that can be told to fail device creation or depth-stencil checks
// and to report another adapter description.
struct FactoryFaults {
    bool failHardwareDevice = false;           // CreateDevice with hardware vertex processing fails
    gfx::Result failEveryDevice = 0;           // non-zero: every CreateDevice fails with this
    bool noDepthStencil = false;               // no depth-stencil format passes
    std::string description;                   // non-empty: the adapter's description
    std::vector<gfx::DisplayMode> extraModes;  // enumerated after the real X8R8G8B8 modes
    std::vector<uint32_t> createFlags;         // behaviour flags of every CreateDevice call
};
FactoryFaults& Faults();
// Installs the faulting factory as the module's factory maker (until the end of the test).
void UseFaultingFactory();

// One call of a recorded RefreshD3D: the slot and the mode.
struct RefreshCall {
    int slot;
    int mode;
};
std::vector<RefreshCall>& RefreshLog();
// Stores a recorder into each of the 18 filled slots of the link table.
void InstallRefreshRecorders();

class DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Constructor, PassCoreData (0), SetErrorHandler and OverrideHWND, as the core runs them.
    void StartModule();
    // The console's first mode and PassCoreData (1).
    void ApplyFirstMode();
    // What the window shows, as 0xRRGGBB values, `width` x `height` of the client area.
    std::vector<uint32_t> Front(int* width = nullptr, int* height = nullptr);
    uint32_t FrontPixel(const std::vector<uint32_t>& front, int width, int x, int y) {
        return front[size_t(y) * size_t(width) + size_t(x)];
    }
    // Fills a rectangle of the back buffer with a colour.
    void Fill(int left, int top, int right, int bottom, uint32_t colour);
    gfx::SurfaceDesc BackBufferDesc();
    // A pixel of the back buffer as 0xRRGGBB.
    uint32_t BackPixel(int x, int y);

    korvo::test::MessageBoxCapture boxes;
    std::unique_ptr<window::Window> win;
    CoreData* core = nullptr;
};

}  // namespace korvo::display::test
