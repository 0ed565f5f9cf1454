// Window commands of the display module: layout, position, size, show states, title, z-order,
// window lookup by title, the render window override, and the host window settings file.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "core/errors.h"
#include "display/display.h"
#include "display/display_internal.h"
#include "platform/os/os.h"

namespace korvo::display {
namespace {

using window::InsertAfter;

// Changes windows mostly by storing a setting in the shared display state and then pushing the
// state to the window through ApplyWindowState. Layout, position and size changes restyle the
// window; show commands skip that and leave its frame and place alone. Because the state persists,
// a later restyle reapplies the title, style, size and show command set before it. Raising,
// lowering and retitling act on a window directly. A small ini reader takes two window titles from
// a settings file named after the host program.
uint32_t StyleForKind(int kind) {
    switch (kind) {
        case 1:
            return window::WS_OVERLAPPEDWINDOW;
        case 2:
            return 0x80CD0000u;
        case 3:
            return 0x80CB0000u;
        case 4:
            return 0x80CE0000u;
        default:
            return window::WS_POPUP;
    }
}

void ApplyShowCommand(int command) {
    State().showCommand = command;
    ApplyWindowState(false, true);
}

void ToBack(window::Window* w) {
    if (w) w->SetPos(InsertAfter::Bottom, 0, 0, 0, 0, window::SWP_NOMOVE | window::SWP_NOSIZE);
}

void ToFront(window::Window* w) {
    if (!w) return;
    w->SetPos(InsertAfter::Top, 0, 0, 0, 0, window::SWP_NOMOVE | window::SWP_NOSIZE);
    w->SetFocus();
}

// Returns a view into the same text, without copying. The casts matter because isspace is
// undefined for negative char values; a carriage return at a line's end is trimmed too.
std::string_view Trim(std::string_view t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    return t;
}

bool SameName(std::string_view a, std::string_view b) {
    // The size test must come first: std::equal reads as many characters from b as a holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The value of `key` in `section` of an ini text, cut to 259 characters as a 260-character
// buffer holds it; empty when absent.
std::string IniValue(std::string_view text, std::string_view section, std::string_view key) {
    bool inSection = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        // With no newline left, end + 1 would wrap to 0 and the loop would read the same text for
        // ever, so the last line is handled apart.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            // A header without a closing bracket matches no section, so the keys under it are
            // skipped until the next header.
            inSection = close != std::string_view::npos && SameName(Trim(line.substr(1, close - 1)), section);
            continue;
        }
        size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos || !SameName(Trim(line.substr(0, eq)), key)) continue;
        std::string_view value = Trim(line.substr(eq + 1));
        // One pair of matching quotes is removed, so "Main" gives Main; the length test keeps a
        // lone quote from counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value.substr(0, 259));
    }
    return {};
}

}  // namespace

void ApplyWindowState(bool restyle, bool redrawAll) {
    DisplayState& s = State();
    CoreData* c = s.core;
    if (!c || c->parentWindow) return;
    window::Window* w = TargetWindow();
    if (!w) return;
    if (restyle) {
        // An empty stored title leaves the window's own title in place.
        if (!s.title.empty()) w->SetTitle(s.title);
        w->SetStyle(s.style);
        w->SetPos(InsertAfter::Top, c->windowX, c->windowY, s.clientWidth + s.borderExtraW,
                  s.clientHeight + s.borderExtraH, window::SWP_SHOWWINDOW);
        // Comes after SetPos, which carries SWP_SHOWWINDOW, so that the stored command decides:
        // moving a window after HideWindow ends with SW_HIDE again.
        w->Show(s.showCommand);
        w->SetIcon(s.applyIcon);
        s.fullScreenWindow = false;
    } else {
        w->Show(s.showCommand);
    }
    if (redrawAll && c->hWnd) c->hWnd->Invalidate();
    w->Invalidate();
    w->Update();
}

void SetWindowLayout(int kind, int caption, int icon) {
    DisplayState& s = State();
    s.style = StyleForKind(kind);
    s.borderExtraW = kind == 1 ? s.measuredBorderW : 0;
    s.borderExtraH = kind == 1 ? s.measuredBorderH : 0;
    // A caption replaces the extras chosen above, whatever the kind: a measured border of 16 gives
    // 14, and one of 1 gives 0, not -1.
    if (caption == 1) {
        s.style |= window::WS_CAPTION;
        // NOTE: the frame lies outside the window rectangle here (a measured border of 0), so
        // the thinner caption frame cannot make the window smaller than its client area.
        s.borderExtraW = std::max(0, s.measuredBorderW - 2);
        s.borderExtraH = std::max(0, s.measuredBorderH - 2);
    }
    s.applyIcon = icon == 1 ? s.savedIcon : nullptr;
    ApplyWindowState(true, true);
}

void SetWindowPosition(int x, int y) {
    DisplayState& s = State();
    if (s.core) {
        s.core->windowX = x;
        s.core->windowY = y;
    }
    ApplyWindowState(true, true);
}

void SetWindowSize(int width, int height) {
    DisplayState& s = State();
    s.clientWidth = width;
    s.clientHeight = height;
    ApplyWindowState(true, true);
}

void HideWindow() { ApplyShowCommand(window::SW_HIDE); }
void ShowDisplayWindow() { ApplyShowCommand(window::SW_SHOW); }
void MinimizeWindow() { ApplyShowCommand(window::SW_MINIMIZE); }
void MinimizeWindowTwin() { MinimizeWindow(); }
void MaximizeWindow() { ApplyShowCommand(window::SW_MAXIMIZE); }
void MaximizeWindowTwin() { MaximizeWindow(); }
void RestoreWindow() { ApplyShowCommand(window::SW_SHOWNORMAL); }

void SetWindowTitle(const char* text) {
    DisplayState& s = State();
    // Null gives an empty title; longer text is cut to 255 characters.
    s.title.assign(text ? text : "", text ? strnlen(text, 255) : 0);
    if (window::Window* w = TargetWindow()) w->SetTitle(s.title);
}

int WindowExists(const char* title) { return title && window::FindWindowByTitle(title) ? 1 : 0; }

void WindowToBack() { ToBack(TargetWindow()); }
void WindowToFront() { ToFront(TargetWindow()); }
void NamedWindowToBack(const char* title) {
    if (title) ToBack(window::FindWindowByTitle(title));
}
void NamedWindowToFront(const char* title) {
    if (title) ToFront(window::FindWindowByTitle(title));
}

void OverrideHWND(window::Window* w) {
    if (!w) {
        ShowRuntimeErrorMessage("Invalid window handle passed to OverrideHWND");
        return;
    }
    // The pointer is stored as given, so the window must stay alive while it is in use.
    State().displayWindow = w;
}

void ReadHostSettings(const char* hostPath) {
    DisplayState& s = State();
    if (!hostPath) return;
    std::string path(hostPath);
    if (path.size() <= 4) return;
    // The last four characters are taken as the extension: game.exe becomes game.ini. A path of
    // four characters or fewer has returned above with the titles unchanged.
    path.replace(path.size() - 4, 4, ".ini");
    std::optional<std::vector<uint8_t>> bytes = os::ReadWholeFile(os::ResolvePath(path));
    std::string_view text;
    // A file that cannot be read leaves the text empty, which sets both titles to empty.
    if (bytes) text = std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    s.hostMainTitle = IniValue(text, "External", "Main Window");
    s.hostChildTitle = IniValue(text, "External", "Child Window");
    // NOTE: the child window named here would become the render window, but windows on this
    // platform have no child windows to search, so the engine always renders into its own.
}

}  // namespace korvo::display
