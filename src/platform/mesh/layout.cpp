// Vertex layouts: where the components of a flexible vertex format or of a vertex declaration lie
// in a vertex. The one walk over FVF bits that the mesh container, the X files and the object
// library's component tables share.
#include "platform/mesh/mesh.h"

namespace korvo::mesh {

namespace {

// Floats of each declaration type (for the texture and position dimensions).
int TypeFloats(uint8_t type) {
    // Counts components, not bytes: Short2 gives 2 although both values share four bytes. Types
    // not listed fall to the default of 4.
    switch (type) {
        case gfx::DeclFloat1:
            return 1;
        case gfx::DeclFloat2:
        case gfx::DeclShort2:
        case gfx::DeclShort2N:
        case gfx::DeclUShort2N:
        case gfx::DeclFloat16x2:
            return 2;
        case gfx::DeclFloat3:
        case gfx::DeclUDec3:
        case gfx::DeclDec3N:
            return 3;
        default:
            return 4;
    }
}

}  // namespace

// Adds up sizes in the fixed order FVF components are stored in, without padding, so the order of
// the blocks below is itself the layout. Position, normal, diffuse and one two-float texture set
// give offsets 0, 12, 24 and 28, and a size of 36.
VertexLayout DescribeFvf(uint32_t fvf) {
    VertexLayout l;
    uint32_t at = 0;
    const uint32_t position = fvf & gfx::FvfPositionMask;
    if (position) {
        l.position = 0;
        // Both forms carry a fourth float, so what follows starts at 16 instead of 12.
        if (position == gfx::FvfXyzRhw || position == gfx::FvfXyzW) {
            l.positionCount = 4;
            at = 16;
        } else {
            l.positionCount = 3;
            at = 12;
            // The position codes from B1 to B5 step by two, and each adds one four-byte value
            // after x, y, z. For B3, (10 - 4) / 2 = 3 values start at 12 and the next component at
            // 24.
            if (position >= gfx::FvfXyzB1 && position <= gfx::FvfXyzB5) {
                l.blendCount = int((position - gfx::FvfXyzRhw) / 2);  // B1 (6) to B5 (14)
                l.blendWeights = int(at);
                at += 4 * uint32_t(l.blendCount);
            }
        }
    }
    if (fvf & gfx::FvfNormal) {
        l.normal = int(at);
        at += 12;
    }
    if (fvf & gfx::FvfPSize) {
        l.pointSize = int(at);
        at += 4;
    }
    if (fvf & gfx::FvfDiffuse) {
        l.diffuse = int(at);
        at += 4;
    }
    if (fvf & gfx::FvfSpecular) {
        l.specular = int(at);
        at += 4;
    }
    uint32_t sets = (fvf & gfx::FvfTexCountMask) >> gfx::FvfTexCountShift;
    // The layout's arrays hold eight sets, and the shift below would reach 32 bits at a ninth.
    if (sets > 8) sets = 8;
    l.texCount = int(sets);
    for (uint32_t i = 0; i < sets; ++i) {
        // Indexed by the two-bit code each set has from bit 16 up; code 0 means two floats, so an
        // FVF without these bits gets ordinary u, v pairs.
        static const int dims[4] = {2, 3, 4, 1};
        const int d = dims[(fvf >> (16 + 2 * i)) & 3];
        l.tex[i] = int(at);
        l.texDimensions[i] = d;
        at += 4 * uint32_t(d);
    }
    l.size = at;
    return l;
}

// Offsets come straight from the elements, in whatever order they stand; a null array leaves every
// component absent and only the size set.
VertexLayout DescribeDeclaration(const gfx::VertexElement* elements, int maxElements, uint32_t vertexSize) {
    VertexLayout l;
    l.size = vertexSize;
    for (int i = 0; elements && i < maxElements; ++i) {
        const gfx::VertexElement& e = elements[i];
        // Stream 0xFF marks the end element, so maxElements is only an upper bound.
        if (e.stream == 0xFF) break;
        const int offset = e.offset;
        switch (e.usage) {
            case gfx::DeclUsagePosition:
            case gfx::DeclUsagePositionT:
                l.position = offset;
                // A transformed position counts as four floats whatever its declared type.
                l.positionCount = e.usage == gfx::DeclUsagePositionT ? 4 : TypeFloats(e.type);
                break;
            case gfx::DeclUsageBlendWeight:
                l.blendWeights = offset;
                l.blendCount = TypeFloats(e.type);
                break;
            case gfx::DeclUsageNormal:
                l.normal = offset;
                break;
            case gfx::DeclUsagePSize:
                l.pointSize = offset;
                break;
            case gfx::DeclUsageColor:
                if (e.usageIndex == 0)
                    l.diffuse = offset;
                else if (e.usageIndex == 1)
                    l.specular = offset;
                break;
            case gfx::DeclUsageTexCoord:
                if (e.usageIndex < 8) {
                    l.tex[e.usageIndex] = offset;
                    l.texDimensions[e.usageIndex] = TypeFloats(e.type);
                    // The count is the highest index plus one, not the number of sets found: sets
                    // 0 and 2 alone give 3, with tex[1] still -1.
                    if (e.usageIndex + 1 > l.texCount) l.texCount = e.usageIndex + 1;
                }
                break;
            case gfx::DeclUsageTangent:
                l.tangent = offset;
                break;
            case gfx::DeclUsageBinormal:
                l.binormal = offset;
                break;
            default:
                break;
        }
    }
    return l;
}

VertexLayout Mesh::Layout() const {
    // A nonzero fvf wins over the declaration, and the layout's size then comes from its bits, not
    // from vertexSize.
    if (fvf) return DescribeFvf(fvf);
    return DescribeDeclaration(declaration.data(), int(declaration.size()), vertexSize);
}

}  // namespace korvo::mesh
