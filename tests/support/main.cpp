// The test programs' entry: headless defaults for the environment (kept when already set, so a
// run can still choose another driver), then GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    const char* defaults[][2] = {
        {"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"},   {"KORVO_HEADLESS", "1"},
        {"KORVO_AUDIO", "null"},          {"LIBGL_ALWAYS_SOFTWARE", "1"},
    };
    for (auto& d : defaults) setenv(d[0], d[1], 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#ifdef KORVO_SANITIZE
// Leak reports would come from the system's GL and font libraries, which keep their caches for
// the life of the process; errors stop the run at once.
extern "C" const char* __asan_default_options() { return "detect_leaks=0:abort_on_error=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
#endif
