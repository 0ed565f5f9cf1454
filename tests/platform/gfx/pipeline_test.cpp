// The fixed-function pixel path: blending, alpha test and texture-stage tables on small
// textures, drawn into an A8R8G8B8 render target and read back.
#include <algorithm>
#include <cmath>
#include <functional>

#include "gfx_fixture.h"

namespace korvo::gfx::test {
namespace {

// Checks the fixed-function pixel path by working out the expected colour in floats and comparing
// it with a pixel read back from the device. Packed colours are split into 0..1 channels, run
// through small models of the blend factors, stage arguments and stage operations, then clamped
// and packed again for the comparison. The fixture gives the tests a render target of their own
// that holds alpha, and its draw helper clears, draws and reads in one call. Device state stays
// set from one draw to the next within a test, so the order in which states are changed matters.
struct Rgba {
    float c[4];  // r, g, b, a in 0..1
};
// Splits a packed colour with alpha in the top byte, then red, green and blue. Dividing by 255
// rather than 256 makes a full byte exactly 1, so 0x99 becomes 153 / 255 = 0.6.
Rgba Unpack(uint32_t v) {
    return Rgba{{float((v >> 16) & 255) / 255, float((v >> 8) & 255) / 255, float(v & 255) / 255,
                 float(v >> 24) / 255}};
}
// Clamps before rounding, so the models may hand over sums above 1 or differences below 0 and
// still get what an 8-bit target stores: 1.3 packs as 255 and -0.4 as 0.
uint32_t Pack(const Rgba& v) {
    auto b = [](float f) { return uint32_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255)); };
    return b(v.c[3]) << 24 | b(v.c[0]) << 16 | b(v.c[1]) << 8 | b(v.c[2]);
}
// Compares channel by channel, since a difference of one in a high byte would look huge on the
// whole number. The tolerance of 2 leaves room for rounding that differs between the float model
// and the device.
bool Near(uint32_t a, uint32_t b, int tol = 2) {
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tol) return false;
    // Reached only when all four bytes are within the tolerance.
    return true;
}

// Draws into its own A8R8G8B8 target so that alpha can be read.
class PipelineTest : public GfxTest {
  protected:
    // The base set-up must come first, because the device used below belongs to it. A failed
    // ASSERT leaves this function at once, so no state is set on a missing target.
    void SetUp() override {
        GfxTest::SetUp();
        ASSERT_EQ(device->CreateRenderTarget(16, 16, FmtA8R8G8B8, 0, 0, 1, &target, nullptr), Ok);
        ASSERT_EQ(device->SetRenderTarget(0, target), Ok);
        // These tests are about colour alone, so the depth buffer is unbound and the depth test
        // switched off; no draw can then be rejected by depth.
        device->SetDepthStencilSurface(nullptr);
        device->SetRenderState(RsZEnable, ZbFalse);
        // Makes the vertex alpha the first alpha argument of stage 0, so the alpha given to Drawn
        // is the one that blending and the alpha test work with.
        device->SetTextureStageState(0, TssAlphaArg1, TaDiffuse);
    }
    // The back buffer goes back in as render target first, so the device lets go of the test's own
    // target. Its last reference is then the one held here, and Release must return 0; any other
    // count means something still holds the surface. The base tear-down comes last because the
    // calls above need the device.
    void TearDown() override {
        Surface* back = nullptr;
        device->GetBackBuffer(0, 0, BackBufferMono, &back);
        device->SetRenderTarget(0, back);
        // Gives back the reference that GetBackBuffer handed out.
        back->Release();
        EXPECT_EQ(target->Release(), 0u);
        GfxTest::TearDown();
    }
    // Clear is not subject to blending or the alpha test, so clearColor lands unchanged and acts
    // as the destination colour. The quad then covers the whole 16 x 16 target with one colour
    // under whatever states the caller has set, and a pixel in the middle stands for the result.
    uint32_t Drawn(uint32_t clearColor, uint32_t vertexColor) {
        device->Clear(0, nullptr, ClearTarget, clearColor, 1.0f, 0);
        DrawQuad(0, 0, 16, 16, vertexColor);
        return Pixel(8, 8);
    }
    Surface* target = nullptr;
};

// Blend factors as documented, per channel (i: 0..2 colour, 3 alpha).
float Factor(uint32_t f, const Rgba& s, const Rgba& d, const Rgba& k, int i) {
    // The alpha factors return the same value for all channels, while the colour factors follow
    // channel i; for i = 3 a colour factor therefore equals the alpha one.
    switch (f) {
        case BlendZero:
            return 0;
        case BlendOne:
            return 1;
        case BlendSrcColor:
            return s.c[i];
        case BlendInvSrcColor:
            return 1 - s.c[i];
        case BlendSrcAlpha:
            return s.c[3];
        case BlendInvSrcAlpha:
            return 1 - s.c[3];
        case BlendDestAlpha:
            return d.c[3];
        case BlendInvDestAlpha:
            return 1 - d.c[3];
        case BlendDestColor:
            return d.c[i];
        case BlendInvDestColor:
            return 1 - d.c[i];
        case BlendSrcAlphaSat:
            // The colour channels take the smaller of source alpha and the room left in
            // destination alpha: source 0.6 over destination 0.7 gives 0.3. The alpha channel uses
            // 1.
            return i == 3 ? 1 : std::min(s.c[3], 1 - d.c[3]);
        case BlendBlendFactor:
            return k.c[i];
        case BlendInvBlendFactor:
            return 1 - k.c[i];
        default:
            // The "both" factors would end up here, which is why the test keeps them out of its
            // table and computes them separately.
            return 0;
    }
}

TEST_F(PipelineTest, BlendFactorsAndOperations) {
    // In 0..1 terms the source alpha is 0.6 and the destination alpha 0.4.
    const uint32_t src = 0x99C04010, dst = 0x6630A0F0, blendFactor = 0x40808020;
    Rgba s = Unpack(src), d = Unpack(dst), k = Unpack(blendFactor);
    struct Case {
        uint32_t srcBlend, destBlend, op;
    };
    std::vector<Case> cases;
    // Walks the enumerators by value. Each factor is tried as source factor with the destination
    // added in full, and as destination factor with the source term removed. For source alpha as
    // source factor, red comes to 192 * 0.6 + 48 = 163.
    for (uint32_t f = BlendZero; f <= BlendInvBlendFactor; ++f) {
        // These replace the destination factor too, so a pair built from them would not mean what
        // the table says.
        if (f == BlendBothSrcAlpha || f == BlendBothInvSrcAlpha) continue;
        cases.push_back({f, BlendOne, BlendOpAdd});
        cases.push_back({BlendZero, f, BlendOpAdd});
    }
    // Runs the operations on one fixed pair of factors. Subtract gives red 192 * 0.6 - 48 * 0.4 =
    // 96; the reversed one gives -96, which Pack clamps to 0.
    for (uint32_t op = BlendOpAdd; op <= BlendOpMax; ++op)
        cases.push_back({BlendSrcAlpha, BlendInvSrcAlpha, op});
    device->SetRenderState(RsAlphaBlendEnable, 1);
    device->SetRenderState(RsBlendFactor, blendFactor);
    for (const Case& c : cases) {
        device->SetRenderState(RsSrcBlend, c.srcBlend);
        device->SetRenderState(RsDestBlend, c.destBlend);
        device->SetRenderState(RsBlendOp, c.op);
        Rgba want;
        // Alpha goes through the same factors and operation as colour, because separate alpha
        // blending is still off here.
        for (int i = 0; i < 4; ++i) {
            float a = s.c[i] * Factor(c.srcBlend, s, d, k, i), b = d.c[i] * Factor(c.destBlend, s, d, k, i);
            // Minimum and maximum compare the plain source and destination and ignore the factors,
            // so they use s and d instead of the products a and b.
            switch (c.op) {
                case BlendOpSubtract:
                    want.c[i] = a - b;
                    break;
                case BlendOpRevSubtract:
                    want.c[i] = b - a;
                    break;
                case BlendOpMin:
                    want.c[i] = std::min(s.c[i], d.c[i]);
                    break;
                case BlendOpMax:
                    want.c[i] = std::max(s.c[i], d.c[i]);
                    break;
                default:
                    want.c[i] = a + b;
            }
        }
        uint32_t got = Drawn(dst, src);
        EXPECT_TRUE(Near(got, Pack(want))) << "src " << c.srcBlend << " dest " << c.destBlend << " op "
                                           << c.op << std::hex << ": got " << got << " want " << Pack(want);
    }
    // The "both" factors set the destination factor as well.
    device->SetRenderState(RsBlendOp, BlendOpAdd);
    // With a destination factor of zero, the destination term can only show up if the "both"
    // factor overrides it. Red tells them apart: 192 * 0.6 = 115 without the override, 115.2 +
    // 19.2 = 134 with it.
    device->SetRenderState(RsDestBlend, BlendZero);
    device->SetRenderState(RsSrcBlend, BlendBothSrcAlpha);
    Rgba both, bothInv;
    for (int i = 0; i < 4; ++i) {
        both.c[i] = s.c[i] * s.c[3] + d.c[i] * (1 - s.c[3]);
        // The same mix with the two weights swapped: red is 192 * 0.4 + 48 * 0.6 = 106.
        bothInv.c[i] = s.c[i] * (1 - s.c[3]) + d.c[i] * s.c[3];
    }
    EXPECT_TRUE(Near(Drawn(dst, src), Pack(both)));
    device->SetRenderState(RsSrcBlend, BlendBothInvSrcAlpha);
    EXPECT_TRUE(Near(Drawn(dst, src), Pack(bothInv)));
    // Separate alpha blending.
    device->SetRenderState(RsSrcBlend, BlendOne);
    device->SetRenderState(RsDestBlend, BlendZero);
    // From here the colour factors no longer apply to alpha, which gets a pair of its own.
    device->SetRenderState(RsSeparateAlphaBlendEnable, 1);
    device->SetRenderState(RsSrcBlendAlpha, BlendZero);
    device->SetRenderState(RsDestBlendAlpha, BlendOne);
    // One and zero replace the colour, zero and one keep the old alpha, so the result is
    // 0x66C04010.
    EXPECT_TRUE(Near(Drawn(dst, src), (dst & 0xFF000000u) | (src & 0xFFFFFFu)));
}

// The fragment alpha stands on the left of the comparison and the reference on the right. A pass
// writes the white vertex colour with its alpha, a failure leaves the opaque black of the clear.
// Blending is not enabled, so the values can be compared exactly.
TEST_F(PipelineTest, AlphaTestWithEveryCompareFunction) {
    device->SetRenderState(RsAlphaTestEnable, 1);
    device->SetRenderState(RsAlphaRef, 128);
    for (uint32_t func = CmpNever; func <= CmpAlways; ++func) {
        device->SetRenderState(RsAlphaFunc, func);
        // One below, equal to and one above the reference are enough to tell the functions apart:
        // less-than passes 127 alone, less-or-equal passes 127 and 128.
        for (uint32_t alpha : {127u, 128u, 129u}) {
            bool pass = func == CmpAlways || (func == CmpLess && alpha < 128) ||
                        (func == CmpEqual && alpha == 128) || (func == CmpLessEqual && alpha <= 128) ||
                        (func == CmpGreater && alpha > 128) || (func == CmpNotEqual && alpha != 128) ||
                        (func == CmpGreaterEqual && alpha >= 128);
            uint32_t got = Drawn(0xFF000000, alpha << 24 | 0x00FFFFFF);
            EXPECT_EQ(got, pass ? (alpha << 24 | 0xFFFFFFu) : 0xFF000000u)
                << "func " << func << " alpha " << alpha;
        }
    }
}

// Texture-stage operations, as documented.
Rgba Arg(uint32_t a, const Rgba& tex, const Rgba& diffuse, const Rgba& cur, const Rgba& tf, const Rgba& spec,
         const Rgba& temp) {
    Rgba v;
    // The mask strips the modifier bits, so the source is chosen first and the modifiers are
    // applied to the copy afterwards. An unknown selector reads as the current colour.
    switch (a & TaSelectMask) {
        case TaDiffuse:
            v = diffuse;
            break;
        case TaCurrent:
            v = cur;
            break;
        case TaTexture:
            v = tex;
            break;
        case TaTFactor:
            v = tf;
            break;
        case TaSpecular:
            v = spec;
            break;
        case TaTemp:
            v = temp;
            break;
        default:
            v = cur;
    }
    // Both modifiers may be set together: an alpha of 0x80 is spread over all four channels and
    // then inverted, giving 127 / 255 in each.
    if (a & TaAlphaReplicate) v = Rgba{{v.c[3], v.c[3], v.c[3], v.c[3]}};
    if (a & TaComplement)
        for (float& c : v.c) c = 1 - c;
    return v;
}

// Computes channel i of one stage operation. It takes whole colours because several operations mix
// in the alpha of an argument, of the texture, of the diffuse colour, of the factor or of the
// current colour. Most results are left unclamped, so the caller has to clamp before reusing one
// as an input; Pack does it for a final colour.
float OpValue(uint32_t op, const Rgba& a0, const Rgba& a1, const Rgba& a2, const Rgba& tex,
              const Rgba& diffuse, const Rgba& cur, const Rgba& tf, int i) {
    float x0 = a0.c[i], x1 = a1.c[i], x2 = a2.c[i];
    switch (op) {
        case TopSelectArg1:
            return x1;
        case TopSelectArg2:
            return x2;
        case TopModulate:
            return x1 * x2;
        case TopModulate2x:
            return 2 * x1 * x2;
        case TopModulate4x:
            return 4 * x1 * x2;
        case TopAdd:
            return x1 + x2;
        case TopAddSigned:
            return x1 + x2 - 0.5f;
        case TopAddSigned2x:
            return 2 * (x1 + x2 - 0.5f);
        case TopSubtract:
            return x1 - x2;
        case TopAddSmooth:
            return x1 + x2 - x1 * x2;
        // The weight comes from the named source and not from the arguments, whatever those were
        // set to.
        case TopBlendDiffuseAlpha:
            return x1 * diffuse.c[3] + x2 * (1 - diffuse.c[3]);
        case TopBlendTextureAlpha:
            return x1 * tex.c[3] + x2 * (1 - tex.c[3]);
        case TopBlendFactorAlpha:
            return x1 * tf.c[3] + x2 * (1 - tf.c[3]);
        case TopBlendTextureAlphaPm:
            // The first argument is added without a weight; only the second is scaled by the
            // inverse texture alpha.
            return x1 + x2 * (1 - tex.c[3]);
        case TopBlendCurrentAlpha:
            return x1 * cur.c[3] + x2 * (1 - cur.c[3]);
        case TopModulateAlphaAddColor:
            return x1 + a1.c[3] * x2;
        case TopModulateColorAddAlpha:
            return x1 * x2 + a1.c[3];
        case TopModulateInvAlphaAddColor:
            return (1 - a1.c[3]) * x2 + x1;
        case TopModulateInvColorAddAlpha:
            return (1 - x1) * x2 + a1.c[3];
        // The arguments are taken as signed vectors around 0.5 and the result is the same for any
        // i. Two colours of (1, 0.5, 0.5) give 4 * 0.25 = 1, and opposed vectors clamp to 0.
        case TopDotProduct3: {
            float d = 0;
            for (int k = 0; k < 3; ++k) d += (a1.c[k] - 0.5f) * (a2.c[k] - 0.5f);
            return std::clamp(4 * d, 0.0f, 1.0f);
        }
        // This and the interpolation below are the operations that use argument 0.
        case TopMultiplyAdd:
            return x0 + x1 * x2;
        case TopLerp:
            return x0 * x1 + (1 - x0) * x2;
        default:
            return cur.c[i];
    }
}

TEST_F(PipelineTest, TextureStageColourAndAlphaOperations) {
    const uint32_t texel = 0x80C04020, diffuseColor = 0x40206080, factor = 0xC0A0B0E0;
    Rgba tex = Unpack(texel), diffuse = Unpack(diffuseColor), tf = Unpack(factor), zero{};
    // With a single texel the texture coordinates and the filter have no effect on the value
    // sampled.
    Texture* t = MakeTexture(1, 1, {texel});
    device->SetTexture(0, t);
    device->SetRenderState(RsTextureFactor, factor);
    const uint32_t ops[] = {TopSelectArg1,
                            TopSelectArg2,
                            TopModulate,
                            TopModulate2x,
                            TopModulate4x,
                            TopAdd,
                            TopAddSigned,
                            TopAddSigned2x,
                            TopSubtract,
                            TopAddSmooth,
                            TopBlendDiffuseAlpha,
                            TopBlendTextureAlpha,
                            TopBlendFactorAlpha,
                            TopBlendTextureAlphaPm,
                            TopBlendCurrentAlpha,
                            TopModulateAlphaAddColor,
                            TopModulateColorAddAlpha,
                            TopModulateInvAlphaAddColor,
                            TopModulateInvColorAddAlpha,
                            TopDotProduct3,
                            TopMultiplyAdd,
                            TopLerp};
    // The device gets these selectors while the model gets the matching colours below; the two
    // sets have to change together.
    const uint32_t a0 = TaTFactor, a1 = TaTexture, a2 = TaDiffuse;
    Rgba A0 = tf, A1 = tex, A2 = diffuse;
    for (uint32_t op : ops) {
        // Colour operation, alpha from the diffuse colour.
        device->SetTextureStageState(0, TssColorOp, op);
        device->SetTextureStageState(0, TssColorArg0, a0);
        // The alpha half of the loop overwrites the first colour argument and the alpha operation
        // with its argument, so they are all set again for each operation.
        device->SetTextureStageState(0, TssColorArg1, a1);
        device->SetTextureStageState(0, TssColorArg2, a2);
        device->SetTextureStageState(0, TssAlphaOp, TopSelectArg1);
        device->SetTextureStageState(0, TssAlphaArg1, TaDiffuse);
        Rgba want;
        // At the first stage the current colour is the diffuse colour, hence diffuse is passed
        // twice. For multiply-add, red is 160 + 192 * 32 / 255 = 184.
        for (int i = 0; i < 3; ++i) want.c[i] = OpValue(op, A0, A1, A2, tex, diffuse, diffuse, tf, i);
        // The dot product writes its result to alpha as well, in place of what the alpha operation
        // selected.
        want.c[3] = op == TopDotProduct3 ? want.c[0] : diffuse.c[3];
        uint32_t got = Drawn(0, diffuseColor);
        EXPECT_TRUE(Near(got, Pack(want)))
            << "colour op " << op << std::hex << ": got " << got << " want " << Pack(want);
        // Relies on the four mixed colour and alpha operations having consecutive values.
        if (op >= TopModulateAlphaAddColor && op <= TopModulateInvColorAddAlpha) continue;  // colour-only
        // Its alpha has already been compared above as part of the colour result.
        if (op == TopDotProduct3) continue;
        // Alpha operation, colour from the diffuse colour.
        device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
        device->SetTextureStageState(0, TssColorArg1, TaDiffuse);
        device->SetTextureStageState(0, TssAlphaOp, op);
        device->SetTextureStageState(0, TssAlphaArg0, a0);
        device->SetTextureStageState(0, TssAlphaArg1, a1);
        device->SetTextureStageState(0, TssAlphaArg2, a2);
        Rgba wantA = diffuse;
        // Channel 3 makes the model use the alpha of each argument, as the alpha operation does.
        wantA.c[3] = OpValue(op, A0, A1, A2, tex, diffuse, diffuse, tf, 3);
        got = Drawn(0, diffuseColor);
        EXPECT_TRUE(Near(got, Pack(wantA)))
            << "alpha op " << op << std::hex << ": got " << got << " want " << Pack(wantA);
    }
    (void)zero;
    device->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(PipelineTest, StagesChainThroughCurrentAndTempWithArgumentModifiers) {
    const uint32_t texel0 = 0xFF804020, texel1 = 0x40FF8000, diffuseColor = 0xFF404040, factor = 0x80102030;
    Rgba t0 = Unpack(texel0), t1 = Unpack(texel1), d = Unpack(diffuseColor), tf = Unpack(factor), none{};
    Texture* tex0 = MakeTexture(1, 1, {texel0});
    Texture* tex1 = MakeTexture(1, 1, {texel1});
    device->SetTexture(0, tex0);
    device->SetTexture(1, tex1);
    device->SetRenderState(RsTextureFactor, factor);
    // The first four fields describe stage 0, with result0 naming the register it writes; the last
    // three describe stage 1.
    struct Case {
        uint32_t op0, arg01, arg02, result0, op1, arg11, arg12;
    };
    const Case cases[] = {
        {TopModulate, TaTexture, TaDiffuse, TaCurrent, TopAdd, TaTexture, TaCurrent},
        {TopSelectArg1, TaTexture, TaDiffuse, TaTemp, TopModulate, TaTemp, TaCurrent},
        {TopSelectArg1, TaTexture | TaComplement, TaDiffuse, TaCurrent, TopModulate, TaCurrent, TaTFactor},
        {TopSelectArg1, TaTexture | TaAlphaReplicate, TaDiffuse, TaCurrent, TopSelectArg1, TaCurrent,
         TaCurrent},
        {TopSelectArg1, TaTFactor | TaAlphaReplicate | TaComplement, TaDiffuse, TaTemp, TopSubtract, TaTemp,
         TaTexture},
    };
    for (const Case& c : cases) {
        device->SetTextureStageState(0, TssColorOp, c.op0);
        device->SetTextureStageState(0, TssColorArg1, c.arg01);
        device->SetTextureStageState(0, TssColorArg2, c.arg02);
        // When stage 0 writes to the temporary register, the current colour stays what it was, so
        // stage 1 still sees the diffuse colour there. In the second case that gives texture 0
        // times diffuse, or 0x201008 in the colour channels.
        device->SetTextureStageState(0, TssResultArg, c.result0);
        device->SetTextureStageState(0, TssAlphaOp, TopSelectArg1);
        device->SetTextureStageState(0, TssAlphaArg1, TaDiffuse);
        device->SetTextureStageState(1, TssColorOp, c.op1);
        device->SetTextureStageState(1, TssColorArg1, c.arg11);
        device->SetTextureStageState(1, TssColorArg2, c.arg12);
        device->SetTextureStageState(1, TssAlphaOp, TopSelectArg1);
        device->SetTextureStageState(1, TssAlphaArg1, TaCurrent);
        // Mirrors the registers at the start of the pipeline: current holds the diffuse colour and
        // temp holds zero.
        Rgba cur = d, temp = none, out0;
        for (int i = 0; i < 4; ++i) {
            Rgba x1 = Arg(c.arg01, t0, d, cur, tf, none, temp), x2 = Arg(c.arg02, t0, d, cur, tf, none, temp);
            // The stage result is clamped before the next stage reads it; a sum of 1.3 has to
            // arrive there as 1.
            out0.c[i] = std::clamp(OpValue(c.op0, none, x1, x2, t0, d, cur, tf, i), 0.0f, 1.0f);
        }
        // Replaces the alpha the loop computed with the colour operation, since the alpha
        // operation of stage 0 just passes on the diffuse alpha.
        out0.c[3] = d.c[3];
        (c.result0 == TaTemp ? temp : cur) = out0;
        Rgba out1;
        for (int i = 0; i < 3; ++i) {
            // Evaluated after the registers were updated, and with the second texture. In the
            // first case green is 64 * 64 / 255 + 128 = 144, while red exceeds 255 and is clamped
            // by Pack.
            Rgba x1 = Arg(c.arg11, t1, d, cur, tf, none, temp), x2 = Arg(c.arg12, t1, d, cur, tf, none, temp);
            out1.c[i] = OpValue(c.op1, none, x1, x2, t1, d, cur, tf, i);
        }
        // Stage 1 passes on the alpha of the current register, which is the diffuse alpha whether
        // stage 0 wrote there or to temp.
        out1.c[3] = cur.c[3];
        uint32_t got = Drawn(0, diffuseColor);
        EXPECT_TRUE(Near(got, Pack(out1))) << std::hex << c.op0 << "/" << c.arg01 << " -> " << c.op1 << "/"
                                           << c.arg11 << ": got " << got << " want " << Pack(out1);
    }
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    tex0->Release();
    tex1->Release();
}

TEST_F(PipelineTest, SpecularIsAddedWhenEnabled) {
    // The member order has to match the vertex format set below: transformed position, diffuse,
    // specular. sizeof(V) is passed as the stride.
    struct V {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
    };
    // Pixel centres lie at whole coordinates, so corners at -0.5 and 15.5 cover pixels 0 to 15
    // exactly.
    V v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFF402010, 0xFF101010},
              {15.5f, -0.5f, 0.5f, 1, 0xFF402010, 0xFF101010},
              {-0.5f, 15.5f, 0.5f, 1, 0xFF402010, 0xFF101010},
              {15.5f, 15.5f, 0.5f, 1, 0xFF402010, 0xFF101010}};
    device->SetFVF(FvfXyzRhw | FvfDiffuse | FvfSpecular);
    device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
    device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(V));
    // The vertices carry a specular colour, but while the state is off it must not reach the
    // pixel.
    EXPECT_EQ(Pixel(4, 4), 0xFF402010u);
    device->SetRenderState(RsSpecularEnable, 1);
    device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(V));
    // Added per channel: 0x40 + 0x10, 0x20 + 0x10 and 0x10 + 0x10.
    EXPECT_EQ(Pixel(4, 4), 0xFF503020u);
    // SPECULAR as a stage argument.
    device->SetRenderState(RsSpecularEnable, 0);
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    // The automatic addition was switched off before this; otherwise the specular colour would
    // count twice and give 0x202020.
    device->SetTextureStageState(0, TssColorArg1, TaSpecular);
    device->DrawPrimitiveUP(PtTriangleStrip, 2, v, sizeof(V));
    EXPECT_EQ(Pixel(4, 4), 0xFF101010u);
}

TEST_F(PipelineTest, SamplerAddressModesAndFilters) {
    // A 2 x 1 texture: black then white; sampled across 8 pixels with u from -1 to 3.
    Texture* t = MakeTexture(2, 1, {0xFF000000, 0xFFFFFFFF});
    device->SetTexture(0, t);
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    // Draws one row with the given address mode and turns its first 8 pixels into letters by their
    // low byte. A question mark stands for a mixed value, which point sampling of these texels
    // does not give.
    auto row = [&](uint32_t address) {
        device->SetSamplerState(0, SampAddressU, address);
        device->Clear(0, nullptr, ClearTarget, 0xFF800000, 1.0f, 0);
        DrawQuad(0, 0, 8, 1, 0xFFFFFFFF, -1, 0, 3, 1);
        std::vector<uint32_t> px = ReadTarget();
        std::string s;
        for (int x = 0; x < 8; ++x)
            s += (px[size_t(x)] & 0xFF) == 0xFF ? 'W' : (px[size_t(x)] & 0xFF) == 0 ? 'B' : '?';
        return s;
    };
    // Texel u coordinates of the pixel centres: -0.75 -0.25 0.25 0.75 1.25 1.75 2.25 2.75.
    EXPECT_EQ(row(AddrWrap), "BWBWBWBW");
    // Every other repeat runs backwards: u = -0.75 reads as 0.75 and is white, u = 1.75 reads as
    // 0.25 and is black.
    EXPECT_EQ(row(AddrMirror), "WBBWWBBW");
    EXPECT_EQ(row(AddrClamp), "BBBWWWWW");
    // Mirrors once around 0 and clamps beyond 1, so the left half matches the mirror mode and the
    // right half the clamp mode.
    EXPECT_EQ(row(AddrMirrorOnce), "WBBWWWWW");
    device->SetSamplerState(0, SampBorderColor, 0xFF0000FF);
    std::string border = row(AddrBorder);
    // Pixels 2 and 3 are the ones with u inside 0..1, so they still show the texture.
    EXPECT_EQ(border.substr(2, 2), "BW");
    EXPECT_EQ(border[0], 'W');  // blue border: low byte 0xFF
    std::vector<uint32_t> px = ReadTarget();
    // The letters cannot tell the blue border from white, so the full colour is compared as well.
    EXPECT_EQ(px[0], 0xFF0000FFu);
    EXPECT_EQ(px[7], 0xFF0000FFu);
    // Linear filtering blends the two texels at the texture's middle.
    device->SetSamplerState(0, SampAddressU, AddrClamp);
    device->SetSamplerState(0, SampMagFilter, TexfLinear);
    device->SetSamplerState(0, SampMinFilter, TexfLinear);
    device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
    DrawQuad(0, 0, 4, 1, 0xFFFFFFFF);  // pixel 1 samples u = 0.375: texel 0.75, a quarter white
    px = ReadTarget();
    // Texel centres lie at 0.5 and 1.5, so position 0.75 is a quarter of the way to white: 0.25 *
    // 255 = 64.
    EXPECT_NEAR(int(px[1] & 0xFF), 64, 2);
    device->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(PipelineTest, MipFilterSelectsLevels) {
    Texture* t = nullptr;
    // A level count of 0 asks for the full chain, here 4 x 4, 2 x 2 and 1 x 1. The loop below
    // fills three levels, so the count is asserted first.
    ASSERT_EQ(device->CreateTexture(4, 4, 0, 0, FmtA8R8G8B8, PoolManaged, &t, nullptr), Ok);
    ASSERT_EQ(t->GetLevelCount(), 3u);
    const uint32_t colors[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (uint32_t l = 0; l < 3; ++l) {
        SurfaceDesc d{};
        t->GetLevelDesc(l, &d);
        EXPECT_EQ(d.width, 4u >> l);
        LockedRect lr{};
        ASSERT_EQ(t->LockRect(l, &lr, nullptr, 0), Ok);
        // The pitch is in bytes and may exceed the width of a row, so rows are stepped through a
        // byte pointer before being indexed as pixels.
        for (uint32_t y = 0; y < d.height; ++y)
            for (uint32_t x = 0; x < d.width; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = colors[l];
        t->UnlockRect(l);
    }
    device->SetTexture(0, t);
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
    DrawQuad(0, 0, 1, 1, 0xFFFFFFFF);     // 4 texels into one pixel
    EXPECT_EQ(Pixel(0, 0), 0xFFFF0000u);  // no mip filter: level 0
    // Four texels per pixel in each direction select level log2(4) = 2, the blue one.
    device->SetSamplerState(0, SampMipFilter, TexfPoint);
    DrawQuad(0, 0, 1, 1, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(0, 0), 0xFF0000FFu);  // level 2 is 1 x 1
    // Names the most detailed level that may be used. Level 2 is already coarser than 1, so the
    // choice does not change.
    device->SetSamplerState(0, SampMaxMipLevel, 1);
    DrawQuad(0, 0, 1, 1, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(0, 0), 0xFF0000FFu);
    device->SetTexture(0, nullptr);
    t->Release();
}

}  // namespace
}  // namespace korvo::gfx::test
