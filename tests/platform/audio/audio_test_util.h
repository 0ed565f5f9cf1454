// Helpers for the audio and sound tests: test tones, WAV files in other encodings (written with
// libsndfile), and measurements of rendered output (level and tone power).
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/audio.h"

namespace korvo::audio::test {

// 16-bit PCM sine, `channels` identical channels.
inline std::vector<uint8_t> Sine16(double hz, uint32_t rate, uint32_t frames, double amplitude = 0.5,
                                   int channels = 1) {
    std::vector<uint8_t> out(size_t(frames) * channels * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        int16_t s =
            static_cast<int16_t>(std::lrint(amplitude * 32767.0 * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c) std::memcpy(&out[(size_t(i) * channels + c) * 2], &s, 2);
    }
    return out;
}

inline std::vector<uint8_t> Sine8(double hz, uint32_t rate, uint32_t frames, double amplitude = 0.5) {
    std::vector<uint8_t> out(frames);
    for (uint32_t i = 0; i < frames; ++i)
        out[i] =
            static_cast<uint8_t>(128 + std::lrint(amplitude * 127.0 * std::sin(2 * M_PI * hz * i / rate)));
    return out;
}

// Interleaved 16-bit samples as floats (-1..1).
inline std::vector<float> ToFloat(const std::vector<uint8_t>& bytes) {
    std::vector<float> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int16_t s;
        std::memcpy(&s, &bytes[i * 2], 2);
        out[i] = s / 32768.0f;
    }
    return out;
}

// One channel of interleaved samples, frames [first, first + count).
inline std::vector<float> Channel(const std::vector<float>& interleaved, int channels, int channel,
                                  size_t first = 0, size_t count = SIZE_MAX) {
    std::vector<float> out;
    for (size_t i = first; i < interleaved.size() / channels && out.size() < count; ++i)
        out.push_back(interleaved[i * channels + channel]);
    return out;
}

inline double Rms(const std::vector<float>& x) {
    if (x.empty()) return 0;
    double s = 0;
    for (float v : x) s += double(v) * v;
    return std::sqrt(s / x.size());
}

// Amplitude of the component at hz (Goertzel, Hann window), about the sine's peak amplitude.
inline double ToneAmplitude(const std::vector<float>& x, double hz, double rate) {
    const size_t n = x.size();
    if (n == 0) return 0;
    double w = 2 * M_PI * hz / rate, coeff = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double win = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
        double s = x[i] * win + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / (n * 0.5);
}

// Samples (full scale +-1.0) in the little-endian layouts of WAV data: IEEE float of 32 or 64
// bits, or signed integers of 24 or 32 bits.
inline std::vector<uint8_t> EncodeSamples(const std::vector<double>& x, bool isFloat, int bits) {
    std::vector<uint8_t> out;
    for (double v : x) {
        uint8_t b[8];
        if (isFloat && bits == 32) {
            float f = float(v);
            std::memcpy(b, &f, 4);
        } else if (isFloat) {
            std::memcpy(b, &v, 8);
        } else {
            const double full = std::ldexp(1.0, bits - 1);
            const int64_t i = std::clamp<int64_t>(std::llrint(v * full), int64_t(-full), int64_t(full) - 1);
            for (int k = 0; k < bits / 8; ++k) b[k] = uint8_t(uint64_t(i) >> (8 * k));
        }
        out.insert(out.end(), b, b + bits / 8);
    }
    return out;
}

// A plain wave format (tag as given) or an extensible one whose sub-format GUID carries the tag.
inline WaveFormat SampleFormat(uint16_t tag, bool extensible, uint16_t channels, uint32_t rate,
                               uint16_t bits) {
    WaveFormat f = WaveFormat::Pcm(channels, rate, bits);
    f.formatTag = tag;
    if (extensible) {
        f.formatTag = WaveFormatExtensible;
        f.extra = {
            uint8_t(bits), uint8_t(bits >> 8), uint8_t(channels == 2 ? 3 : 4), 0, 0, 0};  // valid bits, mask
        const uint8_t guid[16] = {uint8_t(tag),
                                  uint8_t(tag >> 8),
                                  0,
                                  0,
                                  0x00,
                                  0x00,
                                  0x10,
                                  0x00,
                                  0x80,
                                  0x00,
                                  0x00,
                                  0xAA,
                                  0x00,
                                  0x38,
                                  0x9B,
                                  0x71};
        f.extra.insert(f.extra.end(), guid, guid + 16);
    }
    return f;
}

// A whole WAV file whose "fmt " chunk holds the format with its extra bytes (cbSize and what
// follows, 18 + extra bytes) and whose "data" chunk holds the bytes.
inline std::vector<uint8_t> WaveFileBytes(const WaveFormat& f, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> v;
    auto put16 = [&](uint32_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); };
    auto put32 = [&](uint32_t x) { put16(x), put16(x >> 16); };
    const uint32_t fmtSize = 18 + uint32_t(f.extra.size());
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    put32(4 + 8 + fmtSize + (fmtSize & 1) + 8 + uint32_t(data.size()));
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(fmtSize);
    put16(f.formatTag), put16(f.channels), put32(f.samplesPerSec), put32(f.avgBytesPerSec);
    put16(f.blockAlign), put16(f.bitsPerSample), put16(uint32_t(f.extra.size()));
    v.insert(v.end(), f.extra.begin(), f.extra.end());
    if (fmtSize & 1) v.push_back(0);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    put32(uint32_t(data.size()));
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

// A WAV file in a libsndfile encoding (SF_FORMAT_IMA_ADPCM, SF_FORMAT_MS_ADPCM, SF_FORMAT_ALAW,
// SF_FORMAT_ULAW, SF_FORMAT_FLOAT, ...) of a 16-bit mono or stereo signal.
inline bool WriteEncodedWav(const std::string& path, int encoding, const std::vector<uint8_t>& pcm16,
                            int rate, int channels, int container = SF_FORMAT_WAV) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = container | encoding;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    // Float encodings hold full scale as +-1.0, as every writer of such files does.
    sf_command(f, SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
    std::vector<short> s(pcm16.size() / 2);
    std::memcpy(s.data(), pcm16.data(), s.size() * 2);
    sf_count_t frames = sf_count_t(s.size() / channels);
    bool ok = sf_writef_short(f, s.data(), frames) == frames;
    sf_close(f);
    return ok;
}

}  // namespace korvo::audio::test
