// The effect front end: blanks what the HLSL compiler does not accept in the effect's text after
// the preprocessor (texture objects but for their bare declarations, sampler_state initialisers,
// technique and pass blocks, shader variables, asm blocks, register bindings, annotations, the
// constant buffer blocks, sampler states and state objects of the later runtimes, `fixed`,
// system-value semantics) and rewrites casts of vectors to arrays, and parses that text into
// parameters with their annotations and initial values, static globals, techniques, passes and
// state assignments, and the bodies of functions as far as state values run them, each at its
// place as written; the parse finds what else the compiler's text needs (the sizes of arrays sized
// by their values, flat lists of components, casts of arrays to arrays of structs, the `const` of
// uniforms). Bounded: nesting depth, the height of expressions, token count and sizes are capped
// so that no input runs away.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "platform/effect/effect_internal.h"

namespace korvo::effect::detail {

namespace {
std::string MessageLine(const SrcPos& pos, const char* kind, int code, const std::string& message) {
    std::string msg = message;
    for (char& c : msg)
        if (c == '\n' || c == '\r') c = ' ';
    char head[56];
    std::snprintf(head, sizeof(head), "(%u,%u): %s X%04d: ", pos.line, pos.col, kind, code);
    return pos.file + head + msg + "\n";
}
}  // namespace

std::string ErrorLine(const SrcPos& pos, int code, const std::string& message) {
    return MessageLine(pos, "error", code, message);
}
std::string WarningLine(const SrcPos& pos, int code, const std::string& message) {
    return MessageLine(pos, "warning", code, message);
}

const std::string* SourceFiles::Include(const std::string& name, const std::string& from) {
    auto it = texts.find(name);
    if (it != texts.end()) return &it->second;
    if (!includes || texts.size() > 256) return nullptr;
    std::string text;
    if (!includes->Read(name, from == mainName ? std::string() : from, &text)) return nullptr;
    return &texts.emplace(name, std::move(text)).first->second;
}

namespace {

constexpr size_t MaxTokens = 1u << 20;
constexpr int MaxDepth = 64;

bool IdentStart(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

struct Tok {
    enum Type { End, Ident, Number, String, Punct };
    Type type = End;
    std::string text;
    double number = 0;
    size_t begin = 0, end = 0;  // offsets in the text lexed
    uint32_t file = 0, line = 1, col = 1;
    bool Is(const char* p) const { return type == Punct && text == p; }
    bool IsIdent(const char* s) const { return type == Ident && EqualNoCase(text, s); }
};

// The value of a string literal as written (its quotes included, the closing one possibly
// missing). An escaped quote or backslash stands for its character, as the # operator writes
// them; every other backslash is kept as written, since the strings effects hold are mostly file
// names written on Windows ("textures\stone.dds", "..\textures\normal.dds"), which the path
// resolver takes with either separator.
std::string StringValue(std::string_view lit) {
    lit.remove_prefix(1);
    if (!lit.empty() && lit.back() == '"') lit.remove_suffix(1);
    std::string v;
    v.reserve(lit.size());
    for (size_t i = 0; i < lit.size(); ++i) {
        if (lit[i] == '\\' && i + 1 < lit.size() && (lit[i + 1] == '"' || lit[i + 1] == '\\')) ++i;
        v += lit[i];
    }
    return v;
}

// Splits text into tokens, skipping white space and comments. With `raw`, preprocessor lines
// are skipped; otherwise "#pragma pack_matrix" lines are kept as Punct "#pack_row" /
// "#pack_column" tokens (in `pending`, at the offset of their line).
class Lexer {
  public:
    Lexer(std::string_view t, bool raw) : text(t), raw(raw) {}

    bool Run(std::vector<Tok>* out) {
        bool lineStart = true;
        while (pos < text.size()) {
            char c = text[pos];
            if (c == '\n') {
                Advance();
                lineStart = true;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                Advance();
                continue;
            }
            if (c == '#' && lineStart) {
                Directive();
                continue;
            }
            lineStart = false;
            if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '/') {
                while (pos < text.size() && text[pos] != '\n') Advance();
                continue;
            }
            if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
                Advance();
                Advance();
                while (pos < text.size() &&
                       !(text[pos] == '*' && pos + 1 < text.size() && text[pos + 1] == '/'))
                    Advance();
                if (pos < text.size()) {
                    Advance();
                    Advance();
                }
                continue;
            }
            if (out->size() >= MaxTokens) return false;
            Tok t;
            t.begin = pos;
            t.file = file;
            t.line = line;
            t.col = col;
            if (IdentStart(c)) {
                t.type = Tok::Ident;
                while (pos < text.size() && IdentChar(text[pos])) Advance();
            } else if (std::isdigit(uint8_t(c)) ||
                       (c == '.' && pos + 1 < text.size() && std::isdigit(uint8_t(text[pos + 1])))) {
                t.type = Tok::Number;
                Number(&t);
            } else if (c == '"') {
                t.type = Tok::String;
                Advance();
                while (pos < text.size() && text[pos] != '"' && text[pos] != '\n') {
                    // A backslash takes the character after it with it, as the preprocessor
                    // reads a string: "a\\" ends at its second quote.
                    if (text[pos] == '\\' && pos + 1 < text.size() && text[pos + 1] != '\n') Advance();
                    Advance();
                }
                if (pos < text.size() && text[pos] == '"') Advance();
            } else {
                t.type = Tok::Punct;
                static const char* const two[] = {"==", "!=", "<=", ">=", "&&", "||", "<<", ">>",
                                                  "::", "++", "--", "+=", "-=", "*=", "/="};
                bool done = false;
                if (pos + 1 < text.size())
                    for (const char* p : two)
                        if (text[pos] == p[0] && text[pos + 1] == p[1]) {
                            Advance();
                            Advance();
                            done = true;
                            break;
                        }
                if (!done) Advance();
            }
            t.end = pos;
            t.text = std::string(text.substr(t.begin, t.end - t.begin));
            if (t.type == Tok::String) t.text = StringValue(t.text);
            out->push_back(std::move(t));
        }
        Tok end;
        end.begin = end.end = pos;
        end.file = file;
        end.line = line;
        end.col = col;
        out->push_back(end);
        return true;
    }

  private:
    void Advance() {
        if (text[pos] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
        ++pos;
    }
    void Number(Tok* t) {
        size_t start = pos;
        if (text[pos] == '0' && pos + 1 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
            Advance();
            Advance();
            while (pos < text.size() && std::isxdigit(uint8_t(text[pos]))) Advance();
            t->number = double(
                std::strtoull(std::string(text.substr(start + 2, pos - start - 2)).c_str(), nullptr, 16));
        } else {
            while (pos < text.size() && (std::isdigit(uint8_t(text[pos])) || text[pos] == '.')) Advance();
            if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
                size_t save = pos;
                Advance();
                if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) Advance();
                if (pos < text.size() && std::isdigit(uint8_t(text[pos]))) {
                    while (pos < text.size() && std::isdigit(uint8_t(text[pos]))) Advance();
                } else {
                    while (pos > save) --pos, --col;
                }
            }
            t->number = std::strtod(std::string(text.substr(start, pos - start)).c_str(), nullptr);
        }
        // Suffixes: f, h, l, u.
        while (pos < text.size() && std::strchr("fFhHlLuU", text[pos])) Advance();
    }
    void Directive() {
        size_t start = pos;
        // To the end of the line, with backslash continuations.
        while (pos < text.size() && text[pos] != '\n') {
            if (text[pos] == '\\' && pos + 1 < text.size() && text[pos + 1] == '\n') Advance();
            Advance();
        }
        if (raw) return;
        std::string d(text.substr(start + 1, pos - start - 1));
        size_t i = d.find_first_not_of(" \t");
        if (i == std::string::npos) return;
        d = d.substr(i);
        if (d.compare(0, 6, "pragma") == 0) {
            std::string p = Lower(d);
            if (p.find("pack_matrix") != std::string::npos) {
                Tok t;
                t.type = Tok::Punct;
                t.text = p.find("row_major") != std::string::npos ? "#pack_row" : "#pack_column";
                t.begin = t.end = start;
                t.file = file;
                t.line = line;
                pending.push_back(t);
            }
        }
    }

  public:
    std::vector<Tok> pending;  // pragma tokens, handed to the parser through the output

  private:
    std::string_view text;
    bool raw;
    size_t pos = 0;
    uint32_t file = 0, line = 1, col = 1;
};

bool IsTextureType(const std::string& s) {
    static const char* const names[] = {"texture", "texture1d", "texture2d", "texture3d", "texturecube"};
    for (const char* n : names)
        if (EqualNoCase(s, n)) return true;
    return false;
}
// The compiler's spelling of a texture type of one dimension ("texture2D", "TEXTURE2D":
// "Texture2D", as long as the name); "" for the untyped `texture`.
const char* TextureObjectName(const std::string& s) {
    static const char* const names[] = {"Texture1D", "Texture2D", "Texture3D", "TextureCube"};
    for (const char* n : names)
        if (EqualNoCase(s, n)) return n;
    return "";
}
bool IsSamplerType(const std::string& s) {
    static const char* const names[] = {"sampler", "sampler1d", "sampler2d", "sampler3d", "samplercube"};
    for (const char* n : names)
        if (EqualNoCase(s, n)) return true;
    return false;
}
// Sampler objects of Direct3D 10 and 11, whose `{ ... }` holds states of those runtimes.
bool IsLaterSampler(const std::string& s) { return s == "SamplerState" || s == "SamplerComparisonState"; }
bool IsShaderType(const std::string& s) {
    return EqualNoCase(s, "vertexshader") || EqualNoCase(s, "pixelshader");
}
bool IsTechnique(const std::string& s) {
    return EqualNoCase(s, "technique") || EqualNoCase(s, "technique9") || EqualNoCase(s, "technique10") ||
           EqualNoCase(s, "technique11");
}
// Techniques of Direct3D 10 and 11, which a Direct3D 9 effect passes over.
bool IsLaterTechnique(const std::string& s) {
    return EqualNoCase(s, "technique10") || EqualNoCase(s, "technique11");
}
// State objects and geometry shader variables of Direct3D 10 and 11 effects: only their
// techniques name them, and the HLSL compiler refuses their bodies and initialisers.
bool IsLaterStateObject(const std::string& s) {
    return s == "BlendState" || s == "DepthStencilState" || s == "RasterizerState" || s == "GeometryShader";
}
// How Direct3D 10 and 11 effects make shaders, in their passes and shader variables.
bool IsLaterShaderMaker(const Tok& k) {
    return k.type == Tok::Ident && (k.text == "CompileShader" || k.text == "ConstructGSWithSO");
}
bool IsModifier(const std::string& s) {
    static const char* const names[] = {"static",  "uniform",  "extern",         "shared",
                                        "const",   "volatile", "row_major",      "column_major",
                                        "precise", "inline",   "nointerpolation"};
    for (const char* n : names)
        if (s == n) return true;
    return false;
}

// The index of the token that closes the bracket opened at `i` (or the end token).
size_t Matching(const std::vector<Tok>& t, size_t i) {
    const std::string open = t[i].text;
    const char* close = open == "{" ? "}" : open == "(" ? ")" : open == "[" ? "]" : ">";
    int depth = 0;
    for (size_t k = i; k < t.size(); ++k) {
        if (t[k].type == Tok::End) return k;
        if (t[k].Is(open.c_str())) ++depth;
        if (t[k].Is(close) && --depth == 0) return k;
    }
    return t.size() - 1;
}

// The token after the bracket closed for the one at `i`; the end token when it is not closed.
size_t After(const std::vector<Tok>& t, size_t i) {
    size_t e = Matching(t, i);
    return t[e].type == Tok::End ? e : e + 1;
}

// ============================================================================================
// Blanking for the compiler
// ============================================================================================

void Blank(std::string& s, size_t from, size_t to) {
    for (size_t i = from; i < to && i < s.size(); ++i)
        if (s[i] != '\n' && s[i] != '\r') s[i] = ' ';
}

// Where a declaration ends: its ';' at bracket depth 0 (annotations skipped), from token i.
size_t DeclarationEnd(const std::vector<Tok>& t, size_t i) {
    bool seenAssign = false;
    while (t[i].type != Tok::End) {
        if (t[i].Is(";")) return i;
        if (t[i].Is("=")) seenAssign = true;
        if (t[i].Is("{") || t[i].Is("(") || t[i].Is("[")) {
            i = After(t, i);
            continue;
        }
        if (t[i].Is("<") && !seenAssign && i > 0 && !t[i - 1].IsIdent("vector") &&
            !t[i - 1].IsIdent("matrix")) {
            i = After(t, i);
            continue;
        }
        ++i;
    }
    return i;
}

// Declaration tokens [i, e] of a texture of one dimension, blanked in `out`, made again a
// declaration the compiler takes: the type in its spelling, its template arguments
// (Texture2D<float4>), and each declarator's name and array sizes; semantics, register bindings,
// annotations and initial values stay blank. Functions that only the techniques of Direct3D 10
// and 11 compile read such textures with their methods (t.Sample(s, uv)), and the compiler checks
// every function of the text; the shaders of Direct3D 9 never name a texture, so the compiler
// leaves it out of them.
void KeepTextureObject(std::string& out, std::string_view text, const std::vector<Tok>& t, size_t i,
                       size_t e) {
    const std::string type = TextureObjectName(t[i].text);
    if (type.empty()) return;
    auto keep = [&](size_t from, size_t to) {  // tokens [from, to] as written
        for (size_t k = from; k <= to && k < e; ++k)
            out.replace(t[k].begin, t[k].end - t[k].begin, text.substr(t[k].begin, t[k].end - t[k].begin));
    };
    out.replace(t[i].begin, type.size(), type);
    size_t j = i + 1;
    if (t[j].Is("<")) {
        const size_t m = Matching(t, j);
        keep(j, m);
        j = m + 1;
    }
    while (j < e && t[j].type == Tok::Ident) {
        keep(j, j);
        ++j;
        while (j < e && t[j].Is("[")) {
            const size_t m = Matching(t, j);
            keep(j, m);
            j = m + 1;
        }
        // On to the next declarator, past what the compiler is not given.
        bool seenAssign = false;
        while (j < e && !t[j].Is(",")) {
            if (t[j].Is("=")) seenAssign = true;
            if (t[j].Is("{") || t[j].Is("(") || t[j].Is("[") || (t[j].Is("<") && !seenAssign)) {
                j = After(t, j);
                continue;
            }
            ++j;
        }
        if (j >= e) break;
        keep(j, j);
        ++j;
    }
    if (t[e].Is(";")) out[t[e].begin] = ';';
}

}  // namespace

std::string BlankForCompiler(std::string_view text) {
    std::string out(text);
    Lexer lex(text, true);
    std::vector<Tok> t;
    lex.Run(&t);
    // Types the compiler lacks become what the reference compiler makes of them in shader models
    // 1 to 3, padded to the same length: `fixed` is half, `double` float, and a 1-D sampler reads
    // a 2-D texture (of height 1).
    static const struct {
        const char* from;
        const char* to;
        bool shaped;  // floatN and floatNxM forms too
    } renames[] = {{"fixed", "half", true}, {"double", "float", true}, {"sampler1D", "sampler2D", false}};
    // The reference compiler took its type keywords in any case where they declare something:
    // Matrix m, SAMPLER2D s, Vector<float, 3> v (a variable may still be named Sampler). The
    // compiler is given them in its own spelling; the effect's own keywords (technique, pass,
    // compile, the object types) are blanked and need none.
    static const char* const keywords[] = {"matrix",    "vector",    "sampler",    "sampler1D",
                                           "sampler2D", "sampler3D", "samplerCUBE"};
    for (size_t k = 0; k + 1 < t.size(); ++k)
        for (const char* w : keywords)
            if (t[k].type == Tok::Ident && t[k].text != w && EqualNoCase(t[k].text, w) &&
                (t[k + 1].type == Tok::Ident || t[k + 1].Is("<")))
                out.replace(t[k].begin, t[k].text.size(), w);
    for (const Tok& k : t)
        for (const auto& r : renames) {
            const size_t n = std::strlen(r.from);
            if (k.type != Tok::Ident || k.text.compare(0, n, r.from) != 0) continue;
            std::string rest = k.text.substr(n);
            bool shape =
                rest.empty() || (r.shaped && ((rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') ||
                                              (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' &&
                                               rest[1] == 'x' && rest[2] >= '1' && rest[2] <= '4')));
            if (shape) {
                std::string repl = r.to + rest;
                repl.resize(k.text.size(), ' ');
                out.replace(k.begin, repl.size(), repl);
            }
        }
    // Shader model 4 system-value semantics are what the reference compiler takes them for in
    // shader models 1 to 3: SV_Position is POSITION, SV_TargetN is COLORN, SV_Depth is DEPTH. glslang
    // would make built-ins of them, which the adaptor's interface does not go through.
    for (size_t k = 1; k < t.size(); ++k) {
        if (t[k].type != Tok::Ident || !t[k - 1].Is(":")) continue;
        const std::string& s = t[k].text;
        std::string repl;
        if (EqualNoCase(s, "SV_Position")) repl = "POSITION";
        if (EqualNoCase(s, "SV_Depth")) repl = "DEPTH";
        if (s.size() >= 9 && EqualNoCase(std::string_view(s).substr(0, 9), "SV_Target") &&
            std::all_of(s.begin() + 9, s.end(), [](char c) { return std::isdigit(uint8_t(c)); }))
            repl = "COLOR" + s.substr(9);
        // TEXCOORD0_centroid: the input interpolated at a point inside the primitive's part of the
        // pixel, which is its centre where pixels are not multisampled, as on this device.
        constexpr size_t Centroid = 9;  // "_centroid"
        if (s.size() > Centroid &&
            EqualNoCase(std::string_view(s).substr(s.size() - Centroid), "_centroid") &&
            std::isalpha(uint8_t(s[0])) &&
            std::all_of(s.begin(), s.end() - long(Centroid), [](char c) { return std::isalnum(uint8_t(c)); }))
            repl = s.substr(0, s.size() - Centroid);
        if (repl.empty()) continue;
        repl.resize(s.size(), ' ');
        out.replace(t[k].begin, repl.size(), repl);
    }
    size_t i = 0;
    while (t[i].type != Tok::End) {
        size_t start = i;
        while (t[i].type == Tok::Ident && IsModifier(t[i].text)) ++i;
        const Tok& k = t[i];
        if (k.type == Tok::Ident && IsTechnique(k.text)) {
            // The block after the name and the annotations, whose values may hold braces.
            size_t b = i;
            while (t[b].type != Tok::End && !t[b].Is("{")) b = t[b].Is("<") ? After(t, b) : b + 1;
            size_t e = Matching(t, b);
            Blank(out, t[start].begin, t[e].end);
            i = t[e].type == Tok::End ? e : e + 1;
            continue;
        }
        if (k.type == Tok::Ident &&
            (IsTextureType(k.text) || IsShaderType(k.text) || IsLaterStateObject(k.text))) {
            size_t e = DeclarationEnd(t, i);
            Blank(out, t[start].begin, t[e].end);
            if (IsTextureType(k.text)) KeepTextureObject(out, text, t, i, e);
            i = t[e].type == Tok::End ? e : e + 1;
            continue;
        }
        if (k.IsIdent("cbuffer")) {
            // The members of a constant buffer are globals of the effect, as the reference compiler
            // makes them for shader models 1 to 3: the compiler is given them without the block
            // around them, so that they share the stage's one uniform block with the other globals.
            size_t b = i;
            while (t[b].type != Tok::End && !t[b].Is("{") && !t[b].Is(";")) ++b;
            if (!t[b].Is("{")) {
                i = t[b].type == Tok::End ? b : b + 1;
                continue;
            }
            const size_t e = Matching(t, b);
            Blank(out, t[start].begin, t[b].end);
            if (t[e].type != Tok::End) Blank(out, t[e].begin, t[e].end);
            i = b + 1;
            continue;
        }
        if (t[i].Is("}")) {  // the end of a constant buffer's members
            ++i;
            continue;
        }
        if (k.IsIdent("struct") || k.IsIdent("tbuffer")) {
            size_t b = i;
            while (t[b].type != Tok::End && !t[b].Is("{") && !t[b].Is(";")) ++b;
            i = t[b].Is("{") ? Matching(t, b) : b;
            if (t[i].type != Tok::End) ++i;
            continue;
        }
        // A global declaration or a function: its end, blanking sampler_state initialisers and
        // register bindings on the way.
        bool seenAssign = false, seenCall = false;
        while (t[i].type != Tok::End) {
            if (t[i].Is(";")) {
                ++i;
                break;
            }
            if (t[i].Is("(")) {
                seenCall = true;
                i = After(t, i);
                continue;
            }
            // A sampler_state initialiser, or a list of them for a sampler array. The reference
            // compiler takes one without the ';' after its closing brace: the declaration then ends
            // there, and the ';' the compiler needs stands where the '=' was.
            const bool samplerList = t[i].Is("=") && t[i + 1].Is("{") && t[i + 2].IsIdent("sampler_state");
            if (t[i].Is("=") && (t[i + 1].IsIdent("sampler_state") || samplerList)) {
                const size_t assign = i;
                size_t b = i + 1;
                while (!samplerList && t[b].type != Tok::End && !t[b].Is("{")) ++b;
                size_t e = Matching(t, b);
                Blank(out, t[i].begin, t[e].end);
                if (t[e].type == Tok::End) {
                    i = e;
                    break;
                }
                i = e + 1;
                if (!t[i].Is(";") && !t[i].Is(",")) {
                    out[t[assign].begin] = ';';
                    break;
                }
                continue;
            }
            if (t[i].Is("=")) seenAssign = true;
            if (t[i].Is(":") && (t[i + 1].IsIdent("register") || t[i + 1].IsIdent("packoffset")) &&
                t[i + 2].Is("(")) {
                size_t e = Matching(t, i + 2);
                Blank(out, t[i].begin, t[e].end);
                i = t[e].type == Tok::End ? e : e + 1;
                continue;
            }
            if (t[i].Is("<") && !seenAssign && i > 0 && !t[i - 1].IsIdent("vector") &&
                !t[i - 1].IsIdent("matrix")) {
                // Annotations: the compiler does not take every value they may hold (arrays sized
                // by their values).
                const size_t e = Matching(t, i);
                Blank(out, t[i].begin, t[e].end);
                i = t[e].type == Tok::End ? e : e + 1;
                continue;
            }
            if (t[i].Is("{")) {
                // A function body ends the statement; an initialiser list does not.
                size_t e = Matching(t, i);
                // Another declarator after the states goes on with the declaration (sampler2D
                // a { ... }, b { ... };).
                bool more = false;
                if (!seenAssign && (IsLaterSampler(k.text) || (IsSamplerType(k.text) && !seenCall))) {
                    // SamplerState Name { Filter = ...; }, and sampler2D Name { Texture = <t>; } as
                    // the reference compiler took it: the compiler has no use for the states, and
                    // takes a declaration that ends where they begin.
                    Blank(out, t[i].begin, t[e].end);
                    more = t[e].type != Tok::End && t[e + 1].Is(",");
                    if (t[e].type != Tok::End && !t[e + 1].Is(";") && !more) out[t[i].begin] = ';';
                }
                i = t[e].type == Tok::End ? e : e + 1;
                if (!seenAssign && !more) break;
                continue;
            }
            ++i;
        }
        if (i == start) ++i;
    }
    return out;
}

namespace {

// For each '(' and '[' the index of the token that closes it (the end token when none does), as
// Matching finds it, for every token at once.
std::vector<size_t> Closers(const std::vector<Tok>& t) {
    std::vector<size_t> close(t.size(), t.size() - 1), parens, brackets;
    for (size_t k = 0; k < t.size(); ++k) {
        if (t[k].Is("(")) parens.push_back(k);
        if (t[k].Is("[")) brackets.push_back(k);
        std::vector<size_t>* open = t[k].Is(")") ? &parens : t[k].Is("]") ? &brackets : nullptr;
        if (open && !open->empty()) {
            close[open->back()] = k;
            open->pop_back();
        }
    }
    return close;
}

// The end of the unary expression that starts at token `j` (a cast's operand): prefix operators,
// casts, a name, call, number or parenthesised expression, then members, indices, ++ and --.
// The token after it, or `j` itself when there is none.
size_t OperandEnd(const std::vector<Tok>& t, const std::vector<size_t>& close, size_t j, int depth = 0) {
    const size_t start = j;
    const size_t end = t.size() - 1;
    auto after = [&](size_t k) { return close[k] == end ? end : close[k] + 1; };
    while (t[j].Is("-") || t[j].Is("+") || t[j].Is("!") || t[j].Is("~")) ++j;
    TypeInfo ti;
    if (t[j].Is("(")) {
        if (close[j] == end) return start;
        const bool cast =
            t[j + 1].type == Tok::Ident && NumericTypeName(t[j + 1].text, &ti) && close[j] == j + 2;
        if (cast) {
            if (depth > 16) return start;
            const size_t e = OperandEnd(t, close, j + 3, depth + 1);
            return e == j + 3 ? start : e;
        }
        j = close[j] + 1;
    } else if (t[j].type == Tok::Ident) {
        ++j;
        if (t[j].Is("(")) j = after(j);
    } else if (t[j].type == Tok::Number) {
        ++j;
    } else {
        return start;
    }
    for (;;) {
        if (t[j].Is(".") && t[j + 1].type == Tok::Ident) {
            j += 2;
        } else if (t[j].Is("[")) {
            j = after(j);
        } else if (t[j].Is("++") || t[j].Is("--")) {
            ++j;
        } else {
            return j;
        }
    }
}

}  // namespace

std::string CompilerText(std::string_view text, const std::vector<TextEdit>& parsed,
                         const std::map<size_t, uint32_t>& castSizes) {
    std::string out = BlankForCompiler(text);
    Lexer lex(out, true);
    std::vector<Tok> t;
    lex.Run(&t);
    // (T[n])v, the cast of a vector to an array, becomes the list of its components that the
    // compiler takes as the initialiser of an array: { (T)(v)[0], ... }, on the line of the cast
    // (the line feeds of the operand after it).
    std::vector<TextEdit> edits = parsed;
    const std::vector<size_t> close = Closers(t);
    for (size_t k = 0; k + 6 < t.size(); ++k) {
        TypeInfo ti;
        if (!t[k].Is("(") || t[k + 1].type != Tok::Ident || !NumericTypeName(t[k + 1].text, &ti) ||
            ti.rows != 1 || !t[k + 2].Is("["))
            continue;
        // The size: a number, or one the parse found for the constants written there.
        const auto known = castSizes.find(t[k + 2].begin);
        const size_t sizeEnd = known != castSizes.end() ? close[k + 2] : k + 4;
        const double n = known != castSizes.end() ? known->second : t[k + 3].number;
        if ((known == castSizes.end() && (t[k + 3].type != Tok::Number || !t[k + 4].Is("]"))) ||
            sizeEnd + 2 >= t.size() || !t[sizeEnd + 1].Is(")"))
            continue;
        if (n != std::floor(n) || n < 1 || n * ti.columns > 4) continue;
        const size_t operandAt = sizeEnd + 2;
        const size_t end = OperandEnd(t, close, operandAt);
        if (end == operandAt) continue;
        std::string operand;
        for (size_t q = operandAt; q < end; ++q) operand += (q > operandAt ? " " : "") + t[q].text;
        std::string list = "{";
        const std::string element = t[k + 1].text;
        std::string scalar = element;
        if (ti.cls == PcVector) scalar.pop_back();  // "float2": "float"
        for (uint32_t e = 0; e < uint32_t(n); ++e) {
            std::string parts;
            for (uint32_t c = 0; c < ti.columns; ++c)
                parts += std::string(c ? ", " : "") + "(" + scalar + ")((" + operand + ")[" +
                         std::to_string(e * ti.columns + c) + "])";
            list += std::string(e ? ", " : "") + (ti.cls == PcVector ? element + "(" + parts + ")" : parts);
        }
        list += "}";
        list.append(
            size_t(std::count(out.begin() + long(t[k].begin), out.begin() + long(t[end - 1].end), '\n')),
            '\n');
        edits.push_back({t[k].begin, t[end - 1].end, std::move(list)});
        k = end - 1;
    }
    // In order, each within the text and after the one before it.
    std::sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) {
        return a.from < b.from || (a.from == b.from && a.to < b.to);
    });
    std::string result;
    size_t at = 0;
    for (const TextEdit& e : edits) {
        if (e.from < at || e.to < e.from || e.to > out.size()) continue;
        result.append(out, at, e.from - at);
        result += e.text;
        at = e.to;
    }
    result.append(out, at, std::string::npos);
    return result;
}

// ============================================================================================
// Parsing
// ============================================================================================
namespace {

ParameterType ScalarType(const std::string& b) {
    if (b == "int" || b == "uint" || b == "dword" || b == "min16int") return PtInt;
    if (b == "bool") return PtBool;
    return PtFloat;
}

}  // namespace

bool NumericTypeName(const std::string& s, TypeInfo* ti) {
    if (s == "vector" || s == "matrix") {
        *ti = TypeInfo{};
        ti->cls = s == "vector" ? PcVector : PcMatrixColumns;
        ti->rows = s == "vector" ? 1 : 4;
        ti->columns = 4;
        return true;
    }
    static const char* const bases[] = {"float", "half",  "double",     "int",        "uint",    "bool",
                                        "dword", "fixed", "min16float", "min10float", "min16int"};
    for (const char* b : bases) {
        size_t n = std::strlen(b);
        if (s.compare(0, n, b) != 0) continue;
        std::string rest = s.substr(n);
        uint32_t r = 1, c = 1;
        if (rest.empty()) {
        } else if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
            c = uint32_t(rest[0] - '0');
        } else if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' &&
                   rest[2] <= '4') {
            r = uint32_t(rest[0] - '0');
            c = uint32_t(rest[2] - '0');
        } else {
            continue;
        }
        *ti = TypeInfo{};
        ti->type = ScalarType(b);
        ti->rows = r;
        ti->columns = c;
        ti->cls = rest.empty() ? PcScalar : rest.size() == 1 ? PcVector : PcMatrixColumns;
        return true;
    }
    return false;
}

namespace {

struct ParseFail {};

class Parser {
  public:
    Parser(std::string_view text, std::vector<Tok>& t, std::vector<std::string>& names, SourceFiles& f,
           EffectSource* o)
        : text(text), t(t), names(names), files(f), out(o) {}

    std::string error;
    std::vector<TextEdit> edits;  // of the compiler's text

    bool Run() {
        try {
            while (Peek().type != Tok::End) Top();
            const std::vector<ArrayCast> casts = ArrayCasts();
            VectorCastSizes(casts);
            StructArrayCasts(casts);
            LocalLists();
            FlattenArrays();
            UniformConstantReads();
            // The Direct3D 9 runtime creates no effect of the later runtimes' techniques alone:
            // such a file is not one of its effects.
            if (out->techniques.empty() && laterTechnique)
                Fail(*laterTechnique, "'" + laterTechnique->text +
                                          "': a technique of Direct3D 10 or 11, and the effect has none of "
                                          "Direct3D 9");
        } catch (ParseFail&) {
            return false;
        }
        return true;
    }

  private:
    std::string_view text;  // what the tokens were read from
    std::vector<Tok>& t;
    std::vector<std::string>& names;
    SourceFiles& files;
    EffectSource* out;
    size_t i = 0;
    bool rowMajorDefault = false;
    std::map<std::string, TypeInfo> typedefs;
    int depth = 0;
    uint32_t anonymousStructs = 0;
    const Tok* laterTechnique = nullptr;  // the first technique10 or technique11

    // What a value of each struct (its first definition, as the runtime reads it) takes: its
    // components and the members its description holds, nested ones included; both held at
    // MaxDeclaredComponents + 1, past which any value is too large.
    struct ValueSize {
        uint64_t components = 0, members = 0;
    };
    std::map<std::string, ValueSize> structSizes;
    uint64_t declared = 0;  // MaxDeclaredComponents' count of the declarations so far

    ValueSize SizeOf(const TypeInfo& type, uint32_t elements) const {
        ValueSize v;
        if (type.cls <= PcMatrixColumns) {
            v.components = uint64_t(type.rows) * type.columns;
        } else if (type.cls == PcStruct) {
            auto s = structSizes.find(type.structName);
            if (s != structSizes.end()) v = s->second;
        }
        v.components = std::min(v.components * std::max(1u, elements), MaxDeclaredComponents + 1);
        return v;
    }
    // Counts a declaration of `type` named by token `at`; one that takes the effect past
    // MaxDeclaredComponents is refused there.
    void Declare(const Tok& at, const TypeInfo& type, uint32_t elements) {
        const ValueSize v = SizeOf(type, elements);
        declared += v.components + v.members * StructMemberCost;
        if (declared > MaxDeclaredComponents)
            Fail(at, "'" + at.text + "' is too large: the effect's values take more than 1 MiB");
    }

    // Constants an array size or an initial value may name: const globals (static or not) whose
    // value is known here.
    struct Constant {
        std::vector<double> value;
        uint32_t per = 1;
    };
    struct Constants : ValueScope {
        std::map<std::string, Constant> named;
        bool Name(const std::string& name, NameUse, std::vector<double>* out, uint32_t* per) const override {
            auto it = named.find(name);
            if (it == named.end()) return false;
            *out = it->second.value;
            *per = it->second.per;
            return true;
        }
        const std::vector<double>* Stored(const std::string& name, NameUse, uint32_t* per) const override {
            auto it = named.find(name);
            if (it == named.end()) return nullptr;
            *per = it->second.per;
            return &it->second.value;
        }
    } constants;
    bool Evaluate(const Expr& e, std::vector<double>* out) const {
        return EvaluateExpr(e, constants, nullptr, out);
    }
    // An initial value keeps the numbers its declaration holds (at least one: a single number
    // fills every component), and its evaluation takes no more, however long its list.
    bool EvaluateInitial(const Expr& e, const TypeInfo& type, uint32_t elements,
                         std::vector<double>* out) const {
        return EvaluatePrefix(e, constants, size_t(std::max<uint64_t>(1, SizeOf(type, elements).components)),
                              out);
    }

    // Whether a name stands for something declared before it (or a type, or true and false).
    bool Declared(const std::string& n) const {
        TypeInfo ti;
        if (n == "true" || n == "false" || n == "TRUE" || n == "FALSE" || constants.named.count(n) ||
            typedefs.count(n) || NumericTypeName(n, &ti))
            return true;
        auto named = [&](const auto& list) {
            return std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.name == n; });
        };
        return named(out->params) || named(out->statics) || named(out->structs) || named(out->functions);
    }

    const Tok& Peek(size_t k = 0) const { return t[std::min(i + k, t.size() - 1)]; }
    const Tok& Take() {
        const Tok& k = t[i];
        if (k.type != Tok::End) ++i;
        return k;
    }
    SrcPos Pos(const Tok& k) const {
        SrcPos p;
        p.file = k.file < names.size() && !names[k.file].empty() ? names[k.file] : files.mainName;
        p.line = k.line;
        p.col = k.col;
        return p;
    }
    [[noreturn]] void Fail(const Tok& k, const std::string& message, int code = 3000) {
        error = ErrorLine(Pos(k), code, message);
        throw ParseFail{};
    }
    [[noreturn]] void Unexpected(const Tok& k) {
        Fail(k, k.type == Tok::End ? std::string("syntax error: unexpected end of file")
                                   : "syntax error: unexpected token '" + k.text + "'");
    }
    void Expect(const char* p) {
        if (!Peek().Is(p)) Unexpected(Peek());
        Take();
    }
    std::string Ident() {
        if (Peek().type != Tok::Ident) Unexpected(Peek());
        return Take().text;
    }
    void Enter() {
        if (++depth > MaxDepth) Fail(Peek(), "nesting too deep");
    }
    void SkipBlock() {  // at '{', '(' or '['
        size_t e = Matching(t, i);
        if (t[e].type == Tok::End) Unexpected(t[e]);
        i = e + 1;
    }
    void Pragmas() {
        while (Peek().type == Tok::Punct && Peek().text.size() > 1 && Peek().text[0] == '#') {
            rowMajorDefault = Peek().text == "#pack_row";
            Take();
        }
    }

    // ---- Rewrites of the compiler's text ----
    // Bytes [from, to) of the text replaced by `with` and the line feeds they held.
    void AddEdit(size_t from, size_t to, std::string with) {
        with.append(size_t(std::count(text.begin() + long(from), text.begin() + long(to), '\n')), '\n');
        edits.push_back({from, to, std::move(with)});
    }
    // Tokens [from, to) as written, on one line.
    std::string Written(size_t from, size_t to) const {
        std::string w(text.substr(t[from].begin, t[to - 1].end - t[from].begin));
        std::replace(w.begin(), w.end(), '\n', ' ');
        std::replace(w.begin(), w.end(), '\r', ' ');
        return w;
    }
    // The compiler's name of a scalar, vector or matrix type: "float", "int3", "float4x4".
    static std::string NumericName(const TypeInfo& type) {
        std::string n = type.type == PtInt ? "int" : type.type == PtBool ? "bool" : "float";
        if (type.cls == PcVector) return n + std::to_string(type.columns);
        if (type.cls == PcMatrixRows || type.cls == PcMatrixColumns)
            return n + std::to_string(type.rows) + "x" + std::to_string(type.columns);
        return n;
    }
    // The scalars, vectors and matrices a value of `type` holds in order (`count` of them for an
    // array), with the braces the compiler's list puts around each array and struct: ShapeOpen and
    // &ShapeClose. False for a type that holds no components (an object) or one nested too deep.
    static constexpr const TypeInfo* ShapeOpen = nullptr;
    static inline const TypeInfo ShapeClose{};
    bool Shape(const TypeInfo& type, uint32_t count, int nested, std::vector<const TypeInfo*>* shape) const {
        if (shape->size() > MaxCastComponents || nested > 16) return false;
        if (count) shape->push_back(ShapeOpen);
        for (uint32_t e = 0; e < std::max(1u, count); ++e) {
            if (type.cls <= PcMatrixColumns) {
                shape->push_back(&type);
                continue;
            }
            const StructDecl* sd = type.cls == PcStruct ? FindStruct(type.structName) : nullptr;
            if (!sd) return false;
            shape->push_back(ShapeOpen);
            for (const StructMember& m : sd->members)
                if (!Shape(m.type, m.elements, nested + 1, shape)) return false;
            shape->push_back(&ShapeClose);
        }
        if (count) shape->push_back(&ShapeClose);
        return true;
    }
    // A declaration of scalars, vectors or matrices (an array: sizes `dims`, several for an array of
    // arrays), or of a struct (or an array of them), whose initial value, the { } list of tokens
    // [value, end), gives its components in order, as the reference compiler takes them whatever
    // braces group them: { 1, 0, 0, 1, 0, 1, 0, 1 } or { {1, 0, 0, 1}, 0, 1, 0, 1 } for float4
    // v[2], sixteen numbers for float d[4][4], eight for struct { float4 c[2]; }. The compiler takes
    // a list only in the declaration's shape, and is given that: each scalar, vector or matrix made
    // with its type's constructor, in braces for each size but the last and for each struct
    // ({ float4(1, 0, 0, 1), ... }, { { 1, 2, 3, 4 }, ... }, { { float4(...), float4(...) } }). A
    // list of an array already in that shape, or one whose values' sizes are not known here, is left
    // as written.
    void FlatList(const TypeInfo& type, const std::vector<uint32_t>& dims, size_t value, size_t end) {
        const bool numeric = type.cls <= PcMatrixColumns;
        if ((numeric ? dims.empty() : type.cls != PcStruct) || !t[value].Is("{") ||
            Matching(t, value) + 1 != end)
            return;
        std::vector<const TypeInfo*> shape;  // see Shape
        const uint64_t per = numeric ? uint64_t(type.rows) * type.columns : SizeOf(type, 0).components;
        uint64_t elements = 1;  // with a first size of 0 (float w[] = ...), of the others
        for (size_t d = !dims.empty() && !dims[0] ? 1 : 0; d < dims.size(); ++d) elements *= dims[d];
        const uint64_t most = dims.empty() || dims[0] ? elements * per : MaxCastComponents;
        if (per == 0 || elements * per > MaxCastComponents) return;
        // The values, braces taken away: their tokens and components.
        struct Value {
            size_t from, to;
            uint64_t components;
            std::vector<double> numbers;  // when known here
        };
        std::vector<Value> values;
        bool shaped = numeric && dims.size() == 1;  // one value of the element's size for each element
        uint64_t total = 0;
        std::vector<size_t> closes{end - 1};  // of the lists the values are in
        std::vector<size_t> at{value + 1};
        while (!closes.empty()) {
            size_t& k = at.back();
            const size_t close = closes.back();
            if (k >= close) {
                closes.pop_back();
                at.pop_back();
                if (!at.empty()) at.back() = close + 1 + (t[close + 1].Is(",") ? 1 : 0);
                continue;
            }
            size_t e = k;
            while (e < close && !t[e].Is(","))
                e = t[e].Is("{") || t[e].Is("(") || t[e].Is("[") ? After(t, e) : e + 1;
            if (t[k].Is("{") && Matching(t, k) + 1 == e) {  // a list within the list
                if (closes.size() >= 16) return;
                shaped = false;
                closes.push_back(e - 1);
                at.push_back(k + 1);
                continue;
            }
            Value v{k, e, 0, {}};
            if (!Components(k, e, &v.components, &v.numbers)) return;
            shaped &= v.components == per;
            total += v.components;
            if (total > most) return;
            values.push_back(std::move(v));
            k = e < close ? e + 1 : e;
        }
        std::vector<uint32_t> sizes = dims;
        uint64_t all = elements * per;
        if (!sizes.empty() && !sizes[0]) {  // as many elements of the first size as the values fill
            if (total == 0 || total % all) return;
            sizes[0] = uint32_t(total / all);
            all = total;
        }
        if (shaped || total != all) return;
        // The declaration's shape: the braces of its sizes, then those of its elements.
        if (sizes.empty()) {
            if (!Shape(type, 0, 0, &shape)) return;
        } else {
            uint64_t span = 1;
            for (size_t d = 1; d < sizes.size(); ++d) span *= sizes[d];
            for (uint64_t e = 0; e < span * sizes[0]; ++e) {
                uint64_t group = 1;
                for (size_t d = sizes.size(); d-- > 0;) {
                    group *= sizes[d];
                    if (e % group == 0) shape.push_back(ShapeOpen);
                }
                if (!Shape(type, 0, 0, &shape)) return;
                group = 1;
                for (size_t d = sizes.size(); d-- > 0;) {
                    group *= sizes[d];
                    if ((e + 1) % group == 0) shape.push_back(&ShapeClose);
                }
            }
        }
        // Each scalar, vector or matrix of the shape from the values in order: a value that fits in
        // what is left of it as written, one across it by its numbers.
        std::string list;
        size_t next = 0, used = 0;  // the value, and the components of it taken
        bool first = true;          // nothing in the list being written yet
        for (const TypeInfo* s : shape) {
            if (s == &ShapeClose) {
                list += " }";
                first = false;
                continue;
            }
            list += first ? "" : ", ";
            first = s == ShapeOpen;
            if (s == ShapeOpen) {
                list += "{ ";
                continue;
            }
            const uint64_t size = uint64_t(s->rows) * s->columns;
            std::string element;
            for (uint64_t filled = 0; filled < size;) {
                if (next >= values.size()) return;
                const Value& v = values[next];
                std::string part;
                uint64_t took = 0;
                if (used == 0 && v.components <= size - filled) {
                    part = Written(v.from, v.to);
                    took = v.components;
                } else if (v.numbers.size() == v.components) {
                    took = std::min(v.components - used, size - filled);
                    for (uint64_t q = 0; q < took; ++q)
                        part += (q ? ", " : "") + NumberText(v.numbers[used + q]);
                } else {
                    return;
                }
                element += (element.empty() ? "" : ", ") + part;
                filled += took;
                used += took;
                if (used == v.components) ++next, used = 0;
            }
            list += size > 1 ? NumericName(*s) + "(" + element + ")" : element;
        }
        AddEdit(t[value].begin, t[end - 1].end, list);
    }
    // The functions' bodies and the techniques: tokens [from, to) of each, in order.
    std::vector<std::pair<size_t, size_t>> bodies, techniques;
    static bool Within(const std::vector<std::pair<size_t, size_t>>& ranges, size_t k) {
        const auto next = std::upper_bound(ranges.begin(), ranges.end(), std::pair{k, SIZE_MAX});
        return next != ranges.begin() && k < std::prev(next)->second;
    }
    // The lists that initialise the arrays that function bodies declare (float d[4][4] = { ... }),
    // as FlatList takes those of global arrays.
    void LocalLists() {
        const size_t saved = i;
        for (const auto& [from, to] : bodies)
            for (size_t k = from + 1; k + 3 < to; ++k) {
                TypeInfo type;
                const auto alias = typedefs.find(t[k].text);
                if (alias != typedefs.end()) type = alias->second;
                if (t[k].type != Tok::Ident || t[k - 1].Is(".") || t[k + 1].type != Tok::Ident ||
                    !(alias != typedefs.end() || NumericTypeName(t[k].text, &type) || FindStruct(t[k].text)))
                    continue;
                if (alias == typedefs.end() && FindStruct(t[k].text))
                    type = {PcStruct, PtVoid, 1, 1, t[k].text};
                // A struct's list may fill one struct, other lists fill arrays.
                auto declares = [&](size_t name) {
                    return t[name].type == Tok::Ident &&
                           (t[name + 1].Is("[") || (type.cls == PcStruct && t[name + 1].Is("=")));
                };
                // Each declarator: a name, its sizes and a list (float a[2][2] = { ... }, b[4] = { ... }).
                for (size_t name = k + 1; declares(name);) {
                    i = name + 1;
                    bool unsized = false;
                    std::vector<uint32_t> dims;
                    if ((Peek().Is("[") && !Attempt([&] { ArraySize(&unsized, &dims); })) ||
                        !Peek().Is("=") || !Peek(1).Is("{"))
                        break;
                    if (unsized) dims[0] = 0;
                    const size_t value = i + 1, end = After(t, value);
                    if (dims.size() > 1 && !unsized) {
                        // Its scope: to the brace that closes its block.
                        size_t scope = end;
                        for (int d = 0; scope < to; ++scope) {
                            if (t[scope].Is("{")) ++d;
                            if (t[scope].Is("}") && --d < 0) break;
                        }
                        nested.push_back(
                            {t[name].text, type, dims, name + 1, value - 1, value, end, scope, false});
                    } else {
                        FlatList(type, dims, value, end);
                    }
                    k = end - 1;
                    if (!t[end].Is(",")) break;
                    name = end + 1;
                }
            }
        i = saved;
    }
    // Arrays of arrays that statics and locals declare with a list for their initial value.
    struct Nested {
        std::string name;
        TypeInfo type;
        std::vector<uint32_t> dims;
        size_t sizes, sizesEnd;  // the tokens of its sizes ([4][4])
        size_t value, end;       // and of its list
        size_t scopeEnd;         // the token its scope ends at
        bool global;
    };
    std::vector<Nested> nested;
    // The shader's translation takes no constant array of arrays, so these are given to the compiler
    // as arrays of one size, their elements in order, and each read of an element, d[i][j], as the
    // read of d[(i) * 4 + (j)]. An array read otherwise (a row d[i], the whole array, or a global's
    // element outside the functions) keeps its sizes, its list shaped as they are (FlatList).
    void FlattenArrays() {
        for (const Nested& a : nested) {
            std::vector<size_t> uses;  // the name's tokens
            bool elements = true;
            for (size_t q = a.end; q < a.scopeEnd && elements; ++q) {
                if (t[q].type != Tok::Ident || t[q].text != a.name || t[q - 1].Is(".")) continue;
                size_t groups = 0;
                for (size_t p = q + 1; t[p].Is("[") && t[Matching(t, p)].type != Tok::End; p = After(t, p))
                    ++groups;
                if (a.global && Within(techniques, q)) continue;  // the compiler is not given those
                elements = groups == a.dims.size() && (!a.global || Within(bodies, q));
                uses.push_back(q);
            }
            uint64_t all = 1;
            for (uint32_t d : a.dims) all *= d;
            if (!elements || all > MaxCastComponents) {
                FlatList(a.type, a.dims, a.value, a.end);
                continue;
            }
            AddEdit(t[a.sizes].begin, t[a.sizesEnd - 1].end, "[" + std::to_string(all) + "]");
            FlatList(a.type, {uint32_t(all)}, a.value, a.end);
            const size_t n = a.dims.size();
            for (size_t q : uses) {
                size_t open = q + 1;
                AddEdit(t[open].begin, t[open].end, "[" + std::string(n, '('));
                for (size_t g = 1; g < n; ++g) {
                    const size_t close = Matching(t, open);
                    AddEdit(t[close].begin, t[close + 1].end,
                            std::string(g > 1 ? "))" : ")") + " * " + std::to_string(a.dims[g]) + " + (");
                    open = close + 1;
                }
                const size_t close = Matching(t, open);
                AddEdit(t[close].begin, t[close].end, "))]");
            }
        }
    }
    // The components of the value in tokens [from, to) (and its numbers, when it is a constant):
    // false when they are not known here.
    bool Components(size_t from, size_t to, uint64_t* components, std::vector<double>* numbers) {
        const size_t saved = i;
        i = from;
        Expr e;
        const bool parsed = Attempt([&] { e = Expression(); }) && i == to;
        i = saved;
        if (!parsed) return false;
        if (Evaluate(e, numbers)) {
            *components = numbers->size();
            return *components > 0;
        }
        numbers->clear();
        TypeInfo ti;
        const ParamDecl* d = e.kind == Expr::Ident ? Global(e.text) : nullptr;
        if (d && !d->elements && d->type.cls <= PcMatrixColumns)
            ti = d->type;
        else if (!((e.kind == Expr::List || e.kind == Expr::Cast) && NumericTypeName(e.text, &ti)) ||
                 (e.kind == Expr::Cast && e.number > 0))
            return false;
        *components = uint64_t(ti.rows) * ti.columns;
        return true;
    }
    static std::string NumberText(double n) {
        char buf[40];
        std::snprintf(buf, sizeof(buf), "%.9g", n);
        return n < 0 ? "(" + std::string(buf) + ")" : buf;
    }
    // The casts to array types, (T[n])v with T a scalar, vector or struct type: for each the '[' of
    // its size and the number the size is, a number or an expression of the constants the text
    // declares ((CL[N])p after static const int N = 2), which the casts' rewrites need as numbers.
    struct ArrayCast {
        size_t open, close;  // the tokens of the type's '[' and ']'
        uint32_t size;
    };
    std::vector<ArrayCast> ArrayCasts() {
        std::vector<ArrayCast> casts;
        const std::vector<size_t> close = Closers(t);
        TypeInfo ti;
        for (size_t k = 0; k + 4 < t.size(); ++k) {
            const size_t c = close[k + 2];
            if (!t[k].Is("(") || t[k + 1].type != Tok::Ident || !t[k + 2].Is("[") || c == t.size() - 1 ||
                !t[c + 1].Is(")") || c - k > MaxSizeTokens ||
                !(NumericTypeName(t[k + 1].text, &ti) || FindStruct(t[k + 1].text)))
                continue;
            const size_t saved = i;
            i = k + 3;
            Expr e;
            const bool parsed = Attempt([&] { e = Expression(); }) && i == c;
            i = saved;
            std::vector<double> v;
            if (parsed && Evaluate(e, &v) && v.size() == 1 && v[0] >= 1 && v[0] <= MaxCastComponents &&
                v[0] == std::floor(v[0]))
                casts.push_back({k + 2, c, uint32_t(v[0])});
        }
        return casts;
    }
    static constexpr size_t MaxSizeTokens = 64;  // an array size is short
    // The sizes of the casts of scalars and vectors to arrays that the text gives by its constants,
    // for CompilerText, which rewrites those casts.
    void VectorCastSizes(const std::vector<ArrayCast>& casts) {
        for (const ArrayCast& c : casts)
            if (c.close != c.open + 2 || t[c.open + 1].type != Tok::Number)
                files.compilerCastSizes[t[c.open].begin] = c.size;
    }
    // (S[n])a, a global array cast to an array of structs, becomes for the compiler the list that
    // fills the structs' members with the array's components in order, component by component as
    // the reference compiler fills them (struct CL { float3 a; float3 b; } from float4 p[3]:
    // { { float3(p[0].x, p[0].y, p[0].z), float3(p[0].w, p[1].x, p[1].y) }, ... }). As with the
    // cast of a vector to an array, only an array's initial value takes such a list.
    void StructArrayCasts(const std::vector<ArrayCast>& casts) {
        for (const ArrayCast& c : casts) {
            const size_t k = c.open - 2, name = c.close + 2;
            if (t[name].type != Tok::Ident || t[name + 1].Is("[") || t[name + 1].Is(".") ||
                t[name + 1].Is("("))
                continue;
            const StructDecl* sd = FindStruct(t[k + 1].text);
            const ParamDecl* from = Global(t[name].text);
            if (!sd || !from || from->type.cls > PcMatrixColumns || !from->elements) continue;
            const uint64_t need =
                uint64_t(c.size) * SizeOf(TypeInfo{PcStruct, PtVoid, 1, 1, sd->name}, 0).components;
            const uint32_t per = from->type.rows * from->type.columns;
            if (need == 0 || need > MaxCastComponents || need > uint64_t(from->elements) * per) continue;
            uint64_t at = 0;
            std::string list = "{";
            bool ok = true;
            for (uint32_t e = 0; e < c.size && ok; ++e)
                list += std::string(e ? ", " : " ") + StructValue(*sd, *from, &at, 0, &ok);
            if (ok) AddEdit(t[k].begin, t[name].end, list + " }");
        }
    }
    static constexpr uint64_t MaxCastComponents = 1u << 14;

    // Non-static const scalars with a literal initial value, which the compiler is given as
    // uniforms: the token that declares each, by name.
    std::map<std::string, size_t> uniformConstants;
    // Whether a token names a type that a declaration or a cast may begin with.
    bool IsDeclarationType(const Tok& k) const {
        return IsTypeName(k) ||
               (k.type == Tok::Ident && (IsSamplerType(k.text) || IsTextureType(k.text) ||
                                         EqualNoCase(k.text, "vector") || EqualNoCase(k.text, "matrix")));
    }
    // The reads of those uniforms where the compiler's text needs a constant are made their initial
    // values, as the reference compiler took them there: the sizes of arrays that declarations and
    // casts give, of vector<> and matrix<>, case labels, the initial values of static constants, and
    // the bounds of the loops that the shader's sampler arrays are indexed in, which are unrolled.
    // Elsewhere the shader reads the uniform, which the program sets.
    void UniformConstantReads() {
        if (uniformConstants.empty()) return;
        const size_t none = t.size();
        // For each ')', ']' and '}', the token that opens it; for each token, the first token of the
        // statement it is in (none within ( ) and [ ]).
        std::vector<size_t> opener(t.size(), none), start(t.size(), none);
        std::vector<size_t> open, starts{0};
        for (size_t k = 0; k < t.size(); ++k) {
            start[k] = starts.back();
            const bool closes = t[k].Is(")") || t[k].Is("]") || t[k].Is("}");
            if (t[k].Is(";") && starts.back() != none) {
                starts.back() = k + 1;
            } else if (t[k].Is("{") || t[k].Is("(") || t[k].Is("[")) {
                open.push_back(k);
                starts.push_back(t[k].Is("{") ? k + 1 : none);
            } else if (closes && !open.empty()) {
                opener[k] = open.back();
                open.pop_back();
                starts.pop_back();
                // A block ends its statement; an initialiser list ({ 1, 2 } after '=' or ',') does not.
                const size_t o = opener[k];
                const bool list = o > 0 && (t[o - 1].Is("=") || t[o - 1].Is(",") || t[o - 1].Is("{"));
                if (t[k].Is("}") && !list && starts.back() != none) starts.back() = k + 1;
            }
        }
        // Whether the '[' at `k` gives the size of an array that a declaration or a cast makes:
        // after a type (a cast, float[N]), a declared name after its type, or a declared name after
        // a ',' of a declaration (float a, b[N]), each possibly after other sizes.
        auto declares = [&](size_t k) {
            size_t p = k - 1;
            while (p > 0 && t[p].Is("]") && opener[p] != none && opener[p] > 0) p = opener[p] - 1;
            if (IsDeclarationType(t[p])) return true;
            if (t[p].type != Tok::Ident || p == 0) return false;
            const Tok& before = t[p - 1];
            if (IsDeclarationType(before)) return true;
            if (before.Is(">"))  // vector<float, 3> a[N]
                for (size_t q = p - 1; q > 1 && q + 8 > p; --q)
                    if (t[q].Is("<"))
                        return EqualNoCase(t[q - 1].text, "vector") || EqualNoCase(t[q - 1].text, "matrix");
            if (!before.Is(",") || start[p - 1] == none) return false;
            size_t s = start[p - 1];
            while (s < p && t[s].type == Tok::Ident && IsModifier(t[s].text)) ++s;
            return s + 1 < p && IsDeclarationType(t[s]) && (t[s + 1].type == Tok::Ident || t[s + 1].Is("<"));
        };
        std::set<std::string> samplerArrays;
        for (const ParamDecl& d : out->params)
            if (d.elements && d.type.cls == PcObject && d.type.type >= PtSampler &&
                d.type.type <= PtSamplerCube)
                samplerArrays.insert(d.name);
        std::vector<bool> constant(t.size(), false);
        auto mark = [&](size_t from, size_t to) {
            for (size_t q = from; q < to && q < t.size(); ++q) constant[q] = true;
        };
        for (size_t k = 1; k < t.size(); ++k) {
            const Tok& w = t[k];
            if (w.Is("[") && declares(k)) {
                mark(k + 1, Matching(t, k));
            } else if (w.type == Tok::Ident &&
                       (EqualNoCase(w.text, "vector") || EqualNoCase(w.text, "matrix")) && t[k + 1].Is("<")) {
                size_t e = k + 1;
                while (t[e].type != Tok::End && !t[e].Is(">") && !t[e].Is(";")) ++e;
                mark(k + 2, e);
            } else if (w.IsIdent("case")) {
                size_t e = k + 1;
                while (t[e].type != Tok::End && !t[e].Is(":") && !t[e].Is(";")) ++e;
                mark(k + 1, e);
            } else if (w.IsIdent("for") && t[k + 1].Is("(")) {
                // The body: to its ';', or the brace that closes its last block (but before an else).
                // An unclosed header runs to the end token: no body follows it.
                const size_t header = Matching(t, k + 1), body = After(t, k + 1);
                size_t end = body;
                for (int d = 0; t[end].type != Tok::End; ++end) {
                    if (t[end].Is("{") || t[end].Is("(") || t[end].Is("[")) ++d;
                    if ((t[end].Is("}") || t[end].Is(")") || t[end].Is("]")) && --d <= 0 &&
                        (d < 0 || (t[end].Is("}") && !t[end + 1].IsIdent("else"))))
                        break;
                    if (d == 0 && t[end].Is(";") && !t[end + 1].IsIdent("else")) break;
                }
                for (size_t q = body; q + 1 < end; ++q)
                    if (t[q].type == Tok::Ident && t[q + 1].Is("[") && samplerArrays.count(t[q].text)) {
                        mark(k + 2, header);
                        break;
                    }
            } else if (start[k] == k && w.type == Tok::Ident && IsModifier(w.text)) {
                // static const ...: to the end of the declaration.
                bool isStatic = false, isConst = false;
                size_t e = k;
                for (; t[e].type == Tok::Ident && IsModifier(t[e].text); ++e)
                    isStatic |= t[e].text == "static", isConst |= t[e].text == "const";
                if (!isStatic || !isConst) continue;
                while (t[e].type != Tok::End && !(t[e].Is(";") && start[e] == k)) ++e;
                mark(k, e);
                k = e;
            }
        }
        for (size_t q = 1; q + 1 < t.size(); ++q) {
            if (!constant[q] || t[q].type != Tok::Ident || t[q - 1].Is(".") || t[q + 1].Is("(")) continue;
            auto it = uniformConstants.find(t[q].text);
            if (it == uniformConstants.end() || it->second >= q) continue;
            AddEdit(t[q].begin, t[q].end, ConstantText(t[it->second]));
        }
    }
    // A scalar constant's value as the compiler reads it: 4, true, 0.5 or (-2).
    std::string ConstantText(const Tok& name) const {
        const ParamDecl* d = Global(name.text);
        const auto c = constants.named.find(name.text);
        const double v = c == constants.named.end() || c->second.value.empty() ? 0 : c->second.value[0];
        std::string s;
        if (d && d->type.type == PtBool) return v != 0 ? "true" : "false";
        if (d && d->type.type == PtInt) {
            s = std::to_string(static_cast<long long>(std::clamp(v, -2147483648.0, 2147483647.0)));
        } else {
            char buf[40];
            std::snprintf(buf, sizeof(buf), "%.9g", v);
            s = buf;
            if (s.find_first_of(".eni") == std::string::npos) s += ".0";
        }
        return v < 0 ? "(" + s + ")" : s;
    }
    const StructDecl* FindStruct(const std::string& name) const {
        for (const StructDecl& sd : out->structs)
            if (sd.name == name) return &sd;
        return nullptr;
    }
    const ParamDecl* Global(const std::string& name) const {
        for (const auto* list : {&out->params, &out->statics})
            for (const ParamDecl& d : *list)
                if (d.name == name) return &d;
        return nullptr;
    }
    // Component `at` of the array `from` as an expression: p[1].y, m[0][2][3], w[4].
    static std::string Component(const ParamDecl& from, uint64_t at) {
        const uint32_t per = from.type.rows * from.type.columns;
        const std::string element = from.name + "[" + std::to_string(at / per) + "]";
        const uint32_t c = uint32_t(at % per);
        if (from.type.cls == PcVector) return element + "." + "xyzw"[c];
        if (from.type.cls == PcMatrixRows || from.type.cls == PcMatrixColumns)
            return element + "[" + std::to_string(c / from.type.columns) + "][" +
                   std::to_string(c % from.type.columns) + "]";
        return element;
    }
    // The initial value of a struct of type `sd` from the components of `from` from `*at` on.
    std::string StructValue(const StructDecl& sd, const ParamDecl& from, uint64_t* at, int nested, bool* ok) {
        std::string v = "{";
        for (size_t m = 0; m < sd.members.size() && *ok; ++m) {
            const StructMember& member = sd.members[m];
            std::string value;
            for (uint32_t e = 0; e < std::max(1u, member.elements) && *ok; ++e) {
                std::string one;
                if (member.type.cls == PcStruct) {
                    const StructDecl* inner = FindStruct(member.type.structName);
                    if (!inner || nested >= 16) {
                        *ok = false;
                        break;
                    }
                    one = StructValue(*inner, from, at, nested + 1, ok);
                } else if (member.type.cls <= PcMatrixColumns) {
                    const uint32_t count = member.type.rows * member.type.columns;
                    for (uint32_t c = 0; c < count; ++c) one += (c ? ", " : "") + Component(from, (*at)++);
                    if (count > 1) one = NumericName(member.type) + "(" + one + ")";
                } else {
                    *ok = false;  // an object holds no components
                }
                value += (e ? ", " : "") + one;
            }
            if (member.elements) value = "{ " + value + " }";
            v += (m ? ", " : " ") + value;
        }
        return v + " }";
    }

    void Top() {
        Pragmas();
        if (Peek().type == Tok::End) return;
        if (Peek().Is(";")) {
            Take();
            return;
        }
        if (Peek().type == Tok::Ident && IsLaterTechnique(Peek().text)) {
            // Passed over whole: its passes call functions (SetVertexShader(CompileShader(...)))
            // and name state objects of the later runtimes.
            if (!laterTechnique) laterTechnique = &Peek();
            Take();
            if (Peek().type == Tok::Ident) Take();
            if (Peek().Is("<")) SkipBlock();
            if (!Peek().Is("{")) Unexpected(Peek());
            SkipBlock();
            if (Peek().Is(";")) Take();
            return;
        }
        if (Peek().type == Tok::Ident && IsTechnique(Peek().text)) {
            const size_t from = i;
            Technique();
            techniques.push_back({from, i});
            return;
        }
        if (Peek().IsIdent("struct")) {
            Struct();
            return;
        }
        if (Peek().IsIdent("typedef")) {
            Typedef();
            return;
        }
        if (Peek().Is("[")) {
            // Attributes of the function after them ([maxvertexcount(3)]): the compiler's.
            const size_t e = After(t, i);
            if (t[e].type == Tok::Ident || t[e].Is("[")) {
                i = e;
                return;
            }
        }
        if (Peek().IsIdent("cbuffer") || Peek().IsIdent("tbuffer")) {
            const bool members = Peek().IsIdent("cbuffer");
            while (Peek().type != Tok::End && !Peek().Is("{") && !Peek().Is(";")) Take();
            if (!Peek().Is("{")) return;
            if (!members) {
                SkipBlock();
                return;
            }
            // A constant buffer's members are parameters of the effect like other globals.
            Take();
            Enter();
            while (!Peek().Is("}")) {
                if (Peek().type == Tok::End) Unexpected(Peek());
                Pragmas();
                if (Peek().Is(";"))
                    Take();
                else if (!Peek().Is("}"))
                    Declaration();
            }
            --depth;
            Take();
            return;
        }
        Declaration();
    }

    // A type: scalar, vector, matrix, vector<T,n>, matrix<T,r,c>, object types, struct names.
    bool Type(TypeInfo* ti) {
        const Tok& k = Peek();
        if (k.type != Tok::Ident) return false;
        std::string s = k.text;
        std::string low = Lower(s);
        if (low == "string") {
            Take();
            ti->cls = PcObject;
            ti->type = PtString;
            return true;
        }
        static const struct {
            const char* name;
            ParameterType type;
        } objects[] = {
            {"texture", PtTexture},         {"texture1d", PtTexture1D},     {"texture2d", PtTexture2D},
            {"texture3d", PtTexture3D},     {"texturecube", PtTextureCube}, {"sampler", PtSampler},
            {"sampler1d", PtSampler1D},     {"sampler2d", PtSampler2D},     {"sampler3d", PtSampler3D},
            {"samplercube", PtSamplerCube}, {"pixelshader", PtPixelShader}, {"vertexshader", PtVertexShader}};
        for (const auto& o : objects)
            if (low == o.name) {
                Take();
                ti->cls = PcObject;
                ti->type = o.type;
                // Texture2D<float4>: the type of the texture's values, which the compiler reads.
                if (o.type >= PtTexture1D && o.type <= PtTextureCube && Peek().Is("<")) SkipBlock();
                return true;
            }
        // vector and matrix, in any case where they declare something (Matrix m, Vector<float, 3> v),
        // as the reference compiler took its keywords.
        if (s == "vector" || s == "matrix" ||
            ((low == "vector" || low == "matrix") && (Peek(1).type == Tok::Ident || Peek(1).Is("<")))) {
            s = low;
            Take();
            ti->type = PtFloat;
            ti->rows = s == "vector" ? 1 : 4;
            ti->columns = 4;
            if (Peek().Is("<")) {
                Take();
                std::string base = Ident();
                ti->type = ScalarType(base);
                uint32_t dims[2] = {0, 0};
                int n = 0;
                while (Peek().Is(",") && n < 2) {
                    Take();
                    if (Peek().type != Tok::Number) Unexpected(Peek());
                    dims[n++] = uint32_t(std::clamp(Take().number, 1.0, 4.0));
                }
                Expect(">");
                if (s == "vector") {
                    ti->columns = n >= 1 ? dims[0] : 4;
                } else {
                    ti->rows = n >= 1 ? dims[0] : 4;
                    ti->columns = n >= 2 ? dims[1] : 4;
                }
            }
            ti->cls = s == "vector" ? PcVector : PcMatrixColumns;
            return true;
        }
        // floatN, floatRxC and the scalars.
        if (NumericTypeName(s, ti)) {
            Take();
            return true;
        }
        for (const StructDecl& sd : out->structs)
            if (sd.name == s) {
                Take();
                ti->cls = PcStruct;
                ti->type = PtVoid;
                ti->structName = s;
                return true;
            }
        auto alias = typedefs.find(s);
        if (alias != typedefs.end()) {
            Take();
            *ti = alias->second;
            return true;
        }
        return false;
    }

    // typedef <type> <name>[, <name>...]; a type this parser does not know is left to the
    // compiler, which says what it thinks of it (declarations of it are skipped here).
    void Typedef() {
        Take();
        while (Peek().type == Tok::Ident && IsModifier(Peek().text)) Take();
        TypeInfo ti;
        if (!Type(&ti)) {
            SkipStatement();
            return;
        }
        for (;;) {
            std::string name = Ident();
            if (!ArraySize()) typedefs[name] = ti;  // an array type is the compiler's alone
            if (!Peek().Is(",")) break;
            Take();
        }
        Expect(";");
    }

    void Struct() {
        Take();  // struct
        StructDecl sd;
        // A struct without a name is the type of the declarators after its body alone; its name
        // here is one no identifier can be.
        sd.name = Peek().Is("{") ? "(struct " + std::to_string(++anonymousStructs) + ")" : Ident();
        if (Peek().Is(";")) {  // a forward declaration
            Take();
            return;
        }
        Expect("{");
        Enter();
        while (!Peek().Is("}")) {
            if (Peek().type == Tok::End) Unexpected(Peek());
            while (Peek().type == Tok::Ident && (IsModifier(Peek().text) || Peek().text == "linear" ||
                                                 Peek().text == "centroid" || Peek().text == "noperspective"))
                Take();
            StructMember m;
            if (!Type(&m.type)) Unexpected(Peek());
            for (;;) {
                m.name = Ident();
                m.elements = ArraySize();
                if (Peek().Is(":")) {
                    Take();
                    m.semantic = Ident();
                }
                sd.members.push_back(m);
                if (!Peek().Is(",")) break;
                Take();
            }
            Expect(";");
        }
        --depth;
        Take();
        ValueSize size;
        for (const StructMember& m : sd.members) {
            const ValueSize v = SizeOf(m.type, m.elements);
            size.components = std::min(size.components + v.components, MaxDeclaredComponents + 1);
            size.members = std::min(size.members + 1 + v.members, MaxDeclaredComponents + 1);
        }
        structSizes.emplace(sd.name, size);
        out->structs.push_back(sd);
        // Declarators after the body are global variables of the struct type.
        if (Peek().type == Tok::Ident) {
            ParamDecl p;
            p.type.cls = PcStruct;
            p.type.type = PtVoid;
            p.type.structName = sd.name;
            Declarators(p, false);
        } else {
            Expect(";");
        }
    }

    // The elements of [n] (several multiply), each size in `dims` when it is given; with `unsized`,
    // a first [] sets it and counts 1.
    uint32_t ArraySize(bool* unsized = nullptr, std::vector<uint32_t>* dims = nullptr) {
        uint32_t n = 0;
        if (unsized) *unsized = false;
        while (Peek().Is("[")) {
            Take();
            if (unsized && n == 0 && Peek().Is("]")) {
                Take();
                *unsized = true;
                n = 1;
                if (dims) dims->push_back(1);
                continue;
            }
            Expr e = Expression();
            std::vector<double> v;
            if (!Evaluate(e, &v) || v.size() != 1 || v[0] < 1 || v[0] > 65536)
                Fail(Peek(), "array size must be a literal");
            n = n ? uint32_t(std::min<double>(double(n) * v[0], 65536)) : uint32_t(v[0]);
            if (dims) dims->push_back(uint32_t(v[0]));
            Expect("]");
        }
        return n;
    }

    void Declaration() {
        const Tok& first = Peek();
        bool isStatic = false, isShared = false, isConst = false, rowMajor = rowMajorDefault,
             colMajor = false;
        const Tok* constTok = nullptr;
        while (Peek().type == Tok::Ident && IsModifier(Peek().text)) {
            const Tok& k = Take();
            const std::string& m = k.text;
            if (m == "static") isStatic = true;
            if (m == "shared") isShared = true;
            if (m == "const") isConst = true, constTok = &k;
            if (m == "row_major") rowMajor = true, colMajor = false;
            if (m == "column_major") colMajor = true, rowMajor = false;
        }
        ParamDecl p;
        const size_t typeStart = i;
        if (Peek().IsIdent("void") && Peek(1).type == Tok::Ident && Peek(2).Is("(")) {
            Take();
            Function(typeStart);
            return;
        }
        if (!Type(&p.type)) {
            const size_t name = Peek(1).Is("<") ? After(t, i + 1) : i + 1;
            if (Peek().type == Tok::Ident && t[name].type == Tok::Ident) {
                // A type this parser does not know (a typedef, an object of the later runtimes
                // such as Buffer<float4> or Texture2DArray): skip the statement; the compiler
                // says what it thinks of it.
                SkipStatement();
                return;
            }
            Unexpected(Peek().type == Tok::End ? first : Peek());
        }
        if (p.type.type == PtVertexShader || p.type.type == PtPixelShader) {
            // A shader variable made as Direct3D 10 and 11 make them (CompileShader(vs_4_0, VS()))
            // is passed over with their techniques, the only ones that can name it.
            const size_t end = DeclarationEnd(t, i);
            for (size_t k = i; k < end; ++k)
                if (IsLaterShaderMaker(t[k])) {
                    i = t[end].type == Tok::End ? end : end + 1;
                    return;
                }
        }
        if (p.type.cls == PcMatrixColumns && rowMajor && !colMajor) p.type.cls = PcMatrixRows;
        p.flags = (isShared ? uint32_t(ParamShared) : 0u) | (isConst ? uint32_t(ParamLiteral) : 0u);
        if (Peek().type == Tok::Ident && Peek(1).Is("(")) {
            Function(typeStart);
            return;
        }
        Declarators(p, isStatic, constTok);
    }

    void SkipStatement() {
        while (Peek().type != Tok::End && !Peek().Is(";")) {
            if (Peek().Is("{")) {
                SkipBlock();
                return;
            }
            Take();
        }
        if (Peek().Is(";")) Take();
    }

    // Tokens [from, to) as source text, one space between tokens.
    std::string Join(size_t from, size_t to) const {
        std::string s;
        for (size_t q = from; q < to; ++q) {
            if (!s.empty()) s += ' ';
            s += t[q].type == Tok::String ? '"' + t[q].text + '"' : t[q].text;
        }
        return s;
    }

    void Function(size_t typeStart) {
        FunctionDecl f;
        f.returnType = Join(typeStart, i);
        f.pos = Pos(Peek());
        f.name = Take().text;
        size_t close = Matching(t, i);
        if (t[close].type == Tok::End) Unexpected(t[close]);
        // Parameters split at commas of depth 0. A parameter is named by the last identifier
        // before its semantic, default value or end; its type is what stands before the name but
        // for the qualifiers.
        size_t k = i + 1;
        while (k < close) {
            size_t e = k;
            int d = 0;
            while (e < close && !(d == 0 && t[e].Is(","))) {
                if (t[e].Is("(") || t[e].Is("[") || t[e].Is("<")) ++d;
                if (t[e].Is(")") || t[e].Is("]") || t[e].Is(">")) --d;
                ++e;
            }
            FunctionParam fp;
            size_t nameAt = e, assign = e, headEnd = e;
            int brackets = 0;  // an array's sizes after the name may name constants
            size_t firstBracket = e;
            for (size_t q = k; q < e; ++q) {
                if (t[q].Is("=")) {
                    assign = q;
                    break;
                }
                if (t[q].Is(":") && headEnd == e) headEnd = q;
                if ((t[q].Is("[") || t[q].Is("]")) && firstBracket == e) firstBracket = q;
                if (t[q].Is("[")) ++brackets;
                if (t[q].Is("]")) --brackets;
                if (headEnd == e && brackets == 0 && t[q].type == Tok::Ident) {
                    if (t[q].text == "uniform") fp.uniform = true;
                    if (t[q].text == "out" || t[q].text == "inout") fp.output = true;
                    nameAt = q;
                }
            }
            // A bracket belongs after the parameter's name and its type (an array's sizes, closed);
            // elsewhere it is a syntax error, and one the HLSL compiler itself does not survive.
            if (firstBracket < e &&
                (brackets != 0 || firstBracket < nameAt || nameAt == k || !t[firstBracket].Is("[")))
                Unexpected(t[firstBracket]);
            if (nameAt < e) {
                fp.name = t[nameAt].text;
                fp.text = Join(k, assign);
                fp.defaultValue = assign < e ? Join(assign + 1, e) : std::string();
                if (assign < e) {
                    const size_t at = i;
                    i = assign + 1;
                    Attempt([&] {
                        fp.defaultExpr = Expression();
                        fp.hasDefault = i == e;
                    });
                    i = at;
                }
                static const char* const qualifiers[] = {
                    "in",     "out",      "inout",           "uniform",       "const",
                    "linear", "centroid", "nointerpolation", "noperspective", "sample",
                    "precise"};
                for (size_t q = k; q < nameAt; ++q) {
                    if (t[q].type == Tok::Ident && std::any_of(std::begin(qualifiers), std::end(qualifiers),
                                                               [&](const char* w) { return t[q].text == w; }))
                        continue;
                    fp.type += (fp.type.empty() ? "" : " ") + t[q].text;
                }
                f.params.push_back(std::move(fp));
            }
            k = e + 1;
        }
        i = close + 1;
        if (Peek().Is(":")) {
            Take();
            f.returnSemantic = Ident();
        }
        if (Peek().Is(";")) {  // a prototype
            Take();
            return;
        }
        if (!Peek().Is("{")) Unexpected(Peek());
        const size_t open = i;
        SkipBlock();
        bodies.push_back({open, i});
        for (size_t q = open; q < i; ++q)
            if (t[q].type == Tok::Ident &&
                std::find(f.names.begin(), f.names.end(), t[q].text) == f.names.end())
                f.names.push_back(t[q].text);
        Body(open, &f);
        out->functions.push_back(std::move(f));
    }

    // ---- Function bodies, as state values that call them run them ----
    // The body at `open`, when it holds only what that evaluation takes; otherwise the function
    // is marked as not evaluable and the effect goes on (its shaders may still call it).
    void Body(size_t open, FunctionDecl* f) {
        const size_t end = i;
        i = open;
        f->evaluable = Attempt([&] { f->body = Statement(); });
        if (!f->evaluable) f->body = Stmt{};
        i = end;
    }
    // Runs a parse that may fail without failing the effect: false when it did (the error and the
    // nesting depth as they were; where the tokens are is the caller's).
    template <class F>
    bool Attempt(F parse) {
        const int savedDepth = depth;
        const std::string savedError = error;
        try {
            parse();
            return true;
        } catch (ParseFail&) {
            error = savedError;
            depth = savedDepth;
            return false;
        }
    }
    bool Word(const char* w) const { return Peek().type == Tok::Ident && Peek().text == w; }
    Stmt Statement() {
        Enter();
        while (Peek().Is("[")) SkipBlock();  // [unroll], [branch], [loop]
        Stmt s;
        s.pos = Pos(Peek());
        if (Peek().Is("{")) {
            Take();
            while (!Peek().Is("}")) {
                if (Peek().type == Tok::End) Unexpected(Peek());
                s.kids.push_back(Statement());
            }
            Take();
        } else if (Peek().Is(";")) {
            Take();
        } else if (Word("if") || Word("while")) {
            const bool loop = Word("while");
            Take();
            s.kind = loop ? Stmt::Loop : Stmt::If;
            s.hasValue = true;
            s.value = Condition();
            s.kids.push_back(Statement());
            if (loop) {
                s.kids.push_back(Stmt{});  // no step
            } else if (Word("else")) {
                Take();
                s.kids.push_back(Statement());
            }
        } else if (Word("for")) {
            Take();
            Expect("(");
            s.kids.push_back(Peek().Is(";") ? Stmt{} : Simple());
            Expect(";");
            Stmt loop;
            loop.kind = Stmt::Loop;
            loop.pos = s.pos;
            if (!Peek().Is(";")) {
                loop.hasValue = true;
                loop.value = Expression();
            }
            Expect(";");
            Stmt step = Peek().Is(")") ? Stmt{} : Simple();
            Expect(")");
            loop.kids.push_back(Statement());
            loop.kids.push_back(std::move(step));
            s.kids.push_back(std::move(loop));
        } else if (Word("do")) {
            Take();
            s.kind = Stmt::Loop;
            s.testFirst = false;
            s.kids.push_back(Statement());
            if (!Word("while")) Unexpected(Peek());
            Take();
            s.hasValue = true;
            s.value = Condition();
            Expect(";");
            s.kids.push_back(Stmt{});
        } else if (Word("return")) {
            Take();
            s.kind = Stmt::Return;
            if (!Peek().Is(";")) {
                s.hasValue = true;
                s.value = Expression();
            }
            Expect(";");
        } else if (Word("break") || Word("continue")) {
            s.kind = Word("break") ? Stmt::Break : Stmt::Continue;
            Take();
            Expect(";");
        } else {
            s = Simple();
            Expect(";");
        }
        --depth;
        return s;
    }
    Expr Condition() {
        Expect("(");
        Expr e = Expression();
        Expect(")");
        return e;
    }
    // A declaration of scalar, vector or matrix locals, an assignment, or ++ / --.
    Stmt Simple() {
        Stmt s;
        s.pos = Pos(Peek());
        s.kind = Stmt::Assign;
        if (Peek().Is("++") || Peek().Is("--")) {
            s.op = Take().text == "++" ? Expr::Add : Expr::Sub;
            s.name = Ident();
            s.value.number = 1;
            return s;
        }
        while (Word("const") || Word("static")) Take();
        TypeInfo ti;
        if (Type(&ti)) {
            if (ti.cls > PcMatrixColumns) Unexpected(Peek());
            s.kind = Stmt::Group;
            for (;;) {
                Stmt local;
                local.kind = Stmt::Local;
                local.pos = Pos(Peek());
                local.type = ti;
                local.name = Ident();
                if (Peek().Is("=")) {
                    Take();
                    local.hasValue = true;
                    local.value = Expression();
                }
                s.kids.push_back(std::move(local));
                if (!Peek().Is(",")) break;
                Take();
            }
            return s;
        }
        s.name = Ident();
        if (Peek().Is(".") && Peek(1).type == Tok::Ident) {
            Take();
            s.swizzle = Take().text;
        }
        static const struct {
            const char* op;
            Expr::Kind kind;
        } ops[] = {{"=", Expr::Number}, {"+=", Expr::Add}, {"-=", Expr::Sub}, {"*=", Expr::Mul},
                   {"/=", Expr::Div},   {"++", Expr::Add}, {"--", Expr::Sub}};
        for (const auto& o : ops)
            if (Peek().Is(o.op)) {
                Take();
                s.op = o.kind;
                if (o.op[1] == o.op[0])  // ++ and --
                    s.value.number = 1;
                else
                    s.value = Expression();
                return s;
            }
        Unexpected(Peek());
    }

    // The declarators of a global declaration; `constTok` is its `const`, when it has one.
    void Declarators(ParamDecl base, bool isStatic, const Tok* constTok = nullptr) {
        bool computed = false;  // some declarator's initial value is left to the compiler
        std::vector<std::pair<std::string, size_t>> scalars;  // declared with a literal, at the token
        for (;;) {
            ParamDecl p = base;
            p.pos = Pos(Peek());
            const Tok& nameTok = Peek();
            p.name = Ident();
            const size_t sizes = i;
            bool unsized = false;  // float w[] = { ... }: as many elements as the value fills
            std::vector<uint32_t> dims;
            p.elements = ArraySize(&unsized, &dims);
            const size_t sizesEnd = i;
            const uint32_t rest = p.elements;  // of an unsized array: the elements of one of its first
            if (!unsized) Declare(nameTok, p.type, p.elements);
            while (Peek().Is(":")) {
                Take();
                if (Peek().IsIdent("register")) {
                    // register(sN), or register(<profile>, sN) for the shaders of that profile only;
                    // other registers are the compiler's to lay out (values go by name).
                    Take();
                    Expect("(");
                    const Tok& first = Peek();
                    std::string r = Lower(Ident());
                    ProfileRegister profile;
                    const bool profiled = Peek().Is(",");
                    if (profiled) {
                        Take();
                        if (r == "vs" || r == "ps")
                            profile.pixel = r == "ps";
                        else if (!ParseProfile(r, &profile.pixel, &profile.version))
                            Fail(first, "'" + first.text + "' is not a shader profile");
                        r = Lower(Ident());
                    }
                    if (r.size() > 1 && r[0] == 's') {
                        profile.number = std::atoi(r.c_str() + 1);
                        if (profiled)
                            p.profileSamplers.push_back(profile);
                        else
                            p.samplerRegister = profile.number;
                    }
                    Expect(")");
                } else if (Peek().IsIdent("packoffset")) {
                    Take();
                    SkipBlock();
                } else {
                    p.semantic = Ident();
                }
            }
            if (Peek().Is("<")) p.annotations = Annotations();
            bool samplerStates = false;
            if (Peek().Is("=")) {
                Take();
                const size_t value = i;
                Initializer(&p, unsized);
                computed |= p.init.numbers.empty();
                samplerStates = !p.samplerStates.empty();
                if (unsized) {
                    // The size the value gives goes into the compiler's text, [] becomes [3], where
                    // the compiler is given the declaration (not that of a shader or a texture).
                    Declare(nameTok, p.type, p.elements);
                    const bool blanked =
                        p.type.cls == PcObject && !(p.type.type >= PtSampler && p.type.type <= PtSamplerCube);
                    dims[0] = p.elements / std::max(1u, rest);
                    if (!blanked) AddEdit(t[sizes].end, t[sizes + 1].begin, std::to_string(dims[0]));
                }
                if (isStatic && dims.size() > 1)
                    nested.push_back({p.name, p.type, dims, sizes, sizesEnd, value, i, t.size() - 1, true});
                else
                    FlatList(p.type, dims, value, i);
            } else if (Peek().Is("{") && p.type.cls == PcObject && p.type.type >= PtSampler &&
                       p.type.type <= PtSamplerCube && !p.elements) {
                // sampler2D s { Texture = <t>; }: the states without `= sampler_state`, as the
                // reference compiler took them.
                p.samplerStates.push_back(States());
                samplerStates = true;
            } else if (unsized) {
                Fail(nameTok, "'" + p.name + "': an array without a size needs an initial value");
            }
            // Constants are copied wherever they are named: large ones are left to the compiler.
            if ((p.flags & ParamLiteral) && p.type.cls <= PcMatrixColumns && !p.init.numbers.empty() &&
                uint64_t(p.type.rows) * p.type.columns * std::max(1u, p.elements) <= 4096) {
                Constant c;
                c.value = p.init.numbers;
                ConvertValue(p.type, p.elements, &c.value);
                const TypeInfo& ti = p.type;
                c.per = p.elements ? ti.rows * ti.columns : ti.cls >= PcMatrixRows ? ti.columns : 1;
                if (p.type.cls == PcScalar && !p.elements)
                    scalars.push_back({p.name, size_t(&nameTok - t.data())});
                constants.named[p.name] = std::move(c);
            }
            (isStatic ? out->statics : out->params).push_back(std::move(p));
            if (Peek().Is(",")) {
                Take();
                continue;
            }
            // A non-static global is a uniform, which the program sets, whatever `const` says; its
            // initial value is where it starts. The compiler is not told `const`, which would make it
            // a constant (of 0 without an initial value); where its text needs a constant, a scalar's
            // reads are made its initial value (UniformConstantReads). A value left to the compiler
            // (one computed from other parameters) keeps `const` and the compiler's value.
            if (constTok && !isStatic && !computed &&
                (base.type.cls <= PcMatrixColumns || base.type.cls == PcStruct)) {
                AddEdit(constTok->begin, constTok->end, std::string(constTok->end - constTok->begin, ' '));
                for (const auto& [name, at] : scalars) uniformConstants[name] = at;
            }
            // The reference compiler ends a declaration at the closing brace of its sampler_state
            // initialiser when no ';' follows.
            if (samplerStates && !Peek().Is(";")) return;
            Expect(";");
            return;
        }
    }

    // The initial value of a declarator. An unsized array (its elements counting one for the
    // first size) gets the elements the value fills: one for each sampler_state or shader of a list,
    // as many as its numbers fill (the last one filled up with 0), or else one for each value of a
    // { } list.
    void Initializer(ParamDecl* p, bool unsized) {
        if (Peek().IsIdent("sampler_state")) {
            Take();
            p->samplerStates.push_back(States());
            return;
        }
        const uint32_t rest = std::max(1u, p->elements);
        auto counted = [&](const Tok& at, size_t values, const char* what) {
            if (unsized)
                p->elements = uint32_t(std::min<uint64_t>(uint64_t(values) * rest, 65536));
            else if (values != p->elements)
                Fail(at, "'" + p->name + "' needs one " + what + " for each element");
        };
        if (p->type.cls == PcObject && p->type.type >= PtSampler && p->type.type <= PtSamplerCube &&
            p->elements && Peek().Is("{") && Peek(1).IsIdent("sampler_state")) {
            // { sampler_state { ... }, sampler_state { ... } }: one for each element.
            const Tok& open = Take();
            while (!Peek().Is("}")) {
                if (!Peek().IsIdent("sampler_state")) Unexpected(Peek());
                Take();
                p->samplerStates.push_back(States());
                if (!Peek().Is(",")) break;
                Take();
            }
            Expect("}");
            counted(open, p->samplerStates.size(), "sampler_state");
            return;
        }
        if (p->type.cls == PcObject && (p->type.type == PtVertexShader || p->type.type == PtPixelShader)) {
            if (p->elements && Peek().Is("{")) {  // { compile ..., compile ... }
                Take();
                while (!Peek().Is("}")) {
                    p->shaders.push_back(Shader());
                    if (!Peek().Is(",")) break;
                    Take();
                }
                Expect("}");
                counted(Peek(), p->shaders.size(), "shader");
                return;
            }
            p->shaders.push_back(Shader());
            if (unsized) p->elements = 1;
            return;
        }
        const Tok& at = Peek();
        Expr e = Expression();
        if (e.kind == Expr::String) {
            p->init.isString = true;
            p->init.text = e.text;
            if (unsized) p->elements = rest;
            return;
        }
        // Values that are not literals are left to the compiler; the parameter starts at 0.
        std::vector<double> v;
        if (unsized) {
            const uint64_t per = std::max<uint64_t>(1, SizeOf(p->type, 0).components) * rest;
            size_t values = 1;
            if (Evaluate(e, &v))
                values = size_t((v.size() + per - 1) / per);
            else if (e.kind == Expr::List && e.text.empty())
                values = e.kids.size();
            counted(at, std::max<size_t>(1, values), "value");
            if (!v.empty()) p->init.numbers = std::move(v);
        } else if (EvaluateInitial(e, p->type, p->elements, &v)) {
            p->init.numbers = std::move(v);
        }
        p->hasInitExpr = true;
        p->initExpr = std::move(e);
    }

    std::vector<AnnotationDecl> Annotations() {
        std::vector<AnnotationDecl> list;
        Expect("<");
        while (!Peek().Is(">")) {
            if (Peek().type == Tok::End) Unexpected(Peek());
            AnnotationDecl a;
            while (Peek().type == Tok::Ident && IsModifier(Peek().text)) Take();
            if (!Type(&a.type)) Unexpected(Peek());
            const Tok& nameTok = Peek();
            a.name = Ident();
            // An array of annotations may leave its size to its values: int Sizes[] = { 1, 2 }.
            bool unsized = false;
            a.elements = ArraySize(&unsized);
            if (!unsized) Declare(nameTok, a.type, a.elements);
            Expect("=");
            const size_t valueAt = i;
            Expr e = Expression();
            if (e.kind == Expr::String) {
                a.value.isString = true;
                a.value.text = e.text;
            } else if (unsized ? !Evaluate(e, &a.value.numbers)
                               : !EvaluateInitial(e, a.type, a.elements, &a.value.numbers)) {
                // A name that nothing declares is said to be so, as in any expression.
                for (size_t q = valueAt; q < i; ++q)
                    if (t[q].type == Tok::Ident && !Declared(t[q].text) && !t[q + 1].Is("(") &&
                        !(q > valueAt && t[q - 1].Is(".")))
                        Fail(t[q], "'" + t[q].text + "': undeclared identifier", 3004);
                Fail(Peek(), "annotation '" + a.name + "' needs a literal value");
            }
            if (unsized) {
                // As many elements as the values fill, the last one filled up with 0.
                const uint64_t per = std::max<uint64_t>(1, SizeOf(a.type, 0).components);
                a.elements = uint32_t(std::max<uint64_t>(1, (a.value.numbers.size() + per - 1) / per));
                Declare(nameTok, a.type, a.elements);
            }
            Expect(";");
            list.push_back(std::move(a));
        }
        Take();
        return list;
    }

    void Technique() {
        TechniqueDecl tech;
        tech.pos = Pos(Peek());
        Take();
        if (Peek().type == Tok::Ident) tech.name = Take().text;
        if (Peek().Is("<")) tech.annotations = Annotations();
        Expect("{");
        Enter();
        while (!Peek().Is("}")) {
            Pragmas();
            if (Peek().Is("}")) break;
            if (!Peek().IsIdent("pass")) Unexpected(Peek());
            PassDecl pass;
            pass.pos = Pos(Peek());
            Take();
            if (Peek().type == Tok::Ident) pass.name = Take().text;
            if (Peek().Is("<")) pass.annotations = Annotations();
            pass.states = States();
            tech.passes.push_back(std::move(pass));
        }
        --depth;
        Take();
        if (Peek().Is(";")) Take();
        out->techniques.push_back(std::move(tech));
    }

    // { Name[ [n] ] = value; ... }
    std::vector<StateAssign> States() {
        std::vector<StateAssign> list;
        Expect("{");
        Enter();
        while (!Peek().Is("}")) {
            Pragmas();
            if (Peek().Is("}")) break;
            StateAssign s;
            s.pos = Pos(Peek());
            s.name = Ident();
            if (Peek().Is("[")) {
                Take();
                Expr e = Expression();
                std::vector<double> v;
                if (!Evaluate(e, &v) || v.size() != 1 || v[0] < 0 || v[0] > 255)
                    Fail(Peek(), "state index must be a literal");
                s.index = int(v[0]);
                Expect("]");
            }
            Expect("=");
            std::string low = Lower(s.name);
            if (low == "vertexshader" || low == "pixelshader") {
                s.shader = Shader();
            } else {
                s.value = Expression();
            }
            Expect(";");
            list.push_back(std::move(s));
        }
        --depth;
        Take();
        return list;
    }

    ShaderRef Shader() {
        ShaderRef r;
        r.pos = Pos(Peek());
        if (Peek().IsIdent("compile")) {
            Take();
            r.kind = ShaderRef::Compile;
            r.profile = Ident();
            r.entry = Ident();
            Expect("(");
            while (!Peek().Is(")")) {
                r.args.push_back(Expression());
                if (!Peek().Is(",")) break;
                Take();
            }
            Expect(")");
            return r;
        }
        if (Peek().IsIdent("asm")) {
            const Tok& a = Take();
            if (!Peek().Is("{")) Unexpected(Peek());
            r.kind = ShaderRef::Asm;
            r.asmText = AsmText(a);
            SkipBlock();
            return r;
        }
        // NULL and 0 both mean the fixed function.
        if (Peek().IsIdent("null") || (Peek().type == Tok::Number && Peek().number == 0)) {
            Take();
            r.kind = ShaderRef::Null;
            return r;
        }
        bool paren = Peek().Is("("), angle = Peek().Is("<");
        if (paren || angle) Take();
        r.kind = ShaderRef::Variable;
        r.variable = Ident();
        if (Peek().Is("[")) {  // (vsArray[NumBones])
            Take();
            r.indexed = true;
            r.index = Expression();
            Expect("]");
        }
        if (paren) Expect(")");
        if (angle) Expect(">");
        return r;
    }

    // The text of an asm block as written in its file: the preprocessed text spaces its tokens
    // anew, which the assembler's syntax does not survive.
    std::string AsmText(const Tok& a) {
        // Where the block stands as read (a #line moves only the places error lines give).
        uint32_t file = a.file, readLine = a.line;
        files.preprocessed.LocateRead(a.begin, &file, &readLine);
        std::string name = file < names.size() ? names[file] : std::string();
        const std::string* text = nullptr;
        auto it = files.texts.find(name.empty() ? files.mainName : name);
        if (it == files.texts.end()) it = files.texts.find(files.mainName);
        if (it != files.texts.end()) text = &it->second;
        if (text) {
            Lexer lex(*text, true);
            std::vector<Tok> raw;
            lex.Run(&raw);
            for (size_t k = 0; k + 1 < raw.size(); ++k)
                if (raw[k].type == Tok::Ident && raw[k].text == "asm" && raw[k].line == readLine &&
                    raw[k + 1].Is("{")) {
                    size_t e = Matching(raw, k + 1);
                    if (raw[e].type == Tok::End) break;
                    return text->substr(raw[k + 1].end, raw[e].begin - raw[k + 1].end);
                }
        }
        // Not found where the preprocessor said (made by a macro): the preprocessed tokens.
        size_t e = Matching(t, i);
        std::string s;
        uint32_t line = t[i].line;
        for (size_t k = i + 1; k < e; ++k) {
            if (t[k].line != line)
                s += '\n';
            else if (!s.empty())
                s += ' ';
            line = t[k].line;
            s += t[k].text;
        }
        return s;
    }

    // ---- Expressions ----
    // A node made of its kids, measured: a tree higher than MaxExprHeight is refused here, before
    // anything walks it.
    Expr Measured(Expr e) {
        uint32_t below = 0;
        for (const Expr& k : e.kids) below = std::max(below, k.height);
        e.height = below + 1;
        if (e.height > MaxExprHeight)
            Fail(Peek(), "the expression nests more than " + std::to_string(MaxExprHeight) + " deep");
        return e;
    }
    Expr Expression() {
        Enter();
        Expr e = Binary(0);
        if (Peek().Is("?")) {
            Take();
            Expr select;
            select.kind = Expr::Select;
            select.kids.push_back(std::move(e));
            select.kids.push_back(Expression());
            Expect(":");
            select.kids.push_back(Expression());
            e = Measured(std::move(select));
        }
        --depth;
        return e;
    }
    // Binary operators by precedence, loosest first.
    Expr Binary(int level) {
        static const struct {
            const char* op;
            Expr::Kind kind;
        } levels[][4] = {
            {{"||", Expr::LogicalOr}},
            {{"&&", Expr::LogicalAnd}},
            {{"|", Expr::Or}},
            {{"&", Expr::And}},
            {{"==", Expr::Equal}, {"!=", Expr::NotEqual}},
            {{"<", Expr::Less}, {">", Expr::Greater}, {"<=", Expr::LessEqual}, {">=", Expr::GreaterEqual}},
            {{"+", Expr::Add}, {"-", Expr::Sub}},
            {{"*", Expr::Mul}, {"/", Expr::Div}},
        };
        constexpr int Levels = int(sizeof(levels) / sizeof(levels[0]));
        if (level == Levels) return Unary();
        Expr left = Binary(level + 1);
        for (;;) {
            const Expr::Kind* kind = nullptr;
            for (const auto& o : levels[level])
                if (o.op && Peek().Is(o.op)) kind = &o.kind;
            if (!kind) return left;
            Take();
            Expr e;
            e.kind = *kind;
            e.kids.push_back(std::move(left));
            e.kids.push_back(Binary(level + 1));
            left = Measured(std::move(e));
        }
    }
    Expr Unary() {
        if (Peek().Is("-") || Peek().Is("!") || Peek().Is("+")) {
            bool neg = Peek().Is("-"), nt = Peek().Is("!");
            Take();
            Enter();
            Expr inner = Unary();
            --depth;
            if (!neg && !nt) return inner;
            Expr e;
            e.kind = neg ? Expr::Neg : Expr::Not;
            e.kids.push_back(std::move(inner));
            return Measured(std::move(e));
        }
        return Primary();
    }
    // An operand with its swizzles, members and indices.
    Expr Primary() {
        Expr e = Operand();
        for (;;) {
            if (Peek().Is(".") && Peek(1).type == Tok::Ident) {
                Take();
                Expr m;
                m.kind = Expr::Member;
                m.text = Take().text;
                m.kids.push_back(std::move(e));
                e = Measured(std::move(m));
            } else if (Peek().Is("[")) {
                e = Indexed(std::move(e));
            } else {
                return e;
            }
        }
    }
    // `base` indexed by the [ ] at the token.
    Expr Indexed(Expr base) {
        Expect("[");
        Expr idx;
        idx.kind = Expr::Index;
        idx.kids.push_back(std::move(base));
        idx.kids.push_back(Expression());
        Expect("]");
        return Measured(std::move(idx));
    }
    // Whether the token names a type a cast may take.
    bool IsTypeName(const Tok& k) const {
        TypeInfo ti;
        if (k.type != Tok::Ident) return false;
        if (NumericTypeName(k.text, &ti) || typedefs.count(k.text)) return true;
        return std::any_of(out->structs.begin(), out->structs.end(),
                           [&](const StructDecl& sd) { return sd.name == k.text; });
    }
    Expr Operand() {
        Expr e;
        const Tok& k = Peek();
        if (k.type == Tok::Number) {
            e.kind = Expr::Number;
            e.number = Take().number;
            return e;
        }
        if (k.type == Tok::String) {
            e.kind = Expr::String;
            e.text = Take().text;
            while (Peek().type == Tok::String) e.text += Take().text;  // "a" "b"
            return e;
        }
        if (k.Is("<")) {
            // <name>, or an element of an array parameter: <Positions[1]>.
            Take();
            e.kind = Expr::Ref;
            e.text = Ident();
            while (Peek().Is("[")) e = Indexed(std::move(e));
            Expect(">");
            return e;
        }
        if (k.Is("(") && IsTypeName(Peek(1)) && (Peek(2).Is(")") || Peek(2).Is("["))) {  // (float3)v
            Take();
            e.kind = Expr::Cast;
            e.text = Take().text;
            if (Peek().Is("[")) e.number = ArraySize();  // (float[4])v: an array's elements
            Expect(")");
            Enter();
            e.kids.push_back(Unary());
            --depth;
            return Measured(std::move(e));
        }
        if (k.Is("(")) {
            Take();
            e = Expression();
            Expect(")");
            return e;
        }
        if (k.Is("{")) {
            Take();
            e.kind = Expr::List;
            while (!Peek().Is("}")) {
                e.kids.push_back(Expression());
                if (!Peek().Is(",")) break;
                Take();
            }
            Expect("}");
            return Measured(std::move(e));
        }
        if (k.type == Tok::Ident) {
            e.kind = Expr::Ident;
            e.text = Take().text;
            if (Peek().Is("(")) {  // a constructor such as float4(...), or a call
                Take();
                e.kind = Expr::List;
                while (!Peek().Is(")")) {
                    e.kids.push_back(Expression());
                    if (!Peek().Is(",")) break;
                    Take();
                }
                Expect(")");
                e = Measured(std::move(e));
            }
            return e;
        }
        Unexpected(k);
    }
};

}  // namespace

bool ParseProfile(const std::string& profile, bool* pixel, uint32_t* version) {
    std::string p = Lower(profile);
    if (p.size() < 6 || (p.compare(0, 3, "vs_") != 0 && p.compare(0, 3, "ps_") != 0) || p[4] != '_')
        return false;
    if (!std::isdigit(uint8_t(p[3]))) return false;
    uint32_t major = uint32_t(p[3] - '0'), minor = 0;
    std::string rest = p.substr(5);
    if (rest == "0" || rest == "1" || rest == "2" || rest == "3" || rest == "4")
        minor = uint32_t(rest[0] - '0');
    else if (rest == "a" || rest == "b" || rest == "x" || rest == "sw")
        minor = 1;
    else
        return false;
    *pixel = p[0] == 'p';
    *version = major << 8 | minor;
    return true;
}

bool ParsePreprocessed(SourceFiles& files, const Preprocessed& pp, EffectSource* out, std::string* errors) {
    Lexer lex(pp.text, false);
    std::vector<Tok> tokens;
    if (!lex.Run(&tokens)) {
        SrcPos p;
        p.file = files.mainName;
        if (errors) *errors = ErrorLine(p, 3000, "the effect is too large");
        return false;
    }
    // Pack-matrix pragmas go in before the first token after them.
    auto at = tokens.begin();
    for (const Tok& pr : lex.pending) {
        at = std::find_if(at, tokens.end(),
                          [&](const Tok& k) { return k.type == Tok::End || k.begin >= pr.begin; });
        at = tokens.insert(at, pr) + 1;
    }
    // Each token at its place as written.
    for (Tok& k : tokens) pp.Locate(k.begin, &k.file, &k.line, &k.col);
    std::vector<std::string> names = pp.files;
    if (names.empty()) names.push_back(files.mainName);
    names[0] = files.mainName;
    files.compilerCastSizes.clear();
    Parser parser(pp.text, tokens, names, files, out);
    if (!parser.Run()) {
        if (errors) *errors = parser.error;
        return false;
    }
    files.compilerEdits = std::move(parser.edits);
    files.compilerTextMade = false;
    return true;
}

bool ParseEffect(SourceFiles& files, EffectSource* out, std::string* errors) {
    if (!Preprocess(files, &files.preprocessed, errors)) return false;
    return ParsePreprocessed(files, files.preprocessed, out, errors);
}

const std::string& EffectCompilerText(SourceFiles& files) {
    if (!files.compilerTextMade) {
        files.compilerText =
            CompilerText(files.preprocessed.text, files.compilerEdits, files.compilerCastSizes);
        files.compilerTextMade = true;
    }
    return files.compilerText;
}

bool IsConstructor(const std::string& name) {
    if (name.empty()) return true;  // a { } list
    static const char* const bases[] = {"float", "half", "double", "int", "uint", "bool", "dword", "fixed"};
    for (const char* b : bases) {
        const size_t n = std::strlen(b);
        if (name.compare(0, n, b) != 0) continue;
        const std::string rest = name.substr(n);
        if (rest.empty() || (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') ||
            (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' &&
             rest[2] <= '4'))
            return true;
    }
    return name == "vector" || name == "matrix";
}

bool IsBinary(Expr::Kind kind) {
    switch (kind) {
        case Expr::Or:
        case Expr::And:
        case Expr::Add:
        case Expr::Sub:
        case Expr::Mul:
        case Expr::Div:
        case Expr::LogicalOr:
        case Expr::LogicalAnd:
        case Expr::Less:
        case Expr::Greater:
        case Expr::LessEqual:
        case Expr::GreaterEqual:
        case Expr::Equal:
        case Expr::NotEqual:
            return true;
        default:
            return false;
    }
}

double BinaryValue(Expr::Kind kind, double x, double y) {
    switch (kind) {
        case Expr::Or:
            return double(uint32_t(int64_t(x)) | uint32_t(int64_t(y)));
        case Expr::And:
            return double(uint32_t(int64_t(x)) & uint32_t(int64_t(y)));
        case Expr::Add:
            return x + y;
        case Expr::Sub:
            return x - y;
        case Expr::Mul:
            return x * y;
        case Expr::Div:
            return y != 0 ? x / y : 0;
        case Expr::LogicalOr:
            return double(x != 0 || y != 0);
        case Expr::LogicalAnd:
            return double(x != 0 && y != 0);
        case Expr::Less:
            return double(x < y);
        case Expr::Greater:
            return double(x > y);
        case Expr::LessEqual:
            return double(x <= y);
        case Expr::GreaterEqual:
            return double(x >= y);
        case Expr::Equal:
            return double(x == y);
        case Expr::NotEqual:
            return double(x != y);
        default:
            return 0;
    }
}

std::string ExprText(const Expr& e, const std::string& listType) {
    auto kid = [&](size_t k) { return k < e.kids.size() ? ExprText(e.kids[k], listType) : std::string("0"); };
    auto binary = [&](const char* op) { return "(" + kid(0) + " " + op + " " + kid(1) + ")"; };
    switch (e.kind) {
        case Expr::Number: {
            char buf[40];
            std::snprintf(buf, sizeof(buf), "%.9g", e.number);
            return buf;
        }
        case Expr::Ident:
        case Expr::Ref:
            return e.text;
        case Expr::String:
            return '"' + e.text + '"';
        case Expr::Neg:
            return "(-" + kid(0) + ")";
        case Expr::Not:
            return "(!" + kid(0) + ")";
        case Expr::Or:
            return binary("|");
        case Expr::And:
            return binary("&");
        case Expr::Add:
            return binary("+");
        case Expr::Sub:
            return binary("-");
        case Expr::Mul:
            return binary("*");
        case Expr::Div:
            return binary("/");
        case Expr::Index:
            return kid(0) + "[" + kid(1) + "]";
        case Expr::LogicalOr:
            return binary("||");
        case Expr::LogicalAnd:
            return binary("&&");
        case Expr::Less:
            return binary("<");
        case Expr::Greater:
            return binary(">");
        case Expr::LessEqual:
            return binary("<=");
        case Expr::GreaterEqual:
            return binary(">=");
        case Expr::Equal:
            return binary("==");
        case Expr::NotEqual:
            return binary("!=");
        case Expr::Select:
            return "(" + kid(0) + " ? " + kid(1) + " : " + kid(2) + ")";
        case Expr::Member:
            return kid(0) + "." + e.text;
        case Expr::Cast:
            if (e.number > 0)
                return "((" + e.text + "[" + std::to_string(uint32_t(e.number)) + "])" + kid(0) + ")";
            return "((" + e.text + ")" + kid(0) + ")";
        case Expr::List: {
            std::string s = (e.text.empty() ? listType : e.text) + "(";
            for (size_t k = 0; k < e.kids.size(); ++k) s += (k ? ", " : "") + kid(k);
            return s + ")";
        }
    }
    return "0";
}

bool EntryWrapper(const std::vector<FunctionDecl>& functions, const std::string& entry,
                  const std::vector<Expr>& args, const SrcPos& pos, std::string* wrapper,
                  std::string* errors) {
    wrapper->clear();
    std::vector<const FunctionDecl*> named;
    for (const FunctionDecl& f : functions)
        if (f.name == entry) named.push_back(&f);
    if (named.empty()) return true;
    // The overload whose uniform parameters take the arguments: no more arguments than it has
    // uniform parameters, and one for each uniform parameter without a default value.
    const FunctionDecl* fn = nullptr;
    for (const FunctionDecl* f : named) {
        size_t uniforms = 0, required = 0;
        for (const FunctionParam& p : f->params)
            if (p.uniform) {
                ++uniforms;
                if (p.defaultValue.empty()) required = uniforms;
            }
        if (args.size() <= uniforms && args.size() >= required) {
            fn = f;
            break;
        }
    }
    if (!fn) {
        if (errors)
            *errors = ErrorLine(
                pos, 3013,
                "'" + entry + "': no matching " + std::to_string(args.size()) + " parameter function");
        return false;
    }
    std::string params, call;
    size_t next = 0;
    for (const FunctionParam& p : fn->params) {
        std::string value = p.name;
        if (p.uniform && next < args.size()) {
            value = ExprText(args[next++], p.type);
        } else if (p.uniform && !p.defaultValue.empty()) {
            value = p.defaultValue;
        } else {
            params += (params.empty() ? "" : ", ") + p.text;
        }
        call += (call.empty() ? "" : ", ") + value;
    }
    const bool returns = fn->returnType != "void";
    *wrapper = fn->returnType + " " + WrapperEntry + "(" + params + ")" +
               (fn->returnSemantic.empty() ? std::string() : " : " + fn->returnSemantic) + " { " +
               (returns ? "return " : "") + entry + "(" + call + "); }\n";
    return true;
}

}  // namespace korvo::effect::detail
