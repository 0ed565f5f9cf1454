// The bitmap module's records and entry points: making and deleting bitmaps with their depth
// surfaces, the screen record, the current bitmap as render target, the format of new bitmaps,
// the queries and the link-table block.
#include <algorithm>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_internal.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "display/display.h"

namespace korvo::bitmap {

// Keeps one record per bitmap number in a single shared module state, with number 0 standing for
// the screen and the others holding a render target and, where one can be made, a depth surface.
// PassCoreData brings the module up once a device exists: it fetches the factory, sets the default
// format and makes the screen record. CreateBitmap then stores a record through MakeBitmap and
// points the device and the core record at its surface through SetCurrentBitmap. Commands look
// records up through Find, whose one-entry cache must be dropped whenever its record is deleted.
BitmapModule& Module() {
    static BitmapModule module;
    return module;
}

gfx::Device* CurrentDevice() {
    auto get = Links().display.GetDirect3DDevice;
    return get ? get() : nullptr;
}

bool InRange(int bitmap) { return bitmap >= 0 && bitmap <= MaxBitmapNumber; }

int FormatBytes(uint32_t format) { return display::GetFormatDepth(format) / 8; }

// Repeated calls for one number skip the container lookup. A miss leaves the cache as it was, so a
// missing number is searched for again each time.
BitmapRecord* Find(int bitmap) {
    BitmapModule& m = Module();
    if (m.lastRecord && m.lastNumber == bitmap) return m.lastRecord;
    auto* r = static_cast<BitmapRecord*>(m.records.Find(bitmap));
    if (r) {
        m.lastNumber = bitmap;
        m.lastRecord = r;
    }
    return r;
}

// Tells the two failures apart: 1001 for a number outside the range, 1002 for a valid number
// without a record. Callers need only test for null.
BitmapRecord* Checked(int bitmap) {
    if (!InRange(bitmap)) {
        RecordRuntimeError(1001);
        return nullptr;
    }
    BitmapRecord* r = Find(bitmap);
    if (!r) RecordRuntimeError(1002);
    return r;
}

// Bitmap 0 ignores the record and takes the core's back buffer, because the screen record holds no
// surface of its own.
gfx::Surface* SurfaceOf(int bitmap, BitmapRecord* record) {
    if (bitmap == 0) return Module().core ? Module().core->backBuffer : nullptr;
    return record ? record->surface : nullptr;
}

// Both results stay 0 on failure, which callers read as nothing to work on. A 1024 x 768 record
// over an 800 x 600 surface gives 800 x 600, so row loops never leave the locked area.
void UsableSize(BitmapRecord* record, gfx::Surface* surface, int* width, int* height) {
    *width = *height = 0;
    gfx::SurfaceDesc desc{};
    if (!record || !surface || gfx::Failed(surface->GetDesc(&desc))) return;
    *width = std::clamp(record->width, 0, int(desc.width));
    *height = std::clamp(record->height, 0, int(desc.height));
}

namespace {

gfx::Format BackBufferFormat() {
    const CoreData* c = Module().core;
    gfx::SurfaceDesc desc{};
    if (c && c->backBuffer && gfx::Succeeded(c->backBuffer->GetDesc(&desc))) return desc.format;
    return gfx::FmtUnknown;
}

gfx::Format SurfaceFormat(gfx::Surface* s) {
    gfx::SurfaceDesc desc{};
    if (s && gfx::Succeeded(s->GetDesc(&desc))) return desc.format;
    return gfx::FmtUnknown;
}

// The first depth format, in this order, that the adapter offers with the back buffer's format.
gfx::Format DepthFormatFor(gfx::Format backBuffer) {
    static const uint32_t candidates[] = {75, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 40, 41,
                                          50, 51, 52, 60, 61, 62, 63, 64, 70, 71, 73, 80, 77, 79};
    gfx::Factory* f = Module().factory;
    if (!f) return gfx::FmtUnknown;
    for (uint32_t c : candidates) {
        const auto candidate = gfx::Format(c);
        // The first check asks whether the format can serve as a depth surface at all, the second
        // whether it works together with a render target of the back buffer's format; a candidate
        // must pass both.
        if (gfx::Succeeded(f->CheckDeviceFormat(0, gfx::DevTypeHal, backBuffer, gfx::UsageDepthStencil,
                                                gfx::RtypeSurface, candidate)) &&
            gfx::Succeeded(f->CheckDepthStencilMatch(0, gfx::DevTypeHal, backBuffer, backBuffer, candidate)))
            return candidate;
    }
    return gfx::FmtUnknown;
}

// Drawing goes back to the screen: the device, the core record and the current number.
void SelectScreen() {
    CoreData* c = Module().core;
    if (!c) return;
    if (gfx::Device* d = CurrentDevice(); d && c->backBuffer) {
        d->SetRenderTarget(0, c->backBuffer);
        d->SetDepthStencilSurface(c->depthStencil);
    }
    // The core record changes even without a device, so the current number and target stay in step
    // with each other.
    c->renderTarget = c->backBuffer;
    c->currentBitmap = 0;
}

// Removes the record of `bitmap`. When it is being drawn to, drawing first goes back to the
// screen, so the render target is never left on a released surface.
void RemoveBitmap(int bitmap) {
    BitmapModule& m = Module();
    auto* r = static_cast<BitmapRecord*>(m.records.Find(bitmap));
    if (!r) return;
    // The surface is compared as well as the number, since the core's render target may be this
    // surface while its current number says otherwise.
    if (m.core && (m.core->currentBitmap == bitmap || (r->surface && m.core->renderTarget == r->surface)))
        SelectScreen();
    m.records.Remove(bitmap);
    // Without this, Find would hand out the deleted record for the same number.
    if (m.lastRecord == r) {
        m.lastRecord = nullptr;
        m.lastNumber = -1;
    }
    delete r;
}

void RemoveAll() {
    BitmapModule& m = Module();
    // Has to come before the deletions, while the surface being drawn to still exists.
    if (m.core && m.core->currentBitmap != 0) SelectScreen();
    for (BitmapRecord* r : m.records.Records<BitmapRecord>()) delete r;
    m.records.Clear();
    m.lastRecord = nullptr;
    m.lastNumber = -1;
}

// The screen record: the display's size and the render target's depth, no surfaces of its own.
void MakeScreenRecord() {
    BitmapModule& m = Module();
    // The caller must have set the core record, which is read below without a check.
    RemoveBitmap(0);
    m.defaultFormat = BackBufferFormat();
    m.defaultDepth = display::GetFormatDepth(m.defaultFormat);
    auto* r = new BitmapRecord;
    r->width = m.core->displayWidth;
    r->height = m.core->displayHeight;
    r->depth = display::GetFormatDepth(SurfaceFormat(m.core->renderTarget));
    m.records.Add(0, r);
}

}  // namespace

// Any bitmap already under this number is removed first, so a failed call leaves the number empty.
// The record is added only when complete, and Find never sees one half made.
BitmapRecord* MakeBitmap(int bitmap, int width, int height) {
    BitmapModule& m = Module();
    RemoveBitmap(bitmap);
    gfx::Device* d = CurrentDevice();
    auto* r = new BitmapRecord;
    if (!d || width <= 0 || height <= 0 ||
        gfx::Failed(d->CreateRenderTarget(uint32_t(width), uint32_t(height), m.defaultFormat,
                                          gfx::MultiSampleNone, 0, 1, &r->surface, nullptr))) {
        r->surface = nullptr;
        delete r;
        ShowRuntimeErrorMessage("Failed to create new bitmap");
        return nullptr;
    }
    const gfx::Format depthFormat = DepthFormatFor(BackBufferFormat());
    // A missing depth surface is no failure: the bitmap is kept and is drawn to without depth
    // testing.
    if (depthFormat == gfx::FmtUnknown ||
        gfx::Failed(d->CreateDepthStencilSurface(uint32_t(width), uint32_t(height), depthFormat,
                                                 gfx::MultiSampleNone, 0, 1, &r->depthSurface, nullptr)))
        r->depthSurface = nullptr;
    r->width = width;
    r->height = height;
    r->depth = m.defaultDepth;
    m.records.Add(bitmap, r);
    return r;
}

// ---- Entry points ------------------------------------------------------------------------------

void Constructor(void*) {}

void Destructor() {
    BitmapModule& m = Module();
    RemoveAll();
    if (m.factory) m.factory->Release();
    m.factory = nullptr;
}

void SetErrorHandler(int32_t* record) {
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

void PassCoreData(CoreData* core) {
    BitmapModule& m = Module();
    m.core = core;
    if (!core) return;
    gfx::Device* d = CurrentDevice();
    if (!d) return;  // no display mode yet: RefreshD3D (1) brings the module up
    // GetDirect3D adds a reference that Destructor releases; the null test keeps repeated calls
    // from taking more than one.
    if (!m.factory) d->GetDirect3D(&m.factory);
    MakeScreenRecord();
    // Needs the screen record made just before, or Checked would record 1002.
    SetCurrentBitmap(0);
}

// Mode 0 drops every record but keeps the core pointer, which mode 1 then reuses. Only the screen
// record comes back; other bitmaps have to be created again.
void RefreshD3D(int mode) {
    if (mode == 0)
        Destructor();
    else if (mode == 1)
        PassCoreData(Module().core);
}

void FillLinks(ModuleLinkTable& table) {
    BasicLinks& b = table.bitmaps;
    b.Constructor = Constructor;
    b.Destructor = Destructor;
    b.SetErrorHandler = SetErrorHandler;
    b.PassCoreData = PassCoreData;
    b.Update = nullptr;
    table.display.RefreshD3D[DisplayLinks::RefreshBitmaps] = RefreshD3D;
}

void BitmapCommandStub1() { RecordRuntimeError(116); }
void BitmapCommandStub2() { RecordRuntimeError(116); }

// ---- Making and deleting -----------------------------------------------------------------------

void CreateBitmap(int bitmap, int width, int height) {
    // Number 0 is refused because the screen record is made by PassCoreData alone.
    if (bitmap < 1 || bitmap > MaxBitmapNumber) {
        RecordRuntimeError(1001);
        return;
    }
    if (!MakeBitmap(bitmap, width, height)) return;
    SetCurrentBitmap(bitmap);
    // Clear works on the device's current target, so the bitmap has to be selected first. It stays
    // selected afterwards.
    if (gfx::Device* d = CurrentDevice()) d->Clear(0, nullptr, gfx::ClearTarget, 0, 1.0f, 0);
}

void DeleteBitmap(int bitmap) {
    if (bitmap < 1 || bitmap > MaxBitmapNumber) {
        RecordRuntimeError(1001);
        return;
    }
    if (!Find(bitmap)) {
        RecordRuntimeError(1002);
        return;
    }
    RemoveBitmap(bitmap);
    // Drawing returns to the screen whichever bitmap was deleted: deleting 3 while 5 is current
    // also ends on the screen.
    SetCurrentBitmap(0);
}

// Affects only bitmaps made later, and -1 returns to the back buffer's format. The choice lasts
// until the screen record is next made, which sets the default again.
void SetBitmapFormat(int format) {
    BitmapModule& m = Module();
    m.defaultFormat = format == -1 ? BackBufferFormat() : gfx::Format(uint32_t(format));
    m.defaultDepth = display::GetFormatDepth(m.defaultFormat);
}

// ---- Current bitmap ----------------------------------------------------------------------------

void SetCurrentBitmap(int bitmap) {
    BitmapRecord* r = Checked(bitmap);
    if (!r) return;
    CoreData* c = Module().core;
    if (!c) return;
    if (bitmap == 0) {
        SelectScreen();
        return;
    }
    if (gfx::Device* d = CurrentDevice()) {
        d->SetRenderTarget(0, r->surface);
        // A null depth surface turns depth buffering off, so the previous target's depth surface
        // is not left bound to a bitmap of another size.
        d->SetDepthStencilSurface(r->depthSurface);
    }
    c->renderTarget = r->surface;
    c->currentBitmap = bitmap;
}

int GetCurrentBitmap() {
    const CoreData* c = Module().core;
    return c ? c->currentBitmap : 0;
}

// ---- Queries -----------------------------------------------------------------------------------

int BitmapExists(int bitmap) {
    if (!InRange(bitmap)) {
        RecordRuntimeError(1001);
        return 0;
    }
    return Find(bitmap) ? 1 : 0;
}

int BitmapWidth(int bitmap) {
    const BitmapRecord* r = Checked(bitmap);
    return r ? r->width : 0;
}
int BitmapHeight(int bitmap) {
    const BitmapRecord* r = Checked(bitmap);
    return r ? r->height : 0;
}
int BitmapDepth(int bitmap) {
    const BitmapRecord* r = Checked(bitmap);
    return r ? r->depth : 0;
}
// The flag is toggled by each completed mirroring, so two of them bring it back to its earlier
// value.
int BitmapMirrored(int bitmap) {
    const BitmapRecord* r = Checked(bitmap);
    return r ? r->mirrored : 0;
}
int BitmapFlipped(int bitmap) {
    const BitmapRecord* r = Checked(bitmap);
    return r ? r->flipped : 0;
}

// With no core record the current number reads as 0, so these then ask about the screen record.
int CurrentBitmapExists() { return BitmapExists(GetCurrentBitmap()); }
int CurrentBitmapWidth() { return BitmapWidth(GetCurrentBitmap()); }
int CurrentBitmapHeight() { return BitmapHeight(GetCurrentBitmap()); }
int CurrentBitmapDepth() { return BitmapDepth(GetCurrentBitmap()); }
int CurrentBitmapMirrored() { return BitmapMirrored(GetCurrentBitmap()); }
int CurrentBitmapFlipped() { return BitmapFlipped(GetCurrentBitmap()); }

}  // namespace korvo::bitmap
