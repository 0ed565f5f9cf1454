// Numbered meshes (loaded from X files, made from objects, reduced, turned into voxel boxes) and
// vertex-data editing: one locked mesh at a time, of an object's limb or a numbered mesh, whose
// vertices, indices and topology a caller reads and writes until it unlocks. Whatever frees or
// replaces a mesh ends the lock on it first, so a write after a deletion reaches nothing.
#include <cstring>
#include <new>

#include "core/errors.h"
#include "core/media_hooks.h"
#include "objects/commands/commands_internal.h"
#include "objects/commands/vertex_data_internal.h"
#include "objects/core/files_internal.h"
#include "objects/core/frames_internal.h"
#include "objects/core/frustum_internal.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/model_format_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/core/pools_internal.h"
#include "objects/core/records_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/mesh/mesh_builders_internal.h"
#include "objects/mesh/mesh_ops_internal.h"
#include "objects/mesh/mesh_roundtrip_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

namespace {

constexpr int32_t ErrMeshNumberIllegal = 7001;
constexpr int32_t ErrMeshMissing = 7003;
constexpr int32_t ErrAppendRefused = 7029;
constexpr int32_t ErrRangeRefused = 7031;
constexpr int MaxTextureSets = 8;

VertexDataLock lock;

bool MeshNumberInRange(int mesh) {
    if (mesh >= 1 && mesh <= MaxMeshNumber) return true;
    RecordRuntimeError(ErrMeshNumberIllegal);
    return false;
}

// Stores a new mesh under the number, freeing the one it replaces only now that it exists.
// False (the new mesh freed, the old kept) when the table cannot grow.
bool StoreNumberedMesh(int number, MeshRecord* mesh) {
    if (!GrowMeshTable(number)) {
        delete mesh;
        return false;
    }
    if (MeshRecord* old = MeshTable[number]; old && old != mesh) {
        ReleaseNumberedMesh(old);
        delete old;
    }
    MeshTable[number] = mesh;
    return true;
}

// A null name does nothing; one too long for the entries' 260-byte buffer records 105.
bool NameFits(const char* name) { return name && FileNameFits(name); }

// The locked mesh when `vertex` is one of its vertices.
MeshRecord* LockedVertex(int vertex) {
    MeshRecord* m = lock.mesh;
    return m && vertex >= 0 && uint32_t(vertex) < m->vertexCount && m->vertices ? m : nullptr;
}

// After an edit that changed the locked mesh's format or counts: the object's meshes are placed
// into buffers again before the next draw.
void NoteLockedLayout() {
    if (lock.object) ObjectManager.NoteMeshChanges(lock.object);
}

int TextureSetCount(uint32_t fvf) { return int((fvf >> 8) & 0xF); }

// Widens an FVF mesh to `sets` texture sets of two floats: texture coordinates end the vertex, so
// every vertex keeps its bytes and gains zeros. The base copy is widened the same way so that a
// restore writes vertices of the new layout. False (nothing changed) for a declaration, a vertex
// size unlike the format's or memory that cannot be had.
bool WidenTextureSets(MeshRecord* m, int sets) {
    if (m->fvf == 0 || TextureSetCount(m->fvf) >= sets) return m->fvf != 0;
    VertexComponentOffsets before, after;
    if (!GetFVFComponentOffsets(m->fvf, &before) || uint32_t(before[VeSizeBytes]) != m->vertexSize)
        return false;
    uint32_t fvf = (m->fvf & ~0xF00u) | (uint32_t(sets) << 8);
    for (int s = TextureSetCount(m->fvf); s < sets; ++s) fvf &= ~(3u << (16 + 2 * s));
    if (!GetFVFComponentOffsets(fvf, &after)) return false;
    const uint32_t oldSize = m->vertexSize, newSize = uint32_t(after[VeSizeBytes]);
    auto widen = [&](const uint8_t* data) -> uint8_t* {
        uint8_t* out = AllocateArray<uint8_t>(uint64_t(m->vertexCount) * newSize);
        if (!out) return nullptr;
        for (uint32_t v = 0; v < m->vertexCount; ++v)
            std::memcpy(out + size_t(v) * newSize, data + size_t(v) * oldSize, oldSize);
        return out;
    };
    uint8_t* vertices = m->vertexCount ? widen(m->vertices) : nullptr;
    if (m->vertexCount && !vertices) return false;
    uint8_t* base = nullptr;
    if (m->baseVertices && m->vertexCount) {
        base = widen(m->baseVertices);
        if (!base) {
            FreeArray(vertices);
            return false;
        }
    }
    FreeArray(m->vertices);
    FreeArray(m->baseVertices);
    m->vertices = vertices;
    m->baseVertices = base;
    m->fvf = fvf;
    m->vertexSize = newSize;
    m->layoutChanged = 1;
    m->verticesChanged = 1;
    return true;
}

void WriteFloat(MeshRecord* m, uint32_t vertex, int32_t offset, float value) {
    std::memcpy(m->vertices + size_t(vertex) * m->vertexSize + size_t(offset) * 4, &value, 4);
}

template <class Get>
float ReadVertex(int vertex, Get&& get) {
    const MeshRecord* m = LockedVertex(vertex);
    return m ? get(m, uint32_t(vertex)) : 0.0f;
}

}  // namespace

// ---- The lock as the library sees it --------------------------------------------------------------

VertexDataLock& CurrentVertexDataLock() { return lock; }

void ReleaseVertexDataLock(const ObjectRecord* owner, const MeshRecord* mesh) {
    if (!lock.mesh) return;
    const bool match = mesh ? lock.mesh == mesh : (!owner || lock.object == owner);
    if (match) lock = VertexDataLock{};
}

void ReleaseNumberedMesh(MeshRecord* mesh) {
    if (!mesh) return;
    ObjectManager.RemoveMeshFromPool(mesh, true);
    ReleaseVertexDataLock(nullptr, mesh);
}

// ---- Numbered meshes ------------------------------------------------------------------------------

void LoadMesh(const char* file, int mesh) {
    if (!NameFits(file) || !MeshNumberInRange(mesh)) return;
    MediaFileAccess access(Module().core, file);
    MeshRecord* loaded = nullptr;
    LoadMeshFromX(access.Name(), &loaded);
    access.Finish();
    if (!loaded) {
        RecordRuntimeError(ErrMeshMissing);
        return;
    }
    StoreNumberedMesh(mesh, loaded);
}

void SaveMesh(const char* file, int mesh) {
    if (!CheckMesh(mesh) || !NameFits(file)) return;
    SaveMeshToX(file, MeshTable[mesh]);
}

void DeleteMesh(int mesh) {
    if (!CheckMesh(mesh)) return;
    ReleaseNumberedMesh(MeshTable[mesh]);
    delete MeshTable[mesh];
    MeshTable[mesh] = nullptr;
}

void MakeMeshFromObject(int mesh, int object) {
    if (!CheckObject(object, false) || !MeshNumberInRange(mesh)) return;
    MeshRecord* made = nullptr;
    if (!MergeLimbsIntoMesh(&made, ObjectTable[object]) || !made) {
        delete made;
        return;
    }
    StoreNumberedMesh(mesh, made);
}

void MakeReducedMesh(int source, int vertexCount, int newMesh) {
    if (!CheckMesh(source) || !MeshNumberInRange(newMesh)) return;
    MeshRecord* reduced = nullptr;
    // The source stays until the reduced mesh exists: it may be the number being replaced.
    if (!ReduceMesh(MeshTable[source], vertexCount, &reduced) || !reduced) {
        delete reduced;
        return;
    }
    StoreNumberedMesh(newMesh, reduced);
}

void MakeVoxelMesh(int mesh, int a, int b, int cellsX, int cellsY, int cellsZ) {
    if (!CheckMesh(mesh)) return;
    ConvertMeshToVoxelBoxes(MeshTable[mesh], a, b, cellsX, cellsY, cellsZ);
}

int MeshExist(int mesh) { return mesh >= 1 && mesh < MeshTableSize && MeshTable[mesh] ? 1 : 0; }

// ---- Locking ----------------------------------------------------------------------------------------

void LockVertexDataForLimb(int object, int limb) { LockVertexDataForLimb(object, limb, 1); }

void LockVertexDataForLimb(int object, int limb, int mode) {
    if (!CheckLimb(object, limb)) return;
    ObjectRecord* o = ObjectTable[object];
    MeshRecord* m = o->limbs[limb]->mesh;
    if (!m) return;
    lock = {m, o, mode};
}

void LockVertexDataForMesh(int mesh) {
    if (!CheckMesh(mesh)) return;
    lock = {MeshTable[mesh], nullptr, 0};
}

void UnlockVertexData() {
    if (lock.mesh && lock.object) {
        MeshRecord* m = lock.mesh;
        if (lock.mode == 2) {
            FreeArray(m->baseVertices);
            KeepOriginalVertices(m);
            m->verticesChanged = 1;
        } else if (lock.mode == 1) {
            m->verticesChanged = 1;
        } else {
            lock.object->needsPooling = 1;
            ObjectManager.changed = 1;
        }
    }
    lock = VertexDataLock{};
}

// ---- Vertices and indices ---------------------------------------------------------------------------

void SetVertexDataPosition(int vertex, float x, float y, float z) {
    if (MeshRecord* m = LockedVertex(vertex)) SetVertexPosition(m, uint32_t(vertex), x, y, z);
}

void SetVertexDataNormals(int vertex, float x, float y, float z) {
    if (MeshRecord* m = LockedVertex(vertex)) SetVertexNormal(m, uint32_t(vertex), x, y, z);
}

void SetVertexDataDiffuse(int vertex, uint32_t colour) {
    if (MeshRecord* m = LockedVertex(vertex)) SetVertexDiffuse(m, uint32_t(vertex), colour);
}

void SetVertexDataUV(int vertex, float u, float v) {
    if (MeshRecord* m = LockedVertex(vertex)) SetVertexUV(m, uint32_t(vertex), u, v);
}

void SetVertexDataUV(int vertex, int set, float u, float v) {
    MeshRecord* m = LockedVertex(vertex);
    if (!m || set < 0 || set >= MaxTextureSets) return;
    VertexComponentOffsets offsets;
    GetVertexComponentOffsets(m, &offsets);
    if (!offsets[VeTexU + set] || !offsets[VeTexV + set]) {
        if (!WidenTextureSets(m, set + 1)) return;
        NoteLockedLayout();
        GetVertexComponentOffsets(m, &offsets);
        if (!offsets[VeTexU + set] || !offsets[VeTexV + set]) return;
    }
    WriteFloat(m, uint32_t(vertex), offsets[VeTexU + set], u);
    WriteFloat(m, uint32_t(vertex), offsets[VeTexV + set], v);
    m->verticesChanged = 1;
}

void SetVertexDataSize(int vertex, float size) {
    MeshRecord* m = lock.mesh;
    if (!m) return;
    VertexComponentOffsets offsets;
    GetVertexComponentOffsets(m, &offsets);
    if (offsets[VePointSize] && LockedVertex(vertex))
        WriteFloat(m, uint32_t(vertex), offsets[VePointSize], size);
    m->verticesChanged = 1;
}

void SetIndexData(int position, int value) {
    MeshRecord* m = lock.mesh;
    // An index naming no vertex would send the draws outside the mesh's buffer: refused.
    if (!m || !m->indices || position < 0 || uint32_t(position) >= m->indexCount || value < 0 ||
        uint32_t(value) >= m->vertexCount)
        return;
    m->indices[position] = uint16_t(value);
    m->layoutChanged = 1;
    NoteLockedLayout();
}

int GetIndexData(int position) {
    const MeshRecord* m = lock.mesh;
    if (!m || !m->indices || position < 0 || uint32_t(position) >= m->indexCount) return 0;
    return m->indices[position];
}

int GetVertexDataVertexCount() { return lock.mesh ? int(lock.mesh->vertexCount) : 0; }
int GetVertexDataIndexCount() { return lock.mesh ? int(lock.mesh->indexCount) : 0; }

float GetVertexDataPositionX(int vertex) { return ReadVertex(vertex, GetVertexPositionX); }
float GetVertexDataPositionY(int vertex) { return ReadVertex(vertex, GetVertexPositionY); }
float GetVertexDataPositionZ(int vertex) { return ReadVertex(vertex, GetVertexPositionZ); }
float GetVertexDataNormalsX(int vertex) { return ReadVertex(vertex, GetVertexNormalX); }
float GetVertexDataNormalsY(int vertex) { return ReadVertex(vertex, GetVertexNormalY); }
float GetVertexDataNormalsZ(int vertex) { return ReadVertex(vertex, GetVertexNormalZ); }
uint32_t GetVertexDataDiffuse(int vertex) {
    const MeshRecord* m = LockedVertex(vertex);
    return m ? GetVertexDiffuse(m, uint32_t(vertex)) : 0;
}
float GetVertexDataU(int vertex) { return ReadVertex(vertex, GetVertexU); }
float GetVertexDataV(int vertex) { return ReadVertex(vertex, GetVertexV); }
float GetVertexDataUOfSet(int vertex, int set) {
    if (set < 0 || set >= MaxTextureSets) return 0;
    return ReadVertex(vertex, [&](const MeshRecord* m, uint32_t n) { return GetVertexUOfSet(m, n, set); });
}
float GetVertexDataVOfSet(int vertex, int set) {
    if (set < 0 || set >= MaxTextureSets) return 0;
    return ReadVertex(vertex, [&](const MeshRecord* m, uint32_t n) { return GetVertexVOfSet(m, n, set); });
}

// ---- Topology -----------------------------------------------------------------------------------------

void AddMeshToVertexData(int mesh) {
    if (!CheckMesh(mesh)) return;
    MeshRecord* m = lock.mesh;
    if (!m) return;
    // The builders drop the base copy with the old arrays; it is kept here and extended instead.
    uint8_t* base = m->baseVertices;
    m->baseVertices = nullptr;
    const uint32_t oldCount = m->vertexCount, oldSize = m->vertexSize;
    const bool indexedList = m->primitiveType == 4 && m->indices && m->indexCount;
    if (!AppendMesh(m, MeshTable[mesh])) {
        m->baseVertices = base;
        RecordRuntimeError(ErrAppendRefused);
        return;
    }
    if (base) {
        // An indexed list keeps its vertices in front, so the old base still describes them.
        const bool prefixKept = indexedList && m->vertexSize == oldSize && m->vertexCount >= oldCount;
        FreeArray(m->baseVertices);
        KeepOriginalVertices(m);
        if (prefixKept && m->baseVertices) std::memcpy(m->baseVertices, base, size_t(oldCount) * oldSize);
        FreeArray(base);
    }
    NoteLockedLayout();
}

void DeleteMeshFromVertexData(int firstVertex, int vertexEnd, int firstIndex, int indexEnd) {
    MeshRecord* m = lock.mesh;
    if (!m) return;
    uint8_t* base = m->baseVertices;
    m->baseVertices = nullptr;
    const uint32_t oldCount = m->vertexCount;
    if (!RemoveMeshRange(m, firstVertex, vertexEnd, firstIndex, indexEnd)) {
        m->baseVertices = base;
        RecordRuntimeError(ErrRangeRefused);
        return;
    }
    if (base) {
        // The same run cut out of the base copy.
        const size_t stride = m->vertexSize;
        FreeArray(m->baseVertices);
        if (m->vertexCount) {
            m->baseVertices = AllocateArray<uint8_t>(uint64_t(m->vertexCount) * stride);
            if (m->baseVertices) {
                std::memcpy(m->baseVertices, base, size_t(firstVertex) * stride);
                std::memcpy(m->baseVertices + size_t(firstVertex) * stride, base + size_t(vertexEnd) * stride,
                            size_t(oldCount - uint32_t(vertexEnd)) * stride);
            }
        }
        FreeArray(base);
    }
    m->verticesChanged = 1;
    NoteLockedLayout();
}

}  // namespace korvo::objects
