// Face lookup and the font list through fontconfig. A face that is not installed falls back the
// way GDI's font mapper does: to the nearest family fontconfig matches, and the fixed-pitch
// system faces ("Fixedsys", "Terminal") to a monospaced face.
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <set>

#include "platform/font/font.h"

namespace korvo::font {
namespace {

// Turns a font request into a font file and lists the installed families. A request becomes a
// fontconfig pattern, which the configuration and defaults complete before matching; the winning
// pattern is then read into a FontMatch that Font::Create opens. Both MatchFont and
// ListFontFamilies call EnsureFontconfig first and give an empty result when it fails. The
// unique_ptr aliases with their deleters own what fontconfig hands out, so an early return
// releases it.
struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;
using ObjectSet = std::unique_ptr<FcObjectSet, ObjectSetDeleter>;

bool EnsureFontconfig() {
    // Runs once, on the first call; a failed FcInit is remembered too and not tried again.
    static const bool ready = FcInit() == FcTrue;
    return ready;
}

// Languages that steer a fallback towards faces that cover a character set.
const char* CharsetLanguage(int charset) {
    switch (charset) {
        case ShiftJisCharset:
            return "ja";
        case HangulCharset:
        case JohabCharset:
            return "ko";
        case Gb2312Charset:
            return "zh-cn";
        case ChineseBig5Charset:
            return "zh-tw";
        case GreekCharset:
            return "el";
        case TurkishCharset:
            return "tr";
        case VietnameseCharset:
            return "vi";
        case HebrewCharset:
            return "he";
        case ArabicCharset:
            return "ar";
        case BalticCharset:
            return "lt";
        case RussianCharset:
            return "ru";
        case ThaiCharset:
            return "th";
        case EastEuropeCharset:
            return "pl";
        default:
            return nullptr;
    }
}

bool IsFixedSystemFace(const std::string& face) {
    return strcasecmp(face.c_str(), "fixedsys") == 0 || strcasecmp(face.c_str(), "terminal") == 0;
}

// A pattern without an outline entry counts as a bitmap font.
bool IsOutline(FcPattern* font) {
    FcBool outline = FcFalse;
    return FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && outline == FcTrue;
}

// A property the pattern lacks leaves the field at its default. The strings belong to the pattern
// and must not be freed here.
FontMatch FromPattern(FcPattern* font) {
    FontMatch m;
    FcChar8* s = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &s) == FcResultMatch) m.file = reinterpret_cast<char*>(s);
    if (FcPatternGetString(font, FC_FAMILY, 0, &s) == FcResultMatch) m.family = reinterpret_cast<char*>(s);
    int i = 0;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &i) == FcResultMatch) m.index = i;
    // Weights come as integers or doubles depending on the font's cache entry.
    int w = FC_WEIGHT_REGULAR;
    double wd = FC_WEIGHT_REGULAR;
    // Converts fontconfig's own weight scale to OpenType's: 80 (regular) becomes 400, 200 (bold)
    // becomes 700.
    if (FcPatternGetInteger(font, FC_WEIGHT, 0, &w) == FcResultMatch)
        m.weight = FcWeightToOpenType(w);
    else if (FcPatternGetDouble(font, FC_WEIGHT, 0, &wd) == FcResultMatch)
        m.weight = static_cast<int>(FcWeightToOpenTypeDouble(wd));
    int slant = FC_SLANT_ROMAN;
    // Oblique counts as italic too.
    if (FcPatternGetInteger(font, FC_SLANT, 0, &slant) == FcResultMatch) m.italic = slant != FC_SLANT_ROMAN;
    return m;
}

}  // namespace

FontMatch MatchFont(const FontRequest& request) {
    if (!EnsureFontconfig()) return {};
    Pattern pat(FcPatternCreate());
    if (!pat) return {};
    auto addFamily = [&](const char* name) {
        FcPatternAddString(pat.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
    };
    // Families are preferred in the order they are added, so the generic "monospace" serves when
    // the named face is missing.
    if (IsFixedSystemFace(request.face)) {
        addFamily("DejaVu Sans Mono");
        addFamily("monospace");
    } else if (request.face.empty()) {
        addFamily("sans-serif");
    } else {
        addFamily(request.face.c_str());
    }
    // The don't-care value is tested before the clamp, which would otherwise turn it into a real
    // weight; 1200 becomes 1000.
    int weight = request.weight == FwDontCare ? FwNormal : std::clamp(request.weight, 1, 1000);
    FcPatternAddInteger(pat.get(), FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pat.get(), FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // This is a preference in the match and not a filter, so the result still has to pass
    // IsOutline.
    FcPatternAddBool(pat.get(), FC_OUTLINE, FcTrue);
    if (const char* lang = CharsetLanguage(request.charset))
        FcPatternAddString(pat.get(), FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    // Both substitutions have to run before the match: the first applies the configuration's
    // aliases, which resolve names such as "sans-serif", the second fills in what is still unset.
    FcConfigSubstitute(nullptr, pat.get(), FcMatchPattern);
    FcDefaultSubstitute(pat.get());

    FcResult result = FcResultNoMatch;
    Pattern best(FcFontMatch(nullptr, pat.get(), &result));
    if (best && IsOutline(best.get())) return FromPattern(best.get());

    // The nearest face is a bitmap font: take the nearest scalable one instead.
    FontSet sorted(FcFontSort(nullptr, pat.get(), FcFalse, nullptr, &result));
    if (!sorted) return {};
    // The set is sorted nearest first, so the first outline font is the nearest one.
    for (int i = 0; i < sorted->nfont; ++i)
        if (IsOutline(sorted->fonts[i])) return FromPattern(sorted->fonts[i]);
    return {};
}

// Gives null when nothing matched; the index picks the face within a file that holds several.
std::unique_ptr<Font> Font::Create(const FontRequest& request) {
    FontMatch m = MatchFont(request);
    if (m.file.empty()) return nullptr;
    return CreateFromFile(m.file, request, m.index);
}

std::vector<std::string> ListFontFamilies() {
    std::vector<std::string> names;
    if (!EnsureFontconfig()) return names;
    // An empty pattern matches every font, and the object set limits the answer to family names.
    Pattern pat(FcPatternCreate());
    ObjectSet os(FcObjectSetBuild(FC_FAMILY, nullptr));
    if (!pat || !os) return names;
    FontSet fonts(FcFontList(nullptr, pat.get(), os.get()));
    if (!fonts) return names;
    auto lessNoCase = [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    };
    // Names that differ only in case are one entry, and the first one inserted stays: "Arial",
    // then "ARIAL", lists "Arial".
    std::set<std::string, decltype(lessNoCase)> unique(lessNoCase);
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* s = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &s) == FcResultMatch && s && *s)
            unique.insert(reinterpret_cast<char*>(s));
    }
    names.assign(unique.begin(), unique.end());
    return names;
}

}  // namespace korvo::font
