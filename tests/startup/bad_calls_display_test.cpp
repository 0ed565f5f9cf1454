// The display commands against the table in display/display.h.
#include <array>
#include <string>

#include "display/display.h"
#include "platform/gfx/gfx.h"
#include "startup/bad_calls.h"

namespace korvo::display {
namespace {

using test::BadCalls;
using test::Scratch;

// Checks that refused display modes leave the display as it was, then tries the other display
// commands with bad arguments. The cases go through ExpectEach, since one command gives different
// numbers for different arguments and a map by name could not hold them. The number passed is 0
// and goes unused by these calls.
TEST_F(BadCalls, Display) {
    const int width = GetScreenWidth(), height = GetScreenHeight(), depth = GetScreenDepth();
    // A mode refused: its number and a box, and the display as it was.
    const test::Expected modes[] = {
        {KORVO_BAD_CALL(SetDisplayModeEx, 0, 480, 32, 1, 0x40), {1501, 0, true}},
        {KORVO_BAD_CALL(SetDisplayModeEx, 640, 480, 24, 1, 0x40), {1514, 0, true}},
        {KORVO_BAD_CALL(SetDisplayModeEx, 640, 480, 8, 1, 0x40), {1502, 0, true}},
        {KORVO_BAD_CALL(SetDisplayModeEx, 640, 480, 32, 2, 0x40), {1503, 0, true}},
        {KORVO_BAD_CALL(SetDisplayModeEx, 99999, 99999, 32, 1, 0x40), {1507, 0, true}},
        {KORVO_BAD_CALL(SetDisplayModeEx, 99999, 99999, 16, 1, 0x40), {1505, 0, true}},
        {KORVO_BAD_CALL(SetDisplayModeEx, 640, 480, 32, 1, 7), {1508, 0, true}},
        {KORVO_BAD_CALL(ApplyDisplayMode, 640, 480, 32, 1, 0x40, 2), {1509, 0, true}},
        {KORVO_BAD_CALL(ChangeDisplayMode, -1, 480, 32), {1501, 0, true}},
        {KORVO_BAD_CALL(CheckDisplayMode, 0, 0, 0), {}},
    };
    test::ExpectEach("modes", modes, 0);
    // The size and depth read before the refused modes must still hold, so a refusal may not
    // change the mode halfway.
    EXPECT_EQ(GetScreenWidth(), width);
    EXPECT_EQ(GetScreenHeight(), height);
    EXPECT_EQ(GetScreenDepth(), depth);

    // Static because KORVO_BAD_CALL makes a lambda with no captures, which can use a static local
    // but not an ordinary one.
    static std::array<char, 32> description;
    const test::Expected calls[] = {
        {KORVO_BAD_CALL(UnlockBackBuffer), {}},
        {KORVO_BAD_CALL(GetBackBufferPointer), {0, -1}},
        {KORVO_BAD_CALL(WindowExists, nullptr), {}},
        {KORVO_BAD_CALL(NamedWindowToFront, "No Such Window"), {}},
        {KORVO_BAD_CALL(GetDisplayModeDescription, -1, description.data(), description.size()), {}},
        {KORVO_BAD_CALL(GetDisplayModeDescription, 1 << 30, description.data(), description.size()), {}},
        {KORVO_BAD_CALL(SetRenderStateValue, 99999, 1), {0, double(gfx::ErrInvalidCall)}},
        {KORVO_BAD_CALL(SetWindowSize, -5, 0), {}},
        {KORVO_BAD_CALL(SetWindowLayout, 99, 5, 5), {}},
        {KORVO_BAD_CALL(DisplayCommandStub1), {116}},
    };
    test::ExpectEach("display", calls, 0);
    // SetGamma is expected to take 999 and -1 without complaint, so the current values are kept
    // here and set again afterwards for the tests that share this engine.
    int r = 0, g = 0, b = 0;
    GetGamma(&r, &g, &b);
    const test::Expected gamma[] = {{KORVO_BAD_CALL(SetGamma, 999, -1, 0), {}}};
    test::ExpectEach("gamma", gamma, 0);
    SetGamma(r, g, b);
    SetWindowTitle(std::string(400, 't').c_str());
    EXPECT_EQ(WindowExists(std::string(255, 't').c_str()), 1) << "the first 255 characters kept";
}

}  // namespace
}  // namespace korvo::display
