// Polygon meshes of the compiler and hidden-surface removal between them: one tree per mesh, each
// overlapping pair of trees clips the other's faces (faces inside the other mesh go), split faces
// whose pieces all survive come back whole, and the survivors of every tree make one new mesh.
#include <new>

#include "world/bsp_process_internal.h"

namespace korvo::world {

// ---- cMesh --------------------------------------------------------------------------------------
const cBounds& cMesh::CalculateBounds() {
    bounds.Reset();
    for (const auto& p : polygons)
        if (p) bounds.Extend(p->vertices.data(), p->VertexCount(), sizeof(cVertex), false);
    return bounds;
}

int cMesh::AddFaces(int n) {
    if (n <= 0) return -1;
    int first = PolygonCount();
    try {
        polygons.reserve(polygons.size() + static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) polygons.push_back(std::make_unique<cFace>());
    } catch (const std::bad_alloc&) {
        polygons.resize(first);
        return -1;
    }
    return first;
}

namespace {

bool Survives(const cBSPFace* f) { return f && !f->dropped && f->VertexCount() >= 3; }

int SurvivingFaces(const cBSPTree& tree) {
    int n = 0;
    for (int i = 0; i < tree.FaceCount(); ++i) n += Survives(tree.GetFace(i));
    return n;
}

}  // namespace

bool cMesh::AddFromTree(const cBSPTree* tree, bool clearFirst) {
    if (!tree) return false;
    if (clearFirst) ReleasePolygons();
    int first = AddFaces(SurvivingFaces(*tree));
    if (first < 0) return false;
    int next = first;
    try {
        for (int i = 0; i < tree->FaceCount(); ++i) {
            const cBSPFace* f = tree->GetFace(i);
            if (!Survives(f)) continue;
            cFace& face = *polygons[next++];
            face.CopyFaceData(*f);
            face.vertices = f->vertices;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    CalculateBounds();
    return true;
}

// ---- cProcessHSR --------------------------------------------------------------------------------
bool cProcessHSR::AddMesh(cMesh* mesh) {
    try {
        meshes.push_back(mesh);
    } catch (const std::bad_alloc&) {
        meshes.clear();
        return false;
    }
    return true;
}

int cProcessHSR::Process() {
    BSPOptions treeOptions;
    treeOptions.enabled = 1;
    treeOptions.faceListMode = 0;
    treeOptions.splitWeight = 3.0f;
    treeOptions.candidateLimit = 60;
    treeOptions.dropUnsplittableBackFaces = 1;
    treeOptions.addSceneBox = 0;

    const int count = static_cast<int>(meshes.size());
    if (statistics) {
        statistics->meshesIn = count;
        statistics->polygonsIn = 0;
        for (cMesh* m : meshes)
            if (m) statistics->polygonsIn += m->PolygonCount();
    }
    result.reset();
    try {
        std::vector<std::unique_ptr<cBSPTree>> trees(count);
        auto made = std::make_unique<cMesh>();
        for (int i = 0; i < count; ++i) {
            if (!meshes[i]) continue;
            trees[i] = std::make_unique<cBSPTree>();
            cBSPTree& tree = *trees[i];
            tree.SetOptions(treeOptions);
            if (meshes[i]->PolygonCount() == 0) continue;  // an empty tree takes no part
            if (tree.AddPolygons(meshes[i]->polygons, true) != 0) return 1;
            // Every face of the tree's face list is a copy of an input face. A tree that could
            // not be built would answer its solid queries wrongly, so the process fails.
            if (tree.ChainHead()) {
                int built = tree.Build();
                if (built != 0) return built;
            }
        }
        const cVector3 margin(0.1f, 0.1f, 0.1f);
        for (int pos = 0; pos < count; ++pos) {
            cBSPTree* a = trees[pos].get();
            if (!a || a->FaceCount() == 0) continue;
            for (int j = 0; j < count; ++j) {
                cBSPTree* b = trees[j].get();
                if (j == pos || !b || b->FaceCount() == 0) continue;
                // Screened by their boxes and by whether a face of either reaches the other's solid:
                // a mesh wholly inside the other has no face in the other's solid, yet the other's
                // faces around it must still go.
                if (!a->GetBounds().OverlapsWithMargin(b->GetBounds(), margin) ||
                    (!b->AnyFaceInSolid(a) && !a->AnyFaceInSolid(b)))
                    continue;
                int clipped = a->ClipFaces(b, true, false, 0, nullptr);
                if (clipped == 0) clipped = b->ClipFaces(a, true, true, 0, nullptr);
                if (clipped != 0) return clipped;
                a->MarkFragments();
                b->MarkFragments();
            }
            if (!made->AddFromTree(a, false) && SurvivingFaces(*a) > 0) return 1;
            trees[pos].reset();
        }
        if (statistics) {
            statistics->polygonsOut = made->PolygonCount();
            statistics->polygonsRemoved = statistics->polygonsIn - statistics->polygonsOut;
        }
        result = std::move(made);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

}  // namespace korvo::world
