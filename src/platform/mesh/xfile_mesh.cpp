// Meshes from X files and back: the standard Mesh object with its normals, texture coordinates,
// vertex colours and material list turned into a container, every mesh of a file placed by its
// frames and merged as one, and the text writer.
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/mesh/mesh.h"
#include "platform/os/os.h"

namespace korvo::mesh {

namespace {

// Reads the numbers of one object in order.
struct Numbers {
    const std::vector<double>& v;
    size_t at = 0;
    bool ok = true;
    bool Count(uint32_t* out, uint64_t perItem) {
        if (at >= v.size()) return ok = false;
        const double d = v[at++];
        if (!(d >= 0) || d > 4294967295.0) return ok = false;
        *out = uint32_t(d);
        // Every item needs at least perItem numbers: a count beyond them is a lie.
        if (perItem && uint64_t(*out) * perItem > v.size() - at) return ok = false;
        return true;
    }
    bool Index(uint32_t* out, uint32_t limit) {
        if (!Count(out, 0)) return false;
        if (*out >= limit) return ok = false;
        return true;
    }
    float Float() {
        if (at >= v.size()) {
            ok = false;
            return 0;
        }
        return float(v[at++]);
    }
};

const XObject* FindChild(const XObject& o, const char* templateName) {
    for (const XObject& c : o.children)
        if (c.templateName == templateName) return &c;
    return nullptr;
}

// Faces as lists of corners (vertex numbers below `limit`).
bool ReadFaces(Numbers& n, uint32_t limit, std::vector<std::vector<uint32_t>>* faces) {
    uint32_t count = 0;
    if (!n.Count(&count, 1)) return false;
    faces->resize(count);
    for (uint32_t f = 0; f < count; ++f) {
        uint32_t corners = 0;
        if (!n.Count(&corners, 1) || corners < 3) return false;
        (*faces)[f].resize(corners);
        for (uint32_t k = 0; k < corners; ++k)
            if (!n.Index(&(*faces)[f][k], limit)) return false;
    }
    return true;
}

void PutFloats(uint8_t* vertex, int offset, const float* f, int count) {
    if (offset >= 0) std::memcpy(vertex + offset, f, size_t(count) * 4);
}

math::Vec3 ReadVec3(const uint8_t* at) {
    float f[3];
    std::memcpy(f, at, 12);
    return {f[0], f[1], f[2]};
}

bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

void AppendFloat(std::string& out, float f) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    out.append(buf, r.ptr);
}

}  // namespace

bool BuildXMesh(const XObject& object, Mesh* out, std::string* error) {
    Numbers n{object.numbers};
    uint32_t vertexCount = 0;
    if (!n.Count(&vertexCount, 3)) return Fail(error, "bad vertex count");
    std::vector<math::Vec3> positions(vertexCount);
    for (auto& p : positions) p = {n.Float(), n.Float(), n.Float()};
    std::vector<std::vector<uint32_t>> faces;
    if (!ReadFaces(n, vertexCount, &faces)) return Fail(error, "bad faces");

    // Normals with their own face lists.
    std::vector<math::Vec3> normals;
    std::vector<std::vector<uint32_t>> normalFaces;
    if (const XObject* c = FindChild(object, "MeshNormals")) {
        Numbers m{c->numbers};
        uint32_t count = 0;
        if (!m.Count(&count, 3)) return Fail(error, "bad normal count");
        normals.resize(count);
        for (auto& v : normals) v = {m.Float(), m.Float(), m.Float()};
        if (!ReadFaces(m, count, &normalFaces) || normalFaces.size() != faces.size())
            return Fail(error, "bad normal faces");
        for (size_t f = 0; f < faces.size(); ++f)
            if (normalFaces[f].size() != faces[f].size()) return Fail(error, "normal faces unlike the faces");
    }
    std::vector<math::Vec2> uvs;
    if (const XObject* c = FindChild(object, "MeshTextureCoords")) {
        Numbers m{c->numbers};
        uint32_t count = 0;
        if (!m.Count(&count, 2) || count != vertexCount) return Fail(error, "bad texture coordinates");
        uvs.resize(count);
        for (auto& v : uvs) v = {m.Float(), m.Float()};
    }
    std::vector<uint32_t> colours;
    if (const XObject* c = FindChild(object, "MeshVertexColors")) {
        Numbers m{c->numbers};
        uint32_t count = 0;
        if (!m.Count(&count, 5)) return Fail(error, "bad vertex colours");
        colours.assign(vertexCount, 0xFFFFFFFFu);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at = 0;
            if (!m.Index(&at, vertexCount)) return Fail(error, "bad vertex colour index");
            float rgba[4] = {m.Float(), m.Float(), m.Float(), m.Float()};
            uint32_t c8[4];
            for (int k = 0; k < 4; ++k) {
                const float x = rgba[k] < 0 ? 0 : rgba[k] > 1 ? 1 : rgba[k];
                c8[k] = uint32_t(std::lround(x * 255.0f));
            }
            colours[at] = (c8[3] << 24) | (c8[0] << 16) | (c8[1] << 8) | c8[2];
        }
    }
    std::vector<uint32_t> faceMaterials;
    if (const XObject* c = FindChild(object, "MeshMaterialList")) {
        Numbers m{c->numbers};
        uint32_t materials = 0, count = 0;
        if (m.Count(&materials, 0) && m.Count(&count, 1)) {
            faceMaterials.resize(count);
            for (auto& f : faceMaterials) f = uint32_t(m.Float());
        }
    }

    const bool hasNormals = !normals.empty() || !normalFaces.empty();
    uint32_t fvf = gfx::FvfXyz;
    if (hasNormals) fvf |= gfx::FvfNormal;
    if (!colours.empty()) fvf |= gfx::FvfDiffuse;
    if (!uvs.empty()) fvf |= gfx::FvfTex1;
    Mesh mesh;
    mesh.fvf = fvf;
    const VertexLayout l = DescribeFvf(fvf);
    mesh.vertexSize = l.size;

    // One vertex per position; a corner whose normal differs from the one its position took
    // first gets a copy of the position with that normal.
    std::vector<int64_t> normalOf(vertexCount, -1);
    std::unordered_map<uint64_t, uint32_t> splits;
    std::vector<uint32_t> sourceOf(vertexCount);
    std::vector<uint32_t> normalIndexOf;
    for (uint32_t i = 0; i < vertexCount; ++i) sourceOf[i] = i;
    auto corner = [&](size_t f, size_t k) -> uint32_t {
        const uint32_t p = faces[f][k];
        if (!hasNormals) return p;
        const uint32_t q = normalFaces[f][k];
        if (normalOf[p] < 0 || normalOf[p] == q) {
            normalOf[p] = q;
            return p;
        }
        const uint64_t key = (uint64_t(p) << 32) | q;
        auto it = splits.find(key);
        if (it != splits.end()) return it->second;
        const uint32_t v = uint32_t(sourceOf.size());
        sourceOf.push_back(p);
        normalIndexOf.push_back(q);
        splits.emplace(key, v);
        return v;
    };
    for (size_t f = 0; f < faces.size(); ++f) {
        const uint32_t material = f < faceMaterials.size() ? faceMaterials[f]
                                  : faceMaterials.empty()  ? 0
                                                           : faceMaterials.back();
        for (size_t k = 1; k + 1 < faces[f].size(); ++k) {
            mesh.indices.push_back(corner(f, 0));
            mesh.indices.push_back(corner(f, k));
            mesh.indices.push_back(corner(f, k + 1));
            mesh.attributes.push_back(material);
        }
    }
    const size_t total = sourceOf.size();
    mesh.vertices.assign(total * l.size, 0);
    for (size_t v = 0; v < total; ++v) {
        uint8_t* at = mesh.vertices.data() + v * l.size;
        const uint32_t p = sourceOf[v];
        PutFloats(at, l.position, &positions[p].x, 3);
        if (hasNormals) {
            const int64_t q = v < vertexCount ? normalOf[v] : normalIndexOf[v - vertexCount];
            if (q >= 0) PutFloats(at, l.normal, &normals[size_t(q)].x, 3);
        }
        if (!colours.empty()) std::memcpy(at + l.diffuse, &colours[p], 4);
        if (!uvs.empty()) PutFloats(at, l.tex[0], &uvs[p].x, 2);
    }
    *out = std::move(mesh);
    return true;
}

std::vector<XMeshPart> CollectXMeshes(const XDocument& document) {
    std::unordered_map<std::string, const XObject*> named;
    for (const XObject& o : document.objects)
        if (!o.name.empty()) named.emplace(o.name, &o);
    std::vector<XMeshPart> parts;
    std::vector<const XObject*> placedByReference;
    // Frames combine their transforms down the tree (child x parent, row vectors).
    struct Walker {
        const std::unordered_map<std::string, const XObject*>& named;
        std::vector<XMeshPart>& parts;
        std::vector<const XObject*>& referenced;
        void Frame(const XObject& f, const math::Matrix& parent, int depth) {
            math::Matrix local = math::Identity();
            if (const XObject* t = FindChild(f, "FrameTransformMatrix"); t && t->numbers.size() >= 16)
                for (int i = 0; i < 16; ++i) local.data()[i] = float(t->numbers[size_t(i)]);
            const math::Matrix m = math::Multiply(local, parent);
            for (const XObject& c : f.children) {
                if (c.templateName == "Frame" && depth < 256) {
                    Frame(c, m, depth + 1);
                } else if (c.templateName == "Mesh") {
                    parts.push_back({&c, m});
                } else if (c.IsReference()) {
                    auto it = named.find(c.name);
                    if (it != named.end() && it->second->templateName == "Mesh") {
                        parts.push_back({it->second, m});
                        referenced.push_back(it->second);
                    }
                }
            }
        }
    } walker{named, parts, placedByReference};
    std::vector<std::pair<size_t, const XObject*>> topMeshes;
    for (const XObject& o : document.objects) {
        if (o.templateName == "Frame")
            walker.Frame(o, math::Identity(), 0);
        else if (o.templateName == "Mesh")
            topMeshes.push_back({parts.size(), &o});
    }
    // A top-level mesh goes in on its own unless a frame placed it by reference.
    size_t inserted = 0;
    for (auto& [at, mesh] : topMeshes) {
        bool referenced = false;
        for (const XObject* r : placedByReference) referenced = referenced || r == mesh;
        if (referenced) continue;
        parts.insert(parts.begin() + long(at + inserted), XMeshPart{mesh, math::Identity()});
        ++inserted;
    }
    return parts;
}

bool LoadXMeshFromMemory(const uint8_t* data, size_t size, Mesh* out, std::string* error) {
    XDocument doc;
    if (!ParseXFile(data, size, &doc, error)) return false;
    const std::vector<XMeshPart> parts = CollectXMeshes(doc);
    if (parts.empty()) return Fail(error, "no mesh in the file");
    std::vector<Mesh> meshes(parts.size());
    uint32_t fvf = gfx::FvfXyz;
    uint64_t vertexTotal = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!BuildXMesh(*parts[i].mesh, &meshes[i], error)) return false;
        fvf |= meshes[i].fvf;
        vertexTotal += meshes[i].VertexCount();
    }
    if (vertexTotal > UINT32_MAX / 64) return Fail(error, "too many vertices");
    Mesh merged;
    merged.fvf = fvf;
    const VertexLayout to = DescribeFvf(fvf);
    merged.vertexSize = to.size;
    merged.vertices.assign(size_t(vertexTotal) * to.size, 0);
    uint32_t base = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Mesh& m = meshes[i];
        const VertexLayout from = m.Layout();
        const math::Matrix& place = parts[i].placement;
        const bool identity = math::IsIdentity(place);
        for (uint32_t v = 0; v < m.VertexCount(); ++v) {
            const uint8_t* src = m.vertices.data() + size_t(v) * m.vertexSize;
            uint8_t* dst = merged.vertices.data() + size_t(base + v) * to.size;
            math::Vec3 p = ReadVec3(src + from.position);
            if (!identity) p = math::TransformCoord(p, place);
            std::memcpy(dst + to.position, &p, 12);
            if (from.normal >= 0) {
                math::Vec3 nrm = ReadVec3(src + from.normal);
                if (!identity) nrm = math::Normalize(math::TransformNormal(nrm, place));
                std::memcpy(dst + to.normal, &nrm, 12);
            }
            uint32_t colour = 0xFFFFFFFFu;
            if (from.diffuse >= 0) std::memcpy(&colour, src + from.diffuse, 4);
            if (to.diffuse >= 0) std::memcpy(dst + to.diffuse, &colour, 4);
            if (from.tex[0] >= 0) std::memcpy(dst + to.tex[0], src + from.tex[0], 8);
        }
        for (uint32_t index : m.indices) merged.indices.push_back(base + index);
        merged.attributes.insert(merged.attributes.end(), m.attributes.begin(), m.attributes.end());
        base += m.VertexCount();
    }
    *out = std::move(merged);
    return true;
}

bool LoadXFileMesh(const std::string& path, Mesh* out, std::string* error) {
    auto bytes = os::ReadWholeFile(path);
    if (!bytes) return Fail(error, "cannot read the file");
    return LoadXMeshFromMemory(bytes->data(), bytes->size(), out, error);
}

std::string WriteXText(const Mesh& mesh) {
    const VertexLayout l = mesh.Layout();
    const uint32_t count = mesh.VertexCount();
    std::vector<uint32_t> indices = mesh.indices;
    if (indices.empty())
        for (uint32_t i = 0; i + 2 < count; i += 3) indices.insert(indices.end(), {i, i + 1, i + 2});
    const size_t faces = indices.size() / 3;
    auto vec = [&](std::string& out, int offset, int floats, uint32_t v) {
        float f[4] = {};
        if (offset >= 0)
            std::memcpy(f, mesh.vertices.data() + size_t(v) * mesh.vertexSize + offset, size_t(floats) * 4);
        for (int k = 0; k < floats; ++k) {
            AppendFloat(out, f[k]);
            out += ';';
        }
    };
    auto faceList = [&](std::string& out) {
        out += ' ' + std::to_string(faces) + ";\n";
        for (size_t f = 0; f < faces; ++f) {
            out += " 3;" + std::to_string(indices[f * 3]) + ',' + std::to_string(indices[f * 3 + 1]) + ',' +
                   std::to_string(indices[f * 3 + 2]) + ';';
            out += f + 1 < faces ? ",\n" : ";\n";
        }
        if (faces == 0) out += " ;\n";
    };
    auto vertexList = [&](std::string& out, int offset, int floats) {
        out += ' ' + std::to_string(count) + ";\n";
        for (uint32_t v = 0; v < count; ++v) {
            out += ' ';
            vec(out, offset, floats, v);
            out += v + 1 < count ? ",\n" : ";\n";
        }
        if (count == 0) out += " ;\n";
    };
    std::string out = "xof 0303txt 0032\n\nMesh {\n";
    vertexList(out, l.position, 3);
    faceList(out);
    if (l.normal >= 0) {
        out += "\n MeshNormals {\n";
        vertexList(out, l.normal, 3);
        faceList(out);
        out += " }\n";
    }
    if (l.tex[0] >= 0) {
        out += "\n MeshTextureCoords {\n";
        vertexList(out, l.tex[0], 2);
        out += " }\n";
    }
    if (l.diffuse >= 0) {
        out += "\n MeshVertexColors {\n " + std::to_string(count) + ";\n";
        for (uint32_t v = 0; v < count; ++v) {
            uint32_t c = 0;
            std::memcpy(&c, mesh.vertices.data() + size_t(v) * mesh.vertexSize + l.diffuse, 4);
            out += ' ' + std::to_string(v) + ';';
            const uint32_t channel[4] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24};
            for (uint32_t ch : channel) {
                AppendFloat(out, float(ch) / 255.0f);
                out += ';';
            }
            out += v + 1 < count ? ";,\n" : ";;\n";
        }
        if (count == 0) out += " ;\n";
        out += " }\n";
    }
    out += "}\n";
    return out;
}

bool SaveXFileMesh(const std::string& path, const Mesh& mesh) {
    if (!mesh.vertexSize || mesh.Layout().position < 0) return false;
    const std::string text = WriteXText(mesh);
    return os::WriteWholeFile(path, text.data(), text.size());
}

}  // namespace korvo::mesh
