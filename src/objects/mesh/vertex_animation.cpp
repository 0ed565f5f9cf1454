// Vertex animation on the CPU: the base-vertex copy every update starts from, morphing between key
// shapes, skinning by bones and per-vertex frame matrices. The renderer's animation step calls
// AnimateLimb for every limb after the frame matrices were sampled.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "objects/core/layouts_internal.h"
#include "objects/core/posing_internal.h"
#include "objects/mesh/mesh_ops_internal.h"

namespace korvo::objects {

namespace {

// The touched marks of the last skinning, kept between calls so that a frame allocates nothing.
std::vector<uint8_t>& TouchedMarks() {
    // One buffer serves all skinning calls, so the marks hold only until the next mesh is skinned.
    static std::vector<uint8_t> marks;
    return marks;
}

// The bone matrices of the last skinning, kept likewise.
std::vector<Matrix>& BoneMatrixScratch(uint32_t count) {
    static std::vector<Matrix> matrices;
    // Resizing keeps values left by the previous mesh, so a caller must fill the matrices before
    // reading them. Growth can move the storage, which invalidates pointers taken from an earlier
    // call.
    matrices.resize(count);
    return matrices;
}

// A null object, a missing list and a negative count all give 0, so loops over the list need no
// check of their own. Single entries may still be null.
int32_t MeshListCount(const ObjectRecord* o) { return o && o->meshes && o->meshCount > 0 ? o->meshCount : 0; }

}  // namespace

// ---- Base vertices --------------------------------------------------------------------------------

void RestoreMeshVertices(MeshRecord* m) {
    if (!m || !m->baseVertices || !m->vertices) return;
    // Whole vertices are copied, not just positions, so both arrays must share one layout and
    // vertex count.
    std::memcpy(m->vertices, m->baseVertices, size_t(m->vertexCount) * m->vertexSize);
    m->verticesChanged = 1;
}

void RestoreObjectVertices(ObjectRecord* o) {
    for (int32_t i = 0; i < MeshListCount(o); ++i) RestoreMeshVertices(o->meshes[i]);
}

void RenewObjectOriginalVertices(ObjectRecord* o) {
    for (int32_t i = 0; i < MeshListCount(o); ++i) {
        MeshRecord* m = o->meshes[i];
        if (!m) continue;
        // Freeing has to come before the new copy is made; the other way round would discard the
        // base just kept.
        FreeArray(m->baseVertices);
        KeepOriginalVertices(m);
    }
}

// ---- Skinning -------------------------------------------------------------------------------------

bool SkinVerticesFromBase(MeshRecord* m, const BoneRecord* bones, uint32_t boneCount, const Matrix* matrices,
                          bool untouchedFromBase) {
    if (!m || !m->vertices || !m->baseVertices) return false;
    PositionNormalBytes at;
    if (!FindPositionNormal(m, &at)) return false;
    const uint32_t count = m->vertexCount;
    const size_t stride = m->vertexSize;
    std::vector<uint8_t>& marks = TouchedMarks();
    // Clears what the previous mesh left; a stale mark would keep an untouched vertex from being
    // put back below.
    marks.assign(count, 0);
    SkinnedArrays arrays;
    arrays.basePosition = m->baseVertices + at.position;
    arrays.baseStride = arrays.stride = stride;
    arrays.position = m->vertices + at.position;
    // A negative offset means the layout has no normals, and then only positions are skinned.
    const bool normals = at.normal >= 0;
    if (normals) {
        arrays.baseNormal = m->baseVertices + at.normal;
        arrays.normal = m->vertices + at.normal;
    }
    SkinVertices(bones, boneCount, matrices, count, arrays, marks.data());
    // With the flag set, vertices no bone touched return to their base values; otherwise they keep
    // whatever the vertex array already held.
    if (untouchedFromBase) {
        const uint8_t* const touched = marks.data();
        for (uint32_t v = 0; v < count; ++v) {
            if (touched[v]) continue;
            const size_t vertex = size_t(v) * stride;
            // 12 bytes are the three floats of a position, so other components of the vertex stay
            // as they are.
            std::memcpy(arrays.position + vertex, arrays.basePosition + vertex, 12);
            if (normals) std::memcpy(arrays.normal + vertex, arrays.baseNormal + vertex, 12);
        }
    }
    m->verticesChanged = 1;
    return true;
}

// Unlike SkinMeshVertices, this makes no base copy: a mesh without one gives false and is left
// unchanged.
bool SkinMeshFromBase(MeshRecord* m) {
    if (!m) return false;
    std::vector<Matrix>& matrices = BoneMatrixScratch(m->boneCount);
    ComputeBoneMatrices(m, matrices.data(), m->boneCount);
    return SkinVerticesFromBase(m, m->bones, m->boneCount, matrices.data(), true);
}

void SkinMeshVertices(ObjectRecord* o, FrameRecord* limb, MeshRecord* m) {
    (void)o;
    (void)limb;
    if (!m) return;
    // Must run before skinning, which reads its input from the base copy and gives up without one.
    KeepOriginalVertices(m);
    // The bone matrices once per call.
    std::vector<Matrix>& matrices = BoneMatrixScratch(m->boneCount);
    ComputeBoneMatrices(m, matrices.data(), m->boneCount);
    SkinVerticesFromBase(m, m->bones, m->boneCount, matrices.data(), false);
    m->verticesChanged = 1;
}

void SkinLimbMesh(ObjectRecord* o, FrameRecord* limb) {
    if (limb) SkinMeshVertices(o, limb, limb->mesh);
}

// ---- Morphing -------------------------------------------------------------------------------------

void MorphMeshVertices(ObjectRecord* o, FrameRecord* limb) {
    if (!o || !limb) return;
    MeshRecord* m = limb->mesh;
    if (!m || !m->morphFrames || m->morphFrameCount < 2 || !(o->playing || o->frameChanged)) return;
    o->frameChanged = 0;
    const uint32_t last = m->morphFrameCount - 1;
    // At or past the last key the last key shows; below 0 (or not a number) the first.
    uint32_t i = 0;
    float t = 0;
    const float frame = o->currentFrame;
    // Testing the upper end first keeps the cast below in range. With five keys, last is 4: frame
    // 2.25 gives i = 2 and t = 0.25, a quarter of the way from key 2 to key 3, while frame 4 or
    // more gives i = 4 and t = 0.
    if (frame >= float(last)) {
        i = last;
    } else if (frame > 0) {
        i = uint32_t(frame);
        t = frame - float(i);
    }
    m->morphFrame = i;
    const FrameRecord& a = m->morphFrames[i];
    // At the last key both ends are the same key, so nothing past the array is read.
    const FrameRecord& b = m->morphFrames[i < last ? i + 1 : last];
    // The matrix is taken whole from the earlier key, so it steps from key to key while positions
    // blend.
    limb->fileMatrix = a.fileMatrix;
    PositionNormalBytes at;
    if (m->vertices && FindPositionNormal(m, &at)) {
        // Key shapes are read with the morphing mesh's stride and position; vertices a key does
        // not hold are left as they are.
        const uint32_t stride = m->vertexSize;
        auto held = [&](const MeshRecord* k) -> uint64_t {
            if (!k || !k->vertices) return 0;
            const uint64_t bytes = uint64_t(k->vertexCount) * k->vertexSize;
            // The first test keeps the unsigned subtraction from wrapping. The last vertex needs
            // only its position to fit, not a full stride: 96 bytes with stride 32 and position 0
            // give 84 / 32 + 1 = 3 vertices.
            return bytes < uint64_t(at.position) + 12 ? 0 : (bytes - at.position - 12) / stride + 1;
        };
        const uint64_t n = std::min<uint64_t>({m->vertexCount, held(a.mesh), held(b.mesh)});
        for (uint64_t v = 0; v < n; ++v) {
            const size_t offset = size_t(v) * stride + size_t(at.position);
            const Vec3 pa = Load3(a.mesh->vertices + offset);
            const Vec3 pb = Load3(b.mesh->vertices + offset);
            // Only positions are blended; normals keep their values.
            Store3(m->vertices + offset, pa + (pb - pa) * t);
        }
    }
    m->verticesChanged = 1;
}

// ---- Per-vertex frame matrices --------------------------------------------------------------------

void ApplyVertexFrameMatrices(ObjectRecord* o) {
    if (!o) return;
    const AnimationTrack* track = o->animationSets ? o->animationSets->firstTrack : nullptr;
    if (!track) return;
    const Matrix* matrices = SampledFrameMatrices(track, o->currentFrame);
    // Counts vertices across all meshes of the object, since the sampled matrices are looked up by
    // this running number.
    uint64_t k = 0;
    for (int32_t i = 0; i < MeshListCount(o); ++i) {
        MeshRecord* m = o->meshes[i];
        if (!m) continue;
        KeepOriginalVertices(m);
        PositionNormalBytes at;
        if (!m->vertices || !m->baseVertices || !FindPositionNormal(m, &at)) {
            // A skipped mesh still uses up its numbers. If the first mesh has 100 vertices and is
            // skipped, the second still starts at k = 100.
            k += m->vertexCount;
            continue;
        }
        for (uint32_t v = 0; v < m->vertexCount; ++v, ++k) {
            const size_t offset = size_t(v) * m->vertexSize + size_t(at.position);
            // Reading from the base keeps one update's transform from piling onto the last.
            Store3(m->vertices + offset,
                   PoseBySampledMatrix(track, matrices, k, Load3(m->baseVertices + offset)));
        }
        m->verticesChanged = 1;
    }
}

// ---- The per-limb step ----------------------------------------------------------------------------

bool AnimateLimbMesh(ObjectRecord* o, FrameRecord* limb, MeshRecord* m) {
    if (!o || !m) return true;
    // Meshes without bones take the morph path, which makes its own check for whether anything
    // changed.
    if (m->boneCount == 0 || !m->bones) {
        MorphMeshVertices(o, limb);
        return true;
    }
    const bool changed = o->currentFrame != o->appliedFrame || o->frameChanged ||
                         (o->blending == 1 && o->blendWeight != o->appliedBlend);
    if (!changed) return true;
    const AnimationTrack* track = o->animationSets ? o->animationSets->firstTrack : nullptr;
    if (track && track->noFrameMatrices == 0) {
        // This poses every mesh of the object, not just this limb's, and replaces bone skinning.
        ApplyVertexFrameMatrices(o);
        return true;
    }
    // With shader skinning the vertex array is left unskinned here.
    if (!m->shaderSkinning) SkinMeshVertices(o, limb, m);
    return true;
}

bool AnimateLimb(ObjectRecord* o, FrameRecord* limb) {
    // A null limb becomes a null mesh, which returns true with nothing done.
    return AnimateLimbMesh(o, limb, limb ? limb->mesh : nullptr);
}

}  // namespace korvo::objects
