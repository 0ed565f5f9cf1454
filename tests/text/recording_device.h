// A device for the text suites that forwards every call to the real offscreen device (through
// ForwardingDevice) and records what text drawing asks of it: each draw with its vertex format, world
// transform and the vertices it read, plus switches that make texture or vertex-buffer creation fail.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx/gfx.h"
#include "support/forwarding_device.h"

namespace korvo::text::test {

using namespace gfx;

// One draw call as it looked when it was made. The vertices are a copy, so they stay readable
// after the buffer is rewritten or released.
struct RecordedDraw {
    uint32_t fvf = 0;
    PrimitiveType type = PtTriangleList;
    uint32_t primitives = 0;
    bool userPointer = false;  // DrawPrimitiveUP rather than the bound stream
    std::vector<uint8_t> vertices;
    Matrix world{};
    uint32_t stride = 0;
    // A stride of 0 means the stream could not be read, and the count is then 0 instead of a
    // division by zero. With 96 bytes and a stride of 24 the count is 4.
    uint32_t vertexCount() const { return stride ? uint32_t(vertices.size() / stride) : 0; }
    // Steps by the recorded stride, not by sizeof(V), and checks nothing: V must match the layout
    // given by fvf, and i must be below vertexCount().
    template <typename V>
    const V& Vertex(size_t i) const {
        return *reinterpret_cast<const V*>(vertices.data() + i * stride);
    }
};

class RecordingDevice final : public ForwardingDevice {
  public:
    explicit RecordingDevice(Device* device) : ForwardingDevice(device) {}

    std::vector<RecordedDraw> draws;
    std::vector<Matrix> worldSets;  // every world transform set, in order
    // Both switches are read on each create call, so a test can turn them on or off between two
    // calls.
    bool failTextures = false;
    bool failVertexBuffers = false;
    // Counts the requests passed on to the real device. Those turned down through failTextures are
    // left out.
    int texturesCreated = 0;
    uint32_t maxTextureSize = 0;  // when set, the largest texture the caps report

    Result GetDeviceCaps(Caps* caps) override {
        Result r = real->GetDeviceCaps(caps);
        // One value replaces both limits, and only after the real query has worked. CreateTexture
        // does not enforce it; it changes just what the caller is told.
        if (Succeeded(r) && maxTextureSize) caps->maxTextureWidth = caps->maxTextureHeight = maxTextureSize;
        return r;
    }

    Result SetTransform(uint32_t state, const Matrix* matrix) override {
        // A null matrix can't be copied, so it is forwarded without being recorded.
        if (state == TsWorld && matrix) worldSets.push_back(*matrix);
        return real->SetTransform(state, matrix);
    }
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, Texture** texture, void** sharedHandle) override {
        if (failTextures) {
            // The caller's pointer is cleared as well, so a failed create leaves no old texture
            // pointer behind.
            if (texture) *texture = nullptr;
            return ErrOutOfVideoMemory;
        }
        ++texturesCreated;
        return real->CreateTexture(width, height, levels, usage, format, pool, texture, sharedHandle);
    }
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** buffer,
                              void** sharedHandle) override {
        if (failVertexBuffers) {
            if (buffer) *buffer = nullptr;
            return ErrOutOfVideoMemory;
        }
        return real->CreateVertexBuffer(length, usage, fvf, pool, buffer, sharedHandle);
    }
    // The vertices are read back before the draw is forwarded. If the stream can't be fetched or
    // locked, the draw is still recorded, with an empty vertex list.
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override {
        RecordedDraw d = Begin(type, primitiveCount);
        VertexBuffer* vb = nullptr;
        uint32_t offset = 0;
        if (Succeeded(real->GetStreamSource(0, &vb, &offset, &d.stride)) && vb) {
            void* data = nullptr;
            const uint32_t bytes = VertexCount(type, primitiveCount) * d.stride;
            // Only the range used by this draw is locked. For two triangles of a list starting at
            // vertex 6, with stride 24 and offset 0, that is 6 * 24 = 144 bytes of the buffer from
            // byte 144.
            if (Succeeded(vb->Lock(offset + startVertex * d.stride, bytes, &data, LockReadOnly))) {
                d.vertices.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
                vb->Unlock();
            }
            // GetStreamSource hands out a reference, which must go back whether or not the lock
            // worked, or the buffer would outlive its owner.
            vb->Release();
        }
        draws.push_back(std::move(d));
        return real->DrawPrimitive(type, startVertex, primitiveCount);
    }
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertexData,
                           uint32_t vertexStride) override {
        RecordedDraw d = Begin(type, primitiveCount);
        d.userPointer = true;
        d.stride = vertexStride;
        const auto* p = static_cast<const uint8_t*>(vertexData);
        // The caller's memory need only last for the call, so the vertices are copied before the
        // draw is passed on.
        d.vertices.assign(p, p + VertexCount(type, primitiveCount) * vertexStride);
        draws.push_back(std::move(d));
        return real->DrawPrimitiveUP(type, primitiveCount, vertexData, vertexStride);
    }

  private:
    // Strips and fans share vertices between neighbours: two triangles take 6 vertices in a list
    // but 4 in a strip or fan. Types without a case of their own count one vertex for each
    // primitive.
    static uint32_t VertexCount(PrimitiveType type, uint32_t primitives) {
        switch (type) {
            case PtTriangleList:
                return primitives * 3;
            case PtTriangleStrip:
            case PtTriangleFan:
                return primitives + 2;
            case PtLineList:
                return primitives * 2;
            case PtLineStrip:
                return primitives + 1;
            default:
                return primitives;
        }
    }
    // Fills in what both kinds of draw have in common. The vertex format and world transform are
    // asked from the real device at this moment, so they are the ones the draw is about to use.
    RecordedDraw Begin(PrimitiveType type, uint32_t primitives) {
        RecordedDraw d;
        d.type = type;
        d.primitives = primitives;
        real->GetFVF(&d.fvf);
        real->GetTransform(TsWorld, &d.world);
        return d;
    }
};

}  // namespace korvo::text::test
