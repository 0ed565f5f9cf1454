// The language runtime's conversions, comparisons, arithmetic, strings, degree maths, random
// numbers and angle helpers. Floating-point work runs in extended precision (long double) and is
// rounded to the result type on return.
#include "core/runtime.h"

#include <cmath>
#include <cstring>

#include "core/core_data.h"
#include "platform/os/os.h"

namespace korvo {
namespace {

using Ext = long double;

// 2^63 is one more than INT64_MAX and, being a power of two, is held exactly. It therefore serves
// as the first value too large for int64_t.
constexpr Ext TwoPow63 = 9223372036854775808.0L;

int Flag(bool b) { return b ? 1 : 0; }

// Ordering of two texts with a null text taken as the empty one.
int CompareTexts(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : ""); }

// Takes the length without the terminator and asks for one byte more. The guard keeps length + 1
// within the 32-bit size that AllocateBlock is given. Callers write the terminator themselves and
// must handle a null result.
char* NewText(size_t length) {
    if (length >= UINT32_MAX) return nullptr;
    void* block = nullptr;
    AllocateBlock(&block, static_cast<uint32_t>(length + 1));
    return static_cast<char*>(block);
}

// Releases through AllocateBlock with size 0, the counterpart of NewText. The pointer arrives by
// value, so the caller's own copy is not cleared and must not be used again.
void FreeTextBlock(char* text) {
    void* block = text;
    if (block) AllocateBlock(&block, 0);
}

// Integer operands are widened to long double, so a power too big for an integer reaches the
// truncation step as a large value or infinity and is clamped there.
Ext Power(Ext a, Ext b) { return std::pow(a, b); }

}  // namespace

// ---- Conversions --------------------------------------------------------------------------------

int64_t TruncateToDoubleInteger(long double v) {
    // NaN has to go first: it fails both range checks below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(v)) return 0;
    if (v >= TwoPow63) return INT64_MAX;
    // The comparison is strict because -2^63 itself fits; the upper check includes its bound
    // because 2^63 does not.
    if (v < -TwoPow63) return INT64_MIN;
    return static_cast<int64_t>(v);
}

int32_t TruncateToInteger(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0) return INT32_MAX;
    // The bounds lie one past each end of the range, since the fraction is dropped: -2147483648.5
    // still truncates to INT32_MIN and goes through the cast.
    if (v <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A float holds 24 significant bits, so larger magnitudes may be rounded: 16777217 becomes
// 16777216.
float IntegerToFloat(int32_t v) { return static_cast<float>(v); }
int64_t IntegerToDoubleInteger(int32_t v) { return v; }
int32_t IntegerToInteger(int32_t v) { return v; }
uint8_t ByteToByte(uint8_t v) { return v; }
uint16_t WordToWord(uint16_t v) { return v; }
uint32_t DwordToDword(uint32_t v) { return v; }
int64_t DoubleIntegerToDoubleInteger(int64_t v) { return v; }
// Narrowing integer conversions keep the low bits and do not clamp: -1 gives 65535 and 65537 gives
// 1.
uint16_t IntegerToWord(int32_t v) { return static_cast<uint16_t>(v); }
uint16_t DwordToWord(uint32_t v) { return static_cast<uint16_t>(v); }
uint8_t IntegerToByte(int32_t v) { return static_cast<uint8_t>(v); }
uint8_t WordToByte(uint16_t v) { return static_cast<uint8_t>(v); }
uint8_t DwordToByte(uint32_t v) { return static_cast<uint8_t>(v); }
uint8_t DoubleIntegerToByte(int64_t v) { return static_cast<uint8_t>(v); }
float ByteToFloat(uint8_t v) { return v; }
double ByteToDoubleFloat(uint8_t v) { return v; }
int64_t ByteToDoubleInteger(uint8_t v) { return v; }
float WordToFloat(uint16_t v) { return v; }
double WordToDoubleFloat(uint16_t v) { return v; }
int64_t WordToDoubleInteger(uint16_t v) { return v; }
float DwordToFloat(uint32_t v) { return static_cast<float>(v); }
int64_t DwordToDoubleInteger(uint32_t v) { return v; }
uint8_t FloatToByte(float v) { return static_cast<uint8_t>(TruncateToDoubleInteger(v)); }
uint16_t FloatToWord(float v) { return static_cast<uint16_t>(TruncateToDoubleInteger(v)); }

uint32_t FloatToDword(float v) {
    // A signed comparison: negative values keep their low 32 bits (-1 gives 0xFFFFFFFF, -5 gives
    // 0xFFFFFFFB) instead of all being taken as huge.
    int64_t t = TruncateToDoubleInteger(v);
    // Only the upper side is clamped: 4294967296 gives 0xFFFFFFFF rather than wrapping to 0.
    if (t >= int64_t{1} << 32) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(t);
}

int64_t FloatToDoubleInteger(float v) { return TruncateToDoubleInteger(v); }
double FloatToDoubleFloat(float v) { return v; }
uint8_t DoubleFloatToByte(double v) { return static_cast<uint8_t>(TruncateToDoubleInteger(v)); }
uint16_t DoubleFloatToWord(double v) { return static_cast<uint16_t>(TruncateToDoubleInteger(v)); }
int64_t DoubleFloatToDoubleInteger(double v) { return TruncateToDoubleInteger(v); }
float DoubleFloatToFloat(double v) { return static_cast<float>(v); }
float DoubleIntegerToFloat(int64_t v) { return static_cast<float>(v); }

// ---- Comparisons --------------------------------------------------------------------------------

int IntegerEqual(int32_t a, int32_t b) { return Flag(a == b); }
int IntegerNotEqual(int32_t a, int32_t b) { return Flag(a != b); }
int IntegerGreater(int32_t a, int32_t b) { return Flag(a > b); }
int IntegerLess(int32_t a, int32_t b) { return Flag(a < b); }
int IntegerGreaterEqual(int32_t a, int32_t b) { return Flag(a >= b); }
int IntegerLessEqual(int32_t a, int32_t b) { return Flag(a <= b); }
// Widening to Ext is exact, so it does not alter the outcome. With a NaN operand the not-equal
// test gives 1 and the other comparisons give 0.
int FloatEqual(float a, float b) { return Flag(Ext{a} == Ext{b}); }
int FloatNotEqual(float a, float b) { return Flag(Ext{a} != Ext{b}); }
int FloatGreater(float a, float b) { return Flag(Ext{a} > Ext{b}); }
int FloatLess(float a, float b) { return Flag(Ext{a} < Ext{b}); }
int FloatGreaterEqual(float a, float b) { return Flag(Ext{a} >= Ext{b}); }
int FloatLessEqual(float a, float b) { return Flag(Ext{a} <= Ext{b}); }
int DoubleFloatEqual(double a, double b) { return Flag(a == b); }
int DoubleFloatNotEqual(double a, double b) { return Flag(a != b); }
int DoubleFloatGreater(double a, double b) { return Flag(a > b); }
int DoubleFloatLess(double a, double b) { return Flag(a < b); }
int DoubleFloatGreaterEqual(double a, double b) { return Flag(a >= b); }
int DoubleFloatLessEqual(double a, double b) { return Flag(a <= b); }
int DoubleIntegerEqual(int64_t a, int64_t b) { return Flag(a == b); }
int DoubleIntegerNotEqual(int64_t a, int64_t b) { return Flag(a != b); }
int DoubleIntegerGreater(int64_t a, int64_t b) { return Flag(a > b); }
int DoubleIntegerLess(int64_t a, int64_t b) { return Flag(a < b); }
int DoubleIntegerGreaterEqual(int64_t a, int64_t b) { return Flag(a >= b); }
int DoubleIntegerLessEqual(int64_t a, int64_t b) { return Flag(a <= b); }
// The string tests compare bytes through strcmp, so case matters ("A" sorts before "a"), and a
// null text equals an empty one.
int StringEqual(const char* a, const char* b) { return Flag(CompareTexts(a, b) == 0); }
int StringNotEqual(const char* a, const char* b) { return Flag(CompareTexts(a, b) != 0); }
int StringGreater(const char* a, const char* b) { return Flag(CompareTexts(a, b) > 0); }
int StringLess(const char* a, const char* b) { return Flag(CompareTexts(a, b) < 0); }
int StringGreaterEqual(const char* a, const char* b) { return Flag(CompareTexts(a, b) >= 0); }
int StringLessEqual(const char* a, const char* b) { return Flag(CompareTexts(a, b) <= 0); }

// ---- Arithmetic ---------------------------------------------------------------------------------

float FloatMultiply(float a, float b) { return static_cast<float>(Ext{a} * Ext{b}); }
float FloatAdd(float a, float b) { return static_cast<float>(Ext{a} + Ext{b}); }
float FloatSubtract(float a, float b) { return static_cast<float>(Ext{a} - Ext{b}); }
// A zero divisor of either sign yields 0 instead of infinity or NaN; FloatModulo follows the same
// rule.
float FloatDivide(float a, float b) { return b == 0.0f ? 0.0f : static_cast<float>(Ext{a} / Ext{b}); }
float FloatModulo(float a, float b) {
    // fmod gives the remainder the sign of the dividend: -7 modulo 3 is -1, not 2.
    return b == 0.0f ? 0.0f : static_cast<float>(std::fmod(Ext{a}, Ext{b}));
}
double DoubleFloatMultiply(double a, double b) { return static_cast<double>(Ext{a} * Ext{b}); }
double DoubleFloatAdd(double a, double b) { return static_cast<double>(Ext{a} + Ext{b}); }
double DoubleFloatSubtract(double a, double b) { return static_cast<double>(Ext{a} - Ext{b}); }

// 64-bit arithmetic wraps like the carrying 32-bit pairs it stands for.
int64_t DoubleIntegerMultiply(int64_t a, int64_t b) {
    // The work is done unsigned because signed overflow is undefined in C++; the bits come out the
    // same. In DoubleIntegerAdd, INT64_MAX + 1 gives INT64_MIN.
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t DoubleIntegerAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t DoubleIntegerSubtract(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t DoubleIntegerDivide(int64_t a, int64_t b) {
    // Division by zero gives 0 here too, where the plain operator would be undefined. Other
    // quotients truncate toward zero: -7 / 2 is -3.
    if (b == 0) return 0;
    if (a == INT64_MIN && b == -1) return INT64_MIN;  // the one quotient that does not fit
    return a / b;
}

// ---- Powers -------------------------------------------------------------------------------------

int64_t IntegerPower(int32_t a, int32_t b) { return TruncateToDoubleInteger(Power(a, b)); }
// The power is clamped to 64 bits and then cut to its low byte: 3^6 = 729 gives 217 and 2^8 gives
// 0, but 2^64 has been clamped to INT64_MAX and gives 255.
uint8_t BytePower(uint8_t a, uint8_t b) { return static_cast<uint8_t>(TruncateToDoubleInteger(Power(a, b))); }
uint16_t WordPower(uint16_t a, uint16_t b) {
    return static_cast<uint16_t>(TruncateToDoubleInteger(Power(a, b)));
}
int64_t DwordPower(uint32_t a, uint32_t b) { return TruncateToDoubleInteger(Power(a, b)); }
float FloatPower(float a, float b) { return static_cast<float>(Power(a, b)); }
double DoubleFloatPower(double a, double b) { return static_cast<float>(Power(a, b)); }
// Negative exponents give fractions that truncate: 2^-1 is 0. A zero base with a negative exponent
// gives infinity and so INT64_MAX.
int64_t DoubleIntegerPower(int64_t a, int64_t b) {
    return TruncateToDoubleInteger(Power(static_cast<Ext>(a), static_cast<Ext>(b)));
}

// ---- Strings ------------------------------------------------------------------------------------

// The new text is built before `previous` is freed: a caller may pass its previous result as a
// part (s = s + "x").
char* ConcatText(char* previous, const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    size_t la = std::strlen(a), lb = std::strlen(b);
    char* text = NewText(la + lb);
    if (text) {
        std::memcpy(text, a, la);
        std::memcpy(text + la, b, lb);
        text[la + lb] = '\0';
    }
    // `previous` is released even when the allocation failed, so after a null result the old text
    // is gone as well.
    FreeTextBlock(previous);
    return text;
}

// Unlike ConcatText, a null text gives a null result rather than an empty one. The copy is made
// before the release, so `text` may be `previous` itself or point into it.
char* CopyText(char* previous, const char* text) {
    char* copy = nullptr;
    if (text) {
        size_t n = std::strlen(text);
        copy = NewText(n);
        if (copy) std::memcpy(copy, text, n + 1);
    }
    FreeTextBlock(previous);
    return copy;
}

int FreeText(char* text) {
    FreeTextBlock(text);
    return 0;
}
int ReleaseText(char* text) { return FreeText(text); }

// ---- Maths in degrees ---------------------------------------------------------------------------

float Cos(float degrees) { return static_cast<float>(std::cos(degrees * Ext{DegreesToRadians})); }
// The long double factor selects the long double overload, so the result is rounded to float just
// once.
float Sin(float degrees) { return static_cast<float>(std::sin(degrees * Ext{DegreesToRadians})); }
float Tan(float degrees) { return static_cast<float>(std::tan(degrees * Ext{DegreesToRadians})); }
// The hyperbolic functions scale their argument as degrees too: Cosh(180) is cosh(pi), about
// 11.59.
float Cosh(float degrees) { return static_cast<float>(std::cosh(degrees * Ext{DegreesToRadians})); }
float Sinh(float degrees) { return static_cast<float>(std::sinh(degrees * Ext{DegreesToRadians})); }
float Tanh(float degrees) { return static_cast<float>(std::tanh(degrees * Ext{DegreesToRadians})); }

// The inverse functions round their radians to float before scaling to degrees.
float Acos(float v) {
    // Inputs outside -1 to 1 give NaN, which is passed on; Asin does the same.
    return static_cast<float>(static_cast<float>(std::acos(Ext{v})) * Ext{RadiansToDegrees});
}
float Asin(float v) {
    return static_cast<float>(static_cast<float>(std::asin(Ext{v})) * Ext{RadiansToDegrees});
}
float Atan(float v) {
    return static_cast<float>(static_cast<float>(std::atan(Ext{v})) * Ext{RadiansToDegrees});
}
// Takes y before x and uses both signs to find the quadrant: Atan2(1, -1) is 135, where Atan(-1)
// is -45.
float Atan2(float y, float x) {
    return static_cast<float>(static_cast<float>(std::atan2(Ext{y}, Ext{x})) * Ext{RadiansToDegrees});
}

float Sqrt(float v) { return static_cast<float>(std::sqrt(Ext{v})); }
float Abs(float v) { return std::fabs(v); }
float Exp(float v) { return static_cast<float>(std::exp(Ext{v})); }
float Ceil(float v) { return std::ceil(v); }
float Floor(float v) { return std::floor(v); }
// Drops the fraction toward zero, so it differs from Floor below zero: -2.5 gives -2 here and -3
// there.
int64_t IntPart(float v) { return TruncateToDoubleInteger(v); }

// ---- Random numbers -----------------------------------------------------------------------------

void Randomize(uint32_t seed) { os::SeedRandom(seed); }

// The range includes n itself. A zero or negative n returns 0 without taking a draw, so the random
// sequence does not advance.
int32_t Rnd(int32_t n) {
    if (n <= 0) return 0;
    // Larger ranges add scaled draws so that results reach n; the draws are made in this order.
    int64_t sum = 0;
    // One to four draws are used, depending on n, so moving a threshold changes later results for
    // the same seed. For n = 50, draws of 3 and 45 give 3 * 10 + 45 = 75, and 75 % 51 = 24.
    if (n > 1000) sum += int64_t{os::Random()} * 1000;
    if (n > 100) sum += int64_t{os::Random()} * 100;
    if (n > 10) sum += int64_t{os::Random()} * 10;
    sum += os::Random();
    // n is widened before the 1 is added, since INT32_MAX + 1 would overflow 32 bits.
    return static_cast<int32_t>(sum % (int64_t{n} + 1));
}

// ---- Angle and motion helpers -------------------------------------------------------------------

float NormaliseAngle(float a) {
    // Whole turns are removed in one step by integer division, keeping the fraction: 725.5 has 725
    // / 360 = 2 turns and leaves 5.5. A negative angle keeps its sign here, so -30 stays -30 until
    // the loop lifts it to 330.
    int64_t whole = TruncateToDoubleInteger(a);
    Ext r = Ext{a} - Ext{360} * static_cast<Ext>(whole / 360);
    // The negated test also lets NaN in, which a plain out-of-range test would miss. NaN, infinity
    // and angles far beyond the 64-bit range never settle, so the step limit ends the loop with 0.
    for (int steps = 0; !(r >= 0 && r < 360); ++steps) {
        if (steps == 10000) return 0.0f;
        r += r < 0 ? 360 : -360;
    }
    float result = static_cast<float>(r);
    // A remainder just below 360 can round up to 360 in single precision: that is 0.
    return result >= 360.0f ? 0.0f : result;
}

// Moves current by 1/speed of the remaining gap per call: from 0 towards 100 at speed 4 it gives
// 25, then 43.75.
float CurveValue(float target, float current, float speed) {
    // The floor of 1 avoids division by zero and overshooting; at 1 the target is reached at once.
    if (speed < 1.0f) speed = 1.0f;
    return static_cast<float>(Ext{current} + (Ext{target} - Ext{current}) / Ext{speed});
}

// Like CurveValue, but takes the shorter way round the circle. For target 350, current 10 and
// speed 2, the gap of 340 becomes 350 - 370 = -20, and half of it leads to 0.
float CurveAngle(float target, float current, float speed) {
    if (speed < 1.0f) speed = 1.0f;
    // Both angles must lie in 0 to 360 first, because the correction below adds or removes a
    // single turn.
    Ext t = NormaliseAngle(target);
    Ext c = NormaliseAngle(current);
    Ext diff = t - c;
    if (diff < -180)
        diff = (t + 360) - c;
    else if (diff > 180)
        diff = t - (c + 360);
    // The step can cross 0 or 360, as when 350 moves 10 on to 360, so the sum is normalised again.
    return NormaliseAngle(static_cast<float>(c + diff / Ext{speed}));
}

// Pairs with NewZValue, using the sine here and the cosine there: angle 0 moves along +Z and 90
// along +X. The three motion helpers scale by MotionDegreesToRadians, so calling Sin or Cos
// instead would switch the constant and round to float midway.
float NewXValue(float x, float angle, float distance) {
    return static_cast<float>(Ext{x} + std::sin(angle * Ext{MotionDegreesToRadians}) * Ext{distance});
}
float NewYValue(float y, float angle, float distance) {
    // The sine is subtracted, so a positive angle lowers y: at 90 degrees a distance of 10 takes
    // about 10 off.
    return static_cast<float>(Ext{y} - std::sin(angle * Ext{MotionDegreesToRadians}) * Ext{distance});
}
float NewZValue(float z, float angle, float distance) {
    return static_cast<float>(Ext{z} + std::cos(angle * Ext{MotionDegreesToRadians}) * Ext{distance});
}

}  // namespace korvo
