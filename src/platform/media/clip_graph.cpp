// The clip graph: one object with the builder, control, event, seeking, position, audio and
// video-window interfaces over a clip decoded on a thread of its own. That thread reads the file,
// decodes the sound ahead into a queue the audio stream takes from, decodes the pictures a few
// ahead and hands each to the renderer (or the video window) when the clock reaches it; the main
// thread runs the clock, feeds the mixer and posts the end.
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/audio/stream.h"
#include "platform/gfx/gfx.h"
#include "platform/media/clip_decoder.h"
#include "platform/media/media.h"
#include "platform/media/media_internal.h"
#include "platform/media/renderer.h"
#include "platform/os/os.h"

namespace korvo::media {
namespace {

constexpr int64_t Units = UnitsPerSecond;
// Decoded sound held by the mixer's stream: the main loop may stall this long before the sound
// repeats itself.
constexpr uint32_t RingMilliseconds = 1000;
// Decoded sound held beyond what the stream has taken.
constexpr int64_t SoundAhead = Units / 2;
// Pictures decoded ahead of the clock.
constexpr size_t PicturesAhead = 4;
// Video packets read past the pictures decoded, so that the sound can run ahead of the picture;
// past this the sound waits.
constexpr size_t MaxPacketBytes = size_t(64) << 20;
// A picture already due is held back while a later one may be due too, for at most this many
// decodes: catching up after a stall shows the newest picture without converting each one.
constexpr int MaxHeldDecodes = 4;
// How long a read of the sound waits for the decoder: at the start of the sound (loading, going
// back to the start), and while playing.
constexpr auto FirstSoundWait = std::chrono::milliseconds(2000);
constexpr auto SoundWait = std::chrono::milliseconds(20);

struct Picture {
    FramePtr frame;               // as decoded, until converted
    std::vector<uint8_t> pixels;  // the renderer's bottom-up frame, once converted
    int64_t time = 0;
};

class PictureSample : public MediaSample {
  public:
    explicit PictureSample(std::vector<uint8_t>& bytes) : bytes(bytes) {}
    HResult GetPointer(uint8_t** data) override {
        if (!data) return ErrPointer;
        *data = bytes.data();
        return Ok;
    }
    int32_t GetSize() override { return int32_t(bytes.size()); }
    int32_t GetActualDataLength() override { return int32_t(bytes.size()); }

  private:
    std::vector<uint8_t>& bytes;
};

class ClipGraph;
std::vector<ClipGraph*>& LiveClips() {
    static std::vector<ClipGraph*> graphs;
    return graphs;
}

bool WindowModeAsked() {
    const char* v = std::getenv("KORVO_VIDEO_WINDOW");
    return v && std::strcmp(v, "1") == 0;
}

// The clip's sound as the mixer's stream reads it: from the queue the decoding thread fills.
class ClipSound : public audio::StreamSource {
  public:
    ClipSound(ClipGraph& graph, uint16_t channels, uint32_t rate)
        : graph(graph), channels(channels), rate(rate) {}
    uint16_t Channels() const override { return channels; }
    uint32_t Rate() const override { return rate; }
    uint32_t Read(int16_t* out, uint32_t frames) override;
    // The graph has already sent its decoder back to the start.
    bool Rewind() override { return true; }

  private:
    ClipGraph& graph;
    uint16_t channels;
    uint32_t rate;
};

class ClipGraph final : public PlayerGraph, public VideoWindow {
  public:
    explicit ClipGraph(const ClipGraphSetup& setup) : setup(setup) { LiveClips().push_back(this); }
    ~ClipGraph() override {
        auto& g = LiveClips();
        g.erase(std::remove(g.begin(), g.end(), this), g.end());
        if (worker.joinable()) {
            {
                std::lock_guard lock(mu);
                quit = true;
            }
            decoder->Abort();
            workCv.notify_all();
            dataCv.notify_all();
            worker.join();
        }
        stream.reset();  // the buffer leaves the device before the device goes
        if (windowMode && gfxDevice) gfx::SetWindowOverlay(gfxDevice.Get(), this, nullptr, 0, 0, {});
    }

    // ---- GraphBuilder ----
    HResult RenderFile(const std::string& path) override {
        if (decoder) return ErrUnexpected;  // one file per graph
        std::unique_ptr<ClipInput> input = OpenClipFile(path);
        if (!input) return ErrNotFound;
        std::unique_ptr<ClipDecoder> d = ClipDecoder::Open(std::move(input), ClipDecoder::Streams::VideoClip);
        if (!d) return ErrUnsupportedStream;
        if (!ConnectPictures(*d)) return ErrTypeNotAccepted;
        decoder = std::move(d);
        frameDuration = decoder->FrameDuration();
        duration = decoder->Duration();
        if (decoder->HasAudio()) {
            std::lock_guard lock(mu);
            hasSound = true;
            soundChannels = decoder->AudioChannels();
            soundTarget = size_t(SoundAhead * decoder->AudioRate() / Units) * soundChannels;
            soundAtStart = true;
        }
        worker = std::thread([this] { Work(); });
        if (decoder->HasAudio()) ConnectSound();
        return Ok;
    }

    // ---- MediaControl ----
    HResult Run() override {
        state = FilterState::Running;
        ClockChanged();
        if (stream && rate > 0) stream->Play();
        Advance();
        return Ok;
    }
    HResult Pause() override {
        state = FilterState::Paused;
        ClockChanged();
        if (stream) stream->Pause();
        return Ok;
    }
    HResult Stop() override {
        state = FilterState::Stopped;
        ClockChanged();
        if (stream) stream->Pause();
        return Ok;
    }

    // ---- MediaSeeking ----
    HResult GetCurrentPosition(int64_t* position) override {
        if (!position) return ErrPointer;
        std::lock_guard lock(mu);
        *position = ClockLocked();
        return Ok;
    }
    using PlayerGraph::GetCurrentPosition;
    HResult GetStopPosition(int64_t* position) override {
        if (!position) return ErrPointer;
        std::lock_guard lock(mu);
        *position = videoEnd ? std::max(duration, videoEndTime) : duration;
        return Ok;
    }
    HResult SetRate(double r) override { return PutRate(r); }

    // ---- MediaPosition ----
    // A rate of 0 holds picture and sound; the sound follows any other (its pitch with it).
    HResult PutRate(double r) override {
        if (!(r >= 0) || !std::isfinite(r)) return ErrInvalidArg;
        rate = r;
        ClockChanged();
        if (stream) {
            if (r > 0) {
                // The mixer plays no slower than its lowest rate.
                const double least = double(audio::FrequencyMin) / stream->Source().Rate();
                stream->SetRate(std::max(r, least));
                if (state == FilterState::Running) stream->Play();
            } else {
                stream->Pause();
            }
        }
        return Ok;
    }

    // ---- VideoWindow ----
    HResult PutVisible(bool v) override {
        visible = v;
        UpdateOverlay();
        return Ok;
    }
    HResult PutOwner(void* window) override {
        owner = window;
        UpdateOverlay();
        return Ok;
    }
    HResult SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) override {
        if (width < 0 || height < 0) return ErrInvalidArg;
        windowRect = {left, top, left + width, top + height};
        UploadWindowPicture();
        UpdateOverlay();
        return Ok;
    }

    // Feeds the mixer and posts the end once picture and sound have both reached theirs.
    void Advance() override {
        if (!decoder || state != FilterState::Running) return;
        if (stream && !stream->DeviceAlive()) DropSound();
        if (stream) stream->Service();
        bool pictureDone;
        {
            std::lock_guard lock(mu);
            pictureDone = videoEnd && pictures.empty() && ClockLocked() >= videoEndTime;
        }
        const bool soundDone = !stream || stream->Ended();
        if (pictureDone && soundDone && !completePosted) {
            completePosted = true;
            events.push_back(EventComplete);
        }
    }

    // Main thread: from the queue the decoding thread fills, waiting for it only as long as the
    // sound may be late; what is missing then is silence.
    uint32_t ReadSound(int16_t* out, uint32_t frames) {
        std::unique_lock lock(mu);
        const size_t want = size_t(frames) * soundChannels;
        const auto deadline = std::chrono::steady_clock::now() + (soundAtStart ? FirstSoundWait : SoundWait);
        while (SoundQueued() < want && !soundEnd && !quit) {
            soundWanted = true;
            workCv.notify_all();
            if (dataCv.wait_until(lock, deadline) == std::cv_status::timeout) break;
        }
        soundWanted = false;
        const size_t n = std::min(want, SoundQueued());
        if (n) std::memcpy(out, sound.data() + soundTaken, n * sizeof(int16_t));
        soundTaken += n;
        if (soundTaken >= sound.size() / 2) {
            sound.erase(sound.begin(), sound.begin() + std::ptrdiff_t(soundTaken));
            soundTaken = 0;
        }
        workCv.notify_all();  // room for more
        if (n < want && !soundEnd) {
            std::memset(out + n, 0, (want - n) * sizeof(int16_t));
            ++stats.soundGaps;
            return frames;
        }
        soundAtStart = false;
        return uint32_t(n / soundChannels);
    }

    bool WaitIdle(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mu);
        if (!worker.joinable()) return true;
        poke = true;
        workCv.notify_all();
        return idleCv.wait_until(lock, deadline, [this] { return (idle && !poke) || quit; });
    }

    bool Rendered() const { return decoder != nullptr; }
    void VideoSize(int32_t* w, int32_t* h) const {
        *w = decoder->Width();
        *h = decoder->Height();
    }

    ClipStats Stats() {
        ClipStats s;
        {
            std::lock_guard lock(mu);
            s = stats;
        }
        clockid_t cpu;
        timespec ts{};
        if (worker.joinable() && pthread_getcpuclockid(worker.native_handle(), &cpu) == 0 &&
            clock_gettime(cpu, &ts) == 0)
            s.decodeSeconds = double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
        return s;
    }

  private:
    void* OtherInterface(InterfaceId id) override {
        return id == InterfaceId::VideoWindow && windowMode ? static_cast<VideoWindow*>(this) : nullptr;
    }

    // ---- Main thread ----

    // The sound mixes with the sounds on their device (the primary output); while there is none,
    // on the music player's. Without either the clip plays silently.
    void ConnectSound() {
        std::shared_ptr<audio::Device> own;
        audio::Device* dev = audio::PrimaryOutput();
        if (!dev) {
            own = SharedOutputDevice();
            dev = own.get();
        }
        std::unique_ptr<audio::Stream> s;
        if (!dev ||
            audio::Failed(audio::Stream::Create(
                *dev, std::make_unique<ClipSound>(*this, decoder->AudioChannels(), decoder->AudioRate()),
                RingMilliseconds, &s))) {
            DropSound();
            return;
        }
        s->SetVolume(volume);
        outputDevice = std::move(own);
        stream = std::move(s);
    }

    // The sound is not heard (its device went, or none was there): the clip goes on silently,
    // ending with its picture, and the decoding thread keeps no sound for it.
    void DropSound() {
        stream.reset();
        outputDevice.reset();
        std::lock_guard lock(mu);
        hasSound = false;
        sound.clear();
        soundTaken = 0;
    }

    bool ConnectPictures(ClipDecoder& d) {
        if (setup.renderer && !WindowModeAsked()) {
            MediaType type;
            type.majorType = MediaTypeVideo;
            type.subtype = MediaSubtypeRgb24;
            type.formatType = FormatVideoInfo;
            VideoInfoHeader info;
            info.averageTimePerFrame = d.FrameDuration();
            info.header.width = d.Width();
            info.header.height = d.Height();  // positive: bottom-up rows
            info.header.bitCount = 24;
            info.header.sizeImage = uint32_t(d.PictureBytes());
            type.format.resize(sizeof info);
            std::memcpy(type.format.data(), &info, sizeof info);
            if (setup.renderer->Connect(type) == Ok) {
                link = setup.renderer->Link();
                return true;
            }
        }
        return setup.device && MakeWindow(d);
    }

    // The video window's picture: the clip's frame as large as the device makes a texture.
    bool MakeWindow(ClipDecoder& d) {
        gfx::Caps caps{};
        if (gfx::Failed(setup.device->GetDeviceCaps(&caps))) return false;
        const int w = std::min<int>(d.Width(), int(std::max<uint32_t>(caps.maxTextureWidth, 1)));
        const int h = std::min<int>(d.Height(), int(std::max<uint32_t>(caps.maxTextureHeight, 1)));
        gfx::Texture* t = nullptr;
        if (gfx::Failed(setup.device->CreateTexture(uint32_t(w), uint32_t(h), 1, 0, gfx::FmtA8R8G8B8,
                                                    gfx::PoolManaged, &t, nullptr)) ||
            !t)
            return false;
        *windowTexture.Out() = t;
        gfx::LockedRect l{};
        if (gfx::Failed(t->LockRect(0, &l, nullptr, 0)) || !l.bits) return false;
        for (int y = 0; y < h; ++y) {
            auto* row =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(l.bits) + size_t(y) * size_t(l.pitch));
            std::fill(row, row + w, 0xFF000000u);  // black until the first picture
        }
        t->UnlockRect(0);
        d.SetPictureSize(w, h);
        windowWidth = w;
        windowHeight = h;
        gfxDevice.Hold(setup.device);
        windowMode = true;
        visible = true;
        return true;
    }

    void UpdateOverlay() {
        if (!windowMode) return;
        const bool shown =
            visible && owner && windowRect.right > windowRect.left && windowRect.bottom > windowRect.top;
        gfx::SetWindowOverlay(gfxDevice.Get(), this, shown ? windowTexture.Get() : nullptr, 1.0f, 1.0f,
                              windowRect);
    }

    // The newest picture delivered to the window, into its texture (top row first).
    void UploadWindowPicture() {
        if (!windowMode) return;
        {
            std::lock_guard lock(windowMutex);
            if (!windowFresh) return;
            windowFresh = false;
            std::swap(windowShown, windowDelivered);
        }
        gfx::SurfaceDesc desc{};
        gfx::LockedRect l{};
        gfx::Texture* t = windowTexture.Get();
        if (gfx::Failed(t->GetLevelDesc(0, &desc)) || gfx::Failed(t->LockRect(0, &l, nullptr, 0))) return;
        const int pitch = (windowWidth * 3 + 3) & ~3;
        const int w = std::min(windowWidth, int(desc.width)), h = std::min(windowHeight, int(desc.height));
        if (l.bits && windowShown.size() >= size_t(pitch) * size_t(windowHeight)) {
            for (int y = 0; y < h; ++y) {
                const uint8_t* src = windowShown.data() + size_t(windowHeight - 1 - y) * size_t(pitch);
                uint8_t* dst = static_cast<uint8_t*>(l.bits) + size_t(y) * size_t(l.pitch);
                for (int x = 0; x < w; ++x, src += 3, dst += 4) {
                    dst[0] = src[0];
                    dst[1] = src[1];
                    dst[2] = src[2];
                    dst[3] = 255;
                }
            }
        }
        t->UnlockRect(0);
    }

    // The clock's state follows the graph's state and rate.
    void ClockChanged() {
        {
            std::lock_guard lock(mu);
            clockBase = ClockLocked();
            clockStart = os::Milliseconds();
            clockRate = rate;
            clockRunning = state == FilterState::Running && rate > 0;
        }
        workCv.notify_all();
    }

    // Only the start can be sought, as for the music graphs.
    HResult SeekToStart() override {
        if (!decoder) return Ok;
        completePosted = false;
        {
            std::lock_guard lock(mu);
            ++generation;
            seekPending = true;
            pictures.clear();
            sound.clear();
            soundTaken = 0;
            soundEnd = false;
            soundAtStart = true;
            videoEnd = false;
            videoEndTime = 0;
            heldDecodes = 0;
            clockBase = 0;
            clockStart = os::Milliseconds();
        }
        workCv.notify_all();
        if (stream && audio::Failed(stream->Rewind())) return ErrFail;
        return Ok;
    }

    // ---- Shared (mu held) ----

    int64_t ClockLocked() const {
        if (!clockRunning) return clockBase;
        const uint32_t elapsed = os::Milliseconds() - clockStart;  // the clock wraps
        return clockBase + int64_t(double(elapsed) * double(Units / 1000) * clockRate);
    }
    size_t SoundQueued() const { return sound.size() - soundTaken; }

    // ---- Decoding thread ----

    void Work() {
        std::unique_lock lock(mu);
        while (!quit) {
            poke = false;
            if (seekPending) {
                Seek(lock);
                continue;
            }
            const int64_t now = ClockLocked();
            if (DeliverDue(lock, now) || DecodeStep(lock, now)) continue;
            idle = true;
            idleCv.notify_all();
            if (clockRunning && !pictures.empty()) {
                // Until the next picture is due (on the clock as it runs at its rate).
                const double ms = double(pictures.front().time - now) / double(Units / 1000) / clockRate;
                workCv.wait_for(lock, std::chrono::microseconds(int64_t(std::clamp(ms, 0.5, 100.0) * 1000)));
            } else {
                workCv.wait(lock);
            }
            idle = false;
        }
    }

    void Seek(std::unique_lock<std::mutex>& lock) {
        seekPending = false;
        const uint64_t gen = generation;
        lock.unlock();
        const bool ok = decoder->Rewind();
        packets.clear();
        packetBytes = 0;
        demuxEnd = !ok;
        videoDrained = false;
        soundFinished = false;
        lock.lock();
        if (gen != generation) return;
        if (!ok) {
            videoEnd = soundEnd = true;
            dataCv.notify_all();
        }
    }

    // Hands the newest picture the clock has reached to the renderer or the window; true when
    // it did (or dropped pictures).
    bool DeliverDue(std::unique_lock<std::mutex>& lock, int64_t now) {
        holding = false;
        size_t due = 0;
        while (due < pictures.size() && pictures[due].time <= now) ++due;
        if (due == 0) return false;
        if (due == pictures.size() && !videoEnd && heldDecodes < MaxHeldDecodes &&
            pictures.back().time + frameDuration <= now) {
            holding = true;  // the next picture may be due as well: decode it first
            return false;
        }
        heldDecodes = 0;
        stats.picturesDropped += due - 1;
        for (size_t i = 0; i + 1 < due; ++i) Recycle(std::move(pictures[i].pixels));
        Picture p = std::move(pictures[due - 1]);
        pictures.erase(pictures.begin(), pictures.begin() + std::ptrdiff_t(due));
        const uint64_t gen = generation;
        lock.unlock();
        bool ready = !p.pixels.empty() || Convert(p);
        if (ready) {
            if (link) {
                PictureSample sample(p.pixels);
                ready = link->Deliver(&sample) == Ok;
            } else {
                std::lock_guard guard(windowMutex);
                std::swap(windowDelivered, p.pixels);
                windowFresh = true;
            }
        }
        lock.lock();
        if (ready && gen == generation) ++stats.picturesShown;
        Recycle(std::move(p.pixels));
        return true;
    }

    // One piece of decoding work, the lock let go while it runs; false when there is none.
    bool DecodeStep(std::unique_lock<std::mutex>& lock, int64_t now) {
        size_t ahead = 0;
        for (const Picture& p : pictures) ahead += p.time > now ? 1 : 0;
        const bool wantSound = hasSound && !soundEnd && (SoundQueued() < soundTarget || soundWanted);
        const bool wantPicture = !videoEnd && (ahead < PicturesAhead || holding);
        if (!wantSound && !wantPicture) return false;
        const uint64_t gen = generation;
        // A read of the sound is waiting: packets are read for it before pictures are decoded.
        const bool soundFirst = soundWanted && wantSound && !demuxEnd;
        if (wantPicture && !packets.empty() && !soundFirst) {
            PacketPtr packet = std::move(packets.front());
            packets.pop_front();
            packetBytes -= size_t(std::max(packet->size, 0));
            lock.unlock();
            std::vector<DecodedPicture> decoded;
            decoder->DecodeVideo(packet.get(), decoded);
            std::vector<Picture> made = Prepare(decoded, now);
            lock.lock();
            Queue(made, gen);
            return true;
        }
        const bool needPackets = wantSound || (wantPicture && packets.empty());
        if (!demuxEnd && needPackets && (packetBytes < MaxPacketBytes || packets.empty())) {
            lock.unlock();
            PacketPtr packet;
            std::vector<int16_t> pcm;
            const ClipDecoder::Packet kind = decoder->ReadPacket(packet, pcm);
            lock.lock();
            if (gen != generation) return true;
            if (kind == ClipDecoder::Packet::Video) {
                packetBytes += size_t(std::max(packet->size, 0));
                packets.push_back(std::move(packet));
            } else if (kind == ClipDecoder::Packet::End) {
                demuxEnd = true;
            }
            AddSound(pcm);
            return true;
        }
        if (demuxEnd && wantPicture && packets.empty() && !videoDrained) {
            lock.unlock();
            std::vector<DecodedPicture> decoded;
            decoder->DecodeVideo(nullptr, decoded);
            std::vector<Picture> made = Prepare(decoded, now);
            lock.lock();
            videoDrained = true;
            if (gen != generation) return true;
            Queue(made, gen);
            videoEnd = true;
            videoEndTime = (anyPicture ? lastPictureTime : 0) + frameDuration;
            return true;
        }
        if (demuxEnd && wantSound && !soundFinished) {
            lock.unlock();
            std::vector<int16_t> pcm;
            decoder->FinishAudio(pcm);
            lock.lock();
            soundFinished = true;
            if (gen != generation) return true;
            AddSound(pcm);
            soundEnd = true;
            dataCv.notify_all();
            return true;
        }
        return false;
    }

    // Pictures ahead of the clock are converted at once; those already due wait, as a later one
    // may take their place.
    std::vector<Picture> Prepare(std::vector<DecodedPicture>& decoded, int64_t now) {
        std::vector<Picture> made;
        for (DecodedPicture& d : decoded) {
            Picture p;
            p.time = d.time;
            p.frame = std::move(d.frame);
            if (p.time > now) Convert(p);
            made.push_back(std::move(p));
        }
        return made;
    }

    void Queue(std::vector<Picture>& made, uint64_t gen) {
        if (gen != generation) return;
        if (holding) ++heldDecodes;
        for (Picture& p : made) {
            lastPictureTime = p.time;
            anyPicture = true;
            pictures.push_back(std::move(p));
        }
    }

    void AddSound(const std::vector<int16_t>& pcm) {
        if (pcm.empty() || !hasSound) return;
        sound.insert(sound.end(), pcm.begin(), pcm.end());
        dataCv.notify_all();
    }

    // Decoding thread, without the lock.
    bool Convert(Picture& p) {
        if (!p.frame) return false;
        {
            std::lock_guard lock(mu);
            if (!spare.empty()) {
                p.pixels = std::move(spare.back());
                spare.pop_back();
            }
        }
        p.pixels.resize(decoder->PictureBytes());
        const bool ok = decoder->ConvertPicture(*p.frame, p.pixels.data());
        p.frame.reset();
        if (!ok) p.pixels.clear();
        return ok;
    }

    void Recycle(std::vector<uint8_t>&& pixels) {
        if (!pixels.empty() && spare.size() < PicturesAhead + 2) spare.push_back(std::move(pixels));
    }

    ClipGraphSetup setup;
    std::unique_ptr<ClipDecoder> decoder;  // the decoding thread's once it runs
    std::shared_ptr<RendererLink> link;    // texture modes
    int64_t frameDuration = 0, duration = 0;

    // Main thread.
    std::shared_ptr<audio::Device> outputDevice;  // the music player's, when the sound is on it
    // The video window (window mode).
    bool windowMode = false;
    bool visible = false;
    void* owner = nullptr;
    gfx::Rect windowRect{};
    int windowWidth = 0, windowHeight = 0;  // of its pictures
    gfx::Ref<gfx::Device> gfxDevice;
    gfx::Ref<gfx::Texture> windowTexture;
    std::vector<uint8_t> windowShown;

    // The window's newest picture, handed over by the decoding thread.
    std::mutex windowMutex;
    std::vector<uint8_t> windowDelivered;
    bool windowFresh = false;

    // Shared with the decoding thread, under mu.
    std::mutex mu;
    std::condition_variable workCv, dataCv, idleCv;
    std::thread worker;
    bool quit = false, seekPending = false, poke = false, idle = false;
    uint64_t generation = 0;
    bool clockRunning = false;
    int64_t clockBase = 0;
    uint32_t clockStart = 0;
    double clockRate = 1.0;
    std::deque<Picture> pictures;
    std::vector<std::vector<uint8_t>> spare;
    bool videoEnd = false;  // every picture of the clip is in `pictures` or was delivered
    int64_t videoEndTime = 0;
    int64_t lastPictureTime = 0;
    bool anyPicture = false;
    bool holding = false;
    int heldDecodes = 0;
    std::vector<int16_t> sound;  // from soundTaken on, not read yet
    size_t soundTaken = 0;
    size_t soundTarget = 0;
    uint16_t soundChannels = 1;
    bool hasSound = false;  // the clip's sound is decoded and heard
    bool soundEnd = false, soundWanted = false, soundAtStart = false;
    ClipStats stats;

    // Decoding thread only.
    std::deque<PacketPtr> packets;
    size_t packetBytes = 0;
    bool demuxEnd = false, videoDrained = false, soundFinished = false;
};

uint32_t ClipSound::Read(int16_t* out, uint32_t frames) { return graph.ReadSound(out, frames); }

ClipGraph* FindClip(Unknown* graph) {
    for (ClipGraph* g : LiveClips())
        if (static_cast<Unknown*>(static_cast<GraphBuilder*>(g)) == graph) return g;
    return nullptr;
}

}  // namespace

HResult CreateClipGraph(const ClipGraphSetup& setup, GraphBuilder** out) {
    if (!out) return ErrPointer;
    *out = new ClipGraph(setup);
    return Ok;
}

bool WaitForClipDecoders(uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool all = true;
    for (ClipGraph* g : LiveClips()) all = g->WaitIdle(deadline) && all;
    return all;
}

HResult GetClipStats(Unknown* graph, ClipStats* out) {
    if (!graph || !out) return ErrPointer;
    ClipGraph* g = FindClip(graph);
    if (!g) return ErrInvalidArg;
    *out = g->Stats();
    return Ok;
}

HResult GetClipVideoSize(Unknown* graph, int32_t* width, int32_t* height) {
    if (!graph || !width || !height) return ErrPointer;
    ClipGraph* g = FindClip(graph);
    if (!g || !g->Rendered()) return ErrUnexpected;
    g->VideoSize(width, height);
    return Ok;
}

}  // namespace korvo::media
