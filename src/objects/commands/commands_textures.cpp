// Object texture and mapping commands: images onto every mesh of an object as its texture, in a
// given stage, or as a second stage combined with the first (modulated, added, sphere-mapped,
// cube-mapped); texture coordinates moved and scaled, sampler modes, and normals smoothed or
// recomputed. The slot work is done by the texture-slot operations on each mesh.
#include <algorithm>

#include "core/errors.h"
#include "image/image.h"
#include "objects/commands/vertex_data_internal.h"
#include "objects/core/files_internal.h"
#include "objects/core/frames_internal.h"
#include "objects/core/frustum_internal.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/model_format_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/core/pools_internal.h"
#include "objects/core/records_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/mesh/mesh_ops_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

namespace {

constexpr uint32_t OpModulate = 4, OpAdd = 7;
constexpr int32_t ErrImageNumberIllegal = 501, ErrImageMissing = 502;

void Progress(int32_t code) {
    if (CoreData* core = Module().core) core->progressCode = code;
}

template <class F>
void OnMeshes(int object, F&& f) {
    if (ObjectRecord* o = CheckedObject(object)) ForEachObjectMesh(o, f);
}

// A second texture stage on every mesh; the pools and the draw list learn of the new slots.
void StageImageOp(int object, int slot, uint32_t op, uint32_t coordinateMode, int image) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    ForEachObjectMesh(o, [&](MeshRecord* m) { SetMeshStageImageOp(m, slot, op, coordinateMode, image); });
    ObjectManager.NoteMeshChanges(o);
    ObjectManager.RequestRefresh();
}

// The vertices as the texture pass left them become the base every animation starts from.
template <class F>
void OnMeshesThenRenew(int object, F&& f) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    ForEachObjectMesh(o, f);
    RenewObjectOriginalVertices(o);
}

// 501 for an image number out of range, 502 for a missing image.
bool CheckImage(int image) {
    if (image < 1 || image > image::MaxImageNumber) {
        RecordRuntimeError(ErrImageNumberIllegal);
        return false;
    }
    auto exists = Module().images.ImageExists;
    if (!exists || !exists(image)) {
        RecordRuntimeError(ErrImageMissing);
        return false;
    }
    return true;
}

}  // namespace

void TextureObject(int object, int image) {
    Progress(12001);
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    ForEachObjectMesh(o, [&](MeshRecord* m) { SetMeshTexture(m, -1, image); });
    ObjectManager.RemoveStencilEffects(o);
    ObjectManager.NoteMeshChanges(o);
    ObjectManager.RequestRefresh();
    Progress(12002);
}

void TextureObjectStage(int object, int stage, int image) {
    Progress(11001);
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    Progress(11011);
    ForEachObjectMesh(o, [&](MeshRecord* m) { SetMeshStageImage(m, stage, image); });
    ObjectManager.RemoveStencilEffects(o);
    Progress(11021);
    ObjectManager.NoteMeshChanges(o);
    Progress(11022);
    ObjectManager.RequestRefresh();
    Progress(11023);
}

void ScrollObjectTexture(int object, float u, float v) {
    OnMeshesThenRenew(object, [&](MeshRecord* m) { ScrollMeshUV(m, 0, u, v); });
}

void ScaleObjectTexture(int object, float u, float v) { ScaleObjectTexture(object, 0, u, v); }
void ScaleObjectTexture(int object, int set, float u, float v) {
    OnMeshesThenRenew(object, [&](MeshRecord* m) { ScaleMeshUV(m, set, u, v); });
}

void SmoothObjectNormals(int object, float percent) {
    const float tolerance = std::clamp(percent, 0.0f, 100.0f) / 100.0f;
    OnMeshes(object, [&](MeshRecord* m) { SmoothMeshNormals(m, tolerance); });
}
void SmoothObjectNormals(int object, int percent) { SmoothObjectNormals(object, float(percent)); }

void GenerateObjectNormals(int object) {
    OnMeshesThenRenew(object, [](MeshRecord* m) { GenerateMeshNormals(m); });
}

void SetObjectTextureMode(int object, int addressMode, int mipFilter) {
    SetObjectTextureMode(object, 0, addressMode, mipFilter);
}
void SetObjectTextureMode(int object, int slot, int addressMode, int mipFilter) {
    OnMeshes(object, [&](MeshRecord* m) { SetMeshTextureModes(m, uint32_t(slot), addressMode, mipFilter); });
}

void SetObjectMappingModulate(int object, int image) { StageImageOp(object, 1, OpModulate, 3, image); }
void SetObjectMappingSphere(int object, int image) { StageImageOp(object, 1, OpModulate, 1, image); }
void SetObjectMappingAdd(int object, int image) { StageImageOp(object, 1, OpAdd, 3, image); }
void SetObjectMappingBlend(int object, int slot, int image, int coordinateMode, int operation) {
    StageImageOp(object, slot, uint32_t(operation), uint32_t(coordinateMode), image);
}
void SetObjectMappingBlend(int object, int image, int operation) {
    SetObjectMappingBlend(object, 1, image, 3, operation);
}
void SetObjectStageModulate(int object, int slot, int image) {
    StageImageOp(object, slot, OpModulate, 0, image);
}

void SetObjectMappingCube(int object, int image1, int image2, int image3, int image4, int image5,
                          int image6) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    const int images[6] = {image1, image2, image3, image4, image5, image6};
    for (int image : images)
        if (!CheckImage(image)) return;
    gfx::CubeTexture* cube = MakeCubeTexture(image1, image2, image3, image4, image5, image6);
    // The links keep the texture until no slot holds it: a camera rendering into a face never
    // meets a freed texture.
    if (cube) {
        LinkCubeTextureToImages(cube, images);
    } else if (auto link = Module().images.SetImageLink) {
        for (int face = 0; face < 6; ++face) link(images[face], nullptr, face);
    }
    // Every mesh holds a reference of its own, released with its slot.
    ForEachObjectMesh(o, [&](MeshRecord* m) {
        if (cube) cube->AddRef();
        SetMeshStageTexture(m, 1, cube);
    });
    ReleaseSlotTexture(cube);
    ObjectManager.NoteMeshChanges(o);
    ObjectManager.RequestRefresh();
}

}  // namespace korvo::objects
