// The message queue: SDL events become the window messages the engine's window procedure
// handles, posted in arrival order; posted messages, the quit request and paints come out in
// the order a window procedure expects. Event observers see every SDL event first.
#include <SDL2/SDL.h>

#include <cmath>
#include <deque>

#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace korvo::window {
namespace {

// Messages wait here oldest first: the translators and PostMessage append through Post,
// PeekMessage takes from the front. Entries hold bare Window pointers, so a window must be purged
// from the queue before its object goes away, which Window::Destroy does.
std::deque<Message> posted;
// A flag beside the queue rather than an entry in it, so that WM_QUIT can be held back until the
// posted messages are gone.
bool quitPending = false;
int quitCode = 0;

struct Observer {
    int id;
    std::function<void(const SDL_Event&)> fn;
};
std::vector<Observer> observers;
int nextObserverId = 1;

// Motion events replace the whole set with SDL's own state, button events change one bit, and
// wheel events only read it.
uint32_t mouseButtonFlags = 0;  // MK_ button bits as the button events left them

// A null window drops the message, so callers may pass the result of a failed lookup straight in.
void Post(Window* w, uint32_t msg, WParam wp, LParam lp) {
    if (w) posted.push_back({w, msg, wp, lp});
}

WParam ModifierFlags(uint16_t mod) {
    WParam f = 0;
    if (mod & KMOD_SHIFT) f |= MK_SHIFT;
    if (mod & KMOD_CTRL) f |= MK_CONTROL;
    return f;
}

uint32_t ButtonFlag(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return MK_LBUTTON;
        case SDL_BUTTON_RIGHT:
            return MK_RBUTTON;
        case SDL_BUTTON_MIDDLE:
            return MK_MBUTTON;
        case SDL_BUTTON_X1:
            return MK_XBUTTON1;
        case SDL_BUTTON_X2:
            return MK_XBUTTON2;
        default:
            return 0;
    }
}

// SDL's state mask has its own bit layout, so each button is mapped by name and not copied across.
uint32_t FlagsFromSdlState(uint32_t state) {
    uint32_t f = 0;
    if (state & SDL_BUTTON_LMASK) f |= MK_LBUTTON;
    if (state & SDL_BUTTON_RMASK) f |= MK_RBUTTON;
    if (state & SDL_BUTTON_MMASK) f |= MK_MBUTTON;
    if (state & SDL_BUTTON_X1MASK) f |= MK_XBUTTON1;
    if (state & SDL_BUTTON_X2MASK) f |= MK_XBUTTON2;
    return f;
}

// Builds the lParam bit by bit: repeat count 1 in the low word, scan code from bit 16, extended
// key at 24, Alt at 29, previously down at 30, being released at 31. Scan code 0x1E gives
// 0x001E0001 on a first press, 0x401E0001 on a repeat and 0xC01E0001 on release.
void TranslateKeyEvent(const SDL_KeyboardEvent& e) {
    Window* w = WindowFromSdlId(e.windowID);
    KeyCode k = TranslateKey(e.keysym.scancode, e.keysym.sym);
    if (!w || k.virtualKey == 0) return;
    bool down = e.type == SDL_KEYDOWN;
    uint16_t mod = e.keysym.mod;
    bool ctrl = (mod & KMOD_CTRL) != 0;
    bool alt = (mod & KMOD_ALT) != 0 && !ctrl;  // Ctrl+Alt is AltGr: ordinary typing
    // F10 (VK_F1 + 9) is a system key even without Alt, yet it does not set the Alt bit below. The
    // Alt key itself counts whatever the event's modifier state says.
    bool sys = alt || k.virtualKey == VK_MENU || k.virtualKey == VK_F1 + 9;
    uint32_t lp = 1u | (static_cast<uint32_t>(k.scanCode) << 16);
    if (k.extended) lp |= 1u << 24;
    if (alt || k.virtualKey == VK_MENU) lp |= 1u << 29;
    if (down) {
        if (e.repeat) lp |= 1u << 30;
    } else {
        lp |= (1u << 30) | (1u << 31);
    }
    uint32_t msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    // Going through int32_t carries bit 31 into the upper half of a 64-bit LParam, so a release
    // reads as negative there, too.
    Post(w, msg, k.virtualKey, static_cast<LParam>(static_cast<int32_t>(lp)));
    if (!down || sys) return;
    // SDL has no text event for the control characters; they follow their key as WM_CHAR.
    int ch = 0;
    switch (k.virtualKey) {
        case VK_BACK:
            ch = ctrl ? 127 : 8;
            break;
        case VK_TAB:
            // Zero means that no character follows the key.
            ch = ctrl ? 0 : 9;
            break;
        case VK_RETURN:
            ch = ctrl ? 10 : 13;
            break;
        case VK_ESCAPE:
            ch = 27;
            break;
        default:
            // Ctrl+A gives 1 and Ctrl+Z gives 26.
            if (ctrl && k.virtualKey >= 'A' && k.virtualKey <= 'Z') ch = k.virtualKey - 'A' + 1;
            break;
    }
    // The mask keeps the repeat count, scan code and extended bit and clears the Alt and key-state
    // bits.
    if (ch) Post(w, WM_CHAR, static_cast<WParam>(ch), static_cast<LParam>(lp & 0x01FFFFFF));
}

void TranslateText(const SDL_TextInputEvent& e) {
    Window* w = WindowFromSdlId(e.windowID);
    if (!w) return;
    bool alt = (SDL_GetModState() & KMOD_ALT) && !(SDL_GetModState() & KMOD_CTRL);
    // UTF-8 to the single-byte characters a window procedure takes: Latin-1, '?' for the rest.
    const auto* s = reinterpret_cast<const unsigned char*>(e.text);
    size_t n = SDL_strlen(e.text);
    for (size_t i = 0; i < n;) {
        uint32_t cp = s[i];
        // The lead byte's top bits tell the sequence length; a byte that matches no lead pattern
        // is taken as one character.
        size_t len = cp < 0x80 ? 1 : (cp >> 5) == 6 ? 2 : (cp >> 4) == 14 ? 3 : (cp >> 3) == 30 ? 4 : 1;
        if (len > 1) {
            // A sequence cut off by the end of the text is dropped, which keeps the inner loop
            // within the n bytes.
            if (i + len > n) break;
            // Strips the length bits from the lead byte. For C3 A9, C3 & 1F is 3, and (3 << 6) |
            // 29 gives E9, which is posted as it is; E2 82 AC gives 20AC, above 255, and becomes
            // '?'.
            cp &= 0x3F >> (len - 1);
            for (size_t j = 1; j < len; ++j) cp = (cp << 6) | (s[i + j] & 0x3F);
        }
        i += len;
        // Control characters come from TranslateKeyEvent; letting them through here as well could
        // deliver them twice.
        if (cp < 32 || cp == 127) continue;
        Post(w, alt ? WM_SYSCHAR : WM_CHAR, cp < 256 ? cp : '?', 1);
    }
}

void TranslateWindowEvent(const SDL_WindowEvent& e) {
    Window* w = WindowFromSdlId(e.windowID);
    if (!w) return;
    Rect c = w->ClientRect();
    switch (e.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            // Only marks the window, so several exposures before the next paint end in a single
            // WM_PAINT.
            w->Invalidate();
            break;
        case SDL_WINDOWEVENT_MOVED:
            Post(w, WM_MOVE, 0, MakeLParam(e.data1, e.data2));
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            Post(w, WM_SIZE, w->IsMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED, MakeLParam(e.data1, e.data2));
            w->Invalidate();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            Post(w, WM_SIZE, SIZE_MINIMIZED, 0);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            // The maximized and restored events carry no size, so the current client size is sent
            // instead.
            Post(w, WM_SIZE, SIZE_MAXIMIZED, MakeLParam(c.right, c.bottom));
            break;
        case SDL_WINDOWEVENT_RESTORED:
            Post(w, WM_SIZE, SIZE_RESTORED, MakeLParam(c.right, c.bottom));
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            Post(w, WM_ACTIVATE, WA_ACTIVE, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            Post(w, WM_ACTIVATE, WA_INACTIVE, 0);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            Post(w, WM_CLOSE, 0, 0);
            break;
        default:
            break;
    }
}

void Translate(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:  // a signal or the session ending: ask the first window to close
            Post(WindowFromSdlId(0), WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT:
            TranslateWindowEvent(e.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            TranslateKeyEvent(e.key);
            break;
        case SDL_TEXTINPUT:
            TranslateText(e.text);
            break;
        case SDL_MOUSEMOTION: {
            Window* w = WindowFromSdlId(e.motion.windowID);
            mouseButtonFlags = FlagsFromSdlState(e.motion.state);
            Post(w, WM_MOUSEMOVE, mouseButtonFlags | ModifierFlags(SDL_GetModState()),
                 MakeLParam(e.motion.x, e.motion.y));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            Window* w = WindowFromSdlId(e.button.windowID);
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            uint32_t flag = ButtonFlag(e.button.button);
            // Buttons beyond the five known ones produce no message and leave the flags alone.
            if (!flag) break;
            // Updated before posting: a press message includes its own button, a release message
            // no longer does.
            mouseButtonFlags = down ? (mouseButtonFlags | flag) : (mouseButtonFlags & ~flag);
            uint32_t msg = 0;
            WParam extra = 0;
            switch (e.button.button) {
                case SDL_BUTTON_LEFT:
                    msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
                    break;
                case SDL_BUTTON_RIGHT:
                    msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
                    break;
                case SDL_BUTTON_MIDDLE:
                    msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
                    break;
                default:
                    msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
                    // The high word tells which X button it was, 1 or 2, since both share one
                    // message.
                    extra = static_cast<WParam>(e.button.button == SDL_BUTTON_X1 ? 1 : 2) << 16;
                    break;
            }
            Post(w, msg, mouseButtonFlags | ModifierFlags(SDL_GetModState()) | extra,
                 MakeLParam(e.button.x, e.button.y));
            break;
        }
        case SDL_MOUSEWHEEL: {
            Window* w = WindowFromSdlId(e.wheel.windowID);
            float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            // Wheel messages carry screen coordinates, unlike the other mouse messages, which
            // carry the event's window coordinates.
            Point p = GetCursorPos();
            WParam flags = mouseButtonFlags | ModifierFlags(SDL_GetModState());
            if (e.wheel.preciseY != 0) {
                // One full notch gives WHEEL_DELTA and finer devices give fractions of it. The
                // delta is cut to 16 bits before the shift, so that a negative one (-120 becomes
                // 0xFF88) sets no bits above the high word.
                int delta = static_cast<int>(std::lround(e.wheel.preciseY * sign * WHEEL_DELTA));
                Post(w, WM_MOUSEWHEEL, flags | (static_cast<WParam>(delta & 0xFFFF) << 16),
                     MakeLParam(p.x, p.y));
            }
            if (e.wheel.preciseX != 0) {
                int delta = static_cast<int>(std::lround(e.wheel.preciseX * sign * WHEEL_DELTA));
                Post(w, WM_MOUSEHWHEEL, flags | (static_cast<WParam>(delta & 0xFFFF) << 16),
                     MakeLParam(p.x, p.y));
            }
            break;
        }
        default:
            break;
    }
}

bool TakePosted(Message& out) {
    if (posted.empty()) return false;
    out = posted.front();
    posted.pop_front();
    return true;
}

}  // namespace

namespace detail {
// Window::Destroy calls this after WM_DESTROY has been handled, so messages posted by that handler
// go as well.
void PurgeMessages(Window* w) {
    std::erase_if(posted, [w](const Message& m) { return m.window == w; });
}
}  // namespace detail

bool PeekMessage(Message& out) {
    if (TakePosted(out)) return true;
    if (quitPending) {
        // Cleared on delivery, so one request yields one WM_QUIT.
        quitPending = false;
        out = {nullptr, WM_QUIT, static_cast<WParam>(quitCode), 0};
        return true;
    }
    if (IsInitialized()) {
        SDL_Event e;
        // Drains SDL completely before returning anything; one event may become no message, one or
        // several, and the rest wait in the queue for later calls.
        while (SDL_PollEvent(&e)) {
            // The copy is made per event: an observer added during a callback first sees the next
            // event, and one removed meanwhile still gets this one.
            auto current = observers;  // an observer may add or remove observers
            for (auto& o : current) o.fn(e);
            Translate(e);
        }
    }
    if (TakePosted(out)) return true;
    for (Window* w : detail::Registry()) {
        if (w->NeedsPaint() && !w->IsDestroyed()) {
            // Validated before the message is handed out, or the same window would be returned on
            // every call. An Invalidate from the paint handler then asks for another WM_PAINT.
            w->Validate();
            out = {w, WM_PAINT, 0, 0};
            return true;
        }
    }
    return false;
}

// WM_QUIT has no window, so dispatching it does nothing and returns 0; the pump has to recognise
// it itself.
LResult DispatchMessage(const Message& m) { return SendMessage(m.window, m.message, m.wParam, m.lParam); }

// Calls the procedure directly, ahead of whatever is still queued.
LResult SendMessage(Window* w, uint32_t msg, WParam wp, LParam lp) {
    if (!w) return 0;
    if (w->Proc()) return w->Proc()(w, msg, wp, lp);
    return DefWindowProc(w, msg, wp, lp);
}

bool PostMessage(Window* w, uint32_t msg, WParam wp, LParam lp) {
    // Destroy has already purged the queue, so a later post would leave a pointer that nothing
    // removes.
    if (!w || w->IsDestroyed()) return false;
    Post(w, msg, wp, lp);
    return true;
}

// A second call before delivery replaces the exit code and adds no second WM_QUIT.
void PostQuitMessage(int exitCode) {
    quitPending = true;
    quitCode = exitCode;
}

LResult DefWindowProc(Window* w, uint32_t msg, WParam, LParam lp) {
    if (!w) return 0;
    switch (msg) {
        case WM_CLOSE:
            w->Destroy();
            return 0;
        case WM_SETTEXT:
            // The lParam is a pointer to text, so with PostMessage the text must live until the
            // message is dispatched.
            w->SetTitle(lp ? reinterpret_cast<const char*>(lp) : "");
            return 1;
        case WM_PAINT:
            w->Validate();
            return 0;
        default:
            return 0;
    }
}

// Observers, button flags and the windows' paint flags stay. Shutdown calls this after destroying
// the windows, which also drops a quit requested from a WM_DESTROY handler.
void ClearMessageQueue() {
    posted.clear();
    quitPending = false;
    quitCode = 0;
}

int AddEventObserver(std::function<void(const SDL_Event&)> observer) {
    int id = nextObserverId++;
    observers.push_back({id, std::move(observer)});
    return id;
}

// An id that is not registered changes nothing.
void RemoveEventObserver(int id) {
    std::erase_if(observers, [id](const Observer& o) { return o.id == id; });
}

}  // namespace korvo::window
