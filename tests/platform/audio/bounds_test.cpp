// What converting a coded WAV asks of the heap: the decoding works through a buffer of a fixed size
// whatever the channel count the format claims, so a few bytes of many channels take little.
#include <gtest/gtest.h>

#include "audio_test_util.h"
#include "platform/audio/audio.h"
#include "support/allocation_count.h"
#include "support/fuzzing.h"

namespace korvo::audio {
namespace {

TEST(WaveConvertBounds, AFrameOfManyChannelsAsksForLittle) {
    // One frame of A-law in 1024 channels (libsndfile's most).
    const uint16_t channels = 1024;
    WaveFormat f = test::SampleFormat(WaveFormatALaw, false, channels, 8000, 8);
    const std::vector<uint8_t> frame(channels, 0xD5);  // A-law silence
    korvo::test::WriteSeedsWhenAsked({test::WaveFileBytes(f, frame)}, "wave_alaw_1024_channels", ".wav");
    WaveFormat pcm;
    korvo::test::AllocationCount count;
    auto out = ConvertToPcm(frame.data(), uint32_t(frame.size()), f, &pcm);
    ASSERT_TRUE(out);
    EXPECT_EQ(pcm.channels, channels);
    EXPECT_EQ(out->size(), size_t(channels) * 2);
    // The framed copy and libsndfile's own state besides the output's 2 KB; not 24 MB of buffers
    // for 4096 frames of every channel.
    EXPECT_LT(count.total(), size_t(2) << 20) << "asked for " << count.total() << " bytes";
}

}  // namespace
}  // namespace korvo::audio
