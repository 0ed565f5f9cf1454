// The bound on macro expansion: glslang's preprocessor expands macros without any limit (21
// #define lines of 20 bytes, each naming the one before twice, make millions of tokens, and glslang
// asks about a hundred bytes of the heap for each before our parser sees one), so every text goes
// through a model of that preprocessor first, which does the same work in counted steps and stops
// when they pass what the text's size allows. Its steps are glslang's: tokens read from macro
// bodies and arguments (arguments expanded ahead, as glslang does, whether used or not), tokens
// stored, macro calls, included files read again; its directives are glslang's (conditionals
// skipped as glslang skips them, #if evaluated on 32-bit integers). It keeps no more than the
// tokens it has counted, so it takes little more than the text.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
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
    uint32_t atom = 0;   // identifiers and numbers: their text in the atom table
    bool space = false;  // white space (or a comment) came before it
    bool odd = false;    // a number that is no integer of #if (a float, a suffix, a character)
};
using Toks = std::vector<Tok>;

struct Macro {
    bool function = false, busy = false, undef = false;
    std::vector<uint32_t> params;
    Toks body;
};

bool IdentStart(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

class Model {
  public:
    Model(SourceFiles& f, bool blank, uint64_t fixed, uint64_t perByte, uint64_t most)
        : files(f), blank(blank), fixed(fixed), perByte(perByte), most(most) {}

    // Runs the text named `name`; false when the steps passed the limit.
    bool Run(std::string_view text, const std::string& name) {
        sizes += text.size();
        PushText(text, name);
        int previous = '\n';
        for (;;) {
            Tok t = Scan();
            const bool direct = fromText;  // the text's own tokens are paid for by its size
            if (t.kind == End) break;
            if (t.kind == '#') {
                if (previous != '\n') break;  // glslang stops there
                Directive();
                previous = '\n';
                continue;
            }
            previous = t.kind;
            if (t.kind == '\n') continue;
            if (t.kind == Ident) {
                if (direct) start = lastText;
                const int r = Expand(t, false, true);
                if (r == Error) break;
                if (r == Started) continue;
            }
            if (!direct) Step(1);
        }
        return !over;
    }

    SrcPos where;  // where the limit was passed: the expansion that passed it, in its file
    uint64_t steps = 0;

  private:
    struct Cursor {
        size_t pos = 0;
        uint32_t line = 1, col = 1;
    };
    struct Input {
        enum Type { Text, Stream, Single, Mark } type = Text;
        // Text: the characters, where reading is, the name for errors.
        std::string_view text;
        Cursor at;
        std::string name;
        // Stream: tokens (shared with the macro call that made them); Single: one token.
        std::shared_ptr<const Toks> toks;
        size_t next = 0;
        Tok single;
        Macro* clears = nullptr;  // a replacement list: the macro it came from is busy until its end
        bool done = false;
    };
    enum { NotStarted, Started, Error };

    SourceFiles& files;
    const bool blank;
    const uint64_t fixed, perByte, most;
    uint64_t sizes = 0;  // bytes of the text and of every file it includes (each once)
    bool over = false;
    std::vector<Input> inputs;
    std::unordered_map<std::string, uint32_t> atomIds;
    std::vector<std::string> atoms{std::string()};
    std::unordered_map<uint32_t, Macro> macros;
    std::map<std::string, std::string> blanked;  // included files as the compiler gets them
    bool fromText = false;                       // the last token scanned came from a text
    SrcPos lastText, start;
    int includes = 0;  // included files open

    // A macro call costs glslang the objects of the call; a token stored, its record.
    static constexpr uint64_t CallSteps = 16, StoreSteps = 4;
    // glslang evaluates #if expressions by recursion, one level for each parenthesis and
    // operator that nests; nesting deeper than this (no effect nests so) is refused with the
    // expansions, before it can run glslang out of stack.
    static constexpr int MaxEvalDepth = 1000;
    int evalDepth = 0;

    void Step(uint64_t n) {
        steps += n;
        if (steps > std::min(most, fixed + perByte * sizes)) Refuse();
    }
    void Refuse() {
        if (over) return;
        over = true;
        where = start.file.empty() ? lastText : start;
    }

    uint32_t Atom(const std::string& s) {
        auto it = atomIds.find(s);
        if (it != atomIds.end()) return it->second;
        atoms.push_back(s);
        return atomIds.emplace(s, uint32_t(atoms.size() - 1)).first->second;
    }
    bool Is(const Tok& t, const char* s) const { return t.kind == Ident && atoms[t.atom] == s; }
    Macro* Find(uint32_t atom) {
        auto it = macros.find(atom);
        return it == macros.end() ? nullptr : &it->second;
    }

    void PushText(std::string_view text, const std::string& name) {
        Input in;
        in.type = Input::Text;
        in.text = text;
        in.name = name;
        inputs.push_back(std::move(in));
    }
    void PushStream(std::shared_ptr<const Toks> toks, Macro* clears = nullptr) {
        Input in;
        in.type = Input::Stream;
        in.toks = std::move(toks);
        in.clears = clears;
        inputs.push_back(std::move(in));
    }
    void PushSingle(const Tok& t, Input::Type type = Input::Single) {
        Input in;
        in.type = type;
        in.single = t;
        inputs.push_back(std::move(in));
    }
    void Pop() {
        if (inputs.back().type == Input::Text && inputs.size() > 1) --includes;
        if (inputs.back().clears) inputs.back().clears->busy = false;
        inputs.pop_back();
    }

    // The next token of all inputs, as glslang's scanner reads them: an input at its end is
    // dropped and the one below goes on. Once over the limit, every input is at its end.
    Tok Scan() {
        while (!inputs.empty() && !over) {
            Tok t = ScanTop();
            if (t.kind != End) return t;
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
                return in.single;
        }
        return Tok{};
    }
    void Unget(const Tok& t) { PushSingle(t); }

    // ---- Characters and tokens of a text ----
    // A character with line continuations taken out (glslang joins lines everywhere, comments
    // and strings included); -1 at the end.
    static int Get(std::string_view text, Cursor& c) {
        for (;;) {
            if (c.pos >= text.size()) return -1;
            char ch = text[c.pos];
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
        for (;;) {
            const int ch = peek();
            if (ch == ' ' || ch == '\t') {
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
        lastText = SrcPos{in.name, c.line, c.col};
        const int ch = get();
        if (ch == -1) return Tok{};
        if (IdentStart(char(ch))) {
            std::string s(1, char(ch));
            while (peek() != -1 && IdentChar(char(peek()))) s += char(get());
            t.kind = Ident;
            t.atom = Atom(s);
        } else if (std::isdigit(ch)) {
            // The digits alone (with the x of a hex number): what follows is read as tokens of
            // its own, so that no name hides in a suffix; a number so followed is odd.
            std::string s(1, char(ch));
            if (ch == '0' && (peek() == 'x' || peek() == 'X')) {
                s += char(get());
                while (peek() != -1 && std::isxdigit(peek())) s += char(get());
            } else {
                while (peek() != -1 && std::isdigit(peek())) s += char(get());
            }
            t.kind = Number;
            t.atom = Atom(s);
            t.odd = peek() == '.' || (peek() != -1 && IdentChar(char(peek())));
        } else if (ch == '"') {
            for (;;) {
                const int e = peek();
                if (e == -1 || e == '\n') break;
                get();
                if (e == '"') break;
                if (e == '\\' && peek() != '\n' && peek() != -1) get();
            }
            t.kind = String;
        } else if (ch == '\'') {
            // A character literal is one token; a lone quote is punctuation.
            Cursor look = c;
            int e = Get(text, look);
            if (e == '\\') e = Get(text, look);
            if (e != -1 && e != '\n' && Get(text, look) == '\'') {
                c = look;
                t.kind = Number;
                t.odd = true;
            } else {
                t.kind = '\'';
            }
        } else {
            t.kind = ch;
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
                    get();
                    t.kind = o.kind;
                    if ((t.kind == Shl || t.kind == Shr) && peek() == '=') {
                        get();
                        t.kind = OtherOp;
                    }
                    break;
                }
        }
        return t;
    }

    // ---- Macros ----
    // glslang's macro call: a function-like macro's arguments are gathered from whatever comes
    // next (the rest of a body, the text), each expanded ahead, then the replacement list is
    // read with the macro busy.
    int Expand(const Tok& name, bool undefIsZero, bool newLineOkay) {
        const std::string& text = atoms[name.atom];
        if (text == "__LINE__" || text == "__FILE__" || text == "__VERSION__") {
            Tok n;
            n.kind = Number;
            n.atom = Atom("1");
            Unget(n);
            return Started;
        }
        Macro* m = Find(name.atom);
        if (m && m->busy) return NotStarted;
        if (!m || m->undef) {
            if (!undefIsZero) return NotStarted;
            Tok zero;
            zero.kind = Number;
            zero.atom = Atom("0");
            Unget(zero);
            return Started;
        }
        Step(CallSteps);
        std::vector<std::shared_ptr<const Toks>> raw, expanded;
        if (m->function) {
            Tok paren = Scan();
            if (newLineOkay)
                while (paren.kind == '\n') paren = Scan();
            if (paren.kind != '(') {
                Unget(paren);
                return NotStarted;
            }
            std::vector<Toks> args(m->params.size());
            size_t arg = 0;
            bool recorded = false;
            Tok t;
            do {
                std::vector<int> nest;
                for (;;) {
                    t = Scan();
                    if (t.kind == End || t.kind == Marker) return Error;
                    if (t.kind == '\n') {
                        if (!newLineOkay) return Error;
                        continue;
                    }
                    if (t.kind == '#') return Error;
                    if (m->params.empty() && t.kind != ')') break;
                    if (nest.empty() && (t.kind == ',' || t.kind == ')')) break;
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
                    recorded = true;
                }
                if (t.kind == ')') {
                    if (m->params.size() == 1 && !recorded) break;
                    ++arg;
                    break;
                }
                ++arg;
            } while (arg < m->params.size());
            if (arg >= m->params.size() && t.kind != ')') {
                // Too many arguments: on to the end of the call.
                int depth = 0;
                while (t.kind != End && (depth > 0 || t.kind != ')')) {
                    if (t.kind == ')' || t.kind == '}') --depth;
                    t = Scan();
                    if (t.kind == '(' || t.kind == '{') ++depth;
                }
                if (t.kind == End) return Error;
            }
            for (Toks& a : args) {
                raw.push_back(std::make_shared<const Toks>(std::move(a)));
                expanded.push_back(Prescan(raw.back(), newLineOkay));
            }
        }
        // The replacement list, the arguments in place (expanded ones; in HLSL even beside ##),
        // pasted where ## stands.
        auto list = std::make_shared<Toks>();
        bool paste = false;
        auto add = [&](const Tok& t) {
            Step(StoreSteps);
            if (paste && !list->empty() && list->back().kind == Ident &&
                (t.kind == Ident || t.kind == Number)) {
                const std::string joined = atoms[list->back().atom] + atoms[t.atom];
                Step(joined.size() / 8);
                list->back().atom = Atom(joined);
                return;
            }
            list->push_back(t);
        };
        const Toks& body = m->body;
        for (size_t k = 0; k < body.size() && !over; ++k) {
            const Tok& b = body[k];
            if (b.kind == '#' && k + 1 < body.size() && body[k + 1].kind == '#') {
                paste = true;
                ++k;
                continue;
            }
            size_t p = 0;
            if (b.kind == Ident)
                while (p < m->params.size() && m->params[p] != b.atom) ++p;
            if (b.kind == Ident && p < m->params.size()) {
                const Toks& a = expanded[p] ? *expanded[p] : *raw[p];
                Step(a.size());
                for (size_t q = 0; q < a.size(); ++q) {
                    add(a[q]);
                    // Tokens written together go on pasting.
                    paste = paste && q + 1 < a.size() && !a[q + 1].space;
                }
            } else {
                add(b);
            }
            paste = false;
        }
        m->busy = true;
        PushStream(std::move(list), m);
        return Started;
    }

    // An argument with its macros expanded, as far as the argument goes; null when a call in
    // it runs past its end (the argument is then put in as written).
    std::shared_ptr<const Toks> Prescan(const std::shared_ptr<const Toks>& arg, bool newLineOkay) {
        auto out = std::make_shared<Toks>();
        Tok mark;
        mark.kind = Marker;
        PushSingle(mark, Input::Mark);
        PushStream(arg);
        Tok t;
        for (;;) {
            t = Scan();
            if (t.kind == Marker || t.kind == End) break;
            if (t.kind == Ident) {
                const int r = Expand(t, false, newLineOkay);
                if (r == Started) continue;
                if (r == Error) {
                    while (t.kind != Marker && t.kind != End) t = Scan();
                    return nullptr;
                }
            }
            out->push_back(t);
            Step(StoreSteps);
        }
        if (t.kind != Marker) return nullptr;
        Pop();  // the marker's input, read to its end
        return out;
    }

    // ---- Directives ----
    // The rest of the line: the line end (or the end of the input).
    Tok SkipLine(Tok t) {
        while (t.kind != '\n' && t.kind != End) t = Scan();
        return t;
    }

    void Directive() {
        Tok t = Scan();
        if (t.kind != Ident) {
            SkipLine(t);
            return;
        }
        const std::string d = atoms[t.atom];
        if (d == "define") {
            Define();
        } else if (d == "undef") {
            t = Scan();
            if (t.kind == Ident)
                if (Macro* m = Find(t.atom)) m->undef = true;
            SkipLine(t);
        } else if (d == "if") {
            if (!If()) Skip(true);
        } else if (d == "ifdef" || d == "ifndef") {
            t = Scan();
            if (t.kind != Ident) {  // an error; glslang reads the group
                SkipLine(t);
                return;
            }
            const Macro* m = Find(t.atom);
            const bool defined = m && !m->undef;
            SkipLine(Scan());
            if (defined != (d == "ifdef")) Skip(true);
        } else if (d == "else" || d == "elif") {
            SkipLine(Scan());
            Skip(false);
        } else if (d == "include") {
            Include();
        } else {
            SkipLine(Scan());
        }
    }

    void Define() {
        Tok t = Scan();
        if (t.kind != Ident) {
            SkipLine(t);
            return;
        }
        const uint32_t name = t.atom;
        Macro m;
        t = Scan();
        if (t.kind == '(' && !t.space) {
            m.function = true;
            for (;;) {
                t = Scan();
                if (m.params.empty() && t.kind == ')') break;
                if (t.kind != Ident) {
                    SkipLine(t);
                    return;
                }
                if (std::find(m.params.begin(), m.params.end(), t.atom) == m.params.end())
                    m.params.push_back(t.atom);
                t = Scan();
                if (t.kind != ',') break;
            }
            if (t.kind != ')') {
                SkipLine(t);
                return;
            }
            t = Scan();
        } else if (t.kind != '\n' && t.kind != End && !t.space) {
            SkipLine(t);  // glslang defines nothing without a space after the name
            return;
        }
        while (t.kind != '\n' && t.kind != End) {
            m.body.push_back(t);
            Step(StoreSteps);
            t = Scan();
        }
        Macro* old = Find(name);
        if (old && !old->undef) return;  // redefined: an error, and the first definition stays
        macros[name] = std::move(m);
    }

    // An #if or #elif line: whether its group is read (a line glslang cannot evaluate is read).
    bool If() {
        int value = 0;
        bool err = false;
        SkipLine(Eval(Scan(), 0, &value, &err));
        return value || err;
    }

    // glslang's conditional skipping: lines are passed over to the #endif of the group or, with
    // `matchElse`, to its #else, or to an #elif whose expression holds.
    void Skip(bool matchElse) {
        int depth = 0;
        Tok t = Scan();
        while (t.kind != End) {
            if (t.kind != '#') {
                t = SkipLine(t);
                if (t.kind == End) return;
                t = Scan();
                continue;
            }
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
                return;
            } else if (matchElse && depth == 0 && d == "elif") {
                if (If()) return;
                t = Scan();
            }
        }
    }

    // glslang's #if evaluation: 32-bit integers that wrap, defined, macros expanded (names that
    // are none read 0), no ?: and no other numbers. Nesting is bounded: glslang evaluates by
    // recursion, and an expression nested deeper than this is refused (see MaxEvalDepth).
    Tok Eval(Tok t, int precedence, int* res, bool* err) {
        if (++evalDepth > MaxEvalDepth) {
            Refuse();
            *err = true;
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
            if (Expand(t, true, false) != Started) {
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
    void Include() {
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
        if (header.empty() || t.kind != '\n') {
            SkipLine(t);
            return;
        }
        if (includes + 1 > 16) return;
        std::string from;
        for (size_t k = inputs.size(); k-- > 0;)
            if (inputs[k].type == Input::Text) {
                from = inputs[k].name;
                break;
            }
        const bool known = files.texts.count(header) != 0;
        const std::string* text = files.Include(header, from);
        if (!text || text->empty()) return;
        if (!known) sizes += text->size();
        if (blank) {
            auto b = blanked.find(header);
            if (b == blanked.end()) b = blanked.emplace(header, CompilerText(*text)).first;
            text = &b->second;
        }
        Step(text->size());
        ++includes;
        PushText(*text, header);
    }
};

}  // namespace

bool ExpansionFits(SourceFiles& files, std::string_view text, const std::string& name, bool blankIncludes,
                   SrcPos* where, uint64_t* steps) {
    Model model(files, blankIncludes, ExpansionSteps, ExpansionStepsPerByte, MaxExpansionSteps);
    const bool fits = model.Run(text, name);
    if (where) *where = model.where;
    if (steps) *steps = model.steps;
    return fits;
}

}  // namespace korvo::effect::detail
