// The X file reader: the 16-byte header, then the text or binary token stream turned into one
// token sequence, from which templates are skipped and data objects (with their numbers, strings,
// nested objects and references) collected. Outside input: every length is checked against the
// bytes left and nesting is bounded.
#include <charconv>
#include <cstring>
#include <deque>

#include "platform/mesh/mesh.h"

namespace korvo::mesh {

namespace {

constexpr int MaxNesting = 128;

enum class Tok { Name, String, Number, Guid, OBrace, CBrace, Separator, Template, End, Error };

struct Token {
    Tok kind = Tok::End;
    std::string text;
    double number = 0;
};

bool NameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool NumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// ---- Tokens of the text form -------------------------------------------------------------------
class TextTokens {
  public:
    TextTokens(const char* p, const char* end) : p(p), end(end) {}
    Token Next() {
        Token t;
        for (;;) {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == 0))
                ++p;
            if (p < end && (*p == '#' || (*p == '/' && p + 1 < end && p[1] == '/'))) {
                while (p < end && *p != '\n') ++p;
                continue;
            }
            break;
        }
        if (p >= end) return t;
        const char c = *p;
        if (c == '{' || c == '}') {
            ++p;
            t.kind = c == '{' ? Tok::OBrace : Tok::CBrace;
        } else if (c == ',' || c == ';' || c == '[' || c == ']' || c == '(' || c == ')') {
            ++p;
            t.kind = Tok::Separator;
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
            const char* q = p;
            while (q < end && NumberChar(*q)) ++q;
            const char* s = *p == '+' ? p + 1 : p;
            auto r = std::from_chars(s, q, t.number);
            if (r.ec != std::errc() || s == q) {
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
    const char* p;
    const char* end;
};

// ---- Tokens of the binary form -----------------------------------------------------------------
class BinaryTokens {
  public:
    BinaryTokens(const uint8_t* p, const uint8_t* end, int floatBits)
        : p(p), end(end), floatBits(floatBits) {}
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
            case 5:  // GUID
                if (!Skip(16)) return Error();
                t.kind = Tok::Guid;
                return t;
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
            default:
                // Parentheses, brackets, angles, dot, comma, semicolon and the type keywords: they
                // matter only inside templates, which are skipped.
                if ((id >= 12 && id <= 20) || (id >= 40 && id <= 53)) {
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
    bool Skip(uint64_t n) {
        if (n > Left()) return false;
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

// ---- Data objects --------------------------------------------------------------------------------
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
                case Tok::Template:
                    if (!SkipTemplate()) return Fail(error, "bad template");
                    break;
                case Tok::Name: {
                    XObject o;
                    o.templateName = t.text;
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

  private:
    Token Take() {
        if (haveLook) {
            haveLook = false;
            return look;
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
    bool SkipTemplate() {
        if (Take().kind != Tok::Name || Take().kind != Tok::OBrace) return false;
        int depth = 1;
        while (depth > 0) {
            const Token t = Take();
            if (t.kind == Tok::End || t.kind == Tok::Error) return false;
            if (t.kind == Tok::OBrace) ++depth;
            if (t.kind == Tok::CBrace) --depth;
        }
        return true;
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
            o->name = t.text;
            t = Take();
        }
        if (t.kind != Tok::OBrace) return Problem("data object without its brace");
        if (Peek().kind == Tok::Guid) Take();
        for (;;) {
            t = Take();
            switch (t.kind) {
                case Tok::CBrace:
                    return true;
                case Tok::Number:
                    o->numbers.push_back(t.number);
                    break;
                case Tok::String:
                    o->strings.push_back(t.text);
                    break;
                case Tok::Separator:
                    break;
                case Tok::Guid:
                    break;
                case Tok::OBrace: {  // a reference: { name } or { name <guid> } or { <guid> }
                    XObject ref;
                    for (;;) {
                        const Token r = Take();
                        if (r.kind == Tok::CBrace) break;
                        if (r.kind == Tok::Name && ref.name.empty())
                            ref.name = r.text;
                        else if (r.kind != Tok::Guid && r.kind != Tok::Name)
                            return Problem("bad reference");
                    }
                    o->children.push_back(std::move(ref));
                    break;
                }
                case Tok::Name: {
                    XObject child;
                    child.templateName = t.text;
                    if (!Object(&child, depth + 1)) return false;
                    o->children.push_back(std::move(child));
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

    Tokens& tokens;
    Token look;
    bool haveLook = false;
    std::string problem;
};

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
    *out = std::move(doc);
    return true;
}

}  // namespace korvo::mesh
