// Display modes: the argument checks and the mode search, applying a mode (device and window
// fitting), the mode change with the RefreshD3D broadcast around it, device recovery, and the
// switches between windowed and full-screen operation.
#include <cstdint>

#include "core/errors.h"
#include "display/display.h"
#include "display/display_internal.h"

namespace korvo::display {
namespace {

using window::InsertAfter;

int DesktopDepth() {
    DisplayState& s = State();
    gfx::DisplayMode m = s.desktopMode;
    if (s.d3d) s.d3d->GetAdapterDisplayMode(0, &m);
    return GetFormatDepth(m.format);
}

// Vertex-processing argument to behaviour flags: 0 and 0x40 hardware, 0x20, 1 and 2 software.
uint32_t VertexProcessingFlags(int vertexProcessing) {
    if (vertexProcessing == 0 || vertexProcessing == 0x40) return gfx::CreateHardwareVertexProcessing;
    return gfx::CreateSoftwareVertexProcessing;
}

// Full screen on this platform: the window becomes borderless and covers the desktop; the back
// buffer keeps the mode's size and is presented scaled into it.
void FitFullScreenWindow(window::Window* w, bool fullScreen) {
    DisplayState& s = State();
    if (!w || (s.core && s.core->parentWindow)) return;
    if (fullScreen) {
        w->SetStyle(window::WS_POPUP);
        w->SetPos(InsertAfter::Top, 0, 0, window::ScreenWidth(), window::ScreenHeight(),
                  window::SWP_SHOWWINDOW);
        s.fullScreenWindow = true;
    } else if (s.fullScreenWindow) {
        w->SetStyle(s.style);
        s.fullScreenWindow = false;
    }
}

// Sizes the core's window for the applied mode by the core's window mode.
void FitWindow() {
    DisplayState& s = State();
    CoreData* c = s.core;
    window::Window* w = c->hWnd;
    if (!w) return;
    s.savedIcon = s.applyIcon = w->GetIcon();
    const bool hosted = c->parentWindow != 0;
    constexpr uint32_t noMove = window::SWP_NOMOVE;
    if (s.windowed) FitFullScreenWindow(w, false);
    switch (c->windowMode) {
        case 1:
            s.clientWidth = c->displayWidth;
            s.clientHeight = c->displayHeight;
            if (s.measuredBorderW == 0 && s.measuredBorderH == 0 && s.firstFitting) {
                // The window's frame: here it lies outside the window rectangle, so this is 0.
                s.measuredBorderW = w->WindowRect().Width() - w->ClientRect().Width();
                s.measuredBorderH = w->WindowRect().Height() - w->ClientRect().Height();
            }
            s.borderExtraW = s.measuredBorderW;
            s.borderExtraH = s.measuredBorderH;
            if (!hosted)
                w->SetPos(InsertAfter::Top, 0, 0, s.clientWidth + s.borderExtraW,
                          s.clientHeight + s.borderExtraH, noMove | window::SWP_SHOWWINDOW);
            break;
        case 2: {
            window::Rect work = window::WorkArea();
            s.clientWidth = work.Width();
            s.clientHeight = work.Height();
            s.borderExtraW = s.borderExtraH = 0;
            if (!hosted) w->SetPos(InsertAfter::Top, 0, 0, s.clientWidth, s.clientHeight, noMove);
            break;
        }
        case 3:
            s.clientWidth = s.width;
            s.clientHeight = s.height;
            s.borderExtraW = s.borderExtraH = 0;
            w->SetPos(InsertAfter::Top, 0, 0, s.clientWidth, s.clientHeight, noMove);
            break;
        case 0:
        case 4:
            s.clientWidth = window::ScreenWidth();
            s.clientHeight = window::ScreenHeight();
            s.borderExtraW = s.borderExtraH = 0;
            if (c->windowMode == 4 && !hosted)
                w->SetPos(InsertAfter::Top, 0, 0, s.clientWidth, s.clientHeight, noMove);
            break;
        default:
            break;
    }
    if (!s.windowed) FitFullScreenWindow(w, true);
    s.firstFitting = false;
}

// Tells the host window that the engine window is ready to be embedded again.
void NotifyHost() {
    DisplayState& s = State();
    if (!s.core || s.core->parentWindow == 0) return;
    // A window handle here is the window's id; only a window of this process can be reached.
    if (window::Window* host = window::WindowFromSdlId(uint32_t(s.core->parentWindow)))
        window::SendMessage(host, window::WM_SETTEXT, 0, reinterpret_cast<window::LParam>("EMBEDME"));
}

int ApplyMode(int vertexProcessing, int width, int height, int depth, int windowed, int lockable) {
    DisplayState& s = State();
    ModeChoice choice;
    const char* message = nullptr;
    if (width >= 1 && height >= 1 && depth == 0) {
        depth = DesktopDepth();
        if (s.core) s.core->displayDepth = depth;
    }
    if (int code =
            CheckModeRequest(width, height, depth, windowed, vertexProcessing, lockable, &choice, &message)) {
        ShowAndRecord(message, code);
        return 0;
    }
    s.presentParams.reset();
    s.width = choice.width;
    s.height = choice.height;
    s.modeOffsetX = choice.offsetX;
    s.modeOffsetY = choice.offsetY;
    s.depth = depth;
    s.windowed = windowed;
    s.backBufferCount = 1;
    s.behaviourFlags = VertexProcessingFlags(vertexProcessing) | gfx::CreateMultithreaded;
    s.lockable = lockable != 0;
    if (!Setup()) {
        ShowRuntimeErrorMessage("Unable to setup 3D device");
        return 0;
    }
    if (s.core) FitWindow();
    BeginScene();
    if (s.appliedBefore) NotifyHost();
    s.appliedBefore = true;
    return 1;
}

}  // namespace

std::optional<ModeChoice> FindMode(const std::vector<gfx::DisplayMode>& modes, int width, int height,
                                   int depth) {
    for (const gfx::DisplayMode& m : modes)
        if (int(m.width) == width && int(m.height) == height && GetFormatDepth(m.format) == depth)
            return ModeChoice{width, height, 0, 0};
    for (const gfx::DisplayMode& m : modes)
        if (int(m.width) > width && int(m.height) > height && GetFormatDepth(m.format) == depth)
            return ModeChoice{int(m.width), int(m.height), int(m.width) - width, int(m.height) - height};
    return std::nullopt;
}

int CheckModeRequest(int width, int height, int depth, int windowed, int vertexProcessing, int lockable,
                     ModeChoice* choice, const char** message) {
    DisplayState& s = State();
    if (width < 1 || height < 1) {
        *message = "Invalid display resolution";
        return 1501;
    }
    if (depth == 0) depth = DesktopDepth();
    if (depth == 24) {
        *message = "Invalid bit depth specified";
        return 1514;
    }
    if (depth != 16 && depth != 32) {
        *message = "Invalid bit depth specified";
        return 1502;
    }
    if (uint32_t(windowed) > 1) {
        *message = "Invalid display mode specified";
        return 1503;
    }
    static const std::vector<gfx::DisplayMode> none;
    std::optional<ModeChoice> found =
        FindMode(s.adapters.empty() ? none : s.adapters[0].modes, width, height, depth);
    if (!found) {
        *message = "Display mode not supported";
        return depth == 16 ? 1505 : 1507;
    }
    const uint32_t vp = uint32_t(vertexProcessing);
    if (vp != 0x40 && vp != 0x20 && vp > 2) {
        *message = "Unknown vertex processing mode";
        return 1508;
    }
    if (uint32_t(lockable) > 1) {
        *message = "Invalid lockable flag";
        return 1509;
    }
    *choice = *found;
    return 0;
}

int ApplyDisplayMode(int width, int height, int depth, int windowed, int vertexProcessing, int lockable) {
    return ApplyMode(vertexProcessing, width, height, depth, windowed, lockable);
}

int SetFullScreenMode(int width, int height, int depth) {
    return ApplyMode(0x40, width, height, depth, 0, 0);
}

int SetDisplayModeWindowed(int width, int height, int depth, int windowed) {
    return ApplyMode(0x40, width, height, depth, windowed, 0);
}

int SetDisplayModeEx(int width, int height, int depth, int windowed, int vertexProcessing) {
    return ApplyMode(vertexProcessing, width, height, depth, windowed, 0);
}

int SetFullScreen16(int width, int height) { return ApplyMode(0x40, width, height, 16, 0, 0); }

namespace {

// ChangeDisplayMode; false when the arguments were refused (nothing was changed then).
bool ChangeMode(int width, int height, int depth) {
    DisplayState& s = State();
    // A refused mode is refused before any module lets go of its device resources.
    ModeChoice choice;
    const char* message = nullptr;
    if (int code = CheckModeRequest(width, height, depth, s.windowed, 0x40, 1, &choice, &message)) {
        ShowAndRecord(message, code);
        return false;
    }
    BroadcastRefreshD3D(0);
    if (CoreData* c = s.core) {
        c->windowWidth = c->displayWidth = width;
        c->windowHeight = c->displayHeight = height;
        c->displayDepth = depth;
    }
    s.width = width;
    s.height = height;
    if (!ApplyMode(0x40, width, height, depth, s.windowed, 1)) return true;  // the modules stay released
    BroadcastRefreshD3D(1);
    if (!s.core || !s.core->parentWindow) ClearScreen(0, 0, 0);
    return true;
}

}  // namespace

void ChangeDisplayMode(int width, int height, int depth) { ChangeMode(width, height, depth); }

void SetDisplayMode(int width, int height, int depth) { ChangeDisplayMode(width, height, depth); }

void BroadcastRefreshD3D(int mode) {
    DisplayState& s = State();
    const DisplayLinks& links = Links().display;
    for (int i = 0; i < DisplayLinks::RefreshSlotCount; ++i)
        s.refreshHandlers[size_t(i)] = links.RefreshD3D[i];
    if (!s.core) return;
    if (mode == 0) ReleaseRenderSurfaces();
    if (mode == 1) AcquireRenderSurfaces();
    for (void (*refresh)(int) : s.refreshHandlers)
        if (refresh) refresh(mode);
    // NOTE: CoreData.moduleLibraries (external module libraries with their own RefreshD3D) is
    // never set in this program, and no library lookup by name exists on this platform.
}

void RestoreLostDevice() {
    DisplayState& s = State();
    if (!s.device || !s.presentParams) return;
    // The device is never lost on this platform. Should it ever ask to be reset, it is reset in
    // place: a mode change here would make every module delete its records behind the program's
    // back.
    if (s.device->TestCooperativeLevel() != gfx::ErrDeviceNotReset) return;
    ReleaseRenderSurfaces();
    s.device->Reset(s.presentParams.get());
    AcquireRenderSurfaces();
}

void ResetDeviceWindowed() {
    DisplayState& s = State();
    if (!s.presentParams || !s.device || s.presentParams->windowed) return;
    s.presentParams->windowed = 1;
    ReleaseRenderSurfaces();
    s.device->Reset(s.presentParams.get());
    AcquireRenderSurfaces();
}

void SetWindowOn() {
    DisplayState& s = State();
    CoreData* c = s.core;
    if (!c) return;
    if (!s.windowed) {
        s.windowed = 1;
        if (!ChangeMode(c->displayWidth, c->displayHeight, c->displayDepth)) {
            s.windowed = 0;
            return;
        }
    }
    c->windowMode = 1;
    s.clientWidth = c->displayWidth;
    s.clientHeight = c->displayHeight;
    s.borderExtraW = s.measuredBorderW;
    s.borderExtraH = s.measuredBorderH;
    s.style = window::WS_OVERLAPPEDWINDOW;
    s.showCommand = window::SW_SHOWDEFAULT;
    ApplyWindowState(true, true);
}

void SetWindowOff() {
    DisplayState& s = State();
    CoreData* c = s.core;
    if (!c) return;
    // The client area of a maximised window: the work area.
    window::Rect work = window::WorkArea();
    s.clientWidth = work.Width();
    s.clientHeight = work.Height();
    s.applyIcon = s.savedIcon;
    s.borderExtraW = s.borderExtraH = 0;
    s.style = 0x800A0000u;
    s.showCommand = window::SW_SHOWDEFAULT;
    ApplyWindowState(true, true);
    if (s.windowed) {
        const int oldMode = c->windowMode;
        c->windowMode = 3;
        s.windowed = 0;
        if (!ChangeMode(c->displayWidth, c->displayHeight, c->displayDepth)) {
            c->windowMode = oldMode;
            s.windowed = 1;
        }
    }
}

}  // namespace korvo::display
