// Effects and shaders on meshes: the slots and saved format an effect needs, attaching it with its
// preparation, the built-in bump, cartoon and rainbow effects, vertex and pixel shaders held by a
// mesh (each mesh its own reference), the format reset, the stencil-shadow effect for volumes
// stretched on the card, and the library's shader-slot and effect tables at teardown.
#include <strings.h>
#include <cstring>
#include <new>

#include "objects/core/tables_internal.h"
#include "objects/effects/effect_classes_internal.h"
#include "objects/effects/mesh_effects_internal.h"
#include "objects/mesh/mesh_builders_internal.h"
#include "objects/mesh/mesh_ops_internal.h"
#include "objects/mesh/mesh_roundtrip_internal.h"

namespace korvo::objects {

VertexShaderSlot VertexShaderSlots[ShaderSlotCount];
gfx::PixelShader* PixelShaderSlots[ShaderSlotCount] = {};

namespace {

constexpr uint32_t CartoonFvf = gfx::FvfXyz | gfx::FvfNormal | gfx::FvfDiffuse;  // 82
constexpr uint32_t RainbowFvf = gfx::FvfXyz | gfx::FvfNormal;                    // 18

bool ReadCaps(gfx::Caps* caps) {
    gfx::Device* d = Module().device ? Module().device : Device();
    return d && gfx::Succeeded(d->GetDeviceCaps(caps));
}

// The image and its texture into slot `slot` (which exists).
void PutImage(MeshRecord* mesh, int32_t slot, int32_t image) {
    if (!mesh->textures || uint32_t(slot) >= mesh->textureCount) return;
    TextureSlot& s = mesh->textures[slot];
    s.imageNumber = image;
    const ImageServices& images = Module().images;
    s.texture = images.GetImageTexture ? images.GetImageTexture(image) : nullptr;
}

template <class Effect>
Effect* AttachBuiltIn(MeshRecord* mesh) {
    if (!mesh) return nullptr;
    auto* effect = new (std::nothrow) Effect;
    if (!effect) return nullptr;
    if (!BindMeshEffect(mesh, 2, effect)) {
        // The mesh keeps no pointer to an effect it could not take.
        if (mesh->effect == effect) mesh->effect = nullptr;
        delete effect;
        return nullptr;
    }
    return effect;
}

// The results of the three steps are not looked at: a missing file leaves the effect attached
// without a compiled effect, which draws the mesh's texture stages.
void LoadApplyPrepare(MeshRecord* mesh, cSpecialEffect* effect, const char* file) {
    effect->Load(file, 0, 0);
    effect->ApplyEffectMesh(mesh);
    effect->PrepareMesh(mesh);
}

}  // namespace

// ---- Capabilities -------------------------------------------------------------------------------
bool DeviceSupportsVertexShader11() {
    gfx::Caps caps{};
    return ReadCaps(&caps) && caps.vertexShaderVersion > 0xFFFE0100u;
}

bool DeviceSupportsPixelShader11() {
    gfx::Caps caps{};
    return ReadCaps(&caps) && caps.pixelShaderVersion >= 0xFFFF0101u;
}

// ---- Effects on a mesh ----------------------------------------------------------------------------
bool PrepareMeshEffectSlots(MeshRecord* mesh, int32_t count) {
    if (!mesh) return false;
    RemoveMeshEffect(mesh);
    if (!DeviceSupportsVertexShader11()) return false;
    EnsureMeshTextureSlots(mesh, count - 1);
    if (mesh->savedFvf == 0 && mesh->fvf != 0) mesh->savedFvf = mesh->fvf;
    return true;
}

bool BindMeshEffect(MeshRecord* mesh, int32_t count, cSpecialEffect* effect) {
    if (!PrepareMeshEffectSlots(mesh, count)) return false;
    mesh->hasEffect = 1;
    mesh->effect = effect;
    if (!effect) return false;
    // The effect's passes set their own pixel shaders; the mesh lets go of one it held.
    if (mesh->pixelShader) mesh->pixelShader->Release();
    mesh->pixelShader = nullptr;
    mesh->usesPixelShader = 1;
    RestoreMeshVertices(mesh);
    return true;
}

bool SetMeshEffect(MeshRecord* mesh, cSpecialEffect* effect, bool prepare) {
    if (!mesh) return false;
    if (!effect) {
        RemoveMeshEffect(mesh);
        return true;
    }
    const int32_t slots = mesh->textures ? int32_t(mesh->textureCount) : 0;
    if (!BindMeshEffect(mesh, slots, effect)) return false;
    if (!effect->noPreparation) effect->needsNormals = 1;
    FreeArray(mesh->baseVertices);
    if (effect->textureCount > cSpecialEffect::MaxTextureParameters) return false;
    if (!effect->ApplyEffectMesh(mesh)) {
        mesh->effect = nullptr;
        return false;
    }
    if (prepare) effect->PrepareMesh(mesh);
    std::memcpy(mesh->effectFile, effect->effectFile, sizeof mesh->effectFile);
    return true;
}

bool SetMeshEffectPrepared(MeshRecord* mesh, cSpecialEffect* effect) {
    return SetMeshEffect(mesh, effect, true);
}

// ---- The built-in effects -------------------------------------------------------------------------
void MakeBumpMapping(MeshRecord* mesh, int32_t image, int32_t normals) {
    cBumpMapping* effect = AttachBuiltIn<cBumpMapping>(mesh);
    if (!effect) return;
    PutImage(mesh, 1, image);
    effect->needsNormals = normals == 1 ? 1 : 0;
    LoadApplyPrepare(mesh, effect, "bump.fx");
}

void MakeCartoonShading(MeshRecord* mesh, int32_t image, int32_t secondImage) {
    cCartoonMapping* effect = AttachBuiltIn<cCartoonMapping>(mesh);
    if (!effect) return;
    PutImage(mesh, 0, image);
    PutImage(mesh, 1, secondImage);
    ResetMeshFVF(mesh, CartoonFvf);
    effect->needsNormals = 1;
    LoadApplyPrepare(mesh, effect, "cartoon.fx");
}

void MakeRainbowShading(MeshRecord* mesh, int32_t image) {
    cRainbowMapping* effect = AttachBuiltIn<cRainbowMapping>(mesh);
    if (!effect) return;
    PutImage(mesh, 0, image);
    PutImage(mesh, 1, image);
    ResetMeshFVF(mesh, RainbowFvf);
    effect->needsNormals = 1;
    LoadApplyPrepare(mesh, effect, "rainbow.fx");
}

// ---- Shaders on a mesh ----------------------------------------------------------------------------
bool SetMeshVertexShader(MeshRecord* mesh, gfx::VertexShader* shader, gfx::VertexDeclaration* declaration,
                         int32_t count) {
    if (!mesh) return false;
    ResetMeshTextureSlots(mesh);
    if (!PrepareMeshEffectSlots(mesh, count)) return false;
    // A mesh that shared its shaders with a copy still holds its references to them.
    if (shader) shader->AddRef();
    if (declaration) declaration->AddRef();
    if (mesh->vertexShader) mesh->vertexShader->Release();
    if (mesh->declarationObject) mesh->declarationObject->Release();
    mesh->vertexShader = shader;
    mesh->declarationObject = declaration;
    mesh->hasEffect = 1;
    for (int32_t i = 0; mesh->textures && i < count && uint32_t(i) < mesh->textureCount; ++i) {
        TextureSlot& s = mesh->textures[i];
        s.stage = uint32_t(i);
        s.colourOp = gfx::TopModulate;
        s.colourArg1 = gfx::TaTexture;
        s.colourArg2 = i == 0 ? uint32_t(gfx::TaDiffuse) : uint32_t(gfx::TaCurrent);
        s.texCoordMode = 0;
    }
    return true;
}

void RemoveMeshVertexShader(MeshRecord* mesh) {
    if (!mesh) return;
    mesh->hasEffect = 0;
    if (mesh->vertexShader) mesh->vertexShader->Release();
    if (mesh->declarationObject) mesh->declarationObject->Release();
    mesh->vertexShader = nullptr;
    mesh->declarationObject = nullptr;
}

void SetMeshPixelShader(MeshRecord* mesh, gfx::PixelShader* shader) {
    if (!mesh) return;
    if (shader) shader->AddRef();
    if (mesh->pixelShader) mesh->pixelShader->Release();
    mesh->pixelShader = shader;
    mesh->usesPixelShader = 1;
}

void RemoveMeshPixelShader(MeshRecord* mesh) {
    if (!mesh) return;
    // NOTE: the mesh holds a reference of its own, so the shader goes with the last holder.
    if (mesh->pixelShader) mesh->pixelShader->Release();
    mesh->pixelShader = nullptr;
    mesh->usesPixelShader = 0;
}

bool ResetMeshFVF(MeshRecord* mesh, uint32_t fvf) {
    if (!mesh) return false;
    FreeArray(mesh->baseVertices);
    if (!ConvertMeshFVF(mesh, fvf)) return false;
    return true;
}

// ---- Effects named by model files ------------------------------------------------------------------
void RestoreMeshEffect(MeshRecord* mesh, int32_t mode) {
    if (!mesh || !mesh->effectFile[0]) return;
    char file[NameSize];
    std::memcpy(file, mesh->effectFile, NameSize);
    file[NameSize - 1] = 0;
    for (cSpecialEffect* e : EffectTable) {
        if (!e || strcasecmp(e->effectFile, file) != 0) continue;
        SetMeshEffectPrepared(mesh, e);
        if (mesh->effect == e) mesh->effectShared = 1;
        return;
    }
    auto* effect = new (std::nothrow) cExternalEffect;
    if (!effect) return;
    // A file that cannot be loaded leaves the mesh as it was, its effect name kept.
    if (!effect->Load(file, 0, mode == 1 ? 1 : 0)) {
        delete effect;
        return;
    }
    SetMeshEffectPrepared(mesh, effect);
    if (mesh->effect != effect) delete effect;
}

// ---- Shadow volumes stretched on the card ----------------------------------------------------------
bool AttachStencilShadowEffect(MeshRecord* volume, const char* file) {
    if (!volume || !file) return false;
    auto* effect = new (std::nothrow) cExternalEffect;
    if (!effect) return false;
    // A file that cannot be loaded leaves the volume to the processor.
    if (!effect->Load(file, 0, 0) || !SetMeshEffectPrepared(volume, effect)) {
        if (volume->effect == effect) volume->effect = nullptr;
        volume->hasEffect = 0;
        volume->effectShared = 0;
        delete effect;
        return false;
    }
    return true;
}

void BindMeshEffectHooks() { AttachShadowVolumeEffect = AttachStencilShadowEffect; }

// ---- Teardown ---------------------------------------------------------------------------------------
void ReleaseShaderSlots() {
    for (VertexShaderSlot& s : VertexShaderSlots) {
        if (s.shader) s.shader->Release();
        if (s.declaration) s.declaration->Release();
        FreeArray(s.elements);
        s = VertexShaderSlot{};
    }
    for (gfx::PixelShader*& p : PixelShaderSlots) {
        if (p) p->Release();
        p = nullptr;
    }
}

void DeleteEffectTable() {
    for (cSpecialEffect*& e : EffectTable) {
        delete e;
        e = nullptr;
    }
}

}  // namespace korvo::objects
