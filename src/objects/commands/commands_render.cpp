// Object render properties: the render flags of every mesh of an object (fill, transparency,
// culling, filtering, lighting, fog, ambient, depth read, write and bias), its material colours,
// its draw layer (ghosted, transparent, screen-locked, on top), visibility, rotation order and
// orientation, a field of view of its own, a world matrix given directly and the display of its
// bounds. Each checks the object, applies a mesh setting to every mesh and updates the layer bytes.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/errors.h"
#include "objects/commands/commands_internal.h"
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
#include "objects/mesh/mesh_builders_internal.h"
#include "objects/mesh/mesh_ops_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

// Object numbers become records here, and null tells the caller to stop. Most commands then run a
// small lambda over the object's meshes through ForEachObjectMesh, while layer, visibility and
// placement commands write the object record itself. Instances are accepted only where a command
// asks for them, since they draw their source's meshes: such commands change the instance's own
// bytes, alpha or custom data and leave the shared meshes alone. Where a layer byte changes,
// UpdateObjectSpecialFlag has to follow the write.
ObjectRecord* CheckedObject(int object, bool acceptInstance) {
    return CheckObject(object, acceptInstance) ? ObjectTable[object] : nullptr;
}

namespace {

// A byte-flag argument: the low 8 bits of the 32-bit value.
uint8_t Flag(int value) { return uint8_t(uint32_t(value) & 0xFFu); }

// Runs `f` on every mesh of a checked object (not an instance).
template <class F>
void OnMeshes(int object, F&& f) {
    // `f` is passed on as an lvalue and not forwarded, because it is called once for each mesh.
    if (ObjectRecord* o = CheckedObject(object)) ForEachObjectMesh(o, f);
}

// Sets one layer byte of a checked object (instances too) and recomputes the special flag.
void SetLayerByte(int object, uint8_t ObjectRecord::*field, uint8_t value) {
    ObjectRecord* o = CheckedObject(object, true);
    if (!o) return;
    // The byte is written first because the special flag is worked out from the bytes as they then
    // stand.
    o->*field = value;
    UpdateObjectSpecialFlag(o);
}

void SetTransparencyType(ObjectRecord* o, int32_t type) {
    ForEachObjectMesh(o, [&](MeshRecord* m) {
        m->transparency = type != 0 ? 1 : 0;
        // Only types 4 and 6 set an alpha test value. Type 4 gives transparency 1 and 207, type 2
        // gives 1 and 0, type 0 clears both.
        m->alphaTestMode = type == 4 || type == 6 ? 207 : 0;
    });
    // The layer receives the full type, not the 0 or 1 stored in the meshes.
    SetObjectTransparencyLayer(o, type);
}

// Bounds are drawn 1 percent larger than measured, so the lines of a box do not coincide with the
// faces of a mesh that fills it.
constexpr float BoundsGrowth = 1.01f;

// Frees a bounds mesh of a limb, out of the pools first.
void DropBoundsMesh(MeshRecord*& mesh) {
    if (!mesh) return;
    // A pool would otherwise keep a pointer to the deleted mesh. The argument is a reference to
    // the limb's field, so that field becomes null and a second call does nothing.
    ObjectManager.RemoveMeshFromPool(mesh, true);
    delete mesh;
    mesh = nullptr;
}

// The limb's wireframe box (and sphere unless `boxesOnly`) around its mesh's bounds; meshes that
// were there are replaced, a sphere is dropped with `boxesOnly`.
void MakeLimbBounds(FrameRecord* f, bool boxesOnly) {
    const MeshRecord* m = f->mesh;
    if (!m) return;
    // Lines only, unlit and without culling, so the far side of the shape is drawn too.
    auto style = [](MeshRecord* b) {
        b->wireframe = 1;
        b->lighting = 0;
        b->culling = 0;
    };
    const CollisionBlock& c = m->collision;
    const Vec3 centre = (c.boxMin + c.boxMax) * 0.5f;
    // Half the extent, enlarged. For a box from 0 to 10 the centre is 5 and the half size 10 *
    // 0.505 = 5.05, so the wireframe runs from -0.05 to 10.05.
    const Vec3 half = (c.boxMax - c.boxMin) * (0.5f * BoundsGrowth);
    // The new mesh is built first and the old one dropped only once that succeeded, so a failed
    // allocation or build leaves the earlier box in place.
    if (auto* box = new (std::nothrow) MeshRecord) {
        if (MakeBoxMesh(true, box, centre.x - half.x, centre.y - half.y, centre.z - half.z, centre.x + half.x,
                        centre.y + half.y, centre.z + half.z, PlaneFvf, 0xFFFFFFFFu)) {
            style(box);
            DropBoundsMesh(f->boxBoundsMesh);
            f->boxBoundsMesh = box;
        } else {
            // This mesh never reached a pool or the limb, so a plain delete is enough.
            delete box;
        }
    }
    if (boxesOnly) {
        // Runs whether or not the new box could be built.
        DropBoundsMesh(f->boundSphereMesh);
        return;
    }
    if (auto* sphere = new (std::nothrow) MeshRecord) {
        // The sphere uses the measured centre and radius of the collision block, not the middle of
        // the box. As with the box, the old sphere stays if building fails.
        if (MakeSphereMesh(true, sphere, c.centre.x, c.centre.y, c.centre.z, c.radius * BoundsGrowth, 12, 12,
                           PlaneFvf, 0xFFFFFFFFu)) {
            style(sphere);
            DropBoundsMesh(f->boundSphereMesh);
            f->boundSphereMesh = sphere;
        } else {
            delete sphere;
        }
    }
}

void ShowBounds(ObjectRecord* o, bool boxesOnly) {
    // Limbs without a frame are skipped here, and those without a mesh in MakeLimbBounds.
    for (int32_t i = 0; o->limbs && i < o->limbCount; ++i)
        if (o->limbs[i]) MakeLimbBounds(o->limbs[i], boxesOnly);
    // The new meshes go into the pools with the object.
    ObjectManager.RequestObjectRepool(o);
}

}  // namespace

// ---- Render flags --------------------------------------------------------------------------------

namespace body {

// `count` says how many of the optional settings, from filter to ambient, the caller gave. Those
// beyond it keep their present values in the meshes, and the zeros passed in their place are not
// read.
void SetObject(int object, uint8_t solid, uint8_t transparency, uint8_t cull, int count, int filter,
               uint8_t light, uint8_t fog, uint8_t ambient) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    ForEachObjectMesh(o, [&](MeshRecord* m) {
        // The argument is the reverse of the stored flag: solid 0 turns the wireframe on.
        SetMeshWireframe(m, solid == 0 ? 1 : 0);
        m->transparency = transparency != 0 ? 1 : 0;
        // Culling goes on for exactly 1, whereas any nonzero transparency counts as on.
        SetMeshCulling(m, cull == 1 ? 1 : 0);
        // The tests build on each other: a count of 3 sets filter, lighting and fog and leaves
        // ambient alone.
        if (count >= 1) SetMeshTextureFilter(m, 0, filter);
        if (count >= 2) SetMeshLighting(m, light == 1 ? 1 : 0);
        if (count >= 3) SetMeshFog(m, fog == 1 ? 1 : 0);
        if (count >= 4) SetMeshAmbient(m, ambient == 1 ? 1 : 0);
    });
    // The layer gets the byte as passed, so types above 1 are still told apart there. Unlike
    // SetObjectTransparency, this command leaves alphaTestMode untouched.
    SetObjectTransparencyLayer(o, transparency);
}

void SetObjectWireframe(int object, uint8_t flag) {
    // Only 1 switches it on; 2 or 255 switch it off like 0.
    OnMeshes(object, [&](MeshRecord* m) { SetMeshWireframe(m, flag == 1 ? 1 : 0); });
}
void SetObjectCull(int object, uint8_t mode) {
    // The mode goes through unchanged, unlike the flags around it that are reduced to 0 or 1.
    OnMeshes(object, [&](MeshRecord* m) { SetMeshCullMode(m, mode); });
}
void SetObjectLight(int object, uint8_t flag) {
    OnMeshes(object, [&](MeshRecord* m) { SetMeshLighting(m, flag == 1 ? 1 : 0); });
}
void SetObjectFog(int object, uint8_t flag) {
    OnMeshes(object, [&](MeshRecord* m) { SetMeshFog(m, flag == 1 ? 1 : 0); });
}
void SetObjectAmbient(int object, uint8_t flag) {
    OnMeshes(object, [&](MeshRecord* m) { SetMeshAmbient(m, flag == 1 ? 1 : 0); });
}

}  // namespace body

// Flag keeps the low byte before any comparison, so 256 acts as 0 and 257 as 1. The count passed
// on matches the number of optional arguments in each overload.
void SetObject(int object, int solid, int transparency, int cull) {
    body::SetObject(object, Flag(solid), Flag(transparency), Flag(cull), 0, 0, 0, 0, 0);
}
void SetObject(int object, int solid, int transparency, int cull, int filter) {
    body::SetObject(object, Flag(solid), Flag(transparency), Flag(cull), 1, filter, 0, 0, 0);
}
void SetObject(int object, int solid, int transparency, int cull, int filter, int light) {
    body::SetObject(object, Flag(solid), Flag(transparency), Flag(cull), 2, filter, Flag(light), 0, 0);
}
void SetObject(int object, int solid, int transparency, int cull, int filter, int light, int fog) {
    body::SetObject(object, Flag(solid), Flag(transparency), Flag(cull), 3, filter, Flag(light), Flag(fog),
                    0);
}
void SetObject(int object, int solid, int transparency, int cull, int filter, int light, int fog,
               int ambient) {
    body::SetObject(object, Flag(solid), Flag(transparency), Flag(cull), 4, filter, Flag(light), Flag(fog),
                    Flag(ambient));
}
void SetObjectWireframe(int object, int flag) { body::SetObjectWireframe(object, Flag(flag)); }
void SetObjectCull(int object, int mode) { body::SetObjectCull(object, Flag(mode)); }
void SetObjectLight(int object, int flag) { body::SetObjectLight(object, Flag(flag)); }
void SetObjectFog(int object, int flag) { body::SetObjectFog(object, Flag(flag)); }
void SetObjectAmbient(int object, int flag) { body::SetObjectAmbient(object, Flag(flag)); }

void SetObjectTransparency(int object, int type) {
    // The type is used at its full width here, not cut to a byte as in SetObject.
    if (ObjectRecord* o = CheckedObject(object)) SetTransparencyType(o, type);
}

void SetObjectFilter(int object, int filter) { SetObjectFilterStage(object, 0, filter); }
// The stage is cast to unsigned, so -1 becomes 4294967295 and lies beyond any slot.
void SetObjectFilterStage(int object, int stage, int filter) {
    // A stage without a slot (negative ones too) changes nothing.
    OnMeshes(object, [&](MeshRecord* m) { SetMeshTextureFilter(m, uint32_t(stage), filter); });
}

void DisableObjectZRead(int object) {
    OnMeshes(object, [](MeshRecord* m) { SetMeshDepthRead(m, 0); });
}
void EnableObjectZRead(int object) {
    OnMeshes(object, [](MeshRecord* m) { SetMeshDepthRead(m, 1); });
}
void DisableObjectZWrite(int object) {
    OnMeshes(object, [](MeshRecord* m) { SetMeshDepthWrite(m, 0); });
}
void EnableObjectZWrite(int object) {
    OnMeshes(object, [](MeshRecord* m) { SetMeshDepthWrite(m, 1); });
}
void DisableObjectZBias(int object) {
    // Switching the bias off also sets both amounts to zero, so enabling it again needs them given
    // anew.
    OnMeshes(object, [](MeshRecord* m) { SetMeshDepthBias(m, 0, 0, 0); });
}
void EnableObjectZBias(int object, float slopeScaledBias, float bias) {
    OnMeshes(object, [&](MeshRecord* m) { SetMeshDepthBias(m, 1, slopeScaledBias, bias); });
}

// ---- Colours and materials -------------------------------------------------------------------------

void ColourObject(int object, uint32_t colour) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    ForEachObjectMesh(o, [&](MeshRecord* m) {
        // The fade is set back to its full value before the colour goes in; 1.0 is what FadeObject
        // passes for 100 percent.
        FadeMesh(m, 1.0f);
        SetMeshColour(m, colour);
    });
    // Unlike the material setters below, a colour change also ends the object's stencil effects,
    // reports the mesh changes and asks for a refresh.
    ObjectManager.RemoveStencilEffects(o);
    ObjectManager.NoteMeshChanges(o);
    ObjectManager.RequestRefresh();
}

void SetObjectDiffuse(int object, uint32_t colour) {
    ObjectRecord* o = CheckedObject(object, true);
    if (!o) return;
    if (ObjectRecord* source = o->instanceOf) {
        // An instance keeps its colour in its custom data; the renderer uses it as texture factor.
        if (source->meshCount == 0 || !source->meshes) return;
        // A buffer of 4 bytes or more is reused, and bytes after the first four keep their
        // contents. Only a missing or smaller one is replaced.
        if (o->customDataSize < 4 || !o->customData) {
            // Allocation comes before the old buffer is freed, so running out of memory leaves the
            // instance's data as it was.
            uint8_t* data = AllocateArray<uint8_t>(4);
            if (!data) return;
            FreeArray(o->customData);
            o->customData = data;
            o->customDataSize = 4;
        }
        // Copied as bytes, because the buffer is a byte array with no colour type of its own.
        std::memcpy(o->customData, &colour, 4);
        return;
    }
    ForEachObjectMesh(o, [&](MeshRecord* m) { SetMeshDiffuseColour(m, colour); });
}

void SetObjectAmbience(int object, uint32_t colour) {
    OnMeshes(object, [&](MeshRecord* m) { SetMeshAmbientColour(m, colour); });
}
void SetObjectSpecular(int object, uint32_t colour) {
    OnMeshes(object, [&](MeshRecord* m) { SetMeshSpecularColour(m, colour); });
}
void SetObjectSpecularPower(int object, float power) {
    OnMeshes(object, [&](MeshRecord* m) { SetMeshSpecularPower(m, power); });
}
void SetObjectEmissive(int object, uint32_t colour) {
    OnMeshes(object, [&](MeshRecord* m) { SetMeshEmissiveColour(m, colour); });
}

void FadeObject(int object, float percent) {
    // The percentage becomes a factor, 50 giving 0.5. It is not limited here, so 150 reaches
    // FadeMesh as 1.5.
    OnMeshes(object, [&](MeshRecord* m) { FadeMesh(m, percent / 100.0f); });
}
// The cast picks the float overload; without it the function would call itself.
void FadeObject(int object, int percent) { FadeObject(object, float(percent)); }

void SetObjectAlpha(int object, float percent) {
    ObjectRecord* o = CheckedObject(object, true);
    if (!o) return;
    if (o->instanceOf) {
        // The alpha takes the top byte and the colour bytes stay 0. At 50 percent the product is
        // 127.5, cut to 127, which gives 0x7F000000.
        o->instanceAlphaColour = uint32_t(int32_t(percent / 100.0f * 255.0f)) << 24;
        o->instanceAlpha = 1;
        // An instance has no meshes of its own to mark as transparent, so its layer byte is set
        // instead, followed by the special flag.
        o->transparent = 1;
        UpdateObjectSpecialFlag(o);
        return;
    }
    ForEachObjectMesh(o, [&](MeshRecord* m) {
        // The mesh setter takes the percentage itself, not a fraction.
        SetMeshAlphaFactor(m, percent);
        m->transparency = 1;
    });
}
void SetObjectAlpha(int object, int percent) { SetObjectAlpha(object, float(percent)); }

// ---- Layers and visibility ---------------------------------------------------------------------------

void GhostObjectOn(int object) { GhostObjectOn(object, -1); }
// The overload without a mode passes -1, the same value GhostObjectOff uses.
void GhostObjectOn(int object, int mode) {
    ObjectRecord* o = CheckedObject(object, true);
    if (!o) return;
    // An instance draws its source's meshes: only its own byte changes.
    if (!o->instanceOf) ForEachObjectMesh(o, [&](MeshRecord* m) { SetMeshTransparency(m, 1, mode); });
    o->ghost = 1;
    UpdateObjectSpecialFlag(o);
}
void GhostObjectOff(int object) {
    // Instances are accepted as GhostObjectOn accepts them, so that their ghost can end.
    ObjectRecord* o = CheckedObject(object, true);
    if (!o) return;
    if (!o->instanceOf) ForEachObjectMesh(o, [](MeshRecord* m) { SetMeshTransparency(m, 0, -1); });
    o->ghost = 0;
    UpdateObjectSpecialFlag(o);
}

void HideObject(int object) {
    // Writes the record's own byte, so hiding an instance leaves its source visible and the other
    // way round.
    if (ObjectRecord* o = CheckedObject(object, true)) o->visible = 0;
}
void ShowObject(int object) {
    if (ObjectRecord* o = CheckedObject(object, true)) o->visible = 1;
}
// The member pointer tells SetLayerByte which byte to write; the four commands here differ only in
// that and in the value.
void LockObjectOn(int object) { SetLayerByte(object, &ObjectRecord::screenLocked, 1); }
void LockObjectOff(int object) { SetLayerByte(object, &ObjectRecord::screenLocked, 0); }
void EnableObjectOnTop(int object) { SetLayerByte(object, &ObjectRecord::alwaysOnTop, 1); }
void DisableObjectOnTop(int object) { SetLayerByte(object, &ObjectRecord::alwaysOnTop, 0); }

// ---- Orientation and placement -------------------------------------------------------------------------

void SetObjectRotationXYZ(int object) {
    // Only the order is stored, 0 here and 1 for ZYX. No rotation matrix is rebuilt at this point.
    if (ObjectRecord* o = CheckedObject(object, true)) o->placement.rotationOrder = 0;
}
void SetObjectRotationZYX(int object) {
    if (ObjectRecord* o = CheckedObject(object, true)) o->placement.rotationOrder = 1;
}

void SetObjectFOV(int object, float fov) {
    if (ObjectRecord* o = CheckedObject(object)) o->fieldOfView = fov;
}

void SetObjectIdentityWorld(int object, int flag) {
    if (ObjectRecord* o = CheckedObject(object)) o->identityWorld = Flag(flag);
}

void SetObjectWorldMatrix(int object, const float* matrix) {
    ObjectRecord* o = CheckedObject(object);
    // The object is checked before the matrix, so a bad number is reported even with a null
    // matrix. The caller must supply 16 floats.
    if (!o || !matrix) return;
    std::memcpy(o->placement.worldMatrix.m, matrix, sizeof o->placement.worldMatrix.m);
    // Marks the world matrix as given directly, as opposed to one worked out from position,
    // rotation and scale.
    o->placement.worldLocked = 1;
    CollisionInputsChanged();
}

void FixObjectPivot(int object) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    PositionBlock& p = o->placement;
    // Brings the rotation matrix up to date with the current angles before it is read below.
    BuildObjectRotation(o);
    // Copied by value, since the matrix it comes from is reset further down. A free rotation takes
    // precedence over the angles.
    const Matrix current = p.freeRotation ? p.freeRotationMatrix : p.rotationMatrix;
    // A pivot already in use is combined with the new rotation, so fixing twice does not lose the
    // first one.
    p.pivotMatrix = p.usePivot ? math::Multiply(current, p.pivotMatrix) : current;
    p.usePivot = 1;
    // The turn now lives in the pivot. Angles, free rotation and rotation matrix are cleared so
    // that it is not applied a second time.
    p.angle = {};
    p.freeRotation = 0;
    CollisionInputsChanged();
    p.rotationMatrix = math::Identity();
    // Comes last, so the direction vectors match the cleared rotation.
    UpdateObjectDirectionVectors(o);
}

void SetObjectToObjectOrientation(int object, int other) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    const ObjectRecord* s = CheckedObject(other);
    if (!s) return;
    PositionBlock& p = o->placement;
    const PositionBlock& q = s->placement;
    // Everything that describes the rotation is copied together: free rotation with its matrix,
    // order, angles, rotation matrix and direction vectors. Leaving one out would make them
    // disagree. Position, scale and pivot of the object stay its own.
    p.freeRotation = q.freeRotation;
    CollisionInputsChanged();
    p.freeRotationMatrix = q.freeRotationMatrix;
    p.rotationOrder = q.rotationOrder;
    p.angle = q.angle;
    p.rotationMatrix = q.rotationMatrix;
    p.look = q.look;
    p.up = q.up;
    p.right = q.right;
}

void SetObjectToLimbOrientation(int object, int other, int limb) {
    ObjectRecord* o = CheckedObject(object);
    // CheckLimb has to pass before the limb list of `other` is indexed directly on the next line.
    if (!o || !CheckLimb(other, limb)) return;
    const FrameRecord* f = ObjectTable[other]->limbs[limb];
    // Free rotation makes the matrix below count instead of the angles, which keep their values.
    o->placement.freeRotation = 1;
    CollisionInputsChanged();
    // This matrix is relative to the object that owns the limb, so that object's own world
    // rotation is not included.
    o->placement.freeRotationMatrix = f->combinedMatrix;
}

void SetObjectMipmapBias(int object, float bias) { SetObjectMipmapBias(object, -1, bias); }
void SetObjectMipmapBias(int object, int mesh, float bias) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    // -1 means all meshes. Other values index the object's mesh list, not its limbs, and an index
    // out of range or an empty slot is ignored without an error.
    if (mesh == -1) {
        ForEachObjectMesh(o, [&](MeshRecord* m) { m->mipmapLodBias = bias; });
    } else if (o->meshes && mesh >= 0 && mesh < o->meshCount && o->meshes[mesh]) {
        o->meshes[mesh]->mipmapLodBias = bias;
    }
}

// ---- Bounds ------------------------------------------------------------------------------------------

void ShowObjectBounds(int object) { ShowObjectBounds(object, 0); }
void ShowObjectBounds(int object, int boxesOnly) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    // The bounds meshes are made anew on each call, so they follow the present collision boxes.
    // Any nonzero argument leaves out the spheres.
    ShowBounds(o, boxesOnly != 0);
    o->showBounds = 1;
    ObjectManager.MarkObjectChanged(o);
}

void ShowLimbBounds(int object, int limb) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    // Boxes are built for all limbs with a mesh, and the flags below then pick the one to show.
    // Spheres from an earlier ShowObjectBounds are dropped.
    ShowBounds(o, true);
    // Cleared on every mesh first, or a limb chosen by an earlier call would stay marked beside
    // the new one.
    ForEachObjectMesh(o, [](MeshRecord* m) { m->showBounds = 0; });
    o->showBounds = 0;
    // A number without a limb or mesh is not reported; the result is that no limb is marked.
    if (limb >= 0 && limb < o->limbCount && o->limbs[limb] && o->limbs[limb]->mesh)
        o->limbs[limb]->mesh->showBounds = 1;
    ObjectManager.MarkObjectChanged(o);
}

void HideObjectBounds(int object) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    // Only the flags are cleared. The bounds meshes stay with their limbs until a later show
    // command replaces them.
    o->showBounds = 0;
    ForEachObjectMesh(o, [](MeshRecord* m) { m->showBounds = 0; });
}

}  // namespace korvo::objects
