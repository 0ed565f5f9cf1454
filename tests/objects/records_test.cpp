// The model records' defaults and ownership: listed limb meshes deleted once with the tree, a
// shared effect kept alive, a frame destroyed with its subtree and following siblings, and the
// collision blocks of meshes and objects.
#include <gtest/gtest.h>

#include "model_builder.h"
#include "objects/objects_internal.h"

namespace korvo::objects {
namespace {

struct CountedEffect : cSpecialEffect {
    static inline int alive = 0;
    CountedEffect() { ++alive; }
    ~CountedEffect() override { --alive; }
};

TEST(Records, OwnershipAndDefaults) {
    {
        // The object lists its limb meshes and one mesh no limb carries: each is deleted once.
        auto* o = new ObjectRecord;
        o->rootFrame = test::MakeFrame("a", test::MakeFvfMesh(3, 1));
        o->rootFrame->firstChild = test::MakeFrame("b", test::MakeFvfMesh(3, 1));
        ASSERT_TRUE(SetupObjectFrames(o));
        ASSERT_EQ(o->meshCount, 2);
        MeshRecord** list = AllocateArray<MeshRecord*>(3);
        list[0] = o->meshes[0];
        list[1] = o->meshes[1];
        list[2] = test::MakeFvfMesh(3, 1);
        FreeArray(o->meshes);
        o->meshes = list;
        o->meshCount = 3;
        delete o;  // ASan and the leak checker watch the rest
    }
    {
        CountedEffect shared;
        auto* m = new MeshRecord;
        m->effect = &shared;
        m->effectShared = 1;
        delete m;  // a shared effect stays
        EXPECT_EQ(CountedEffect::alive, 1);
        auto* owner = new MeshRecord;
        owner->effect = new CountedEffect;
        EXPECT_EQ(CountedEffect::alive, 2);
        delete owner;  // an owned one goes with its mesh
        EXPECT_EQ(CountedEffect::alive, 1);
    }
    MeshRecord m;
    EXPECT_EQ(m.collision.collisionType, 0);
    EXPECT_EQ(m.collision.collisionOn, 0);
    EXPECT_EQ(m.primitiveType, 4);
    EXPECT_EQ(m.material.diffuse.r, 1.0f);
    EXPECT_EQ(m.ghostMode, 2);
    ObjectRecord o;
    EXPECT_EQ(o.collision.collisionType, 2);
    EXPECT_EQ(o.collision.collisionOn, 1);
    EXPECT_EQ(o.cameraMask, 0xFFFFFFFFu);
    EXPECT_EQ(o.lodDistance1, 0.0f);
    EXPECT_EQ(o.placement.worldMatrix.m[2][2], 1.0f);
    // A frame unlinked from its chain is destroyed alone; destroying the first frame of a chain
    // takes its subtree and every following sibling.
    FrameRecord* first = test::MakeFrame("1");
    first->firstChild = test::MakeFrame("1a", test::MakeFvfMesh(3, 1));
    first->nextSibling = test::MakeFrame("2");
    first->nextSibling->nextSibling = test::MakeFrame("3", test::MakeFvfMesh(3, 1));
    FrameRecord* second = first->nextSibling;
    first->nextSibling = second->nextSibling;
    second->nextSibling = nullptr;
    delete second;
    delete first;
    // An object whose frames carry no meshes is marked so.
    ObjectRecord bare;
    bare.rootFrame = test::MakeFrame("bare");
    ASSERT_TRUE(SetupObjectFrames(&bare));
    EXPECT_EQ(bare.noMeshes, 1);
    EXPECT_EQ(bare.meshes, nullptr);
    bare.animationSets = new AnimationSet;
    bare.animationSets->firstTrack = test::MakeTrack("Bare", 1);
    EXPECT_NE(FindAnimationTrack(&bare, "bARE"), nullptr);
    EXPECT_EQ(FindFrameByName("Bare", bare.rootFrame), nullptr);
}

}  // namespace
}  // namespace korvo::objects
