// The software mixer: buffers and their shared sample memory, the listener, 3-D gains and the
// windowed-sinc resampler. Everything the audio thread reads sits behind MixerCore::mutex.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "platform/audio/mixer_internal.h"

namespace korvo::audio {
namespace {

constexpr uint64_t OneFrame = uint64_t(1) << 32;
// The resampler's kernel: a Kaiser-windowed sinc of 24 taps at full cutoff (more when it lowers
// the cutoff to play faster). Resampled sines keep their residual (THD+N) below about -80 dB, a
// tone the playback rate lifts above the mix's Nyquist rate leaks through at about -85 dB or less,
// and the passband is flat to within 1.3 dB up to 80% of the source's Nyquist rate.
constexpr int HalfWidth = 12;         // zero crossings each side at full cutoff
constexpr int Phases = 128;           // tabulated fractional positions
constexpr double CutoffScale = 0.90;  // leaves room for the transition band below Nyquist
constexpr double KaiserBeta = 8.0;    // stopband attenuation of about 80 dB
constexpr int CutoffBuckets = 64;     // cutoffs are rounded down to 1/64
constexpr int VectorWidth = 4;        // floats in one vector of the inner loops
constexpr uint32_t Block = 1024;      // frames mixed at a time

float DbGain(int32_t hundredthsDb) { return std::pow(10.0f, float(hundredthsDb) / 2000.0f); }

double BesselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-12) break;
    }
    return sum;
}

bool ValidFloat(float f) { return std::isfinite(f); }
bool ValidVector(Vector3 v) { return ValidFloat(v.x) && ValidFloat(v.y) && ValidFloat(v.z); }

Vector3 Sub(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(Vector3 a) { return std::sqrt(Dot(a, a)); }

}  // namespace

// ---- Sample memory -------------------------------------------------------------------------

void SampleMemory::UpdateMirror(uint32_t offset, uint32_t size) {
    const uint32_t bytesPerSample = format.bitsPerSample / 8;
    const uint32_t channels = format.channels;
    // Samples past the last whole frame are not played.
    const uint32_t first = offset / bytesPerSample;
    const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(
        (uint64_t(offset) + size + bytesPerSample - 1) / bytesPerSample, uint64_t(frames) * channels));
    for (uint32_t i = first; i < last; ++i) {
        float v;
        if (bytesPerSample == 1) {
            v = (float(bytes[i]) - 128.0f) * (1.0f / 128.0f);
        } else {
            int16_t sample;
            std::memcpy(&sample, &bytes[size_t(i) * 2], 2);
            v = float(sample) * (1.0f / 32768.0f);
        }
        const uint32_t channel = channels == 2 ? i & 1 : 0, frame = channels == 2 ? i >> 1 : i;
        mirror[size_t(channel) * frames + frame] = v;
    }
}

WaveFormat WaveFormat::Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
    WaveFormat f;
    f.formatTag = WaveFormatPcm;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.blockAlign = static_cast<uint16_t>(bits / 8 * channels);
    f.avgBytesPerSec = f.blockAlign * rate;
    return f;
}

bool IsPlayablePcm(const WaveFormat& f) {
    return f.formatTag == WaveFormatPcm && (f.channels == 1 || f.channels == 2) &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.samplesPerSec >= FrequencyMin &&
           f.samplesPerSec <= FrequencyMax && f.blockAlign == f.channels * f.bitsPerSample / 8 &&
           f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

// ---- Resampler tables ----------------------------------------------------------------------

SincTable BuildSincTable(double cutoff) {
    SincTable t;
    int half = static_cast<int>(std::ceil(HalfWidth / cutoff));
    t.taps = 2 * half;
    t.stride = (t.taps + VectorWidth - 1) / VectorWidth * VectorWidth;
    t.phases = Phases;
    std::vector<float> kernel(size_t(Phases + 1) * t.taps);
    const double c = CutoffScale * cutoff;
    const double i0beta = BesselI0(KaiserBeta);
    for (int p = 0; p <= Phases; ++p) {
        double frac = double(p) / Phases;
        float* row = &kernel[size_t(p) * t.taps];
        double sum = 0;
        for (int k = 0; k < t.taps; ++k) {
            double x = (k - (half - 1)) - frac;
            double r = x / half;
            double w = std::fabs(r) >= 1 ? 0 : BesselI0(KaiserBeta * std::sqrt(1 - r * r)) / i0beta;
            double y = M_PI * c * x;
            double s = std::fabs(y) < 1e-12 ? 1.0 : std::sin(y) / y;
            row[k] = static_cast<float>(c * s * w);
            sum += row[k];
        }
        for (int k = 0; k < t.taps; ++k) row[k] = static_cast<float>(row[k] / sum);  // unity DC gain
    }
    t.coeffs.assign(size_t(Phases) * 2 * t.stride, 0.0f);
    for (int p = 0; p < Phases; ++p) {
        const float* r0 = &kernel[size_t(p) * t.taps];
        const float* r1 = r0 + t.taps;
        float* row = &t.coeffs[size_t(p) * 2 * t.stride];
        for (int k = 0; k < t.taps; ++k) {
            row[k] = r0[k];
            row[t.stride + k] = r1[k] - r0[k];
        }
    }
    return t;
}

MixerCore::MixerCore() { format = WaveFormat::Pcm(2, 22050, 16); }

const SincTable& MixerCore::TableFor(uint64_t step) {
    int bucket = CutoffBuckets;
    if (step > OneFrame) {
        double fc = double(OneFrame) / double(step);
        bucket = std::max(4, static_cast<int>(std::floor(fc * CutoffBuckets)));
    }
    auto it = tables.find(bucket);
    if (it == tables.end()) it = tables.emplace(bucket, BuildSincTable(double(bucket) / CutoffBuckets)).first;
    return it->second;
}

// ---- 3-D -----------------------------------------------------------------------------------

void Gains3D(const Buffer3DParams& b, const ListenerParams& l, float* left, float* right) {
    *left = *right = 1.0f;
    if (b.mode == Mode3DDisable) return;
    Vector3 rel = b.mode == Mode3DHeadRelative ? b.position : Sub(b.position, l.position);
    float d = Length(rel);
    float minD = std::max(b.minDistance, 1e-6f);
    float maxD = std::max(b.maxDistance, minD);
    float dc = std::clamp(d, minD, maxD);
    float att = l.rolloffFactor <= 0 ? 1.0f : std::pow(minD / dc, l.rolloffFactor);
    // Direction: the part of the source's direction along the listener's right axis
    // (left-handed: right = top x front).
    float x = 0;
    if (d > 1e-6f) {
        if (b.mode == Mode3DHeadRelative) {
            x = rel.x / d;
        } else {
            Vector3 right3 = Cross(l.top, l.front);
            float rl = Length(right3);
            if (rl > 1e-6f) x = Dot(rel, right3) / (rl * d);
        }
    }
    x = std::clamp(x, -1.0f, 1.0f);
    // Equal power across the stereo field, scaled so that a centred source keeps full level.
    double theta = (x + 1) * M_PI / 4;
    *left = att * static_cast<float>(std::min(1.0, M_SQRT2 * std::cos(theta)));
    *right = att * static_cast<float>(std::min(1.0, M_SQRT2 * std::sin(theta)));
}

// ---- Mixing --------------------------------------------------------------------------------
namespace {

// Four floats in one register (SSE on x86-64, NEON on ARM, plain scalars elsewhere); loads and
// stores go through memcpy, so that no pointer needs more than a float's alignment.
typedef float Vec4 __attribute__((vector_size(16)));
static_assert(sizeof(Vec4) == VectorWidth * sizeof(float));

inline Vec4 Load(const float* p) {
    Vec4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(float* p, Vec4 v) { std::memcpy(p, &v, sizeof v); }
inline float Sum(Vec4 v) { return (v[0] + v[2]) + (v[1] + v[3]); }

// acc[j] += src[j] * gain over n frames.
void AddScaled(float* __restrict acc, const float* __restrict src, float gain, uint32_t n) {
    uint32_t j = 0;
    for (; j + VectorWidth <= n; j += VectorWidth) Store(acc + j, Load(acc + j) + Load(src + j) * gain);
    for (; j < n; ++j) acc[j] += src[j] * gain;
}

// acc[j] += 0.5 * (l[j] + r[j]) * gain: a stereo voice into a mono mix.
void AddScaledMidpoint(float* __restrict acc, const float* __restrict l, const float* __restrict r,
                       float gain, uint32_t n) {
    uint32_t j = 0;
    for (; j + VectorWidth <= n; j += VectorWidth)
        Store(acc + j, Load(acc + j) + 0.5f * (Load(l + j) + Load(r + j)) * gain);
    for (; j < n; ++j) acc[j] += 0.5f * (l[j] + r[j]) * gain;
}

// Where a voice reads: its planar samples, their frame count, and its cursor and step (frames in
// 32.32 fixed point).
struct VoiceSource {
    const float* src;  // channel c starts at src + c * n
    uint32_t n;
    bool looping;
    uint64_t pos;
    uint64_t step;
};

// The interpolated kernel for the fractional position `frac`, into coef (t.stride taps).
inline void Kernel(const SincTable& t, uint32_t frac, float* coef) {
    const uint64_t fp = uint64_t(frac) * uint64_t(t.phases);
    const float f = float(uint32_t(fp)) * (1.0f / 4294967296.0f);
    const float* r0 = t.Row(int(fp >> 32));
    const float* d = r0 + t.stride;
    for (int k = 0; k < t.stride; k += VectorWidth) Store(coef + k, Load(r0 + k) + f * Load(d + k));
}

// Resamples `count` frames whose kernels lie wholly inside the samples (no wrap, no edge).
template <int C>
void ResampleInside(const SincTable& t, VoiceSource& v, float* out0, float* out1, uint32_t count) {
    const int stride = t.stride, before = t.taps / 2 - 1;
    const uint64_t phases = uint64_t(t.phases);
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t frac = uint32_t(v.pos);
        const uint64_t fp = uint64_t(frac) * phases;
        const float f = float(uint32_t(fp)) * (1.0f / 4294967296.0f);
        const float* r0 = t.Row(int(fp >> 32));
        const float* d = r0 + stride;
        const float* s0 = v.src + (size_t(v.pos >> 32) - before);
        Vec4 a0 = {0, 0, 0, 0}, a1 = {0, 0, 0, 0};
        for (int k = 0; k < stride; k += VectorWidth) {
            const Vec4 c = Load(r0 + k) + f * Load(d + k);
            a0 += c * Load(s0 + k);
            if constexpr (C == 2) a1 += c * Load(s0 + v.n + k);
        }
        out0[j] = Sum(a0);
        if constexpr (C == 2) out1[j] = Sum(a1);
        v.pos += v.step;
    }
}

// One frame whose kernel reaches past either end of the samples: a looping voice reads on
// around the loop, a one-shot reads silence there.
template <int C>
void ResampleEdge(const SincTable& t, VoiceSource& v, float* coef, float* out0, float* out1) {
    Kernel(t, uint32_t(v.pos), coef);
    const int64_t n = v.n;
    const int64_t start = int64_t(v.pos >> 32) - (t.taps / 2 - 1);
    float l = 0, r = 0;
    for (int k = 0; k < t.taps; ++k) {
        int64_t idx = start + k;
        if (v.looping) {
            idx %= n;
            if (idx < 0) idx += n;
        } else if (idx < 0 || idx >= n) {
            continue;
        }
        l += coef[k] * v.src[idx];
        if constexpr (C == 2) r += coef[k] * v.src[n + idx];
    }
    *out0 = l;
    if constexpr (C == 2) *out1 = r;
    v.pos += v.step;
}

// Produces up to `frames` frames of the voice into out0 (and out1 for stereo); returns how many
// before a one-shot ended. A looping cursor wraps only when a frame is to be read past the end,
// so it may rest on the end between calls.
template <int C>
uint32_t Resample(const SincTable& t, VoiceSource& v, float* coef, float* out0, float* out1,
                  uint32_t frames) {
    const uint64_t end = uint64_t(v.n) << 32;
    const int before = t.taps / 2 - 1;
    // The last frame index whose whole (padded) kernel lies inside the samples, plus one.
    const int64_t insideEnd = int64_t(v.n) - t.stride + before + 1;
    uint32_t j = 0;
    while (j < frames) {
        if (v.pos >= end) {
            if (!v.looping) break;
            v.pos %= end;
        }
        const uint32_t i = uint32_t(v.pos >> 32);
        if (v.step == OneFrame && uint32_t(v.pos) == 0) {
            // Same rate and on a sample: the samples as they are, up to the end of the buffer.
            const uint32_t count = std::min(frames - j, v.n - i);
            std::memcpy(out0 + j, v.src + i, count * sizeof(float));
            if constexpr (C == 2) std::memcpy(out1 + j, v.src + v.n + i, count * sizeof(float));
            v.pos += uint64_t(count) << 32;
            j += count;
        } else if (int64_t(i) >= before && int64_t(i) < insideEnd) {
            const uint64_t limit = uint64_t(insideEnd) << 32;
            const uint64_t inside = (limit - v.pos + v.step - 1) / v.step;
            const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(frames - j, inside));
            ResampleInside<C>(t, v, out0 + j, out1 + j, count);
            j += count;
        } else {
            ResampleEdge<C>(t, v, coef, out0 + j, out1 + j);
            ++j;
        }
    }
    return j;
}

// A mixed value as a sample of T: rounded to the nearest step (ties to even), clipped to full
// scale; not a number gives the lowest value. Adding and taking away 1.5 * 2^23 rounds any float
// of magnitude below 2^22 to an integer in the current (nearest) rounding mode.
template <typename T>
inline T QuantiseOne(float x) {
    constexpr bool Unsigned = std::is_unsigned_v<T>;
    constexpr float Scale = Unsigned ? 128.0f : 32768.0f, Round = 12582912.0f;
    x *= Scale;
    x = x >= -Scale ? x : -Scale;
    x = x <= Scale - 1 ? x : Scale - 1;
    return static_cast<T>(static_cast<int>((x + Round) - Round) + (Unsigned ? 128 : 0));
}

// The block's planar mix as interleaved samples of T (8-bit unsigned or 16-bit signed) at dst.
template <typename T>
void Quantise(const float* left, const float* right, int channels, uint32_t n, uint8_t* dst) {
    T s[2 * Block];
    if (channels == 2) {
        for (uint32_t j = 0; j < n; ++j) {
            s[2 * j] = QuantiseOne<T>(left[j]);
            s[2 * j + 1] = QuantiseOne<T>(right[j]);
        }
    } else {
        for (uint32_t j = 0; j < n; ++j) s[j] = QuantiseOne<T>(left[j]);
    }
    std::memcpy(dst, s, size_t(n) * channels * sizeof(T));
}

}  // namespace

void StopVoice(Voice& v, EventList& due) {
    if (v.playing)
        for (const PositionNotify& n : v.notify)
            if (n.offset == NotifyOnStop) due.push_back(n.event);
    v.playing = false;
}

void SetEvents(EventList& events) {
    for (auto& e : events) e->Set();
    events.clear();
}

void MixerCore::QueueCrossed(const Voice& v, uint64_t from, uint64_t to) {
    // Byte cursors over the unwrapped path: a whole lap covers every byte of the buffer, also
    // the bytes past its last whole block, so an offset there is passed at the wrap.
    const SampleMemory& m = *v.memory;
    const uint64_t lap = m.bytes.size();
    const auto bytesAt = [&](uint64_t position) {
        const uint64_t frame = position >> 32;
        return frame / m.frames * lap + frame % m.frames * m.format.blockAlign;
    };
    // A looping cursor can rest on the end of the buffer until the next frame wraps it: that is
    // the start again.
    uint64_t start = bytesAt(from), end = bytesAt(to);
    const uint64_t laps = start / lap;
    start -= laps * lap;
    end -= laps * lap;
    if (!v.looping) end = std::min(end, lap);
    if (end <= start) return;
    // In the order the cursor meets them: the offsets after the start, then (past the wrap)
    // those up to it. Each is signalled once however many laps the step covered.
    for (const PositionNotify& n : v.notify)
        if (n.offset != NotifyOnStop && n.offset > start && n.offset <= end) due.push_back(n.event);
    for (const PositionNotify& n : v.notify)
        if (n.offset != NotifyOnStop && n.offset <= start && n.offset + lap <= end) due.push_back(n.event);
}

void MixerCore::MixVoice(Voice& v, float* left, float* right, uint32_t frames, int outChannels) {
    SampleMemory& m = *v.memory;
    if (m.frames == 0) {
        StopVoice(v, due);
        v.position = 0;
        return;
    }
    const float vol = DbGain(v.volume);
    float gainL = vol, gainR = vol, gainMono = vol;
    if (v.flags & CapsCtrl3D) {
        float gl, gr;
        Gains3D(v.active3D, activeListener, &gl, &gr);
        gainL *= gl;
        gainR *= gr;
        gainMono = vol * std::max(gl, gr);
    } else if (v.pan > 0) {
        gainL *= DbGain(-v.pan);
    } else if (v.pan < 0) {
        gainR *= DbGain(v.pan);
    }
    const uint32_t freq = v.frequency ? v.frequency : m.format.samplesPerSec;
    const uint64_t step = (uint64_t(freq) << 32) / format.samplesPerSec;
    const SincTable& t = TableFor(step);
    const int channels = m.format.channels;
    // Room for both channels of a block and, past them, one interpolated kernel.
    voiceOut.resize(2 * size_t(Block) + size_t(t.stride));
    float* out0 = voiceOut.data();
    float* out1 = out0 + Block;
    float* coef = out1 + Block;
    VoiceSource source{m.mirror.data(), m.frames, v.looping, v.position, step};
    const uint64_t start = v.position;
    const uint32_t mixed = channels == 2 ? Resample<2>(t, source, coef, out0, out1, frames)
                                         : Resample<1>(t, source, coef, out0, out1, frames);
    v.position = source.pos;
    const float* r = channels == 2 ? out1 : out0;
    if (outChannels == 2) {
        AddScaled(left, out0, gainL, mixed);
        AddScaled(right, r, gainR, mixed);
    } else if (channels == 2) {
        AddScaledMidpoint(left, out0, r, gainMono, mixed);
    } else {
        AddScaled(left, out0, gainMono, mixed);
    }
    // Every mixed frame moved the cursor by one step; wrapping only took whole laps off.
    if (!v.notify.empty()) QueueCrossed(v, start, start + uint64_t(mixed) * step);
    if (mixed < frames) {
        // A one-shot that reached its end stops and goes back to the start.
        StopVoice(v, due);
        v.position = 0;
    }
}

void MixerCore::Render(void* out, uint32_t frames) {
    EventList signalled;
    {
        std::lock_guard lock(mutex);
        RenderLocked(out, frames);
        signalled.swap(due);
    }
    SetEvents(signalled);
}

void MixerCore::RenderLocked(void* out, uint32_t frames) {
    const int outChannels = format.channels;
    const bool eightBit = format.bitsPerSample == 8;
    uint8_t* dst = static_cast<uint8_t*>(out);
    accum.resize(2 * size_t(Block));
    float* left = accum.data();
    float* right = left + Block;
    while (frames > 0) {
        const uint32_t n = std::min(frames, Block);
        std::fill(accum.begin(), accum.end(), 0.0f);
        for (Voice* v : voices)
            if (v->playing && !v->lost) MixVoice(*v, left, right, n, outChannels);
        if (eightBit) {
            Quantise<uint8_t>(left, right, outChannels, n, dst);
            dst += size_t(n) * outChannels;
        } else {
            Quantise<int16_t>(left, right, outChannels, n, dst);
            dst += size_t(n) * outChannels * 2;
        }
        frames -= n;
    }
}

// ---- Buffer locks --------------------------------------------------------------------------

BufferLock::BufferLock(BufferLock&& o) noexcept
    : buffer(o.buffer), offset(o.offset), staging(std::move(o.staging)) {
    o.buffer = nullptr;
}

BufferLock& BufferLock::operator=(BufferLock&& o) noexcept {
    if (this != &o) {
        Unlock();
        buffer = o.buffer;
        offset = o.offset;
        staging = std::move(o.staging);
        o.buffer = nullptr;
    }
    return *this;
}

void BufferLock::Unlock() {
    if (!buffer) return;
    buffer->Commit(offset, staging);
    buffer = nullptr;
    staging.clear();
}

// ---- Buffers -------------------------------------------------------------------------------

Buffer::Buffer(std::shared_ptr<MixerCore> c, std::unique_ptr<Voice> v)
    : core(std::move(c)), voice(std::move(v)) {
    std::lock_guard lock(core->mutex);
    core->voices.push_back(voice.get());
}

Buffer::~Buffer() {
    std::lock_guard lock(core->mutex);
    auto& vs = core->voices;
    vs.erase(std::remove(vs.begin(), vs.end(), voice.get()), vs.end());
}

HResult Buffer::Play(uint32_t, uint32_t, uint32_t flags) {
    core->Pump();
    std::lock_guard lock(core->mutex);
    if (voice->lost) return HrBufferLost;
    voice->playing = true;
    voice->looping = (flags & PlayLooping) != 0;
    return HrOk;
}

HResult Buffer::Stop() {
    core->Pump();
    EventList signalled;
    {
        std::lock_guard lock(core->mutex);
        StopVoice(*voice, signalled);
    }
    SetEvents(signalled);
    return HrOk;
}

HResult Buffer::GetStatus(uint32_t* status) const {
    if (!status) return HrInvalidArg;
    core->Pump();
    std::lock_guard lock(core->mutex);
    uint32_t s = 0;
    if (voice->playing) s |= StatusPlaying | (voice->looping ? uint32_t(StatusLooping) : 0u);
    if (voice->lost) s |= StatusBufferLost;
    *status = s;
    return HrOk;
}

HResult Buffer::GetCurrentPosition(uint32_t* play, uint32_t* write) const {
    core->Pump();
    std::lock_guard lock(core->mutex);
    // A looping voice rests on its end until the next frame wraps it: the cursor is 0 then.
    const SampleMemory& m = *voice->memory;
    uint32_t bytes = m.frames ? uint32_t((voice->position >> 32) % m.frames) * m.format.blockAlign : 0;
    if (play) *play = bytes;
    if (write) *write = bytes;
    return HrOk;
}

HResult Buffer::SetCurrentPosition(uint32_t bytes) {
    core->Pump();
    std::lock_guard lock(core->mutex);
    const SampleMemory& m = *voice->memory;
    if (bytes >= m.bytes.size()) return HrInvalidArg;
    voice->position = uint64_t(bytes / m.format.blockAlign) << 32;
    return HrOk;
}

HResult Buffer::SetVolume(int32_t volume) {
    if (!(voice->flags & CapsCtrlVolume)) return HrControlUnavailable;
    if (volume < VolumeMin || volume > VolumeMax) return HrInvalidArg;
    core->Pump();
    std::lock_guard lock(core->mutex);
    voice->volume = volume;
    return HrOk;
}

HResult Buffer::GetVolume(int32_t* volume) const {
    if (!(voice->flags & CapsCtrlVolume)) return HrControlUnavailable;
    if (!volume) return HrInvalidArg;
    std::lock_guard lock(core->mutex);
    *volume = voice->volume;
    return HrOk;
}

HResult Buffer::SetPan(int32_t pan) {
    if (!(voice->flags & CapsCtrlPan)) return HrControlUnavailable;
    if (pan < PanLeft || pan > PanRight) return HrInvalidArg;
    core->Pump();
    std::lock_guard lock(core->mutex);
    voice->pan = pan;
    return HrOk;
}

HResult Buffer::GetPan(int32_t* pan) const {
    if (!(voice->flags & CapsCtrlPan)) return HrControlUnavailable;
    if (!pan) return HrInvalidArg;
    std::lock_guard lock(core->mutex);
    *pan = voice->pan;
    return HrOk;
}

HResult Buffer::SetFrequency(uint32_t hz) {
    if (!(voice->flags & CapsCtrlFrequency)) return HrControlUnavailable;
    if (hz != FrequencyOriginal && (hz < FrequencyMin || hz > FrequencyMax)) return HrInvalidArg;
    core->Pump();
    std::lock_guard lock(core->mutex);
    voice->frequency = hz;
    return HrOk;
}

HResult Buffer::GetFrequency(uint32_t* hz) const {
    if (!(voice->flags & CapsCtrlFrequency)) return HrControlUnavailable;
    if (!hz) return HrInvalidArg;
    std::lock_guard lock(core->mutex);
    *hz = voice->frequency ? voice->frequency : voice->memory->format.samplesPerSec;
    return HrOk;
}

HResult Buffer::Restore() {
    std::lock_guard lock(core->mutex);
    voice->lost = false;
    return HrOk;
}

void Buffer::MarkLost() {
    core->Pump();
    EventList signalled;
    {
        std::lock_guard lock(core->mutex);
        SampleMemory& m = *voice->memory;
        std::fill(m.bytes.begin(), m.bytes.end(), m.format.bitsPerSample == 8 ? 0x80 : 0);
        std::fill(m.mirror.begin(), m.mirror.end(), 0.0f);
        voice->lost = true;
        StopVoice(*voice, signalled);  // a lost buffer stops like any other
    }
    SetEvents(signalled);
}

bool Buffer::DeviceAlive() const { return core->backend != nullptr; }

HResult Buffer::SetNotificationPositions(const std::vector<PositionNotify>& positions) {
    if (!(voice->flags & CapsCtrlPositionNotify)) return HrInvalidCall;
    const uint32_t bytes = Bytes();
    for (const PositionNotify& n : positions)
        if (!n.event || (n.offset != NotifyOnStop && n.offset >= bytes)) return HrInvalidArg;
    std::vector<PositionNotify> sorted = positions;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PositionNotify& a, const PositionNotify& b) { return a.offset < b.offset; });
    core->Pump();
    std::lock_guard lock(core->mutex);
    // The mixer reads the list while it plays; it changes only while the buffer is stopped.
    if (voice->playing) return HrInvalidCall;
    voice->notify = std::move(sorted);
    return HrOk;
}

HResult Buffer::Lock(uint32_t offset, uint32_t bytes, BufferLock* out) {
    if (!out) return HrInvalidArg;
    out->Unlock();
    std::lock_guard lock(core->mutex);
    if (voice->lost) return HrBufferLost;
    const SampleMemory& m = *voice->memory;
    if (offset > m.bytes.size() || bytes > m.bytes.size() - offset) return HrInvalidArg;
    out->buffer = this;
    out->offset = offset;
    out->staging.assign(m.bytes.begin() + offset, m.bytes.begin() + offset + bytes);
    return HrOk;
}

void Buffer::Commit(uint32_t offset, const std::vector<uint8_t>& bytes) {
    core->Pump();
    std::lock_guard lock(core->mutex);
    SampleMemory& m = *voice->memory;
    if (offset > m.bytes.size()) return;
    uint32_t n = std::min<uint64_t>(bytes.size(), m.bytes.size() - offset);
    if (n == 0) return;
    std::memcpy(m.bytes.data() + offset, bytes.data(), n);
    m.UpdateMirror(offset, n);
}

uint32_t Buffer::Bytes() const { return static_cast<uint32_t>(voice->memory->bytes.size()); }
uint32_t Buffer::Flags() const { return voice->flags; }
const WaveFormat& Buffer::Format() const { return voice->memory->format; }

// 3-D settings: a deferred one changes what was set; an immediate one is also heard at once.
#define KORVO_REQUIRE_3D() \
    if (!(voice->flags & CapsCtrl3D)) return HrControlUnavailable

HResult Buffer::SetPosition(Vector3 p, uint32_t apply) {
    KORVO_REQUIRE_3D();
    if (!ValidVector(p)) return HrInvalidArg;
    core->Pump();
    std::lock_guard lock(core->mutex);
    voice->pending3D.position = p;
    if (apply == ApplyImmediate) voice->active3D.position = p;
    return HrOk;
}

HResult Buffer::GetPosition(Vector3* p) const {
    KORVO_REQUIRE_3D();
    if (!p) return HrInvalidArg;
    std::lock_guard lock(core->mutex);
    *p = voice->pending3D.position;
    return HrOk;
}

HResult Buffer::SetVelocity(Vector3 v, uint32_t apply) {
    KORVO_REQUIRE_3D();
    if (!ValidVector(v)) return HrInvalidArg;
    std::lock_guard lock(core->mutex);
    voice->pending3D.velocity = v;
    if (apply == ApplyImmediate) voice->active3D.velocity = v;
    return HrOk;
}

HResult Buffer::SetMinDistance(float d, uint32_t apply) {
    KORVO_REQUIRE_3D();
    if (!ValidFloat(d) || d < 0) return HrInvalidArg;
    core->Pump();
    std::lock_guard lock(core->mutex);
    voice->pending3D.minDistance = d;
    if (apply == ApplyImmediate) voice->active3D.minDistance = d;
    return HrOk;
}

HResult Buffer::GetMinDistance(float* d) const {
    KORVO_REQUIRE_3D();
    if (!d) return HrInvalidArg;
    std::lock_guard lock(core->mutex);
    *d = voice->pending3D.minDistance;
    return HrOk;
}

HResult Buffer::SetMaxDistance(float d, uint32_t apply) {
    KORVO_REQUIRE_3D();
    if (!ValidFloat(d) || d < 0) return HrInvalidArg;
    core->Pump();
    std::lock_guard lock(core->mutex);
    voice->pending3D.maxDistance = d;
    if (apply == ApplyImmediate) voice->active3D.maxDistance = d;
    return HrOk;
}

HResult Buffer::GetMaxDistance(float* d) const {
    KORVO_REQUIRE_3D();
    if (!d) return HrInvalidArg;
    std::lock_guard lock(core->mutex);
    *d = voice->pending3D.maxDistance;
    return HrOk;
}

HResult Buffer::SetMode(uint32_t mode, uint32_t apply) {
    KORVO_REQUIRE_3D();
    if (mode > Mode3DDisable) return HrInvalidArg;
    core->Pump();
    std::lock_guard lock(core->mutex);
    voice->pending3D.mode = mode;
    if (apply == ApplyImmediate) voice->active3D.mode = mode;
    return HrOk;
}

HResult Buffer::GetAllParameters(Buffer3DParams* params) const {
    KORVO_REQUIRE_3D();
    if (!params) return HrInvalidArg;
    std::lock_guard lock(core->mutex);
    *params = voice->pending3D;
    return HrOk;
}

HResult Buffer::SetAllParameters(const Buffer3DParams& p, uint32_t apply) {
    KORVO_REQUIRE_3D();
    if (!ValidVector(p.position) || !ValidVector(p.velocity) || !ValidFloat(p.minDistance) ||
        !ValidFloat(p.maxDistance) || p.minDistance < 0 || p.maxDistance < 0 || p.mode > Mode3DDisable)
        return HrInvalidArg;
    core->Pump();
    std::lock_guard lock(core->mutex);
    voice->pending3D = p;
    if (apply == ApplyImmediate) voice->active3D = p;
    return HrOk;
}

#undef KORVO_REQUIRE_3D

// ---- Listener ------------------------------------------------------------------------------

HResult Listener::SetPosition(Vector3 p, uint32_t apply) {
    if (!ValidVector(p)) return HrInvalidArg;
    core->Pump();
    std::lock_guard lock(core->mutex);
    core->pendingListener.position = p;
    if (apply == ApplyImmediate) core->activeListener.position = p;
    return HrOk;
}

HResult Listener::GetPosition(Vector3* p) const {
    if (!p) return HrInvalidArg;
    std::lock_guard lock(core->mutex);
    *p = core->pendingListener.position;
    return HrOk;
}

HResult Listener::SetVelocity(Vector3 v, uint32_t apply) {
    if (!ValidVector(v)) return HrInvalidArg;
    std::lock_guard lock(core->mutex);
    core->pendingListener.velocity = v;
    if (apply == ApplyImmediate) core->activeListener.velocity = v;
    return HrOk;
}

HResult Listener::SetOrientation(Vector3 front, Vector3 top, uint32_t apply) {
    if (!ValidVector(front) || !ValidVector(top) || Length(front) == 0 || Length(top) == 0)
        return HrInvalidArg;
    core->Pump();
    std::lock_guard lock(core->mutex);
    core->pendingListener.front = front;
    core->pendingListener.top = top;
    if (apply == ApplyImmediate) {
        core->activeListener.front = front;
        core->activeListener.top = top;
    }
    return HrOk;
}

HResult Listener::GetOrientation(Vector3* front, Vector3* top) const {
    std::lock_guard lock(core->mutex);
    if (front) *front = core->pendingListener.front;
    if (top) *top = core->pendingListener.top;
    return HrOk;
}

HResult Listener::SetDistanceFactor(float f, uint32_t apply) {
    if (!ValidFloat(f) || f <= 0) return HrInvalidArg;
    std::lock_guard lock(core->mutex);
    core->pendingListener.distanceFactor = f;
    if (apply == ApplyImmediate) core->activeListener.distanceFactor = f;
    return HrOk;
}

HResult Listener::SetRolloffFactor(float f, uint32_t apply) {
    if (!ValidFloat(f) || f < 0 || f > 10) return HrInvalidArg;
    core->Pump();
    std::lock_guard lock(core->mutex);
    core->pendingListener.rolloffFactor = f;
    if (apply == ApplyImmediate) core->activeListener.rolloffFactor = f;
    return HrOk;
}

HResult Listener::SetDopplerFactor(float f, uint32_t apply) {
    if (!ValidFloat(f) || f < 0 || f > 10) return HrInvalidArg;
    std::lock_guard lock(core->mutex);
    core->pendingListener.dopplerFactor = f;
    if (apply == ApplyImmediate) core->activeListener.dopplerFactor = f;
    return HrOk;
}

HResult Listener::GetAllParameters(ListenerParams* params) const {
    if (!params) return HrInvalidArg;
    std::lock_guard lock(core->mutex);
    *params = core->pendingListener;
    return HrOk;
}

HResult Listener::CommitDeferredSettings() {
    core->Pump();
    std::lock_guard lock(core->mutex);
    core->activeListener = core->pendingListener;
    for (Voice* v : core->voices)
        if (v->flags & CapsCtrl3D) v->active3D = v->pending3D;
    return HrOk;
}

// ---- Device --------------------------------------------------------------------------------
namespace {

// Devices are made and destroyed on the main thread; the lock only keeps the slot whole.
std::mutex primaryMutex;
Device* primaryOutput = nullptr;

}  // namespace

void ClaimPrimaryOutput(Device* device) {
    std::lock_guard lock(primaryMutex);
    if (!primaryOutput) primaryOutput = device;
}

Device* PrimaryOutput() {
    std::lock_guard lock(primaryMutex);
    return primaryOutput;
}

Device::Device() : core(std::make_shared<MixerCore>()) {}

Device::~Device() {
    // No new buffer is made on it from now on. The backend stops pulling the mix first; buffers
    // that outlive the device stay valid and silent.
    {
        std::lock_guard lock(primaryMutex);
        if (primaryOutput == this) primaryOutput = nullptr;
    }
    backend.reset();
    core->backend = nullptr;
}

HResult Device::SetCooperativeLevel(void*, uint32_t) { return HrOk; }

HResult Device::SetPrimaryFormat(const WaveFormat& format) {
    if (!IsPlayablePcm(format)) return HrBadFormat;
    core->Pump();
    backend->ChangeFormat([&] {
        std::lock_guard lock(core->mutex);
        core->format = format;
        core->format.extra.clear();
    });
    return HrOk;
}

WaveFormat Device::PrimaryFormat() const {
    std::lock_guard lock(core->mutex);
    return core->format;
}

HResult Device::CreateBuffer(const BufferDesc& desc, std::shared_ptr<Buffer>* out) {
    if (!out) return HrInvalidArg;
    out->reset();
    if (desc.flags & CapsPrimaryBuffer) return HrInvalidArg;
    if (!IsPlayablePcm(desc.format)) return HrBadFormat;
    if (desc.bytes < BufferBytesMin || desc.bytes > BufferBytesMax) return HrInvalidArg;
    if ((desc.flags & CapsCtrl3D) && (desc.format.channels != 1 || (desc.flags & CapsCtrlPan)))
        return HrInvalidArg;
    auto memory = std::make_shared<SampleMemory>();
    memory->format = desc.format;
    memory->format.extra.clear();
    memory->bytes.assign(desc.bytes, desc.format.bitsPerSample == 8 ? 0x80 : 0);
    memory->frames = desc.bytes / desc.format.blockAlign;
    memory->mirror.assign(size_t(memory->frames) * desc.format.channels, 0.0f);
    auto voice = std::make_unique<Voice>();
    voice->memory = std::move(memory);
    voice->flags = desc.flags;
    core->Pump();
    out->reset(new Buffer(core, std::move(voice)));
    return HrOk;
}

HResult Device::DuplicateBuffer(const Buffer& source, std::shared_ptr<Buffer>* out) {
    if (!out) return HrInvalidArg;
    out->reset();
    auto voice = std::make_unique<Voice>();
    {
        std::lock_guard lock(core->mutex);
        const Voice& s = *source.voice;
        voice->memory = s.memory;
        voice->flags = s.flags;
        voice->frequency = s.frequency;
        voice->volume = s.volume;
        voice->pan = s.pan;
        voice->pending3D = s.pending3D;
        voice->active3D = s.active3D;
    }
    core->Pump();
    out->reset(new Buffer(core, std::move(voice)));
    return HrOk;
}

std::shared_ptr<Listener> Device::GetListener() { return std::make_shared<Listener>(core); }

const char* Device::BackendName() const { return backend ? backend->Name() : "none"; }

void Device::Render(void* out, uint32_t frames) { core->Render(out, frames); }

std::vector<uint8_t> Device::TakeRenderedOutput() {
    core->Pump();
    return backend ? backend->TakeRenderedOutput() : std::vector<uint8_t>{};
}

}  // namespace korvo::audio
