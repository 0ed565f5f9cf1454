// Streamed playback on a sound device: a voice whose samples come from a decoder a little at a
// time. The decoded PCM goes through a looping ring buffer; Service, called from the main loop,
// reads how far the mixer has played and refills the part it has passed.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/audio/audio.h"

namespace korvo::audio {

// Where a stream's samples come from: 16-bit PCM, interleaved, 1 or 2 channels.
class StreamSource {
  public:
    virtual ~StreamSource() = default;
    virtual uint16_t Channels() const = 0;
    virtual uint32_t Rate() const = 0;
    // Fills up to `frames` frames and returns how many; fewer only at the end of the source.
    virtual uint32_t Read(int16_t* out, uint32_t frames) = 0;
    // Back to the first frame; false when the source cannot go back.
    virtual bool Rewind() = 0;
};

class Stream {
  public:
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // A stopped stream at the source's first frame, its ring already filled. `ringMs` is how
    // much decoded sound is held ahead of the mixer: the longest the main loop may go between
    // two calls of Service without the sound repeating itself.
    static HResult Create(Device& device, std::unique_ptr<StreamSource> source, uint32_t ringMs,
                          std::unique_ptr<Stream>* out);

    // Starts (or continues) from the current position. A stream that has ended stays silent.
    HResult Play();
    // Stops, keeping the position.
    HResult Pause();
    // Back to the source's first frame, playing on when it was playing.
    HResult Rewind();
    // Notes how far the mixer has played, refills the ring and notices the end. Main thread.
    void Service();

    // The whole source has been heard (sticky until Rewind).
    bool Ended() const { return ended; }
    bool Playing() const { return playing; }
    // Frames of the source heard since its first frame.
    uint64_t Position() const;
    const StreamSource& Source() const { return *source; }
    // False once the device the stream plays on is gone: it is never heard again (nor ends).
    bool DeviceAlive() const { return buffer->DeviceAlive(); }

    // Hundredths of a decibel, VolumeMin..VolumeMax.
    HResult SetVolume(int32_t volume);
    // Playback speed as a factor of the source's rate (the pitch follows); the resulting rate
    // must lie within FrequencyMin..FrequencyMax.
    HResult SetRate(double rate);

  private:
    Stream() = default;
    void Advance();
    void Refill();

    std::unique_ptr<StreamSource> source;
    std::shared_ptr<Buffer> buffer;
    uint32_t ringFrames = 0;
    uint32_t blockAlign = 0;
    uint64_t written = 0;            // ring frames filled since the first frame (silence included)
    uint64_t played = 0;             // ring frames the mixer has passed
    uint64_t endFrame = UINT64_MAX;  // frames the source had, once its end was read
    uint32_t lastCursor = 0;         // frames
    bool sourceDone = false;
    bool playing = false;
    bool ended = false;
};

}  // namespace korvo::audio
