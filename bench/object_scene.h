// The object-drawing workload that bench_object_draw and its peers (irrlicht_objects, the bare
// OpenGL loop gl_object_loop) draw alike: the curved patch mesh, the eight checker textures, the
// camera, the light, and where each object stands and how it turns on every frame. Depends on the
// standard library only, so that the peers, which build without the engine, share it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace korvo::bench::scene {

constexpr int ScreenW = 1024, ScreenH = 768;
constexpr int Columns = 25, Rows = 10;  // quads of each mesh: 500 triangles
constexpr int TextureCount = 8, TextureSize = 64;
// The camera: at the origin looking down +z with +y up, 61.96 degrees high, 4:3, depth 1 to 3000.
constexpr float FovDegrees = 61.962135f, NearZ = 1.0f, FarZ = 3000.0f;
constexpr uint32_t Backdrop = 0x203040;  // 0xRRGGBB, cleared every frame
// The one light: directional, white diffuse, no ambient or specular, shining along this direction
// (towards -y: from above). The scene's ambient, the materials' specular and emissive are black.
constexpr float LightDirection[3] = {0.1f, -0.7f, 0.2f};

// A gently curved patch of columns x rows quads (two triangles each), as a triangle list of
// vertices of eight floats: position, normal, texture coordinates.
struct PatchGeometry {
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    uint32_t VertexCount() const { return uint32_t(vertices.size() / 8); }
};
inline PatchGeometry CurvedPatch(int columns = Columns, int rows = Rows) {
    PatchGeometry g;
    const uint32_t cols = uint32_t(columns) + 1, lines = uint32_t(rows) + 1;
    g.vertices.reserve(size_t(cols) * lines * 8);
    for (uint32_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < cols; ++x) {
            const float u = float(x) / float(columns), v = float(y) / float(rows);
            const float a = (u - 0.5f) * 1.2f;
            g.vertices.insert(g.vertices.end(), {std::sin(a) * 0.5f, v - 0.5f, -std::cos(a) * 0.5f + 0.5f,
                                                 std::sin(a), 0, -std::cos(a), u, v});
        }
    for (uint32_t y = 0; y < uint32_t(rows); ++y)
        for (uint32_t x = 0; x < uint32_t(columns); ++x) {
            const uint16_t a = uint16_t(y * cols + x), b = uint16_t(a + 1), c = uint16_t(a + cols),
                           d = uint16_t(c + 1);
            g.indices.insert(g.indices.end(), {a, c, b, b, c, d});
        }
    return g;
}

// Texel (x, y) of texture t (0-7) as 0xAARRGGBB: a checker of 8-texel squares, white and a colour
// of the texture's own.
inline uint32_t Texel(int t, int x, int y) {
    return ((x / 8 + y / 8) & 1) ? 0xFFFFFFFFu : 0xFF000000u | (0x3F1F7Fu * uint32_t(t + 1));
}

// Object i (from 0) draws texture (i + 1) % 8, as the engine's object number i + 1 does.
inline int TextureOf(int i) { return (i + 1) % TextureCount; }

// The objects stand on a grid facing the camera, as wide as it is high in the picture's proportion
// (40 x 25 at 40 units for 1000; scaled with the square root of the count, further away, so that
// every count fills the same picture).
struct Grid {
    int columns, rows;
    float depth;
};
inline Grid GridFor(int count) {
    const double s = std::sqrt(double(count) / 1000.0);
    Grid g;
    g.columns = int(std::ceil(40.0 * s - 1e-9));
    g.rows = (count + g.columns - 1) / g.columns;
    g.depth = float(40.0 * s);
    return g;
}

// Where object i stands on `frame` and its turn about +y in degrees: each bobs up and down and
// turns a little every frame.
struct Pose {
    float x, y, z, yawDegrees;
};
inline Pose PoseOf(const Grid& g, int i, int frame) {
    Pose p;
    p.x = float(i % g.columns) - float(g.columns - 1) * 0.5f;
    p.y = float(i / g.columns) - float(g.rows - 1) * 0.5f +
          0.25f * std::sin(0.05f * float(frame) + 0.37f * float(i));
    p.z = g.depth;
    p.yawDegrees = std::fmod(2.0f * float(frame) + 7.0f * float(i), 360.0f);
    return p;
}

// Row-vector world matrix (a point is p x M) of a pose: the turn about +y (x towards -z), then the
// place.
inline void WorldMatrix(const Pose& p, float m[16]) {
    const float a = p.yawDegrees * 3.14159265358979f / 180.0f, c = std::cos(a), s = std::sin(a);
    const float r[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, p.x, p.y, p.z, 1};
    for (int k = 0; k < 16; ++k) m[k] = r[k];
}

// The lines the comparison script reads: "<who> objects <count>: wall <ms> cpu <ms> frames <n>"
// (who: korvo, irrlicht or bare; "-shared" after it for objects in shared buffers).
inline void PrintMedians(const char* who, int count, double wallMs, double cpuMs, size_t frames) {
    std::printf("%s objects %d: wall %.2f cpu %.2f frames %zu\n", who, count, wallMs, cpuMs, frames);
    std::fflush(stdout);
}

// Writes rows of 0xAARRGGBB pixels, top row first, as a binary PPM (for looking at the picture).
inline bool WritePpm(const char* path, const uint32_t* pixels, int width, int height) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = pixels[size_t(y) * size_t(width) + size_t(x)];
            row[size_t(x) * 3] = uint8_t(c >> 16), row[size_t(x) * 3 + 1] = uint8_t(c >> 8),
                            row[size_t(x) * 3 + 2] = uint8_t(c);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

}  // namespace korvo::bench::scene
