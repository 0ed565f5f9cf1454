// TGA files of the imaging service: colour-mapped, true-colour and grey pictures, plain and
// run-length encoded, in either row order and direction. Sizes, palette indices and runs are
// checked against the data.
#include <algorithm>

#include "platform/imaging/imaging_internal.h"

namespace korvo::imaging::detail {

using namespace gfx;

namespace {

// The 18 header bytes widened to int, so that a difference such as stored index minus mapFirst can
// go negative instead of wrapping. LooksLikeTga and ReadTga both fill one through ParseHeader and
// run Validate on it before using its sizes.
struct TgaHeader {
    int idLength, colorMapType, imageType;
    int mapFirst, mapLength, mapEntryBits;
    int width, height, bits, descriptor;
};

// The reads follow the file's byte order, so their sequence is fixed: 3 + 4 + 1 + 4 + 4 + 2 = 18
// bytes. Nothing is checked here: LooksLikeTga measures the data beforehand and ReadTga asks
// r.failed() afterwards.
TgaHeader ParseHeader(ByteReader& r) {
    TgaHeader h;
    h.idLength = r.U8();
    h.colorMapType = r.U8();
    h.imageType = r.U8();
    h.mapFirst = r.U16();
    h.mapLength = r.U16();
    h.mapEntryBits = r.U8();
    // The picture's x and y origin, read to move past them and otherwise ignored.
    r.U16();
    r.U16();
    h.width = r.U16();
    h.height = r.U16();
    h.bits = r.U8();
    h.descriptor = r.U8();
    return h;
}

Status Validate(const TgaHeader& h) {
    // Bit 3 of the type marks run-length encoding. Clearing it leaves the kind of pixel: type 10
    // gives 2, the same true-colour rules as type 2.
    int base = h.imageType & ~8;
    if (h.colorMapType > 1) return Status::Fail("not a TGA file");
    if (h.imageType != 1 && h.imageType != 2 && h.imageType != 3 && h.imageType != 9 && h.imageType != 10 &&
        h.imageType != 11)
        return Status::Fail("unsupported TGA image type");
    if (base == 1) {
        if (h.colorMapType != 1 || (h.bits != 8 && h.bits != 16))
            return Status::Fail("bad colour-mapped TGA");
        if (h.mapEntryBits != 15 && h.mapEntryBits != 16 && h.mapEntryBits != 24 && h.mapEntryBits != 32)
            return Status::Fail("bad TGA colour map entry size");
        if (h.mapLength == 0) return Status::Fail("empty TGA colour map");
    } else if (base == 2) {
        if (h.bits != 15 && h.bits != 16 && h.bits != 24 && h.bits != 32)
            return Status::Fail("bad TGA depth");
    } else if (h.bits != 8 && h.bits != 16) {
        return Status::Fail("bad TGA grey depth");
    }
    // True-colour and grey files may carry a map as well. Its entry size still has to be valid,
    // because ReadTga works out from it how many bytes to skip.
    if (h.colorMapType == 1 && h.mapEntryBits != 15 && h.mapEntryBits != 16 && h.mapEntryBits != 24 &&
        h.mapEntryBits != 32)
        return Status::Fail("bad TGA colour map entry size");
    return CheckPictureSize(h.width, h.height);
}

int AlphaBits(const TgaHeader& h) { return h.descriptor & 0x0F; }

// The format the stored pixels decode to.
uint32_t OwnFormat(const TgaHeader& h) {
    switch (h.imageType & ~8) {
        case 1: {
            // 32-bit entries keep their alpha whatever the descriptor says, 16-bit entries need
            // alpha bits declared there, and 15-bit entries have none.
            bool alpha = h.mapEntryBits == 32 || (h.mapEntryBits == 16 && AlphaBits(h) > 0);
            return alpha ? FmtA8R8G8B8 : FmtX8R8G8B8;
        }
        case 2:
            // With no alpha bits declared the fourth byte carries no meaning, so the picture
            // becomes X8R8G8B8 and ReadTga writes 0xFF there.
            if (h.bits == 32) return AlphaBits(h) > 0 ? FmtA8R8G8B8 : FmtX8R8G8B8;
            if (h.bits == 24) return FmtR8G8B8;
            return (h.bits == 16 && AlphaBits(h) > 0) ? FmtA1R5G5B5 : FmtX1R5G5B5;
        default:
            return h.bits == 16 ? FmtA8L8 : FmtL8;
    }
}

// A colour-map entry as A8R8G8B8.
uint32_t MapEntry(const uint8_t* p, int bits, bool alpha) {
    switch (bits) {
        case 15:
        case 16: {
            uint32_t v = ExpandPixel(*LayoutOf(FmtA1R5G5B5), uint32_t(p[0] | p[1] << 8));
            // Unless the top bit counts as alpha the entry is forced opaque, since that bit may
            // well be 0 in such maps.
            return (bits == 16 && alpha) ? v : (v | 0xFF000000u);
        }
        case 24:
            return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        default:
            return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
}

}  // namespace

bool LooksLikeTga(std::span<const uint8_t> data) {
    if (data.size() < 18) return false;
    ByteReader r(data);
    TgaHeader h = ParseHeader(r);
    // TGA data has no leading signature, so a plausible header and enough data must stand in for
    // one.
    if (!Validate(h)) return false;
    size_t mapBytes = h.colorMapType ? size_t(h.mapLength) * ((h.mapEntryBits + 7) / 8) : 0;
    // At least one byte must follow the id and the map. With no id and 256 entries of 24 bits that
    // is 18 + 768 = 786, so 787 bytes pass and 786 do not.
    return 18 + size_t(h.idLength) + mapBytes < data.size();
}

Status ReadTga(std::span<const uint8_t> data, bool infoOnly, Decoded* out) {
    ByteReader r(data);
    TgaHeader h = ParseHeader(r);
    if (r.failed()) return Status::Fail("TGA header truncated");
    if (Status s = Validate(h); !s) return s;
    uint32_t own = OwnFormat(h);
    // The information is filled in before any pixel is read, so it is set even when the pixel data
    // later turns out to be bad.
    SetSingleInfo(out, FileTga, own, h.width, h.height);
    if (infoOnly) return Status::Ok();

    if (!r.Skip(size_t(h.idLength))) return Status::Fail("TGA truncated");
    std::vector<uint32_t> map;
    if (h.colorMapType == 1) {
        int entryBytes = (h.mapEntryBits + 7) / 8;
        const uint8_t* p = r.Take(size_t(h.mapLength) * entryBytes);
        if (!p) return Status::Fail("TGA colour map truncated");
        // Only colour-mapped pictures use the map; others merely skip it.
        if ((h.imageType & ~8) == 1) {
            map.resize(h.mapLength);
            for (int i = 0; i < h.mapLength; ++i)
                map[i] = MapEntry(p + size_t(i) * entryBytes, h.mapEntryBits, own == FmtA8R8G8B8);
        }
    }

    // Stored pixels: palette indices, true-colour values or grey, each `bytes` long.
    int bytes = (h.bits + 7) / 8;
    size_t count = size_t(h.width) * h.height;
    os::UnclearedBytes raw;  // every stored pixel written before any is read
    if (h.imageType & 8) {
        // A packet of at least 1 + `bytes` bytes stands for at most 128 pixels: runs that cannot
        // cover the picture are refused before its memory is taken.
        if (count > r.left() / (1 + size_t(bytes)) * 128) return Status::Fail("TGA run data truncated");
        raw.resize(count * bytes);
        size_t done = 0;
        while (done < count) {
            uint8_t head = r.U8();
            if (r.failed()) return Status::Fail("TGA run data truncated");
            // Pixels are counted over the whole picture, so a packet may cross from one row into
            // the next. With 100 pixels left, a packet of 128 gives n = 100.
            size_t n = std::min<size_t>((head & 0x7F) + 1, count - done);  // runs may not overrun
            if (head & 0x80) {
                const uint8_t* p = r.Take(bytes);
                if (!p) return Status::Fail("TGA run data truncated");
                for (size_t i = 0; i < n; ++i) std::memcpy(raw.data() + (done + i) * bytes, p, bytes);
            } else {
                // The packet's full length is taken although only n pixels are copied, so a last
                // packet cut short by the end of the data fails even if the picture needs no more
                // of it.
                const uint8_t* p = r.Take(size_t((head & 0x7F) + 1) * bytes);
                if (!p) return Status::Fail("TGA run data truncated");
                std::memcpy(raw.data() + done * bytes, p, n * bytes);
            }
            done += n;
        }
    } else {
        const uint8_t* p = r.Take(count * bytes);
        if (!p) return Status::Fail("TGA pixel data truncated");
        raw.assign(p, p + count * bytes);
    }

    Image img;
    // Every pixel of every row is written below (or the picture fails): not cleared first.
    if (!img.Allocate(own, h.width, h.height, 1, false, false))
        return Status::Fail("cannot hold the TGA picture");
    Surface& s = img.At(0, 0);
    bool topDown = h.descriptor & 0x20, rightToLeft = h.descriptor & 0x10;
    int outBytes = FormatBits(own) / 8;
    for (int y = 0; y < h.height; ++y) {
        // Output rows run from the top. In a bottom-up file of height 4, output row 0 comes from
        // stored row 3.
        const uint8_t* src = raw.data() + size_t(topDown ? y : h.height - 1 - y) * h.width * bytes;
        uint8_t* dst = s.Row(y);
        for (int x = 0; x < h.width; ++x) {
            const uint8_t* p = src + size_t(rightToLeft ? h.width - 1 - x : x) * bytes;
            uint8_t* o = dst + size_t(x) * outBytes;
            // Validate refuses an empty map for colour-mapped pictures, so an empty `map` here
            // means the stored values are the pixels themselves.
            if (!map.empty()) {
                // Stored indices count from mapFirst: with mapFirst 16, a stored 20 picks map[4],
                // while a stored 10 gives -6 and is refused.
                int index = (bytes == 2 ? (p[0] | p[1] << 8) : p[0]) - h.mapFirst;
                if (index < 0 || index >= int(map.size()))
                    return Status::Fail("TGA palette index out of range");
                uint32_t c = map[index];
                std::memcpy(o, &c, 4);
            } else if (bytes == 4 && own == FmtX8R8G8B8) {
                std::memcpy(o, p, 4);
                o[3] = 0xFF;
            } else {
                // Here the stored and output pixels have the same size and layout, so the bytes
                // are copied as they are.
                std::memcpy(o, p, outBytes);
            }
        }
    }
    // The image is handed over once complete; a failure above leaves out->image as it was.
    out->image = std::move(img);
    return Status::Ok();
}

}  // namespace korvo::imaging::detail
