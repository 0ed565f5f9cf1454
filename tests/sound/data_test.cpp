// The sound classes and the data paths: fills and padding, resources, converted formats, free
// buffers, lost buffers, the WAV writer, the sample exchange with memory blocks, recording with
// a fake input, the streaming ring driven by its position notifications, and a corpus-driven fuzz
// run of the WAV reader.
#include <chrono>
#include <random>
#include <set>

#include "platform/os/event.h"
#include "platform/os/os.h"
#include "sound_fixture.h"

namespace korvo::sound::soundtest {
namespace {

using audio::WaveFormat;

std::unique_ptr<CSound> SoundOverMemory(const Bytes& data, const WaveFormat& f, uint32_t bufferBytes) {
    std::shared_ptr<audio::Buffer> b;
    EXPECT_EQ(Device()->CreateBuffer({audio::CapsCtrlVolume, bufferBytes, f}, &b), audio::HrOk);
    auto src = std::make_shared<CWaveFileIO>();
    src->OpenFromMemory(data.data(), uint32_t(data.size()), f, 1);
    std::vector<std::shared_ptr<audio::Buffer>> buffers{b};
    return std::make_unique<CSound>(buffers, bufferBytes, src);
}

TEST_F(SoundTest, ShortDataIsPaddedWithSilence) {
    auto eight = SoundOverMemory(Bytes(60, 0x10), WaveFormat::Pcm(1, Rate, 8), 100);
    ASSERT_EQ(eight->sampleCopy->size(), 100u);
    EXPECT_EQ((*eight->sampleCopy)[59], 0x10);
    EXPECT_EQ((*eight->sampleCopy)[60], 0x80);
    EXPECT_EQ((*eight->sampleCopy)[99], 0x80);
    auto sixteen = SoundOverMemory(Bytes(60, 0x10), WaveFormat::Pcm(1, Rate, 16), 100);
    EXPECT_EQ((*sixteen->sampleCopy)[60], 0);
    // Filled with repeat from a file, the data starts again where it ended.
    WriteWav("abc.wav", WaveFormat::Pcm(1, Rate, 8), Bytes{1, 2, 3});
    std::shared_ptr<audio::Buffer> b;
    Device()->CreateBuffer({0, 8, WaveFormat::Pcm(1, Rate, 8)}, &b);
    auto src = std::make_shared<CWaveFileIO>();
    ASSERT_EQ(src->Open(dir.File("abc.wav"), nullptr, 1), audio::HrOk);
    CSound s({b}, 8, src, false);
    ASSERT_EQ(s.FillBuffer(b.get(), true), audio::HrOk);
    EXPECT_EQ(*s.sampleCopy, (Bytes{1, 2, 3, 1, 2, 3, 1, 2}));
}

TEST_F(SoundTest, ResourcesAndConvertedFormatsLoad) {
    // A name that is no file but a "WAVE" (or "WAV") resource.
    const Bytes chime = audio::BuildWaveFile(WaveFormat::Pcm(1, 11025, 8), Bytes(500, 0x90).data(), 500);
    WaveResourceTable().push_back({"CHIME", "WAVE", chime});
    WaveResourceTable().push_back({"BELL", "WAV", chime});
    LoadSound("chime", 8);
    LoadSound("Bell", 9);
    EXPECT_EQ(Err(), 0);
    EXPECT_EQ(SoundExists(8) + SoundExists(9), 2);
    EXPECT_EQ(GetSoundSpeed(8), 11025);

    // IMA ADPCM becomes PCM whose buffer is the converted size.
    const uint32_t frames = 11025;
    ASSERT_TRUE(audio::test::WriteEncodedWav(dir.File("sounds/adpcm.wav"), SF_FORMAT_IMA_ADPCM,
                                             Sine16(1000, Rate, frames), Rate, 1));
    LoadSound("Sounds\\ADPCM.wav", 10);
    ASSERT_EQ(Err(), 0);
    WaveFormatEx f{};
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    GetSoundData(10, nullptr, nullptr, nullptr, &data, &bytes, 1, &f);
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.channels, 1);
    EXPECT_GE(bytes, frames * 2);
    EXPECT_LT(bytes, frames * 2 + 4096);
    EXPECT_EQ(Buf(10)->Bytes(), bytes);
    GetSoundData(10, nullptr, nullptr, nullptr, &data, nullptr, 0, nullptr);
    PlaySoundOnce(10);
    EXPECT_NEAR(ToneAmplitude(Channel(Listen(400), 2, 0), 1000, Rate), 0.5, 0.03);
    // A 3-D load of the same mono ADPCM file works too.
    Load3DSound("Sounds\\ADPCM.wav", 11);
    EXPECT_EQ(SoundIs3D(11), 1);
}

// 24- and 32-bit integer samples load whether the header is plain or extensible, and float
// samples load at their level: each becomes 16-bit PCM with the sample's own value.
TEST_F(SoundTest, WideAndFloatSamplesLoadAtTheirLevel) {
    std::vector<double> x;
    for (uint32_t i = 0; i < 2000; ++i) x.push_back(0.7 * std::sin(2 * M_PI * 1000 * i / Rate));
    struct Case {
        const char* name;
        uint16_t tag;
        bool extensible, isFloat;
        uint16_t bits;
    } cases[] = {
        {"int24.wav", audio::WaveFormatPcm, false, false, 24},
        {"int32.wav", audio::WaveFormatPcm, false, false, 32},
        {"int24x.wav", audio::WaveFormatPcm, true, false, 24},
        {"float32.wav", audio::WaveFormatIeeeFloat, false, true, 32},
        {"float64x.wav", audio::WaveFormatIeeeFloat, true, true, 64},
    };
    int number = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file =
            audio::test::WaveFileBytes(audio::test::SampleFormat(c.tag, c.extensible, 1, Rate, c.bits),
                                       audio::test::EncodeSamples(x, c.isFloat, c.bits));
        dir.Write(c.name, std::string(file.begin(), file.end()));
        LoadSound(c.name, ++number);
        ASSERT_EQ(Err(), 0);
        WaveFormatEx f{};
        uint8_t* data = nullptr;
        uint32_t bytes = 0;
        GetSoundData(number, nullptr, nullptr, nullptr, &data, &bytes, 1, &f);
        EXPECT_EQ(f.formatTag, 1);
        EXPECT_EQ(f.bitsPerSample, 16);
        ASSERT_EQ(bytes, x.size() * 2);
        for (size_t i = 0; i < x.size(); ++i) {
            int16_t s;
            std::memcpy(&s, data + 2 * i, 2);
            ASSERT_NEAR(s, x[i] * 32768.0, 1.0) << "sample " << i;
        }
        GetSoundData(number, nullptr, nullptr, nullptr, &data, nullptr, 0, nullptr);
    }
}

TEST_F(SoundTest, FreeBuffersAndLostBuffers) {
    std::unique_ptr<CSound> s;
    ASSERT_EQ(Module().system->CreateSound(&s, dir.File("sounds/tone.wav"), audio::CapsCtrlVolume, 2),
              audio::HrOk);
    ASSERT_EQ(s->bufferCount, 2u);
    EXPECT_EQ(s->GetFreeBuffer(), s->GetBuffer(0));
    s->Play(0, 0);
    EXPECT_EQ(s->GetFreeBuffer(), s->GetBuffer(1));
    s->Play(0, 0);
    EXPECT_TRUE(s->IsPlaying());
    os::SeedRandom(1);
    std::set<audio::Buffer*> picked;
    for (int i = 0; i < 20; ++i) picked.insert(s->GetFreeBuffer());
    EXPECT_EQ(picked, (std::set<audio::Buffer*>{s->GetBuffer(0), s->GetBuffer(1)}));
    EXPECT_EQ(s->GetBuffer(2), nullptr);
    s.reset();

    // A lost buffer is restored, refilled and rewound before it plays.
    LoadSound("Sounds\\Tone.wav", 1);
    LoopSound(1);
    Listen(300);
    Buf(1)->MarkLost();
    PlaySoundOnce(1);
    uint32_t status = 0;
    Buf(1)->GetStatus(&status);
    EXPECT_EQ(status, uint32_t(audio::StatusPlaying));
    auto out = Listen(400);
    EXPECT_NEAR(ToneAmplitude(Channel(out, 2, 0), 1000, Rate), 0.5, 0.01);
    EXPECT_NEAR(Cursor(1), 17640u, 4);

    // A sound made from memory keeps nothing of the caller's bytes: a lost buffer gets back the
    // samples it held, not silence.
    StopSound(1);
    {
        Bytes tone = Sine16(1000, Rate, Rate);
        std::unique_ptr<CSound> m;
        ASSERT_EQ(
            Module().system->CreateSoundFromMemory(&m, tone.data(), uint32_t(tone.size()),
                                                   WaveFormat::Pcm(1, Rate, 16), audio::CapsCtrlVolume, 1),
            audio::HrOk);
        const Bytes original = tone;
        std::fill(tone.begin(), tone.end(), 0);  // the caller reuses its memory
        m->GetBuffer(0)->MarkLost();
        ASSERT_EQ(m->Play(0, audio::PlayLooping), audio::HrOk);
        EXPECT_EQ(*m->sampleCopy, original);
        EXPECT_NEAR(ToneAmplitude(Channel(Listen(400), 2, 0), 1000, Rate), 0.5, 0.01);
    }
}

TEST_F(SoundTest, WaveWriterRoundTrip) {
    struct Case {
        const char* what;
        WaveFormat format;
    } cases[] = {{"PCM", WaveFormat::Pcm(2, Rate, 16)}, {"IMA ADPCM", WaveFormat::Pcm(1, Rate, 4)}};
    cases[1].format.formatTag = audio::WaveFormatImaAdpcm;
    cases[1].format.blockAlign = 256;
    cases[1].format.avgBytesPerSec = 11100;
    cases[1].format.extra = {0xF9, 0x01};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("written.wav");
        const Bytes samples = Sine16(500, Rate, 1000, 0.5, 2);
        {
            CWaveFileIO out;
            ASSERT_EQ(out.Open(path, &c.format, 0), audio::HrOk);
            uint32_t written = 0;
            ASSERT_EQ(out.Write(600, samples.data(), &written), audio::HrOk);
            ASSERT_EQ(out.Write(uint32_t(samples.size() - 600), samples.data() + 600, &written), audio::HrOk);
            ASSERT_EQ(out.Close(), audio::HrOk);
        }
        CWaveFileIO in;
        ASSERT_EQ(in.Open(path, nullptr, 1), audio::HrOk);
        ASSERT_TRUE(in.format);
        EXPECT_EQ(*in.format, c.format);
        EXPECT_EQ(in.dataSize, samples.size());
        Bytes back(samples.size() + 10);
        uint32_t read = 0;
        ASSERT_EQ(in.Read(back.data(), uint32_t(back.size()), &read), audio::HrOk);
        EXPECT_EQ(read, samples.size());
        back.resize(read);
        EXPECT_EQ(back, samples);
        // The "fact" chunk holds 0 once the file is closed.
        auto file = *os::ReadWholeFile(path);
        std::string text(file.begin(), file.end());
        size_t fact = text.find("fact");
        ASSERT_NE(fact, std::string::npos);
        EXPECT_EQ(file[fact + 4], 4);
        EXPECT_EQ(file[fact + 8] | file[fact + 9] | file[fact + 10] | file[fact + 11], 0);
    }
    CWaveFileIO memory;
    Bytes raw(10);
    memory.OpenFromMemory(raw.data(), 10, WaveFormat::Pcm(1, Rate, 8), 1);
    uint32_t written = 0;
    EXPECT_EQ(memory.Write(1, raw.data(), &written), audio::HrNotImpl);
    EXPECT_EQ(memory.OpenFromMemory(raw.data(), 10, WaveFormat::Pcm(1, Rate, 8), 0), audio::HrNotImpl);
}

TEST_F(SoundTest, SampleDataRoundTripWithMemoryBlocks) {
    const Bytes samples = Sine16(700, Rate, Rate * 5 / 2, 0.4, 2);  // 2.5 s of 16-bit stereo
    const WaveFormatEx f{1, 2, Rate, Rate * 4, 4, 16, 0};
    SetSoundData(9, 0, 0, 0, samples.data(), uint32_t(samples.size()), f);
    ASSERT_EQ(SoundExists(9), 1);
    EXPECT_EQ(GetSoundVolume(9), 100);
    EXPECT_FALSE(os::FileExists(TemporaryFolder() + "/tempfile.wav"));  // deleted after loading

    int bitsPerSecond = 0, samplesPerSecond = 0, seconds = 0;
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    WaveFormatEx back{};
    GetSoundData(9, &bitsPerSecond, &samplesPerSecond, &seconds, &data, &bytes, 1, &back);
    ASSERT_TRUE(data);
    EXPECT_EQ(back.formatTag, f.formatTag);
    EXPECT_EQ(back.channels, f.channels);
    EXPECT_EQ(back.samplesPerSec, f.samplesPerSec);
    EXPECT_EQ(back.avgBytesPerSec, f.avgBytesPerSec);
    EXPECT_EQ(back.blockAlign, f.blockAlign);
    EXPECT_EQ(back.bitsPerSample, f.bitsPerSample);
    EXPECT_EQ(back.extraSize, 0);
    EXPECT_EQ(bytes, samples.size());
    EXPECT_EQ(std::memcmp(data, samples.data(), bytes), 0);
    EXPECT_EQ(bitsPerSecond, 88200 * 8);
    EXPECT_EQ(samplesPerSecond, 22050);  // frames per second, also for stereo
    EXPECT_EQ(seconds, 2);
    GetSoundData(9, nullptr, nullptr, nullptr, &data, nullptr, 0, nullptr);
    EXPECT_EQ(data, nullptr);

    // Replacing the sound; then formats that would divide by zero or cannot play, which are
    // refused before anything is removed: the sound under the number stays as it was.
    const Bytes mono = Sine16(700, 11025, 1000);
    SetSoundData(9, 0, 0, 0, mono.data(), uint32_t(mono.size()), WaveFormatEx{1, 1, 11025, 22050, 2, 16, 0});
    EXPECT_EQ(GetSoundSpeed(9), 11025);
    const WaveFormatEx bad[] = {{1, 2, Rate, Rate * 4, 0, 16, 0},
                                {1, 0, Rate, Rate * 4, 4, 16, 0},
                                {1, 2, Rate, 0, 4, 16, 0},
                                {1, 2, 0, Rate * 4, 4, 16, 0},
                                {1, 3, Rate, Rate * 6, 6, 16, 0}};
    for (const WaveFormatEx& b : bad) {
        SetSoundData(9, 0, 0, 0, samples.data(), uint32_t(samples.size()), b);
        EXPECT_EQ(SoundExists(9), 1);
        EXPECT_EQ(GetSoundSpeed(9), 11025);
    }
    // A missing sound gives nothing and touches nothing.
    DeleteSound(9);
    bytes = 77;
    data = nullptr;
    GetSoundData(9, nullptr, nullptr, nullptr, &data, &bytes, 1, nullptr);
    EXPECT_EQ(bytes, 77u);
    EXPECT_EQ(data, nullptr);
}

// A wave input that hands out a tone, as much as it was asked for at most.
struct FakeInput : audio::CaptureStream {
    explicit FakeInput(size_t maxBytes, size_t available) : maxBytes(maxBytes), available(available) {}
    bool Start() override { return true; }
    void Stop() override {}
    void Drain(std::vector<uint8_t>& out) override {
        Bytes tone = Sine16(440, 22050, uint32_t(std::min(maxBytes, available) / 2));
        out.insert(out.end(), tone.begin(), tone.end());
        available = 0;
    }
    size_t maxBytes, available;
};

TEST_F(SoundTest, RecordingSaveAndItsFile) {
    size_t asked = 0;
    audio::SetCaptureFactory([&](const WaveFormat& f, size_t max) -> std::unique_ptr<audio::CaptureStream> {
        EXPECT_EQ(f, RecordingFormat());
        asked = max;
        return std::make_unique<FakeInput>(max, 44100);  // one second is there
    });
    LoadSound("Sounds\\Tone.wav", 3);
    RecordSound(3);
    EXPECT_EQ(SoundExists(3), 0);  // the old sound went at once
    EXPECT_EQ(asked, 5000u * 44100 / 1000);
    StopRecordingSound();
    ASSERT_EQ(SoundExists(3), 1);
    EXPECT_EQ(Record(3)->recorded, 1);
    const std::string file = os::PrivateTempFolder() + "/krvdata/tempfile3.wav";
    ASSERT_TRUE(os::FileExists(file));
    EXPECT_EQ(os::FileSize(file), 44 + 44100);
    EXPECT_EQ(GetSoundSpeed(3), 22050);

    RecordRuntimeError(0);
    SaveSound("Saved.wav", 3);
    EXPECT_EQ(Err(), 0);
    EXPECT_EQ(*os::ReadWholeFile(dir.File("Saved.wav")), *os::ReadWholeFile(file));
    // The file gone: the sound is no longer a recording.
    ASSERT_EQ(unlink(file.c_str()), 0);
    SaveSound("Again.wav", 3);
    EXPECT_EQ(Err(), 3008);
    EXPECT_EQ(Record(3)->recorded, 0);
    EXPECT_FALSE(os::FileExists(dir.File("Again.wav")));

    // A recording keeps only what its time allows.
    RecordSoundFor(4, 100);
    EXPECT_EQ(asked, 4410u);
    StopRecordingSound();
    EXPECT_EQ(Record(4)->sound->bufferBytes, 4410u);

    // No wave input: the number is freed and nothing is recorded.
    audio::SetCaptureFactory(nullptr);
    RecordRuntimeError(0);
    RecordSound(4);
    EXPECT_EQ(SoundExists(4), 0);
    StopRecordingSound();
    EXPECT_EQ(SoundExists(4), 0);
    EXPECT_EQ(Err(), 0);
}

TEST_F(SoundTest, StreamingSoundPlaysItsFileThroughARing) {
    std::unique_ptr<CStreamingSound> s;
    auto event = std::make_shared<os::AutoResetEvent>();
    const std::string file = dir.File("sounds/tone.wav");
    EXPECT_EQ(Module().system->CreateStreamingSound(&s, file, audio::CapsCtrlVolume, 4, 4410, nullptr),
              audio::HrInvalidArg);
    EXPECT_EQ(Module().system->CreateStreamingSound(&s, file, audio::CapsCtrlVolume, 0, 4410, event),
              audio::HrInvalidArg);
    ASSERT_EQ(Module().system->CreateStreamingSound(&s, file, audio::CapsCtrlVolume, 4, 4410, event),
              audio::HrOk);
    ASSERT_EQ(s->bufferBytes, 17640u);
    const auto tone = ToFloat(Sine16(1000, Rate, Rate));
    Device()->TakeRenderedOutput();
    s->GetBuffer(0)->Play(0, 0, audio::PlayLooping);
    // The player's loop: wait for the event, refill. Steps of 7 ms never line up with a segment
    // end, so the event must come exactly in the steps that cross one.
    std::vector<float> heard;
    uint64_t cursor = 0;  // bytes played, not wrapped
    int refills = 0;
    for (int step = 0; step < 400 && s->IsPlaying(); ++step) {
        uint32_t last = 0, now = 0;
        s->GetBuffer(0)->GetCurrentPosition(&last, nullptr);
        clock.Advance(7);
        auto out = ToFloat(Device()->TakeRenderedOutput());
        heard.insert(heard.end(), out.begin(), out.end());
        s->GetBuffer(0)->GetCurrentPosition(&now, nullptr);
        const uint64_t next = cursor + (now >= last ? now - last : now + s->bufferBytes - last);
        const bool crossed = next / 4410 != cursor / 4410;
        cursor = next;
        ASSERT_EQ(event->Wait(0), crossed) << "step " << step << ", cursor " << cursor;
        if (crossed) {
            ASSERT_EQ(s->RefillNext(false), audio::HrOk);
            ++refills;
        }
    }
    EXPECT_EQ(refills, 10);  // the last refill stops the buffer: all 44100 bytes were played
    EXPECT_FALSE(s->IsPlaying());
    auto after = Listen(100);
    heard.insert(heard.end(), after.begin(), after.end());
    auto left = Channel(heard, 2, 0);
    ASSERT_GE(left.size(), size_t(Rate) + 2000);
    size_t mismatches = 0;
    for (size_t i = 0; i < Rate; ++i) mismatches += left[i] != tone[i];
    EXPECT_EQ(mismatches, 0u);                        // the whole file, in order, without gaps
    EXPECT_EQ(Rms(Channel(heard, 2, 0, Rate)), 0.0);  // then silence
    EXPECT_EQ(s->fillingSilence, 1u);
    EXPECT_FALSE(event->Wait(0));  // a stopped stream signals nothing more

    ASSERT_EQ(s->ResetStream(), audio::HrOk);
    EXPECT_EQ(s->bytesPlayed, 0u);
    s->nextWriteOffset = s->bufferBytes - 10;  // a segment that would wrap
    EXPECT_EQ(s->RefillNext(false), audio::HrUnexpected);
}

TEST_F(SoundTest, StreamingSegmentsSignalOnTheirLastByte) {
    // 8-bit mono: one byte per frame, so the cursor can stand on every offset.
    WriteWav("tone8.wav", WaveFormat::Pcm(1, Rate, 8), audio::test::Sine8(1000, Rate, 5000));
    ASSERT_EQ(Device()->PrimaryFormat().samplesPerSec, Rate);  // one frame mixed moves one byte
    auto event = std::make_shared<os::AutoResetEvent>();
    std::unique_ptr<CStreamingSound> s;
    ASSERT_EQ(Module().system->CreateStreamingSound(&s, dir.File("tone8.wav"), 0, 3, 1000, event),
              audio::HrOk);
    audio::Buffer* b = s->GetBuffer(0);
    ASSERT_EQ(b->Bytes(), 3000u);
    std::vector<uint8_t> out(4);  // one frame of the mixing format
    for (uint32_t offset : {999u, 1999u, 2999u}) {
        SCOPED_TRACE(offset);
        ASSERT_EQ(b->SetCurrentPosition(offset - 2), audio::HrOk);
        ASSERT_EQ(b->Play(0, 0, audio::PlayLooping), audio::HrOk);
        Device()->Render(out.data(), 1);  // onto offset - 1
        EXPECT_FALSE(event->Wait(0));
        Device()->Render(out.data(), 1);  // onto the offset
        EXPECT_TRUE(event->Wait(0));
        Device()->Render(out.data(), 1);
        EXPECT_FALSE(event->Wait(0));
        b->Stop();
        EXPECT_FALSE(event->Wait(0));  // no stop notification was asked for
    }
}

// Mutations of small WAV files of every kind, loaded through the whole reader, converter and
// buffer fill from the resource table. Bounded in count and time.
TEST_F(SoundTest, FuzzedWaveFilesNeverCrashTheLoad) {
    std::vector<Bytes> corpus;
    corpus.push_back(
        audio::BuildWaveFile(WaveFormat::Pcm(1, 22050, 16), Sine16(300, 22050, 200).data(), 400));
    corpus.push_back(audio::BuildWaveFile(WaveFormat::Pcm(2, 8000, 8), Bytes(301, 0x70).data(), 301));
    const int encodings[] = {SF_FORMAT_IMA_ADPCM, SF_FORMAT_MS_ADPCM, SF_FORMAT_ULAW, SF_FORMAT_FLOAT};
    for (int e : encodings) {
        ASSERT_TRUE(audio::test::WriteEncodedWav(dir.File("seed.wav"), e, Sine16(300, 22050, 700), 22050, 1));
        corpus.push_back(*os::ReadWholeFile(dir.File("seed.wav")));
    }
    const uint32_t interesting[] = {0,    1,    2,    3,      4,      16,         18,
                                    0x7F, 0x80, 0xFF, 0x7FFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
    std::mt19937 rng(20240607);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int loaded = 0, runs = 0;
    testing::internal::CaptureStdout();  // conversion failures print their reason
    // The first runs are made whatever the time; the deadline only cuts the rest short.
    for (; runs < 20000 && (runs < 200 || std::chrono::steady_clock::now() < deadline); ++runs) {
        Bytes b = corpus[rng() % corpus.size()];
        const int mutations = 1 + int(rng() % 4);
        for (int m = 0; m < mutations && !b.empty(); ++m) {
            switch (rng() % 4) {
                case 0:
                    b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
                    break;
                case 1: {
                    size_t at = rng() % b.size();
                    uint32_t v = interesting[rng() % std::size(interesting)];
                    for (int k = 0; k < 4 && at + k < b.size(); ++k) b[at + k] = uint8_t(v >> (8 * k));
                    break;
                }
                case 2:
                    b.resize(rng() % (b.size() + 1));
                    break;
                default:
                    b[rng() % std::min<size_t>(b.size(), 64)] = uint8_t(rng());
                    break;
            }
        }
        WaveResourceTable().assign(1, {"FUZZ", "WAVE", b});
        LoadSound("FUZZ", 20);
        if (SoundExists(20)) {
            ++loaded;
            PlaySoundOnce(20);
            clock.Advance(5);
            Update();
            DeleteSound(20);
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_GT(runs, 100);
    EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace korvo::sound::soundtest
