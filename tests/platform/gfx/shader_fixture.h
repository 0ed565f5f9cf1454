// Helpers for the programmable-shader tests: shaders assembled from text and released with the
// test, a float render target read back unclamped, and the draws the tables use.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "gfx_fixture.h"
#include "platform/shader/shader.h"

namespace korvo::gfx::test {

using Float4 = std::array<float, 4>;

// The helpers report failures with EXPECT and carry on, so a create call that fails returns null
// and the caller must assert if it cannot go on. Objects made here are handed out as borrowed
// pointers, and the fixture keeps the reference in `owned`.
class ShaderTest : public GfxTest {
  protected:
    // Unbinds first, then drops the references, then runs the base teardown, so nothing in `owned`
    // is still bound through these slots when it is released. The device check lets this run when
    // setup produced no device.
    void TearDown() override {
        if (device) {
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetVertexDeclaration(nullptr);
            for (int i = 0; i < 16; ++i) device->SetTexture(uint32_t(i), nullptr);
            // Vertex samplers have their own number range, apart from pixel samplers 0 to 15, so
            // they need a second loop.
            for (int i = 0; i < 4; ++i) device->SetTexture(VertexTextureSampler0 + uint32_t(i), nullptr);
            device->SetRenderTarget(0, nullptr);
        }
        for (Unknown* u : owned) u->Release();
        owned.clear();
        GfxTest::TearDown();
    }

    // Returns whatever the assembler produced even after a failure, which is why Vs and Ps test
    // for an empty stream before creating anything.
    std::vector<uint32_t> Tokens(const std::string& text) {
        shader::AssembleResult r = shader::Assemble(text);
        EXPECT_TRUE(r.ok) << r.errors << "\n" << text;
        return r.tokens;
    }
    VertexShader* Vs(const std::string& text) {
        std::vector<uint32_t> t = Tokens(text);
        if (t.empty()) return nullptr;
        return VsTokens(t);
    }
    // Takes raw tokens so a test can pass a stream that no text produced. A caller that releases
    // the shader early must also remove it from `owned`, or TearDown releases it a second time.
    VertexShader* VsTokens(const std::vector<uint32_t>& t) {
        VertexShader* s = nullptr;
        EXPECT_EQ(device->CreateVertexShader(t.data(), &s), Ok);
        if (s) owned.push_back(s);
        return s;
    }
    PixelShader* Ps(const std::string& text) {
        std::vector<uint32_t> t = Tokens(text);
        if (t.empty()) return nullptr;
        return PsTokens(t);
    }
    PixelShader* PsTokens(const std::vector<uint32_t>& t) {
        PixelShader* s = nullptr;
        EXPECT_EQ(device->CreatePixelShader(t.data(), &s), Ok);
        if (s) owned.push_back(s);
        return s;
    }
    template <class T>
    T* Own(T* object) {
        // Takes over the caller's reference without adding one. Null passes through and is not
        // stored, so TearDown needs no check.
        if (object) owned.push_back(object);
        return object;
    }

    // An A32B32G32R32F render target, set as target 0 with depth and stencil off.
    Surface* FloatTarget(uint32_t w = 8, uint32_t h = 8) {
        Surface* rt = nullptr;
        EXPECT_EQ(device->CreateRenderTarget(w, h, FmtA32B32G32R32F, 0, 0, 0, &rt, nullptr), Ok);
        if (!rt) return nullptr;
        owned.push_back(rt);
        device->SetRenderTarget(0, rt);
        device->SetRenderState(RsZEnable, ZbFalse);
        // With culling off, the winding of a test's triangles does not matter.
        device->SetRenderState(RsCullMode, CullNone);
        return rt;
    }
    // Copies the whole target into a temporary system memory surface of the same size and format,
    // then picks one pixel. Returns zeros if that surface cannot be created.
    Float4 ReadFloat(Surface* rt, int x, int y) {
        SurfaceDesc d{};
        rt->GetDesc(&d);
        Surface* sys = nullptr;
        EXPECT_EQ(
            device->CreateOffscreenPlainSurface(d.width, d.height, d.format, PoolSystemMem, &sys, nullptr),
            Ok);
        Float4 v{};
        if (!sys) return v;
        EXPECT_EQ(device->GetRenderTargetData(rt, sys), Ok);
        LockedRect l{};
        EXPECT_EQ(sys->LockRect(&l, nullptr, LockReadOnly), Ok);
        // Rows are stepped by pitch because they may be padded, and a pixel is four floats, 16
        // bytes. With a pitch of 128, pixel (4, 4) starts at 4 * 128 + 4 * 16 = 576.
        if (l.bits)
            std::memcpy(v.data(), static_cast<const uint8_t*>(l.bits) + size_t(y) * l.pitch + size_t(x) * 16,
                        16);
        sys->UnlockRect();
        sys->Release();
        return v;
    }

    // One point of 4 pixels at the centre of the target, position (0, 0, 0.5) for `mov oPos, v0`.
    void DrawCentrePoint() {
        const float p[3] = {0, 0, 0.5f};
        device->SetFVF(FvfXyz);
        // Render states are 32-bit integers, so the float size travels as its bit pattern.
        device->SetRenderState(RsPointSize, FloatBits(4.0f));
        EXPECT_EQ(device->DrawPrimitiveUP(PtPointList, 1, p, 12), Ok);
    }
    // A quad over the whole target in clip space (z 0.5), with texture coordinates 0..1.
    void DrawClipQuad(float z = 0.5f) {
        // The member order must match the vertex format set below: position, then one pair of
        // texture coordinates.
        struct V {
            float x, y, z, u, v;
        };
        const V q[4] = {{-1, 1, z, 0, 0}, {1, 1, z, 1, 0}, {-1, -1, z, 0, 1}, {1, -1, z, 1, 1}};
        device->SetFVF(FvfXyz | FvfTex1);
        EXPECT_EQ(device->DrawPrimitiveUP(PtTriangleStrip, 2, q, sizeof(V)), Ok);
    }
    void SetVsConst(uint32_t reg, Float4 v) {
        EXPECT_EQ(device->SetVertexShaderConstantF(reg, v.data(), 1), Ok);
    }
    void SetPsConst(uint32_t reg, Float4 v) {
        EXPECT_EQ(device->SetPixelShaderConstantF(reg, v.data(), 1), Ok);
    }

    std::vector<Unknown*> owned;
};

// Equal within a relative tolerance; infinities and NaN must match in kind.
inline ::testing::AssertionResult Near4(const Float4& got, const Float4& want, float tolerance = 1e-5f) {
    // The tolerance is absolute up to magnitude 1 and relative above it: at 1e-5, a wanted 10
    // accepts an error of 1e-4. A NaN result fails against a finite value because the comparison
    // is false, and infinities must agree in sign.
    for (int i = 0; i < 4; ++i) {
        float g = got[size_t(i)], w = want[size_t(i)];
        bool same = std::isnan(w)   ? std::isnan(g)
                    : std::isinf(w) ? g == w
                                    : std::fabs(g - w) <= tolerance * std::max(1.0f, std::fabs(w));
        if (!same)
            return ::testing::AssertionFailure()
                   << "component " << i << ": got (" << got[0] << ", " << got[1] << ", " << got[2] << ", "
                   << got[3] << "), want (" << want[0] << ", " << want[1] << ", " << want[2] << ", "
                   << want[3] << ")";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace korvo::gfx::test
