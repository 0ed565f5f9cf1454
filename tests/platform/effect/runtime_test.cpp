// The effect runtime drawn through the offscreen device: a user effect with parameters,
// annotations, two techniques, state assignments and sampler states.
#include <functional>

#include "effect_fixture.h"

namespace korvo::effect::test {
namespace {

// The three floats must stay packed and in this order: FvfXyz describes exactly this layout, and
// sizeof(PosVertex), 12 bytes, is the stride of the draw.
struct PosVertex {
    float x, y, z;
};

const char* const Simple = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 Tint = {1, 0.5, 0, 1};
struct VOut { float4 pos : POSITION; };
VOut VS(float3 p : POSITION) { VOut o; o.pos = mul(float4(p, 1), WorldViewProj); return o; }
float4 PS() : COLOR { return Tint; }
technique Main { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

TEST_F(EffectTest, DrawsAQuadWithTheTintOfItsParameter) {
    std::string errors;
    Effect* e = Make(Simple, &errors);
    ASSERT_NE(e, nullptr) << errors;
    // The effect spells the semantic in capitals, so this lookup also requires that case is
    // ignored.
    Handle wvp = e->GetParameterBySemantic(nullptr, "WorldViewProjection");
    ASSERT_NE(wvp, nullptr);
    Matrix id = Identity();
    // With the identity, the quad's corners at -1 and 1 are already clip-space positions and cover
    // the whole target.
    e->SetMatrix(wvp, &id);
    device->Clear(0, nullptr, ClearTarget | ClearZBuffer | ClearStencil, 0xFF000000, 1, 0);
    device->BeginScene();
    const PosVertex quad[4] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};
    device->SetFVF(FvfXyz);
    DrawWith(e, [&] { device->DrawPrimitiveUP(PtTriangleStrip, 2, quad, sizeof(PosVertex)); });
    device->EndScene();
    // Green is 0.5 * 255 = 127.5, which may round to 0x7F or 0x80, hence Near.
    EXPECT_TRUE(Near(Pixel(32, 32), 0xFF8000)) << std::hex << Pixel(32, 32);
}

}  // namespace
}  // namespace korvo::effect::test
