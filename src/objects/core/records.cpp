// Constructors and destructors of the model records: the defaults every record starts with and
// the ownership rules (each owned block freed exactly once, sibling and track chains walked
// rather than recursed so that long chains cannot exhaust the stack).
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "objects/core/pools_internal.h"
#include "objects/core/records_internal.h"

namespace korvo::objects {

void CopyName(char (&field)[NameSize], const char* text) {
    if (!text) {
        field[0] = 0;
        return;
    }
    const size_t n = strnlen(text, NameSize - 1);
    std::memcpy(field, text, n);
    field[n] = 0;
}

void* AllocateZeroed(uint64_t count, uint64_t size) {
    if (count == 0 || size == 0) return nullptr;
    if (count > UINT64_MAX / size || count * size > SIZE_MAX / 2) return nullptr;
    return std::calloc(size_t(count), size_t(size));
}

void* AllocateUncleared(uint64_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX / 2) return nullptr;
    return std::malloc(size_t(bytes));
}

void FreeBlock(void* block) { std::free(block); }

// ---- CollisionBlock, PositionBlock ----------------------------------------------------------------

CollisionBlock::CollisionBlock() {
    Zero();
    collisionOn = 1;
    collisionType = 2;
    autoCollisionFlag = 1;
}

void CollisionBlock::Zero() {
    boxMin = boxMax = centre = centreOffset = Vec3{};
    radius = scaledRadius = cullRadius = scaledCullRadius = 0;
    collisionOn = moved = collisionCurrent = 0;
    collisionType = 0;
    sphereFlag = boundsFixed = 0;
    lastHit = autoCollisionMode = 0;
    autoCollisionFlag = 0;
    universeValue = universeSampling = 0;
}

PositionBlock::PositionBlock() {
    worldMatrix = math::Identity();
    freeRotationMatrix = math::Identity();
}

// ---- Bones and texture slots ------------------------------------------------------------------

BoneRecord::~BoneRecord() {
    FreeArray(vertexIndices);
    FreeArray(weights);
}

TextureSlot::~TextureSlot() {
    ReleaseSlotTexture(ownedTexture);
    ownedTexture = nullptr;
}

void TextureSlot::CopyFrom(const TextureSlot& o) {
    if (this == &o) return;
    if (o.ownedTexture) o.ownedTexture->AddRef();
    ReleaseSlotTexture(ownedTexture);
    std::memcpy(fileName, o.fileName, NameSize);
    imageNumber = o.imageNumber;
    texture = o.texture;
    ownedTexture = o.ownedTexture;
    stage = o.stage;
    colourOp = o.colourOp;
    colourArg1 = o.colourArg1;
    colourArg2 = o.colourArg2;
    addressU = o.addressU;
    addressV = o.addressV;
    magFilter = o.magFilter;
    minFilter = o.minFilter;
    mipFilter = o.mipFilter;
    texCoordMode = o.texCoordMode;
    slotValue1 = o.slotValue1;
    slotValue2 = o.slotValue2;
}

// ---- MeshRecord -------------------------------------------------------------------------------

MeshRecord::MeshRecord() { SetDefaults(); }

void MeshRecord::SetDefaults() {
    // The whole record is zeroed first (its collision block included), then the defaults are set.
    savedFvf = fvf = vertexSize = 0;
    hiddenDrawMode = 0;
    baseVertices = vertices = nullptr;
    indices = nullptr;
    vertexCount = indexCount = 0;
    primitiveType = 4;
    drawVertexCount = drawPrimitiveCount = 0;
    binding = nullptr;
    hasEffect = usesPixelShader = effectShared = 0;
    std::memset(declaration, 0, sizeof declaration);
    vertexShader = nullptr;
    declarationObject = nullptr;
    pixelShader = nullptr;
    effect = nullptr;
    std::memset(effectFile, 0, sizeof effectFile);
    bones = nullptr;
    boneCount = 0;
    boneFrames = nullptr;
    boneMatrices = nullptr;
    materialOn = alphaFactorOn = multiMaterialOn = 0;
    textureCount = multiMaterialCount = 0;
    alphaFactor = 0;
    textures = nullptr;
    multiMaterials = nullptr;
    sourceMaterials = nullptr;
    std::memset(&material, 0, sizeof material);
    material.diffuse = {1, 1, 1, 1};
    material.ambient = {1, 1, 1, 1};
    faceMaterials = nullptr;
    verticesChanged = layoutChanged = inWorldSpace = 0;
    visitCounter = 0;
    shaderSkinning = 0;
    coverageClass = occluderCode = 0;
    wireframe = 0;
    lighting = culling = fog = ambient = 1;
    transparency = 0;
    alphaTestMode = 0;
    ghost = 0;
    visible = zRead = zWrite = 1;
    ghostMode = 2;
    depthBiasOn = 0;
    slopeScaleDepthBias = depthBias = 0;
    cullDirection = 0;
    showBounds = 0;
    mipmapLodBias = 0;
    morphFrames = nullptr;
    morphFrameCount = 0;
    morphState = morphFrame = 0;
    cameraRelative = 0;
    collision.Zero();
}

MeshRecord::~MeshRecord() {
    if (effect && !effectShared) delete effect;
    effect = nullptr;
    // The shader objects are reference counted: a mesh holds one reference to each it keeps.
    if (vertexShader) vertexShader->Release();
    if (declarationObject) declarationObject->Release();
    if (pixelShader) pixelShader->Release();
    vertexShader = nullptr;
    declarationObject = nullptr;
    pixelShader = nullptr;
    FreeArray(baseVertices);
    FreeArray(vertices);
    FreeArray(indices);
    delete[] bones;
    bones = nullptr;
    FreeArray(boneFrames);
    FreeArray(boneMatrices);
    FreeArray(sourceMaterials);
    delete[] textures;
    textures = nullptr;
    FreeArray(multiMaterials);
    delete binding;
    binding = nullptr;
    FreeArray(faceMaterials);
    delete[] morphFrames;
    morphFrames = nullptr;
}

bool DeleteMeshRecord(MeshRecord* mesh) {
    delete mesh;
    return true;
}

bool DestroyMeshRecord(MeshRecord* mesh) { return DeleteMeshRecord(mesh); }

// ---- FrameRecord ------------------------------------------------------------------------------

FrameRecord::FrameRecord() {
    fileMatrix = animatedMatrix = combinedMatrix = worldMatrix = math::Identity();
    overrideMatrix = localMatrix = math::Identity();
}

void FrameRecord::DestroyOwned() {
    delete mesh;
    delete shadowMesh;
    delete boxBoundsMesh;
    delete boundSphereMesh;
    delete lodMesh1;
    delete lodMesh2;
    mesh = shadowMesh = boxBoundsMesh = boundSphereMesh = lodMesh1 = lodMesh2 = nullptr;
    // The frames below and after this one are deleted one at a time from a list linked through
    // their siblings: each frame's children are moved into the list in its place before it goes,
    // so that every deletion ends at its own frame and neither a long chain of siblings nor a
    // deep nesting of children needs deep recursion.
    FrameRecord* pending = firstChild;
    firstChild = nullptr;
    if (pending) {
        FrameRecord* last = pending;
        while (last->nextSibling) last = last->nextSibling;
        last->nextSibling = nextSibling;
    } else {
        pending = nextSibling;
    }
    nextSibling = nullptr;
    while (pending) {
        FrameRecord* f = pending;
        pending = f->nextSibling;
        f->nextSibling = nullptr;
        if (FrameRecord* c = f->firstChild) {
            f->firstChild = nullptr;
            FrameRecord* last = c;
            while (last->nextSibling) last = last->nextSibling;
            last->nextSibling = pending;
            pending = c;
        }
        delete f;
    }
}

FrameRecord::~FrameRecord() { DestroyOwned(); }

void FrameRecord::MoveFrom(FrameRecord& o) {
    if (this == &o) return;
    DestroyOwned();
    std::memcpy(name, o.name, NameSize);
    limbNumber = o.limbNumber;
    parent = o.parent;
    firstChild = o.firstChild;
    nextSibling = o.nextSibling;
    fileMatrix = o.fileMatrix;
    animatedMatrix = o.animatedMatrix;
    combinedMatrix = o.combinedMatrix;
    worldMatrix = o.worldMatrix;
    useOverrideMatrix = o.useOverrideMatrix;
    overrideMatrix = o.overrideMatrix;
    localMatrix = o.localMatrix;
    offset = o.offset;
    scale = o.scale;
    rotation = o.rotation;
    worldPosition = o.worldPosition;
    worldAngles = o.worldAngles;
    worldValid = o.worldValid;
    mesh = o.mesh;
    shadowMesh = o.shadowMesh;
    boxBoundsMesh = o.boxBoundsMesh;
    boundSphereMesh = o.boundSphereMesh;
    lodMesh1 = o.lodMesh1;
    lodMesh2 = o.lodMesh2;
    for (FrameRecord* c = firstChild; c; c = c->nextSibling) c->parent = this;
    o.firstChild = o.nextSibling = nullptr;
    o.mesh = o.shadowMesh = o.boxBoundsMesh = o.boundSphereMesh = o.lodMesh1 = o.lodMesh2 = nullptr;
    o.parent = nullptr;
}

// ---- Animation --------------------------------------------------------------------------------

void AnimationTrack::FreeFrameMatrices() {
    if (frameMatrices) {
        for (uint32_t i = 0; i < frameMatrixFrames; ++i) FreeArray(frameMatrices[i]);
    }
    FreeArray(frameMatrices);
}

AnimationTrack::~AnimationTrack() {
    FreeArray(frameValues);
    FreeFrameMatrices();
    FreeArray(positionKeys);
    FreeArray(rotationKeys);
    FreeArray(scaleKeys);
    FreeArray(matrixKeys);
    AnimationTrack* t = nextTrack;
    nextTrack = nullptr;
    while (t) {
        AnimationTrack* next = t->nextTrack;
        t->nextTrack = nullptr;
        delete t;
        t = next;
    }
}

void AnimationSet::FreeFrameBounds() {
    FreeArray(frameBoxMin);
    FreeArray(frameBoxMax);
    FreeArray(frameCentre);
    FreeArray(frameRadius);
}

AnimationSet::~AnimationSet() {
    FreeFrameBounds();
    delete firstTrack;
    firstTrack = nullptr;
    AnimationSet* s = nextSet;
    nextSet = nullptr;
    while (s) {
        AnimationSet* next = s->nextSet;
        s->nextSet = nullptr;
        delete s;
        s = next;
    }
}

// ---- ObjectRecord -----------------------------------------------------------------------------

ObjectRecord::ObjectRecord() = default;

namespace {

// Marks in `meshes` every mesh that a frame of the tree carries as its mesh: those die with the
// tree, so the list must not delete them again.
void ForgetLimbMeshesOfAnyTree(FrameRecord* first, MeshRecord** meshes, int32_t count) {
    std::unordered_set<const MeshRecord*> carried;
    std::vector<FrameRecord*> chains;  // sibling chains still to visit: children pushed, siblings walked
    if (first) chains.push_back(first);
    while (!chains.empty()) {
        FrameRecord* f = chains.back();
        chains.pop_back();
        for (; f; f = f->nextSibling) {
            if (f->mesh) carried.insert(f->mesh);
            if (f->firstChild) chains.push_back(f->firstChild);
        }
    }
    for (int32_t i = 0; i < count; ++i)
        if (carried.count(meshes[i])) meshes[i] = nullptr;
}

// The same for the common tree of a few frames, without an allocation: their meshes are gathered
// on the stack and each listed mesh is looked for among them. A larger tree takes the set.
void ForgetLimbMeshes(FrameRecord* first, MeshRecord** meshes, int32_t count) {
    constexpr int Few = 16;
    const MeshRecord* carried[Few];
    FrameRecord* chains[Few];
    int carriedCount = 0, chainCount = 0;
    if (first) chains[chainCount++] = first;
    while (chainCount > 0) {
        for (FrameRecord* f = chains[--chainCount]; f; f = f->nextSibling) {
            if ((f->mesh && carriedCount == Few) || (f->firstChild && chainCount == Few))
                return ForgetLimbMeshesOfAnyTree(first, meshes, count);
            if (f->mesh) carried[carriedCount++] = f->mesh;
            if (f->firstChild) chains[chainCount++] = f->firstChild;
        }
    }
    for (int32_t i = 0; i < count; ++i)
        for (int k = 0; k < carriedCount; ++k)
            if (meshes[i] == carried[k]) {
                meshes[i] = nullptr;
                break;
            }
}

}  // namespace

ObjectRecord::~ObjectRecord() {
    const int32_t listed = meshCount < 0 ? -meshCount : meshCount;
    if (meshes && listed > 0) ForgetLimbMeshes(rootFrame, meshes, listed);
    FreeArray(limbVisibility);
    delete rootFrame;
    rootFrame = nullptr;
    delete animationSets;
    animationSets = nullptr;
    FreeArray(limbs);
    if (meshes)
        for (int32_t i = 0; i < listed; ++i) delete meshes[i];
    FreeArray(meshes);
    FreeArray(customData);
    FreeArray(deleteCallbacks);
}

}  // namespace korvo::objects
