// The mesh the object benchmarks draw, as a mesh record: the curved patch of object_scene.h
// (columns x rows quads with position, normal and one texture set, as a triangle list).
#pragma once

#include <cstdint>
#include <cstring>

#include "object_scene.h"
#include "objects/core/records_internal.h"

namespace korvo::bench {

inline objects::MeshRecord* CurvedPatch(int columns, int rows) {
    const scene::PatchGeometry g = scene::CurvedPatch(columns, rows);
    auto* m = new objects::MeshRecord;
    m->fvf = gfx::FvfXyz | gfx::FvfNormal | gfx::FvfTex1;
    m->vertexSize = 32;
    m->vertexCount = m->drawVertexCount = g.VertexCount();
    m->vertices = objects::AllocateArray<uint8_t>(size_t(m->vertexCount) * 32);
    std::memcpy(m->vertices, g.vertices.data(), size_t(m->vertexCount) * 32);
    m->indexCount = uint32_t(g.indices.size());
    m->indices = objects::AllocateArray<uint16_t>(m->indexCount);
    std::memcpy(m->indices, g.indices.data(), g.indices.size() * 2);
    m->primitiveType = 4;
    m->drawPrimitiveCount = m->indexCount / 3;
    return m;
}

}  // namespace korvo::bench
