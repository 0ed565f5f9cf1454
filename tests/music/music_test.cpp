// The music module on the null device with a fake clock: error codes, track and loop behaviour
// at the end of a file, paused tracks in Update, the volume and speed tables, MIDI and Ogg
// files made here, the CD commands against a scripted drive and the module's wiring.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "core/core_data.h"
#include "core/errors.h"
#include "music/music.h"
#include "music/music_internal.h"
#include "platform/media/clip_maker.h"
#include "platform/media/media.h"
#include "platform/media/media_test_util.h"
#include "support/error_cases.h"
#include "support/support.h"

namespace korvo::music {
namespace {

using media::test::AudibleFrames;

int Err() { return LastRuntimeError(); }
MusicRecord* Record(int n) { return Module().manager.Find(n); }

// A CD drive that answers from a script and remembers every command.
struct FakeDrive {
    int tracks = 12;
    std::string mode = "playing";
    bool present = true;
    std::vector<std::string> commands;
    int Handle(const std::string& c, std::string* reply) {
        commands.push_back(c);
        if (!present) return media::CdErrorNoDevice;
        if (reply && c == "status cdaudio number of tracks") *reply = std::to_string(tracks);
        if (reply && c == "status cdaudio mode") *reply = mode;
        return 0;
    }
    int Count(const std::string& c) const { return int(std::count(commands.begin(), commands.end(), c)); }
};

class MusicTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("KORVO_AUDIO", "null", 1);
        ResetCoreData();
        RegisterErrorRecord(CoreErrorRecord());
        RecordRuntimeError(0);
        ASSERT_TRUE(working.Enter(dir.path()));
        ASSERT_TRUE(media::test::WriteOgg(dir.File("tone.ogg"), 0.3));
        const auto midi = media::test::MakeMidi(480, 960);
        dir.Write("Song.MID", std::string(midi.begin(), midi.end()));
        Constructor(nullptr);
        SetErrorHandler(CoreErrorRecord());
        PassCoreData(GetCoreData());
    }
    void TearDown() override {
        Destructor();
        media::SetCdCommandHandler(nullptr);
        working.Leave();
    }

    void UseDrive() {
        media::SetCdCommandHandler(
            [this](const std::string& c, std::string* r) { return drive.Handle(c, r); });
    }
    // Frames of the game, 10 ms each, with the module's Update; returns what the music device
    // played (stereo floats). `each` runs after every Update.
    std::vector<float> Frames(uint32_t ms, const std::function<void(uint32_t)>& each = {}) {
        std::vector<uint8_t> out;
        for (uint32_t t = 10; t <= ms; t += 10) {
            clock.Advance(10);
            Update();
            if (audio::Device* d = media::MusicOutputDevice()) {
                auto part = d->TakeRenderedOutput();
                out.insert(out.end(), part.begin(), part.end());
            }
            if (each) each(t);
        }
        return audio::test::ToFloat(out);
    }

    korvo::test::FakeClock clock;
    korvo::test::ScratchFolder dir;
    korvo::test::WorkingFolder working;
    FakeDrive drive;
};

TEST_F(MusicTest, ErrorCodesFollowTheTable) {
    LoadMusic("tone.ogg", 1);
    ASSERT_EQ(Err(), 0);
    dir.Write("garbage.ogg", "OggS not really");
    const std::string longName(300, 'a');
    const korvo::test::ErrorCase cases[] = {
        {"load into 0", [] { LoadMusic("tone.ogg", 0); }, 3501},
        {"load above the range", [] { LoadMusic("tone.ogg", 22000001); }, 3501},
        {"load into a used number", [] { LoadMusic("tone.ogg", 1); }, 3503},
        {"missing file", [] { LoadMusic("none.ogg", 2); }, 3502},
        {"garbage file", [] { LoadMusic("garbage.ogg", 2); }, 3502},
        {"null name", [] { LoadMusic(nullptr, 2); }, 3502},
        {"name past 259 characters", [&] { LoadMusic(longName.c_str(), 2); }, 3502},
        {"CD into 0", [] { LoadCdMusic(1, 0); }, 3501},
        {"CD into a used number", [] { LoadCdMusic(1, 1); }, 3503},
        {"CD track 0", [] { LoadCdMusic(0, 2); }, 3508},
        {"CD track 100", [] { LoadCdMusic(100, 2); }, 3508},
        {"CD track 22000000", [] { LoadCdMusic(22000000, 2); }, 3508},
        {"play a missing track", [] { PlayMusic(2); }, 3504},
        {"play -1", [] { PlayMusic(-1); }, 3501},
        {"delete a missing track", [] { DeleteMusic(2); }, 3504},
        {"volume above 100", [] { SetMusicVolume(1, 101); }, 0},
        {"volume 100", [] { SetMusicVolume(1, 100); }, 0},
        {"speed -1", [] { SetMusicSpeed(1, -1); }, 3506},
        {"exists out of range", [] { MusicExists(0); }, 3501},
        {"exists of a free number", [] { MusicExists(2); }, 0},
        {"query a missing track", [] { GetMusicVolume(2); }, 3504},
    };
    korvo::test::ExpectErrorCodes(cases);
    EXPECT_EQ(MusicExists(1), 1);
    EXPECT_EQ(MusicExists(2), 0);
    EXPECT_EQ(GetMusicVolume(1), 100);
    EXPECT_EQ(MusicIsPlaying(2), 0);
    EXPECT_EQ(GetCdTrackCount(), 0);
}

TEST_F(MusicTest, TrackAndLoopAtTheEndOfTheFile) {
    LoadMusic("tone.ogg", 1);
    ASSERT_EQ(Err(), 0);
    EXPECT_EQ(MusicIsPlaying(1), 0);
    EXPECT_EQ(GetMusicVolume(1), 100);
    EXPECT_EQ(GetMusicSpeed(1), 100);
    EXPECT_EQ(AudibleFrames(Frames(100)), 0u);  // loaded, not started

    // Once: playing until the end, then cleared; the output is the file's length.
    PlayMusic(1);
    EXPECT_EQ(MusicIsPlaying(1), 1);
    int clearedAt = -1;
    auto out = Frames(600, [&](uint32_t t) {
        if (clearedAt < 0 && !MusicIsPlaying(1)) clearedAt = int(t);
    });
    EXPECT_NEAR(double(AudibleFrames(out)), 0.3 * 44100, 0.02 * 44100);
    EXPECT_GE(clearedAt, 300);
    EXPECT_LE(clearedAt, 340);
    // Played again without a stop, the track stays at its end.
    PlayMusic(1);
    EXPECT_EQ(AudibleFrames(Frames(200)), 0u);
    EXPECT_EQ(MusicIsPlaying(1), 0);

    // Looping: back to the start at each end, playing throughout.
    StopMusic(1);
    LoopMusic(1);
    EXPECT_EQ(MusicIsLooping(1), 1);
    bool alwaysPlaying = true;
    out = Frames(1000, [&](uint32_t) { alwaysPlaying = alwaysPlaying && MusicIsPlaying(1) == 1; });
    EXPECT_TRUE(alwaysPlaying);
    EXPECT_GT(AudibleFrames(out), size_t(0.98 * 44100));
    // Sound in every 100 ms of the second, across the loop points (at most one frame of
    // silence between the end and the restart).
    for (size_t ms = 0; ms < 1000; ms += 100)
        EXPECT_GT(audio::test::Rms(audio::test::Channel(out, 2, 0, ms * 441 / 10, 4410)), 0.1) << ms;

    // Stop goes back to the start: the next play is the whole file.
    StopMusic(1);
    EXPECT_EQ(MusicIsPlaying(1), 0);
    EXPECT_EQ(MusicIsLooping(1), 0);
    EXPECT_EQ(AudibleFrames(Frames(100)), 0u);
    PlayMusic(1);
    EXPECT_NEAR(double(AudibleFrames(Frames(500))), 0.3 * 44100, 0.02 * 44100);

    DeleteMusic(1);
    EXPECT_EQ(MusicExists(1), 0);
    EXPECT_EQ(media::MusicOutputDevice(), nullptr);  // every reference of the graph went
}

TEST_F(MusicTest, UpdateSkipsPausedTracksAndGoesOn) {
    LoadMusic("tone.ogg", 1);
    LoadMusic("tone.ogg", 2);
    PlayMusic(1);
    PlayMusic(2);
    Frames(100);
    PauseMusic(1);
    EXPECT_EQ(MusicIsPaused(1), 1);
    EXPECT_EQ(MusicIsPlaying(1), 0);
    Frames(500);
    EXPECT_EQ(MusicIsPlaying(2), 0);  // the track after the paused one was still updated
    // Resumed, the paused track plays its remaining 0.2 s and then ends.
    ResumeMusic(1);
    EXPECT_EQ(MusicIsPaused(1), 0);
    EXPECT_EQ(MusicIsPlaying(1), 1);
    auto out = Frames(500);
    EXPECT_NEAR(double(AudibleFrames(out)), 0.2 * 44100, 0.02 * 44100);
    EXPECT_EQ(MusicIsPlaying(1), 0);

    // CD tracks: a paused looping track is neither restarted nor cleared.
    UseDrive();
    LoadCdMusic(3, 3);
    LoadCdMusic(5, 4);
    LoopMusic(3);
    PlayMusic(4);
    PauseMusic(3);
    drive.mode = "stopped";
    drive.commands.clear();
    Frames(10);
    EXPECT_EQ(drive.Count("play cdaudio from 3 to 4"), 0);
    EXPECT_EQ(MusicIsPlaying(4), 0);
    EXPECT_EQ(MusicIsPaused(3), 1);
}

TEST_F(MusicTest, VolumeAndSpeedTables) {
    LoadMusic("tone.ogg", 1);
    ASSERT_EQ(Err(), 0);
    struct VolumeCase {
        int volume;
        int32_t level;
    } volumes[] = {{100, 0}, {60, -1000}, {1, -2475}, {0, -10000}, {-5, -10000}, {99, -25}};
    for (const VolumeCase& c : volumes) {
        SetMusicVolume(1, c.volume);
        int32_t level = 1;
        Record(1)->audio->GetVolume(&level);
        EXPECT_EQ(level, c.level) << c.volume;
        EXPECT_EQ(GetMusicVolume(1), c.volume);
    }
    // Above 100 the value is stored; the player refuses a level above the file's own, so the
    // track keeps the level it had.
    RecordRuntimeError(0);
    SetMusicVolume(1, 150);
    EXPECT_EQ(Err(), 0);
    EXPECT_EQ(GetMusicVolume(1), 150);
    int32_t kept = 1;
    Record(1)->audio->GetVolume(&kept);
    EXPECT_EQ(kept, -25);

    struct SpeedCase {
        int speed;
        double rate;
    } speeds[] = {{200, 2.0}, {50, 0.5}, {100, 1.0}};
    for (const SpeedCase& c : speeds) {
        StopMusic(1);
        SetMusicSpeed(1, c.speed);
        double rate = 0, positionRate = 0;
        Record(1)->seeking->GetRate(&rate);
        Record(1)->mediaPosition->GetRate(&positionRate);
        EXPECT_EQ(rate, c.rate) << c.speed;
        EXPECT_EQ(positionRate, c.rate) << c.speed;
        EXPECT_EQ(GetMusicSpeed(1), c.speed);
        // The graph runs afterwards whatever its state was; the flags stay as they were.
        media::FilterState state;
        Record(1)->control->GetState(0, &state);
        EXPECT_EQ(state, media::FilterState::Running) << c.speed;
        EXPECT_EQ(MusicIsPlaying(1), 0);
    }
    // What twice the speed sounds like: the file in half the time.
    StopMusic(1);
    SetMusicSpeed(1, 200);
    SetMusicVolume(1, 100);
    EXPECT_NEAR(double(AudibleFrames(Frames(400))), 0.15 * 44100, 0.02 * 44100);
    RecordRuntimeError(0);
    SetMusicSpeed(1, -1);
    EXPECT_EQ(Err(), 3506);
    EXPECT_EQ(GetMusicSpeed(1), 200);
}

TEST_F(MusicTest, MidiFilePlaysThroughTheModule) {
    ASSERT_FALSE(media::FindSoundFont().empty());
    LoadMusic("song.mid", 1);  // the name's case differs from the file's
    ASSERT_EQ(Err(), 0);
    PlayMusic(1);
    int clearedAt = -1;
    auto out = Frames(1500, [&](uint32_t t) {
        if (clearedAt < 0 && !MusicIsPlaying(1)) clearedAt = int(t);
    });
    EXPECT_GT(audio::test::Rms(audio::test::Channel(out, 2, 0, 0, 20000)), 0.005);
    EXPECT_LE(AudibleFrames(out, 0.001f), size_t(1.02 * 44100));
    EXPECT_GE(clearedAt, 990);
    EXPECT_LE(clearedAt, 1060);
    // Looping a MIDI file starts it over.
    StopMusic(1);
    LoopMusic(1);
    out = Frames(1500);
    EXPECT_GT(audio::test::Rms(audio::test::Channel(out, 2, 0, 44100, 20000)), 0.005);  // second pass
}

TEST_F(MusicTest, CdTracksThroughTheDrive) {
    UseDrive();
    LoadCdMusic(3, 1);
    LoadCdMusic(12, 2);
    ASSERT_EQ(Err(), 0);
    EXPECT_EQ(drive.Count("open cdaudio"), 2);
    EXPECT_EQ(drive.Count("set cdaudio time format tmsf"), 2);
    EXPECT_EQ(GetMusicVolume(1), 0);
    EXPECT_EQ(GetMusicSpeed(1), 0);
    EXPECT_EQ(GetCdTrackCount(), 12);

    PlayMusic(1);
    EXPECT_EQ(drive.commands.back(), "play cdaudio from 3 to 4");
    PlayMusic(2);
    EXPECT_EQ(drive.commands.back(), "play cdaudio from 12");
    PauseMusic(1);
    EXPECT_EQ(drive.commands.back(), "pause cdaudio");
    ResumeMusic(1);
    EXPECT_EQ(drive.commands.back(), "resume cdaudio");
    StopMusic(2);
    EXPECT_EQ(drive.commands.back(), "stop cdaudio");

    // A looping track restarts every time the drive reports "stopped".
    StopMusic(1);
    LoopMusic(1);
    drive.mode = "stopped";
    drive.commands.clear();
    Frames(30);
    EXPECT_EQ(drive.Count("play cdaudio from 3 to 4"), 3);
    EXPECT_EQ(MusicIsPlaying(1), 1);
    drive.mode = "playing";
    drive.commands.clear();
    Frames(20);
    EXPECT_EQ(drive.Count("play cdaudio from 3 to 4"), 0);

    // Volume is stored only; the speed needs a media position the CD does not have.
    drive.commands.clear();
    SetMusicVolume(1, 40);
    EXPECT_EQ(GetMusicVolume(1), 40);
    EXPECT_TRUE(drive.commands.empty());
    korvo::test::MessageBoxCapture boxes;
    SetMusicSpeed(1, 200);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "SetMusicSpeed - invalid pMediaPosition interface");
    EXPECT_EQ(GetMusicSpeed(1), 0);

    // The destructor stops and closes the drive, always.
    drive.commands.clear();
    Destructor();
    EXPECT_EQ(drive.commands, (std::vector<std::string>{"stop cdaudio", "close cdaudio"}));
    EXPECT_EQ(MusicExists(1), 0);
}

// Without a drive (the default here) or without a disc, a CD track is stored as on any machine;
// playing it is what cannot happen: the drive's refusal records nothing, and the track is not
// playing afterwards, so a program waiting for its end does not wait for ever.
TEST_F(MusicTest, CdTrackWithoutADriveIsStoredAndDoesNotPlay) {
    for (bool fakeWithoutDisc : {false, true}) {
        if (fakeWithoutDisc) {
            UseDrive();
            drive.present = false;
        }
        const char* what = fakeWithoutDisc ? "no disc" : "no drive";
        RecordRuntimeError(0);
        LoadCdMusic(7, 1);
        EXPECT_EQ(Err(), 0) << what;
        EXPECT_EQ(MusicExists(1), 1) << what;
        EXPECT_EQ(GetCdTrackCount(), 0) << what;
        SetMusicVolume(1, 150);
        EXPECT_EQ(GetMusicVolume(1), 150) << what;
        EXPECT_EQ(Err(), 0) << what;
        for (auto start : {&PlayMusic, &LoopMusic, &ResumeMusic}) {
            start(1);
            EXPECT_EQ(Err(), 0) << what;
            EXPECT_EQ(MusicIsPlaying(1), 0) << what;
            EXPECT_EQ(MusicIsLooping(1), 0) << what;
        }
        Frames(30);
        EXPECT_EQ(MusicIsPlaying(1), 0) << what;
        StopMusic(1);
        EXPECT_EQ(Err(), 0) << what;
        DeleteMusic(1);
        EXPECT_EQ(MusicExists(1), 0) << what;
    }
}

TEST_F(MusicTest, WiringAndMediaHooks) {
    ModuleLinkTable table{};
    FillLinks(table);
    EXPECT_EQ(table.music.Update, &Update);
    EXPECT_EQ(table.music.Destructor, &Destructor);
    EXPECT_EQ(table.music.PassCoreData, &PassCoreData);
    EXPECT_NE(table.music.Constructor, nullptr);
    EXPECT_NE(table.music.SetErrorHandler, nullptr);
    EXPECT_EQ(table.display.RefreshD3D[DisplayLinks::RefreshMusic], &RefreshD3D);

    static std::vector<std::string> calls;
    calls.clear();
    CoreData* core = GetCoreData();
    core->decryptMediaFile = [](const char* p) { calls.push_back(std::string("decrypt ") + p); };
    core->encryptMediaFile = [](const char* p) { calls.push_back(std::string("encrypt ") + p); };
    LoadMusic("TONE.OGG", 1);
    EXPECT_EQ(Err(), 0);
    LoadMusic("none.ogg", 2);  // a failed load is enciphered again too
    EXPECT_EQ(calls.size(), 4u);
    ASSERT_GE(calls.size(), 2u);
    // The hooks see the name as the engine resolves it (Windows-style), not the Linux path.
    EXPECT_EQ(calls[0], "decrypt TONE.OGG");
    EXPECT_EQ(calls[1], "encrypt TONE.OGG");
    EXPECT_EQ(calls[3], "encrypt none.ogg");
    core->decryptMediaFile = nullptr;
    core->encryptMediaFile = nullptr;
    RefreshD3D(0);
    RefreshD3D(1);
    EXPECT_EQ(MusicExists(1), 1);  // music keeps its tracks across a display change
}

// The formats neither libsndfile nor FluidSynth reads come through FFmpeg, and behave as the
// others do: the file's length once, looping, stop back to the start, volume and speed.
TEST_F(MusicTest, WmaAndAacPlayThroughFfmpeg) {
    // WMA keeps no record of its encoder's padding: a file plays up to two of its 2048-sample
    // blocks past the sound written into it, as it does in any player.
    struct Format {
        const char* file;
        const char* container;
        const char* codec;
        double padding;  // seconds
    } formats[] = {{"tone.wma", "asf", "wmav2", 0.093}, {"Tone.m4a", "ipod", "aac", 0.0}};
    for (const Format& f : formats) {
        std::string why;
        if (!media::test::MakeTone(f.container, f.codec, 0.3, 44100, 2, dir.File(f.file), &why)) {
            ADD_FAILURE() << f.file << ": " << why;  // the test tier installs ffmpeg with both encoders
            continue;
        }
        RecordRuntimeError(0);
        LoadMusic(f.file, 1);
        ASSERT_EQ(Err(), 0) << f.file;
        PlayMusic(1);
        int clearedAt = -1;
        auto out = Frames(600, [&](uint32_t t) {
            if (clearedAt < 0 && !MusicIsPlaying(1)) clearedAt = int(t);
        });
        EXPECT_NEAR(double(AudibleFrames(out)), (0.3 + f.padding / 2) * 44100, (0.02 + f.padding / 2) * 44100)
            << f.file;
        EXPECT_NEAR(audio::test::ToneAmplitude(audio::test::Channel(out, 2, 0, 2205, 8820), 440, 44100), 0.5,
                    0.05)
            << f.file;
        EXPECT_GE(clearedAt, 300) << f.file;
        EXPECT_LE(clearedAt, 340 + int(f.padding * 1000)) << f.file;
        // Looping plays throughout; stop goes back to the start.
        StopMusic(1);
        LoopMusic(1);
        bool alwaysPlaying = true;
        out = Frames(1000, [&](uint32_t) { alwaysPlaying = alwaysPlaying && MusicIsPlaying(1) == 1; });
        EXPECT_TRUE(alwaysPlaying) << f.file;
        for (size_t ms = 0; ms < 1000; ms += 100)
            EXPECT_GT(audio::test::Rms(audio::test::Channel(out, 2, 0, ms * 441 / 10, 4410)), 0.08)
                << f.file << ms;
        StopMusic(1);
        // Volume 60 is 10 dB down; twice the speed plays the file in half the time.
        SetMusicVolume(1, 60);
        SetMusicSpeed(1, 200);
        out = Frames(400);
        EXPECT_NEAR(double(AudibleFrames(out)), (0.15 + f.padding / 4) * 44100,
                    (0.02 + f.padding / 4) * 44100)
            << f.file;
        EXPECT_NEAR(audio::test::ToneAmplitude(audio::test::Channel(out, 2, 0, 1000, 4000), 880, 44100),
                    0.158, 0.03)
            << f.file;
        DeleteMusic(1);
    }
}

}  // namespace
}  // namespace korvo::music
