// The 2-D drawing module's entry points, the link-table block, the ink colour, colour packing and
// the pixel format of the render target.
#include "core/errors.h"
#include "core/link_table.h"
#include "display/display.h"
#include "draw2d/draw2d.h"
#include "draw2d/draw2d_internal.h"

namespace korvo::draw2d {

// Keeps the drawing module's single state record and ties its resources to the life of the device.
// FillLinks hands the entry points to the link table, and PassCoreData stores the core record that
// the ink and pixel-format functions need. RefreshD3D with 0 lets go of the device resources, and
// with 1 sets the module up again from the stored record. Colour packing and unpacking work on
// 0xAARRGGBB values and need no state.
Draw2DModule& Module() {
    static Draw2DModule module;
    return module;
}

// Null when the display link is not filled or gives no device, so callers have to test it.
gfx::Device* CurrentDevice() {
    auto get = Links().display.GetDirect3DDevice;
    return get ? get() : nullptr;
}

// GetFormatDepth counts bits: 32 gives 4 bytes, 16 gives 2.
int FormatBytes(uint32_t format) { return display::GetFormatDepth(format) / 8; }

namespace {

void ReleaseDeviceResources() {
    Draw2DModule& m = Module();
    UnlockSurface(m.held);
    if (m.copySurface) m.copySurface->Release();
    m.copySurface = nullptr;
    // The format and size are reset along with the surface, so they do not describe one that is
    // gone.
    m.copyFormat = gfx::FmtUnknown;
    m.copyWidth = m.copyHeight = 0;
}

}  // namespace

// ---- Entry points ------------------------------------------------------------------------------

void Constructor(void*) {
    // Lines and shapes go through the device's user-memory draws, which the device merges into
    // few GL draws; the module keeps no vertex buffer of its own.
    Draw2DModule& m = Module();
    // Must come before the reset: overwriting held first would lose the surface reference and
    // leave the surface locked.
    UnlockSurface(m.held);
    m.held = PixelLock{};
}

void Destructor() { ReleaseDeviceResources(); }

void SetErrorHandler(int32_t* record) {
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

void PassCoreData(CoreData* core) {
    Module().core = core;
    RefreshPixelFormat();
}

void RefreshD3D(int mode) {
    if (mode == 0) {
        ReleaseDeviceResources();
    } else if (mode == 1) {
        Constructor(nullptr);
        // The core pointer survives mode 0; passing it in again measures the render target's
        // format anew.
        PassCoreData(Module().core);
    }
}

void EmptyEntry1() {}
void EmptyEntry2() {}

void FillLinks(ModuleLinkTable& table) {
    Draw2DLinks& l = table.draw2d;
    l.Constructor = Constructor;
    l.Destructor = Destructor;
    l.SetErrorHandler = SetErrorHandler;
    l.PassCoreData = PassCoreData;
    l.DrawDot = DrawDot;
    l.LockPixels = LockPixels;
    l.UnlockPixels = UnlockPixels;
    l.FillBox = FillBox;
    l.DrawLine = DrawLine;
    l.DrawCircle = DrawCircle;
    l.CopyScreenArea = CopyScreenArea;
    table.display.RefreshD3D[DisplayLinks::RefreshDraw2D] = RefreshD3D;
}

// ---- Colours -----------------------------------------------------------------------------------

void SetInk(uint32_t ink, uint32_t paper) {
    if (CoreData* c = Module().core) {
        c->inkColour = ink;
        c->paperColour = paper;
    }
}

uint32_t MakeColour(int red, int green, int blue) {
    // Only low bytes count: 256, -1 and 16 give 0xFF00FF10.
    return 0xFF000000u | (uint32_t(red) & 0xFFu) << 16 | (uint32_t(green) & 0xFFu) << 8 |
           (uint32_t(blue) & 0xFFu);
}
uint32_t MakeColourTwin(int red, int green, int blue) { return MakeColour(red, green, blue); }

int ColourRed(uint32_t colour) { return int((colour >> 16) & 0xFFu); }
int ColourRedTwin(uint32_t colour) { return ColourRed(colour); }
int ColourGreen(uint32_t colour) { return int((colour >> 8) & 0xFFu); }
int ColourGreenTwin(uint32_t colour) { return ColourGreen(colour); }
int ColourBlue(uint32_t colour) { return int(colour & 0xFFu); }
int ColourBlueTwin(uint32_t colour) { return ColourBlue(colour); }

// ---- Pixel format ------------------------------------------------------------------------------

void RefreshPixelFormat() {
    Draw2DModule& m = Module();
    // Cleared first, so 0 stands for no core, no render target or a failed GetDesc.
    m.bytesPerPixel = 0;
    gfx::SurfaceDesc desc{};
    if (m.core && m.core->renderTarget && gfx::Succeeded(m.core->renderTarget->GetDesc(&desc)))
        m.bytesPerPixel = FormatBytes(desc.format);
}
void RefreshPixelFormatTwin() { RefreshPixelFormat(); }

int GetPixelFormatBytes() { return Module().bytesPerPixel; }

}  // namespace korvo::draw2d
