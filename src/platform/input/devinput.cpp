// The keyboard and mouse state kept from SDL events, input scripts and recording, the joystick's
// axis ranges and the backend in use. Everything here runs on the main thread.
#include <SDL2/SDL.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>

#include "platform/input/input.h"
#include "platform/os/os.h"

namespace korvo::devinput {
namespace {

// How far a key's last press has been seen. A key released before any keyboard read saw it down
// (a tap) stays down for the reads of the frame it happened in; when none read the keyboard in
// that frame, for those of the next; then it is up. So a tap within one long frame still counts,
// and a tap nobody read does not wait for a read, however late.
enum class Tap : uint8_t {
    None,        // nothing pending
    Unread,      // pressed since the last read, still down
    HeldUnread,  // pressed and released since the last read, held down
    HeldLate,    // as HeldUnread, a frame later: released at the next frame, read or not
    HeldRead,    // held down and read: released at the next frame
};

struct State {
    // Each byte is 0x80 or 0. A byte may stay 0x80 after the key's release; taps[] under the same
    // index tells when it may drop.
    uint8_t keys[KeyCount] = {};
    Tap taps[KeyCount] = {};
    MouseState mouse;  // movement gathered since the last read; buttons as they are now
    bool focused = true;
    // Taken from incoming window events and stamped on the events a script produces.
    uint32_t windowId = 0;
    uint32_t targetId = 0;

    uint32_t frame = 0;
    // The running script.
    std::vector<ScriptEvent> script;
    // Index of the first event not yet applied. At the end it equals script.size(), but the script
    // itself stays loaded until StopScript, and so does its hold on the focus.
    size_t scriptNext = 0;
    ScriptClock scriptClock = ScriptClock::Frames;
    uint32_t scriptStartFrame = 0;
    uint32_t scriptStartMs = 0;
    // Set while ApplyDueScriptEvents hands out events. It keeps them out of the recording, lets
    // scripted focus changes through and stops a nested call from applying events again.
    bool applyingScript = false;
    std::function<void(const SDL_Event&)> scriptObserver;

    bool recording = false;
    std::vector<ScriptEvent> recorded;
};

State& S() {
    static State state;
    return state;
}

std::unique_ptr<Backend>& BackendSlot() {
    static std::unique_ptr<Backend> backend;
    return backend;
}

void Record(ScriptAction action, int32_t a, int32_t b = 0) {
    State& s = S();
    // The stamp is the running frame count, not the time since StartRecording.
    if (s.recording && !s.applyingScript) s.recorded.push_back({s.frame, action, a, b});
}

int ButtonIndex(uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        case SDL_BUTTON_X1:
            return 3;
        default:
            // HandleSdlEvent drops buttons that give -1; they reach neither the state nor the
            // recording.
            return -1;
    }
}

// The inverse of ButtonIndex. The index must be 0..3, which ToSdlEvent checks before calling.
uint8_t SdlButton(int index) {
    static constexpr uint8_t buttons[4] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE,
                                           SDL_BUTTON_X1};
    return buttons[index];
}

void ReleaseEverything() {
    State& s = S();
    std::memset(s.keys, 0, sizeof s.keys);
    std::fill(std::begin(s.taps), std::end(s.taps), Tap::None);
    // This also discards movement gathered but not yet read, so it cannot show up as a jump after
    // a focus change.
    s.mouse = MouseState{};
}

// The SDL event a script event stands for; false when it stands for none (an unknown key).
bool ToSdlEvent(const ScriptEvent& e, SDL_Event* out) {
    // Fields not set below stay 0. In particular key.repeat is 0, so a scripted key press counts
    // as a fresh one in HandleSdlEvent.
    std::memset(out, 0, sizeof *out);
    State& s = S();
    switch (e.action) {
        case ScriptAction::KeyDown:
        case ScriptAction::KeyUp: {
            // Checked before the cast to uint8_t, which would otherwise turn key 300 into key 44.
            if (e.a < 0 || e.a >= KeyCount) return false;
            int sc = SdlScancodeFromKey(static_cast<uint8_t>(e.a));
            if (sc == 0) return false;
            bool down = e.action == ScriptAction::KeyDown;
            out->type = down ? SDL_KEYDOWN : SDL_KEYUP;
            out->key.windowID = s.windowId;
            out->key.state = down ? SDL_PRESSED : SDL_RELEASED;
            out->key.keysym.scancode = static_cast<SDL_Scancode>(sc);
            out->key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(sc));
            return true;
        }
        case ScriptAction::MouseMove:
            out->type = SDL_MOUSEMOTION;
            out->motion.windowID = s.windowId;
            out->motion.xrel = e.a;
            out->motion.yrel = e.b;
            return true;
        case ScriptAction::MouseWheel:
            out->type = SDL_MOUSEWHEEL;
            out->wheel.windowID = s.windowId;
            out->wheel.y = e.a;
            // Recorded notches already have a flipped wheel undone, so the replay must not be
            // turned round again.
            out->wheel.direction = SDL_MOUSEWHEEL_NORMAL;
            return true;
        case ScriptAction::ButtonDown:
        case ScriptAction::ButtonUp: {
            if (e.a < 0 || e.a > 3) return false;
            bool down = e.action == ScriptAction::ButtonDown;
            out->type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            out->button.windowID = s.windowId;
            out->button.button = SdlButton(e.a);
            out->button.state = down ? SDL_PRESSED : SDL_RELEASED;
            out->button.clicks = 1;
            return true;
        }
        case ScriptAction::Focus:
            out->type = SDL_WINDOWEVENT;
            out->window.windowID = s.windowId;
            out->window.event = e.a ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
            return true;
    }
    return false;
}

uint32_t ScriptNow() {
    State& s = S();
    // Both are unsigned 32-bit counts, so the difference stays right even if the frame counter
    // wraps. A script started at frame 100 is at time 30 in frame 130.
    if (s.scriptClock == ScriptClock::Frames) return s.frame - s.scriptStartFrame;
    return os::Milliseconds() - s.scriptStartMs;
}

struct ActionName {
    ScriptAction action;
    const char* name;
    int operands;
};
// Shared by ParseScript and FormatScript, so that written text reads back. `operands` sets how
// many numbers follow the name.
constexpr ActionName ActionNames[] = {
    {ScriptAction::KeyDown, "down", 1},     {ScriptAction::KeyUp, "up", 1},
    {ScriptAction::MouseMove, "move", 2},   {ScriptAction::MouseWheel, "wheel", 1},
    {ScriptAction::ButtonDown, "press", 1}, {ScriptAction::ButtonUp, "release", 1},
    {ScriptAction::Focus, "focus", 1},
};

template <typename T>
bool ParseNumber(std::string_view word, T* value) {
    auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), *value);
    // The whole word must be used up: "12x" stops at the x and fails. Values too large for the
    // type fail as well, and so does "-1" for an unsigned time.
    return ec == std::errc() && p == word.data() + word.size();
}

}  // namespace

// ---- Event feed ----------------------------------------------------------------------------------

void HandleSdlEvent(const SDL_Event& event) {
    State& s = S();
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            uint8_t key = KeyFromSdlScancode(event.key.keysym.scancode);
            if (key == 0) return;
            bool down = event.type == SDL_KEYDOWN;
            Tap& tap = s.taps[key];
            if (down) {
                s.keys[key] = 0x80;
                // Auto-repeat must not mark the key unread again. If it did, releasing a long-held
                // key that reads have already seen would be held back like a tap.
                if (!event.key.repeat) tap = Tap::Unread;
            } else if (tap == Tap::Unread) {
                // No read has seen the press yet, so the byte stays 0x80 and AdvanceFrame clears
                // it later.
                tap = Tap::HeldUnread;
            } else if (tap == Tap::None) {
                // A read has seen the key down, so it can go up at once. In the held states the
                // release is already pending and AdvanceFrame finishes it.
                s.keys[key] = 0;
            }
            // Recorded as it arrived, even when the key byte is being held, so a replay goes
            // through the same tap handling again.
            if (!event.key.repeat) Record(down ? ScriptAction::KeyDown : ScriptAction::KeyUp, key);
            break;
        }
        case SDL_MOUSEMOTION:
            s.mouse.x += event.motion.xrel;
            s.mouse.y += event.motion.yrel;
            Record(ScriptAction::MouseMove, event.motion.xrel, event.motion.yrel);
            break;
        case SDL_MOUSEWHEEL: {
            int32_t notches = event.wheel.y;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            s.mouse.z += notches * WheelStep;
            Record(ScriptAction::MouseWheel, notches);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int b = ButtonIndex(event.button.button);
            if (b < 0) return;
            bool down = event.type == SDL_MOUSEBUTTONDOWN;
            // Buttons follow the event at once; they have no counterpart to the keys' tap states.
            s.mouse.buttons[b] = down ? 0x80 : 0;
            Record(down ? ScriptAction::ButtonDown : ScriptAction::ButtonUp, b);
            break;
        }
        case SDL_WINDOWEVENT:
            // Done before the script check below, so the window id is kept up to date even when
            // the focus change itself is ignored.
            if (event.window.windowID) s.windowId = event.window.windowID;
            // While a script plays, it alone decides the focus: a run stays the same whatever the
            // desktop does with the window.
            if (!s.script.empty() && !s.applyingScript) break;
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                SetWindowFocus(true);
                Record(ScriptAction::Focus, 1);
            } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                SetWindowFocus(false);
                Record(ScriptAction::Focus, 0);
            }
            break;
        default:
            break;
    }
}

void SetWindowFocus(bool focused) {
    State& s = S();
    // A repeated notice of the same focus must not drop keys that are down.
    if (s.focused == focused) return;
    s.focused = focused;
    // Keys and buttons released while another window had the focus never reach us: start clean.
    ReleaseEverything();
}

bool HasWindowFocus() { return S().focused; }

void SetTargetWindowId(uint32_t sdlWindowId) { S().targetId = sdlWindowId; }

uint32_t TargetWindowId() {
    State& s = S();
    return s.targetId ? s.targetId : s.windowId;
}

// ---- Keyboard and mouse --------------------------------------------------------------------------

bool ReadKeyboard(uint8_t keys[KeyCount]) {
    // Due events come before the focus test, because one of them may change the focus this read
    // depends on.
    ApplyDueScriptEvents();
    State& s = S();
    if (!s.focused) return false;
    std::memcpy(keys, s.keys, KeyCount);
    for (Tap& tap : s.taps) {
        // The key is still physically down and now seen, so its release needs no holding back. A
        // held tap moves to HeldRead instead and stays down for further reads in this frame.
        if (tap == Tap::Unread)
            tap = Tap::None;
        else if (tap == Tap::HeldUnread || tap == Tap::HeldLate)
            tap = Tap::HeldRead;
    }
    return true;
}

bool ReadMouse(MouseState* state) {
    ApplyDueScriptEvents();
    State& s = S();
    if (!s.focused) return false;
    *state = s.mouse;
    // Movement is handed out once, while the buttons keep their state for the next read.
    s.mouse.x = s.mouse.y = s.mouse.z = 0;
    return true;
}

// ---- Scripts and recording -----------------------------------------------------------------------

void PlayScript(std::vector<ScriptEvent> events, ScriptClock clock) {
    State& s = S();
    // ApplyDueScriptEvents stops at the first event that is not yet due, so the list must be in
    // time order. Stability keeps a press ahead of its release when both have the same time.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptEvent& x, const ScriptEvent& y) { return x.when < y.when; });
    s.script = std::move(events);
    s.scriptNext = 0;
    s.scriptClock = clock;
    s.scriptStartFrame = s.frame;
    s.scriptStartMs = os::Milliseconds();
}

void StopScript() {
    State& s = S();
    // Emptying the list, not just reaching its end, is what lets real focus changes through again.
    s.script.clear();
    s.scriptNext = 0;
}

bool ScriptPending() {
    State& s = S();
    return s.scriptNext < s.script.size();
}

void AdvanceFrame() {
    State& s = S();
    ++s.frame;
    for (int k = 0; k < KeyCount; ++k) {
        // One step per call. A tap in frame 5 that no read sees becomes HeldLate on entering frame
        // 6 and goes up on entering frame 7; had a read seen it in frame 5, it would go up on
        // entering frame 6.
        if (s.taps[k] == Tap::HeldUnread) {
            s.taps[k] = Tap::HeldLate;
        } else if (s.taps[k] == Tap::HeldRead || s.taps[k] == Tap::HeldLate) {
            s.taps[k] = Tap::None;
            s.keys[k] = 0;
        }
    }
}
uint32_t FrameCount() { return S().frame; }

void ApplyDueScriptEvents() {
    State& s = S();
    // The observer may itself read the keyboard or mouse, which leads back here; the outer loop
    // carries on with the remaining events.
    if (s.applyingScript || s.scriptNext >= s.script.size()) return;
    // Taken once, so the whole batch is judged against one time and a running millisecond clock
    // cannot lengthen it.
    uint32_t now = ScriptNow();
    s.applyingScript = true;
    while (s.scriptNext < s.script.size() && s.script[s.scriptNext].when <= now) {
        SDL_Event ev;
        // The index moves on before the event is handled, so an event with no SDL counterpart is
        // skipped rather than retried. The loop looks at the list afresh each round, so an
        // observer may call StopScript.
        if (ToSdlEvent(s.script[s.scriptNext++], &ev)) {
            HandleSdlEvent(ev);
            if (s.scriptObserver) s.scriptObserver(ev);
        }
    }
    s.applyingScript = false;
}

void SetScriptEventObserver(std::function<void(const SDL_Event&)> observer) {
    S().scriptObserver = std::move(observer);
}

std::optional<std::vector<ScriptEvent>> ParseScript(std::string_view text, int* errorLine) {
    std::vector<ScriptEvent> events;
    int lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is taken whole and ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        std::vector<std::string_view> words;
        size_t i = 0;
        // Splits at spaces, tabs and carriage returns, so text with CRLF line ends parses too.
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
            size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
            if (j > i) words.push_back(line.substr(i, j - i));
            i = j;
        }
        // Blank and comment-only lines produce no event but still count towards the line number.
        if (words.empty()) continue;
        auto fail = [&]() -> std::optional<std::vector<ScriptEvent>> {
            if (errorLine) *errorLine = lineNo;
            return std::nullopt;
        };
        ScriptEvent ev;
        // Three words are the least any action needs; the size test comes first so that words[0]
        // exists.
        if (words.size() < 3 || !ParseNumber(words[0], &ev.when)) return fail();
        const ActionName* found = nullptr;
        for (const ActionName& an : ActionNames)
            if (words[1] == an.name) found = &an;
        // The count must match exactly: "5 move 3" lacks its y and "5 down 30 1" has one number
        // too many. It also guarantees that words[3] exists when two operands are read below.
        if (!found || words.size() != static_cast<size_t>(2 + found->operands)) return fail();
        ev.action = found->action;
        // The number is not range-checked here. "0 down 999" parses, and ToSdlEvent skips it
        // during playback.
        if (!ParseNumber(words[2], &ev.a)) return fail();
        if (found->operands == 2 && !ParseNumber(words[3], &ev.b)) return fail();
        events.push_back(ev);
    }
    return events;
}

std::string FormatScript(const std::vector<ScriptEvent>& events) {
    std::ostringstream out;
    for (const ScriptEvent& e : events) {
        for (const ActionName& an : ActionNames) {
            // An action missing from the table writes no line.
            if (an.action != e.action) continue;
            out << e.when << ' ' << an.name << ' ' << e.a;
            if (an.operands == 2) out << ' ' << e.b;
            out << '\n';
        }
    }
    return out.str();
}

void StartRecording() {
    State& s = S();
    s.recorded.clear();
    s.recording = true;
}

std::vector<ScriptEvent> StopRecording() {
    State& s = S();
    s.recording = false;
    // The list is moved out, so StartRecording clears it before use.
    return std::move(s.recorded);
}

void ResetInputState() {
    State& s = S();
    // The window ids and the installed backend are left as they are.
    ReleaseEverything();
    s.focused = true;
    s.frame = 0;
    s.script.clear();
    s.scriptNext = 0;
    s.scriptObserver = nullptr;
    s.recording = false;
    s.recorded.clear();
}

// ---- Joysticks -----------------------------------------------------------------------------------

Joystick::Joystick(std::unique_ptr<Controller> device) : dev(std::move(device)) {
    for (int i = 0; i < JoyAxisCount; ++i) {
        rangeMin[i] = 0;
        // With this default, Scale just shifts the raw value by 32768, so a centred axis at 0
        // reads 32768.
        rangeMax[i] = 65535;
    }
}

void Joystick::SetAxisRange(JoyAxis axis, int32_t minimum, int32_t maximum) {
    // A bad axis or reversed range leaves the old one in force. Equal limits are allowed and make
    // Scale return that single value.
    if (axis < 0 || axis >= JoyAxisCount || minimum > maximum) return;
    rangeMin[axis] = minimum;
    rangeMax[axis] = maximum;
}

int32_t Joystick::Scale(JoyAxis axis, int32_t raw) const {
    // Out-of-range raw values are pulled to the nearest end first, so the result stays within the
    // axis range.
    int64_t r = std::clamp<int64_t>(raw, -32768, 32767) + 32768;  // 0..65535
    int64_t span = static_cast<int64_t>(rangeMax[axis]) - rangeMin[axis];
    // With range -1000..1000, raw 0 gives r = 32768 and 32768 * 2000 / 65535 = 1000, so the result
    // is 0; raw 32767 gives exactly 1000. The 64-bit product is needed because the span alone can
    // exceed 32 bits signed.
    return static_cast<int32_t>(rangeMin[axis] + r * span / 65535);
}

bool Joystick::Read(JoystickState* state) {
    // After a failed Poll, a successful Acquire leads straight to GetState without polling again.
    if (!dev->Poll() && !dev->Acquire()) return false;
    RawControllerState raw;
    if (!dev->GetState(&raw)) return false;
    // Zeroed first, so the velocity, acceleration and force sets, which are not filled below, read
    // as 0.
    JoystickState js{};
    js.lX = Scale(AxisX, raw.axes[AxisX]);
    js.lY = Scale(AxisY, raw.axes[AxisY]);
    js.lZ = Scale(AxisZ, raw.axes[AxisZ]);
    js.lRx = Scale(AxisRx, raw.axes[AxisRx]);
    js.lRy = Scale(AxisRy, raw.axes[AxisRy]);
    js.lRz = Scale(AxisRz, raw.axes[AxisRz]);
    js.rglSlider[0] = Scale(AxisSlider0, raw.axes[AxisSlider0]);
    js.rglSlider[1] = Scale(AxisSlider1, raw.axes[AxisSlider1]);
    // Hats are already in hundredths of degrees and skip Scale.
    std::memcpy(js.rgdwPOV, raw.hats, sizeof js.rgdwPOV);
    std::memcpy(js.rgbButtons, raw.buttons, sizeof js.rgbButtons);
    *state = js;
    return true;
}

std::unique_ptr<Joystick> OpenJoystick(const ControllerInfo& info) {
    std::unique_ptr<Controller> c = GetBackend().OpenController(info);
    if (!c) return nullptr;
    return std::make_unique<Joystick>(std::move(c));
}

uint32_t HatToPov(uint8_t hatMask) {
    switch (hatMask) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        default:
            // The centred position lands here, and so do masks with opposite directions set
            // together.
            return 0xFFFFFFFFu;
    }
}

// ---- Backend -------------------------------------------------------------------------------------

Backend& GetBackend() {
    std::unique_ptr<Backend>& slot = BackendSlot();
    // Created on first use. The returned reference holds until SetBackend replaces the backend, so
    // it should not be kept across that call.
    if (!slot) slot = MakeSdlBackend();
    return *slot;
}

void SetBackend(std::unique_ptr<Backend> backend) { BackendSlot() = std::move(backend); }

}  // namespace korvo::devinput
