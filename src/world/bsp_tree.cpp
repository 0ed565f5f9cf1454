// The solid-leaf BSP tree: adding faces, welding their planes, choosing splitters by score,
// building nodes and leaves, the solid queries and the clipping of another tree's faces. Deep
// trees (a convex mesh makes one node per plane, one below the other) are walked with explicit
// stacks, never by recursion.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "world/bsp_tree_internal.h"

namespace korvo::world {

int ClassifyFace(const cPlane& plane, const cPolygon& polygon) {
    // The same result as ClassifyPolygon: spanning as soon as a point lies more than 0.01 on
    // each side, else the side some point is on, else on the plane.
    bool front = false, back = false;
    const cVector3& n = plane.normal;
    for (const cVertex& v : polygon.vertices) {
        float s = v.x * n.x + v.y * n.y + v.z * n.z - plane.d;
        if (s > PlaneEpsilon)
            front = true;
        else if (s < -PlaneEpsilon)
            back = true;
        if (front && back) return ClassSpanning;
    }
    return front ? ClassFront : back ? ClassBack : ClassOnPlane;
}

namespace {

bool memoEnabled = true;

}  // namespace

void MakeFaceSphere(cBSPFace& f) {
    cBounds box;
    box.Extend(f.vertices.data(), f.VertexCount(), sizeof(cVertex), true);
    f.sphere.min = box.min;
    f.sphere.max = box.max;
    f.sphere.centre = box.Centre();
    float r = 0;
    for (const cVertex& v : f.vertices) r = std::fmax(r, (v.Position() - f.sphere.centre).Length());
    f.sphere.radius = r * 1.0001f + 1e-6f;
}

float ClassificationSlack(float m) { return 16.0f * 1.1920929e-7f * (2.0f * m + 1.0f); }

int ClassifyBuilt(const cPlane& plane, const cBSPFace& f, float slack) {
    if (f.sphere.radius >= 0) {
        const cVector3& c = f.sphere.centre;
        const cVector3& n = plane.normal;
        float s = c.x * n.x + c.y * n.y + c.z * n.z - plane.d;
        float reach = f.sphere.radius + slack;
        if (s - reach > PlaneEpsilon) return ClassFront;
        if (s + reach < -PlaneEpsilon) return ClassBack;
    }
    return ClassifyFace(plane, f);
}

namespace {

// Front, back and spanning faces of a chain against a candidate plane.
struct SplitCounts {
    int front = 0, back = 0, spanning = 0;
    void Add(int classification, int step) {
        if (classification == ClassFront) front += step;
        if (classification == ClassBack) back += step;
        if (classification == ClassSpanning) spanning += step;
    }
};

// ClassifyFace over bare positions.
int ClassifyPoints(const cPlane& plane, const cVector3* points, int count) {
    bool front = false, back = false;
    const cVector3& n = plane.normal;
    for (int i = 0; i < count; ++i) {
        const cVector3& v = points[i];
        float s = v.x * n.x + v.y * n.y + v.z * n.z - plane.d;
        if (s > PlaneEpsilon)
            front = true;
        else if (s < -PlaneEpsilon)
            back = true;
        if (front && back) return ClassSpanning;
    }
    return front ? ClassFront : back ? ClassBack : ClassOnPlane;
}

// Polygons by their vertex positions: all a classification needs of a face that may be gone
// by the time it is asked.
struct PolygonSet {
    std::vector<cVector3> points;
    std::vector<int32_t> sizes;
    void Add(const cPolygon& p) {
        sizes.push_back(p.VertexCount());
        for (const cVertex& v : p.vertices) points.push_back(v.Position());
    }
    int Count() const { return static_cast<int>(sizes.size()); }
    void Apply(const cPlane& plane, SplitCounts& counts, int step) const {
        const cVector3* p = points.data();
        for (int32_t size : sizes) {
            counts.Add(ClassifyPoints(plane, p, size), step);
            p += size;
        }
    }
};

// How a node's chain differs from its parent's: the faces that went the other way or were split,
// and the fragments that came. Kept only when it is smaller than the node's chain.
struct EdgeDelta {
    bool known = false;
    PolygonSet removed, added;
    int64_t Cost() const { return 1 + removed.Count() + added.Count(); }
};

// The nodes from the root to the one being built, with the deltas of the edges between them.
// A face's counts taken at an ancestor become its counts here by the deltas of the edges in
// between, exactly as counting the whole chain again would give them.
class BuildPath {
  public:
    void Enter(int depth, int node, EdgeDelta delta) {
        entries.resize(depth);
        Entry e{node, std::move(delta), 0, depth};
        if (depth > 0) {
            const Entry& parent = entries.back();
            e.cost = parent.cost + (e.delta.known ? e.delta.Cost() : 0);
            e.lastUnknown = e.delta.known ? parent.lastUnknown : depth;
        }
        entries.push_back(std::move(e));
    }
    // Whether counts taken at (node, depth) lead to the current node for less than `limit`.
    bool Reaches(int32_t node, int32_t depth, int64_t limit) const {
        int current = static_cast<int>(entries.size()) - 1;
        if (node < 0 || depth < 0 || depth >= current || entries[depth].node != node) return false;
        const Entry& here = entries[current];
        return here.lastUnknown <= depth && here.cost - entries[depth].cost < limit;
    }
    void Advance(int32_t depth, const cPlane& plane, SplitCounts& counts) const {
        for (size_t k = static_cast<size_t>(depth) + 1; k < entries.size(); ++k) {
            entries[k].delta.removed.Apply(plane, counts, -1);
            entries[k].delta.added.Apply(plane, counts, +1);
        }
    }

  private:
    struct Entry {
        int node;
        EdgeDelta delta;
        int64_t cost;     // the deltas' cost from the root
        int lastUnknown;  // the deepest edge without a delta
    };
    std::vector<Entry> entries;
};

// The faces of a list in chain order, owned (unique pointers) or not (plain pointers).
template <class List>
SplitCounts CountChain(const cPlane& plane, const List& chain, float slack) {
    SplitCounts counts;
    for (const auto& g : chain) counts.Add(ClassifyBuilt(plane, *g, slack), 1);
    return counts;
}

// The splitter choice; with a path, counts are remembered on the faces and carried down.
template <class List>
cBSPFace* ChooseSplitterOnPath(const List& chain, int limit, float weight, int* bestScore,
                               const BuildPath* path, int node, int depth, float slack) {
    const int64_t chainSize = static_cast<int64_t>(chain.size());
    int best = 10000000;
    cBSPFace* chosen = nullptr;
    int candidates = 0;
    for (const auto& entry : chain) {
        cBSPFace* f = &*entry;
        if (!f->splitter) {
            cPlane plane;
            plane.SetFromNormalAndPoint(f->normal, f->vertices[0].Position());
            SplitCounts counts;
            cBSPFace::ScoreMemo& memo = f->memo;
            if (path && memoEnabled && path->Reaches(memo.node, memo.depth, chainSize)) {
                counts = {memo.front, memo.back, memo.spanning};
                path->Advance(memo.depth, plane, counts);
            } else {
                counts = CountChain(plane, chain, slack);
            }
            if (path) memo = {node, depth, counts.front, counts.back, counts.spanning};
            int score = static_cast<int>(std::fabs(static_cast<float>(counts.front - counts.back)) +
                                         counts.spanning * weight);
            if (score < best) {
                best = score;
                chosen = f;
            }
            ++candidates;
        }
        if (limit != 0 && candidates >= limit && chosen) break;
    }
    if (bestScore) *bestScore = best;
    return chosen;
}

}  // namespace

void SetSplitterMemo(bool on) { memoEnabled = on; }

cBSPFace* ChooseSplitter(cBSPFace* chain, int limit, float weight, int* bestScore) {
    std::vector<cBSPFace*> list;
    for (cBSPFace* f = chain; f; f = f->next) list.push_back(f);
    return ChooseSplitterOnPath(list, limit, weight, bestScore, nullptr, -1, -1, 0.0f);
}

namespace {

// Moves every vertex of the face onto the plane.
void MoveOntoPlane(cPolygon& face, const cPlane& plane) {
    for (cVertex& v : face.vertices) {
        cVector3 p = v.Position();
        p -= plane.normal * (p.Dot(plane.normal) - plane.d);
        v.SetPosition(p);
    }
}

void ExtendByFace(cBounds& bounds, const cPolygon& face) {
    bounds.Extend(face.vertices.data(), face.VertexCount(), sizeof(cVertex), false);
}

// The node's box grows by the face's own box: the same corners its vertices give.
void ExtendByBuiltFace(cBounds& bounds, const cBSPFace& f) {
    if (f.sphere.radius < 0) return ExtendByFace(bounds, f);
    bounds.min = cVector3::Minimize(bounds.min, f.sphere.min);
    bounds.max = cVector3::Maximize(bounds.max, f.sphere.max);
}

// Finds, for a new plane, the first plane of the list within 0.00001 in d and in every normal
// component, in expected constant time: planes are filed in a grid of cells twice the tolerance
// wide, and only the cells the tolerance reaches are searched. The answer is the lowest index
// among all matches, exactly what a search of the list from the start finds.
class PlaneWelder {
  public:
    // The index of the first matching plane, or -1.
    int Find(const std::vector<cPlane>& planes, const cPlane& p) const {
        float v[4] = {p.normal.x, p.normal.y, p.normal.z, p.d};
        int best = -1;
        auto consider = [&](int index) {
            const cPlane& q = planes[index];
            if (std::fabs(q.d - p.d) < NormalEpsilon && p.normal.NearlyEquals(q.normal, NormalEpsilon) &&
                (best < 0 || index < best))
                best = index;
        };
        if (!Hashable(v)) {
            for (int index : overflow) consider(index);
            return best;
        }
        int64_t lo[4], hi[4];
        for (int k = 0; k < 4; ++k) {
            lo[k] = Cell(v[k] - Reach);
            hi[k] = Cell(v[k] + Reach);
        }
        Key key;
        for (key.c[0] = lo[0]; key.c[0] <= hi[0]; ++key.c[0])
            for (key.c[1] = lo[1]; key.c[1] <= hi[1]; ++key.c[1])
                for (key.c[2] = lo[2]; key.c[2] <= hi[2]; ++key.c[2])
                    for (key.c[3] = lo[3]; key.c[3] <= hi[3]; ++key.c[3]) {
                        auto it = cells.find(key);
                        if (it == cells.end()) continue;
                        for (int index : it->second) consider(index);
                    }
        return best;
    }

    void Add(const cPlane& p, int index) {
        float v[4] = {p.normal.x, p.normal.y, p.normal.z, p.d};
        if (!Hashable(v)) {
            overflow.push_back(index);
            return;
        }
        Key key;
        for (int k = 0; k < 4; ++k) key.c[k] = Cell(v[k]);
        cells[key].push_back(index);
    }

  private:
    static constexpr double CellSize = 2.0 * NormalEpsilon;
    // A little beyond the tolerance, so that rounding never hides a match in a neighbour cell.
    static constexpr double Reach = 1.01 * NormalEpsilon;
    // Values this large (or not finite) only ever match each other; they are searched apart.
    static constexpr float Limit = 1.0e9f;

    struct Key {
        int64_t c[4];
        bool operator==(const Key& o) const {
            return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2] && c[3] == o.c[3];
        }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            uint64_t h = 1469598103934665603ull;
            for (int64_t c : k.c) h = (h ^ static_cast<uint64_t>(c)) * 1099511628211ull;
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };

    static bool Hashable(const float v[4]) {
        for (int k = 0; k < 4; ++k)
            if (!(std::fabs(v[k]) < Limit)) return false;
        return true;
    }
    static int64_t Cell(double value) { return static_cast<int64_t>(std::floor(value / CellSize)); }

    std::unordered_map<Key, std::vector<int>, KeyHash> cells;
    std::vector<int> overflow;
};

}  // namespace

// ---- Nodes, leaves, chains ----------------------------------------------------------------------
void cBSPNode::AddFaceBounds(const cBSPFace* chain, bool reset) {
    bool first = true;
    for (const cBSPFace* f = chain; f; f = f->next) {
        if (first && reset) bounds.Reset();
        first = false;
        ExtendByFace(bounds, *f);
    }
}

bool cBSPLeaf::SetFaces(const cBSPFace* chain) {
    bounds.Reset();
    try {
        std::unordered_set<int32_t> seen;
        for (const cBSPFace* f = chain; f; f = f->next) {
            if (seen.insert(f->inputIndex).second) faceIndices.push_back(f->inputIndex);
            ExtendByFace(bounds, *f);
        }
    } catch (const std::bad_alloc&) {
        faceIndices.clear();
        return false;
    }
    return true;
}

bool cBSPLeaf::AddPortal(int32_t portal) {
    try {
        portalIndices.push_back(portal);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

FaceChain& FaceChain::operator=(FaceChain&& other) noexcept {
    if (this != &other) {
        Clear();
        head = other.head;
        other.head = nullptr;
    }
    return *this;
}

void FaceChain::PushFront(std::unique_ptr<cBSPFace> face) {
    cBSPFace* f = face.release();
    f->next = head;
    head = f;
}

std::unique_ptr<cBSPFace> FaceChain::PopFront() {
    cBSPFace* f = head;
    if (!f) return nullptr;
    head = f->next;
    f->next = nullptr;
    return std::unique_ptr<cBSPFace>(f);
}

void FaceChain::Clear() {
    while (head) PopFront();
}

// ---- Index access -------------------------------------------------------------------------------
void cBSPTree::SetNode(int i, const cBSPNode& node) {
    if (Valid(i, nodes.size())) nodes[i] = node;
}
void cBSPTree::SetPlane(int i, const cPlane& plane) {
    if (Valid(i, planes.size())) planes[i] = plane;
}
void cBSPTree::SetLeaf(int i, cBSPLeaf leaf) {
    if (Valid(i, leaves.size())) leaves[i] = std::move(leaf);
}
void cBSPTree::SetFace(int i, std::unique_ptr<cBSPFace> face) {
    if (Valid(i, faces.size())) faces[i] = std::move(face);
}
void cBSPTree::SetPortal(int i, std::unique_ptr<cBSPPortal> portal) {
    if (Valid(i, portals.size())) portals[i] = std::move(portal);
}

int cBSPTree::AddPortalSlot() {
    try {
        portals.emplace_back();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return PortalCount() - 1;
}

// ---- Adding faces -------------------------------------------------------------------------------
int cBSPTree::AddPolygons(std::span<const std::unique_ptr<cFace>> polygons, bool keepCopies) {
    std::vector<const cFace*> pointers;
    try {
        pointers.reserve(polygons.size());
        for (const auto& p : polygons) pointers.push_back(p.get());
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return AddPolygons(pointers.data(), static_cast<int>(pointers.size()), keepCopies);
}

int cBSPTree::AddPolygons(const cFace* const* polygons, int count, bool keepCopies) {
    if (!polygons || count <= 0) return 1;
    if (faceChain.Empty()) Release();
    if (options.faceListMode == 1) keepCopies = false;
    try {
        for (int i = 0; i < count; ++i) {
            const cFace* polygon = polygons[i];
            // A face of fewer than three vertices bounds nothing and has no plane to offer.
            if (!polygon || polygon->VertexCount() < 3) continue;
            auto face = std::make_unique<cBSPFace>(*polygon);
            face->inputIndex = faceCounter++;
            faceChain.PushFront(std::move(face));
            if (keepCopies) faces.push_back(std::make_unique<cBSPFace>(*polygon));
        }
    } catch (const std::bad_alloc&) {
        Release();
        return 1;
    }
    return 0;
}

int cBSPTree::AddSceneBoxFaces(bool keepCopies) {
    if (options.faceListMode == 1) keepCopies = false;
    cBounds box;
    for (const cBSPFace* f = faceChain.Head(); f; f = f->next) ExtendByFace(box, *f);
    box.min -= cVector3(10, 10, 10);
    box.max += cVector3(10, 10, 10);
    cVector3 c = box.Centre();
    cVector3 h = box.Size() / 2.0f;
    // Vertex signs (x, y, z) of each side in order, and the inward normal.
    static const int8_t signs[6][4][3] = {{{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},
                                          {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
                                          {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}},
                                          {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}},
                                          {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
                                          {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}}};
    static const cVector3 normals[6] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    try {
        for (int side = 0; side < 6; ++side) {
            auto face = std::make_unique<cBSPFace>();
            if (face->AddVertices(4) < 0) return 1;
            for (int k = 0; k < 4; ++k) {
                cVertex& v = face->vertices[k];
                v.SetPosition({c.x + signs[side][k][0] * h.x, c.y + signs[side][k][1] * h.y,
                               c.z + signs[side][k][2] * h.z});
                v.SetNormal(normals[side]);
            }
            face->normal = normals[side];
            face->inputIndex = faceCounter++;
            if (keepCopies) faces.push_back(std::make_unique<cBSPFace>(static_cast<const cFace&>(*face)));
            faceChain.PushFront(std::move(face));
        }
    } catch (const std::bad_alloc&) {
        Release();
        return 1;
    }
    return 0;
}

// ---- Building -----------------------------------------------------------------------------------
bool cBSPTree::MakePlanes() {
    PlaneWelder welder;
    for (int i = 0; i < PlaneCount(); ++i) welder.Add(planes[i], i);
    for (cBSPFace* f = faceChain.Head(); f; f = f->next) {
        cVector3 centroid;
        for (const cVertex& v : f->vertices) centroid += v.Position();
        centroid /= static_cast<float>(f->VertexCount());
        cPlane p;
        p.SetFromNormalAndPoint(f->normal, centroid);
        int index = welder.Find(planes, p);
        if (index < 0) {
            index = PlaneCount();
            planes.push_back(p);
            welder.Add(p, index);
        }
        f->planeIndex = index;
        MoveOntoPlane(*f, planes[index]);
    }
    return true;
}

int cBSPTree::AddNode() {
    nodes.emplace_back();
    return NodeCount() - 1;
}

void cBSPTree::Discard(FaceList& list) {
    for (auto& f : list)
        if (f) discardedFaces.push_back(std::move(f));
    list.clear();
}

bool cBSPTree::FillLeaf(int leaf, FaceList list) {
    // The leaf reads its faces as a chain, in list order.
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->next = i + 1 < list.size() ? list[i + 1].get() : nullptr;
    const cBSPFace* head = list.empty() ? nullptr : list.front().get();
    if (options.faceListMode == 1) {
        // The faces move to the face list, and their positions there become their input indices.
        int position = FaceCount();
        for (auto& f : list) f->inputIndex = position++;
        bool ok = leaves[leaf].SetFaces(head);
        for (auto& f : list) {
            f->next = nullptr;
            faces.push_back(std::move(f));
        }
        return ok;
    }
    // The leaf names the input faces, whose copies are in the face list.
    bool ok = leaves[leaf].SetFaces(head);
    faceCounter -= static_cast<int32_t>(list.size());
    return ok;
}

namespace {

bool AllSplitters(const cBSPTree::FaceList& list) {
    for (const auto& f : list)
        if (!f->splitter) return false;
    return true;
}

}  // namespace

int cBSPTree::BuildFrom(int root, FaceList rootList, float slack) {
    // Lists hold their faces in chain order. Sorting puts each face at the head of its side's
    // list, so a side's list is the reverse of the order its faces were met in.
    // The back lists waiting while a front subtree is built, innermost last.
    struct Pending {
        int node;
        int depth;
        FaceList back;
        EdgeDelta backDelta;
    };
    std::vector<Pending> pending;
    BuildPath path;
    auto fail = [&](int result, FaceList& a, FaceList& b, FaceList& c) {
        Discard(a);
        Discard(b);
        Discard(c);
        while (!pending.empty()) {
            Discard(pending.back().back);
            pending.pop_back();
        }
        return result;
    };

    int n = root, depth = 0;
    FaceList chain = std::move(rootList);
    EdgeDelta incoming;
    for (;;) {
        path.Enter(depth, n, std::move(incoming));
        FaceList front, back;
        cBSPFace* s = ChooseSplitterOnPath(chain, options.candidateLimit, options.splitWeight, nullptr, &path,
                                           n, depth, slack);
        if (!s) return fail(1, chain, front, back);
        s->splitter = true;
        const int splitPlane = s->planeIndex;
        nodes[n].planeIndex = splitPlane;
        const cPlane plane = planes[splitPlane];
        // What each side gains and loses against this chain, for the deltas of the edges below.
        std::vector<const cBSPFace*> frontKept, backKept, frontFragments, backFragments;
        std::vector<std::unique_ptr<cBSPFace>> splitFaces;
        front.reserve(chain.size());
        back.reserve(chain.size());
        for (size_t i = 0; i < chain.size(); ++i) {
            std::unique_ptr<cBSPFace>& f = chain[i];
            int c = f->planeIndex == splitPlane ? ClassOnPlane : ClassifyBuilt(plane, *f, slack);
            if (c == ClassOnPlane) {
                f->splitter = true;
                c = plane.SameOrientation(planes[f->planeIndex]) ? ClassFront : ClassBack;
            }
            // The node's box is that of every face placed on either side (taken here, in the same
            // pass, rather than walking both lists again).
            if (c == ClassFront) {
                ExtendByBuiltFace(nodes[n].bounds, *f);
                frontKept.push_back(f.get());
                front.push_back(std::move(f));
            } else if (c == ClassBack) {
                ExtendByBuiltFace(nodes[n].bounds, *f);
                backKept.push_back(f.get());
                back.push_back(std::move(f));
            } else {
                auto fragmentFront = std::make_unique<cBSPFace>();
                auto fragmentBack = std::make_unique<cBSPFace>();
                int result = f->Split(plane, fragmentFront.get(), fragmentBack.get());
                if (result != 0) {
                    std::reverse(front.begin(), front.end());
                    std::reverse(back.begin(), back.end());
                    chain.erase(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(i));
                    return fail(result < 0 ? result : 1, chain, front, back);
                }
                const cPlane& own = planes[f->planeIndex];
                MoveOntoPlane(*fragmentFront, own);
                MoveOntoPlane(*fragmentBack, own);
                MakeFaceSphere(*fragmentFront);
                MakeFaceSphere(*fragmentBack);
                ++faceCounter;
                ExtendByBuiltFace(nodes[n].bounds, *fragmentFront);
                ExtendByBuiltFace(nodes[n].bounds, *fragmentBack);
                frontFragments.push_back(fragmentFront.get());
                backFragments.push_back(fragmentBack.get());
                front.push_back(std::move(fragmentFront));
                back.push_back(std::move(fragmentBack));
                splitFaces.push_back(std::move(f));  // destroyed once the deltas are made
            }
        }
        chain.clear();
        std::reverse(front.begin(), front.end());
        std::reverse(back.begin(), back.end());
        const int frontSize = static_cast<int>(front.size());
        auto makeDelta = [&](const std::vector<const cBSPFace*>& otherSide,
                             const std::vector<const cBSPFace*>& fragments, size_t size) {
            EdgeDelta delta;
            if (otherSide.size() + splitFaces.size() + fragments.size() + 1 >= size) return delta;
            delta.known = true;
            for (const cBSPFace* f : otherSide) delta.removed.Add(*f);
            for (const auto& f : splitFaces) delta.removed.Add(*f);
            for (const cBSPFace* f : fragments) delta.added.Add(*f);
            return delta;
        };
        EdgeDelta backDelta = makeDelta(frontKept, backFragments, back.size());

        if (!AllSplitters(front)) {
            int child = AddNode();
            nodes[n].front = child;
            incoming = makeDelta(backKept, frontFragments, static_cast<size_t>(frontSize));
            pending.push_back({n, depth, std::move(back), std::move(backDelta)});
            n = child;
            ++depth;
            chain = std::move(front);
            continue;
        }
        splitFaces.clear();
        leaves.emplace_back();
        int leaf = LeafCount() - 1;
        nodes[n].front = ChildOfLeaf(leaf);
        FillLeaf(leaf, std::move(front));

        // The back side of n; once it ends in solid, the back side of the innermost node whose
        // front subtree is now complete.
        for (;;) {
            if (options.dropUnsplittableBackFaces && !back.empty() && AllSplitters(back)) {
                for (auto& f : back) removedFaces.push_back(std::move(f));
                faceCounter -= static_cast<int32_t>(back.size());
                back.clear();
            }
            if (!back.empty()) break;
            nodes[n].back = SolidChild;
            if (pending.empty()) return 0;
            Pending& p = pending.back();
            n = p.node;
            depth = p.depth;
            back = std::move(p.back);
            backDelta = std::move(p.backDelta);
            pending.pop_back();
        }
        int child = AddNode();
        nodes[n].back = child;
        n = child;
        ++depth;
        chain = std::move(back);
        incoming = std::move(backDelta);
    }
}

int cBSPTree::Build() {
    if (faceChain.Empty()) return 1;
    try {
        if (!MakePlanes()) return 1;
        AddNode();
        if (statistics) {
            statistics->facesAdded = faceCounter;
            statistics->planes = PlaneCount();
        }
        // The chain is handed over whole: from here every face is in a list of the build.
        FaceList all;
        while (!faceChain.Empty()) all.push_back(faceChain.PopFront());
        float m = 0;
        for (auto& f : all) {
            MakeFaceSphere(*f);
            for (const cVertex& v : f->vertices)
                m = std::fmax(m, std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z));
        }
        const float slack = ClassificationSlack(m);
        int result = BuildFrom(0, std::move(all), slack);
        if (result != 0) return result;
        if (statistics) {
            statistics->facesInList = FaceCount();
            statistics->nodes = NodeCount();
            statistics->leaves = LeafCount();
        }
        bounds.Reset();
        for (const auto& f : faces)
            if (f) ExtendByFace(bounds, *f);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

// ---- Queries ------------------------------------------------------------------------------------
const cPlane* cBSPTree::NodePlane(int node) const {
    const cBSPNode* n = GetNode(node);
    return n ? GetPlane(n->planeIndex) : nullptr;
}

int cBSPTree::LeafOfPoint(const cVector3& point) const {
    int node = 0;
    for (;;) {
        const cPlane* plane = NodePlane(node);
        if (!plane) return -1;
        const cBSPNode& n = nodes[node];
        if (plane->ClassifyPoint(point) != ClassBack) {
            if (!ChildIsNode(n.front)) return LeafOfChild(n.front);
            node = n.front;
        } else {
            if (!ChildIsNode(n.back)) return -1;
            node = n.back;
        }
    }
}

bool cBSPTree::PolygonInSolid(const cBSPFace* face, int node) const {
    if (!face || !GetNode(node)) return false;
    std::vector<int> stack{node};
    while (!stack.empty()) {
        int current = stack.back();
        stack.pop_back();
        const cPlane* plane = NodePlane(current);
        if (!plane) continue;
        const cBSPNode& n = nodes[current];
        switch (ClassifyFace(*plane, *face)) {
            case ClassFront:
                if (ChildIsNode(n.front)) stack.push_back(n.front);
                break;
            case ClassBack:
                if (n.back == SolidChild) return true;
                stack.push_back(n.back);
                break;
            default:  // in the plane or spanning: either side may reach solid
                if (n.back == SolidChild) return true;
                stack.push_back(n.back);
                if (ChildIsNode(n.front)) stack.push_back(n.front);
                break;
        }
    }
    return false;
}

bool cBSPTree::SphereInSolid(const cVector3& centre, float radius, int node) const {
    if (!GetNode(node)) return false;
    std::vector<int> stack{node};
    while (!stack.empty()) {
        int current = stack.back();
        stack.pop_back();
        const cPlane* plane = NodePlane(current);
        if (!plane) continue;
        const cBSPNode& n = nodes[current];
        float distance = 0;
        int side = plane->ClassifyPoint(centre, &distance);
        distance = std::fabs(distance);
        bool reaches = radius > distance;
        if (side != ClassBack) {
            if (reaches) {
                if (n.back == SolidChild) return true;
                stack.push_back(n.back);
            }
            if (ChildIsNode(n.front)) stack.push_back(n.front);
        } else {
            if (n.back == SolidChild) return true;
            if (reaches && ChildIsNode(n.front)) stack.push_back(n.front);
            stack.push_back(n.back);
        }
    }
    return false;
}

bool cBSPTree::AnyFaceInSolid(const cBSPTree* other) const {
    if (!other) return false;
    for (const auto& f : other->faces)
        if (PolygonInSolid(f.get(), 0)) return true;
    return false;
}

// ---- Clipping -----------------------------------------------------------------------------------
int cBSPTree::ClipFaces(cBSPTree* other, bool removeInside, bool coplanarToBack, int node, cBSPFace* chain) {
    if (!other || faces.empty() || other->faces.empty()) return 1;
    if (!chain) {
        cBSPFace* previous = nullptr;
        for (const auto& f : other->faces) {
            if (!f) continue;
            f->frontFragment = f->backFragment = -1;
            f->next = nullptr;
            if (previous)
                previous->next = f.get();
            else
                chain = f.get();
            previous = f.get();
        }
    }
    // The faces are classified by their spheres where they lie clear of a plane, as in building
    // (made afresh here: the faces are the other tree's).
    float m = 0;
    for (const cPlane& p : planes) m = std::fmax(m, std::fabs(p.d));
    for (cBSPFace* f = chain; f; f = f->next) {
        MakeFaceSphere(*f);
        for (const cVertex& v : f->vertices)
            m = std::fmax(m, std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z));
    }
    const float slack = ClassificationSlack(m);
    // A chain of faces of the other tree (not owned: they live in its face list), built by
    // putting faces at its head.
    struct Task {
        int node;
        cBSPFace* chain;
    };
    auto push = [](cBSPFace*& head, cBSPFace* f) {
        f->next = head;
        head = f;
    };
    auto dropAll = [](cBSPFace*& head) {
        for (cBSPFace* f = head; f; f = f->next) f->dropped = true;
        head = nullptr;
    };
    try {
        std::vector<Task> stack{{node, chain}};
        while (!stack.empty()) {
            Task task = stack.back();
            stack.pop_back();
            const cPlane* plane = NodePlane(task.node);
            if (!plane) continue;
            const cBSPNode& n = nodes[task.node];
            cBSPFace* frontList = nullptr;
            cBSPFace* backList = nullptr;
            for (cBSPFace *f = task.chain, *next = nullptr; f; f = next) {
                next = f->next;
                if (f->dropped) continue;
                switch (ClassifyBuilt(*plane, *f, slack)) {
                    case ClassFront:
                        push(frontList, f);
                        break;
                    case ClassBack:
                        push(backList, f);
                        break;
                    case ClassOnPlane: {
                        cPlane facePlane(f->normal, 0);
                        bool toFront = plane->SameOrientation(facePlane) && !coplanarToBack;
                        push(toFront ? frontList : backList, f);
                        break;
                    }
                    default: {
                        other->faces.reserve(other->faces.size() + 2);
                        other->faces.push_back(std::make_unique<cBSPFace>());
                        cBSPFace* fragmentFront = other->faces.back().get();
                        other->faces.push_back(std::make_unique<cBSPFace>());
                        cBSPFace* fragmentBack = other->faces.back().get();
                        int result = f->Split(*plane, fragmentFront, fragmentBack);
                        if (result < 0) return result;
                        if (result > 0) return 1;
                        MakeFaceSphere(*fragmentFront);
                        MakeFaceSphere(*fragmentBack);
                        f->dropped = true;
                        f->frontFragment = other->FaceCount() - 2;
                        f->backFragment = other->FaceCount() - 1;
                        push(frontList, fragmentFront);
                        push(backList, fragmentBack);
                        break;
                    }
                }
            }
            if (removeInside) {
                if (n.back == SolidChild) dropAll(backList);
            } else if (!ChildIsNode(n.front)) {
                dropAll(frontList);
            }
            // The front subtree is clipped before the back one.
            if (backList && ChildIsNode(n.back)) stack.push_back({n.back, backList});
            if (frontList && ChildIsNode(n.front)) stack.push_back({n.front, frontList});
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

void cBSPTree::MarkFragments() {
    for (int i = FaceCount() - 1; i >= 0; --i) {
        cBSPFace* f = faces[i].get();
        if (!f || f->frontFragment == -1) continue;
        cBSPFace* a = GetFace(f->frontFragment);
        cBSPFace* b = GetFace(f->backFragment);
        if (!a || !b || a->dropped || b->dropped) continue;
        f->dropped = false;
        a->dropped = true;
        b->dropped = true;
    }
}

int cBSPTree::Release() {
    faces.clear();
    nodes.clear();
    leaves.clear();
    planes.clear();
    portals.clear();
    discardedFaces.clear();
    removedFaces.clear();
    // Faces added but never built are the tree's too.
    faceChain.Clear();
    faceCounter = 0;
    return 0;
}

}  // namespace korvo::world
