// The MD2 converter: a vertex-animated triangle model becomes one frame with an unindexed
// triangle-list mesh of animation frame 0, and every animation frame a morph frame with a mesh of
// its own, each decoded from the file straight into its mesh with its normals made in one pass.
// Every offset and count is checked against the file and every index against its count.
#include <cstring>

#include "converters/converters.h"
#include "converters/converters_internal.h"
#include "platform/os/os.h"

namespace korvo::converters {

namespace {

constexpr size_t MD2HeaderSize = 68;
// The morph meshes hold frames x 3 x triangles vertices: a model past this many fails.
constexpr uint64_t MD2MaxVertices = 8u << 20;

int32_t I32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float F32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t U16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// `count` records of `each` bytes from `offset` lie inside the file.
bool Inside(int32_t offset, int64_t count, int64_t each, size_t size) {
    return offset >= 0 && count >= 0 && uint64_t(offset) <= size &&
           uint64_t(count) * uint64_t(each) <= size - uint64_t(offset);
}

// The checked header of a file, its triangles and texture coordinates; the frames stay in the
// file's bytes and are decoded straight into each frame's mesh.
struct Decoded {
    const uint8_t* data = nullptr;
    int32_t frames = 0, vertices = 0, triangles = 0, framesAt = 0;
    std::vector<uint16_t> corners;  // per triangle: three vertex and three texture indices
    std::vector<Vec2> uv;
    std::string skin;
};

bool Decode(const uint8_t* d, size_t size, Decoded* out) {
    if (!d || size < MD2HeaderSize || std::memcmp(d, "IDP2", 4) != 0 || I32(d + 4) != 8) return false;
    const int32_t skinWidth = I32(d + 8), skinHeight = I32(d + 12);
    const int32_t skins = I32(d + 20), vertices = I32(d + 24), uvCount = I32(d + 28), triangles = I32(d + 32);
    const int32_t frames = I32(d + 40);
    const int32_t skinsAt = I32(d + 44), uvAt = I32(d + 48), trianglesAt = I32(d + 52),
                  framesAt = I32(d + 56);
    if (vertices < 0 || frames < 0 || triangles < 0) return false;
    if (!Inside(skinsAt, skins, 64, size) || !Inside(uvAt, uvCount, 4, size) ||
        !Inside(trianglesAt, triangles, 12, size) ||
        !Inside(framesAt, frames, 40 + 4 * int64_t(vertices), size))
        return false;
    // Texture coordinates divide by the skin size: a skin of no size gives none.
    if (uvCount > 0 && (skinWidth <= 0 || skinHeight <= 0)) return false;
    if ((uint64_t(frames) + 1) * 3 * uint64_t(triangles) > MD2MaxVertices) return false;
    out->data = d;
    out->frames = frames;
    out->vertices = vertices;
    out->triangles = triangles;
    out->framesAt = framesAt;
    out->corners.resize(size_t(triangles) * 6);
    for (int32_t t = 0; t < triangles; ++t) {
        const uint8_t* r = d + trianglesAt + size_t(t) * 12;
        for (int k = 0; k < 6; ++k) {
            const uint16_t i = U16(r + k * 2);
            if (i >= (k < 3 ? vertices : uvCount)) return false;
            out->corners[size_t(t) * 6 + size_t(k)] = i;
        }
    }
    out->uv.resize(size_t(uvCount));
    for (int32_t i = 0; i < uvCount; ++i) {
        const uint8_t* p = d + uvAt + size_t(i) * 4;
        int16_t s, t;
        std::memcpy(&s, p, 2);
        std::memcpy(&t, p + 2, 2);
        out->uv[size_t(i)] = {float(s) / float(skinWidth), float(t) / float(skinHeight)};
    }
    if (skins > 0) out->skin = MD2SkinName(reinterpret_cast<const char*>(d + skinsAt), 64);
    return true;
}

// The mesh of animation frame f: one vertex per triangle corner, in the file's order, each
// decoded from the frame's packed vertex where it is written (the file's y and z exchange
// places), and the normals of the list made in the same pass over the faces. A model without
// triangles gives a mesh without vertices; one without frames has no frame to place the corners
// of its first, which lie at the origin.
bool BuildFrameMesh(FrameRecord* frame, const Decoded& m, int32_t f, std::vector<Vec3>* scratch) {
    auto* mesh = new MeshRecord;
    frame->mesh = mesh;
    const uint32_t corners = uint32_t(m.triangles) * 3;
    mesh->savedFvf = mesh->fvf = 0x112;
    mesh->vertexSize = 32;
    mesh->primitiveType = 4;
    if (corners == 0) return true;
    // Every value of every vertex is written below: the array is not cleared first.
    if (!objects::AllocateMeshData(mesh, 0x112, corners, 0, false)) return false;
    objects::FreeArray(mesh->indices);
    mesh->indexCount = 0;
    mesh->drawVertexCount = corners;
    mesh->drawPrimitiveCount = uint32_t(m.triangles);
    objects::VertexComponentOffsets o;
    objects::GetVertexComponentOffsets(mesh, &o);
    auto* values = reinterpret_cast<float*>(mesh->vertices);
    float sx = 0, sy = 0, sz = 0, tx = 0, ty = 0, tz = 0;
    const uint8_t* packed = nullptr;
    if (f < m.frames) {
        const uint8_t* at = m.data + m.framesAt + size_t(f) * (40 + 4 * size_t(m.vertices));
        sx = F32(at), sy = F32(at + 4), sz = F32(at + 8);
        tx = F32(at + 12), ty = F32(at + 16), tz = F32(at + 20);
        packed = at + 40;
    }
    static const uint8_t origin[4] = {};
    for (uint32_t c = 0; c < corners; ++c) {
        const uint32_t t = c / 3, k = c % 3;
        float* v = values + size_t(c) * 8;
        const uint8_t* p = packed ? packed + size_t(m.corners[t * 6 + k]) * 4 : origin;
        v[o[objects::VeX]] = tx + sx * p[0];
        v[o[objects::VeY]] = tz + sz * p[2];
        v[o[objects::VeZ]] = ty + sy * p[1];
        const Vec2 uv = m.uv[m.corners[t * 6 + 3 + k]];
        v[o[objects::VeTexU]] = uv.x;
        v[o[objects::VeTexV]] = uv.y;
    }
    TriangleListNormals(values, 8, o[objects::VeX], o[objects::VeNx], corners, nullptr, uint32_t(m.triangles),
                        scratch);
    mesh->layoutChanged = 1;
    mesh->verticesChanged = 1;
    return true;
}

}  // namespace

std::string MD2SkinName(const char* name, size_t length) {
    std::string s(name, strnlen(name, length));
    if (const size_t slash = s.rfind('/'); slash != std::string::npos) s.erase(0, slash + 1);
    if (s.empty()) return s;
    // The last three characters give way to "bmp"; a shorter name is replaced whole.
    s.erase(s.size() >= 3 ? s.size() - 3 : 0);
    return s + "bmp";
}

void MD2Converter::Reset() {
    delete object;
    object = nullptr;
}

bool MD2Converter::Build(const uint8_t* data, size_t size) {
    Reset();
    Decoded m;
    if (!Decode(data, size, &m)) return false;
    object = new ObjectRecord;
    object->rootFrame = new FrameRecord;
    std::vector<Vec3> scratch;
    if (!BuildFrameMesh(object->rootFrame, m, 0, &scratch)) return false;
    MeshRecord* mesh = object->rootFrame->mesh;
    mesh->textures = new objects::TextureSlot[1];
    mesh->textureCount = 1;
    objects::CopyName(mesh->textures[0].fileName, m.skin.c_str());
    if (m.frames == 0) return true;
    mesh->morphFrames = new FrameRecord[size_t(m.frames)];
    mesh->morphFrameCount = uint32_t(m.frames);
    for (int32_t f = 0; f < m.frames; ++f)
        if (!BuildFrameMesh(&mesh->morphFrames[f], m, f, &scratch)) return false;
    return true;
}

// ---- Entry points --------------------------------------------------------------------------------

namespace {

struct MD2Entry {
    DeviceConnection device;
    MD2Converter converter;
};

MD2Entry& MD2() {
    static MD2Entry entry;
    return entry;
}

}  // namespace

bool MD2ConverterIdle() { return MD2().converter.Idle(); }

bool ConnectMD2Converter() {
    MD2().device.Connect();
    return true;
}

bool ConvertMD2File(const char* path, uint8_t** block, uint32_t* size) {
    if (!block || !size) return false;
    *block = nullptr;
    *size = 0;
    ConnectMD2Converter();
    MD2Converter& c = MD2().converter;
    bool ok = path != nullptr;
    if (ok) {
        auto bytes = os::ReadWholeFile(os::ResolvePath(path));
        ok = bytes && c.Build(bytes->data(), bytes->size()) &&
             objects::SaveObjectToModelBlock(c.object, block, size);
    }
    if (!ok) {
        FreeMD2Block(nullptr);
        *block = nullptr;
        *size = 0;
    }
    return ok;
}

void FreeMD2Block(uint8_t* block) {
    objects::FreeModelBlock(block);
    MD2().converter.Reset();
}

}  // namespace korvo::converters
