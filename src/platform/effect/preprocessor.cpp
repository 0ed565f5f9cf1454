// The effect's preprocessor: macros (with the # and ## operators), conditionals, includes and the
// other directives, as glslang's preprocessor reads them, with a map from what it puts out back to
// the file, line and column each part was written at. It runs once on an effect's text, before the
// front end finds the effect's own constructs, so that techniques, passes, sampler_state blocks
// and textures that macros and conditionals make are found like any others; the HLSL compiler is
// given its output, blanked. The end of a file ends its last line, a UTF-8 byte-order mark that
// starts one is passed over, and #line moves the places that later error lines give.
//
// It is bounded the way glslang's preprocessor is not (21 #define lines of 20 bytes, each naming
// the one before twice, make millions of tokens): its work is counted in the steps glslang takes
// for it (tokens read from macro bodies and arguments, arguments expanded ahead as glslang expands
// them whether used or not, tokens stored, macro calls, included files read again, the bytes of
// long names made) and it stops as soon as they pass what the text's size allows. Macro bodies are
// read as streams, so that it holds little more than the text and what it has put out.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "platform/effect/effect_internal.h"

namespace korvo::effect::detail {

namespace {

// Token kinds: characters stand for themselves ('(', ')', ',', '{', '}', '#', '\n' and any other
// punctuation); the rest are below.
enum : int {
    End = -1,
    Marker = -3,  // the end of an argument being expanded
    Ident = 256,
    Number,
    String,
    // Operators of two or three characters, as glslang's scanner reads them.
    OrOr,
    AndAnd,
    EqEq,
    NotEq,
    LessEq,
    GreaterEq,
    Shl,
    Shr,
    OtherOp,  // ++ -- += -= *= /= %= &= |= ^= ^^ <<= >>=: no operators of #if
};

struct Tok {
    int16_t kind = End;
    bool space = false;   // white space, a comment or a line end came before it
    bool joined = false;  // it follows the token before it in the same text or list, nothing between
    bool odd = false;     // a number that is no integer of #if (a float, a suffix, a character)
    uint32_t atom = 0;    // its text in the atom table (line ends and the end have none)
};
using Toks = std::vector<Tok>;

// Where a token of a text was written: its file (an index into Preprocessed::files), its first
// line and column and the line and column after it, as read; and the file and line error lines
// name it at, which a #line before it moves.
struct TextPos {
    uint32_t file = 0, line = 1, col = 1;
    uint32_t endLine = 1, endCol = 1;
    uint32_t shownFile = 0, shownLine = 1;
};

struct Macro {
    bool function = false, busy = false, undef = false;
    std::vector<uint32_t> params;
    Toks body;
};

bool IdentStart(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

}  // namespace

class Preprocessor {
  public:
    Preprocessor(bool blank, uint64_t fixed, uint64_t perByte, uint64_t most)
        : blank(blank), fixed(fixed), perByte(perByte), most(most) {}

    // Runs the effect's text, named `name`, putting out into `output` (none: only counting). False
    // when it fails or the steps pass the limit (`over`).
    bool RunEffect(SourceFiles& f, std::string_view text, const std::string& name, Preprocessed* output) {
        files = &f;
        out = output;
        const uint32_t file = FileIndex(name);
        outFile = file;  // the output's lines are the text's
        outLine = 1;
        const bool ok = Run(text, file);
        effectSteps = steps;
        effectSizes = sizes;
        return ok;
    }

    // Runs `text` after the effect's text, with the macros that text left, within what the bound
    // leaves after it; the steps start again from the effect's own for each such text.
    bool RunAfter(SourceFiles& f, std::string_view text, std::string* expanded) {
        files = &f;
        steps = effectSteps;
        sizes = effectSizes;
        over = failed = deepInclude = false;
        hasStart = false;
        conds.clear();
        Preprocessed holder;
        out = &holder;
        outFile = FileIndex("(after)");
        outLine = 1;
        lastDirect = inMade = false;
        const bool ok = Run(text, outFile);
        while (!inputs.empty()) Pop();  // what an early stop left open, its macros free again
        out = nullptr;
        if (ok) *expanded = std::move(holder.text);
        return ok;
    }

    bool over = false;    // the steps passed the limit, at `where`
    bool failed = false;  // a fault of the text: `failMessage` at `failPos`
    SrcPos where;
    std::string failMessage;
    SrcPos failPos;
    int failCode = 3000;
    uint64_t steps = 0;
    std::vector<std::string> names;  // files by index

  private:
    struct Cursor {
        size_t pos = 0;
        uint32_t line = 1, col = 1;
    };
    struct Input {
        enum Type { Text, Stream, Single, Mark } type = Text;
        uint32_t serial = 0;  // tells one input from another: tokens of two are never joined
        // Text: the characters, where reading is, the file, whether the next token begins a line;
        // the file error lines name and what is added to a line's number there (#line).
        std::string_view text;
        Cursor at;
        uint32_t file = 0;
        bool lineStart = true;
        uint32_t shownFile = 0;
        int64_t lineShift = 0;
        // Stream: tokens (shared with the macro call that made them); Single: one token, which,
        // when it is a token of a text read again, keeps its place.
        std::shared_ptr<const Toks> toks;
        size_t next = 0;
        Tok single;
        bool direct = false;
        TextPos pos;
        Macro* clears = nullptr;  // a replacement list: the macro it came from is busy until its end
        bool done = false;
    };
    // An open conditional group being read: where its #if stands, the input depth of its file.
    struct Cond {
        TextPos pos;
        size_t level = 0;
        bool sawElse = false;
    };
    enum { NotStarted, Started, Error };

    SourceFiles* files = nullptr;
    Preprocessed* out = nullptr;
    const bool blank;
    const uint64_t fixed, perByte, most;
    uint64_t sizes = 0;  // bytes of the text and of every file it includes (each once)
    uint64_t effectSteps = 0, effectSizes = 0;
    std::vector<Input> inputs;
    uint32_t serials = 0, lastSerial = 0;
    std::unordered_map<std::string, uint32_t> atomIds;
    std::vector<std::string> atoms{std::string()};
    uint32_t charAtoms[256] = {};
    std::unordered_map<uint32_t, Macro> macros;
    std::map<std::string, std::string> blanked;  // included files as the compiler gets them
    std::vector<Cond> conds;
    bool fromText = false;  // the last token scanned is one of a text, at lastPos
    TextPos lastPos;
    TextPos start;  // the token of a text whose expansion is being read
    bool hasStart = false;
    uint64_t expansionId = 0;
    int includes = 0;              // included files open
    bool deepInclude = false;      // an #include past MaxIncludeDepth, at deepAt
    std::set<uint32_t> onceFiles;  // files that said "#pragma once"
    TextPos deepAt;

    // What has been put out: the line of which file the output's last line holds, where the last
    // token of a text ended, whether the output's last part is text a macro made (and which
    // expansion's).
    uint32_t outFile = ~0u, outLine = 0;
    TextPos lastEnd;
    bool lastDirect = false, inMade = false;
    uint64_t madeId = 0;

    // A macro call costs glslang the objects of the call; a token stored, its record.
    static constexpr uint64_t CallSteps = 16, StoreSteps = 4;
    // glslang evaluates #if expressions by recursion, one level for each parenthesis and
    // operator that nests; nesting deeper than this (no effect nests so) is refused with the
    // expansions, before it can run glslang out of stack.
    static constexpr int MaxEvalDepth = 1000;
    static constexpr int MaxArgumentDepth = 1000;
    static constexpr int MaxIncludeDepth = 16;
    static constexpr int64_t MaxLineNumber = 2147483647;  // the largest a #line may give
    int evalDepth = 0, argumentDepth = 0;

    bool Stopped() const { return over || failed; }
    void Step(uint64_t n) {
        steps += n;
        if (steps > std::min(most, fixed + perByte * sizes)) Refuse();
    }
    SrcPos Place(const TextPos& p) const {
        return SrcPos{p.shownFile < names.size() ? names[p.shownFile] : std::string(), p.shownLine, p.col};
    }
    void Refuse() {
        if (over) return;
        over = true;
        where = Place(hasStart ? start : lastPos);
    }
    void Warn(const TextPos& at, int code, const std::string& message) {
        if (out) out->warnings += WarningLine(Place(at), code, message);
    }
    void Fail(const TextPos& at, const std::string& message, int code = 3000) {
        if (Stopped()) return;
        failed = true;
        failPos = Place(at);
        failMessage = message;
        failCode = code;
    }
    // Where a fault of a macro call is reported: at the name as written in a text, or, for a
    // call in what a macro made, at the use of that macro.
    TextPos CallPlace(bool direct, const TextPos& pos) const { return direct || !hasStart ? pos : start; }

    uint32_t FileIndex(const std::string& name) {
        auto it = std::find(names.begin(), names.end(), name);
        if (it != names.end()) return uint32_t(it - names.begin());
        names.push_back(name);
        return uint32_t(names.size() - 1);
    }
    uint32_t Atom(const std::string& s) {
        if (s.size() == 1) {
            uint32_t& a = charAtoms[uint8_t(s[0])];
            if (a) return a;
        }
        auto it = atomIds.find(s);
        if (it != atomIds.end()) return it->second;
        atoms.push_back(s);
        const uint32_t id = atomIds.emplace(s, uint32_t(atoms.size() - 1)).first->second;
        if (s.size() == 1) charAtoms[uint8_t(s[0])] = id;
        return id;
    }
    const std::string& Text(const Tok& t) const { return atoms[t.atom]; }
    bool Is(const Tok& t, const char* s) const { return t.kind == Ident && atoms[t.atom] == s; }
    Macro* Find(uint32_t atom) {
        auto it = macros.find(atom);
        return it == macros.end() ? nullptr : &it->second;
    }

    void PushText(std::string_view text, uint32_t file) {
        Input in;
        in.type = Input::Text;
        in.serial = ++serials;
        // A UTF-8 byte-order mark that starts a file is no text of it.
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        in.text = text;
        in.file = in.shownFile = file;
        inputs.push_back(std::move(in));
    }
    void PushStream(std::shared_ptr<const Toks> toks, Macro* clears = nullptr) {
        Input in;
        in.type = Input::Stream;
        in.serial = ++serials;
        in.toks = std::move(toks);
        in.clears = clears;
        inputs.push_back(std::move(in));
    }
    // One token read again: a token of a text (`direct`) keeps its place; a made one has none.
    void PushSingle(const Tok& t, Input::Type type = Input::Single, bool direct = false,
                    const TextPos& pos = TextPos{}) {
        Input in;
        in.type = type;
        in.serial = ++serials;
        in.single = t;
        in.direct = direct;
        in.pos = pos;
        inputs.push_back(std::move(in));
    }
    void Pop() {
        if (inputs.back().type == Input::Text && inputs.size() > 1) --includes;
        if (inputs.back().clears) inputs.back().clears->busy = false;
        inputs.pop_back();
    }

    // The end of a text: its conditional groups must all be closed.
    void EndOfText() {
        while (!conds.empty() && conds.back().level >= inputs.size()) {
            Fail(conds.back().pos, "missing #endif");
            conds.pop_back();
        }
    }

    // The next token of all inputs, as glslang's scanner reads them: an input at its end is
    // dropped and the one below goes on. Once stopped, every input is at its end.
    Tok Scan() {
        while (!inputs.empty() && !Stopped()) {
            Tok t = ScanTop();
            if (t.kind != End) {
                const Input& in = inputs.back();
                t.joined = in.serial == lastSerial && (in.type == Input::Text ? !t.space : t.joined);
                lastSerial = in.serial;
                return t;
            }
            if (inputs.back().type == Input::Text) EndOfText();
            if (inputs.size() == 1 && inputs.back().type == Input::Text) {
                inputs.pop_back();
                break;
            }
            Pop();
        }
        return Tok{};
    }
    Tok ScanTop() {
        Input& in = inputs.back();
        fromText = in.type == Input::Text;
        switch (in.type) {
            case Input::Text:
                return Lex(in);
            case Input::Stream:
                if (in.next >= in.toks->size()) return Tok{};
                Step(1);
                return (*in.toks)[in.next++];
            case Input::Single:
            case Input::Mark:
                if (in.done) return Tok{};
                in.done = true;
                fromText = in.direct;
                if (in.direct) lastPos = in.pos;
                return in.single;
        }
        return Tok{};
    }
    // The token just scanned, to be read again.
    void Unget(const Tok& t) { PushSingle(t, Input::Single, fromText, lastPos); }
    // A token made here (a number for __LINE__, 0 for a name in #if), read next.
    void Give(const Tok& t) { PushSingle(t); }

    // ---- Characters and tokens of a text ----
    // A character with line continuations taken out (glslang joins lines everywhere, comments
    // and strings included); -1 at the end. The end of a file ends its last line, so a backslash
    // just before it continues that line into nothing.
    static int Get(std::string_view text, Cursor& c) {
        for (;;) {
            if (c.pos >= text.size()) return -1;
            char ch = text[c.pos];
            if (ch == '\\' && c.pos + 1 == text.size()) {
                ++c.pos;
                continue;
            }
            if (ch == '\\' && c.pos + 1 < text.size() &&
                (text[c.pos + 1] == '\n' || text[c.pos + 1] == '\r')) {
                c.pos += 2;
                if (text[c.pos - 1] == '\r' && c.pos < text.size() && text[c.pos] == '\n') ++c.pos;
                ++c.line;
                c.col = 1;
                continue;
            }
            ++c.pos;
            if (ch == '\r') {
                if (c.pos < text.size() && text[c.pos] == '\n') ++c.pos;
                ch = '\n';
            }
            if (ch == '\n') {
                ++c.line;
                c.col = 1;
            } else {
                ++c.col;
            }
            return uint8_t(ch);
        }
    }
    static int Peek(std::string_view text, Cursor c) { return Get(text, c); }

    Tok Lex(Input& in) {
        const std::string_view text = in.text;
        Cursor& c = in.at;
        auto peek = [&] { return Peek(text, c); };
        auto get = [&] { return Get(text, c); };
        Tok t;
        t.space = in.lineStart;
        for (;;) {
            const int ch = peek();
            if (ch == ' ' || ch == '\t' || ch == '\f' || ch == '\v') {
                get();
                t.space = true;
                continue;
            }
            if (ch == '/') {
                Cursor look = c;
                Get(text, look);
                const int d = Get(text, look);
                if (d == '/') {  // to the end of the line, which is the next token
                    c = look;
                    while (peek() != '\n' && peek() != -1) get();
                    t.space = true;
                    continue;
                }
                if (d == '*') {
                    c = look;
                    for (int p = 0;;) {
                        const int e = get();
                        if (e == -1 || (p == '*' && e == '/')) break;
                        p = e;
                    }
                    t.space = true;
                    continue;
                }
            }
            break;
        }
        lastPos.file = in.file;
        lastPos.line = c.line;
        lastPos.col = c.col;
        lastPos.shownFile = in.shownFile;
        lastPos.shownLine = uint32_t(std::clamp<int64_t>(int64_t(c.line) + in.lineShift, 0, MaxLineNumber));
        lastPos.endLine = c.line;
        lastPos.endCol = c.col;
        if (peek() == -1) {
            // The end of a file ends its last line: a directive there ends with it, and the text
            // after the #include that read the file begins a line.
            if (in.lineStart) return Tok{};
            in.lineStart = true;
            t.kind = '\n';
            return t;
        }
        in.lineStart = false;
        std::string s;
        const int ch = get();
        if (IdentStart(char(ch))) {
            s = char(ch);
            while (peek() != -1 && IdentChar(char(peek()))) s += char(get());
            t.kind = Ident;
        } else if (std::isdigit(ch) || (ch == '.' && peek() != -1 && std::isdigit(peek()))) {
            // A number as glslang's scanner reads one: digits (of a hex number too), a fraction,
            // an exponent and the suffix letters; a letter that is no part of it begins a name
            // (2A5 is 2 and A5). A number that is no plain integer is odd for #if.
            s = char(ch);
            bool plain = ch != '.';
            auto digits = [&] {
                while (peek() != -1 && std::isdigit(peek())) s += char(get());
            };
            if (ch == '0' && (peek() == 'x' || peek() == 'X')) {
                s += char(get());
                while (peek() != -1 && std::isxdigit(peek())) s += char(get());
            } else {
                digits();
                if (ch != '.' && peek() == '.') {
                    s += char(get());
                    plain = false;
                    digits();
                }
                if (peek() == 'e' || peek() == 'E') {
                    Cursor look = c;
                    std::string e(1, char(Get(text, look)));
                    if (Peek(text, look) == '+' || Peek(text, look) == '-') e += char(Get(text, look));
                    if (Peek(text, look) != -1 && std::isdigit(Peek(text, look))) {
                        c = look;
                        s += e;
                        plain = false;
                        digits();
                    }
                }
            }
            while (peek() > 0 && std::strchr("fFhHlLuU", peek())) {
                s += char(get());
                plain = false;
            }
            t.kind = Number;
            t.odd = !plain;
        } else if (ch == '"') {
            s = '"';
            for (;;) {
                const int e = peek();
                if (e == -1 || e == '\n') break;
                s += char(get());
                if (e == '"') break;
                if (e == '\\' && peek() != '\n' && peek() != -1) s += char(get());
            }
            t.kind = String;
        } else if (ch == '\'') {
            // A character literal is one token; a lone quote is punctuation.
            Cursor look = c;
            std::string lit = "'";
            int e = Get(text, look);
            if (e == '\\') {
                lit += char(e);
                e = Get(text, look);
            }
            if (e != -1 && e != '\n' && Peek(text, look) == '\'') {
                lit += char(e);
                lit += char(Get(text, look));
                c = look;
                s = lit;
                t.kind = Number;
                t.odd = true;
            } else {
                s = "'";
                t.kind = '\'';
            }
        } else {
            s = char(ch);
            t.kind = ch;
            if (ch == '\n') {
                in.lineStart = true;
                s.clear();
            }
            const int n = peek();
            static const struct {
                char a, b;
                int kind;
            } two[] = {{'|', '|', OrOr},    {'&', '&', AndAnd},    {'=', '=', EqEq},    {'!', '=', NotEq},
                       {'<', '=', LessEq},  {'>', '=', GreaterEq}, {'<', '<', Shl},     {'>', '>', Shr},
                       {'+', '+', OtherOp}, {'-', '-', OtherOp},   {'+', '=', OtherOp}, {'-', '=', OtherOp},
                       {'*', '=', OtherOp}, {'/', '=', OtherOp},   {'%', '=', OtherOp}, {'&', '=', OtherOp},
                       {'|', '=', OtherOp}, {'^', '=', OtherOp},   {'^', '^', OtherOp}};
            for (const auto& o : two)
                if (o.a == ch && o.b == n) {
                    s += char(get());
                    t.kind = o.kind;
                    if ((t.kind == Shl || t.kind == Shr) && peek() == '=') {
                        s += char(get());
                        t.kind = OtherOp;
                    }
                    break;
                }
        }
        lastPos.endLine = c.line;
        lastPos.endCol = c.col;
        if (!s.empty()) t.atom = Atom(s);
        return t;
    }

    // ---- Output ----
    // Text of a file is put out where it stands in its file: on the line it has there (line
    // feeds are added to reach it) and at its column, unless a macro's text went before it on
    // that line; what a macro makes is put out at its use, the whole of it mapped to that place.
    void Emit(const Tok& t, bool direct, const TextPos& p) {
        const std::string& s = Text(t);
        if (!direct) Step(s.size() / 8);  // a long name a macro made costs its bytes
        if (!out) return;
        if (t.kind == '#') {
            EmitHash(direct ? p : hasStart ? start : p, !direct);
            return;
        }
        std::string& o = out->text;
        if (direct) {
            SyncLine(p);
            if (o.empty() || o.back() == '\n') {
                AddSpan(o.size(), p, 1, false);
                o.append(p.col - 1, ' ');
            } else if (lastDirect && lastEnd.file == p.file && lastEnd.line == p.line &&
                       p.col >= lastEnd.col) {
                o.append(p.col - lastEnd.col, ' ');
            } else {
                o += ' ';
                AddSpan(o.size(), p, p.col, false);
            }
            o += s;
            // A token joined over a line end leaves its line's columns behind.
            lastDirect = p.endLine == p.line;
            lastEnd = TextPos{p.file, p.line, p.endCol, p.endLine, p.endCol};
            inMade = false;
            return;
        }
        if (!(o.empty() || o.back() == '\n') && !t.joined) o += ' ';
        if (!inMade || madeId != expansionId) {
            const TextPos& at = hasStart ? start : p;
            AddSpan(o.size(), at, at.col, true);
            inMade = true;
            madeId = expansionId;
        }
        o += s;
        lastDirect = false;
    }
    // A '#' that is no directive (it does not begin its line, or a macro made it) is text, but it
    // never begins a line of the output, where the front end and the HLSL compiler would read a
    // directive: it goes at the end of the output's last line. Where that line is a directive's
    // (#pragma) or there is none, the '#' stands outside any asm block, where it is no HLSL.
    void EmitHash(const TextPos& at, bool made) {
        std::string& o = out->text;
        if (o.empty() || o.back() == '\n') {
            Fail(at, "syntax error: unexpected token '#'");
            return;
        }
        o += ' ';
        AddSpan(o.size(), at, at.col, made);
        o += '#';
        lastDirect = inMade = false;
    }
    // The output at the start of the line `p` is on (of its file), or at a line of its own.
    void SyncLine(const TextPos& p) {
        std::string& o = out->text;
        if (p.file != outFile || p.line < outLine) {
            if (!(o.empty() || o.back() == '\n')) o += '\n';
            outFile = p.file;
            outLine = p.line;
        }
        for (; outLine < p.line; ++outLine) o += '\n';
    }
    // What begins at `offset` of the output: the text at `p` (from its column `col`).
    void AddSpan(size_t offset, const TextPos& p, uint32_t col, bool made) {
        if (!out->spans.empty() && out->spans.back().offset == offset) out->spans.pop_back();
        out->spans.push_back(Preprocessed::Span{offset, p.shownFile, p.shownLine, col, made, p.file, p.line});
    }
    // A line of its own for a directive the output keeps (#pragma), at the place of its '#'.
    void EmitLine(const TextPos& p, const std::string& line) {
        if (!out) return;
        std::string& o = out->text;
        SyncLine(p);
        if (!(o.empty() || o.back() == '\n')) o += '\n';
        AddSpan(o.size(), p, p.col, true);
        o += line;
        o += '\n';
        outLine = p.line + 1;
        lastDirect = inMade = false;
    }

    // ---- The text ----
    bool Run(std::string_view text, uint32_t file) {
        sizes += text.size();
        PushText(text, file);
        int previous = '\n';
        for (;;) {
            Tok t = Scan();
            const bool direct = fromText;  // the text's own tokens are paid for by its size
            const TextPos pos = lastPos;
            if (t.kind == End) break;
            // A '#' that begins its line in a text is a directive; any other is text, as in an
            // asm block's comment after ';'.
            if (t.kind == '#' && previous == '\n' && direct) {
                Directive(pos);
                previous = '\n';
                continue;
            }
            previous = t.kind;
            if (t.kind == '\n') continue;
            if (t.kind == Ident) {
                if (direct) {
                    start = pos;
                    hasStart = true;
                    ++expansionId;
                }
                const int r = Expand(t, CallPlace(direct, pos), false, true);
                if (r == Error) break;
                if (r == Started) continue;
            }
            if (!direct) Step(1);
            Emit(t, direct, pos);
        }
        if (deepInclude) Fail(deepAt, "#include nested more than 16 deep");
        return !Stopped();
    }

    // ---- Macros ----
    // glslang's macro call: a function-like macro's arguments are gathered from whatever comes
    // next (the rest of a body, the text), each expanded ahead, then the replacement list is
    // read with the macro busy. `at` is where a fault of the call is reported.
    int Expand(const Tok& name, const TextPos& at, bool undefIsZero, bool newLineOkay) {
        const std::string& text = atoms[name.atom];
        if (text == "__LINE__" || text == "__FILE__" || text == "__VERSION__") {
            Tok n;
            n.kind = Number;
            n.space = name.space;
            n.atom = Atom(text == "__VERSION__"
                              ? std::string("100")
                              : std::to_string(text == "__LINE__" ? lastPos.shownLine : lastPos.shownFile));
            Give(n);
            return Started;
        }
        Macro* m = Find(name.atom);
        if (m && m->busy) return NotStarted;
        if (!m || m->undef) {
            if (!undefIsZero) return NotStarted;
            Tok zero;
            zero.kind = Number;
            zero.atom = Atom("0");
            Give(zero);
            return Started;
        }
        Step(CallSteps);
        const std::string call = "a call of macro '" + text + "'";
        std::vector<std::shared_ptr<const Toks>> raw, expanded;
        if (m->function) {
            Tok paren = Scan();
            bool lineEnd = false;
            if (newLineOkay)
                while (paren.kind == '\n') {
                    paren = Scan();
                    lineEnd = true;
                }
            if (paren.kind != '(') {
                // Not a call: the token is read again, after the line end that went before it
                // (a directive on the next line stays one).
                Unget(paren);
                if (lineEnd) {
                    Tok feed;
                    feed.kind = '\n';
                    Give(feed);
                }
                return NotStarted;
            }
            // The arguments, split at commas outside parentheses and braces; F() gives a macro
            // of one parameter one empty argument.
            std::vector<Toks> args(m->params.size());
            size_t arg = 0;
            bool recorded = false, lineStart = false;
            std::vector<int> nest;
            for (;;) {
                const Tok t = Scan();
                if (t.kind == End || t.kind == Marker) {
                    Fail(at, "unexpected end of file in " + call);
                    return Error;
                }
                if (t.kind == '\n') {
                    if (!newLineOkay) {
                        Fail(at, "a line end in " + call);
                        return Error;
                    }
                    lineStart = true;
                    continue;
                }
                // A directive among the arguments (a '#' that begins a line of the text); any
                // other '#' is an argument's.
                if (t.kind == '#' && lineStart && fromText) {
                    Fail(at, "'#' in the arguments of " + call);
                    return Error;
                }
                lineStart = false;
                if (nest.empty() && t.kind == ')') break;
                recorded = true;
                if (nest.empty() && t.kind == ',') {
                    ++arg;
                    continue;
                }
                if (t.kind == '(') {
                    nest.push_back(')');
                } else if (t.kind == '{') {
                    nest.push_back('}');
                } else if (!nest.empty() && t.kind == nest.back()) {
                    nest.pop_back();
                }
                if (arg < args.size()) {
                    args[arg].push_back(t);
                    Step(StoreSteps);
                }
            }
            const size_t given = m->params.empty() && !recorded ? 0 : arg + 1;
            if (given > m->params.size()) {
                Fail(at, "too many arguments in " + call);
                return Error;
            }
            if (given < m->params.size()) {
                Fail(at, "too few arguments in " + call);
                return Error;
            }
            for (Toks& a : args) {
                raw.push_back(std::make_shared<const Toks>(std::move(a)));
                expanded.push_back(Prescan(raw.back(), at, newLineOkay));
                if (Stopped()) return Error;
            }
        }
        // The replacement list, the arguments in place (expanded ones; in HLSL even beside ##),
        // pasted where ## stands, made strings where # stands before a parameter.
        auto list = std::make_shared<Toks>();
        bool paste = false;
        auto add = [&](Tok t) {
            Step(StoreSteps);
            // ## makes one token of two whose texts written together are one (a name, a number
            // such as 0.5 from "0." and "5", an operator); others stay two.
            Tok joined;
            if (paste && !list->empty() && list->back().atom && t.atom &&
                OneToken(atoms[list->back().atom] + atoms[t.atom], &joined)) {
                Step(atoms[joined.atom].size() / 8);
                list->back().kind = joined.kind;
                list->back().odd = joined.odd;
                list->back().atom = joined.atom;
                return;
            }
            if (list->empty()) t.space = name.space;
            list->push_back(t);
        };
        auto param = [&](const Tok& b) {
            size_t p = 0;
            if (b.kind == Ident)
                while (p < m->params.size() && m->params[p] != b.atom) ++p;
            return b.kind == Ident ? p : m->params.size();
        };
        const Toks& body = m->body;
        for (size_t k = 0; k < body.size() && !Stopped(); ++k) {
            const Tok& b = body[k];
            if (b.kind == '#' && k + 1 < body.size() && body[k + 1].kind == '#') {
                paste = true;
                ++k;
                continue;
            }
            if (m->function && b.kind == '#' && k + 1 < body.size() &&
                param(body[k + 1]) < m->params.size()) {
                Tok s = Stringize(*raw[param(body[k + 1])]);
                s.space = b.space;
                s.joined = b.joined;
                add(s);
                ++k;
                paste = false;
                continue;
            }
            const size_t p = param(b);
            if (p < m->params.size()) {
                const Toks& a = expanded[p] ? *expanded[p] : *raw[p];
                Step(a.size());
                for (size_t q = 0; q < a.size(); ++q) {
                    Tok t = a[q];
                    if (q == 0) {
                        t.space = b.space;
                        t.joined = false;  // an argument is not joined to what comes before it
                    }
                    add(t);
                    // Tokens written together go on pasting.
                    paste = paste && q + 1 < a.size() && !a[q + 1].space;
                }
            } else {
                add(b);
            }
            paste = false;
        }
        if (Stopped()) return Error;
        m->busy = true;
        PushStream(std::move(list), m);
        return Started;
    }

    // An argument as a string: its tokens as written, one space where white space stood between
    // them, quotes and backslashes of its strings and characters escaped.
    Tok Stringize(const Toks& arg) {
        std::string s = "\"";
        for (size_t q = 0; q < arg.size(); ++q) {
            if (q > 0 && arg[q].space) s += ' ';
            const std::string& text = Text(arg[q]);
            const bool literal = arg[q].kind == String || (!text.empty() && text[0] == '\'');
            for (char c : text) {
                if (literal && (c == '"' || c == '\\')) s += '\\';
                s += c;
            }
        }
        s += '"';
        Step(s.size() / 8);
        Tok t;
        t.kind = String;
        t.atom = Atom(s);
        return t;
    }

    // The token that `text` is, when it is one.
    bool OneToken(const std::string& text, Tok* token) {
        const TextPos keep = lastPos;
        Input in;
        in.text = text;
        in.lineStart = false;
        *token = Lex(in);
        const bool one = token->kind != End && token->kind != '\n' && in.at.pos == text.size();
        lastPos = keep;
        return one;
    }

    // An argument with its macros expanded, as far as the argument goes. Calls in arguments
    // nest by recursion here: past MaxArgumentDepth (no effect nests so) the text is refused with
    // the expansions, before the nesting can run the program out of stack.
    std::shared_ptr<const Toks> Prescan(const std::shared_ptr<const Toks>& arg, const TextPos& at,
                                        bool newLineOkay) {
        if (argumentDepth >= MaxArgumentDepth) {
            Refuse();
            return nullptr;
        }
        ++argumentDepth;
        auto result = PrescanArgument(arg, at, newLineOkay);
        --argumentDepth;
        return result;
    }
    std::shared_ptr<const Toks> PrescanArgument(const std::shared_ptr<const Toks>& arg, const TextPos& at,
                                                bool newLineOkay) {
        auto result = std::make_shared<Toks>();
        Tok mark;
        mark.kind = Marker;
        PushSingle(mark, Input::Mark);
        PushStream(arg);
        Tok t;
        for (;;) {
            t = Scan();
            if (t.kind == Marker || t.kind == End) break;
            if (t.kind == Ident) {
                const int r = Expand(t, at, false, newLineOkay);
                if (r == Started) continue;
                if (r == Error) return nullptr;
            }
            result->push_back(t);
            Step(StoreSteps);
        }
        if (t.kind != Marker) return nullptr;
        Pop();  // the marker's input, read to its end
        return result;
    }

    // ---- Directives ----
    // The rest of the line: the line end (or the end of the input).
    Tok SkipLine(Tok t) {
        while (t.kind != '\n' && t.kind != End) t = Scan();
        return t;
    }
    // The rest of the line as text, its tokens as written with one space where space stood.
    std::string RestOfLine(Tok t) {
        std::string s;
        for (; t.kind != '\n' && t.kind != End; t = Scan()) {
            if (!s.empty() && t.space) s += ' ';
            s += Text(t);
        }
        return s;
    }

    void Directive(const TextPos& at) {
        Tok t = Scan();
        if (t.kind == '\n' || t.kind == End) return;  // a '#' alone
        if (t.kind != Ident) {
            Fail(at, "'#': invalid preprocessor directive");
            return;
        }
        const std::string d = atoms[t.atom];
        const bool open = !conds.empty() && conds.back().level == inputs.size();
        if (d == "define") {
            Define(at);
        } else if (d == "undef") {
            t = Scan();
            if (t.kind != Ident) {
                Fail(at, "#undef needs a macro name");
                return;
            }
            if (Macro* m = Find(t.atom)) m->undef = true;
            SkipLine(t);
        } else if (d == "if") {
            bool value = false;
            if (!If(at, "#if", &value)) return;
            if (value)
                conds.push_back(Cond{at, inputs.size(), false});
            else
                Skip(true, at);
        } else if (d == "ifdef" || d == "ifndef") {
            t = Scan();
            if (t.kind != Ident) {
                Fail(at, "#" + d + " needs a macro name");
                return;
            }
            const Macro* m = Find(t.atom);
            const bool defined = m && !m->undef;
            SkipLine(Scan());
            if (defined == (d == "ifdef"))
                conds.push_back(Cond{at, inputs.size(), false});
            else
                Skip(true, at);
        } else if (d == "else" || d == "elif" || d == "endif") {
            if (!open) {
                Fail(at, "#" + d + " without #if");
                return;
            }
            if (d != "endif" && conds.back().sawElse) {
                Fail(at, "#" + d + " after #else");
                return;
            }
            SkipLine(Scan());
            // The group after a group that was read is skipped, to the #endif.
            if (d != "endif") Skip(false, conds.back().pos);
            conds.pop_back();
        } else if (d == "include") {
            Include(at);
        } else if (d == "pragma") {
            const std::string rest = RestOfLine(Scan());
            // "#pragma once": a file that says it is read at its first #include only.
            if (rest == "once") {
                for (size_t k = inputs.size(); k-- > 0;)
                    if (inputs[k].type == Input::Text) {
                        onceFiles.insert(inputs[k].file);
                        break;
                    }
            } else {
                EmitLine(at, "#pragma " + rest);
            }
        } else if (d == "error") {
            Fail(at, "#error: " + RestOfLine(Scan()));
        } else if (d == "line") {
            Line(at);
        } else if (d == "version" || d == "extension") {
            SkipLine(Scan());  // GLSL's
        } else {
            Fail(at, "'#" + d + "': invalid preprocessor directive");
        }
    }

    // #line N, or #line N "file": the next line is line N (of that file) in error lines, and the
    // lines after it follow on, to the end of the file or the next #line. N may be a macro that
    // makes the number, as the compilers expand it. (A number after N, the string number of GLSL,
    // names nothing here.)
    void Line(const TextPos& at) {
        Tok t = Scan();
        while (t.kind == Ident && Expand(t, lastPos, false, false) == Started) t = Scan();
        if (Stopped()) return;
        const std::string& digits = Text(t);
        int64_t n = 0;
        bool ok = t.kind == Number && !digits.empty() && digits.size() <= 10;
        for (char c : ok ? digits : std::string()) {
            ok = ok && std::isdigit(uint8_t(c));
            n = n * 10 + (c - '0');
        }
        if (!ok || n > MaxLineNumber) {
            Fail(at, "#line needs a line number from 0 to 2147483647");
            return;
        }
        t = Scan();
        std::string name;
        const bool named = t.kind == String;
        if (named) {
            name = Text(t).substr(1);
            if (!name.empty() && name.back() == '"') name.pop_back();
            t = Scan();
        } else if (t.kind == Number) {
            t = Scan();
        }
        if (t.kind != '\n' && t.kind != End) {
            Fail(at, "#line takes a line number and a file name only");
            return;
        }
        for (size_t k = inputs.size(); k-- > 0;)
            if (inputs[k].type == Input::Text) {
                Input& in = inputs[k];
                in.lineShift = n - int64_t(in.at.line);
                if (named) in.shownFile = FileIndex(name);
                break;
            }
    }

    void Define(const TextPos& at) {
        Tok t = Scan();
        if (t.kind != Ident) {
            Fail(at, "#define needs a macro name");
            return;
        }
        const uint32_t name = t.atom;
        const std::string text = atoms[name];  // a copy: the atoms grow as the line is read
        if (text == "__LINE__" || text == "__FILE__" || text == "__VERSION__" || text == "defined") {
            Fail(at, "'" + text + "' cannot be defined");
            return;
        }
        Macro m;
        t = Scan();
        if (t.kind == '(' && !t.space) {
            m.function = true;
            for (;;) {
                t = Scan();
                if (m.params.empty() && t.kind == ')') break;
                if (t.kind != Ident) break;
                if (std::find(m.params.begin(), m.params.end(), t.atom) == m.params.end())
                    m.params.push_back(t.atom);
                t = Scan();
                if (t.kind != ',') break;
            }
            if (t.kind != ')') {
                Fail(at, "bad parameter list of macro '" + text + "'");
                return;
            }
            t = Scan();
        }
        while (t.kind != '\n' && t.kind != End) {
            if (m.body.empty()) t.joined = false;
            m.body.push_back(t);
            Step(StoreSteps);
            t = Scan();
        }
        Macro* old = Find(name);
        if (old && !old->undef) {
            // The same definition again is nothing new.
            auto same = [](const Toks& a, const Toks& b) {
                if (a.size() != b.size()) return false;
                for (size_t k = 0; k < a.size(); ++k)
                    if (a[k].kind != b[k].kind || a[k].atom != b[k].atom ||
                        (k > 0 && a[k].space != b[k].space))
                        return false;
                return true;
            };
            if (old->function == m.function && old->params == m.params && same(old->body, m.body)) return;
            // Another one is a warning, and the later definition holds.
            Warn(at, 1519, "macro '" + text + "' redefined");
        }
        macros[name] = std::move(m);
    }

    // An #if or #elif line: its value. False when it cannot be evaluated (a fault).
    bool If(const TextPos& at, const char* directive, bool* value) {
        int v = 0;
        bool err = false;
        const Tok t = Eval(Scan(), 0, &v, &err);
        if (Stopped()) return false;
        if (err || (t.kind != '\n' && t.kind != End)) {
            Fail(at, std::string(directive) + ": the expression cannot be evaluated");
            return false;
        }
        *value = v != 0;
        return true;
    }

    // glslang's conditional skipping: lines are passed over to the #endif of the group or, with
    // `matchElse`, to its #else, or to an #elif whose expression holds, whose group is then read.
    // A file that ends first misses the #endif of the #if at `at`.
    void Skip(bool matchElse, const TextPos& at) {
        const size_t level = inputs.size();
        int depth = 0;
        Tok t = Scan();
        for (;;) {
            if (Stopped()) return;
            if (t.kind == End || inputs.size() < level) {
                Fail(at, "missing #endif");
                return;
            }
            if (t.kind != '#') {
                t = SkipLine(t);
                t = Scan();
                continue;
            }
            const TextPos here = lastPos;
            t = Scan();
            if (t.kind != Ident) continue;
            const std::string& d = atoms[t.atom];
            if (d == "if" || d == "ifdef" || d == "ifndef") {
                ++depth;
            } else if (d == "endif") {
                if (depth == 0) {
                    SkipLine(Scan());
                    return;
                }
                --depth;
            } else if (matchElse && depth == 0 && d == "else") {
                SkipLine(Scan());
                conds.push_back(Cond{at, level, true});
                return;
            } else if (matchElse && depth == 0 && d == "elif") {
                bool value = false;
                if (!If(here, "#elif", &value)) return;
                if (value) {
                    conds.push_back(Cond{at, level, false});
                    return;
                }
                t = Scan();
                continue;
            }
            t = SkipLine(t);
            t = Scan();
        }
    }

    // glslang's #if evaluation: 32-bit integers that wrap, defined, macros expanded (names that
    // are none read 0), no ?: and no other numbers. Nesting is bounded: glslang evaluates by
    // recursion, and an expression nested deeper than this is refused (see MaxEvalDepth).
    Tok Eval(Tok t, int precedence, int* res, bool* err) {
        if (++evalDepth > MaxEvalDepth) {
            Refuse();
            *err = true;
            --evalDepth;
            return Tok{};
        }
        t = EvalOperand(t, res, err);
        t = EvalToToken(t, res, err);
        while (!*err && t.kind != ')' && t.kind != '\n') {
            const int prec = Precedence(t.kind);
            if (!prec || prec <= precedence) break;
            const int op = t.kind, left = *res;
            t = Eval(Scan(), prec, res, err);
            *res = Binary(op, left, *res);
        }
        --evalDepth;
        return t;
    }
    Tok EvalOperand(Tok t, int* res, bool* err) {
        auto fail = [&](const Tok& at) {
            *err = true;
            *res = 0;
            return at;
        };
        if (Is(t, "defined")) {
            bool close = false;
            t = Scan();
            if (t.kind == '(') {
                close = true;
                t = Scan();
            }
            if (t.kind != Ident) return fail(t);
            const Macro* m = Find(t.atom);
            *res = m && !m->undef;
            t = Scan();
            if (close) {
                if (t.kind != ')') return fail(t);
                t = Scan();
            }
            return t;
        }
        if (t.kind == Ident) {
            t = EvalToToken(t, res, err);
            return *err ? t : EvalOperand(t, res, err);
        }
        if (t.kind == Number) {
            if (t.odd || !NumberValue(atoms[t.atom], res)) return fail(t);
            return Scan();
        }
        if (t.kind == '(') {
            t = Eval(Scan(), 0, res, err);
            if (*err) return t;
            if (t.kind != ')') return fail(t);
            return Scan();
        }
        if (t.kind == '+' || t.kind == '-' || t.kind == '~' || t.kind == '!') {
            const int op = t.kind;
            t = Eval(Scan(), UnaryPrecedence, res, err);
            const uint32_t v = uint32_t(*res);
            *res = op == '-' ? int(0u - v) : op == '~' ? int(~v) : op == '!' ? int(v == 0) : int(v);
            return t;
        }
        return fail(t);
    }
    Tok EvalToToken(Tok t, int* res, bool* err) {
        while (t.kind == Ident && !Is(t, "defined")) {
            if (Expand(t, lastPos, true, false) != Started) {
                *err = true;
                *res = 0;
            }
            t = Scan();
            if (*err) break;
        }
        return t;
    }
    static constexpr int UnaryPrecedence = 11;
    static int Precedence(int kind) {
        switch (kind) {
            case OrOr:
                return 1;
            case AndAnd:
                return 2;
            case '|':
                return 3;
            case '^':
                return 4;
            case '&':
                return 5;
            case EqEq:
            case NotEq:
                return 6;
            case '<':
            case '>':
            case LessEq:
            case GreaterEq:
                return 7;
            case Shl:
            case Shr:
                return 8;
            case '+':
            case '-':
                return 9;
            case '*':
            case '/':
            case '%':
                return 10;
        }
        return 0;
    }
    static bool NumberValue(const std::string& s, int* v) {
        uint64_t n = 0;
        if (s.size() > 1 && (s[1] == 'x' || s[1] == 'X')) {
            if (s.size() == 2 || s.size() > 10) return false;
            n = std::strtoull(s.c_str() + 2, nullptr, 16);
        } else {
            if (s.size() > 10) return false;
            n = std::strtoull(s.c_str(), nullptr, s[0] == '0' ? 8 : 10);
            if (n > 0xFFFFFFFFull) return false;
        }
        *v = int(uint32_t(n));
        return true;
    }
    static int Binary(int op, int x, int y) {
        const uint32_t a = uint32_t(x), b = uint32_t(y);
        switch (op) {
            case OrOr:
                return x || y;
            case AndAnd:
                return x && y;
            case '|':
                return int(a | b);
            case '^':
                return int(a ^ b);
            case '&':
                return int(a & b);
            case EqEq:
                return x == y;
            case NotEq:
                return x != y;
            case '<':
                return x < y;
            case '>':
                return x > y;
            case LessEq:
                return x <= y;
            case GreaterEq:
                return x >= y;
            case Shl:
                return int(a << (b & 31));
            case Shr:
                return x >> (b & 31);
            case '+':
                return int(a + b);
            case '-':
                return int(a - b);
            case '*':
                return int(a * b);
            case '/':
                return y == 0 ? x : y == -1 ? int(0u - a) : x / y;
            case '%':
                return y == 0 || y == -1 ? 0 : x % y;
        }
        return 0;
    }

    // #include "name" (or <name>): the file is read again at every #include, as glslang does,
    // at most 16 deep (the depth the effect's include reader takes).
    void Include(const TextPos& at) {
        Input& in = inputs.back();
        std::string header;
        if (in.type == Input::Text) {
            const std::string_view text = in.text;
            Cursor& c = in.at;
            while (Peek(text, c) == ' ' || Peek(text, c) == '\t') Get(text, c);
            const int open = Peek(text, c);
            if (open == '"' || open == '<') {
                Get(text, c);
                const int close = open == '"' ? '"' : '>';
                while (Peek(text, c) != -1 && Peek(text, c) != '\n' && Peek(text, c) != close)
                    header += char(Get(text, c));
                if (Peek(text, c) == close)
                    Get(text, c);
                else
                    header.clear();
            }
        }
        const Tok t = Scan();
        if (header.empty() || (t.kind != '\n' && t.kind != End)) {
            Fail(at, "#include needs a file name in quotes or angle brackets");
            return;
        }
        if (includes + 1 > MaxIncludeDepth) {
            // A fault, told when the text has been read to its end: a file that includes itself
            // is read again at every depth up to this one, which the steps may not allow.
            if (!deepInclude) {
                deepInclude = true;
                deepAt = at;
            }
            return;
        }
        std::string from;
        for (size_t k = inputs.size(); k-- > 0;)
            if (inputs[k].type == Input::Text) {
                from = names[inputs[k].file];
                break;
            }
        if (onceFiles.count(FileIndex(header))) return;
        const bool known = files->texts.count(header) != 0;
        const std::string* text = files->Include(header, from);
        if (!text) {
            Fail(at, "cannot open include file '" + header + "'", 1507);
            return;
        }
        if (!known) sizes += text->size();
        if (blank) {
            auto b = blanked.find(header);
            if (b == blanked.end()) b = blanked.emplace(header, CompilerText(*text)).first;
            text = &b->second;
        }
        Step(text->size());
        if (Stopped()) return;
        ++includes;
        PushText(*text, FileIndex(header));
    }
};

// ---- The map from the output to the places as written ----

const Preprocessed::Span* Preprocessed::SpanAt(size_t offset) const {
    auto it = std::upper_bound(spans.begin(), spans.end(), offset,
                               [](size_t o, const Span& s) { return o < s.offset; });
    return it == spans.begin() ? nullptr : &*(it - 1);
}

void Preprocessed::Locate(size_t offset, uint32_t* file, uint32_t* line, uint32_t* col) const {
    const Span* s = SpanAt(offset);
    if (!s) {
        *file = 0;
        *line = *col = 1;
        return;
    }
    *file = s->file;
    *line = s->line;
    *col = s->made ? s->col : s->col + uint32_t(std::min<size_t>(offset - s->offset, 0xFFFFFFF));
}

void Preprocessed::LocateRead(size_t offset, uint32_t* file, uint32_t* line) const {
    const Span* s = SpanAt(offset);
    *file = s ? s->readFile : 0;
    *line = s ? s->readLine : 1;
}

SrcPos Preprocessed::At(size_t offset) const {
    SrcPos p;
    uint32_t file = 0;
    Locate(offset, &file, &p.line, &p.col);
    p.file = file < files.size() ? files[file] : std::string();
    return p;
}

SrcPos Preprocessed::AtLine(uint32_t line, uint32_t col) const {
    size_t offset = 0;
    for (uint32_t l = 1; l < line && offset < text.size(); ++l) {
        const size_t feed = text.find('\n', offset);
        offset = feed == std::string::npos ? text.size() : feed + 1;
    }
    size_t end = text.find('\n', offset);
    if (end == std::string::npos) end = text.size();
    return At(std::min(offset + (col > 0 ? col - 1 : 0), end));
}

bool Preprocess(SourceFiles& files, Preprocessed* out, std::string* errors) {
    *out = Preprocessed{};
    auto it = files.texts.find(files.mainName);
    if (it == files.texts.end()) return false;
    auto pp = std::make_shared<Preprocessor>(false, ExpansionSteps, ExpansionStepsPerByte, MaxExpansionSteps);
    const bool ok = pp->RunEffect(files, it->second, files.mainName, out);
    out->files = pp->names;
    if (!ok) {
        if (errors)
            *errors = pp->over ? ErrorLine(pp->where, 3000, ExpansionTooLarge)
                               : ErrorLine(pp->failPos, pp->failCode, pp->failMessage);
        return false;
    }
    out->macros = std::move(pp);
    return true;
}

bool ExpandAfter(const Preprocessed& effect, SourceFiles& files, std::string_view text, std::string* out,
                 std::string* fault) {
    Preprocessor* pp = effect.macros.get();
    if (pp && pp->RunAfter(files, text, out)) return true;
    if (fault) *fault = !pp || pp->over ? std::string(ExpansionTooLarge) : pp->failMessage;
    return false;
}

bool PreprocessHlsl(SourceFiles& files, std::string* out, std::string* errors) {
    Preprocessed pp;
    if (!Preprocess(files, &pp, errors)) return false;
    *out = std::move(pp.text);
    return true;
}

bool ExpansionFits(SourceFiles& files, std::string_view text, const std::string& name, bool blankIncludes,
                   SrcPos* where, uint64_t* steps) {
    Preprocessor pp(blankIncludes, ExpansionSteps, ExpansionStepsPerByte, MaxExpansionSteps);
    pp.RunEffect(files, text, name, nullptr);
    if (where) *where = pp.where;
    if (steps) *steps = pp.steps;
    return !pp.over;
}

}  // namespace korvo::effect::detail
