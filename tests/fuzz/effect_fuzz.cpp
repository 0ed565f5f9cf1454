// libFuzzer entry point of the effect front end: the input is an effect file's text, blanked and
// rewritten for the HLSL compiler (what the Direct3D 9 compiler took included) and parsed (through
// the effect's preprocessor, with an include reader answering one name, whose map back to the
// places as written is checked) into parameters, techniques and passes, whose profiles are read,
// whose state values are checked and evaluated (the effect's functions they call run), and whose
// compile statements get their entry wrappers. Declared in cmake/KorvoFuzzEffect.cmake; the same
// function runs over hostile inputs in the effect tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/effect/effect_internal.h"

namespace {

using namespace korvo::effect::detail;

// Every name a number: state values and the functions they call are checked and run over it.
struct Ones : ValueScope {
    bool Name(const std::string&, NameUse, std::vector<double>* out, uint32_t* per) const override {
        *out = {1.0};
        *per = 1;
        return true;
    }
};

struct OneInclude : korvo::effect::IncludeSource {
    bool Read(const std::string& name, const std::string&, std::string* text) override {
        if (name != "common.fxh") return false;
        *text = "float4 FromInclude;\n#define TWICE(x) (x) * 2\n";
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string blanked = BlankForCompiler(text);
    if (blanked.size() != text.size()) __builtin_trap();  // blanking keeps every offset
    const std::string compiled = CompilerText(text);
    if (std::count(compiled.begin(), compiled.end(), '\n') != std::count(text.begin(), text.end(), '\n'))
        __builtin_trap();  // the compiler's text keeps every line
    const std::string lenient = LenientText(compiled, WrapperEntry);
    if (std::count(lenient.begin(), lenient.end(), '\n') != std::count(text.begin(), text.end(), '\n'))
        __builtin_trap();  // so do the rewrites of what the Direct3D 9 compiler took
    if (lenient.size() > 8 * compiled.size() + (1u << 20)) __builtin_trap();  // and stay near its size
    OneInclude includes;
    SourceFiles files;
    files.mainName = "fuzz.fx";
    files.texts[files.mainName] = text;
    files.includes = &includes;
    EffectSource src;
    std::string errors;
    if (ParseEffect(files, &src, &errors)) {
        // The preprocessor's map covers its output in order, every place in a file it read; the
        // compiler's text keeps the output's lines.
        const Preprocessed& pp = files.preprocessed;
        for (size_t k = 0; k < pp.spans.size(); ++k)
            if (pp.spans[k].file >= pp.files.size() || pp.spans[k].offset > pp.text.size() ||
                (k > 0 && pp.spans[k].offset <= pp.spans[k - 1].offset))
                __builtin_trap();
        const std::string& forCompiler = EffectCompilerText(files);
        if (std::count(forCompiler.begin(), forCompiler.end(), '\n') !=
            std::count(pp.text.begin(), pp.text.end(), '\n'))
            __builtin_trap();
        // What the rewrites are given in the compiler's path: the preprocessed, blanked text.
        const std::string rewritten = LenientText(forCompiler, WrapperEntry);
        if (std::count(rewritten.begin(), rewritten.end(), '\n') !=
                std::count(forCompiler.begin(), forCompiler.end(), '\n') ||
            rewritten.size() > 8 * forCompiler.size() + (1u << 20))
            __builtin_trap();
        for (const TechniqueDecl& t : src.techniques)
            for (const PassDecl& p : t.passes)
                for (const StateAssign& s : p.states) {
                    StateInfo info;
                    bool pixel = false;
                    uint32_t version = 0;
                    if (FindState(s.name, &info)) {
                        uint32_t v = 0;
                        if (s.value.kind == Expr::Ident) FindStateValue(info, s.value.text, &v);
                    }
                    std::vector<double> value;
                    std::string checked;
                    if (!CheckStateValue(s.value, Ones(), src.functions, s.pos, &checked) &&
                        (checked.empty() || checked.back() != '\n'))
                        __builtin_trap();  // a refusal always says where
                    EvaluateExpr(s.value, Ones(), &src.functions, &value);
                    ParseProfile(s.shader.profile, &pixel, &version);
                    if (s.shader.kind == ShaderRef::Compile) {
                        std::string wrapper;
                        if (!EntryWrapper(src.functions, s.shader.entry, s.shader.args, s.shader.pos,
                                          &wrapper, &errors) &&
                            (errors.empty() || errors.back() != '\n'))
                            __builtin_trap();  // a refusal always says where
                    }
                }
    } else if (errors.empty() || errors.back() != '\n') {
        __builtin_trap();  // a refusal always says where
    }
    return 0;
}
