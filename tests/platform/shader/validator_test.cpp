// The validator: what a checked shader records of its stream, and the refusal table of hostile
// and malformed token streams (each refused with a reason, never read past its end).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shader/shader.h"

namespace korvo::shader {
namespace {

// Feeds token streams to Parse and checks both sides of its contract: what ParsedShader records
// for a good stream, and that a bad one is refused with a message. Good streams are written as
// shader text and assembled, while malformed ones are mostly spelled out as raw tokens, since they
// need encodings a correct program would not have. Subroutine rules are tested through Assemble,
// whose error text carries the refusal. Asm reports a failed assembly without stopping the test,
// then hands back whatever tokens it got.
std::vector<uint32_t> Asm(const std::string& text) {
    AssembleResult r = Assemble(text);
    EXPECT_TRUE(r.ok) << r.errors << "\n" << text;
    return r.tokens;
}

TEST(Validator, RecordsDeclarationsDefinitionsAndWhatTheCodeUses) {
    // One program touches every record checked below: float, integer and boolean constants, a
    // relative read through a0, texture coordinate and colour outputs, and the position.
    std::vector<uint32_t> t =
        Asm("vs_2_0\ndcl_position v0\ndcl_tangent v4\ndcl_blendindices v2\ndef c3, 1, 2, 3, 4\ndefi i1, 2, "
            "0, 1, 0\n"
            "defb b2, true\nmova a0.x, v2.x\nmov r0, c[a0.x + 9]\nm4x4 r1, v0, c10\nrep i1\nadd r0, r0, "
            "v4\nendrep\n"
            "if b2\nmov oT3, r0\nendif\nmov oPos, r1\nmov oD1, c3\n");
    ParsedShader p;
    ParseError e;
    ASSERT_TRUE(Parse(t.data(), t.size(), 0, &p, &e)) << e.message;
    EXPECT_FALSE(p.IsPixel());
    // The major version sits in the second byte and the minor in the lowest, so 2.0 packs to
    // 0x200.
    EXPECT_EQ(p.version.Packed(), 0x200u);
    ASSERT_EQ(p.declarations.size(), 3u);
    EXPECT_EQ(p.declarations[1].usage, UsageTangent);
    EXPECT_EQ(p.declarations[1].number, 4);
    ASSERT_EQ(p.defF.size(), 1u);
    EXPECT_EQ(p.defF[0].first, 3);
    // Definitions are kept as raw bits: 0x40800000 is the float 4.0, the last component of c3.
    EXPECT_EQ(p.defF[0].second[3], 0x40800000u);
    ASSERT_EQ(p.defI.size(), 1u);
    ASSERT_EQ(p.defB.size(), 1u);
    EXPECT_TRUE(p.constFRelative);
    // The count is the highest register read plus one. m4x4 names only c10 but takes four rows, so
    // c13 is the last and the count is 14, above the 9 in the relative read.
    EXPECT_EQ(p.constFCount, 14u);  // the m4x4 reads c10-c13
    // Masks have one bit per register number: i1 gives 1 << 1 = 2, b2 gives 4, oT3 gives 8 and oD1
    // gives 2.
    EXPECT_EQ(p.constIMask, 2u);
    EXPECT_EQ(p.constBMask, 4u);
    EXPECT_EQ(p.outputMask, 8u);
    EXPECT_EQ(p.colorOutMask, 2u);
    EXPECT_TRUE(p.writesPosition);
    EXPECT_EQ(p.tokens.size(), t.size());
    // ps_1_x: the coordinates and stages the texture instructions use.
    t = Asm("ps_1_1\ntex t0\ntexbem t2, t0\ntexcoord t3\nmul r0, t2, v1\n");
    ASSERT_TRUE(Parse(t.data(), t.size(), 1, &p, &e)) << e.message;
    // Stages 0, 2 and 3 use coordinates: 1 + 4 + 8 = 0xD. The texcoord on t3 passes its
    // coordinates on without sampling, so the sampler mask keeps only stages 0 and 2, which is
    // 0x5.
    EXPECT_EQ(p.texCoordMask, 0xDu);
    EXPECT_EQ(p.samplerMask, 0x5u);
    EXPECT_EQ(p.colorMask, 2u);
}

TEST(Validator, RefusesHostileStreams) {
    const std::vector<uint32_t> ok = Asm("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
    ParsedShader p;
    ParseError e;
    // The baseline must parse first; otherwise the refusals below would prove nothing.
    ASSERT_TRUE(Parse(ok.data(), ok.size(), 0, &p, &e));
    struct Case {
        const char* what;
        std::vector<uint32_t> tokens;
        // 0 asks for a vertex shader and 1 for a pixel shader. Rows with -1 fail whatever type is
        // wanted.
        int expect;  // the shader type asked for
    };
    // dcl_position v0 as tokens. With v0 declared, bodies can read it (0x90E40000) without
    // tripping the undeclared input check.
    const uint32_t dcl[3] = {0x0200001F, 0x80000000, 0x900F0000};
    // Wraps a body in the vs_2_0 version token, the declaration and the end token, so a row spells
    // out just the instructions under test.
    auto vs20 = [&](std::vector<uint32_t> body) {
        std::vector<uint32_t> t = {0xFFFE0200, dcl[0], dcl[1], dcl[2]};
        t.insert(t.end(), body.begin(), body.end());
        t.push_back(0x0000FFFF);
        return t;
    };
    // From version 2.0 on, bits 24-27 of an instruction hold its parameter count. In "length that
    // lies", 0x03000001 claims three parameters where two follow, so the third would be the end
    // token. In "comment past the end", 0x0010FFFE announces 16 tokens with two left. "break
    // outside a loop" uses version 2.1 because 2.0 has no break instruction at all.
    const Case cases[] = {
        {"empty", {}, -1},
        {"no version", {0x00000001, 0x0000FFFF}, -1},
        {"a pixel shader as a vertex shader", {0xFFFF0200, 0x0000FFFF}, 0},
        {"a vertex shader as a pixel shader", {0xFFFE0200, 0x0000FFFF}, 1},
        {"unsupported version 4.0", {0xFFFE0400, 0x0000FFFF}, -1},
        {"unsupported version 1.0", {0xFFFE0100, 0x0000FFFF}, -1},
        {"no end token", {0xFFFE0200, dcl[0], dcl[1], dcl[2]}, 0},
        {"ends inside an instruction", {0xFFFE0200, 0x02000001, 0xC00F0000}, 0},
        {"comment past the end", {0xFFFE0200, 0x0010FFFE, 0, 0x0000FFFF}, 0},
        {"unknown opcode", vs20({0x00000063}), 0},
        {"opcode of a pixel shader", vs20({0x01000041, 0x800F0000}), 0},
        {"texbem in ps_2_0", {0xFFFF0200, 0x02000043, 0xB00F0001, 0xB0E40000, 0x0000FFFF}, 1},
        {"length that lies", vs20({0x03000001, 0xC00F0000, 0x90E40000}), 0},
        {"parameter where an instruction belongs", vs20({0x90E40000}), 0},
        {"instruction where a parameter belongs", vs20({0x02000001, 0x00000001, 0x90E40000}), 0},
        {"temp beyond the version", vs20({0x02000001, 0x800F000C, 0x90E40000}), 0},
        {"constant beyond 256", vs20({0x02000001, 0x800F0000, 0xA0E40100}), 0},
        {"oT8", vs20({0x02000001, 0xE00F0008, 0x90E40000}), 0},
        {"a register type of no shader", vs20({0x02000001, 0x800F0000, 0x90E41800}), 0},
        {"input read without dcl", vs20({0x02000001, 0xC00F0000, 0x90E40001}), 0},
        {"empty write mask", vs20({0x02000001, 0xC0000000, 0x90E40000}), 0},
        {"unknown source modifier", vs20({0x02000001, 0xC00F0000, 0x9EE40000}), 0},
        {"result shift in a vertex shader", vs20({0x02000001, 0xC10F0000, 0x90E40000}), 0},
        {"writing a constant", vs20({0x02000001, 0xA00F0000, 0x90E40000}), 0},
        {"relative input of vs_2_0", vs20({0x03000001, 0xC00F0000, 0x90E42000, 0xB0000000}), 0},
        {"relative token naming r0", vs20({0x03000001, 0xC00F0000, 0xA0E42000, 0x80000000}), 0},
        {"endif without if", vs20({0x0000002B}), 0},
        {"if left open", vs20({0x01000028, 0xE0E40800}), 0},
        {"break outside a loop", {0xFFFE0201, 0x0000002C, 0x0000FFFF}, 0},
        {"call to a missing label", vs20({0x01000019, 0xA0E41000, 0x0000001C}), 0},
        {"five nested reps",
         vs20({0x01000026, 0xF0E40000, 0x01000026, 0xF0E40000, 0x01000026, 0xF0E40000, 0x01000026, 0xF0E40000,
               0x01000026, 0xF0E40000, 0x00000027, 0x00000027, 0x00000027, 0x00000027, 0x00000027}),
         0},
        {"predication in vs_2_0", vs20({0x13000001, 0x800F0000, 0xB0001000, 0x90E40000}), 0},
        {"co-issue in a vertex shader", vs20({0x42000001, 0x800F0000, 0x90E40000}), 0},
        {"comparison bits on mov", vs20({0x02010001, 0x800F0000, 0x90E40000}), 0},
        {"texm3x2tex without its pad",
         {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000048, 0xB00F0001, 0xB0E40000, 0x0000FFFF},
         1},
        {"texbem from a later stage", {0xFFFF0101, 0x00000043, 0xB00F0000, 0xB0E40001, 0x0000FFFF}, 1},
        {"co-issue on the first instruction",
         {0xFFFF0101, 0x40000001, 0x80080000, 0x90E40000, 0x0000FFFF},
         1},
        {"co-issued pair writing the same channels",
         {0xFFFF0101, 0x00000001, 0x800F0000, 0x90E40000, 0x40000001, 0x80080000, 0x90E40001, 0x0000FFFF},
         1},
        {"two phases", {0xFFFF0104, 0x0000FFFD, 0x0000FFFD, 0x0000FFFF}, 1},
        {"_dz outside texld", {0xFFFF0104, 0x00000001, 0x800F0000, 0x99E40000, 0x0000FFFF}, 1},
        {"x8 in ps_1_1", {0xFFFF0101, 0x00000001, 0x830F0000, 0x90E40000, 0x0000FFFF}, 1},
        {"sampler without dcl",
         {0xFFFF0200, 0x0200001F, 0x80000000, 0xB00F0000, 0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800,
          0x0000FFFF},
         1},
        {"dcl of an unknown sampler type", {0xFFFF0200, 0x0200001F, 0xB8000000, 0xA00F0800, 0x0000FFFF}, 1},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so a message left by the previous one cannot satisfy the check
        // that a reason was given.
        e = ParseError{};
        EXPECT_FALSE(Parse(c.tokens.data(), c.tokens.size(), c.expect, &p, &e)) << c.what;
        EXPECT_FALSE(e.message.empty()) << c.what;
    }
    // A stream is read no further than the count given, even with an end token after it.
    std::vector<uint32_t> cut = ok;
    // The end token is still in the vector, just past the count passed in; finding it would mean
    // reading beyond the limit.
    EXPECT_FALSE(Parse(cut.data(), cut.size() - 1, 0, &p, &e));
    EXPECT_EQ(e.message, "no end token");
    // A null pointer with a nonzero count must be refused before any token is read.
    EXPECT_FALSE(Parse(nullptr, 4, 0, &p, &e));
}

TEST(Validator, RefusesRecursionAndDeepCallsButTakesSubroutines) {
    // l2 is reached both from the main program and through l1. Sharing a subroutine is not
    // recursion, so this has to pass.
    std::vector<uint32_t> t =
        Asm("vs_2_0\ndcl_position v0\ndefb b0, true\ncall l1\ncallnz l2, b0\nmov oPos, v0\nret\n"
            "label l1\ncall l2\nret\nlabel l2\nmov r0, v0\nret\n");
    ParsedShader p;
    ParseError e;
    EXPECT_TRUE(Parse(t.data(), t.size(), 0, &p, &e)) << e.message;
    // l1 -> l2 -> l3 -> l4 -> l5 -> l6: five calls deep.
    std::string deep = "vs_2_0\ndcl_position v0\ncall l1\nmov oPos, v0\nret\n";
    // Writes l1 to l5, each calling the next; l6 is added afterwards so that the chain ends in a
    // real label and fails for its depth alone.
    for (int i = 1; i <= 5; ++i)
        deep += "label l" + std::to_string(i) + "\ncall l" + std::to_string(i + 1) + "\nret\n";
    deep += "label l6\nret\n";
    // Assemble is called directly because Asm would count the expected failure as a test failure.
    AssembleResult r = Assemble(deep);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.errors.find("subroutine calls nested too deep"), std::string::npos) << r.errors;
    // l1 and l2 call each other, so the cycle shows up only by following calls through more than
    // one label.
    r = Assemble("vs_2_0\ncall l1\nret\nlabel l1\ncall l2\nret\nlabel l2\ncall l1\nret\n");
    EXPECT_NE(r.errors.find("recursive subroutine calls"), std::string::npos) << r.errors;
    // Code after the main program's ret must belong to a label; this mov has none.
    r = Assemble("vs_2_0\nret\nmov r0, c0\n");
    EXPECT_FALSE(r.ok);
    // Nothing calls l0, yet its missing ret is still reported.
    r = Assemble("vs_2_0\nret\nlabel l0\nmov r0, c0\n");
    EXPECT_NE(r.errors.find("a subroutine does not end with ret"), std::string::npos) << r.errors;
}

}  // namespace
}  // namespace korvo::shader
