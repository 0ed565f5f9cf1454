// The music filter graph: one object with the builder, control, event, seeking, position and
// audio interfaces over a decoder streamed into the music device; the registry of live graphs
// that PumpFilterGraphs advances; what it shares with the clip graph; and the CD audio command
// layer.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/audio/stream.h"
#include "platform/media/clip_decoder.h"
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

// The file's first four bytes; false when it does not open or is no regular file (a FIFO would
// hold the load until something writes to it, and the decoders after it would wait as well).
bool ReadMagic(const std::string& path, char (&magic)[4]) {
    const std::unique_ptr<ClipInput> file = OpenClipFile(path);
    if (!file) return false;
    std::memset(magic, 0, sizeof magic);
    return file->Read(reinterpret_cast<uint8_t*>(magic), sizeof magic) >= 0;
}

class FilterGraph;
std::vector<FilterGraph*>& LiveGraphs() {
    static std::vector<FilterGraph*> graphs;
    return graphs;
}

class FilterGraph final : public PlayerGraph {
  public:
    FilterGraph() { LiveGraphs().push_back(this); }
    ~FilterGraph() override {
        auto& g = LiveGraphs();
        g.erase(std::remove(g.begin(), g.end(), this), g.end());
        stream.reset();  // the buffer leaves the device before the device goes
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

    // ---- MediaSeeking ----
    HResult GetCurrentPosition(int64_t* position) override {
        if (!position) return ErrPointer;
        *position = stream ? int64_t(stream->Position() * UnitsPerSecond / stream->Source().Rate()) : 0;
        return Ok;
    }
    using PlayerGraph::GetCurrentPosition;
    HResult GetStopPosition(int64_t*) override { return ErrNotImpl; }
    HResult SetRate(double r) override {
        if (!(r > 0) || !std::isfinite(r)) return ErrInvalidArg;
        if (stream && audio::Failed(stream->SetRate(r))) return ErrInvalidArg;
        rate = r;
        return Ok;
    }

    // ---- MediaPosition ----
    HResult PutRate(double r) override { return SetRate(r); }

    // Refills a running stream and posts the end once it has been heard.
    void Advance() override {
        if (!stream || state != FilterState::Running) return;
        stream->Service();
        if (stream->Ended() && !completePosted) {
            completePosted = true;
            events.push_back(EventComplete);
        }
    }

  private:
    // The decoders go back to their first frame.
    HResult SeekToStart() override {
        completePosted = false;
        if (stream && audio::Failed(stream->Rewind())) return ErrFail;
        return Ok;
    }

    std::shared_ptr<audio::Device> device;
};

std::mutex cdMutex;
CdCommandHandler cdHandler;

}  // namespace

HResult PlayerGraph::QueryInterface(InterfaceId id, void** out) {
    if (!out) return ErrPointer;
    switch (id) {
        case InterfaceId::Unknown:
            *out = static_cast<Unknown*>(static_cast<GraphBuilder*>(this));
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
            *out = OtherInterface(id);
            if (!*out) return ErrNoInterface;
    }
    AddRef();
    return Ok;
}

uint32_t PlayerGraph::Release() {
    const uint32_t n = --refs;
    if (n == 0) delete this;
    return n;
}

HResult PlayerGraph::GetState(int32_t, FilterState* out) {
    if (!out) return ErrPointer;
    *out = state;
    return Ok;
}

HResult PlayerGraph::GetEvent(int32_t* code, intptr_t* p1, intptr_t* p2, int32_t) {
    if (!code || !p1 || !p2) return ErrPointer;
    Advance();
    if (events.empty()) return ErrAbort;
    *code = events.front();
    *p1 = 0;
    *p2 = 0;
    events.pop_front();
    return Ok;
}

HResult PlayerGraph::SetPositions(int64_t* current, uint32_t currentFlags, int64_t*, uint32_t) {
    if ((currentFlags & SeekingPositioningMask) == SeekingNoPositioning) return Ok;
    if (!current) return ErrPointer;
    if ((currentFlags & SeekingPositioningMask) != SeekingAbsolutePositioning) return ErrInvalidArg;
    return *current == 0 ? SeekToStart() : ErrNotImpl;
}

HResult PlayerGraph::GetRate(double* out) {
    if (!out) return ErrPointer;
    *out = rate;
    return Ok;
}

HResult PlayerGraph::PutVolume(int32_t v) {
    if (v < VolumeSilent || v > VolumeFull) return ErrInvalidArg;
    if (stream) stream->SetVolume(v);
    volume = v;
    return Ok;
}

HResult PlayerGraph::GetVolume(int32_t* out) {
    if (!out) return ErrPointer;
    *out = volume;
    return Ok;
}

HResult PlayerGraph::PutCurrentPosition(double seconds) {
    return seconds == 0.0 ? SeekToStart() : ErrNotImpl;
}

HResult PlayerGraph::GetCurrentPosition(double* seconds) {
    if (!seconds) return ErrPointer;
    int64_t units = 0;
    GetCurrentPosition(&units);
    *seconds = double(units) / UnitsPerSecond;
    return Ok;
}

std::shared_ptr<audio::Device> SharedOutputDevice() {
    std::shared_ptr<audio::Device> device = DeviceSlot().lock();
    if (device) return device;
    std::unique_ptr<audio::Device> made = audio::CreateDevice({}, audio::Output::Own);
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
