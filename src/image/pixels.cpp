// Image pixels and the image services: locks with pixel reads and writes in the texture's own
// format, the colour key and translucency, screen grabs, stretching, sampler filters, image data
// for memory blocks, pasting through the sprite module, the link pair and the getters.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "image/image.h"
#include "image/image_internal.h"

namespace korvo::image {
namespace {

uint32_t Expand(uint32_t v, int bits) {
    // An n-bit channel to 8 bits, replicating the high bits so that full stays full.
    if (bits == 0) return 0;
    uint32_t max = (1u << bits) - 1;
    return (v * 255 + max / 2) / max;
}

// A 2-D texture of the image, or null after recording the refusal of a cube map.
gfx::Texture* Texture2DOrRefuse(ImageRecord* r) {
    if (r->cube) {
        RecordRuntimeError(ErrImageFailed);
        return nullptr;
    }
    return r->Texture2D();
}

// The image the pixel commands work on: any number that holds one (the engine's own negative
// images too); otherwise 501 for a number outside 1 to 22000000 and 502 for a missing image.
ImageRecord* CheckedImage(int image) {
    ImageRecord* r = FindImageRecord(image);
    if (!r) RecordRuntimeError(InRange(image) ? ErrImageMissing : ErrImageNumberIllegal);
    return r;
}

}  // namespace

// ---- Pixel formats the pixel commands address ----------------------------------------------

int PixelBytes(gfx::Format format) {
    switch (format) {
        case gfx::FmtA8R8G8B8:
        case gfx::FmtX8R8G8B8:
        case gfx::FmtA8B8G8R8:
        case gfx::FmtX8B8G8R8:
            return 4;
        case gfx::FmtR8G8B8:
            return 3;
        case gfx::FmtR5G6B5:
        case gfx::FmtX1R5G5B5:
        case gfx::FmtA1R5G5B5:
        case gfx::FmtA4R4G4B4:
        case gfx::FmtX4R4G4B4:
            return 2;
        default:
            return 0;
    }
}

bool PackPixel(gfx::Format format, uint32_t argb, uint8_t* dst) {
    uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    uint32_t v = 0;
    switch (format) {
        case gfx::FmtA8R8G8B8:
        case gfx::FmtX8R8G8B8:
            v = argb;
            break;
        case gfx::FmtA8B8G8R8:
        case gfx::FmtX8B8G8R8:
            v = a << 24 | b << 16 | g << 8 | r;
            break;
        case gfx::FmtR8G8B8:
            dst[0] = uint8_t(b);
            dst[1] = uint8_t(g);
            dst[2] = uint8_t(r);
            return true;
        case gfx::FmtR5G6B5:
            v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
            break;
        case gfx::FmtX1R5G5B5:
        case gfx::FmtA1R5G5B5:
            v = (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
            break;
        case gfx::FmtA4R4G4B4:
        case gfx::FmtX4R4G4B4:
            v = (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
            break;
        default:
            return false;
    }
    std::memcpy(dst, &v, size_t(PixelBytes(format)));
    return true;
}

bool UnpackPixel(gfx::Format format, const uint8_t* src, uint32_t* argb) {
    uint32_t v = 0;
    int n = PixelBytes(format);
    if (n == 0) return false;
    std::memcpy(&v, src, size_t(n));
    switch (format) {
        case gfx::FmtA8R8G8B8:
        case gfx::FmtX8R8G8B8:
            *argb = v;
            return true;
        case gfx::FmtA8B8G8R8:
        case gfx::FmtX8B8G8R8:
            *argb = (v & 0xFF00FF00u) | (v & 0xFF) << 16 | (v >> 16 & 0xFF);
            return true;
        case gfx::FmtR8G8B8:
            *argb = 0xFF000000u | v;
            return true;
        case gfx::FmtR5G6B5:
            *argb =
                0xFF000000u | Expand(v >> 11 & 31, 5) << 16 | Expand(v >> 5 & 63, 6) << 8 | Expand(v & 31, 5);
            return true;
        case gfx::FmtX1R5G5B5:
        case gfx::FmtA1R5G5B5: {
            uint32_t a = format == gfx::FmtX1R5G5B5 || (v & 0x8000) ? 0xFFu : 0u;
            *argb = a << 24 | Expand(v >> 10 & 31, 5) << 16 | Expand(v >> 5 & 31, 5) << 8 | Expand(v & 31, 5);
            return true;
        }
        case gfx::FmtA4R4G4B4:
        case gfx::FmtX4R4G4B4: {
            uint32_t a = format == gfx::FmtX4R4G4B4 ? 0xFFu : Expand(v >> 12 & 15, 4);
            *argb = a << 24 | Expand(v >> 8 & 15, 4) << 16 | Expand(v >> 4 & 15, 4) << 8 | Expand(v & 15, 4);
            return true;
        }
        default:
            return false;
    }
}

// ---- Colour key, locks and pixels ----------------------------------------------------------

void SetImageColorKey(int red, int green, int blue) {
    State().colorKey =
        0xFF000000u | uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF);
}

void LockImage(int image) {
    ImageRecord* r = CheckedImage(image);
    if (!r) return;
    if (r->locked)
        return ShowRuntimeErrorMessage("Failed to lock image for image library as it's already locked");
    gfx::Texture* texture = Texture2DOrRefuse(r);
    if (!texture) return;
    r->lockPitch = 0;
    r->lockBits = nullptr;
    gfx::SurfaceDesc d{};
    gfx::LockedRect l{};
    if (gfx::Failed(texture->GetLevelDesc(0, &d)) || gfx::Failed(texture->LockRect(0, &l, nullptr, 0)))
        return ShowRuntimeErrorMessage("Failed to lock image for image library");
    r->lockPitch = l.pitch;
    r->lockBits = static_cast<uint8_t*>(l.bits);
    r->lockFormat = d.format;
    r->lockWidth = int32_t(d.width);
    r->lockHeight = int32_t(d.height);
    r->locked = 1;
}

void UnlockImage(int image) {
    ImageRecord* r = CheckedImage(image);
    if (!r || !r->locked) return;
    if (gfx::Texture* texture = r->Texture2D()) texture->UnlockRect(0);
    r->locked = 0;
    r->lockBits = nullptr;
}

namespace {

// The address of pixel (x, y) in the locked level; null (after recording the refusal of a format
// the pixel commands cannot address) when there is none.
uint8_t* LockedPixel(ImageRecord* r, int x, int y) {
    int bytes = PixelBytes(r->lockFormat);
    if (bytes == 0) {
        RecordRuntimeError(ErrImageFailed);
        return nullptr;
    }
    // A coordinate outside the locked level touches nothing.
    if (x < 0 || y < 0 || x >= r->lockWidth || y >= r->lockHeight || !r->lockBits) return nullptr;
    return r->lockBits + ptrdiff_t(y) * r->lockPitch + ptrdiff_t(x) * bytes;
}

}  // namespace

void WriteImagePixel(int image, int y, int x, int alpha, int red, int green, int blue) {
    ImageRecord* r = CheckedImage(image);
    if (!r) return;
    if (!r->locked)
        return ShowRuntimeErrorMessage("Unable to modify texture data for image library as it isn't locked");
    uint8_t* p = LockedPixel(r, x, y);
    if (!p) return;
    uint32_t argb = uint32_t(alpha & 0xFF) << 24 | uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 |
                    uint32_t(blue & 0xFF);
    PackPixel(r->lockFormat, argb, p);
}

void ReadImagePixel(int image, int y, int x, int* red, int* green, int* blue) {
    ImageRecord* r = CheckedImage(image);
    if (!r) return;
    if (!r->locked)
        return ShowRuntimeErrorMessage("Unable to get texture data for image library as it isn't locked");
    if (!red || !green || !blue) return;
    uint8_t* p = LockedPixel(r, x, y);
    uint32_t argb = 0;
    if (!p || !UnpackPixel(r->lockFormat, p, &argb)) return;
    *red = int(argb >> 16 & 0xFF);
    *green = int(argb >> 8 & 0xFF);
    *blue = int(argb & 0xFF);
}

void SetImageTranslucency(int image, int alpha) {
    ImageRecord* r = CheckedImage(image);
    if (!r) return;
    gfx::Texture* texture = Texture2DOrRefuse(r);
    if (!texture) return;
    if (r->locked) return ShowRuntimeErrorMessage("Failed to lock texture in translucency for image library");
    imaging::SurfaceLock lock(imaging::LevelSurface(texture, 0), nullptr, 0);
    if (!lock.ok())
        return ShowRuntimeErrorMessage("Failed to lock texture in translucency for image library");
    gfx::Format format = gfx::Format(lock.view.format);
    int bytes = PixelBytes(format);
    if (bytes == 0) return RecordRuntimeError(ErrImageFailed);
    int w = std::min(r->width, lock.view.width), h = std::min(r->height, lock.view.height);
    uint32_t a = uint32_t(alpha & 0xFF) << 24;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = lock.view.bits + ptrdiff_t(y) * lock.view.pitch;
        for (int x = 0; x < w; ++x) {
            uint8_t* p = row + x * bytes;
            uint32_t raw = 0, argb = 0;
            std::memcpy(&raw, p, size_t(bytes));
            // Pixels the colour key left transparent black stay fully transparent.
            if (raw == 0 || !UnpackPixel(format, p, &argb)) continue;
            PackPixel(format, (argb & 0xFFFFFFu) | a, p);
        }
    }
}

// ---- Grabs and stretching ------------------------------------------------------------------

bool GrabScreenArea(int image, int left, int top, int right, int bottom, int mode) {
    ImageModuleState& m = State();
    if (!InRange(image)) {
        RecordRuntimeError(ErrImageNumberIllegal);
        return false;
    }
    if (left >= right || top >= bottom || left < 0 || top < 0) {
        RecordRuntimeError(ErrImageBadArea);
        return false;
    }
    gfx::Surface* target = m.core ? m.core->renderTarget : nullptr;
    gfx::SurfaceDesc td{};
    if (!target || gfx::Failed(target->GetDesc(&td))) {
        RecordRuntimeError(ErrImageFailed);
        return false;
    }
    if (right > int(td.width) || bottom > int(td.height)) {
        RecordRuntimeError(ErrImageBadArea);
        return false;
    }
    const int w = right - left, h = bottom - top;

    // The area is read before anything changes: a read that fails leaves the image as it was.
    // NOTE: the target is locked, not read back through the device: a target that cannot be
    // locked makes the grab fail.
    imaging::Surface grabbed;
    {
        gfx::Rect area{left, top, right, bottom};
        imaging::SurfaceLock lock(target, &area, gfx::LockReadOnly);
        if (!lock.ok() || !grabbed.Allocate(lock.view.format, w, h) ||
            !imaging::LoadSurfaceFromSurface(grabbed.View(), nullptr, lock.view, nullptr, imaging::FilterNone,
                                             0)) {
            RecordRuntimeError(ErrImageFailed);
            return false;
        }
    }

    ImageRecord* r = FindImageRecord(image);
    if (r && (r->width != w || r->height != h || r->cube)) DeleteImageRecord(image);
    if (!FindImageRecord(image)) CreateImageRecord(0, m.defaultTextureFormat, image, w, h);
    r = FindImageRecord(image);
    if (!r) {
        RecordRuntimeError(ErrImageFailed);
        return false;
    }
    gfx::Texture* texture = r->Texture2D();
    gfx::SurfaceDesc d{};
    texture->GetLevelDesc(0, &d);
    bool exactLevel = int(d.width) == w && int(d.height) == h;
    bool scaled = mode == 0 && !exactLevel;
    uint32_t filter = scaled ? uint32_t(imaging::FilterDefault) : uint32_t(imaging::FilterNone);
    uint32_t key = (mode == 2 || mode == 3) ? 0 : m.colorKey;
    if (gfx::Failed(imaging::LoadSurfaceFromMemory(imaging::LevelSurface(texture, 0), nullptr, grabbed.View(),
                                                   nullptr, filter, key))) {
        RecordRuntimeError(ErrImageFailed);
        return false;
    }
    // A stretched copy fills the whole level; an unscaled one its top-left corner.
    r->uRatio = scaled ? 1.0f : PictureRatio(w, d.width);
    r->vRatio = scaled ? 1.0f : PictureRatio(h, d.height);
    if (mode == 0 || mode == 2) StretchImageToSize(image, NextPowerOfTwo(w), NextPowerOfTwo(h));
    return true;
}

int GrabImage(int image, int left, int top, int right, int bottom) {
    return GrabScreenArea(image, left, top, right, bottom, 0) ? 1 : 0;
}

int GrabImageWithMode(int image, int left, int top, int right, int bottom, int mode) {
    return GrabScreenArea(image, left, top, right, bottom, mode) ? 1 : 0;
}

void StretchImageToSize(int image, int width, int height) {
    ImageModuleState& m = State();
    ImageRecord* r = CheckedImage(image);
    if (!r) return;
    gfx::Texture* texture = Texture2DOrRefuse(r);
    if (!texture || r->locked) return;
    gfx::SurfaceDesc d{};
    texture->GetLevelDesc(0, &d);
    if (NextPowerOfTwo(int(d.width)) == int(d.width) && NextPowerOfTwo(int(d.height)) == int(d.height) &&
        r->uRatio == 1.0f && r->vRatio == 1.0f)
        return;
    const int oldWidth = r->width, oldHeight = r->height;
    // The picture's own area of the level, kept aside while the texture is remade.
    const gfx::Rect area{0, 0, std::min(oldWidth, int(d.width)), std::min(oldHeight, int(d.height))};
    imaging::Surface picture;
    if (area.right <= 0 || area.bottom <= 0 ||
        gfx::Failed(imaging::ReadSurface(imaging::LevelSurface(texture, 0), &area, &picture)))
        return;
    // The new texture is made before the old one goes: a size that cannot be made leaves the image
    // as it was. The image stays the same record, so it keeps its number, name, full path and link
    // pair (FindOrLoadImage still finds it by name) along with its logical size.
    gfx::Texture* stretched = CreateImageTexture(0, m.defaultTextureFormat, width, height);
    if (!stretched) return;
    imaging::LoadSurfaceFromMemory(imaging::LevelSurface(stretched, 0), nullptr, picture.View(), nullptr,
                                   imaging::FilterDefault, 0);
    // The 3-D objects drop their pointers to the old texture before it is released.
    if (m.textureReferenceHook) m.textureReferenceHook(texture);
    texture->Release();
    r->texture = stretched;
    gfx::SurfaceDesc made{};
    stretched->GetLevelDesc(0, &made);
    r->depth = GetFormatBitDepth(made.format);
    r->uRatio = 1.0f;
    r->vRatio = 1.0f;
    r->width = oldWidth;
    r->height = oldHeight;
    RefreshSprites();
}

// ---- Sampler 0 filters ---------------------------------------------------------------------

namespace {

void SetSampler0Filters(uint32_t filter) {
    gfx::Device* device = CurrentDevice();
    if (!device) return;
    device->SetSamplerState(0, gfx::SampMagFilter, filter);
    device->SetSamplerState(0, gfx::SampMinFilter, filter);
    device->SetSamplerState(0, gfx::SampMipFilter, filter);
}

}  // namespace

void SetTextureFiltering(int flag) { SetSampler0Filters((flag & 0xFF) ? gfx::TexfLinear : gfx::TexfNone); }

void SetMipmapFilter(int mode) {
    if (mode == 0) SetSampler0Filters(gfx::TexfNone);
    if (mode == 1) SetSampler0Filters(gfx::TexfPoint);
    if (mode == 2) SetSampler0Filters(gfx::TexfLinear);
}

void SetMipmapBias(float bias) {
    gfx::Device* device = CurrentDevice();
    if (!device) return;
    uint32_t bits = 0;
    std::memcpy(&bits, &bias, sizeof bits);
    device->SetSamplerState(0, gfx::SampMipMapLodBias, bits);
}

// ---- Image data for memory blocks ----------------------------------------------------------

void GetImageData(int image, int* width, int* height, int* depth, uint8_t** pixels, int* size, int flag) {
    if (flag != 1) {
        if (pixels) {
            std::free(*pixels);
            *pixels = nullptr;
        }
        return;
    }
    ImageRecord* r = FindImageRecord(image);
    if (!r || !r->texture || !width || !height || !depth || !pixels || !size) return;
    gfx::Texture* texture = Texture2DOrRefuse(r);
    if (!texture) return;
    gfx::SurfaceDesc d{};
    texture->GetLevelDesc(0, &d);
    int bytes = GetFormatBitDepth(d.format) / 8;
    if (bytes == 0) return RecordRuntimeError(ErrImageFailed);
    int w = std::min(r->width, int(d.width)), h = std::min(r->height, int(d.height));
    *width = w;
    *height = h;
    *depth = r->depth;
    gfx::Rect area{0, 0, w, h};
    imaging::SurfaceLock lock(imaging::LevelSurface(texture, 0), &area, gfx::LockReadOnly);
    if (!lock.ok() || r->locked) {
        *size = 1;
        return;
    }
    size_t rowBytes = size_t(w) * size_t(bytes);
    auto* block = static_cast<uint8_t*>(std::malloc(rowBytes * size_t(h)));
    if (!block) {
        *size = 1;
        return;
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(block + rowBytes * y, lock.view.bits + ptrdiff_t(y) * lock.view.pitch, rowBytes);
    *pixels = block;
    *size = int(rowBytes * size_t(h));
}

bool SetImageData(int image, int width, int height, int depth, const uint8_t* pixels, int byteCount) {
    ImageRecord* r = FindImageRecord(image);
    // What cannot take the pixels records 500: an image the device gave no texture, a cube map.
    if (r && (!r->texture || r->cube)) return RecordRuntimeError(ErrImageFailed), false;
    const bool remake = !r || r->width != width || r->height != height || r->depth != depth;
    if (remake) {
        // Only depths 16 and 32 have a format to make the image in. A request that cannot be
        // made is refused before anything is deleted, so the image that was there stays.
        gfx::Format format = depth == 16   ? gfx::FmtA1R5G5B5
                             : depth == 32 ? gfx::FmtA8R8G8B8
                                           : gfx::FmtUnknown;
        if (format == gfx::FmtUnknown || width <= 0 || height <= 0)
            return RecordRuntimeError(ErrImageFailed), false;
        if (r) DeleteImageRecord(image);
        CreateImageRecord(0, format, image, width, height);
        r = FindImageRecord(image);
    }
    bool written = false;
    if (r && r->texture && pixels && !r->locked) {
        gfx::Texture* texture = r->Texture2D();
        gfx::SurfaceDesc d{};
        texture->GetLevelDesc(0, &d);
        int w = std::min(width, int(d.width)), h = std::min(height, int(d.height));
        size_t srcRow = size_t(width) * size_t(r->depth / 8);
        size_t rowBytes = size_t(w) * size_t(r->depth / 8);
        gfx::Rect area{0, 0, w, h};
        imaging::SurfaceLock lock(imaging::LevelSurface(texture, 0), &area, 0);
        if (lock.ok() && rowBytes > 0) {
            for (int y = 0; y < h; ++y) {
                size_t offset = srcRow * size_t(y);
                // Never read past the bytes the caller says it has.
                if (byteCount > 0 && offset + rowBytes > size_t(byteCount)) break;
                std::memcpy(lock.view.bits + ptrdiff_t(y) * lock.view.pitch, pixels + offset, rowBytes);
            }
            written = true;
        }
    }
    RefreshSprites();
    // A texture the device refused (after its box), an image locked by the program, a lock that
    // failed: the pixels were not taken.
    if (!written) RecordRuntimeError(ErrImageFailed);
    return written;
}

// ---- Pasting -------------------------------------------------------------------------------

void PasteImageWithTransparency(int image, int x, int y, int transparent) {
    if (!InRange(image)) return RecordRuntimeError(ErrImageNumberIllegal);
    ImageRecord* r = FindImageRecord(image);
    if (!r) return RecordRuntimeError(ErrImageMissing);
    if (State().pasteHook) State().pasteHook(image, x, y, r->uRatio, r->vRatio, transparent);
}

void PasteImage(int image, int x, int y) { PasteImageWithTransparency(image, x, y, 0); }

// ---- Link pair and getters -----------------------------------------------------------------

void SetImageLink(int image, void* pointer, int value) {
    if (ImageRecord* r = FindImageRecord(image)) {
        r->linkPointer = pointer;
        r->linkValue = value;
    }
}

void GetImageLink(int image, void** pointer, int* value) {
    ImageRecord* r = FindImageRecord(image);
    if (!r) return;
    if (pointer) *pointer = r->linkPointer;
    if (value) *value = r->linkValue;
}

gfx::BaseTexture* GetImageTexture(int image) {
    ImageRecord* r = FindImageRecord(image);
    return r ? r->texture : nullptr;
}

int GetImageWidth(int image) {
    ImageRecord* r = FindImageRecord(image);
    return r ? r->width : -1;
}

int GetImageHeight(int image) {
    ImageRecord* r = FindImageRecord(image);
    return r ? r->height : -1;
}

float GetImageURatio(int image) {
    ImageRecord* r = FindImageRecord(image);
    return r ? r->uRatio : 1.0f;
}

float GetImageVRatio(int image) {
    ImageRecord* r = FindImageRecord(image);
    return r ? r->vRatio : 1.0f;
}

const char* GetImageName(int image) {
    if (!InRange(image)) {
        RecordRuntimeError(ErrImageNumberIllegal);
        return nullptr;
    }
    ImageRecord* r = FindImageRecord(image);
    return r ? r->name : nullptr;
}

// ---- Settings ------------------------------------------------------------------------------

void SetImageOptionFlag(int flag) { State().optionFlag = uint8_t(flag); }

void SetImageMemoryMode(int mode) {
    if (mode < 0 || mode > 2) ShowRuntimeErrorMessage("Invalid memory mode specified");
    State().memoryMode = mode;
}

void SetImageOptionNumber(int value) { State().optionNumber = value; }

void ImageStubCommand() { RecordRuntimeError(116); }

void ImageNoOperation() {}

}  // namespace korvo::image
