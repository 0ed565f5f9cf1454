// The input commands against the table in input/input.h.
#include "input/input.h"
#include "startup/bad_calls.h"

namespace korvo::input {
namespace {

using test::BadCalls;

TEST_F(BadCalls, Input) {
    // Numbers outside their range read as nothing pressed; the force commands need a force-feedback
    // controller (none here: 4101, checked first); the rest take what they get.
    const test::Expected calls[] = {
        {KORVO_BAD_CALL(GetScancodeState, -1), {}},
        {KORVO_BAD_CALL(GetScancodeState, 256), {}},
        {KORVO_BAD_CALL(JoystickFireX, 32), {}},
        {KORVO_BAD_CALL(JoystickHatAngle, 4), {0, -1}},
        {KORVO_BAD_CALL(JoystickHatAngle, -1), {0, -1}},
        {KORVO_BAD_CALL(ForceUp, 50), {4101}},
        {KORVO_BAD_CALL(ForceAngle, 500, 999, -1), {4101}},
        {KORVO_BAD_CALL(ForceNoEffect), {4101}},
        {KORVO_BAD_CALL(ForceAutoCenterOn), {4101}},
        {KORVO_BAD_CALL(SetControlDevice, "No Such Controller"), {4001}},
        {KORVO_BAD_CALL(SetControlDevice, nullptr), {4001}},
        {KORVO_BAD_CALL(ChangeMouse, 99), {}},
        {KORVO_BAD_CALL(ChangeMouse, -1), {}},
        {KORVO_BAD_CALL(PositionMouse, -100000, 100000), {}},
        {KORVO_BAD_CALL(ReadRegistryDword, "Software\\None Such", "none"), {}},
        {KORVO_BAD_CALL(ReadRegistryString, "Software\\None Such", "none"), {0, 1}},
        {KORVO_BAD_CALL(ReadRegistryDword, nullptr, nullptr), {}},
    };
    test::ExpectEach("input", calls, 0);
}

}  // namespace
}  // namespace korvo::input
