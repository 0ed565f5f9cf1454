// The title a window shows: its caption, or the program's name when the caption is empty, so that
// window managers never list an unnamed window. Under a real X server the title and the window
// class are read back from the window's properties.
#include <gtest/gtest.h>
// After the test framework: the X11 headers define macros (None, Status) that clash with its names.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#endif
#undef None
#undef Status

#include <string>

#include "platform/window/window.h"

namespace korvo::window {
namespace {

const std::string ProgramName = "test_platform_window";

#if defined(SDL_VIDEO_DRIVER_X11)
// The window's WM_NAME and WM_CLASS (instance and class) as the X server holds them.
struct XNames {
    std::string name, instance, windowClass;
};
bool ReadXNames(const Window& w, XNames* out) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w.SdlHandle(), &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    XSync(display, False);
    XTextProperty text{};
    if (XGetWMName(display, info.info.x11.window, &text) && text.value) {
        out->name.assign(reinterpret_cast<const char*>(text.value), text.nitems);
        XFree(text.value);
    }
    XClassHint hint{};
    if (XGetClassHint(display, info.info.x11.window, &hint)) {
        out->instance = hint.res_name ? hint.res_name : "";
        out->windowClass = hint.res_class ? hint.res_class : "";
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    return true;
}
#endif

TEST(WindowTitle, AnEmptyCaptionShowsTheProgramsName) {
    ASSERT_TRUE(Initialize()) << LastError();
    auto w = Window::Create({"", WS_OVERLAPPEDWINDOW, 0, 0, 160, 120, nullptr});
    ASSERT_TRUE(w) << LastError();
    EXPECT_EQ(w->Title(), "");  // the caption the program gave
    EXPECT_EQ(std::string(SDL_GetWindowTitle(w->SdlHandle())), ProgramName);
    w->SetTitle("Arithmetic");
    EXPECT_EQ(std::string(SDL_GetWindowTitle(w->SdlHandle())), "Arithmetic");
    w->SetTitle("");
    EXPECT_EQ(w->Title(), "");
    EXPECT_EQ(std::string(SDL_GetWindowTitle(w->SdlHandle())), ProgramName);
}

TEST(WindowTitle, UnderXAnEmptyCaptionNamesTheWindowAndItsClassAfterTheProgram) {
    ASSERT_TRUE(Initialize()) << LastError();
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string(driver) != "x11") GTEST_SKIP() << "the X properties need the x11 video driver";
#if defined(SDL_VIDEO_DRIVER_X11)
    auto shown = Window::Create({"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 160, 120, nullptr});
    ASSERT_TRUE(shown) << LastError();
    XNames names;
    ASSERT_TRUE(ReadXNames(*shown, &names));
    EXPECT_EQ(names.name, ProgramName);
    EXPECT_EQ(names.instance, ProgramName);
    EXPECT_EQ(names.windowClass, ProgramName);
#endif
}

}  // namespace
}  // namespace korvo::window
