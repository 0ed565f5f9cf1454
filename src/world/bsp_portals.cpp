// Portals of a built tree: a square on every node plane, pushed down from the root and cut by the
// planes it spans; each piece that ends between exactly two leaves, one on each side of the node
// it was made for, becomes their portal (of two portals between the same leaves the larger
// stays).
#include <new>
#include <vector>

#include "world/bsp_process_internal.h"

namespace korvo::world {

// Reads each next pointer before the delete, since the link lives inside the portal being
// destroyed. A null list is a no-op.
void DeletePortalList(cBSPPortal* list) {
    while (list) {
        cBSPPortal* next = list->next;
        delete list;
        list = next;
    }
}

namespace {

cBSPPortal* Tail(cBSPPortal* list) {
    while (list && list->next) list = list->next;
    return list;
}

// b's list after a's; either may be empty.
cBSPPortal* Join(cBSPPortal* a, cBSPPortal* b) {
    // The tail walk covers only a, so callers put the shorter list first when they can.
    if (!a) return b;
    if (b) {
        cBSPPortal* tail = Tail(a);
        tail->next = b;
        b->previous = tail;
    }
    return a;
}

// Size measure for choosing between duplicate portals: the squared diagonal of the axis-aligned
// box, not the area. A flat 3 by 4 piece gives 25; a 10 by 1 sliver gives 101 and so beats a 7 by
// 7 square with 98.
float DiagonalSq(const cPolygon& p) {
    cBounds box;
    box.Extend(p.vertices.data(), p.VertexCount(), sizeof(cVertex), true);
    return box.Size().LengthSq();
}

}  // namespace

// Portals are stored node by node, so a false return leaves those of earlier nodes in the tree.
bool cProcessPRT::Process(cBSPTree* value) {
    if (!value) return false;
    tree = value;
    failed = false;
    if (statistics) statistics->nodes = tree->NodeCount();
    for (int n = 0; n < tree->NodeCount(); ++n) {
        const cBSPNode* node = tree->GetNode(n);
        const cPlane* plane = tree->GetPlane(node->planeIndex);
        const cBSPNode* root = tree->GetNode(0);
        if (!plane) return false;
        cBSPPortal* portal = new (std::nothrow) cBSPPortal;
        if (!portal) return false;
        if (!portal->CreateFromPlane(*plane, options[1] ? root->bounds : node->bounds)) {
            delete portal;
            return false;
        }
        portal->ownerNode = n;
        // The descent starts at node 0, not at the owner node, so that the planes above the owner
        // trim the square before it meets its own plane. The call consumes the portal, which must
        // not be touched afterwards.
        cBSPPortal* list = ClipPortal(0, portal);
        if (failed) {
            DeletePortalList(list);
            return false;
        }
        // A null list without failure is normal: no piece of this square survived the descent.
        if (list && !AddPortals(list)) return false;
    }
    if (statistics) statistics->portals = tree->PortalCount();
    return true;
}

// Records one leaf on the portal, or deletes it when the leaf lies on neither side of its owner
// node. A piece collects its two leaves in separate visits: reaching leaf 5 in the front subtree
// sets leaves[0] = 5 and leafCount = 1, then leaf 9 in the back subtree sets leaves[1] = 9 and
// leafCount = 2.
cBSPPortal* cProcessPRT::PlaceInLeaf(cBSPPortal* portal, int leaf) {
    int side = SideOfLeaf(leaf, portal->ownerNode);
    if (side == 2) {
        delete portal;
        return nullptr;
    }
    portal->leaves[side] = leaf;
    ++portal->leafCount;
    portal->next = portal->previous = nullptr;
    return portal;
}

// The two sides are not symmetric: a front child that is no node is taken as a leaf, while a back
// child that is no node is solid and ends the piece. The portal is consumed either way.
cBSPPortal* cProcessPRT::ClipPortalSide(int child, bool frontSide, cBSPPortal* portal) {
    if (frontSide) {
        if (ChildIsNode(child)) return ClipPortal(child, portal);
        return PlaceInLeaf(portal, LeafOfChild(child));
    }
    if (ChildIsNode(child)) return ClipPortal(child, portal);
    delete portal;  // solid
    return nullptr;
}

cBSPPortal* cProcessPRT::ClipPortal(int nodeIndex, cBSPPortal* portal) {
    const cBSPNode* node = tree ? tree->GetNode(nodeIndex) : nullptr;
    const cPlane* plane = node ? tree->GetPlane(node->planeIndex) : nullptr;
    if (!portal || !plane) {
        delete portal;
        failed = true;
        return nullptr;
    }
    switch (plane->ClassifyPolygon(portal->vertices.data(), portal->VertexCount(), sizeof(cVertex))) {
        case ClassFront:
            return ClipPortalSide(node->front, true, portal);
        case ClassBack:
            return ClipPortalSide(node->back, false, portal);
        case ClassOnPlane: {
            const int back = node->back;
            cBSPPortal* front = ClipPortalSide(node->front, true, portal);
            // With solid behind, the pieces go back with the leaves they have; AddPortals later
            // drops those whose count is not 2.
            if (!front || back == SolidChild || failed) return front;
            // Every piece that reached the front side goes on down the back side; each new result
            // goes in front of those gathered so far.
            cBSPPortal* gathered = nullptr;
            for (cBSPPortal *p = front, *next = nullptr; p; p = next) {
                next = p->next;
                // The piece is unlinked first because the descent may delete or split it; the rest
                // of the chain stays reachable through next alone.
                p->next = p->previous = nullptr;
                cBSPPortal* result = ClipPortal(back, p);
                if (failed) {
                    DeletePortalList(result);
                    DeletePortalList(next);
                    DeletePortalList(gathered);
                    return nullptr;
                }
                // The new result leads, so Join walks just that list and not the growing one.
                // Results 1, 2, 3 end up as 3, 2, 1.
                gathered = Join(result, gathered);
            }
            return gathered;
        }
        default: {
            cBSPPortal* a = new (std::nothrow) cBSPPortal;
            cBSPPortal* b = new (std::nothrow) cBSPPortal;
            if (!a || !b || portal->Split(*plane, a, b) != 0) {
                delete a;
                delete b;
                delete portal;
                failed = true;
                return nullptr;
            }
            // The fragments already carry the leaf count, owner node and leaf slots, so leaves
            // found before the cut are kept.
            delete portal;
            const int back = node->back;
            cBSPPortal* front = ClipPortalSide(node->front, true, a);
            if (failed) {
                DeletePortalList(front);
                // b has not been handed on yet, so it is still owned here; after the next descent
                // it no longer is.
                delete b;
                return nullptr;
            }
            cBSPPortal* behind = ClipPortalSide(back, false, b);
            if (failed) {
                DeletePortalList(front);
                DeletePortalList(behind);
                return nullptr;
            }
            return Join(front, behind);
        }
    }
}

// More than a query: when the newcomer is larger, the stored portal is removed and its index
// returned in slot for reuse. With no match, slot is the current portal count, meaning a new slot
// is needed. On true, slot is left unset.
bool cProcessPRT::IsDuplicatePortal(const cBSPPortal* portal, int* slot) {
    for (int i = 0; i < tree->PortalCount(); ++i) {
        cBSPPortal* stored = tree->GetPortal(i);
        if (!stored) continue;
        bool same = (stored->leaves[0] == portal->leaves[0] && stored->leaves[1] == portal->leaves[1]) ||
                    (stored->leaves[0] == portal->leaves[1] && stored->leaves[1] == portal->leaves[0]);
        if (!same) continue;
        // A tie keeps the stored portal: 25 against 25 is a duplicate, 25 against 26 is replaced.
        if (!(DiagonalSq(*stored) < DiagonalSq(*portal))) return true;
        tree->SetPortal(i, nullptr);  // the larger newcomer takes its place
        *slot = i;
        return false;
    }
    *slot = tree->PortalCount();
    return false;
}

bool cProcessPRT::AddPortals(cBSPPortal* list) {
    if (!list || !tree) return false;
    for (cBSPPortal *p = list, *next = nullptr; p; p = next) {
        next = p->next;
        if (next) next->previous = nullptr;
        p->next = p->previous = nullptr;
        int slot = -1;
        // The leaf count is tested first, so an incomplete portal can't evict a stored one through
        // IsDuplicatePortal.
        if (p->leafCount != 2 || IsDuplicatePortal(p, &slot)) {
            delete p;
            continue;
        }
        // Only a new slot is registered with the two leaves. A reused index belongs to a portal
        // between the same pair, whose leaves were given it when it was first stored.
        if (slot == tree->PortalCount()) {
            cBSPLeaf* front = tree->GetLeaf(p->leaves[0]);
            cBSPLeaf* back = tree->GetLeaf(p->leaves[1]);
            if (!front || !back || !front->AddPortal(slot) || !back->AddPortal(slot) ||
                tree->AddPortalSlot() < 0) {
                delete p;
                DeletePortalList(next);
                return false;
            }
        }
        tree->SetPortal(slot, std::unique_ptr<cBSPPortal>(p));
    }
    return true;
}

// The back child is never compared with the leaf itself, because leaves hang only on front
// children. A missing node also gives 2, which makes PlaceInLeaf discard the piece.
int cProcessPRT::SideOfLeaf(int leaf, int node) const {
    const cBSPNode* n = tree ? tree->GetNode(node) : nullptr;
    if (!n) return 2;
    if (n->front == ChildOfLeaf(leaf) || (ChildIsNode(n->front) && LeafInSubtree(leaf, n->front))) return 0;
    if (ChildIsNode(n->back) && LeafInSubtree(leaf, n->back)) return 1;
    return 2;
}

// The start node's own front child counts as part of the subtree. A search that finds nothing
// visits the whole subtree, and PlaceInLeaf can trigger one for each piece that arrives.
bool cProcessPRT::LeafInSubtree(int leaf, int node) const {
    if (!tree || !tree->GetNode(node)) return false;
    // The subtree is walked with a stack: a tree of a convex mesh is as deep as it has planes.
    std::vector<int> stack{node};
    while (!stack.empty()) {
        const cBSPNode* n = tree->GetNode(stack.back());
        stack.pop_back();
        if (!n) continue;
        if (n->front == ChildOfLeaf(leaf)) return true;
        if (ChildIsNode(n->front)) stack.push_back(n->front);
        if (ChildIsNode(n->back)) stack.push_back(n->back);
    }
    return false;
}

}  // namespace korvo::world
