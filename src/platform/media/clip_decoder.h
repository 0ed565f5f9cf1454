// The FFmpeg side of clip playback: a file (or bytes in memory) opened through our own input,
// its video stream and first audio stream decoded, pictures converted to the bottom-up 24-bit
// frames the video renderer takes, sound to 16-bit PCM. Every size a decoder is allowed is
// bounded by the input's length. Private to platform/media (and its tests and fuzz target).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct SwsContext;
struct SwrContext;

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvo::media {

// Where a clip's bytes come from: random access over a length known at open.
class ClipInput {
  public:
    virtual ~ClipInput() = default;
    // Up to `size` bytes at the current offset; 0 at the end, negative on an error.
    virtual int Read(uint8_t* out, int size) = 0;
    // Moves to `offset` from the start; false outside 0..Size().
    virtual bool SeekTo(int64_t offset) = 0;
    virtual int64_t Offset() const = 0;
    virtual int64_t Size() const = 0;
};
// A regular file opened for reading; null when it does not open or is no regular file (a FIFO
// or a device would make a read wait without end).
std::unique_ptr<ClipInput> OpenClipFile(const std::string& path);
// The caller's bytes, which must outlive the input.
std::unique_ptr<ClipInput> ClipMemory(const uint8_t* data, size_t size);

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// One decoded picture and when it is shown, in 100 ns units from the start of the clip.
struct DecodedPicture {
    FramePtr frame;
    int64_t time = 0;
};

class ClipDecoder {
  public:
    // What the caller plays: a clip needs a video stream; music takes the first audio stream.
    enum class Streams { VideoClip, AudioOnly };
    // Null when FFmpeg does not open the input, or it has not the stream asked for.
    static std::unique_ptr<ClipDecoder> Open(std::unique_ptr<ClipInput> input, Streams streams);
    ~ClipDecoder();
    ClipDecoder(const ClipDecoder&) = delete;
    ClipDecoder& operator=(const ClipDecoder&) = delete;

    bool HasVideo() const { return video.codec != nullptr; }
    bool HasAudio() const { return audio.codec != nullptr; }
    // The clip's own frame size (from its video stream).
    int Width() const { return width; }
    int Height() const { return height; }
    // How long one frame is shown when its successor's time is not known yet (100 ns units).
    int64_t FrameDuration() const { return frameDuration; }
    // The clip's length as the file states it (100 ns units), 0 when it does not.
    int64_t Duration() const { return duration; }
    // The PCM the audio comes out as: 1 or 2 channels at AudioRate.
    uint16_t AudioChannels() const { return outChannels; }
    uint32_t AudioRate() const { return outRate; }

    // The next packet of the file. A video packet is handed back in `videoPacket` (for
    // DecodeVideo); an audio packet is decoded at once, its samples appended to `pcm` (silence
    // first where the sound starts after the picture). End: the file has no more packets.
    enum class Packet { Video, Audio, Other, End };
    Packet ReadPacket(PacketPtr& videoPacket, std::vector<int16_t>& pcm);
    // Decodes a video packet (null: the end of the stream, the decoder gives up what it holds)
    // and appends the pictures it completes, their times made to rise.
    void DecodeVideo(const AVPacket* packet, std::vector<DecodedPicture>& out);
    // At the end of the file: the samples the audio decoder still holds.
    void FinishAudio(std::vector<int16_t>& pcm);

    // Pictures come out at this size (the clip's own size unless changed).
    void SetPictureSize(int width, int height);
    int PictureWidth() const { return pictureWidth; }
    int PictureHeight() const { return pictureHeight; }
    // Bytes per row of a converted picture (three per pixel, padded to four) and in all.
    int Pitch() const { return (pictureWidth * 3 + 3) & ~3; }
    size_t PictureBytes() const { return size_t(Pitch()) * size_t(pictureHeight); }
    // A decoded picture as blue, green, red bytes, the bottom row first (PictureBytes() at
    // `out`). False when the picture cannot be converted (`out` is then left as it was).
    bool ConvertPicture(const AVFrame& frame, uint8_t* out);

    // Back to the first frame: the file is sought, or opened again where it cannot be. False
    // when neither works (the decoder is then at its end).
    bool Rewind();
    // Makes a read in progress on another thread give up (the decoder is about to go).
    void Abort() { aborted = true; }

    // The most pixels a frame may have for an input of `bytes` bytes: one byte of the file for
    // every 1024 pixels (no coded frame of the formats played is smaller), at least 64 x 64,
    // at most 8192 x 8192.
    static int64_t PixelLimit(int64_t bytes);

  private:
    struct Stream {
        int index = -1;
        AVCodecContext* codec = nullptr;
        AVRational timeBase{0, 1};
    };
    ClipDecoder() = default;
    bool OpenFormat();
    bool OpenStreams(Streams streams);
    bool OpenCodec(Stream& s, int index);
    void CloseFormat();
    void ResetTiming();
    void DecodeAudio(const AVPacket* packet, std::vector<int16_t>& pcm);
    void ConvertAudio(const AVFrame& frame, std::vector<int16_t>& pcm);
    int64_t ToClipTime(int64_t ts, AVRational base) const;
    static int ReadInput(void* opaque, uint8_t* buf, int size);
    static int64_t SeekInput(void* opaque, int64_t offset, int whence);
    static int Interrupted(void* opaque);

    std::unique_ptr<ClipInput> input;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    ::SwsContext* scaler = nullptr;
    ::SwrContext* resampler = nullptr;
    Stream video, audio;
    PacketPtr packet;
    FramePtr scratch;
    std::atomic<bool> aborted{false};
    int64_t pixelLimit = 0;
    int width = 0, height = 0;
    int pictureWidth = 0, pictureHeight = 0;
    int64_t frameDuration = 0;
    int64_t duration = 0;
    int64_t origin = 0;    // the file's start time, in 100 ns units
    int64_t lastTime = 0;  // of the last picture given out
    bool anyPicture = false;
    bool audioStarted = false;
    uint16_t outChannels = 0;
    uint32_t outRate = 0;
    // What the resampler was set up for.
    int swrFormat = -1, swrRate = 0;
    AVChannelLayout swrLayout{};
};

}  // namespace korvo::media
