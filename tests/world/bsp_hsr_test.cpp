// Hidden-surface removal between meshes: the outer shell of two overlapping boxes (faces inside
// the other box gone, split faces whose pieces survive put back whole), boxes apart untouched,
// one mesh alone copied; and the polygon mesh's own operations.
#include <gtest/gtest.h>

#include <cstring>

#include "world/bsp_process_internal.h"
#include "world/world_fixtures.h"

namespace korvo::world {
namespace {

using test::FacesOf;
using test::MakeBox;

std::unique_ptr<cMesh> MeshOf(const test::TriMesh& m) {
    auto mesh = std::make_unique<cMesh>();
    mesh->polygons = FacesOf(m);
    mesh->CalculateBounds();
    return mesh;
}

test::Soup SoupOfMesh(const cMesh& mesh) {
    test::Soup s;
    for (const auto& p : mesh.polygons)
        for (int k = 0; k + 2 < p->VertexCount(); ++k)
            s.insert(s.end(), {p->vertices[0], p->vertices[k + 1], p->vertices[k + 2]});
    return s;
}

bool HasTriangle(const cMesh& mesh, const cFace& triangle) {
    for (const auto& p : mesh.polygons)
        if (p->VertexCount() == 3 && std::memcmp(p->vertices.data(), triangle.vertices.data(), 96) == 0)
            return true;
    return false;
}

TEST(HiddenSurfaces, TwoOverlappingBoxesLeaveTheirOuterShell) {
    auto a = MeshOf(MakeBox({0, 0, 0}, {2, 2, 2}));
    auto b = MeshOf(MakeBox({1, 1, 1}, {3, 3, 3}));
    HSRStatistics statistics;
    cProcessHSR process;
    process.SetStatistics(&statistics);
    ASSERT_TRUE(process.AddMesh(a.get()));
    ASSERT_TRUE(process.AddMesh(b.get()));
    ASSERT_EQ(process.Process(), 0);
    std::unique_ptr<cMesh> result(process.GetResultMesh());
    ASSERT_NE(result, nullptr);
    test::Soup shell = SoupOfMesh(*result);
    EXPECT_NEAR(test::Volume(shell), 8 + 8 - 1, 1e-3);
    EXPECT_NEAR(test::Area(shell), 24 + 24 - 6, 1e-3);
    EXPECT_TRUE(test::Closed(shell));
    // The sides far from the other box were cut by its planes while clipping, and come back whole.
    for (int t : {0, 1, 4, 5, 8, 9}) EXPECT_TRUE(HasTriangle(*result, *a->polygons[t])) << t;
    for (int t : {2, 3, 6, 7, 10, 11}) EXPECT_TRUE(HasTriangle(*result, *b->polygons[t])) << t;
    EXPECT_EQ(statistics.meshesIn, 2);
    EXPECT_EQ(statistics.polygonsIn, 24);
    EXPECT_EQ(statistics.polygonsOut, result->PolygonCount());
    EXPECT_EQ(statistics.polygonsRemoved, 24 - result->PolygonCount());
    // The inputs are not the process's: they are untouched.
    EXPECT_EQ(a->PolygonCount(), 12);
}

TEST(HiddenSurfaces, AMeshInsideAnEarlierOneIsRemovedWhole) {
    // None of the outer box's faces reaches the inner box's solid, but every face of the inner
    // box lies in the outer one's: the pair is still clipped, whichever comes first.
    for (bool outerFirst : {true, false}) {
        auto outer = MeshOf(MakeBox({0, 0, 0}, {4, 4, 4}));
        auto inner = MeshOf(MakeBox({1, 1, 1}, {2, 2, 2}));
        cProcessHSR process;
        process.AddMesh(outerFirst ? outer.get() : inner.get());
        process.AddMesh(outerFirst ? inner.get() : outer.get());
        ASSERT_EQ(process.Process(), 0);
        std::unique_ptr<cMesh> result(process.GetResultMesh());
        ASSERT_EQ(result->PolygonCount(), 12) << outerFirst;
        for (int t = 0; t < 12; ++t) EXPECT_TRUE(HasTriangle(*result, *outer->polygons[t]));
    }
}

TEST(HiddenSurfaces, MeshesApartAndAMeshAloneKeepEveryFace) {
    auto a = MeshOf(MakeBox({0, 0, 0}, {1, 1, 1}));
    auto b = MeshOf(MakeBox({1.15f, 0, 0}, {2, 1, 1}));  // 0.15 apart on x
    cProcessHSR process;
    process.AddMesh(a.get());
    process.AddMesh(b.get());
    ASSERT_EQ(process.Process(), 0);
    std::unique_ptr<cMesh> result(process.GetResultMesh());
    ASSERT_EQ(result->PolygonCount(), 24);
    for (int t = 0; t < 12; ++t) {
        EXPECT_TRUE(HasTriangle(*result, *a->polygons[t]));
        EXPECT_TRUE(HasTriangle(*result, *b->polygons[t]));
    }
    cProcessHSR single;
    single.AddMesh(a.get());
    ASSERT_EQ(single.Process(), 0);
    std::unique_ptr<cMesh> copy(single.GetResultMesh());
    EXPECT_EQ(copy->PolygonCount(), 12);
}

TEST(HiddenSurfaces, BoxesTouchingFaceToFaceMergeIntoOneClosedBox) {
    // The touching faces face opposite ways in one plane: both go to the back side of the other
    // box and are dropped there, whatever direction the plane has. Turned 45 degrees about y the
    // planes are diagonals whose normals' components sum to zero.
    for (float degrees : {0.0f, 45.0f}) {
        test::TriMesh ma = MakeBox({0, 0, 0}, {1, 1, 1}), mb = MakeBox({1, 0, 0}, {2, 1, 1});
        test::TurnAboutY(ma, {1, 0, 0}, degrees);
        test::TurnAboutY(mb, {1, 0, 0}, degrees);
        auto a = MeshOf(ma), b = MeshOf(mb);
        cProcessHSR process;
        process.AddMesh(a.get());
        process.AddMesh(b.get());
        ASSERT_EQ(process.Process(), 0);
        std::unique_ptr<cMesh> result(process.GetResultMesh());
        test::Soup s = SoupOfMesh(*result);
        EXPECT_NEAR(test::Volume(s), 2, 1e-3) << degrees;
        EXPECT_NEAR(test::Area(s), 10, 1e-3) << degrees;
        EXPECT_TRUE(test::Closed(s)) << degrees;
    }
}

TEST(HiddenSurfaces, MeshPolygonsAndCopiesFromATree) {
    cMesh mesh;
    EXPECT_EQ(mesh.AddFaces(0), -1);
    EXPECT_EQ(mesh.AddFaces(2), 0);
    EXPECT_EQ(mesh.AddFaces(1), 2);
    EXPECT_EQ(mesh.PolygonCount(), 3);
    EXPECT_EQ(mesh.polygons[0]->attributeIndex[0], -1);
    mesh.ReleasePolygons();
    EXPECT_EQ(mesh.PolygonCount(), 0);

    cBSPTree tree;
    auto faces = FacesOf(MakeBox({0, 0, 0}, {1, 1, 1}));
    faces[3]->attributeWord[1] = 77;
    ASSERT_EQ(tree.AddPolygons(faces, true), 0);
    tree.GetFace(0)->dropped = true;
    ASSERT_TRUE(mesh.AddFromTree(&tree, true));
    ASSERT_EQ(mesh.PolygonCount(), 11);
    EXPECT_EQ(mesh.polygons[2]->attributeWord[1], 77);
    EXPECT_EQ(mesh.bounds.max, cVector3(1, 1, 1));
    for (int i = 0; i < tree.FaceCount(); ++i) tree.GetFace(i)->dropped = true;
    EXPECT_FALSE(mesh.AddFromTree(&tree, false));
    EXPECT_FALSE(mesh.AddFromTree(nullptr, false));
}

}  // namespace
}  // namespace korvo::world
