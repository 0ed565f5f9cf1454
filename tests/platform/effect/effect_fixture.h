// Set-up for the effect tests: an offscreen device with a 64 x 64 back buffer, effects made from
// text with their error lines, pixel read-back, and small meshes drawn from memory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/effect/effect.h"
#include "support/device_fixture.h"

namespace korvo::effect::test {

using namespace gfx;

inline Matrix Identity() {
    Matrix m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
    return m;
}
inline Matrix Mul(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

struct QuadVertex {
    float x, y, z, u, v;
};
// The whole target with identity transforms, texture coordinates 0 to 1 across and down.
inline constexpr QuadVertex ScreenQuad[4] = {
    {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};

// The start of an effect: a transform to be set to the identity and a vertex shader that passes
// the texture coordinates on.
inline const std::string TexturedHead = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
struct VS_OUTPUT { float4 Position : POSITION; float2 Tex : TEXCOORD0; };
VS_OUTPUT VS(float4 Pos : POSITION, float2 Tex : TEXCOORD0) {
    VS_OUTPUT Out; Out.Position = mul(Pos, WorldViewProj); Out.Tex = Tex; return Out;
}
)";

class EffectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(offscreen.Make({"effect", 64, 64, true, false}));
        device = offscreen.device;
        device->GetBackBuffer(0, 0, BackBufferMono, &backBuffer);
        device->SetRenderState(RsLighting, 0);
        device->SetRenderState(RsCullMode, CullNone);
    }
    void TearDown() override {
        for (Effect* e : effects) e->Release();
        effects.clear();
        if (device) {
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetVertexDeclaration(nullptr);
            for (uint32_t i = 0; i < 8; ++i) device->SetTexture(i, nullptr);
        }
        for (Unknown* u : owned) u->Release();
        owned.clear();
        if (backBuffer) backBuffer->Release();
        backBuffer = nullptr;
        offscreen.Release();
        device = nullptr;
    }

    // An effect from text, released with the test; null (and the error lines in `errors`) when
    // it does not build.
    Effect* Make(const std::string& text, std::string* errors = nullptr,
                 const std::string& name = "test.fx") {
        Effect* e = nullptr;
        std::string err;
        Result r = CreateEffect(device, text, name, nullptr, &e, &err);
        if (errors) *errors = err;
        if (Failed(r)) return nullptr;
        effects.push_back(e);
        return e;
    }
    // An effect that must build, its WORLDVIEWPROJECTION parameter (when it has one) set to the
    // identity.
    Effect* Load(const std::string& text, const char* name = "test.fx") {
        std::string errors;
        Effect* e = Make(text, &errors, name);
        EXPECT_NE(e, nullptr) << errors;
        if (e) {
            Matrix id = Identity();
            Handle wvp = e->GetParameterBySemantic(nullptr, "WorldViewProjection");
            if (wvp) e->SetMatrix(wvp, &id);
        }
        return e;
    }
    template <class T>
    T* Own(T* u) {
        if (u) owned.push_back(u);
        return u;
    }

    uint32_t Pixel(int x, int y) {
        std::vector<uint32_t> px = test_support_Read();
        return px[size_t(y) * 64 + size_t(x)] & 0xFFFFFF;
    }
    std::vector<uint32_t> test_support_Read() { return korvo::test::ReadRenderTarget(device, backBuffer); }

    // A 2-D texture of 32-bit pixels (A8R8G8B8), managed.
    Texture* MakeTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels) {
        Texture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, FmtA8R8G8B8, PoolManaged, &t, nullptr), Ok);
        if (!t) return nullptr;
        LockedRect l{};
        t->LockRect(0, &l, nullptr, 0);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(l.bits) + size_t(y) * l.pitch, &pixels[size_t(y) * w], w * 4);
        t->UnlockRect(0);
        return Own(t);
    }

    // A cube texture of one pixel of `colour` on every face, managed.
    CubeTexture* MakeCube(uint32_t colour) {
        CubeTexture* cube = nullptr;
        EXPECT_EQ(device->CreateCubeTexture(1, 1, 0, FmtA8R8G8B8, PoolManaged, &cube, nullptr), Ok);
        if (!cube) return nullptr;
        for (uint32_t f = 0; f < 6; ++f) {
            LockedRect l{};
            cube->LockRect(CubeFace(f), 0, &l, nullptr, 0);
            std::memcpy(l.bits, &colour, 4);
            cube->UnlockRect(CubeFace(f), 0);
        }
        return Own(cube);
    }

    Handle Param(Effect* e, const char* name) { return e->GetParameterByName(nullptr, name); }
    // The render state the first pass of the current technique leaves on the device, read between
    // BeginPass and EndPass.
    uint32_t StateInPass(Effect* e, RenderState state) {
        uint32_t passes = 0, v = 0xDEADBEEF;
        EXPECT_EQ(e->Begin(&passes, 0), Ok);
        EXPECT_EQ(e->BeginPass(0), Ok);
        device->GetRenderState(state, &v);
        e->EndPass();
        e->End();
        return v;
    }

    // Runs every pass of the current technique around `draw`.
    void DrawWith(Effect* e, const std::function<void()>& draw) {
        uint32_t passes = 0;
        ASSERT_EQ(e->Begin(&passes, 0), Ok);
        for (uint32_t p = 0; p < passes; ++p) {
            ASSERT_EQ(e->BeginPass(p), Ok);
            draw();
            e->EndPass();
        }
        e->End();
    }

    // Clears to `clear` (the depth buffer to `depth`) and draws ScreenQuad, at depth 0.5, through
    // every pass of `technique`.
    void DrawTechnique(Effect* e, const char* technique, uint32_t clear = 0xFF000000, float depth = 1) {
        ASSERT_EQ(e->SetTechnique(e->GetTechniqueByName(technique)), Ok) << technique;
        device->Clear(0, nullptr, ClearTarget | ClearZBuffer, clear, depth, 0);
        device->BeginScene();
        device->SetFVF(FvfXyz | FvfTex1);
        DrawWith(e, [&] { device->DrawPrimitiveUP(PtTriangleStrip, 2, ScreenQuad, sizeof(QuadVertex)); });
        device->EndScene();
    }

    korvo::test::OffscreenDevice offscreen;
    Device* device = nullptr;
    Surface* backBuffer = nullptr;
    std::vector<Effect*> effects;
    std::vector<Unknown*> owned;
};

inline int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }
inline bool Near(uint32_t a, uint32_t b, int tol = 2) {
    for (int s : {0, 8, 16})
        if (std::abs(Channel(a, s) - Channel(b, s)) > tol) return false;
    return true;
}

}  // namespace korvo::effect::test
