// Music graphs over the null device: what Ogg and MIDI files sound like and how long, the end
// event, seeking to the start, rate and volume, the formats libsndfile decodes, the MIDI
// structure check, a corpus of broken files, a missing soundfont and the CD layer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <random>

#include "platform/audio/stream.h"
#include "platform/media/media.h"
#include "platform/media/media_internal.h"
#include "platform/media/media_test_util.h"
#include "support/support.h"

namespace korvo::media {
namespace {

using audio::test::ToFloat;
using test::AudibleFrames;

class MediaTest : public ::testing::Test {
  protected:
    void SetUp() override { setenv("KORVO_AUDIO", "null", 1); }
    void TearDown() override {
        SetSoundFontSearchPath({});
        setenv("KORVO_AUDIO", "null", 1);
    }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        dir.Write(name, std::string(bytes.begin(), bytes.end()));
        return dir.File(name);
    }

    // A graph with the file rendered, or an empty one when RenderFile failed (hr tells why).
    Ref<GraphBuilder> Open(const std::string& path, HResult* hr = nullptr) {
        Ref<GraphBuilder> g;
        EXPECT_EQ(CreateFilterGraph(g.Receive()), Ok);
        HResult r = g->RenderFile(path);
        if (hr) *hr = r;
        if (Failed(r)) g.Reset();
        return g;
    }

    // Lets `ms` pass in 10 ms steps, the graphs advanced after each; returns what the music
    // device played (stereo floats) and, in *completeAt, the ms into the run of the first end.
    std::vector<float> Run(uint32_t ms, MediaEventEx* events = nullptr, int* completeAt = nullptr) {
        if (completeAt) *completeAt = -1;
        std::vector<uint8_t> out;
        for (uint32_t t = 0; t < ms; t += 10) {
            clock.Advance(10);
            PumpFilterGraphs();
            if (audio::Device* d = MusicOutputDevice()) {
                auto part = d->TakeRenderedOutput();
                out.insert(out.end(), part.begin(), part.end());
            }
            if (events) {
                int32_t code;
                intptr_t p1, p2;
                while (events->GetEvent(&code, &p1, &p2, 0) == Ok) {
                    ++completeEvents;
                    if (code == EventComplete && completeAt && *completeAt < 0) *completeAt = int(t + 10);
                }
            }
        }
        return ToFloat(out);
    }

    korvo::test::FakeClock clock;
    korvo::test::ScratchFolder dir;
    int completeEvents = 0;
};

TEST_F(MediaTest, OggPlaysForItsLengthAndEndsOnce) {
    ASSERT_TRUE(test::WriteOgg(dir.File("tone.ogg"), 0.5));
    Ref<GraphBuilder> g = Open(dir.File("tone.ogg"));
    ASSERT_TRUE(g);
    auto control = g.Query<MediaControl>();
    auto events = g.Query<MediaEventEx>();
    ASSERT_TRUE(control && events);
    // Nothing plays before Run.
    EXPECT_EQ(AudibleFrames(Run(100, events.get())), 0u);
    control->Run();
    int completeAt = -1;
    std::vector<float> out = Run(1000, events.get(), &completeAt);
    const size_t audible = AudibleFrames(out);
    EXPECT_NEAR(double(audible), 0.5 * 44100, 0.02 * 44100);
    EXPECT_GT(audio::test::ToneAmplitude(audio::test::Channel(out, 2, 0, 0, 20000), 440, 44100), 0.3);
    EXPECT_GE(completeAt, 500);
    EXPECT_LE(completeAt, 560);
    EXPECT_EQ(completeEvents, 1);
    // Running again at the end ends again at once, in silence.
    control->Run();
    out = Run(100, events.get());
    EXPECT_EQ(AudibleFrames(out), 0u);
    EXPECT_EQ(completeEvents, 2);
}

TEST_F(MediaTest, MidiIsSynthesisedForItsLength) {
    ASSERT_FALSE(FindSoundFont().empty()) << "the General MIDI soundfont package is missing";
    Ref<GraphBuilder> g = Open(Write("note.mid", test::MakeMidi(480, 960)));
    ASSERT_TRUE(g);
    auto control = g.Query<MediaControl>();
    auto events = g.Query<MediaEventEx>();
    control->Run();
    int completeAt = -1;
    std::vector<float> out = Run(2000, events.get(), &completeAt);
    EXPECT_GT(audio::test::Rms(audio::test::Channel(out, 2, 0, 0, 22050)), 0.005);  // the note sounds
    const size_t audible = AudibleFrames(out, 0.001f);
    EXPECT_GT(audible, size_t(0.45 * 44100));
    EXPECT_LE(audible, size_t(1.02 * 44100));  // nothing after the end of the track
    EXPECT_GE(completeAt, 990);
    EXPECT_LE(completeAt, 1060);
}

TEST_F(MediaTest, SeekRateAndVolume) {
    ASSERT_TRUE(test::WriteOgg(dir.File("tone.ogg"), 0.4));
    Ref<GraphBuilder> g = Open(dir.File("tone.ogg"));
    ASSERT_TRUE(g);
    auto control = g.Query<MediaControl>();
    auto events = g.Query<MediaEventEx>();
    auto seeking = g.Query<MediaSeeking>();
    auto position = g.Query<MediaPosition>();
    auto audio = g.Query<BasicAudio>();
    ASSERT_TRUE(control && events && seeking && position && audio);

    control->Run();
    Run(600, events.get());
    ASSERT_EQ(completeEvents, 1);
    // Back to the start while running: it plays through once more.
    int64_t zero = 0;
    EXPECT_EQ(seeking->SetPositions(&zero, SeekingAbsolutePositioning, nullptr, SeekingNoPositioning), Ok);
    int completeAt = -1;
    EXPECT_NEAR(double(AudibleFrames(Run(600, events.get(), &completeAt))), 0.4 * 44100, 0.02 * 44100);
    EXPECT_EQ(completeEvents, 2);
    // Other positions are not offered.
    int64_t half = UnitsPerSecond / 5;
    EXPECT_EQ(seeking->SetPositions(&half, SeekingAbsolutePositioning, nullptr, 0), ErrNotImpl);

    // Twice the rate: half the length.
    EXPECT_EQ(seeking->SetRate(2.0), Ok);
    position->PutCurrentPosition(0.0);
    EXPECT_NEAR(double(AudibleFrames(Run(600, events.get()))), 0.2 * 44100, 0.02 * 44100);
    double rate = 0;
    position->GetRate(&rate);
    EXPECT_EQ(rate, 2.0);
    EXPECT_EQ(seeking->SetRate(0.0), ErrInvalidArg);
    EXPECT_EQ(seeking->SetRate(1000.0), ErrInvalidArg);  // past the mixer's highest rate
    seeking->GetRate(&rate);
    EXPECT_EQ(rate, 2.0);

    // Volume in hundredths of a decibel: silent at -10000, nothing above 0.
    EXPECT_EQ(audio->PutVolume(1), ErrInvalidArg);
    EXPECT_EQ(audio->PutVolume(-10001), ErrInvalidArg);
    EXPECT_EQ(audio->PutVolume(VolumeSilent), Ok);
    position->PutCurrentPosition(0.0);
    EXPECT_EQ(AudibleFrames(Run(300, events.get()), 0.0005f), 0u);
    int32_t volume = 0;
    audio->GetVolume(&volume);
    EXPECT_EQ(volume, VolumeSilent);

    // Pause keeps the position; Stop keeps it too.
    audio->PutVolume(0);
    seeking->SetRate(1.0);
    position->PutCurrentPosition(0.0);
    Run(100);
    control->Pause();
    double at = 0;
    position->GetCurrentPosition(&at);
    EXPECT_NEAR(at, 0.1, 0.02);
    EXPECT_EQ(AudibleFrames(Run(200)), 0u);
    position->GetCurrentPosition(&at);
    EXPECT_NEAR(at, 0.1, 0.02);
    FilterState state;
    control->GetState(0, &state);
    EXPECT_EQ(state, FilterState::Paused);
}

TEST_F(MediaTest, DecodesTheFormatsLibsndfileWrites) {
    struct Case {
        const char* name;
        int format;
        int rate;
    } cases[] = {
        {"pcm.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100},
        {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
        {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
        {"tone.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
        {"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
    };
    for (const Case& c : cases) {
        SF_INFO info{};
        info.samplerate = c.rate;
        info.channels = 2;
        info.format = c.format;
        if (!sf_format_check(&info)) {
            std::printf("libsndfile cannot write %s here; skipped\n", c.name);
            continue;
        }
        ASSERT_TRUE(test::WriteToneFile(dir.File(c.name), 0.25, c.format, c.rate)) << c.name;
        auto source = OpenSoundFileSource(dir.File(c.name));
        ASSERT_TRUE(source) << c.name;
        EXPECT_EQ(source->Channels(), 2) << c.name;
        EXPECT_EQ(source->Rate(), uint32_t(c.rate)) << c.name;
        std::vector<int16_t> pcm(size_t(c.rate) * 2 * 2);
        const uint32_t frames = source->Read(pcm.data(), uint32_t(c.rate));
        // Lossy codecs pad a little at either end.
        EXPECT_NEAR(double(frames), 0.25 * c.rate, 0.06 * c.rate) << c.name;
        int peak = 0;
        for (uint32_t i = 0; i < frames * 2; ++i) peak = std::max(peak, std::abs(int(pcm[i])));
        EXPECT_GT(peak, 8000) << c.name;
        EXPECT_TRUE(source->Rewind()) << c.name;
        EXPECT_EQ(source->Read(pcm.data(), 100), 100u) << c.name;
    }
}

// Every file plays at its own level, as it was written: a quiet float WAV or Ogg Vorbis file
// stays quiet, neither raised to its own peak nor cut to -1, 0 and 1.
TEST_F(MediaTest, FilesPlayAtTheirOwnLevel) {
    const int rate = 44100, frames = rate / 2;
    std::vector<double> tone;
    for (int i = 0; i < frames; ++i) {
        const double v = 0.3 * std::sin(2 * M_PI * 440 * i / rate);
        tone.insert(tone.end(), {v, v});
    }
    // Float WAV files of our own writing; Ogg Vorbis encoded by libsndfile from the same floats.
    Write("float32.wav", audio::test::WaveFileBytes(
                             audio::test::SampleFormat(audio::WaveFormatIeeeFloat, false, 2, rate, 32),
                             audio::test::EncodeSamples(tone, true, 32)));
    Write("float64.wav",
          audio::test::WaveFileBytes(audio::test::SampleFormat(audio::WaveFormatIeeeFloat, true, 2, rate, 64),
                                     audio::test::EncodeSamples(tone, true, 64)));
    {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        SNDFILE* f = sf_open(dir.File("tone.ogg").c_str(), SFM_WRITE, &info);
        ASSERT_TRUE(f);
        std::vector<float> floats(tone.begin(), tone.end());
        EXPECT_EQ(sf_writef_float(f, floats.data(), frames), frames);
        sf_close(f);
    }
    for (const char* name : {"float32.wav", "float64.wav", "tone.ogg"}) {
        SCOPED_TRACE(name);
        auto source = OpenSoundFileSource(dir.File(name));
        ASSERT_TRUE(source);
        std::vector<int16_t> pcm(size_t(frames) * 2);
        ASSERT_GE(source->Read(pcm.data(), uint32_t(frames)), uint32_t(frames) - 2048);
        std::vector<float> x(pcm.size());
        for (size_t i = 0; i < pcm.size(); ++i) x[i] = pcm[i] / 32768.0f;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(audio::test::ToneAmplitude(audio::test::Channel(x, 2, ch, 2048, 16384), 440, rate),
                        0.3, 0.01);
        // Played through a graph at full volume, the music device hears the same level.
        Ref<GraphBuilder> g = Open(dir.File(name));
        ASSERT_TRUE(g);
        g.Query<MediaControl>()->Run();
        std::vector<float> out = Run(400);
        EXPECT_NEAR(audio::test::ToneAmplitude(audio::test::Channel(out, 2, 0, 2048, 8192), 440, rate), 0.3,
                    0.01);
    }
}

TEST_F(MediaTest, MidiStructureIsCheckedBeforeSynthesis) {
    const std::vector<uint8_t> good = test::MakeMidi();
    EXPECT_TRUE(IsWellFormedMidi(good.data(), good.size()));
    // Every truncation of the file is refused (the last three bytes are the end-of-track event).
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(IsWellFormedMidi(good.data(), n)) << "truncated to " << n;

    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> f = good;
        for (size_t i = 0; i < bytes.size(); ++i) f[at + i] = bytes[i];
        return IsWellFormedMidi(f.data(), f.size());
    };
    const size_t track = 22;  // first event of the track
    struct Case {
        const char* what;
        bool result;
    } cases[] = {
        {"format 3", with(8, {0, 3})},
        {"no tracks", with(10, {0, 0})},
        {"division 0", with(12, {0, 0})},
        {"header length 5", with(4, {0, 0, 0, 5})},
        {"track longer than the file", with(18, {0, 0, 1, 0})},
        {"two tracks promised", with(10, {0, 2})},
        {"data byte without a status", with(track, {0x00, 0x3C})},
        {"system common message", with(track, {0x00, 0xF2})},
        {"meta longer than the track", with(track + 1, {0xFF, 0x51, 0x7F})},
        {"delta of five bytes", with(track, {0x80, 0x80, 0x80, 0x80, 0x80})},
        {"data byte with the top bit", with(track + 12, {0x90, 0x3C, 0x80})},
    };
    for (const Case& c : cases) EXPECT_FALSE(c.result) << c.what;
    // A chunk of another kind is skipped.
    std::vector<uint8_t> extra(good.begin(), good.begin() + 14);
    extra.insert(extra.end(), {'X', 'y', 'z', 'w', 0, 0, 0, 2, 7, 7});
    extra.insert(extra.end(), good.begin() + 14, good.end());
    EXPECT_TRUE(IsWellFormedMidi(extra.data(), extra.size()));
}

// No decoder may crash, hang or read out of bounds on a broken file: every file of the corpus
// either fails to render or plays to an end within a bounded time.
TEST_F(MediaTest, BrokenFilesFailOrPlayOutSafely) {
    ASSERT_TRUE(test::WriteOgg(dir.File("good.ogg"), 0.2));
    ASSERT_TRUE(test::WriteToneFile(dir.File("good.flac"), 0.2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    ASSERT_TRUE(test::WriteToneFile(dir.File("good.wav"), 0.2, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM));
    Write("good.mid", test::MakeMidi(240, 480));
    std::vector<std::vector<uint8_t>> corpus;
    std::mt19937 random(1234);
    for (const char* name : {"good.ogg", "good.flac", "good.wav", "good.mid"}) {
        auto bytes = *os::ReadWholeFile(dir.File(name));
        for (size_t cut : {size_t(0), size_t(3), size_t(4), size_t(12), size_t(44), size_t(60),
                           bytes.size() / 8, bytes.size() / 3, bytes.size() / 2, bytes.size() - 1})
            if (cut < bytes.size()) corpus.emplace_back(bytes.begin(), bytes.begin() + cut);
        for (int k = 0; k < 4; ++k) {  // the header kept, the rest scrambled
            std::vector<uint8_t> b = bytes;
            for (size_t i = 20 + k * 7; i < b.size(); i += 3 + k) b[i] = uint8_t(random());
            corpus.push_back(b);
        }
    }
    for (int k = 0; k < 6; ++k) {
        std::vector<uint8_t> b(64 + k * 500);
        for (auto& v : b) v = uint8_t(random());
        corpus.push_back(b);
    }
    for (const char* magic : {"MThd", "OggS", "fLaC", "RIFF", "ID3\x03"}) {
        std::vector<uint8_t> b(magic, magic + 4);
        b.resize(300, 0xFF);
        corpus.push_back(b);
    }
    int rendered = 0;
    for (size_t i = 0; i < corpus.size(); ++i) {
        const std::string path = Write("broken" + std::to_string(i), corpus[i]);
        HResult hr = Ok;
        Ref<GraphBuilder> g = Open(path, &hr);
        if (!g) {
            EXPECT_TRUE(Failed(hr)) << i;
            continue;
        }
        ++rendered;
        auto control = g.Query<MediaControl>();
        auto events = g.Query<MediaEventEx>();
        control->Run();
        int completeAt = -1;
        Run(800, events.get(), &completeAt);
        EXPECT_GE(completeAt, 0) << "file " << i << " never ended";
    }
    EXPECT_GT(rendered, 0);  // the truncated files that still decode were played
}

TEST_F(MediaTest, MidiWithoutASoundfontFailsCleanly) {
    const std::string midi = Write("note.mid", test::MakeMidi());
    SetSoundFontSearchPath({dir.File("none.sf2")});
    EXPECT_EQ(FindSoundFont(), "");
    HResult hr = Ok;
    EXPECT_FALSE(Open(midi, &hr));
    EXPECT_EQ(hr, ErrUnsupportedStream);
    // A file of that name that is no soundfont.
    dir.Write("bad.sf2", "RIFF\x10\0\0\0sfbkLIST");
    SetSoundFontSearchPath({dir.File("none.sf2"), dir.File("bad.sf2")});
    EXPECT_EQ(FindSoundFont(), dir.File("bad.sf2"));
    EXPECT_FALSE(Open(midi, &hr));
    SetSoundFontSearchPath({});
    EXPECT_FALSE(FindSoundFont().empty());
}

TEST_F(MediaTest, OpeningFailsWithoutFileOrDevice) {
    HResult hr = Ok;
    EXPECT_FALSE(Open(dir.File("missing.ogg"), &hr));
    EXPECT_EQ(hr, ErrNotFound);
    // Names that are no regular file open nothing, and a FIFO without a writer does not hold the
    // load.
    ASSERT_EQ(::mkfifo(dir.File("pipe.wma").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.File("folder.mid").c_str(), 0700), 0);
    for (const char* name : {"pipe.wma", "folder.mid"}) {
        EXPECT_FALSE(Open(dir.File(name), &hr)) << name;
        EXPECT_EQ(hr, ErrNotFound) << name;
    }
    ASSERT_TRUE(test::WriteOgg(dir.File("tone.ogg"), 0.1));
    setenv("KORVO_AUDIO", "off", 1);
    EXPECT_FALSE(Open(dir.File("tone.ogg"), &hr));
    EXPECT_EQ(hr, ErrNoAudioHardware);
    EXPECT_EQ(MusicOutputDevice(), nullptr);
    // One file per graph.
    setenv("KORVO_AUDIO", "null", 1);
    Ref<GraphBuilder> g = Open(dir.File("tone.ogg"));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->RenderFile(dir.File("tone.ogg")), ErrUnexpected);
    EXPECT_FALSE(g.Query<VideoWindow>());
    // The device closes with the last graph.
    EXPECT_NE(MusicOutputDevice(), nullptr);
    g.Reset();
    EXPECT_EQ(MusicOutputDevice(), nullptr);
}

TEST_F(MediaTest, CdLayerAnswersAsAMachineWithoutADrive) {
    std::string reply = "x";
    for (const char* c :
         {"open cdaudio", "status cdaudio number of tracks", "play cdaudio from 1", "close cdaudio"}) {
        EXPECT_EQ(SendCdCommand(c, &reply), CdErrorNoDevice) << c;
        EXPECT_EQ(reply, "") << c;
    }
    std::vector<std::string> seen;
    SetCdCommandHandler([&](const std::string& c, std::string* r) {
        seen.push_back(c);
        if (r) *r = "12";
        return 0;
    });
    EXPECT_EQ(SendCdCommand("status cdaudio number of tracks", &reply), 0);
    EXPECT_EQ(reply, "12");
    SetCdCommandHandler(nullptr);
    EXPECT_EQ(SendCdCommand("open cdaudio"), CdErrorNoDevice);
    EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace korvo::media
