// The mixer behind the sound device: voices over shared sample memory, the listener, the
// windowed-sinc resampler tables and the backend contract. Private to platform/audio.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/audio.h"

namespace korvo::audio {

// Sample memory shared by a buffer and its duplicates: the bytes as written and a float mirror
// that the mixer reads, one channel after the other (channel c of frame i at c * frames + i), so
// that the resampler's dot products run over contiguous samples.
struct SampleMemory {
    WaveFormat format;
    std::vector<uint8_t> bytes;
    std::vector<float> mirror;
    uint32_t frames = 0;
    void UpdateMirror(uint32_t offset, uint32_t size);
};

// Playback state of one buffer. Everything here is guarded by the mixer's lock.
struct Voice {
    std::shared_ptr<SampleMemory> memory;
    uint32_t flags = 0;
    bool playing = false;
    bool looping = false;
    bool lost = false;
    uint64_t position = 0;  // frames, 32.32 fixed point
    uint32_t frequency = 0;
    int32_t volume = 0;
    int32_t pan = 0;
    Buffer3DParams pending3D;            // what was set last
    Buffer3DParams active3D;             // what is heard
    std::vector<PositionNotify> notify;  // sorted by offset; NotifyOnStop entries last
};

using EventList = std::vector<std::shared_ptr<os::AutoResetEvent>>;
// Stops the voice; when it was playing, its stop notifications join `due`.
void StopVoice(Voice& v, EventList& due);
// Sets every event of the list and empties it. Called with the mixer unlocked, so that a woken
// waiter never finds the mixer held and the mixer never waits for a waiter.
void SetEvents(EventList& events);

// A windowed-sinc kernel tabulated at `phases` fractional positions of `taps` taps each. Row p
// holds the kernel at p / phases followed by its difference to the kernel at (p + 1) / phases (for
// the linear interpolation between them), each padded with zeros to `stride` taps, a multiple of
// the mixer's vector width.
struct SincTable {
    int taps = 0;
    int stride = 0;
    int phases = 0;
    std::vector<float> coeffs;  // phases rows of 2 * stride
    const float* Row(int phase) const { return &coeffs[size_t(phase) * 2 * stride]; }
};

// Moves the mix to wherever it goes. Main thread only, except what the backend's own thread does.
class Backend {
  public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;
    // Called with the mixer unlocked before every buffer or device operation of the main thread.
    virtual void Pump() {}
    // The mixing format changes; apply runs the change while the output is held still.
    virtual void ChangeFormat(const std::function<void()>& apply) { apply(); }
    virtual std::vector<uint8_t> TakeRenderedOutput() { return {}; }
};

class MixerCore {
  public:
    MixerCore();
    std::mutex mutex;
    WaveFormat format;  // the mixing (primary) format
    std::vector<Voice*> voices;
    ListenerParams pendingListener;
    ListenerParams activeListener;
    Backend* backend = nullptr;  // null once the device is gone

    void Pump() {
        if (backend) backend->Pump();
    }
    // Mixes frames into out (primary format). Takes the lock; sets the notifications the mix
    // reached after releasing it.
    void Render(void* out, uint32_t frames);

  private:
    void RenderLocked(void* out, uint32_t frames);
    const SincTable& TableFor(uint64_t step);
    // Adds the voice's next `frames` frames to the planar accumulators (left, right or the one
    // channel) with its gains, and moves its cursor.
    void MixVoice(Voice& v, float* left, float* right, uint32_t frames, int outChannels);
    // Queues the notifications whose offsets the cursor reached or passed while moving forward
    // from position `from` to `to` (frames in fixed point, `to` not wrapped).
    void QueueCrossed(const Voice& v, uint64_t from, uint64_t to);
    EventList due;                    // events to set once the lock is released
    std::map<int, SincTable> tables;  // by cutoff bucket
    std::vector<float> accum;         // the block being mixed, one channel after the other
    std::vector<float> voiceOut;      // one voice's resampled frames, one channel after the other
};

// Per-channel gains of a 3-D voice for the listener (distance attenuation and direction).
void Gains3D(const Buffer3DParams& buffer, const ListenerParams& listener, float* left, float* right);
// A table for a cutoff of `cutoff` (fraction of the source's Nyquist rate, 0 < cutoff <= 1).
SincTable BuildSincTable(double cutoff);

// The device becomes the primary output unless another one is it; it stays so until destroyed.
void ClaimPrimaryOutput(Device* device);

std::unique_ptr<Backend> MakeNullBackend(MixerCore* core);
// SDL's output, or null with SDL's reason in `why` (when given).
std::unique_ptr<Backend> MakeSdlBackend(MixerCore* core, std::string* why = nullptr);
std::unique_ptr<CaptureStream> OpenSdlCapture(const WaveFormat& format, size_t maxBytes);

// While one lives, the ALSA library's own messages are held back: SDL's ALSA driver probing,
// opening or listing devices, whose failures the engine reports itself. Outside them ALSA's
// messages go to standard error as ALSA prints them.
class QuietAudioLibrary {
  public:
    QuietAudioLibrary();
    ~QuietAudioLibrary();
    // The text of the last message held back since it was made, or empty.
    std::string Held() const;
    QuietAudioLibrary(const QuietAudioLibrary&) = delete;
    QuietAudioLibrary& operator=(const QuietAudioLibrary&) = delete;
};

}  // namespace korvo::audio
