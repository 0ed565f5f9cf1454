// A device for the object suites that forwards every call to the real offscreen device (through
// ForwardingDevice) and notes the calls that change device state or draw (render, texture-stage and
// sampler states with their values, textures, transforms, streams, formats, shaders, materials,
// draws), with switches that make long non-indexed draws or every indexed draw fail. Header-only.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "support/forwarding_device.h"

namespace korvo::objects::test {

using namespace gfx;

// One noted call. What a, b and c hold depends on `what`: RS has state and value, TSS and SS have
// stage or sampler, type and value, Tex has the stage, Transform the state, Draw the start vertex
// and primitive count, DrawIndexed the start index and primitive count. Entries under a method
// name leave all three at 0.
struct DeviceCall {
    std::string what;  // "RS", "TSS", "SS", "Tex", "Transform", "Draw", "DrawIndexed" or the method
    uint32_t a = 0, b = 0, c = 0;
    // Memberwise, so a test can compare whole sequences of calls as vectors. Arguments that were
    // not noted cannot tell two entries apart.
    bool operator==(const DeviceCall&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DeviceCall. A failed comparison then shows text such as Draw(0, 2, 0) instead of raw bytes.
inline void PrintTo(const DeviceCall& c, std::ostream* out) {
    *out << c.what << "(" << c.a << ", " << c.b << ", " << c.c << ")";
}

// Each override notes the call first and then passes the same arguments to `real`, returning its
// result unchanged, so a call that the device rejects is still in the list. A method without an
// override here leaves no entry.
class CountingDevice final : public ForwardingDevice {
  public:
    explicit CountingDevice(Device* device) : ForwardingDevice(device) {}

    // In the order the calls came. Nothing in this class empties it, so a test that wants one
    // frame alone clears it just before that frame.
    std::vector<DeviceCall> calls;
    // The limit itself still passes: with 100, a draw of 100 primitives goes through and one of
    // 101 fails. DrawPrimitive alone looks at it.
    uint32_t refuseDrawsAbove = 0;  // a non-indexed draw of more primitives fails (0: none)
    // Read by DrawIndexedPrimitive alone; the draws from user memory go through whatever it says.
    bool failIndexedDraws = false;

    // The calls noted, without the draws.
    std::vector<DeviceCall> States() const {
        // Filters by the two exact names and keeps the order, so entries such as Clear,
        // DrawPrimitiveUP and DrawIndexedPrimitiveUP stay in the result.
        std::vector<DeviceCall> out;
        for (const DeviceCall& c : calls)
            if (c.what != "Draw" && c.what != "DrawIndexed") out.push_back(c);
        return out;
    }
    // Matches the whole noted name: "Draw" does not count "DrawIndexed", and render states are
    // found under "RS", not under the method's name.
    size_t Count(const std::string& what) const {
        size_t n = 0;
        for (const DeviceCall& c : calls) n += c.what == what ? 1 : 0;
        return n;
    }

    void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) override {
        Note("SetGammaRamp");
        real->SetGammaRamp(swapChain, flags, ramp);
    }
    Result SetDialogBoxMode(int32_t enable) override {
        Note("SetDialogBoxMode");
        return real->SetDialogBoxMode(enable);
    }
    Result SetRenderTarget(uint32_t index, Surface* target) override {
        Note("SetRenderTarget");
        return real->SetRenderTarget(index, target);
    }
    Result SetDepthStencilSurface(Surface* surface) override {
        Note("SetDepthStencilSurface");
        return real->SetDepthStencilSurface(surface);
    }
    Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                 uint32_t stencil) override {
        Note("Clear");
        return real->Clear(count, rects, flags, color, z, stencil);
    }
    Result SetViewport(const Viewport* viewport) override {
        Note("SetViewport");
        return real->SetViewport(viewport);
    }
    Result SetScissorRect(const Rect* rect) override {
        Note("SetScissorRect");
        return real->SetScissorRect(rect);
    }
    Result SetTransform(uint32_t state, const gfx::Matrix* matrix) override {
        // The matrix is not kept, so two different matrices set for the same state give equal
        // entries.
        Note("Transform", state);
        return real->SetTransform(state, matrix);
    }
    Result MultiplyTransform(uint32_t state, const gfx::Matrix* matrix) override {
        Note("MultiplyTransform");
        return real->MultiplyTransform(state, matrix);
    }
    Result SetMaterial(const Material* material) override {
        Note("SetMaterial");
        return real->SetMaterial(material);
    }
    Result SetLight(uint32_t index, const Light* light) override {
        Note("SetLight");
        return real->SetLight(index, light);
    }
    Result LightEnable(uint32_t index, int32_t enable) override {
        Note("LightEnable");
        return real->LightEnable(index, enable);
    }
    Result SetClipPlane(uint32_t index, const float* plane) override {
        Note("SetClipPlane");
        return real->SetClipPlane(index, plane);
    }
    Result SetRenderState(RenderState state, uint32_t value) override {
        // Noted even when the state already has this value, so setting it twice gives two equal
        // entries and redundant changes show up in the count.
        Note("RS", state, value);
        return real->SetRenderState(state, value);
    }
    Result SetTexture(uint32_t stage, BaseTexture* texture) override {
        // Just the stage is kept: binding another texture, or null, on the same stage gives the
        // same entry.
        Note("Tex", stage);
        return real->SetTexture(stage, texture);
    }
    Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) override {
        // The type goes in as its number, so a test compares b with the enumerator's value.
        Note("TSS", stage, type, value);
        return real->SetTextureStageState(stage, type, value);
    }
    Result SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value) override {
        Note("SS", sampler, type, value);
        return real->SetSamplerState(sampler, type, value);
    }
    Result SetSoftwareVertexProcessing(int32_t software) override {
        Note("SetSoftwareVertexProcessing");
        return real->SetSoftwareVertexProcessing(software);
    }
    Result SetNPatchMode(float segments) override {
        Note("SetNPatchMode");
        return real->SetNPatchMode(segments);
    }
    Result SetVertexShader(VertexShader* shader) override {
        Note("SetVertexShader");
        return real->SetVertexShader(shader);
    }
    Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t vec4Count) override {
        // Neither the start register nor the data is kept; a test can tell that constants were set
        // and when, but not which.
        Note("SetVertexShaderConstantF");
        return real->SetVertexShaderConstantF(start, data, vec4Count);
    }
    Result SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t int4Count) override {
        Note("SetVertexShaderConstantI");
        return real->SetVertexShaderConstantI(start, data, int4Count);
    }
    Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override {
        Note("SetVertexShaderConstantB");
        return real->SetVertexShaderConstantB(start, data, count);
    }
    Result SetPixelShader(PixelShader* shader) override {
        Note("SetPixelShader");
        return real->SetPixelShader(shader);
    }
    Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t vec4Count) override {
        Note("SetPixelShaderConstantF");
        return real->SetPixelShaderConstantF(start, data, vec4Count);
    }
    Result SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t int4Count) override {
        Note("SetPixelShaderConstantI");
        return real->SetPixelShaderConstantI(start, data, int4Count);
    }
    Result SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override {
        Note("SetPixelShaderConstantB");
        return real->SetPixelShaderConstantB(start, data, count);
    }
    Result SetFVF(uint32_t fvf) override {
        Note("SetFVF");
        return real->SetFVF(fvf);
    }
    Result SetVertexDeclaration(VertexDeclaration* decl) override {
        Note("SetVertexDeclaration");
        return real->SetVertexDeclaration(decl);
    }
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override {
        Note("SetStreamSource");
        return real->SetStreamSource(stream, buffer, offset, stride);
    }
    Result SetStreamSourceFreq(uint32_t stream, uint32_t divider) override {
        Note("SetStreamSourceFreq");
        return real->SetStreamSourceFreq(stream, divider);
    }
    Result SetIndices(IndexBuffer* indices) override {
        Note("SetIndices");
        return real->SetIndices(indices);
    }
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override {
        // Noted ahead of the limit check, so a refused draw counts as an attempt.
        Note("Draw", startVertex, primitiveCount);
        // Zero switches the limit off. A refused draw returns here without reaching the real
        // device, so nothing of it is rendered.
        if (refuseDrawsAbove && primitiveCount > refuseDrawsAbove) return ErrInvalidCall;
        return real->DrawPrimitive(type, startVertex, primitiveCount);
    }
    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minVertexIndex,
                                uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) override {
        // A box of 12 triangles drawn from index 0 is noted as DrawIndexed(0, 12, 0); the base
        // vertex and the vertex range are left out.
        Note("DrawIndexed", startIndex, primitiveCount);
        // Comes after the note, so a caller that falls back to other draws leaves both the failed
        // attempt and the replacements in the list, in order.
        if (failIndexedDraws) return ErrInvalidCall;
        return real->DrawIndexedPrimitive(type, baseVertexIndex, minVertexIndex, numVertices, startIndex,
                                          primitiveCount);
    }
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                           uint32_t vertexStride) override {
        // Has its own name, apart from "Draw", and is not held to refuseDrawsAbove.
        Note("DrawPrimitiveUP");
        return real->DrawPrimitiveUP(type, primitiveCount, vertexData, vertexStride);
    }
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                  uint32_t primitiveCount, const void* indexData, Format indexFormat,
                                  const void* vertexData, uint32_t vertexStride) override {
        Note("DrawIndexedPrimitiveUP");
        return real->DrawIndexedPrimitiveUP(type, minVertexIndex, numVertices, primitiveCount, indexData,
                                            indexFormat, vertexData, vertexStride);
    }

  private:
    // The defaults give unused fields a fixed 0, which keeps entries comparable; an expected entry
    // for SetViewport is simply {"SetViewport"}.
    void Note(const char* what, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
        // The name is copied into the entry's string. Growing the vector can move its elements, so
        // a reference into `calls` must not be held across another noted device call.
        calls.push_back({what, a, b, c});
    }
};

}  // namespace korvo::objects::test
