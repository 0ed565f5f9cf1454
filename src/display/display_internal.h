// The display module's own state and the helpers its files share: the adapter table, the
// requested mode, the presentation parameters, window geometry, present and lock state.
// Internal to src/display (and its tests).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "core/link_table.h"
#include "platform/gfx/gfx.h"
#include "platform/window/window.h"

namespace korvo::display {

// One adapter as read once at construction.
struct AdapterInfo {
    std::string name;  // the first 255 characters of the identifier's description
    gfx::Caps caps{};
    gfx::AdapterIdentifier identifier{};
    gfx::DisplayMode currentMode{};
    std::vector<gfx::DisplayMode> modes;  // one entry per size and format (first refresh rate)
};

// The outcome of the mode search: the chosen size and how much larger it is than the request.
struct ModeChoice {
    int width = 0, height = 0;
    int offsetX = 0, offsetY = 0;
};

struct DisplayState {
    gfx::Factory* d3d = nullptr;    // one reference, owned
    gfx::Device* device = nullptr;  // one reference, owned
    std::vector<AdapterInfo> adapters;
    uint32_t currentAdapter = 0;
    std::string cardName;
    gfx::DisplayMode desktopMode{};

    // Requested mode (the current one once applied).
    int width = 0, height = 0, depth = 0;
    int windowed = 1;
    uint32_t behaviourFlags = gfx::CreateHardwareVertexProcessing | gfx::CreateMultithreaded;
    int lockable = 0;
    int backBufferCount = 1;
    uint32_t swapEffect = gfx::SwapCopy;
    int autoDepthStencil = 1;
    int modeOffsetX = 0, modeOffsetY = 0;
    gfx::Format adapterFormat = gfx::FmtUnknown;
    gfx::Format fullScreenFormat = gfx::FmtUnknown;
    gfx::Format depthStencilFormat = gfx::FmtUnknown;
    std::unique_ptr<gfx::PresentParameters> presentParams;
    bool verticalSync = true;  // no command changes it

    bool sceneBegun = false;
    bool frameFlag = false;  // set by BeginScene for the frame-rate counter

    window::Window* displayWindow = nullptr;  // the window the device renders into
    window::Window* coreWindow = nullptr;     // the core's own window (PassCoreData mode 0)
    bool embedded = false;                    // the device renders into a host's child window

    CoreData* core = nullptr;
    int32_t* errorRecord = nullptr;
    void (*allocateBlock)(void** slot, uint32_t size) = nullptr;

    // Window geometry.
    bool appliedBefore = false;
    bool firstFitting = true;
    int clientWidth = 0, clientHeight = 0;
    int borderExtraW = 0, borderExtraH = 0;
    int measuredBorderW = 0, measuredBorderH = 0;
    uint32_t style = window::WS_OVERLAPPEDWINDOW;
    int showCommand = window::SW_SHOWDEFAULT;
    std::shared_ptr<const window::Icon> savedIcon, applyIcon;
    std::string title;
    bool fullScreenWindow = false;  // the window was made borderless and desktop-sized

    // Host window settings.
    std::string hostMainTitle, hostChildTitle;

    std::array<void (*)(int), DisplayLinks::RefreshSlotCount> refreshHandlers{};

    // Present.
    std::vector<gfx::Rect> viewports;
    bool presentViewportMode = false;
    int gammaRed = 255, gammaGreen = 255, gammaBlue = 255;

    // Frame rate.
    float lastRateTime = 0.0f;
    int framesCounted = 0;
    float lastRate = 0.0f;
    bool clockRead = false;
    bool hasPerformanceCounter = false;
    int64_t counterFrequency = 0;
    int64_t counterStart = 0;  // the clock counts from its first read
    uint32_t millisecondStart = 0;

    // Back-buffer lock.
    gfx::Surface* lockedSurface = nullptr;
    void* lockedBits = nullptr;
    int lockedWidth = 0, lockedHeight = 0, lockedDepth = 0, lockedPitch = 0;
};

DisplayState& State();

// ---- Shared helpers ----------------------------------------------------------------------------
void ShowAndRecord(const char* message, int32_t code);
// The window the device renders into, or the core's window when none was named.
window::Window* TargetWindow();
bool FindHardWareInfo();
bool Setup();
int CreateDisplayDevice(gfx::PresentParameters* params, window::Window* window);
gfx::Format FindDepthStencilFormat(gfx::Format adapterFormat);
gfx::Format SelectFullScreenFormat();
gfx::Format FindModeFormat(int width, int height, int depth);
void AcquireRenderSurfaces();
void ReleaseRenderSurfaces();
void BroadcastRefreshD3D(int mode);
void ApplyWindowState(bool restyle, bool redrawAll);
void ReadHostSettings(const char* hostPath);

// Mode search over a mode list: the exact size at this depth, else the first strictly wider and
// strictly taller mode of this depth in list order.
std::optional<ModeChoice> FindMode(const std::vector<gfx::DisplayMode>& modes, int width, int height,
                                   int depth);
// Modes of one format as enumerated, with runs differing only in refresh rate reduced to their
// first entry; appended to `out`.
void AppendDistinctModes(const std::vector<gfx::DisplayMode>& enumerated, std::vector<gfx::DisplayMode>& out);
// The argument checks of a mode request in their order; 0 when the request is acceptable, else
// the error code (and `message` is set). Nothing is changed.
int CheckModeRequest(int width, int height, int depth, int windowed, int vertexProcessing, int lockable,
                     ModeChoice* choice, const char** message);
// Pieces of the W x H screen left after taking out the rectangles (which are not changed).
std::vector<gfx::Rect> SplitPresentPieces(int width, int height, const PresentRect* rects, int count);

// ---- Test seams ------------------------------------------------------------------------------
// The factory maker used by Constructor (tests put a wrapping factory here); null restores
// gfx::CreateFactory.
void SetFactoryMaker(gfx::Factory* (*maker)());
// Whether the operating system reports at least this Windows version. This platform is not
// Windows, so it never does; tests may override the answer.
bool OperatingSystemAtLeast(int major, int minor);
void SetOperatingSystemAnswer(std::optional<bool> answer);
// The high-resolution counter the frame-rate clock reads (ticks of os::HighResFrequency); null
// restores os::HighResCounter.
void SetCounterSource(int64_t (*counter)());

}  // namespace korvo::display
