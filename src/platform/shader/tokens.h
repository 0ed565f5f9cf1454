// The shader token format: the layout of the 32-bit tokens of a vertex or pixel shader function
// (version token, instruction tokens, destination and source parameter tokens, declarations,
// comments, end token), as the shader model 1.x-3.0 bytecode documentation describes it. The
// numeric values are part of the format; the names are ours. Used by the assembler, the
// validator, the translator and the tests' hand-checked streams.
#pragma once

#include <cstdint>

namespace korvo::shader {

// ---- Version and framing tokens ------------------------------------------------------------
constexpr uint32_t VertexVersionHigh = 0xFFFE;  // high word of a vertex shader's version token
constexpr uint32_t PixelVersionHigh = 0xFFFF;   // ... and of a pixel shader's
constexpr uint32_t VersionToken(bool pixel, uint32_t major, uint32_t minor) {
    return (pixel ? PixelVersionHigh : VertexVersionHigh) << 16 | (major & 0xFF) << 8 | (minor & 0xFF);
}
constexpr uint32_t EndToken = 0x0000FFFF;
// A comment: the low word 0xFFFE, the number of tokens of text that follow in bits 16-30.
constexpr uint32_t CommentToken(uint32_t tokens) { return 0xFFFE | (tokens & 0x7FFF) << 16; }
constexpr uint32_t CommentLengthShift = 16, CommentLengthMask = 0x7FFF0000;

// ---- Instruction token ---------------------------------------------------------------------
constexpr uint32_t OpcodeMask = 0x0000FFFF;
constexpr uint32_t ControlShift = 16, ControlMask = 0x00FF0000;  // comparison, texld variant
constexpr uint32_t LengthShift = 24, LengthMask = 0x0F000000;    // tokens that follow (2.0 and up)
constexpr uint32_t PredicatedBit = 0x10000000;                   // a predicate token follows the destination
constexpr uint32_t CoIssueBit = 0x40000000;                      // ps_1_x: runs alongside the one before

enum Opcode : uint16_t {
    OpNop = 0,
    OpMov = 1,
    OpAdd = 2,
    OpSub = 3,
    OpMad = 4,
    OpMul = 5,
    OpRcp = 6,
    OpRsq = 7,
    OpDp3 = 8,
    OpDp4 = 9,
    OpMin = 10,
    OpMax = 11,
    OpSlt = 12,
    OpSge = 13,
    OpExp = 14,
    OpLog = 15,
    OpLit = 16,
    OpDst = 17,
    OpLrp = 18,
    OpFrc = 19,
    OpM4x4 = 20,
    OpM4x3 = 21,
    OpM3x4 = 22,
    OpM3x3 = 23,
    OpM3x2 = 24,
    OpCall = 25,
    OpCallNz = 26,
    OpLoop = 27,
    OpRet = 28,
    OpEndLoop = 29,
    OpLabel = 30,
    OpDcl = 31,
    OpPow = 32,
    OpCrs = 33,
    OpSgn = 34,
    OpAbs = 35,
    OpNrm = 36,
    OpSinCos = 37,
    OpRep = 38,
    OpEndRep = 39,
    OpIf = 40,
    OpIfC = 41,
    OpElse = 42,
    OpEndIf = 43,
    OpBreak = 44,
    OpBreakC = 45,
    OpMova = 46,
    OpDefB = 47,
    OpDefI = 48,
    OpTexCoord = 64,  // texcoord (ps_1_1-1_3), texcrd (ps_1_4)
    OpTexKill = 65,
    OpTex = 66,  // tex (ps_1_1-1_3), texld (ps_1_4 and up)
    OpTexBem = 67,
    OpTexBemL = 68,
    OpTexReg2Ar = 69,
    OpTexReg2Gb = 70,
    OpTexM3x2Pad = 71,
    OpTexM3x2Tex = 72,
    OpTexM3x3Pad = 73,
    OpTexM3x3Tex = 74,
    OpTexM3x3Spec = 76,
    OpTexM3x3VSpec = 77,
    OpExpP = 78,
    OpLogP = 79,
    OpCnd = 80,
    OpDef = 81,
    OpTexReg2Rgb = 82,
    OpTexDp3Tex = 83,
    OpTexM3x2Depth = 84,
    OpTexDp3 = 85,
    OpTexM3x3 = 86,
    OpTexDepth = 87,
    OpCmp = 88,
    OpBem = 89,
    OpDp2Add = 90,
    OpDsx = 91,
    OpDsy = 92,
    OpTexLdd = 93,
    OpSetP = 94,
    OpTexLdl = 95,
    OpBreakP = 96,
    OpPhase = 0xFFFD,
    OpComment = 0xFFFE,
    OpEnd = 0xFFFF,
};

// Control values of texld (bits 16-23 of its instruction token).
constexpr uint32_t TexLdProject = 1;  // texldp: divide by w first
constexpr uint32_t TexLdBias = 2;     // texldb: w biases the level of detail

// Comparisons of ifc, breakc and setp (bits 16-23).
enum Compare : uint8_t { CmpGt = 1, CmpEq = 2, CmpGe = 3, CmpLt = 4, CmpNe = 5, CmpLe = 6 };

// ---- Parameter tokens (destinations, sources, relative addresses) --------------------------
constexpr uint32_t ParamBit = 0x80000000;  // set in every parameter token
constexpr uint32_t RegNumberMask = 0x000007FF;
constexpr uint32_t RegTypeLowShift = 28, RegTypeLowMask = 0x70000000;   // type bits 0-2
constexpr uint32_t RegTypeHighShift = 8, RegTypeHighMask = 0x00001800;  // type bits 3-4, at bits 11-12
constexpr uint32_t RelativeBit = 0x00002000;  // relative addressing (a relative token follows from 2.0)

enum RegType : uint8_t {
    RegTemp = 0,
    RegInput = 1,
    RegConst = 2,
    RegAddr = 3,       // vertex shaders: a0
    RegTexture = 3,    // pixel shaders: t#
    RegRastOut = 4,    // oPos (0), oFog (1), oPts (2)
    RegAttrOut = 5,    // oD0, oD1
    RegTexCrdOut = 6,  // oT# below vs_3_0
    RegOutput = 6,     // o# of vs_3_0
    RegConstInt = 7,
    RegColorOut = 8,
    RegDepthOut = 9,
    RegSampler = 10,
    RegConst2 = 11,
    RegConst3 = 12,
    RegConst4 = 13,
    RegConstBool = 14,
    RegLoop = 15,
    RegTempFloat16 = 16,
    RegMisc = 17,  // vPos (0), vFace (1)
    RegLabel = 18,
    RegPredicate = 19,
};
constexpr uint8_t RastPosition = 0, RastFog = 1, RastPointSize = 2;
constexpr uint8_t MiscPosition = 0, MiscFace = 1;

constexpr uint32_t RegisterBits(uint32_t type, uint32_t number) {
    return ParamBit | (type & 7) << RegTypeLowShift | (type & 0x18) << RegTypeHighShift |
           (number & RegNumberMask);
}
constexpr uint32_t RegisterType(uint32_t token) {
    return (token & RegTypeLowMask) >> RegTypeLowShift | (token & RegTypeHighMask) >> RegTypeHighShift;
}

// Destination: write mask, result modifiers and shift.
constexpr uint32_t WriteMaskShift = 16, WriteMaskMask = 0x000F0000;  // bit 16 x ... bit 19 w
constexpr uint32_t ResultModShift = 20, ResultModMask = 0x00F00000;
constexpr uint32_t ModSaturate = 1, ModPartialPrecision = 2, ModCentroid = 4;
constexpr uint32_t ShiftShift = 24, ShiftMask = 0x0F000000;  // signed 4 bits: 1 = x2 ... 15 = d2
constexpr uint32_t DestToken(uint32_t type, uint32_t number, uint32_t mask = 0xF, uint32_t mods = 0,
                             int shift = 0) {
    return RegisterBits(type, number) | (mask & 0xF) << WriteMaskShift | (mods & 0xF) << ResultModShift |
           (uint32_t(shift) & 0xF) << ShiftShift;
}

// Source: swizzle (two bits per component, x in bits 16-17) and source modifier.
constexpr uint32_t SwizzleShift = 16, SwizzleMask = 0x00FF0000;
constexpr uint32_t SrcModShift = 24, SrcModMask = 0x0F000000;
enum SrcMod : uint8_t {
    SrcNone = 0,
    SrcNeg = 1,
    SrcBias = 2,     // x - 0.5
    SrcBiasNeg = 3,  // -(x - 0.5)
    SrcSign = 4,     // _bx2: 2x - 1
    SrcSignNeg = 5,
    SrcComp = 6,  // 1 - x
    SrcX2 = 7,    // 2x
    SrcX2Neg = 8,
    SrcDz = 9,   // divide by z (ps_1_4 texld, texcrd)
    SrcDw = 10,  // divide by w
    SrcAbs = 11,
    SrcAbsNeg = 12,
    SrcNot = 13,  // boolean and predicate sources
};
constexpr uint8_t Swizzle(uint8_t x, uint8_t y, uint8_t z, uint8_t w) {
    return uint8_t(x | y << 2 | z << 4 | w << 6);
}
constexpr uint8_t IdentitySwizzle = 0xE4;  // .xyzw
constexpr uint32_t SourceToken(uint32_t type, uint32_t number, uint8_t swizzle = IdentitySwizzle,
                               uint32_t mod = SrcNone) {
    return RegisterBits(type, number) | uint32_t(swizzle) << SwizzleShift | (mod & 0xF) << SrcModShift;
}

// ---- Declarations --------------------------------------------------------------------------
// The token after dcl: usage and usage index for inputs and outputs, the texture type for samplers.
constexpr uint32_t DclUsageMask = 0x0000001F;
constexpr uint32_t DclIndexShift = 16, DclIndexMask = 0x000F0000;
constexpr uint32_t SamplerTypeShift = 27, SamplerTypeMask = 0x78000000;
enum SamplerType : uint8_t { SamplerUnknown = 0, Sampler2d = 2, SamplerCube = 3, SamplerVolume = 4 };
constexpr uint32_t DclUsageToken(uint32_t usage, uint32_t index) {
    return ParamBit | (usage & DclUsageMask) | (index & 0xF) << DclIndexShift;
}
constexpr uint32_t DclSamplerToken(uint32_t type) { return ParamBit | (type & 0xF) << SamplerTypeShift; }

// Usages (the vertex-element usage numbers).
enum Usage : uint8_t {
    UsagePosition = 0,
    UsageBlendWeight = 1,
    UsageBlendIndices = 2,
    UsageNormal = 3,
    UsagePSize = 4,
    UsageTexCoord = 5,
    UsageTangent = 6,
    UsageBinormal = 7,
    UsageTessFactor = 8,
    UsagePositionT = 9,
    UsageColor = 10,
    UsageFog = 11,
    UsageDepth = 12,
    UsageSample = 13,
};
constexpr uint32_t UsageCount = 14;

}  // namespace korvo::shader
