// Render properties and texture commands: what each command leaves on every mesh and on the
// object as tables (byte flags by their low 8 bits, the transparency types, ghost modes kept),
// orientation and bounds; the texture stages and the cube map on two meshes with its image
// checks; and pixels drawn through the camera loop on the offscreen device.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include "draw_fixture.h"
#include "mesh_ops_builder.h"
#include "objects_fixture.h"
#include "platform/imaging/imaging.h"
#include "platform/os/os.h"
#include "support/support.h"

namespace korvo::objects::test {
namespace {

// An object of two limbs, each with a mesh of one texture slot.
void TwoMeshObject(int n) {
    // The tree is built by hand, so the child needs both links, firstChild in the root and parent
    // in the child, before FinishNewObject works on the object.
    auto* o = new ObjectRecord;
    o->rootFrame = korvo::test::MakeFrame("root", korvo::test::MakeFvfMesh(12, 4));
    FrameRecord* child = korvo::test::MakeFrame("child", korvo::test::MakeFvfMesh(9, 3, 2.0f));
    o->rootFrame->firstChild = child;
    child->parent = o->rootFrame;
    // A failing ASSERT returns from this helper only, not from the test that called it.
    ASSERT_TRUE(PublishObject(n, o));
    ASSERT_TRUE(FinishNewObject(n, 1.0f));
    // Image 0 gives each mesh a texture slot without an image. The filter and addressing checks on
    // slot 0 need that slot.
    TextureObject(n, 0);
}

// Each test starts with object 1, made of two meshes, and o pointing at it. Two meshes are the
// least that show whether a command stops after the first one.
class RenderProperties : public korvo::test::ObjectsTest {
  protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        TwoMeshObject(1);
        o = Object(1);
        ASSERT_EQ(o->meshCount, 2);
    }
    // The check holds on both meshes.
    template <class F>
    ::testing::AssertionResult EveryMesh(F&& check) {
        // Stops at the first mesh that fails and names its index in the message.
        for (int32_t i = 0; i < o->meshCount; ++i)
            if (!check(o->meshes[i])) return ::testing::AssertionFailure() << "mesh " << i;
        return ::testing::AssertionSuccess();
    }
    ObjectRecord* o = nullptr;
};

TEST_F(RenderProperties, EachCommandSetsEveryMesh) {
    // Both members are plain function pointers, so the lambdas in the table cannot capture and
    // reach the object by its number 1.
    struct Case {
        const char* what;
        void (*run)();
        bool (*check)(const MeshRecord*);
    };
    // The rows run in order on one object and build on each other: the stage without a slot
    // expects the filter set just before it, and ghost off expects mode 4 from the row above.
    // Flags count by their low 8 bits: 257 is 1, 256 is 0 and 258 is 2.
    const Case cases[] = {
        {"wireframe 257 is 1", [] { SetObjectWireframe(1, 257); },
         [](const MeshRecord* m) { return m->wireframe == 1; }},
        {"wireframe 256 is 0", [] { SetObjectWireframe(1, 256); },
         [](const MeshRecord* m) { return m->wireframe == 0; }},
        {"set solid 0", [] { SetObject(1, 0, 0, 1); },
         [](const MeshRecord* m) { return m->wireframe == 1 && m->transparency == 0 && m->culling == 1; }},
        {"set all seven", [] { SetObject(1, 1, 2, 0, 1, 0, 257, 1); },
         [](const MeshRecord* m) {
             // The first flag is stored inverted: 1 means solid, so wireframe becomes 0. Of the
             // rest, transparency type 2 is stored as 1 with the type showing elsewhere, filter 1
             // becomes 2, and fog 257 becomes 1.
             return m->wireframe == 0 && m->transparency == 1 && m->culling == 0 &&
                    m->textures[0].magFilter == 2 && m->textures[0].minFilter == 2 && m->lighting == 0 &&
                    m->fog == 1 && m->ambient == 1;
         }},
        {"cull 0", [] { SetObjectCull(1, 0); }, [](const MeshRecord* m) { return m->culling == 0; }},
        {"cull 3", [] { SetObjectCull(1, 3); },
         [](const MeshRecord* m) { return m->culling == 1 && m->cullDirection == 3; }},
        {"cull 258 is 2", [] { SetObjectCull(1, 258); },
         [](const MeshRecord* m) { return m->culling == 1 && m->cullDirection == 2; }},
        {"filter", [] { SetObjectFilter(1, 0); },
         [](const MeshRecord* m) { return m->textures[0].magFilter == 1 && m->textures[0].minFilter == 1; }},
        {"filter of a stage without a slot", [] { SetObjectFilterStage(1, 3, 2); },
         [](const MeshRecord* m) { return m->textureCount == 1 && m->textures[0].magFilter == 1; }},
        {"light 513 is 1", [] { SetObjectLight(1, 513); },
         [](const MeshRecord* m) { return m->lighting == 1; }},
        {"light 2 is off", [] { SetObjectLight(1, 2); },
         [](const MeshRecord* m) { return m->lighting == 0; }},
        {"fog", [] { SetObjectFog(1, 1); }, [](const MeshRecord* m) { return m->fog == 1; }},
        {"ambient", [] { SetObjectAmbient(1, 0); }, [](const MeshRecord* m) { return m->ambient == 0; }},
        {"no depth read", [] { DisableObjectZRead(1); }, [](const MeshRecord* m) { return m->zRead == 0; }},
        {"depth read", [] { EnableObjectZRead(1); }, [](const MeshRecord* m) { return m->zRead == 1; }},
        {"no depth write", [] { DisableObjectZWrite(1); },
         [](const MeshRecord* m) { return m->zWrite == 0; }},
        {"depth write", [] { EnableObjectZWrite(1); }, [](const MeshRecord* m) { return m->zWrite == 1; }},
        {"bias", [] { EnableObjectZBias(1, 1.5f, 0.25f); },
         [](const MeshRecord* m) {
             // The command takes the slope scale first and the constant bias second; swapped
             // arguments would fail here.
             return m->depthBiasOn == 1 && m->slopeScaleDepthBias == 1.5f && m->depthBias == 0.25f;
         }},
        {"no bias", [] { DisableObjectZBias(1); },
         [](const MeshRecord* m) {
             // Switching the bias off also clears both values, not just the flag.
             return m->depthBiasOn == 0 && m->slopeScaleDepthBias == 0 && m->depthBias == 0;
         }},
        {"specular power", [] { SetObjectSpecularPower(1, 30); },
         [](const MeshRecord* m) { return m->materialOn == 1 && m->material.power == 30.0f; }},
        {"emissive", [] { SetObjectEmissive(1, 0xFF0000FFu); },
         [](const MeshRecord* m) {
             // 0xFF0000FF is blue with full alpha. Checking blue against red catches a swapped
             // byte order.
             return m->material.emissive.b == 1.0f && m->material.emissive.r == 0.0f;
         }},
        {"fade by an integer", [] { FadeObject(1, 50); },
         [](const MeshRecord* m) { return m->material.diffuse.r == 0.5f; }},
        {"alpha 100 on a whole object", [] { SetObjectAlpha(1, 100); },
         [](const MeshRecord* m) { return m->alphaFactorOn == 0 && m->transparency == 1; }},
        {"alpha 50", [] { SetObjectAlpha(1, 50.0f); },
         [](const MeshRecord* m) { return m->alphaFactorOn == 1 && (m->alphaFactor >> 24) == 127; }},
        {"ghost 4", [] { GhostObjectOn(1, 4); },
         [](const MeshRecord* m) { return m->ghost == 1 && m->ghostMode == 4; }},
        {"ghost off keeps the mode", [] { GhostObjectOff(1); },
         [](const MeshRecord* m) { return m->ghost == 0 && m->ghostMode == 4; }},
        {"ghost again takes the mode", [] { GhostObjectOn(1); },
         [](const MeshRecord* m) { return m->ghost == 1 && m->ghostMode == 4; }},
        {"mipmap bias", [] { SetObjectMipmapBias(1, 0.5f); },
         [](const MeshRecord* m) { return m->mipmapLodBias == 0.5f; }},
        {"mipmap bias of a mesh past the list", [] { SetObjectMipmapBias(1, 2, 3.0f); },
         [](const MeshRecord* m) { return m->mipmapLodBias == 0.5f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        // This holds for the rows that miss their target too: stage 3 on meshes with one slot and
        // mesh 2 of a two-mesh object are passed over without an error.
        EXPECT_EQ(Error(), 0);
        EXPECT_TRUE(EveryMesh(c.check));
    }
    // The last ghost command in the table switched it on, and an object drawn as a ghost also has
    // its special flag set.
    EXPECT_EQ(o->ghost, 1);
    EXPECT_EQ(o->specialDraw, 1);
    // With a mesh number only that mesh changes: mesh 1 takes 2.0 and mesh 0 keeps the 0.5 from
    // the table.
    SetObjectMipmapBias(1, 1, 2.0f);
    EXPECT_EQ(o->meshes[0]->mipmapLodBias, 0.5f);
    EXPECT_EQ(o->meshes[1]->mipmapLodBias, 2.0f);
    // The integer and float forms of the fade give the same material.
    FadeObject(1, 50.0f);
    const Material byFloat = o->meshes[0]->material;
    // Another value in between makes the integer call do real work; without it the material would
    // already match. It also shows that fades do not add up: 20 followed by 50 is the same as 50.
    FadeObject(1, 20);
    FadeObject(1, 50);
    EXPECT_EQ(0, std::memcmp(&byFloat, &o->meshes[0]->material, sizeof byFloat));
}

TEST_F(RenderProperties, TransparencyTypesAndLayers) {
    struct Case {
        int type;
        uint8_t transparency;
        int32_t alphaTest;
        uint8_t transparent, sorted;
    };
    // Columns are the type, the mesh's transparency and alpha test, then the object's transparent
    // and depth-sorted bytes. Types 4 and 6 test alpha at 207, types 2, 3, 5 and 6 enter the
    // transparent layer, and 5 alone is sorted by depth.
    const Case cases[] = {{0, 0, 0, 0, 0},   {1, 1, 0, 0, 0}, {2, 1, 0, 1, 0},  {3, 1, 0, 1, 0},
                          {4, 1, 207, 0, 0}, {5, 1, 0, 1, 1}, {6, 1, 207, 1, 0}};
    // The types follow each other on one object, so each must undo the last: 5 has to clear the
    // alpha test of 4, and 6 the sorting of 5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SetObjectTransparency(1, c.type);
        EXPECT_TRUE(EveryMesh([&](const MeshRecord* m) {
            return m->transparency == c.transparency && m->alphaTestMode == c.alphaTest;
        }));
        EXPECT_EQ(o->transparent, c.transparent);
        EXPECT_EQ(o->depthSorted, c.sorted);
        // No other layer byte is set during this loop, so the special flag follows the transparent
        // byte alone.
        EXPECT_EQ(o->specialDraw, c.transparent);
    }
    // The other layer bytes and the special flag.
    SetObjectTransparency(1, 0);
    // Type 0 was set just before, so from here the special flag can only come from the lock or
    // from on-top.
    LockObjectOn(1);
    EXPECT_EQ(o->screenLocked, 1);
    EXPECT_EQ(o->specialDraw, 1);
    LockObjectOff(1);
    // The flag goes back to 0 once no layer byte needs it any more.
    EXPECT_EQ(o->specialDraw, 0);
    EnableObjectOnTop(1);
    EXPECT_EQ(o->alwaysOnTop, 1);
    EXPECT_EQ(o->specialDraw, 1);
    DisableObjectOnTop(1);
    EXPECT_EQ(o->specialDraw, 0);
    SetObjectIdentityWorld(1, 257);
    EXPECT_EQ(o->identityWorld, 1);
    SetObjectFOV(1, 45);
    EXPECT_EQ(o->fieldOfView, 45.0f);
    HideObject(1);
    EXPECT_EQ(o->visible, 0);
    ShowObject(1);
    EXPECT_EQ(o->visible, 1);
}

TEST_F(RenderProperties, AnInstanceKeepsItsOwnColourAlphaAndGhost) {
    // The instance is put together by hand: a link to its source, the source's limb count and one
    // visibility byte per limb. It has no meshes of its own, so a command that went on to the
    // source's meshes would show up below.
    auto* instance = new ObjectRecord;
    instance->instanceOf = o;
    instance->limbCount = o->limbCount;
    instance->limbVisibility = AllocateArray<uint8_t>(uint64_t(o->limbCount));
    ASSERT_TRUE(PublishObject(2, instance));
    // Vertices and material are copied before the commands run, to be compared with the source
    // afterwards.
    const std::vector<float> before = FloatsOf(o->meshes[0]);
    const Material material = o->meshes[0]->material;
    SetObjectDiffuse(2, 0xFF336699u);
    // The instance keeps its diffuse colour as 4 bytes of custom data. The size is asserted first
    // because the next lines read that many bytes.
    ASSERT_EQ(instance->customDataSize, 4u);
    uint32_t colour = 0;
    std::memcpy(&colour, instance->customData, 4);
    EXPECT_EQ(colour, 0xFF336699u);
    SetObjectAlpha(2, 50);
    EXPECT_EQ(instance->instanceAlpha, 1);
    // 50 percent of 255 is 127.5, cut to 127, and it sits in the top byte with the colour bits at
    // 0.
    EXPECT_EQ(instance->instanceAlphaColour, 127u << 24);
    EXPECT_EQ(instance->transparent, 1);
    GhostObjectOn(2, 3);
    EXPECT_EQ(instance->ghost, 1);
    GhostObjectOff(2);
    EXPECT_EQ(instance->ghost, 0);
    EXPECT_EQ(Error(), 0);
    // The source's meshes are as they were; commands that need a whole object pass the instance by.
    EXPECT_EQ(FloatsOf(o->meshes[0]), before);
    EXPECT_EQ(0, std::memcmp(&material, &o->meshes[0]->material, sizeof material));
    EXPECT_TRUE(EveryMesh([](const MeshRecord* m) { return m->ghost == 0 && m->alphaFactorOn == 0; }));
    // An instance has no wireframe setting of its own, so the call must not reach the meshes it
    // shares with object 1.
    SetObjectWireframe(2, 1);
    EXPECT_TRUE(EveryMesh([](const MeshRecord* m) { return m->wireframe == 0; }));
}

TEST_F(RenderProperties, BadNumbersAndNullPointersChangeNothing) {
    const Matrix world = o->placement.worldMatrix;
    // A null matrix is ignored without an error, and the world matrix is neither changed nor
    // locked.
    SetObjectWorldMatrix(1, nullptr);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(o->placement.worldLocked, 0);
    EXPECT_EQ(0, std::memcmp(&world, &o->placement.worldMatrix, sizeof world));
    float m[16] = {};
    // Elements 0, 5, 10 and 15 are the diagonal. Element 12 is then row 3, column 0, the x of the
    // translation, which is read back as m[3][0].
    for (int i = 0; i < 4; ++i) m[i * 5] = 2.0f;
    m[12] = 7.0f;
    SetObjectWorldMatrix(1, m);
    EXPECT_EQ(o->placement.worldLocked, 1);
    EXPECT_EQ(o->placement.worldMatrix.m[3][0], 7.0f);
    struct Case {
        const char* what;
        void (*run)(int);
    };
    // The world matrix row passes a null pointer and still expects the number errors, so the
    // object number has to be checked before the pointer.
    const Case cases[] = {
        {"SetObject", [](int n) { SetObject(n, 0, 1, 1, 1, 1, 1, 1); }},
        {"wireframe", [](int n) { SetObjectWireframe(n, 1); }},
        {"transparency", [](int n) { SetObjectTransparency(n, 5); }},
        {"colour", [](int n) { ColourObject(n, 0xFFFF0000u); }},
        {"diffuse", [](int n) { SetObjectDiffuse(n, 0xFFFF0000u); }},
        {"alpha", [](int n) { SetObjectAlpha(n, 10); }},
        {"ghost", [](int n) { GhostObjectOn(n, 2); }},
        {"hide", [](int n) { HideObject(n); }},
        {"world matrix", [](int n) { SetObjectWorldMatrix(n, nullptr); }},
        {"pivot", [](int n) { FixObjectPivot(n); }},
        {"bounds", [](int n) { ShowObjectBounds(n, 0); }},
        {"texture", [](int n) { TextureObject(n, 3); }},
        {"stage", [](int n) { TextureObjectStage(n, 1, 3); }},
        {"scroll", [](int n) { ScrollObjectTexture(n, 0.5f, 0.5f); }},
        {"mapping", [](int n) { SetObjectMappingAdd(n, 3); }},
        {"cube", [](int n) { SetObjectMappingCube(n, 1, 2, 3, 4, 5, 6); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 0 and 22000001 are no legal object numbers and give 7006; 2 is legal but unused and
        // gives 7008.
        c.run(0);
        EXPECT_EQ(Error(), 7006);
        c.run(22000001);
        EXPECT_EQ(Error(), 7006);
        c.run(2);
        EXPECT_EQ(Error(), 7008);
        // Only object 1 may be counted: a refused command must not create an object under the
        // number it was given.
        EXPECT_EQ(ObjectNumberCount, 1);
    }
}

TEST_F(RenderProperties, OrientationFromPivotObjectsAndLimbs) {
    RotateObject(1, 0, 90, 0);
    FixObjectPivot(1);
    EXPECT_EQ(o->placement.usePivot, 1);
    EXPECT_TRUE(Near3(o->placement.angle, {0, 0, 0}));
    // The 90 degrees about y have moved from the angles, now zero, into the pivot matrix, where
    // minus the sine of 90 degrees stands at row 0, column 2.
    EXPECT_NEAR(o->placement.pivotMatrix.m[0][2], -1.0f, 1e-5f);
    // A second fix multiplies the current rotation into the pivot.
    RotateObject(1, 0, 90, 0);
    FixObjectPivot(1);
    // Two quarter turns make 180 degrees, whose cosine is -1. If the second fix replaced the pivot
    // instead of multiplying into it, this element would be 0.
    EXPECT_NEAR(o->placement.pivotMatrix.m[0][0], -1.0f, 1e-5f);

    MakeBoxObject(2, 1, 1, 1);
    RotateObject(2, 10, 20, 30);
    // Gives object 2 the other rotation order, so that the copy below has to carry over the order
    // as well as the angles.
    SetObjectRotationZYX(2);
    SetObjectToObjectOrientation(1, 2);
    EXPECT_TRUE(Near3(o->placement.angle, {10, 20, 30}));
    EXPECT_EQ(o->placement.rotationOrder, 1);
    SetObjectRotationXYZ(1);
    EXPECT_EQ(o->placement.rotationOrder, 0);
    // The other object's limb must exist, whatever the first object has.
    SetObjectToLimbOrientation(2, 1, 1);
    EXPECT_EQ(Error(), 0);
    // Object 1 has a limb 1, so object 2 can take its orientation and switches to free rotation.
    // The box object has no limb 1, so the reverse call fails with 7023.
    EXPECT_EQ(Object(2)->placement.freeRotation, 1);
    SetObjectToLimbOrientation(1, 2, 1);
    EXPECT_EQ(Error(), 7023);
}

TEST_F(RenderProperties, BoundsMeshesPerLimb) {
    ShowObjectBounds(1);
    EXPECT_EQ(o->showBounds, 1);
    for (int32_t i = 0; i < o->limbCount; ++i) {
        const FrameRecord* f = o->limbs[i];
        // Every limb gets a box and a sphere of its own, and both must exist before their settings
        // are read.
        ASSERT_NE(f->boxBoundsMesh, nullptr);
        ASSERT_NE(f->boundSphereMesh, nullptr);
        EXPECT_EQ(f->boxBoundsMesh->wireframe, 1);
        EXPECT_EQ(f->boxBoundsMesh->lighting, 0);
        EXPECT_EQ(f->boundSphereMesh->culling, 0);
        // The box is 1.01 times the mesh's.
        const CollisionBlock& c = f->mesh->collision;
        // Finds the largest x of the box mesh, starting below any real coordinate.
        float hi = -1e30f;
        for (uint32_t v = 0; v < f->boxBoundsMesh->vertexCount; ++v)
            hi = std::fmax(hi, GetVertexPositionX(f->boxBoundsMesh, v));
        // The box is enlarged about its centre: a mesh reaching from 0 to 2 would have its right
        // side at 1 + 1 * 1.01 = 2.01.
        EXPECT_NEAR(hi, (c.boxMin.x + c.boxMax.x) / 2 + (c.boxMax.x - c.boxMin.x) / 2 * 1.01f, 1e-4f);
    }
    // Showing the bounds of one limb first takes away those of the whole object: limb 0 loses its
    // sphere mesh and only limb 1's mesh keeps the flag.
    ShowLimbBounds(1, 1);
    EXPECT_EQ(o->showBounds, 0);
    EXPECT_EQ(o->limbs[0]->boundSphereMesh, nullptr);
    EXPECT_EQ(o->limbs[0]->mesh->showBounds, 0);
    EXPECT_EQ(o->limbs[1]->mesh->showBounds, 1);
    HideObjectBounds(1);
    EXPECT_EQ(o->limbs[1]->mesh->showBounds, 0);
}

TEST_F(RenderProperties, TextureStagesAndCoordinates) {
    TextureObject(9, 0);
    EXPECT_EQ(Error(), 7008);
    // The progress code is set to 12001 before the object is looked up, so it stays there when the
    // object is missing; a completed call ends at 12002.
    EXPECT_EQ(core->progressCode, 12001);
    TextureObject(1, 0);
    EXPECT_EQ(core->progressCode, 12002);
    // Texturing stage 2 needs the slots 0 to 2, so every mesh grows to three.
    TextureObjectStage(1, 2, 0);
    EXPECT_EQ(core->progressCode, 11023);
    EXPECT_TRUE(EveryMesh([](const MeshRecord* m) { return m->textureCount == 3; }));
    TextureObject(1, 0);
    struct Case {
        const char* what;
        void (*run)();
        uint32_t slot, op, coordinates;
    };
    // The short forms work on slot 1. The long blend takes slot, image, coordinates and operation
    // in that order, so 2, 0, 10, 11 puts operation 11 and coordinates 10 in slot 2.
    const Case cases[] = {
        {"modulate", [] { SetObjectMappingModulate(1, 0); }, 1, 4, 3},
        {"sphere", [] { SetObjectMappingSphere(1, 0); }, 1, 4, 1},
        {"add", [] { SetObjectMappingAdd(1, 0); }, 1, 7, 3},
        {"blend", [] { SetObjectMappingBlend(1, 2, 0, 10, 11); }, 2, 11, 10},
        {"blend in slot 1", [] { SetObjectMappingBlend(1, 0, 12); }, 1, 12, 3},
        {"stage modulate", [] { SetObjectStageModulate(1, 3, 0); }, 3, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        EXPECT_TRUE(EveryMesh([&](const MeshRecord* m) {
            // The count is tested first, so a mesh with too few slots fails the check instead of
            // being read past its array.
            return m->textureCount > c.slot && m->textures[c.slot].colourOp == c.op &&
                   m->textures[c.slot].texCoordMode == c.coordinates;
        }));
    }
    // Modes on a slot the meshes lack change nothing.
    TwoMeshObject(4);
    // Here 3 is the stage, then come the mode and the mip filter. The meshes have slot 0 only, so
    // no slot is added and slot 0 keeps its addressing mode of 1.
    SetObjectTextureMode(4, 3, 3, 0);
    for (int32_t i = 0; i < 2; ++i) {
        const MeshRecord* m = Object(4)->meshes[i];
        EXPECT_EQ(m->textureCount, 1u);
        EXPECT_EQ(m->textures[0].addressU, 1u);
    }
    // Without a stage the mode goes to slot 0, for both directions, together with the mip filter.
    SetObjectTextureMode(1, 3, 0);
    EXPECT_TRUE(EveryMesh([](const MeshRecord* m) {
        return m->textures[0].addressU == 3 && m->textures[0].addressV == 3 && m->textures[0].mipFilter == 0;
    }));
    // Scrolling is kept in the base copy; set 2 of a one-set mesh changes nothing.
    const float u = GetVertexU(o->meshes[0], 1);
    // Restoring rewrites the vertices from the base copy, so the shift survives only if the scroll
    // was written there too.
    ScrollObjectTexture(1, 0.5f, 0);
    RestoreObjectVertices(o);
    EXPECT_FLOAT_EQ(GetVertexU(o->meshes[0], 1), u + 0.5f);
    ScaleObjectTexture(1, 2, 3.0f, 3.0f);
    EXPECT_FLOAT_EQ(GetVertexU(o->meshes[0], 1), u + 0.5f);
    // Scaling multiplies the coordinate as it now stands, including the scroll: a u of 0 has
    // become 0.5 and is now 1.
    ScaleObjectTexture(1, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(GetVertexU(o->meshes[0], 1), (u + 0.5f) * 2);
    // Smoothing past 100 percent is smoothing at 100.
    TwoMeshObject(2);
    // Two fresh objects with equal vertices, so that any difference afterwards comes from the
    // smoothing.
    TwoMeshObject(3);
    SmoothObjectNormals(2, 250);
    SmoothObjectNormals(3, 100.0f);
    EXPECT_EQ(FloatsOf(Object(2)->meshes[0]), FloatsOf(Object(3)->meshes[0]));
}

// ---- On the device -----------------------------------------------------------------------------------

class RenderOnDevice : public DrawTest {
  protected:
    // The working folder and the drive root point at the scratch folder before the base class sets
    // up. The core record is handed to the image module only after that, once the base class has
    // made it. Camera 0 then looks from z -5 at the origin.
    void SetUp() override {
        char cwd[4096];
        oldFolder = getcwd(cwd, sizeof cwd) ? cwd : ".";
        ASSERT_EQ(chdir(folder.path().c_str()), 0);
        os::SetDriveRoot(folder.path());
        DrawTest::SetUp();
        // The image module takes the library's texture-reference hook with the core record; the
        // library registered it after the image module came up here (the engine links first).
        image::PassCoreData(core);
        camera::PositionCamera(0, 0, 0, -5);
        camera::PointCamera(0, 0, 0, 0);
    }
    // The base class goes first, while the folder and the drive root are still in place. The old
    // working folder must be back before the scratch folder is destroyed, which happens after this
    // method.
    void TearDown() override {
        DrawTest::TearDown();
        os::SetDriveRoot("");
        EXPECT_EQ(chdir(oldFolder.c_str()), 0);
    }
    // Writes a one-colour bitmap into the scratch folder and loads it by its bare name, which
    // works because SetUp made that folder the current one.
    void LoadImage(int n, uint32_t colour, int size = 4) {
        imaging::Surface s;
        ASSERT_TRUE(s.Allocate(gfx::FmtA8R8G8B8, size, size));
        // Each row is asked for its own address, so the loop does not depend on how far apart the
        // surface puts its rows.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) std::memcpy(static_cast<uint8_t*>(s.Row(y)) + x * 4, &colour, 4);
        const std::string name = "image" + std::to_string(n) + ".bmp";
        ASSERT_TRUE(imaging::SaveSurfaceToFile(folder.File(name), imaging::FileBmp, s.View(), nullptr).ok());
        image::LoadImageFile(name.c_str(), n);
        ASSERT_EQ(image::ImageExists(n), 1);
    }
    // The object shows exactly `colour` (its alpha as given) whatever the light: black diffuse and
    // ambient, the colour emitted.
    static void Paint(int n, uint32_t colour) {
        // The alpha goes into the diffuse colour and the visible colour into the emissive one:
        // 0x80FF0000 becomes diffuse 0x80000000 and emissive 0xFFFF0000.
        ColourObject(n, colour & 0xFF000000u);
        SetObjectAmbience(n, 0);
        SetObjectEmissive(n, colour | 0xFF000000u);
    }
    // Release returns the count that is left, so adding a reference and giving it back reads the
    // count without changing it.
    static uint32_t References(gfx::BaseTexture* t) {
        t->AddRef();
        return t->Release();
    }
    // Numbers outside the table give a null pointer rather than a read past its end.
    static ObjectRecord* Object(int n) { return n > 0 && n < ObjectTableSize ? ObjectTable[n] : nullptr; }
    korvo::test::ScratchFolder folder;
    std::string oldFolder;
};

TEST_F(RenderOnDevice, ABoxOnTheBackdropThroughEachRenderProperty) {
    constexpr uint32_t Red = 0xFFFF0000u;
    struct Case {
        const char* what;
        void (*set)();
        uint32_t centre;  // at the middle of the front side's lower-left triangle
        int tolerance;
    };
    // The ghost value can be worked out: with a backdrop of 0x204060, red is full and clips at
    // 255, green is 64 * 64 / 255 = 16 and blue 96 * 96 / 255 = 36, which gives FF1024.
    const Case cases[] = {
        {"solid", [] {}, Red, 2},
        {"hidden", [] { HideObject(1); }, Background, 2},
        {"wireframe", [] { SetObjectWireframe(1, 1); }, Background, 2},
        // Ghost mode 4: source times source colour plus target times target colour.
        {"ghost 4", [] { GhostObjectOn(1, 4); }, 0xFFFF1024u, 3},
        // Half alpha: refused by the alpha test at 207 (type 4), blended in the sorted layer (5).
        {"transparency 4",
         [] {
             // Replaces the opaque paint from the loop. The alpha 0x80 is 128, below 207, so the
             // pixels are refused and the backdrop shows.
             Paint(1, 0x80FF0000u);
             SetObjectTransparency(1, 4);
         },
         Background, 2},
        {"transparency 5",
         [] {
             // Alpha 128 takes about half of each side: red 128 + 32 / 2 = 144, green 64 / 2 = 32
             // and blue 96 / 2 = 48, which is 902030.
             Paint(1, 0x80FF0000u);
             SetObjectTransparency(1, 5);
         },
         0xFF902030u, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeBoxObject(1, 2, 2, 2);
        Paint(1, Red);
        c.set();
        const std::vector<uint32_t> screen = Frame();
        // The point lies on the front side, at z -1 for a box of size 2 around the origin, and
        // away from the edges that the wireframe draws.
        EXPECT_TRUE(Near(Seen(screen, {-0.4f, -0.6f, -1}), c.centre, c.tolerance));
        // Beside the box the backdrop stays.
        EXPECT_TRUE(Near(Seen(screen, {1.6f, 0, -1}), Background, 2));
        // The object is deleted after each case so that the next one starts with default
        // properties.
        DeleteObject(1);
    }
    // The wireframe draws the edges: some red pixels, far fewer than the filled side.
    MakeBoxObject(1, 2, 2, 2);
    Paint(1, Red);
    // Draws a new frame on each call, so it counts with the properties set at that moment.
    auto count = [&] {
        const std::vector<uint32_t> screen = Frame();
        int red = 0;
        for (uint32_t p : screen) red += Near(p, Red, 2) ? 1 : 0;
        return red;
    };
    const int solid = count();
    SetObjectWireframe(1, 1);
    const int edges = count();
    // Both limits are needed: more than 0 shows that the edges are drawn at all, and less than a
    // quarter of the filled count shows that the sides are not.
    EXPECT_GT(edges, 0);
    EXPECT_LT(edges * 4, solid);
}

TEST_F(RenderOnDevice, CullDirectionsOnATriangleFacingTheCamera) {
    constexpr uint32_t Green = 0xFF00FF00u;
    // Clockwise as the camera sees it, or (reversed) counter-clockwise. A mode given before the
    // last one (-1: none) must not linger: with culling switched off no face is culled.
    struct Case {
        bool reversed;
        int before, mode;
        bool seen;
    };
    // Modes 0, 1 and 2 show the clockwise triangle and 3 hides it; reversed, 2 hides it and 3
    // shows it. The last three rows give another mode first.
    const Case cases[] = {{false, -1, 0, true},  {false, -1, 1, true}, {false, -1, 2, true},
                          {false, -1, 3, false}, {true, -1, 2, false}, {true, -1, 3, true},
                          {false, 3, 0, true},   {true, 2, 0, true},   {false, 2, 3, false}};
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.reversed << " " << c.before << " then " << c.mode);
        // The two calls swap the last two corners, which turns the winding round but covers the
        // same area, so one sample point serves both.
        if (c.reversed)
            MakeTriangleObject(1, -1, -1, 0, 1, 1, 0, -1, 1, 0);
        else
            MakeTriangleObject(1, -1, -1, 0, -1, 1, 0, 1, 1, 0);
        Paint(1, Green);
        if (c.before >= 0) {
            // The frame in between makes the device take over the first mode. Without it the
            // second command would simply overwrite the first, and a cull state left on the device
            // would go unnoticed.
            SetObjectCull(1, c.before);
            Frame();
        }
        SetObjectCull(1, c.mode);
        const std::vector<uint32_t> screen = Frame();
        EXPECT_TRUE(Near(Seen(screen, {-0.5f, 0.5f, 0}), c.seen ? Green : Background, 2));
        DeleteObject(1);
    }
}

TEST_F(RenderOnDevice, ATexturedBoxAfterItsImageGoes) {
    LoadImage(3, 0xFF00C000u);
    MakeBoxObject(1, 2, 2, 2);
    // Without light the texture's colour reaches the screen unchanged and can be compared
    // directly.
    SetObjectLight(1, 0);
    TextureObject(1, 3);
    std::vector<uint32_t> screen = Frame();
    EXPECT_TRUE(Near(Seen(screen, {-0.4f, -0.6f, -1}), 0xFF00C000u, 3));
    // The image goes while the object still uses it; the next frame has to cope with that without
    // the object being textured again.
    image::DeleteImage(3);
    // Drawn without the texture it had: the plain white of its unlit vertices.
    screen = Frame();
    EXPECT_TRUE(Near(Seen(screen, {-0.4f, -0.6f, -1}), 0xFFFFFFFFu, 3));
    DeleteObject(1);
}

TEST_F(RenderOnDevice, ACubeOnTwoMeshesHoldsAReferencePerMesh) {
    for (int i = 1; i <= 6; ++i) LoadImage(i, 0xFF000000u | uint32_t(i * 0x202020));
    TwoMeshObject(1);
    ObjectRecord* o = Object(1);
    // A missing or illegal image: nothing changes.
    SetObjectMappingCube(1, 1, 2, 3, 4, 5, 9);
    // Image 9 was never loaded, which gives 502, and image number 0 is illegal, which gives 501.
    EXPECT_EQ(LastRuntimeError(), 502);
    SetObjectMappingCube(1, 0, 2, 3, 4, 5, 6);
    EXPECT_EQ(LastRuntimeError(), 501);
    // Still one slot on either mesh: the refused calls must not have added slot 1 to any of them.
    for (int32_t i = 0; i < o->meshCount; ++i) EXPECT_EQ(o->meshes[i]->textureCount, 1u);
    *GetErrorRecord() = 0;

    // The error record was cleared just before, so a 0 below speaks for this call and not for the
    // refused ones.
    SetObjectMappingCube(1, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(LastRuntimeError(), 0);
    // The cube goes into slot 1 of each mesh. Both slots must name the same texture, not one cube
    // per mesh.
    gfx::BaseTexture* cube = o->meshes[0]->textures[1].ownedTexture;
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetType(), gfx::RtypeCubeTexture);
    EXPECT_EQ(o->meshes[1]->textures[1].ownedTexture, cube);
    EXPECT_EQ(o->meshes[1]->textures[1].texCoordMode, 2u);
    EXPECT_EQ(References(cube), 3u) << "one for each mesh and one for the images' links";
    // Both variables start with values that the call has to overwrite. The faces follow the order
    // of the arguments, so image 1 is face 0 and image 6 is face 5.
    for (int i = 1; i <= 6; ++i) {
        void* pointer = nullptr;
        int face = -1;
        image::GetImageLink(i, &pointer, &face);
        EXPECT_EQ(pointer, cube);
        EXPECT_EQ(face, i - 1);
    }
    Frame();
    // One mesh gives its reference back when its slot takes an image, the other when the object
    // goes (the device's last reference is checked when the test ends).
    SetMeshStageImageOp(o->meshes[0], 1, 4, 0, 0);
    // Three references less the one of mesh 0 leave two: mesh 1 and the links.
    EXPECT_EQ(References(cube), 2u);
    Frame();
    // With the last mesh the links go too: no image names a texture that is gone.
    DeleteObject(1);
    for (int i = 1; i <= 6; ++i) {
        // Starts as a non-null address, so that a null afterwards proves the call has written it.
        void* pointer = this;
        image::GetImageLink(i, &pointer, nullptr);
        EXPECT_EQ(pointer, nullptr);
    }
}

// A camera renders into an image whose face link a cube map of an object sets, and goes on into
// the image itself once the object (and with it the cube texture) is gone.
TEST_F(RenderOnDevice, ACameraIntoAFaceOfACubeMapOutlivesTheObject) {
    constexpr uint32_t Green = 0xFF008000u;  // a new camera's backdrop
    camera::MakeCamera(3);
    // Image 71 is made by this command as the camera's 32 by 32 target, while the other five faces
    // are loaded from files.
    camera::SetCameraToImage(3, 71, 32, 32);
    for (int i = 72; i <= 76; ++i) LoadImage(i, 0xFF000000u | uint32_t(i * 0x020202));
    MakeBoxObject(1, 2, 2, 2);
    SetObjectMappingCube(1, 71, 72, 73, 74, 75, 76);
    ASSERT_EQ(LastRuntimeError(), 0);
    // Hidden, the object never binds the cube texture to a texture stage: nothing but the object
    // and the links keep it.
    HideObject(1);
    // Reads the middle pixel, row 16 and column 16, of the image's own texture. The type is
    // checked before the cast, and 0 is returned for anything else, which cannot pass for the
    // green. GetSurfaceLevel adds a reference to the surface, so it is released here.
    auto imagePixel = [&] {
        gfx::BaseTexture* t = image::GetImageTexture(71);
        if (!t || t->GetType() != gfx::RtypeTexture) return 0u;
        gfx::Surface* s = nullptr;
        static_cast<gfx::Texture*>(t)->GetSurfaceLevel(0, &s);
        const std::vector<uint32_t> pixels = korvo::test::ReadRenderTarget(device, s);
        s->Release();
        return pixels.empty() ? 0u : pixels[16 * 32 + 16];
    };
    // The link is in place now, so this frame's drawing goes to the cube's face and the image must
    // not turn green.
    Frame();
    // The camera drew into the cube's face, not into the image.
    EXPECT_FALSE(Near(imagePixel(), Green, 2));
    // The object held the cube on its meshes, so deleting it must clear the link as well;
    // otherwise the camera would go on drawing into a texture that is gone.
    DeleteObject(1);
    void* pointer = this;
    image::GetImageLink(71, &pointer, nullptr);
    EXPECT_EQ(pointer, nullptr);
    Frame();
    // With the link cleared, the same camera draws into the image again, without being set to it a
    // second time.
    EXPECT_TRUE(Near(imagePixel(), Green, 2));
    Frame();
    camera::DeleteCamera(3);
}

}  // namespace
}  // namespace korvo::objects::test
