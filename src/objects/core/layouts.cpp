// Vertex layouts, mesh arrays and bounds: the component-offset table of an FVF or declaration,
// allocating, copying and writing mesh data, strip conversion and index expansion, and the box,
// centre and radius of meshes and objects (with per-frame bounds for animated objects).
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "objects/core/frames_internal.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/posing_internal.h"
#include "objects/core/tables_internal.h"
#include "platform/mesh/mesh.h"

namespace korvo::objects {

std::vector<uint32_t> ExpandedVertexMap;

namespace {

// Fills the table's entries from a layout (byte offsets become offsets in 32-bit values). An
// entry stays 0 for an absent component.
void FillFromLayout(const mesh::VertexLayout& l, VertexComponentOffsets* out) {
    *out = VertexComponentOffsets{};
    auto& e = *out;
    if (l.position >= 0) {
        e[VeX] = l.position / 4;
        e[VeY] = l.position / 4 + 1;
        e[VeZ] = l.position / 4 + 2;
        if (l.positionCount == 4) e[VeRhw] = l.position / 4 + 3;
    }
    if (l.blendWeights >= 0 && l.blendCount > 0) e[VeRhw] = l.blendWeights / 4;
    if (l.normal >= 0) {
        e[VeNx] = l.normal / 4;
        e[VeNy] = l.normal / 4 + 1;
        e[VeNz] = l.normal / 4 + 2;
    }
    if (l.pointSize >= 0) e[VePointSize] = l.pointSize / 4;
    if (l.diffuse >= 0) e[VeDiffuse] = l.diffuse / 4;
    if (l.specular >= 0) e[VeSpecular] = l.specular / 4;
    for (int i = 0; i < 8; ++i) {
        if (l.tex[i] < 0) continue;
        const int base = l.tex[i] / 4;
        const int dims = l.texDimensions[i] ? l.texDimensions[i] : 2;
        const int entries[4] = {VeTexU, VeTexV, VeTexW, VeTexQ};
        for (int d = 0; d < dims && d < 4; ++d) e[entries[d] + i] = base + d;
    }
    auto threeFrom = [&](int offset, int set) {
        if (offset < 0) return;
        e[VeTexU + set] = offset / 4;
        e[VeTexV + set] = offset / 4 + 1;
        e[VeTexW + set] = offset / 4 + 2;
        e[VeTexQ + set] = offset / 4 + 3;
    };
    threeFrom(l.tangent, 1);
    threeFrom(l.binormal, 2);
    e[VeSizeValues] = int32_t(l.size / 4);
    e[VeSizeBytes] = int32_t(l.size);
}

Vec3 VertexPosition(const MeshRecord* m, const VertexComponentOffsets& o, uint32_t v) {
    const float* f = reinterpret_cast<const float*>(m->vertices + size_t(v) * m->vertexSize);
    // A declaration mesh without a position entry keeps its position in the first three values.
    const int x = o[VeZ] ? o[VeX] : 0;
    return Vec3{f[x], f[x + 1], f[x + 2]};
}

}  // namespace

bool GetFVFComponentOffsets(uint32_t fvf, VertexComponentOffsets* out) {
    const mesh::VertexLayout l = mesh::DescribeFvf(fvf);
    FillFromLayout(l, out);
    return l.size == gfx::FvfVertexSize(fvf);
}

bool GetVertexComponentOffsets(const MeshRecord* mesh, VertexComponentOffsets* out) {
    if (mesh->fvf) {
        GetFVFComponentOffsets(mesh->fvf, out);
        return true;
    }
    FillFromLayout(mesh::DescribeDeclaration(mesh->declaration, DeclarationSize, mesh->vertexSize), out);
    (*out)[VeSizeValues] = int32_t(mesh->vertexSize / 4);
    (*out)[VeSizeBytes] = int32_t(mesh->vertexSize);
    return true;
}

// ---- Arrays -----------------------------------------------------------------------------------

bool AllocateMeshArrays(MeshRecord* m, uint32_t vertexCount, uint32_t indexCount, bool cleared) {
    if (!m || indexCount > 65535) return false;
    uint8_t* v = nullptr;
    uint16_t* i = nullptr;
    const uint64_t bytes = uint64_t(vertexCount) * m->vertexSize;
    if (bytes) {
        v = static_cast<uint8_t*>(cleared ? AllocateZeroed(bytes, 1) : AllocateUncleared(bytes));
        if (!v) return false;
    }
    if (indexCount) {
        i = static_cast<uint16_t*>(cleared ? AllocateZeroed(indexCount, 2)
                                           : AllocateUncleared(uint64_t(indexCount) * 2));
        if (!i) {
            FreeArray(v);
            return false;
        }
    }
    FreeArray(m->vertices);
    FreeArray(m->indices);
    m->vertices = v;
    m->indices = i;
    m->vertexCount = vertexCount;
    m->indexCount = indexCount;
    return m->vertices != nullptr;
}

bool AllocateMeshData(MeshRecord* m, uint32_t fvf, uint32_t vertexCount, uint32_t indexCount, bool cleared) {
    if (!m || indexCount > 65535) return false;
    VertexComponentOffsets o;
    GetFVFComponentOffsets(fvf, &o);
    const uint32_t oldFvf = m->fvf, oldSize = m->vertexSize;
    m->fvf = fvf;
    m->vertexSize = uint32_t(o[VeSizeBytes]);
    if (AllocateMeshArrays(m, vertexCount, indexCount, cleared)) return true;
    // Arrays that could not be had stay as they were, and so do the format and size that
    // describe them. (No vertex bytes at all is not a refusal: the arrays are freed.)
    if (uint64_t(vertexCount) * m->vertexSize != 0) {
        m->fvf = oldFvf;
        m->vertexSize = oldSize;
    }
    return false;
}

bool SetMeshDeclaration(MeshRecord* m, const gfx::VertexElement* declaration, uint32_t vertexSize,
                        uint32_t vertexCount, uint32_t indexCount) {
    if (!m || !declaration) return false;
    gfx::VertexDeclaration* object = nullptr;
    if (gfx::Device* d = Device(); d && gfx::Failed(d->CreateVertexDeclaration(declaration, &object)))
        return false;
    m->fvf = 0;
    m->vertexSize = vertexSize;
    std::memset(m->declaration, 0, sizeof m->declaration);
    for (int i = 0; i < DeclarationSize; ++i) {
        m->declaration[i] = declaration[i];
        if (declaration[i].stream == 0xFF) break;
    }
    if (m->declarationObject) m->declarationObject->Release();
    m->declarationObject = object;
    return AllocateMeshArrays(m, vertexCount, indexCount);
}

bool CopyMeshData(MeshRecord* dst, const MeshRecord* src, uint32_t indexCount, uint32_t vertexCount) {
    if (!dst || !src || vertexCount < src->vertexCount || indexCount < src->indexCount) return false;
    bool ok = src->fvf ? AllocateMeshData(dst, src->fvf, vertexCount, indexCount)
                       : SetMeshDeclaration(dst, src->declaration, src->vertexSize, vertexCount, indexCount);
    if (!ok && vertexCount) return false;
    if (src->fvf && dst->vertexSize != src->vertexSize) {
        // A mesh whose vertex size differs from its format's keeps its own size.
        dst->vertexSize = src->vertexSize;
        if (!AllocateMeshArrays(dst, vertexCount, indexCount)) return false;
    }
    if (src->vertices && dst->vertices)
        std::memcpy(dst->vertices, src->vertices, size_t(src->vertexCount) * src->vertexSize);
    if (src->indices && dst->indices) std::memcpy(dst->indices, src->indices, size_t(src->indexCount) * 2);
    dst->primitiveType = src->primitiveType;
    dst->drawVertexCount = src->drawVertexCount;
    dst->drawPrimitiveCount = src->drawPrimitiveCount ? src->drawPrimitiveCount : src->drawVertexCount / 3;
    return true;
}

bool CopyWholeMesh(MeshRecord* dst, const MeshRecord* src) {
    return src && CopyMeshData(dst, src, src->indexCount, src->vertexCount);
}

bool CopyMeshGeometryWithCounts(MeshRecord* dst, const MeshRecord* src, uint32_t indexCount,
                                uint32_t vertexCount) {
    return CopyMeshData(dst, src, indexCount, vertexCount);
}

bool CopyMeshGeometry(MeshRecord* dst, const MeshRecord* src) { return CopyWholeMesh(dst, src); }

bool MakeMeshFromVertices(MeshRecord* m, uint32_t fvf, uint32_t vertexSize, const uint8_t* data,
                          uint32_t vertexCount, int32_t primitiveType) {
    if (!m || (vertexCount && !data)) return false;
    VertexComponentOffsets o;
    GetFVFComponentOffsets(fvf, &o);
    if (uint32_t(o[VeSizeBytes]) != vertexSize || vertexSize == 0) return false;
    if (!AllocateMeshData(m, fvf, vertexCount, 0)) return false;
    std::memcpy(m->vertices, data, size_t(vertexCount) * vertexSize);
    m->primitiveType = primitiveType;
    m->drawVertexCount = vertexCount;
    m->drawPrimitiveCount = vertexCount / 3;
    return true;
}

namespace {

float* VertexAt(uint8_t* vertices, uint32_t size, uint32_t n) {
    return reinterpret_cast<float*>(vertices + size_t(n) * size);
}

bool WriteThrough(const VertexComponentOffsets& o, uint8_t* vertices, uint32_t n, float x, float y, float z,
                  float nx, float ny, float nz, uint32_t diffuse, float u, float v, bool pointSize) {
    if (!vertices) return false;
    float* f = VertexAt(vertices, uint32_t(o[VeSizeBytes]), n);
    if (o[VeZ]) {
        f[o[VeX]] = x;
        f[o[VeY]] = y;
        f[o[VeZ]] = z;
    }
    if (o[VeNz]) {
        f[o[VeNx]] = nx;
        f[o[VeNy]] = ny;
        f[o[VeNz]] = nz;
    }
    if (o[VeDiffuse]) std::memcpy(&f[o[VeDiffuse]], &diffuse, 4);
    if (o[VeTexV]) {
        f[o[VeTexU]] = u;
        f[o[VeTexV]] = v;
    }
    if (pointSize && o[VePointSize]) f[o[VePointSize]] = 1.0f;
    return true;
}

}  // namespace

bool WriteVertexPositionUV(uint32_t fvf, uint8_t* vertices, uint32_t n, float x, float y, float z, float u,
                           float v) {
    if (!vertices) return false;
    VertexComponentOffsets o;
    GetFVFComponentOffsets(fvf, &o);
    float* f = VertexAt(vertices, uint32_t(o[VeSizeBytes]), n);
    if (fvf & gfx::FvfPositionMask) {
        f[o[VeX]] = x;
        f[o[VeY]] = y;
        f[o[VeZ]] = z;
    }
    if ((fvf & gfx::FvfTexCountMask) && o[VeTexV]) {
        f[o[VeTexU]] = u;
        f[o[VeTexV]] = v;
    }
    return true;
}

bool WriteVertex(uint32_t fvf, uint8_t* vertices, uint32_t n, float x, float y, float z, float nx, float ny,
                 float nz, uint32_t diffuse, float u, float v) {
    VertexComponentOffsets o;
    GetFVFComponentOffsets(fvf, &o);
    // A position at offset 0 is recorded as entry 0 too: write it whenever the FVF has one.
    if (!vertices) return false;
    float* f = VertexAt(vertices, uint32_t(o[VeSizeBytes]), n);
    if (fvf & gfx::FvfPositionMask) {
        f[o[VeX]] = x;
        f[o[VeY]] = y;
        f[o[VeZ]] = z;
    }
    return WriteThrough(o, vertices, n, x, y, z, nx, ny, nz, diffuse, u, v, true);
}

bool WriteMeshVertex(const MeshRecord* mesh, uint8_t* vertices, uint32_t n, float x, float y, float z,
                     float nx, float ny, float nz, uint32_t diffuse, float u, float v) {
    if (!mesh) return false;
    VertexComponentOffsets o;
    GetVertexComponentOffsets(mesh, &o);
    return WriteThrough(o, vertices, n, x, y, z, nx, ny, nz, diffuse, u, v, false);
}

void CopyMeshEffect(MeshRecord* dst, const MeshRecord* src) {
    if (!dst || !src || dst == src) return;
    // The shader objects are shared: each mesh holds its own reference.
    if (src->vertexShader) src->vertexShader->AddRef();
    if (src->declarationObject) src->declarationObject->AddRef();
    if (src->pixelShader) src->pixelShader->AddRef();
    if (dst->vertexShader) dst->vertexShader->Release();
    if (dst->declarationObject) dst->declarationObject->Release();
    if (dst->pixelShader) dst->pixelShader->Release();
    if (dst->effect && !dst->effectShared && dst->effect != src->effect) delete dst->effect;
    dst->hasEffect = src->hasEffect;
    dst->vertexShader = src->vertexShader;
    dst->declarationObject = src->declarationObject;
    dst->usesPixelShader = src->usesPixelShader;
    dst->pixelShader = src->pixelShader;
    dst->effect = src->effect;
    std::memcpy(dst->effectFile, src->effectFile, NameSize);
    dst->effectShared = 1;
}

void ShareMeshEffect(MeshRecord* dst, MeshRecord* src) {
    CopyMeshEffect(dst, src);
    if (src) src->effectShared = 1;
}

bool CopyMeshIndices(MeshRecord* dst, const MeshRecord* src, uint32_t position) {
    if (!dst || !src || !dst->indices || !src->indices) return false;
    if (uint64_t(position) + src->indexCount > dst->indexCount) return false;
    std::memcpy(dst->indices + position, src->indices, size_t(src->indexCount) * 2);
    return true;
}

bool OffsetMeshIndices(MeshRecord* m, uint32_t first, uint32_t count, int32_t value) {
    if (!m || !m->indices || uint64_t(first) + count > m->indexCount) return false;
    for (uint32_t i = first; i < first + count; ++i) m->indices[i] = uint16_t(m->indices[i] + value);
    return true;
}

bool CopyMeshVertices(MeshRecord* dst, const MeshRecord* src, uint32_t position) {
    if (!dst || !src || !dst->vertices || !src->vertices || dst->vertexSize != src->vertexSize) return false;
    if (uint64_t(position) + src->vertexCount > dst->vertexCount) return false;
    std::memcpy(dst->vertices + size_t(position) * dst->vertexSize, src->vertices,
                size_t(src->vertexCount) * src->vertexSize);
    return true;
}

void CollapseFacesFacing(int faceCode, MeshRecord* m) {
    if (!m || !m->indices || !m->vertices || faceCode < 0 || faceCode > 5) return;
    VertexComponentOffsets o;
    GetVertexComponentOffsets(m, &o);
    const Vec3 direction{1, 0, 0};
    const int px = o[VeZ] ? o[VeX] : 0;
    for (uint32_t t = 0; t + 2 < m->indexCount; t += 3) {
        float* c[3];
        Vec3 sum;
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            const uint16_t index = m->indices[t + k];
            if (index >= m->vertexCount) inside = false;
            if (!inside) break;
            c[k] = VertexAt(m->vertices, m->vertexSize, index);
            const float* n = c[k] + px + 3;
            sum = sum + Vec3{n[0], n[1], n[2]};
        }
        if (!inside) continue;
        if (math::Dot(math::Normalize(sum), direction) > 0) {
            std::memcpy(c[1] + px, c[0] + px, 12);
            std::memcpy(c[2] + px, c[0] + px, 12);
        }
    }
}

void KeepOriginalVertices(MeshRecord* m) {
    if (!m || m->baseVertices || !m->vertices) return;
    const uint64_t bytes = uint64_t(m->vertexCount) * m->vertexSize;
    m->baseVertices = AllocateArray<uint8_t>(bytes);
    if (m->baseVertices) std::memcpy(m->baseVertices, m->vertices, size_t(bytes));
}

// ---- Strips and expansion ----------------------------------------------------------------------

bool ConvertStripsToList(MeshRecord* m) {
    if (!m || (m->primitiveType != 5 && m->primitiveType != 6)) return false;
    const bool strip = m->primitiveType == 5;
    const uint32_t n = m->indices ? m->indexCount : m->vertexCount;
    // An indexed fan keeps its indices: (i0, ik-1, ik) triangles.
    const uint64_t count = n >= 3 ? uint64_t(n) * 3 - 6 : 0;
    if (count > 65535) return false;
    uint16_t* list = count ? AllocateArray<uint16_t>(count) : nullptr;
    if (count && !list) return false;
    auto at = [&](uint32_t k) -> uint16_t { return m->indices ? m->indices[k] : uint16_t(k); };
    uint32_t w = 0;
    for (uint32_t k = 2; k < n; ++k) {
        if (strip) {
            if (k % 2 == 0) {
                list[w++] = at(k - 2);
                list[w++] = at(k - 1);
            } else {
                list[w++] = at(k - 1);
                list[w++] = at(k - 2);
            }
        } else {
            list[w++] = at(0);
            list[w++] = at(k - 1);
        }
        list[w++] = at(k);
    }
    FreeArray(m->indices);
    m->indices = list;
    m->indexCount = uint32_t(count);
    m->primitiveType = 4;
    m->drawPrimitiveCount = uint32_t(count / 3);
    m->layoutChanged = 1;
    return true;
}

namespace {

// One vertex per corner of `corners` indices, in index order; ExpandedVertexMap gets for each old
// vertex the last corner that used it.
template <class Index>
bool ExpandCorners(MeshRecord* m, const Index* indices, uint32_t corners) {
    uint8_t* expanded = AllocateArray<uint8_t>(uint64_t(corners) * m->vertexSize);
    if (!expanded && corners && m->vertexSize) return false;
    ExpandedVertexMap.assign(m->vertexCount, 0);
    for (uint32_t c = 0; c < corners; ++c) {
        const uint32_t v = indices[c];
        if (v >= m->vertexCount) continue;  // an index outside the mesh takes no vertex
        std::memcpy(expanded + size_t(c) * m->vertexSize, m->vertices + size_t(v) * m->vertexSize,
                    m->vertexSize);
        ExpandedVertexMap[v] = c;
    }
    FreeArray(m->vertices);
    FreeArray(m->indices);
    m->vertices = expanded;
    m->vertexCount = m->drawVertexCount = corners;
    m->indexCount = 0;
    m->drawPrimitiveCount = corners / 3;
    m->layoutChanged = 1;
    return true;
}

}  // namespace

bool ExpandIndexedMesh(MeshRecord* m) {
    if (!m) return false;
    if (m->vertexCount < 65536) ConvertStripsToList(m);
    if (m->primitiveType != 4 || !m->indices || !m->indexCount) return false;
    return ExpandCorners(m, m->indices, m->indexCount);
}

bool ExpandWideIndexedMesh(MeshRecord* m, const uint32_t* indices, uint32_t indexCount) {
    if (!m || m->primitiveType != 4 || !indices || !indexCount) return false;
    return ExpandCorners(m, indices, indexCount);
}

bool SumFaceNormals(MeshRecord* m) {
    if (!m || !m->vertices) return false;
    VertexComponentOffsets o;
    GetVertexComponentOffsets(m, &o);
    if (!o[VeZ] || !o[VeNz]) return false;
    const uint32_t n = m->indices ? m->indexCount : m->vertexCount;
    auto at = [&](uint32_t k) -> uint32_t { return m->indices ? m->indices[k] : k; };
    std::vector<Vec3> sum(m->vertexCount);
    auto face = [&](uint32_t a, uint32_t b, uint32_t c) {
        if (a >= m->vertexCount || b >= m->vertexCount || c >= m->vertexCount) return;
        const Vec3 pa = VertexPosition(m, o, a), pb = VertexPosition(m, o, b), pc = VertexPosition(m, o, c);
        // The unnormalised face normal: larger faces weigh more in the vertices they share.
        const Vec3 f = math::Cross(pb - pa, pc - pa);
        sum[a] = sum[a] + f;
        sum[b] = sum[b] + f;
        sum[c] = sum[c] + f;
    };
    if (m->primitiveType == 4) {
        for (uint32_t k = 0; k + 2 < n; k += 3) face(at(k), at(k + 1), at(k + 2));
    } else if (m->primitiveType == 5) {
        // Every second triangle of a strip runs the other way round: it is turned back.
        for (uint32_t k = 2; k < n; ++k) {
            if (k % 2 == 0)
                face(at(k - 2), at(k - 1), at(k));
            else
                face(at(k - 1), at(k - 2), at(k));
        }
    } else if (m->primitiveType == 6) {
        for (uint32_t k = 2; k < n; ++k) face(at(0), at(k - 1), at(k));
    } else {
        return false;
    }
    for (uint32_t v = 0; v < m->vertexCount; ++v) {
        const float length = math::Length(sum[v]);
        const Vec3 normal = length > 0 ? sum[v] * (1.0f / length) : Vec3{};
        float* vertex = reinterpret_cast<float*>(m->vertices + size_t(v) * m->vertexSize);
        std::memcpy(vertex + o[VeNx], &normal, 12);
    }
    m->verticesChanged = 1;
    return true;
}

// ---- Bounds -----------------------------------------------------------------------------------

void AccumulateBounds(int mode, Vec3 p, Vec3* min, Vec3* max, Vec3* centre, float* r2) {
    if (mode == 0 || mode == 1) {
        *min = math::Minimize(p, *min);
        *max = math::Maximize(p, *max);
    }
    if (mode == 0) *centre = *centre + p;
    if (mode == 1 || mode == 2) {
        const float d = math::LengthSq(p - *centre);
        if (d > *r2) *r2 = d;
    }
}

void AccumulateMeshBounds(int mode, const MeshRecord* m, const Matrix& matrix, Vec3* min, Vec3* max,
                          Vec3* centre, float* r2) {
    if (!m || !m->vertices || m->vertexSize < 12) return;
    VertexComponentOffsets o;
    GetVertexComponentOffsets(m, &o);
    for (uint32_t v = 0; v < m->vertexCount; ++v)
        AccumulateBounds(mode, math::TransformCoord(VertexPosition(m, o, v), matrix), min, max, centre, r2);
}

namespace {
constexpr float BoundsFar = 1000000.0f;
void ResetBox(Vec3* min, Vec3* max) {
    *min = {BoundsFar, BoundsFar, BoundsFar};
    *max = {-BoundsFar, -BoundsFar, -BoundsFar};
}
Vec3 Middle(Vec3 min, Vec3 max) { return min + (max - min) * 0.5f; }

// Where the draw puts the meshes of an object, for its bounds to be taken there.
//
// A mesh with bones is drawn in its object's space (UpdateLimbWorldMatrix leaves its limb's matrix
// out: the matrices of its bones' frames place its skinned vertices); every other mesh through
// its limb's combined matrix.
//
// An object whose first animation track carries sampled frame matrices has every vertex of its
// mesh list taken from its base copy through its matrix of the current frame, as
// ApplyVertexFrameMatrices draws it. Until the object is first drawn its vertices are the stored
// ones (an MDL model's lie in their bones' space, away from where the bones hold the model), and
// its animation set has no length, so the bounds pass poses no frame of it: bounds of the stored
// vertices would cull the model from a view of where it is drawn.
//
// With `skinned`, a mesh with bones of any other object is taken where the skinning puts it under
// its bones' matrices as they stand: each vertex a bone influences from its base copy, the others
// as they are, as SkinMeshVertices draws it. Its stored vertices lie where its bones' offset
// matrices bind them, and the skinning of the first draw moves them to where the frames hold the
// bones: an object of which the bounds pass poses no frame (no animation, or one of no length)
// would otherwise be bounded by vertices that are never drawn.
//
// Everything else is taken as its vertices stand.
class DrawnPose {
  public:
    DrawnPose() = default;  // every mesh as its vertices stand
    DrawnPose(const ObjectRecord* o, bool skinned) : skinned(skinned) {
        const AnimationSet* set = o->animationSets;
        if (!set || !set->firstTrack || set->firstTrack->noFrameMatrices != 0) return;
        track = set->firstTrack;
        matrices = SampledFrameMatrices(track, o->currentFrame);
        // Vertices are numbered over the mesh list, as the vertex animation numbers them.
        uint64_t k = 0;
        for (int32_t i = 0; o->meshes && i < o->meshCount; ++i) {
            const MeshRecord* m = o->meshes[i];
            if (!m) continue;
            firstVertex.insert_or_assign(m, k);
            k += m->vertexCount;
        }
    }

    // AccumulateMeshBounds over the mesh's vertices where they are drawn.
    void Accumulate(int mode, const MeshRecord* m, const Matrix& matrix, Vec3* min, Vec3* max, Vec3* centre,
                    float* r2) const {
        if (track) {
            if (!AccumulateSampled(mode, m, matrix, min, max, centre, r2))
                AccumulateMeshBounds(mode, m, matrix, min, max, centre, r2);
        } else if (!skinned || !AccumulateSkinned(mode, m, matrix, min, max, centre, r2)) {
            AccumulateMeshBounds(mode, m, matrix, min, max, centre, r2);
        }
    }
    // The limb's mesh in the place the draw gives it.
    void AccumulateLimb(int mode, const FrameRecord* limb, Vec3* min, Vec3* max, Vec3* centre,
                        float* r2) const {
        const MeshRecord* m = limb->mesh;
        Accumulate(mode, m, m && m->boneCount ? identity : limb->combinedMatrix, min, max, centre, r2);
    }

  private:
    // False for a mesh the vertex animation does not pose (none of the list, no position that fits
    // its vertex): it is drawn as it stands.
    bool AccumulateSampled(int mode, const MeshRecord* m, const Matrix& matrix, Vec3* min, Vec3* max,
                           Vec3* centre, float* r2) const {
        const auto at = m && m->vertices ? firstVertex.find(m) : firstVertex.end();
        if (at == firstVertex.end()) return false;
        PositionNormalBytes offsets;
        if (!FindPositionNormal(m, &offsets)) return false;
        const size_t position = size_t(offsets.position);
        const uint8_t* base = m->baseVertices ? m->baseVertices : m->vertices;
        for (uint32_t v = 0; v < m->vertexCount; ++v) {
            Vec3 p;
            std::memcpy(&p, base + size_t(v) * m->vertexSize + position, 12);
            p = PoseBySampledMatrix(track, matrices, at->second + v, p);
            AccumulateBounds(mode, math::TransformCoord(p, matrix), min, max, centre, r2);
        }
        return true;
    }

    // False for a mesh the skinning does not pose (no bones, no position that fits its vertex).
    static bool AccumulateSkinned(int mode, const MeshRecord* m, const Matrix& matrix, Vec3* min, Vec3* max,
                                  Vec3* centre, float* r2) {
        if (!m || !m->vertices || !m->bones || m->boneCount == 0) return false;
        PositionNormalBytes offsets;
        if (!FindPositionNormal(m, &offsets)) return false;
        const size_t position = size_t(offsets.position);
        const uint32_t count = m->vertexCount;
        static_assert(sizeof(Vec3) == 12, "positions are skinned into an array of Vec3");
        std::vector<Vec3> p(count);
        for (uint32_t v = 0; v < count; ++v)
            std::memcpy(&p[v], m->vertices + size_t(v) * m->vertexSize + position, 12);
        std::vector<Matrix> bones(m->boneCount);
        ComputeBoneMatrices(m, bones.data(), m->boneCount);
        std::vector<uint8_t> touched(count, 0);
        SkinnedArrays a;
        a.basePosition = (m->baseVertices ? m->baseVertices : m->vertices) + position;
        a.baseStride = m->vertexSize;
        a.position = reinterpret_cast<uint8_t*>(p.data());
        a.stride = sizeof(Vec3);
        SkinVertices(m->bones, m->boneCount, bones.data(), count, a, touched.data());
        for (const Vec3& q : p) AccumulateBounds(mode, math::TransformCoord(q, matrix), min, max, centre, r2);
        return true;
    }

    bool skinned = false;
    const Matrix identity = math::Identity();
    const AnimationTrack* track = nullptr;
    const Matrix* matrices = nullptr;
    std::unordered_map<const MeshRecord*, uint64_t> firstVertex;
};

void MeshBounds(MeshRecord* m, const DrawnPose& pose) {
    if (!m) return;
    CollisionBlock& c = m->collision;
    ResetBox(&c.boxMin, &c.boxMax);
    c.centre = {};
    c.radius = 0;
    const Matrix identity = math::Identity();
    Vec3 sum;
    float r2 = 0;
    pose.Accumulate(0, m, identity, &c.boxMin, &c.boxMax, &sum, &r2);
    c.centre = Middle(c.boxMin, c.boxMax);
    pose.Accumulate(2, m, identity, &c.boxMin, &c.boxMax, &c.centre, &r2);
    c.radius = std::sqrt(r2);
}

}  // namespace

void CalculateMeshBounds(MeshRecord* m) { MeshBounds(m, DrawnPose()); }

namespace {

// Whether a limb mesh of the object is skinned by its bones' frames: it has bones, and the
// object's animation does not pose its vertices by sampled frame matrices.
bool SkinnedByFrames(const ObjectRecord* o) {
    const AnimationSet* set = o->animationSets;
    if (set && set->firstTrack && set->firstTrack->noFrameMatrices == 0) return false;
    for (int32_t i = 0; o->limbs && i < o->limbCount; ++i)
        if (const FrameRecord* f = o->limbs[i]; f && f->mesh && f->mesh->bones && f->mesh->boneCount)
            return true;
    return false;
}

// The frames posed for frame t: the animation sampled, the frame matrices rebuilt.
void PoseFrames(ObjectRecord* o, float t) {
    SampleAnimation(o, t);
    const Matrix identity = math::Identity();
    UpdateCombinedMatrices(o->rootFrame, &identity);
}

// Poses every limb for frame t: the frames, then the vertex animation (when it is in the library)
// poses the meshes.
void PoseObject(ObjectRecord* o, float t) {
    PoseFrames(o, t);
    if (auto animate = Module().animateLimb)
        for (int32_t i = 0; i < o->limbCount; ++i)
            if (o->limbs[i]) animate(o, o->limbs[i]);
}

}  // namespace

bool CalculateObjectBounds(ObjectRecord* o) {
    if (!o) return false;
    CollisionInputsChanged();
    CollisionBlock& c = o->collision;
    ResetBox(&c.boxMin, &c.boxMax);
    c.centre = {};
    AnimationSet* set = o->animationSets;
    const uint32_t length = set ? set->length : 0;
    const int32_t limbs = o->limbCount > 0 && o->limbs ? o->limbCount : 0;
    // Pass 0 takes the vertices as they stand, before any pose; passes 1 and 2 take skinned
    // meshes where their bones put them. An object with skinned meshes of which no frame is sampled
    // here (no animation, or one of no length) is bounded in the pose its draw shows in every pass:
    // its skinned meshes' stored vertices are never drawn, and an animation of no length still
    // poses the frames by its keys at frame 0 before the draw skins the meshes.
    const bool unposed = length == 0 && SkinnedByFrames(o);
    if (unposed && set) PoseFrames(o, o->currentFrame);
    const DrawnPose stood(o, unposed), posed(o, true);
    auto eachLimbMesh = [&](auto&& f) {
        for (int32_t i = 0; i < limbs; ++i)
            if (FrameRecord* limb = o->limbs[i]; limb && limb->mesh) f(limb);
    };
    if (length > 0) {
        set->FreeFrameBounds();
        set->frameBoxMin = AllocateArray<Vec3>(length);
        set->frameBoxMax = AllocateArray<Vec3>(length);
        set->frameCentre = AllocateArray<Vec3>(length);
        set->frameRadius = AllocateArray<float>(length);
        if (!set->frameBoxMin || !set->frameBoxMax || !set->frameCentre || !set->frameRadius) {
            set->FreeFrameBounds();
            return false;
        }
        for (uint32_t f = 0; f < length; ++f) ResetBox(&set->frameBoxMin[f], &set->frameBoxMax[f]);
    }
    // Pass 0: the box of every limb mesh in its limb's place.
    Vec3 sum;
    float r2 = 0;
    eachLimbMesh([&](FrameRecord* f) {
        MeshBounds(f->mesh, stood);
        stood.AccumulateLimb(0, f, &c.boxMin, &c.boxMax, &sum, &r2);
    });
    c.centre = Middle(c.boxMin, c.boxMax);
    // Pass 1: each sampled frame (the first and the last) gets its own box and radius; without
    // an animation the current pose widens the object's box.
    r2 = 0;
    if (length > 0) {
        const float savedFrame = o->currentFrame;
        const uint8_t savedPlaying = o->playing;
        o->playing = 1;
        const uint32_t step = length < 2 ? 1 : length - 1;
        for (uint32_t frame = 0; frame < length; frame += step) {
            PoseObject(o, float(frame));
            Vec3 centre = c.centre;
            float fr2 = 0;
            eachLimbMesh([&](FrameRecord* f) {
                posed.AccumulateLimb(1, f, &set->frameBoxMin[frame], &set->frameBoxMax[frame], &centre, &fr2);
            });
            set->frameCentre[frame] = c.centre;
            set->frameRadius[frame] = std::sqrt(fr2);
        }
        PoseObject(o, 0);
        o->currentFrame = savedFrame;
        o->playing = savedPlaying;
    } else {
        eachLimbMesh(
            [&](FrameRecord* f) { posed.AccumulateLimb(1, f, &c.boxMin, &c.boxMax, &c.centre, &r2); });
    }
    c.radius = std::sqrt(r2);
    c.centre = Middle(c.boxMin, c.boxMax);
    if (c.cullRadius > 0) c.cullRadius = c.radius + (o->castsShadow ? 3000.0f : 0.0f);
    // Pass 2: the radius about the final centre.
    r2 = 0;
    eachLimbMesh([&](FrameRecord* f) { posed.AccumulateLimb(2, f, &c.boxMin, &c.boxMax, &c.centre, &r2); });
    c.radius = std::sqrt(r2);
    // An animated object has no pass-1 radius of its own: its cull radius is not left below the
    // radius that covers it.
    if (c.cullRadius > 0 && c.cullRadius < c.radius)
        c.cullRadius = c.radius + (o->castsShadow ? 3000.0f : 0.0f);
    if (length == 0) return true;
    for (uint32_t f = 0; f < length; ++f) {
        if (set->frameRadius[f] != 0) continue;
        // A frame that no sample reached takes the whole object's bounds.
        set->frameBoxMin[f] = c.boxMin;
        set->frameBoxMax[f] = c.boxMax;
        set->frameCentre[f] = c.centre;
        set->frameRadius[f] = c.radius;
    }
    if (!o->wholeBounds) {
        for (uint32_t f = 0; f < length; ++f) {
            const Vec3 centre = Middle(set->frameBoxMin[f], set->frameBoxMax[f]);
            const float corner = math::Length(set->frameBoxMax[f] - centre);
            set->frameCentre[f] = centre;
            if (corner > set->frameRadius[f]) set->frameRadius[f] = corner;
        }
        uint32_t now = o->currentFrame > 0 ? uint32_t(o->currentFrame) : 0;
        if (now >= length) now = length - 1;
        c.boxMin = set->frameBoxMin[now];
        c.boxMax = set->frameBoxMax[now];
        c.centre = set->frameCentre[now];
        c.radius = set->frameRadius[now];
        if (o->meshCount > 0 && o->meshes && o->meshes[0]) {
            CollisionBlock& mc = o->meshes[0]->collision;
            mc.boxMin = c.boxMin;
            mc.boxMax = c.boxMax;
            mc.centre = c.centre;
            mc.radius = c.radius;
        }
    }
    return true;
}

// ---- Small arrays -------------------------------------------------------------------------------

bool SwapInts(int32_t* a, int32_t i, int32_t j) {
    if (!a) return false;
    const int32_t t = a[i];
    a[i] = a[j];
    a[j] = t;
    return true;
}

void QuickSortInts(int32_t* a, int32_t first, int32_t last) {
    while (a && first < last) {
        const int32_t middle = first + (last - first) / 2;
        SwapInts(a, middle, last);
        const int32_t pivot = a[last];
        int32_t store = first;
        for (int32_t i = first; i < last; ++i)
            if (a[i] < pivot) SwapInts(a, i, store++);
        SwapInts(a, store, last);
        // Recurse into the smaller side, loop over the larger.
        if (store - first < last - store) {
            QuickSortInts(a, first, store - 1);
            first = store + 1;
        } else {
            QuickSortInts(a, store + 1, last);
            last = store - 1;
        }
    }
}

}  // namespace korvo::objects
