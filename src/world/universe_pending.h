// Stand-ins for mesh operations that other parts of the library are bringing in (texture slots,
// geometry builders, shadow volumes): declared with their final signatures, defined weakly in
// universe_pending.cpp so that the real definitions replace them as they arrive.
// TODO(#31): remove once the mesh operations are merged.
#pragma once

#include <cstdint>

#include "objects/records_internal.h"

namespace korvo::objects {

int MeshRayGridCoverage(MeshRecord* mesh, int32_t raysX, int32_t raysY, int32_t raysZ);
bool CopyMeshTransformed(MeshRecord* destination, const MeshRecord* source, const math::Matrix* matrix);
bool MakeBoxMesh(bool allocate, MeshRecord* mesh, float x1, float y1, float z1, float x2, float y2, float z2,
                 uint32_t fvf, uint32_t diffuse);
void ConvertMeshToVoxelBoxes(MeshRecord* mesh, int32_t unused1, int32_t unused2, int32_t cellsX,
                             int32_t cellsY, int32_t cellsZ);
bool MakeShadowVolumeMesh(MeshRecord* source, MeshRecord** shadow, int32_t mode);
bool UpdateShadowVolume(float lightX, float lightY, float lightZ, float range, MeshRecord* source,
                        MeshRecord* shadow, const math::Matrix* world, int32_t unused = 0);
bool EnsureMeshTextureSlots(MeshRecord* mesh, int32_t slot);
void SetMeshTexture(MeshRecord* mesh, int32_t slot, int32_t image);
void SetMeshBaseTextureModes(MeshRecord* mesh, int32_t addressMode, int32_t mipFilter);
void SetMeshTransparency(MeshRecord* mesh, uint8_t flag, int32_t mode);
void LoadMeshTextures(MeshRecord* mesh, const char* folder, int32_t mode, int32_t reduction = 0,
                      const char* prefix = nullptr);
void DeleteMeshTextureImages(MeshRecord* mesh);

}  // namespace korvo::objects
