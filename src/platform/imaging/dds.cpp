// DDS files of the imaging service: 2-D pictures and cube maps with their mip levels, DXT1-DXT5,
// uncompressed formats by bit masks or format number; and the DDS writer. The stored levels are
// checked against the file's size before anything is copied.
#include <algorithm>

#include "platform/imaging/imaging_internal.h"

namespace korvo::imaging::detail {

using namespace gfx;

namespace {

// WriteDds sets this bit only when the image has more than one level. ReadDds uses the header's
// level count only when the bit is set and otherwise takes a single level.
constexpr uint32_t DdsdMipmapCount = 0x20000;
constexpr uint32_t DdsdPitch = 0x8;
constexpr uint32_t DdsdLinearSize = 0x80000;
constexpr uint32_t DdsdRequired = 0x1 | 0x2 | 0x4 | 0x1000;  // caps, height, width, pixel format
constexpr uint32_t DdpfAlphaPixels = 0x1;
constexpr uint32_t DdpfAlpha = 0x2;
constexpr uint32_t DdpfFourCC = 0x4;
constexpr uint32_t DdpfRgb = 0x40;
constexpr uint32_t DdpfLuminance = 0x20000;
constexpr uint32_t DdsCapsComplex = 0x8;
constexpr uint32_t DdsCapsTexture = 0x1000;
constexpr uint32_t DdsCapsMipmap = 0x400000;
constexpr uint32_t Caps2Cubemap = 0x200;
// Bits 10 to 15, one for each cube face. ReadDds insists on all six because it sizes the pixel
// data as six equal chains.
constexpr uint32_t Caps2AllFaces = 0xFC00;
constexpr uint32_t Caps2Volume = 0x200000;

// Formats a file may name by number in its four-character code, kept as they are.
bool RawFormatByNumber(uint32_t code) {
    switch (code) {
        case FmtA16B16G16R16:
        case FmtR32F:
        case FmtA32B32G32R32F:
        case FmtG16R16:
        case FmtL16:
        case FmtA2B10G10R10:
        case FmtA2R10G10B10:
        case FmtV8U8:
        case FmtQ8W8V8U8:
        case FmtV16U16:
            return true;
        default:
            return LayoutOf(code) != nullptr;
    }
}

// The header's pixel format block without its leading size, in the order ReadDds reads it. r, g, b
// and a are bit masks within a pixel of `bits` bits.
struct PixelFormat {
    uint32_t flags, fourCC, bits, r, g, b, a;
};

// The stored format, or FmtUnknown with `custom` filled for bit masks of no known format
// (expanded to A8R8G8B8 / X8R8G8B8 on reading).
uint32_t StoredFormat(const PixelFormat& pf, PixelLayout* custom, Status* why) {
    // A four-character code takes precedence: the bit count and the masks are not looked at when
    // this flag is set.
    if (pf.flags & DdpfFourCC) {
        switch (pf.fourCC) {
            case FmtDXT1:
            case FmtDXT2:
            case FmtDXT3:
            case FmtDXT4:
            case FmtDXT5:
                return pf.fourCC;
        }
        if (RawFormatByNumber(pf.fourCC)) return pf.fourCC;
        *why = Status::Fail("unsupported DDS format " + FormatName(pf.fourCC));
        return FmtUnknown;
    }
    // An alpha mask counts only when a flag announces it: with a = 0xFF000000 and neither flag
    // set, the pixel is treated as having no alpha.
    uint32_t a = (pf.flags & (DdpfAlphaPixels | DdpfAlpha)) ? pf.a : 0;
    bool lum = pf.flags & DdpfLuminance;
    // Allowing only whole-byte pixels keeps the shift below in range and lets ReadDds compute a
    // row as width * (bits / 8).
    if (!(pf.flags & (DdpfRgb | DdpfLuminance | DdpfAlpha)) ||
        (pf.bits != 8 && pf.bits != 16 && pf.bits != 24 && pf.bits != 32)) {
        *why = Status::Fail("unsupported DDS pixel format");
        return FmtUnknown;
    }
    // Grey travels in r alone, so whatever a luminance file puts in the green and blue masks is
    // dropped.
    uint32_t r = pf.r, g = lum ? 0 : pf.g, b = lum ? 0 : pf.b;
    if ((pf.flags & DdpfAlpha) && !(pf.flags & (DdpfRgb | DdpfLuminance))) r = g = b = 0;
    if (lum) {
        // Writers disagree on the grey channel's mask (0xFF, the red mask of an RGB file, none at
        // all): one that is empty or reaches outside the pixel means the bits alpha leaves.
        const uint32_t pixel = pf.bits == 32 ? 0xFFFFFFFFu : (1u << pf.bits) - 1;
        // With 16 bits, a = 0xFF00 and r = 0xFF0000, pixel is 0xFFFF and r reaches outside it, so
        // r becomes 0x00FF.
        if (r == 0 || (r & ~pixel)) r = pixel & ~a;
    }
    uint32_t f = FormatFromMasks(int(pf.bits), r, g, b, a, lum);
    if (f != FmtUnknown) return f;
    if ((r | g | b | a) == 0) {
        *why = Status::Fail("DDS pixel format without channels");
        return FmtUnknown;
    }
    *custom = PixelLayout{FmtUnknown, int(pf.bits), r, g, b, a, lum};
    // FmtUnknown is a success here. The caller tells it from a failure by custom.bits, which is
    // filled on this path only.
    return FmtUnknown;
}

}  // namespace

// Settles the format and proves the data length before it allocates or copies. out->info is filled
// before the length check, so it may hold values even when the call fails; out->image is replaced
// only on full success.
Status ReadDds(std::span<const uint8_t> data, bool infoOnly, Decoded* out) {
    ByteReader r(data);
    if (r.U32() != MakeFourCC('D', 'D', 'S', ' ')) return Status::Fail("not a DDS file");
    uint32_t size = r.U32(), flags = r.U32();
    // Held in 64 bits so that a header value of 2^31 or more reaches CheckPictureSize unwrapped,
    // ahead of the casts to int.
    int64_t height = r.U32(), width = r.U32();
    r.U32();  // pitch or linear size: rows are computed from the format instead
    r.U32();  // depth
    uint32_t mips = r.U32();
    // The reserved bytes end at offset 76, where the pixel format block begins.
    r.Skip(44);
    PixelFormat pf;
    uint32_t pfSize = r.U32();
    pf.flags = r.U32(), pf.fourCC = r.U32(), pf.bits = r.U32();
    pf.r = r.U32(), pf.g = r.U32(), pf.b = r.U32(), pf.a = r.U32();
    r.U32();  // caps
    uint32_t caps2 = r.U32();
    r.Skip(12);
    // One check covers all the reads above, so it must come before any of the fields is used. The
    // header ends at offset 128 and the pixels follow.
    if (r.failed()) return Status::Fail("DDS header truncated");
    if (size != 124 || pfSize != 32) return Status::Fail("bad DDS header size");
    if ((pf.flags & DdpfFourCC) && pf.fourCC == MakeFourCC('D', 'X', '1', '0'))
        return Status::Fail("unsupported DDS extended header");
    if (caps2 & Caps2Volume) return Status::Fail("unsupported DDS volume texture");
    if (Status s = CheckPictureSize(width, height); !s) return s;
    bool cube = caps2 & Caps2Cubemap;
    if (cube && (caps2 & Caps2AllFaces) != Caps2AllFaces)
        return Status::Fail("DDS cube map without all six faces");
    if (cube && width != height) return Status::Fail("DDS cube map faces not square");
    (void)flags;

    PixelLayout custom;
    Status why;
    uint32_t stored = StoredFormat(pf, &custom, &why);
    if (stored == FmtUnknown && custom.bits == 0) return why;
    // Masks of no known format are expanded to 32 bits, so the image reports the expanded format,
    // with alpha only if the file has an alpha mask.
    uint32_t own = stored != FmtUnknown ? stored : (custom.a ? uint32_t(FmtA8R8G8B8) : uint32_t(FmtX8R8G8B8));
    int full = FullMipCount(int(width), int(height));
    // A count beyond the full chain is cut: 256x64 has 9 levels, so a header that claims 20 yields
    // 9.
    int levels = (flags & DdsdMipmapCount) && mips > 0 ? int(std::min<uint32_t>(mips, uint32_t(full))) : 1;

    ImageInfo& info = out->info;
    info = ImageInfo{};
    info.width = int(width);
    info.height = int(height);
    info.mipLevels = levels;
    info.format = own;
    info.resourceType = cube ? ResourceCubeTexture : ResourceTexture;
    info.fileFormat = FileDds;

    // Every face's chain must be present in full.
    uint32_t storedForSize = stored != FmtUnknown ? stored : FmtUnknown;
    uint64_t need = 0;
    for (int l = 0; l < levels; ++l) {
        // The shorter side stays at 1 once it is used up: level 2 of an 8x2 picture is 2x1.
        int w = std::max(1, int(width) >> l), h = std::max(1, int(height) >> l);
        // A custom format is counted at the file's own width: a 24-bit level of 100x10 needs 3000
        // bytes here, though the expanded image holds 4000.
        need += storedForSize ? SurfaceBytes(storedForSize, w, h) : size_t(w) * h * (custom.bits / 8);
    }
    need *= cube ? 6 : 1;
    if (need == 0) return Status::Fail("unsupported DDS pixel format");
    // Bytes after the last level are accepted. The Take calls below rely on this check, and it
    // runs for infoOnly as well.
    if (need > r.left()) return Status::Fail("DDS pixel data truncated");
    if (infoOnly) return Status::Ok();

    Image img;
    if (!img.Allocate(own, int(width), int(height), levels, cube))
        return Status::Fail("cannot hold the DDS picture");
    // The file keeps the whole mip chain of one face before the next face starts, so the face loop
    // has to be the outer one.
    for (int face = 0; face < img.Faces(); ++face) {
        for (int l = 0; l < levels; ++l) {
            Surface& s = img.At(face, l);
            if (stored != FmtUnknown) {
                const uint8_t* p = r.Take(s.bytes.size());
                std::memcpy(s.bytes.data(), p, s.bytes.size());
            } else {
                size_t rowBytes = size_t(s.width) * (custom.bits / 8);
                for (int y = 0; y < s.height; ++y)
                    DecodeRow(custom, r.Take(rowBytes), s.width, reinterpret_cast<uint32_t*>(s.Row(y)));
            }
        }
    }
    out->image = std::move(img);
    return Status::Ok();
}

// `out` is cleared only after the image and its format are accepted, so a failed call leaves its
// old contents.
Status WriteDds(const Image& image, std::vector<uint8_t>* out) {
    if (image.surfaces.empty() || image.levels <= 0) return Status::Fail("empty image");
    uint32_t f = image.format;
    if (RowBytes(f, 1) == 0) return Status::Fail("cannot save pixel format " + FormatName(f));
    const PixelLayout* l = LayoutOf(f);
    bool dxt = IsCompressed(f);
    std::vector<uint8_t>& o = *out;
    o.clear();
    Put32(o, MakeFourCC('D', 'D', 'S', ' '));
    Put32(o, 124);
    uint32_t flags =
        DdsdRequired | (dxt ? DdsdLinearSize : DdsdPitch) | (image.levels > 1 ? DdsdMipmapCount : 0);
    Put32(o, flags);
    Put32(o, uint32_t(image.height));
    Put32(o, uint32_t(image.width));
    // Compressed formats give the byte size of the top level, others the bytes of one row: 256x256
    // is 32768 for DXT1 and 1024 for A8R8G8B8.
    Put32(o, uint32_t(dxt ? SurfaceBytes(f, image.width, image.height) : RowBytes(f, image.width)));
    Put32(o, 0);
    Put32(o, uint32_t(image.levels));
    o.resize(o.size() + 44, 0);
    Put32(o, 32);
    if (dxt || !l || l->missingColour) {
        // DXT by its code, other formats without masks by their number.
        Put32(o, DdpfFourCC);
        Put32(o, f);
        // Zeros for the bit count and the four masks keep the block at its full 32 bytes.
        for (int i = 0; i < 5; ++i) Put32(o, 0);
    } else {
        // Luminance is tested before the colour masks because a grey layout also has its mask in r
        // and would otherwise go out as RGB. Alpha without colour gets DdpfAlpha alone; next to
        // colour or grey it adds DdpfAlphaPixels.
        uint32_t pfFlags = (l->luminance           ? DdpfLuminance
                            : (l->r | l->g | l->b) ? DdpfRgb
                                                   : DdpfAlpha) |
                           (l->a && (l->r | l->g | l->b) ? DdpfAlphaPixels : 0);
        Put32(o, pfFlags);
        Put32(o, 0);
        Put32(o, uint32_t(l->bits));
        Put32(o, l->r);
        Put32(o, l->g);
        Put32(o, l->b);
        Put32(o, l->a);
    }
    uint32_t caps = DdsCapsTexture | (image.levels > 1 ? DdsCapsComplex | DdsCapsMipmap : 0) |
                    (image.cube ? DdsCapsComplex : 0);
    Put32(o, caps);
    // Claims all six faces, as ReadDds requires of a cube map.
    Put32(o, image.cube ? Caps2Cubemap | Caps2AllFaces : 0);
    o.resize(o.size() + 12, 0);
    for (int face = 0; face < image.Faces(); ++face) {
        for (int lv = 0; lv < image.levels; ++lv) {
            const Surface& s = image.At(face, lv);
            size_t rowBytes = RowBytes(f, s.width);
            // Only rowBytes of each row go out, so padding in a surface's pitch never reaches the
            // file.
            for (int y = 0; y < RowCount(f, s.height); ++y) o.insert(o.end(), s.Row(y), s.Row(y) + rowBytes);
        }
    }
    return Status::Ok();
}

}  // namespace korvo::imaging::detail
