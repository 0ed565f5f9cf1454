// String commands: a table of cases per command with its edge cases, the returned blocks and the
// allocation callback, the private token copy and the bounded append.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "text/strings.h"
#include "text/strings_internal.h"

namespace korvo::text {
namespace {

// Counts the blocks handed out and freed through the allocation callback; can refuse blocks.
struct Allocations {
    // Counts only the blocks granted, while sizes below also lists the requests that were refused.
    int allocated = 0;
    int freed = 0;
    bool refuse = false;
    std::vector<uint32_t> sizes;
};
// The callback has no parameter for user data, so it finds the running test's counts through this
// pointer. It is set only between SetUp and TearDown, and the callback must not run outside that
// span.
Allocations* current = nullptr;

// Size 0 means free the block in the slot, and another size means allocate one. The memory itself
// comes from AllocateBlock; this function only counts and refuses.
void CountingAllocator(void** slot, uint32_t size) {
    if (size == 0) {
        if (*slot) ++current->freed;
    } else {
        current->sizes.push_back(size);
        if (current->refuse) {
            *slot = nullptr;
            return;
        }
        ++current->allocated;
    }
    AllocateBlock(slot, size);
}

class StringCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        current = &allocs;
        RegisterErrorRecord(&errorRecord);
        SetStringAllocator(CountingAllocator);
        CreateStringWorkBuffer();
    }
    // Clears the counts pointer last, after the callback has been taken out, because the callback
    // reads through it.
    void TearDown() override {
        FreeStringWorkBuffer();
        SetStringAllocator(nullptr);
        RegisterErrorRecord(CoreErrorRecord());
        current = nullptr;
    }
    // Takes a returned block: its text, after checking it is exactly length + 1 bytes; frees it.
    std::string Take(char* block) {
        EXPECT_NE(block, nullptr);
        // EXPECT_NE lets the test go on after a failure, so a null block must be caught here
        // before it is read as text.
        if (!block) return "<null>";
        std::string s = block;
        // Compares with the most recent request, so a block has to be taken before another command
        // allocates. For "1.5" the request must have been 4 bytes.
        EXPECT_EQ(allocs.sizes.back(), s.size() + 1);
        void* slot = block;
        CountingAllocator(&slot, 0);
        return s;
    }
    Allocations allocs;
    int32_t errorRecord = 0;
};

TEST_F(StringCommands, NumbersToText) {
    // The digits are padded to the full 32 bits: 5 is 101, so 29 zeros come before it.
    EXPECT_EQ(Take(BitString(5)), "%" + std::string(29, '0') + "101");
    EXPECT_EQ(Take(BitString(-1)), "%" + std::string(32, '1'));
    EXPECT_EQ(Take(BitString(0)), "%" + std::string(32, '0'));
    EXPECT_EQ(Take(BitString(INT32_MIN)), "%1" + std::string(31, '0'));

    // Only the low byte of the code counts. 0x141 leaves 0x41, which is A; 256 leaves 0, which
    // ends the string at once and gives empty text; -1 leaves 0xFF.
    struct {
        int32_t code;
        std::string want;
    } chars[] = {{65, "A"}, {0x141, "A"}, {0, ""}, {256, ""}, {-1, "\xFF"}};
    for (const auto& c : chars) EXPECT_EQ(Take(CharacterString(c.code)), c.want) << c.code;

    // Hexadecimal shows the 32-bit pattern in capitals without leading zeros, so -1 becomes
    // FFFFFFFF, while the decimal form keeps the sign.
    struct {
        int32_t v;
        const char* hex;
        const char* dec;
    } ints[] = {{-1, "FFFFFFFF", "-1"},
                {255, "FF", "255"},
                {0, "0", "0"},
                {INT32_MIN, "80000000", "-2147483648"},
                {INT32_MAX, "7FFFFFFF", "2147483647"}};
    for (const auto& c : ints) {
        EXPECT_EQ(Take(HexString(c.v)), c.hex);
        EXPECT_EQ(Take(IntegerString(c.v)), c.dec);
    }

    // The single-precision 0.1 widened to double is 0.100000001490116..., twelve digits of it.
    EXPECT_EQ(Take(FloatString(0.1f)), "0.10000000149");
    EXPECT_EQ(Take(FloatString(1.5f)), "1.5");
    EXPECT_EQ(Take(FloatString(-3.0f)), "-3");
    EXPECT_EQ(Take(FloatString(1e20f)), "1.00000002004e+20");
    EXPECT_EQ(Take(DoubleString(0.1)), "0.1");
    // Doubles get sixteen significant digits. A seventeenth would turn the 0.1 above into
    // 0.10000000000000001.
    EXPECT_EQ(Take(DoubleString(1.0 / 3.0)), "0.3333333333333333");
    EXPECT_EQ(Take(DoubleString(-2.5e-300)), "-2.5e-300");
}

TEST_F(StringCommands, LeftRightAndMid) {
    // Counts are held to the range from 0 to the length of the text: a negative count gives empty
    // text and one that is too large gives the whole string. The two INT32 limits check that no
    // sum with the count overflows on the way.
    struct {
        const char* text;
        int32_t count;
        const char* left;
        const char* right;
    } cases[] = {
        {"hello", 0, "", ""},
        {"hello", 9, "hello", "hello"},
        {"hello", 2, "he", "lo"},
        {"hello", -1, "", ""},
        {"hello", 7, "hello", "hello"},
        {"hello", 5, "hello", "hello"},
        {"hello", 4, "hell", "ello"},
        {"hello", INT32_MIN, "", ""},
        {"hello", INT32_MAX, "hello", "hello"},
        {"", 3, "", ""},
        {nullptr, 2, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Take(LeftString(c.text, c.count)), c.left) << c.count;
        EXPECT_EQ(Take(RightString(c.text, c.count)), c.right) << c.count;
    }
    // Positions start at 1, so 5 is the last letter of hello, while 0, 6 and negative positions
    // lie outside and give empty text.
    struct {
        const char* text;
        int32_t position;
        const char* want;
    } mids[] = {{"hello", 1, "h"}, {"hello", 5, "o"}, {"hello", 6, ""}, {"hello", 0, ""},
                {"hello", -3, ""}, {"", 1, ""},       {nullptr, 1, ""}};
    for (const auto& c : mids) EXPECT_EQ(Take(MidCharacter(c.text, c.position)), c.want) << c.position;
}

TEST_F(StringCommands, CaseAndSpaces) {
    EXPECT_EQ(Take(LowerString("HeLLo 123 \xC4")), "hello 123 \xC4");  // only ASCII letters change
    // The brace directly follows z in ASCII, so this catches a letter range that reaches one too
    // far.
    EXPECT_EQ(Take(UpperString("HeLLo z{")), "HELLO Z{");
    EXPECT_EQ(Take(UpperString(nullptr)), "");
    EXPECT_EQ(Take(SpaceString(3)), "   ");
    EXPECT_EQ(Take(SpaceString(0)), "");
    // A negative count still returns a real block of one byte holding the terminator, not null.
    EXPECT_EQ(Take(SpaceString(-3)), "");
}

TEST_F(StringCommands, TokensSplitAPrivateCopy) {
    char text[] = "a,b,,c";
    auto first = Take(FirstToken(text, ","));
    EXPECT_EQ(first, "a");
    EXPECT_STREQ(text, "a,b,,c");  // the caller's string is not written
    // The caller may change or free its string: the tokens come from the copy.
    std::strcpy(text, "zzzzzz");
    // The caller's text now holds no comma, so finding b proves that the copy is being read. The
    // two commas in a row give no empty token, and once the tokens run out each further call
    // returns empty text.
    EXPECT_EQ(Take(NextToken(",")), "b");
    EXPECT_EQ(Take(NextToken(",")), "c");
    EXPECT_EQ(Take(NextToken(",")), "");
    EXPECT_EQ(Take(NextToken(",")), "");

    // Delimiters at the start, at the end or in a row are skipped together. With empty or null
    // delimiters nothing splits the text, and it comes back whole as one token.
    struct {
        const char* text;
        const char* delims;
        std::vector<std::string> tokens;
    } cases[] = {
        {",,x;y,", ",;", {"x", "y"}},
        {"one two  three", " ", {"one", "two", "three"}},
        {",,,", ",", {}},
        {"", ",", {}},
        {nullptr, ",", {}},
        {"whole text", "", {"whole text"}},
        {"a b", nullptr, {"a b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        std::string t = Take(FirstToken(c.text, c.delims));
        // Empty text can serve as the end mark because runs of delimiters never produce an empty
        // token.
        while (!t.empty()) {
            got.push_back(t);
            t = Take(NextToken(c.delims));
        }
        EXPECT_EQ(got, c.tokens) << (c.text ? c.text : "(null)");
    }
    // Each call may use other delimiters.
    EXPECT_EQ(Take(FirstToken("k=v;w", "=")), "k");
    // The first call already used up the equals sign, so the next token starts at v although the
    // delimiter has changed.
    EXPECT_EQ(Take(NextToken(";")), "v");
    EXPECT_EQ(Take(NextToken(";")), "w");
}

TEST_F(StringCommands, TokenWithoutABlockRecords101) {
    allocs.refuse = true;
    EXPECT_EQ(FirstToken("a,b", ","), nullptr);
    EXPECT_EQ(errorRecord, 101);
    // Clears the record so that the 101 checked next can only come from NextToken.
    errorRecord = 0;
    EXPECT_EQ(NextToken(","), nullptr);
    EXPECT_EQ(errorRecord, 101);
    // The other commands return null without an error.
    errorRecord = 0;
    EXPECT_EQ(LeftString("abc", 1), nullptr);
    EXPECT_EQ(SpaceString(4), nullptr);
    EXPECT_EQ(errorRecord, 0);
}

TEST_F(StringCommands, Queries) {
    EXPECT_EQ(StringLength("hello"), 5);
    EXPECT_EQ(StringLength(""), 0);
    EXPECT_EQ(StringLength(nullptr), 0);
    EXPECT_EQ(AsciiCode("A"), 65);
    // Only the first byte is read, and as an unsigned value: 0xE9 gives 233, not -23.
    EXPECT_EQ(AsciiCode("\xE9t\xE9"), 0xE9);
    EXPECT_EQ(AsciiCode(""), 0);
    EXPECT_EQ(AsciiCode(nullptr), 0);

    // Both conversions skip leading spaces and stop at the first character that doesn't fit. That
    // is why "1e3" is 1000 as a float but 1 as an integer, which has no exponent. Integers beyond
    // the 64-bit range stop at its nearest limit.
    struct {
        const char* text;
        float f;
        int64_t i;
    } numbers[] = {{"3.25", 3.25f, 3},
                   {"  -12abc", -12.0f, -12},
                   {"abc", 0.0f, 0},
                   {"", 0.0f, 0},
                   {nullptr, 0.0f, 0},
                   {"1e3", 1000.0f, 1},
                   {"9223372036854775807", 9.2233720368547758e18f, INT64_MAX},
                   {"99999999999999999999", 1e20f, INT64_MAX},
                   {"-99999999999999999999", -1e20f, INT64_MIN}};
    for (const auto& c : numbers) {
        EXPECT_FLOAT_EQ(StringToFloat(c.text), c.f) << (c.text ? c.text : "(null)");
        EXPECT_EQ(StringToInteger64(c.text), c.i) << (c.text ? c.text : "(null)");
    }

    // A result of 1 means equal, the reverse of strcmp where 0 does. Null counts as empty text,
    // and case matters.
    struct {
        const char* a;
        const char* b;
        int32_t same;
    } compares[] = {{"abc", "abc", 1}, {"abc", "ABC", 0},     {"abc", "abcd", 0},
                    {"", nullptr, 1},  {nullptr, nullptr, 1}, {"a", nullptr, 0}};
    for (const auto& c : compares) EXPECT_EQ(CompareStrings(c.a, c.b), c.same);

    // Results are positions from 1, with 0 for not found. The two character searches use only the
    // first character of the sought text: "lo" in hello finds the l at 3 and at 4, while the
    // substring search finds the pair at 4. Empty or null sought text gives 0 for characters but 1
    // for a substring.
    struct {
        const char* text;
        const char* what;
        int32_t first, last, sub;
    } finds[] = {
        {"hello", "l", 3, 4, 3},      {"hello", "lo", 3, 4, 4}, {"hello", "xyz", 0, 0, 0},
        {"hello", "h", 1, 1, 1},      {"hello", "o", 5, 5, 5},  {"hello", "", 0, 0, 1},
        {"hello", nullptr, 0, 0, 1},  {nullptr, "a", 0, 0, 0},  {"", "", 0, 0, 1},
        {"hello", "hello!", 1, 1, 0},
    };
    for (const auto& c : finds) {
        EXPECT_EQ(FindCharacter(c.text, c.what), c.first) << (c.what ? c.what : "(null)");
        EXPECT_EQ(FindLastCharacter(c.text, c.what), c.last) << (c.what ? c.what : "(null)");
        EXPECT_EQ(FindSubstring(c.text, c.what), c.sub) << (c.what ? c.what : "(null)");
    }
}

// The conversion reads decimal numbers only: hexadecimal floats and the words for infinity and
// "not a number" are no numbers to it, and read as 0 like any other text.
TEST_F(StringCommands, StringToFloatReadsDecimalNumbersOnly) {
    // Reading keeps the longest valid start. "-0X1p4" stops at the X after -0, so the minus sign
    // survives, while "-Infinity" has no digits and gives a plain 0. "1e" and "1e+" drop the
    // unfinished exponent and keep the 1. A number too large for a float becomes infinity.
    struct {
        const char* text;
        float want;
    } cases[] = {
        {"0x10", 0.0f}, {"-0X1p4", -0.0f},  {"inf", 0.0f},          {"-Infinity", 0.0f},
        {"nan", 0.0f},  {"NAN(1)", 0.0f},   {" \t+2.5e2x", 250.0f}, {".5", 0.5f},
        {"5.", 5.0f},   {"-.e3", 0.0f},     {"1e", 1.0f},           {"1e+", 1.0f},
        {"7E-1", 0.7f}, {"0012.50", 12.5f}, {"1e99", HUGE_VALF},    {"3.25", 3.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const float got = StringToFloat(c.text);
        EXPECT_FALSE(std::isnan(got));
        EXPECT_FLOAT_EQ(got, c.want);
        // EXPECT_FLOAT_EQ treats 0 and -0 as equal, so the sign needs its own check.
        EXPECT_EQ(std::signbit(got), std::signbit(c.want));
        EXPECT_EQ(StringToFloatTwin(c.text), got);  // the second entry does the same
    }
    EXPECT_EQ(StringToFloatTwin(nullptr), 0.0f);
}

TEST_F(StringCommands, AppendNeverPassesTheRoom) {
    // The room is the size of the whole destination, terminator included, not the space left.
    // Joining abc and def takes 7 bytes, so room 7 fits it all, room 6 keeps abcde, and room 4 is
    // already full.
    struct {
        size_t room;
        const char* dest;
        const char* source;
        const char* want;
    } cases[] = {
        {16, "abc", "def", "abcdef"}, {7, "abc", "def", "abcdef"}, {6, "abc", "def", "abcde"},
        {4, "abc", "def", "abc"},     {16, "", "xyz", "xyz"},      {16, "abc", nullptr, "abc"},
        {16, "abc", "", "abc"},
    };
    for (const auto& c : cases) {
        char block[20];
        // The filler makes a write beyond the room visible.
        std::memset(block, '#', sizeof block);
        std::strcpy(block, c.dest);
        // The result depends on the source alone and not on how much was copied: def gives 4 even
        // where nothing fits, and a null source gives 1.
        EXPECT_EQ(AppendString(block, c.source, c.room), StringLength(c.source) + 1);
        EXPECT_STREQ(block, c.want);
        // The larger of the two bounds is used because strcpy itself overwrites filler up to the
        // end of the starting text.
        for (size_t i = std::max(c.room, std::strlen(c.dest) + 1); i < sizeof block; ++i) {
            EXPECT_EQ(block[i], '#') << "byte " << i << " room " << c.room;
        }
    }
    // A destination with no terminator inside its room is left alone; null and room 0 too.
    char full[4] = {'a', 'b', 'c', 'd'};
    AppendString(full, "x", sizeof full);
    EXPECT_EQ(std::string(full, 4), "abcd");
    EXPECT_EQ(AppendString(nullptr, "ab", 10), 3);
    char one[1] = {'q'};
    AppendString(one, "ab", 0);
    EXPECT_EQ(one[0], 'q');
}

TEST_F(StringCommands, ReverseInPlace) {
    char a[] = "hello";
    // Reverses the caller's own array and returns the same pointer, so there is no block to free.
    // The five-letter and two-letter words cover a middle character that stays put and a length
    // without one.
    EXPECT_EQ(ReverseString(a), a);
    EXPECT_STREQ(a, "olleh");
    char b[] = "ab";
    ReverseString(b);
    EXPECT_STREQ(b, "ba");
    char e[] = "";
    EXPECT_STREQ(ReverseString(e), "");
    EXPECT_EQ(ReverseString(nullptr), nullptr);
}

TEST_F(StringCommands, PreviousResultIsFreedAfterTheArgumentIsRead) {
    char* s = UpperString("abcdef");
    // One command means one counted block, so the work buffer made in SetUp does not pass through
    // the callback.
    EXPECT_EQ(allocs.allocated, 1);
    // Handing the result back as both argument and previous string: read first, then freed.
    s = LeftString(s, 3, s);
    EXPECT_EQ(allocs.freed, 1);
    EXPECT_STREQ(s, "ABC");
    s = FirstToken(s, "B", s);
    EXPECT_STREQ(s, "A");
    // The block that held ABC was freed by the call before, so C can only come from the private
    // copy.
    s = NextToken("B", s);
    EXPECT_STREQ(s, "C");
    s = SpaceString(2, s);
    EXPECT_STREQ(s, "  ");
    s = ReturnString("face", s);
    EXPECT_STREQ(s, "face");
    // Five calls took a previous string, and each freed exactly one. The block holding face is the
    // sixth and is freed by Take, which evens out the two counts.
    EXPECT_EQ(allocs.freed, 5);
    Take(s);
    EXPECT_EQ(allocs.allocated, allocs.freed);
}

TEST_F(StringCommands, WorkBufferGrowsForLongArguments) {
    std::string longText(5000, 'x');
    longText += "END";
    // The text is 5003 characters long, and END sits at its very end, so a fixed buffer that cut
    // the argument short would lose it.
    EXPECT_EQ(Take(RightString(longText.c_str(), 3)), "END");
    EXPECT_EQ(Take(UpperString(longText.c_str())), std::string(5000, 'X') + "END");
    // Without the Constructor's buffer the commands still make one.
    FreeStringWorkBuffer();
    EXPECT_EQ(Take(IntegerString(42)), "42");
    // The buffer made by the last command is dropped again, so a null argument is also tried with
    // no buffer in place.
    FreeStringWorkBuffer();
    EXPECT_EQ(Take(ReturnString(nullptr)), "");
}

// Runs without the fixture, so no callback is installed and no work buffer exists beforehand. With
// a null allocator the block comes from the core, which is why AllocateBlock can free it directly.
TEST(StringAllocator, CoreAllocatorWhenNoneIsGiven) {
    SetStringAllocator(nullptr);
    char* s = IntegerString(7);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "7");
    void* slot = s;
    AllocateBlock(&slot, 0);
    // No TearDown follows here, so the test itself frees the work buffer that IntegerString had to
    // make.
    FreeStringWorkBuffer();
}

}  // namespace
}  // namespace korvo::text
