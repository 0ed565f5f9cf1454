// Preparing a mesh for an effect: the effect's own model in place of the mesh's geometry, the
// vertex components its shaders read appended to the layout, normals, tangents and binormals
// from the tangent mender, bone indices and weights for skinning on the card. The mesh goes
// through the CPU mesh container (mesh_roundtrip_internal.h) for this work.
#include <algorithm>
#include <cstring>

#include "objects/core/layouts_internal.h"
#include "objects/effects/effect_classes_internal.h"
#include "objects/mesh/mesh_roundtrip_internal.h"
#include "objects/mesh/tangent_mender_internal.h"

namespace korvo::objects {

namespace {

constexpr float CreaseAngle = 1.0471976f;  // 60 degrees
// Position 12 bytes, normal 12 and one texture coordinate pair 8 make the 32-byte vertex that
// MendTangentFrame checks for and reads as eight floats.
constexpr uint32_t MendFvf = gfx::FvfXyz | gfx::FvfNormal | gfx::FvfTex1;

// Compares the usage alone, so an element of any usage index counts as present. The 0xFF stream
// marks the end of a declaration; nothing behind it is looked at.
bool Has(const std::vector<gfx::VertexElement>& elements, uint8_t usage) {
    for (const gfx::VertexElement& e : elements) {
        if (e.stream == 0xFF) break;
        if (e.usage == usage) return true;
    }
    return false;
}

// Copies `count` floats to byte offset `at`. There is no range check here: the caller keeps the
// offset and length inside the array, which MendTangentFrame does through its `target` lookup.
void Put(std::vector<uint8_t>& vertices, size_t at, const float* values, int count) {
    std::memcpy(vertices.data() + at, values, size_t(count) * 4);
}

}  // namespace

// Without a model of its own the effect leaves the mesh alone and still reports success. It has to
// run before PrepareMesh, which extends and snapshots whatever geometry the mesh holds by then.
bool cSpecialEffect::ApplyEffectMesh(MeshRecord* mesh) {
    if (ownMesh && mesh) CopyWholeMesh(mesh, ownMesh);
    return true;
}

// Extends the vertex layout first and copies the vertices afterwards, so that baseVertices has the
// same stride and content as the finished vertices. An effect with noPreparation skips the first
// step but still gets a fresh copy.
void cSpecialEffect::PrepareMesh(MeshRecord* mesh) {
    if (!noPreparation)
        AddEffectVertexComponents(mesh, needsNormals != 0, usesTangent != 0, usesBinormal != 0,
                                  usesColour != 0, usesBonePalette != 0);
    if (!mesh) return;
    FreeArray(mesh->baseVertices);
    // Widened before multiplying, because the product of two 32-bit values could wrap and give too
    // small a copy.
    const uint64_t bytes = uint64_t(mesh->vertexCount) * mesh->vertexSize;
    if (!mesh->vertices || bytes == 0) return;
    mesh->baseVertices = AllocateArray<uint8_t>(bytes);
    if (mesh->baseVertices) std::memcpy(mesh->baseVertices, mesh->vertices, size_t(bytes));
}

// Collects the missing components as new elements behind the existing ones, clones the container
// into that longer layout, lets the mender and the bone writer fill the new space, and only then
// hands the result back to the mesh.
void AddEffectVertexComponents(MeshRecord* mesh, bool normals, bool tangents, bool binormals, bool colour,
                               bool boneStreams) {
    if (!mesh) return;
    if (mesh->boneCount == 0 || !mesh->bones) boneStreams = false;
    mesh::Mesh c;
    if (!MeshToContainer(mesh, nullptr, 0, &c)) return;
    std::vector<gfx::VertexElement> elements = mesh::ElementsOf(c);
    // The end marker comes off so that new elements can be appended; it goes back on once the list
    // is complete.
    if (!elements.empty() && elements.back().stream == 0xFF) elements.pop_back();
    uint32_t size = c.vertexSize;
    bool mend = false;
    // Each new element starts where the vertex ended so far. With a 32-byte vertex that has
    // normals, a tangent lands at 32 and a binormal at 44, and the vertex grows to 56 bytes.
    auto add = [&](uint8_t type, uint32_t bytes, uint8_t usage, uint8_t index) {
        elements.push_back({0, uint16_t(size), type, gfx::DeclMethodDefault, usage, index});
        size += bytes;
    };
    // Counted without the end marker, like the list it is compared with below.
    const size_t before = elements.size();
    if (normals && !Has(elements, gfx::DeclUsageNormal)) {
        add(gfx::DeclFloat3, 12, gfx::DeclUsageNormal, 0);
        mend = true;
    }
    // One float, not a packed colour. It does not set `mend`, since the mender computes no
    // colours.
    if (colour && !Has(elements, gfx::DeclUsageColor)) add(gfx::DeclFloat1, 4, gfx::DeclUsageColor, 0);
    if (tangents && !Has(elements, gfx::DeclUsageTangent)) {
        add(gfx::DeclFloat3, 12, gfx::DeclUsageTangent, 0);
        mend = true;
    }
    if (binormals && !Has(elements, gfx::DeclUsageBinormal)) {
        add(gfx::DeclFloat3, 12, gfx::DeclUsageBinormal, 0);
        mend = true;
    }
    int boneIndices = -1, boneWeights = -1;
    if (boneStreams) {
        // The offset must be read before `add` moves `size` on. Continuing from 56 bytes, indices
        // go to 56, weights to 72, and the vertex ends at 88.
        boneIndices = int(size);
        add(gfx::DeclFloat4, 16, gfx::DeclUsageTexCoord, 1);
        boneWeights = int(size);
        add(gfx::DeclFloat4, 16, gfx::DeclUsageTexCoord, 2);
    }
    // Nothing to add: the mesh keeps its geometry as it is.
    if (elements.size() == before) return;
    elements.push_back(gfx::DeclEnd);
    // The count includes the end marker. A declaration too long for the limit is given up, and the
    // mesh gets the container back in its unextended layout.
    if (elements.size() > size_t(DeclarationSize)) {
        ContainerToMesh(mesh, c);
        return;
    }
    mesh::Mesh clone;
    if (!mesh::CloneMesh(c, elements.data(), int(elements.size()), &clone)) {
        ContainerToMesh(mesh, c);
        return;
    }
    // The mender works without splitting or wrap handling: the vertex count stays, so the bone
    // influences below still find their vertices.
    if (mend) MendTangentFrame(&clone, false, false, true);
    // The flag is set only when the influences were really written, so a failed write does not
    // mark the mesh as skinned by the shader.
    if (boneStreams &&
        WriteBoneInfluences(mesh, &clone, uint32_t(boneIndices), uint32_t(boneWeights), clone.vertexSize))
        mesh->shaderSkinning = 1;
    ContainerToMesh(mesh, clone);
}

void AddEffectVertexComponentsNoBinormal(MeshRecord* mesh, bool normals, bool tangents, bool colour,
                                         bool boneStreams) {
    AddEffectVertexComponents(mesh, normals, tangents, false, colour, boneStreams);
}

// Splits the vertices into separate float arrays, runs the mender on them and writes its output
// into a copy of the container. The copy replaces `m` in the last statement, so each early return
// leaves `m` untouched.
void MendTangentFrame(mesh::Mesh* m, bool wrapFix, bool respectSplits, bool fixTangents) {
    if (!m || !m->vertexSize) return;
    const std::vector<gfx::VertexElement> elements = mesh::ElementsOf(*m);
    mesh::Mesh clone;
    // The size check protects the fixed 32-byte reads in the loop below.
    if (!mesh::CloneMesh(*m, MendFvf, &clone) || clone.vertexSize != 32) return;
    const uint32_t vertexCount = clone.VertexCount(), faceCount = clone.FaceCount();

    VertexAttribute position{"position", {}, {}}, indices{"indices", {}, {}}, tex0{"tex0", {}, {}},
        normal{"normal", {}, {}};
    position.floats.reserve(size_t(vertexCount) * 3);
    bool anyNormal = false;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        float f[8];
        std::memcpy(f, clone.vertices.data() + size_t(v) * 32, 32);
        position.floats.insert(position.floats.end(), {f[0], f[1], f[2]});
        normal.floats.insert(normal.floats.end(), {f[3], f[4], f[5]});
        // Padded to three floats per vertex, the same spacing the results are checked for and read
        // back with.
        tex0.floats.insert(tex0.floats.end(), {f[6], f[7], 0.0f});
        // A single non-zero component in the whole mesh is enough for its normals to be passed on.
        anyNormal = anyNormal || f[3] != 0 || f[4] != 0 || f[5] != 0;
    }
    indices.integers.assign(clone.indices.begin(), clone.indices.end());
    // The mesh gives the mender what it has: texture coordinates and normals it lacks (normals
    // just added are all zero) are made by the mender.
    const mesh::VertexLayout layout = m->Layout();
    std::vector<VertexAttribute> input = {position, indices};
    if (layout.texCount > 0) input.push_back(tex0);
    if (layout.normal >= 0 && anyNormal) input.push_back(normal);
    std::vector<VertexAttribute> output = {{"position", {}, {}}, {"indices", {}, {}}, {"tex0", {}, {}},
                                           {"normal", {}, {}},   {"tangent", {}, {}}, {"binormal", {}, {}}};
    TangentMender mender;
    // AddEffectVertexComponents passes false, false, true, which arrive here as 1, 3 and 4.
    if (!MendTangentSpace(mender, input, output, CreaseAngle, nullptr, wrapFix ? 0 : 1, respectSplits ? 2 : 3,
                          fixTangents ? 4 : 5))
        return;
    // The pointers it returns lead into `output`, which must not be changed while they are in use.
    auto find = [&](const char* name) -> const VertexAttribute* {
        for (const VertexAttribute& a : output)
            if (a.name == name) return &a;
        return nullptr;
    };
    const VertexAttribute *outPosition = find("position"), *outIndices = find("indices"),
                          *outTex = find("tex0"), *outNormal = find("normal"), *outTangent = find("tangent"),
                          *outBinormal = find("binormal");
    if (!outPosition || !outIndices) return;
    const uint32_t newVertices = uint32_t(outPosition->floats.size() / 3);
    const uint32_t newFaces = uint32_t(outIndices->integers.size() / 3);
    // A missing array is acceptable, as `put` skips it; one with fewer than three floats per
    // vertex would be read past its end.
    for (const VertexAttribute* a : {outTex, outNormal, outTangent, outBinormal})
        if (a && a->floats.size() < size_t(newVertices) * 3) return;
    // The negative test comes first, because the cast would turn -1 into a huge unsigned number.
    for (int32_t i : outIndices->integers)
        if (i < 0 || uint32_t(i) >= newVertices) return;

    // Starting from a full copy keeps the components the mender knows nothing of, such as further
    // texture coordinates.
    mesh::Mesh out = *m;
    if (newVertices != vertexCount || newFaces != faceCount) {
        // Vertices the mender added follow the old ones; the old ones keep their other components.
        out.vertices.resize(size_t(newVertices) * m->vertexSize, 0);
        if (newFaces != faceCount) out.attributes.resize(newFaces, 0);
    }
    // Each element takes as many of the mender's floats as its own type holds (a colour element
    // gets full intensity in its own floats only; a packed colour keeps the mesh's colours).
    struct Target {
        int offset = -1;
        int floats = 0;
    };
    // Looks only at the first element of the usage in stream 0 with usage index 0. The float types
    // are numbered from zero, so type + 1 is the float count: DeclFloat3 gives 3 floats and 12
    // bytes. An element of another type, or one reaching past the vertex, leaves the offset at -1
    // and is not written.
    auto target = [&](uint8_t usage, int wanted) {
        Target t;
        for (const gfx::VertexElement& e : elements) {
            if (e.stream == 0xFF) break;
            if (e.stream != 0 || e.usage != usage || e.usageIndex != 0) continue;
            if (e.type <= gfx::DeclFloat4 && e.offset + (e.type + 1u) * 4u <= m->vertexSize)
                t = {e.offset, std::min(wanted, int(e.type) + 1)};
            break;
        }
        return t;
    };
    const Target atPosition = target(gfx::DeclUsagePosition, 3), atNormal = target(gfx::DeclUsageNormal, 3),
                 atTexture = target(gfx::DeclUsageTexCoord, 2), atTangent = target(gfx::DeclUsageTangent, 3),
                 atBinormal = target(gfx::DeclUsageBinormal, 3), atColour = target(gfx::DeclUsageColor, 4);
    const float full[4] = {255.0f, 255.0f, 255.0f, 255.0f};
    const uint32_t stride = m->vertexSize;
    // The source always has three floats per vertex, but only as many as the target holds are
    // copied: a texture coordinate takes two and leaves the padding.
    auto put = [&](const Target& t, size_t base, const VertexAttribute* from, size_t v) {
        if (t.offset >= 0 && from) Put(out.vertices, base + size_t(t.offset), &from->floats[v * 3], t.floats);
    };
    for (uint32_t v = 0; v < newVertices; ++v) {
        const size_t base = size_t(v) * stride;
        put(atPosition, base, outPosition, v);
        put(atNormal, base, outNormal, v);
        put(atTexture, base, outTex, v);
        put(atTangent, base, outTangent, v);
        put(atBinormal, base, outBinormal, v);
        if (atColour.offset >= 0) Put(out.vertices, base + size_t(atColour.offset), full, atColour.floats);
    }
    // The mender's indices refer to its own vertex list, so they replace the old ones as a whole.
    out.indices.assign(outIndices->integers.begin(), outIndices->integers.end());
    *m = std::move(out);
}

}  // namespace korvo::objects
