// Meshes prepared for an effect: the elements appended for what the effect's shaders read (with
// their offsets and the mender's tangent frame), the colour element filled in its own float only,
// bone streams for skinned meshes, meshes left alone when they have everything or are too large,
// the effect's own model copied over a mesh, and the base vertices taken anew.
#include <cstring>

#include "model_builder.h"
#include "objects/effects/effect_classes_internal.h"
#include "objects_fixture.h"

namespace korvo::objects {
namespace {

using korvo::test::ObjectsTest;

// A unit quad in z = 0 facing -z, u along x and v along y, in `fvf` (position, and the normal and
// one texture set when the format has them).
MeshRecord* Quad(uint32_t fvf) {
    auto* m = new MeshRecord;
    const bool normal = fvf & gfx::FvfNormal;
    m->fvf = fvf;
    m->vertexSize = normal ? 32 : 20;
    m->vertexCount = m->drawVertexCount = 4;
    m->vertices = AllocateArray<uint8_t>(4 * m->vertexSize);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int v = 0; v < 4; ++v) {
        float* f = reinterpret_cast<float*>(m->vertices + v * m->vertexSize);
        f[0] = corners[v][0];
        f[1] = corners[v][1];
        f[2] = 0;
        float* t = f + 3;
        if (normal) {
            f[3] = 0, f[4] = 0, f[5] = -1;
            t = f + 6;
        }
        t[0] = corners[v][0];
        t[1] = corners[v][1];
    }
    m->indexCount = 6;
    m->indices = AllocateArray<uint16_t>(6);
    const uint16_t i[6] = {0, 2, 1, 0, 3, 2};
    std::memcpy(m->indices, i, sizeof i);
    m->primitiveType = 4;
    m->drawPrimitiveCount = 2;
    return m;
}

float At(const MeshRecord* m, uint32_t vertex, uint32_t offset) {
    float f;
    std::memcpy(&f, m->vertices + size_t(vertex) * m->vertexSize + offset, 4);
    return f;
}

struct Element {
    uint16_t offset;
    uint8_t type, usage, index;
};
// The mesh's layout as elements: its declaration, or the elements its FVF stands for (a layout
// that an FVF describes exactly is kept as that FVF).
std::vector<Element> ElementsOf(const MeshRecord* m) {
    std::vector<gfx::VertexElement> d = mesh::FvfToDeclaration(m->fvf);
    if (!m->fvf) d.assign(m->declaration, m->declaration + DeclarationSize);
    std::vector<Element> out;
    for (const gfx::VertexElement& e : d) {
        if (e.stream == 0xFF) break;
        out.push_back({e.offset, e.type, e.usage, e.usageIndex});
    }
    return out;
}
bool operator==(const Element& a, const Element& b) {
    return a.offset == b.offset && a.type == b.type && a.usage == b.usage && a.index == b.index;
}

void ExpectBaseCopy(const MeshRecord* m) {
    ASSERT_NE(m->baseVertices, nullptr);
    EXPECT_EQ(std::memcmp(m->baseVertices, m->vertices, size_t(m->vertexCount) * m->vertexSize), 0);
}

class EffectPrepareTest : public ObjectsTest {};

TEST_F(EffectPrepareTest, TangentsAndBinormalsAreAppendedAndMended) {
    std::unique_ptr<MeshRecord> m(Quad(korvo::test::FvfPosNormTex));
    cExternalEffect e;
    e.usesTangent = e.usesBinormal = 1;
    e.PrepareMesh(m.get());
    EXPECT_EQ(m->fvf, 0u);
    EXPECT_EQ(m->vertexSize, 56u);
    const std::vector<Element> want = {{0, gfx::DeclFloat3, gfx::DeclUsagePosition, 0},
                                       {12, gfx::DeclFloat3, gfx::DeclUsageNormal, 0},
                                       {24, gfx::DeclFloat2, gfx::DeclUsageTexCoord, 0},
                                       {32, gfx::DeclFloat3, gfx::DeclUsageTangent, 0},
                                       {44, gfx::DeclFloat3, gfx::DeclUsageBinormal, 0}};
    EXPECT_EQ(ElementsOf(m.get()), want);
    ASSERT_EQ(m->vertexCount, 4u) << "no splitting";
    for (uint32_t v = 0; v < 4; ++v) {
        EXPECT_FLOAT_EQ(At(m.get(), v, 32), 1.0f) << v;
        EXPECT_FLOAT_EQ(At(m.get(), v, 36), 0.0f) << v;
        EXPECT_FLOAT_EQ(At(m.get(), v, 48), 1.0f) << v;
        EXPECT_FLOAT_EQ(At(m.get(), v, 20), -1.0f) << "the normal is the mesh's own";
    }
    EXPECT_EQ(m->drawPrimitiveCount, 2u);
    ExpectBaseCopy(m.get());
}

TEST_F(EffectPrepareTest, TheColourElementGetsFullIntensityInItsOwnFloatOnly) {
    // No normal in the mesh: normal, colour and tangent are appended in that order, the normal
    // made by the mender, the one colour float 255.0 and the tangent after it the mender's.
    std::unique_ptr<MeshRecord> m(Quad(gfx::FvfXyz | gfx::FvfTex1));
    cExternalEffect e;
    e.needsNormals = 1;
    e.usesColour = e.usesTangent = 1;
    e.PrepareMesh(m.get());
    const std::vector<Element> want = {{0, gfx::DeclFloat3, gfx::DeclUsagePosition, 0},
                                       {12, gfx::DeclFloat2, gfx::DeclUsageTexCoord, 0},
                                       {20, gfx::DeclFloat3, gfx::DeclUsageNormal, 0},
                                       {32, gfx::DeclFloat1, gfx::DeclUsageColor, 0},
                                       {36, gfx::DeclFloat3, gfx::DeclUsageTangent, 0}};
    EXPECT_EQ(ElementsOf(m.get()), want);
    ASSERT_EQ(m->vertexSize, 48u);
    for (uint32_t v = 0; v < 4; ++v) {
        EXPECT_FLOAT_EQ(At(m.get(), v, 32), 255.0f) << v;
        EXPECT_FLOAT_EQ(At(m.get(), v, 36), 1.0f) << "tangent x of vertex " << v;
        EXPECT_FLOAT_EQ(At(m.get(), v, 40), 0.0f) << v;
        // Faces wound clockwise seen from -z: the made normal points to -z.
        EXPECT_NEAR(std::fabs(At(m.get(), v, 28)), 1.0f, 1e-6f) << "a unit normal made from the faces";
    }
}

TEST_F(EffectPrepareTest, SkinnedMeshesGetBoneStreamsOthersNot) {
    std::unique_ptr<MeshRecord> skinned(korvo::test::MakeFvfMesh(6, 4));
    korvo::test::GiveBones(skinned.get(), {"a", "b", "c"});
    std::unique_ptr<MeshRecord> plain(korvo::test::MakeFvfMesh(6, 4));
    cExternalEffect e;
    e.usesBonePalette = 1;
    e.PrepareMesh(skinned.get());
    e.PrepareMesh(plain.get());
    EXPECT_EQ(skinned->vertexSize, 32u + 32u);
    EXPECT_EQ(skinned->shaderSkinning, 1);
    const std::vector<Element> tail = {{32, gfx::DeclFloat4, gfx::DeclUsageTexCoord, 1},
                                       {48, gfx::DeclFloat4, gfx::DeclUsageTexCoord, 2}};
    const std::vector<Element> got = ElementsOf(skinned.get());
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(std::vector<Element>(got.begin() + 3, got.end()), tail);
    // Vertex 1: bone 0 at 0.75 and bone 1 at 0.25 (GiveBones: bone b weighs 0.25 on b, 0.75 on b+1).
    EXPECT_FLOAT_EQ(At(skinned.get(), 1, 32), 0.0f);
    EXPECT_FLOAT_EQ(At(skinned.get(), 1, 48), 0.75f);
    EXPECT_FLOAT_EQ(At(skinned.get(), 1, 36), 1.0f);
    EXPECT_FLOAT_EQ(At(skinned.get(), 1, 52), 0.25f);
    EXPECT_EQ(plain->vertexSize, 32u);
    EXPECT_EQ(plain->fvf, korvo::test::FvfPosNormTex);
    EXPECT_EQ(plain->shaderSkinning, 0);
}

TEST_F(EffectPrepareTest, MeshesThatHaveEverythingOrAreTooLargeKeepTheirGeometry) {
    cExternalEffect e;
    e.needsNormals = 1;
    e.usesTangent = e.usesBinormal = 1;
    // Position, normal, tangent and binormal already there.
    std::unique_ptr<MeshRecord> full(Quad(korvo::test::FvfPosNormTex));
    e.PrepareMesh(full.get());
    const std::vector<uint8_t> before(full->vertices, full->vertices + 4 * 56);
    e.PrepareMesh(full.get());
    EXPECT_EQ(full->vertexSize, 56u);
    EXPECT_EQ(std::vector<uint8_t>(full->vertices, full->vertices + 4 * 56), before);
    ExpectBaseCopy(full.get());

    // More than 65535 vertices: 7029, nothing changes but the base copy.
    std::unique_ptr<MeshRecord> large(korvo::test::MakeFvfMesh(65536, 0));
    Error();
    e.PrepareMesh(large.get());
    EXPECT_EQ(Error(), 7029);
    EXPECT_EQ(large->fvf, korvo::test::FvfPosNormTex);
    EXPECT_EQ(large->vertexSize, 32u);
    ExpectBaseCopy(large.get());

    // Generation off: nothing is added, the base copy is still renewed.
    cExternalEffect off;
    off.usesTangent = 1;
    off.noPreparation = 1;
    std::unique_ptr<MeshRecord> kept(Quad(korvo::test::FvfPosNormTex));
    off.PrepareMesh(kept.get());
    EXPECT_EQ(kept->vertexSize, 32u);
    ExpectBaseCopy(kept.get());
}

TEST_F(EffectPrepareTest, TheEffectsOwnModelReplacesTheMeshGeometry) {
    cExternalEffect e;
    std::unique_ptr<MeshRecord> m(Quad(korvo::test::FvfPosNormTex));
    EXPECT_TRUE(e.ApplyEffectMesh(m.get())) << "no model: always true, nothing changes";
    EXPECT_EQ(m->vertexCount, 4u);
    e.ownMesh = korvo::test::MakeFvfMesh(9, 3);
    EXPECT_TRUE(e.ApplyEffectMesh(m.get()));
    EXPECT_EQ(m->vertexCount, 9u);
    EXPECT_EQ(m->indexCount, 9u);
    EXPECT_EQ(std::memcmp(m->vertices, e.ownMesh->vertices, 9 * 32), 0);
}

}  // namespace
}  // namespace korvo::objects
