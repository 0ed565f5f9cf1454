// Stand-ins for the video tests: a texture in memory with its locks recorded, a clip object
// with every graph interface a slot holds (its calls and references counted), video samples,
// image services over fake textures, and the fixture that installs them.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "platform/gfx/gfx.h"
#include "platform/media/renderer.h"
#include "support/support.h"
#include "video/video.h"
#include "video/video_internal.h"

namespace korvo::video::test {

// A one-level texture whose pixels live in `bytes` (rows of `pitch` bytes, padded past the
// width so that rows are told apart). Created with one reference held by the test.
class FakeTexture : public gfx::Texture {
  public:
    // The row pitch is the width in bytes plus the padding: 8 pixels of 4 bytes give 32 + 8 = 40
    // bytes. The buffer starts as 0xCD, so a test that looks for unwritten zeros must clear it
    // first.
    FakeTexture(uint32_t w, uint32_t h, gfx::Format f, int bytesPerPixel, uint32_t padding = 8)
        : width(w),
          height(h),
          format(f),
          bytesPerPixel(bytesPerPixel),
          pitch(int32_t(w * bytesPerPixel + padding)),
          bytes(size_t(pitch) * h, 0xCD) {}
    ~FakeTexture() override = default;

    // References are only counted, and reaching zero frees nothing. A test can therefore still
    // read `refs` after a slot lets go and check that it is back at 1.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }  // the test owns the object
    gfx::Result GetDevice(gfx::Device**) override { return gfx::ErrInvalidCall; }
    gfx::ResourceType GetType() override { return gfx::RtypeTexture; }
    uint32_t SetPriority(uint32_t) override { return 0; }
    uint32_t GetPriority() override { return 0; }
    void PreLoad() override {}
    uint32_t GetLevelCount() override { return 1; }
    uint32_t SetLOD(uint32_t) override { return 0; }
    uint32_t GetLOD() override { return 0; }
    gfx::Result SetAutoGenFilterType(gfx::TextureFilter) override { return gfx::Ok; }
    gfx::TextureFilter GetAutoGenFilterType() override { return gfx::TextureFilter(0); }
    void GenerateMipSubLevels() override {}
    gfx::Result GetLevelDesc(uint32_t level, gfx::SurfaceDesc* desc) override {
        if (level != 0 || !desc || failDesc) return gfx::ErrInvalidCall;
        *desc = {};
        desc->format = format;
        desc->type = gfx::RtypeSurface;
        desc->width = width;
        desc->height = height;
        return gfx::Ok;
    }
    gfx::Result GetSurfaceLevel(uint32_t, gfx::Surface**) override { return gfx::ErrInvalidCall; }
    // A second lock before the unlock fails, so unbalanced locking shows up in tests. Flags are
    // recorded only for locks that succeed. With a pitch of 40 and 4-byte pixels, a rectangle
    // starting at (2, 1) gets the address 1 * 40 + 2 * 4 = 48 bytes in. The offset is not checked,
    // so the rectangle must start inside the texture.
    gfx::Result LockRect(uint32_t level, gfx::LockedRect* locked, const gfx::Rect* rect,
                         uint32_t flags) override {
        if (level != 0 || !locked || failLock || lockedNow) return gfx::ErrInvalidCall;
        lockFlags.push_back(flags);
        lockedNow = true;
        locked->pitch = pitch;
        // As a device does: the address of the rectangle's first pixel.
        locked->bits = bytes.data() +
                       (rect ? size_t(rect->top) * size_t(pitch) + size_t(rect->left * bytesPerPixel) : 0);
        return gfx::Ok;
    }
    // The lock is cleared before `failUnlock` is looked at, so an unlock made to fail still leaves
    // the texture unlocked and lockable again.
    gfx::Result UnlockRect(uint32_t) override {
        if (!lockedNow) return gfx::ErrInvalidCall;
        lockedNow = false;
        return failUnlock ? gfx::ErrInvalidCall : gfx::Ok;
    }
    gfx::Result AddDirtyRect(const gfx::Rect*) override { return gfx::Ok; }

    // The offset assumes 4-byte pixels whatever `bytesPerPixel` says, so use this on 32-bit
    // textures and Pixel16 on 16-bit ones. memcpy avoids reading a wider integer through a byte
    // pointer.
    uint32_t Pixel32(uint32_t x, uint32_t y) const {
        uint32_t v;
        std::memcpy(&v, &bytes[size_t(y) * pitch + x * 4], 4);
        return v;
    }
    uint16_t Pixel16(uint32_t x, uint32_t y) const {
        uint16_t v;
        std::memcpy(&v, &bytes[size_t(y) * pitch + x * 2], 2);
        return v;
    }
    void SetPixel32(uint32_t x, uint32_t y, uint32_t v) {
        std::memcpy(&bytes[size_t(y) * pitch + x * 4], &v, 4);
    }

    uint32_t width, height;
    gfx::Format format;
    int bytesPerPixel;
    // Must stay declared before `bytes`: members are initialised in declaration order, and the
    // buffer's size is computed from this member.
    int32_t pitch;
    std::vector<uint8_t> bytes;
    uint32_t refs = 1;
    std::vector<uint32_t> lockFlags;
    bool lockedNow = false;
    bool failLock = false, failUnlock = false, failDesc = false;
};

// One object with every interface a video slot holds. It records the calls made on it, keeps
// the values set and hands out events queued by the test. The test owns it (refs start at 1).
class FakeClip : public media::GraphBuilder,
                 public media::MediaControl,
                 public media::MediaEventEx,
                 public media::MediaSeeking,
                 public media::BasicAudio,
                 public media::MediaPosition,
                 public media::VideoWindow,
                 public media::DvdInfo,
                 public media::DvdControl {
  public:
    // Refuses every request, so code under test gets the clip's interfaces from the slot fields
    // that Serve fills, not by asking one interface for another.
    media::HResult QueryInterface(media::InterfaceId, void** out) override {
        *out = nullptr;
        return media::ErrNoInterface;
    }
    // This one override serves all the base interfaces, so references taken through different
    // interfaces add up in a single `refs`. That sum lets a test prove that a slot released
    // everything.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    media::HResult RenderFile(const std::string&) override { return media::Ok; }
    media::HResult Run() override { return Call("Run"); }
    media::HResult Pause() override { return Call("Pause"); }
    media::HResult Stop() override { return Call("Stop"); }  // media control and DVD alike
    media::HResult GetState(int32_t, media::FilterState*) override { return media::ErrNotImpl; }
    // Hands out the oldest queued code and ignores the timeout, so it never waits. An empty queue
    // answers ErrAbort and leaves the outputs untouched. `eventsTaken` counts only events really
    // delivered, which shows how many a frame consumed.
    media::HResult GetEvent(int32_t* code, intptr_t* p1, intptr_t* p2, int32_t) override {
        if (events.empty()) return media::ErrAbort;
        *code = events.front();
        *p1 = 11;
        *p2 = 22;
        events.pop_front();
        ++eventsTaken;
        return media::Ok;
    }
    media::HResult FreeEventParams(int32_t, intptr_t, intptr_t) override { return Call("FreeEventParams"); }
    media::HResult SetPositions(int64_t*, uint32_t, int64_t*, uint32_t) override { return media::Ok; }
    // The seeking overload, told apart from the BasicPosition-style one below by its int64_t
    // pointer. It returns a fixed number, so a test can tell which interface answered.
    media::HResult GetCurrentPosition(int64_t* p) override {
        *p = 1234;
        return media::Ok;
    }
    media::HResult GetStopPosition(int64_t* p) override {
        *p = 5678;
        return media::Ok;
    }
    media::HResult SetRate(double) override { return media::Ok; }
    // Returns what PutRate stored; SetRate above accepts a value but does not keep it.
    media::HResult GetRate(double* r) override {
        *r = rate;
        return media::Ok;
    }
    media::HResult PutVolume(int32_t v) override {
        volume = v;
        return Call("PutVolume");
    }
    media::HResult GetVolume(int32_t* v) override {
        *v = volume;
        return media::Ok;
    }
    media::HResult PutCurrentPosition(double s) override {
        position = s;
        return Call("PutCurrentPosition");
    }
    media::HResult GetCurrentPosition(double* s) override {
        *s = position;
        return media::Ok;
    }
    media::HResult PutRate(double r) override {
        rate = r;
        return Call("PutRate");
    }
    media::HResult PutVisible(bool v) override {
        visible = v;
        // The argument is part of the recorded name, so showing and hiding are counted separately.
        return Call(v ? "PutVisible(1)" : "PutVisible(0)");
    }
    media::HResult PutOwner(void* w) override {
        owner = w;
        return Call(w ? "PutOwner(window)" : "PutOwner(null)");
    }
    media::HResult SetWindowPosition(int32_t l, int32_t t, int32_t w, int32_t h) override {
        windowPosition = {l, t, w, h};
        return Call("SetWindowPosition");
    }
    // Gives two chapters per title, so title 5 has 10. Title 13 is the one that fails, leaving
    // `*n` unwritten, which lets a test exercise a failed query.
    media::HResult GetNumberOfChapters(uint32_t title, uint32_t* n) override {
        if (title == 13) return media::ErrFail;
        *n = title * 2;
        return media::Ok;
    }
    // Records title, chapter and flags in one string, such as "Play 3 7 2", so a comparison of
    // `calls` checks arguments and order together. The last output parameter is left unwritten.
    media::HResult PlayChapterInTitle(uint32_t title, uint32_t chapter, uint32_t flags,
                                      media::Unknown**) override {
        return Call("Play " + std::to_string(title) + " " + std::to_string(chapter) + " " +
                    std::to_string(flags));
    }
    // Matches whole strings, so a call recorded with its arguments must be asked for with them:
    // "PutVisible(0)", not "PutVisible".
    int Count(const std::string& c) const { return int(std::count(calls.begin(), calls.end(), c)); }

    uint32_t refs = 1;
    std::vector<std::string> calls;
    std::deque<int32_t> events;
    int eventsTaken = 0;
    int32_t volume = 0;
    double rate = 1.0, position = -1;
    bool visible = true;
    // Starts as a non-null marker that is never dereferenced, so a test can tell an owner that was
    // cleared from one that was never set.
    void* owner = reinterpret_cast<void*>(1);
    std::vector<int32_t> windowPosition;

  private:
    media::HResult Call(const std::string& name) {
        calls.push_back(name);
        return media::Ok;
    }
};

// A sample over the test's bytes.
class FakeSample : public media::MediaSample {
  public:
    // A negative `actual` means the whole buffer is valid data; any other value is reported as
    // given, even if it differs from GetSize. `bytes` must stay declared before `actual`, because
    // the default length is read from the member after the move.
    explicit FakeSample(std::vector<uint8_t> b, int32_t actual = -1)
        : bytes(std::move(b)), actual(actual < 0 ? int32_t(bytes.size()) : actual) {}
    media::HResult GetPointer(uint8_t** data) override {
        *data = bytes.empty() ? nullptr : bytes.data();
        return media::Ok;
    }
    int32_t GetSize() override { return int32_t(bytes.size()); }
    int32_t GetActualDataLength() override { return actual; }
    std::vector<uint8_t> bytes;
    int32_t actual;
};

// An RGB24 video media type of the given bitmap size.
inline media::MediaType Rgb24Type(int32_t width, int32_t height) {
    media::MediaType t;
    t.majorType = media::MediaTypeVideo;
    t.subtype = media::MediaSubtypeRgb24;
    t.formatType = media::FormatVideoInfo;
    media::VideoInfoHeader info;
    info.header.width = width;
    // A positive height means bottom-up rows by the bitmap convention, which is the layout
    // CoordinateFrame produces.
    info.header.height = height;
    info.header.bitCount = 24;
    // The format block is raw bytes, so it must be sized before the header is copied into it.
    t.format.resize(sizeof info);
    std::memcpy(t.format.data(), &info, sizeof info);
    return t;
}

// A bottom-up RGB24 frame whose pixel (x, y) (y counted from the top of the picture) is
// blue = x, green = y, red = 7.
inline std::vector<uint8_t> CoordinateFrame(int32_t width, int32_t height) {
    // Rows are rounded up to a multiple of 4 bytes, as bitmaps require: 5 pixels take 15 bytes,
    // and (15 + 3) & ~3 gives 16.
    const int32_t pitch = (width * 3 + 3) & ~3;
    std::vector<uint8_t> f(size_t(pitch) * height, 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Flips the rows: in a frame 2 high, picture row 0 is stored in row 1. Coordinates
            // above 255 wrap in their byte, so they repeat in larger frames.
            uint8_t* p = &f[size_t(height - 1 - y) * pitch + x * 3];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 7;
        }
    return f;
}

// Images as the video module sees them through its bound services.
struct FakeImages {
    struct Image {
        std::unique_ptr<FakeTexture> texture;
        int width, height;
    };
    std::map<int, Image> images;
    // Deleted images' textures stay alive: a slot may still hold a reference, as it may on a
    // real device's reference-counted texture.
    std::vector<std::unique_ptr<FakeTexture>> deleted;
    std::vector<std::string> calls;
    struct Paste {
        gfx::BaseTexture* texture;
        float u, v;
        int l, t, r, b;
    };
    std::vector<Paste> pastes;
    // Read when an image is made, so a test must change the format and `bytesPerPixel` together
    // and before that; existing textures keep theirs.
    gfx::Format format = gfx::FmtA8R8G8B8;
    int bytesPerPixel = 4;
};
// The service lambdas capture nothing and reach their state through this single object, which
// SetUp replaces so that no images or records carry over between tests.
inline FakeImages& Images() {
    static FakeImages images;
    return images;
}

inline ImageServices FakeImageServices() {
    ImageServices s;
    s.GetImageTexture = [](int i) -> gfx::BaseTexture* {
        // find, unlike operator[], does not create an entry for a missing image. The returned
        // pointer carries no added reference.
        auto it = Images().images.find(i);
        return it == Images().images.end() ? nullptr : it->second.texture.get();
    };
    s.MakeImageWithUsage = [](int i, int w, int h, uint32_t usage) -> gfx::Texture* {
        // Recorded before the size check, so refused requests appear in `calls` too.
        Images().calls.push_back("make " + std::to_string(i) + " " + std::to_string(w) + "x" +
                                 std::to_string(h) + " usage " + std::to_string(usage));
        if (w <= 0 || h <= 0) return nullptr;
        auto& img = Images().images[i];
        // Making an existing image again retires its old texture instead of destroying it, so a
        // reference still held by a slot stays valid.
        if (img.texture) Images().deleted.push_back(std::move(img.texture));
        img.texture = std::make_unique<FakeTexture>(w, h, Images().format, Images().bytesPerPixel);
        img.width = w;
        img.height = h;
        return img.texture.get();
    };
    s.MakeImage = [](int i, int w, int h) -> gfx::Texture* { return nullptr; };
    s.GetImageWidth = [](int i) {
        auto it = Images().images.find(i);
        return it == Images().images.end() ? -1 : it->second.width;
    };
    s.GetImageHeight = [](int i) {
        auto it = Images().images.find(i);
        return it == Images().images.end() ? -1 : it->second.height;
    };
    s.ImageExists = [](int i) { return Images().images.count(i) ? 1 : 0; };
    s.DeleteImage = [](int i) {
        Images().calls.push_back("delete " + std::to_string(i));
        auto it = Images().images.find(i);
        if (it == Images().images.end()) return;
        Images().deleted.push_back(std::move(it->second.texture));
        Images().images.erase(it);
    };
    s.PasteTextureAsSprite = [](gfx::BaseTexture* t, float u, float v, int l, int tp, int r, int b) {
        Images().pastes.push_back({t, u, v, l, tp, r, b});
    };
    return s;
}

// What the installed build step gives a slot.
struct ClipSpec {
    // Takes precedence over `texture`: with both set, the slot gets only the window. Tests use
    // designated initialisers, which must follow declaration order, so reordering these fields
    // breaks them.
    bool window = false;  // a video window instead of a renderer's texture
    bool dvd = false;     // DVD interfaces instead of the file ones
    bool noControl = false;
    int32_t width = 320, height = 240;
    FakeTexture* texture = nullptr;  // the video texture (texture modes)
    // The defaults fit a 320 x 240 picture in a 512 x 256 texture: 320 / 512 = 0.625 and 240 / 256
    // = 0.9375.
    float uRatio = 0.625f, vRatio = 0.9375f;
};

class VideoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetCoreData();
        RegisterErrorRecord(CoreErrorRecord());
        RecordRuntimeError(0);
        Images() = FakeImages{};
        // Static because the module is given a pointer to it, which must not dangle once SetUp
        // returns.
        static const ImageServices services = FakeImageServices();
        OverrideImageServices(&services);
        Constructor(nullptr);
        SetErrorHandler(CoreErrorRecord());
        PassCoreData(GetCoreData());
    }
    void TearDown() override {
        // Runs while `clips` and `textures` still exist, since fixture members are destroyed after
        // TearDown. Slots can then drop their references to live objects.
        Destructor();
        SetGraphBuildStep(nullptr);
        OverrideImageServices(nullptr);
        SkipVideoTextureUpdates(0);
    }

    // Makes the build step hand out `clip`'s interfaces (one reference each) as `spec` says.
    void Serve(FakeClip& clip, ClipSpec spec) {
        // The clip is captured by reference and must outlive the step; the spec is copied because
        // the parameter is gone when Serve returns. Each later load, into whatever slot, gets this
        // same clip until Serve is called again.
        SetGraphBuildStep([&clip, spec](int, AnimationSlot& s, const char* name) {
            // The reference is added by hand because Ref takes over the pointer without counting
            // it. A file clip in texture mode gets ten interfaces, taking `refs` from 1 to 11;
            // window mode adds one more, making 12.
            auto give = [&clip]<class T>(media::Ref<T>& r, T* p) {
                clip.AddRef();
                r = media::Ref<T>(p);
            };
            give(s.graph, static_cast<media::GraphBuilder*>(&clip));
            if (!spec.noControl) give(s.control, static_cast<media::MediaControl*>(&clip));
            // A DVD slot gets no events, audio, position or seeking interface, so tests can check
            // how queries answer without them.
            if (spec.dvd) {
                give(s.dvdInfo, static_cast<media::DvdInfo*>(&clip));
                give(s.dvdControl, static_cast<media::DvdControl*>(&clip));
            } else {
                give(s.events, static_cast<media::MediaEventEx*>(&clip));
                give(s.audio, static_cast<media::BasicAudio*>(&clip));
                give(s.mediaPosition, static_cast<media::MediaPosition*>(&clip));
                give(s.seeking, static_cast<media::MediaSeeking*>(&clip));
            }
            // The cast goes through MediaControl to pick one Unknown base, as several of the
            // clip's interfaces each bring their own.
            give(s.further5, static_cast<media::Unknown*>(static_cast<media::MediaControl*>(&clip)));
            give(s.further9, static_cast<media::Unknown*>(static_cast<media::MediaControl*>(&clip)));
            give(s.further13[0], static_cast<media::Unknown*>(static_cast<media::MediaControl*>(&clip)));
            give(s.further13[1], static_cast<media::Unknown*>(static_cast<media::MediaControl*>(&clip)));
            if (spec.window) {
                give(s.videoWindow, static_cast<media::VideoWindow*>(&clip));
            } else if (spec.texture) {
                spec.texture->AddRef();
                s.videoTexture = media::Ref<gfx::Texture>(spec.texture);
                s.uRatio = spec.uRatio;
                s.vRatio = spec.vRatio;
            }
            s.videoWidth = spec.width;
            s.videoHeight = spec.height;
            return 1;
        });
    }
    int Err() { return LastRuntimeError(); }

    // Clips and textures that live until the slots holding them are released at the end.
    FakeClip& NewClip() { return clips.emplace_back(); }
    FakeTexture& NewTexture(uint32_t w, uint32_t h, gfx::Format f, int bytesPerPixel) {
        return textures.emplace_back(w, h, f, bytesPerPixel);
    }
    // A deque, because adding at the end leaves references to earlier elements valid; a vector
    // could move them and break the references NewClip and NewTexture returned.
    std::deque<FakeClip> clips;
    std::deque<FakeTexture> textures;
};

}  // namespace korvo::video::test
