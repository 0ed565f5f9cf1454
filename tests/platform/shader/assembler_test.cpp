// The assembler: hand-checked token streams of the documented format (co-issue bit, modifiers,
// shifts, phase, relative addressing, flow control, declarations), the spellings the versions
// come in, several instructions on a line, the preprocessor, and the error lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/shader/shader.h"

namespace korvo::shader {
namespace {

std::vector<uint32_t> Ok(const std::string& text, const AssembleOptions& o = {}) {
    AssembleResult r = Assemble(text, o);
    EXPECT_TRUE(r.ok) << r.errors << "\n" << text;
    return r.tokens;
}

std::string Errors(const std::string& text, const AssembleOptions& o = {}) {
    AssembleResult r = Assemble(text, o);
    EXPECT_FALSE(r.ok) << text;
    EXPECT_TRUE(r.tokens.empty());
    return r.errors;
}

std::string Hex(const std::vector<uint32_t>& t) {
    std::string s;
    char b[12];
    for (uint32_t v : t) {
        std::snprintf(b, sizeof b, "%08X ", v);
        s += b;
    }
    return s;
}

// Each stream below was worked out by hand from the token layout: opcode in bits 0-15, length
// in 24-27 from 2.0 on, predicated bit 28, co-issue bit 30; parameters with bit 31, register
// number in bits 0-10, type bits 0-2 at 28-30 and 3-4 at 11-12, relative bit 13; destinations
// with the mask at 16-19, modifiers at 20-23, shift at 24-27; sources with the swizzle at 16-23
// and the modifier at 24-27.
struct Stream {
    const char* text;
    std::vector<uint32_t> tokens;
};

TEST(Assembler, PixelShader1xStreamsMatchTheHandCheckedTokens) {
    const Stream cases[] = {
        // Texture loads, a co-issued pair (bit 30 on the second), _bx2 on a source.
        {"ps_1_1\ntex t0\ntex t1\nmul r0.rgb, t0, v0\n+ mov r0.a, t1_bx2\n",
         {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000042, 0xB00F0001, 0x00000005, 0x80070000, 0xB0E40000,
          0x90E40000, 0x40000001, 0x80080000, 0xB4E40001, 0x0000FFFF}},
        // Bump mapping, the bias, complement and negated-sign modifiers, _x2 and _d2 shifts, _sat.
        {"ps.1.3\ntex t0\ntexbem t1, t0\nadd_x2 r0, t1_bias, 1-v0\nmad_d2_sat r1, -t0_bx2, c0.a, v1.b\n"
         "cnd r0, r0.a, r1, c7\n",
         {0xFFFF0103, 0x00000042, 0xB00F0000, 0x00000043, 0xB00F0001, 0xB0E40000, 0x00000002,
          0x810F0000, 0xB2E40001, 0x96E40000, 0x00000004, 0x8F1F0001, 0xB5E40000, 0xA0FF0000,
          0x90AA0001, 0x00000050, 0x800F0000, 0x80FF0000, 0x80E40001, 0xA0E40007, 0x0000FFFF}},
        // The texm3x3 family over three pads and their partner.
        {"ps_1_2\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3spec t3, t0_bx2, c0\n"
         "mov r0, t3\n",
         {0xFFFF0102, 0x00000042, 0xB00F0000, 0x00000049, 0xB00F0001, 0xB4E40000, 0x00000049, 0xB00F0002,
          0xB4E40000, 0x0000004C, 0xB00F0003, 0xB4E40000, 0xA0E40000, 0x00000001, 0x800F0000, 0xB0E40003,
          0x0000FFFF}},
        // ps_1_4: texld, texcrd with _dw, phase, a dependent read, _x8 and cmp.
        {"ps_1_4\ntexld r0, t0\ntexcrd r1.rgb, t1_dw\nphase\ntexld r2, r0\nmul_x8 r0, r2, c0\n"
         "cmp r0, r1, r0, -c1\n",
         {0xFFFF0104, 0x00000042, 0x800F0000, 0xB0E40000, 0x00000040, 0x80070001, 0xBAE40001,
          0x0000FFFD, 0x00000042, 0x800F0002, 0x80E40000, 0x00000005, 0x830F0000, 0x80E40002,
          0xA0E40000, 0x00000058, 0x800F0000, 0x80E40001, 0x80E40000, 0xA1E40001, 0x0000FFFF}},
        // def writes its four floats as bits; texkill and texcoord take a destination token.
        {"ps_1_1\ndef c1, 1.0, -0.5, 0, 0.25\ntexcoord t0\ntexkill t1\nmov r0, c1\n",
         {0xFFFF0101, 0x00000051, 0xA00F0001, 0x3F800000, 0xBF000000, 0x00000000, 0x3E800000, 0x00000040,
          0xB00F0000, 0x00000041, 0xB00F0001, 0x00000001, 0x800F0000, 0xA0E40001, 0x0000FFFF}},
    };
    for (const Stream& c : cases) EXPECT_EQ(Hex(Ok(c.text)), Hex(c.tokens)) << c.text;
}

TEST(Assembler, VertexAndShaderModel2StreamsMatchTheHandCheckedTokens) {
    const Stream cases[] = {
        // vs_1_1: relative addressing through a0.x writes no address token.
        {"vs_1_1\ndcl_position v0\ndcl_texcoord3 v7\nmov a0.x, v7.x\nm4x4 oPos, v0, c[a0.x + 4]\n"
         "mov oT0.xy, v7\nmov oFog, -c0.w\n",
         {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x0000001F, 0x80030005, 0x900F0007,
          0x00000001, 0xB0010000, 0x90000007, 0x00000014, 0xC00F0000, 0x90E40000, 0xA0E42004,
          0x00000001, 0xE0030000, 0x90E40007, 0x00000001, 0xC00F0001, 0xA1FF0000, 0x0000FFFF}},
        // vs_2_0: lengths, defi, mova, a relative token naming a0.x (.xxxx) or aL (.xyzw), loop.
        {"vs_2_0\ndcl_position v0\ndefi i0, 3, 0, 1, 0\nmova a0.x, v0.x\nmov r0, c[a0.x + 5]\n"
         "loop aL, i0\nadd r0, r0, c[aL + 10]\nendloop\nmov oPos, r0\n",
         {0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000, 0x05000030, 0xF00F0000, 3,          0,
          1,          0,          0x0200002E, 0xB0010000, 0x90000000, 0x03000001, 0x800F0000, 0xA0E42005,
          0xB0000000, 0x0200001B, 0xF0E40800, 0xF0E40000, 0x04000002, 0x800F0000, 0x80E40000, 0xA0E4200A,
          0xF0E40800, 0x0000001D, 0x02000001, 0xC00F0000, 0x80E40000, 0x0000FFFF}},
        // vs_2_x: setp with its comparison in the control bits, a predicated mov, if with p0.
        {"vs_2_x\ndcl_position v0\nsetp_lt p0.x, v0.x, c0.x\n(!p0.x) mov r0, v0\nif p0.x\nmov r0, c1\n"
         "endif\nmov oPos, r0\n",
         {0xFFFE0201, 0x0200001F, 0x80000000, 0x900F0000, 0x0304005E, 0xB0011000, 0x90000000, 0xA0000000,
          0x13000001, 0x800F0000, 0xBD001000, 0x90E40000, 0x01000028, 0xB0001000, 0x02000001, 0x800F0000,
          0xA0E40001, 0x0000002B, 0x02000001, 0xC00F0000, 0x80E40000, 0x0000FFFF}},
        // vs_3_0 outputs with their usages and masks; texldl from a declared sampler.
        {"vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord2 o1.xy\ndcl_2d s0\n"
         "texldl r0, v0, s0\nmov o0, v0\nmov o1.xy, r0\n",
         {0xFFFE0300, 0x0200001F, 0x80000000, 0x900F0000, 0x0200001F, 0x80000000, 0xE00F0000, 0x0200001F,
          0x80020005, 0xE0030001, 0x0200001F, 0x90000000, 0xA00F0800, 0x0300005F, 0x800F0000, 0x90E40000,
          0xA0E40800, 0x02000001, 0xE00F0000, 0x90E40000, 0x02000001, 0xE0030001, 0x80E40000, 0x0000FFFF}},
        // ps_2_0 declarations (t#, v#, samplers), texldp, the _pp and _sat result modifiers.
        {"ps_2_0\ndcl t0.xy\ndcl v0\ndcl_cube s1\ntexldp_pp r0, t0, s1\nmul_sat oC0, r0, v0\n",
         {0xFFFF0200, 0x0200001F, 0x80000000, 0xB0030000, 0x0200001F, 0x80000000, 0x900F0000, 0x0200001F,
          0x98000000, 0xA00F0801, 0x03010042, 0x802F0000, 0xB0E40000, 0xA0E40801, 0x03000005, 0x801F0800,
          0x80E40000, 0x90E40000, 0x0000FFFF}},
    };
    for (const Stream& c : cases) EXPECT_EQ(Hex(Ok(c.text)), Hex(c.tokens)) << c.text;
}

// What the reference assembler writes and refuses, beside the streams above.
TEST(Assembler, RelativeAddressesLiteralsAndPs30TexkillAsTheReferenceWritesThem) {
    struct Case {
        const char* text;
        const char* tokens;  // to be found in the stream, as hex
    };
    const Case cases[] = {
        // A relative-address register: its component written out, or the whole .xyzw without one.
        {"vs_2_0\ndcl_position v0\nmova a0, v0\nmov r0, c0[a0]\nmov oPos, r0\n", "A0E42000 B0E40000 "},
        {"vs_2_0\ndcl_position v0\nmova a0, v0\nmov r0, c3[a0.y]\nmov oPos, r0\n", "A0E42003 B0550000 "},
        {"vs_2_0\ndcl_position v0\ndefi i0, 2, 0, 1, 0\nloop aL, i0\nmov r0, c0[aL]\nendloop\nmov oPos, v0\n",
         "A0E42000 F0E40800 "},
        {"vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord o1\ndefi i0, 2, 0, 1, 0\nmov o0, v0\n"
         "loop aL, i0\nmov o[aL + 1], v0\nendloop\n",
         "E00F2001 F0E40800 "},
        // A sign apart from its number.
        {"vs_2_0\ndef c0, - 1.0, + 0.5, -0.25, 0\ndcl_position v0\nmov oPos, v0\n",
         "BF800000 3F000000 BE800000 00000000 "},
        {"vs_2_0\ndefi i0, - 1, 1, 10, 0\ndcl_position v0\nmov oPos, v0\n", "FFFFFFFF 00000001 0000000A "},
        // texkill of a ps_3_0 input.
        {"ps_3_0\ndcl_texcoord0 v0\ntexkill v0\nmov oC0, v0\n", "01000041 900F0000 "},
    };
    for (const Case& c : cases)
        EXPECT_NE(Hex(Ok(c.text)).find(c.tokens), std::string::npos) << c.text << Hex(Ok(c.text));
}

TEST(Assembler, RefusesWhatTheReferenceRefuses) {
    const char* refused[] = {
        "ps_1_4\nmul_x2_x4 r0, r0, r0\n",               // two result shifts
        "ps_1_1\nadd_x2_d2 r0, v0, v0\n",               // ... of either kind
        "ps_2_0\ndef c0, 1, 1, 1, 1\nmov oC0, 1-c0\n",  // the complement after ps_1_x
        "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, 1 - v0\n",
        "vs_1_1\ndcl_position v0\nmov oPos, v0_x2\n",  // _x2 sources outside ps_1_4
        "ps_2_0\ndcl t0\nmov oC0, t0_x2\n",
        "vs_1_1\ndcl_position v0\nmov oPos, v0_abs\n",                       // _abs in vs_1_1
        "vs_2_0\ndcl_position v0\nmov_pp oPos, v0\n",                        // _pp in a vertex shader
        "vs_3_0\ndcl_2d_pp s0\ndcl_position o0\nmov o0, c0\n",               // ... on a sampler declaration
        "vs_1_1\ndcl_position v0\nmov a0.x, v0.x\nmov oPos, c0[a0]\n",       // a0 without .x in vs_1_1
        "vs_3_0\ndcl_position_sat v0\ndcl_position o0\nmov o0, v0\n",        // _sat on a vertex dcl
        "vs_3_0\ndcl_texcoord0_centroid v0\ndcl_position o0\nmov o0, v0\n",  // _centroid on one
        "vs_3_0\ndcl_position v0\ndcl_position o0\ndefi i0, 2, 0, 1, 0\nloop aL, i0\nmov o0, v0[aL - 3 + 5]\n"
        "endloop\n",  // a constant subtracted from the register, then another added
        "ps_3_0\ndcl_position v0\nmov oC0, v0\n",  // a ps_3_0 position input
    };
    for (const char* t : refused) Errors(t);
    // The same forms where they belong.
    const char* accepted[] = {
        "ps_1_4\nmul_x2 r0, r0, c0_x2\n",
        "ps_1_1\nmov r0, 1-v0\n",
        "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0_abs\n",
        "ps_2_0\ndcl t0\nmov_pp r0, t0_abs\nmov_sat oC0, r0\n",
        "ps_3_0\ndcl_texcoord0_centroid v0\nmov oC0, v0\n",
        "vs_1_1\ndcl_position v0\nmov a0.x, v0.x\nmov oPos, c[a0.x + 2]\n",
        "vs_3_0\ndcl_position v0\ndcl_position o0\ndefi i0, 2, 0, 1, 0\nloop aL, i0\nmov o0, v0[aL - "
        "0]\nendloop\n",
    };
    for (const char* t : accepted) Ok(t);
}

// The constants of a relative address are added up, with the register number, into its offset;
// a subtraction is taken only as the whole of what follows the register.
TEST(Assembler, RelativeAddressesAddTheirConstantsUp) {
    AssembleOptions defined;
    defined.defines = {{"REG", "c0[ 1 + 2 + 3 + 4 ]"}};
    struct Case {
        const char* text;
        const char* tokens;  // the source and its relative-address token, as hex
        AssembleOptions options;
    };
    const Case cases[] = {
        // c14 through a0.x (.xxxx), and c24 from a register number of its own.
        {"vs_2_0\ndcl_position v0\nmova a0.x, v0.x\nmov r0, c[2 + a0.x + 12]\nmov oPos, r0\n",
         "A0E4200E B0000000 ",
         {}},
        {"vs_2_0\ndcl_position v0\nmova a0.x, v0.x\nmov r0, c10[2 + a0.x + 12]\nmov oPos, r0\n",
         "A0E42018 B0000000 ",
         {}},
        // Constants alone: a plain c24.
        {"vs_2_0\ndcl_position v0\nmov r0, c[ 2 + 10 + 12 ]\nmov oPos, r0\n", "A0E40018 ", {}},
        // v4 through aL.
        {"vs_3_0\ndcl_position v0\ndcl_position o0\ndefi i0, 2, 0, 1, 0\nloop aL, i0\n"
         "mov o0, v0[aL + 1 + 3]\nendloop\n",
         "90E42004 F0E40800 ",
         {}},
        // c10 from a macro.
        {"vs_2_0\ndcl_position v0\nmov r0, REG\nmov oPos, r0\n", "A0E4000A ", defined},
        // vs_1_1 writes no address token: the source ends the instruction.
        {"vs_1_1\ndcl_position v0\nmov a0.x, v0.x\nmov oPos, c[2 + a0.x + 12]\n", "A0E4200E 0000FFFF ", {}},
        // One constant subtracted from the register: c4[aL - 1] is c3 through aL.
        {"vs_2_0\ndcl_position v0\ndefi i0, 2, 0, 1, 0\nloop aL, i0\nmov r0, c4[aL - 1]\nendloop\n"
         "mov oPos, v0\n",
         "A0E42003 F0E40800 ",
         {}},
    };
    for (const Case& c : cases) {
        std::string got = Hex(Ok(c.text, c.options));
        EXPECT_NE(got.find(c.tokens), std::string::npos) << c.text << got;
    }
    const char* refused[] = {
        "vs_2_0\ndcl_position v0\nmova a0.x, v0.x\nmov oPos, c[a0.x + 1 - 2]\n",
        "vs_2_0\ndcl_position v0\nmova a0.x, v0.x\nmov oPos, c[a0.x - 1 - 2]\n",
        "vs_2_0\ndcl_position v0\nmova a0.x, v0.x\nmov oPos, c[a0.x + a0.x]\n",
    };
    for (const char* t : refused) Errors(t);
}

// Pixel-shader declarations and the ps_1_x source scale as the reference assembler takes them:
// inputs of POSITION1 and up in ps_3_0 (POSITION0 is vPos's), no saturate on a declaration, and
// _x2 sources in every ps_1_x.
TEST(Assembler, PixelShaderDeclarationsAndTheX2SourceScale) {
    EXPECT_EQ(Hex(Ok("ps_3_0\ndcl_position1 v0\nmov oC0, v0\n")),
              Hex({0xFFFF0300, 0x0200001F, 0x80010000, 0x900F0000, 0x02000001, 0x800F0800, 0x90E40000,
                   0x0000FFFF}));
    // _sat, and -r1 scaled by 2 (modifier 8).
    EXPECT_EQ(Hex(Ok("ps_1_3\nmov_sat r0, -r1_x2\n")),
              Hex({0xFFFF0103, 0x00000001, 0x801F0000, 0x88E40001, 0x0000FFFF}));
    for (const char* t :
         {"ps_1_1\nmov r0, v0_x2\n", "ps_1_2\nadd r0, v0, -v1_x2\n", "ps_1_3\nmov r0, v0_x2\n",
          "ps_3_0\ndcl_position15 v0\ndcl_position2 v1\nadd oC0, v0, v1\n"})
        Ok(t);
    for (const char* t :
         {"ps_3_0\ndcl_texcoord0_sat v0\nmov oC0, v0\n", "ps_3_0\ndcl_color_sat v0\nmov oC0, v0\n",
          "ps_2_0\ndcl_sat t0\nmov oC0, t0\n", "ps_3_0\ndcl_position0 v0\nmov oC0, v0\n"})
        Errors(t);
}

TEST(Assembler, ReadsSeveralInstructionsPerLineAndBothVersionSpellings) {
    // The line the effect repair writes: the version and four declarations on one line.
    std::vector<uint32_t> repaired =
        Ok("vs.1.1 dcl_position v0 dcl_normal v3 dcl_color v6 dcl_texcoord v7\n"
           "m4x4 oPos, v0, c0\nmov oD0, v6 mov oT0, v7\n");
    std::vector<uint32_t> plain =
        Ok("vs_1_1\ndcl_position v0\ndcl_normal v3\ndcl_color v6\ndcl_texcoord v7\n"
           "m4x4 oPos, v0, c0\nmov oD0, v6\nmov oT0, v7\n");
    EXPECT_EQ(Hex(repaired), Hex(plain));
    // Operands may run over line ends; comments of every kind are skipped.
    std::vector<uint32_t> split = Ok(
        "VS_1_1 // upper-case version\ndcl_position v0 ; comment\ndcl_normal v3 /* a\nblock */ dcl_color v6\n"
        "dcl_texcoord v7\nm4x4 oPos,\n  v0,\n  c0\nmov oD0, v6\nmov oT0, v7");
    EXPECT_EQ(Hex(split), Hex(plain));
    for (const char* v : {"vs_2_x", "vs.2.x", "ps_2_x", "ps.2.x", "ps.1.4", "vs_3_0", "ps.3.0"})
        EXPECT_TRUE(Assemble(std::string(v) + "\n").ok) << v;
}

TEST(Assembler, APreprocessorRunsFirst) {
    AssembleOptions o;
    o.defines = {{"SCALE", "c4"}};
    o.include = [](const std::string& name, const std::string&) -> std::optional<std::string> {
        if (name == "common.inc") return std::string("#define POS v0\n#define MUL(a, b) mul r0, a, b\n");
        return std::nullopt;
    };
    std::vector<uint32_t> got =
        Ok("vs_2_0\n#include \"common.inc\"\ndcl_position POS\n#if defined(SCALE) && (1 + 2 * 3 == 7)\n"
           "MUL(POS, SCALE)\n#elif 1\nmov r0, c9\n#else\n#error never\n#endif\n#ifndef SCALE\nmov r0, "
           "c8\n#endif\n"
           "#undef POS\nmov oPos, r0\n",
           o);
    std::vector<uint32_t> want = Ok("vs_2_0\ndcl_position v0\nmul r0, v0, c4\nmov oPos, r0\n");
    EXPECT_EQ(Hex(got), Hex(want));
    // #error and a missing include are errors at their line.
    std::string e = Errors("vs_2_0\n\n#error stop here\n", o);
    EXPECT_NE(e.find("shader(3,2): error X2002: #error stop here"), std::string::npos) << e;
    e = Errors("vs_2_0\n#include \"nothing.inc\"\n", o);
    EXPECT_NE(e.find("shader(2,2): error X2001: cannot open include file \"nothing.inc\""), std::string::npos)
        << e;
    // Unterminated and unmatched conditionals, runaway macros and includes stop with errors.
    Errors("vs_2_0\n#if 1\n");
    Errors("vs_2_0\n#endif\n");
    Errors("vs_2_0\n#define A A B\n#define B A\nA\n");
    AssembleOptions loop;
    loop.include = [](const std::string&, const std::string&) -> std::optional<std::string> {
        return std::string("#include \"self\"\n");
    };
    Errors("vs_2_0\n#include \"self\"\n", loop);
}

TEST(Assembler, AssembleFileReadsIncludesBesideTheFile) {
    std::string dir = os::PrivateTempFolder() + "/asm_include";
    ASSERT_EQ(system(("mkdir -p " + dir + "/sub").c_str()), 0);
    std::ofstream(dir + "/sub/Shader.VSH") << "vs_1_1\n#include \"parts/Pos.inc\"\nmov oPos, v0\n";
    ASSERT_EQ(system(("mkdir -p " + dir + "/sub/parts").c_str()), 0);
    std::ofstream(dir + "/sub/parts/Pos.inc") << "#include \"decl.inc\"\n";
    std::ofstream(dir + "/sub/parts/decl.inc") << "dcl_position v0\n";
    AssembleResult r = AssembleFile(dir + "/sub/Shader.VSH");
    ASSERT_TRUE(r.ok) << r.errors;
    EXPECT_EQ(Hex(r.tokens), Hex(Ok("vs_1_1\ndcl_position v0\nmov oPos, v0\n")));
    // Errors name the file they are in.
    std::ofstream(dir + "/sub/bad.vsh") << "vs_1_1\n#include \"parts/bad.inc\"\n";
    std::ofstream(dir + "/sub/parts/bad.inc") << "\n  frob r0\n";
    r = AssembleFile(dir + "/sub/bad.vsh");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.errors.find("parts/bad.inc(2,3): error X2000: unknown instruction 'frob'"), std::string::npos)
        << r.errors;
    r = AssembleFile(dir + "/missing.vsh");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.errors.find("error X2003"), std::string::npos);
}

TEST(Assembler, ErrorLinesGiveTheNameLineColumnCodeAndMessage) {
    AssembleOptions o;
    o.name = "water.vsh";
    struct Case {
        const char* text;
        const char* line;  // expected within the errors
    };
    const Case cases[] = {
        // A vertex shader reading an input without dcl_ is refused, so the repair that inserts the
        // declarations keeps its purpose.
        {"vs_1_1\n  m4x4 oPos, v0, c0\n", "water.vsh(2,3): error X5000: input v0 is read without a dcl"},
        {"mov r0, c0\n", "water.vsh(1,1): error X5001: the shader must start with its version"},
        {"vs_4_0\n", "water.vsh(1,1): error X5001: unsupported shader version vs_4_0"},
        {"", "water.vsh(1,1): error X5001: the shader has no version instruction"},
        {"vs_1_1\ndcl_position v0\nmov r0, v0, v0\n",
         "water.vsh(3,1): error X2000: mov takes 2 operands, not 3"},
        {"vs_1_1\ndcl_position v0\nmov r12, v0\n",
         "water.vsh(3,1): error X5000: r12 is beyond the registers"},
        {"ps_1_1\nmov r0, t0.xz_bogus\n", "water.vsh(2,9): error X2000: unknown source modifier _bogus"},
        {"ps_1_1\nmov r0.yx, t0\n", "water.vsh(2,5): error X2000: invalid write mask .yx"},
        {"ps_2_0\ntexld r0, t0, s0\n",
         "water.vsh(2,1): error X5000: texture coordinate t0 is read without a dcl"},
        {"ps_1_1\ntexld r0, t0\n", "water.vsh(2,1): error X2000: unknown instruction 'texld'"},
        {"ps_2_0\nloop aL, i0\nendloop\n",
         "water.vsh(2,1): error X5002: 'loop' is not an instruction of this"},
        {"vs_2_0\nif b0\n", "error X5000: a flow-control block is not closed"},
        {"vs_2_0\ncall l1\nret\nlabel l1\ncall l1\nret\n", "error X5000: recursive subroutine calls"},
        {"ps_1_1\nmov r0, c0 # junk\n", "water.vsh(2,12): error X2000: unexpected '#'"},
    };
    for (const Case& c : cases) {
        std::string e = Errors(c.text, o);
        EXPECT_NE(e.find(c.line), std::string::npos) << "text: " << c.text << "\nerrors: " << e;
        EXPECT_EQ(e.back(), '\n');
    }
    // Syntax errors on several lines are all reported, one line each.
    std::string e = Errors("ps_1_1\nfoo r0\nbar r1\nmov r0, v0\n", o);
    EXPECT_NE(e.find("water.vsh(2,1)"), std::string::npos);
    EXPECT_NE(e.find("water.vsh(3,1)"), std::string::npos);
}

TEST(Assembler, HostileTextsAreRefusedWithoutHarm) {
    const std::string big(200000, 'x');
    const char* texts[] = {
        "vs_1_1\ndcl_position v0\nmov r0, c[a0.x + 99999999999]\n",
        "vs_1_1\ndcl_position v0\nmov r0, c[a0.x + aL]\n",
        "vs_1_1\ndcl_position v0\nmov r0, c[-a0.x]\n",
        "vs_1_1\ndcl_position v0\nmov r0, c99999999\n",
        "vs_2_0\ndef c0, 1e999999, nan, 1, 1\n",
        "vs_2_0\ndefi i0, 1.5, 0, 0, 0\n",
        "vs_2_0\ndefi i0, 99999999999, 0, 0, 0\n",
        "vs_2_0\ndefb b0, 2\n",
        "ps_1_1\n(p0) mov r0, v0\n",
        "ps_3_0\n(p0.x mov r0, v0\n",
        "ps_1_1\nmov r0, -!v0\n",
        "vs_3_0\ndcl_texcoord99 v0\n",
        "vs_3_0\ndcl_unknown v0\n",
        "vs_1_1\n#if (1 / 0)\n#endif\n",
        "vs_1_1\n#if ((((((((((((((((((((((((((((((((((((((((((((((((((1\n",
        "\xff\xfe\x00\x01",
        "vs_1_1 +",
        "vs_1_1\n#define F(x) F(x) F(x)\nF(1)\n",
    };
    for (const char* t : texts) {
        AssembleResult r = Assemble(t);
        EXPECT_FALSE(r.ok) << t;
        EXPECT_TRUE(r.tokens.empty());
        EXPECT_FALSE(r.errors.empty());
    }
    EXPECT_FALSE(Assemble("vs_1_1\n" + big).ok);
    EXPECT_FALSE(Assemble(std::string("vs_1_1\0mov", 10)).ok);
}

}  // namespace
}  // namespace korvo::shader
