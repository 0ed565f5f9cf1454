// Primitive shapes written into a mesh's arrays (planes, boxes, pyramids, spheres), copies of a
// mesh turned and scaled by a matrix, appending one mesh to another and cutting runs of vertices
// and indices out of a mesh. Builds on the mesh arrays and vertex offsets of layouts_internal.h
// and the container round trip for bringing a mesh into another's layout.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/errors.h"
#include "objects/core/layouts_internal.h"
#include "objects/mesh/mesh_builders_internal.h"
#include "objects/mesh/mesh_roundtrip_internal.h"

namespace korvo::objects {

// ---- Shared pieces ------------------------------------------------------------------------------

VertexWriter::VertexWriter(const MeshRecord* mesh) {
    GetVertexComponentOffsets(mesh, &offsets);
    pointSize = mesh->fvf != 0;
    stride = mesh->vertexSize;
    // A position at the start of the vertex is recorded as entry 0: an FVF with a position
    // always has it there.
    position = offsets[VeZ] != 0 || (mesh->fvf & gfx::FvfPositionMask) != 0;
}

void VertexWriter::Write(uint8_t* vertices, uint32_t n, Vec3 p, Vec3 normal, uint32_t diffuse, float u,
                         float v) const {
    float* f = reinterpret_cast<float*>(vertices + size_t(n) * stride);
    if (position) {
        f[offsets[VeX]] = p.x;
        f[offsets[VeY]] = p.y;
        f[offsets[VeZ]] = p.z;
    }
    if (offsets[VeNz]) {
        f[offsets[VeNx]] = normal.x;
        f[offsets[VeNy]] = normal.y;
        f[offsets[VeNz]] = normal.z;
    }
    if (offsets[VeDiffuse]) std::memcpy(&f[offsets[VeDiffuse]], &diffuse, 4);
    if (offsets[VeTexV]) {
        f[offsets[VeTexU]] = u;
        f[offsets[VeTexV]] = v;
    }
    if (pointSize && offsets[VePointSize]) f[offsets[VePointSize]] = 1.0f;
}

bool MeshHolds(const MeshRecord* mesh, uint32_t vertices, uint32_t indices) {
    if (!mesh || !mesh->vertices || mesh->vertexCount < vertices) return false;
    if (indices && (!mesh->indices || mesh->indexCount < indices)) return false;
    VertexComponentOffsets o;
    GetVertexComponentOffsets(mesh, &o);
    // The writer strides by the mesh's vertex size; every component it writes must lie inside it.
    return uint32_t(o[VeSizeBytes]) <= mesh->vertexSize && mesh->vertexSize >= 12;
}

void NoteNewGeometry(MeshRecord* mesh) {
    // A kept copy of other vertices would be copied back over these by the next animation update.
    FreeArray(mesh->baseVertices);
    mesh->layoutChanged = 1;
    mesh->verticesChanged = 1;
}

namespace {

// The box face table: face, its normal, and per corner the two varying coordinates (as 0 for the
// low and 1 for the high end) with the texture coordinates.
struct BoxCorner {
    uint8_t a, b;  // low (0) or high (1) end of the face's two free axes
    float u, v;
};
struct BoxFace {
    int axis;     // the fixed axis: 0 x, 1 y, 2 z
    uint8_t end;  // its low (0) or high (1) end
    Vec3 normal;
    int freeA, freeB;  // the axes the corner pairs give
    BoxCorner corners[4];
};
constexpr BoxFace BoxFaces[6] = {
    {2, 0, {0, 0, -1}, 0, 1, {{0, 1, 0, 0}, {1, 1, 1, 0}, {1, 0, 1, 1}, {0, 0, 0, 1}}},
    {2, 1, {0, 0, 1}, 0, 1, {{0, 1, 1, 0}, {0, 0, 1, 1}, {1, 0, 0, 1}, {1, 1, 0, 0}}},
    {1, 1, {0, 1, 0}, 0, 2, {{0, 1, 0, 0}, {1, 1, 1, 0}, {1, 0, 1, 1}, {0, 0, 0, 1}}},
    {1, 0, {0, -1, 0}, 0, 2, {{0, 1, 0, 1}, {0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 1}}},
    {0, 1, {1, 0, 0}, 1, 2, {{1, 0, 0, 0}, {1, 1, 1, 0}, {0, 1, 1, 1}, {0, 0, 0, 1}}},
    {0, 0, {-1, 0, 0}, 1, 2, {{1, 0, 1, 0}, {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 0, 0}}},
};

float& Axis(Vec3& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

void SetTriangleList(MeshRecord* mesh, uint32_t vertices, uint32_t primitives) {
    mesh->primitiveType = 4;
    mesh->drawVertexCount = vertices;
    mesh->drawPrimitiveCount = primitives;
}

// The six-vertex planes: (x sign, y sign, u, v) per vertex.
struct PlaneCorner {
    float x, y, u, v;
};
bool MakePlane(MeshRecord* mesh, float w, float h, float nz, const PlaneCorner (&corners)[6]) {
    if (!mesh) return false;
    if (!AllocateMeshData(mesh, PlaneFvf, 6, 0)) {
        RecordRuntimeError(7002);
        return false;
    }
    const VertexWriter out(mesh);
    for (uint32_t k = 0; k < 6; ++k)
        out.Write(mesh->vertices, k, {corners[k].x * w, corners[k].y * h, 0}, {0, 0, nz}, 0xFFFFFFFFu,
                  corners[k].u, corners[k].v);
    SetTriangleList(mesh, 6, 2);
    NoteNewGeometry(mesh);
    return true;
}

// The arrays for a shape of fixed size: made anew, or the mesh's own when they hold it.
bool ShapeArrays(bool allocate, MeshRecord* mesh, uint32_t fvf, uint32_t vertices, uint32_t indices,
                 int32_t error) {
    if (!mesh) return false;
    if (allocate) {
        if (!AllocateMeshData(mesh, fvf, vertices, indices)) {
            RecordRuntimeError(error);
            return false;
        }
        NoteNewGeometry(mesh);
        return true;
    }
    if (!MeshHolds(mesh, vertices, indices)) return false;
    mesh->verticesChanged = 1;
    return true;
}

void WriteBoxIndices(MeshRecord* mesh) {
    for (uint16_t f = 0; f < 6; ++f) {
        const uint16_t o = uint16_t(f * 4);
        const uint16_t tri[6] = {o, uint16_t(o + 1), uint16_t(o + 2), uint16_t(o + 2), uint16_t(o + 3), o};
        std::memcpy(mesh->indices + f * 6, tri, sizeof tri);
    }
}

}  // namespace

void BoxFaceCorner(int face, int corner, Vec3 lo, Vec3 hi, Vec3* position, Vec3* normal, float* u, float* v) {
    const BoxFace& f = BoxFaces[face];
    const BoxCorner& c = f.corners[corner];
    Vec3 p;
    Axis(p, f.axis) = f.end ? Axis(hi, f.axis) : Axis(lo, f.axis);
    Axis(p, f.freeA) = c.a ? Axis(hi, f.freeA) : Axis(lo, f.freeA);
    Axis(p, f.freeB) = c.b ? Axis(hi, f.freeB) : Axis(lo, f.freeB);
    *position = p;
    *normal = f.normal;
    *u = c.u;
    *v = c.v;
}

// ---- Planes -----------------------------------------------------------------------------------

bool MakePlaneMesh(bool allocate, MeshRecord* mesh, float w, float h) {
    (void)allocate;  // the plane always makes its arrays
    static constexpr PlaneCorner corners[6] = {{-1, 1, 1, 0}, {1, 1, 0, 0},  {-1, -1, 1, 1},
                                               {1, 1, 0, 0},  {1, -1, 0, 1}, {-1, -1, 1, 1}};
    return MakePlane(mesh, w, h, 1, corners);
}

bool MakeBackPlaneMesh(bool allocate, MeshRecord* mesh, float w, float h) {
    (void)allocate;
    static constexpr PlaneCorner corners[6] = {{-1, 1, 0, 0}, {1, 1, 1, 0},   {1, -1, 1, 1},
                                               {1, -1, 1, 1}, {-1, -1, 0, 1}, {-1, 1, 0, 0}};
    return MakePlane(mesh, w, h, -1, corners);
}

// ---- Box and pyramid ----------------------------------------------------------------------------

bool MakeBoxMesh(bool allocate, MeshRecord* mesh, float x1, float y1, float z1, float x2, float y2, float z2,
                 uint32_t fvf, uint32_t diffuse) {
    if (!ShapeArrays(allocate, mesh, fvf, 24, 36, 7002)) return false;
    const VertexWriter out(mesh);
    const Vec3 lo{x1, y1, z1}, hi{x2, y2, z2};
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k) {
            Vec3 p, n;
            float u, v;
            BoxFaceCorner(f, k, lo, hi, &p, &n, &u, &v);
            out.Write(mesh->vertices, uint32_t(f * 4 + k), p, n, diffuse, u, v);
        }
    WriteBoxIndices(mesh);
    SetTriangleList(mesh, 24, 12);
    return true;
}

bool MakePyramidMesh(bool allocate, MeshRecord* mesh, float c, uint32_t fvf, uint32_t diffuse) {
    if (!ShapeArrays(allocate, mesh, fvf, 24, 36, 7002)) return false;
    const VertexWriter out(mesh);
    const Vec3 apex{0, c, 0};
    // Each side keeps the box side's normal and texture coordinates; the top shrinks to the apex.
    struct Corner {
        Vec3 p;
        float u, v;
    };
    const Corner sides[6][4] = {
        {{apex, 0, 0}, {apex, 1, 0}, {{c, -c, -c}, 1, 1}, {{-c, -c, -c}, 0, 1}},
        {{apex, 1, 0}, {{-c, -c, c}, 1, 1}, {{c, -c, c}, 0, 1}, {apex, 0, 0}},
        {{apex, 0, 0}, {apex, 1, 0}, {apex, 1, 1}, {apex, 0, 1}},
        {{{-c, -c, c}, 0, 1}, {{-c, -c, -c}, 0, 0}, {{c, -c, -c}, 1, 0}, {{c, -c, c}, 1, 1}},
        {{apex, 0, 0}, {apex, 1, 0}, {{c, -c, c}, 1, 1}, {{c, -c, -c}, 0, 1}},
        {{apex, 1, 0}, {{-c, -c, -c}, 1, 1}, {{-c, -c, c}, 0, 1}, {apex, 0, 0}},
    };
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k)
            out.Write(mesh->vertices, uint32_t(f * 4 + k), sides[f][k].p, BoxFaces[f].normal, diffuse,
                      sides[f][k].u, sides[f][k].v);
    WriteBoxIndices(mesh);
    SetTriangleList(mesh, 24, 12);
    return true;
}

// ---- Sphere -----------------------------------------------------------------------------------

bool MakeSphereMesh(bool allocate, MeshRecord* mesh, float x, float y, float z, float radius, int32_t rings,
                    int32_t segments, uint32_t fvf, uint32_t diffuse) {
    if (!mesh) return false;
    // No rings or segments: nothing to divide by, and no strip to make.
    if (rings < 1 || segments < 1) {
        RecordRuntimeError(7029);
        return false;
    }
    const uint64_t vertices = (uint64_t(rings) + 1) * (uint64_t(segments) + 1);
    const uint64_t indices = 2 * uint64_t(rings) * (uint64_t(segments) + 1);
    if (indices > 65535) {
        RecordRuntimeError(7029);
        return false;
    }
    if (allocate) {
        if (!AllocateMeshData(mesh, fvf, uint32_t(vertices), uint32_t(indices))) {
            RecordRuntimeError(7029);
            return false;
        }
        NoteNewGeometry(mesh);
    } else {
        if (!MeshHolds(mesh, uint32_t(vertices), uint32_t(indices))) return false;
        mesh->verticesChanged = 1;
    }
    const VertexWriter out(mesh);
    const uint32_t R = uint32_t(rings), S = uint32_t(segments);
    const double ringStep = std::numbers::pi / R, segmentStep = 2 * std::numbers::pi / S;
    const Vec3 centre{x, y, z};
    for (uint32_t j = 0; j <= R; ++j) {
        const double phi = j * ringStep;
        for (uint32_t k = 0; k <= S; ++k) {
            const double theta = k * segmentStep;
            const Vec3 d{float(std::sin(theta) * std::sin(phi)), float(std::cos(phi)),
                         float(std::cos(theta) * std::sin(phi))};
            out.Write(mesh->vertices, j * (S + 1) + k, centre + d * radius, math::Normalize(d), diffuse,
                      1.0f - float(k) / float(S), float(j) / float(R));
        }
    }
    // One strip down through every ring.
    uint32_t w = 0;
    for (uint32_t j = 0; j < R; ++j)
        for (uint32_t k = 0; k <= S; ++k) {
            mesh->indices[w++] = uint16_t(j * (S + 1) + k);
            mesh->indices[w++] = uint16_t(j * (S + 1) + k + S + 1);
        }
    mesh->primitiveType = 5;
    mesh->drawVertexCount = uint32_t(vertices);
    mesh->drawPrimitiveCount = uint32_t(indices - 2);
    return true;
}

// ---- Transformed copies ---------------------------------------------------------------------------

bool CopyMeshTransformedWithCounts(MeshRecord* dst, const MeshRecord* src, const math::Matrix* matrix,
                                   uint32_t indexCount, uint32_t vertexCount) {
    if (!dst || !src) return false;
    // A mesh copied onto itself is only transformed.
    if (dst != src && !CopyMeshGeometryWithCounts(dst, src, indexCount, vertexCount)) return false;
    math::Matrix m = matrix ? *matrix : math::Identity();
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0;
    VertexComponentOffsets o;
    GetVertexComponentOffsets(dst, &o);
    const bool position = o[VeZ] != 0 || (dst->fvf & gfx::FvfPositionMask) != 0;
    const bool normal = o[VeNz] != 0;
    const uint32_t count = std::min(src->vertexCount, dst->vertexCount);
    for (uint32_t i = 0; dst->vertices && dst->vertexSize >= 12 && i < count; ++i) {
        float* f = reinterpret_cast<float*>(dst->vertices + size_t(i) * dst->vertexSize);
        if (position) {
            const Vec3 p = math::TransformCoord(Vec3{f[o[VeX]], f[o[VeY]], f[o[VeZ]]}, m);
            f[o[VeX]] = p.x;
            f[o[VeY]] = p.y;
            f[o[VeZ]] = p.z;
        }
        if (normal) {
            const Vec3 n =
                math::Normalize(math::TransformNormal(Vec3{f[o[VeNx]], f[o[VeNy]], f[o[VeNz]]}, m));
            f[o[VeNx]] = n.x;
            f[o[VeNy]] = n.y;
            f[o[VeNz]] = n.z;
        }
    }
    dst->verticesChanged = 1;
    CalculateMeshBounds(dst);
    return true;
}

bool CopyMeshTransformed(MeshRecord* dst, const MeshRecord* src, const math::Matrix* matrix) {
    return src && CopyMeshTransformedWithCounts(dst, src, matrix, src->indexCount, src->vertexCount);
}

// ---- Appending ---------------------------------------------------------------------------------

namespace {

bool IndexedList(const MeshRecord* m) { return m->primitiveType == 4 && m->indices && m->indexCount; }

// The mesh as an indexed triangle list in the layout of `like` (its FVF, or its declaration).
bool BringToLayout(MeshRecord* m, const MeshRecord* like) {
    mesh::Mesh c;
    const bool ok =
        like->fvf ? MeshToContainer(m, nullptr, like->fvf, &c) : MeshToContainer(m, like->declaration, 0, &c);
    return ok && ContainerToMesh(m, c) && m->vertexSize == like->vertexSize;
}

}  // namespace

bool AppendMesh(MeshRecord* mesh, const MeshRecord* second) {
    if (!mesh || !second) return false;
    if (uint64_t(mesh->vertexCount) + second->vertexCount > 65535) return false;
    MeshRecord p, q;
    if (!CopyMeshGeometry(&p, mesh) || !CopyMeshGeometry(&q, second)) return false;
    // Both as indexed lists: a strip or a list without indices would lose its triangles beside
    // the other's indices.
    if (!IndexedList(&p) && p.vertexCount && !BringToLayout(&p, &p)) return false;
    if (q.vertexCount && !BringToLayout(&q, &p)) return false;
    const uint64_t vertices = uint64_t(p.vertexCount) + q.vertexCount;
    const uint64_t indices = uint64_t(p.indexCount) + q.indexCount;
    if (vertices > 65535 || indices > 65535) return false;
    // New arrays in the mesh's layout; the mesh keeps its own until they exist.
    if (!AllocateMeshArrays(mesh, uint32_t(vertices), uint32_t(indices)) && vertices) return false;
    if (p.vertexCount) std::memcpy(mesh->vertices, p.vertices, size_t(p.vertexCount) * p.vertexSize);
    if (q.vertexCount)
        std::memcpy(mesh->vertices + size_t(p.vertexCount) * p.vertexSize, q.vertices,
                    size_t(q.vertexCount) * q.vertexSize);
    if (p.indexCount) std::memcpy(mesh->indices, p.indices, size_t(p.indexCount) * 2);
    for (uint32_t k = 0; k < q.indexCount; ++k)
        mesh->indices[p.indexCount + k] = uint16_t(q.indices[k] + p.vertexCount);
    mesh->primitiveType = 4;
    mesh->drawVertexCount = uint32_t(vertices);
    mesh->drawPrimitiveCount = uint32_t(indices / 3);
    NoteNewGeometry(mesh);
    return true;
}

// ---- Removing a range ----------------------------------------------------------------------------

bool RemoveMeshRange(MeshRecord* mesh, int32_t a, int32_t b, int32_t c, int32_t d) {
    if (!mesh || a < 0 || c < 0 || b < a || d < c) return false;
    if (uint32_t(b) > mesh->vertexCount || uint32_t(d) > mesh->indexCount) return false;
    if ((mesh->vertexCount && !mesh->vertices) || (mesh->indexCount && !mesh->indices)) return false;
    const uint32_t removed = uint32_t(b - a);
    const uint32_t vertices = mesh->vertexCount - removed;
    const uint32_t indices = mesh->indexCount - uint32_t(d - c);
    // Every kept index must still name a kept vertex afterwards.
    auto keptIndex = [&](uint32_t k, uint16_t* out) {
        const uint32_t i = mesh->indices[k];
        if (i >= mesh->vertexCount || (i >= uint32_t(a) && i < uint32_t(b))) return false;
        *out = uint16_t(i >= uint32_t(b) ? i - removed : i);
        return true;
    };
    uint16_t* newIndices = indices ? AllocateArray<uint16_t>(indices) : nullptr;
    if (indices && !newIndices) return false;
    uint32_t w = 0;
    for (uint32_t k = 0; k < mesh->indexCount; ++k) {
        if (k >= uint32_t(c) && k < uint32_t(d)) continue;
        if (!keptIndex(k, &newIndices[w++])) {
            FreeArray(newIndices);
            return false;
        }
    }
    const size_t stride = mesh->vertexSize;
    uint8_t* newVertices = nullptr;
    if (vertices && stride) {
        newVertices = AllocateArray<uint8_t>(uint64_t(vertices) * stride);
        if (!newVertices) {
            FreeArray(newIndices);
            return false;
        }
        std::memcpy(newVertices, mesh->vertices, size_t(a) * stride);
        std::memcpy(newVertices + size_t(a) * stride, mesh->vertices + size_t(b) * stride,
                    size_t(mesh->vertexCount - uint32_t(b)) * stride);
    }
    FreeArray(mesh->vertices);
    FreeArray(mesh->indices);
    mesh->vertices = newVertices;
    mesh->indices = newIndices;
    mesh->vertexCount = mesh->drawVertexCount = vertices;
    mesh->indexCount = indices;
    mesh->drawPrimitiveCount = indices / 3;
    if (removed) FreeArray(mesh->baseVertices);
    mesh->layoutChanged = 1;
    return true;
}

void MeshGeometryChanged(MeshRecord* mesh) { (void)mesh; }

}  // namespace korvo::objects
