// Video clips: slot range and load codes as this system answers them, and, through a build
// step that hands out fake interfaces, the play modes and flags, placement, clip ends, volume
// and speed, DVD chapters, releasing every interface, and the per-frame copy paths.
#include "support/error_cases.h"
#include "video_fakes.h"

namespace korvo::video::test {
namespace {

TEST_F(VideoTest, SlotRangeAndLoadCodes) {
    const korvo::test::ErrorCase cases[] = {
        {"load into 33", [] { LoadAnimation("clip.avi", 33); }, 2001},
        {"load into 0", [] { LoadAnimation("clip.avi", 0); }, 2001},
        {"load: no graph plays video", [] { LoadAnimation("clip.avi", 1); }, 2002},
        {"load a name past 259 characters", [] { LoadAnimation(std::string(300, 'a').c_str(), 1); }, 2002},
        {"load a null name", [] { LoadAnimation(nullptr, 1); }, 2002},
        {"DVD into 33", [] { LoadDvdAnimation(33); }, 2001},
        {"DVD: fails without a code", [] { LoadDvdAnimation(1); }, 0},
        {"play an unloaded slot", [] { PlayAnimation(1); }, 2004},
        {"loop an unloaded slot", [] { LoopAnimation(1); }, 2004},
        {"stop an unloaded slot", [] { StopAnimation(1); }, 2004},
        {"delete an unloaded slot", [] { DeleteAnimation(1); }, 2004},
        {"to image on an unloaded slot", [] { PlayAnimationToImage(1, 1, 0, 0, 1, 1); }, 2004},
        {"place slot -1", [] { PlaceAnimation(-1, 0, 0, 1, 1); }, 2001},
        {"width of an unloaded slot", [] { GetAnimationWidth(2); }, 2004},
        {"exists of 33", [] { AnimationExists(33); }, 2001},
        {"exists of an unloaded slot", [] { AnimationExists(2); }, 0},
        {"chapters of an unloaded slot", [] { GetDvdChapterCount(1, 1); }, 0},
        {"chapters of slot 0", [] { GetDvdChapterCount(0, 1); }, 2001},
    };
    korvo::test::ExpectErrorCodes(cases);
    EXPECT_EQ(AnimationExists(1), 0);
    EXPECT_EQ(GetDvdChapterCount(1, 1), -1);
    EXPECT_EQ(GetDvdChapterCount(0, 1), 0);
    EXPECT_EQ(AnimationIsPlaying(1), 0);
}

TEST_F(VideoTest, PlayModesPlaceTheClip) {
    FakeClip& clip = NewClip();
    Serve(clip, {});
    LoadAnimation("clip.avi", 1);
    ASSERT_EQ(Err(), 0);
    EXPECT_EQ(AnimationExists(1), 1);
    EXPECT_EQ(GetAnimationVolume(1), 100);
    EXPECT_EQ(GetAnimationSpeed(1), 100);
    EXPECT_EQ(Module().slots[1].fileName, "clip.avi");

    PlayAnimationAt(1, 10, 20);
    const SlotRect r = Module().slots[1].rect;
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{10, 20, 330, 260}));
    EXPECT_EQ(GetAnimationX(1), 10);
    EXPECT_EQ(GetAnimationY(1), 20);
    EXPECT_EQ(GetAnimationWidth(1), 320);
    EXPECT_EQ(GetAnimationHeight(1), 240);
    EXPECT_EQ(clip.position, 0.0);  // started from the beginning
    EXPECT_EQ(clip.Count("Run"), 1);
    EXPECT_EQ(AnimationIsPlaying(1), 1);
    EXPECT_EQ(AnimationIsLooping(1), 0);

    PlayAnimationIn(1, 5, 6, 105, 56);
    EXPECT_EQ(GetAnimationWidth(1), 100);
    EXPECT_EQ(GetAnimationHeight(1), 50);
    // A placement with right 0: the size queries give the clip's own size.
    PlaceAnimation(1, 30, 40, 0, 0);
    EXPECT_EQ(GetAnimationX(1), 0);
    EXPECT_EQ(GetAnimationWidth(1), 320);
    EXPECT_EQ(GetAnimationHeight(1), 240);
    // PlayAnimation uses the stored place: (30, 40) at the clip's size.
    PlayAnimation(1);
    EXPECT_EQ(GetAnimationX(1), 30);
    EXPECT_EQ(GetAnimationWidth(1), 320);
    LoopAnimationToTarget(1, 999, 0, 0, 64, 48);
    EXPECT_EQ(AnimationIsLooping(1), 1);
    EXPECT_EQ(GetAnimationWidth(1), 64);

    PauseAnimation(1);
    EXPECT_EQ(AnimationIsPaused(1), 1);
    ResumeAnimation(1);
    EXPECT_EQ(AnimationIsPaused(1), 0);
    StopAnimation(1);
    EXPECT_EQ(AnimationIsPlaying(1), 0);
    EXPECT_EQ(AnimationIsLooping(1), 0);
    EXPECT_EQ(Module().slots[1].active, 0);

    // Reloading starts from a fresh place.
    LoadAnimation("other.avi", 1);
    EXPECT_EQ(Module().slots[1].storedRect.right, 0);
    EXPECT_EQ(Module().slots[1].fileName, "other.avi");
}

TEST_F(VideoTest, ClipEndsAndLoops) {
    FakeClip& clip = NewClip();
    FakeTexture& texture = NewTexture(512, 256, gfx::FmtA8R8G8B8, 4);
    Serve(clip, {.texture = &texture});
    LoadAnimation("clip.avi", 1);
    // Events are taken only while the clip is active.
    clip.events.push_back(media::EventComplete);
    Update();
    EXPECT_EQ(clip.eventsTaken, 0);

    PlayAnimation(1);
    Update();
    EXPECT_EQ(clip.eventsTaken, 1);
    EXPECT_EQ(AnimationIsPlaying(1), 0);  // once: the end clears the flag

    LoopAnimation(1);
    clip.position = -1;
    clip.events.push_back(media::EventComplete);
    clip.events.push_back(media::EventComplete);
    Update();  // one event a frame
    EXPECT_EQ(clip.position, 0.0);
    EXPECT_EQ(AnimationIsPlaying(1), 1);
    EXPECT_EQ(clip.events.size(), 1u);
    EXPECT_EQ(clip.Count("FreeEventParams"), 2);

    // Playing into an image is a play command too: after a loop, the clip plays once and its end
    // clears the flag instead of sending it back to the start.
    StopAnimation(1);
    clip.events.clear();
    PlayAnimationToImage(1, 5, 0, 0, 4, 4);
    EXPECT_EQ(AnimationIsLooping(1), 0);
    clip.position = -1;
    clip.events.push_back(media::EventComplete);
    Update();
    EXPECT_EQ(AnimationIsPlaying(1), 0);
    EXPECT_EQ(clip.position, -1.0);

    // A play command without a media control records 2007; a loop command sets its flags.
    FakeClip& bare = NewClip();
    Serve(bare, {.noControl = true});
    LoadAnimation("bare.avi", 2);
    RecordRuntimeError(0);
    PlayAnimationAt(2, 1, 1);
    EXPECT_EQ(Err(), 2007);
    EXPECT_EQ(AnimationIsPlaying(2), 0);
    RecordRuntimeError(0);
    LoopAnimation(2);
    EXPECT_EQ(Err(), 0);
    EXPECT_EQ(AnimationIsLooping(2), 1);
    RecordRuntimeError(0);
    StopAnimation(2);
    EXPECT_EQ(Err(), 2008);
    PauseAnimation(2);
    EXPECT_EQ(Err(), 2008);
}

TEST_F(VideoTest, VolumeAndSpeedAreStoredAsGiven) {
    FakeClip& clip = NewClip();
    Serve(clip, {});
    LoadAnimation("clip.avi", 3);
    struct Case {
        int value;
        int32_t volume;
        double rate;
    } cases[] = {{150, 0, 1.0},    {100, 0, 1.0},     {50, -5000, 0.5},
                 {0, -10000, 0.0}, {-5, -10000, 0.0}, {200, 0, 1.0}};
    for (const Case& c : cases) {
        SetAnimationVolume(3, c.value);
        SetAnimationSpeed(3, c.value);
        EXPECT_EQ(GetAnimationVolume(3), c.value);
        EXPECT_EQ(GetAnimationSpeed(3), c.value);
        EXPECT_EQ(clip.volume, c.volume) << c.value;
        EXPECT_EQ(clip.rate, c.rate) << c.value;
    }
}

TEST_F(VideoTest, DvdChapters) {
    FakeClip& dvd = NewClip();
    Serve(dvd, {.dvd = true});
    LoadDvdAnimation(4);
    ASSERT_EQ(AnimationExists(4), 1);
    PlayDvdChapter(4, 3, 7);
    EXPECT_EQ(dvd.calls, (std::vector<std::string>{"Stop", "Play 3 7 2", "Stop", "Play 3 7 2"}));
    dvd.calls.clear();
    for (auto [title, chapter] : std::vector<std::pair<int, int>>{{0, 1}, {100, 1}, {1, 0}, {1, 1000}})
        PlayDvdChapter(4, title, chapter);
    EXPECT_TRUE(dvd.calls.empty());
    EXPECT_EQ(GetDvdChapterCount(4, 5), 10);
    EXPECT_EQ(GetDvdChapterCount(4, 13), 0);  // the query failed
    EXPECT_EQ(GetDvdChapterCount(4, 0), 0);
    EXPECT_EQ(GetDvdChapterCount(4, 100), 0);
    // A file clip has no DVD information.
    FakeClip& file = NewClip();
    Serve(file, {});
    LoadAnimation("clip.avi", 5);
    EXPECT_EQ(GetDvdChapterCount(5, 1), -1);
    EXPECT_EQ(GetAnimationPosition(5), 1234);
    EXPECT_EQ(GetAnimationStopPosition(5), 5678);
    EXPECT_EQ(GetAnimationPosition(4), 0);  // no seeking interface
}

TEST_F(VideoTest, EveryInterfaceASlotHoldsIsReleased) {
    FakeClip& clip = NewClip();
    FakeTexture& videoTexture = NewTexture(512, 256, gfx::FmtA8R8G8B8, 4);
    Serve(clip, {.texture = &videoTexture});
    LoadAnimation("clip.avi", 1);
    EXPECT_EQ(clip.refs, 11u);  // ten interfaces for the slot
    EXPECT_EQ(videoTexture.refs, 2u);
    PlayAnimationToImage(1, 9, 0, 0, 32, 16);
    FakeTexture* target = Images().images.at(9).texture.get();
    EXPECT_EQ(target->refs, 2u);
    DeleteAnimation(1);
    EXPECT_EQ(AnimationExists(1), 0);
    EXPECT_EQ(clip.refs, 1u);
    EXPECT_EQ(videoTexture.refs, 1u);
    EXPECT_EQ(target->refs, 1u);
    EXPECT_EQ(clip.Count("Stop"), 1);

    // Window mode: hidden, detached and the core's video rectangle cleared; a new load into a
    // loaded slot, RefreshD3D(0) and the destructor release as well.
    FakeClip& windowed = NewClip();
    Serve(windowed, {.window = true});
    LoadAnimation("clip.avi", 2);
    PlayAnimationIn(2, 1, 2, 3, 4);
    Update();
    EXPECT_EQ(GetCoreData()->videoRect[2], 3);
    LoadAnimation("clip.avi", 2);
    EXPECT_EQ(windowed.refs, 12u);  // the old slot's eleven went, eleven new came
    EXPECT_FALSE(windowed.visible);
    EXPECT_EQ(windowed.owner, nullptr);
    EXPECT_EQ(GetCoreData()->videoRect[2], 0);
    RefreshD3D(0);
    EXPECT_EQ(windowed.refs, 1u);
    EXPECT_EQ(AnimationExists(2), 0);
    LoadAnimation("clip.avi", 2);
    RefreshD3D(1);
    EXPECT_EQ(windowed.refs, 1u);
    EXPECT_EQ(AnimationExists(2), 0);
    LoadAnimation("clip.avi", 3);
    Destructor();
    EXPECT_EQ(windowed.refs, 1u);
}

TEST_F(VideoTest, SpriteModePastesTheVideoTextureEachFrame) {
    FakeClip& clip = NewClip();
    FakeTexture& texture = NewTexture(512, 256, gfx::FmtA8R8G8B8, 4);
    Serve(clip, {.texture = &texture});
    LoadAnimation("clip.avi", 1);
    PlayAnimationAt(1, 10, 20);
    Update();
    Update();
    ASSERT_EQ(Images().pastes.size(), 2u);
    const auto& p = Images().pastes[0];
    EXPECT_EQ(p.texture, &texture);
    EXPECT_EQ(p.u, 0.625f);
    EXPECT_EQ(p.v, 0.9375f);
    EXPECT_EQ((std::vector<int>{p.l, p.t, p.r, p.b}), (std::vector<int>{10, 20, 330, 260}));
}

// The video texture of a 4 x 2 clip: pixel (x, y) = 0xFF000000 | x << 16 | y << 8 | 0x30.
void FillVideo(FakeTexture& t) {
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) t.SetPixel32(x, y, 0xFF000000u | x << 16 | y << 8 | 0x30);
}

TEST_F(VideoTest, ImageModeCopiesTheFrameIntoTheImage) {
    FakeClip& clip = NewClip();
    FakeTexture& video = NewTexture(8, 8, gfx::FmtA8R8G8B8, 4);
    FillVideo(video);
    Serve(clip, {.width = 4, .height = 2, .texture = &video});
    LoadAnimation("clip.avi", 1);
    RecordRuntimeError(0);
    PlayAnimationToImage(1, 0, 0, 0, 8, 4);
    EXPECT_EQ(Err(), 501);
    PlayAnimationToImage(1, 5, 0, 0, 8, 4);
    EXPECT_EQ(Images().calls, (std::vector<std::string>{"make 5 8x4 usage 0"}));
    EXPECT_EQ(AnimationIsPlaying(1), 1);
    Update();
    FakeTexture& target = *Images().images.at(5).texture;
    // Every source pixel covers 2 x 2 destination pixels.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            ASSERT_EQ(target.Pixel32(x, y), video.Pixel32(x / 2, y / 2)) << x << "," << y;
    EXPECT_EQ(video.lockFlags.back(), uint32_t(gfx::LockReadOnly));
    EXPECT_EQ(target.lockFlags.back(), uint32_t(gfx::LockDiscard));
    EXPECT_TRUE(Images().pastes.empty());

    // An image too small for the rectangle is made again at the rectangle's size.
    Images().calls.clear();
    PlayAnimationToImage(1, 5, 0, 0, 16, 4);
    EXPECT_EQ(Images().calls, (std::vector<std::string>{"delete 5", "make 5 16x4 usage 0"}));
    // An image large enough is kept, and only the rectangle is written.
    Images().calls.clear();
    PlayAnimationToImage(1, 5, 2, 1, 6, 3);
    EXPECT_TRUE(Images().calls.empty());
    FakeTexture& kept = *Images().images.at(5).texture;
    std::fill(kept.bytes.begin(), kept.bytes.end(), 0);
    Update();
    EXPECT_EQ(kept.Pixel32(2, 1), video.Pixel32(0, 0));
    EXPECT_EQ(kept.Pixel32(5, 2), video.Pixel32(3, 1));
    EXPECT_EQ(kept.Pixel32(1, 1), 0u);
    EXPECT_EQ(kept.Pixel32(6, 2), 0u);
    EXPECT_EQ(kept.Pixel32(2, 3), 0u);
}

TEST_F(VideoTest, ImageModeClipsAndRefusesEmptyRectangles) {
    FakeClip& clip = NewClip();
    FakeTexture& video = NewTexture(4, 2, gfx::FmtA8R8G8B8, 4);
    FillVideo(video);
    Serve(clip, {.width = 4, .height = 2, .texture = &video});
    LoadAnimation("clip.avi", 1);
    PlayAnimationToImage(1, 5, 0, 0, 8, 4);
    FakeTexture& target = *Images().images.at(5).texture;
    const std::vector<uint8_t> untouched(target.bytes.size(), 0);
    // A rectangle partly outside the texture: only the part inside is written, mapped as the
    // whole rectangle is (the texture has 8 bytes of padding after each row, which must stay).
    std::fill(target.bytes.begin(), target.bytes.end(), 0);
    PlaceAnimation(1, -4, -2, 4, 2);
    Update();
    EXPECT_EQ(target.Pixel32(0, 0), video.Pixel32(2, 1));
    EXPECT_EQ(target.Pixel32(3, 1), video.Pixel32(3, 1));
    EXPECT_EQ(target.Pixel32(4, 0), 0u);
    EXPECT_EQ(target.Pixel32(0, 2), 0u);
    for (uint32_t y = 0; y < 4; ++y)
        for (int k = 0; k < 8; ++k) EXPECT_EQ(target.bytes[size_t(y) * target.pitch + 32 + k], 0) << y;
    // Far outside, upside down and empty rectangles write nothing.
    for (SlotRect r : {SlotRect{6, 3, 20, 10}, SlotRect{100, 100, 200, 200}, SlotRect{4, 2, 2, 0},
                       SlotRect{3, 3, 3, 9}, SlotRect{-50, -50, -10, -10}}) {
        std::fill(target.bytes.begin(), target.bytes.end(), 0);
        PlaceAnimation(1, r.left, r.top, r.right, r.bottom);
        if (r.left == 6) {
            Update();
            EXPECT_EQ(target.Pixel32(7, 3), video.Pixel32(0, 0));
            continue;
        }
        Update();
        EXPECT_EQ(target.bytes, untouched) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    EXPECT_FALSE(target.lockedNow);
    EXPECT_FALSE(video.lockedNow);
    // A destination that does not lock leaves both unlocked.
    target.failLock = true;
    PlaceAnimation(1, 0, 0, 8, 4);
    Update();
    EXPECT_FALSE(video.lockedNow);
}

TEST_F(VideoTest, ImageModePacksIntoSixteenBitImages) {
    FakeClip& clip = NewClip();
    FakeTexture& video = NewTexture(2, 1, gfx::FmtA8R8G8B8, 4);
    video.SetPixel32(0, 0, 0xFFFFFFFFu);
    video.SetPixel32(1, 0, 0xFF102040u);
    Images().format = gfx::FmtA1R5G5B5;
    Images().bytesPerPixel = 2;
    Serve(clip, {.width = 2, .height = 1, .texture = &video});
    LoadAnimation("clip.avi", 1);
    PlayAnimationToImage(1, 6, 0, 0, 2, 1);
    Update();
    FakeTexture& target = *Images().images.at(6).texture;
    // 255 / 8.3 = 30.7 -> 30; 0x10 / 8.3 = 1.9 -> 1; 0x20 -> 3; 0x40 -> 7.
    EXPECT_EQ(target.Pixel16(0, 0), 0x8000 + 30 * 1024 + 30 * 32 + 30);
    EXPECT_EQ(target.Pixel16(1, 0), 0x8000 + 1 * 1024 + 3 * 32 + 7);
}

TEST_F(VideoTest, WiringAndTheSkipSwitch) {
    ModuleLinkTable table{};
    FillLinks(table);
    EXPECT_EQ(table.video.Update, &Update);
    EXPECT_EQ(table.video.SkipVideoTextureUpdates, &SkipVideoTextureUpdates);
    EXPECT_EQ(table.video.PassCoreData, &PassCoreData);
    EXPECT_NE(table.video.Constructor, nullptr);
    EXPECT_EQ(table.display.RefreshD3D[DisplayLinks::RefreshVideo], &RefreshD3D);
    table.video.SkipVideoTextureUpdates(1);
    EXPECT_EQ(Module().skipTextureUpdates, 1);
    // The media hooks see the clip's name as the engine resolves it (Windows-style).
    static std::vector<std::string> seen;
    seen.clear();
    GetCoreData()->decryptMediaFile = [](const char* p) { seen.push_back(p); };
    GetCoreData()->encryptMediaFile = [](const char* p) { seen.push_back(p); };
    LoadAnimation("Clips\\intro.avi", 1);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], "Clips\\intro.avi");
    GetCoreData()->decryptMediaFile = nullptr;
    GetCoreData()->encryptMediaFile = nullptr;
}

}  // namespace
}  // namespace korvo::video::test
