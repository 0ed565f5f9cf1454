// The image module's records and life cycle: the keyed list of images, the entry points, the
// choice of the default texture format, and the commands that make, delete and test images.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "image/image.h"
#include "image/image_internal.h"

namespace korvo::image {

// Holds one process-wide state object, built on first use, which the functions here share for the
// image list, device, hooks and default format. A make command creates the texture first, wraps it
// in a record and publishes it under its number, replacing what was there. Deleting by number runs
// the hooks while the record still exists, then unlinks and frees it. On start-up the constructor
// takes the device and clears hooks, then the core data and sprite links must follow, because they
// put the registered hooks back and choose the default format.
ImageModuleState& State() {
    static ImageModuleState state;
    return state;
}

// The record owns one reference to its texture and a buffer that must come from malloc, since it
// is freed with std::free; a null buffer is harmless.
ImageRecord::~ImageRecord() {
    if (texture) {
        // A level still locked by the program is unlocked before the release. Cube textures skip
        // this, because the cast to a plain texture would be wrong for them.
        if (locked && !cube) static_cast<gfx::Texture*>(texture)->UnlockRect(0);
        texture->Release();
    }
    std::free(ownedBuffer);
}

// ---- Lookups and helpers -------------------------------------------------------------------

ImageRecord* FindImageRecord(int image) { return static_cast<ImageRecord*>(State().imageList.Find(image)); }

// The pointer is cached after the first success. The module's destructor clears the cache but
// keeps the getter, so a later call fetches the device again. The result can be null.
gfx::Device* CurrentDevice() {
    ImageModuleState& m = State();
    // Before the first display mode there is no device; take it when it has come.
    if (!m.device && m.deviceGetter) m.device = m.deviceGetter();
    return m.device;
}

// Unlisted formats give 0, which callers take as "depth unknown"; the default format choice then
// keeps the previous format.
int GetFormatBitDepth(uint32_t format) {
    switch (format) {
        case gfx::FmtR8G8B8:
            return 24;
        case gfx::FmtA8R8G8B8:
        case gfx::FmtX8R8G8B8:
        case gfx::FmtA2B10G10R10:
        case gfx::FmtG16R16:
            return 32;
        case gfx::FmtR5G6B5:
        case gfx::FmtX1R5G5B5:
        case gfx::FmtA1R5G5B5:
        case gfx::FmtA4R4G4B4:
        case gfx::FmtA8R3G3B2:
        case gfx::FmtX4R4G4B4:
        case gfx::FmtA8L8:
            return 16;
        case gfx::FmtR3G3B2:
        case gfx::FmtA8:
        case gfx::FmtA8P8:
        case gfx::FmtP8:
        case gfx::FmtL8:
        case gfx::FmtA4L4:
            return 8;
        default:
            return 0;
    }
}

// Doubles from 1 until the value is reached: 300 gives 512, 256 stays 256, and zero or a negative
// value gives 1. Values above 4096 come back unrounded, so 5000 stays 5000.
int NextPowerOfTwo(int value) {
    if (value > 4096) return value;
    int p = 1;
    while (p < value) p <<= 1;
    return p;
}

// Gives the share of the texture the picture covers, used as its largest texture coordinate: 300
// in a 512 level gives about 0.586. A picture larger than the level is clamped to 1, and a zero
// level also gives 1 to avoid the division.
float PictureRatio(int picture, uint32_t level) {
    if (level == 0) return 1.0f;
    float r = float(picture) / float(level);
    return r > 1.0f ? 1.0f : r;
}

void RefreshSprites() {
    if (State().refreshSpritesHook) State().refreshSpritesHook();
}

// Picks a wish from the render target's depth, then tests it against the adapter. A 16-bit target
// wishes for A1R5G5B5 and a 32-bit one for A8R8G8B8; other depths keep the previous choice.
// Without a factory nothing can be tested, so the wish is returned as it is.
gfx::Format ChooseDefaultTextureFormat(gfx::Factory* factory, bool hasRenderTarget,
                                       gfx::Format renderTargetFormat, gfx::Format adapterFormat,
                                       gfx::Format previous) {
    gfx::Format choice = previous;
    if (hasRenderTarget) {
        int bits = GetFormatBitDepth(renderTargetFormat);
        if (bits == 16) choice = gfx::FmtA1R5G5B5;
        if (bits == 32) choice = gfx::FmtA8R8G8B8;
    } else {
        choice = gfx::FmtA8R8G8B8;
    }
    if (!factory) return choice;
    auto accepted = [&](gfx::Format f) {
        return gfx::Succeeded(
            factory->CheckDeviceFormat(0, gfx::DevTypeHal, adapterFormat, 0, gfx::RtypeTexture, f));
    };
    if (accepted(choice)) return choice;
    // Order is preference: the first accepted format wins, so formats near the top are tried
    // before those with less colour or no alpha.
    static constexpr gfx::Format fallbacks[] = {gfx::FmtA8R8G8B8,    gfx::FmtX8R8G8B8, gfx::FmtA1R5G5B5,
                                                gfx::FmtA2B10G10R10, gfx::FmtA4R4G4B4, gfx::FmtA8R3G3B2,
                                                gfx::FmtR8G8B8,      gfx::FmtR5G6B5,   gfx::FmtX1R5G5B5,
                                                gfx::FmtR3G3B2,      gfx::FmtX4R4G4B4, gfx::FmtG16R16};
    for (gfx::Format f : fallbacks)
        if (accepted(f)) return f;
    // Reached only when the adapter refused the whole list, so this result has not been accepted
    // either.
    return gfx::FmtG16R16;
}

// ---- Records -------------------------------------------------------------------------------

void PublishImageRecord(int image, ImageRecord* record) {
    // Whatever held the number goes first: no record or texture is left behind.
    DeleteImageRecord(image);
    // The list takes the raw pointer, and the record stays alive until it is removed by number or
    // the whole list is emptied.
    State().imageList.Add(image, record);
    RefreshSprites();
}

gfx::Texture* CreateImageTexture(uint32_t usage, gfx::Format format, int width, int height) {
    gfx::Device* device = CurrentDevice();
    gfx::Texture* texture = nullptr;
    // Sizes are tested while still signed; a width of -1 cast to unsigned would otherwise ask for
    // a huge texture.
    if (device && width > 0 && height > 0)
        imaging::CreateTexture(device, uint32_t(width), uint32_t(height), 1, usage, format,
                               usage == 0 ? gfx::PoolManaged : gfx::PoolDefault, &texture);
    if (!texture) ShowRuntimeErrorMessage("Failed to create new image");
    return texture;
}

// The texture is made before the old image is touched, so a failure returns null and leaves the
// image with that number intact. The returned pointer is borrowed from the new record, which holds
// the reference.
gfx::Texture* CreateImageRecord(uint32_t usage, gfx::Format format, int image, int width, int height) {
    gfx::Texture* texture = CreateImageTexture(usage, format, width, height);
    if (!texture) return nullptr;
    auto* r = new ImageRecord;
    r->texture = texture;
    r->width = width;
    r->height = height;
    // The created level can differ from the request in size and format, so depth and ratios come
    // from its description. A 300 by 200 picture in a 512 by 256 level gets ratios of about 0.586
    // and 0.781.
    gfx::SurfaceDesc d{};
    texture->GetLevelDesc(0, &d);
    r->depth = GetFormatBitDepth(d.format);
    r->uRatio = PictureRatio(width, d.width);
    r->vRatio = PictureRatio(height, d.height);
    PublishImageRecord(image, r);
    return texture;
}

// Does nothing for a number with no record, which lets publishing call it unconditionally.
void DeleteImageRecord(int image) {
    ImageModuleState& m = State();
    ImageRecord* r = FindImageRecord(image);
    if (!r) return;
    // 3-D objects drop their pointers to the texture before it is released; a camera whose image
    // this was no longer owns it.
    if (m.textureReferenceHook && r->texture) m.textureReferenceHook(r->texture);
    // Runs before the record leaves the list, so the hook can still look the image up. The texture
    // passed may be null.
    if (m.imageReleaseHook) m.imageReleaseHook(image, r->texture);
    r->fullPath[0] = 0;
    r->name[0] = 0;
    r->linkPointer = nullptr;
    r->linkValue = 0;
    m.imageList.Remove(image);
    delete r;
}

namespace {

void DeleteAllImages() {
    ImageModuleState& m = State();
    // The head is read afresh each time because removal invalidates the node; the record pointer
    // is taken out of it first.
    while (KeyedListNode* n = m.imageList.Head()) {
        auto* r = static_cast<ImageRecord*>(n->data);
        m.imageList.Remove(n->key);
        delete r;
    }
}

}  // namespace

// ---- Entry points --------------------------------------------------------------------------

void Constructor(void*) {
    ImageModuleState& m = State();
    m.deviceGetter = Links().display.GetDirect3DDevice;
    m.device = m.deviceGetter ? m.deviceGetter() : nullptr;
    // GetDirect3D hands over a new reference, so the one from an earlier construction is released
    // before it is replaced.
    if (m.direct3D) m.direct3D->Release();
    m.direct3D = nullptr;
    if (m.device) m.device->GetDirect3D(&m.direct3D);
    m.textureReferenceHook = nullptr;
    m.pasteHook = nullptr;
    m.refreshSpritesHook = nullptr;
    m.optionNumber = 9;
}

// The constructor clears the active hooks but not the registered ones; this copies them back, and
// must run after it.
void LinkSpriteFunctions(void*) {
    ImageModuleState& m = State();
    m.pasteHook = m.registeredPaste;
    m.refreshSpritesHook = m.registeredRefreshSprites;
}

void SetErrorHandler(int32_t* record) { RegisterErrorRecord(record); }

void PassCoreData(CoreData* core) {
    ImageModuleState& m = State();
    m.core = core;
    // The 3-D object library's reference clearer, when it has registered one.
    m.textureReferenceHook = m.registeredTextureReference;
    gfx::Device* device = CurrentDevice();
    if (device && !m.direct3D) device->GetDirect3D(&m.direct3D);
    // With a readable render target, its format serves as the adapter format too. Otherwise the
    // current display mode is used, and X8R8G8B8 if that cannot be read.
    gfx::Surface* target = core ? core->renderTarget : nullptr;
    gfx::SurfaceDesc d{};
    bool hasTarget = target && gfx::Succeeded(target->GetDesc(&d));
    gfx::Format adapter = hasTarget ? d.format : gfx::FmtX8R8G8B8;
    if (!hasTarget && device) {
        gfx::DisplayMode mode{};
        if (gfx::Succeeded(device->GetDisplayMode(0, &mode)) && mode.format != gfx::FmtUnknown)
            adapter = mode.format;
    }
    m.defaultTextureFormat =
        ChooseDefaultTextureFormat(m.direct3D, hasTarget, d.format, adapter, m.defaultTextureFormat);
}

// Textures go before the Direct3D reference. The device is only forgotten, not released, as the
// module takes no reference of its own.
void Destructor() {
    ImageModuleState& m = State();
    DeleteAllImages();
    if (m.direct3D) m.direct3D->Release();
    m.direct3D = nullptr;
    m.device = nullptr;
}

// Mode 0 tears the module down and mode 1 rebuilds it; other values are ignored. In the rebuild
// the constructor must come first, since it clears the hooks that the next two calls restore.
void RefreshD3D(int mode) {
    if (mode == 0) {
        Destructor();
    } else if (mode == 1) {
        Constructor(nullptr);
        PassCoreData(State().core);
        LinkSpriteFunctions(nullptr);
    }
}

void FillLinks(ModuleLinkTable& table) {
    ImageLinks& l = table.images;
    l.Constructor = Constructor;
    l.Destructor = Destructor;
    l.SetErrorHandler = SetErrorHandler;
    l.LinkSpriteFunctions = LinkSpriteFunctions;
    l.SetImageOptionNumber = SetImageOptionNumber;
    l.SetImageColorKey = SetImageColorKey;
    l.PassCoreData = PassCoreData;
    table.display.RefreshD3D[DisplayLinks::RefreshImages] = RefreshD3D;
}

// Only stores the hooks; they take effect at the next sprite link call.
void RegisterSpriteFunctions(PasteImageHook paste, RefreshSpritesHook refresh) {
    State().registeredPaste = paste;
    State().registeredRefreshSprites = refresh;
}

// Takes effect when core data is next passed, unlike the release hook, which is active at once.
void RegisterTextureReferenceHook(TextureReferenceHook hook) { State().registeredTextureReference = hook; }

void RegisterImageReleaseHook(ImageReleaseHook hook) { State().imageReleaseHook = hook; }

// ---- Make, delete, test --------------------------------------------------------------------

gfx::Texture* MakeImage(int image, int width, int height) {
    return CreateImageRecord(0, State().defaultTextureFormat, image, width, height);
}

gfx::Texture* MakeImageWithUsage(int image, int width, int height, uint32_t usage) {
    return CreateImageRecord(usage, State().defaultTextureFormat, image, width, height);
}

gfx::Texture* MakeImageWithUsageTwin(int image, int width, int height, uint32_t usage) {
    return MakeImageWithUsage(image, width, height, usage);
}

// The caller's format replaces the module default, and the nonzero usage selects the default pool.
gfx::Texture* MakeRenderTargetImage(int image, int width, int height, uint32_t format) {
    return CreateImageRecord(gfx::UsageRenderTarget, gfx::Format(format), image, width, height);
}

void DeleteImage(int image) {
    if (!InRange(image)) return RecordRuntimeError(ErrImageNumberIllegal);
    if (!FindImageRecord(image)) return RecordRuntimeError(ErrImageMissing);
    DeleteImageRecord(image);
}

// Skips the range and existence errors, so numbers outside the public range can be deleted and a
// missing one is ignored.
void DeleteImageAnyNumber(int image) { DeleteImageRecord(image); }

int ImageExists(int image) {
    if (!InRange(image)) {
        RecordRuntimeError(ErrImageNumberIllegal);
        return 0;
    }
    return FindImageRecord(image) ? 1 : 0;
}

int ImageExistsAnyNumber(int image) { return FindImageRecord(image) ? 1 : 0; }

// A missing image answers 0 without recording an error.
int ImageIsCubeMap(int image) {
    ImageRecord* r = FindImageRecord(image);
    return r && r->cube ? 1 : 0;
}

}  // namespace korvo::image
