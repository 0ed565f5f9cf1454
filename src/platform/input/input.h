// Platform input: the keyboard as 256 DirectInput-numbered key bytes, the mouse as relative movement,
// wheel and four buttons, game controllers with force-feedback effects, clipboard text and the
// pointer. Keyboard and mouse are fed by SDL events (HandleSdlEvent) or by an input script; the
// controllers, pointer, clipboard and system-key grab go through a Backend (SDL2, or a test fake).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

union SDL_Event;

namespace korvo::devinput {

// ---- Event feed --------------------------------------------------------------------------------
// Takes one SDL event: key presses and releases, mouse motion, wheel and buttons, and the window's
// focus changes. The window layer's event observer calls it for every event it pumps.
void HandleSdlEvent(const SDL_Event& event);
// The window gained (true) or lost (false) the keyboard focus. Losing it releases every key and
// button. The window counts as focused until told otherwise.
void SetWindowFocus(bool focused);
bool HasWindowFocus();
// The window (by its SDL id) that pointer warps and the system-key grab act on; 0 means the
// window the events come from, or the first window.
void SetTargetWindowId(uint32_t sdlWindowId);
uint32_t TargetWindowId();
// Connects HandleSdlEvent to the window layer's event observer; once, later calls do nothing.
void ConnectWindowEvents();

// ---- Keyboard ----------------------------------------------------------------------------------
constexpr int KeyCount = 256;
// DirectInput key number of an SDL scancode (0 when the key has none) and back (0 when none).
uint8_t KeyFromSdlScancode(int sdlScancode);
int SdlScancodeFromKey(uint8_t key);
// Copies the key bytes (bit 7 set while down). A key pressed and released again before any read
// saw it down (a tap) reads as down to the reads of the frame it happened in, or, when none read
// the keyboard in that frame, to those of the next; then it is up (frames as AdvanceFrame counts
// them). False while the window has no focus: nothing is copied and the caller reads every key
// as up.
bool ReadKeyboard(uint8_t keys[KeyCount]);

// ---- Mouse -------------------------------------------------------------------------------------
constexpr int WheelStep = 120;  // wheel movement of one notch
struct MouseState {
    int32_t x = 0, y = 0, z = 0;  // movement since the last read; z is the wheel
    uint8_t buttons[4] = {};      // left, right, middle, fourth; bit 7 set while down
};
// Movement since the previous read and the buttons now. False while the window has no focus
// (movement made meanwhile is dropped).
bool ReadMouse(MouseState* state);

// ---- Input scripts -----------------------------------------------------------------------------
// Recorded or scripted key and mouse input, replayed through the same path as SDL events, so that
// whole-game runs are deterministic. Each event is applied by the first keyboard or mouse read at or
// after its time.
enum class ScriptAction : uint8_t {
    KeyDown,     // a = DirectInput key number
    KeyUp,       // a = key number
    MouseMove,   // a, b = relative movement x, y (also moves the pointer position)
    MouseWheel,  // a = notches (positive away from the user)
    ButtonDown,  // a = button 0..3 (left, right, middle, fourth)
    ButtonUp,    // a = button
    Focus,       // a = 1 focused, 0 in the background
};
struct ScriptEvent {
    uint32_t when = 0;  // frame number (frames counted by AdvanceFrame) or milliseconds since start
    ScriptAction action = ScriptAction::KeyDown;
    int32_t a = 0, b = 0;
};
enum class ScriptClock : uint8_t { Frames, Milliseconds };

// Starts a script (events sorted by time, kept in order among equal times); the clock starts at 0
// now. Replaces a running script. Until StopScript the window's own focus changes are ignored.
void PlayScript(std::vector<ScriptEvent> events, ScriptClock clock = ScriptClock::Frames);
void StopScript();
// True while events of the current script wait to be applied.
bool ScriptPending();
// Counts one frame for frame-timed scripts and lets go of the taps that are over: those a read
// has seen, and those no read saw in the frame they happened in or the next (the input module's
// per-frame hook calls it).
void AdvanceFrame();
uint32_t FrameCount();
// Applies every due event now (reads do this themselves).
void ApplyDueScriptEvents();
// Every applied script event, as the SDL event it became, is also handed to this observer (the
// window layer may turn them into window messages too). Empty to stop.
void SetScriptEventObserver(std::function<void(const SDL_Event&)> observer);

// Text form, one event per line: "<when> <action> <a> [<b>]" with the actions down, up, move,
// wheel, press, release, focus; '#' starts a comment. Returns nullopt (and the line number in
// *errorLine) on a malformed line.
std::optional<std::vector<ScriptEvent>> ParseScript(std::string_view text, int* errorLine = nullptr);
std::string FormatScript(const std::vector<ScriptEvent>& events);

// Recording: every key, button, wheel, motion and focus event handled from now on is kept with the
// frame number at which it arrived.
void StartRecording();
std::vector<ScriptEvent> StopRecording();

// ---- Game controllers --------------------------------------------------------------------------
struct ControllerInfo {
    std::string productName;
    bool forceFeedback = false;
    int deviceIndex = 0;                   // the backend's own index of the device
    uint16_t vendorId = 0, productId = 0;  // 0 when the device does not say
};

// Axis numbers for SetAxisRange.
enum JoyAxis : int { AxisX, AxisY, AxisZ, AxisRx, AxisRy, AxisRz, AxisSlider0, AxisSlider1, JoyAxisCount };

// A controller's state record: axes, sliders, point-of-view hats in hundredths of degrees (-1 when
// centred), 128 buttons with bit 7 set while down, and the velocity, acceleration and force sets.
struct JoystickState {
    int32_t lX, lY, lZ, lRx, lRy, lRz;
    int32_t rglSlider[2];
    uint32_t rgdwPOV[4];
    uint8_t rgbButtons[128];
    int32_t lVX, lVY, lVZ, lVRx, lVRy, lVRz;
    int32_t rglVSlider[2];
    int32_t lAX, lAY, lAZ, lARx, lARy, lARz;
    int32_t rglASlider[2];
    int32_t lFX, lFY, lFZ, lFRx, lFRy, lFRz;
    int32_t rglFSlider[2];
};

// What a device reports before ranges are applied: axes in -32768..32767 (index by JoyAxis), hats
// already in hundredths of degrees or -1.
struct RawControllerState {
    int32_t axes[JoyAxisCount] = {};
    uint32_t hats[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint8_t buttons[128] = {};
};

// ---- Force-feedback effects --------------------------------------------------------------------
enum class EffectType : uint8_t { ConstantForce, Sine, Triangle, SawtoothUp, SawtoothDown, Damper };
constexpr bool IsPeriodic(EffectType t) { return t != EffectType::ConstantForce && t != EffectType::Damper; }

constexpr uint32_t InfiniteDuration = 0xFFFFFFFFu;
constexpr int32_t NominalMax = 10000;  // full magnitude, gain and saturation

// Which parts of an effect SetParameters changes (values as the effect API numbers them).
enum EffectUpdate : uint32_t {
    UpdateDuration = 0x1,
    UpdateSamplePeriod = 0x2,
    UpdateGain = 0x4,
    UpdateTriggerButton = 0x8,
    UpdateTriggerRepeat = 0x10,
    UpdateAxes = 0x20,
    UpdateDirection = 0x40,
    UpdateEnvelope = 0x80,
    UpdateTypeParameters = 0x100,
    UpdateStart = 0x20000000,  // restart the effect with the new values
};

struct EffectParameters {
    EffectType type = EffectType::ConstantForce;
    uint32_t duration = InfiniteDuration;  // microseconds
    uint32_t samplePeriod = 0;
    uint32_t gain = NominalMax;
    int32_t triggerButton = -1;
    uint32_t triggerRepeat = 0;
    uint32_t startDelay = 0;
    bool polar = true;  // direction in hundredths of degrees (polar) or as a vector
    int32_t direction[2] = {};
    // Constant force and periodic effects.
    int32_t magnitude = 0;  // 0..10000
    int32_t offset = 0;     // periodic
    uint32_t phase = 0;     // periodic, hundredths of degrees
    uint32_t period = 0;    // periodic, microseconds
    // Damper condition.
    int32_t conditionOffset = 0;
    int32_t positiveCoefficient = 0, negativeCoefficient = 0;
    uint32_t positiveSaturation = 0, negativeSaturation = 0;
    int32_t deadBand = 0;
};

// Results of effect calls: 0 done, 1 done with a remark (the caller may recreate), other failure.
constexpr int EffectOk = 0, EffectNoChange = 1, EffectFailed = -1;

class Effect {
  public:
    virtual ~Effect() = default;
    virtual int SetParameters(const EffectParameters& params, uint32_t updates) = 0;
    virtual int Start(uint32_t iterations, uint32_t flags) = 0;
    virtual int Stop() = 0;
};

// One opened controller of a backend.
class Controller {
  public:
    virtual ~Controller() = default;
    virtual bool Acquire() = 0;
    virtual void Unacquire() = 0;
    // Fetches the newest state from the device; false when it cannot be read.
    virtual bool Poll() = 0;
    virtual bool GetState(RawControllerState* state) = 0;
    virtual bool SetAutoCenter(bool on) = 0;
    // Effect types the device plays, in the device's order; nullopt when it cannot tell.
    virtual std::optional<std::vector<EffectType>> EffectTypes() = 0;
    virtual int CreateEffect(const EffectParameters& params, std::unique_ptr<Effect>* effect) = 0;
};

// A controller with the value ranges the engine sets on its axes (0..65535 until set).
class Joystick {
  public:
    explicit Joystick(std::unique_ptr<Controller> device);
    Controller& device() { return *dev; }
    void SetAxisRange(JoyAxis axis, int32_t minimum, int32_t maximum);
    // Poll, and Acquire when that fails; then the state with ranges applied. False (and the state
    // untouched) when the device cannot be read.
    bool Read(JoystickState* state);
    // Maps a raw axis value onto the range of `axis`.
    int32_t Scale(JoyAxis axis, int32_t raw) const;

  private:
    std::unique_ptr<Controller> dev;
    int32_t rangeMin[JoyAxisCount];
    int32_t rangeMax[JoyAxisCount];
};

// ---- Backend -----------------------------------------------------------------------------------
class Backend {
  public:
    virtual ~Backend() = default;
    // The system keyboard and mouse devices (false when the machine has none to give).
    virtual bool OpenKeyboard() { return true; }
    virtual bool OpenMouse() { return true; }
    // Attached game controllers in enumeration order (only those with force feedback when asked);
    // nullopt when the enumeration fails.
    virtual std::optional<std::vector<ControllerInfo>> EnumerateControllers(bool forceFeedbackOnly) = 0;
    virtual std::unique_ptr<Controller> OpenController(const ControllerInfo& info) = 0;
    // The target window's client size; false when there is no window.
    virtual bool ClientSize(int* width, int* height) = 0;
    // Moves the pointer to a client-area point of the target window (the system pointer follows).
    virtual void WarpPointer(int x, int y) = 0;
    // One step of the cursor show counter (+1 show, -1 hide); the cursor shows while it is >= 0.
    // Returns the new count.
    virtual int ShowPointer(bool show) = 0;
    virtual bool SetClipboardText(const std::string& text) = 0;
    // nullopt when the clipboard holds no text or cannot be read.
    virtual std::optional<std::string> ClipboardText() = 0;
    // Keeps the system's key combinations (task switching, the desktop keys) inside this program's
    // window (true) or leaves them to the desktop (false). False when it cannot be done.
    virtual bool CaptureSystemKeys(bool capture) = 0;
};

// The backend in use: the SDL2 backend unless one was installed. Installing null returns to it.
Backend& GetBackend();
void SetBackend(std::unique_ptr<Backend> backend);
std::unique_ptr<Backend> MakeSdlBackend();

// Opens a listed controller as a Joystick; null when it cannot be opened.
std::unique_ptr<Joystick> OpenJoystick(const ControllerInfo& info);

// Converts an SDL hat bit mask into hundredths of degrees clockwise from north (-1 centred).
uint32_t HatToPov(uint8_t hatMask);

// Back to the start: no keys or buttons down, focus on, no script, no recording, frame 0.
void ResetInputState();

}  // namespace korvo::devinput
