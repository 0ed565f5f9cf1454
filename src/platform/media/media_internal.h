// The decoders behind the music graphs: libsndfile for sampled sound, FluidSynth for MIDI, FFmpeg
// for what neither reads, and the structural check every MIDI file passes before FluidSynth sees
// it; the output device the graphs share; what the music and clip graphs have in common. Private
// to platform/media (and its tests).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/audio/stream.h"
#include "platform/media/media.h"

namespace korvo::media {

// The rate MIDI is synthesised at and the music device mixes at.
constexpr uint32_t MusicRate = 44100;

// A sound file libsndfile reads, as 16-bit PCM at the level it was written at (more than two
// channels keep the first two).
// Null when the file does not open or its rate is outside what the mixer plays.
std::unique_ptr<audio::StreamSource> OpenSoundFileSource(const std::string& path);

// A Standard MIDI File synthesised with the soundfont FindSoundFont gives. Null when the file
// is not a well-formed MIDI file or no soundfont can be loaded.
std::unique_ptr<audio::StreamSource> OpenMidiSource(const std::string& path);

// True for a Standard MIDI File whose header, chunks and track events all lie within the data.
bool IsWellFormedMidi(const uint8_t* data, size_t size);

// The first audio stream of a file FFmpeg reads, as 16-bit PCM (one or two channels at the
// stream's rate). Null when FFmpeg does not read the file or it has no sound.
std::unique_ptr<audio::StreamSource> OpenFfmpegSource(const std::string& path);

// The mixer device music plays through (44.1 kHz stereo), and the sound of clips while there is
// no primary output; made with the first user and closed with the last; null when no device can
// be made.
std::shared_ptr<audio::Device> SharedOutputDevice();

// What the music graph and the clip graph share: the reference count, the six interfaces both
// hand out, the state, the queue of events, the volume and rate, and seeking to the start only
// (the one position either offers).
class PlayerGraph : public GraphBuilder,
                    public MediaControl,
                    public MediaEventEx,
                    public MediaSeeking,
                    public BasicAudio,
                    public MediaPosition {
  public:
    HResult QueryInterface(InterfaceId id, void** out) override;
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override;

    HResult GetState(int32_t timeoutMs, FilterState* out) override;
    // Advances the graph, then hands out the oldest event.
    HResult GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t timeoutMs) override;
    HResult FreeEventParams(int32_t, intptr_t, intptr_t) override { return Ok; }
    HResult SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags) override;
    using MediaSeeking::GetCurrentPosition;
    HResult GetRate(double* out) override;
    HResult PutVolume(int32_t v) override;
    HResult GetVolume(int32_t* out) override;
    HResult PutCurrentPosition(double seconds) override;
    HResult GetCurrentPosition(double* seconds) override;

    // Refills the sound and posts what has happened since (main thread).
    virtual void Advance() = 0;

  protected:
    ~PlayerGraph() override = default;
    // Back to the first frame.
    virtual HResult SeekToStart() = 0;
    // An interface beyond the six, or null when the graph has none of that kind.
    virtual void* OtherInterface(InterfaceId) { return nullptr; }

    std::atomic<uint32_t> refs{1};
    std::unique_ptr<audio::Stream> stream;
    FilterState state = FilterState::Stopped;
    std::deque<int32_t> events;
    bool completePosted = false;
    int32_t volume = VolumeFull;
    double rate = 1.0;
};

}  // namespace korvo::media
