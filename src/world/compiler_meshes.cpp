// The compiler's input from the object library's meshes: vertices read through the mesh's
// component offsets as 32-byte vertices, strips and fans of the second mesh made a list.
#include <cstring>
#include <new>
#include <vector>

#include "objects/core/layouts_internal.h"
#include "objects/core/records_internal.h"
#include "world/compiler_internal.h"

namespace korvo::world {

namespace {

constexpr uint32_t Format274 = 274;  // position, normal, one texture coordinate pair

// The mesh's vertices as 32-byte vertices; false for a format without a position.
bool ReadVertices(const objects::MeshRecord& mesh, std::vector<cVertex>* out) {
    if (mesh.vertexCount && !mesh.vertices) return false;
    out->resize(mesh.vertexCount);
    if (mesh.fvf == Format274 && mesh.vertexSize == sizeof(cVertex)) {
        if (mesh.vertexCount)
            std::memcpy(out->data(), mesh.vertices, size_t(mesh.vertexCount) * sizeof(cVertex));
        return true;
    }
    objects::VertexComponentOffsets o;
    objects::GetVertexComponentOffsets(&mesh, &o);
    if (o[objects::VeZ] == 0) return false;
    const auto floats = static_cast<uint32_t>(o[objects::VeSizeValues]);
    if (floats * 4 > mesh.vertexSize || floats == 0) return false;
    auto read = [](const uint8_t* vertex, int32_t offset) {
        float f;
        std::memcpy(&f, vertex + 4 * offset, sizeof f);
        return f;
    };
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
        const uint8_t* v = mesh.vertices + size_t(i) * mesh.vertexSize;
        cVertex& c = (*out)[i];
        c.SetPosition({read(v, o[objects::VeX]), read(v, o[objects::VeY]), read(v, o[objects::VeZ])});
        if (o[objects::VeNz])
            c.SetNormal({read(v, o[objects::VeNx]), read(v, o[objects::VeNy]), read(v, o[objects::VeNz])});
        if (o[objects::VeTexU]) {
            c.tu = read(v, o[objects::VeTexU]);
            c.tv = o[objects::VeTexV] ? read(v, o[objects::VeTexV]) : 0.0f;
        }
    }
    return true;
}

}  // namespace

bool cCompiler::CompileScene(objects::MeshRecord* a, const math::Matrix&, objects::MeshRecord* b,
                             const math::Matrix&) {
    if (!a || a->primitiveType != 4) return false;
    if (b && b->primitiveType != 4) {
        // Strips and fans become a list; anything else holds no triangles to compile.
        if ((b->primitiveType != 5 && b->primitiveType != 6) || !objects::ConvertStripsToList(b))
            return false;
    }
    Release();
    try {
        std::vector<cVertex> vertices;
        for (objects::MeshRecord* m : {a, b}) {
            if (!m) continue;
            if (!ReadVertices(*m, &vertices) ||
                !AddTriangleMesh(vertices.data(), m->vertexCount, m->indexCount ? m->indices : nullptr,
                                 m->indexCount)) {
                Release();
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        Release();
        return false;
    }
    return CompileMeshes();
}

}  // namespace korvo::world
