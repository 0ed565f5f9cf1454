// The factory (adapter, modes, format checks, caps), reference counts, state read-back and
// state blocks.
#include <algorithm>
#include <cstring>

#include "gfx_fixture.h"

namespace korvo::gfx::test {
namespace {

// Checks the factory's answers, reference counts, state storage, state blocks, Reset and refused
// creations on the device that GfxTest makes for each test. Counts are observed through the values
// that AddRef and Release return. State is set, read back through the getters and in places drawn,
// with Pixel confirming the result. The fixture's teardown expects the device and factory counts
// to reach zero, so a test must give back the references it takes on them.
class ObjectsTest : public GfxTest {};

TEST_F(ObjectsTest, AdapterAndDisplayModes) {
    EXPECT_EQ(factory->GetAdapterCount(), 1u);
    AdapterIdentifier id{};
    ASSERT_EQ(factory->GetAdapterIdentifier(0, 0, &id), Ok);
    // An empty description would also pass the comparison below, so the length is checked first.
    EXPECT_GT(std::strlen(id.description), 6u);
    EXPECT_NE(std::strncmp(id.description, "NVIDIA", 6), 0);
    DisplayMode desktop{};
    ASSERT_EQ(factory->GetAdapterDisplayMode(0, &desktop), Ok);
    EXPECT_EQ(desktop.format, FmtX8R8G8B8);
    EXPECT_GT(desktop.width, 0u);
    // The three formats must report the same number of modes, which lets this count bound the loop
    // below although that loop enumerates another format.
    uint32_t n = factory->GetAdapterModeCount(0, FmtX8R8G8B8);
    EXPECT_EQ(factory->GetAdapterModeCount(0, FmtA8R8G8B8), n);
    EXPECT_EQ(factory->GetAdapterModeCount(0, FmtR5G6B5), n);
    EXPECT_EQ(factory->GetAdapterModeCount(0, FmtA2R10G10B10), 0u);
    EXPECT_EQ(factory->GetAdapterModeCount(0, FmtX1R5G5B5), 0u);
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (uint32_t i = 0; i < n; ++i) {
        DisplayMode m{};
        ASSERT_EQ(factory->EnumAdapterModes(0, FmtR5G6B5, i, &m), Ok);
        EXPECT_EQ(m.format, FmtR5G6B5);
        EXPECT_GT(m.refreshRate, 0u);
        sizes.emplace_back(m.width, m.height);
    }
    // Pairs order by width and then by height. Equal neighbours are allowed, so one size may
    // appear at several refresh rates.
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
    // The desktop's own size must be listed too, whether or not it is one of the common sizes.
    for (auto want : {std::pair<uint32_t, uint32_t>{640, 480},
                      {800, 600},
                      {1024, 768},
                      {1280, 1024},
                      {desktop.width, desktop.height}})
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), want), sizes.end())
            << want.first << "x" << want.second;
    DisplayMode m{};
    // Indices run from 0 to n - 1, so n is the first one refused.
    EXPECT_EQ(factory->EnumAdapterModes(0, FmtX8R8G8B8, n, &m), ErrInvalidCall);
    // There is one adapter, so number 1 does not exist. The count has no error code to return and
    // gives zero.
    EXPECT_EQ(factory->GetAdapterModeCount(1, FmtX8R8G8B8), 0u);
}

TEST_F(ObjectsTest, FormatChecks) {
    const Format adapter = FmtX8R8G8B8;
    // Holds the adapter, device type and display format fixed, so the checks below vary only the
    // usage, the resource type and the format.
    auto check = [&](uint32_t usage, ResourceType rt, Format f) {
        return factory->CheckDeviceFormat(0, DevTypeHal, adapter, usage, rt, f);
    };
    for (Format f :
         {FmtA8R8G8B8, FmtX8R8G8B8, FmtR8G8B8, FmtR5G6B5, FmtX1R5G5B5, FmtA1R5G5B5, FmtA4R4G4B4, FmtA8, FmtL8,
          FmtA8L8, FmtDXT1, FmtDXT2, FmtDXT3, FmtDXT4, FmtDXT5, FmtV8U8, FmtQ8W8V8U8, FmtV16U16}) {
        EXPECT_EQ(check(0, RtypeTexture, f), Ok) << f;
        EXPECT_EQ(check(0, RtypeCubeTexture, f), Ok) << f;
    }
    for (Format f : {FmtA8P8, FmtP8, FmtL6V5U5, FmtX8L8V8U8, FmtA2R10G10B10, FmtA16B16G16R16, FmtR32F,
                     FmtUnknown, FmtA4L4})
        EXPECT_EQ(check(0, RtypeTexture, f), ErrNotAvailable) << f;
    for (Format f : {FmtA8R8G8B8, FmtX8R8G8B8, FmtR5G6B5})
        EXPECT_EQ(check(UsageRenderTarget, RtypeSurface, f), Ok);
    // A format that can be sampled is not thereby a render target: DXT1 and L8 pass the plain
    // texture check above and fail here.
    EXPECT_EQ(check(UsageRenderTarget, RtypeTexture, FmtDXT1), ErrNotAvailable);
    EXPECT_EQ(check(UsageRenderTarget, RtypeSurface, FmtL8), ErrNotAvailable);
    for (Format f : {FmtD24S8, FmtD24X8, FmtD16, FmtD32, FmtD15S1, FmtD24X4S4, FmtD16Lockable}) {
        EXPECT_EQ(check(UsageDepthStencil, RtypeSurface, f), Ok) << f;
        EXPECT_EQ(factory->CheckDepthStencilMatch(0, DevTypeHal, adapter, adapter, f), Ok) << f;
    }
    EXPECT_EQ(check(UsageDepthStencil, RtypeSurface, FmtA8R8G8B8), ErrNotAvailable);
    EXPECT_EQ(check(UsageDepthStencil, RtypeTexture, FmtD24S8), ErrNotAvailable);
    // This is a success code of its own: the format can be used, but its mip levels are not
    // generated automatically. A caller testing for equality with Ok would take it for a failure.
    EXPECT_EQ(check(UsageAutoGenMipMap, RtypeTexture, FmtDXT5), OkNoAutoGen);
    EXPECT_EQ(check(0, RtypeVertexBuffer, FmtVertexData), Ok);
    EXPECT_EQ(check(0, RtypeIndexBuffer, FmtIndex32), Ok);
    // An unsuitable display format makes the call itself invalid, while an unsupported device type
    // below is only reported as not available.
    EXPECT_EQ(factory->CheckDeviceFormat(0, DevTypeHal, FmtR8G8B8, 0, RtypeTexture, FmtA8R8G8B8),
              ErrInvalidCall);
    EXPECT_EQ(factory->CheckDeviceFormat(0, DevTypeRef, adapter, 0, RtypeTexture, FmtA8R8G8B8),
              ErrNotAvailable);
    EXPECT_EQ(factory->CheckDepthStencilMatch(0, DevTypeHal, adapter, adapter, FmtA8R8G8B8), ErrNotAvailable);
    EXPECT_EQ(factory->CheckDeviceType(0, DevTypeHal, FmtX8R8G8B8, FmtX8R8G8B8, 1), Ok);
    EXPECT_EQ(factory->CheckDeviceMultiSampleType(0, DevTypeHal, FmtX8R8G8B8, 1, MultiSample2, nullptr),
              ErrNotAvailable);
    // Device creation refuses what the checks refuse.
    Texture* t = nullptr;
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, FmtL6V5U5, PoolManaged, &t, nullptr), ErrInvalidCall);
    // The format is a valid render target, but a render target cannot live in the managed pool, so
    // the combination is refused.
    EXPECT_EQ(device->CreateTexture(4, 4, 1, UsageRenderTarget, FmtA8R8G8B8, PoolManaged, &t, nullptr),
              ErrInvalidCall);
    EXPECT_EQ(t, nullptr);
}

TEST_F(ObjectsTest, CapsComeFromTheGl) {
    Caps caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), Ok);
    Caps fromFactory{};
    ASSERT_EQ(factory->GetDeviceCaps(0, DevTypeHal, &fromFactory), Ok);
    // Both structures start zeroed and are compared byte by byte, so a field filled by only one of
    // the two paths shows up.
    EXPECT_EQ(std::memcmp(&caps, &fromFactory, sizeof(Caps)), 0);
    EXPECT_EQ(caps.deviceType, DevTypeHal);
    EXPECT_GE(caps.maxTextureWidth, 2048u);
    EXPECT_EQ(caps.maxSimultaneousTextures, 8u);
    EXPECT_EQ(caps.maxTextureBlendStages, 8u);
    EXPECT_EQ(caps.textureCaps & TextureCapsPow2, 0u);
    EXPECT_NE(caps.devCaps & DevCapsHwTransformAndLight, 0u);
    EXPECT_NE(caps.primitiveMiscCaps & PmiscCapsSeparateAlphaBlend, 0u);
    // The mask clears bits 16, 21 and 22 of the low 26, which leaves 0x039EFFFF. The comparison is
    // exact, so an operation added to or dropped from the caps must be changed here too.
    EXPECT_EQ(caps.textureOpCaps, 0x03FFFFFFu & ~0x610000u);  // no premodulate, no bump maps
    EXPECT_EQ(caps.presentationIntervals, PresentIntervalOne | PresentIntervalImmediate);
    EXPECT_EQ(caps.maxActiveLights, 8u);
    EXPECT_EQ(caps.maxUserClipPlanes, 6u);
    EXPECT_NE(caps.stencilCaps & StencilCapsTwoSided, 0u);
    // The caps override adds texture caps to what the device and the factory report.
    SetTextureCapsOverride(TextureCapsPow2);
    ASSERT_EQ(device->GetDeviceCaps(&caps), Ok);
    ASSERT_EQ(factory->GetDeviceCaps(0, DevTypeHal, &fromFactory), Ok);
    // The override is not tied to one device, so it is cleared before the results are judged. The
    // last query then shows that the caps follow the override at the time of the call and are not
    // fixed when the device is made.
    SetTextureCapsOverride(0);
    EXPECT_NE(caps.textureCaps & TextureCapsPow2, 0u);
    EXPECT_NE(fromFactory.textureCaps & TextureCapsPow2, 0u);
    ASSERT_EQ(device->GetDeviceCaps(&caps), Ok);
    EXPECT_EQ(caps.textureCaps & TextureCapsPow2, 0u);
}

TEST_F(ObjectsTest, ReferenceCounts) {
    Texture* t = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 2, 0, FmtA8R8G8B8, PoolManaged, &t, nullptr), Ok);
    // AddRef and Release both return the new count, so a matched pair reads the count without
    // changing it.
    EXPECT_EQ(t->AddRef(), 2u);
    EXPECT_EQ(t->Release(), 1u);
    // A level counts as a reference to its texture.
    Surface* level = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(1, &level), Ok);
    // The creator holds one reference and the level one, so AddRef gives 3 and Release 2.
    // Releasing the level then returns 1, which is the count of the texture and not one of the
    // surface alone.
    EXPECT_EQ(t->AddRef(), 3u);
    EXPECT_EQ(t->Release(), 2u);
    EXPECT_EQ(level->Release(), 1u);
    // GetDevice and GetDirect3D add references.
    Device* d = nullptr;
    ASSERT_EQ(t->GetDevice(&d), Ok);
    EXPECT_EQ(d, device);
    // The fixture and d hold one each, so the count goes to 3 and back to 2. The live texture t
    // adds nothing to it, otherwise these numbers would be higher.
    EXPECT_EQ(device->AddRef(), 3u);
    EXPECT_EQ(device->Release(), 2u);
    EXPECT_EQ(d->Release(), 1u);
    Factory* f = nullptr;
    ASSERT_EQ(device->GetDirect3D(&f), Ok);
    EXPECT_EQ(f, factory);
    EXPECT_EQ(f->Release(), 2u);  // the device holds one
    // A texture released while set stays usable until it is replaced.
    std::vector<uint32_t> red(16, 0xFFFF0000);
    Texture* tex = MakeTexture(4, 4, red);
    device->SetTexture(0, tex);
    // The public count falls to zero while the binding still holds the texture. The quad drawn
    // next would not come out red if the texture had been freed here.
    EXPECT_EQ(tex->Release(), 0u);
    // With the depth test off, the depth buffer's contents cannot reject the quad.
    device->SetRenderState(RsZEnable, ZbFalse);
    DrawQuad(0, 0, 4, 4, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(1, 1), 0xFFFF0000u);
    BaseTexture* got = nullptr;
    // The getter takes the public count from zero back to one, so the release below returns zero
    // again. The binding keeps the object until stage 0 is set to null.
    device->GetTexture(0, &got);
    EXPECT_EQ(got, static_cast<BaseTexture*>(tex));
    EXPECT_EQ(got->Release(), 0u);
    device->SetTexture(0, nullptr);
    // Surfaces the device hands out.
    Surface* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, BackBufferMono, &back), Ok);
    Surface* rt = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &rt), Ok);
    EXPECT_EQ(rt, back);
    EXPECT_EQ(back->Release(), 2u);  // the device's own reference and rt
    EXPECT_EQ(rt->Release(), 1u);
    Surface* ds = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&ds), Ok);
    ds->Release();
    // The texture was kept through the whole test, and zero here shows that both the level and the
    // calls in between gave their references back.
    EXPECT_EQ(t->Release(), 0u);
}

TEST_F(ObjectsTest, ResourcesOutliveTheirDevice) {
    Texture* t = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, FmtA8R8G8B8, PoolManaged, &t, nullptr), Ok);
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, PoolManaged, &vb, nullptr), Ok);
    // The texture is still bound when the device goes, so the device has to drop its binding
    // without freeing an object the caller still owns.
    device->SetTexture(0, t);
    // Zero is expected although two resources are alive, because they do not count as public
    // references to the device.
    EXPECT_EQ(device->Release(), 0u);
    // The pointer is cleared so that ReleaseDevice skips the device in teardown and releases only
    // the factory and the window.
    device = nullptr;
    LockedRect l{};
    EXPECT_EQ(t->LockRect(0, &l, nullptr, 0), Ok);
    EXPECT_EQ(t->UnlockRect(0), Ok);
    EXPECT_EQ(t->Release(), 0u);
    EXPECT_EQ(vb->Release(), 0u);
}

TEST_F(ObjectsTest, EveryStateReadsBackWithItsDefault) {
    uint32_t v = 0;
    struct Default {
        RenderState s;
        uint32_t value;
    };
    // These are the values of a new device. Depth testing is on because the fixture asks for an
    // automatic depth buffer. The float states hold bit patterns, so 0x3F800000 reads as 1.0.
    const Default defaults[] = {{RsZEnable, ZbTrue},
                                {RsFillMode, FillSolid},
                                {RsShadeMode, ShadeGouraud},
                                {RsZWriteEnable, 1},
                                {RsSrcBlend, BlendOne},
                                {RsDestBlend, BlendZero},
                                {RsCullMode, CullCCW},
                                {RsZFunc, CmpLessEqual},
                                {RsAlphaFunc, CmpAlways},
                                {RsLighting, 1},
                                {RsTextureFactor, 0xFFFFFFFF},
                                {RsColorWriteEnable, 0xF},
                                {RsStencilMask, 0xFFFFFFFF},
                                {RsBlendOp, BlendOpAdd},
                                {RsFogEnd, 0x3F800000},
                                {RsDitherEnable, 0},
                                {RsClipping, 1},
                                {RsPointSize, 0x3F800000}};
    for (const Default& d : defaults) {
        ASSERT_EQ(device->GetRenderState(d.s, &v), Ok);
        EXPECT_EQ(v, d.value) << d.s;
    }
    // Every state number takes any value and gives it back, acted on or not.
    for (uint32_t s = 0; s < RenderStateCount; ++s) {
        // The value differs for each state. A getter that failed to write would leave the previous
        // state's number in v and miss the comparison.
        ASSERT_EQ(device->SetRenderState(RenderState(s), 0x1000 + s), Ok);
        device->GetRenderState(RenderState(s), &v);
        EXPECT_EQ(v, 0x1000 + s);
    }
    device->GetTextureStageState(0, TssColorOp, &v);
    EXPECT_EQ(v, uint32_t(TopModulate));
    device->GetTextureStageState(1, TssColorOp, &v);
    EXPECT_EQ(v, uint32_t(TopDisable));
    // By default a stage uses the coordinate set of its own number, so stage 3 gives 3.
    device->GetTextureStageState(3, TssTexCoordIndex, &v);
    EXPECT_EQ(v, 3u);
    for (uint32_t stage = 0; stage < 8; ++stage)
        for (uint32_t t = 1; t < TextureStageStateCount; ++t) {
            // Stage and type together form the value: stage 2 with type 5 stores 205, so two
            // stages sharing storage cannot hide behind equal numbers.
            ASSERT_EQ(device->SetTextureStageState(stage, TextureStageState(t), stage * 100 + t), Ok);
            device->GetTextureStageState(stage, TextureStageState(t), &v);
            EXPECT_EQ(v, stage * 100 + t);
        }
    EXPECT_EQ(device->SetTextureStageState(8, TssColorOp, 1), ErrInvalidCall);
    device->GetSamplerState(0, SampAddressU, &v);
    EXPECT_EQ(v, uint32_t(AddrWrap));
    device->GetSamplerState(VertexTextureSampler0 + 3, SampMagFilter, &v);
    EXPECT_EQ(v, uint32_t(TexfPoint));
    // The valid samplers are not one unbroken range. The list takes both ends and a middle one of
    // the range 0 to 15, then the two groups that have numbers of their own; 16 falls outside and
    // is refused below.
    for (uint32_t sampler : {0u, 7u, 15u, DmapSampler, VertexTextureSampler0 + 2})
        for (uint32_t t = 1; t < SamplerStateCount; ++t) {
            ASSERT_EQ(device->SetSamplerState(sampler, SamplerState(t), t + 7), Ok);
            device->GetSamplerState(sampler, SamplerState(t), &v);
            EXPECT_EQ(v, t + 7);
        }
    EXPECT_EQ(device->SetSamplerState(16, SampMagFilter, 1), ErrInvalidCall);
    Matrix m{}, back{};
    // Each element gets its own value, so a transposed copy is noticed: i = 6 goes to row 1,
    // column 2.
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = float(i);
    ASSERT_EQ(device->SetTransform(TsWorldMatrix(5), &m), Ok);
    device->GetTransform(TsWorldMatrix(5), &back);
    EXPECT_EQ(std::memcmp(&m, &back, sizeof(m)), 0);
    device->GetTransform(TsView, &back);
    EXPECT_EQ(back.m[0][0], 1.0f);
    EXPECT_EQ(device->SetTransform(1, &m), ErrInvalidCall);
    Light light{};
    // A light that was never set does not exist and cannot be read. Enabling it creates it with
    // default values, a directional light pointing along +z, which the calls below read.
    EXPECT_EQ(device->GetLight(3, &light), ErrInvalidCall);
    ASSERT_EQ(device->LightEnable(3, 1), Ok);
    ASSERT_EQ(device->GetLight(3, &light), Ok);
    EXPECT_EQ(light.type, LightDirectional);
    EXPECT_FLOAT_EQ(light.direction.z, 1.0f);
    int32_t on = 0;
    device->GetLightEnable(3, &on);
    EXPECT_EQ(on, 1);
}

TEST_F(ObjectsTest, StateBlocksCaptureAndApply) {
    Texture* t = MakeTexture(1, 1, {0xFF00FF00});
    device->SetRenderState(RsAlphaBlendEnable, 1);
    device->SetRenderState(RsCullMode, CullNone);
    device->SetTextureStageState(0, TssColorOp, TopSelectArg1);
    device->SetSamplerState(0, SampMagFilter, TexfLinear);
    device->SetTexture(0, t);
    device->SetFVF(TlFvf);
    StateBlock* all = nullptr;
    StateBlock* pixel = nullptr;
    StateBlock* vertex = nullptr;
    // The three blocks are taken from the same device state, so any difference after Apply comes
    // from the kind of block.
    ASSERT_EQ(device->CreateStateBlock(SbtAll, &all), Ok);
    ASSERT_EQ(device->CreateStateBlock(SbtPixelState, &pixel), Ok);
    ASSERT_EQ(device->CreateStateBlock(SbtVertexState, &vertex), Ok);
    EXPECT_EQ(t->Release(), 0u);  // the device and the blocks keep it alive without public references
    // The captured states are all moved to other values, otherwise a block that restored nothing
    // would still pass.
    device->SetRenderState(RsAlphaBlendEnable, 0);
    device->SetRenderState(RsCullMode, CullCW);
    device->SetTextureStageState(0, TssColorOp, TopModulate);
    device->SetSamplerState(0, SampMagFilter, TexfPoint);
    device->SetTexture(0, nullptr);
    device->SetFVF(FvfXyz);
    uint32_t v = 0;
    ASSERT_EQ(pixel->Apply(), Ok);
    device->GetRenderState(RsAlphaBlendEnable, &v);
    EXPECT_EQ(v, 1u);
    device->GetRenderState(RsCullMode, &v);
    EXPECT_EQ(v, uint32_t(CullCW));  // not a pixel state
    device->GetTextureStageState(0, TssColorOp, &v);
    EXPECT_EQ(v, uint32_t(TopSelectArg1));
    ASSERT_EQ(vertex->Apply(), Ok);
    device->GetRenderState(RsCullMode, &v);
    EXPECT_EQ(v, uint32_t(CullNone));
    device->GetFVF(&v);
    EXPECT_EQ(v, TlFvf);
    // The vertex block has just restored the vertex format, so it is changed once more to show
    // that the full block restores it as well.
    device->SetFVF(FvfXyz);
    ASSERT_EQ(all->Apply(), Ok);
    device->GetSamplerState(0, SampMagFilter, &v);
    EXPECT_EQ(v, uint32_t(TexfLinear));
    device->GetFVF(&v);
    EXPECT_EQ(v, TlFvf);
    BaseTexture* bound = nullptr;
    device->GetTexture(0, &bound);
    // The test gave up its reference long ago and t serves only as an address to compare. The
    // getter returns a counted pointer, which is released right after.
    EXPECT_EQ(bound, static_cast<BaseTexture*>(t));
    bound->Release();
    // The restored state draws: the texture's green through SELECTARG1.
    device->SetRenderState(RsZEnable, ZbFalse);
    // Applying the full block switched blending on again. With it off, the texture's green reaches
    // the target unmixed, and the quad's red shows only if the stage does not select the texture.
    device->SetRenderState(RsAlphaBlendEnable, 0);
    DrawQuad(0, 0, 2, 2, 0xFFFF0000);
    EXPECT_EQ(Pixel(0, 0), 0xFF00FF00u);
    // Capture takes the current values into the block.
    device->SetRenderState(RsCullMode, CullCCW);
    // Cull mode is CCW at this moment and replaces the CullNone stored at creation, so the Apply
    // below brings back CCW.
    ASSERT_EQ(vertex->Capture(), Ok);
    device->SetRenderState(RsCullMode, CullNone);
    vertex->Apply();
    device->GetRenderState(RsCullMode, &v);
    EXPECT_EQ(v, uint32_t(CullCCW));
    // Unbinding first leaves the blocks as the texture's holders, so releasing them can let it go.
    device->SetTexture(0, nullptr);
    EXPECT_EQ(all->Release(), 0u);
    EXPECT_EQ(pixel->Release(), 0u);
    EXPECT_EQ(vertex->Release(), 0u);
}

TEST_F(ObjectsTest, RecordedStateBlocksHoldOnlyWhatWasSet) {
    // This is set before recording starts and so must stay out of the block, as the check after
    // Apply shows.
    device->SetRenderState(RsSrcBlend, BlendOne);
    ASSERT_EQ(device->BeginStateBlock(), Ok);
    // Recordings do not nest. The refused call leaves the first one running, since the states set
    // next still end up in the block.
    EXPECT_EQ(device->BeginStateBlock(), ErrInvalidCall);
    device->SetRenderState(RsAlphaBlendEnable, 1);
    device->SetTextureStageState(1, TssColorOp, TopAdd);
    StateBlock* block = nullptr;
    uint32_t v = 0;
    device->GetRenderState(RsAlphaBlendEnable, &v);
    EXPECT_EQ(v, 0u);  // recording does not change the device
    ASSERT_EQ(device->EndStateBlock(&block), Ok);
    // The refused call gets the same pointer and must leave it alone, because the block is applied
    // two lines further on.
    EXPECT_EQ(device->EndStateBlock(&block), ErrInvalidCall);
    device->SetRenderState(RsSrcBlend, BlendZero);
    ASSERT_EQ(block->Apply(), Ok);
    device->GetRenderState(RsAlphaBlendEnable, &v);
    EXPECT_EQ(v, 1u);
    device->GetTextureStageState(1, TssColorOp, &v);
    EXPECT_EQ(v, uint32_t(TopAdd));
    device->GetRenderState(RsSrcBlend, &v);
    EXPECT_EQ(v, uint32_t(BlendZero));  // not recorded, not touched
    // Save and restore around a change, as the text drawing does.
    device->SetRenderState(RsAlphaBlendEnable, 0);
    // Capture refreshes the states the block recorded: the stored blend flag goes from 1 to 0, and
    // Apply later undoes the change to 1.
    ASSERT_EQ(block->Capture(), Ok);
    device->SetRenderState(RsAlphaBlendEnable, 1);
    block->Apply();
    device->GetRenderState(RsAlphaBlendEnable, &v);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(block->Release(), 0u);
}

TEST_F(ObjectsTest, ResetKeepsResourcesAndRestoresDefaults) {
    Texture* t = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, FmtA8R8G8B8, PoolManaged, &t, nullptr), Ok);
    device->SetRenderState(RsCullMode, CullNone);
    // Zeroed parameters ask for no automatic depth buffer, which is why depth testing defaults to
    // off after the Reset and the depth surface is not found.
    PresentParameters pp{};
    pp.backBufferWidth = 32;
    pp.backBufferHeight = 16;
    // An unknown format lets the device choose. Reset writes its choice back into the structure,
    // so pp is both input and output.
    pp.backBufferFormat = FmtUnknown;
    pp.windowed = 1;
    pp.swapEffect = SwapCopy;
    pp.deviceWindow = window->get();
    ASSERT_EQ(device->Reset(&pp), Ok);
    EXPECT_EQ(pp.backBufferFormat, FmtX8R8G8B8);
    uint32_t v = 0;
    device->GetRenderState(RsCullMode, &v);
    EXPECT_EQ(v, uint32_t(CullCCW));
    device->GetRenderState(RsZEnable, &v);
    EXPECT_EQ(v, uint32_t(ZbFalse));  // no automatic depth buffer now
    Surface* back = nullptr;
    device->GetBackBuffer(0, 0, BackBufferMono, &back);
    SurfaceDesc d{};
    back->GetDesc(&d);
    EXPECT_EQ(d.width, 32u);
    back->Release();
    Surface* ds = nullptr;
    EXPECT_EQ(device->GetDepthStencilSurface(&ds), ErrNotFound);
    EXPECT_EQ(device->TestCooperativeLevel(), Ok);
    // Only the colour target is cleared, as there is no depth or stencil buffer to name in the
    // flags.
    EXPECT_EQ(device->Clear(0, nullptr, ClearTarget, 0xFF112233, 1.0f, 0), Ok);
    // This is the last pixel of the 32 x 16 target, at index 15 * 32 + 31 = 511, so the whole
    // read-back has to follow the new size.
    EXPECT_EQ(Pixel(31, 15), 0xFF112233u);
    EXPECT_EQ(t->Release(), 0u);
}

// A creation the device refuses hands back null, whatever the pointer held before: a program that
// releases what it made, testing for null, releases nothing of it, and the device goes on making
// and releasing what it takes.
TEST_F(ObjectsTest, ARefusedCreationHandsBackNull) {
    // ps_3_0 with dcl_texcoord0_sat v0 (a saturate on a declaration), and a pixel stream given
    // as a vertex shader.
    const uint32_t saturated[] = {0xFFFF0300, 0x0200001F, 0x80000005, 0x901F0000,
                                  0x02000001, 0x800F0800, 0x90E40000, 0x0000FFFF};
    const uint32_t pixel[] = {0xFFFF0200, 0x0000FFFF};
    // The address is not null and is never followed. It stands in the output pointer so that a
    // null afterwards must have been written by the call. It is put back before each attempt that
    // reuses a pointer, since the previous one cleared it.
    auto* stale = reinterpret_cast<Unknown*>(uintptr_t(0x10));
    PixelShader* ps = reinterpret_cast<PixelShader*>(stale);
    EXPECT_EQ(device->CreatePixelShader(saturated, &ps), ErrInvalidCall);
    EXPECT_EQ(ps, nullptr);
    ps = reinterpret_cast<PixelShader*>(stale);
    EXPECT_EQ(device->CreatePixelShader(nullptr, &ps), ErrInvalidCall);
    EXPECT_EQ(ps, nullptr);
    VertexShader* vs = reinterpret_cast<VertexShader*>(stale);
    EXPECT_EQ(device->CreateVertexShader(pixel, &vs), ErrInvalidCall);
    EXPECT_EQ(vs, nullptr);
    // GLSL that does not compile, for either half.
    GlslShaderDesc glsl = PositionGlsl("void main() { kvPosition = undefinedThing; }\n");
    vs = reinterpret_cast<VertexShader*>(stale);
    EXPECT_EQ(device->CreateVertexShaderGlsl(&glsl, &vs), ErrInvalidCall);
    EXPECT_EQ(vs, nullptr);
    // The same broken source goes to the pixel half, where the vertex attribute has no place.
    glsl.attributeCount = 0;
    ps = reinterpret_cast<PixelShader*>(stale);
    EXPECT_EQ(device->CreatePixelShaderGlsl(&glsl, &ps), ErrInvalidCall);
    EXPECT_EQ(ps, nullptr);
    // A declaration of an unknown type, and one that names a usage twice.
    const VertexElement unknown[] = {{0, 0, 99, 0, DeclUsagePosition, 0}, DeclEnd};
    // The offsets 0 and 12 do not overlap and the types are valid, so the repeated usage and index
    // are the only ground for refusal.
    const VertexElement twice[] = {
        {0, 0, DeclFloat3, 0, DeclUsagePosition, 0}, {0, 12, DeclFloat3, 0, DeclUsagePosition, 0}, DeclEnd};
    for (const VertexElement* elements : {unknown, twice}) {
        VertexDeclaration* decl = reinterpret_cast<VertexDeclaration*>(stale);
        EXPECT_EQ(device->CreateVertexDeclaration(elements, &decl), ErrInvalidCall);
        EXPECT_EQ(decl, nullptr);
    }
    // ps_3_0 reading dcl_position1 v0 (an input, not the pixel's position) is made and released.
    const uint32_t valid[] = {0xFFFF0300, 0x0200001F, 0x80010000, 0x900F0000,
                              0x02000001, 0x800F0800, 0x90E40000, 0x0000FFFF};
    // Success after this run of refusals shows that they left the device able to create shaders.
    ASSERT_EQ(device->CreatePixelShader(valid, &ps), Ok);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->Release(), 0u);
}

TEST_F(ObjectsTest, ShaderObjectsKeepTheirTokensAndConstantsAreKept) {
    // Version, a comment holding the end token's value, dcl_position v0, mov oPos, v0, end.
    const uint32_t code[11] = {0xFFFE0101, 0x0001FFFE, 0x0000FFFF, 0x0000001F, 0x80000000, 0x900F0000,
                               0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF, 0xDEADBEEF};
    VertexShader* vs = nullptr;
    ASSERT_EQ(device->CreateVertexShader(code, &vs), Ok);
    uint32_t size = 0;
    ASSERT_EQ(vs->GetFunction(nullptr, &size), Ok);
    // Ten tokens of four bytes, the end token included. Stopping at the value inside the comment
    // would give 12 bytes, and running on to the word behind the end token would give 44.
    EXPECT_EQ(size, 40u);  // the comment is skipped, the stream ends at the real end token
    uint32_t tokens[10] = {};
    // The size is in bytes, so 8 is too small for the 40 needed and the call fails instead of
    // copying a part.
    uint32_t room = 8;
    EXPECT_EQ(vs->GetFunction(tokens, &room), ErrInvalidCall);
    room = sizeof(tokens);
    ASSERT_EQ(vs->GetFunction(tokens, &room), Ok);
    // Index 6 follows the version, two comment tokens and three declaration tokens, so the comment
    // is still present in the returned stream.
    EXPECT_EQ(tokens[6], 1u);
    // A pixel stream is not a vertex shader and the other way round; null is refused.
    const uint32_t pixel[2] = {0xFFFF0200, 0x0000FFFF};
    VertexShader* bad = nullptr;
    EXPECT_EQ(device->CreateVertexShader(pixel, &bad), ErrInvalidCall);
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(device->CreateVertexShader(nullptr, &bad), ErrInvalidCall);
    PixelShader* ps = nullptr;
    EXPECT_EQ(device->CreatePixelShader(code, &ps), ErrInvalidCall);
    ASSERT_EQ(device->CreatePixelShader(pixel, &ps), Ok);

    // Set, read back, held by the device after the caller's release, kept by state blocks.
    ASSERT_EQ(device->SetVertexShader(vs), Ok);
    ASSERT_EQ(device->SetPixelShader(ps), Ok);
    StateBlock* all = nullptr;
    ASSERT_EQ(device->CreateStateBlock(SbtAll, &all), Ok);
    // Both public counts reach zero while the device and the block hold on to the shaders. The
    // getter below has to return a live object with its code intact.
    EXPECT_EQ(vs->Release(), 0u);
    EXPECT_EQ(ps->Release(), 0u);
    VertexShader* got = nullptr;
    ASSERT_EQ(device->GetVertexShader(&got), Ok);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->GetFunction(nullptr, &size), Ok);
    EXPECT_EQ(size, 40u);
    got->Release();
    // With both slots empty the block is the only holder left, so Apply must be able to bind the
    // shaders from its own references.
    ASSERT_EQ(device->SetVertexShader(nullptr), Ok);
    ASSERT_EQ(device->SetPixelShader(nullptr), Ok);
    ASSERT_EQ(all->Apply(), Ok);
    ASSERT_EQ(device->GetVertexShader(&got), Ok);
    EXPECT_NE(got, nullptr);
    if (got) got->Release();
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    EXPECT_EQ(all->Release(), 0u);  // the last holder frees the shaders

    const float f[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    float back[8] = {};
    // A register holds four floats, so two registers from 254 fill 254 and 255, and back[7] is the
    // last float of 255. Starting at 255 would need register 256, which is out of range.
    ASSERT_EQ(device->SetVertexShaderConstantF(254, f, 2), Ok);
    ASSERT_EQ(device->GetVertexShaderConstantF(254, back, 2), Ok);
    EXPECT_EQ(back[7], 8.0f);
    EXPECT_EQ(device->SetVertexShaderConstantF(255, f, 2), ErrInvalidCall);
    // Pixel shaders have fewer float registers: 223 is the last, so even a single one at 224 is
    // refused.
    EXPECT_EQ(device->SetPixelShaderConstantF(224, f, 1), ErrInvalidCall);
    const int32_t b[2] = {1, 0};
    int32_t bb[2] = {};
    ASSERT_EQ(device->SetPixelShaderConstantB(14, b, 2), Ok);
    ASSERT_EQ(device->GetPixelShaderConstantB(14, bb, 2), Ok);
    EXPECT_EQ(bb[0], 1);
}

}  // namespace
}  // namespace korvo::gfx::test
