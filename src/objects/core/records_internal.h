// The model records of the 3-D object library: an object is a tree of frames (limbs) carrying
// meshes with their bones, texture slots and material ranges, plus animation sets whose tracks
// animate the frames. Plain structures with constructors that set the defaults and destructors
// that free exactly what each record owns. Shared by the whole library and the model converters.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/gfx/gfx.h"
#include "platform/math/math3d.h"

namespace korvo::effect {
class Effect;
struct HandleTag;
using Handle = const HandleTag*;
}  // namespace korvo::effect

namespace korvo::objects {

static_assert(std::endian::native == std::endian::little, "the model records are stored little-endian");

using math::Matrix;
using math::Vec3;

constexpr int NameSize = 256;  // every name field: NUL-terminated, at most 255 characters
constexpr int DeclarationSize = 65;

// Copies `text` into a 256-byte name field, cut to 255 characters.
void CopyName(char (&field)[NameSize], const char* text);

// The Direct3D material: diffuse, ambient, specular, emissive (r, g, b, a each) and power.
using Material = gfx::Material;
static_assert(sizeof(Material) == 68);
static_assert(sizeof(gfx::VertexElement) == 8);

struct FrameRecord;
struct MeshRecord;

// The effect attached to a mesh (the effect classes are in effect_classes_internal.h; the
// operations are defined in effect_classes.cpp and effect_prepare.cpp). The mesh deletes an effect
// it owns through the virtual destructor. The renderer draws a mesh with an effect as Start, then
// for each pass BeginPass and EndPass, then End; an effect that holds no compiled effect (Active
// false) draws its passes through the texture stages. A new effect holds no compiled effect:
// Start gives 0 passes.
class cSpecialEffect {
  public:
    // The 26 parameter slots the engine fills before each draw, in the order they are cleared.
    enum HandleSlot : int {
        HWorld,
        HView,
        HProjection,
        HWorldView,
        HViewProjection,
        HWorldViewProjection,
        HWorldViewInverse,
        HWorldInverse,
        HViewInverse,
        HWorldTranspose,
        HWorldInverseTranspose,
        HViewTranspose,
        HViewInverseTranspose,
        HProjectionTranspose,
        HViewProjectionTranspose,
        HWorldViewProjectionTranspose,
        HCameraPosition,
        HEyePosition,
        HLightDirection,
        HObjectLightDirection,
        HLightPosition,
        HTime,
        HSinTime,
        HMeshRadius,
        HAlpha,
        HBonePalette,
        HandleSlotCount
    };
    static constexpr int MaxTextureParameters = 8;

    cSpecialEffect() = default;
    cSpecialEffect(const cSpecialEffect&) = delete;
    cSpecialEffect& operator=(const cSpecialEffect&) = delete;
    // Deletes the own mesh, releases the effect, frees the model name.
    virtual ~cSpecialEffect();

    // Finds, compiles (repairing when it must) and scans the effect file; true when a valid
    // technique is current. loadModel loads the "XFile" model, loadTextures the annotated textures.
    virtual bool Load(const char* file, uint8_t loadModel, uint8_t loadTextures);
    // The effect's own model (when it has one) replaces the mesh's geometry; always true.
    virtual bool ApplyEffectMesh(MeshRecord* mesh);
    // Adds the vertex components the effect reads (unless noPreparation) and renews the mesh's
    // base vertices.
    virtual void PrepareMesh(MeshRecord* mesh);
    // The number of passes to draw the mesh with (0: nothing is drawn); `world` is the world
    // transform in use (the effect reads the device's).
    virtual uint32_t Start(MeshRecord* mesh, const math::Matrix& world);
    virtual void End();
    virtual bool Active() const;
    virtual void BeginPass(uint32_t pass);
    virtual void EndPass();

    // Binds (clear 0, handle set), queries (clear 0, handle null) or clears (clear set) the slot
    // of a semantic name; see effect_classes.cpp.
    bool BindSemantic(const char* name, effect::Handle handle, int ignored, int clear);
    bool BindSemanticName(const char* name, effect::Handle handle);
    bool ScanParameters(uint8_t loadModel, uint8_t loadTextures);
    // Computes the engine's values into EffectConstantBlock and sets every bound parameter.
    void UploadConstants(MeshRecord* mesh);

    effect::Effect* effect = nullptr;  // owned
    char effectFile[NameSize] = {};    // the name given to Load
    const char* creator = nullptr;     // the effect's description
    uint32_t parameterCount = 0, techniqueCount = 0, functionCount = 0;
    uint8_t transpose = 0;  // base matrices uploaded transposed, the transpose group untransposed
    effect::Handle handles[HandleSlotCount] = {};
    char* modelName = nullptr;  // the "XFile" string, owned
    uint8_t needsNormals = 0;   // PrepareMesh adds normals to meshes without them
    uint32_t usesColour = 0, usesTangent = 0, usesBinormal = 0;  // some vertex shader reads them
    uint32_t usesBonePalette = 0;
    uint8_t texturesFromAnnotations = 0;
    // File-named texture parameters (when textures are not loaded from annotations): Start binds
    // the mesh's texture slots to them in order. Counts past 8 are counted but not stored.
    int32_t textureCount = 0;
    int32_t textureParameters[MaxTextureParameters] = {};
    MeshRecord* ownMesh = nullptr;  // the "XFile" model, owned
    uint8_t noPreparation = 0;      // PrepareMesh adds nothing
    // Bit s: the effect's own texture for stage s could not be loaded; the mesh's is bound there.
    uint32_t failedTextureMask = 0;
};

// ---- Key records (stored in files exactly as they lie in memory) ------------------------------
struct AnimationVectorKey {
    uint32_t time;  // frame number
    Vec3 value;
    Vec3 delta;  // change of value per frame towards the next key
};
struct AnimationRotationKey {
    uint32_t time;
    float x, y, z, w;  // quaternion
};
struct AnimationMatrixKey {
    uint32_t time;
    Matrix value;
    Matrix delta;  // change per frame, element by element
};
static_assert(sizeof(AnimationVectorKey) == 28 && sizeof(AnimationRotationKey) == 20 &&
              sizeof(AnimationMatrixKey) == 132);

// ---- Bounds and collision settings (in the object and in every mesh) ---------------------------
struct CollisionBlock {
    CollisionBlock();  // zero, then collisionOn 1, collisionType 2, autoCollisionFlag 1
    // What the pair tests read of every object come first, side by side.
    uint8_t collisionOn = 1;
    uint8_t collisionCurrent = 0;
    uint8_t sphereFlag = 0;
    uint8_t boundsFixed = 0;
    int32_t collisionType = 2;  // 1 sphere, 2 box, 3 polygon
    float radius = 0;
    Vec3 boxMin, boxMax, centreOffset;
    Vec3 centre;
    float scaledRadius = 0, cullRadius = 0, scaledCullRadius = 0;
    uint8_t moved = 0;
    int32_t lastHit = 0;
    int32_t lastLimbHit = -1;  // LimbHit's memory of the limb last reported; -1 between contacts
    int32_t autoCollisionMode = 0;
    uint8_t autoCollisionFlag = 1;
    int32_t universeValue = 0;
    int32_t universeSampling = 0;

    void Zero();  // every field 0 (a mesh's block)
};

// ---- Placement of an object -------------------------------------------------------------------
struct PositionBlock {
    PositionBlock();
    // What the pair tests read of every object come first, side by side: the world matrix's
    // translation (its last row) lies next to the position and scale. What every frame reads and
    // writes of a moving object follows it (its angles, their previous values, the matrices the
    // world matrix is built from), so that placing, drawing and saving an object touch few lines.
    Matrix worldMatrix;  // identity
    Vec3 position;
    Vec3 scale{1, 1, 1};
    uint8_t freeRotation = 0;
    uint8_t usePivot = 0;
    uint8_t glued = 0;
    uint8_t worldLocked = 0;
    Vec3 angle;
    Vec3 previousPosition, previousAngle;
    int32_t gluedObject = 0;
    int32_t gluedLimb = 0;
    int32_t rotationOrder = 0;  // 0: x, y, z; 1: z, y, x
    float cameraDistance = 0;
    Matrix rotationMatrix, scaleRotation;
    Matrix freeRotationMatrix;  // identity
    Matrix previousRotation;
    Vec3 look{0, 0, 1}, up{0, 1, 0}, right{1, 0, 0};
    Matrix pivotMatrix;
};

// ---- Meshes -----------------------------------------------------------------------------------
struct BoneRecord {
    BoneRecord() = default;
    ~BoneRecord();
    BoneRecord(const BoneRecord&) = delete;
    BoneRecord& operator=(const BoneRecord&) = delete;
    char name[NameSize] = {};
    uint32_t influenceCount = 0;
    uint32_t* vertexIndices = nullptr;  // influenceCount entries, owned
    float* weights = nullptr;           // influenceCount entries, owned
    Matrix offsetMatrix;                // mesh space to bone space
};

struct TextureSlot {
    TextureSlot() = default;
    ~TextureSlot();
    TextureSlot(const TextureSlot&) = delete;
    TextureSlot& operator=(const TextureSlot&) = delete;
    // Copies every field; the copy holds its own reference to an owned texture.
    void CopyFrom(const TextureSlot& other);
    char fileName[NameSize] = {};
    int32_t imageNumber = 0;
    gfx::BaseTexture* texture = nullptr;       // in use, not owned
    gfx::BaseTexture* ownedTexture = nullptr;  // released by the destructor
    uint32_t stage = 0;
    uint32_t colourOp = 2;
    uint32_t colourArg1 = 0, colourArg2 = 0;
    uint32_t addressU = 1, addressV = 1;
    uint32_t magFilter = 2, minFilter = 2, mipFilter = 2;
    uint32_t texCoordMode = 0;
    uint32_t slotValue1 = 0, slotValue2 = 0;
};

// Lets go of one reference to a texture a slot owned. A cube texture whose faces images are
// linked to (LinkCubeTextureToImages) is kept alive by the links until no slot holds it any
// more: then the links that still name it are cleared and it goes, so that no image (and no
// camera rendering into a linked face) is left naming a freed texture.
void ReleaseSlotTexture(gfx::BaseTexture* texture);

// One material range; the array is allocated zeroed as a whole (no constructor).
struct MultiMaterialRecord {
    char name[NameSize];
    gfx::BaseTexture* texture;  // not owned
    Material material;
    uint32_t startIndex;
    uint32_t indexCount;
    uint32_t primitiveCount;
};

// A material as a loader read it, with its texture name (the name belongs to the loader).
struct SourceMaterial {
    Material material;
    const char* textureName;
};

struct MeshBufferBinding;

struct MeshRecord {
    MeshRecord();
    ~MeshRecord();
    MeshRecord(const MeshRecord&) = delete;
    MeshRecord& operator=(const MeshRecord&) = delete;

    uint32_t savedFvf;
    uint32_t fvf;  // 0: the layout is `declaration`
    uint32_t vertexSize;
    int32_t hiddenDrawMode;
    uint8_t* baseVertices;  // owned
    uint8_t* vertices;      // vertexCount x vertexSize bytes, owned
    uint16_t* indices;      // indexCount entries, owned
    uint32_t vertexCount;
    uint32_t indexCount;
    int32_t primitiveType;  // 1 point list, 4 triangle list, 5 strip, 6 fan
    uint32_t drawVertexCount;
    uint32_t drawPrimitiveCount;
    MeshBufferBinding* binding;  // owned
    uint8_t hasEffect;
    uint8_t usesPixelShader;
    uint8_t effectShared;
    gfx::VertexShader* vertexShader;            // referenced
    gfx::VertexDeclaration* declarationObject;  // referenced
    gfx::PixelShader* pixelShader;              // referenced
    cSpecialEffect* effect;                     // owned unless effectShared
    BoneRecord* bones;                          // boneCount, array-new, owned
    uint32_t boneCount;
    FrameRecord** boneFrames;  // owned array
    Matrix** boneMatrices;     // owned array
    uint8_t materialOn;
    uint8_t alphaFactorOn;
    uint8_t multiMaterialOn;
    uint32_t textureCount;
    uint32_t multiMaterialCount;
    uint32_t alphaFactor;
    TextureSlot* textures;                // textureCount, array-new, owned
    MultiMaterialRecord* multiMaterials;  // multiMaterialCount, zeroed, owned
    SourceMaterial* sourceMaterials;      // owned array
    Material material;
    uint32_t* faceMaterials;  // owned
    uint8_t verticesChanged;
    uint8_t layoutChanged;
    uint8_t inWorldSpace;
    int32_t visitCounter;
    uint8_t shaderSkinning;
    int32_t coverageClass;
    int32_t occluderCode;
    uint8_t wireframe;
    uint8_t lighting;
    uint8_t culling;
    uint8_t fog;
    uint8_t ambient;
    uint8_t transparency;
    int32_t alphaTestMode;
    uint8_t ghost;
    uint8_t visible;
    uint8_t zRead;
    uint8_t zWrite;
    int32_t ghostMode;
    uint8_t depthBiasOn;
    float slopeScaleDepthBias;
    float depthBias;
    int32_t cullDirection;
    uint8_t showBounds;
    float mipmapLodBias;
    FrameRecord* morphFrames;  // morphFrameCount, array-new, owned
    uint32_t morphFrameCount;
    uint32_t morphState, morphFrame;
    uint8_t cameraRelative;
    CollisionBlock collision;  // all zero
    // The long fields last, behind what drawing a mesh reads.
    gfx::VertexElement declaration[DeclarationSize];
    char effectFile[NameSize];

  private:
    void SetDefaults();
};

// ---- Frames -----------------------------------------------------------------------------------
struct FrameRecord {
    FrameRecord();
    // Destroys the six meshes, the child subtree and every following sibling (the sibling chain
    // is walked, not recursed, however long it is).
    ~FrameRecord();
    FrameRecord(const FrameRecord&) = delete;
    FrameRecord& operator=(const FrameRecord&) = delete;
    // Takes over everything `other` owns and holds (its meshes, children and siblings); `other`
    // is left an empty frame.
    void MoveFrom(FrameRecord& other);

    // What placing, animating and drawing a limb read every frame come first.
    int32_t limbNumber = 0;
    uint8_t worldValid = 0;
    uint8_t useOverrideMatrix = 0;
    FrameRecord* parent = nullptr;       // not owned
    FrameRecord* firstChild = nullptr;   // owned
    FrameRecord* nextSibling = nullptr;  // owned
    MeshRecord* mesh = nullptr;          // every mesh below is owned
    MeshRecord* shadowMesh = nullptr;
    MeshRecord* boxBoundsMesh = nullptr;
    MeshRecord* boundSphereMesh = nullptr;
    MeshRecord* lodMesh1 = nullptr;
    MeshRecord* lodMesh2 = nullptr;
    Matrix fileMatrix, animatedMatrix, combinedMatrix, worldMatrix;  // identity
    Matrix overrideMatrix;                                           // identity
    Matrix localMatrix;                                              // identity
    Vec3 offset;
    Vec3 scale{1, 1, 1};
    Vec3 rotation;  // degrees
    Vec3 worldPosition;
    Vec3 worldAngles;
    char name[NameSize] = {};  // last, behind what drawing a limb reads

  private:
    void DestroyOwned();
};

// ---- Animation --------------------------------------------------------------------------------
struct AnimationTrack {
    AnimationTrack() = default;
    ~AnimationTrack();  // frees its arrays, then the following tracks (walked, not recursed)
    AnimationTrack(const AnimationTrack&) = delete;
    AnimationTrack& operator=(const AnimationTrack&) = delete;
    void FreeFrameMatrices();

    char frameName[NameSize] = {};
    FrameRecord* frame = nullptr;       // bound by name, not owned
    int32_t positionInterpolation = 1;  // 1 linear, anything else Catmull-Rom
    uint32_t positionKeyCount = 0;
    uint32_t rotationKeyCount = 0;
    uint32_t scaleKeyCount = 0;
    uint32_t matrixKeyCount = 0;
    AnimationVectorKey* positionKeys = nullptr;    // owned
    AnimationRotationKey* rotationKeys = nullptr;  // owned
    AnimationVectorKey* scaleKeys = nullptr;       // owned
    AnimationMatrixKey* matrixKeys = nullptr;      // owned
    int32_t noFrameMatrices = 1;                   // 0: the track carries sampled per-frame matrices
    uint32_t* frameValues = nullptr;               // frameValueCount, owned
    uint32_t frameValueCount = 0;
    Matrix** frameMatrices = nullptr;  // frameMatrixFrames arrays of frameMatrixCount, all owned
    uint32_t frameMatrixFrames = 0;
    uint32_t frameMatrixCount = 0;
    AnimationTrack* matrixKeySource = nullptr;  // not owned
    AnimationTrack* nextTrack = nullptr;        // owned
};

struct AnimationSet {
    AnimationSet() = default;
    ~AnimationSet();  // the bound arrays, the tracks, then the following sets (walked)
    AnimationSet(const AnimationSet&) = delete;
    AnimationSet& operator=(const AnimationSet&) = delete;
    void FreeFrameBounds();

    char name[NameSize] = {};
    AnimationTrack* firstTrack = nullptr;  // owned
    uint32_t length = 0;                   // frames
    AnimationSet* nextSet = nullptr;       // owned
    Vec3* frameBoxMin = nullptr;           // one per frame, owned
    Vec3* frameBoxMax = nullptr;
    Vec3* frameCentre = nullptr;
    float* frameRadius = nullptr;
};

// ---- Objects ----------------------------------------------------------------------------------
// A registered delete callback: called with the object number and the value.
struct DeleteCallbackEntry {
    void (*function)(int32_t object, int32_t value);
    int32_t value;
};

// Counts the changes to what the walk of one object against all others reads of the listed
// objects: which objects are listed and in what order (the table and the number list), and of
// each its frame tree and instance source (whether it has them), neverCulled, boundsDirty, its
// collision switch, centre state, type, radius, box and centre offset, and its position, scale,
// free rotation flag and world matrix. Every writer of those calls CollisionInputsChanged
// (after the write or before it, with no collision query between), so that the walk may keep
// what it works out of every object across calls while the count stands.
extern uint64_t CollisionInputsEpoch;
inline void CollisionInputsChanged() { ++CollisionInputsEpoch; }

// What the box tests work out of an object's collision box and rotation, whatever its place: the
// rotation (the free one, or the Euler angles x first), its inverse and unit axes, the scaled half
// extents, the scaled and the unscaled box centre turned by the rotation, the four bottom corners
// of the scaled box about its centre turned likewise, and how far the box can reach from the
// object's translation. Kept with the values it comes from (the angles, scale, box corners and
// free rotation) and worked out again by the box tests whenever one of them differs bit for bit,
// so that no writer of them need know of it.
struct BoxShape {
    bool valid = false;
    uint8_t freeRotation = 0;
    Vec3 angle, scale, boxMin, boxMax;
    Matrix freeRotationMatrix;
    Matrix rotation, inverse;
    Vec3 axes[3];
    Vec3 half, centre, unscaledCentre;
    Vec3 bottomCorners[4];
    float reach = 0;
};

struct ObjectRecord {
    ObjectRecord();
    // Deletes the limb meshes with the tree and the other listed meshes with the list, each once.
    ~ObjectRecord();
    ObjectRecord(const ObjectRecord&) = delete;
    ObjectRecord& operator=(const ObjectRecord&) = delete;

    int32_t meshCount = 0;  // negative: a maker filled `meshes`; the next rebuild keeps it
    int32_t limbCount = 0;  // likewise for `limbs`; for an instance, the length of limbVisibility
    MeshRecord** meshes = nullptr;
    FrameRecord** limbs = nullptr;
    FrameRecord* rootFrame = nullptr;       // owns the tree
    ObjectRecord* instanceOf = nullptr;     // not owned
    AnimationSet* animationSets = nullptr;  // owns the list
    // Read for every object of the walk against all objects, beside the collision settings.
    uint8_t neverCulled = 0;
    uint8_t boundsDirty = 0;
    CollisionBlock collision;
    PositionBlock placement;
    uint8_t visible = 1;
    uint8_t areaVisible = 1;
    uint8_t noMeshes = 0;
    uint8_t wholeBounds = 1;
    uint8_t specialDraw = 0;
    uint8_t ghost = 0;
    uint8_t transparent = 0;
    uint8_t depthSorted = 0;
    uint8_t alwaysOnTop = 0;
    uint8_t screenLocked = 0;
    uint8_t mirror = 0;
    uint8_t mirrorClip = 0;
    uint8_t lodOn = 0;
    uint8_t showBounds = 0;
    uint8_t notSolid = 0;
    uint8_t ownBuffers = 1;
    uint8_t needsPooling = 0;
    uint8_t castsShadow = 0;
    uint8_t shadowSuppressed = 0;
    uint8_t identityWorld = 0;
    float fieldOfView = 0;
    float lodDistance1 = 0, lodDistance2 = 0;
    int32_t lodLevel = 0;
    uint32_t cameraMask = 0xFFFFFFFFu;
    uint8_t playing = 0;
    uint8_t looping = 0;
    uint8_t frameChanged = 0;
    float currentFrame = 0;
    float appliedFrame = 0;
    float speed = 1.0f;
    float startFrame = 0;
    float endFrame = 0;
    float frameTotal = 0;
    uint8_t blending = 0;
    float blendFrom = 0, blendTo = 0;
    float appliedBlend = 0;
    float blendWeight = 0;
    float blendStep = 1.0f;
    // Of a source: how many listed instances name it (counted when an instance is published,
    // PublishObject, and when one is deleted), so that deleting an object without instances
    // need not look through every listed object for them.
    uint32_t instanceCount = 0;
    uint8_t* limbVisibility = nullptr;  // owned
    uint8_t instanceAlpha = 0;
    uint32_t instanceAlphaColour = 0;
    DeleteCallbackEntry* deleteCallbacks = nullptr;  // owned
    uint32_t deleteCallbackCapacity = 0;
    uint32_t deleteCallbackCount = 0;
    uint32_t customDataSize = 0;
    uint8_t* customData = nullptr;  // owned
    mutable BoxShape boxShape;      // the box tests' own
};

// ---- Plain arrays -----------------------------------------------------------------------------
// Every array but the bone, slot and morph-frame arrays is a plain zeroed allocation of bytes.
// Null when `count` x sizeof(T) overflows or the allocator refuses.
// A count of 0 gives null.
void* AllocateZeroed(uint64_t count, uint64_t size);
// The same allocation left as the allocator gives it, for an array that is written whole before
// anything reads it (freed with FreeArray as the zeroed ones are).
void* AllocateUncleared(uint64_t bytes);
template <class T>
T* AllocateArray(uint64_t count) {
    return static_cast<T*>(AllocateZeroed(count, sizeof(T)));
}
void FreeBlock(void* block);
template <class T>
void FreeArray(T*& array) {
    FreeBlock(const_cast<void*>(static_cast<const void*>(array)));
    array = nullptr;
}

// Deletes a mesh (null is fine); true.
bool DeleteMeshRecord(MeshRecord* mesh);
bool DestroyMeshRecord(MeshRecord* mesh);

}  // namespace korvo::objects
