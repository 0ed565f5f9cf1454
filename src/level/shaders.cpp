// Shader scripts: the line-oriented parser of ".shader" texts into scripts and stages, and the
// loading of every ".shader" member of the registered archives. Braces count where a line begins
// with them, and a '{' right after a script's name on its line opens that script.
#include <cmath>
#include <cstdlib>

#include "level/level_internal.h"

namespace korvo::level {
namespace {

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

bool Is(std::string_view a, const char* b) { return Lower(a) == b; }

class ShaderReader {
  public:
    explicit ShaderReader(std::string_view t) : text(t) {}

    bool AtEnd() const { return pos >= text.size(); }
    char Peek() const { return AtEnd() ? '\0' : text[pos]; }

    // Over ' ', tab, CR and LF; true at the end of the text.
    bool SkipBlanks() {
        while (!AtEnd() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
        return AtEnd();
    }
    bool SkipBlanksAndComments() {
        if (SkipBlanks()) return true;
        while (pos + 1 < text.size() && text[pos] == '/' && text[pos + 1] == '/') {
            SkipLine();
            if (SkipBlanks()) return true;
        }
        return AtEnd();
    }
    // To the next CR or LF and one past it.
    bool SkipLine() {
        while (!AtEnd() && text[pos] != '\r' && text[pos] != '\n') ++pos;
        if (!AtEnd()) ++pos;
        return AtEnd();
    }
    // Over spaces and tabs only: the rest of this line.
    void SkipSpaces() {
        while (!AtEnd() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    }
    bool AtLineEnd() const { return AtEnd() || text[pos] == '\r' || text[pos] == '\n'; }
    // Up to the next ' ', tab, CR, LF or '{' (a '}' is part of a token).
    std::string_view Token() {
        size_t start = pos;
        while (!AtEnd() && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '\r' && text[pos] != '\n' &&
               text[pos] != '{')
            ++pos;
        return text.substr(start, pos - start);
    }
    // The next token on this line (empty at its end).
    std::string_view Argument() {
        SkipSpaces();
        return AtLineEnd() ? std::string_view() : Token();
    }
    // The characters '-', '.' and digits from here on, as a decimal number.
    float Number() {
        SkipSpaces();
        size_t start = pos;
        while (!AtEnd() && (text[pos] == '-' || text[pos] == '.' || (text[pos] >= '0' && text[pos] <= '9')))
            ++pos;
        std::string digits(text.substr(start, pos - start));
        float v = digits.empty() ? 0.0f : std::strtof(digits.c_str(), nullptr);
        return std::isfinite(v) ? v : 0.0f;
    }
    // One brace at the position after blanks: +1 for '{', -1 for '}', 0 for none.
    int Brace() {
        SkipBlanks();
        if (Peek() == '{') {
            ++depth;
            ++pos;
            return 1;
        }
        if (Peek() == '}') {
            --depth;
            ++pos;
            return -1;
        }
        return 0;
    }
    void SkipBlock() {
        while (depth > 0 && !SkipBlanksAndComments()) {
            char c = text[pos++];
            if (c == '{')
                ++depth;
            else if (c == '}')
                --depth;
        }
        SkipBlanksAndComments();
    }

    std::string_view text;
    size_t pos = 0;
    int depth = 0;
};

// Scroll rates wrap into -100 .. 100, as the stored texts expect.
float WrapScroll(float v) {
    if (v > 100.0f) v -= 100.0f * std::ceil((v - 100.0f) / 100.0f);
    if (v < -100.0f) v += 100.0f * std::ceil((-100.0f - v) / 100.0f);
    return std::isfinite(v) ? v : 0.0f;
}

int SourceBlend(std::string_view t) {
    std::string s = Lower(t);
    if (s == "gl_one") return 2;
    if (s == "gl_zero") return 1;
    if (s == "gl_dst_color") return 9;
    if (s == "gl_one_minus_dst_color") return 10;
    if (s == "gl_src_alpha") return 5;
    if (s == "gl_one_minus_src_alpha") return 6;
    return 0;
}

int DestBlend(std::string_view t) {
    std::string s = Lower(t);
    if (s == "gl_one") return 2;
    if (s == "gl_zero") return 1;
    if (s == "gl_src_color") return 3;
    if (s == "gl_one_minus_src_color") return 4;
    if (s == "gl_src_alpha") return 5;
    if (s == "gl_one_minus_src_alpha") return 6;
    return 0;
}

void ApplyStageKeyword(ShaderReader& r, std::string_view keyword, ShaderStage* st) {
    if (Is(keyword, "map") || Is(keyword, "clampmap")) {
        std::string name(r.Argument());
        st->names.assign(1, name);
        st->textureIds.assign(1, -1);
        if (Is(keyword, "map") && Is(name, "$lightmap")) st->tcGen = 1;
    } else if (Is(keyword, "blendfunc")) {
        std::string_view a = r.Argument();
        if (Is(a, "add")) {
            st->sourceBlend = 2;
            st->destBlend = 2;
        } else if (Is(a, "filter")) {
            st->sourceBlend = 9;
            st->destBlend = 1;
        } else if (Is(a, "blend")) {
            st->sourceBlend = 5;
            st->destBlend = 6;
        } else if (int src = SourceBlend(a)) {
            st->sourceBlend = src;
            if (int dst = DestBlend(r.Argument())) st->destBlend = dst;
        }
        if (!(st->sourceBlend == 2 && st->destBlend == 1)) st->depthWrite = 0;
    } else if (Is(keyword, "animmap")) {
        st->animationRate = r.Number();
        st->names.clear();
        for (std::string_view n = r.Argument(); !n.empty(); n = r.Argument())
            if (st->names.size() < size_t(MaxStageNames)) st->names.emplace_back(n);
        st->textureIds.assign(st->names.size(), -1);
    } else if (Is(keyword, "depthfunc")) {
        std::string_view a = r.Argument();
        if (Is(a, "lequal")) st->depthCompare = 4;
        if (Is(a, "equal")) st->depthCompare = 3;
    } else if (Is(keyword, "depthwrite")) {
        st->depthWrite = 1;
    } else if (Is(keyword, "tcgen")) {
        std::string_view a = r.Argument();
        if (Is(a, "base")) st->tcGen = 0;
        if (Is(a, "lightmap")) st->tcGen = 1;
        if (Is(a, "environment")) st->tcGen = 2;
    } else if (Is(keyword, "tcmod")) {
        std::string_view kind = r.Argument();
        TexCoordModifier m;
        if (Is(kind, "rotate")) {
            m.rotate = r.Number();
        } else if (Is(kind, "scale")) {
            m.scaleS = r.Number();
            m.scaleT = r.Number();
        } else if (Is(kind, "scroll")) {
            m.scrollS = WrapScroll(r.Number());
            m.scrollT = WrapScroll(r.Number());
        }
        st->modifiers.push_back(m);
    } else if (Is(keyword, "alphafunc")) {
        std::string_view a = r.Argument();
        if (Is(a, "gt0")) {
            st->alphaTest = 1;
            st->alphaRef = 0;
            st->alphaCompare = 5;
        } else if (Is(a, "lt128")) {
            st->alphaTest = 1;
            st->alphaRef = 128;
            st->alphaCompare = 2;
        } else if (Is(a, "ge128")) {
            st->alphaTest = 1;
            st->alphaRef = 128;
            st->alphaCompare = 7;
        }
    }
}

// Reads the braces that begin the coming lines (comments between them skipped). When they leave
// the depth at 2, the lines that follow are a new stage of the last script (of none when `out` is
// null): after the '{' that opens a stage, and after a block nested inside a stage has closed.
void ReadBraces(ShaderReader& r, ShaderScripts* out) {
    bool any = false;
    while (!r.SkipBlanksAndComments() && (r.Peek() == '{' || r.Peek() == '}')) {
        r.Brace();
        any = true;
    }
    if (any && r.depth == 2 && out && !out->scripts.empty()) out->scripts.back().stages.emplace_back();
}

void EndLine(ShaderReader& r, ShaderScripts* out) {
    r.SkipLine();
    ReadBraces(r, out);
}

}  // namespace

int ShaderScripts::Find(std::string_view name) const {
    auto it = byName.find(Lower(name));
    return it == byName.end() ? -1 : it->second;
}

int ParseShaderScript(std::string_view text, const std::string& archive, const std::string& fileName,
                      ShaderScripts* out) {
    ShaderReader r(text);
    while (!r.SkipBlanksAndComments()) {
        if (r.Peek() == '{' || r.Peek() == '}') {
            ReadBraces(r, out);
            continue;
        }
        const size_t before = r.pos;
        if (r.depth == 0) {
            std::string name(r.Token());
            r.SkipSpaces();
            const bool opensHere = r.Peek() == '{';
            if (out->Find(name) >= 0) {
                // A later definition of a known name is skipped whole.
                if (opensHere) r.Brace();
                ReadBraces(r, nullptr);
                r.SkipBlock();
                continue;
            }
            ShaderScript s;
            s.archive = archive;
            s.fileName = fileName;
            s.name = name;
            out->byName.emplace(Lower(name), int32_t(out->scripts.size()));
            out->scripts.push_back(std::move(s));
            if (opensHere) r.Brace();
            EndLine(r, out);
        } else if (r.depth == 1) {
            std::string_view keyword = r.Token();
            ShaderScript* s = out->scripts.empty() ? nullptr : &out->scripts.back();
            if (s && Is(keyword, "surfaceparm")) {
                std::string_view a = r.Argument();
                if (Is(a, "sky")) s->sky = 1;
                if (Is(a, "nonsolid")) s->nonsolid = 1;
                if (Is(a, "playerclip")) s->playerclip = 1;
            } else if (s && Is(keyword, "cull")) {
                std::string_view a = r.Argument();
                if (Is(a, "front")) s->cull = 2;
                if (Is(a, "back")) s->cull = 3;
                if (Is(a, "disable") || Is(a, "none")) s->cull = 1;
            }
            EndLine(r, out);
        } else if (r.depth == 2) {
            std::string_view keyword = r.Token();
            if (!out->scripts.empty() && !out->scripts.back().stages.empty())
                ApplyStageKeyword(r, keyword, &out->scripts.back().stages.back());
            EndLine(r, out);
        } else {
            EndLine(r, out);  // nested deeper, or a '}' too many: ignored
        }
        if (r.pos == before) ++r.pos;  // always move on
    }
    return 1;
}

void LoadArchiveShaders(const std::string& archive, ShaderScripts* out) {
    FileNameList members;
    if (!ListZipMembers(archive, ".shader", &members)) return;
    MemberBytes text;
    for (const FileNameEntry& m : members.entries) {
        if (!ReadZipMemberByName(archive, m.path, &text)) continue;  // unreadable: skipped
        ParseShaderScript(std::string_view(reinterpret_cast<const char*>(text.data()), text.size() - 1),
                          archive, m.path, out);
    }
}

void ReloadAllShaders(ShaderScripts* out) {
    out->Clear();
    for (const FileNameEntry& a : LevelArchives().entries) LoadArchiveShaders(a.path, out);
}

void ResetScriptTextures(ShaderScripts* scripts) {
    for (ShaderScript& s : scripts->scripts) {
        s.texturesLoaded = 0;
        for (ShaderStage& st : s.stages) std::fill(st.textureIds.begin(), st.textureIds.end(), -1);
    }
}

}  // namespace korvo::level
