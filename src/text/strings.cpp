// String commands: each copies its string argument into the module's work buffer, transforms or
// formats it there and returns a copy in a new block from the allocation callback. The token
// commands keep a private copy of the text they split, so the caller's string is never written.
#include "text/strings.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/core_data.h"
#include "core/errors.h"
#include "text/strings_internal.h"

namespace korvo::text {
namespace {

constexpr int32_t ErrorNoStringBlock = 101;
// Room the Constructor gives the work buffer, terminator included.
constexpr size_t InitialWorkBytes = 256 + 1;
// Enough for every number format the commands produce ("%" and 32 digits is the longest).
constexpr size_t NumberBytes = 64;

struct WorkBuffer {
    std::unique_ptr<char[]> data;
    size_t bytes = 0;
};

WorkBuffer work;
BlockAllocator allocator = nullptr;

// The text last given to FirstToken and where the next token search starts.
std::string tokenText;
size_t tokenPos = 0;

// Grows (never shrinks) the buffer so it holds `length` characters and a terminator. Returns
// false when there is no buffer to work in.
bool EnsureWork(size_t length) {
    if (work.data && work.bytes >= length + 1) return true;
    work.data.reset(new (std::nothrow) char[length + 2]());
    work.bytes = work.data ? length + 2 : 0;
    return work.data != nullptr;
}

// Copies a string argument into the work buffer; null counts as empty.
char* LoadWork(const char* text) {
    if (!text) text = "";
    size_t n = std::strlen(text);
    if (!EnsureWork(n)) return nullptr;
    std::memmove(work.data.get(), text, n + 1);
    return work.data.get();
}

void FreeBlock(char* block) {
    if (!block) return;
    void* slot = block;
    (allocator ? allocator : AllocateBlock)(&slot, 0);
}

// A new block of length + 1 bytes holding `text`; `previous` is freed first. Null when the
// callback yields no block.
char* NewBlock(const char* text, size_t length, char* previous) {
    FreeBlock(previous);
    void* block = nullptr;
    (allocator ? allocator : AllocateBlock)(&block, static_cast<uint32_t>(length + 1));
    if (!block) return nullptr;
    std::memcpy(block, text, length);
    static_cast<char*>(block)[length] = 0;
    return static_cast<char*>(block);
}

// Returns the work buffer's text as a new block.
char* ReturnWork(char* previous) {
    if (!work.data) return nullptr;
    return NewBlock(work.data.get(), std::strlen(work.data.get()), previous);
}

template <typename... Args>
char* FormatNumber(char* previous, const char* format, Args... args) {
    if (!EnsureWork(NumberBytes)) return nullptr;
    std::snprintf(work.data.get(), work.bytes, format, args...);
    return ReturnWork(previous);
}

char* TokenResult(const std::string& token, char* previous) {
    char* block = NewBlock(token.data(), token.size(), previous);
    if (!block) RecordRuntimeError(ErrorNoStringBlock);
    return block;
}

locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

// ---- Module hooks ---------------------------------------------------------------------------

void CreateStringWorkBuffer() { EnsureWork(InitialWorkBytes - 1); }

void FreeStringWorkBuffer() {
    work.data.reset();
    work.bytes = 0;
}

void SetStringAllocator(BlockAllocator allocateBlock) { allocator = allocateBlock; }

char* ReturnString(const char* text, char* previous) {
    if (!LoadWork(text)) return nullptr;
    return ReturnWork(previous);
}

// ---- Numbers to text ------------------------------------------------------------------------

char* BitString(int32_t value, char* previous) {
    if (!EnsureWork(NumberBytes)) return nullptr;
    char* out = work.data.get();
    uint32_t bits = static_cast<uint32_t>(value);
    out[0] = '%';
    for (int i = 0; i < 32; ++i) out[1 + i] = (bits >> (31 - i)) & 1 ? '1' : '0';
    out[33] = 0;
    return ReturnWork(previous);
}

char* CharacterString(int32_t code, char* previous) {
    if (!EnsureWork(1)) return nullptr;
    work.data[0] = static_cast<char>(code & 0xFF);
    work.data[1] = 0;
    return ReturnWork(previous);
}

char* HexString(int32_t value, char* previous) {
    return FormatNumber(previous, "%X", static_cast<unsigned>(static_cast<uint32_t>(value)));
}

char* IntegerString(int32_t value, char* previous) { return FormatNumber(previous, "%d", value); }

char* FloatString(float value, char* previous) {
    return FormatNumber(previous, "%.12g", static_cast<double>(value));
}

char* DoubleString(double value, char* previous) { return FormatNumber(previous, "%.16g", value); }

// ---- Sub-strings and case -------------------------------------------------------------------

char* LeftString(const char* text, int32_t count, char* previous) {
    char* s = LoadWork(text);
    if (!s) return nullptr;
    size_t n = std::strlen(s);
    if (count < 1)
        s[0] = 0;
    else if (static_cast<size_t>(count) < n)
        s[count] = 0;
    return ReturnWork(previous);
}

char* RightString(const char* text, int32_t count, char* previous) {
    char* s = LoadWork(text);
    if (!s) return nullptr;
    int64_t n = static_cast<int64_t>(std::strlen(s));
    int64_t start = n - count;
    if (count <= 0)
        s[0] = 0;  // a negative count would start past the end
    else if (start > 0)
        std::memmove(s, s + start, static_cast<size_t>(count) + 1);
    return ReturnWork(previous);
}

char* MidCharacter(const char* text, int32_t position, char* previous) {
    char* s = LoadWork(text);
    if (!s) return nullptr;
    size_t n = std::strlen(s);
    if (position >= 1 && static_cast<size_t>(position) <= n) {
        s[0] = s[position - 1];
        s[1] = 0;
    } else {
        s[0] = 0;  // 0, negative or beyond the end
    }
    return ReturnWork(previous);
}

// Case changes as the C locale makes them: only the ASCII letters change.
char* LowerString(const char* text, char* previous) {
    char* s = LoadWork(text);
    if (!s) return nullptr;
    for (; *s; ++s)
        if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s - 'A' + 'a');
    return ReturnWork(previous);
}

char* UpperString(const char* text, char* previous) {
    char* s = LoadWork(text);
    if (!s) return nullptr;
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
    return ReturnWork(previous);
}

char* SpaceString(int32_t count, char* previous) {
    size_t n = count < 0 ? 0 : static_cast<size_t>(count);
    FreeBlock(previous);
    void* block = nullptr;
    (allocator ? allocator : AllocateBlock)(&block, static_cast<uint32_t>(n + 1));
    if (!block) return nullptr;
    std::memset(block, ' ', n);
    static_cast<char*>(block)[n] = 0;
    return static_cast<char*>(block);
}

// ---- Tokens ---------------------------------------------------------------------------------

char* FirstToken(const char* text, const char* delimiters, char* previous) {
    tokenText = text ? text : "";
    tokenPos = 0;
    return NextToken(delimiters, previous);
}

char* NextToken(const char* delimiters, char* previous) {
    // As the C tokeniser splits: skip leading delimiters, take the run up to the next one, and
    // go on after the delimiter that ended it.
    const char* delims = delimiters ? delimiters : "";
    size_t begin = tokenText.find_first_not_of(delims, tokenPos);
    if (begin == std::string::npos) {
        tokenPos = tokenText.size();
        return TokenResult(std::string(), previous);
    }
    size_t end = tokenText.find_first_of(delims, begin);
    if (end == std::string::npos) end = tokenText.size();
    tokenPos = end < tokenText.size() ? end + 1 : end;
    return TokenResult(tokenText.substr(begin, end - begin), previous);
}

// ---- Queries --------------------------------------------------------------------------------

int32_t StringLength(const char* text) { return text ? static_cast<int32_t>(std::strlen(text)) : 0; }

int32_t AsciiCode(const char* text) { return text ? static_cast<unsigned char>(text[0]) : 0; }

float StringToFloat(const char* text) {
    if (!text) return 0.0f;
    // Only the decimal form is read: blanks, a sign, digits with an optional '.', and an
    // exponent when digits follow it. The C library would also take hexadecimal floats and
    // "inf"/"nan", which no decimal number spells, so the number is cut out first.
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    int digits = 0;
    for (; digit(*p); ++p) ++digits;
    if (*p == '.')
        for (++p; digit(*p); ++p) ++digits;
    if (digits == 0) return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (digit(*e)) {
            while (digit(*e)) ++e;
            p = e;
        }
    }
    const std::string number(start, p);
    // Always the '.' decimal point, whatever locale the program has set.
    return static_cast<float>(strtod_l(number.c_str(), nullptr, CLocale()));
}

float StringToFloatTwin(const char* text) { return StringToFloat(text); }

int64_t StringToInteger64(const char* text) {
    if (!text) return 0;
    return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
}

int32_t CompareStrings(const char* a, const char* b) {
    return std::strcmp(a ? a : "", b ? b : "") == 0 ? 1 : 0;
}

int32_t FindCharacter(const char* text, const char* characters) {
    if (!text || !characters || !characters[0]) return 0;
    const char* p = std::strchr(text, characters[0]);
    return p ? static_cast<int32_t>(p - text) + 1 : 0;
}

int32_t FindLastCharacter(const char* text, const char* characters) {
    if (!text || !characters || !characters[0]) return 0;
    const char* p = std::strrchr(text, characters[0]);
    return p ? static_cast<int32_t>(p - text) + 1 : 0;
}

int32_t FindSubstring(const char* text, const char* pattern) {
    const char* s = text ? text : "";
    const char* p = std::strstr(s, pattern ? pattern : "");
    return p ? static_cast<int32_t>(p - s) + 1 : 0;
}

// ---- In place -------------------------------------------------------------------------------

int32_t AppendString(char* destination, const char* source, size_t room) {
    const char* src = source ? source : "";
    size_t n = std::strlen(src);
    if (destination && room > 0) {
        size_t d = strnlen(destination, room);
        if (d < room) {
            size_t take = std::min(n, room - 1 - d);
            std::memcpy(destination + d, src, take);
            destination[d + take] = 0;
        }
    }
    return static_cast<int32_t>(n + 1);
}

char* ReverseString(char* text) {
    if (text) std::reverse(text, text + std::strlen(text));
    return text;
}

}  // namespace korvo::text
