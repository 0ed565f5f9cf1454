// Mesh render settings and vertex passes: cull modes, transparency, fade with and without vertex
// colours, the alpha factor, materials on meshes with subsets, copying settings into meshes with
// fewer subsets, texture scroll and scale by the FVF's sets, smoothing tolerances with the 32-entry
// lists, recomputed normals and single-vertex access. Nothing here records an error.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh_ops_builder.h"
#include "objects_fixture.h"

namespace korvo::objects::test {
namespace {

constexpr uint32_t FvfXyzDiffuse = gfx::FvfXyz | gfx::FvfDiffuse;

class MeshSettings : public korvo::test::ObjectsTest {
  protected:
    void TearDown() override {
        EXPECT_EQ(Error(), 0);  // no mesh operation records an error
        ObjectsTest::TearDown();
    }
};

TEST_F(MeshSettings, CullModeAndTransparency) {
    struct Case {
        int32_t value;
        uint8_t culling;
        int32_t direction;
    };
    // Culling starts on with direction 3.
    const Case cases[] = {{0, 0, 3}, {-4, 0, 3}, {2, 1, 2}, {3, 1, 3}, {5, 1, 5}};
    for (const Case& c : cases) {
        MeshRecord m;
        m.cullDirection = 3;
        SetMeshCullMode(&m, c.value);
        EXPECT_EQ(m.culling, c.culling) << c.value;
        EXPECT_EQ(m.cullDirection, c.direction) << c.value;
    }
    MeshRecord m;
    SetMeshTransparency(&m, 1, 4);
    EXPECT_EQ(m.ghost, 1);
    EXPECT_EQ(m.ghostMode, 4);
    SetMeshTransparency(&m, 0, -1);  // -1 leaves the mode
    EXPECT_EQ(m.ghost, 0);
    EXPECT_EQ(m.ghostMode, 4);
    SetMeshDepthBias(&m, 1, 0.5f, -2.0f);
    EXPECT_EQ(m.depthBiasOn, 1);
    EXPECT_EQ(m.slopeScaleDepthBias, 0.5f);
    EXPECT_EQ(m.depthBias, -2.0f);
    HideMesh(&m);
    EXPECT_EQ(m.visible, 0);
    ShowMesh(&m);
    EXPECT_EQ(m.visible, 1);
}

TEST_F(MeshSettings, FadeWritesVertexColoursOrTheMaterial) {
    MeshRecord* coloured = NumberedMesh(FvfXyzDiffuse, 3);
    FadeMesh(coloured, 0.5f);
    for (uint32_t v = 0; v < 3; ++v) {
        EXPECT_EQ(GetVertexDiffuse(coloured, v), 0x7F7F7F7Fu);
        EXPECT_EQ(FloatOf(coloured, v, 0), float(v * 100));  // the position stays
    }
    EXPECT_EQ(coloured->verticesChanged, 1);
    EXPECT_EQ(coloured->materialOn, 0);
    delete coloured;

    MeshRecord* plain = NumberedMesh(gfx::FvfXyz | gfx::FvfNormal, 3);
    plain->material.specular = {1, 1, 1, 1};
    plain->material.power = 7;
    FadeMesh(plain, 0.5f);
    EXPECT_EQ(plain->materialOn, 1);
    const Material& mt = plain->material;
    EXPECT_EQ(mt.diffuse.r, 0.5f);
    EXPECT_EQ(mt.diffuse.a, 1.0f);
    EXPECT_EQ(mt.ambient.g, 0.5f);
    EXPECT_EQ(mt.ambient.a, 1.0f);
    EXPECT_EQ(mt.specular.r, 0.0f);
    EXPECT_EQ(mt.emissive.b, 0.0f);
    EXPECT_EQ(mt.power, 7.0f);
    delete plain;
}

TEST_F(MeshSettings, AlphaFactor) {
    struct Case {
        float percent;
        uint8_t on;
        uint32_t factor;
    };
    // The factor starts as 0x11000000 with the flag off.
    const Case cases[] = {{50, 1, 0x7F000000u},
                          {0, 1, 0},
                          {99.9f, 1, 0xFE000000u},
                          {100, 0, 0x11000000u},
                          {250, 0, 0x11000000u}};
    for (const Case& c : cases) {
        MeshRecord m;
        m.alphaFactor = 0x11000000u;
        SetMeshAlphaFactor(&m, c.percent);
        EXPECT_EQ(m.alphaFactorOn, c.on) << c.percent;
        EXPECT_EQ(m.alphaFactor, c.factor) << c.percent;
    }
}

TEST_F(MeshSettings, MaterialsGoToTheSubsetsOfAMeshWithSubsets) {
    MeshRecord m;
    m.multiMaterialCount = 2;
    m.multiMaterials = AllocateArray<MultiMaterialRecord>(2);
    SetMeshDiffuseColour(&m, 0x80FF0000u);
    SetMeshSpecularPower(&m, 20);
    EXPECT_EQ(m.materialOn, 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m.multiMaterials[i].material.diffuse.r, 1.0f);
        EXPECT_NEAR(m.multiMaterials[i].material.diffuse.a, 128 / 255.0f, 1e-6);
        EXPECT_EQ(m.multiMaterials[i].material.power, 20.0f);
    }
    // The mesh's own material is untouched.
    EXPECT_EQ(m.material.diffuse.g, 1.0f);
    EXPECT_EQ(m.material.power, 0.0f);

    MeshRecord own;
    SetMeshEmissiveColour(&own, 0xFF00FF00u);
    EXPECT_EQ(own.material.emissive.g, 1.0f);
    EXPECT_EQ(own.material.emissive.r, 0.0f);
    EXPECT_EQ(own.materialOn, 1);
}

TEST_F(MeshSettings, CopiedSettingsNeverCountMoreSubsetsThanTheDestinationHolds) {
    MeshRecord source;
    source.multiMaterialOn = 1;
    source.multiMaterialCount = 3;
    source.multiMaterials = AllocateArray<MultiMaterialRecord>(3);
    source.material.diffuse = {0.25f, 0.5f, 0.75f, 1};
    source.wireframe = 1;
    source.ghostMode = 5;
    source.visible = 0;
    source.cullDirection = 3;
    source.coverageClass = 2;
    source.shaderSkinning = 1;
    source.depthBias = 0.125f;
    source.alphaFactor = 0x40000000u;
    struct Case {
        uint32_t held;
        uint32_t count;
    };
    // Fresh meshes hold none; the subsets held are filled exactly (ASan sees any write past them).
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{5, 3}}) {
        MeshRecord d;
        if (c.held) {
            d.multiMaterialCount = c.held;
            d.multiMaterials = AllocateArray<MultiMaterialRecord>(c.held);
        }
        CopyMeshRenderSettings(&d, &source);
        EXPECT_EQ(d.multiMaterialCount, c.count) << c.held;
        for (uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(d.multiMaterials[i].material.diffuse.g, 0.5f);
        EXPECT_EQ(d.multiMaterialOn, 1);
        EXPECT_EQ(d.wireframe, 1);
        EXPECT_EQ(d.coverageClass, 2);
        EXPECT_EQ(d.shaderSkinning, 1);
        EXPECT_EQ(d.depthBias, 0.125f);
        EXPECT_EQ(d.alphaFactor, 0x40000000u);
        // Not copied.
        EXPECT_EQ(d.ghostMode, 2);
        EXPECT_EQ(d.visible, 1);
        EXPECT_EQ(d.cullDirection, 0);
    }
    CopyMeshRenderSettings(nullptr, &source);
    CopyMeshRenderSettings(&source, nullptr);
}

TEST_F(MeshSettings, TextureSetsScrollAndScaleByTheFvfsSetCount) {
    // XYZ then the sets: set s starts at float 3 + 2 s.
    struct Case {
        uint32_t sets;
        int32_t set;
        bool changes;
    };
    const Case cases[] = {{1, 0, true},  {1, 1, false}, {2, 1, true},  {3, 0, true},  {3, 2, true},
                          {2, 2, false}, {4, 0, false}, {0, 0, false}, {3, 3, false}, {3, -1, false}};
    for (const Case& c : cases) {
        MeshRecord* m = NumberedMesh(gfx::FvfXyz | (c.sets << 8), 2);
        const std::vector<float> before = FloatsOf(m);
        ScrollMeshUV(m, c.set, 0.5f, 2.0f);
        EXPECT_EQ(m->verticesChanged, 1);
        std::vector<float> want = before;
        if (c.changes) {
            const size_t stride = m->vertexSize / 4;
            for (size_t v = 0; v < 2; ++v) {
                want[v * stride + 3 + size_t(c.set) * 2] += 0.5f;
                want[v * stride + 4 + size_t(c.set) * 2] += 2.0f;
            }
        }
        EXPECT_EQ(FloatsOf(m), want) << c.sets << " sets, set " << c.set;
        delete m;
    }
    MeshRecord* m = NumberedMesh(gfx::FvfXyz | gfx::FvfTex2, 1);
    ScaleMeshUV(m, 1, 2.0f, 0.5f);
    ScaleMeshBaseUV(m, 3.0f, 1.0f);
    EXPECT_EQ(GetVertexUOfSet(m, 0, 1), 5 * 2.0f);
    EXPECT_EQ(GetVertexVOfSet(m, 0, 1), 6 * 0.5f);
    EXPECT_EQ(GetVertexU(m, 0), 3 * 3.0f);
    EXPECT_EQ(GetVertexV(m, 0), 4.0f);
    delete m;
}

TEST_F(MeshSettings, SmoothingTolerances) {
    // Two vertices at one place with normals (0, 1, 0) and (1, 0, 0) differ by 2/3; a third
    // elsewhere; positions 0 and -0 are one place.
    auto make = [] {
        MeshRecord* m = NumberedMesh(gfx::FvfXyz | gfx::FvfNormal, 3);
        SetVec3(m, 0, 0, {1, 0.0f, 2});
        SetVec3(m, 1, 0, {1, -0.0f, 2});
        SetVec3(m, 2, 0, {5, 5, 5});
        SetVec3(m, 0, 3, {0, 1, 0});
        SetVec3(m, 1, 3, {1, 0, 0});
        SetVec3(m, 2, 3, {0, 0, 1});
        return m;
    };
    struct Case {
        float tolerance;
        Vec3 first, second;
    };
    const Case cases[] = {
        {0.7f, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}}, {0.6f, {0, 1, 0}, {1, 0, 0}}, {0.0f, {0, 1, 0}, {1, 0, 0}}};
    for (const Case& c : cases) {
        MeshRecord* m = make();
        SmoothMeshNormals(m, c.tolerance);
        EXPECT_TRUE(Near3(Vec3Of(m, 0, 3), c.first, 0)) << c.tolerance;
        EXPECT_TRUE(Near3(Vec3Of(m, 1, 3), c.second, 0)) << c.tolerance;
        EXPECT_TRUE(Near3(Vec3Of(m, 2, 3), {0, 0, 1}, 0));
        EXPECT_EQ(m->verticesChanged, 1);
        delete m;
    }
    // A vertex lists at most 32 others (the first in index order): of 34 vertices at one place,
    // vertex 0 never sees vertex 33's normal.
    MeshRecord* crowd = NumberedMesh(gfx::FvfXyz | gfx::FvfNormal, 34);
    for (uint32_t v = 0; v < 34; ++v) {
        SetVec3(crowd, v, 0, {3, 3, 3});
        SetVec3(crowd, v, 3, v == 33 ? Vec3{0, 0, 1} : Vec3{0, 1, 0});
    }
    SmoothMeshNormals(crowd, 1.0f);
    EXPECT_TRUE(Near3(Vec3Of(crowd, 0, 3), {0, 1, 0}, 0));
    EXPECT_TRUE(Near3(Vec3Of(crowd, 33, 3), {0, 32.0f / 33, 1.0f / 33}));
    delete crowd;
    // Without a normal only the changed flag is set.
    MeshRecord* bare = NumberedMesh(gfx::FvfXyz | gfx::FvfTex1, 2);
    const std::vector<float> before = FloatsOf(bare);
    SmoothMeshNormals(bare, 1.0f);
    EXPECT_EQ(FloatsOf(bare), before);
    EXPECT_EQ(bare->verticesChanged, 1);
    delete bare;
}

TEST_F(MeshSettings, GeneratedNormalsComeFromTheFaces) {
    // One triangle in the z = 0 plane, wound clockwise seen from -z.
    MeshRecord* m = NumberedMesh(gfx::FvfXyz | gfx::FvfNormal, 3);
    SetVec3(m, 0, 0, {0, 0, 0});
    SetVec3(m, 1, 0, {0, 1, 0});
    SetVec3(m, 2, 0, {1, 0, 0});
    GenerateMeshNormals(m);
    for (uint32_t v = 0; v < 3; ++v) EXPECT_TRUE(Near3(Vec3Of(m, v, 3), {0, 0, -1})) << v;
    EXPECT_EQ(m->verticesChanged, 1);
    delete m;
    MeshRecord* bare = NumberedMesh(gfx::FvfXyz | gfx::FvfDiffuse, 3);
    const std::vector<float> before = FloatsOf(bare);
    GenerateMeshNormals(bare);
    EXPECT_EQ(FloatsOf(bare), before);
    delete bare;
}

TEST_F(MeshSettings, SingleVertexAccess) {
    // Position, normal, diffuse, two texture sets: floats 0-2, 3-5, 6, 7-8, 9-10.
    MeshRecord* m = NumberedMesh(gfx::FvfXyz | gfx::FvfNormal | gfx::FvfDiffuse | gfx::FvfTex2, 2);
    SetVertexPosition(m, 1, 7, 8, 9);
    SetVertexNormal(m, 1, 0, 0, 1);
    SetVertexDiffuse(m, 1, 0xFF102030u);
    // A mesh with two sets has a first one, though bit 0x100 is clear.
    SetVertexUV(m, 1, 0.25f, 0.75f);
    EXPECT_EQ(GetVertexPositionY(m, 1), 8.0f);
    EXPECT_EQ(GetVertexNormalZ(m, 1), 1.0f);
    EXPECT_EQ(GetVertexDiffuse(m, 1), 0xFF102030u);
    SetVertexDiffuse(m, 0, 0xFF900001u);  // the bits of a signalling NaN as a float: kept as bits
    EXPECT_EQ(GetVertexDiffuse(m, 0), 0xFF900001u);
    EXPECT_EQ(GetVertexU(m, 1), 0.25f);
    EXPECT_EQ(GetVertexV(m, 1), 0.75f);
    EXPECT_EQ(GetVertexUOfSet(m, 1, 1), 109.0f);
    EXPECT_EQ(GetVertexUOfSet(m, 1, 2), 0.0f);  // no third set
    EXPECT_EQ(GetVertexUOfSet(m, 1, 9), 0.0f);
    EXPECT_EQ(m->verticesChanged, 1);
    // Vertex 0's position is untouched; a vertex past the end reads 0 and takes no write.
    EXPECT_EQ(GetVertexPositionX(m, 0), 0.0f);
    EXPECT_EQ(GetVertexPositionZ(m, 0), 2.0f);
    SetVertexPosition(m, 2, 1, 1, 1);
    EXPECT_EQ(GetVertexPositionX(m, 2), 0.0f);
    EXPECT_EQ(GetMeshVertexCount(m), 2u);
    EXPECT_EQ(GetMeshIndexCount(m), 0u);
    delete m;

    // Absent components: writes skipped, reads 0.
    MeshRecord* p = NumberedMesh(gfx::FvfXyz, 1);
    SetVertexNormal(p, 0, 1, 1, 1);
    SetVertexDiffuse(p, 0, 5);
    SetVertexUV(p, 0, 1, 1);
    EXPECT_EQ(FloatsOf(p), (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(GetVertexNormalX(p, 0), 0.0f);
    EXPECT_EQ(GetVertexDiffuse(p, 0), 0u);
    EXPECT_EQ(GetVertexV(p, 0), 0.0f);
    delete p;
}

TEST_F(MeshSettings, SlotSamplerSettings) {
    MeshRecord m;
    m.textureCount = 2;
    m.textures = new TextureSlot[2];
    for (int32_t filter : {0, 1, 2}) {
        SetMeshTextureFilter(&m, 1, filter);
        EXPECT_EQ(m.textures[1].magFilter, uint32_t(filter) + 1);
        EXPECT_EQ(m.textures[1].minFilter, uint32_t(filter) + 1);
        EXPECT_EQ(m.textures[1].mipFilter, 2u);
    }
    SetMeshBaseTextureModes(&m, 3, 1);
    EXPECT_EQ(m.textures[0].addressU, 3u);
    EXPECT_EQ(m.textures[0].addressV, 3u);
    EXPECT_EQ(m.textures[0].mipFilter, 1u);
    SetMeshTextureFilter(&m, 2, 0);  // no slot 2
    SetMeshTextureModes(&m, 7, 0, 0);
    EXPECT_EQ(m.textureCount, 2u);
}

}  // namespace
}  // namespace korvo::objects::test
