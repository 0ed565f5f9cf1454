// MeshRecords through the CPU mesh container and back: the conversion each way, repacking into
// another vertex format, normals, bone influences for skinned effects, merging all limbs of an
// object into one mesh and welding close indices.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/mesh/mesh_roundtrip_internal.h"

namespace korvo::objects {

namespace {

// Changes a mesh's geometry by taking a MeshRecord out into a mesh::Mesh, working on it there and
// writing it back. MeshToContainer and ContainerToMesh are the two halves, and the repacking,
// format and normal functions are short chains of them that stop at the first step to fail. The
// container owns its data and has room for wide indices, while a record holds 16-bit ones, so the
// way back may have to give up indexing. Merging works on copies of the limbs' meshes and leaves
// those meshes alone; welding rewrites a record's indices in place, without a container.
constexpr uint32_t MergeFvf = 274;  // position, normal, one texture set

// The result ends with an end marker in either case: the record's own when one lies within
// DeclarationSize entries, otherwise one added after the last.
std::vector<gfx::VertexElement> DeclarationOf(const MeshRecord* m) {
    std::vector<gfx::VertexElement> d;
    for (int i = 0; i < DeclarationSize; ++i) {
        d.push_back(m->declaration[i]);
        if (m->declaration[i].stream == 0xFF) return d;
    }
    d.push_back(gfx::DeclEnd);
    return d;
}

// Copies bytes instead of casting the pointer, because a position or normal inside a packed vertex
// need not be aligned for floats.
Vec3 ReadVec3(const uint8_t* at) {
    Vec3 v;
    std::memcpy(&v, at, 12);
    return v;
}

}  // namespace

// Fills `out` in the mesh's own format, or in `fvf` when that is not 0, or else in `declaration`
// when one is given. The source is not read-only: its strips may be turned into lists and a list
// without indices gains them, so a caller that must keep the source passes a copy, as ReduceMesh
// does. The refusals before the final clone leave `out` untouched.
bool MeshToContainer(MeshRecord* m, const gfx::VertexElement* declaration, uint32_t fvf, mesh::Mesh* out) {
    if (!m || !out) return false;
    if (m->vertexCount > 65535) {
        RecordRuntimeError(7029);
        return false;
    }
    if (!m->vertices || !m->vertexSize) return false;
    // Must run before the fields below are read, since it can change the primitive type, the
    // indices and the counts.
    ConvertStripsToList(m);
    mesh::Mesh c;
    c.fvf = m->fvf;
    if (!m->fvf) c.declaration = DeclarationOf(m);
    c.vertexSize = m->vertexSize;
    c.vertices.assign(m->vertices, m->vertices + size_t(m->vertexCount) * m->vertexSize);
    uint32_t faces = m->drawPrimitiveCount;
    if (m->primitiveType == 5 || m->primitiveType == 6) {
        // A strip too long for a 16-bit list becomes a list in the container only.
        const bool fan = m->primitiveType == 6;
        const uint32_t n = m->indices ? m->indexCount : m->vertexCount;
        auto at = [&](uint32_t k) -> uint32_t { return m->indices ? m->indices[k] : k; };
        for (uint32_t k = 2; k < n; ++k) {
            // Odd strip corners swap the first two vertices so that every face keeps the same
            // winding: k = 2 gives 0, 1, 2 and k = 3 gives 2, 1, 3. A fan takes corner 0 each
            // time, so k = 3 gives 0, 2, 3.
            const uint32_t a = fan ? at(0) : at(k % 2 ? k - 1 : k - 2),
                           b = fan ? at(k - 1) : at(k % 2 ? k - 2 : k - 1);
            c.indices.insert(c.indices.end(), {a, b, at(k)});
        }
        for (uint32_t i : c.indices)
            if (i >= m->vertexCount) return false;
    } else if (m->indices) {
        // The draw count may claim more faces than the indices hold, so the smaller number wins;
        // 10 indices give at most 3 faces, and the odd one is dropped.
        faces = std::min(faces, m->indexCount / 3);
        c.indices.assign(m->indices, m->indices + size_t(faces) * 3);
        for (uint32_t i : c.indices)
            if (i >= m->vertexCount) return false;
    } else {
        // A plain list names its vertices in order; the numbers become the mesh's own indices
        // while they fit its 16-bit array, and stay in the container otherwise.
        faces = std::min(faces, m->vertexCount / 3);
        c.indices.resize(size_t(faces) * 3);
        for (uint32_t i = 0; i < faces * 3; ++i) c.indices[i] = i;
        if (faces * 3 < 65536 && faces) {
            // Allocated before the old pointer is let go, so a failed allocation leaves the mesh
            // as it was.
            uint16_t* invented = AllocateArray<uint16_t>(uint64_t(faces) * 3);
            if (!invented) return false;
            for (uint32_t i = 0; i < faces * 3; ++i) invented[i] = uint16_t(i);
            FreeArray(m->indices);
            m->indices = invented;
            m->indexCount = faces * 3;
        }
    }
    // A nonzero `fvf` takes precedence over `declaration`; with neither, the container is handed
    // over without a conversion.
    if (fvf) return mesh::CloneMesh(c, fvf, out);
    if (declaration) return mesh::CloneMesh(c, declaration, DeclarationSize, out);
    *out = std::move(c);
    return true;
}

// Replaces the record's geometry with the container's as a triangle list. Every index is checked
// against the vertex count before the record is touched, so a bad container changes nothing; a
// failed allocation comes later and gives no such promise.
bool ContainerToMesh(MeshRecord* m, const mesh::Mesh& c) {
    if (!m || !c.vertexSize) return false;
    const uint32_t v = c.VertexCount(), f = c.FaceCount();
    const uint64_t corners = uint64_t(f) * 3;
    for (uint64_t k = 0; k < corners; ++k)
        if (c.indices[k] >= v) return false;
    // Indices a 16-bit array cannot hold: one vertex per corner instead.
    const bool plain = (f != 0 && corners > 65535) || v > 65536;
    const uint32_t vertexCount = plain ? uint32_t(corners) : v;
    const uint32_t indexCount = plain ? 0 : uint32_t(corners);
    bool ok;
    if (c.fvf) {
        ok = AllocateMeshData(m, c.fvf, vertexCount, indexCount);
        // The container's vertices may be wider than the size the FVF gives. The arrays are then
        // allocated again with the container's stride, because the copies below write c.vertexSize
        // bytes per vertex.
        if (ok && m->vertexSize != c.vertexSize) {
            m->vertexSize = c.vertexSize;
            ok = AllocateMeshArrays(m, vertexCount, indexCount);
        }
    } else {
        std::vector<gfx::VertexElement> d = c.declaration;
        // The end marker counts towards DeclarationSize, so it is added before the length is
        // tested.
        if (d.empty() || d.back().stream != 0xFF) d.push_back(gfx::DeclEnd);
        if (d.size() > size_t(DeclarationSize)) return false;
        ok = SetMeshDeclaration(m, d.data(), c.vertexSize, vertexCount, indexCount);
    }
    // A failure is passed over for a mesh without vertices: any corner would have been refused
    // above, so nothing is left to copy.
    if (!ok && vertexCount) return false;
    if (plain) {
        for (uint64_t k = 0; k < corners; ++k)
            std::memcpy(m->vertices + k * c.vertexSize,
                        c.vertices.data() + size_t(c.indices[k]) * c.vertexSize, c.vertexSize);
    } else {
        if (v) std::memcpy(m->vertices, c.vertices.data(), size_t(v) * c.vertexSize);
        for (uint32_t k = 0; k < indexCount; ++k) m->indices[k] = uint16_t(c.indices[k]);
    }
    m->primitiveType = 4;
    m->drawVertexCount = vertexCount;
    m->drawPrimitiveCount = f;
    m->layoutChanged = 1;
    return true;
}

// Converts the mesh to its savedFvf, or keeps the present format when that is 0. The base vertices
// go because they were copied in the old layout and would no longer match the new vertices.
bool RepackMesh(MeshRecord* m) {
    mesh::Mesh c;
    if (!MeshToContainer(m, nullptr, m ? m->savedFvf : 0, &c) || !ContainerToMesh(m, c)) return false;
    FreeArray(m->baseVertices);
    return true;
}

// An `fvf` of 0 asks for no conversion; the mesh then makes the round trip in its own format.
bool ConvertMeshFVF(MeshRecord* m, uint32_t fvf) {
    mesh::Mesh c;
    return MeshToContainer(m, nullptr, fvf, &c) && ContainerToMesh(m, c);
}

bool ComputeMeshNormals(MeshRecord* m) {
    mesh::Mesh c;
    return MeshToContainer(m, nullptr, 0, &c) && mesh::ComputeNormals(&c) && ContainerToMesh(m, c);
}

// A mesh that already has a normal is left exactly as it is, its normals not recomputed. Otherwise
// a three-float normal is appended to the layout and computed from the faces.
bool AddMeshNormals(MeshRecord* m) {
    if (!m) return false;
    mesh::Mesh layout;
    layout.fvf = m->fvf;
    if (!m->fvf) layout.declaration = DeclarationOf(m);
    std::vector<gfx::VertexElement> elements = mesh::ElementsOf(layout);
    for (const gfx::VertexElement& e : elements)
        if (e.stream != 0xFF && e.usage == gfx::DeclUsageNormal) return true;
    // The end marker comes off so that the normal can follow the last real element. With a
    // position and one two-float texture set the elements end at byte 20, so the normal starts
    // there and the vertex grows to 32 bytes.
    elements.pop_back();
    const uint32_t end = mesh::DeclarationVertexSize(elements.data(), int(elements.size()));
    elements.push_back({0, uint16_t(end), gfx::DeclFloat3, gfx::DeclMethodDefault, gfx::DeclUsageNormal, 0});
    elements.push_back(gfx::DeclEnd);
    if (elements.size() > size_t(DeclarationSize)) return false;
    mesh::Mesh c;
    return MeshToContainer(m, elements.data(), 0, &c) && mesh::ComputeNormals(&c) && ContainerToMesh(m, c);
}

// Writes four bone numbers and four weights, all as floats, into each container vertex at the
// given byte offsets. The bones name vertices by number, so the container must keep the mesh's
// vertex order. Weights are stored as they are, not scaled to sum to 1, and a vertex no bone
// reaches gets zeros.
bool WriteBoneInfluences(const MeshRecord* m, mesh::Mesh* c, uint32_t indicesOffset, uint32_t weightsOffset,
                         uint32_t stride) {
    if (!m || !c || !m->bones || m->boneCount == 0 || stride == 0) return false;
    if (uint64_t(indicesOffset) + 16 > stride || uint64_t(weightsOffset) + 16 > stride) return false;
    const uint32_t vertices = uint32_t(c->vertices.size() / stride);
    // Each vertex's (bone, weight) entries in bone order; a bone naming a vertex twice keeps the
    // later weight.
    struct Entry {
        uint32_t bone;
        float weight;
    };
    std::vector<std::vector<Entry>> of(vertices);
    for (uint32_t b = 0; b < m->boneCount; ++b) {
        const BoneRecord& bone = m->bones[b];
        for (uint32_t k = 0; bone.vertexIndices && bone.weights && k < bone.influenceCount; ++k) {
            const uint32_t v = bone.vertexIndices[k];
            if (v >= vertices) continue;  // outside the mesh
            std::vector<Entry>& list = of[v];
            // Bones are visited in ascending order, so an earlier entry of this same bone can only
            // be the last one in the list.
            if (!list.empty() && list.back().bone == b)
                list.back().weight = bone.weights[k];
            else
                list.push_back({b, bone.weights[k]});
        }
    }
    for (uint32_t v = 0; v < vertices; ++v) {
        float index[4] = {}, weight[4] = {};
        std::vector<Entry>& list = of[v];
        // Picks the heaviest remaining influence four times; on a tie the lower bone wins. Weights
        // 0.1, 0.4, 0.2, 0.2, 0.1 for bones 0 to 4 give bones 1, 2, 3, 0, and bone 4 is dropped.
        for (int slot = 0; slot < 4; ++slot) {
            int best = -1;
            for (size_t e = 0; e < list.size(); ++e)
                if (list[e].weight > 0 && (best < 0 || list[e].weight > list[size_t(best)].weight))
                    best = int(e);
            if (best < 0) break;
            index[slot] = float(list[size_t(best)].bone);
            weight[slot] = list[size_t(best)].weight;
            // Zeroing the weight takes the entry out of the next rounds, as only weights above 0
            // are considered.
            list[size_t(best)].weight = 0;
        }
        uint8_t* at = c->vertices.data() + size_t(v) * stride;
        std::memcpy(at + indicesOffset, index, 16);
        std::memcpy(at + weightsOffset, weight, 16);
    }
    return true;
}

// Joins the limbs' meshes into one new triangle list that the caller owns. Limbs that cannot be
// copied or converted are skipped without failing the merge, and an object with no usable limb
// yields an empty mesh and true. `*out` is set only on success.
bool MergeLimbsIntoMesh(MeshRecord** out, ObjectRecord* o) {
    if (!out || !o) return false;
    BuildObjectWorldMatrix(o, nullptr);
    std::vector<FrameRecord*> limbs;
    for (int32_t i = 0; o->limbs && i < o->limbCount; ++i)
        if (o->limbs[i] && o->limbs[i]->mesh) limbs.push_back(o->limbs[i]);
    // The first limb with a mesh decides the common format; MergeFvf steps in when that mesh uses
    // a declaration or there is no such limb.
    const uint32_t fvf = !limbs.empty() && limbs[0]->mesh->fvf ? limbs[0]->mesh->fvf : MergeFvf;
    VertexComponentOffsets offsets;
    GetFVFComponentOffsets(fvf, &offsets);
    const uint32_t size = uint32_t(offsets[VeSizeBytes]);
    // Copies in the common format; a limb whose mesh cannot be brought into it stays out.
    struct Part {
        FrameRecord* limb;
        MeshRecord* copy;
    };
    std::vector<Part> parts;
    for (FrameRecord* limb : limbs) {
        auto* copy = new MeshRecord;
        if (!CopyWholeMesh(copy, limb->mesh)) {
            delete copy;
            continue;
        }
        // Every limb's strips and fans become lists, whatever its format: a copy already in the
        // common format skips the format pass, which would have converted them.
        ConvertStripsToList(copy);
        if (copy->fvf != fvf || copy->vertexSize != size) ConvertMeshFVF(copy, fvf);
        // The outcome is judged by the copy's format and stride, not by the conversion's return
        // value.
        if (copy->fvf != fvf || copy->vertexSize != size) {
            delete copy;
            continue;
        }
        parts.push_back({limb, copy});
    }
    auto totals = [&](uint64_t* vertexTotal, uint64_t* indexTotal, bool* mixed) {
        *vertexTotal = *indexTotal = 0;
        bool indexed = false, plain = false;
        for (const Part& p : parts) {
            *vertexTotal += p.copy->vertexCount;
            *indexTotal += p.copy->indices ? p.copy->indexCount : 0;
            (p.copy->indices ? indexed : plain) = true;
        }
        *mixed = indexed && plain;
    };
    uint64_t vertexTotal, indexTotal;
    bool mixed;
    totals(&vertexTotal, &indexTotal, &mixed);
    // Indices that a 16-bit array cannot hold, or limbs without indices among indexed ones (their
    // faces would be lost from the index list): one vertex per corner throughout.
    if (indexTotal > 65535 || (indexTotal && vertexTotal > 65536) || mixed) {
        for (Part& p : parts) ExpandIndexedMesh(p.copy);
        totals(&vertexTotal, &indexTotal, &mixed);
    }
    auto cleanup = [&] {
        for (Part& p : parts) delete p.copy;
    };
    // Keeps the total within 32 bits before the casts below, with room for 64 bytes per vertex.
    if (vertexTotal > UINT32_MAX / 64) {
        cleanup();
        return false;
    }
    auto* merged = new MeshRecord;
    if (!AllocateMeshData(merged, fvf, uint32_t(vertexTotal), uint32_t(indexTotal)) && vertexTotal) {
        delete merged;
        cleanup();
        return false;
    }
    const bool positions = (fvf & gfx::FvfPositionMask) != 0;
    const bool normals = (fvf & gfx::FvfNormal) != 0;
    uint32_t vertexBase = 0, indexBase = 0;
    for (const Part& p : parts) {
        const MeshRecord* s = p.copy;
        // Applies the limb's combined matrix first and the object's scaleRotation after it, which
        // brings all limbs into one common space.
        const Matrix place = math::Multiply(p.limb->combinedMatrix, o->placement.scaleRotation);
        if (positions && s->vertices)
            for (uint32_t v = 0; v < s->vertexCount; ++v) {
                uint8_t* dst = merged->vertices + size_t(vertexBase + v) * size;
                std::memcpy(dst, s->vertices + size_t(v) * size, size);
                const Vec3 pos = math::TransformCoord(ReadVec3(dst + offsets[VeX] * 4), place);
                std::memcpy(dst + offsets[VeX] * 4, &pos, 12);
                // Normals are normalised again because a scale in the matrix changes their length.
                if (normals) {
                    const Vec3 n =
                        math::Normalize(math::TransformNormal(ReadVec3(dst + offsets[VeNx] * 4), place));
                    std::memcpy(dst + offsets[VeNx] * 4, &n, 12);
                }
            }
        // Indices shift by the vertices already merged: after a limb of 100 vertices, the next
        // limb's index 7 becomes 107. The limits checked above keep the sum within 16 bits.
        for (uint32_t k = 0; s->indices && k < s->indexCount; ++k)
            merged->indices[indexBase + k] = uint16_t(s->indices[k] + vertexBase);
        vertexBase += s->vertexCount;
        indexBase += s->indices ? s->indexCount : 0;
    }
    cleanup();
    merged->primitiveType = 4;
    merged->drawVertexCount = uint32_t(vertexTotal);
    merged->drawPrimitiveCount = indexTotal ? uint32_t(indexTotal / 3) : uint32_t(vertexTotal / 3);
    *out = merged;
    return true;
}

// Points each index at the vertex of the latest earlier corner closer than `distance`, which need
// not be the nearest one. Only index values change: the vertices stay, and a triangle with close
// corners can end up naming one vertex twice. A distance of 0, below 0 or NaN changes nothing and
// still returns true.
bool WeldCloseIndices(MeshRecord* m, float distance) {
    if (!m || !m->indices || !m->vertices || m->vertexSize < 12) return false;
    if (!(distance > 0)) return true;
    VertexComponentOffsets o;
    GetVertexComponentOffsets(m, &o);
    // A real position has its z two floats after its x, so a z offset of 0 means none was found;
    // the first 12 bytes of the vertex are then read instead.
    const int x = o[VeZ] ? o[VeX] : 0;
    auto position = [&](uint16_t v) {
        return ReadVec3(m->vertices + size_t(v) * m->vertexSize + size_t(x) * 4);
    };
    // Earlier positions bucketed by a grid of the distance, so that each lookup sees only the
    // positions that can lie near.
    struct Key {
        int64_t x, y, z;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        // Collisions only cost time, because the key comparison still tells the cells apart.
        size_t operator()(const Key& k) const {
            return size_t(uint64_t(k.x) * 0x9E3779B97F4A7C15ull ^ uint64_t(k.y) * 0xC2B2AE3D27D4EB4Full ^
                          uint64_t(k.z) * 0x165667B19E3779F9ull);
        }
    };
    auto cell = [&](Vec3 p) {
        auto c = [&](float f) {
            // The clamp keeps the value inside int64_t, with room for the steps of one to
            // neighbouring cells.
            return int64_t(std::clamp(std::floor(double(f) / distance), -4.0e18, 4.0e18));
        };
        return Key{c(p.x), c(p.y), c(p.z)};
    };
    std::unordered_map<Key, std::vector<uint32_t>, Hash> grid;
    for (uint32_t k = 0; k < m->indexCount; ++k) {
        if (m->indices[k] >= m->vertexCount) continue;
        const Vec3 p = position(m->indices[k]);
        const Key at = cell(p);
        int64_t latest = -1;
        // Points closer than `distance` differ by at most one cell on each axis, so these 27 cells
        // are enough. With distance 0.5, x = 0.9 lies in cell 1 and x = 1.1 in cell 2.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    auto it = grid.find(Key{at.x + dx, at.y + dy, at.z + dz});
                    if (it == grid.end()) continue;
                    for (uint32_t q : it->second)
                        if (int64_t(q) > latest && math::Length(position(m->indices[q]) - p) < distance)
                            latest = q;
                }
        if (latest >= 0) m->indices[k] = m->indices[latest];
        // Filed under the cell of the position after welding, which is the one later lookups
        // measure against; the cell computed before the weld could be a different one.
        grid[cell(position(m->indices[k]))].push_back(k);
    }
    return true;
}

}  // namespace korvo::objects
