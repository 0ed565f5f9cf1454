// Vertex animation on the CPU: morphing at 2.25 and at and past the last key, key shapes shorter
// than the mesh, the half-and-half skinned vertex with normals by the upper 3 x 3 (less the bones'
// scale), formats without a normal, influences past the vertices, untouched vertices (kept, or
// from the base for shadow volumes), one update for two calls, the shader-skinning switch, per-vertex frame
// matrices with frames and indices outside the data, restoring and renewing the base; and a skinned limb
// drawn through the camera loop after its bone moved.
#include <gtest/gtest.h>

#include <cmath>

#include "draw_fixture.h"
#include "mesh_ops_builder.h"
#include "objects/drawing/draw_internal.h"
#include "objects_fixture.h"

namespace korvo::objects::test {
namespace {

constexpr uint32_t FvfPosNormTex = gfx::FvfXyz | gfx::FvfNormal | gfx::FvfTex1;  // floats 0-2, 3-5, 6-7

class VertexAnimation : public korvo::test::ObjectsTest {};

// A limb whose mesh has `keys` morph frames; key k holds vertex v at (10 k + v, k, 0) and moves the
// limb by (k, 0, 0).
FrameRecord* MorphLimb(uint32_t keys, uint32_t vertices = 2) {
    FrameRecord* limb = korvo::test::MakeFrame("morph", NumberedMesh(FvfPosNormTex, vertices));
    MeshRecord* m = limb->mesh;
    m->morphFrameCount = keys;
    m->morphFrames = new FrameRecord[keys];
    for (uint32_t k = 0; k < keys; ++k) {
        m->morphFrames[k].mesh = NumberedMesh(FvfPosNormTex, vertices);
        m->morphFrames[k].fileMatrix = math::Translation(float(k), 0, 0);
        for (uint32_t v = 0; v < vertices; ++v)
            SetVec3(m->morphFrames[k].mesh, v, 0, {float(10 * k + v), float(k), 0});
    }
    return limb;
}

TEST_F(VertexAnimation, MorphingBetweenKeys) {
    struct Case {
        float frame;
        uint32_t key;
        float x;  // of vertex 0
    };
    // Four keys: at or past the last the last shows, below 0 the first.
    const Case cases[] = {{2.25f, 2, 22.5f}, {1.5f, 1, 15}, {0, 0, 0},     {3.0f, 3, 30},
                          {3.5f, 3, 30},     {40, 3, 30},   {-1.0f, 0, 0}, {NAN, 0, 0}};
    for (const Case& c : cases) {
        ObjectRecord o;
        FrameRecord* limb = MorphLimb(4);
        o.currentFrame = c.frame;
        o.frameChanged = 1;
        MorphMeshVertices(&o, limb);
        MeshRecord* m = limb->mesh;
        EXPECT_EQ(m->morphFrame, c.key) << c.frame;
        EXPECT_EQ(FloatOf(m, 0, 0), c.x) << c.frame;
        EXPECT_EQ(FloatOf(m, 1, 0), c.x + 1) << c.frame;
        EXPECT_EQ(FloatOf(m, 0, 3), 3.0f);  // normals stay
        EXPECT_EQ(limb->fileMatrix.m[3][0], float(c.key)) << c.frame;
        EXPECT_EQ(o.frameChanged, 0);
        EXPECT_EQ(m->verticesChanged, 1);
        delete limb;
    }
    // Neither playing nor changed: nothing happens; one key is not a morph.
    ObjectRecord o;
    o.currentFrame = 1;
    FrameRecord* limb = MorphLimb(4);
    MorphMeshVertices(&o, limb);
    EXPECT_EQ(FloatOf(limb->mesh, 0, 0), 0.0f);
    EXPECT_EQ(limb->mesh->verticesChanged, 0);
    delete limb;
    o.playing = 1;
    limb = MorphLimb(1);
    MorphMeshVertices(&o, limb);
    EXPECT_EQ(limb->mesh->verticesChanged, 0);
    delete limb;
}

TEST_F(VertexAnimation, KeyShapesShorterThanTheMeshMoveOnlyWhatTheyHold) {
    FrameRecord* limb = MorphLimb(2, 3);
    MeshRecord* shorter = limb->mesh->morphFrames[1].mesh;
    shorter->vertexCount = 2;  // the key holds two vertices (ASan sees any read past them)
    FreeArray(shorter->vertices);
    shorter->vertices = AllocateArray<uint8_t>(2 * shorter->vertexSize);
    SetVec3(shorter, 0, 0, {10, 1, 0});
    SetVec3(shorter, 1, 0, {11, 1, 0});
    ObjectRecord o;
    o.playing = 1;
    o.currentFrame = 0.5f;
    MorphMeshVertices(&o, limb);
    EXPECT_TRUE(Near3(Vec3Of(limb->mesh, 1, 0), {6, 0.5f, 0}));
    EXPECT_TRUE(Near3(Vec3Of(limb->mesh, 2, 0), {200, 201, 202}));  // as it was
    delete limb;
}

// Bone b of the mesh follows `frames[b]` (null: unbound) with influences (vertex, weight).
struct BoneSpec {
    Matrix offset;
    const Matrix* frame;
    std::vector<std::pair<uint32_t, float>> influences;
};
void GiveBones(MeshRecord* m, const std::vector<BoneSpec>& specs) {
    m->boneCount = uint32_t(specs.size());
    m->bones = new BoneRecord[specs.size()];
    m->boneMatrices = AllocateArray<Matrix*>(specs.size());
    for (size_t b = 0; b < specs.size(); ++b) {
        BoneRecord& bone = m->bones[b];
        bone.offsetMatrix = specs[b].offset;
        bone.influenceCount = uint32_t(specs[b].influences.size());
        bone.vertexIndices = AllocateArray<uint32_t>(bone.influenceCount);
        bone.weights = AllocateArray<float>(bone.influenceCount);
        for (uint32_t k = 0; k < bone.influenceCount; ++k) {
            bone.vertexIndices[k] = specs[b].influences[k].first;
            bone.weights[k] = specs[b].influences[k].second;
        }
        m->boneMatrices[b] = const_cast<Matrix*>(specs[b].frame);
    }
}

TEST_F(VertexAnimation, SkinningFromTheBaseVertices) {
    const Matrix right = math::Translation(2, 0, 0), up = math::Translation(0, 2, 0);
    const float quarter = 1.5707963f;
    MeshRecord* m = NumberedMesh(FvfPosNormTex, 4);
    for (uint32_t v = 0; v < 4; ++v) SetVec3(m, v, 3, {1, 0, 0});
    // Vertex 0 half on each translated bone; vertex 1 wholly up; vertex 2 by an unbound bone
    // turned a quarter about z; vertex 3 by none; an influence past the vertices.
    GiveBones(m, {{math::Identity(), &right, {{0, 0.5f}, {1000, 1.0f}}},
                  {math::Identity(), &up, {{0, 0.5f}, {1, 1.0f}}},
                  {math::RotationZ(quarter), nullptr, {{2, 1.0f}}}});
    KeepOriginalVertices(m);
    SetVec3(m, 3, 0, {-1, -1, -1});  // a current value the skinning does not reach
    SkinMeshVertices(nullptr, nullptr, m);
    EXPECT_TRUE(Near3(Vec3Of(m, 0, 0), {0 + 1, 1 + 1, 2}));
    EXPECT_TRUE(Near3(Vec3Of(m, 0, 3), {1, 0, 0}));  // translations leave normals
    EXPECT_TRUE(Near3(Vec3Of(m, 1, 0), {100, 101 + 2, 102}));
    EXPECT_TRUE(Near3(Vec3Of(m, 2, 0), {-201, 200, 202}, 1e-4f));
    EXPECT_TRUE(Near3(Vec3Of(m, 2, 3), {0, 1, 0}));
    EXPECT_EQ(FloatOf(m, 0, 6), 6.0f);  // texture coordinates untouched
    EXPECT_TRUE(Near3(Vec3Of(m, 3, 0), {-1, -1, -1}));
    EXPECT_EQ(m->verticesChanged, 1);
    // Again: from the base, so nothing accumulates.
    SkinMeshVertices(nullptr, nullptr, m);
    EXPECT_TRUE(Near3(Vec3Of(m, 0, 0), {1, 2, 2}));
    // The shadow-volume form also brings untouched vertices back to their base.
    EXPECT_TRUE(SkinMeshFromBase(m));
    EXPECT_TRUE(Near3(Vec3Of(m, 3, 0), {300, 301, 302}));
    EXPECT_TRUE(Near3(Vec3Of(m, 0, 0), {1, 2, 2}));
    // Restoring gives the pose of the base back.
    RestoreMeshVertices(m);
    EXPECT_TRUE(Near3(Vec3Of(m, 0, 0), {0, 1, 2}));
    EXPECT_TRUE(Near3(Vec3Of(m, 2, 3), {1, 0, 0}));
    delete m;

    // Without a normal every component after the position stays.
    MeshRecord* plain = NumberedMesh(gfx::FvfXyz | gfx::FvfDiffuse | gfx::FvfTex1, 2);
    GiveBones(plain, {{math::Identity(), &right, {{0, 1.0f}, {1, 1.0f}}}});
    SkinMeshVertices(nullptr, nullptr, plain);
    EXPECT_TRUE(Near3(Vec3Of(plain, 1, 0), {102, 101, 102}));
    EXPECT_EQ(FloatOf(plain, 1, 3), 103.0f);
    EXPECT_EQ(FloatOf(plain, 1, 4), 104.0f);
    EXPECT_EQ(FloatOf(plain, 1, 5), 105.0f);
    delete plain;
    // No base copy and no position: nothing.
    MeshRecord none;
    EXPECT_FALSE(SkinMeshFromBase(&none));
}

// Bones that scale leave the normals they turn the length they would have unscaled: a hundredth, a
// blend of a hundredth and three, a scale along one axis (along the normal, or across it) and a
// blend of such a bone and a hundredth turn a unit normal into a unit normal. Bones that only turn
// and move give exactly what the matrices give, blends (which shorten a normal) included.
TEST_F(VertexAnimation, NormalsKeepTheirLengthThroughScaledBones) {
    const float quarter = 1.5707963f;
    const Matrix hundredth = math::Multiply(math::Scaling(0.01f, 0.01f, 0.01f), math::RotationZ(quarter));
    const Matrix three = math::Multiply(math::Scaling(3, 3, 3), math::RotationZ(quarter));
    const Matrix turned = math::Multiply(math::Multiply(math::RotationX(1.1f), math::RotationZ(0.3f)),
                                         math::Translation(4, -2, 7));
    const Matrix none = math::Identity(), quarterTurn = math::RotationZ(quarter);
    MeshRecord* m = NumberedMesh(FvfPosNormTex, 4);
    for (uint32_t v = 0; v < 4; ++v) SetVec3(m, v, 3, {1, 0, 0});
    GiveBones(m, {{math::Identity(), &hundredth, {{0, 1.0f}, {1, 0.5f}}},
                  {math::Identity(), &three, {{1, 0.5f}}},
                  {math::Identity(), &turned, {{2, 1.0f}}},
                  {math::Identity(), &none, {{3, 0.5f}}},
                  {math::Identity(), &quarterTurn, {{3, 0.5f}}}});
    SkinMeshVertices(nullptr, nullptr, m);
    EXPECT_TRUE(Near3(Vec3Of(m, 0, 3), {0, 1, 0}, 1e-5f));
    EXPECT_TRUE(Near3(Vec3Of(m, 1, 3), {0, 1, 0}, 1e-5f));
    // The positions keep the bones' scale: (0, 1, 2) a hundredth as long, turned.
    EXPECT_TRUE(Near3(Vec3Of(m, 0, 0), {-0.01f, 0, 0.02f}, 1e-6f));
    const Matrix& t = turned;
    const Vec3 exact = {1 * t.m[0][0] + 0 * t.m[1][0] + 0 * t.m[2][0],
                        1 * t.m[0][1] + 0 * t.m[1][1] + 0 * t.m[2][1],
                        1 * t.m[0][2] + 0 * t.m[1][2] + 0 * t.m[2][2]};
    const Vec3 got = Vec3Of(m, 2, 3);
    EXPECT_EQ(got.x, exact.x);
    EXPECT_EQ(got.y, exact.y);
    EXPECT_EQ(got.z, exact.z);
    EXPECT_TRUE(Near3(Vec3Of(m, 3, 3), {0.5f, 0.5f, 0}, 1e-6f)) << "a blend is not lengthened";
    delete m;

    // Scales along one axis: a normal along it, one across it, one at a slant (turned by the upper
    // 3 x 3 as the matrix gives it, then given back its length), and a blend with a hundredth.
    const Matrix alongX = math::Scaling(0.01f, 1, 1), acrossX = math::Scaling(1, 0.01f, 3);
    MeshRecord* squashed = NumberedMesh(FvfPosNormTex, 4);
    const Vec3 slant = math::Normalize(Vec3{1, 1, 0});
    const Vec3 normals[4] = {{1, 0, 0}, {1, 0, 0}, slant, {1, 0, 0}};
    for (uint32_t v = 0; v < 4; ++v) SetVec3(squashed, v, 3, normals[v]);
    GiveBones(squashed, {{math::Identity(), &alongX, {{0, 1.0f}, {2, 1.0f}, {3, 0.5f}}},
                         {math::Identity(), &acrossX, {{1, 1.0f}}},
                         {math::Identity(), &hundredth, {{3, 0.5f}}}});
    SkinMeshVertices(nullptr, nullptr, squashed);
    EXPECT_TRUE(Near3(Vec3Of(squashed, 0, 3), {1, 0, 0}, 1e-6f));
    EXPECT_TRUE(Near3(Vec3Of(squashed, 1, 3), {1, 0, 0}, 1e-6f));
    EXPECT_TRUE(Near3(Vec3Of(squashed, 2, 3), math::Normalize(Vec3{0.01f, 1, 0}), 1e-6f));
    // Half (1, 0, 0) and half (0, 1, 0).
    EXPECT_TRUE(Near3(Vec3Of(squashed, 3, 3), {0.5f, 0.5f, 0}, 1e-6f));
    delete squashed;
}

TEST_F(VertexAnimation, AnimateLimbUpdatesOnlyWhenTheFrameOrBlendChanged) {
    const Matrix right = math::Translation(2, 0, 0);
    FrameRecord* limb = korvo::test::MakeFrame("limb", NumberedMesh(FvfPosNormTex, 1));
    MeshRecord* m = limb->mesh;
    GiveBones(m, {{math::Identity(), &right, {{0, 1.0f}}}});
    KeepOriginalVertices(m);
    ObjectRecord o;
    o.currentFrame = o.appliedFrame = 4;
    struct Case {
        const char* what;
        uint8_t frameChanged, blending, shaderSkinning;
        float frame, weight;
        bool skinned;
    };
    const Case cases[] = {
        {"nothing changed", 0, 0, 0, 4, 0, false}, {"frame set", 1, 0, 0, 4, 0, true},
        {"frame moved", 0, 0, 0, 5, 0, true},      {"blend moved", 0, 1, 0, 4, 0.5f, true},
        {"blend still", 0, 1, 0, 4, 0, false},     {"skinned by the effect", 1, 0, 1, 4, 0, false},
    };
    for (const Case& c : cases) {
        RestoreMeshVertices(m);
        m->verticesChanged = 0;
        o.frameChanged = c.frameChanged;
        o.blending = c.blending;
        o.currentFrame = c.frame;
        o.blendWeight = c.weight;
        o.appliedBlend = 0;
        m->shaderSkinning = c.shaderSkinning;
        EXPECT_TRUE(AnimateLimb(&o, limb));
        EXPECT_EQ(FloatOf(m, 0, 0), c.skinned ? 2.0f : 0.0f) << c.what;
        EXPECT_EQ(m->verticesChanged, c.skinned ? 1 : 0) << c.what;
    }
    EXPECT_TRUE(AnimateLimb(&o, nullptr));
    delete limb;
}

// An object of one limb "root" with a mesh skinned by the child frame "bone", whose track moves it
// from (0, 0, 0) at frame 0 to (2, 0, 0) at frame 10.
ObjectRecord* SkinnedObject(MeshRecord* mesh) {
    auto* o = new ObjectRecord;
    FrameRecord* root = korvo::test::MakeFrame("root", mesh);
    FrameRecord* bone = korvo::test::MakeFrame("bone");
    root->firstChild = bone;
    bone->parent = root;
    o->rootFrame = root;
    mesh->boneCount = 1;
    mesh->bones = new BoneRecord[1];
    CopyName(mesh->bones[0].name, "bone");
    mesh->bones[0].offsetMatrix = math::Identity();
    mesh->bones[0].influenceCount = mesh->vertexCount;
    mesh->bones[0].vertexIndices = AllocateArray<uint32_t>(mesh->vertexCount);
    mesh->bones[0].weights = AllocateArray<float>(mesh->vertexCount);
    for (uint32_t v = 0; v < mesh->vertexCount; ++v) {
        mesh->bones[0].vertexIndices[v] = v;
        mesh->bones[0].weights[v] = 1.0f;
    }
    auto* set = new AnimationSet;
    set->length = 11;
    auto* track = new AnimationTrack;
    CopyName(track->frameName, "bone");
    track->positionKeyCount = 2;
    track->positionKeys = AllocateArray<AnimationVectorKey>(2);
    track->positionKeys[0] = {0, {0, 0, 0}, {}};
    track->positionKeys[1] = {10, {2, 0, 0}, {}};
    set->firstTrack = track;
    o->animationSets = set;
    return o;
}

TEST_F(VertexAnimation, TwoCallsOnOneFrameUpdateOnce) {
    MeshRecord* mesh = NumberedMesh(FvfPosNormTex, 3);
    ASSERT_TRUE(PublishObject(1, SkinnedObject(mesh)));
    ASSERT_TRUE(FinishNewObject(1, 1.0f));
    ObjectRecord* o = Object(1);
    o->currentFrame = 5;
    ApplyObjectAnimation(o);
    EXPECT_TRUE(Near3(Vec3Of(mesh, 1, 0), {101, 101, 102}));
    UpdateAnimatedMeshes(o);
    mesh->verticesChanged = 0;
    // The same frame again: the renderer's step finds nothing to do.
    UpdateAnimatedMeshes(o);
    EXPECT_EQ(mesh->verticesChanged, 0);
    o->currentFrame = 10;
    ApplyObjectAnimation(o);
    EXPECT_EQ(mesh->verticesChanged, 1);
    EXPECT_TRUE(Near3(Vec3Of(mesh, 1, 0), {102, 101, 102}));
    // Restoring the object gives back the base.
    RestoreObjectVertices(o);
    EXPECT_TRUE(Near3(Vec3Of(mesh, 1, 0), {100, 101, 102}));
    // A renewed base takes the vertices as they are now.
    SetVec3(mesh, 1, 0, {7, 7, 7});
    RenewObjectOriginalVertices(o);
    o->frameChanged = 1;
    ApplyObjectAnimation(o);
    EXPECT_TRUE(Near3(Vec3Of(mesh, 1, 0), {9, 7, 7}));
}

TEST_F(VertexAnimation, PerVertexFrameMatrices) {
    // Two meshes of two vertices, vertex k of the object taking matrix frameValues[k] of the
    // current frame. Matrix 0 adds (10, 0, 0), matrix 1 adds (0, 20, 0) in frame 0 and doubles in
    // frame 1. Vertex 2 names matrix 5 (there are 2), vertex 3 has no value.
    auto make = [] {
        auto* o = new ObjectRecord;
        o->meshCount = 2;
        o->meshes = AllocateArray<MeshRecord*>(2);
        for (int i = 0; i < 2; ++i) o->meshes[i] = NumberedMesh(FvfPosNormTex, 2);
        o->animationSets = new AnimationSet;
        auto* t = new AnimationTrack;
        o->animationSets->firstTrack = t;
        t->noFrameMatrices = 0;
        t->frameValueCount = 3;
        t->frameValues = AllocateArray<uint32_t>(3);
        t->frameValues[0] = 0;
        t->frameValues[1] = 1;
        t->frameValues[2] = 5;
        t->frameMatrixFrames = 2;
        t->frameMatrixCount = 2;
        t->frameMatrices = AllocateArray<Matrix*>(2);
        for (uint32_t f = 0; f < 2; ++f) {
            t->frameMatrices[f] = AllocateArray<Matrix>(2);
            for (uint32_t k = 0; k < 2; ++k) {
                float* e = t->frameMatrices[f][k].data();  // a row-major 3 x 4
                e[0] = e[5] = e[10] = float(f + 1);
                (k == 0 ? e[3] : e[7]) = k == 0 ? 10 : 20;
            }
        }
        return o;
    };
    struct Case {
        float frame;
        Vec3 v0, v1;  // vertices 0 and 1 of the first mesh
    };
    const Case cases[] = {{0, {10, 1, 2}, {100, 121, 102}},     {1.7f, {10, 2, 4}, {200, 222, 204}},
                          {-0.5f, {10, 1, 2}, {100, 121, 102}}, {2, {0, 1, 2}, {100, 101, 102}},
                          {-3, {0, 1, 2}, {100, 101, 102}},     {1e30f, {0, 1, 2}, {100, 101, 102}}};
    for (const Case& c : cases) {
        ObjectRecord* o = make();
        o->currentFrame = c.frame;
        ApplyVertexFrameMatrices(o);
        EXPECT_TRUE(Near3(Vec3Of(o->meshes[0], 0, 0), c.v0)) << c.frame;
        EXPECT_TRUE(Near3(Vec3Of(o->meshes[0], 1, 0), c.v1)) << c.frame;
        // Outside the data: at the base.
        EXPECT_TRUE(Near3(Vec3Of(o->meshes[1], 0, 0), {0, 1, 2})) << c.frame;
        EXPECT_TRUE(Near3(Vec3Of(o->meshes[1], 1, 0), {100, 101, 102})) << c.frame;
        EXPECT_EQ(FloatOf(o->meshes[0], 1, 3), 103.0f);  // normals stay
        EXPECT_EQ(o->meshes[1]->verticesChanged, 1);
        ASSERT_NE(o->meshes[1]->baseVertices, nullptr);
        delete o;
    }
    // A mesh with bones under such a track takes the frame matrices (through the limb step).
    ObjectRecord* o = make();
    const Matrix none = math::Identity();
    GiveBones(o->meshes[0], {{math::Identity(), &none, {{0, 1.0f}}}});
    FrameRecord* limb = korvo::test::MakeFrame("limb");
    o->frameChanged = 1;
    EXPECT_TRUE(AnimateLimbMesh(o, limb, o->meshes[0]));
    EXPECT_TRUE(Near3(Vec3Of(o->meshes[0], 0, 0), {10, 1, 2}));
    delete limb;
    delete o;
}

// ---- Drawn ------------------------------------------------------------------------------------

class SkinnedDraw : public DrawTest {};

TEST_F(SkinnedDraw, LimbCoversItsNewPlaceAfterItsBoneMoves) {
    constexpr uint32_t Red = 0xFFFF0000u;
    ObjectRecord* o = SkinnedObject(ColouredQuad(0.5f, 0.5f, Red));
    ASSERT_TRUE(PublishObject(1, o));
    ASSERT_TRUE(FinishNewObject(1, 1.0f));
    camera::PositionCamera(0, 1, 0, -6);
    camera::PointCamera(0, 1, 0, 0);
    // The red pixels' box: left, top, right, bottom.
    auto box = [](const std::vector<uint32_t>& screen) {
        int b[4] = {Width, Height, -1, -1};
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                if (!Near(At(screen, x, y), Red, 8)) continue;
                b[0] = std::min(b[0], x);
                b[1] = std::min(b[1], y);
                b[2] = std::max(b[2], x);
                b[3] = std::max(b[3], y);
            }
        return std::vector<int>(b, b + 4);
    };
    const std::vector<uint32_t> before = Frame();
    EXPECT_TRUE(Near(Seen(before, {0, 0, 0}), Red, 8));
    EXPECT_TRUE(Near(Seen(before, {2, 0, 0}), Background, 8));
    const std::vector<int> at = box(before);
    // The bone moves to (2, 0, 0): the quad covers its new place and leaves the old one.
    o->currentFrame = 10;
    const std::vector<uint32_t> after = Frame();
    EXPECT_TRUE(Near(Seen(after, {2, 0, 0}), Red, 8));
    EXPECT_TRUE(Near(Seen(after, {0, 0, 0}), Background, 8));
    EXPECT_TRUE(Near(Seen(after, {1.6f, 0.4f, 0}), Red, 8));
    EXPECT_TRUE(Near(Seen(after, {2.6f, 0, 0}), Background, 8));
    const std::vector<int> moved = box(after);
    int x0 = 0, x2 = 0, y = 0;
    Project({0, 0, 0}, &x0, &y);
    Project({2, 0, 0}, &x2, &y);
    ASSERT_GE(at[2], 0);
    ASSERT_GE(moved[2], 0);
    for (int i : {0, 2}) EXPECT_NEAR(moved[i] - at[i], x2 - x0, 1) << i;
    for (int i : {1, 3}) EXPECT_NEAR(moved[i], at[i], 1) << i;
}

}  // namespace
}  // namespace korvo::objects::test
