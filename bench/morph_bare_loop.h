// The least a morph-frame model load can cost, for the converter benchmark to measure the engine's
// load against: the file read, and every frame decoded once into the vertices (and, for indexed
// models, the indices) the loaded object holds, each frame's arrays allocated as a new object's mesh
// arrays are (not cleared, as each is written whole), with the same normals. No object, no model block, no
// copy. The results are the engine's to the bit (bench_converters checks them against a loaded object before
// it times them).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "converters/converters_internal.h"
#include "objects/objects_internal.h"
#include "platform/os/os.h"

namespace korvo::bench {

// The arrays one load made: per mesh (frame 0 first, then each animation frame) its vertices and
// indices, in the object library's own allocation.
struct BareModel {
    struct Mesh {
        float* vertices = nullptr;
        uint16_t* indices = nullptr;
        uint32_t vertexCount = 0, indexCount = 0, stride = 0;
    };
    std::vector<Mesh> meshes;
    BareModel() = default;
    BareModel(const BareModel&) = delete;
    BareModel& operator=(const BareModel&) = delete;
    ~BareModel() {
        for (Mesh& m : meshes) {
            objects::FreeArray(m.vertices);
            objects::FreeArray(m.indices);
        }
    }
    Mesh& Add(uint32_t vertexCount, uint32_t indexCount, uint32_t stride) {
        Mesh& m = meshes.emplace_back();
        m.vertexCount = vertexCount;
        m.indexCount = indexCount;
        m.stride = stride;
        m.vertices = static_cast<float*>(objects::AllocateUncleared(uint64_t(vertexCount) * stride * 4));
        if (indexCount)
            m.indices = static_cast<uint16_t*>(objects::AllocateUncleared(uint64_t(indexCount) * 2));
        return m;
    }
};

namespace bare {

inline int32_t I32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline float F32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace bare

// MD2: per frame one vertex per triangle corner, x y z, normal, u v (the file's y and z exchanged),
// each corner's normal its face's. The files are trusted: this loop reads only files the engine
// has loaded first.
inline bool LoadBareMD2(const std::string& path, BareModel* out) {
    using namespace bare;
    auto file = os::ReadWholeFile(path);
    if (!file || file->size() < 68) return false;
    const uint8_t* d = file->data();
    const int32_t skinWidth = I32(d + 8), skinHeight = I32(d + 12), triangles = I32(d + 32),
                  frames = I32(d + 40), vertices = I32(d + 24);
    const uint8_t *uvAt = d + I32(d + 48), *trianglesAt = d + I32(d + 52), *framesAt = d + I32(d + 56);
    const uint32_t corners = uint32_t(triangles) * 3;
    for (int32_t m = 0; m <= frames; ++m) {
        const int32_t f = m == 0 ? 0 : m - 1;
        float* v = out->Add(corners, 0, 8).vertices;
        if (!v) return false;
        const uint8_t* at = framesAt + size_t(f) * (40 + 4 * size_t(vertices));
        const float sx = F32(at), sy = F32(at + 4), sz = F32(at + 8);
        const float tx = F32(at + 12), ty = F32(at + 16), tz = F32(at + 20);
        for (int32_t t = 0; t < triangles; ++t) {
            const uint8_t* r = trianglesAt + size_t(t) * 12;
            float* c = v + size_t(t) * 24;
            for (int k = 0; k < 3; ++k, c += 8) {
                uint16_t vi, ti;
                std::memcpy(&vi, r + k * 2, 2);
                std::memcpy(&ti, r + 6 + k * 2, 2);
                const uint8_t* p = at + 40 + size_t(vi) * 4;
                c[0] = tx + sx * p[0];
                c[1] = tz + sz * p[2];
                c[2] = ty + sy * p[1];
                int16_t s, tt;
                std::memcpy(&s, uvAt + size_t(ti) * 4, 2);
                std::memcpy(&tt, uvAt + size_t(ti) * 4 + 2, 2);
                c[6] = float(s) / float(skinWidth);
                c[7] = float(tt) / float(skinHeight);
            }
        }
        converters::TriangleListNormals(v, 8, 0, 3, corners, nullptr, uint32_t(triangles), nullptr);
    }
    return true;
}

// MD3: a character's three part files (or one file alone); per surface and frame its vertices,
// x y z, normal, white diffuse, u v (the file's y and z exchanged), and its indices, with the
// angle-weighted normals of the indexed list.
inline bool LoadBareMD3(const std::string& modelPath, BareModel* out) {
    using namespace bare;
    const std::string base = modelPath.substr(0, modelPath.rfind('.'));
    std::vector<std::string> paths;
    for (const char* part : {"/lower.md3", "/upper.md3", "/head.md3"})
        if (os::FileExists(base + part)) paths.push_back(base + part);
    if (paths.empty()) paths.push_back(modelPath);
    std::vector<math::Vec3> scratch;
    const uint32_t white = 0xFFFFFFFFu;
    for (const std::string& path : paths) {
        auto file = os::ReadWholeFile(path);
        if (!file || file->size() < 108) return false;
        const uint8_t* d = file->data();
        const int32_t frames = I32(d + 76), tags = I32(d + 80), surfaces = I32(d + 84);
        size_t at = 108 + size_t(frames) * 56 + size_t(frames) * size_t(tags) * 112;
        for (int32_t s = 0; s < surfaces; ++s) {
            const uint8_t* h = d + at;
            const int32_t sFrames = I32(h + 72), vertices = I32(h + 80), triangles = I32(h + 84);
            const uint8_t *trianglesAt = h + I32(h + 88), *uvAt = h + I32(h + 96), *xyzAt = h + I32(h + 100);
            at += size_t(I32(h + 104));
            if (vertices == 0 || triangles == 0) continue;
            for (int32_t m = 0; m <= sFrames; ++m) {
                const int32_t f = m == 0 ? 0 : m - 1;
                BareModel::Mesh& mesh = out->Add(uint32_t(vertices), uint32_t(triangles) * 3, 9);
                if (!mesh.vertices || !mesh.indices) return false;
                const uint8_t* xyz = xyzAt + size_t(f) * size_t(vertices) * 8;
                for (int32_t v = 0; v < vertices; ++v) {
                    float* c = mesh.vertices + size_t(v) * 9;
                    int16_t p[3];
                    std::memcpy(p, xyz + size_t(v) * 8, 6);
                    c[0] = float(p[0]) / 64.0f;
                    c[1] = float(p[2]) / 64.0f;
                    c[2] = float(p[1]) / 64.0f;
                    std::memcpy(c + 6, &white, 4);
                    c[7] = F32(uvAt + size_t(v) * 8);
                    c[8] = F32(uvAt + size_t(v) * 8 + 4);
                }
                for (uint32_t k = 0; k < mesh.indexCount; ++k)
                    mesh.indices[k] = uint16_t(I32(trianglesAt + size_t(k) * 4));
                converters::TriangleListNormals(mesh.vertices, 9, 0, 3, mesh.vertexCount, mesh.indices,
                                                uint32_t(triangles), &scratch);
            }
        }
    }
    return true;
}

}  // namespace korvo::bench
