// Mesh render settings and vertex passes: the flags the renderer turns into device states, slot
// sampler settings, materials and colours, passes that rewrite one vertex component over the whole
// mesh (colour, fade, texture scroll and scale, smoothed and recomputed normals) and single-vertex
// access. Nothing here draws or records an error; vertex changes set verticesChanged.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "objects/core/layouts_internal.h"
#include "objects/mesh/mesh_ops_internal.h"
#include "objects/mesh/mesh_roundtrip_internal.h"

namespace korvo::objects {

namespace {

// These equal the Direct3D flexible vertex format bits for a normal and a diffuse colour. Passes
// that test them do nothing on a mesh whose fvf lacks the bit, whatever its declaration holds.
constexpr uint32_t FvfNormalBit = 0x10, FvfDiffuseBit = 0x40;

// The count sits in bits 8 to 11 of the FVF: 274 is 0x112, so it gives 1.
uint32_t TextureSetCount(const MeshRecord* m) { return (m->fvf & 0xF00) >> 8; }

// Component `offset` (in floats) of vertex n; vertex sizes need not be multiples of 4, so values
// are moved with memcpy.
uint8_t* VertexBytes(uint8_t* vertices, uint32_t stride, uint32_t n, int32_t offset) {
    // Widening n before the multiplication keeps the byte offset from overflowing 32 bits on a
    // large mesh. Nothing is checked here: callers keep n below the vertex count and test the
    // offset with Fits first.
    return vertices + size_t(n) * stride + size_t(offset) * 4;
}

// Float component `offset` (in floats) of vertex n, when the vertex exists and the value fits it.
bool HasVertex(const MeshRecord* m, uint32_t n) { return m && m->vertices && n < m->vertexCount; }
// The value must lie wholly inside the vertex. With 24-byte vertices, three floats at offset 3 end
// at byte 24 and fit; at offset 4 they would end at byte 28 and do not.
bool Fits(const MeshRecord* m, int32_t offset, int32_t floats) {
    return offset >= 0 && uint64_t(offset + floats) * 4 <= m->vertexSize;
}
// Reads and writes 32-bit values (floats or packed colours) as bytes.
template <class T>
T ReadValue(const MeshRecord* m, uint32_t n, int32_t offset) {
    // The zero stays when the vertex or the component is out of reach, so the getters built on
    // this return 0 for a bad vertex number instead of failing.
    T value{};
    if (HasVertex(m, n) && Fits(m, offset, 1))
        std::memcpy(&value, m->vertices + size_t(n) * m->vertexSize + size_t(offset) * 4, 4);
    return value;
}
float ReadFloat(const MeshRecord* m, uint32_t n, int32_t offset) { return ReadValue<float>(m, n, offset); }
void WriteValues(MeshRecord* m, uint32_t n, int32_t offset, const void* values, int32_t count) {
    // All or nothing: a write that does not fit changes no byte and leaves verticesChanged as it
    // was.
    if (!HasVertex(m, n) || !Fits(m, offset, count)) return;
    std::memcpy(m->vertices + size_t(n) * m->vertexSize + size_t(offset) * 4, values, size_t(count) * 4);
    m->verticesChanged = 1;
}

// Offsets count floats, and 0 also stands for an absent component. A position's x can itself be at
// offset 0, so callers test VeZ, the last part, to learn whether there is a position, and VeNz in
// the same way for a normal.
VertexComponentOffsets OffsetsOf(const MeshRecord* m) {
    VertexComponentOffsets o;
    GetVertexComponentOffsets(m, &o);
    return o;
}

// Float to int32 truncated toward zero, saturating (a NaN gives 0).
int32_t Truncate(float f) {
    // Only a NaN differs from itself. It has to be caught before the cast, because converting a
    // NaN or an out-of-range float to an integer is undefined in C++.
    if (!(f == f)) return 0;
    // The literal rounds up to 2147483648.0f, the first float too large for int32_t, so >= is
    // needed to keep exactly that value away from the cast.
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int32_t(f);
}

gfx::ColorValue ColourValue(uint32_t argb) {
    float c[4];
    ColourToFloat4(argb, c);
    return {c[0], c[1], c[2], c[3]};
}

// Applies `set` to the mesh's material, or to every subset's instead when it has subsets.
template <class Set>
void SetMaterials(MeshRecord* m, Set set) {
    m->materialOn = 1;
    if (m->multiMaterialCount > 0) {
        // With subsets present the mesh's own material is left alone. A count without an array
        // writes nothing at all.
        for (uint32_t i = 0; m->multiMaterials && i < m->multiMaterialCount; ++i)
            set(m->multiMaterials[i].material);
        return;
    }
    set(m->material);
}

// Adds to (scroll) or multiplies (scale) one texture set of every vertex.
void TransformUV(MeshRecord* m, int32_t set, float a, float b, bool scale) {
    m->verticesChanged = 1;
    const uint32_t sets = TextureSetCount(m);
    // Set 0 needs one to three sets in the FVF, set 1 needs two or three, and set 2 needs exactly
    // three. A mesh with four or more sets is left unchanged.
    const bool allowed = (set == 0 && sets >= 1 && sets <= 3) || (set == 1 && (sets == 2 || sets == 3)) ||
                         (set == 2 && sets == 3);
    if (!allowed || !m->vertices) return;
    const VertexComponentOffsets o = OffsetsOf(m);
    const int32_t u = o[VeTexU + set], v = o[VeTexV + set];
    // Layout is the same for each vertex, so one test before the loop covers the unchecked
    // accesses in apply. U and V are tested apart: a set with only a U still has that one moved.
    const bool hasU = u && Fits(m, u, 1), hasV = v && Fits(m, v, 1);
    auto apply = [&](uint32_t n, int32_t offset, float by) {
        uint8_t* at = VertexBytes(m->vertices, m->vertexSize, n, offset);
        float f;
        std::memcpy(&f, at, 4);
        f = scale ? f * by : f + by;
        std::memcpy(at, &f, 4);
    };
    for (uint32_t n = 0; n < m->vertexCount; ++n) {
        if (hasU) apply(n, u, a);
        if (hasV) apply(n, v, b);
    }
}

}  // namespace

// ---- Colours and materials ----------------------------------------------------------------------

float ColourChannelAlpha(uint32_t c) { return float((c >> 24) & 0xFF) / 255.0f; }
float ColourChannelRed(uint32_t c) { return float((c >> 16) & 0xFF) / 255.0f; }
float ColourChannelGreen(uint32_t c) { return float((c >> 8) & 0xFF) / 255.0f; }
float ColourChannelBlue(uint32_t c) { return float(c & 0xFF) / 255.0f; }

// The packed colour has alpha in its top byte, while the output order is red, green, blue, alpha:
// 0x80FF0000 becomes 1, 0, 0 and 128/255, about 0.502.
void ColourToFloat4(uint32_t c, float* rgba) {
    rgba[0] = ColourChannelRed(c);
    rgba[1] = ColourChannelGreen(c);
    rgba[2] = ColourChannelBlue(c);
    rgba[3] = ColourChannelAlpha(c);
}

void InitDefaultMaterial(Material* m) {
    m->diffuse = m->ambient = {1, 1, 1, 1};
    m->specular = m->emissive = {0, 0, 0, 0};
    m->power = 10.0f;
}

// ---- Render flags -------------------------------------------------------------------------------

void SetMeshWireframe(MeshRecord* m, uint8_t flag) { m->wireframe = flag; }
void SetMeshLighting(MeshRecord* m, uint8_t flag) { m->lighting = flag; }
void SetMeshCulling(MeshRecord* m, uint8_t flag) { m->culling = flag; }
// Zero or less turns culling off but keeps the stored direction, so a later SetMeshCulling with 1
// returns to the direction set last.
void SetMeshCullMode(MeshRecord* m, int32_t value) {
    if (value <= 0) {
        m->culling = 0;
        return;
    }
    m->cullDirection = value;
    m->culling = 1;
}
void SetMeshFog(MeshRecord* m, uint8_t flag) { m->fog = flag; }
void SetMeshAmbient(MeshRecord* m, uint8_t flag) { m->ambient = flag; }
void SetMeshAlphaBlend(MeshRecord* m, uint8_t flag) { m->transparency = flag; }
void SetMeshAlphaTest(MeshRecord* m, int32_t mode) { m->alphaTestMode = mode; }
void SetMeshTransparency(MeshRecord* m, uint8_t flag, int32_t mode) {
    m->ghost = flag;
    // A mode of -1 changes the flag alone and keeps the earlier ghostMode.
    if (mode != -1) m->ghostMode = mode;
}
void HideMesh(MeshRecord* m) { m->visible = 0; }
void ShowMesh(MeshRecord* m) { m->visible = 1; }
void SetMeshDepthRead(MeshRecord* m, uint8_t flag) { m->zRead = flag; }
void SetMeshDepthWrite(MeshRecord* m, uint8_t flag) { m->zWrite = flag; }
void SetMeshDepthBias(MeshRecord* m, uint8_t flag, float slopeScaledBias, float depthBias) {
    m->depthBiasOn = flag;
    m->slopeScaleDepthBias = slopeScaledBias;
    m->depthBias = depthBias;
}

// ---- Slot sampler settings ----------------------------------------------------------------------

void SetMeshTextureFilter(MeshRecord* m, uint32_t slot, int32_t filter) {
    if (!m->textures || slot >= m->textureCount) return;
    // The filter is stored one higher than it is passed, for both magnification and minification:
    // 1 is stored as 2, and -1 wraps round to 0.
    m->textures[slot].magFilter = m->textures[slot].minFilter = uint32_t(filter) + 1;
}
void SetMeshBaseTextureFilter(MeshRecord* m, int32_t filter) { SetMeshTextureFilter(m, 0, filter); }
void SetMeshTextureModes(MeshRecord* m, uint32_t slot, int32_t addressMode, int32_t mipFilter) {
    if (!m->textures || slot >= m->textureCount) return;
    TextureSlot& s = m->textures[slot];
    s.addressU = s.addressV = uint32_t(addressMode);
    // Unlike the filter in SetMeshTextureFilter, this value is stored as given, with nothing
    // added.
    s.mipFilter = uint32_t(mipFilter);
}
void SetMeshBaseTextureModes(MeshRecord* m, int32_t addressMode, int32_t mipFilter) {
    SetMeshTextureModes(m, 0, addressMode, mipFilter);
}

// ---- Material and colour ------------------------------------------------------------------------

void SetMeshDiffuseColour(MeshRecord* m, uint32_t argb) {
    SetMaterials(m, [&](Material& t) { t.diffuse = ColourValue(argb); });
}
void SetMeshAmbientColour(MeshRecord* m, uint32_t argb) {
    SetMaterials(m, [&](Material& t) { t.ambient = ColourValue(argb); });
}
void SetMeshSpecularColour(MeshRecord* m, uint32_t argb) {
    SetMaterials(m, [&](Material& t) { t.specular = ColourValue(argb); });
}
void SetMeshEmissiveColour(MeshRecord* m, uint32_t argb) {
    SetMaterials(m, [&](Material& t) { t.emissive = ColourValue(argb); });
}
void SetMeshSpecularPower(MeshRecord* m, float power) {
    SetMaterials(m, [&](Material& t) { t.power = power; });
}

void SetMeshAlphaFactor(MeshRecord* m, float percent) {
    if (percent < 100.0f) {
        // The percentage becomes a byte, truncated and not rounded: 50 gives 127.5, then 127, and
        // alphaFactor is 0x7F000000.
        const int32_t value = Truncate(percent / 100.0f * 255.0f);
        m->alphaFactor = uint32_t(value) << 24;  // only the low byte survives
        m->alphaFactorOn = 1;
        CopyMaterialToSubsets(m);
        return;
    }
    // This is not a plain else: a NaN fails both comparisons and so leaves the factor and its
    // switch untouched. From 100 up only the switch is cleared; the old factor stays stored.
    if (percent >= 100.0f) m->alphaFactorOn = 0;
}

// Overwrites the whole material of each subset, including colours that SetMaterials gave to the
// subsets alone.
void CopyMaterialToSubsets(MeshRecord* m) {
    for (uint32_t i = 0; m->multiMaterials && i < m->multiMaterialCount; ++i)
        m->multiMaterials[i].material = m->material;
}

void CopyMeshRenderSettings(MeshRecord* d, const MeshRecord* s) {
    if (!d || !s) return;
    d->alphaFactorOn = s->alphaFactorOn;
    d->alphaFactor = s->alphaFactor;
    d->ambient = s->ambient;
    d->culling = s->culling;
    d->fog = s->fog;
    d->ghost = s->ghost;
    d->lighting = s->lighting;
    d->usesPixelShader = s->usesPixelShader;
    d->shaderSkinning = s->shaderSkinning;
    d->transparency = s->transparency;
    d->multiMaterialOn = s->multiMaterialOn;
    d->materialOn = s->materialOn;
    d->material = s->material;
    d->hasEffect = s->hasEffect;
    d->effectShared = s->effectShared;
    d->wireframe = s->wireframe;
    d->depthBiasOn = s->depthBiasOn;
    d->zRead = s->zRead;
    d->zWrite = s->zWrite;
    d->alphaTestMode = s->alphaTestMode;
    // The subsets are not copied: the destination keeps no more of them than it holds.
    const uint32_t held = d->multiMaterials ? d->multiMaterialCount : 0;
    // The count can shrink but not grow, which keeps loops over multiMaterials inside the
    // destination's array. With two subsets held, a source count of 5 gives 2 and a source count
    // of 1 gives 1.
    d->multiMaterialCount = std::min(s->multiMaterialCount, held);
    d->morphFrameCount = s->morphFrameCount;
    d->mipmapLodBias = s->mipmapLodBias;
    d->depthBias = s->depthBias;
    d->slopeScaleDepthBias = s->slopeScaleDepthBias;
    d->occluderCode = s->occluderCode;
    d->coverageClass = s->coverageClass;
    d->morphState = s->morphState;
    // Has to follow the copies above, since it spreads the new material over the newly limited
    // number of subsets.
    CopyMaterialToSubsets(d);
}

// ---- Whole-mesh vertex passes -------------------------------------------------------------------

void SetMeshVertexDiffuse(MeshRecord* m, uint32_t argb) {
    m->verticesChanged = 1;
    // The FVF test comes before the offset is used: a missing diffuse reads as offset 0, which
    // Fits accepts, and the colour would then land on the first component of each vertex.
    if (!(m->fvf & FvfDiffuseBit) || !m->vertices) return;
    const int32_t at = OffsetsOf(m)[VeDiffuse];
    if (!Fits(m, at, 1)) return;
    for (uint32_t n = 0; n < m->vertexCount; ++n)
        std::memcpy(m->vertices + size_t(n) * m->vertexSize + size_t(at) * 4, &argb, 4);
}

void FadeMesh(MeshRecord* m, float level) {
    if (m->fvf & FvfDiffuseBit) {
        // The same byte goes into alpha and all three colours: level 0.5 gives 127 and the colour
        // 0x7F7F7F7F. The mask keeps the low byte only, so 1.5 gives 382 and then 126.
        const uint32_t g = uint32_t(Truncate(level * 255.0f)) & 0xFF;
        SetMeshVertexDiffuse(m, g << 24 | g << 16 | g << 8 | g);
        return;
    }
    // Without vertex colours the level goes into the mesh's own material. Alpha stays 1 here,
    // unlike in the vertex path, and any earlier specular and emissive colours are dropped.
    m->materialOn = 1;
    m->material.diffuse = m->material.ambient = {level, level, level, 1.0f};
    m->material.specular = m->material.emissive = {0, 0, 0, 0};
}

void ScrollMeshUV(MeshRecord* m, int32_t set, float du, float dv) { TransformUV(m, set, du, dv, false); }
void ScrollMeshBaseUV(MeshRecord* m, float du, float dv) { ScrollMeshUV(m, 0, du, dv); }
void ScaleMeshUV(MeshRecord* m, int32_t set, float su, float sv) { TransformUV(m, set, su, sv, true); }
void ScaleMeshBaseUV(MeshRecord* m, float su, float sv) { ScaleMeshUV(m, 0, su, sv); }

// Each normal becomes the average of itself and the similar normals found at the same position.
// With a tolerance of 0.7, (0,0,1) and (0,1,0) at one point differ by (1 + 0 + 1) / 3, about
// 0.667, so both become (0, 0.5, 0.5). The result is not scaled back to unit length.
void SmoothMeshNormals(MeshRecord* m, float tolerance) {
    m->verticesChanged = 1;
    const VertexComponentOffsets o = OffsetsOf(m);
    if (!o[VeZ] || !o[VeNz] || !m->vertices || m->vertexCount == 0) return;
    const int32_t p = o[VeX], nn = o[VeNx];
    if (!Fits(m, p, 3) || !Fits(m, nn, 3)) return;
    const uint32_t count = m->vertexCount;
    auto position = [&](uint32_t v) {
        Vec3 r;
        std::memcpy(&r, VertexBytes(m->vertices, m->vertexSize, v, p), 12);
        return r;
    };
    std::vector<Vec3> normals(count);
    // Comparisons and sums below use this copy, never the vertices being rewritten; otherwise a
    // vertex handled later would see its neighbours' averaged normals and the result would depend
    // on order.
    for (uint32_t v = 0; v < count; ++v)
        std::memcpy(&normals[v], VertexBytes(m->vertices, m->vertexSize, v, nn), 12);
    // Vertices at exactly one position (float equality, so 0 and -0 meet and NaN meets nothing)
    // lie next to each other after a stable sort by position; each group lists its members in
    // index order.
    std::vector<Vec3> positions(count);
    for (uint32_t v = 0; v < count; ++v) positions[v] = position(v);
    // Positions with a NaN are left out before sorting. The comparison would treat a NaN as
    // equivalent to different numbers at once, which breaks the strict weak ordering that
    // std::stable_sort requires. These vertices keep their normals.
    auto isNumber = [](Vec3 a) { return a.x == a.x && a.y == a.y && a.z == a.z; };
    std::vector<uint32_t> order;
    order.reserve(count);
    for (uint32_t v = 0; v < count; ++v)
        if (isNumber(positions[v])) order.push_back(v);
    auto less = [&](uint32_t a, uint32_t b) {
        const Vec3 &pa = positions[a], &pb = positions[b];
        if (pa.x != pb.x) return pa.x < pb.x;
        if (pa.y != pb.y) return pa.y < pb.y;
        return pa.z < pb.z;
    };
    // Stability matters beyond grouping: index order within a group decides which neighbours come
    // under the MaxListed limit.
    std::stable_sort(order.begin(), order.end(), less);
    constexpr size_t MaxListed = 32;  // further matches are ignored
    for (size_t first = 0; first < order.size();) {
        size_t end = first + 1;
        while (end < order.size() && !less(order[first], order[end])) ++end;
        // A vertex alone at its position is skipped and keeps its normal bit for bit.
        for (size_t a = first; end - first > 1 && a < end; ++a) {
            const uint32_t v = order[a];
            const Vec3 own = normals[v];
            Vec3 sum = own;
            float taken = 1;
            size_t listed = 0;
            // The limit counts neighbours compared, whether or not they are within tolerance. In a
            // group of 40, each vertex is compared with the first 32 others only, which bounds the
            // work where many vertices meet.
            for (size_t b = first; b < end && listed < MaxListed; ++b) {
                if (b == a) continue;
                ++listed;
                const Vec3 other = normals[order[b]];
                const float d =
                    (std::fabs(own.y - other.y) + std::fabs(own.x - other.x) + std::fabs(own.z - other.z)) /
                    3;
                // A difference involving a NaN fails this test, so a broken normal does not spread
                // to its neighbours.
                if (d <= tolerance) {
                    sum = sum + other;
                    taken += 1;
                }
            }
            const Vec3 result = sum * (1 / taken);
            std::memcpy(VertexBytes(m->vertices, m->vertexSize, v, nn), &result, 12);
        }
        first = end;
    }
}

void GenerateMeshNormals(MeshRecord* m) {
    const VertexComponentOffsets o = OffsetsOf(m);
    // Triangle lists the mesh container holds (up to 65535 vertices) go through it; strips, fans
    // and larger meshes take the plain face sums.
    if (o[VeZ] && o[VeNz] && m->vertices) {
        // The order of the tests matters: the size is checked before the container is tried,
        // because loading a mesh of more than 65535 vertices there records an error. A failed
        // container pass also falls back to the face sums.
        if (m->primitiveType != 4 || m->vertexCount > 65535 || !ComputeMeshNormals(m)) SumFaceNormals(m);
    }
    m->verticesChanged = 1;
}

// ---- One vertex ---------------------------------------------------------------------------------

void SetVertexPosition(MeshRecord* m, uint32_t n, float x, float y, float z) {
    const VertexComponentOffsets o = OffsetsOf(m);
    const float v[3] = {x, y, z};
    // The three floats are written in one piece from x, so y and z must follow it directly. A
    // vertex number out of range is ignored by WriteValues.
    if (o[VeZ]) WriteValues(m, n, o[VeX], v, 3);
}
void SetVertexNormal(MeshRecord* m, uint32_t n, float nx, float ny, float nz) {
    const float v[3] = {nx, ny, nz};
    // Goes by the FVF bit, while the normal getters below go by the offset table alone.
    if (m->fvf & FvfNormalBit) WriteValues(m, n, OffsetsOf(m)[VeNx], v, 3);
}
void SetVertexDiffuse(MeshRecord* m, uint32_t n, uint32_t argb) {
    if (m->fvf & FvfDiffuseBit) WriteValues(m, n, OffsetsOf(m)[VeDiffuse], &argb, 1);
}
void SetVertexUV(MeshRecord* m, uint32_t n, float u, float v) {
    // Any mesh with a texture set has a first one (the count, not only its low bit).
    if (TextureSetCount(m) == 0) return;
    const VertexComponentOffsets o = OffsetsOf(m);
    WriteValues(m, n, o[VeTexU], &u, 1);
    // V has its own test because a texture set may hold a single coordinate; such a set receives
    // only u.
    if (o[VeTexV]) WriteValues(m, n, o[VeTexV], &v, 1);
}

float GetVertexPositionX(const MeshRecord* m, uint32_t n) {
    const VertexComponentOffsets o = OffsetsOf(m);
    return o[VeZ] ? ReadFloat(m, n, o[VeX]) : 0.0f;
}
float GetVertexPositionY(const MeshRecord* m, uint32_t n) {
    const VertexComponentOffsets o = OffsetsOf(m);
    return o[VeZ] ? ReadFloat(m, n, o[VeY]) : 0.0f;
}
float GetVertexPositionZ(const MeshRecord* m, uint32_t n) {
    const VertexComponentOffsets o = OffsetsOf(m);
    return o[VeZ] ? ReadFloat(m, n, o[VeZ]) : 0.0f;
}
float GetVertexNormalX(const MeshRecord* m, uint32_t n) {
    const VertexComponentOffsets o = OffsetsOf(m);
    return o[VeNz] ? ReadFloat(m, n, o[VeNx]) : 0.0f;
}
float GetVertexNormalY(const MeshRecord* m, uint32_t n) {
    const VertexComponentOffsets o = OffsetsOf(m);
    return o[VeNz] ? ReadFloat(m, n, o[VeNy]) : 0.0f;
}
float GetVertexNormalZ(const MeshRecord* m, uint32_t n) {
    const VertexComponentOffsets o = OffsetsOf(m);
    return o[VeNz] ? ReadFloat(m, n, o[VeNz]) : 0.0f;
}
// A result of 0 can mean no diffuse component, a bad vertex number or a stored colour of 0; the
// caller cannot tell them apart.
uint32_t GetVertexDiffuse(const MeshRecord* m, uint32_t n) {
    const VertexComponentOffsets o = OffsetsOf(m);
    return o[VeDiffuse] ? ReadValue<uint32_t>(m, n, o[VeDiffuse]) : 0;
}
float GetVertexUOfSet(const MeshRecord* m, uint32_t n, int32_t set) {
    // The set number is added to a component index, so it must stay within the eight sets or the
    // lookup would land on an unrelated entry. Reading therefore reaches more sets than
    // TransformUV changes.
    if (set < 0 || set > 7) return 0.0f;
    const VertexComponentOffsets o = OffsetsOf(m);
    return o[VeTexU + set] ? ReadFloat(m, n, o[VeTexU + set]) : 0.0f;
}
float GetVertexVOfSet(const MeshRecord* m, uint32_t n, int32_t set) {
    if (set < 0 || set > 7) return 0.0f;
    const VertexComponentOffsets o = OffsetsOf(m);
    return o[VeTexV + set] ? ReadFloat(m, n, o[VeTexV + set]) : 0.0f;
}
float GetVertexU(const MeshRecord* m, uint32_t n) { return GetVertexUOfSet(m, n, 0); }
float GetVertexV(const MeshRecord* m, uint32_t n) { return GetVertexVOfSet(m, n, 0); }
uint32_t GetMeshVertexCount(const MeshRecord* m) { return m->vertexCount; }
uint32_t GetMeshIndexCount(const MeshRecord* m) { return m->indexCount; }

}  // namespace korvo::objects
