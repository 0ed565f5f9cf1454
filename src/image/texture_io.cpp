// Texture helpers of the image module: texture creation under the device's size and format
// rules, level locks seen as imaging surfaces, uploads of decoded pictures and read-backs.
// Built over the gfx device's lock API and the CPU-side imaging library.
#include <algorithm>
#include <cstring>

#include "image/image_internal.h"

namespace korvo::image::detail {
namespace {

// Adjusts a requested texture to what the device can make, creates it, and moves pixels in and out
// through scoped locks. Creation passes size, level count and format through one requirements
// check, so the result can differ from the request. Each copy then opens a lock that exposes a
// level as a plain surface view, works on it row by row, and unlocks when the lock object goes out
// of scope. This variable holds capability bits that are added to the device's own in every check.
uint32_t extraTextureCaps = 0;

constexpr uint32_t TextureCapsSquareOnly = 0x20;
constexpr uint32_t TextureCapsNonPow2Conditional = 0x100;
constexpr uint32_t TextureCapsCubeMapPow2 = 0x20000;

// 300 gives 512 and 0 gives 1. The second loop condition stops at the top bit; one more shift
// would make the value 0 and the loop would never end.
uint32_t RoundUpPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

// Counts levels down to 1 by 1, halving each side and holding it at 1: 256 by 64 gives 9, because
// the longer side needs eight halvings.
uint32_t FullChain(uint32_t w, uint32_t h) {
    uint32_t n = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++n;
    }
    return n;
}

// Carries the fixed arguments of a format test through the untyped context pointer of the
// closest-format search. It borrows the factory, which must stay referenced while the query is in
// use.
struct FormatQuery {
    gfx::Factory* factory;
    gfx::Format adapterFormat;
    uint32_t usage;
    gfx::ResourceType type;
};

// The context must point to a FormatQuery; the signature is the one the search calls back.
bool AcceptsFormat(uint32_t format, void* context) {
    auto* q = static_cast<FormatQuery*>(context);
    return gfx::Succeeded(q->factory->CheckDeviceFormat(0, gfx::DevTypeHal, q->adapterFormat, q->usage,
                                                        q->type, gfx::Format(format)));
}

}  // namespace

// Bits can only be added, not masked out, and they apply even when the device's caps cannot be
// read.
void SetExtraTextureCaps(uint32_t caps) { extraTextureCaps = caps; }

// Works out the shape in a fixed order: rounding, limits, squareness, levels, then format. Zero
// sizes become 1. Without a device, only the extra caps shape the result and the format stays as
// asked.
TextureShape CheckTextureRequirements(gfx::Device* device, uint32_t width, uint32_t height, uint32_t levels,
                                      uint32_t usage, gfx::Format format, bool cube) {
    TextureShape s{std::max(1u, width), std::max(1u, height), levels, format};
    gfx::Caps caps{};
    bool haveCaps = device && gfx::Succeeded(device->GetDeviceCaps(&caps));
    uint32_t texCaps = (haveCaps ? caps.textureCaps : 0) | extraTextureCaps;
    // With the conditional bit, a plain texture may keep an odd size only if exactly one level is
    // asked for. So 300 by 200 stays as it is with levels 1, but becomes 512 by 256 with levels 0,
    // which means a full chain. Cube maps look at their own bit alone.
    bool pow2 = cube ? (texCaps & TextureCapsCubeMapPow2) != 0
                     : (texCaps & gfx::TextureCapsPow2) != 0 &&
                           ((texCaps & TextureCapsNonPow2Conditional) == 0 || levels != 1);
    if (cube) s.height = s.width;
    if (pow2) {
        s.width = RoundUpPow2(s.width);
        s.height = RoundUpPow2(s.height);
    }
    // A limit of zero counts as unreported and is skipped.
    if (haveCaps) {
        if (caps.maxTextureWidth && s.width > caps.maxTextureWidth) s.width = caps.maxTextureWidth;
        if (caps.maxTextureHeight && s.height > caps.maxTextureHeight) s.height = caps.maxTextureHeight;
    }
    // The larger side wins, so no picture content is lost to this step: 512 by 256 becomes 512 by
    // 512.
    if (!cube && (texCaps & TextureCapsSquareOnly)) s.width = s.height = std::max(s.width, s.height);
    if (cube) s.height = s.width;
    // The chain is measured on the final size, since rounding can lengthen it. For 512 by 256, a
    // request for 0 or 20 levels gives 10.
    uint32_t full = FullChain(s.width, s.height);
    s.levels = (levels == 0 || levels > full) ? full : levels;

    gfx::Factory* factory = nullptr;
    if (device && gfx::Succeeded(device->GetDirect3D(&factory)) && factory) {
        gfx::DisplayMode mode{};
        gfx::Format adapter = gfx::FmtX8R8G8B8;
        if (gfx::Succeeded(device->GetDisplayMode(0, &mode)) && mode.format != gfx::FmtUnknown)
            adapter = mode.format;
        // Only the render target and dynamic bits matter to the format test; other usage bits are
        // left out of the query.
        FormatQuery q{factory, adapter, usage & (gfx::UsageRenderTarget | gfx::UsageDynamic),
                      cube ? gfx::RtypeCubeTexture : gfx::RtypeTexture};
        if (!AcceptsFormat(format, &q)) {
            uint32_t closest = imaging::ClosestFormat(format, AcceptsFormat, &q);
            // A8R8G8B8 is the last resort when the search finds nothing. If that is refused too,
            // the requested format stays and creation itself decides.
            if (closest == gfx::FmtUnknown && AcceptsFormat(gfx::FmtA8R8G8B8, &q)) closest = gfx::FmtA8R8G8B8;
            if (closest != gfx::FmtUnknown) s.format = gfx::Format(closest);
        }
        // GetDirect3D added a reference, so it is given back once the last format test is done.
        factory->Release();
    }
    return s;
}

// Returns null on failure, otherwise a texture whose reference belongs to the caller. Read the
// level description afterwards rather than assuming the requested size, levels or format.
gfx::Texture* CreateTexture(gfx::Device* device, uint32_t width, uint32_t height, uint32_t levels,
                            uint32_t usage, gfx::Format format, gfx::Pool pool) {
    if (!device || width == 0 || height == 0) return nullptr;
    TextureShape s = CheckTextureRequirements(device, width, height, levels, usage, format, false);
    gfx::Texture* t = nullptr;
    if (gfx::Failed(device->CreateTexture(s.width, s.height, s.levels, usage, s.format, pool, &t, nullptr)))
        return nullptr;
    return t;
}

// The edge is passed as both sides, and the check keeps them equal, so the adjusted width alone
// describes the cube.
gfx::CubeTexture* CreateCubeTexture(gfx::Device* device, uint32_t edge, uint32_t levels, uint32_t usage,
                                    gfx::Format format, gfx::Pool pool) {
    if (!device || edge == 0) return nullptr;
    TextureShape s = CheckTextureRequirements(device, edge, edge, levels, usage, format, true);
    gfx::CubeTexture* t = nullptr;
    if (gfx::Failed(device->CreateCubeTexture(s.width, s.levels, usage, s.format, pool, &t, nullptr)))
        return nullptr;
    return t;
}

// ---- Locks ---------------------------------------------------------------------------------

LevelLock::LevelLock(gfx::Texture* texture, uint32_t level, const gfx::Rect* rect, uint32_t flags) {
    gfx::SurfaceDesc d{};
    gfx::LockedRect l{};
    if (!texture || gfx::Failed(texture->GetLevelDesc(level, &d))) return;
    if (gfx::Failed(texture->LockRect(level, &l, rect, flags)) || !l.bits) return;
    tex = texture;
    lvl = level;
    view.format = d.format;
    // With a rectangle the view covers just that part: left 10 and right 42 give a width of 32.
    // The bits then start at its top left corner, while the pitch is still that of the whole
    // level.
    view.width = rect ? rect->right - rect->left : int(d.width);
    view.height = rect ? rect->bottom - rect->top : int(d.height);
    view.pitch = l.pitch;
    view.bits = static_cast<uint8_t*>(l.bits);
}

// Locks a whole face level; the description is read per level because all six faces share it.
LevelLock::LevelLock(gfx::CubeTexture* texture, uint32_t f, uint32_t level, uint32_t flags) {
    gfx::SurfaceDesc d{};
    gfx::LockedRect l{};
    if (!texture || gfx::Failed(texture->GetLevelDesc(level, &d))) return;
    if (gfx::Failed(texture->LockRect(gfx::CubeFace(f), level, &l, nullptr, flags)) || !l.bits) return;
    cubeTex = texture;
    face = f;
    lvl = level;
    view = {d.format, int(d.width), int(d.height), l.pitch, static_cast<uint8_t*>(l.bits)};
}

LevelLock::LevelLock(gfx::Surface* surface, const gfx::Rect* rect, uint32_t flags) {
    gfx::SurfaceDesc d{};
    gfx::LockedRect l{};
    if (!surface || gfx::Failed(surface->GetDesc(&d))) return;
    if (gfx::Failed(surface->LockRect(&l, rect, flags)) || !l.bits) return;
    surf = surface;
    view.format = d.format;
    view.width = rect ? rect->right - rect->left : int(d.width);
    view.height = rect ? rect->bottom - rect->top : int(d.height);
    view.pitch = l.pitch;
    view.bits = static_cast<uint8_t*>(l.bits);
}

// Unlocks exactly the level and face that were locked.
LevelLock::~LevelLock() {
    if (tex) tex->UnlockRect(lvl);
    if (cubeTex) cubeTex->UnlockRect(gfx::CubeFace(face), lvl);
    if (surf) surf->UnlockRect();
}

// ---- Copies --------------------------------------------------------------------------------

namespace {

// Copies without conversion, so any difference in format or size is refused before a byte is
// written. Rows go one at a time because the two pitches may differ, and row count and length come
// from the imaging helpers, not from height and pixel size.
bool CopyRows(imaging::SurfaceView dst, const imaging::Surface& src) {
    if (dst.format != src.format || dst.width != src.width || dst.height != src.height) return false;
    size_t rowBytes = imaging::RowBytes(src.format, src.width);
    int rows = imaging::RowCount(src.format, src.height);
    for (int y = 0; y < rows; ++y) std::memcpy(dst.bits + y * dst.pitch, src.Row(y), rowBytes);
    return true;
}

}  // namespace

// The texture must have the same level count as the image, and each level the same size and
// format. A failure part way leaves the earlier levels already written.
bool UploadImage(gfx::Texture* texture, const imaging::Image& image) {
    if (!texture || image.cube || int(texture->GetLevelCount()) != image.levels) return false;
    for (int level = 0; level < image.levels; ++level) {
        // The whole level is replaced: no read-back of what the texture held.
        LevelLock lock(texture, uint32_t(level), nullptr, gfx::LockDiscard);
        if (!lock.ok() || !CopyRows(lock.view, image.At(0, level))) return false;
    }
    return true;
}

bool UploadCubeImage(gfx::CubeTexture* texture, const imaging::Image& image) {
    if (!texture || !image.cube || int(texture->GetLevelCount()) != image.levels) return false;
    // Each face and level gets its own lock, released before the next is taken; with 9 levels that
    // is 54 locks.
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < image.levels; ++level) {
            LevelLock lock(texture, uint32_t(face), uint32_t(level), gfx::LockDiscard);
            if (!lock.ok() || !CopyRows(lock.view, image.At(face, level))) return false;
        }
    return true;
}

// The output takes the level's own format and the size of the rectangle, or of the whole level
// without one. A rectangle from 16, 8 to 48, 24 gives 32 by 16. If the lock fails, the output is
// left untouched; it must not be null.
bool ReadLevel(gfx::Texture* texture, uint32_t level, const imaging::Rect* rect, imaging::Surface* out) {
    gfx::Rect r{};
    if (rect) r = {rect->left, rect->top, rect->right, rect->bottom};
    LevelLock lock(texture, level, rect ? &r : nullptr, gfx::LockReadOnly);
    if (!lock.ok() || !out->Allocate(lock.view.format, lock.view.width, lock.view.height)) return false;
    size_t rowBytes = imaging::RowBytes(out->format, out->width);
    int rows = imaging::RowCount(out->format, out->height);
    for (int y = 0; y < rows; ++y) std::memcpy(out->Row(y), lock.view.bits + y * lock.view.pitch, rowBytes);
    return true;
}

bool LoadLevelFromSurface(gfx::Texture* texture, uint32_t level, const imaging::Rect* dstRect,
                          imaging::ConstSurfaceView src, const imaging::Rect* srcRect, uint32_t filter,
                          uint32_t colorKey) {
    // The level is locked whole and written whole, so nothing is read back; with a destination
    // rectangle the rest of the level becomes transparent black.
    LevelLock lock(texture, level, nullptr, gfx::LockDiscard);
    if (!lock.ok()) return false;
    // Clearing must come before the load, because a discarding lock promises nothing about the old
    // contents outside the rectangle. Padding bytes beyond each row's length are left alone.
    if (dstRect) {
        size_t rowBytes = imaging::RowBytes(lock.view.format, lock.view.width);
        int rows = imaging::RowCount(lock.view.format, lock.view.height);
        for (int y = 0; y < rows; ++y) std::memset(lock.view.bits + y * lock.view.pitch, 0, rowBytes);
    }
    // Unlike the uploads, this accepts a source of another size or format; the imaging library
    // does the scaling, conversion and colour keying straight into the locked memory.
    return imaging::LoadSurfaceFromSurface(lock.view, dstRect, src, srcRect, filter, colorKey).ok();
}

}  // namespace korvo::image::detail
