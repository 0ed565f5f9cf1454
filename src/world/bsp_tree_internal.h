// The solid-leaf BSP tree of the compiler: every node divides space by the plane of one face,
// following the front sides ends in leaves (empty space, with the faces that bound it), and the
// back side of a node without a back child is solid. The tree answers whether points, polygons
// and spheres reach its solid, and clips another tree's faces against it (hidden-surface removal
// and CSG rest on that). Internal to src/world.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "world/bsp_geometry_internal.h"

namespace korvo::world {

class cCompiler;

// Child values: a front child >= 0 is a node, < 0 is leaf L stored as -(L + 1); a back child >= 0
// is a node, -1 is solid space.
constexpr int32_t SolidChild = -1;
inline bool ChildIsNode(int32_t child) { return child >= 0; }
inline int32_t LeafOfChild(int32_t child) { return -(child + 1); }
inline int32_t ChildOfLeaf(int32_t leaf) { return -(leaf + 1); }

// Tree settings, copied whole into the tree before any face is added.
struct BSPOptions {
    uint8_t enabled = 1;          // read by the compiler, not by the tree
    int32_t faceListMode = 0;     // 0: the face list holds the input faces; 1: the faces in leaves
    float splitWeight = 3.0f;     // cost of one split against one face of imbalance
    int32_t candidateLimit = 60;  // splitter candidates scored per node, 0 no limit
    uint8_t dropUnsplittableBackFaces = 1;
    uint8_t addSceneBox = 0;  // read by the compiler
    uint8_t spare = 1;        // not read
};

struct BSPStatistics {
    int32_t facesAdded = 0;
    int32_t facesInList = 0;
    int32_t nodes = 0;
    int32_t planes = 0;
    int32_t leaves = 0;
};

struct cBSPNode {
    int32_t planeIndex = -1;
    int32_t front = -1;
    int32_t back = -1;
    cBounds bounds;  // every face that reached the node, after splitting

    // Extends the bounds by every face of the chain, resetting before the first when asked.
    void AddFaceBounds(const cBSPFace* chain, bool reset);
};

struct cBSPLeaf {
    std::vector<int32_t> faceIndices;    // positions in the tree's face list
    std::vector<int32_t> portalIndices;  // positions in the tree's portal list
    cBounds bounds;                      // the box of the leaf's faces

    // Records the input index of every face of the chain once and the box of the faces; false
    // (and no faces) when memory ran out.
    bool SetFaces(const cBSPFace* chain);
    bool AddPortal(int32_t portal);
    int32_t FaceCount() const { return static_cast<int32_t>(faceIndices.size()); }
    int32_t PortalCount() const { return static_cast<int32_t>(portalIndices.size()); }
};

// An owning chain of faces linked through their next pointers.
class FaceChain {
  public:
    FaceChain() = default;
    FaceChain(const FaceChain&) = delete;
    FaceChain& operator=(const FaceChain&) = delete;
    FaceChain(FaceChain&& other) noexcept : head(other.head) { other.head = nullptr; }
    FaceChain& operator=(FaceChain&& other) noexcept;
    ~FaceChain() { Clear(); }

    cBSPFace* Head() const { return head; }
    bool Empty() const { return head == nullptr; }
    void PushFront(std::unique_ptr<cBSPFace> face);
    std::unique_ptr<cBSPFace> PopFront();
    void Clear();

  private:
    cBSPFace* head = nullptr;
};

class cBSPTree {
  public:
    cBSPTree() = default;
    cBSPTree(const cBSPTree&) = delete;
    cBSPTree& operator=(const cBSPTree&) = delete;
    virtual ~cBSPTree() { Release(); }

    void SetOptions(const BSPOptions& value) { options = value; }
    const BSPOptions& GetOptions() const { return options; }
    void SetStatistics(BSPStatistics* value) { statistics = value; }
    void SetCompiler(cCompiler* value) { owner = value; }
    const cBounds& GetBounds() const { return bounds; }

    int NodeCount() const { return static_cast<int>(nodes.size()); }
    int PlaneCount() const { return static_cast<int>(planes.size()); }
    int LeafCount() const { return static_cast<int>(leaves.size()); }
    int FaceCount() const { return static_cast<int>(faces.size()); }
    int PortalCount() const { return static_cast<int>(portals.size()); }
    int RemovedFaceCount() const { return static_cast<int>(removedFaces.size()); }
    int DiscardedFaceCount() const { return static_cast<int>(discardedFaces.size()); }
    int FaceCounter() const { return faceCounter; }
    const cBSPFace* ChainHead() const { return faceChain.Head(); }
    // Null for an index that is negative or not below the count.
    cBSPNode* GetNode(int i) { return Valid(i, nodes.size()) ? &nodes[i] : nullptr; }
    const cBSPNode* GetNode(int i) const { return Valid(i, nodes.size()) ? &nodes[i] : nullptr; }
    cPlane* GetPlane(int i) { return Valid(i, planes.size()) ? &planes[i] : nullptr; }
    const cPlane* GetPlane(int i) const { return Valid(i, planes.size()) ? &planes[i] : nullptr; }
    cBSPLeaf* GetLeaf(int i) { return Valid(i, leaves.size()) ? &leaves[i] : nullptr; }
    const cBSPLeaf* GetLeaf(int i) const { return Valid(i, leaves.size()) ? &leaves[i] : nullptr; }
    cBSPFace* GetFace(int i) const { return Valid(i, faces.size()) ? faces[i].get() : nullptr; }
    cBSPPortal* GetPortal(int i) const { return Valid(i, portals.size()) ? portals[i].get() : nullptr; }
    // No effect for such an index; a face or portal set replaces (and destroys) the one there.
    void SetNode(int i, const cBSPNode& node);
    void SetPlane(int i, const cPlane& plane);
    void SetLeaf(int i, cBSPLeaf leaf);
    void SetFace(int i, std::unique_ptr<cBSPFace> face);
    void SetPortal(int i, std::unique_ptr<cBSPPortal> portal);
    // Appends an empty portal slot; its index, or -1 when memory ran out.
    int AddPortalSlot();

    // Copies the faces onto the chain (in reverse order), each with the next input index; with
    // keep copies a second copy goes to the face list. 0 done, 1 failed (nothing to add, or out
    // of memory: the tree is released).
    int AddPolygons(std::span<const std::unique_ptr<cFace>> polygons, bool keepCopies);
    int AddPolygons(const cFace* const* polygons, int count, bool keepCopies);
    // Six inward-facing faces around the chain's faces, 10 beyond them, so that the space outside
    // the scene is solid. 0 done, 1 out of memory.
    int AddSceneBoxFaces(bool keepCopies);
    // Builds the tree from the chain. 0 done; 1 when there are no faces or a subtree could not be
    // built (no splitter left, out of memory); a negative value when a split failed. After a
    // failure the faces not placed are in the discarded list.
    int Build();

    // The leaf holding the point, or -1 in solid space. A point on a node plane follows the front.
    int LeafOfPoint(const cVector3& point) const;
    // Whether any part of the face can reach solid space below the node.
    bool PolygonInSolid(const cBSPFace* face, int node) const;
    bool SphereInSolid(const cVector3& centre, float radius, int node) const;
    // Whether any face of the other tree's face list reaches this tree's solid.
    bool AnyFaceInSolid(const cBSPTree* other) const;
    // Pushes the other tree's faces through this tree from the node, splitting those that span
    // a plane (fragments are appended to the other tree's face list) and dropping those inside
    // this tree's solid (remove inside) or outside it. A null chain means every face of the other
    // tree's face list. 0 done, 1 nothing to do or out of memory, negative when a split failed.
    int ClipFaces(cBSPTree* other, bool removeInside, bool coplanarToBack, int node, cBSPFace* chain);
    // Undoes splits whose fragments all survived: the face comes back whole.
    void MarkFragments();
    // Deletes everything the tree owns and empties it; 0.
    int Release();

    // Faces in chain order, as the build passes them around.
    using FaceList = std::vector<std::unique_ptr<cBSPFace>>;

  private:
    static bool Valid(int i, size_t count) { return i >= 0 && static_cast<size_t>(i) < count; }
    bool MakePlanes();
    int AddNode();
    int BuildFrom(int node, FaceList chain, float slack);
    bool FillLeaf(int leaf, FaceList list);
    void Discard(FaceList& list);
    // The node's plane, or null for a node that has none (a subtree that could not be built).
    const cPlane* NodePlane(int node) const;

    std::vector<std::unique_ptr<cBSPFace>> removedFaces;
    FaceChain faceChain;
    int32_t faceCounter = 0;
    std::vector<cBSPNode> nodes;
    std::vector<cPlane> planes;
    std::vector<cBSPLeaf> leaves;
    std::vector<std::unique_ptr<cBSPFace>> faces;
    std::vector<std::unique_ptr<cBSPPortal>> portals;
    std::vector<std::unique_ptr<cBSPFace>> discardedFaces;
    cBounds bounds;
    BSPOptions options;
    BSPStatistics* statistics = nullptr;
    cCompiler* owner = nullptr;
};

// Classification of a face against a plane, as cPlane::ClassifyPolygon of its vertices.
int ClassifyFace(const cPlane& plane, const cPolygon& polygon);

// The face of the chain whose plane (its normal through its first vertex) divides the chain best:
// the lowest integer part of |front - back| + spanning x weight over every face of the chain;
// equal scores keep the earlier face; faces that served as splitters are not candidates. Once a
// face is chosen, scoring stops after `limit` candidates (0: no limit). Null when every face has
// served; the best score when asked.
cBSPFace* ChooseSplitter(cBSPFace* chain, int limit, float weight, int* bestScore = nullptr);

// Building classifies faces by their bounding spheres where it can: MakeFaceSphere gives a face
// its box and sphere, and ClassifyBuilt answers as ClassifyFace does, from the sphere alone when
// it lies clear of the plane's tolerance by `slack`. Distances are computed in floats: with
// coordinates and plane distances up to m (in |x| + |y| + |z|), each lies within a few float
// steps of m of its true value, and ClassificationSlack (m) covers that for a vertex and the
// centre together.
void MakeFaceSphere(cBSPFace& face);
float ClassificationSlack(float m);
int ClassifyBuilt(const cPlane& plane, const cBSPFace& face, float slack);

// Building remembers each candidate's counts and carries them down the tree by what each node's
// chain gains and loses, instead of counting every chain again for every candidate; the choice
// is the same either way. Off only for tests that compare the two.
void SetSplitterMemo(bool on);

}  // namespace korvo::world
