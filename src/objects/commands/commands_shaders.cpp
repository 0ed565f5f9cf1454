// The shadow, reflection and shader-slot commands: stencil shadows and mirrors switched on per
// object (the renderer's stencil passes draw them), the shadow light and colours, and the two
// tables of 31 vertex-shader slots (an assembled shader with a declaration built element by
// element) and 31 pixel-shader slots that commands put on every mesh of an object.
#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "objects/core/frames_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/core/pools_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/drawing/draw_internal.h"
#include "objects/effects/mesh_effects_internal.h"
#include "objects/mesh/mesh_builders_internal.h"
#include "objects/objects.h"
#include "platform/mesh/mesh.h"
#include "platform/shader/shader.h"

namespace korvo::objects {

namespace {

// Each failure has its own code, recorded through RecordRuntimeError; the command then returns
// without a result value, so a caller learns of it only from the recorded error.
constexpr int32_t ErrSlotIllegal = 7701;
constexpr int32_t ErrElementCount = 7702;
constexpr int32_t ErrDeviceRefused = 7703;
constexpr int32_t ErrElementIllegal = 7704;
constexpr int32_t ErrUsageIllegal = 7705;
constexpr int32_t ErrAssembly = 7707;
constexpr int32_t ErrNoDeclaration = 7708;
// Inclusive upper bound: usages 0 to 13 pass, 14 is refused.
constexpr int32_t MaxUsage = 13;
constexpr float DefaultShaderRange = 1000.0f;
// A caster outside the view still throws its shadow into it.
constexpr float CasterCullMargin = 3000.0f;

// Slots run from 0 to ShaderSlotCount - 1. The error is recorded here, so callers simply return on
// false.
bool CheckSlot(int32_t slot) {
    if (slot < 0 || slot >= ShaderSlotCount) {
        RecordRuntimeError(ErrSlotIllegal);
        return false;
    }
    return true;
}

// The number is checked before it indexes ObjectTable, so a bad one never reaches the array.
// Callers must treat null as "do nothing".
ObjectRecord* CheckedObject(int object) { return CheckObject(object, false) ? ObjectTable[object] : nullptr; }

// Visits the object's meshes in table order, skipping empty entries; an object without a mesh
// table is passed over silently.
template <class F>
void ForEachMesh(ObjectRecord* o, F&& f) {
    for (int32_t i = 0; o->meshes && i < o->meshCount; ++i)
        if (o->meshes[i]) f(o->meshes[i]);
}

// Used after a change to the meshes' shader or vertex format, so that the object is sorted into
// the pools again by its new state.
void Repool(ObjectRecord* o) {
    ObjectManager.RepoolObject(o);
    ObjectManager.AddObjectToPool(o);
}

// A new volume takes the range its mode reads: the shader's range for a volume its effect
// stretches, the extrusion length (and the processor marker) otherwise.
void SetVolumeRange(ObjectRecord* o, MeshRecord* volume, int32_t range, int32_t mode) {
    if (mode == 1 && volume->effect) {
        // The frame tables must exist before the bones can be tied to the frames under the
        // object's root, so a failed allocation skips the attachment.
        if (volume->bones && volume->boneCount && AllocateBoneFrameTables(volume))
            AttachBonesToFrames(&volume, o->rootFrame, 1);
        // Range -1 means "not given" and becomes 1000; a range of 250 is used as 250.0.
        const float r = range == -1 ? DefaultShaderRange : float(range);
        volume->collision.cullRadius = r;
        // The effect reads the range as the mesh's radius.
        volume->collision.radius = r;
    } else {
        // Mode 1 without its effect (a missing file) is stretched on the processor as well.
        volume->collision.radius = float(range);
        // Here cullRadius holds a mode marker, not a distance. Code that reads it on a shadow
        // volume must tell the two uses apart.
        volume->collision.cullRadius = ProcessorVolumeMode;
    }
    ObjectManager.AddMeshToPool(volume, o->ownBuffers != 0);
}

// The sum of the sizes of the elements before element `k` (0-based).
uint16_t OffsetBefore(const VertexShaderSlot& s, int32_t k) {
    // With earlier elements of 12 and 8 bytes, k = 2 gives 20; k = 0 gives 0. The sum is kept in
    // 32 bits and narrowed only for the declaration's 16-bit offset field.
    uint32_t offset = 0;
    for (int32_t i = 0; i < k; ++i) offset += mesh::DeclarationTypeSize(s.elements[i].type);
    return uint16_t(offset);
}

// Gives up the slot's own references to the shader and declaration. With `elements` false the
// element list stays, so another shader file can be loaded against the same layout.
void EmptyVertexSlot(VertexShaderSlot& s, bool elements) {
    if (s.shader) s.shader->Release();
    if (s.declaration) s.declaration->Release();
    s.shader = nullptr;
    s.declaration = nullptr;
    if (elements) {
        FreeArray(s.elements);
        s.elementCount = 0;
    }
}

}  // namespace

// ---- Shadows ------------------------------------------------------------------------------------
void SetShadowOn(int object) { SetShadowOn(object, 0, -1, 0); }

// Builds the shadow volumes and then pools the object again. Mesh above 0 makes one volume from
// that mesh table entry for the first limb; otherwise every limb that has a mesh gets a volume of
// its own.
void SetShadowOn(int object, int mesh, int range, int mode) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    CoreData* core = Module().core;
    if (StencilAvailable()) {
        // Effects are taken off first, so that calling this again with another mesh, range or mode
        // starts from a fresh state instead of adding to the old one.
        ObjectManager.RemoveStencilEffects(o);
        if (!o->castsShadow) {
            if (mesh > 0) {
                FrameRecord* limb = o->limbs && o->limbCount > 0 ? o->limbs[0] : nullptr;
                MeshRecord* source = MeshTable && mesh < MeshTableSize ? MeshTable[mesh] : nullptr;
                if (limb) {
                    // The volume has to leave its pool nodes before it is deleted, or the pools
                    // would keep a pointer to freed memory. The pointer is cleared so that a
                    // failed build leaves no stale volume behind.
                    ObjectManager.ReleaseMeshPoolNodes(limb->shadowMesh, true);
                    delete limb->shadowMesh;
                    limb->shadowMesh = nullptr;
                    if (MakeShadowVolumeMesh(source, &limb->shadowMesh, mode))
                        SetVolumeRange(o, limb->shadowMesh, range, mode);
                }
            } else {
                for (int32_t i = 0; o->limbs && i < o->limbCount; ++i) {
                    FrameRecord* limb = o->limbs[i];
                    if (!limb || !limb->mesh) continue;
                    // A limb whose volume fails keeps none.
                    if (MakeShadowVolumeMesh(limb->mesh, &limb->shadowMesh, mode) && limb->shadowMesh)
                        SetVolumeRange(o, limb->shadowMesh, range, mode);
                }
            }
            o->castsShadow = 1;
            // A radius of zero or less is left as it is. A positive one is rebuilt from the
            // unscaled cullRadius, so the margin does not pile up: a cullRadius of 50 gives 3050
            // however often this runs.
            if (o->collision.scaledCullRadius > 0)
                o->collision.scaledCullRadius = o->collision.cullRadius + CasterCullMargin;
            // stencilModes[1] counts casting objects and stencilModes[2] mirrors, while
            // stencilModes[0] holds the current mode: 1 for shadows, 2 for reflection. The count
            // rises only when the object was not already casting.
            if (core) ++core->stencilModes[1];
        }
        if (core) {
            core->stencilModes[0] = 1;
            core->passCount = 1;
        }
    }
    // Mode 0 volumes are shaped at once against the current shadow light. The world matrix is
    // refreshed first because each limb's shadow is worked out from it.
    if (mode == 0 && o->castsShadow && core && core->stencilModes[0] == 1) {
        UpdateObjectWorldMatrix(o);
        for (int32_t i = 0; o->limbs && i < o->limbCount; ++i)
            if (o->limbs[i] && o->limbs[i]->shadowMesh)
                UpdateLimbShadow(o->limbs[i], o->placement.worldMatrix, ShadowLightNumber, ShadowLightPoint.x,
                                 ShadowLightPoint.y, ShadowLightPoint.z);
    }
    ObjectManager.RepoolObject(o);
    // If the object cannot be pooled with its shadow, the shadow is given up and the object is
    // pooled again without it, so it can still be drawn.
    if (!ObjectManager.AddObjectToPool(o)) {
        ObjectManager.RemoveStencilEffects(o);
        Repool(o);
    }
}

// The point counts only for light -1. With any other number x, y and z are ignored and the earlier
// point is kept.
void SetShadowLight(int light, float x, float y, float z) {
    ShadowLightNumber = light;
    if (light == -1) ShadowLightPoint = {x, y, z};
}

void SetShadowColour(int red, int green, int blue, int alpha) {
    // Packed as 0xRRGGBB: 255, 128, 0 gives 0xFF8000. Only the low byte of each part is used, so
    // 256 becomes 0 rather than 255. Alpha is held separately and unmasked.
    ObjectManager.shadowColour =
        (uint32_t(red) & 0xFFu) << 16 | (uint32_t(green) & 0xFFu) << 8 | (uint32_t(blue) & 0xFFu);
    ObjectManager.shadowAlpha = alpha;
}

// Out-of-range counts are pulled to the nearest limit: 0 becomes 1 and 100 becomes 64.
void SetShadowLayers(int count) { ObjectManager.shadowLayerCount = std::clamp(count, 1, 64); }

// ---- Reflection ---------------------------------------------------------------------------------
void SetReflectionOn(int object) {
    ObjectRecord* o = CheckedObject(object);
    if (!o || !StencilAvailable()) return;
    ObjectManager.RemoveStencilEffects(o);
    CoreData* core = Module().core;
    // The mode and pass count are set even when the object is already a mirror, but the mirror
    // count below rises only when the flag is newly set.
    if (core) {
        core->stencilModes[0] = 2;
        core->passCount = 2;
    }
    if (o->mirror) return;
    o->mirror = 1;
    if (ClipPlanesAvailable()) o->mirrorClip = 1;
    if (core) ++core->stencilModes[2];
}

void SetReflectionColour(int red, int green, int blue, int alpha) {
    // Packed as 0xAARRGGBB. Alpha needs no mask because the shift by 24 pushes its higher bits out
    // of the 32-bit value.
    ObjectManager.mirrorTint = uint32_t(alpha) << 24 | (uint32_t(red) & 0xFFu) << 16 |
                               (uint32_t(green) & 0xFFu) << 8 | (uint32_t(blue) & 0xFFu);
}

void SetStencilEffectsOff(int object) {
    if (ObjectRecord* o = CheckedObject(object)) ObjectManager.RemoveStencilEffects(o);
}

void SetGlobalShadowsOn() { ObjectManager.AllowShadows(); }
void SetGlobalShadowsOff() { ObjectManager.ForbidShadows(); }

// ---- Vertex-shader slots ------------------------------------------------------------------------
void MakeVertexShaderDeclaration(int slot, int count) {
    if (!CheckSlot(slot)) return;
    if (count <= 0) {
        RecordRuntimeError(ErrElementCount);
        return;
    }
    VertexShaderSlot& s = VertexShaderSlots[slot];
    FreeArray(s.elements);
    s.elementCount = 0;
    // One extra entry holds the end marker the device looks for. Widening before the addition
    // keeps the largest int count from overflowing.
    s.elements = AllocateArray<gfx::VertexElement>(uint64_t(count) + 1);
    if (!s.elements) {
        RecordRuntimeError(ErrDeviceRefused);
        return;
    }
    s.elementCount = count;
    s.elements[count] = gfx::DeclEnd;
}

// Elements are numbered from 1. Set them in ascending order, because each offset is worked out
// from the types stored so far; changing an earlier type later does not move the elements after
// it.
void SetVertexShaderElement(int slot, int element, int usage, int type) {
    if (!CheckSlot(slot)) return;
    VertexShaderSlot& s = VertexShaderSlots[slot];
    if (element < 1 || element > s.elementCount || !s.elements) {
        RecordRuntimeError(ErrElementIllegal);
        return;
    }
    if (usage < 0 || usage > MaxUsage) {
        RecordRuntimeError(ErrUsageIllegal);
        return;
    }
    // The offset follows from each earlier element's true size; a type the device does not know
    // counts nothing here and makes the device refuse the declaration.
    gfx::VertexElement& e = s.elements[element - 1];
    e.stream = 0;
    e.method = gfx::DeclMethodDefault;
    e.usageIndex = 0;
    e.usage = uint8_t(usage);
    e.type = uint8_t(type);
    e.offset = OffsetBefore(s, element - 1);
}

// Needs the element list to be complete. The old shader and declaration go first, so any failure
// leaves no declaration and SetVertexShaderOn refuses the slot.
void CreateVertexShaderFromFile(int slot, const char* file) {
    if (!CheckSlot(slot)) return;
    VertexShaderSlot& s = VertexShaderSlots[slot];
    EmptyVertexSlot(s, false);
    if (!file) {
        RecordRuntimeError(ErrAssembly);
        return;
    }
    const shader::AssembleResult code = shader::AssembleFile(file);
    if (!code.ok || code.tokens.empty()) {
        RecordRuntimeError(ErrAssembly);
        return;
    }
    gfx::Device* d = Device();
    if (!d || gfx::Failed(d->CreateVertexShader(code.tokens.data(), &s.shader))) {
        s.shader = nullptr;
        RecordRuntimeError(ErrDeviceRefused);
        return;
    }
    // The declaration comes last, so one that exists implies that the shader was created too.
    // SetVertexShaderOn relies on this and tests only the declaration.
    if (!s.elements || gfx::Failed(d->CreateVertexDeclaration(s.elements, &s.declaration))) {
        s.declaration = nullptr;
        RecordRuntimeError(ErrDeviceRefused);
    }
}

// The slot is only range-checked. The value goes straight to the device's constant registers and
// is not stored in the slot.
void SetVertexShaderVector(int slot, int firstRegister, int vector) {
    if (!CheckSlot(slot)) return;
    gfx::Device* d = Device();
    const VectorServices& v = Module().vectors;
    if (!d || !v.GetVector4 || firstRegister < 0) return;
    const math::Vec4 value = v.GetVector4(vector);
    const float f[4] = {value.x, value.y, value.z, value.w};
    d->SetVertexShaderConstantF(uint32_t(firstRegister), f, 1);
}

void SetVertexShaderMatrix(int slot, int firstRegister, int matrix) {
    if (!CheckSlot(slot)) return;
    gfx::Device* d = Device();
    const VectorServices& v = Module().vectors;
    if (!d || !v.GetMatrix || firstRegister < 0) return;
    const math::Matrix m = v.GetMatrix(matrix);
    // A matrix fills four registers of four floats: firstRegister 4 writes registers 4 to 7.
    d->SetVertexShaderConstantF(uint32_t(firstRegister), m.data(), 4);
}

void DeleteVertexShader(int slot) {
    if (CheckSlot(slot)) EmptyVertexSlot(VertexShaderSlots[slot], true);
}

void SetVertexShaderOn(int object, int slot) {
    ObjectRecord* o = CheckedObject(object);
    if (!o || !CheckSlot(slot)) return;
    const VertexShaderSlot& s = VertexShaderSlots[slot];
    if (!s.declaration) {
        RecordRuntimeError(ErrNoDeclaration);
        return;
    }
    // Meshes without an entry are skipped, and the slot itself is not changed, so one slot can
    // serve many objects.
    ForEachMesh(o, [&](MeshRecord* m) { SetMeshVertexShader(m, s.shader, s.declaration, 1); });
    Repool(o);
}

void SetVertexShaderOff(int object) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    ForEachMesh(o, [](MeshRecord* m) { RemoveMeshVertexShader(m); });
    Repool(o);
}

// The format bits are passed to each mesh unchecked; the object is pooled again because its vertex
// layout may differ afterwards.
void ConvertObjectFVF(int object, int fvf) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    ForEachMesh(o, [&](MeshRecord* m) { ResetMeshFVF(m, uint32_t(fvf)); });
    Repool(o);
}

// ---- Pixel-shader slots -------------------------------------------------------------------------
void CreatePixelShaderFromFile(int slot, const char* file) {
    if (!CheckSlot(slot)) return;
    // A reference to the table entry, so the device writes the new shader directly into the slot.
    // The entry is cleared before loading, and every failure therefore leaves it empty.
    gfx::PixelShader*& p = PixelShaderSlots[slot];
    if (p) p->Release();
    p = nullptr;
    if (!file) {
        RecordRuntimeError(ErrAssembly);
        return;
    }
    const shader::AssembleResult code = shader::AssembleFile(file);
    if (!code.ok || code.tokens.empty()) {
        RecordRuntimeError(ErrAssembly);
        return;
    }
    gfx::Device* d = Device();
    if (!d || gfx::Failed(d->CreatePixelShader(code.tokens.data(), &p))) {
        p = nullptr;
        RecordRuntimeError(ErrDeviceRefused);
    }
}

void DeletePixelShader(int slot) {
    if (!CheckSlot(slot)) return;
    // Meshes given the shader hold references of their own and keep drawing with it.
    if (PixelShaderSlots[slot]) PixelShaderSlots[slot]->Release();
    PixelShaderSlots[slot] = nullptr;
}

// Unlike the vertex-shader commands, this one does not pool the object again.
void SetPixelShaderOn(int object, int slot) {
    ObjectRecord* o = CheckedObject(object);
    if (!o || !CheckSlot(slot)) return;
    ForEachMesh(o, [&](MeshRecord* m) { SetMeshPixelShader(m, PixelShaderSlots[slot]); });
}

void SetPixelShaderOff(int object) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    ForEachMesh(o, [](MeshRecord* m) { RemoveMeshPixelShader(m); });
}

// An illegal slot gives 0 and also records the slot error, since CheckSlot does the test.
int VertexShaderExist(int slot) { return CheckSlot(slot) && VertexShaderSlots[slot].shader ? 1 : 0; }
int PixelShaderExist(int slot) { return CheckSlot(slot) && PixelShaderSlots[slot] ? 1 : 0; }

}  // namespace korvo::objects
