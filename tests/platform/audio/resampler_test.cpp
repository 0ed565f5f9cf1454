// What the mixer's fast paths must keep: at the mixing rate a voice is its samples times its
// gains, bit for bit, across blocks and loop wraps; resampled, a sine stays a sine within a stated
// error, channel by channel, also across a loop's wrap.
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

// Everything that is not the expected sine (fitted by least squares at its exact frequency),
// against the sine, in dB.
double ResidualDb(const std::vector<float>& x, double hz, double rate) {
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
    return 10 * std::log10(std::max(residual, 1e-30) / signal);
}

TEST(MixerResampling, ASineStaysASineWithinItsErrorBound) {
    struct Case {
        const char* what;
        uint32_t rate, frequency, mixRate;
        double leftHz, rightHz;  // a stereo buffer when they differ
        uint32_t frames;         // the buffer's length; played looping
        double boundDb;          // residual (THD+N) at most this
    } cases[] = {
        {"up, 22050 into 48000", 22050, 22050, 48000, 1000, 1000, 44100, -74},
        {"up, a tone near the source's Nyquist rate", 22050, 22050, 48000, 9000, 9000, 44100, -60},
        {"up, 11025 into 48000", 11025, 11025, 48000, 3000, 3000, 22050, -74},
        {"up by a little, 44100 into 48000", 44100, 44100, 48000, 15000, 15000, 88200, -79},
        {"played faster, still up", 22050, 33075, 48000, 5000, 5000, 44100, -77},
        {"down, played at twice its rate", 44100, 88200, 48000, 10000, 10000, 176400, -78},
        {"down, the mix's rate x1.5", 48000, 72000, 48000, 2000, 2000, 96000, -71},
        {"down into the 22050 mix", 44100, 44100, 22050, 4000, 4000, 88200, -90},
        {"stereo, a tone per channel", 22050, 22050, 48000, 1000, 3000, 44100, -74},
        {"looping across the wrap (100 whole cycles)", 22050, 22050, 48000, 1000, 1000, 2205, -74},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        korvo::test::FakeClock clock;
        auto device = CreateDevice("null");
        ASSERT_EQ(device->SetPrimaryFormat(WaveFormat::Pcm(2, c.mixRate, 16)), HrOk);
        const bool stereo = c.leftHz != c.rightHz;
        std::vector<uint8_t> bytes;
        if (stereo) {
            auto l = test::Sine16(c.leftHz, c.rate, c.frames, 0.9),
                 r = test::Sine16(c.rightHz, c.rate, c.frames, 0.9);
            for (size_t i = 0; i < l.size(); i += 2)
                bytes.insert(bytes.end(), {l[i], l[i + 1], r[i], r[i + 1]});
        } else {
            bytes = test::Sine16(c.leftHz, c.rate, c.frames, 0.9);
        }
        auto b = Fill(*device, WaveFormat::Pcm(stereo ? 2 : 1, c.rate, 16), bytes);
        ASSERT_TRUE(b);
        if (c.frequency != c.rate) {
            ASSERT_EQ(b->SetFrequency(c.frequency), HrOk);
        }
        ASSERT_EQ(b->Play(0, 0, PlayLooping), HrOk);
        // 0.1 s to settle, then 0.4 s measured.
        const uint32_t skip = c.mixRate / 10, window = c.mixRate * 4 / 10;
        std::vector<uint8_t> mixed(size_t(skip + window) * 4);
        device->Render(mixed.data(), skip + window);
        const auto all = test::ToFloat(mixed);
        const double scale = double(c.frequency) / c.rate;
        const double left = ResidualDb(test::Channel(all, 2, 0, skip), c.leftHz * scale, c.mixRate);
        const double right = ResidualDb(test::Channel(all, 2, 1, skip), c.rightHz * scale, c.mixRate);
        EXPECT_LT(left, c.boundDb);
        EXPECT_LT(right, c.boundDb);
    }
}

}  // namespace
}  // namespace korvo::audio
