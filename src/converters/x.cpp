// The X model converter: an X file (text or binary, read by the X reader of the mesh service) is
// walked twice as its tree of data objects, first for frames and meshes (normals, three texture
// sets, vertex colours, materials with textures, skin weights), then for animation sets with
// their rotation, scale, position and matrix keys; the object is handed back in the engine's
// model format. Indices, counts and references are checked: a wrong one fails the conversion.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string_view>

#include "converters/converters.h"
#include "converters/converters_internal.h"
#include "core/link_table.h"
#include "platform/os/os.h"

namespace korvo::converters {

using mesh::XObject;
using objects::AllocateArray;
using objects::AnimationSet;
using objects::AnimationTrack;
using objects::CopyName;
using objects::FreeArray;

namespace {

// The identifiers of the templates the converter understands.
enum class Kind {
    Other,
    Frame,
    FrameTransformMatrix,
    Mesh,
    MeshNormals,
    MeshTextureCoords,
    FVFData,
    MeshVertexColors,
    MeshMaterialList,
    Material,
    TextureFilename,
    XSkinMeshHeader,
    SkinWeights,
    AnimationSet,
    Animation,
    AnimationKey,
    AnimationOptions,
};

Kind KindOf(const XObject& o) {
    static const std::pair<const char*, Kind> ids[] = {
        {"3D82AB46-62DA-11CF-AB39-0020AF71E433", Kind::Frame},
        {"F6F23F41-7686-11CF-8F52-0040333594A3", Kind::FrameTransformMatrix},
        {"3D82AB44-62DA-11CF-AB39-0020AF71E433", Kind::Mesh},
        {"F6F23F43-7686-11CF-8F52-0040333594A3", Kind::MeshNormals},
        {"F6F23F40-7686-11CF-8F52-0040333594A3", Kind::MeshTextureCoords},
        {"B6E70A0E-8EF9-4E83-94AD-ECC8B0C04897", Kind::FVFData},
        {"1630B821-7842-11CF-8F52-0040333594A3", Kind::MeshVertexColors},
        {"F6F23F42-7686-11CF-8F52-0040333594A3", Kind::MeshMaterialList},
        {"3D82AB4D-62DA-11CF-AB39-0020AF71E433", Kind::Material},
        {"A42790E1-7810-11CF-8F52-0040333594A3", Kind::TextureFilename},
        {"3CF169CE-FF7C-44AB-93C0-F78F62D172E2", Kind::XSkinMeshHeader},
        {"6F0D123B-BAD2-4167-A0D0-80224F25FABB", Kind::SkinWeights},
        {"3D82AB50-62DA-11CF-AB39-0020AF71E433", Kind::AnimationSet},
        {"3D82AB4F-62DA-11CF-AB39-0020AF71E433", Kind::Animation},
        {"10DD46A8-775B-11CF-8F52-0040333594A3", Kind::AnimationKey},
        {"E2BF56C0-840F-11CF-8F52-0040333594A3", Kind::AnimationOptions},
    };
    // Every identifier has 36 characters; the first eight tell most apart before the whole is
    // compared.
    if (o.templateId.size() != 36) return Kind::Other;
    const std::string_view id = o.templateId;
    for (const auto& [known, kind] : ids)
        if (std::memcmp(known, id.data(), 8) == 0 && id == std::string_view(known, 36)) return kind;
    return Kind::Other;
}

// Reads the numbers of one data object in order; every count is checked against what is left.
struct Numbers {
    const std::vector<double>& v;
    size_t at = 0;
    bool ok = true;
    size_t Left() const { return v.size() - at; }
    double Next() {
        if (at >= v.size()) {
            ok = false;
            return 0;
        }
        return v[at++];
    }
    float Float() { return float(Next()); }
    uint32_t U32() {
        const double d = Next();
        if (!(d >= 0) || d > 4294967295.0) {
            ok = false;
            return 0;
        }
        return uint32_t(d);
    }
    // A count of items of at least `perItem` numbers each, which must all be there.
    bool Count(uint32_t* out, uint64_t perItem) {
        *out = U32();
        if (!ok) return false;
        if (perItem && uint64_t(*out) * perItem > Left()) return ok = false;
        return true;
    }
    // The float whose bits a DWORD value holds.
    float Bits() { return std::bit_cast<float>(U32()); }
};

// A face list made into triangles: fans (c0, c1, c2), (c0, c2, c3) ... of every face of three or
// more corners; faces of fewer give none. Corners must be below `limit`.
bool TriangulateXFaces(Numbers& n, uint32_t limit, std::vector<uint32_t>* triangles,
                       std::vector<uint32_t>* faceMap) {
    uint32_t faces = 0;
    if (!n.Count(&faces, 1)) return false;
    // A triangle a face, as most files have them (each face takes at least one number).
    triangles->reserve(triangles->size() + size_t(faces) * 3);
    if (faceMap) faceMap->reserve(faceMap->size() + faces);
    // The numbers read in place, each checked as Numbers::U32 checks it: a count of corners that
    // must all be there, then the corners, each below `limit`.
    const double* v = n.v.data();
    const size_t size = n.v.size();
    auto whole = [](double d) { return d >= 0 && d <= 4294967295.0; };
    for (uint32_t f = 0; f < faces; ++f) {
        if (n.at >= size || !whole(v[n.at])) return n.ok = false;
        const uint32_t corners = uint32_t(v[n.at++]);
        if (corners > size - n.at) return n.ok = false;
        const double* c = v + n.at;
        for (uint32_t k = 0; k < corners; ++k)
            if (!whole(c[k]) || uint32_t(c[k]) >= limit) return n.ok = false;
        n.at += corners;
        for (uint32_t k = 1; k + 1 < corners; ++k) {
            triangles->push_back(uint32_t(c[0]));
            triangles->push_back(uint32_t(c[k]));
            triangles->push_back(uint32_t(c[k + 1]));
            if (faceMap) faceMap->push_back(f);
        }
    }
    return true;
}

uint32_t ColourChannel(float c) {
    if (c >= 1) return 255;
    if (c <= 0) return 0;
    return uint32_t(c * 255.0f + 0.5f);
}

uint32_t ToArgb(const float rgba[4]) {
    return (ColourChannel(rgba[3]) << 24) | (ColourChannel(rgba[0]) << 16) | (ColourChannel(rgba[1]) << 8) |
           ColourChannel(rgba[2]);
}

gfx::ColorValue Colour(float r, float g, float b, float a) { return gfx::ColorValue{r, g, b, a}; }

struct ColourRecord {
    uint32_t vertex;
    float rgba[4];
};

constexpr int MaxWalkDepth = 512;

}  // namespace

// ---- The converter's state ----------------------------------------------------------------------

bool XConverter::Idle() const {
    return !object && materials.empty() && skinWeights.empty() && faceMaterialIndexes.empty() &&
           document.objects.empty();
}

void XConverter::ResetMeshStaging() {
    materials.clear();
    skinWeights.clear();
    faceMaterialIndexes.clear();
    declaredMaterials = 0;
    skinHeader[0] = skinHeader[1] = skinHeader[2] = 0;
}

void XConverter::Reset() {
    delete object;
    object = nullptr;
    ResetMeshStaging();
    // The staging vertices' memory is kept for the next file, up to 64 MiB.
    staging.clear();
    if (staging.capacity() > (size_t(64) << 20) / sizeof(StagingVertex))
        std::vector<StagingVertex>().swap(staging);
    document = mesh::XDocument{};
    namedObjects.clear();
    identifiedObjects.clear();
    walking.clear();
    workLeft = 0;
}

void XConverter::Index(const XObject& o) {
    if (o.IsReference()) return;
    if (!o.name.empty()) namedObjects.push_back({o.name, &o});
    if (!o.id.empty()) identifiedObjects.push_back({o.id, &o});
    for (const XObject& c : o.children) Index(c);
}

const XObject* XConverter::Resolve(const XObject& reference, int wanted) const {
    // The first object of the name (in file order), or the first of the name whose template is
    // the one wanted.
    auto find = [&](const std::vector<std::pair<std::string, const XObject*>>& list,
                    const std::string& key) -> const XObject* {
        auto it = std::lower_bound(list.begin(), list.end(), key,
                                   [](const auto& entry, const std::string& k) { return entry.first < k; });
        const XObject* first = it != list.end() && it->first == key ? it->second : nullptr;
        for (; wanted >= 0 && it != list.end() && it->first == key; ++it)
            if (int(KindOf(*it->second)) == wanted) return it->second;
        return first;
    };
    const XObject* target = reference.name.empty() ? nullptr : find(namedObjects, reference.name);
    if (!target && !reference.id.empty()) target = find(identifiedObjects, reference.id);
    return target;
}

bool XConverter::Build(const uint8_t* data, size_t size) {
    mesh::XDocument parsed;
    if (!mesh::ParseXFile(data, size, &parsed)) {
        Reset();
        return false;
    }
    return Build(std::move(parsed));
}

bool XConverter::Build(mesh::XDocument&& parsed) {
    Reset();
    document = std::move(parsed);
    for (const XObject& o : document.objects) Index(o);
    // The first object of a name (in file order) is the one a reference names.
    std::stable_sort(namedObjects.begin(), namedObjects.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::stable_sort(identifiedObjects.begin(), identifiedObjects.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Every reference walks its object again: the walk's work is bounded by a multiple of the
    // file's own size, so that references to references cannot multiply it without end.
    uint64_t values = 0;
    struct Counter {
        static uint64_t Of(const XObject& o) {
            uint64_t n = 1 + o.numbers.size() + o.strings.size();
            for (const XObject& c : o.children) n += Of(c);
            return n;
        }
    };
    for (const XObject& o : document.objects) values += Counter::Of(o);
    object = new ObjectRecord;
    object->rootFrame = new FrameRecord;
    for (int pass = 0; pass < 2; ++pass) {
        workLeft = 16 * values + 4096;
        for (const XObject& o : document.objects)
            if (!WalkObject(o, object->rootFrame, nullptr, nullptr, pass, 0)) return false;
    }
    if (!objects::SetupObjectFrames(object)) return false;
    for (int32_t i = 0; i < object->limbCount; ++i)
        if (object->limbs[i] && object->limbs[i]->mesh) BuildMaterialRanges(object->limbs[i]);
    return object->limbs && object->meshes && object->limbCount > 0 && object->meshCount > 0;
}

// ---- The walk -----------------------------------------------------------------------------------

bool XConverter::WalkObject(const XObject& o, FrameRecord* frame, AnimationSet* set, AnimationTrack* track,
                            int pass, int depth) {
    if (depth > MaxWalkDepth || workLeft == 0) return false;
    --workLeft;
    const char* const name = o.name.empty() ? "$NoName$" : o.name.c_str();
    const Kind kind = KindOf(o);
    if (pass == 0) {
        switch (kind) {
            case Kind::Frame: {
                auto* f = new FrameRecord;
                CopyName(f->name, name);
                f->parent = frame;
                f->nextSibling = frame->firstChild;
                frame->firstChild = f;
                frame = f;
                break;
            }
            case Kind::FrameTransformMatrix:
                if (o.numbers.size() < 16) return false;
                for (int i = 0; i < 16; ++i) frame->fileMatrix.data()[i] = float(o.numbers[size_t(i)]);
                break;
            case Kind::Mesh:
                if (frame->mesh) {
                    auto* f = new FrameRecord;
                    CopyName(f->name, name);
                    f->parent = frame;
                    f->nextSibling = frame->firstChild;
                    frame->firstChild = f;
                    frame = f;
                }
                if (!ReadMesh(o, frame)) return false;
                break;
            case Kind::AnimationSet:
            case Kind::Animation:
            case Kind::AnimationKey:
                return true;
            default:
                break;
        }
    } else {
        switch (kind) {
            case Kind::AnimationSet: {
                auto* s = new AnimationSet;
                CopyName(s->name, name);
                s->nextSet = object->animationSets;
                object->animationSets = s;
                set = s;
                break;
            }
            case Kind::Animation:
                if (set) {
                    auto* t = new AnimationTrack;
                    CopyName(t->frameName, name);
                    t->nextTrack = set->firstTrack;
                    set->firstTrack = t;
                    track = t;
                }
                break;
            case Kind::AnimationKey:
                if (track && !ReadAnimationKey(o, set, track)) return false;
                break;
            case Kind::AnimationOptions:
                if (track) track->positionInterpolation = o.numbers.size() >= 2 && o.numbers[1] == 1 ? 1 : 0;
                break;
            case Kind::Frame:
                if (track) {
                    CopyName(track->frameName, name);
                    return true;
                }
                break;
            default:
                break;
        }
    }
    walking.push_back(&o);
    // A reference means an object of the template its place takes: a material in a material
    // list, a frame in an animation, a texture in a material (another object may carry the name).
    const Kind wanted = kind == Kind::MeshMaterialList ? Kind::Material
                        : kind == Kind::Animation      ? Kind::Frame
                        : kind == Kind::Material       ? Kind::TextureFilename
                                                       : Kind::Other;
    for (const XObject& c : o.children) {
        const XObject* child = &c;
        if (c.IsReference()) {
            child = Resolve(c, wanted == Kind::Other ? -1 : int(wanted));
            // A reference to nothing in the file is passed over; one to an object being walked
            // would never end.
            if (!child) continue;
            if (std::find(walking.begin(), walking.end(), child) != walking.end()) return false;
        }
        if (!WalkObject(*child, frame, set, track, pass, depth + 1)) return false;
    }
    walking.pop_back();
    return true;
}

// ---- Meshes -------------------------------------------------------------------------------------

bool XConverter::ReadMesh(const XObject& o, FrameRecord* frame) {
    ResetMeshStaging();
    if (workLeft < o.numbers.size()) return false;
    workLeft -= o.numbers.size();

    Numbers n{o.numbers};
    uint32_t vertexCount = 0;
    if (!n.Count(&vertexCount, 3)) return false;
    staging.assign(vertexCount, StagingVertex{});
    // The count's numbers are all there: read in place.
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const double* p = n.v.data() + n.at + size_t(i) * 3;
        staging[i].position = {float(p[0]), float(p[1]), float(p[2])};
    }
    n.at += size_t(vertexCount) * 3;
    std::vector<uint32_t> triangles, faceMap;
    if (!TriangulateXFaces(n, vertexCount, &triangles, &faceMap)) return false;
    const uint32_t triangleCount = uint32_t(triangles.size() / 3);

    std::vector<Vec3> normals;
    std::vector<uint32_t> normalTriangles;
    bool haveNormals = false;
    std::vector<ColourRecord> colours;
    int extraSets = 0;
    bool haveMaterialList = false;
    for (const XObject& c : o.children) {
        if (c.IsReference()) break;
        Numbers m{c.numbers};
        switch (KindOf(c)) {
            case Kind::MeshNormals: {
                uint32_t count = 0;
                if (!m.Count(&count, 3)) return false;
                normals.resize(count);
                for (uint32_t i = 0; i < count; ++i) {
                    const double* p = m.v.data() + m.at + size_t(i) * 3;
                    normals[i] = {float(p[0]), float(p[1]), float(p[2])};
                }
                m.at += size_t(count) * 3;
                normalTriangles.clear();
                if (!TriangulateXFaces(m, count, &normalTriangles, nullptr)) return false;
                haveNormals = true;
                break;
            }
            case Kind::MeshTextureCoords: {
                uint32_t count = 0;
                if (!m.Count(&count, 2)) return false;
                for (uint32_t i = 0; i < count && i < vertexCount; ++i) {
                    const double* p = m.v.data() + m.at + size_t(i) * 2;
                    staging[i].uv[0] = {float(p[0]), float(p[1])};
                }
                m.at += size_t(std::min(count, vertexCount)) * 2;
                break;
            }
            case Kind::FVFData: {
                const uint32_t format = m.U32();
                uint32_t values = 0;
                if (!m.Count(&values, 1)) return false;
                extraSets = format == 770 ? 2 : 1;
                const uint32_t per = format == 258 ? 2 : format == 770 ? 4 : 0;
                for (uint32_t v = 0; per && v < vertexCount && uint64_t(v + 1) * per <= values; ++v) {
                    staging[v].uv[1] = {m.Bits(), m.Bits()};
                    if (per == 4) staging[v].uv[2] = {m.Bits(), m.Bits()};
                }
                break;
            }
            case Kind::MeshVertexColors: {
                uint32_t count = 0;
                if (!m.Count(&count, 5)) return false;
                colours.resize(count);
                for (ColourRecord& r : colours) {
                    r.vertex = m.U32();
                    for (float& f : r.rgba) f = m.Float();
                }
                break;
            }
            case Kind::MeshMaterialList: {
                haveMaterialList = true;
                declaredMaterials = m.U32();
                uint32_t count = 0;
                if (!m.Count(&count, 1)) return false;
                faceMaterialIndexes.resize(count);
                for (uint32_t& f : faceMaterialIndexes) f = m.U32();
                // Every Material among the list's children, given there or referred to by name
                // (a name that also names a frame or a mesh still means the material); anything
                // else in the list is passed over.
                for (const XObject& entry : c.children) {
                    const XObject* material =
                        entry.IsReference() ? Resolve(entry, int(Kind::Material)) : &entry;
                    if (!material || KindOf(*material) != Kind::Material) continue;
                    Numbers k{material->numbers};
                    XMaterialRecord r;
                    for (float& f : r.faceColour) f = k.Float();
                    r.power = k.Float();
                    for (float& f : r.specular) f = k.Float();
                    for (float& f : r.emissive) f = k.Float();
                    if (!k.ok) return false;
                    // The texture: the material's TextureFilename, wherever among its children.
                    for (const XObject& child : material->children) {
                        const XObject* t =
                            child.IsReference() ? Resolve(child, int(Kind::TextureFilename)) : &child;
                        if (t && KindOf(*t) == Kind::TextureFilename && !t->strings.empty()) {
                            r.textureName = t->strings.front();
                            break;
                        }
                    }
                    materials.push_back(std::move(r));
                }
                break;
            }
            case Kind::XSkinMeshHeader:
                for (uint32_t& h : skinHeader) h = m.U32();
                break;
            case Kind::SkinWeights: {
                SkinWeightRecord r;
                if (!c.strings.empty()) r.boneName = c.strings.front();
                uint32_t count = 0;
                if (!m.Count(&count, 2)) return false;
                r.vertexIndices.resize(count);
                r.weights.resize(count);
                for (uint32_t& i : r.vertexIndices) {
                    i = m.U32();
                    if (i >= vertexCount) return false;
                }
                for (float& w : r.weights) w = m.Float();
                for (int i = 0; i < 16; ++i) r.offsetMatrix.data()[i] = m.Float();
                skinWeights.push_back(std::move(r));
                break;
            }
            default:
                break;
        }
        if (!m.ok) return false;
    }
    if (!n.ok) return false;

    // Normals only when their corners match the mesh's triangles; the last corner of a vertex
    // gives it its normal.
    if (haveNormals && normalTriangles.size() == triangles.size()) {
        for (size_t k = 0; k < triangles.size(); ++k)
            staging[triangles[k]].normal = normals[normalTriangles[k]];
    }

    // The mesh.
    uint32_t fvf = extraSets == 2 ? 0x312 : extraSets == 1 ? 0x212 : 0x112;
    if (!colours.empty()) fvf |= gfx::FvfDiffuse;
    auto* m = new MeshRecord;
    frame->mesh = m;
    objects::VertexComponentOffsets offsets;
    objects::GetFVFComponentOffsets(fvf, &offsets);
    m->fvf = m->savedFvf = fvf;
    m->vertexSize = uint32_t(offsets[objects::VeSizeBytes]);
    m->vertexCount = vertexCount;
    m->indexCount = triangleCount * 3;
    m->primitiveType = 4;
    m->drawVertexCount = vertexCount;
    m->drawPrimitiveCount = triangleCount;
    m->vertices = AllocateArray<uint8_t>(uint64_t(vertexCount) * m->vertexSize);
    if (vertexCount && !m->vertices) return false;
    const bool wide = vertexCount > 65535;
    if (!wide && m->indexCount) {
        m->indices = AllocateArray<uint16_t>(m->indexCount);
        if (!m->indices) return false;
    }

    // Materials.
    const uint32_t materialCount = std::max<uint32_t>(1, uint32_t(materials.size()));
    if (haveMaterialList) {
        m->faceMaterials = AllocateArray<uint32_t>(triangleCount);
        for (uint32_t t = 0; t < triangleCount && m->faceMaterials; ++t) {
            const uint32_t face = faceMap[t];
            m->faceMaterials[t] = faceMaterialIndexes.empty()         ? 0
                                  : face < faceMaterialIndexes.size() ? faceMaterialIndexes[face]
                                                                      : faceMaterialIndexes.back();
        }
    }
    m->textures = new objects::TextureSlot[materialCount];
    m->textureCount = materialCount;
    for (uint32_t i = 0; i < materials.size(); ++i)
        CopyName(m->textures[i].fileName, materials[i].textureName.c_str());
    m->sourceMaterials = AllocateArray<objects::SourceMaterial>(materialCount);
    if (!m->sourceMaterials) return false;
    for (uint32_t i = 0; i < materials.size(); ++i) {
        const XMaterialRecord& r = materials[i];
        gfx::Material& d = m->sourceMaterials[i].material;
        d.diffuse = d.ambient = Colour(r.faceColour[0], r.faceColour[1], r.faceColour[2], r.faceColour[3]);
        d.specular = Colour(r.specular[0], r.specular[1], r.specular[2], 1.0f);
        d.emissive = Colour(r.emissive[0], r.emissive[1], r.emissive[2], 1.0f);
        d.power = r.power;
    }
    m->material = m->sourceMaterials[0].material;
    // A mesh without any material is drawn in its vertices' colour (white without colours): an
    // all-zero material would draw it black under every light.
    m->materialOn = materials.empty() ? 0 : 1;

    // Vertices through the component offsets.
    auto* values = reinterpret_cast<float*>(m->vertices);
    const uint32_t stride = m->vertexSize / 4;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        float* at = values + size_t(v) * stride;
        const StagingVertex& s = staging[v];
        std::memcpy(at + offsets[objects::VeX], &s.position, 12);
        std::memcpy(at + offsets[objects::VeNx], &s.normal, 12);
        at[offsets[objects::VeTexU]] = s.uv[0].x;
        at[offsets[objects::VeTexV]] = s.uv[0].y;
        for (int k = 1; k <= extraSets; ++k) {
            at[offsets[objects::VeTexU + k]] = s.uv[k].x;
            at[offsets[objects::VeTexV + k]] = s.uv[k].y;
        }
        if (offsets[objects::VeDiffuse]) {
            const uint32_t white = 0xFFFFFFFFu;
            std::memcpy(at + offsets[objects::VeDiffuse], &white, 4);
        }
    }
    bool coloured = false;
    for (const ColourRecord& r : colours) {
        if (r.vertex >= vertexCount) continue;
        const uint32_t argb = ToArgb(r.rgba);
        std::memcpy(values + size_t(r.vertex) * stride + offsets[objects::VeDiffuse], &argb, 4);
        coloured = true;
    }
    if (coloured) m->materialOn = 0;
    if (m->indices)
        for (size_t k = 0; k < triangles.size(); ++k) m->indices[k] = uint16_t(triangles[k]);

    // Bones from the skin weights, as many as the header names and the file holds.
    const uint32_t bones = std::min<uint32_t>(skinHeader[2], uint32_t(skinWeights.size()));
    if (bones) {
        m->bones = new objects::BoneRecord[bones];
        m->boneCount = bones;
        for (uint32_t i = 0; i < bones; ++i) {
            const SkinWeightRecord& r = skinWeights[i];
            objects::BoneRecord& b = m->bones[i];
            CopyName(b.name, r.boneName.c_str());
            b.influenceCount = uint32_t(r.vertexIndices.size());
            if (b.influenceCount) {
                b.vertexIndices = AllocateArray<uint32_t>(b.influenceCount);
                b.weights = AllocateArray<float>(b.influenceCount);
                if (!b.vertexIndices || !b.weights) return false;
                std::memcpy(b.vertexIndices, r.vertexIndices.data(), size_t(b.influenceCount) * 4);
                std::memcpy(b.weights, r.weights.data(), size_t(b.influenceCount) * 4);
            }
            b.offsetMatrix = r.offsetMatrix;
        }
    }

    // Above 65535 vertices the mesh becomes one vertex per corner (its indices could not name
    // every vertex), and the bones follow their vertices to the last corner that took each.
    if (wide) {
        if (triangles.empty() ||
            !objects::ExpandWideIndexedMesh(m, triangles.data(), uint32_t(triangles.size())))
            return false;
        for (uint32_t i = 0; i < m->boneCount; ++i) {
            objects::BoneRecord& b = m->bones[i];
            for (uint32_t k = 0; k < b.influenceCount; ++k)
                b.vertexIndices[k] = objects::ExpandedVertexMap[b.vertexIndices[k]];
        }
        objects::ExpandedVertexMap.clear();
        objects::ExpandedVertexMap.shrink_to_fit();
    }
    return true;
}

// ---- Animation keys ------------------------------------------------------------------------------

bool XConverter::ReadAnimationKey(const XObject& o, AnimationSet* set, AnimationTrack* track) {
    // A key whose value count is not its type's is passed over, and the keys after it are read; a
    // key list that still ends before its count or its values do (the parser holds the lists to
    // their counts) is passed over whole. Either way the model keeps everything else.
    Numbers n{o.numbers};
    const uint32_t type = n.U32();
    uint32_t count = 0;
    if (!n.Count(&count, 2)) return true;
    if (type > 4 || type == 3) return true;  // other key types are passed over
    const uint32_t want = type == 0 ? 4 : type == 4 ? 16 : 3;
    uint32_t longest = 0, kept = 0;
    // The keys of the right value count into `keys`; false when the list ends before its keys do.
    auto read = [&](auto* keys, auto&& value) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t time = n.U32();
            const uint32_t values = n.U32();
            if (!n.ok || values > n.Left()) return false;
            if (values != want) {
                n.at += values;
                continue;
            }
            keys[kept].time = time;
            value(keys[kept++]);
            longest = std::max(longest, time);
        }
        return n.ok;
    };
    if (type == 0) {
        auto* keys = AllocateArray<objects::AnimationRotationKey>(count);
        if (count && !keys) return false;
        const bool ok = read(keys, [&](objects::AnimationRotationKey& k) {
            const float w = n.Float(), x = n.Float(), y = n.Float(), z = n.Float();
            k.x = -x;
            k.y = -y;
            k.z = -z;
            k.w = w;
        });
        if (!ok || kept == 0) FreeArray(keys);
        if (!ok) return true;
        FreeArray(track->rotationKeys);
        track->rotationKeys = keys;
        track->rotationKeyCount = kept;
    } else if (type == 1 || type == 2) {
        auto* keys = AllocateArray<objects::AnimationVectorKey>(count);
        if (count && !keys) return false;
        const bool ok = read(keys, [&](objects::AnimationVectorKey& k) {
            k.value = {n.Float(), n.Float(), n.Float()};
        });
        if (!ok || kept == 0) FreeArray(keys);
        if (!ok) return true;
        auto& target = type == 1 ? track->scaleKeys : track->positionKeys;
        FreeArray(target);
        target = keys;
        (type == 1 ? track->scaleKeyCount : track->positionKeyCount) = kept;
    } else {
        auto* keys = AllocateArray<objects::AnimationMatrixKey>(count);
        if (count && !keys) return false;
        const bool ok = read(keys, [&](objects::AnimationMatrixKey& k) {
            for (int i = 0; i < 16; ++i) k.value.data()[i] = n.Float();
        });
        if (!ok || kept == 0) FreeArray(keys);
        if (!ok) return true;
        // Each key's change per frame towards the next; the last key's is left to the object
        // library.
        for (uint32_t i = 0; i + 1 < kept; ++i) {
            const uint32_t span = keys[i + 1].time - keys[i].time;
            const float dt = span ? float(span) : 1.0f;
            for (int k = 0; k < 16; ++k)
                keys[i].delta.data()[k] = (keys[i + 1].value.data()[k] - keys[i].value.data()[k]) / dt;
        }
        FreeArray(track->matrixKeys);
        track->matrixKeys = keys;
        track->matrixKeyCount = kept;
    }
    if (set) set->length = std::max(set->length, longest);
    return true;
}

// ---- Material ranges -----------------------------------------------------------------------------

void BuildMaterialRanges(FrameRecord* frame) {
    MeshRecord* m = frame ? frame->mesh : nullptr;
    if (!m) return;
    if (m->textureCount <= 1) {
        FreeArray(m->sourceMaterials);
        return;
    }
    bool same = m->textures[0].fileName[0] != 0;
    for (uint32_t i = 1; same && i < m->textureCount; ++i)
        same = std::strcmp(m->textures[i].fileName, m->textures[0].fileName) == 0;
    if (same) {
        // One texture for every material: one slot, and the per-material colours go.
        auto* one = new objects::TextureSlot[1];
        one[0].CopyFrom(m->textures[0]);
        delete[] m->textures;
        m->textures = one;
        m->textureCount = 1;
        FreeArray(m->sourceMaterials);
        return;
    }
    if (m->indexCount == 0 || !m->indices || !m->sourceMaterials) return;
    const uint32_t count = m->textureCount;
    auto* ranges = AllocateArray<objects::MultiMaterialRecord>(count);
    auto* list = AllocateArray<uint16_t>(m->indexCount);
    if (!ranges || !list) {
        FreeArray(ranges);
        FreeArray(list);
        return;
    }
    const uint32_t triangles = m->indexCount / 3;
    uint32_t gathered = 0;
    for (uint32_t j = 0; j < count; ++j) {
        objects::MultiMaterialRecord& r = ranges[j];
        r.startIndex = gathered;
        uint32_t taken = 0;
        for (uint32_t t = 0; t < triangles; ++t) {
            const uint32_t material = m->faceMaterials ? m->faceMaterials[t] : 0;
            if (material != j) continue;
            std::memcpy(list + gathered, m->indices + size_t(t) * 3, 6);
            gathered += 3;
            ++taken;
        }
        CopyName(r.name, m->textures[j].fileName);
        r.material = m->sourceMaterials[j].material;
        r.indexCount = taken * 3;
        r.primitiveCount = taken;
    }
    // A triangle whose material is past the list lies in no range; the index list and the draw
    // count hold what the ranges hold.
    FreeArray(m->indices);
    m->indices = list;
    m->indexCount = gathered;
    m->drawPrimitiveCount = gathered / 3;
    m->multiMaterialOn = 1;
    m->multiMaterialCount = count;
    m->multiMaterials = ranges;
    for (uint32_t j = 0; j < count; ++j) m->sourceMaterials[j].textureName = nullptr;
}

// ---- Entry points --------------------------------------------------------------------------------

namespace {

struct XEntry {
    DeviceConnection device;
    XConverter converter;
};

XEntry& X() {
    static XEntry entry;
    return entry;
}

}  // namespace

void DeviceConnection::Connect() {
    getter = Links().display.GetDirect3DDevice;
    device = getter ? getter() : nullptr;
}

bool XConverterIdle() { return X().converter.Idle(); }

bool ConnectXConverter() {
    X().device.Connect();
    return true;
}

bool ConvertXFile(const char* path, uint8_t** block, uint32_t* size) {
    if (!block || !size) return false;
    *block = nullptr;
    *size = 0;
    ConnectXConverter();
    XEntry& e = X();
    e.converter.Reset();
    bool ok = path && e.device.device;
    if (ok) {
        auto bytes = os::ReadWholeFile(os::ResolvePath(path));
        ok = bytes && e.converter.Build(bytes->data(), bytes->size()) &&
             objects::SaveObjectToModelBlock(e.converter.object, block, size);
    }
    if (!ok) {
        FreeXFileBlock(nullptr);
        *block = nullptr;
        *size = 0;
    }
    return ok;
}

void FreeXFileBlock(uint8_t* block) {
    objects::FreeModelBlock(block);
    X().converter.Reset();
}

}  // namespace korvo::converters
