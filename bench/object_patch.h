// The mesh the object benchmarks draw: a gently curved patch of columns x rows quads (two
// triangles each) with position, normal and one texture set, as a triangle list.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "objects/core/records_internal.h"

namespace korvo::bench {

inline objects::MeshRecord* CurvedPatch(int columns, int rows) {
    auto* m = new objects::MeshRecord;
    m->fvf = gfx::FvfXyz | gfx::FvfNormal | gfx::FvfTex1;
    m->vertexSize = 32;
    const uint32_t cols = uint32_t(columns) + 1, lines = uint32_t(rows) + 1;
    m->vertexCount = m->drawVertexCount = cols * lines;
    m->vertices = objects::AllocateArray<uint8_t>(size_t(m->vertexCount) * 32);
    for (uint32_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < cols; ++x) {
            const float u = float(x) / float(columns), v = float(y) / float(rows);
            const float a = (u - 0.5f) * 1.2f;
            const float p[8] = {
                std::sin(a) * 0.5f, v - 0.5f, -std::cos(a) * 0.5f + 0.5f, std::sin(a), 0, -std::cos(a), u, v};
            std::memcpy(m->vertices + (y * cols + x) * 32, p, 32);
        }
    m->indexCount = uint32_t(columns * rows * 6);
    m->indices = objects::AllocateArray<uint16_t>(m->indexCount);
    uint32_t k = 0;
    for (uint32_t y = 0; y < uint32_t(rows); ++y)
        for (uint32_t x = 0; x < uint32_t(columns); ++x) {
            const uint16_t a = uint16_t(y * cols + x), b = uint16_t(a + 1), c = uint16_t(a + cols),
                           d = uint16_t(c + 1);
            for (uint16_t i : {a, c, b, b, c, d}) m->indices[k++] = i;
        }
    m->primitiveType = 4;
    m->drawPrimitiveCount = m->indexCount / 3;
    return m;
}

}  // namespace korvo::bench
