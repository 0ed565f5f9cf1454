// The compiler driver over triangle lists: the cube put out in face and leaf mode, quads as fans,
// options by type, triangles without area left out, stages that fail, and outputs that grow with
// the result instead of living in shared fixed buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "world/compiler_internal.h"
#include "world/world_fixtures.h"

namespace korvo::world {
namespace {

using test::MakeBox;

// The BSP stage alone, as the CSG's clip setting has it.
void ClipSetting(cCompiler& compiler) {
    uint8_t off = 0;
    compiler.SetOption(OptionHSR, &off);
    BSPOptions bsp;
    compiler.SetOption(OptionBSP, &bsp);
    CompilerStage4Options s4{0, 1};
    compiler.SetOption(OptionStage4, &s4);
    CompilerStage5Options s5{0, 0, 2};
    compiler.SetOption(OptionStage5, &s5);
    compiler.SetOption(OptionStage6, &off);
}

bool Compile(cCompiler& compiler, const test::TriMesh& m) {
    return compiler.AddTriangleMesh(m.vertices.data(), static_cast<uint32_t>(m.vertices.size()),
                                    m.indices.data(), static_cast<uint32_t>(m.indices.size())) &&
           compiler.CompileMeshes();
}

TEST(Compiler, TheCubeComesOutAsItsThirtySixVerticesInFaceAndLeafMode) {
    const test::TriMesh cube = MakeBox({-1, -1, -1}, {1, 1, 1});
    const test::Soup input = test::SoupOf(cube);
    cCompiler compiler;
    ClipSetting(compiler);
    ASSERT_TRUE(Compile(compiler, cube));
    EXPECT_EQ(compiler.LastStage(), 3);
    EXPECT_EQ(compiler.MeshCount(), 0);  // the polygons now live in the tree
    int32_t scene[4];
    compiler.GetStatistics(StatisticsScene, scene);
    EXPECT_EQ(scene[0], 1);
    EXPECT_EQ(scene[1], 12);
    BSPStatistics bsp;
    compiler.GetStatistics(StatisticsBSP, &bsp);
    EXPECT_EQ(bsp.nodes, 6);
    EXPECT_EQ(bsp.leaves, 6);

    // Face mode: the input triangles in input order, unsplit.
    const std::vector<cVertex>* faces = compiler.OutputTriangles(false);
    ASSERT_NE(faces, nullptr);
    ASSERT_EQ(faces->size(), 36u);
    EXPECT_EQ(std::memcmp(faces->data(), input.data(), 36 * sizeof(cVertex)), 0);

    // Leaf mode: leaf by leaf, the two triangles of one side each.
    const std::vector<cVertex>* leaves = compiler.OutputTriangles(true);
    ASSERT_EQ(leaves->size(), 36u);
    for (int leaf = 0; leaf < 6; ++leaf) {
        const cVertex* first = leaves->data() + leaf * 6;
        cVector3 n = test::Tri(first[0], first[1], first[2]).Normalize();
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(first[k].Position().Dot(n), 1, 1e-5) << leaf;
    }
    EXPECT_EQ(std::memcmp(leaves->data(), input.data() + 30, 6 * sizeof(cVertex)), 0);  // +z, added last
    EXPECT_NEAR(test::Volume(*leaves), 8, 1e-4);
}

TEST(Compiler, AFaceSplitWhileBuildingComesOutOnceInLeafMode) {
    // Two overlapping boxes merged (hidden surfaces, then one tree): the union's shell has faces
    // that the tree's planes cut into pieces lying in different leaves; each comes out once.
    const test::TriMesh a = MakeBox({0, 0, 0}, {2, 2, 2}), b = MakeBox({1, 1, 1}, {3, 3, 3});
    cCompiler compiler;
    ASSERT_TRUE(compiler.AddTriangleMesh(a.vertices.data(), 24, a.indices.data(), 36));
    ASSERT_TRUE(compiler.AddTriangleMesh(b.vertices.data(), 24, b.indices.data(), 36));
    ASSERT_TRUE(compiler.CompileMeshes());
    cBSPTree* tree = compiler.GetTree();
    int named = 0;
    for (int l = 0; l < tree->LeafCount(); ++l) named += tree->GetLeaf(l)->FaceCount();
    EXPECT_GT(named, tree->FaceCount());  // some input faces are named by two leaves
    size_t corners = 0;
    for (int i = 0; i < tree->FaceCount(); ++i) corners += 3 * (tree->GetFace(i)->VertexCount() - 2);
    const test::Soup shell = *compiler.OutputTriangles(true);
    EXPECT_EQ(shell.size(), corners);
    EXPECT_NEAR(test::Area(shell), 42, 1e-3);
    EXPECT_NEAR(test::Volume(shell), 15, 1e-3);
    EXPECT_TRUE(test::Closed(shell));
}

TEST(Compiler, AQuadFaceComesOutAsTwoFanTriangles) {
    // The scene box adds quads to the face list.
    cCompiler compiler;
    ClipSetting(compiler);
    BSPOptions bsp;
    bsp.addSceneBox = 1;
    compiler.SetOption(OptionBSP, &bsp);
    test::TriMesh single;
    single.vertices = {cVertex(0, 0, 0), cVertex(1, 0, 0), cVertex(0, 1, 0)};
    single.indices = {0, 1, 2};
    ASSERT_TRUE(Compile(compiler, single));
    cBSPTree* tree = compiler.GetTree();
    ASSERT_EQ(tree->FaceCount(), 7);
    const std::vector<cVertex>& out = *compiler.OutputTriangles(false);
    ASSERT_EQ(out.size(), 3u + 6 * 6);
    const cBSPFace* quad = tree->GetFace(1);
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(std::memcmp(&out[3 + k], &quad->vertices[order[k]], sizeof(cVertex)), 0) << k;
}

TEST(Compiler, TrianglesWithoutAreaTakeNoPart) {
    test::TriMesh cube = MakeBox({-1, -1, -1}, {1, 1, 1});
    cCompiler plain;
    ClipSetting(plain);
    ASSERT_TRUE(Compile(plain, cube));
    // One triangle with two equal corners first, one with its corners on a line last.
    test::TriMesh spoiled = cube;
    const uint16_t p = static_cast<uint16_t>(spoiled.vertices.size());
    spoiled.vertices.insert(spoiled.vertices.end(),
                            {cVertex(0.5f, 0.5f, 0.5f), cVertex(0.25f, 0.25f, 0.25f), cVertex(1, 1, 1)});
    spoiled.indices.insert(spoiled.indices.begin(), {p, p, static_cast<uint16_t>(p + 1)});
    spoiled.indices.insert(spoiled.indices.end(),
                           {p, static_cast<uint16_t>(p + 1), static_cast<uint16_t>(p + 2)});
    cCompiler compiler;
    ClipSetting(compiler);
    ASSERT_TRUE(Compile(compiler, spoiled));
    int32_t scene[4];
    compiler.GetStatistics(StatisticsScene, scene);
    EXPECT_EQ(scene[1], 12);
    const std::vector<cVertex>& expected = *plain.OutputTriangles(false);
    const std::vector<cVertex>& got = *compiler.OutputTriangles(false);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(cVertex)), 0);
    BSPStatistics bsp;
    compiler.GetStatistics(StatisticsBSP, &bsp);
    EXPECT_EQ(bsp.nodes, 6);
}

TEST(Compiler, OptionsAreReadAndWrittenByType) {
    cCompiler compiler;
    uint8_t hsr = 0;
    compiler.GetOption(OptionHSR, &hsr);
    EXPECT_EQ(hsr, 1);
    BSPOptions bsp;
    bsp.splitWeight = 0;
    compiler.GetOption(OptionBSP, &bsp);
    EXPECT_EQ(bsp.enabled, 1);
    EXPECT_EQ(bsp.faceListMode, 0);
    EXPECT_EQ(bsp.splitWeight, 3.0f);
    EXPECT_EQ(bsp.candidateLimit, 60);
    EXPECT_EQ(bsp.dropUnsplittableBackFaces, 1);
    EXPECT_EQ(bsp.addSceneBox, 0);
    CompilerOptionGroup1 g;
    compiler.GetOption(OptionGroup1, &g);
    EXPECT_EQ(g.stage2, 0);
    EXPECT_EQ(g.value, 2);
    EXPECT_EQ(g.index, -1);
    g.stage2 = 1;
    compiler.SetOption(OptionGroup1, &g);
    int junk = 5;
    compiler.SetOption(99, &junk);
    compiler.GetOption(99, &junk);
    EXPECT_EQ(junk, 5);
    // Every stage switch on: the last stage is 6; no tree means no output.
    EXPECT_EQ(compiler.OutputTriangles(false), nullptr);
    ASSERT_TRUE(Compile(compiler, MakeBox({0, 0, 0}, {1, 1, 1})));
    EXPECT_EQ(compiler.LastStage(), 6);
    compiler.Release();
    EXPECT_EQ(compiler.OutputTriangles(true), nullptr);
}

TEST(Compiler, BadIndicesAndFailedStagesFailTheCompileAndLeaveNoTree) {
    test::TriMesh cube = MakeBox({0, 0, 0}, {1, 1, 1});
    cube.indices[7] = static_cast<uint16_t>(cube.vertices.size());
    cCompiler compiler;
    ClipSetting(compiler);
    EXPECT_FALSE(compiler.AddTriangleMesh(cube.vertices.data(), static_cast<uint32_t>(cube.vertices.size()),
                                          cube.indices.data(), static_cast<uint32_t>(cube.indices.size())));
    EXPECT_EQ(compiler.MeshCount(), 0);

    // Two coplanar faces facing opposite ways, unsplittable back faces kept: no tree can be
    // built, and the compile says so.
    test::TriMesh pair;
    pair.vertices = {cVertex(-1, 0, -1), cVertex(-1, 0, 1), cVertex(1, 0, 1)};
    pair.indices = {0, 1, 2, 0, 2, 1};
    cCompiler failing;
    ClipSetting(failing);
    BSPOptions bsp;
    bsp.dropUnsplittableBackFaces = 0;
    failing.SetOption(OptionBSP, &bsp);
    EXPECT_FALSE(Compile(failing, pair));
    EXPECT_EQ(failing.GetTree(), nullptr);
    EXPECT_EQ(failing.OutputTriangles(false), nullptr);
}

TEST(Compiler, OutputsGrowWithTheResultAndAreEachCompilersOwn) {
    // Far more vertices than one polygon holds, from two compilers alive at once.
    const test::TriMesh sphere = test::MakeSphere({0, 0, 0}, 1, 40, 40);
    cCompiler first, second;
    ClipSetting(first);
    ClipSetting(second);
    ASSERT_TRUE(Compile(first, sphere));
    ASSERT_TRUE(Compile(second, MakeBox({0, 0, 0}, {1, 1, 1})));
    const std::vector<cVertex>& a = *first.OutputTriangles(false);
    const std::vector<cVertex> copy = a;
    ASSERT_EQ(second.OutputTriangles(false)->size(), 36u);
    EXPECT_EQ(a.size(), sphere.indices.size());
    EXPECT_EQ(a.size(), copy.size());
    EXPECT_EQ(std::memcmp(a.data(), copy.data(), a.size() * sizeof(cVertex)), 0);
}

}  // namespace
}  // namespace korvo::world
