// Instruction tables per shader version: each row's operands come from constants, its result is
// written out and read back from a float target. Vertex rows reach the target unclamped through a
// texture coordinate; pixel rows below shader model 3 are saturated on output, so their
// expectations are too. The Direct3D 9 arithmetic that GLSL lacks is pinned here: reciprocal and
// square root of 0, square roots and logarithms of |x|, powers of |x|, fractions of negatives,
// address rounding per version, the ps_1_x range and constant clamps.
#include <cfloat>
#include <limits>

#include "shader_fixture.h"

namespace korvo::gfx::test {
namespace {

// Expected from reciprocals and reciprocal square roots of 0. Near4 compares it by equality, so a
// large finite result does not pass.
constexpr float Inf = std::numeric_limits<float>::infinity();

// One test case, shared by the vertex and pixel tables. The runner wraps `code` in a version line,
// any declarations and the moves to the outputs, so a row holds just the instructions under test.
// The members with defaults come last so that most rows can stop after `want`; a row that sets a
// later one must spell out those before it.
struct Row {
    const char* what;
    const char* code;  // leaves its result in r0
    // Register number and value. The runner loads these before the draw and zeroes them
    // afterwards, so a row cannot lean on registers left by the one before.
    std::vector<std::pair<uint32_t, Float4>> constants;
    // Written as the unclamped result. RunPixelRows clamps its own copy where the version calls
    // for it.
    Float4 want;
    // Both ends are inclusive, with the major version in the high byte and the minor in the low
    // byte. 0x201 stands for the 2_x profile.
    uint16_t from = 0x101, to = 0x300;  // the versions the row applies to
    // Near4 scales this by the wanted magnitude. A tolerance of 0 asks for an exact match, as the
    // row for rsq of 1 does.
    float tolerance = 1e-5f;
    // RunVertexRows puts a `ret` before this text, so that the main program ends ahead of the
    // first label. RunPixelRows does not read it.
    const char* subs = nullptr;  // subroutines, after the main program
};

// C1 has four different components so that a wrong swizzle or mask shows in the result. C2 brings
// in a fraction, a negative and a zero, and C3 serves as a step of 1 in the loop rows.
const Float4 C1{1, 2, 3, 4}, C2{0.5f, -4, 8, 0}, C3{1, 1, 1, 1};
// Rows of a 4x4 matrix in c4-c7 (c8-c10 are read by the address rows).
const std::vector<std::pair<uint32_t, Float4>> kMatrix = {
    {1, {1, 2, 3, 1}}, {4, {1, 0, 0, 2}}, {5, {0, 2, 0, 3}}, {6, {0, 0, 3, 4}}, {7, {1, 1, 1, 1}}};
// Registers c7 to c10 hold their own numbers, so the value read back names the register that the
// address reached.
const std::vector<std::pair<uint32_t, Float4>> kAddresses = {
    {7, {7, 7, 7, 7}}, {8, {8, 8, 8, 8}}, {9, {9, 9, 9, 9}}, {10, {10, 10, 10, 10}}};

// Takes the first list by value and appends to that copy, leaving the shared table untouched. The
// runner loads constants in list order, so if both lists named a register, the value from the
// second would win.
std::vector<std::pair<uint32_t, Float4>> With(std::vector<std::pair<uint32_t, Float4>> a,
                                              const std::vector<std::pair<uint32_t, Float4>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Channels that a row leaves unwritten show 9, the value the runner puts in c0. In the kMatrix
// rows each result channel is a dot product with one matrix row: for m4x4, x is 1*1 + 1*2 = 3 and
// y is 2*2 + 1*3 = 7, while m3x4 drops the w term and gives 1 and 4. The expp and logp rows appear
// twice because vs_1_1 returns separate parts: 2.5 gives 2^2 = 4, the fraction 0.5, 2^2.5 and 1,
// where later versions replicate the full result.
const std::vector<Row>& VertexRows() {
    // Built on the first call, after the namespace-scope constants it copies from have been
    // initialized. The address rows pin the rounding: 1.6 floors to 1 and reads c9 in vs_1_1, but
    // mova rounds it to 2 and reads c10; -0.4 floors to -1 and reads c7, but rounds to 0 and reads
    // c8. Out of range, 300 + 8 and -20 + 8 must both read 0. The aL row adds c255 and then the
    // missing c256 to 9, so x ends at 10.
    static const std::vector<Row> rows = {
        {"mov with a swizzle and negation", "mov r0, -c1.wzyx", {{1, {1, -2, 3.5f, -4}}}, {4, -3.5f, 2, -1}},
        {"add", "add r0, c1, c2", {{1, C1}, {2, C2}}, {1.5f, -2, 11, 4}},
        {"sub", "sub r0, c1, c2", {{1, C1}, {2, C2}}, {0.5f, 6, -5, 4}},
        {"mul", "mul r0, c1, c2", {{1, C1}, {2, C2}}, {0.5f, -8, 24, 0}},
        {"mad", "mad r0, c1, c2, c3", {{1, C1}, {2, C2}, {3, C3}}, {1.5f, -7, 25, 1}},
        {"a write mask keeps the other channels",
         "mov r0, c0\nadd r0.xz, c1, c2",
         {{1, C1}, {2, C2}},
         {1.5f, 9, 11, 9}},
        {"rcp of the replicated component",
         "rcp r0, c1.y",
         {{1, {0, 4, 0, 2}}},
         {0.25f, 0.25f, 0.25f, 0.25f}},
        {"rcp without a swizzle takes w", "rcp r0, c1", {{1, {0, 4, 0, 2}}}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"rcp of 0 is +infinity", "rcp r0, c1.x", {{1, {0, 4, 0, 2}}}, {Inf, Inf, Inf, Inf}},
        {"rsq takes |x|", "rsq r0, c1.x", {{1, {-4, 1, 0, 0}}}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"rsq of 0 is +infinity", "rsq r0, c1.z", {{1, {-4, 1, 0, 0}}}, {Inf, Inf, Inf, Inf}},
        {"rsq of 1 is exactly 1", "rsq r0, c1.y", {{1, {-4, 1, 0, 0}}}, {1, 1, 1, 1}, 0x101, 0x300, 0},
        {"dp3", "dp3 r0, c1, c2", {{1, C1}, {2, {2, 2, 2, 9}}}, {12, 12, 12, 12}},
        {"dp4", "dp4 r0, c1, c2", {{1, C1}, {2, {2, 2, 2, 9}}}, {48, 48, 48, 48}},
        {"min", "min r0, c1, c2", {{1, C1}, {2, {2, 2, 2, 9}}}, {1, 2, 2, 4}},
        {"max", "max r0, c1, c2", {{1, C1}, {2, {2, 2, 2, 9}}}, {2, 2, 3, 9}},
        {"slt", "slt r0, c1, c2", {{1, C1}, {2, {2, 2, 2, 2}}}, {1, 0, 0, 0}},
        {"sge", "sge r0, c1, c2", {{1, C1}, {2, {2, 2, 2, 2}}}, {0, 1, 1, 1}},
        {"exp", "exp r0, c1.x", {{1, {3, 0, 0, 0}}}, {8, 8, 8, 8}},
        {"log takes |x|", "log r0, c1.x", {{1, {-8, 0, 0, 0}}}, {3, 3, 3, 3}},
        {"log of 0 is -FLT_MAX",
         "log r0, c1.y",
         {{1, {-8, 0, 0, 0}}},
         {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}},
        {"lit", "lit r0, c1", {{1, {0.5f, 0.25f, 0, 2}}}, {1, 0.5f, 0.0625f, 1}},
        {"lit facing away", "lit r0, c1", {{1, {-0.5f, 0.25f, 0, 2}}}, {1, 0, 0, 1}},
        {"lit clamps the power",
         "lit r0, c1",
         {{1, {1, 2, 0, 200}}},
         {1, 1, std::exp2(127.9961f), 1},
         0x101,
         0x300,
         1e-4f},
        {"dst", "dst r0, c1, c2", {{1, {9, 2, 3, 9}}, {2, {9, 4, 9, 5}}}, {1, 8, 3, 5}},
        {"frc of negatives", "mov r0, c0\nfrc r0.xy, c1", {{1, {-0.25f, 1.75f, 0, 0}}}, {0.75f, 0.75f, 9, 9}},
        {"m4x4", "m4x4 r0, c1, c4", kMatrix, {3, 7, 13, 7}},
        {"m4x3", "mov r0, c0\nm4x3 r0.xyz, c1, c4", kMatrix, {3, 7, 13, 9}},
        {"m3x4", "m3x4 r0, c1, c4", kMatrix, {1, 4, 9, 6}},
        {"m3x3", "mov r0, c0\nm3x3 r0.xyz, c1, c4", kMatrix, {1, 4, 9, 9}},
        {"m3x2", "mov r0, c0\nm3x2 r0.xy, c1, c4", kMatrix, {1, 4, 9, 9}},
        {"expp of vs_1_1", "expp r0, c1.x", {{1, {2.5f, 0, 0, 0}}}, {4, 0.5f, 5.656854f, 1}, 0x101, 0x101},
        {"expp from 2.0",
         "expp r0, c1.x",
         {{1, {2.5f, 0, 0, 0}}},
         {5.656854f, 5.656854f, 5.656854f, 5.656854f},
         0x200},
        {"logp of vs_1_1", "logp r0, c1.x", {{1, {-10, 0, 0, 0}}}, {3, 1.25f, 3.321928f, 1}, 0x101, 0x101},
        {"logp from 2.0",
         "logp r0, c1.x",
         {{1, {-10, 0, 0, 0}}},
         {3.321928f, 3.321928f, 3.321928f, 3.321928f},
         0x200},
        {"mov to a0 floors in vs_1_1",
         "mov a0.x, c1.x\nmov r0, c[a0.x + 8]",
         With({{1, {1.6f, 0, 0, 0}}}, kAddresses),
         {9, 9, 9, 9},
         0x101,
         0x101},
        {"mov to a0 floors negatives",
         "mov a0.x, c1.x\nmov r0, c[a0.x + 8]",
         With({{1, {-0.4f, 0, 0, 0}}}, kAddresses),
         {7, 7, 7, 7},
         0x101,
         0x101},
        {"mova rounds to the nearest",
         "mova a0.x, c1.x\nmov r0, c[a0.x + 8]",
         With({{1, {1.6f, 0, 0, 0}}}, kAddresses),
         {10, 10, 10, 10},
         0x200},
        {"mova rounds negatives to the nearest",
         "mova a0.x, c1.x\nmov r0, c[8 + a0.x]",
         With({{1, {-0.4f, 0, 0, 0}}}, kAddresses),
         {8, 8, 8, 8},
         0x200},
        {"a relative read past the table reads 0",
         "mov a0.x, c1.x\nmov r0, c[a0.x + 8]",
         With({{1, {300, 0, 0, 0}}}, kAddresses),
         {0, 0, 0, 0},
         0x101,
         0x101},
        {"a relative read before the table reads 0",
         "mov a0.x, c1.x\nmov r0, c[a0.x + 8]",
         With({{1, {-20, 0, 0, 0}}}, kAddresses),
         {0, 0, 0, 0},
         0x101,
         0x101},
        {"a relative read by a0.y past the table reads 0",
         "mova a0.y, c1.y\nmov r0, c[a0.y + 8]",
         With({{1, {0, 250, 0, 0}}}, kAddresses),
         {0, 0, 0, 0},
         0x200},
        {"lrp",
         "lrp r0, c1, c2, c3",
         {{1, {0.25f, 0.5f, 0, 1}}, {2, {8, 8, 8, 8}}, {3, {4, 4, 4, 4}}},
         {5, 6, 4, 8},
         0x200},
        {"pow takes |x|", "pow r0, c1.x, c2.x", {{1, {-2, 0, 0, 0}}, {2, {3, 0, 0, 0}}}, {8, 8, 8, 8}, 0x200},
        {"crs",
         "mov r0, c0\ncrs r0.xyz, c1, c2",
         {{1, {1, 0, 0, 0}}, {2, {0, 1, 0, 0}}},
         {0, 0, 1, 9},
         0x200},
        {"sgn", "sgn r0, c1, r1, r2", {{1, {-3, 0, 2, -0.5f}}}, {-1, 0, 1, -1}, 0x200},
        {"abs", "abs r0, c1", {{1, {-3, 0, 2, -0.5f}}}, {3, 0, 2, 0.5f}, 0x200},
        {"nrm", "nrm r0, c1", {{1, {3, 0, 4, 2}}}, {0.6f, 0, 0.8f, 0.4f}, 0x200},
        {"sincos of 2.0 and 2_x",
         "mov r0, c0\nsincos r0.xy, c1.x, c20, c21",
         {{1, {1.5707963f, 0, 0, 0}}},
         {0, 1, 9, 9},
         0x200,
         0x201},
        {"sincos of 3.0",
         "mov r0, c0\nsincos r0.xy, c1.x",
         {{1, {3.14159265f, 0, 0, 0}}},
         {-1, 0, 9, 9},
         0x300},
        {"if and else on a defb",
         "defb b3, true\nif b3\nmov r0, c1\nelse\nmov r0, c2\nendif",
         {{1, C1}, {2, C2}},
         C1,
         0x200},
        {"loop steps aL through relative constants",
         "defi i2, 3, 4, 2, 0\nmov r0, c1\nloop aL, i2\nadd r0, r0, c[aL]\nendloop",
         {{1, {0, 0, 0, 0}},
          {4, {1, 0, 0, 0}},
          {6, {10, 0, 0, 0}},
          {8, {100, 0, 0, 0}},
          {5, {1000, 0, 0, 0}}},
         {111, 0, 0, 0},
         0x200},
        {"a nested loop gives aL back to the outer one",
         "defi i0, 2, 0, 1, 0\ndefi i1, 2, 10, 1, 0\nmov r0, c1\nloop aL, i0\nloop aL, i1\nadd r0, r0, "
         "c[aL]\nendloop\n"
         "add r0, r0, c[aL + 20]\nendloop",
         {{1, {0, 0, 0, 0}},
          {10, {1, 0, 0, 0}},
          {11, {10, 0, 0, 0}},
          {20, {0, 100, 0, 0}},
          {21, {0, 1000, 0, 0}}},
         {22, 1100, 0, 0},
         0x200},
        {"a relative read by aL past the table reads 0",
         "defi i2, 2, 255, 1, 0\nmov r0, c0\nloop aL, i2\nadd r0, r0, c[aL]\nendloop",
         {{255, {1, 2, 3, 4}}},
         {10, 11, 12, 13},
         0x200},
        {"rep",
         "defi i1, 4, 0, 0, 0\nmov r0, c1\nrep i1\nadd r0, r0, c2\nendrep",
         {{1, {0, 0, 0, 0}}, {2, C1}},
         {4, 8, 12, 16},
         0x200},
        {"a loop count beyond 255 runs 255 times",
         "defi i0, 1000, 0, 0, 0\nmov r0, c1\nrep i0\nadd r0, r0, c2\nendrep",
         {{1, {0, 0, 0, 0}}, {2, C3}},
         {255, 255, 255, 255},
         0x200},
        {"a negative loop count runs none",
         "defi i0, -5, 0, 0, 0\nmov r0, c1\nrep i0\nadd r0, r0, c2\nendrep",
         {{1, C1}, {2, C3}},
         C1,
         0x200},
        {"call and callnz",
         "defb b1, false\nmov r0, c1\ncall l2\ncallnz l3, b1",
         {{1, C1}, {2, C3}, {3, {100, 0, 0, 0}}},
         {2, 3, 4, 5},
         0x200,
         0x300,
         1e-5f,
         "label l2\nadd r0, r0, c2\nret\nlabel l3\nadd r0, r0, c3\nret\n"},
        {"break_ge leaves the loop",
         "defi i0, 10, 0, 0, 0\nmov r0, c1\nrep i0\nadd r0, r0, c2\nbreak_ge r0.x, c3.x\nendrep",
         {{1, {0, 0, 0, 0}}, {2, C3}, {3, {3, 0, 0, 0}}},
         {3, 3, 3, 3},
         0x201},
        {"if_lt", "if_lt c1.x, c2.x\nmov r0, c1\nelse\nmov r0, c2\nendif", {{1, C1}, {2, C2}}, C2, 0x201},
        {"setp and a predicated mov",
         "mov r0, c0\nsetp_gt p0, c1, c2\n(p0) mov r0, c3",
         {{1, {1, 0, 1, 0}}, {2, {0, 0, 0, 0}}, {3, {5, 6, 7, 8}}},
         {5, 9, 7, 9},
         0x201},
        {"a not predicate with a replicate swizzle",
         "mov r0, c0\nsetp_gt p0, c1, c2\n(!p0.x) mov r0, c3",
         {{1, {1, 0, 1, 0}}, {2, {0, 0, 0, 0}}, {3, {5, 6, 7, 8}}},
         {9, 9, 9, 9},
         0x201},
        {"breakp",
         "defi i0, 8, 0, 0, 0\nmov r0, c1\nrep i0\nadd r0, r0, c2\nsetp_ge p0.x, r0.x, c3.x\nbreakp "
         "p0.x\nendrep",
         {{1, {0, 0, 0, 0}}, {2, C3}, {3, {3, 0, 0, 0}}},
         {3, 3, 3, 3},
         0x201},
        {"saturated result", "mov_sat r0, c1", {{1, {-1, 0.5f, 2, 1}}}, {0, 0.5f, 1, 1}, 0x300},
        {"abs and negated abs sources",
         "add r0, c1_abs, -c2_abs",
         {{1, {-1, 2, -3, 4}}, {2, {-1, -1, 1, 1}}},
         {0, 1, 2, 3},
         0x300},
    };
    // The flow control rows carry values that expose a wrong path. The stepped loop visits c4, c6
    // and c8 for 1 + 10 + 100 = 111, and a stray visit to c5 would add 1000. In the nested loop
    // the inner pass adds 11 to x on both outer turns, giving 22, while y gets 100 + 1000 provided
    // that aL returns to 0 and then 1 for the outer loop. The call row adds 1 once, and its callnz
    // on a false b1 must not add the 100 in c3.
    return rows;
}

// Builds the version line the assembler expects, with one digit for each half: 0x104 becomes 1_4
// and 0x300 becomes 3_0.
std::string VersionName(bool pixel, uint16_t v) {
    std::string s = pixel ? "ps_" : "vs_";
    s += char('0' + (v >> 8));
    s += '_';
    // The conditional binds more loosely than the comparisons, so 'x' is chosen just for minor 1
    // of major 2. That keeps 0x101 as 1_1 while 0x201 becomes 2_x.
    s += (v & 0xFF) == 1 && (v >> 8) == 2 ? 'x' : char('0' + (v & 0xFF));
    return s;
}

class ShaderOpsTest : public ShaderTest {
  protected:
    // The result travels from r0 through texture coordinate 0 to a ps_3_0 shader that copies it to
    // the float target, which avoids the clamping of a colour output. The primitive is a point
    // with a single vertex, so the coordinate does not vary across it. The pixel shader and target
    // stay bound while the vertex shader changes with each row.
    void RunVertexRows(uint16_t version) {
        Surface* rt = FloatTarget();
        PixelShader* ps = Ps("ps_3_0\ndcl_texcoord0 v0\nmov oC0, v0\n");
        device->SetPixelShader(ps);
        int ran = 0;
        for (const Row& row : VertexRows()) {
            if (version < row.from || version > row.to) continue;
            ++ran;
            std::string text = VersionName(false, version) + "\ndcl_position v0\n";
            // Shader model 3 outputs are generic registers that take their meaning from
            // declarations. Earlier versions have the fixed names oPos and oT0, hence the two
            // forms of the closing moves as well.
            if (version >= 0x300) text += "dcl_position o0\ndcl_texcoord0 o1\n";
            text += row.code;
            text += version >= 0x300 ? "\nmov o0, v0\nmov o1, r0\n" : "\nmov oPos, v0\nmov oT0, r0\n";
            // The `ret` ends the main program after its output moves. Without it the labels would
            // follow straight on from the main code.
            if (row.subs) text += std::string("ret\n") + row.subs;
            VertexShader* vs = Vs(text);
            // The assertion returns from this helper, so the remaining rows for this version are
            // not run. That is why the helper returns void.
            ASSERT_NE(vs, nullptr) << row.what;
            device->SetVertexShader(vs);
            // Gives c0 a value for rows that start with `mov r0, c0`: a channel that a masked or
            // predicated write skips must still read 9. It is set before the row's own constants
            // and again for each row.
            SetVsConst(0, {9, 9, 9, 9});
            for (const auto& [reg, value] : row.constants) SetVsConst(reg, value);
            // Without the clear, a draw that wrote nothing would leave the previous row's result
            // to be read back.
            device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
            DrawCentrePoint();
            // The point is 4 pixels wide at the centre of the 8x8 target, so pixel (4, 4) lies
            // inside it.
            EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), row.want, row.tolerance))
                << VersionName(false, version) << ": " << row.what;
            // Rows may reuse a register number or read one they did not set, so nothing is carried
            // over to the next row.
            for (const auto& [reg, value] : row.constants) SetVsConst(reg, {0, 0, 0, 0});
        }
        // Catches a version that matches few rows, in which case the loop would pass without
        // testing much. The bound is loose, so adding or removing a few rows does not disturb it.
        EXPECT_GT(ran, 20);
    }
};

// Runs the rows with the default range plus those limited to 0x101: the flooring mov to a0 and the
// multi-part expp and logp.
TEST_F(ShaderOpsTest, Vs11) { RunVertexRows(0x101); }
TEST_F(ShaderOpsTest, Vs20) { RunVertexRows(0x200); }
// Adds the rows that start at 0x201, such as predication, break_ge and if_lt, to those that start
// at 0x200.
TEST_F(ShaderOpsTest, Vs2x) { RunVertexRows(0x201); }
// The sincos row without extra constant operands, the saturate modifier and the abs source
// modifier take part from this version on.
TEST_F(ShaderOpsTest, Vs30) { RunVertexRows(0x300); }

// Many inputs are chosen so that results lie between 0 and 1 and survive saturation below shader
// model 3. Others go outside on purpose: add wants (1.5, -2, 11, 4), which is checked as is in
// ps_3_0 and as (1, 0, 1, 1) before it. Unwritten channels show 0.125, the value this runner puts
// in c0.
const std::vector<Row>& PixelRows() {
    // Operands that must be ignored get values that would show. In dp2add the z and w components
    // hold 9, yet the sum is 0.5*0.5 + 0.25*1 + 0.25 = 0.75. The cmp row includes an exact 0,
    // which must select c2 like a positive value, and a small negative, which must select c3.
    static const std::vector<Row> rows = {
        {"mov with a swizzle and negation",
         "mov r0, -c1.wzyx",
         {{1, {0.25f, -0.5f, 0.75f, -1}}},
         {1, -0.75f, 0.5f, -0.25f}},
        {"add", "add r0, c1, c2", {{1, C1}, {2, C2}}, {1.5f, -2, 11, 4}},
        {"sub",
         "sub r0, c1, c2",
         {{1, {0.5f, 0.25f, 0, 1}}, {2, {0.25f, 0.5f, 0, 0.5f}}},
         {0.25f, -0.25f, 0, 0.5f}},
        {"mul",
         "mul r0, c1, c2",
         {{1, {0.5f, 0.25f, -1, 1}}, {2, {0.5f, 2, 1, 0.75f}}},
         {0.25f, 0.5f, -1, 0.75f}},
        {"mad",
         "mad r0, c1, c2, c3",
         {{1, {0.5f, 0.25f, -1, 1}}, {2, {0.5f, 2, 1, 0.75f}}, {3, {0.25f, 0, 1.5f, 0}}},
         {0.5f, 0.5f, 0.5f, 0.75f}},
        {"a write mask keeps the other channels",
         "mov r0, c0\nadd r0.xz, c1, c2",
         {{1, {0.25f, 0, 0.25f, 0}}, {2, {0.25f, 0, 0.5f, 0}}},
         {0.5f, 0.125f, 0.75f, 0.125f}},
        {"rcp", "rcp r0, c1.y", {{1, {0, 4, 0, 2}}}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"rcp of 0 is +infinity", "rcp r0, c1.x", {{1, {0, 4, 0, 2}}}, {Inf, Inf, Inf, Inf}},
        {"rsq takes |x|", "rsq r0, c1.x", {{1, {-4, 1, 0, 0}}}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"rsq of 0 is +infinity", "rsq r0, c1.z", {{1, {-4, 1, 0, 0}}}, {Inf, Inf, Inf, Inf}},
        {"dp3", "dp3 r0, c1, c2", {{1, {0.1f, 0.2f, 0.3f, 0.4f}}, {2, C3}}, {0.6f, 0.6f, 0.6f, 0.6f}},
        {"dp4", "dp4 r0, c1, c2", {{1, {0.1f, 0.2f, 0.3f, 0.4f}}, {2, C3}}, {1, 1, 1, 1}},
        {"min and max",
         "min r1, c1, c2\nmax r2, c1, c2\nadd r0, r1, r2",
         {{1, {0.1f, 0.5f, 0, 1}}, {2, {0.2f, 0.1f, 0, 0}}},
         {0.3f, 0.6f, 0, 1}},
        {"exp", "exp r0, c1.x", {{1, {-1, 0, 0, 0}}}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"log takes |x|", "log r0, c1.x", {{1, {-0.5f, 0, 0, 0}}}, {-1, -1, -1, -1}},
        {"log of 0 is -FLT_MAX",
         "log r0, c1.y",
         {{1, {-0.5f, 0, 0, 0}}},
         {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}},
        {"lrp",
         "lrp r0, c1, c2, c3",
         {{1, {0.25f, 0.5f, 0, 1}}, {2, {1, 1, 1, 1}}, {3, {0.5f, 0.5f, 0.5f, 0.5f}}},
         {0.625f, 0.75f, 0.5f, 1}},
        {"frc of negatives", "frc r0, c1", {{1, {-0.25f, 1.75f, -2.5f, 0}}}, {0.75f, 0.75f, 0.5f, 0}},
        {"pow takes |x|",
         "pow r0, c1.x, c2.x",
         {{1, {-0.5f, 0, 0, 0}}, {2, {2, 0, 0, 0}}},
         {0.25f, 0.25f, 0.25f, 0.25f}},
        {"crs", "mov r0, c0\ncrs r0.xyz, c1, c2", {{1, {1, 0, 0, 0}}, {2, {0, 1, 0, 0}}}, {0, 0, 1, 0.125f}},
        {"abs", "abs r0, c1", {{1, {-0.5f, 0, 0.25f, -1}}}, {0.5f, 0, 0.25f, 1}},
        {"nrm", "nrm r0, c1", {{1, {3, 0, 4, 2}}}, {0.6f, 0, 0.8f, 0.4f}},
        {"sincos of 2.0 and 2_x",
         "mov r0, c0\nsincos r0.xy, c1.x, c20, c21",
         {{1, {1.5707963f, 0, 0, 0}}},
         {0, 1, 0.125f, 0.125f},
         0x200,
         0x201},
        {"sincos of 3.0",
         "mov r0, c0\nsincos r0.xy, c1.x",
         {{1, {3.14159265f, 0, 0, 0}}},
         {-1, 0, 0.125f, 0.125f},
         0x300},
        {"cmp",
         "cmp r0, c1, c2, c3",
         {{1, {-1, 0, 0.5f, -0.0001f}}, {2, {0.75f, 0.75f, 0.75f, 0.75f}}, {3, {0.25f, 0.25f, 0.25f, 0.25f}}},
         {0.25f, 0.75f, 0.75f, 0.25f}},
        {"dp2add",
         "dp2add r0, c1, c2, c3.x",
         {{1, {0.5f, 0.25f, 9, 9}}, {2, {0.5f, 1, 9, 9}}, {3, {0.25f, 0, 0, 0}}},
         {0.75f, 0.75f, 0.75f, 0.75f}},
        {"m4x4", "m4x4 r0, c1, c4", kMatrix, {3, 7, 13, 7}},
        {"m3x2", "mov r0, c0\nm3x2 r0.xy, c1, c4", kMatrix, {1, 4, 0.125f, 0.125f}},
        {"saturated result", "mov_sat r0, c1", {{1, {-1, 0.5f, 2, 1}}}, {0, 0.5f, 1, 1}},
        {"abs and negated abs sources",
         "add r0, c1_abs, -c2_abs",
         {{1, {-1, 2, -3, 4}}, {2, {-1, -1, 1, 1}}},
         {0, 1, 2, 3}},
        {"an arbitrary swizzle",
         "mov r0, c1.yxwz",
         {{1, {0.1f, 0.2f, 0.3f, 0.4f}}},
         {0.2f, 0.1f, 0.4f, 0.3f},
         0x201},
        {"setp and a predicated mov",
         "mov r0, c0\nsetp_gt p0, c1, c2\n(p0) mov r0, c3",
         {{1, {1, 0, 1, 0}}, {2, {0, 0, 0, 0}}, {3, {0.5f, 0.6f, 0.7f, 0.8f}}},
         {0.5f, 0.125f, 0.7f, 0.125f},
         0x201},
        {"dsx and dsy of a constant are 0",
         "dsx r1, c1\ndsy r2, c1\nadd r0, r1, r2",
         {{1, C1}},
         {0, 0, 0, 0},
         0x201},
        {"rep and break_ge",
         "defi i0, 10, 0, 0, 0\nmov r0, c1\nrep i0\nadd r0, r0, c2\nbreak_ge r0.x, c3.x\nendrep",
         {{1, {0, 0, 0, 0}}, {2, {0.25f, 0.25f, 0.25f, 0.25f}}, {3, {0.75f, 0, 0, 0}}},
         {0.75f, 0.75f, 0.75f, 0.75f},
         0x201},
        {"loop steps aL through relative constants",
         "defi i2, 3, 4, 2, 0\nmov r0, c1\nloop aL, i2\nadd r0, r0, c[aL]\nendloop",
         {{1, {0, 0, 0, 0}},
          {4, {1, 0, 0, 0}},
          {6, {10, 0, 0, 0}},
          {8, {100, 0, 0, 0}},
          {5, {1000, 0, 0, 0}}},
         {111, 0, 0, 0},
         0x300},
    };
    // The rep row adds 0.25 until x reaches 0.75, so it ends after three passes instead of the ten
    // its count allows. In the predicate row c1 exceeds c2 in x and z, so those two channels take
    // c3 and the others keep 0.125.
    return rows;
}

class ShaderPixelOpsTest : public ShaderTest {
  protected:
    // The table is a parameter because ps_1_x has a separate one. The vertex shader just passes
    // the position on, so a row's pixel shader takes its input from constants alone and gives the
    // same colour over the whole point.
    void RunPixelRows(uint16_t version, const std::vector<Row>& rows) {
        Surface* rt = FloatTarget();
        VertexShader* vs = Vs("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n");
        device->SetVertexShader(vs);
        int ran = 0;
        for (const Row& row : rows) {
            if (version < row.from || version > row.to) continue;
            ++ran;
            std::string text = VersionName(true, version) + "\n" + row.code + "\n";
            // In ps_1_x the final r0 is itself the output colour, so no closing move is added.
            // From 2.0 on, the result must be moved to oC0.
            text += version >= 0x200 ? "mov oC0, r0\n" : "";
            PixelShader* ps = Ps(text);
            ASSERT_NE(ps, nullptr) << row.what;
            device->SetPixelShader(ps);
            // This value lies inside both the 0..1 output range and the -1..1 constant range of
            // ps_1_x, so a kept channel reads back the same in every version. The 9 used for
            // vertex rows would not.
            SetPsConst(0, {0.125f, 0.125f, 0.125f, 0.125f});
            for (const auto& [reg, value] : row.constants) SetPsConst(reg, value);
            device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
            DrawCentrePoint();
            // Colour outputs below shader model 3 are saturated.
            Float4 want = row.want;
            // Clamps a copy, leaving the shared table as written for other versions. An expected
            // infinity becomes 1 and -FLT_MAX becomes 0, so those rows still have a definite
            // answer below 3.0.
            if (version < 0x300)
                for (float& f : want) f = std::clamp(f, 0.0f, 1.0f);
            EXPECT_TRUE(Near4(ReadFloat(rt, 4, 4), want, row.tolerance))
                << VersionName(true, version) << ": " << row.what;
            // As in the vertex runner, the next row must start without this one's constants.
            for (const auto& [reg, value] : row.constants) SetPsConst(reg, {0, 0, 0, 0});
        }
        EXPECT_GT(ran, 5);
    }
};

// The 2.0 run takes the sincos form with c20 and c21 as extra operands. The row does not set them,
// so its expected values do not depend on what they hold.
TEST_F(ShaderPixelOpsTest, Ps20) { RunPixelRows(0x200, PixelRows()); }
TEST_F(ShaderPixelOpsTest, Ps2x) { RunPixelRows(0x201, PixelRows()); }
// Here expectations are compared unclamped, and the loop over aL joins in.
TEST_F(ShaderPixelOpsTest, Ps30) { RunPixelRows(0x300, PixelRows()); }

// ps_1_x arithmetic: results kept within +-8 (the caps' PixelShader1xMaxValue), constants within
// -1..1, r0 saturated on output.
const std::vector<Row>& Pixel1xRows() {
    // An intermediate limit has to be brought back into 0..1 to be seen. For the upper limit, 1
    // becomes 4 and then 16, which is held at 8, and 8 * 0.0625 = 0.5; without the limit the row
    // would read 1. For the lower limit, -8 * 0.0625 + 1 = 0.5, where -16 would give 0. The row
    // for results beyond 1 gives 4 * 0.125 = 0.5, and a limit of 1 would turn that into 0.125.
    static const std::vector<Row> rows = {
        {"add",
         "add r0, c1, c2",
         {{1, {0.25f, 0.5f, 0.125f, 1}}, {2, {0.5f, 0.25f, 0.125f, 0}}},
         {0.75f, 0.75f, 0.25f, 1}},
        {"sub",
         "sub r0, c1, c2",
         {{1, {0.25f, 0.5f, 0.125f, 1}}, {2, {0.5f, 0.25f, 0.125f, 0}}},
         {0, 0.25f, 0, 1}},
        {"mul",
         "mul r0, c1, c2",
         {{1, {0.25f, 0.5f, 0.125f, 1}}, {2, {0.5f, 0.25f, 1, 0}}},
         {0.125f, 0.125f, 0.125f, 0}},
        {"mad",
         "mad r0, c1, c2, c3",
         {{1, {0.5f, 0.5f, 0.5f, 0.5f}}, {2, {0.5f, 1, 0, 0.25f}}, {3, {0.25f, 0, 0.5f, 0.5f}}},
         {0.5f, 0.5f, 0.5f, 0.625f}},
        {"lrp",
         "lrp r0, c1, c2, c3",
         {{1, {0.25f, 0.5f, 0, 1}}, {2, {1, 1, 1, 1}}, {3, {0.5f, 0.5f, 0.5f, 0.5f}}},
         {0.625f, 0.75f, 0.5f, 1}},
        {"dp3 writes every channel",
         "dp3 r0, c1, c2",
         {{1, {0.5f, 0.25f, 0.25f, 1}}, {2, {0.5f, 1, 0, 1}}},
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"dp4",
         "dp4 r0, c1, c2",
         {{1, {0.5f, 0.25f, 0.25f, 0.5f}}, {2, {0.5f, 1, 0, 0.5f}}},
         {0.75f, 0.75f, 0.75f, 0.75f},
         0x102},
        {"cnd on r0.a",
         "mov r0, c1\ncnd r0, r0.a, c2, c3",
         {{1, {0, 0, 0, 0.75f}}, {2, {0.25f, 0.25f, 0.25f, 0.25f}}, {3, {1, 1, 1, 1}}},
         {0.25f, 0.25f, 0.25f, 0.25f},
         0x101,
         0x103},
        {"cnd per component",
         "cnd r0, c1, c2, c3",
         {{1, {0.25f, 0.75f, 0.5f, 0.6f}}, {2, {0.25f, 0.25f, 0.25f, 0.25f}}, {3, {1, 1, 1, 1}}},
         {1, 0.25f, 1, 0.25f},
         0x104},
        {"cmp",
         "cmp r0, c1, c2, c3",
         {{1, {-1, 0, 0.5f, -0.25f}}, {2, {0.75f, 0.75f, 0.75f, 0.75f}}, {3, {0.25f, 0.25f, 0.25f, 0.25f}}},
         {0.25f, 0.75f, 0.75f, 0.25f},
         0x102},
        {"_bias", "mov r0, c1_bias", {{1, {1, 0.75f, 0.5f, 0.25f}}}, {0.5f, 0.25f, 0, 0}},
        {"_bx2", "mov r0, c1_bx2", {{1, {1, 0.75f, 0.5f, 0.25f}}}, {1, 0.5f, 0, 0}},
        {"negated _bx2 and _bias",
         "add r0, -c1_bx2, -c2_bias",
         {{1, {0.25f, 0.5f, 0.25f, 0}}, {2, {0.25f, 0.5f, 0, 0}}},
         {0.75f, 0, 1, 1}},
        {"1- (the complement)", "mov r0, 1-c1", {{1, {1, 0.75f, 0.5f, 0.25f}}}, {0, 0.25f, 0.5f, 0.75f}},
        {"_x2 sources of ps_1_4",
         "mov r0, c1_x2",
         {{1, {0.25f, 0.5f, 0.125f, 0}}},
         {0.5f, 1, 0.25f, 0},
         0x104},
        {"_x2, _x4 and _d2 results",
         "mov_x2 r1, c1\nmov_d2 r0, c1\nmad r0, r1, c2, r0\nmov_x4 r1, c1\nmad r0, r1, c3, r0",
         {{1, {0.25f, 0, 0, 0}}, {2, {1, 0, 0, 0}}, {3, {0.125f, 0, 0, 0}}},
         {0.125f + 0.5f + 0.125f, 0, 0, 0}},
        {"_x8, _d4 and _d8 results of ps_1_4",
         "mov_x8 r1, c1\nmov_d4 r2, c1\nmov_d8 r3, c1\nmul r0, r1, c2\nadd r0, r0, r2\nadd r0, r0, r3",
         {{1, {0.5f, 0, 0, 0}}, {2, {0.125f, 0, 0, 0}}},
         {0.5f + 0.125f + 0.0625f, 0, 0, 0},
         0x104},
        {"results beyond 1 are kept",
         "mul_x4 r0, c1, c1\nmul r0, r0, c2",
         {{1, {1, 1, 1, 1}}, {2, {0.125f, 0.125f, 0.125f, 0.125f}}},
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"results stop at 8",
         "mul_x4 r0, c1, c1\nmul_x4 r0, r0, c1\nmul r0, r0, c2",
         {{1, {1, 1, 1, 1}}, {2, {0.0625f, 0.0625f, 0.0625f, 0.0625f}}},
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"results stop at -8",
         "mul_x4 r0, -c1, c1\nmul_x4 r0, r0, c1\nmad r0, r0, c2, c1",
         {{1, {1, 1, 1, 1}}, {2, {0.0625f, 0.0625f, 0.0625f, 0.0625f}}},
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"set constants lie within -1..1",
         "mul r0, c1, c2",
         {{1, {4, -2, 0.5f, 1}}, {2, {0.5f, 0.5f, 0.5f, 0.5f}}},
         {0.5f, 0, 0.25f, 0.5f}},
        {"defined constants lie within -1..1",
         "def c3, 2, -3, 0.5, 1\nadd r0, c3, c2",
         {{2, {-0.5f, 1, 0, -0.5f}}},
         {0.5f, 0, 0.5f, 0.5f}},
        {"a co-issued pair reads before either writes",
         "mov r0, c2\nmov r0.rgb, c1\n+ mov r0.a, r0.b",
         {{1, {0.75f, 0.75f, 0.75f, 0.75f}}, {2, {0.25f, 0.25f, 0.25f, 0.25f}}},
         {0.75f, 0.75f, 0.75f, 0.25f}},
        {"the output is saturated", "add_x2 r0, c1, c1", {{1, {0.75f, -0.5f, 0.125f, 1}}}, {1, 0, 0.5f, 1}},
    };
    // In the co-issued pair, alpha must take the old blue 0.25; run one after the other, the moves
    // would give 0.75. The per-component cnd row includes exactly 0.5, which selects c3 because
    // the test is strictly greater. For _bx2, 0.75 maps to 2 * (0.75 - 0.5) = 0.5, and 0.25 maps
    // to -0.5, which the output turns into 0. In the constant rows, 4 is first held to 1, so
    // multiplying by 0.5 gives 0.5 and not a saturated 1.
    return rows;
}

// This version has the cnd form that tests r0.a, and skips dp4 and cmp, whose rows start at 0x102.
TEST_F(ShaderPixelOpsTest, Ps11) { RunPixelRows(0x101, Pixel1xRows()); }
TEST_F(ShaderPixelOpsTest, Ps12) { RunPixelRows(0x102, Pixel1xRows()); }
// Selects the same rows as ps_1_2, since no range in this table starts or ends between the two.
TEST_F(ShaderPixelOpsTest, Ps13) { RunPixelRows(0x103, Pixel1xRows()); }
// Replaces the r0.a form of cnd with the per-component one, and adds the _x2 source and the _x8,
// _d4 and _d8 result modifiers.
TEST_F(ShaderPixelOpsTest, Ps14) { RunPixelRows(0x104, Pixel1xRows()); }

}  // namespace
}  // namespace korvo::gfx::test
