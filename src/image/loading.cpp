// Image loading and saving: picture files into textures (mip-mapped, exact size or cube map, with
// reduction, the picture's own format or the default format with the colour key), the engine's
// find-or-load by name under negative numbers, saves by extension with DDS compression, icons.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "core/errors.h"
#include "core/media_hooks.h"
#include "image/image.h"
#include "image/image_internal.h"
#include "platform/os/os.h"
#include "platform/window/window.h"

namespace korvo::image {
namespace {

// The tail compared is the last four characters, so `ext` has to be four long, dot included. A
// name shorter than that matches nothing, and case is ignored: "SKY.PNG" matches ".png".
bool EndsWith(const char* file, const char* ext) {
    size_t n = std::strlen(file);
    return n >= 4 && strcasecmp(file + n - 4, ext) == 0;
}

void CopyName(char* dst, const char* src) {
    // strncpy writes no terminator when the source fills the count, so a path of 255 or more
    // characters would leave the buffer open. The last byte is therefore set by hand, and at most
    // 255 characters are kept.
    std::strncpy(dst, src, ImageNameSize - 1);
    dst[ImageNameSize - 1] = 0;
}

// The file's bytes, read under the media hooks: resolved through the media folder and the path
// resolver, deciphered before the read and enciphered again after it.
std::optional<std::vector<uint8_t>> ReadMediaFile(const char* file, std::string* resolved) {
    // This has to stay a named local: it is destroyed only after the return value has been built,
    // so the whole read happens while the access is open.
    const MediaFileAccess access(State().core, file);
    *resolved = access.Path();
    return os::ReadWholeFile(access.Path());
}

// What a load hands back. A null `texture` means the load failed, even when `info` has already
// been filled in. Nothing here releases the texture, so the receiver must take it over, as
// LoadImageRecord does by putting it in a record.
struct LoadedTexture {
    gfx::BaseTexture* texture = nullptr;
    bool cube = false;
    imaging::ImageInfo info;  // the file's own size and format
};

// Makes the texture of a picture file (already read). `mode` 1 places the picture at its exact
// size; otherwise the texture is mip-mapped and, with cube flag 2, a cube map.
LoadedTexture CreateTextureFromFile(int reduction, std::span<const uint8_t> file, const char* name, int mode,
                                    int cubeFlag) {
    ImageModuleState& m = State();
    LoadedTexture out;
    gfx::Device* device = CurrentDevice();
    if (!device) return out;
    if (!imaging::GetImageInfoFromMemory(file, &out.info)) return out;
    int width = out.info.width, height = out.info.height;
    // Above 0, the reduction divides both sides: a 256 x 64 picture with reduction 4 becomes 64 x
    // 16. A side that would divide down to 0 is held at 1. Zero or a negative value keeps the full
    // size.
    if (reduction == ReductionOnePixel) {
        width = height = 1;
    } else if (reduction > 0) {
        width = std::max(1, width / reduction);
        height = std::max(1, height / reduction);
    }
    const bool ownFormat = KeepsOwnFormat(name);
    const gfx::Format fileFormat = gfx::Format(out.info.format);

    // A cube request with the one-pixel reduction skips this branch and ends as a plain 1 x 1 2-D
    // texture, so `out.cube` stays false for it.
    if (cubeFlag == LoadModeCube && reduction != ReductionOnePixel) {
        // The faces are square, and their edge comes from the picture's width alone. The check
        // gets edge, level count and format by address and may adjust them, so the decode and the
        // cube below both use the values it leaves.
        uint32_t edge = uint32_t(width), levels = 0;
        gfx::Format format = fileFormat;
        if (gfx::Failed(
                imaging::CheckCubeTextureRequirements(device, &edge, &levels, 0, &format, gfx::PoolManaged)))
            return out;
        const imaging::ImageLoadOptions o{.width = int(edge),
                                          .height = int(edge),
                                          .mipLevels = int(levels),
                                          .format = format,
                                          .cube = true};
        imaging::Image picture;
        // The picture is decoded before the cube is made, so a failure here has no texture to
        // release. Once the cube exists, a failed upload must release it.
        if (!imaging::CreateImageFromMemory(file, o, &picture)) return out;
        gfx::CubeTexture* cube = nullptr;
        if (gfx::Failed(imaging::CreateCubeTexture(device, edge, levels, 0, format, gfx::PoolManaged, &cube)))
            return out;
        if (gfx::Failed(imaging::UploadImage(picture, cube))) {
            cube->Release();
            return out;
        }
        m.lastLoadedWidth = width;
        m.lastLoadedHeight = width;
        out.texture = cube;
        out.cube = true;
        return out;
    }

    gfx::Texture* texture = nullptr;
    // The picture's pixels are never decoded on this path. The file only supplies its size through
    // `info`, and the result is a single pixel in the default format.
    if (reduction == ReductionOnePixel) {
        if (gfx::Failed(imaging::CreateTexture(device, 1, 1, 1, 0, m.defaultTextureFormat, gfx::PoolManaged,
                                               &texture))) {
            ShowRuntimeErrorMessage("Failed to load texture for image library");
            return out;
        }
    } else if (mode == LoadModeExact) {
        // A key of 0 turns colour keying off, so a file that keeps its own format also keeps its
        // own alpha.
        uint32_t key = ownFormat ? 0 : m.colorKey;
        gfx::Format format = ownFormat ? fileFormat : m.defaultTextureFormat;
        if (gfx::Failed(imaging::CreateTexture(device, uint32_t(width), uint32_t(height), 1, 0, format,
                                               gfx::PoolManaged, &texture)))
            return out;
        // The level made may differ in size from the one requested. Taking the smaller side keeps
        // the copied area inside it: a picture 300 wide is cut to 256 in a 256 level, but stays
        // 300 in a 512 level.
        gfx::SurfaceDesc d{};
        texture->GetLevelDesc(0, &d);
        width = std::min(width, int(d.width));
        height = std::min(height, int(d.height));
        imaging::Image picture;
        gfx::Rect area{0, 0, width, height};
        // The new level is transparent black; the picture goes straight into its top-left corner.
        if (!imaging::DecodeImage(file, &picture) || picture.surfaces.empty() ||
            gfx::Failed(imaging::LoadSurfaceFromMemory(imaging::LevelSurface(texture, 0), &area,
                                                       picture.At(0, 0).View(), nullptr, imaging::FilterPoint,
                                                       key))) {
            texture->Release();
            return out;
        }
    } else if (ownFormat) {
        // The requirements check works on copies, so `width` and `height` still hold the reduced
        // picture size when they are compared with the final texture size below.
        uint32_t w = uint32_t(width), h = uint32_t(height), levels = 0;
        gfx::Format format = fileFormat;
        if (gfx::Failed(
                imaging::CheckTextureRequirements(device, &w, &h, &levels, 0, &format, gfx::PoolManaged)))
            return out;
        const imaging::ImageLoadOptions o{
            .width = int(w), .height = int(h), .mipLevels = int(levels), .format = format};
        imaging::Image picture;
        if (!imaging::CreateImageFromMemory(file, o, &picture)) return out;
        if (gfx::Failed(imaging::CreateTexture(device, w, h, levels, 0, format, gfx::PoolManaged, &texture)))
            return out;
        if (gfx::Failed(imaging::UploadImage(picture, texture))) {
            texture->Release();
            return out;
        }
        width = std::min(width, int(w));
        height = std::min(height, int(h));
    } else {
        // A level count of 0 asks for the full mip chain. The copies below give no target area, so
        // the picture is scaled over each whole level and the u and v ratios can stay at 1.
        if (gfx::Failed(imaging::CreateTexture(device, uint32_t(width), uint32_t(height), 0, 0,
                                               m.defaultTextureFormat, gfx::PoolManaged, &texture)))
            return out;
        gfx::SurfaceDesc d{};
        texture->GetLevelDesc(0, &d);
        width = std::min(width, int(d.width));
        height = std::min(height, int(d.height));
        // The picture is decoded once; every level is filled from it, level 0 by point
        // sampling and the smaller ones with the default filter, each with the colour key.
        imaging::Image picture;
        if (!imaging::DecodeImage(file, &picture) || picture.surfaces.empty()) {
            texture->Release();
            return out;
        }
        uint32_t levels = texture->GetLevelCount();
        // A level that cannot be filled ends the loop but not the load: the texture is still
        // returned with the levels done so far.
        for (uint32_t level = 0; level < levels; ++level) {
            uint32_t filter = level == 0 ? uint32_t(imaging::FilterPoint) : uint32_t(imaging::FilterDefault);
            if (gfx::Failed(imaging::LoadSurfaceFromMemory(imaging::LevelSurface(texture, level), nullptr,
                                                           picture.At(0, 0).View(), nullptr, filter,
                                                           m.colorKey)))
                break;
        }
    }
    // LoadImageRecord reads this pair back right after an exact load, as the part of the level
    // that the picture covers.
    m.lastLoadedWidth = width;
    m.lastLoadedHeight = height;
    out.texture = texture;
    return out;
}

// Owns every icon handed out by LoadIconFile, keyed by the raw pointer that callers hold. The
// entry is what keeps that pointer valid until FreeIconHandle.
std::map<window::Icon*, std::shared_ptr<window::Icon>>& Icons() {
    static std::map<window::Icon*, std::shared_ptr<window::Icon>> icons;
    return icons;
}

}  // namespace

bool KeepsOwnFormat(const char* file) {
    return EndsWith(file, ".dds") || EndsWith(file, ".png") || EndsWith(file, ".tga");
}

imaging::FileFormat SaveFormatForName(const char* file) {
    if (EndsWith(file, ".dds")) return imaging::FileDds;
    if (EndsWith(file, ".dib")) return imaging::FileDib;
    if (EndsWith(file, ".jpg")) return imaging::FileJpg;
    if (EndsWith(file, ".png")) return imaging::FilePng;
    // "photo.jpeg" ends up here too, because its last four characters are "jpeg" and not ".jpg".
    return imaging::FileBmp;
}

// Loads a file into a record and publishes it under `image`. `internal` skips the range check so
// that FindOrLoadImageReduced can use negative numbers. Only an illegal number is recorded as an
// error here; other failures just return false, and the caller decides whether to report them.
bool LoadImageRecord(const char* file, int image, int mode, bool internal, int reduction) {
    ImageModuleState& m = State();
    if (!internal && !InRange(image)) {
        RecordRuntimeError(ErrImageNumberIllegal);
        return false;
    }
    // The old image goes before the file is read: a load that fails leaves the number empty.
    DeleteImageRecord(image);
    // The check comes after the deletion, so a null name still empties the number.
    if (!file) return false;

    std::string resolved;
    auto bytes = ReadMediaFile(file, &resolved);
    if (!bytes) return false;
    // An exact load ignores `reduction`. In the other modes `mode` is passed on as the cube flag,
    // where only 2 has an effect; any other value gives a mip-mapped 2-D texture.
    bool exact = mode == LoadModeExact;
    LoadedTexture t = exact ? CreateTextureFromFile(0, *bytes, file, LoadModeExact, 0)
                            : CreateTextureFromFile(reduction, *bytes, file, 0, mode);
    if (!t.texture) return false;

    // From here the record owns the texture and its destructor releases it.
    auto* r = new ImageRecord;
    r->texture = t.texture;
    r->cube = t.cube;
    CopyName(r->name, file);
    CopyName(r->fullPath, resolved.c_str());
    gfx::SurfaceDesc d{};
    if (t.cube)
        static_cast<gfx::CubeTexture*>(t.texture)->GetLevelDesc(0, &d);
    else
        static_cast<gfx::Texture*>(t.texture)->GetLevelDesc(0, &d);
    // An exact picture may cover only a corner of its level, and the ratios say how much: 300
    // pixels in a 512 level give 0.5859375.
    if (exact) {
        r->width = m.lastLoadedWidth;
        r->height = m.lastLoadedHeight;
        r->uRatio = PictureRatio(r->width, d.width);
        r->vRatio = PictureRatio(r->height, d.height);
    } else {
        // The image reports the picture's full size whatever the reduction.
        r->width = t.info.width;
        r->height = t.info.height;
    }
    // The depth comes from the texture's format, not the file's, since the two can differ.
    r->depth = GetFormatBitDepth(d.format);
    // Publishing comes last, once every field is set, because it makes the record reachable by
    // number and refreshes the sprites.
    PublishImageRecord(image, r);
    return true;
}

// Compares with the name as it was given at load time, not the resolved path, so two spellings of
// one file count as different images. Records without a name or a texture are passed over. `file`
// must not be null.
bool FindImageByName(const char* file, int* number) {
    ImageModuleState& m = State();
    for (KeyedListNode* n = m.imageList.Head(); n; n = n->next) {
        auto* r = static_cast<ImageRecord*>(n->data);
        if (r->name[0] && r->texture && strcasecmp(r->name, file) == 0) {
            *number = n->key;
            return true;
        }
    }
    // With -1 and -2 in use this stops at -3; a negative number whose image was deleted is taken
    // again. Nothing reserves the number until a record is published under it.
    int candidate = -1;
    while (FindImageRecord(candidate)) --candidate;
    *number = candidate;
    return false;
}

void LoadImageFile(const char* file, int image) { LoadImageWithReduction(file, image, 0, 0); }

void LoadImageWithMode(const char* file, int image, int mode) {
    LoadImageWithReduction(file, image, mode, 0);
}

void LoadImageWithModeTwin(const char* file, int image, int mode) { LoadImageWithMode(file, image, mode); }

void LoadImageWithReduction(const char* file, int image, int mode, int reduction) {
    // Checking the range here keeps an illegal number from being recorded twice, once by
    // LoadImageRecord and once more as a failed load.
    if (!InRange(image)) return RecordRuntimeError(ErrImageNumberIllegal);
    if (!LoadImageRecord(file, image, mode, false, reduction)) RecordRuntimeError(ErrImageLoadFailed);
}

// Unlike the calls above, a failed load is reported only through the 0 returned; just an illegal
// number is also recorded.
int LoadImageExact(const char* file, int image) { return LoadImageRecord(file, image, 1, false, 0) ? 1 : 0; }

int FindOrLoadImageReduced(const char* file, int reduction) {
    if (!file) return 0;
    int number = 0;
    // A match is returned whatever reduction it was loaded with, and it may be an image loaded
    // under a positive number. Since no image found or loaded here gets number 0, 0 can stand for
    // failure.
    if (FindImageByName(file, &number)) return number;
    return LoadImageRecord(file, number, 0, true, reduction) ? number : 0;
}

int FindOrLoadImage(const char* file) { return FindOrLoadImageReduced(file, 0); }

int SaveImageFile(int image, const char* file, int compression) {
    if (!InRange(image)) {
        RecordRuntimeError(ErrImageNumberIllegal);
        return 0;
    }
    ImageRecord* r = FindImageRecord(image);
    if (!r) {
        RecordRuntimeError(ErrImageMissing);
        return 0;
    }
    // Null for a cube map, which is therefore refused with the same error as a null file name.
    gfx::Texture* texture = r->Texture2D();
    if (!texture || !file) {
        RecordRuntimeError(ErrImageFailed);
        return 0;
    }
    imaging::FileFormat type = SaveFormatForName(file);
    gfx::SurfaceDesc d{};
    texture->GetLevelDesc(0, &d);
    // The picture's own part of the texture.
    imaging::Rect area{0, 0, std::max(1, int(r->uRatio * float(d.width))),
                       std::max(1, int(r->vRatio * float(d.height)))};
    // With the lower bound of 1 above, this keeps the area non-empty and inside the level. A u
    // ratio of 0.5859375 on a 512 level gives 300 columns.
    area.right = std::min(area.right, int(d.width));
    area.bottom = std::min(area.bottom, int(d.height));
    imaging::Surface top;
    // The whole level is read, not just the area, so each later use of `top` has to pass `area`
    // itself.
    if (gfx::Failed(imaging::ReadSurface(imaging::LevelSurface(texture, 0), nullptr, &top))) {
        RecordRuntimeError(ErrImageFailed);
        return 0;
    }
    imaging::Surface picture;
    imaging::Status saved;
    // Compression 3 makes the target DXT3, while 0, 6 or a negative value leaves it at
    // uncompressed A8R8G8B8.
    if (type == imaging::FileDds) {
        // The area in 32-bit ARGB, compressed as DXT1-5 when asked; kept as it is when the copy
        // cannot be made.
        gfx::Format target = compression >= 1 && compression <= 5
                                 ? gfx::Format(gfx::MakeFourCC('D', 'X', 'T', char('0' + compression)))
                                 : gfx::FmtA8R8G8B8;
        imaging::Surface argb;
        bool copied =
            argb.Allocate(gfx::FmtA8R8G8B8, area.width(), area.height()) &&
            imaging::LoadSurfaceFromSurface(argb.View(), nullptr, top.View(), &area, imaging::FilterNone, 0)
                .ok();
        if (copied && target != gfx::FmtA8R8G8B8)
            copied = imaging::CompressDxt(argb.View(), target, &picture).ok();
        // Either way the result ends up in `picture`, already cut to the area, so it is saved
        // without a source rectangle. A failed copy or compression clears `copied`, and the area
        // is then saved straight from `top`.
        if (copied && target == gfx::FmtA8R8G8B8) picture = std::move(argb);
        std::string path = os::ResolvePath(file);
        saved = copied ? imaging::SaveSurfaceToFile(path, type, picture.View(), nullptr)
                       : imaging::SaveSurfaceToFile(path, type, top.View(), &area);
    } else {
        saved = imaging::SaveSurfaceToFile(os::ResolvePath(file), type, top.View(), &area);
    }
    if (!saved) {
        RecordRuntimeError(ErrImageFailed);
        return 0;
    }
    return 1;
}

int SaveImage(const char* file, int image) { return SaveImageFile(image, file, 0); }

int SaveImageWithCompression(const char* file, int image, int compression) {
    return SaveImageFile(image, file, compression);
}

window::Icon* LoadIconFile(const char* file) {
    if (!file) return nullptr;
    std::shared_ptr<window::Icon> icon = window::LoadIconFile(os::ResolvePath(file), 48, 48);
    if (!icon) return nullptr;
    // The raw pointer is taken first because the move on the next line leaves `icon` empty.
    window::Icon* handle = icon.get();
    Icons()[handle] = std::move(icon);
    return handle;
}

// Drops the map's reference, which destroys the icon unless something else still shares it. A
// handle that is not in the map, null included, changes nothing.
void FreeIconHandle(window::Icon* icon) { Icons().erase(icon); }

}  // namespace korvo::image
