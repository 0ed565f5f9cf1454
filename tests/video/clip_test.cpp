// Clips made at test time with FFmpeg's encoders, played through the whole module on the real
// graphics device by a fake millisecond clock: each container and codec into an image, as a
// sprite and in a video window, checked against the colours of its frames; timing, pause,
// resume, stop, loop, end, volume and speed, the sound heard on the sounds' device or on the music
// device; the sound among the sounds and with their device gone; damaged and foreign files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "image/image.h"
#include "platform/audio/audio.h"
#include "platform/audio/audio_test_util.h"
#include "platform/media/clip_maker.h"
#include "platform/media/media.h"
#include "platform/os/os.h"
#include "platform/window/window.h"
#include "sound/sound.h"
#include "sound/sound_internal.h"
#include "sprite/sprite.h"
#include "support/device_fixture.h"
#include "support/image_pixels.h"
#include "video/clip_modules.h"
#include "video/video.h"
#include "video/video_internal.h"

namespace korvo::video::test {
namespace {

using media::test::ClipRecipe;
using media::test::MakeClip;
using media::test::TempFile;

std::atomic<uint32_t> fakeNow{1000};

constexpr int ScreenW = 128, ScreenH = 96;

// How far a decoded colour may lie from the one encoded (lossy codecs, YUV round trips).
constexpr int Tolerance = 40;

bool Near(uint32_t argb, uint32_t rgb) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((argb >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > Tolerance) return false;
    return true;
}

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// The video module over the real device, with the real image and sprite modules, on a fake clock.
class ClipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fakeNow = 1000;
        os::SetMillisecondSource([] { return fakeNow.load(); });
        ASSERT_TRUE(offscreen.Make({.title = "clip test", .width = ScreenW, .height = ScreenH}));
        ResetCoreData();
        core = GetCoreData();
        RegisterErrorRecord(CoreErrorRecord());
        RecordRuntimeError(0);
        korvo::test::PointCoreAtDevice(core, offscreen.device, ScreenW, ScreenH);
        // The engine window the video windows are placed in, of the display's size.
        ASSERT_TRUE(window::Initialize());
        engineWindow = window::Window::Create({.title = "clip test", .width = ScreenW, .height = ScreenH});
        ASSERT_NE(engineWindow, nullptr);
        core->hWnd = engineWindow.get();
        korvo::test::LinkDevice(offscreen.device);
        StartClipModules(core);
    }
    void TearDown() override {
        StopClipModules();
        core->hWnd = nullptr;
        engineWindow.reset();
        korvo::test::ReleaseCoreAndLinks(core);
        EXPECT_EQ(offscreen.Release(), 0u);
        os::SetMillisecondSource(nullptr);
    }

  public:
    // Moves the clock on and lets the decoders catch up, then runs the module's frame.
    void Step(uint32_t ms = 0) {
        fakeNow += ms;
        ASSERT_TRUE(media::WaitForClipDecoders());
        video::Update();
    }

  protected:
    // What the back buffer holds at (x, y), as 0xAARRGGBB.
    uint32_t BackBufferPixel(int x, int y) {
        const std::vector<uint32_t> px = korvo::test::ReadRenderTarget(offscreen.device, core->backBuffer);
        return px.empty() ? 0xDEADBEEF : px[size_t(y) * ScreenW + size_t(x)];
    }

    // What the window shows at (x, y) once the back buffer is presented: whole, or (`strips`) as
    // the display presents it around the core record's video rectangle.
    uint32_t WindowPixel(int x, int y, bool strips) {
        gfx::Device* d = offscreen.device;
        const int* vr = core->videoRect;
        if (strips) {
            const gfx::Rect parts[4] = {{0, 0, ScreenW, vr[1]},
                                        {0, vr[1], vr[0], vr[3]},
                                        {vr[2], vr[1], ScreenW, vr[3]},
                                        {0, vr[3], ScreenW, ScreenH}};
            for (const gfx::Rect& r : parts)
                if (r.left < r.right && r.top < r.bottom) d->Present(&r, &r, nullptr, nullptr);
        } else {
            d->Present(nullptr, nullptr, nullptr, nullptr);
        }
        gfx::Surface* s = nullptr;
        if (gfx::Failed(d->CreateOffscreenPlainSurface(ScreenW, ScreenH, gfx::FmtA8R8G8B8, gfx::PoolSystemMem,
                                                       &s, nullptr)))
            return 0xDEADBEEF;
        uint32_t v = 0xDEADBEEF;
        gfx::LockedRect l{};
        if (gfx::Succeeded(d->GetFrontBufferData(0, s)) &&
            gfx::Succeeded(s->LockRect(&l, nullptr, gfx::LockReadOnly))) {
            std::memcpy(&v, static_cast<const uint8_t*>(l.bits) + size_t(y) * size_t(l.pitch) + size_t(x) * 4,
                        4);
            s->UnlockRect();
        }
        s->Release();
        return v;
    }

    // The pixel of image `image` at (x, y) as 0xAARRGGBB.
    static uint32_t ImagePixel(int image, int x, int y) {
        int w = 0;
        const std::vector<uint8_t> px = korvo::test::ImagePixels(image, &w);
        const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4;
        if (px.size() < at + 4) return 0xDEADBEEF;
        return uint32_t(px[at]) | uint32_t(px[at + 1]) << 8 | uint32_t(px[at + 2]) << 16 |
               uint32_t(px[at + 3]) << 24;
    }

    static int Err() { return LastRuntimeError(); }

    korvo::test::OffscreenDevice offscreen;
    std::unique_ptr<window::Window> engineWindow;
    CoreData* core = nullptr;
};

// One container and codec pair of the period, with the sound it is made with.
struct Codec {
    const char* name;
    ClipRecipe recipe;
};

const Codec Codecs[] = {
    {"AviMjpegPcm",
     {.container = "avi",
      .videoCodec = "mjpeg",
      .audioCodec = "pcm_s16le",
      .extra = {"-pix_fmt", "yuvj420p"}}},
    {"AviMsMpeg4v1", {.container = "avi", .videoCodec = "msmpeg4v1"}},
    {"AviMsMpeg4v2AdpcmMs", {.container = "avi", .videoCodec = "msmpeg4v2", .audioCodec = "adpcm_ms"}},
    {"AviMsMpeg4v3Mp3", {.container = "avi", .videoCodec = "msmpeg4", .audioCodec = "libmp3lame"}},
    {"AviDivxImaAdpcm",
     {.container = "avi", .videoCodec = "mpeg4", .audioCodec = "adpcm_ima_wav", .extra = {"-vtag", "DIVX"}}},
    {"AviXvid", {.container = "avi", .videoCodec = "libxvid", .extra = {"-vtag", "XVID"}}},
    {"AviCinepakPcm", {.container = "avi", .videoCodec = "cinepak", .audioCodec = "pcm_u8"}},
    {"AviIndeo", {.container = "avi", .videoCodec = "indeo5"}},
    {"AviUncompressed", {.container = "avi", .videoCodec = "rawvideo", .extra = {"-pix_fmt", "bgr24"}}},
    {"MpegPsMpeg1Mp2", {.container = "mpeg", .videoCodec = "mpeg1video", .audioCodec = "mp2", .rate = 44100}},
    {"MpegPsMpeg2Mp2", {.container = "vob", .videoCodec = "mpeg2video", .audioCodec = "mp2", .rate = 48000}},
    {"AsfWmv1Wma2", {.container = "asf", .videoCodec = "wmv1", .audioCodec = "wmav2"}},
    {"AsfWmv2Wma1", {.container = "asf", .videoCodec = "wmv2", .audioCodec = "wmav1"}},
};

void PrintTo(const Codec& c, std::ostream* os) { *os << c.name; }

class CodecTest : public ClipTest, public ::testing::WithParamInterface<Codec> {
  protected:
    void TearDown() override {
        unsetenv("KORVO_VIDEO_WINDOW");
        ClipTest::TearDown();
    }
};

// Each colour of the clip seen in the middle of its frames: 100, 300 and 500 ms in.
template <class Read>
void ExpectColours(ClipTest& t, const ClipRecipe& r, const char* mode, Read read) {
    for (size_t k = 0; k < r.colours.size(); ++k) {
        t.Step(k == 0 ? 100 : 200);
        const uint32_t got = read();
        EXPECT_TRUE(Near(got, r.colours[k])) << mode << " colour " << k << ": " << Hex(got);
    }
}

TEST_P(CodecTest, PlaysInEveryMode) {
    const Codec& c = GetParam();
    TempFile clip(std::string(c.name) + ".clip");
    std::string why;
    if (!MakeClip(c.recipe, clip.path, &why)) GTEST_SKIP() << c.name << ": " << why;

    // Image mode: the frame is copied into the image each frame.
    LoadAnimation(clip.path.c_str(), 1);
    ASSERT_EQ(Err(), 0);
    ASSERT_EQ(AnimationExists(1), 1);
    EXPECT_EQ(GetAnimationWidth(1), 64);  // the clip's own size before it is placed
    EXPECT_EQ(GetAnimationHeight(1), 48);
    ASSERT_EQ(Module().slots[1].videoWindow.get(), nullptr);
    PlayAnimationToImage(1, 5, 0, 0, 64, 48);
    ExpectColours(*this, c.recipe, "image", [] { return ImagePixel(5, 32, 24); });

    // Sprite mode: the renderer's texture drawn at the clip's place.
    LoadAnimation(clip.path.c_str(), 1);
    PlayAnimationAt(1, 16, 16);
    ExpectColours(*this, c.recipe, "sprite", [this] { return BackBufferPixel(48, 40); });

    // Window mode: drawn over the window's picture where the clip is placed, whether the window
    // is presented whole or around the video rectangle; the back buffer stays as it was.
    DeleteAnimation(1);
    offscreen.device->Clear(0, nullptr, gfx::ClearTarget, 0xFF202020u, 1.0f, 0);
    setenv("KORVO_VIDEO_WINDOW", "1", 1);
    LoadAnimation(clip.path.c_str(), 2);
    unsetenv("KORVO_VIDEO_WINDOW");
    ASSERT_EQ(AnimationExists(2), 1);
    ASSERT_NE(Module().slots[2].videoWindow.get(), nullptr);
    PlayAnimationIn(2, 40, 20, 104, 68);
    bool strips = false;
    ExpectColours(*this, c.recipe, "window", [&] { return WindowPixel(72, 44, strips = !strips); });
    EXPECT_EQ(WindowPixel(20, 44, true) & 0xFFFFFF, 0x202020u);
    EXPECT_EQ(BackBufferPixel(72, 44) & 0xFFFFFF, 0x202020u);
    DeleteAnimation(2);
    EXPECT_EQ(core->videoRect[2], 0);
    EXPECT_EQ(WindowPixel(72, 44, false) & 0xFFFFFF, 0x202020u);  // the window is gone with the clip
}

// A clip of one macroblock, four frames: its size and first colour. With KORVO_WRITE_CORPUS
// naming a folder the clip is written there too, a seed of fuzz_clip.
TEST_P(CodecTest, AClipOfOneMacroblockPlays) {
    const Codec& c = GetParam();
    ClipRecipe tiny = c.recipe;
    tiny.width = tiny.height = 16;
    tiny.colours = {0xFF0000, 0x0000FF};
    tiny.framesEach = 2;
    TempFile clip(std::string(c.name) + ".tiny");
    std::string why;
    if (!MakeClip(tiny, clip.path, &why)) GTEST_SKIP() << c.name << ": " << why;
    if (const char* corpus = std::getenv("KORVO_WRITE_CORPUS")) {
        const auto bytes = os::ReadWholeFile(clip.path);
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(os::WriteWholeFile(std::string(corpus) + "/" + c.name, bytes->data(), bytes->size()));
    }
    LoadAnimation(clip.path.c_str(), 1);
    ASSERT_EQ(Err(), 0);
    EXPECT_EQ(GetAnimationWidth(1), 16);
    EXPECT_EQ(GetAnimationHeight(1), 16);
    PlayAnimationToImage(1, 5, 0, 0, 16, 16);
    Step(30);
    EXPECT_TRUE(Near(ImagePixel(5, 8, 8), 0xFF0000)) << Hex(ImagePixel(5, 8, 8));
}

INSTANTIATE_TEST_SUITE_P(Clips, CodecTest, ::testing::ValuesIn(Codecs),
                         [](const ::testing::TestParamInfo<Codec>& i) { return std::string(i.param.name); });

// A clip whose quarters differ, shown in each mode at its own size and scaled: each quarter lands
// where it belongs (the frames travel bottom-up part of the way; turned over or mirrored on one
// of the paths, the quarters would change places).
TEST_F(CodecTest, ThePictureIsUprightInEveryMode) {
    const ClipRecipe r{.container = "avi",
                       .videoCodec = "rawvideo",
                       .colours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
                       .quadrants = true,
                       .extra = {"-pix_fmt", "bgr24"}};
    TempFile clip("quarters.avi");
    std::string why;
    if (!MakeClip(r, clip.path, &why)) GTEST_SKIP() << why;
    // The centre of each quarter of (l, t, r, b), read by `read`: the first frame's four colours.
    const auto expectQuarters = [&](const char* mode, int left, int top, int right, int bottom, auto read) {
        const int w = right - left, h = bottom - top;
        for (int q = 0; q < 4; ++q) {
            const int x = left + w / 4 + (q % 2) * w / 2, y = top + h / 4 + (q / 2) * h / 2;
            EXPECT_EQ(read(x, y) & 0xFFFFFF, r.colours[size_t(q)]) << mode << ", quarter " << q;
        }
    };
    LoadAnimation(clip.path.c_str(), 1);
    PlayAnimationToImage(1, 5, 0, 0, 64, 48);
    Step(20);
    expectQuarters("image", 0, 0, 64, 48, [](int x, int y) { return ImagePixel(5, x, y); });
    PlayAnimationToImage(1, 6, 8, 4, 120, 88);
    Step(20);
    expectQuarters("image, scaled", 8, 4, 120, 88, [](int x, int y) { return ImagePixel(6, x, y); });
    // A clip played into an image goes on into it at the rectangle of a later play command; a clip
    // loaded again is drawn as a sprite.
    offscreen.device->Clear(0, nullptr, gfx::ClearTarget, 0xFF202020u, 1.0f, 0);
    PlayAnimationIn(1, 16, 12, 112, 84);
    Step(20);
    expectQuarters("image, placed again", 16, 12, 112, 84, [](int x, int y) { return ImagePixel(6, x, y); });
    EXPECT_EQ(BackBufferPixel(40, 30) & 0xFFFFFF, 0x202020u);
    LoadAnimation(clip.path.c_str(), 1);
    PlayAnimationIn(1, 16, 12, 112, 84);
    Step(20);
    expectQuarters("sprite, scaled", 16, 12, 112, 84, [this](int x, int y) { return BackBufferPixel(x, y); });
    DeleteAnimation(1);
    setenv("KORVO_VIDEO_WINDOW", "1", 1);
    LoadAnimation(clip.path.c_str(), 2);
    unsetenv("KORVO_VIDEO_WINDOW");
    PlayAnimationIn(2, 24, 8, 120, 80);
    Step(20);
    expectQuarters("window, scaled", 24, 8, 120, 80,
                   [this](int x, int y) { return WindowPixel(x, y, false); });
}

// ---- Time, controls and sound, on clips of exact colours (uncompressed frames, PCM sound) ----

// Where a clip's sound is heard: on the sounds' device when the sound module has made one (the
// engine's case), else on the music player's.
enum class SoundOn { SoundsDevice, MusicDevice };

void PrintTo(SoundOn on, std::ostream* os) {
    *os << (on == SoundOn::SoundsDevice ? "the sounds' device" : "the music device");
}

// The clip of exact colours and a tone, heard on one device or the other.
class ClipSoundTest : public ClipTest {
  protected:
    void SetUp() override {
        ClipTest::SetUp();
        if (HasFatalFailure()) return;
        std::string why;
        // 15 frames at 25 a second: red 0-200 ms, green 200-400, blue 400-600; a 440 Hz tone.
        recipe = {.container = "avi",
                  .videoCodec = "rawvideo",
                  .audioCodec = "pcm_s16le",
                  .extra = {"-pix_fmt", "bgr24"}};
        if (!MakeClip(recipe, clip.path, &why)) GTEST_SKIP() << why;
    }
    void TearDown() override {
        ClipTest::TearDown();
        sound::Destructor();
    }

    // The sound module started on the null device, as the engine starts it before the video one.
    void StartSounds() {
        setenv("KORVO_AUDIO", "null", 1);
        sound::Constructor(nullptr);
        sound::SetErrorHandler(CoreErrorRecord());
        sound::PassCoreData(core);
        ASSERT_TRUE(sound::Module().system && sound::Module().system->Device());
        on = SoundOn::SoundsDevice;
        Heard();  // from here on
    }
    static audio::Device* SoundsDevice() {
        return sound::Module().system ? sound::Module().system->Device() : nullptr;
    }

    // Loads the clip into slot 1 and plays it into image 5 (the clock at the clip's start).
    void Start() {
        LoadAnimation(clip.path.c_str(), 1);
        ASSERT_EQ(AnimationExists(1), 1);
        PlayAnimationToImage(1, 5, 0, 0, 64, 48);
    }
    uint32_t Shown() const { return ImagePixel(5, 32, 24) & 0xFFFFFF; }

    // The device the clip's sound should be heard on, and its mixing rate.
    audio::Device* Output() const {
        return on == SoundOn::SoundsDevice ? SoundsDevice() : media::MusicOutputDevice();
    }
    double Rate() const {
        audio::Device* d = Output();
        return d ? d->PrimaryFormat().samplesPerSec : 44100;
    }
    size_t Frames(double ms) const { return size_t(ms * Rate() / 1000); }
    // What that device played since the last call: both channels (interleaved floats), or one.
    std::vector<float> Heard() const {
        audio::Device* d = Output();
        return d ? audio::test::ToFloat(d->TakeRenderedOutput()) : std::vector<float>{};
    }
    std::vector<float> Sound() const { return audio::test::Channel(Heard(), 2, 0); }
    // The first and last output frames louder than a hundredth of full scale, in milliseconds.
    std::pair<double, double> AudibleSpan(const std::vector<float>& x) const {
        size_t first = x.size(), last = 0;
        for (size_t i = 0; i < x.size(); ++i)
            if (std::fabs(x[i]) > 0.01f) {
                first = std::min(first, i);
                last = i;
            }
        return {first * 1000.0 / Rate(), (last + 1) * 1000.0 / Rate()};
    }

    ClipRecipe recipe;
    TempFile clip{"timing.avi"};
    SoundOn on = SoundOn::MusicDevice;
};

// Time, controls and sound on each device.
class TimingTest : public ClipSoundTest, public ::testing::WithParamInterface<SoundOn> {
  protected:
    void SetUp() override {
        ClipSoundTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        if (GetParam() == SoundOn::SoundsDevice) StartSounds();
        Sound();  // what earlier clips left in the output
    }
};

TEST_P(TimingTest, ThePictureFollowsTheClock) {
    Start();
    struct Case {
        uint32_t step;
        uint32_t colour;
    } cases[] = {{0, 0xFF0000}, {199, 0xFF0000}, {1, 0x00FF00}, {198, 0x00FF00}, {2, 0x0000FF}};
    for (const Case& c : cases) {
        Step(c.step);
        EXPECT_EQ(Shown(), c.colour) << "at " << fakeNow - 1000;
    }
    // Frames the program's frames were too slow for are dropped: one frame of the program 150 ms
    // after the last shows the newest picture due then.
    LoadAnimation(clip.path.c_str(), 1);
    PlayAnimationToImage(1, 5, 0, 0, 64, 48);
    Step(0);
    Step(450);
    EXPECT_EQ(Shown(), 0x0000FFu);
    media::ClipStats stats;
    ASSERT_EQ(media::GetClipStats(Module().slots[1].graph.get(), &stats), media::Ok);
    // Every one of the 12 frames due by then went one way or the other, most of them dropped
    // (and the first picture once more: it was shown at the load, before the play went back to
    // the start).
    EXPECT_EQ(stats.picturesShown + stats.picturesDropped, 13u);
    EXPECT_GE(stats.picturesDropped, 8u);
}

TEST_P(TimingTest, PauseHoldsTheStopAndPlayStartAgain) {
    Start();
    Step(100);
    PauseAnimation(1);
    EXPECT_EQ(AnimationIsPaused(1), 1);
    Step(1000);
    EXPECT_EQ(Shown(), 0xFF0000u);  // held
    EXPECT_EQ(AnimationIsPlaying(1), 1);
    ResumeAnimation(1);
    Step(150);  // 250 ms into the clip
    EXPECT_EQ(Shown(), 0x00FF00u);
    StopAnimation(1);
    EXPECT_EQ(AnimationIsPlaying(1), 0);
    Step(1000);
    EXPECT_EQ(Shown(), 0x00FF00u);
    PlayAnimation(1);  // from the start, at the stored place
    Step(50);
    EXPECT_EQ(Shown(), 0xFF0000u);
    EXPECT_EQ(AnimationIsPlaying(1), 1);
}

TEST_P(TimingTest, TheEndAndLooping) {
    Start();
    Step(550);
    EXPECT_EQ(AnimationIsPlaying(1), 1);
    Step(100);  // past the end of the last frame
    EXPECT_EQ(AnimationIsPlaying(1), 0);
    EXPECT_EQ(AnimationExists(1), 1);
    Step(500);
    EXPECT_EQ(Shown(), 0x0000FFu);  // the last picture stays
    // Looping: back to the start at the end, playing on.
    LoopAnimationToTarget(1, 0, 0, 0, 64, 48);
    Step(650);
    EXPECT_EQ(AnimationIsPlaying(1), 1);
    EXPECT_EQ(AnimationIsLooping(1), 1);
    Step(100);
    EXPECT_EQ(Shown(), 0xFF0000u);
    Step(200);
    EXPECT_EQ(Shown(), 0x00FF00u);
}

TEST_P(TimingTest, TheSoundPlaysWithThePicture) {
    Start();
    for (int i = 0; i < 9; ++i) Step(100);
    const std::vector<float> heard = Sound();
    const auto [first, last] = AudibleSpan(heard);
    EXPECT_LT(first, 5.0);           // from the start of the picture
    EXPECT_NEAR(last, 600.0, 10.0);  // to the end of the clip
    const std::vector<float> middle(heard.begin() + Frames(100), heard.begin() + Frames(500));
    EXPECT_NEAR(audio::test::ToneAmplitude(middle, 440, Rate()), 0.5, 0.05);
    // On the sounds' device the clip made no device of its own.
    EXPECT_EQ(media::MusicOutputDevice() != nullptr, GetParam() == SoundOn::MusicDevice);
}

TEST_P(TimingTest, VolumeIsInHundredthsOfADecibelBelowFull) {
    // 100 full, 0 silent, in between (volume - 100) x 100 hundredths of a decibel.
    struct Case {
        int volume;
        double gain;
    } cases[] = {{100, 1.0}, {90, 0.3162}, {70, 0.0316}, {0, 0.0}, {150, 1.0}};
    for (const Case& c : cases) {
        Start();
        SetAnimationVolume(1, c.volume);
        EXPECT_EQ(GetAnimationVolume(1), c.volume);
        Step(0);
        Sound();
        Step(300);
        const std::vector<float> heard = Sound();
        EXPECT_NEAR(audio::test::ToneAmplitude(heard, 440, Rate()), 0.5 * c.gain, 0.02 + 0.05 * c.gain)
            << "volume " << c.volume;
    }
}

TEST_P(TimingTest, SpeedSlowsPictureAndSoundTogether) {
    Start();
    SetAnimationSpeed(1, 50);
    EXPECT_EQ(GetAnimationSpeed(1), 50);
    Step(0);
    Step(350);  // 175 ms into the clip
    EXPECT_EQ(Shown(), 0xFF0000u);
    Step(100);  // 225 ms
    EXPECT_EQ(Shown(), 0x00FF00u);
    for (int i = 0; i < 6; ++i) Step(100);
    EXPECT_EQ(AnimationIsPlaying(1), 1);  // 525 ms into the clip: at full speed it would have ended
    std::vector<float> heard = Sound();
    const std::vector<float> middle(heard.begin() + Frames(100), heard.begin() + Frames(680));
    EXPECT_NEAR(audio::test::ToneAmplitude(middle, 220, Rate()), 0.5, 0.06);  // an octave down
    for (int i = 0; i < 2; ++i) Step(100);
    EXPECT_EQ(AnimationIsPlaying(1), 0);  // 1250 ms: past the clip's end at half speed
    const std::vector<float> rest = Sound();
    heard.insert(heard.end(), rest.begin(), rest.end());
    const auto [first, last] = AudibleSpan(heard);
    EXPECT_LT(first, 5.0);
    EXPECT_NEAR(last, 1200.0, 20.0);  // twice the clip's length
    // Speed 0 holds picture and sound; more than 100 plays at the clip's own speed.
    Start();
    SetAnimationSpeed(1, 0);
    Step(0);
    Sound();
    Step(500);
    EXPECT_EQ(Shown(), 0xFF0000u);
    EXPECT_LT(audio::test::Rms(Sound()), 0.005);
    SetAnimationSpeed(1, 200);
    Step(250);
    EXPECT_EQ(Shown(), 0x00FF00u);
}

TEST_P(TimingTest, ReleasingAPlayingClipStopsItsThread) {
    Start();
    Step(100);
    LoadAnimation(clip.path.c_str(), 1);  // again, while the first one decodes
    PlayAnimationAt(1, 0, 0);
    Step(100);
    DeleteAnimation(1);
    EXPECT_EQ(AnimationExists(1), 0);
    Start();
    RefreshD3D(0);
    EXPECT_EQ(AnimationExists(1), 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, TimingTest, ::testing::Values(SoundOn::SoundsDevice, SoundOn::MusicDevice),
                         [](const ::testing::TestParamInfo<SoundOn>& i) {
                             return i.param == SoundOn::SoundsDevice ? "OnTheSoundsDevice"
                                                                     : "OnTheMusicDevice";
                         });

// ---- The clip's sound among the sounds -----------------------------------------------------

class SoundsDeviceTest : public ClipSoundTest {
  protected:
    void SetUp() override {
        ClipSoundTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        StartSounds();
    }
    // A looping tone of `hz` at a quarter of full scale in sound `number` (2-D, or 3-D).
    void LoopTone(int number, double hz, bool threeD) {
        const std::vector<uint8_t> pcm = audio::test::Sine16(hz, 22050, 22050, 0.25);
        ASSERT_TRUE(audio::WriteWaveFile(tone.path, audio::WaveFormat::Pcm(1, 22050, 16), pcm.data(),
                                         uint32_t(pcm.size())));
        (threeD ? sound::Load3DSound : sound::LoadSound)(tone.path.c_str(), number);
        ASSERT_EQ(sound::SoundExists(number), 1);
        sound::LoopSound(number);
    }
    // The level of each tone in the left and right channels of what the sounds' device played
    // during the next 300 ms.
    std::vector<std::pair<double, double>> Levels(const std::vector<double>& tones) {
        Heard();
        Step(300);
        const std::vector<float> both = Heard();
        const std::vector<float> left = audio::test::Channel(both, 2, 0),
                                 right = audio::test::Channel(both, 2, 1);
        std::vector<std::pair<double, double>> out;
        for (double hz : tones)
            out.push_back({audio::test::ToneAmplitude(left, hz, Rate()),
                           audio::test::ToneAmplitude(right, hz, Rate())});
        return out;
    }

    TempFile tone{"tone.wav"};
};

// A clip's sound and the sounds come out of the one device's mix, each with its own settings: a
// 2-D sound's pan, a 3-D sound's distance to the listener, the clip's volume; the device keeps
// the sounds' mixing format.
TEST_F(SoundsDeviceTest, AClipAndTheSoundsComeOutOfOneMix) {
    LoopTone(1, 1000, false);
    sound::SetSoundPan(1, -10000);  // the left only
    LoopTone(2, 1500, true);
    sound::PositionSound(2, 0, 0, 400);  // 4 units ahead: a quarter of its level
    sound::Update();
    sound::Update();
    Start();
    SetAnimationVolume(1, 90);  // -10 dB
    Step(0);
    struct Case {
        const char* what;
        double hz, left, right;
    };
    auto check = [&](const std::vector<Case>& cases) {
        std::vector<double> tones;
        for (const Case& c : cases) tones.push_back(c.hz);
        const auto levels = Levels(tones);
        for (size_t i = 0; i < cases.size(); ++i) {
            EXPECT_NEAR(levels[i].first, cases[i].left, 0.01) << cases[i].what << ", left";
            EXPECT_NEAR(levels[i].second, cases[i].right, 0.01) << cases[i].what << ", right";
        }
    };
    check({{"the clip", 440, 0.158, 0.158},
           {"the 2-D sound", 1000, 0.25, 0},
           {"the 3-D sound", 1500, 0.0625, 0.0625}});
    // The listener walks up to the 3-D sound: it alone grows louder.
    sound::PositionListener(0, 0, 300);
    sound::Update();
    sound::Update();
    check({{"the clip", 440, 0.158, 0.158},
           {"the 2-D sound", 1000, 0.25, 0},
           {"the 3-D sound", 1500, 0.25, 0.25}});
    EXPECT_EQ(media::MusicOutputDevice(), nullptr);
    EXPECT_EQ(SoundsDevice()->PrimaryFormat(), audio::WaveFormat::Pcm(2, 22050, 16));
}

// The sounds' device destroyed while a clip plays on it: the clip plays on silently to the end of
// its picture, plays again, and is deleted, all without a device of its own. A clip loaded then
// plays on the music device; one loaded once the sound module has a device again, on that one.
TEST_F(SoundsDeviceTest, TheSoundsDeviceGoesWhileAClipPlays) {
    LoopTone(1, 1000, false);
    Start();
    Step(100);
    EXPECT_GT(audio::test::ToneAmplitude(Sound(), 440, Rate()), 0.3);
    sound::Destructor();
    EXPECT_EQ(audio::PrimaryOutput(), nullptr);
    Step(150);
    EXPECT_EQ(Shown(), 0x00FF00u);  // 250 ms: the picture follows the clock
    Step(300);
    EXPECT_EQ(AnimationIsPlaying(1), 1);
    Step(200);
    EXPECT_EQ(AnimationIsPlaying(1), 0);  // 750 ms: ended with its picture
    EXPECT_EQ(media::MusicOutputDevice(), nullptr);
    PlayAnimation(1);
    Step(100);
    EXPECT_EQ(Shown(), 0xFF0000u);
    Step(600);
    EXPECT_EQ(AnimationIsPlaying(1), 0);
    DeleteAnimation(1);

    on = SoundOn::MusicDevice;
    Start();
    ASSERT_NE(media::MusicOutputDevice(), nullptr);
    Sound();
    Step(0);
    Step(300);
    EXPECT_NEAR(audio::test::ToneAmplitude(Sound(), 440, Rate()), 0.5, 0.05);

    StartSounds();
    Start();  // the clip on the music device goes with the load
    EXPECT_EQ(media::MusicOutputDevice(), nullptr);
    Step(0);
    Sound();
    Step(300);
    EXPECT_NEAR(audio::test::ToneAmplitude(Sound(), 440, Rate()), 0.5, 0.05);
}

// A refresh of the device (mode 0 then 1, in the display's order) while a clip plays: the clip goes
// with its slot, the sounds play on, and a clip loaded after it mixes with them again.
TEST_F(SoundsDeviceTest, ARefreshWhileAClipPlays) {
    LoopTone(1, 1000, false);
    Start();
    Step(100);
    for (int mode : {0, 1}) {
        RefreshD3D(mode);
        sound::RefreshD3D(mode);
    }
    EXPECT_EQ(AnimationExists(1), 0);
    auto levels = Levels({440, 1000});
    EXPECT_LT(levels[0].first, 0.005);
    EXPECT_NEAR(levels[1].first, 0.25, 0.01);
    Start();
    Step(0);
    levels = Levels({440, 1000});
    EXPECT_NEAR(levels[0].first, 0.5, 0.05);
    EXPECT_NEAR(levels[1].first, 0.25, 0.01);
}

// ---- How the graph shows a clip ------------------------------------------------------------

// A renderer that cannot make its texture leaves the clip to a video window; with neither a
// renderer nor a device nothing can show it.
TEST_F(ClipTest, AClipTheRendererRefusesGoesToAVideoWindow) {
    ClipRecipe r{.container = "avi", .videoCodec = "rawvideo", .extra = {"-pix_fmt", "bgr24"}};
    TempFile clip("refused.avi");
    std::string why;
    if (!MakeClip(r, clip.path, &why)) GTEST_SKIP() << why;
    media::HResult made = media::Ok;
    CTextureRenderer renderer(nullptr, &made);
    renderer.makeTexture = [](uint32_t, uint32_t, gfx::Texture** out) {
        *out = nullptr;
        return gfx::ErrOutOfVideoMemory;
    };
    media::ClipGraphSetup setup{.renderer = &renderer, .device = offscreen.device};
    {
        media::Ref<media::GraphBuilder> graph;
        ASSERT_EQ(media::CreateClipGraph(setup, graph.Receive()), media::Ok);
        ASSERT_EQ(graph->RenderFile(clip.path), media::Ok);
        EXPECT_NE(graph.Query<media::VideoWindow>().get(), nullptr);
    }
    {
        media::Ref<media::GraphBuilder> graph;
        ASSERT_EQ(media::CreateClipGraph({}, graph.Receive()), media::Ok);
        EXPECT_EQ(graph->RenderFile(clip.path), media::ErrTypeNotAccepted);
    }
}

// ---- Files that are no clips ---------------------------------------------------------------

TEST_F(ClipTest, FilesThatAreNoClipsFailTheLoad) {
    TempFile text("text.avi"), noise("noise.mpg"), sound("sound.wav"), fifo("pipe.avi"), truncated("cut.avi");
    ASSERT_TRUE(media::test::WriteBytes(text.path, "RIFF....AVI LIST", 16));
    std::vector<uint8_t> bytes(4096);
    uint32_t x = 12345;
    for (uint8_t& b : bytes) b = uint8_t((x = x * 1103515245 + 12345) >> 24);
    ASSERT_TRUE(media::test::WriteBytes(noise.path, bytes.data(), bytes.size()));
    std::string why;
    if (!media::test::MakeTone("wav", "pcm_s16le", 0.2, 22050, 1, sound.path, &why)) GTEST_SKIP() << why;
    ASSERT_EQ(::mkfifo(fifo.path.c_str(), 0600), 0);
    for (const std::string& name : {text.path, noise.path, sound.path, fifo.path, os::PrivateTempFolder(),
                                    os::PrivateTempFolder() + "/missing.avi"}) {
        RecordRuntimeError(0);
        LoadAnimation(name.c_str(), 3);
        EXPECT_EQ(Err(), 2002) << name;
        EXPECT_EQ(AnimationExists(3), 0) << name;
    }
    // A clip cut short loads and plays to where it stops, or fails the load.
    ClipRecipe r{.container = "avi", .videoCodec = "mpeg4", .audioCodec = "libmp3lame"};
    TempFile whole("whole.avi");
    if (!MakeClip(r, whole.path, &why)) GTEST_SKIP() << why;
    std::vector<uint8_t> all;
    if (std::FILE* f = std::fopen(whole.path.c_str(), "rb")) {
        uint8_t b[4096];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0) all.insert(all.end(), b, b + n);
        std::fclose(f);
    }
    for (size_t keep : {all.size() / 2, all.size() / 5, size_t(600)}) {
        ASSERT_TRUE(media::test::WriteBytes(truncated.path, all.data(), keep));
        RecordRuntimeError(0);
        LoadAnimation(truncated.path.c_str(), 3);
        if (AnimationExists(3) == 0) {
            EXPECT_EQ(Err(), 2002);
            continue;
        }
        PlayAnimationToImage(3, 6, 0, 0, 64, 48);
        for (int i = 0; i < 8 && AnimationIsPlaying(3); ++i) Step(100);
        EXPECT_EQ(AnimationIsPlaying(3), 0) << keep << " bytes";
    }
}

}  // namespace
}  // namespace korvo::video::test
