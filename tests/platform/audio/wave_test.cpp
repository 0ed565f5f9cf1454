// The RIFF WAVE reader against well-formed and broken files, the writer's round trip, and the
// conversion of compressed and float WAV data to PCM.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/audio/audio.h"
#include "platform/audio/audio_test_util.h"
#include "support/support.h"

namespace korvo::audio {
namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as RIFF stores its numbers: 0x1234 becomes 0x34, 0x12. The shifts make the
// result independent of the host's byte order.
void Put16(Bytes& v, uint16_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); }
void Put32(Bytes& v, uint32_t x) {
    v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
}

// One chunk for Riff to write. The id has to be four characters long, spaces included ("fmt "),
// because it is copied as it stands and nothing pads it.
struct ChunkSpec {
    std::string id;
    Bytes body;
    // Lets a header claim a size its body does not have. It is 64 bits wide so that a claim like
    // 0xFFFFFFF0 stays positive; in a 32-bit int it would turn negative and be taken for "use the
    // body's size".
    int64_t declared = -1;  // size written into the header; -1: the body's size
};

// A RIFF file from chunks; odd chunks get their pad byte unless it is the last one.
Bytes Riff(const std::vector<ChunkSpec>& chunks, const char* form = "WAVE", int64_t riffSize = -1) {
    Bytes v;
    // The four zeros hold the place of the RIFF size, which is known only once every chunk has
    // been appended.
    v.insert(v.end(), {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    // Copies exactly four characters, so form must have at least that many.
    v.insert(v.end(), form, form + 4);
    for (size_t i = 0; i < chunks.size(); ++i) {
        const ChunkSpec& c = chunks[i];
        v.insert(v.end(), c.id.begin(), c.id.end());
        Put32(v, c.declared >= 0 ? uint32_t(c.declared) : uint32_t(c.body.size()));
        v.insert(v.end(), c.body.begin(), c.body.end());
        // The pad follows the real body, not the declared size, and is not counted in the chunk's
        // header. A 7-byte LIST thus takes 8 + 7 + 1 = 16 bytes, and the next chunk starts on an
        // even offset.
        if ((c.body.size() & 1) && i + 1 < chunks.size()) v.push_back(0);
    }
    // The RIFF size leaves out the tag and the size field itself. Plain PCM with 100 data bytes is
    // 12 + 24 + 108 = 144 bytes long, so 136 is written.
    uint32_t size = riffSize >= 0 ? uint32_t(riffSize) : uint32_t(v.size() - 8);
    std::memcpy(&v[4], &size, 4);
    return v;
}

// The body of a fmt chunk: 16 bytes when cbSize is negative and there is no extra, 18 with a
// cbSize of 0. cbSize and extra are written independently, so a case can claim 10 extra bytes and
// supply only 2.
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t align, int cbSize = -1,
          Bytes extra = {}) {
    Bytes v;
    Put16(v, tag);
    Put16(v, channels);
    Put32(v, rate);
    Put32(v, rate * align);
    Put16(v, align);
    Put16(v, bits);
    if (cbSize >= 0) Put16(v, uint16_t(cbSize));
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
}

// Every case is a whole file built in memory. An oversized RIFF size is tolerated, but a chunk
// that claims more than the file holds is refused, whether by one byte (101 for 100) or by nearly
// 4 GB. The latter also catches 32-bit sums that wrap: offset 44 plus 0xFFFFFFF0 would come out as
// 28.
TEST(WaveReader, ChecksEverySizeAgainstTheFile) {
    const Bytes pcm = Fmt(1, 1, 22050, 16, 2);
    const Bytes data(100, 0x11);
    struct Case {
        const char* what;
        Bytes file;
        bool ok;
        // This and extra are compared only for files that should parse; refused ones leave them 0.
        uint32_t dataSize;
        size_t extra;
    } cases[] = {
        {"plain PCM", Riff({{"fmt ", pcm}, {"data", data}}), true, 100, 0},
        {"PCM with cbSize", Riff({{"fmt ", Fmt(1, 1, 22050, 16, 2, 0)}, {"data", data}}), true, 100, 0},
        {"chunks before fmt, odd LIST", Riff({{"LIST", Bytes(7, 'x')}, {"fmt ", pcm}, {"data", data}}), true,
         100, 0},
        {"data before fmt", Riff({{"data", data}, {"fmt ", pcm}}), true, 100, 0},
        {"odd data last, no pad", Riff({{"fmt ", pcm}, {"data", Bytes(33, 1)}}), true, 33, 0},
        {"RIFF size beyond the file", Riff({{"fmt ", pcm}, {"data", data}}, "WAVE", 100000), true, 100, 0},
        {"ADPCM extra bytes", Riff({{"fmt ", Fmt(0x11, 1, 22050, 4, 512, 2, {0xF9, 0x03})}, {"data", data}}),
         true, 100, 2},
        {"float fmt of 16 bytes", Riff({{"fmt ", Fmt(3, 1, 22050, 32, 4)}, {"data", data}}), true, 100, 0},
        {"short fmt chunk (14)", Riff({{"fmt ", Bytes(pcm.begin(), pcm.begin() + 14)}, {"data", data}}),
         false, 0, 0},
        {"extra beyond the chunk", Riff({{"fmt ", Fmt(0x11, 1, 22050, 4, 512, 10, {1, 2})}, {"data", data}}),
         false, 0, 0},
        {"4 GB data in a small file", Riff({{"fmt ", pcm}, {"data", data, 0xFFFFFFF0}}), false, 0, 0},
        {"data one byte too long", Riff({{"fmt ", pcm}, {"data", data, 101}}), false, 0, 0},
        {"fmt beyond the file", Riff({{"fmt ", pcm, 5000}}), false, 0, 0},
        {"no data chunk", Riff({{"fmt ", pcm}}), false, 0, 0},
        {"no fmt chunk", Riff({{"data", data}}), false, 0, 0},
        {"block align 0", Riff({{"fmt ", Fmt(1, 1, 22050, 16, 0)}, {"data", data}}), false, 0, 0},
        {"no channels", Riff({{"fmt ", Fmt(1, 0, 22050, 16, 2)}, {"data", data}}), false, 0, 0},
        {"not WAVE", Riff({{"fmt ", pcm}, {"data", data}}, "AVI "), false, 0, 0},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, 0, 0},
        {"too short", Bytes{'R', 'I', 'F', 'F'}, false, 0, 0},
    };
    for (const Case& c : cases) {
        MemorySource src(c.file.data(), c.file.size());
        WaveLayout w;
        HResult hr = ParseWave(src, &w);
        EXPECT_EQ(hr == HrOk, c.ok) << c.what;
        // The layout is checked only after an expected success. A mismatch was already reported
        // above, and the loop goes on to the remaining cases.
        if (hr != HrOk || !c.ok) continue;
        EXPECT_EQ(w.dataSize, c.dataSize) << c.what;
        EXPECT_EQ(w.format.extra.size(), c.extra) << c.what;
        // Reading the full range shows that offset and size together lie inside the file, wherever
        // the data chunk stands.
        Bytes read(w.dataSize);
        EXPECT_TRUE(src.ReadAt(w.dataOffset, read.data(), read.size())) << c.what;
    }
    // The format alone needs no data chunk.
    Bytes onlyFmt = Riff({{"fmt ", pcm}});
    // ParseWave refuses these same bytes in the table's "no data chunk" case.
    MemorySource src(onlyFmt.data(), onlyFmt.size());
    WaveFormat f;
    EXPECT_EQ(ReadWaveFormat(src, &f), HrOk);
    EXPECT_EQ(f, WaveFormat::Pcm(1, 22050, 16));
}

TEST(WaveWriter, RoundTripAndLinks) {
    korvo::test::ScratchFolder dir;
    const WaveFormat f = WaveFormat::Pcm(2, 44100, 16);
    const Bytes samples = test::Sine16(440, 44100, 1000, 0.5, 2);
    const Bytes file = BuildWaveFile(f, samples.data(), uint32_t(samples.size()));
    // The header is 12 bytes of RIFF, 24 of fmt chunk and 8 of data chunk header. This must hold
    // before the fixed offsets below are read.
    ASSERT_EQ(file.size(), 44 + samples.size());
    uint32_t riff;
    std::memcpy(&riff, &file[4], 4);
    // 44 header bytes less the 8 that the RIFF size does not count.
    EXPECT_EQ(riff, samples.size() + 36);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");

    const std::string path = dir.File("out.wav");
    ASSERT_TRUE(WriteWaveFile(path, f, samples.data(), uint32_t(samples.size())));
    FileSource src(path);
    ASSERT_TRUE(src.Ok());
    WaveLayout w;
    ASSERT_EQ(ParseWave(src, &w), HrOk);
    EXPECT_EQ(w.format, f);
    EXPECT_EQ(w.dataOffset, 44u);
    Bytes back(w.dataSize);
    ASSERT_TRUE(src.ReadAt(w.dataOffset, back.data(), back.size()));
    EXPECT_EQ(back, samples);

    // Inside the private temporary folder nothing is read or written through a link.
    const std::string target = dir.File("target.wav"), link = dir.File("link.wav");
    dir.Write("target.wav", "keep");
    // Without a real link the two refusals below would prove nothing.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(WriteWaveFile(link, f, samples.data(), uint32_t(samples.size())));
    EXPECT_FALSE(FileSource(link).Ok());
    // Still the four bytes of "keep": the refused write did not truncate the target either.
    EXPECT_EQ(os::FileSize(target), 4);
}

TEST(WaveConvert, CompressedFormatsBecomeSixteenBitPcm) {
    korvo::test::ScratchFolder dir;
    struct Case {
        const char* what;
        int encoding;
        int channels;
        // The tag ParseWave should report. For the extensible file that is the extensible tag
        // itself, not the PCM format it wraps.
        uint16_t tag;
        int container = SF_FORMAT_WAV;
    } cases[] = {
        {"extensible PCM", SF_FORMAT_PCM_16, 2, WaveFormatExtensible, SF_FORMAT_WAVEX},
        {"IMA ADPCM", SF_FORMAT_IMA_ADPCM, 1, WaveFormatImaAdpcm},
        {"IMA ADPCM stereo", SF_FORMAT_IMA_ADPCM, 2, WaveFormatImaAdpcm},
        {"MS ADPCM", SF_FORMAT_MS_ADPCM, 1, WaveFormatMsAdpcm},
        {"A-law", SF_FORMAT_ALAW, 1, WaveFormatALaw},
        {"mu-law", SF_FORMAT_ULAW, 2, WaveFormatMuLaw},
        {"float", SF_FORMAT_FLOAT, 1, WaveFormatIeeeFloat},
    };
    const uint32_t frames = 11025;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass writes over the same file.
        const std::string path = dir.File("in.wav");
        ASSERT_TRUE(test::WriteEncodedWav(path, c.encoding,
                                          test::Sine16(1000, 22050, frames, 0.5, c.channels), 22050,
                                          c.channels, c.container));
        FileSource src(path);
        WaveLayout w;
        ASSERT_EQ(ParseWave(src, &w), HrOk);
        EXPECT_EQ(w.format.formatTag, c.tag);
        Bytes data(w.dataSize);
        ASSERT_TRUE(src.ReadAt(w.dataOffset, data.data(), data.size()));
        WaveFormat pcm;
        auto out = ConvertToPcm(data.data(), uint32_t(data.size()), w.format, &pcm);
        ASSERT_TRUE(out);
        EXPECT_EQ(pcm, WaveFormat::Pcm(uint16_t(c.channels), 22050, 16));
        // Block codecs store whole blocks, so the last one can decode to more than the frames
        // written. The length is therefore a lower bound, and only whole frames are required.
        EXPECT_GE(out->size(), size_t(frames) * c.channels * 2);
        EXPECT_EQ(out->size() % pcm.blockAlign, 0u);
        auto x = test::ToFloat(*out);
        // The margin allows for lossy codecs, yet a silent channel or one at half level (0.25)
        // fails.
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_NEAR(test::ToneAmplitude(test::Channel(x, c.channels, ch, 0, frames), 1000, 22050), 0.5,
                        0.03);
    }

    // A format nothing decodes: nothing comes back and the reason is printed on standard error,
    // never on the program's standard output.
    WaveFormat unknown = WaveFormat::Pcm(1, 22050, 16);
    // Only the tag is changed, so the remaining fields still describe ordinary PCM.
    unknown.formatTag = 0x1234;
    Bytes junk(64, 0x55);
    WaveFormat pcm;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ConvertToPcm(junk.data(), uint32_t(junk.size()), unknown, &pcm));
    // Each GetCaptured call also ends its capture. The check above is an EXPECT, so a failure
    // there cannot return early and leave the streams redirected.
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(printed.find("failed!"), std::string::npos) << printed;
}

// Float samples hold full scale as +-1.0: a sine at 0.7 of full scale comes out at 0.7 of the
// 16-bit range, sample by sample, whatever the float's size and header; beyond +-1.0 it clips.
TEST(WaveConvert, FloatSamplesKeepTheirLevel) {
    std::vector<double> x;
    // 2205 samples are 100 whole cycles of 1000 Hz. With the seven values below the total is 2212,
    // an even number, so the two-channel case gets 1106 complete frames.
    for (int i = 0; i < 2205; ++i) x.push_back(0.7 * std::sin(2 * M_PI * 1000 * i / 22050.0));
    x.insert(x.end(), {1.0, -1.0, 1.5, -2.0, 0.25, -0.25, 0.0});
    struct Case {
        const char* what;
        int bits;
        bool extensible;
        uint16_t channels;
    } cases[] = {
        {"32-bit", 32, false, 1},
        {"64-bit", 64, false, 1},
        {"32-bit extensible", 32, true, 2},
        {"64-bit extensible", 64, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = test::WaveFileBytes(
            test::SampleFormat(WaveFormatIeeeFloat, c.extensible, c.channels, 22050, uint16_t(c.bits)),
            test::EncodeSamples(x, true, c.bits));
        MemorySource src(file.data(), file.size());
        WaveLayout w;
        ASSERT_EQ(ParseWave(src, &w), HrOk);
        WaveFormat pcm;
        auto out = ConvertToPcm(file.data() + w.dataOffset, w.dataSize, w.format, &pcm);
        ASSERT_TRUE(out);
        EXPECT_EQ(pcm, WaveFormat::Pcm(c.channels, 22050, 16));
        // Two bytes come out per sample, whatever the float's width. The copy below relies on this
        // size.
        ASSERT_EQ(out->size(), x.size() * 2);
        std::vector<int16_t> s(x.size());
        std::memcpy(s.data(), out->data(), out->size());
        for (size_t i = 0; i < x.size(); ++i) {
            // 1.5 scales to 49152 and must clip to 32767; wrapped into 16 bits it would be -16384.
            // Even 1.0 clips, from 32768 to 32767, while -1.0 fits exactly.
            const double want = std::clamp(x[i] * 32768.0, -32768.0, 32767.0);
            // A tolerance of one step accepts either rounding or truncation in the converter.
            ASSERT_NEAR(s[i], want, 1.0) << "sample " << i << " of " << x[i];
        }
    }
}

}  // namespace
}  // namespace korvo::audio
