// Every writer's file read by assimp, an independent reader, and by our converters: the triangle
// counts and the bounds (each reader's frame matrices applied, its axes mapped onto ours) agree,
// and so do the counts of distinct position and texture-coordinate pairs (the two readers split
// vertices differently). assimp is a test-only comparison (Debian libassimp-dev).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <tuple>

#include "converters_fixture.h"
#include "model_writers.h"
#include "x_writer.h"

#ifdef KORVO_HAVE_ASSIMP
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>
#endif

namespace korvo::test {
namespace {

using math::Vec3;

struct Summary {
    uint64_t triangles = 0;
    Vec3 min{1e30f, 1e30f, 1e30f}, max{-1e30f, -1e30f, -1e30f};
    std::set<std::tuple<long, long, long, long, long>> pairs;
    void Add(Vec3 p, float u, float v) {
        min = math::Minimize(min, p);
        max = math::Maximize(max, p);
        auto q = [](float f) { return std::lround(double(f) * 1000.0); };
        pairs.insert({q(p.x), q(p.y), q(p.z), q(u), q(v)});
    }
};

// Our side: the loaded object's limbs with their combined matrices (and, for a model whose track
// holds sampled bones, each vertex taken through its bone at rest), in our axes mapped by `map`.
Summary Ours(objects::ObjectRecord* o, const std::function<Vec3(Vec3)>& map) {
    Summary s;
    objects::SetupObjectFrames(o);
    const objects::AnimationTrack* track = o->animationSets ? o->animationSets->firstTrack : nullptr;
    const bool bones = track && track->noFrameMatrices == 0 && track->frameValues;
    uint32_t boneAt = 0;
    for (int32_t i = 0; i < o->limbCount; ++i) {
        const objects::MeshRecord* m = o->limbs[i]->mesh;
        if (!m || !m->vertexCount) continue;
        if (m->primitiveType == 4)
            s.triangles += (m->indexCount ? m->indexCount : m->vertexCount) / 3;
        else
            s.triangles += m->vertexCount - 2;
        for (uint32_t v = 0; v < m->vertexCount; ++v) {
            Vec3 p = Position(m, v);
            if (bones && boneAt < track->frameValueCount && track->frameValues[boneAt] < m->boneCount) {
                const math::Matrix& b = m->bones[track->frameValues[boneAt++]].offsetMatrix;
                p = Vec3{b.m[0][0] * p.x + b.m[0][1] * p.y + b.m[0][2] * p.z + b.m[0][3],
                         b.m[1][0] * p.x + b.m[1][1] * p.y + b.m[1][2] * p.z + b.m[1][3],
                         b.m[2][0] * p.x + b.m[2][1] * p.y + b.m[2][2] * p.z + b.m[2][3]};
            }
            p = math::TransformCoord(p, o->limbs[i]->combinedMatrix);
            const math::Vec2 uv = TexCoord(m, v);
            s.Add(map(p), uv.x, uv.y);
        }
    }
    return s;
}

#ifdef KORVO_HAVE_ASSIMP
void Walk(const aiScene* scene, const aiNode* node, const aiMatrix4x4& parent, Summary* s) {
    const aiMatrix4x4 m = parent * node->mTransformation;
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            if (mesh->mFaces[f].mNumIndices == 3) ++s->triangles;
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const aiVector3D p = m * mesh->mVertices[v];
            const aiVector3D uv = mesh->HasTextureCoords(0) ? mesh->mTextureCoords[0][v] : aiVector3D();
            s->Add(Vec3{p.x, p.y, p.z}, uv.x, uv.y);
        }
    }
    for (unsigned c = 0; c < node->mNumChildren; ++c) Walk(scene, node->mChildren[c], m, s);
}
#endif

class WithAssimp : public ConvertersTest {
  protected:
    void Compare(const char* what, const std::string& ours, const std::string& theirs,
                 const std::function<Vec3(Vec3)>& map) {
#ifdef KORVO_HAVE_ASSIMP
        auto o = Load(ours);
        ASSERT_NE(o, nullptr) << what << " error " << Error();
        const Summary a = Ours(o.get(), map);
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(theirs, aiProcess_Triangulate);
        ASSERT_NE(scene, nullptr) << what << ": " << importer.GetErrorString();
        Summary b;
        Walk(scene, scene->mRootNode, aiMatrix4x4(), &b);
        EXPECT_GT(a.triangles, 0u) << what;
        EXPECT_EQ(a.triangles, b.triangles) << what;
        const float tolerance = 1e-3f;
        EXPECT_NEAR(a.min.x, b.min.x, tolerance) << what;
        EXPECT_NEAR(a.min.y, b.min.y, tolerance) << what;
        EXPECT_NEAR(a.min.z, b.min.z, tolerance) << what;
        EXPECT_NEAR(a.max.x, b.max.x, tolerance) << what;
        EXPECT_NEAR(a.max.y, b.max.y, tolerance) << what;
        EXPECT_NEAR(a.max.z, b.max.z, tolerance) << what;
        EXPECT_EQ(a.pairs.size(), b.pairs.size()) << what;
#else
        GTEST_SKIP() << "assimp is not installed";
#endif
    }
};

// assimp takes X files into right-handed axes (z turned round); the Quake formats and 3DS with
// the file's z up and its y turned to -z; ours keep X's axes and swap the others' y and z; an MDL
// file's axes assimp turns to (-y, z, -x), which from ours (x, z, y) is (-z, y, -x).
Vec3 FlipZ(Vec3 p) { return {p.x, p.y, -p.z}; }
Vec3 Rotated(Vec3 p) { return {-p.z, p.y, -p.x}; }

TEST_F(WithAssimp, XTextAndBinary) {
    const XFile box = SkinnedBox::File();
    const std::string text = Write("box.x", box.Text());
    Compare("X text", text, text, FlipZ);
    const std::string binary = Write("box32.x", box.Binary(32));
    Compare("X binary", binary, binary, FlipZ);
    const std::string wide = Write("box64.x", box.Binary(64));
    Compare("X binary 64", wide, wide, FlipZ);
    const std::string grid = Write("grid.x", GridModel(12).Text());
    Compare("X grid", grid, grid, FlipZ);
}

TEST_F(WithAssimp, ThreeDS) {
    const std::string path = Write("scene.3ds", ThreeDSTestScene().Bytes());
    Compare("3DS", path, path, FlipZ);
}

TEST_F(WithAssimp, MD2) {
    const std::string path = Write("grid.md2", MD2Grid(6, 3).Bytes());
    Compare("MD2", path, path, FlipZ);
}

TEST_F(WithAssimp, MD3ThreeParts) {
    const MD3Character c = MD3TestCharacter();
    os::MakeFolders(folder.File("hero"));
    Write("hero/lower.md3", c.lower.Bytes());
    Write("hero/upper.md3", c.upper.Bytes());
    Write("hero/head.md3", c.head.Bytes());
    Compare("MD3", folder.File("hero.md3"), folder.File("hero/lower.md3"), FlipZ);
}

TEST_F(WithAssimp, MDL) {
    const std::string path = Write("box.mdl", MDLTestModel().Bytes());
    Compare("MDL", path, path, Rotated);
}

}  // namespace
}  // namespace korvo::test
