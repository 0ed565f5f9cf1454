// One 512 x 512 lightmap atlas page: lumel blocks packed as cells column by column, an unshadowed
// block equal to a placed one sharing its cell, dark edges softened in small cells, each triangle's
// atlas coordinates written into its mesh's second texture set, and at the end the page compressed
// to DXT1 and saved as a numbered ".dds" file through the path resolver.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/imaging/device_images.h"
#include "platform/os/os.h"
#include "world/lightmap_internal.h"

namespace korvo::world {

namespace {

constexpr size_t Stride = 40;
// Both constants must agree with the vertex layout the mapper converts meshes to, since the
// coordinates are copied by raw byte offset.
constexpr size_t Set1Offset = 32;

}  // namespace

// Releases the page's own references only; a mesh slot that took the lightmap added one, so the
// texture outlives the page.
CLightMapPage::~CLightMapPage() {
    Unlock();
    if (work) work->Release();
    if (lightmap) lightmap->Release();
}

int32_t CLightMapPage::Capacity() const {
    if (cellWidth <= 0 || cellHeight <= 0) return 0;
    // Whole cells only: blocks of 32 give 16 x 16 = 256 cells, while blocks of 100 give 5 x 5 = 25
    // and leave a strip of 12 unused.
    return (atlas / cellWidth) * (atlas / cellHeight);
}

const uint32_t* CLightMapPage::StoredBlock(int32_t i) const {
    const size_t n = size_t(cellWidth) * size_t(cellHeight);
    if (i < 0 || size_t(i + 1) * n > store.size()) return nullptr;
    return store.data() + size_t(i) * n;
}

void CLightMapPage::Unlock() {
    if (bits && work) work->UnlockRect(0);
    // Clearing the pointer makes a second call harmless, which matters because both Finish and the
    // destructor unlock.
    bits = nullptr;
}

// Every failure after the first texture is made releases what exists and nulls the pointers, so a
// failed page holds no texture.
gfx::Result CLightMapPage::Begin(int32_t w, int32_t h, int32_t* counter) {
    cellWidth = w;
    cellHeight = h;
    cellsUsed = 0;
    atlas = AtlasSize;
    if (w <= 0 || h <= 0) return gfx::ErrInvalidCall;
    store.assign(size_t(Capacity()) * size_t(w) * size_t(h), 0u);
    cellRecords.assign(size_t(Capacity()), LightMapCell{});
    gfx::Device* d = objects::Device();
    if (!d) return gfx::ErrInvalidCall;
    gfx::Result r =
        d->CreateTexture(AtlasSize, AtlasSize, 1, 0, gfx::FmtA8R8G8B8, gfx::PoolManaged, &work, nullptr);
    if (gfx::Failed(r)) {
        work = nullptr;
        return r;
    }
    r = d->CreateTexture(AtlasSize, AtlasSize, 1, 0, gfx::FmtDXT1, gfx::PoolManaged, &lightmap, nullptr);
    if (gfx::Failed(r)) {
        lightmap = nullptr;
        work->Release();
        work = nullptr;
        return r;
    }
    gfx::LockedRect locked{};
    r = work->LockRect(0, &locked, nullptr, 0);
    if (gfx::Failed(r) || !locked.bits) {
        work->Release();
        lightmap->Release();
        work = lightmap = nullptr;
        return gfx::Failed(r) ? r : gfx::ErrInvalidCall;
    }
    // The work texture stays locked from here until Finish, and AddBlock writes straight into it.
    bits = static_cast<uint8_t*>(locked.bits);
    pitch = locked.pitch;
    lockedWidth = lockedHeight = AtlasSize;
    fileName[0] = 0;
    if (!folder.empty()) {
        char name[512];
        const int n = std::snprintf(name, sizeof name, "%s\\%d.dds", folder.c_str(), counter ? *counter : 0);
        // The number is used up even when the name turns out too long to keep, so later pages
        // still get the next one.
        if (counter) ++*counter;
        // A name of 256 characters or more is not kept: no file is written for it.
        if (n > 0 && n < int(sizeof fileName)) std::memcpy(fileName, name, size_t(n) + 1);
    }
    return gfx::Ok;
}

void CLightMapPage::NextCellPosition(int32_t w, int32_t h, int32_t* x, int32_t* y) const {
    (void)h;
    if (cellsUsed == 0) {
        *x = *y = 0;
        return;
    }
    const LightMapCell& last = cellRecords[size_t(cellsUsed - 1)];
    *x = last.x;
    *y = last.bottom;
    // Cells run down a column, then start the next one. With blocks of 100, a cell ending at 400
    // leaves room for one more; after the one ending at 500, the next goes to the top, 100 further
    // right.
    if (last.bottom > atlas - w) {
        *x = last.x + w;
        *y = 0;
    }
}

int32_t CLightMapPage::FindEqualBlock(const uint32_t* block) const {
    const size_t n = size_t(cellWidth) * size_t(cellHeight);
    // The comparison is with the stored form, after softening. A block of one even colour is
    // unchanged by softening, so repeats of it are found.
    for (int32_t i = 0; i < cellsUsed; ++i)
        if (std::equal(block, block + n, store.data() + size_t(i) * n)) return i;
    return -1;
}

void CLightMapPage::SetTriangleUVs(int32_t w, int32_t h, uint32_t triangle, int32_t x, int32_t y,
                                   int32_t cellIndex, bool useXY) {
    if (!mesh || !mesh->vertices) return;
    if (!useXY) {
        if (cellIndex < 0 || cellIndex >= cellsUsed) return;
        x = cellRecords[size_t(cellIndex)].x;
        y = cellRecords[size_t(cellIndex)].y;
    }
    const float a = float(atlas);
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t v = 3 * triangle + k;
        if (v >= mesh->vertexCount || size_t(v + 1) * Stride > vertexCopies.size()) return;
        float uv[2];
        // The 0 to 1 coordinates are read from the copy made in PlaceMesh, not from the mesh,
        // whose set 1 this loop overwrites.
        std::memcpy(uv, vertexCopies.data() + size_t(v) * Stride + Set1Offset, sizeof uv);
        // Insets by one lumel so that linear filtering stays inside the cell. For a cell of 32 at
        // x = 64, u = 0 becomes 65/512 and u = 1 becomes 95/512.
        const float out[2] = {
            float(x) / a + (float(w) / a) * (1.0f / float(w) + uv[0] * float(w - 2) / float(w)),
            float(y) / a + (float(h) / a) * (1.0f / float(h) + uv[1] * float(h - 2) / float(h))};
        std::memcpy(mesh->vertices + size_t(v) * Stride + Set1Offset, out, sizeof out);
    }
}

bool CLightMapPage::AddBlock(const uint32_t* block, uint32_t triangle) {
    const int32_t w = cellWidth, h = cellHeight;
    // False tells PlaceMesh that the page is full, and the mapper then begins a new one.
    if (cellsUsed >= Capacity() || !block) return false;
    int32_t x = 0, y = 0;
    NextCellPosition(w, h, &x, &y);
    const size_t n = size_t(w) * size_t(h);
    uint32_t* stored = store.data() + size_t(cellsUsed) * n;
    std::copy(block, block + n, stored);
    if (w <= 32 && h <= 32) {
        // Lumels next to a dark lumel (red, green and blue all below 32) take the average of their
        // 3 x 3 neighbourhood, all read from the block before softening.
        auto dark = [](uint32_t c) {
            return ((c >> 16) & 0xFF) < 32 && ((c >> 8) & 0xFF) < 32 && (c & 0xFF) < 32;
        };
        std::vector<uint32_t> soft(block, block + n);
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) {
                uint32_t sum[3] = {}, count = 0;
                bool anyDark = false;
                for (int32_t dr = -1; dr <= 1; ++dr)
                    for (int32_t dc = -1; dc <= 1; ++dc) {
                        const int32_t rr = r + dr, cc = c + dc;
                        // Neighbours outside the block are left out, so a corner lumel averages 4
                        // values and an edge lumel 6.
                        if (rr < 0 || cc < 0 || rr >= h || cc >= w) continue;
                        const uint32_t v = block[size_t(cc) + size_t(rr) * size_t(w)];
                        anyDark = anyDark || dark(v);
                        sum[0] += (v >> 16) & 0xFF;
                        sum[1] += (v >> 8) & 0xFF;
                        sum[2] += v & 0xFF;
                        ++count;
                    }
                if (!anyDark) continue;
                const uint32_t red = std::min(255u, sum[0] / count), green = std::min(255u, sum[1] / count),
                               blue = std::min(255u, sum[2] / count);
                soft[size_t(c) + size_t(r) * size_t(w)] = 0xFF000000u | red << 16 | green << 8 | blue;
            }
        std::copy(soft.begin(), soft.end(), stored);
    }
    if (bits)
        for (int32_t r = 0; r < h && y + r < lockedHeight; ++r)
            std::memcpy(bits + size_t(y + r) * size_t(pitch) + size_t(x) * 4, stored + size_t(r) * size_t(w),
                        size_t(std::min(w, lockedWidth - x)) * 4);
    // The bottom edge is kept because NextCellPosition derives the next cell from the last record
    // alone.
    cellRecords[size_t(cellsUsed)] = {x, y, w, y + h};
    ++cellsUsed;
    SetTriangleUVs(w, h, triangle, x, y, -1, true);
    return true;
}

bool CLightMapPage::PlaceMesh(MeshRecord* m, uint32_t* const* blocks, const uint8_t* flags, uint32_t n) {
    mesh = m;
    if (!m) return true;
    // Taken before any triangle is placed, while set 1 still holds the mapper's 0 to 1
    // coordinates.
    vertexCopies.assign(m->vertices, m->vertices + size_t(m->vertexCount) * m->vertexSize);
    for (uint32_t i = 0; i < n; ++i) {
        if (!blocks[i]) continue;
        // Only blocks without shadow look for an equal cell to share; a flagged block goes
        // straight to a new one.
        const int32_t a = flags[i] == 0 ? FindEqualBlock(blocks[i]) : -1;
        if (a >= 0) {
            SetTriangleUVs(cellWidth, cellHeight, i, 0, 0, a, false);
        } else if (!AddBlock(blocks[i], i)) {
            // Triangles placed so far keep this page's coordinates and their cells stay used; the
            // caller has to bake the mesh again for the next page.
            return false;
        }
    }
    return true;
}

void CLightMapPage::Finish() {
    // The lock must end before the work texture's surface is read for the compression below.
    Unlock();
    if (lightmap && work) {
        imaging::LevelSurface from(work, 0), to(lightmap, 0);
        if (from.get() && to.get())
            imaging::LoadSurfaceFromSurface(to, nullptr, from, nullptr, imaging::FilterDefault, 0);
    }
    store.clear();
    store.shrink_to_fit();
    // A page without cells writes no file, and neither does one without a name. The lightmap
    // itself is kept until the page is destroyed.
    if (cellsUsed > 0 && fileName[0] && lightmap) {
        const std::string path = os::ResolvePath(fileName);
        if (!path.empty()) imaging::SaveTextureToFile(path, imaging::FileDds, lightmap);
    }
    if (work) work->Release();
    work = nullptr;
}

}  // namespace korvo::world
