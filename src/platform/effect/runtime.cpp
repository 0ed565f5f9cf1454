// The effect runtime: parameters with their values and annotations, techniques validated
// against the device's caps, passes applied as device calls (states, samplers, textures,
// shaders), and shader constants packed into each compiled shader's uniform block where the
// compiler laid them out, sent only when a value changed. Begin saves what the passes change and
// End puts it back.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "platform/effect/effect_internal.h"
#include "platform/os/os.h"
#include "platform/shader/shader.h"

namespace korvo::effect {
namespace {

using namespace detail;
using gfx::Device;

// Parameters (top level), annotations, techniques, passes, and the elements and struct members
// below a parameter (views into its value, made when first asked for).
enum HandleKind : uintptr_t {
    // The kinds start at 1 and are stored above the low 28 bits of a handle, so a handle of one
    // kind never passes SplitHandle for another.
    KindParam = 1,
    KindAnnotation = 2,
    KindTechnique = 3,
    KindPass = 4,
    KindView = 5
};

// Packs a kind and a table index into a pointer-sized token that is never dereferenced. The index
// is stored plus one: parameter 0 becomes 0x10000001 and pass 2 becomes 0x40000003. The largest
// kind, 5, still fits a 32-bit pointer.
Handle MakeHandle(HandleKind kind, size_t index) {
    return reinterpret_cast<Handle>((uintptr_t(kind) << 28) | uintptr_t(index + 1));
}
// Undoes MakeHandle and checks the handle on the way: null, another kind, an empty index part and
// an index at or past `count` all give false. `*index` may already be written when the last check
// fails, so use it only after a true result.
bool SplitHandle(Handle h, HandleKind kind, size_t count, size_t* index) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (!h || (v >> 28) != kind || (v & 0x0FFFFFFF) == 0) return false;
    *index = (v & 0x0FFFFFFF) - 1;
    return *index < count;
}

// Used for semantics, which compare without regard to case. The length test comes first so the
// loop can index both strings, and the casts keep negative chars out of tolower, whose behaviour
// is undefined for them.
bool EqualNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
    return true;
}

// Copies the bit pattern without converting the number, so 1.0f becomes 0x3F800000. BitsFloat is
// the inverse.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Numbers as a value stores them: bool 0/1 and int as int32, float as its bits.
double GetNumber(const std::vector<uint32_t>& data, size_t i, ParameterType type) {
    // Reading past the end gives 0 instead of failing. A double holds any int32 and any float
    // exactly, so numbers can pass through double between calls and storage without loss.
    if (i >= data.size()) return 0;
    return type == PtFloat ? double(BitsFloat(data[i])) : double(int32_t(data[i]));
}
// Converts to the stored type: a bool becomes 1 for any non-zero number, so 0.5 gives 1; an int is
// clamped and then truncated, so 3e9 gives 2147483647 and 2.7 gives 2. A write past the end is
// dropped.
void PutNumber(std::vector<uint32_t>& data, size_t i, ParameterType type, double v) {
    if (i >= data.size()) return;
    if (type == PtFloat)
        data[i] = FloatBits(float(v));
    else if (type == PtBool)
        data[i] = v != 0;
    else
        data[i] = uint32_t(int32_t(std::clamp(v, -2147483648.0, 2147483647.0)));
}

// A struct member: its type, array length and own members, and where it lies among the
// components of one element of the struct (members one after the other, element after element,
// as the reference runtime lays a struct's value out).
struct Shape {
    std::string name, semantic;
    TypeInfo type;
    // 0 means the member is no array; a count of 1 is a real array of one element. The same holds
    // for `elements` in Param and Value, which is why sizes are computed with max(1, elements).
    uint32_t elements = 0;
    std::vector<Shape> members;
    uint32_t per = 0;     // components of one element
    uint32_t offset = 0;  // in the containing struct's element
};

// One parameter or annotation. Which field holds its value depends on the type: numbers and
// structs use `data`, strings `text`, textures `texture`, samplers `samplerStates` and shader
// variables `shaderList`. Annotations have the same shape but live in a table of their own.
struct Param {
    std::string name, semantic;
    TypeInfo type;
    uint32_t elements = 0;
    uint32_t flags = 0;
    std::vector<size_t> annotations;  // indices into the annotation table
    std::vector<Shape> members;       // a struct's members
    uint32_t per = 0;                 // components of one element (numbers and structs)
    std::vector<uint32_t> data;       // every component, as GetNumber reads them
    std::string text;
    // The parameter owns a reference to this texture: SetTexture takes it, and the next SetTexture
    // or the effect's destructor gives it back.
    gfx::BaseTexture* texture = nullptr;
    std::vector<std::vector<StateAssign>> samplerStates;  // a sampler's, or each element's
    std::vector<int> shaderList;                          // shader variables: the shader of each element
    int samplerRegister = -1;
    // The change counter's value when this parameter was last set, 0 until then. Upload compares
    // it with a shader's `sent` to see whether the block holds an old value.
    uint64_t version = 0;

    // Relies on the enumeration placing the scalar, vector and matrix classes up to
    // PcMatrixColumns, with structs and objects after it.
    bool Numeric() const { return type.cls <= PcMatrixColumns; }
    uint32_t Components() const { return per * std::max(1u, elements); }
    // A range test over the type enumeration, as in IsSampler below: a type added between the two
    // ends would count as a texture.
    bool IsTexture() const {
        return type.cls == PcObject && type.type >= PtTexture && type.type <= PtTextureCube;
    }
    bool IsSampler() const {
        return type.cls == PcObject && type.type >= PtSampler && type.type <= PtSamplerCube;
    }
    double Get(size_t i) const { return GetNumber(data, i, type.type); }
    void Put(size_t i, double v) { PutNumber(data, i, type.type, v); }
};

// A parameter, annotation, element or struct member as the value calls see it: its description
// and where its components lie in the data of the parameter that holds them.
struct Value {
    // The pointers here borrow from the holding parameter or from a Shape inside it. A Value is
    // built for one call and not stored, so it owns nothing.
    Param* holder = nullptr;
    const std::string* name = nullptr;
    const std::string* semantic = nullptr;
    const TypeInfo* type = nullptr;
    uint32_t elements = 0;
    const std::vector<Shape>* members = nullptr;
    uint32_t per = 0;
    // In components, not bytes, counted from the start of the holder's `data`.
    uint32_t offset = 0;
    const std::vector<size_t>* annotations = nullptr;

    bool Numeric() const { return type->cls <= PcMatrixColumns; }
    bool Struct() const { return type->cls == PcStruct; }
    uint32_t Components() const { return per * std::max(1u, elements); }
    double Get(size_t i) const { return GetNumber(holder->data, offset + i, type->type); }
    void Put(size_t i, double v) {
        // The bound is this value's own size, not the holder's, so writing too many numbers to one
        // struct member cannot spill into the next member.
        if (i < Components()) PutNumber(holder->data, offset + i, type->type, v);
    }
};

// An element or member below a parameter: the parameter, the shape (null: the parameter's own
// type), whether it is one element, and where its components start.
struct View {
    // An index into the parameter table. It stays that of the top-level parameter however deep the
    // view lies.
    size_t param = 0;
    // Points into the members of a parameter. This holds because the parameter table and its
    // shapes no longer change once Build has finished.
    const Shape* shape = nullptr;
    bool element = false;
    // Counted from the start of the parameter's data, not from the parent view, so a lookup needs
    // no walk up through the parents.
    uint32_t offset = 0;
};

// One shader made for the effect. Passes and shader variables refer to it by index, and equal
// compile statements share one entry, so its uniform block and its `sent` mark are shared as well.
struct Shader {
    bool pixel = false;
    uint32_t version = 0;  // major << 8 | minor
    bool glsl = false;
    gfx::VertexShader* vs = nullptr;
    gfx::PixelShader* ps = nullptr;
    CompiledStage stage;
    // A copy in memory of the shader's uniform block. Pack overwrites just the members whose
    // parameters changed, and Upload then sends the whole block.
    std::vector<uint8_t> block;
    uint64_t sent = 0;  // the change counter when the block was last sent
    // Pairs a parameter index with the block member of the same name. The member pointers lead
    // into `stage`, and Build sets them again once the shader table is complete.
    std::vector<std::pair<int, const BlockMember*>> bindings;
    struct BoundSampler {
        int param;               // the sampler parameter
        uint32_t element, unit;  // its element (0 for a sampler that is no array), on this unit
    };
    std::vector<BoundSampler> samplers;
    std::vector<InputSemantic> inputs;
    // Counts the samplers the compiled stage uses, including those without a matching parameter,
    // because Valid compares this number with the shader model's limit.
    uint32_t samplerCount = 0;
    // The key KeyOf makes from a compile statement. It stays empty for assembled shaders, which
    // are therefore never found as duplicates, since a compile key starts with "p:" or "v:".
    std::string key;
};

struct ResolvedState {
    StateInfo info;
    // The stage, light, register or transform number the state applies to, depending on its kind.
    // ResolveStates keeps it from being negative.
    int index = 0;
    Expr value;
    int shader = -1;       // VertexShader / PixelShader: -1 with null for the fixed function
    int shaderArray = -1;  // or an element of this shader array parameter,
    Expr shaderIndex;      //   the one this expression picks when the pass is applied
    SrcPos pos;
};

struct Pass {
    std::string name;
    std::vector<size_t> annotations;
    std::vector<ResolvedState> states;
    // Indices into `states`, or -1 when the pass leaves that shader alone. When a pass sets the
    // same shader twice the later state is recorded, which is also the one left on the device.
    int vsState = -1, psState = -1;  // the states that set the shaders
};

struct Technique {
    std::string name;
    std::vector<size_t> annotations;
    // Indices into the effect's pass table, not positions within the technique.
    std::vector<size_t> passes;
};

// Pixel-shader float constants per shader model.
uint32_t PixelConstantLimit(uint32_t version) {
    // Versions are major << 8 | minor, so ps_1_4 (0x104) gives 8, ps_2_0 (0x200) and its 2.x
    // variants give 32, and ps_3_0 (0x300) gives 224.
    if (version < 0x200) return 8;
    if (version < 0x300) return 32;
    return 224;
}
uint32_t PixelSamplerLimit(uint32_t version) {
    // ps_1_1 to ps_1_3 give 4, ps_1_4 gives 6 and later models give 16.
    if (version < 0x104) return 4;
    if (version < 0x200) return 6;
    return 16;
}

// Keeps flat tables of parameters, annotations, shaders, passes and techniques that refer to one
// another by index; callers hold handles that encode these indices. Build fills the tables once
// and they do not grow afterwards, which keeps pointers into them valid. Setters stamp a parameter
// through Changed, and applying a pass compares the stamps to decide what to repack. The drawing
// calls run Begin, BeginPass, CommitChanges after changes within the pass, EndPass, End.
class EffectImpl final : public Effect {
  public:
    // Holds a reference to the device for the life of the effect. The effect's own count starts at
    // 1, and that reference belongs to whoever receives it from CreateEffect.
    explicit EffectImpl(Device* d) : device(d) { device->AddRef(); }
    // Restoring comes first, in case the effect is released between Begin and End. The device is
    // let go last because the calls before it still use it.
    ~EffectImpl() override {
        EndSaved();
        for (Param& p : params)
            if (p.texture) p.texture->Release();
        for (Shader& s : shaders) {
            if (s.vs) s.vs->Release();
            if (s.ps) s.ps->Release();
        }
        device->Release();
    }

    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override {
        // The new count is kept in a local because the object may already be deleted when the
        // function returns.
        uint32_t n = --refs;
        if (n == 0) delete this;
        return n;
    }

    bool Build(SourceFiles& files, EffectSource& src, std::string* errors);

    // ---- Effect ----
    Result GetDevice(Device** d) override {
        if (!d) return gfx::ErrInvalidCall;
        // The caller gets a reference of its own and has to release it. GetTexture follows the
        // same rule.
        device->AddRef();
        *d = device;
        return gfx::Ok;
    }
    Result GetDesc(EffectDesc* d) override {
        if (!d) return gfx::ErrInvalidCall;
        d->creator = "Korvo effect compiler (glslang HLSL, SPIRV-Cross)";
        d->parameters = uint32_t(topLevel.size());
        d->techniques = uint32_t(techniques.size());
        d->functions = functionCount;
        return gfx::Ok;
    }

    // Below an array: its elements; below a struct: its members.
    Handle GetParameter(Handle parent, uint32_t index) override {
        // Without a parent the index counts the top-level parameters in the order of their
        // declaration.
        if (!parent) return index < topLevel.size() ? MakeHandle(KindParam, topLevel[index]) : nullptr;
        return Below(parent, index);
    }
    Handle GetParameterByName(Handle parent, const char* name) override {
        if (!name) return nullptr;
        // Paths are understood only from the top level. With a parent, the name has to be that of
        // a direct member.
        if (!parent) {
            // "Lights[1].Diffuse": a member of an element of a top-level parameter.
            std::string_view path(name);
            // The path is cut at each '.' or '['. For "Lights[1].Diffuse" the first cut is at 6,
            // so "Lights" is looked up; the bracket closes at 8 and gives index 1; the cut moves
            // to the dot at 9, and "Diffuse" is looked up as a member. A plain name leaves `cut`
            // at npos and skips the loop.
            size_t cut = path.find_first_of(".[");
            int p = FindParam(std::string(path.substr(0, cut)));
            Handle h = p >= 0 ? MakeHandle(KindParam, size_t(p)) : nullptr;
            while (h && cut != std::string_view::npos) {
                if (path[cut] == '[') {
                    size_t close = path.find(']', cut);
                    // An empty index is refused, and so is one longer than nine characters. With
                    // at most nine digits the number stays below 1,000,000,000 and cannot overflow
                    // 32 bits.
                    if (close == std::string_view::npos || close == cut + 1 || close - cut > 10)
                        return nullptr;
                    uint32_t index = 0;
                    for (size_t k = cut + 1; k < close; ++k) {
                        if (path[k] < '0' || path[k] > '9') return nullptr;
                        index = index * 10 + uint32_t(path[k] - '0');
                    }
                    // Below reads an index on a plain struct as a member number, so without this
                    // test "Light[0]" on a struct that is no array would return its first member.
                    Value v;
                    if (!ValueOf(h, false, &v) || !v.elements) return nullptr;
                    h = Below(h, index);
                    cut = close + 1;
                    if (cut == path.size()) break;
                    // After a closing bracket only another index or a member may follow, so
                    // "a[1]b" is not found.
                    if (path[cut] != '.' && path[cut] != '[') return nullptr;
                    continue;
                }
                // The member name runs to the next separator. When there is none, `end` is npos,
                // substr takes the rest of the path and the loop stops after this member.
                size_t end = path.find_first_of(".[", cut + 1);
                h = MemberByName(h,
                                 path.substr(cut + 1, end == std::string_view::npos ? end : end - cut - 1));
                cut = end;
            }
            return h;
        }
        return MemberByName(parent, name);
    }
    Handle GetParameterBySemantic(Handle parent, const char* semantic) override {
        if (!semantic) return nullptr;
        if (!parent) {
            // Parameters without a semantic are passed over, so an empty search string does not
            // match them. The first match in declaration order wins.
            for (size_t i : topLevel)
                if (!params[i].semantic.empty() && EqualNoCase(params[i].semantic, semantic))
                    return MakeHandle(KindParam, i);
            return nullptr;
        }
        Value v;
        // An array of structs has no members until an element is chosen, so the parent has to be a
        // single struct.
        if (!ValueOf(parent, false, &v) || !v.Struct() || v.elements) return nullptr;
        for (size_t k = 0; k < v.members->size(); ++k)
            if (!(*v.members)[k].semantic.empty() && EqualNoCase((*v.members)[k].semantic, semantic))
                return Below(parent, uint32_t(k));
        return nullptr;
    }
    // Tries the handle as each kind that can carry annotations. Elements, struct members and
    // annotations themselves give null.
    const std::vector<size_t>* AnnotationsOf(Handle h) {
        size_t i;
        if (SplitHandle(h, KindParam, params.size(), &i)) return &params[i].annotations;
        if (SplitHandle(h, KindTechnique, techniques.size(), &i)) return &techniques[i].annotations;
        if (SplitHandle(h, KindPass, passes.size(), &i)) return &passes[i].annotations;
        return nullptr;
    }
    Handle GetAnnotation(Handle object, uint32_t index) override {
        const std::vector<size_t>* l = AnnotationsOf(object);
        return l && index < l->size() ? MakeHandle(KindAnnotation, (*l)[index]) : nullptr;
    }
    Handle GetAnnotationByName(Handle object, const char* name) override {
        const std::vector<size_t>* l = AnnotationsOf(object);
        if (!l || !name) return nullptr;
        for (size_t i : *l)
            if (annotations[i].name == name) return MakeHandle(KindAnnotation, i);
        return nullptr;
    }
    Result GetParameterDesc(Handle h, ParameterDesc* d) override {
        Value v;
        if (!d || !ValueOf(h, true, &v)) return gfx::ErrInvalidCall;
        const TypeInfo& t = *v.type;
        // The strings point into the effect's own tables, which keep their names after Build, so
        // they stay valid as long as the effect lives. An empty name or semantic is reported as
        // null.
        d->name = v.name->empty() ? nullptr : v.name->c_str();
        d->semantic = v.semantic->empty() ? nullptr : v.semantic->c_str();
        d->cls = t.cls;
        d->type = t.type;
        d->rows = t.cls == PcObject || t.cls == PcStruct ? 0 : t.rows;
        d->columns = t.cls == PcObject || t.cls == PcStruct ? 0 : t.columns;
        d->elements = v.elements;
        d->annotations = v.annotations ? uint32_t(v.annotations->size()) : 0;
        d->structMembers = v.members ? uint32_t(v.members->size()) : 0;
        d->flags = v.holder->flags;
        // Numbers and structs take 4 bytes a component, so float4x4 w[3] reports 3 * 16 * 4 = 192
        // bytes. Objects report 4 bytes an element.
        d->bytes = v.Numeric() || v.Struct() ? v.Components() * 4 : 4 * std::max(1u, v.elements);
        return gfx::Ok;
    }

    // ---- Values ----
    void Changed(Param* p) { p->version = ++changes; }

    // Copies raw 32-bit components without converting them: the caller supplies floats for float
    // components and 32-bit integers for int and bool ones, packed without padding, matrices row
    // by row. Fewer bytes than the value holds are accepted, and the remaining components keep
    // their numbers.
    Result SetValue(Handle h, const void* data, uint32_t bytes) override {
        Value v;
        if (!data || !ValueOf(h, false, &v)) return gfx::ErrInvalidCall;
        if (v.Numeric() || v.Struct()) {
            if (bytes % 4 || bytes / 4 > v.Components()) return gfx::ErrInvalidCall;
            std::memcpy(v.holder->data.data() + v.offset, data, bytes);
            // The caller may use any non-zero pattern for true, while reads and Pack expect 0 or 1
            // in the stored data.
            NormaliseBools(v, bytes / 4);
            Changed(v.holder);
            return gfx::Ok;
        }
        // A texture given as the bytes of its pointer goes through SetTexture, so that its
        // reference is counted. Elements of an array fail here because ParamOf accepts whole
        // parameters only.
        if (ParamOf(h) && ParamOf(h)->IsTexture() && bytes == sizeof(void*)) {
            gfx::BaseTexture* t;
            std::memcpy(&t, data, sizeof(t));
            return SetTexture(h, t);
        }
        return gfx::ErrInvalidCall;
    }
    Result GetValue(Handle h, void* data, uint32_t bytes) override {
        Value v;
        // Reading accepts annotations too, which SetValue refuses.
        if (!data || !ValueOf(h, true, &v)) return gfx::ErrInvalidCall;
        if (v.Numeric() || v.Struct()) {
            if (bytes % 4 || bytes / 4 > v.Components()) return gfx::ErrInvalidCall;
            std::memcpy(data, v.holder->data.data() + v.offset, bytes);
            return gfx::Ok;
        }
        if (v.holder->IsTexture() && !v.elements && bytes == sizeof(void*)) {
            std::memcpy(data, &v.holder->texture, sizeof(void*));
            return gfx::Ok;
        }
        return gfx::ErrInvalidCall;
    }
    // The common path of the scalar and array setters. Numbers arrive as doubles and Put converts
    // each to the parameter's own type, so setting ints on a float parameter works. With fewer
    // numbers than components the rest keep their values; with more, nothing is written.
    Result SetNumbers(Handle h, const double* d, uint32_t count) {
        Value v;
        if (!ValueOf(h, false, &v) || !v.Numeric() || (count && !d) || count > v.Components())
            return gfx::ErrInvalidCall;
        for (uint32_t i = 0; i < count; ++i) v.Put(i, d[i]);
        Changed(v.holder);
        return gfx::Ok;
    }
    template <class T>
    Result SetArray(Handle h, const T* v, uint32_t count) {
        // Has to come before the vector is built, which reads through `v`.
        if (count && !v) return gfx::ErrInvalidCall;
        std::vector<double> d(v, v + count);
        return SetNumbers(h, d.data(), count);
    }
    // The first `count` numbers of a numeric value (parameter or annotation), as T.
    template <class T>
    Result GetArray(Handle h, T* out, uint32_t count) {
        Value v;
        if (!ValueOf(h, true, &v) || !v.Numeric() || (count && !out) || count > v.Components())
            return gfx::ErrInvalidCall;
        // Converts from the stored type to the requested one: a float component of 2.7 read as int
        // gives 2.
        for (uint32_t i = 0; i < count; ++i) out[i] = T(v.Get(i));
        return gfx::Ok;
    }
    // Demands exactly one component, so a float4 or a float[2] is refused and not partly set.
    // GetScalar has the same rule.
    Result SetScalar(Handle h, double d) {
        Value v;
        if (!ValueOf(h, false, &v) || !v.Numeric() || v.Components() != 1) return gfx::ErrInvalidCall;
        return SetNumbers(h, &d, 1);
    }
    Result GetScalar(Handle h, double* d) {
        Value v;
        if (!d || !ValueOf(h, true, &v) || !v.Numeric() || v.Components() != 1) return gfx::ErrInvalidCall;
        *d = v.Get(0);
        return gfx::Ok;
    }
    Result SetBool(Handle h, int32_t v) override { return SetScalar(h, v != 0); }
    Result GetBool(Handle h, int32_t* v) override {
        double d;
        // A null output pointer is turned into an error before GetScalar runs, and the caller's
        // variable is written only on success. GetInt and GetFloat work the same way.
        Result r = v ? GetScalar(h, &d) : gfx::ErrInvalidCall;
        if (gfx::Succeeded(r)) *v = d != 0;
        return r;
    }
    Result SetBoolArray(Handle h, const int32_t* v, uint32_t n) override {
        if (n && !v) return gfx::ErrInvalidCall;
        std::vector<double> d(n);
        // Flags are reduced to 0 or 1 before any conversion, so a flag of 7 stores 1 even when the
        // parameter is an int or a float.
        for (uint32_t i = 0; i < n; ++i) d[i] = v[i] != 0;
        return SetNumbers(h, d.data(), n);
    }
    Result SetInt(Handle h, int32_t v) override { return SetScalar(h, v); }
    Result GetInt(Handle h, int32_t* v) override {
        double d;
        Result r = v ? GetScalar(h, &d) : gfx::ErrInvalidCall;
        if (gfx::Succeeded(r)) *v = int32_t(d);
        return r;
    }
    Result SetIntArray(Handle h, const int32_t* v, uint32_t n) override { return SetArray(h, v, n); }
    Result GetIntArray(Handle h, int32_t* v, uint32_t n) override { return GetArray(h, v, n); }
    Result SetFloat(Handle h, float v) override { return SetScalar(h, v); }
    Result GetFloat(Handle h, float* v) override {
        double d;
        Result r = v ? GetScalar(h, &d) : gfx::ErrInvalidCall;
        if (gfx::Succeeded(r)) *v = float(d);
        return r;
    }
    Result SetFloatArray(Handle h, const float* v, uint32_t n) override { return SetArray(h, v, n); }
    Result GetFloatArray(Handle h, float* v, uint32_t n) override { return GetArray(h, v, n); }
    Result SetVector(Handle h, const float* v4) override { return SetVectorArray(h, v4, 1); }
    Result GetVector(Handle h, float* v4) override {
        Value v;
        // Takes a scalar or one-row value that is no array. Components the type lacks read as 0,
        // so a float3 (1, 2, 3) gives (1, 2, 3, 0).
        if (!v4 || !ValueOf(h, true, &v) || !v.Numeric() || v.type->rows != 1 || v.elements)
            return gfx::ErrInvalidCall;
        for (uint32_t c = 0; c < 4; ++c) v4[c] = c < v.type->columns ? float(v.Get(c)) : 0.0f;
        return gfx::Ok;
    }
    Result SetVectorArray(Handle h, const float* f, uint32_t count) override {
        Value v;
        if (!ValueOf(h, false, &v) || !v.Numeric() || v.type->rows != 1 || (count && !f) ||
            count > std::max(1u, v.elements))
            return gfx::ErrInvalidCall;
        // The source steps four floats a vector while the stored value is packed by its own width.
        // For float3 a[2] the second vector, f[4] to f[6], lands in components 3 to 5, and f[3]
        // and f[7] are not used.
        uint32_t cols = v.type->columns;
        for (uint32_t e = 0; e < count; ++e)
            for (uint32_t c = 0; c < cols; ++c) v.Put(size_t(e) * cols + c, f[e * 4 + c]);
        Changed(v.holder);
        return gfx::Ok;
    }
    // Shared by the four matrix setters. It takes either matrix class, since `data` is row by row
    // for both and the column or row order matters only when values go to the device. For an
    // array, the elements past `count` keep their values.
    Result SetMatrices(Handle h, const gfx::Matrix* m, uint32_t count, bool transpose) {
        Value v;
        if (!ValueOf(h, false, &v) || (v.type->cls != PcMatrixRows && v.type->cls != PcMatrixColumns) ||
            (count && !m) || count > std::max(1u, v.elements))
            return gfx::ErrInvalidCall;
        // The source is a 4x4 matrix and only its upper left R by C corner is read. For float4x3,
        // row 2 and column 1 go to component 2 * 3 + 1 = 7, taken from m[2][1], or from m[1][2]
        // when transposing.
        const uint32_t R = v.type->rows, C = v.type->columns;
        for (uint32_t e = 0; e < count; ++e)
            for (uint32_t r = 0; r < R; ++r)
                for (uint32_t c = 0; c < C; ++c)
                    v.Put(size_t(e) * R * C + r * C + c, transpose ? m[e].m[c][r] : m[e].m[r][c]);
        Changed(v.holder);
        return gfx::Ok;
    }
    Result SetMatrix(Handle h, const gfx::Matrix* m) override { return SetMatrices(h, m, 1, false); }
    Result GetMatrix(Handle h, gfx::Matrix* m) override {
        Value v;
        if (!m || !ValueOf(h, true, &v) || (v.type->cls != PcMatrixRows && v.type->cls != PcMatrixColumns))
            return gfx::ErrInvalidCall;
        // Cleared first because a type smaller than 4x4 fills only its corner. For an array this
        // reads the first element.
        std::memset(m, 0, sizeof(*m));
        for (uint32_t r = 0; r < v.type->rows; ++r)
            for (uint32_t c = 0; c < v.type->columns; ++c) m->m[r][c] = float(v.Get(r * v.type->columns + c));
        return gfx::Ok;
    }
    Result SetMatrixArray(Handle h, const gfx::Matrix* m, uint32_t n) override {
        return SetMatrices(h, m, n, false);
    }
    Result SetMatrixTranspose(Handle h, const gfx::Matrix* m) override { return SetMatrices(h, m, 1, true); }
    Result SetMatrixTransposeArray(Handle h, const gfx::Matrix* m, uint32_t n) override {
        return SetMatrices(h, m, n, true);
    }
    Result SetString(Handle h, const char* v) override {
        Param* p = ParamOf(h);
        if (!p || !v || p->type.type != PtString) return gfx::ErrInvalidCall;
        // The text is copied, so the caller's buffer may go away. A pointer obtained earlier from
        // GetString must no longer be used.
        p->text = v;
        Changed(p);
        return gfx::Ok;
    }
    Result GetString(Handle h, const char** v) override {
        // Also accepts annotations, where strings are common. The returned pointer belongs to the
        // effect and holds until the next SetString on the same parameter or the end of the
        // effect.
        Param* p = Any(h);
        if (!p || !v || p->type.type != PtString) return gfx::ErrInvalidCall;
        *v = p->text.c_str();
        return gfx::Ok;
    }
    Result SetTexture(Handle h, gfx::BaseTexture* t) override {
        Param* p = ParamOf(h);
        if (!p || !p->IsTexture()) return gfx::ErrInvalidCall;
        // The new reference is taken before the old one is dropped. In the other order, setting
        // the same texture again could destroy it when the parameter held the last reference.
        if (t) t->AddRef();
        if (p->texture) p->texture->Release();
        p->texture = t;
        Changed(p);
        return gfx::Ok;
    }
    Result GetTexture(Handle h, gfx::BaseTexture** t) override {
        Param* p = ParamOf(h);
        if (!p || !t || !p->IsTexture()) return gfx::ErrInvalidCall;
        *t = p->texture;
        if (*t) (*t)->AddRef();
        return gfx::Ok;
    }

    // ---- Techniques ----
    Handle GetTechnique(uint32_t index) override {
        return index < techniques.size() ? MakeHandle(KindTechnique, index) : nullptr;
    }
    Handle GetTechniqueByName(const char* name) override {
        if (!name) return nullptr;
        for (size_t i = 0; i < techniques.size(); ++i)
            if (techniques[i].name == name) return MakeHandle(KindTechnique, i);
        return nullptr;
    }
    Result GetTechniqueDesc(Handle h, TechniqueDesc* d) override {
        size_t i;
        if (!d || !SplitHandle(h, KindTechnique, techniques.size(), &i)) return gfx::ErrInvalidCall;
        d->name = techniques[i].name.empty() ? nullptr : techniques[i].name.c_str();
        d->passes = uint32_t(techniques[i].passes.size());
        d->annotations = uint32_t(techniques[i].annotations.size());
        return gfx::Ok;
    }
    Handle GetPass(Handle tech, uint32_t index) override {
        size_t i;
        if (!SplitHandle(tech, KindTechnique, techniques.size(), &i) || index >= techniques[i].passes.size())
            return nullptr;
        // The index counts within the technique, while the handle carries the position in the
        // table of all passes.
        return MakeHandle(KindPass, techniques[i].passes[index]);
    }
    Handle GetPassByName(Handle tech, const char* name) override {
        size_t i;
        if (!name || !SplitHandle(tech, KindTechnique, techniques.size(), &i)) return nullptr;
        for (size_t p : techniques[i].passes)
            if (passes[p].name == name) return MakeHandle(KindPass, p);
        return nullptr;
    }
    Result GetPassDesc(Handle h, PassDesc* d) override {
        size_t i;
        if (!d || !SplitHandle(h, KindPass, passes.size(), &i)) return gfx::ErrInvalidCall;
        d->name = passes[i].name.empty() ? nullptr : passes[i].name.c_str();
        d->annotations = uint32_t(passes[i].annotations.size());
        // Answers for the current parameter values, since a pass that picks from a shader array
        // may pick another element, or a null one, after a change. A shader set to null counts as
        // absent.
        d->hasVertexShader = PassShader(passes[i], false) >= 0;
        d->hasPixelShader = PassShader(passes[i], true) >= 0;
        return gfx::Ok;
    }
    Result GetPassInputSemantics(Handle h, InputSemantic* out, uint32_t* count) override {
        size_t i;
        // Meant to be called twice: with a null `out` to learn the count, then with an array of
        // that size. When the array is too small nothing is written and `*count` stays as the
        // caller gave it.
        if (!count || !SplitHandle(h, KindPass, passes.size(), &i)) return gfx::ErrInvalidCall;
        const std::vector<InputSemantic> none;
        const std::vector<InputSemantic>& in =
            PassShader(passes[i], false) >= 0 ? shaders[size_t(PassShader(passes[i], false))].inputs : none;
        if (out) {
            if (*count < in.size()) return gfx::ErrMoreData;
            std::copy(in.begin(), in.end(), out);
        }
        *count = uint32_t(in.size());
        return gfx::Ok;
    }
    Result SetTechnique(Handle h) override {
        size_t i;
        // Refused between Begin and End, because the active pass and the saved state belong to the
        // technique that was current at Begin.
        if (!SplitHandle(h, KindTechnique, techniques.size(), &i) || begun) return gfx::ErrInvalidCall;
        current = int(i);
        return gfx::Ok;
    }
    Handle GetCurrentTechnique() override {
        return current >= 0 ? MakeHandle(KindTechnique, size_t(current)) : nullptr;
    }
    Result ValidateTechnique(Handle h) override {
        size_t i;
        if (!SplitHandle(h, KindTechnique, techniques.size(), &i)) return gfx::ErrInvalidCall;
        return Valid(techniques[i]) ? gfx::Ok : gfx::ErrFail;
    }
    Result FindNextValidTechnique(Handle after, Handle* next) override {
        if (!next) return gfx::ErrInvalidCall;
        *next = nullptr;
        // A null `after` starts at the first technique. Passing each result back in walks through
        // the valid ones in order, since the search starts one past it.
        size_t start = 0, i;
        if (after) {
            if (!SplitHandle(after, KindTechnique, techniques.size(), &i)) return gfx::ErrInvalidCall;
            start = i + 1;
        }
        for (size_t k = start; k < techniques.size(); ++k)
            if (Valid(techniques[k])) {
                *next = MakeHandle(KindTechnique, k);
                return gfx::Ok;
            }
        return ErrNoValidTechnique;
    }
    // Takes only top-level parameters. A parameter counts as used when a shader of the technique
    // has it in its uniform block or samples through it, when a sampler in use names it as its
    // texture, or when a state's value, or the index or name of a shader array, mentions it. With
    // a shader array, the shaders of all its elements are considered.
    bool IsParameterUsed(Handle h, Handle tech) override {
        size_t pi, ti;
        if (!SplitHandle(h, KindParam, params.size(), &pi) ||
            !SplitHandle(tech, KindTechnique, techniques.size(), &ti))
            return false;
        for (size_t p : techniques[ti].passes) {
            for (int s : PassShaders(passes[p])) {
                if (s < 0) continue;
                for (const auto& b : shaders[size_t(s)].bindings)
                    if (size_t(b.first) == pi) return true;
                for (const auto& b : shaders[size_t(s)].samplers)
                    if (size_t(b.param) == pi || SamplerUsesTexture(b.param, pi)) return true;
            }
            for (const ResolvedState& st : passes[p].states)
                if (ExprMentions(st.value, params[pi].name, functions) ||
                    ExprMentions(st.shaderIndex, params[pi].name, functions) || st.shaderArray == int(pi))
                    return true;
        }
        return false;
    }

    // ---- Drawing ----
    Result Begin(uint32_t* count, uint32_t flags) override {
        if (current < 0 || begun) return gfx::ErrInvalidCall;
        begun = true;
        // Stored before Save, which reads from it whether samplers and shaders are to be left out.
        beginFlags = flags;
        activePass = -1;
        if (!(flags & BeginDoNotSaveState)) Save(techniques[size_t(current)]);
        if (count) *count = uint32_t(techniques[size_t(current)].passes.size());
        return gfx::Ok;
    }
    Result BeginPass(uint32_t index) override {
        if (!begun || activePass >= 0 || index >= techniques[size_t(current)].passes.size())
            return gfx::ErrInvalidCall;
        // Holds the position in the table of all passes, so CommitChanges needs no technique to
        // find it. A second BeginPass fails until EndPass has set it back to -1.
        activePass = int(techniques[size_t(current)].passes[index]);
        Apply(passes[size_t(activePass)], true);
        return gfx::Ok;
    }
    Result CommitChanges() override {
        if (!begun || activePass < 0) return gfx::ErrInvalidCall;
        // Sends the pass again without setting its shaders, after parameters were changed between
        // BeginPass and EndPass.
        Apply(passes[size_t(activePass)], false);
        return gfx::Ok;
    }
    Result EndPass() override {
        if (!begun || activePass < 0) return gfx::ErrInvalidCall;
        // Touches no device state: what the pass set stays until another pass overwrites it or End
        // restores it.
        activePass = -1;
        return gfx::Ok;
    }
    Result End() override {
        if (!begun) return gfx::ErrInvalidCall;
        // Does nothing when Begin was told not to save. End also closes a pass that is still
        // active.
        EndSaved();
        begun = false;
        activePass = -1;
        return gfx::Ok;
    }

  private:
    Device* device;
    std::atomic<uint32_t> refs{1};
    std::vector<Param> params, annotations;
    // Indices into `params` in declaration order.
    std::vector<size_t> topLevel;
    std::vector<Shader> shaders;
    std::vector<Pass> passes;
    std::vector<Technique> techniques;
    uint32_t functionCount = 0;
    std::vector<FunctionDecl> functions;  // those state values may call
    std::vector<ParamDecl> statics;       // static globals state values and those functions read
    // The current technique's index, or -1 when the effect has none. Build selects the first one
    // without validating it.
    int current = -1;
    bool begun = false;
    int activePass = -1;
    uint32_t beginFlags = 0;
    // Raised by every setter through Changed. It starts at 1 so that a shader's `sent` of 0 can
    // only mean that its block was never sent.
    uint64_t changes = 1;
    gfx::Caps caps{};

    // What Begin saved.
    struct Saved {
        // Set by Save and cleared by EndSaved, so a restore without a matching save does nothing.
        bool any = false;
        // Each list holds a key, such as a state or stage number, with the value the device had at
        // Begin, and each key at most once.
        std::vector<std::pair<uint32_t, uint32_t>> render;
        std::vector<std::array<uint32_t, 3>> stage, sampler;
        // Each non-null texture here carries a reference that EndSaved has to release, as do the
        // shaders and the vertex declaration below.
        std::vector<std::pair<uint32_t, gfx::BaseTexture*>> textures;
        bool shadersSaved = false;
        gfx::VertexShader* vs = nullptr;
        gfx::PixelShader* ps = nullptr;
        std::vector<std::pair<uint32_t, gfx::Matrix>> transforms;
        std::vector<std::pair<uint32_t, gfx::Light>> lights;
        std::vector<std::pair<uint32_t, int32_t>> lightEnables;
        bool materialSaved = false;
        gfx::Material material{};
        bool layoutSaved = false;  // the vertex format, or the declaration it stands for
        uint32_t fvf = 0;
        gfx::VertexDeclaration* declaration = nullptr;
        // One entry for each four-float register.
        std::vector<std::pair<uint32_t, std::array<float, 4>>> vsConst, psConst;
    } saved;

    // Elements and members asked for, each made once.
    std::vector<View> views;
    // From the parent's handle and the index below it to the position in `views`, so asking twice
    // for the same element gives the same handle and `views` does not grow with every call.
    std::map<std::pair<uintptr_t, uint32_t>, size_t> viewIndex;

    // Null for annotations, elements and members, so the callers that use it work on whole
    // parameters only.
    Param* ParamOf(Handle h) {
        size_t i;
        return SplitHandle(h, KindParam, params.size(), &i) ? &params[i] : nullptr;
    }
    Param* Any(Handle h) {
        size_t i;
        if (SplitHandle(h, KindAnnotation, annotations.size(), &i)) return &annotations[i];
        return ParamOf(h);
    }
    // Describes an entire parameter: offset 0 and the parameter's own type and length. ValueOf
    // narrows this for elements and members.
    static Value Whole(Param& p) {
        Value v;
        v.holder = &p;
        v.name = &p.name;
        v.semantic = &p.semantic;
        v.type = &p.type;
        v.elements = p.elements;
        v.members = p.type.cls == PcStruct ? &p.members : nullptr;
        v.per = p.per;
        v.annotations = &p.annotations;
        return v;
    }
    // A parameter, element or member (and with `annotationsToo` an annotation) as a value.
    bool ValueOf(Handle h, bool annotationsToo, Value* out) {
        size_t i;
        // The setters pass false here, which is what makes annotations readable but not writable.
        if (Param* p = annotationsToo ? Any(h) : ParamOf(h)) {
            *out = Whole(*p);
            return true;
        }
        if (!SplitHandle(h, KindView, views.size(), &i)) return false;
        const View& w = views[i];
        Param& p = params[w.param];
        Value v = Whole(p);
        v.annotations = nullptr;
        // With a null shape the view is an element of a top-level array and keeps the parameter's
        // own name, type and component count.
        if (w.shape) {
            v.name = &w.shape->name;
            v.semantic = &w.shape->semantic;
            v.type = &w.shape->type;
            v.elements = w.shape->elements;
            v.members = w.shape->type.cls == PcStruct ? &w.shape->members : nullptr;
            v.per = w.shape->per;
        }
        // An element has the type of its array but is no array itself; otherwise it could be
        // indexed again.
        if (w.element) v.elements = 0;
        v.offset = w.offset;
        *out = v;
        return true;
    }
    // Element `index` of an array, or member `index` of a struct.
    Handle Below(Handle parent, uint32_t index) {
        // Returns null for annotations, for an index out of range and for values with nothing
        // below them. The array case is tested first, so for an array of structs the index picks
        // an element, and a second call on that element picks a member.
        Value v;
        if (!ValueOf(parent, false, &v)) return nullptr;
        View w;
        if (v.elements) {
            if (index >= v.elements) return nullptr;
            w.element = true;
            // For an array of structs with 12 components each, element 2 starts at 24; its member
            // at offset 3 then starts at 27. Offsets are already counted from the parameter's
            // start, so they just add up.
            w.offset = v.offset + index * v.per;
        } else if (v.Struct() && index < v.members->size()) {
            w.offset = v.offset + (*v.members)[index].offset;
        } else {
            return nullptr;
        }
        // A top-level parent is itself the parameter; a view passes on the parameter it was made
        // from.
        size_t i = 0;
        if (SplitHandle(parent, KindParam, params.size(), &i))
            w.param = i;
        else if (SplitHandle(parent, KindView, views.size(), &i))
            w.param = views[i].param;
        // The element keeps the array's shape; a member has its own.
        w.shape = v.elements ? ShapeOf(parent) : &(*v.members)[index];
        auto key = std::make_pair(reinterpret_cast<uintptr_t>(parent), index);
        auto it = viewIndex.find(key);
        if (it != viewIndex.end()) return MakeHandle(KindView, it->second);
        // Keeps the index within the 28 bits MakeHandle has for it.
        if (views.size() >= 0x0FFFFFF0) return nullptr;
        views.push_back(w);
        viewIndex.emplace(key, views.size() - 1);
        return MakeHandle(KindView, views.size() - 1);
    }
    // Null for a top-level parameter, which ValueOf reads as the parameter's own type.
    const Shape* ShapeOf(Handle h) {
        size_t i;
        return SplitHandle(h, KindView, views.size(), &i) ? views[i].shape : nullptr;
    }
    Handle MemberByName(Handle parent, std::string_view name) {
        Value v;
        // Members of an array of structs are reached through an element first.
        if (!ValueOf(parent, false, &v) || !v.Struct() || v.elements) return nullptr;
        for (size_t k = 0; k < v.members->size(); ++k)
            if ((*v.members)[k].name == name) return Below(parent, uint32_t(k));
        return nullptr;
    }
    // Bool components written as raw bytes read 0 or 1.
    static void NormaliseBools(const Value& v, uint32_t count) {
        if (v.Numeric()) {
            if (v.type->type == PtBool)
                for (uint32_t k = 0; k < count; ++k)
                    v.holder->data[v.offset + k] = v.holder->data[v.offset + k] != 0;
            return;
        }
        // Walks the struct in the order of its layout. `count` is how many components were
        // written, so a partial write leaves the remaining ones as they were.
        for (uint32_t e = 0; e < std::max(1u, v.elements); ++e)
            for (const Shape& m : *v.members) {
                uint32_t start = e * v.per + m.offset;
                // Offsets grow from member to member and element to element, so once one starts
                // past the written part, all later ones do too.
                if (start >= count) return;
                Value mv = v;
                mv.type = &m.type;
                mv.elements = m.elements;
                // Set even when the member is no struct: an object member is not numeric and
                // reaches the loop above, which goes through this pointer and finds an empty list.
                mv.members = &m.members;
                mv.per = m.per;
                mv.offset = v.offset + start;
                // The written part may end inside this member, so the count is cut to what is left
                // of it, and to the member's size so that the next member is not touched under
                // this one's type.
                NormaliseBools(mv, std::min(count - start, mv.Components()));
            }
    }
    // Compares with case, unlike the search by semantic. Returns an index into `params`, or -1.
    int FindParam(const std::string& name) const {
        for (size_t i : topLevel)
            if (params[i].name == name) return int(i);
        return -1;
    }
    // Looks through the states of all elements of the sampler, not just the one in use.
    bool SamplerUsesTexture(int sampler, size_t texture) const {
        for (const std::vector<StateAssign>& list : params[size_t(sampler)].samplerStates)
            for (const StateAssign& s : list)
                if (ExprMentions(s.value, params[texture].name, functions)) return true;
        return false;
    }
    // The sampler_state of a sampler or of an element of a sampler array; none when it has none.
    const std::vector<StateAssign>& SamplerStates(int sampler, uint32_t element) const {
        // Static because a reference to it is returned. An element past the end of the lists also
        // gets it.
        static const std::vector<StateAssign> none;
        const auto& lists = params[size_t(sampler)].samplerStates;
        return element < lists.size() ? lists[element] : none;
    }

    // ---- Building ----
    bool MakeParam(const ParamDecl& d, const EffectSource& src, std::string* errors);
    bool MakeAnnotations(const std::vector<AnnotationDecl>& list, std::vector<size_t>* out);
    int MakeShader(const ShaderRef& ref, bool pixel, SourceFiles& files, const EffectSource& src,
                   std::string* errors);
    // The compile request of a compile statement; false with an error line.
    bool Request(const ShaderRef& ref, bool pixel, SourceFiles& files, const EffectSource& src,
                 CompileRequest* req, std::string* errors);
    static std::string KeyOf(const ShaderRef& ref, bool pixel);
    // Every compile statement of the effect through glslang at once (one child process), into
    // `compiled` by key, for MakeShader.
    void CompileAll(SourceFiles& files, const EffectSource& src);
    // Filled by CompileAll, read by MakeShader and emptied at the end of Build.
    std::map<std::string, SpirvModule> compiled;
    bool ResolveStates(const std::vector<StateAssign>& list, bool inSampler, std::vector<ResolvedState>* out,
                       std::string* errors);

    // ---- The shaders of a pass ----
    // The shader a VertexShader or PixelShader state sets now (-1: the fixed function); an
    // element of a shader array is picked by its index expression, clamped to the array.
    int StateShader(const ResolvedState& st) const {
        // Without an array the shader was settled in Build. With one the index is evaluated at
        // each call, so the answer follows the current parameter values.
        if (st.shaderArray < 0) return st.shader;
        const std::vector<int>& list = params[size_t(st.shaderArray)].shaderList;
        std::vector<double> v;
        if (list.empty() || !Evaluate(StateInfo{}, st.shaderIndex, &v) || v.empty()) return -1;
        // With four elements an index of 7 picks the last, -3 the first, and 2.9 is cut to 2. The
        // chosen element may itself be -1, a null shader.
        return list[size_t(std::clamp(v[0], 0.0, double(list.size() - 1)))];
    }
    int PassShader(const Pass& p, bool pixel) const {
        const int k = pixel ? p.psState : p.vsState;
        return k < 0 ? -1 : StateShader(p.states[size_t(k)]);
    }
    // Every shader the pass may set.
    std::vector<int> PassShaders(const Pass& p) const {
        // For a shader array this takes all elements, since the index can change after the check
        // or the save that asks. Null elements are left out, and an element seen before is not
        // added again.
        std::vector<int> out;
        for (int k : {p.vsState, p.psState}) {
            if (k < 0) continue;
            const ResolvedState& st = p.states[size_t(k)];
            if (st.shaderArray < 0) {
                if (st.shader >= 0) out.push_back(st.shader);
                continue;
            }
            for (int s : params[size_t(st.shaderArray)].shaderList)
                if (s >= 0 && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
        }
        return out;
    }

    // ---- Validation ----
    bool Valid(const Technique& t) {
        // Checks a technique without touching device state: the first shader or state the device
        // cannot take makes it false. The caps are read anew at each call.
        device->GetDeviceCaps(&caps);
        // The low 16 bits of a caps version hold major << 8 | minor, the form Shader::version has,
        // so the two compare as plain numbers.
        const uint32_t vsCaps = caps.vertexShaderVersion & 0xFFFF, psCaps = caps.pixelShaderVersion & 0xFFFF;
        for (size_t pi : t.passes) {
            const Pass& p = passes[pi];
            // Every shader the pass may set: each element of a shader array it picks from.
            for (int si : PassShaders(p)) {
                const Shader& s = shaders[size_t(si)];
                if (!s.pixel) {
                    if (s.version > vsCaps || s.stage.constantRegisters > caps.maxVertexShaderConst)
                        return false;
                    if (s.samplerCount && s.version < 0x300) return false;  // vertex textures need 3.0
                } else if (s.version > psCaps || s.stage.constantRegisters > PixelConstantLimit(s.version) ||
                           s.samplerCount > PixelSamplerLimit(s.version)) {
                    return false;
                }
            }
            for (const ResolvedState& st : p.states) {
                // Indexed states have to name a stage, sampler or light the device has.
                if (st.info.kind == StateKind::TextureStage &&
                    uint32_t(st.index) >= caps.maxTextureBlendStages)
                    return false;
                if ((st.info.kind == StateKind::Sampler || st.info.kind == StateKind::Texture ||
                     st.info.kind == StateKind::SamplerBind) &&
                    st.index >= 16)
                    return false;
                if (st.info.kind == StateKind::LightEnable && uint32_t(st.index) >= caps.maxActiveLights)
                    return false;
                // Render states are refused for just these two features, when the caps lack them;
                // others pass unchecked here.
                if (st.info.kind == StateKind::Render) {
                    if (st.info.id == gfx::RsTwoSidedStencilMode &&
                        !(caps.stencilCaps & gfx::StencilCapsTwoSided))
                        return false;
                    if (st.info.id == gfx::RsSeparateAlphaBlendEnable &&
                        !(caps.primitiveMiscCaps & gfx::PmiscCapsSeparateAlphaBlend))
                        return false;
                }
            }
        }
        return true;
    }

    // ---- Values of states ----
    // The names state values read: the state's value names, parameters with their current values
    // and static globals (their initialisers evaluated from those values). Without a state
    // (`info` null) the names of the effect alone, as a function's body and an initialiser see them.
    class Names : public ValueScope {
      public:
        // An outermost object counts in its own members, while the nested ones made for
        // initialisers are handed its pointers. All levels so share one depth and one step count.
        // The pointers may lead into the object itself, so it should not be copied.
        Names(const EffectImpl& fx, const StateInfo* info, int* depth = nullptr, uint32_t* steps = nullptr)
            : fx(fx), info(info), depth(depth ? depth : &ownDepth), steps(steps ? steps : &ownSteps) {}
        // The step count the evaluations of these names share.
        uint32_t* Steps() const { return steps; }
        // Looks a name up in order: the state's value names, then parameters, then static globals.
        // A parameter therefore hides a static of the same name. `*per` is the number of
        // components in one element of an array or one row of a matrix, and 1 otherwise: 16 for
        // float4x4 w[3], 4 for a float4x4 and 1 for a float3. False means the name is unknown or
        // could not be evaluated.
        bool Name(const std::string& name, NameUse use, std::vector<double>* out,
                  uint32_t* per) const override {
            out->clear();
            *per = 1;
            uint32_t v = 0;
            if (use == NameUse::State && info) {
                if (FindStateValue(*info, name, &v) || name == "NULL" || name == "null")
                    return out->push_back(double(v)), true;
            }
            const int p = fx.FindParam(name);
            if (p >= 0) {
                const Param& q = fx.params[size_t(p)];
                // Returns true with `out` empty: the name exists but gives no number, as for a
                // texture or a struct.
                if (!q.Numeric()) return true;  // an object: named, without a number
                for (uint32_t i = 0; i < q.Components(); ++i) out->push_back(q.Get(i));
                *per = q.elements                                                    ? q.per
                       : q.type.cls == PcMatrixRows || q.type.cls == PcMatrixColumns ? q.type.columns
                                                                                     : 1;
                return true;
            }
            // The <name> form refers to parameters only, so statics are not tried for it.
            const ParamDecl* d = use == NameUse::Ref ? nullptr : fx.Static(name);
            if (!d) return false;
            if (d->type.cls > PcMatrixColumns) return true;
            // Static globals initialised from one another: a cycle ends at the depth bound, and
            // every initialiser evaluated counts against the evaluation's steps.
            if (*depth >= 16 || ++*steps > MaxEvaluationSteps) return false;
            ++*depth;
            // The initialiser sees no state value names, only what the effect declares, so a
            // static has the same value whichever state reads it.
            const bool ok = !d->hasInitExpr || EvaluateExpr(d->initExpr, Names(fx, nullptr, depth, steps),
                                                            &fx.functions, out, steps);
            --*depth;
            if (!ok) return false;
            // Brings the numbers to the declared type and length, so that a static reads like a
            // parameter of that type.
            ConvertValue(d->type, d->elements, out);
            const TypeInfo& t = d->type;
            *per = d->elements                                         ? t.rows * t.columns
                   : t.cls == PcMatrixRows || t.cls == PcMatrixColumns ? t.columns
                                                                       : 1;
            return true;
        }
        // Follows the same order as Name but evaluates nothing, which is enough for checking a
        // state's value in Build before any parameter has been set.
        bool Knows(const std::string& name, NameUse use) const override {
            uint32_t v = 0;
            if (use == NameUse::State && info &&
                (FindStateValue(*info, name, &v) || name == "NULL" || name == "null"))
                return true;
            return fx.FindParam(name) >= 0 || (use != NameUse::Ref && fx.Static(name));
        }

      private:
        const EffectImpl& fx;
        const StateInfo* info;
        // Mutable because Name is const but has to count.
        mutable int ownDepth = 0;
        mutable uint32_t ownSteps = 0;
        int* depth;
        uint32_t* steps;
    };
    const ParamDecl* Static(const std::string& name) const {
        for (const ParamDecl& d : statics)
            if (d.name == name) return &d;
        return nullptr;
    }
    // Evaluates with the parameters' current values, so the same state can give another result
    // after a setter. Gives false when the expression cannot be evaluated.
    bool Evaluate(const StateInfo& info, const Expr& e, std::vector<double>* out) const {
        const Names names(*this, &info);
        return EvaluateExpr(e, names, &functions, out, names.Steps());
    }
    uint32_t StateValue(const StateInfo& info, const Expr& e) const {
        std::vector<double> v;
        // A value that fails to evaluate or has no numbers is sent as 0.
        if (!Evaluate(info, e, &v) || v.empty()) return 0;
        // Float states travel as the bits of the float inside the 32-bit state value.
        if (info.isFloat) return FloatBits(float(v[0]));
        if (!(v[0] >= -2147483648.0)) return 0x80000000u;  // below the 32-bit range, or not a number
        // Negative numbers keep their two's complement bits, so -1 gives 0xFFFFFFFF. Positive ones
        // use the full unsigned range, which lets a colour such as 0xFF808080 through unchanged,
        // and larger ones stop at 0xFFFFFFFF.
        return v[0] < 0 ? uint32_t(int32_t(v[0])) : uint32_t(std::min(v[0], 4294967295.0));
    }
    // The parameter a state names: <p>, (p), p.
    int Named(const Expr& e) const {
        if (e.kind == Expr::Ident || e.kind == Expr::Ref) return FindParam(e.text);
        return -1;
    }
    // The sampler a Sampler state binds: a sampler, or an element of a sampler array (s[1]).
    int NamedSampler(const Expr& e, uint32_t* element) const {
        *element = 0;
        // Splits s[1] into the name and the index expression; for any other form the whole
        // expression has to be the name.
        const bool indexed = e.kind == Expr::Index && e.kids.size() == 2;
        const int s = Named(indexed ? e.kids[0] : e);
        if (s < 0 || !params[size_t(s)].IsSampler()) return -1;
        if (!indexed) return s;
        std::vector<double> v;
        // An index out of range binds nothing, unlike a shader array's index, which is clamped.
        // Written with a negation so that a result that is not a number fails too. Indexing a
        // sampler that is no array is refused.
        if (!params[size_t(s)].elements || !EvaluateExpr(e.kids[1], Names(*this, nullptr), &functions, &v) ||
            v.size() != 1 || !(v[0] >= 0 && v[0] < params[size_t(s)].elements))
            return -1;
        *element = uint32_t(v[0]);
        return s;
    }

    // ---- Applying a pass ----
    void ApplySampler(int sampler, uint32_t element, uint32_t stage) {
        // Applies the states written in the sampler's sampler_state to one stage: its texture and
        // its sampler states. The texture is looked up by name each time, so it is the one the
        // parameter holds now; a name that is no parameter unbinds the stage.
        for (const StateAssign& s : SamplerStates(sampler, element)) {
            StateInfo info;
            if (!FindState(s.name, &info)) continue;
            if (info.kind == StateKind::Texture) {
                int t = Named(s.value);
                device->SetTexture(stage, t >= 0 ? params[size_t(t)].texture : nullptr);
            } else if (info.kind == StateKind::Sampler) {
                device->SetSamplerState(stage, gfx::SamplerState(info.id), StateValue(info, s.value));
            }
        }
    }
    void Upload(Shader& s) {
        // Assembled shaders have no uniform block; their constants come from the constant states
        // of the pass.
        if (!s.glsl || s.block.empty()) return;
        // A block that was never sent has to go out even if no parameter was ever set, because it
        // carries the initial values.
        bool any = s.sent == 0;
        for (const auto& b : s.bindings)
            if (params[size_t(b.first)].version > s.sent) any = true;
        if (!any) return;
        for (const auto& b : s.bindings) {
            Param& p = params[size_t(b.first)];
            // Repacks only what changed since the last send. With `sent` at 5, a SetFloat raises
            // the counter to 6 and stamps its parameter 6, so that one is packed and those stamped
            // 5 or less are left as they are in the block.
            if (p.version > s.sent || s.sent == 0) Pack(s, *b.second, b.second->offset, Whole(p));
        }
        // Takes the counter as it is now, not the highest version packed. All stamps given so far
        // are at most this value, and the next change is above it.
        s.sent = changes;
        if (s.vs) s.vs->SetUniforms(0, s.block.data(), uint32_t(s.block.size()));
        if (s.ps) s.ps->SetUniforms(0, s.block.data(), uint32_t(s.block.size()));
    }
    // Writes a value (row-major HLSL components, element after element; a struct's members in
    // turn) where the compiler laid the member out, the member starting at `start` in the block.
    void Pack(Shader& s, const BlockMember& m, uint32_t start, const Value& v) {
        const TypeInfo& ti = *v.type;
        // The matrix case below for a float4x3 (R 4, C 3) with a stride of 16: row 2, column 1 is
        // component 2 * 3 + 1 = 7 of the element. It goes to byte 2 * 16 + 1 * 4 = 36, or to 1 *
        // 16 + 2 * 4 = 24 when the member is row-major.
        const uint32_t R = ti.rows, C = ti.columns, per = v.per;
        // The shorter of the two lengths, so neither the value nor the member is overrun when the
        // compiled array differs in length from the declared one.
        const uint32_t count = std::min(std::max(1u, v.elements), std::max(1u, m.elements));
        const std::vector<uint32_t>& data = v.holder->data;
        auto put = [&](uint32_t at, uint32_t bits) {
            // Drops a component that would end past the block.
            if (size_t(at) + 4 > s.block.size()) return;
            uint32_t b = bits;
            bool srcFloat = ti.type == PtFloat;
            // The compiled member may have another base type than the parameter, so the number is
            // converted and not its bits copied: an int 3 in a float member is written as 3.0f.
            if (m.base == BlockMember::Float && !srcFloat) b = FloatBits(float(int32_t(bits)));
            if (m.base != BlockMember::Float && srcFloat) b = uint32_t(int32_t(BitsFloat(bits)));
            if (m.base == BlockMember::Bool || (m.base == BlockMember::UInt && ti.type == PtBool)) b = b != 0;
            std::memcpy(s.block.data() + at, &b, 4);
        };
        for (uint32_t e = 0; e < count; ++e) {
            // Elements step by the compiler's stride in the block but lie packed in the value. For
            // a float3 array with a stride of 16, element 1 is read from component 3 and written
            // at byte 16.
            uint32_t base = start + e * m.arrayStride;
            size_t first = v.offset + size_t(e) * per;
            if (first + per > data.size()) break;
            if (v.Struct() || m.base == BlockMember::Struct) {
                // A struct can only be matched with a struct; any other pairing writes nothing.
                if (!v.Struct() || m.base != BlockMember::Struct) break;
                // Members by name: the compiler keeps the names of a struct's members.
                for (const BlockMember& f : m.fields)
                    for (const Shape& sh : *v.members)
                        if (sh.name == f.name) {
                            Value mv = v;
                            mv.type = &sh.type;
                            mv.elements = sh.elements;
                            mv.members = &sh.members;
                            mv.per = sh.per;
                            // `first` already includes the element and this value's own offset, so
                            // nested structs add up to an offset from the parameter's start.
                            mv.offset = uint32_t(first) + sh.offset;
                            Pack(s, f, base + f.offset, mv);
                            break;
                        }
            } else if (m.columns > 1) {
                // HLSL row r is the compiled matrix's column r, HLSL column c its component c.
                for (uint32_t r = 0; r < std::min(R, m.columns); ++r)
                    for (uint32_t c = 0; c < std::min(C, m.vecSize); ++c)
                        put(m.rowMajor ? base + c * m.matrixStride + r * 4
                                       : base + r * m.matrixStride + c * 4,
                            data[first + r * C + c]);
            } else {
                // Scalars and vectors. The smaller width wins, and components of the member past
                // the value's width are not written.
                for (uint32_t c = 0; c < std::min(per, m.vecSize); ++c) put(base + c * 4, data[first + c]);
            }
        }
    }
    // Four-component registers of a value: matrices as the class stores them (columns for
    // column-major, rows for row-major), other values four components a register.
    std::vector<float> Registers(const Param& p) const {
        // Used for constant states that name a parameter, where no compiled layout exists. A
        // column-major float4x3 gives 3 registers, each a column of 4 rows; a row-major one gives
        // 4 registers of 3 numbers and a 0.
        std::vector<float> out;
        const uint32_t R = p.type.rows, C = p.type.columns;
        for (uint32_t e = 0; e < std::max(1u, p.elements); ++e) {
            size_t first = size_t(e) * R * C;
            if (p.type.cls == PcMatrixColumns) {
                for (uint32_t c = 0; c < C; ++c)
                    for (uint32_t r = 0; r < 4; ++r)
                        out.push_back(r < R ? float(p.Get(first + r * C + c)) : 0.0f);
            } else if (p.type.cls == PcMatrixRows) {
                for (uint32_t r = 0; r < R; ++r)
                    for (uint32_t c = 0; c < 4; ++c)
                        out.push_back(c < C ? float(p.Get(first + r * C + c)) : 0.0f);
            } else {
                // Each element is padded to whole registers, so float v[3] takes three registers
                // with its number in the first component and zeros after it.
                for (uint32_t c = 0; c < R * C; ++c) out.push_back(float(p.Get(first + c)));
                while (out.size() % 4) out.push_back(0.0f);
            }
        }
        return out;
    }
    void ApplyState(const ResolvedState& st) {
        // Turns one state into device calls with the value it has now. Apply runs it for the
        // states of a pass in the order they are written, so a later state wins over an earlier
        // one with the same target.
        const StateInfo& info = st.info;
        switch (info.kind) {
            case StateKind::Render:
                device->SetRenderState(gfx::RenderState(info.id), StateValue(info, st.value));
                break;
            case StateKind::TextureStage:
                device->SetTextureStageState(uint32_t(st.index), gfx::TextureStageState(info.id),
                                             StateValue(info, st.value));
                break;
            case StateKind::Sampler:
                device->SetSamplerState(uint32_t(st.index), gfx::SamplerState(info.id),
                                        StateValue(info, st.value));
                break;
            case StateKind::Texture: {
                // Only a texture parameter binds something. Any other value, such as NULL, clears
                // the stage.
                int t = Named(st.value);
                device->SetTexture(uint32_t(st.index), t >= 0 && params[size_t(t)].IsTexture()
                                                           ? params[size_t(t)].texture
                                                           : nullptr);
                break;
            }
            case StateKind::SamplerBind: {
                uint32_t element = 0;
                // When the value names no sampler the stage is left as it is.
                int s = NamedSampler(st.value, &element);
                if (s >= 0) ApplySampler(s, element, uint32_t(st.index));
                break;
            }
            case StateKind::VertexShader:
                device->SetVertexShader(StateShader(st) >= 0 ? shaders[size_t(StateShader(st))].vs : nullptr);
                break;
            case StateKind::PixelShader:
                device->SetPixelShader(StateShader(st) >= 0 ? shaders[size_t(StateShader(st))].ps : nullptr);
                break;
            case StateKind::Transform: {
                std::vector<double> v;
                // Fewer than 16 numbers leave the transform unchanged.
                if (!Evaluate(info, st.value, &v) || v.size() < 16) break;
                gfx::Matrix m;
                for (int k = 0; k < 16; ++k) m.m[k / 4][k % 4] = float(v[size_t(k)]);
                // The state's index is added to the transform's number, so one state name can
                // cover a run of transforms.
                device->SetTransform(info.id + uint32_t(std::max(0, st.index)), &m);
                break;
            }
            case StateKind::LightEnable:
                device->LightEnable(uint32_t(st.index), StateValue(info, st.value) != 0);
                break;
            case StateKind::Light: {
                gfx::Light l{};
                // A light state sets one field, so the light is read, changed and written back.
                // This keeps the fields set by the pass's earlier states for the same light.
                // Materials are handled the same way.
                device->GetLight(uint32_t(st.index), &l);
                std::vector<double> v;
                if (!Evaluate(info, st.value, &v) || v.empty()) break;
                // Numbers the value does not supply become 0, so a diffuse colour given as three
                // numbers has an alpha of 0.
                auto f = [&](size_t k) { return k < v.size() ? float(v[k]) : 0.0f; };
                switch (info.id) {
                    case 0:
                        l.type = gfx::LightType(uint32_t(v[0]));
                        break;
                    case 1:
                        l.diffuse = {f(0), f(1), f(2), f(3)};
                        break;
                    case 2:
                        l.specular = {f(0), f(1), f(2), f(3)};
                        break;
                    case 3:
                        l.ambient = {f(0), f(1), f(2), f(3)};
                        break;
                    case 4:
                        l.position = {f(0), f(1), f(2)};
                        break;
                    case 5:
                        l.direction = {f(0), f(1), f(2)};
                        break;
                    case 6:
                        l.range = f(0);
                        break;
                    case 7:
                        l.falloff = f(0);
                        break;
                    case 8:
                        l.attenuation0 = f(0);
                        break;
                    case 9:
                        l.attenuation1 = f(0);
                        break;
                    case 10:
                        l.attenuation2 = f(0);
                        break;
                    case 11:
                        l.theta = f(0);
                        break;
                    default:
                        l.phi = f(0);
                        break;
                }
                device->SetLight(uint32_t(st.index), &l);
                break;
            }
            case StateKind::Material: {
                gfx::Material m{};
                device->GetMaterial(&m);
                std::vector<double> v;
                if (!Evaluate(info, st.value, &v) || v.empty()) break;
                auto f = [&](size_t k) { return k < v.size() ? float(v[k]) : 0.0f; };
                gfx::ColorValue c{f(0), f(1), f(2), f(3)};
                if (info.id == 0) m.diffuse = c;
                if (info.id == 1) m.ambient = c;
                if (info.id == 2) m.specular = c;
                if (info.id == 3) m.emissive = c;
                if (info.id == 4) m.power = f(0);
                device->SetMaterial(&m);
                break;
            }
            case StateKind::VertexConstant:
            case StateKind::PixelConstant: {
                std::vector<float> regs;
                int p = Named(st.value);
                // A named parameter is laid out by its class, so a column-major matrix goes out
                // column by column. Other expressions are sent as their numbers come, filled up
                // with zeros to a whole register.
                if (p >= 0 && params[size_t(p)].Numeric()) {
                    regs = Registers(params[size_t(p)]);
                } else {
                    std::vector<double> v;
                    if (!Evaluate(info, st.value, &v)) break;
                    for (double d : v) regs.push_back(float(d));
                    while (regs.size() % 4) regs.push_back(0.0f);
                }
                uint32_t n = uint32_t(regs.size() / 4);
                // `components` limits how many registers the state may write; 0 means it sets no
                // limit.
                if (info.components) n = std::min(n, info.components);
                if (!n) break;
                if (info.kind == StateKind::VertexConstant)
                    device->SetVertexShaderConstantF(uint32_t(st.index), regs.data(), n);
                else
                    device->SetPixelShaderConstantF(uint32_t(st.index), regs.data(), n);
                break;
            }
            case StateKind::Fvf:
                device->SetFVF(StateValue(info, st.value));
                break;
            case StateKind::Ignored:
                break;
        }
    }
    void Apply(const Pass& p, bool all) {
        // `all` is true from BeginPass and false from CommitChanges. States go out first, then the
        // shaders' constants and samplers, so where both set the same sampler stage the shader's
        // sampler has the last word.
        for (const ResolvedState& st : p.states) {
            // CommitChanges sends what depends on parameters; shaders and literals stay set.
            if (!all && (st.info.kind == StateKind::VertexShader || st.info.kind == StateKind::PixelShader))
                continue;
            ApplyState(st);
        }
        // Asked again here because the shader picked from an array depends on parameter values.
        for (int si : {PassShader(p, false), PassShader(p, true)}) {
            if (si < 0) continue;
            Shader& s = shaders[size_t(si)];
            // Sends nothing when no parameter of the shader changed. The sampler states that
            // follow are set each time, without such a test.
            Upload(s);
            for (const auto& b : s.samplers)
                ApplySampler(b.param, b.element, s.pixel ? b.unit : gfx::VertexTextureSampler0 + b.unit);
        }
    }

    // ---- Saving and restoring ----
    void Save(const Technique& t) {
        // Reads from the device what any pass of the technique may change. It has to run before
        // the first pass is applied, since it takes the values the device has at that moment for
        // the ones to restore.
        Saved& sv = saved;
        sv = Saved{};
        sv.any = true;
        // True when the key is not in the list yet. Several passes may set the same state, and one
        // saved value is enough for all of them.
        auto once = [](auto& list, auto key) {
            for (const auto& e : list)
                if (e.first == key) return false;
            return true;
        };
        auto saveSampler = [&](uint32_t stage, uint32_t type) {
            for (const auto& e : sv.sampler)
                if (e[0] == stage && e[1] == type) return;
            uint32_t v = 0;
            device->GetSamplerState(stage, gfx::SamplerState(type), &v);
            sv.sampler.push_back({stage, type, v});
        };
        auto saveTexture = [&](uint32_t stage) {
            // Tested before GetTexture, so that no second reference is taken for a stage that is
            // already saved.
            if (!once(sv.textures, stage)) return;
            gfx::BaseTexture* tex = nullptr;
            device->GetTexture(stage, &tex);
            sv.textures.push_back({stage, tex});
        };
        auto saveSamplerParam = [&](int sampler, uint32_t element, uint32_t stage) {
            // This flag leaves out the textures bound through a sampler as well. A texture state
            // written in the pass itself is saved regardless.
            if (beginFlags & BeginDoNotSaveSamplerState) return;
            // Goes through the same list as ApplySampler, so what is saved matches what that call
            // will set.
            for (const StateAssign& s : SamplerStates(sampler, element)) {
                StateInfo info;
                if (!FindState(s.name, &info)) continue;
                if (info.kind == StateKind::Texture) saveTexture(stage);
                if (info.kind == StateKind::Sampler) saveSampler(stage, info.id);
            }
        };
        for (size_t pi : t.passes) {
            const Pass& p = passes[pi];
            for (const ResolvedState& st : p.states) {
                const uint32_t idx = uint32_t(std::max(0, st.index));
                switch (st.info.kind) {
                    case StateKind::Render:
                        if (once(sv.render, st.info.id)) {
                            uint32_t v = 0;
                            device->GetRenderState(gfx::RenderState(st.info.id), &v);
                            sv.render.push_back({st.info.id, v});
                        }
                        break;
                    case StateKind::TextureStage: {
                        bool have = false;
                        for (const auto& e : sv.stage) have |= e[0] == idx && e[1] == st.info.id;
                        if (!have) {
                            uint32_t v = 0;
                            device->GetTextureStageState(idx, gfx::TextureStageState(st.info.id), &v);
                            sv.stage.push_back({idx, st.info.id, v});
                        }
                        break;
                    }
                    case StateKind::Sampler:
                        if (!(beginFlags & BeginDoNotSaveSamplerState)) saveSampler(idx, st.info.id);
                        break;
                    case StateKind::Texture:
                        saveTexture(idx);
                        break;
                    case StateKind::SamplerBind: {
                        uint32_t element = 0;
                        int s = NamedSampler(st.value, &element);
                        if (s >= 0) saveSamplerParam(s, element, idx);
                        break;
                    }
                    case StateKind::VertexShader:
                    case StateKind::PixelShader:
                        // Both shaders are saved as soon as a pass sets either one, and only once
                        // for the technique.
                        if (!sv.shadersSaved && !(beginFlags & BeginDoNotSaveShaderState)) {
                            sv.shadersSaved = true;
                            device->GetVertexShader(&sv.vs);
                            device->GetPixelShader(&sv.ps);
                        }
                        break;
                    case StateKind::Transform: {
                        // The same sum as in ApplyState, so the saved entry is for the transform
                        // that will be set.
                        uint32_t id = st.info.id + idx;
                        if (once(sv.transforms, id)) {
                            gfx::Matrix m{};
                            device->GetTransform(id, &m);
                            sv.transforms.push_back({id, m});
                        }
                        break;
                    }
                    case StateKind::LightEnable:
                        if (once(sv.lightEnables, idx)) {
                            int32_t on = 0;
                            device->GetLightEnable(idx, &on);
                            sv.lightEnables.push_back({idx, on});
                        }
                        break;
                    case StateKind::Light:
                        // A light is saved whole even if the technique changes one field, because
                        // the device takes lights as a unit.
                        if (once(sv.lights, idx)) {
                            gfx::Light l{};
                            device->GetLight(idx, &l);
                            sv.lights.push_back({idx, l});
                        }
                        break;
                    case StateKind::Material:
                        if (!sv.materialSaved) {
                            sv.materialSaved = true;
                            device->GetMaterial(&sv.material);
                        }
                        break;
                    case StateKind::VertexConstant:
                    case StateKind::PixelConstant: {
                        if (beginFlags & BeginDoNotSaveShaderState) break;
                        auto& list = st.info.kind == StateKind::VertexConstant ? sv.vsConst : sv.psConst;
                        // Registers are saved one by one, so a range that overlaps one saved
                        // earlier adds only the registers not yet in the list.
                        for (uint32_t r = idx;
                             r < idx + std::max(1u, st.info.components ? st.info.components : 4u); ++r)
                            if (once(list, r)) {
                                std::array<float, 4> v{};
                                if (st.info.kind == StateKind::VertexConstant)
                                    device->GetVertexShaderConstantF(r, v.data(), 1);
                                else
                                    device->GetPixelShaderConstantF(r, v.data(), 1);
                                list.push_back({r, v});
                            }
                        break;
                    }
                    case StateKind::Fvf:
                        if (!sv.layoutSaved) {
                            sv.layoutSaved = true;
                            // Both are read because the device may be using either form; EndSaved
                            // puts back just one of them.
                            device->GetFVF(&sv.fvf);
                            device->GetVertexDeclaration(&sv.declaration);
                        }
                        break;
                    case StateKind::Ignored:
                        break;
                }
            }
            // Samplers bound by the shaders are saved after those of the states. All shaders a
            // pass may pick are covered, because the index into a shader array can change between
            // Begin and BeginPass.
            for (int si : PassShaders(p)) {
                const Shader& s = shaders[size_t(si)];
                for (const auto& b : s.samplers)
                    saveSamplerParam(b.param, b.element,
                                     s.pixel ? b.unit : gfx::VertexTextureSampler0 + b.unit);
            }
        }
    }
    void EndSaved() {
        Saved& sv = saved;
        // End and the destructor both come here, so the call has to be harmless when there is
        // nothing to restore.
        if (!sv.any) return;
        for (const auto& e : sv.render) device->SetRenderState(gfx::RenderState(e.first), e.second);
        for (const auto& e : sv.stage) device->SetTextureStageState(e[0], gfx::TextureStageState(e[1]), e[2]);
        for (const auto& e : sv.sampler) device->SetSamplerState(e[0], gfx::SamplerState(e[1]), e[2]);
        for (const auto& e : sv.textures) {
            // The texture goes back to its stage before the reference held since Begin is
            // released, so it stays alive in between.
            device->SetTexture(e.first, e.second);
            if (e.second) e.second->Release();
        }
        if (sv.shadersSaved) {
            // Null shaders are restored as well: the fixed function may have been active at Begin.
            device->SetVertexShader(sv.vs);
            device->SetPixelShader(sv.ps);
            if (sv.vs) sv.vs->Release();
            if (sv.ps) sv.ps->Release();
        }
        for (const auto& e : sv.transforms) device->SetTransform(e.first, &e.second);
        for (const auto& e : sv.lights) device->SetLight(e.first, &e.second);
        for (const auto& e : sv.lightEnables) device->LightEnable(e.first, e.second);
        if (sv.materialSaved) device->SetMaterial(&sv.material);
        if (sv.layoutSaved) {
            // A declaration takes precedence. The vertex format is put back only when no
            // declaration was set.
            if (sv.declaration) {
                device->SetVertexDeclaration(sv.declaration);
                sv.declaration->Release();
            } else {
                device->SetFVF(sv.fvf);
            }
        }
        for (const auto& e : sv.vsConst) device->SetVertexShaderConstantF(e.first, e.second.data(), 1);
        for (const auto& e : sv.psConst) device->SetPixelShaderConstantF(e.first, e.second.data(), 1);
        // Empties the lists and clears `any`, so the references just released cannot be released
        // again.
        sv = Saved{};
    }
};

// ============================================================================================
// Building an effect from its parsed source
// ============================================================================================

std::vector<uint32_t> InitialValue(const Literal& lit, const TypeInfo& ti, uint32_t count) {
    // A temporary parameter supplies the conversion to the stored type. With four components, "2"
    // gives 2, 2, 2, 2 while "1, 2, 3" gives 1, 2, 3, 0; numbers past the count are ignored.
    Param tmp;
    tmp.type = ti;
    tmp.data.assign(count, 0);
    // A single number fills every component, as a scalar initialiser does.
    if (lit.numbers.size() == 1)
        for (uint32_t i = 0; i < count; ++i) tmp.Put(i, lit.numbers[0]);
    else
        for (size_t i = 0; i < lit.numbers.size() && i < count; ++i) tmp.Put(i, lit.numbers[i]);
    return tmp.data;
}

// Components a value may hold: 4 MiB of numbers.
constexpr uint64_t MaxComponents = 1u << 20;

// The members of a struct type and the components of one of its values; false when the value
// would be larger than a value may be.
bool StructShapes(const std::string& name, const EffectSource& src, std::vector<Shape>* members,
                  uint32_t* per) {
    // Kept in 64 bits and checked after each member, so it cannot wrap before the limit is
    // noticed, and every offset fits 32 bits. For { float3 a; float b[2]; float4x4 m; } the
    // offsets are 0, 3 and 5 and the total is 21.
    uint64_t total = 0;
    for (const StructDecl& sd : src.structs) {
        if (sd.name != name) continue;
        for (const StructMember& m : sd.members) {
            Shape sh;
            sh.name = m.name;
            sh.semantic = m.semantic;
            sh.type = m.type;
            sh.elements = m.elements;
            sh.offset = uint32_t(total);
            if (m.type.cls == PcStruct) {
                // A nested struct brings its own members, with offsets counted from its own start.
                if (!StructShapes(m.type.structName, src, &sh.members, &sh.per)) return false;
            } else if (m.type.cls != PcObject) {
                sh.per = m.type.rows * m.type.columns;
            }
            // Object members have no components: they appear among the members but take no room in
            // the value.
            total += uint64_t(sh.per) * std::max(1u, sh.elements);
            if (total > MaxComponents) return false;
            members->push_back(std::move(sh));
        }
        break;
    }
    *per = uint32_t(total);
    return true;
}

// A struct's initial value: the numbers written, member after member (element after element),
// each converted to its member's type; what the numbers do not reach stays 0.
void FillStruct(const std::vector<Shape>& members, uint32_t per, uint32_t elements,
                const std::vector<double>& numbers, uint32_t offset, size_t* next,
                std::vector<uint32_t>* data) {
    // `next` is shared by all levels of the recursion, so the numbers run on through nested
    // structs. For { float2 p; int n[3]; } the list 1, 2, 3, 4 gives p = (1, 2) and n = (3, 4, 0).
    // Unlike InitialValue, a single number sets the first component only.
    for (uint32_t e = 0; e < std::max(1u, elements) && *next < numbers.size(); ++e)
        for (const Shape& m : members) {
            const uint32_t at = offset + e * per + m.offset;
            if (m.type.cls == PcStruct) {
                FillStruct(m.members, m.per, m.elements, numbers, at, next, data);
                continue;
            }
            for (uint32_t k = 0; k < m.per * std::max(1u, m.elements) && *next < numbers.size(); ++k)
                PutNumber(*data, at + k, m.type.type, numbers[(*next)++]);
        }
}

// Adds each annotation to the shared table and its index to the owner's list. Parameters,
// techniques and passes all use it.
bool EffectImpl::MakeAnnotations(const std::vector<AnnotationDecl>& list, std::vector<size_t>* out) {
    for (const AnnotationDecl& a : list) {
        Param p;
        p.name = a.name;
        p.type = a.type;
        p.elements = a.elements;
        p.flags = ParamAnnotation;
        if (p.Numeric()) {
            p.per = a.type.rows * a.type.columns;
            p.data = InitialValue(a.value, a.type, p.Components());
        }
        if (a.value.isString) p.text = a.value.text;
        // Taken before the push, when the table's size is the index the new entry will get.
        out->push_back(annotations.size());
        annotations.push_back(std::move(p));
    }
    return true;
}

// Turns one declaration into an entry of the parameter table with its initial value. The entry is
// added at the very end, so a failure leaves the tables of parameters unchanged.
bool EffectImpl::MakeParam(const ParamDecl& d, const EffectSource& src, std::string* errors) {
    Param p;
    p.name = d.name;
    p.semantic = d.semantic;
    p.type = d.type;
    p.elements = d.elements;
    p.flags = d.flags;
    p.samplerRegister = d.samplerRegister;
    p.samplerStates = d.samplerStates;
    if (p.Numeric()) {
        p.per = d.type.rows * d.type.columns;
        p.data = InitialValue(d.init, d.type, p.Components());
    }
    if (d.type.cls == PcStruct) {
        // A struct's value starts at 0, member after member.
        if (!StructShapes(d.type.structName, src, &p.members, &p.per) ||
            uint64_t(p.per) * std::max(1u, p.elements) > MaxComponents) {
            if (errors) *errors = ErrorLine(d.pos, 3000, "'" + d.name + "' is too large");
            return false;
        }
        p.data.assign(p.Components(), 0);
        size_t next = 0;
        FillStruct(p.members, p.per, p.elements, d.init.numbers, 0, &next, &p.data);
    }
    if (d.init.isString) p.text = d.init.text;
    MakeAnnotations(d.annotations, &p.annotations);
    for (const std::vector<StateAssign>& list : d.samplerStates)
        for (const StateAssign& s : list) {
            // Checked once here, so that binding a sampler later only has to deal with texture and
            // sampler states.
            StateInfo info;
            if (!FindState(s.name, &info) ||
                (info.kind != StateKind::Sampler && info.kind != StateKind::Texture)) {
                if (errors) *errors = ErrorLine(s.pos, 3000, "'" + s.name + "' is not a sampler state");
                return false;
            }
        }
    topLevel.push_back(params.size());
    params.push_back(std::move(p));
    return true;
}

// Two compile statements with the same shader type, target, entry point and arguments get the same
// key and so share one shader. "v:vs_2_0:Main" is the key of an entry without arguments; each
// argument's text is added after a colon.
std::string EffectImpl::KeyOf(const ShaderRef& ref, bool pixel) {
    std::string key = std::string(pixel ? "p:" : "v:") + ref.profile + ":" + ref.entry;
    for (const Expr& a : ref.args) key += ":" + ExprText(a, "");
    return key;
}

// Checks a compile statement and gathers what the compiler needs. `errors` may be null: CompileAll
// passes null and skips a statement that fails, and MakeShader runs the same checks again to
// report the error.
bool EffectImpl::Request(const ShaderRef& ref, bool pixel, SourceFiles& files, const EffectSource& src,
                         CompileRequest* req, std::string* errors) {
    bool isPixel = false;
    if (!ParseProfile(ref.profile, &isPixel, &req->version)) {
        if (errors) *errors = ErrorLine(ref.pos, 3000, "'" + ref.profile + "' is not a compile target");
        return false;
    }
    if (isPixel != pixel) {
        if (errors)
            *errors = ErrorLine(ref.pos, 3000, "'" + ref.profile + "' is a target for the other shader type");
        return false;
    }
    if (std::none_of(src.functions.begin(), src.functions.end(),
                     [&](const FunctionDecl& f) { return f.name == ref.entry; })) {
        if (errors) *errors = ErrorLine(ref.pos, 3501, "'" + ref.entry + "': entrypoint not found");
        return false;
    }
    req->files = &files;
    req->entry = ref.entry;
    req->profile = ref.profile;
    req->pixel = pixel;
    req->pos = ref.pos;
    // The arguments of the compile statement are bound by a generated wrapper around the entry
    // function.
    if (!EntryWrapper(src.functions, ref.entry, ref.args, ref.pos, &req->wrapper, errors)) return false;
    for (const FunctionDecl& f : src.functions) req->functions.push_back(f.name);
    for (const ParamDecl& d : src.params)
        if (d.elements) req->arrayElements[d.name] = d.elements;
    // Register bindings for the request's profile hold before those for every profile.
    for (size_t k = 0; k < src.params.size(); ++k) {
        const ParamDecl& d = src.params[k];
        if (d.type.cls != PcObject || d.type.type < PtSampler || d.type.type > PtSamplerCube) continue;
        // Starts from the register for every profile. A binding for the shader type alone replaces
        // it, and one for the exact version ends the search. With register 2 for any pixel profile
        // and 5 for 0x300, ps_3_0 gets 5 and ps_2_0 gets 2, in whichever order they are written.
        int reg = d.samplerRegister;
        for (const ProfileRegister& r : d.profileSamplers)
            if (r.pixel == pixel && (r.version == 0 || r.version == req->version)) {
                reg = r.number;
                if (r.version) break;
            }
        // The two lists run in parallel, one entry for each sampler parameter.
        req->samplerNames.push_back(d.name);
        req->samplerRegisters.push_back(reg);
        if (d.elements) req->samplerArrays = true;
    }
    return true;
}

void EffectImpl::CompileAll(SourceFiles& files, const EffectSource& src) {
    // `requests` and `keys` are filled side by side: the module at position k belongs to the key
    // at position k.
    std::vector<CompileRequest> requests;
    std::vector<std::string> keys;
    auto add = [&](const ShaderRef& ref, bool pixel) {
        CompileRequest req;
        if (ref.kind != ShaderRef::Compile || !Request(ref, pixel, files, src, &req, nullptr)) return;
        std::string key = KeyOf(ref, pixel);
        // A statement used by several passes is compiled once.
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
        keys.push_back(std::move(key));
        requests.push_back(std::move(req));
    };
    for (const ParamDecl& d : src.params)
        if (d.type.cls == PcObject && (d.type.type == PtVertexShader || d.type.type == PtPixelShader))
            for (const ShaderRef& ref : d.shaders) add(ref, d.type.type == PtPixelShader);
    for (const TechniqueDecl& t : src.techniques)
        for (const PassDecl& p : t.passes)
            for (const StateAssign& st : p.states) {
                std::string low = st.name;
                for (char& c : low) c = char(std::tolower(uint8_t(c)));
                // Only the states that set shaders matter here, recognised by name because states
                // are not resolved yet at this point.
                if (low == "vertexshader" || low == "pixelshader") add(st.shader, low == "pixelshader");
            }
    std::vector<SpirvModule> modules = HlslToSpirv(requests);
    for (size_t k = 0; k < keys.size(); ++k) compiled.emplace(keys[k], std::move(modules[k]));
}

// Returns an index into `shaders`, -1 for a null shader (the fixed function) or -2 after an error.
// Callers test for -2 first, since -1 is a valid result.
int EffectImpl::MakeShader(const ShaderRef& ref, bool pixel, SourceFiles& files, const EffectSource& src,
                           std::string* errors) {
    if (ref.kind == ShaderRef::Variable) {
        int p = FindParam(ref.variable);
        if (p < 0 || params[size_t(p)].type.cls != PcObject ||
            params[size_t(p)].type.type != (pixel ? PtPixelShader : PtVertexShader)) {
            if (errors) *errors = ErrorLine(ref.pos, 3004, "'" + ref.variable + "' is not a shader variable");
            return -2;
        }
        const std::vector<int>& list = params[size_t(p)].shaderList;
        // A variable used without an index has to hold exactly one shader. Passes that index an
        // array are handled in Build and do not come here.
        if (ref.indexed || list.size() != 1 || params[size_t(p)].elements) {
            if (errors)
                *errors = ErrorLine(ref.pos, 3000, "'" + ref.variable + "' is a shader array: index it");
            return -2;
        }
        return list[0];
    }
    // The state names no shader, so there is nothing to create.
    if (ref.kind == ShaderRef::Null || ref.kind == ShaderRef::None) return -1;
    Shader s;
    s.pixel = pixel;
    if (ref.kind == ShaderRef::Compile) {
        CompileRequest req;
        if (!Request(ref, pixel, files, src, &req, errors)) return -2;
        s.version = req.version;
        s.key = KeyOf(ref, pixel);
        // An equal statement seen before gives the existing shader, with the block and the device
        // object it already has.
        for (size_t i = 0; i < shaders.size(); ++i)
            if (shaders[i].key == s.key) return int(i);
        // Uses the module CompileAll made when there is one, and compiles the statement by itself
        // otherwise.
        auto pre = compiled.find(s.key);
        if (!(pre != compiled.end() ? SpirvToStage(req, pre->second, &s.stage, errors)
                                    : CompileHlsl(req, &s.stage, errors)))
            return -2;
        s.glsl = true;
        s.block.assign(s.stage.uniformBytes, 0);
        for (const BlockMember& m : s.stage.members) {
            int p = FindParam(m.name);
            // Block members without a matching number or struct parameter get no binding; their
            // bytes stay 0 as set above.
            if (p >= 0 && (params[size_t(p)].Numeric() || params[size_t(p)].type.cls == PcStruct))
                s.bindings.push_back({p, &m});
        }
        for (const SamplerUse& u : s.stage.samplers) {
            int p = FindParam(u.name);
            if (p >= 0) s.samplers.push_back({p, u.element, u.unit});
        }
        s.samplerCount = uint32_t(s.stage.samplers.size());
        s.inputs = s.stage.inputs;
        // The device's shader, with the interface the adaptor found.
        gfx::GlslShaderDesc desc{};
        desc.source = s.stage.glsl.c_str();
        std::vector<gfx::GlslAttribute> attrs = s.stage.attributes;
        // The names are pointers into `stage`, which outlives the create call below; `attrs` is a
        // copy made only to carry them.
        for (size_t k = 0; k < attrs.size(); ++k) attrs[k].name = s.stage.attributeNames[k].c_str();
        desc.attributes = attrs.data();
        desc.attributeCount = uint32_t(attrs.size());
        desc.varyings = s.stage.varyings.data();
        desc.varyingCount = uint32_t(s.stage.varyings.size());
        desc.uniformBytes = s.stage.uniformBytes;
        // The major version, held within 1 to 3: 0x300 gives 3.
        desc.shaderModel = std::clamp<uint32_t>(s.version >> 8, 1, 3);
        desc.writesDepth = s.stage.writesDepth;
        const auto start = std::chrono::steady_clock::now();
        gfx::Result r = pixel ? device->CreatePixelShaderGlsl(&desc, &s.ps)
                              : device->CreateVertexShaderGlsl(&desc, &s.vs);
        // Adds the time spent in the device's create call to the running total, apart from the
        // compiler's own time.
        CompilerTime().deviceNs += uint64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                .count());
        if (gfx::Failed(r)) {
            // KORVO_EFFECT_DEBUG=1 shows what the device was given.
            if (const char* dbg = std::getenv("KORVO_EFFECT_DEBUG"); dbg && *dbg == '1')
                std::fprintf(stderr, "effect: GLSL of '%s' refused:\n%s\n", ref.entry.c_str(),
                             s.stage.glsl.c_str());
            if (errors)
                *errors = ErrorLine(ref.pos, 3000,
                                    "the device refuses the shader compiled from '" + ref.entry + "'");
            return -2;
        }
    } else {  // asm
        // The assembler's line numbers are those of the block's lines in its file.
        shader::AssembleOptions o;
        o.name = ref.pos.file;
        // Keeps the first line at 1 or more when the position has no line.
        o.firstLine = std::max(ref.pos.line, 1u);
        shader::AssembleResult a = shader::Assemble(ref.asmText, o);
        if (!a.ok) {
            if (errors) {
                // Passes on the first error line only and makes sure it ends with a newline.
                size_t e = a.errors.find('\n');
                *errors = e == std::string::npos ? a.errors + "\n" : a.errors.substr(0, e + 1);
            }
            return -2;
        }
        shader::ParsedShader parsed;
        shader::ParseError pe;
        // The assembled tokens are parsed to learn the version and the inputs, and to check that
        // they are of the shader type the state wants.
        if (!shader::Parse(a.tokens.data(), a.tokens.size(), pixel ? 1 : 0, &parsed, &pe)) {
            if (errors)
                *errors = ErrorLine(ref.pos, 3000,
                                    pixel ? "a vertex shader given as a pixel shader"
                                          : "a pixel shader given as a vertex shader");
            return -2;
        }
        s.version = parsed.version.Packed();
        if (parsed.version.major == 2 && parsed.version.minor == 1) s.version = 0x201;
        // The inputs come from the declarations of the input registers. A pixel shader's list
        // stays empty.
        for (const shader::Declaration& d : parsed.declarations)
            if (!pixel && d.type == shader::RegInput) s.inputs.push_back({d.usage, d.usageIndex});
        gfx::Result r = pixel ? device->CreatePixelShader(a.tokens.data(), &s.ps)
                              : device->CreateVertexShader(a.tokens.data(), &s.vs);
        if (gfx::Failed(r)) {
            if (errors) *errors = ErrorLine(ref.pos, 3000, "the device refuses the assembled shader");
            return -2;
        }
    }
    shaders.push_back(std::move(s));
    return int(shaders.size() - 1);
}

// Produces exactly one entry for each state, in the same order. Build depends on this when it
// pairs entry k with the source's state k.
bool EffectImpl::ResolveStates(const std::vector<StateAssign>& list, bool inSampler,
                               std::vector<ResolvedState>* out, std::string* errors) {
    for (const StateAssign& s : list) {
        ResolvedState r;
        if (!FindState(s.name, &r.info)) {
            if (errors) *errors = ErrorLine(s.pos, 3000, "'" + s.name + "' is not a state");
            return false;
        }
        if (r.info.indexed && s.index < 0 && !inSampler) {
            // Texture stage and sampler states without an index apply to stage 0.
            r.index = 0;
        } else {
            r.index = std::max(0, s.index);
        }
        r.value = s.value;
        r.pos = s.pos;
        // Names in values must be value names of the state, parameters or static globals, and the
        // functions they call ones that state values can run.
        if (r.info.kind != StateKind::VertexShader && r.info.kind != StateKind::PixelShader &&
            !CheckStateValue(s.value, Names(*this, &r.info), functions, s.pos, errors))
            return false;
        out->push_back(std::move(r));
    }
    return true;
}

// Fills the tables in an order that matters: parameters first, because shaders and states look
// them up by name; then shader variables, because passes may use them; then techniques. On false
// the effect is incomplete and CreateEffect releases it, which also frees the device shaders made
// so far.
bool EffectImpl::Build(SourceFiles& files, EffectSource& src, std::string* errors) {
    functionCount = uint32_t(src.functions.size());
    functions = src.functions;
    statics = src.statics;
    for (const ParamDecl& d : src.params) {
        for (size_t i : topLevel)
            if (params[i].name == d.name) {
                if (errors) *errors = ErrorLine(d.pos, 3003, "redefinition of '" + d.name + "'");
                return false;
            }
        if (!MakeParam(d, src, errors)) return false;
    }
    // Run before any MakeShader call so that the modules are ready. Errors are not reported here;
    // MakeShader meets the same statement again and reports them.
    CompileAll(files, src);
    // Shader variables, then the passes.
    for (size_t k = 0; k < src.params.size(); ++k) {
        const ParamDecl& d = src.params[k];
        if (d.type.cls != PcObject || (d.type.type != PtVertexShader && d.type.type != PtPixelShader))
            continue;
        std::vector<int> list;
        for (const ShaderRef& ref : d.shaders) {
            int s = MakeShader(ref, d.type.type == PtPixelShader, files, src, errors);
            if (s == -2) return false;
            list.push_back(s);
        }
        // Stored only after all elements succeeded, one entry for each element, with -1 for a null
        // one.
        params[size_t(FindParam(d.name))].shaderList = std::move(list);
    }
    for (const TechniqueDecl& td : src.techniques) {
        Technique t;
        t.name = td.name;
        MakeAnnotations(td.annotations, &t.annotations);
        for (const PassDecl& pd : td.passes) {
            Pass p;
            p.name = pd.name;
            MakeAnnotations(pd.annotations, &p.annotations);
            if (!ResolveStates(pd.states, false, &p.states, errors)) return false;
            for (size_t k = 0; k < pd.states.size(); ++k) {
                // ResolveStates left the shader states without a shader, and it is filled in here
                // from the same position in the source.
                ResolvedState& st = p.states[k];
                if (st.info.kind != StateKind::VertexShader && st.info.kind != StateKind::PixelShader)
                    continue;
                bool pixel = st.info.kind == StateKind::PixelShader;
                const ShaderRef& ref = pd.states[k].shader;
                (pixel ? p.psState : p.vsState) = int(k);
                // The array's elements were already made as a shader variable, so the state keeps
                // just the array and the index expression.
                if (ref.kind == ShaderRef::Variable && ref.indexed) {
                    // An element of a shader array, picked when the pass is applied.
                    int a = FindParam(ref.variable);
                    if (a < 0 || params[size_t(a)].type.cls != PcObject ||
                        params[size_t(a)].type.type != (pixel ? PtPixelShader : PtVertexShader) ||
                        !params[size_t(a)].elements) {
                        if (errors)
                            *errors =
                                ErrorLine(ref.pos, 3004, "'" + ref.variable + "' is not a shader array");
                        return false;
                    }
                    st.shaderArray = a;
                    st.shaderIndex = ref.index;
                    continue;
                }
                int s = MakeShader(ref, pixel, files, src, errors);
                if (s == -2) return false;
                st.shader = s;
            }
            // The pass is stored in the shared table, and the technique keeps its index.
            t.passes.push_back(passes.size());
            passes.push_back(std::move(p));
        }
        techniques.push_back(std::move(t));
    }
    // Member pointers of the bindings refer to each shader's stage, which has its final place now.
    for (Shader& s : shaders) {
        for (auto& b : s.bindings)
            for (const BlockMember& m : s.stage.members)
                if (m.name == params[size_t(b.first)].name) b.second = &m;
    }
    // The modules are needed only while shaders are being made.
    compiled.clear();
    current = techniques.empty() ? -1 : 0;
    return true;
}

// Reads includes beside the file that names them, through the path resolver.
class FolderIncludes : public IncludeSource {
  public:
    explicit FolderIncludes(std::string folder) : folder(std::move(folder)) {}
    // With the folder "fx/", an include of "noise.fxh" named by "lib\water.fxh" is looked for at
    // "fx/lib/noise.fxh": backslashes count as slashes, and the including file's folder is added
    // when it has one. A name that starts with a slash is resolved by itself.
    bool Read(const std::string& name, const std::string& from, std::string* text) override {
        std::string base = folder;
        std::string f = from;
        for (char& c : f)
            if (c == '\\') c = '/';
        size_t cut = f.find_last_of('/');
        if (!from.empty() && cut != std::string::npos) base += f.substr(0, cut + 1);
        std::string n = name;
        for (char& c : n)
            if (c == '\\') c = '/';
        std::string path = (!n.empty() && n[0] == '/') ? os::ResolvePath(name) : os::ResolvePath(base + n);
        auto data = os::ReadWholeFile(path);
        if (!data) return false;
        text->assign(data->begin(), data->end());
        return true;
    }

  private:
    std::string folder;
};

}  // namespace

// Parses the text and builds an effect from it. The source files and the include reader are used
// during this call only; the effect keeps copies of what it needs later. On success `errors`
// receives the preprocessor's warnings, so a non-empty string does not mean failure.
Result CreateEffect(Device* device, std::string_view text, const std::string& name, IncludeSource* includes,
                    Effect** effect, std::string* errors) {
    if (errors) errors->clear();
    if (!effect) return gfx::ErrInvalidCall;
    *effect = nullptr;
    if (!device) return gfx::ErrInvalidCall;
    // Texts above 16 MiB are refused before they are copied or parsed.
    if (text.size() > (16u << 20)) {
        SrcPos p;
        p.file = name;
        if (errors) *errors = ErrorLine(p, 3000, "the effect is too large");
        return gfx::ErrInvalidCall;
    }
    SourceFiles files;
    files.mainName = name.empty() ? std::string("effect") : name;
    files.texts[files.mainName] = std::string(text);
    files.includes = includes;
    EffectSource src;
    std::string err;
    if (!ParseEffect(files, &src, &err)) {
        if (errors) *errors = err;
        return gfx::ErrInvalidCall;
    }
    auto* impl = new EffectImpl(device);
    if (!impl->Build(files, src, &err)) {
        // Drops the only reference, so the destructor cleans up whatever Build had made.
        impl->Release();
        if (errors) *errors = err;
        return gfx::ErrInvalidCall;
    }
    if (errors) *errors = files.preprocessed.warnings;
    *effect = impl;
    return gfx::Ok;
}

// Reads the file and hands its text to CreateEffect, with includes looked up from the file's own
// folder. Messages use the path as the caller wrote it, not the resolved one.
Result CreateEffectFromFile(Device* device, const std::string& path, Effect** effect, std::string* errors) {
    if (errors) errors->clear();
    if (!effect) return gfx::ErrInvalidCall;
    *effect = nullptr;
    std::string resolved = os::ResolvePath(path);
    // An empty result from the path resolver counts as a file that cannot be opened.
    auto data = resolved.empty() ? std::nullopt : os::ReadWholeFile(resolved);
    if (!data) {
        SrcPos p;
        p.file = path;
        if (errors) *errors = ErrorLine(p, 1507, "cannot open the file");
        return gfx::ErrNotFound;
    }
    // Keeps the trailing slash, since FolderIncludes joins folder and name without adding one. The
    // reader lives on the stack, which is enough because CreateEffect does not keep it.
    size_t cut = resolved.find_last_of('/');
    FolderIncludes includes(cut == std::string::npos ? std::string() : resolved.substr(0, cut + 1));
    return CreateEffect(device, std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
                        path, &includes, effect, errors);
}

}  // namespace korvo::effect
