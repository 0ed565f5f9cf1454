// The cost of the software mixer: 64 voices (11025 to 48000 Hz sources, mono and stereo, looping,
// panned, some at other speeds, a quarter of them 3-D) mixed into 48 kHz stereo. One iteration
// renders one second of audio, so the time per iteration is the CPU cost per second of sound.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/audio.h"

namespace {

using namespace korvo::audio;

std::vector<uint8_t> Tone(double hz, uint32_t rate, uint32_t frames, int channels) {
    std::vector<uint8_t> out(size_t(frames) * channels * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        int16_t s = static_cast<int16_t>(3000 * std::sin(2 * M_PI * hz * i / rate));
        for (int c = 0; c < channels; ++c) std::memcpy(&out[(size_t(i) * channels + c) * 2], &s, 2);
    }
    return out;
}

void BM_Mix64Voices48kStereo(benchmark::State& state) {
    auto device = CreateDevice("null");
    device->SetPrimaryFormat(WaveFormat::Pcm(2, 48000, 16));
    auto listener = device->GetListener();
    listener->SetPosition({0, 0, 0}, ApplyImmediate);
    const uint32_t rates[] = {11025, 22050, 32000, 44100, 48000};
    std::vector<std::shared_ptr<Buffer>> voices;
    for (int i = 0; i < 64; ++i) {
        const bool is3D = i % 4 == 3;
        const int channels = !is3D && i % 3 == 0 ? 2 : 1;
        const uint32_t rate = rates[i % 5];
        auto bytes = Tone(200 + 37 * i, rate, rate / 2 + 17 * i, channels);
        BufferDesc desc{CapsCtrlVolume | CapsCtrlFrequency | (is3D ? CapsCtrl3D : CapsCtrlPan),
                        uint32_t(bytes.size()), WaveFormat::Pcm(uint16_t(channels), rate, 16)};
        std::shared_ptr<Buffer> b;
        if (Failed(device->CreateBuffer(desc, &b))) {
            state.SkipWithError("buffer not created");
            return;
        }
        BufferLock lock;
        b->Lock(0, uint32_t(bytes.size()), &lock);
        std::memcpy(lock.Data(), bytes.data(), bytes.size());
        lock.Unlock();
        b->SetVolume(-100 * (i % 7));
        if (is3D)
            b->SetPosition({float(i % 5) - 2, 0, float(i % 3) + 1}, ApplyImmediate);
        else
            b->SetPan((i % 9 - 4) * 1000);
        if (i % 5 == 1) b->SetFrequency(rate * 3 / 2);  // some play faster than they were recorded
        b->Play(0, 0, PlayLooping);
        voices.push_back(b);
    }
    std::vector<uint8_t> out(48000 * 4);
    for (auto _ : state) {
        device->Render(out.data(), 48000);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_seconds"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel("time per iteration = CPU per second of audio");
}
BENCHMARK(BM_Mix64Voices48kStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
