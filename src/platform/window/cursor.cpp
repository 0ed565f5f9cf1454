// Icon and cursor files (.ico, .cur) for windows and the pointer: the imaging service reads the
// file; here the picture nearest the wanted size is chosen, its hot spot placed and the picture
// scaled. Also the current cursor, the cursor show counter and the pointer position.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/imaging/imaging.h"
#include "platform/os/os.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace korvo::window {
namespace {

// Turns icon and cursor bytes into a 32-bit ARGB picture of the wanted size, and keeps the
// pointer's state on top of SDL. Both file loaders go through LoadIconImage, which bounds the file
// size, and DecodeIconFile, which ranks the directory's entries and takes the first that decodes.
// SetCursor only records a borrowed pointer; Apply turns it into an SDL cursor and remembers what
// it last applied, so that repeated calls cost nothing. A Cursor's destructor withdraws it from
// that shared state before freeing its SDL cursor. SDL is touched only while IsInitialized()
// holds.
constexpr int MaxIconSide = 256;
// 16 << 20 is 16,777,216 bytes (16 MiB), checked before the file is read.
constexpr int64_t MaxIconFileSize = 16 << 20;

// Nearest-neighbour scaling: each target pixel takes one source pixel, with no blending, so alpha
// edges stay hard. Going from 48 to 32 wide, column 31 reads 31 * 48 / 32 = 46. As x < w, the
// source index stays below src.width. The source sides must not be zero, since the hot spot is
// divided by them.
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
    // The hot spot shrinks or grows with the picture and rounds down: 16 in a 48-wide picture
    // becomes 16 * 32 / 48 = 10 in a 32-wide one. One that lies inside the source stays inside the
    // result.
    out.hotX = static_cast<int>(static_cast<int64_t>(src.hotX) * w / src.width);
    out.hotY = static_cast<int>(static_cast<int64_t>(src.hotY) * h / src.height);
    return out;
}

// Cursor state.
const Cursor* current = nullptr;
// The SDL cursor last handed to SDL_SetCursor. It is only compared, never freed through this
// pointer.
SDL_Cursor* applied = nullptr;
// False until the first Apply, and again once the applied cursor is freed, because a new SDL
// cursor may get the same address and would wrongly look already applied.
bool appliedValid = false;
// A transparent 1x1 cursor that stands for "no cursor"; made on first need and then reused.
SDL_Cursor* blankCursor = nullptr;
// The pointer is visible while this is zero or more.
int showCount = 0;

// Brings SDL in line with current: a null current means the blank cursor, not SDL's default. With
// force the cursor is set again even if it was the last one applied.
void Apply(bool force) {
    if (!IsInitialized()) return;
    SDL_Cursor* want = nullptr;
    if (!current) {
        if (!blankCursor) {
            if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_ARGB8888)) {
                SDL_FillRect(s, nullptr, 0);
                // SDL copies the surface's pixels into the cursor, so the surface can be freed
                // right after.
                blankCursor = SDL_CreateColorCursor(s, 0, 0);
                SDL_FreeSurface(s);
            }
        }
        want = blankCursor;
    } else {
        want = static_cast<SDL_Cursor*>(current->SdlCursor());
    }
    // Reached with null when the blank cursor could not be made or the Cursor has no SDL cursor;
    // the default arrow then stands in.
    if (!want) want = SDL_GetDefaultCursor();
    if (!want || (!force && appliedValid && want == applied)) return;
    SDL_SetCursor(want);
    applied = want;
    appliedValid = true;
}

}  // namespace

// Gives nullopt when the directory cannot be read, no entry decodes or the wanted size is too
// large to scale to. If either wanted side is zero or less, the picture keeps its own size.
std::optional<IconImage> DecodeIconFile(std::span<const uint8_t> d, int wantWidth, int wantHeight) {
    std::vector<imaging::IconEntry> entries;
    bool cursor = false;
    // A bad entry leaves the others usable.
    if (!imaging::ReadIconDirectory(d, &entries, &cursor, true)) return std::nullopt;
    // Best entry first: the wanted size exactly, then the nearest (larger before smaller), then
    // the deeper colour; without a wanted size the largest.
    auto distance = [&](const imaging::IconEntry& e) {
        // The negated area makes the largest picture sort first: 48x48 gives -2304, ahead of 32x32
        // with -1024.
        if (wantWidth <= 0 || wantHeight <= 0) return -(e.width * e.height);
        // Doubling leaves the lowest bit free as a tie-breaker against smaller pictures. For a
        // wanted 32x32, a 48x48 entry scores 32 + 32 = 64 and a 16x16 one 32 + 32 + 1 = 65, so the
        // larger wins; an exact match scores 0.
        return std::abs(e.width - wantWidth) * 2 + std::abs(e.height - wantHeight) * 2 +
               ((e.width < wantWidth || e.height < wantHeight) ? 1 : 0);
    };
    // Stable, so entries equal in distance and colour depth keep their order in the file.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const imaging::IconEntry& a, const imaging::IconEntry& b) {
                         int da = distance(a), db = distance(b);
                         return da != db ? da < db : a.bitCount > b.bitCount;
                     });
    imaging::IconDecodeOptions options;
    options.inversionAsBlack = true;  // a cursor cannot invert the screen under it
    options.maxSide = MaxIconSide;
    for (const imaging::IconEntry& e : entries) {
        imaging::IconImage decoded;
        if (!imaging::DecodeIconPicture(d, e, options, &decoded)) continue;  // try the next best
        const imaging::Surface& s = decoded.pixels;
        IconImage img;
        img.width = s.width;
        img.height = s.height;
        img.pixels.resize(static_cast<size_t>(s.width) * s.height);
        for (int y = 0; y < s.height; ++y)  // A8R8G8B8 rows hold the 0xAARRGGBB values in memory order
            std::memcpy(img.pixels.data() + static_cast<size_t>(y) * s.width, s.Row(y),
                        static_cast<size_t>(s.width) * 4);
        // An icon carries no hot spot, so its centre is used: 16,16 for a 32x32 picture.
        if (!cursor) {
            img.hotX = img.width / 2;
            img.hotY = img.height / 2;
        } else {
            // Hot spots are given for the directory's size.
            img.hotX = std::clamp(static_cast<int>(static_cast<int64_t>(e.hotspotX) * img.width / e.width), 0,
                                  img.width - 1);
            // The decoded picture can differ from the size in the directory: hot spot 10 of 32
            // becomes 20 in a 64-high picture. The clamp keeps a hot spot beyond the edge on the
            // last row.
            img.hotY = std::clamp(static_cast<int>(static_cast<int64_t>(e.hotspotY) * img.height / e.height),
                                  0, img.height - 1);
        }
        if (wantWidth > 0 && wantHeight > 0 && (img.width != wantWidth || img.height != wantHeight)) {
            // The limit concerns the wanted size, not this entry, so trying another entry would
            // not help. It also bounds what Scale allocates to 256 * 256 pixels.
            if (wantWidth > MaxIconSide || wantHeight > MaxIconSide) return std::nullopt;
            return Scale(img, wantWidth, wantHeight);
        }
        return img;
    }
    return std::nullopt;
}

namespace {
// Checks the size first, so that an oversized file is never loaded into memory; an empty one gives
// nullopt as well.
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

// The order matters: current is cleared and another cursor applied first, so that SDL is no longer
// showing the one about to be freed.
Cursor::~Cursor() {
    if (current == this) {
        current = nullptr;
        Apply(false);
    }
    if (sdlCursor && IsInitialized()) {
        // Forgets the freed address; otherwise Apply could skip a later cursor allocated at the
        // same place.
        if (applied == sdlCursor) appliedValid = false;
        SDL_FreeCursor(static_cast<SDL_Cursor*>(sdlCursor));
    }
}

// Null only when the picture cannot be loaded. Without SDL running, or if SDL refuses the cursor,
// the object is still returned with its picture but with sdlCursor unset here.
std::unique_ptr<Cursor> LoadCursorFile(const std::string& path, int width, int height) {
    auto img = LoadIconImage(path, width, height);
    if (!img) return nullptr;
    std::unique_ptr<Cursor> c(new Cursor());
    c->img = std::move(*img);
    if (IsInitialized()) {
        SDL_Surface* s =
            SDL_CreateRGBSurfaceWithFormat(0, c->img.width, c->img.height, 32, SDL_PIXELFORMAT_ARGB8888);
        if (s) {
            // Copied row by row because the surface's pitch is in bytes and may be more than width
            // * 4.
            for (int y = 0; y < c->img.height; ++y)
                std::copy_n(c->img.pixels.data() + static_cast<size_t>(y) * c->img.width, c->img.width,
                            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch));
            c->sdlCursor = SDL_CreateColorCursor(s, c->img.hotX, c->img.hotY);  // null without cursor support
            SDL_FreeSurface(s);
        }
    }
    return c;
}

// Always returns an object; every kind other than Wait gets the arrow.
std::unique_ptr<Cursor> LoadSystemCursor(SystemCursor kind) {
    std::unique_ptr<Cursor> c(new Cursor());
    c->system = true;
    c->kind = kind;
    if (IsInitialized())
        c->sdlCursor = SDL_CreateSystemCursor(kind == SystemCursor::Wait ? SDL_SYSTEM_CURSOR_WAIT
                                                                         : SDL_SYSTEM_CURSOR_ARROW);
    return c;
}

// Does not take ownership: the caller keeps the Cursor alive while it is set, and its destructor
// unsets it. Null shows the blank cursor.
void SetCursor(const Cursor* cursor) {
    current = cursor;
    Apply(false);
}

const Cursor* CurrentCursor() { return current; }

namespace detail {
// Forces the cursor through even if it was the last one applied. With no current cursor it does
// nothing, so the blank cursor is not brought in here.
void ApplyCurrentCursor() {
    if (current) Apply(true);
}
}  // namespace detail

// Calls nest: from 0, two hides give -2, the next show gives -1 and the pointer stays hidden, and
// only a second show brings it back at 0. The count also moves while SDL is not running.
int ShowCursor(bool show) {
    showCount += show ? 1 : -1;
    if (IsInitialized()) SDL_ShowCursor(showCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return showCount;
}

int CursorShowCount() { return showCount; }

// Takes desktop coordinates. Where SDL cannot warp globally, the pointer is moved inside a window
// instead, by its offset: x 500 with the window's left at 400 becomes 100. SDL reports nothing for
// that second way, so true then means only that the move was requested.
bool SetCursorPos(int x, int y) {
    if (!IsInitialized()) return false;
    if (SDL_WarpMouseGlobal(x, y) == 0) return true;
    Window* w = WindowFromSdlId(0);
    if (!w || w->IsDestroyed()) return false;
    Rect r = w->WindowRect();
    SDL_WarpMouseInWindow(w->SdlHandle(), x - r.left, y - r.top);
    return true;
}

// Desktop coordinates, not relative to a window; a default Point while SDL is not running.
Point GetCursorPos() {
    Point p;
    if (IsInitialized()) SDL_GetGlobalMouseState(&p.x, &p.y);
    return p;
}

}  // namespace korvo::window
