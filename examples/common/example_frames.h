// What every example shares: the options `--frames N` (end after N frames) and `--screenshot
// FILE` (then write the last frame's picture to FILE, a name relative to the working folder like
// every file name the engine opens; .bmp or .png), and the frame count that ends the loop.
//
//   int main(int argc, char** argv) {
//       examples::ReadOptions(argc, argv);
//       return examples::Exit(korvo::RunEngine(argc, argv));
//   }
//   void korvo::RunGame() {
//       ...set up...
//       while (examples::KeepRunning()) { ...one frame...; korvo::Sync(); }
//   }
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/core.h"
#include "display/display.h"
#include "image/image.h"

namespace examples {

struct Options {
    int frames = 0;  // 0: until the window is closed or Escape is pressed
    std::string screenshot;
    std::vector<std::string> rest;  // the arguments that are not the two options above
    int framesDone = 0;
    bool failed = false;
};

inline Options& Opts() {
    static Options options;
    return options;
}

inline void ReadOptions(int argc, char** argv) {
    Options& o = Opts();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc)
            o.frames = std::atoi(argv[++i]);
        else if (a == "--screenshot" && i + 1 < argc)
            o.screenshot = argv[++i];
        else
            o.rest.push_back(a);
    }
}

// The back buffer as a picture file; false when it could not be written.
inline bool SaveScreenshot(const std::string& file) {
    constexpr int ShotImage = korvo::image::MaxImageNumber;
    // Mode 3: the grab keeps its own size and every colour (no colour key).
    if (!korvo::image::GrabImageWithMode(ShotImage, 0, 0, korvo::display::GetScreenWidth(),
                                         korvo::display::GetScreenHeight(), 3))
        return false;
    const bool ok = korvo::image::SaveImage(file.c_str(), ShotImage) == 1;
    korvo::image::DeleteImage(ShotImage);
    return ok;
}

// Called before each frame: false once the window was closed or Escape pressed, or when the
// frames asked for are done (the screenshot is written then).
inline bool KeepRunning() {
    Options& o = Opts();
    if (!korvo::CheckLoopAlive()) return false;
    if (o.frames > 0 && o.framesDone >= o.frames) {
        if (!o.screenshot.empty() && !SaveScreenshot(o.screenshot)) {
            std::fprintf(stderr, "could not write the screenshot %s\n", o.screenshot.c_str());
            o.failed = true;
        }
        return false;
    }
    ++o.framesDone;
    return true;
}

// Marks the run as failed (the process then ends with status 1).
inline void Fail(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    Opts().failed = true;
}

inline int Exit(int engineStatus) { return engineStatus != 0 ? engineStatus : Opts().failed ? 1 : 0; }

}  // namespace examples
