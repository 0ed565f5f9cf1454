// Present, clear, gamma and the display queries: the back buffer shown scaled in the client
// area (around a video rectangle or present rectangles when set), the frame-rate counter, the
// mode and card checklists, back-buffer locking and the fixed-answer commands.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/checklist.h"
#include "core/errors.h"
#include "display/display.h"
#include "display/display_internal.h"
#include "platform/os/os.h"

namespace korvo::display {
namespace {

// Shows the finished back buffer in the window, as a whole frame, as the parts around a video
// rectangle or present rectangles, or as a list of viewports, and answers queries about modes,
// cards, frame rate and gamma. Settings and results live in the shared record from State() and its
// CoreData. Present pieces are cut in back-buffer pixels first and scaled to the client area last.
// The back-buffer getters describe the surface held between LockBackBuffer and UnlockBackBuffer
// and give -1 outside that span. The checklists fill their rows first and publish the row count
// afterwards.
bool Inside(const PresentRect& a, const PresentRect& b) {
    return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
}

// Cuts the area around the first rectangle it overlaps into four parts (above, left, right, below)
// and recurses on each, so the pieces avoid the remaining rectangles too. With {100, 100, 200,
// 200} on a 640 x 480 screen the pieces are {0, 0, 640, 100}, {0, 100, 100, 200}, {200, 100, 640,
// 200} and {0, 200, 640, 480}.
void Split(const gfx::Rect& area, const std::vector<PresentRect>& rects, int width, int height,
           std::vector<gfx::Rect>& pieces) {
    // An empty area holds no piece, whatever it overlaps.
    if (area.right <= area.left || area.bottom <= area.top) return;
    for (const PresentRect& r : rects) {
        // A right edge of 0 is the dropped mark set by SplitPresentPieces.
        if (r.right == 0) continue;
        // Strict comparisons mean that touching edges are no overlap. The parts made below touch r
        // without overlapping it, so the recursion does not cut them by r again and comes to an
        // end.
        if (area.right > r.left && area.bottom > r.top && area.left < r.right && area.top < r.bottom) {
            // The parts beside the rectangle stay within the area's own rows: taller parts would
            // present some pieces twice, and a rectangle reaching past the screen's edge would
            // leave the rows beside it unpresented.
            const int top = std::max(area.top, r.top), bottom = std::min(area.bottom, r.bottom);
            Split({area.left, area.top, area.right, r.top}, rects, width, height, pieces);
            Split({area.left, top, r.left, bottom}, rects, width, height, pieces);
            Split({r.right, top, area.right, bottom}, rects, width, height, pieces);
            Split({area.left, r.bottom, area.right, area.bottom}, rects, width, height, pieces);
            return;
        }
    }
    if (area.left >= 0 && area.top >= 0 && area.right <= width && area.bottom <= height)
        pieces.push_back(area);
}

int64_t (*counterSource)() = nullptr;

int64_t ReadCounter() { return counterSource ? counterSource() : os::HighResCounter(); }

// Seconds since the clock was first read. The counters run from boot: as seconds in a float they
// would lose the fractions of a second after some days of uptime and spoil the measured rate.
float Seconds() {
    DisplayState& s = State();
    if (!s.clockRead) {
        s.counterFrequency = os::HighResFrequency();
        s.hasPerformanceCounter = s.counterFrequency > 0;
        s.counterStart = s.hasPerformanceCounter ? ReadCounter() : 0;
        s.millisecondStart = os::Milliseconds();
        s.clockRead = true;
    }
    if (s.hasPerformanceCounter)
        return float(double(ReadCounter() - s.counterStart) / double(s.counterFrequency));
    return float(os::Milliseconds() - s.millisecondStart) * 0.001f;  // wraps with the counter
}

// Copies the text with its terminator into a block from the allocator in the state, or from
// AllocateBlock when none is set. The result is null when no block was obtained.
char* NewString(const char* text) {
    DisplayState& s = State();
    const size_t n = std::strlen(text) + 1;
    void* block = nullptr;
    if (s.allocateBlock)
        s.allocateBlock(&block, uint32_t(n));
    else
        AllocateBlock(&block, uint32_t(n));
    if (block) std::memcpy(block, text, n);
    return static_cast<char*>(block);
}

// Covers the first adapter only. The static empty list lets a reference be returned when no
// adapter is known.
const std::vector<gfx::DisplayMode>& AdapterModes() {
    static const std::vector<gfx::DisplayMode> none;
    DisplayState& s = State();
    return s.adapters.empty() ? none : s.adapters[0].modes;
}

}  // namespace

// Set this before the clock is first read: Seconds keeps the start value of the source it read
// then, and ticks from another source would not relate to it.
void SetCounterSource(int64_t (*counter)()) { counterSource = counter; }

std::vector<gfx::Rect> SplitPresentPieces(int width, int height, const PresentRect* list, int count) {
    std::vector<PresentRect> rects(list, list + std::max(0, count));
    // A rectangle inside another one adds nothing: drop it (right edge 0 marks it dropped).
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = 0; j < rects.size(); ++j)
            if (i != j && Inside(rects[i], rects[j])) {
                // Marking also keeps one of two equal rectangles: the first gets right edge 0, and
                // the second, with its right edge above 0, no longer fits inside it.
                rects[i].right = 0;
                break;
            }
    std::vector<gfx::Rect> pieces;
    Split({0, 0, width, height}, rects, width, height, pieces);
    return pieces;
}

void PresentFrame() {
    DisplayState& s = State();
    gfx::Device* d = s.device;
    if (!d) return;
    // A minimised or hidden window shows nothing: presenting into it would only spend the
    // frame's time. The frame loop and the game go on; the next frame shown is presented whole.
    if (window::Window* target = TargetWindow(); target && (target->IsMinimized() || !target->IsVisible()))
        return;
    CoreData* c = s.core;
    window::Window* w = c && c->hWnd ? c->hWnd : TargetWindow();
    const window::Rect client = w ? w->ClientRect() : window::Rect{};
    const int W = c ? c->displayWidth : s.width;
    const int H = c ? c->displayHeight : s.height;
    // A 640 x 480 display in a 1280 x 720 client area gives 2.0 and 1.5, so {100, 100, 200, 200}
    // lands on {200, 150, 400, 300}. A zero display size falls back to 1 instead of dividing by
    // zero.
    const float fx = W > 0 ? float(client.right) / float(W) : 1.0f;
    const float fy = H > 0 ? float(client.bottom) / float(H) : 1.0f;
    // Edges are scaled rather than widths: two pieces sharing an edge get the same truncated value
    // for it, so no gap or overlap opens between them.
    auto scaled = [&](const gfx::Rect& r) {
        return gfx::Rect{int(float(r.left) * fx), int(float(r.top) * fy), int(float(r.right) * fx),
                         int(float(r.bottom) * fy)};
    };
    auto present = [&](const gfx::Rect& r) {
        const gfx::Rect dest = scaled(r);
        return d->Present(&r, &dest, nullptr, nullptr);
    };
    // Starts as Ok so that a branch with no pieces to show does not call RestoreLostDevice; later
    // pieces overwrite the result of earlier ones.
    gfx::Result last = gfx::Ok;
    // The first mode that applies wins: viewports, present rectangles, video rectangle, mode
    // offset, then the whole buffer. A right edge of 0 in videoRect means that no video rectangle
    // is set.
    if (s.presentViewportMode) {
        for (const gfx::Rect& r : s.viewports) last = present(r);
    } else if (c && c->presentRectCount > 0 && c->presentRects) {
        for (const gfx::Rect& r : SplitPresentPieces(W, H, c->presentRects, c->presentRectCount))
            last = present(r);
    } else if (c && c->videoRect[2] != 0) {
        const int left = c->videoRect[0], top = c->videoRect[1], right = c->videoRect[2],
                  bottom = c->videoRect[3];
        // Four strips frame the video rectangle and leave its pixels alone. For left 100, top 50,
        // right 300, bottom 200 on 640 x 480 they are {0, 0, 640, 50}, {0, 50, 100, 200}, {300,
        // 50, 640, 200} and {0, 200, 640, 480}.
        const gfx::Rect strips[4] = {
            {0, 0, W, top}, {0, top, left, bottom}, {right, top, W, bottom}, {0, bottom, W, H}};
        for (const gfx::Rect& r : strips) last = present(r);
    } else if (s.modeOffsetX != 0 || s.modeOffsetY != 0) {
        const gfx::Rect source{0, 0, W, H};
        last = d->Present(&source, nullptr, nullptr, nullptr);
    } else {
        last = d->Present(nullptr, nullptr, nullptr, nullptr);
    }
    if (last == gfx::ErrDeviceLost) RestoreLostDevice();
}

void ClearScreen(int red, int green, int blue) {
    DisplayState& s = State();
    if (!s.device) return;
    const uint32_t colour =
        0xFF000000u | (uint32_t(red) & 0xFF) << 16 | (uint32_t(green) & 0xFF) << 8 | (uint32_t(blue) & 0xFF);
    const uint32_t flags = gfx::ClearTarget | (s.autoDepthStencil ? gfx::ClearZBuffer : 0u);
    s.device->Clear(0, nullptr, flags, colour, 1.0f, 0);
}

void SetGamma(int red, int green, int blue) {
    DisplayState& s = State();
    s.gammaRed = red;
    s.gammaGreen = green;
    s.gammaBlue = blue;
    gfx::GammaRamp ramp{};
    for (int i = 0; i < 256; ++i) {
        // A setting of 255 gives 255 * 255 = 65025 at the top step. Up to 257 the product fits 16
        // bits (65535); a larger setting wraps round.
        ramp.red[i] = uint16_t(uint32_t(i) * uint32_t(red));
        ramp.green[i] = uint16_t(uint32_t(i) * uint32_t(green));
        ramp.blue[i] = uint16_t(uint32_t(i) * uint32_t(blue));
    }
    if (s.device) s.device->SetGammaRamp(0, 0, &ramp);
}

void GetGamma(int* red, int* green, int* blue) {
    DisplayState& s = State();
    if (!red || !green || !blue) ShowRuntimeErrorMessage("Invalid pointers passed to GetGamma");
    if (red) *red = s.gammaRed;
    if (green) *green = s.gammaGreen;
    if (blue) *blue = s.gammaBlue;
}

int GetFrameRate() {
    DisplayState& s = State();
    // Only the first call after frameFlag is set counts a frame, so asking several times in one
    // frame does not raise the rate.
    if (s.frameFlag) {
        const float now = Seconds();
        ++s.framesCounted;
        const float passed = now - s.lastRateTime;
        // The rate is averaged over a span of more than one second: 90 frames in 1.5 seconds give
        // 60. Until the span closes, the previous rate is returned.
        if (passed > 1.0f) {
            s.lastRate = float(s.framesCounted) / passed;
            s.lastRateTime = now;
            s.framesCounted = 0;
        }
        s.frameFlag = false;
    }
    return int(s.lastRate);
}

void SetPresentViewportMode(uint8_t on) { State().presentViewportMode = on != 0; }

// ---- Queries ----------------------------------------------------------------------------------

int GetScreenWidth() { return State().core ? State().core->displayWidth : 0; }
int GetScreenHeight() { return State().core ? State().core->displayHeight : 0; }
int GetScreenDepth() { return State().depth; }
int IsWindowedMode() { return State().windowed == 1 ? 1 : 0; }

int IsHardwareDevice() {
    gfx::Device* d = State().device;
    if (!d) return 0;
    gfx::Caps caps{};
    return gfx::Succeeded(d->GetDeviceCaps(&caps)) && caps.deviceType == gfx::DevTypeHal ? 1 : 0;
}

// Reading clears the flag, so one activation is reported to one caller.
int WindowWasActivated() {
    CoreData* c = State().core;
    if (!c) return 0;
    const int activated = c->windowActivated ? 1 : 0;
    c->windowActivated = 0;
    return activated;
}

int CheckDisplayMode(int width, int height, int depth) {
    // Depth 16 accepts formats 23 to 25 and depth 32 formats 20 to 22; with another depth, 24 for
    // instance, no mode matches.
    auto counted = [depth](uint32_t f) {
        if (depth == 16) return f == 23 || f == 24 || f == 25;
        if (depth == 32) return f == 22 || f == 21 || f == 20;
        return false;
    };
    for (const gfx::DisplayMode& m : AdapterModes())
        if (int(m.width) == width && int(m.height) == height && counted(m.format)) return 1;
    return 0;
}

char* GetCurrentCardName() { return NewString(State().cardName.c_str()); }

void GetDisplayModeDescription(int index, char* text, size_t size) {
    const std::vector<gfx::DisplayMode>& modes = AdapterModes();
    if (!text || size == 0 || index < 0 || size_t(index) >= modes.size()) return;
    const gfx::DisplayMode& m = modes[size_t(index)];
    const long bits = m.format >= 20 && m.format <= 22 ? 32 : 16;
    std::snprintf(text, size, "%ld x %ld x %ld", long(m.width), long(m.height), bits);
}

int GetGraphicsCardCount() {
    gfx::Factory* f = State().d3d;
    return f ? int(f->GetAdapterCount()) : 0;
}

int GetDisplayModeCount() {
    gfx::Factory* f = State().d3d;
    return f ? int(f->GetAdapterModeCount(0, gfx::FmtA2R10G10B10)) : 0;
}

void PerformDisplayModeChecklist() {
    std::vector<gfx::DisplayMode> modes = AdapterModes();
    // Of equal entries (same size and depth) only the last stays.
    for (size_t i = 0; i < modes.size(); ++i)
        for (size_t j = i + 1; j < modes.size(); ++j)
            if (modes[i].width == modes[j].width && modes[i].height == modes[j].height &&
                GetFormatDepth(modes[i].format) == GetFormatDepth(modes[j].format)) {
                modes[i].width = modes[i].height = 0;
                break;
            }
    CoreData* c = GetCoreData();
    c->checklistHasValues = 1;
    c->checklistHasStrings = 1;
    // Leaves out the zeroed duplicates and formats below 16 bits. The same test counts the rows
    // and fills them, so both passes agree.
    auto listed = [](const gfx::DisplayMode& m) {
        return (m.width != 0 || m.height != 0) && GetFormatDepth(m.format) >= 16;
    };
    const int count = int(std::count_if(modes.begin(), modes.end(), listed));
    for (int i = 0; i < count; ++i) EnsureChecklistEntry(i, 32);
    int filled = 0;
    for (const gfx::DisplayMode& m : modes) {
        if (!listed(m)) continue;
        ChecklistEntry* row = EnsureChecklistEntry(filled, 32);
        if (!row) break;
        const int d = GetFormatDepth(m.format);
        row->values[0] = int32_t(m.width);
        row->values[1] = int32_t(m.height);
        row->values[2] = d;
        char text[48];
        std::snprintf(text, sizeof(text), "%dx%dx%d", int(m.width), int(m.height), d);
        SetChecklistText(filled, text);
        ++filled;
    }
    c->checklistCount = filled;
    c->checklistPerformed = filled > 0;
}

void PerformCardChecklist() {
    DisplayState& s = State();
    CoreData* c = GetCoreData();
    c->checklistHasValues = 0;
    c->checklistHasStrings = 1;
    int room = 0;
    for (const AdapterInfo& a : s.adapters) room = std::max(room, int(a.name.size()));
    int filled = 0;
    for (const AdapterInfo& a : s.adapters) {
        if (!EnsureChecklistEntry(filled, room)) break;
        SetChecklistText(filled, a.name.c_str());
        ++filled;
    }
    c->checklistCount = filled;
    c->checklistPerformed = filled > 0;
}

int SetDisplayDebug() {
    ShowRuntimeErrorMessage("SetDisplayDebug mode disabled");
    return 1;
}

// ---- Back-buffer access -----------------------------------------------------------------------

void LockBackBuffer() {
    DisplayState& s = State();
    // Locks do not nest: a second call changes nothing, and one UnlockBackBuffer ends the lock.
    if (s.lockedSurface || !s.device) return;
    gfx::Surface* surface = nullptr;
    if (gfx::Failed(s.device->GetBackBuffer(0, 0, gfx::BackBufferMono, &surface)) || !surface) return;
    gfx::SurfaceDesc desc{};
    gfx::LockedRect locked{};
    // On failure the reference from GetBackBuffer is given back here, as no state records the
    // surface.
    if (gfx::Failed(surface->GetDesc(&desc)) ||
        gfx::Failed(surface->LockRect(&locked, nullptr, gfx::LockNoSysLock))) {
        surface->Release();
        return;
    }
    // Set after both calls succeeded, so a non-null lockedSurface means that the other locked
    // fields are valid. The reference is kept until UnlockBackBuffer.
    s.lockedSurface = surface;
    s.lockedBits = locked.bits;
    s.lockedWidth = int(desc.width);
    s.lockedHeight = int(desc.height);
    s.lockedDepth = GetFormatDepth(desc.format);
    s.lockedPitch = locked.pitch;
}

void UnlockBackBuffer() {
    DisplayState& s = State();
    if (!s.lockedSurface) return;
    s.lockedSurface->UnlockRect();
    s.lockedSurface->Release();
    s.lockedSurface = nullptr;
    s.lockedBits = nullptr;
    s.lockedWidth = s.lockedHeight = s.lockedDepth = s.lockedPitch = 0;
}

// The address is good until UnlockBackBuffer, so ask again after each new lock.
intptr_t GetBackBufferPointer() {
    DisplayState& s = State();
    return s.lockedSurface ? reinterpret_cast<intptr_t>(s.lockedBits) : -1;
}
int GetBackBufferWidth() { return State().lockedSurface ? State().lockedWidth : -1; }
int GetBackBufferHeight() { return State().lockedSurface ? State().lockedHeight : -1; }
int GetBackBufferDepth() { return State().lockedSurface ? State().lockedDepth : -1; }
int GetBackBufferPitch() { return State().lockedSurface ? State().lockedPitch : -1; }

// ---- Commands this program does not provide ---------------------------------------------------

void DisplayCommandStub1() { RecordRuntimeError(116); }
void DisplayCommandStub2() { RecordRuntimeError(116); }
void DisplayCommandStub3() { RecordRuntimeError(116); }
void DisplayCommandStub4() { RecordRuntimeError(116); }
void EmptyDisplayEntry() {}

}  // namespace korvo::display
