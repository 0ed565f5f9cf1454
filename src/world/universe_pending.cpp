// Weak stand-ins for the mesh operations named in universe_pending.h: just enough for the universe
// to run until the real ones are linked in. TODO(#31): remove once the mesh operations are merged.
#include "world/universe_pending.h"

#include <cstring>

#include "objects/objects_internal.h"

// A weak definition gives way at link time to an ordinary one of the same symbol, with no
// duplicate error. C++ symbols include the parameter types, so the signatures must match exactly
// for that to happen.
#define KORVO_WEAK __attribute__((weak))

namespace korvo::objects {

KORVO_WEAK int MeshRayGridCoverage(MeshRecord*, int32_t, int32_t, int32_t) { return 0; }

// A null matrix skips the loop and leaves a plain copy of the geometry.
KORVO_WEAK bool CopyMeshTransformed(MeshRecord* d, const MeshRecord* s, const math::Matrix* matrix) {
    if (!CopyMeshGeometry(d, s)) return false;
    VertexComponentOffsets o;
    GetVertexComponentOffsets(d, &o);
    for (uint32_t v = 0; matrix && d->vertices && v < d->vertexCount; ++v) {
        float* f = reinterpret_cast<float*>(d->vertices + size_t(v) * d->vertexSize);
        // All three components are read before any is written back, since each result may depend
        // on all of them.
        math::Vec3 p{f[o[VeX]], f[o[VeY]], f[o[VeZ]]};
        p = math::TransformNormal(p, *matrix);
        f[o[VeX]] = p.x, f[o[VeY]] = p.y, f[o[VeZ]] = p.z;
    }
    CalculateMeshBounds(d);
    return true;
}

KORVO_WEAK bool MakeBoxMesh(bool, MeshRecord* m, float x1, float y1, float z1, float x2, float y2, float z2,
                            uint32_t fvf, uint32_t diffuse) {
    if (!AllocateMeshData(m, fvf, 8, 36)) return false;
    // The bits of the corner number choose the sides: bit 0 x, bit 1 y, bit 2 z. Corner 5 (binary
    // 101) is x2, y1, z2.
    for (uint32_t v = 0; v < 8; ++v)
        WriteVertex(fvf, m->vertices, v, v & 1 ? x2 : x1, v & 2 ? y2 : y1, v & 4 ? z2 : z1, 0, 1, 0, diffuse,
                    0, 0);
    // Two triangles per side, in the order z1, z2, x1, x2, y1, y2. The cross product of their
    // edges points outward while each first coordinate is below its second; swapping one pair
    // turns the box inside out.
    const uint16_t faces[36] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 4, 6, 0, 6, 2,
                                1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3};
    std::memcpy(m->indices, faces, sizeof faces);
    m->primitiveType = 4;
    m->drawVertexCount = 8;
    m->drawPrimitiveCount = 12;
    CalculateMeshBounds(m);
    return true;
}

KORVO_WEAK void ConvertMeshToVoxelBoxes(MeshRecord*, int32_t, int32_t, int32_t, int32_t, int32_t) {}
// The output pointer is not written, so it holds nothing new after the false result.
KORVO_WEAK bool MakeShadowVolumeMesh(MeshRecord*, MeshRecord**, int32_t) { return false; }
KORVO_WEAK bool UpdateShadowVolume(float, float, float, float, MeshRecord*, MeshRecord*, const math::Matrix*,
                                   int32_t) {
    return true;
}

// Only ever grows the array: with 2 slots, asking for slot 4 makes 5 and copies the first two.
// Growth frees the old array, so pointers into it must not be kept across this call.
KORVO_WEAK bool EnsureMeshTextureSlots(MeshRecord* m, int32_t slot) {
    if (!m || slot < 0 || slot > 7) return false;
    if (m->textureCount >= uint32_t(slot) + 1 && m->textures) return true;
    auto* slots = new TextureSlot[size_t(slot) + 1];
    for (uint32_t i = 0; m->textures && i < m->textureCount; ++i) slots[i].CopyFrom(m->textures[i]);
    delete[] m->textures;
    m->textures = slots;
    m->textureCount = uint32_t(slot) + 1;
    return true;
}

// A negative slot means slot 0; a null mesh or a slot above 7 changes nothing.
KORVO_WEAK void SetMeshTexture(MeshRecord* m, int32_t slot, int32_t image) {
    if (slot < 0) slot = 0;
    if (!EnsureMeshTextureSlots(m, slot)) return;
    TextureSlot& t = m->textures[slot];
    t.imageNumber = image;
    // Without an image hook the texture is null, but the image number is still recorded.
    auto get = Module().images.GetImageTexture;
    t.texture = get ? get(image) : nullptr;
    t.stage = uint32_t(slot);
}

// Changes slot 0 alone, and nothing while the mesh has no slots, so the texture has to be set
// first.
KORVO_WEAK void SetMeshBaseTextureModes(MeshRecord* m, int32_t address, int32_t mip) {
    if (!m || !m->textures || !m->textureCount) return;
    m->textures[0].addressU = m->textures[0].addressV = uint32_t(address);
    m->textures[0].mipFilter = uint32_t(mip);
}

KORVO_WEAK void SetMeshTransparency(MeshRecord* m, uint8_t flag, int32_t mode) {
    if (!m) return;
    m->transparency = flag;
    // A mode of -1 keeps the current ghost mode; the flag is written either way.
    if (mode != -1) m->ghostMode = mode;
}

KORVO_WEAK void LoadMeshTextures(MeshRecord*, const char*, int32_t, int32_t, const char*) {}
KORVO_WEAK void DeleteMeshTextureImages(MeshRecord*) {}

}  // namespace korvo::objects
