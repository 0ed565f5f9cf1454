// Position notifications: which events the mixer sets as the play cursor moves (mixed a known
// number of frames at a time on the null device), the stop notification, and the refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/os/event.h"
#include "support/support.h"

namespace korvo::audio {
namespace {

constexpr uint32_t Rate = 22050;
constexpr uint32_t Stop = NotifyOnStop;

enum Action { Mix, Halt, Jump };
struct Step {
    Action action;
    uint32_t amount;             // output frames to mix, or the byte position to jump to
    std::vector<int> signalled;  // events set by the step, by index into the case's offsets
};

struct Case {
    const char* name;
    WaveFormat format;
    uint32_t bytes;
    uint32_t rate;  // the buffer's frequency; the mixer runs at Rate
    bool looping;
    uint32_t start;
    std::vector<uint32_t> offsets;  // one event each
    std::vector<Step> steps;
};

class Notifications : public ::testing::Test {
  protected:
    void SetUp() override {
        device = CreateDevice("null");
        ASSERT_TRUE(device);
        ASSERT_EQ(device->SetPrimaryFormat(WaveFormat::Pcm(2, Rate, 16)), HrOk);
    }
    std::shared_ptr<Buffer> MakeBuffer(const WaveFormat& f, uint32_t bytes,
                                       uint32_t flags = CapsCtrlPositionNotify | CapsCtrlFrequency) {
        std::shared_ptr<Buffer> b;
        EXPECT_EQ(device->CreateBuffer({flags, bytes, f}, &b), HrOk);
        return b;
    }
    void MixFrames(uint32_t frames) {
        std::vector<uint8_t> out(size_t(frames) * 4);
        device->Render(out.data(), frames);
    }
    korvo::test::FakeClock clock;  // still: the device mixes only what the tests ask for
    std::unique_ptr<Device> device;
};

TEST_F(Notifications, EventsAreSetWhenTheCursorReachesOrPassesTheirOffsets) {
    const WaveFormat mono8 = WaveFormat::Pcm(1, Rate, 8);      // a byte per frame
    const WaveFormat stereo16 = WaveFormat::Pcm(2, Rate, 16);  // four bytes per frame
    const Case cases[] = {
        {"one-shot: in order, only when reached, the end and the stop in one step",
         mono8,
         100,
         Rate,
         false,
         0,
         {10, 50, 99, Stop},
         {{Mix, 9, {}},
          {Mix, 1, {0}},
          {Mix, 1, {}},
          {Mix, 38, {}},
          {Mix, 1, {1}},
          {Mix, 60, {2, 3}},
          {Mix, 10, {}}}},
        {"several offsets in one step",
         mono8,
         100,
         Rate,
         false,
         0,
         {20, 30, 40, 60},
         {{Mix, 45, {0, 1, 2}}, {Mix, 15, {3}}}},
        {"looping: across the wrap, a whole lap, many laps in one step",
         mono8,
         100,
         Rate,
         true,
         80,
         {5, 90, Stop},
         {{Mix, 15, {1}},
          {Mix, 15, {0}},
          {Mix, 100, {0, 1}},
          {Mix, 250, {0, 1}},
          {Mix, 1, {}},
          {Halt, 0, {2}},
          {Halt, 0, {}}}},
        {"looping: an offset at 0 is met at the wrap, not at the start",
         mono8,
         100,
         Rate,
         true,
         0,
         {0},
         {{Mix, 99, {}}, {Mix, 1, {0}}, {Mix, 1, {}}}},
        {"four-byte frames: an offset inside a frame is passed when the frame is played",
         stereo16,
         400,
         Rate,
         true,
         0,
         {1, 7, 399},
         {{Mix, 1, {0}}, {Mix, 1, {1}}, {Mix, 97, {}}, {Mix, 1, {2}}}},
        {"a buffer of 4410 bytes in four-byte frames: the last bytes are passed at the wrap",
         stereo16,
         4410,
         Rate,
         true,
         0,
         {4403, 4409},
         {{Mix, 1100, {}}, {Mix, 1, {0}}, {Mix, 1, {1}}, {Mix, 1, {}}}},
        {"twice the mixing rate: two bytes per mixed frame",
         mono8,
         100,
         2 * Rate,
         false,
         0,
         {9, 10, 11, Stop},
         {{Mix, 4, {}}, {Mix, 1, {0, 1}}, {Mix, 1, {2}}, {Mix, 45, {3}}}},
        {"moving the cursor signals nothing, playing on from there does",
         mono8,
         100,
         Rate,
         true,
         0,
         {50, 70},
         {{Mix, 10, {}}, {Jump, 60, {}}, {Mix, 5, {}}, {Mix, 5, {1}}}},
        {"stopping a stopped buffer or mixing it signals nothing",
         mono8,
         100,
         Rate,
         true,
         0,
         {50, Stop},
         {{Halt, 0, {1}}, {Halt, 0, {}}, {Mix, 200, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = MakeBuffer(c.format, c.bytes);
        ASSERT_EQ(b->SetFrequency(c.rate), HrOk);
        std::vector<std::shared_ptr<os::AutoResetEvent>> events;
        std::vector<PositionNotify> positions;
        for (uint32_t offset : c.offsets) {
            events.push_back(std::make_shared<os::AutoResetEvent>());
            positions.push_back({offset, events.back()});
        }
        ASSERT_EQ(b->SetNotificationPositions(positions), HrOk);
        ASSERT_EQ(b->SetCurrentPosition(c.start), HrOk);
        ASSERT_EQ(b->Play(0, 0, c.looping ? PlayLooping : 0), HrOk);
        for (size_t s = 0; s < c.steps.size(); ++s) {
            const Step& step = c.steps[s];
            if (step.action == Mix) MixFrames(step.amount);
            if (step.action == Halt) b->Stop();
            if (step.action == Jump) {
                ASSERT_EQ(b->SetCurrentPosition(step.amount), HrOk);
            }
            std::vector<int> got;
            for (size_t e = 0; e < events.size(); ++e)
                if (events[e]->Wait(0)) got.push_back(int(e));
            EXPECT_EQ(got, step.signalled) << "step " << s;
        }
    }
}

TEST_F(Notifications, RefusedWithoutTheControlOutsideTheBufferOrWhilePlaying) {
    const WaveFormat f = WaveFormat::Pcm(1, Rate, 16);
    auto event = std::make_shared<os::AutoResetEvent>();
    auto plain = MakeBuffer(f, 100, CapsCtrlVolume);
    EXPECT_EQ(plain->SetNotificationPositions({{10, event}}), HrInvalidCall);
    auto b = MakeBuffer(f, 100);
    struct Refusal {
        const char* name;
        std::vector<PositionNotify> positions;
    } refusals[] = {
        {"offset at the end", {{10, event}, {100, event}}},
        {"offset just below the stop value", {{0xFFFFFFFEu, event}}},
        {"no event", {{10, nullptr}}},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(b->SetNotificationPositions(r.positions), HrInvalidArg) << r.name;
    // A refused list leaves the one before in place.
    ASSERT_EQ(b->SetNotificationPositions({{98, event}, {Stop, event}}), HrOk);
    ASSERT_EQ(b->Play(0, 0, PlayLooping), HrOk);
    EXPECT_EQ(b->SetNotificationPositions({{10, event}}), HrInvalidCall);
    EXPECT_EQ(b->SetNotificationPositions({}), HrInvalidCall);
    MixFrames(48);
    EXPECT_FALSE(event->Wait(0));
    MixFrames(1);  // two-byte frames: the cursor reaches 98
    EXPECT_TRUE(event->Wait(0));
    MixFrames(1);  // onto the end of the looping buffer, which reads as its start
    uint32_t play = 1;
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
    EXPECT_FALSE(event->Wait(0));
    b->Stop();
    EXPECT_TRUE(event->Wait(0));
    // Stopped, the list can be replaced; an empty one removes every notification.
    ASSERT_EQ(b->SetNotificationPositions({}), HrOk);
    ASSERT_EQ(b->Play(0, 0, PlayLooping), HrOk);
    MixFrames(200);
    b->Stop();
    EXPECT_FALSE(event->Wait(0));
    // A duplicate starts without notifications.
    ASSERT_EQ(b->SetNotificationPositions({{10, event}}), HrOk);
    std::shared_ptr<Buffer> dup;
    ASSERT_EQ(device->DuplicateBuffer(*b, &dup), HrOk);
    dup->Play(0, 0, 0);
    MixFrames(60);
    EXPECT_FALSE(event->Wait(0));
}

TEST_F(Notifications, PacedByTheClockAndSetByALostBuffer) {
    // The null device mixes as the engine clock moves, whenever the buffer is touched.
    auto b = MakeBuffer(WaveFormat::Pcm(1, Rate, 16), 2 * Rate);  // one second
    auto half = std::make_shared<os::AutoResetEvent>(), stop = std::make_shared<os::AutoResetEvent>();
    ASSERT_EQ(b->SetNotificationPositions({{Rate, half}, {Stop, stop}}), HrOk);
    ASSERT_EQ(b->Play(0, 0, 0), HrOk);
    clock.Advance(499);
    device->TakeRenderedOutput();
    EXPECT_FALSE(half->Wait(0));
    clock.Advance(2);
    device->TakeRenderedOutput();
    EXPECT_TRUE(half->Wait(0));
    EXPECT_FALSE(stop->Wait(0));
    b->MarkLost();  // the buffer stops with its memory
    EXPECT_TRUE(stop->Wait(0));
}

TEST(NotificationsSdl, TheAudioThreadSetsTheEvent) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto device = CreateDevice("sdl");
    ASSERT_TRUE(device);
    if (std::string(device->BackendName()) != "sdl") GTEST_SKIP() << "no SDL audio driver here";
    std::shared_ptr<Buffer> b;
    ASSERT_EQ(device->CreateBuffer({CapsCtrlPositionNotify, 4410, WaveFormat::Pcm(1, 22050, 16)}, &b), HrOk);
    auto event = std::make_shared<os::AutoResetEvent>();
    ASSERT_EQ(b->SetNotificationPositions({{2204, event}, {4409, event}}), HrOk);
    ASSERT_EQ(b->Play(0, 0, PlayLooping), HrOk);
    // A tenth of a second of sound holds two offsets; the wait ends as soon as the first comes.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(event->Wait(5000)) << "notification " << i;
    b->Stop();
    b.reset();
    device.reset();
}

}  // namespace
}  // namespace korvo::audio
