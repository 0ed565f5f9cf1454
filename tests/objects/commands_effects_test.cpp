// The shadow, reflection, shader-slot and effect commands on the offscreen device: slot codes and
// declaration offsets, a vertex shader with its constants drawn from a slot, shaders held once by
// each mesh of a three-mesh object, the stencil settings, the effect table (taken, missing and
// failing files), effects shared by objects and deleted, the parameter and compile-error
// checklists.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/checklist.h"
#include "draw_fixture.h"
#include "objects/effects/effect_classes_internal.h"
#include "objects/effects/mesh_effects_internal.h"
#include "platform/os/files.h"
#include "support/support.h"

namespace korvo::objects::test {
namespace {

namespace fs = std::filesystem;

// Colours are packed with alpha in the top byte, then red, green and blue, so 0xFF00FF00 is opaque
// green. They serve both as vertex colours and as the values expected in the rendered frames.
constexpr uint32_t Red = 0xFFFF0000u, Green = 0xFF00FF00u, White = 0xFFFFFFFFu;

// Passes clip-space positions through and colours every vertex with constant c4.
// It writes a black specular colour: an unwritten one reads white, which the objects' specular
// highlights would add.
const char* const PassShader =
    "vs_1_1\ndcl_position v0\ndcl_color v1\ndef c95, 0, 0, 0, 0\nm4x4 oPos, v0, c0\nmov oD0, c4\nmov oD1, "
    "c95\n";
// The output reads neither the vertex colour nor a texture, so a green quad that turns red can
// only have been drawn through this shader.
const char* const RedPixels = "ps_2_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n";

// An effect that compiles and draws white.
const char* const GoodEffect = R"(float4x4 WorldViewProj : WorldViewProjection;
float4 MainV(float3 p : POSITION) : POSITION { return mul(float4(p, 1), WorldViewProj); }
float4 MainP() : COLOR { return float4(1, 1, 1, 1); }
technique T { pass P0 { VertexShader = compile vs_2_0 MainV(); PixelShader = compile ps_2_0 MainP(); } }
)";

// Parameters of every kind the value checklist tells apart.
const char* const ValuesEffect = R"(float4x4 World : WORLD;
bool Flag = true;
int Count = 2;
float Gain = 1.0;
float4 Tint = {1, 1, 1, 1};
float4 Sun < string UIDirectional = "light 0"; >;
string XFile = "none.x";
texture Tex;
float4x4 WorldViewProj : WorldViewProjection;
float4 MainV(float3 p : POSITION) : POSITION { return mul(mul(float4(p, 1), World), WorldViewProj); }
float4 MainP() : COLOR { return Tint * Gain * (Flag ? 1.0 : 0.0) * Count + Sun * 0.0; }
technique T { pass P0 { VertexShader = compile vs_2_0 MainV(); PixelShader = compile ps_2_0 MainP(); } }
)";

// An error on line `line` (an undeclared name in the pixel shader).
std::string Failing(int line) {
    std::string text;
    for (int i = 1; i < line; ++i) text += "// line " + std::to_string(i) + "\n";
    text += "float4 MainP() : COLOR { return undeclaredThing; }\n";
    text += "technique T { pass P0 { PixelShader = compile ps_2_0 MainP(); } }\n";
    return text;
}

// Each test runs inside its own scratch folder, which is both the working folder and the drive
// root, so the commands can name files without a path. The camera stands five units in front of
// the origin, where most quads are placed, and the good shader and effect files are already
// written.
class CommandsEffects : public DrawTest {
  public:
    void SetUp() override {
        DrawTest::SetUp();
        // Read before the folder changes, because TearDown has to return to it.
        saved = os::WorkingFolder();
        os::ChangeWorkingFolder(scratch.path());
        os::SetDriveRoot(scratch.path());
        camera::PositionCamera(0, 0, 0, -5);
        camera::PointCamera(0, 0, 0, 0);
        Write("pass.vsh", PassShader);
        Write("red.psh", RedPixels);
        Write("good.fx", GoodEffect);
    }
    void TearDown() override {
        // The scratch folder is a member and is destroyed only after TearDown, so the process has
        // already left it by then.
        os::ChangeWorkingFolder(saved);
        os::SetDriveRoot("");
        DrawTest::TearDown();
    }
    void Write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a command opens it. Binary mode keeps each newline a single byte on every
        // platform.
        std::ofstream(fs::path(scratch.path()) / name, std::ios::binary) << text;
    }
    // Reading the error also clears it, so each check sees only what happened since the previous
    // one. A second call straight after the first gives 0, which is why a test that expects the
    // same code from two commands must read it after each.
    int Error() {
        const int e = *GetErrorRecord();
        *GetErrorRecord() = 0;
        return e;
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        // The rows are copied into strings, so they can be compared as a whole whatever happens to
        // the checklist later. A row with null text becomes an empty string instead of being
        // dropped, which keeps the row count true.
        for (int32_t i = 0; i < core->checklistCount; ++i)
            rows.emplace_back(core->checklistEntries[i].text ? core->checklistEntries[i].text : "");
        return rows;
    }
    // The slot's shader declared as position (FLOAT3) and colour (D3DCOLOR).
    void PassSlot(int slot) {
        // Elements are numbered from 1, and the declaration is filled in before the shader file is
        // loaded, because creating the shader also creates the device's declaration from these
        // elements.
        MakeVertexShaderDeclaration(slot, 2);
        SetVertexShaderElement(slot, 1, gfx::DeclUsagePosition, gfx::DeclFloat3);
        SetVertexShaderElement(slot, 2, gfx::DeclUsageColor, gfx::DeclColor);
        CreateVertexShaderFromFile(slot, "pass.vsh");
        ASSERT_EQ(Error(), 0);
        ASSERT_EQ(VertexShaderExist(slot), 1);
    }
    // An object of three limbs, each with a red quad of its own.
    ObjectRecord* ThreeMeshObject(int n) {
        // The tree is linked by hand: a is the root's first child and b is a's sibling, both with
        // root as parent. The checks are EXPECT and not ASSERT because an ASSERT can only return
        // from a function without a result.
        auto* o = new ObjectRecord;
        FrameRecord* root = korvo::test::MakeFrame("root", ColouredQuad(0.5f, 0.5f, Red));
        FrameRecord* a = korvo::test::MakeFrame("a", ColouredQuad(0.5f, 0.5f, Red));
        FrameRecord* b = korvo::test::MakeFrame("b", ColouredQuad(0.5f, 0.5f, Red));
        root->firstChild = a;
        a->parent = root;
        a->nextSibling = b;
        b->parent = root;
        o->rootFrame = root;
        EXPECT_TRUE(PublishObject(n, o));
        EXPECT_TRUE(FinishNewObject(n, 1.0f));
        EXPECT_EQ(o->meshCount, 3);
        return o;
    }

    korvo::test::ScratchFolder scratch;
    std::string saved;
};

// ---- Shader slots -----------------------------------------------------------------------------------
TEST_F(CommandsEffects, SlotCodesFrom7701To7708) {
    // Object 1 and the one-element declaration in slot 2 are there so that each case below fails
    // for its own reason. Without the object, the cases that switch a shader on would stop at 7008
    // before their slot was looked at.
    Add(1, ColouredQuad(1, 1, Red));
    Write("broken.vsh", "vs_1_1\nnonsense r0\n");
    MakeVertexShaderDeclaration(2, 1);
    SetVertexShaderElement(2, 1, gfx::DeclUsagePosition, gfx::DeclFloat3);
    ASSERT_EQ(Error(), 0);
    struct Case {
        const char* what;
        std::function<int()> call;  // the result the command gives (0 for none)
        int error;
    };
    const Case cases[] = {
        {"declaration in slot 31",
         [] {
             MakeVertexShaderDeclaration(31, 2);
             return 0;
         },
         7701},
        {"declaration in slot -1",
         [] {
             MakeVertexShaderDeclaration(-1, 2);
             return 0;
         },
         7701},
        {"vertex exist 31", [] { return VertexShaderExist(31); }, 7701},
        {"pixel exist -1", [] { return PixelShaderExist(-1); }, 7701},
        {"pixel create -1",
         [] {
             CreatePixelShaderFromFile(-1, "red.psh");
             return 0;
         },
         7701},
        {"pixel delete 31",
         [] {
             DeletePixelShader(31);
             return 0;
         },
         7701},
        {"pixel on -1",
         [] {
             SetPixelShaderOn(1, -1);
             return 0;
         },
         7701},
        {"no elements",
         [] {
             // Slot 3 is in range, so the refusal is about the count alone.
             MakeVertexShaderDeclaration(3, 0);
             return 0;
         },
         7702},
        {"element 0",
         [] {
             // Elements count from 1, so 0 is outside even though slot 2 has a declaration.
             SetVertexShaderElement(2, 0, 0, 2);
             return 0;
         },
         7704},
        {"element past the count",
         [] {
             // Slot 2 was declared with a single element, so element 2 is the first one past its
             // end.
             SetVertexShaderElement(2, 2, 0, 2);
             return 0;
         },
         7704},
        {"usage 14",
         [] {
             // Slot 2 and element 1 are both good here, which leaves the usage as the thing
             // refused.
             SetVertexShaderElement(2, 1, 14, 2);
             return 0;
         },
         7705},
        {"assembly fails",
         [] {
             CreateVertexShaderFromFile(2, "broken.vsh");
             return 0;
         },
         7707},
        {"missing file",
         [] {
             CreateVertexShaderFromFile(2, "absent.vsh");
             return 0;
         },
         7707},
        {"pixel assembly fails",
         [] {
             CreatePixelShaderFromFile(2, "broken.vsh");
             return 0;
         },
         7707},
        {"a vertex shader refused as pixels",
         [] {
             // This file assembles without error, so the failure comes one step later, when the
             // device is asked to make a pixel shader from vertex shader code. That gives 7703,
             // where text that does not assemble gives 7707.
             CreatePixelShaderFromFile(2, "pass.vsh");
             return 0;
         },
         7703},
        {"slot without a declaration",
         [] {
             // Slot 4 is in range but nothing in this test declares it, so there is no declaration
             // to give the meshes.
             SetVertexShaderOn(1, 4);
             return 0;
         },
         7708},
        {"bad object first",
         [] {
             // Both arguments are bad: object 9 does not exist and slot 40 is out of range. The
             // expected 7008 fixes the order of the checks, object before slot.
             SetVertexShaderOn(9, 40);
             return 0;
         },
         7008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The queries must answer 0 as well as raise their error, so a caller that ignores the
        // error still reads the shader as absent.
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(Error(), c.error);
    }
    // A type the device does not know: the shader is made, its declaration refused.
    MakeVertexShaderDeclaration(5, 2);
    SetVertexShaderElement(5, 1, gfx::DeclUsagePosition, gfx::DeclFloat3);
    // Type 20 is accepted when the element is set and is refused only when the file is loaded. The
    // slot then holds a shader but no declaration: VertexShaderExist gives 1, yet switching it on
    // fails with 7708 and the mesh is left without a shader.
    SetVertexShaderElement(5, 2, gfx::DeclUsageColor, 20);
    EXPECT_EQ(Error(), 0);
    CreateVertexShaderFromFile(5, "pass.vsh");
    EXPECT_EQ(Error(), 7703);
    EXPECT_EQ(VertexShaderExist(5), 1);
    SetVertexShaderOn(1, 5);
    EXPECT_EQ(Error(), 7708);
    EXPECT_EQ(ObjectTable[1]->meshes[0]->vertexShader, nullptr);
    // Pixels refused as a vertex shader leave the slot empty; slots as refusals left them are
    // deleted, and made again, as any other.
    CreateVertexShaderFromFile(6, "red.psh");
    EXPECT_EQ(Error(), 7703);
    EXPECT_EQ(VertexShaderExist(6), 0);
    // Two pixel shader files were refused for slot 2 above, one by the assembler and one by the
    // device, and neither may leave anything behind. Slot 2 of the vertex shaders is a separate
    // slot.
    EXPECT_EQ(PixelShaderExist(2), 0);
    for (int slot : {2, 5, 6}) DeleteVertexShader(slot);
    DeletePixelShader(2);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(VertexShaderExist(5), 0);
    CreatePixelShaderFromFile(2, "red.psh");
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(PixelShaderExist(2), 1);
    DeletePixelShader(2);
}

TEST_F(CommandsEffects, DeclarationOffsetsUseEachTypesSize) {
    struct Case {
        std::vector<int> types;
        std::vector<int> offsets;
    };
    // Each offset is the sum of the sizes before it. Types 2, 1 and 4 take 12, 8 and 4 bytes, so
    // they start at 0, 12 and 20; types 0, 3, 4 and 2 take 4, 16, 4 and 12 bytes and start at 0,
    // 4, 20 and 24. The size of a row's last type does not show in its offsets.
    const Case cases[] = {
        {{2, 1, 4}, {0, 12, 20}},
        {{0, 3, 4, 2}, {0, 4, 20, 24}},
        // UBYTE4, SHORT2, SHORT4, UBYTE4N, SHORT2N, SHORT4N, USHORT2N, USHORT4N, UDEC3, DEC3N,
        // FLOAT16_2, FLOAT16_4, FLOAT4.
        {{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 3}, {0, 4, 8, 16, 20, 24, 32, 36, 44, 48, 52, 56, 64}},
    };
    for (const Case& c : cases) {
        const int n = int(c.types.size());
        // Slot 7 is declared again for each case without being deleted, with 3, then 4, then 13
        // elements, so a new declaration must replace the old one whatever its length.
        MakeVertexShaderDeclaration(7, n);
        for (int k = 0; k < n; ++k)
            SetVertexShaderElement(7, k + 1, gfx::DeclUsageTexCoord, c.types[size_t(k)]);
        ASSERT_EQ(Error(), 0);
        const VertexShaderSlot& s = VertexShaderSlots[7];
        ASSERT_EQ(s.elementCount, n);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(s.elements[k].offset, c.offsets[size_t(k)]) << "element " << k + 1;
            EXPECT_EQ(s.elements[k].type, c.types[size_t(k)]);
            EXPECT_EQ(s.elements[k].stream, 0);
        }
        // The array holds one entry more than the element count. The device reads elements until
        // it meets this marker, so it must follow directly after the last one.
        EXPECT_EQ(s.elements[n].stream, 0xFF) << "the end marker";
        EXPECT_EQ(s.elements[n].type, gfx::DeclUnused);
    }
    DeleteVertexShader(7);
    EXPECT_EQ(VertexShaderSlots[7].elements, nullptr);
}

TEST_F(CommandsEffects, AVertexShaderFromASlotDrawsWithItsConstants) {
    MeshRecord* m = ColouredQuad(0.5f, 0.5f, Red);
    GiveTexture(m, SolidTexture(White));
    Add(1, m);
    PassSlot(1);
    // c0..c3 the identity (clip space as given), c4 green.
    vectors::MakeMatrix(1);
    vectors::SetIdentityMatrix(1);
    vectors::MakeVector4(2);
    vectors::SetVector4(2, 0, 1, 0, 1);
    // The matrix fills four constants starting at c0, which the shader's m4x4 reads, so the colour
    // has to go in c4 to stay clear of it.
    SetVertexShaderMatrix(1, 0, 1);
    SetVertexShaderVector(1, 4, 2);
    SetVertexShaderOn(1, 1);
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(m->vertexShader, VertexShaderSlots[1].shader);
    std::vector<uint32_t> screen = Frame();
    // The quad's corners are clip-space positions: it covers the middle half of the screen.
    EXPECT_TRUE(Near(At(screen, Width / 2, Height / 2), Green, 1));
    // Clip space runs from -1 to 1 across the screen, so a quad from -0.5 to 0.5 covers one
    // quarter to three quarters of the width. The point at 5/16 lies inside it and the one at 1/8
    // outside.
    EXPECT_TRUE(Near(At(screen, Width * 5 / 16, Height / 2), Green, 1));
    EXPECT_TRUE(Near(At(screen, Width / 8, Height / 2), Background, 1));
    // Half as wide through the matrix constants.
    vectors::ScaleMatrix(1, 0.5f, 1, 1);
    // The constants are set again after the matrix changes. The quad now reaches from -0.25 to
    // 0.25, which is 3/8 to 5/8 of the width, so the point at 5/16 that was green shows the
    // background.
    SetVertexShaderMatrix(1, 0, 1);
    screen = Frame();
    EXPECT_TRUE(Near(At(screen, Width / 2, Height / 2), Green, 1));
    EXPECT_TRUE(Near(At(screen, Width * 5 / 16, Height / 2), Background, 1));
    // Off: the fixed function draws the quad in the world, red.
    SetVertexShaderOff(1);
    EXPECT_EQ(m->vertexShader, nullptr);
    EXPECT_TRUE(Near(Seen(Frame(), {0, 0, 0}), Red, 1));
}

TEST_F(CommandsEffects, EachMeshOfAThreeMeshObjectHoldsItsOwnShaderReferences) {
    ThreeMeshObject(1);
    PassSlot(1);
    CreatePixelShaderFromFile(2, "red.psh");
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(PixelShaderExist(2), 1);
    gfx::VertexShader* vs = VertexShaderSlots[1].shader;
    gfx::VertexDeclaration* decl = VertexShaderSlots[1].declaration;
    gfx::PixelShader* ps = PixelShaderSlots[2];
    // References of our own, to watch the counts: ours and the slot's (the buffer pools hold the
    // declaration as well, so only its release at the end is counted).
    EXPECT_EQ(vs->AddRef(), 2u);
    EXPECT_EQ(decl->AddRef(), 2u);
    EXPECT_EQ(ps->AddRef(), 2u);
    SetVertexShaderOn(1, 1);
    SetPixelShaderOn(1, 2);
    ASSERT_EQ(Error(), 0);
    // There is no call that reads a reference count, but Release returns what is left. Adding a
    // reference and dropping it again therefore gives the current count unchanged.
    auto count = [](gfx::Unknown* u) {
        u->AddRef();
        return u->Release();
    };
    EXPECT_EQ(count(vs), 5u) << "ours, the slot's, one per mesh";
    EXPECT_EQ(count(ps), 5u);
    // The slots go: the meshes keep drawing with their own references.
    DeleteVertexShader(1);
    DeletePixelShader(2);
    EXPECT_EQ(PixelShaderExist(2), 0);
    // Five less the slot's own reference: ours and one for each of the three meshes remain.
    EXPECT_EQ(count(ps), 4u);
    Frame();
    SetPixelShaderOff(1);
    // Switching the shader off drops the three mesh references and leaves only ours.
    EXPECT_EQ(count(ps), 1u);
    // The vertex shader was never switched off, so deleting the object has to release what its
    // meshes still hold. The three releases below then reach 0, which they could not do if a mesh,
    // the slot or a pool had kept a reference.
    DeleteObjectCommand(1);
    EXPECT_EQ(vs->Release(), 0u);
    EXPECT_EQ(decl->Release(), 0u);
    EXPECT_EQ(ps->Release(), 0u);
}

TEST_F(CommandsEffects, APixelShaderColoursTheObject) {
    // The quad is green, so a red picture shows that the shader ran, and green coming back shows
    // that it was taken off.
    MeshRecord* m = ColouredQuad(1, 1, Green);
    GiveTexture(m, SolidTexture(White));
    Add(1, m);
    CreatePixelShaderFromFile(0, "red.psh");
    SetPixelShaderOn(1, 0);
    EXPECT_TRUE(Near(Seen(Frame(), {0, 0, 0}), Red, 1));
    SetPixelShaderOff(1);
    EXPECT_TRUE(Near(Seen(Frame(), {0, 0, 0}), Green, 1));
}

// ---- Stencil settings -------------------------------------------------------------------------------
TEST_F(CommandsEffects, ShadowAndReflectionSettings) {
    // The layer count is held between 1 and 64: 0 becomes 1, 100 becomes 64, and 3 passes
    // unchanged.
    SetShadowLayers(0);
    EXPECT_EQ(ObjectManager.shadowLayerCount, 1);
    SetShadowLayers(100);
    EXPECT_EQ(ObjectManager.shadowLayerCount, 64);
    SetShadowLayers(3);
    EXPECT_EQ(ObjectManager.shadowLayerCount, 3);
    // Only the low eight bits of a component count, so 0x1FF becomes 0xFF. The shadow's alpha is
    // kept in a field of its own and is not packed into the colour.
    SetShadowColour(0x1FF, 2, 3, 90);
    EXPECT_EQ(ObjectManager.shadowColour, 0xFF0203u);
    EXPECT_EQ(ObjectManager.shadowAlpha, 90);
    // Here 0x101 becomes 0x01, which shows that components are masked and not limited to 255.
    // Unlike the shadow colour, the tint carries its alpha in the top byte.
    SetReflectionColour(0x101, 2, 3, 0x40);
    EXPECT_EQ(ObjectManager.mirrorTint, 0x40010203u);
    SetShadowLight(2, 1, 2, 3);
    EXPECT_EQ(ShadowLightNumber, 2);
    // With light number -1 the three coordinates are what places the shadow light, so the stored
    // point is checked as well.
    SetShadowLight(-1, 4, 5, 6);
    EXPECT_EQ(ShadowLightNumber, -1);
    EXPECT_EQ(ShadowLightPoint.y, 5.0f);
    SetGlobalShadowsOff();
    EXPECT_EQ(ObjectManager.shadowsAllowed, 0);
    SetGlobalShadowsOn();
    EXPECT_EQ(ObjectManager.shadowsAllowed, 1);

    Add(1, ClosedBox({-1, -1, -1}, {1, 1, 1}, Red));
    Add(2, ColouredQuad(1, 1, Red));
    SetReflectionOn(2);
    SetReflectionOn(2);
    // Entry 2 counts mirrors and entry 1 shadow casters. Entry 0 reads 2 while there is only a
    // mirror, 1 once a shadow is on as well, and 0 when both are gone. The second pass exists only
    // while one of them is in use.
    EXPECT_EQ(core->stencilModes[2], 1) << "a second call does not count the mirror again";
    EXPECT_EQ(core->stencilModes[0], 2);
    EXPECT_EQ(core->passCount, 2);
    EXPECT_EQ(ObjectTable[2]->mirror, 1);
    // The expected value follows the device, because clipping at the mirror depends on its having
    // clip planes.
    EXPECT_EQ(ObjectTable[2]->mirrorClip, ClipPlanesAvailable() ? 1 : 0);
    SetShadowOn(1);  // mesh 0, range -1, mode 0
    ASSERT_EQ(Error(), 0);
    MeshRecord* volume = ObjectTable[1]->limbs[0]->shadowMesh;
    ASSERT_NE(volume, nullptr);
    // On a shadow volume the collision fields carry other values: cullRadius holds the volume's
    // mode and radius its range, -1 when none was given.
    EXPECT_EQ(volume->collision.cullRadius, ProcessorVolumeMode);
    EXPECT_EQ(volume->collision.radius, -1.0f);
    EXPECT_EQ(ObjectTable[1]->castsShadow, 1);
    EXPECT_EQ(core->stencilModes[1], 1);
    EXPECT_EQ(core->stencilModes[0], 1);
    // From a numbered mesh: limb 0's volume is that mesh's, stretched by the range given.
    ASSERT_TRUE(GrowMeshTable(5));
    // The table must be grown before number 5 is written. This box reaches 3 where the object's
    // own reaches 1, so the height measured below tells which mesh the volume was built from.
    MeshTable[5] = ClosedBox({-3, -3, -3}, {3, 3, 3});
    SetShadowOn(1, 5, 30, 0);
    ASSERT_EQ(Error(), 0);
    // The volume is fetched again after the second call, not kept from the first, since that call
    // builds one from another mesh.
    volume = ObjectTable[1]->limbs[0]->shadowMesh;
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->collision.radius, 30.0f);
    EXPECT_EQ(core->stencilModes[1], 1) << "the caster is counted once";
    float top = -100;
    for (uint32_t v = 0; v < volume->vertexCount; ++v) {
        float p[3];
        // The position is the first twelve bytes of each vertex. It is copied out because the
        // buffer is plain bytes stepped by the mesh's own vertex size.
        std::memcpy(p, volume->baseVertices + v * volume->vertexSize, 12);
        top = std::max(top, p[1]);
    }
    EXPECT_EQ(top, 3.0f) << "the numbered mesh's shape, not the object's";
    SetStencilEffectsOff(2);
    SetStencilEffectsOff(1);
    EXPECT_EQ(ObjectTable[1]->limbs[0]->shadowMesh, nullptr);
    EXPECT_EQ(core->stencilModes[0], 0);
    EXPECT_EQ(core->stencilModes[1], 0);
    EXPECT_EQ(core->stencilModes[2], 0);
    EXPECT_EQ(core->passCount, 1);
    // Every lambda has its own type, and the list needs a single one. The plus sign turns each
    // into a plain function pointer, which works because none of them captures anything.
    for (auto call : {+[] { SetShadowOn(9); }, +[] { SetReflectionOn(9); }, +[] { SetStencilEffectsOff(9); },
                      +[] { ConvertObjectFVF(9, 274); }, +[] { SetPixelShaderOff(9); }}) {
        call();
        EXPECT_EQ(Error(), 7008);
    }
}

TEST_F(CommandsEffects, ConvertObjectFVFConvertsEveryMesh) {
    ThreeMeshObject(1);
    ConvertObjectFVF(1, gfx::FvfXyz | gfx::FvfNormal | gfx::FvfTex1);
    ASSERT_EQ(Error(), 0);
    for (int i = 0; i < 3; ++i) {
        // Position, normal and one pair of texture coordinates take 12, 12 and 8 bytes, which
        // gives the 32 checked below. The base vertices are gone after a conversion, so code that
        // needs them must not count on them across this call.
        EXPECT_EQ(ObjectTable[1]->meshes[i]->fvf, uint32_t(gfx::FvfXyz | gfx::FvfNormal | gfx::FvfTex1));
        EXPECT_EQ(ObjectTable[1]->meshes[i]->vertexSize, 32u);
        EXPECT_EQ(ObjectTable[1]->meshes[i]->baseVertices, nullptr);
    }
}

// ---- The effect table ---------------------------------------------------------------------------------
TEST_F(CommandsEffects, LoadingEffectsTakenMissingAndFailing) {
    // These three numbers lie outside the table on either side. EffectExist raises the same error
    // as LoadEffect does, so the error is read after each of them.
    for (int n : {0, -1, 65536}) {
        LoadEffect("good.fx", n, 0);
        EXPECT_EQ(Error(), 7721) << n;
        EXPECT_EQ(EffectExist(n), 0);
        EXPECT_EQ(Error(), 7721);
    }
    // A file that is not there gives 105, while one that is found but does not compile gives 7707
    // further down.
    LoadEffect("absent.fx", 1, 0);
    EXPECT_EQ(Error(), 105);
    EXPECT_EQ(EffectExist(1), 0);
    LoadEffect("good.fx", 1, 0);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(EffectExist(1), 1);
    cSpecialEffect* first = EffectTable[1];
    LoadEffect("good.fx", 1, 0, 1);
    EXPECT_EQ(Error(), 7723);
    EXPECT_EQ(EffectTable[1], first) << "the old effect is kept";
    // The last argument asks for no preparation, and the effect remembers it, since it matters
    // later when the effect is given to a mesh.
    LoadEffect("good.fx", 2, 0, 1);
    ASSERT_EQ(EffectExist(2), 1);
    EXPECT_EQ(EffectTable[2]->noPreparation, 1);

    // A compile error on line 12: 7707, the number stays free, the error listable as one row.
    Write("line12.fx", Failing(12));
    LoadEffect("line12.fx", 3, 0);
    EXPECT_EQ(Error(), 7707);
    EXPECT_EQ(EffectExist(3), 0);
    ASSERT_NE(EffectErrorText, nullptr);
    // Copied, because the next failing load replaces this text.
    const std::string errors = EffectErrorText;
    EXPECT_NE(errors.find("(12,"), std::string::npos) << errors;
    PerformChecklistForEffectErrors();
    EXPECT_EQ(core->checklistPerformed, 1);
    EXPECT_EQ(core->checklistHasValues, 0);
    const std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 1u) << errors;
    // The row is the message after "error Xnnnn: ".
    const size_t code = errors.find(": error ");
    ASSERT_NE(code, std::string::npos) << errors;
    // In "f(12,5): error X3004: text" the first search stops at the colon after the bracket.
    // Starting two characters further on skips that colon and finds the one after the code, and
    // two more characters lead to the message itself.
    const size_t message = errors.find(": ", code + 2) + 2;
    EXPECT_EQ(rows[0], errors.substr(message, errors.find('\n', message) - message));
    EXPECT_FALSE(rows[0].empty());
    // Each failure replaces the text; the object keeps its mesh as it was.
    Write("line3.fx", Failing(3));
    MeshRecord* m = ColouredQuad(1, 1, Red);
    Add(1, m);
    SetObjectEffectFile(1, "line3.fx", 0);
    EXPECT_EQ(Error(), 7707);
    // A failing file must be noticed before the mesh is touched: no effect is attached and the
    // vertex format is the one the quad was made with.
    EXPECT_EQ(m->effect, nullptr);
    EXPECT_EQ(m->fvf, FvfColoured);
    const std::string replaced = EffectErrorText;
    EXPECT_NE(replaced.find("(3,"), std::string::npos) << replaced;
    EXPECT_EQ(replaced.find("(12,"), std::string::npos) << replaced;
    PerformChecklistForEffectErrors();
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(CommandsEffects, TheErrorChecklistKeepsTheTextAfterTheSecondColon) {
    struct Case {
        const char* text;
        std::vector<std::string> rows;
    };
    // A row starts two characters after the line's second colon, or after its only one, and a line
    // without a colon is kept whole. So "x:y:z:w" gives ":w", "ab: cd" gives "cd" and "one:" gives
    // an empty row. Only a newline ends a line: the carriage return stays in the row, the last
    // line needs no newline, and a closing newline adds no row.
    const Case cases[] = {
        {"a.fx(12,5): error X3004: undeclared identifier 'q'\n", {"undeclared identifier 'q'"}},
        {"x:y:z:w\nab: cd\nplain\n", {":w", "cd", "plain"}},
        {"p: q\r\nr: s", {"q\r", "s"}},
        {"one:", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetEffectErrorText(c.text);
        PerformChecklistForEffectErrors();
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(core->checklistPerformed, 1);
    }
    // Empty text gives no rows and leaves the checklist marked as not performed, unlike "one:"
    // above, which gives one empty row.
    SetEffectErrorText("");
    PerformChecklistForEffectErrors();
    EXPECT_EQ(core->checklistCount, 0);
    EXPECT_EQ(core->checklistPerformed, 0);
}

TEST_F(CommandsEffects, TheValueChecklistGivesKindsAndWhatTheEngineFills) {
    Write("values.fx", ValuesEffect);
    LoadEffect("values.fx", 4, 0);
    ASSERT_EQ(Error(), 0);
    PerformChecklistForEffectValues(4);
    EXPECT_EQ(core->checklistPerformed, 1);
    EXPECT_EQ(core->checklistHasValues, 1);
    struct Row {
        const char* name;
        int kind, engine, type;
    };
    // The kinds run from 1 to 5 for boolean, integer, float, vector and matrix, with 0 for strings
    // and textures. The engine column is 1 for World and WorldViewProj through their semantics and
    // for Sun through its annotation, while plain values such as Gain have 0.
    const Row want[] = {
        {"World", 5, 1, 3}, {"Flag", 1, 0, 1}, {"Count", 2, 0, 2},
        {"Gain", 3, 0, 3},  {"Tint", 4, 0, 3}, {"Sun", 4, 1, 3},
        {"XFile", 0, 1, 4}, {"Tex", 0, 1, 5},  {"WorldViewProj", 5, 1, 3},
    };
    // The loop below indexes the expected rows by the checklist's count, so a different count must
    // end the test here.
    ASSERT_EQ(core->checklistCount, int32_t(std::size(want)));
    for (int i = 0; i < core->checklistCount; ++i) {
        const ChecklistEntry& e = core->checklistEntries[i];
        SCOPED_TRACE(want[i].name);
        EXPECT_STREQ(e.text, want[i].name);
        EXPECT_EQ(e.values[0], want[i].kind);
        EXPECT_EQ(e.values[1], want[i].engine);
        EXPECT_EQ(e.values[3], want[i].type);
    }
    EXPECT_EQ(core->checklistEntries[1].values[2], int32_t(effect::PcScalar));
    EXPECT_EQ(core->checklistEntries[4].values[2], int32_t(effect::PcVector));
    EXPECT_EQ(core->checklistEntries[6].values[2], int32_t(effect::PcObject));
    // A value set on World: the engine fills it no more.
    SetEffectConstantFloat(4, "World", 2.0f);
    // Gain was never filled by the engine, so only World's mark changes. WorldViewProj in row 8
    // keeps its mark, which shows that the marks belong to single parameters and not to the
    // effect.
    SetEffectConstantFloat(4, "Gain", 0.25f);
    PerformChecklistForEffectValues(4);
    EXPECT_EQ(core->checklistEntries[0].values[1], 0);
    EXPECT_EQ(core->checklistEntries[8].values[1], 1);
    float gain = 0;
    effect::Effect* e = EffectTable[4]->effect;
    // Read from the effect itself, because the checklist does not show whether the value arrived.
    ASSERT_EQ(e->GetFloat(e->GetParameterByName(nullptr, "Gain"), &gain), gfx::Ok);
    EXPECT_EQ(gain, 0.25f);
    SetEffectConstantInteger(4, "Count", 7);
    SetEffectConstantBoolean(4, "Flag", 0);
    vectors::MakeVector4(3);
    vectors::SetVector4(3, 0.5f, 0.25f, 0.125f, 1);
    SetEffectConstantVector(4, "Tint", 3);
    // The variables start with values other than those expected, so a read that fails cannot pass
    // for a right answer.
    int32_t count = 0, flag = 1;
    float tint[4] = {};
    e->GetInt(e->GetParameterByName(nullptr, "Count"), &count);
    e->GetBool(e->GetParameterByName(nullptr, "Flag"), &flag);
    e->GetVector(e->GetParameterByName(nullptr, "Tint"), tint);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(tint[1], 0.25f);
    SetEffectTranspose(4, 1);
    EXPECT_EQ(EffectTable[4]->transpose, 1);
    // Only 1 switches transposing on; 2 counts as off and so undoes the setting made just before.
    SetEffectTranspose(4, 2);
    EXPECT_EQ(EffectTable[4]->transpose, 0);
    // Number 5 is valid but holds no effect, which gives 7722, while 70000 is outside the table
    // and gives 7721.
    SetEffectConstantFloat(5, "Gain", 1.0f);
    EXPECT_EQ(Error(), 7722);
    PerformChecklistForEffectValues(70000);
    EXPECT_EQ(Error(), 7721);
}

TEST_F(CommandsEffects, ObjectsShareTableEffectsAndDeletingOneLeavesTheOthers) {
    // Without preparation the meshes keep their format, so their base vertices stay theirs.
    LoadEffect("good.fx", 1, 0, 1);
    ASSERT_EQ(Error(), 0);
    cSpecialEffect* effect = EffectTable[1];
    MeshRecord* a = ColouredQuad(1, 1, Red);
    MeshRecord* b = ColouredQuad(1, 1, Red);
    Add(2, a, {-2, 0, 0});
    Add(3, b, {2, 0, 0});
    SetObjectEffect(2, 1);
    SetObjectEffect(3, 1);
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(core->progressCode, 13002);
    EXPECT_EQ(a->effect, effect);
    EXPECT_EQ(b->effect, effect);
    // The mark says that the table owns the effect and the mesh only points to it, so deleting
    // object 2 below must leave the effect in place for object 3.
    EXPECT_EQ(a->effectShared, 1);
    EXPECT_EQ(b->fvf, FvfColoured);
    std::vector<uint32_t> screen = Frame();
    EXPECT_TRUE(Near(Seen(screen, {-2, 0, 0}), White, 1)) << "drawn by the effect";
    EXPECT_TRUE(Near(Seen(screen, {2, 0, 0}), White, 1));
    // Deleting one object leaves the effect to the other.
    DeleteObjectCommand(2);
    EXPECT_EQ(EffectExist(1), 1);
    EXPECT_TRUE(Near(Seen(Frame(), {2, 0, 0}), White, 1));
    // Effect 0 takes it off again and the vertices come back from their base.
    const std::vector<uint8_t> base(b->baseVertices, b->baseVertices + b->vertexCount * b->vertexSize);
    // The working vertices are wiped first, so that the comparison below passes only if taking the
    // effect off really copies the base back.
    std::memset(b->vertices, 0, b->vertexCount * b->vertexSize);
    SetObjectEffect(3, 0);
    EXPECT_EQ(b->effect, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(b->vertices, b->vertices + b->vertexCount * b->vertexSize), base);
    EXPECT_TRUE(Near(Seen(Frame(), {2, 0, 0}), Red, 1));
    // A limb's effect; then deleting the effect leaves the mesh without one.
    SetLimbEffect(3, 0, 1);
    EXPECT_EQ(b->effect, effect);
    EXPECT_STREQ(b->effectFile, "good.fx");
    // Deleting a table effect has to visit the meshes that use it and clear both the pointer and
    // the file name. A mesh left pointing to it would be drawn with a deleted effect in the next
    // frame.
    DeleteEffect(1);
    EXPECT_EQ(b->effect, nullptr);
    EXPECT_EQ(b->effectFile[0], 0);
    EXPECT_EQ(EffectExist(1), 0);
    Frame();
    LoadEffect("good.fx", 1, 0);
    EXPECT_EQ(EffectExist(1), 1) << "the number can be loaded again";
    // The three refusals differ: 2 is a valid number with nothing loaded, -1 is outside the table,
    // and object 9 is missing although effect 1 exists.
    SetObjectEffect(3, 2);
    EXPECT_EQ(Error(), 7722);
    SetLimbEffect(3, 0, -1);
    EXPECT_EQ(Error(), 7721);
    SetObjectEffect(9, 1);
    EXPECT_EQ(Error(), 7008);
    SetEffectTechnique(1, "T");
    EXPECT_EQ(Error(), 0);
}

TEST_F(CommandsEffects, AnEffectFileGivenToAnObject) {
    MeshRecord* m = ColouredQuad(1, 1, Red);
    Add(1, m);
    SetObjectEffectFile(1, "good.fx", 0);
    ASSERT_EQ(Error(), 0);
    ASSERT_NE(m->effect, nullptr);
    EXPECT_EQ(m->effectShared, 0) << "the first mesh owns the effect";
    EXPECT_TRUE(Near(Seen(Frame(), {0, 0, 0}), White, 1));
    // Saved and loaded again, the mesh gets the effect its file names.
    SaveObject("with.kmo", 1);
    ASSERT_EQ(Error(), 0);
    LoadObject("with.kmo", 2);
    ASSERT_EQ(Error(), 0);
    ASSERT_TRUE(ObjectExists(2));
    MeshRecord* loaded = ObjectTable[2]->meshes[0];
    EXPECT_STREQ(loaded->effectFile, "good.fx");
    ASSERT_NE(loaded->effect, nullptr);
    EXPECT_NE(loaded->effect, m->effect) << "loaded for the mesh alone";
    // A number without an object gets a pyramid carrying the effect, and a failing file leaves
    // the number free.
    MakePyramidObject(20, 1.0f);
    // The rest of the test needs pyramids, so this tries one out on a number not used otherwise.
    // Skipping returns from the test here, after the checks above have run.
    if (!ObjectExists(20)) GTEST_SKIP() << "no pyramid maker in this program yet (" << Error() << ")";
    DeleteObjectCommand(20);
    Write("line3.fx", Failing(3));
    SetObjectEffectFile(10, "line3.fx", 0);
    EXPECT_EQ(Error(), 7707);
    EXPECT_FALSE(ObjectExists(10));
    // A file that is not there: 105 as for LoadEffect, and nothing made; the number's own check
    // comes first.
    for (int n : {10, 1}) {
        // Number 10 is free and number 1 is in use, and both give the same error for the missing
        // file.
        SetObjectEffectFile(n, "absent.fx", 0);
        EXPECT_EQ(Error(), 105) << n;
    }
    EXPECT_FALSE(ObjectExists(10));
    EXPECT_EQ(m->effect, ObjectTable[1]->meshes[0]->effect) << "object 1 keeps its effect";
    // The number and the file are both bad, and 7006 is the number's error, so the file is not
    // what gets reported.
    SetObjectEffectFile(0, "absent.fx", 0);
    EXPECT_EQ(Error(), 7006);
    SetObjectEffectFile(10, "good.fx", 0);
    ASSERT_EQ(Error(), 0);
    ObjectRecord* o = ObjectTable[10];
    ASSERT_GE(o->meshCount, 1);
    EXPECT_NE(o->meshes[0]->effect, nullptr);
    // As with object 1, an effect loaded straight from a file belongs to the first mesh and not to
    // the table.
    EXPECT_EQ(o->meshes[0]->effectShared, 0);
}

}  // namespace
}  // namespace korvo::objects::test
