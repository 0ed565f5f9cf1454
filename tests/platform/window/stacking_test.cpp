// Stacking order under a real X server: lowering a window puts it below the others and raising
// brings it back on top. On other video drivers there is no stacking to look at and the test is
// skipped; the suite runs it again under Xvfb with the x11 driver.
#include <gtest/gtest.h>
// After the test framework: the X11 headers define macros (None, Status) that clash with its names.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#undef None
#undef Status

#include <algorithm>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace korvo::window {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
::Window XId(const Window& w, Display** display) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w.SdlHandle(), &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    *display = info.info.x11.display;
    return info.info.x11.window;
}

// The top-level windows from bottom to top; a window manager's frame stands for its client.
std::vector<::Window> Stack(Display* display) {
    ::Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    XSync(display, False);
    XQueryTree(display, root, &root, &parent, &children, &count);
    std::vector<::Window> out(children, children + count);
    if (children) XFree(children);
    return out;
}

// Position of `w`, or of the top-level window that holds it, in the stack.
long Place(Display* display, const std::vector<::Window>& stack, ::Window w) {
    for (;;) {
        auto it = std::find(stack.begin(), stack.end(), w);
        if (it != stack.end()) return long(it - stack.begin());
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, w, &root, &parent, &children, &count)) return -1;
        if (children) XFree(children);
        if (parent == root || parent == 0) return -1;
        w = parent;
    }
}
#endif

TEST(RealWindow, BottomAndTopChangeTheStackingOrder) {
    ASSERT_TRUE(Initialize()) << LastError();
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string(driver) != "x11") GTEST_SKIP() << "needs the x11 video driver";
#if defined(SDL_VIDEO_DRIVER_X11)
    auto a = Window::Create({"stacking a", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150, nullptr});
    auto b = Window::Create({"stacking b", WS_OVERLAPPEDWINDOW, 60, 60, 200, 150, nullptr});
    ASSERT_TRUE(a && b) << LastError();
    a->Show(SW_SHOWNORMAL);
    b->Show(SW_SHOWNORMAL);
    Display* display = nullptr;
    const ::Window xa = XId(*a, &display), xb = XId(*b, &display);
    ASSERT_TRUE(xa && xb && display);

    a->SetPos(InsertAfter::Top, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    std::vector<::Window> stack = Stack(display);
    EXPECT_GT(Place(display, stack, xa), Place(display, stack, xb)) << "raised window below the other";

    a->SetPos(InsertAfter::Bottom, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    stack = Stack(display);
    EXPECT_LT(Place(display, stack, xa), Place(display, stack, xb)) << "lowered window still above";
#endif
}

}  // namespace
}  // namespace korvo::window
