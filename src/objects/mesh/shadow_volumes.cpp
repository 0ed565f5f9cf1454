// Stencil shadow volumes: the closed volume of a mesh built on the mesh container (a copy of
// every face with its face normal, a zero-area quad across every shared edge, open edges patched),
// kept in a limb's shadow-volume mesh, and stretched away from the light on the processor every
// frame from its base copy (posed by the source's bones first when it has them). The renderer's
// shadow layer draws the volumes into the stencil buffer (stencil.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "objects/core/tables_internal.h"
#include "objects/drawing/draw_internal.h"
#include "objects/mesh/mesh_builders_internal.h"
#include "objects/mesh/mesh_roundtrip_internal.h"

namespace korvo::objects {

bool (*AttachShadowVolumeEffect)(MeshRecord* volume, const char* file) = nullptr;

int32_t FindEdgeInMapping(int32_t a, int32_t b, const ShadowEdgeMapping* table, int32_t slots) {
    if (!table) return -1;
    for (int32_t i = 0; i < slots; ++i)
        if ((table[i].oldEdge[0] == b && table[i].oldEdge[1] == a) || table[i].oldEdge[0] == -1) return i;
    return -1;
}

namespace {

constexpr float ShadowNear = 0.2f;       // how far the faces turned from the light move
constexpr float BoneMatchReach = 0.01f;  // a volume vertex follows a source vertex this near

// ---- The edge table ---------------------------------------------------------------------------

// The slots with their used-entry count: occupied slots are always the first `used` ones. Each
// lookup gives what FindEdgeInMapping gives (the first slot holding the reversed edge, else the
// first empty one), found through an index of the occupied slots by edge.
class EdgeTable {
  public:
    EdgeTable(size_t slotCount, bool linear) : slots(slotCount), linear_(linear) {}

    int32_t Find(int32_t a, int32_t b) const {
        if (linear_) return FindEdgeInMapping(a, b, slots.data(), int32_t(slots.size()));
        if (auto it = byEdge_.find(Key(b, a)); it != byEdge_.end() && !it->second.empty())
            return *std::min_element(it->second.begin(), it->second.end());
        return used < int32_t(slots.size()) ? used : -1;
    }
    void Store(int32_t slot, int32_t a, int32_t b, int32_t p, int32_t q) {
        ShadowEdgeMapping& s = slots[size_t(slot)];
        s.oldEdge[0] = a;
        s.oldEdge[1] = b;
        s.newEdge[0][0] = p;
        s.newEdge[0][1] = q;
        byEdge_[Key(a, b)].push_back(slot);
        ++used;
    }
    // Frees the slot: the last used entry moves into it.
    void Free(int32_t slot) {
        Unlist(slot);
        const int32_t last = used - 1;
        if (slot != last) {
            std::vector<int32_t>& list = byEdge_[KeyOf(last)];
            std::replace(list.begin(), list.end(), last, slot);
            slots[size_t(slot)] = slots[size_t(last)];
        }
        slots[size_t(last)] = ShadowEdgeMapping{};
        --used;
    }

    std::vector<ShadowEdgeMapping> slots;
    int32_t used = 0;

  private:
    static uint64_t Key(int32_t a, int32_t b) { return uint64_t(uint32_t(a)) << 32 | uint32_t(b); }
    uint64_t KeyOf(int32_t slot) const {
        return Key(slots[size_t(slot)].oldEdge[0], slots[size_t(slot)].oldEdge[1]);
    }
    void Unlist(int32_t slot) {
        std::vector<int32_t>& list = byEdge_[KeyOf(slot)];
        list.erase(std::find(list.begin(), list.end(), slot));
    }

    bool linear_;
    std::unordered_map<uint64_t, std::vector<int32_t>> byEdge_;
};

struct VolumeVertex {
    Vec3 p, n;
};
static_assert(sizeof(VolumeVertex) == 24);

void AppendQuad(std::vector<uint32_t>* indices, const int32_t first[2], const int32_t second[2]) {
    indices->insert(indices->end(), {uint32_t(first[1]), uint32_t(first[0]), uint32_t(second[0]),
                                     uint32_t(second[1]), uint32_t(second[0]), uint32_t(first[0])});
}

int32_t Generate(const mesh::Mesh& input, ShadowMeshResult* out, bool linear) {
    mesh::Mesh work;
    if (!mesh::CloneMesh(input, ShadowVolumeFvf, &work)) return ShadowFail;
    const uint32_t faces = work.FaceCount(), count = work.VertexCount();
    for (uint32_t i : work.indices)
        if (i >= count) return ShadowInvalidArg;
    const std::vector<uint32_t> adjacency = mesh::GenerateAdjacency(work, ShadowAdjacencyEpsilon);
    const std::vector<uint32_t> point = mesh::PointRepresentatives(work, adjacency);
    auto at = [&](uint32_t v) {
        VolumeVertex w;
        std::memcpy(&w, work.vertices.data() + size_t(v) * 24, 24);
        return w;
    };

    EdgeTable table(size_t(faces) * 3, linear);
    std::vector<VolumeVertex> vertices(size_t(faces) * 3);
    std::vector<uint32_t> source(size_t(faces) * 3, 0);
    std::vector<uint32_t> indices;
    indices.reserve(size_t(faces) * 21);
    for (uint32_t f = 0; f < faces; ++f) {
        const uint32_t c[3] = {work.indices[3 * f], work.indices[3 * f + 1], work.indices[3 * f + 2]};
        const uint32_t n = 3 * f;
        for (uint32_t k = 0; k < 3; ++k) {
            vertices[n + k] = at(c[k]);
            source[n + k] = c[k];
            indices.push_back(n + k);
        }
        const Vec3 normal = math::Normalize(
            math::Cross(vertices[n + 1].p - vertices[n].p, vertices[n + 2].p - vertices[n + 1].p));
        for (uint32_t k = 0; k < 3; ++k) vertices[n + k].n = normal;
        for (uint32_t e = 0; e < 3; ++e) {
            const int32_t ra = int32_t(point[c[e]]), rb = int32_t(point[c[(e + 1) % 3]]);
            const int32_t pair[2] = {int32_t(n + e), int32_t(n + (e + 1) % 3)};
            const int32_t slot = table.Find(ra, rb);
            if (slot < 0) return ShadowInvalidArg;
            ShadowEdgeMapping& s = table.slots[size_t(slot)];
            if (s.oldEdge[0] == -1) {
                table.Store(slot, ra, rb, pair[0], pair[1]);
            } else {
                // The edge entered reversed by an earlier face: the two faces are joined.
                s.newEdge[1][0] = pair[0];
                s.newEdge[1][1] = pair[1];
                AppendQuad(&indices, s.newEdge[0], s.newEdge[1]);
                table.Free(slot);
            }
        }
    }

    // Open edges: neighbouring ones are closed by patch faces, edges met again are joined.
    const int32_t used = table.used;
    const size_t total = (size_t(faces) + size_t(used)) * 3;
    vertices.resize(total, VolumeVertex{});
    source.resize(total, 0);
    uint32_t m = faces * 3;
    std::vector<ShadowEdgeMapping>& slot = table.slots;
    for (int32_t i = 0; i < used; ++i) {
        ShadowEdgeMapping& s = slot[size_t(i)];
        if (s.oldEdge[0] == -1) continue;
        if (s.newEdge[1][0] != -1) {
            AppendQuad(&indices, s.newEdge[0], s.newEdge[1]);
            continue;
        }
        for (int32_t i2 = i + 1; i2 < used; ++i2) {
            ShadowEdgeMapping& t = slot[size_t(i2)];
            if (t.oldEdge[0] == -1 || t.newEdge[1][0] != -1) continue;
            if (t.oldEdge[0] == s.oldEdge[1] && t.oldEdge[1] == s.oldEdge[0]) {
                t.newEdge[1][0] = s.newEdge[0][0];
                t.newEdge[1][1] = s.newEdge[0][1];
                break;
            }
            const int shared = (s.oldEdge[0] == t.oldEdge[0]) + (s.oldEdge[0] == t.oldEdge[1]) +
                               (s.oldEdge[1] == t.oldEdge[0]) + (s.oldEdge[1] == t.oldEdge[1]);
            if (shared != 1) continue;
            if (size_t(m) + 3 > total) return ShadowFail;
            const bool iFirst = t.oldEdge[0] == s.oldEdge[1];
            const ShadowEdgeMapping before = iFirst ? s : t, after = iFirst ? t : s;
            const int32_t copies[3] = {after.newEdge[0][1], before.newEdge[0][1], before.newEdge[0][0]};
            for (uint32_t k = 0; k < 3; ++k) {
                vertices[m + k] = vertices[size_t(copies[k])];
                source[m + k] = source[size_t(copies[k])];
            }
            const Vec3 normal = math::Cross(math::Normalize(vertices[m + 1].p - vertices[m].p),
                                            math::Normalize(vertices[m + 2].p - vertices[m + 1].p));
            for (uint32_t k = 0; k < 3; ++k) vertices[m + k].n = normal;
            indices.insert(indices.end(), {m, m + 1, m + 2});
            indices.insert(indices.end(), {uint32_t(before.newEdge[0][1]), uint32_t(before.newEdge[0][0]),
                                           m + 1, m + 2, m + 1, uint32_t(before.newEdge[0][0])});
            indices.insert(indices.end(), {uint32_t(after.newEdge[0][1]), uint32_t(after.newEdge[0][0]), m,
                                           m + 1, m, uint32_t(after.newEdge[0][0])});
            // The two edges become one from the first's start to the second's end.
            if (iFirst)
                t.oldEdge[0] = s.oldEdge[0];
            else
                t.oldEdge[1] = s.oldEdge[1];
            t.newEdge[0][0] = int32_t(m + 2);
            t.newEdge[0][1] = int32_t(m);
            m += 3;
            break;
        }
    }

    out->volume = mesh::Mesh{};
    out->volume.fvf = ShadowVolumeFvf;
    out->volume.vertexSize = 24;
    out->volume.vertices.resize(total * 24);
    if (total) std::memcpy(out->volume.vertices.data(), vertices.data(), total * 24);
    out->volume.indices = std::move(indices);
    out->wideIndices = total > 65535;
    out->sourceVertex = std::move(source);
    return ShadowOk;
}

// ---- Base copies and positions ------------------------------------------------------------------

void RestoreBase(MeshRecord* m) {
    if (!m || !m->baseVertices || !m->vertices) return;
    std::memcpy(m->vertices, m->baseVertices, size_t(m->vertexCount) * m->vertexSize);
    m->verticesChanged = 1;
}

// Float offsets of the position (0 for a declaration without one) and the normal (-1: none).
struct PositionNormal {
    int position = 0, normal = -1;
};
PositionNormal OffsetsOf(const MeshRecord* m) {
    VertexComponentOffsets o;
    GetVertexComponentOffsets(m, &o);
    PositionNormal r;
    r.position = o[VeZ] ? o[VeX] : 0;
    if (o[VeNz]) r.normal = o[VeNx];
    return r;
}
Vec3 Read(const uint8_t* vertices, uint32_t stride, uint32_t v, int offset) {
    Vec3 p;
    std::memcpy(&p, vertices + size_t(v) * stride + size_t(offset) * 4, 12);
    return p;
}
void Write(uint8_t* vertices, uint32_t stride, uint32_t v, int offset, Vec3 p) {
    std::memcpy(vertices + size_t(v) * stride + size_t(offset) * 4, &p, 12);
}
Vec3 TransformAffine(Vec3 p, const math::Matrix& m) {
    const math::Vec4 q = math::Transform(p, m);
    return {q.x, q.y, q.z};
}

// Positions compared by value as floats compare: -0 is 0; a NaN equals nothing.
struct PositionKey {
    uint32_t bits[3];
    auto operator<=>(const PositionKey&) const = default;
};
bool KeyOf(Vec3 p, PositionKey* key) {
    const float f[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
        if (std::isnan(f[k])) return false;
        const float v = f[k] == 0.0f ? 0.0f : f[k];
        std::memcpy(&key->bits[k], &v, 4);
    }
    return true;
}

// Poses the volume by the source's bones. Every vertex starts from its base copy; each bone adds
// its weight to the volume vertices whose base position equals its influenced source vertex's
// base position (a volume vertex once per bone).
void SkinVolume(const MeshRecord* source, MeshRecord* shadow, const PositionNormal& at) {
    RestoreBase(shadow);
    const uint8_t* sourceBase = source->baseVertices ? source->baseVertices : source->vertices;
    const uint8_t* base = shadow->baseVertices ? shadow->baseVertices : shadow->vertices;
    if (!sourceBase || !base) return;
    const PositionNormal from = OffsetsOf(source);
    if (source->vertexSize < uint32_t(from.position + 3) * 4) return;
    const uint32_t n = shadow->vertexCount, stride = shadow->vertexSize;
    // The volume's base positions in order, for lookups by position.
    std::vector<std::pair<PositionKey, uint32_t>> order;
    order.reserve(n);
    for (uint32_t j = 0; j < n; ++j) {
        PositionKey key;
        if (KeyOf(Read(base, stride, j, at.position), &key)) order.push_back({key, j});
    }
    std::sort(order.begin(), order.end());
    std::vector<uint32_t> stamp(n, 0);
    std::vector<uint8_t> touched(n, 0);
    for (uint32_t b = 0; b < source->boneCount; ++b) {
        const BoneRecord& bone = source->bones[b];
        math::Matrix m = bone.offsetMatrix;
        if (source->boneMatrices && source->boneMatrices[b]) m = math::Multiply(m, *source->boneMatrices[b]);
        for (uint32_t k = 0; bone.vertexIndices && bone.weights && k < bone.influenceCount; ++k) {
            const uint32_t v = bone.vertexIndices[k];
            if (v >= source->vertexCount) continue;  // outside the source
            PositionKey key;
            if (!KeyOf(Read(sourceBase, source->vertexSize, v, from.position), &key)) continue;
            const float w = bone.weights[k];
            auto it = std::lower_bound(order.begin(), order.end(), std::pair<PositionKey, uint32_t>{key, 0});
            for (; it != order.end() && it->first == key; ++it) {
                const uint32_t j = it->second;
                if (stamp[j] == b + 1) continue;
                stamp[j] = b + 1;
                if (!touched[j]) {
                    touched[j] = 1;
                    Write(shadow->vertices, stride, j, at.position, {});
                    if (at.normal >= 0) Write(shadow->vertices, stride, j, at.normal, {});
                }
                const Vec3 p = Read(shadow->vertices, stride, j, at.position) +
                               TransformAffine(Read(base, stride, j, at.position), m) * w;
                Write(shadow->vertices, stride, j, at.position, p);
                if (at.normal >= 0) {
                    const Vec3 q = Read(shadow->vertices, stride, j, at.normal) +
                                   math::TransformNormal(Read(base, stride, j, at.normal), m) * w;
                    Write(shadow->vertices, stride, j, at.normal, q);
                }
            }
        }
    }
}

// Gives the volume the source's bones, each influence carried to the volume vertices copied from
// its vertex (or, for the patch copies past the source's vertex count, lying within 0.01 of it).
bool CarryBones(const MeshRecord* source, MeshRecord* volume, const std::vector<uint32_t>& sourceOf) {
    const PositionNormal from = OffsetsOf(source), to = OffsetsOf(volume);
    auto* bones = new (std::nothrow) BoneRecord[source->boneCount];
    if (!bones) return false;
    const uint32_t sourceCount = source->vertexCount;
    for (uint32_t b = 0; b < source->boneCount; ++b) {
        const BoneRecord& s = source->bones[b];
        BoneRecord& d = bones[b];
        for (int pass = 0; pass < 2; ++pass) {
            uint32_t found = 0;
            for (uint32_t k = 0; s.vertexIndices && s.weights && k < s.influenceCount; ++k) {
                const uint32_t v = s.vertexIndices[k];
                if (v >= sourceCount) continue;
                const Vec3 sp = Read(source->vertices, source->vertexSize, v, from.position);
                for (uint32_t j = 0; j < volume->vertexCount; ++j) {
                    bool match;
                    if (j < sourceCount) {
                        match = j < sourceOf.size() && sourceOf[j] == v;
                    } else {
                        const Vec3 d3 = Read(volume->vertices, volume->vertexSize, j, to.position) - sp;
                        match = std::fabs(d3.x) < BoneMatchReach && std::fabs(d3.y) < BoneMatchReach &&
                                std::fabs(d3.z) < BoneMatchReach;
                    }
                    if (!match) continue;
                    if (pass == 1) {
                        d.vertexIndices[found] = j;
                        d.weights[found] = s.weights[k];
                    }
                    ++found;
                }
            }
            if (pass == 0) {
                d.influenceCount = found;
                d.vertexIndices = AllocateArray<uint32_t>(found);
                d.weights = AllocateArray<float>(found);
                if (found && (!d.vertexIndices || !d.weights)) {
                    delete[] bones;
                    return false;
                }
            }
        }
        std::memcpy(d.name, s.name, NameSize);
        d.offsetMatrix = s.offsetMatrix;
    }
    delete[] volume->bones;
    volume->bones = bones;
    volume->boneCount = source->boneCount;
    return true;
}

// The volume's geometry in the record (16-bit indices, or a plain list where they do not fit);
// for each of the record's vertices, the source vertex it copies.
bool VolumeToMesh(MeshRecord* volume, const ShadowMeshResult& r, std::vector<uint32_t>* sourceOf) {
    if (!ContainerToMesh(volume, r.volume)) return false;
    if (volume->indexCount || r.volume.indices.empty()) {
        *sourceOf = r.sourceVertex;
    } else {
        sourceOf->resize(r.volume.indices.size());
        for (size_t k = 0; k < r.volume.indices.size(); ++k)
            (*sourceOf)[k] = r.sourceVertex[r.volume.indices[k]];
    }
    return true;
}

// A volume made again loses what belonged to its old vertices.
void ForgetVolumeVertices(MeshRecord* volume) {
    FreeArray(volume->baseVertices);
    delete[] volume->bones;
    volume->bones = nullptr;
    volume->boneCount = 0;
    FreeArray(volume->boneFrames);
    FreeArray(volume->boneMatrices);
}

}  // namespace

int32_t GenerateShadowMesh(const mesh::Mesh& input, ShadowMeshResult* out, bool linearEdgeSearch) {
    if (!out) return ShadowInvalidArg;
    try {
        return Generate(input, out, linearEdgeSearch);
    } catch (const std::bad_alloc&) {
        return ShadowOutOfMemory;
    }
}

bool MakeShadowVolumeMesh(MeshRecord* source, MeshRecord** shadow, int32_t mode) {
    if (!source || !shadow) return false;
    RestoreBase(source);
    // The container comes from a copy: the source keeps its primitive type and indices.
    MeshRecord copy;
    mesh::Mesh container;
    if (!CopyMeshGeometry(&copy, source) || !MeshToContainer(&copy, nullptr, 0, &container)) return false;
    ShadowMeshResult result;
    if (GenerateShadowMesh(container, &result) != ShadowOk) return false;
    const bool made = *shadow == nullptr;
    MeshRecord* volume = made ? new (std::nothrow) MeshRecord : *shadow;
    if (!volume) return false;
    std::vector<uint32_t> sourceOf;
    if (!VolumeToMesh(volume, result, &sourceOf)) {
        if (made) delete volume;
        return false;
    }
    ForgetVolumeVertices(volume);
    *shadow = volume;

    if (mode == 1) {
        const char* file = "stencilshadow.fx";
        if (source->bones && source->boneCount && source->vertices && CarryBones(source, volume, sourceOf))
            file = "stencilshadowbone.fx";
        if (AttachShadowVolumeEffect && AttachShadowVolumeEffect(volume, file)) return true;
        // No effect to stretch it: the processor does, as in mode 0.
    } else if (mode != 0) {
        return true;
    }
    volume->collision.cullRadius = ProcessorVolumeMode;
    KeepOriginalVertices(volume);
    const math::Matrix identity = math::Identity();
    return UpdateShadowVolume(0, 0, 0, -1.0f, source, volume, &identity);
}

bool UpdateShadowVolume(float x, float y, float z, float range, MeshRecord* source, MeshRecord* shadow,
                        const math::Matrix* world, int32_t unused) {
    if (!source || !shadow) return true;
    return ExtrudeShadowVolume(x, y, z, range, source, shadow, world, unused);
}

bool ExtrudeShadowVolume(float x, float y, float z, float range, MeshRecord* source, MeshRecord* shadow,
                         const math::Matrix* world, int32_t unused) {
    (void)unused;
    if (!source || !shadow) return true;
    const PositionNormal at = OffsetsOf(shadow);
    if (!shadow->vertices || shadow->vertexSize < uint32_t(at.position + 3) * 4) return true;
    if (at.normal >= 0 && shadow->vertexSize < uint32_t(at.normal + 3) * 4) return true;
    // Every update starts from the base copy: a volume without one takes it now.
    KeepOriginalVertices(shadow);
    if (source->bones && source->boneCount)
        SkinVolume(source, shadow, at);
    else
        RestoreBase(shadow);
    const float length = range == -1.0f ? DefaultShadowRange : range;
    Vec3 light{x, y, z};
    math::Matrix inverse;
    if (world && math::Inverse(&inverse, nullptr, *world)) light = TransformAffine(light, inverse);
    const Vec3 d = math::Normalize(light);
    const Vec3 far = -d * length, near = -d * ShadowNear;
    const uint32_t stride = shadow->vertexSize;
    for (uint32_t v = 0; v < shadow->vertexCount; ++v) {
        const Vec3 n =
            at.normal >= 0 ? math::Normalize(Read(shadow->vertices, stride, v, at.normal)) : Vec3{};
        // Faces towards the light go the whole way, the rest only a little.
        const Vec3 p = Read(shadow->vertices, stride, v, at.position) + (math::Dot(n, -d) < 0 ? far : near);
        Write(shadow->vertices, stride, v, at.position, p);
    }
    shadow->verticesChanged = 1;
    shadow->layoutChanged = 0;
    return true;
}

// ---- Limbs --------------------------------------------------------------------------------------

bool MakeLimbShadow(FrameRecord* frame, int32_t mode) {
    if (!frame || !frame->mesh) return false;
    return MakeShadowVolumeMesh(frame->mesh, &frame->shadowMesh, mode);
}

bool UpdateLimbShadow(FrameRecord* frame, const math::Matrix& world, int32_t light, float x, float y,
                      float z) {
    if (!frame || !frame->shadowMesh || !frame->mesh) return false;
    MeshRecord* volume = frame->shadowMesh;
    if (volume->collision.cullRadius != ProcessorVolumeMode) return true;
    Vec3 position{x, y, z};
    float range = volume->collision.radius;
    if (light != -1) {
        gfx::Light l{};
        gfx::Device* d = Device();
        if (d && gfx::Succeeded(d->GetLight(uint32_t(light), &l))) {
            position = {l.position.x, l.position.y, l.position.z};
            range = l.range;
        }
    }
    return UpdateShadowVolume(position.x, position.y, position.z, range, frame->mesh, volume, &world);
}

namespace {

// The renderer's update of a caster's limb before its volumes are drawn this frame: the volume is
// extruded and its pooled vertices refilled at once.
void UpdateLimbShadowVolume(FrameRecord* limb, const math::Matrix& world, Vec3 light, int32_t lightNumber) {
    if (!UpdateLimbShadow(limb, world, lightNumber, light.x, light.y, light.z)) return;
    MeshRecord* volume = limb->shadowMesh;
    if (volume->verticesChanged != 1 || !volume->binding) return;
    if (ObjectManager.UpdateMeshInPool(volume)) volume->verticesChanged = 0;
    ObjectManager.UnlockPool();
}

}  // namespace

void BindShadowVolumeHooks() { DrawHooks().UpdateLimbShadowVolume = UpdateLimbShadowVolume; }

}  // namespace korvo::objects
