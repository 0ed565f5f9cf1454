// The compiler driver over plain triangle lists: the polygons of each mesh, the stages in order,
// clipping against another compiler's tree and the fan triangles of the result.
#include <cstring>
#include <new>

#include "world/compiler_internal.h"

namespace korvo::world {

// Each block is copied as raw bytes with the size of its member, so data must point to at least
// that many bytes: one for OptionHSR, a whole BSPOptions for OptionBSP. The stages read these
// members when they run, so a change reaches the next compile and not a tree that is already
// built.
void cCompiler::SetOption(int type, const void* data) {
    if (!data) return;
    switch (type) {
        case OptionHSR:
            std::memcpy(&hsrSwitch, data, sizeof hsrSwitch);
            break;
        case OptionGroup1:
            std::memcpy(&group1, data, sizeof group1);
            break;
        case OptionBSP:
            std::memcpy(&bspOptions, data, sizeof bspOptions);
            break;
        case OptionStage4:
            std::memcpy(&stage4, data, sizeof stage4);
            break;
        case OptionStage5:
            std::memcpy(&stage5, data, sizeof stage5);
            break;
        case OptionStage6:
            std::memcpy(&stage6, data, sizeof stage6);
            break;
        default:
            break;
    }
}

void cCompiler::GetOption(int type, void* out) const {
    if (!out) return;
    switch (type) {
        case OptionHSR:
            std::memcpy(out, &hsrSwitch, sizeof hsrSwitch);
            break;
        case OptionGroup1:
            std::memcpy(out, &group1, sizeof group1);
            break;
        case OptionBSP:
            std::memcpy(out, &bspOptions, sizeof bspOptions);
            break;
        case OptionStage4:
            std::memcpy(out, &stage4, sizeof stage4);
            break;
        case OptionStage5:
            std::memcpy(out, &stage5, sizeof stage5);
            break;
        case OptionStage6:
            std::memcpy(out, &stage6, sizeof stage6);
            break;
        default:
            break;
    }
}

// The caller's buffer must hold the whole block, for example 16 bytes for StatisticsScene.
void cCompiler::GetStatistics(int type, void* out) const {
    if (!out) return;
    switch (type) {
        case StatisticsScene:
            std::memcpy(out, sceneStatistics, sizeof sceneStatistics);
            break;
        case StatisticsHSR:
            std::memcpy(out, &hsrStatistics, sizeof hsrStatistics);
            break;
        case StatisticsBlock3:
            std::memcpy(out, block3, sizeof block3);
            break;
        case StatisticsBSP:
            std::memcpy(out, &bspStatistics, sizeof bspStatistics);
            break;
        case StatisticsBlock2:
            std::memcpy(out, block2, sizeof block2);
            break;
        case StatisticsBlock4a:
            std::memcpy(out, block4a, sizeof block4a);
            break;
        case StatisticsBlock4b:
            std::memcpy(out, block4b, sizeof block4b);
            break;
        default:
            break;
    }
}

// The mesh is appended only after its last triangle has been read, so a bad index or a failed
// allocation leaves the list of meshes as it was.
bool cCompiler::AddTriangleMesh(const cVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
                                uint32_t indexCount) {
    try {
        auto mesh = std::make_unique<cMesh>();
        // The division drops an incomplete last triangle: 8 indices give 2 triangles and the last
        // two indices are ignored.
        const uint32_t triangles = (indices ? indexCount : vertexCount) / 3;
        mesh->polygons.reserve(triangles);
        for (uint32_t t = 0; t < triangles; ++t) {
            uint32_t corner[3] = {3 * t, 3 * t + 1, 3 * t + 2};
            if (indices)
                for (int k = 0; k < 3; ++k) corner[k] = indices[3 * t + k];
            // Checked before any vertex is read; an index equal to vertexCount is already outside.
            if (corner[0] >= vertexCount || corner[1] >= vertexCount || corner[2] >= vertexCount)
                return false;
            cVector3 c0 = vertices[corner[0]].Position();
            cVector3 n = (vertices[corner[1]].Position() - c0).Cross(vertices[corner[2]].Position() - c0);
            // A triangle without area would score 0 as a splitter and make every other face lie
            // in its plane: it takes no part.
            if (n.Length() < NormalEpsilon) continue;
            auto face = std::make_unique<cFace>();
            face->vertices.assign({vertices[corner[0]], vertices[corner[1]], vertices[corner[2]]});
            face->normal = n.Normalize();
            mesh->polygons.push_back(std::move(face));
        }
        meshes.push_back(std::move(mesh));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Each stage runs only while those before it succeeded, so after a failure lastStage names the one
// that failed: 1 or 3. Stages 2, 4, 5 and 6 do no more here than record their number. The BSP
// stage uses up the meshes, so another compile needs them added again.
bool cCompiler::CompileMeshes() {
    std::memset(sceneStatistics, 0, sizeof sceneStatistics);
    compiling = 1;
    // Counted before the stages, because these merge or clear the meshes: two meshes of 12 and 20
    // polygons give 2 and 32.
    for (const auto& m : meshes) {
        if (!m) continue;
        ++sceneStatistics[0];
        sceneStatistics[1] += m->PolygonCount();
    }
    bool ok = true;
    if (hsrSwitch) {
        lastStage = 1;
        ok = RunHSRStage();
    }
    if (ok && group1.stage2) lastStage = 2;
    if (ok && bspOptions.enabled) {
        lastStage = 3;
        ok = RunBSPStage();
    }
    if (ok && stage4.enabled) lastStage = 4;
    if (ok && stage5.enabled) lastStage = 5;
    if (ok && stage6) lastStage = 6;
    compiling = 0;
    // Nothing half made is left to be read: a failed compile has no tree.
    if (!ok) Release();
    return ok;
}

bool cCompiler::RunHSRStage() {
    cProcessHSR process;
    hsrStatistics = HSRStatistics{};
    process.SetFlag(hsrSwitch);
    process.SetCompiler(this);
    process.SetStatistics(&hsrStatistics);
    int present = 0;
    for (const auto& m : meshes) present += m != nullptr;
    // With fewer than two meshes there is no other mesh to hide a face; the mesh stays untouched
    // and the statistics stay zero.
    if (present < 2) return true;
    for (const auto& m : meshes)
        if (m && !process.AddMesh(m.get())) return false;
    if (process.Process() != 0) return false;
    // The result is owned from here on; without one the input meshes remain as the outcome of the
    // stage.
    std::unique_ptr<cMesh> merged(process.GetResultMesh());
    if (!merged) return true;
    int firstCleared = -1;
    for (int i = 0; i < MeshCount(); ++i) {
        if (!meshes[i]) continue;
        meshes[i].reset();
        if (firstCleared < 0) firstCleared = i;
    }
    // The merged mesh takes the first slot that held one and the others stay null, so slots A,
    // null, B become merged, null, null. Loops over the meshes therefore test for null.
    if (firstCleared >= 0)
        meshes[firstCleared] = std::move(merged);
    else
        meshes.push_back(std::move(merged));
    return true;
}

bool cCompiler::RunBSPStage() {
    tree = std::make_unique<cBSPTree>();
    bspStatistics = BSPStatistics{};
    tree->SetOptions(bspOptions);
    tree->SetCompiler(this);
    // The tree keeps this address, which stays valid because the compiler owns the tree.
    tree->SetStatistics(&bspStatistics);
    bool ok = true;
    bool any = false;
    for (const auto& m : meshes) {
        if (!m || m->PolygonCount() == 0) continue;
        // With true, a second copy of each polygon goes to the face list, beside the one on the
        // chain that Build works from.
        if (tree->AddPolygons(m->polygons, true) != 0) ok = false;
        any = true;
    }
    // The box is sized from the faces on the chain, so it must come after every mesh and before
    // Build.
    if (ok && bspOptions.addSceneBox && tree->ChainHead() && tree->AddSceneBoxFaces(true) != 0) ok = false;
    // Nothing to build is no failure (the tree stays empty); a tree that could not be built is.
    if (ok && any && tree->ChainHead() && tree->Build() != 0) ok = false;
    meshes.clear();
    return ok;
}

// Clipping starts at this tree's root, node 0, and the null chain stands for the other tree's
// whole face list; the result is left in the other tree. With either tree missing nothing is
// clipped and the answer is still true.
bool cCompiler::ClipTree(cBSPTree* other, bool mode) {
    if (tree && other) tree->ClipFaces(other, mode, mode, 0, nullptr);
    return true;
}

// The pointer refers to the compiler's own buffer, which the next call refills and Release
// empties. Running out of memory gives an empty list, not null.
const std::vector<cVertex>* cCompiler::OutputTriangles(bool leafMode) {
    if (!tree) return nullptr;
    output.clear();
    auto emit = [this](const cBSPFace* face) {
        const int count = face->VertexCount();
        // Every triangle shares vertex 0: five vertices give 0 1 2, 0 2 3 and 0 3 4, and fewer
        // than three give nothing.
        for (int k = 0; k + 2 < count; ++k) {
            output.push_back(face->vertices[0]);
            output.push_back(face->vertices[k + 1]);
            output.push_back(face->vertices[k + 2]);
        }
    };
    try {
        if (leafMode) {
            // A face split while building names its input face from every leaf its pieces reached;
            // the input face is put out once, with the first of those leaves, so that no surface
            // comes out twice.
            std::vector<bool> done(tree->FaceCount(), false);
            for (int l = 0; l < tree->LeafCount(); ++l)
                for (int32_t index : tree->GetLeaf(l)->faceIndices) {
                    const cBSPFace* face = tree->GetFace(index);
                    // The null test must come first: GetFace answers null for an index outside the
                    // list, and done has entries only for positions inside it.
                    if (!face || done[index]) continue;
                    done[index] = true;
                    emit(face);
                }
        } else {
            // Dropped faces keep their place in the list and are skipped here; leaf mode does not
            // test the flag.
            for (int i = 0; i < tree->FaceCount(); ++i)
                if (const cBSPFace* face = tree->GetFace(i); face && !face->dropped) emit(face);
        }
    } catch (const std::bad_alloc&) {
        output.clear();
    }
    return &output;
}

// Options, statistics and lastStage survive, so the compiler can be used again with the same
// settings.
void cCompiler::Release() {
    meshes.clear();
    tree.reset();
    output.clear();
    output.shrink_to_fit();
}

}  // namespace korvo::world
