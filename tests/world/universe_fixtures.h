// Small generated levels for the universe tests: axis-aligned quads (walls, floors) and boxes as
// world-space meshes with a solidity sampling mode and a caller value, and a universe over the
// default 3000-unit root. Header-only.
#pragma once

#include <cstring>
#include <memory>

#include "objects/objects_internal.h"
#include "world/universe_internal.h"

namespace korvo::world::test {

constexpr uint32_t LevelFvf = gfx::FvfXyz | gfx::FvfNormal;

// A rectangle in the plane `axis` = `at`, spanning lo to hi on the two other axes (the values of
// lo and hi on `axis` are ignored), two triangles, normal along +axis.
inline MeshRecord* Quad(int axis, float at, Vec3 lo, Vec3 hi, int32_t sampling = 2, int32_t value = 0) {
    auto* m = new MeshRecord;
    objects::AllocateMeshData(m, LevelFvf, 4, 6);
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (uint32_t k = 0; k < 4; ++k) {
        float p[3] = {};
        p[axis] = at;
        p[u] = corner[k][0] ? h[u] : l[u];
        p[v] = corner[k][1] ? h[v] : l[v];
        float n[3] = {};
        n[axis] = 1;
        objects::WriteVertex(LevelFvf, m->vertices, k, p[0], p[1], p[2], n[0], n[1], n[2], 0, 0, 0);
    }
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(m->indices, idx, sizeof idx);
    m->primitiveType = gfx::PtTriangleList;
    m->drawVertexCount = 4;
    m->drawPrimitiveCount = 2;
    objects::CalculateMeshBounds(m);
    m->collision.universeSampling = sampling;
    m->collision.universeValue = value;
    return m;
}

// A closed box from lo to hi, 8 corners (corner v: x from bit 0, y from bit 1, z from bit 2).
inline MeshRecord* Box(Vec3 lo, Vec3 hi, int32_t sampling = 0, int32_t value = 0) {
    auto* m = new MeshRecord;
    objects::AllocateMeshData(m, LevelFvf, 8, 36);
    for (uint32_t v = 0; v < 8; ++v)
        objects::WriteVertex(LevelFvf, m->vertices, v, v & 1 ? hi.x : lo.x, v & 2 ? hi.y : lo.y,
                             v & 4 ? hi.z : lo.z, 0, 1, 0, 0, 0, 0);
    const uint16_t faces[36] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 4, 6, 0, 6, 2,
                                1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3};
    std::memcpy(m->indices, faces, sizeof faces);
    m->primitiveType = gfx::PtTriangleList;
    m->drawVertexCount = 8;
    m->drawPrimitiveCount = 12;
    objects::CalculateMeshBounds(m);
    m->collision.universeSampling = sampling;
    m->collision.universeValue = value;
    return m;
}

inline MeshRecord* Wall(int axis, float at, Vec3 lo, Vec3 hi, int32_t sampling = 2, int32_t value = 0) {
    return Quad(axis, at, lo, hi, sampling, value);
}

// A universe over the default root with its own hooks untouched.
inline std::unique_ptr<CUniverse> MakeWorld(float half = 3000) {
    auto u = std::make_unique<CUniverse>();
    u->CreateRootCell(half, half, half);
    return u;
}

// Two rooms side by side on x, one cell high (y 0 to 100), z -100 to 100: room B from x = -100 to
// 100, room A from 100 to 300, the wall between them at x = 100 closed on z -100..0 with a door
// on z 0..100 (left open, or filled by a see-through mesh when `window`).
inline void QueueTwoRooms(CUniverse* u, bool window = false, bool closedDoor = false) {
    u->QueueSourceMesh(Quad(1, 0, {100, 0, -100}, {300, 0, 100}, 0, 7), 0, nullptr, 0);  // A's floor
    u->QueueSourceMesh(Wall(0, 100, {0, 0, -100}, {0, 100, 0}, 2, 3), 0, nullptr, 0);
    if (window) u->QueueSourceMesh(Wall(0, 100, {0, 0, 0}, {0, 100, 100}, 1, 4), 0, nullptr, 0);
    if (closedDoor) u->QueueSourceMesh(Wall(0, 100, {0, 0, 0}, {0, 100, 100}, 2, 4), 0, nullptr, 0);
}

}  // namespace korvo::world::test
