// The processes that work on built BSP trees: cMesh, the polygons of one mesh as the compiler
// passes them around; cProcessHSR, hidden-surface removal between several meshes (each mesh gets
// a tree, overlapping trees clip each other's faces, the survivors make one new mesh); and
// cProcessPRT, the portals of a built tree (one square per node plane pushed down the tree, each
// piece that ends between exactly two leaves kept as their portal). Internal to src/world.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "world/bsp_tree_internal.h"

namespace korvo::world {

class cMesh {
  public:
    cMesh() = default;
    cMesh(const cMesh&) = delete;
    cMesh& operator=(const cMesh&) = delete;
    virtual ~cMesh() = default;

    void ReleasePolygons() { polygons.clear(); }
    // The bounds, reset and extended by every polygon's vertices.
    const cBounds& CalculateBounds();
    // Appends n default faces and returns the index of the first; -1 for n = 0 or no memory (the
    // mesh is then unchanged).
    int AddFaces(int n);
    // Appends a copy of every face of the tree's face list that is not dropped and has at least
    // three vertices; false for a null tree, when there is no such face, or out of memory.
    bool AddFromTree(const cBSPTree* tree, bool clearFirst);
    int PolygonCount() const { return static_cast<int>(polygons.size()); }

    std::vector<std::unique_ptr<cFace>> polygons;
    cBounds bounds;
};

struct HSRStatistics {
    int32_t meshesIn = 0;
    int32_t polygonsIn = 0;
    int32_t polygonsOut = 0;
    int32_t polygonsRemoved = 0;
};

class cProcessHSR {
  public:
    cProcessHSR() = default;
    cProcessHSR(const cProcessHSR&) = delete;
    cProcessHSR& operator=(const cProcessHSR&) = delete;
    // Forgets the meshes and the result without deleting them: the result belongs to whoever
    // asked for it.
    virtual ~cProcessHSR() { result.release(); }

    // False when memory ran out (the list is then emptied). The meshes stay the caller's.
    bool AddMesh(cMesh* mesh);
    void SetFlag(uint8_t value) { flag = value; }
    void SetCompiler(cCompiler* value) { owner = value; }
    void SetStatistics(HSRStatistics* value) { statistics = value; }
    // The merged mesh after a successful Process; the caller takes it over.
    cMesh* GetResultMesh() { return result.release(); }
    // 0 done; otherwise the failure (1, or the negative result of a split), with no result.
    int Process();

  private:
    std::vector<cMesh*> meshes;
    std::unique_ptr<cMesh> result;
    uint8_t flag = 0;  // the compiler's hidden-surface switch, not read
    cCompiler* owner = nullptr;
    HSRStatistics* statistics = nullptr;
};

struct PRTStatistics {
    int32_t nodes = 0;
    int32_t portals = 0;
};

class cProcessPRT {
  public:
    cProcessPRT() = default;
    cProcessPRT(const cProcessPRT&) = delete;
    cProcessPRT& operator=(const cProcessPRT&) = delete;
    virtual ~cProcessPRT() = default;

    // The first byte is not read; the second chooses node 0's bounds (instead of each node's own)
    // to size the portal squares.
    void SetOptions(uint8_t first, uint8_t useRootBounds) { options[0] = first, options[1] = useRootBounds; }
    void SetStatistics(PRTStatistics* value) { statistics = value; }
    // Makes the portals of a built tree and stores them in it; false on a null tree, a missing
    // node, plane or leaf, or out of memory.
    bool Process(cBSPTree* tree);

    // The steps, open to tests. A portal list is a chain through next and previous.
    // Pushes the portal down from the node; the pieces that reached a leaf on a side of their
    // owner node, or null. Takes the portal over. Sets failed on a missing node or plane or
    // out of memory.
    cBSPPortal* ClipPortal(int node, cBSPPortal* portal);
    // Stores every portal of the list between two leaves that is not a smaller duplicate; takes
    // the list over.
    bool AddPortals(cBSPPortal* list);
    bool IsDuplicatePortal(const cBSPPortal* portal, int* slot);
    // 0 when the leaf is in the node's front subtree, 1 in its back subtree, 2 in neither.
    int SideOfLeaf(int leaf, int node) const;
    bool LeafInSubtree(int leaf, int node) const;
    bool Failed() const { return failed; }
    void SetTree(cBSPTree* value) { tree = value; }

  private:
    cBSPPortal* PlaceInLeaf(cBSPPortal* portal, int leaf);
    cBSPPortal* ClipPortalSide(int child, bool frontSide, cBSPPortal* portal);

    uint8_t options[2] = {0, 0};
    cBSPTree* tree = nullptr;
    PRTStatistics* statistics = nullptr;
    bool failed = false;
};

// Destroys every portal of a list.
void DeletePortalList(cBSPPortal* list);

}  // namespace korvo::world
