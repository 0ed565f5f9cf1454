// The arithmetic that poses a mesh's vertices as the draw shows them: through the sampled frame
// matrices of a vertex-animation track, or skinned by the mesh's bones. The vertex animation and
// the CPU skinning draw with it, and the bounds take the vertices where it puts them.
#include <cmath>

#include "objects/core/posing_internal.h"
#include "platform/math/math3d.h"

namespace korvo::objects {

// ---- Vertices posed by sampled frame matrices ---------------------------------------------------

const Matrix* SampledFrameMatrices(const AnimationTrack* track, float frame) {
    if (!track || !track->frameMatrices) return nullptr;
    // A frame outside the sampled frames poses nothing: every vertex stays at its base.
    const float f = std::trunc(frame);
    if (!(f >= 0 && f < 4294967296.0f) || uint64_t(f) >= track->frameMatrixFrames) return nullptr;
    return track->frameMatrices[uint64_t(f)];
}

Vec3 PoseBySampledMatrix(const AnimationTrack* track, const Matrix* matrices, uint64_t k, Vec3 p) {
    const uint32_t index =
        k < track->frameValueCount && track->frameValues ? track->frameValues[k] : track->frameMatrixCount;
    if (!matrices || index >= track->frameMatrixCount) return p;
    const float* m = matrices[index].data();
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

// ---- Vertices posed by bones --------------------------------------------------------------------

namespace {

// (x m11 + y m21 + z m31 + m41, ...): a row vector through the matrix, no division by w.
Vec3 TransformPointAffine(Vec3 p, const Matrix& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}
Vec3 TransformDirection(Vec3 p, const Matrix& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2]};
}

// Whether a bone matrix's 3 x 3 part keeps the length of every direction it turns, to a
// thousandth: its rows of unit length and at right angles to each other (a skeleton that only
// turns and moves, whose normals are so left exactly as the matrices give them).
bool KeepsLengths(const Matrix& m) {
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            const float d = m.m[i][0] * m.m[j][0] + m.m[i][1] * m.m[j][1] + m.m[i][2] * m.m[j][2];
            if (!(std::fabs(d - (i == j ? 1.0f : 0.0f)) <= 2e-3f)) return false;
        }
    return true;
}

// The turned normal t of a base normal n given back the length of n: a bone that scales (by a
// hundredth, or along one axis more than another) turns a normal without lengthening or shortening
// it. t as it is where it has no length to scale (a flat matrix) or the factor is not finite.
Vec3 WithLengthOf(Vec3 t, Vec3 n) {
    const float tt = math::Dot(t, t);
    if (!(tt > 0)) return t;
    const float factor = std::sqrt(math::Dot(n, n) / tt);
    return std::isfinite(factor) ? t * factor : t;
}

}  // namespace

void ComputeBoneMatrices(const MeshRecord* m, Matrix* out, uint32_t count) {
    if (!m || !out) return;
    for (uint32_t b = 0; b < count && b < m->boneCount; ++b) {
        const Matrix* frame = m->boneMatrices ? m->boneMatrices[b] : nullptr;
        out[b] = frame ? math::Multiply(m->bones[b].offsetMatrix, *frame) : m->bones[b].offsetMatrix;
    }
}

void SkinVertices(const BoneRecord* bones, uint32_t boneCount, const Matrix* matrices, uint32_t count,
                  const SkinnedArrays& a, uint8_t* touched) {
    if (!bones || !matrices || !touched || !a.basePosition || !a.position) return;
    // Everything the loop reads is held in locals: its byte stores could otherwise alias any of it.
    uint8_t* const position = a.position;
    const uint8_t* const basePosition = a.basePosition;
    const size_t stride = a.stride, baseStride = a.baseStride;
    const bool normals = a.normal && a.baseNormal;
    uint8_t* const normal = a.normal;
    const uint8_t* const baseNormal = a.baseNormal;
    for (uint32_t b = 0; b < boneCount; ++b) {
        const uint32_t* const indices = bones[b].vertexIndices;
        const float* const weights = bones[b].weights;
        const uint32_t influences = bones[b].influenceCount;
        if (!indices || !weights) continue;
        const Matrix matrix = matrices[b];
        // Normals keep the length they have in an unscaled pose: a skeleton whose bones scale
        // (a model made in centimetres, held at a hundredth, or squashed along one axis) would
        // otherwise light it black, or too bright.
        const bool scales = normals && !KeepsLengths(matrix);
        for (uint32_t k = 0; k < influences; ++k) {
            const uint32_t v = indices[k];
            // Model files are outside input: an influence past the vertices is skipped.
            if (v >= count) continue;
            const float w = weights[k];
            const size_t at = size_t(v) * stride, from = size_t(v) * baseStride;
            // The first influence on a vertex replaces its value; the others add to it.
            const bool first = !touched[v];
            Vec3 p = TransformPointAffine(Load3(basePosition + from), matrix) * w;
            if (!first) p = p + Load3(position + at);
            Store3(position + at, p);
            if (normals) {
                const Vec3 base = Load3(baseNormal + from);
                Vec3 turned = TransformDirection(base, matrix);
                if (scales) turned = WithLengthOf(turned, base);
                Vec3 n = turned * w;
                if (!first) n = n + Load3(normal + at);
                Store3(normal + at, n);
            }
            touched[v] = 1;
        }
    }
}

}  // namespace korvo::objects
