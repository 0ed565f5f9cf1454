// The MDL converter: a skeletal model (bones in a hierarchy, run-length coded sequences, body
// parts of models whose meshes are drawn by strip and fan commands, paletted textures) becomes one
// chained frame with a strip or fan mesh per drawing command (the first 800) of the first model of
// the first body part (the file's z up: positions are taken as (x, z, y)); every texture, the
// model's own or, when it has none, its companion "<name>T.mdl" file's, is written as a BMP file
// into the data folder; the first sequence is sampled ten times a frame into bone matrices kept in
// one animation track with the bone of every vertex, the model facing as its skeleton's base
// values do. Offsets, counts, vertex numbers, skin references, bone parents and value runs are
// checked, and the tables are sized to the model within caps.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include "converters/converters.h"
#include "converters/converters_internal.h"
#include "platform/imaging/device_images.h"
#include "platform/os/os.h"

namespace korvo::converters {

namespace {

constexpr size_t MDLHeaderSize = 244;
constexpr int32_t MDLMaxTextures = 1024;
constexpr int32_t MDLMaxSkinReferences = 4096;
constexpr float Pi = 3.14159265358979f;

// Reads little-endian values from the file, remembering any read outside it.
struct Bytes {
    const uint8_t* d;
    size_t size;
    bool ok = true;
    int32_t I32(uint64_t at) {
        int32_t v = 0;
        if (at > size || size - at < 4) {
            ok = false;
            return 0;
        }
        std::memcpy(&v, d + at, 4);
        return v;
    }
    float F32(uint64_t at) { return std::bit_cast<float>(I32(at)); }
    int16_t I16(uint64_t at) {
        int16_t v = 0;
        if (at > size || size - at < 2) {
            ok = false;
            return 0;
        }
        std::memcpy(&v, d + at, 2);
        return v;
    }
    // `count` records of `each` bytes at `offset` lie inside the file.
    bool Inside(int64_t offset, int64_t count, int64_t each) const {
        return offset >= 0 && count >= 0 && uint64_t(offset) <= size &&
               uint64_t(count) * uint64_t(each) <= size - uint64_t(offset);
    }
};

// A bone's transform: three rows of rotation with the position as fourth column.
struct BoneTransform {
    float m[3][4];
};

struct MDLItem {
    std::vector<Vec3> positions;  // in the object's axes, each in its bone's space
    std::vector<uint8_t> bones;
    std::vector<Vec2> uv;
    int32_t primitiveType = 5;
    int32_t texture = 0;
    std::string textureName;
};

struct MDLTexture {
    std::string name;  // its last path component
    int32_t width = 0, height = 0;
};

Quaternion AnglesToQuaternion(const float a[3]) {
    const float sx = std::sin(a[0] * 0.5f), cx = std::cos(a[0] * 0.5f);
    const float sy = std::sin(a[1] * 0.5f), cy = std::cos(a[1] * 0.5f);
    const float sz = std::sin(a[2] * 0.5f), cz = std::cos(a[2] * 0.5f);
    Quaternion q;
    q.x = sx * cy * cz - cx * sy * sz;
    q.y = cx * sy * cz + sx * cy * sz;
    q.z = cx * cy * sz - sx * sy * cz;
    q.w = cx * cy * cz + sx * sy * sz;
    return q;
}

Quaternion SlerpQuaternion(Quaternion p, Quaternion q, float s) {
    float a = 0, b = 0;
    const float pq[4] = {p.x - q.x, p.y - q.y, p.z - q.z, p.w - q.w};
    const float sum[4] = {p.x + q.x, p.y + q.y, p.z + q.z, p.w + q.w};
    for (int i = 0; i < 4; ++i) {
        a += pq[i] * pq[i];
        b += sum[i] * sum[i];
    }
    if (a > b) q = Quaternion{-q.x, -q.y, -q.z, -q.w};
    const float c = p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
    Quaternion out;
    if (1 + c > 0.00000001f) {
        float w1, w2;
        if (1 - c > 0.00000001f) {
            const float omega = std::acos(c);
            const float sine = std::sin(omega);
            w1 = std::sin((1 - s) * omega) / sine;
            w2 = std::sin(s * omega) / sine;
        } else {
            w1 = 1 - s;
            w2 = s;
        }
        out = {w1 * p.x + w2 * q.x, w1 * p.y + w2 * q.y, w1 * p.z + w2 * q.z, w1 * p.w + w2 * q.w};
    } else {
        const Quaternion r{-p.y, p.x, -p.w, p.z};
        const float w1 = std::sin((1 - s) * 0.5f * Pi), w2 = std::sin(s * 0.5f * Pi);
        out = {w1 * p.x + w2 * r.x, w1 * p.y + w2 * r.y, w1 * p.z + w2 * r.z, r.w};
    }
    return out;
}

void QuaternionRows(const Quaternion& q, float m[3][4]) {
    m[0][0] = 1 - 2 * q.y * q.y - 2 * q.z * q.z;
    m[0][1] = 2 * q.x * q.y - 2 * q.w * q.z;
    m[0][2] = 2 * q.x * q.z + 2 * q.w * q.y;
    m[1][0] = 2 * q.x * q.y + 2 * q.w * q.z;
    m[1][1] = 1 - 2 * q.x * q.x - 2 * q.z * q.z;
    m[1][2] = 2 * q.y * q.z - 2 * q.w * q.x;
    m[2][0] = 2 * q.x * q.z - 2 * q.w * q.y;
    m[2][1] = 2 * q.y * q.z + 2 * q.w * q.x;
    m[2][2] = 1 - 2 * q.x * q.x - 2 * q.y * q.y;
}

BoneTransform Concat(const BoneTransform& a, const BoneTransform& b) {
    BoneTransform r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        r.m[i][3] += a.m[i][3];
    }
    return r;
}

Matrix ToMatrix(const BoneTransform& t) {
    Matrix m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) m.m[i][j] = t.m[i][j];
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0;
    m.m[3][3] = 1;
    return m;
}

// The last path component of a texture name (after '/' or '\'), as it may be written in the
// data folder; empty when nothing sound is left.
std::string LastComponent(const char* name, size_t length) {
    std::string s(name, strnlen(name, length));
    const size_t cut = s.find_last_of("/\\");
    if (cut != std::string::npos) s.erase(0, cut + 1);
    if (s == "." || s == "..") s.clear();
    return s;
}

// A bone transform of the file's axes in the object's: the file's z is up, so y and z exchange
// places (a vertex p becomes c p, and a transform t becomes c t c).
BoneTransform ToObjectAxes(const BoneTransform& t) {
    BoneTransform r = t;
    for (int j = 0; j < 4; ++j) std::swap(r.m[1][j], r.m[2][j]);
    for (int i = 0; i < 3; ++i) std::swap(r.m[i][1], r.m[i][2]);
    return r;
}

Vec3 Transform(const BoneTransform& t, Vec3 p) {
    return {t.m[0][0] * p.x + t.m[0][1] * p.y + t.m[0][2] * p.z + t.m[0][3],
            t.m[1][0] * p.x + t.m[1][1] * p.y + t.m[1][2] * p.z + t.m[1][3],
            t.m[2][0] * p.x + t.m[2][1] * p.y + t.m[2][2] * p.z + t.m[2][3]};
}

class Builder {
  public:
    // `textureFile` holds the textures (and the skin table) when the model keeps them in a
    // companion file; null when they are the model's own.
    Builder(const uint8_t* data, size_t size, const std::vector<uint8_t>* textureFile, ObjectRecord** object)
        : b{data, size}, t{data, size}, object(object) {
        if (textureFile) t = Bytes{textureFile->data(), textureFile->size()};
    }

    bool Run(gfx::Device* device, const std::string& folder) {
        if (!b.d || b.size < MDLHeaderSize || t.size < MDLHeaderSize) return false;
        boneCount = b.I32(140);
        bonesAt = b.I32(144);
        const int32_t sequences = b.I32(164), sequencesAt = b.I32(168);
        const int32_t groups = b.I32(172), groupsAt = b.I32(176);
        const int32_t textureCount = t.I32(180), texturesAt = t.I32(184);
        skinReferences = t.I32(192);
        skinsAt = t.I32(200);
        const int32_t bodyParts = b.I32(204), bodyPartsAt = b.I32(208);
        if (boneCount < 1 || boneCount > MDLMaxBones || !b.Inside(bonesAt, boneCount, 112)) return false;
        for (int32_t i = 0; i < boneCount; ++i) {
            // A bone's parent comes before it.
            const int32_t parent = b.I32(uint64_t(bonesAt) + uint64_t(i) * 112 + 32);
            if (parent < -1 || parent >= i) return false;
        }
        if (textureCount < 0 || textureCount > MDLMaxTextures || !t.Inside(texturesAt, textureCount, 80))
            return false;
        if (skinReferences < 0 || skinReferences > MDLMaxSkinReferences ||
            !t.Inside(skinsAt, skinReferences, 2))
            return false;
        if (bodyParts < 1 || !b.Inside(bodyPartsAt, 1, 76)) return false;

        // Textures, each sampled to its output size and, with a device, written as a BMP file.
        for (int32_t i = 0; i < textureCount; ++i) {
            const uint64_t at = uint64_t(texturesAt) + uint64_t(i) * 80;
            MDLTexture x;
            x.name = LastComponent(reinterpret_cast<const char*>(t.d + at), 64);
            x.width = t.I32(at + 68);
            x.height = t.I32(at + 72);
            const int32_t pixelsAt = t.I32(at + 76);
            if (x.width < 1 || x.height < 1 || x.width > MDLMaxTextureSide || x.height > MDLMaxTextureSide ||
                !t.Inside(pixelsAt, int64_t(x.width) * x.height + 768, 1))
                return false;
            if (!UploadTexture(device, folder, x, t.d + pixelsAt,
                               t.d + pixelsAt + size_t(x.width) * size_t(x.height)))
                return false;
            textures.push_back(std::move(x));
        }

        // The first sequence, when there is one.
        if (sequences >= 1 && b.Inside(sequencesAt, 1, 176)) {
            frames = b.I32(uint64_t(sequencesAt) + 56);
            const int32_t animationAt = b.I32(uint64_t(sequencesAt) + 124);
            const int32_t group = b.I32(uint64_t(sequencesAt) + 156);
            if (frames < 0 || group < 0 || group >= groups || !b.Inside(groupsAt, int64_t(group) + 1, 104))
                return false;
            const int64_t base =
                int64_t(b.I32(uint64_t(groupsAt) + uint64_t(group) * 104 + 100)) + animationAt;
            if (!b.Inside(base, boneCount, 12)) return false;
            animations = base;
        }
        if (!b.ok || !t.ok) return false;

        if (!FindFacingTurn()) return false;
        std::vector<BoneTransform> rest;
        if (!SetUpBones(0, &rest)) return false;
        if (!BuildItems()) return false;

        // The object: the items' meshes in a chain of frames, and the track of sampled bones.
        ObjectRecord* o = *object = new ObjectRecord;
        o->rootFrame = new FrameRecord;
        auto* set = new objects::AnimationSet;
        o->animationSets = set;
        auto* track = new objects::AnimationTrack;
        set->firstTrack = track;
        track->noFrameMatrices = 0;
        track->frameValueCount = uint32_t(vertexBones.size());
        track->frameValues = objects::AllocateArray<uint32_t>(vertexBones.size());
        if (!vertexBones.empty() && !track->frameValues) return false;
        if (!vertexBones.empty()) std::memcpy(track->frameValues, vertexBones.data(), vertexBones.size() * 4);
        FrameRecord* frame = o->rootFrame;
        for (size_t i = 0; i < items.size(); ++i) {
            if (i > 0) {
                auto* child = new FrameRecord;
                child->parent = frame;
                frame->firstChild = child;
                frame = child;
            }
            if (!BuildItemMesh(frame, items[i], rest)) return false;
            if (!objects::SetupObjectFrames(o)) return false;
        }
        return SampleAnimation(track);
    }

  private:
    bool UploadTexture(gfx::Device* device, const std::string& folder, const MDLTexture& t,
                       const uint8_t* pixels, const uint8_t* palette) {
        int ow = 0, oh = 0;
        const std::vector<uint32_t> argb = SampleMDLTexture(pixels, palette, t.width, t.height, &ow, &oh);
        if (!device) return true;
        gfx::Texture* texture = nullptr;
        if (gfx::Failed(device->CreateTexture(uint32_t(ow), uint32_t(oh), 0, 0, gfx::FmtA8R8G8B8,
                                              gfx::PoolManaged, &texture, nullptr)) ||
            !texture)
            return false;
        gfx::LockedRect locked{};
        if (gfx::Failed(texture->LockRect(0, &locked, nullptr, 0)) || !locked.bits) {
            texture->Release();
            return false;
        }
        for (int y = 0; y < oh; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch),
                        argb.data() + size_t(y) * size_t(ow), size_t(ow) * 4);
        texture->UnlockRect(0);
        // The model's meshes name the file by the texture's name alone.
        if (!t.name.empty())
            imaging::SaveTextureToFile(os::ResolvePath(folder + t.name), imaging::FileBmp, texture);
        texture->Release();
        return true;
    }

    bool BuildItems() {
        const int32_t modelAt = b.I32(uint64_t(b.I32(208)) + 72);
        if (!b.ok || !b.Inside(modelAt, 1, 112)) return false;
        const int32_t meshCount = b.I32(uint64_t(modelAt) + 72), meshesAt = b.I32(uint64_t(modelAt) + 76);
        const int32_t vertexCount = b.I32(uint64_t(modelAt) + 80);
        const int32_t vertexBonesAt = b.I32(uint64_t(modelAt) + 84),
                      verticesAt = b.I32(uint64_t(modelAt) + 88);
        if (meshCount < 0 || !b.Inside(meshesAt, meshCount, 20) || vertexCount < 0 ||
            !b.Inside(vertexBonesAt, vertexCount, 1) || !b.Inside(verticesAt, vertexCount, 12))
            return false;
        // Meshes may point at the same commands; each item is built whole, so the commands of all
        // the meshes together may not take more than the file holds.
        uint64_t commandBytes = 0;
        for (int32_t m = 0; m < meshCount; ++m) {
            const uint64_t mesh = uint64_t(meshesAt) + uint64_t(m) * 20;
            int64_t at = b.I32(mesh + 4);
            const int32_t skin = b.I32(mesh + 8);
            if (skin < 0 || skin >= skinReferences) return false;
            const int32_t texture = t.I16(uint64_t(skinsAt) + uint64_t(skin) * 2);
            if (texture < 0 || size_t(texture) >= textures.size() || at < 0) return false;
            const MDLTexture& x = textures[size_t(texture)];
            for (;;) {
                // The item table is full: the model is drawn by the items made.
                if (items.size() == size_t(MDLMaxItems)) return b.ok;
                const int16_t count = b.I16(uint64_t(at));
                if (!b.ok) return false;
                at += 2;
                if (count == 0) break;
                const int n = count < 0 ? -int(count) : int(count);
                if (!b.Inside(at, n, 8)) return false;
                commandBytes += 2 + uint64_t(n) * 8;
                if (commandBytes > b.size) return false;
                // A command of one or two vertices draws nothing: it makes no item and is passed
                // over, and the commands after it are read.
                if (n < 3) {
                    at += int64_t(n) * 8;
                    continue;
                }
                MDLItem item;
                item.primitiveType = count < 0 ? 6 : 5;
                item.texture = texture;
                item.textureName = x.name;
                item.positions.resize(size_t(n));
                item.bones.resize(size_t(n));
                item.uv.resize(size_t(n));
                for (int k = 0; k < n; ++k, at += 8) {
                    const int16_t vertex = b.I16(uint64_t(at));
                    const int16_t s = b.I16(uint64_t(at) + 4), tt = b.I16(uint64_t(at) + 6);
                    if (vertex < 0 || vertex >= vertexCount) return false;
                    const uint64_t p = uint64_t(verticesAt) + uint64_t(vertex) * 12;
                    item.positions[size_t(k)] = {b.F32(p), b.F32(p + 8), b.F32(p + 4)};
                    item.uv[size_t(k)] = {float(s) / float(x.width), float(tt) / float(x.height)};
                    const uint8_t bone = b.d[size_t(vertexBonesAt) + size_t(vertex)];
                    if (bone >= boneCount) return false;
                    item.bones[size_t(k)] = bone;
                    vertexBones.push_back(bone);
                }
                items.push_back(std::move(item));
            }
        }
        return b.ok;
    }

    bool BuildItemMesh(FrameRecord* frame, const MDLItem& item, const std::vector<BoneTransform>& rest) {
        auto* mesh = new MeshRecord;
        frame->mesh = mesh;
        const uint32_t n = uint32_t(item.positions.size());
        mesh->savedFvf = mesh->fvf = 0x112;
        mesh->vertexSize = 32;
        mesh->primitiveType = item.primitiveType;
        if (!objects::AllocateMeshData(mesh, 0x112, n, 0)) return false;
        mesh->indexCount = 0;
        mesh->drawVertexCount = mesh->drawPrimitiveCount = n - 2;
        mesh->bones = new objects::BoneRecord[size_t(boneCount)];
        mesh->boneCount = uint32_t(boneCount);
        for (int32_t i = 0; i < boneCount; ++i) mesh->bones[i].offsetMatrix = ToMatrix(rest[size_t(i)]);
        objects::VertexComponentOffsets o;
        objects::GetVertexComponentOffsets(mesh, &o);
        // The normals are those of the model at rest: the vertices are drawn through their bones'
        // frame matrices, which move the positions and leave the normals as they are.
        auto* values = reinterpret_cast<float*>(mesh->vertices);
        for (uint32_t v = 0; v < n; ++v) {
            float* at = values + size_t(v) * 8;
            const Vec3 posed = Transform(rest[item.bones[v]], item.positions[v]);
            std::memcpy(at + o[objects::VeX], &posed, 12);
            at[o[objects::VeTexU]] = item.uv[v].x;
            at[o[objects::VeTexV]] = item.uv[v].y;
        }
        objects::GenerateMeshNormals(mesh);
        objects::FreeArray(mesh->indices);
        mesh->indexCount = 0;
        mesh->primitiveType = item.primitiveType;
        mesh->culling = 0;
        for (uint32_t v = 0; v < n; ++v)
            std::memcpy(values + size_t(v) * 8 + o[objects::VeX], &item.positions[v], 12);
        mesh->baseVertices = objects::AllocateArray<uint8_t>(uint64_t(n) * 32);
        if (!mesh->baseVertices) return false;
        std::memcpy(mesh->baseVertices, mesh->vertices, size_t(n) * 32);
        mesh->textures = new objects::TextureSlot[1];
        objects::CopyName(mesh->textures[0].fileName, item.textureName.c_str());
        mesh->materialOn = 0;
        mesh->textureCount = 1;
        return true;
    }

    // The turn about the vertical (the file's z) that the first frame gives the first root bone
    // beyond its base value. The vertices lie in their bones' space of the base values, the
    // skeleton they were bound to; the model compiler turns the root bones of every sequence it
    // writes about the vertical (a quarter turn unless told otherwise), and a sequence may turn
    // them further. That turn is the sequence's, not the model's facing: it is taken out of every
    // frame, so the model faces at frame 0 as its skeleton does and turns from there as the
    // sequence turns it.
    bool FindFacingTurn() {
        facingTurn = 0;
        if (animations < 0) return true;
        const uint16_t offset = uint16_t(b.I16(uint64_t(animations) + 10));
        if (!b.ok || offset == 0) return b.ok;
        float d1 = 0, d2 = 0;
        if (!DecodeMDLRotation(b.d, b.size, size_t(animations) + offset, 0, &d1, &d2)) return false;
        facingTurn = d1 * b.F32(uint64_t(bonesAt) + 88 + 20);
        return b.ok;
    }

    // Every bone's transform at time t of the first sequence (the base values without one), the
    // facing turn taken out.
    bool SetUpBones(float t, std::vector<BoneTransform>* out) {
        const int f = int(t);
        const float s = t - float(f);
        out->assign(size_t(boneCount), BoneTransform{});
        for (int32_t i = 0; i < boneCount; ++i) {
            const uint64_t bone = uint64_t(bonesAt) + uint64_t(i) * 112;
            float value[6], scale[6];
            for (int k = 0; k < 6; ++k) {
                value[k] = b.F32(bone + 64 + uint64_t(k) * 4);
                scale[k] = b.F32(bone + 88 + uint64_t(k) * 4);
            }
            uint16_t offsets[6] = {};
            const uint64_t record = uint64_t(animations) + uint64_t(i) * 12;
            if (animations >= 0)
                for (int k = 0; k < 6; ++k) offsets[k] = uint16_t(b.I16(record + uint64_t(k) * 2));
            float angle1[3], angle2[3];
            bool same = true;
            for (int a = 0; a < 3; ++a) {
                angle1[a] = angle2[a] = value[3 + a];
                if (offsets[3 + a]) {
                    float d1 = 0, d2 = 0;
                    if (!DecodeMDLRotation(b.d, b.size, size_t(record + offsets[3 + a]), f, &d1, &d2))
                        return false;
                    angle1[a] = value[3 + a] + d1 * scale[3 + a];
                    angle2[a] = value[3 + a] + d2 * scale[3 + a];
                }
                same = same && std::fabs(angle1[a] - angle2[a]) <= 0.001f;
            }
            const Quaternion q =
                same ? AnglesToQuaternion(angle1)
                     : SlerpQuaternion(AnglesToQuaternion(angle1), AnglesToQuaternion(angle2), s);
            BoneTransform& own = (*out)[size_t(i)];
            QuaternionRows(q, own.m);
            for (int a = 0; a < 3; ++a) {
                float p = value[a];
                if (offsets[a]) {
                    float d = 0;
                    if (!DecodeMDLPosition(b.d, b.size, size_t(record + offsets[a]), f, s, &d)) return false;
                    p += d * scale[a];
                }
                own.m[a][3] = p;
            }
            const int32_t parent = b.I32(bone + 32);
            if (parent >= 0) {
                own = Concat((*out)[size_t(parent)], own);
            } else if (facingTurn != 0) {
                const float c = std::cos(facingTurn), s0 = std::sin(facingTurn);
                const BoneTransform back{{{c, s0, 0, 0}, {-s0, c, 0, 0}, {0, 0, 1, 0}}};
                own = Concat(back, own);
            }
        }
        for (BoneTransform& bone : *out) bone = ToObjectAxes(bone);
        return b.ok;
    }

    bool SampleAnimation(objects::AnimationTrack* track) {
        const float total = float(frames) / 0.1f;
        uint32_t sampled = 0;
        while (float(sampled) < total) {
            if (++sampled > uint32_t(MDLMaxSamples)) return false;
        }
        const int kept = MDLKeptSamples(frames);
        track->frameMatrixCount = (*object)->rootFrame->mesh ? (*object)->rootFrame->mesh->boneCount : 0;
        if (kept < 1) return true;
        track->frameMatrices = objects::AllocateArray<Matrix*>(uint32_t(kept));
        if (!track->frameMatrices) return false;
        track->frameMatrixFrames = uint32_t(kept);
        std::vector<BoneTransform> bones;
        float t = 0;
        for (int i = 0; i < kept; ++i, t += 0.1f) {
            if (!SetUpBones(t, &bones)) return false;
            Matrix* matrices = objects::AllocateArray<Matrix>(track->frameMatrixCount);
            if (!matrices && track->frameMatrixCount) return false;
            track->frameMatrices[i] = matrices;
            for (uint32_t k = 0; k < track->frameMatrixCount && k < bones.size(); ++k)
                matrices[k] = ToMatrix(bones[k]);
        }
        return true;
    }

    Bytes b;
    Bytes t;  // the file of the textures and skins: the model's own or its companion
    ObjectRecord** object;
    int32_t boneCount = 0, bonesAt = 0;
    int32_t skinReferences = 0, skinsAt = 0;
    int32_t frames = 0;
    int64_t animations = -1;
    float facingTurn = 0;  // radians about the file's z, taken out of every frame
    std::vector<MDLTexture> textures;
    std::vector<MDLItem> items;
    std::vector<uint32_t> vertexBones;
};

// The run holding frame f from the run at `at`: its start and f within it.
bool FindRun(const uint8_t* d, size_t size, size_t* at, int* f) {
    for (;;) {
        if (*at > size || size - *at < 2) return false;
        const int valid = d[*at], total = d[*at + 1];
        // A run must cover a frame and hold a value, or the frames could never be reached.
        if (total == 0 || valid == 0) return false;
        if (*f < total) return true;
        *f -= total;
        *at += size_t(valid + 1) * 2;
    }
}

bool RunValue(const uint8_t* d, size_t size, size_t at, int k, float* out) {
    const size_t p = at + size_t(k + 1) * 2;
    if (p > size || size - p < 2) return false;
    int16_t v;
    std::memcpy(&v, d + p, 2);
    *out = float(v);
    return true;
}

}  // namespace

int MDLTextureSide(int side) {
    int out = 1;
    while (out < side && out < 256) out *= 2;
    return out;
}

std::vector<uint32_t> SampleMDLTexture(const uint8_t* indices, const uint8_t* palette, int width, int height,
                                       int* outWidth, int* outHeight) {
    const int ow = MDLTextureSide(width), oh = MDLTextureSide(height);
    *outWidth = ow;
    *outHeight = oh;
    std::vector<uint32_t> out(size_t(ow) * size_t(oh));
    std::vector<int> c1(static_cast<size_t>(ow)), c2(static_cast<size_t>(ow));
    for (int i = 0; i < ow; ++i) {
        c1[size_t(i)] = int((i + 0.25) * width / ow);
        c2[size_t(i)] = int((i + 0.75) * width / ow);
    }
    for (int j = 0; j < oh; ++j) {
        const int r1 = int((j + 0.25) * height / oh), r2 = int((j + 0.75) * height / oh);
        for (int i = 0; i < ow; ++i) {
            const uint8_t* p[4] = {palette + 3 * indices[size_t(r1) * size_t(width) + size_t(c1[size_t(i)])],
                                   palette + 3 * indices[size_t(r1) * size_t(width) + size_t(c2[size_t(i)])],
                                   palette + 3 * indices[size_t(r2) * size_t(width) + size_t(c1[size_t(i)])],
                                   palette + 3 * indices[size_t(r2) * size_t(width) + size_t(c2[size_t(i)])]};
            uint32_t rgb[3] = {};
            for (int k = 0; k < 3; ++k) rgb[k] = (uint32_t(p[0][k]) + p[1][k] + p[2][k] + p[3][k]) >> 2;
            out[size_t(j) * size_t(ow) + size_t(i)] = 0xFF000000u | (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
        }
    }
    return out;
}

bool DecodeMDLRotation(const uint8_t* d, size_t size, size_t at, int f, float* d1, float* d2) {
    if (!FindRun(d, size, &at, &f)) return false;
    const int valid = d[at], total = d[at + 1];
    const size_t next = at + size_t(valid + 1) * 2;
    if (valid > f) {
        if (!RunValue(d, size, at, f, d1)) return false;
        if (valid > f + 1) return RunValue(d, size, at, f + 1, d2);
    } else if (!RunValue(d, size, at, valid - 1, d1)) {
        return false;
    }
    // At the run's last frame the next run's first value follows; past the bytes, the value holds.
    if (total > f + 1 || !RunValue(d, size, next, 0, d2)) *d2 = *d1;
    return true;
}

bool DecodeMDLPosition(const uint8_t* d, size_t size, size_t at, int f, float s, float* value) {
    if (!FindRun(d, size, &at, &f)) return false;
    const int valid = d[at], total = d[at + 1];
    float a = 0, b = 0;
    if (valid > f + 1) {
        if (!RunValue(d, size, at, f, &a) || !RunValue(d, size, at, f + 1, &b)) return false;
        *value = a * (1 - s) + b * s;
    } else if (valid == f + 1) {
        if (!RunValue(d, size, at, f, value)) return false;
    } else {
        if (!RunValue(d, size, at, valid - 1, &a)) return false;
        *value = a;
        if (total <= f + 1 && RunValue(d, size, at + size_t(valid + 1) * 2, 0, &b))
            *value = a * (1 - s) + b * s;
    }
    return true;
}

int MDLKeptSamples(int frames) {
    // The pose at time 0 is always kept: a sequence of one frame (a still pose, as weapons are held)
    // has nothing past its last ten samples, and without a sample the object draws the vertices as
    // stored, in their bones' space, rather than posed.
    const float kept = float(frames) / 0.1f - 10.0f;
    return kept >= 1 ? int(kept) : 1;
}

void MDLConverter::Reset() {
    delete object;
    object = nullptr;
}

bool MDLConverter::Build(const uint8_t* data, size_t size, gfx::Device* device, const std::string& dataFolder,
                         const std::vector<uint8_t>* textureFile) {
    Reset();
    Builder builder(data, size, textureFile, &object);
    return builder.Run(device, dataFolder);
}

bool MDLNeedsTextureFile(const uint8_t* data, size_t size) {
    int32_t textures = 0;
    if (!data || size < MDLHeaderSize) return false;
    std::memcpy(&textures, data + 180, 4);
    return textures == 0;
}

std::string MDLTextureFileName(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "T";
    return path.substr(0, dot) + "T" + path.substr(dot);
}

// ---- Entry points --------------------------------------------------------------------------------

namespace {

struct MDLEntry {
    DeviceConnection device;
    CoreData* core = nullptr;
    MDLConverter converter;
};

MDLEntry& MDL() {
    static MDLEntry entry;
    return entry;
}

}  // namespace

bool MDLConverterIdle() { return MDL().converter.Idle(); }

bool ConnectMDLConverter() {
    MDL().device.Connect();
    return true;
}

void SetMDLCoreData(CoreData* core) { MDL().core = core; }

bool ConvertMDLFile(const char* path, uint8_t** block, uint32_t* size) {
    if (!block || !size) return false;
    *block = nullptr;
    *size = 0;
    ConnectMDLConverter();
    MDLEntry& e = MDL();
    bool ok = path != nullptr && e.device.device != nullptr;
    if (ok) {
        objects::BuildTempDataFolder();
        auto bytes = os::ReadWholeFile(os::ResolvePath(path));
        // A model without textures of its own keeps them in its companion "<name>T.mdl".
        std::optional<std::vector<uint8_t>> textures;
        if (bytes && MDLNeedsTextureFile(bytes->data(), bytes->size()))
            textures = os::ReadWholeFile(os::ResolvePath(MDLTextureFileName(path)));
        ok = bytes &&
             e.converter.Build(bytes->data(), bytes->size(), e.device.device, objects::DataFolder,
                               textures ? &*textures : nullptr) &&
             objects::SaveObjectToModelBlock(e.converter.object, block, size);
    }
    if (!ok) {
        FreeMDLBlock(nullptr);
        *block = nullptr;
        *size = 0;
    }
    return ok;
}

void FreeMDLBlock(uint8_t* block) {
    objects::FreeModelBlock(block);
    MDL().converter.Reset();
}

}  // namespace korvo::converters
