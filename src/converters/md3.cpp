// The MD3 converter: a character of three part files (lower, upper and head.md3 in the model's
// folder) becomes a chain of frames, one per surface, lower part first, each with an indexed mesh
// of animation frame 0 and a morph frame per animation frame; the first surface of the upper and
// of the head part carries the tag of the part before it that is named for it (tag_torso,
// tag_head), so that the part sits on it. A path whose folder holds no part is read as a model
// of one part. The file's z is up: positions are taken as (x, z, y). The tags and surfaces are
// read where the header's offsets put them, each surface's blocks where its own offsets do;
// offsets are checked within their part and surface, and indices and tag frames against their
// counts.
#include <strings.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "converters/converters.h"
#include "converters/converters_internal.h"
#include "platform/os/os.h"

namespace korvo::converters {

namespace {

constexpr size_t MD3HeaderSize = 108;
constexpr size_t MD3SurfaceHeaderSize = 108;
// The bytes of mesh data a model may make (every morph frame has a mesh of its own).
constexpr uint64_t MD3MaxMeshBytes = 512u << 20;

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

struct MD3Tag {
    std::string name;
    Vec3 origin;
    Quaternion rotation;
};

struct MD3Surface {
    std::string name;
    int32_t frames = 0, vertices = 0, triangles = 0;
    const uint8_t* xyz = nullptr;  // in the part's bytes: per frame, per vertex x, y, z, normal
    std::vector<int32_t> indices;
    std::vector<Vec2> uv;
    std::string shader;  // the first shader's file name
};

struct MD3Part {
    int32_t frames = 0, tags = 0;
    std::vector<MD3Tag> tagList;  // frames x tags, frame by frame
    std::vector<MD3Surface> surfaces;
    // The tag of that name (ignoring case) in a frame, else the frame's first tag; none for a
    // frame the part does not have.
    const MD3Tag* Tag(const char* name, int32_t frame) const {
        if (tags <= 0 || frame < 0 || frame >= frames) return nullptr;
        const MD3Tag* first = &tagList[size_t(frame) * size_t(tags)];
        for (int32_t k = 0; k < tags; ++k)
            if (strcasecmp(first[k].name.c_str(), name) == 0) return first + k;
        return first;
    }
};
// The tag each part offers the part after it: the torso sits on the legs' tag_torso, the head on
// the torso's tag_head.
constexpr const char* PlacingTags[3] = {"tag_torso", "tag_head", ""};

// The rotation of a tag's three axes (the rows of m).
Quaternion AxesToQuaternion(const float m[3][3]) {
    Quaternion q;
    const float t = 1 + m[0][0] + m[1][1] + m[2][2];
    if (t > 0) {
        const float s = 0.5f / std::sqrt(t);
        q.w = 0.25f / s;
        q.x = (m[2][1] - m[1][2]) * s;
        q.y = (m[0][2] - m[2][0]) * s;
        q.z = (m[1][0] - m[0][1]) * s;
    } else if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        const float s = 2 * std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]);
        q.x = s / 4;
        q.y = (m[0][1] + m[1][0]) / s;
        q.z = (m[0][2] + m[2][0]) / s;
        q.w = (m[2][1] - m[1][2]) / s;
    } else if (m[1][1] >= m[2][2]) {
        const float s = 2 * std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]);
        q.x = (m[0][1] + m[1][0]) / s;
        q.y = s / 4;
        q.z = (m[1][2] + m[2][1]) / s;
        q.w = (m[0][2] - m[2][0]) / s;
    } else {
        const float s = 2 * std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]);
        q.x = (m[0][2] + m[2][0]) / s;
        q.y = (m[1][2] + m[2][1]) / s;
        q.z = s / 4;
        q.w = (m[1][0] - m[0][1]) / s;
    }
    return q;
}

// `length` bytes from `offset` (relative to `base`) lie inside [base, limit).
bool Within(size_t base, int64_t offset, uint64_t length, size_t limit) {
    return offset >= 0 && base + uint64_t(offset) <= limit && length <= limit - base - uint64_t(offset);
}

// Reads one part. A part whose ident or version is not MD3's contributes nothing (true, no
// surfaces); a part whose blocks do not lie where they say fails.
bool ReadMD3Part(const std::vector<uint8_t>& bytes, MD3Part* part, uint64_t* meshBytes) {
    const uint8_t* d = bytes.data();
    const size_t size = bytes.size();
    if (size < MD3HeaderSize || std::memcmp(d, "IDP3", 4) != 0 || I32(d + 4) != 15) return true;
    const int32_t frames = I32(d + 76), tags = I32(d + 80), surfaces = I32(d + 84);
    if (frames < 0 || tags < 0 || surfaces < 0) return false;
    // The tags and the first surface lie where the header's offsets put them (exporters write
    // frame records of other sizes, or the blocks in another order). The frames are not read,
    // but their records, of 56 bytes at least, must lie inside the part too.
    const int32_t framesAt = I32(d + 92), tagsAt = I32(d + 96), surfacesAt = I32(d + 100);
    if (frames &&
        (framesAt < 0 || uint64_t(framesAt) > size || uint64_t(frames) > (size - uint64_t(framesAt)) / 56))
        return false;
    const uint64_t tagRecords = uint64_t(frames) * uint64_t(tags);
    if (tagRecords && (tagsAt < 0 || uint64_t(tagsAt) > size || tagRecords > (size - uint64_t(tagsAt)) / 112))
        return false;
    if (surfaces && (surfacesAt < 0 || uint64_t(surfacesAt) > size)) return false;
    part->frames = frames;
    part->tags = tags;
    part->tagList.resize(size_t(tagRecords));
    for (uint64_t i = 0; i < tagRecords; ++i) {
        const uint8_t* t = d + tagsAt + i * 112;
        MD3Tag& tag = part->tagList[size_t(i)];
        tag.name.assign(reinterpret_cast<const char*>(t), strnlen(reinterpret_cast<const char*>(t), 64));
        tag.origin = {F32(t + 64), F32(t + 68), F32(t + 72)};
        // The axes are taken as unit vectors, as the game takes them: exporters write tags whose
        // axes carry a scale (OpenArena's liz and sergei), and a rotation made of those would
        // be none.
        float axes[3][3];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) axes[r][c] = F32(t + 76 + size_t(r * 3 + c) * 4);
            const float length =
                std::sqrt(axes[r][0] * axes[r][0] + axes[r][1] * axes[r][1] + axes[r][2] * axes[r][2]);
            if (length > 1e-6f && std::isfinite(length))
                for (float& a : axes[r]) a /= length;
        }
        tag.rotation = AxesToQuaternion(axes);
    }
    size_t at = size_t(surfacesAt);
    for (int32_t s = 0; s < surfaces; ++s) {
        if (!Within(at, 0, MD3SurfaceHeaderSize, size)) return false;
        const uint8_t* h = d + at;
        const int32_t sFrames = I32(h + 72), shaders = I32(h + 76), vertices = I32(h + 80),
                      triangles = I32(h + 84);
        const int32_t trianglesAt = I32(h + 88), shadersAt = I32(h + 92), uvAt = I32(h + 96),
                      xyzAt = I32(h + 100);
        const int32_t end = I32(h + 104);
        // Each surface ends past its header, inside the part.
        if (end < int32_t(MD3SurfaceHeaderSize) || !Within(at, 0, uint64_t(end), size)) return false;
        const size_t limit = at + size_t(end);
        if (sFrames < 1 || shaders < 0 || vertices < 0 || vertices > 65536 || triangles < 0) return false;
        if (!Within(at, trianglesAt, uint64_t(triangles) * 12, limit) ||
            !Within(at, shadersAt, uint64_t(shaders) * 68, limit) ||
            !Within(at, uvAt, uint64_t(vertices) * 8, limit) ||
            !Within(at, xyzAt, uint64_t(sFrames) * uint64_t(vertices) * 8, limit))
            return false;
        // A surface without a triangle draws nothing and contributes nothing.
        if (vertices == 0 || triangles == 0) {
            at = limit;
            continue;
        }
        *meshBytes += (uint64_t(sFrames) + 1) * (uint64_t(vertices) * 36 + uint64_t(triangles) * 6);
        if (*meshBytes > MD3MaxMeshBytes) return false;
        MD3Surface surface;
        const char* name = reinterpret_cast<const char*>(h + 4);
        surface.name.assign(name, strnlen(name, 64));
        surface.frames = sFrames;
        surface.vertices = vertices;
        surface.triangles = triangles;
        // The shader's file name: its name up to the first zero byte, after the last separator.
        if (shaders > 0) {
            const char* shader = reinterpret_cast<const char*>(h + shadersAt);
            const std::string full(shader, strnlen(shader, 64));
            const size_t separator = full.find_last_of("/\\");
            if (separator != std::string::npos) surface.shader = full.substr(separator + 1);
        }
        surface.xyz = h + xyzAt;
        surface.indices.resize(size_t(triangles) * 3);
        for (size_t i = 0; i < surface.indices.size(); ++i) {
            surface.indices[i] = I32(h + trianglesAt + i * 4);
            if (surface.indices[i] < 0 || surface.indices[i] >= vertices) return false;
        }
        surface.uv.resize(size_t(vertices));
        for (int32_t v = 0; v < vertices; ++v)
            surface.uv[size_t(v)] = {F32(h + uvAt + size_t(v) * 8), F32(h + uvAt + size_t(v) * 8 + 4)};
        part->surfaces.push_back(std::move(surface));
        at = limit;
    }
    return true;
}

// The placement of a tag in the object's axes. The rotation of the tag's quaternion (the tag's
// axes again, as rows) turns points given in the file's axes; the vertices are taken as
// (x, z, y), so the rotation is carried over into those axes as the translation is.
Matrix TagMatrix(const MD3Tag& tag) {
    const Quaternion& q = tag.rotation;
    Matrix r = math::Identity();
    r.m[0][0] = 1 - 2 * (q.y * q.y + q.z * q.z);
    r.m[0][1] = 2 * (q.x * q.y - q.z * q.w);
    r.m[0][2] = 2 * (q.x * q.z + q.y * q.w);
    r.m[1][0] = 2 * (q.x * q.y + q.z * q.w);
    r.m[1][1] = 1 - 2 * (q.x * q.x + q.z * q.z);
    r.m[1][2] = 2 * (q.y * q.z - q.x * q.w);
    r.m[2][0] = 2 * (q.x * q.z - q.y * q.w);
    r.m[2][1] = 2 * (q.y * q.z + q.x * q.w);
    r.m[2][2] = 1 - 2 * (q.x * q.x + q.y * q.y);
    // c maps the file's axes to the object's: (x, y, z) -> (x, z, y), its own inverse; the
    // rotation there is c r c.
    Matrix c = math::Identity();
    c.m[1][1] = 0;
    c.m[1][2] = 1;
    c.m[2][1] = 1;
    c.m[2][2] = 0;
    Matrix m = math::Multiply(math::Multiply(c, r), c);
    m.m[3][0] = tag.origin.x;
    m.m[3][1] = tag.origin.z;
    m.m[3][2] = tag.origin.y;
    return m;
}

// The mesh of animation frame f, its vertices decoded from the part's bytes where they are
// written (the file's z up: (x, y, z) taken as (x, z, y)) and its normals made in one pass.
bool BuildSurfaceMesh(FrameRecord* frame, const MD3Surface& s, int32_t f, const MD3Tag* tag,
                      std::vector<Vec3>* scratch) {
    auto* mesh = new MeshRecord;
    frame->mesh = mesh;
    mesh->primitiveType = 4;
    mesh->savedFvf = mesh->fvf = 0x152;
    mesh->vertexSize = 36;
    // Every value of every vertex and every index is written below: the arrays are not cleared.
    if (!objects::AllocateMeshData(mesh, 0x152, uint32_t(s.vertices), uint32_t(s.triangles) * 3, false))
        return false;
    mesh->drawVertexCount = uint32_t(s.vertices);
    mesh->drawPrimitiveCount = uint32_t(s.triangles);
    if (tag) frame->fileMatrix = TagMatrix(*tag);
    objects::VertexComponentOffsets o;
    objects::GetVertexComponentOffsets(mesh, &o);
    auto* values = reinterpret_cast<float*>(mesh->vertices);
    const uint8_t* xyz = s.xyz + size_t(f) * size_t(s.vertices) * 8;
    const uint32_t white = 0xFFFFFFFFu;
    for (int32_t v = 0; v < s.vertices; ++v) {
        float* at = values + size_t(v) * 9;
        int16_t p[3];
        std::memcpy(p, xyz + size_t(v) * 8, 6);
        at[o[objects::VeX]] = float(p[0]) / 64.0f;
        at[o[objects::VeY]] = float(p[2]) / 64.0f;
        at[o[objects::VeZ]] = float(p[1]) / 64.0f;
        std::memcpy(at + o[objects::VeDiffuse], &white, 4);
        at[o[objects::VeTexU]] = s.uv[size_t(v)].x;
        at[o[objects::VeTexV]] = s.uv[size_t(v)].y;
    }
    // The exchange of y and z turns the file's right-handed axes into the object's left-handed
    // ones and so also the sense of every triangle: in the file's own order the corners run
    // clockwise seen from outside, as the device's front faces do.
    for (size_t k = 0; k < s.indices.size(); ++k) mesh->indices[k] = uint16_t(s.indices[k]);
    TriangleListNormals(values, 9, o[objects::VeX], o[objects::VeNx], uint32_t(s.vertices), mesh->indices,
                        uint32_t(s.triangles), scratch);
    mesh->layoutChanged = 1;
    mesh->verticesChanged = 1;
    return true;
}

// The picture a shader names beside the model: the name as it stands when that file is there,
// else the name with ".tga", then ".jpg", then ".png", in place of its extension (Quake 3 style
// models name their shaders without one, or with one their picture does not have; models made for
// later engines keep their pictures as PNG), as the level module looks for its textures; the name
// as it stands when none of them is there.
std::string ShaderPicture(const std::string& path, bool (*exists)(const std::string&)) {
    if (!exists || exists(path)) return path;
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = extension ? path.substr(0, dot) : path;
    for (const char* e : {".tga", ".jpg", ".png"}) {
        const std::string candidate = stem + e;
        if (candidate != path && exists(candidate)) return candidate;
    }
    return path;
}

}  // namespace

// The part files of a character, in its folder.
const char* const MD3PartNames[3] = {"/lower.md3", "/upper.md3", "/head.md3"};

std::string MD3ModelBase(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::string();
    return path.substr(0, dot);
}

void MD3Converter::Reset() {
    delete object;
    object = nullptr;
}

bool MD3Converter::Build(const std::string& path, bool (*read)(const std::string&, std::vector<uint8_t>*),
                         bool (*exists)(const std::string&)) {
    Reset();
    const std::string base = MD3ModelBase(path);
    std::string folder = base + "/";
    MD3Part parts[3];
    std::vector<uint8_t> bytes[3];  // the parts' files, which their surfaces' vertices point into
    uint64_t meshBytes = 0;
    bool found = false;
    for (int i = 0; i < 3; ++i) {
        if (!read(base + MD3PartNames[i], &bytes[i])) continue;
        found = true;
        if (!ReadMD3Part(bytes[i], &parts[i], &meshBytes)) return false;
    }
    // Without any part in the model's folder, the file itself is a model of one part (a map
    // model), its textures beside it.
    if (!found) {
        if (!read(path, &bytes[0]) || !ReadMD3Part(bytes[0], &parts[0], &meshBytes)) return false;
        const size_t cut = path.find_last_of("/\\");
        folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    }
    // The surface frames, lower part first, each with its mesh and morph frames. The first surface
    // of a part carries the tag of the part before it that is meant for it (tag_torso on the
    // lower part, tag_head on the upper; the first tag when the part has no tag of that name),
    // one for each animation frame, so that the part sits on that tag and everything after it
    // follows.
    std::vector<std::unique_ptr<FrameRecord>> surfaces;
    std::vector<Vec3> scratch;
    std::string remembered;
    int previous = -1;
    for (int p = 0; p < 3; ++p) {
        const MD3Part& part = parts[p];
        for (size_t i = 0; i < part.surfaces.size(); ++i) {
            const MD3Surface& s = part.surfaces[i];
            const MD3Part* placing = i == 0 && previous >= 0 ? &parts[previous] : nullptr;
            const char* tagName = previous >= 0 ? PlacingTags[previous] : "";
            auto tagOf = [&](int32_t f) { return placing ? placing->Tag(tagName, f) : nullptr; };
            auto frame = std::make_unique<FrameRecord>();
            objects::CopyName(frame->name, s.name.c_str());
            if (!s.shader.empty()) remembered = s.shader;
            if (!BuildSurfaceMesh(frame.get(), s, 0, tagOf(0), &scratch)) return false;
            MeshRecord* mesh = frame->mesh;
            mesh->textures = new objects::TextureSlot[1];
            mesh->textureCount = 1;
            // No shader name met yet: no texture (rather than the folder's name).
            const std::string& shader = s.shader.empty() ? remembered : s.shader;
            if (!shader.empty())
                objects::CopyName(mesh->textures[0].fileName, ShaderPicture(folder + shader, exists).c_str());
            mesh->morphFrames = new FrameRecord[size_t(s.frames)];
            mesh->morphFrameCount = uint32_t(s.frames);
            for (int32_t f = 0; f < s.frames; ++f)
                if (!BuildSurfaceMesh(&mesh->morphFrames[f], s, f, tagOf(f), &scratch)) return false;
            surfaces.push_back(std::move(frame));
        }
        if (!part.surfaces.empty()) previous = p;
    }
    // When no part gave a surface there is no model.
    if (surfaces.empty()) return false;
    object = new ObjectRecord;
    object->rootFrame = new FrameRecord;
    FrameRecord* current = object->rootFrame;
    for (auto& s : surfaces) {
        current->mesh = s->mesh;
        s->mesh = nullptr;
        current->fileMatrix = s->fileMatrix;
        objects::CopyName(current->name, s->name);
        current->mesh->cameraRelative = 1;
        current->mesh->textureCount = 1;
        current->mesh->materialOn = 1;
        auto* next = new FrameRecord;
        next->parent = current;
        current->firstChild = next;
        current = next;
    }
    return true;
}

// ---- Entry points --------------------------------------------------------------------------------

namespace {

struct MD3Entry {
    DeviceConnection device;
    MD3Converter converter;
};

MD3Entry& MD3() {
    static MD3Entry entry;
    return entry;
}

bool FileFound(const std::string& path) {
    const std::string resolved = os::ResolvePath(path);
    return !resolved.empty() && os::FileExists(resolved);
}

bool ReadPartFile(const std::string& path, std::vector<uint8_t>* bytes) {
    const std::string resolved = os::ResolvePath(path);
    if (resolved.empty()) return false;
    auto read = os::ReadWholeFile(resolved);
    if (!read) return false;
    *bytes = std::move(*read);
    return true;
}

}  // namespace

bool MD3ConverterIdle() { return MD3().converter.Idle(); }

bool ConnectMD3Converter() {
    MD3().device.Connect();
    return true;
}

bool ConvertMD3File(const char* path, uint8_t** block, uint32_t* size) {
    if (!block || !size) return false;
    *block = nullptr;
    *size = 0;
    ConnectMD3Converter();
    MD3Converter& c = MD3().converter;
    const bool ok = path && c.Build(path, ReadPartFile, FileFound) &&
                    objects::SaveObjectToModelBlock(c.object, block, size);
    if (!ok) {
        FreeMD3Block(nullptr);
        *block = nullptr;
        *size = 0;
    }
    return ok;
}

bool MD3ModelFound(const char* path) {
    if (!path) return false;
    const std::string base = MD3ModelBase(path);
    for (const char* part : MD3PartNames)
        if (!base.empty() && FileFound(base + part)) return true;
    return FileFound(path);
}

void FreeMD3Block(uint8_t* block) {
    objects::FreeModelBlock(block);
    MD3().converter.Reset();
}

}  // namespace korvo::converters
