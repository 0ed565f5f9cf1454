// The window service: SDL2 windows with the styles, placement, show states, title, icon and
// painting the engine expects of a window, cursors from .cur files, the cursor show counter,
// screen size and work area, clipboard text, and a message queue that turns SDL events into the
// window messages of messages.h. Only this layer touches SDL for windows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/messages.h"

struct SDL_Window;
union SDL_Event;

namespace korvo::window {

using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

class Window;
using WindowProc = LResult (*)(Window* window, uint32_t message, WParam wParam, LParam lParam);

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};
struct Point {
    int x = 0, y = 0;
};

// Packs two 16-bit values the way message parameters carry them (low word first).
constexpr LParam MakeLParam(int low, int high) {
    return static_cast<LParam>(static_cast<uint32_t>((static_cast<uint32_t>(high) & 0xFFFF) << 16) |
                               (static_cast<uint32_t>(low) & 0xFFFF));
}
constexpr int LowWord(uintptr_t v) { return static_cast<int>(v & 0xFFFF); }
constexpr int HighWord(uintptr_t v) { return static_cast<int>((v >> 16) & 0xFFFF); }
// Signed coordinates of a mouse message (they are negative left of or above the client area).
constexpr int SignedLowWord(uintptr_t v) { return static_cast<int16_t>(v & 0xFFFF); }
constexpr int SignedHighWord(uintptr_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }

// ---- Service -------------------------------------------------------------------------------
// Starts SDL video and events (once) and, in an interactive session, makes message boxes real
// SDL boxes. False when SDL cannot start, or when no display can be opened and only a driver
// that shows nothing (offscreen, dummy) would start without SDL_VIDEODRIVER naming it;
// LastError() tells why.
bool Initialize();
bool IsInitialized();
// Destroys every window and stops SDL video.
void Shutdown();
std::string LastError();

// ---- Windows -------------------------------------------------------------------------------
struct WindowDesc {
    std::string title;
    uint32_t style = WS_OVERLAPPEDWINDOW;  // WS_VISIBLE shows the window at once
    int x = 0, y = 0, width = 640, height = 480;
    WindowProc proc = nullptr;  // null: DefWindowProc
};

class Icon;

// NOTE: the window's outer rectangle is its client area. The window manager's frame lies
// outside it, so that sizes set through SetPos are exactly the client sizes that come back.
class Window {
  public:
    // Creates an OpenGL-capable window (3.3 core attributes, double buffered, no depth buffer);
    // null when SDL cannot make one (LastError()).
    static std::unique_ptr<Window> Create(const WindowDesc& desc);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Window* SdlHandle() const { return sdl; }
    uint32_t SdlId() const { return sdlId; }

    WindowProc Proc() const { return proc; }
    void SetProc(WindowProc p) { proc = p; }

    // Style bits: a caption or a non-popup style gives a border, WS_THICKFRAME a resizable one.
    uint32_t Style() const { return style; }
    void SetStyle(uint32_t newStyle);

    Rect WindowRect() const;  // screen coordinates
    Rect ClientRect() const;  // (0, 0, width, height)
    Point ClientToScreen(Point p) const;
    // Position, size, z-order and visibility with the SWP_ flags.
    void SetPos(InsertAfter insertAfter, int x, int y, int width, int height, uint32_t flags);
    // A show command (SW_...); returns whether the window was visible before.
    bool Show(int showCommand);
    bool IsVisible() const;
    bool IsMinimized() const;
    bool IsMaximized() const;

    // The caption as the program set it. An empty caption shows the program's name instead (the
    // window class is named after the program too).
    void SetTitle(std::string_view text);
    const std::string& Title() const { return title; }

    // The window's icon (as a class icon: kept and given back); null removes nothing on screen.
    void SetIcon(std::shared_ptr<const Icon> icon);
    std::shared_ptr<const Icon> GetIcon() const { return icon; }

    // Painting: an invalid window receives WM_PAINT when its queue is otherwise empty;
    // Update sends it at once.
    void Invalidate() { needsPaint = true; }
    void Validate() { needsPaint = false; }
    bool NeedsPaint() const { return needsPaint; }
    void Update();

    bool HasFocus() const;
    void SetFocus();

    // Destroys the window as DestroyWindow does: sends WM_DESTROY, then closes it on screen. The
    // object stays valid (and inert) until its owner deletes it.
    void Destroy();
    bool IsDestroyed() const { return sdl == nullptr; }

  private:
    Window() = default;
    SDL_Window* sdl = nullptr;
    uint32_t sdlId = 0;
    WindowProc proc = nullptr;
    uint32_t style = 0;
    std::string title;
    std::shared_ptr<const Icon> icon;
    bool needsPaint = false;
};

// The window with this exact title, or null.
Window* FindWindowByTitle(std::string_view title);
// The window SDL knows by this id; id 0 (events made by a program) means the first window.
Window* WindowFromSdlId(uint32_t id);

// ---- Messages ------------------------------------------------------------------------------
struct Message {
    Window* window = nullptr;
    uint32_t message = WM_NULL;
    WParam wParam = 0;
    LParam lParam = 0;
};

// Takes the next message: posted messages first, then the quit request, then new SDL events
// translated into messages, then WM_PAINT for an invalid window. False when nothing is waiting.
bool PeekMessage(Message& out);
// WM_CHAR comes from SDL's text events already, so there is nothing to translate here; kept so
// pumps read as they always have.
inline void TranslateMessage(const Message&) {}
LResult DispatchMessage(const Message& message);
LResult SendMessage(Window* window, uint32_t message, WParam wParam, LParam lParam);
bool PostMessage(Window* window, uint32_t message, WParam wParam, LParam lParam);
// WM_QUIT (wParam = exitCode) comes once every posted message has been taken.
void PostQuitMessage(int exitCode);
// Default handling: WM_CLOSE destroys the window, WM_SETTEXT sets its title, WM_PAINT validates.
LResult DefWindowProc(Window* window, uint32_t message, WParam wParam, LParam lParam);
// Drops every queued message and a pending quit (tests, restart).
void ClearMessageQueue();

// Every SDL event the pump takes is shown to the observers first (the input layer watches
// keyboard, mouse and controller events here). Returns an id for RemoveEventObserver.
int AddEventObserver(std::function<void(const SDL_Event&)> observer);
void RemoveEventObserver(int id);

// ---- Keys ----------------------------------------------------------------------------------
struct KeyCode {
    uint8_t virtualKey = 0;  // VK_ code; 0 when the key has none
    uint8_t scanCode = 0;    // set-1 scan code (the keyboard-device codes without the 0x80 bit)
    bool extended = false;   // the E0-prefixed keys (arrows, right Ctrl and Alt, keypad Enter ...)
};
// For an SDL scancode and keycode: letters follow the keyboard layout, every other key its
// position.
KeyCode TranslateKey(int sdlScancode, int sdlKeycode);

// ---- Cursors and icons ---------------------------------------------------------------------
// A decoded icon or cursor picture: ARGB pixels (0xAARRGGBB), top row first.
struct IconImage {
    int width = 0, height = 0;
    int hotX = 0, hotY = 0;
    std::vector<uint32_t> pixels;
};
// Decodes a .cur or .ico file (BMP or PNG entries), choosing the entry closest to the wanted
// size and scaling it to that size when both are non-zero. Bad or truncated data gives nullopt.
std::optional<IconImage> DecodeIconFile(std::span<const uint8_t> data, int wantWidth = 0, int wantHeight = 0);

class Icon {
  public:
    explicit Icon(IconImage image) : img(std::move(image)) {}
    const IconImage& Image() const { return img; }

  private:
    IconImage img;
};
std::shared_ptr<Icon> LoadIconFile(const std::string& path, int width = 0, int height = 0);

enum class SystemCursor { Arrow, Wait };
class Cursor {
  public:
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    // The picture (empty for a system cursor).
    const IconImage& Image() const { return img; }
    bool IsSystem() const { return system; }
    SystemCursor Kind() const { return kind; }
    // The SDL_Cursor behind it; null where the video driver has no cursors (offscreen).
    void* SdlCursor() const { return sdlCursor; }

  private:
    friend std::unique_ptr<Cursor> LoadCursorFile(const std::string&, int, int);
    friend std::unique_ptr<Cursor> LoadSystemCursor(SystemCursor);
    Cursor() = default;
    IconImage img;
    bool system = false;
    SystemCursor kind = SystemCursor::Arrow;
    void* sdlCursor = nullptr;  // SDL_Cursor*, null where the video driver has no cursors
};
// A cursor from a .cur (or .ico) file, null when the file is missing or bad.
std::unique_ptr<Cursor> LoadCursorFile(const std::string& path, int width = 32, int height = 32);
std::unique_ptr<Cursor> LoadSystemCursor(SystemCursor kind);
// Makes the cursor current over the windows; null shows no cursor picture at all.
void SetCursor(const Cursor* cursor);
const Cursor* CurrentCursor();
// The show counter: +1 or -1; the cursor is shown while the count is 0 or more. Returns it.
int ShowCursor(bool show);
int CursorShowCount();
// The pointer position in screen coordinates.
bool SetCursorPos(int x, int y);
Point GetCursorPos();

// ---- Screen --------------------------------------------------------------------------------
int ScreenWidth();
int ScreenHeight();
// The desktop area not taken by panels (the whole screen where the system does not tell).
Rect WorkArea();

// ---- Clipboard -----------------------------------------------------------------------------
bool SetClipboardText(std::string_view text);
// The clipboard's text, or nullopt when it holds none.
std::optional<std::string> GetClipboardText();

}  // namespace korvo::window
