// The limb commands: adding, removing and re-hanging limbs with what depends on their numbers
// (instances' visibility bytes, glued objects, bones, tracks), placement, visibility, mesh
// changes, the surface commands through the mesh operations, and the queries and listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands_fixture.h"
#include "objects/core/frames_internal.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/placement_internal.h"

namespace korvo::objects {
namespace {

using Limbs = test::CommandsTest;

// Lists the names in limb number order, so one comparison checks both which limbs exist and how
// they are numbered.
std::vector<std::string> Names(const ObjectRecord* o) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < o->limbCount; ++i) names.push_back(o->limbs[i]->name);
    return names;
}

TEST_F(Limbs, AddLimbAppendsACopyOfTheMesh) {
    ObjectRecord* o = MakeObject(1, {"arm"});
    GiveMatrixAnimation(o);
    PutMesh(5, test::QuadMesh(2, 2));
    struct Case {
        int limb, error;
    };
    // The count rises in each case, also in those that report 7026: limb 0 or 99 sets the error,
    // yet the new limb is still appended at the end. The error does not mean that nothing
    // happened.
    int32_t count = o->limbCount;
    // -2 stands for the current limb count.
    for (Case c : {Case{-1, 0}, Case{-2, 0}, Case{0, 7026}, Case{99, 7026}}) {
        // Resolved inside the loop because the count grows: the object starts with root and arm,
        // the first case makes it 3, so the second case passes 3.
        if (c.limb == -2) c.limb = o->limbCount;
        AddLimb(1, c.limb, 5);
        EXPECT_EQ(Error(), c.error) << c.limb;
        EXPECT_EQ(o->limbCount, ++count) << c.limb;
        EXPECT_STREQ(o->limbs[count - 1]->name, "new limb");
    }
    // The limb holds its own copy; each new limb has a track bound to it.
    MeshRecord* added = o->limbs[2]->mesh;
    // Different pointers alone would not rule out shared vertex data, so the source's first float
    // is overwritten and must not show up in the limb.
    EXPECT_NE(added, MeshTable[5]);
    reinterpret_cast<float*>(MeshTable[5]->vertices)[0] = 1000;
    EXPECT_NE(reinterpret_cast<float*>(added->vertices)[0], 1000);
    int tracks = 0;
    // The first two tracks come from GiveMatrixAnimation and are skipped; from the third on, track
    // number and limb number must agree.
    for (AnimationTrack* t = o->animationSets->firstTrack; t; t = t->nextTrack, ++tracks)
        if (tracks >= 2) {
            EXPECT_EQ(t->frame, o->limbs[tracks]);
        }
    EXPECT_EQ(tracks, o->limbCount);
    EXPECT_EQ(o->needsPooling, 1);
    // Mesh 6 was not put in the table, 0 is no legal mesh number, and object 2 does not exist:
    // three refusals with three different codes.
    AddLimb(1, -1, 6);
    EXPECT_EQ(Error(), 7003);
    AddLimb(1, -1, 0);
    EXPECT_EQ(Error(), 7001);
    AddLimb(2, -1, 5);
    EXPECT_EQ(Error(), 7008);
}

TEST_F(Limbs, ALimbAddedAfterTheInstanceIsShownAndReachable) {
    MakeObject(1, {"arm"});
    PutMesh(5, test::QuadMesh(1, 1));
    InstanceObject(2, 1);
    // Hidden before the limbs are added, so that the test notices if the instance's visibility
    // bytes are reset rather than extended when the source grows.
    HideLimb(2, 1);
    AddLimb(1, -1, 5);
    AddLimb(1, -1, 5);
    ObjectRecord* instance = Object(2);
    ASSERT_EQ(instance->limbCount, 4);
    EXPECT_EQ(instance->limbVisibility[1], 0);
    EXPECT_EQ(LimbVisible(2, 3), 1);
    // Limb 3 did not exist when the instance was made. Its byte must be writable for the instance
    // alone, with the source's limb still shown.
    HideLimb(2, 3);
    EXPECT_EQ(LimbVisible(2, 3), 0);
    EXPECT_EQ(LimbVisible(1, 3), 1);
    EXPECT_EQ(LimbExist(2, 3), 1);
    EXPECT_EQ(Error(), 0);
}

TEST_F(Limbs, RemoveLimbTakesItsSubtreeAndKeepsDependentsRight) {
    // root, a (b under a), c
    ObjectRecord* o = MakeObject(1, {"a", "c"});
    PutMesh(5, test::QuadMesh(1, 1));
    auto* b = test::MakeFrame("b", test::QuadMesh(1, 1));
    LinkChildFrame(o->limbs[1], b);
    // The frame was linked by hand, so the limb numbers are right only after this rebuild. They
    // run depth first: b, the child of a, comes before c, the sibling of a.
    RebuildObjectLists(o);
    ASSERT_EQ(Names(o), (std::vector<std::string>{"root", "a", "b", "c"}));
    GiveMatrixAnimation(o);
    // The root mesh is skinned by bones of b and c.
    test::GiveBones(o->rootFrame->mesh, {"b", "c"});
    // The frame list has to exist before the bones are attached. Bone 0 then belongs to b and bone
    // 1 to c, which the checks after the removal rely on.
    AllocateBoneFrameList(o->rootFrame->mesh);
    AttachMeshBonesToFrames(o->rootFrame->mesh, o->rootFrame);
    InstanceObject(2, 1);
    HideLimb(2, 3);  // c
    // Object 3 is glued to b (goes), object 4 to c (moves from limb 3 to limb 1).
    MakeQuadObject(3);
    MakeQuadObject(4);
    // Object 1 is moved away from the origin so that an object losing its glue and dropping back
    // to where it was made would be noticed.
    PositionObject(1, 50, 0, 0);
    GlueObjectToLimb(3, 1, 2);
    GlueObjectToLimb(4, 1, 3, 1);
    // Read while object 3 is still glued; after the removal it must stand at this same x without
    // the glue.
    const float standing = ObjectPositionX(3);

    // The root cannot be removed: 7021, and all four limbs stay.
    RemoveLimb(1, 0);
    EXPECT_EQ(Error(), 7021);
    EXPECT_EQ(o->limbCount, 4);
    // Limb 1 is a, and b below it goes too, so four limbs become two and c moves from number 3 to
    // 1.
    RemoveLimb(1, 1);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Names(o), (std::vector<std::string>{"root", "c"}));
    // The instance's byte followed c; the glues: 3 stands where it stood, 4 follows c.
    ASSERT_EQ(Object(2)->limbCount, 2);
    EXPECT_EQ(Object(2)->limbVisibility[1], 0);
    // An instance's byte for a shown limb is 255, although LimbVisible answers 1 for such a limb.
    EXPECT_EQ(Object(2)->limbVisibility[0], 255);
    EXPECT_EQ(Object(3)->placement.glued, 0);
    EXPECT_NEAR(ObjectPositionX(3), standing, 1e-4);
    // A glue made with the fourth argument 1 holds its limb number negated, so -1 is limb 1. The
    // plain glue in the next test holds a positive number.
    EXPECT_EQ(Object(4)->placement.gluedLimb, -1);
    // Bones and tracks of the removed frames let go of them; the animation still runs.
    MeshRecord* skinned = o->rootFrame->mesh;
    // Bone 0 belonged to b. Both its frame and its matrix pointer must be cleared, since they
    // would otherwise refer to a frame that is gone.
    EXPECT_EQ(skinned->boneFrames[0], nullptr);
    EXPECT_EQ(skinned->boneMatrices[0], nullptr);
    EXPECT_EQ(skinned->boneFrames[1], o->limbs[1]);
    int tracks = 0;
    for (AnimationTrack* t = o->animationSets->firstTrack; t; t = t->nextTrack, ++tracks)
        EXPECT_TRUE(t->frame == o->limbs[0] || t->frame == o->limbs[1]);
    EXPECT_EQ(tracks, 2);
    // Applying a frame and computing the bounds walks the remaining tracks and limbs, so a
    // leftover link to a removed frame would be followed here.
    o->currentFrame = 5;
    ApplyObjectAnimation(o);
    EXPECT_TRUE(CalculateObjectBounds(o));
    RemoveLimb(1, 5);
    EXPECT_EQ(Error(), 7023);
}

TEST_F(Limbs, LinkLimbRefusesLoopsAndRenumbers) {
    // A chain root - a - b - c.
    ObjectRecord* o = MakeObject(1, {"a", "b", "c"}, true);
    struct Case {
        int parent, child, error;
    };
    // In order: the root as a child, b under itself, a under its grandchild c, a under its child
    // b, and a child number that does not exist. After each refusal the tree must be as before.
    for (Case c :
         {Case{1, 0, 7021}, Case{2, 2, 7021}, Case{3, 1, 7021}, Case{2, 1, 7021}, Case{1, 7, 7023}}) {
        LinkLimb(1, c.parent, c.child);
        EXPECT_EQ(Error(), c.error) << c.parent << " " << c.child;
        EXPECT_EQ(Names(o), (std::vector<std::string>{"root", "a", "b", "c"}));
        EXPECT_EQ(o->limbs[3]->parent, o->limbs[2]);
    }
    MakeQuadObject(2);
    // The glue and the hidden byte of the instance both refer to c, so both have to follow it when
    // its number changes from 3 to 1.
    GlueObjectToLimb(2, 1, 3);  // c
    InstanceObject(3, 1);
    HideLimb(3, 3);
    // c under the root: root, a, b, c becomes root, a, b, c with c a sibling of a.
    LinkLimb(1, 0, 3);
    EXPECT_EQ(Error(), 0);
    // This move leaves every number as it was, so only the parent pointer shows that it took
    // place.
    EXPECT_EQ(o->limbs[3]->parent, o->rootFrame);
    // a under c: root, c, a, b.
    LinkLimb(1, 3, 1);
    EXPECT_EQ(Names(o), (std::vector<std::string>{"root", "c", "a", "b"}));
    EXPECT_EQ(Object(2)->placement.gluedLimb, 1);
    EXPECT_EQ(LimbVisible(3, 1), 0);
    // Limb 3 is now b, which was never hidden. A byte left behind at c's old place would make this
    // 0.
    EXPECT_EQ(LimbVisible(3, 3), 1);
}

TEST_F(Limbs, PlacementAndItsShortForms) {
    ObjectRecord* o = MakeObject(1, {"arm"});
    OffsetLimb(1, 1, 1, 2, 3);
    RotateLimb(1, 1, 10, 20, 30);
    ScaleLimb(1, 1, 50, 200, 100);
    EXPECT_FLOAT_EQ(LimbOffsetY(1, 1), 2);
    EXPECT_FLOAT_EQ(LimbAngleZ(1, 1), 30);
    EXPECT_FLOAT_EQ(LimbScaleX(1, 1), 50);
    EXPECT_FLOAT_EQ(LimbScaleY(1, 1), 200);
    EXPECT_EQ(o->frameChanged, 1);
    // The short forms pass update 0; update 1 computes the bounds again.
    const math::Matrix afterShort = o->limbs[1]->localMatrix;
    // The same angles and scale with an explicit update of 0 must give the same local matrix bit
    // for bit.
    RotateLimb(1, 1, 10, 20, 30, 0);
    ScaleLimb(1, 1, 50, 200, 100, 0);
    EXPECT_EQ(std::memcmp(&afterShort, &o->limbs[1]->localMatrix, sizeof afterShort), 0);
    // Set to 0 by hand so that a radius above 0 afterwards can only come from the recalculation
    // that update 1 asks for.
    o->collision.radius = 0;
    ScaleLimb(1, 1, 400, 400, 400, 1);
    EXPECT_GT(o->collision.radius, 0);
    // The limb's world position follows the object's placement.
    OffsetLimb(1, 1, 0, 0, 0);
    PositionObject(1, 7, 0, 0);
    // The limb's offset was just set to zero, so the 7 comes from the object's position alone.
    EXPECT_FLOAT_EQ(LimbPositionX(1, 1), 7);
    RotateLimb(1, 9, 0, 0, 0);
    EXPECT_EQ(Error(), 7023);
    EXPECT_EQ(LimbOffsetX(1, 9), 0);
    EXPECT_EQ(Error(), 7023);
}

TEST_F(Limbs, LimbQueriesOnAnInstanceLeaveTheSourceItsOwnValues) {
    ObjectRecord* source = MakeObject(1, {"arm"});
    PositionObject(1, 10, 0, 0);
    InstanceObject(2, 1);
    PositionObject(2, -20, 5, 0);
    EXPECT_FLOAT_EQ(LimbPositionX(1, 1), 10);
    EXPECT_FLOAT_EQ(LimbPositionX(2, 1), -20);
    EXPECT_FLOAT_EQ(LimbPositionY(2, 1), 5);
    // The query on the instance must not leave its own result behind: the source's cached world
    // position is still valid and still 10, not -20.
    EXPECT_EQ(source->limbs[1]->worldValid, 1);
    EXPECT_FLOAT_EQ(source->limbs[1]->worldPosition.x, 10);
    EXPECT_FLOAT_EQ(LimbPositionX(1, 1), 10);
    // The other limb queries take full objects only.
    EXPECT_EQ(LimbOffsetX(2, 1), 0);
    EXPECT_EQ(LimbDirectionY(2, 1), 0);
}

TEST_F(Limbs, HideShowAndVisibility) {
    ObjectRecord* o = MakeObject(1, {"a", "b", "c"});
    InstanceObject(2, 1);
    // On an instance only its own byte changes; on a full object, as with limb 2 below, the limb's
    // mesh carries the flag.
    HideLimb(2, 3);
    EXPECT_EQ(LimbVisible(2, 3), 0);
    EXPECT_EQ(LimbVisible(1, 3), 1);
    EXPECT_EQ(o->limbs[3]->mesh->visible, 1);
    HideLimb(1, 2);
    EXPECT_EQ(o->limbs[2]->mesh->visible, 0);
    EXPECT_EQ(LimbVisible(1, 2), 0);
    ShowLimb(1, 2);
    ShowLimb(2, 3);
    EXPECT_EQ(LimbVisible(1, 2), 1);
    EXPECT_EQ(LimbVisible(2, 3), 1);
    // Root and three limbs have the numbers 0 to 3, so 4 is the first one past the end.
    HideLimb(2, 4);
    EXPECT_EQ(Error(), 7023);
    // A limb without a mesh is never visible.
    delete o->limbs[1]->mesh;
    // The pointer is cleared and the lists are rebuilt, so that neither the limb nor the object's
    // mesh list still names the deleted mesh.
    o->limbs[1]->mesh = nullptr;
    RebuildObjectLists(o);
    EXPECT_EQ(LimbVisible(1, 1), 0);
}

TEST_F(Limbs, ChangeLimbMeshKeepsTheSurface) {
    ObjectRecord* o = MakeObject(1, {"arm"});
    test::GiveTextures(o->limbs[1]->mesh);
    PutMesh(5, test::QuadMesh(4, 4));
    ChangeLimbMesh(1, 1, 6);
    EXPECT_EQ(Error(), 7003);
    ChangeLimbMesh(1, 5, 5);
    EXPECT_EQ(Error(), 7023);
    // Kept for the comparison of addresses only; it must not be read through after the change.
    MeshRecord* old = o->limbs[1]->mesh;
    ChangeLimbMesh(1, 1, 5);
    EXPECT_EQ(Error(), 0);
    MeshRecord* now = o->limbs[1]->mesh;
    EXPECT_NE(now, old);
    EXPECT_NE(now, MeshTable[5]);
    // The two texture slots, the file name and the image number belong to the mesh that was
    // replaced; the geometry alone comes from mesh 5.
    ASSERT_EQ(now->textureCount, 2u);
    EXPECT_STREQ(now->textures[0].fileName, "stone.png");
    EXPECT_EQ(now->textures[0].imageNumber, 42);
    EXPECT_EQ(o->meshes[1], now);
    EXPECT_EQ(o->needsPooling, 1);
    EXPECT_GT(o->collision.boxMax.y, 3.9f);
    // A limb without a mesh: 7032 and nothing changes.
    delete o->limbs[0]->mesh;
    o->limbs[0]->mesh = nullptr;
    RebuildObjectLists(o);
    ChangeLimbMesh(1, 0, 5);
    EXPECT_EQ(Error(), 7032);
    EXPECT_EQ(o->limbs[0]->mesh, nullptr);
}

TEST_F(Limbs, SurfaceCommandsGoThroughTheMeshOperations) {
    ObjectRecord* o = MakeObject(1, {"arm"});
    // Without the operations: 116 after the checks, nothing else.
    struct Pending {
        const char* name;
        void (*call)();
    };
    const Pending pending[] = {
        {"TextureLimb", [] { TextureLimb(1, 1, 3); }},
        {"TextureLimbStage", [] { TextureLimbStage(1, 1, 1, 3); }},
        {"ColourLimb", [] { ColourLimb(1, 1, 0xFF00FF00u); }},
        {"ScrollLimbTexture", [] { ScrollLimbTexture(1, 1, 0.5f, 0.5f); }},
        {"ScaleLimbTexture", [] { ScaleLimbTexture(1, 1, 2, 2); }},
        {"SmoothLimbNormals", [] { SmoothLimbNormals(1, 1, 50.0f); }},
    };
    for (const Pending& p : pending) {
        p.call();
        EXPECT_EQ(Error(), 116) << p.name;
    }
    // The limb is checked before the operation is looked up, so a bad limb gives 7023 even with
    // nothing bound.
    TextureLimb(1, 9, 3);
    EXPECT_EQ(Error(), 7023);
    // Bound: the operation gets the limb's mesh and its arguments; the percentage is clamped.
    static std::vector<std::string> seen;
    // The list is static because the operations below are lambdas without captures. Clearing it
    // keeps a repeated run from seeing old entries.
    seen.clear();
    MeshOperationServices ops;
    ops.SetMeshTexture = [](MeshRecord*, int32_t slot, int32_t image) {
        seen.push_back("texture " + std::to_string(slot) + " " + std::to_string(image));
    };
    ops.ScrollMeshUV = [](MeshRecord*, int32_t set, float u, float) {
        seen.push_back("scroll " + std::to_string(set) + " " + std::to_string(u));
    };
    ops.SmoothMeshNormals = [](MeshRecord* m, float t) {
        seen.push_back("smooth " + std::to_string(t) + (m ? "" : " none"));
    };
    BindMeshOperations(ops);
    TextureLimb(1, 1, 3);
    ScrollLimbTexture(1, 1, 0.5f, 0);
    // The percentage is divided by 100 and kept within 0 to 1: 150 gives 1, -5 gives 0, and 40
    // gives 0.4 in both the integer and the float form.
    SmoothLimbNormals(1, 1, 150.0f);
    SmoothLimbNormals(1, 1, -5);
    SmoothLimbNormals(1, 1, 40);
    SmoothLimbNormals(1, 1, 40.0f);
    // Without a stage, TextureLimb passes slot -1 and ScrollLimbTexture passes set 0. The word
    // "none" would appear if an operation got no mesh.
    EXPECT_EQ(seen, (std::vector<std::string>{"texture -1 3", "scroll 0 0.500000", "smooth 1.000000",
                                              "smooth 0.000000", "smooth 0.400000", "smooth 0.400000"}));
    // GenerateLimbNormals needs nothing bound.
    reinterpret_cast<float*>(o->limbs[1]->mesh->vertices)[5] = 7;
    // The 7 written above is no component of a unit normal, so it must be replaced; the absolute
    // value accepts either facing.
    GenerateLimbNormals(1, 1);
    EXPECT_NEAR(std::fabs(reinterpret_cast<float*>(o->limbs[1]->mesh->vertices)[5]), 1.0f, 1e-5);
}

// Blocks handed out through the core record's allocator (and released through it).
std::vector<void*>& Live() {
    // Static because the allocator is a plain function and has no other place for its record; the
    // test clears it before counting.
    static std::vector<void*> live;
    return live;
}
// Size 0 releases the block in the slot, any other size allocates into it. The address is looked
// up before the release, while the slot still holds it, and recorded only after an allocation has
// filled it.
void CountingAllocator(void** slot, uint32_t size) {
    if (size == 0) {
        auto at = std::find(Live().begin(), Live().end(), *slot);
        if (at != Live().end()) Live().erase(at);
        AllocateBlock(slot, 0);
        return;
    }
    AllocateBlock(slot, size);
    Live().push_back(*slot);
}

TEST_F(Limbs, QueriesAndStrings) {
    ObjectRecord* o = MakeObject(1, {"arm", "leg"});
    test::GiveTextures(o->limbs[1]->mesh);
    test::GiveMaterials(o->limbs[2]->mesh);
    InstanceObject(2, 1);
    struct Case {
        int object, limb, exist, error;
    };
    // LimbExist treats a number past the end as a plain "no" without an error, but a negative limb
    // gives 7021, a missing object 7008 and object number 0 gives 7006.
    for (Case c : {Case{1, 0, 1, 0}, Case{1, 2, 1, 0}, Case{1, 3, 0, 0}, Case{2, 2, 1, 0},
                   Case{1, -1, 0, 7021}, Case{3, 0, 0, 7008}, Case{0, 0, 0, 7006}}) {
        EXPECT_EQ(LimbExist(c.object, c.limb), c.exist) << c.object << " " << c.limb;
        EXPECT_EQ(Error(), c.error) << c.object << " " << c.limb;
    }
    EXPECT_EQ(LimbValid(1, 2), 1);
    // Unlike LimbExist, LimbValid reports the missing limb as error 7023.
    EXPECT_EQ(LimbValid(1, 3), 0);
    EXPECT_EQ(Error(), 7023);
    EXPECT_EQ(LimbTexture(1, 1), 42);
    EXPECT_EQ(LimbTexture(1, 0), 0);
    EXPECT_EQ(GetObjectLimbCount(1), 3);
    // The limb count is answered for full objects only, although LimbExist accepts the instance.
    EXPECT_EQ(GetObjectLimbCount(2), 0);

    core->allocateBlock = CountingAllocator;
    Live().clear();
    char* name = LimbName(1, 1);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "arm");
    EXPECT_EQ(Live().size(), 1u);
    // The three-argument form releases the previous string; LimbTextureName's keeps it.
    char* next = LimbName(name, 1, 2);
    EXPECT_STREQ(next, "leg");
    // The call released the string in name, so only next is left and name must not be used again.
    EXPECT_EQ(Live(), std::vector<void*>{next});
    char* texture = LimbTextureName(next, 1, 1);
    EXPECT_STREQ(texture, "stone.png");
    EXPECT_EQ(Live().size(), 2u);
    // Limb 2 has materials instead of texture slots, so this name comes from a material.
    char* subset = LimbTextureName(1, 2);
    EXPECT_STREQ(subset, "a.png");
    // A limb that exists but has no texture gives an empty string; a limb that does not exist
    // gives a null pointer.
    char* none = LimbTextureName(1, 0);
    EXPECT_STREQ(none, "");
    EXPECT_EQ(LimbName(1, 7), nullptr);
    EXPECT_EQ(Error(), 7023);
    // Walks a copy, because each release erases an entry from the list itself.
    for (void* p : std::vector<void*>(Live())) {
        void* slot = p;
        CountingAllocator(&slot, 0);
    }
    EXPECT_TRUE(Live().empty());
    core->allocateBlock = AllocateBlock;
}

TEST_F(Limbs, ChecklistAndWorldMatrix) {
    ObjectRecord* o = MakeObject(1, {"a", "b"});
    LinkChildFrame(o->limbs[1], test::MakeFrame(""));
    RebuildObjectLists(o);
    PerformChecklistForObjectLimbs(1);
    CoreData* c = GetCoreData();
    ASSERT_EQ(c->checklistCount, 4);
    EXPECT_EQ(c->checklistPerformed, 1);
    // Each row holds the limb, its parent, its next sibling and its first child, with -1 for none.
    // Limb 1 reads 1, 0, 3, 2: under the root, followed by b, with the nameless limb 2 below it.
    const int expected[4][4] = {{0, -1, -1, 1}, {1, 0, 3, 2}, {2, 1, -1, -1}, {3, 0, -1, -1}};
    const char* names[4] = {"root", "a", "", "b"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(c->checklistEntries[i].text, names[i]) << i;
        for (int v = 0; v < 4; ++v) EXPECT_EQ(c->checklistEntries[i].values[v], expected[i][v]) << i << v;
    }
    // The world matrix of a limb, row by row; nothing is written through a null pointer.
    OffsetLimb(1, 1, 0, 3, 0);
    ApplyObjectAnimation(o);
    PositionObject(1, 1, 0, 0);
    float m[16] = {};
    GetLimbWorldMatrix(1, 1, m);
    EXPECT_FLOAT_EQ(m[12], 1);
    // Elements 12 and 13 are the x and y of the translation: 1 from the object's position and 3
    // from the limb's offset.
    EXPECT_FLOAT_EQ(m[13], 3);
    EXPECT_FLOAT_EQ(m[15], 1);
    GetLimbWorldMatrix(1, 1, nullptr);
    float untouched[16] = {};
    GetLimbWorldMatrix(1, 9, untouched);
    EXPECT_EQ(Error(), 7023);
    // With a bad limb the buffer is left alone; a matrix written there would have put 1 in the
    // last element.
    EXPECT_EQ(untouched[15], 0);
}

}  // namespace
}  // namespace korvo::objects
