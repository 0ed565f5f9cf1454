// Sound buffer post-processing, filters, band-limited oscillators and the WAV writer.
#include "audio.h"

#include <algorithm>
#include <cstdio>

namespace korvo::assetgen {

// One gain for both polarities, set by the largest absolute sample: a buffer peaking at 0.5 with
// peak 0.9 is scaled by 1.8.
void Normalize(Audio& a, float peak) {
    float m = 0;
    for (float s : a.samples) m = std::max(m, std::fabs(s));
    // An empty or silent buffer stays as it is, since its peak of 0 cannot be divided by.
    if (m <= 0) return;
    float k = peak / m;
    for (float& s : a.samples) s *= k;
}

// Linear ramps that reach exactly 0 at the first and last sample. Each is limited to the buffer's
// length, so on a very short sound they overlap and both gains apply.
void FadeEdges(Audio& a, float msIn, float msOut) {
    size_t n = a.Size();
    size_t in = std::min(n, size_t(msIn * a.rate / 1000.0f));
    size_t out = std::min(n, size_t(msOut * a.rate / 1000.0f));
    for (size_t i = 0; i < in; i++) a.samples[i] *= float(i) / in;
    for (size_t i = 0; i < out; i++) a.samples[n - 1 - i] *= float(i) / out;
}

void StartLoopAtZeroCrossing(Audio& a, double searchFraction) {
    size_t n = a.Size();
    // Also keeps the bounds of the clamp below in order, which needs n to be at least 2.
    if (n < 4) return;
    // The rising crossing with the smallest step within the searched part of the loop.
    size_t best = 0;
    float bestStep = 1e9f;
    size_t end = std::clamp(size_t(double(n) * searchFraction), size_t(2), n);
    for (size_t i = 1; i < end; i++) {
        float prev = a.samples[i - 1], cur = a.samples[i];
        if (prev < 0 && cur >= 0) {
            // The landing value counts extra, so of two equal steps the one ending nearer zero
            // wins: -0.19 to 0.01 scores 0.22, -0.1 to 0.1 scores 0.4.
            float step = cur - prev + std::fabs(cur) * 2;
            if (step < bestStep) bestStep = step, best = i;
        }
    }
    std::vector<float> turned(n);
    // Sample best - 1 becomes the last one, so the chosen step is the loop's join. With no
    // crossing found, best is 0 and the order is unchanged.
    for (size_t i = 0; i < n; i++) turned[i] = a.samples[(i + best) % n];
    a.samples.swap(turned);
}

bool WriteWav(const std::string& path, const Audio& a) {
    std::vector<uint8_t> out;
    out.reserve(44 + a.Size() * 2);
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; i++) out.push_back(uint8_t(t[i]));
    };
    uint32_t dataBytes = uint32_t(a.Size() * 2);
    tag("RIFF");
    // The RIFF size leaves out the tag and itself: 44 header bytes less 8 is 36.
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(uint32_t(a.rate));
    u32(uint32_t(a.rate * 2));
    u16(2);
    u16(16);
    tag("data");
    u32(dataBytes);
    Random dither(0x5eed);
    for (float s : a.samples) {
        float d = (dither.Uniform() - dither.Uniform()) / 32768.0f;
        // Silence stays exact silence: no dither where there is no signal.
        float v = s == 0.0f ? 0.0f : std::clamp(s + d, -1.0f, 1.0f);
        // Scaling by 32767 keeps +1.0 within 16 bits.
        u16(uint16_t(int16_t(std::lround(v * 32767.0f))));
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // The file is closed even after a short write, and a failed close also counts as failure.
    return std::fclose(f) == 0 && ok;
}

// ---- Filters --------------------------------------------------------------------------------

void Biquad::SetLowPass(float rate, float freq, float q) {
    freq = std::clamp(freq, 10.0f, rate * 0.45f);
    float w = 2 * Pi * freq / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    float a0 = 1 + alpha;
    // Dividing by a0 here spares Run that step. The filter's history is left alone, so the cutoff
    // can be moved in mid-sound.
    b0 = (1 - c) / 2 / a0, b1 = (1 - c) / a0, b2 = (1 - c) / 2 / a0;
    a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
}

void Biquad::SetBandPass(float rate, float freq, float q) {
    freq = std::clamp(freq, 10.0f, rate * 0.45f);
    float w = 2 * Pi * freq / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    float a0 = 1 + alpha;
    b0 = alpha / a0, b1 = 0, b2 = -alpha / a0;
    a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
}

Biquad Biquad::LowPass(float rate, float freq, float q) {
    Biquad f;
    f.SetLowPass(rate, freq, q);
    return f;
}

Biquad Biquad::HighPass(float rate, float freq, float q) {
    Biquad f;
    float w = 2 * Pi * freq / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
    float a0 = 1 + alpha;
    f.b0 = (1 + c) / 2 / a0, f.b1 = -(1 + c) / a0, f.b2 = (1 + c) / 2 / a0;
    f.a1 = -2 * c / a0, f.a2 = (1 - alpha) / a0;
    return f;
}

Biquad Biquad::BandPass(float rate, float freq, float q) {
    Biquad f;
    f.SetBandPass(rate, freq, q);
    return f;
}

// ---- Oscillators ----------------------------------------------------------------------------

namespace {

// The polynomial correction that removes most aliasing from a waveform's jumps.
double PolyBlep(double t, double dt) {
    // Just after the jump the correction climbs from -1 to 0; just before it, from 0 to 1. With dt
    // 0.1, t = 0.05 gives -0.25 and t = 0.95 gives 0.25.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

}  // namespace

float BandLimitedSaw(double phase, double dt) {
    double t = phase - std::floor(phase);
    // The cap of 0.5 keeps the two correction windows from overlapping.
    return float(2.0 * t - 1.0 - PolyBlep(t, std::min(std::fabs(dt), 0.5)));
}

// The output is -duty, then 1 - duty for the last duty part of the cycle, so it averages zero at
// any duty between 0 and 1.
float BandLimitedSquare(double phase, double dt, float duty) {
    // A pulse is the difference of two saws shifted by the duty cycle.
    return 0.5f * (BandLimitedSaw(phase, dt) - BandLimitedSaw(phase + duty, dt));
}

}  // namespace korvo::assetgen
