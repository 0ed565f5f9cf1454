// The engine's mixer beside OpenAL Soft (the peer, used here only): the 64 voices of
// audio_voices.h rendered into memory at 48 kHz stereo 16-bit by both, OpenAL Soft through its
// loopback device (ALC_SOFT_loopback) with its 24-tap band-limited resampler and no HRTF. Both
// render in 1024-frame periods on this thread; rounds alternate between the two and the thread's
// CPU time per second of audio is reported as medians.
//
// Then the quality of both resamplers: single sines resampled to 48 kHz, each scored by THD+N (all
// that is not the expected sine, against it) and, for tones the playback rate lifts above 24 kHz,
// by what leaks through (against the level of the same tone played in band).
//
//   bench_audio_vs_openal [--rounds=N] [--only=korvo|openal] [--no-quality]
// Under callgrind: --collect-atstart=no --toggle-collect='*RenderRound*' counts only the mixing.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio_voices.h"
#include "frame_times.h"
#include "platform/audio/audio.h"
#include "platform/os/os.h"

namespace {

using namespace korvo;
using bench::MixRate;
using bench::ThreadCpuMs;
using bench::VoiceSpec;

constexpr uint32_t Period = 1024;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// ---- OpenAL Soft ---------------------------------------------------------------------------

class OpenAl {
  public:
    ~OpenAl() {
        if (!sources.empty()) alDeleteSources(ALsizei(sources.size()), sources.data());
        if (!buffers.empty()) alDeleteBuffers(ALsizei(buffers.size()), buffers.data());
        if (context) {
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
        }
        if (device) alcCloseDevice(device);
    }

    // A loopback device rendering `type` samples (ALC_SHORT_SOFT or ALC_FLOAT_SOFT) in stereo.
    bool Open(ALCenum type) {
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
        device = alcLoopbackOpenDeviceSOFT(nullptr);
        if (!device) return false;
        const ALCint attrs[] = {ALC_FREQUENCY,
                                ALCint(MixRate),
                                ALC_FORMAT_CHANNELS_SOFT,
                                ALC_STEREO_SOFT,
                                ALC_FORMAT_TYPE_SOFT,
                                type,
                                ALC_HRTF_SOFT,
                                ALC_FALSE,
                                0};
        if (!alcIsRenderFormatSupportedSOFT(device, ALCsizei(MixRate), ALC_STEREO_SOFT, type)) return false;
        context = alcCreateContext(device, attrs);
        if (!context || !alcMakeContextCurrent(context)) return false;
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        // The 24-tap band-limited sinc: "23rd order Sinc" in this version's list.
        const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
        for (ALint i = 0; i < count; ++i) {
            std::string name = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i);
            if (name.find("23") != std::string::npos || name.find("24") != std::string::npos) {
                resampler = i;
                resamplerName = name;
            }
        }
        return resampler >= 0;
    }

    // The voice as the engine plays it: gain from hundredths of a decibel, pan as a direction on
    // a unit circle about the listener, 3-D positions with inverse-distance rolloff (OpenAL is
    // right-handed: ahead is -z), pitch as the ratio of rates.
    bool Add(const VoiceSpec& v, bool looping, const std::vector<uint8_t>& bytes) {
        ALuint b = 0, s = 0;
        alGenBuffers(1, &b);
        alBufferData(b, v.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, bytes.data(),
                     ALsizei(bytes.size()), ALsizei(v.rate));
        alGenSources(1, &s);
        buffers.push_back(b);
        sources.push_back(s);
        alSourcei(s, AL_BUFFER, ALint(b));
        alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, resampler);
        alSourcef(s, AL_GAIN, std::pow(10.0f, float(v.volume) / 2000.0f));
        alSourcef(s, AL_PITCH, float(v.playRate) / float(v.rate));
        alSourcei(s, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
        if (v.is3D) {
            alSourcei(s, AL_SOURCE_RELATIVE, AL_FALSE);
            alSource3f(s, AL_POSITION, v.x, v.y, -v.z);
            alSourcef(s, AL_REFERENCE_DISTANCE, 1.0f);
            alSourcef(s, AL_MAX_DISTANCE, 1e9f);
            alSourcef(s, AL_ROLLOFF_FACTOR, 1.0f);
        } else {
            const float angle = float(v.pan) / 10000.0f * float(M_PI / 2);
            alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(s, AL_POSITION, std::sin(angle), 0, -std::cos(angle));
            alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
        }
        alSourcePlay(s);
        return alGetError() == AL_NO_ERROR;
    }

    void Render(void* out, uint32_t frames) { alcRenderSamplesSOFT(device, out, ALCsizei(frames)); }

    std::string resamplerName;

  private:
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALint resampler = -1;
    std::vector<ALuint> buffers, sources;
};

// ---- One second of audio from each (the functions callgrind counts) ------------------------

__attribute__((noinline)) void KorvoRenderRound(audio::Device& device, std::vector<int16_t>& out) {
    for (uint32_t done = 0; done < MixRate; done += Period)
        device.Render(out.data(), std::min(Period, MixRate - done));
}

__attribute__((noinline)) void OpenAlRenderRound(OpenAl& al, std::vector<int16_t>& out) {
    for (uint32_t done = 0; done < MixRate; done += Period)
        al.Render(out.data(), std::min(Period, MixRate - done));
}

// ---- Quality -------------------------------------------------------------------------------

struct ToneCase {
    const char* what;
    uint32_t rate, playRate;
    double hz;  // recorded; heard at hz * playRate / rate
};

// Least-squares fit of a sine of frequency hz (over sine and cosine): the fitted amplitude, and the
// residual's power against the fitted sine's.
struct Fit {
    double amplitude, residual, signal, projected;  // projected: the fitted sine's share of the power
};
Fit FitSine(const std::vector<float>& x, double hz) {
    const double step = 2 * M_PI * hz / MixRate;
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double s = std::sin(step * double(i)), c = std::cos(step * double(i));
        ss += s * s, cc += c * c, sc += s * c, xs += x[i] * s, xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    Fit f{std::hypot(a, b), 0, 0, a * xs + b * xc};
    for (size_t i = 0; i < x.size(); ++i) {
        const double fit = a * std::sin(step * double(i)) + b * std::cos(step * double(i));
        f.signal += fit * fit;
        f.residual += (x[i] - fit) * (x[i] - fit);
    }
    return f;
}

// THD+N in dB: everything but the fundamental against the fundamental. The fundamental is the
// sine that leaves the least residual near the expected frequency (within 0.2%), so that a pitch a little off
// (a resampler's step rounded to a few fractional bits) counts as pitch error, reported apart, not as
// distortion.
double ThdN(const std::vector<float>& x, double hz, double* amplitude, double* pitchError = nullptr) {
    double best = hz, lo = hz * 0.998, hi = hz * 1.002;
    for (int pass = 0; pass < 9; ++pass) {
        double bestPower = -1;
        for (int i = 0; i <= 20; ++i) {
            const double f = lo + (hi - lo) * i / 20;
            const double p = FitSine(x, f).projected;
            if (p > bestPower) bestPower = p, best = f;
        }
        const double span = (hi - lo) / 20;
        lo = best - span, hi = best + span;
    }
    const Fit f = FitSine(x, best);
    *amplitude = f.amplitude;
    if (pitchError) *pitchError = (best / hz - 1) * 1e6;
    return 10 * std::log10(std::max(f.residual, 1e-30) / std::max(f.signal, 1e-30));
}

double RmsDb(const std::vector<float>& x, double referenceAmplitude) {
    double s = 0;
    for (float v : x) s += double(v) * v;
    const double rms = std::sqrt(s / double(x.size()));
    return 20 * std::log10(std::max(rms, 1e-12) / (referenceAmplitude / std::sqrt(2.0)));
}

constexpr double TonePeak = 0.9;                 // of full scale
constexpr uint32_t Skip = 4800, Window = 19200;  // 0.1 s settling, then 0.4 s measured

VoiceSpec OneTone(const ToneCase& c) {
    VoiceSpec v{};
    v.channels = 1;
    v.rate = c.rate;
    v.playRate = c.playRate;
    v.frames = c.rate * 2;
    v.hz = c.hz;
    return v;
}

// The left channel of the engine's mix of the one tone, after the settling time.
std::vector<float> KorvoTone(const ToneCase& c) {
    os::SetMillisecondSource([] { return 0u; });  // only Render mixes
    auto device = audio::CreateDevice("null");
    device->SetPrimaryFormat(audio::WaveFormat::Pcm(2, MixRate, 16));
    VoiceSpec v = OneTone(c);
    auto bytes = bench::Sine16(v.hz, v.rate, v.frames, 1, TonePeak * 32767);
    std::shared_ptr<audio::Buffer> b;
    device->CreateBuffer({audio::CapsCtrlVolume | audio::CapsCtrlFrequency | audio::CapsCtrlPan,
                          uint32_t(bytes.size()), audio::WaveFormat::Pcm(1, v.rate, 16)},
                         &b);
    {
        audio::BufferLock lock;
        b->Lock(0, uint32_t(bytes.size()), &lock);
        std::memcpy(lock.Data(), bytes.data(), bytes.size());
    }
    if (v.playRate != v.rate) b->SetFrequency(v.playRate);
    b->Play(0, 0, 0);
    std::vector<int16_t> out(size_t(Skip + Window) * 2);
    device->Render(out.data(), Skip + Window);
    std::vector<float> left;
    for (uint32_t i = Skip; i < Skip + Window; ++i) left.push_back(float(out[2 * i]) / 32768.0f);
    return left;
}

// The same from OpenAL Soft, rendered in float (no dither) with the source centred.
std::vector<float> OpenAlTone(const ToneCase& c) {
    OpenAl al;
    if (!al.Open(ALC_FLOAT_SOFT)) return {};
    VoiceSpec v = OneTone(c);
    v.pan = 0;
    if (!al.Add(v, false, bench::Sine16(v.hz, v.rate, v.frames, 1, TonePeak * 32767))) return {};
    std::vector<float> out(size_t(Skip + Window) * 2);
    al.Render(out.data(), Skip + Window);
    std::vector<float> left;
    for (uint32_t i = Skip; i < Skip + Window; ++i) left.push_back(out[2 * i]);
    return left;
}

void Quality() {
    const ToneCase cases[] = {
        {"1 kHz at 48000 (same rate)", 48000, 48000, 1000},
        {"1 kHz 22050 -> 48000", 22050, 22050, 1000},
        {"9 kHz 22050 -> 48000", 22050, 22050, 9000},
        {"3 kHz 11025 -> 48000", 11025, 11025, 3000},
        {"15 kHz 44100 -> 48000", 44100, 44100, 15000},
        {"5 kHz 22050 x1.5 -> 48000", 22050, 33075, 5000},
        {"6 kHz 44100 x1.5 -> 48000", 44100, 66150, 6000},
        {"10 kHz 44100 x2 -> 48000", 44100, 88200, 10000},
        {"2 kHz 48000 x1.5 (rate same, pos frac)", 48000, 72000, 2000},
    };
    std::printf(
        "\nResampled sines (peak %.1f of full scale): THD+N in dB (lower is better), level against the\n"
        "same tone unresampled in dB (passband flatness), pitch error in parts per million:\n",
        TonePeak);
    std::printf("  %-40s %8s %8s %8s %8s %8s %8s\n", "case", "korvo", "openal", "level", "level", "pitch",
                "pitch");
    double refK = 0, refO = 0;  // the level of each at the same rate (OpenAL pans a centred source)
    for (const ToneCase& c : cases) {
        const double heard = c.hz * c.playRate / c.rate;
        double ak = 0, ao = 0, pk = 0, po = 0;
        auto k = KorvoTone(c);
        auto o = OpenAlTone(c);
        const double dk = ThdN(k, heard, &ak, &pk);
        const double dO = o.empty() ? 0 : ThdN(o, heard, &ao, &po);
        if (refK == 0) refK = ak, refO = ao;
        std::printf("  %-40s %8.1f %8.1f %8.2f %8.2f %8.0f %8.0f\n", c.what, dk, dO,
                    20 * std::log10(ak / refK), refO > 0 ? 20 * std::log10(ao / refO) : 0.0, pk, po);
    }
    // Tones that playback lifts above the mix's Nyquist rate must be filtered out, not folded.
    struct Alias {
        const char* what;
        ToneCase above, inBand;
    } aliases[] = {
        {"14 kHz 44100 x2 (28 kHz, folds to 20)", {"", 44100, 88200, 14000}, {"", 44100, 88200, 8000}},
        {"9 kHz 22050 x3 (27 kHz, folds to 21)", {"", 22050, 66150, 9000}, {"", 22050, 66150, 5000}},
        {"13 kHz 44100 x2 (26 kHz, folds to 22)", {"", 44100, 88200, 13000}, {"", 44100, 88200, 8000}},
    };
    std::printf(
        "\nTones lifted above 24 kHz: what leaks through, dB against the tone in band (lower is better):\n");
    std::printf("  %-40s %10s %10s\n", "case", "korvo", "openal");
    for (const Alias& a : aliases) {
        double ak = 0, ao = 0;
        ThdN(KorvoTone(a.inBand), a.inBand.hz * a.inBand.playRate / a.inBand.rate, &ak);
        auto o = OpenAlTone(a.inBand);
        if (!o.empty()) ThdN(o, a.inBand.hz * a.inBand.playRate / a.inBand.rate, &ao);
        auto ko = KorvoTone(a.above), oo = OpenAlTone(a.above);
        std::printf("  %-40s %10.1f %10.1f\n", a.what, RmsDb(ko, ak), oo.empty() ? 0 : RmsDb(oo, ao));
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    std::string only;
    bool quality = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(a.c_str() + 9));
        if (a.rfind("--only=", 0) == 0) only = a.substr(7);
        if (a == "--no-quality") quality = false;
    }
    const std::vector<VoiceSpec> specs = bench::Voices64();

    auto device = audio::CreateDevice("null");
    auto voices = bench::PlayVoices(*device, specs);
    OpenAl al;
    if (!al.Open(ALC_SHORT_SOFT)) {
        std::fprintf(stderr, "OpenAL Soft: no loopback device with a 24-tap resampler\n");
        return 1;
    }
    for (const VoiceSpec& v : specs)
        if (!al.Add(v, true, bench::Sine16(v.hz, v.rate, v.frames, v.channels))) {
            std::fprintf(stderr, "OpenAL Soft: a voice could not be made\n");
            return 1;
        }
    if (voices.empty()) {
        std::fprintf(stderr, "korvo: a voice could not be made\n");
        return 1;
    }
    std::printf("64 voices into 48 kHz stereo 16-bit, %u-frame periods; OpenAL Soft resampler \"%s\"\n",
                Period, al.resamplerName.c_str());

    std::vector<int16_t> out(size_t(Period) * 2);
    std::vector<double> korvoMs, openAlMs, ratios;
    // Warm up (tables, caches): one round each of what is measured.
    if (only != "openal") KorvoRenderRound(*device, out);
    if (only != "korvo") OpenAlRenderRound(al, out);
    for (int r = 0; r < rounds; ++r) {
        double k = 0, o = 0;
        if (only != "openal") {
            const double t0 = ThreadCpuMs();
            KorvoRenderRound(*device, out);
            k = ThreadCpuMs() - t0;
            korvoMs.push_back(k);
        }
        if (only != "korvo") {
            const double t0 = ThreadCpuMs();
            OpenAlRenderRound(al, out);
            o = ThreadCpuMs() - t0;
            openAlMs.push_back(o);
        }
        if (k > 0 && o > 0) ratios.push_back(k / o);
    }
    std::printf("CPU ms per second of audio, median of %d alternating rounds:\n", rounds);
    if (!korvoMs.empty())
        std::printf("  korvo mixer   %7.2f  (min %.2f, max %.2f)\n", Median(korvoMs),
                    *std::min_element(korvoMs.begin(), korvoMs.end()),
                    *std::max_element(korvoMs.begin(), korvoMs.end()));
    if (!openAlMs.empty())
        std::printf("  OpenAL Soft   %7.2f  (min %.2f, max %.2f)\n", Median(openAlMs),
                    *std::min_element(openAlMs.begin(), openAlMs.end()),
                    *std::max_element(openAlMs.begin(), openAlMs.end()));
    if (!ratios.empty())
        std::printf("  korvo / OpenAL: median of the round ratios %.2f (range %.2f-%.2f)\n", Median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()));
    if (quality) Quality();
    return 0;
}
