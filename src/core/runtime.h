// The language runtime's small routines: conversions between value types, comparisons,
// arithmetic, powers, strings, maths in degrees, random numbers and angle and motion helpers.
// Plain functions of their arguments; the random generator is the engine-wide one (os::Random).
#pragma once

#include <cstdint>

namespace korvo {

// Degree factors: pi/180 and 180/pi rounded to single precision first.
constexpr double DegreesToRadians = 0.01745329238474369;
constexpr double RadiansToDegrees = 57.2957763671875;
// The factor the motion helpers use.
constexpr double MotionDegreesToRadians = 0.017453292;

// ---- Conversions (float and double sources are truncated toward zero) -------------------------
float IntegerToFloat(int32_t v);
int64_t IntegerToDoubleInteger(int32_t v);
int32_t IntegerToInteger(int32_t v);
uint8_t ByteToByte(uint8_t v);
uint16_t WordToWord(uint16_t v);
uint32_t DwordToDword(uint32_t v);
int64_t DoubleIntegerToDoubleInteger(int64_t v);
uint16_t IntegerToWord(int32_t v);  // low 16 bits
uint16_t DwordToWord(uint32_t v);
uint8_t IntegerToByte(int32_t v);  // low 8 bits
uint8_t WordToByte(uint16_t v);
uint8_t DwordToByte(uint32_t v);
uint8_t DoubleIntegerToByte(int64_t v);
float ByteToFloat(uint8_t v);
double ByteToDoubleFloat(uint8_t v);
int64_t ByteToDoubleInteger(uint8_t v);
float WordToFloat(uint16_t v);
double WordToDoubleFloat(uint16_t v);
int64_t WordToDoubleInteger(uint16_t v);
float DwordToFloat(uint32_t v);  // as unsigned 32-bit
int64_t DwordToDoubleInteger(uint32_t v);
uint8_t FloatToByte(float v);    // truncated, then low 8 bits
uint16_t FloatToWord(float v);   // truncated, then low 16 bits
uint32_t FloatToDword(float v);  // 2^32 and more give 0xFFFFFFFF, others their low 32 bits
int64_t FloatToDoubleInteger(float v);
double FloatToDoubleFloat(float v);
uint8_t DoubleFloatToByte(double v);
uint16_t DoubleFloatToWord(double v);
int64_t DoubleFloatToDoubleInteger(double v);
float DoubleFloatToFloat(double v);
float DoubleIntegerToFloat(int64_t v);
// Truncation toward zero of any float or double; NaN gives 0 and values beyond 64 bits saturate.
int64_t TruncateToDoubleInteger(long double v);
// The same into 32 bits: NaN gives 0 and values beyond 32 bits saturate.
int32_t TruncateToInteger(double v);

// ---- Comparisons (1 or 0) ------------------------------------------------------------------
int IntegerEqual(int32_t a, int32_t b);
int IntegerNotEqual(int32_t a, int32_t b);
int IntegerGreater(int32_t a, int32_t b);  // signed
int IntegerLess(int32_t a, int32_t b);
int IntegerGreaterEqual(int32_t a, int32_t b);
int IntegerLessEqual(int32_t a, int32_t b);
int FloatEqual(float a, float b);
int FloatNotEqual(float a, float b);
int FloatGreater(float a, float b);
int FloatLess(float a, float b);
int FloatGreaterEqual(float a, float b);
int FloatLessEqual(float a, float b);
int DoubleFloatEqual(double a, double b);
int DoubleFloatNotEqual(double a, double b);
int DoubleFloatGreater(double a, double b);
int DoubleFloatLess(double a, double b);
int DoubleFloatGreaterEqual(double a, double b);
int DoubleFloatLessEqual(double a, double b);
int DoubleIntegerEqual(int64_t a, int64_t b);
int DoubleIntegerNotEqual(int64_t a, int64_t b);
int DoubleIntegerGreater(int64_t a, int64_t b);
int DoubleIntegerLess(int64_t a, int64_t b);
int DoubleIntegerGreaterEqual(int64_t a, int64_t b);
int DoubleIntegerLessEqual(int64_t a, int64_t b);
// A null text counts as the empty text; ordering follows strcmp.
int StringEqual(const char* a, const char* b);
int StringNotEqual(const char* a, const char* b);
int StringGreater(const char* a, const char* b);
int StringLess(const char* a, const char* b);
int StringGreaterEqual(const char* a, const char* b);
int StringLessEqual(const char* a, const char* b);

// ---- Arithmetic ------------------------------------------------------------------------------
float FloatMultiply(float a, float b);
float FloatAdd(float a, float b);
float FloatSubtract(float a, float b);
float FloatDivide(float a, float b);  // 0 when b is 0
float FloatModulo(float a, float b);  // fmod; 0 when b is 0
double DoubleFloatMultiply(double a, double b);
double DoubleFloatAdd(double a, double b);
double DoubleFloatSubtract(double a, double b);
int64_t DoubleIntegerMultiply(int64_t a, int64_t b);  // wraps at 64 bits
int64_t DoubleIntegerAdd(int64_t a, int64_t b);
int64_t DoubleIntegerSubtract(int64_t a, int64_t b);
int64_t DoubleIntegerDivide(int64_t a, int64_t b);  // 0 when b is 0

// ---- Powers (the C pow of the operands as floating-point numbers) -----------------------------
int64_t IntegerPower(int32_t a, int32_t b);
uint8_t BytePower(uint8_t a, uint8_t b);     // low 8 bits of the result
uint16_t WordPower(uint16_t a, uint16_t b);  // low 16 bits of the result
int64_t DwordPower(uint32_t a, uint32_t b);
float FloatPower(float a, float b);
double DoubleFloatPower(double a, double b);  // rounded to single precision
int64_t DoubleIntegerPower(int64_t a, int64_t b);

// ---- Strings (results come from the core heap; `previous` is freed) ----------------------------
// A new text a followed by b (a null part counts as empty).
char* ConcatText(char* previous, const char* a, const char* b);
// A new copy of `text`, or null for a null text.
char* CopyText(char* previous, const char* text);
// Free a text and return 0.
int FreeText(char* text);
int ReleaseText(char* text);

// ---- Maths in degrees --------------------------------------------------------------------------
float Cos(float degrees);
float Sin(float degrees);
float Tan(float degrees);
float Cosh(float degrees);
float Sinh(float degrees);
float Tanh(float degrees);
float Acos(float v);  // in degrees
float Asin(float v);
float Atan(float v);
float Atan2(float y, float x);
float Sqrt(float v);
float Abs(float v);
float Exp(float v);
float Ceil(float v);
float Floor(float v);
int64_t IntPart(float v);  // truncated

// ---- Random numbers ----------------------------------------------------------------------------
// Seeds the engine-wide generator.
void Randomize(uint32_t seed);
// 0 when n <= 0; otherwise a value from 0 to n built from up to four draws.
int32_t Rnd(int32_t n);

// ---- Angle and motion helpers ------------------------------------------------------------------
// Wraps into 0 <= a < 360; 0 when it cannot be wrapped in 10000 steps.
float NormaliseAngle(float a);
// current + (target - current) / speed, with speed at least 1.
float CurveValue(float target, float current, float speed);
// Like CurveValue along the shorter way round the circle; the result is wrapped.
float CurveAngle(float target, float current, float speed);
float NewXValue(float x, float angle, float distance);  // x + sin(angle) * distance
float NewYValue(float y, float angle, float distance);  // y - sin(angle) * distance
float NewZValue(float z, float angle, float distance);  // z + cos(angle) * distance

}  // namespace korvo
