// The preprocessor of shader assembly text (see preprocess.h). Bounded everywhere: include depth,
// macro expansion depth, the macro bodies made while expanding, output size and the number of
// diagnostics, so that no input makes it run away.
#include "platform/shader/preprocess.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>

namespace korvo::shader::detail {
namespace {

// 4 MB. File checks it before a line is added to the output, Expand checks it on entry against the
// line it is building, and ExpansionLeft never grants more than this.
constexpr size_t MaxOutput = 4u << 20;
// The bytes of macro bodies (their arguments put in) that expanding a text may make: 256 KB and 64
// for each byte of the text and its included files, at most the output's bound. An argument goes
// into its body as often as the body names the parameter, and that body may be the argument of
// the next macro: a few lines of macros would otherwise make gigabytes before any of it reached
// the output.
constexpr size_t ExpandedFixed = 256u << 10, ExpandedPerByte = 64;
// The main text runs at depth 0, so includes may nest sixteen deep and the seventeenth is refused.
// This is what ends a file that includes itself.
constexpr int MaxIncludeDepth = 16;
// A macro is switched off while its own body is scanned, so depth grows only through chains of
// different macros. A chain of 64 passes; the 65th body is entered at depth 65 and counts as
// overflow.
constexpr int MaxExpandDepth = 64;
// Errors past this count are dropped without a trace, but preprocessing goes on.
constexpr size_t MaxDiagnostics = 100;

// The cast matters: a plain char may be negative for non-ASCII bytes, and std::isalpha is
// undefined for such values.
bool IdentStart(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

// A line of text with the column of each of its characters (columns count from 1).
struct Line {
    std::string text;
    // Runs in step with text, one entry per character, so whatever adds to or removes from one
    // must do the same to the other.
    std::vector<uint32_t> cols;
    // The source line where this one starts; lines joined by a continuation or a block comment all
    // report this number.
    uint32_t line = 1;
};

struct Macro {
    // Kept apart from params because F() with an empty parameter list is still function-like and
    // needs parentheses at its use.
    bool function = false;
    std::vector<std::string> params;
    std::string body;
};

// One open #if. parentActive is whether the surrounding text was live when it opened, active
// whether the current branch is, and taken whether some branch was already chosen, which keeps
// later ones off. sawElse makes a second #else or a late #elif an error.
struct Cond {
    bool parentActive, active, taken, sawElse;
};

// One run over a main text and its includes. File splits a text into lines and sends each to
// Directive or through Expand to the output; Directive changes the macros and conditionals and
// calls File again for an include. Macros, the expansion budget and the stop flag are shared by
// the whole run, while conditionals belong to one File call.
class Pp {
  public:
    // Keeps only a reference and pointers, so the options, output and diagnostics must outlive
    // this object.
    Pp(const AssembleOptions& o, PpOutput* out, std::vector<PpDiagnostic>* d) : opts(o), out(out), diags(d) {}

    // Makes an object-like macro, with the name taken unchecked; a later definition of the same
    // name replaces the earlier one.
    void Define(const std::string& name, const std::string& value) {
        Macro m;
        m.body = value;
        macros[name] = m;
    }
    void File(std::string_view text, const std::string& name, int depth);

  private:
    void Error(uint32_t file, uint32_t line, uint32_t col, const std::string& message, int code = 2001) {
        if (diags->size() >= MaxDiagnostics) return;
        diags->push_back(PpDiagnostic{SourcePos{file, line, col}, code, message});
    }
    static std::vector<Line> SplitLines(std::string_view text);
    void Directive(const Line& l, size_t start, uint32_t file, int depth, std::vector<Cond>& conds);
    // Looking at the innermost conditional is enough, since a branch becomes active only if its
    // parent was.
    bool Active(const std::vector<Cond>& conds) const { return conds.empty() || conds.back().active; }
    void Expand(const std::string& s, const std::vector<uint32_t>& cols, std::set<std::string>& disabled,
                int depth, std::string& text, std::vector<uint32_t>& outCols, bool& overflow);
    long long Evaluate(const std::string& expr, bool* ok);

    const AssembleOptions& opts;
    PpOutput* out;
    std::vector<PpDiagnostic>* diags;
    std::map<std::string, Macro> macros;
    // The bytes of macro bodies made so far, and what they may come to.
    size_t ExpansionLeft() const {
        // A text of 1000 bytes may make 262144 + 64000 = 326144 bytes. From 61440 bytes of text
        // on, the output's bound is the smaller one and applies instead.
        const size_t most = std::min(MaxOutput, ExpandedFixed + ExpandedPerByte * textBytes);
        // The inner min keeps the unsigned subtraction from wrapping: expanded can pass the limit
        // a little, as only arguments are checked while a body is being filled in.
        return most - std::min(most, expanded);
    }
    // Never reset between lines, and expansions made for #if expressions count too.
    size_t expanded = 0;
    size_t textBytes = 0;  // of the text and the files it included so far
    // Once set, each File call on the include stack returns before its next line, so the whole run
    // unwinds.
    bool stopped = false;
};

// Splits into lines with comments blanked out (a block comment becomes one space; its line
// ends stay, so line numbers hold) and backslash-newline continuations joined.
std::vector<Line> Pp::SplitLines(std::string_view text) {
    std::vector<Line> lines;
    Line cur;
    uint32_t line = 1, col = 1;
    bool block = false, lineComment = false;
    cur.line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Dropped without taking a column, so texts with CRLF line ends give the same lines and
        // columns as those with LF.
        if (c == '\r') continue;
        if (c == '\n') {
            ++line;
            col = 1;
            lineComment = false;
            // The logical line stays open across the comment: text after its end joins the line
            // where the comment began. The line counter has already moved, so later lines keep
            // their right numbers.
            if (block) continue;
            // A continuation: the line goes on with the next one.
            if (!cur.text.empty() && cur.text.back() == '\\') {
                cur.text.pop_back();
                cur.cols.pop_back();
                continue;
            }
            lines.push_back(std::move(cur));
            // A moved-from Line has no dependable content, so a fresh one is put in its place.
            cur = Line{};
            cur.line = line;
            continue;
        }
        uint32_t at = col++;
        if (block) {
            if (c == '*' && i + 1 < text.size() && text[i + 1] == '/') {
                block = false;
                ++i;
                ++col;
                cur.text.push_back(' ');
                cur.cols.push_back(at);
            }
            continue;
        }
        if (lineComment) continue;
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            block = true;
            ++i;
            ++col;
            continue;
        }
        // A semicolon starts a comment too, as usual in assembly text.
        if ((c == '/' && i + 1 < text.size() && text[i + 1] == '/') || c == ';') {
            lineComment = true;
            continue;
        }
        // Later scans look only for ' ' when they skip blanks, so no tab may get past here. It
        // counts as one column.
        if (c == '\t') c = ' ';
        cur.text.push_back(c);
        cur.cols.push_back(at);
    }
    // The last line is added even when empty, so the result has at least one line: "a\n" gives "a"
    // and "".
    lines.push_back(std::move(cur));
    return lines;
}

void Pp::File(std::string_view text, const std::string& name, int depth) {
    // Positions and diagnostics name a file by this index. A file included twice gets two entries.
    uint32_t file = uint32_t(out->files.size());
    out->files.push_back(name);
    // Added before any line is expanded, so an included file raises the expansion limit for itself
    // and for all that follows.
    textBytes += text.size();
    std::vector<Line> lines = SplitLines(text);
    // Local to this call, so a file must close its own conditionals and cannot close those of the
    // file that included it.
    std::vector<Cond> conds;
    for (const Line& l : lines) {
        if (stopped) return;
        size_t start = 0;
        while (start < l.text.size() && l.text[start] == ' ') ++start;
        // Directives are passed on even in inactive text, because nested #if and #endif must still
        // be paired there.
        if (start < l.text.size() && l.text[start] == '#') {
            Directive(l, start + 1, file, depth, conds);
            continue;
        }
        // Skipped lines leave not even a newline in the output, so output lines do not match
        // source lines; out->pos gives the way back.
        if (!Active(conds)) continue;
        // The line is expanded into temporaries first, so one that overflows adds nothing to the
        // output.
        std::string text2;
        std::vector<uint32_t> cols2;
        std::set<std::string> disabled;
        bool overflow = false;
        Expand(l.text, l.cols, disabled, 0, text2, cols2, overflow);
        if (overflow || out->text.size() + text2.size() > MaxOutput) {
            Error(file, l.line, 1, "macro expansion or text too long");
            stopped = true;
            return;
        }
        for (size_t i = 0; i < text2.size(); ++i) {
            out->text.push_back(text2[i]);
            // One position for each byte of out->text; the two must stay the same length.
            out->pos.push_back(SourcePos{file, l.line, cols2[i]});
        }
        out->text.push_back('\n');
        // The newline gets the column just past the line's last character, or 1 for an empty line.
        out->pos.push_back(SourcePos{file, l.line, uint32_t(l.text.empty() ? 1 : l.cols.back() + 1)});
    }
    if (!conds.empty()) {
        uint32_t last = lines.empty() ? 1 : lines.back().line;
        Error(file, last, 1, "#if without #endif");
    }
}

// Scans s from left to right and appends to text and outCols in step. A macro's body is built,
// then scanned by a recursive call that may find further macros. With A defined as B+1 and B as 2,
// the text A goes to "B+1" at depth 1, B to "2" at depth 2, and "2+1" comes out. After overflow
// the output is incomplete and callers must drop it.
void Pp::Expand(const std::string& s, const std::vector<uint32_t>& cols, std::set<std::string>& disabled,
                int depth, std::string& text, std::vector<uint32_t>& outCols, bool& overflow) {
    if (depth > MaxExpandDepth || text.size() > MaxOutput) {
        overflow = true;
        return;
    }
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (std::isdigit(uint8_t(c)) || (c == '.' && i + 1 < s.size() && std::isdigit(uint8_t(s[i + 1])))) {
            // A number stays whole (its letters are no macro names).
            size_t j = i + 1;
            while (j < s.size()) {
                char d = s[j];
                if (IdentChar(d) || d == '.') {
                    ++j;
                } else if ((d == '+' || d == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E')) {
                    // A sign right after e or E belongs to the number, so 1.5e-3 is copied as one
                    // piece.
                    ++j;
                } else {
                    break;
                }
            }
            text.append(s, i, j - i);
            outCols.insert(outCols.end(), cols.begin() + long(i), cols.begin() + long(j));
            i = j;
            continue;
        }
        if (!IdentStart(c)) {
            text.push_back(c);
            outCols.push_back(cols[i]);
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < s.size() && IdentChar(s[j])) ++j;
        std::string name = s.substr(i, j - i);
        auto it = macros.find(name);
        // A name whose own body is being scanned is copied as it stands. With X defined as X+1, X
        // gives "X+1" and stops there.
        if (it == macros.end() || disabled.count(name)) {
            text += name;
            outCols.insert(outCols.end(), cols.begin() + long(i), cols.begin() + long(j));
            i = j;
            continue;
        }
        // The reference holds through the recursion because Expand never changes macros.
        const Macro& m = it->second;
        uint32_t at = cols[i];
        // Tested before the body is copied, so even the copy stays within the budget.
        if (m.body.size() > ExpansionLeft()) {
            overflow = true;
            return;
        }
        std::string body = m.body;
        if (m.function) {
            // Blanks are allowed between the name and its parenthesis at a use, unlike in #define.
            size_t k = j;
            while (k < s.size() && s[k] == ' ') ++k;
            if (k >= s.size() || s[k] != '(') {
                // A function-like macro name without arguments is left alone.
                text += name;
                outCols.insert(outCols.end(), cols.begin() + long(i), cols.begin() + long(j));
                i = j;
                continue;
            }
            // Starts with one empty argument, and each comma outside inner parentheses adds
            // another. F((a,b),c) gives "(a,b)" and "c".
            std::vector<std::string> args(1);
            int level = 0;
            ++k;
            for (; k < s.size(); ++k) {
                char d = s[k];
                if (d == '(') ++level;
                if (d == ')') {
                    if (level == 0) break;
                    --level;
                }
                if (d == ',' && level == 0) {
                    args.emplace_back();
                    continue;
                }
                args.back().push_back(d);
            }
            // No closing parenthesis in this text: the name is copied as plain text and the scan
            // goes on right behind it. A call must therefore end on the logical line where it
            // starts.
            if (k >= s.size()) {
                text += name;
                outCols.insert(outCols.end(), cols.begin() + long(i), cols.begin() + long(j));
                i = j;
                continue;
            }
            j = k + 1;
            if (args.size() == 1 && m.params.empty() && args[0].find_first_not_of(' ') == std::string::npos)
                args.clear();
            // Parameters replaced by their (trimmed) arguments, word by word.
            std::string replaced;
            // Whole words are compared, in a single pass over the body, so an argument's text is
            // not searched for parameters again. For F(a,b) with body a*b, F(b,2) gives "b*2", not
            // "2*2".
            for (size_t b = 0; b < body.size();) {
                if (IdentStart(body[b])) {
                    size_t e = b + 1;
                    while (e < body.size() && IdentChar(body[e])) ++e;
                    std::string word = body.substr(b, e - b);
                    bool done = false;
                    for (size_t p = 0; p < m.params.size(); ++p) {
                        if (m.params[p] == word) {
                            // Missing arguments count as empty, and extra ones are ignored.
                            std::string a = p < args.size() ? args[p] : std::string();
                            size_t f = a.find_first_not_of(' '), l = a.find_last_not_of(' ');
                            const size_t length = f == std::string::npos ? 0 : l - f + 1;
                            // Checked before each insertion, since a body that names a parameter
                            // many times multiplies a long argument.
                            if (replaced.size() + length > ExpansionLeft()) {
                                overflow = true;
                                return;
                            }
                            replaced.append(a, f == std::string::npos ? 0 : f, length);
                            done = true;
                            break;
                        }
                    }
                    if (!done) replaced += word;
                    b = e;
                } else {
                    replaced.push_back(body[b++]);
                }
            }
            body = replaced;
        }
        // Charged before the body is scanned, so the macros inside it see only what is left.
        expanded += body.size();
        // Every byte from the macro gets the column of its name at the use, so positions point to
        // text the user wrote.
        std::vector<uint32_t> bodyCols(body.size(), at);
        disabled.insert(name);
        Expand(body, bodyCols, disabled, depth + 1, text, outCols, overflow);
        // Switched on again after the body, so a second use of the same macro further along the
        // line is expanded too.
        disabled.erase(name);
        if (overflow) return;
        i = j;
    }
}

// Integer expressions of #if and #elif, over text already expanded (identifiers left read 0).
class ExprParser {
  public:
    // Recursive descent with one method for each precedence level, from Ternary, which binds
    // loosest, down to Primary. Errors only clear good and parsing goes on to the end. The string
    // is held by reference and must outlive the parser.
    explicit ExprParser(const std::string& s) : s(s) {}
    long long Parse(bool* ok) {
        long long v = Ternary();
        Skip();
        // Text left over makes the expression bad, as in "1 2".
        if (p != s.size()) good = false;
        *ok = good;
        return v;
    }

  private:
    void Skip() {
        while (p < s.size() && s[p] == ' ') ++p;
    }
    bool Eat(const char* op) {
        Skip();
        size_t n = std::char_traits<char>::length(op);
        // p may equal the size here, which compare allows; it then simply finds no match.
        if (s.compare(p, n, op) == 0) {
            // '&' is not '&&', '|' is not '||', '<' is not '<<' or '<='.
            if (n == 1 && p + 1 < s.size() &&
                ((op[0] == '&' && s[p + 1] == '&') || (op[0] == '|' && s[p + 1] == '|') ||
                 ((op[0] == '<' || op[0] == '>') && (s[p + 1] == op[0] || s[p + 1] == '=')) ||
                 ((op[0] == '!' || op[0] == '=') && s[p + 1] == '=')))
                return false;
            p += n;
            return true;
        }
        return false;
    }
    long long Ternary() {
        // Bounds the recursion so that long input cannot exhaust the stack. Ternary and Unary
        // share the counter, so a pair of parentheses costs two levels: 99 nested pairs pass, the
        // hundredth fails. The early return leaves level raised, which no longer matters once good
        // is false.
        if (++level > 200) {
            good = false;
            return 0;
        }
        long long c = Or();
        if (Eat("?")) {
            long long a = Ternary();
            if (!Eat(":")) good = false;
            // Taking the last operand through Ternary makes the operator group to the right: a ? b
            // : c ? d : e reads as a ? b : (c ? d : e).
            long long b = Ternary();
            c = c ? a : b;
        }
        --level;
        return c;
    }
    long long Or() {
        long long v = And();
        while (Eat("||")) {
            // The right side is parsed into r before the test. Written as v || And(), C++ would
            // skip the call when v is true and leave that operand unread.
            long long r = And();
            v = (v || r) ? 1 : 0;
        }
        return v;
    }
    long long And() {
        long long v = BitOr();
        while (Eat("&&")) {
            // Parsed first for the same reason as in Or: the operand's text must be consumed even
            // when v is 0.
            long long r = BitOr();
            v = (v && r) ? 1 : 0;
        }
        return v;
    }
    long long BitOr() {
        long long v = BitXor();
        while (Eat("|")) v |= BitXor();
        return v;
    }
    long long BitXor() {
        long long v = BitAnd();
        while (Eat("^")) v ^= BitAnd();
        return v;
    }
    long long BitAnd() {
        long long v = Equality();
        while (Eat("&")) v &= Equality();
        return v;
    }
    long long Equality() {
        long long v = Relational();
        for (;;) {
            if (Eat("==")) {
                // Comparisons give 0 or 1 and group to the left: 3 == 3 == 1 becomes 1 == 1, which
                // is 1.
                v = v == Relational();
            } else if (Eat("!=")) {
                v = v != Relational();
            } else {
                return v;
            }
        }
    }
    long long Relational() {
        long long v = Shift();
        for (;;) {
            if (Eat("<=")) {
                v = v <= Shift();
            } else if (Eat(">=")) {
                v = v >= Shift();
            } else if (Eat("<")) {
                v = v < Shift();
            } else if (Eat(">")) {
                v = v > Shift();
            } else {
                return v;
            }
        }
    }
    long long Shift() {
        long long v = Additive();
        for (;;) {
            if (Eat("<<")) {
                long long r = Additive();
                // Counts outside 0 to 62 give 0, so 1 << 62 works and 1 << 63 is 0. Shifting as
                // unsigned avoids the trouble of shifting a negative value left.
                v = (r < 0 || r > 62) ? 0 : (long long)((unsigned long long)v << r);
            } else if (Eat(">>")) {
                long long r = Additive();
                v = (r < 0 || r > 62) ? 0 : v >> r;
            } else {
                return v;
            }
        }
    }
    long long Additive() {
        long long v = Multiplicative();
        for (;;) {
            if (Eat("+")) {
                // Added as unsigned so that overflow wraps around; signed overflow would be
                // undefined. Subtraction, multiplication and negation do the same.
                v = (long long)((unsigned long long)v + (unsigned long long)Multiplicative());
            } else if (Eat("-")) {
                v = (long long)((unsigned long long)v - (unsigned long long)Multiplicative());
            } else {
                return v;
            }
        }
    }
    long long Multiplicative() {
        long long v = Unary();
        for (;;) {
            if (Eat("*")) {
                v = (long long)((unsigned long long)v * (unsigned long long)Unary());
            } else if (Eat("/") || Eat("%")) {
                // Eat has just moved p past the operator, so it is the character before p. It must
                // be read before Unary moves p on.
                bool div = s[p - 1] == '/';
                long long r = Unary();
                // Both cases are undefined in C++ and can crash the process: division by zero, and
                // the smallest value by -1, whose result does not fit.
                if (r == 0 || (r == -1 && v == INT64_MIN)) {
                    good = false;
                    v = 0;
                } else {
                    v = div ? v / r : v % r;
                }
            } else {
                return v;
            }
        }
    }
    long long Unary() {
        // Chains such as !!!! recurse here without passing through Ternary, so they need the check
        // as well.
        if (++level > 200) {
            good = false;
            return 0;
        }
        long long v;
        if (Eat("!")) {
            v = !Unary();
        } else if (Eat("-")) {
            v = (long long)(0ull - (unsigned long long)Unary());
        } else if (Eat("+")) {
            v = Unary();
        } else if (Eat("~")) {
            v = ~Unary();
        } else {
            v = Primary();
        }
        --level;
        return v;
    }
    long long Primary() {
        Skip();
        if (Eat("(")) {
            long long v = Ternary();
            if (!Eat(")")) good = false;
            return v;
        }
        if (p < s.size() && std::isdigit(uint8_t(s[p]))) {
            unsigned long long v = 0;
            int base = 10;
            if (s[p] == '0' && p + 1 < s.size() && (s[p + 1] == 'x' || s[p + 1] == 'X')) {
                base = 16;
                p += 2;
            } else if (s[p] == '0') {
                // The leading 0 is not skipped but read as the first digit. 010 gives 0, 1, then 1
                // * 8 + 0 = 8.
                base = 8;
            }
            bool any = false;
            while (p < s.size()) {
                int d;
                char c = s[p];
                if (std::isdigit(uint8_t(c)))
                    d = c - '0';
                else if (base == 16 && std::isxdigit(uint8_t(c)))
                    d = std::tolower(uint8_t(c)) - 'a' + 10;
                else
                    break;
                // A digit too large for the base ends the number. In 08 the 8 stays unread, and
                // Parse then rejects the expression.
                if (d >= base) break;
                // Values past 64 bits wrap without an error. 0x1F goes 1, then 1 * 16 + 15 = 31.
                v = v * unsigned(base) + unsigned(d);
                any = true;
                ++p;
            }
            while (p < s.size() && (s[p] == 'u' || s[p] == 'U' || s[p] == 'l' || s[p] == 'L')) ++p;
            // Catches 0x with no digit after it.
            if (!any && base != 8) good = false;
            return (long long)v;
        }
        if (p < s.size() && IdentStart(s[p])) {
            while (p < s.size() && IdentChar(s[p])) ++p;
            return 0;
        }
        good = false;
        return 0;
    }

    const std::string& s;
    size_t p = 0;
    int level = 0;
    bool good = true;
};

// Rewrites defined to 1 or 0, expands the rest and parses the result. With A as 3, "defined(A) &&
// A > 2" becomes "1 && 3 > 2", which is 1. If macros were expanded first, defined would see 3
// instead of the name. ok is only ever set to false, so the caller must start it as true.
long long Pp::Evaluate(const std::string& expr, bool* ok) {
    // defined NAME and defined(NAME) first, then the macros.
    std::string pre;
    for (size_t i = 0; i < expr.size();) {
        if (IdentStart(expr[i])) {
            size_t j = i + 1;
            while (j < expr.size() && IdentChar(expr[j])) ++j;
            std::string word = expr.substr(i, j - i);
            if (word == "defined") {
                size_t k = j;
                while (k < expr.size() && expr[k] == ' ') ++k;
                bool paren = k < expr.size() && expr[k] == '(';
                if (paren) ++k;
                while (k < expr.size() && expr[k] == ' ') ++k;
                size_t n0 = k;
                while (k < expr.size() && IdentChar(expr[k])) ++k;
                std::string name = expr.substr(n0, k - n0);
                while (k < expr.size() && expr[k] == ' ') ++k;
                if (paren) {
                    if (k < expr.size() && expr[k] == ')')
                        ++k;
                    else
                        *ok = false;
                }
                if (name.empty()) *ok = false;
                // The blanks keep the digit from merging with a neighbouring word or number.
                pre += macros.count(name) ? " 1 " : " 0 ";
                i = k;
                continue;
            }
            pre += word;
            i = j;
            continue;
        }
        pre.push_back(expr[i++]);
    }
    std::string text;
    std::vector<uint32_t> cols, outCols;
    // Expand needs a column for each character, but an expression's columns are not used, so all
    // are 1.
    cols.assign(pre.size(), 1);
    std::set<std::string> disabled;
    bool overflow = false;
    Expand(pre, cols, disabled, 0, text, outCols, overflow);
    if (overflow) {
        *ok = false;
        return 0;
    }
    bool good = true;
    long long v = ExprParser(text).Parse(&good);
    if (!good) *ok = false;
    return v;
}

// Takes the directive's name and its trimmed rest, then handles the conditionals first, as they
// count even in inactive text. Everything below the check of active is ignored there.
void Pp::Directive(const Line& l, size_t start, uint32_t file, int depth, std::vector<Cond>& conds) {
    const std::string& t = l.text;
    size_t i = start;
    while (i < t.size() && t[i] == ' ') ++i;
    size_t n0 = i;
    while (i < t.size() && IdentChar(t[i])) ++i;
    std::string name = t.substr(n0, i - n0);
    while (i < t.size() && t[i] == ' ') ++i;
    std::string rest = t.substr(i);
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    uint32_t col = n0 < l.cols.size() ? l.cols[n0] : 1;
    const bool active = Active(conds);
    if (name == "if" || name == "ifdef" || name == "ifndef") {
        if (conds.size() >= 64) {
            Error(file, l.line, col, "conditionals nested too deep");
            // An #if that was not recorded would let its #endif close an outer one, so the run
            // ends here instead of going on with wrong pairs.
            stopped = true;
            return;
        }
        bool value = false;
        // In inactive text the condition is not evaluated, so neither its errors nor its macro
        // expansions count.
        if (active) {
            if (name == "if") {
                bool ok = true;
                value = Evaluate(rest, &ok) != 0;
                if (!ok) Error(file, l.line, col, "bad #if expression");
            } else {
                size_t k = 0;
                while (k < rest.size() && IdentChar(rest[k])) ++k;
                std::string m = rest.substr(0, k);
                if (m.empty()) Error(file, l.line, col, "#" + name + " needs a name");
                value = macros.count(m) != 0;
                if (name == "ifndef") value = !value;
            }
        }
        // With an inactive parent taken stays false, but parentActive keeps every later branch
        // off.
        conds.push_back(Cond{active, active && value, active && value, false});
        return;
    }
    if (name == "elif") {
        if (conds.empty() || conds.back().sawElse) {
            Error(file, l.line, col, "#elif without #if");
            return;
        }
        Cond& c = conds.back();
        // Evaluated only while no branch has been chosen. For #if 0, #elif 1, #else: the #elif
        // sets active and taken, and the #else then finds taken set and stays off.
        if (c.parentActive && !c.taken) {
            bool ok = true;
            bool value = Evaluate(rest, &ok) != 0;
            if (!ok) Error(file, l.line, col, "bad #elif expression");
            c.active = value;
            c.taken = value;
        } else {
            c.active = false;
        }
        return;
    }
    if (name == "else") {
        if (conds.empty() || conds.back().sawElse) {
            Error(file, l.line, col, "#else without #if");
            return;
        }
        Cond& c = conds.back();
        c.sawElse = true;
        // Must come before taken is set below, or the #else branch could never become active.
        c.active = c.parentActive && !c.taken;
        c.taken = true;
        return;
    }
    if (name == "endif") {
        if (conds.empty()) {
            Error(file, l.line, col, "#endif without #if");
            return;
        }
        conds.pop_back();
        return;
    }
    if (!active) return;
    if (name == "define") {
        size_t k = 0;
        while (k < rest.size() && IdentChar(rest[k])) ++k;
        std::string m = rest.substr(0, k);
        if (m.empty() || !IdentStart(m[0])) {
            Error(file, l.line, col, "#define needs a name");
            return;
        }
        Macro mac;
        // The parenthesis must touch the name: "#define F(x) x" takes a parameter, while "#define
        // F (x)" is a plain macro with the body "(x)".
        if (k < rest.size() && rest[k] == '(') {
            mac.function = true;
            size_t close = rest.find(')', k);
            if (close == std::string::npos) {
                Error(file, l.line, col, "#define: unclosed parameter list");
                return;
            }
            std::string params = rest.substr(k + 1, close - k - 1);
            std::string cur;
            // The added comma closes the last parameter, so "a, b" gives a and b without extra
            // code after the loop. Blank entries are dropped, so F() has none.
            for (char c : params + ",") {
                if (c == ',') {
                    size_t f = cur.find_first_not_of(' '), e = cur.find_last_not_of(' ');
                    if (f != std::string::npos) mac.params.push_back(cur.substr(f, e - f + 1));
                    cur.clear();
                } else {
                    cur.push_back(c);
                }
            }
            k = close + 1;
        }
        while (k < rest.size() && rest[k] == ' ') ++k;
        mac.body = rest.substr(k);
        // A second definition replaces the first without a diagnostic.
        macros[m] = mac;
        return;
    }
    if (name == "undef") {
        // Only the first word counts, and a name that is not defined is no error.
        macros.erase(rest.substr(0, rest.find(' ')));
        return;
    }
    if (name == "include") {
        std::string inc;
        if (rest.size() >= 2 && ((rest[0] == '"' && rest.find('"', 1) != std::string::npos) ||
                                 (rest[0] == '<' && rest.find('>', 1) != std::string::npos))) {
            size_t close = rest.find(rest[0] == '"' ? '"' : '>', 1);
            inc = rest.substr(1, close - 1);
        }
        if (inc.empty()) {
            Error(file, l.line, col, "#include needs a file name");
            return;
        }
        if (depth + 1 > MaxIncludeDepth) {
            Error(file, l.line, col, "#include nested too deep");
            return;
        }
        std::optional<std::string> content;
        // The callback gets the wanted name and the name of the including file. Without a callback
        // content stays empty, and the include fails as if the file were not found.
        if (opts.include) content = opts.include(inc, out->files[file]);
        if (!content) {
            Error(file, l.line, col, "cannot open include file \"" + inc + "\"");
            return;
        }
        // The included lines go into the output at this point, and its macros stay defined
        // afterwards. File only views the text, so content must live until the call returns.
        File(*content, inc, depth + 1);
        return;
    }
    // Only records the message, with its own code; the lines after it are still processed.
    if (name == "error") {
        Error(file, l.line, col, "#error " + rest, 2002);
        return;
    }
    // Accepted without effect, as is a lone #.
    if (name == "pragma" || name == "line" || name.empty()) return;
    Error(file, l.line, col, "unknown directive #" + name);
}

}  // namespace

void Preprocess(std::string_view text, const AssembleOptions& options, PpOutput* out,
                std::vector<PpDiagnostic>* diagnostics) {
    Pp pp(options, out, diagnostics);
    // Definitions from the options come before the text so that its first line can already use
    // them; for a repeated name the last one wins.
    for (const Define& d : options.defines) pp.Define(d.name, d.value);
    pp.File(text, options.name, 0);
}

}  // namespace korvo::shader::detail
