// ICO and CUR files of the imaging service: the directory of pictures, each a PNG or a
// device-independent bitmap with its AND mask, decoded to A8R8G8B8 with the cursor hot spots.
#include <algorithm>

#include "platform/imaging/imaging_internal.h"

namespace korvo::imaging {

using namespace gfx;
using namespace detail;

namespace {

// Icon files hold a handful of pictures; a directory claiming thousands is no icon.
constexpr int MaxIconEntries = 512;
// A bitmap info header alone is 40 bytes; a PNG's signature and header chunk take 33.
constexpr uint32_t MinStatedPictureBytes = 33;

}  // namespace

Status ReadIconDirectory(std::span<const uint8_t> data, std::vector<IconEntry>* entries, bool* isCursor,
                         bool skipBadEntries) {
    ByteReader r(data);
    uint16_t reserved = r.U16(), type = r.U16(), count = r.U16();
    if (r.failed() || reserved != 0 || (type != 1 && type != 2))
        return Status::Fail("not an icon or cursor file");
    if (count == 0 || count > MaxIconEntries) return Status::Fail("bad icon picture count");
    const bool cursor = type == 2;
    std::vector<IconEntry> list;
    for (int i = 0; i < count; ++i) {
        IconEntry e;
        int w = r.U8(), h = r.U8();
        e.width = w ? w : 256;
        e.height = h ? h : 256;
        r.U8();
        r.U8();
        // Cursors keep their hot spot here, icons their planes and bit count.
        uint16_t field4 = r.U16(), field6 = r.U16();
        if (cursor) {
            e.hotspotX = field4;
            e.hotspotY = field6;
        } else {
            e.bitCount = field6;
        }
        e.size = r.U32();
        e.offset = r.U32();
        if (r.failed()) return Status::Fail("icon directory truncated");
        // A size too small for any picture (some writers put 8, or 0, there) is no size at all:
        // the picture runs to the end of the file, as other readers take it; its own header
        // then says how much of that it is.
        if (e.offset >= 6 + 16u * count && e.offset < data.size() && e.size < MinStatedPictureBytes)
            e.size = uint32_t(data.size() - e.offset);
        if (e.offset < 6 + 16u * count || e.offset > data.size() || e.size > data.size() - e.offset ||
            e.size < 12) {
            if (skipBadEntries) continue;
            return Status::Fail("icon picture outside the file");
        }
        list.push_back(e);
    }
    *entries = std::move(list);
    if (isCursor) *isCursor = cursor;
    return Status::Ok();
}

Status DecodeIconPicture(std::span<const uint8_t> data, const IconEntry& e, const IconDecodeOptions& options,
                         IconImage* out) {
    if (e.offset > data.size() || e.size > data.size() - e.offset)
        return Status::Fail("icon picture outside the file");
    std::span<const uint8_t> bytes = data.subspan(e.offset, e.size);
    Surface s;
    if (bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') {
        Decoded d;
        if (options.maxSide > 0) {
            if (Status st = ReadPng(bytes, true, &d); !st) return st;
            if (d.info.width > options.maxSide || d.info.height > options.maxSide)
                return Status::Fail("icon picture too large");
        }
        if (Status st = ReadPng(bytes, false, &d); !st) return st;
        if (Status st = ConvertSurface(d.image.At(0, 0).View(), FmtA8R8G8B8, &s); !st) return st;
    } else if (Status st = ReadIconDib(bytes, options, &s); !st) {
        return st;
    }
    out->pixels = std::move(s);
    out->hotspotX = e.hotspotX;
    out->hotspotY = e.hotspotY;
    out->entry = e;
    return Status::Ok();
}

Status DecodeIconFile(std::span<const uint8_t> data, std::vector<IconImage>* out, bool* isCursor) {
    std::vector<IconEntry> entries;
    bool cursor = false;
    if (Status s = ReadIconDirectory(data, &entries, &cursor); !s) return s;
    std::vector<IconImage> images;
    for (const IconEntry& e : entries) {
        IconImage img;
        if (Status s = DecodeIconPicture(data, e, IconDecodeOptions{}, &img); !s) return s;
        images.push_back(std::move(img));
    }
    *out = std::move(images);
    if (isCursor) *isCursor = cursor;
    return Status::Ok();
}

const IconImage* PickIconImage(const std::vector<IconImage>& images, int width, int height) {
    const IconImage* exact = nullptr;
    const IconImage* larger = nullptr;
    const IconImage* largest = nullptr;
    auto area = [](const IconImage& i) { return int64_t(i.pixels.width) * i.pixels.height; };
    for (const IconImage& i : images) {
        if (i.pixels.width == width && i.pixels.height == height && !exact) exact = &i;
        if (i.pixels.width >= width && i.pixels.height >= height && (!larger || area(i) < area(*larger)))
            larger = &i;
        if (!largest || area(i) > area(*largest)) largest = &i;
    }
    return exact ? exact : larger ? larger : largest;
}

namespace detail {

bool LooksLikeIco(std::span<const uint8_t> data) {
    std::vector<IconEntry> entries;
    bool cursor;
    return data.size() >= 22 && ReadIconDirectory(data, &entries, &cursor).ok();
}

Status ReadIco(std::span<const uint8_t> data, bool infoOnly, Decoded* out) {
    std::vector<IconEntry> entries;
    bool cursor = false;
    if (Status s = ReadIconDirectory(data, &entries, &cursor); !s) return s;
    // The largest picture stands for the file.
    size_t best = 0;
    for (size_t i = 1; i < entries.size(); ++i)
        if (int64_t(entries[i].width) * entries[i].height >
            int64_t(entries[best].width) * entries[best].height)
            best = i;
    IconImage img;
    if (Status s = DecodeIconPicture(data, entries[best], IconDecodeOptions{}, &img); !s) return s;
    SetSingleInfo(out, cursor ? FileCur : FileIco, FmtA8R8G8B8, img.pixels.width, img.pixels.height);
    if (infoOnly) return Status::Ok();
    SetSinglePicture(out, std::move(img.pixels));
    return Status::Ok();
}

}  // namespace detail
}  // namespace korvo::imaging
