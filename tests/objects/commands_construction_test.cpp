// Object construction without a device: the primitives' shapes as one table, the cone's true side
// normals at every size, construction that makes the whole object or nothing, copies of numbered
// meshes and of limbs (mode 0 placed by the limb, mode 1 with only the bones and tracks of the
// copied limbs).
#include <cmath>
#include <cstring>
#include <string>

#include "objects_fixture.h"
// (the fixture brings in the test framework the builders use)
#include "mesh_ops_builder.h"
#include "model_builder.h"

namespace korvo::objects::test {
namespace {

class Construction : public korvo::test::ObjectsTest {
  protected:
    MeshRecord* Root(int n) {
        ObjectRecord* o = Object(n);
        return o && o->rootFrame ? o->rootFrame->mesh : nullptr;
    }
    static void YRange(const MeshRecord* m, float* lo, float* hi) {
        *lo = 1e30f;
        *hi = -1e30f;
        for (uint32_t v = 0; v < m->vertexCount; ++v) {
            *lo = std::fmin(*lo, GetVertexPositionY(m, v));
            *hi = std::fmax(*hi, GetVertexPositionY(m, v));
        }
    }
    // A numbered mesh (owned by the table).
    static void PutMesh(int n, MeshRecord* m) {
        ASSERT_TRUE(GrowMeshTable(n));
        delete MeshTable[n];
        MeshTable[n] = m;
    }
};

TEST_F(Construction, PrimitivesHaveTheirShapes) {
    struct Case {
        const char* what;
        void (*make)(int);
        const char* name;
        uint32_t fvf, vertices, indices, primitives;
        int32_t type;
        float lo, hi;
        uint8_t culling;
    };
    const Case cases[] = {
        {"sphere", [](int n) { MakeSphereObject(n, 100); }, "sphere", 274, 169, 312, 0, 5, -50, 50, 1},
        {"box", [](int n) { MakeBoxObject(n, 2, 4, 6); }, "box", 274, 24, 36, 12, 4, -2, 2, 1},
        {"cube", [](int n) { MakeCubeObject(n, 3); }, "box", 274, 24, 36, 12, 4, -1.5f, 1.5f, 1},
        {"pyramid", [](int n) { MakePyramidObject(n, 4); }, "pyramid", 338, 24, 36, 12, 4, -2, 2, 1},
        {"cylinder", [](int n) { MakeCylinderObject(n, 10); }, "cylinder", 274, 62, 0, 60, 5, -5, 5, 1},
        {"cone", [](int n) { MakeConeObject(n, 10); }, "cone", 274, 23, 33, 11, 4, -5, 5, 1},
        {"plane", [](int n) { MakePlaneObject(n, 10, 20); }, "plane", 274, 6, 0, 2, 4, -10, 10, 0},
        {"square plane", [](int n) { MakeSquarePlaneObject(n, 8); }, "plane", 274, 6, 0, 2, 4, -4, 4, 0},
        {"triangle", [](int n) { MakeTriangleObject(n, 0, 0, 0, 2, 0, 0, 2, 3, 0); }, "triangle", 274, 3, 0,
         1, 4, 0, 3, 0},
    };
    int n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(n);
        EXPECT_EQ(Error(), 0);
        MeshRecord* m = Root(n);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(Object(n)->rootFrame->name, c.name);
        EXPECT_EQ(m->fvf, c.fvf);
        EXPECT_EQ(m->vertexCount, c.vertices);
        EXPECT_EQ(m->indexCount, c.indices);
        if (c.primitives) {
            EXPECT_EQ(m->drawPrimitiveCount, c.primitives);
        }
        EXPECT_EQ(m->primitiveType, c.type);
        EXPECT_EQ(m->culling, c.culling);
        float lo, hi;
        YRange(m, &lo, &hi);
        EXPECT_NEAR(lo, c.lo, 1e-4f);
        EXPECT_NEAR(hi, c.hi, 1e-4f);
        // Every primitive is finished and carries image 0 in one slot.
        EXPECT_NE(m->baseVertices, nullptr);
        EXPECT_EQ(m->textureCount, 1u);
        ++n;
    }
    // The plane is turned to face the camera.
    EXPECT_FLOAT_EQ(Object(7)->placement.angle.y, 180.0f);
    // The sphere has radius 50 every way.
    const MeshRecord* sphere = Root(1);
    for (uint32_t v = 0; v < sphere->vertexCount; ++v)
        ASSERT_NEAR(math::Length(Vec3{GetVertexPositionX(sphere, v), GetVertexPositionY(sphere, v),
                                      GetVertexPositionZ(sphere, v)}),
                    50.0f, 1e-3f);
}

TEST_F(Construction, ConeNormalsAreTheSidesAtEverySize) {
    const float k = 1.0f / std::sqrt(5.0f);
    int n = 1;
    for (float size : {0.01f, 1.0f, 10.0f, 1000.0f}) {
        SCOPED_TRACE(size);
        MakeConeObject(n, size);
        const MeshRecord* m = Root(n++);
        ASSERT_NE(m, nullptr);
        for (uint32_t v = 0; v < 23; ++v) {
            // The apex of side j takes the normal of the base vertex beside it.
            const uint32_t j = v == 22 ? 11 : v / 2;
            const float a = float(j) * 0.5711987018585205f;
            const Vec3 want{2 * std::sin(a) * k, k, 2 * std::cos(a) * k};
            const Vec3 got{GetVertexNormalX(m, v), GetVertexNormalY(m, v), GetVertexNormalZ(m, v)};
            ASSERT_TRUE(Near3(got, want, 1e-5f)) << "vertex " << v;
        }
        // The last triangle closes on the extra base vertex.
        EXPECT_EQ(m->indices[30], 20);
        EXPECT_EQ(m->indices[31], 21);
        EXPECT_EQ(m->indices[32], 22);
    }
}

TEST_F(Construction, WholeObjectOrNothing) {
    MakeBoxObject(2, 1, 1, 1);
    ASSERT_EQ(Error(), 0);
    ObjectRecord* box = Object(2);
    FrameRecord* root = box->rootFrame;
    MeshRecord* mesh = root->mesh;
    struct Case {
        const char* what;
        void (*make)();
        int32_t code;
    };
    const Case cases[] = {
        {"no rings", [] { MakeSphereObject(1, 10, 0, 12); }, 7029},
        {"negative segments", [] { MakeSphereObject(1, 10, 12, -3); }, 7029},
        {"taken number", [] { MakeCubeObject(2, 5); }, 7007},
        {"number 0", [] { MakeConeObject(0, 5); }, 7006},
        {"missing mesh", [] { MakeObjectFromMesh(1, 9, 0); }, 7003},
        {"illegal mesh", [] { MakeObjectFromMesh(1, 0, 0); }, 7001},
        {"empty mesh, negative vertices", [] { MakeEmptyMeshObject(2, 274, -1, 0); }, 7002},
        {"empty mesh, negative indices", [] { MakeEmptyMeshObject(2, 274, 3, -3); }, 7002},
        {"empty mesh, too many indices", [] { MakeEmptyMeshObject(2, 274, 3, 65536); }, 7002},
        // 67 108 865 vertices of 32 bytes pass the 2 GiB a vertex buffer holds: refused before
        // the 2 GiB of vertices are allocated.
        {"empty mesh, vertices past a buffer", [] { MakeEmptyMeshObject(2, 274, 67108865, 0); }, 7002},
        // A mesh past what its 16-bit indices reach.
        {"a sphere of too many vertices", [] { MakeSphereObject(1, 10, 300, 300); }, 7029},
        {"empty mesh of a missing object", [] { MakeEmptyMeshObject(1, 274, 3, 3); }, 7008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        EXPECT_EQ(Error(), c.code);
        EXPECT_FALSE(ObjectExists(1));
        // The box keeps its tree whatever failed.
        EXPECT_EQ(Object(2), box);
        EXPECT_EQ(box->rootFrame, root);
        EXPECT_EQ(root->mesh, mesh);
        EXPECT_EQ(mesh->vertexCount, 24u);
    }
    // A size the container refuses in a limb copy leaves no object either.
    EXPECT_EQ(ObjectNumberCount, 1);

    MakeEmptyMeshObject(2, 274, 10, 30);
    EXPECT_EQ(Error(), 0);
    const MeshRecord* m = Root(2);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(box->rootFrame->name, "mesh");
    EXPECT_EQ(m->vertexCount, 10u);
    EXPECT_EQ(m->indexCount, 30u);
    EXPECT_EQ(m->drawPrimitiveCount, 10u);
    EXPECT_EQ(m->vertexSize, 32u);
    for (uint32_t b = 0; b < 10 * 32; ++b) ASSERT_EQ(m->vertices[b], 0);
    EXPECT_EQ(box->limbCount, 1);
    EXPECT_EQ(box->meshCount, 1);
}

TEST_F(Construction, ObjectFromANumberedMesh) {
    PutMesh(4, korvo::test::MakeFvfMesh(30, 10));
    MakeObjectFromMesh(1, 4, 0);
    EXPECT_EQ(Error(), 0);
    const MeshRecord* m = Root(1);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m, MeshTable[4]);
    EXPECT_EQ(m->vertexCount, 30u);
    EXPECT_EQ(0, std::memcmp(m->vertices, MeshTable[4]->vertices, 30 * 32));
    EXPECT_STREQ(Object(1)->rootFrame->name, "mesh");
}

// root (no mesh) -> arm (mesh A, bones arm, hand, gone) -> hand (mesh B); a track per frame.
class LimbCopies : public Construction {
  protected:
    void SetUp() override {
        Construction::SetUp();
        auto* o = new ObjectRecord;
        o->rootFrame = korvo::test::MakeFrame("root");
        FrameRecord* arm = korvo::test::MakeFrame("arm", korvo::test::MakeFvfMesh(20, 6, 1.0f));
        FrameRecord* hand = korvo::test::MakeFrame("hand", korvo::test::MakeFvfMesh(40, 8, 2.0f));
        korvo::test::GiveBones(arm->mesh, {"arm", "hand", "gone"});
        arm->offset = {0, 5, 0};
        o->rootFrame->firstChild = arm;
        arm->parent = o->rootFrame;
        arm->firstChild = hand;
        hand->parent = arm;
        o->animationSets = new AnimationSet;
        CopyName(o->animationSets->name, "walk");
        o->animationSets->length = 3;
        AnimationTrack* first = korvo::test::MakeTrack("arm", 3);
        first->matrixKeyCount = 2;
        first->matrixKeys = korvo::test::Array<AnimationMatrixKey>(2);
        first->matrixKeys[1].time = 10;
        first->matrixKeys[1].value = math::Translation(1, 2, 3);
        first->nextTrack = korvo::test::MakeTrack("root", 2);
        o->animationSets->firstTrack = first;
        ASSERT_TRUE(PublishObject(1, o));
        ASSERT_TRUE(FinishNewObject(1, 1.0f));
        source = o;
    }
    ObjectRecord* source = nullptr;
};

TEST_F(LimbCopies, ModeOneKeepsTheCopiedLimbsBonesAndTracks) {
    MakeObjectFromLimb(2, 1, 1, 1);
    ASSERT_EQ(Error(), 0);
    ObjectRecord* n = Object(2);
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->limbCount, 2);
    EXPECT_STREQ(n->limbs[0]->name, "arm");
    EXPECT_STREQ(n->limbs[1]->name, "hand");
    EXPECT_EQ(n->limbs[0]->parent, nullptr);
    EXPECT_EQ(n->limbs[1]->parent, n->limbs[0]);
    // Every mesh of the source is copied; the root carries the copy of the arm's own mesh.
    ASSERT_EQ(n->meshCount, source->meshCount);
    const MeshRecord* carried = n->rootFrame->mesh;
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->vertexCount, 20u);
    for (int32_t i = 0; i < n->meshCount; ++i) EXPECT_NE(n->meshes[i], source->meshes[i]);
    ASSERT_EQ(carried->boneCount, 2u);
    EXPECT_STREQ(carried->bones[0].name, "arm");
    EXPECT_STREQ(carried->bones[1].name, "hand");
    ASSERT_NE(carried->bones[1].vertexIndices, source->limbs[1]->mesh->bones[1].vertexIndices);
    EXPECT_EQ(carried->bones[1].weights[1], 0.75f);
    // Only the arm's track, with its matrix keys.
    ASSERT_NE(n->animationSets, nullptr);
    EXPECT_STREQ(n->animationSets->name, "walk");
    const AnimationTrack* t = n->animationSets->firstTrack;
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->frameName, "arm");
    EXPECT_EQ(t->nextTrack, nullptr);
    ASSERT_EQ(t->matrixKeyCount, 2u);
    EXPECT_EQ(t->matrixKeys[1].value.m[3][2], 3.0f);
    EXPECT_EQ(t->positionKeyCount, 0u);
    EXPECT_EQ(t->frame, n->limbs[0]);
}

TEST_F(LimbCopies, ModeZeroCopiesTheOwnersFirstMeshForALimbWithout) {
    ScaleObject(1, 200, 200, 200);
    MakeObjectFromLimb(3, 1, 0);
    ASSERT_EQ(Error(), 0);
    const MeshRecord* m = Root(3);
    const MeshRecord* first = source->meshes[0];
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->vertexCount, first->vertexCount);
    // The object's scale applies; positions are turned and scaled, not moved.
    for (uint32_t v = 0; v < m->vertexCount; ++v)
        ASSERT_TRUE(Near3(
            Vec3{GetVertexPositionX(m, v), GetVertexPositionY(m, v), GetVertexPositionZ(m, v)},
            Vec3{GetVertexPositionX(first, v), GetVertexPositionY(first, v), GetVertexPositionZ(first, v)} *
                2.0f,
            1e-4f));
    EXPECT_STREQ(Object(3)->rootFrame->name, "limbmesh");
}

TEST_F(Construction, ModeZeroWithoutAnyMeshMakesNothing) {
    auto* o = new ObjectRecord;
    o->rootFrame = korvo::test::MakeFrame("bare");
    ASSERT_TRUE(PublishObject(1, o));
    ASSERT_TRUE(FinishNewObject(1, 1.0f));
    MakeObjectFromLimb(2, 1, 0, 0);
    EXPECT_EQ(Error(), 7023);
    EXPECT_FALSE(ObjectExists(2));
    MakeObjectFromLimb(2, 1, 3, 0);
    EXPECT_EQ(Error(), 7023);
    MakeObjectFromLimb(2, 9, 0, 0);
    EXPECT_EQ(Error(), 7008);
}

}  // namespace
}  // namespace korvo::objects::test
