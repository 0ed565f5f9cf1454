// Image files and pixel conversion on CPU-side images: information, load and save for BMP, DIB,
// JPG (libjpeg-turbo), PNG (libpng), TGA, DDS, ICO and CUR; format conversion with filters, colour
// key and mip chains; DXT encode (libsquish's fit, or a fast encoder of our own for the levels of
// mip chains) and decode. Independent of the graphics device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/formats.h"
#include "platform/os/uncleared.h"

namespace korvo::imaging {

// ---- Results -------------------------------------------------------------------------------
// Every operation reports success or a failure with a readable reason; nothing throws.
struct Status {
    std::string error;  // empty on success
    bool ok() const { return error.empty(); }
    explicit operator bool() const { return ok(); }
    static Status Ok() { return {}; }
    static Status Fail(std::string why) { return {why.empty() ? std::string("failed") : std::move(why)}; }
};

// ---- Limits --------------------------------------------------------------------------------
// Pictures larger than this are refused before any pixel memory is taken.
constexpr int MaxImageSide = 16384;
constexpr int64_t MaxImagePixels = int64_t(1) << 26;  // 64 M pixels, 256 MB at 32 bits
// A reader setting, as libpng's user limits are: the most pixels a picture that a file declares
// may have, MaxImagePixels unless lowered. Programs keep it; a harness that must not take pictures
// that large (the fuzz targets, where filling 256 MB under the sanitizer on a busy machine
// outlasts their timeout whatever the decoder) lowers it. Readers refuse a picture past it as one
// past MaxImagePixels. Values outside 1 to MaxImagePixels set MaxImagePixels.
void SetPictureSizeLimit(int64_t maxPixels);
int64_t PictureSizeLimit();

// ---- File formats --------------------------------------------------------------------------
// The values callers pass as save file types; ICO and CUR are read only.
enum FileFormat : uint32_t {
    FileBmp = 0,
    FileJpg = 1,
    FileTga = 2,
    FilePng = 3,
    FileDds = 4,
    FileDib = 6,
    FileIco = 64,
    FileCur = 65,
};

enum ResourceType : uint32_t { ResourceTexture = 3, ResourceCubeTexture = 5 };

// What a file holds. `format` is the pixel format its pixels decode to when kept as they are:
// palette pictures decode expanded (X8R8G8B8, or A8R8G8B8 when the palette carries alpha).
struct ImageInfo {
    int width = 0, height = 0, depth = 1;
    int mipLevels = 1;
    uint32_t format = gfx::FmtUnknown;
    ResourceType resourceType = ResourceTexture;
    FileFormat fileFormat = FileBmp;
};

// ---- Surfaces and images -------------------------------------------------------------------
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// A view of pixels owned elsewhere (a Surface, or a locked device surface). For DXT formats a row
// is a row of 4x4 blocks and pitch is the bytes of one block row.
struct SurfaceView {
    uint32_t format = gfx::FmtUnknown;
    int width = 0, height = 0;
    ptrdiff_t pitch = 0;
    uint8_t* bits = nullptr;
};
struct ConstSurfaceView {
    uint32_t format = gfx::FmtUnknown;
    int width = 0, height = 0;
    ptrdiff_t pitch = 0;
    const uint8_t* bits = nullptr;
    ConstSurfaceView() = default;
    ConstSurfaceView(uint32_t f, int w, int h, ptrdiff_t p, const uint8_t* b)
        : format(f), width(w), height(h), pitch(p), bits(b) {}
    ConstSurfaceView(const SurfaceView& v)  // NOLINT: a writable view reads as well
        : format(v.format), width(v.width), height(v.height), pitch(v.pitch), bits(v.bits) {}
};

// One picture in one format: a mip level of one face. Rows are packed without padding.
struct Surface {
    uint32_t format = gfx::FmtUnknown;
    int width = 0, height = 0;
    int pitch = 0;
    os::UnclearedBytes bytes;

    // A zero-filled surface; false when the format is unknown or the size is out of range.
    bool Allocate(uint32_t format, int width, int height);
    // The same surface left uncleared, for a caller that writes every row whole before any is read.
    bool AllocateUncleared(uint32_t format, int width, int height);
    uint8_t* Row(int y) { return bytes.data() + size_t(y) * size_t(pitch); }
    const uint8_t* Row(int y) const { return bytes.data() + size_t(y) * size_t(pitch); }
    SurfaceView View() { return {format, width, height, pitch, bytes.data()}; }
    ConstSurfaceView View() const { return {format, width, height, pitch, bytes.data()}; }
};

// A 2-D image with its mip chain, or a cube map of six faces (+x, -x, +y, -y, +z, -z), each with
// the same mip chain. surfaces[face * levels + level].
struct Image {
    uint32_t format = gfx::FmtUnknown;
    int width = 0, height = 0;
    int levels = 0;
    bool cube = false;
    std::vector<Surface> surfaces;

    int Faces() const { return cube ? 6 : 1; }
    Surface& At(int face, int level) { return surfaces[size_t(face) * size_t(levels) + size_t(level)]; }
    const Surface& At(int face, int level) const {
        return surfaces[size_t(face) * size_t(levels) + size_t(level)];
    }
    // Zero-filled levels of halving size (at least 1 x 1); levels 0 means the full chain. Not
    // `cleared`: the levels are left as they come, for a caller that writes each whole.
    bool Allocate(uint32_t format, int width, int height, int levels, bool cube, bool cleared = true);
};

// ---- Pixel formats -------------------------------------------------------------------------
// True for the formats that conversion reads and writes: A8R8G8B8, X8R8G8B8, R8G8B8, R5G6B5,
// X1R5G5B5, A1R5G5B5, A4R4G4B4, X4R4G4B4, R3G3B2, A8R3G3B2, A8, L8, A8L8, A4L4, A8B8G8R8,
// X8B8G8R8, A2R10G10B10, A2B10G10R10, G16R16, L16 and DXT1-DXT5.
bool IsConvertibleFormat(uint32_t format);
bool HasAlpha(uint32_t format);
// Bytes of one row (block row for DXT) and number of rows (block rows) of a surface; 0 when the
// format is unknown.
size_t RowBytes(uint32_t format, int width);
int RowCount(uint32_t format, int height);
size_t SurfaceBytes(uint32_t format, int width, int height);
// Levels of a full mip chain down to 1 x 1.
int FullMipCount(int width, int height);
// The nearest format that the given test accepts, starting with `format` itself and then those
// that keep its channels (R8G8B8 -> X8R8G8B8, L8 -> X8R8G8B8, ...); FmtUnknown when none passes.
uint32_t ClosestFormat(uint32_t format, bool (*accepts)(uint32_t format, void* context), void* context);

// ---- Filters -------------------------------------------------------------------------------
// Filter values as callers pass them; the low byte is the kind, higher bits are flags we ignore.
enum Filter : uint32_t {
    FilterNone = 1,               // no scaling: the source's top-left part, the rest transparent black
    FilterPoint = 2,              // nearest source pixel
    FilterLinear = 3,             // bilinear
    FilterTriangle = 4,           // tent filter over each destination pixel's footprint
    FilterBox = 5,                // average of the covered source area
    FilterDefault = 0xFFFFFFFFu,  // triangle for loads, box for mip chains
};

// ---- Reading files -------------------------------------------------------------------------
// The file type from its first bytes, or false when it is no picture this library reads.
bool DetectFileFormat(std::span<const uint8_t> data, FileFormat* format);
Status GetImageInfoFromMemory(std::span<const uint8_t> data, ImageInfo* info);
Status GetImageInfoFromFile(const std::string& path, ImageInfo* info);
// Decodes the whole file in its own format: every mip level and cube face it stores.
Status DecodeImage(std::span<const uint8_t> data, Image* out, ImageInfo* info = nullptr);

// ---- Loading into surfaces -----------------------------------------------------------------
// Copies a source rectangle into a destination rectangle (null: the whole surface) with format
// conversion and scaling by `filter`. With a colour key (0 for none) every source pixel that,
// expanded to A8R8G8B8, equals the key becomes 0x00000000 before filtering.
Status LoadSurfaceFromSurface(SurfaceView dst, const Rect* dstRect, ConstSurfaceView src, const Rect* srcRect,
                              uint32_t filter, uint32_t colorKey);
// The same with a picture file as the source (its top level, face 0); info may be null.
Status LoadSurfaceFromMemory(SurfaceView dst, const Rect* dstRect, std::span<const uint8_t> file,
                             const Rect* srcRect, uint32_t filter, uint32_t colorKey, ImageInfo* info);
Status LoadSurfaceFromFile(SurfaceView dst, const Rect* dstRect, const std::string& path, const Rect* srcRect,
                           uint32_t filter, uint32_t colorKey, ImageInfo* info);

// Options for making a whole image from a file.
struct ImageLoadOptions {
    int width = 0, height = 0;           // 0: the file's size
    int mipLevels = 0;                   // 0: the full chain
    uint32_t format = gfx::FmtUnknown;   // FmtUnknown: the file's own format
    uint32_t filter = FilterDefault;     // for level 0 when the size or format changes
    uint32_t mipFilter = FilterDefault;  // for the smaller levels
    uint32_t colorKey = 0;               // 0: no key
    bool cube = false;                   // a cube map: six faces (a 2-D picture fills all six)
};
// Decodes a file into a new image of the requested size, levels and format. Mip levels the file
// stores are used as they are when the size and format match; others are made by the mip filter.
Status CreateImageFromMemory(std::span<const uint8_t> file, const ImageLoadOptions& options, Image* out,
                             ImageInfo* info = nullptr);
Status CreateImageFromFile(const std::string& path, const ImageLoadOptions& options, Image* out,
                           ImageInfo* info = nullptr);
// Remakes levels after `fromLevel` of every face from the level above with the mip filter; DXT
// levels are encoded by the fast encoder, at a cost of the order of their pixels'.
Status FilterMipChain(Image& image, int fromLevel, uint32_t mipFilter);

// ---- Conversion and DXT --------------------------------------------------------------------
// A new surface holding the source in another format (same size; no key, no scaling).
Status ConvertSurface(ConstSurfaceView src, uint32_t format, Surface* out);
// DXT blocks from an A8R8G8B8 surface and back. DXT2 and DXT4 hold colour premultiplied by
// alpha; decoding them divides it out again.
Status CompressDxt(ConstSurfaceView argb, uint32_t dxtFormat, Surface* out);
Status DecompressDxt(ConstSurfaceView dxt, Surface* argb);

// ---- Saving --------------------------------------------------------------------------------
// Writes a rectangle of a surface (null: all of it) as a BMP, DIB, JPG, PNG or DDS file. BMP and
// DIB are written as 24-bit pictures, or 32-bit with alpha when the format has alpha; JPG drops
// alpha; PNG keeps grey and alpha; DDS keeps the surface's own format.
Status SaveSurfaceToMemory(FileFormat format, ConstSurfaceView src, const Rect* srcRect,
                           std::vector<uint8_t>* out);
Status SaveSurfaceToFile(const std::string& path, FileFormat format, ConstSurfaceView src,
                         const Rect* srcRect);
// Writes an image: DDS keeps every level and face; the other types write level 0 of face 0.
Status SaveImageToMemory(FileFormat format, const Image& image, std::vector<uint8_t>* out);
Status SaveImageToFile(const std::string& path, FileFormat format, const Image& image);

// ---- Icons and cursors ---------------------------------------------------------------------
// One picture as the file's directory states it.
struct IconEntry {
    int width = 0, height = 0;       // 0 in the file means 256
    int hotspotX = 0, hotspotY = 0;  // cursors only
    int bitCount = 0;                // icons only (0 when the file leaves it open)
    uint32_t size = 0, offset = 0;   // the picture's bytes, inside the file
};
struct IconImage {
    Surface pixels;                  // A8R8G8B8, the AND mask applied as alpha
    int hotspotX = 0, hotspotY = 0;  // cursors only
    IconEntry entry;                 // the directory entry it came from
};
struct IconDecodeOptions {
    // Pixels the AND mask sets over a non-black colour invert the screen where the icon is drawn;
    // true shows them as opaque black (as a cursor shows them), false as transparent.
    bool inversionAsBlack = false;
    // Pictures wider or taller than this are refused before their pixels are decoded (0: only the
    // general limits).
    int maxSide = 0;
};
// Every picture of an ICO or CUR file.
Status DecodeIconFile(std::span<const uint8_t> data, std::vector<IconImage>* out, bool* isCursor = nullptr);
// The directory of an ICO or CUR file. With `skipBadEntries` the entries whose bytes lie outside
// the file are left out (the file fails only when its header or directory is damaged);
// otherwise any such entry fails the file.
Status ReadIconDirectory(std::span<const uint8_t> data, std::vector<IconEntry>* entries, bool* isCursor,
                         bool skipBadEntries = false);
// Decodes the picture of one directory entry (a PNG or a bitmap with its AND mask).
Status DecodeIconPicture(std::span<const uint8_t> data, const IconEntry& entry,
                         const IconDecodeOptions& options, IconImage* out);
// The picture nearest to the wanted size (the exact size, else the smallest larger one, else the
// largest); null for an empty list.
const IconImage* PickIconImage(const std::vector<IconImage>& images, int width, int height);

}  // namespace korvo::imaging
