// The validator: parses a token stream into checked instructions. Everything the translator
// relies on is checked here, so that a stream that passes can be translated without further
// tests: opcodes of the version, operand counts and instruction lengths, register types and
// ranges per version and per operand, modifiers, declarations, flow-control structure and
// limits, subroutine calls, the ps_1_x texture-addressing sequences and co-issue pairs.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "platform/shader/shader.h"
#include "platform/shader/shader_internal.h"

namespace korvo::shader {
namespace {

// The major version sits in the high byte and the minor in the low one, so plain integer
// comparison orders the versions: 0x104 < 0x200 < 0x201. The range tests throughout the parser
// depend on that order.
constexpr uint16_t V11 = 0x101, V12 = 0x102, V13 = 0x103, V14 = 0x104, V20 = 0x200, V21 = 0x201, V30 = 0x300;

// One row holds two independent version ranges, because the same opcode can appear at different
// versions in vertex and pixel shaders. rcp, for instance, starts at 1.1 for vertex shaders but at
// 2.0 for pixel shaders.
struct OpSpec {
    uint16_t op;
    const char* name;
    uint8_t dst, src;
    uint16_t vsMin, vsMax, psMin, psMax;  // packed versions; 0 = not in that shader type
};

// Operand counts of the instructions whose shape does not change with the version; the rest
// (tex, texcoord, sincos) are settled in OperandCounts.
constexpr OpSpec kOps[] = {
    {OpNop, "nop", 0, 0, V11, V30, V11, V30},
    {OpMov, "mov", 1, 1, V11, V30, V11, V30},
    {OpAdd, "add", 1, 2, V11, V30, V11, V30},
    {OpSub, "sub", 1, 2, V11, V30, V11, V30},
    {OpMad, "mad", 1, 3, V11, V30, V11, V30},
    {OpMul, "mul", 1, 2, V11, V30, V11, V30},
    {OpRcp, "rcp", 1, 1, V11, V30, V20, V30},
    {OpRsq, "rsq", 1, 1, V11, V30, V20, V30},
    {OpDp3, "dp3", 1, 2, V11, V30, V11, V30},
    {OpDp4, "dp4", 1, 2, V11, V30, V12, V30},
    {OpMin, "min", 1, 2, V11, V30, V20, V30},
    {OpMax, "max", 1, 2, V11, V30, V20, V30},
    {OpSlt, "slt", 1, 2, V11, V30, 0, 0},
    {OpSge, "sge", 1, 2, V11, V30, 0, 0},
    {OpExp, "exp", 1, 1, V11, V30, V20, V30},
    {OpLog, "log", 1, 1, V11, V30, V20, V30},
    {OpLit, "lit", 1, 1, V11, V30, 0, 0},
    {OpDst, "dst", 1, 2, V11, V30, 0, 0},
    {OpLrp, "lrp", 1, 3, V20, V30, V11, V30},
    {OpFrc, "frc", 1, 1, V11, V30, V20, V30},
    {OpM4x4, "m4x4", 1, 2, V11, V30, V20, V30},
    {OpM4x3, "m4x3", 1, 2, V11, V30, V20, V30},
    {OpM3x4, "m3x4", 1, 2, V11, V30, V20, V30},
    {OpM3x3, "m3x3", 1, 2, V11, V30, V20, V30},
    {OpM3x2, "m3x2", 1, 2, V11, V30, V20, V30},
    {OpCall, "call", 0, 1, V20, V30, V21, V30},
    {OpCallNz, "callnz", 0, 2, V20, V30, V21, V30},
    {OpLoop, "loop", 0, 2, V20, V30, V30, V30},
    {OpRet, "ret", 0, 0, V20, V30, V21, V30},
    {OpEndLoop, "endloop", 0, 0, V20, V30, V30, V30},
    {OpLabel, "label", 0, 1, V20, V30, V21, V30},
    {OpDcl, "dcl", 1, 0, V11, V30, V20, V30},
    {OpPow, "pow", 1, 2, V20, V30, V20, V30},
    {OpCrs, "crs", 1, 2, V20, V30, V20, V30},
    {OpSgn, "sgn", 1, 3, V20, V30, 0, 0},
    {OpAbs, "abs", 1, 1, V20, V30, V20, V30},
    {OpNrm, "nrm", 1, 1, V20, V30, V20, V30},
    {OpSinCos, "sincos", 1, 3, V20, V30, V20, V30},
    {OpRep, "rep", 0, 1, V20, V30, V21, V30},
    {OpEndRep, "endrep", 0, 0, V20, V30, V21, V30},
    {OpIf, "if", 0, 1, V20, V30, V21, V30},
    {OpIfC, "if", 0, 2, V21, V30, V21, V30},
    {OpElse, "else", 0, 0, V20, V30, V21, V30},
    {OpEndIf, "endif", 0, 0, V20, V30, V21, V30},
    {OpBreak, "break", 0, 0, V21, V30, V21, V30},
    {OpBreakC, "break", 0, 2, V21, V30, V21, V30},
    {OpMova, "mova", 1, 1, V20, V30, 0, 0},
    {OpDefB, "defb", 1, 0, V20, V30, V21, V30},
    {OpDefI, "defi", 1, 0, V20, V30, V21, V30},
    {OpTexCoord, "texcoord", 1, 0, 0, 0, V11, V14},
    {OpTexKill, "texkill", 1, 0, 0, 0, V11, V30},
    {OpTex, "tex", 1, 0, 0, 0, V11, V30},
    {OpTexBem, "texbem", 1, 1, 0, 0, V11, V13},
    {OpTexBemL, "texbeml", 1, 1, 0, 0, V11, V13},
    {OpTexReg2Ar, "texreg2ar", 1, 1, 0, 0, V11, V13},
    {OpTexReg2Gb, "texreg2gb", 1, 1, 0, 0, V11, V13},
    {OpTexM3x2Pad, "texm3x2pad", 1, 1, 0, 0, V11, V13},
    {OpTexM3x2Tex, "texm3x2tex", 1, 1, 0, 0, V11, V13},
    {OpTexM3x3Pad, "texm3x3pad", 1, 1, 0, 0, V11, V13},
    {OpTexM3x3Tex, "texm3x3tex", 1, 1, 0, 0, V11, V13},
    {OpTexM3x3Spec, "texm3x3spec", 1, 2, 0, 0, V11, V13},
    {OpTexM3x3VSpec, "texm3x3vspec", 1, 1, 0, 0, V11, V13},
    {OpExpP, "expp", 1, 1, V11, V30, 0, 0},
    {OpLogP, "logp", 1, 1, V11, V30, 0, 0},
    {OpCnd, "cnd", 1, 3, 0, 0, V11, V14},
    {OpDef, "def", 1, 0, V11, V30, V11, V30},
    {OpTexReg2Rgb, "texreg2rgb", 1, 1, 0, 0, V12, V13},
    {OpTexDp3Tex, "texdp3tex", 1, 1, 0, 0, V12, V13},
    {OpTexM3x2Depth, "texm3x2depth", 1, 1, 0, 0, V13, V13},
    {OpTexDp3, "texdp3", 1, 1, 0, 0, V12, V13},
    {OpTexM3x3, "texm3x3", 1, 1, 0, 0, V12, V13},
    {OpTexDepth, "texdepth", 1, 0, 0, 0, V14, V14},
    {OpCmp, "cmp", 1, 3, 0, 0, V12, V30},
    {OpBem, "bem", 1, 2, 0, 0, V14, V14},
    {OpDp2Add, "dp2add", 1, 3, 0, 0, V20, V30},
    {OpDsx, "dsx", 1, 1, 0, 0, V21, V30},
    {OpDsy, "dsy", 1, 1, 0, 0, V21, V30},
    {OpTexLdd, "texldd", 1, 4, 0, 0, V21, V30},
    {OpSetP, "setp", 1, 2, V21, V30, V21, V30},
    {OpTexLdl, "texldl", 1, 2, V30, V30, V30, V30},
    {OpBreakP, "breakp", 0, 1, V21, V30, V21, V30},
    {OpPhase, "phase", 0, 0, 0, 0, V14, V14},
};

// The search goes by opcode and not by name, since "if" and "break" each name two rows with
// different opcodes. The result points into the constant table, so it stays valid for the whole
// program; null means the opcode has no row.
const OpSpec* FindOp(uint16_t op) {
    for (const OpSpec& s : kOps)
        if (s.op == op) return &s;
    return nullptr;
}

// Picks the pair of bounds for the shader type and tests both ends inclusively. For slt in a pixel
// shader both bounds are 0, so it is refused in every version; for texbem in ps_1_4, 0x104 exceeds
// the upper bound 0x103.
bool Available(const OpSpec& s, const Version& v) {
    uint16_t p = uint16_t(v.Packed());
    uint16_t lo = v.pixel ? s.psMin : s.vsMin, hi = v.pixel ? s.psMax : s.vsMax;
    return lo != 0 && p >= lo && p <= hi;
}

// Destination and source counts of an instruction in a version.
void OperandCounts(const OpSpec& s, const Version& v, uint8_t* dst, uint8_t* src) {
    *dst = s.dst;
    *src = s.src;
    uint16_t p = uint16_t(v.Packed());
    // The table's counts are only a starting value for these three opcodes. tex has no source
    // below ps_1_4, since the destination number implies the stage, then one coordinate in ps_1_4,
    // and a coordinate plus a sampler from 2.0. sincos drops from three sources to one at 3.0. A
    // wrong count here would make Run consume the wrong number of tokens and misread the rest of
    // the stream.
    switch (s.op) {
        case OpTex:
            *src = p < V14 ? 0 : p == V14 ? 1 : 2;
            break;
        case OpTexCoord:
            *src = p < V14 ? 0 : 1;
            break;
        case OpSinCos:
            *src = v.major >= 3 ? 1 : 3;
            break;
        default:
            break;
    }
}

// Two rules use this set: below ps_1_4 its members must write a t register (texkill and texdepth
// have rules of their own), and none of them may take part in a co-issue pair. An opcode left out,
// such as bem, counts as arithmetic in both.
bool IsTexAddressing1x(uint16_t op) {
    switch (op) {
        case OpTexCoord:
        case OpTexKill:
        case OpTex:
        case OpTexBem:
        case OpTexBemL:
        case OpTexReg2Ar:
        case OpTexReg2Gb:
        case OpTexM3x2Pad:
        case OpTexM3x2Tex:
        case OpTexM3x3Pad:
        case OpTexM3x3Tex:
        case OpTexM3x3Spec:
        case OpTexM3x3VSpec:
        case OpTexReg2Rgb:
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

// Used to keep these opcodes out of co-issue pairs. Blocks, loops and calls need no entry, because
// the opcode table gives them to pixel shaders from 2.1 at the earliest and co-issue exists in
// ps_1_x only.
bool IsFlowOrDecl(uint16_t op) {
    switch (op) {
        case OpDcl:
        case OpDef:
        case OpDefI:
        case OpDefB:
        case OpPhase:
        case OpLabel:
        case OpNop:
            return true;
        default:
            return false;
    }
}

// Builds names for error messages. Some type numbers are shared between shader kinds, so the
// version decides the prefix: one type prints as t# in a pixel shader and a# in a vertex shader,
// and another as oT# before 3.0 and o# from 3.0.
std::string RegName(const Version& v, uint8_t type, uint32_t n) {
    char buf[32];
    const char* p = "?";
    switch (type) {
        case RegTemp:
            p = "r";
            break;
        case RegInput:
            p = "v";
            break;
        case RegConst:
            p = "c";
            break;
        case RegAddr:
            p = v.pixel ? "t" : "a";
            break;
        case RegRastOut:
            return n == 0 ? "oPos" : n == 1 ? "oFog" : n == 2 ? "oPts" : "oRast" + std::to_string(n);
        case RegAttrOut:
            p = "oD";
            break;
        case RegTexCrdOut:
            p = v.major >= 3 ? "o" : "oT";
            break;
        case RegConstInt:
            p = "i";
            break;
        case RegColorOut:
            p = "oC";
            break;
        case RegDepthOut:
            return "oDepth";
        case RegSampler:
            p = "s";
            break;
        case RegConstBool:
            p = "b";
            break;
        case RegLoop:
            return "aL";
        case RegMisc:
            return n == 0 ? "vPos" : n == 1 ? "vFace" : "vMisc" + std::to_string(n);
        case RegLabel:
            p = "l";
            break;
        case RegPredicate:
            p = "p";
            break;
        default:
            // The longest text is 14 characters, 3 digits of type, 2 for the separator and 10
            // digits of number, 29 in all, which fits the 32 bytes with its terminator.
            std::snprintf(buf, sizeof buf, "register type %u #%u", unsigned(type), unsigned(n));
            return buf;
    }
    std::snprintf(buf, sizeof buf, "%s%u", p, unsigned(n));
    return buf;
}

// Holds the state of one pass over one stream. Run reads tokens into instructions and checks each
// alone, CheckStructure then looks at them together, and Summarise derives totals from the result.
// The pointers are borrowed, so the tokens and both results must outlive the object. Use a new
// object per stream: Run appends to the output and does not reset the instruction index.
class Parser {
  public:
    Parser(const uint32_t* t, size_t n, ParsedShader* o, ParseError* e) : tok(t), count(n), out(o), err(e) {}

    bool Run(int expectPixel);

  private:
    // Returns false so that a check can report and leave in one statement. The position comes from
    // index and at, so a loop that walks the instructions has to set both before it makes a test
    // that can fail. A null err drops the details but still fails.
    bool Fail(const std::string& message) {
        if (err) {
            err->message = message;
            err->instruction = index;
            err->tokenOffset = uint32_t(at);
        }
        return false;
    }
    // Operand, usage and literal tokens are all fetched through here, which makes this the bounds
    // check for everything after an instruction token. On failure the target is left unwritten and
    // pos does not move.
    bool Next(uint32_t* v) {
        if (pos >= count) return Fail("the stream ends inside an instruction");
        *v = tok[pos++];
        return true;
    }
    bool ReadDst(DstParam* d);
    bool ReadSrc(SrcParam* s, bool allowRelative);
    bool ReadRelative(uint8_t* type, uint8_t* component);
    bool CheckRange(uint8_t type, uint32_t number);
    bool CheckInstruction(Instruction& ins);
    bool CheckDst(Instruction& ins);
    bool CheckSources(Instruction& ins);
    bool CheckDcl(Instruction& ins);
    bool CheckStructure();
    void Summarise();

    const uint32_t* tok;
    size_t count;
    ParsedShader* out;
    ParseError* err;
    Version v;
    // The next token to read. It moves past a whole instruction before that instruction is
    // checked, which is why errors use at instead.
    size_t pos = 0;
    size_t at = 0;     // token offset of the instruction being read
    size_t index = 0;  // instruction index for errors
};

// A count of 0 means the type does not exist in this version, and gets its own message. Otherwise
// numbers run from 0 to count - 1: with the 12 temporaries of vs_2_0, r11 passes and r12 fails.
bool Parser::CheckRange(uint8_t type, uint32_t number) {
    uint32_t n = RegisterCount(v, type);
    if (n == 0)
        return Fail("register type " + std::to_string(type) + " does not exist in this shader version");
    if (number >= n)
        return Fail(RegName(v, type, number) + " is beyond the registers of this shader version");
    return true;
}

// Reads the extra token that names the index register of a relative operand. The component is the
// lowest two bits of the swizzle field, that is the selector for x; the other selectors are
// ignored.
bool Parser::ReadRelative(uint8_t* type, uint8_t* component) {
    uint32_t t;
    if (!Next(&t)) return false;
    if (!(t & ParamBit)) return Fail("malformed relative-address token");
    uint8_t rt = uint8_t(RegisterType(t));
    uint32_t n = t & RegNumberMask;
    if (rt != RegAddr && rt != RegLoop) return Fail("a relative address must be a0 or aL");
    // The address type has the same number as the t registers of pixel shaders, so without this
    // test t0 would be accepted as an index there.
    if (v.pixel && rt == RegAddr) return Fail("pixel shaders have no address register");
    if (!CheckRange(rt, n)) return false;
    *type = rt;
    *component = uint8_t((t >> SwizzleShift) & 3);
    return true;
}

// Decodes the register, write mask, modifiers and shift, and checks what depends on the version
// alone. Whether this opcode may write the register is settled later, by CheckDst or CheckDcl. A
// relative destination takes a second token, so this can advance pos by two.
bool Parser::ReadDst(DstParam* d) {
    uint32_t t;
    if (!Next(&t)) return false;
    if (!(t & ParamBit)) return Fail("malformed destination token");
    if (t & 0x0000C000) return Fail("reserved bits set in a destination token");
    d->type = uint8_t(RegisterType(t));
    d->number = uint16_t(t & RegNumberMask);
    d->mask = uint8_t((t & WriteMaskMask) >> WriteMaskShift);
    uint32_t mods = (t & ResultModMask) >> ResultModShift;
    // An unknown bit is an error and not ignored, so a modifier that the parsed form cannot
    // express never gets lost without notice.
    if (mods & ~(ModSaturate | ModPartialPrecision | ModCentroid)) return Fail("unknown result modifier");
    d->saturate = mods & ModSaturate;
    d->partial = mods & ModPartialPrecision;
    d->centroid = mods & ModCentroid;
    if (!v.pixel && (d->partial || d->centroid)) return Fail("_pp and _centroid exist in pixel shaders only");
    // The field is a four-bit two's complement number: 0 to 3 multiply by up to 8, and 13 to 15
    // divide. 13 becomes 13 - 16 = -3, a division by 8. The values 4 to 12 would mean 4 to 7 or -8
    // to -4, which are no result shifts.
    uint32_t shift = (t & ShiftMask) >> ShiftShift;
    if (shift >= 4 && shift <= 12) return Fail("unknown result shift");
    d->shift = int8_t(shift >= 8 ? int(shift) - 16 : int(shift));
    if (d->shift != 0 && !(v.pixel && v.major == 1)) return Fail("result shifts exist in ps_1_x only");
    // Before ps_1_4 this leaves the shifts 1, 2 and -1, which are _x2, _x4 and _d2.
    if (v.pixel && v.major == 1 && v.minor < 4 && (d->shift == 3 || d->shift == -2 || d->shift == -3))
        return Fail("this result shift needs ps_1_4");
    d->relative = (t & RelativeBit) != 0;
    if (d->relative) {
        if (v.major < 3 || v.pixel) return Fail("relative destinations need vs_3_0");
        if (!ReadRelative(&d->relType, &d->relComponent)) return false;
        if (d->relType != RegLoop) return Fail("outputs are indexed by aL only");
    }
    return CheckRange(d->type, d->number);
}

// Decodes one source operand together with its index register, if it has one. The swizzle keeps
// two bits per component in one byte. Which register types an opcode accepts is left to
// CheckSources; only the existence and number of the register are tested here.
bool Parser::ReadSrc(SrcParam* s, bool allowRelative) {
    uint32_t t;
    if (!Next(&t)) return false;
    if (!(t & ParamBit)) return Fail("malformed source token");
    if (t & 0x0000C000) return Fail("reserved bits set in a source token");
    s->type = uint8_t(RegisterType(t));
    s->number = uint16_t(t & RegNumberMask);
    s->swizzle = uint8_t((t & SwizzleMask) >> SwizzleShift);
    s->modifier = uint8_t((t & SrcModMask) >> SrcModShift);
    // The modifiers are numbered consecutively with the not modifier last, so a single upper bound
    // rejects unknown values.
    if (s->modifier > SrcNot) return Fail("unknown source modifier");
    s->relative = (t & RelativeBit) != 0;
    if (s->relative) {
        if (!allowRelative) return Fail("relative addressing is not allowed here");
        if (v.pixel && v.major < 3) return Fail("relative addressing needs ps_3_0");
        // vs_1_1 marks relative addressing with a bit alone. Reading an index token here would
        // swallow the next operand, or the next instruction if this is the last source. From 2.0
        // the token is present and must be consumed.
        if (!v.pixel && v.major == 1) {
            s->relType = RegAddr;  // vs_1_1: a0.x, no token of its own
            s->relComponent = 0;
        } else if (!ReadRelative(&s->relType, &s->relComponent)) {
            return false;
        }
        bool ok = s->type == RegConst || (v.major >= 3 && s->type == RegInput);
        if (!ok) return Fail("only constants (and 3.0 inputs) can be addressed relatively");
        if (v.pixel && s->relType != RegLoop) return Fail("pixel shaders address relatively by aL");
    }
    return CheckRange(s->type, s->number);
}

// Decodes the version, then loops over the tokens until the end token, and finally runs the
// whole-stream checks. The output is filled as it goes, so after a failure it holds a partial
// result; Parse hides this by passing a local object.
bool Parser::Run(int expectPixel) {
    if (!tok || count == 0) return Fail("empty shader");
    uint32_t vt = tok[0];
    // The high half tells vertex from pixel shaders, and the low half holds the version: 0x0201
    // gives major 2 and minor 1.
    uint32_t high = vt >> 16;
    if (high != VertexVersionHigh && high != PixelVersionHigh) return Fail("no version token");
    v.pixel = high == PixelVersionHigh;
    v.major = uint8_t((vt >> 8) & 0xFF);
    v.minor = uint8_t(vt & 0xFF);
    // 0 demands a vertex shader and 1 a pixel shader; with another value, such as -1, either kind
    // is accepted.
    if (expectPixel == 0 && v.pixel) return Fail("a pixel shader where a vertex shader belongs");
    if (expectPixel == 1 && !v.pixel) return Fail("a vertex shader where a pixel shader belongs");
    // This has to come before any operand is read, because the register and opcode tables compare
    // version ranges. An in-between number such as 2.5 would otherwise be treated as the nearest
    // version below or above it.
    if (!SupportedVersion(v)) return Fail("unsupported shader version");
    out->version = v;
    pos = 1;
    bool ended = false;
    while (pos < count) {
        at = pos;
        uint32_t t = tok[pos];
        // The whole token is compared before the opcode is masked out. Whatever follows the end
        // token is not examined.
        if (t == EndToken) {
            ++pos;
            ended = true;
            break;
        }
        uint16_t opcode = uint16_t(t & OpcodeMask);
        if (opcode == OpComment) {
            // The length counts the tokens after this one. pos is below count here, so the
            // subtraction below cannot wrap: with count 10 and pos 7 two tokens remain, and a
            // length of 3 is refused. Skipped comments do not advance the instruction index.
            size_t len = (t & CommentLengthMask) >> CommentLengthShift;
            if (t & 0x80000000) return Fail("malformed comment token");
            if (len > count - pos - 1) return Fail("a comment runs past the end of the stream");
            pos += 1 + len;
            continue;
        }
        // 0xA0000000 is bits 31 and 29. Parameter tokens carry bit 31, so a stray operand left
        // over from a miscounted instruction is caught here and not taken for an opcode.
        if (t & 0xA0000000) return Fail("malformed instruction token");
        Instruction ins;
        ins.opcode = opcode;
        ins.tokenOffset = uint32_t(pos);
        ins.control = uint8_t((t & ControlMask) >> ControlShift);
        ins.coissue = (t & CoIssueBit) != 0;
        ins.predicated = (t & PredicatedBit) != 0;
        uint32_t length = (t & LengthMask) >> LengthShift;
        ++pos;
        size_t first = pos;
        // Bounds the memory a long stream can use, since the slot limit is tested only after
        // everything is parsed and does not count declarations. The test runs before the push, so
        // at most 65536 instructions are stored.
        if (out->code.size() >= (1u << 16)) return Fail("too many instructions");
        if (opcode == OpPhase) {
            // phase is an instruction token of its own.
            if (!(v.pixel && v.Packed() == V14)) return Fail("phase exists in ps_1_4 only");
        } else {
            // Separates an opcode that does not exist at all from one that exists but not in this
            // version, so that the message can name the second kind.
            const OpSpec* spec = FindOp(opcode);
            if (!spec) return Fail("unknown opcode " + std::to_string(opcode));
            if (!Available(*spec, v))
                return Fail(std::string(spec->name) + " is not an instruction of this version");
            uint8_t nd, ns;
            OperandCounts(*spec, v, &nd, &ns);
            // The usage token comes before the register token. All its fields are decoded
            // regardless of the register, since the register is not known yet; CheckDcl then
            // decides which of them matter.
            if (opcode == OpDcl) {
                uint32_t usage;
                if (!Next(&usage)) return false;
                if (!(usage & ParamBit)) return Fail("malformed declaration token");
                ins.usage = uint8_t(usage & DclUsageMask);
                ins.usageIndex = uint8_t((usage & DclIndexMask) >> DclIndexShift);
                ins.samplerType = uint8_t((usage & SamplerTypeMask) >> SamplerTypeShift);
                ins.hasDst = true;
                if (!ReadDst(&ins.dst)) return false;
            } else if (opcode == OpDef || opcode == OpDefI || opcode == OpDefB) {
                ins.hasDst = true;
                if (!ReadDst(&ins.dst)) return false;
                int n = opcode == OpDefB ? 1 : 4;
                for (int i = 0; i < n; ++i)
                    if (!Next(&ins.literal[i])) return false;
            } else {
                ins.hasDst = nd != 0;
                if (ins.hasDst && !ReadDst(&ins.dst)) return false;
                // The predicate token stands between the destination and the first source, so it
                // has to be read at exactly this point. It is kept apart from src and does not
                // count towards srcCount.
                if (ins.predicated) {
                    if (v.Packed() < V21) return Fail("predication needs 2_x or 3.0");
                    if (!ReadSrc(&ins.predicate, false)) return false;
                    if (ins.predicate.type != RegPredicate) return Fail("the predicate must be p0");
                    if (ins.predicate.modifier != SrcNone && ins.predicate.modifier != SrcNot)
                        return Fail("a predicate takes only the not modifier");
                }
                ins.srcCount = ns;
                for (int i = 0; i < ns; ++i)
                    if (!ReadSrc(&ins.src[i], true)) return false;
            }
        }
        // The instruction token itself is not counted. A mad in vs_2_0 uses 1 + 3 = 4 tokens, or 5
        // when one source has an index token. From 2.0 the length field must agree with that.
        size_t used = pos - first;
        if (v.major >= 2) {
            // Version 1.x streams normally leave the length field at 0, so there 0 is accepted and
            // only a nonzero value is compared.
            if (length != used) return Fail("the instruction length does not match its operands");
        } else if (length != 0 && length != used) {
            return Fail("the instruction length does not match its operands");
        }
        // The branches for declarations and definitions read no predicate token, so a set flag
        // would claim an operand that was never parsed.
        if (ins.predicated && (opcode == OpDcl || opcode == OpDef || opcode == OpDefI || opcode == OpDefB))
            return Fail("declarations cannot be predicated");
        // Flow control has its own predicate forms (if p0, callnz, breakp).
        if (ins.predicated && !ins.hasDst) return Fail("only instructions with a destination are predicated");
        // The instruction is checked before it is stored and before index moves on, so an error
        // carries the number of the failing instruction, counted without comments.
        if (!CheckInstruction(ins)) return false;
        out->code.push_back(ins);
        ++index;
    }
    if (!ended) {
        // Points the error at the end of the stream, not at the last instruction, which was itself
        // well formed.
        at = pos;
        return Fail("no end token");
    }
    // Copies the stream from the version token to the end token, comments included. The result
    // therefore does not depend on the caller's buffer, and tokens after the end are dropped.
    out->tokens.assign(tok, tok + pos);
    // The order matters: CheckStructure collects the declarations that Summarise reads for vs_3_0
    // outputs, and the slot count exists only after Summarise.
    if (!CheckStructure()) return false;
    Summarise();
    if (out->slots > MaxSlots(v)) return Fail("more instructions than this version's slots");
    return true;
}

// ---- Per-instruction operand checks --------------------------------------------------------

bool IsFloatSource(const Version& v, uint8_t type) {
    // Samplers, i#, b#, aL, labels and p0 fall to the default, so an opcode that takes one of them
    // needs its own case in CheckSources. A new register type is refused as a value until it is
    // listed here.
    switch (type) {
        case RegTemp:
        case RegInput:
        case RegConst:
            return true;
        case RegTexture:  // t# in pixel shaders below 3.0 (a0 is no float source in vertex shaders)
            return v.pixel && v.major < 3;
        case RegMisc:
            return v.pixel && v.major >= 3;
        default:
            return false;
    }
}

// Decides which registers an ordinary instruction may write. Declarations and definitions must not
// come through here: they name constants and inputs as their destination, which the default case
// refuses as written registers. texkill is kept out too, as its register is read.
bool Parser::CheckDst(Instruction& ins) {
    const DstParam& d = ins.dst;
    const uint16_t op = ins.opcode;
    if (d.mask == 0) return Fail("an empty write mask");
    const uint16_t p = uint16_t(v.Packed());
    switch (d.type) {
        case RegTemp:
            return true;
        case RegAddr:
            // Address and texture registers share this case because they share a type number, and
            // the shader kind tells them apart.
            if (v.pixel) {
                // t# of ps_1_1-1_3: written by texture addressing instructions and arithmetic.
                if (p >= V14) return Fail("t registers are read-only from ps_1_4");
                return true;
            }
            // vs_1_1 loads a0 with mov and later versions with mova. The supported vertex versions
            // jump from 1.1 to 2.0, so these two tests cover them all. Mask 1 is the bit of .x.
            if (p == V11 && op != OpMov) return Fail("a0 is written by mov");
            if (p >= V20 && op != OpMova) return Fail("a0 is written by mova");
            if (p == V11 && d.mask != 1) return Fail("a0 of vs_1_1 has only .x");
            return true;
        case RegRastOut:
        case RegAttrOut:
        case RegTexCrdOut:
            if (v.pixel) return Fail("not a pixel-shader destination");
            return true;
        case RegColorOut:
        case RegDepthOut:
            if (!v.pixel) return Fail("not a vertex-shader destination");
            return true;
        case RegPredicate:
            if (op != OpSetP) return Fail("p0 is written by setp");
            return true;
        default:
            return Fail(RegName(v, d.type, d.number) + " cannot be written");
    }
}

// Works in two steps: first the modifiers of every source against the version, then the register
// types against the opcode. srcCount has already been settled by version, so the loops do not
// touch operands that were not read.
bool Parser::CheckSources(Instruction& ins) {
    const uint16_t op = ins.opcode;
    const uint16_t p = uint16_t(v.Packed());
    // Accepts operand i if its type is in the list. Messages count from 1, so a failing want(1,
    // ...) reports operand 2.
    auto want = [&](int i, std::initializer_list<uint8_t> types, const char* what) {
        for (uint8_t t : types)
            if (ins.src[i].type == t) return true;
        return Fail(std::string("operand ") + std::to_string(i + 1) + " must be " + what);
    };
    for (int i = 0; i < ins.srcCount; ++i) {
        const SrcParam& s = ins.src[i];
        if (s.modifier == SrcNot && s.type != RegConstBool && s.type != RegPredicate)
            return Fail("the not modifier applies to b# and p0 only");
        // These modifiers divide the coordinate, so they are accepted on the first operand of two
        // ps_1_4 instructions and nowhere else.
        if ((s.modifier == SrcDz || s.modifier == SrcDw) &&
            !(p == V14 && (op == OpTex || op == OpTexCoord) && i == 0))
            return Fail("_dz and _dw apply to texld and texcrd coordinates of ps_1_4");
        // The complement (1 - r) and source scaling (_x2) belong to ps_1_x, and the absolute
        // value to versions from 2.0 in vertex shaders.
        if (s.modifier == SrcComp && !(v.pixel && v.major == 1))
            return Fail("the complement 1-r exists in ps_1_x only");
        if ((s.modifier == SrcX2 || s.modifier == SrcX2Neg) && !(v.pixel && v.major == 1))
            return Fail("_x2 sources exist in ps_1_x only");
        if ((s.modifier == SrcAbs || s.modifier == SrcAbsNeg) && !v.pixel && v.major == 1)
            return Fail("_abs needs vs_2_0 or later");
    }
    switch (op) {
        case OpLoop:
            return want(0, {RegLoop}, "aL") && want(1, {RegConstInt}, "an integer constant");
        case OpRep:
            return want(0, {RegConstInt}, "an integer constant");
        case OpIf:
            return want(0, {RegConstBool, RegPredicate}, "a boolean constant or p0");
        case OpCallNz:
            return want(0, {RegLabel}, "a label") && want(1, {RegConstBool, RegPredicate}, "b# or p0");
        case OpCall:
        case OpLabel:
            return want(0, {RegLabel}, "a label");
        case OpBreakP:
            return want(0, {RegPredicate}, "p0");
        case OpTex:
            // ps_1_4 names no sampler; the destination number selects it. Whether an r register is
            // allowed at this point of the shader depends on the phase, which CheckStructure
            // tests.
            if (p == V14) {
                if (!want(0, {RegTexture, RegTemp}, "t# or r#")) return false;
                return true;
            }
            if (p >= V20) {
                if (!IsFloatSource(v, ins.src[0].type)) return Fail("operand 1 must be a coordinate");
                return want(1, {RegSampler}, "a sampler");
            }
            // Below ps_1_4 tex has no sources, so src[0] holds nothing to test.
            return true;
        case OpTexLdl:
            if (!IsFloatSource(v, ins.src[0].type)) return Fail("operand 1 must be a coordinate");
            return want(1, {RegSampler}, "a sampler");
        case OpTexLdd:
            // The operand order is coordinate, sampler, then the two gradients, so the sampler is
            // src[1] in all the sampling instructions from 2.0 on.
            if (!IsFloatSource(v, ins.src[0].type) || !IsFloatSource(v, ins.src[2].type) ||
                !IsFloatSource(v, ins.src[3].type))
                return Fail("texldd takes a coordinate and two gradients");
            return want(1, {RegSampler}, "a sampler");
        case OpTexCoord:
            if (p == V14) return want(0, {RegTexture}, "t#");
            return true;
        // The order of source and destination is not tested here, because it follows from other
        // checks: CheckStructure demands two texm3x3pad with the same source and lower
        // destinations, and each pad passed the test in the group below.
        case OpTexM3x3Spec:
            return want(0, {RegTexture}, "t#") && want(1, {RegConst}, "a constant");
        case OpTexBem:
        case OpTexBemL:
        case OpTexReg2Ar:
        case OpTexReg2Gb:
        case OpTexReg2Rgb:
        case OpTexM3x2Pad:
        case OpTexM3x2Tex:
        case OpTexM3x3Pad:
        case OpTexM3x3Tex:
        case OpTexM3x3VSpec:
        case OpTexDp3Tex:
        case OpTexM3x2Depth:
        case OpTexDp3:
        case OpTexM3x3:
            if (!want(0, {RegTexture}, "t#")) return false;
            // These instructions work on a value that an earlier stage has loaded. texbem t1, t0
            // passes, while t1, t1 and t1, t2 fail. It follows that the destination is at least
            // t1, which Summarise relies on when it shifts by the register number.
            if (ins.src[0].number >= ins.dst.number)
                return Fail("the source t# must come before the destination");
            return true;
        // Everything else takes plain values. The loop does nothing for instructions without
        // sources.
        default:
            for (int i = 0; i < ins.srcCount; ++i)
                if (!IsFloatSource(v, ins.src[i].type))
                    return Fail(RegName(v, ins.src[i].type, ins.src[i].number) + " is not a value operand");
            return true;
    }
}

// Checks a declaration by the type of register it names; the register's existence and number were
// tested when it was read. Usage matters for inputs and outputs, the sampler type for samplers
// only.
bool Parser::CheckDcl(Instruction& ins) {
    const DstParam& d = ins.dst;
    const uint16_t p = uint16_t(v.Packed());
    // A declaration takes no saturate: only pixel shader inputs take a modifier (_centroid, _pp).
    if (d.saturate) return Fail("a dcl takes no _sat");
    switch (d.type) {
        case RegInput:
            // The usage is not looked at here, so no semantic is attached to these inputs and
            // CheckStructure leaves them out of its test for repeated usages.
            if (v.pixel && v.major < 3) return true;  // v0, v1 of ps_2_0 and ps_2_x
            if (ins.usage >= UsageCount) return Fail("unknown usage");
            // ps_3_0 reads the pixel's position through vPos, never as an input; other positions
            // (POSITION1 and up) are plain inputs.
            if (v.pixel && ins.usage == UsagePosition && ins.usageIndex == 0)
                return Fail("ps_3_0 inputs cannot be position 0 (vPos is the pixel's position)");
            return true;
        case RegTexture:
            // The first condition also turns away a0 in vertex shaders, which has the same type
            // number.
            if (!v.pixel || p < V20 || v.major >= 3)
                return Fail("dcl of a t register needs ps_2_0 or ps_2_x");
            return true;
        case RegOutput:
            if (v.pixel || v.major < 3) return Fail("outputs are declared in vs_3_0 only");
            if (ins.usage >= UsageCount) return Fail("unknown usage");
            return true;
        case RegSampler:
            if (ins.samplerType != Sampler2d && ins.samplerType != SamplerCube &&
                ins.samplerType != SamplerVolume)
                return Fail("unknown sampler type");
            return true;
        case RegMisc:
            if (!v.pixel || v.major < 3) return Fail("vPos and vFace need ps_3_0");
            return true;
        default:
            return Fail(RegName(v, d.type, d.number) + " cannot be declared");
    }
}

// Checks one instruction on its own, without its neighbours. The order of steps matters: phase,
// declarations and definitions leave early, before CheckDst would refuse their registers, and only
// ordinary instructions reach the destination and source rules.
bool Parser::CheckInstruction(Instruction& ins) {
    const uint16_t op = ins.opcode;
    const uint16_t p = uint16_t(v.Packed());
    if (ins.coissue && !(v.pixel && v.major == 1)) return Fail("co-issue exists in ps_1_x only");
    // Control bits only where they mean something.
    if (op == OpIfC || op == OpBreakC || op == OpSetP) {
        if (ins.control < CmpGt || ins.control > CmpLe) return Fail("unknown comparison");
    } else if (op == OpTex && p >= V20) {
        if (ins.control > TexLdBias) return Fail("unknown texld variant");
    } else if (ins.control != 0 && op != OpPhase) {
        return Fail("control bits set on an instruction without them");
    }
    if (op == OpPhase) return true;
    if (op == OpDcl) return CheckDcl(ins);
    if (op == OpDef) {
        if (ins.dst.type != RegConst) return Fail("def defines a c register");
        return true;
    }
    if (op == OpDefI) {
        if (ins.dst.type != RegConstInt) return Fail("defi defines an i register");
        return true;
    }
    if (op == OpDefB) {
        if (ins.dst.type != RegConstBool) return Fail("defb defines a b register");
        return true;
    }
    // texkill's register is a destination token but is only read.
    if (ins.hasDst && op != OpTexKill && !CheckDst(ins)) return false;
    // Opcode-specific destinations.
    switch (op) {
        case OpTex:
        case OpTexCoord:
            if (v.pixel && p < V14 && ins.dst.type != RegTexture) return Fail("the destination must be t#");
            if (p >= V14 && ins.dst.type != RegTemp) return Fail("the destination must be r#");
            break;
        case OpTexKill:
            // ps_3_0 has no t registers: texkill tests a temporary or an input there.
            if (v.pixel && v.major >= 3) {
                if (ins.dst.type != RegInput && ins.dst.type != RegTemp)
                    return Fail("texkill takes v# or r#");
            } else if (ins.dst.type != RegTexture && ins.dst.type != RegTemp) {
                return Fail("texkill takes t# or r#");
            }
            break;
        case OpTexDepth:
            if (ins.dst.type != RegTemp || ins.dst.number != 5) return Fail("texdepth writes r5");
            break;
        case OpSetP:
            if (ins.dst.type != RegPredicate) return Fail("setp writes p0");
            break;
        case OpMova:
            if (ins.dst.type != RegAddr) return Fail("mova writes a0");
            break;
        case OpSinCos: {
            uint8_t m = ins.dst.mask;
            // The mask has one bit per component from .x upwards, so 1, 2 and 3 are .x, .y and
            // .xy.
            if (m != 1 && m != 2 && m != 3) return Fail("sincos writes .x, .y or .xy");
            break;
        }
        default:
            // Reached by the older addressing instructions, whose results are passed on in t
            // registers.
            if (v.pixel && p < V14 && IsTexAddressing1x(op) && ins.dst.type != RegTexture)
                return Fail("the destination must be t#");
            break;
    }
    return CheckSources(ins);
}

// ---- Whole-stream checks -------------------------------------------------------------------

bool Parser::CheckStructure() {
    const uint16_t p = uint16_t(v.Packed());
    std::vector<Instruction>& code = out->code;
    // Declarations: each register once (inputs and outputs of 3.0 may share a register between
    // disjoint masks); collected for the translator.
    for (size_t i = 0; i < code.size(); ++i) {
        index = i;
        at = code[i].tokenOffset;
        const Instruction& ins = code[i];
        if (ins.opcode != OpDcl) continue;
        Declaration d;
        d.type = ins.dst.type;
        d.number = ins.dst.number;
        d.mask = ins.dst.mask;
        d.usage = ins.usage;
        d.usageIndex = ins.usageIndex;
        d.samplerType = ins.samplerType;
        d.centroid = ins.dst.centroid;
        for (const Declaration& o : out->declarations) {
            if (o.type != d.type) continue;
            // Overlap is judged by the masks: .xy (3) and .zw (12) have no common bit and may
            // share a register, while .xy and .yz (6) meet in .y and fail.
            bool sameReg = o.number == d.number && (o.mask & d.mask);
            // One usage and index may not name two registers, or the link between shader stages
            // would be ambiguous. Two inputs both declared as TEXCOORD0 fail even though their
            // registers differ. Pixel shader inputs below 3.0 are exempt.
            bool sameUse = (d.type == RegInput || d.type == RegOutput) && !(v.pixel && v.major < 3) &&
                           o.usage == d.usage && o.usageIndex == d.usageIndex;
            if (sameReg || sameUse) return Fail("declared twice: " + RegName(v, d.type, d.number));
        }
        out->declarations.push_back(d);
    }
    // Definitions: the last one of a register wins.
    for (size_t i = 0; i < code.size(); ++i) {
        const Instruction& ins = code[i];
        // A linear search keeps one entry per register. If c5 is defined twice, its entry keeps
        // its place in the list and takes the second value.
        auto put = [&](auto& list, auto value) {
            for (auto& e : list)
                if (e.first == ins.dst.number) {
                    e.second = value;
                    return;
                }
            list.emplace_back(ins.dst.number, value);
        };
        if (ins.opcode == OpDef)
            put(out->defF,
                std::array<uint32_t, 4>{ins.literal[0], ins.literal[1], ins.literal[2], ins.literal[3]});
        if (ins.opcode == OpDefI)
            put(out->defI,
                std::array<uint32_t, 4>{ins.literal[0], ins.literal[1], ins.literal[2], ins.literal[3]});
        if (ins.opcode == OpDefB) put(out->defB, ins.literal[0]);
    }
    // Reads of undeclared inputs and samplers.
    auto declared = [&](uint8_t type, uint16_t n) { return out->FindDeclaration(type, n) != nullptr; };
    for (size_t i = 0; i < code.size(); ++i) {
        index = i;
        at = code[i].tokenOffset;
        const Instruction& ins = code[i];
        if (ins.opcode == OpDcl || ins.opcode == OpDef || ins.opcode == OpDefI || ins.opcode == OpDefB)
            continue;
        for (int k = 0; k < ins.srcCount; ++k) {
            const SrcParam& s = ins.src[k];
            // A relative read is exempt because the register it reaches is known only at run time.
            // Pixel shaders below 2.0 are exempt because they have no dcl.
            if (s.type == RegInput && (!v.pixel || p >= V20) && !s.relative && !declared(RegInput, s.number))
                return Fail("input " + RegName(v, RegInput, s.number) + " is read without a dcl");
            // The test for a pixel shader is needed because a0 of vertex shaders has the same type
            // number.
            if (s.type == RegTexture && v.pixel && p >= V20 && !declared(RegTexture, s.number))
                return Fail("texture coordinate " + RegName(v, RegTexture, s.number) +
                            " is read without a dcl");
            if (s.type == RegSampler && !declared(RegSampler, s.number))
                return Fail("sampler " + RegName(v, RegSampler, s.number) + " is used without a dcl");
            if (s.type == RegMisc && !declared(RegMisc, s.number))
                return Fail(RegName(v, RegMisc, s.number) + " is read without a dcl");
        }
        // texkill keeps the register it reads in dst, so the loop over the sources does not see
        // it.
        if (ins.opcode == OpTexKill && ins.dst.type == RegTexture && p >= V20 &&
            !declared(RegTexture, ins.dst.number))
            return Fail("texture coordinate read without a dcl");
        if (ins.opcode == OpTexKill && ins.dst.type == RegInput && !declared(RegInput, ins.dst.number))
            return Fail("input " + RegName(v, RegInput, ins.dst.number) + " is read without a dcl");
        if (ins.hasDst && !v.pixel && v.major >= 3 && ins.dst.type == RegOutput && !ins.dst.relative &&
            !declared(RegOutput, ins.dst.number))
            return Fail("output " + RegName(v, RegOutput, ins.dst.number) + " is written without a dcl");
    }
    // Flow control: blocks balanced and within their nesting limits; breaks inside loops; the
    // main program first, then subroutines from label to ret.
    struct Open {
        // if and if with a comparison are both stored as OpIf, so else and endif have one value to
        // test. The flag refuses a second else in the same block.
        uint16_t op;
        bool sawElse;
    };
    std::vector<Open> stack;
    // These count open blocks of each kind, independent of how they are mixed on the stack. Since
    // a label needs an empty stack, both are 0 when a subroutine starts.
    int loops = 0, ifs = 0;
    bool inSub = false, mainEnded = false;
    int currentLabel = -1;
    std::map<int, std::set<int>> calls;  // caller label (-1 main) -> callees
    std::set<int> labels;
    for (size_t i = 0; i < code.size(); ++i) {
        index = i;
        at = code[i].tokenOffset;
        const Instruction& ins = code[i];
        const uint16_t op = ins.opcode;
        // Between subroutines only a new label, declarations and definitions may appear, as no
        // path would lead to other instructions there.
        if (mainEnded && !inSub && op != OpLabel && op != OpDcl && op != OpDef && op != OpDefI &&
            op != OpDefB)
            return Fail("instructions after the end of the main program outside a subroutine");
        switch (op) {
            case OpIf:
            case OpIfC:
                if (++ifs > 24) return Fail("if blocks nested too deep");
                stack.push_back({OpIf, false});
                break;
            case OpElse:
                if (stack.empty() || stack.back().op != OpIf || stack.back().sawElse)
                    return Fail("else without if");
                stack.back().sawElse = true;
                break;
            case OpEndIf:
                if (stack.empty() || stack.back().op != OpIf) return Fail("endif without if");
                stack.pop_back();
                --ifs;
                break;
            case OpLoop:
            case OpRep:
                if (++loops > 4) return Fail("loops nested too deep");
                stack.push_back({op, false});
                break;
            case OpEndLoop:
            case OpEndRep:
                // The closing instruction must match the innermost open block exactly, so endrep
                // cannot close a loop, nor can either close a block across an open if.
                if (stack.empty() || stack.back().op != (op == OpEndLoop ? OpLoop : OpRep))
                    return Fail(op == OpEndLoop ? "endloop without loop" : "endrep without rep");
                stack.pop_back();
                --loops;
                break;
            case OpBreak:
            case OpBreakC:
            case OpBreakP:
                // The counter is used and not the top of the stack, so that a break within an if
                // within a loop passes. A subroutine that is called from a loop still needs a loop
                // of its own around its break.
                if (loops == 0) return Fail("break outside a loop");
                break;
            case OpLabel: {
                if (!stack.empty()) return Fail("label inside a block");
                if (inSub) return Fail("label inside a subroutine");
                int n = ins.src[0].number;
                if (labels.count(n)) return Fail("label defined twice");
                labels.insert(n);
                mainEnded = true;
                inSub = true;
                currentLabel = n;
                break;
            }
            case OpRet:
                // Only a ret outside all blocks ends the main program or the subroutine. One
                // inside a block is an early exit and leaves the state as it is.
                if (stack.empty()) {
                    if (inSub) {
                        inSub = false;
                        currentLabel = -1;
                    } else {
                        mainEnded = true;
                    }
                }
                break;
            case OpCall:
            case OpCallNz:
                // The main program is filed under -1, which no label number can equal. A set is
                // enough, since repeated calls to one label add nothing to the depth.
                calls[currentLabel].insert(ins.src[0].number);
                break;
            default:
                break;
        }
    }
    // The errors that follow concern the stream as a whole, so they carry an index one past the
    // last instruction.
    index = code.size();
    if (!stack.empty()) return Fail("a flow-control block is not closed");
    if (inSub) return Fail("a subroutine does not end with ret");
    for (auto& [caller, callees] : calls)
        for (int c : callees)
            if (!labels.count(c)) return Fail("call to a label that is not defined");
    // No recursion; calls nested at most four deep.
    std::map<int, int> depth;  // label -> deepest chain below it, -2 while visiting
    // Walks the call graph depth first and remembers each result, so a subroutine shared by many
    // callers is examined once. If main calls l0 and l0 calls l1, then l1 gives 0, l0 gives 1 and
    // main gives 2. Meeting a label still marked -2 means the walk has come back to itself, and
    // the negative value is passed up to every caller on the path.
    std::function<int(int)> visit = [&](int label) -> int {
        auto it = depth.find(label);
        if (it != depth.end()) return it->second;  // -2: a cycle
        depth[label] = -2;
        int d = 0;
        auto c = calls.find(label);
        if (c != calls.end())
            for (int callee : c->second) {
                int sub = visit(callee);
                if (sub < 0) return depth[label] = -2;
                d = std::max(d, sub + 1);
            }
        return depth[label] = d;
    };
    int mainDepth = visit(-1);
    // Labels are visited as well as the main program, so a cycle between subroutines that main
    // never calls is also refused. The nesting limit applies to the depth seen from main only.
    for (int l : labels)
        if (visit(l) < 0) return Fail("recursive subroutine calls");
    if (mainDepth < 0) return Fail("recursive subroutine calls");
    if (mainDepth > 4) return Fail("subroutine calls nested too deep");

    // ps_1_x: texture-addressing sequences and co-issue pairs; ps_1_4 phases.
    if (v.pixel && v.major == 1) {
        int phases = 0;
        for (size_t i = 0; i < code.size(); ++i) {
            index = i;
            at = code[i].tokenOffset;
            const Instruction& ins = code[i];
            const uint16_t op = ins.opcode;
            if (op == OpPhase && ++phases > 1) return Fail("more than one phase");
            // Before the phase instruction r registers are still being computed for use as
            // coordinates, so a texld that reads one needs a phase before it.
            if (p == V14 && op == OpTex && ins.src[0].type == RegTemp && phases == 0)
                return Fail("texld from an r register belongs in the second phase");
            if (ins.coissue) {
                // The flag is on the second instruction of a pair. The one before must not carry
                // it too, or three instructions would be chained: if 4 pairs with 3, then 5 cannot
                // pair with 4.
                if (i == 0 || code[i - 1].coissue) return Fail("co-issue needs an instruction to pair with");
                const Instruction& prev = code[i - 1];
                if (IsTexAddressing1x(op) || IsFlowOrDecl(op) || IsTexAddressing1x(prev.opcode) ||
                    IsFlowOrDecl(prev.opcode))
                    return Fail("only arithmetic instructions are co-issued");
                // The masks alone decide, whatever the registers. The usual split is .rgb (7) with
                // .a (8), which have no bit in common.
                if (prev.dst.mask & ins.dst.mask)
                    return Fail("co-issued instructions write the same channels");
            }
            // Tests that the instruction back places earlier is the given pad, writes the register
            // offset below this one and reads the same source. The difference is computed as a
            // signed int, so a destination below offset gives a negative number that matches no
            // register.
            auto need = [&](size_t back, uint16_t padOp, int offset) {
                if (i < back) return false;
                const Instruction& pad = code[i - back];
                return pad.opcode == padOp && pad.dst.number == ins.dst.number - offset &&
                       pad.src[0].number == ins.src[0].number;
            };
            switch (op) {
                case OpTexM3x2Tex:
                case OpTexM3x2Depth:
                    if (!need(1, OpTexM3x2Pad, 1))
                        return Fail("texm3x2 needs the texm3x2pad of the register before");
                    break;
                case OpTexM3x3Tex:
                case OpTexM3x3Spec:
                case OpTexM3x3VSpec:
                case OpTexM3x3:
                    // For texm3x3tex t3, t0 the two instructions before must be texm3x3pad t1, t0
                    // and texm3x3pad t2, t0, in that order and with nothing between.
                    if (!need(1, OpTexM3x3Pad, 1) || !need(2, OpTexM3x3Pad, 2))
                        return Fail("texm3x3 needs two texm3x3pad of the registers before");
                    break;
                case OpTexM3x2Pad:
                    // Looks forwards, as the check above looks backwards: together they refuse
                    // both a final instruction without its pad and a pad without its final
                    // instruction.
                    if (i + 1 >= code.size() ||
                        (code[i + 1].opcode != OpTexM3x2Tex && code[i + 1].opcode != OpTexM3x2Depth))
                        return Fail("texm3x2pad without its texm3x2tex");
                    break;
                case OpTexM3x3Pad: {
                    // A pad needs another pad next to it. When the next instruction is not a pad,
                    // this one is the last of its row and must be followed directly by one of the
                    // final instructions.
                    bool first = i + 1 < code.size() && code[i + 1].opcode == OpTexM3x3Pad;
                    bool second = i > 0 && code[i - 1].opcode == OpTexM3x3Pad;
                    if (!first && !second) return Fail("texm3x3pad without its texm3x3 partner");
                    if (!first &&
                        (i + 1 >= code.size() ||
                         (code[i + 1].opcode != OpTexM3x3Tex && code[i + 1].opcode != OpTexM3x3Spec &&
                          code[i + 1].opcode != OpTexM3x3VSpec && code[i + 1].opcode != OpTexM3x3)))
                        return Fail("texm3x3pad without its texm3x3 instruction");
                    break;
                }
                default:
                    break;
            }
        }
    }
    return true;
}

// Derives counts and masks from instructions that already passed the checks, in a single pass, and
// cannot fail. The shifts by register numbers depend on the ranges that CheckRange enforced: i#
// and b# stop at 15, for example, which keeps their masks within 32 bits.
void Parser::Summarise() {
    ParsedShader& s = *out;
    const uint16_t p = uint16_t(v.Packed());
    for (const Instruction& ins : s.code) {
        const uint16_t op = ins.opcode;
        // A co-issued pair takes one slot, since only its first instruction is counted.
        // Declarations, definitions, labels and phase take none, but a nop does.
        if (op != OpDcl && op != OpDef && op != OpDefI && op != OpDefB && op != OpPhase && op != OpLabel &&
            !ins.coissue)
            ++s.slots;
        // Definitions are skipped so that a def alone does not raise the number of constants; only
        // instructions that read a register do.
        if (op == OpDcl || op == OpDef || op == OpDefI || op == OpDefB) continue;
        // A matrix instruction names one constant but reads one per row, from that number upwards.
        int rows = 1;
        switch (op) {
            case OpM4x4:
            case OpM3x4:
                rows = 4;
                break;
            case OpM4x3:
            case OpM3x3:
                rows = 3;
                break;
            case OpM3x2:
                rows = 2;
                break;
            default:
                break;
        }
        // Only the second operand (k == 1) is the matrix. m4x4 with c4 there gives 4 + 4 = 8, so
        // c4 to c7 are covered, while the vector in the first operand adds one register. A
        // relative constant sets a flag instead of a count, as its index is not known here.
        auto source = [&](const SrcParam& r, int k) {
            switch (r.type) {
                case RegConst:
                    if (r.relative)
                        s.constFRelative = true;
                    else
                        s.constFCount = std::max<uint32_t>(s.constFCount, r.number + (k == 1 ? rows : 1));
                    break;
                case RegConstInt:
                    s.constIMask |= 1u << r.number;
                    break;
                case RegConstBool:
                    s.constBMask |= 1u << r.number;
                    break;
                case RegTemp:
                    s.tempCount = std::max<uint32_t>(s.tempCount, r.number + 1);
                    break;
                case RegTexture:
                    // The version test keeps a0, which shares this type number, out of the
                    // coordinate mask.
                    if (v.pixel && v.major < 3) s.texCoordMask |= 1u << r.number;
                    break;
                case RegInput:
                    // Only the two colour inputs of pixel shaders below 3.0 are recorded here;
                    // other inputs are described by their declarations.
                    if (v.pixel && v.major < 3) s.colorMask |= 1u << r.number;
                    break;
                case RegSampler:
                    s.samplerMask |= 1u << r.number;
                    break;
                case RegMisc:
                    if (r.number == MiscFace) s.usesFace = true;
                    if (r.number == MiscPosition) s.usesPosition = true;
                    break;
                default:
                    break;
            }
        };
        for (int k = 0; k < ins.srcCount; ++k) source(ins.src[k], k);
        if (ins.hasDst) {
            const DstParam& d = ins.dst;
            switch (d.type) {
                case RegTemp:
                    s.tempCount = std::max<uint32_t>(s.tempCount, d.number + 1);
                    break;
                case RegRastOut:
                    if (d.number == RastPosition) s.writesPosition = true;
                    if (d.number == RastFog) s.writesFog = true;
                    if (d.number == RastPointSize) s.writesPointSize = true;
                    break;
                case RegAttrOut:
                    s.colorOutMask |= 1u << d.number;
                    break;
                case RegTexCrdOut:  // also RegOutput
                    // The index is known only at run time, so all 12 outputs of vs_3_0 are marked:
                    // 0xFFF is bits 0 to 11.
                    if (d.relative)
                        s.outputMask |= 0xFFF;
                    else
                        s.outputMask |= 1u << d.number;
                    break;
                case RegColorOut:
                    // The same mask serves both kinds of shader: o# or oT# in vertex shaders,
                    // colour targets in pixel shaders.
                    s.outputMask |= 1u << d.number;
                    break;
                case RegDepthOut:
                    s.writesDepth = true;
                    break;
                case RegTexture:
                    break;
                default:
                    break;
            }
        }
        // ps_1_x texture-addressing instructions read coordinates and sample stages of their own.
        if (v.pixel && v.major == 1) {
            // Below ps_1_4 the number of the destination register is also the number of the
            // coordinate set and of the sampler stage. The groups below differ in which of these
            // an instruction uses: texreg2ar samples with a coordinate taken from its source
            // register, so it marks the sampler only, while texcoord and the pads mark the
            // coordinates only.
            uint32_t m = ins.hasDst ? ins.dst.number : 0;
            if (p < V14) {
                switch (op) {
                    case OpTex:
                    case OpTexBem:
                    case OpTexBemL:
                    case OpTexM3x2Tex:
                    case OpTexM3x3Tex:
                    case OpTexM3x3Spec:
                    case OpTexM3x3VSpec:
                    case OpTexDp3Tex:
                        s.texCoordMask |= 1u << m;
                        s.samplerMask |= 1u << m;
                        break;
                    case OpTexReg2Ar:
                    case OpTexReg2Gb:
                    case OpTexReg2Rgb:
                        s.samplerMask |= 1u << m;
                        break;
                    case OpTexCoord:
                    case OpTexKill:
                    case OpTexM3x2Pad:
                    case OpTexM3x3Pad:
                    case OpTexM3x2Depth:
                    case OpTexDp3:
                    case OpTexM3x3:
                        s.texCoordMask |= 1u << m;
                        break;
                    default:
                        break;
                }
                // The eye vector comes from the coordinate sets of all three rows. The checks
                // leave m = 3 here, because the first pad writes m - 2 and must itself follow its
                // source; 7 << 1 is 0xE, which marks t1 to t3.
                if (op == OpTexM3x3VSpec) s.texCoordMask |= 7u << (m - 2);
                if (op == OpTexM3x2Depth || op == OpTexDepth) s.writesDepth = true;
            } else {
                // The coordinate of a ps_1_4 texld is an ordinary source and was counted above, so
                // only the sampler, chosen by the destination number, is left to mark.
                if (op == OpTex) s.samplerMask |= 1u << m;
                if (op == OpTexDepth) s.writesDepth = true;
                if (op == OpTexKill && ins.dst.type == RegTexture) s.texCoordMask |= 1u << ins.dst.number;
            }
            if (op == OpTexKill && ins.dst.type == RegTexture) s.texCoordMask |= 1u << ins.dst.number;
        } else if (v.pixel && op == OpTexKill && ins.dst.type == RegTexture) {
            s.texCoordMask |= 1u << ins.dst.number;
        }
    }
    // vs_3_0 has no oPos, oFog or oPts, so these flags come from the usages of the declared
    // outputs. Only POSITION0 counts as the position.
    if (!v.pixel && v.major >= 3) {
        for (const Declaration& d : s.declarations) {
            if (d.type != RegOutput) continue;
            if (d.usage == UsagePosition && d.usageIndex == 0) s.writesPosition = true;
            if (d.usage == UsageFog) s.writesFog = true;
            if (d.usage == UsagePSize) s.writesPointSize = true;
        }
    }
    if (v.pixel && v.major == 1) s.outputMask |= 1;  // r0 is the colour
}

}  // namespace

// Returns the first match. A register may have several declarations with separate masks, so the
// one found need not cover every component. The pointer goes stale when the list of declarations
// grows.
const Declaration* ParsedShader::FindDeclaration(uint8_t type, uint16_t number) const {
    for (const Declaration& d : declarations)
        if (d.type == type && d.number == number) return &d;
    return nullptr;
}

// Pixel shaders have 1.2 to 1.4 as well, which vertex shaders lack. The range tests in
// RegisterCount and MaxSlots expect a version that passed here.
bool SupportedVersion(const Version& v) {
    uint16_t p = uint16_t(v.Packed());
    if (v.pixel) return p == V11 || p == V12 || p == V13 || p == V14 || p == V20 || p == V21 || p == V30;
    return p == V11 || p == V20 || p == V21 || p == V30;
}

// Gives the number of registers of a type, with 0 for a type that the version lacks; CheckRange
// turns that 0 into an error. A type missing from these lists can therefore never be used as an
// operand.
uint32_t RegisterCount(const Version& v, uint8_t type) {
    const uint16_t p = uint16_t(v.Packed());
    if (!v.pixel) {
        switch (type) {
            case RegTemp:
                return p >= V21 ? 32 : 12;
            case RegInput:
                return 16;
            case RegConst:
                return 256;
            case RegAddr:
                return 1;
            case RegRastOut:
                // vs_3_0 replaces the separate position, colour and coordinate outputs by 12
                // general ones. These use the type number of oT#, so that count grows from 8 to 12
                // while the other two drop to 0.
                return p >= V30 ? 0 : 3;
            case RegAttrOut:
                return p >= V30 ? 0 : 2;
            case RegTexCrdOut:
                return p >= V30 ? 12 : 8;
            case RegConstInt:
            case RegConstBool:
                return p >= V20 ? 16 : 0;
            case RegLoop:
                return p >= V20 ? 1 : 0;
            case RegLabel:
                return p >= V30 ? 2048 : p >= V20 ? 16 : 0;
            case RegPredicate:
                return p >= V21 ? 1 : 0;
            case RegSampler:
                return p >= V30 ? 4 : 0;
            default:
                return 0;
        }
    }
    switch (type) {
        case RegTemp:
            return p >= V21 ? 32 : p >= V20 ? 12 : p == V14 ? 6 : 2;
        case RegInput:
            // ps_3_0 merges colours and texture coordinates into ten v registers, which is why its
            // t registers go to 0 below.
            return p >= V30 ? 10 : 2;
        case RegConst:
            return p >= V30 ? 224 : p >= V20 ? 32 : 8;
        case RegTexture:
            return p >= V30 ? 0 : p >= V20 ? 8 : p == V14 ? 6 : 4;
        case RegSampler:
            // ps_1_x has no sampler operands at all; the stage follows from the destination
            // register. Likewise it has no colour output register below, as its result is left in
            // r0.
            return p >= V20 ? 16 : 0;
        case RegConstInt:
        case RegConstBool:
            return p >= V21 ? 16 : 0;
        case RegLoop:
            return p >= V30 ? 1 : 0;
        case RegLabel:
            return p >= V30 ? 2048 : p >= V21 ? 16 : 0;
        case RegPredicate:
            return p >= V21 ? 1 : 0;
        case RegColorOut:
            return p >= V20 ? 4 : 0;
        case RegDepthOut:
            return p >= V20 ? 1 : 0;
        case RegMisc:
            return p >= V30 ? 2 : 0;
        default:
            return 0;
    }
}

// Gives the limit that Run compares with the slots counted by Summarise. The pixel branch tests
// the newest versions first, so each line handles what the lines before left over; the last one
// serves ps_1_1 to ps_1_3.
uint32_t MaxSlots(const Version& v) {
    const uint16_t p = uint16_t(v.Packed());
    if (!v.pixel) return p >= V30 ? 512 : p >= V20 ? 256 : 128;
    if (p >= V21) return 512;
    if (p >= V20) return 96;
    if (p == V14) return 28;
    return 12;
}

namespace detail {
// Offers the parser's own operand counts to other code, so that both agree on the shape of an
// instruction. The counts have a meaning only when it returns true; for an unknown or unavailable
// opcode they are not written. The usage token of dcl and the literals of def, defi and defb are
// not part of them.
bool OperandShape(uint16_t opcode, const Version& v, uint8_t* dst, uint8_t* src) {
    if (opcode == OpPhase) {
        *dst = *src = 0;
        return v.pixel && v.Packed() == V14;
    }
    const OpSpec* s = FindOp(opcode);
    if (!s || !Available(*s, v)) return false;
    OperandCounts(*s, v, dst, src);
    return true;
}
}  // namespace detail

// Parses into a local object and moves it out only on success, so after a failure *out is
// unchanged. error may be null, and is written on failure only.
bool Parse(const uint32_t* tokens, size_t count, int expectPixel, ParsedShader* out, ParseError* error) {
    ParsedShader result;
    ParseError e;
    Parser parser(tokens, count, &result, &e);
    if (!parser.Run(expectPixel)) {
        if (error) *error = e;
        return false;
    }
    *out = std::move(result);
    return true;
}

}  // namespace korvo::shader
