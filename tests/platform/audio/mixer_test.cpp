// The mixer heard through the null device: level, pan, pitch and resampling quality, one-shot
// ends, cursors, duplicates, 3-D gains with deferred settings, lost buffers, the SDL backend.
#include <gtest/gtest.h>

#include <thread>

#include "platform/audio/audio.h"
#include "platform/audio/audio_test_util.h"
#include "platform/audio/mixer_internal.h"
#include "support/support.h"

namespace korvo::audio {
namespace {

using test::Channel;
using test::Rms;
using test::Sine16;
using test::ToFloat;
using test::ToneAmplitude;

// The fixture mixes at this rate and Tone records at it by default, so a plain tone plays one
// source frame per output frame, and 100 ms of output is 2205 frames.
constexpr uint32_t Rate = 22050;
constexpr uint32_t Flags2D = CapsCtrlVolume | CapsCtrlPan | CapsCtrlFrequency;

// Drives a null device by a fake clock: advancing the clock is what makes output appear, so the
// tests hear exact amounts of sound without waiting in real time.
class NullMixer : public ::testing::Test {
  protected:
    void SetUp() override {
        device = CreateDevice("null");
        ASSERT_TRUE(device);
        ASSERT_STREQ(device->BackendName(), "null");
        // Listen decodes 16-bit samples and the tests pick channels out of stereo frames, so both
        // depend on this format. A test that changes the channel count or sample width has to read
        // the output itself, as EightBitMonoMixingFormat does.
        ASSERT_EQ(device->SetPrimaryFormat(WaveFormat::Pcm(2, Rate, 16)), HrOk);
    }
    // Makes a buffer exactly as large as the bytes and fills it under a lock over its whole
    // length. The checks are EXPECT rather than ASSERT because gtest's fatal assertions need a
    // function returning void.
    std::shared_ptr<Buffer> MakeBuffer(const std::vector<uint8_t>& bytes, WaveFormat f,
                                       uint32_t flags = Flags2D) {
        std::shared_ptr<Buffer> b;
        EXPECT_EQ(device->CreateBuffer({flags, uint32_t(bytes.size()), f}, &b), HrOk);
        BufferLock lock;
        EXPECT_EQ(b->Lock(0, uint32_t(bytes.size()), &lock), HrOk);
        std::memcpy(lock.Data(), bytes.data(), bytes.size());
        return b;
    }
    // A mono sine at half of full scale, Sine16's default, which is where the expected 0.5
    // readings come from. 1000 Hz for one second is 1000 whole cycles, so a looping tone has no
    // jump at its seam to disturb the measurements.
    std::shared_ptr<Buffer> Tone(double hz, double seconds = 1.0, uint32_t rate = Rate,
                                 uint32_t flags = Flags2D) {
        return MakeBuffer(Sine16(hz, rate, uint32_t(rate * seconds)), WaveFormat::Pcm(1, rate, 16), flags);
    }
    // What the device played during the next `ms` milliseconds, as interleaved floats.
    std::vector<float> Listen(uint32_t ms) {
        // Output left from earlier steps is thrown away first, so a measurement holds nothing
        // rendered before the latest change.
        device->TakeRenderedOutput();
        clock.Advance(ms);
        return ToFloat(device->TakeRenderedOutput());
    }
    // Members are destroyed in reverse order, so declaring the clock first keeps it in place until
    // the device is gone.
    korvo::test::FakeClock clock;
    std::unique_ptr<Device> device;
};

TEST_F(NullMixer, PlaysAToneAtItsLevelOnlyWhilePlaying) {
    auto b = Tone(1000);
    auto quiet = Listen(100);
    // The device renders even with nothing playing: 22050 Hz for 100 ms is 2205 frames, times two
    // interleaved channels, all zero.
    EXPECT_EQ(quiet.size(), 2u * 2205);
    EXPECT_EQ(Rms(quiet), 0.0);
    ASSERT_EQ(b->Play(0, 0, PlayLooping), HrOk);
    auto out = Listen(500);
    ASSERT_EQ(out.size(), 2u * 11025);
    EXPECT_NEAR(ToneAmplitude(Channel(out, 2, 0), 1000, Rate), 0.5, 0.01);
    EXPECT_NEAR(ToneAmplitude(Channel(out, 2, 1), 1000, Rate), 0.5, 0.01);
    b->Stop();
    EXPECT_EQ(Rms(Listen(100)), 0.0);
}

// A setting of v scales the amplitude by 10^(v/2000): -600 gives 0.50119 and -2000 gives 0.1.
// Positive pan attenuates the left channel, negative pan the right, and this multiplies with the
// volume, so -600 with pan 600 leaves 0.5 * 0.50119 * 0.50119 on the left.
TEST_F(NullMixer, VolumeAndPanAttenuateInHundredthsOfADecibel) {
    struct Case {
        int32_t volume, pan;
        double left, right;
    } cases[] = {
        {0, 0, 0.5, 0.5},       {-600, 0, 0.5 * 0.50119, 0.5 * 0.50119},
        {-2000, 0, 0.05, 0.05}, {0, 10000, 0.5e-5, 0.5},
        {0, -2000, 0.5, 0.05},  {-600, 600, 0.5 * 0.50119 * 0.50119, 0.5 * 0.50119},
    };
    auto b = Tone(1000);
    b->Play(0, 0, PlayLooping);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan);
        ASSERT_EQ(b->SetVolume(c.volume), HrOk);
        ASSERT_EQ(b->SetPan(c.pan), HrOk);
        auto out = Listen(400);
        // The tolerance is 2% plus a fixed 1e-5. Full right pan expects 0.5e-5 on the left, less
        // than one 16-bit step of about 3e-5, so that channel may come out as pure silence and
        // must still pass.
        EXPECT_NEAR(ToneAmplitude(Channel(out, 2, 0), 1000, Rate), c.left, 0.02 * c.left + 1e-5);
        EXPECT_NEAR(ToneAmplitude(Channel(out, 2, 1), 1000, Rate), c.right, 0.02 * c.right + 1e-5);
    }
    EXPECT_EQ(b->SetVolume(1), HrInvalidArg);
    EXPECT_EQ(b->SetVolume(-10001), HrInvalidArg);
    EXPECT_EQ(b->SetPan(10001), HrInvalidArg);
    // The refused values leave the settings alone: what is read back is the last case of the
    // table, -600 and 600.
    int32_t v = 0, p = 0;
    b->GetVolume(&v);
    b->GetPan(&p);
    EXPECT_EQ(v, -600);
    EXPECT_EQ(p, 600);
}

// The buffer frequency is the rate at which its samples are consumed, so the pitch scales by
// frequency / 22050: 44100 turns 1000 Hz into 2000 Hz and 11025 turns it into 500 Hz.
TEST_F(NullMixer, FrequencyChangesPitchWithoutImagesOrAliases) {
    auto b = Tone(1000);
    b->Play(0, 0, PlayLooping);
    ASSERT_EQ(b->SetFrequency(44100), HrOk);
    auto up = Channel(Listen(400), 2, 0);
    EXPECT_NEAR(ToneAmplitude(up, 2000, Rate), 0.5, 0.015);
    EXPECT_LT(ToneAmplitude(up, 1000, Rate), 0.002);
    ASSERT_EQ(b->SetFrequency(11025), HrOk);
    auto down = Channel(Listen(400), 2, 0);
    EXPECT_NEAR(ToneAmplitude(down, 500, Rate), 0.5, 0.015);
    EXPECT_LT(ToneAmplitude(down, 1000, Rate), 0.002);
    // An odd ratio: 1 kHz recorded at 22050 Hz played at 30000 Hz sounds at 1360.5 Hz.
    ASSERT_EQ(b->SetFrequency(30000), HrOk);
    auto odd = Channel(Listen(400), 2, 0);
    EXPECT_NEAR(ToneAmplitude(odd, 1000.0 * 30000 / 22050, Rate), 0.5, 0.015);
    uint32_t hz = 0;
    b->GetFrequency(&hz);
    EXPECT_EQ(hz, 30000u);
    // One step outside each end of the accepted range, 100 to 100000 Hz. FrequencyOriginal then
    // returns the buffer to the rate of its own format.
    EXPECT_EQ(b->SetFrequency(99), HrInvalidArg);
    EXPECT_EQ(b->SetFrequency(100001), HrInvalidArg);
    EXPECT_EQ(b->SetFrequency(FrequencyOriginal), HrOk);
    b->GetFrequency(&hz);
    EXPECT_EQ(hz, Rate);

    // A 4 kHz tone played four times as fast lies above the mix's Nyquist rate: it must be
    // filtered out, not folded back to 22050 - 16000 = 6050 Hz.
    b->Stop();
    auto high = Tone(4000);
    high->SetFrequency(88200);
    high->Play(0, 0, PlayLooping);
    auto folded = Channel(Listen(400), 2, 0);
    EXPECT_LT(ToneAmplitude(folded, 6050, Rate), 0.005);
    // The tone check looks at 6050 Hz alone; the overall level also catches energy left at other
    // frequencies.
    EXPECT_LT(Rms(folded), 0.01);
}

// With a 48000 Hz mix, the image of a 22050 Hz recording lies at 22050 - 1000 = 21050 Hz. That is
// below the mix's Nyquist rate of 24000 Hz, so a poor interpolation would leave it in the output.
// The format stays 16-bit stereo, which keeps Listen usable.
TEST_F(NullMixer, UpsamplingToTheDeviceRateLeavesNoImage) {
    ASSERT_EQ(device->SetPrimaryFormat(WaveFormat::Pcm(2, 48000, 16)), HrOk);
    auto b = Tone(1000);
    b->Play(0, 0, PlayLooping);
    auto out = Channel(Listen(400), 2, 0);
    ASSERT_EQ(out.size(), 19200u);
    EXPECT_NEAR(ToneAmplitude(out, 1000, 48000), 0.5, 0.01);
    EXPECT_LT(ToneAmplitude(out, 21050, 48000), 0.002);  // the image of 1 kHz about 11025 Hz
}

TEST_F(NullMixer, OneShotEndsAndRewinds) {
    // A tenth of a second is 2205 frames, so the sound ends inside the second Listen below.
    auto b = Tone(1000, 0.1);
    b->Play(0, 0, 0);
    uint32_t status = 0;
    auto first = Listen(50);
    b->GetStatus(&status);
    EXPECT_EQ(status, uint32_t(StatusPlaying));
    auto rest = Listen(100);
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    // Starts at 1 so that the zero checked next has to come from the call, showing that the
    // finished sound rewound its cursor.
    uint32_t play = 1;
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
    // 1102 frames were heard before, 1103 more belong to the sound, the rest is silence.
    EXPECT_GT(Rms(Channel(rest, 2, 0, 0, 1000)), 0.3);
    // The sound ends 1103 frames into this stretch; starting at 1200 leaves a margin after the end
    // before exact silence is required.
    EXPECT_EQ(Rms(Channel(rest, 2, 0, 1200)), 0.0);
    // Played again, it starts from the beginning.
    b->Play(0, 0, 0);
    EXPECT_GT(Rms(Channel(Listen(50), 2, 0)), 0.3);
}

TEST_F(NullMixer, CursorsAreBlockAlignedAndStopKeepsThem) {
    // A stereo 16-bit frame is 4 bytes, so 100 frames make 400 bytes. Position 7 falls inside the
    // second frame and is rounded down to its start, 4.
    auto b = MakeBuffer(Sine16(1000, Rate, 100, 0.5, 2), WaveFormat::Pcm(2, Rate, 16));
    ASSERT_EQ(b->Bytes(), 400u);
    EXPECT_EQ(b->SetCurrentPosition(7), HrOk);
    uint32_t play = 0, write = 0;
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 4u);
    EXPECT_EQ(write, 4u);
    // A position equal to the size is already outside the buffer; the last frame starts at 396.
    EXPECT_EQ(b->SetCurrentPosition(400), HrInvalidArg);
    b->SetCurrentPosition(0);
    b->Play(0, 0, PlayLooping);
    uint32_t status = 0;
    b->GetStatus(&status);
    EXPECT_EQ(status, uint32_t(StatusPlaying | StatusLooping));
    Listen(20);  // 441 frames over a 100-frame loop
    b->GetCurrentPosition(&play, nullptr);
    // 441 frames wrap four times round the 100-frame loop and leave 41, at 4 bytes each.
    EXPECT_EQ(play, 41u * 4);
    b->Stop();
    Listen(20);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 41u * 4);
}

// A duplicate starts with the source's volume as it was at duplication; after that, volume and
// play state belong to each buffer separately while the sample memory stays common.
TEST_F(NullMixer, DuplicatesShareSamplesButNotState) {
    auto source = Tone(1000);
    source->SetVolume(-600);
    std::shared_ptr<Buffer> dup;
    ASSERT_EQ(device->DuplicateBuffer(*source, &dup), HrOk);
    int32_t v = 0;
    dup->GetVolume(&v);
    EXPECT_EQ(v, -600);
    dup->SetVolume(0);
    source->GetVolume(&v);
    EXPECT_EQ(v, -600);
    source->Play(0, 0, PlayLooping);
    uint32_t status = 1;
    dup->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    source->Stop();

    // New bytes written through the source are what the duplicate plays.
    {
        // The inner block ends the lock's lifetime before the duplicate plays. One second of
        // 16-bit mono at Rate is the size Tone gave the source, so the copy fills the buffer
        // exactly.
        BufferLock lock;
        ASSERT_EQ(source->Lock(0, source->Bytes(), &lock), HrOk);
        auto tone = Sine16(3000, Rate, Rate);
        std::memcpy(lock.Data(), tone.data(), tone.size());
    }
    dup->Play(0, 0, PlayLooping);
    auto out = Channel(Listen(300), 2, 0);
    EXPECT_NEAR(ToneAmplitude(out, 3000, Rate), 0.5, 0.01);
    // The source is stopped and its old samples are overwritten, so nothing of the 1000 Hz tone
    // may remain.
    EXPECT_LT(ToneAmplitude(out, 1000, Rate), 0.002);
    // The source may go first: the duplicate keeps the memory.
    source.reset();
    EXPECT_NEAR(ToneAmplitude(Channel(Listen(300), 2, 0), 3000, Rate), 0.5, 0.01);
}

TEST_F(NullMixer, EightBitMonoMixingFormat) {
    ASSERT_EQ(device->SetPrimaryFormat(WaveFormat::Pcm(1, 11025, 8)), HrOk);
    auto b = MakeBuffer(test::Sine8(500, 11025, 11025), WaveFormat::Pcm(1, 11025, 8));
    b->Play(0, 0, PlayLooping);
    device->TakeRenderedOutput();
    // Listen would read these bytes in pairs as 16-bit samples, so the output is taken directly.
    // It is one unsigned byte per frame, with silence at 128: 11025 Hz for 200 ms gives 2205
    // bytes.
    clock.Advance(200);
    auto bytes = device->TakeRenderedOutput();
    ASSERT_EQ(bytes.size(), 2205u);
    std::vector<float> x;
    for (uint8_t v : bytes) x.push_back((v - 128) / 128.0f);
    EXPECT_NEAR(ToneAmplitude(x, 500, 11025), 0.5, 0.02);
}

TEST_F(NullMixer, LostBufferRefusesUntilRestored) {
    auto b = Tone(1000, 0.1);
    // While the buffer is lost, both playing and locking fail with HrBufferLost; Restore clears
    // the status and playing works again.
    b->MarkLost();
    uint32_t status = 0;
    b->GetStatus(&status);
    EXPECT_EQ(status, uint32_t(StatusBufferLost));
    EXPECT_EQ(b->Play(0, 0, 0), HrBufferLost);
    BufferLock lock;
    EXPECT_EQ(b->Lock(0, 4, &lock), HrBufferLost);
    EXPECT_EQ(b->Restore(), HrOk);
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(b->Play(0, 0, 0), HrOk);
}

TEST_F(NullMixer, DeferredThreeDSettingsWaitForCommit) {
    // Pan control is taken out because a buffer with both 3-D and pan control is refused. SetPan
    // at the end therefore reports the control as unavailable.
    auto b = Tone(1000, 1.0, Rate, (Flags2D & ~CapsCtrlPan) | CapsCtrl3D);
    auto listener = device->GetListener();
    b->SetPosition({0, 0, 1}, ApplyImmediate);
    b->Play(0, 0, PlayLooping);
    EXPECT_NEAR(ToneAmplitude(Channel(Listen(300), 2, 0), 1000, Rate), 0.5, 0.01);
    // A deferred position is readable at once through GetPosition, while the mix keeps using the
    // old one until the listener commits.
    b->SetPosition({0, 0, 4}, ApplyDeferred);
    Vector3 p;
    b->GetPosition(&p);
    EXPECT_EQ(p, (Vector3{0, 0, 4}));
    EXPECT_NEAR(ToneAmplitude(Channel(Listen(300), 2, 0), 1000, Rate), 0.5, 0.01);  // not yet heard
    listener->CommitDeferredSettings();
    auto far = Listen(300);
    // Four times the minimum distance of 1 gives a quarter of the level: 0.5 / 4 = 0.125.
    EXPECT_NEAR(ToneAmplitude(Channel(far, 2, 0), 1000, Rate), 0.125, 0.005);
    // The listener moves next to the sound: full level again once committed.
    listener->SetPosition({0, 0, 3.5f}, ApplyDeferred);
    listener->CommitDeferredSettings();
    // The source at 4 is now 0.5 from the listener at 3.5, inside the minimum distance, where
    // nothing is attenuated.
    EXPECT_NEAR(ToneAmplitude(Channel(Listen(300), 2, 1), 1000, Rate), 0.5, 0.01);
    EXPECT_EQ(b->SetPan(0), HrControlUnavailable);
}

TEST(AudioDevice, CreateBufferRefusesWhatItCannotPlay) {
    auto device = CreateDevice("null");
    ASSERT_TRUE(device);
    WaveFormat mono = WaveFormat::Pcm(1, 22050, 16), stereo = WaveFormat::Pcm(2, 22050, 16);
    WaveFormat badAlign = mono;
    // A mono 16-bit frame takes 2 bytes, so a block align of 4 contradicts the rest of the format.
    badAlign.blockAlign = 4;
    WaveFormat adpcm = mono;
    adpcm.formatTag = WaveFormatImaAdpcm;
    struct Case {
        const char* what;
        BufferDesc desc;
        HResult expected;
    } cases[] = {
        {"plain", {Flags2D, 1000, mono}, HrOk},
        {"3-D mono", {CapsCtrl3D | CapsCtrlVolume, 1000, mono}, HrOk},
        {"3-D stereo", {CapsCtrl3D, 1000, stereo}, HrInvalidArg},
        {"3-D with pan", {CapsCtrl3D | CapsCtrlPan, 1000, mono}, HrInvalidArg},
        {"primary", {CapsPrimaryBuffer, 1000, mono}, HrInvalidArg},
        {"too small", {Flags2D, 2, mono}, HrInvalidArg},
        {"24-bit", {Flags2D, 1000, WaveFormat::Pcm(1, 22050, 24)}, HrBadFormat},
        {"3 channels", {Flags2D, 1000, WaveFormat::Pcm(3, 22050, 16)}, HrBadFormat},
        {"rate 50", {Flags2D, 1000, WaveFormat::Pcm(1, 50, 16)}, HrBadFormat},
        {"block align", {Flags2D, 1000, badAlign}, HrBadFormat},
        {"compressed", {Flags2D, 1000, adpcm}, HrBadFormat},
    };
    for (const Case& c : cases) {
        std::shared_ptr<Buffer> b;
        EXPECT_EQ(device->CreateBuffer(c.desc, &b), c.expected) << c.what;
        // The pointer is new for each case, so this also checks that a refused request hands out
        // no buffer.
        EXPECT_EQ(b != nullptr, c.expected == HrOk) << c.what;
    }
    EXPECT_EQ(device->SetPrimaryFormat(WaveFormat::Pcm(6, 22050, 16)), HrBadFormat);
    EXPECT_FALSE(CreateDevice("off"));
}

// The primary output is the first device made for it while none is it, until that device goes; a
// device of one's own never is. A buffer made on it outlives it: valid, never heard, its cursor
// still.
TEST(AudioDevice, ThePrimaryOutput) {
    korvo::test::FakeClock clock;
    // The test needs to start with no primary output, so a device still held by an earlier test in
    // the same process would fail it here.
    ASSERT_EQ(PrimaryOutput(), nullptr);
    auto own = CreateDevice("null", Output::Own);
    EXPECT_FALSE(CreateDevice("off"));
    EXPECT_EQ(PrimaryOutput(), nullptr);
    auto first = CreateDevice("null");
    auto second = CreateDevice("null");
    EXPECT_EQ(PrimaryOutput(), first.get());
    const auto bytes = Sine16(1000, Rate, Rate);
    std::shared_ptr<Buffer> b;
    ASSERT_EQ(
        PrimaryOutput()->CreateBuffer({Flags2D, uint32_t(bytes.size()), WaveFormat::Pcm(1, Rate, 16)}, &b),
        HrOk);
    EXPECT_TRUE(b->DeviceAlive());
    ASSERT_EQ(b->Play(0, 0, PlayLooping), HrOk);
    first->TakeRenderedOutput();
    clock.Advance(100);
    uint32_t before = 0, after = 0;
    ASSERT_EQ(b->GetCurrentPosition(&before, nullptr), HrOk);
    EXPECT_GT(before, 0u);
    first.reset();
    EXPECT_EQ(PrimaryOutput(), nullptr);  // the second device does not take its place
    EXPECT_FALSE(b->DeviceAlive());
    clock.Advance(100);
    // Calls on a buffer whose device is gone still succeed; time passing merely no longer moves
    // its cursor.
    EXPECT_EQ(b->GetCurrentPosition(&after, nullptr), HrOk);
    EXPECT_EQ(after, before);
    EXPECT_EQ(b->SetVolume(-600), HrOk);
    EXPECT_EQ(b->Stop(), HrOk);
    b.reset();
    auto third = CreateDevice("null");
    // The second device is still alive here, yet the role is free, so the next device created
    // takes it.
    EXPECT_EQ(PrimaryOutput(), third.get());
    third.reset();
    EXPECT_EQ(PrimaryOutput(), nullptr);
}

// Calls the gain computation directly, without a device. The distances follow (minimum /
// distance)^rolloff with the distance held between minimum and maximum: at 100 with limits 2 and
// 10, the gain is 2 / 10 = 0.2. A source straight ahead or behind reaches both ears equally.
TEST(AudioGains3D, DistanceRolloffAndDirection) {
    ListenerParams l;
    Buffer3DParams b;
    struct Case {
        const char* what;
        Vector3 position;
        float minD, maxD, rolloff;
        float left, right;
    } cases[] = {
        {"inside the minimum", {0, 0, 0.5f}, 1, 1e9f, 1, 1, 1},
        {"twice the minimum", {0, 0, 2}, 1, 1e9f, 1, 0.5f, 0.5f},
        {"rolloff 2", {0, 0, 2}, 1, 1e9f, 2, 0.25f, 0.25f},
        {"no rolloff", {0, 0, 50}, 1, 1e9f, 0, 1, 1},
        {"beyond the maximum", {0, 0, 100}, 2, 10, 1, 0.2f, 0.2f},
        {"min 2 at 8", {0, 0, 8}, 2, 6000, 1, 0.25f, 0.25f},
        {"hard right", {1, 0, 0}, 1, 1e9f, 1, 0, 1},
        {"hard left", {-3, 0, 0}, 1, 1e9f, 1, 1.0f / 3, 0},
        {"behind", {0, 0, -1}, 1, 1e9f, 1, 1, 1},
        {"disabled", {5, 0, 0}, 1, 1e9f, 1, 1, 1},
    };
    for (const Case& c : cases) {
        b.position = c.position;
        b.minDistance = c.minD;
        b.maxDistance = c.maxD;
        // The mode is chosen by the case's label, so renaming "disabled" would turn 3-D processing
        // on for it and its expected gains would no longer hold.
        b.mode = std::string(c.what) == "disabled" ? Mode3DDisable : Mode3DNormal;
        l.rolloffFactor = c.rolloff;
        float left, right;
        Gains3D(b, l, &left, &right);
        EXPECT_NEAR(left, c.left, 1e-4) << c.what;
        EXPECT_NEAR(right, c.right, 1e-4) << c.what;
    }
    // A listener turned to face +x hears a source at +z on its left.
    l = ListenerParams{};
    l.front = {1, 0, 0};
    // The last case of the table left the mode disabled, which would give full level on both
    // sides, so the parameters start afresh.
    b = Buffer3DParams{};
    b.position = {0, 0, 1};
    float left, right;
    Gains3D(b, l, &left, &right);
    EXPECT_NEAR(left, 1, 1e-4);
    EXPECT_NEAR(right, 0, 1e-4);
    // Head-relative positions ignore where the listener is.
    l.position = {100, 0, 0};
    b.mode = Mode3DHeadRelative;
    b.position = {2, 0, 0};
    // The listener still faces +x, so a source at +x would be straight ahead if orientation
    // counted. Hearing it on the right alone, at 1 / 2 for its distance of 2, shows that
    // head-relative mode ignores the listener's orientation as well.
    Gains3D(b, l, &left, &right);
    EXPECT_NEAR(left, 0, 1e-4);
    EXPECT_NEAR(right, 0.5f, 1e-4);
}

TEST(AudioCapture, NullDeviceHasNoInputUnlessAFactoryIsInstalled) {
    setenv("KORVO_AUDIO", "null", 1);
    EXPECT_FALSE(OpenCapture(WaveFormat::Pcm(1, 22050, 16), 1000));
    struct Fake : CaptureStream {
        bool Start() override { return true; }
        void Stop() override {}
        void Drain(std::vector<uint8_t>& out) override { out.push_back(7); }
    };
    size_t asked = 0;
    SetCaptureFactory([&](const WaveFormat&, size_t max) {
        asked = max;
        return std::make_unique<Fake>();
    });
    auto c = OpenCapture(WaveFormat::Pcm(1, 22050, 16), 1234);
    ASSERT_TRUE(c);
    EXPECT_EQ(asked, 1234u);
    // The installed factory would return a stream for whatever it is asked, so this refusal comes
    // from OpenCapture's own check of the format.
    EXPECT_FALSE(OpenCapture(WaveFormat::Pcm(1, 22050, 24), 1));  // not a PCM format we take
    // The factory holds a reference to the local variable above and must be removed before the
    // test returns.
    SetCaptureFactory(nullptr);
}

TEST(AudioSdl, NoDeviceFallsBackToTheNullDevice) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    // The value is copied because the setenv below may invalidate the pointer getenv returned.
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    auto device = CreateDevice("sdl");
    ASSERT_TRUE(device);
    EXPECT_STREQ(device->BackendName(), "null");
    std::shared_ptr<Buffer> b;
    EXPECT_EQ(device->CreateBuffer({Flags2D, 100, WaveFormat::Pcm(1, 22050, 16)}, &b), HrOk);
    // An unset variable is restored as unset, not as empty. The next test sets the driver only if
    // none is given, so the bogus name must not stay behind.
    if (old)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}

TEST(AudioSdl, DummyDriverPullsTheMix) {
    // The final 0 keeps a driver already chosen in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto device = CreateDevice("sdl");
    ASSERT_TRUE(device);
    if (std::string(device->BackendName()) != "sdl") GTEST_SKIP() << "no SDL audio driver here";
    std::shared_ptr<Buffer> b;
    auto bytes = Sine16(1000, 22050, 22050);
    ASSERT_EQ(device->CreateBuffer({Flags2D, uint32_t(bytes.size()), WaveFormat::Pcm(1, 22050, 16)}, &b),
              HrOk);
    b->Play(0, 0, PlayLooping);
    uint32_t play = 0;
    // Here the mix is pulled in real time rather than by a fake clock, so the cursor is polled for
    // up to 100 * 20 ms = 2 seconds, stopping as soon as it moves.
    for (int i = 0; i < 100 && play == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        b->GetCurrentPosition(&play, nullptr);
    }
    EXPECT_GT(play, 0u);
    // The mixing format changes while the looping buffer is still playing; the buffer and then the
    // device are released without a Stop, so teardown during playback is exercised too.
    ASSERT_EQ(device->SetPrimaryFormat(WaveFormat::Pcm(1, 11025, 8)), HrOk);  // while running
    b.reset();
    device.reset();
}

}  // namespace
}  // namespace korvo::audio
