// The SDL2 backend on the headless video driver: it answers without a window or controllers.
#include <gtest/gtest.h>

#include "platform/input/input.h"

namespace korvo::devinput {
namespace {

TEST(SdlBackend, WorksHeadless) {
    std::unique_ptr<Backend> backend = MakeSdlBackend();
    auto all = backend->EnumerateControllers(false);
    ASSERT_TRUE(all);  // no controllers here is an empty list, not a failure
    auto ff = backend->EnumerateControllers(true);
    ASSERT_TRUE(ff);
    EXPECT_LE(ff->size(), all->size());
    for (const ControllerInfo& c : *all) {
        auto joystick = OpenJoystick(c);
        if (!joystick) continue;
        JoystickState state{};
        joystick->Read(&state);
    }

    int w = 0, h = 0;
    EXPECT_FALSE(backend->ClientSize(&w, &h));  // no window yet
    backend->WarpPointer(10, 10);               // nothing to warp: no effect, no crash
    EXPECT_FALSE(backend->CaptureSystemKeys(true));

    ASSERT_TRUE(backend->SetClipboardText("korvo clipboard"));
    EXPECT_EQ(backend->ClipboardText(), "korvo clipboard");

    int count = backend->ShowPointer(false);
    EXPECT_EQ(backend->ShowPointer(true), count + 1);
}

}  // namespace
}  // namespace korvo::devinput
