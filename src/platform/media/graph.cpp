// The music filter graph: one object with the builder, control, event, seeking, position and
// audio interfaces over a decoder streamed into the music device; the registry of live graphs
// that PumpFilterGraphs advances; and the CD audio command layer.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/audio/stream.h"
#include "platform/media/media.h"
#include "platform/media/media_internal.h"
#include "platform/os/os.h"

namespace korvo::media {
namespace {

// Decoded sound held ahead of the mixer: the main loop may stall this long (a level loading,
// say) before the music repeats itself.
constexpr uint32_t RingMilliseconds = 2000;

std::weak_ptr<audio::Device>& DeviceSlot() {
    static std::weak_ptr<audio::Device> slot;
    return slot;
}

// The file's first four bytes; false when it cannot be read.
bool ReadMagic(const std::string& path, char (&magic)[4]) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::memset(magic, 0, sizeof magic);
    const size_t got = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    return got <= sizeof magic;
}

class FilterGraph;
std::vector<FilterGraph*>& LiveGraphs() {
    static std::vector<FilterGraph*> graphs;
    return graphs;
}

class FilterGraph final : public GraphBuilder,
                          public MediaControl,
                          public MediaEventEx,
                          public MediaSeeking,
                          public BasicAudio,
                          public MediaPosition {
  public:
    FilterGraph() { LiveGraphs().push_back(this); }
    ~FilterGraph() override {
        auto& g = LiveGraphs();
        g.erase(std::remove(g.begin(), g.end(), this), g.end());
        stream.reset();  // the buffer leaves the device before the device goes
    }

    // ---- Unknown ----
    HResult QueryInterface(InterfaceId id, void** out) override {
        if (!out) return ErrPointer;
        switch (id) {
            case InterfaceId::Unknown:
                *out = static_cast<Unknown*>(this);
                break;
            case InterfaceId::GraphBuilder:
                *out = static_cast<GraphBuilder*>(this);
                break;
            case InterfaceId::MediaControl:
                *out = static_cast<MediaControl*>(this);
                break;
            case InterfaceId::MediaEventEx:
                *out = static_cast<MediaEventEx*>(this);
                break;
            case InterfaceId::MediaSeeking:
                *out = static_cast<MediaSeeking*>(this);
                break;
            case InterfaceId::BasicAudio:
                *out = static_cast<BasicAudio*>(this);
                break;
            case InterfaceId::MediaPosition:
                *out = static_cast<MediaPosition*>(this);
                break;
            default:
                *out = nullptr;
                return ErrNoInterface;
        }
        AddRef();
        return Ok;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override {
        const uint32_t n = --refs;
        if (n == 0) delete this;
        return n;
    }

    // ---- GraphBuilder ----
    HResult RenderFile(const std::string& path) override {
        if (stream) return ErrUnexpected;  // one file per graph
        char magic[4];
        if (!ReadMagic(path, magic)) return ErrNotFound;
        std::unique_ptr<audio::StreamSource> source =
            std::memcmp(magic, "MThd", 4) == 0 ? OpenMidiSource(path) : OpenSoundFileSource(path);
        // What libsndfile and FluidSynth do not take, FFmpeg may.
        if (!source) source = OpenFfmpegSource(path);
        if (!source) return ErrUnsupportedStream;
        std::shared_ptr<audio::Device> dev = SharedOutputDevice();
        if (!dev) return ErrNoAudioHardware;
        std::unique_ptr<audio::Stream> s;
        if (audio::Failed(audio::Stream::Create(*dev, std::move(source), RingMilliseconds, &s)))
            return ErrFail;
        s->SetVolume(volume);
        s->SetRate(rate);
        device = std::move(dev);
        stream = std::move(s);
        return Ok;
    }

    // ---- MediaControl ----
    HResult Run() override {
        state = FilterState::Running;
        // Told to run at the end, the renderer meets the end at once and says so again.
        if (stream && stream->Ended()) completePosted = false;
        if (stream) stream->Play();
        Advance();
        return Ok;
    }
    HResult Pause() override {
        state = FilterState::Paused;
        if (stream) stream->Pause();
        return Ok;
    }
    HResult Stop() override {
        state = FilterState::Stopped;
        if (stream) stream->Pause();
        return Ok;
    }
    HResult GetState(int32_t, FilterState* out) override {
        if (!out) return ErrPointer;
        *out = state;
        return Ok;
    }

    // ---- MediaEventEx ----
    HResult GetEvent(int32_t* code, intptr_t* p1, intptr_t* p2, int32_t) override {
        if (!code || !p1 || !p2) return ErrPointer;
        Advance();
        if (events.empty()) return ErrAbort;
        *code = events.front();
        *p1 = 0;
        *p2 = 0;
        events.pop_front();
        return Ok;
    }
    HResult FreeEventParams(int32_t, intptr_t, intptr_t) override { return Ok; }

    // ---- MediaSeeking ----
    HResult SetPositions(int64_t* current, uint32_t currentFlags, int64_t*, uint32_t) override {
        if ((currentFlags & SeekingPositioningMask) == SeekingNoPositioning) return Ok;
        if (!current) return ErrPointer;
        if ((currentFlags & SeekingPositioningMask) != SeekingAbsolutePositioning) return ErrInvalidArg;
        return SeekToStart(*current == 0);
    }
    HResult GetCurrentPosition(int64_t* position) override {
        if (!position) return ErrPointer;
        *position = stream ? int64_t(stream->Position() * UnitsPerSecond / stream->Source().Rate()) : 0;
        return Ok;
    }
    HResult GetStopPosition(int64_t*) override { return ErrNotImpl; }
    HResult SetRate(double r) override {
        if (!(r > 0) || !std::isfinite(r)) return ErrInvalidArg;
        if (stream && audio::Failed(stream->SetRate(r))) return ErrInvalidArg;
        rate = r;
        return Ok;
    }
    HResult GetRate(double* r) override {
        if (!r) return ErrPointer;
        *r = rate;
        return Ok;
    }

    // ---- BasicAudio ----
    HResult PutVolume(int32_t v) override {
        if (v < VolumeSilent || v > VolumeFull) return ErrInvalidArg;
        if (stream) stream->SetVolume(v);
        volume = v;
        return Ok;
    }
    HResult GetVolume(int32_t* v) override {
        if (!v) return ErrPointer;
        *v = volume;
        return Ok;
    }

    // ---- MediaPosition ----
    HResult PutCurrentPosition(double seconds) override { return SeekToStart(seconds == 0.0); }
    HResult GetCurrentPosition(double* seconds) override {
        if (!seconds) return ErrPointer;
        int64_t units = 0;
        GetCurrentPosition(&units);
        *seconds = double(units) / UnitsPerSecond;
        return Ok;
    }
    HResult PutRate(double r) override { return SetRate(r); }
    // GetRate above answers for both the seeking and the position interface.

    // Refills a running stream and posts the end once it has been heard.
    void Advance() {
        if (!stream || state != FilterState::Running) return;
        stream->Service();
        if (stream->Ended() && !completePosted) {
            completePosted = true;
            events.push_back(EventComplete);
        }
    }

  private:
    // Only the start can be sought: the decoders go back to their first frame; other
    // positions are not offered.
    HResult SeekToStart(bool toStart) {
        if (!toStart) return ErrNotImpl;
        completePosted = false;
        if (stream && audio::Failed(stream->Rewind())) return ErrFail;
        return Ok;
    }

    std::atomic<uint32_t> refs{1};
    std::shared_ptr<audio::Device> device;
    std::unique_ptr<audio::Stream> stream;
    FilterState state = FilterState::Stopped;
    std::deque<int32_t> events;
    bool completePosted = false;
    int32_t volume = VolumeFull;
    double rate = 1.0;
};

std::mutex cdMutex;
CdCommandHandler cdHandler;

}  // namespace

std::shared_ptr<audio::Device> SharedOutputDevice() {
    std::shared_ptr<audio::Device> device = DeviceSlot().lock();
    if (device) return device;
    std::unique_ptr<audio::Device> made = audio::CreateDevice();
    if (!made) return nullptr;
    made->SetPrimaryFormat(audio::WaveFormat::Pcm(2, MusicRate, 16));
    device = std::shared_ptr<audio::Device>(std::move(made));
    DeviceSlot() = device;
    return device;
}

HResult CreateFilterGraph(GraphBuilder** out) {
    if (!out) return ErrPointer;
    *out = new FilterGraph();
    return Ok;
}

void PumpFilterGraphs() {
    // A copy: nothing here releases a graph, but a graph's end may be handled by a caller that
    // does, and the walk must not see the vector change under it.
    std::vector<FilterGraph*> graphs = LiveGraphs();
    for (FilterGraph* g : graphs) g->Advance();
}

audio::Device* MusicOutputDevice() { return DeviceSlot().lock().get(); }

int SendCdCommand(const std::string& command, std::string* reply) {
    if (reply) reply->clear();
    CdCommandHandler handler;
    {
        std::lock_guard lock(cdMutex);
        handler = cdHandler;
    }
    if (!handler) return CdErrorNoDevice;
    return handler(command, reply);
}

void SetCdCommandHandler(CdCommandHandler handler) {
    std::lock_guard lock(cdMutex);
    cdHandler = std::move(handler);
}

}  // namespace korvo::media
