// Sound synthesis helpers of the asset generator: a float sample buffer, filters, envelopes and
// 16-bit PCM WAV output. Looping sounds are rendered into a ring so their end joins their start.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "canvas.h"

namespace korvo::assetgen {

struct Audio {
    int rate = 22050;
    std::vector<float> samples;  // mono, nominally -1..1
    Audio(int r, double seconds) : rate(r), samples(size_t(std::lround(seconds * r)), 0.0f) {}
    size_t Size() const { return samples.size(); }
    // Adds `v` at index `i`; in a loop the index wraps, otherwise samples past the end are lost.
    void Add(long i, float v, bool wrap) {
        long n = long(samples.size());
        if (wrap) i = ((i % n) + n) % n;
        if (i >= 0 && i < n) samples[size_t(i)] += v;
    }
};

// Scales the sound so that its peak is `peak` (of full scale).
void Normalize(Audio& a, float peak);
// Fades the first and last `ms` milliseconds (one-shot sounds start and stop at silence).
void FadeEdges(Audio& a, float msIn, float msOut);
// Turns a ring-rendered loop so that it starts at the gentlest rising zero crossing within the first
// `searchFraction` of it; the join between the last and the first sample is then a small step of
// the waveform itself.
void StartLoopAtZeroCrossing(Audio& a, double searchFraction);
// Writes a mono 16-bit PCM WAV file with the buffer's rate (TPDF dither from a fixed seed).
bool WriteWav(const std::string& path, const Audio& a);

// A biquad filter (RBJ cookbook forms).
struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    static Biquad LowPass(float rate, float freq, float q);
    static Biquad HighPass(float rate, float freq, float q);
    static Biquad BandPass(float rate, float freq, float q);  // 0 dB peak gain
    void SetLowPass(float rate, float freq, float q);
    void SetBandPass(float rate, float freq, float q);
    float Run(float x) {
        float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

// Sawtooth and pulse from a phase in cycles with little aliasing; dt is the phase step per sample
// (frequency / rate).
float BandLimitedSaw(double phase, double dt);
float BandLimitedSquare(double phase, double dt, float duty = 0.5f);

// Note number (A4 = 69) to frequency.
inline float MidiHz(float note) { return 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f); }

}  // namespace korvo::assetgen
