// The arithmetic that poses a mesh's vertices as the draw shows them: through the sampled frame
// matrices of a vertex-animation track, or skinned by the mesh's bones, and the unaligned reads
// and writes of a vertex's three floats that go with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "objects/core/records_internal.h"

namespace korvo::objects {

// A vertex's three position (or normal) floats, read and written where they lie in its vertex,
// which need not be aligned for a Vec3.
inline Vec3 Load3(const uint8_t* at) {
    Vec3 v;
    std::memcpy(&v, at, 12);
    return v;
}
inline void Store3(uint8_t* at, Vec3 v) { std::memcpy(at, &v, 12); }

// ---- Vertices posed by sampled frame matrices ---------------------------------------------------
// A track that carries sampled frame matrices poses the object's vertices itself: vertex k
// (counted over the object's meshes in list order) goes through matrix frameValues[k] of the frame
// drawn. The vertex animation draws the vertices so, and the bounds take them there.

// The matrices of the sampled frame that `frame` falls in (truncated), or null when the track
// holds none for it (its vertices are then drawn where their base copy has them).
const Matrix* SampledFrameMatrices(const AnimationTrack* track, float frame);
// Position p of vertex k through its matrix of `matrices` (the first 12 floats as a row-major
// 3 x 4); a vertex without a matrix there stays at p.
Vec3 PoseBySampledMatrix(const AnimationTrack* track, const Matrix* matrices, uint64_t k, Vec3 p);

// ---- Vertices posed by bones --------------------------------------------------------------------
// A mesh with bones is skinned from its base vertices: each vertex a bone influences becomes the
// weighted sum of its base position (and normal) under the matrices of the bones that influence
// it. The CPU skinning draws the vertices so, and the bounds take them there.

// M_b = bone b's offsetMatrix x the matrix its boneMatrices entry shows (the offset alone when
// unbound), for the `count` first bones of `mesh` into `out`.
void ComputeBoneMatrices(const MeshRecord* mesh, Matrix* out, uint32_t count);
// Where SkinVertices reads and writes: vertex v's base position at basePosition + v x baseStride
// and its skinned position at position + v x stride (three floats each); its normals likewise
// from baseNormal into normal, when both are given.
struct SkinnedArrays {
    const uint8_t* basePosition = nullptr;
    size_t baseStride = 0;
    uint8_t* position = nullptr;
    size_t stride = 0;
    const uint8_t* baseNormal = nullptr;
    uint8_t* normal = nullptr;
};
// Skins the first `count` vertices by `bones` under `matrices` (one per bone), bone by bone and
// each bone's influences in order: the first influence (v, w) on a vertex gives it w x its base
// position through M_b (affine, no division by w) and w x its base normal through M_b's upper
// 3 x 3, given back the base normal's length where that part scales by a thousandth or more
// (uniformly or not), so that scaled bones do not shorten or lengthen the normals they turn (a
// blend of bones that turn unlike shortens a normal as it does unscaled); each further influence
// adds to that. Influences naming a vertex at or past `count` are skipped. touched[v] (count
// marks, cleared by the caller) is set for every vertex an influence reached; the other vertices
// are not written.
void SkinVertices(const BoneRecord* bones, uint32_t boneCount, const Matrix* matrices, uint32_t count,
                  const SkinnedArrays& arrays, uint8_t* touched);

}  // namespace korvo::objects
