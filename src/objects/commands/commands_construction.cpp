// Object construction: empty meshes of a given layout, copies of numbered meshes and of other
// objects' limbs, and the primitives (sphere, box, pyramid, cylinder, cone, plane, triangle). Each
// object is built aside and published only once its mesh exists, so a failure leaves the number
// as it was; the geometry is written by the mesh builders.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/errors.h"
#include "objects/collision/collision_internal.h"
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

namespace {

constexpr int32_t ErrCannotMake = 7002;
constexpr int32_t ErrSphereCannotMake = 7029;
constexpr uint32_t White = 0xFFFFFFFFu;

// An object record aside from the tables: a root frame of that name carrying one empty mesh.
std::unique_ptr<ObjectRecord> NewObjectAside(const char* name) {
    std::unique_ptr<ObjectRecord> o(new (std::nothrow) ObjectRecord);
    if (!o) return nullptr;
    o->rootFrame = new (std::nothrow) FrameRecord;
    if (!o->rootFrame) return nullptr;
    CopyName(o->rootFrame->name, name);
    o->rootFrame->mesh = new (std::nothrow) MeshRecord;
    if (!o->rootFrame->mesh) return nullptr;
    return o;
}

// Puts a finished record into its slot; false (7002, the record gone) when that fails.
bool Publish(int object, std::unique_ptr<ObjectRecord>& record, float cameraRange) {
    ObjectRecord* o = record.release();
    if (!PublishObject(object, o)) {
        delete o;
        RecordRuntimeError(ErrCannotMake);
        return false;
    }
    return FinishNewObject(object, cameraRange);
}

// The common tail of the primitives: collision by boxes and image 0 on every mesh.
void BoxesAndImageZero(int object) {
    if (ObjectRecord* o = ObjectTable[object]) SetObjectCollisionToBoxes(o);
    TextureObject(object, 0);
}

void CullingOff(int object) {
    ForEachObjectMesh(ObjectTable[object], [](MeshRecord* m) { SetMeshCullMode(m, 0); });
}

// Fills the root mesh by `make`; on success publishes with `range`. Records `code` otherwise.
template <class Make>
bool BuildPrimitive(int object, const char* name, float range, int32_t code, Make&& make) {
    if (!CheckObjectNumberFree(object)) return false;
    std::unique_ptr<ObjectRecord> o = NewObjectAside(name);
    if (!o) {
        RecordRuntimeError(code);
        return false;
    }
    if (!make(o->rootFrame->mesh)) {
        // The sphere builder records its own code.
        if (code != ErrSphereCannotMake) RecordRuntimeError(code);
        return false;
    }
    return Publish(object, o, range);
}

// ---- Copies of a limb tree ----------------------------------------------------------------------

// A copy of `frame`, its following siblings and all their descendants without any mesh.
FrameRecord* CopyFrameTree(const FrameRecord* first, FrameRecord* parent) {
    FrameRecord* head = nullptr;
    FrameRecord** link = &head;
    for (const FrameRecord* f = first; f; f = f->nextSibling) {
        auto* c = new (std::nothrow) FrameRecord;
        if (!c) {
            delete head;
            return nullptr;
        }
        std::memcpy(c->name, f->name, NameSize);
        c->limbNumber = f->limbNumber;
        c->fileMatrix = f->fileMatrix;
        c->animatedMatrix = f->animatedMatrix;
        c->combinedMatrix = f->combinedMatrix;
        c->worldMatrix = f->worldMatrix;
        c->useOverrideMatrix = f->useOverrideMatrix;
        c->overrideMatrix = f->overrideMatrix;
        c->localMatrix = f->localMatrix;
        c->offset = f->offset;
        c->scale = f->scale;
        c->rotation = f->rotation;
        c->worldPosition = f->worldPosition;
        c->worldAngles = f->worldAngles;
        c->parent = parent;
        *link = c;
        link = &c->nextSibling;
        if (f->firstChild) {
            c->firstChild = CopyFrameTree(f->firstChild, c);
            if (!c->firstChild) {
                delete head;
                return nullptr;
            }
        }
    }
    return head;
}

bool HasLimbNamed(const ObjectRecord* o, const char* name) {
    for (int32_t i = 0; o->limbs && i < o->limbCount; ++i)
        if (o->limbs[i] && std::strncmp(o->limbs[i]->name, name, NameSize) == 0) return true;
    return false;
}

// Keeps the bones of `copy` (copied from `source`) whose names are limbs of `o`.
bool CopyKeptBones(MeshRecord* copy, const MeshRecord* source, const ObjectRecord* o) {
    delete[] copy->bones;
    copy->bones = nullptr;
    copy->boneCount = 0;
    FreeArray(copy->boneFrames);
    FreeArray(copy->boneMatrices);
    if (!source->bones || source->boneCount == 0) return true;
    uint32_t kept = 0;
    for (uint32_t b = 0; b < source->boneCount; ++b)
        if (HasLimbNamed(o, source->bones[b].name)) ++kept;
    if (!kept) return true;
    auto* bones = new (std::nothrow) BoneRecord[kept];
    if (!bones) return false;
    uint32_t k = 0;
    for (uint32_t b = 0; b < source->boneCount; ++b) {
        const BoneRecord& s = source->bones[b];
        if (!HasLimbNamed(o, s.name)) continue;
        BoneRecord& d = bones[k++];
        std::memcpy(d.name, s.name, NameSize);
        d.offsetMatrix = s.offsetMatrix;
        if (s.influenceCount && s.vertexIndices && s.weights) {
            d.vertexIndices = AllocateArray<uint32_t>(s.influenceCount);
            d.weights = AllocateArray<float>(s.influenceCount);
            if (!d.vertexIndices || !d.weights) {
                delete[] bones;
                return false;
            }
            std::memcpy(d.vertexIndices, s.vertexIndices, sizeof(uint32_t) * s.influenceCount);
            std::memcpy(d.weights, s.weights, sizeof(float) * s.influenceCount);
            d.influenceCount = s.influenceCount;
        }
    }
    copy->bones = bones;
    copy->boneCount = kept;
    return true;
}

// The first set of `source` (name and length) with a copy of the matrix keys of every track
// that animates a limb of `o`.
bool CopyLimbAnimation(ObjectRecord* o, const ObjectRecord* source) {
    const AnimationSet* s = source->animationSets;
    if (!s || !s->firstTrack) return true;
    auto* set = new (std::nothrow) AnimationSet;
    if (!set) return false;
    std::memcpy(set->name, s->name, NameSize);
    set->length = s->length;
    AnimationTrack** link = &set->firstTrack;
    for (const AnimationTrack* t = s->firstTrack; t; t = t->nextTrack) {
        if (!HasLimbNamed(o, t->frameName)) continue;
        auto* c = new (std::nothrow) AnimationTrack;
        if (!c) {
            delete set;
            return false;
        }
        *link = c;
        link = &c->nextTrack;
        std::memcpy(c->frameName, t->frameName, NameSize);
        // A track that uses another's keys copies those.
        const AnimationTrack* keys = t->matrixKeySource ? t->matrixKeySource : t;
        if (keys->matrixKeyCount && keys->matrixKeys) {
            c->matrixKeys = AllocateArray<AnimationMatrixKey>(keys->matrixKeyCount);
            if (!c->matrixKeys) {
                delete set;
                return false;
            }
            std::memcpy(c->matrixKeys, keys->matrixKeys, sizeof(AnimationMatrixKey) * keys->matrixKeyCount);
            c->matrixKeyCount = keys->matrixKeyCount;
        }
    }
    o->animationSets = set;
    return true;
}

// Mode 1 of MakeObjectFromLimb: the frame chain from `f` with copies of every mesh of `owner`.
bool BuildLimbTree(ObjectRecord* n, const ObjectRecord* owner, const FrameRecord* f,
                   const ObjectRecord* source) {
    delete n->rootFrame;
    n->rootFrame = CopyFrameTree(f, nullptr);
    CollisionInputsChanged();
    if (!n->rootFrame) return false;
    n->meshCount = 0;
    n->limbCount = 0;
    if (!RebuildObjectLists(n)) return false;
    const int32_t count = owner->meshCount < 0 ? -owner->meshCount : owner->meshCount;
    FreeArray(n->meshes);
    n->meshCount = 0;
    if (count > 0) {
        n->meshes = AllocateArray<MeshRecord*>(uint64_t(count));
        if (!n->meshes) return false;
    }
    int32_t carried = -1;
    for (int32_t i = 0; i < count; ++i) {
        const MeshRecord* m = owner->meshes[i];
        if (!m) continue;
        auto* copy = new (std::nothrow) MeshRecord;
        if (!copy) return false;
        n->meshes[i] = copy;
        n->meshCount = i + 1;
        if (!CopyMeshTransformed(copy, m, nullptr) || !CopyKeptBones(copy, m, n)) return false;
        if (m == f->mesh) carried = i;
    }
    // The root carries the copy of the limb's own mesh, else the copy with the most vertices.
    if (carried < 0) {
        uint32_t best = 0;
        for (int32_t i = 0; i < n->meshCount; ++i)
            if (n->meshes[i] && (carried < 0 || n->meshes[i]->vertexCount > best)) {
                carried = i;
                best = n->meshes[i]->vertexCount;
            }
    }
    n->rootFrame->mesh = carried >= 0 ? n->meshes[carried] : nullptr;
    if (!CopyLimbAnimation(n, source)) return false;
    return true;
}

// The old tree, lists and animation of an existing object go; `root` takes their place.
void ReplaceObjectTree(ObjectRecord* o, FrameRecord* root) {
    ObjectManager.RemoveObjectFromPool(o);
    ObjectManager.RemoveStencilEffects(o);
    ReleaseVertexDataLock(o, nullptr);
    // Copies sharing this object's animation keys take them over before the tracks go.
    HandOverObjectKeys(o);
    // What the destructor frees, in the same way: tree meshes with the tree, listed ones apart.
    ObjectRecord old;
    old.rootFrame = o->rootFrame;
    old.meshes = o->meshes;
    old.meshCount = o->meshCount;
    old.limbs = o->limbs;
    old.limbCount = o->limbCount;
    old.animationSets = o->animationSets;
    o->rootFrame = root;
    CollisionInputsChanged();
    o->meshes = nullptr;
    o->meshCount = 0;
    o->limbs = nullptr;
    o->limbCount = 0;
    o->animationSets = nullptr;
}

}  // namespace

// ---- Entries -------------------------------------------------------------------------------------

void MakeEmptyMeshObject(int object, int fvf, int vertexCount, int indexCount) {
    if (!CheckObject(object, false)) return;
    ObjectRecord* o = ObjectTable[object];
    // The new tree first: the old one stays when it cannot be made. Vertices that no vertex buffer
    // could hold are refused before they are allocated.
    std::unique_ptr<FrameRecord> root(new (std::nothrow) FrameRecord);
    if (root) root->mesh = new (std::nothrow) MeshRecord;
    if (!root || !root->mesh || vertexCount < 0 || indexCount < 0 ||
        uint64_t(vertexCount) * gfx::FvfVertexSize(uint32_t(fvf)) > gfx::MaxBufferBytes ||
        !AllocateMeshData(root->mesh, uint32_t(fvf), uint32_t(vertexCount), uint32_t(indexCount)) ||
        (vertexCount > 0 && !root->mesh->vertices) || (indexCount > 0 && !root->mesh->indices)) {
        RecordRuntimeError(ErrCannotMake);
        return;
    }
    CopyName(root->name, "mesh");
    MeshRecord* m = root->mesh;
    m->primitiveType = 4;
    m->drawVertexCount = uint32_t(vertexCount);
    m->drawPrimitiveCount = uint32_t(indexCount / 3);
    ReplaceObjectTree(o, root.release());
    FinishNewObject(object, 100.0f);
    if (!ObjectExists(object)) return;
    // Instances keep one visibility byte per limb of their source.
    SyncInstanceVisibility(o, nullptr, 0);
    BoxesAndImageZero(object);
}

void MakeObjectFromMesh(int object, int mesh, int image) {
    if (!CheckMesh(mesh)) return;
    const MeshRecord* source = MeshTable[mesh];
    if (!BuildPrimitive(object, "mesh", -1.0f, ErrCannotMake,
                        [&](MeshRecord* m) { return CopyMeshTransformed(m, source, nullptr); }))
        return;
    TextureObject(object, image);
}

void MakeObjectFromLimb(int newObject, int source, int limb) {
    MakeObjectFromLimb(newObject, source, limb, 0);
}

void MakeObjectFromLimb(int newObject, int source, int limb, int mode) {
    if (!CheckLimbOrInstance(source, limb)) return;
    if (!CheckObjectNumberFree(newObject)) return;
    ObjectRecord* s = ObjectTable[source];
    ObjectRecord* owner = s->instanceOf ? s->instanceOf : s;
    FrameRecord* f = owner->limbs[limb];
    RestoreObjectVertices(owner);
    std::unique_ptr<ObjectRecord> n = NewObjectAside("limbmesh");
    if (!n) {
        RecordRuntimeError(ErrCannotMake);
        return;
    }
    if (mode == 1) {
        if (!BuildLimbTree(n.get(), owner, f, owner)) {
            RecordRuntimeError(ErrCannotMake);
            return;
        }
        // The lists built here stay as they are through the finishing step.
        n->meshCount = -n->meshCount;
        n->limbCount = -n->limbCount;
        if (!Publish(newObject, n, -1.0f)) return;
        ObjectRecord* made = ObjectTable[newObject];
        TextureObject(newObject, 0);
        const int32_t count = owner->meshCount < 0 ? -owner->meshCount : owner->meshCount;
        for (int32_t i = 0; made->meshes && i < made->meshCount && i < count; ++i)
            if (made->meshes[i] && owner->meshes[i]) CopyMeshTextures(made->meshes[i], owner->meshes[i]);
        return;
    }
    const MeshRecord* m = f->mesh;
    if (!m && owner->meshes && owner->meshCount != 0) m = owner->meshes[0];
    if (!m) {
        RecordRuntimeError(7023);
        return;
    }
    UpdateObjectWorldMatrix(s);
    const Matrix w = math::Multiply(f->combinedMatrix, s->placement.scaleRotation);
    if (!CopyMeshTransformed(n->rootFrame->mesh, m, &w)) {
        RecordRuntimeError(ErrCannotMake);
        return;
    }
    if (!Publish(newObject, n, -1.0f)) return;
    TextureObject(newObject, 0);
    if (ObjectRecord* made = ObjectTable[newObject]; made && made->rootFrame && made->rootFrame->mesh)
        CopyMeshTextures(made->rootFrame->mesh, m);
}

void MakeSphereObject(int object, float size) { MakeSphereObject(object, size, 12, 12); }

void MakeSphereObject(int object, float size, int rings, int segments) {
    const float r = size * 0.5f;
    if (!BuildPrimitive(object, "sphere", r, ErrSphereCannotMake, [&](MeshRecord* m) {
            return MakeSphereMesh(true, m, 0, 0, 0, r, rings, segments, PlaneFvf, White);
        }))
        return;
    TextureObject(object, 0);
}

void MakeBoxObject(int object, float width, float height, float depth) {
    const float w = width / 2, h = height / 2, d = depth / 2;
    if (!BuildPrimitive(object, "box", (w + h) * 0.5f, ErrCannotMake, [&](MeshRecord* m) {
            return MakeBoxMesh(true, m, -w, -h, -d, w, h, d, PlaneFvf, White);
        }))
        return;
    BoxesAndImageZero(object);
}

void MakeCubeObject(int object, float size) { MakeBoxObject(object, size, size, size); }

void MakePyramidObject(int object, float size) {
    const float s = size * 0.5f;
    if (!BuildPrimitive(object, "pyramid", s, ErrCannotMake,
                        [&](MeshRecord* m) { return MakePyramidMesh(true, m, s, PyramidFvf, White); }))
        return;
    BoxesAndImageZero(object);
}

void MakeCylinderObject(int object, float size) {
    const float r = size * 0.5f;
    if (!BuildPrimitive(object, "cylinder", size, ErrCannotMake, [&](MeshRecord* m) {
            if (!AllocateMeshData(m, PlaneFvf, 62, 0) || !m->vertices) return false;
            for (int i = 0; i <= 30; ++i) {
                const float a = float(i) * 0.20943951606750488f;
                const float x = std::sin(a) * r, z = std::cos(a) * r;
                const Vec3 n = math::Normalize(Vec3{x, 0, z});
                const float u = 1.0f - float(i) / 30.0f;
                WriteVertex(PlaneFvf, m->vertices, uint32_t(2 * i), x, r, z, n.x, n.y, n.z, White, u, 0);
                WriteVertex(PlaneFvf, m->vertices, uint32_t(2 * i + 1), x, -r, z, n.x, n.y, n.z, White, u, 1);
            }
            m->primitiveType = 5;
            m->drawVertexCount = 62;
            m->drawPrimitiveCount = 60;
            return true;
        }))
        return;
    BoxesAndImageZero(object);
}

void MakeConeObject(int object, float size) {
    const float r = size * 0.5f;
    if (!BuildPrimitive(object, "cone", r, ErrCannotMake, [&](MeshRecord* m) {
            if (!AllocateMeshData(m, PlaneFvf, 23, 33) || !m->vertices || !m->indices) return false;
            // The side rises 2r over a run of r: its outward normal is (2 sin a, 1, 2 cos a) / sqrt 5
            // whatever the size.
            const float k = 1.0f / std::sqrt(5.0f);
            uint32_t v = 0;
            for (int j = 0; j <= 11; ++j) {
                const float a = float(j) * 0.5711987018585205f;
                const float sa = std::sin(a), ca = std::cos(a);
                const Vec3 n{2 * sa * k, k, 2 * ca * k};
                if (j < 11) {
                    const float u = 1.0f - float(j) / 11.0f;
                    WriteVertex(PlaneFvf, m->vertices, v++, 0, r, 0, n.x, n.y, n.z, White, u, 0);
                    WriteVertex(PlaneFvf, m->vertices, v++, sa * r, -r, ca * r, n.x, n.y, n.z, White, u, 1);
                } else {
                    WriteVertex(PlaneFvf, m->vertices, v++, sa * r, -r, ca * r, n.x, n.y, n.z, White, 0, 1);
                }
            }
            for (int j = 0; j < 11; ++j) {
                m->indices[3 * j] = uint16_t(2 * j);
                m->indices[3 * j + 1] = uint16_t(2 * j + 1);
                m->indices[3 * j + 2] = uint16_t(2 * j + 3);
            }
            // The last side closes on the extra base vertex.
            m->indices[32] = 22;
            m->primitiveType = 4;
            m->drawVertexCount = 23;
            m->drawPrimitiveCount = 11;
            return true;
        }))
        return;
    TextureObject(object, 0);
}

void MakePlaneObject(int object, float width, float height) {
    const float w = width * 0.5f, h = height * 0.5f;
    if (!BuildPrimitive(object, "plane", (w + h) * 0.5f, ErrCannotMake,
                        [&](MeshRecord* m) { return MakePlaneMesh(true, m, w, h); }))
        return;
    YRotateObject(object, 180.0f);
    BoxesAndImageZero(object);
    CullingOff(object);
}

void MakeSquarePlaneObject(int object, int size) { MakePlaneObject(object, float(size), float(size)); }

void MakeTriangleObject(int object, float x1, float y1, float z1, float x2, float y2, float z2, float x3,
                        float y3, float z3) {
    if (!BuildPrimitive(object, "triangle", x2 - x1, ErrCannotMake, [&](MeshRecord* m) {
            if (!AllocateMeshData(m, PlaneFvf, 3, 0) || !m->vertices) return false;
            WriteVertex(PlaneFvf, m->vertices, 0, x1, y1, z1, 0, 0, -1, White, 0, 0);
            WriteVertex(PlaneFvf, m->vertices, 1, x2, y2, z2, 0, 0, -1, White, 1, 0);
            WriteVertex(PlaneFvf, m->vertices, 2, x3, y3, z3, 0, 0, -1, White, 1, 1);
            m->primitiveType = 4;
            m->drawVertexCount = 3;
            m->drawPrimitiveCount = 1;
            return true;
        }))
        return;
    BoxesAndImageZero(object);
    CullingOff(object);
}

}  // namespace korvo::objects
