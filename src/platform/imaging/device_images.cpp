// The device adapters of the imaging service: each call reads device surfaces into CPU-side
// surfaces through locks (render targets through the device's read-back), runs the CPU-side
// call and writes the result back through a lock.
#include "platform/imaging/device_images.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>

#include "platform/imaging/imaging_internal.h"
#include "platform/os/os.h"

namespace korvo::imaging {

using namespace gfx;

namespace {

// The text behind LastDeviceImagingError. Fail sets it and Done clears it, while a helper that
// returns plain Ok leaves it alone; this is why the public calls finish through Done.
std::string lastError;

// Hands the code back so that a caller can record the reason and return in one statement. Calling
// it again on the way up replaces the more detailed text of the inner failure.
Result Fail(Result code, std::string why) {
    lastError = std::move(why);
    return code;
}
Result Done() {
    lastError.clear();
    return Ok;
}

imaging::Rect ToRect(const gfx::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Releases a device object at the end of a scope.
template <class T>
struct Ref {
    // Null until a call fills it through out(), and then one reference that the destructor gives
    // back. Fill a Ref once and do not copy it: out() does not release what p already holds, and a
    // copy would release the same reference twice.
    T* p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
    T** out() { return &p; }
};

// Locks the whole surface for writing, lets `fill` write through the view and unlocks it.
template <class Fill>
Result WriteSurface(gfx::Surface* s, Fill fill) {
    SurfaceDesc d{};
    if (!s || Failed(s->GetDesc(&d))) return Fail(ErrInvalidCall, "no surface");
    // Flags of 0 ask for ordinary access that keeps the present pixels, because `fill` may write
    // only a rectangle and the rest must survive.
    SurfaceLock lock(s, nullptr, 0);
    if (!lock.ok()) {
        // Not lockable: fill a system-memory copy and send it to the device.
        imaging::Surface copy;
        // The copy starts from the surface's present contents. `fill` may touch only part of it,
        // but the whole copy is sent back, so the untouched pixels have to be right too.
        if (Result r = ReadSurface(s, nullptr, &copy); Failed(r)) return r;
        Status st = fill(copy.View());
        if (!st) return Fail(ErrInvalidData, st.error);
        // Declared before `staging`, so the destructors release the staging surface first and the
        // device after it.
        Ref<Device> device;
        Ref<gfx::Surface> staging;
        if (Failed(s->GetDevice(device.out())) ||
            Failed(device.p->CreateOffscreenPlainSurface(d.width, d.height, d.format, PoolSystemMem,
                                                         staging.out(), nullptr)))
            return Fail(ErrInvalidCall, "surface cannot be written");
        {
            // The inner block ends this lock, so the staging surface is unlocked by the time
            // UpdateSurface reads from it.
            SurfaceLock sl(staging.p, nullptr, 0);
            if (!sl.ok()) return Fail(ErrInvalidCall, "surface cannot be written");
            // Rows are copied one by one because the locked pitch may be wider than the copy's.
            // RowCount is used instead of the height because a compressed surface stores rows of
            // 4x4 blocks: a DXT surface 64 pixels high has 16 of them.
            for (int y = 0; y < RowCount(d.format, int(d.height)); ++y)
                std::memcpy(sl.view.bits + ptrdiff_t(y) * sl.view.pitch, copy.Row(y), size_t(copy.pitch));
        }
        if (Failed(device.p->UpdateSurface(staging.p, nullptr, s, nullptr)))
            return Fail(ErrInvalidCall, "surface cannot be written");
        return Done();
    }
    Status st = fill(lock.view);
    if (!st) return Fail(ErrInvalidData, st.error);
    return Done();
}

// Reads every level and face of a device texture.
Result Download(BaseTexture* t, Image* out) {
    // Surfaces are appended face by face, with the levels of a face from the largest down. The
    // image takes its format and size from the first one, and `out` is written only when every
    // level has been read.
    bool cube = t->GetType() == RtypeCubeTexture;
    int levels = int(t->GetLevelCount());
    Image img;
    img.cube = cube;
    img.levels = levels;
    for (int face = 0; face < (cube ? 6 : 1); ++face)
        for (int level = 0; level < levels; ++level) {
            LevelSurface s(t, uint32_t(level), face);
            if (!s) return Fail(ErrInvalidCall, "texture level missing");
            imaging::Surface copy;
            // ReadSurface has already recorded the reason, so its code is passed on unchanged.
            if (Result r = ReadSurface(s, nullptr, &copy); Failed(r)) return r;
            img.surfaces.push_back(std::move(copy));
        }
    if (img.surfaces.empty()) return Fail(ErrInvalidCall, "empty texture");
    img.format = img.surfaces[0].format;
    img.width = img.surfaces[0].width;
    img.height = img.surfaces[0].height;
    *out = std::move(img);
    return Ok;
}

// The smallest power of two not below v: 300 gives 512, 256 stays 256, and 0 gives 1. The loop
// stops at 2^31 because one more shift would make p zero and it would never end; larger values of
// v therefore also give 2^31.
uint32_t NextPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

// Texture caps bits the requirements read besides those gfx.h names.
constexpr uint32_t TextureCapsSquareOnly = 0x20;
constexpr uint32_t TextureCapsNonPow2Conditional = 0x100;
constexpr uint32_t TextureCapsCubeMapPow2 = 0x20000;

// What Accepts needs for a query, handed through ClosestFormat's untyped context pointer. It
// borrows the factory without a reference, so it must not outlive the Ref in Requirements.
struct FormatCheck {
    Factory* factory;
    Format adapterFormat;
    uint32_t usage;
    gfx::ResourceType type;
};
// Asks adapter 0's hardware device about one candidate format. Usage and resource type come from
// the context, so a format may pass for a plain texture and be refused for a render target.
bool Accepts(uint32_t format, void* context) {
    auto* c = static_cast<FormatCheck*>(context);
    return Succeeded(
        c->factory->CheckDeviceFormat(0, DevTypeHal, c->adapterFormat, c->usage, c->type, Format(format)));
}

// Turns a request into values the device takes and writes them back; a null pointer means that
// value is not wanted. The order matters: defaults first, then powers of two, the device's maximum
// and squareness, and the level count last because it depends on the final size. A request of
// 3000x100 on a power-of-two device with a 2048 limit becomes 2048x128 with at most 12 levels.
Result Requirements(Device* device, uint32_t* width, uint32_t* height, uint32_t* levels, uint32_t usage,
                    Format* format, gfx::ResourceType type) {
    if (!device) return Fail(ErrInvalidCall, "no device");
    Caps caps{};
    DisplayMode mode{};
    Ref<Factory> factory;
    if (Failed(device->GetDeviceCaps(&caps)) || Failed(device->GetDisplayMode(0, &mode)) ||
        Failed(device->GetDirect3D(factory.out())))
        return Fail(ErrInvalidCall, "device without caps");
    const bool cube = type == RtypeCubeTexture;
    uint32_t w = width && *width ? *width : 256, h = height && *height ? *height : 256;
    // There is no file to take a size from here, so the two markers become the same 256 as a
    // missing size. File requests have them resolved by FileSize beforehand.
    if (w == SizeDefault || w == SizeDefaultNonPow2) w = 256;
    if (h == SizeDefault || h == SizeDefaultNonPow2) h = 256;
    // Cube textures follow their own power-of-two bit; a single-level 2-D texture may keep its
    // size where the device takes other sizes conditionally.
    const bool pow2 =
        cube ? (caps.textureCaps & TextureCapsCubeMapPow2) != 0
             : (caps.textureCaps & TextureCapsPow2) != 0 &&
                   ((caps.textureCaps & TextureCapsNonPow2Conditional) == 0 || !levels || *levels != 1);
    if (pow2) w = NextPow2(w), h = NextPow2(h);
    // The inner max keeps a limit reported as 0 from turning the size into 0.
    w = std::min(w, std::max(1u, caps.maxTextureWidth));
    h = std::min(h, std::max(1u, caps.maxTextureHeight));
    if (!cube && (caps.textureCaps & TextureCapsSquareOnly)) h = w = std::max(w, h);
    // The smaller side is taken after both limits have been applied, so the edge fits each of
    // them. Callers must therefore pass the edge as both width and height.
    if (cube) h = w = std::min(w, h);
    if (width) *width = w;
    if (height) *height = h;
    if (levels) {
        uint32_t full = uint32_t(FullMipCount(int(w), int(h)));
        // Zero, the default marker and counts that are too large all mean the full chain of the
        // final size. The caps test comes afterwards so that a device without mip maps gets one
        // level whatever was asked.
        if (*levels == 0 || *levels == SizeDefault || *levels > full) *levels = full;
        if (!(caps.textureCaps & TextureCapsMipMap)) *levels = 1;
    }
    if (format) {
        FormatCheck check{factory.p, mode.format, usage, type};
        Format f = *format == FmtUnknown ? FmtA8R8G8B8 : *format;
        uint32_t chosen = ClosestFormat(f, Accepts, &check);
        // A format with nothing near it (one the converter does not know) becomes A8R8G8B8.
        if (chosen == FmtUnknown && Accepts(FmtA8R8G8B8, &check)) chosen = FmtA8R8G8B8;
        // Width, height and levels have already been written back when this fails; only the format
        // is left as it was.
        if (chosen == FmtUnknown) return Fail(ErrNotAvailable, "no texture format for " + std::to_string(f));
        *format = Format(chosen);
    }
    return Ok;
}

// The size a file request resolves to.
uint32_t FileSize(uint32_t requested, int fileSize) {
    if (requested == 0 || requested == SizeDefaultNonPow2) return uint32_t(fileSize);
    if (requested == SizeDefault) return NextPow2(uint32_t(fileSize));
    return requested;
}

// Makes the CPU-side image and the device texture of a file request.
template <class Tex, class Make>
Result MakeFromFile(Device* device, std::span<const uint8_t> file, uint32_t width, uint32_t height,
                    uint32_t levels, uint32_t usage, Format format, uint32_t filter, uint32_t mipFilter,
                    uint32_t colorKey, bool cube, ImageInfo* info, Tex** texture, Make make) {
    // The file's header is read first so that the device can settle size, levels and format before
    // any pixels are decoded; the image is then built to those values, and the texture is made
    // last. `*texture` is null from here on and is set only after the upload has succeeded.
    if (!device || !texture) return Fail(ErrInvalidCall, "no device or texture");
    *texture = nullptr;
    ImageInfo fileInfo;
    if (Status s = GetImageInfoFromMemory(file, &fileInfo); !s) return Fail(ErrInvalidData, s.error);
    // A cube has one edge, taken from the width; the height argument is not used for it.
    uint32_t w = FileSize(width, fileInfo.width), h = cube ? w : FileSize(height, fileInfo.height);
    // FromFile keeps the file's own level count, while 0 goes through to Requirements and becomes
    // a full chain.
    uint32_t lv = levels == imaging::FromFile ? uint32_t(fileInfo.mipLevels) : levels;
    Format f =
        (format == FmtUnknown || uint32_t(format) == imaging::FromFile) ? Format(fileInfo.format) : format;
    // Overwrites w, h, lv and f with what the device accepts, so the load options below must be
    // filled after this call.
    if (Result r = Requirements(device, &w, &h, &lv, usage, &f, cube ? RtypeCubeTexture : RtypeTexture);
        Failed(r))
        return r;
    ImageLoadOptions o;
    o.width = int(w);
    o.height = int(h);
    o.mipLevels = int(lv);
    o.format = f;
    o.filter = filter;
    o.mipFilter = mipFilter;
    o.colorKey = colorKey;
    o.cube = cube;
    // The levels the file stores at the texture's sizes stay in the file's format: the upload
    // converts them on their way into the texture, so that no pass over the picture only copies.
    Image picture, img;
    if (Status s = DecodeImage(file, &picture, &fileInfo); !s) return Fail(ErrInvalidData, s.error);
    if (Status s = detail::BuildImage(std::move(picture), o, true, &img); !s)
        return Fail(ErrInvalidData, s.error);
    Tex* t = nullptr;
    // The level count comes from the image that was built, not from lv, so that the upload finds a
    // texture level for each image level.
    if (Result r = make(w, h, uint32_t(img.levels), f, &t); Failed(r)) return Fail(r, "texture not made");
    // Until the upload succeeds the caller has not been given the texture, so it must be released
    // here on failure.
    if (Result r = UploadImage(std::move(img), t); Failed(r)) {
        t->Release();
        return r;
    }
    // Describes the file as stored, which may differ from the size, format and levels of the
    // texture. It is written only on success.
    if (info) *info = fileInfo;
    *texture = t;
    return Done();
}

Result ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    auto data = os::ReadWholeFile(path);
    if (!data) return Fail(ErrNotFound, "cannot read " + path);
    *bytes = std::move(*data);
    return Ok;
}

}  // namespace

// Empty after a call that succeeded. The reference is to the shared string itself, so copy the
// text if it must outlast the next imaging call.
const std::string& LastDeviceImagingError() { return lastError; }

// The unnamed pool argument has no influence on the result.
Result CheckTextureRequirements(Device* device, uint32_t* width, uint32_t* height, uint32_t* levels,
                                uint32_t usage, Format* format, Pool) {
    if (Result r = Requirements(device, width, height, levels, usage, format, RtypeTexture); Failed(r))
        return r;
    return Done();
}

Result CheckCubeTextureRequirements(Device* device, uint32_t* edge, uint32_t* levels, uint32_t usage,
                                    Format* format, Pool) {
    // Requirements reduces a cube to the smaller side, so the height must start out equal to the
    // edge. Passing 0 would stand for 256 and cut an edge of 512 down to 256.
    uint32_t h = edge ? *edge : 0;
    if (Result r = Requirements(device, edge, &h, levels, usage, format, RtypeCubeTexture); Failed(r))
        return r;
    return Done();
}

Result CreateTexture(Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                     Format format, Pool pool, Texture** texture) {
    if (!texture) return Fail(ErrInvalidCall, "no texture pointer");
    *texture = nullptr;
    // Adjusts the by-value arguments in place, so the texture may differ from the request without
    // the caller being told: on a power-of-two device, 300x200 with 0 levels is made as 512x256.
    if (Result r = Requirements(device, &width, &height, &levels, usage, &format, RtypeTexture); Failed(r))
        return r;
    if (Result r = device->CreateTexture(width, height, levels, usage, format, pool, texture, nullptr);
        Failed(r))
        return Fail(r, "texture not made");
    return Done();
}

Result CreateCubeTexture(Device* device, uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, CubeTexture** texture) {
    if (!texture) return Fail(ErrInvalidCall, "no texture pointer");
    *texture = nullptr;
    // Starts equal to the edge for the same reason as in CheckCubeTextureRequirements.
    uint32_t h = edge;
    if (Result r = Requirements(device, &edge, &h, &levels, usage, &format, RtypeCubeTexture); Failed(r))
        return r;
    if (Result r = device->CreateCubeTexture(edge, levels, usage, format, pool, texture, nullptr); Failed(r))
        return Fail(r, "cube texture not made");
    return Done();
}

// ---- Device surfaces seen from the CPU -----------------------------------------------------

LevelSurface::LevelSurface(BaseTexture* texture, uint32_t level, int face) {
    // Nothing is reported from here. A null texture or a refused level leaves the object without a
    // surface, and callers must test it before use.
    if (!texture) return;
    // `face` matters only for a cube texture; for a 2-D texture it is ignored.
    Result r = texture->GetType() == RtypeCubeTexture
                   ? static_cast<CubeTexture*>(texture)->GetCubeMapSurface(CubeFace(face), level, &surface)
                   : static_cast<Texture*>(texture)->GetSurfaceLevel(level, &surface);
    // The destructor releases whatever `surface` holds, so a failed call must not leave a pointer
    // behind.
    if (Failed(r)) surface = nullptr;
}

LevelSurface::~LevelSurface() {
    if (surface) surface->Release();
}

SurfaceLock::SurfaceLock(gfx::Surface* s, const gfx::Rect* rect, uint32_t flags) {
    SurfaceDesc d{};
    LockedRect l{};
    // `surface` is set only after the lock has succeeded, so the destructor never unlocks
    // something that was not locked.
    if (!s || Failed(s->GetDesc(&d)) || Failed(s->LockRect(&l, rect, flags)) || !l.bits) return;
    surface = s;
    // Holds the surface for as long as the lock lasts, even if its owner releases it in the
    // meantime.
    surface->AddRef();
    view.format = d.format;
    // With a rectangle the view covers just that part: {16, 16, 48, 32} gives 32x16, and the bits
    // LockRect returned already point at its top left corner. The pitch remains that of the locked
    // surface.
    view.width = rect ? rect->right - rect->left : int(d.width);
    view.height = rect ? rect->bottom - rect->top : int(d.height);
    view.pitch = l.pitch;
    view.bits = static_cast<uint8_t*>(l.bits);
}

SurfaceLock::~SurfaceLock() {
    if (!surface) return;
    // Unlocking comes before Release, which may drop the last reference.
    surface->UnlockRect();
    surface->Release();
}

Result ReadSurface(gfx::Surface* s, const gfx::Rect* rect, imaging::Surface* out) {
    SurfaceDesc d{};
    if (!s || Failed(s->GetDesc(&d))) return Fail(ErrInvalidCall, "no surface");
    // RowBytes gives 0 for a format whose rows it cannot size; such a surface is refused before
    // anything is locked.
    if (RowBytes(d.format, 1) == 0)
        return Fail(ErrInvalidCall, "surface format " + std::to_string(d.format) + " cannot be copied");
    // Declared ahead of `lock`, so that the lock ends first and the staging surface is released
    // after it.
    Ref<gfx::Surface> staging;
    // Optional because the same variable is emptied and filled again with a lock on the staging
    // surface when the direct lock fails.
    std::optional<SurfaceLock> lock(std::in_place, s, rect, LockReadOnly);
    if (!lock->ok()) {
        // A surface that cannot be locked (a render target) is read back into system memory.
        lock.reset();
        Ref<Device> device;
        if (Failed(s->GetDevice(device.out())) ||
            Failed(device.p->CreateOffscreenPlainSurface(d.width, d.height, d.format, PoolSystemMem,
                                                         staging.out(), nullptr)) ||
            Failed(device.p->GetRenderTargetData(s, staging.p)))
            return Fail(ErrInvalidCall, "surface cannot be read");
        // GetRenderTargetData needs a target of the same size and format and copies everything, so
        // the rectangle is applied only at this lock.
        lock.emplace(staging.p, rect, LockReadOnly);
        if (!lock->ok()) return Fail(ErrInvalidCall, "surface cannot be read");
    }
    const SurfaceView& v = lock->view;
    imaging::Surface copy;
    if (!copy.Allocate(v.format, v.width, v.height))
        return Fail(ErrInvalidCall, "surface format " + std::to_string(d.format) + " cannot be copied");
    for (int y = 0; y < RowCount(v.format, v.height); ++y)
        std::memcpy(copy.Row(y), v.bits + ptrdiff_t(y) * v.pitch, size_t(copy.pitch));
    *out = std::move(copy);
    return Done();
}

namespace {

// The rows of a picture converted into `format` (neither block compressed), made once without a
// buffer that is overwritten whole.
bool ConvertRows(ConstSurfaceView src, uint32_t format, os::UnclearedBytes* out) {
    const detail::PixelLayout* from = detail::LayoutOf(src.format);
    const detail::PixelLayout* to = detail::LayoutOf(format);
    // Both formats need a channel layout and plain pixel rows. Nothing has been written to `out`
    // when this returns false.
    if (!from || !to || !src.bits || IsCompressed(src.format) || IsCompressed(format)) return false;
    const size_t rowBytes = RowBytes(format, src.width);
    out->clear();
    // Reserving the exact total means the inserts below do not reallocate.
    out->reserve(rowBytes * size_t(src.height));
    // One 32-bit value per pixel carries each row from the source layout to the target layout.
    std::vector<uint32_t> argb(size_t(src.width));
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < src.height; ++y) {
        detail::DecodeRow(*from, src.bits + ptrdiff_t(y) * src.pitch, src.width, argb.data());
        detail::EncodeRow(*to, argb.data(), src.width, row.data());
        out->insert(out->end(), row.begin(), row.end());
    }
    return true;
}

// The bytes of a picture level as a texture level of the same size in `format` would hold them:
// its own bytes when the format is the same (moved from a level given up), else converted row by
// row. False when the level cannot take them that way (another size, a format the rows cannot be
// converted between).
template <class Level>
bool LevelBytes(Level& level, uint32_t format, uint32_t width, uint32_t height, os::UnclearedBytes* out) {
    // An empty level counts as unable too, which covers one whose bytes have already been moved
    // out.
    if (level.width != int(width) || level.height != int(height) || level.bytes.empty()) return false;
    if (level.format != format) return ConvertRows(level.View(), format, out);
    // The bytes can be taken whole only if the rows are packed without padding, as the texture
    // level expects.
    if (size_t(level.pitch) != RowBytes(format, level.width)) return false;
    if constexpr (std::is_const_v<Level>)
        *out = level.bytes;
    else
        *out = std::move(level.bytes);
    return true;
}

// Each level goes into the texture once, as the bytes the texture holds; a level the texture
// keeps at another size is loaded through a lock and scaled.
template <class Img>
Result Upload(Img& img, BaseTexture* t) {
    // Levels are written one after another, so an error part way leaves the earlier ones already
    // replaced.
    if (!t) return Fail(ErrInvalidCall, "no texture");
    for (int face = 0; face < img.Faces(); ++face)
        for (int level = 0; level < img.levels; ++level) {
            LevelSurface s(t, uint32_t(level), face);
            SurfaceDesc d{};
            if (!s || Failed(s.get()->GetDesc(&d))) return Fail(ErrInvalidCall, "texture level missing");
            auto& from = img.At(face, level);
            os::UnclearedBytes bytes;
            // False here is no error; the level then takes the slower way through a lock below.
            if (LevelBytes(from, d.format, d.width, d.height, &bytes)) {
                if (Succeeded(FillTextureLevel(t, uint32_t(face), uint32_t(level), std::move(bytes))))
                    continue;
                // Refused (a locked level): the bytes are still here.
                if constexpr (!std::is_const_v<Img>)
                    if (from.bytes.empty() && from.format == d.format) from.bytes = std::move(bytes);
            }
            // Reads the pixels through from.View(), which is why bytes moved out of the level have
            // to be put back first.
            if (Result r = LoadSurfaceFromMemory(s, nullptr, from.View(), nullptr, FilterNone, 0); Failed(r))
                return r;
        }
    return Done();
}

}  // namespace

Result FillLevel(BaseTexture* t, uint32_t face, uint32_t level, ConstSurfaceView pixels) {
    LevelSurface s(t, level, int(face));
    SurfaceDesc d{};
    if (!s || Failed(s.get()->GetDesc(&d))) return Fail(ErrInvalidCall, "texture level missing");
    // There is no scaling here, unlike in UploadImage: the picture must have the exact size of the
    // level.
    if (pixels.width != int(d.width) || pixels.height != int(d.height))
        return Fail(ErrInvalidCall, "picture and level differ in size");
    os::UnclearedBytes bytes;
    // Equal formats are copied row by row without ConvertRows, so this also works for a format
    // that has no channel layout. Compressed pictures go to the other branch, where ConvertRows
    // refuses them.
    if (pixels.format == d.format && !IsCompressed(d.format)) {
        const size_t rowBytes = RowBytes(d.format, pixels.width);
        bytes.reserve(rowBytes * size_t(pixels.height));
        for (int y = 0; y < pixels.height; ++y) {
            const uint8_t* row = pixels.bits + ptrdiff_t(y) * pixels.pitch;
            bytes.insert(bytes.end(), row, row + rowBytes);
        }
    } else if (!ConvertRows(pixels, d.format, &bytes)) {
        return Fail(ErrInvalidCall, "cannot convert " + detail::FormatName(pixels.format) + " to " +
                                        detail::FormatName(d.format));
    }
    if (Result r = FillTextureLevel(t, face, level, std::move(bytes)); Failed(r))
        return Fail(r, "level not filled");
    return Done();
}

// Leaves the image intact: levels of the texture's format are copied.
Result UploadImage(const Image& img, BaseTexture* t) { return Upload(img, t); }
// Moves levels of matching format out of the image, so its pixels must not be relied on
// afterwards.
Result UploadImage(Image&& img, BaseTexture* t) { return Upload(img, t); }

// ---- Loading into device surfaces ----------------------------------------------------------

Result LoadSurfaceFromMemory(gfx::Surface* dst, const gfx::Rect* dstRect, ConstSurfaceView src,
                             const gfx::Rect* srcRect, uint32_t filter, uint32_t colorKey) {
    imaging::Rect dr, sr;
    if (dstRect) dr = ToRect(*dstRect);
    if (srcRect) sr = ToRect(*srcRect);
    // The lambda refers to local rectangles, which holds because WriteSurface runs it before
    // returning. The view it gets is either the locked surface or a full-size system copy, so
    // dstRect means the same in both cases.
    return WriteSurface(dst, [&](SurfaceView v) {
        return LoadSurfaceFromSurface(v, dstRect ? &dr : nullptr, src, srcRect ? &sr : nullptr, filter,
                                      colorKey);
    });
}

Result LoadSurfaceFromSurface(gfx::Surface* dst, const gfx::Rect* dstRect, gfx::Surface* src,
                              const gfx::Rect* srcRect, uint32_t filter, uint32_t colorKey) {
    // The source is copied first, so a surface may be loaded from itself.
    imaging::Surface copy;
    if (Result r = ReadSurface(src, nullptr, &copy); Failed(r)) return r;
    return LoadSurfaceFromMemory(dst, dstRect, copy.View(), srcRect, filter, colorKey);
}

Result LoadSurfaceFromFileInMemory(gfx::Surface* dst, const gfx::Rect* dstRect, std::span<const uint8_t> file,
                                   const gfx::Rect* srcRect, uint32_t filter, uint32_t colorKey,
                                   ImageInfo* info) {
    Image img;
    ImageInfo fileInfo;
    if (Status s = DecodeImage(file, &img, &fileInfo); !s) return Fail(ErrInvalidData, s.error);
    // Only the largest level of the first face is loaded, even from a cube map or a file with mip
    // levels.
    Result r = LoadSurfaceFromMemory(dst, dstRect, img.At(0, 0).View(), srcRect, filter, colorKey);
    if (Succeeded(r) && info) *info = fileInfo;
    return r;
}

Result LoadSurfaceFromFile(gfx::Surface* dst, const gfx::Rect* dstRect, const std::string& path,
                           const gfx::Rect* srcRect, uint32_t filter, uint32_t colorKey, ImageInfo* info) {
    std::vector<uint8_t> bytes;
    if (Result r = ReadFile(path, &bytes); Failed(r)) return r;
    return LoadSurfaceFromFileInMemory(dst, dstRect, bytes, srcRect, filter, colorKey, info);
}

Result CreateTextureFromFileInMemoryEx(Device* device, std::span<const uint8_t> file, uint32_t width,
                                       uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                       Pool pool, uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                       ImageInfo* info, Texture** texture) {
    // The lambda uses `device`, but MakeFromFile runs it only after it has checked that pointer
    // for null.
    return MakeFromFile(device, file, width, height, levels, usage, format, filter, mipFilter, colorKey,
                        false, info, texture,
                        [&](uint32_t w, uint32_t h, uint32_t lv, Format f, Texture** t) {
                            return device->CreateTexture(w, h, lv, usage, f, pool, t, nullptr);
                        });
}

Result CreateTextureFromFileEx(Device* device, const std::string& path, uint32_t width, uint32_t height,
                               uint32_t levels, uint32_t usage, Format format, Pool pool, uint32_t filter,
                               uint32_t mipFilter, uint32_t colorKey, ImageInfo* info, Texture** texture) {
    // Cleared here as well because a file that cannot be read returns before MakeFromFile would do
    // it.
    if (texture) *texture = nullptr;
    std::vector<uint8_t> bytes;
    if (Result r = ReadFile(path, &bytes); Failed(r)) return r;
    return CreateTextureFromFileInMemoryEx(device, bytes, width, height, levels, usage, format, pool, filter,
                                           mipFilter, colorKey, info, texture);
}

Result CreateCubeTextureFromFileEx(Device* device, const std::string& path, uint32_t edge, uint32_t levels,
                                   uint32_t usage, Format format, Pool pool, uint32_t filter,
                                   uint32_t mipFilter, uint32_t colorKey, ImageInfo* info,
                                   CubeTexture** texture) {
    if (texture) *texture = nullptr;
    std::vector<uint8_t> bytes;
    if (Result r = ReadFile(path, &bytes); Failed(r)) return r;
    // The edge serves as both width and height. The lambda can ignore the height it is given
    // because Requirements has made the two equal.
    return MakeFromFile(device, bytes, edge, edge, levels, usage, format, filter, mipFilter, colorKey, true,
                        info, texture, [&](uint32_t w, uint32_t, uint32_t lv, Format f, CubeTexture** t) {
                            return device->CreateCubeTexture(w, lv, usage, f, pool, t, nullptr);
                        });
}

Result FilterTexture(BaseTexture* texture, uint32_t sourceLevel, uint32_t filter) {
    if (!texture) return Fail(ErrInvalidCall, "no texture");
    Image img;
    // Every level is brought to the CPU, filtered there and sent back whole, so the texture is
    // still untouched if reading or filtering fails.
    if (Result r = Download(texture, &img); Failed(r)) return r;
    if (Status s = FilterMipChain(img, int(sourceLevel), filter); !s) return Fail(ErrInvalidCall, s.error);
    if (Result r = UploadImage(img, texture); Failed(r)) return r;
    return Done();
}

Result SaveSurfaceToFile(const std::string& path, FileFormat format, gfx::Surface* surface,
                         const gfx::Rect* srcRect) {
    imaging::Surface copy;
    // The whole surface is read and srcRect is left to the CPU-side save, as its coordinates refer
    // to the full surface; reading just the rectangle would shift them.
    if (Result r = ReadSurface(surface, nullptr, &copy); Failed(r)) return r;
    imaging::Rect sr;
    if (srcRect) sr = ToRect(*srcRect);
    if (Status s = SaveSurfaceToFile(path, format, copy.View(), srcRect ? &sr : nullptr); !s)
        return Fail(ErrInvalidCall, s.error);
    return Done();
}

Result SaveTextureToFile(const std::string& path, FileFormat format, BaseTexture* texture) {
    if (!texture) return Fail(ErrInvalidCall, "no texture");
    Image img;
    // All faces and levels are read before saving begins, so a texture that cannot be read never
    // reaches SaveImageToFile.
    if (Result r = Download(texture, &img); Failed(r)) return r;
    if (Status s = SaveImageToFile(path, format, img); !s) return Fail(ErrInvalidCall, s.error);
    return Done();
}

}  // namespace korvo::imaging
