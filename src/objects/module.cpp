// The 3-D object library's module frame: construction (bound services, device, capabilities,
// fog and light defaults), the core record with the tables' allocation, teardown, the device
// refresh (every object goes), and the library's block of the link table.
#include <bit>
#include <cstring>
#include <new>

#include "camera/camera.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "image/image.h"
#include "memblock/memblock.h"
#include "objects/collision/collision_internal.h"
#include "objects/commands/commands_internal.h"
#include "objects/commands/vertex_data_internal.h"
#include "objects/core/files_internal.h"
#include "objects/core/model_format_internal.h"
#include "objects/core/pools_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/drawing/draw_internal.h"
#include "objects/effects/effect_classes_internal.h"
#include "objects/effects/mesh_effects_internal.h"
#include "objects/mesh/mesh_builders_internal.h"
#include "objects/mesh/mesh_ops_internal.h"
#include "objects/objects.h"
#include "vectors/vectors.h"

namespace korvo::objects {

namespace {
// The table size to allocate again at PassCoreData: the destructor frees the tables (and sets
// their size to 0, so that nothing reaches freed memory) but the refresh brings them back at
// their old size.
int32_t retainedTableSize = 0;
}  // namespace

void SetRetainedTableSize(int32_t size) { retainedTableSize = size > 0 ? size : 0; }

ObjectModule& Module() {
    static ObjectModule module;
    return module;
}

gfx::Device* Device() {
    ObjectModule& m = Module();
    if (auto get = Links().display.GetDirect3DDevice) m.device = get();
    return m.device;
}

UniverseLifecycle& UniverseHooks() {
    static UniverseLifecycle hooks;
    return hooks;
}

void BindCameraServices(const CameraServices& services) { Module().cameras = services; }
void BindVectorServices(const VectorServices& services) { Module().vectors = services; }

namespace {

void BindImageServices() {
    ImageServices& s = Module().images;
    s.GetImageTexture = image::GetImageTexture;
    s.GetImageWidth = image::GetImageWidth;
    s.GetImageName = image::GetImageName;
    s.FindOrLoadImageReduced = image::FindOrLoadImageReduced;
    s.DeleteImage = [](int n) { image::DeleteImage(n); };
    s.DeleteImageAnyNumber = image::DeleteImageAnyNumber;
    s.ImageExists = image::ImageExists;
    s.GetImageData = image::GetImageData;
    s.SetImageData = image::SetImageData;
    s.SetImageLink = image::SetImageLink;
    s.GetImageLink = image::GetImageLink;
}

void BindCameraAndVectorServices() {
    CameraServices c;
    c.AutoPositionCamera = camera::AutoPositionCamera;
    c.GetCameraRecord = camera::GetCameraRecord;
    c.SetCurrentCameraFOV = camera::SetCurrentCameraFOV;
    c.UpdateCameraView = [](int n) { camera::UpdateCameraView(n); };
    c.GetCameraPositionX = [](int n) { return camera::GetCameraPositionX(n); };
    c.GetCameraPositionY = [](int n) { return camera::GetCameraPositionY(n); };
    c.GetCameraPositionZ = [](int n) { return camera::GetCameraPositionZ(n); };
    BindCameraServices(c);
    VectorServices v;
    v.GetVector4 = vectors::GetVector4;
    v.GetMatrix = vectors::GetMatrix;
    BindVectorServices(v);
}

// The camera's view of an object's placement, for SetCameraToObjectOrientation: its look, up and
// right vectors, angles, free-rotation flag, rotation order and rotation matrix.
const camera::PositionBlock* ObjectPlacementForCamera(int object) {
    static camera::PositionBlock view;
    // The command changes nothing and records nothing without an object (instances included).
    if (!ObjectExists(object) || ObjectTable[object]->instanceOf) return nullptr;
    const ObjectRecord* o = ObjectTable[object];
    const PositionBlock& p = o->placement;
    view.look = p.look;
    view.up = p.up;
    view.right = p.right;
    view.angles = p.angle;
    view.freeRotation = p.freeRotation;
    view.rotationOrder = p.rotationOrder;
    view.rotation = p.rotationMatrix;
    return &view;
}

// The mesh pair in the memory-block module's types.
void MeshDataForMemblock(int mesh, int32_t* fvf, int32_t* vertexSize, int32_t* vertexCount,
                         uint8_t** vertices, int32_t* length, int flag) {
    if (flag != 1) return GetMeshData(mesh, nullptr, nullptr, nullptr, vertices, nullptr, flag);
    // A missing mesh changes nothing: the outputs start as the caller's values.
    uint32_t f = uint32_t(*fvf), size = uint32_t(*vertexSize), count = uint32_t(*vertexCount),
             bytes = uint32_t(*length);
    GetMeshData(mesh, &f, &size, &count, vertices, &bytes, flag);
    *fvf = int32_t(f);
    *vertexSize = int32_t(size);
    *vertexCount = int32_t(count);
    *length = int32_t(bytes);
}
bool MeshFromMemblockData(int mesh, int32_t fvf, int32_t vertexSize, const uint8_t* vertices,
                          int32_t vertexCount) {
    // The mesh it replaces goes as DeleteMesh lets it go: a vertex-data lock on it ends.
    if (mesh >= 1 && mesh < MeshTableSize) ReleaseNumberedMesh(MeshTable[mesh]);
    return MakeMeshFromData(mesh, uint32_t(fvf), uint32_t(vertexSize), vertices, uint32_t(vertexCount));
}

uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

void FreeObjectTables() {
    if (ObjectTable) {
        for (int32_t n = 0; n < ObjectTableSize; ++n) {
            delete ObjectTable[n];
            ObjectTable[n] = nullptr;
        }
    }
    ForgetWalkValues();
    delete[] ObjectTable;
    ObjectTable = nullptr;
    ObjectNumberList.Release();
    if (ObjectTableSize > 0) retainedTableSize = ObjectTableSize;
    ObjectTableSize = 0;
    ObjectNumberCount = 0;
}

}  // namespace

void Constructor(void* handle, void* imageHandle, void* handle20, void* handle13) {
    ObjectModule& m = Module();
    m.handles[0] = handle;
    m.handles[1] = imageHandle;
    m.handles[2] = handle20;
    m.handles[3] = handle13;
    BindImageServices();
    BindCameraAndVectorServices();
    m.animateLimb = [](ObjectRecord* object, FrameRecord* limb) { AnimateLimb(object, limb); };
    BindShadowVolumeHooks();
    BindMeshEffectHooks();
    // Loaded objects get the effects their meshes name.
    MeshOperations().RestoreMeshEffect = RestoreMeshEffect;
    FreeEffectErrorText();  // the last compile errors belong to the library's previous life
    ClearWorldCollisionResult();
    if (auto make = UniverseHooks().MakeDefaultUniverse) make();
    m.caps = gfx::Caps{};
    gfx::Device* d = Device();
    if (!d) return;
    d->GetDeviceCaps(&m.caps);
    d->SetRenderState(gfx::RsFogEnable, 0);
    d->SetRenderState(gfx::RsFogColor, 0);
    d->SetRenderState(gfx::RsFogVertexMode, gfx::FogLinear);
    d->SetRenderState(gfx::RsFogStart, FloatBits(0.0f));
    d->SetRenderState(gfx::RsFogEnd, FloatBits(50000.0f));
    gfx::Light light{};
    light.type = gfx::LightDirectional;
    light.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.direction = {0.1f, -0.7f, 0.2f};
    light.range = 5000.0f;
    light.attenuation0 = 1.0f;
    d->SetLight(0, &light);
    d->LightEnable(0, 1);
}

void Destructor() {
    // Every mesh goes: the vertex-data lock lets go of whatever it holds.
    NotifyMeshLock(nullptr, nullptr);
    // The universe's meshes lie in the pools: it goes before them.
    if (auto remove = UniverseHooks().DeleteUniverse) remove();
    ObjectManager.Teardown();
    FreeObjectTables();
    ReleaseCubeTextureLinks();
    // The effects and shaders hold device objects: they go before the device does.
    DeleteEffectTable();
    ReleaseShaderSlots();
    ReleaseKeptModelBlock();
    const CoreData* core = Module().core;
    // Numbered meshes survive while the window is marked active.
    if (core && core->windowActivated == 0) {
        for (int32_t n = 0; MeshTable && n < MeshTableSize; ++n) delete MeshTable[n];
        delete[] MeshTable;
        MeshTable = nullptr;
        MeshTableSize = 0;
    }
}

void SetErrorHandler(int32_t* record) {
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

void PassCoreData(CoreData* core) {
    ObjectModule& m = Module();
    m.core = core;
    Device();
    if (core) {
        core->passCount = 1;
        core->stencilModes[0] = core->stencilModes[1] = core->stencilModes[2] = 0;
    }
    // The library starts with no objects: tables of the size they had, all empty.
    if (ObjectTable) {
        NotifyMeshLock(nullptr, nullptr);
        ObjectManager.Teardown();
        FreeObjectTables();
    }
    const int32_t size = retainedTableSize;
    ObjectNumberCount = 0;
    if (size > 0) {
        ObjectTable = new (std::nothrow) ObjectRecord*[size_t(size)]();
        if (!ObjectTable || !ObjectNumberList.Reset(size)) {
            delete[] ObjectTable;
            ObjectTable = nullptr;
            ObjectNumberList.Release();
            RecordRuntimeError(9706);
        } else {
            ObjectTableSize = size;
        }
    }
    if (!ObjectManager.Reset() || !ObjectManager.SizeQueues(uint32_t(ObjectTableSize)))
        RecordRuntimeError(9706);
    ResetStencilState();
    BuildTempDataFolder();
}

void RefreshD3D(int mode) {
    ObjectModule& m = Module();
    if (mode == 0) {
        Destructor();
    } else if (mode == 1) {
        Constructor(m.handles[0], m.handles[1], m.handles[2], m.handles[3]);
        PassCoreData(m.core);
    }
}

void FillLinks(ModuleLinkTable& table) {
    ObjectLinks& o = table.objects;
    o.Constructor = Constructor;
    o.Destructor = Destructor;
    o.SetErrorHandler = SetErrorHandler;
    o.PassCoreData = PassCoreData;
    // The five drawing layers run in every camera pass; the automatic collision repairs moves
    // before the camera loop and saves the positions after it.
    o.UpdateAndDrawObjects = UpdateAndDrawObjects;
    o.DrawTransparentObjects = DrawTransparentObjects;
    o.DrawLockedObjects = DrawLockedObjects;
    o.BeginStencilEffects = BeginStencilEffects;
    o.EndStencilEffects = EndStencilEffects;
    o.SaveAutoCollisionState = [] { SaveAutoCollisionState(); };
    o.ResolveAutoCollision = [] { ResolveAutoCollision(); };
    table.display.RefreshD3D[DisplayLinks::RefreshObjects] = RefreshD3D;
    camera::RegisterObjectRecordService(ObjectPlacementForCamera);
    memblock::RegisterMeshFunctions(MeshDataForMemblock, MeshFromMemblockData);
    image::RegisterTextureReferenceHook(ClearObjectsOfTextureRef);
}

}  // namespace korvo::objects
