// SDL2 output and capture. The output callback pulls the mix in the mixing format and SDL's
// audio stream converts it to the device's own rate and channels; nothing else happens here.
#include <SDL.h>

#include <cstring>
#include <mutex>

#include "platform/audio/mixer_internal.h"

namespace korvo::audio {
namespace {

SDL_AudioFormat SdlFormat(const WaveFormat& f) { return f.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB; }

class SdlBackend : public Backend {
  public:
    explicit SdlBackend(MixerCore* core) : core(core) {}
    ~SdlBackend() override {
        if (device) SDL_CloseAudioDevice(device);  // waits for a running callback
        if (stream) SDL_FreeAudioStream(stream);
        if (initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    const char* Name() const override { return "sdl"; }

    bool Open() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        initialised = true;
        int rate = 48000;
        SDL_AudioSpec info{};
        char* name = nullptr;
        if (SDL_GetDefaultAudioInfo(&name, &info, 0) == 0 && info.freq > 0) rate = info.freq;
        SDL_free(name);
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SdlBackend::Callback;
        want.userdata = this;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                     SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (!device) return false;
        if (!RebuildStream()) return false;
        SDL_PauseAudioDevice(device, 0);
        return true;
    }

    void ChangeFormat(const std::function<void()>& apply) override {
        SDL_LockAudioDevice(device);
        apply();
        RebuildStream();
        SDL_UnlockAudioDevice(device);
    }

  private:
    // Main thread, with the callback held still (or not yet running).
    bool RebuildStream() {
        if (stream) SDL_FreeAudioStream(stream);
        mix = core->format;
        stream = SDL_NewAudioStream(SdlFormat(mix), static_cast<Uint8>(mix.channels), int(mix.samplesPerSec),
                                    have.format, have.channels, have.freq);
        return stream != nullptr;
    }

    static void SDLCALL Callback(void* user, Uint8* out, int len) {
        auto* self = static_cast<SdlBackend*>(user);
        if (!self->stream) {
            std::memset(out, self->have.silence, size_t(len));
            return;
        }
        constexpr uint32_t Chunk = 512;
        self->scratch.resize(size_t(Chunk) * self->mix.blockAlign);
        while (SDL_AudioStreamAvailable(self->stream) < len) {
            self->core->Render(self->scratch.data(), Chunk);
            if (SDL_AudioStreamPut(self->stream, self->scratch.data(), int(self->scratch.size())) != 0) break;
        }
        int got = SDL_AudioStreamGet(self->stream, out, len);
        if (got < len)
            std::memset(out + std::max(got, 0), self->have.silence, size_t(len - std::max(got, 0)));
    }

    MixerCore* core;
    bool initialised = false;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec have{};
    SDL_AudioStream* stream = nullptr;
    WaveFormat mix;
    std::vector<uint8_t> scratch;
};

class SdlCapture : public CaptureStream {
  public:
    SdlCapture(size_t maxBytes) : maxBytes(maxBytes) {}
    ~SdlCapture() override {
        if (device) SDL_CloseAudioDevice(device);
        if (initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Open(const WaveFormat& f) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        initialised = true;
        SDL_AudioSpec want{}, have{};
        want.freq = int(f.samplesPerSec);
        want.format = SdlFormat(f);
        want.channels = static_cast<Uint8>(f.channels);
        want.samples = 1024;
        want.callback = &SdlCapture::Callback;
        want.userdata = this;
        // No allowed changes: SDL converts the input to exactly this format.
        device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
        return device != 0;
    }
    bool Start() override {
        SDL_PauseAudioDevice(device, 0);
        return true;
    }
    void Stop() override { SDL_PauseAudioDevice(device, 1); }
    void Drain(std::vector<uint8_t>& out) override {
        std::lock_guard lock(mutex);
        out.insert(out.end(), data.begin(), data.end());
        data.clear();
    }

  private:
    static void SDLCALL Callback(void* user, Uint8* in, int len) {
        auto* self = static_cast<SdlCapture*>(user);
        std::lock_guard lock(self->mutex);
        size_t take = std::min(size_t(len), self->maxBytes - self->total);
        self->data.insert(self->data.end(), in, in + take);
        self->total += take;
    }
    size_t maxBytes;
    size_t total = 0;
    bool initialised = false;
    SDL_AudioDeviceID device = 0;
    std::mutex mutex;
    std::vector<uint8_t> data;
};

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend(MixerCore* core) {
    auto b = std::make_unique<SdlBackend>(core);
    if (!b->Open()) return nullptr;
    return b;
}

std::unique_ptr<CaptureStream> OpenSdlCapture(const WaveFormat& format, size_t maxBytes) {
    auto c = std::make_unique<SdlCapture>(maxBytes);
    if (!c->Open(format)) return nullptr;
    return c;
}

}  // namespace korvo::audio
