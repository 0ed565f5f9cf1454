// The joystick: selecting a controller, reading its state and playing force-feedback effects in the
// module's eleven effect slots.
#include <optional>

#include "core/errors.h"
#include "input/input.h"
#include "input/input_internal.h"

namespace korvo::input {
namespace detail {
namespace {

// A controller that is already open and acquired but not yet part of the module state.
// SelectJoystick can therefore keep the current one untouched until a replacement is in hand. The
// position is counted in the enumeration that found it.
struct Candidate {
    std::unique_ptr<devinput::Joystick> joystick;
    std::string name;
    int position = 0;
    bool forceFeedback = false;
};

// Looks through one enumeration for the first controller that matches and can be opened.
std::optional<Candidate> FindIn(bool forceFeedbackOnly, const std::string& name, int index) {
    auto list = devinput::GetBackend().EnumerateControllers(forceFeedbackOnly);
    // A failed enumeration is treated like one without a match, which lets SelectJoystick go on to
    // its second search.
    if (!list) return std::nullopt;
    // Every enumerated controller counts for the position, matching or not.
    for (int position = 0; position < static_cast<int>(list->size()); ++position) {
        const devinput::ControllerInfo& info = (*list)[static_cast<size_t>(position)];
        if (!name.empty() && name != info.productName) continue;
        // With a fixed index just one position can match: if the controller at index 0 cannot be
        // opened, the search ends empty instead of taking the one at position 1. With -1 the loop
        // moves on to the next match.
        if (index >= 0 && position != index) continue;
        std::unique_ptr<devinput::Joystick> js = devinput::OpenJoystick(info);
        if (!js) continue;
        // The symmetric range puts the centre at 0, which the direction commands rely on when they
        // test the sign of lX and lY.
        js->SetAxisRange(devinput::AxisX, -1000, 1000);
        js->SetAxisRange(devinput::AxisY, -1000, 1000);
        js->SetAxisRange(devinput::AxisZ, -1000, 1000);
        // Axis ranges and auto-centring are set before the device is acquired; AutoCenter keeps
        // the same order by letting the device go first.
        js->device().SetAutoCenter(false);
        js->device().Acquire();
        return Candidate{std::move(js), info.productName, position, forceFeedbackOnly};
    }
    return std::nullopt;
}

}  // namespace

// Empties the slots without closing the joystick. The next force command on a slot finds it empty
// and creates its effect anew.
void ReleaseEffects() {
    for (auto& e : State().effects) e.reset();
}

void ReleaseJoystick() {
    auto& s = State();
    // Effects belong to their device: they go first.
    ReleaseEffects();
    // The device is let go while the object still exists, then destroyed. Without a joystick this
    // does nothing, so repeated calls are harmless. The wanted and selected names are left alone.
    if (s.joystick) s.joystick->device().Unacquire();
    s.joystick.reset();
    s.forceFeedback = false;
}

bool SelectJoystick(const std::string& name, int index, bool keepCurrent) {
    auto& s = State();
    // Without keepCurrent the old controller is closed before the search, so it is gone even if
    // nothing is found. With it, the old one stays open until the release further down.
    if (!keepCurrent) ReleaseJoystick();
    // Position is counted separately in each search. With a plain pad and one force-feedback wheel
    // attached, an empty name and index 0 select the wheel, because it is position 0 of the first
    // list.
    std::optional<Candidate> found = FindIn(true, name, index);
    if (!found) found = FindIn(false, name, index);
    if (!found) {
        if (!keepCurrent) s.forceFeedback = false;
        return false;
    }
    // This must come before the new values are stored, since it resets both the joystick and the
    // forceFeedback flag. After an earlier release it finds nothing left to do.
    ReleaseJoystick();
    s.joystick = std::move(found->joystick);
    // The wanted name and index become those of the controller actually found, so a search for an
    // empty name or index -1 ends with a definite name and position.
    s.wantedName = found->name;
    s.wantedIndex = found->position;
    s.selectedName = s.wantedName;
    s.forceFeedback = found->forceFeedback;
    return true;
}

void ReadJoystick() {
    auto& s = State();
    if (!s.joystick)
        s.live = {};
    else
        s.joystick->Read(&s.live);  // a controller that cannot be read keeps its last state
}

}  // namespace detail

using detail::State;

namespace {

// Reads the device again on each call and copies the result into the command state. The reference
// points into the shared module state, so the next call overwrites what it shows; copy a value out
// if it must last.
const devinput::JoystickState& Command() {
    detail::ReadJoystick();
    State().command = State().live;
    return State().command;
}

// The high bit, 0x80, marks a pressed button. The index is not checked here: the callers pass 0 to
// 3, and JoystickFireX makes its own range check instead.
int Button(int b) { return (Command().rgbButtons[b] & 0x80) ? 1 : 0; }

// ---- Force feedback ------------------------------------------------------------------------------

using devinput::EffectParameters;
using devinput::EffectType;

// The flags name the parts of an existing effect that an update sends. Duration is left out here
// because Push uses the same 0.1 second each time.
constexpr uint32_t DirectionalUpdates =
    devinput::UpdateStart | devinput::UpdateTypeParameters | devinput::UpdateDirection;
constexpr uint32_t TimedUpdates =
    devinput::UpdateStart | devinput::UpdateTypeParameters | devinput::UpdateDuration;
// For effects whose duration and direction are both passed along. Vibrate and ForceDamper use the
// timed set alone, as their direction does not change between calls.
constexpr uint32_t AimedTimedUpdates = TimedUpdates | devinput::UpdateDirection;

// The checks every force command makes, in this order; false after recording the first failure.
bool CheckForce(int magnitude, int milliseconds = 0, int angle = 0) {
    // The comma records the error and then yields false. Since the function stops at the first
    // failure, a magnitude of 150 with a duration of -5 records 4102 and not 4103. The joystick
    // test also makes it valid for callers to use the device afterwards.
    if (!State().forceFeedback || !State().joystick) return RecordRuntimeError(4101), false;
    if (magnitude < 0 || magnitude > 100) return RecordRuntimeError(4102), false;
    if (milliseconds < 0) return RecordRuntimeError(4103), false;
    if (angle > 360) return RecordRuntimeError(4104), false;
    return true;
}

// Durations beyond 32 bits of microseconds (about 71 minutes) are held at the longest finite one
// rather than wrapping round to a short effect.
uint32_t FitDuration(int64_t microseconds) {
    // One below the infinite marker, so that a clipped duration does not turn into an effect that
    // plays for ever.
    constexpr int64_t longest = devinput::InfiniteDuration - 1;
    return static_cast<uint32_t>(microseconds < longest ? microseconds : longest);
}

// Milliseconds to microseconds with 0.05 second added; 0 plays for ever.
uint32_t DurationFromMs(int ms) {
    if (ms == 0) return devinput::InfiniteDuration;
    // The product is formed in 64 bits before it is clipped, because a large int times 1000 would
    // overflow 32 bits. For example, 1500 ms becomes 1,550,000 microseconds.
    return FitDuration(static_cast<int64_t>(ms) * 1000 + 50000);
}

// The angle effect drops the milliseconds below a whole second before adding the 0.05 second.
uint32_t WholeSecondsDuration(int ms) {
    if (ms == 0) return devinput::InfiniteDuration;
    // The integer division comes first: 2700 ms gives 2 seconds and so 2,050,000 microseconds,
    // while anything from 1 to 999 ms gives just 50,000.
    return FitDuration(static_cast<int64_t>(ms / 1000) * 1000000 + 50000);
}

// The fields that all effects share. Gain is at its maximum, so the strength is set through the
// magnitude or the coefficients alone.
EffectParameters Base(EffectType type, uint32_t duration) {
    EffectParameters p;
    p.type = type;
    p.duration = duration;
    p.samplePeriod = 0;
    p.gain = devinput::NominalMax;
    p.triggerButton = -1;
    p.triggerRepeat = 0;
    p.startDelay = 0;
    return p;
}

EffectParameters Constant(int magnitude, int32_t direction, uint32_t duration) {
    EffectParameters p = Base(EffectType::ConstantForce, duration);
    p.polar = true;
    p.direction[0] = direction;
    p.direction[1] = 0;
    // Scales the 0 to 100 of the commands by a hundred: 40 becomes 4000. The direction is in
    // hundredths of a degree.
    p.magnitude = magnitude * 100;
    return p;
}

// Updates the slot's effect, or creates it when the slot is empty. Returns the call's result.
int UpdateOrCreate(int slot, const EffectParameters& p, uint32_t updates, bool* created) {
    auto& s = State();
    *created = !s.effects[slot];
    if (!*created) return s.effects[slot]->SetParameters(p, updates);
    return s.joystick->device().CreateEffect(p, &s.effects[slot]);
}

// An update that reports no change is still a success here; Play and ForceDamper look for that
// result separately.
bool Usable(int result) { return result == devinput::EffectOk || result == devinput::EffectNoChange; }

// Releases the slot's effect, creates it again and starts it.
void Recreate(int slot, const EffectParameters& p) {
    auto& s = State();
    // The old effect is destroyed before its replacement is created in the same slot.
    s.effects[slot].reset();
    int r = s.joystick->device().CreateEffect(p, &s.effects[slot]);
    if (Usable(r) && s.effects[slot]) s.effects[slot]->Start(1, 0);
}

// startWhenCreated is false for the constant kind: its first use only creates the effect, and each
// later use restarts it through the update.
void Play(int slot, const EffectParameters& p, uint32_t updates, bool startWhenCreated = true) {
    bool created = false;
    int r = UpdateOrCreate(slot, p, updates, &created);
    auto& s = State();
    if (!Usable(r) || !s.effects[slot]) return;
    if (created && !startWhenCreated) return;
    s.effects[slot]->Start(1, 0);
    // When the call reports no change, the effect is built again from the same parameters and
    // started, so that a repeated command still plays.
    if (r == devinput::EffectNoChange) Recreate(slot, p);
}

// The first periodic effect type the joystick plays.
std::optional<EffectType> PeriodicType() {
    // Uses the joystick without a test, so CheckForce must have passed first. An unreadable list
    // or one without a periodic type gives nothing, and Vibrate then returns without recording an
    // error.
    auto types = State().joystick->device().EffectTypes();
    if (!types) return std::nullopt;
    for (EffectType t : *types)
        if (devinput::IsPeriodic(t)) return t;
    return std::nullopt;
}

void Vibrate(int slot, int magnitude, int milliseconds, uint32_t period) {
    if (!CheckForce(magnitude, milliseconds)) return;
    std::optional<EffectType> type = PeriodicType();
    if (!type) return;
    EffectParameters p = Base(*type, DurationFromMs(milliseconds));
    p.polar = true;
    p.magnitude = magnitude * 100;
    p.offset = 0;
    p.phase = 0;
    // Microseconds per cycle: the fast command's 50,000 makes 20 cycles a second and the slow
    // one's 100,000 makes 10.
    p.period = period;
    Play(slot, p, TimedUpdates);
}

void Push(int slot, int magnitude, int32_t direction) {
    if (!CheckForce(magnitude)) return;
    Play(slot, Constant(magnitude, direction, 100000), DirectionalUpdates);
}

void AutoCenter(bool on) {
    if (!State().forceFeedback || !State().joystick) return RecordRuntimeError(4101);
    devinput::Controller& dev = State().joystick->device();
    // The setting is changed while the device is not acquired, and the device is taken again
    // afterwards so that reading and effects can go on.
    dev.Unacquire();
    dev.SetAutoCenter(on);
    dev.Acquire();
}

}  // namespace

// ---- Joystick state ------------------------------------------------------------------------------

int JoystickUp() { return Command().lY < 0 ? 1 : 0; }
// The comparison is strict and has no dead zone: 0 answers neither up nor down, while a reading of
// 1 already counts as down.
int JoystickDown() { return Command().lY > 0 ? 1 : 0; }
int JoystickLeft() { return Command().lX < 0 ? 1 : 0; }
int JoystickRight() { return Command().lX > 0 ? 1 : 0; }
int JoystickX() { return Command().lX; }
int JoystickY() { return Command().lY; }
int JoystickZ() { return Command().lZ; }
int JoystickFireA() { return Button(0); }
int JoystickFireB() { return Button(1); }
int JoystickFireC() { return Button(2); }
int JoystickFireD() { return Button(3); }

int JoystickFireX(int button) {
    // The device is read before the range check, so even a button number outside the range
    // refreshes the stored state.
    const devinput::JoystickState& js = Command();
    if (button < 0 || button > 31) return 0;
    return (js.rgbButtons[button] & 0x80) ? 1 : 0;
}

int JoystickSliderA() { return Command().rglSlider[0]; }
int JoystickSliderB() { return Command().rglSlider[1]; }
int JoystickSliderC() { return Command().rglVSlider[0]; }
int JoystickSliderD() { return Command().rglVSlider[1]; }
int JoystickTwistX() { return Command().lRx; }
int JoystickTwistY() { return Command().lRy; }
int JoystickTwistZ() { return Command().lRz; }

int JoystickHatAngle(int hat) {
    const devinput::JoystickState& js = Command();
    if (hat < 0 || hat > 3) return -1;
    // A value of 9000 means 90 degrees. The cast leaves a centred hat at -1, the same answer as
    // for a hat number out of range.
    return static_cast<int>(js.rgdwPOV[hat]);
}

// Reads into the live state alone and leaves the command state as the last joystick command set
// it.
int ControlDeviceX() { return detail::ReadJoystick(), State().live.lX; }
int ControlDeviceY() { return detail::ReadJoystick(), State().live.lY; }
int ControlDeviceZ() { return detail::ReadJoystick(), State().live.lZ; }

// ---- Force feedback ------------------------------------------------------------------------------

void ForceUp(int magnitude) { Push(detail::SlotUp, magnitude, 18000); }
// The four pushes use polar directions a quarter turn apart, in hundredths of a degree: down 0,
// left 9000, up 18000, right 27000. Each has its own slot, so one push does not replace another.
void ForceDown(int magnitude) { Push(detail::SlotDown, magnitude, 0); }
void ForceLeft(int magnitude) { Push(detail::SlotLeft, magnitude, 9000); }
void ForceRight(int magnitude) { Push(detail::SlotRight, magnitude, 27000); }

void ForceAngle(int magnitude, int angle, int milliseconds) {
    if (!CheckForce(magnitude, milliseconds, angle)) return;
    // Degrees become hundredths, so 45 is sent as 4500. The duration loses its part second: 1999
    // ms plays for 1.05 seconds.
    Play(detail::SlotAngle, Constant(magnitude, angle * 100, WholeSecondsDuration(milliseconds)),
         AimedTimedUpdates);
}

void ForceVibrateFast(int magnitude, int milliseconds) {
    Vibrate(detail::SlotFast, magnitude, milliseconds, 50000);
}

void ForceVibrateSlow(int magnitude, int milliseconds) {
    Vibrate(detail::SlotSlow, magnitude, milliseconds, 100000);
}

void ForceConstant(int magnitude, int milliseconds) {
    if (!CheckForce(magnitude, milliseconds)) return;
    Play(detail::SlotConstant, Constant(magnitude, 0, DurationFromMs(milliseconds)), AimedTimedUpdates,
         false);
}

void ForceDamper(int magnitude, int milliseconds) {
    if (!CheckForce(magnitude, milliseconds)) return;
    EffectParameters p[2];
    for (int i = 0; i < 2; ++i) {
        p[i] = Base(EffectType::Damper, DurationFromMs(milliseconds));
        p[i].polar = false;
        // The two effects point in opposite directions, (1, 1) and (-1, -1). Each has a
        // coefficient on its positive side alone, so the pair together covers both ways.
        p[i].direction[0] = p[i].direction[1] = i == 0 ? 1 : -1;
        p[i].conditionOffset = 0;
        // Magnitude 80 gives a coefficient of 4000, and the full 100 gives 5000.
        p[i].positiveCoefficient = magnitude * 50;
        p[i].negativeCoefficient = 0;
        p[i].positiveSaturation = devinput::NominalMax;
        p[i].negativeSaturation = 0;
        p[i].deadBand = 0;
    }
    const int slots[2] = {detail::SlotDamper1, detail::SlotDamper2};
    int results[2];
    // Both slots are prepared before the starting loop runs. If either call fails, the command
    // returns without reaching that loop, though the first slot may already hold its effect.
    for (int i = 0; i < 2; ++i) {
        bool created = false;
        results[i] = UpdateOrCreate(slots[i], p[i], TimedUpdates, &created);
        if (!Usable(results[i])) return;
    }
    auto& s = State();
    for (int slot : slots)
        if (s.effects[slot]) s.effects[slot]->Start(1, 0);
    // The second slot's result decides for the pair, and both are rebuilt together.
    if (results[1] == devinput::EffectNoChange)
        for (int i = 0; i < 2; ++i) Recreate(slots[i], p[i]);
}

void ForceNoEffect() {
    if (!State().forceFeedback || !State().joystick) return RecordRuntimeError(4101);
    // Stopped effects stay in their slots, so the next force command updates them instead of
    // creating new ones.
    for (auto& e : State().effects)
        if (e) e->Stop();
}

void ForceAutoCenterOn() { AutoCenter(true); }
void ForceAutoCenterOff() { AutoCenter(false); }

}  // namespace korvo::input
