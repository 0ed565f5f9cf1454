// Effects and shaders on meshes on the offscreen device: attaching and detaching an effect (the
// saved format, ownership, the texture limit and a model that cannot be applied), the built-in
// shadings' slots and formats, vertex-shader slots on a mesh; and shadow volumes stretched by the
// stencil-shadow effects, compared in pixels with the same volumes stretched on the processor,
// for a box and for a bar turned by its bone.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "draw_fixture.h"
#include "objects/core/frames_internal.h"
#include "objects/effects/effect_classes_internal.h"
#include "objects/effects/mesh_effects_internal.h"
#include "platform/os/files.h"
#include "platform/shader/shader.h"
#include "support/support.h"

namespace korvo::objects::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t White = 0xFFFFFFFFu;
constexpr uint32_t Fvf274 = gfx::FvfXyz | gfx::FvfNormal | gfx::FvfTex1;

// An effect that reads tangents, so that preparing a mesh for it turns the mesh into a declaration.
// The tangent must count (the compiler drops an input it can fold away, as t * 0 would be).
const char* const TangentEffect = R"(float4x4 WorldViewProj : WorldViewProjection;
float4 MainV(float3 p : POSITION, float3 t : TANGENT) : POSITION { return mul(float4(p + t * 1e-6, 1), WorldViewProj); }
float4 MainP() : COLOR { return float4(1, 1, 1, 1); }
technique T { pass P0 { VertexShader = compile vs_2_0 MainV(); PixelShader = compile ps_2_0 MainP(); } }
)";

// A quad of half size 1 in z = 0 in format 274 (normal -z, u along x, v along y), indexed.
MeshRecord* Quad274() {
    auto* m = new MeshRecord;
    m->fvf = Fvf274;
    m->vertexSize = 32;
    m->vertexCount = m->drawVertexCount = 4;
    m->vertices = AllocateArray<uint8_t>(128);
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int v = 0; v < 4; ++v) {
        const float f[8] = {corners[v][0],           corners[v][1],          0, 0, 0, -1,
                            (corners[v][0] + 1) / 2, (corners[v][1] + 1) / 2};
        std::memcpy(m->vertices + v * 32, f, 32);
    }
    m->indexCount = 6;
    m->indices = AllocateArray<uint16_t>(6);
    const uint16_t i[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(m->indices, i, sizeof i);
    m->primitiveType = 4;
    m->drawPrimitiveCount = 2;
    return m;
}

// An effect whose own model cannot be applied.
class RefusingEffect : public cSpecialEffect {
  public:
    bool ApplyEffectMesh(MeshRecord*) override { return false; }
};

class MeshEffectsTest : public DrawTest {
  public:
    void SetUp() override {
        DrawTest::SetUp();
        saved = os::WorkingFolder();
        os::ChangeWorkingFolder(scratch.path());
        // The built-in and stencil-shadow effects are found in the media folder under the root.
        os::SetDriveRoot(std::string(KORVO_SOURCE_DIR) + "/game");
    }
    void TearDown() override {
        os::ChangeWorkingFolder(saved);
        os::SetDriveRoot("");
        DrawTest::TearDown();
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(fs::path(scratch.path()) / name, std::ios::binary) << text;
    }

    korvo::test::ScratchFolder scratch;
    std::string saved;
};

// ---- Attaching and detaching ---------------------------------------------------------------------
TEST_F(MeshEffectsTest, AnEffectSavesTheFormatAndRemovingItConvertsBack) {
    Write("tangent.fx", TangentEffect);
    auto* e = new cExternalEffect;
    ASSERT_TRUE(e->Load("tangent.fx", 0, 0));
    std::unique_ptr<MeshRecord> m(Quad274());
    ASSERT_TRUE(SetMeshEffectPrepared(m.get(), e));
    EXPECT_EQ(m->effect, e);
    EXPECT_EQ(m->hasEffect, 1);
    EXPECT_EQ(m->savedFvf, Fvf274);
    EXPECT_EQ(m->fvf, 0u) << "the tangent needs a declaration";
    EXPECT_GT(m->vertexSize, 32u);
    EXPECT_STREQ(m->effectFile, "tangent.fx");
    EXPECT_EQ(e->needsNormals, 1);
    ASSERT_NE(m->baseVertices, nullptr) << "preparation takes a new base copy";
    // Removing it (the mesh owns it: ASan sees it freed once) converts the mesh back.
    RemoveMeshEffect(m.get());
    EXPECT_EQ(m->effect, nullptr);
    EXPECT_EQ(m->fvf, Fvf274);
    EXPECT_EQ(m->vertexSize, 32u);
    EXPECT_EQ(m->effectFile[0], 0);
    // Removing again changes nothing.
    const uint32_t fvf = m->fvf, size = m->vertexSize, count = m->vertexCount;
    RemoveMeshEffect(m.get());
    EXPECT_EQ(m->fvf, fvf);
    EXPECT_EQ(m->vertexSize, size);
    EXPECT_EQ(m->vertexCount, count);
}

TEST_F(MeshEffectsTest, SharedEffectsAreLetGoAndRefusalsLeaveTheRightOwner) {
    cExternalEffect shared;
    std::unique_ptr<MeshRecord> m(Quad274());
    // A null effect on a mesh sharing one: the pointer goes, the effect stays.
    m->effect = &shared;
    m->effectShared = 1;
    m->hasEffect = 1;
    EXPECT_TRUE(SetMeshEffect(m.get(), nullptr, true));
    EXPECT_EQ(m->effect, nullptr);
    EXPECT_EQ(m->effectShared, 0);
    // More than eight textures: refused, left attached.
    shared.textureCount = 9;
    EXPECT_FALSE(SetMeshEffect(m.get(), &shared, true));
    EXPECT_EQ(m->effect, &shared);
    m->effect = nullptr;
    // A model that cannot be applied: refused, and the mesh lets go of the effect.
    RefusingEffect refusing;
    EXPECT_FALSE(SetMeshEffect(m.get(), &refusing, true));
    EXPECT_EQ(m->effect, nullptr);
    EXPECT_FALSE(BindMeshEffect(m.get(), 1, nullptr));
    EXPECT_EQ(m->hasEffect, 1) << "a null effect leaves hasEffect on";
}

TEST_F(MeshEffectsTest, AModelsEffectNameIsSharedFromTheTableOrLoadedAnew) {
    Write("tangent.fx", TangentEffect);
    std::unique_ptr<MeshRecord> alone(Quad274()), shared(Quad274()), missing(Quad274());
    CopyName(alone->effectFile, "tangent.fx");
    RestoreMeshEffect(alone.get(), 1);
    ASSERT_NE(alone->effect, nullptr);
    EXPECT_EQ(alone->effectShared, 0) << "loaded for the mesh alone";
    EXPECT_EQ(alone->fvf, 0u) << "prepared";
    LoadEffect("tangent.fx", 7, 0);
    ASSERT_EQ(EffectExist(7), 1);
    CopyName(shared->effectFile, "TANGENT.FX");
    RestoreMeshEffect(shared.get(), 1);
    EXPECT_EQ(shared->effect, EffectTable[7]);
    EXPECT_EQ(shared->effectShared, 1);
    CopyName(missing->effectFile, "absent.fx");
    RestoreMeshEffect(missing.get(), 1);
    EXPECT_EQ(missing->effect, nullptr);
    EXPECT_STREQ(missing->effectFile, "absent.fx") << "the name is kept";
    EXPECT_EQ(missing->fvf, Fvf274);
}

TEST_F(MeshEffectsTest, BuiltInShadingsFillTheirSlotsAndFormats) {
    gfx::Texture* base = SolidTexture(White);
    ASSERT_NE(image::MakeImage(5, 4, 4), nullptr);
    ASSERT_NE(image::MakeImage(6, 4, 4), nullptr);
    gfx::BaseTexture* five = image::GetImageTexture(5);
    gfx::BaseTexture* six = image::GetImageTexture(6);
    struct Case {
        const char* what;
        void (*make)(MeshRecord*);
        uint32_t fvfAfter;  // 0: a declaration (the effect reads tangents)
        int slot0Image;     // -1: slot 0 keeps its texture
        int slot1Image;
        uint8_t needsNormals;
    };
    const Case cases[] = {
        {"bump, no normals", [](MeshRecord* m) { MakeBumpMapping(m, 6, 0); }, 0, -1, 6, 0},
        {"bump, normals", [](MeshRecord* m) { MakeBumpMapping(m, 6, 1); }, 0, -1, 6, 1},
        {"cartoon", [](MeshRecord* m) { MakeCartoonShading(m, 5, 6); }, 82, 5, 6, 1},
        {"rainbow", [](MeshRecord* m) { MakeRainbowShading(m, 5); }, 18, 5, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<MeshRecord> m(Quad274());
        GiveTexture(m.get(), base, 0);
        c.make(m.get());
        ASSERT_NE(m->effect, nullptr);
        EXPECT_EQ(m->effectShared, 0) << "the mesh owns a built-in effect";
        EXPECT_TRUE(m->effect->Active()) << "loaded from the media folder";
        EXPECT_EQ(m->effect->needsNormals, c.needsNormals);
        ASSERT_GE(m->textureCount, 2u);
        if (c.slot0Image < 0) {
            EXPECT_EQ(m->textures[0].texture, base);
        } else {
            EXPECT_EQ(m->textures[0].imageNumber, c.slot0Image);
            EXPECT_EQ(m->textures[0].texture, c.slot0Image == 5 ? five : six);
        }
        EXPECT_EQ(m->textures[1].imageNumber, c.slot1Image);
        EXPECT_EQ(m->textures[1].texture, c.slot1Image == 5 ? five : six);
        EXPECT_EQ(m->savedFvf, Fvf274) << "the format before the effect";
        EXPECT_EQ(m->fvf, c.fvfAfter);
        ASSERT_NE(m->baseVertices, nullptr);
    }
}

TEST_F(MeshEffectsTest, AVertexShaderOnAMeshSetsItsStagesAndHoldsItsOwnReferences) {
    gfx::VertexShader* shader = nullptr;
    const shader::AssembleResult code = shader::Assemble("vs_1_1\ndcl_position v0\nmov oPos, v0\n");
    ASSERT_TRUE(code.ok) << code.errors;
    ASSERT_EQ(device->CreateVertexShader(code.tokens.data(), &shader), gfx::Ok);
    std::unique_ptr<MeshRecord> m(Quad274());
    ASSERT_TRUE(SetMeshVertexShader(m.get(), shader, nullptr, 3));
    EXPECT_EQ(m->hasEffect, 1);
    EXPECT_EQ(m->vertexShader, shader);
    ASSERT_EQ(m->textureCount, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const TextureSlot& s = m->textures[i];
        EXPECT_EQ(s.stage, i);
        EXPECT_EQ(s.colourOp, uint32_t(gfx::TopModulate));
        EXPECT_EQ(s.colourArg1, uint32_t(gfx::TaTexture));
        EXPECT_EQ(s.colourArg2, i == 0 ? uint32_t(gfx::TaDiffuse) : uint32_t(gfx::TaCurrent)) << i;
        EXPECT_EQ(s.texCoordMode, 0u);
    }
    // The mesh's own reference: ours and the mesh's.
    EXPECT_EQ(shader->AddRef(), 3u);
    shader->Release();
    RemoveMeshVertexShader(m.get());
    EXPECT_EQ(m->hasEffect, 0);
    EXPECT_EQ(m->vertexShader, nullptr);
    EXPECT_EQ(shader->Release(), 0u);
}

TEST_F(MeshEffectsTest, BumpMappingOnAnObjectDrawsTheDiffuseOfItsFlatNormalMap) {
    gfx::Texture* normals = image::MakeImage(6, 4, 4);
    ASSERT_NE(normals, nullptr);
    gfx::LockedRect r{};
    ASSERT_EQ(normals->LockRect(0, &r, nullptr, 0), gfx::Ok);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t flat = 0xFF8080FFu;
            std::memcpy(static_cast<uint8_t*>(r.bits) + y * r.pitch + x * 4, &flat, 4);
        }
    normals->UnlockRect(0);
    MeshRecord* m = Quad274();
    GiveTexture(m, SolidTexture(White));
    Add(1, m);
    camera::PositionCamera(0, 0, 0, -5);
    camera::PointCamera(0, 0, 0, 0);
    SetBumpMappingOn(1, 6);
    ASSERT_EQ(*GetErrorRecord(), 0);
    ASSERT_NE(m->effect, nullptr);
    gfx::Light l{};
    l.type = gfx::LightDirectional;
    l.diffuse = {1, 1, 1, 1};
    l.direction = {0, -0.6f, 0.8f};
    device->SetLight(0, &l);
    device->LightEnable(0, 1);
    // The flat map gives the quad's own N.L: 0.8.
    const std::vector<uint32_t> screen = Frame();
    for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{-0.7f, 0.6f, 0}})
        EXPECT_TRUE(Near(Seen(screen, p), 0x010101u * 204u, 3)) << p.x << ", " << p.y;
    SetBumpMappingOn(9, 6);
    EXPECT_EQ(*GetErrorRecord(), 7008);
}

// ---- Shadow volumes stretched by the stencil-shadow effects ----------------------------------------
class StencilShadowEffects : public MeshEffectsTest {
  public:
    void SetUp() override {
        MeshEffectsTest::SetUp();
        ASSERT_EQ(StencilAvailable(), 1);
        // A white floor at y = -2 facing up, seen from above and in front.
        MeshRecord* floor = ColouredQuad(6, 6, White);
        floor->culling = 0;
        Add(1, floor, {0, -2, 0});
        XRotateObject(1, 90);
        camera::PositionCamera(0, 0, 6, -6);
        camera::PointCamera(0, 0, -2, 0);
        SetShadowLight(-1, 0, 10, 0);
    }
    // The shadow of the caster in the given mode, as the screen shows it.
    std::vector<uint32_t> ShadowIn(int object, int mode) {
        SetShadowOn(object, 0, 50, mode);
        return Frame();
    }
    static int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += Near(a[i], b[i], 2) ? 0 : 1;
        return n;
    }
    // White under the default shadow: black at alpha 64 over it.
    const uint32_t shade = 0xFFBFBFBFu;
};

TEST_F(StencilShadowEffects, TheEffectDarkensExactlyTheSquareTheProcessorDoes) {
    MeshRecord* box = ClosedBox({-1, -1, -1}, {1, 1, 1}, 0xFFFF0000u);
    box->visible = 0;  // only its shadow shows
    Add(2, box);
    const std::vector<uint32_t> card = ShadowIn(2, 1);
    FrameRecord* limb = ObjectTable[2]->limbs[0];
    ASSERT_NE(limb->shadowMesh, nullptr);
    ASSERT_NE(limb->shadowMesh->effect, nullptr) << "stencilshadow.fx attached";
    EXPECT_STREQ(limb->shadowMesh->effectFile, "stencilshadow.fx");
    EXPECT_EQ(limb->shadowMesh->collision.cullRadius, 50.0f);
    EXPECT_EQ(core->stencilModes[0], 1);
    EXPECT_EQ(core->stencilModes[1], 1);
    // The square under the box, and nothing beside it.
    for (const Vec3& p : {Vec3{0, -2, 0}, Vec3{0.8f, -2, 0.8f}, Vec3{-0.8f, -2, -0.8f}})
        EXPECT_TRUE(Near(Seen(card, p), shade, 2)) << p.x << ", " << p.z;
    for (const Vec3& p : {Vec3{1.3f, -2, 0}, Vec3{0, -2, -1.3f}, Vec3{-1.3f, -2, 1.3f}, Vec3{3, -2, 3}})
        EXPECT_TRUE(Near(Seen(card, p), White, 1)) << p.x << ", " << p.z;
    const std::vector<uint32_t> processor = ShadowIn(2, 0);
    ASSERT_EQ(limb->shadowMesh->collision.cullRadius, ProcessorVolumeMode);
    EXPECT_EQ(limb->shadowMesh->collision.radius, 50.0f);
    EXPECT_EQ(core->stencilModes[1], 1) << "the caster is counted once";
    EXPECT_LE(Differing(card, processor), 2) << "the same pixels as the processor's extrusion";
}

TEST_F(StencilShadowEffects, AMissingEffectFileLeavesTheVolumeToTheProcessor) {
    os::SetDriveRoot(scratch.path());
    MeshRecord* box = ClosedBox({-1, -1, -1}, {1, 1, 1}, 0xFFFF0000u);
    box->visible = 0;
    Add(2, box);
    const std::vector<uint32_t> screen = ShadowIn(2, 1);
    MeshRecord* volume = ObjectTable[2]->limbs[0]->shadowMesh;
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->effect, nullptr);
    EXPECT_EQ(volume->collision.cullRadius, ProcessorVolumeMode);
    EXPECT_EQ(volume->collision.radius, 50.0f);
    EXPECT_TRUE(Near(Seen(screen, {0, -2, 0}), shade, 2));
    EXPECT_TRUE(Near(Seen(screen, {1.3f, -2, 0}), White, 1));
}

TEST_F(StencilShadowEffects, TheBoneVariantFollowsATurnedBone) {
    // A bar along x, every vertex on bone "bone", which turns 90 degrees about y by frame 10.
    MeshRecord* bar = ClosedBox({-1.5f, -0.3f, -0.3f}, {1.5f, 0.3f, 0.3f}, 0xFFFF0000u);
    bar->visible = 0;
    auto* o = new ObjectRecord;
    FrameRecord* root = korvo::test::MakeFrame("root", bar);
    FrameRecord* bone = korvo::test::MakeFrame("bone");
    root->firstChild = bone;
    bone->parent = root;
    o->rootFrame = root;
    bar->boneCount = 1;
    bar->bones = new BoneRecord[1];
    CopyName(bar->bones[0].name, "bone");
    bar->bones[0].offsetMatrix = math::Identity();
    bar->bones[0].influenceCount = bar->vertexCount;
    bar->bones[0].vertexIndices = AllocateArray<uint32_t>(bar->vertexCount);
    bar->bones[0].weights = AllocateArray<float>(bar->vertexCount);
    for (uint32_t v = 0; v < bar->vertexCount; ++v) {
        bar->bones[0].vertexIndices[v] = v;
        bar->bones[0].weights[v] = 1.0f;
    }
    auto* set = new AnimationSet;
    set->length = 11;
    auto* track = new AnimationTrack;
    CopyName(track->frameName, "bone");
    track->rotationKeyCount = 2;
    track->rotationKeys = AllocateArray<AnimationRotationKey>(2);
    const float h = std::sqrt(0.5f);
    track->rotationKeys[0] = {0, 0, 0, 0, 1};
    track->rotationKeys[1] = {10, 0, h, 0, h};
    set->firstTrack = track;
    o->animationSets = set;
    ASSERT_TRUE(PublishObject(2, o));
    ASSERT_TRUE(FinishNewObject(2, 1.0f));

    const Vec3 alongX{1.2f, -2, 0}, alongZ{0, -2, 1.2f};
    std::vector<uint32_t> card = ShadowIn(2, 1);
    MeshRecord* volume = root->shadowMesh;
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(volume->effect, nullptr);
    EXPECT_STREQ(volume->effectFile, "stencilshadowbone.fx");
    ASSERT_EQ(volume->boneCount, 1u);
    ASSERT_NE(volume->boneMatrices, nullptr);
    EXPECT_EQ(volume->boneMatrices[0], &bone->combinedMatrix) << "bound to the object's frame";
    EXPECT_EQ(volume->shaderSkinning, 1);
    EXPECT_TRUE(Near(Seen(card, alongX), shade, 2));
    EXPECT_TRUE(Near(Seen(card, alongZ), White, 1));
    EXPECT_LE(Differing(card, ShadowIn(2, 0)), 2) << "unturned, as on the processor";
    // The bone turns: the shadow turns with it.
    o->currentFrame = 10;
    card = ShadowIn(2, 1);
    EXPECT_TRUE(Near(Seen(card, alongX), White, 1));
    EXPECT_TRUE(Near(Seen(card, alongZ), shade, 2));
    EXPECT_LE(Differing(card, ShadowIn(2, 0)), 2) << "turned, as on the processor";
}

}  // namespace
}  // namespace korvo::objects::test
