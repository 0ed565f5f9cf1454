// What the HLSL compiler of Direct3D 9 took and glslang does not, rewritten in the text glslang is
// given: matrix swizzles of two and three components, a constructor as the target of an assignment,
// a shader function that writes a non-static global, and calls of the effect's own functions in the
// initial values of globals. Text to text over the blanked effect (preprocessed or not); line feeds
// stay where they are, so glslang's error lines keep their places. Built on the front end's type
// names (NumericTypeName); called by the HLSL adaptor only.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "platform/effect/effect_internal.h"

namespace korvo::effect::detail {
namespace {

// The prefix a uniform written by a shader function is renamed with: the shader's own copy takes
// the uniform's name, and the adaptor reports the uniform under its name without the prefix.
constexpr const char* RenamedUniform = "kvfxU_";

// More tokens than this and the text goes to glslang as it is (the front end refuses such a text
// before it gets here).
constexpr size_t MaxTokens = 1u << 20;
// An operand longer than this is not repeated for each component of a matrix swizzle, so that no
// text grows by more than a few times its size.
constexpr size_t MaxOperandBytes = 256;
// Arrays copied element by element take at most this many elements in a text together; the
// others are copied whole.
constexpr uint64_t MaxListedElements = 1u << 14;

struct Tok {
    enum Type { End, Ident, Number, String, Punct };
    Type type = End;
    size_t begin = 0, end = 0;
    std::string text;
    bool Is(const char* p) const { return type == Punct && text == p; }
    bool IsIdent(const char* s) const { return type == Ident && text == s; }
};

bool IdentStart(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

// The tokens of the compiler's text: comments, white space and preprocessor lines skipped. False
// when there are more than MaxTokens.
bool Lex(std::string_view s, std::vector<Tok>* out) {
    size_t p = 0;
    bool lineStart = true;
    while (p < s.size()) {
        const char c = s[p];
        if (c == '\n') {
            lineStart = true;
            ++p;
            continue;
        }
        if (std::isspace(uint8_t(c))) {
            ++p;
            continue;
        }
        if (c == '#' && lineStart) {  // to the end of the line, with its continuations
            while (p < s.size() && s[p] != '\n') {
                if (s[p] == '\\' && p + 1 < s.size() && s[p + 1] == '\n') ++p;
                if (s[p] == '\\' && p + 2 < s.size() && s[p + 1] == '\r' && s[p + 2] == '\n') p += 2;
                ++p;
            }
            continue;
        }
        lineStart = false;
        if (c == '/' && p + 1 < s.size() && s[p + 1] == '/') {
            while (p < s.size() && s[p] != '\n') ++p;
            continue;
        }
        if (c == '/' && p + 1 < s.size() && s[p + 1] == '*') {
            const size_t e = s.find("*/", p + 2);
            p = e == std::string_view::npos ? s.size() : e + 2;
            continue;
        }
        if (out->size() >= MaxTokens) return false;
        Tok t;
        t.begin = p;
        if (IdentStart(c)) {
            t.type = Tok::Ident;
            while (p < s.size() && IdentChar(s[p])) ++p;
        } else if (std::isdigit(uint8_t(c)) ||
                   (c == '.' && p + 1 < s.size() && std::isdigit(uint8_t(s[p + 1])))) {
            t.type = Tok::Number;
            while (p < s.size() && (IdentChar(s[p]) || s[p] == '.' ||
                                    ((s[p] == '+' || s[p] == '-') && (s[p - 1] == 'e' || s[p - 1] == 'E'))))
                ++p;
        } else if (c == '"') {
            t.type = Tok::String;
            ++p;
            while (p < s.size() && s[p] != '"' && s[p] != '\n') p += s[p] == '\\' && p + 1 < s.size() ? 2 : 1;
            if (p < s.size() && s[p] == '"') ++p;
        } else {
            t.type = Tok::Punct;
            static const char* const ops[] = {"<<=", ">>=", "==", "!=", "<=", ">=", "&&",
                                              "||",  "<<",  ">>", "::", "++", "--", "+=",
                                              "-=",  "*=",  "/=", "%=", "&=", "|=", "^="};
            size_t n = 1;
            for (const char* o : ops)
                if (s.compare(p, std::strlen(o), o) == 0) {
                    n = std::strlen(o);
                    break;
                }
            p += n;
        }
        t.end = std::min(p, s.size());
        t.text = std::string(s.substr(t.begin, t.end - t.begin));
        out->push_back(std::move(t));
    }
    Tok end;
    end.begin = end.end = s.size();
    out->push_back(end);
    return true;
}

bool IsAssignment(const Tok& t) {
    static const char* const ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^="};
    for (const char* o : ops)
        if (t.Is(o)) return true;
    return false;
}

bool IsStorageModifier(const std::string& s) {
    static const char* const names[] = {"static",  "uniform",         "extern",      "shared",
                                        "const",   "volatile",        "row_major",   "column_major",
                                        "precise", "nointerpolation", "groupshared", "inline"};
    for (const char* n : names)
        if (s == n) return true;
    return false;
}

// A member name that picks matrix components, "_m02_m12_m22" or "_13_23_33": the components as
// written ("_m02", "_13"), or none when it is no such name.
std::vector<std::string> MatrixComponents(const std::string& s) {
    std::vector<std::string> parts;
    size_t p = 0;
    while (p < s.size()) {
        if (s[p] != '_') return {};
        const bool zero = p + 1 < s.size() && s[p + 1] == 'm';
        const size_t n = zero ? 4 : 3;
        if (p + n > s.size()) return {};
        const char lo = zero ? '0' : '1', hi = zero ? '3' : '4';
        const char r = s[p + n - 2], c = s[p + n - 1];
        if (r < lo || r > hi || c < lo || c > hi) return {};
        parts.push_back(s.substr(p, n));
        p += n;
    }
    return parts;
}

// The components a vector swizzle (xyzw or rgba) names; 0 when the name is none.
size_t SwizzleLength(const std::string& s) {
    if (s.empty() || s.size() > 4) return 0;
    const bool xyzw = s.find_first_not_of("xyzw") == std::string::npos;
    const bool rgba = s.find_first_not_of("rgba") == std::string::npos;
    return xyzw || rgba ? s.size() : 0;
}

struct Edit {
    size_t from, to;  // bytes of the text replaced
    std::string text;
};

// `text` with the edits (in order, not overlapping) made.
std::string Apply(std::string_view text, std::vector<Edit>& edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.from < b.from || (a.from == b.from && a.to < b.to);
    });
    std::string out;
    size_t at = 0;
    for (const Edit& e : edits) {
        if (e.from < at) continue;  // overlaps one made already
        out.append(text.substr(at, e.from - at));
        out += e.text;
        at = e.to;
    }
    out.append(text.substr(at));
    return out;
}

// A text's tokens with the brackets matched and its top level read: function definitions (with
// their parameters' out qualifiers) and declarations of globals.
class Source {
  public:
    struct Function {
        std::string name;
        size_t first = 0;                    // first token of the definition
        size_t open = 0, close = 0;          // ( ) of the parameters
        size_t bodyOpen = 0, bodyClose = 0;  // { } of the body
    };
    struct Declarator {
        size_t name = 0;                    // token of the name
        size_t dimsBegin = 0, dimsEnd = 0;  // tokens of its array sizes ([n][m])
        size_t initBegin = 0, initEnd = 0;  // tokens of its initial value (none: equal)
    };
    struct Declaration {
        size_t first = 0, semi = 0;  // first token and the ';' (or end) that closes it
        size_t type = 0;             // token of the type name
        bool isStatic = false, isConst = false;
        std::vector<Declarator> declarators;
    };

    bool Read(std::string_view s) {
        text = s;
        if (!Lex(s, &t)) return false;
        close.assign(t.size(), t.size() - 1);
        opener.assign(t.size(), t.size());
        std::vector<size_t> open;
        for (size_t k = 0; k < t.size(); ++k) {
            if (t[k].Is("(") || t[k].Is("[") || t[k].Is("{")) open.push_back(k);
            const char* o = t[k].Is(")") ? "(" : t[k].Is("]") ? "[" : t[k].Is("}") ? "{" : nullptr;
            if (!o) continue;
            // An unmatched closer closes nothing; a mismatched one closes the brackets inside it.
            while (!open.empty() && !t[open.back()].Is(o)) open.pop_back();
            if (!open.empty()) {
                close[open.back()] = k;
                opener[k] = open.back();
                open.pop_back();
            }
        }
        ReadTopLevel();
        ReadVariables();
        return true;
    }

    // The token after the bracket opened at `k` (the end token when it is not closed).
    size_t After(size_t k) const { return close[k] + (close[k] + 1 < t.size() ? 1 : 0); }
    bool IsEnd(size_t k) const { return t[k].type == Tok::End; }
    bool IsTypeName(const std::string& name) const {
        TypeInfo ti;
        return NumericTypeName(name, &ti) || structs.count(name);
    }

    // The function whose parameters or body hold token `k`; null at the top level.
    const Function* FunctionAt(size_t k) const {
        auto it = std::upper_bound(functions.begin(), functions.end(), k,
                                   [](size_t at, const Function& f) { return at < f.open; });
        if (it == functions.begin()) return nullptr;
        --it;
        return k > it->open && k < it->bodyClose ? &*it : nullptr;
    }

    // The type name a variable is declared with where token `at` reads it: a parameter or local of
    // the function around `at` declared before it, else a global. "" when not found.
    std::string TypeOf(const std::string& name, size_t at) const {
        auto it = variables.find(name);
        if (it == variables.end()) return "";
        const Function* here = FunctionAt(at);
        const std::vector<std::pair<size_t, size_t>>& list = it->second;
        auto e = std::lower_bound(list.begin(), list.end(), std::make_pair(at, size_t(0)));
        // The nearest declaration before `at` in this function or at the top level; a few
        // declarations of the name in other functions are passed over.
        for (int tries = 0; e != list.begin() && tries < 64; ++tries) {
            --e;
            const Function* f = FunctionAt(e->first);
            if (f == here || f == nullptr) return t[e->second].text;
        }
        return "";
    }

    // The names of the functions `entry` reaches: through its calls and those of the functions it
    // reaches, from it and from outside every function (the initial values of globals). Functions
    // are told apart by name: every overload of a name called is reached.
    std::set<std::string> Reached(const std::string& entry) const {
        std::map<std::string, std::vector<const Function*>> byName;
        for (const Function& f : functions) byName[f.name].push_back(&f);
        std::set<std::string> reached;
        std::vector<const Function*> open;
        auto reach = [&](const std::string& name) {
            auto it = byName.find(name);
            if (it == byName.end() || !reached.insert(name).second) return;
            open.insert(open.end(), it->second.begin(), it->second.end());
        };
        std::set<size_t> definitions;  // the '(' after each function's name
        for (const Function& f : functions) definitions.insert(f.open);
        reach(entry);
        for (size_t k = 0; k + 1 < t.size(); ++k)
            if (t[k].type == Tok::Ident && t[k + 1].Is("(") && !definitions.count(k + 1) &&
                !prototypes.count(k + 1) && !FunctionAt(k))
                reach(t[k].text);
        while (!open.empty()) {
            const Function* f = open.back();
            open.pop_back();
            for (size_t k = f->bodyOpen + 1; k < f->bodyClose; ++k)
                if (t[k].type == Tok::Ident && t[k + 1].Is("(")) reach(t[k].text);
        }
        return reached;
    }

    std::string_view text;
    std::vector<Tok> t;
    std::vector<size_t> close, opener;  // of each bracket (the end token / t.size() when none)
    std::vector<Function> functions;    // in the order of the text
    std::set<size_t> prototypes;        // the '(' after the name of each function's prototype
    std::map<std::string, std::vector<size_t>> outParams;  // positions of out parameters, by function
    std::vector<Declaration> declarations;
    std::set<std::string> structs;
    // Each name declared as a variable (global, parameter or local): its token and its type's, in
    // the order of the text.
    std::map<std::string, std::vector<std::pair<size_t, size_t>>> variables;

  private:
    // Every declaration of variables: a type name followed by a name, and the further names of
    // the same declaration after its commas.
    void ReadVariables() {
        for (size_t k = 0; k + 1 < t.size(); ++k) {
            if (t[k].type != Tok::Ident || t[k + 1].type != Tok::Ident || !IsTypeName(t[k].text)) continue;
            size_t i = k + 1;
            while (t[i].type == Tok::Ident) {
                variables[t[i].text].push_back({i, k});
                ++i;
                while (t[i].Is("[")) i = After(i);
                if (t[i].Is(":") && t[i + 1].type == Tok::Ident) i += 2;
                if (t[i].Is("="))
                    while (!IsEnd(i) && !t[i].Is(",") && !t[i].Is(";") && !t[i].Is(")") && !t[i].Is("}"))
                        i = t[i].Is("(") || t[i].Is("[") || t[i].Is("{") ? After(i) : i + 1;
                if (!t[i].Is(",") || t[i + 1].type != Tok::Ident || IsTypeName(t[i + 1].text)) break;
                ++i;
            }
            k = i - 1;
        }
    }

    void ReadTopLevel() {
        size_t i = 0;
        while (!IsEnd(i)) {
            if (t[i].Is(";") || t[i].Is("}") || t[i].Is(")") || t[i].Is("]")) {
                ++i;
                continue;
            }
            if (t[i].Is("{") || t[i].Is("(") || t[i].Is("[")) {
                i = After(i);
                continue;
            }
            if (t[i].IsIdent("struct") && t[i + 1].type == Tok::Ident) structs.insert(t[i + 1].text);
            if (t[i].IsIdent("struct") || t[i].IsIdent("typedef")) {
                i = SkipStatement(i);
                continue;
            }
            // A function: a name and its parameters before any '=', then its body (or ';').
            size_t k = i;
            while (!IsEnd(k) && !t[k].Is("(") && !t[k].Is("=") && !t[k].Is(";") && !t[k].Is("{")) ++k;
            if (t[k].Is("(") && k > i && t[k - 1].type == Tok::Ident) {
                size_t b = After(k);
                if (t[b].Is(":") && t[b + 1].type == Tok::Ident) b += 2;
                if (t[b].Is("{")) {
                    Function f;
                    f.name = t[k - 1].text;
                    f.first = i;
                    f.open = k;
                    f.close = close[k];
                    f.bodyOpen = b;
                    f.bodyClose = close[b];
                    std::vector<size_t>& outs = outParams[f.name];
                    size_t index = 0;
                    for (size_t q = k + 1; q < f.close; ++q) {
                        if (t[q].IsIdent("out") || t[q].IsIdent("inout")) outs.push_back(index);
                        if (t[q].Is("(") || t[q].Is("[")) q = close[q];
                        if (t[q].Is(",")) ++index;
                    }
                    functions.push_back(f);
                    i = After(b);
                    continue;
                }
                if (t[b].Is(";")) {  // a prototype
                    prototypes.insert(k);
                    i = b + 1;
                    continue;
                }
            }
            ReadDeclaration(i);
            i = SkipStatement(i);
        }
    }

    // The token after the ';' that ends the statement at `i` (brackets skipped).
    size_t SkipStatement(size_t i) const {
        while (!IsEnd(i) && !t[i].Is(";"))
            i = t[i].Is("(") || t[i].Is("[") || t[i].Is("{") ? After(i) : i + 1;
        return IsEnd(i) ? i : i + 1;
    }

    void ReadDeclaration(size_t i) {
        Declaration d;
        d.first = i;
        while (t[i].type == Tok::Ident && IsStorageModifier(t[i].text)) {
            d.isStatic |= t[i].text == "static";
            d.isConst |= t[i].text == "const";
            ++i;
        }
        if (t[i].type != Tok::Ident) return;
        d.type = i++;
        if (t[i].Is("<")) return;  // matrix<float, 4, 4> and the like are left as they are
        for (;;) {
            if (t[i].type != Tok::Ident) return;
            Declarator v;
            v.name = i++;
            v.dimsBegin = i;
            while (t[i].Is("[")) i = After(i);
            v.dimsEnd = i;
            if (t[i].Is(":") && t[i + 1].type == Tok::Ident) i += 2;
            v.initBegin = v.initEnd = i;
            if (t[i].Is("=")) {
                v.initBegin = ++i;
                while (!IsEnd(i) && !t[i].Is(",") && !t[i].Is(";"))
                    i = t[i].Is("(") || t[i].Is("[") || t[i].Is("{") ? After(i) : i + 1;
                v.initEnd = i;
            }
            d.declarators.push_back(v);
            if (t[i].Is(",")) {
                ++i;
                continue;
            }
            if (!t[i].Is(";") && !IsEnd(i)) return;
            d.semi = i;
            declarations.push_back(std::move(d));
            return;
        }
    }
};

// The text of tokens [from, to), line feeds made spaces.
std::string Flat(const Source& s, size_t from, size_t to) {
    std::string r(s.text.substr(s.t[from].begin, s.t[to - 1].end - s.t[from].begin));
    std::replace(r.begin(), r.end(), '\n', ' ');
    std::replace(r.begin(), r.end(), '\r', ' ');
    return r;
}

// The line feeds of the text of tokens [from, to).
std::string LineFeeds(const Source& s, size_t from, size_t to) {
    const std::string_view r = s.text.substr(s.t[from].begin, s.t[to - 1].end - s.t[from].begin);
    return std::string(size_t(std::count(r.begin(), r.end(), '\n')), '\n');
}

// ---- Names that later shader models made keywords ----
// line, point, triangle, centroid and the others are names in shader models 1 to 3, and glslang
// reads them as keywords. Where one is a name (its next token is no identifier, as it always is
// after a modifier or a geometry shader's primitive type, `linear float2 uv`, `triangle GS_IN v[3]`)
// it is renamed with a prefix, which GlobalName takes off again.
std::string LaterKeywords(std::string_view text) {
    static const std::set<std::string> words = {"line",        "point",           "triangle",      "lineadj",
                                                "triangleadj", "linear",          "centroid",      "precise",
                                                "groupshared", "nointerpolation", "noperspective", "snorm",
                                                "unorm",       "globallycoherent"};
    std::vector<Tok> t;
    if (!Lex(text, &t)) return std::string(text);
    std::vector<Edit> edits;
    for (size_t k = 0; k + 1 < t.size(); ++k)
        if (t[k].type == Tok::Ident && t[k + 1].type != Tok::Ident && words.count(t[k].text))
            edits.push_back({t[k].begin, t[k].begin, RenamedKeyword});
    return Apply(text, edits);
}

// ---- Functions no pass compiles ----
// glslang refuses a function that returns a value and has no return statement, wherever it is; the
// reference compiler said so only of the functions it compiled. A function that the entry point does
// not reach (through the calls of the functions it reaches, or of the globals' initial values) gets
// a return of 0 at its end for glslang, which leaves it out of the shader.
std::string UncompiledReturns(std::string_view text, const std::string& entry) {
    Source s;
    if (!s.Read(text)) return std::string(text);
    const std::vector<Tok>& t = s.t;
    const std::set<std::string> reached = s.Reached(entry);
    std::vector<Edit> edits;
    for (const Source::Function& f : s.functions) {
        if (reached.count(f.name) || f.open < 2 || s.IsEnd(f.bodyClose)) continue;
        // The type is the token before the name, or a template type ending there (vector<float, 3>).
        size_t type = f.open - 2, typeEnd = f.open - 1;
        if (t[type].Is(">")) {
            while (type > 0 && !t[type].Is("<")) --type;
            if (type == 0) continue;
            --type;
        }
        if (t[type].type != Tok::Ident || t[type].IsIdent("void")) continue;
        bool returns = false;
        for (size_t k = f.bodyOpen + 1; k < f.bodyClose && !returns; ++k) returns = t[k].IsIdent("return");
        if (!returns)
            edits.push_back(
                {t[f.bodyClose].begin, t[f.bodyClose].begin, " return (" + Flat(s, type, typeEnd) + ")0; "});
    }
    return Apply(text, edits);
}

// ---- Matrix swizzles ----
// glslang reads a member of one matrix component (M._m02) but not one of several: M._m02_m12_m22
// becomes float3(M._m02, M._m12, M._m22), the operand repeated for each component, the vector of
// the matrix's own scalar type where the operand is a variable whose declaration is in view.
std::string MatrixSwizzles(std::string_view text) {
    Source s;
    if (!s.Read(text)) return std::string(text);
    const std::vector<Tok>& t = s.t;
    std::vector<Edit> edits;
    for (size_t k = 1; k + 1 < t.size(); ++k) {
        if (!t[k].Is(".") || t[k + 1].type != Tok::Ident) continue;
        const std::vector<std::string> parts = MatrixComponents(t[k + 1].text);
        if (parts.size() < 2 || parts.size() > 4) continue;
        // The operand: a name, call or bracketed expression with its members and indices.
        size_t b = k;
        while (b > 0) {
            const Tok& p = t[b - 1];
            if (p.Is("]") && s.opener[b - 1] < t.size()) {
                b = s.opener[b - 1];  // an index: what it indexes comes before it
                continue;
            }
            if (p.Is(")") && s.opener[b - 1] < t.size()) {
                b = s.opener[b - 1];
                if (b > 0 && t[b - 1].type == Tok::Ident) --b;  // a call
            } else if (p.type == Tok::Ident) {
                --b;
            } else {
                break;
            }
            if (b == 0 || !t[b - 1].Is(".")) break;
            --b;  // a member of what comes before it
        }
        if (b == k || !(t[b].type == Tok::Ident || t[b].Is("(")) || t[k].begin - t[b].begin > MaxOperandBytes)
            continue;
        std::string scalar = "float";
        if (b + 1 == k) {
            const std::string type = s.TypeOf(t[b].text, b);
            TypeInfo ti;
            if (NumericTypeName(type, &ti) && ti.cls == PcMatrixColumns && type.size() > 3 &&
                type != "matrix")
                scalar = type.substr(0, type.size() - 3);  // "half4x4": "half"
        }
        const std::string operand = Flat(s, b, k);
        std::string r = scalar + std::to_string(parts.size()) + "(";
        for (size_t q = 0; q < parts.size(); ++q) r += (q ? ", " : "") + operand + "." + parts[q];
        r += ")" + LineFeeds(s, b, k + 2);
        edits.push_back({t[b].begin, t[k + 1].end, std::move(r)});
    }
    return Apply(text, edits);
}

// ---- Constructors as assignment targets ----
// float4(a, b) = v, with a and b of two components each, sets a to v.xy and b to v.zw:
// { float4 kvfxSplitN = v; a = kvfxSplitN.xy; b = kvfxSplitN.zw; }. A compound assignment
// (float4(a, b) += v) sets them to what the operation makes of them and v:
// { float4 kvfxSplitN = float4(a, b) + (v); ... }. Taken where each argument's components are
// known: a variable declared in view, a swizzle, or one matrix component (what a matrix swizzle
// assigned to becomes).
std::string ConstructorTargets(std::string_view text) {
    Source s;
    if (!s.Read(text)) return std::string(text);
    const std::vector<Tok>& t = s.t;
    std::vector<Edit> edits;
    size_t split = 0;
    for (const Source::Function& f : s.functions) {
        for (size_t k = f.bodyOpen + 1; k < f.bodyClose; ++k) {
            TypeInfo ti;
            if (t[k].type != Tok::Ident || !t[k + 1].Is("(") || !NumericTypeName(t[k].text, &ti) ||
                ti.cls != PcVector)
                continue;
            const Tok& prev = t[k - 1];
            const size_t c = s.close[k + 1];
            // An unclosed bracket closes at the end token, which has nothing after it.
            if (!(prev.Is(";") || prev.Is("{") || prev.Is("}") || prev.Is(")") || prev.IsIdent("else")) ||
                s.IsEnd(c) || !IsAssignment(t[c + 1]))
                continue;
            // The operation of a compound assignment ("+" of "+="); none for "=".
            const std::string operation = t[c + 1].text.substr(0, t[c + 1].text.size() - 1);
            size_t end = c + 2;
            while (end < f.bodyClose && !t[end].Is(";") && !t[end].Is("}"))
                end = t[end].Is("(") || t[end].Is("[") || t[end].Is("{") ? s.After(end) : end + 1;
            if (end >= f.bodyClose || !t[end].Is(";")) continue;
            // The arguments and their components.
            std::vector<std::pair<size_t, size_t>> args;
            size_t from = k + 2;
            for (size_t q = from; q <= c; ++q) {
                if (q < c && (t[q].Is("(") || t[q].Is("[") || t[q].Is("{"))) {
                    q = s.close[q];
                    continue;
                }
                if (q == c || t[q].Is(",")) {
                    args.push_back({from, q});
                    from = q + 1;
                }
            }
            std::vector<uint32_t> sizes;
            uint32_t total = 0;
            for (const auto& [a, e] : args) {
                uint32_t n = 0;
                TypeInfo at;
                if (e == a + 1 && t[a].type == Tok::Ident && NumericTypeName(s.TypeOf(t[a].text, a), &at) &&
                    at.cls != PcMatrixColumns)
                    n = at.columns;
                else if (e > a + 2 && t[e - 2].Is(".") && t[e - 1].type == Tok::Ident)
                    n = MatrixComponents(t[e - 1].text).size() == 1 ? 1
                                                                    : uint32_t(SwizzleLength(t[e - 1].text));
                if (n == 0) break;
                sizes.push_back(n);
                total += n;
            }
            if (sizes.size() != args.size() || total != ti.columns) continue;
            const std::string name = "kvfxSplit" + std::to_string(split++);
            const std::string value =
                operation.empty() ? "" : " " + Flat(s, k, c + 1) + " " + operation + " (";
            edits.push_back({t[k].begin, t[c + 1].end,
                             "{ " + t[k].text + " " + name + " =" + value + LineFeeds(s, k, c + 2)});
            std::string tail = operation.empty() ? ";" : ");";
            uint32_t at = 0;
            for (size_t q = 0; q < args.size(); ++q) {
                tail += " " + Flat(s, args[q].first, args[q].second) + " = " + name + "." +
                        std::string("xyzw").substr(at, sizes[q]) + ";";
                at += sizes[q];
            }
            edits.push_back({t[end].begin, t[end].end, tail + " }"});
            k = end;
        }
    }
    return Apply(text, edits);
}

// ---- Globals ----
// A non-static global is a uniform to glslang, which refuses a write to it. The reference compiler
// gives each shader its own copy that starts at the uniform's value: the uniform is renamed
// (kvfxU_g) and a static global of its name takes its value (static float g = kvfxU_g;), so every
// function of the shader reads and writes that copy.
//
// glslang counts a call in a global's initial value as a call from the function whose body it read
// last: that makes a recursion of a function the initialiser calls (or of its callers), or drops
// the function called as unused. Each such declaration gets a function of its own in front
// (void kvfxScopeN() {}), which the entry point calls, so the calls belong to the shader.
std::string Globals(std::string_view text, const std::string& entry,
                    const std::map<std::string, uint32_t>& arrayElements) {
    Source s;
    if (!s.Read(text)) return std::string(text);
    const std::vector<Tok>& t = s.t;
    // The globals a function may write, by name.
    std::set<std::string> writable;
    for (const Source::Declaration& d : s.declarations) {
        TypeInfo ti;
        if (d.isStatic || d.isConst ||
            !(NumericTypeName(t[d.type].text, &ti) || s.structs.count(t[d.type].text)))
            continue;
        for (const Source::Declarator& v : d.declarators) writable.insert(t[v.name].text);
    }
    // The ones written: assigned, incremented or passed to an out parameter. A local of the same
    // name written counts too; its global then only gets a copy it does not need.
    std::set<std::string> written;
    for (const Source::Function& f : s.functions) {
        // The brackets open around k, each with the commas read in it so far.
        std::vector<std::pair<size_t, size_t>> open;
        for (size_t k = f.bodyOpen + 1; k < f.bodyClose; ++k) {
            while (!open.empty() && s.close[open.back().first] <= k) open.pop_back();
            if (t[k].Is("(") || t[k].Is("[") || t[k].Is("{")) open.push_back({k, 0});
            if (t[k].Is(",") && !open.empty()) ++open.back().second;
            if (t[k].type != Tok::Ident || !writable.count(t[k].text) || t[k - 1].Is(".")) continue;
            size_t e = k + 1;
            for (;;) {
                if (t[e].Is("[")) {
                    e = s.After(e);
                } else if (t[e].Is(".") && t[e + 1].type == Tok::Ident) {
                    e += 2;
                } else {
                    break;
                }
            }
            bool write = IsAssignment(t[e]) || t[e].Is("++") || t[e].Is("--") || t[k - 1].Is("++") ||
                         t[k - 1].Is("--");
            if (!write && !open.empty() && t[open.back().first].Is("(") && open.back().first > 0 &&
                (t[e].Is(",") || t[e].Is(")")) && (t[k - 1].Is(",") || t[k - 1].Is("("))) {
                // An argument of a call: written by sincos, modf and frexp, and by a function of the
                // effect that takes it as an out parameter.
                const size_t index = open.back().second;
                const std::string& callee = t[open.back().first - 1].text;
                if (callee == "sincos") write = index >= 1;
                if (callee == "modf" || callee == "frexp") write = index == 1;
                auto outs = s.outParams.find(callee);
                if (outs != s.outParams.end() &&
                    std::find(outs->second.begin(), outs->second.end(), index) != outs->second.end())
                    write = true;
            }
            if (write) written.insert(t[k].text);
        }
    }
    std::vector<Edit> edits;
    std::vector<std::pair<size_t, std::string>> scopes;  // where each scope function is defined
    uint64_t listed = 0;                                 // array elements copied one by one
    for (const Source::Declaration& d : s.declarations) {
        // Calls of the effect's functions in initial values.
        bool calls = false;
        for (const Source::Declarator& v : d.declarators)
            for (size_t k = v.initBegin; k + 1 < v.initEnd && !calls; ++k)
                calls = t[k].type == Tok::Ident && t[k + 1].Is("(") && s.outParams.count(t[k].text);
        if (calls) {
            const std::string name = "kvfxScope" + std::to_string(scopes.size());
            scopes.push_back({d.first, name});
            edits.push_back({t[d.first].begin, t[d.first].begin, "void " + name + "() {} "});
        }
        if (d.isStatic || d.isConst || s.IsEnd(d.semi)) continue;
        std::string copies;
        for (const Source::Declarator& v : d.declarators) {
            const std::string& name = t[v.name].text;
            if (!written.count(name) || !writable.count(name)) continue;
            edits.push_back({t[v.name].begin, t[v.name].end, RenamedUniform + name});
            const std::string uniform = RenamedUniform + name;
            const std::string dims = v.dimsEnd > v.dimsBegin ? Flat(s, v.dimsBegin, v.dimsEnd) : "";
            std::string init = uniform;
            // An array of matrices or structs (which may hold them) of one dimension, element by
            // element: a whole array of matrices read from the uniforms is a copy SPIRV-Cross gets
            // wrong. Its size as written, or (a static const, an expression) as the front end
            // counted it.
            TypeInfo ti;
            const bool matrices = s.structs.count(t[d.type].text) ||
                                  (NumericTypeName(t[d.type].text, &ti) && ti.cls == PcMatrixColumns);
            if (matrices && v.dimsEnd > v.dimsBegin + 2 && s.close[v.dimsBegin] == v.dimsEnd - 1) {
                unsigned long long n = 0;
                char* endp = nullptr;
                if (v.dimsEnd == v.dimsBegin + 3 && t[v.dimsBegin + 1].type == Tok::Number) {
                    n = std::strtoull(t[v.dimsBegin + 1].text.c_str(), &endp, 0);
                    if (!endp || *endp != '\0') n = 0;
                } else if (auto known = arrayElements.find(name); known != arrayElements.end()) {
                    n = known->second;
                }
                if (n > 0 && n <= MaxListedElements - listed) {
                    listed += n;
                    init = "{";
                    for (unsigned long long e = 0; e < n; ++e)
                        init += (e ? ", " : " ") + uniform + "[" + std::to_string(e) + "]";
                    init += " }";
                }
            }
            copies += " static " + t[d.type].text + " " + name + dims + " = " + init + ";";
        }
        if (!copies.empty()) edits.push_back({t[d.semi].end, t[d.semi].end, copies});
    }
    // The entry point calls the scope functions defined before it.
    if (!scopes.empty())
        for (const Source::Function& f : s.functions) {
            if (f.name != entry) continue;
            std::string calls;
            for (const auto& [at, name] : scopes)
                if (at < f.open) calls += " " + name + "();";
            if (!calls.empty()) edits.push_back({t[f.bodyOpen].end, t[f.bodyOpen].end, calls});
        }
    return Apply(text, edits);
}

}  // namespace

std::string CalledFunctionsOnly(std::string_view text, const std::string& entry) {
    Source s;
    if (!s.Read(text)) return std::string(text);
    const std::vector<Tok>& t = s.t;
    const std::set<std::string> called = s.Reached(entry);
    std::vector<Edit> edits;
    for (const Source::Function& f : s.functions) {
        if (called.count(f.name) || s.IsEnd(f.bodyClose)) continue;
        const size_t from = t[f.first].begin, to = t[f.bodyClose].end;
        std::string blank(text.substr(from, to - from));
        for (char& c : blank)
            if (c != '\n') c = ' ';
        edits.push_back({from, to, std::move(blank)});
    }
    return Apply(text, edits);
}

std::string LenientText(std::string_view text, const std::string& entry,
                        const std::map<std::string, uint32_t>& arrayElements) {
    return UncompiledReturns(
        Globals(ConstructorTargets(MatrixSwizzles(LaterKeywords(text))), entry, arrayElements), entry);
}

std::string GlobalName(const std::string& member) {
    std::string name = member;
    for (const char* prefix : {RenamedUniform, RenamedKeyword}) {
        const size_t n = std::strlen(prefix);
        if (name.compare(0, n, prefix) == 0 && name.size() > n) name.erase(0, n);
    }
    return name;
}

}  // namespace korvo::effect::detail
