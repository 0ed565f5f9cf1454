// The 64 voices of the mixer benchmarks, described once so that the engine's mixer and the peer it
// is compared with play the same sounds: 11025 to 48000 Hz sources, mono and stereo, looping,
// panned, some played faster than recorded, a quarter of them 3-D, mixed into 48 kHz stereo.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/os/os.h"

namespace korvo::bench {

constexpr uint32_t MixRate = 48000;

struct VoiceSpec {
    int channels;
    uint32_t rate;      // the recording's rate
    uint32_t playRate;  // the rate it plays at
    uint32_t frames;    // its length
    double hz;          // the tone it holds
    int32_t volume;     // hundredths of a decibel
    int32_t pan;        // hundredths of a decibel (2-D voices)
    bool is3D;
    float x, y, z;  // 3-D position (left-handed: +z ahead, +x right), listener at the origin
};

inline std::vector<VoiceSpec> Voices64() {
    const uint32_t rates[] = {11025, 22050, 32000, 44100, 48000};
    std::vector<VoiceSpec> out;
    for (int i = 0; i < 64; ++i) {
        VoiceSpec v{};
        v.is3D = i % 4 == 3;
        v.channels = !v.is3D && i % 3 == 0 ? 2 : 1;
        v.rate = rates[i % 5];
        v.playRate = i % 5 == 1 ? v.rate * 3 / 2 : v.rate;
        v.frames = v.rate / 2 + 17 * i;
        v.hz = 200 + 37 * i;
        v.volume = -100 * (i % 7);
        v.pan = v.is3D ? 0 : (i % 9 - 4) * 1000;
        v.x = float(i % 5) - 2;
        v.z = float(i % 3) + 1;
        out.push_back(v);
    }
    return out;
}

// 16-bit PCM sine of the given peak (in sample units), the same on every channel.
inline std::vector<uint8_t> Sine16(double hz, uint32_t rate, uint32_t frames, int channels,
                                   double peak = 3000) {
    std::vector<uint8_t> out(size_t(frames) * channels * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        int16_t s = static_cast<int16_t>(std::lrint(peak * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c) std::memcpy(&out[(size_t(i) * channels + c) * 2], &s, 2);
    }
    return out;
}

// Creates the voices on the engine's (null) device and starts them looping; empty when one could
// not be made. The engine's clock is held still first, so that the null device mixes nothing by
// itself while the voices are made (under a slow profiler it would otherwise catch up on every
// call) and only the caller's Render calls mix.
inline std::vector<std::shared_ptr<audio::Buffer>> PlayVoices(audio::Device& device,
                                                              const std::vector<VoiceSpec>& specs) {
    using namespace korvo::audio;
    os::SetMillisecondSource([] { return 0u; });
    device.SetPrimaryFormat(WaveFormat::Pcm(2, MixRate, 16));
    device.GetListener()->SetPosition({0, 0, 0}, ApplyImmediate);
    std::vector<std::shared_ptr<Buffer>> voices;
    for (const VoiceSpec& v : specs) {
        auto bytes = Sine16(v.hz, v.rate, v.frames, v.channels);
        BufferDesc desc{CapsCtrlVolume | CapsCtrlFrequency | (v.is3D ? CapsCtrl3D : CapsCtrlPan),
                        uint32_t(bytes.size()), WaveFormat::Pcm(uint16_t(v.channels), v.rate, 16)};
        std::shared_ptr<Buffer> b;
        if (Failed(device.CreateBuffer(desc, &b))) return {};
        BufferLock lock;
        b->Lock(0, uint32_t(bytes.size()), &lock);
        std::memcpy(lock.Data(), bytes.data(), bytes.size());
        lock.Unlock();
        b->SetVolume(v.volume);
        if (v.is3D)
            b->SetPosition({v.x, v.y, v.z}, ApplyImmediate);
        else
            b->SetPan(v.pan);
        if (v.playRate != v.rate) b->SetFrequency(v.playRate);
        b->Play(0, 0, PlayLooping);
        voices.push_back(b);
    }
    return voices;
}

}  // namespace korvo::bench
