// Whatever the validator accepts draws: mutated corpus streams that pass it are created on the
// device and drawn with a partner half, and every one of them must compile and link.
#include "platform/shader/shader_corpus.h"
#include "shader_fixture.h"

namespace korvo::gfx::test {
namespace {

class ShaderHostileTest : public ShaderTest {
  protected:
    Surface* rtKeep = nullptr;
};

TEST_F(ShaderHostileTest, EveryAcceptedMutationCompilesAndDraws) {
    rtKeep = FloatTarget();
    PixelShader* partnerPs = Ps("ps_3_0\ndcl_texcoord v0\nmov oC0, v0\n");
    VertexShader* partnerVs = Vs("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n");
    shader::test::Mutator m(2029);
    int drawn = 0;
    for (const std::string& text : shader::test::Corpus()) {
        std::vector<uint32_t> tokens = Tokens(text);
        for (int i = 0; i < 200; ++i) {
            std::vector<uint32_t> t = i == 0 ? tokens : m.Tokens(tokens);
            shader::ParsedShader p;
            shader::ParseError e;
            if (!shader::Parse(t.data(), t.size(), -1, &p, &e)) continue;
            t.resize(p.tokens.size());
            if (p.IsPixel()) {
                PixelShader* ps = PsTokens(t);
                ASSERT_NE(ps, nullptr);
                device->SetVertexShader(partnerVs);
                device->SetPixelShader(ps);
            } else {
                VertexShader* vs = VsTokens(t);
                ASSERT_NE(vs, nullptr);
                device->SetVertexShader(vs);
                device->SetPixelShader(partnerPs);
            }
            // A program that did not build makes the draw fail.
            DrawCentrePoint();
            device->Clear(0, nullptr, ClearTarget, 0, 1.0f, 0);
            ReadFloat(rtKeep, 0, 0);
            ++drawn;
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            owned.back()->Release();
            owned.pop_back();
        }
    }
    EXPECT_GT(drawn, 150);
}

}  // namespace
}  // namespace korvo::gfx::test
