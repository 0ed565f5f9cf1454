// The clip decoder on its own: a clip of our own AVI writer decoded from memory and from a file
// (pictures, their times and colours, the sound, rewinding), the frame size an input's length
// allows, and the inputs it must not follow: formats off its list and playlists that name other
// files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/media/avi_writer.h"
#include "platform/media/clip_decoder.h"
#include "platform/media/clip_maker.h"

namespace korvo::media {
namespace {

using test::AviRecipe;
using test::TempFile;
using test::WriteAvi;

struct Decoded {
    std::vector<DecodedPicture> pictures;
    std::vector<int16_t> pcm;
};

Decoded DecodeAll(ClipDecoder& d) {
    Decoded out;
    PacketPtr packet;
    for (;;) {
        const ClipDecoder::Packet kind = d.ReadPacket(packet, out.pcm);
        if (kind == ClipDecoder::Packet::End) break;
        if (kind == ClipDecoder::Packet::Video) d.DecodeVideo(packet.get(), out.pictures);
    }
    d.DecodeVideo(nullptr, out.pictures);
    d.FinishAudio(out.pcm);
    return out;
}

TEST(ClipDecoderTest, OurOwnAviDecodesFromMemoryAndFromAFile) {
    AviRecipe recipe;
    recipe.width = 6;  // rows padded to four bytes
    recipe.sampleRate = 8000;
    recipe.samplesPerPicture = 800;
    const std::vector<uint8_t> avi = WriteAvi(recipe);
    TempFile file("decoder.avi");
    ASSERT_TRUE(test::WriteBytes(file.path, avi.data(), avi.size()));

    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        auto d = ClipDecoder::Open(fromFile ? OpenClipFile(file.path) : ClipMemory(avi.data(), avi.size()),
                                   ClipDecoder::Streams::VideoClip);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Width(), 6);
        EXPECT_EQ(d->Height(), 8);
        EXPECT_EQ(d->FrameDuration(), 1000000);
        ASSERT_TRUE(d->HasAudio());
        EXPECT_EQ(d->AudioRate(), 8000u);
        EXPECT_EQ(d->AudioChannels(), 1u);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass ? "after rewinding" : "first pass");
            Decoded got = DecodeAll(*d);
            ASSERT_EQ(got.pictures.size(), 3u);
            EXPECT_EQ(got.pcm.size(), 2400u);
            EXPECT_EQ(got.pcm.front(), 8000);
            EXPECT_EQ(got.pcm.back(), 8000);
            std::vector<uint8_t> bgr(d->PictureBytes());
            EXPECT_EQ(d->Pitch(), 20);
            for (size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(got.pictures[i].time, int64_t(i) * 1000000);
                ASSERT_TRUE(d->ConvertPicture(*got.pictures[i].frame, bgr.data()));
                const uint32_t colour = recipe.colours[i];
                for (size_t at : {size_t(0), size_t(5 * 3), bgr.size() - 20}) {
                    EXPECT_EQ(bgr[at], uint8_t(colour)) << i << " at " << at;
                    EXPECT_EQ(bgr[at + 1], uint8_t(colour >> 8)) << i << " at " << at;
                    EXPECT_EQ(bgr[at + 2], uint8_t(colour >> 16)) << i << " at " << at;
                }
            }
            ASSERT_TRUE(d->Rewind());
        }
    }
    EXPECT_FALSE(
        ClipDecoder::Open(ClipMemory(avi.data(), avi.size()), ClipDecoder::Streams::AudioOnly)->HasVideo());
}

TEST(ClipDecoderTest, TheFrameSizeIsBoundedByTheInputsLength) {
    const struct {
        int64_t bytes, pixels;
    } cases[] = {{0, 64 * 64},
                 {1, 64 * 64},
                 {4, 64 * 64},
                 {5, 5120},
                 {3000, 3000 * 1024},
                 {65536, 8192 * 8192},
                 {int64_t(1) << 62, 8192 * 8192}};
    for (const auto& c : cases) EXPECT_EQ(ClipDecoder::PixelLimit(c.bytes), c.pixels) << c.bytes;

    // A header of a 1000 x 1000 picture: a file of 1000 bytes may hold it (the header alone
    // opens), one of 900 bytes may not; the whole file plays.
    AviRecipe large;
    large.width = large.height = 1000;
    large.colours = {0x808080};
    std::vector<uint8_t> avi = WriteAvi(large);
    auto d = ClipDecoder::Open(ClipMemory(avi.data(), avi.size()), ClipDecoder::Streams::VideoClip);
    ASSERT_TRUE(d);
    EXPECT_EQ(DecodeAll(*d).pictures.size(), 1u);
    EXPECT_TRUE(ClipDecoder::Open(ClipMemory(avi.data(), 1000), ClipDecoder::Streams::VideoClip));
    EXPECT_FALSE(ClipDecoder::Open(ClipMemory(avi.data(), 900), ClipDecoder::Streams::VideoClip));
}

// A sound stream's rate as its header states it: up to 768 kHz the sound is heard (above 100 kHz
// at 48 kHz); past it, a rate no sound comes at, the clip plays without its sound and opens as no
// music. A resampler from the last rate (a damaged header's, far from a simple ratio to 48 kHz)
// takes seconds and hundreds of megabytes to make.
TEST(ClipDecoderTest, SoundPastTheHighestRateIsNotHeard) {
    const struct {
        uint32_t rate;
        bool heard;
        uint32_t out;
    } cases[] = {{8000, true, 8000},
                 {192000, true, 48000},
                 {768000, true, 48000},
                 {768001, false, 0},
                 {134225732, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        AviRecipe recipe;
        recipe.sampleRate = c.rate;
        recipe.samplesPerPicture = 8000;
        const std::vector<uint8_t> avi = WriteAvi(recipe);
        auto clip = ClipDecoder::Open(ClipMemory(avi.data(), avi.size()), ClipDecoder::Streams::VideoClip);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->HasAudio(), c.heard);
        EXPECT_EQ(clip->AudioRate(), c.out);
        const Decoded got = DecodeAll(*clip);
        EXPECT_EQ(got.pictures.size(), 3u);
        EXPECT_EQ(got.pcm.empty(), !c.heard);
        EXPECT_EQ(
            bool(ClipDecoder::Open(ClipMemory(avi.data(), avi.size()), ClipDecoder::Streams::AudioOnly)),
            c.heard);
    }
}

TEST(ClipDecoderTest, InputsNamingOtherFilesOrInFormatsOffTheListOpenNothing) {
    // The clip the playlists name opens well on its own.
    TempFile clip("named.avi");
    const std::vector<uint8_t> avi = WriteAvi(AviRecipe{});
    ASSERT_TRUE(test::WriteBytes(clip.path, avi.data(), avi.size()));
    ASSERT_TRUE(ClipDecoder::Open(OpenClipFile(clip.path), ClipDecoder::Streams::VideoClip));
    const std::string texts[] = {
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile://" + clip.path + "\n#EXT-X-ENDLIST\n",
        "ffconcat version 1.0\nfile '" + clip.path + "'\n",
        "ffconcat version 1.0\nfile 'named.avi'\n",
        "#EXTM3U\n#EXTINF:1,\n" + clip.path + "\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        EXPECT_FALSE(ClipDecoder::Open(ClipMemory(bytes, text.size()), ClipDecoder::Streams::VideoClip));
        EXPECT_FALSE(ClipDecoder::Open(ClipMemory(bytes, text.size()), ClipDecoder::Streams::AudioOnly));
    }
    // A container FFmpeg reads but clips do not come in.
    if (!test::HaveEncoder("mpeg4")) GTEST_SKIP() << "ffmpeg has no mpeg4 encoder: the NUT file is not made";
    TempFile nut("clip.nut");
    test::ClipRecipe recipe{"nut", "mpeg4", "", "nut"};
    std::string why;
    ASSERT_TRUE(test::MakeClip(recipe, nut.path, &why)) << why;
    EXPECT_FALSE(ClipDecoder::Open(OpenClipFile(nut.path), ClipDecoder::Streams::VideoClip));
}

}  // namespace
}  // namespace korvo::media
