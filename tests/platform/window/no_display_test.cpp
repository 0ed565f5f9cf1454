// Starting the window system where no window can open: the engine's reason names what is missing,
// and the Wayland client library's own line about the runtime folder does not reach standard
// error. Each case runs in a child process of its own, with SDL started fresh and no video driver
// named, as a program started outside a desktop session is.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/window/window.h"

namespace korvo::window {
namespace {

struct Case {
    const char* name;
    const char* waylandDisplay;  // null: not set
    const char* reason;          // in LastError
};

// In the child: the case's environment, then Initialize; ends the process with 0 when it failed
// with the reason and standard error held nothing about the runtime folder.
[[noreturn]] void StartWithout(const Case& c) {
    unsetenv("DISPLAY");
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("SDL_VIDEODRIVER");
    if (c.waylandDisplay)
        setenv("WAYLAND_DISPLAY", c.waylandDisplay, 1);
    else
        unsetenv("WAYLAND_DISPLAY");
    ::testing::internal::CaptureStderr();
    const bool started = Initialize();
    const std::string err = ::testing::internal::GetCapturedStderr();
    bool ok = true;
    if (started) {
        std::fprintf(stderr, "a window system started without a display\n");
        ok = false;
    } else if (LastError().find(c.reason) == std::string::npos) {
        std::fprintf(stderr, "the reason \"%s\" does not say \"%s\"\n", LastError().c_str(), c.reason);
        ok = false;
    }
    if (err.find("XDG_RUNTIME_DIR") != std::string::npos) {
        std::fprintf(stderr, "a library's line reached standard error:\n%s", err.c_str());
        ok = false;
    }
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

class NoDisplay : public ::testing::TestWithParam<Case> {};

TEST_P(NoDisplay, TheEnginesReasonAloneNamesWhatIsMissing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartWithout(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, NoDisplay,
                         ::testing::Values(Case{"NothingNamed", nullptr,
                                                "DISPLAY is not set and no Wayland display is named"},
                                           Case{"WaylandWithoutRuntimeFolder", "korvo-no-such-display",
                                                "XDG_RUNTIME_DIR, where its socket is, is not set"}),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace korvo::window
