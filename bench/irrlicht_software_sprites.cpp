// The comparison for bench_sprites with a single-threaded software renderer: the same workloads
// drawn with Irrlicht's software drivers (moving copies of cells of the same 256 x 240 picture,
// held in one 256 x 256 texture, blended by the texture's alpha, at their natural size on a
// 1024 x 768 back buffer). The device is Irrlicht's console device, so that no window is needed;
// its present would print the picture as text, so frames are not presented (and what it writes
// to the terminal goes to /dev/null). These drivers draw each call to completion in the calling
// thread: a frame is finished when its last draw returns. Prints the median frame time and CPU
// time per workload for each driver:
//   "burnings"  Burning's Video (32-bit, alpha-blended: the same work as the engine's sprites)
//   "software"  the plain software driver (a 16-bit back buffer, and texture alpha taken as a
//               one-bit key: a copy of about half the pixels, a much smaller job)
// An argument naming one of them runs that one only; a second runs only the workloads whose
// names contain it (e.g. "irrlicht_software_sprites burnings 20000").
#include <irrlicht/irrlicht.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "frame_times.h"

namespace {

using namespace irr;

constexpr int ScreenW = 1024, ScreenH = 768;

struct Times {
    double wall, cpu;
};

Times MedianFrame(video::IVideoDriver* d, video::ITexture* t, int count, int w, int h, int frames) {
    korvo::bench::FrameTimes times;
    const video::SColor white(255, 255, 255, 255);
    for (int frame = 0; frame < korvo::bench::WarmUpFrames + frames; ++frame) {
        auto draw = [&] {
            d->beginScene(true, false, video::SColor(255, 0, 0, 128));
            const int across = 256 / w, cells = across * (240 / h);
            for (int i = 1; i <= count; ++i) {
                int cell = i % cells, sx = (cell % across) * w, sy = (cell / across) * h;
                core::position2d<s32> at((i * 37 + frame * 3) % (ScreenW - w),
                                         (i * 53 + frame * 2) % (ScreenH - h));
                d->draw2DImage(t, at, core::rect<s32>(sx, sy, sx + w, sy + h), nullptr, white, true);
            }
        };
        if (frame < korvo::bench::WarmUpFrames)
            draw();
        else
            times.Time(draw);
    }
    return {times.MedianWall(), times.MedianCpu()};
}

int out = 1;                     // where the figures go while the device owns standard output
const char* workload = nullptr;  // the part of the names of the workloads to run

bool Wanted(const char* name) { return !workload || std::strstr(name, workload); }

void Report(const char* name, Times t) {
    dprintf(out, "%-28s median %8.2f ms   cpu %8.2f ms\n", name, t.wall, t.cpu);
}

int Measure(const SIrrlichtCreationParameters& p, const char* name);

int RunDriver(video::E_DRIVER_TYPE type, const char* name) {
    SIrrlichtCreationParameters p;
    p.DeviceType = EIDT_CONSOLE;
    p.DriverType = type;
    p.WindowSize = core::dimension2d<u32>(ScreenW, ScreenH);
    p.Bits = 32;
    p.Vsync = false;
    p.LoggingLevel = ELL_NONE;
    // The console device writes terminal control codes to standard output.
    std::fflush(stdout);
    out = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    int status = Measure(p, name);
    std::fflush(stdout);
    dup2(out, 1);
    close(out);
    out = 1;
    return status;
}

int Measure(const SIrrlichtCreationParameters& p, const char* name) {
    IrrlichtDevice* device = createDeviceEx(p);
    if (!device || !device->getVideoDriver()) return std::fprintf(stderr, "%s: no device\n", name), 1;
    video::IVideoDriver* d = device->getVideoDriver();
    std::vector<uint32_t> pixels(256 * 256);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 256; ++x)
            pixels[size_t(y) * 256 + x] =
                uint32_t((x + y) & 0xFF) << 24 | uint32_t(x) << 16 | uint32_t(y) << 8 | 0x80u;
    video::IImage* image = d->createImageFromData(video::ECF_A8R8G8B8, core::dimension2d<u32>(256, 256),
                                                  pixels.data(), false, false);
    video::ITexture* t = d->addTexture("sheet", image);
    image->drop();
    if (!t) return device->drop(), std::fprintf(stderr, "%s: no texture\n", name), 1;
    dprintf(out, "Irrlicht %s driver: %ls\n", name, d->getName());
    struct Workload {
        const char* name;
        int count, w, h, frames;
    };
    const Workload workloads[] = {{"empty frame", 0, 128, 120, 300},
                                  {"150 sprites of 128x120", 150, 128, 120, 300},
                                  {"10000 sprites of 128x120", 10000, 128, 120, 30},
                                  {"20000 sprites of 16x16", 20000, 16, 16, 100}};
    for (const Workload& w : workloads)
        if (Wanted(w.name)) Report(w.name, MedianFrame(d, t, w.count, w.w, w.h, w.frames));
    device->drop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* only = argc > 1 ? argv[1] : nullptr;
    workload = argc > 2 ? argv[2] : nullptr;
    int status = 0;
    if (!only || std::strcmp(only, "burnings") == 0)
        status |= RunDriver(video::EDT_BURNINGSVIDEO, "burnings");
    if (!only || std::strcmp(only, "software") == 0) status |= RunDriver(video::EDT_SOFTWARE, "software");
    return status;
}
