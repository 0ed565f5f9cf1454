// The X file reader: the 16-byte header, then the text or binary token stream turned into one
// token sequence, from which templates are read and data objects (with their numbers, strings,
// nested objects and references) collected; the data of every object is then checked against its
// template. Outside input: every length is checked against the bytes left, nesting is bounded and
// no count is trusted beyond the values that are there.
#include <strings.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "platform/mesh/mesh.h"

namespace korvo::mesh {

namespace {

constexpr int MaxNesting = 128;

enum class Tok {
    Name,
    String,
    Number,
    Guid,
    OBrace,
    CBrace,
    OBracket,
    CBracket,
    Separator,
    Template,
    End,
    Error
};

struct Token {
    Tok kind = Tok::End;
    std::string text;
    double number = 0;
};

constexpr bool NameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
constexpr bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
constexpr bool NumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string UpperText(std::string s) {
    for (char& c : s) c = Upper(c);
    return s;
}

// The GUID of a binary token as the text form writes it.
std::string GuidText(const uint8_t* g) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    auto put = [&](uint8_t b) {
        out += hex[b >> 4];
        out += hex[b & 15];
    };
    for (int i = 3; i >= 0; --i) put(g[i]);
    out += '-';
    put(g[5]);
    put(g[4]);
    out += '-';
    put(g[7]);
    put(g[6]);
    out += '-';
    put(g[8]);
    put(g[9]);
    out += '-';
    for (int i = 10; i < 16; ++i) put(g[i]);
    return out;
}

// What each character is to the text tokens: a blank, a separator between numbers, a character a
// number is made of, one that may begin a name.
enum : uint8_t { Blank = 1, ListSeparator = 2, NumberPart = 4, NamePart = 8 };
constexpr std::array<uint8_t, 256> CharClasses = [] {
    std::array<uint8_t, 256> t{};
    for (char c : {' ', '\t', '\r', '\n', '\f', '\0'}) t[uint8_t(c)] |= Blank;
    t[uint8_t(',')] |= ListSeparator;
    t[uint8_t(';')] |= ListSeparator;
    for (int c = 0; c < 256; ++c) {
        if (NumberChar(char(c))) t[size_t(c)] |= NumberPart;
        if (NameStart(char(c))) t[size_t(c)] |= NamePart;
    }
    return t;
}();
uint8_t ClassOf(char c) { return CharClasses[uint8_t(c)]; }

constexpr double PowersOfTen[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A number written as [-]digits[.digits] with at most 15 digits and ended by a character that
// cannot go on a number, the form writers use: its digits make an integer that a double holds
// exactly, and one division by an exact power of ten rounds it correctly, as from_chars would.
// The end of the number, or null for anything else (from_chars reads those).
const char* PlainDecimal(const char* p, const char* end, double* out) {
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    uint64_t digits = 0;
    int count = 0, decimals = 0;
    bool point = false;
    for (; p < end; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (++count > 15) return nullptr;
            digits = digits * 10 + uint64_t(*p - '0');
            decimals += point;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!count || (p < end && (ClassOf(*p) & (NumberPart | NamePart)))) return nullptr;
    const double v = double(int64_t(digits)) / PowersOfTen[decimals];  // digits < 10^15
    *out = negative ? -v : v;
    return p;
}

// Eight characters as one word, the first in the lowest byte.
uint64_t Word(const char* p) {
    uint64_t w = 0;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// How many of a word's characters, from the first, are digits (0 to 8). A character is a digit
// when, less '0', it is below 10: adding 0x76 then sets its high bit exactly when it is not. A
// carry out of a byte only reaches the characters after it, which do not count.
int DigitRun(uint64_t word) {
    const uint64_t a = word ^ 0x3030303030303030ull;
    const uint64_t stops = ((a + 0x7676767676767676ull) | a) & 0x8080808080808080ull;
    return stops ? std::countr_zero(stops) >> 3 : 8;
}

// The eight digit values (0 to 9) of a word as one number, the first the highest: pairs, fours
// and the eight summed in place.
uint64_t EightDigitsValue(uint64_t v) {
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
}

// Whether every byte of a word, less the pattern's, is 0 to 9.
bool AllDigits(uint64_t word, uint64_t pattern) {
    const uint64_t a = word ^ pattern;
    return !(((a + 0x7676767676767676ull) | a) & 0x8080808080808080ull);
}

// The value of a word's first `n` characters (1 to 8), all digits: moved to the top of the word
// behind zeros.
uint64_t DigitsValue(uint64_t word, int n) {
    return EightDigitsValue((word ^ 0x3030303030303030ull) << (8 * (8 - n)));
}

// PlainDecimal with at least 24 characters left: an integer part and decimals of up to seven
// digits each read eight characters at a time, the same digits and power of ten PlainDecimal
// takes, so the same double; longer runs go to PlainDecimal. The "%f" of writers with one or two
// digits before the point is matched whole first.
const char* FastDecimal(const char* p, const char* end, double* out) {
    const bool negative = *p == '-';
    const char* q = p + negative;
    const uint64_t word = Word(q);
    uint64_t digits = 0;
    double scale = 1e6;
    const char* after = nullptr;
    if (((word >> 8) & 0xFF) == '.' && AllDigits(word, 0x3030303030302E30ull)) {
        // d.dddddd: the digits as "0d" and the six decimals.
        const uint64_t a = word ^ 0x3030303030302E30ull;
        digits = EightDigitsValue(((a & 0xFF) << 8) | (a & 0xFFFFFFFFFFFF0000ull));
        after = q + 8;
    } else if (((word >> 16) & 0xFF) == '.' && AllDigits(word, 0x30303030302E3030ull) &&
               uint8_t(q[8] - '0') < 10) {
        // dd.dddddd: the two digits, the five decimals of the word and the sixth after it.
        const uint64_t a = word ^ 0x30303030302E3030ull;
        digits = EightDigitsValue((a & 0xFFFF) | ((a >> 24) << 16) | (uint64_t(uint8_t(q[8] - '0')) << 56));
        after = q + 9;
    } else {
        const int whole = DigitRun(word);
        after = q + whole;
        scale = 1;
        if (*after == '.') {
            const uint64_t fraction = Word(after + 1);
            const int decimals = DigitRun(fraction);
            if (whole == 8 || decimals == 8) return PlainDecimal(p, end, out);
            if (whole + decimals == 0) return nullptr;
            digits = whole ? DigitsValue(word, whole) : 0;
            if (decimals) digits = digits * uint64_t(PowersOfTen[decimals]) + DigitsValue(fraction, decimals);
            after += 1 + decimals;
            scale = PowersOfTen[decimals];
        } else {
            if (whole == 8) return PlainDecimal(p, end, out);
            if (whole == 0) return nullptr;
            digits = DigitsValue(word, whole);
        }
    }
    if (ClassOf(*after) & (NumberPart | NamePart)) return nullptr;
    const double v = double(int64_t(digits)) / scale;  // digits < 10^15
    *out = negative ? -v : v;
    return after;
}

// ---- Tokens of the text form -------------------------------------------------------------------
class TextTokens {
  public:
    TextTokens(const char* p, const char* end) : p(p), end(end), lastStop(end) {
        while (lastStop > p && (ClassOf(lastStop[-1]) & (Blank | ListSeparator))) --lastStop;
    }
    // The numbers of a data object and the separators between them, read straight into `out`
    // until anything else comes (which Next then reads): the bulk of a file, without a token each.
    // They are gathered in a buffer first, which a large list keeps; a smaller one is copied out
    // at its length and the buffer serves the next.
    void NumberRun(std::vector<double>* out) {
        const char* s = p;
        // Room at first for a number every eight characters of what is left (up to 16 M numbers):
        // a buffer that grows from small would write most of its pages twice.
        if (run.capacity() == 0) run.reserve(std::min<size_t>(size_t(end - s) / 8 + 1024, size_t(1) << 24));
        // The few numbers read before (the first of an object comes as a token) go in front, so
        // that the list can keep the buffer.
        const size_t before = out->size() <= 16 ? out->size() : 0;
        run.assign(out->begin(), out->begin() + long(before));
        for (;;) {
            if (s < lastStop) {
                // A character other than these lies ahead: no bound to check.
                while (ClassOf(*s) & (Blank | ListSeparator)) ++s;
            } else {
                while (s < end && (ClassOf(*s) & (Blank | ListSeparator))) ++s;
                if (s >= end) break;
            }
            if (!(ClassOf(*s) & NumberPart)) {
                if (*s != '#' && *s != '/') break;
                p = s;  // a comment, or a '/' that Next reads
                Skip();
                if (p == s) break;
                s = p;
                continue;
            }
            double v = 0;
            const char* q = end - s >= 24 ? FastDecimal(s, end, &v) : PlainDecimal(s, end, &v);
            if (!q) break;
            run.push_back(v);
            s = q;
        }
        p = s;
        if (run.size() == before) {
            run.clear();
            return;
        }
        if (out->size() == before && run.size() >= LargeRun && run.capacity() <= 3 * run.size()) {
            // A large list keeps the buffer it was read into (whose pages past its end were never
            // written, and which is at most three times its length), rather than being copied;
            // the next list takes a buffer of its own.
            out->swap(run);
            run = std::vector<double>();
            return;
        }
        if (out->empty())
            out->assign(run.begin(), run.end());
        else
            out->insert(out->end(), run.begin() + long(before), run.end());
        run.clear();
    }
    Token Next() {
        Token t;
        Skip();
        if (p >= end) return t;
        const char c = *p;
        if (c == '{' || c == '}') {
            ++p;
            t.kind = c == '{' ? Tok::OBrace : Tok::CBrace;
        } else if (c == '[' || c == ']') {
            ++p;
            t.kind = c == '[' ? Tok::OBracket : Tok::CBracket;
        } else if (c == ',' || c == ';' || c == '(' || c == ')') {
            ++p;
            t.kind = Tok::Separator;
            t.text.assign(1, c);
        } else if (c == '"') {
            const char* q = static_cast<const char*>(std::memchr(p + 1, '"', size_t(end - p - 1)));
            if (!q) {
                t.kind = Tok::Error;
                return t;
            }
            t.kind = Tok::String;
            t.text.assign(p + 1, q);
            p = q + 1;
        } else if (c == '<') {
            const char* q = static_cast<const char*>(std::memchr(p + 1, '>', size_t(end - p - 1)));
            if (!q) {
                t.kind = Tok::Error;
                return t;
            }
            t.kind = Tok::Guid;
            t.text.assign(p + 1, q);
            p = q + 1;
        } else if (NameStart(c)) {
            const char* q = p;
            while (q < end && NameChar(*q)) ++q;
            t.text.assign(p, q);
            t.kind = t.text == "template" ? Tok::Template : Tok::Name;
            p = q;
        } else if (c == '.' && p + 1 < end && p[1] == '.') {
            while (p < end && *p == '.') ++p;  // "[...]": an open template's restriction
            t.kind = Tok::Separator;
        } else if (NumberChar(c)) {
            // The plain decimals writers use read in one pass; anything else as below.
            if (const char* q = PlainDecimal(p, end, &t.number)) {
                t.kind = Tok::Number;
                p = q;
                return t;
            }
            const char* q = p;
            while (q < end && NumberChar(*q)) ++q;
            // Digits run straight into letters: a name that begins with a digit ("12box").
            if (c >= '0' && c <= '9' && q < end && NameStart(*q)) {
                while (q < end && NameChar(*q)) ++q;
                t.text.assign(p, q);
                t.kind = Tok::Name;
                p = q;
                return t;
            }
            const char* s = *p == '+' ? p + 1 : p;
            auto r = std::from_chars(s, q, t.number);
            if (r.ec != std::errc() || s == q || r.ptr != q) {
                t.kind = Tok::Error;
                return t;
            }
            t.kind = Tok::Number;
            p = q;
        } else {
            t.kind = Tok::Error;
        }
        return t;
    }

  private:
    static constexpr size_t LargeRun = 4096;  // numbers (32 KiB)
    std::vector<double> run;
    // Blanks and comments.
    void Skip() {
        for (;;) {
            while (p < end && (ClassOf(*p) & Blank)) ++p;
            if (p < end && (*p == '#' || (*p == '/' && p + 1 < end && p[1] == '/'))) {
                while (p < end && *p != '\n') ++p;
                continue;
            }
            return;
        }
    }
    const char* p;
    const char* end;
    const char* lastStop;  // just past the last character that is no blank or separator
};

// ---- Tokens of the binary form -----------------------------------------------------------------
class BinaryTokens {
  public:
    BinaryTokens(const uint8_t* p, const uint8_t* end, int floatBits)
        : p(p), end(end), floatBits(floatBits) {}
    // The numbers of a list read already, straight into `out`.
    void NumberRun(std::vector<double>* out) {
        out->insert(out->end(), pending.begin(), pending.end());
        pending.clear();
    }
    Token Next() {
        Token t;
        if (!pending.empty()) {
            t.kind = Tok::Number;
            t.number = pending.front();
            pending.pop_front();
            return t;
        }
        if (p >= end) return t;
        uint16_t id = 0;
        if (!Take(&id, 2)) return Error();
        switch (id) {
            case 1:    // name
            case 2: {  // string, then its terminator token
                uint32_t n = 0;
                if (!Take(&n, 4) || n > Left()) return Error();
                t.text.assign(reinterpret_cast<const char*>(p), n);
                p += n;
                if (id == 2) {
                    uint16_t term = 0;
                    if (!Take(&term, 2)) return Error();
                    t.kind = Tok::String;
                } else {
                    t.kind = Tok::Name;
                }
                return t;
            }
            case 3: {  // one integer
                uint32_t v = 0;
                if (!Take(&v, 4)) return Error();
                t.kind = Tok::Number;
                t.number = v;
                return t;
            }
            case 5: {  // GUID: data1 (32 bits), data2, data3 (16 bits each), eight bytes
                uint8_t g[16];
                if (!Take(g, 16)) return Error();
                t.kind = Tok::Guid;
                t.text = GuidText(g);
                return t;
            }
            case 6:    // integer list
            case 7: {  // float list
                uint32_t n = 0;
                if (!Take(&n, 4)) return Error();
                const uint64_t each = id == 6 ? 4 : uint64_t(floatBits / 8);
                if (uint64_t(n) * each > Left()) return Error();
                for (uint32_t i = 0; i < n; ++i) {
                    if (id == 6) {
                        uint32_t v = 0;
                        Take(&v, 4);
                        pending.push_back(v);
                    } else if (each == 8) {
                        double v = 0;
                        Take(&v, 8);
                        pending.push_back(v);
                    } else {
                        float v = 0;
                        Take(&v, 4);
                        pending.push_back(v);
                    }
                }
                return Next();
            }
            case 10:
                t.kind = Tok::OBrace;
                return t;
            case 11:
                t.kind = Tok::CBrace;
                return t;
            case 31:
                t.kind = Tok::Template;
                return t;
            case 14:
                t.kind = Tok::OBracket;
                return t;
            case 15:
                t.kind = Tok::CBracket;
                return t;
            case 19:
                t.kind = Tok::Separator;
                t.text = ",";
                return t;
            case 20:
                t.kind = Tok::Separator;
                t.text = ";";
                return t;
            default:
                // The type keywords of templates read as the names the text form spells.
                if (id >= 40 && id <= 52) {
                    static const char* const keywords[] = {"WORD",    "DWORD",   "FLOAT",  "DOUBLE", "CHAR",
                                                           "UCHAR",   "SWORD",   "SDWORD", "VOID",   "STRING",
                                                           "UNICODE", "CSTRING", "array"};
                    t.kind = Tok::Name;
                    t.text = keywords[id - 40];
                    return t;
                }
                // Parentheses, angles and the dot matter only inside restrictions.
                if ((id >= 12 && id <= 18) || id == 53) {
                    t.kind = Tok::Separator;
                    return t;
                }
                return Error();
        }
    }

  private:
    uint64_t Left() const { return uint64_t(end - p); }
    bool Take(void* dst, uint64_t n) {
        if (n > Left()) return false;
        std::memcpy(dst, p, size_t(n));
        p += n;
        return true;
    }
    static Token Error() {
        Token t;
        t.kind = Tok::Error;
        return t;
    }
    const uint8_t* p;
    const uint8_t* end;
    int floatBits;
    std::deque<double> pending;
};

// ---- Templates and data objects ----------------------------------------------------------------
template <class Tokens>
class Parser {
  public:
    explicit Parser(Tokens& tokens) : tokens(tokens) {}

    bool Document(XDocument* doc, std::string* error) {
        for (;;) {
            Token t = Take();
            switch (t.kind) {
                case Tok::End:
                    return true;
                case Tok::Template: {
                    XTemplate declared;
                    if (!Template(&declared)) return Fail(error, "bad template");
                    doc->templates.push_back(std::move(declared));
                    break;
                }
                case Tok::Name: {
                    XObject o;
                    o.templateName = std::move(t.text);
                    if (!Object(&o, 1)) return Fail(error, problem);
                    doc->objects.push_back(std::move(o));
                    break;
                }
                case Tok::Separator:
                    break;
                case Tok::OBrace:  // a stray reference at the top level
                    if (!SkipReference()) return Fail(error, "bad reference");
                    break;
                default:
                    return Fail(error, "unexpected token at the top level");
            }
        }
    }

    // template name { [<guid>] members [restriction] }, the keyword already taken. A member is
    // [array] type [name] [dimension]... ; a restriction is [...] or a list of template names.
    bool Template(XTemplate* t) {
        Token n = Take();
        if (n.kind != Tok::Name || Take().kind != Tok::OBrace) return false;
        t->name = n.text;
        XTemplateMember member;
        bool pending = false;
        auto flush = [&] {
            if (pending) t->members.push_back(std::move(member));
            member = XTemplateMember{};
            pending = false;
        };
        for (;;) {
            Token k = Take();
            switch (k.kind) {
                case Tok::CBrace:
                    flush();
                    return true;
                case Tok::Guid:
                    if (t->id.empty() && t->members.empty() && !pending) t->id = UpperText(k.text);
                    break;
                case Tok::Name:
                    if (k.text == "array" && !pending) {
                        pending = true;
                    } else if (member.type.empty()) {
                        member.type = k.text;
                        pending = true;
                    } else if (member.name.empty() && member.dimensions.empty()) {
                        member.name = k.text;
                    } else {
                        return false;
                    }
                    break;
                case Tok::OBracket:
                    if (pending && !member.type.empty()) {  // a dimension
                        Token d = Take();
                        if (d.kind == Tok::Number && d.number >= 0 && d.number <= 4294967295.0)
                            member.dimensions.push_back(std::to_string(uint64_t(d.number)));
                        else if (d.kind == Tok::Name)
                            member.dimensions.push_back(d.text);
                        else
                            return false;
                        if (Take().kind != Tok::CBracket) return false;
                    } else {  // the restriction: names, identifiers, commas or the open "..."
                        flush();
                        for (;;) {
                            const Token r = Take();
                            if (r.kind == Tok::CBracket) break;
                            if (r.kind != Tok::Name && r.kind != Tok::Guid && r.kind != Tok::Separator)
                                return false;
                        }
                    }
                    break;
                case Tok::Separator:
                    if (k.text == ";") flush();
                    break;
                default:
                    return false;
            }
        }
    }

  private:
    Token Take() {
        if (haveLook) {
            haveLook = false;
            return std::move(look);
        }
        return tokens.Next();
    }
    const Token& Peek() {
        if (!haveLook) {
            look = tokens.Next();
            haveLook = true;
        }
        return look;
    }
    static bool Fail(std::string* error, const std::string& why) {
        if (error) *error = why;
        return false;
    }
    bool SkipReference() {
        for (int n = 0; n < 4; ++n) {
            const Token t = Take();
            if (t.kind == Tok::CBrace) return true;
            if (t.kind != Tok::Name && t.kind != Tok::Guid) return false;
        }
        return false;
    }
    // After the template name: [object name] { [GUID] members }.
    bool Object(XObject* o, int depth) {
        if (depth > MaxNesting) return Problem("nesting too deep");
        Token t = Take();
        if (t.kind == Tok::Name) {
            o->name = std::move(t.text);
            t = Take();
        }
        if (t.kind != Tok::OBrace) return Problem("data object without its brace");
        if (Peek().kind == Tok::Guid) o->id = UpperText(Take().text);
        for (;;) {
            if (!haveLook) tokens.NumberRun(&o->numbers);
            t = Take();
            switch (t.kind) {
                case Tok::CBrace:
                    return true;
                case Tok::Number:
                    o->numbers.push_back(t.number);
                    break;
                case Tok::String:
                    o->strings.push_back(std::move(t.text));
                    break;
                case Tok::Separator:
                case Tok::Guid:
                    break;
                case Tok::OBrace: {  // a reference: { name } or { name <guid> } or { <guid> }
                    XObject ref;
                    for (;;) {
                        Token r = Take();
                        if (r.kind == Tok::CBrace) break;
                        if (r.kind == Tok::Name && ref.name.empty())
                            ref.name = std::move(r.text);
                        else if (r.kind == Tok::Guid && ref.id.empty())
                            ref.id = UpperText(r.text);
                        else
                            return Problem("bad reference");
                    }
                    AddChild(o, std::move(ref));
                    break;
                }
                case Tok::Name: {
                    XObject child;
                    child.templateName = std::move(t.text);
                    if (!Object(&child, depth + 1)) return false;
                    AddChild(o, std::move(child));
                    break;
                }
                case Tok::End:
                    return Problem("data object not closed");
                default:
                    return Problem("unexpected token in a data object");
            }
        }
    }
    bool Problem(const char* why) {
        problem = why;
        return false;
    }
    // Room for four children at the first: most objects have a few, which would otherwise take an
    // allocation and a move each.
    static void AddChild(XObject* o, XObject&& child) {
        if (o->children.empty()) o->children.reserve(4);
        o->children.push_back(std::move(child));
    }

    Tokens& tokens;
    Token look;
    bool haveLook = false;
    std::string problem;
};

// ---- Data against templates ----------------------------------------------------------------------
// The format's names of types, templates and members are matched without regard to case.
bool IsNumberType(const std::string& t) {
    for (const char* n : {"DWORD", "FLOAT", "WORD", "DOUBLE", "CHAR", "UCHAR", "SWORD", "SDWORD", "BYTE"})
        if (strcasecmp(t.c_str(), n) == 0) return true;
    return false;
}
bool IsStringType(const std::string& t) {
    for (const char* n : {"STRING", "CSTRING", "UNICODE", "LPSTR"})
        if (strcasecmp(t.c_str(), n) == 0) return true;
    return false;
}
XMemberKind KindOfType(const std::string& t) {
    return IsNumberType(t)   ? XMemberKind::Number
           : IsStringType(t) ? XMemberKind::String
                             : XMemberKind::Template;
}

constexpr int MaxTemplateNesting = 16;

// The shape of a template's data, worked out once a file (once a thread for the standard
// templates of files that declare none): each member's kind, template and
// dimensions (constants, or the earlier single number of the same template whose value they
// take), and, for a template whose data has the same length whatever its values (Vector,
// Coords2d, Matrix4x4...), that length and how deep its templates nest, so that an array of it is
// counted without walking every element.
struct MemberShape {
    XMemberKind kind = XMemberKind::Unknown;
    const XTemplate* sub = nullptr;
    // A dimension's constant, or (slot >= 0) the position of the single number it takes among
    // the template's single numbers.
    struct Dimension {
        uint64_t constant = 0;
        int slot = -1;
    };
    std::vector<Dimension> dimensions;
    bool single = false;  // a number without dimensions: its value may size a later array
    bool bad = false;     // a dimension that names no earlier single number, or a type known nowhere
    mutable const struct TemplateShape* subShape = nullptr;  // the shape of `sub`, once looked up
};
// Numbers alone (MeshFace, FloatKeys...) with at most this many single numbers: an element is
// walked in place.
constexpr int MaxNumericSingles = 8;
struct TemplateShape {
    std::vector<MemberShape> members;
    bool fixed = false;
    uint64_t numbers = 0, strings = 0;  // when fixed: what the data takes
    int height = 0;                     // when fixed: how many template levels the walk would go down
    bool numeric = false;               // numbers alone, every dimension known
    bool countedList = false;           // a count, then that many numbers (MeshFace)
};

class Shapes {
  public:
    explicit Shapes(const XDocument& doc) : doc(doc) {}
    // The values a data check keeps while it walks, shared by the checks of one file (one at a
    // time), so that each check allocates nothing.
    std::vector<double>& Values() { return values; }

    const XTemplate* Find(const std::string& name) {
        if (found.size() >= 256) found.clear();  // names kept from file to file stay few
        auto [it, added] = found.try_emplace(name, nullptr);
        if (added) it->second = FindXTemplate(doc, name);
        return it->second;
    }

    // Kept in a node-based map, so that a shape stays where it is while others are added.
    const TemplateShape& Of(const XTemplate& t, int level = 0) {
        auto [it, added] = shapes.try_emplace(&t);
        TemplateShape& s = it->second;
        if (!added) return s;  // done, or (a template inside itself) under way and not fixed
        const bool deep = level > MaxTemplateNesting;  // left to the walk, which stops there
        bool fixed = !deep;
        std::vector<const std::string*> singles;
        for (const XTemplateMember& m : t.members) {
            MemberShape ms;
            if (m.kind == XMemberKind::Unknown) m.kind = KindOfType(m.type);
            ms.kind = m.kind;
            // The element count as the walk multiplies it: past 2^32 - 1 the walk fails.
            uint64_t count = 1;
            for (const std::string& d : m.dimensions) {
                MemberShape::Dimension dim;
                if (!d.empty() && d[0] >= '0' && d[0] <= '9') {
                    auto r = std::from_chars(d.data(), d.data() + d.size(), dim.constant);
                    if (r.ec != std::errc()) ms.bad = true;
                    count *= dim.constant;
                    if (count > 0xFFFFFFFFull) fixed = false;
                } else {
                    for (size_t k = singles.size(); k > 0 && dim.slot < 0; --k)
                        if (XNamesEqual(*singles[k - 1], d)) dim.slot = int(k - 1);
                    if (dim.slot < 0) ms.bad = true;
                    fixed = false;
                }
                ms.dimensions.push_back(dim);
            }
            if (ms.kind == XMemberKind::Template) {
                ms.sub = Find(m.type);
                if (!ms.sub) ms.bad = true;
            }
            ms.single = ms.kind == XMemberKind::Number && m.dimensions.empty();
            if (ms.single) singles.push_back(&m.name);
            if (ms.bad) fixed = false;
            if (fixed) {
                if (ms.kind == XMemberKind::Number) {
                    s.numbers += count;
                } else if (ms.kind == XMemberKind::String) {
                    s.strings += count;
                } else {
                    const TemplateShape& sub = Of(*ms.sub, level + 1);
                    if (!sub.fixed) {
                        fixed = false;
                    } else if (count > 0) {
                        s.numbers += count * sub.numbers;
                        s.strings += count * sub.strings;
                        s.height = std::max(s.height, sub.height + 1);
                    }
                }
                if (s.numbers > 0xFFFFFFFFull || s.strings > 0xFFFFFFFFull) fixed = false;
            }
            s.members.push_back(std::move(ms));
        }
        s.fixed = fixed;
        s.numeric = singles.size() <= size_t(MaxNumericSingles);
        for (const MemberShape& m : s.members)
            s.numeric = s.numeric && m.kind == XMemberKind::Number && !m.bad;
        s.countedList = s.numeric && s.members.size() == 2 && s.members[0].single &&
                        s.members[1].dimensions.size() == 1 && s.members[1].dimensions[0].slot == 0;
        return s;
    }

  private:
    const XDocument& doc;
    std::unordered_map<const XTemplate*, TemplateShape> shapes;
    std::unordered_map<std::string, const XTemplate*> found;
    std::vector<double> values;
};

// Walks a template's members over an object's values from the cursor; false when the values run
// out, an array size is not a count, or a member names no known type.
class DataCheck {
  public:
    DataCheck(Shapes& shapes, const XObject& o) : shapes(shapes), o(o), values(shapes.Values()) {}

    bool Whole(const XTemplate& t) {
        return Members(shapes.Of(t), 0) && numbers == o.numbers.size() && strings == o.strings.size();
    }

  private:
    bool Members(const TemplateShape& shape, int depth) {
        if (depth > MaxTemplateNesting) return false;
        // The values of this template's single numeric members, for the array sizes that follow:
        // kept on one stack for every level, this level's from `mark` on.
        const size_t mark = values.size();
        struct Unwind {
            std::vector<double>& v;
            size_t mark;
            ~Unwind() { v.resize(mark); }
        } unwind{values, mark};
        for (const MemberShape& m : shape.members) {
            if (m.bad) return false;
            uint64_t count = 1;
            for (const MemberShape::Dimension& d : m.dimensions) {
                uint64_t n = d.constant;
                if (d.slot >= 0) {
                    const double v = values[mark + size_t(d.slot)];
                    if (!(v >= 0) || v > 4294967295.0 || v != double(uint64_t(v))) return false;
                    n = uint64_t(v);
                }
                count *= n;
                if (count > 0xFFFFFFFFull) return false;
            }
            if (m.kind == XMemberKind::Number) {
                if (count > o.numbers.size() - numbers) return false;
                if (m.single) values.push_back(o.numbers[numbers]);
                numbers += size_t(count);
            } else if (m.kind == XMemberKind::String) {
                if (count > o.strings.size() - strings) return false;
                strings += size_t(count);
            } else {
                if (!m.subShape) m.subShape = &shapes.Of(*m.sub);
                const TemplateShape& sub = *m.subShape;
                if (count > 0 && sub.fixed && depth + 1 + sub.height <= MaxTemplateNesting) {
                    // The same as walking every element: each takes the same numbers and strings.
                    if (count * sub.numbers > o.numbers.size() - numbers ||
                        count * sub.strings > o.strings.size() - strings)
                        return false;
                    numbers += size_t(count * sub.numbers);
                    strings += size_t(count * sub.strings);
                    continue;
                }
                const bool numeric = sub.numeric && depth + 1 <= MaxTemplateNesting;
                if (numeric && sub.countedList) {
                    // Each element: a count that must be a whole number, then that many numbers.
                    for (uint64_t i = 0; i < count; ++i) {
                        if (numbers >= o.numbers.size()) return false;
                        const double v = o.numbers[numbers];
                        if (!(v >= 0) || v > 4294967295.0 || v != double(uint64_t(v))) return false;
                        if (uint64_t(v) > o.numbers.size() - numbers - 1) return false;
                        numbers += 1 + size_t(v);
                    }
                    continue;
                }
                for (uint64_t i = 0; i < count; ++i) {
                    const size_t before = numbers + strings;
                    if (!(numeric ? NumericElement(sub) : Members(sub, depth + 1))) return false;
                    // A template of no values takes none however often it repeats.
                    if (numbers + strings == before) break;
                }
            }
        }
        return true;
    }

    // One element of a template of numbers alone, as Members walks it.
    bool NumericElement(const TemplateShape& shape) {
        double slots[MaxNumericSingles];
        int singles = 0;
        for (const MemberShape& m : shape.members) {
            uint64_t count = 1;
            for (const MemberShape::Dimension& d : m.dimensions) {
                uint64_t n = d.constant;
                if (d.slot >= 0) {
                    const double v = slots[d.slot];
                    if (!(v >= 0) || v > 4294967295.0 || v != double(uint64_t(v))) return false;
                    n = uint64_t(v);
                }
                count *= n;
                if (count > 0xFFFFFFFFull) return false;
            }
            if (count > o.numbers.size() - numbers) return false;
            if (m.single) slots[singles++] = o.numbers[numbers];
            numbers += size_t(count);
        }
        return true;
    }

    Shapes& shapes;
    const XObject& o;
    size_t numbers = 0, strings = 0;
    std::vector<double>& values;
};

bool CheckObjects(Shapes& shapes, std::vector<XObject>& objects, std::string* why) {
    for (XObject& o : objects) {
        if (o.IsReference()) continue;
        if (const XTemplate* t = shapes.Find(o.templateName)) {
            o.templateId = t->id;
            if (!DataCheck(shapes, o).Whole(*t)) {
                *why = "data of a " + o.templateName + " unlike its template";
                return false;
            }
        }
        if (!CheckObjects(shapes, o.children, why)) return false;
    }
    return true;
}

// The standard templates in the text form, read once.
const char* const StandardTemplateText = R"(xof 0302txt 0032
template Header { <3D82AB43-62DA-11CF-AB39-0020AF71E433> WORD major; WORD minor; DWORD flags; }
template Vector { <3D82AB5E-62DA-11CF-AB39-0020AF71E433> FLOAT x; FLOAT y; FLOAT z; }
template Coords2d { <F6F23F44-7686-11CF-8F52-0040333594A3> FLOAT u; FLOAT v; }
template Matrix4x4 { <F6F23F45-7686-11CF-8F52-0040333594A3> array FLOAT matrix[16]; }
template ColorRGBA { <35FF44E0-6C7C-11CF-8F52-0040333594A3> FLOAT red; FLOAT green; FLOAT blue; FLOAT alpha; }
template ColorRGB { <D3E16E81-7835-11CF-8F52-0040333594A3> FLOAT red; FLOAT green; FLOAT blue; }
template IndexedColor { <1630B820-7842-11CF-8F52-0040333594A3> DWORD index; ColorRGBA indexColor; }
template Boolean { <4885AE61-78E8-11CF-8F52-0040333594A3> WORD truefalse; }
template Boolean2d { <4885AE63-78E8-11CF-8F52-0040333594A3> Boolean u; Boolean v; }
template MaterialWrap { <4885AE60-78E8-11CF-8F52-0040333594A3> Boolean u; Boolean v; }
template TextureFilename { <A42790E1-7810-11CF-8F52-0040333594A3> STRING filename; }
template Material { <3D82AB4D-62DA-11CF-AB39-0020AF71E433> ColorRGBA faceColor; FLOAT power;
  ColorRGB specularColor; ColorRGB emissiveColor; [...] }
template MeshFace { <3D82AB5F-62DA-11CF-AB39-0020AF71E433> DWORD nFaceVertexIndices;
  array DWORD faceVertexIndices[nFaceVertexIndices]; }
template MeshFaceWraps { <4885AE62-78E8-11CF-8F52-0040333594A3> DWORD nFaceWrapValues;
  array Boolean2d faceWrapValues[nFaceWrapValues]; }
template MeshTextureCoords { <F6F23F40-7686-11CF-8F52-0040333594A3> DWORD nTextureCoords;
  array Coords2d textureCoords[nTextureCoords]; }
template MeshMaterialList { <F6F23F42-7686-11CF-8F52-0040333594A3> DWORD nMaterials; DWORD nFaceIndexes;
  array DWORD faceIndexes[nFaceIndexes]; [Material <3D82AB4D-62DA-11CF-AB39-0020AF71E433>] }
template MeshNormals { <F6F23F43-7686-11CF-8F52-0040333594A3> DWORD nNormals; array Vector normals[nNormals];
  DWORD nFaceNormals; array MeshFace faceNormals[nFaceNormals]; }
template MeshVertexColors { <1630B821-7842-11CF-8F52-0040333594A3> DWORD nVertexColors;
  array IndexedColor vertexColors[nVertexColors]; }
template Mesh { <3D82AB44-62DA-11CF-AB39-0020AF71E433> DWORD nVertices; array Vector vertices[nVertices];
  DWORD nFaces; array MeshFace faces[nFaces]; [...] }
template FrameTransformMatrix { <F6F23F41-7686-11CF-8F52-0040333594A3> Matrix4x4 frameMatrix; }
template Frame { <3D82AB46-62DA-11CF-AB39-0020AF71E433> [...] }
template FloatKeys { <10DD46A9-775B-11CF-8F52-0040333594A3> DWORD nValues; array FLOAT values[nValues]; }
template TimedFloatKeys { <F406B180-7B3B-11CF-8F52-0040333594A3> DWORD time; FloatKeys tfkeys; }
template AnimationKey { <10DD46A8-775B-11CF-8F52-0040333594A3> DWORD keyType; DWORD nKeys;
  array TimedFloatKeys keys[nKeys]; }
template AnimationOptions { <E2BF56C0-840F-11CF-8F52-0040333594A3> DWORD openclosed; DWORD positionquality; }
template Animation { <3D82AB4F-62DA-11CF-AB39-0020AF71E433> [...] }
template AnimationSet { <3D82AB50-62DA-11CF-AB39-0020AF71E433> [Animation <3D82AB4F-62DA-11CF-AB39-0020AF71E433>] }
template InlineData { <3A23EEA0-94B1-11D0-AB39-0020AF71E433> [BINARY] }
template Url { <3A23EEA1-94B1-11D0-AB39-0020AF71E433> DWORD nUrls; array STRING urls[nUrls]; }
template ProgressiveMesh { <8A63C360-997D-11D0-941C-0080C80CFA7B> [Url <3A23EEA1-94B1-11D0-AB39-0020AF71E433>,
  InlineData <3A23EEA0-94B1-11D0-AB39-0020AF71E433>] }
template Guid { <A42790E0-7810-11CF-8F52-0040333594A3> DWORD data1; WORD data2; WORD data3; array UCHAR data4[8]; }
template StringProperty { <7F0F21E0-BFE1-11D1-82C0-00A0C9697271> STRING key; STRING value; }
template PropertyBag { <7F0F21E1-BFE1-11D1-82C0-00A0C9697271> [StringProperty <7F0F21E0-BFE1-11D1-82C0-00A0C9697271>] }
template ExternalVisual { <98116AA0-BDBA-11D1-82C0-00A0C9697271> Guid guidExternalVisual; [...] }
template RightHanded { <7F5D5EA0-D53A-11D1-82C0-00A0C9697271> DWORD bRightHanded; }
template XSkinMeshHeader { <3CF169CE-FF7C-44AB-93C0-F78F62D172E2> WORD nMaxSkinWeightsPerVertex;
  WORD nMaxSkinWeightsPerFace; WORD nBones; }
template SkinWeights { <6F0D123B-BAD2-4167-A0D0-80224F25FABB> STRING transformNodeName; DWORD nWeights;
  array DWORD vertexIndices[nWeights]; array FLOAT weights[nWeights]; Matrix4x4 matrixOffset; }
template FVFData { <B6E70A0E-8EF9-4E83-94AD-ECC8B0C04897> DWORD dwFVF; DWORD nDWords; array DWORD data[nDWords]; }
template VertexElement { <F752461C-1E23-48F6-B9F8-8350850F336F> DWORD Type; DWORD Method; DWORD Usage;
  DWORD UsageIndex; }
template DeclData { <BF22E553-292C-4781-9FEA-62BD554BDD93> DWORD nElements;
  array VertexElement Elements[nElements]; DWORD nDWords; array DWORD data[nDWords]; }
)";

}  // namespace

bool ParseXFile(const uint8_t* data, size_t size, XDocument* out, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (!data || !out) return fail("no data");
    if (size < 16 || std::memcmp(data, "xof ", 4) != 0) return fail("not an X file");
    const std::string format(reinterpret_cast<const char*>(data) + 8, 4);
    const std::string floats(reinterpret_cast<const char*>(data) + 12, 4);
    int floatBits = 0;
    if (floats == "0032")
        floatBits = 32;
    else if (floats == "0064")
        floatBits = 64;
    else
        return fail("unknown float size");
    XDocument doc;
    doc.floatBits = floatBits;
    if (format == "txt ") {
        TextTokens tokens(reinterpret_cast<const char*>(data) + 16,
                          reinterpret_cast<const char*>(data) + size);
        Parser<TextTokens> parser(tokens);
        if (!parser.Document(&doc, error)) return false;
    } else if (format == "bin ") {
        doc.binary = true;
        BinaryTokens tokens(data + 16, data + size, floatBits);
        Parser<BinaryTokens> parser(tokens);
        if (!parser.Document(&doc, error)) return false;
    } else {
        return fail("compressed X files are not read");
    }
    std::string why;
    if (doc.templates.empty()) {
        // Against the standard templates alone, the same for every such file: their shapes are
        // worked out once a thread.
        static const XDocument none;
        thread_local Shapes standard(none);
        if (!CheckObjects(standard, doc.objects, &why)) return fail(why.c_str());
    } else {
        Shapes shapes(doc);
        if (!CheckObjects(shapes, doc.objects, &why)) return fail(why.c_str());
    }
    *out = std::move(doc);
    return true;
}

const std::vector<XTemplate>& StandardXTemplates() {
    static const std::vector<XTemplate> table = [] {
        XDocument doc;
        const char* text = StandardTemplateText;
        TextTokens tokens(text + 16, text + std::strlen(text));
        Parser<TextTokens> parser(tokens);
        parser.Document(&doc, nullptr);
        return doc.templates;
    }();
    return table;
}

const XTemplate* FindXTemplate(const XDocument& document, const std::string& name) {
    for (const XTemplate& t : document.templates)
        if (XNamesEqual(t.name, name)) return &t;
    for (const XTemplate& t : StandardXTemplates())
        if (XNamesEqual(t.name, name)) return &t;
    return nullptr;
}

bool XNamesEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

}  // namespace korvo::mesh
