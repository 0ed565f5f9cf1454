// Programmable shaders on the device: shader objects (token streams checked by the shader
// service's validator, or GLSL with its interface), shader constants by register with a serial
// per register, the program cache keyed by the two shaders and the fixed-function parts that
// still apply, the GLSL of mixed programs, constant uploads of only what changed, and the
// binding of layout elements to shader inputs by usage and usage index.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/gfx/device_impl.h"

namespace korvo::gfx::detail {

namespace sh = korvo::shader;

// ============================================================================================
// Shader objects
// ============================================================================================

static uint64_t NextShaderSerial() {
    // Counting starts from 1, because the increment comes before the return. Zero therefore never
    // names a shader, and ComputeShaderProgramKey uses it for a half that has no shader bound.
    // Serials are not reused, so a program key cannot match a newer shader that happens to sit at
    // the address of a destroyed one.
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}

template <class Base>
ShaderImpl<Base>::ShaderImpl(DeviceImpl* d, sh::ParsedShader p)
    : hold(d), device(d), serial(NextShaderSerial()), parsed(std::move(p)) {
    // Only vertex shaders get an input list; for a pixel shader it stays empty. The register
    // number doubles as the attribute location, so an input declared as register 3 with usage
    // NORMAL makes InputLayout place the normal element at location 3.
    if (!parsed.IsPixel())
        for (const sh::Declaration& decl : parsed.declarations)
            if (decl.type == sh::RegInput)
                inputs.push_back(ShaderInput{uint8_t(decl.number), decl.usage, decl.usageIndex});
}

// The input list is still empty after this constructor. CreateGlslShader fills it from the
// attribute descriptions right after construction, before the caller sees the object.
template <class Base>
ShaderImpl<Base>::ShaderImpl(DeviceImpl* d, GlslShader g)
    : hold(d), device(d), serial(NextShaderSerial()), isGlsl(true), glsl(std::move(g)) {}

// Order matters here: ShaderDestroyed drops the linked programs and the bound layout that depend
// on this shader while its members still exist. It activates the context only when it finds such a
// program, so deleting the uniform buffer needs an Activate of its own.
template <class Base>
ShaderImpl<Base>::~ShaderImpl() {
    device->ShaderDestroyed(serial);
    if (glsl.ubo) {
        device->Activate();
        glDeleteBuffers(1, &glsl.ubo);
    }
}

template <class Base>
Result ShaderImpl<Base>::GetDevice(Device** d) {
    return ShareDevice(device, d);
}

// Works in two calls: with null data only the byte size is reported, and with a buffer *size must
// hold its capacity. A stream of 10 tokens reports 40 bytes; a capacity of 36 fails, copies
// nothing and leaves *size as it was. GLSL shaders have no token stream and are refused.
template <class Base>
Result ShaderImpl<Base>::GetFunction(void* data, uint32_t* size) {
    if (!size || isGlsl) return ErrInvalidCall;
    uint32_t bytes = uint32_t(parsed.tokens.size() * 4);
    if (data) {
        if (*size < bytes) return ErrInvalidCall;
        std::memcpy(data, parsed.tokens.data(), bytes);
    }
    *size = bytes;
    return Ok;
}

template <class Base>
Result ShaderImpl<Base>::SetUniforms(uint32_t offset, const void* data, uint32_t size) {
    // The sum is taken in 64 bits so that a large offset cannot wrap around and pass the range
    // check. An offset of 0xFFFFFFF0 with size 32 gives 0x100000010, not 16.
    if (!isGlsl || !data || uint64_t(offset) + size > glsl.uniforms.size()) return ErrInvalidCall;
    // Setting identical bytes neither flushes merged draws nor raises the version, so repeating
    // the same values for each draw costs only this comparison. A size of zero also ends here.
    if (std::memcmp(glsl.uniforms.data() + offset, data, size) == 0) return Ok;
    device->Flush();  // merged draws still to be sent read the values they were drawn with
    std::memcpy(glsl.uniforms.data() + offset, data, size);
    // UploadShaderConstants compares this version with the uploaded one. A write to the bytes that
    // skipped the increment would never reach the uniform buffer.
    ++glsl.uniformVersion;
    return Ok;
}

// The member definitions live in this source file, so both variants are instantiated explicitly to
// let other translation units link against them.
template class ShaderImpl<VertexShader>;
template class ShaderImpl<PixelShader>;

// The cast relies on the interface pointer really being a VertexShaderImpl, the type both vertex
// shader creation paths here produce. A null pointer stays null.
Bindable* AsBindable(VertexShader* s) { return static_cast<VertexShaderImpl*>(s); }
Bindable* AsBindable(PixelShader* s) { return static_cast<PixelShaderImpl*>(s); }

// Shared body of the two token-stream creators. The output pointer is cleared before the other
// checks, so after a failure the caller holds null and not a stale pointer. The expected version
// word decides which kind the parser accepts: 1 is passed for pixel shaders and 0 for vertex
// shaders.
template <class Impl, class Iface>
static Result CreateShader(DeviceImpl* d, const uint32_t* function, uint32_t versionHigh, Iface** out) {
    if (!out) return ErrInvalidCall;
    *out = nullptr;
    if (!function) return ErrInvalidCall;
    // The call gives no length: the validator reads instruction by instruction up to the end
    // token (so a parameter or literal equal to it ends nothing), within a bound.
    constexpr size_t MaxTokens = 1u << 20;
    sh::ParsedShader parsed;
    sh::ParseError e;
    if (!sh::Parse(function, MaxTokens, versionHigh == sh::PixelVersionHigh ? 1 : 0, &parsed, &e)) {
#if defined(KORVO_DEBUG)
        std::fprintf(stderr, "gfx: shader refused at token %u: %s\n", e.tokenOffset, e.message.c_str());
#endif
        return ErrInvalidCall;
    }
    *out = new Impl(d, std::move(parsed));
    return Ok;
}

Result DeviceImpl::CreateVertexShader(const uint32_t* function, VertexShader** shader) {
    return CreateShader<VertexShaderImpl>(this, function, sh::VertexVersionHigh, shader);
}

Result DeviceImpl::CreatePixelShader(const uint32_t* function, PixelShader** shader) {
    return CreateShader<PixelShaderImpl>(this, function, sh::PixelVersionHigh, shader);
}

Result DeviceImpl::SetVertexShader(VertexShader* shader) {
    // While a state block is being recorded, the shader goes into the recorder along with its mask
    // bit, and the device's current state stays untouched. Nothing is flushed or marked dirty,
    // since drawing is not affected.
    if (recorder) {
        recorder->values.vertexShader.Reset(shader);
        recorder->mask.vertexShader = true;
        return Ok;
    }
    if (st.vertexShader.get() == shader) return Ok;
    // Merged draws must go out while the old shader is still bound, so the flush comes before the
    // Reset. The layout is marked dirty as well as the key, because InputLayout matches elements
    // to the inputs of the bound vertex shader.
    Flush();
    st.vertexShader.Reset(shader);
    dirty |= DirtyKey | DirtyLayout;
    return Ok;
}

Result DeviceImpl::SetPixelShader(PixelShader* shader) {
    if (recorder) {
        recorder->values.pixelShader.Reset(shader);
        recorder->mask.pixelShader = true;
        return Ok;
    }
    if (st.pixelShader.get() == shader) return Ok;
    // The flush comes before the change, so that draws already merged are sent with the pixel
    // shader they were issued with.
    Flush();
    st.pixelShader.Reset(shader);
    dirty |= DirtyKey;
    return Ok;
}

// Hands out a new reference, which the caller has to release. With no shader bound the call still
// succeeds and returns null. It reads the current state even while a state block is being
// recorded.
Result DeviceImpl::GetVertexShader(VertexShader** shader) {
    if (!shader) return ErrInvalidCall;
    *shader = st.vertexShader.get();
    if (*shader) (*shader)->AddRef();
    return Ok;
}

Result DeviceImpl::GetPixelShader(PixelShader** shader) {
    if (!shader) return ErrInvalidCall;
    *shader = st.pixelShader.get();
    if (*shader) (*shader)->AddRef();
    return Ok;
}

// ============================================================================================
// Constants by register
// ============================================================================================

template <size_t N>
Result DeviceImpl::StoreConstants(uint8_t* table, uint8_t* recorded, std::bitset<N>* recordedMask,
                                  uint64_t* serials, uint64_t* version, size_t bytes, uint32_t start,
                                  const void* data, uint32_t count) {
    // Adding in 64 bits keeps the range check valid for extreme arguments: start 0xFFFFFFFF with
    // count 2 gives 0x100000001 and is refused, where a 32-bit sum would wrap to 1. The whole
    // range must fit; nothing is stored partially.
    if (!data || uint64_t(start) + count > N) return ErrInvalidCall;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    // Recording marks each register given, even one whose value equals the current one, because a
    // state block must carry what was set and not what differed. The device table, the serials and
    // the pending draws are left alone.
    if (recorder) {
        std::memcpy(recorded + start * bytes, src, count * bytes);
        for (uint32_t i = 0; i < count; ++i) recordedMask->set(start + i);
        return Ok;
    }
    // The whole range is compared before anything else, so a redundant call does not break up
    // merged draws. The comparison is by bytes: 0.0 and -0.0 count as different, while a NaN with
    // the same bits counts as equal. A count of zero ends here too.
    if (std::memcmp(table + start * bytes, src, count * bytes) == 0) return Ok;
    Flush();
    // Only the registers that changed are sent again.
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* dst = table + (start + i) * bytes;
        // Each changed register gets its own new serial, and the table's version ends up equal to
        // the last one. With the counter at 40, setting registers 4 to 7 where only 5 and 7 differ
        // gives serials 41 and 42 and version 42. UploadArray relies on the version never being
        // lower than a serial in its table.
        if (std::memcmp(dst, src + i * bytes, bytes) == 0) continue;
        std::memcpy(dst, src + i * bytes, bytes);
        serials[start + i] = ++constantSerial;
        *version = constantSerial;
    }
    return Ok;
}

// The register count N cannot be deduced from the arguments, so each getter names it; it must be
// the size of the table passed in. The range check is the 64-bit one of StoreConstants, and a
// range that runs past the end copies nothing.
template <size_t N>
static Result ReadConstants(const uint8_t* table, size_t bytes, uint32_t start, void* data, uint32_t count) {
    if (!data || uint64_t(start) + count > N) return ErrInvalidCall;
    std::memcpy(data, table + start * bytes, count * bytes);
    return Ok;
}

// Gives each register a new serial without touching its value. Whatever version a linked program
// last received is then older than all of them, so its next UploadArray sends the full range it
// uses. This suits changes to the tables that did not pass through StoreConstants.
void DeviceImpl::ConstantsReset() {
    auto all = [&](uint64_t* serials, size_t n, uint64_t* version) {
        for (size_t i = 0; i < n; ++i) serials[i] = ++constantSerial;
        *version = constantSerial;
    };
    all(vsFSerial, VertexConstantsF, &vsFVersion);
    all(vsISerial, ConstantsI, &vsIVersion);
    all(vsBSerial, ConstantsB, &vsBVersion);
    all(psFSerial, PixelConstantsF, &psFVersion);
    all(psISerial, ConstantsI, &psIVersion);
    all(psBSerial, ConstantsB, &psBVersion);
}

// The setters differ only in table, serials and register width: 16 bytes for float and integer
// registers, 4 for booleans. The recorder pointers are null outside recording, and StoreConstants
// uses them only after testing the recorder itself. The register limit N is deduced from the type
// of the mask, so the table and the mask must belong together.
Result DeviceImpl::SetVertexShaderConstantF(uint32_t s, const float* d, uint32_t n) {
    return StoreConstants(reinterpret_cast<uint8_t*>(st.constants.vsF),
                          recorder ? reinterpret_cast<uint8_t*>(recorder->values.constants.vsF) : nullptr,
                          recorder ? &recorder->mask.vsF : nullptr, vsFSerial, &vsFVersion, 16, s, d, n);
}
Result DeviceImpl::SetVertexShaderConstantI(uint32_t s, const int32_t* d, uint32_t n) {
    return StoreConstants(reinterpret_cast<uint8_t*>(st.constants.vsI),
                          recorder ? reinterpret_cast<uint8_t*>(recorder->values.constants.vsI) : nullptr,
                          recorder ? &recorder->mask.vsI : nullptr, vsISerial, &vsIVersion, 16, s, d, n);
}
// A boolean register is a single 32-bit integer, hence the width of 4. Values are stored as given,
// so changing a register from 1 to 2 counts as a change and is uploaded.
Result DeviceImpl::SetVertexShaderConstantB(uint32_t s, const int32_t* d, uint32_t n) {
    return StoreConstants(reinterpret_cast<uint8_t*>(st.constants.vsB),
                          recorder ? reinterpret_cast<uint8_t*>(recorder->values.constants.vsB) : nullptr,
                          recorder ? &recorder->mask.vsB : nullptr, vsBSerial, &vsBVersion, 4, s, d, n);
}
Result DeviceImpl::SetPixelShaderConstantF(uint32_t s, const float* d, uint32_t n) {
    return StoreConstants(reinterpret_cast<uint8_t*>(st.constants.psF),
                          recorder ? reinterpret_cast<uint8_t*>(recorder->values.constants.psF) : nullptr,
                          recorder ? &recorder->mask.psF : nullptr, psFSerial, &psFVersion, 16, s, d, n);
}
Result DeviceImpl::SetPixelShaderConstantI(uint32_t s, const int32_t* d, uint32_t n) {
    return StoreConstants(reinterpret_cast<uint8_t*>(st.constants.psI),
                          recorder ? reinterpret_cast<uint8_t*>(recorder->values.constants.psI) : nullptr,
                          recorder ? &recorder->mask.psI : nullptr, psISerial, &psIVersion, 16, s, d, n);
}
Result DeviceImpl::SetPixelShaderConstantB(uint32_t s, const int32_t* d, uint32_t n) {
    return StoreConstants(reinterpret_cast<uint8_t*>(st.constants.psB),
                          recorder ? reinterpret_cast<uint8_t*>(recorder->values.constants.psB) : nullptr,
                          recorder ? &recorder->mask.psB : nullptr, psBSerial, &psBVersion, 4, s, d, n);
}
// The getters read the device's current tables even while a state block is being recorded, so
// values set during recording do not show up here.
Result DeviceImpl::GetVertexShaderConstantF(uint32_t s, float* d, uint32_t n) {
    return ReadConstants<VertexConstantsF>(reinterpret_cast<const uint8_t*>(st.constants.vsF), 16, s, d, n);
}
Result DeviceImpl::GetVertexShaderConstantI(uint32_t s, int32_t* d, uint32_t n) {
    return ReadConstants<ConstantsI>(reinterpret_cast<const uint8_t*>(st.constants.vsI), 16, s, d, n);
}
Result DeviceImpl::GetVertexShaderConstantB(uint32_t s, int32_t* d, uint32_t n) {
    return ReadConstants<ConstantsB>(reinterpret_cast<const uint8_t*>(st.constants.vsB), 4, s, d, n);
}
Result DeviceImpl::GetPixelShaderConstantF(uint32_t s, float* d, uint32_t n) {
    return ReadConstants<PixelConstantsF>(reinterpret_cast<const uint8_t*>(st.constants.psF), 16, s, d, n);
}
Result DeviceImpl::GetPixelShaderConstantI(uint32_t s, int32_t* d, uint32_t n) {
    return ReadConstants<ConstantsI>(reinterpret_cast<const uint8_t*>(st.constants.psI), 16, s, d, n);
}
Result DeviceImpl::GetPixelShaderConstantB(uint32_t s, int32_t* d, uint32_t n) {
    return ReadConstants<ConstantsB>(reinterpret_cast<const uint8_t*>(st.constants.psB), 4, s, d, n);
}

// ============================================================================================
// GLSL shaders
// ============================================================================================

static bool IsIdentifier(const char* s) {
    // The name ends up in generated GLSL, so only plain identifiers pass. The casts to uint8_t
    // matter because the character functions are undefined for negative char values.
    if (!s || !(std::isalpha(uint8_t(*s)) || *s == '_')) return false;
    // GLSL reserves the "gl_" prefix, and the generated interface uses "kv" for its own names,
    // such as kvPosition and kvMain. An attribute with such a prefix could collide with them.
    if (std::strncmp(s, "gl_", 3) == 0 || std::strncmp(s, "kv", 2) == 0) return false;
    size_t n = 0;
    // The scan gives up at the 66th character, so names of up to 65 characters pass and a much
    // longer string is not read to its end.
    for (; s[n]; ++n)
        if (!(std::isalnum(uint8_t(s[n])) || s[n] == '_') || n > 64) return false;
    return true;
}

static bool Contains(const std::vector<sh::Varying>& list, const sh::Varying& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// Only colours can become flat. Both halves of a program have to be built with the same flatColors
// value so that their declarations agree; BuildShaderProgram takes it once from the key and hands
// it to both.
static std::string VaryingDecl(const sh::Varying& v, bool flatColors, const char* direction) {
    std::string q = (flatColors && v.usage == sh::UsageColor) ? "flat " : "";
    return q + direction + " vec4 " + sh::VaryingName(v) + ";\n";
}

static std::string DefaultVarying(const sh::Varying& v) {
    return "    " + sh::VaryingName(v) + " = " + sh::UnwrittenVarying(v) + ";\n";
}

// The vertex half from a GLSL shader: its source inside the device's interface.
static std::string GlslVertexSource(const GlslShader& g, bool flatColors, uint32_t clip,
                                    const std::vector<sh::Varying>& required, bool fixedPixelHalf,
                                    bool pointList) {
    std::string s = "#version 330 core\n";
    s += "uniform vec2 uPixelAdjust;\nuniform float uPointSize;\nuniform vec2 uPointRange;\n";
    if (clip) s += "uniform vec4 uClipPlanesShader[6];\nout float gl_ClipDistance[6];\n";
    // A varying that the pixel half reads but this shader does not declare is added as an output.
    // It then keeps the default written at the top of main, so the pixel half never reads an input
    // without a matching output.
    std::vector<sh::Varying> outs = g.varyings;
    for (const sh::Varying& r : required)
        if (!Contains(outs, r)) outs.push_back(r);
    for (const sh::Varying& v : outs) s += VaryingDecl(v, flatColors, "out");
    // The shader's own main is renamed so that the generated main can run code before and after
    // it. Each half maps KvUniforms to a block name of its own, since blocks of the same name in
    // two linked stages would have to match. Restarting the line count makes compile messages
    // refer to lines of the supplied source.
    s += "vec4 kvPosition = vec4(0.0, 0.0, 0.0, 1.0);\nfloat kvPointSize = 1.0;\n";
    s += "#define KvUniforms KvVertexUniforms\n#define main kvMain\n#line 1\n";
    s += g.source;
    s += "\n#undef main\nvoid main() {\n";
    // Defaults are written before kvMain runs, so whatever the shader assigns wins and an output
    // it skips on some path still has a defined value. The point size follows the same pattern,
    // starting from the uPointSize uniform.
    for (const sh::Varying& v : outs) s += DefaultVarying(v);
    s += "    kvPointSize = uPointSize;\n    kvMain();\n    vec4 kvClip = kvPosition;\n";
    // Converts a clip position with depth from 0 to w into OpenGL's range of -w to w: with w = 1,
    // z = 0 becomes -1 and z = 1 becomes 1. Y is negated. The pixel adjustment is multiplied by w
    // so that it is a constant shift after the perspective divide.
    s +=
        "    gl_Position = vec4(kvClip.x + kvClip.w * uPixelAdjust.x, -kvClip.y + kvClip.w * uPixelAdjust.y, "
        "2.0 * kvClip.z - kvClip.w, kvClip.w);\n";
    // Distances are computed from kvClip, the position before the flip and the depth conversion.
    // Only the planes in the mask are written; ApplyShaderProgram hands the same mask to
    // SetClipMask, so a distance left unwritten belongs to a plane that is not enabled.
    for (int i = 0; i < 6; ++i)
        if (clip & (1u << i))
            s += "    gl_ClipDistance[" + std::to_string(i) + "] = dot(kvClip, uClipPlanesShader[" +
                 std::to_string(i) + "]);\n";
    s += "    gl_PointSize = clamp(kvPointSize, uPointRange.x, uPointRange.y);\n";
    s += sh::PointListCull(pointList, "kvPointSize");
    // A fixed pixel half samples the coordinates as they come: NaN and huge values are taken out
    // (llvmpipe reads stray memory for them).
    if (fixedPixelHalf)
        for (const sh::Varying& v : outs)
            if (v.usage == sh::UsageTexCoord) {
                // With a boolean selector, mix picks one of the two values per component and does
                // not blend. A coordinate of (NaN, 2, 1e9, 1) therefore becomes (0, 2, 65536, 1).
                std::string n = sh::VaryingName(v);
                s += "    " + n + " = clamp(mix(" + n + ", vec4(0.0), isnan(" + n +
                     ")), -65536.0, 65536.0);\n";
            }
    s += "}\n";
    return s;
}

// The varyings a GLSL pixel half reads (fog added when the fixed-function fog reads it).
static std::vector<sh::Varying> GlslPixelInputs(const GlslShader& g, bool fog) {
    std::vector<sh::Varying> in = g.varyings;
    sh::Varying f{sh::UsageFog, 0};
    // Adding the fog varying only when it is absent avoids declaring the same input twice for a
    // shader that already lists it.
    if (fog && g.shaderModel < 3 && !Contains(in, f)) in.push_back(f);
    return in;
}

static std::string GlslPixelSource(const GlslShader& g, bool flatColors, const std::string& decls,
                                   const std::string& epilogue) {
    std::string s = "#version 330 core\n";
    // Whether fog is needed is read from the epilogue text itself. BuildShaderProgram makes the
    // same search when it collects the varyings for the vertex half, so the two must stay in step
    // or the halves will disagree about the fog varying.
    bool fog = epilogue.find("vFog") != std::string::npos;
    for (const sh::Varying& v : GlslPixelInputs(g, fog)) s += VaryingDecl(v, flatColors, "in");
    s += "vec4 kvColor = vec4(0.0);\nfloat kvDepth = 0.0;\n";
    s += decls;
    s += "out vec4 oColor;\n";
    s += "#define KvUniforms KvPixelUniforms\n#define main kvMain\n#line 1\n";
    s += g.source;
    // The depth starts as the rasterised one, so a shader that declares depth output but leaves
    // kvDepth alone on some path keeps the normal value.
    s += "\n#undef main\nvoid main() {\n    kvDepth = gl_FragCoord.z;\n    kvMain();\n";
    // Colour outputs below shader model 3 are saturated. The epilogue's fog applies only to them
    // (the program key of a shader model 3 pixel shader has none); its alpha test to every model.
    s += g.shaderModel < 3 ? "    oColor = clamp(kvColor, 0.0, 1.0);\n" : "    oColor = kvColor;\n";
    s += epilogue;
    // The depth output is written only when the shader declares it, because a fragment shader that
    // assigns gl_FragDepth generally costs the GPU its early depth test.
    if (g.writesDepth) s += "    gl_FragDepth = clamp(kvDepth, 0.0, 1.0);\n";
    s += "}\n";
    return s;
}

// Returns a shader object that the caller must delete, or 0 after a compile error. Creation passes
// report as false, because a refusal there is an ordinary result for the caller; linking passes
// true and prints the log with the full source.
static GLuint CompileStage(GLenum type, const std::string& src, bool report) {
    GLuint sh = glCreateShader(type);
    const char* p = src.c_str();
    glShaderSource(sh, 1, &p, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        if (report) {
            char log[4096];
            glGetShaderInfoLog(sh, sizeof(log), nullptr, log);
            std::fprintf(stderr, "gfx: shader program half does not compile: %s\n%s\n", log, src.c_str());
        }
        glDeleteShader(sh);
        return 0;
    }
    return sh;
}

// Checks the description, copies it, compiles it once inside a plain interface and only then
// creates the object. Each failure returns before the object exists, so nothing has to be undone,
// and the output pointer stays null.
template <class Impl, class Iface>
Result DeviceImpl::CreateGlslShader(const GlslShaderDesc* desc, bool pixel, Iface** out) {
    if (!out) return ErrInvalidCall;
    *out = nullptr;
    // Null arrays are accepted when their count is zero. Attributes are refused for pixel shaders,
    // which take their inputs through varyings only.
    if (!desc || !desc->source || desc->attributeCount > 16 || (desc->attributeCount && !desc->attributes) ||
        (pixel && desc->attributeCount) || desc->varyingCount > 24 ||
        (desc->varyingCount && !desc->varyings) || desc->shaderModel < 1 || desc->shaderModel > 3 ||
        desc->uniformBytes > 65536)
        return ErrInvalidCall;
    GlslShader g;
    g.source = desc->source;
    g.shaderModel = desc->shaderModel;
    g.writesDepth = desc->writesDepth != 0;
    std::vector<ShaderInput> inputs;
    for (uint32_t i = 0; i < desc->attributeCount; ++i) {
        const GlslAttribute& a = desc->attributes[i];
        if (!IsIdentifier(a.name) || a.usage > DeclUsageSample || a.usageIndex > 15) return ErrInvalidCall;
        // Two attributes with the same usage and index would both ask for the same vertex element,
        // so the pair has to be unique within a shader.
        for (const ShaderInput& o : inputs)
            if (o.usage == a.usage && o.usageIndex == a.usageIndex) return ErrInvalidCall;
        // The position in the list is the attribute location in both places that need it:
        // LinkShaderProgram binds name i to location i, and InputLayout puts the matching element
        // at the location stored here. The two lists must keep the same order.
        g.attributeNames.push_back(a.name);
        inputs.push_back(ShaderInput{uint8_t(i), a.usage, a.usageIndex});
    }
    for (uint32_t i = 0; i < desc->varyingCount; ++i) {
        sh::Varying v{desc->varyings[i].usage, desc->varyings[i].usageIndex};
        if (v.usage > DeclUsageSample || v.usageIndex > 15) return ErrInvalidCall;
        // Position and point size leave the shader through kvPosition and kvPointSize, so they
        // cannot be varyings as well. A duplicate would declare the same variable twice in the
        // generated source.
        if (v.usage == sh::UsagePosition || v.usage == sh::UsagePSize || Contains(g.varyings, v))
            return ErrInvalidCall;
        g.varyings.push_back(v);
    }
    // The block starts as zeros at its full size. SetUniforms checks its range against this size
    // and never resizes it, so the size given at creation is final.
    g.uniforms.assign(desc->uniformBytes, 0);
    // It must compile in the interface the device gives it.
    Activate();
    // The trial build uses no flat colours, clip planes, extra varyings or pixel epilogue states.
    // Real programs are generated later, when the state of a draw is known, and compile the source
    // again with whatever that state adds.
    std::string src = pixel ? GlslPixelSource(g, false, PixelEpilogueDeclarations(0), PixelEpilogue(0))
                            : GlslVertexSource(g, false, 0, {}, false, false);
    GLuint test = CompileStage(pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, src, false);
    if (!test) return ErrInvalidCall;
    glDeleteShader(test);
    auto* impl = new Impl(this, std::move(g));
    impl->inputs = std::move(inputs);
    // A shader without uniforms keeps buffer name 0, which the block upload and the destructor
    // both take to mean that there is nothing to do.
    if (desc->uniformBytes) glGenBuffers(1, &impl->glsl.ubo);
    *out = impl;
    return Ok;
}

Result DeviceImpl::CreateVertexShaderGlsl(const GlslShaderDesc* desc, VertexShader** shader) {
    return CreateGlslShader<VertexShaderImpl>(desc, false, shader);
}

Result DeviceImpl::CreatePixelShaderGlsl(const GlslShaderDesc* desc, PixelShader** shader) {
    return CreateGlslShader<PixelShaderImpl>(desc, true, shader);
}

// ============================================================================================
// Programs
// ============================================================================================

size_t ShaderProgramKeyHash::operator()(const ShaderProgramKey& k) const {
    // Extends the hash of the fixed-function key with the other parts that ComputeShaderProgramKey
    // fills. A part added to the key belongs here too, or keys that differ only in it will all
    // share a bucket. Since each step multiplies after the xor, swapping the two shader serials
    // normally gives a different hash.
    size_t h = ShaderKeyHash()(k.ff);
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(k.vs);
    mix(k.ps);
    mix(k.stageKinds);
    mix(k.stageProjected);
    mix(k.passThrough);
    return h;
}

// Declared ahead of its definition because the pass-through helpers below need it.
static int StageCount(const ShaderKey& k);

// The varyings a pixel half reads, in the order its program key counts them.
static std::vector<sh::Varying> PixelReads(const PixelShaderImpl* ps) {
    // The order is part of the program key: bit k of passThrough means entry k of this list.
    // PassThroughMask and PassInputsOf must both be given this same list, or the bits will point
    // at other varyings.
    return ps->isGlsl ? ps->glsl.varyings : sh::PixelInputs(ps->parsed, false);
}

// The attribute locations the fixed vertex half of pre-transformed vertices leaves free for inputs
// fed straight to the pixel half: those of the transform path's inputs, and of the coordinate sets
// no stage reads.
static std::vector<uint8_t> PassLocations(const ShaderKey& ff) {
    // With no stages, all eight coordinate sets are free and the list has 12 entries; with one
    // stage reading set 0 it has 11. The order is fixed by the key, so PassThroughMask can count
    // the room and PassInputsOf can assign the same locations later.
    std::vector<uint8_t> locations = {LocBlendWeight, LocBlendIndices, LocNormal, LocFog};
    uint32_t sets = 0;
    for (int i = 0; i < StageCount(ff); ++i) sets |= 1u << UnpackStage(ff.stage[i]).texCoord;
    for (int t = 0; t < 8; ++t)
        if (!(sets & (1u << t))) locations.push_back(uint8_t(LocTexCoord0 + t));
    return locations;
}

static const VertexElement* FindElement(const Layout& l, uint8_t usage, uint8_t usageIndex) {
    for (const VertexElement& e : l.elements) {
        // Stream 0xFF marks the end of a declaration, so elements stored after it are not looked
        // at. The first match wins.
        if (e.stream == 0xFF) break;
        if (e.usage == usage && e.usageIndex == usageIndex) return &e;
    }
    return nullptr;
}

// Which of a shader model 3 pixel half's inputs a pre-transformed layout feeds through the fixed
// vertex half, as the reference device passes them: every usage the layout has but the colours
// and the stages' coordinates, which the fixed half makes itself.
static uint32_t PassThroughMask(const std::vector<sh::Varying>& reads, const Layout& layout,
                                const ShaderKey& ff) {
    const int stages = StageCount(ff);
    const size_t room = PassLocations(ff).size();
    uint32_t mask = 0;
    size_t used = 0;
    // Example with one stage, reads of COLOR0, TEXCOORD0, NORMAL0 and BLENDWEIGHT0, and a layout
    // that has the first three: the colour and the coordinate are left to the fixed half, the
    // normal sets bit 2 and the weight has no element, so the mask is 4. The loop also stops after
    // 32 entries, the width of the mask, or when the free locations run out.
    for (size_t k = 0; k < reads.size() && k < 32 && used < room; ++k) {
        const sh::Varying& v = reads[k];
        if ((v.usage == sh::UsageColor && v.usageIndex < 2) ||
            (v.usage == sh::UsageTexCoord && v.usageIndex < stages))
            continue;
        GLint size;
        GLenum type;
        GLboolean norm;
        uint32_t bytes;
        const VertexElement* e = FindElement(layout, v.usage, v.usageIndex);
        if (!e || !DeclTypeGl(e->type, &size, &type, &norm, &bytes)) continue;
        mask |= 1u << k;
        ++used;
    }
    return mask;
}

// The inputs of a pass-through mask with the locations they take, in order.
static std::vector<ShaderProgram::PassInput> PassInputsOf(const std::vector<sh::Varying>& reads,
                                                          uint32_t mask, const ShaderKey& ff) {
    std::vector<uint8_t> locations = PassLocations(ff);
    std::vector<ShaderProgram::PassInput> out;
    // Locations are handed out by the number of inputs already taken, not by bit position. A mask
    // of 4 gives its single input, entry 2, the first free location, LocBlendWeight.
    for (size_t k = 0; k < reads.size() && k < 32; ++k)
        if ((mask >> k) & 1) out.push_back({reads[k].usage, reads[k].usageIndex, locations[out.size()]});
    return out;
}

// The texture coordinates a pixel shader reads (TEXCOORD 0-7).
static uint32_t CoordinatesRead(const PixelShaderImpl* ps) {
    uint32_t m = 0;
    if (ps->isGlsl) {
        for (const sh::Varying& v : ps->glsl.varyings)
            if (v.usage == sh::UsageTexCoord && v.usageIndex < 8) m |= 1u << v.usageIndex;
        return m;
    }
    // Below shader model 3 the parser's mask already names the coordinate sets. From model 3 on,
    // coordinates are ordinary input registers with a usage, so the declarations have to be
    // searched.
    if (ps->parsed.version.major < 3) return ps->parsed.texCoordMask & 0xFF;
    for (const sh::Declaration& d : ps->parsed.declarations)
        if (d.type == sh::RegInput && d.usage == sh::UsageTexCoord && d.usageIndex < 8)
            m |= 1u << d.usageIndex;
    return m;
}

static bool PixelModel3(const PixelShaderImpl* ps) {
    return ps->isGlsl ? ps->glsl.shaderModel >= 3 : ps->parsed.version.major >= 3;
}

// Starts from the fixed-function key and removes the parts that a bound shader replaces. This
// keeps unrelated state changes from producing new programs: with both shaders bound, for
// instance, texture stage operations no longer appear in the key. BuildShaderProgram works from
// this result, so any state that alters generated source must be in it.
ShaderProgramKey DeviceImpl::ComputeShaderProgramKey() {
    auto* vs = static_cast<VertexShaderImpl*>(st.vertexShader.get());
    auto* ps = static_cast<PixelShaderImpl*>(st.pixelShader.get());
    ShaderProgramKey k;
    k.vs = vs ? vs->serial : 0;
    k.ps = ps ? ps->serial : 0;
    ShaderKey ff = ComputeKey();
    const uint32_t* rs = st.rs;
    const uint32_t fogBits = PsFog | (3u << PsTableFogShift) | PsFogFragZ;
    if (vs) {
        // The shader does the vertex work; user clip planes apply in its clip space, its oFog is
        // the vertex fog factor and table fog reads the depth.
        ff.vertex &= VsFlat | VsPointList;
        ff.lights = 0;
        // The enabled planes count only while clipping itself is on; otherwise the mask is zero
        // and the generated vertex half has no clip distances at all.
        ff.clip = rs[RsClipping] ? rs[RsClipPlaneEnable] & ((1u << MaxClipPlanes) - 1) : 0;
        ff.pixel &= ~fogBits;
        // The shader's oD1 is the specular colour the fixed pixel stages add: the fixed lighting
        // (which leaves it out for a black material) has no say in it.
        if (rs[RsSpecularEnable]) ff.pixel |= PsSpecular;
        if (rs[RsFogEnable]) {
            // A table mode from FogExp to FogLinear is stored in its bit field and takes
            // precedence over the vertex factor. With another mode, PsFog alone is set and the fog
            // uses the factor that the vertex shader outputs.
            uint32_t table = rs[RsFogTableMode];
            if (table >= FogExp && table <= FogLinear)
                ff.pixel |= PsFog | table << PsTableFogShift | PsFogFragZ;
            else
                ff.pixel |= PsFog;
        }
        for (uint64_t& packed : ff.stage) {
            if (!packed) continue;
            StageKey s = UnpackStage(packed);
            // Coordinate generation and the input's component count describe work of the fixed
            // vertex half. Clearing them lets states that differ only there share one program.
            s.texGen = TexGenNone;
            s.inDims = 0;
            // Only a projection that divides still applies.
            if (!s.ttProjected || s.ttCount < TtffCount2) s.ttCount = s.ttProjected = 0;
            packed = PackStage(s);
        }
    }
    if (ps) {
        // A pixel shader replaces colour blending and specular addition, but the alpha test, flat
        // shading and point sprites still affect the generated source. Fog stays for models 1 and
        // 2 only.
        uint32_t keep = (0xFu << PsAlphaFuncShift) | PsFlat | PsPointSprite;
        if (!PixelModel3(ps)) keep |= fogBits;  // shader model 3 does its own fog
        ff.pixel &= keep;
        uint32_t coords = CoordinatesRead(ps);
        // All stages are cleared first. With a vertex shader bound they stay empty, since neither
        // half then uses the fixed texture stages.
        for (uint64_t& packed : ff.stage) packed = 0;
        if (!vs) {
            // The fixed vertex half makes each coordinate the pixel shader reads, as its stage says.
            const Layout* layout = CurrentLayout();
            // Stages are filled up to the highest coordinate read, including unread ones below it,
            // because StageCount stops at the first empty stage. If only coordinate 2 is read, the
            // mask is 4 and stages 0, 1 and 2 are all marked.
            for (uint32_t i = 0; i < MaxTextureStages && (coords >> i); ++i) {
                StageKey s{};
                s.colorOp = TopSelectArg1;  // marks the stage as present; the pixel shader does the rest
                s.alphaOp = TopDisable;
                StageCoordinates(st.tss[i], layout, &s);
                ff.stage[i] = PackStage(s);
            }
            // This has to follow the loop above: the mask depends on which coordinates the fixed
            // half makes, and that is read from the finished stages.
            if (layout && layout->pretransformed && PixelModel3(ps))
                k.passThrough = PassThroughMask(PixelReads(ps), *layout, ff);
        }
        // Version 1 shaders do not declare their texture types, so the kind of texture bound at
        // each sampler becomes part of the program. Each takes two bits: kind 1 at sampler 2 adds
        // 1 << 4, or 16.
        if (!ps->isGlsl && ps->parsed.version.major == 1) {
            const sh::ParsedShader& p = ps->parsed;
            for (uint32_t i = 0; i < 8; ++i) {
                if (!(p.samplerMask & (1u << i))) continue;
                k.stageKinds |= ((texKinds >> (i * 2)) & 3) << (i * 2);
                uint32_t flags = st.tss[i][TssTextureTransformFlags];
                if (p.version.minor >= 4 || !(flags & TtffProjected)) continue;
                // tex divides by the last coordinate the stage keeps: of the fixed vertex half's
                // count (see StageCoordinates). A vertex shader's coordinates come with all four
                // components and, as with pre-transformed ones, the components given decide, not
                // the count: they are divided by w.
                uint32_t count = TtffCount4;
                if (!vs) {
                    StageKey s = UnpackStage(ff.stage[i]);
                    count = s.ttProjected ? s.ttCount : 0;
                }
                // Two bits per stage hold the index of the component to divide by: a count of 4
                // stores 3, a count of 2 stores 1, and 0 means no division. Component 0 is never a
                // divisor, which leaves 0 free for that meaning.
                if (count >= TtffCount2) k.stageProjected |= (count - 1) << (i * 2);
            }
        }
    }
    k.ff = ff;
    return k;
}

// Counts up to the first empty stage, so stages must be filled without gaps; anything after a gap
// is ignored.
static int StageCount(const ShaderKey& k) {
    int n = 0;
    while (n < int(MaxTextureStages) && k.stage[n]) ++n;
    return n;
}

// Extra outputs for a fixed-function vertex half: varyings a pixel shader reads that it does not
// write get their defaults.
static std::string AddOutputs(std::string vs, const std::vector<sh::Varying>& extra, bool flatColors) {
    if (extra.empty()) return vs;
    std::string decl, init;
    for (const sh::Varying& v : extra) {
        decl += VaryingDecl(v, flatColors, "out");
        init += DefaultVarying(v);
    }
    // The new text goes in by searching for the exact opening of main, so the generator of the
    // fixed vertex half has to keep that spelling. The body text is inserted first, because it
    // sits behind the declarations' position and leaves that offset valid.
    size_t at = vs.find("void main() {\n");
    if (at == std::string::npos) return vs;
    vs.insert(at + std::strlen("void main() {\n"), init);
    vs.insert(at, decl);
    return vs;
}

// Inputs fed straight through a fixed vertex half: each read at its location and written last
// (over what the fixed half made of it, the fog factor of pre-transformed vertices).
static std::string AddPassThrough(std::string vs, const std::vector<ShaderProgram::PassInput>& inputs) {
    std::string decl, copy;
    for (const ShaderProgram::PassInput& in : inputs) {
        sh::Varying v{in.usage, in.usageIndex};
        std::string a = "aPass" + std::to_string(in.location);
        decl += "layout(location = " + std::to_string(in.location) + ") in vec4 " + a + ";\n";
        copy += "    " + sh::VaryingName(v) + " = " + a + ";\n";
    }
    // The last closing brace is taken as the end of main, so main must be the last function in the
    // source. The copies are inserted before the declarations for the same reason as in
    // AddOutputs: a change near the end does not move the earlier offset.
    size_t end = vs.rfind("}\n");
    size_t at = vs.find("void main() {\n");
    if (end == std::string::npos || at == std::string::npos) return vs;
    vs.insert(end, copy);
    vs.insert(at, decl);
    return vs;
}

static GLuint LinkShaderProgram(const std::string& vs, const std::string& fs,
                                const std::vector<std::string>& names) {
    // Both halves are compiled even if the first fails, so one attempt reports the errors of each.
    // Whichever half did compile is deleted again before returning 0.
    GLuint v = CompileStage(GL_VERTEX_SHADER, vs, true);
    GLuint f = CompileStage(GL_FRAGMENT_SHADER, fs, true);
    if (!v || !f) {
        if (v) glDeleteShader(v);
        if (f) glDeleteShader(f);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    // Attribute locations take effect only at link time, so they are bound before glLinkProgram.
    // Translated shaders and the fixed vertex half pass an empty list and skip this.
    for (size_t i = 0; i < names.size(); ++i) glBindAttribLocation(p, GLuint(i), names[i].c_str());
    glLinkProgram(p);
    // Deleting an attached shader only marks it; OpenGL frees it together with the program. This
    // way the caller has just the program name to manage.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[4096];
        glGetProgramInfoLog(p, sizeof(log), nullptr, log);
        std::fprintf(stderr, "gfx: shader program does not link: %s\n%s\n%s\n", log, vs.c_str(), fs.c_str());
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// A constant array of a linked program: its location, the registers to send and whether
// element k sits at location + k.
static ConstantArray FindArray(GLuint p, const char* name, uint32_t used) {
    ConstantArray a;
    a.location = glGetUniformLocation(p, name);
    if (a.location < 0) return a;
    GLint count = 0;
    GLenum type = 0;
    char buf[64];
    GLint n = 0;
    glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &n);
    // OpenGL usually reports an array under the name of its first element, such as "vc[0]", while
    // an array may also appear under its bare name. Both spellings are accepted.
    std::string want = std::string(name) + "[0]";
    for (GLint i = 0; i < n; ++i) {
        GLsizei len = 0;
        glGetActiveUniform(p, GLuint(i), sizeof buf, &len, &count, &type, buf);
        if (want == buf || std::string(name) == buf) break;
        // Resetting the count after each mismatch means that a search without a match ends with
        // zero and not with the size of some other uniform.
        count = 0;
    }
    // The linker may shorten an array to the elements in use, so the smaller number holds: 10
    // registers used by the shader but 8 reported by the program gives 8. If nothing is left, the
    // location becomes -1 and UploadArray skips the array.
    a.count = std::min<uint32_t>(used, uint32_t(std::max(count, 0)));
    if (a.count == 0) {
        a.location = -1;
        return a;
    }
    std::string last = std::string(name) + "[" + std::to_string(a.count - 1) + "]";
    // Tests whether the last element lies where consecutive locations would put it. An array at
    // location 5 with 8 elements must have its last one at 12. UploadArray starts in the middle of
    // the array only if this holds.
    a.contiguous = glGetUniformLocation(p, last.c_str()) == a.location + GLint(a.count - 1);
    return a;
}

// Generates both halves for a key, links them and looks up the uniforms. The shaders are read from
// the current state, so the key must have been computed from that same state. The caller owns the
// result. After a failed build the entry is returned with name 0 and gets cached, so the same
// broken combination is not compiled again for each draw.
ShaderProgram* DeviceImpl::BuildShaderProgram(const ShaderProgramKey& k) {
    auto* vs = static_cast<VertexShaderImpl*>(st.vertexShader.get());
    auto* ps = static_cast<PixelShaderImpl*>(st.pixelShader.get());
    auto sp = std::make_unique<ShaderProgram>();
    const ShaderKey& ff = k.ff;
    const bool flat = (ff.pixel & PsFlat) != 0;
    // Collects the varyings that the pixel half reads. The pixel half is generated first because
    // the vertex half needs this list to supply an output for each of them.
    std::vector<sh::Varying> need;
    std::string fs, vsrc;
    const int stages = StageCount(ff);
    if (ps) {
        std::string decls = PixelEpilogueDeclarations(ff.pixel), epilogue = PixelEpilogue(ff.pixel);
        bool fog = epilogue.find("vFog") != std::string::npos;
        if (ps->isGlsl) {
            fs = GlslPixelSource(ps->glsl, flat, decls, epilogue);
            need = GlslPixelInputs(ps->glsl, fog);
        } else {
            sh::PixelOptions o;
            o.flags = (flat ? uint32_t(sh::PixelFlat) : 0u) |
                      ((ff.pixel & PsPointSprite) ? uint32_t(sh::PixelPointSprite) : 0u);
            o.maxValue1x = PixelShader1xMaxValue;
            o.stageKinds = k.stageKinds;
            o.stageProjected = k.stageProjected;
            o.epilogueDeclarations = decls;
            o.epilogue = epilogue;
            fs = sh::TranslatePixel(ps->parsed, o);
            need = sh::PixelInputs(ps->parsed, fog);
        }
    } else {
        fs = PixelShaderSource(ff);
        // The fixed pixel half is given both colours, the fog factor and one coordinate set per
        // stage, so a vertex shader has to output all of them even if it writes only a position.
        need = {{sh::UsageColor, 0}, {sh::UsageColor, 1}, {sh::UsageFog, 0}};
        for (int i = 0; i < stages; ++i) need.push_back({sh::UsageTexCoord, uint8_t(i)});
    }
    std::vector<std::string> names;
    if (vs) {
        if (vs->isGlsl) {
            vsrc = GlslVertexSource(vs->glsl, flat, ff.clip, need, !ps, (ff.vertex & VsPointList) != 0);
            names = vs->glsl.attributeNames;
        } else {
            sh::VertexOptions o;
            o.flatColors = flat;
            o.clipPlanes = ff.clip;
            o.required = need;
            // A fixed-function pixel half reads, for stage i, the coordinates its index names.
            if (!ps)
                for (int i = 0; i < stages; ++i) o.texCoordSource[i] = int(UnpackStage(ff.stage[i]).texCoord);
            o.fixedPixelHalf = !ps;
            o.pointList = (ff.vertex & VsPointList) != 0;
            vsrc = sh::TranslateVertex(vs->parsed, o);
        }
    } else {
        uint32_t blend = (ff.vertex >> VsBlendShift) & 7;
        // Without vertex blending the count keeps its initial value. Indexed blending can address
        // any of the matrices the device offers, so the shader is generated for the full limit;
        // plain blending uses 4.
        if (blend) sp->base.worldCount = (ff.vertex & VsIndexedBlend) ? limits.blendMatrices : 4;
        vsrc = VertexShaderSource(ff, sp->base.worldCount);
        std::vector<sh::Varying> extra;
        for (const sh::Varying& v : need) {
            // The fixed vertex half produces two colours, the fog factor and one coordinate per
            // stage. Anything else the pixel half reads becomes an extra output that holds its
            // default, and AddPassThrough may then overwrite that with vertex data. The extras
            // must be added first, since they declare the outputs that the copies write to.
            bool made = (v.usage == sh::UsageColor && v.usageIndex < 2) ||
                        (v.usage == sh::UsageFog && v.usageIndex == 0) ||
                        (v.usage == sh::UsageTexCoord && v.usageIndex < stages);
            if (!made) extra.push_back(v);
        }
        vsrc = AddOutputs(vsrc, extra, flat);
        if (k.passThrough) {
            sp->passInputs = PassInputsOf(PixelReads(ps), k.passThrough, ff);
            vsrc = AddPassThrough(vsrc, sp->passInputs);
        }
    }
    GLuint name = LinkShaderProgram(vsrc, fs, names);
    ++shaderProgramsBuilt;
    sp->base.name = name;
    sp->base.clipMask = ff.clip;
    // Lighting state matters only when the fixed vertex half transforms the vertices itself, so a
    // vertex shader or pre-transformed vertices leave this off.
    sp->base.lit = !vs && (ff.vertex & VsLighting) && !(ff.vertex & VsPretransformed);
    sp->base.fog = (ff.pixel & PsFog) != 0;
    if (!name) return sp.release();
    FindUniforms(name, &sp->base.u);
    if (vs && !vs->isGlsl) {
        const sh::ParsedShader& p = vs->parsed;
        // With relative addressing the register index is known only when the shader runs, so the
        // whole table has to be available. Otherwise the registers counted by the parser are
        // enough.
        sp->vsF = FindArray(name, "vc", p.constFRelative ? VertexConstantsF : p.constFCount);
        sp->vsI = FindArray(name, "vi", ConstantsI);
        sp->vsB = FindArray(name, "vb", ConstantsB);
        sp->vertexSamplers = p.samplerMask & 0xF;
    }
    if (vs) sp->clipPlanes = glGetUniformLocation(name, "uClipPlanesShader");
    // A GLSL shader does not declare its vertex textures to the device. They are recognised by the
    // names uVTex0 to uVTex3, and only a sampler that survives linking gets its bit, so unused
    // ones are not bound.
    if (vs && vs->isGlsl)
        for (int i = 0; i < 4; ++i)
            if (glGetUniformLocation(name, ("uVTex" + std::to_string(i)).c_str()) >= 0)
                sp->vertexSamplers |= 1u << i;
    if (ps && !ps->isGlsl) {
        const sh::ParsedShader& p = ps->parsed;
        sp->psF = FindArray(name, "pc", p.constFRelative ? PixelConstantsF : p.constFCount);
        sp->psI = FindArray(name, "pi", ConstantsI);
        sp->psB = FindArray(name, "pb", ConstantsB);
        sp->bumpMat = glGetUniformLocation(name, "uBumpMat");
        sp->bumpLum = glGetUniformLocation(name, "uBumpLum");
    }
    if (vs && vs->isGlsl) {
        // Binding point 1 belongs to the vertex half and 2 to the pixel half.
        // UploadShaderConstants attaches the buffers to the same two numbers, so they have to be
        // changed together. A shader that uses no uniforms has no such block, and the index is
        // then GL_INVALID_INDEX.
        sp->vsBlock = glGetUniformBlockIndex(name, "KvVertexUniforms");
        if (sp->vsBlock != GL_INVALID_INDEX) glUniformBlockBinding(name, sp->vsBlock, 1);
    }
    if (ps && ps->isGlsl) {
        sp->psBlock = glGetUniformBlockIndex(name, "KvPixelUniforms");
        if (sp->psBlock != GL_INVALID_INDEX) glUniformBlockBinding(name, sp->psBlock, 2);
    }
    KORVO_GL_CHECK();
    return sp.release();
}

// Finds or builds the program for the current state, makes it current, and then sends what
// changed. The key is recomputed only when marked dirty or when no program is chosen. Uploads have
// to follow glUseProgram because the glUniform calls act on the program in use.
void DeviceImpl::ApplyShaderProgram() {
    if ((dirty & DirtyKey) || !shaderProgram) {
        ShaderProgramKey key = ComputeShaderProgramKey();
        auto it = shaderPrograms.find(key);
        if (it == shaderPrograms.end()) {
            std::unique_ptr<ShaderProgram> p(BuildShaderProgram(key));
            gl.program = 0;  // building bound the new program to set its samplers
            glUseProgram(0);
            it = shaderPrograms.emplace(key, std::move(p)).first;
        }
        // The cache holds each program through its own pointer, so this address stays valid when
        // the map grows. It stops being valid when ShaderDestroyed erases the entry, which is why
        // that method clears both pointers.
        shaderProgram = it->second.get();
        program = &shaderProgram->base;
    }
    if (gl.program != program->name) {
        glUseProgram(program->name);
        gl.program = program->name;
    }
    // A program that failed to link has name 0. No uniforms are sent then, because there is no
    // program to receive them.
    if (program->name) {
        UploadUniforms(*program);
        UploadShaderConstants(*shaderProgram);
    }
    SetClipMask(program->clipMask);
    if (shaderProgram->vertexSamplers) BindVertexTextures(shaderProgram->vertexSamplers);
}

// Sends the registers of a constant array that changed since the program last received it.
template <class T>
static bool UploadArray(ConstantArray& a, const T* data, size_t width, const uint64_t* serials,
                        uint64_t version) {
    // Equal versions mean that no register of the table has changed since this program was last
    // updated, so the register scan is skipped.
    if (a.location < 0 || a.version == version) return false;
    uint32_t lo = a.count, hi = 0;
    // Sends one range from the first to the last changed register, including unchanged ones
    // between them. If the program has seen version 40 and registers 2 and 5 carry serials 41 and
    // 42, then lo is 2, hi is 5 and four registers go out in one call.
    for (uint32_t i = 0; i < a.count; ++i)
        if (serials[i] > a.version) {
            lo = std::min(lo, i);
            hi = i;
        }
    // The version is stored even when nothing is sent. Changes beyond the registers this program
    // uses would otherwise trigger the same scan on each draw.
    a.version = version;
    if (lo == a.count) return false;
    if (!a.contiguous) lo = 0;  // the array is then set from its first element
    GLsizei n = GLsizei(hi - lo + 1);
    const T* p = data + size_t(lo) * width;
    // The element type and width choose the call: float registers as vec4, integer registers as
    // ivec4, and booleans, with width 1, as single integers.
    if constexpr (std::is_same_v<T, float>) {
        glUniform4fv(a.location + GLint(lo), n, p);
    } else if (width == 4) {
        glUniform4iv(a.location + GLint(lo), n, p);
    } else {
        glUniform1iv(a.location + GLint(lo), n, p);
    }
    return true;
}

void DeviceImpl::UploadShaderConstants(ShaderProgram& p) {
    const ShaderConstants& c = st.constants;
    // Each call returns whether it sent anything, so the counter grows by one per array uploaded,
    // not per register. Arrays that the program lacks have location -1 and return at once.
    constantUploads += UploadArray(p.vsF, &c.vsF[0][0], 4, vsFSerial, vsFVersion);
    constantUploads += UploadArray(p.vsI, &c.vsI[0][0], 4, vsISerial, vsIVersion);
    constantUploads += UploadArray(p.vsB, &c.vsB[0], 1, vsBSerial, vsBVersion);
    constantUploads += UploadArray(p.psF, &c.psF[0][0], 4, psFSerial, psFVersion);
    constantUploads += UploadArray(p.psI, &c.psI[0][0], 4, psISerial, psIVersion);
    constantUploads += UploadArray(p.psB, &c.psB[0], 1, psBSerial, psBVersion);
    // Uniforms belong to the program, so each program remembers which version of the planes it
    // holds. One that was out of use while the planes changed catches up here.
    if (p.clipPlanes >= 0 && p.clipVersion != clipVersion) {
        glUniform4fv(p.clipPlanes, MaxClipPlanes, &st.clipPlanes[0][0]);
        p.clipVersion = clipVersion;
    }
    if ((p.bumpMat >= 0 || p.bumpLum >= 0) && p.bumpVersion != pixelVersion) {
        // Bump-mapping stages: the matrix (00, 01, 10, 11) and the luminance scale and offset.
        float m[MaxTextureStages][4], l[MaxTextureStages][2];
        for (uint32_t i = 0; i < MaxTextureStages; ++i) {
            const uint32_t* t = st.tss[i];
            // The stage states are stored as 32-bit words, and AsFloat turns them into the float
            // values that the uniforms take.
            m[i][0] = AsFloat(t[TssBumpEnvMat00]);
            m[i][1] = AsFloat(t[TssBumpEnvMat01]);
            m[i][2] = AsFloat(t[TssBumpEnvMat10]);
            m[i][3] = AsFloat(t[TssBumpEnvMat11]);
            l[i][0] = AsFloat(t[TssBumpEnvLScale]);
            l[i][1] = AsFloat(t[TssBumpEnvLOffset]);
        }
        if (p.bumpMat >= 0) glUniform4fv(p.bumpMat, MaxTextureStages, &m[0][0]);
        if (p.bumpLum >= 0) glUniform2fv(p.bumpLum, MaxTextureStages, &l[0][0]);
        p.bumpVersion = pixelVersion;
    }
    // GLSL shaders' uniform blocks, each at its binding point.
    auto block = [&](GlslShader& g, GLuint index, int point) {
        // Token-stream shaders also come through here, but they have no buffer and leave at once,
        // as does a GLSL shader whose block the linked program does not contain.
        if (index == GL_INVALID_INDEX || !g.ubo) return;
        // The uploaded version is kept with the shader and not with the program. One upload
        // therefore serves each program that the shader is part of.
        if (g.uploadedVersion != g.uniformVersion) {
            glBindBuffer(GL_UNIFORM_BUFFER, g.ubo);
            // New storage each time: a draw still reading the old values never holds this back.
            glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(g.uniforms.size()), g.uniforms.data(), GL_STREAM_DRAW);
            g.uploadedVersion = g.uniformVersion;
            ++constantUploads;
        }
        // Programs sharing a shader also share its buffer, so a change of program often needs no
        // rebinding. The array remembers which buffer was last attached to each point.
        if (boundBlock[point] != g.ubo) {
            glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(point), g.ubo);
            boundBlock[point] = g.ubo;
        }
    };
    if (st.vertexShader) block(static_cast<VertexShaderImpl*>(st.vertexShader.get())->glsl, p.vsBlock, 1);
    if (st.pixelShader) block(static_cast<PixelShaderImpl*>(st.pixelShader.get())->glsl, p.psBlock, 2);
}

// vs_3_0 samplers: vertex samplers 0-3 on units 16-19.
void DeviceImpl::BindVertexTextures(uint32_t samplers) {
    for (uint32_t n = 0; n < 4; ++n) {
        if (!(samplers & (1u << n))) continue;
        uint32_t slot = SamplerSlot(VertexTextureSampler0 + n);
        TextureCore* c = st.tex[slot] ? CoreOf(st.tex[slot].get()) : nullptr;
        // A texture without GPU storage is treated as no texture, so the unit gets name 0. Pending
        // mipmaps are generated before the texture is bound for sampling.
        if (c && !c->OnGpu()) c = nullptr;
        if (c && c->mipsDirty) c->GenerateMips();
        bool cube = c && c->type == RtypeCubeTexture;
        // Both targets of the unit are set each time. A cube texture puts 0 on the 2D target and
        // its name on the cube target, and other textures do the reverse, so no earlier texture
        // stays behind on the target not in use.
        BindTextureUnit(int(16 + n), GL_TEXTURE_2D, c && !cube ? c->glName : 0);
        BindTextureUnit(int(16 + n), GL_TEXTURE_CUBE_MAP, cube ? c->glName : 0);
        BindSamplerUnit(int(16 + n), SamplerFor(slot));
    }
}

// The layout with the pixel inputs fed straight through the fixed vertex half at their locations
// (in place of whatever the layout had there, which that half does not read).
static const Layout* PassLayout(ShaderProgram& p, const Layout* layout) {
    // Cached per program and layout serial, since the locations given to the passed inputs belong
    // to the program.
    auto it = p.passLayouts.find(layout->serial);
    if (it != p.passLayouts.end()) return it->second.get();
    if (p.passLayouts.size() >= 64) p.passLayouts.clear();
    auto l = std::make_unique<Layout>(*layout);
    for (const ShaderProgram::PassInput& in : p.passInputs) {
        // Whatever the copied layout had at this location is removed before the passed element is
        // added, so the location is fed by a single attribute. The element itself is looked up in
        // the original layout.
        l->attribs.erase(std::remove_if(l->attribs.begin(), l->attribs.end(),
                                        [&](const LayoutAttrib& a) { return a.location == in.location; }),
                         l->attribs.end());
        const VertexElement* e = FindElement(*layout, in.usage, in.usageIndex);
        GLint size;
        GLenum type;
        GLboolean norm;
        uint32_t bytes;
        if (!e || !DeclTypeGl(e->type, &size, &type, &norm, &bytes)) continue;
        l->attribs.push_back(LayoutAttrib{in.location, uint8_t(e->stream), e->offset, size, type, norm});
        // The masks have to follow the attribute list: the new location is marked as supplied, and
        // the element's stream is marked as read.
        l->locationMask |= 1u << in.location;
        l->streamMask |= uint16_t(1u << e->stream);
    }
    return p.passLayouts.emplace(layout->serial, std::move(l)).first->second.get();
}

// Turns the declared layout into the one to bind. Pre-transformed vertices with passed inputs use
// the program's own variant, a vertex shader gets a layout built from its inputs, and in other
// cases the layout comes back unchanged. The first case reads shaderProgram, so the program for
// the draw has to be chosen beforehand.
const Layout* DeviceImpl::InputLayout(const Layout* layout) {
    if (layout && !st.vertexShader && shaderProgram && !shaderProgram->passInputs.empty() &&
        layout->pretransformed)
        return PassLayout(*shaderProgram, layout);
    if (!layout || !st.vertexShader) return layout;
    auto* vs = static_cast<VertexShaderImpl*>(st.vertexShader.get());
    auto it = vs->inputLayouts.find(layout->serial);
    if (it != vs->inputLayouts.end()) return it->second.get();
    if (vs->inputLayouts.size() >= 64) {
        vs->inputLayouts.clear();
        // The bound layout may be one of those just freed. Forgetting it prevents a later
        // comparison with a dangling pointer, which could even match a new layout at the same
        // address.
        boundLayout = nullptr;
    }
    auto l = std::make_unique<Layout>();
    l->elements = layout->elements;
    l->pretransformed = layout->pretransformed;
    l->fvf = layout->fvf;
    l->serial = layout->serial;
    for (const ShaderInput& in : vs->inputs) {
        // Each input reads the element of its usage and index; a first position takes a
        // pre-transformed one when there is no other.
        const VertexElement* found = nullptr;
        for (const VertexElement& e : layout->elements) {
            if (e.stream == 0xFF) break;
            if (e.usage == in.usage && e.usageIndex == in.usageIndex) {
                found = &e;
                break;
            }
        }
        // Pre-transformed positions carry a usage of their own, so a shader asking for POSITION0
        // would find nothing in such a layout. The exact match is tried first and wins when both
        // are present.
        if (!found && in.usage == DeclUsagePosition && in.usageIndex == 0)
            for (const VertexElement& e : layout->elements) {
                if (e.stream == 0xFF) break;
                if (e.usage == DeclUsagePositionT && e.usageIndex == 0) found = &e;
            }
        GLint size;
        GLenum type;
        GLboolean norm;
        uint32_t bytes;
        // An input without a matching element, or with a type that OpenGL cannot take, gets no
        // attribute and no bit in the location mask. The layout is still built and cached without
        // it.
        if (!found || !DeclTypeGl(found->type, &size, &type, &norm, &bytes)) continue;
        l->attribs.push_back(
            LayoutAttrib{in.location, uint8_t(found->stream), found->offset, size, type, norm});
        l->locationMask |= 1u << in.location;
        l->streamMask |= uint16_t(1u << found->stream);
    }
    return vs->inputLayouts.emplace(layout->serial, std::move(l)).first->second.get();
}

// Called from the shader's destructor. It removes each program built with this serial in either
// half; programs made from other shaders stay cached.
void DeviceImpl::ShaderDestroyed(uint64_t serial) {
    bool active = false;
    for (auto it = shaderPrograms.begin(); it != shaderPrograms.end();) {
        if (it->first.vs != serial && it->first.ps != serial) {
            ++it;
            continue;
        }
        // The context is activated once, and only if a program is really going to be deleted, so
        // destroying a shader that was never drawn with costs no context switch here.
        if (!active) {
            Activate();
            active = true;
        }
        ShaderProgram* p = it->second.get();
        // If the program in use goes away, both pointers are cleared and the key is marked dirty,
        // so the next ApplyShaderProgram chooses again and does not touch freed memory.
        if (p == shaderProgram) {
            shaderProgram = nullptr;
            program = nullptr;
            dirty |= DirtyKey;
        }
        if (p->base.name) {
            // OpenGL keeps a deleted program alive for as long as it is current, so it is unbound
            // first. The remembered name is reset too, because a new program could be given the
            // same number and would then be taken for already bound.
            if (gl.program == p->base.name) {
                glUseProgram(0);
                gl.program = 0;
            }
            glDeleteProgram(p->base.name);
        }
        it = shaderPrograms.erase(it);
    }
    boundLayout = nullptr;  // the shader's input layouts go with it
}

void DeviceImpl::GetStats(DeviceStats* s) const {
    // Adds the fixed-function programs now in the cache to a running count of builds with shaders.
    // That second count does not go down when ShaderDestroyed removes programs.
    s->programsLinked = uint64_t(programs.size()) + shaderProgramsBuilt;
    s->constantUploads = constantUploads;
}

}  // namespace korvo::gfx::detail

namespace korvo::gfx {

Result GetDeviceStats(Device* device, DeviceStats* stats) {
    if (!device || !stats) return ErrInvalidCall;
    // The cast requires a device that really is a DeviceImpl; only null is checked before it.
    static_cast<const detail::DeviceImpl*>(device)->GetStats(stats);
    return Ok;
}

}  // namespace korvo::gfx
