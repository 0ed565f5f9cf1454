// Portals of built trees: the convex cells of an L-shaped room joined through the opening between
// its arms, the larger of two portals between the same leaves kept, and squares that land in a
// leaf on neither side of their node dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <queue>
#include <set>

#include "world/bsp_process_internal.h"
#include "world/world_fixtures.h"

namespace korvo::world {
namespace {

using test::FacesOf;
using test::MakeBox;

std::unique_ptr<cBSPPortal> Square(float size, int leaf0, int leaf1, uint8_t count = 2) {
    auto p = std::make_unique<cBSPPortal>();
    p->CreateFromPlane(cPlane({0, 0, 1}, 5), cBounds(-size, -size, -size, size, size, size));
    p->leaves[0] = leaf0;
    p->leaves[1] = leaf1;
    p->leafCount = count;
    return p;
}

struct BoxTree {
    BoxTree() {
        faces = FacesOf(MakeBox({-1, -1, -1}, {1, 1, 1}));
        tree.AddPolygons(faces, true);
        tree.Build();
    }
    std::vector<std::unique_ptr<cFace>> faces;
    cBSPTree tree;
};

TEST(Portals, TheCellsOfAnLShapedRoomAreJoinedThroughTheOpening) {
    // The room: the inside of two boxes joined in an L, its faces turned inward so that the
    // outside is solid and the room is empty space cut into convex leaves.
    auto a = std::make_unique<cMesh>(), b = std::make_unique<cMesh>();
    a->polygons = FacesOf(MakeBox({0, 0, 0}, {3, 1, 1}));
    b->polygons = FacesOf(MakeBox({0, 0, 0}, {1, 1, 3}));
    cProcessHSR union_;
    union_.AddMesh(a.get());
    union_.AddMesh(b.get());
    ASSERT_EQ(union_.Process(), 0);
    std::unique_ptr<cMesh> shell(union_.GetResultMesh());
    for (auto& f : shell->polygons) {
        std::reverse(f->vertices.begin(), f->vertices.end());
        f->normal = -f->normal;
    }
    cBSPTree tree;
    ASSERT_EQ(tree.AddPolygons(shell->polygons, true), 0);
    ASSERT_EQ(tree.Build(), 0);
    const int first = tree.LeafOfPoint({2.5f, 0.5f, 0.5f}), second = tree.LeafOfPoint({0.5f, 0.5f, 2.5f});
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_NE(first, second);
    EXPECT_EQ(tree.LeafOfPoint({5, 0.5f, 0.5f}), -1);

    PRTStatistics statistics;
    cProcessPRT process;
    process.SetStatistics(&statistics);
    ASSERT_TRUE(process.Process(&tree));
    // Two cells, one portal: the unit square where the arm along z meets the arm along x.
    EXPECT_EQ(tree.LeafCount(), 2);
    ASSERT_EQ(tree.PortalCount(), 1);
    const cBSPPortal* opening = tree.GetPortal(0);
    EXPECT_NEAR(test::Area({opening->vertices[0], opening->vertices[1], opening->vertices[2],
                            opening->vertices[0], opening->vertices[2], opening->vertices[3]}),
                1, 1e-4);
    for (const cVertex& v : opening->vertices) EXPECT_NEAR(v.x, 1, 1e-5);
    EXPECT_EQ(statistics.nodes, tree.NodeCount());
    EXPECT_EQ(statistics.portals, tree.PortalCount());
    // Every portal joins two different empty leaves that list it, lies inside the room, and no
    // two join the same leaves.
    std::set<std::pair<int, int>> pairs;
    std::vector<std::vector<int>> links(tree.LeafCount());
    for (int i = 0; i < tree.PortalCount(); ++i) {
        const cBSPPortal* p = tree.GetPortal(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->leafCount, 2);
        ASSERT_NE(p->leaves[0], p->leaves[1]);
        for (int k = 0; k < 2; ++k) {
            const cBSPLeaf* leaf = tree.GetLeaf(p->leaves[k]);
            ASSERT_NE(leaf, nullptr);
            EXPECT_NE(std::find(leaf->portalIndices.begin(), leaf->portalIndices.end(), i),
                      leaf->portalIndices.end());
        }
        EXPECT_TRUE(pairs.insert({std::min(p->leaves[0], p->leaves[1]), std::max(p->leaves[0], p->leaves[1])})
                        .second);
        for (const cVertex& v : p->vertices) {
            EXPECT_TRUE(cBounds(0, 0, 0, 3, 1, 3).ContainsWithMargin(v.Position(), {0.02f, 0.02f, 0.02f}));
            EXPECT_FALSE(v.x > 1.02f && v.z > 1.02f);  // not in the corner the L leaves out
        }
        links[p->leaves[0]].push_back(p->leaves[1]);
        links[p->leaves[1]].push_back(p->leaves[0]);
    }
    // Through the portals, one arm's cell reaches the other's.
    std::vector<bool> seen(tree.LeafCount(), false);
    std::queue<int> open;
    open.push(first);
    seen[first] = true;
    while (!open.empty()) {
        int l = open.front();
        open.pop();
        for (int m : links[l])
            if (!seen[m]) seen[m] = true, open.push(m);
    }
    EXPECT_TRUE(seen[second]);
}

TEST(Portals, OfTwoPortalsBetweenTheSameLeavesTheLargerStays) {
    BoxTree box;
    cProcessPRT process;
    process.SetTree(&box.tree);
    ASSERT_TRUE(process.AddPortals(Square(1, 0, 1).release()));
    ASSERT_EQ(box.tree.PortalCount(), 1);
    // Larger, the leaves the other way round: it takes the slot.
    cBSPPortal* large = Square(2, 1, 0).release();
    ASSERT_TRUE(process.AddPortals(large));
    ASSERT_EQ(box.tree.PortalCount(), 1);
    EXPECT_EQ(box.tree.GetPortal(0), large);
    // Smaller, or as large: the stored one stays.
    ASSERT_TRUE(process.AddPortals(Square(1.5f, 0, 1).release()));
    ASSERT_TRUE(process.AddPortals(Square(2, 0, 1).release()));
    EXPECT_EQ(box.tree.GetPortal(0), large);
    EXPECT_EQ(box.tree.GetLeaf(0)->portalIndices, std::vector<int32_t>{0});
    EXPECT_EQ(box.tree.GetLeaf(1)->portalIndices, std::vector<int32_t>{0});
    // Another pair of leaves gets a slot of its own; a piece with one leaf, or a missing leaf, none.
    cBSPPortal* list = Square(1, 2, 3).release();
    list->next = Square(1, 4, 5, 1).release();
    list->next->previous = list;
    ASSERT_TRUE(process.AddPortals(list));
    EXPECT_EQ(box.tree.PortalCount(), 2);
    EXPECT_FALSE(process.AddPortals(Square(1, 0, 9).release()));
    EXPECT_EQ(box.tree.PortalCount(), 2);
    EXPECT_FALSE(process.AddPortals(nullptr));
}

TEST(Portals, ASquareInALeafOnNeitherSideOfItsNodeIsDropped) {
    BoxTree box;
    cProcessPRT process;
    process.SetTree(&box.tree);
    // The box tree runs down its back children: leaf k is node k's front child.
    EXPECT_EQ(process.SideOfLeaf(3, 3), 0);
    EXPECT_EQ(process.SideOfLeaf(4, 3), 1);
    EXPECT_EQ(process.SideOfLeaf(5, 3), 1);
    EXPECT_EQ(process.SideOfLeaf(0, 3), 2);
    EXPECT_TRUE(process.LeafInSubtree(5, 1));
    EXPECT_FALSE(process.LeafInSubtree(0, 1));
    // A square owned by node 3 beyond the first side lands in leaf 0, outside node 3's subtree.
    auto square = Square(0.5f, 2, 2, 0);
    square->ownerNode = 3;
    EXPECT_EQ(process.ClipPortal(0, square.release()), nullptr);
    EXPECT_FALSE(process.Failed());
    // The same square owned by node 0 reaches leaf 0 on node 0's front side.
    auto mine = Square(0.5f, 2, 2, 0);
    mine->ownerNode = 0;
    cBSPPortal* placed = process.ClipPortal(0, mine.release());
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->leafCount, 1);
    EXPECT_EQ(placed->leaves[0], 0);
    DeletePortalList(placed);

    // The whole process on the box tree: only the outer leaves, each pair once.
    PRTStatistics statistics;
    process.SetStatistics(&statistics);
    ASSERT_TRUE(process.Process(&box.tree));
    EXPECT_EQ(statistics.nodes, 6);
    for (int i = 0; i < box.tree.PortalCount(); ++i) {
        const cBSPPortal* p = box.tree.GetPortal(i);
        EXPECT_NE(p->leaves[0], p->leaves[1]);
        EXPECT_LT(p->leaves[0], 6);
        EXPECT_LT(p->leaves[1], 6);
    }
    EXPECT_FALSE(process.Process(nullptr));
}

TEST(Portals, ATreeWithANodeWithoutAPlaneFails) {
    cBSPTree tree;
    BSPOptions options;
    options.dropUnsplittableBackFaces = 0;
    tree.SetOptions(options);
    std::vector<std::unique_ptr<cFace>> faces;
    for (bool up : {false, true}) {
        auto f = std::make_unique<cFace>();
        f->vertices = {cVertex(-1, 0, -1), cVertex(up ? -1.0f : 1.0f, 0, 1),
                       cVertex(up ? 1.0f : -1.0f, 0, 1)};
        f->normal = {0, up ? 1.0f : -1.0f, 0};
        faces.push_back(std::move(f));
    }
    ASSERT_EQ(tree.AddPolygons(faces, true), 0);
    ASSERT_EQ(tree.Build(), 1);
    cProcessPRT process;
    EXPECT_FALSE(process.Process(&tree));
}

}  // namespace
}  // namespace korvo::world
