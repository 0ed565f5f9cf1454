// The file-level calls of the imaging service: recognising a file by its first bytes, its
// information, decoding, loading into surfaces and whole images with mip chains, and saving by
// file type. File names given here are Linux paths already resolved by the caller.
#include <algorithm>

#include "platform/imaging/imaging_internal.h"
#include "platform/os/os.h"

namespace korvo::imaging {

using namespace gfx;
using namespace detail;

namespace {

// The same detection serves information queries and full decodes, so both accept the same files;
// `infoOnly` goes through unchanged and the chosen reader decides how much of `out` it fills.
Status Read(std::span<const uint8_t> data, bool infoOnly, Decoded* out) {
    FileFormat type;
    if (!DetectFileFormat(data, &type)) return Status::Fail("not a picture file of a known type");
    switch (type) {
        case FilePng:
            return ReadPng(data, infoOnly, out);
        case FileJpg:
            return ReadJpeg(data, infoOnly, out);
        case FileDds:
            return ReadDds(data, infoOnly, out);
        case FileBmp:
            return ReadBmp(data, infoOnly, out);
        case FileIco:
        case FileCur:
            return ReadIco(data, infoOnly, out);
        case FileDib:
            return ReadDib(data, infoOnly, out);
        // Only FileTga reaches this branch, since DetectFileFormat sets no other value without a
        // case above.
        default:
            return ReadTga(data, infoOnly, out);
    }
}

// On failure `bytes` keeps what it held and the error carries the path.
Status ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    auto data = os::ReadWholeFile(path);
    if (!data) return Status::Fail("cannot read " + path);
    *bytes = std::move(*data);
    return Status::Ok();
}

Status WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (!os::WriteWholeFile(path, bytes.data(), bytes.size())) return Status::Fail("cannot write " + path);
    return Status::Ok();
}

}  // namespace

// `format` is written only when a type is found; on false the caller's value stays as it was.
bool DetectFileFormat(std::span<const uint8_t> d, FileFormat* format) {
    auto starts = [&](std::initializer_list<uint8_t> magic) {
        // The size test comes first, so a file shorter than the signature is never read past its
        // end.
        return d.size() >= magic.size() && std::equal(magic.begin(), magic.end(), d.begin());
    };
    // Signatures are tried before the plausibility tests, which could also accept a file that has
    // one. An icon passes only with at least 22 bytes and a type word of 1 or 2, so reading its
    // low byte `d[2]` is in bounds and enough to tell CUR from ICO.
    FileFormat f;
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        f = FilePng;
    else if (starts({0xFF, 0xD8, 0xFF}))
        f = FileJpg;
    else if (starts({'D', 'D', 'S', ' '}))
        f = FileDds;
    else if (starts({'B', 'M'}))
        f = FileBmp;
    else if (LooksLikeIco(d))
        f = d[2] == 2 ? FileCur : FileIco;
    else if (LooksLikeDib(d))
        f = FileDib;
    else if (LooksLikeTga(d))
        f = FileTga;
    else
        return false;
    *format = f;
    return true;
}

Status GetImageInfoFromMemory(std::span<const uint8_t> data, ImageInfo* info) {
    Decoded d;
    if (Status s = Read(data, true, &d); !s) return s;
    *info = d.info;
    return Status::Ok();
}

Status GetImageInfoFromFile(const std::string& path, ImageInfo* info) {
    std::vector<uint8_t> bytes;
    if (Status s = ReadFile(path, &bytes); !s) return s;
    return GetImageInfoFromMemory(bytes, info);
}

Status DecodeImage(std::span<const uint8_t> data, Image* out, ImageInfo* info) {
    Decoded d;
    if (Status s = Read(data, false, &d); !s) return s;
    if (info) *info = d.info;
    *out = std::move(d.image);
    return Status::Ok();
}

// `info` is filled as soon as decoding succeeds, so it describes the file even when the copy into
// `dst` then fails. CreateImageFromMemory differs: it fills `info` only after the whole image is
// made.
Status LoadSurfaceFromMemory(SurfaceView dst, const Rect* dstRect, std::span<const uint8_t> file,
                             const Rect* srcRect, uint32_t filter, uint32_t colorKey, ImageInfo* info) {
    Decoded d;
    if (Status s = Read(file, false, &d); !s) return s;
    if (info) *info = d.info;
    return LoadSurfaceFromSurface(dst, dstRect, d.image.At(0, 0).View(), srcRect, filter, colorKey);
}

Status LoadSurfaceFromFile(SurfaceView dst, const Rect* dstRect, const std::string& path, const Rect* srcRect,
                           uint32_t filter, uint32_t colorKey, ImageInfo* info) {
    std::vector<uint8_t> bytes;
    if (Status s = ReadFile(path, &bytes); !s) return s;
    return LoadSurfaceFromMemory(dst, dstRect, bytes, srcRect, filter, colorKey, info);
}

Status CreateImageFromMemory(std::span<const uint8_t> file, const ImageLoadOptions& o, Image* out,
                             ImageInfo* info) {
    Decoded d;
    if (Status s = Read(file, false, &d); !s) return s;
    // BuildImage takes over the surfaces but not `d.info`, which can still be copied afterwards.
    // Passing false makes the top level come out in the requested format too.
    if (Status s = BuildImage(std::move(d.image), o, false, out); !s) return s;
    if (info) *info = d.info;
    return Status::Ok();
}

Status CreateImageFromFile(const std::string& path, const ImageLoadOptions& options, Image* out,
                           ImageInfo* info) {
    std::vector<uint8_t> bytes;
    if (Status s = ReadFile(path, &bytes); !s) return s;
    return CreateImageFromMemory(bytes, options, out, info);
}

// The rectangle is first copied into a packed image of one level, because SaveImageToMemory and
// the DDS writer behind it take an Image and not a view.
Status SaveSurfaceToMemory(FileFormat format, ConstSurfaceView src, const Rect* srcRect,
                           std::vector<uint8_t>* out) {
    if (!src.bits || src.width <= 0 || src.height <= 0) return Status::Fail("surface without pixels");
    Rect r = srcRect ? *srcRect : Rect{0, 0, src.width, src.height};
    Image img;
    if (!img.Allocate(src.format, std::max(1, r.width()), std::max(1, r.height()), 1, false))
        return Status::Fail("cannot save a surface of format " + FormatName(src.format));
    // Source and destination have the same format, and there is no scaling and no colour key, so
    // this step only cuts the rectangle out.
    if (Status s = LoadSurfaceFromSurface(img.At(0, 0).View(), nullptr, src, &r, FilterNone, 0); !s) return s;
    return SaveImageToMemory(format, img, out);
}

// Encoding finishes in memory before the path is touched, so a surface that cannot be encoded
// leaves an existing file as it was.
Status SaveSurfaceToFile(const std::string& path, FileFormat format, ConstSurfaceView src,
                         const Rect* srcRect) {
    std::vector<uint8_t> bytes;
    if (Status s = SaveSurfaceToMemory(format, src, srcRect, &bytes); !s) return s;
    return WriteFile(path, bytes);
}

// The writers fill a local buffer, and `out` is replaced only after one succeeds.
Status SaveImageToMemory(FileFormat format, const Image& image, std::vector<uint8_t>* out) {
    // Without this test `At(0, 0)` would index an empty vector.
    if (image.surfaces.empty()) return Status::Fail("empty image");
    std::vector<uint8_t> bytes;
    Status s;
    switch (format) {
        // A DIB file is written exactly as a BMP file, with its file header.
        case FileBmp:
        case FileDib:
            s = WriteBmp(image.At(0, 0).View(), &bytes);
            break;
        case FileJpg:
            s = WriteJpeg(image.At(0, 0).View(), 90, &bytes);
            break;
        case FilePng:
            s = WritePng(image.At(0, 0).View(), &bytes);
            break;
        case FileDds:
            s = WriteDds(image, &bytes);
            break;
        // TGA, ICO and CUR end here, as they can be read but not saved; TGA gives "cannot save
        // file type 2".
        default:
            return Status::Fail("cannot save file type " + std::to_string(uint32_t(format)));
    }
    if (!s) return s;
    *out = std::move(bytes);
    return Status::Ok();
}

namespace detail {

// Each face goes through three steps: take over matching stored levels, make level 0 if none
// matched, filter the rest. A 256 x 256 file storing 3 levels, asked for its full chain of 9,
// keeps levels 0 to 2 and gets 3 to 8 filtered from level 2. `out` is set only on success, but
// `src` may have lost surfaces even on failure.
Status BuildImage(Image&& src, const ImageLoadOptions& o, bool keepStoredFormat, Image* out) {
    int width = o.width > 0 ? o.width : src.width;
    int height = o.height > 0 ? o.height : src.height;
    if (o.cube) height = width;  // cube faces are square
    uint32_t format = o.format != FmtUnknown ? o.format : src.format;
    auto cannot = [&] {
        return Status::Fail("cannot make an image of " + std::to_string(width) + " x " +
                            std::to_string(height) + " in format " + FormatName(format));
    };
    // RowBytes gives 0 for an unknown format, so this refuses bad formats as well as bad sizes
    // before any pixels are allocated.
    if (!CheckSize(width, height) || RowBytes(format, width) == 0) return cannot();
    // The image's shape; its surfaces are made level by level below.
    Image img;
    img.format = format;
    img.width = width;
    img.height = height;
    // Too many levels are cut to the full chain: 10 asked for an 8 x 8 image become 4 (8, 4, 2,
    // 1).
    img.levels =
        o.mipLevels <= 0 ? FullMipCount(width, height) : std::min(o.mipLevels, FullMipCount(width, height));
    img.cube = o.cube;
    img.surfaces.assign(size_t(img.Faces()) * img.levels, Surface{});
    // Each side stops at 1 by itself: level 3 of a 16 x 4 image is 2 x 1.
    auto sideAt = [](int side, int level) { return std::max(1, side >> level); };
    for (int face = 0; face < img.Faces(); ++face) {
        // A 2-D picture fills every face of a cube; a cube file gives its faces in order.
        const int srcFace = src.cube ? face : 0;
        // A 2-D picture is read once for each cube face, so faces 0 to 4 must copy it and only
        // face 5 may move it; moving earlier would leave the later faces empty surfaces.
        const bool lastUse = src.cube || face == img.Faces() - 1;
        // Counts the levels this face already has, and so is also the index of the first one
        // missing. A colour key rules out taking any over, because the key must be applied to the
        // pixels.
        int level = 0;
        // Stored levels are taken over as they are while their size and format match (the top
        // level in any format when the caller converts it later), moved when no other face
        // needs them.
        while (level < img.levels && level < src.levels && o.colorKey == 0 &&
               (src.format == format || (keepStoredFormat && level == 0)) &&
               src.At(srcFace, level).width == sideAt(width, level) &&
               src.At(srcFace, level).height == sideAt(height, level)) {
            Surface& from = src.At(srcFace, level);
            img.At(face, level) = lastUse ? std::move(from) : from;
            ++level;
        }
        // Size, format or key ruled out the stored top level, so one call scales, converts and
        // keys it. Smaller stored levels are then ignored, even one of the right size: a 256 x 256
        // file asked for at 128 x 128 is resampled from its level 0, not taken from its level 1.
        if (level == 0) {
            Surface& top = img.At(face, 0);
            // Written whole by the copy below (or the image fails): not cleared first.
            if (!top.AllocateUncleared(format, width, height)) return cannot();
            if (Status s = LoadSurfaceFromSurface(top.View(), nullptr, src.At(srcFace, 0).View(), nullptr,
                                                  o.filter, o.colorKey);
                !s)
                return s;
            level = 1;
        }
        // The levels still to make get their shape here and their pixels from the mip filter.
        for (int l = level; l < img.levels; ++l) {
            Surface& s = img.At(face, l);
            // This is the requested format even where `keepStoredFormat` left the top level in
            // another.
            s.format = format;
            s.width = sideAt(width, l);
            s.height = sideAt(height, l);
            s.pitch = int(RowBytes(format, s.width));
            s.bytes.clear();
        }
        if (level < img.levels) {
            // Filter this face's remaining chain from the last level it has.
            Image one;
            // The face is wrapped as a one-face image because FilterMipChain works on every face,
            // and the others may be unbuilt or have a different first missing level. Its level 0
            // is the last level at hand: with `level` 3 of 9 it holds 7 levels, and its level 0 is
            // level 2 of `img`.
            one.format = format;
            one.width = img.At(face, level - 1).width;
            one.height = img.At(face, level - 1).height;
            one.levels = img.levels - (level - 1);
            // Surfaces are lent by moving, not copied, and the loop after the filter puts each
            // back in its slot.
            for (int l = level - 1; l < img.levels; ++l) one.surfaces.push_back(std::move(img.At(face, l)));
            Status s = FilterMipChain(one, 0, o.mipFilter);
            for (int l = level - 1; l < img.levels; ++l)
                img.At(face, l) = std::move(one.surfaces[l - (level - 1)]);
            if (!s) return s;
        }
    }
    *out = std::move(img);
    return Status::Ok();
}

void SetSingleInfo(Decoded* out, FileFormat file, uint32_t format, int width, int height) {
    // Starting from a fresh ImageInfo sets depth and mip levels to 1 and the type to a 2-D
    // texture, and drops anything left from an earlier use.
    out->info = ImageInfo{};
    out->info.width = width;
    out->info.height = height;
    out->info.format = format;
    out->info.fileFormat = file;
}

// The shape is read from `picture` before the last line moves it away.
void SetSinglePicture(Decoded* out, Surface picture) {
    out->image = Image{};
    out->image.format = picture.format;
    out->image.width = picture.width;
    out->image.height = picture.height;
    out->image.levels = 1;
    out->image.surfaces.push_back(std::move(picture));
}

// `bytes` must already hold `height` rows of RowBytes(format, width) bytes each; the buffer is
// taken over, and its length is not compared with the shape.
Surface PackedSurface(uint32_t format, int width, int height, os::UnclearedBytes bytes) {
    Surface s;
    s.format = format;
    s.width = width;
    s.height = height;
    s.pitch = int(RowBytes(format, width));
    s.bytes = std::move(bytes);
    return s;
}

}  // namespace detail

// As with surfaces, the file is written only after the whole image has been encoded.
Status SaveImageToFile(const std::string& path, FileFormat format, const Image& image) {
    std::vector<uint8_t> bytes;
    if (Status s = SaveImageToMemory(format, image, &bytes); !s) return s;
    return WriteFile(path, bytes);
}

}  // namespace korvo::imaging
