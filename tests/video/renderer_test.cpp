// The video renderer fed by hand: media-type checks, pitch and sizes, texture ratios, the
// upright copy, scaling into a smaller texture, 555 packing, short and long samples, the skip
// switch, and whole frames under a concurrent stream thread.
#include <atomic>
#include <thread>

#include "video_fakes.h"

namespace korvo::video::test {
namespace {

// A renderer whose textures are fake ones of the given size and format.
struct Rig {
    explicit Rig(uint32_t texW, uint32_t texH, gfx::Format f = gfx::FmtA8R8G8B8, int bpp = 4)
        : texture(texW, texH, f, bpp), renderer(nullptr, &result) {
        renderer.makeTexture = [this](uint32_t w, uint32_t h, gfx::Texture** out) {
            asked = {w, h};
            *out = &texture;  // the renderer takes over the test's reference
            texture.AddRef();
            return gfx::Ok;
        };
    }
    FakeTexture texture;
    media::HResult result = -1;
    CTextureRenderer renderer;
    std::pair<uint32_t, uint32_t> asked;
};

class RendererTest : public VideoTest {};

TEST_F(RendererTest, MediaTypeChecks) {
    media::HResult result = -1;
    CTextureRenderer r(nullptr, &result);
    EXPECT_EQ(result, media::Ok);
    EXPECT_EQ(r.ClassId(), CTextureRenderer::RendererClassId);
    media::MediaType t = Rgb24Type(320, 240);
    EXPECT_EQ(r.CheckMediaType(t), media::Ok);
    for (const media::Guid& sub : {media::MediaSubtypeRgb32, media::MediaSubtypeYuy2}) {
        media::MediaType other = t;
        other.subtype = sub;
        EXPECT_EQ(r.CheckMediaType(other), media::ErrFail);
    }
    media::MediaType audio = t;
    audio.majorType =
        media::Guid{0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    EXPECT_EQ(r.CheckMediaType(audio), media::ErrFail);
    media::MediaType wave = t;
    wave.formatType = media::FormatWaveFormatEx;
    EXPECT_EQ(r.CheckMediaType(wave), media::ErrInvalidArg);
    // Connecting refuses what the check refuses.
    EXPECT_EQ(r.Connect(wave), media::ErrInvalidArg);
    FakeSample s({1, 2, 3});
    EXPECT_EQ(r.Receive(&s), media::ErrUnexpected);
}

TEST_F(RendererTest, SizesPitchAndRatios) {
    struct Case {
        int32_t width, height;
        uint32_t texW, texH;
        int32_t pitch;
        float u, v;
    } cases[] = {
        {320, 240, 512, 256, 960, 0.625f, 0.9375f}, {321, 240, 512, 256, 964, 0.626953125f, 0.9375f},
        {320, -240, 320, 240, 960, 1.0f, 1.0f},  // top-down: the height is made positive
        {320, 240, 256, 256, 960, 1.0f, 0.9375f},   {1, 1, 1, 1, 4, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Rig rig(c.texW, c.texH);
        ASSERT_EQ(rig.renderer.Connect(Rgb24Type(c.width, c.height)), media::Ok) << c.width;
        EXPECT_EQ(rig.renderer.width, c.width);
        EXPECT_EQ(rig.renderer.height, std::abs(c.height));
        EXPECT_EQ(rig.renderer.pitch, c.pitch);
        EXPECT_EQ(rig.asked.first, uint32_t(c.width));
        EXPECT_EQ(rig.renderer.uRatio, c.u) << c.width << " in " << c.texW;
        EXPECT_EQ(rig.renderer.vRatio, c.v);
        EXPECT_EQ(rig.renderer.textureFormat, uint32_t(gfx::FmtA8R8G8B8));
        // The first sample fixes the staging buffer at pitch x height.
        FakeSample s(std::vector<uint8_t>(size_t(c.pitch) * rig.renderer.height, 9));
        EXPECT_EQ(rig.renderer.Receive(&s), media::Ok);
        EXPECT_EQ(rig.renderer.sampleSize, uint32_t(c.pitch * rig.renderer.height));
        EXPECT_EQ(rig.renderer.staging.size(), rig.renderer.sampleSize);
    }
    // Formats other than A8R8G8B8 and A1R5G5B5 are refused; so are empty and huge frames.
    Rig x8(64, 64, gfx::FmtX8R8G8B8);
    EXPECT_EQ(x8.renderer.SetMediaType(Rgb24Type(64, 64)), media::ErrTypeNotAccepted);
    Rig a1(64, 64, gfx::FmtA1R5G5B5, 2);
    EXPECT_EQ(a1.renderer.SetMediaType(Rgb24Type(64, 64)), media::Ok);
    for (auto [w, h] :
         std::vector<std::pair<int32_t, int32_t>>{{0, 10}, {10, 0}, {-5, 10}, {100000, 2}, {2, INT32_MIN}})
        EXPECT_EQ(a1.renderer.SetMediaType(Rgb24Type(w, h)), media::ErrTypeNotAccepted) << w << "x" << h;
    media::MediaType shortFormat = Rgb24Type(8, 8);
    shortFormat.format.resize(10);
    EXPECT_EQ(a1.renderer.SetMediaType(shortFormat), media::ErrInvalidArg);
    // The renderer's texture reference goes with it.
    uint32_t before = 0;
    {
        Rig rig(16, 16);
        rig.renderer.SetMediaType(Rgb24Type(16, 16));
        before = rig.texture.refs;
        rig.renderer.SetMediaType(Rgb24Type(8, 8));  // a new type: the old texture is released first
        EXPECT_EQ(rig.texture.refs, before);
    }
    EXPECT_EQ(before, 2u);
}

TEST_F(RendererTest, FramesAreCopiedUprightIntoTheTexture) {
    Rig rig(8, 4);
    ASSERT_EQ(rig.renderer.Connect(Rgb24Type(5, 3)), media::Ok);
    // Nothing to copy before the first sample.
    std::fill(rig.texture.bytes.begin(), rig.texture.bytes.end(), 0);
    EXPECT_EQ(rig.renderer.CopyFrameToTexture(), media::Ok);
    EXPECT_TRUE(rig.texture.lockFlags.empty());
    FakeSample frame(CoordinateFrame(5, 3));
    rig.renderer.Receive(&frame);
    EXPECT_EQ(rig.renderer.CopyFrameToTexture(), media::Ok);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(rig.texture.Pixel32(x, y), 0xFF070000u | y << 8 | x) << x << "," << y;
    EXPECT_EQ(rig.texture.Pixel32(5, 0), 0u);  // outside the video
    EXPECT_EQ(rig.texture.Pixel32(0, 3), 0u);
    EXPECT_EQ(rig.texture.lockFlags, std::vector<uint32_t>{0});
    EXPECT_FALSE(rig.texture.lockedNow);

    // With the skip switch on, the texture keeps its last frame.
    FakeSample other(std::vector<uint8_t>(frame.bytes.size(), 0x55));
    rig.renderer.Receive(&other);
    SkipVideoTextureUpdates(1);
    rig.renderer.CopyFrameToTexture();
    EXPECT_EQ(rig.texture.Pixel32(1, 1), 0xFF070101u);
    SkipVideoTextureUpdates(0);
    rig.renderer.CopyFrameToTexture();
    EXPECT_EQ(rig.texture.Pixel32(1, 1), 0xFF555555u);

    // Lock and unlock failures are reported.
    rig.texture.failUnlock = true;
    EXPECT_EQ(rig.renderer.CopyFrameToTexture(), media::ErrFail);
    rig.texture.failUnlock = false;
    rig.texture.failLock = true;
    EXPECT_EQ(rig.renderer.CopyFrameToTexture(), media::ErrFail);
    rig.texture.failLock = false;
    rig.texture.failDesc = true;
    EXPECT_EQ(rig.renderer.CopyFrameToTexture(), media::Ok);  // nothing done
}

TEST_F(RendererTest, ASmallerTextureTakesAScaledFrame) {
    // 320 x 240 into 256 x 256: x step 1.25, rows unscaled.
    Rig rig(256, 256);
    ASSERT_EQ(rig.renderer.Connect(Rgb24Type(320, 240)), media::Ok);
    FakeSample frame(CoordinateFrame(320, 240));  // blue holds x mod 256
    rig.renderer.Receive(&frame);
    rig.renderer.CopyFrameToTexture();
    auto blue = [&](uint32_t x, uint32_t y) { return rig.texture.Pixel32(x, y) & 0xFF; };
    auto green = [&](uint32_t x, uint32_t y) { return (rig.texture.Pixel32(x, y) >> 8) & 0xFF; };
    EXPECT_EQ(blue(4, 0), 5u);  // destination pixel 4 takes source column 5
    EXPECT_EQ(blue(1, 0), 1u);
    EXPECT_EQ(blue(255, 0), (318u) & 0xFF);
    EXPECT_EQ(green(0, 239), 239u);
    EXPECT_EQ(rig.texture.Pixel32(0, 240), 0xCDCDCDCDu);  // below the video: untouched
    // Both ways smaller: 8 x 6 into 4 x 3 takes every second pixel of every second row.
    Rig half(4, 3);
    ASSERT_EQ(half.renderer.Connect(Rgb24Type(8, 6)), media::Ok);
    FakeSample small(CoordinateFrame(8, 6));
    half.renderer.Receive(&small);
    half.renderer.CopyFrameToTexture();
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(half.texture.Pixel32(x, y), 0xFF070000u | (2 * y) << 8 | 2 * x);
}

TEST_F(RendererTest, FiveFiveFivePacking) {
    Rig rig(4, 1, gfx::FmtA1R5G5B5, 2);
    ASSERT_EQ(rig.renderer.Connect(Rgb24Type(4, 1)), media::Ok);
    // Blue, green, red per pixel.
    FakeSample frame({0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x08, 0x10, 0xF8, 0x07, 0x0F, 0x17});
    rig.renderer.Receive(&frame);
    rig.renderer.CopyFrameToTexture();
    EXPECT_EQ(rig.texture.Pixel16(0, 0), 0xFFFF);
    EXPECT_EQ(rig.texture.Pixel16(1, 0), 0x8000);
    EXPECT_EQ(rig.texture.Pixel16(2, 0), 0x8000 | 31 << 10 | 2 << 5 | 1);
    EXPECT_EQ(rig.texture.Pixel16(3, 0), 0x8000 | 2 << 10 | 1 << 5 | 0);
}

TEST_F(RendererTest, SamplesAreCopiedUpToTheirRealLength) {
    Rig rig(4, 2);
    ASSERT_EQ(rig.renderer.Connect(Rgb24Type(4, 2)), media::Ok);  // pitch 12, 24 bytes
    FakeSample first(std::vector<uint8_t>(24, 1));
    rig.renderer.Receive(&first);
    // A sample that says it holds 6 bytes: only those change.
    FakeSample shortSample(std::vector<uint8_t>(24, 2), 6);
    rig.renderer.Receive(&shortSample);
    EXPECT_EQ(rig.renderer.staging[5], 2);
    EXPECT_EQ(rig.renderer.staging[6], 1);
    // A length beyond the sample's buffer is cut to the buffer.
    FakeSample lying(std::vector<uint8_t>(10, 3), 5000);
    rig.renderer.Receive(&lying);
    EXPECT_EQ(rig.renderer.staging[9], 3);
    EXPECT_EQ(rig.renderer.staging[10], 1);
    // A larger sample fills the buffer and no more.
    FakeSample large(std::vector<uint8_t>(4096, 4));
    rig.renderer.Receive(&large);
    EXPECT_EQ(rig.renderer.staging.size(), 24u);
    EXPECT_EQ(rig.renderer.staging[23], 4);
    // A sample without bytes changes nothing; a negative length copies nothing.
    FakeSample empty({});
    EXPECT_EQ(rig.renderer.Receive(&empty), media::Ok);
    FakeSample negative(std::vector<uint8_t>(24, 5), -7);
    negative.actual = -7;
    rig.renderer.Receive(&negative);
    EXPECT_EQ(rig.renderer.staging[0], 4);
    // A new frame size: the next sample makes the buffer at that size.
    ASSERT_EQ(rig.renderer.SetMediaType(Rgb24Type(8, 4)), media::Ok);
    EXPECT_TRUE(rig.renderer.staging.empty());
    rig.renderer.CopyFrameToTexture();  // no frame yet: nothing read
    FakeSample bigger(std::vector<uint8_t>(96, 6));
    rig.renderer.Receive(&bigger);
    EXPECT_EQ(rig.renderer.staging.size(), 96u);
    EXPECT_EQ(rig.renderer.CopyFrameToTexture(), media::Ok);
    EXPECT_EQ(rig.texture.Pixel32(3, 1), 0xFF060606u);
}

// The stream thread delivers frames of one colour after another while the main thread copies:
// every copy shows one frame whole.
TEST_F(RendererTest, CopiesAreWholeFramesUnderAStreamThread) {
    Rig rig(64, 64);
    ASSERT_EQ(rig.renderer.Connect(Rgb24Type(64, 64)), media::Ok);
    FakeSample seed(std::vector<uint8_t>(64 * 3 * 64, 0));
    rig.renderer.Receive(&seed);
    std::atomic<bool> stop{false};
    std::thread stream([&] {
        for (uint8_t c = 1; !stop; ++c) {
            FakeSample s(std::vector<uint8_t>(64 * 3 * 64, c));
            rig.renderer.Receive(&s);
        }
    });
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(rig.renderer.CopyFrameToTexture(), media::Ok);
        const uint32_t first = rig.texture.Pixel32(0, 0);
        for (uint32_t y = 0; y < 64; y += 7)
            for (uint32_t x = 0; x < 64; x += 5) ASSERT_EQ(rig.texture.Pixel32(x, y), first) << i;
    }
    stop = true;
    stream.join();
}

}  // namespace
}  // namespace korvo::video::test
