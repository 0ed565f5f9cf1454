// Stencil shadow volumes: the closed volume of a closed mesh and the patched volume of open ones,
// the edge lookup, the index width either side of 65535 vertices, extrusion on the processor from
// the base copy (by 2000 or the range, a light at the origin, skinned volumes that never drift),
// the stencil-shadow effect's fallback, and a box's volume drawn by the stencil pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "draw_fixture.h"
#include "model_builder.h"
#include "objects/mesh/mesh_builders_internal.h"
#include "objects/mesh/mesh_roundtrip_internal.h"
#include "objects_fixture.h"

namespace korvo::objects {
namespace {

using math::Vec3;
using Mesh = std::unique_ptr<MeshRecord>;

Vec3 Read(const MeshRecord* m, uint32_t v, int offset = 0) {
    Vec3 p;
    std::memcpy(&p, m->vertices + size_t(v) * m->vertexSize + size_t(offset) * 4, 12);
    return p;
}
Vec3 NormalOf(const MeshRecord* m, uint32_t v) { return Read(m, v, 3); }
bool Same(Vec3 a, Vec3 b, float tolerance = 1e-5f) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}
uint32_t Corner(const MeshRecord* m, uint32_t k) { return m->indexCount ? m->indices[k] : k; }
uint32_t Faces(const MeshRecord* m) { return m->indexCount ? m->indexCount / 3 : m->vertexCount / 3; }

// Closed: every directed edge between two distinct positions is matched by the reverse edge as
// often (zero-length edges of the flat quads carry no side).
::testing::AssertionResult Closed(const MeshRecord* m) {
    using Key = std::pair<std::vector<float>, std::vector<float>>;
    std::map<Key, int> edges;
    for (uint32_t f = 0; f < Faces(m); ++f)
        for (uint32_t k = 0; k < 3; ++k) {
            const Vec3 a = Read(m, Corner(m, 3 * f + k)), b = Read(m, Corner(m, 3 * f + (k + 1) % 3));
            if (a.x == b.x && a.y == b.y && a.z == b.z) continue;
            ++edges[{{a.x, a.y, a.z}, {b.x, b.y, b.z}}];
        }
    for (const auto& [edge, count] : edges) {
        auto back = edges.find({edge.second, edge.first});
        const int reverse = back == edges.end() ? 0 : back->second;
        if (reverse != count)
            return ::testing::AssertionFailure()
                   << "edge from (" << edge.first[0] << ", " << edge.first[1] << ", " << edge.first[2]
                   << ") used " << count << " times, back " << reverse;
    }
    return ::testing::AssertionSuccess();
}

Mesh Box(Vec3 lo, Vec3 hi) {
    Mesh m(new MeshRecord);
    EXPECT_TRUE(MakeBoxMesh(true, m.get(), lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, PlaneFvf, 0));
    return m;
}

// Triangles given by their corners, positions only (each triangle its own vertices).
Mesh Triangles(const std::vector<Vec3>& corners) {
    Mesh m(new MeshRecord);
    EXPECT_TRUE(AllocateMeshData(m.get(), gfx::FvfXyz, uint32_t(corners.size()), 0));
    std::memcpy(m->vertices, corners.data(), corners.size() * 12);
    m->drawVertexCount = uint32_t(corners.size());
    m->drawPrimitiveCount = uint32_t(corners.size() / 3);
    return m;
}

// An indexed n x n grid of quads in the y = 0 plane (an open surface with one border loop).
Mesh Grid(uint32_t n) {
    Mesh m(new MeshRecord);
    const uint32_t side = n + 1;
    EXPECT_TRUE(AllocateMeshData(m.get(), gfx::FvfXyz, side * side, n * n * 6));
    for (uint32_t z = 0; z < side; ++z)
        for (uint32_t x = 0; x < side; ++x) {
            const float p[3] = {float(x), 0, float(z)};
            std::memcpy(m->vertices + (z * side + x) * 12, p, 12);
        }
    uint32_t k = 0;
    for (uint32_t z = 0; z < n; ++z)
        for (uint32_t x = 0; x < n; ++x) {
            const uint16_t a = uint16_t(z * side + x), b = uint16_t(a + 1), c = uint16_t(a + side),
                           d = uint16_t(c + 1);
            for (uint16_t i : {a, c, b, b, c, d}) m->indices[k++] = i;
        }
    m->drawVertexCount = m->vertexCount;
    m->drawPrimitiveCount = m->indexCount / 3;
    return m;
}

Mesh Volume(MeshRecord* source, int mode) {
    MeshRecord* v = nullptr;
    EXPECT_TRUE(MakeShadowVolumeMesh(source, &v, mode));
    return Mesh(v);
}

class ShadowVolumes : public korvo::test::ObjectsTest {};

// ---- Building -------------------------------------------------------------------------------------

TEST_F(ShadowVolumes, AClosedMeshGetsAQuadPerEdgeAndNoPatches) {
    Mesh box = Box({-1, -2, -3}, {1, 2, 3});
    Mesh v = Volume(box.get(), 2);  // the bare volume, not stretched
    EXPECT_EQ(v->fvf, ShadowVolumeFvf);
    EXPECT_EQ(v->vertexSize, 24u);
    EXPECT_EQ(v->vertexCount, 36u);     // 3 x 12 faces
    EXPECT_EQ(v->indexCount, 48u * 3);  // 12 faces + 2 x 36 / 2 quad triangles
    EXPECT_EQ(v->drawPrimitiveCount, 48u);
    EXPECT_EQ(v->primitiveType, 4);
    // Each face's own three vertices, in the face's order, carrying the face normal (the box
    // side's); the other 36 triangles are the edges' flat quads.
    uint32_t own = 0;
    for (uint32_t t = 0; t < 48; ++t) {
        const uint16_t* i = v->indices + 3 * t;
        if (i[0] % 3 == 0 && i[1] == i[0] + 1 && i[2] == i[0] + 2) ++own;
    }
    EXPECT_EQ(own, 12u);
    for (uint32_t k = 0; k < 36; ++k) {
        EXPECT_TRUE(Same(Read(v.get(), k), Read(box.get(), box->indices[k], 0)));
        EXPECT_TRUE(Same(NormalOf(v.get(), k), NormalOf(box.get(), box->indices[k])));
    }
    EXPECT_TRUE(Closed(v.get()));
    EXPECT_EQ(v->collision.cullRadius, 0.0f);  // neither shader nor processor extrusion
}

TEST_F(ShadowVolumes, OpenMeshesArePatchedShut) {
    // A single triangle: its back face closes it, with a quad on each of its three edges.
    Mesh one = Triangles({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
    Mesh v = Volume(one.get(), 2);
    EXPECT_EQ(v->vertexCount, 12u);  // (1 face + 3 open edges) x 3
    EXPECT_EQ(Faces(v.get()), 8u);
    EXPECT_TRUE(Same(NormalOf(v.get(), 0), {0, 0, -1}));
    // The patch face copies the corners the other way round and faces the other way.
    const uint16_t* patch = v->indices + 3;
    EXPECT_TRUE(Same(Read(v.get(), patch[0]), {1, 0, 0}));
    EXPECT_TRUE(Same(Read(v.get(), patch[1]), {0, 1, 0}));
    EXPECT_TRUE(Same(Read(v.get(), patch[2]), {0, 0, 0}));
    // Its normal, the cross product of the two unit edges, is not normalised again.
    EXPECT_TRUE(Same(NormalOf(v.get(), patch[0]), {0, 0, std::sqrt(0.5f)}));
    EXPECT_TRUE(Closed(v.get()));
    // Larger open surfaces, a box without its top, and separate triangles.
    Mesh grid = Grid(4);
    Mesh cup = Box({0, 0, 0}, {2, 2, 2});
    ASSERT_TRUE(RemoveMeshRange(cup.get(), 0, 0, 12, 18));
    Mesh apart = Triangles({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {5, 0, 0}, {5, 1, 0}, {6, 0, 1}});
    for (MeshRecord* m : {grid.get(), cup.get(), apart.get()}) {
        Mesh w = Volume(m, 2);
        EXPECT_TRUE(Closed(w.get())) << m->vertexCount << " vertices";
    }
}

TEST_F(ShadowVolumes, TheEdgeLookupFindsTheReversedEdgeOrTheFirstEmptySlot) {
    ShadowEdgeMapping table[4];
    table[0].oldEdge[0] = 3, table[0].oldEdge[1] = 4;
    table[1].oldEdge[0] = 5, table[1].oldEdge[1] = 3;
    table[2].oldEdge[0] = 5, table[2].oldEdge[1] = 3;
    EXPECT_EQ(FindEdgeInMapping(3, 5, table, 4), 1);
    EXPECT_EQ(FindEdgeInMapping(4, 3, table, 4), 0);
    EXPECT_EQ(FindEdgeInMapping(3, 4, table, 4), 3);
    EXPECT_EQ(FindEdgeInMapping(3, 4, table, 3), -1);
    // The indexed lookup the builder uses gives the same volume as the plain search, on a mesh
    // with shared, open, doubled and reversed faces.
    Mesh m = Grid(6);
    ASSERT_TRUE(AppendMesh(m.get(), Triangles({{0, 0, 0},
                                               {0, 0, 1},
                                               {1, 0, 0},
                                               {1, 0, 0},
                                               {0, 0, 1},
                                               {0, 0, 0},
                                               {2, 0, 2},
                                               {2, 0, 3},
                                               {3, 0, 2}})
                                        .get()));
    mesh::Mesh c;
    ASSERT_TRUE(MeshToContainer(m.get(), nullptr, 0, &c));
    ShadowMeshResult fast, plain;
    ASSERT_EQ(GenerateShadowMesh(c, &fast), ShadowOk);
    ASSERT_EQ(GenerateShadowMesh(c, &plain, true), ShadowOk);
    EXPECT_EQ(fast.volume.vertices, plain.volume.vertices);
    EXPECT_EQ(fast.volume.indices, plain.volume.indices);
    EXPECT_EQ(fast.sourceVertex, plain.sourceVertex);
    EXPECT_EQ(GenerateShadowMesh(c, nullptr), ShadowInvalidArg);
}

TEST_F(ShadowVolumes, VolumesAbove65535VerticesNeedWideIndices) {
    // Separate triangles: (faces + 3 faces) x 3 vertices, 65532 for 5461 and 65544 for 5462.
    for (uint32_t faces : {5461u, 5462u}) {
        std::vector<Vec3> corners;
        for (uint32_t t = 0; t < faces; ++t) {
            const float x = float(t) * 4;
            corners.insert(corners.end(), {{x, 0, 0}, {x, 1, 0}, {x + 1, 0, 0}});
        }
        Mesh m = Triangles(corners);
        mesh::Mesh c;
        ASSERT_TRUE(MeshToContainer(m.get(), nullptr, 0, &c));
        ShadowMeshResult r;
        ASSERT_EQ(GenerateShadowMesh(c, &r), ShadowOk);
        EXPECT_EQ(r.volume.VertexCount(), faces * 12);
        EXPECT_EQ(r.wideIndices, faces == 5462u) << faces;
        // The record keeps 16-bit indices: more than 65535 corners become one vertex each.
        Mesh v = Volume(m.get(), 2);
        EXPECT_EQ(v->indexCount, 0u);
        EXPECT_EQ(v->vertexCount, faces * 8 * 3);
        EXPECT_EQ(v->drawPrimitiveCount, faces * 8);
    }
    Mesh box = Box({0, 0, 0}, {1, 1, 1});
    Mesh small = Volume(box.get(), 2);
    EXPECT_EQ(small->indexCount, 144u);
}

TEST_F(ShadowVolumes, MakingAgainReusesTheVolumeAndAFailureKeepsTheOldOne) {
    Mesh box = Box({0, 0, 0}, {1, 1, 1});
    MeshRecord* v = nullptr;
    ASSERT_TRUE(MakeShadowVolumeMesh(box.get(), &v, 0));
    Mesh owned(v);
    EXPECT_EQ(v->collision.cullRadius, ProcessorVolumeMode);
    ASSERT_NE(v->baseVertices, nullptr);
    Mesh one = Triangles({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
    MeshRecord* same = v;
    ASSERT_TRUE(MakeShadowVolumeMesh(one.get(), &same, 0));
    EXPECT_EQ(same, v);
    EXPECT_EQ(v->vertexCount, 12u);
    // The base copy is the new one: restoring it gives the new vertices' count of bytes.
    EXPECT_EQ(std::memcmp(v->baseVertices, v->vertices, 12 * 24), 0);
    const std::vector<uint8_t> kept(v->vertices, v->vertices + 12 * 24);
    Mesh huge(korvo::test::MakeFvfMesh(70000, 0));
    EXPECT_FALSE(MakeShadowVolumeMesh(huge.get(), &same, 0));
    EXPECT_EQ(Error(), 7029);
    EXPECT_EQ(same, v);
    EXPECT_EQ(std::vector<uint8_t>(v->vertices, v->vertices + 12 * 24), kept);
    EXPECT_FALSE(MakeShadowVolumeMesh(nullptr, &same, 0));
    EXPECT_FALSE(MakeShadowVolumeMesh(box.get(), nullptr, 0));
}

// ---- Extrusion ------------------------------------------------------------------------------------

// A hand-made volume of three vertices at the origin with the normals of the table.
Mesh ThreeNormals() {
    Mesh v(new MeshRecord);
    EXPECT_TRUE(AllocateMeshData(v.get(), ShadowVolumeFvf, 3, 0));
    const float data[3][6] = {{0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, -1}, {0, 1, 0, 1, 0, 0}};
    std::memcpy(v->vertices, data, sizeof data);
    v->collision.cullRadius = ProcessorVolumeMode;
    return v;
}

TEST_F(ShadowVolumes, FacesTowardsTheLightGoTheRangeAndTheOthersAFifth) {
    Mesh source = Box({0, 0, 0}, {1, 1, 1});
    struct Case {
        float range, length;
    } cases[] = {{-1, 2000}, {500, 500}};
    for (const Case& c : cases) {
        Mesh v = ThreeNormals();
        for (int frame = 0; frame < 3; ++frame) {  // every update starts from the base copy
            ASSERT_TRUE(UpdateShadowVolume(0, 0, 10, c.range, source.get(), v.get(), nullptr));
            EXPECT_TRUE(Same(Read(v.get(), 0), {0, 0, -c.length}, 1e-3f)) << c.range;
            EXPECT_TRUE(Same(Read(v.get(), 1), {1, 0, -0.2f})) << c.range;
            EXPECT_TRUE(Same(Read(v.get(), 2), {0, 1, -0.2f})) << c.range;
        }
        EXPECT_EQ(v->verticesChanged, 1);
        EXPECT_EQ(v->layoutChanged, 0);
    }
    // The light is taken into the mesh's space: at (0, 0, 30) for a mesh placed at z = 20 it is
    // the light above; turned a quarter round y, the mesh sees a light at (0, 0, -10) along its x.
    Mesh v = ThreeNormals();
    const math::Matrix placed = math::Translation(0, 0, 20);
    ASSERT_TRUE(UpdateShadowVolume(0, 0, 30, 100, source.get(), v.get(), &placed));
    EXPECT_TRUE(Same(Read(v.get(), 0), {0, 0, -100}, 1e-3f));
    math::Matrix turned = math::Identity();  // a quarter turn about y, exactly
    turned.m[0][0] = turned.m[2][2] = 0;
    turned.m[0][2] = -1;
    turned.m[2][0] = 1;
    ASSERT_TRUE(UpdateShadowVolume(0, 0, -10, 100, source.get(), v.get(), &turned));
    EXPECT_TRUE(Same(Read(v.get(), 2), {-100, 1, 0}, 1e-3f));
    EXPECT_TRUE(Same(Read(v.get(), 0), {-0.2f, 0, 0}, 1e-5f));
    EXPECT_TRUE(UpdateShadowVolume(0, 0, 10, 100, nullptr, v.get(), nullptr));
    EXPECT_TRUE(UpdateShadowVolume(0, 0, 10, 100, source.get(), nullptr, nullptr));
}

TEST_F(ShadowVolumes, ALightAtTheObjectsOriginMovesNothingAndGivesNoNaN) {
    Mesh box = Box({-1, -1, -1}, {1, 1, 1});
    Mesh v = Volume(box.get(), 0);
    ASSERT_TRUE(UpdateShadowVolume(5, 5, 5, -1, box.get(), v.get(), nullptr));
    const math::Matrix placed = math::Translation(5, 5, 5);
    ASSERT_TRUE(UpdateShadowVolume(5, 5, 5, -1, box.get(), v.get(), &placed));
    for (uint32_t k = 0; k < v->vertexCount; ++k) {
        const Vec3 p = Read(v.get(), k);
        ASSERT_FALSE(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) << k;
    }
    EXPECT_EQ(std::memcmp(v->vertices, v->baseVertices, v->vertexCount * 24), 0);
}

// A box whose top four vertices (its +y side) follow bone 0, moved by (2, 0, 0); bone 1 names a
// vertex the mesh does not have.
struct SkinnedBox {
    SkinnedBox() : mesh(Box({-1, -1, -1}, {1, 1, 1})) {
        mesh->boneCount = 2;
        mesh->bones = new BoneRecord[2];
        CopyName(mesh->bones[0].name, "lid");
        CopyName(mesh->bones[1].name, "stray");
        mesh->bones[0].influenceCount = 4;
        mesh->bones[0].vertexIndices = AllocateArray<uint32_t>(4);
        mesh->bones[0].weights = AllocateArray<float>(4);
        for (uint32_t k = 0; k < 4; ++k) {
            mesh->bones[0].vertexIndices[k] = 8 + k;
            mesh->bones[0].weights[k] = 1;
        }
        mesh->bones[0].offsetMatrix = math::Identity();
        mesh->bones[1].influenceCount = 1;
        mesh->bones[1].vertexIndices = AllocateArray<uint32_t>(1);
        mesh->bones[1].weights = AllocateArray<float>(1);
        mesh->bones[1].vertexIndices[0] = 9999;
        mesh->bones[1].weights[0] = 1;
        mesh->bones[1].offsetMatrix = math::Translation(0, 1, 0);
        mesh->boneMatrices = AllocateArray<math::Matrix*>(2);
        mesh->boneMatrices[0] = &pose;
        KeepOriginalVertices(mesh.get());
    }
    math::Matrix pose = math::Translation(2, 0, 0);
    Mesh mesh;
};

TEST_F(ShadowVolumes, SkinnedVolumesStartEveryVertexFromItsBase) {
    SkinnedBox s;
    Mesh v = Volume(s.mesh.get(), 0);
    ASSERT_EQ(v->boneCount, 0u);  // mode 0 skins from the source's bones
    // The light straight above, a range of 10: the lid moves with its bone and goes 10 down; the
    // rest goes 0.2 down, every frame from the same start.
    for (int frame = 0; frame < 4; ++frame) {
        ASSERT_TRUE(UpdateShadowVolume(0, 50, 0, 10, s.mesh.get(), v.get(), nullptr));
        for (uint32_t k = 0; k < v->vertexCount; ++k) {
            Vec3 b;
            std::memcpy(&b, v->baseVertices + size_t(k) * 24, 12);
            Vec3 n;
            std::memcpy(&n, v->baseVertices + size_t(k) * 24 + 12, 12);
            Vec3 want = b;
            if (b.y == 1) want.x += 2;  // every copy of a lid corner follows the bone
            want.y -= n.y > 0 ? 10.0f : 0.2f;
            ASSERT_TRUE(Same(Read(v.get(), k), want, 1e-4f)) << "frame " << frame << " vertex " << k;
        }
    }
}

TEST_F(ShadowVolumes, TheShaderModeFallsBackToTheProcessorWithTheBonesCarriedOver) {
    SkinnedBox s;
    Mesh v = Volume(s.mesh.get(), 1);
    EXPECT_EQ(v->collision.cullRadius, ProcessorVolumeMode);
    ASSERT_EQ(v->boneCount, 2u);
    EXPECT_STREQ(v->bones[0].name, "lid");
    EXPECT_TRUE(math::IsIdentity(v->bones[0].offsetMatrix));
    EXPECT_EQ(v->bones[1].influenceCount, 0u);
    // The lid's influences reach the volume's copies of its vertices (by the source map for the
    // first 24, by position for the patch-free rest).
    ASSERT_GE(v->bones[0].influenceCount, 6u);
    for (uint32_t k = 0; k < v->bones[0].influenceCount; ++k) {
        EXPECT_EQ(Read(v.get(), v->bones[0].vertexIndices[k]).y, 1.0f);
        EXPECT_EQ(v->bones[0].weights[k], 1.0f);
    }
    // With an effect to attach, the volume is left to it: the skinned file for a skinned source.
    static std::vector<std::string> files;
    files.clear();
    AttachShadowVolumeEffect = [](MeshRecord*, const char* file) {
        files.push_back(file);
        return true;
    };
    Mesh shader = Volume(s.mesh.get(), 1);
    Mesh plainBox = Box({0, 0, 0}, {1, 1, 1});
    Mesh plain = Volume(plainBox.get(), 1);
    AttachShadowVolumeEffect = nullptr;
    EXPECT_EQ(files, (std::vector<std::string>{"stencilshadowbone.fx", "stencilshadow.fx"}));
    EXPECT_EQ(shader->collision.cullRadius, 0.0f);
    EXPECT_EQ(plain->boneCount, 0u);
}

TEST_F(ShadowVolumes, TheLimbUpdateActsOnProcessorVolumesWithTheirRange) {
    FrameRecord limb;
    EXPECT_FALSE(UpdateLimbShadow(&limb, math::Identity(), -1, 0, 0, 10));
    limb.mesh = Box({0, 0, 0}, {1, 1, 1}).release();
    ASSERT_TRUE(MakeLimbShadow(&limb, 0));
    ASSERT_NE(limb.shadowMesh, nullptr);
    limb.shadowMesh->collision.radius = 30;  // the range the shadow command stores
    ASSERT_TRUE(UpdateLimbShadow(&limb, math::Identity(), -1, 0, 10, 0));
    // Vertex 12 is a copy of the top side (+y): 30 down.
    EXPECT_TRUE(Same(Read(limb.shadowMesh, 12), {0, 1 - 30.0f, 1}, 1e-4f));
    // A volume stretched by its own effect is left alone.
    limb.shadowMesh->collision.cullRadius = 1000;
    const std::vector<uint8_t> before(limb.shadowMesh->vertices, limb.shadowMesh->vertices + 36 * 24);
    ASSERT_TRUE(UpdateLimbShadow(&limb, math::Identity(), -1, 0, -10, 0));
    EXPECT_EQ(std::vector<uint8_t>(limb.shadowMesh->vertices, limb.shadowMesh->vertices + 36 * 24), before);
}

// ---- The stencil pass -----------------------------------------------------------------------------

class ShadowVolumePixels : public test::DrawTest {};

TEST_F(ShadowVolumePixels, ABoxVolumeUnderALightStraightAboveDarkensTheFloorUnderItsOutline) {
    // A white floor at y = 0 around (0, 0, 20); a hidden box of half size 2 at (0, 4, 20) whose
    // processor volume hangs on its limb; the shadow light 46 above the box.
    auto* floor = new MeshRecord;
    ASSERT_TRUE(MakeBoxMesh(true, floor, -15, -1, -15, 15, 0, 15, test::FvfColoured, 0xFFFFFFFFu));
    floor->lighting = 0;
    Add(1, floor, {0, 0, 20});
    auto* body = new MeshRecord;
    ASSERT_TRUE(MakeBoxMesh(true, body, -2, -2, -2, 2, 2, 2, PlaneFvf, 0));
    body->visible = 0;
    auto* o = new ObjectRecord;
    o->rootFrame = korvo::test::MakeFrame("caster", body);
    ASSERT_TRUE(MakeLimbShadow(o->rootFrame, 0));
    o->rootFrame->shadowMesh->collision.radius = -1;  // the default range
    ASSERT_TRUE(PublishObject(2, o));
    ASSERT_TRUE(FinishNewObject(2, 1.0f));
    PositionObject(2, 0, 4, 20);
    o->castsShadow = 1;
    core->stencilModes[0] = 1;
    core->stencilModes[1] = 1;
    core->passCount = 1;
    ShadowLightNumber = -1;
    ShadowLightPoint = {0, 50, 20};
    camera::PositionCamera(0, 0, 25, 5);
    camera::PointCamera(0, 0, 0, 20);

    const std::vector<uint32_t> screen = Frame();  // extruded and drawn in the same frame
    const uint32_t white = 0xFFFFFFFFu;
    const uint32_t shade = 0xFF000000u | 0x010101u * uint32_t(std::lround(255 * (1 - 64 / 255.0f)));
    const camera::CameraRecord* c = camera::GetCameraRecord(0);
    ASSERT_NE(c, nullptr);
    const math::Viewport view{0, 0, float(Width), float(Height), 0, 1};
    int inside = 0, outside = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            // Where the pixel's ray meets the floor.
            const Vec3 a =
                math::Unproject({x + 0.5f, y + 0.5f, 0}, view, c->projection, c->view, math::Identity());
            const Vec3 b =
                math::Unproject({x + 0.5f, y + 0.5f, 1}, view, c->projection, c->view, math::Identity());
            if (!(a.y > 0 && b.y < 0)) continue;
            const Vec3 p = a + (b - a) * (a.y / (a.y - b.y));
            const float dx = std::fabs(p.x), dz = std::fabs(p.z - 20);
            if (dx > 14 || dz > 14) continue;
            const uint32_t got = At(screen, x, y);
            if (dx < 1.5f && dz < 1.5f) {
                ++inside;
                EXPECT_TRUE(test::Near(got, shade, 2)) << "under the box at " << p.x << ", " << p.z;
            } else if (dx > 2.5f || dz > 2.5f) {
                ++outside;
                EXPECT_TRUE(test::Near(got, white, 0)) << "beside the box at " << p.x << ", " << p.z;
            }
        }
    EXPECT_GT(inside, 30);
    EXPECT_GT(outside, 3000);
}

}  // namespace
}  // namespace korvo::objects
