// SDL2 output and capture. The output callback pulls the mix in the mixing format and SDL's
// audio stream converts it to the device's own rate and channels; nothing else happens here. The
// ALSA library, which SDL's ALSA driver loads, is kept from printing while devices open.
#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/audio/mixer_internal.h"

namespace korvo::audio {
namespace {

// ---- The ALSA library's messages ---------------------------------------------------------------
// ALSA prints every step of a failed open on standard error ("ALSA lib pcm.c:2666:(snd_pcm_open_
// noupdate) Unknown PCM default", eight lines without a sound card) before SDL hands the failure
// back. The engine says itself that sound is silent and why (with the last of those lines), so they
// are held back while devices open; ALSA's later messages (an underrun, a device gone) are printed
// as ALSA prints them.

// The handler ALSA's snd_lib_error_set_handler takes.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt,
                                  ...);
using AlsaStrerror = const char* (*)(int err);

std::atomic<int> quietAlsa{0};
AlsaStrerror alsaStrerror = nullptr;
std::mutex heldMutex;
std::string heldAlsa;  // the last message held back

void AlsaMessage(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (quietAlsa.load() > 0) {
        std::lock_guard lock(heldMutex);
        heldAlsa = text;
        return;
    }
    if (err && alsaStrerror)
        std::fprintf(stderr, "ALSA lib %s:%d:(%s) %s: %s\n", file, line, function, text, alsaStrerror(err));
    else
        std::fprintf(stderr, "ALSA lib %s:%d:(%s) %s\n", file, line, function, text);
}

// Sets the handler in the ALSA library SDL uses (the one of the process: loaded here when SDL has
// not loaded it yet, and kept loaded so that the handler lasts). Nothing without ALSA.
void InstallAlsaHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (!alsa) return;
        alsaStrerror = reinterpret_cast<AlsaStrerror>(dlsym(alsa, "snd_strerror"));
        using SetHandler = int (*)(AlsaErrorHandler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(&AlsaMessage);
    });
}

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

    // Under the caller's QuietAudioLibrary.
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
        QuietAudioLibrary quiet;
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

QuietAudioLibrary::QuietAudioLibrary() {
    InstallAlsaHandler();
    std::lock_guard lock(heldMutex);
    heldAlsa.clear();
    ++quietAlsa;
}

QuietAudioLibrary::~QuietAudioLibrary() { --quietAlsa; }

std::string QuietAudioLibrary::Held() const {
    std::lock_guard lock(heldMutex);
    return heldAlsa;
}

std::unique_ptr<Backend> MakeSdlBackend(MixerCore* core, std::string* why) {
    QuietAudioLibrary quiet;
    auto b = std::make_unique<SdlBackend>(core);
    if (!b->Open()) {
        if (why) {
            *why = SDL_GetError();
            if (std::string held = quiet.Held(); !held.empty()) *why += "; the ALSA library says: " + held;
        }
        return nullptr;
    }
    return b;
}

std::unique_ptr<CaptureStream> OpenSdlCapture(const WaveFormat& format, size_t maxBytes) {
    auto c = std::make_unique<SdlCapture>(maxBytes);
    if (!c->Open(format)) return nullptr;
    return c;
}

}  // namespace korvo::audio
