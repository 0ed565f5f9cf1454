// libFuzzer entry points of the shader service, chosen at build time: KORVO_FUZZ_SHADER_ASSEMBLER
// reads the input as assembly text (with an include reader answering one name), and
// KORVO_FUZZ_SHADER_TRANSLATOR as a token stream. Whatever the validator accepts is translated
// with plain and with busy options. Declared in cmake/KorvoFuzzShader.cmake.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/shader/shader.h"

namespace {

using namespace korvo::shader;

void Translate(const ParsedShader& p) {
    if (p.IsPixel()) {
        PixelOptions busy;
        busy.flags = PixelFlat | PixelPointSprite;
        busy.stageKinds = 0x9999;
        busy.stageProjected = 0xE4E4;
        busy.epilogue = "    oColor.rgb = mix(vec3(1.0), oColor.rgb, clamp(vFog.x, 0.0, 1.0));\n";
        TranslatePixel(p, PixelOptions{});
        TranslatePixel(p, busy);
        PixelInputs(p, true);
    } else {
        VertexOptions busy;
        busy.flatColors = true;
        busy.clipPlanes = 0x3F;
        busy.required = {{UsageColor, 1}, {UsageTexCoord, 3}, {UsageFog, 0}, {UsageTangent, 0}};
        busy.texCoordSource[0] = 3;
        busy.fixedPixelHalf = true;
        TranslateVertex(p, VertexOptions{});
        TranslateVertex(p, busy);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(KORVO_FUZZ_SHADER_ASSEMBLER)
    AssembleOptions o;
    o.include = [](const std::string& name, const std::string&) -> std::optional<std::string> {
        if (name == "a.inc") return std::string("#define R r1\nmov R, c0\n");
        return std::nullopt;
    };
    AssembleResult r = Assemble(std::string_view(reinterpret_cast<const char*>(data), size), o);
    if (r.ok) {
        ParsedShader p;
        ParseError e;
        if (!Parse(r.tokens.data(), r.tokens.size(), -1, &p, &e))
            __builtin_trap();  // the assembler checked it
        Translate(p);
    }
#else
    std::vector<uint32_t> tokens(size / 4);
    if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * 4);
    ParsedShader p;
    ParseError e;
    if (Parse(tokens.data(), tokens.size(), -1, &p, &e)) Translate(p);
#endif
    return 0;
}
