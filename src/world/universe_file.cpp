// Loading and saving a built universe: its batched meshes as one model file and the companion file
// beside it (the name followed by ".kmu") with the extents, the areas with their mesh lists and
// portals, and the cells with their neighbours and collision triangles. Saving writes nothing when
// either file exists; a damaged companion file is refused whole.
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/errors.h"
#include "objects/effects/mesh_effects_internal.h"
#include "objects/mesh/mesh_builders_internal.h"
#include "objects/mesh/mesh_ops_internal.h"
#include "platform/os/os.h"
#include "world/universe_internal.h"

namespace korvo::world {

namespace {

// Converts a CUniverse to plain KmuFile records and back, and keeps those records in step with the
// model file that holds the meshes. The link between the two files is a mesh's position in the
// loaded vector, so that vector must be complete and in file order before MakeKmu or ReadKmuFile
// runs. Load fills it from the model's frames, then parses and applies the companion. Save refills
// it from the area lists, writes the model and only then the companion.
constexpr int32_t ErrFileExists = 106;
constexpr int32_t ErrModelUnreadable = 7018;
constexpr const char* LightMapPrefix = "levelbank\\testlevel\\lightmaps";

// Holds a reason only after a companion was refused. ReadKmuFile clears it first, so a missing
// file leaves it empty.
std::string& FileError() {
    static std::string text;
    return text;
}

KmuVec3 K(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 V(KmuVec3 v) { return {v.x, v.y, v.z}; }

std::string CompanionName(const char* file) { return std::string(file) + ".kmu"; }

}  // namespace

const std::string& LastUniverseFileError() { return FileError(); }

// ---- The companion file ---------------------------------------------------------------------------

KmuFile CUniverse::MakeKmu() const {
    KmuFile f;
    if (root) {
        // Extents are stored as whole numbers and the fraction is cut off: a half size of 500.7 is
        // written as 500.
        f.extents[0] = int32_t(root->half.x);
        f.extents[1] = int32_t(root->half.y);
        f.extents[2] = int32_t(root->half.z);
    }
    // Mesh positions in the loaded meshes; a mesh not among them is written as 0.
    std::unordered_map<const MeshRecord*, int32_t> position;
    // Runs backwards so that the first position wins for a mesh listed twice: at 5 and 2, the
    // later write of 2 stays.
    for (size_t i = loaded.size(); i-- > 0;) position[loaded[i]] = int32_t(i);
    auto at = [&](const MeshHolder* h) -> int32_t {
        if (!h || !h->mesh) return 0;
        const auto it = position.find(h->mesh);
        return it == position.end() ? 0 : it->second;
    };
    for (const auto& a : areas) {
        KmuArea& k = f.areas.emplace_back();
        k.boxMin = K(a->boxMin);
        k.boxMax = K(a->boxMax);
        k.mean = K(a->mean);
        for (const auto& h : a->list1) k.lists[0].push_back(at(h.get()));
        for (const auto& h : a->list2) k.lists[1].push_back(at(h.get()));
        for (const MeshHolder* h : a->list3) k.lists[2].push_back(at(h));
        for (const UniversePortal& p : a->portals) {
            KmuPortal& q = k.portals.emplace_back();
            q.target = p.target;
            q.direction = p.direction;
            q.kind = p.kind;
            q.boxMin = K(p.boxMin);
            q.boxMax = K(p.boxMax);
            q.centre = K(p.centre);
            q.half = K(p.half);
            for (int c = 0; c < 4; ++c) q.corners[c] = K(p.corners[c]);
        }
    }
    for (const UniverseCell& c : cells) {
        KmuCell& k = f.cells.emplace_back();
        k.centre = K(c.centre);
        k.half = K(c.half);
        for (int n = 0; n < 6; ++n) k.neighbours[n] = c.neighbours[n] >= 0 ? c.neighbours[n] : 0;
        k.triangles.resize(c.triangles.size());
        // Triangles are copied as raw bytes, 40 for each, so 3 triangles take 120. Both triangle
        // types must keep that size and the same layout; ApplyKmu copies them back the same way.
        if (!c.triangles.empty())
            std::memcpy(static_cast<void*>(k.triangles.data()), c.triangles.data(), c.triangles.size() * 40);
    }
    return f;
}

// The bytes are complete in memory before a file is created. False covers a null name and an
// unresolved path as well as a failed write.
bool CUniverse::WriteKmuFile(const char* file) {
    if (!file) return false;
    const std::string path = os::ResolvePath(file);
    if (path.empty()) return false;
    const std::vector<uint8_t> bytes = SerializeKmu(MakeKmu());
    return os::CreateFileExclusive(path, bytes.data(), bytes.size());
}

// Expects records that ParseKmu has accepted and the meshes already in loaded, since the lists
// hold only positions in it.
bool CUniverse::ApplyKmu(const KmuFile& f) {
    CreateRootCell(float(f.extents[0]), float(f.extents[1]), float(f.extents[2]));
    // Portal targets in the file count from its own first area. If 3 areas already exist, target 2
    // becomes index 5.
    const int32_t first = int32_t(areas.size());
    for (const KmuArea& k : f.areas) {
        auto a = std::make_unique<UniverseArea>();
        a->boxMin = V(k.boxMin);
        a->boxMax = V(k.boxMax);
        a->mean = V(k.mean);
        auto holder = [&](int32_t p) {
            auto h = std::make_unique<MeshHolder>();
            // A position outside loaded gives a holder without a mesh, which DrawArea skips.
            h->mesh = p >= 0 && size_t(p) < loaded.size() ? loaded[size_t(p)] : nullptr;
            return h;
        };
        for (int32_t p : k.lists[0]) a->list1.push_back(holder(p));
        for (int32_t p : k.lists[1]) a->list2.push_back(holder(p));
        for (int32_t p : k.lists[2]) {
            // list3Own owns the holders and list3 only points at them. The pointers stay good when
            // the vectors grow, because each holder is a separate allocation.
            a->list3Own.push_back(holder(p));
            a->list3.push_back(a->list3Own.back().get());
        }
        for (const KmuPortal& q : k.portals) {
            UniversePortal& p = a->portals.emplace_back();
            p.target = first + q.target;
            p.direction = q.direction;
            p.kind = q.kind;
            p.boxMin = V(q.boxMin);
            p.boxMax = V(q.boxMax);
            p.centre = V(q.centre);
            p.half = V(q.half);
            for (int c = 0; c < 4; ++c) p.corners[c] = V(q.corners[c]);
        }
        areas.push_back(std::move(a));
    }
    AreaCount = int32_t(f.areas.size());
    // The file brings its own cells, so those present after CreateRootCell are dropped together
    // with both maps.
    cells.clear();
    cellMap.clear();
    byteMap.clear();
    cells.reserve(f.cells.size() + 1);
    for (const KmuCell& k : f.cells) {
        UniverseCell& c = cells.emplace_back();
        c.centre = V(k.centre);
        c.half = V(k.half);
        for (int n = 0; n < 6; ++n) c.neighbours[n] = k.neighbours[n];
        c.triangles.resize(k.triangles.size());
        if (!k.triangles.empty())
            std::memcpy(static_cast<void*>(c.triangles.data()), k.triangles.data(), k.triangles.size() * 40);
        // -1 means the cell is not in the map; DrawArea then draws it without using byteMap.
        c.mapIndex = -1;
    }
    // Cells on the root's grid are entered in a cell map, so that a sweep finds its cell directly;
    // the file does not say they are, so each is checked.
    if (root) {
        const float rootHalf[3] = {root->half.x, root->half.y, root->half.z};
        for (int a = 0; a < 3; ++a) {
            half[a] = int32_t(rootHalf[a]);
            // Cells are 100 units wide, so half / 50 is the number across the full width: half 500
            // gives 10 cells and a gridHalf of 5.
            grid[a] = half[a] / 50;
            gridHalf[a] = grid[a] / 2;
        }
        std::vector<UniverseCell*> map(size_t(grid[0]) * size_t(grid[1]) * size_t(grid[2]), nullptr);
        bool onGrid = !cells.empty();
        for (UniverseCell& c : cells) {
            const float cc[3] = {c.centre.x, c.centre.y, c.centre.z};
            const float hh[3] = {c.half.x, c.half.y, c.half.z};
            for (int a = 0; a < 3; ++a) {
                c.grid[a] = GridIndex(cc[a], a);
                // The exact centre is worked out from the index. With half 500 and 10 cells, index
                // 0 must lie at -450 and index 9 at 450; any other centre or size takes the whole
                // file off the grid.
                if (hh[a] != CellHalf || cc[a] != float(half[a] - 50 - 100 * (grid[a] - 1 - c.grid[a])))
                    onGrid = false;
            }
            const int64_t slot = onGrid ? SlotOf(c.grid[0], c.grid[1], c.grid[2]) : -1;
            // Two cells in one slot also rule out the map, since a slot can hold only one pointer.
            if (slot < 0 || map[size_t(slot)]) {
                onGrid = false;
                break;
            }
            // The map points into the cells vector, so cells must not grow or be reordered while
            // the map is in use.
            map[size_t(slot)] = &c;
            c.mapIndex = int32_t(slot);
        }
        if (onGrid) {
            cellMap = std::move(map);
        } else {
            // The loop may have stopped after numbering some cells, so all are reset: either every
            // cell is mapped or none is.
            for (UniverseCell& c : cells) c.mapIndex = -1;
        }
    }
    return true;
}

// Gives 1 when the file was applied, 0 when there was nothing to read and -1 when it was refused.
// Parsing finishes before ApplyKmu starts, so a refused file leaves the universe unchanged.
int CUniverse::ReadKmuFile(const char* file) {
    FileError().clear();
    if (!file) return 0;
    const std::string path = os::ResolvePath(file);
    if (path.empty()) return 0;
    const auto bytes = os::ReadWholeFile(path);
    if (!bytes) return 0;
    KmuFile f;
    std::string why;
    if (!ParseKmu(*bytes, loaded.size(), &f, &why)) {
        FileError() = std::string(file) + ": " + why;
        return -1;
    }
    ApplyKmu(f);
    return 1;
}

// ---- The model file and its companion -------------------------------------------------------------

void CUniverse::Load(const char* file, int32_t reduction) {
    CurrentArea = 0;
    VisibleAreas = 0;
    if (!file) return;
    ObjectRecord* temporary = nullptr;
    if (!objects::LoadObjectFromFile(file, &temporary) || !temporary) return;
    // Takes ownership at once, so the temporary object is freed however the function ends.
    std::unique_ptr<ObjectRecord> object(temporary);
    // Follows only the sibling chain from the root frame, which is how Save lays the meshes out.
    // Frames without a mesh take no position.
    for (FrameRecord* f = object->rootFrame; f; f = f->nextSibling) {
        if (!f->mesh) continue;
        loaded.push_back(f->mesh);
        Own(f->mesh);
        // The universe has taken the mesh over, so the frame must let go of it before the object
        // is destroyed.
        f->mesh = nullptr;
    }
    object.reset();
    for (MeshRecord* m : loaded) {
        objects::CalculateMeshBounds(m);
        objects::LoadMeshTextures(m, "", 2, reduction, LightMapPrefix);
        if (m->hasEffect) objects::RestoreMeshEffect(m, 0);
    }
    // Only a refused companion is an error. A missing one is not reported, and the universe then
    // has its meshes but no areas from a file.
    if (ReadKmuFile(CompanionName(file).c_str()) < 0) RecordRuntimeError(ErrModelUnreadable);
    // Comes after the companion is read, because that is where the cells get their triangles.
    ComputeTriangleExtents();
    RegisterAreaMeshes();
}

void CUniverse::Save(const char* file) {
    if (!file) return;
    const std::string companion = CompanionName(file);
    // Both names are checked first: an earlier save is never half replaced.
    if (objects::ObjectFileExists(file) || objects::ObjectFileExists(companion.c_str())) {
        RecordRuntimeError(ErrFileExists);
        return;
    }
    // A loaded universe has no cell mesh lists to batch again from: its lists are saved as read.
    if (built || loaded.empty()) RebuildAreaMeshLists();
    // This order sets the mesh numbers in both files. Areas with lists of 2 and 1, then 3 and 0
    // meshes, get 0-1, 2 and 3-5. Meshes of list3 are not added; MakeKmu looks them up among
    // these.
    loaded.clear();
    for (const auto& a : areas) {
        for (const auto& h : a->list1)
            if (h && h->mesh) loaded.push_back(h->mesh);
        for (const auto& h : a->list2)
            if (h && h->mesh) loaded.push_back(h->mesh);
    }
    auto object = std::make_unique<ObjectRecord>();
    // next points at the link to be filled, so the first frame needs no special case and the chain
    // keeps the order of loaded.
    FrameRecord** next = &object->rootFrame;
    for (MeshRecord* m : loaded) {
        auto* f = new FrameRecord;
        // The mesh is only lent to the frame; the last loop takes it back before the object is
        // destroyed.
        f->mesh = m;
        *next = f;
        next = &f->nextSibling;
    }
    RegisterAreaMeshes();
    const bool saved = objects::SaveObjectToFile(file, object.get());
    for (MeshRecord* m : loaded) objects::CalculateMeshBounds(m);
    // The companion is written only once the model has been saved, since its mesh numbers mean
    // nothing without it.
    if (saved) WriteKmuFile(companion.c_str());
    // The frames only carried the meshes.
    for (FrameRecord* f = object->rootFrame; f; f = f->nextSibling) f->mesh = nullptr;
}

}  // namespace korvo::world
