// What the mixer's fast paths and its resampler must keep: at the mixing rate a voice is its
// samples times its gains, bit for bit, across blocks and loop wraps; resampled, a sine stays a
// sine within a stated error and level, channel by channel, also across a loop's wrap; and a tone
// played above the mix's Nyquist rate is filtered out rather than folded back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/audio_test_util.h"
#include "support/support.h"

namespace korvo::audio {
namespace {

constexpr uint32_t Flags2D = CapsCtrlVolume | CapsCtrlPan | CapsCtrlFrequency;

float DbGain(int32_t hundredthsDb) { return std::pow(10.0f, float(hundredthsDb) / 2000.0f); }

// Full-range test samples, different on every channel.
std::vector<int> Noise(size_t count, uint32_t seed) {
    std::vector<int> out(count);
    for (int& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = int(seed >> 16) - 32768;
    }
    out[0] = -32768;
    out[1] = 32767;
    return out;
}

std::shared_ptr<Buffer> Fill(Device& device, const WaveFormat& f, const std::vector<uint8_t>& bytes) {
    std::shared_ptr<Buffer> b;
    EXPECT_EQ(device.CreateBuffer({Flags2D, uint32_t(bytes.size()), f}, &b), HrOk);
    if (!b) return nullptr;
    BufferLock lock;
    EXPECT_EQ(b->Lock(0, uint32_t(bytes.size()), &lock), HrOk);
    std::memcpy(lock.Data(), bytes.data(), bytes.size());
    return b;
}

// The sample as the mixer reads it, -1..1.
float AsFloat(int v, int bits) {
    return bits == 8 ? float(v - 128) * (1.0f / 128.0f) : float(v) * (1.0f / 32768.0f);
}

// The mixed value as an output sample: nearest step, clipped.
int Quantised(float x, int bits) {
    const float scale = bits == 8 ? 128.0f : 32768.0f;
    long s = std::lrint(x * scale);
    s = std::clamp(s, long(-scale), long(scale - 1));
    return int(s) + (bits == 8 ? 128 : 0);
}

TEST(MixerSameRate, AVoiceIsItsSamplesTimesItsGainsBitForBit) {
    struct Case {
        const char* what;
        uint16_t channels, bits;   // the buffer's
        uint32_t rate, frequency;  // the buffer's rate and the one it plays at (0: its own)
        uint16_t mixChannels, mixBits;
        int32_t volume, pan;
    } cases[] = {
        {"mono at full level", 1, 16, 22050, 0, 2, 16, 0, 0},
        {"stereo keeps its channels apart", 2, 16, 22050, 0, 2, 16, 0, 0},
        {"stereo with volume and pan right", 2, 16, 22050, 0, 2, 16, -600, 2500},
        {"mono with volume and pan left", 1, 16, 22050, 0, 2, 16, -1234, -700},
        {"8-bit mono", 1, 8, 22050, 0, 2, 16, 0, 0},
        {"8-bit stereo with volume", 2, 8, 22050, 0, 2, 16, -300, 0},
        {"stereo into a mono mix", 2, 16, 22050, 0, 1, 16, -100, 0},
        {"mono into an 8-bit mono mix", 1, 16, 22050, 0, 1, 8, 0, 0},
        {"another rate played at the mix's", 2, 16, 44100, 22050, 2, 16, -50, 100},
    };
    constexpr uint32_t Frames = 1500, Start = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        korvo::test::FakeClock clock;  // still: only Render mixes
        auto device = CreateDevice("null");
        ASSERT_EQ(device->SetPrimaryFormat(WaveFormat::Pcm(c.mixChannels, 22050, c.mixBits)), HrOk);
        const WaveFormat f = WaveFormat::Pcm(c.channels, c.rate, c.bits);
        std::vector<int> samples = Noise(size_t(Frames) * c.channels, c.channels * 7 + c.bits);
        std::vector<uint8_t> bytes;
        for (int& v : samples) {
            if (c.bits == 8) {
                v = (v >> 8) + 128;
                bytes.push_back(uint8_t(v));
            } else {
                bytes.push_back(uint8_t(v & 0xFF));
                bytes.push_back(uint8_t((v >> 8) & 0xFF));
            }
        }
        auto b = Fill(*device, f, bytes);
        ASSERT_TRUE(b);
        ASSERT_EQ(b->SetVolume(c.volume), HrOk);
        ASSERT_EQ(b->SetPan(c.pan), HrOk);
        if (c.frequency) {
            ASSERT_EQ(b->SetFrequency(c.frequency), HrOk);
        }
        ASSERT_EQ(b->SetCurrentPosition(Start * f.blockAlign), HrOk);
        ASSERT_EQ(b->Play(0, 0, PlayLooping), HrOk);

        // In pieces that end inside, at and across the mixer's blocks and the loop's end.
        std::vector<int> out;
        for (uint32_t piece : {1u, 799u, 1024u, 1u, 2000u, 1175u}) {
            std::vector<uint8_t> mixed(size_t(piece) * c.mixChannels * c.mixBits / 8);
            device->Render(mixed.data(), piece);
            for (size_t i = 0; i < mixed.size(); i += c.mixBits / 8)
                out.push_back(c.mixBits == 8 ? mixed[i] : int(int16_t(mixed[i] | mixed[i + 1] << 8)));
        }
        const float vol = DbGain(c.volume);
        const float gainL = c.pan > 0 ? vol * DbGain(-c.pan) : vol;
        const float gainR = c.pan < 0 ? vol * DbGain(c.pan) : vol;
        int wrong = 0;
        for (size_t k = 0; k < out.size() / c.mixChannels; ++k) {
            const size_t frame = (Start + k) % Frames;
            const float l = AsFloat(samples[frame * c.channels], c.bits);
            const float r = AsFloat(samples[frame * c.channels + c.channels - 1], c.bits);
            int expected[2];
            if (c.mixChannels == 2) {
                expected[0] = Quantised(l * gainL, c.mixBits);
                expected[1] = Quantised(r * gainR, c.mixBits);
            } else {
                expected[0] = Quantised(0.5f * (l + r) * vol, c.mixBits);
            }
            for (int ch = 0; ch < c.mixChannels; ++ch)
                if (out[k * c.mixChannels + ch] != expected[ch] && wrong++ < 5)
                    ADD_FAILURE() << "frame " << k << " channel " << ch << ": " << out[k * c.mixChannels + ch]
                                  << " instead of " << expected[ch];
        }
        EXPECT_EQ(wrong, 0);
        uint32_t play = 0;
        b->GetCurrentPosition(&play, nullptr);
        EXPECT_EQ(play, (Start + 5000) % Frames * f.blockAlign);
    }
}

// A least-squares fit of the expected sine (at its exact frequency): its amplitude, and
// everything else (THD+N) against it in dB.
struct SineFit {
    double amplitude, residualDb;
};
SineFit FitSine(const std::vector<float>& x, double hz, double rate) {
    const double w = 2 * M_PI * hz / rate;
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double s = std::sin(w * double(i)), c = std::cos(w * double(i));
        ss += s * s, cc += c * c, sc += s * c, xs += x[i] * s, xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc, a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double signal = 0, residual = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double fit = a * std::sin(w * double(i)) + b * std::cos(w * double(i));
        signal += fit * fit;
        residual += (x[i] - fit) * (x[i] - fit);
    }
    return {std::hypot(a, b), 10 * std::log10(std::max(residual, 1e-30) / signal)};
}

constexpr double Peak = 0.9;

// A looping buffer of a sine (a stereo one when the channels' tones differ) played at `frequency`
// into a 16-bit stereo mix at `mixRate`: 0.4 s of the mix after 0.1 s to settle.
std::vector<float> PlaySine(uint32_t rate, uint32_t frequency, uint32_t mixRate, double leftHz,
                            double rightHz, uint32_t frames) {
    korvo::test::FakeClock clock;  // still: only Render mixes
    auto device = CreateDevice("null");
    EXPECT_EQ(device->SetPrimaryFormat(WaveFormat::Pcm(2, mixRate, 16)), HrOk);
    const bool stereo = leftHz != rightHz;
    std::vector<uint8_t> bytes;
    if (stereo) {
        auto l = test::Sine16(leftHz, rate, frames, Peak), r = test::Sine16(rightHz, rate, frames, Peak);
        for (size_t i = 0; i < l.size(); i += 2) bytes.insert(bytes.end(), {l[i], l[i + 1], r[i], r[i + 1]});
    } else {
        bytes = test::Sine16(leftHz, rate, frames, Peak);
    }
    auto b = Fill(*device, WaveFormat::Pcm(stereo ? 2 : 1, rate, 16), bytes);
    if (!b) return {};
    if (frequency != rate) {
        EXPECT_EQ(b->SetFrequency(frequency), HrOk);
    }
    EXPECT_EQ(b->Play(0, 0, PlayLooping), HrOk);
    const uint32_t skip = mixRate / 10, window = mixRate * 4 / 10;
    std::vector<uint8_t> mixed(size_t(skip + window) * 4);
    device->Render(mixed.data(), skip + window);
    auto all = test::ToFloat(mixed);
    all.erase(all.begin(), all.begin() + 2 * skip);
    return all;
}

TEST(MixerResampling, ASineStaysASineWithinItsErrorBoundAndLevel) {
    struct Case {
        const char* what;
        uint32_t rate, frequency, mixRate;
        double leftHz, rightHz;  // a stereo buffer when they differ
        uint32_t frames;         // the buffer's length
        double residualDb;       // THD+N at most this
        double levelDb;          // the sine's level at least this (the passband's flatness)
    } cases[] = {
        {"up, 22050 into 48000", 22050, 22050, 48000, 1000, 1000, 44100, -84, -0.05},
        {"up, a tone at 82% of the source's Nyquist rate", 22050, 22050, 48000, 9000, 9000, 44100, -78, -1.5},
        {"up, 11025 into 48000", 11025, 11025, 48000, 3000, 3000, 22050, -82, -0.05},
        {"up by a little, 44100 into 48000", 44100, 44100, 48000, 15000, 15000, 88200, -84, -0.1},
        {"played faster, still up", 22050, 33075, 48000, 5000, 5000, 44100, -88, -0.05},
        {"down, played at twice its rate", 44100, 88200, 48000, 10000, 10000, 176400, -89, -3.0},
        {"down, the mix's rate x1.5", 48000, 72000, 48000, 2000, 2000, 96000, -92, -0.05},
        {"down into the 22050 mix", 44100, 44100, 22050, 4000, 4000, 88200, -92, -0.05},
        {"stereo, a tone per channel", 22050, 22050, 48000, 1000, 3000, 44100, -84, -0.05},
        {"looping across the wrap (100 whole cycles)", 22050, 22050, 48000, 1000, 1000, 2205, -84, -0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto mix = PlaySine(c.rate, c.frequency, c.mixRate, c.leftHz, c.rightHz, c.frames);
        ASSERT_FALSE(mix.empty());
        const double scale = double(c.frequency) / c.rate;
        for (int ch = 0; ch < 2; ++ch) {
            const SineFit fit =
                FitSine(test::Channel(mix, 2, ch), (ch ? c.rightHz : c.leftHz) * scale, c.mixRate);
            EXPECT_LT(fit.residualDb, c.residualDb) << "channel " << ch;
            EXPECT_GT(20 * std::log10(fit.amplitude / Peak), c.levelDb) << "channel " << ch;
        }
    }
}

TEST(MixerResampling, TonesLiftedAboveTheMixNyquistRateAreFilteredOut) {
    // Played faster, these land between 24 and 28 kHz in a 48 kHz mix; folded back they would be
    // heard at 20 to 22 kHz.
    struct Case {
        const char* what;
        uint32_t rate, frequency;
        double hz;
    } cases[] = {
        {"26 kHz", 44100, 88200, 13000},
        {"27 kHz", 22050, 66150, 9000},
        {"28 kHz", 44100, 88200, 14000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto left = test::Channel(PlaySine(c.rate, c.frequency, 48000, c.hz, c.hz, c.rate * 2), 2, 0);
        EXPECT_LT(20 * std::log10(test::Rms(left) / (Peak / std::sqrt(2.0))), -80);
    }
}

}  // namespace
}  // namespace korvo::audio
