// The translator: checked shaders (see parse.cpp) to GLSL 330 core. Registers become globals,
// subroutines functions, the instructions statements with Direct3D 9 arithmetic where GLSL
// differs (reciprocals and square roots of 0, logarithms and powers of |x|, address rounding per
// version, the ps_1_x range and constant clamps, saturated colour outputs below shader model 3).
// Relative constant reads outside the table read 0; every loop runs at most 255 times and all
// loops of an invocation share a budget of executed instructions, so no shader runs away.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/shader/shader.h"
#include "platform/shader/shader_internal.h"

namespace korvo::shader {

// The two halves of a program meet by these names, so a vertex output and a pixel input with the
// same usage and index must come out alike. Normal 2 gives vSem3_2 and colour 2 gives vSem10_2.
// RegValue, TexCoord and Pixel spell vColor, vTex and vFog out themselves, so a change here must
// be made there too.
std::string VaryingName(const Varying& v) {
    if (v.usage == UsageColor && v.usageIndex < 2) return "vColor" + std::to_string(v.usageIndex);
    if (v.usage == UsageTexCoord && v.usageIndex < 8) return "vTex" + std::to_string(v.usageIndex);
    if (v.usage == UsageFog && v.usageIndex == 0) return "vFog";
    return "vSem" + std::to_string(v.usage) + "_" + std::to_string(v.usageIndex);
}

// The returned statement overwrites gl_Position, so it has to come after the normal position is
// written. Vertex passes the size before it is clamped to uPointRange; a size of 0 therefore drops
// the point even where the lower limit would have made it visible.
std::string PointListCull(bool pointList, const std::string& size) {
    if (!pointList) return "";
    // The vertex goes outside the clip volume, so the point is not drawn.
    return "    if (" + size + " <= 0.0) gl_Position = vec4(2.0, 2.0, 0.0, 1.0);\n";
}

// The value of a varying that the pixel half reads and the vertex shader does not supply. Below
// 3.0 colours 0 and 1 don't get here, because VaryingValue takes them from oD0 and oD1 first.
std::string UnwrittenVarying(const Varying& v) {
    if (v.usage == UsageColor) return "vec4(1.0)";
    if (v.usage == UsageFog && v.usageIndex == 0) return "vec4(0.0)";
    return "vec4(0.0, 0.0, 0.0, 1.0)";
}

static bool VaryingIsColor(const Varying& v) { return v.usage == UsageColor; }

// Lists the varyings a pixel shader takes in, each once. Below 3.0 they come from the masks of
// colours and coordinates used; in 3.0 they come from the input declarations, where vPos and vFace
// are passed over because they have another register type and are built in main.
std::vector<Varying> PixelInputs(const ParsedShader& ps, bool fogApplies) {
    std::vector<Varying> in;
    auto add = [&](Varying v) {
        // Two declarations may split one semantic by mask, such as texcoord0.xy and texcoord0.zw.
        // They share one GLSL input, and declaring it twice would not compile.
        for (const Varying& o : in)
            if (o == v) return;
        in.push_back(v);
    };
    if (ps.version.major < 3) {
        for (int i = 0; i < 2; ++i)
            if (ps.colorMask & (1u << i)) add(Varying{UsageColor, uint8_t(i)});
        for (int i = 0; i < 8; ++i)
            if (ps.texCoordMask & (1u << i)) add(Varying{UsageTexCoord, uint8_t(i)});
    } else {
        for (const Declaration& d : ps.declarations)
            if (d.type == RegInput) add(Varying{d.usage, d.usageIndex});
    }
    // A 3.0 shader gets the fog varying just when it declares it, whatever fogApplies says.
    if (fogApplies && ps.version.major < 3) add(Varying{UsageFog, 0});
    return in;
}

namespace {

constexpr const char* kComp = "xyzw";

std::string N(long v) { return std::to_string(v); }

// Turns the bits of a float into GLSL text that reads back as the same value. Working from the
// bits keeps NaN payloads and infinities, which have no literal form and go out through
// uintBitsToFloat.
std::string Float(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    if (!std::isfinite(f)) {
        char b[40];
        std::snprintf(b, sizeof b, "uintBitsToFloat(0x%08Xu)", bits);
        return b;
    }
    char b[40];
    // Nine significant digits are enough to bring back any 32-bit float exactly.
    std::snprintf(b, sizeof b, "%.9g", double(f));
    std::string s = b;
    // 1.0f prints as "1", which GLSL would take for an int, so it becomes "1.0". "0.5" and "1e+10"
    // are float literals already and stay as they are.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string FloatValue(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return Float(bits);
}

// Letters come out in x, y, z, w order: mask 0xB gives "xyw". An empty mask gives an empty string,
// and callers put the result after a dot, so they need at least one bit set.
std::string MaskString(uint8_t mask) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) s.push_back(kComp[i]);
    return s;
}

int MaskCount(uint8_t mask) { return __builtin_popcount(mask); }

// The index of the lowest bit set, used to pick the source component for a scalar target. Mask 0xC
// gives 2 (z); an empty mask gives 0.
int FirstComponent(uint8_t mask) {
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) return i;
    return 0;
}

// The operator for comparing two scalars in ifc and breakc. CmpLe shares the default with values
// outside the enum.
const char* CompareOp(uint8_t c) {
    switch (c) {
        case CmpGt:
            return ">";
        case CmpEq:
            return "==";
        case CmpGe:
            return ">=";
        case CmpLt:
            return "<";
        case CmpNe:
            return "!=";
        default:
            return "<=";
    }
}

// The same choice as CompareOp for whole vectors: GLSL has no < or > on vectors, so setp needs
// these functions, which return a bvec4.
const char* CompareFn(uint8_t c) {
    switch (c) {
        case CmpGt:
            return "greaterThan";
        case CmpEq:
            return "equal";
        case CmpGe:
            return "greaterThanEqual";
        case CmpLt:
            return "lessThan";
        case CmpNe:
            return "notEqual";
        default:
            return "lessThanEqual";
    }
}

// The texture-addressing instructions of ps_1_1-1_3 (texdepth of ps_1_4 with them).
bool IsTexOp1x(uint16_t op) {
    // tex, texcoord and texkill are missing here because Emit deals with them in its switch before
    // it asks this function.
    switch (op) {
        case OpTexBem:
        case OpTexBemL:
        case OpTexReg2Ar:
        case OpTexReg2Gb:
        case OpTexReg2Rgb:
        case OpTexM3x2Pad:
        case OpTexM3x2Tex:
        case OpTexM3x3Pad:
        case OpTexM3x3Tex:
        case OpTexM3x3Spec:
        case OpTexM3x3VSpec:
        case OpTexDp3Tex:
        case OpTexM3x2Depth:
        case OpTexDp3:
        case OpTexM3x3:
        case OpTexDepth:
            return true;
        default:
            return false;
    }
}

// Builds the GLSL text of one shader. EmitBody fills body with the translated instructions and, on
// the way, sets the need and uses flags; Helpers then writes just the functions those flags ask
// for. So Helpers must run after EmitBody, although its text goes in front of the body. Flags are
// not cleared between runs, so one object serves one translation.
class Translator {
  public:
    explicit Translator(const ParsedShader& s) : sh(s), v(s.version) {}
    std::string Vertex(const VertexOptions& o);
    std::string Pixel(const PixelOptions& o);

  private:
    std::string VaryingValue(const Varying& x, const VertexOptions& o);
    // Appends one statement to body at the current indent, four spaces a level. Declarations,
    // helpers and main are not written through here but straight into the result string.
    void Line(const std::string& l) {
        body.append(size_t(indent) * 4, ' ');
        body += l;
        body += '\n';
    }
    bool Ps1x() const { return v.pixel && v.major == 1; }
    bool Ps14() const { return v.pixel && v.major == 1 && v.minor == 4; }
    std::string ConstF(const SrcParam& s, int row);
    std::string RegValue(const SrcParam& s, int row = 0);
    std::string Src(const SrcParam& s, int row = 0);
    // Reads w after the swizzle. A replicated swizzle such as .xxxx puts the chosen component
    // there, and a source without a swizzle gives its own w.
    std::string Scalar(const SrcParam& s) { return "(" + Src(s) + ").w"; }
    std::string Scalar0(const SrcParam& s) { return "(" + Src(s) + ")." + kComp[s.Component(0)]; }
    std::string BoolSrc(const SrcParam& s);
    std::string IntConst(const SrcParam& s);
    std::string TexCoord(int n);
    std::string DstName(const DstParam& d);
    void Assign(const Instruction& ins, const std::string& value);
    std::string Value(const Instruction& ins);
    void Emit(size_t i);
    void EmitBody();
    std::string Sample(int stage, const std::string& coords);
    std::string SamplerCall(const Instruction& ins);
    void TexOp1x(const Instruction& ins);
    std::string Helpers();
    std::string Registers();

    // A reference, not a copy: the parsed shader has to outlive the translator.
    const ParsedShader& sh;
    Version v;
    // The inside of kvBody, and after each label the text of a subroutine as well. The closing
    // brace of the last function is added by Vertex or Pixel.
    std::string body;
    int indent = 1;
    // The number of loops open at this point. It is put into the names of loop variables (kvL0,
    // kvL1), so that an inner loop does not hide the outer one's.
    int loopDepth = 0;
    // Set by Pixel before any code is emitted and null for vertex shaders. Assign reads it under
    // Ps1x, and Sample and TexOp1x serve the ps_1_x instructions.
    const PixelOptions* po = nullptr;
    // When set, each texture coordinate set reads the position inside the point sprite instead of
    // its varying.
    bool spriteCoords = false;
    // Loop body sizes, by instruction index of the loop.
    std::vector<uint32_t> loopCost;
    // Set while operands are turned into text; they make Helpers write kvC and kvV.
    bool usesRelC = false, usesRelV = false;
    bool needTc = false;
    bool needRcp = false, needRsq = false, needLog = false, needLit = false, needExpP = false,
         needLogP = false, needPow = false, needNrm = false;
};

// Row is the offset a matrix instruction adds to the register number: row 2 of c5 reads c7. The
// offset has to be added before the search for a definition, so that each row finds its own.
std::string Translator::ConstF(const SrcParam& s, int row) {
    const char* table = v.pixel ? "pc" : "vc";
    std::string e;
    // The register is not known until the shader runs, so the read goes through kvC, which checks
    // the range. For example c[a0.x + 4] at row 1 becomes kvC(a0.x + 5).
    if (s.relative) {
        usesRelC = true;
        std::string index = s.relType == RegLoop ? "aL" : std::string("a0.") + kComp[s.relComponent];
        e = "kvC(" + index + " + " + N(long(s.number) + row) + ")";
    } else {
        uint32_t n = s.number + uint32_t(row);
        e = std::string(table) + "[" + N(n) + "]";
        // A constant defined in the shader takes precedence over the uniform table, so its value
        // is written in place as a literal.
        for (const auto& [reg, val] : sh.defF)
            if (reg == n)
                e = "vec4(" + Float(val[0]) + ", " + Float(val[1]) + ", " + Float(val[2]) + ", " +
                    Float(val[3]) + ")";
    }
    // ps_1_x constants lie within -1..1.
    if (Ps1x()) e = "clamp(" + e + ", -1.0, 1.0)";
    return e;
}

std::string Translator::TexCoord(int n) {
    if (spriteCoords) return "vec4(gl_PointCoord, 0.0, 1.0)";
    return "vTex" + N(n);
}

// The bare register as a vec4 expression, before swizzle and modifier. Register types without a
// case read as zero.
std::string Translator::RegValue(const SrcParam& s, int row) {
    const uint32_t n = s.number + uint32_t(row);
    switch (s.type) {
        case RegTemp:
            return "r" + N(n);
        case RegInput:
            // Inputs are separate GLSL variables and can't be indexed, so kvV selects one with a
            // switch on the number.
            if (s.relative) {
                usesRelV = true;
                return "kvV(aL + " + N(n) + ")";
            }
            // Below 3.0 the pixel inputs are the colour varyings themselves. In 3.0 v# is a global
            // that main fills from the varyings, and in a vertex shader it is the attribute.
            if (v.pixel && v.major < 3) return "vColor" + N(n);
            return "v" + N(n);
        case RegConst:
            return ConstF(s, row);
        case RegTexture:  // pixel t#: the register in ps_1_1-1_3, the coordinates from ps_1_4
            if (v.pixel && v.major == 1 && v.minor < 4) return "t" + N(n);
            return TexCoord(int(n));
        case RegMisc:
            return n == MiscFace ? "kvFace" : "kvVPos";
        case RegLoop:
            // aL is an int; widening it to a vec4 lets Src put a swizzle on it like on any
            // register.
            return "vec4(float(aL))";
        case RegPredicate:
            return "vec4(p0)";
        default:
            return "vec4(0.0)";
    }
}

// The swizzle is applied first and the modifier to its result, so -r0.y becomes (-(r0).yyyy). The
// result is a vec4 expression that may lack outer parentheses, which is why callers add their own
// before they append a component. Some forms repeat the operand's text; that is harmless because
// reading a register changes nothing.
std::string Translator::Src(const SrcParam& s, int row) {
    std::string e = RegValue(s, row);
    if (s.swizzle != IdentitySwizzle) {
        std::string sw;
        for (int i = 0; i < 4; ++i) sw.push_back(kComp[s.Component(i)]);
        e = "(" + e + ")." + sw;
    }
    switch (s.modifier) {
        case SrcNeg:
            return "(-" + e + ")";
        case SrcBias:
            return "(" + e + " - 0.5)";
        case SrcBiasNeg:
            return "(0.5 - " + e + ")";
        case SrcSign:
            return "(2.0 * " + e + " - 1.0)";
        case SrcSignNeg:
            return "(1.0 - 2.0 * " + e + ")";
        case SrcComp:
            return "(1.0 - " + e + ")";
        case SrcX2:
            return "(2.0 * " + e + ")";
        case SrcX2Neg:
            return "(-2.0 * " + e + ")";
        // Divides x and y by z and leaves z and w alone: (4, 6, 2, 1) becomes (2, 3, 2, 1).
        case SrcDz:
            return "vec4((" + e + ").xy / (" + e + ").z, (" + e + ").zw)";
        // Divides x, y and z by w and keeps w: (4, 6, 2, 2) becomes (2, 3, 1, 2).
        case SrcDw:
            return "vec4((" + e + ").xyz / (" + e + ").w, (" + e + ").w)";
        case SrcAbs:
            return "abs(" + e + ")";
        case SrcAbsNeg:
            return "(-abs(" + e + "))";
        default:
            return e;
    }
}

// A GLSL bool expression from a predicate component or a boolean constant. A constant defined in
// the shader becomes true or false in place of the uniform.
std::string Translator::BoolSrc(const SrcParam& s) {
    std::string e;
    if (s.type == RegPredicate) {
        e = std::string("p0.") + kComp[s.Component(0)];
    } else {
        // The boolean uniforms are int arrays, hence the comparison with 0. The parentheses
        // matter: a leading ! must negate the whole comparison, not the array element.
        e = std::string(v.pixel ? "(pb[" : "(vb[") + N(s.number) + "] != 0)";
        for (const auto& [reg, val] : sh.defB)
            if (reg == s.number) e = val ? "true" : "false";
    }
    return s.modifier == SrcNot ? "!" + e : e;
}

// An ivec4 expression from the shader's own definition or else the uniform table. The stored words
// are cast to signed so that a negative start or step keeps its sign. Loops read x as the count, y
// as the start of aL and z as its step.
std::string Translator::IntConst(const SrcParam& s) {
    for (const auto& [reg, val] : sh.defI)
        if (reg == s.number)
            return "ivec4(" + N(int32_t(val[0])) + ", " + N(int32_t(val[1])) + ", " + N(int32_t(val[2])) +
                   ", " + N(int32_t(val[3])) + ")";
    return std::string(v.pixel ? "pi[" : "vi[") + N(s.number) + "]";
}

// The same type number can mean different registers: 3 is a0 in a vertex shader and t# in a pixel
// shader, 6 is oT# below 3.0 and o# from 3.0. Other types write to kvDiscarded, a global that
// Registers declares, so that the statement still compiles.
std::string Translator::DstName(const DstParam& d) {
    const uint32_t n = d.number;
    switch (d.type) {
        case RegTemp:
            return "r" + N(n);
        case RegAddr:
            return v.pixel ? "t" + N(n) : "a0";
        case RegRastOut:
            return n == RastPosition ? "oPos" : n == RastFog ? "oFog" : "oPts";
        case RegAttrOut:
            return "oD" + N(n);
        case RegTexCrdOut:
            return v.major >= 3 ? "o" + N(n) : "oT" + N(n);
        case RegColorOut:
            return "oC" + N(n);
        case RegDepthOut:
            return "oDepth";
        default:
            return "kvDiscarded";
    }
}

// Writes a vec4 value to an instruction's destination: shift, saturation, the ps_1_x range,
// the write mask, predication and the register's own form (scalars, the address register).
void Translator::Assign(const Instruction& ins, const std::string& valueIn) {
    const DstParam& d = ins.dst;
    std::string value = valueIn;
    // A shift of 1 multiplies by 2.0, a shift of -1 by 0.5. It comes before the clamp: 0.75 with
    // x2 and saturation ends as 1.0, not as 1.5.
    if (d.shift > 0) value = "(" + value + ") * " + N(1 << d.shift) + ".0";
    if (d.shift < 0) value = "(" + value + ") * " + FloatValue(1.0f / float(1 << -d.shift));
    if (d.saturate) {
        // Saturation takes the place of the ps_1_x range clamp; the two are not combined.
        value = "clamp(" + value + ", 0.0, 1.0)";
    } else if (Ps1x() && (d.type == RegTemp || d.type == RegTexture)) {
        value =
            "clamp(" + value + ", " + FloatValue(-po->maxValue1x) + ", " + FloatValue(po->maxValue1x) + ")";
    }
    // oFog, oPts and oDepth are GLSL floats, so a write takes one component of the value, the
    // first in the mask. oPos is a vec4 and is written like other registers.
    const bool scalar = (d.type == RegRastOut && d.number != RastPosition) || d.type == RegDepthOut;
    const bool addr = !v.pixel && d.type == RegAddr;
    std::string mask = MaskString(d.mask);
    // Writes one assignment of val, a vec4 expression, for the components in m. Callers pass the
    // full mask, or a single bit when each component has its own condition.
    auto store = [&](const std::string& target, const std::string& val, uint8_t m) -> std::string {
        std::string ms = MaskString(m);
        if (scalar) return target + " = (" + val + ")." + kComp[FirstComponent(m)] + ";";
        // a0 is an ivec4, so the floats are rounded and then converted. For 1.7 a 1.1 shader gives
        // 1 and later versions floor(2.2) = 2; for -0.5 later versions give floor(0.0) = 0.
        if (addr) {
            // vs_1_1 floors into a0; mova of 2.0 and up rounds to the nearest integer.
            std::string f =
                v.major == 1 ? "floor((" + val + ")." + ms + ")" : "floor((" + val + ")." + ms + " + 0.5)";
            std::string type = MaskCount(m) == 1 ? "int" : "ivec" + N(MaskCount(m));
            return target + "." + ms + " = " + type + "(" + f + ");";
        }
        if (m == 0xF) return target + " = " + val + ";";
        return target + "." + ms + " = (" + val + ")." + ms + ";";
    };
    std::string target = DstName(d);
    // The outputs are separate globals, so a switch picks the target. An index without a case
    // reaches the default and the write is dropped.
    if (d.relative) {
        // vs_3_0 outputs indexed by aL.
        Line("{");
        ++indent;
        Line("vec4 kvT = " + value + ";");
        Line("switch (aL + " + N(d.number) + ") {");
        for (uint32_t k = 0; k < RegisterCount(v, RegOutput); ++k)
            Line("case " + N(k) + ": " + store("o" + N(k), "kvT", d.mask) + " break;");
        Line("default: break;");
        Line("}");
        --indent;
        Line("}");
        return;
    }
    if (!ins.predicated) {
        Line(store(target, value, d.mask));
        return;
    }
    Line("{");
    ++indent;
    // The whole value is computed before the first component is stored. A predicated mov r0.xy,
    // r0.yx would otherwise read the new x when it writes y.
    Line("vec4 kvT = " + value + ";");
    for (int i = 0; i < 4; ++i) {
        if (!(d.mask & (1u << i))) continue;
        // The predicate has a swizzle of its own: with p0.x replicated, all written components
        // test p0.x; with the identity swizzle each tests its own.
        std::string cond = std::string("p0.") + kComp[ins.predicate.Component(i)];
        if (ins.predicate.modifier == SrcNot) cond = "!" + cond;
        Line("if (" + cond + ") " + store(target, "kvT", uint8_t(1u << i)));
    }
    --indent;
    Line("}");
}

// The value an arithmetic instruction computes, as a vec4 expression over its sources.
std::string Translator::Value(const Instruction& ins) {
    const SrcParam* s = ins.src;
    auto S = [&](int i) { return Src(s[i]); };
    // One dot product for each matrix row, with rows taken from consecutive registers: m4x3 with
    // c4 uses c4, c5 and c6. With three set, just xyz take part. Components past the last row get
    // 0.0 to fill the vec4; for m3x2 these are z and w.
    auto rows = [&](int n, bool three) {
        std::string e = "vec4(";
        for (int r = 0; r < 4; ++r) {
            if (r) e += ", ";
            if (r >= n) {
                e += "0.0";
                continue;
            }
            e += three ? "dot((" + S(0) + ").xyz, (" + Src(s[1], r) + ").xyz)"
                       : "dot(" + S(0) + ", " + Src(s[1], r) + ")";
        }
        return e + ")";
    };
    switch (ins.opcode) {
        case OpMov:
        case OpMova:
            return S(0);
        case OpAdd:
            return "(" + S(0) + " + " + S(1) + ")";
        case OpSub:
            return "(" + S(0) + " - " + S(1) + ")";
        case OpMul:
            return "(" + S(0) + " * " + S(1) + ")";
        case OpMad:
            return "(" + S(0) + " * " + S(1) + " + " + S(2) + ")";
        case OpRcp:
            // The flag makes Helpers write kvRcp; an expression that calls a helper without
            // setting its flag would give GLSL that doesn't compile. The scalar result goes to all
            // four components.
            needRcp = true;
            return "vec4(kvRcp(" + Scalar(s[0]) + "))";
        case OpRsq:
            needRsq = true;
            return "vec4(kvRsq(" + Scalar(s[0]) + "))";
        case OpDp3:
            return "vec4(dot((" + S(0) + ").xyz, (" + S(1) + ").xyz))";
        case OpDp4:
            return "vec4(dot(" + S(0) + ", " + S(1) + "))";
        case OpMin:
            return "min(" + S(0) + ", " + S(1) + ")";
        case OpMax:
            return "max(" + S(0) + ", " + S(1) + ")";
        case OpSlt:
            // Converting the bvec4 gives 1.0 for true and 0.0 for false, component by component.
            return "vec4(lessThan(" + S(0) + ", " + S(1) + "))";
        case OpSge:
            return "vec4(greaterThanEqual(" + S(0) + ", " + S(1) + "))";
        case OpExp:
            return "vec4(exp2(" + Scalar(s[0]) + "))";
        case OpLog:
            needLog = true;
            return "vec4(kvLog(" + Scalar(s[0]) + "))";
        case OpExpP:
            // In version 1 expp returns a different number in each component (see kvExpP); later
            // versions give 2 to the x in all of them.
            if (v.major == 1) {
                needExpP = true;
                return "kvExpP(" + Scalar(s[0]) + ")";
            }
            return "vec4(exp2(" + Scalar(s[0]) + "))";
        case OpLogP:
            needLog = true;
            if (v.major == 1) {
                needLogP = true;
                return "kvLogP(" + Scalar(s[0]) + ")";
            }
            return "vec4(kvLog(" + Scalar(s[0]) + "))";
        case OpLit:
            needLit = true;
            return "kvLit(" + S(0) + ")";
        case OpDst:
            // The result is (1, a.y * b.y, a.z, b.w) for sources a and b, so the vec4 is built by
            // hand.
            return "vec4(1.0, (" + S(0) + ").y * (" + S(1) + ").y, (" + S(0) + ").z, (" + S(1) + ").w)";
        case OpLrp:
            // mix takes the start value first, so the sources go in reverse. With a weight of
            // 0.25, source 1 of 8 and source 2 of 4, the result is 4 * 0.75 + 8 * 0.25 = 5.
            return "mix(" + S(2) + ", " + S(1) + ", " + S(0) + ")";
        case OpFrc:
            // Subtracting the floor keeps the result from going negative: -0.25 gives -0.25 - (-1)
            // = 0.75.
            return "(" + S(0) + " - floor(" + S(0) + "))";
        case OpM4x4:
            return rows(4, false);
        case OpM4x3:
            return rows(3, false);
        case OpM3x4:
            return rows(4, true);
        case OpM3x3:
            return rows(3, true);
        case OpM3x2:
            return rows(2, true);
        case OpPow:
            needPow = true;
            return "vec4(kvPow(" + Scalar(s[0]) + ", " + Scalar(s[1]) + "))";
        case OpCrs:
            return "vec4(cross((" + S(0) + ").xyz, (" + S(1) + ").xyz), 0.0)";
        case OpSgn:
            return "sign(" + S(0) + ")";
        case OpAbs:
            return "abs(" + S(0) + ")";
        case OpNrm:
            needNrm = true;
            return "kvNrm(" + S(0) + ")";
        case OpSinCos:
            // Cosine goes to x and sine to y. Sources after the first are not read.
            return "vec4(cos(" + Scalar(s[0]) + "), sin(" + Scalar(s[0]) + "), 0.0, 0.0)";
        case OpCmp:
            // mix with a bvec4 selects and does not blend, so a NaN or infinity in the source not
            // taken can't reach the result. A value of exactly 0 takes source 1; a NaN compares
            // false and takes source 2.
            return "mix(" + S(2) + ", " + S(1) + ", greaterThanEqual(" + S(0) + ", vec4(0.0)))";
        case OpCnd:
            // The comparison is strict: exactly 0.5 takes source 2.
            return "mix(" + S(2) + ", " + S(1) + ", greaterThan(" + S(0) + ", vec4(0.5)))";
        case OpDp2Add:
            return "vec4(dot((" + S(0) + ").xy, (" + S(1) + ").xy) + " + Scalar0(s[2]) + ")";
        case OpDsx:
            return "dFdx(" + S(0) + ")";
        case OpDsy:
            return "dFdy(" + S(0) + ")";
        case OpBem: {
            // The matrix belongs to the stage with the destination's number, and its x and z feed
            // the first result, its y and w the second. With source 0 at (0.5, 0.5), source 1 at
            // (1, 0) and a matrix of (0.1, 0.2, 0.3, 0.4), the result is (0.6, 0.7).
            std::string m = "uBumpMat[" + N(ins.dst.number) + "]";
            return "vec4((" + S(0) + ").x + " + m + ".x * (" + S(1) + ").x + " + m + ".z * (" + S(1) +
                   ").y, (" + S(0) + ").y + " + m + ".y * (" + S(1) + ").x + " + m + ".w * (" + S(1) +
                   ").y, 0.0, 0.0)";
        }
        default:
            return "vec4(0.0)";
    }
}

// NOTE: coordinates go through kvTc before every lookup: llvmpipe reads stray memory (and can
// fault) when nearest sampling meets NaN or huge coordinates, which shaders can compute.
std::string Translator::Sample(int stage, const std::string& coords) {
    needTc = true;
    // Two bits for each stage: 0x30 gives stage 2 the value 3, a volume. Pixel decodes the same
    // bits to declare the samplers, and the two must agree, since the sampler type fixes how many
    // coordinates texture takes.
    uint32_t kind = (po->stageKinds >> (stage * 2)) & 3;
    std::string sampler = "uTex" + N(stage);
    if (kind == 2 || kind == 3) return "texture(" + sampler + ", kvTc(" + coords + ").xyz)";
    return "texture(" + sampler + ", kvTc(" + coords + ").xy)";
}

// texld and its variants of 2.0 and up (and texldl of vs_3_0).
std::string Translator::SamplerCall(const Instruction& ins) {
    // The second source names the sampler rather than a value. Its declared type decides the
    // number of coordinates; without a declaration it counts as 2D.
    const SrcParam& smp = ins.src[1];
    const Declaration* d = sh.FindDeclaration(RegSampler, smp.number);
    uint8_t type = d ? d->samplerType : uint8_t(Sampler2d);
    // Vertex textures have a prefix of their own because uniforms are shared by name across a
    // linked program; with uTex, sampler 0 of both halves would be one uniform.
    std::string name = (v.pixel ? "uTex" : "uVTex") + N(smp.number);
    needTc = true;
    // The division is written inside kvTc, so that the infinity or NaN from a w of 0 is caught
    // before the lookup. With w = 2, (4, 2, 0, 2) looks up (2, 1, 0).
    std::string src = Src(ins.src[0]);
    // texldp divides by w before the lookup.
    std::string c = ins.control == TexLdProject && ins.opcode == OpTex
                        ? "kvTc(vec4((" + src + ").xyz / (" + src + ").w, 1.0))"
                        : "kvTc(" + src + ")";
    std::string coords = type == Sampler2d ? c + ".xy" : c + ".xyz";
    std::string call;
    if (ins.opcode == OpTexLdl) {
        // The level comes from the w of the same source, taken after kvTc and so limited as well.
        call = "textureLod(" + name + ", " + coords + ", " + c + ".w)";
    } else if (ins.opcode == OpTexLdd) {
        // textureGrad wants gradients with as many components as the coordinates have.
        std::string sw = type == Sampler2d ? ".xy" : ".xyz";
        call = "textureGrad(" + name + ", " + coords + ", kvTc(" + Src(ins.src[2]) + ")" + sw + ", kvTc(" +
               Src(ins.src[3]) + ")" + sw + ")";
    } else if (ins.control == TexLdProject) {
        // No division here: it is already part of the coordinates built above.
        call = "texture(" + name + ", " + coords + ")";
    } else if (ins.control == TexLdBias) {
        call = "texture(" + name + ", " + coords + ", " + c + ".w)";
    } else {
        call = "texture(" + name + ", " + coords + ")";
    }
    // A swizzle on the sampler rearranges the texel that was read, not the coordinates.
    if (smp.swizzle != IdentitySwizzle) {
        std::string sw;
        for (int i = 0; i < 4; ++i) sw.push_back(kComp[smp.Component(i)]);
        call = "(" + call + ")." + sw;
    }
    return call;
}

// The texture-addressing instructions of ps_1_1-1_3 (and texdepth of ps_1_4).
void Translator::TexOp1x(const Instruction& ins) {
    // In these instructions one number names the destination register, the texture stage and the
    // coordinate set. The matrix instructions also look back from it to the pads at m - 1 and m -
    // 2.
    const int m = ins.dst.number;
    auto assignT = [&](const std::string& value) { Assign(ins, value); };
    std::string S = ins.srcCount > 0 ? Src(ins.src[0]) : std::string();
    std::string tc = TexCoord(m);
    std::string bump = "uBumpMat[" + N(m) + "]";
    // The normal need not have unit length, since the formula divides by N.N. With N = (0, 0, 2)
    // and E = (1, 0, 1), N.E is 2 and N.N is 4, so R = (0, 0, 2) - (1, 0, 1) = (-1, 0, 1). The
    // braces keep the local names apart when a shader does this twice.
    auto reflect = [&](const std::string& eye) {
        // The eye vector reflected about the normal built by the pads: 2 N (N.E) / (N.N) - E.
        Line("{");
        ++indent;
        Line("vec3 kvN = vec3(kvPad" + N(m - 2) + ", kvPad" + N(m - 1) + ", dot((" + tc + ").xyz, (" + S +
             ").xyz));");
        Line("vec3 kvE = " + eye + ";");
        Line("vec3 kvR = 2.0 * kvN * dot(kvN, kvE) / dot(kvN, kvN) - kvE;");
        Assign(ins, Sample(m, "vec4(kvR, 0.0)"));
        --indent;
        Line("}");
    };
    // The coordinate divided as the stage's projected flag says: what tex samples, and what
    // texbem and texbeml perturb (the perturbation itself is not divided).
    auto projected = [&]() {
        // The two bits are the index of the dividing component, and 0 means no division. A
        // stageProjected of 0xC gives stage 1 the value 3, so its coordinates are divided by w.
        uint32_t div = (po->stageProjected >> (m * 2)) & 3;
        return div ? "(" + tc + " / (" + tc + ")." + kComp[div] + ")" : tc;
    };
    switch (ins.opcode) {
        case OpTex:
            assignT(Sample(m, projected()));
            break;
        case OpTexCoord:
            assignT("vec4(clamp((" + tc + ").xyz, 0.0, 1.0), 1.0)");
            break;
        case OpTexKill:
            break;  // handled with the other versions' texkill
        case OpTexBem:
        case OpTexBemL: {
            const std::string c = projected();
            std::string uv = "vec4((" + c + ").x + " + bump + ".x * (" + S + ").x + " + bump + ".z * (" + S +
                             ").y, (" + c + ").y + " + bump + ".y * (" + S + ").x + " + bump + ".w * (" + S +
                             ").y, 0.0, 0.0)";
            if (ins.opcode == OpTexBem) {
                assignT(Sample(m, uv));
            } else {
                // The third component of the source is scaled and offset to a brightness: 0.5 with
                // a scale of 1 and an offset of 0.25 gives 0.75. It multiplies all four components
                // of the texel, alpha included.
                std::string lum =
                    "clamp((" + S + ").z * uBumpLum[" + N(m) + "].x + uBumpLum[" + N(m) + "].y, 0.0, 1.0)";
                assignT("(" + Sample(m, uv) + " * " + lum + ")");
            }
            break;
        }
        case OpTexReg2Ar:
            // Alpha becomes the first coordinate and red the second.
            assignT(Sample(m, "vec4((" + S + ").w, (" + S + ").x, 0.0, 0.0)"));
            break;
        case OpTexReg2Gb:
            assignT(Sample(m, "vec4((" + S + ").y, (" + S + ").z, 0.0, 0.0)"));
            break;
        case OpTexReg2Rgb:
            assignT(Sample(m, "vec4((" + S + ").xyz, 0.0)"));
            break;
        case OpTexM3x2Pad:
        case OpTexM3x3Pad:
            // A pad writes no register. It leaves one row's dot product in a local that the
            // closing instruction of the group reads by stage number, so it is not put in a block
            // of its own, where the name would end too early.
            Line("float kvPad" + N(m) + " = dot((" + tc + ").xyz, (" + S + ").xyz);");
            break;
        case OpTexM3x2Tex:
            assignT(
                Sample(m, "vec4(kvPad" + N(m - 1) + ", dot((" + tc + ").xyz, (" + S + ").xyz), 0.0, 0.0)"));
            break;
        case OpTexM3x2Depth:
            Line("{");
            ++indent;
            Line("float kvW = dot((" + tc + ").xyz, (" + S + ").xyz);");
            // The pad holds the numerator and this row the divisor. A divisor of 0 gives depth
            // 1.0, the far end, instead of a division by zero.
            Line("oDepth = kvW == 0.0 ? 1.0 : kvPad" + N(m - 1) + " / kvW;");
            assignT("vec4(oDepth)");
            --indent;
            Line("}");
            break;
        case OpTexM3x3Tex:
            assignT(Sample(m, "vec4(kvPad" + N(m - 2) + ", kvPad" + N(m - 1) + ", dot((" + tc + ").xyz, (" +
                                  S + ").xyz), 0.0)"));
            break;
        case OpTexM3x3:
            assignT("vec4(kvPad" + N(m - 2) + ", kvPad" + N(m - 1) + ", dot((" + tc + ").xyz, (" + S +
                    ").xyz), 1.0)");
            break;
        case OpTexM3x3Spec:
            // Here the eye vector is a source operand; the other form below gathers it from the w
            // components of the three coordinate sets.
            reflect("(" + Src(ins.src[1]) + ").xyz");
            break;
        case OpTexM3x3VSpec:
            reflect("vec3((" + TexCoord(m - 2) + ").w, (" + TexCoord(m - 1) + ").w, (" + tc + ").w)");
            break;
        case OpTexDp3Tex:
            assignT(Sample(m, "vec4(dot((" + tc + ").xyz, (" + S + ").xyz), 0.0, 0.0, 0.0)"));
            break;
        case OpTexDp3:
            assignT("vec4(dot((" + tc + ").xyz, (" + S + ").xyz))");
            break;
        case OpTexDepth:
            // Works on r5, which Registers declares for ps_1_4 even when the shader's own register
            // count is lower.
            Line("oDepth = r5.y == 0.0 ? 1.0 : r5.x / r5.y;");
            break;
        default:
            break;
    }
}

// Turns instruction i into statements. Flow control changes indent and loopDepth, so instructions
// must be passed in order; those not caught by the switch end as a Value stored by Assign.
void Translator::Emit(size_t i) {
    const Instruction& ins = sh.code[i];
    const uint16_t op = ins.opcode;
    switch (op) {
        case OpNop:
        case OpDcl:
        case OpDef:
        case OpDefI:
        case OpDefB:
        case OpPhase:
            // These leave no statement. Definitions are used where the constants are read, and
            // declarations when Vertex and Pixel write the head of the shader.
            return;
        case OpIf:
            Line("if (" + BoolSrc(ins.src[0]) + ") {");
            ++indent;
            return;
        case OpIfC:
            Line("if (" + Scalar0(ins.src[0]) + " " + CompareOp(ins.control) + " " + Scalar0(ins.src[1]) +
                 ") {");
            ++indent;
            return;
        case OpElse:
            --indent;
            Line("} else {");
            ++indent;
            return;
        case OpEndIf:
        case OpEndLoop:
        case OpEndRep:
            --indent;
            Line("}");
            // A loop opened two blocks, the for and one around it for its variables, so a second
            // brace is due. loopDepth goes down first, to give the number this loop was opened
            // with; aL is restored before the outer brace because the saved copy lives in that
            // block.
            if (op != OpEndIf) {
                --loopDepth;
                --indent;
                if (op == OpEndLoop) Line("aL = kvSaveAL" + N(loopDepth) + ";");
                Line("}");
            }
            return;
        case OpLoop:
        case OpRep: {
            std::string k = N(loopDepth);
            Line("{");
            ++indent;
            // loop runs aL from y in steps of z: (3, 4, 2, 0) gives three passes with aL at 4, 6
            // and 8. The old aL is saved because an enclosing loop may still be using it. rep has
            // just a count and leaves aL alone.
            if (op == OpLoop) {
                Line("ivec4 kvL" + k + " = " + IntConst(ins.src[1]) + ";");
                Line("int kvSaveAL" + k + " = aL;");
                Line("aL = kvL" + k + ".y;");
            } else {
                Line("ivec4 kvL" + k + " = " + IntConst(ins.src[0]) + ";");
            }
            std::string step = op == OpLoop ? ", aL += kvL" + k + ".z" : "";
            // A negative count is clamped to 0 and gives no pass at all.
            Line("for (int kvI" + k + " = 0; kvI" + k + " < clamp(kvL" + k + ".x, 0, 255); ++kvI" + k + step +
                 ") {");
            ++indent;
            // Paid before the pass runs. With a cost of 100, the 65535 that kvBudget starts with
            // allows 655 passes, and the next one finds -65 and leaves. The budget is not
            // refilled, so from then on each loop the invocation enters ends at its first pass.
            Line("kvBudget -= " + N(loopCost[i]) + ";");
            Line("if (kvBudget < 0) break;");
            ++loopDepth;
            return;
        }
        case OpBreak:
            Line("break;");
            return;
        case OpBreakC:
            Line("if (" + Scalar0(ins.src[0]) + " " + CompareOp(ins.control) + " " + Scalar0(ins.src[1]) +
                 ") break;");
            return;
        case OpBreakP:
            Line("if (" + BoolSrc(ins.src[0]) + ") break;");
            return;
        case OpCall:
            Line("kvSub" + N(ins.src[0].number) + "();");
            return;
        case OpCallNz:
            Line("if (" + BoolSrc(ins.src[1]) + ") kvSub" + N(ins.src[0].number) + "();");
            return;
        case OpRet:
            Line("return;");
            return;
        // Subroutines follow the main code in the instruction stream. A label therefore ends the
        // function being written, kvBody or the subroutine before, and starts its own.
        case OpLabel:
            --indent;
            Line("}");
            Line("void kvSub" + N(ins.src[0].number) + "() {");
            ++indent;
            return;
        case OpTexKill: {
            std::string e;
            const DstParam& d = ins.dst;
            if (d.type == RegTemp)
                e = "r" + N(d.number);
            else if (d.type == RegInput)
                e = "v" + N(d.number);  // ps_3_0 inputs
            else
                e = TexCoord(d.number);
            // ps_1_x tests x, y and z; later versions the components of the mask.
            uint8_t mask = v.major == 1 ? 7 : d.mask;
            std::string ms = MaskString(mask);
            // lessThan and any take vectors only, so a single component is compared as a scalar. A
            // component of exactly 0 doesn't discard the pixel.
            if (MaskCount(mask) == 1)
                Line("if ((" + e + ")." + ms + " < 0.0) discard;");
            else
                Line("if (any(lessThan((" + e + ")." + ms + ", vec" + N(MaskCount(mask)) +
                     "(0.0)))) discard;");
            return;
        }
        case OpSetP: {
            // All four components are compared, and the mask then picks the ones stored in p0.
            std::string cmp =
                std::string(CompareFn(ins.control)) + "(" + Src(ins.src[0]) + ", " + Src(ins.src[1]) + ")";
            std::string ms = MaskString(ins.dst.mask);
            if (!ins.predicated) {
                Line("p0." + ms + " = (" + cmp + ")." + ms + ";");
            } else {
                Line("{");
                ++indent;
                Line("bvec4 kvB = " + cmp + ";");
                for (int c = 0; c < 4; ++c) {
                    if (!(ins.dst.mask & (1u << c))) continue;
                    std::string cond = std::string("p0.") + kComp[ins.predicate.Component(c)];
                    if (ins.predicate.modifier == SrcNot) cond = "!" + cond;
                    Line("if (" + cond + ") p0." + kComp[c] + " = kvB." + kComp[c] + ";");
                }
                --indent;
                Line("}");
            }
            return;
        }
        case OpTex:
            // In version 1 the stage follows from the destination's number; from 2.0 a sampler
            // operand names it, which is why SamplerCall takes over.
            if (v.pixel && v.major == 1) {
                if (v.minor < 4) {
                    TexOp1x(ins);
                    return;
                }
                // ps_1_4 texld r(n): stage n, coordinates from t# or (second phase) r#.
                Assign(ins, Sample(ins.dst.number, Src(ins.src[0])));
                return;
            }
            Assign(ins, SamplerCall(ins));
            return;
        case OpTexLdl:
        case OpTexLdd:
            Assign(ins, SamplerCall(ins));
            return;
        case OpTexCoord:
            // In ps_1_4 the source is named and passes without the 0 to 1 clamp that TexOp1x puts
            // on the older form; w is set to 1 in both.
            if (Ps14()) {
                Assign(ins, "vec4((" + Src(ins.src[0]) + ").xyz, 1.0)");
                return;
            }
            TexOp1x(ins);
            return;
        default:
            break;
    }
    if (v.pixel && v.major == 1 && IsTexOp1x(op)) {
        TexOp1x(ins);
        return;
    }
    Assign(ins, Value(ins));
}

// Runs twice over the code: first to work out what a pass of each loop costs, since Emit needs
// that number at the loop's start, then to write the statements.
void Translator::EmitBody() {
    // Each loop's cost: the instructions of its body, at least one.
    loopCost.assign(sh.code.size(), 1);
    for (size_t i = 0; i < sh.code.size(); ++i) {
        uint16_t op = sh.code[i].opcode;
        if (op != OpLoop && op != OpRep) continue;
        // Counts nested loops, so that the search stops at this loop's own end. For loop, add,
        // rep, mul, endrep, endloop the outer cost is 4 (add, rep, mul, endrep) and the inner is
        // 1.
        int depth = 0;
        uint32_t n = 0;
        for (size_t j = i + 1; j < sh.code.size(); ++j) {
            uint16_t o = sh.code[j].opcode;
            if (o == OpLoop || o == OpRep) ++depth;
            if (o == OpEndLoop || o == OpEndRep) {
                if (depth == 0) break;
                --depth;
            }
            ++n;
        }
        // A cost of 0 would let an empty loop run without using up any budget.
        loopCost[i] = std::max<uint32_t>(1, n);
    }
    for (size_t i = 0; i < sh.code.size(); ++i) {
        const Instruction& ins = sh.code[i];
        // The flag sits on the second instruction of a pair, so the first is recognised by looking
        // one ahead.
        if (i + 1 < sh.code.size() && sh.code[i + 1].coissue) {
            // A co-issued pair reads its sources before either writes.
            const Instruction& second = sh.code[i + 1];
            Line("{");
            ++indent;
            Line("vec4 kvCo0 = " + Value(ins) + ";");
            Line("vec4 kvCo1 = " + Value(second) + ";");
            Assign(ins, "kvCo0");
            Assign(second, "kvCo1");
            --indent;
            Line("}");
            // The second instruction is already written, so the loop must step over it.
            ++i;
            continue;
        }
        Emit(i);
    }
}

// Writes the functions the emitted code calls. The text goes after the registers and inputs,
// because kvV names them, and before the body that uses it.
std::string Translator::Helpers() {
    std::string h;
    // A NaN becomes 0 first, as clamp gives no defined result for one; what remains is held within
    // 65536 either way, infinities included.
    if (needTc) h += "vec4 kvTc(vec4 c) { return clamp(mix(c, vec4(0.0), isnan(c)), -65536.0, 65536.0); }\n";
    // The bits are those of positive infinity. Negative zero equals 0.0 and also gives positive
    // infinity.
    if (needRcp) h += "float kvRcp(float x) { return x == 0.0 ? uintBitsToFloat(0x7F800000u) : 1.0 / x; }\n";
    // An input of exactly 1 returns exactly 1, where inversesqrt may be slightly off.
    if (needRsq)
        h += "float kvRsq(float x) { x = abs(x); return x == 0.0 ? uintBitsToFloat(0x7F800000u) : x == 1.0 ? "
             "1.0 : "
             "inversesqrt(x); }\n";
    // Zero gives the lowest finite float rather than minus infinity, so multiplying the result by
    // 0 gives 0 and not NaN.
    if (needLog) h += "float kvLog(float x) { x = abs(x); return x == 0.0 ? -3.40282347e38 : log2(x); }\n";
    // pow is |x| to the y, with 0 to the 0 one and 0 to a negative power infinite, as shader-model
    // hardware computes it (GLSL leaves pow(0, y) undefined).
    if (needPow)
        h += "float kvPow(float x, float y) {\n    x = abs(x);\n    if (y == 0.0) return 1.0;\n"
             "    if (x == 0.0) return y > 0.0 ? 0.0 : uintBitsToFloat(0x7F800000u);\n    return pow(x, "
             "y);\n}\n";
    // nrm scales all four components by the reciprocal length of the first three; a zero vector
    // stays zero.
    if (needNrm)
        h += "vec4 kvNrm(vec4 v) {\n    float d = dot(v.xyz, v.xyz);\n"
             "    return d == 0.0 ? vec4(0.0) : v * inversesqrt(d);\n}\n";
    // x is the diffuse term, y the specular base and w its power: (0.5, 0.25, 0, 2) gives (1, 0.5,
    // 0.0625, 1). With x at or below 0 the specular part stays 0, whatever y is.
    if (needLit)
        h += "vec4 kvLit(vec4 s) {\n    vec4 d = vec4(1.0, 0.0, 0.0, 1.0);\n"
             "    float p = clamp(s.w, -127.9961, 127.9961);\n"
             "    if (s.x > 0.0) { d.y = s.x; if (s.y > 0.0) d.z = pow(s.y, p); }\n    return d;\n}\n";
    // For x = 2.5 the result is (4, 0.5, 5.657, 1): the power of the whole part, the fraction, the
    // full power and one.
    if (needExpP)
        h += "vec4 kvExpP(float x) { float f = floor(x); return vec4(exp2(f), x - f, exp2(x), 1.0); }\n";
    // Splits |x| into exponent and mantissa: 10 gives (3, 1.25, 3.32, 1), as 10 = 1.25 * 8. Zero
    // is handled apart because its logarithm has no finite value.
    if (needLogP)
        h += "vec4 kvLogP(float x) {\n    x = abs(x);\n    if (x == 0.0) return vec4(-3.40282347e38, 1.0, "
             "-3.40282347e38, 1.0);\n    float e = floor(log2(x));\n    return vec4(e, x / exp2(e), log2(x), "
             "1.0);\n}\n";
    if (usesRelC) {
        // Relative reads: the table, definitions winning, 0 outside it.
        uint32_t n = RegisterCount(v, RegConst);
        std::string table = v.pixel ? "pc" : "vc";
        h += "vec4 kvC(int i) {\n    if (i < 0 || i >= " + N(n) + ") return vec4(0.0);\n";
        // The uniform table does not hold the shader's own definitions, so each is tested by
        // number before the table is read.
        for (const auto& [reg, val] : sh.defF)
            h += "    if (i == " + N(reg) + ") return vec4(" + Float(val[0]) + ", " + Float(val[1]) + ", " +
                 Float(val[2]) + ", " + Float(val[3]) + ");\n";
        h += "    return " + table + "[i];\n}\n";
    }
    if (usesRelV) {
        h += "vec4 kvV(int i) {\n    switch (i) {\n";
        uint32_t done = 0;  // a register may carry several declarations (one per mask)
        for (const Declaration& d : sh.declarations)
            if (d.type == RegInput && !(done & (1u << d.number))) {
                done |= 1u << d.number;
                h += "    case " + N(d.number) + ": return v" + N(d.number) + ";\n";
            }
        h += "    default: return vec4(0.0);\n    }\n}\n";
    }
    return h;
}

// The globals that kvBody and the subroutines share. Their initialisers run anew for each vertex
// or pixel, so no value is carried over from one to the next. Version 1 pixel shaders get a
// minimum number of temporaries because the code around them names some directly: r0 for the
// colour, r5 for texdepth.
std::string Translator::Registers() {
    std::string r;
    for (uint32_t i = 0; i < std::max<uint32_t>(sh.tempCount, Ps14()                    ? 6
                                                              : v.pixel && v.major == 1 ? 2
                                                                                        : 0);
         ++i)
        r += "vec4 r" + N(i) + " = vec4(0.0);\n";
    if (!v.pixel) r += "ivec4 a0 = ivec4(0);\n";
    r += "int aL = 0;\nbvec4 p0 = bvec4(false);\nint kvBudget = 65535;\nvec4 kvDiscarded;\n";
    return r;
}

// The statements that give a varying its value at the end of a vertex shader: from the
// register below 3.0 (colours saturated), from the declared output components in 3.0, else the
// default. A 3.0 shader feeding a pixel shader gives a colour it has no output for as
// (0, 0, 0, 1); the fixed pixel stages keep their own defaults (white diffuse).
std::string Translator::VaryingValue(const Varying& x, const VertexOptions& o) {
    // The statements are text for the end of main, after kvBody has filled the output registers.
    const std::string name = VaryingName(x);
    if (v.major < 3) {
        // oD0 starts at one and oD1 at zero: what a shader leaves unwritten of the diffuse
        // colour reads one, of the specular colour zero.
        if (x.usage == UsageColor && x.usageIndex < 2)
            return "    " + name + " = clamp(oD" + N(x.usageIndex) + ", 0.0, 1.0);\n";
        if (x.usage == UsageTexCoord && x.usageIndex < 8) {
            // A source of 0 or more redirects the set: with texCoordSource[1] at 0, vTex1 takes
            // oT0. A negative entry keeps the set's own number, and the mask holds the result
            // within the eight registers.
            int src = o.texCoordSource[x.usageIndex] >= 0 ? o.texCoordSource[x.usageIndex] : x.usageIndex;
            return "    " + name + " = oT" + N(src & 7) + ";\n";
        }
        if (x.usage == UsageFog && x.usageIndex == 0)
            return "    " + name + " = vec4(oFog, 0.0, 0.0, 0.0);\n";
    }
    if (v.major < 3) return "    " + name + " = " + UnwrittenVarying(x) + ";\n";
    const bool unmatchedBlack = VaryingIsColor(x) && !o.fixedPixelHalf;
    std::string s =
        "    " + name + " = " + (unmatchedBlack ? "vec4(0.0, 0.0, 0.0, 1.0)" : UnwrittenVarying(x)) + ";\n";
    // Just the lookup is redirected; the varying keeps the name the pixel half expects.
    Varying want = x;
    if (x.usage == UsageTexCoord && x.usageIndex < 8 && o.texCoordSource[x.usageIndex] >= 0)
        want.usageIndex = uint8_t(o.texCoordSource[x.usageIndex]);
    // The default is already in place and each matching declaration overwrites its own components:
    // an o3 declared as texcoord0.xy gives (o3.x, o3.y, 0, 1). The search goes on after a match
    // because other declarations may supply the rest.
    for (const Declaration& d : sh.declarations) {
        if (d.type != RegOutput || d.usage != want.usage || d.usageIndex != want.usageIndex) continue;
        std::string ms = MaskString(d.mask);
        // A fog output of one component is the fog factor, the first component of the varying.
        if (x.usage == UsageFog && x.usageIndex == 0 && MaskCount(d.mask) == 1)
            s += "    " + name + ".x = o" + N(d.number) + "." + kComp[FirstComponent(d.mask)] + ";\n";
        else
            s += "    " + name + "." + ms + " = o" + N(d.number) + "." + ms + ";\n";
    }
    return s;
}

// Builds the text in the order GLSL needs: inputs, uniforms and outputs, registers, helpers,
// prototypes, body, main. The body is translated halfway through, after the registers are written
// and before the helpers, whose choice depends on it.
std::string Translator::Vertex(const VertexOptions& o) {
    std::string s = "#version 330 core\n";
    for (const Declaration& d : sh.declarations)
        if (d.type == RegInput) s += "layout(location = " + N(d.number) + ") in vec4 v" + N(d.number) + ";\n";
    s += "uniform vec4 vc[256];\nuniform ivec4 vi[16];\nuniform int vb[16];\n";
    s += "uniform vec2 uPixelAdjust;\nuniform float uPointSize;\nuniform vec2 uPointRange;\n";
    if (o.clipPlanes) s += "uniform vec4 uClipPlanesShader[6];\nout float gl_ClipDistance[6];\n";
    for (const Declaration& d : sh.declarations)
        if (d.type == RegSampler) {
            const char* t = d.samplerType == SamplerCube     ? "samplerCube"
                            : d.samplerType == SamplerVolume ? "sampler3D"
                                                             : "sampler2D";
            s += std::string("uniform ") + t + " uVTex" + N(d.number) + ";\n";
        }
    // The varyings: what this shader writes and what the pixel half reads.
    std::vector<Varying> outs;
    // A varying may be both written by the shader and required by the pixel half, and must be
    // declared once.
    auto add = [&](Varying x) {
        for (const Varying& e : outs)
            if (e == x) return;
        outs.push_back(x);
    };
    if (v.major < 3) {
        for (int i = 0; i < 2; ++i)
            if (sh.colorOutMask & (1u << i)) add(Varying{UsageColor, uint8_t(i)});
        for (int i = 0; i < 8; ++i)
            if (sh.outputMask & (1u << i)) add(Varying{UsageTexCoord, uint8_t(i)});
        if (sh.writesFog) add(Varying{UsageFog, 0});
    } else {
        for (const Declaration& d : sh.declarations)
            if (d.type == RegOutput && d.usage != UsagePosition && d.usage != UsagePSize &&
                !(d.usage == UsagePositionT))
                add(Varying{d.usage, d.usageIndex});
    }
    // What the pixel half reads has to exist as an output even if this shader never writes it;
    // VaryingValue then gives it a default.
    for (const Varying& r : o.required) add(r);
    for (const Varying& x : outs) {
        // Pixel puts the same qualifier on its inputs from PixelFlat; the two halves have to agree
        // or the program may not link.
        std::string q = (o.flatColors && VaryingIsColor(x)) ? "flat " : "";
        s += q + "out vec4 " + VaryingName(x) + ";\n";
    }
    s += Registers();
    // Unwritten outputs below 3.0: the diffuse colour reads one, the specular colour zero, the fog
    // factor zero (fully fogged).
    if (v.major < 3) {
        s += "vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);\nvec4 oD0 = vec4(1.0);\nvec4 oD1 = vec4(0.0);\n"
             "float oFog = 0.0;\nfloat oPts = 1.0;\n";
        for (int i = 0; i < 8; ++i) s += "vec4 oT" + N(i) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    } else {
        // An output declared as a colour starts at 0 in every channel: what the shader leaves
        // unwritten of it reads 0.
        for (uint32_t i = 0; i < RegisterCount(v, RegOutput); ++i) {
            bool color = false;
            for (const Declaration& d : sh.declarations)
                if (d.type == RegOutput && d.number == i && d.usage == UsageColor) color = true;
            s += "vec4 o" + N(i) + (color ? " = vec4(0.0);\n" : " = vec4(0.0, 0.0, 0.0, 1.0);\n");
        }
    }
    // Set before EmitBody, which may turn it on for vertex textures but doesn't turn it off. main
    // calls kvTc itself for a fixed pixel half.
    needTc = o.fixedPixelHalf;
    body.clear();
    indent = 1;
    EmitBody();
    s += Helpers();
    // kvBody is written ahead of the subroutines it calls, so they need prototypes.
    for (const Instruction& ins : sh.code)
        if (ins.opcode == OpLabel) s += "void kvSub" + N(ins.src[0].number) + "();\n";
    s += "void kvBody() {\n" + body + "}\n";
    // The epilogue: clip position through the fixed-function mapping, clip planes in clip space,
    // point size, varyings.
    s += v.major < 3 ? "void main() {\n    oPts = uPointSize;\n    kvBody();\n"
                     : "void main() {\n    kvBody();\n";
    std::string pos = "vec4(0.0)";
    // main sets oPts to uPointSize before it calls kvBody, so a shader that writes its own size
    // wins and one that doesn't gets the uniform.
    std::string psize = "oPts";
    if (v.major < 3) {
        pos = "oPos";
    } else {
        psize = "uPointSize";
        for (const Declaration& d : sh.declarations) {
            if (d.type != RegOutput) continue;
            // From 3.0 any output register can carry the position, so it is found by its semantic.
            // Without such a declaration the position stays all zero.
            if (d.usage == UsagePosition && d.usageIndex == 0) pos = "o" + N(d.number);
            if (d.usage == UsagePSize) psize = "o" + N(d.number) + "." + kComp[FirstComponent(d.mask)];
        }
    }
    s += "    vec4 kvClip = " + pos + ";\n";
    // y is turned over, and depth goes from the range 0 to w to the range -w to w: z = 1 with w =
    // 2 becomes 0. The adjustment is multiplied by w so that it is a constant shift once the
    // hardware has divided by w.
    s +=
        "    gl_Position = vec4(kvClip.x + kvClip.w * uPixelAdjust.x, -kvClip.y + kvClip.w * uPixelAdjust.y, "
        "2.0 * kvClip.z - kvClip.w, kvClip.w);\n";
    // The distances use kvClip, the position before the flip and the depth change, so the plane
    // uniforms must be in that space.
    for (int i = 0; i < 6; ++i)
        if (o.clipPlanes & (1u << i))
            s += "    gl_ClipDistance[" + N(i) + "] = dot(kvClip, uClipPlanesShader[" + N(i) + "]);\n";
    s += "    gl_PointSize = clamp(" + psize + ", uPointRange.x, uPointRange.y);\n";
    s += PointListCull(o.pointList, psize);
    for (const Varying& x : outs) s += VaryingValue(x, o);
    if (o.fixedPixelHalf) {
        // A fixed-function pixel half samples the texture coordinates as they come: they leave
        // through kvTc (see Sample).
        for (const Varying& x : outs)
            if (x.usage == UsageTexCoord) s += "    " + VaryingName(x) + " = kvTc(" + VaryingName(x) + ");\n";
    }
    s += "}\n";
    return s;
}

// Works like Vertex, with the caller's epilogue placed after the shader's colour is known. The
// version decides where things come from: sampler types from the stage bits in 1.x and from
// declarations later, the colour from r0 or oC0.
std::string Translator::Pixel(const PixelOptions& o) {
    // Has to be set before EmitBody, since the ps_1_x paths read the options through it.
    po = &o;
    spriteCoords = (o.flags & PixelPointSprite) != 0;
    const bool flat = (o.flags & PixelFlat) != 0;
    std::string s = "#version 330 core\n";
    // Whether fog is read is found by looking for the varying's name in the epilogue text, so an
    // epilogue that uses fog must call it vFog, as VaryingName does.
    bool fogInput = o.epilogue.find("vFog") != std::string::npos;
    std::vector<Varying> ins = PixelInputs(sh, fogInput);
    for (const Varying& x : ins) {
        std::string q = (flat && VaryingIsColor(x)) ? "flat " : "";
        s += q + "in vec4 " + VaryingName(x) + ";\n";
    }
    s += "uniform vec4 pc[224];\nuniform ivec4 pi[16];\nuniform int pb[16];\n";
    if (v.major == 1) {
        for (int i = 0; i < 8; ++i) {
            // Version 1 shaders have no sampler declarations; the mask tells which stages are
            // sampled.
            if (!(sh.samplerMask & (1u << i))) continue;
            uint32_t kind = (o.stageKinds >> (i * 2)) & 3;
            const char* t = kind == 2 ? "samplerCube" : kind == 3 ? "sampler3D" : "sampler2D";
            s += std::string("uniform ") + t + " uTex" + N(i) + ";\n";
        }
        s += "uniform vec4 uBumpMat[8];\nuniform vec2 uBumpLum[8];\n";
    } else {
        for (const Declaration& d : sh.declarations)
            if (d.type == RegSampler) {
                const char* t = d.samplerType == SamplerCube     ? "samplerCube"
                                : d.samplerType == SamplerVolume ? "sampler3D"
                                                                 : "sampler2D";
                s += std::string("uniform ") + t + " uTex" + N(d.number) + ";\n";
            }
    }
    s += o.epilogueDeclarations;
    s += "out vec4 oColor;\n";
    s += Registers();
    if (v.major == 1 && v.minor < 4)
        for (int i = 0; i < 4; ++i) s += "vec4 t" + N(i) + " = vec4(0.0);\n";
    if (v.major >= 2)
        for (int i = 0; i < 4; ++i) s += "vec4 oC" + N(i) + " = vec4(0.0);\n";
    s += "float oDepth;\n";
    if (v.major >= 3) {
        // Inputs are copied into globals, which start at zero, so components that no declaration
        // covers have a defined value.
        for (uint32_t i = 0; i < RegisterCount(v, RegInput); ++i) s += "vec4 v" + N(i) + " = vec4(0.0);\n";
        s += "vec4 kvVPos = vec4(0.0);\nvec4 kvFace = vec4(0.0);\n";
    }
    body.clear();
    indent = 1;
    EmitBody();
    s += Helpers();
    for (const Instruction& in : sh.code)
        if (in.opcode == OpLabel) s += "void kvSub" + N(in.src[0].number) + "();\n";
    s += "void kvBody() {\n" + body + "}\n";
    // oDepth starts as the pixel's own depth, so a shader that writes depth on one path only keeps
    // the normal value on the others.
    s += "void main() {\n    oDepth = gl_FragCoord.z;\n";
    if (v.major >= 3) {
        // vPos counts pixels from the top left with whole numbers at pixel corners.
        s += "    kvVPos = vec4(gl_FragCoord.xy - 0.5, 0.0, 0.0);\n";
        s += "    kvFace = vec4(gl_FrontFacing ? 1.0 : -1.0);\n";
        // Each declaration fills its own components, so two that share a register, with .xy and
        // .zw, together make up the whole v#.
        for (const Declaration& d : sh.declarations) {
            if (d.type != RegInput) continue;
            Varying x{d.usage, d.usageIndex};
            std::string ms = MaskString(d.mask);
            std::string src = VaryingName(x);
            if (spriteCoords && x.usage == UsageTexCoord) src = "vec4(gl_PointCoord, 0.0, 1.0)";
            s += "    v" + N(d.number) + "." + ms + " = " + src + "." + ms + ";\n";
        }
    }
    s += "    kvBody();\n";
    // Version 1 has no colour output register; the result is what r0 holds at the end.
    std::string color = v.major == 1 ? "r0" : "oC0";
    // Colour outputs below 3.0 are saturated.
    if (v.major < 3)
        s += "    oColor = clamp(" + color + ", 0.0, 1.0);\n";
    else
        s += "    oColor = " + color + ";\n";
    // Comes after oColor is assigned, so the epilogue can read and change it.
    s += o.epilogue;
    // Left out when the shader doesn't write depth: an assignment to gl_FragDepth anywhere in the
    // text generally keeps the hardware from testing depth before shading.
    if (sh.writesDepth) s += "    gl_FragDepth = clamp(oDepth, 0.0, 1.0);\n";
    s += "}\n";
    return s;
}

}  // namespace

// The translator lives for this one call, which gives each translation fresh flags and an empty
// body.
std::string TranslateVertex(const ParsedShader& vs, const VertexOptions& options) {
    return Translator(vs).Vertex(options);
}

std::string TranslatePixel(const ParsedShader& ps, const PixelOptions& options) {
    return Translator(ps).Pixel(options);
}

}  // namespace korvo::shader
