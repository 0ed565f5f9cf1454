// The null device: renders the mix into memory at the pace of the engine's millisecond clock,
// so that tests (with a fake clock) hear exactly what a player would, and a program without an
// audio device runs on silently with its sounds ending on time.
#include <algorithm>
#include <utility>

#include "platform/audio/mixer_internal.h"
#include "platform/os/os.h"

namespace korvo::audio {
namespace {

constexpr uint32_t KeptSeconds = 60;        // rendered output kept for TakeRenderedOutput
constexpr uint32_t MaxCatchUpSeconds = 10;  // a longer gap is not rendered in full

class NullBackend : public Backend {
  public:
    explicit NullBackend(MixerCore* core) : core(core) {}
    const char* Name() const override { return "null"; }

    void Pump() override {
        const uint32_t now = os::Milliseconds();
        if (!started) {
            started = true;
            last = now;
            return;
        }
        const uint32_t delta = now - last;  // the clock wraps: compare by difference
        if (delta == 0) return;
        last = now;
        const WaveFormat f = CurrentFormat();
        remainder += uint64_t(delta) * f.samplesPerSec;
        uint64_t frames = remainder / 1000;
        remainder %= 1000;
        frames = std::min<uint64_t>(frames, uint64_t(f.samplesPerSec) * MaxCatchUpSeconds);
        if (frames == 0) return;
        const size_t offset = output.size();
        output.resize(offset + size_t(frames) * f.blockAlign);
        core->Render(output.data() + offset, static_cast<uint32_t>(frames));
        const size_t keep = size_t(f.avgBytesPerSec) * KeptSeconds;
        if (output.size() > 2 * keep) {
            const size_t drop = (output.size() - keep) / f.blockAlign * f.blockAlign;
            output.erase(output.begin(), output.begin() + drop);
        }
    }

    void ChangeFormat(const std::function<void()>& apply) override {
        apply();
        output.clear();
        remainder = 0;
    }

    std::vector<uint8_t> TakeRenderedOutput() override { return std::exchange(output, {}); }

  private:
    WaveFormat CurrentFormat() {
        std::lock_guard lock(core->mutex);
        return core->format;
    }
    MixerCore* core;
    bool started = false;
    uint32_t last = 0;
    uint64_t remainder = 0;
    std::vector<uint8_t> output;
};

}  // namespace

std::unique_ptr<Backend> MakeNullBackend(MixerCore* core) { return std::make_unique<NullBackend>(core); }

}  // namespace korvo::audio
