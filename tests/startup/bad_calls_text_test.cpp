// The text and string commands against the table in text/text.h.
#include <cstring>
#include <string>

#include "startup/bad_calls.h"
#include "text/strings.h"
#include "text/text.h"

namespace korvo::text {
namespace {

using test::BadCalls;

// The string a command hands back, freed.
std::string Taken(char* s) {
    // A null becomes a visible word, so a command that hands back null cannot pass for one that
    // hands back an empty string.
    std::string value = s ? s : "(null)";
    // A size of 0 frees the block. The text is copied on the line before because s cannot be read
    // after this.
    if (s) AllocateBlock(reinterpret_cast<void**>(&s), 0);
    return value;
}

// Sends null, unprintable and oversized input through the text commands, where the rule is that no
// error number is recorded, so what matters is the value that comes back. The font and size are
// shared by later drawing, so both are saved first and put back once the calls have changed them.
TEST_F(BadCalls, Text) {
    const std::string font = Taken(GetTextFont());
    const int size = GetTextSize();
    // Nothing here records a number: null texts count as empty, sizes and names are bounded.
    const test::Expected calls[] = {
        {KORVO_BAD_CALL(DrawTextAt, -5000, 99999, nullptr), {}},
        {KORVO_BAD_CALL(DrawTextCentred, 0, 0, "\x01\x02"), {}},
        {KORVO_BAD_CALL(DrawText3D, nullptr), {}},
        {KORVO_BAD_CALL(SetTextFont, nullptr), {}},
        {KORVO_BAD_CALL(SetTextFont, "No Such Face At All"), {}},
        {KORVO_BAD_CALL(SetTextFontWithCharset, "No Such Face At All", -7), {}},
        {KORVO_BAD_CALL(SetTextSize, -3), {}},
        {KORVO_BAD_CALL(GetTextSize), {0, 100}},
        {KORVO_BAD_CALL(SetTextSize, 0), {}},
        {KORVO_BAD_CALL(SetTextForeColor, 999, -1, 256, 70000), {}},
        {KORVO_BAD_CALL(GetTextWidth, nullptr), {}},
        {KORVO_BAD_CALL(GetTextHeight, "\x01"), {}},
        {KORVO_BAD_CALL(StringLength, nullptr), {}},
        {KORVO_BAD_CALL(AsciiCode, nullptr), {}},
        {KORVO_BAD_CALL(StringToFloat, "abc"), {}},
        {KORVO_BAD_CALL(StringToInteger64, "99999999999999999999999"), {0, double(INT64_MAX)}},
        {KORVO_BAD_CALL(FindSubstring, nullptr, ""), {0, 1}},
    };
    // The list depends on its order: GetTextSize must follow the size of -3, which ends up as 100.
    // The number with 23 digits stops at the largest 64-bit value instead of wrapping.
    test::ExpectEach("text", calls, 0);
    SetTextFont(std::string(200, 'a').c_str());
    EXPECT_EQ(Taken(GetTextFont()).size(), 79u) << "a name is cut to 79 characters";
    SetTextFont(font.c_str());
    SetTextSize(size);
    // Strings out of range give "".
    EXPECT_EQ(Taken(LeftString("abc", -2)), "");
    // A count past the end is the exception to the rule above: it gives the whole string, not an
    // empty one.
    EXPECT_EQ(Taken(RightString("abc", 99)), "abc");
    // Position 0 is outside the string just as 9 is, so it does not mean the first character.
    EXPECT_EQ(Taken(MidCharacter("abc", 0)), "");
    EXPECT_EQ(Taken(MidCharacter("abc", 9)), "");
    EXPECT_EQ(Taken(SpaceString(-4)), "");
    EXPECT_EQ(Taken(CharacterString(256)), "");
    EXPECT_EQ(Taken(NextToken(",")), "");
    // One check covers the direct string calls above, none of which may record an error.
    EXPECT_EQ(LastRuntimeError(), 0);
}

}  // namespace
}  // namespace korvo::text
