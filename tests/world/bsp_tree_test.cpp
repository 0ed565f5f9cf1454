// The solid-leaf BSP tree: the 12-triangle box tree (scores, nodes, leaves, solid queries), faces
// in a splitter's plane facing either way, plane welding, candidate limits, clipping another
// tree's faces with fragments put back, and a tree whose subtree cannot be built.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "world/bsp_tree_internal.h"
#include "world/world_fixtures.h"

namespace korvo::world {
namespace {

using test::FacesOf;
using test::MakeBox;

std::unique_ptr<cFace> Face(std::initializer_list<cVector3> points) {
    auto f = std::make_unique<cFace>();
    for (const cVector3& p : points) f->vertices.emplace_back(p);
    f->normal = test::Tri(f->vertices[0], f->vertices[1], f->vertices[2]).Normalize();
    return f;
}

// The unit box (-1..1 on every axis) as a built tree, with copies of its faces in the face list.
struct BoxTree {
    BoxTree() {
        tree.SetStatistics(&statistics);
        faces = FacesOf(MakeBox({-1, -1, -1}, {1, 1, 1}));
        EXPECT_EQ(tree.AddPolygons(faces, true), 0);
        EXPECT_EQ(tree.Build(), 0);
    }
    std::vector<std::unique_ptr<cFace>> faces;
    BSPStatistics statistics;
    cBSPTree tree;
};

TEST(BSPTree, TheBoxTreeRunsDownItsBackChildren) {
    // Scored before building: every side's plane has the ten triangles of the other sides
    // behind it and its twin in it, so the first candidate (the last face added) wins with 10.
    {
        cBSPTree tree;
        auto faces = FacesOf(MakeBox({-1, -1, -1}, {1, 1, 1}));
        ASSERT_EQ(tree.AddPolygons(faces, true), 0);
        int score = -1;
        cBSPFace* chosen = ChooseSplitter(const_cast<cBSPFace*>(tree.ChainHead()), 60, 3.0f, &score);
        EXPECT_EQ(score, 10);
        EXPECT_EQ(chosen, tree.ChainHead());
        EXPECT_EQ(chosen->inputIndex, 11);  // the chain runs in reverse input order
    }
    BoxTree box;
    cBSPTree& tree = box.tree;
    EXPECT_EQ(tree.PlaneCount(), 6);
    ASSERT_EQ(tree.NodeCount(), 6);
    ASSERT_EQ(tree.LeafCount(), 6);
    EXPECT_EQ(tree.FaceCount(), 12);
    for (int n = 0; n < 6; ++n) {
        const cBSPNode* node = tree.GetNode(n);
        EXPECT_EQ(node->front, ChildOfLeaf(n));
        EXPECT_EQ(node->back, n == 5 ? SolidChild : n + 1);
        // Each leaf holds the two triangles of one side, both in its node's plane.
        const cBSPLeaf* leaf = tree.GetLeaf(n);
        ASSERT_EQ(leaf->FaceCount(), 2);
        EXPECT_EQ(leaf->faceIndices[0] / 2, leaf->faceIndices[1] / 2);
        for (int32_t index : leaf->faceIndices) {
            const cBSPFace* f = tree.GetFace(index);
            EXPECT_EQ(
                tree.GetPlane(node->planeIndex)->ClassifyPolygon(f->vertices.data(), 3, sizeof(cVertex)),
                ClassOnPlane);
        }
    }
    EXPECT_EQ(tree.GetLeaf(0)->faceIndices, (std::vector<int32_t>{10, 11}));
    EXPECT_EQ(box.statistics.facesAdded, 12);
    EXPECT_EQ(box.statistics.planes, 6);
    EXPECT_EQ(box.statistics.facesInList, 12);
    EXPECT_EQ(box.statistics.nodes, 6);
    EXPECT_EQ(box.statistics.leaves, 6);
    EXPECT_EQ(tree.FaceCounter(), 0);  // every built face went into a leaf
    EXPECT_EQ(tree.ChainHead(), nullptr);
    EXPECT_EQ(tree.GetBounds().min, cVector3(-1, -1, -1));
    EXPECT_EQ(tree.GetNode(6), nullptr);
    EXPECT_EQ(tree.GetFace(-1), nullptr);
}

TEST(BSPTree, SolidQueriesAtKnownPoints) {
    BoxTree box;
    const cBSPTree& tree = box.tree;
    EXPECT_EQ(tree.LeafOfPoint({0, 0, 0}), -1);
    EXPECT_EQ(tree.LeafOfPoint({0.98f, -0.5f, 0.2f}), -1);
    EXPECT_EQ(tree.LeafOfPoint({0, 0, 5}), 0);  // in front of the +z side: the first leaf
    // On a node plane (and within 0.01 of it) the walk follows the front.
    EXPECT_EQ(tree.LeafOfPoint({0, 0, 1}), 0);
    EXPECT_EQ(tree.LeafOfPoint({0.5f, 0.5f, 0.995f}), 0);
    // Every side has its own leaf.
    std::vector<int> seen;
    for (cVector3 p : {cVector3(3, 0, 0), cVector3(-3, 0, 0), cVector3(0, 3, 0), cVector3(0, -3, 0),
                       cVector3(0, 0, 3), cVector3(0, 0, -3)})
        seen.push_back(tree.LeafOfPoint(p));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));

    // Spheres across the +x side.
    EXPECT_FALSE(tree.SphereInSolid({1.5f, 0, 0}, 0.4f, 0));
    EXPECT_TRUE(tree.SphereInSolid({1.5f, 0, 0}, 0.6f, 0));
    EXPECT_TRUE(tree.SphereInSolid({0, 0, 0}, 0.1f, 0));
    EXPECT_FALSE(tree.SphereInSolid({2.5f, 2.5f, 2.5f}, 0.6f, 0));
    EXPECT_FALSE(tree.SphereInSolid({0, 0, 0}, 1.0f, 7));

    // Polygons: outside, across the side, in the side's plane over the box, in it beside the box.
    struct Case {
        std::unique_ptr<cFace> face;
        bool inSolid;
    };
    Case cases[] = {
        {Face({{1.5f, 0, 0}, {2, 0, 0}, {2, 1, 0}}), false},
        {Face({{0.5f, 0, 0}, {2, 0, 0}, {2, 0.5f, 0}}), true},
        {Face({{1, -0.5f, -0.5f}, {1, 0.5f, -0.5f}, {1, 0.5f, 0.5f}}), true},
        {Face({{1, 2, 2}, {1, 3, 2}, {1, 3, 3}}), false},
    };
    for (const Case& c : cases) {
        cBSPFace face(*c.face);
        EXPECT_EQ(tree.PolygonInSolid(&face, 0), c.inSolid);
    }
    EXPECT_FALSE(tree.PolygonInSolid(nullptr, 0));
}

TEST(BSPTree, AFaceInTheSplittersPlaneFacingTheOtherWayGoesBehind) {
    // The splitter faces up (or along a diagonal), the other face lies in its plane facing the
    // other way: it is taken as lying in the plane, goes to the back list and, having served,
    // is dropped there. The diagonal pair is decided the same way as the axis-aligned one.
    const float h = std::sqrt(0.5f);
    struct Case {
        std::unique_ptr<cFace> splitter, opposite;
    };
    Case cases[2];
    cases[0].splitter = Face({{-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}});
    cases[0].opposite = Face({{-1, 0, -1}, {1, 0, 1}, {-1, 0, 1}});
    // The plane x = y: normal (1, -1, 0)/sqrt 2 for the splitter, the opposite for the other face.
    cases[1].splitter = Face({{0, 0, 0}, {1, 1, 0}, {0, 0, 1}});
    cases[1].opposite = Face({{0, 0, 0}, {0, 0, 1}, {1, 1, 0}});
    EXPECT_NEAR(cases[1].splitter->normal.x, h, 1e-6);
    EXPECT_NEAR(cases[1].splitter->normal.y, -h, 1e-6);
    for (Case& c : cases) {
        cBSPTree tree;
        const cFace* faces[2] = {c.opposite.get(), c.splitter.get()};  // the chain starts with the splitter
        ASSERT_EQ(tree.AddPolygons(faces, 2, true), 0);
        ASSERT_EQ(tree.Build(), 0);
        EXPECT_EQ(tree.PlaneCount(), 2);
        ASSERT_EQ(tree.NodeCount(), 1);
        EXPECT_EQ(tree.GetLeaf(0)->faceIndices, std::vector<int32_t>{1});
        EXPECT_EQ(tree.GetNode(0)->back, SolidChild);
        EXPECT_EQ(tree.RemovedFaceCount(), 1);
    }
}

TEST(BSPTree, ASubtreeThatCannotBeBuiltFailsTheBuild) {
    // With unsplittable back faces kept, the opposite face reaches a node for which no splitter
    // is left: the build reports it, the face is discarded, and no query follows that node.
    cBSPTree tree;
    BSPOptions options;
    options.dropUnsplittableBackFaces = 0;
    tree.SetOptions(options);
    auto up = Face({{-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}});
    auto down = Face({{-1, 0, -1}, {1, 0, 1}, {-1, 0, 1}});
    const cFace* faces[2] = {down.get(), up.get()};
    ASSERT_EQ(tree.AddPolygons(faces, 2, true), 0);
    EXPECT_EQ(tree.Build(), 1);
    EXPECT_EQ(tree.DiscardedFaceCount(), 1);
    ASSERT_EQ(tree.NodeCount(), 2);
    EXPECT_EQ(tree.GetNode(1)->planeIndex, -1);
    EXPECT_EQ(tree.LeafOfPoint({0, -1, 0}), -1);
    EXPECT_EQ(tree.LeafOfPoint({0, 1, 0}), 0);
    cBSPFace below(*Face({{0, -1, 0}, {1, -1, 0}, {1, -1, 1}}));
    EXPECT_FALSE(tree.PolygonInSolid(&below, 0));
    EXPECT_FALSE(tree.SphereInSolid({0, -1, 0}, 0.5f, 0));
    EXPECT_EQ(tree.Release(), 0);
    EXPECT_EQ(tree.DiscardedFaceCount(), 0);

    cBSPTree empty;
    EXPECT_EQ(empty.Build(), 1);
    EXPECT_EQ(empty.NodeCount(), 0);
    EXPECT_EQ(empty.AddPolygons(nullptr, 3, true), 1);
}

TEST(BSPTree, CandidateLimitOfOneTakesTheFirstFreeFace) {
    // A face whose plane cuts the other two scores badly, yet with a limit of one it is chosen.
    auto cutter = Face({{0, -1, -1}, {0, 1, -1}, {0, 1, 1}});
    auto left = Face({{-1, 0, 0}, {1, 0, 0}, {1, 0, 1}});
    auto right = Face({{-1, 2, 0}, {1, 2, 0}, {1, 2, 1}});
    cBSPTree tree;
    const cFace* faces[3] = {right.get(), left.get(), cutter.get()};
    ASSERT_EQ(tree.AddPolygons(faces, 3, false), 0);
    cBSPFace* head = const_cast<cBSPFace*>(tree.ChainHead());
    int score = 0;
    EXPECT_EQ(ChooseSplitter(head, 1, 3.0f, &score), head);
    EXPECT_EQ(score, 6);  // two faces spanning its plane
    cBSPFace* best = ChooseSplitter(head, 0, 3.0f, &score);
    EXPECT_EQ(best, head->next->next);  // the far face: everything else in front of it
    EXPECT_EQ(score, 2);
    head->splitter = true;
    EXPECT_EQ(ChooseSplitter(head, 1, 3.0f, nullptr), head->next);
    for (cBSPFace* f = head; f; f = f->next) f->splitter = true;
    EXPECT_EQ(ChooseSplitter(head, 1, 3.0f, nullptr), nullptr);
}

TEST(BSPTree, PlanesWithinTheToleranceAreWeldedToTheFirst) {
    // Faces on a few planes with small offsets, some within 0.00001 of an earlier plane and some
    // beyond: the planes made are those a search of the list from the start gives, in order.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(-0.000012f, 0.000012f);
    std::uniform_int_distribution<int> pick(0, 4);
    const cVector3 normals[5] = {{0, 1, 0}, {1, 0, 0}, {0, 0.6f, 0.8f}, {0, -1, 0}, {0.48f, 0.6f, 0.64f}};
    std::vector<std::unique_ptr<cFace>> faces;
    for (int i = 0; i < 600; ++i) {
        cVector3 n = normals[pick(random)];
        n.x += jitter(random);
        float d = 2.0f + jitter(random);
        // A triangle around the point n * d in the plane, with its own normal n.
        cVector3 u = std::fabs(n.x) < 0.9f ? cVector3(1, 0, 0).Cross(n) : cVector3(0, 1, 0).Cross(n);
        cVector3 v = n.Cross(u);
        cVector3 p = n * d;
        auto f = std::make_unique<cFace>();
        f->vertices = {cVertex(p - u), cVertex(p + u), cVertex(p + v)};
        f->normal = n;
        faces.push_back(std::move(f));
    }
    std::vector<cPlane> expected;
    for (int i = static_cast<int>(faces.size()) - 1; i >= 0; --i) {
        cVector3 centroid;
        for (const cVertex& v : faces[i]->vertices) centroid += v.Position();
        centroid /= 3.0f;
        cPlane p;
        p.SetFromNormalAndPoint(faces[i]->normal, centroid);
        bool found = false;
        for (const cPlane& q : expected)
            if (std::fabs(q.d - p.d) < 0.00001f && p.normal.NearlyEquals(q.normal, 0.00001f)) found = true;
        if (!found) expected.push_back(p);
    }
    ASSERT_GT(expected.size(), 5u);
    ASSERT_LT(expected.size(), 300u);
    cBSPTree tree;
    ASSERT_EQ(tree.AddPolygons(faces, false), 0);
    tree.Build();
    ASSERT_EQ(tree.PlaneCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < tree.PlaneCount(); ++i) {
        EXPECT_EQ(tree.GetPlane(i)->normal, expected[i].normal);
        EXPECT_EQ(tree.GetPlane(i)->d, expected[i].d);
    }
}

TEST(BSPTree, ClippingSplitsAFaceAcrossASideAndDropsTheInnerPiece) {
    BoxTree box;
    cBSPTree other;
    std::vector<std::unique_ptr<cFace>> crossing;
    crossing.push_back(Face({{0.5f, 0, -0.5f}, {1.5f, 0, -0.5f}, {1.5f, 0, 0.5f}}));
    ASSERT_EQ(other.AddPolygons(crossing, true), 0);
    ASSERT_EQ(box.tree.ClipFaces(&other, true, false, 0, nullptr), 0);
    ASSERT_EQ(other.FaceCount(), 3);
    const cBSPFace* original = other.GetFace(0);
    EXPECT_TRUE(original->dropped);
    EXPECT_EQ(original->frontFragment, 1);
    EXPECT_EQ(original->backFragment, 2);
    const cBSPFace* outer = other.GetFace(1);
    const cBSPFace* inner = other.GetFace(2);
    EXPECT_FALSE(outer->dropped);
    EXPECT_TRUE(inner->dropped);
    for (const cVertex& v : outer->vertices) EXPECT_GE(v.x, 1.0f - 1e-5f);
    for (const cVertex& v : inner->vertices) EXPECT_LE(v.x, 1.0f + 1e-5f);
    // One fragment is dropped, so nothing is put back.
    other.MarkFragments();
    EXPECT_TRUE(other.GetFace(0)->dropped);
    EXPECT_FALSE(other.GetFace(1)->dropped);
    EXPECT_TRUE(other.GetFace(2)->dropped);

    // Remove inside off drops what lies outside instead: the outer piece goes, the inner stays.
    cBSPTree other2;
    ASSERT_EQ(other2.AddPolygons(crossing, true), 0);
    ASSERT_EQ(box.tree.ClipFaces(&other2, false, false, 0, nullptr), 0);
    EXPECT_TRUE(other2.GetFace(1)->dropped);
    EXPECT_FALSE(other2.GetFace(2)->dropped);

    // A face split whose pieces both survive comes back whole.
    cBSPTree far;
    std::vector<std::unique_ptr<cFace>> beside;
    beside.push_back(Face({{3, 0, 0.5f}, {3, 1, 0.5f}, {3, 0, 1.5f}}));  // crosses the plane z = 1 far away
    ASSERT_EQ(far.AddPolygons(beside, true), 0);
    ASSERT_EQ(box.tree.ClipFaces(&far, true, false, 0, nullptr), 0);
    ASSERT_GT(far.FaceCount(), 1);
    far.MarkFragments();
    EXPECT_FALSE(far.GetFace(0)->dropped);
    for (int i = 1; i < far.FaceCount(); ++i) EXPECT_TRUE(far.GetFace(i)->dropped);

    cBSPTree empty;
    EXPECT_EQ(box.tree.ClipFaces(&empty, true, false, 0, nullptr), 1);
    EXPECT_EQ(box.tree.ClipFaces(nullptr, true, false, 0, nullptr), 1);
}

TEST(BSPTree, RememberedCountsChooseTheSameSplittersAsCountingAgain) {
    // Convex (every node below the last), two meshes in one (splits and balanced nodes), and a
    // random soup: node for node, plane for plane and leaf for leaf the same tree either way.
    std::vector<std::vector<std::unique_ptr<cFace>>> inputs;
    inputs.push_back(FacesOf(test::MakeSphere({0, 0, 0}, 10, 12, 14)));
    auto pair = FacesOf(test::MakeSphere({0, 0, 0}, 10, 12, 12));
    for (auto& f : FacesOf(test::MakeSphere({13, 2, 1}, 10, 12, 12))) pair.push_back(std::move(f));
    for (auto& f : FacesOf(MakeBox({-4, -30, -4}, {4, 30, 4}))) pair.push_back(std::move(f));
    inputs.push_back(std::move(pair));
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-5, 5);
    std::vector<std::unique_ptr<cFace>> soup;
    while (soup.size() < 150) {
        cVector3 p[3];
        for (cVector3& q : p) q = {coordinate(random), coordinate(random), coordinate(random)};
        if ((p[1] - p[0]).Cross(p[2] - p[0]).Length() < 0.5f) continue;
        soup.push_back(Face({p[0], p[1], p[2]}));
    }
    inputs.push_back(std::move(soup));
    for (const auto& faces : inputs) {
        cBSPTree trees[2];
        for (int memo : {0, 1}) {
            SetSplitterMemo(memo == 1);
            ASSERT_EQ(trees[memo].AddPolygons(faces, true), 0);
            ASSERT_EQ(trees[memo].Build(), 0);
        }
        SetSplitterMemo(true);
        const cBSPTree &plain = trees[0], &memo = trees[1];
        ASSERT_EQ(memo.NodeCount(), plain.NodeCount());
        ASSERT_EQ(memo.LeafCount(), plain.LeafCount());
        ASSERT_EQ(memo.PlaneCount(), plain.PlaneCount());
        EXPECT_GT(memo.NodeCount(), 20);
        for (int i = 0; i < plain.NodeCount(); ++i) {
            const cBSPNode *a = plain.GetNode(i), *b = memo.GetNode(i);
            ASSERT_EQ(a->planeIndex, b->planeIndex) << i;
            ASSERT_EQ(a->front, b->front) << i;
            ASSERT_EQ(a->back, b->back) << i;
            EXPECT_EQ(a->bounds.min, b->bounds.min);
            EXPECT_EQ(a->bounds.max, b->bounds.max);
        }
        for (int i = 0; i < plain.LeafCount(); ++i)
            EXPECT_EQ(plain.GetLeaf(i)->faceIndices, memo.GetLeaf(i)->faceIndices);
        EXPECT_EQ(plain.RemovedFaceCount(), memo.RemovedFaceCount());
    }
}

TEST(BSPTree, FacesClassifiedByTheirSpheresAsByTheirVertices) {
    // Triangles near and across planes at every scale, vertices on both sides of the 0.01 mark
    // by tiny amounts: the sphere's answer is always the vertices' answer.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1, 1), tiny(-0.0002f, 0.0002f), size(0.001f, 3);
    int decidedBySphere = 0;
    for (float scale : {1.0f, 100.0f, 3000.0f}) {
        for (int i = 0; i < 20000; ++i) {
            cVector3 n(unit(random), unit(random), unit(random));
            if (n.Length() < 0.1f) continue;
            n.Normalize();
            cPlane plane;
            plane.SetFromNormalAndPoint(n, cVector3(unit(random), unit(random), unit(random)) * scale);
            cVector3 u = n.Cross(std::fabs(n.x) < 0.9f ? cVector3(1, 0, 0) : cVector3(0, 1, 0)).Normalize();
            cVector3 v = n.Cross(u);
            cVector3 foot = n * plane.d + (u * unit(random) + v * unit(random)) * scale;
            const float offsets[4] = {0.01f, -0.01f, 0.5f, -3.0f};
            float base = offsets[i % 4] + tiny(random), extent = size(random);
            cBSPFace face;
            for (int k = 0; k < 3; ++k) {
                float along = i % 8 < 4 ? tiny(random) : unit(random) * extent;
                face.vertices.emplace_back(foot + n * (base + along) + u * (unit(random) * extent) +
                                           v * (unit(random) * extent));
            }
            MakeFaceSphere(face);
            float m = std::fabs(plane.d);
            for (const cVertex& p : face.vertices)
                m = std::fmax(m, std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z));
            const float slack = ClassificationSlack(m);
            const int exact = ClassifyFace(plane, face);
            ASSERT_EQ(ClassifyBuilt(plane, face, slack), exact) << scale << " " << i;
            cBSPFace bare(face);  // no sphere: the vertices decide
            ASSERT_EQ(ClassifyBuilt(plane, bare, slack), exact);
            const cVector3& c = face.sphere.centre;
            float s = c.Dot(plane.normal) - plane.d;
            decidedBySphere += std::fabs(s) - face.sphere.radius - slack > 0.01f;
        }
    }
    EXPECT_GT(decidedBySphere, 10000);
}

TEST(BSPTree, SceneBoxFacesEncloseTheSceneFacingIn) {
    cBSPTree tree;
    auto faces = FacesOf(MakeBox({0, 0, 0}, {2, 4, 6}));
    ASSERT_EQ(tree.AddPolygons(faces, true), 0);
    ASSERT_EQ(tree.AddSceneBoxFaces(true), 0);
    EXPECT_EQ(tree.FaceCount(), 18);
    EXPECT_EQ(tree.FaceCounter(), 18);
    const cBSPFace* top = tree.GetFace(12);
    EXPECT_EQ(top->normal, cVector3(0, -1, 0));
    EXPECT_EQ(top->vertices[0].Position(), cVector3(-10, 14, -10));
    EXPECT_EQ(top->vertices[2].Position(), cVector3(12, 14, 16));
    for (int i = 12; i < 18; ++i) {
        const cBSPFace* f = tree.GetFace(i);
        cVector3 centre;
        for (const cVertex& v : f->vertices) centre += v.Position() * 0.25f;
        EXPECT_LT(f->normal.Dot(centre - cVector3(1, 2, 3)), 0) << i;  // faces the scene
    }
    ASSERT_EQ(tree.Build(), 0);
    EXPECT_EQ(tree.LeafOfPoint({1, 2, 3}), -1);    // inside the box
    EXPECT_GE(tree.LeafOfPoint({1, 2, -5}), 0);    // between the box and the scene box
    EXPECT_EQ(tree.LeafOfPoint({1, 2, -50}), -1);  // outside the scene
}

}  // namespace
}  // namespace korvo::world
