// The render-state cache and mesh drawing, seen through a device that counts what it is sent:
// a mesh drawn twice costs only its draw, each single changed setting sends exactly its own
// calls, invalidation sends everything again, the texture cache follows the textures the stages
// hold, refused long draws go out in runs, point sizes, per-stage texture transforms, instances,
// the draw list's order and the core's counters.
#include <algorithm>
#include <bit>
#include <string>

#include "draw_fixture.h"

namespace korvo::objects::test {
namespace {

// Render and sampler states take 32-bit integers, so a float setting is expected as its raw bit
// pattern and not as a converted number: 1.0f is looked for as 0x3F800000, not as 1.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// These three build expected log entries. Their tags and field order must match what the counting
// device writes, because entries are compared whole; a field left out here keeps its default.
DeviceCall Rs(uint32_t state, uint32_t value) { return {"RS", state, value}; }
DeviceCall Tss(uint32_t stage, uint32_t type, uint32_t value) { return {"TSS", stage, type, value}; }
DeviceCall Ss(uint32_t sampler, uint32_t type, uint32_t value) { return {"SS", sampler, type, value}; }

// Turns a log into one line for failure messages, since a bare mismatch of two call lists would
// not show which state was sent too often or not at all.
std::string Describe(const std::vector<DeviceCall>& calls) {
    std::string s;
    for (const DeviceCall& c : calls)
        s +=
            c.what + "(" + std::to_string(c.a) + "," + std::to_string(c.b) + "," + std::to_string(c.c) + ") ";
    return s;
}

// Works on single DrawMesh calls instead of whole frames, so that a log holds what one mesh cost.
// The state cache lives on between draws in a test, which makes the order of the draws part of
// each expectation.
class CacheTest : public DrawTest {
  protected:
    void SetUp() override { Start(true); }

    // A textured quad in its own buffers, with a layer begun (the cache then knows the reset
    // states) and the device's log cleared.
    MeshRecord* Ready(int n = 1) {
        // The texture is given before the object is added, and the changes are applied before the
        // binding is checked, because drawing reads the binding. The log is cleared last, or the
        // setup's own calls would count. Each call in one test needs another object number.
        MeshRecord* m = ColouredQuad(1, 1, 0xFFFF0000u);
        GiveTexture(m, SolidTexture(0xFF808080u));
        Add(n, m, {0, 0, 5});
        ApplyObjectChanges();
        EXPECT_NE(m->binding, nullptr);
        ObjectManager.ResetRenderStates();
        wrapper->calls.clear();
        return m;
    }
    // The log is emptied first, so the result, and any Count or States asked afterwards, covers
    // this draw alone. The list is returned by value and outlives later draws. A draw meant to
    // fail must call DrawMesh directly, as success is expected here.
    std::vector<DeviceCall> Draw(MeshRecord* m) {
        wrapper->calls.clear();
        EXPECT_TRUE(ObjectManager.DrawMesh(m));
        return wrapper->calls;
    }
};

TEST_F(CacheTest, AMeshDrawnTwiceSendsOnlyTheDrawTheSecondTime) {
    MeshRecord* m = Ready();
    const std::vector<DeviceCall> first = Draw(m);
    EXPECT_GT(first.size(), 5u) << Describe(first);
    // With nothing changed, the whole log must be one call for the quad's two triangles. Comparing
    // the full list also catches a redundant state that a count of draws would miss.
    EXPECT_EQ(Draw(m), (std::vector<DeviceCall>{{"DrawIndexed", 0, 2}}));
    // Invalidation sends it all again: streams, format, shader, texture, states.
    ObjectManager.InvalidateStateCache();
    const std::vector<DeviceCall> again = Draw(m);
    // Each of these must appear exactly once: none would mean the cache still believed the device
    // held it, two would mean a setting sent twice within one draw.
    for (const char* what :
         {"SetStreamSource", "SetIndices", "SetFVF", "SetVertexShader", "Tex", "SetMaterial"})
        EXPECT_EQ(wrapper->Count(what), 1u) << what << ": " << Describe(again);
    EXPECT_GT(again.size(), 15u);
    // So does the start of a layer, after which the next draw is cheap again.
    ObjectManager.ResetRenderStates();
    // The order matters: the first draw after the layer start has to send more than itself, and
    // only then can the second show that the cache has caught up.
    EXPECT_GT(Draw(m).size(), 1u);
    EXPECT_EQ(Draw(m).size(), 1u);
}

TEST_F(CacheTest, EachChangedSettingSendsExactlyItsCalls) {
    // Set before Ready, so that the layer start and the plain draw already run with fog on. The
    // fog and ghost cases below need that starting point.
    core->fogEnabled = 1;
    device->SetRenderState(gfx::RsFogColor, 0xFF808080u);  // kept by the layer start
    MeshRecord* m = Ready();
    gfx::Texture* other = SolidTexture(0xFF00FF00u);
    // Brings the cache level with the plain mesh. Without this draw the first case would also log
    // every state the mesh sends after a layer start.
    Draw(m);
    // A case changes the mesh through a function without captures, so the other texture is passed
    // in as an argument. The calls are listed in the order they are sent, and that order is
    // compared too.
    struct Case {
        const char* what;
        void (*change)(MeshRecord*, gfx::Texture*);
        std::vector<DeviceCall> calls;
    };
    // Each list is complete: an extra call fails as surely as a missing one. Some values are
    // translated on the way, for example coordinate mode 11 is sent as coordinate set 1, and one
    // colour operation is sent for both colour and alpha.
    const Case cases[] = {
        {"wireframe", [](MeshRecord* x, gfx::Texture*) { x->wireframe = 1; }, {Rs(gfx::RsFillMode, 2)}},
        {"lighting", [](MeshRecord* x, gfx::Texture*) { x->lighting = 1; }, {Rs(gfx::RsLighting, 1)}},
        {"culling off", [](MeshRecord* x, gfx::Texture*) { x->culling = 0; }, {Rs(gfx::RsCullMode, 1)}},
        {"cull direction",
         [](MeshRecord* x, gfx::Texture*) { x->cullDirection = 3; },
         {Rs(gfx::RsCullMode, 2)}},
        {"a cull direction with culling off",
         [](MeshRecord* x, gfx::Texture*) {
             // Two settings change but one call is expected. Culling off wins over the direction,
             // so the mode is 1 and not the 2 that the direction gives by itself in the case
             // above.
             x->cullDirection = 3;
             x->culling = 0;
         },
         {Rs(gfx::RsCullMode, 1)}},
        {"fog off", [](MeshRecord* x, gfx::Texture*) { x->fog = 0; }, {Rs(gfx::RsFogEnable, 0)}},
        {"depth write", [](MeshRecord* x, gfx::Texture*) { x->zWrite = 0; }, {Rs(gfx::RsZWriteEnable, 0)}},
        {"depth test", [](MeshRecord* x, gfx::Texture*) { x->zRead = 0; }, {Rs(gfx::RsZEnable, 0)}},
        {"transparency",
         [](MeshRecord* x, gfx::Texture*) { x->transparency = 1; },
         {Rs(gfx::RsAlphaBlendEnable, 1), Rs(gfx::RsSrcBlend, gfx::BlendSrcAlpha),
          Rs(gfx::RsDestBlend, gfx::BlendInvSrcAlpha), Rs(gfx::RsAlphaTestEnable, 1),
          Rs(gfx::RsAlphaFunc, gfx::CmpGreater), Rs(gfx::RsAlphaRef, 0)}},
        {"ghost under fog",
         [](MeshRecord* x, gfx::Texture*) { x->ghost = 1; },
         {Rs(gfx::RsFogColor, 0), Rs(gfx::RsAlphaBlendEnable, 1), Rs(gfx::RsSrcBlend, gfx::BlendSrcColor),
          Rs(gfx::RsDestBlend, gfx::BlendOne)}},
        {"depth bias",
         [](MeshRecord* x, gfx::Texture*) {
             x->depthBiasOn = 1;
             x->depthBias = 0.5f;
             x->slopeScaleDepthBias = 1.0f;
         },
         {Rs(gfx::RsDepthBias, Bits(0.5f)), Rs(gfx::RsSlopeScaleDepthBias, Bits(1.0f))}},
        {"material",
         [](MeshRecord* x, gfx::Texture*) { x->materialOn = 1; },
         {Rs(gfx::RsColorVertex, 0), Rs(gfx::RsDiffuseMaterialSource, 0), {"SetMaterial"}}},
        {"ambient off, textured",
         [](MeshRecord* x, gfx::Texture*) { x->ambient = 0; },
         {Rs(gfx::RsAmbient, 0xFFFFFFFFu)}},
        {"mip bias", [](MeshRecord* x, gfx::Texture*) { x->mipmapLodBias = 1.0f; }, {Ss(0, 8, Bits(1.0f))}},
        {"address", [](MeshRecord* x, gfx::Texture*) { x->textures[0].addressU = 3; }, {Ss(0, 1, 3)}},
        {"colour operation",
         [](MeshRecord* x, gfx::Texture*) { x->textures[0].colourOp = gfx::TopAdd; },
         {Tss(0, gfx::TssColorOp, gfx::TopAdd), Tss(0, gfx::TssAlphaOp, gfx::TopAdd)}},
        {"coordinate set",
         [](MeshRecord* x, gfx::Texture*) { x->textures[0].texCoordMode = 11; },
         {Tss(0, gfx::TssTexCoordIndex, 1)}},
        {"alpha factor",
         [](MeshRecord* x, gfx::Texture*) {
             // The factor replaces only an alpha argument; the colour arguments stay as they were
             // and must not be sent. In 0x80FFFFFF the alpha is 128 of 255, about half.
             x->alphaFactorOn = 1;
             x->alphaFactor = 0x80FFFFFFu;
         },
         {Tss(0, gfx::TssAlphaArg2, gfx::TaTexture), Tss(0, gfx::TssAlphaArg1, gfx::TaTFactor),
          Rs(gfx::RsTextureFactor, 0x80FFFFFFu)}},
        {"texture", [](MeshRecord* x, gfx::Texture* t) { x->textures[0].texture = t; }, {{"Tex", 0}}},
    };
    for (const Case& c : cases) {
        // Holds only the plain values of the mesh. No buffer, slot array or effect is copied into
        // it, so deleting it later frees nothing that the tested mesh still uses.
        auto* saved = new MeshRecord;
        // Used in both directions, to save and to restore. A new case that changes a field not
        // listed here must add it, or the change stays on the mesh and spoils the cases after it.
        const auto keep = [&](MeshRecord* to, const MeshRecord* from) {
            to->wireframe = from->wireframe;
            to->lighting = from->lighting;
            to->culling = from->culling;
            to->cullDirection = from->cullDirection;
            to->fog = from->fog;
            to->zWrite = from->zWrite;
            to->zRead = from->zRead;
            to->transparency = from->transparency;
            to->ghost = from->ghost;
            to->depthBiasOn = from->depthBiasOn;
            to->depthBias = from->depthBias;
            to->slopeScaleDepthBias = from->slopeScaleDepthBias;
            to->materialOn = from->materialOn;
            to->ambient = from->ambient;
            to->mipmapLodBias = from->mipmapLodBias;
            to->alphaFactorOn = from->alphaFactorOn;
            to->alphaFactor = from->alphaFactor;
        };
        keep(saved, m);
        // The texture slot is kept apart because the field list above does not reach into the
        // slots, while the address, operation, coordinate and texture cases change slot 0.
        TextureSlot slot;
        slot.CopyFrom(m->textures[0]);
        c.change(m, other);
        Draw(m);
        // The draw itself is not among these states, which is why it is counted separately on the
        // next line.
        EXPECT_EQ(wrapper->States(), c.calls) << c.what << ": " << Describe(wrapper->States());
        EXPECT_EQ(wrapper->Count("DrawIndexed"), 1u) << c.what;
        // Back to the plain mesh: afterwards the draw alone again.
        keep(m, saved);
        m->textures[0].CopyFrom(slot);
        delete saved;
        // The first draw after restoring sends the old values back and is not checked. The second
        // must be a bare draw, which proves that the next case starts from the same cache as this
        // one did.
        Draw(m);
        EXPECT_EQ(Draw(m).size(), 1u) << c.what << " undone";
    }
}

TEST_F(CacheTest, TheTextureCacheFollowsTheTexturesTheStagesHold) {
    // A textured mesh whose texture belongs to no image, after an untextured one.
    MeshRecord* a = Ready(1);
    MeshRecord* plain = ColouredQuad(1, 1, 0xFF0000FFu);
    Add(2, plain, {2, 0, 5});
    MeshRecord* b = ColouredQuad(1, 1, 0xFF0000FFu);
    GiveTexture(b, SolidTexture(0xFF00FF00u), 7);
    MeshRecord* c = ColouredQuad(1, 1, 0xFF0000FFu);
    GiveTexture(c, SolidTexture(0xFF0000FFu), 7);  // another texture under the same number
    Add(3, b, {-2, 0, 5});
    Add(4, c, {-2, 2, 5});
    ApplyObjectChanges();
    // Each draw clears the log, so every count below speaks of the latest draw only. The
    // untextured mesh has to empty the stage, and the cache must note that, or the first mesh
    // would come back without its texture.
    Draw(a);
    Draw(plain);
    EXPECT_EQ(wrapper->Count("Tex"), 1u) << "stage 0 emptied";
    Draw(a);
    EXPECT_EQ(wrapper->Count("Tex"), 1u) << "the texture is set again";
    // Leaves image number 7 on the stage. The next mesh has the same number but another texture,
    // so a cache comparing numbers alone would wrongly send nothing; repeating that mesh then
    // sends no texture.
    Draw(b);
    Draw(c);
    EXPECT_EQ(wrapper->Count("Tex"), 1u) << "two textures under one image number";
    Draw(c);
    EXPECT_EQ(wrapper->Count("Tex"), 0u);
}

TEST_F(CacheTest, SphereAndCubeMapsSetTheirOwnStagesTransform) {
    MeshRecord* m = Ready();
    // The mesh owns its slot array, so the old one is deleted before six slots replace it. They
    // share one texture and one operation, which leaves the coordinate mode as the only thing that
    // sets stages 3 and 5 apart.
    delete[] m->textures;
    m->textureCount = 6;
    m->textures = new TextureSlot[6];
    for (uint32_t s = 0; s < 6; ++s) {
        m->textures[s].stage = s;
        m->textures[s].texture = textures[0];
        m->textures[s].colourOp = gfx::TopModulate;
        m->textures[s].colourArg1 = gfx::TaTexture;
        m->textures[s].colourArg2 = gfx::TaCurrent;
    }
    m->textures[3].texCoordMode = 1;
    m->textures[5].texCoordMode = 2;
    Draw(m);
    std::vector<uint32_t> transforms;
    for (const DeviceCall& c : wrapper->calls)
        if (c.what == "Transform") transforms.push_back(c.a);
    // Every transform of the draw is collected, so equality shows three things: stages 3 and 5 use
    // their own matrices, the four other stages set none, and DrawMesh sends no world matrix here.
    EXPECT_EQ(transforms, (std::vector<uint32_t>{gfx::TsTexture3, gfx::TsTexture5}));
    const auto& calls = wrapper->calls;
    // The generated coordinates are chosen by a flag combined with the stage's own number, so
    // stage 3 must send 3 in the low bits and stage 5 must send 5. A fixed number would pass only
    // for one stage.
    EXPECT_NE(
        std::find(calls.begin(), calls.end(), Tss(3, gfx::TssTexCoordIndex, gfx::TciCameraSpaceNormal | 3)),
        calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), Tss(3, gfx::TssTextureTransformFlags, gfx::TtffCount2)),
              calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        Tss(5, gfx::TssTexCoordIndex, gfx::TciCameraSpaceReflectionVector | 5)),
              calls.end());
}

TEST_F(CacheTest, ARefusedLongDrawGoesOutInRunsAndTheCountersFollowTheDraws) {
    // 50 000 triangles without indices.
    auto* m = new MeshRecord;
    m->fvf = gfx::FvfXyz;
    m->vertexSize = 12;
    m->vertexCount = m->drawVertexCount = 150000;
    m->vertices = AllocateArray<uint8_t>(150000 * 12);
    m->drawPrimitiveCount = 50000;
    m->lighting = 0;
    Add(1, m, {0, 0, 5});
    ApplyObjectChanges();
    ASSERT_NE(m->binding, nullptr);
    ObjectManager.ResetRenderStates();
    // The device now refuses any draw longer than one run, so the full draw is tried first and
    // then split.
    wrapper->refuseDrawsAbove = PrimitiveRun;
    core->polygonsDrawn = core->drawCalls = 0;
    Draw(m);
    std::vector<DeviceCall> draws;
    for (const DeviceCall& c : wrapper->calls)
        if (c.what == "Draw") draws.push_back(c);
    const uint32_t s = m->binding->startVertex;
    // The first entry is the refused attempt. A run is 21845 triangles, or 65535 vertices, so the
    // starts move on by 65535, and 50000 - 2 * 21845 leaves 6310 for the last run.
    EXPECT_EQ(
        draws,
        (std::vector<DeviceCall>{
            {"Draw", s, 50000}, {"Draw", s, 21845}, {"Draw", s + 65535, 21845}, {"Draw", s + 131070, 6310}}));
    // The counters follow the mesh and not the device calls: four calls were logged, yet the
    // triangles count once and the draw counts as one.
    EXPECT_EQ(core->polygonsDrawn, 50000);
    EXPECT_EQ(core->drawCalls, 1);
    // An exact multiple of the run sends no empty run.
    m->binding->primitiveCount = 2 * PrimitiveRun;
    Draw(m);
    // The refused attempt at 43690 triangles and two full runs make three. A loop that went on
    // with nothing left would make four.
    EXPECT_EQ(wrapper->Count("Draw"), 3u);
    // An indexed draw the device refuses counts nothing.
    MeshRecord* quad = Ready(2);
    wrapper->failIndexedDraws = true;
    core->polygonsDrawn = core->drawCalls = 0;
    // Called directly because the helper expects success. The refusal must come back as false and
    // leave both counters at zero, and the same mesh must draw normally once the device accepts
    // again.
    EXPECT_FALSE(ObjectManager.DrawMesh(quad));
    EXPECT_EQ(core->polygonsDrawn, 0);
    EXPECT_EQ(core->drawCalls, 0);
    wrapper->failIndexedDraws = false;
    EXPECT_TRUE(ObjectManager.DrawMesh(quad));
    EXPECT_EQ(core->polygonsDrawn, 2);
    EXPECT_EQ(core->drawCalls, 1);
}

TEST_F(CacheTest, PointListsDrawAsSpritesOfTheirSizeAndZeroMeansFifty) {
    auto* m = new MeshRecord;
    m->fvf = gfx::FvfXyz;
    m->vertexSize = 12;
    m->vertexCount = m->drawVertexCount = 3;
    m->vertices = AllocateArray<uint8_t>(36);
    m->primitiveType = gfx::PtPointList;
    m->drawPrimitiveCount = 3;
    Add(1, m, {0, 0, 5});
    ApplyObjectChanges();
    ObjectManager.ResetRenderStates();
    // Radius 0 must come first, since only the first draw is expected to send the scaling states.
    for (float radius : {0.0f, 8.0f}) {
        m->collision.radius = radius;
        const float size = radius == 0 ? 50.0f : radius;
        Draw(m);
        const std::vector<DeviceCall> states = wrapper->States();
        // The point size is the radius over 100 and its maximum is the radius itself. Radius 0
        // falls back to 50, giving 0.5 and 50; radius 8 gives 0.08 and 8.
        std::vector<DeviceCall> wanted = {Rs(gfx::RsPointSize, Bits(size / 100)),
                                          Rs(gfx::RsPointSizeMax, Bits(size)),
                                          Rs(gfx::RsPointSpriteEnable, 1)};
        // The scaling states the first draw set are cached for the second.
        if (radius == 0)
            wanted.insert(wanted.end(), {Rs(gfx::RsPointScaleEnable, 1), Rs(gfx::RsPointScaleC, Bits(2.0f))});
        for (const DeviceCall& want : wanted)
            EXPECT_NE(std::find(states.begin(), states.end(), want), states.end())
                << radius << ": " << Describe(states);
        // Guards the index below, which would wrap around with fewer than two calls. The log must
        // end with the draw and then sprites switched off, so the state does not stay on for
        // whatever is drawn next.
        ASSERT_GE(wrapper->calls.size(), 2u);
        EXPECT_EQ(wrapper->calls[wrapper->calls.size() - 2],
                  (DeviceCall{"Draw", m->binding->startVertex, 3}));
        EXPECT_EQ(wrapper->calls.back(), Rs(gfx::RsPointSpriteEnable, 0));
    }
}

TEST_F(CacheTest, InstancesSkipHiddenLimbsAndTakeTheirTextureFactor) {
    // A source of two limbs, each with a textured mesh.
    MeshRecord* first = ColouredQuad(1, 1, 0xFFFF0000u);
    MeshRecord* second = ColouredQuad(1, 1, 0xFF00FF00u);
    gfx::Texture* t = SolidTexture(0xFFFFFFFFu);
    GiveTexture(first, t);
    GiveTexture(second, t);
    auto* source = new ObjectRecord;
    source->rootFrame = korvo::test::MakeFrame("a", first);
    source->rootFrame->firstChild = korvo::test::MakeFrame("b", second);
    source->rootFrame->firstChild->parent = source->rootFrame;
    ASSERT_TRUE(PublishObject(1, source));
    ASSERT_TRUE(FinishNewObject(1, 1.0f));
    ASSERT_EQ(source->limbCount, 2);
    // The instance's visibility array names only limb 0 (hidden); limb 1 lies past it.
    auto* instance = new ObjectRecord;
    instance->instanceOf = source;
    instance->limbCount = 1;
    // The byte is not written here, so limb 0 counts as hidden only because the array comes
    // zeroed. Limb 1 has no entry, and a limb without an entry is drawn.
    instance->limbVisibility = AllocateArray<uint8_t>(1);
    ASSERT_TRUE(PublishObject(2, instance));
    ApplyObjectChanges();
    ObjectManager.ResetRenderStates();
    struct Case {
        uint32_t size;
        bool factor;
    };
    // The factor is a 32-bit value, so it is used only when the custom data can hold one: 2 bytes
    // are too few, 4 are enough, and 0 means no data.
    for (const Case c : {Case{2, false}, Case{4, true}, Case{0, false}}) {
        FreeArray(instance->customData);
        instance->customDataSize = c.size;
        if (c.size) {
            instance->customData = AllocateArray<uint8_t>(c.size);
            const uint32_t value = 0x12345678u;
            std::memcpy(instance->customData, &value, std::min<uint32_t>(c.size, 4));
        }
        // Makes every size send its states in full. Otherwise a missing factor call could mean
        // that the value was already cached and not that it was left unused.
        ObjectManager.InvalidateStateCache();
        wrapper->calls.clear();
        ASSERT_TRUE(ObjectManager.DrawObject(instance));
        EXPECT_EQ(wrapper->Count("DrawIndexed"), 1u) << "only the limb past the array";
        const auto& calls = wrapper->calls;
        const bool factorSet =
            std::find(calls.begin(), calls.end(), Rs(gfx::RsTextureFactor, 0x12345678u)) != calls.end();
        EXPECT_EQ(factorSet, c.factor) << c.size;
        const bool argument =
            std::find(calls.begin(), calls.end(), Tss(0, gfx::TssColorArg2, gfx::TaTFactor)) != calls.end();
        EXPECT_EQ(argument, c.factor) << c.size;
    }
}

TEST_F(CacheTest, TheDrawListOrdersByTextureAndKeepsUntexturedObjects) {
    // Keys 5, none (no slots), 3, 5, 0.
    const int32_t keys[5] = {5, -1, 3, 5, 0};
    for (int n = 1; n <= 5; ++n) {
        MeshRecord* m = ColouredQuad(0.5f, 0.5f, 0xFFFFFFFFu);
        // The texture pointer is null on purpose: sorting goes by the image number in the slot, so
        // no real texture is needed. Key -1 leaves the mesh without any slot.
        if (keys[n - 1] >= 0) GiveTexture(m, nullptr, keys[n - 1]);
        Add(n, m, {float(n) - 3, 0, 10});
    }
    ApplyObjectChanges();
    ASSERT_TRUE(ObjectManager.PrepareFrame());
    // In ascending order the keys read none, 0, 3, 5, 5. Objects 1 and 4 share key 5 and keep
    // their number order.
    EXPECT_EQ(ObjectManager.drawNumbers, (std::vector<int32_t>{2, 5, 3, 1, 4}));
    EXPECT_EQ(ObjectManager.visibleCount, 5u);
    // Transparent objects at one distance stay in the order they were collected.
    for (int n : {1, 4, 3}) {
        // The objects are changed in the order 1, 4, 3, but the expected result is 3, 1, 4, their
        // order in the draw list. Placing all three at one point makes their distances equal, so
        // only a stable sort gives this.
        SetObjectTransparencyMode(ObjectTable[n], 2);
        PositionObject(n, 0, 0, 10);
    }
    ObjectManager.DrawLayer(3);
    EXPECT_EQ(ObjectManager.depthSort[0], ObjectTable[3]);
    EXPECT_EQ(ObjectManager.depthSort[1], ObjectTable[1]);
    EXPECT_EQ(ObjectManager.depthSort[2], ObjectTable[4]);
}

// An effect that stands in for the effect system: it counts what the renderer asks of it.
class StandInEffect : public cSpecialEffect {
  public:
    uint32_t passes = 2;
    bool active = true;
    int starts = 0, ends = 0, begun = 0, ended = 0;
    // Starts at a value that neither fog setting uses, so reading 0 later proves that a pass
    // really began and asked the device.
    uint32_t fogSeen = 99;
    gfx::Device* device = nullptr;
    uint32_t Start(MeshRecord*, const math::Matrix&) override {
        ++starts;
        return passes;
    }
    void End() override { ++ends; }
    bool Active() const override { return active; }
    void BeginPass(uint32_t) override {
        ++begun;
        if (device) device->GetRenderState(gfx::RsFogEnable, &fogSeen);
    }
    void EndPass() override { ++ended; }
};

TEST_F(CacheTest, EffectsDrawTheirPassesThroughTheEffectInterface) {
    // Fog has to be on beforehand, or finding it off inside a pass would prove nothing.
    core->fogEnabled = 1;
    MeshRecord* m = Ready();
    auto* effect = new StandInEffect;
    effect->device = device;
    m->effect = effect;             // the mesh owns it
    effect->failedTextureMask = 1;  // stage 0's effect texture failed: the mesh's own is bound
    // Two passes mean one start, two begin and end pairs, two draws and one end. Bit 0 of the
    // failed mask stands for stage 0, which explains the single texture call.
    Draw(m);
    EXPECT_EQ(effect->starts, 1);
    EXPECT_EQ(effect->begun, 2);
    EXPECT_EQ(effect->ended, 2);
    EXPECT_EQ(effect->ends, 1);
    EXPECT_EQ(effect->fogSeen, 0u) << "fog is off inside the passes";
    EXPECT_EQ(wrapper->Count("DrawIndexed"), 2u);
    EXPECT_EQ(wrapper->Count("Tex"), 1u);
    EXPECT_EQ(wrapper->calls.back(), Rs(gfx::RsFogEnable, 1)) << "and on again after them";
    // No passes: nothing drawn, the effect still ended.
    effect->passes = 0;
    // The draw still reports success with no passes, and the end count rises from 1 to 2, so each
    // start is matched by an end even when nothing is drawn.
    Draw(m);
    EXPECT_EQ(wrapper->Count("DrawIndexed"), 0u);
    EXPECT_EQ(effect->ends, 2);
    // An effect without a compiled effect draws its passes through the texture stages.
    effect->passes = 1;
    effect->active = false;
    // Reset because the two earlier passes are still counted; staying at 0 then shows that an
    // inactive effect's pass is not begun.
    effect->begun = 0;
    Draw(m);
    EXPECT_EQ(effect->begun, 0);
    EXPECT_EQ(wrapper->Count("DrawIndexed"), 1u);
}

TEST_F(CacheTest, AnObjectsOwnFieldOfViewLastsOnlyForItsLayer) {
    ObjectRecord* o = Add(1, ColouredQuad(1, 1, 0xFFFF0000u), {0, 0, 5});
    o->fieldOfView = 30;
    const float before = camera::GetCameraRecord(0)->fov;
    // Cleared after the object is added, so only the calls of the frame are searched.
    wrapper->calls.clear();
    Frame();
    size_t projections = 0;
    // The comparison yields 0 or 1, so the sum is the number of projection matrices sent.
    for (const DeviceCall& c : wrapper->calls)
        projections += c.what == "Transform" && c.a == gfx::TsProjection;
    EXPECT_GE(projections, 3u) << "the camera's, the object's and the camera's again";
    EXPECT_EQ(camera::GetCameraRecord(0)->fov, before);
}

TEST_F(CacheTest, AHiddenMeshOfHideModeOneIsDrawnByOtherCameras) {
    MeshRecord* m = Ready();
    m->visible = 0;
    struct Case {
        int32_t mode, camera;
        bool drawn;
    };
    // A hidden mesh in mode 0 is drawn by neither camera, in mode 1 by camera 1 but not by camera
    // 0, and in mode 2 even by camera 0. Skipping still counts as success, since the helper
    // expects true each time.
    for (const Case c :
         {Case{0, 0, false}, Case{0, 1, false}, Case{1, 0, false}, Case{1, 1, true}, Case{2, 0, true}}) {
        m->hiddenDrawMode = c.mode;
        core->renderCameraNumber = c.camera;
        Draw(m);
        EXPECT_EQ(wrapper->Count("DrawIndexed"), c.drawn ? 1u : 0u) << c.mode << " " << c.camera;
    }
}

TEST_F(CacheTest, TheStencilModeFollowsTheObjectsThatLeaveTheLists) {
    ObjectRecord* mirror = Add(1, ColouredQuad(1, 1, 0xFFFFFFFFu), {0, 0, 5});
    ObjectRecord* caster = Add(2, ColouredQuad(1, 1, 0xFFFFFFFFu), {0, 0, 5});
    Add(3, ColouredQuad(1, 1, 0xFFFFFFFFu), {0, 0, 5});
    mirror->mirror = 1;
    caster->castsShadow = 1;
    caster->rootFrame->shadowMesh = ClosedBox({-1, -1, -1}, {1, 1, 1});
    // The state for one mirror and one caster is written by hand: the first mode is 2 while a
    // mirror exists, 1 when only casters remain and 0 with neither. The other two belong to
    // casters and mirrors in that order.
    core->stencilModes[0] = 2;
    core->stencilModes[1] = 1;
    core->stencilModes[2] = 1;
    core->passCount = 2;
    ObjectManager.RemoveFromStencilLists(ObjectTable[3]);  // on neither list: nothing changes
    EXPECT_EQ(core->stencilModes[0], 2);
    EXPECT_EQ(core->passCount, 2);
    DeleteObjectCommand(1);  // the last mirror, while a caster remains
    EXPECT_EQ(core->stencilModes[0], 1);
    EXPECT_EQ(core->stencilModes[2], 0);
    EXPECT_EQ(core->passCount, 1);
    // Taking the last caster off the list also clears its flag and drops its shadow mesh, but the
    // object itself stays alive and can be read afterwards. The pass count stays at 1, as the
    // ordinary pass remains.
    ObjectManager.RemoveFromStencilLists(caster);
    EXPECT_EQ(caster->castsShadow, 0);
    EXPECT_EQ(caster->rootFrame->shadowMesh, nullptr);
    EXPECT_EQ(core->stencilModes[0], 0);
    EXPECT_EQ(core->stencilModes[1], 0);
    EXPECT_EQ(core->passCount, 1);
}

}  // namespace
}  // namespace korvo::objects::test
