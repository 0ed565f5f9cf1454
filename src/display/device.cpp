// Display device set-up: construction and the adapter table, presentation parameters and the
// depth-stencil choice, device creation with its fall-back to software vertex processing, the
// default states, the core record's render surfaces, scenes and the render-state commands.
#include <cstdio>
#include <cstring>
#include <new>

#include "core/errors.h"
#include "display/display.h"
#include "display/display_internal.h"

namespace korvo::display {
namespace {

// Replaces the default factory when set. Constructor asks for the factory once, so a new maker
// takes effect at the next construction.
gfx::Factory* (*factoryMaker)() = nullptr;
std::optional<bool> osAnswer;
void (*screenSaverSwitch)(bool) = nullptr;

gfx::Factory* MakeFactory() { return factoryMaker ? factoryMaker() : gfx::CreateFactory(32); }

// The formats whose modes make up an adapter's mode list, in list order.
constexpr gfx::Format ModeFormats[] = {gfx::FmtX8R8G8B8, gfx::FmtA8R8G8B8, gfx::FmtX1R5G5B5,
                                       gfx::FmtA1R5G5B5, gfx::FmtR5G6B5,   gfx::FmtA2R10G10B10};

// Depth-stencil candidates in the order they are tried.
constexpr uint32_t DepthStencilCandidates[] = {75, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 40, 41,
                                               50, 51, 52, 60, 61, 62, 63, 64, 70, 71, 73, 80, 77, 79};

// Turns a failed allocation into a message and a false result. Only std::bad_alloc is caught.
// Callers either skip the work that needed the memory, as with the mode list, or carry on with
// what the container held before.
template <typename F>
bool Allocating(F&& f, const char* failureMessage) {
    try {
        f();
        return true;
    } catch (const std::bad_alloc&) {
        ShowRuntimeErrorMessage(failureMessage);
        return false;
    }
}

void ClearToBlack() { ClearScreen(0, 0, 0); }

}  // namespace

DisplayState& State() {
    static DisplayState state;
    return state;
}

void SetFactoryMaker(gfx::Factory* (*maker)()) { factoryMaker = maker; }

// Both version arguments are ignored: the result is whatever SetOperatingSystemAnswer stored, and
// false while nothing is stored.
bool OperatingSystemAtLeast(int, int) { return osAnswer.value_or(false); }
void SetOperatingSystemAnswer(std::optional<bool> answer) { osAnswer = answer; }

void SetScreenSaverSwitch(void (*setEnabled)(bool)) { screenSaverSwitch = setEnabled; }

void ShowAndRecord(const char* message, int32_t code) {
    ShowRuntimeErrorMessage(message);
    RecordRuntimeError(code);
}

// The first window found wins: the display's own, then the one copied from the core record, then
// the record's current hWnd. Null is possible when there is no core record.
window::Window* TargetWindow() {
    DisplayState& s = State();
    if (s.displayWindow) return s.displayWindow;
    if (s.coreWindow) return s.coreWindow;
    return s.core ? s.core->hWnd : nullptr;
}

// Several formats share one depth, for example 21 and 22 both give 32, so code comparing depths
// treats them as equal. A number not listed gives 0.
int GetFormatDepth(uint32_t format) {
    switch (format) {
        case 20:
            return 24;
        case 21:
        case 22:
        case 31:
        case 34:
            return 32;
        case 23:
        case 24:
        case 25:
        case 26:
        case 29:
        case 30:
        case 51:
            return 16;
        case 27:
        case 28:
        case 40:
        case 41:
        case 50:
        case 52:
            return 8;
        default:
            return 0;
    }
}

gfx::Factory* GetDirect3D() { return State().d3d; }
gfx::Device* GetDirect3DDevice() { return State().device; }

// ---- Construction ------------------------------------------------------------------------------

int Constructor() {
    DisplayState& s = State();
    // An earlier set-up has to be torn down before the state is overwritten, because the
    // assignment below would lose the device and factory pointers without releasing them. It also
    // drops the core record, so PassCoreData must follow a repeated construction.
    if (s.d3d || s.device) Destructor();
    s = DisplayState{};
    s.d3d = MakeFactory();
    if (!s.d3d) {
        ShowRuntimeErrorMessage("Unable to create Direct3D interface");
        return 0;
    }
    const uint32_t count = s.d3d->GetAdapterCount();
    // FindHardWareInfo loops over this table's size, so the table must be sized first. If the
    // allocation fails it stays empty, which is why later readers test for an empty table.
    Allocating([&] { s.adapters.resize(count); }, "Failed to allocate memory for adapter information");
    // There is no "foreground window" to borrow here: the core names the window through
    // OverrideHWND, and until then the core's own window is used.
    s.displayWindow = nullptr;
    s.gammaRed = s.gammaGreen = s.gammaBlue = 255;
    FindHardWareInfo();
    s.currentAdapter = 0;
    if (!s.adapters.empty()) s.cardName = s.adapters[0].name;
    // Window defaults.
    s.title.clear();
    s.style = window::WS_OVERLAPPEDWINDOW;
    s.showCommand = window::SW_SHOWDEFAULT;
    s.savedIcon = s.applyIcon = nullptr;
    s.firstFitting = true;
    // The desktop mode is kept because a windowed Setup takes its back buffer format from it. A
    // failed query is replaced by a default mode so that no half-filled values remain.
    if (gfx::Failed(s.d3d->GetAdapterDisplayMode(0, &s.desktopMode))) s.desktopMode = gfx::DisplayMode{};
    if (screenSaverSwitch) screenSaverSwitch(false);
    return 1;
}

// Drops a mode only when it equals the one just before it in width, height and depth, so entries
// differing in another field, such as refresh rate, collapse to the first. At one depth, 640x480,
// 640x480, 800x600, 640x480 becomes 640x480, 800x600, 640x480. The list must therefore arrive with
// its repeats side by side.
void AppendDistinctModes(const std::vector<gfx::DisplayMode>& enumerated,
                         std::vector<gfx::DisplayMode>& out) {
    uint32_t prevW = 0, prevH = 0;
    int prevDepth = 0;
    for (const gfx::DisplayMode& m : enumerated) {
        const int d = GetFormatDepth(m.format);
        const bool repeat = m.width == prevW && m.height == prevH && d == prevDepth;
        prevW = m.width;
        prevH = m.height;
        prevDepth = d;
        if (!repeat) out.push_back(m);
    }
}

// Fills each table entry in turn. A failed query shows a message and the scan goes on, so true
// means that a factory existed, not that every field was filled.
bool FindHardWareInfo() {
    DisplayState& s = State();
    if (!s.d3d) {
        ShowRuntimeErrorMessage("Invalid D3D device for FindHardWareInfo");
        return false;
    }
    for (uint32_t a = 0; a < s.adapters.size(); ++a) {
        AdapterInfo& info = s.adapters[a];
        if (gfx::Failed(s.d3d->GetAdapterDisplayMode(a, &info.currentMode)))
            ShowRuntimeErrorMessage("Failed to get adapter display mode");
        if (gfx::Failed(s.d3d->GetDeviceCaps(a, gfx::DevTypeHal, &info.caps)))
            ShowRuntimeErrorMessage("Failed to get device caps");
        if (gfx::Failed(s.d3d->GetAdapterIdentifier(a, 0, &info.identifier)))
            ShowRuntimeErrorMessage("Failed to get adapter identifier");
        // The length limit keeps the copy within 255 characters even if the description has no
        // terminator.
        Allocating(
            [&] { info.name.assign(info.identifier.description, strnlen(info.identifier.description, 255)); },
            "Failed to allocate adapter name storage");
        // A first pass adds up the modes of all formats so that the list can be reserved once. The
        // sum is an upper bound, since repeats are dropped later. If the reservation fails, this
        // adapter is left without modes and the next one is tried.
        size_t total = 0;
        for (gfx::Format f : ModeFormats) total += s.d3d->GetAdapterModeCount(a, f);
        if (!Allocating([&] { info.modes.reserve(total); }, "Failed to allocate dispay list")) continue;
        for (gfx::Format f : ModeFormats) {
            // A fresh list per format keeps the repeat test within one format: the same size and
            // depth offered by two formats is stored twice, and FindModeFormat can then choose
            // between them.
            std::vector<gfx::DisplayMode> enumerated;
            const uint32_t n = s.d3d->GetAdapterModeCount(a, f);
            for (uint32_t i = 0; i < n; ++i) {
                gfx::DisplayMode m{};
                if (gfx::Failed(s.d3d->EnumAdapterModes(a, f, i, &m))) {
                    ShowRuntimeErrorMessage("Failed to enumerate adapter display modes");
                    continue;
                }
                enumerated.push_back(m);
            }
            AppendDistinctModes(enumerated, info.modes);
        }
    }
    return true;
}

// ---- Presentation parameters and the device --------------------------------------------------

gfx::Format FindDepthStencilFormat(gfx::Format adapterFormat) {
    DisplayState& s = State();
    if (!s.d3d) return s.depthStencilFormat;
    // The first candidate to pass both tests wins, so the order of the table is the order of
    // preference. The format must be usable as a depth-stencil surface on this adapter format and
    // must also work with a render target of that same format.
    for (uint32_t candidate : DepthStencilCandidates) {
        const auto f = gfx::Format(candidate);
        if (gfx::Succeeded(s.d3d->CheckDeviceFormat(0, gfx::DevTypeHal, adapterFormat, gfx::UsageDepthStencil,
                                                    gfx::RtypeSurface, f)) &&
            gfx::Succeeded(
                s.d3d->CheckDepthStencilMatch(0, gfx::DevTypeHal, adapterFormat, adapterFormat, f))) {
            s.depthStencilFormat = f;
            return f;
        }
    }
    return gfx::FmtUnknown;  // the previous choice stays in the state
}

gfx::Format FindModeFormat(int width, int height, int depth) {
    DisplayState& s = State();
    // Returned when the table is empty or no mode matches; the caller gets no other sign of a
    // failed search.
    gfx::Format found = gfx::FmtR8G8B8;
    if (s.adapters.empty()) return found;
    // There is no early exit, so the last match wins. If the first two formats in ModeFormats both
    // offer 800x600 at the requested depth, the second is returned. Only adapter 0 is searched,
    // the one CreateDisplayDevice uses.
    for (const gfx::DisplayMode& m : s.adapters[0].modes)
        if (int(m.width) == width && int(m.height) == height && GetFormatDepth(m.format) == depth)
            found = m.format;
    return found;
}

gfx::Format SelectFullScreenFormat() {
    DisplayState& s = State();
    s.fullScreenFormat = FindModeFormat(s.width, s.height, s.depth);
    return s.fullScreenFormat;
}

// Builds the presentation parameters from the stored size, depth and window settings, then creates
// the device from them. Those settings must be in the state beforehand. True is returned only when
// a device really exists.
bool Setup() {
    DisplayState& s = State();
    if (!s.d3d) {
        ShowAndRecord("Invalid D3D pointer for Setup ( )", 1510);
        return false;
    }
    s.swapEffect = gfx::SwapCopy;
    s.autoDepthStencil = 1;
    // The parameters live in the state and outlast this call. Replacing them frees the previous
    // set, and the braces zero the fields not assigned below.
    s.presentParams.reset(new (std::nothrow) gfx::PresentParameters{});
    if (!s.presentParams) {
        ShowRuntimeErrorMessage("Failed to allocate display mode parameters");
        return false;
    }
    gfx::PresentParameters& p = *s.presentParams;
    p.backBufferWidth = uint32_t(s.width);
    p.backBufferHeight = uint32_t(s.height);
    p.backBufferCount = uint32_t(s.backBufferCount);
    p.multiSampleType = gfx::MultiSampleNone;
    p.multiSampleQuality = 0;
    p.swapEffect = s.swapEffect;
    p.enableAutoDepthStencil = s.autoDepthStencil;
    p.flags = s.lockable ? uint32_t(gfx::PresentFlagLockableBackBuffer) : 0u;
    p.fullScreenRefreshRate = 0;
    if (s.windowed) {
        p.windowed = 1;
        // A window shares the desktop's format, so the mode captured by Constructor is used and
        // the requested depth plays no part here.
        s.adapterFormat = s.desktopMode.format;
        p.backBufferFormat = s.desktopMode.format;
        if (FindDepthStencilFormat(s.adapterFormat) == gfx::FmtUnknown)
            ShowRuntimeErrorMessage("Failed to find valid stencil buffer");
        // NOTE: kept for the adapters that need it on the system that has them; this platform's
        // version check never reports that system, so the branch does not apply here.
        const std::string& name = s.adapters.empty() ? s.cardName : s.adapters[0].name;
        if (OperatingSystemAtLeast(6, 0) && name.size() > 6 && name.compare(0, 6, "NVIDIA") == 0) {
            p.swapEffect = gfx::SwapDiscard;
            p.flags = uint32_t(gfx::PresentFlagDiscardDepthStencil);
            p.multiSampleType = gfx::MultiSample2;
            p.multiSampleQuality = 0;
        }
    } else {
        // Full screen takes its format from the mode list, by width, height and depth. A failed
        // depth-stencil search shows no message on this path.
        s.adapterFormat = SelectFullScreenFormat();
        p.backBufferFormat = s.adapterFormat;
        FindDepthStencilFormat(s.adapterFormat);
        p.windowed = 0;
        p.fullScreenRefreshRate = 0;
    }
    // This reads the state, not the search result: if no candidate passed, the format chosen by an
    // earlier search is used again.
    p.autoDepthStencilFormat = s.depthStencilFormat;
    p.presentationInterval = s.verticalSync ? gfx::PresentIntervalOne : gfx::PresentIntervalImmediate;
    window::Window* w = s.displayWindow ? s.displayWindow : TargetWindow();
    // CreateDisplayDevice reports its own failures, so a result of 0 needs no further record. Code
    // 1511 covers a reported success that left no device.
    if (CreateDisplayDevice(&p, w) == 1) {
        if (s.device) return true;
        RecordRuntimeError(1511);
    }
    return false;
}

// Replaces the current device. The order matters: end the open scene, drop the surfaces, release
// the old device, and only then create the new one. The factory and `params` must be valid, as
// Setup ensures, and the window field of `params` is overwritten.
int CreateDisplayDevice(gfx::PresentParameters* params, window::Window* w) {
    DisplayState& s = State();
    EndScene();
    // The core record's surfaces belong to the device about to go: drop them first, so no module
    // is left drawing into a released device.
    ReleaseRenderSurfaces();
    if (s.device) {
        s.device->Release();
        s.device = nullptr;
    }
    s.sceneBegun = false;
    SDL_Window* sdl = w ? w->SdlHandle() : nullptr;
    params->deviceWindow = sdl;
    // Cleared before the first attempt and set only if the second succeeds, so the flag describes
    // the device now in use and not an earlier one.
    if (s.core) s.core->softwareVertexFallback = 0;
    gfx::Result r = s.d3d->CreateDevice(0, gfx::DevTypeHal, sdl, s.behaviourFlags, params, &s.device);
    if (gfx::Failed(r)) {
        s.device = nullptr;
        // The second attempt changes only the behaviour flags; window and parameters stay the
        // same. The error codes below come from this attempt, and a result other than the three
        // listed shows the message without recording a code.
        r = s.d3d->CreateDevice(0, gfx::DevTypeHal, sdl, gfx::CreateSoftwareVertexProcessing, params,
                                &s.device);
        if (gfx::Failed(r)) {
            s.device = nullptr;
            ShowRuntimeErrorMessage("Unable to create device");
            if (r == gfx::ErrInvalidCall) RecordRuntimeError(1511);
            if (r == gfx::ErrNotAvailable) RecordRuntimeError(1512);
            if (r == gfx::ErrOutOfVideoMemory) RecordRuntimeError(1513);
            return 0;
        }
        if (s.core) s.core->softwareVertexFallback = 1;
    }
    // In embedded mode the record's hWnd is put back to the window copied by PassCoreData in mode
    // 0.
    if (s.embedded && s.core) s.core->hWnd = s.coreWindow;
    gfx::Device* d = s.device;
    // Render and sampler states belong to a device and are lost with it, so they are set again
    // after each creation. The filters apply to sampler 0 only.
    d->SetSamplerState(0, gfx::SampMagFilter, gfx::TexfLinear);
    d->SetSamplerState(0, gfx::SampMinFilter, gfx::TexfLinear);
    d->SetSamplerState(0, gfx::SampMipFilter, gfx::TexfLinear);
    d->SetRenderState(gfx::RsDitherEnable, 1);
    d->SetRenderState(gfx::RsZEnable, gfx::ZbTrue);
    d->SetRenderState(gfx::RsShadeMode, gfx::ShadeGouraud);
    d->SetRenderState(gfx::RsSpecularEnable, 0);
    d->SetRenderState(gfx::RsLighting, 1);
    d->SetRenderState(gfx::RsCullMode, gfx::CullNone);
    d->SetRenderState(gfx::RsAmbient, 0xFF323232u);
    // This has to follow creation, as the surfaces are fetched from the new device. The clear
    // comes after it and is left out when the core record names a parent window.
    AcquireRenderSurfaces();
    if (!s.core || !s.core->parentWindow) ClearToBlack();
    return 1;
}

// ---- Render surfaces in the core record ---------------------------------------------------------

void AcquireRenderSurfaces() {
    DisplayState& s = State();
    CoreData* c = s.core;
    if (!c || !s.device) return;
    // The two Get calls below each add a reference, so the ones already held are released first.
    // Setting the pointers to null means that a failed fetch leaves null and not a released
    // surface.
    if (c->backBuffer) c->backBuffer->Release();
    if (c->depthStencil) c->depthStencil->Release();
    c->backBuffer = nullptr;
    c->depthStencil = nullptr;
    s.device->GetRenderTarget(0, &c->backBuffer);
    s.device->GetDepthStencilSurface(&c->depthStencil);
    if (c->backBuffer) s.device->SetRenderTarget(0, c->backBuffer);
    // A null depth-stencil is passed on as well, which switches depth-stencil use off, whereas a
    // null render target is not allowed for target 0 and is skipped above.
    s.device->SetDepthStencilSurface(c->depthStencil);
    // The render target is a second pointer to the back buffer without a reference of its own, so
    // it must not be released separately.
    c->renderTarget = c->backBuffer;
    c->currentBitmap = 0;
}

void ReleaseRenderSurfaces() {
    DisplayState& s = State();
    if (CoreData* c = s.core) {
        // The comparison has to come before backBuffer is set to null. A render target that points
        // to some other surface is left as it is.
        if (c->renderTarget == c->backBuffer) c->renderTarget = nullptr;
        if (c->backBuffer) c->backBuffer->Release();
        if (c->depthStencil) c->depthStencil->Release();
        c->backBuffer = nullptr;
        c->depthStencil = nullptr;
    }
    UnlockBackBuffer();
}

// ---- Scenes ---------------------------------------------------------------------------------------

int BeginScene() {
    DisplayState& s = State();
    // Set even when there is no device or the scene fails to begin, so it does not show that a
    // scene is open; sceneBegun does.
    s.frameFlag = true;
    if (s.embedded && s.coreWindow) s.coreWindow->Show(window::SW_HIDE);
    if (!s.device) return 0;
    gfx::Result r = s.device->BeginScene();
    // Set only on success. The frame sync keeps a flag of its own that it sets whatever happens
    // here, so this one is what keeps EndScene paired with a scene that really began.
    if (gfx::Succeeded(r)) s.sceneBegun = true;
    return r;
}

// Does nothing without an open scene, so CreateDisplayDevice and the frame sync can call it
// without checking first.
void EndScene() {
    DisplayState& s = State();
    if (s.device && s.sceneBegun) {
        s.device->EndScene();
        s.sceneBegun = false;
    }
}

// ---- Render-state commands ----------------------------------------------------------------------

int SetRenderStateValue(int state, int value) {
    gfx::Device* d = State().device;
    // Without a device the value is dropped, not stored for later, and the result is 0. Negative
    // values pass through as unsigned: -1 becomes 0xFFFFFFFF.
    return d ? d->SetRenderState(gfx::RenderState(state), uint32_t(value)) : 0;
}
// The five states set by these commands are also among the defaults in CreateDisplayDevice, so a
// newly created device returns to those defaults and the commands must be repeated.
int SetDitherEnable(int value) { return SetRenderStateValue(gfx::RsDitherEnable, value); }
int SetShadingMode(int value) { return SetRenderStateValue(gfx::RsShadeMode, value); }
int SetLightingEnable(int value) { return SetRenderStateValue(gfx::RsLighting, value); }
int SetCullMode(int value) { return SetRenderStateValue(gfx::RsCullMode, value); }
int SetSpecularEnable(int value) { return SetRenderStateValue(gfx::RsSpecularEnable, value); }

// ---- Entry points -------------------------------------------------------------------------------

void SetErrorHandler(int32_t* record) { State().errorRecord = record; }

// Mode 0 connects the core record, its window and the host settings, none of which needs a device.
// Mode 1 adds the allocator, clears the screen and publishes the device's surfaces in the record,
// so a device should exist by then. Other modes change nothing, and a null record is accepted.
void PassCoreData(CoreData* core, int mode) {
    DisplayState& s = State();
    if (mode == 0) {
        s.core = core;
        CoreDataPointer = core;
        s.coreWindow = core ? core->hWnd : nullptr;
        if (core) ReadHostSettings(core->hostPath);
    } else if (mode == 1) {
        s.core = core;
        CoreDataPointer = core;
        s.allocateBlock = core ? core->allocateBlock : nullptr;
        ClearToBlack();
        AcquireRenderSurfaces();
    }
}

// Releases in reverse order of creation: surfaces, device, factory. The pointers are set to null,
// so a second call releases nothing twice. The core record pointer stays in the state, and the
// screen saver that Constructor switched off is switched on again.
void Destructor() {
    DisplayState& s = State();
    ReleaseRenderSurfaces();
    s.presentParams.reset();
    if (s.device) {
        s.device->Release();
        s.device = nullptr;
    }
    if (s.d3d) {
        s.d3d->Release();
        s.d3d = nullptr;
    }
    s.adapters.clear();
    s.sceneBegun = false;
    if (screenSaverSwitch) screenSaverSwitch(true);
}

// Other modules reach the display through these entries, and the frame sync skips an entry that is
// null: one left out here would silently drop its step from the frame.
void FillLinks(ModuleLinkTable& table) {
    DisplayLinks& d = table.display;
    d.Constructor = Constructor;
    d.Destructor = Destructor;
    d.SetErrorHandler = SetErrorHandler;
    d.PassCoreData = PassCoreData;
    d.GetDirect3DDevice = GetDirect3DDevice;
    d.BeginScene = BeginScene;
    d.EndScene = EndScene;
    d.PresentFrame = PresentFrame;
    d.OverrideHWND = OverrideHWND;
    d.SetDisplayDebug = SetDisplayDebug;
    d.SetFullScreen16 = SetFullScreen16;
    d.SetFullScreenMode = SetFullScreenMode;
    d.SetDisplayModeWindowed = SetDisplayModeWindowed;
    d.SetDisplayModeEx = SetDisplayModeEx;
    d.ApplyDisplayMode = ApplyDisplayMode;
    d.ResetDeviceWindowed = ResetDeviceWindowed;
    d.ClearScreen = ClearScreen;
    d.SetGamma = SetGamma;
    d.GetGamma = GetGamma;
    d.GetScreenWidth = GetScreenWidth;
    d.GetScreenHeight = GetScreenHeight;
    d.GetScreenDepth = GetScreenDepth;
    d.IsWindowedMode = IsWindowedMode;
    d.GetDisplayModeCount = GetDisplayModeCount;
    d.GetGraphicsCardCount = GetGraphicsCardCount;
    // The unused entry gets a function that can be called, so it is not null like an unfilled one.
    d.Unused26 = EmptyDisplayEntry;
    d.SetDitherEnable = SetDitherEnable;
    d.SetShadingMode = SetShadingMode;
    d.SetLightingEnable = SetLightingEnable;
    d.SetCullMode = SetCullMode;
    d.SetSpecularEnable = SetSpecularEnable;
    d.SetRenderStateValue = SetRenderStateValue;
}

}  // namespace korvo::display
