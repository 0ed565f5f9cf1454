// The video renderer: media-type checks, the texture for the frame size, the stream thread's
// copy into the staging buffer and the main thread's copy into the texture.
#include "video/texture_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "video/video_internal.h"

namespace korvo::video {
namespace {

// Frames beyond this size are refused: no device makes textures that large, and it keeps
// every size computed from the media type well inside 32 bits.
constexpr int32_t MaxFrameSide = 16384;

uint32_t NextPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

}  // namespace

gfx::Result CreateVideoTexture(gfx::Device* device, uint32_t w, uint32_t h, gfx::Texture** out) {
    if (!out) return gfx::ErrInvalidCall;
    *out = nullptr;
    if (!device || w == 0 || h == 0) return gfx::ErrInvalidCall;
    gfx::Caps caps{};
    if (gfx::Succeeded(device->GetDeviceCaps(&caps))) {
        constexpr uint32_t SquareOnly = 0x20;
        if (caps.textureCaps & gfx::TextureCapsPow2) {
            w = NextPowerOfTwo(w);
            h = NextPowerOfTwo(h);
        }
        if (caps.textureCaps & SquareOnly) w = h = std::max(w, h);
        if (caps.maxTextureWidth) w = std::min(w, caps.maxTextureWidth);
        if (caps.maxTextureHeight) h = std::min(h, caps.maxTextureHeight);
    }
    gfx::Result r = device->CreateTexture(w, h, 1, 0, gfx::FmtA8R8G8B8, gfx::PoolManaged, out, nullptr);
    if (gfx::Failed(r))
        r = device->CreateTexture(w, h, 1, 0, gfx::FmtA1R5G5B5, gfx::PoolManaged, out, nullptr);
    return r;
}

CTextureRenderer::CTextureRenderer(media::Unknown*, media::HResult* result)
    : BaseVideoRenderer(RendererClassId) {
    if (result) *result = media::Ok;
}

CTextureRenderer::~CTextureRenderer() {
    Disconnect();  // a graph's thread may be delivering a sample: it ends before anything goes
    if (texture) texture->Release();
}

media::HResult CTextureRenderer::CheckMediaType(const media::MediaType& type) {
    if (!(type.formatType == media::FormatVideoInfo)) return media::ErrInvalidArg;
    if (type.majorType == media::MediaTypeVideo && type.subtype == media::MediaSubtypeRgb24) return media::Ok;
    return media::ErrFail;
}

media::HResult CTextureRenderer::SetMediaType(const media::MediaType& type) {
    const media::VideoInfoHeader* info = type.VideoInfo();
    if (!info) return media::ErrInvalidArg;
    const int64_t w = info->header.width;
    const int64_t h = std::llabs(int64_t(info->header.height));  // top-down frames too
    if (w < 1 || h < 1 || w > MaxFrameSide || h > MaxFrameSide) return media::ErrTypeNotAccepted;
    {
        // A new frame size: the next sample makes the staging buffer again at that size.
        std::lock_guard guard(lock);
        width = int32_t(w);
        height = int32_t(h);
        pitch = (width * 3 + 3) & ~3;
        staging.clear();
        staging.shrink_to_fit();
        sampleSize = 0;
    }
    if (texture) {
        texture->Release();
        texture = nullptr;
    }
    gfx::Texture* made = nullptr;
    const gfx::Result r = makeTexture
                              ? makeTexture(uint32_t(width), uint32_t(height), &made)
                              : CreateVideoTexture(Module().device, uint32_t(width), uint32_t(height), &made);
    if (gfx::Failed(r) || !made) return gfx::Failed(r) ? r : media::ErrFail;
    texture = made;
    gfx::SurfaceDesc desc{};
    if (gfx::Failed(texture->GetLevelDesc(0, &desc)) || desc.width == 0 || desc.height == 0)
        return media::ErrFail;
    textureFormat = desc.format;
    uRatio = std::min(1.0f, float(width) / float(desc.width));
    vRatio = std::min(1.0f, float(height) / float(desc.height));
    if (textureFormat == gfx::FmtA8R8G8B8 || textureFormat == gfx::FmtA1R5G5B5) return media::Ok;
    return media::ErrTypeNotAccepted;
}

media::HResult CTextureRenderer::DoRenderSample(media::MediaSample* sample) {
    if (!sample) return media::ErrPointer;
    uint8_t* bytes = nullptr;
    sample->GetPointer(&bytes);
    std::lock_guard guard(lock);
    if (staging.empty()) {
        sampleSize = uint32_t(pitch) * uint32_t(height);
        staging.assign(sampleSize, 0);
    }
    if (bytes) {
        // A sample holds no more than its actual length, and never more than its buffer: a
        // short frame leaves the rest of the last one in place.
        const int32_t actual = std::clamp(sample->GetActualDataLength(), 0, std::max(sample->GetSize(), 0));
        std::memcpy(staging.data(), bytes, std::min<size_t>(sampleSize, size_t(actual)));
    }
    return media::Ok;
}

media::HResult CTextureRenderer::CopyFrameToTexture() {
    if (Module().skipTextureUpdates == 1 || !texture) return media::Ok;
    {
        std::lock_guard guard(lock);
        if (staging.empty()) return media::Ok;
    }
    gfx::SurfaceDesc desc{};
    if (gfx::Failed(texture->GetLevelDesc(0, &desc))) return media::Ok;
    // Only the part the frame covers is locked, so only it goes to the device again.
    const int32_t copyWidth = std::min<int32_t>(width, int32_t(desc.width));
    const int32_t copyHeight = std::min<int32_t>(height, int32_t(desc.height));
    const gfx::Rect part{0, 0, std::max(copyWidth, 1), std::max(copyHeight, 1)};
    gfx::LockedRect locked{};
    if (gfx::Failed(texture->LockRect(0, &locked, &part, 0))) return media::ErrFail;
    if (!locked.bits) {
        texture->UnlockRect(0);
        return media::ErrFail;
    }
    {
        // The texture lock is always taken before this one.
        std::lock_guard guard(lock);
        // A texture smaller than the frame takes every x-step-th pixel of every y-step-th row;
        // the columns taken are worked out once.
        const float xStep = copyWidth > 0 ? float(width) / float(copyWidth) : 1.0f;
        const float yStep = copyHeight > 0 ? float(height) / float(copyHeight) : 1.0f;
        const bool full = staging.size() >= size_t(pitch) * size_t(height);
        columns.resize(size_t(std::max(copyWidth, 0)));
        for (int32_t c = 0; c < copyWidth; ++c)
            columns[size_t(c)] = uint32_t(std::min(int32_t(float(c) * xStep), width - 1)) * 3;
        uint8_t* row = static_cast<uint8_t*>(locked.bits);
        for (int32_t r = 0; full && r < copyHeight; ++r, row += locked.pitch) {
            const int32_t sourceRow = std::min(int32_t(float(r) * yStep), height - 1);
            // The frame is stored bottom-up: destination row 0 is the last row in memory.
            const uint8_t* src = staging.data() + size_t(height - 1 - sourceRow) * size_t(pitch);
            if (textureFormat == gfx::FmtA8R8G8B8) {
                for (int32_t c = 0; c < copyWidth; ++c) {
                    const uint8_t* p = src + columns[size_t(c)];
                    const uint32_t v = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                    std::memcpy(row + size_t(c) * 4, &v, 4);
                }
            } else if (textureFormat == gfx::FmtA1R5G5B5) {
                for (int32_t c = 0; c < copyWidth; ++c) {
                    const uint8_t* p = src + columns[size_t(c)];
                    const uint16_t v = uint16_t(0x8000 | (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3));
                    std::memcpy(row + size_t(c) * 2, &v, 2);
                }
            }
        }
    }
    return gfx::Failed(texture->UnlockRect(0)) ? media::ErrFail : media::Ok;
}

}  // namespace korvo::video
