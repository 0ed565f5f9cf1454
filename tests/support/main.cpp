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
