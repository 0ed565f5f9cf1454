// The cost of the software mixer: the 64 voices of audio_voices.h mixed into 48 kHz stereo. One
// iteration renders one second of audio, so the time per iteration is the CPU cost per second of
// sound. bench_audio_vs_openal compares the same voices with OpenAL Soft.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio_voices.h"
#include "platform/audio/audio.h"

namespace {

using namespace korvo::audio;

void BM_Mix64Voices48kStereo(benchmark::State& state) {
    auto device = CreateDevice("null");
    auto voices = korvo::bench::PlayVoices(*device, korvo::bench::Voices64());
    if (voices.empty()) {
        state.SkipWithError("buffer not created");
        return;
    }
    std::vector<uint8_t> out(korvo::bench::MixRate * 4);
    for (auto _ : state) {
        device->Render(out.data(), korvo::bench::MixRate);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_seconds"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel("time per iteration = CPU per second of audio");
}
BENCHMARK(BM_Mix64Voices48kStereo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
