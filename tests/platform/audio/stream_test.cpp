// Streams over the null device: every frame of the source heard once and in order across many
// laps of the ring, the end noticed, pause, rewind and the rate limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/audio/stream.h"
#include "support/support.h"

namespace korvo::audio {
namespace {

// A counting signal: frame i holds (i % 20000) - 10000, so any lost, repeated or reordered
// frame shows.
class CountingSource : public StreamSource {
  public:
    explicit CountingSource(uint32_t frames) : frames(frames) {}
    uint16_t Channels() const override { return 1; }
    uint32_t Rate() const override { return 8000; }
    uint32_t Read(int16_t* out, uint32_t n) override {
        uint32_t i = 0;
        for (; i < n && next < frames; ++i, ++next) out[i] = int16_t(int(next % 20000) - 10000);
        return i;
    }
    bool Rewind() override {
        next = 0;
        return true;
    }
    uint32_t frames;
    uint32_t next = 0;
};

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

class StreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        device = CreateDevice("null");
        ASSERT_TRUE(device);
        ASSERT_EQ(device->SetPrimaryFormat(WaveFormat::Pcm(1, 8000, 16)), HrOk);
    }
    // `ms` of time in steps of `step` ms, the stream serviced after each; what was heard.
    std::vector<int16_t> Run(Stream& s, uint32_t ms, uint32_t step) {
        std::vector<uint8_t> out;
        for (uint32_t t = 0; t < ms; t += step) {
            clock.Advance(step);
            s.Service();
            auto part = device->TakeRenderedOutput();
            out.insert(out.end(), part.begin(), part.end());
        }
        auto part = device->TakeRenderedOutput();
        out.insert(out.end(), part.begin(), part.end());
        return Samples(out);
    }
    korvo::test::FakeClock clock;
    std::unique_ptr<Device> device;
};

TEST_F(StreamTest, EveryFrameOnceAndInOrderThenTheEnd) {
    auto* raw = new CountingSource(8000 * 5);  // five seconds through a ring of half a second
    std::unique_ptr<Stream> s;
    ASSERT_EQ(Stream::Create(*device, std::unique_ptr<StreamSource>(raw), 500, &s), HrOk);
    device->TakeRenderedOutput();
    ASSERT_EQ(s->Play(), HrOk);
    // Uneven steps, some close to the ring's length.
    std::vector<int16_t> heard;
    for (uint32_t step : {37u, 5u, 240u, 100u, 333u, 16u}) {
        auto part = Run(*s, 1000, step);
        heard.insert(heard.end(), part.begin(), part.end());
    }
    ASSERT_GE(heard.size(), 8000u * 5);
    for (uint32_t i = 0; i < 8000 * 5; ++i)
        ASSERT_EQ(heard[i], int16_t(int(i % 20000) - 10000)) << "frame " << i;
    for (size_t i = 8000 * 5; i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << "after the end, frame " << i;
    EXPECT_TRUE(s->Ended());
    EXPECT_EQ(s->Position(), 8000u * 5);
    // Play at the end stays silent; Rewind starts over.
    s->Play();
    EXPECT_EQ(Run(*s, 100, 10), std::vector<int16_t>(800, 0));
    ASSERT_EQ(s->Rewind(), HrOk);
    EXPECT_FALSE(s->Ended());
    auto again = Run(*s, 100, 10);
    ASSERT_EQ(again.size(), 800u);
    EXPECT_EQ(again[0], -10000);
    EXPECT_EQ(again[799], 799 - 10000);
}

TEST_F(StreamTest, PauseKeepsThePositionAndRatesAreBounded) {
    std::unique_ptr<Stream> s;
    ASSERT_EQ(Stream::Create(*device, std::make_unique<CountingSource>(8000), 250, &s), HrOk);
    s->Play();
    Run(*s, 100, 10);
    s->Pause();
    EXPECT_EQ(s->Position(), 800u);
    EXPECT_EQ(Run(*s, 200, 10), std::vector<int16_t>(1600, 0));
    s->Play();
    auto heard = Run(*s, 10, 10);
    ASSERT_EQ(heard.size(), 80u);
    EXPECT_EQ(heard[0], 800 - 10000);

    EXPECT_EQ(s->SetRate(0), HrInvalidArg);
    EXPECT_EQ(s->SetRate(0.01), HrInvalidArg);  // 80 Hz: below the mixer's lowest rate
    EXPECT_EQ(s->SetRate(12.5), HrOk);          // 100 kHz
    EXPECT_EQ(s->SetRate(12.6), HrInvalidArg);
    EXPECT_EQ(s->SetVolume(1), HrInvalidArg);

    // Sources the mixer cannot play are refused.
    struct Wide : CountingSource {
        Wide() : CountingSource(10) {}
        uint16_t Channels() const override { return 3; }
    };
    std::unique_ptr<Stream> bad;
    EXPECT_EQ(Stream::Create(*device, std::make_unique<Wide>(), 250, &bad), HrBadFormat);
    EXPECT_FALSE(bad);
}

}  // namespace
}  // namespace korvo::audio
