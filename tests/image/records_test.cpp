// Image records: power-of-two sizing, the default texture format choice, making, replacing and
// deleting images, the texture-reference hook and the device refresh.
#include <set>

#include "image_fixture.h"

namespace korvo::image::test {
namespace {

// Checks the image module from its plain helper functions up to a full device refresh. The first
// tests call the sizing and format functions directly, with FakeFactory answering the format
// questions so that each case decides what the device accepts. The ImageTest cases run on the
// fixture's device and look at the module through State(), the last error number through Err() and
// the collected message boxes. Cases that check several errors call RecordRuntimeError(0) in
// between, so that a number left by an earlier step can't satisfy a later check.
TEST(ImageHelpers, NextPowerOfTwo) {
    const std::pair<int, int> cases[] = {{-5, 1},    {0, 1},       {1, 1},       {2, 2},       {3, 4},
                                         {300, 512}, {4095, 4096}, {4096, 4096}, {4097, 4097}, {5000, 5000}};
    // Anything up to 1 gives 1, and an exact power is returned as it is. Rounding up stops at
    // 4096: 4095 becomes 4096, but 4097 comes back as 4097 and not as 8192.
    for (auto [in, out] : cases) EXPECT_EQ(NextPowerOfTwo(in), out) << in;
}

TEST(ImageHelpers, FormatBitDepthTable) {
    // Each pair is a format code and its expected depth in bits. The last four expect 0, the
    // answer for codes that get no depth, DXT1 among them.
    const std::pair<uint32_t, int> cases[] = {
        {20, 24}, {21, 32}, {22, 32}, {31, 32}, {34, 32}, {23, 16},         {24, 16}, {25, 16},
        {26, 16}, {29, 16}, {30, 16}, {51, 16}, {27, 8},  {28, 8},          {40, 8},  {41, 8},
        {50, 8},  {52, 8},  {0, 0},   {35, 0},  {32, 0},  {gfx::FmtDXT1, 0}};
    for (auto [f, bits] : cases) EXPECT_EQ(GetFormatBitDepth(f), bits) << f;
}

// A factory that takes exactly the listed formats as textures and remembers the adapter formats
// it was asked about.
class FakeFactory final : public gfx::Factory {
  public:
    explicit FakeFactory(std::set<uint32_t> formats) : accepted(std::move(formats)) {}
    // The counts are constants because the tests create the factory as a local object, so a
    // Release must not delete it.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    uint32_t GetAdapterCount() override { return 1; }
    gfx::Result GetAdapterIdentifier(uint32_t, uint32_t, gfx::AdapterIdentifier*) override {
        return gfx::ErrFail;
    }
    uint32_t GetAdapterModeCount(uint32_t, gfx::Format) override { return 0; }
    gfx::Result EnumAdapterModes(uint32_t, gfx::Format, uint32_t, gfx::DisplayMode*) override {
        return gfx::ErrFail;
    }
    gfx::Result GetAdapterDisplayMode(uint32_t, gfx::DisplayMode*) override { return gfx::ErrFail; }
    // Succeeds for every combination, so this query can't be what turns a format down. Within this
    // class only CheckDeviceFormat consults the accepted set.
    gfx::Result CheckDeviceType(uint32_t, gfx::DeviceType, gfx::Format, gfx::Format, int32_t) override {
        return gfx::Ok;
    }
    gfx::Result CheckDeviceFormat(uint32_t adapter, gfx::DeviceType type, gfx::Format adapterFormat,
                                  uint32_t usage, gfx::ResourceType rtype, gfx::Format f) override {
        // The question must be about a plain texture (usage 0) on adapter 0 of the hardware
        // device. EXPECT doesn't stop the call, so a wrong argument is reported and the query
        // still gets its answer.
        EXPECT_EQ(adapter, 0u);
        EXPECT_EQ(type, gfx::DevTypeHal);
        EXPECT_EQ(usage, 0u);
        EXPECT_EQ(rtype, gfx::RtypeTexture);
        adapters.insert(adapterFormat);
        // A vector keeps the order of the questions and any repeats, and the check of the fallback
        // order needs both. The adapter formats go into a set because only the distinct ones
        // matter.
        asked.push_back(f);
        return accepted.count(f) ? gfx::Ok : gfx::ErrNotAvailable;
    }
    gfx::Result CheckDeviceMultiSampleType(uint32_t, gfx::DeviceType, gfx::Format, int32_t, uint32_t,
                                           uint32_t*) override {
        return gfx::ErrFail;
    }
    gfx::Result CheckDepthStencilMatch(uint32_t, gfx::DeviceType, gfx::Format, gfx::Format,
                                       gfx::Format) override {
        return gfx::ErrFail;
    }
    gfx::Result CheckDeviceFormatConversion(uint32_t, gfx::DeviceType, gfx::Format, gfx::Format) override {
        return gfx::ErrFail;
    }
    gfx::Result GetDeviceCaps(uint32_t, gfx::DeviceType, gfx::Caps*) override { return gfx::ErrFail; }
    gfx::Result CreateDevice(uint32_t, gfx::DeviceType, SDL_Window*, uint32_t, gfx::PresentParameters*,
                             gfx::Device**) override {
        return gfx::ErrFail;
    }

    std::set<uint32_t> accepted;
    std::set<uint32_t> adapters;
    std::vector<uint32_t> asked;
};

TEST(ImageHelpers, DefaultTextureFormatChoice) {
    using gfx::Format;
    // One call and its result, where previous is the choice already in force. For example, with an
    // R5G6B5 target and only 30 and 27 accepted, the first choice A1R5G5B5 is refused, the
    // fallback list is walked, and R3G3B2 (27) wins because it comes before 30 there.
    struct Case {
        bool hasTarget;
        Format target;
        Format previous;
        std::set<uint32_t> accepted;
        Format expected;
    };
    const Case cases[] = {
        // 32-bit and 16-bit targets choose A8R8G8B8 and A1R5G5B5 when the device takes them.
        {true, gfx::FmtX8R8G8B8, gfx::FmtUnknown, {21, 22, 25}, gfx::FmtA8R8G8B8},
        {true, gfx::FmtR5G6B5, gfx::FmtUnknown, {21, 22, 25}, gfx::FmtA1R5G5B5},
        // No render target: A8R8G8B8.
        {false, gfx::FmtUnknown, gfx::FmtA1R5G5B5, {21, 25}, gfx::FmtA8R8G8B8},
        // A 24-bit target keeps the previous choice (none yet): the fallback list decides.
        {true, gfx::FmtR8G8B8, gfx::FmtUnknown, {23, 24}, gfx::FmtR5G6B5},
        {true, gfx::FmtR8G8B8, gfx::FmtA4R4G4B4, {21, 26}, gfx::FmtA4R4G4B4},
        // Refused choices walk the fallback list in its order.
        {true, gfx::FmtX8R8G8B8, gfx::FmtUnknown, {22, 25}, gfx::FmtX8R8G8B8},
        {true, gfx::FmtR5G6B5, gfx::FmtUnknown, {30, 27}, gfx::FmtR3G3B2},
        // Nothing taken: G16R16 stays.
        {true, gfx::FmtX8R8G8B8, gfx::FmtUnknown, {}, gfx::FmtG16R16},
    };
    for (const Case& c : cases) {
        FakeFactory f(c.accepted);
        // The fourth argument repeats the target's format when there is a target and is X8R8G8B8
        // when there is none.
        EXPECT_EQ(ChooseDefaultTextureFormat(&f, c.hasTarget, c.target,
                                             c.hasTarget ? c.target : gfx::FmtX8R8G8B8, c.previous),
                  c.expected)
            << c.target << " " << c.previous;
        if (c.hasTarget) {
            // Comparing the whole set fails the case if even one query used another adapter
            // format, and also if the choice was made without asking the factory.
            EXPECT_EQ(f.adapters, std::set<uint32_t>{c.target});
        }
    }
    // The fallback order itself.
    FakeFactory none({});
    // With nothing accepted the walk can't stop early, so asked ends up holding the complete list.
    ChooseDefaultTextureFormat(&none, true, gfx::FmtX8R8G8B8, gfx::FmtX8R8G8B8, gfx::FmtUnknown);
    // The first 21 is the preferred format for a 32-bit target and the second is the fallback
    // list's own first entry, so a refused A8R8G8B8 is asked about twice. The twelve codes after
    // the first 21 are the list in order.
    EXPECT_EQ(none.asked, (std::vector<uint32_t>{21, 21, 22, 25, 31, 26, 29, 20, 23, 24, 27, 30, 34}));
}

TEST_F(ImageTest, StartsWithTheDeviceAndA32BitDefault) {
    EXPECT_EQ(State().device, device);
    EXPECT_EQ(State().defaultTextureFormat, gfx::FmtA8R8G8B8);
    // Opaque black: the top byte is the alpha and the three colour bytes are zero.
    EXPECT_EQ(State().colorKey, 0xFF000000u);
    EXPECT_EQ(State().optionNumber, 9);
}

TEST_F(ImageTest, MakeImageOnAPowerOfTwoDeviceReportsItsRatios) {
    // The override has to be in place before MakeImage, which picks the texture size. 300 by 200
    // then becomes 512 by 256, while the width and height services go on reporting the asked size.
    gfx::SetTextureCapsOverride(gfx::TextureCapsPow2);
    ASSERT_NE(MakeImage(5, 300, 200), nullptr);
    gfx::SurfaceDesc d = LevelDesc(5);
    EXPECT_EQ(d.width, 512u);
    EXPECT_EQ(d.height, 256u);
    EXPECT_EQ(GetImageWidth(5), 300);
    EXPECT_EQ(GetImageHeight(5), 200);
    // The ratio is the part of the texture that the image covers: 300 / 512 is about 0.586 and 200
    // / 256 is 0.78125.
    EXPECT_FLOAT_EQ(GetImageURatio(5), 300.0f / 512.0f);
    EXPECT_FLOAT_EQ(GetImageVRatio(5), 200.0f / 256.0f);
    EXPECT_EQ(GetFormatBitDepth(d.format), 32);

    // Without the power-of-two rule the texture has the asked size and both ratios are 1.
    gfx::SetTextureCapsOverride(0);
    ASSERT_NE(MakeImage(6, 300, 200), nullptr);
    EXPECT_EQ(LevelDesc(6).width, 300u);
    EXPECT_EQ(GetImageURatio(6), 1.0f);
    EXPECT_EQ(GetImageVRatio(6), 1.0f);
}

TEST_F(ImageTest, MakeUnderAUsedNumberReleasesTheOldImage) {
    std::vector<gfx::BaseTexture*> cleared;
    // The hook lambda captures nothing, so it reaches the local vector through this static
    // pointer. The pointer is set by a separate assignment because a static initialiser would run
    // only once and could leave it aimed at a vector from an earlier run.
    static std::vector<gfx::BaseTexture*>* sink;
    sink = &cleared;
    RegisterTextureReferenceHook([](gfx::BaseTexture* t) { sink->push_back(t); });
    PassCoreData(GetCoreData());

    gfx::Texture* first = MakeImage(3, 16, 16);
    ASSERT_NE(first, nullptr);
    first->AddRef();  // keep it alive to see whether the module let go of it
    gfx::Texture* second = MakeRenderTargetImage(3, 32, 8, gfx::FmtX8R8G8B8);
    ASSERT_NE(second, nullptr);
    // The test holds one reference of its own, so a count of 0 proves that the module had already
    // dropped its reference. Had it kept one, this would return 1.
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(State().imageList.GetCount(), 1);
    EXPECT_EQ(GetImageTexture(3), second);
    EXPECT_EQ(GetImageWidth(3), 32);
    // The first texture is gone by now, so its pointer is only compared as an address and must not
    // be dereferenced.
    EXPECT_EQ(cleared, std::vector<gfx::BaseTexture*>{first});

    DeleteImage(3);
    EXPECT_EQ(cleared.size(), 2u);
    // Deleting an image passes its texture to the hook just as replacing one does, which makes
    // this the second entry.
    EXPECT_EQ(cleared.back(), second);
    EXPECT_EQ(ImageExists(3), 0);
}

TEST_F(ImageTest, FailedMakeKeepsTheImageThatWasThere) {
    ASSERT_NE(MakeImage(4, 8, 8), nullptr);
    // A zero width makes the call fail. The width of 8 read back below shows that the old image
    // under number 4 is given up only when its replacement succeeds.
    EXPECT_EQ(MakeImage(4, 0, 8), nullptr);
    // This is an ASSERT because the next line indexes the list, which would be out of bounds if no
    // box had been shown.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Failed to create new image");
    EXPECT_EQ(GetImageWidth(4), 8);
    // A negative size fails the same way: the box is the report, no number is recorded.
    RecordRuntimeError(0);
    EXPECT_EQ(MakeImage(5, -5, 8), nullptr);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, "Failed to create new image");
    EXPECT_EQ(Err(), 0);
    EXPECT_EQ(ImageExists(5), 0);
}

TEST_F(ImageTest, DeleteAndExistsCheckTheirNumbers) {
    DeleteImage(0);
    // 0 and 22000001 lie outside the accepted range and record 501. 77 lies inside it but has no
    // image, which records 502.
    EXPECT_EQ(Err(), 501);
    RecordRuntimeError(0);
    DeleteImage(22000001);
    EXPECT_EQ(Err(), 501);
    RecordRuntimeError(0);
    DeleteImage(77);
    EXPECT_EQ(Err(), 502);
    RecordRuntimeError(0);
    EXPECT_EQ(ImageExists(-1), 0);
    EXPECT_EQ(Err(), 501);

    ASSERT_NE(MakeImage(-4, 4, 4), nullptr);  // make functions take any number
    EXPECT_EQ(ImageExistsAnyNumber(-4), 1);
    RecordRuntimeError(0);
    DeleteImage(-4);
    // The range check comes before the lookup: image -4 exists, yet DeleteImage records 501 and
    // leaves it alone. Only the AnyNumber variant removes it.
    EXPECT_EQ(Err(), 501);
    EXPECT_EQ(ImageExistsAnyNumber(-4), 1);
    DeleteImageAnyNumber(-4);
    EXPECT_EQ(ImageExistsAnyNumber(-4), 0);

    // Missing images read as the services promise.
    EXPECT_EQ(GetImageTexture(9), nullptr);
    // -1 can't be mistaken for a real size, while the ratios fall back to 1, the value of an image
    // that fills its texture.
    EXPECT_EQ(GetImageWidth(9), -1);
    EXPECT_EQ(GetImageHeight(9), -1);
    EXPECT_EQ(GetImageURatio(9), 1.0f);
    EXPECT_EQ(GetImageVRatio(9), 1.0f);
}

TEST_F(ImageTest, DeviceRefreshEmptiesTheListAndKeepsTheColourKey) {
    ASSERT_NE(MakeImage(1, 8, 8), nullptr);
    // An image outside the checked range shows that the refresh empties the whole list, not just
    // the numbers ImageExists accepts.
    ASSERT_NE(MakeImage(-1, 8, 8), nullptr);
    SetImageColorKey(255, 0, 255);
    // Any value other than the starting 9 will do here, so that reading 9 after the refresh proves
    // a reset and not an untouched field.
    SetImageOptionNumber(3);
    int refreshed = 0;
    static int* counter;
    counter = &refreshed;
    RegisterSpriteFunctions(nullptr, [] { ++*counter; });
    // The refresh runs in two steps: the call with 0 already leaves the list empty, and the call
    // with 1 follows it, after which the module has its device again.
    RefreshD3D(0);
    EXPECT_EQ(State().imageList.GetCount(), 0);
    RefreshD3D(1);
    EXPECT_EQ(ImageExists(1), 0);
    EXPECT_EQ(ImageExistsAnyNumber(-1), 0);
    EXPECT_EQ(State().device, device);
    // 255, 0, 255 is packed behind a full alpha byte as FF FF 00 FF. Unlike the option number, the
    // key survives the refresh.
    EXPECT_EQ(State().colorKey, 0xFFFF00FFu);
    EXPECT_EQ(State().optionNumber, 9);
    // The sprite hooks are live again after the refresh.
    ASSERT_NE(MakeImage(2, 8, 8), nullptr);
    // The counter covers both refresh calls and the MakeImage above, so the sprite hook ran
    // exactly once in all of them.
    EXPECT_EQ(refreshed, 1);
}

TEST_F(ImageTest, FillLinksStoresTheEntriesAndTheRefreshSlot) {
    ModuleLinkTable table;
    FillLinks(table);
    // Comparing addresses catches an entry stored in the wrong slot, which the compiler would
    // accept if both functions had the same signature.
    EXPECT_EQ(table.images.Constructor, &Constructor);
    EXPECT_EQ(table.images.LinkSpriteFunctions, &LinkSpriteFunctions);
    EXPECT_EQ(table.images.SetImageColorKey, &SetImageColorKey);
    EXPECT_EQ(table.images.PassCoreData, &PassCoreData);
    // The refresh entry belongs to the display table's array, at the index for images, and not to
    // the images table.
    EXPECT_EQ(table.display.RefreshD3D[DisplayLinks::RefreshImages], &RefreshD3D);
}

}  // namespace
}  // namespace korvo::image::test
