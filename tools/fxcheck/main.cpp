// korvo-fxcheck FILE...: creates each effect file as the engine's LoadEffect does (its includes
// read beside it), validates its techniques, draws the first valid one onto a small target and
// prints one line a file. Exit status 1 when some file was not created, 2 when it could not run.
// Runs headless unless SDL_VIDEODRIVER names a driver; names resolve as the engine resolves them,
// from the drive root "/" unless KORVO_ROOT names another.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fxcheck/fxcheck.h"
#include "platform/gfx/gfx.h"
#include "platform/os/os.h"
#include "platform/window/window.h"

using namespace korvo;

namespace {

// The device the checks draw with: a hidden window, a TargetSize-pixel square back buffer and a
// depth-stencil buffer, presenting at once.
struct CheckDevice {
    std::unique_ptr<window::Window> win;
    gfx::Factory* factory = nullptr;
    gfx::Device* device = nullptr;
    ~CheckDevice() {
        if (device) device->Release();
        if (factory) factory->Release();
    }

    std::string Make() {
        if (!window::Initialize()) return "no window system: " + window::LastError();
        win = window::Window::Create(
            {"korvo-fxcheck", window::WS_POPUP, 0, 0, fxcheck::TargetSize, fxcheck::TargetSize, nullptr});
        if (!win) return "no window: " + window::LastError();
        factory = gfx::CreateFactory();
        if (!factory) return "no graphics factory";
        gfx::PresentParameters pp{};
        pp.backBufferWidth = pp.backBufferHeight = fxcheck::TargetSize;
        pp.backBufferFormat = gfx::FmtX8R8G8B8;
        pp.backBufferCount = 1;
        pp.swapEffect = gfx::SwapCopy;
        pp.deviceWindow = win->SdlHandle();
        pp.windowed = 1;
        pp.enableAutoDepthStencil = 1;
        pp.autoDepthStencilFormat = gfx::FmtD24S8;
        pp.presentationInterval = gfx::PresentIntervalImmediate;
        const gfx::Result r = factory->CreateDevice(0, gfx::DevTypeHal, win->SdlHandle(),
                                                    gfx::CreateHardwareVertexProcessing, &pp, &device);
        if (gfx::Failed(r)) {
            device = nullptr;
            return "no graphics device (result " + std::to_string(r) + ")";
        }
        return "";
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fprintf(
            argc < 2 ? stderr : stdout,
            "usage: korvo-fxcheck FILE...\n"
            "Creates each effect file as LoadEffect does, validates its techniques, draws the first\n"
            "valid one and prints one line a file:\n"
            "  FILE: created, V/T techniques valid, drawn (or blank, with why when known)\n"
            "  FILE: not created: the first error line\n"
            "Exit status 1 when some file was not created.\n");
        return argc < 2 ? 2 : 0;
    }
    // Headless unless a video driver is asked for; message boxes then go to standard error.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("KORVO_HEADLESS", "1", 0);
    // Any path on the command line names its file, as the shell means it.
    if (!std::getenv("KORVO_ROOT")) os::SetDriveRoot("/");

    CheckDevice check;
    const std::string failure = check.Make();
    if (!failure.empty()) {
        std::fprintf(stderr, "korvo-fxcheck: %s\n", failure.c_str());
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const fxcheck::Report report = fxcheck::CheckEffectFile(check.device, argv[i]);
        std::printf("%s\n", fxcheck::ReportLine(argv[i], report).c_str());
        std::fflush(stdout);
        if (!report.created) status = 1;
    }
    return status;
}
