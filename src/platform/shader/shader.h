// Programmable shaders for the graphics device: an assembler from shader assembly text
// (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0) to token streams, a validator that parses a token stream
// into checked instructions, and a translator of checked shaders to GLSL 330 core. Pure CPU code:
// the graphics device compiles and draws what the translator writes. Depends on platform/os
// for reading assembly files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shader/tokens.h"

namespace korvo::shader {

// ============================================================================================
// Assembly
// ============================================================================================
struct Define {
    std::string name, value;
};
// Reads the text of an #include: the name as written and the name of the including file;
// nothing when it cannot be read.
using IncludeReader =
    std::function<std::optional<std::string>(const std::string& name, const std::string& fromFile)>;
struct AssembleOptions {
    std::string name = "shader";  // the file name error lines start with
    std::vector<Define> defines;  // as if #define'd before the first line
    IncludeReader include;        // no reader: #include fails
    uint32_t firstLine = 1;       // the number error lines give the text's first line
};
struct AssembleResult {
    bool ok = false;
    std::vector<uint32_t> tokens;  // version token to end token
    // One line per error: "name(line,col): error Xnnnn: message", each ended by a line feed.
    std::string errors;
};
// Assembles text: one version instruction (vs_1_1, vs.1.1, ps_2_x, ...), then instructions, any
// number on a line; comments with //, ; and /* */; #define, #undef, #include, #if, #ifdef,
// #ifndef, #elif, #else, #endif, #error.
AssembleResult Assemble(std::string_view text, const AssembleOptions& options = {});
// Assembles a file (a Windows-style name through the path resolver); #include reads files
// beside the including file.
AssembleResult AssembleFile(const std::string& path, const std::vector<Define>& defines = {});

// ============================================================================================
// Checked shaders
// ============================================================================================
struct Version {
    bool pixel = false;
    uint8_t major = 0, minor = 0;  // 2_x is 2.1
    uint32_t Packed() const { return uint32_t(major) << 8 | minor; }
};

struct SrcParam {
    uint8_t type = RegTemp;  // RegType
    uint16_t number = 0;
    uint8_t swizzle = IdentitySwizzle;
    uint8_t modifier = SrcNone;  // SrcMod
    bool relative = false;       // number + the relative register's component
    uint8_t relType = RegAddr;   // RegAddr (a0) or RegLoop (aL)
    uint8_t relComponent = 0;
    uint8_t Component(int i) const { return (swizzle >> (2 * i)) & 3; }
};

struct DstParam {
    uint8_t type = RegTemp;
    uint16_t number = 0;
    uint8_t mask = 0xF;  // bit 0 x ... bit 3 w
    bool saturate = false, partial = false, centroid = false;
    int8_t shift = 0;       // result scaled by 2^shift (-3 to 3)
    bool relative = false;  // vs_3_0 outputs indexed by aL
    uint8_t relType = RegLoop;
    uint8_t relComponent = 0;
};

struct Instruction {
    uint16_t opcode = OpNop;
    uint8_t control = 0;  // comparison (ifc, breakc, setp) or texld variant
    bool coissue = false;
    bool predicated = false;
    SrcParam predicate;
    bool hasDst = false;
    DstParam dst;
    uint8_t srcCount = 0;
    SrcParam src[4];
    uint32_t literal[4] = {};                            // def, defi, defb values (bits)
    uint8_t usage = 0, usageIndex = 0, samplerType = 0;  // dcl
    uint32_t tokenOffset = 0;                            // where its instruction token is in the stream
};

// A declared register: inputs and outputs with their usage, samplers with their texture type.
struct Declaration {
    uint8_t type = RegInput;
    uint16_t number = 0;
    uint8_t mask = 0xF;
    uint8_t usage = 0, usageIndex = 0;
    uint8_t samplerType = SamplerUnknown;
    bool centroid = false;
};

struct ParsedShader {
    Version version;
    std::vector<uint32_t> tokens;   // the whole stream, version to end token
    std::vector<Instruction> code;  // every instruction but comments and the end
    std::vector<Declaration> declarations;
    // def, defi and defb: register and value (floats as bits).
    std::vector<std::pair<uint16_t, std::array<uint32_t, 4>>> defF, defI;
    std::vector<std::pair<uint16_t, uint32_t>> defB;
    // What the instructions use.
    uint32_t constFCount = 0;     // float constants read: registers 0 .. count-1
    bool constFRelative = false;  // read by a relative address (so possibly any)
    uint32_t constIMask = 0, constBMask = 0;
    uint32_t tempCount = 0;
    uint32_t texCoordMask = 0;  // pixel shaders below 3.0: texture coordinates read (t#)
    uint32_t colorMask = 0;     // pixel shaders below 3.0: v0, v1 read
    uint32_t samplerMask = 0;   // samplers (or ps_1_x stages) sampled
    uint32_t outputMask = 0;    // vertex shaders: o# (3.0) or oT# written; pixel: oC# written
    bool writesDepth = false, writesFog = false, writesPointSize = false, writesPosition = false;
    uint32_t colorOutMask = 0;                    // vertex shaders below 3.0: oD0, oD1 written
    bool usesFace = false, usesPosition = false;  // ps_3_0 vFace, vPos
    // Slots the stream counts (instructions other than declarations, definitions and co-issued
    // halves).
    uint32_t slots = 0;

    bool IsPixel() const { return version.pixel; }
    const Declaration* FindDeclaration(uint8_t type, uint16_t number) const;
};

struct ParseError {
    std::string message;
    size_t instruction = 0;  // index of the instruction at fault (in stream order, comments skipped)
    uint32_t tokenOffset = 0;
};

// Parses and checks a token stream of at most `count` tokens (it ends at its end token).
// `expectPixel`: 0 a vertex shader, 1 a pixel shader, -1 either. Refuses unknown opcodes and
// opcodes of another version, registers beyond the version's ranges, malformed parameters,
// unbalanced flow control, recursion, calls to missing labels, inputs read without a
// declaration and streams without an end token.
bool Parse(const uint32_t* tokens, size_t count, int expectPixel, ParsedShader* out, ParseError* error);

// Register ranges of a version: how many of each register type exist (0 = none).
uint32_t RegisterCount(const Version& v, uint8_t type);
// True for a version the validator and the translator handle.
bool SupportedVersion(const Version& v);
// The instructions a stream may hold at most (each counted as one slot).
uint32_t MaxSlots(const Version& v);

// ============================================================================================
// Translation to GLSL
// ============================================================================================
// The interface between the two halves of a program: varyings named by usage and index, shared
// with the fixed-function generator: COLOR0/1 vColor0/1, TEXCOORD0-7 vTex0-7, FOG vFog, any other
// usage vSem<usage>_<index>, each a vec4. FOG arrives whole where a shader of model 3 reads it; the
// fog factor the fixed-function fog blends with is its first component.
struct Varying {
    uint8_t usage = UsageTexCoord, usageIndex = 0;
    bool operator==(const Varying& o) const { return usage == o.usage && usageIndex == o.usageIndex; }
};
std::string VaryingName(const Varying& v);
// The GLSL that keeps a point of `size` (a GLSL float) 0 or less from being drawn, for the end of
// a vertex half drawing a point list (empty otherwise).
std::string PointListCull(bool pointList, const std::string& size);
// The GLSL value a varying the vertex half does not write reads as: colours one, fog zero (fully
// fogged), anything else (0, 0, 0, 1).
std::string UnwrittenVarying(const Varying& v);

// Fixed-function parts that still apply to a programmable pixel half.
enum PixelFlags : uint32_t {
    PixelFlat = 1u << 0,         // colours flat-shaded
    PixelPointSprite = 1u << 1,  // texture coordinates run over each point
};

struct VertexOptions {
    bool flatColors = false;        // COLOR varyings flat (flat shading)
    uint32_t clipPlanes = 0;        // user clip planes, one bit each, applied in clip space
    std::vector<Varying> required;  // varyings the pixel half reads (written with defaults when absent)
    // For a fixed-function pixel half: varying TEXCOORD i carries the shader's texture-coordinate
    // output texCoordSource[i] (the stage's coordinate index); -1 keeps i.
    int texCoordSource[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // The pixel half is the fixed function, which samples the texture coordinates unchecked:
    // they leave with NaN replaced by 0 and their range bounded.
    bool fixedPixelHalf = false;
    // The draw is a point list: a point whose size (before the size range applies) is 0 or less
    // is not drawn.
    bool pointList = false;
};

struct PixelOptions {
    uint32_t flags = 0;       // PixelFlags
    float maxValue1x = 8.0f;  // ps_1_x range: values are kept within +-maxValue1x
    // ps_1_x, 2 bits per texture stage (stage n at bit 2n): the kind of texture bound (0 none,
    // 1 2-D, 2 cube, 3 volume), and the coordinate ps_1_1-1_3 tex divides by (0 none, 1 y, 2 z, 3 w).
    uint32_t stageKinds = 0;
    uint32_t stageProjected = 0;
    // GLSL the fixed-function part appends after the shader, operating on `oColor`: fog and alpha
    // test; with its uniform declarations.
    std::string epilogueDeclarations, epilogue;
};

// The varyings a pixel half reads (FOG too below shader model 3 when fixed-function fog applies).
std::vector<Varying> PixelInputs(const ParsedShader& ps, bool fogApplies);

// GLSL 330 core of a checked vertex shader. Inputs v# sit at attribute location #; float
// constants are `uniform vec4 vc[256]`, integer `uniform ivec4 vi[16]`, boolean `uniform int
// vb[16]`; the clip position is adjusted through `uniform vec2 uPixelAdjust` as the
// fixed-function generator does it, user clip planes read `uniform vec4 uClipPlanesShader[6]`,
// point sizes `uniform float uPointSize` and `uniform vec2 uPointRange`.
std::string TranslateVertex(const ParsedShader& vs, const VertexOptions& options);
// GLSL 330 core of a checked pixel shader: constants `uniform vec4 pc[224]`, `uniform ivec4
// pi[16]`, `uniform int pb[16]`; sampler (or ps_1_x stage) n is `uTex<n>`; ps_1_x bump-mapping
// stages read `uniform vec4 uBumpMat[8]` (00, 01, 10, 11) and `uniform vec2 uBumpLum[8]`
// (scale, offset). The colour goes to `out vec4 oColor`.
std::string TranslatePixel(const ParsedShader& ps, const PixelOptions& options);

}  // namespace korvo::shader
