// The HLSL adaptor: glslang's HLSL front end (DX9-compatible mode) turns one entry point of the
// blanked effect text into Vulkan SPIR-V, SPIRV-Cross's C API turns that into GLSL 330 core, and
// the wrapper here fits the result into the device's GLSL interface: inputs and outputs named by
// semantic (the names the fixed-function generator and the shader translator use), POSITION,
// PSIZE, FOG, VPOS, VFACE and DEPTH mapped, the globals in one uniform block whose active members
// are reflected with their offsets, strides and majorness, samplers on numbered units.
#define ENABLE_HLSL 1
#define ENABLE_OPT 1
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>
#include <spirv-tools/optimizer.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "platform/effect/effect_internal.h"
#include "platform/shader/shader.h"

namespace korvo::effect::detail {
namespace {

uint64_t NowNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Adds the time from its making to its end to a counter.
struct Timed {
    explicit Timed(uint64_t& c) : counter(c), start(NowNs()) {}
    ~Timed() { counter += NowNs() - start; }
    uint64_t& counter;
    uint64_t start;
};

const EShMessages Messages = EShMessages(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules |
                                         EShMsgHlslDX9Compatible | EShMsgHlslLegalization | EShMsgEnhanced);

// Macros ahead of every shader. glslang writes an invalid call for texCUBEproj: it becomes the
// divide and texCUBE. The device has 2-D textures where the reference has 1-D ones (a 1-D
// texture is one of height 1): the tex1D family samples the middle of that row. noise is an
// intrinsic of texture shaders only, which glslang does not refuse (and does not survive): its
// calls become calls of a function that is not there.
const struct {
    const char* name;
    const char* definition;  // what follows the name in its #define
} PreludeMacros[] = {
    {"texCUBEproj", "(s, t) texCUBE(s, (t).xyz / (t).w)"},
    {"tex1D", "(s, t) tex2D(s, float2((t).x, 0.5))"},
    {"tex1Dlod", "(s, t) tex2Dlod(s, float4((t).x, 0.5, 0.0, (t).w))"},
    {"tex1Dbias", "(s, t) tex2Dbias(s, float4((t).x, 0.5, 0.0, (t).w))"},
    {"tex1Dproj", "(s, t) tex2Dproj(s, float4((t).x, 0.5 * (t).w, 0.0, (t).w))"},
    {"tex1Dgrad", "(s, t, x, y) tex2Dgrad(s, float2((t).x, 0.5), float2((x).x, 0.0), float2((y).x, 0.0))"},
    {"noise", "(x) noise_is_for_texture_shaders_only(x)"},
};

// What glslang reads ahead of `source`, an effect's text. glslang defines macros of its own
// ahead of every text (VULKAN, GL_core_profile, the names of GL extensions): each name the text
// holds is undefined first, so that it stays the effect's. The macros above follow, but for a
// name the effect gives a function of its own (a noise(a, b) of its own is called as written).
std::string Prelude(const std::string& source, const std::vector<std::string>& functions) {
    std::set<std::string_view> names;
    for (size_t i = 0; i < source.size();) {
        const size_t from = i;
        while (i < source.size() && (std::isalnum(uint8_t(source[i])) || source[i] == '_')) ++i;
        if (i == from) {
            ++i;
            continue;
        }
        if (!std::isdigit(uint8_t(source[from])))
            names.insert(std::string_view(source).substr(from, i - from));
    }
    std::string prelude;
    for (std::string_view name : names) {
        prelude += "#undef ";
        prelude += name;
        prelude += '\n';
    }
    for (const auto& m : PreludeMacros)
        if (std::find(functions.begin(), functions.end(), m.name) == functions.end())
            prelude += std::string("#define ") + m.name + m.definition + "\n";
    return prelude;
}

void SetEnvironment(glslang::TShader& sh, EShLanguage stage) {
    sh.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
    sh.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    sh.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    sh.setEnvTargetHlslFunctionality1();
}

// glslang's process set-up, and its built-in symbol tables of both stages made once here: the
// child processes that compile an effect's shaders then start with them (made in each child, they
// cost tens of milliseconds an effect).
void InitializeGlslang() {
    static const bool done = [] {
        glslang::InitializeProcess();
        for (EShLanguage stage : {EShLangVertex, EShLangFragment}) {
            glslang::TShader sh(stage);
            const char* text = "";
            sh.setStrings(&text, 1);
            SetEnvironment(sh, stage);
            std::string out;
            glslang::TShader::ForbidIncluder none;
            sh.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, Messages, &out, none);
        }
        return true;
    }();
    (void)done;
}

// Whether a name is a function the HLSL of shader models 1 to 3 has (intrinsics and type
// constructors), or one the preamble above calls in place of one.
bool IsHlslFunction(const std::string& name) {
    static const std::string names =
        " abs acos all any asfloat asin asint asuint atan atan2 ceil clamp clip cos cosh cross"
        " D3DCOLORtoUBYTE4 ddx ddy degrees determinant distance dot dst exp exp2 faceforward floor"
        " fmod frac frexp fwidth isfinite isinf isnan ldexp length lerp lit log log10 log2 max min"
        " modf mul noise normalize pow radians reflect refract round rsqrt saturate sign sin sincos"
        " sinh smoothstep sqrt step tan tanh transpose trunc"
        " tex1D tex1Dbias tex1Dgrad tex1Dlod tex1Dproj tex2D tex2Dbias tex2Dgrad tex2Dlod tex2Dproj"
        " tex3D tex3Dbias tex3Dgrad tex3Dlod tex3Dproj"
        " texCUBE texCUBEbias texCUBEgrad texCUBElod texCUBEproj"
        " noise_is_for_texture_shaders_only ";
    TypeInfo type;
    return NumericTypeName(name, &type) ||
           (name.find(' ') == std::string::npos && names.find(" " + name + " ") != std::string::npos);
}

// The first error of a glslang log as one of our error lines. glslang writes
// "ERROR: file:line: 'token' : message" and, for parse errors, "file(line): error at column N",
// the line and column those of the preprocessed text it was given: the preprocessor's map gives
// the place as written. An error at or after `wrapperLine` of that text lies in the entry point
// wrapper made for a compile statement: it is reported at that statement. glslang says "no
// matching overloaded function" also for a call of a name that is no function at all: given the
// effect's `functions`, such a call is an undeclared identifier, as the reference compiler has it.
std::string FirstError(const std::string& log, const SrcPos& fallback, uint32_t wrapperLine,
                       const SourceFiles& files, const std::vector<std::string>* functions) {
    SrcPos pos = fallback;
    bool placed = false;  // the log names a place
    std::string message = "compilation failed";
    size_t e = log.find("ERROR: ");
    if (e != std::string::npos) {
        size_t end = log.find('\n', e);
        std::string line = log.substr(e + 7, end == std::string::npos ? std::string::npos : end - e - 7);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        // "file:line: rest": the last ":digits:" before the message.
        size_t cut = std::string::npos;
        for (size_t k = 0; k < line.size(); ++k) {
            if (line[k] != ':') continue;
            size_t d = k + 1;
            while (d < line.size() && std::isdigit(uint8_t(line[d]))) ++d;
            if (d > k + 1 && d < line.size() && line[d] == ':') {
                pos.file = line.substr(0, k);
                pos.line = uint32_t(std::strtoul(line.c_str() + k + 1, nullptr, 10));
                pos.col = 1;
                placed = true;
                cut = d + 1;
                break;
            }
        }
        message = cut == std::string::npos ? line : line.substr(cut);
        size_t s = message.find_first_not_of(' ');
        message = s == std::string::npos ? std::string() : message.substr(s);
        // Names as written: without the prefix of those that later shader models made keywords.
        for (size_t k = message.find(RenamedKeyword); k != std::string::npos;
             k = message.find(RenamedKeyword, k))
            message.erase(k, std::strlen(RenamedKeyword));
        // "'token' : text" reads "token: text".
        if (message.size() > 1 && message[0] == '\'') {
            size_t q = message.find("' : ");
            if (q != std::string::npos) {
                std::string tok = message.substr(1, q - 1);
                message = tok.empty() ? message.substr(q + 4) : tok + ": " + message.substr(q + 4);
            }
        }
        // The linker names its stage as OpenGL does: the shader's kind as the effect has it.
        for (const auto& [linking, kind] :
             {std::pair<const char*, const char*>{"Linking vertex stage: ", "vertex shader: "},
              {"Linking fragment stage: ", "pixel shader: "}})
            if (message.compare(0, std::strlen(linking), linking) == 0)
                message = kind + message.substr(std::strlen(linking));
        // The linker names the call that closes a recursion on the line after its error,
        // "    A(vf4; calling B(f1;": the functions by name.
        if (message.find("Recursion detected:") != std::string::npos && end != std::string::npos) {
            const size_t from = end + 1, to = log.find('\n', from);
            std::string call = log.substr(from, to == std::string::npos ? std::string::npos : to - from);
            const size_t calling = call.find(" calling ");
            auto name = [](std::string n) {
                n.erase(0, n.find_first_not_of(" \t@"));
                return n.substr(0, n.find('('));
            };
            if (call.compare(0, 4, "    ") == 0 && calling != std::string::npos)
                message += " " + name(call.substr(0, calling)) + " calling " + name(call.substr(calling + 9));
        }
        char key[48];
        std::snprintf(key, sizeof(key), "(%u): error at column ", pos.line);
        size_t c = log.find(key);
        if (c != std::string::npos)
            pos.col = uint32_t(std::max(1ul, std::strtoul(log.c_str() + c + std::strlen(key), nullptr, 10)));
    }
    if (pos.file.empty()) pos.file = fallback.file;
    if (placed && pos.file == files.mainName)
        pos =
            wrapperLine && pos.line >= wrapperLine ? fallback : files.preprocessed.AtLine(pos.line, pos.col);
    int code = 3000;
    auto has = [&](const char* s) { return message.find(s) != std::string::npos; };
    if (has("unknown variable") || has("undeclared"))
        code = 3004;
    else if (has("no matching overloaded function"))
        code = 3013;
    else if (has("cannot convert") || has("can't convert"))
        code = 3017;
    else if (has("entry point") || has("Entry point"))
        code = 3501;
    if (code == 3013 && functions) {
        const std::string name = message.substr(0, message.find(": "));
        if (!name.empty() && !IsHlslFunction(name) &&
            std::find(functions->begin(), functions->end(), name) == functions->end()) {
            code = 3004;
            message = name + ": undeclared identifier";
        }
    }
    return ErrorLine(pos, code, message.empty() ? "compilation failed" : message);
}

// A semantic such as "TEXCOORD3" as a declaration usage and index.
bool ParseSemantic(const std::string& semantic, uint8_t* usage, uint8_t* index) {
    std::string s;
    for (char c : semantic) s += char(std::toupper(uint8_t(c)));
    size_t d = s.size();
    while (d > 0 && std::isdigit(uint8_t(s[d - 1]))) --d;
    std::string base = s.substr(0, d);
    int n = d < s.size() ? std::atoi(s.c_str() + d) : 0;
    if (n > 15) return false;
    static const char* const names[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",     "PSIZE",
                                        "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                        "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
    if (base == "SV_TARGET") base = "COLOR";
    if (base == "SV_DEPTH") base = "DEPTH";
    for (uint8_t u = 0; u < 14; ++u)
        if (base == names[u]) {
            *usage = u;
            *index = uint8_t(n);
            return true;
        }
    return false;
}

std::string TypeName(spvc_basetype base, unsigned size) {
    const char* scalar = base == SPVC_BASETYPE_INT32     ? "int"
                         : base == SPVC_BASETYPE_UINT32  ? "uint"
                         : base == SPVC_BASETYPE_BOOLEAN ? "bool"
                                                         : "float";
    if (size <= 1) return scalar;
    const char* prefix = base == SPVC_BASETYPE_INT32     ? "ivec"
                         : base == SPVC_BASETYPE_UINT32  ? "uvec"
                         : base == SPVC_BASETYPE_BOOLEAN ? "bvec"
                                                         : "vec";
    return prefix + std::to_string(size);
}

// `value` (a vec4 expression) narrowed to a type of `size` components.
std::string FromVec4(const std::string& value, spvc_basetype base, unsigned size) {
    static const char* const swz[] = {"", ".x", ".xy", ".xyz", ""};
    std::string v = value + swz[std::min(size, 4u)];
    if (base == SPVC_BASETYPE_FP32) return v;
    return TypeName(base, size) + "(" + v + ")";
}

// A value of `size` components widened to a vec4 (missing components 0, w 1).
std::string ToVec4(const std::string& value, spvc_basetype base, unsigned size) {
    std::string v =
        base == SPVC_BASETYPE_FP32 ? value : TypeName(SPVC_BASETYPE_FP32, size) + "(" + value + ")";
    switch (size) {
        case 1:
            return "vec4(" + v + ", 0.0, 0.0, 1.0)";
        case 2:
            return "vec4(" + v + ", 0.0, 1.0)";
        case 3:
            return "vec4(" + v + ", 1.0)";
        default:
            return v;
    }
}

std::string ToFloat(const std::string& value, spvc_basetype base, unsigned size) {
    std::string v = size > 1 ? value + ".x" : value;
    return base == SPVC_BASETYPE_FP32 ? v : "float(" + v + ")";
}

// Replaces whole-word occurrences of `from`.
void ReplaceWord(std::string& s, const std::string& from, const std::string& to) {
    size_t p = 0;
    while ((p = s.find(from, p)) != std::string::npos) {
        bool before = p == 0 || !(std::isalnum(uint8_t(s[p - 1])) || s[p - 1] == '_');
        size_t e = p + from.size();
        bool after = e >= s.size() || !(std::isalnum(uint8_t(s[e])) || s[e] == '_');
        if (before && after) {
            s.replace(p, from.size(), to);
            p += to.size();
        } else {
            p = e;
        }
    }
}

// Replaces the line that declares `name` (ending in " name;", or " name[n];" for an array) by
// `decl`; lines without it stay.
void ReplaceDeclaration(std::string& s, const std::string& name, const std::string& decl) {
    const std::string key = " " + name;
    size_t p = 0;
    while ((p = s.find(key, p)) != std::string::npos) {
        size_t ls = s.rfind('\n', p);
        ls = ls == std::string::npos ? 0 : ls + 1;
        size_t le = s.find('\n', p);
        if (le == std::string::npos) le = s.size();
        std::string line = s.substr(ls, le - ls);
        size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos && line.compare(start, 7, "layout(") == 0) {
            size_t close = line.find(')', start);
            line = close == std::string::npos ? line : line.substr(close + 1);
        }
        // What follows the name to the line's end: ";" or "[n];".
        const std::string tail = s.substr(p + key.size(), le - p - key.size());
        const bool array =
            tail.size() > 3 && tail[0] == '[' && tail.compare(tail.size() - 2, 2, "];") == 0 &&
            std::all_of(tail.begin() + 1, tail.end() - 2, [](char c) { return std::isdigit(uint8_t(c)); });
        if (line.find('=') == std::string::npos && (tail == ";" || array)) {
            s.replace(ls, le - ls, decl);
            return;
        }
        p += key.size();
    }
}

// Member `index` of the struct type `structId` of a uniform block: its layout, with the members
// of a struct (or struct array) below it, each at its offset in the struct.
void Reflect(spvc_compiler c, spvc_type_id structId, unsigned index, int depth, BlockMember* m) {
    spvc_type st = spvc_compiler_get_type_handle(c, structId);
    spvc_type_id typeId = spvc_type_get_member_type(st, index);
    spvc_type mt = spvc_compiler_get_type_handle(c, typeId);
    const char* name = spvc_compiler_get_member_name(c, structId, index);
    m->name = GlobalName(name ? name : "");
    unsigned offset = 0;
    spvc_compiler_type_struct_member_offset(c, st, index, &offset);
    m->offset = offset;
    size_t size = 0;
    spvc_compiler_get_declared_struct_member_size(c, st, index, &size);
    m->size = uint32_t(size);
    spvc_basetype base = spvc_type_get_basetype(mt);
    m->base = base == SPVC_BASETYPE_INT32     ? BlockMember::Int
              : base == SPVC_BASETYPE_UINT32  ? BlockMember::UInt
              : base == SPVC_BASETYPE_BOOLEAN ? BlockMember::Bool
              : base == SPVC_BASETYPE_STRUCT  ? BlockMember::Struct
                                              : BlockMember::Float;
    m->vecSize = spvc_type_get_vector_size(mt);
    m->columns = spvc_type_get_columns(mt);
    if (unsigned dims = spvc_type_get_num_array_dimensions(mt)) {
        unsigned stride = 0;
        spvc_compiler_type_struct_member_array_stride(c, st, index, &stride);
        // Arrays of arrays are flattened (GLSL 330 has none), element after element as the
        // effect lays their values out: the stride of the outermost dimension spread over the
        // elements of the inner ones.
        uint64_t total = 1, outer = 1;
        for (unsigned d = 0; d < dims; ++d) {
            uint64_t n =
                spvc_type_array_dimension_is_literal(mt, d) ? spvc_type_get_array_dimension(mt, d) : 1;
            total *= std::max<uint64_t>(n, 1);
            if (d == dims - 1) outer = std::max<uint64_t>(n, 1);
            if (total > 65536) break;
        }
        m->elements = uint32_t(std::min<uint64_t>(total, 65536));
        m->arrayStride = uint32_t(stride / std::max<uint64_t>(1, total / outer));
    }
    if (m->columns > 1 && base != SPVC_BASETYPE_STRUCT) {
        unsigned ms = 0;
        spvc_compiler_type_struct_member_matrix_stride(c, st, index, &ms);
        m->matrixStride = ms;
        m->rowMajor = spvc_compiler_has_member_decoration(c, structId, index, SpvDecorationRowMajor);
    }
    if (base == SPVC_BASETYPE_STRUCT && depth < 16) {
        spvc_type_id inner = spvc_type_get_base_type_id(mt);
        spvc_type it = spvc_compiler_get_type_handle(c, inner);
        for (unsigned k = 0; k < spvc_type_get_num_member_types(it); ++k) {
            BlockMember f;
            Reflect(c, inner, k, depth + 1, &f);
            m->fields.push_back(std::move(f));
        }
    }
}

struct SpvcContext {
    spvc_context ctx = nullptr;
    ~SpvcContext() {
        if (ctx) spvc_context_destroy(ctx);
    }
};

}  // namespace

namespace {

// SPIR-V to the device's GLSL, with the interface the device takes. False with one error line.
bool Translate(const std::vector<unsigned>& spirv, const CompileRequest& request, CompiledStage* out,
               std::string* errors);

// Loops that index a sampler array unrolled, as the reference compiler unrolls them: the device
// picks a sampler of an array by a constant index only. The optimiser unrolls the loops marked
// for it (those whose merge instruction takes no loop-control parameters are); the module stays as
// it was where it gives up.
void UnrollSamplerLoops(std::vector<unsigned>* words) {
    std::vector<unsigned>& w = *words;
    std::set<unsigned> samplerTypes, arrayTypes, pointerTypes, arrays;
    struct Loop {
        unsigned merge;
        size_t control;
        bool marked;
    };
    std::vector<Loop> open, marked;
    for (size_t at = 5; at < w.size();) {
        const unsigned count = w[at] >> 16, opcode = w[at] & 0xFFFF;
        if (count == 0 || at + count > w.size()) return;
        auto word = [&](unsigned k) { return k < count ? w[at + k] : 0u; };
        if (opcode == SpvOpTypeSampledImage || opcode == SpvOpTypeImage || opcode == SpvOpTypeSampler)
            samplerTypes.insert(word(1));
        if (opcode == SpvOpTypeArray && samplerTypes.count(word(2))) arrayTypes.insert(word(1));
        if (opcode == SpvOpTypePointer && arrayTypes.count(word(3))) pointerTypes.insert(word(1));
        if (opcode == SpvOpVariable && pointerTypes.count(word(1))) arrays.insert(word(2));
        if (opcode == SpvOpLoopMerge) open.push_back({word(1), count == 4 ? at + 3 : 0, false});
        if (opcode == SpvOpLabel)
            while (!open.empty() && open.back().merge == word(1)) {
                if (open.back().marked && open.back().control) marked.push_back(open.back());
                open.pop_back();
            }
        if ((opcode == SpvOpAccessChain || opcode == SpvOpInBoundsAccessChain) && arrays.count(word(3)))
            for (Loop& l : open) l.marked = true;
        at += count;
    }
    if (marked.empty()) return;
    std::vector<unsigned> copy = w;
    for (const Loop& l : marked) copy[l.control] = SpvLoopControlUnrollMask;
    spvtools::Optimizer opt(SPV_ENV_VULKAN_1_0);
    opt.SetMessageConsumer([](spv_message_level_t, const char*, const spv_position_t&, const char*) {});
    opt.RegisterPass(spvtools::CreateLoopUnrollPass(true))
        .RegisterPass(spvtools::CreateSSARewritePass())
        .RegisterPass(spvtools::CreateCCPPass())
        .RegisterPass(spvtools::CreateSimplificationPass())
        .RegisterPass(spvtools::CreateAggressiveDCEPass());
    spvtools::OptimizerOptions options;
    options.set_run_validator(false);
    std::vector<uint32_t> unrolled;
    if (opt.Run(copy.data(), copy.size(), &unrolled, options) && !unrolled.empty())
        w.assign(unrolled.begin(), unrolled.end());
}

// glslang's parse and link of one text; the log of the step that failed.
struct Glslang {
    std::string prelude;
    std::unique_ptr<glslang::TShader> shader;
    std::unique_ptr<glslang::TProgram> program;
    bool parsed = false, linked = false;
    std::string log;
};

// The name of the entry point glslang makes around the shader's entry function: one of the
// engine's, so that an effect's own shader, function or global may be called main.
constexpr const char* StageEntry = "kvfxStage";

// `functions` are the names of the effect's functions.
Glslang ParseAndLink(const std::string& source, const std::string& file, const std::string& entry,
                     const std::vector<std::string>& functions, EShLanguage stage) {
    Glslang g;
    g.prelude = Prelude(source, functions);
    g.shader = std::make_unique<glslang::TShader>(stage);
    g.program = std::make_unique<glslang::TProgram>();
    glslang::TShader& sh = *g.shader;
    const char* text = source.c_str();
    const int length = int(source.size());
    const char* name = file.c_str();
    sh.setStringsWithLengthsAndNames(&text, &length, &name, 1);
    sh.setPreamble(g.prelude.c_str());
    sh.setEntryPoint(StageEntry);
    sh.setSourceEntryPoint(entry.c_str());
    SetEnvironment(sh, stage);
    // The preprocessor has put the included files in: the compiler reads none.
    glslang::TShader::ForbidIncluder inc;
    g.parsed = sh.parse(GetDefaultResources(), 100, false, Messages, inc);
    if (!g.parsed) {
        g.log = sh.getInfoLog();
        return g;
    }
    g.program->addShader(&sh);
    g.linked = g.program->link(Messages);
    if (!g.linked) g.log = g.program->getInfoLog();
    return g;
}

// glslang on one request, in this process; with `legaliseApart` each pass of the legalisation runs
// in a process of its own.
SpirvModule ToSpirv(const CompileRequest& request, bool legaliseApart) {
    SpirvModule m;
    const uint64_t start = NowNs();
    SourceFiles& files = *const_cast<SourceFiles*>(request.files);
    auto fail = [&](const std::string& message) {
        m.errors = ErrorLine(request.pos, 3000, message);
        m.glslangNs = NowNs() - start;
        return m;
    };
    const EShLanguage stage = request.pixel ? EShLangFragment : EShLangVertex;
    // The effect's text as the front end made it for the compiler, once, after the preprocessor;
    // the wrapper after it, its names expanded as macros the effect defines after its compile
    // statements may make them.
    std::string source = EffectCompilerText(files);
    uint32_t wrapperLine = 0;
    if (!request.wrapper.empty()) {
        std::string wrapper, fault;
        if (!ExpandAfter(files.preprocessed, files, request.wrapper, &wrapper, &fault)) return fail(fault);
        wrapperLine = uint32_t(std::count(source.begin(), source.end(), '\n')) + 2;
        source += "\n" + BlankForCompiler(wrapper);  // `fixed` types as half
    }
    const std::string& entry = request.wrapper.empty() ? request.entry : std::string(WrapperEntry);
    // The one place where the text glslang gets is rewritten, text to text: what the compiler of
    // Direct3D 9 took and glslang does not, in the preprocessed and blanked text with the wrapper.
    source = LenientText(source, entry, request.arrayElements);
    Glslang g = ParseAndLink(source, files.mainName, entry, request.functions, stage);
    if (g.parsed && !g.linked) {
        // glslang's link checks every function of the text (a recursion among functions the
        // entry point never calls is one), the reference compiler's only those the shader
        // calls: once more with the others blanked, whose error (if any) is the shader's own.
        std::string called = CalledFunctionsOnly(source, entry);
        if (called != source) {
            Glslang again = ParseAndLink(called, files.mainName, entry, request.functions, stage);
            if (again.parsed) {
                g = std::move(again);
                source = std::move(called);
            }
        }
    }
    if (!g.linked) {
        m.errors = FirstError(g.log, request.pos, wrapperLine, files, &request.functions);
        m.glslangNs = NowNs() - start;
        return m;
    }
    glslang::TProgram& program = *g.program;
    glslang::TIntermediate* ir = program.getIntermediate(stage);
    if (!ir) return fail("entry point '" + request.entry + "' not found");
    // glslang's HLSL legalisation (the SPIR-V optimiser) is what the reference compiler's
    // optimisation gives too: inputs the shader never reads (the POSITION member of a vertex
    // output struct a pixel shader takes, a texture coordinate a uniform argument switches off)
    // and constants only dead branches read are gone, so the pass's input semantics and the
    // constant count that validation weighs are the shader's own.
    // The module is made without it first: the instructions on matrices that SPIR-V has only for
    // vectors are split into columns before the optimiser reads them.
    glslang::SpvOptions opts;
    opts.validate = false;
    opts.disableOptimizer = true;
    glslang::GlslangToSpv(*ir, m.words, &opts);
    if (m.words.empty()) return fail("no code generated for '" + request.entry + "'");
    SplitMatrixInstructions(&m.words);
    if (legaliseApart) {
        LegaliseApart(&m.words);
    } else {
        opts.disableOptimizer = false;
        spv::SpvBuildLogger logger;
        glslang::SpirvToolsTransform(*ir, m.words, &logger, &opts);
    }
    if (request.samplerArrays) UnrollSamplerLoops(&m.words);
    m.ok = true;
    m.glslangNs = NowNs() - start;
    return m;
}

// ---- glslang in a child process ----
// glslang crashes on some malformed sources (an undeclared variable incremented in an
// expression, for one): a bad effect file must not take the program down, so the requests of
// an effect go through glslang in a child process that streams a record per request back over a
// pipe. The request a child dies on goes to a new child once more, with the passes of its
// legalisation apart (the optimiser is what fails on some valid shaders); when that child dies on
// it too, the request has an error line. The requests after it go on in the new child.

constexpr int ChildSeconds = 60;  // a child that takes longer is stopped (glslang looping)

// Record: index, ok, glslang ns, error bytes, word count, then the errors and the words.
void WriteRecord(int fd, uint32_t index, const SpirvModule& m) {
    const uint32_t head[3] = {index, m.ok ? 1u : 0u, uint32_t(m.errors.size())};
    const uint64_t ns = m.glslangNs;
    const uint32_t words = uint32_t(m.words.size());
    WriteAll(fd, head, sizeof head) && WriteAll(fd, &ns, sizeof ns) && WriteAll(fd, &words, sizeof words) &&
        WriteAll(fd, m.errors.data(), m.errors.size()) && WriteAll(fd, m.words.data(), size_t(words) * 4);
}

// Parses the records in `data`; returns how many requests (from `first`) have one.
size_t ReadRecords(const std::string& data, size_t first, size_t count, std::vector<SpirvModule>* out) {
    size_t at = 0, done = 0;
    while (data.size() - at >= 24) {
        uint32_t head[3], words;
        uint64_t ns;
        std::memcpy(head, data.data() + at, 12);
        std::memcpy(&ns, data.data() + at + 12, 8);
        std::memcpy(&words, data.data() + at + 20, 4);
        const size_t need = 24 + size_t(head[2]) + size_t(words) * 4;
        if (head[0] != first + done || head[0] >= first + count || data.size() - at < need) break;
        SpirvModule& m = (*out)[head[0]];
        m.ok = head[1] != 0;
        m.glslangNs = ns;
        m.errors.assign(data.data() + at + 24, head[2]);
        m.words.resize(words);
        if (words) std::memcpy(m.words.data(), data.data() + at + 24 + head[2], size_t(words) * 4);
        at += need;
        ++done;
    }
    return done;
}

// Runs requests [first, end) in a child, the first with its legalisation pass by pass when
// `legaliseApart`; how many got a record, or -1 when no child could be made.
long InChild(const std::vector<CompileRequest>& requests, size_t first, bool legaliseApart,
             std::vector<SpirvModule>* out) {
    const Apart child = RunApart(
        [&](int fd) {
            for (size_t k = first; k < requests.size(); ++k)
                WriteRecord(fd, uint32_t(k), ToSpirv(requests[k], legaliseApart && k == first));
        },
        ChildSeconds);
    if (!child.started) return -1;
    return long(ReadRecords(child.data, first, requests.size() - first, out));
}

}  // namespace

CompilerClock& CompilerTime() {
    static CompilerClock clock;
    return clock;
}

std::vector<SpirvModule> HlslToSpirv(const std::vector<CompileRequest>& requests) {
    InitializeGlslang();
    const uint64_t start = NowNs();
    // The compiler's text of each effect is made here, once, before the children share it.
    for (const CompileRequest& r : requests)
        if (r.files) EffectCompilerText(*const_cast<SourceFiles*>(r.files));
    std::vector<SpirvModule> out(requests.size());
    size_t next = 0;
#if defined(KORVO_SANITIZE)
    // NOTE: LeakSanitizer misreads the main thread's dynamic TLS at exit once the process has
    // forked while llvmpipe's threads run, and fails the run; sanitizer builds check our code,
    // so glslang runs in the process there.
    next = requests.size();
    for (size_t k = 0; k < requests.size(); ++k) out[k] = ToSpirv(requests[k], false);
#endif
    bool apart = false;  // the next request's legalisation pass by pass
    while (next < requests.size()) {
        const long done = InChild(requests, next, apart, &out);
        if (done < 0) {
            // No child (out of processes): glslang here.
            for (; next < requests.size(); ++next) out[next] = ToSpirv(requests[next], false);
            break;
        }
        if (done == 0 && apart) {
            out[next].errors = ErrorLine(requests[next].pos, 3000,
                                         "the HLSL compiler failed on '" + requests[next].entry + "'");
            ++next;
            apart = false;
            continue;
        }
        next += size_t(done);
        // The child died on request `next`, when one is left. glslang's legalisation does not
        // survive some valid shaders: the request goes again with each of its passes in a process
        // of its own, and those that do not come back are left out.
        apart = true;
    }
    uint64_t inGlslang = 0;
    for (const SpirvModule& m : out) inGlslang += m.glslangNs;
    CompilerTime().glslangNs += inGlslang;
    CompilerTime().childNs += std::max(NowNs() - start, inGlslang) - inGlslang;
    return out;
}

bool SpirvToStage(const CompileRequest& request, const SpirvModule& module, CompiledStage* out,
                  std::string* errors) {
    if (!module.ok) {
        if (errors) *errors = module.errors;
        return false;
    }
    return Translate(module.words, request, out, errors);
}

bool CompileHlsl(const CompileRequest& request, CompiledStage* out, std::string* errors) {
    return SpirvToStage(request, HlslToSpirv({request}).front(), out, errors);
}

namespace {

bool Translate(const std::vector<unsigned>& spirv, const CompileRequest& request, CompiledStage* out,
               std::string* errors) {
    auto fail = [&](const std::string& message) {
        if (errors) *errors = ErrorLine(request.pos, 3000, message);
        return false;
    };
    Timed timed(CompilerTime().spirvCrossNs);
    SpvcContext holder;
    if (spvc_context_create(&holder.ctx) != SPVC_SUCCESS) return fail("the shader translator cannot start");
    spvc_context ctx = holder.ctx;
    spvc_parsed_ir parsed = nullptr;
    spvc_compiler c = nullptr;
    if (spvc_context_parse_spirv(ctx, spirv.data(), spirv.size(), &parsed) != SPVC_SUCCESS ||
        spvc_context_create_compiler(ctx, SPVC_BACKEND_GLSL, parsed, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &c) !=
            SPVC_SUCCESS)
        return fail(std::string("the shader cannot be translated: ") +
                    spvc_context_get_last_error_string(ctx));
    spvc_compiler_build_combined_image_samplers(c);
    spvc_set active = nullptr;
    spvc_resources res = nullptr;
    if (spvc_compiler_get_active_interface_variables(c, &active) != SPVC_SUCCESS ||
        spvc_compiler_create_shader_resources_for_active_variables(c, &res, active) != SPVC_SUCCESS)
        return fail("the shader cannot be reflected");
    auto list = [&](spvc_resource_type t) {
        const spvc_reflected_resource* l = nullptr;
        size_t n = 0;
        spvc_resources_get_resource_list_for_type(res, t, &l, &n);
        return std::vector<spvc_reflected_resource>(l, l + n);
    };

    // ---- Inputs and outputs ----
    // One for each register: an array with a semantic (float2 uv[2] : TEXCOORD1) takes one register
    // for each element, its semantic's index counting up from the one written (TEXCOORD1 and
    // TEXCOORD2). glslang keeps an array parameter one variable, and makes a variable of each element
    // of an array in a struct, named for it ("@entryPointOutput.uv[1]") with the array's semantic.
    struct Io {
        std::string local;  // the variable, or its element: kvfx_in0, kvfx_in1[2]
        spvc_basetype base;
        unsigned size;
        std::string sem;  // with the element's index: TEXCOORD2
    };
    std::vector<Io> ins, outs;
    std::vector<std::pair<std::string, std::string>> declarations;  // variable, its GLSL declaration
    auto reflectIo = [&](spvc_resource_type kind, const char* what, const char* prefix,
                         std::vector<Io>* into) {
        size_t made = 0;
        for (const spvc_reflected_resource& r : list(kind)) {
            spvc_type ty = spvc_compiler_get_type_handle(c, r.type_id);
            const std::string name = r.name ? r.name : "";
            const unsigned dims = spvc_type_get_num_array_dimensions(ty);
            if (dims > 1 || (dims && !spvc_type_array_dimension_is_literal(ty, 0)) ||
                spvc_type_get_columns(ty) > 1)
                return fail(std::string(what) + " '" + name + "' is a matrix or an array of arrays");
            const unsigned count = dims ? spvc_type_get_array_dimension(ty, 0) : 1;
            const char* semantic =
                spvc_compiler_get_decoration_string(c, r.id, SpvDecorationHlslSemanticGOOGLE);
            std::string sem = semantic ? semantic : "";
            // The element of a struct's array this variable is: its name's last index.
            unsigned element = 0;
            if (name.size() > 3 && name.back() == ']') {
                const size_t open = name.rfind('[');
                if (open != std::string::npos && open + 2 < name.size() &&
                    std::all_of(name.begin() + long(open) + 1, name.end() - 1,
                                [](char ch) { return std::isdigit(uint8_t(ch)); }))
                    element = unsigned(std::min(99ul, std::strtoul(name.c_str() + open + 1, nullptr, 10)));
            }
            const std::string local = prefix + std::to_string(made++);
            spvc_compiler_set_name(c, r.id, local.c_str());
            const spvc_basetype base = spvc_type_get_basetype(ty);
            const unsigned size = spvc_type_get_vector_size(ty);
            declarations.push_back({local, TypeName(base, size) + " " + local +
                                               (dims ? "[" + std::to_string(count) + "]" : "") + ";"});
            if (!dims && !element) {
                into->push_back({local, base, size, sem});
                continue;
            }
            // The semantic's index is its trailing digits.
            size_t digits = sem.size();
            while (digits > 0 && std::isdigit(uint8_t(sem[digits - 1]))) --digits;
            const unsigned first =
                (digits < sem.size() ? unsigned(std::atoi(sem.c_str() + digits)) : 0) + element;
            if (first + count > 16)
                return fail(std::string(what) + " '" + name + "' takes registers past 15");
            for (unsigned e = 0; e < count; ++e)
                into->push_back({dims ? local + "[" + std::to_string(e) + "]" : local, base, size,
                                 sem.substr(0, digits) + std::to_string(first + e)});
        }
        return true;
    };
    if (!reflectIo(SPVC_RESOURCE_TYPE_STAGE_INPUT, "input", "kvfx_in", &ins) ||
        !reflectIo(SPVC_RESOURCE_TYPE_STAGE_OUTPUT, "output", "kvfx_out", &outs))
        return false;

    // ---- The uniform block ----
    out->members.clear();
    out->uniformBytes = 0;
    out->constantRegisters = 0;
    std::vector<spvc_reflected_resource> blocks = list(SPVC_RESOURCE_TYPE_UNIFORM_BUFFER);
    if (blocks.size() > 1) return fail("only the global uniforms may be used");
    for (const spvc_reflected_resource& b : blocks) {
        spvc_type bt = spvc_compiler_get_type_handle(c, b.base_type_id);
        size_t size = 0;
        spvc_compiler_get_declared_struct_size(c, bt, &size);
        if (size > 65536) return fail("the uniforms take more than 64 KiB");
        out->uniformBytes = uint32_t((size + 15) & ~size_t(15));
        spvc_compiler_set_name(c, b.base_type_id, "KvUniforms");
        spvc_compiler_set_name(c, b.id, "kvfxU");
        spvc_compiler_unset_decoration(c, b.id, SpvDecorationBinding);
        spvc_compiler_unset_decoration(c, b.id, SpvDecorationDescriptorSet);
        const spvc_buffer_range* ranges = nullptr;
        size_t nranges = 0;
        spvc_compiler_get_active_buffer_ranges(c, b.id, &ranges, &nranges);
        for (size_t k = 0; k < nranges; ++k) {
            BlockMember m;
            Reflect(c, b.base_type_id, ranges[k].index, 0, &m);
            m.offset = uint32_t(ranges[k].offset);
            m.size = uint32_t(ranges[k].range);
            out->constantRegisters += (m.size + 15) / 16;
            out->members.push_back(m);
        }
    }

    // ---- Samplers ----
    out->samplers.clear();
    std::vector<spvc_reflected_resource> images = list(SPVC_RESOURCE_TYPE_SAMPLED_IMAGE);
    const spvc_combined_image_sampler* combined = nullptr;
    size_t ncombined = 0;
    spvc_compiler_get_combined_image_samplers(c, &combined, &ncombined);
    struct Sam {
        spvc_variable_id id;
        std::string name;
        uint32_t count = 1;  // an array's elements
        bool array = false;
    };
    std::vector<Sam> sams;
    for (const spvc_reflected_resource& r : images) {
        Sam sam{r.id, GlobalName(r.name)};
        spvc_type ty = spvc_compiler_get_type_handle(c, r.type_id);
        if (unsigned dims = spvc_type_get_num_array_dimensions(ty)) {
            sam.array = true;
            for (unsigned d = 0; d < dims; ++d) {
                if (!spvc_type_array_dimension_is_literal(ty, d))
                    return fail(std::string("sampler array '") + r.name + "' has no size");
                sam.count *= std::max<uint32_t>(1, spvc_type_get_array_dimension(ty, d));
                if (sam.count > 16) return fail("more samplers than the shader type has units");
            }
        }
        sams.push_back(sam);
    }
    for (size_t k = 0; k < ncombined; ++k) {
        const char* n = spvc_compiler_get_name(c, combined[k].sampler_id);
        sams.push_back({combined[k].combined_id, GlobalName(n ? n : "")});
    }
    // A sampler takes the unit its register binding names, else the first free one; the elements of
    // a sampler array take units one after another.
    const uint32_t units = request.pixel ? 16 : 4;
    std::vector<bool> used(units, false);
    std::vector<int> want(sams.size(), -1);
    auto freeRun = [&](int first, uint32_t count) {
        if (first < 0 || uint32_t(first) + count > units) return false;
        for (uint32_t u = 0; u < count; ++u)
            if (used[uint32_t(first) + u]) return false;
        return true;
    };
    auto take = [&](size_t k, int first) {
        want[k] = first;
        for (uint32_t u = 0; u < sams[k].count; ++u) used[uint32_t(first) + u] = true;
    };
    for (size_t k = 0; k < sams.size(); ++k)
        for (size_t q = 0; q < request.samplerNames.size(); ++q)
            if (want[k] < 0 && request.samplerNames[q] == sams[k].name &&
                freeRun(request.samplerRegisters[q], sams[k].count))
                take(k, request.samplerRegisters[q]);
    std::vector<std::pair<std::string, const Sam*>> arrays;  // the GLSL name of each array
    for (size_t k = 0; k < sams.size(); ++k) {
        for (uint32_t u = 0; want[k] < 0 && u < units; ++u)
            if (freeRun(int(u), sams[k].count)) take(k, int(u));
        if (want[k] < 0) return fail("more samplers than the shader type has units");
        const std::string unitName = request.pixel ? "uTex" : "uVTex";
        std::string uname = unitName + std::to_string(want[k]);
        if (sams[k].array) {
            // Named for now; each element becomes a sampler of its own unit below.
            uname = "kvfxSamplerArray" + std::to_string(arrays.size());
            arrays.push_back({uname, &sams[k]});
        }
        spvc_compiler_set_name(c, sams[k].id, uname.c_str());
        spvc_compiler_unset_decoration(c, sams[k].id, SpvDecorationBinding);
        spvc_compiler_unset_decoration(c, sams[k].id, SpvDecorationDescriptorSet);
        for (uint32_t e = 0; e < sams[k].count; ++e)
            out->samplers.push_back({sams[k].name, uint32_t(want[k]) + e, e});
    }

    // ---- GLSL ----
    spvc_compiler_options options = nullptr;
    spvc_compiler_create_compiler_options(c, &options);
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_FLATTEN_MULTIDIMENSIONAL_ARRAYS, SPVC_TRUE);
    spvc_compiler_install_compiler_options(c, options);
    const char* glsl = nullptr;
    if (spvc_compiler_compile(c, &glsl) != SPVC_SUCCESS || !glsl)
        return fail(std::string("the shader cannot be translated: ") +
                    spvc_context_get_last_error_string(ctx));
    std::string src = glsl;
    // The device binds samplers by the names of their units: each element of a sampler array is
    // declared on its own, and read where the array was indexed by a constant.
    for (const auto& [name, sam] : arrays) {
        const size_t at = src.find(" " + name + "[");
        const size_t line = at == std::string::npos ? at : src.rfind('\n', at) + 1;
        const size_t lineEnd = at == std::string::npos ? at : src.find('\n', at);
        if (at == std::string::npos || lineEnd == std::string::npos)
            return fail("sampler array '" + sam->name + "' cannot be translated");
        const std::string type = src.substr(line, at - line);  // "uniform sampler2D"
        const uint32_t first = uint32_t(want[size_t(sam - sams.data())]);
        std::string decls;
        for (uint32_t e = 0; e < sam->count; ++e)
            decls += type + " " + (request.pixel ? "uTex" : "uVTex") + std::to_string(first + e) + ";\n";
        src.replace(line, lineEnd + 1 - line, decls);
        for (size_t q = src.find(name + "["); q != std::string::npos; q = src.find(name + "[", q)) {
            size_t d = q + name.size() + 1, e = d;
            while (e < src.size() && std::isdigit(uint8_t(src[e]))) ++e;
            if (e == d || e >= src.size() || src[e] != ']' || e - d > 2 ||
                std::stoul(src.substr(d, e - d)) >= sam->count)
                return fail("sampler array '" + sam->name + "' is indexed by a value the shader computes");
            const std::string unit =
                (request.pixel ? "uTex" : "uVTex") + std::to_string(first + std::stoul(src.substr(d, e - d)));
            src.replace(q, e + 1 - q, unit);
            q += unit.size();
        }
    }
    // The device writes its own version line and its own main, which calls this one.
    if (src.compare(0, 9, "#version ") == 0) src.erase(0, src.find('\n') + 1);
    size_t entry = src.rfind("\nvoid main()");
    if (entry == std::string::npos) return fail("the translated shader has no entry point");
    src.replace(entry, 12, "\nvoid kvfxMain()");

    // The inputs and outputs become variables of the shader, which its main fills and reads.
    for (const auto& [name, declaration] : declarations) ReplaceDeclaration(src, name, declaration);
    out->attributes.clear();
    out->attributeNames.clear();
    out->varyings.clear();
    out->inputs.clear();
    out->writesDepth = false;
    std::string before, after;
    auto addVarying = [&](uint8_t usage, uint8_t index) {
        for (const gfx::GlslVarying& v : out->varyings)
            if (v.usage == usage && v.usageIndex == index) return;
        out->varyings.push_back({usage, index});
    };
    if (!request.pixel) {
        for (const Io& io : ins) {
            uint8_t usage = 0, index = 0;
            if (!ParseSemantic(io.sem, &usage, &index))
                return fail("input semantic '" + io.sem + "' is not known");
            int at = -1;
            for (size_t k = 0; k < out->inputs.size(); ++k)
                if (out->inputs[k].usage == usage && out->inputs[k].usageIndex == index) at = int(k);
            if (at < 0) {
                at = int(out->inputs.size());
                out->inputs.push_back({usage, index});
                out->attributeNames.push_back("fxA" + std::to_string(at));
                src = "in vec4 fxA" + std::to_string(at) + ";\n" + src;
            }
            before +=
                "    " + io.local + " = " + FromVec4("fxA" + std::to_string(at), io.base, io.size) + ";\n";
        }
        for (size_t k = 0; k < out->inputs.size(); ++k)
            out->attributes.push_back({nullptr, out->inputs[k].usage, out->inputs[k].usageIndex});
        for (const Io& io : outs) {
            uint8_t usage = 0, index = 0;
            if (!ParseSemantic(io.sem, &usage, &index))
                return fail("output semantic '" + io.sem + "' is not known");
            if (usage == gfx::DeclUsagePosition && index == 0) {
                after += "    kvPosition = " + ToVec4(io.local, io.base, io.size) + ";\n";
            } else if (usage == gfx::DeclUsagePSize && index == 0) {
                after += "    kvPointSize = " + ToFloat(io.local, io.base, io.size) + ";\n";
            } else {
                shader::Varying v{usage, index};
                addVarying(usage, index);
                after += "    " + shader::VaryingName(v) + " = " + ToVec4(io.local, io.base, io.size) + ";\n";
            }
        }
        ReplaceWord(src, "gl_Position", "kvPosition");
        ReplaceWord(src, "gl_PointSize", "kvPointSize");
    } else {
        for (const Io& io : ins) {
            std::string sem;
            for (char ch : io.sem) sem += char(std::toupper(uint8_t(ch)));
            std::string value;
            if (sem == "VPOS") {
                value = FromVec4("vec4(gl_FragCoord.xy - 0.5, 0.0, 0.0)", io.base, io.size);
            } else if (sem == "VFACE") {
                value = io.size > 1 ? TypeName(io.base, io.size) + "(gl_FrontFacing ? 1.0 : -1.0)"
                                    : (io.base == SPVC_BASETYPE_FP32
                                           ? std::string("(gl_FrontFacing ? 1.0 : -1.0)")
                                           : TypeName(io.base, 1) + "(gl_FrontFacing ? 1 : -1)");
            } else {
                uint8_t usage = 0, index = 0;
                if (!ParseSemantic(io.sem, &usage, &index))
                    return fail("input semantic '" + io.sem + "' is not known to pixel shaders");
                // The shader reads a POSITION input (one it does not read is gone after the
                // legalisation): shader model 3 has the pixel's position there, as VPOS gives it,
                // with the depth and 1; earlier models have no such input, nor any PSIZE input.
                if ((usage == gfx::DeclUsagePosition && request.version < 0x300) ||
                    usage == gfx::DeclUsagePSize) {
                    if (errors) {
                        std::string profile;
                        for (char ch : request.profile) profile += char(std::tolower(uint8_t(ch)));
                        *errors = ErrorLine(request.pos, 4502,
                                            "invalid " + profile + " input semantic '" + io.sem + "'");
                    }
                    return false;
                }
                if (usage == gfx::DeclUsagePosition) {
                    before += "    " + io.local + " = " +
                              FromVec4("vec4(gl_FragCoord.xy - 0.5, gl_FragCoord.z, 1.0)", io.base, io.size) +
                              ";\n";
                    continue;
                }
                shader::Varying v{usage, index};
                addVarying(usage, index);
                std::string n = shader::VaryingName(v);
                value = FromVec4(n, io.base, io.size);
            }
            before += "    " + io.local + " = " + value + ";\n";
        }
        for (const Io& io : outs) {
            uint8_t usage = 0, index = 0;
            if (!ParseSemantic(io.sem, &usage, &index))
                return fail("output semantic '" + io.sem + "' is not known");
            if (usage == gfx::DeclUsageColor && index == 0) {
                after += "    kvColor = " + ToVec4(io.local, io.base, io.size) + ";\n";
            } else if (usage == gfx::DeclUsageDepth && index == 0) {
                after += "    kvDepth = " + ToFloat(io.local, io.base, io.size) + ";\n";
                out->writesDepth = true;
            }
            // Further colour outputs have no target on this device.
        }
        if (src.find("gl_FragDepth") != std::string::npos) out->writesDepth = true;
        ReplaceWord(src, "gl_FragDepth", "kvDepth");
    }
    src += "\nvoid main() {\n" + before + "    kvfxMain();\n" + after + "}\n";
    out->glsl = std::move(src);
    for (size_t k = 0; k < out->attributes.size(); ++k)
        out->attributes[k].name = out->attributeNames[k].c_str();
    return true;
}

}  // namespace
}  // namespace korvo::effect::detail
