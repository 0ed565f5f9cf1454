// String commands of the text module: conversions between numbers and text, case, sub-strings,
// searching and tokens over zero-terminated 8-bit strings. A null string argument counts as empty.
// Every returned string is a new block from the core record's allocation callback; the caller owns
// it and may hand it back as `previous` to the next call, which frees it once the arguments are
// read (so a result may be passed back as the argument too).
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvo::text {

// ---- Numbers to text ------------------------------------------------------------------------
char* BitString(int32_t value, char* previous = nullptr);       // "%" then 32 binary digits
char* CharacterString(int32_t code, char* previous = nullptr);  // the low byte; 0 gives ""
char* HexString(int32_t value, char* previous = nullptr);       // "%X" of the unsigned value
char* IntegerString(int32_t value, char* previous = nullptr);   // "%d"
char* FloatString(float value, char* previous = nullptr);       // "%.12g" of the widened value
char* DoubleString(double value, char* previous = nullptr);     // "%.16g"

// ---- Sub-strings and case -------------------------------------------------------------------
char* LeftString(const char* text, int32_t count, char* previous = nullptr);       // first count bytes
char* RightString(const char* text, int32_t count, char* previous = nullptr);      // last count bytes
char* MidCharacter(const char* text, int32_t position, char* previous = nullptr);  // 1-based
char* LowerString(const char* text, char* previous = nullptr);
char* UpperString(const char* text, char* previous = nullptr);
char* SpaceString(int32_t count, char* previous = nullptr);  // count spaces; "" when negative

// ---- Tokens ---------------------------------------------------------------------------------
// The first token of a private copy of `text`, split at any of the delimiter bytes ("" when none).
char* FirstToken(const char* text, const char* delimiters, char* previous = nullptr);
// The next token of the text last given to FirstToken ("" when none is left).
char* NextToken(const char* delimiters, char* previous = nullptr);

// ---- Queries --------------------------------------------------------------------------------
int32_t StringLength(const char* text);
int32_t AsciiCode(const char* text);                   // first byte, 0..255
float StringToFloat(const char* text);                 // decimal conversion, 0 when none
float StringToFloatTwin(const char* text);             // the same conversion
int64_t StringToInteger64(const char* text);           // 0 when none; saturates on overflow
int32_t CompareStrings(const char* a, const char* b);  // 1 when equal byte for byte
// 1-based position of the first (last) occurrence of characters[0]; 0 when absent or empty.
int32_t FindCharacter(const char* text, const char* characters);
int32_t FindLastCharacter(const char* text, const char* characters);
// 1-based position of the first occurrence of the pattern; 0 when absent; 1 for an empty pattern.
int32_t FindSubstring(const char* text, const char* pattern);

// ---- In place -------------------------------------------------------------------------------
// Appends as much of source as fits into destination, whose block holds `room` bytes, and keeps
// it terminated. Returns the source's length + 1.
int32_t AppendString(char* destination, const char* source, size_t room);
// Reverses the text in place and returns it.
char* ReverseString(char* text);

}  // namespace korvo::text
