// SDL2 windows with window-style, placement and show-state semantics, the screen size and work
// area, and clipboard text.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/os/os.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace korvo::window {
namespace {

bool initialized = false;
std::string lastError;

// SDL has no call that lowers a window below the others; under X11 the window system does it.
// Other video drivers (offscreen, Wayland) have no stacking a program can change.
void LowerToBottom(SDL_Window* sdl) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11) {
        XLowerWindow(info.info.x11.display, info.info.x11.window);
        XFlush(info.info.x11.display);
    }
#else
    (void)sdl;
#endif
}

bool HasBorder(uint32_t style) {
    // Overlapped windows always have a caption; popups only when they ask for one.
    return !(style & WS_POPUP) || (style & WS_CAPTION) == WS_CAPTION;
}

// Drivers that open no window anyone can see.
bool IsInvisibleDriver(const char* driver) {
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Why no window can be opened on a display, from what the environment names.
std::string NoDisplayReason() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string why = "no display to open a window on: ";
    if (!(x && *x) && !(wayland && *wayland))
        return why + "DISPLAY is not set and no Wayland display is named";
    if (x && *x) why += "DISPLAY \"" + std::string(x) + "\" names no X server that accepts a connection";
    if (wayland && *wayland) {
        why += std::string(x && *x ? ", and " : "") + "WAYLAND_DISPLAY \"" + wayland +
               "\" names no Wayland compositor that accepts a connection";
        // A display name that is no path is a socket in the runtime folder.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (wayland[0] != '/' && !(runtime && *runtime))
            why += " (XDG_RUNTIME_DIR, where its socket is, is not set)";
    }
    return why;
}

// The Wayland client library prints "error: XDG_RUNTIME_DIR is invalid or not set in the
// environment." on standard error whenever SDL tries Wayland where there is no runtime folder, as
// it does on every start without an X display, before the engine's own message says why no window
// opened (NoDisplayReason names the runtime folder where it matters). That one line is dropped;
// the library's other messages (protocol errors of a real session) are printed as it prints them.
void WaylandMessage(const char* fmt, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, fmt, args);
    if (std::strstr(text, "XDG_RUNTIME_DIR")) return;
    std::fputs(text, stderr);
}

// Sets the filter in the Wayland client library of the process, loaded here when SDL has not
// loaded it yet and kept loaded, so that the filter lasts. Nothing without the library.
void FilterWaylandMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* wayland = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (!wayland) return;
        using SetHandler = void (*)(void (*)(const char*, va_list));
        if (auto set = reinterpret_cast<SetHandler>(dlsym(wayland, "wl_log_set_handler_client")))
            set(&WaylandMessage);
    });
}

// The program's name, from its executable as SDL names the window class after it.
const std::string& ProgramName() {
    static const std::string name = [] {
        char path[4096];
        ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0) return std::string(program_invocation_short_name);
        path[n] = 0;
        const char* slash = std::strrchr(path, '/');
        return std::string(slash ? slash + 1 : path);
    }();
    return name;
}

// What the window shows as its title: the caption, or the program's name for an empty one, so
// that window managers never list an unnamed window.
const char* ShownTitle(const std::string& caption) {
    return caption.empty() ? ProgramName().c_str() : caption.c_str();
}

SDL_Surface* SurfaceFromImage(const IconImage& img) {
    if (img.width <= 0 || img.height <= 0) return nullptr;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, img.width, img.height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return nullptr;
    for (int y = 0; y < img.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
        std::copy_n(img.pixels.data() + static_cast<size_t>(y) * img.width, img.width, row);
    }
    return s;
}

}  // namespace

namespace detail {
std::vector<Window*>& Registry() {
    // Never destroyed: windows owned by other static objects unregister themselves during exit,
    // after function-local statics may already be gone.
    static auto* windows = new std::vector<Window*>;
    return *windows;
}
void SetLastError(std::string text) { lastError = std::move(text); }
}  // namespace detail

bool Initialize() {
    if (initialized) return true;
    // Closing the window is a message for the engine, not a reason for SDL to quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    FilterWaylandMessages();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        lastError = SDL_GetError();
        if (const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER); driver && std::strcmp(driver, "x11") == 0)
            lastError += " (" + NoDisplayReason() + ")";
        return false;
    }
    // With no video driver named, SDL falls back on its offscreen driver when no display can be
    // opened, and a program would run on in a window nobody can see. Only a run that asks for
    // such a driver (SDL_VIDEODRIVER=offscreen, as the tests do) gets one.
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (!(asked && *asked) && IsInvisibleDriver(SDL_GetCurrentVideoDriver())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        lastError = NoDisplayReason();
        return false;
    }
    SDL_StartTextInput();
    initialized = true;
    detail::InstallMessageBoxSink();
    return true;
}

bool IsInitialized() { return initialized; }

void Shutdown() {
    if (!initialized) return;
    auto windows = detail::Registry();
    for (Window* w : windows) w->Destroy();
    ClearMessageQueue();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    initialized = false;
}

std::string LastError() { return lastError; }

// ---- Window --------------------------------------------------------------------------------

std::unique_ptr<Window> Window::Create(const WindowDesc& desc) {
    if (!Initialize()) return nullptr;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    uint32_t flags = SDL_WINDOW_OPENGL;
    if (!(desc.style & WS_VISIBLE)) flags |= SDL_WINDOW_HIDDEN;
    if (!HasBorder(desc.style)) flags |= SDL_WINDOW_BORDERLESS;
    if (desc.style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    int w = std::max(1, desc.width), h = std::max(1, desc.height);
    SDL_Window* sdl = SDL_CreateWindow(ShownTitle(desc.title), desc.x, desc.y, w, h, flags);
    if (!sdl) {
        lastError = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<Window> win(new Window());
    win->sdl = sdl;
    win->sdlId = SDL_GetWindowID(sdl);
    win->proc = desc.proc;
    win->style = desc.style;
    win->title = desc.title;
    win->needsPaint = (desc.style & WS_VISIBLE) != 0;
    detail::Registry().push_back(win.get());
    detail::ApplyCurrentCursor();
    return win;
}

Window::~Window() { Destroy(); }

void Window::Destroy() {
    if (!sdl) return;
    SendMessage(this, WM_DESTROY, 0, 0);
    SDL_DestroyWindow(sdl);
    sdl = nullptr;
    auto& reg = detail::Registry();
    reg.erase(std::remove(reg.begin(), reg.end(), this), reg.end());
    detail::PurgeMessages(this);
}

void Window::SetStyle(uint32_t newStyle) {
    style = newStyle;
    if (!sdl) return;
    SDL_SetWindowBordered(sdl, HasBorder(style) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(sdl, (style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
}

Rect Window::WindowRect() const {
    if (!sdl) return {};
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &w, &h);
    return {x, y, x + w, y + h};
}

Rect Window::ClientRect() const {
    if (!sdl) return {};
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    return {0, 0, w, h};
}

Point Window::ClientToScreen(Point p) const {
    Rect r = WindowRect();
    return {r.left + p.x, r.top + p.y};
}

void Window::SetPos(InsertAfter insertAfter, int x, int y, int width, int height, uint32_t flags) {
    if (!sdl) return;
    if (!(flags & SWP_NOSIZE)) SDL_SetWindowSize(sdl, std::max(1, width), std::max(1, height));
    if (!(flags & SWP_NOMOVE)) SDL_SetWindowPosition(sdl, x, y);
    if (!(flags & SWP_NOZORDER)) {
        switch (insertAfter) {
            case InsertAfter::Topmost:
                SDL_SetWindowAlwaysOnTop(sdl, SDL_TRUE);
                break;
            case InsertAfter::NoTopmost:
                SDL_SetWindowAlwaysOnTop(sdl, SDL_FALSE);
                break;
            case InsertAfter::Top:
                if (!(flags & SWP_NOACTIVATE) && IsVisible()) SDL_RaiseWindow(sdl);
                break;
            case InsertAfter::Bottom:
                LowerToBottom(sdl);
                break;
        }
    }
    if (flags & SWP_SHOWWINDOW) SDL_ShowWindow(sdl);
    if (flags & SWP_HIDEWINDOW) SDL_HideWindow(sdl);
    if (!(flags & SWP_NOREDRAW)) Invalidate();
}

bool Window::Show(int cmd) {
    if (!sdl) return false;
    bool was = IsVisible();
    switch (cmd) {
        case SW_HIDE:
            SDL_HideWindow(sdl);
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            SDL_ShowWindow(sdl);
            SDL_RestoreWindow(sdl);
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
        case SW_FORCEMINIMIZE:
            SDL_ShowWindow(sdl);
            SDL_MinimizeWindow(sdl);
            break;
        case SW_SHOWMAXIMIZED:
            SDL_ShowWindow(sdl);
            SDL_MaximizeWindow(sdl);
            break;
        default:
            SDL_ShowWindow(sdl);
            break;  // SW_SHOW, SW_SHOWNA, SW_SHOWNOACTIVATE
    }
    if (cmd != SW_HIDE) Invalidate();
    return was;
}

bool Window::IsVisible() const { return sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN); }
bool Window::IsMinimized() const { return sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MINIMIZED); }
bool Window::IsMaximized() const { return sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MAXIMIZED); }

void Window::SetTitle(std::string_view text) {
    title = std::string(text);
    if (sdl) SDL_SetWindowTitle(sdl, ShownTitle(title));
}

void Window::SetIcon(std::shared_ptr<const Icon> newIcon) {
    icon = std::move(newIcon);
    if (!sdl || !icon) return;
    if (SDL_Surface* s = SurfaceFromImage(icon->Image())) {
        SDL_SetWindowIcon(sdl, s);
        SDL_FreeSurface(s);
    }
}

void Window::Update() {
    if (needsPaint && sdl) {
        needsPaint = false;
        SendMessage(this, WM_PAINT, 0, 0);
    }
}

bool Window::HasFocus() const { return sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_INPUT_FOCUS); }

void Window::SetFocus() {
    if (sdl && IsVisible()) SDL_SetWindowInputFocus(sdl);
}

Window* FindWindowByTitle(std::string_view title) {
    for (Window* w : detail::Registry())
        if (w->Title() == title) return w;
    return nullptr;
}

Window* WindowFromSdlId(uint32_t id) {
    auto& reg = detail::Registry();
    if (reg.empty()) return nullptr;
    if (id == 0) return reg.front();
    for (Window* w : reg)
        if (w->SdlId() == id) return w;
    return nullptr;
}

// ---- Screen --------------------------------------------------------------------------------

namespace {
SDL_DisplayMode Desktop() {
    SDL_DisplayMode mode{};
    if (!initialized || SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        mode.w = 1024;
        mode.h = 768;
    }
    return mode;
}
}  // namespace

int ScreenWidth() { return Desktop().w; }
int ScreenHeight() { return Desktop().h; }

Rect WorkArea() {
    SDL_Rect r{0, 0, 0, 0};
    if (initialized && SDL_GetDisplayUsableBounds(0, &r) == 0 && r.w > 0 && r.h > 0)
        return {r.x, r.y, r.x + r.w, r.y + r.h};
    return {0, 0, ScreenWidth(), ScreenHeight()};
}

// ---- Clipboard -----------------------------------------------------------------------------

bool SetClipboardText(std::string_view text) {
    if (!Initialize()) return false;
    std::string copy(text);
    return SDL_SetClipboardText(copy.c_str()) == 0;
}

std::optional<std::string> GetClipboardText() {
    if (!Initialize() || !SDL_HasClipboardText()) return std::nullopt;
    char* t = SDL_GetClipboardText();
    if (!t) return std::nullopt;
    std::string s(t);
    SDL_free(t);
    return s;
}

}  // namespace korvo::window
