// A device that hands every call on to another device, for test and benchmark wrappers that note
// or change a few calls: derive from it, override only those and pass the call on through `real`
// (or the base's version). Header-only; depends on the gfx interface alone. It lives in the gfx
// namespace beside the interface rather than in korvo::test, so that code which sees both korvo's
// and a module's names can still say `test::` for the module's own test namespace.
#pragma once

#include <cstdint>

#include "platform/gfx/gfx.h"

namespace korvo::gfx {

// Passes each call to the same method of the wrapped device, arguments unchanged, and hands back
// whatever that returns. The class keeps no state but the pointer `real`: nothing is cached,
// filtered or checked, so a Get reports what the wrapped device holds, not what a derived class
// was asked to set. A derived class that alters a Set therefore has to consider the matching Get
// too. Objects the device creates are handed out unwrapped, so calls made on a texture, buffer or
// surface bypass this class. Overrides see only the calls made through the wrapper, not those made
// on `real` directly.
class ForwardingDevice : public Device {
  public:
    // Stores the pointer without taking a reference and without a null check, so the device has to
    // be valid from the first forwarded call to the last. The device may itself be a
    // ForwardingDevice: with A around B around the real one, a call reaches A's override first,
    // then B's.
    explicit ForwardingDevice(Device* device) : real(device) {}

    // The count returned is the wrapped device's; the wrapper has none of its own.
    uint32_t AddRef() override { return real->AddRef(); }
    // A count of zero here does not delete the wrapper or clear `real`. Whoever made the wrapper
    // still has to destroy it, and must make no further calls through it once the wrapped device
    // is gone.
    uint32_t Release() override { return real->Release(); }
    // Overriding this alone to report some other status leaves Present and Reset answering from
    // the wrapped device, so a simulated state needs those overridden as well.
    Result TestCooperativeLevel() override { return real->TestCooperativeLevel(); }
    uint32_t GetAvailableTextureMem() override { return real->GetAvailableTextureMem(); }
    Result EvictManagedResources() override { return real->EvictManagedResources(); }
    // The factory is the wrapped device's own; a device created through it is not wrapped.
    Result GetDirect3D(Factory** factory) override { return real->GetDirect3D(factory); }
    Result GetDeviceCaps(Caps* caps) override { return real->GetDeviceCaps(caps); }
    Result GetDisplayMode(uint32_t swapChain, DisplayMode* mode) override {
        return real->GetDisplayMode(swapChain, mode);
    }
    // The wrapped device fills the caller's pointers directly. An override that wants to change an
    // answer has to forward first and edit the outputs afterwards.
    Result GetCreationParameters(uint32_t* adapter, DeviceType* type, SDL_Window** window,
                                 uint32_t* behaviorFlags) override {
        return real->GetCreationParameters(adapter, type, window, behaviorFlags);
    }
    // `params` is not const and goes on as the caller's own structure, so anything the device
    // writes into it reaches the caller. A derived class that mirrors device state has to refresh
    // its copy here itself.
    Result Reset(PresentParameters* params) override { return real->Reset(params); }
    // An override can use this as its frame boundary: work placed before the forwarded call
    // belongs to the frame being presented, work after it to the next.
    Result Present(const Rect* sourceRect, const Rect* destRect, SDL_Window* destWindowOverride,
                   const void* dirtyRegion) override {
        return real->Present(sourceRect, destRect, destWindowOverride, dirtyRegion);
    }
    // Hands out the device's own surface, so whatever is done through that pointer goes unseen by
    // the wrapper.
    Result GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type,
                         Surface** backBuffer) override {
        return real->GetBackBuffer(swapChain, index, type, backBuffer);
    }
    uint32_t GetNumberOfSwapChains() override { return real->GetNumberOfSwapChains(); }
    // Returns nothing, so an override cannot learn from this call whether the ramp was accepted.
    void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) override {
        real->SetGammaRamp(swapChain, flags, ramp);
    }
    void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) override { real->GetGammaRamp(swapChain, ramp); }
    Result GetFrontBufferData(uint32_t swapChain, Surface* dest) override {
        return real->GetFrontBufferData(swapChain, dest);
    }
    Result SetDialogBoxMode(int32_t enable) override { return real->SetDialogBoxMode(enable); }
    // The new texture is written to `*texture` by the wrapped device. An override that records
    // created textures has to forward first, check the result, and only then read the pointer.
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, Texture** texture, void** sharedHandle) override {
        return real->CreateTexture(width, height, levels, usage, format, pool, texture, sharedHandle);
    }
    Result CreateCubeTexture(uint32_t edgeLength, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             CubeTexture** texture, void** sharedHandle) override {
        return real->CreateCubeTexture(edgeLength, levels, usage, format, pool, texture, sharedHandle);
    }
    // Vertex and index buffers have separate creation calls, and neither forwards to the other; a
    // wrapper that adds up buffer memory has to override both.
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** buffer,
                              void** sharedHandle) override {
        return real->CreateVertexBuffer(length, usage, fvf, pool, buffer, sharedHandle);
    }
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** buffer,
                             void** sharedHandle) override {
        return real->CreateIndexBuffer(length, usage, format, pool, buffer, sharedHandle);
    }
    // The parameter types are the same as in CreateDepthStencilSurface, but the sixth is
    // `lockable` here and `discard` there. Mixing up the two targets would compile without
    // complaint, so check the method name when editing either.
    Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                              uint32_t multiSampleQuality, int32_t lockable, Surface** surface,
                              void** sharedHandle) override {
        return real->CreateRenderTarget(width, height, format, multiSample, multiSampleQuality, lockable,
                                        surface, sharedHandle);
    }
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                     uint32_t multiSampleQuality, int32_t discard, Surface** surface,
                                     void** sharedHandle) override {
        return real->CreateDepthStencilSurface(width, height, format, multiSample, multiSampleQuality,
                                               discard, surface, sharedHandle);
    }
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                       Surface** surface, void** sharedHandle) override {
        return real->CreateOffscreenPlainSurface(width, height, format, pool, surface, sharedHandle);
    }
    Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl) override {
        return real->CreateVertexDeclaration(elements, decl);
    }
    // A block is an object of its own, and this class has no call that applies one. State changed
    // through a block therefore does not show up in the Set overrides.
    Result CreateStateBlock(StateBlockType type, StateBlock** block) override {
        return real->CreateStateBlock(type, block);
    }
    // Set calls made between this and EndStateBlock still arrive at the Set overrides like others.
    // A wrapper that treats each Set as an immediate change has to note the recording itself.
    Result BeginStateBlock() override { return real->BeginStateBlock(); }
    Result EndStateBlock(StateBlock** block) override { return real->EndStateBlock(block); }
    Result UpdateSurface(Surface* source, const Rect* sourceRect, Surface* dest,
                         const Point* destPoint) override {
        return real->UpdateSurface(source, sourceRect, dest, destPoint);
    }
    // Source comes first and destination second, both of the same type, so the compiler would not
    // catch a swap. GetRenderTargetData below has the same trap.
    Result UpdateTexture(BaseTexture* source, BaseTexture* dest) override {
        return real->UpdateTexture(source, dest);
    }
    Result GetRenderTargetData(Surface* renderTarget, Surface* dest) override {
        return real->GetRenderTargetData(renderTarget, dest);
    }
    // Source and destination share their types here too; each surface is followed by its own
    // rectangle, and null rectangles are passed on as null.
    Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       TextureFilter filter) override {
        return real->StretchRect(source, sourceRect, dest, destRect, filter);
    }
    Result ColorFill(Surface* surface, const Rect* rect, uint32_t color) override {
        return real->ColorFill(surface, rect, color);
    }
    // An override that substitutes another target makes GetRenderTarget return the substitute,
    // unless that is overridden to give back the one the caller set.
    Result SetRenderTarget(uint32_t index, Surface* target) override {
        return real->SetRenderTarget(index, target);
    }
    Result GetRenderTarget(uint32_t index, Surface** target) override {
        return real->GetRenderTarget(index, target);
    }
    Result SetDepthStencilSurface(Surface* surface) override { return real->SetDepthStencilSurface(surface); }
    Result GetDepthStencilSurface(Surface** surface) override {
        return real->GetDepthStencilSurface(surface);
    }
    // Begin and end are forwarded independently; their pairing is not tracked here.
    Result BeginScene() override { return real->BeginScene(); }
    Result EndScene() override { return real->EndScene(); }
    // `count` and `rects` belong together, so an override that changes the list has to change
    // both.
    Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                 uint32_t stencil) override {
        return real->Clear(count, rects, flags, color, z, stencil);
    }
    Result SetViewport(const Viewport* viewport) override { return real->SetViewport(viewport); }
    Result GetViewport(Viewport* viewport) override { return real->GetViewport(viewport); }
    Result SetScissorRect(const Rect* rect) override { return real->SetScissorRect(rect); }
    Result GetScissorRect(Rect* rect) override { return real->GetScissorRect(rect); }
    Result SetTransform(uint32_t state, const Matrix* matrix) override {
        return real->SetTransform(state, matrix);
    }
    Result GetTransform(uint32_t state, Matrix* matrix) override { return real->GetTransform(state, matrix); }
    // Changes a transform without going through SetTransform, so a wrapper that follows matrices
    // has to override both.
    Result MultiplyTransform(uint32_t state, const Matrix* matrix) override {
        return real->MultiplyTransform(state, matrix);
    }
    Result SetMaterial(const Material* material) override { return real->SetMaterial(material); }
    Result GetMaterial(Material* material) override { return real->GetMaterial(material); }
    Result SetLight(uint32_t index, const Light* light) override { return real->SetLight(index, light); }
    Result GetLight(uint32_t index, Light* light) override { return real->GetLight(index, light); }
    // Separate from SetLight: a wrapper that tracks which lights are on has to watch this call,
    // not the light's data.
    Result LightEnable(uint32_t index, int32_t enable) override { return real->LightEnable(index, enable); }
    Result GetLightEnable(uint32_t index, int32_t* enable) override {
        return real->GetLightEnable(index, enable);
    }
    Result SetClipPlane(uint32_t index, const float* plane) override {
        return real->SetClipPlane(index, plane);
    }
    Result GetClipPlane(uint32_t index, float* plane) override { return real->GetClipPlane(index, plane); }
    // Repeated values are forwarded too: setting one state to the same value twice gives two calls
    // on the wrapped device, which lets an override count redundant changes.
    Result SetRenderState(RenderState state, uint32_t value) override {
        return real->SetRenderState(state, value);
    }
    Result GetRenderState(RenderState state, uint32_t* value) override {
        return real->GetRenderState(state, value);
    }
    Result SetTexture(uint32_t stage, BaseTexture* texture) override {
        return real->SetTexture(stage, texture);
    }
    Result GetTexture(uint32_t stage, BaseTexture** texture) override {
        return real->GetTexture(stage, texture);
    }
    // Stage states and sampler states take the same shape of arguments; only the enum type of the
    // second keeps the two calls apart.
    Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) override {
        return real->SetTextureStageState(stage, type, value);
    }
    Result GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) override {
        return real->GetTextureStageState(stage, type, value);
    }
    Result SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value) override {
        return real->SetSamplerState(sampler, type, value);
    }
    Result GetSamplerState(uint32_t sampler, SamplerState type, uint32_t* value) override {
        return real->GetSamplerState(sampler, type, value);
    }
    Result ValidateDevice(uint32_t* passes) override { return real->ValidateDevice(passes); }
    Result SetSoftwareVertexProcessing(int32_t software) override {
        return real->SetSoftwareVertexProcessing(software);
    }
    // The value is the return itself, so there is no Result to report a failure. GetNPatchMode
    // works the same way.
    int32_t GetSoftwareVertexProcessing() override { return real->GetSoftwareVertexProcessing(); }
    Result SetNPatchMode(float segments) override { return real->SetNPatchMode(segments); }
    float GetNPatchMode() override { return real->GetNPatchMode(); }
    // `function` comes without a length, so an override that keeps a copy has to find the end from
    // the shader code itself.
    Result CreateVertexShader(const uint32_t* function, VertexShader** shader) override {
        return real->CreateVertexShader(function, shader);
    }
    Result SetVertexShader(VertexShader* shader) override { return real->SetVertexShader(shader); }
    Result GetVertexShader(VertexShader** shader) override { return real->GetVertexShader(shader); }
    // The count is in vectors, not floats: start 4 with vec4Count 2 covers registers 4 and 5,
    // eight floats from `data`. An override that copies the data has to take four times the count.
    Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t vec4Count) override {
        return real->SetVertexShaderConstantF(start, data, vec4Count);
    }
    Result GetVertexShaderConstantF(uint32_t start, float* data, uint32_t vec4Count) override {
        return real->GetVertexShaderConstantF(start, data, vec4Count);
    }
    Result SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t int4Count) override {
        return real->SetVertexShaderConstantI(start, data, int4Count);
    }
    Result GetVertexShaderConstantI(uint32_t start, int32_t* data, uint32_t int4Count) override {
        return real->GetVertexShaderConstantI(start, data, int4Count);
    }
    Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override {
        return real->SetVertexShaderConstantB(start, data, count);
    }
    Result GetVertexShaderConstantB(uint32_t start, int32_t* data, uint32_t count) override {
        return real->GetVertexShaderConstantB(start, data, count);
    }
    Result CreatePixelShader(const uint32_t* function, PixelShader** shader) override {
        return real->CreatePixelShader(function, shader);
    }
    // A second way to make a vertex shader, beside CreateVertexShader. Counting or logging shader
    // creation takes an override of both, and the same holds for pixel shaders.
    Result CreateVertexShaderGlsl(const GlslShaderDesc* desc, VertexShader** shader) override {
        return real->CreateVertexShaderGlsl(desc, shader);
    }
    Result CreatePixelShaderGlsl(const GlslShaderDesc* desc, PixelShader** shader) override {
        return real->CreatePixelShaderGlsl(desc, shader);
    }
    Result SetPixelShader(PixelShader* shader) override { return real->SetPixelShader(shader); }
    Result GetPixelShader(PixelShader** shader) override { return real->GetPixelShader(shader); }
    Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t vec4Count) override {
        return real->SetPixelShaderConstantF(start, data, vec4Count);
    }
    Result GetPixelShaderConstantF(uint32_t start, float* data, uint32_t vec4Count) override {
        return real->GetPixelShaderConstantF(start, data, vec4Count);
    }
    Result SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t int4Count) override {
        return real->SetPixelShaderConstantI(start, data, int4Count);
    }
    Result GetPixelShaderConstantI(uint32_t start, int32_t* data, uint32_t int4Count) override {
        return real->GetPixelShaderConstantI(start, data, int4Count);
    }
    Result SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override {
        return real->SetPixelShaderConstantB(start, data, count);
    }
    Result GetPixelShaderConstantB(uint32_t start, int32_t* data, uint32_t count) override {
        return real->GetPixelShaderConstantB(start, data, count);
    }
    // The vertex layout can be set here or through SetVertexDeclaration, so a wrapper that follows
    // the layout has to watch both.
    Result SetFVF(uint32_t fvf) override { return real->SetFVF(fvf); }
    Result GetFVF(uint32_t* fvf) override { return real->GetFVF(fvf); }
    Result SetVertexDeclaration(VertexDeclaration* decl) override { return real->SetVertexDeclaration(decl); }
    Result GetVertexDeclaration(VertexDeclaration** decl) override {
        return real->GetVertexDeclaration(decl);
    }
    // `offset` and `stride` are both uint32_t, so their order is not checked by the compiler.
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override {
        return real->SetStreamSource(stream, buffer, offset, stride);
    }
    Result GetStreamSource(uint32_t stream, VertexBuffer** buffer, uint32_t* offset,
                           uint32_t* stride) override {
        return real->GetStreamSource(stream, buffer, offset, stride);
    }
    Result SetStreamSourceFreq(uint32_t stream, uint32_t divider) override {
        return real->SetStreamSourceFreq(stream, divider);
    }
    Result GetStreamSourceFreq(uint32_t stream, uint32_t* divider) override {
        return real->GetStreamSourceFreq(stream, divider);
    }
    Result SetIndices(IndexBuffer* indices) override { return real->SetIndices(indices); }
    Result GetIndices(IndexBuffer** indices) override { return real->GetIndices(indices); }
    // One of four separate draw calls, none of which forwards to another here. A draw counter has
    // to override all four: if it took only this one, a frame of two DrawPrimitive and three
    // DrawIndexedPrimitive calls would count as 2, not 5.
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override {
        return real->DrawPrimitive(type, startVertex, primitiveCount);
    }
    // `baseVertexIndex` is signed, unlike the other numbers, so a negative base has to stay
    // int32_t in any override.
    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t minVertexIndex,
                                uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) override {
        return real->DrawIndexedPrimitive(type, baseVertexIndex, minVertexIndex, numVertices, startIndex,
                                          primitiveCount);
    }
    // The vertices are passed as a pointer to the caller's memory. An override that wants them
    // after the call has to copy them before it returns.
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                           uint32_t vertexStride) override {
        return real->DrawPrimitiveUP(type, primitiveCount, vertexData, vertexStride);
    }
    // The argument order differs from DrawIndexedPrimitive: `primitiveCount` is fourth here, last
    // there.
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t numVertices,
                                  uint32_t primitiveCount, const void* indexData, Format indexFormat,
                                  const void* vertexData, uint32_t vertexStride) override {
        return real->DrawIndexedPrimitiveUP(type, minVertexIndex, numVertices, primitiveCount, indexData,
                                            indexFormat, vertexData, vertexStride);
    }

    // Public and not const, so a test can reach past the wrapper; pointing it elsewhere redirects
    // the next call.
    Device* real;  // the device every call goes to; not owned (AddRef and Release go to it too)
};

}  // namespace korvo::gfx
