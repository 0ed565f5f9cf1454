// Joystick selection, state and force-feedback effects against the fake controller backend.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "input/input.h"
#include "input_fixture.h"

namespace korvo::input {
namespace {

using devinput::EffectType;
using test::EffectCall;
using test::FakeController;

// The fields not set here keep the fake's own defaults, so a test changes only what it needs on
// the returned copy, such as `openable` or `effectTypes`.
FakeController Pad(const std::string& name, bool ff) {
    FakeController c;
    c.name = name;
    c.forceFeedback = ff;
    return c;
}

// Copies the name before giving the block back through AllocateBlock with size 0, since the text
// must not be read after that. A null name becomes "(null)", which keeps it apart from the empty
// name expected when no joystick is selected.
std::string Selected() {
    char* name = GetControlDevice();
    std::string s = name ? name : "(null)";
    void* block = name;
    AllocateBlock(&block, 0);
    return s;
}

class JoystickTest : public InputTest {
  protected:
    // Replaces the whole controller list and runs the selection again. The call log is cleared
    // last, so the auto-centring call made by the selection itself does not count in the tests.
    // The `opened` list is not cleared, which is why tests look at its last entry.
    void Attach(std::vector<FakeController> list) {
        fake.world->controllers = std::move(list);
        Reselect();
        fake.world->calls.clear();
    }
    // Returns copies in the order they were made, so a result stays valid after the log is
    // cleared.
    std::vector<EffectCall> CallsOf(const std::string& what) const {
        std::vector<EffectCall> out;
        for (const auto& c : fake.world->calls)
            if (c.what == what) out.push_back(c);
        return out;
    }
    // Joins each call's name and effect number, so creating effect 1 and starting it reads
    // "create1", "start1". This lets a test compare the order of calls and the effect each one
    // acted on in a single check.
    std::vector<std::string> Trace() const {
        std::vector<std::string> out;
        for (const auto& c : fake.world->calls) out.push_back(c.what + std::to_string(c.effect));
        return out;
    }
};

TEST_F(JoystickTest, WithoutAJoystickEverythingReadsZeroAndForcesFail) {
    int (*reads[])() = {JoystickUp,     JoystickDown,    JoystickLeft,    JoystickRight,   JoystickX,
                        JoystickY,      JoystickZ,       JoystickFireA,   JoystickFireB,   JoystickFireC,
                        JoystickFireD,  JoystickSliderA, JoystickSliderB, JoystickSliderC, JoystickSliderD,
                        JoystickTwistX, JoystickTwistY,  JoystickTwistZ,  ControlDeviceX,  ControlDeviceY,
                        ControlDeviceZ};
    for (auto read : reads) EXPECT_EQ(read(), 0);
    EXPECT_EQ(JoystickFireX(3), 0);
    EXPECT_EQ(JoystickHatAngle(0), 0);
    // An index past the last hat gives -1 even with no device, while a valid index gives 0 here
    // and not the -1 of a centred hat.
    EXPECT_EQ(JoystickHatAngle(4), -1);
    EXPECT_EQ(Selected(), "");

    // Lambdas without captures convert to plain function pointers, so commands with different
    // parameters fit one table. The arguments are all in range, so the error can only come from
    // the missing device.
    void (*forces[])() = {[] { ForceUp(10); },
                          [] { ForceDown(10); },
                          [] { ForceLeft(10); },
                          [] { ForceRight(10); },
                          [] { ForceAngle(10, 90, 0); },
                          [] { ForceVibrateFast(10, 10); },
                          [] { ForceConstant(10, 10); },
                          [] { ForceVibrateSlow(10, 10); },
                          [] { ForceDamper(10, 10); },
                          ForceNoEffect,
                          ForceAutoCenterOn,
                          ForceAutoCenterOff};
    for (auto force : forces) {
        // Clears the error first, otherwise the 4101 of the previous command would satisfy the
        // check.
        RecordRuntimeError(0);
        force();
        EXPECT_EQ(LastRuntimeError(), 4101);
    }
    EXPECT_TRUE(fake.world->calls.empty());
}

TEST_F(JoystickTest, SelectionPrefersTheFirstForceFeedbackController) {
    // The plain pad comes first in the list, so taking the first controller regardless of force
    // feedback would fail here.
    Attach({Pad("Plain Pad", false), Pad("Wheel A", true), Pad("Wheel B", true)});
    EXPECT_EQ(Selected(), "Wheel A");
    ForceUp(10);
    EXPECT_EQ(LastRuntimeError(), 0);
    EXPECT_EQ(CallsOf("create").size(), 1u);

    // A controller without force feedback is used only when no force-feedback controller is there.
    Attach({Pad("Pad 1", false), Pad("Pad 2", false)});
    EXPECT_EQ(Selected(), "Pad 1");
    ForceUp(10);
    // The same code as with no joystick at all: 4101 also covers a selected controller that has no
    // force feedback.
    EXPECT_EQ(LastRuntimeError(), 4101);

    // Selection turns auto-centring off on the chosen controller.
    fake.world->controllers = {Pad("Wheel", true)};
    // The list is set directly and not through Attach, which would clear the very call this part
    // looks for.
    fake.world->calls.clear();
    Reselect();
    auto centring = CallsOf("autocenter");
    ASSERT_EQ(centring.size(), 1u);
    EXPECT_EQ(centring[0].flags, 0u);
}

TEST_F(JoystickTest, SetControlDeviceFindsTheNameAnywhereAndKeepsTheCurrentOne) {
    Attach({Pad("Plain Pad", false), Pad("Wheel A", true), Pad("Wheel B", true)});
    SetControlDevice("Wheel B");
    EXPECT_EQ(LastRuntimeError(), 0);
    EXPECT_EQ(Selected(), "Wheel B");
    SetControlDevice("Plain Pad");
    EXPECT_EQ(Selected(), "Plain Pad");
    ForceUp(10);
    EXPECT_EQ(LastRuntimeError(), 4101);  // that one has no force feedback

    RecordRuntimeError(0);
    SetControlDevice("Wheel B");
    ForceUp(10);
    ASSERT_EQ(CallsOf("create").size(), 1u);
    SetControlDevice("No Such Stick");
    // An unknown name only records 4001. The checks below show that the selection, its input and
    // its effects all stay as they were.
    EXPECT_EQ(LastRuntimeError(), 4001);
    EXPECT_EQ(Selected(), "Wheel B");
    // Index 2 is Wheel B. Changing the raw axis of that entry shows that reads still come from it
    // and not just that its name was kept.
    fake.world->controllers[2].state.axes[devinput::AxisY] = -32768;
    EXPECT_EQ(JoystickY(), -1000);
    EXPECT_EQ(JoystickUp(), 1);
    RecordRuntimeError(0);
    ForceDown(10);  // still the force-feedback wheel, with its effects
    EXPECT_EQ(LastRuntimeError(), 0);

    // Changing controllers releases the old one's effects.
    fake.world->calls.clear();
    SetControlDevice("Wheel A");
    // ForceUp and ForceDown each made an effect of their own on Wheel B, so two are released.
    EXPECT_EQ(CallsOf("release").size(), 2u);
    SetControlDevice(nullptr);
    EXPECT_EQ(Selected(), "Wheel A");  // an empty name takes the first force-feedback controller
}

TEST_F(JoystickTest, NameAndPositionRule) {
    // The default is the controller at position 0 of the force-feedback list, then of all.
    Attach({Pad("Pad", false), Pad("Wheel A", true), Pad("Wheel B", true)});
    // The number after # is the place in the full list: Wheel A is first among the force-feedback
    // controllers but second overall, hence 1.
    EXPECT_EQ(fake.world->opened.back(), "Wheel A#1");
    SetControlDevice("Wheel B");
    EXPECT_EQ(fake.world->opened.back(), "Wheel B#2");
    // Passing the core record again goes back to the default.
    Reselect();
    EXPECT_EQ(Selected(), "Wheel A");

    // Of two controllers with the same name the first enumerated one is taken.
    Attach({Pad("Twin", false), Pad("Twin", false), Pad("Other", false)});
    EXPECT_EQ(fake.world->opened.back(), "Twin#0");
    // Selecting another controller in between makes the last `opened` entry "Other#2", so the next
    // check needs a new opening of the first Twin.
    SetControlDevice("Other");
    SetControlDevice("Twin");
    EXPECT_EQ(fake.world->opened.back(), "Twin#0");

    // The default must sit at position 0: when that controller cannot be opened, none is taken.
    FakeController broken = Pad("Broken", true);
    // The selection does not move on to the working wheel behind this one, but that wheel can
    // still be chosen by name, as the end of the test shows.
    broken.openable = false;
    Attach({broken, Pad("Wheel", true)});
    ForceUp(10);
    EXPECT_EQ(LastRuntimeError(), 4101);
    EXPECT_EQ(JoystickX(), 0);
    RecordRuntimeError(0);
    SetControlDevice("Wheel");
    EXPECT_EQ(LastRuntimeError(), 0);
    EXPECT_EQ(Selected(), "Wheel");
}

TEST_F(JoystickTest, StateRecordAndRanges) {
    Attach({Pad("Stick", false)});
    // The reference points into the list that Attach has just moved in, so it must be taken after
    // Attach and holds only while the list is not replaced. Commands see later writes through it
    // because they read the controller again.
    devinput::RawControllerState& raw = fake.world->controllers[0].state;
    raw.axes[devinput::AxisX] = -32768;
    raw.axes[devinput::AxisY] = 32767;
    raw.axes[devinput::AxisZ] = 0;
    raw.axes[devinput::AxisRx] = -32768;  // the other axes keep the default range 0..65535
    raw.axes[devinput::AxisRy] = 32767;
    raw.axes[devinput::AxisRz] = 0;
    raw.axes[devinput::AxisSlider0] = 32767;
    raw.axes[devinput::AxisSlider1] = -32768;
    raw.buttons[0] = 0x80;
    raw.buttons[3] = 0x80;
    raw.buttons[31] = 0x80;
    raw.buttons[32] = 0x80;
    raw.hats[0] = 9000;
    raw.hats[3] = 31500;
    EXPECT_EQ(JoystickX(), -1000);
    EXPECT_EQ(JoystickY(), 1000);
    // X, Y and Z are scaled from the raw 16-bit range to -1000..1000, so a raw 0 stays 0.
    EXPECT_EQ(JoystickZ(), 0);
    EXPECT_EQ(JoystickLeft(), 1);
    EXPECT_EQ(JoystickRight(), 0);
    EXPECT_EQ(JoystickDown(), 1);
    EXPECT_EQ(JoystickUp(), 0);
    EXPECT_EQ(JoystickTwistX(), 0);
    EXPECT_EQ(JoystickTwistY(), 65535);
    // On the axes with the default range the raw value is shifted by 32768: -32768 gives 0, 0
    // gives 32768 and 32767 gives 65535.
    EXPECT_EQ(JoystickTwistZ(), 32768);
    EXPECT_EQ(JoystickSliderA(), 65535);
    EXPECT_EQ(JoystickSliderB(), 0);
    EXPECT_EQ(JoystickSliderC(), 0);
    EXPECT_EQ(JoystickFireA(), 1);
    EXPECT_EQ(JoystickFireB(), 0);
    EXPECT_EQ(JoystickFireD(), 1);
    EXPECT_EQ(JoystickFireX(31), 1);
    // Button 32 is held down in the raw state above, yet reads 0: only buttons 0 to 31 can be
    // asked for, and other numbers, negative ones included, are answered without an error value.
    for (int b : {32, 127, 128, -1, -1000}) EXPECT_EQ(JoystickFireX(b), 0) << b;
    EXPECT_EQ(JoystickHatAngle(0), 9000);
    EXPECT_EQ(JoystickHatAngle(1), -1);  // centred
    EXPECT_EQ(JoystickHatAngle(3), 31500);
    for (int h : {4, -1, 1000}) EXPECT_EQ(JoystickHatAngle(h), -1) << h;
    EXPECT_EQ(ControlDeviceX(), -1000);
    EXPECT_EQ(ControlDeviceY(), 1000);

    // A controller that cannot be read keeps its last state.
    fake.world->controllers[0].readable = false;
    // If this were read, JoystickX would give 1000, so the -1000 below can only come from the
    // state kept before.
    raw.axes[devinput::AxisX] = 32767;
    EXPECT_EQ(JoystickX(), -1000);
    EXPECT_EQ(JoystickFireA(), 1);
}

TEST_F(JoystickTest, ForceDurationsMagnitudesAndDirections) {
    Attach({Pad("Wheel", true)});
    struct Case {
        const char* name;
        void (*play)();
        EffectType type;
        // The force in percent times 100: 25 gives 2500 and 100 gives 10000.
        int32_t magnitude;
        // In microseconds: the milliseconds times 1000 plus 50000, so 250 ms gives 300000. The
        // four plain pushes take no time and use a fixed 100000. A time of 0 makes the slow
        // vibration endless. The angle effect first cuts 1500 ms down to one whole second, giving
        // 1050000.
        uint32_t duration;
        bool polar;
        // In hundredths of a degree, so the angle 90 becomes 9000. The four pushes use fixed
        // directions: down 0, left 9000, up 18000 and right 27000.
        int32_t direction;
        uint32_t period;
    } cases[] = {
        {"up", [] { ForceUp(25); }, EffectType::ConstantForce, 2500, 100000, true, 18000, 0},
        {"down", [] { ForceDown(100); }, EffectType::ConstantForce, 10000, 100000, true, 0, 0},
        {"left", [] { ForceLeft(0); }, EffectType::ConstantForce, 0, 100000, true, 9000, 0},
        {"right", [] { ForceRight(1); }, EffectType::ConstantForce, 100, 100000, true, 27000, 0},
        {"angle", [] { ForceAngle(50, 90, 1500); }, EffectType::ConstantForce, 5000, 1050000, true, 9000, 0},
        {"fast", [] { ForceVibrateFast(50, 1000); }, EffectType::Sine, 5000, 1050000, true, 0, 50000},
        {"slow", [] { ForceVibrateSlow(20, 0); }, EffectType::Sine, 2000, devinput::InfiniteDuration, true, 0,
         100000},
        {"constant", [] { ForceConstant(10, 250); }, EffectType::ConstantForce, 1000, 300000, true, 0, 0},
    };
    for (const Case& c : cases) {
        fake.world->calls.clear();
        c.play();
        EXPECT_EQ(LastRuntimeError(), 0) << c.name;
        auto created = CallsOf("create");
        // Each command keeps an effect of its own, so its first use creates one even though the
        // earlier cases have already run on the same wheel.
        ASSERT_EQ(created.size(), 1u) << c.name;
        const devinput::EffectParameters& p = created[0].params;
        EXPECT_EQ(p.type, c.type) << c.name;
        EXPECT_EQ(p.magnitude, c.magnitude) << c.name;
        EXPECT_EQ(p.duration, c.duration) << c.name;
        EXPECT_EQ(p.polar, c.polar) << c.name;
        EXPECT_EQ(p.direction[0], c.direction) << c.name;
        EXPECT_EQ(p.period, c.period) << c.name;
        EXPECT_EQ(p.gain, 10000u) << c.name;
        EXPECT_EQ(p.triggerButton, -1) << c.name;
        EXPECT_EQ(p.samplePeriod, 0u) << c.name;
    }
    // Whole seconds only for the angle effect; 999 ms become 0.05 second there, 1.049 elsewhere.
    fake.world->calls.clear();
    ForceAngle(10, 0, 999);
    ForceVibrateFast(10, 999);
    // Both commands have their effect from the table above, so they update it now. The angle's 999
    // ms hold no whole second, which leaves only the added 50000. The vibration gets 999000 +
    // 50000 = 1049000.
    ASSERT_EQ(CallsOf("update").size(), 2u);
    EXPECT_EQ(CallsOf("update")[0].params.duration, 50000u);
    EXPECT_EQ(CallsOf("update")[1].params.duration, 1049000u);

    fake.world->calls.clear();
    ForceDamper(100, 2000);
    auto dampers = CallsOf("create");
    // A damper is a pair of effects with opposite directions, (1, 1) and (-1, -1). Each one
    // resists on its positive side only, as its negative coefficient and saturation are 0.
    ASSERT_EQ(dampers.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const auto& p = dampers[static_cast<size_t>(i)].params;
        EXPECT_EQ(p.type, EffectType::Damper);
        EXPECT_FALSE(p.polar);
        EXPECT_EQ(p.direction[0], i == 0 ? 1 : -1);
        EXPECT_EQ(p.direction[1], i == 0 ? 1 : -1);
        EXPECT_EQ(p.positiveCoefficient, 5000);
        EXPECT_EQ(p.negativeCoefficient, 0);
        EXPECT_EQ(p.positiveSaturation, 10000u);
        EXPECT_EQ(p.negativeSaturation, 0u);
        EXPECT_EQ(p.duration, 2050000u);
    }
    EXPECT_EQ(CallsOf("start").size(), 2u);

    // Durations past what 32 bits of microseconds hold become the longest finite one, not a
    // wrapped-round short one.
    struct Long {
        void (*play)();
        // 4294917 ms give 4294967000, just under the 32-bit maximum of 4294967295. One more
        // millisecond gives 4294968000, which would wrap round to 704 microseconds and is held at
        // 0xFFFFFFFE instead. The angle effect counts whole seconds, so 4294999 ms still fit as
        // 4294 s and 4295000 ms do not.
        uint32_t duration;
    } longs[] = {
        {[] { ForceVibrateFast(10, 4294917); }, 4294967000u},
        {[] { ForceVibrateFast(10, 4294918); }, 0xFFFFFFFEu},
        {[] { ForceConstant(10, 0x7FFFFFFF); }, 0xFFFFFFFEu},
        {[] { ForceDamper(10, 0x7FFFFFFF); }, 0xFFFFFFFEu},
        {[] { ForceAngle(10, 0, 4295000); }, 0xFFFFFFFEu},
        {[] { ForceAngle(10, 0, 4294999); }, 4294050000u},
    };
    for (const Long& c : longs) {
        fake.world->calls.clear();
        c.play();
        ASSERT_FALSE(fake.world->calls.empty());
        // These commands all have their effects by now, so the first call logged is the update
        // that carries the new duration.
        EXPECT_EQ(fake.world->calls[0].params.duration, c.duration);
    }
}

TEST_F(JoystickTest, ForceArgumentChecksInOrder) {
    Attach({Pad("Wheel", true)});
    struct Case {
        void (*play)();
        // Cases with several bad arguments show the order of the checks: force first (4102), then
        // time (4103), then angle (4104). So ForceAngle(101, 361, -1) reports the force and
        // ForceAngle(10, 361, -1) the time.
        int code;
    } cases[] = {
        {[] { ForceUp(101); }, 4102},
        {[] { ForceUp(-1); }, 4102},
        {[] { ForceAngle(10, 361, 0); }, 4104},
        {[] { ForceAngle(10, 90, -1); }, 4103},
        {[] { ForceAngle(101, 361, -1); }, 4102},
        {[] { ForceAngle(10, 361, -1); }, 4103},
        {[] { ForceVibrateFast(10, -5); }, 4103},
        {[] { ForceDamper(200, -5); }, 4102},
        {[] { ForceConstant(100, -1); }, 4103},
    };
    for (const Case& c : cases) {
        RecordRuntimeError(0);
        c.play();
        EXPECT_EQ(LastRuntimeError(), c.code);
    }
    // A refused command must not reach the device at all, not even to create an effect.
    EXPECT_TRUE(fake.world->calls.empty());
    ForceAngle(10, 360, 0);  // 360 itself is allowed
    EXPECT_EQ(CallsOf("create").size(), 1u);
}

TEST_F(JoystickTest, EffectsAreCreatedOnceThenUpdated) {
    Attach({Pad("Wheel", true)});
    ForceVibrateFast(50, 100);
    ForceVibrateFast(60, 200);
    // The second call changes effect 1 in place and starts it again; no second effect is made.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"create1", "start1", "update1", "start1"}));
    // What a timed command sends again on an update. The vibration leaves the direction out, while
    // the constant force adds it.
    uint32_t timed = devinput::UpdateStart | devinput::UpdateTypeParameters | devinput::UpdateDuration;
    EXPECT_EQ(CallsOf("update")[0].flags, timed);
    EXPECT_EQ(CallsOf("update")[0].params.magnitude, 6000);

    // The constant force: the first call only creates it, the second starts it.
    fake.world->calls.clear();
    ForceConstant(10, 100);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"create2"}));
    ForceConstant(10, 100);
    // The log was not cleared between the two calls, so the create of the first one still stands
    // in front.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"create2", "update2", "start2"}));
    EXPECT_EQ(CallsOf("update")[0].flags, timed | devinput::UpdateDirection);

    fake.world->calls.clear();
    ForceUp(10);
    ForceUp(10);
    // The duration flag is missing because the plain pushes always last the same time.
    EXPECT_EQ(CallsOf("update")[0].flags,
              devinput::UpdateStart | devinput::UpdateTypeParameters | devinput::UpdateDirection);

    // ForceNoEffect stops every effect made so far.
    fake.world->calls.clear();
    ForceNoEffect();
    // The three are the fast vibration, the constant force and the upward push.
    EXPECT_EQ(CallsOf("stop").size(), 3u);
}

TEST_F(JoystickTest, ARemarkedResultRecreatesTheEffect) {
    Attach({Pad("Wheel", true)});
    // The fake answers the next create with this result. The command still starts the effect, then
    // releases it and goes through create and start once more with a new one.
    fake.world->createResults = {devinput::EffectNoChange};
    ForceVibrateSlow(10, 100);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"create1", "start1", "release1", "create2", "start2"}));

    fake.world->calls.clear();
    fake.world->updateResults = {devinput::EffectFailed};
    ForceVibrateSlow(10, 100);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"update2"}));  // a failure ends the command

    // The dampers: both recreated, each with its own direction, the first before the second.
    fake.world->calls.clear();
    // Only the second damper gets the remarked result, yet both are replaced: 3 by 5 and 4 by 6.
    // The replacing begins only after both first effects were created and started.
    fake.world->createResults = {devinput::EffectOk, devinput::EffectNoChange};
    ForceDamper(10, 100);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"create3", "create4", "start3", "start4", "release3",
                                                 "create5", "start5", "release4", "create6", "start6"}));
    auto created = CallsOf("create");
    ASSERT_EQ(created.size(), 4u);
    // Entries 2 and 3 are the replacements; they must keep the opposite directions of the pair.
    EXPECT_EQ(created[2].params.direction[0], 1);
    EXPECT_EQ(created[3].params.direction[0], -1);
}

TEST_F(JoystickTest, VibrationUsesTheFirstPeriodicTypeOfTheDevice) {
    FakeController wheel = Pad("Wheel", true);
    // The order matters: the constant force is passed over as not periodic, and Triangle wins over
    // Sine because the device lists it first.
    wheel.effectTypes =
        std::vector<EffectType>{EffectType::ConstantForce, EffectType::Triangle, EffectType::Sine};
    Attach({wheel});
    ForceVibrateFast(10, 10);
    ASSERT_EQ(CallsOf("create").size(), 1u);
    EXPECT_EQ(CallsOf("create")[0].params.type, EffectType::Triangle);

    // A device that cannot list its effects plays no vibration (and records nothing).
    fake.world->controllers[0].effectTypes = std::nullopt;
    fake.world->calls.clear();
    // The slow vibration has no effect yet, so it has to look for a type and finds none. The fast
    // one already has its effect from above and would not show this.
    ForceVibrateSlow(10, 10);
    EXPECT_TRUE(fake.world->calls.empty());
    EXPECT_EQ(LastRuntimeError(), 0);
}

TEST_F(JoystickTest, AutoCentring) {
    Attach({Pad("Wheel", true)});
    ForceAutoCenterOn();
    ForceAutoCenterOff();
    auto calls = CallsOf("autocenter");
    // Attach has cleared the call made by the selection, so these two come from the commands
    // alone. The flag is 1 for on and 0 for off.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].flags, 1u);
    EXPECT_EQ(calls[1].flags, 0u);
}

TEST_F(JoystickTest, ControlDeviceChecklist) {
    CoreData* core = GetCoreData();
    Attach({Pad("Force Wheel", true), Pad("Plain Pad", false)});
    PerformCheckListForControlDevices();
    EXPECT_EQ(core->checklistPerformed, 1);
    EXPECT_EQ(core->checklistHasValues, 1);
    EXPECT_EQ(core->checklistHasStrings, 1);
    // Stops the test here on a wrong count, since the entries below are then read by index.
    ASSERT_EQ(core->checklistCount, 2);
    EXPECT_STREQ(core->checklistEntries[0].text, "Force Wheel");
    EXPECT_STREQ(core->checklistEntries[1].text, "Plain Pad");
    // The first value tells whether the controller has force feedback; the other three stay 0.
    EXPECT_EQ(core->checklistEntries[0].values[0], 1);
    EXPECT_EQ(core->checklistEntries[1].values[0], 0);
    for (int v = 1; v < 4; ++v) EXPECT_EQ(core->checklistEntries[0].values[v], 0);

    // The checklist still holds two entries from the run above, so this shows that a failed
    // enumeration resets both the count and the performed flag.
    fake.world->enumerationFails = true;
    PerformCheckListForControlDevices();
    EXPECT_EQ(core->checklistPerformed, 0);
    EXPECT_EQ(core->checklistCount, 0);
}

}  // namespace
}  // namespace korvo::input
