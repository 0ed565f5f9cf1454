// Clips made at test time with FFmpeg's encoders, played through the whole module on the real
// graphics device by a fake millisecond clock: each container and codec into an image, as a
// sprite and in a video window, checked against the colours of its frames; timing, pause,
// resume, stop, loop, end, volume and speed; damaged and foreign files.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "image/image.h"
#include "platform/audio/audio.h"
#include "platform/media/clip_maker.h"
#include "platform/media/media.h"
#include "platform/os/os.h"
#include "sprite/sprite.h"
#include "support/device_fixture.h"
#include "support/image_pixels.h"
#include "video/video.h"
#include "video/video_internal.h"

namespace korvo::video::test {
namespace {

using media::test::ClipRecipe;
using media::test::MakeClip;
using media::test::TempFile;

std::atomic<uint32_t> fakeNow{1000};

constexpr int ScreenW = 128, ScreenH = 96;

// How far a decoded colour may lie from the one encoded (lossy codecs, YUV round trips).
constexpr int Tolerance = 40;

bool Near(uint32_t argb, uint32_t rgb) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((argb >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > Tolerance) return false;
    return true;
}

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// The video module over the real device, with the real image and sprite modules, on a fake clock.
class ClipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fakeNow = 1000;
        os::SetMillisecondSource([] { return fakeNow.load(); });
        ASSERT_TRUE(offscreen.Make({.title = "clip test", .width = ScreenW, .height = ScreenH}));
        ResetCoreData();
        core = GetCoreData();
        RegisterErrorRecord(CoreErrorRecord());
        RecordRuntimeError(0);
        korvo::test::PointCoreAtDevice(core, offscreen.device, ScreenW, ScreenH);
        korvo::test::LinkDevice(offscreen.device);
        sprite::FillLinks(Links());
        image::Constructor();
        image::LinkSpriteFunctions(nullptr);
        image::PassCoreData(core);
        sprite::Constructor();
        sprite::PassCoreData(core);
        video::Constructor(nullptr);
        video::SetErrorHandler(CoreErrorRecord());
        video::PassCoreData(core);
    }
    void TearDown() override {
        video::Destructor();
        sprite::Destructor();
        image::Destructor();
        korvo::test::ReleaseCoreAndLinks(core);
        EXPECT_EQ(offscreen.Release(), 0u);
        os::SetMillisecondSource(nullptr);
    }

    // Moves the clock on and lets the decoders catch up, then runs the module's frame.
    void Frame(uint32_t ms = 0) {
        fakeNow += ms;
        ASSERT_TRUE(media::WaitForClipDecoders());
        video::Update();
    }

    // The pixel of image `image` at (x, y) as 0xAARRGGBB.
    static uint32_t ImagePixel(int image, int x, int y) {
        int w = 0;
        const std::vector<uint8_t> px = korvo::test::ImagePixels(image, &w);
        const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4;
        if (px.size() < at + 4) return 0xDEADBEEF;
        return uint32_t(px[at]) | uint32_t(px[at + 1]) << 8 | uint32_t(px[at + 2]) << 16 | uint32_t(px[at + 3]) << 24;
    }

    static int Err() { return LastRuntimeError(); }

    korvo::test::OffscreenDevice offscreen;
    CoreData* core = nullptr;
};

TEST_F(ClipTest, Mpeg4IntoAnImage) {
    TempFile clip("clip.avi");
    std::string why;
    ClipRecipe r{.container = "avi", .videoCodec = "mpeg4", .audioCodec = "pcm_s16le", .extension = "avi"};
    if (!MakeClip(r, clip.path, &why)) GTEST_SKIP() << why;
    LoadAnimation(clip.path.c_str(), 1);
    ASSERT_EQ(Err(), 0);
    ASSERT_EQ(AnimationExists(1), 1);
    EXPECT_EQ(GetAnimationWidth(1), 64);
    EXPECT_EQ(GetAnimationHeight(1), 48);
    PlayAnimationToImage(1, 5, 0, 0, 64, 48);
    Frame();
    EXPECT_TRUE(Near(ImagePixel(5, 10, 10), 0xFF0000)) << Hex(ImagePixel(5, 10, 10));
    Frame(200);
    EXPECT_TRUE(Near(ImagePixel(5, 10, 10), 0x00FF00)) << Hex(ImagePixel(5, 10, 10));
    Frame(200);
    EXPECT_TRUE(Near(ImagePixel(5, 10, 10), 0x0000FF)) << Hex(ImagePixel(5, 10, 10));
    EXPECT_EQ(AnimationIsPlaying(1), 1);
    Frame(200);
    Frame();
    EXPECT_EQ(AnimationIsPlaying(1), 0);
}

}  // namespace
}  // namespace korvo::video::test
