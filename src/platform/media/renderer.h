// The pieces a video renderer filter is made of: media types with their video format block,
// media samples, and the base renderer whose type checks and sample callback a renderer
// overrides. The base only routes a connection and the samples of a stream to the overrides.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/media.h"

namespace korvo::media {

struct Guid {
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
    bool operator==(const Guid& o) const {
        return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 &&
               std::memcmp(data4, o.data4, sizeof data4) == 0;
    }
};

// The identifiers a video renderer tests (their documented values).
constexpr Guid FormatVideoInfo = {
    0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// The major type for video: its first four bytes are "vids".
constexpr Guid MediaTypeVideo = {
    0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr Guid MediaSubtypeRgb24 = {
    0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr Guid MediaSubtypeRgb32 = {
    0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr Guid MediaSubtypeYuy2 = {
    0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr Guid FormatWaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// The bitmap header of a video format: a positive height is a bottom-up frame.
struct BitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
    uint32_t colorsUsed = 0, colorsImportant = 0;
};

struct VideoInfoHeader {
    int32_t source[4] = {};
    int32_t target[4] = {};
    uint32_t bitRate = 0;
    uint32_t bitErrorRate = 0;
    int64_t averageTimePerFrame = 0;
    BitmapInfoHeader header;
};

// A stream's type; for FormatVideoInfo the format block holds a VideoInfoHeader.
struct MediaType {
    Guid majorType{};
    Guid subtype{};
    Guid formatType{};
    std::vector<uint8_t> format;
    // The video header when the format block is one (null otherwise).
    const VideoInfoHeader* VideoInfo() const {
        return formatType == FormatVideoInfo && format.size() >= sizeof(VideoInfoHeader)
                   ? reinterpret_cast<const VideoInfoHeader*>(format.data())
                   : nullptr;
    }
};

// One frame's bytes as the stream delivers them.
class MediaSample {
  public:
    virtual ~MediaSample() = default;
    virtual HResult GetPointer(uint8_t** data) = 0;
    // Bytes of the buffer, and bytes of it that hold this sample.
    virtual int32_t GetSize() = 0;
    virtual int32_t GetActualDataLength() = 0;
};

class BaseVideoRenderer;

// How a graph's streaming thread reaches its renderer: it delivers through the link, which the
// renderer cuts when it goes, so that a graph that outlives its renderer never calls it.
class RendererLink {
  public:
    explicit RendererLink(BaseVideoRenderer* renderer) : renderer(renderer) {}
    // The renderer's Receive, or ErrUnexpected once it is gone.
    HResult Deliver(MediaSample* sample);
    // Waits for a delivery in progress; none reaches the renderer afterwards.
    void Cut() {
        std::lock_guard guard(mutex);
        renderer = nullptr;
    }

  private:
    std::mutex mutex;
    BaseVideoRenderer* renderer;
};

// The base of a video renderer: Connect checks and takes a stream's type; Receive hands a
// sample to the renderer, on the streaming thread of the graph that owns it.
class BaseVideoRenderer {
  public:
    explicit BaseVideoRenderer(const Guid& classId)
        : classId(classId), link(std::make_shared<RendererLink>(this)) {}
    virtual ~BaseVideoRenderer() { Disconnect(); }
    BaseVideoRenderer(const BaseVideoRenderer&) = delete;
    BaseVideoRenderer& operator=(const BaseVideoRenderer&) = delete;

    virtual HResult CheckMediaType(const MediaType& type) = 0;
    virtual HResult SetMediaType(const MediaType& type) = 0;
    virtual HResult DoRenderSample(MediaSample* sample) = 0;

    HResult Connect(const MediaType& type) {
        HResult hr = CheckMediaType(type);
        if (hr != Ok) return Failed(hr) ? hr : ErrTypeNotAccepted;
        hr = SetMediaType(type);
        if (Failed(hr)) return hr;
        connected = true;
        return Ok;
    }
    HResult Receive(MediaSample* sample) {
        if (!connected) return ErrUnexpected;
        if (!sample) return ErrPointer;
        return DoRenderSample(sample);
    }
    const Guid& ClassId() const { return classId; }
    // What a graph delivers samples through.
    std::shared_ptr<RendererLink> Link() const { return link; }
    // No sample reaches the renderer from here on. A renderer calls it first thing in its
    // destructor, while what its sample callback uses is still there.
    void Disconnect() { link->Cut(); }

  private:
    Guid classId;
    bool connected = false;
    std::shared_ptr<RendererLink> link;
};

inline HResult RendererLink::Deliver(MediaSample* sample) {
    std::lock_guard guard(mutex);
    return renderer ? renderer->Receive(sample) : ErrUnexpected;
}

}  // namespace korvo::media
