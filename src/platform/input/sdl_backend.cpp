// The SDL2 backend of platform input: joysticks and their haptic effects; the pointer, the cursor
// show counter and clipboard text through the window layer; the keyboard grab that keeps system
// keys in our window.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/input/input.h"
#include "platform/window/window.h"

namespace korvo::devinput {
namespace {

// Backend sets up the SDL subsystems on demand, lists controllers by SDL device index and opens
// one by that index into a Controller. That controller owns the joystick and shares its haptic
// device with the effects it creates, so the device closes only when the last holder lets go.
// Effect parameters pass through one conversion, both on creation and on update, which scales
// nominal units to SDL's ranges. Pointer, client size and key capture calls first look up a target
// window and do nothing, or return false, when there is none.
bool EnsureSubsystem(uint32_t flags) {
    // SDL_WasInit returns the subset of flags already up, so comparing with the whole mask
    // requires every requested subsystem.
    if (SDL_WasInit(flags) == flags) return true;
    // The controllers are read in the background as well as in the foreground.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    return SDL_InitSubSystem(flags) == 0;
}

// Owns an opened haptic device; effects keep it alive while they exist.
struct HapticDevice {
    SDL_Haptic* haptic = nullptr;
    explicit HapticDevice(SDL_Haptic* h) : haptic(h) {}
    ~HapticDevice() {
        if (haptic) SDL_HapticClose(haptic);
    }
    HapticDevice(const HapticDevice&) = delete;
    HapticDevice& operator=(const HapticDevice&) = delete;
};

// Scales so that NominalMax gives 32767 and -NominalMax gives -32767, truncating toward zero. The
// product is taken in 64 bits because it can exceed 32, and larger inputs are clamped before the
// cast instead of wrapping.
Sint16 Level(int32_t nominal) {
    int64_t v = static_cast<int64_t>(nominal) * 32767 / NominalMax;
    return static_cast<Sint16>(std::clamp<int64_t>(v, -32767, 32767));
}

// The unsigned counterpart of Level, with NominalMax giving 65535. Without the cap, twice
// NominalMax would give 131070, which the cast would wrap to 65534.
Uint16 Saturation(uint32_t nominal) {
    uint64_t v = static_cast<uint64_t>(nominal) * 65535 / NominalMax;
    return static_cast<Uint16>(std::min<uint64_t>(v, 65535));
}

Uint32 LengthMs(uint32_t microseconds) {
    // Must be tested before the division, which would turn the marker into an ordinary finite
    // length.
    if (microseconds == InfiniteDuration) return SDL_HAPTIC_INFINITY;
    // Rounded up in 64 bits: durations near the top of the range must not wrap to nothing.
    return static_cast<Uint32>((uint64_t(microseconds) + 999) / 1000);
}

// Rounds up as LengthMs does, so 1 microsecond still gives 1 ms, but caps at 32767: 40,000,000
// microseconds become 32767 ms rather than 40000.
Uint16 ShortMs(uint32_t microseconds) {
    return static_cast<Uint16>(std::min<uint64_t>((uint64_t(microseconds) + 999) / 1000, 0x7FFF));
}

// Fills two direction entries only; the third stays zero from the memset in ToSdl.
void SetDirection(SDL_HapticDirection* d, const EffectParameters& p) {
    d->type = p.polar ? SDL_HAPTIC_POLAR : SDL_HAPTIC_CARTESIAN;
    d->dir[0] = p.direction[0];
    d->dir[1] = p.direction[1];
}

Uint16 PeriodicType(EffectType t) {
    switch (t) {
        case EffectType::Sine:
            return SDL_HAPTIC_SINE;
        case EffectType::Triangle:
            return SDL_HAPTIC_TRIANGLE;
        case EffectType::SawtoothUp:
            return SDL_HAPTIC_SAWTOOTHUP;
        // Takes every type not listed above, SawtoothDown included, since ToSdl sends here
        // whatever is neither a constant force nor a damper.
        default:
            return SDL_HAPTIC_SAWTOOTHDOWN;
    }
}

SDL_HapticEffect ToSdl(const EffectParameters& p) {
    SDL_HapticEffect e;
    // SDL_HapticEffect is a union, and fields not set below, such as the envelope's attack and
    // fade, must read as zero so that they have no effect.
    std::memset(&e, 0, sizeof e);
    switch (p.type) {
        case EffectType::ConstantForce:
            e.type = SDL_HAPTIC_CONSTANT;
            SetDirection(&e.constant.direction, p);
            e.constant.length = LengthMs(p.duration);
            e.constant.delay = ShortMs(p.startDelay);
            e.constant.level = Level(p.magnitude);
            break;
        case EffectType::Damper:
            e.type = SDL_HAPTIC_DAMPER;
            SetDirection(&e.condition.direction, p);
            e.condition.length = LengthMs(p.duration);
            e.condition.delay = ShortMs(p.startDelay);
            // SDL keeps condition values for three axes; the single set of parameters is repeated
            // for each.
            for (int i = 0; i < 3; ++i) {
                e.condition.right_sat[i] = Saturation(p.positiveSaturation);
                e.condition.left_sat[i] = Saturation(p.negativeSaturation);
                e.condition.right_coeff[i] = Level(p.positiveCoefficient);
                e.condition.left_coeff[i] = Level(p.negativeCoefficient);
                // A negative dead band is raised to 0 before the unsigned cast, which would
                // otherwise make it huge and saturate it to 65535.
                e.condition.deadband[i] =
                    static_cast<Uint16>(Saturation(static_cast<uint32_t>(std::max(p.deadBand, 0))));
                e.condition.center[i] = Level(p.conditionOffset);
            }
            break;
        default:
            e.type = PeriodicType(p.type);
            SetDirection(&e.periodic.direction, p);
            e.periodic.length = LengthMs(p.duration);
            e.periodic.delay = ShortMs(p.startDelay);
            e.periodic.period = ShortMs(p.period);
            e.periodic.magnitude = Level(p.magnitude);
            e.periodic.offset = Level(p.offset);
            // SDL counts phase in hundredths of a degree, so whole turns drop out: 45000 becomes
            // 9000. The remainder also fits 16 bits.
            e.periodic.phase = static_cast<Uint16>(p.phase % 36000);
            break;
    }
    return e;
}

// One effect uploaded to a device. The id has meaning only on the device that issued it, so the
// two are kept together.
class SdlEffect final : public Effect {
  public:
    SdlEffect(std::shared_ptr<HapticDevice> device, int effectId) : dev(std::move(device)), id(effectId) {}
    // The body runs before dev is released, so the device is still open here even when this effect
    // holds the last reference.
    ~SdlEffect() override { SDL_HapticDestroyEffect(dev->haptic, id); }

    // Replaces the whole parameter set; updates only decides whether the effect is also started,
    // for one iteration. SDL cannot change an effect's type in an update, so params.type has to
    // match the one it was created with.
    int SetParameters(const EffectParameters& params, uint32_t updates) override {
        SDL_HapticEffect e = ToSdl(params);
        if (SDL_HapticUpdateEffect(dev->haptic, id, &e) < 0) return EffectFailed;
        if ((updates & UpdateStart) && SDL_HapticRunEffect(dev->haptic, id, 1) < 0) return EffectFailed;
        return EffectOk;
    }
    // Zero iterations count as one. The second argument is ignored.
    int Start(uint32_t iterations, uint32_t) override {
        return SDL_HapticRunEffect(dev->haptic, id, iterations ? iterations : 1) < 0 ? EffectFailed
                                                                                     : EffectOk;
    }
    int Stop() override { return SDL_HapticStopEffect(dev->haptic, id) < 0 ? EffectFailed : EffectOk; }

  private:
    std::shared_ptr<HapticDevice> dev;
    int id;
};

class SdlController final : public Controller {
  public:
    // Takes ownership of both handles; haptic may be null for a device without force feedback.
    // Inside the initialiser the name haptic means the parameter, not the member.
    SdlController(SDL_Joystick* joystick, SDL_Haptic* haptic)
        : joy(joystick), haptic(haptic ? std::make_shared<HapticDevice>(haptic) : nullptr) {}
    ~SdlController() override {
        // The haptic handle was opened from this joystick, so the controller's share is dropped
        // before the joystick closes.
        haptic.reset();
        SDL_JoystickClose(joy);
    }

    // Claims nothing from SDL: the joystick is already open, and the result only tells whether it
    // is still plugged in.
    bool Acquire() override { return SDL_JoystickGetAttached(joy) == SDL_TRUE; }
    void Unacquire() override {}
    bool Poll() override {
        SDL_JoystickUpdate();
        return SDL_JoystickGetAttached(joy) == SDL_TRUE;
    }
    // Reads the values of the latest joystick update, which Poll triggers. The state is built in a
    // local, so a detached device leaves the caller's copy untouched.
    bool GetState(RawControllerState* state) override {
        if (SDL_JoystickGetAttached(joy) != SDL_TRUE) return false;
        RawControllerState s;
        // Counts are cut to the array sizes. SDL reports a failed count as a negative number,
        // which simply skips the loop.
        int axes = std::min(SDL_JoystickNumAxes(joy), static_cast<int>(JoyAxisCount));
        for (int i = 0; i < axes; ++i) s.axes[i] = SDL_JoystickGetAxis(joy, i);
        int hats = std::min(SDL_JoystickNumHats(joy), 4);
        for (int i = 0; i < hats; ++i) s.hats[i] = HatToPov(SDL_JoystickGetHat(joy, i));
        int buttons = std::min(SDL_JoystickNumButtons(joy), 128);
        for (int i = 0; i < buttons; ++i) s.buttons[i] = SDL_JoystickGetButton(joy, i) ? 0x80 : 0;
        *state = s;
        return true;
    }
    bool SetAutoCenter(bool on) override {
        if (!haptic || !(SDL_HapticQuery(haptic->haptic) & SDL_HAPTIC_AUTOCENTER)) return false;
        return SDL_HapticSetAutocenter(haptic->haptic, on ? 100 : 0) == 0;
    }
    // No haptic device gives nullopt, while a device that supports none of these types gives an
    // empty list.
    std::optional<std::vector<EffectType>> EffectTypes() override {
        if (!haptic) return std::nullopt;
        unsigned int bits = SDL_HapticQuery(haptic->haptic);
        std::vector<EffectType> types;
        if (bits & SDL_HAPTIC_CONSTANT) types.push_back(EffectType::ConstantForce);
        if (bits & SDL_HAPTIC_SINE) types.push_back(EffectType::Sine);
        if (bits & SDL_HAPTIC_TRIANGLE) types.push_back(EffectType::Triangle);
        if (bits & SDL_HAPTIC_SAWTOOTHUP) types.push_back(EffectType::SawtoothUp);
        if (bits & SDL_HAPTIC_SAWTOOTHDOWN) types.push_back(EffectType::SawtoothDown);
        if (bits & SDL_HAPTIC_DAMPER) types.push_back(EffectType::Damper);
        return types;
    }
    int CreateEffect(const EffectParameters& params, std::unique_ptr<Effect>* effect) override {
        // Cleared first, so that every failure below leaves the caller with a null effect.
        effect->reset();
        if (!haptic) return EffectFailed;
        SDL_HapticEffect e = ToSdl(params);
        int id = SDL_HapticNewEffect(haptic->haptic, &e);
        if (id < 0) return EffectFailed;
        *effect = std::make_unique<SdlEffect>(haptic, id);
        return EffectOk;
    }

  private:
    SDL_Joystick* joy;
    std::shared_ptr<HapticDevice> haptic;
};

class SdlBackend final : public Backend {
  public:
    // Returns nullopt when SDL fails and an empty list when nothing matches. Failure to start
    // haptics is not fatal: the force feedback check is then skipped.
    std::optional<std::vector<ControllerInfo>> EnumerateControllers(bool forceFeedbackOnly) override {
        if (!EnsureSubsystem(SDL_INIT_JOYSTICK)) return std::nullopt;
        bool haptics = EnsureSubsystem(SDL_INIT_HAPTIC);
        SDL_JoystickUpdate();
        int n = SDL_NumJoysticks();
        if (n < 0) return std::nullopt;
        std::vector<ControllerInfo> list;
        for (int i = 0; i < n; ++i) {
            ControllerInfo info;
            const char* name = SDL_JoystickNameForIndex(i);
            info.productName = name ? name : "";
            // The index counts all devices, not list entries: if device 0 is filtered out, the
            // first entry holds index 1. OpenController needs this number.
            info.deviceIndex = i;
            info.vendorId = SDL_JoystickGetDeviceVendor(i);
            info.productId = SDL_JoystickGetDeviceProduct(i);
            if (haptics) {
                // SDL can query haptics only on an open joystick. Opens are counted, so this close
                // does not shut a controller already in use.
                if (SDL_Joystick* j = SDL_JoystickOpen(i)) {
                    info.forceFeedback = SDL_JoystickIsHaptic(j) == SDL_TRUE;
                    SDL_JoystickClose(j);
                }
            }
            if (forceFeedbackOnly && !info.forceFeedback) continue;
            list.push_back(std::move(info));
        }
        return list;
    }

    std::unique_ptr<Controller> OpenController(const ControllerInfo& info) override {
        if (!EnsureSubsystem(SDL_INIT_JOYSTICK)) return nullptr;
        SDL_Joystick* j = SDL_JoystickOpen(info.deviceIndex);
        if (!j) return nullptr;
        SDL_Haptic* h = nullptr;
        // Force feedback is optional: if haptics cannot start or open, h stays null and the
        // controller still works for input.
        if (EnsureSubsystem(SDL_INIT_HAPTIC) && SDL_JoystickIsHaptic(j) == SDL_TRUE)
            h = SDL_HapticOpenFromJoystick(j);
        return std::make_unique<SdlController>(j, h);
    }

    bool ClientSize(int* width, int* height) override {
        window::Window* w = Target();
        if (!w) return false;
        window::Rect r = w->ClientRect();
        *width = r.Width();
        *height = r.Height();
        return true;
    }

    void WarpPointer(int x, int y) override {
        window::Window* w = Target();
        if (!w) return;
        // The caller gives client coordinates, while the cursor is placed in screen coordinates.
        window::Point p = w->ClientToScreen({x, y});
        window::SetCursorPos(p.x, p.y);
    }

    // The window layer keeps the one show counter, which the window procedure also steps.
    int ShowPointer(bool show) override { return window::ShowCursor(show); }

    bool SetClipboardText(const std::string& text) override { return window::SetClipboardText(text); }
    std::optional<std::string> ClipboardText() override { return window::GetClipboardText(); }

    bool CaptureSystemKeys(bool capture) override {
        window::Window* w = Target();
        if (!w) return false;
        // The grab takes the desktop's key combinations too, and only while our window has the focus.
        SDL_SetHint(SDL_HINT_GRAB_KEYBOARD, "1");
        // SDL returns no status here, so the true below means that a window was found, not that
        // the grab took hold.
        SDL_SetWindowKeyboardGrab(w->SdlHandle(), capture ? SDL_TRUE : SDL_FALSE);
        return true;
    }

  private:
    // Falls back to id 0 when the preferred id finds no window. A window found but already
    // destroyed gives null without trying the fallback.
    static window::Window* Target() {
        if (!window::IsInitialized()) return nullptr;
        window::Window* w = window::WindowFromSdlId(TargetWindowId());
        if (!w) w = window::WindowFromSdlId(0);
        return w && !w->IsDestroyed() ? w : nullptr;
    }
};

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend() { return std::make_unique<SdlBackend>(); }

void ConnectWindowEvents() {
    // Keeps repeated calls from registering a second observer, which would pass every event to
    // HandleSdlEvent twice.
    static bool connected = false;
    if (connected) return;
    connected = true;
    window::AddEventObserver([](const SDL_Event& event) { HandleSdlEvent(event); });
}

}  // namespace korvo::devinput
