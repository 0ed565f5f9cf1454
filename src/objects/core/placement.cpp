// Object placement: position, scale and Euler angles, pointing, moving along the object's own
// axes, turning, pitching and rolling in free-flight mode, reading placement back (a glued
// object's from its world matrix), the world matrices behind them with glue to another object's
// limb, the angle helpers, and loading and saving single meshes as X files.
#include <cmath>
#include <cstring>
#include <vector>

#include "objects/core/placement_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/objects.h"
#include "platform/mesh/mesh.h"
#include "platform/os/os.h"

namespace korvo::objects {

// ---- Rotations and world matrices ---------------------------------------------------------------

void BuildObjectRotation(ObjectRecord* o) {
    PositionBlock& p = o->placement;
    // Any other order leaves rotationMatrix as it was, and callers go on with that previous
    // matrix.
    if (p.rotationOrder != 0 && p.rotationOrder != 1) return;
    const Matrix x = math::RotationX(p.angle.x * DegreesToRadians);
    const Matrix y = math::RotationY(p.angle.y * DegreesToRadians);
    const Matrix z = math::RotationZ(p.angle.z * DegreesToRadians);
    // Vectors are rows here, with translation in m[3], so the left factor acts first: order 0
    // turns about X, then Y, then Z, and order 1 about Z, then Y, then X. MatrixToAngles undoes
    // the order 0 product.
    if (p.rotationOrder == 0)
        p.rotationMatrix = math::Multiply(math::Multiply(x, y), z);
    else
        p.rotationMatrix = math::Multiply(math::Multiply(z, y), x);
}

void BuildEulerRotation(ObjectRecord* o) { BuildObjectRotation(o); }

// Refills rotationMatrix from the Euler angles or the free-flight matrix. BuildObjectWorldMatrix
// needs this fresh start because it multiplies the pivot into rotationMatrix in place; in free
// flight a skipped refill would add the pivot again on each build.
void UpdateObjectRotation(ObjectRecord* o) {
    if (o->placement.freeRotation == 0)
        BuildObjectRotation(o);
    else
        o->placement.rotationMatrix = o->placement.freeRotationMatrix;
}

namespace {

// Limb world matrices derive from the object's world matrix, so a rebuilt object makes each cached
// one stale.
void ClearLimbWorldCaches(ObjectRecord* o) {
    for (int32_t i = 0; o->limbs && i < o->limbCount; ++i)
        if (o->limbs[i]) o->limbs[i]->worldValid = 0;
}

// The object a glue points at, when it exists and has that limb.
ObjectRecord* GlueTarget(const ObjectRecord* o, FrameRecord** limb) {
    const PositionBlock& p = o->placement;
    // Slot 0 is not a valid glue target. On a null return *limb is left untouched.
    if (!p.glued || p.gluedObject <= 0 || p.gluedObject >= ObjectTableSize) return nullptr;
    ObjectRecord* target = ObjectTable[p.gluedObject];
    if (!target || target == o) return nullptr;
    // The sign of gluedLimb is a flag, not part of the number: -3 means limb 3 with its
    // translation alone. Limb 0 has no such negative form.
    const int32_t n = p.gluedLimb < 0 ? -p.gluedLimb : p.gluedLimb;
    if (n < 0 || n >= target->limbCount || !target->limbs || !target->limbs[n]) return nullptr;
    *limb = target->limbs[n];
    return target;
}

}  // namespace

void BuildObjectWorldMatrix(ObjectRecord* o, const FrameRecord* parentLimb) {
    if (!o) return;
    PositionBlock& p = o->placement;
    // A locked world matrix stays as it is, and the limb caches that were built from it stay valid
    // too.
    if (p.worldLocked == 1) return;
    CollisionInputsChanged();
    const Matrix scaling = math::Scaling(p.scale.x, p.scale.y, p.scale.z);
    const Matrix translation = math::Translation(p.position.x, p.position.y, p.position.z);
    UpdateObjectRotation(o);
    // The pivot is the left factor, so it acts before the object's own rotation.
    if (p.usePivot) p.rotationMatrix = math::Multiply(p.pivotMatrix, p.rotationMatrix);
    p.scaleRotation = math::Multiply(scaling, p.rotationMatrix);
    // Scale, then rotation, then translation. With scale 2, a Y angle of 90 and position (10, 0,
    // 0), the point (1, 0, 0) becomes (2, 0, 0), then (0, 0, -2), then (10, 0, -2).
    p.worldMatrix = math::Multiply(p.scaleRotation, translation);
    if (p.glued && parentLimb) {
        // For a glued object the matrix built so far is relative to the limb; this step carries it
        // into the world. scaleRotation then takes the full product, translation included.
        p.worldMatrix = math::Multiply(p.worldMatrix, parentLimb->worldMatrix);
        p.scaleRotation = p.worldMatrix;
    }
    ClearLimbWorldCaches(o);
}

void UpdateObjectWorldMatrix(ObjectRecord* o) {
    if (!o) return;
    FrameRecord* firstLimb = nullptr;
    if (!GlueTarget(o, &firstLimb)) {
        // Not glued to anything (the common case, every frame for every object): no chain.
        BuildObjectWorldMatrix(o, nullptr);
        return;
    }
    // The chain of glue parents, outermost last; a cycle or a missing target ends it.
    std::vector<ObjectRecord*> chain{o};
    // limbs[i] is the limb of chain[i + 1] that chain[i] is glued to, so this list is one shorter
    // than the chain.
    std::vector<FrameRecord*> limbs;
    for (;;) {
        FrameRecord* limb = nullptr;
        ObjectRecord* target = GlueTarget(chain.back(), &limb);
        if (!target) break;
        bool seen = false;
        // With A glued to B, B to C and C to A, the chain stops at A, B, C, and C is placed as if
        // unglued. Without this test the loop would not end.
        for (ObjectRecord* c : chain) seen = seen || c == target;
        if (seen) break;
        chain.push_back(target);
        limbs.push_back(limb);
    }
    BuildObjectWorldMatrix(chain.back(), nullptr);
    // Works from the outermost parent inwards, since each step needs its target's finished world
    // matrix. For A glued to B and B to C, C is built first, then B on C's limb, then A on B's
    // limb.
    for (size_t i = chain.size() - 1; i > 0; --i) {
        ObjectRecord* target = chain[i];
        FrameRecord* limb = limbs[i - 1];
        ObjectRecord* glued = chain[i - 1];
        // The limb's world matrix from its combined matrix, or from its translation alone for a
        // negative limb number; the target's own matrices stay as they are.
        FrameRecord place;
        place.combinedMatrix = limb->combinedMatrix;
        if (glued->placement.gluedLimb < 0) {
            const Matrix& c = limb->combinedMatrix;
            // Drops the limb's own rotation and scale. The target's world matrix is still applied
            // below, so the glued object keeps turning with the target as a whole.
            place.combinedMatrix = math::Translation(c.m[3][0], c.m[3][1], c.m[3][2]);
        }
        UpdateLimbWorldMatrix(target, &place, limb->mesh);
        BuildObjectWorldMatrix(glued, &place);
    }
}

void UpdateLimbWorldMatrix(ObjectRecord* o, FrameRecord* limb, const MeshRecord* mesh) {
    if (!o || !limb) return;
    // A limb whose mesh has bones takes the object's world matrix directly and its combinedMatrix
    // is ignored. Other limbs apply combinedMatrix first, then the object's world matrix.
    if (mesh && mesh->boneCount)
        limb->worldMatrix = o->placement.worldMatrix;
    else
        limb->worldMatrix = math::Multiply(limb->combinedMatrix, o->placement.worldMatrix);
}

// Derives look, up and right by rotating the Z, Y and X axes. Pivot, scale and glue play no part,
// so these vectors describe the object's own rotation. In Euler mode this also rewrites
// rotationMatrix without the pivot, which is why SetAngles and Turn call Moved afterwards to
// rebuild the world matrix.
void UpdateObjectDirectionVectors(ObjectRecord* o) {
    PositionBlock& p = o->placement;
    Matrix r;
    if (p.freeRotation) {
        r = p.freeRotationMatrix;
    } else {
        BuildObjectRotation(o);
        r = p.rotationMatrix;
    }
    p.look = math::TransformCoord(Vec3{0, 0, 1}, r);
    p.up = math::TransformCoord(Vec3{0, 1, 0}, r);
    p.right = math::TransformCoord(Vec3{1, 0, 0}, r);
}

void SetObjectRotationMode(ObjectRecord* o, uint8_t mode) {
    PositionBlock& p = o->placement;
    // On entering free flight the matrix is seeded from the current Euler angles, so the object
    // keeps its orientation. When the mode is already 1 the accumulated matrix must not be
    // overwritten.
    if (mode != p.freeRotation && mode == 1) {
        BuildObjectRotation(o);
        p.freeRotationMatrix = p.rotationMatrix;
    }
    // Keeps the Euler angles in step with the matrix found on this call. Going back to mode 0 does
    // no conversion and resumes from the angles stored last.
    if (mode == 1) p.angle = MatrixToAngles(p.freeRotationMatrix);
    p.freeRotation = mode;
    CollisionInputsChanged();
}

void UpdateObjectSpecialFlag(ObjectRecord* o) {
    o->specialDraw = (o->alwaysOnTop || o->transparent || o->screenLocked || o->ghost) ? 1 : 0;
}

void SetObjectTransparencyMode(ObjectRecord* o, int32_t mode) {
    // Modes 2, 3, 5 and 6 count as transparent, and 5 is also depth sorted; mode 4, for example,
    // is neither. The flags must be set before UpdateObjectSpecialFlag, which reads transparent.
    o->transparent = (mode == 2 || mode == 3 || mode == 5 || mode == 6) ? 1 : 0;
    o->depthSorted = mode == 5 ? 1 : 0;
    UpdateObjectSpecialFlag(o);
}

void SetObjectTransparencyLayer(ObjectRecord* o, int32_t mode) { SetObjectTransparencyMode(o, mode); }

// ---- Angles -------------------------------------------------------------------------------------

float WrapAngle(float a) {
    // Moves the angle by one turn per pass: 725 becomes 365, then 5, and -90 becomes 270. The pass
    // limit ends the loop for infinities and for values so large that subtracting 360 no longer
    // changes them; 36000 and above give 0.
    for (int pass = 0; pass < 100; ++pass) {
        if (a < 0)
            a += 360.0f;
        else if (a >= 360.0f)
            a -= 360.0f;
        else
            return a;
    }
    return 0.0f;
}

Vec3 GetPointAtAngles(Vec3 from, Vec3 to) {
    constexpr double Turn = 6.283185258507729;
    Vec3 d = to - from;
    double y = std::atan2(double(d.x), double(d.z));
    if (y < 0) y += Turn;
    if (y >= Turn) y -= Turn;
    // Turning the direction back by y puts it in the plane x = 0, so the pitch can be read from y
    // and z alone. From the origin to (1, 1, 0), y is 90 degrees, the direction becomes (0, 1, 1),
    // and x is -45, returned as 315.
    d = math::TransformCoord(d, math::RotationY(float(-y)));
    double x = -std::atan2(double(d.y), double(d.z));
    if (x < 0) x += Turn;
    if (x >= Turn) x -= Turn;
    return {WrapAngle(float(x * RadiansToDegrees)), WrapAngle(float(y * RadiansToDegrees)), 0.0f};
}

Vec3 MatrixToAngles(const Matrix& m) {
    const float s = m.m[0][2];
    // Rounding can push this element slightly past 1, where asin would return NaN. X and Z are
    // then reported as 0.
    if (std::fabs(s) > 1.0f) {
        // Past the poles asin(-s) is -90 degrees times the sign of s.
        return {0.0f, (s > 0 ? -1.0f : 1.0f) * 1.5707963705062866f * RadiansToDegrees, 0.0f};
    }
    // In the X, Y, Z product, m[0][2] is -sin(y), while the pairs given to atan2 share the factor
    // cos(y), which cancels out.
    return {float(std::atan2(m.m[1][2], m.m[2][2])) * RadiansToDegrees,
            float(std::asin(-s)) * RadiansToDegrees,
            float(std::atan2(m.m[0][1], m.m[0][0])) * RadiansToDegrees};
}

Vec3 MatrixToEulerAngles(const Matrix& m) { return MatrixToAngles(m); }

// ---- Placement commands -------------------------------------------------------------------------

namespace {

// Gate for the commands below: a number that fails the check yields null, so the setters do
// nothing and the readers return 0.
ObjectRecord* Placed(int object) { return CheckObjectOrInstance(object) ? ObjectTable[object] : nullptr; }

// Final step of each placement change. The collision change is reported here as well as in
// BuildObjectWorldMatrix because that one returns early for a locked matrix. A plain move leaves
// collisionCurrent alone; turning and scaling clear it.
void Moved(ObjectRecord* o, bool rotated) {
    o->collision.moved = 1;
    if (rotated) o->collision.collisionCurrent = 0;
    CollisionInputsChanged();
    UpdateObjectWorldMatrix(o);
}

void SetAngles(int object, int which, float x, float y, float z) {
    ObjectRecord* o = Placed(object);
    if (!o) return;
    // Leaves free flight before the angles are written, so that the rotation is built from them.
    // When one axis is set, the other two keep their stored values.
    SetObjectRotationMode(o, 0);
    Vec3& a = o->placement.angle;
    if (which < 0)
        a = {x, y, z};
    else if (which == 0)
        a.x = x;
    else if (which == 1)
        a.y = y;
    else
        a.z = z;
    UpdateObjectDirectionVectors(o);
    Moved(o, true);
}

void Turn(int object, const Matrix& by) {
    ObjectRecord* o = Placed(object);
    if (!o) return;
    SetObjectRotationMode(o, 1);
    // The new turn is the left factor and so acts before the existing rotation, which makes it a
    // turn about the object's own axes rather than the world's.
    o->placement.freeRotationMatrix = math::Multiply(by, o->placement.freeRotationMatrix);
    UpdateObjectDirectionVectors(o);
    Moved(o, true);
}

void Shift(int object, Vec3 PositionBlock::*axis, float distance) {
    ObjectRecord* o = Placed(object);
    if (!o) return;
    // The axis is one of the direction vectors, picked by member pointer. They carry no scale, so
    // distance is in units of the position whatever the object's size.
    o->placement.position = o->placement.position + o->placement.*axis * distance;
    Moved(o, false);
}

}  // namespace

void ScaleObject(int object, float x, float y, float z) {
    ObjectRecord* o = Placed(object);
    if (!o) return;
    // Scale arrives in percent: 100 keeps the size and 50 halves it.
    o->placement.scale = {x / 100.0f, y / 100.0f, z / 100.0f};
    const Vec3& s = o->placement.scale;
    // The largest axis scales the radius, so the sphere still encloses an unevenly scaled object:
    // 100, 200, 50 gives a factor of 2.
    const float m = std::max(s.x, std::max(s.y, s.z));
    CollisionBlock& c = o->collision;
    c.scaledRadius = c.radius * m;
    if (c.scaledCullRadius > 0) {
        c.scaledCullRadius = c.cullRadius * m;
        if (o->castsShadow && c.scaledCullRadius > 0) c.scaledCullRadius = c.cullRadius + 3000.0f;
    }
    Moved(o, true);
}

void PositionObject(int object, float x, float y, float z) {
    ObjectRecord* o = Placed(object);
    if (!o) return;
    // Must be saved before the new position overwrites it.
    o->placement.previousPosition = o->placement.position;
    o->placement.position = {x, y, z};
    Moved(o, false);
}

void RotateObject(int object, float x, float y, float z) { SetAngles(object, -1, x, y, z); }
void XRotateObject(int object, float x) { SetAngles(object, 0, x, 0, 0); }
void YRotateObject(int object, float y) { SetAngles(object, 1, 0, y, 0); }
void ZRotateObject(int object, float z) { SetAngles(object, 2, 0, 0, z); }

void PointObject(int object, float x, float y, float z) {
    ObjectRecord* o = Placed(object);
    if (!o) return;
    const Vec3 a = GetPointAtAngles(o->placement.position, Vec3{x, y, z});
    SetAngles(object, -1, a.x, a.y, a.z);
}

void MoveObject(int object, float distance) {
    ObjectRecord* o = Placed(object);
    if (!o) return;
    o->placement.previousPosition = o->placement.position;
    o->placement.position = o->placement.position + o->placement.look * distance;
    Moved(o, false);
}

void MoveObjectLeft(int object, float d) { Shift(object, &PositionBlock::right, -d); }
void MoveObjectRight(int object, float d) { Shift(object, &PositionBlock::right, d); }
void MoveObjectUp(int object, float d) { Shift(object, &PositionBlock::up, d); }
void MoveObjectDown(int object, float d) { Shift(object, &PositionBlock::up, -d); }

// A positive Y angle turns the look vector from +Z towards +X, which is right. A positive X angle
// tips it down and a positive Z angle rolls up towards the left, hence the signs in this group.
void TurnObjectLeft(int object, float a) { Turn(object, math::RotationY(-a * DegreesToRadians)); }
void TurnObjectRight(int object, float a) { Turn(object, math::RotationY(a * DegreesToRadians)); }
void PitchObjectUp(int object, float a) { Turn(object, math::RotationX(-a * DegreesToRadians)); }
void PitchObjectDown(int object, float a) { Turn(object, math::RotationX(a * DegreesToRadians)); }
void RollObjectLeft(int object, float a) { Turn(object, math::RotationZ(a * DegreesToRadians)); }
void RollObjectRight(int object, float a) { Turn(object, math::RotationZ(-a * DegreesToRadians)); }

namespace {

float PositionComponent(int object, int axis) {
    ObjectRecord* o = Placed(object);
    if (!o) return 0;
    // A glued object's position field is relative to its limb, so the world position is read from
    // the translation row. The matrices are rebuilt first because the parent may have moved since
    // the last build.
    if (o->placement.glued) {
        FrameRecord* limb = nullptr;
        if (ObjectRecord* parent = GlueTarget(o, &limb)) UpdateObjectWorldMatrix(parent);
        UpdateObjectWorldMatrix(o);
        return o->placement.worldMatrix.m[3][axis];
    }
    const Vec3& p = o->placement.position;
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

float AngleComponent(int object, int axis) {
    ObjectRecord* o = Placed(object);
    if (!o) return 0;
    const Vec3& a = o->placement.angle;
    return axis == 0 ? a.x : axis == 1 ? a.y : a.z;
}

}  // namespace

float ObjectPositionX(int object) { return PositionComponent(object, 0); }
float ObjectPositionY(int object) { return PositionComponent(object, 1); }
float ObjectPositionZ(int object) { return PositionComponent(object, 2); }
float ObjectAngleX(int object) { return AngleComponent(object, 0); }
float ObjectAngleY(int object) { return AngleComponent(object, 1); }
float ObjectAngleZ(int object) { return AngleComponent(object, 2); }

// ---- X mesh files -------------------------------------------------------------------------------

namespace {

// A mesh record from a CPU mesh as a triangle list: 16-bit indices when every index fits,
// otherwise one vertex per corner without indices.
MeshRecord* MeshFromContainer(const mesh::Mesh& c) {
    auto* m = new MeshRecord;
    const uint32_t vertices = c.VertexCount();
    // 65536 vertices still fit, as the highest index is then 65535. A mesh with 70000 indices is
    // unrolled into 70000 vertices instead.
    const bool plain = vertices > 65536 || c.indices.size() > 65535;
    m->fvf = c.fvf;
    m->vertexSize = c.vertexSize;
    if (!c.fvf) {
        for (size_t i = 0; i < c.declaration.size() && i < size_t(DeclarationSize); ++i)
            m->declaration[i] = c.declaration[i];
    }
    if (plain) {
        const uint64_t corners = c.indices.size();
        m->vertices = AllocateArray<uint8_t>(corners * c.vertexSize);
        if (corners && !m->vertices) {
            delete m;
            return nullptr;
        }
        // Copies one vertex per corner in index order, so shared vertices are duplicated and the
        // result draws without indices.
        for (uint64_t k = 0; k < corners; ++k)
            std::memcpy(m->vertices + k * c.vertexSize,
                        c.vertices.data() + size_t(c.indices[k]) * c.vertexSize, c.vertexSize);
        m->vertexCount = uint32_t(corners);
    } else {
        m->vertices = AllocateArray<uint8_t>(c.vertices.size());
        m->indices = AllocateArray<uint16_t>(c.indices.size());
        // A null array counts as failure only when there was something to store; an empty mesh
        // passes.
        if ((!c.vertices.empty() && !m->vertices) || (!c.indices.empty() && !m->indices)) {
            delete m;
            return nullptr;
        }
        if (!c.vertices.empty()) std::memcpy(m->vertices, c.vertices.data(), c.vertices.size());
        for (size_t k = 0; k < c.indices.size(); ++k) m->indices[k] = uint16_t(c.indices[k]);
        m->vertexCount = vertices;
        m->indexCount = uint32_t(c.indices.size());
    }
    // Type 4 is a triangle list, so 36 indices make 12 primitives.
    m->primitiveType = 4;
    m->drawVertexCount = m->vertexCount;
    m->drawPrimitiveCount = m->indexCount ? m->indexCount / 3 : m->vertexCount / 3;
    // Makes NoteMeshChanges and RequestRepoolIfMeshRebuilt ask for buffer space once an object
    // holds this mesh.
    m->layoutChanged = 1;
    return m;
}

// The record's triangles in its own vertex format (strips and fans as lists).
bool ContainerFromMesh(const MeshRecord* m, mesh::Mesh* c) {
    if (!m || !m->vertices || !m->vertexSize) return false;
    c->fvf = m->fvf;
    c->vertexSize = m->vertexSize;
    if (!m->fvf) {
        for (int i = 0; i < DeclarationSize; ++i) {
            c->declaration.push_back(m->declaration[i]);
            // The entry with stream 0xFF ends the declaration and is copied along with the rest.
            if (m->declaration[i].stream == 0xFF) break;
        }
    }
    c->vertices.assign(m->vertices, m->vertices + size_t(m->vertexCount) * m->vertexSize);
    // A mesh without indices uses its vertices in order, so corner k is vertex k.
    auto index = [&](uint32_t k) -> uint32_t { return m->indices ? m->indices[k] : k; };
    const uint32_t n = m->indices ? m->indexCount : m->vertexCount;
    if (m->primitiveType == 5 || m->primitiveType == 6) {
        // Each corner from the third on closes one triangle. Odd strip triangles swap their first
        // two corners to keep the winding: strip 0, 1, 2, 3 gives (0, 1, 2) and (2, 1, 3). The
        // same corners as a fan give (0, 1, 2) and (0, 2, 3).
        for (uint32_t k = 2; k < n; ++k) {
            if (m->primitiveType == 6)
                c->indices.insert(c->indices.end(), {index(0), index(k - 1), index(k)});
            else if (k % 2 == 0)
                c->indices.insert(c->indices.end(), {index(k - 2), index(k - 1), index(k)});
            else
                c->indices.insert(c->indices.end(), {index(k - 1), index(k - 2), index(k)});
        }
    } else if (m->primitiveType == 4) {
        // One or two corners left over at the end are dropped.
        for (uint32_t k = 0; k + 2 < n; k += 3)
            c->indices.insert(c->indices.end(), {index(k), index(k + 1), index(k + 2)});
    } else {
        return false;
    }
    // Refuses a mesh that refers to vertices it does not have, so no such index reaches the file.
    for (uint32_t i : c->indices)
        if (i >= m->vertexCount) return false;
    return true;
}

}  // namespace

bool LoadMeshFromX(const char* file, MeshRecord** out) {
    if (!file || !out) return true;
    mesh::Mesh c;
    if (!mesh::LoadXFileMesh(os::ResolvePath(file), &c)) return true;
    // *out also stays untouched when the record cannot be allocated. As the result is true either
    // way, a caller that must tell should set *out to null first. The new record belongs to the
    // caller.
    if (MeshRecord* m = MeshFromContainer(c)) *out = m;
    return true;
}

bool SaveMeshToX(const char* file, const MeshRecord* mesh) {
    if (!file) return false;
    mesh::Mesh c;
    if (!ContainerFromMesh(mesh, &c)) return false;
    return mesh::SaveXFileMesh(os::ResolvePath(file), c);
}

}  // namespace korvo::objects
