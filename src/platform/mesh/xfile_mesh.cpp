// Meshes from X files and back: the standard Mesh object with its normals, texture coordinates,
// vertex colours and material list turned into a container, every mesh of a file placed by its
// frames and merged as one, and the text writer.
#include <algorithm>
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
        if (!c.IsReference() && XNamesEqual(c.templateName, templateName)) return &c;
    return nullptr;
}
bool Is(const XObject& o, const char* templateName) {
    return !o.IsReference() && XNamesEqual(o.templateName, templateName);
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

// Where a vertex component of a mesh read from a file comes from.
struct Source {
    enum Kind { Position, Normal, Colour, TexCoord, Extra } kind;
    uint32_t offset;  // Extra: the component's bytes within a vertex's extra values
};

// The components of an FVFData or DeclData record: their elements (offsets within a vertex's
// values), the values of every vertex, and for an FVF record whose position type holds blend
// weights the FVF that keeps them and where the block lies.
struct Extras {
    std::vector<gfx::VertexElement> elements;
    std::vector<uint8_t> data;  // per vertex `size` bytes
    uint32_t size = 0;
    bool fromFvf = false;
    uint32_t blendFvf = 0;  // the mesh's whole FVF, when the record has blend weights
    uint32_t blendOffset = 0;
};

int FvfRank(const gfx::VertexElement& e) {
    switch (e.usage) {
        case gfx::DeclUsagePosition:
            return 0;
        case gfx::DeclUsageBlendWeight:
            return 1;
        case gfx::DeclUsageBlendIndices:
            return 2;
        case gfx::DeclUsageNormal:
            return 3;
        case gfx::DeclUsagePSize:
            return 4;
        case gfx::DeclUsageColor:
            return 5 + (e.usageIndex ? 1 : 0);
        case gfx::DeclUsageTexCoord:
            return 7 + e.usageIndex;
        default:
            return 100;
    }
}

// The values of a record: `count` DWORDs after its header numbers, as bytes.
bool RecordValues(Numbers& n, uint64_t count, std::vector<uint8_t>* out) {
    if (count > n.v.size() - n.at) return false;
    out->resize(size_t(count) * 4);
    for (uint64_t i = 0; i < count; ++i) {
        const double d = n.v[n.at++];
        if (!(d >= 0) || d > 4294967295.0) return false;
        const uint32_t w = uint32_t(d);
        std::memcpy(out->data() + i * 4, &w, 4);
    }
    return true;
}

bool ReadExtras(const XObject& object, uint32_t vertexCount, Extras* x) {
    if (const XObject* c = FindChild(object, "DeclData")) {
        Numbers n{c->numbers};
        uint32_t count = 0;
        if (!n.Count(&count, 4)) return false;
        uint32_t offset = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t type = 0, method = 0, usage = 0, index = 0;
            if (!n.Count(&type, 0) || !n.Count(&method, 0) || !n.Count(&usage, 0) || !n.Count(&index, 0))
                return false;
            if (type >= gfx::DeclUnused || method != gfx::DeclMethodDefault || usage > gfx::DeclUsageSample ||
                index > 15)
                return false;
            x->elements.push_back(
                {0, uint16_t(offset), uint8_t(type), uint8_t(method), uint8_t(usage), uint8_t(index)});
            offset += DeclarationTypeSize(uint8_t(type));
        }
        uint32_t words = 0;
        if (!n.Count(&words, 1) || uint64_t(words) * 4 != uint64_t(offset) * vertexCount) return false;
        x->size = offset;
        return RecordValues(n, words, &x->data);
    }
    if (const XObject* c = FindChild(object, "FVFData")) {
        Numbers n{c->numbers};
        uint32_t fvf = 0, words = 0;
        if (!n.Count(&fvf, 0) || !n.Count(&words, 1)) return false;
        // The FVF's position says how the blend weights are kept; its values begin after it.
        if ((fvf & gfx::FvfPositionMask) == 0) fvf |= gfx::FvfXyz;
        const uint32_t position = fvf & gfx::FvfPositionMask;
        if (position == gfx::FvfXyzRhw || position == gfx::FvfXyzW) return false;
        const VertexLayout l = DescribeFvf(fvf);
        if (l.size < 12 || uint64_t(words) * 4 != uint64_t(l.size - 12) * vertexCount) return false;
        x->fromFvf = true;
        x->size = l.size - 12;
        for (gfx::VertexElement e : FvfToDeclaration(fvf)) {
            if (e.stream == 0xFF || e.usage == gfx::DeclUsagePosition) continue;
            if (e.usage == gfx::DeclUsageBlendWeight || e.usage == gfx::DeclUsageBlendIndices) continue;
            e.offset = uint16_t(e.offset - 12);
            x->elements.push_back(e);
        }
        if (l.blendCount) {
            x->blendFvf = fvf;  // completed once the mesh's own components are known
            x->blendOffset = uint32_t(l.blendWeights - 12);
        }
        return RecordValues(n, words, &x->data);
    }
    return true;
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
            for (auto& f : faceMaterials)
                if (!m.Count(&f, 0)) return Fail(error, "bad material index");
        }
    }

    const bool hasNormals = !normals.empty() || !normalFaces.empty();
    // The components beyond these: an FVFData record (an FVF of what its values hold, past the
    // position) or a DeclData record (vertex elements and their values).
    Extras extras;
    if (!ReadExtras(object, vertexCount, &extras)) return Fail(error, "bad FVFData or DeclData");
    std::vector<gfx::VertexElement> elements;  // the mesh's layout, in the order an FVF keeps
    std::vector<Source> sources;               // where each element's values come from
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index, Source from) {
        for (const gfx::VertexElement& e : elements)
            if (e.usage == usage && e.usageIndex == index) return;  // the standard record's wins
        elements.push_back({0, 0, type, gfx::DeclMethodDefault, usage, index});
        sources.push_back(from);
    };
    add(gfx::DeclFloat3, gfx::DeclUsagePosition, 0, {Source::Position, 0});
    if (hasNormals) add(gfx::DeclFloat3, gfx::DeclUsageNormal, 0, {Source::Normal, 0});
    if (!colours.empty()) add(gfx::DeclColor, gfx::DeclUsageColor, 0, {Source::Colour, 0});
    if (!uvs.empty()) add(gfx::DeclFloat2, gfx::DeclUsageTexCoord, 0, {Source::TexCoord, 0});
    for (const gfx::VertexElement& e : extras.elements) {
        // The texture sets of an FVFData record follow the mesh's own.
        const uint8_t index = extras.fromFvf && e.usage == gfx::DeclUsageTexCoord && !uvs.empty()
                                  ? uint8_t(e.usageIndex + 1)
                                  : e.usageIndex;
        add(e.type, e.usage, index, {Source::Extra, e.offset});
    }
    // An FVF's order: position, blend weights and indices, normal, point size, the two colours,
    // the texture sets; other elements after them.
    std::vector<size_t> order(elements.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return FvfRank(elements[a]) < FvfRank(elements[b]); });
    std::vector<gfx::VertexElement> layout;
    uint16_t offset = 0;
    for (size_t i : order) {
        gfx::VertexElement e = elements[i];
        e.offset = offset;
        offset = uint16_t(offset + DeclarationTypeSize(e.type));
        layout.push_back(e);
    }
    // Blend weights an FVF keeps as one block (up to five values, the last perhaps packed
    // indices): an FVF record's block is taken whole.
    layout.push_back(gfx::DeclEnd);
    uint32_t fvf = DeclarationToFvf(layout.data(), int(layout.size()));
    layout.pop_back();
    if (extras.blendFvf) {
        constexpr uint32_t kept = gfx::FvfPositionMask | gfx::FvfLastBetaUByte4 | gfx::FvfLastBetaD3dColor;
        if (!fvf) return Fail(error, "bad FVFData");
        fvf = (fvf & ~kept) | (extras.blendFvf & kept);
    }
    Mesh mesh;
    mesh.fvf = fvf;
    if (fvf) {
        mesh.vertexSize = DescribeFvf(fvf).size;
        layout = FvfToDeclaration(fvf);
        layout.pop_back();
    } else {
        mesh.declaration = layout;
        mesh.declaration.push_back(gfx::DeclEnd);
        mesh.vertexSize = offset;
    }
    // The offset of each source in the layout, by usage and index.
    auto placeOf = [&](const gfx::VertexElement& e) -> int {
        for (const gfx::VertexElement& m : layout)
            if (m.usage == e.usage && m.usageIndex == e.usageIndex) return m.offset;
        return -1;
    };
    const VertexLayout fvfLayout = fvf ? DescribeFvf(fvf) : VertexLayout{};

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
    mesh.vertices.assign(total * mesh.vertexSize, 0);
    for (size_t v = 0; v < total; ++v) {
        uint8_t* at = mesh.vertices.data() + v * mesh.vertexSize;
        const uint32_t p = sourceOf[v];
        for (size_t i = 0; i < elements.size(); ++i) {
            const gfx::VertexElement& e = elements[i];
            const Source& src = sources[i];
            const int to = placeOf(e);
            if (to < 0 && src.kind != Source::Extra) continue;
            switch (src.kind) {
                case Source::Position:
                    PutFloats(at, to, &positions[p].x, 3);
                    break;
                case Source::Normal: {
                    const int64_t q = v < vertexCount ? normalOf[v] : normalIndexOf[v - vertexCount];
                    if (q >= 0) PutFloats(at, to, &normals[size_t(q)].x, 3);
                    break;
                }
                case Source::Colour:
                    std::memcpy(at + to, &colours[p], 4);
                    break;
                case Source::TexCoord:
                    PutFloats(at, to, &uvs[p].x, 2);
                    break;
                case Source::Extra:
                    if (to >= 0)
                        std::memcpy(at + to, extras.data.data() + size_t(p) * extras.size + src.offset,
                                    DeclarationTypeSize(e.type));
                    break;
            }
        }
        // An FVF record's blend block, whole.
        if (extras.blendFvf && fvfLayout.blendCount)
            std::memcpy(at + fvfLayout.blendWeights,
                        extras.data.data() + size_t(p) * extras.size + extras.blendOffset,
                        size_t(fvfLayout.blendCount) * 4);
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
                if (Is(c, "Frame") && depth < 256) {
                    Frame(c, m, depth + 1);
                } else if (Is(c, "Mesh")) {
                    parts.push_back({&c, m});
                } else if (c.IsReference()) {
                    auto it = named.find(c.name);
                    if (it != named.end() && Is(*it->second, "Mesh")) {
                        parts.push_back({it->second, m});
                        referenced.push_back(it->second);
                    }
                }
            }
        }
    } walker{named, parts, placedByReference};
    std::vector<std::pair<size_t, const XObject*>> topMeshes;
    for (const XObject& o : document.objects) {
        if (Is(o, "Frame"))
            walker.Frame(o, math::Identity(), 0);
        else if (Is(o, "Mesh"))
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

namespace {

// The layout every part fits: an FVF of every component any part has (the most blend weights,
// every texture set at its widest) when the parts are all FVF meshes, else a declaration of every
// element any part has, in an FVF's order.
Mesh UnionLayout(const std::vector<Mesh>& parts) {
    Mesh u;
    bool allFvf = true;
    for (const Mesh& m : parts) allFvf = allFvf && m.fvf;
    if (allFvf) {
        uint32_t fvf = 0, position = gfx::FvfXyz, lastBeta = 0;
        int sets = 0, dims[8] = {};
        for (const Mesh& m : parts) {
            const VertexLayout l = m.Layout();
            fvf |= m.fvf & (gfx::FvfNormal | gfx::FvfPSize | gfx::FvfDiffuse | gfx::FvfSpecular);
            const uint32_t p = m.fvf & gfx::FvfPositionMask;
            if (l.blendCount && (position == gfx::FvfXyz || p > position)) {
                position = p;
                lastBeta = m.fvf & (gfx::FvfLastBetaUByte4 | gfx::FvfLastBetaD3dColor);
            }
            sets = std::max(sets, l.texCount);
            for (int i = 0; i < l.texCount; ++i) dims[i] = std::max(dims[i], l.texDimensions[i]);
        }
        fvf |= position | lastBeta | (uint32_t(sets) << gfx::FvfTexCountShift);
        static const uint32_t sizeBits[5] = {0, 3, 0, 1, 2};  // 1 to 4 values
        for (int i = 0; i < sets; ++i) fvf |= sizeBits[dims[i]] << (16 + 2 * i);
        u.fvf = fvf;
        u.vertexSize = DescribeFvf(fvf).size;
        return u;
    }
    std::vector<gfx::VertexElement> all;
    for (const Mesh& m : parts)
        for (const gfx::VertexElement& e : ElementsOf(m)) {
            if (e.stream == 0xFF) break;
            bool seen = false;
            for (const gfx::VertexElement& a : all)
                seen = seen || (a.usage == e.usage && a.usageIndex == e.usageIndex);
            if (!seen) all.push_back(e);
        }
    std::stable_sort(all.begin(), all.end(), [](const gfx::VertexElement& a, const gfx::VertexElement& b) {
        return FvfRank(a) < FvfRank(b);
    });
    uint16_t offset = 0;
    for (gfx::VertexElement& e : all) {
        e.offset = offset;
        offset = uint16_t(offset + DeclarationTypeSize(e.type));
    }
    all.push_back(gfx::DeclEnd);
    u.fvf = DeclarationToFvf(all.data(), int(all.size()));
    if (u.fvf) {
        u.vertexSize = DescribeFvf(u.fvf).size;
    } else {
        u.declaration = all;
        u.vertexSize = offset;
    }
    return u;
}

// The values an object holds, its children's included (one for the object itself).
uint64_t ValueCount(const XObject& o) {
    uint64_t n = 1 + o.numbers.size() + o.strings.size();
    for (const XObject& c : o.children) n += ValueCount(c);
    return n;
}

bool SameLayout(const Mesh& a, const Mesh& b) {
    if (a.fvf || b.fvf) return a.fvf == b.fvf;
    return a.vertexSize == b.vertexSize && ElementsOf(a).size() == ElementsOf(b).size() &&
           std::equal(a.declaration.begin(), a.declaration.end(), b.declaration.begin(),
                      [](const gfx::VertexElement& x, const gfx::VertexElement& y) {
                          return std::memcmp(&x, &y, sizeof x) == 0;
                      });
}

}  // namespace

bool LoadXMeshFromMemory(const uint8_t* data, size_t size, Mesh* out, std::string* error) {
    XDocument doc;
    if (!ParseXFile(data, size, &doc, error)) return false;
    const std::vector<XMeshPart> parts = CollectXMeshes(doc);
    if (parts.empty()) return Fail(error, "no mesh in the file");
    // Each placement of a mesh is built whole, and a frame may place one mesh by reference as
    // often as it likes: a few bytes a reference would make a mesh of thousands of vertices
    // thousands of times. What the placements build is bounded by a multiple of the file's own
    // values (as the model converter bounds its walk of references), and a million values more,
    // so that a mesh of some size may still be placed by reference dozens of times.
    uint64_t fileValues = 0, placedValues = 0;
    for (const XObject& o : doc.objects) fileValues += ValueCount(o);
    for (const XMeshPart& p : parts) placedValues += ValueCount(*p.mesh);
    if (placedValues > 16 * fileValues + (uint64_t(1) << 20))
        return Fail(error, "meshes placed more often than the file holds");
    std::vector<Mesh> meshes(parts.size());
    uint64_t vertexTotal = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!BuildXMesh(*parts[i].mesh, &meshes[i], error)) return false;
        vertexTotal += meshes[i].VertexCount();
    }
    if (vertexTotal > UINT32_MAX / 64) return Fail(error, "too many vertices");
    Mesh merged = UnionLayout(meshes);
    const VertexLayout to = merged.Layout();
    merged.vertices.reserve(size_t(vertexTotal) * merged.vertexSize);
    uint32_t base = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        Mesh cloned;
        const Mesh* m = &meshes[i];
        if (!SameLayout(*m, merged)) {
            const bool ok = merged.fvf ? CloneMesh(*m, merged.fvf, &cloned)
                                       : CloneMesh(*m, merged.declaration.data(),
                                                   int(merged.declaration.size()), &cloned);
            if (!ok) return Fail(error, "meshes that no one layout holds");
            // A part without colours is white.
            if (to.diffuse >= 0 && m->Layout().diffuse < 0)
                for (uint32_t v = 0; v < cloned.VertexCount(); ++v)
                    std::memset(cloned.vertices.data() + size_t(v) * cloned.vertexSize + to.diffuse, 0xFF, 4);
            m = &cloned;
        }
        const size_t first = merged.vertices.size();
        merged.vertices.insert(merged.vertices.end(), m->vertices.begin(), m->vertices.end());
        const math::Matrix& place = parts[i].placement;
        if (!math::IsIdentity(place)) {
            for (uint32_t v = 0; v < m->VertexCount(); ++v) {
                uint8_t* at = merged.vertices.data() + first + size_t(v) * merged.vertexSize;
                const math::Vec3 p = math::TransformCoord(ReadVec3(at + to.position), place);
                std::memcpy(at + to.position, &p, 12);
                if (to.normal >= 0) {
                    const math::Vec3 nrm =
                        math::Normalize(math::TransformNormal(ReadVec3(at + to.normal), place));
                    std::memcpy(at + to.normal, &nrm, 12);
                }
            }
        }
        for (uint32_t index : m->indices) merged.indices.push_back(base + index);
        merged.attributes.insert(merged.attributes.end(), m->attributes.begin(), m->attributes.end());
        base += m->VertexCount();
    }
    *out = std::move(merged);
    return true;
}

bool LoadXFileMesh(const std::string& path, Mesh* out, std::string* error) {
    auto bytes = os::ReadWholeFile(path);
    if (!bytes) return Fail(error, "cannot read the file");
    return LoadXMeshFromMemory(bytes->data(), bytes->size(), out, error);
}

bool WriteXText(const Mesh& mesh, std::string* text) {
    if (!text || !mesh.vertexSize) return false;
    const VertexLayout l = mesh.Layout();
    const uint32_t count = mesh.VertexCount();
    // The components the standard records carry: a position of three floats, a normal, the
    // first texture set of two values and the diffuse colour; every other goes into an FVFData
    // record (an FVF mesh) or a DeclData record (a declaration). A transformed position, an
    // element of another stream or of a tessellation method has no place in a file: the save
    // fails rather than drop it.
    const std::vector<gfx::VertexElement> elements = ElementsOf(mesh);
    const gfx::VertexElement* position = nullptr;
    bool normal = false, uv = false, colour = false;
    std::vector<gfx::VertexElement> extra;
    for (const gfx::VertexElement& e : elements) {
        if (e.stream == 0xFF) break;
        if (e.stream != 0 || e.method != gfx::DeclMethodDefault || e.usage == gfx::DeclUsagePositionT ||
            uint32_t(e.offset) + DeclarationTypeSize(e.type) > mesh.vertexSize)
            return false;
        if (e.usage == gfx::DeclUsagePosition && e.usageIndex == 0 && !position) {
            if (e.type != gfx::DeclFloat3) return false;
            position = &e;
        } else if (e.usage == gfx::DeclUsageNormal && e.usageIndex == 0 && e.type == gfx::DeclFloat3 &&
                   !normal) {
            normal = true;
        } else if (e.usage == gfx::DeclUsageTexCoord && e.usageIndex == 0 && e.type == gfx::DeclFloat2 &&
                   !uv) {
            uv = true;
        } else if (e.usage == gfx::DeclUsageColor && e.usageIndex == 0 && e.type == gfx::DeclColor &&
                   !colour) {
            colour = true;
        } else {
            extra.push_back(e);
        }
    }
    if (!position || l.position < 0) return false;
    const uint32_t positionType = mesh.fvf & gfx::FvfPositionMask;
    if (mesh.fvf && positionType != gfx::FvfXyz &&
        !(positionType >= gfx::FvfXyzB1 && positionType <= gfx::FvfXyzB5))
        return false;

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
    auto words = [&](std::string& out, const std::vector<std::pair<uint32_t, uint32_t>>& spans) {
        // Each vertex's bytes of the spans (offset, length), as DWORDs.
        uint64_t n = 0;
        for (const auto& sp : spans) n += sp.second / 4;
        out += ' ' + std::to_string(n * count) + ";\n ";
        uint64_t written = 0;
        for (uint32_t v = 0; v < count; ++v)
            for (const auto& [offset, length] : spans)
                for (uint32_t b = 0; b < length; b += 4) {
                    uint32_t w = 0;
                    std::memcpy(&w, mesh.vertices.data() + size_t(v) * mesh.vertexSize + offset + b, 4);
                    out += std::to_string(w);
                    out += ++written < n * count ? (written % 8 ? "," : ",\n ") : ";\n";
                }
        if (n * count == 0) out += ";\n";
    };
    std::string out = "xof 0303txt 0032\n\nMesh {\n";
    vertexList(out, position->offset, 3);
    faceList(out);
    if (normal) {
        out += "\n MeshNormals {\n";
        vertexList(out, l.normal, 3);
        faceList(out);
        out += " }\n";
    }
    if (uv) {
        out += "\n MeshTextureCoords {\n";
        vertexList(out, l.tex[0], 2);
        out += " }\n";
    }
    if (colour) {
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
    if (mesh.fvf && (positionType != gfx::FvfXyz || !extra.empty())) {
        // An FVF of the rest: the position type with its blend weights, point size, specular
        // colour and the texture sets after the first (all of them when the first is not two
        // values), each in the FVF's own place.
        uint32_t rest = positionType | (mesh.fvf & (gfx::FvfLastBetaUByte4 | gfx::FvfLastBetaD3dColor |
                                                    gfx::FvfPSize | gfx::FvfSpecular));
        if (!normal) rest |= mesh.fvf & gfx::FvfNormal;
        if (!colour) rest |= mesh.fvf & gfx::FvfDiffuse;
        const int firstSet = uv ? 1 : 0;
        for (int i = firstSet; i < l.texCount; ++i)
            rest |= ((mesh.fvf >> (16 + 2 * i)) & 3) << (16 + 2 * (i - firstSet));
        rest |= uint32_t(l.texCount - firstSet) << gfx::FvfTexCountShift;
        const VertexLayout r = DescribeFvf(rest);
        std::vector<std::pair<uint32_t, uint32_t>> spans;
        if (r.blendCount) spans.push_back({uint32_t(l.blendWeights), uint32_t(l.blendCount) * 4});
        if (r.normal >= 0) spans.push_back({uint32_t(l.normal), 12});
        if (r.pointSize >= 0) spans.push_back({uint32_t(l.pointSize), 4});
        if (r.diffuse >= 0) spans.push_back({uint32_t(l.diffuse), 4});
        if (r.specular >= 0) spans.push_back({uint32_t(l.specular), 4});
        for (int i = firstSet; i < l.texCount; ++i)
            spans.push_back({uint32_t(l.tex[i]), uint32_t(l.texDimensions[i]) * 4});
        out += "\n FVFData {\n " + std::to_string(rest) + ";\n";
        words(out, spans);
        out += " }\n";
    } else if (!mesh.fvf && !extra.empty()) {
        out += "\n DeclData {\n " + std::to_string(extra.size()) + ";\n";
        std::vector<std::pair<uint32_t, uint32_t>> spans;
        for (size_t i = 0; i < extra.size(); ++i) {
            const gfx::VertexElement& e = extra[i];
            out += ' ' + std::to_string(e.type) + ';' + std::to_string(e.method) + ';' +
                   std::to_string(e.usage) + ';' + std::to_string(e.usageIndex) +
                   (i + 1 < extra.size() ? ";,\n" : ";;\n");
            spans.push_back({e.offset, DeclarationTypeSize(e.type)});
        }
        words(out, spans);
        out += " }\n";
    }
    out += "}\n";
    *text = std::move(out);
    return true;
}

bool SaveXFileMesh(const std::string& path, const Mesh& mesh) {
    std::string text;
    if (!WriteXText(mesh, &text)) return false;
    return os::WriteWholeFile(path, text.data(), text.size());
}

}  // namespace korvo::mesh
