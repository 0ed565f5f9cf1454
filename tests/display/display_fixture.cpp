// Test helpers for the display module (see display_fixture.h).
#include "display_fixture.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace korvo::display::test {
namespace {

// Builds the surroundings of a display test: a wrapper around the real graphics factory, recorders
// for the refresh broadcast, and read-back of front and back buffer pixels. The fault settings and
// the refresh log are globals, reached through Faults() and RefreshLog(), because the factory and
// the recorders are called from the module and not from the test. SetUp clears both before it
// opens the window, starts the module and applies the first mode, so a test makes its changes
// after that. TearDown takes the module down before the window and core record that it works on.
FactoryFaults faults;
std::vector<RefreshCall> refreshLog;

// Holds one reference on the wrapped factory and gives it back when its own count, which starts at
// one for the creator, reaches zero. Calls without a fault to apply are passed straight through.
class FaultingFactory final : public gfx::Factory {
  public:
    explicit FaultingFactory(gfx::Factory* real) : inner(real) {}
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override {
        // The count is copied to a local because the member is gone after `delete this`.
        uint32_t r = --refs;
        if (r == 0) {
            inner->Release();
            delete this;
        }
        return r;
    }
    uint32_t GetAdapterCount() override { return inner->GetAdapterCount(); }
    gfx::Result GetAdapterIdentifier(uint32_t a, uint32_t f, gfx::AdapterIdentifier* id) override {
        gfx::Result r = inner->GetAdapterIdentifier(a, f, id);
        // A failed lookup keeps its own result untouched. snprintf cuts a long description to the
        // size of the field and still terminates it.
        if (gfx::Succeeded(r) && !faults.description.empty())
            std::snprintf(id->description, sizeof(id->description), "%s", faults.description.c_str());
        return r;
    }
    uint32_t GetAdapterModeCount(uint32_t a, gfx::Format f) override {
        uint32_t n = inner->GetAdapterModeCount(a, f);
        // The count has to agree with EnumAdapterModes: with 10 real modes and 2 extra ones it
        // gives 12, and indices 10 and 11 are answered from extraModes.
        if (f == gfx::FmtX8R8G8B8) n += uint32_t(faults.extraModes.size());
        return n;
    }
    gfx::Result EnumAdapterModes(uint32_t a, gfx::Format f, uint32_t i, gfx::DisplayMode* m) override {
        uint32_t real = inner->GetAdapterModeCount(a, f);
        // Testing `i >= real` first keeps the unsigned subtraction from wrapping. An index past
        // the extra modes falls through to the real factory.
        if (f == gfx::FmtX8R8G8B8 && i >= real && i - real < faults.extraModes.size()) {
            *m = faults.extraModes[i - real];
            return gfx::Ok;
        }
        return inner->EnumAdapterModes(a, f, i, m);
    }
    gfx::Result GetAdapterDisplayMode(uint32_t a, gfx::DisplayMode* m) override {
        return inner->GetAdapterDisplayMode(a, m);
    }
    gfx::Result CheckDeviceType(uint32_t a, gfx::DeviceType t, gfx::Format d, gfx::Format b,
                                int32_t w) override {
        return inner->CheckDeviceType(a, t, d, b, w);
    }
    gfx::Result CheckDeviceFormat(uint32_t a, gfx::DeviceType t, gfx::Format af, uint32_t u,
                                  gfx::ResourceType rt, gfx::Format f) override {
        if (faults.noDepthStencil && (u & gfx::UsageDepthStencil)) return gfx::ErrNotAvailable;
        return inner->CheckDeviceFormat(a, t, af, u, rt, f);
    }
    gfx::Result CheckDeviceMultiSampleType(uint32_t a, gfx::DeviceType t, gfx::Format f, int32_t w,
                                           uint32_t m, uint32_t* q) override {
        return inner->CheckDeviceMultiSampleType(a, t, f, w, m, q);
    }
    gfx::Result CheckDepthStencilMatch(uint32_t a, gfx::DeviceType t, gfx::Format af, gfx::Format rf,
                                       gfx::Format df) override {
        return inner->CheckDepthStencilMatch(a, t, af, rf, df);
    }
    gfx::Result CheckDeviceFormatConversion(uint32_t a, gfx::DeviceType t, gfx::Format s,
                                            gfx::Format d) override {
        return inner->CheckDeviceFormatConversion(a, t, s, d);
    }
    gfx::Result GetDeviceCaps(uint32_t a, gfx::DeviceType t, gfx::Caps* c) override {
        return inner->GetDeviceCaps(a, t, c);
    }
    gfx::Result CreateDevice(uint32_t a, gfx::DeviceType t, SDL_Window* w, uint32_t flags,
                             gfx::PresentParameters* p, gfx::Device** d) override {
        // The flags are logged before any refusal, so attempts that fail appear in the list too.
        faults.createFlags.push_back(flags);
        // This fault wins over the hardware one, and its value is returned unchanged.
        if (faults.failEveryDevice) return faults.failEveryDevice;
        if (faults.failHardwareDevice && (flags & gfx::CreateHardwareVertexProcessing))
            return gfx::ErrNotAvailable;
        return inner->CreateDevice(a, t, w, flags, p, d);
    }

  private:
    gfx::Factory* inner;
    uint32_t refs = 1;
};

gfx::Factory* MakeFaultingFactory() {
    gfx::Factory* real = gfx::CreateFactory();
    return real ? new FaultingFactory(real) : nullptr;
}

// The slot is a template argument so that each recorder is a plain function of its own, which
// knows its slot without captured state.
template <int Slot>
void Recorder(int mode) {
    refreshLog.push_back({Slot, mode});
}

template <int... Slots>
void StoreRecorders(DisplayLinks& d, std::integer_sequence<int, Slots...>) {
    ((d.RefreshD3D[Slots] = Recorder<Slots>), ...);
}

}  // namespace

FactoryFaults& Faults() { return faults; }
void UseFaultingFactory() { SetFactoryMaker(MakeFaultingFactory); }

std::vector<RefreshCall>& RefreshLog() { return refreshLog; }

void InstallRefreshRecorders() {
    // The sequence stops one short of its argument, so the + 1 is what includes the RefreshMusic
    // slot.
    StoreRecorders(Links().display, std::make_integer_sequence<int, DisplayLinks::RefreshMusic + 1>{});
}

// ASSERT_NO_FATAL_FAILURE leaves SetUp as soon as a step has failed, so no module is started
// without a window and no mode is applied to a module that did not start.
void DisplayTest::SetUp() {
    faults = FactoryFaults{};
    refreshLog.clear();
    ASSERT_NO_FATAL_FAILURE(korvo::test::OpenEngineWindow(&win, &core));
    ASSERT_NO_FATAL_FAILURE(StartModule());
    ApplyFirstMode();
}

void DisplayTest::StartModule() { korvo::test::StartDisplayModule(core, win.get()); }

void DisplayTest::ApplyFirstMode() {
    ASSERT_NO_FATAL_FAILURE(korvo::test::ApplyFirstDisplayMode(core));
    ASSERT_EQ(LastRuntimeError(), 0);
}

void DisplayTest::TearDown() {
    // The module goes first, while its window, link table and core record still exist; the hooks
    // and records are put back only afterwards.
    Destructor();
    SetFactoryMaker(nullptr);
    SetOperatingSystemAnswer(std::nullopt);
    FreeChecklist();
    Links() = ModuleLinkTable{};
    win.reset();
    ResetCoreData();
}

std::vector<uint32_t> DisplayTest::Front(int* widthOut, int* heightOut) {
    window::Rect c = win->ClientRect();
    const int w = c.Width(), h = c.Height();
    gfx::Device* d = GetDirect3DDevice();
    gfx::Surface* s = nullptr;
    EXPECT_EQ(d->CreateOffscreenPlainSurface(uint32_t(w), uint32_t(h), gfx::FmtA8R8G8B8, gfx::PoolSystemMem,
                                             &s, nullptr),
              gfx::Ok);
    EXPECT_EQ(d->GetFrontBufferData(0, s), gfx::Ok);
    gfx::LockedRect l{};
    s->LockRect(&l, nullptr, gfx::LockReadOnly);
    std::vector<uint32_t> out(size_t(w) * size_t(h));
    // Rows are stepped by the pitch in bytes, which may exceed w * 4, while `out` is packed: pixel
    // (x, y) lands at y * w + x. The mask drops the alpha byte.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[size_t(y) * size_t(w) + size_t(x)] =
                reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.bits) +
                                                  size_t(y) * size_t(l.pitch))[x] &
                0xFFFFFFu;
    s->UnlockRect();
    s->Release();
    if (widthOut) *widthOut = w;
    if (heightOut) *heightOut = h;
    return out;
}

void DisplayTest::Fill(int left, int top, int right, int bottom, uint32_t colour) {
    gfx::Rect r{left, top, right, bottom};
    GetDirect3DDevice()->Clear(1, &r, gfx::ClearTarget, colour, 1.0f, 0);
}

gfx::SurfaceDesc DisplayTest::BackBufferDesc() {
    gfx::SurfaceDesc desc{};
    gfx::Surface* bb = nullptr;
    EXPECT_EQ(GetDirect3DDevice()->GetBackBuffer(0, 0, gfx::BackBufferMono, &bb), gfx::Ok);
    if (bb) {
        bb->GetDesc(&desc);
        // GetBackBuffer hands out a reference, which must be returned here. If the call fails, the
        // zeroed description is what the caller gets.
        bb->Release();
    }
    return desc;
}

uint32_t DisplayTest::BackPixel(int x, int y) {
    gfx::Device* d = GetDirect3DDevice();
    gfx::Surface* bb = nullptr;
    EXPECT_EQ(d->GetBackBuffer(0, 0, gfx::BackBufferMono, &bb), gfx::Ok);
    gfx::SurfaceDesc desc{};
    if (bb) bb->GetDesc(&desc);
    std::vector<uint32_t> px = korvo::test::ReadRenderTarget(d, bb);
    if (bb) bb->Release();
    if (px.empty()) return 0;
    // The row length is the back buffer's own width, which can differ from the client width that
    // Front uses.
    return px[size_t(y) * desc.width + size_t(x)] & 0xFFFFFFu;
}

}  // namespace korvo::display::test
