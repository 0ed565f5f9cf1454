// The tangent-space mender: from named vertex attribute arrays (positions, indices, texture
// coordinates, normals) it fills normals, texture coordinates, tangents and binormals, splitting
// vertices where texture coordinates wrap or face tangent frames disagree. Plain C++; no device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvo::objects {

// One named array: "indices" uses the integers (three per triangle), every other name three
// floats per vertex ("tex0": u, v, w).
struct VertexAttribute {
    std::string name;
    std::vector<int32_t> integers;
    std::vector<float> floats;
};

// Carries the error messages of its calls; every failure appends one.
struct TangentMender {
    std::vector<std::string> errors;
};

// Option values of MendTangentSpace.
constexpr int MenderSplitTangents = 0;     // split option: split where face frames disagree
constexpr int MenderWrapTexture = 2;       // wrap option: duplicate vertices where u or v wraps
constexpr int MenderNormaliseNormals = 5;  // weighting option: face normals normalised

// Fills `output` (its names say what is wanted) from `input`; true on success, false with a
// message in mender.errors when indices or positions are missing. `textureMatrix` (row-major 4x4,
// may be null) transforms the texture coordinates.
bool MendTangentSpace(TangentMender& mender, const std::vector<VertexAttribute>& input,
                      std::vector<VertexAttribute>& output, float creaseAngle, const float* textureMatrix,
                      int splitOption, int wrapOption, int weightingOption);

}  // namespace korvo::objects
