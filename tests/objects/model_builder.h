// Objects made in memory for the model-format, table and animation tests, the fuzz corpora and the
// benchmark: small meshes in an FVF or a declaration, and one object that carries every kind of
// record the model format stores. Header-only.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "objects/objects_internal.h"

namespace korvo::test {

using math::Matrix;
using objects::AnimationSet;
using objects::AnimationTrack;
using objects::FrameRecord;
using objects::MeshRecord;
using objects::ObjectRecord;

constexpr uint32_t FvfPosNormTex = 0x112;  // position, normal, one texture set: 32 bytes

// Arrays hung on records come from the library's allocator, the counterpart of FreeArray. Bones,
// texture slots and morph frames are made with new[] in the functions below instead, so keep to
// the form a field already uses.
template <class T>
T* Array(size_t n) {
    return objects::AllocateArray<T>(n);
}

// A grid-like indexed triangle list in the position-normal-texture format.
inline MeshRecord* MakeFvfMesh(uint32_t vertices, uint32_t triangles, float seed = 1.0f) {
    auto* m = new MeshRecord;
    m->fvf = FvfPosNormTex;
    m->vertexSize = 32;
    m->vertexCount = vertices;
    m->vertices = Array<uint8_t>(size_t(vertices) * 32);
    auto* f = reinterpret_cast<float*>(m->vertices);
    for (uint32_t v = 0; v < vertices; ++v) {
        float* p = f + v * 8;
        // Rows of 17 along x, one unit apart: with seed 2, vertex 20 lies at x = 2 + 3, y = 1 + 1
        // and z = 0 - 2.
        p[0] = seed + float(v % 17);
        p[1] = seed * 0.5f + float(v / 17);
        p[2] = float(v % 5) - 2.0f;
        p[3] = 0;
        p[4] = 1;
        p[5] = 0;
        p[6] = float(v % 3) * 0.5f;
        p[7] = float(v % 7) * 0.25f;
    }
    if (triangles) {
        m->indexCount = triangles * 3;
        m->indices = Array<uint16_t>(m->indexCount);
        // The modulo keeps each index inside the vertices, as the loader refuses one past them.
        // With 12 vertices the first two triangles are 0, 7, 2 and 10, 5, 0.
        for (uint32_t i = 0; i < m->indexCount; ++i) m->indices[i] = uint16_t((i * 7 + i / 3) % vertices);
    }
    m->primitiveType = 4;
    m->drawVertexCount = vertices;
    m->drawPrimitiveCount = triangles ? triangles : vertices / 3;
    return m;
}

// A mesh described by a declaration: float3 position, colour, float2 texture (24 bytes).
inline MeshRecord* MakeDeclarationMesh(uint32_t vertices) {
    auto* m = new MeshRecord;
    // An FVF of 0 makes the writer store the declaration, so the elements below have to describe
    // the whole 24-byte vertex: offsets 0, 12 and 16, with the last element 8 bytes long.
    m->fvf = 0;
    m->vertexSize = 24;
    m->declaration[0] = {0, 0, gfx::DeclFloat3, 0, gfx::DeclUsagePosition, 0};
    m->declaration[1] = {0, 12, gfx::DeclColor, 0, gfx::DeclUsageColor, 0};
    m->declaration[2] = {0, 16, gfx::DeclFloat2, 0, gfx::DeclUsageTexCoord, 0};
    // The end element has to follow the last one in use; a declaration without it is refused on
    // load.
    m->declaration[3] = gfx::DeclEnd;
    m->vertexCount = vertices;
    m->vertices = Array<uint8_t>(size_t(vertices) * 24);
    for (uint32_t v = 0; v < vertices; ++v) {
        float p[3] = {float(v), float(v) * 2.0f, -float(v)};
        // Alpha stays 0xFF and the low three bytes are v, 2v and 3v, so vertex 5 gets 0xFF050A0F.
        // From v = 86 on, 3v no longer fits its byte and carries into the next.
        const uint32_t colour = 0xFF000000u | v * 0x010203u;
        std::memcpy(m->vertices + v * 24, p, 12);
        // Bytes 16 to 23, the texture coordinates, keep whatever Array returned.
        std::memcpy(m->vertices + v * 24 + 12, &colour, 4);
    }
    m->primitiveType = 4;
    m->drawVertexCount = vertices;
    m->drawPrimitiveCount = vertices / 3;
    return m;
}

// Only the name and the mesh are set. The caller links parent, child and sibling itself, and the
// parent link is separate from firstChild.
inline FrameRecord* MakeFrame(const char* name, MeshRecord* mesh = nullptr) {
    auto* f = new FrameRecord;
    objects::CopyName(f->name, name);
    f->mesh = mesh;
    return f;
}

// The mesh needs its vertices first, and at least as many as there are names: the first influence
// is the bone's own number, unreduced, and only the second wraps round. With 3 vertices, bone 2
// would touch vertices 2 and 0.
inline void GiveBones(MeshRecord* m, const std::vector<const char*>& names) {
    m->boneCount = uint32_t(names.size());
    m->bones = new objects::BoneRecord[names.size()];
    for (size_t b = 0; b < names.size(); ++b) {
        objects::BoneRecord& bone = m->bones[b];
        objects::CopyName(bone.name, names[b]);
        bone.influenceCount = 2;
        bone.vertexIndices = Array<uint32_t>(2);
        bone.weights = Array<float>(2);
        bone.vertexIndices[0] = uint32_t(b);
        bone.vertexIndices[1] = uint32_t(b + 1) % m->vertexCount;
        bone.weights[0] = 0.25f;
        bone.weights[1] = 0.75f;
        bone.offsetMatrix = math::Translation(float(b), 2, 3);
    }
}

inline void GiveTextures(MeshRecord* m) {
    m->textureCount = 2;
    m->textures = new objects::TextureSlot[2];
    objects::CopyName(m->textures[0].fileName, "stone.png");
    objects::CopyName(m->textures[1].fileName, "detail.dds");
    m->textures[1].stage = 1;
    m->textures[1].colourOp = 4;
    m->textures[1].texCoordMode = 12;
    m->textures[1].slotValue1 = 7;
    m->textures[1].slotValue2 = 9;
    m->textures[0].imageNumber = 42;  // not stored
}

// The mesh needs its indices first, at least 3 of them, or the unsigned subtractions below wrap.
// The two ranges cover the index array without a gap: of 18 indices, range 0 takes the first 3
// (one triangle) and range 1 the other 15 (five).
inline void GiveMaterials(MeshRecord* m) {
    m->multiMaterialOn = 1;
    m->multiMaterialCount = 2;
    m->multiMaterials = Array<objects::MultiMaterialRecord>(2);
    objects::CopyName(m->multiMaterials[0].name, "a.png");
    objects::CopyName(m->multiMaterials[1].name, "b.png");
    m->multiMaterials[0].material.diffuse = {0.5f, 0.25f, 1, 1};
    m->multiMaterials[0].indexCount = 3;
    m->multiMaterials[0].primitiveCount = 1;
    m->multiMaterials[1].startIndex = 3;
    m->multiMaterials[1].indexCount = m->indexCount - 3;
    m->multiMaterials[1].primitiveCount = (m->indexCount - 3) / 3;
}

inline AnimationTrack* MakeTrack(const char* name, uint32_t keys) {
    auto* t = new AnimationTrack;
    objects::CopyName(t->frameName, name);
    t->positionKeyCount = t->rotationKeyCount = t->scaleKeyCount = keys;
    t->positionKeys = Array<objects::AnimationVectorKey>(keys);
    t->rotationKeys = Array<objects::AnimationRotationKey>(keys);
    t->scaleKeys = Array<objects::AnimationVectorKey>(keys);
    for (uint32_t k = 0; k < keys; ++k) {
        const uint32_t time = k * 10;
        // The last vector matches the change per unit of time: x rises by 1 over the 10 units
        // between keys, hence 0.1. The scale keys do the same in y.
        t->positionKeys[k] = {time, {float(k), 0, 0}, {0.1f, 0, 0}};
        // A turn of 0.3 radians per key about y. A unit quaternion holds the sine and cosine of
        // half the angle, so key 2, turned by 0.6, uses 0.3.
        const float half = 0.5f * float(k) * 0.3f;
        t->rotationKeys[k] = {time, 0, std::sin(half), 0, std::cos(half)};
        t->scaleKeys[k] = {time, {1, 1 + float(k), 1}, {0, 0.1f, 0}};
    }
    return t;
}

// Every kind of record: a root with an indexed FVF mesh (bones, texture slots, material ranges,
// morph frames, an effect name), children and siblings, a declaration mesh, a point list, an
// animation with every key kind and a track of sampled matrices, and custom data.
inline ObjectRecord* MakeRichObject() {
    auto* o = new ObjectRecord;
    MeshRecord* body = MakeFvfMesh(12, 6, 2.0f);
    GiveBones(body, {"root", "arm", "hand"});
    GiveTextures(body);
    GiveMaterials(body);
    body->materialOn = 1;
    body->material.specular = {0.1f, 0.2f, 0.3f, 0.4f};
    body->material.power = 12;
    body->wireframe = 1;
    body->lighting = 0;
    body->ghost = 1;
    body->ghostMode = 4;
    body->depthBiasOn = 1;
    body->slopeScaleDepthBias = 0.5f;
    body->depthBias = -0.25f;
    body->zWrite = 0;
    body->alphaTestMode = 3;
    body->cameraRelative = 1;
    body->hasEffect = 1;
    objects::CopyName(body->effectFile, "effects\\shiny.fx");
    body->collision.universeValue = -17;
    body->morphFrameCount = 2;
    body->morphFrames = new FrameRecord[2];
    for (uint32_t i = 0; i < 2; ++i) {
        objects::CopyName(body->morphFrames[i].name, i ? "morph1" : "morph0");
        // Each morph mesh has the body's 12 vertices and no indices; the seeds 3 and 4 tell the
        // two apart after a load.
        body->morphFrames[i].mesh = MakeFvfMesh(12, 0, 3.0f + float(i));
    }
    FrameRecord* root = MakeFrame("root", body);
    root->fileMatrix = math::Translation(1, 2, 3);
    root->offset = {0.5f, 0, 0};
    root->rotation = {0, 45, 0};
    root->scale = {1, 2, 1};
    FrameRecord* arm = MakeFrame("arm", MakeDeclarationMesh(6));
    FrameRecord* leg = MakeFrame("leg");
    FrameRecord* hand = MakeFrame("hand", MakeFvfMesh(9, 0, 5.0f));
    hand->mesh->primitiveType = 1;
    // One primitive for each vertex replaces the 9 / 3 that MakeFvfMesh set.
    hand->mesh->drawPrimitiveCount = 9;
    FrameRecord* extra = MakeFrame("extra", MakeFvfMesh(4, 2, 6.0f));
    root->firstChild = arm;
    arm->parent = leg->parent = root;
    arm->nextSibling = leg;
    arm->firstChild = hand;
    hand->parent = arm;
    root->nextSibling = extra;
    o->rootFrame = root;

    auto* set = new AnimationSet;
    objects::CopyName(set->name, "walk");
    // Equal to the time of the last key in the longest track: 4 keys at 0, 10, 20 and 30.
    set->length = 30;
    AnimationTrack* t0 = MakeTrack("root", 4);
    t0->positionInterpolation = 2;  // not stored
    AnimationTrack* t1 = MakeTrack("arm", 2);
    t1->matrixKeyCount = 2;
    t1->matrixKeys = Array<objects::AnimationMatrixKey>(2);
    t1->matrixKeys[0] = {0, math::RotationX(0.5f), math::Identity()};
    t1->matrixKeys[1] = {29, math::RotationX(1.0f), Matrix{}};
    AnimationTrack* t2 = MakeTrack("hand", 1);
    t2->noFrameMatrices = 0;
    t2->frameValueCount = 9;
    t2->frameValues = Array<uint32_t>(9);
    for (uint32_t i = 0; i < 9; ++i) t2->frameValues[i] = i % 2;
    t2->frameMatrixFrames = 3;
    t2->frameMatrixCount = 2;
    // One pointer for each sampled frame, each to its own array of frameMatrixCount matrices, so
    // both counts must agree with what the loop allocates. The y scale f + 1 marks the frame:
    // frame 2 holds 3.
    t2->frameMatrices = Array<Matrix*>(3);
    for (uint32_t f = 0; f < 3; ++f) {
        t2->frameMatrices[f] = Array<Matrix>(2);
        t2->frameMatrices[f][0] = math::Translation(float(f), 0, 0);
        t2->frameMatrices[f][1] = math::Scaling(1, float(f + 1), 1);
    }
    t2->matrixKeySource = t1;  // not stored
    t0->nextTrack = t1;
    t1->nextTrack = t2;
    set->firstTrack = t0;
    o->animationSets = set;
    o->customDataSize = 10;
    o->customData = Array<uint8_t>(10);
    for (int i = 0; i < 10; ++i) o->customData[i] = uint8_t(0xA0 + i);
    return o;
}

// An empty result means that the writer refused the object. The block belongs to the caller after
// a successful save, so it is copied and then released here.
inline std::vector<uint8_t> SaveToBytes(const ObjectRecord* o) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (!objects::SaveObjectToBlock(o, &block, &size)) return {};
    std::vector<uint8_t> bytes(block, block + size);
    delete[] block;
    return bytes;
}

// Damages saved bytes the way a hostile file would: the first mesh's morph-frame count (block
// 138, count 0) becomes `count`, each frame only its 8-byte end marker. False without such a mesh.
inline bool ClaimEmptyMorphFrames(std::vector<uint8_t>& b, uint32_t count) {
    // The scan starts after the 24-byte file header and moves one byte at a time, because names of
    // any length leave blocks unaligned.
    for (size_t at = 24; at + 12 <= b.size(); ++at) {
        uint32_t head[3];
        std::memcpy(head, b.data() + at, 12);
        // A mesh that already has morph frames does not match, so the scan goes on to one whose
        // count is 0.
        if (head[0] != 138 || head[1] != 4 || head[2] != 0) continue;
        std::memcpy(b.data() + at + 8, &count, 4);
        // An end marker is a zero code and a zero size, so `count` of them are just count * 8 zero
        // bytes: 100000 frames add 800000 bytes. The sizes declared by the enclosing blocks are
        // left as they were.
        b.insert(b.begin() + ptrdiff_t(at + 12), size_t(count) * 8, uint8_t(0));
        return true;
    }
    return false;
}

}  // namespace korvo::test
