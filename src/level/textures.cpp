// The level's texture store: surface textures found by name in the registered archives (with the
// .tga/.jpg variants, the .png where neither is there, and the list of names found nowhere) and lightmap
// textures made from raw pixels, all created on the display module's device through src/platform/imaging.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "level/level_internal.h"
#include "platform/gfx/gfx.h"
#include "platform/imaging/device_images.h"

namespace korvo::level {
namespace {

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

bool EndsWith(const std::string& lower, const char* tail) {
    size_t n = std::strlen(tail);
    return lower.size() >= n && lower.compare(lower.size() - n, n, tail) == 0;
}

// The extensions a texture's picture may have, in the order they are looked for.
constexpr const char* PictureExtensions[] = {".tga", ".jpg", ".png"};

// The names a texture may be found under: the name, then its variants: a name ending in one of
// the picture extensions with each of the others in its place, any other name with each of them
// appended.
std::vector<std::string> Variants(std::string_view name) {
    std::string lower = Lower(name);
    std::vector<std::string> v{lower};
    const bool picture = std::any_of(std::begin(PictureExtensions), std::end(PictureExtensions),
                                     [&](const char* e) { return EndsWith(lower, e); });
    const std::string stem = picture ? lower.substr(0, lower.size() - 4) : lower;
    for (const char* e : PictureExtensions)
        if (!picture || !EndsWith(lower, e)) v.push_back(stem + e);
    return v;
}

gfx::Texture* MakeDeviceTexture(std::span<const uint8_t> file, int32_t* width, int32_t* height) {
    gfx::Device* device = CurrentDevice();
    if (!device) return nullptr;
    imaging::ImageInfo info;
    gfx::Texture* t = nullptr;
    gfx::Result r = imaging::CreateTextureFromFileInMemoryEx(
        device, file, imaging::SizeDefault, imaging::SizeDefault, 0, 0, gfx::FmtUnknown, gfx::PoolManaged,
        imaging::FilterDefault, imaging::FilterDefault, 0, &info, &t);
    if (gfx::Failed(r)) return nullptr;
    *width = info.width;
    *height = info.height;
    return t;
}

}  // namespace

TextureRef::~TextureRef() {
    if (texture) texture->Release();
}

TextureRef& TextureRef::operator=(TextureRef&& o) noexcept {
    if (this != &o) {
        if (texture) texture->Release();
        texture = o.texture;
        o.texture = nullptr;
    }
    return *this;
}

void LevelTextures::Clear() {
    textures.clear();
    byName.clear();
    lightmaps.clear();
    failed.clear();
    failedNames.clear();
    unreadable.clear();
}

int FindLevelTexture(const LevelTextures& store, std::string_view name, bool noFailedCheck) {
    // The first texture, in list order, found under the name or a variant of it.
    int best = -1;
    for (const std::string& v : Variants(name)) {
        auto it = store.byName.find(v);
        if (it != store.byName.end() && (best < 0 || it->second < best)) best = it->second;
    }
    if (best >= 0) return best;
    if (noFailedCheck) return -2;
    std::string lower = Lower(name);
    if (store.failedNames.count(lower) ||
        std::any_of(std::begin(PictureExtensions), std::end(PictureExtensions),
                    [&](const char* e) { return store.failedNames.count(lower + e) > 0; }))
        return -1;
    return -2;
}

int LoadLevelTexture(LevelTextures* store, FileNameList* members, const std::string& name) {
    if (name.empty()) return -1;
    int r = FindLevelTexture(*store, name, false);
    if (r != -2) return r;
    std::string candidate;
    std::string archive;
    MemberBytes bytes;
    bool found = false;
    // The name as asked for, with ".tga" when it has no extension; the same with another picture
    // extension in place of its last four characters.
    std::string asked = name;
    const size_t sep = asked.find_last_of("\\/");
    const size_t dot = asked.find_last_of('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) asked += ".tga";
    auto with = [&](const char* extension) {
        return (asked.size() >= 4 ? asked.substr(0, asked.size() - 4) : std::string()) + extension;
    };
    for (const FileNameEntry& a : LevelArchives().entries) {
        candidate = asked;
        if (!ReadZipMember(a.path, candidate, &bytes)) {
            candidate = with(".jpg");
            if (!ReadZipMember(a.path, candidate, &bytes)) continue;
        }
        archive = a.path;
        found = true;
        break;
    }
    // Where no archive holds the .tga or the .jpg, the .png of the name (maps made for later
    // engines keep their pictures so).
    if (!found && with(".png") != asked) {
        candidate = with(".png");
        for (const FileNameEntry& a : LevelArchives().entries) {
            if (!ReadZipMember(a.path, candidate, &bytes)) continue;
            archive = a.path;
            found = true;
            break;
        }
    }
    if (!found) {
        store->failed.push_back(name);
        store->failedNames.insert(Lower(name));
        return -1;
    }
    if (members) members->AddKeyed(candidate, archive);
    int32_t width = 0, height = 0;
    // The member ends in an extra 0 byte that is not part of the picture.
    gfx::Texture* t =
        MakeDeviceTexture(std::span<const uint8_t>(bytes.data(), bytes.size() - 1), &width, &height);
    if (!t) {
        // Not among the failed names: a later request tries again.
        store->unreadable.insert(Lower(name));
        return -1;
    }
    store->unreadable.erase(Lower(name));
    LevelTexture entry;
    entry.name = candidate;
    entry.texture = TextureRef(t);
    entry.width = width;
    entry.height = height;
    int id = int(store->textures.size());
    store->textures.push_back(std::move(entry));
    store->byName.emplace(Lower(candidate), id);
    return id;
}

gfx::Texture* CreateTextureFromPixels(const uint8_t* pixels, int width, int height, int bits) {
    gfx::Format format;
    switch (bits) {
        case 8:
            format = gfx::FmtL8;
            break;
        case 16:
            format = gfx::FmtR5G6B5;
            break;
        case 24:
            format = gfx::FmtR8G8B8;
            break;
        case 32:
            format = gfx::FmtA8R8G8B8;
            break;
        default:
            return nullptr;
    }
    gfx::Device* device = CurrentDevice();
    if (!device || !pixels || width <= 0 || height <= 0) return nullptr;
    gfx::Texture* t = nullptr;
    if (gfx::Failed(imaging::CreateTexture(device, uint32_t(width), uint32_t(height), 1, 0, format,
                                           gfx::PoolManaged, &t)))
        return nullptr;
    // The texture's one level is made from the pixels once, in its own format.
    imaging::ConstSurfaceView src(format, width, height, ptrdiff_t(width) * (bits / 8), pixels);
    gfx::SurfaceDesc d{};
    if (gfx::Failed(t->GetLevelDesc(0, &d))) {
        t->Release();
        return nullptr;
    }
    gfx::Result filled = imaging::ErrInvalidData;
    if (d.width == uint32_t(width) && d.height == uint32_t(height)) {
        filled = imaging::FillLevel(t, 0, 0, src);
    } else {
        // A device that made the level larger: the pixels go into its top-left corner.
        imaging::LevelSurface level(t, 0);
        gfx::Rect rect{0, 0, width, height};
        if (level.get())
            filled = imaging::LoadSurfaceFromMemory(level, &rect, src, nullptr, imaging::FilterNone, 0);
    }
    if (gfx::Failed(filled)) {
        t->Release();
        return nullptr;
    }
    return t;
}

int AddLightmapTexture(LevelTextures* store, const uint8_t* pixels, int width, int height, int bits) {
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;
    const size_t bytes = size_t(width) * size_t(bits / 8) * size_t(height);
    std::vector<uint8_t> copy(pixels, pixels + bytes);
    // Stored colour bytes run R, G, B(, A); the device formats keep B first in memory.
    if (bits == 24)
        for (size_t i = 0; i + 2 < bytes; i += 3) std::swap(copy[i], copy[i + 2]);
    else if (bits == 32)
        for (size_t i = 0; i + 3 < bytes; i += 4) {
            std::swap(copy[i], copy[i + 3]);
            std::swap(copy[i + 1], copy[i + 2]);
        }
    gfx::Texture* t = CreateTextureFromPixels(copy.data(), width, height, bits);
    if (!t) return -1;
    int id = int(store->lightmaps.size());
    LightmapTexture entry;
    char name[32];
    std::snprintf(name, sizeof name, "$Q1/2lightmap%d", id);
    entry.name = name;
    entry.texture = TextureRef(t);
    entry.width = width;
    entry.height = height;
    store->lightmaps.push_back(std::move(entry));
    return id;
}

}  // namespace korvo::level
