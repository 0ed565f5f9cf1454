// The engine's own video renderer: it accepts uncompressed 24-bit RGB video, keeps the newest
// frame in a staging buffer (filled on the stream's thread) and, on the main thread, copies it
// upright into a texture that the video module shows as a sprite or copies into an image.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/media/renderer.h"

namespace korvo::video {

class CTextureRenderer : public media::BaseVideoRenderer {
  public:
    static constexpr media::Guid RendererClassId = {
        0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};
    // Makes the texture for a width x height video (one level, A8R8G8B8 asked for, managed);
    // the texture may come back larger or in another format.
    using TextureMaker = std::function<gfx::Result(uint32_t width, uint32_t height, gfx::Texture** out)>;

    // The outer object is not used: the renderer is never aggregated. *result is Ok.
    CTextureRenderer(media::Unknown* outer, media::HResult* result);
    ~CTextureRenderer() override;

    // FormatVideoInfo, else ErrInvalidArg; video in RGB24: Ok, else ErrFail.
    media::HResult CheckMediaType(const media::MediaType& type) override;
    // Takes the frame size and makes the texture; Ok for an A8R8G8B8 or A1R5G5B5 texture.
    media::HResult SetMediaType(const media::MediaType& type) override;
    // Stream thread: the sample's bytes into the staging buffer.
    media::HResult DoRenderSample(media::MediaSample* sample) override;
    // Main thread: the staging buffer into the texture, upright, converted to its format.
    media::HResult CopyFrameToTexture();

    int32_t width = 0;
    int32_t height = 0;  // made positive
    int32_t pitch = 0;   // bytes per source row, padded to 4
    uint32_t textureFormat = 0;
    gfx::Texture* texture = nullptr;  // owned: one reference
    float uRatio = 1.0f, vRatio = 1.0f;
    uint32_t sampleSize = 0;
    std::vector<uint8_t> staging;   // made by the first sample
    std::mutex lock;                // guards staging and sampleSize
    std::vector<uint32_t> columns;  // main thread: the source byte of each texture column

    // The texture creation; by default on the video module's device with its limits.
    TextureMaker makeTexture;
};

// The texture creation the renderer uses by default: the size rounded and limited as the
// device's capabilities require, A8R8G8B8 when the device has it, else A1R5G5B5; managed pool.
gfx::Result CreateVideoTexture(gfx::Device* device, uint32_t width, uint32_t height, gfx::Texture** out);

}  // namespace korvo::video
