// A corpus of shader assembly covering every version and most instructions, and the
// deterministic mutations the hostile-stream tests (and the fuzz targets' seeds) run over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvo::shader::test {

// Supplies the shader texts and a seeded generator that damages copies of them, either as text
// before assembly or as tokens after it. Mutator takes its input by value, so the shared corpus
// stays unchanged, and one call makes one to three edits, each working on the result of the last.
// Positions, edit kinds and new values all come from a single running state, so a result depends
// on the seed and on every draw made before it.
inline const std::vector<std::string>& Corpus() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // Each text has to assemble with default options, which the hostile tests assert.
    static const std::vector<std::string> texts = {
        "vs_1_1\ndcl_position v0\ndcl_normal v3\ndcl_color v5\ndcl_texcoord v7\nm4x4 oPos, v0, c0\n"
        "dp3 r0.x, v3, c4\nmax r0.x, r0.x, c5.x\nmul oD0, v5, r0.x\nmov oT0, v7\nmov a0.x, v7.z\n"
        "mad oT1, c[a0.x + 8], v7.x, -c6\nexpp r1, v0.x\nlogp r2, v0.y\nlit r3, r1\ndst r4, r2, r3\n"
        "frc r5.xy, v0\nrcp r6, v0.w\nrsq r7, v0.x\nsge r8, v0, c1\nslt r9, v0, c2\nmov oFog, r6.x\nmov "
        "oPts, r7.x\n",
        "vs_2_0\ndcl_position v0\ndcl_blendweight v1\ndcl_blendindices v2\ndefi i0, 4, 0, 1, 0\ndefb b0, "
        "true\n"
        "def c100, 1, 0.5, 0.25, 0\nmova a0, v2\nmov r0, c[a0.x + 10]\nloop aL, i0\nadd r0, r0, c[aL + 20]\n"
        "endloop\nrep i0\nmad r0, r0, v1.x, c100\nendrep\nif b0\ncall l1\nelse\ncallnz l2, b1\nendif\n"
        "m4x3 r1.xyz, v0, c[a0.y]\nsincos r2.xy, v1.x, c98, c99\nnrm r3, r0\nmov oPos, r1\nmov oT0, r2\n"
        "mov oD0, r3\nret\nlabel l1\npow r4, r0.x, c1.y\nlrp r0, c2, r4, r0\nret\nlabel l2\nsgn r0, r0, r5, "
        "r6\n"
        "abs r0, r0\ncrs r0.xyz, r0, c3\nret\n",
        "vs_2_x\ndcl_position v0\ndcl_texcoord v1\ndefi i1, 6, 0, 0, 0\nsetp_gt p0, v0, c0\n(p0.x) mov r0, "
        "v0\n"
        "(!p0.y) add r0, r0, c1\nrep i1\nadd r0, r0, c2\nbreak_ge r0.x, c3.x\nsetp_lt p0.x, r0.y, "
        "c4.y\nbreakp p0.x\n"
        "endrep\nif_ne r0.x, c5.x\nmov r1, c6\nendif\nif p0.z\nmov r1, c7\nendif\nmov oPos, r0\nmov oT0, "
        "r1\n",
        "vs_3_0\ndcl_position v0\ndcl_tangent v1\ndcl_binormal v2\ndcl_position1 v3\ndcl_2d s0\n"
        "dcl_position o0\ndcl_texcoord0 o1.xy\ndcl_texcoord1 o1.zw\ndcl_color o2\ndcl_fog o3.x\ndcl_psize "
        "o4.x\n"
        "defi i0, 3, 0, 1, 0\nmov r0, v0\nloop aL, i0\nadd r0, r0, v[aL + 1]\nmov o[aL + 5], r0\nendloop\n"
        "texldl r1, v1, s0\nmov_sat o2, r1\nmov o0, r0\nmov o1.xy, v1\nmov o1.zw, v2.xyxy\nmov o3.x, r1.x\n"
        "mov o4.x, c0.x\nadd r2, v3_abs, -v1_abs\n",
        "ps_1_1\ntex t0\ntexbem t1, t0\ntexcoord t2\ntexkill t3\nmul r0.rgb, t1, v0\n+ mov r0.a, t0_bx2\n"
        "mad_x2 r1, t2_bias, 1-v1, c0\ncnd r0, r0.a, r1, -c1\nlrp_sat r0, c2, r0, r1\n",
        "ps_1_2\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3vspec t3, t0_bx2\n"
        "dp4 r0, t3, c0\ncmp r1, r0, t3, c1\nmul_d2 r0, r1, v0\n",
        "ps_1_3\ntex t0\ntexm3x2pad t1, t0\ntexm3x2depth t2, t0\ntexreg2ar t3, t0\nadd_x4 r0, t3, -t2\n"
        "dp3_sat r1.rgb, r0_bx2, v1_bx2\n+ mov r1.a, c3.b\nmul r0, r1, r0\n",
        "ps_1_4\ntexld r0, t0\ntexcrd r1.rgb, t1_dw\ntexld r2, t2_dz\nbem r3.rg, r1, r0\nphase\ntexld r3, "
        "r3\n"
        "texkill r1\ntexdepth r5\ncnd r0, r2, r3, c0\nmul_x8 r0, r0, c1_x2\nsub_d8 r0.rgb, r0, v0\n+ mov "
        "r0.a, v1\n",
        "ps_2_0\ndcl t0.xy\ndcl t1\ndcl v0\ndcl_2d s0\ndcl_cube s1\ndcl_volume s2\ntexld r0, t0, s0\n"
        "texldp r1, t1, s1\ntexldb_pp r2, t1, s2\ndp2add r3, r0, r1, c0.x\ncmp r0, r3, r0, r1\nrcp r4, r3.x\n"
        "log r5, r4.y\nexp r6, r5.z\nm3x3 r7.xyz, r0, c4\nmul_sat oC0, r0, v0\ntexkill t0\nmov oDepth, "
        "r4.x\n",
        "ps_2_x\ndcl t0\ndcl_2d s0\ndefb b0, false\ndefi i0, 2, 0, 0, 0\nsetp_eq p0, t0, c0\n(p0) texld r0, "
        "t0, s0\n"
        "dsx r1, t0\ndsy r2, t0\ntexldd r3, t0, s0, r1, r2\nrep i0\nif b0\nbreak\nendif\nadd r0, r0, "
        "r3.yxwz\nendrep\n"
        "mov oC0, r0\nmov oC1, r1\n",
        "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_texcoord1_centroid v0.zw\ndcl_color v1\ndcl_fog v2.x\ndcl vFace\n"
        "dcl vPos.xy\ndcl_2d s3\ndefi i0, 4, 2, 1, 0\nmov r0, c0\nloop aL, i0\nadd r0, r0, c[aL]\nadd r0, "
        "r0, v[aL]\n"
        "endloop\ntexldl r1, v0, s3\nif_gt vFace, c1.x\nmov r0, -r0\nendif\nadd r0.xy, r0, vPos\nmov oC0, "
        "r0\n"
        "mov oDepth, r1.x\n",
    };
    return texts;
}

// A small generator of our own, so runs repeat exactly.
class Mutator {
  public:
    // A zero state would stay zero through every shift and xor, so the + 1 makes seed 0 start at
    // 1.
    explicit Mutator(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // A 64-bit xorshift step: the three shifts must keep their order and distances, or the
    // sequence and every mutation change. Bits 16 to 47 of the new state are returned.
    uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint32_t(s >> 16);
    }
    // Gives 0 to n - 1. For n = 0 it returns 0 without dividing and without advancing the state.
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }

    // One mutation of a token stream: flipped bits, a replaced, inserted or dropped token, or a cut.
    std::vector<uint32_t> Tokens(std::vector<uint32_t> t) {
        // Values that upset a stream wherever they land: 0000FFFF ends it early, 0F000000 claims
        // the longest length, 80000000 is a bare parameter bit, and B0E42000 has the relative bit
        // set with no address token supplied after it.
        static const uint32_t kSpecial[] = {0x0000FFFF, 0x80000000, 0xFFFFFFFF, 0x0000FFFE, 0x7FFFFFFF,
                                            0x0F000000, 0x1000FFFE, 0xB0E42000, 0xF0E40800, 0xA0E41000};
        int edits = 1 + int(Below(3));
        // An erase or a cut can empty the stream, and then t[at] would have no element to touch,
        // so the remaining edits are dropped.
        for (int e = 0; e < edits && !t.empty(); ++e) {
            size_t at = Below(uint32_t(t.size()));
            switch (Below(8)) {
                case 0:
                    t[at] ^= 1u << Below(32);
                    break;
                case 6:  // a swizzle, mask, modifier or shift bit
                    // Flips one of bits 16 to 27. Token 0 is spared so that the version survives
                    // this edit; on an instruction token the same bits hold the controls and the
                    // length.
                    if (at > 0) t[at] ^= 1u << (16 + Below(12));
                    break;
                case 7:  // a neighbouring register
                    // Flipping bit 0, 1 or 2 moves the register number by 1, 2 or 4: v5 becomes
                    // v4, v7 or v1. Raw def constants with the top bit set, such as BF000000, also
                    // pass the test.
                    if (at > 0 && (t[at] & 0x80000000u)) t[at] ^= 1u << Below(3);
                    break;
                case 1:
                    t[at] = kSpecial[Below(sizeof kSpecial / sizeof kSpecial[0])];
                    break;
                case 2:
                    // Goes in before an existing token, never after the last, and shifts the rest
                    // so that instruction lengths no longer fit.
                    t.insert(t.begin() + long(at), Next());
                    break;
                case 3:
                    t.erase(t.begin() + long(at));
                    break;
                case 4:
                    // Keeps the first at tokens, so the end token is always lost and at = 0 leaves
                    // nothing.
                    t.resize(at);
                    break;
                default:
                    // Reached only by 5. The upper half stays while the low 16 bits become 0 to
                    // 99: 02000001, a mov, can turn into 02000005, a mul with the length of a mov.
                    t[at] = (t[at] & ~0xFFFFu) | Below(100);
                    break;
            }
        }
        return t;
    }

    // One mutation of assembly text.
    std::string Text(std::string s) {
        // The directives carry their own line end, so whatever followed the insertion point starts
        // a new line. An #if or #endif goes in without its partner.
        static const char* kBits[] = {",",
                                      "+",
                                      "-",
                                      "[",
                                      "]",
                                      "(",
                                      ")",
                                      "_",
                                      ".",
                                      "!",
                                      "#if 1\n",
                                      "#endif\n",
                                      "#define r0 r1\n",
                                      "c[a0.x+",
                                      "aL",
                                      "\n",
                                      "1-",
                                      "_bx2",
                                      "_sat",
                                      "99999"};
        int edits = 1 + int(Below(3));
        for (int e = 0; e < edits; ++e) {
            // The end of the text counts as a position, so an insertion can append and an empty
            // text can still be edited.
            size_t at = Below(uint32_t(s.size() + 1));
            switch (Below(4)) {
                case 0:
                    // Any byte value can result, including a zero or a line end.
                    if (at < s.size()) s[at] = char(Next());
                    break;
                case 1:
                    s.insert(at, kBits[Below(sizeof kBits / sizeof kBits[0])]);
                    break;
                case 2:
                    // Removes 1 to 8 characters; std::string::erase stops at the end when fewer
                    // are left.
                    if (at < s.size()) s.erase(at, 1 + Below(8));
                    break;
                default:
                    s.resize(at);
                    break;
            }
        }
        return s;
    }

  private:
    // The generator's state. Inside Text the parameter s hides it, so there it is reached only
    // through Next and Below.
    uint64_t s;
};

}  // namespace korvo::shader::test
