// What a model holds, in each reader's terms, for the real-file tier: triangles, bounds, bones,
// animation sets, texture names and how the normals face, from our object or (in a child process,
// so that a file that crashes assimp cannot take the suite with it) from assimp's scene.
// Header-only.
#pragma once

#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "converters_fixture.h"
#include "real_files.h"

#ifdef KORVO_HAVE_ASSIMP
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>
#endif

namespace korvo::test {

// Reduces a loaded model to a few comparable figures, so that two readers' views of the same file
// can be set side by side. One path walks an object's limbs and gathers bounds, counts and texture
// stems in a single pass, then makes a second pass for the normals, which needs the finished
// bounds. The other has a child process read the file with assimp and walk its node tree, and
// sends the result through a pipe as text that the parent parses back. Both reduce texture names
// with the same stem helper, so the sets compare directly.
inline std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
// A texture name's last component in lower case.
inline std::string TextureKey(const std::string& name) {
    // Either separator counts, whichever comes last: "Maps\Wood.TGA" gives "wood.tga".
    const size_t cut = name.find_last_of("/\\");
    return Lower(cut == std::string::npos ? name : name.substr(cut + 1));
}
// The same without its extension (the formats' readers change extensions: MD2 skins become .bmp).
inline std::string TextureStem(const std::string& name) {
    const std::string key = TextureKey(name);
    // The last dot cuts, so "wall.old.png" gives "wall.old".
    const size_t dot = key.rfind('.');
    return dot == std::string::npos ? key : key.substr(0, dot);
}

// What a model holds, in one reader's terms.
struct ModelSummary {
    uint64_t triangles = 0;
    // The box starts inside out so that the first point added sets both corners. With no points,
    // min stays above max.
    math::Vec3 min{1e30f, 1e30f, 1e30f}, max{-1e30f, -1e30f, -1e30f};
    uint32_t bones = 0;
    uint32_t animations = 0;
    std::set<std::string> textures;  // stems
    float outward = 0;               // ours: the share of vertex normals that point away from the centre
    void Add(math::Vec3 p) {
        min = math::Minimize(min, p);
        max = math::Maximize(max, p);
    }
    // The floor of 1e-6 keeps the result positive for a single point, and for an empty box, whose
    // differences are negative.
    float Extent() const { return std::max({max.x - min.x, max.y - min.y, max.z - min.z, 1e-6f}); }
};

// Our side: the object's limbs with their combined matrices (an MDL model's vertices taken
// through their bones at rest), mapped into assimp's axes by `map`.
inline ModelSummary SummariseObject(objects::ObjectRecord* o,
                                    const std::function<math::Vec3(math::Vec3)>& map) {
    ModelSummary s;
    objects::SetupObjectFrames(o);
    const objects::AnimationTrack* track = o->animationSets ? o->animationSets->firstTrack : nullptr;
    // Decided from the first track of the first set alone. It switches both how bones are counted
    // and whether vertices pass through a bone matrix.
    const bool sampledBones = track && track->noFrameMatrices == 0 && track->frameValues;
    // Runs on from limb to limb without a reset: frameValues is one list of bone indices for the
    // vertices of the whole object.
    uint32_t boneAt = 0;
    std::set<std::string> boneNames;
    for (int32_t i = 0; i < o->limbCount; ++i) {
        const objects::MeshRecord* m = o->limbs[i]->mesh;
        if (!m) continue;
        for (uint32_t t = 0; t < m->textureCount; ++t)
            if (m->textures[t].fileName[0]) s.textures.insert(TextureStem(m->textures[t].fileName));
        // A set of names, so a bone that several meshes share counts once.
        for (uint32_t b = 0; b < m->boneCount && !sampledBones; ++b) boneNames.insert(m->bones[b].name);
        if (sampledBones && i == 0) s.bones = m->boneCount;
        if (!m->vertexCount) continue;
        // Indices take precedence over vertices: 24 vertices with 36 indices add 12 triangles.
        if (m->primitiveType == 4)
            s.triangles += (m->indexCount ? m->indexCount : m->vertexCount) / 3;
        else
            s.triangles += m->vertexCount - 2;
        for (uint32_t v = 0; v < m->vertexCount; ++v) {
            math::Vec3 p = Position(m, v);
            if (sampledBones && boneAt < track->frameValueCount &&
                track->frameValues[boneAt] < m->boneCount) {
                // The matrix is applied by rows, with the translation in the fourth column. The
                // increment moves on to the next vertex's bone.
                const math::Matrix& b = m->bones[track->frameValues[boneAt++]].offsetMatrix;
                p = math::Vec3{b.m[0][0] * p.x + b.m[0][1] * p.y + b.m[0][2] * p.z + b.m[0][3],
                               b.m[1][0] * p.x + b.m[1][1] * p.y + b.m[1][2] * p.z + b.m[1][3],
                               b.m[2][0] * p.x + b.m[2][1] * p.y + b.m[2][2] * p.z + b.m[2][3]};
            }
            // The order matters: bone, then limb, then map, which leaves the bounds in the mapped
            // axes.
            s.Add(map(math::TransformCoord(p, o->limbs[i]->combinedMatrix)));
        }
    }
    if (!sampledBones) s.bones = uint32_t(boneNames.size());
    // Normals: away from the centre of the bounds, in the object's own axes.
    const math::Vec3 centre = (s.min + s.max) * 0.5f;
    uint64_t out = 0, all = 0;
    for (int32_t i = 0; i < o->limbCount; ++i) {
        const objects::MeshRecord* m = o->limbs[i]->mesh;
        if (!m || !(m->fvf & gfx::FvfNormal)) continue;
        for (uint32_t v = 0; v < m->vertexCount; ++v) {
            const math::Vec3 p = map(math::TransformCoord(Position(m, v), o->limbs[i]->combinedMatrix));
            // The normal goes through map as well, since centre is already mapped. This holds only
            // for a map that keeps the origin in place, such as an axis swap.
            const math::Vec3 n = map(math::TransformNormal(Normal(m, v), o->limbs[i]->combinedMatrix));
            ++all;
            // A normal at right angles to the line from the centre counts as not outward.
            if (math::Dot(n, p - centre) > 0) ++out;
        }
    }
    s.outward = all ? float(out) / float(all) : 0;
    for (const objects::AnimationSet* a = o->animationSets; a; a = a->nextSet) ++s.animations;
    return s;
}

#ifdef KORVO_HAVE_ASSIMP
inline void SummariseNode(const aiScene* scene, const aiNode* node, const aiMatrix4x4& parent,
                          ModelSummary* s, std::set<std::string>* bones) {
    // Parent on the left, because assimp's matrices act on column vectors. A mesh that two nodes
    // name is counted twice, once in each placement.
    const aiMatrix4x4 m = parent * node->mTransformation;
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        if (node->mMeshes[i] >= scene->mNumMeshes || !scene->mMeshes[node->mMeshes[i]]) continue;
        const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
        // Triangulation leaves points and lines as they are, so faces of other sizes are passed
        // over.
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            if (mesh->mFaces[f].mNumIndices == 3) ++s->triangles;
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const aiVector3D p = m * mesh->mVertices[v];
            s->Add(math::Vec3{p.x, p.y, p.z});
        }
        for (unsigned b = 0; b < mesh->mNumBones; ++b) bones->insert(mesh->mBones[b]->mName.C_Str());
        if (mesh->mMaterialIndex < scene->mNumMaterials) {
            aiString path;
            // A path starting with '*' refers to a texture embedded in the file, which has no name
            // to compare.
            if (scene->mMaterials[mesh->mMaterialIndex]->GetTexture(aiTextureType_DIFFUSE, 0, &path) ==
                    aiReturn_SUCCESS &&
                path.length && path.data[0] != '*')
                s->textures.insert(TextureStem(path.C_Str()));
        }
    }
    for (unsigned c = 0; c < node->mNumChildren; ++c) SummariseNode(scene, node->mChildren[c], m, s, bones);
}

// assimp's side: Read when assimp gave a scene, Refused with its message, Crashed.
enum class AssimpResult { Read, Refused, Crashed };
// Fills s only on Read and error only on Refused. A failed pipe or fork also comes back as
// Crashed.
inline AssimpResult SummariseWithAssimp(const std::string& path, ModelSummary* s, std::string* error) {
    int channel[2];
    if (pipe(channel) != 0) return AssimpResult::Crashed;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        Assimp::Importer importer;
        const aiScene* scene =
            importer.ReadFile(path, aiProcess_Triangulate | aiProcess_ValidateDataStructure);
        std::string out;
        if (!scene || !scene->mRootNode) {
            out = "R" + std::string(importer.GetErrorString());
        } else {
            ModelSummary m;
            std::set<std::string> bones;
            SummariseNode(scene, scene->mRootNode, aiMatrix4x4(), &m, &bones);
            char text[256];
            // Nine significant digits bring a float back exactly. The leading S or R tells the
            // parent which kind of answer follows.
            std::snprintf(text, sizeof text, "S%llu %u %u %.9g %.9g %.9g %.9g %.9g %.9g",
                          static_cast<unsigned long long>(m.triangles), unsigned(bones.size()),
                          scene->mNumAnimations, double(m.min.x), double(m.min.y), double(m.min.z),
                          double(m.max.x), double(m.max.y), double(m.max.z));
            out = text;
            for (const std::string& t : m.textures) out += "\n" + t;
        }
        const char* p = out.data();
        size_t left = out.size();
        // A write may take only part of the data, so the rest is sent in further rounds.
        while (left > 0) {
            const ssize_t n = write(channel[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= size_t(n);
        }
        // Leaves without the exit handlers and stdio buffers inherited from the test process,
        // which would otherwise run or be flushed twice.
        _exit(0);
    }
    // Must precede the reading: while the parent holds a write end, read would never report the
    // end of the data.
    close(channel[1]);
    std::string in;
    char buffer[4096];
    // Drained before waitpid, because a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) in.append(buffer, size_t(n));
    close(channel[0]);
    int status = 0;
    // A child killed by a signal fails WIFEXITED, which is how a crash inside assimp shows up
    // here.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        in.empty())
        return AssimpResult::Crashed;
    if (in[0] == 'R') {
        *error = in.substr(1);
        return AssimpResult::Refused;
    }
    unsigned long long triangles = 0;
    double b[6] = {};
    const size_t line = in.find('\n');
    std::sscanf(in.c_str() + 1, "%llu %u %u %lg %lg %lg %lg %lg %lg", &triangles, &s->bones, &s->animations,
                &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    s->triangles = triangles;
    s->min = {float(b[0]), float(b[1]), float(b[2])};
    s->max = {float(b[3]), float(b[4]), float(b[5])};
    // Starts at the newline ending the figures: after "\nbrick\nwood" the set holds brick and
    // wood. Without textures there is no newline and the loop is skipped.
    for (size_t at = line; at != std::string::npos && at < in.size();) {
        const size_t next = in.find('\n', at + 1);
        s->textures.insert(in.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        at = next;
    }
    return AssimpResult::Read;
}
#endif

}  // namespace korvo::test
