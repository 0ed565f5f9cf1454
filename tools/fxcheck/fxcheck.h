// korvo-fxcheck: checks effect files as the engine loads them. Each file is created through the
// object library's load path on a device of the caller's, its techniques are validated, and the
// first valid technique is drawn onto the device's back buffer to see whether it draws anything.
// Depends on platform/effect, platform/gfx and the object library's effect loading.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/gfx.h"

namespace korvo::fxcheck {

// The side of the square back buffer the checks draw into, in pixels.
constexpr int TargetSize = 64;
// What the back buffer is cleared to before the draw (X8R8G8B8): a colour no effect is likely to
// leave behind by chance.
constexpr uint32_t ClearColour = 0x3F1F7F;

struct Report {
    bool created = false;
    uint32_t techniques = 0, valid = 0;
    bool drawn = false;   // some pixel of the target differs from the clear colour after the draw
    std::string problem;  // the first error line of a file not created; why nothing was drawn
};

// Creates the effect of `file` (a path the engine's resolver takes) on `device`, whose back buffer
// is TargetSize pixels square with a depth-stencil buffer, validates every technique and draws the
// first valid one. The device's state is as before afterwards.
Report CheckEffectFile(gfx::Device* device, const std::string& file);

// The report's line, as the program prints it (no line end):
//   FILE: created, 2/3 techniques valid, drawn
//   FILE: created, 0/1 techniques valid, blank: no valid technique
//   FILE: not created: FILE(12,5): error X3000: ...
std::string ReportLine(const std::string& file, const Report& report);

}  // namespace korvo::fxcheck
