// Clip playback's cost: a 640 x 480 MPEG-4 clip at 30 frames a second with MP3 sound (made at
// start with the ffmpeg program, a moving test picture), played on the real clock into an image
// and as a sprite (mode 0 and 1; mode 2, in a video window, for comparison), its sound mixed on
// the sound module's device, the program running the video module's frame 60 times a second and
// presenting as the engine does. One iteration
// plays the whole clip. Reported per second of clip: the main thread's processor time in the
// video module's frame (the copies into the texture and the image, the sprite drawn), the whole
// frame's (with the present), the decoding thread's; and the pictures shown, dropped (decoded but
// never shown: a later one was due first) and the sound's gaps. The goal on an idle machine: at
// most 10 % of a clip second on the main thread, nothing dropped.
// Headless on SDL's offscreen driver and the null sound device unless the environment says other.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "bench_support.h"
#include "core/core_data.h"
#include "core/errors.h"
#include "platform/media/clip_maker.h"
#include "platform/media/media.h"
#include "platform/os/os.h"
#include "sound/sound.h"
#include "video/clip_modules.h"
#include "video/video.h"
#include "video/video_internal.h"

namespace {

using namespace korvo;

constexpr int ScreenW = 800, ScreenH = 600;
constexpr int ClipW = 640, ClipH = 480, ClipFps = 30, ClipSeconds = 5;

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The device, the image, sprite and video modules, and the clip, for the whole program.
struct Bench {
    Bench() {
        setenv("KORVO_AUDIO", "null", 0);
        offscreen = bench::LinkedDeviceOrAbort({.width = ScreenW, .height = ScreenH});
        CoreData* core = GetCoreData();
        RegisterErrorRecord(CoreErrorRecord());
        // The sounds' device first, as the engine starts the modules: the clip's sound mixes there.
        sound::Constructor(nullptr);
        sound::SetErrorHandler(CoreErrorRecord());
        sound::PassCoreData(core);
        video::test::StartClipModules(core);
        const std::string size = std::to_string(ClipW) + "x" + std::to_string(ClipH);
        const std::string seconds = std::to_string(ClipSeconds);
        const bool mp3 = media::test::HaveEncoder("libmp3lame");
        made = media::test::HaveEncoder("mpeg4") &&
               media::test::RunFfmpeg({"-y",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "testsrc2=size=" + size + ":rate=" + std::to_string(ClipFps),
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=frequency=440:sample_rate=44100",
                                       "-t",
                                       seconds,
                                       "-c:v",
                                       "mpeg4",
                                       "-q:v",
                                       "4",
                                       "-c:a",
                                       mp3 ? "libmp3lame" : "pcm_s16le",
                                       "-f",
                                       "avi",
                                       clip.path});
    }
    ~Bench() {
        video::test::StopClipModules();
        sound::Destructor();
    }
    bench::OffscreenDevice offscreen;
    media::test::TempFile clip{"bench_video.avi"};
    bool made = false;
};

Bench& TheBench() {
    static Bench b;
    return b;
}

enum Mode { IntoImage, AsSprite, InAWindow };

void PlayClip(benchmark::State& state) {
    Bench& b = TheBench();
    if (!b.made) {
        state.SkipWithError("ffmpeg could not make the clip (no ffmpeg program or no mpeg4 encoder)");
        return;
    }
    const Mode mode = Mode(state.range(0));
    double updateCpu = 0, frameCpu = 0, decodeCpu = 0, clipSeconds = 0;
    media::ClipStats total{};
    for (auto _ : state) {
        if (mode == InAWindow) setenv("KORVO_VIDEO_WINDOW", "1", 1);
        video::LoadAnimation(b.clip.path.c_str(), 1);
        unsetenv("KORVO_VIDEO_WINDOW");
        if (!video::AnimationExists(1)) {
            state.SkipWithError("the clip did not load");
            return;
        }
        if (mode == IntoImage)
            video::PlayAnimationToImage(1, 1, 0, 0, ClipW, ClipH);
        else
            video::PlayAnimationAt(1, 80, 60);  // as a sprite, or in the video window
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        const auto limit = start + std::chrono::seconds(ClipSeconds + 3);
        while (video::AnimationIsPlaying(1) && std::chrono::steady_clock::now() < limit) {
            const double t0 = ThreadSeconds();
            video::Update();
            const double t1 = ThreadSeconds();
            b.offscreen.device->Present(nullptr, nullptr, nullptr, nullptr);
            frameCpu += ThreadSeconds() - t0;
            updateCpu += t1 - t0;
            next += std::chrono::microseconds(1000000 / 60);
            std::this_thread::sleep_until(next);
        }
        media::ClipStats stats{};
        media::GetClipStats(video::Module().slots[1].control.get(), &stats);
        total.picturesShown += stats.picturesShown;
        total.picturesDropped += stats.picturesDropped;
        total.soundGaps += stats.soundGaps;
        decodeCpu += stats.decodeSeconds;
        clipSeconds += ClipSeconds;
        video::DeleteAnimation(1);
    }
    state.counters["main_cpu_pct"] = 100 * updateCpu / clipSeconds;
    state.counters["frame_cpu_pct"] = 100 * frameCpu / clipSeconds;
    state.counters["decode_cpu_pct"] = 100 * decodeCpu / clipSeconds;
    state.counters["shown"] = double(total.picturesShown);
    state.counters["dropped"] = double(total.picturesDropped);
    state.counters["sound_gaps"] = double(total.soundGaps);
    state.SetLabel(std::to_string(ClipSeconds) + " s of 640x480 MPEG-4 at 30 fps a clip");
}
BENCHMARK(PlayClip)
    ->ArgName("mode")
    ->Arg(IntoImage)
    ->Arg(AsSprite)
    ->Arg(InAWindow)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
