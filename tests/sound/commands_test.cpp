// Sound commands: the error codes, the flag life cycle, volume, what the device plays for pan,
// speed, loop ranges and one-shot ends, clones, and the module's wiring.
#include "sound_fixture.h"
#include "support/error_cases.h"

namespace korvo::sound::soundtest {
namespace {

// Calls the commands by sound number and checks the outcome on three levels: the recorded error
// code, the stored flags and buffer cursor, and the audio that Listen renders. The playing flag
// and the loop ranges are stored state that Update brings in line with the buffer, so several
// tests keep the passing of time apart from the call to Update. The test tone lasts one second in
// a 44100-byte buffer, and the cursor positions and times follow from that.
TEST_F(SoundTest, ErrorCodesFollowTheTable) {
    WriteWav("pcm3ch.wav", audio::WaveFormat::Pcm(3, Rate, 8), Bytes(300, 0x80));
    dir.Write("music.OGG", "OggS");
    Bytes shortFmt = audio::BuildWaveFile(audio::WaveFormat::Pcm(1, Rate, 16), "ab", 2);
    // Byte 16 is the low byte of the chunk's size field, after the 12-byte RIFF header and the
    // four letters of the chunk name. Only the stated size changes; the contents stay.
    shortFmt[16] = 14;  // a "fmt " chunk of 14 bytes
    dir.Write("shortfmt.wav", std::string(shortFmt.begin(), shortFmt.end()));
    // Numbers 1 and 2 stay in use for the whole table, 5 must stay free and 7 is never loaded. The
    // cases depend on this to tell a used number from a missing one.
    LoadSound("Sounds\\Tone.wav", 1);
    Load3DSound("Sounds\\Tone.wav", 2);
    ASSERT_EQ(Err(), 0);
    const std::string longName(300, 'a');

    // The rows share the loaded sounds, so a row that succeeds has lasting effects: stereo.wav
    // stays loaded as number 6, which is checked below. Limits are approached from both sides,
    // such as speed 99 and 100.
    const korvo::test::ErrorCase cases[] = {
        {"load into 0", [] { LoadSound("Sounds\\Tone.wav", 0); }, 3001},
        {"load above the range", [] { LoadSound("Sounds\\Tone.wav", 22000001); }, 3001},
        {"load into a used number", [] { LoadSound("Sounds\\Tone.wav", 1); }, 3003},
        {"empty name", [] { LoadSound("", 5); }, 3002},
        {"null name", [] { LoadSound(nullptr, 5); }, 3002},
        {"missing file", [] { LoadSound("nothing.wav", 5); }, 3002},
        {"name past 259 characters", [&] { LoadSound(longName.c_str(), 5); }, 3002},
        {"3-D stereo", [] { Load3DSound("stereo.wav", 5); }, 3002},
        {"Ogg in capitals", [] { LoadSound("music.OGG", 5); }, 3002},
        {"fmt of 14 bytes", [] { LoadSound("shortfmt.wav", 5); }, 3002},
        {"three-channel PCM, no buffer plays it", [] { LoadSound("pcm3ch.wav", 5); }, 3002},
        {"stereo loads as 2-D", [] { LoadSound("stereo.wav", 6); }, 0},
        {"play a missing sound", [] { PlaySoundOnce(7); }, 3004},
        {"play -1", [] { PlaySoundOnce(-1); }, 3001},
        {"play from 22000001", [] { PlaySoundFrom(1, 22000001); }, 3000},
        {"play from -1", [] { PlaySoundFrom(1, -1); }, 3000},
        {"play from 22000000", [] { PlaySoundFrom(1, 22000000); }, 0},
        {"volume 101", [] { SetSoundVolume(1, 101); }, 3005},
        {"volume -1", [] { SetSoundVolume(1, -1); }, 3005},
        {"volume 0", [] { SetSoundVolume(1, 0); }, 0},
        {"speed 99", [] { SetSoundSpeed(1, 99); }, 3006},
        {"speed 100", [] { SetSoundSpeed(1, 100); }, 0},
        {"speed 100000", [] { SetSoundSpeed(1, 100000); }, 0},
        {"speed 100001", [] { SetSoundSpeed(1, 100001); }, 3006},
        {"pan 10001", [] { SetSoundPan(1, 10001); }, 3007},
        {"pan -10000", [] { SetSoundPan(1, -10000); }, 0},
        {"save a loaded sound", [] { SaveSound("copy.wav", 1); }, 3008},
        {"clone a missing source", [] { CloneSound(3, 7); }, 3004},
        {"clone into a used number", [] { CloneSound(2, 1); }, 3003},
        {"clone into 0", [] { CloneSound(0, 1); }, 3001},
        {"delete a missing sound", [] { DeleteSound(7); }, 3004},
        {"stub", [] { SoundCommandStub(); }, 116},
        {"x of a missing sound", [] { GetSoundX(7); }, 3004},
        {"exists out of range", [] { SoundExists(0); }, 3001},
        {"exists of a missing sound", [] { SoundExists(7); }, 0},
        {"query out of range", [] { SoundIsPlaying(23000000); }, 3001},
        {"volume of a missing sound", [] { GetSoundVolume(9); }, 3004},
        {"position a missing sound", [] { PositionSound(9, 1, 2, 3); }, 3004},
        {"record into 0", [] { RecordSound(0); }, 3001},
    };
    korvo::test::ExpectErrorCodes(cases);
    // Failed loads leave their numbers free; the sound already there plays on as it was.
    EXPECT_EQ(SoundExists(5), 0);
    EXPECT_EQ(SoundExists(6), 1);
    PlaySoundOnce(1);
    LoadSound("Sounds\\Tone.wav", 1);
    EXPECT_EQ(Err(), 3003);
    EXPECT_EQ(SoundIsPlaying(1), 1);
    EXPECT_EQ(SoundIs3D(2), 1);
    EXPECT_EQ(SoundIs3D(6), 0);
    EXPECT_EQ(GetCoreData()->progressCode, 15001);  // the refused load got no further
}

TEST_F(SoundTest, WithoutADeviceEveryCommandIsSilent) {
    Destructor();
    setenv("KORVO_AUDIO", "off", 1);
    Constructor(nullptr);
    RecordRuntimeError(0);
    LoadSound("Sounds\\Tone.wav", 1);
    PlaySoundOnce(1);
    // With a device this volume gives 3005 and SoundExists(0) gives 3001; without one neither is
    // recorded.
    SetSoundVolume(1, 500);
    CloneSound(2, 1);
    EXPECT_EQ(SoundExists(1), 0);
    EXPECT_EQ(SoundExists(0), 0);
    EXPECT_EQ(GetSoundX(1), 0.0f);
    EXPECT_EQ(Err(), 0);
    PositionListener(100, 0, 0);  // only the stored values change
    EXPECT_EQ(GetListenerX(), 100.0f);
    Update();
    SoundCommandStub();
    EXPECT_EQ(Err(), 116);
}

TEST_F(SoundTest, FlagLifeCycle) {
    LoadSound("Sounds\\Tone.wav", 1);
    EXPECT_EQ(SoundIsPlaying(1) + SoundIsLooping(1) + SoundIsPaused(1), 0);
    EXPECT_EQ(GetSoundVolume(1), 100);
    EXPECT_EQ(GetSoundSpeed(1), int(Rate));

    // Once: playing until the first Update after the buffer has stopped.
    PlaySoundOnce(1);
    EXPECT_EQ(SoundIsPlaying(1), 1);
    Frame(500);
    EXPECT_EQ(SoundIsPlaying(1), 1);
    // 500 and 600 ms add up to 1100, past the end of the one-second tone. The clock alone does not
    // touch the flag, so the sound still counts as playing until Update looks at the buffer.
    clock.Advance(600);
    EXPECT_EQ(SoundIsPlaying(1), 1);
    Update();
    EXPECT_EQ(SoundIsPlaying(1), 0);

    // Looping, paused and resumed: it keeps looping.
    LoopSound(1);
    EXPECT_EQ(SoundIsPlaying(1) * 10 + SoundIsLooping(1), 11);
    Frame(2500);
    EXPECT_EQ(SoundIsPlaying(1), 1);
    PauseSound(1);
    EXPECT_EQ(SoundIsPaused(1), 1);
    EXPECT_EQ(SoundIsPlaying(1), 1);
    const uint32_t kept = Cursor(1);
    EXPECT_EQ(Rms(Listen(100)), 0.0);
    Update();
    EXPECT_EQ(Cursor(1), kept);
    EXPECT_EQ(SoundIsPlaying(1), 1);
    ResumeSound(1);
    EXPECT_EQ(SoundIsPaused(1), 0);
    EXPECT_EQ(SoundIsLooping(1), 1);
    EXPECT_GT(Rms(Listen(100)), 0.3);
    Frame(1500);
    EXPECT_EQ(SoundIsPlaying(1), 1);

    // Cloning a paused sound copies the flag; the clone's buffer is not playing.
    PauseSound(1);
    CloneSound(4, 1);
    EXPECT_EQ(SoundIsPaused(4), 1);
    EXPECT_FALSE(Record(4)->sound->IsPlaying());

    StopSound(1);
    EXPECT_EQ(SoundIsPlaying(1) + SoundIsLooping(1) + SoundIsPaused(1), 0);
    EXPECT_EQ(Cursor(1), 0u);

    // A one-shot that is paused is no longer playing after the next Update.
    PlaySoundOnce(1);
    PauseSound(1);
    // Pausing stops the buffer, and for a sound that does not loop Update takes a stopped buffer
    // as finished. The paused flag is left alone.
    Update();
    EXPECT_EQ(SoundIsPlaying(1), 0);
    EXPECT_EQ(SoundIsPaused(1), 1);
}

TEST_F(SoundTest, VolumePercentagesBecomeHundredthsOfADecibel) {
    LoadSound("Sounds\\Tone.wav", 1);
    // The scale is linear: each percent below 100 takes off 96 hundredths of a decibel. For 75
    // that is 25 * 96 = 2400, or -24 dB, and for 0 it is -9600.
    struct Case {
        int percent;
        int32_t db;
    } cases[] = {{100, 0}, {50, -4800}, {0, -9600}, {75, -2400}, {1, -9504}, {99, -96}};
    for (const Case& c : cases) {
        SetSoundVolume(1, c.percent);
        int32_t v = 1;
        Buf(1)->GetVolume(&v);
        EXPECT_EQ(v, c.db) << c.percent;
        EXPECT_EQ(GetSoundVolume(1), c.percent);
    }
}

TEST_F(SoundTest, DevicePlaysVolumePanAndSpeed) {
    LoadSound("Sounds\\Tone.wav", 1);
    LoopSound(1);
    auto full = Listen(400);
    EXPECT_NEAR(ToneAmplitude(Channel(full, 2, 0), 1000, Rate), 0.5, 0.01);
    SetSoundVolume(1, 75);  // -24 dB
    // -24 dB is a factor of 10^(-24/20) = 0.0631, so the 0.5 tone drops to about 0.0315.
    EXPECT_NEAR(ToneAmplitude(Channel(Listen(400), 2, 1), 1000, Rate), 0.5 * 0.0631, 0.002);
    SetSoundVolume(1, 100);
    SetSoundPan(1, 10000);
    EXPECT_EQ(GetSoundPan(1), 10000);
    auto right = Listen(400);
    EXPECT_LT(ToneAmplitude(Channel(right, 2, 0), 1000, Rate), 1e-4);
    EXPECT_NEAR(ToneAmplitude(Channel(right, 2, 1), 1000, Rate), 0.5, 0.01);
    SetSoundPan(1, 0);
    // Twice the tone's own rate of 22050: the samples are played in half the time, and the 1000 Hz
    // tone is heard at 2000 Hz.
    SetSoundSpeed(1, 44100);
    EXPECT_EQ(GetSoundSpeed(1), 44100);
    auto fast = Channel(Listen(400), 2, 0);
    EXPECT_NEAR(ToneAmplitude(fast, 2000, Rate), 0.5, 0.015);
    EXPECT_LT(ToneAmplitude(fast, 1000, Rate), 0.002);
}

TEST_F(SoundTest, OneShotsEndAndPlayFromAPosition) {
    LoadSound("Sounds\\Tone.wav", 1);
    PlaySoundOnce(1);
    auto out = Listen(1200);
    EXPECT_GT(Rms(Channel(out, 2, 0, 0, Rate - 100)), 0.3);
    EXPECT_EQ(Rms(Channel(out, 2, 0, Rate + 20)), 0.0);
    // From the middle of the 44100-byte buffer: half a second of sound.
    PlaySoundFrom(1, 22050);
    auto half = Listen(700);
    EXPECT_GT(Rms(Channel(half, 2, 0, 0, Rate / 2 - 100)), 0.3);
    EXPECT_EQ(Rms(Channel(half, 2, 0, Rate / 2 + 20)), 0.0);
}

TEST_F(SoundTest, LoopRangesAreKeptByUpdate) {
    LoadSound("Sounds\\Tone.wav", 1);
    LoopSoundRange(1, 1000, 5000);
    EXPECT_EQ(Record(1)->loopStart, 1000u);
    EXPECT_EQ(Record(1)->loopEnd, 5000u);
    Update();
    EXPECT_EQ(Cursor(1), 1000u);  // started at 0, below the range
    // The range checks would also hold for a cursor that stood still. Seeing it fall between two
    // frames proves that it ran and was sent back.
    bool wrapped = false;
    for (int i = 0; i < 40; ++i) {
        const uint32_t before = Cursor(1);
        Frame();
        const uint32_t after = Cursor(1);
        EXPECT_GE(after, 1000u);
        EXPECT_LE(after, 5000u);
        wrapped |= after < before;
    }
    EXPECT_TRUE(wrapped);
    // A range given backwards loops between the same two points.
    LoopSoundRange(1, 5000, 1000);
    EXPECT_EQ(Record(1)->loopStart, 1000u);
    EXPECT_EQ(Record(1)->loopEnd, 5000u);
    for (int i = 0; i < 20; ++i) {
        Frame();
        EXPECT_GE(Cursor(1), 1000u);
        EXPECT_LE(Cursor(1), 5000u);
    }
    // From a start to the end of the buffer, beginning at a position.
    LoopSoundRangeAt(1, 30000, -1, 40000);
    EXPECT_EQ(Cursor(1), 40000u);
    // 100 ms is 4410 bytes, so from 40000 the cursor passes the buffer's end at 44100 and wraps to
    // near 0. It has to be brought back up to the loop start at 30000.
    Frame(100);
    EXPECT_GE(Cursor(1), 30000u);
    LoopSoundFrom(1, 20000);
    Update();
    EXPECT_EQ(Cursor(1), 20000u);
    // The whole buffer: Update never moves the cursor.
    LoopSound(1);
    // The sentinel replaces the range of the call before; a leftover start would make Update pull
    // the cursor out of the first part of the buffer.
    EXPECT_EQ(Record(1)->loopStart, NoLoopPoint);
    // 1.1 s at 44100 bytes a second is 48510 bytes; less one full buffer of 44100 that leaves the
    // cursor at 4410.
    Frame(1100);
    EXPECT_NEAR(Cursor(1), 4410u, 2);  // 1.1 s into a 1 s loop
}

TEST_F(SoundTest, ClonesShareSamplesAndOutliveTheirSource) {
    LoadSound("Sounds\\Tone.wav", 1);
    SetSoundVolume(1, 50);
    LoopSoundRange(1, 100, 200);
    CloneSound(5, 1);
    ASSERT_EQ(Err(), 0);
    EXPECT_EQ(GetSoundVolume(5), 50);
    EXPECT_EQ(SoundIsLooping(5), 1);
    EXPECT_EQ(Record(5)->loopStart, 100u);
    EXPECT_EQ(Record(5)->sound->waveSource, Record(1)->sound->waveSource);
    EXPECT_TRUE(Record(5)->sound->sharesWaveSource);
    EXPECT_FALSE(Record(1)->sound->IsPlaying());  // the source was stopped
    uint8_t* a = nullptr;
    uint8_t* b = nullptr;
    uint32_t na = 0, nb = 0;
    // Asking with 1 gives the sample pointer and byte count, and the later calls with 0 set the
    // pointer back to null, so the comparison has to come in between.
    GetSoundData(1, nullptr, nullptr, nullptr, &a, &na, 1, nullptr);
    GetSoundData(5, nullptr, nullptr, nullptr, &b, &nb, 1, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(na, nb);
    EXPECT_EQ(std::memcmp(a, b, na), 0);
    GetSoundData(1, nullptr, nullptr, nullptr, &a, nullptr, 0, nullptr);
    GetSoundData(5, nullptr, nullptr, nullptr, &b, nullptr, 0, nullptr);
    EXPECT_EQ(a, nullptr);

    DeleteSound(1);
    EXPECT_EQ(SoundExists(1), 0);
    // The wave source was loaded for sound 1 and must survive its deletion, because the clone
    // reads format and samples through the same object.
    ASSERT_TRUE(Record(5)->sound->waveSource->format);
    // The clone took over the volume of 50, which is -48 dB; it is raised so that the tone can be
    // measured at its full 0.5.
    SetSoundVolume(5, 100);
    PlaySoundOnce(5);
    EXPECT_NEAR(ToneAmplitude(Channel(Listen(400), 2, 0), 1000, Rate), 0.5, 0.01);
    // A clone of a clone, deleted in the other order.
    CloneSound(6, 5);
    DeleteSound(5);
    PlaySoundOnce(6);
    EXPECT_NEAR(ToneAmplitude(Channel(Listen(400), 2, 0), 1000, Rate), 0.5, 0.01);
}

std::vector<std::string> hookCalls;

TEST_F(SoundTest, LoadsPassTheMediaHooksWhateverTheOutcome) {
    hookCalls.clear();
    GetCoreData()->decryptMediaFile = [](const char* p) { hookCalls.push_back(std::string("decrypt ") + p); };
    GetCoreData()->encryptMediaFile = [](const char* p) { hookCalls.push_back(std::string("encrypt ") + p); };
    LoadSound("SOUNDS\\tone.WAV", 1);
    LoadSound("sounds\\none.wav", 2);
    EXPECT_EQ(Err(), 3002);
    // The hooks see the name as the engine resolves it (Windows-style), not the Linux path.
    const std::string tone = "SOUNDS\\tone.WAV";
    // Two calls for each of two loads. The missing file gets its encrypt call as well, so a failed
    // load does not leave a decrypt without its counterpart.
    ASSERT_EQ(hookCalls.size(), 4u);
    EXPECT_EQ(hookCalls[0], "decrypt " + tone);
    EXPECT_EQ(hookCalls[1], "encrypt " + tone);
    EXPECT_EQ(hookCalls[2], "decrypt sounds\\none.wav");
    EXPECT_EQ(hookCalls[3], "encrypt sounds\\none.wav");
    EXPECT_EQ(SoundExists(1), 1);
    GetCoreData()->decryptMediaFile = nullptr;
    GetCoreData()->encryptMediaFile = nullptr;
}

TEST_F(SoundTest, ModuleWiring) {
    ModuleLinkTable table;
    FillLinks(table);
    EXPECT_EQ(table.sound.Constructor, &Constructor);
    EXPECT_EQ(table.sound.Destructor, &Destructor);
    EXPECT_EQ(table.sound.SetErrorHandler, &SetErrorHandler);
    EXPECT_EQ(table.sound.PassCoreData, &PassCoreData);
    EXPECT_EQ(table.sound.Update, &Update);
    // The load reports its progress through the core record.
    LoadSound("Sounds\\Tone.wav", 1);
    // The code a finished load leaves behind; the load refused with 3003 in the first test stopped
    // at 15001.
    EXPECT_EQ(GetCoreData()->progressCode, 15031);
    Load3DSound("Sounds\\Tone.wav", 2);
    EXPECT_EQ(GetCoreData()->progressCode, 15031);
    // Neither argument value may drop the loaded sounds, which the sum of 2 confirms.
    RefreshD3D(0);
    RefreshD3D(1);
    EXPECT_EQ(SoundExists(1) + SoundExists(2), 2);
}

}  // namespace
}  // namespace korvo::sound::soundtest
