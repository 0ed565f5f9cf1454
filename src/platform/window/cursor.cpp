// Icon and cursor files (.ico, .cur) decoded by our own parser, hardened against bad files:
// every count, offset and size is checked against the data and dimensions are capped. Also the
// current cursor, the cursor show counter and the pointer position.
#include <SDL2/SDL.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>

#include "platform/os/os.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace korvo::window {
namespace {

constexpr int MaxIconSide = 256;
constexpr size_t MaxEntries = 512;
constexpr int64_t MaxIconFileSize = 16 << 20;

uint16_t U16(std::span<const uint8_t> d, size_t o) { return static_cast<uint16_t>(d[o] | (d[o + 1] << 8)); }
uint32_t U32(std::span<const uint8_t> d, size_t o) {
    return static_cast<uint32_t>(d[o]) | (static_cast<uint32_t>(d[o + 1]) << 8) |
           (static_cast<uint32_t>(d[o + 2]) << 16) | (static_cast<uint32_t>(d[o + 3]) << 24);
}
uint32_t Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) |
           (static_cast<uint32_t>(g) << 8) | b;
}

struct DirEntry {
    int width, height;  // as the directory states them (0 means 256)
    int hotX, hotY;     // cursor files only
    int bitCount;       // icon files only
    uint32_t size, offset;
};

std::optional<IconImage> DecodePng(std::span<const uint8_t> d) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, d.data(), d.size())) return std::nullopt;
    if (img.width == 0 || img.height == 0 || img.width > MaxIconSide || img.height > MaxIconSide) {
        png_image_free(&img);
        return std::nullopt;
    }
    img.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, bytes.data(), 0, nullptr)) {
        png_image_free(&img);
        return std::nullopt;
    }
    IconImage out;
    out.width = static_cast<int>(img.width);
    out.height = static_cast<int>(img.height);
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = Argb(bytes[i * 4 + 3], bytes[i * 4 + 2], bytes[i * 4 + 1], bytes[i * 4]);
    return out;
}

// A BITMAPINFOHEADER picture: the colour (XOR) rows, then the 1-bit transparency (AND) rows,
// both bottom row first, with a height that counts both.
std::optional<IconImage> DecodeDib(std::span<const uint8_t> d) {
    if (d.size() < 40) return std::nullopt;
    uint32_t headerSize = U32(d, 0);
    auto width = static_cast<int32_t>(U32(d, 4));
    auto doubleHeight = static_cast<int32_t>(U32(d, 8));
    uint16_t bpp = U16(d, 14);
    uint32_t compression = U32(d, 16);
    uint32_t colorsUsed = U32(d, 32);
    if (headerSize < 40 || headerSize > d.size()) return std::nullopt;
    if (width <= 0 || width > MaxIconSide || doubleHeight < 2 || doubleHeight > 2 * MaxIconSide)
        return std::nullopt;
    if (compression != 0) return std::nullopt;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return std::nullopt;
    const int w = width, h = doubleHeight / 2;
    uint64_t paletteCount = 0;
    if (bpp <= 8) {
        paletteCount = 1u << bpp;
        if (colorsUsed != 0 && colorsUsed < paletteCount) paletteCount = colorsUsed;
    }
    const uint64_t paletteOffset = headerSize;
    const uint64_t xorStride = (static_cast<uint64_t>(w) * bpp + 31) / 32 * 4;
    const uint64_t andStride = (static_cast<uint64_t>(w) + 31) / 32 * 4;
    const uint64_t xorOffset = paletteOffset + paletteCount * 4;
    const uint64_t andOffset = xorOffset + xorStride * h;
    if (andOffset > d.size()) return std::nullopt;
    const bool haveMask = andOffset + andStride * h <= d.size();
    if (!haveMask && bpp != 32) return std::nullopt;

    IconImage out;
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<size_t>(w) * h);
    bool anyAlpha = false;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = d.data() + xorOffset + xorStride * (h - 1 - y);
        for (int x = 0; x < w; ++x) {
            uint32_t c = 0;
            if (bpp == 32) {
                c = Argb(row[x * 4 + 3], row[x * 4 + 2], row[x * 4 + 1], row[x * 4]);
                anyAlpha |= row[x * 4 + 3] != 0;
            } else if (bpp == 24) {
                c = Argb(0xFF, row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
            } else {
                uint32_t bit = static_cast<uint32_t>(x) * bpp;
                uint32_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                if (index < paletteCount) {
                    const uint8_t* p = d.data() + paletteOffset + index * 4;
                    c = Argb(0xFF, p[2], p[1], p[0]);
                } else {
                    c = 0xFF000000;
                }
            }
            out.pixels[static_cast<size_t>(y) * w + x] = c;
        }
    }
    if (bpp == 32 && anyAlpha) return out;  // the alpha channel says it all
    for (int y = 0; y < h; ++y) {
        const uint8_t* mask = haveMask ? d.data() + andOffset + andStride * (h - 1 - y) : nullptr;
        for (int x = 0; x < w; ++x) {
            uint32_t& c = out.pixels[static_cast<size_t>(y) * w + x];
            bool transparent = mask && ((mask[x / 8] >> (7 - x % 8)) & 1);
            if (!transparent) {
                c |= 0xFF000000;
            } else {
                // A masked pixel with colour inverts the screen there; shown as solid black.
                c = (c & 0x00FFFFFF) ? 0xFF000000 : 0x00000000;
            }
        }
    }
    return out;
}

IconImage Scale(const IconImage& src, int w, int h) {
    IconImage out;
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        int sy = static_cast<int>(static_cast<int64_t>(y) * src.height / h);
        for (int x = 0; x < w; ++x) {
            int sx = static_cast<int>(static_cast<int64_t>(x) * src.width / w);
            out.pixels[static_cast<size_t>(y) * w + x] = src.pixels[static_cast<size_t>(sy) * src.width + sx];
        }
    }
    out.hotX = static_cast<int>(static_cast<int64_t>(src.hotX) * w / src.width);
    out.hotY = static_cast<int>(static_cast<int64_t>(src.hotY) * h / src.height);
    return out;
}

// Cursor state.
const Cursor* current = nullptr;
SDL_Cursor* applied = nullptr;
bool appliedValid = false;
SDL_Cursor* blankCursor = nullptr;
int showCount = 0;

void Apply(bool force) {
    if (!IsInitialized()) return;
    SDL_Cursor* want = nullptr;
    if (!current) {
        if (!blankCursor) {
            if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_ARGB8888)) {
                SDL_FillRect(s, nullptr, 0);
                blankCursor = SDL_CreateColorCursor(s, 0, 0);
                SDL_FreeSurface(s);
            }
        }
        want = blankCursor;
    } else {
        want = static_cast<SDL_Cursor*>(current->SdlCursor());
    }
    if (!want) want = SDL_GetDefaultCursor();
    if (!want || (!force && appliedValid && want == applied)) return;
    SDL_SetCursor(want);
    applied = want;
    appliedValid = true;
}

}  // namespace

std::optional<IconImage> DecodeIconFile(std::span<const uint8_t> d, int wantWidth, int wantHeight) {
    if (d.size() < 6 || U16(d, 0) != 0) return std::nullopt;
    const uint16_t type = U16(d, 2);
    const size_t count = U16(d, 4);
    if ((type != 1 && type != 2) || count == 0 || count > MaxEntries) return std::nullopt;
    if (d.size() < 6 + 16 * count) return std::nullopt;

    std::vector<DirEntry> entries;
    for (size_t i = 0; i < count; ++i) {
        size_t o = 6 + 16 * i;
        DirEntry e{};
        e.width = d[o] ? d[o] : 256;
        e.height = d[o + 1] ? d[o + 1] : 256;
        e.hotX = type == 2 ? U16(d, o + 4) : -1;
        e.hotY = type == 2 ? U16(d, o + 6) : -1;
        e.bitCount = type == 1 ? U16(d, o + 6) : 0;
        e.size = U32(d, o + 8);
        e.offset = U32(d, o + 12);
        if (e.size == 0 || static_cast<uint64_t>(e.offset) + e.size > d.size()) continue;
        entries.push_back(e);
    }
    // Best entry first: the wanted size exactly, then the nearest (larger before smaller), then
    // the deeper colour; without a wanted size the largest.
    auto distance = [&](const DirEntry& e) {
        if (wantWidth <= 0 || wantHeight <= 0) return -(e.width * e.height);
        return std::abs(e.width - wantWidth) * 2 + std::abs(e.height - wantHeight) * 2 +
               ((e.width < wantWidth || e.height < wantHeight) ? 1 : 0);
    };
    std::stable_sort(entries.begin(), entries.end(), [&](const DirEntry& a, const DirEntry& b) {
        int da = distance(a), db = distance(b);
        return da != db ? da < db : a.bitCount > b.bitCount;
    });
    for (const DirEntry& e : entries) {
        std::span<const uint8_t> data = d.subspan(e.offset, e.size);
        static constexpr uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        bool png = data.size() >= 8 && std::equal(pngSignature, pngSignature + 8, data.begin());
        std::optional<IconImage> img = png ? DecodePng(data) : DecodeDib(data);
        if (!img) continue;
        if (e.hotX < 0) {
            img->hotX = img->width / 2;
            img->hotY = img->height / 2;
        } else {
            // Hot spots are given for the directory's size.
            img->hotX = std::clamp(static_cast<int>(static_cast<int64_t>(e.hotX) * img->width / e.width), 0,
                                   img->width - 1);
            img->hotY = std::clamp(static_cast<int>(static_cast<int64_t>(e.hotY) * img->height / e.height), 0,
                                   img->height - 1);
        }
        if (wantWidth > 0 && wantHeight > 0 && (img->width != wantWidth || img->height != wantHeight)) {
            if (wantWidth > MaxIconSide || wantHeight > MaxIconSide) return std::nullopt;
            return Scale(*img, wantWidth, wantHeight);
        }
        return img;
    }
    return std::nullopt;
}

namespace {
std::optional<IconImage> LoadIconImage(const std::string& path, int width, int height) {
    int64_t size = os::FileSize(path);
    if (size <= 0 || size > MaxIconFileSize) return std::nullopt;
    auto bytes = os::ReadWholeFile(path);
    if (!bytes) return std::nullopt;
    return DecodeIconFile(*bytes, width, height);
}
}  // namespace

std::shared_ptr<Icon> LoadIconFile(const std::string& path, int width, int height) {
    auto img = LoadIconImage(path, width, height);
    if (!img) return nullptr;
    return std::make_shared<Icon>(std::move(*img));
}

Cursor::~Cursor() {
    if (current == this) {
        current = nullptr;
        Apply(false);
    }
    if (sdlCursor && IsInitialized()) {
        if (applied == sdlCursor) appliedValid = false;
        SDL_FreeCursor(static_cast<SDL_Cursor*>(sdlCursor));
    }
}

std::unique_ptr<Cursor> LoadCursorFile(const std::string& path, int width, int height) {
    auto img = LoadIconImage(path, width, height);
    if (!img) return nullptr;
    std::unique_ptr<Cursor> c(new Cursor());
    c->img = std::move(*img);
    if (IsInitialized()) {
        SDL_Surface* s =
            SDL_CreateRGBSurfaceWithFormat(0, c->img.width, c->img.height, 32, SDL_PIXELFORMAT_ARGB8888);
        if (s) {
            for (int y = 0; y < c->img.height; ++y)
                std::copy_n(c->img.pixels.data() + static_cast<size_t>(y) * c->img.width, c->img.width,
                            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch));
            c->sdlCursor = SDL_CreateColorCursor(s, c->img.hotX, c->img.hotY);  // null without cursor support
            SDL_FreeSurface(s);
        }
    }
    return c;
}

std::unique_ptr<Cursor> LoadSystemCursor(SystemCursor kind) {
    std::unique_ptr<Cursor> c(new Cursor());
    c->system = true;
    c->kind = kind;
    if (IsInitialized())
        c->sdlCursor = SDL_CreateSystemCursor(kind == SystemCursor::Wait ? SDL_SYSTEM_CURSOR_WAIT
                                                                         : SDL_SYSTEM_CURSOR_ARROW);
    return c;
}

void SetCursor(const Cursor* cursor) {
    current = cursor;
    Apply(false);
}

const Cursor* CurrentCursor() { return current; }

namespace detail {
void ApplyCurrentCursor() {
    if (current) Apply(true);
}
}  // namespace detail

int ShowCursor(bool show) {
    showCount += show ? 1 : -1;
    if (IsInitialized()) SDL_ShowCursor(showCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return showCount;
}

int CursorShowCount() { return showCount; }

bool SetCursorPos(int x, int y) {
    if (!IsInitialized()) return false;
    if (SDL_WarpMouseGlobal(x, y) == 0) return true;
    Window* w = WindowFromSdlId(0);
    if (!w || w->IsDestroyed()) return false;
    Rect r = w->WindowRect();
    SDL_WarpMouseInWindow(w->SdlHandle(), x - r.left, y - r.top);
    return true;
}

Point GetCursorPos() {
    Point p;
    if (IsInitialized()) SDL_GetGlobalMouseState(&p.x, &p.y);
    return p;
}

}  // namespace korvo::window
