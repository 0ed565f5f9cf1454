// Runtime maths: conversions at their edges, comparisons, arithmetic guards, powers, strings,
// degree maths, random numbers and the angle helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "core/core_data.h"
#include "core/runtime.h"
#include "platform/os/os.h"

namespace korvo {
namespace {

// Checks the runtime's number conversions, comparisons, guarded arithmetic, text results, degree
// maths, random numbers and angle helpers at the inputs where plain C++ would overflow, divide by
// zero or meet NaN or null. Many tests run a table of inputs and expected results through the
// functions and name the failing row. The random tests instead seed the generator, call Rnd, then
// seed it again and repeat the draws by hand, so the order of those calls matters.
TEST(RuntimeConversions, TruncationAndLowBits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct DwordCase {
        float in;
        uint32_t out;
    };
    const DwordCase dwords[] = {
        {3.0e9f, 3000000000u},
        {5.0e9f, 0xFFFFFFFFu},
        {4294967296.0f, 0xFFFFFFFFu},
        {1.0e30f, 0xFFFFFFFFu},
        {inf, 0xFFFFFFFFu},
        {-1.0f, 0xFFFFFFFFu},
        {-5.7f, 0xFFFFFFFBu},
        {12.99f, 12u},
        {nan, 0u},
        {-inf, 0u},
    };
    // Negative values truncate and keep their low 32 bits, so -5.7 becomes -5, or 0xFFFFFFFB.
    // Values too large saturate instead of wrapping: 5.0e9 gives 0xFFFFFFFF, not its low bits. NaN
    // and minus infinity give 0.
    for (const DwordCase& c : dwords) EXPECT_EQ(FloatToDword(c.in), c.out) << c.in;

    // Narrow targets wrap after truncation: 300 - 256 = 44 here, and 70000 - 65536 = 4464 for the
    // word below.
    EXPECT_EQ(FloatToByte(300.7f), 44);
    EXPECT_EQ(FloatToByte(-1.5f), 0xFF);
    EXPECT_EQ(FloatToWord(70000.9f), 4464);
    EXPECT_EQ(DoubleFloatToByte(257.99), 1);
    EXPECT_EQ(DoubleFloatToWord(-2.0), 0xFFFE);
    EXPECT_EQ(DoubleFloatToDoubleInteger(-2.9), -2);
    EXPECT_EQ(DoubleFloatToDoubleInteger(1e300), INT64_MAX);
    EXPECT_EQ(DoubleFloatToDoubleInteger(-1e300), INT64_MIN);
    // This lies inside the 64-bit range, whose lower end is about -9.22e18, so it must convert
    // without saturating.
    EXPECT_EQ(FloatToDoubleInteger(-9.0e18f), static_cast<int64_t>(-9.0e18f));
    EXPECT_EQ(FloatToDoubleInteger(nan), 0);
    EXPECT_EQ(IntPart(-7.75f), -7);

    EXPECT_EQ(IntegerToWord(-1), 0xFFFF);
    EXPECT_EQ(DwordToWord(0x12345678u), 0x5678);
    EXPECT_EQ(IntegerToByte(-2), 0xFE);
    EXPECT_EQ(WordToByte(0x1234), 0x34);
    EXPECT_EQ(DwordToByte(0xABCDEFu), 0xEF);
    EXPECT_EQ(DoubleIntegerToByte(-1), 0xFF);
    EXPECT_EQ(IntegerToDoubleInteger(-3), -3);
    EXPECT_EQ(DwordToDoubleInteger(0xFFFFFFFFu), 4294967295LL);
    // A float holds 24 significant bits, so 4294967295 rounds up to 2^32.
    EXPECT_EQ(DwordToFloat(0xFFFFFFFFu), 4294967296.0f);
    EXPECT_EQ(ByteToDoubleInteger(0xFF), 255);
    EXPECT_EQ(WordToDoubleFloat(0xFFFF), 65535.0);
    EXPECT_EQ(DoubleFloatToFloat(0.1), 0.1f);
    // 16777217 is 2^24 + 1, halfway between two floats, and the tie goes to the even one, 2^24.
    EXPECT_EQ(DoubleIntegerToFloat(16777217), 16777216.0f);
}

TEST(RuntimeComparisons, SignedIntegersAndTexts) {
    struct IntCase {
        int32_t a, b;
        int eq, ne, gt, lt, ge, le;
    };
    const IntCase ints[] = {
        {-1, 1, 0, 1, 0, 1, 0, 1},
        {1, -1, 0, 1, 1, 0, 1, 0},
        {INT32_MIN, INT32_MAX, 0, 1, 0, 1, 0, 1},
        {5, 5, 1, 0, 0, 0, 1, 1},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(IntegerEqual(c.a, c.b), c.eq);
        EXPECT_EQ(IntegerNotEqual(c.a, c.b), c.ne);
        EXPECT_EQ(IntegerGreater(c.a, c.b), c.gt);
        EXPECT_EQ(IntegerLess(c.a, c.b), c.lt);
        EXPECT_EQ(IntegerGreaterEqual(c.a, c.b), c.ge);
        EXPECT_EQ(IntegerLessEqual(c.a, c.b), c.le);
        EXPECT_EQ(DoubleIntegerGreater(c.a, c.b), c.gt);
        EXPECT_EQ(DoubleIntegerLessEqual(c.a, c.b), c.le);
        EXPECT_EQ(FloatLess(static_cast<float>(c.a), static_cast<float>(c.b)), c.lt);
        EXPECT_EQ(DoubleFloatGreaterEqual(c.a, c.b), c.ge);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(FloatEqual(nan, nan), 0);
    EXPECT_EQ(FloatNotEqual(nan, nan), 1);
    // The low 32 bits of INT64_MIN are zero, so a comparison cut to 32 bits would call these two
    // equal.
    EXPECT_EQ(DoubleIntegerLess(INT64_MIN, 0), 1);

    struct TextCase {
        const char *a, *b;
        int eq, gt, lt, ge, le;
    };
    const TextCase texts[] = {
        {nullptr, "", 1, 0, 0, 1, 1}, {nullptr, nullptr, 1, 0, 0, 1, 1}, {nullptr, "a", 0, 0, 1, 0, 1},
        {"b", "a", 0, 1, 0, 1, 0},    {"abc", "abd", 0, 0, 1, 0, 1},     {"same", "same", 1, 0, 0, 1, 1},
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(testing::Message() << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null"));
        // Null compares as an empty text: equal to "" and to another null, and less than "a".
        EXPECT_EQ(StringEqual(c.a, c.b), c.eq);
        EXPECT_EQ(StringNotEqual(c.a, c.b), 1 - c.eq);
        EXPECT_EQ(StringGreater(c.a, c.b), c.gt);
        EXPECT_EQ(StringLess(c.a, c.b), c.lt);
        EXPECT_EQ(StringGreaterEqual(c.a, c.b), c.ge);
        EXPECT_EQ(StringLessEqual(c.a, c.b), c.le);
    }
}

TEST(RuntimeArithmetic, GuardsAndPowers) {
    EXPECT_EQ(FloatDivide(1.0f, 0.0f), 0.0f);
    // Negative zero compares equal to zero, so the same guard returns 0 instead of an infinity.
    EXPECT_EQ(FloatDivide(1.0f, -0.0f), 0.0f);
    EXPECT_EQ(FloatDivide(7.0f, 2.0f), 3.5f);
    EXPECT_EQ(FloatModulo(7.5f, 0.0f), 0.0f);
    EXPECT_EQ(FloatModulo(7.5f, 2.0f), 1.5f);
    // The remainder takes the sign of the dividend: -7.5 is -3 * 2 with -1.5 left over.
    EXPECT_EQ(FloatModulo(-7.5f, 2.0f), -1.5f);
    EXPECT_EQ(DoubleIntegerDivide(10, 0), 0);
    EXPECT_EQ(DoubleIntegerDivide(-7, 2), -3);
    // The true quotient, 2^63, does not fit in 64 signed bits, and plain C++ division is undefined
    // here. The result wraps back to INT64_MIN.
    EXPECT_EQ(DoubleIntegerDivide(INT64_MIN, -1), INT64_MIN);
    EXPECT_EQ(DoubleIntegerAdd(INT64_MAX, 1), INT64_MIN);
    EXPECT_EQ(DoubleIntegerSubtract(INT64_MIN, 1), INT64_MAX);
    // 2^32 * 2^32 is 2^64, whose low 64 bits are all zero.
    EXPECT_EQ(DoubleIntegerMultiply(0x100000000LL, 0x100000000LL), 0);
    EXPECT_EQ(DoubleIntegerMultiply(-3, 5), -15);
    // Extended precision: 0.1f * 3 rounded once.
    EXPECT_EQ(FloatMultiply(0.1f, 3.0f), static_cast<float>(static_cast<long double>(0.1f) * 3));
    // Floats near 1e8 are 8 apart, so adding 1 is lost in rounding.
    EXPECT_EQ(FloatAdd(1e8f, 1.0f), 1e8f);
    EXPECT_EQ(DoubleFloatSubtract(1.0, 0.25), 0.75);

    EXPECT_EQ(IntegerPower(2, 10), 1024);
    EXPECT_EQ(IntegerPower(-2, 3), -8);
    // The power is 0.5, which truncates to 0.
    EXPECT_EQ(IntegerPower(2, -1), 0);
    EXPECT_EQ(IntegerPower(0, -1), INT64_MAX);  // infinity saturates
    EXPECT_EQ(BytePower(3, 5), 243);
    // 2^9 is 512, whose low byte is 0. The word case below loses 2^17 in the same way.
    EXPECT_EQ(BytePower(2, 9), 0);
    EXPECT_EQ(WordPower(3, 10), 59049);
    EXPECT_EQ(WordPower(2, 17), 0);
    // Unlike the byte and word versions, this result is not cut to the operand's width.
    EXPECT_EQ(DwordPower(2, 40), 1LL << 40);
    EXPECT_EQ(DoubleIntegerPower(2, 62), 1LL << 62);
    EXPECT_EQ(FloatPower(2.0f, 0.5f), static_cast<float>(std::sqrt(2.0L)));
    // The double version also rounds its result to single precision before widening it, so a
    // full-precision square root would not match.
    EXPECT_EQ(DoubleFloatPower(2.0, 0.5), static_cast<double>(static_cast<float>(std::sqrt(2.0L))));
}

TEST(RuntimeStrings, ResultsAndPreviousValues) {
    char* s = CopyText(nullptr, "abc");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "abc");
    s = ConcatText(s, s, "def");  // the previous result may be a part
    EXPECT_STREQ(s, "abcdef");
    s = ConcatText(s, nullptr, s);
    EXPECT_STREQ(s, "abcdef");
    // Joining two nulls gives an empty text, whereas copying a null below gives null.
    s = ConcatText(s, nullptr, nullptr);
    EXPECT_STREQ(s, "");
    s = CopyText(s, nullptr);
    EXPECT_EQ(s, nullptr);
    s = CopyText(nullptr, "x");
    EXPECT_EQ(FreeText(s), 0);
    EXPECT_EQ(ReleaseText(CopyText(nullptr, "y")), 0);
    EXPECT_EQ(FreeText(nullptr), 0);
}

TEST(RuntimeMaths, Degrees) {
    struct Case {
        const char* what;
        float got, want;
    };
    // Angles go in and come out in degrees, and Atan2 takes y before x: (1, -1) lies in the second
    // quadrant, at 135. The hyperbolic functions convert too, so 57.29578 degrees counts as one
    // radian.
    const Case cases[] = {
        {"cos 60", Cos(60), 0.5f},
        {"sin 90", Sin(90), 1.0f},
        {"sin 30", Sin(30), 0.5f},
        {"tan 45", Tan(45), 1.0f},
        {"acos 0", Acos(0), 90.0f},
        {"asin 1", Asin(1), 90.0f},
        {"atan 1", Atan(1), 45.0f},
        {"atan2 1,-1", Atan2(1, -1), 135.0f},
        {"atan2 -1,0", Atan2(-1, 0), -90.0f},
        {"cosh 0", Cosh(0), 1.0f},
        {"sinh 0", Sinh(0), 0.0f},
        {"tanh 0", Tanh(0), 0.0f},
        {"sinh 57.3", Sinh(57.29578f), static_cast<float>(std::sinh(1.0))},
        {"sqrt 2", Sqrt(2), 1.4142135f},
        {"abs", Abs(-3.5f), 3.5f},
        {"exp 1", Exp(1), 2.7182817f},
        {"ceil", Ceil(-1.5f), -1.0f},
        {"floor", Floor(-1.5f), -2.0f},
    };
    // Near 135 neighbouring floats are about 1.5e-5 apart, so the tolerance allows an error of one
    // step there.
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 2e-5f) << c.what;
    // The inverse functions scale with 180/pi rounded to single precision.
    EXPECT_EQ(Asin(1), static_cast<float>(static_cast<float>(std::asin(1.0L)) * 57.2957763671875L));
}

TEST(RuntimeRandom, RndUsesTheEngineGeneratorInOrder) {
    EXPECT_EQ(Rnd(0), 0);
    EXPECT_EQ(Rnd(-5), 0);

    Randomize(42);
    uint32_t before = os::RandomState();
    int32_t got = Rnd(5);
    os::SeedRandom(42);
    EXPECT_EQ(os::RandomState(), before);
    // A range of 5 takes one draw, modulo 6, because the upper bound is included.
    EXPECT_EQ(got, os::Random() % 6);

    struct Case {
        int32_t n;
        int draws;
    };
    for (Case c : {Case{50, 2}, Case{500, 3}, Case{100000, 4}}) {
        Randomize(7);
        int32_t value = Rnd(c.n);
        os::SeedRandom(7);
        int64_t scales[] = {1000, 100, 10, 1};
        int64_t sum = 0;
        // Larger ranges join several draws as if they were decimal digits, the first with the
        // highest scale. With two draws the loop starts at index 2, so the sum is first * 10 +
        // second.
        for (int i = 4 - c.draws; i < 4; ++i) sum += os::Random() * scales[i];
        EXPECT_EQ(value, sum % (c.n + 1)) << c.n;
    }

    Randomize(1);
    std::set<int32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        int32_t v = Rnd(5);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 5);
        seen.insert(v);
    }
    // All six values from 0 to 5 turned up, both ends included. The fixed seed makes the outcome
    // repeatable.
    EXPECT_EQ(seen.size(), 6u);
    for (int i = 0; i < 1000; ++i) {
        // INT32_MAX + 1 does not fit in 32 signed bits, so a modulus computed at that width would
        // fail here. The upper bound needs no check, as the type cannot exceed it.
        int32_t v = Rnd(INT32_MAX);
        ASSERT_GE(v, 0);
    }
}

TEST(RuntimeAngles, NormaliseAndCurve) {
    struct Case {
        float in, out;
    };
    const Case normalised[] = {
        {-30, 330},
        {725.5f, 5.5f},
        {360, 0},
        {0, 0},
        {-360, 0},
        {-720.25f, 359.75f},
        {359.5f, 359.5f},
        {1e7f, 280},
        {-1e-8f, 0},  // a remainder that rounds up to 360 wraps to 0
        {std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e30f, 0},  // beyond what 10000 steps can wrap
    };
    for (const Case& c : normalised) {
        float r = NormaliseAngle(c.in);
        // Whole turns are removed or added: -720.25 + 1080 = 359.75, and 1e7 is 27777 turns with
        // 280 left. Infinity and NaN give 0.
        EXPECT_EQ(r, c.out) << c.in;
        EXPECT_TRUE(r >= 0 && r < 360) << c.in;
    }

    // The destination comes first, then the current angle, then the divisor. The short way from 10
    // to 350 is -20, and half of that reaches 0.
    EXPECT_EQ(CurveAngle(350, 10, 2), 0.0f);
    EXPECT_EQ(CurveAngle(10, 350, 2), 0.0f);
    EXPECT_EQ(CurveAngle(90, 0, 0.5f), 90.0f);  // speed below 1 counts as 1
    // The inputs are normalised to 270 and 0. The short way is -90, a third of it is -30, and -30
    // wraps to 330.
    EXPECT_EQ(CurveAngle(-90, 720, 3), 330.0f);
    EXPECT_EQ(CurveValue(10, 0, 4), 2.5f);
    // A speed of 0 goes straight to the destination instead of dividing by zero.
    EXPECT_EQ(CurveValue(10, 0, 0), 10.0f);

    EXPECT_NEAR(NewXValue(1, 90, 2), 3.0f, 1e-6f);
    // Y moves against the sine: 1 - 2 * sin 90 = -1, while X above adds it. Z follows the cosine,
    // so 0 degrees adds the full distance.
    EXPECT_NEAR(NewYValue(1, 90, 2), -1.0f, 1e-6f);
    EXPECT_NEAR(NewZValue(1, 0, 2), 3.0f, 1e-6f);
    EXPECT_NEAR(NewZValue(1, 180, 2), -1.0f, 1e-6f);
}

}  // namespace
}  // namespace korvo
