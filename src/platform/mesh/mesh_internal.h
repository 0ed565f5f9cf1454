// Inside the mesh container: vertex components read and written through their declaration
// elements, shared by the layout conversions, the normals, the weld and the ray tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/mesh/mesh.h"

namespace korvo::mesh {

// A component as four floats; values an element type lacks expand as (0, 0, 0, 1).
struct Float4 {
    float f[4];
};
Float4 DecodeElement(uint8_t type, const uint8_t* at);
void EncodeElement(uint8_t type, const Float4& value, uint8_t* at);

// The stream-0 element of that usage and usage index, or null.
const gfx::VertexElement* FindElement(const std::vector<gfx::VertexElement>& elements, uint8_t usage,
                                      uint8_t index);
// The position element (Position, else PositionT), or null.
const gfx::VertexElement* FindPosition(const std::vector<gfx::VertexElement>& elements);

// Every vertex position of the mesh; empty when the layout has none or it lies past the vertex.
std::vector<math::Vec3> ReadPositions(const Mesh& mesh);

}  // namespace korvo::mesh
