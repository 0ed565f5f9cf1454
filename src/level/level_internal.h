// The level module's records: the IBSP file records, the draw-ready level (vertices, faces, face
// groups, patches, face boxes), its shader scripts and texture store, the visibility and sweep
// operations, the collision slots and the module state. A level is built whole in a LevelData of
// its own and published only when every check passed, so the published level is never half-built.
// Internal to src/level (and its tests, benchmarks and fuzz targets).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/core_data.h"
#include "level/level.h"
#include "level/zip.h"

namespace korvo::gfx {
class Device;
class Texture;
}  // namespace korvo::gfx

namespace korvo::level {

// ---- IBSP file records (little-endian, as stored) -----------------------------------------
constexpr int IbspHeaderBytes = 144;
constexpr int IbspLumpCount = 17;
enum IbspLump : int {
    LumpEntities = 0,
    LumpShaders,
    LumpPlanes,
    LumpNodes,
    LumpLeaves,
    LumpLeafFaces,
    LumpLeafBrushes,
    LumpModels,
    LumpBrushes,
    LumpBrushSides,
    LumpVertices,
    LumpMeshVertices,
    LumpEffects,
    LumpFaces,
    LumpLightmaps,
    LumpLightVolumes,
    LumpVisibility
};
constexpr int LightmapSide = 128;
constexpr int LightmapBytes = LightmapSide * LightmapSide * 3;

struct IbspShader {
    char name[64];
    int32_t flags, contents;
};
struct IbspPlane {
    float normal[3];
    float distance;
};
struct IbspNode {
    int32_t plane, front, back;
    int32_t mins[3], maxs[3];
};
struct IbspLeaf {
    int32_t cluster, area;
    int32_t mins[3], maxs[3];
    int32_t firstLeafFace, leafFaceCount, firstLeafBrush, leafBrushCount;
};
struct IbspVertex {
    float position[3];
    float texture[2];
    float lightmap[2];
    float normal[3];
    uint8_t colour[4];  // R, G, B, A
};
struct IbspModel {
    float mins[3], maxs[3];
    int32_t firstFace, faceCount, firstBrush, brushCount;
};
struct IbspFace {
    int32_t shader, effect, type;
    int32_t firstVertex, vertexCount, firstMeshVertex, meshVertexCount;
    int32_t lightmap;
    int32_t lightmapStart[2], lightmapSize[2];
    float lightmapOrigin[3];
    float lightmapVectors[2][3];  // a patch: its bounding box, mins then maxs
    float normal[3];
    int32_t patchSize[2];
};
static_assert(sizeof(IbspShader) == 72 && sizeof(IbspPlane) == 16 && sizeof(IbspNode) == 36 &&
                  sizeof(IbspLeaf) == 48 && sizeof(IbspModel) == 40 && sizeof(IbspVertex) == 44 &&
                  sizeof(IbspFace) == 104,
              "IBSP records keep their file sizes");

enum FaceType : int32_t { FacePolygon = 1, FacePatch = 2, FaceMesh = 3, FaceBillboard = 4 };

// ---- Draw-ready records ------------------------------------------------------------------
// The vertex format of the level and its patches: position, normal, diffuse, two coordinate sets.
struct LevelVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;  // A8R8G8B8
    float s, t;
    float ls, lt;
};
static_assert(sizeof(LevelVertex) == 44, "the level vertex is 44 bytes");
constexpr uint32_t LevelVertexFvf = 0x002 | 0x010 | 0x040 | 0x200;  // XYZ, NORMAL, DIFFUSE, TEX2

// The world-space box around a face's vertices (a patch's: its tessellated grid); empty (lo above
// hi) for faces without geometry to collide with.
struct FaceBox {
    float lo[3] = {1, 1, 1}, hi[3] = {0, 0, 0};
};

// Consecutive faces of a brush model that blocks, with the world box around them: level compilers
// list those faces in no leaf the tree's boxes lead to, so the sweep reaches them by these boxes.
struct FaceRun {
    FaceBox box;
    int32_t firstFace = 0, faceCount = 0;
};
constexpr int32_t FaceRunFaces = 32;

// Whether the brush model of an entity of this class blocks the sweep. Models never move in this
// engine: every "func_" entity (walls, doors, platforms, trains, buttons) stays where it is drawn
// and blocks there, except the illusionary walls meant to be walked through; triggers and the
// rest are volumes, not surfaces.
bool BrushModelBlocks(std::string_view className);

constexpr size_t PatchBlockTriangles = 16;
struct PatchMesh {
    std::vector<LevelVertex> vertices;
    std::vector<uint16_t> indices;  // triangle list
    std::vector<FaceBox> blocks;    // the box of every PatchBlockTriangles triangles, for the sweep
};

struct FaceDrawRecord {
    int32_t type = 0;
    int32_t firstVertex = 0, vertexCount = 0;        // types 1 and 3
    int32_t firstMeshIndex = 0, meshIndexCount = 0;  // type 3; type 1 drawn through them (0: a fan)
    int32_t textureKey = -1;  // -2 - script for a scripted face, else texture id (-1: none)
    int32_t scriptIndex = -1;
    int32_t lightmapTexture = -1;
    int32_t patch = -1;       // type 2
    float planeDistance = 0;  // file space; types 1, 3, 4
    float normal[3] = {0, 0, 0};
    float origin[3] = {0, 0, 0};
};

// Whether a face's triangles are its mesh indices (meshes, and polygons that have them) rather
// than the fan of its vertices (polygons without) or a patch's own list.
inline bool UsesMeshIndices(const FaceDrawRecord& f) {
    return f.type == FaceMesh || (f.type == FacePolygon && f.meshIndexCount >= 3);
}

struct FaceGroup {
    int32_t textureKey = 0;
    std::vector<int32_t> faces;
    // The same faces with those drawn alike next to each other, for the draws whose order does not
    // change the picture: by lightmap (none last), after the plain meshes (drawn with their vertex
    // colour, no lightmap) in a plain group; face order kept within each run.
    std::vector<int32_t> byLightmap;
    // How many of a scripted group's faces may lie at the very same depth as another
    // (LevelData::faceMayTie): none and all leave one of the two sets a pass draws empty.
    size_t facesMayTie = 0;
};

// ---- Shader scripts ----------------------------------------------------------------------
constexpr int MaxStageNames = 32;

struct TexCoordModifier {
    float rotate = 0, scaleS = 0, scaleT = 0, scrollS = 0, scrollT = 0;
};

struct ShaderStage {
    float animationRate = 0;
    std::vector<std::string> names;   // at most MaxStageNames; "$lightmap", "$whiteimage" or textures
    std::vector<int32_t> textureIds;  // one per name, -1 while not loaded
    int32_t sourceBlend = 2, destBlend = 1;
    int32_t depthCompare = 4;
    int32_t depthWrite = 1;
    int8_t tcGen = 0;  // 0 base, 1 lightmap, 2 environment
    std::vector<TexCoordModifier> modifiers;
    int32_t alphaTest = 0;
    uint8_t alphaRef = 0;
    int32_t alphaCompare = 8;
};

struct ShaderScript {
    std::string archive, fileName, name;
    std::vector<ShaderStage> stages;
    int32_t sky = 0, nonsolid = 0, playerclip = 0;
    int32_t cull = 3;
    int32_t texturesLoaded = 0;
};

// Every script of a level, looked up by name in any case (the first definition wins).
struct ShaderScripts {
    std::vector<ShaderScript> scripts;
    std::unordered_map<std::string, int32_t> byName;  // lower-case name -> index
    int Find(std::string_view name) const;
    void Clear() {
        scripts.clear();
        byName.clear();
    }
};

// Appends the scripts the text defines; never fails. `text` need not end in a 0 byte.
int ParseShaderScript(std::string_view text, const std::string& archive, const std::string& fileName,
                      ShaderScripts* out);
// The ".shader" members of one archive, each read by its full name, in directory order.
void LoadArchiveShaders(const std::string& archive, ShaderScripts* out);
// Every registered archive's scripts, in registry order, into a cleared list.
void ReloadAllShaders(ShaderScripts* out);
void ResetScriptTextures(ShaderScripts* scripts);

// ---- Textures ----------------------------------------------------------------------------
// Owns one reference of a device texture.
class TextureRef {
  public:
    TextureRef() = default;
    explicit TextureRef(gfx::Texture* t) : texture(t) {}
    ~TextureRef();
    TextureRef(TextureRef&& o) noexcept : texture(o.texture) { o.texture = nullptr; }
    TextureRef& operator=(TextureRef&& o) noexcept;
    TextureRef(const TextureRef&) = delete;
    TextureRef& operator=(const TextureRef&) = delete;
    gfx::Texture* get() const { return texture; }
    explicit operator bool() const { return texture != nullptr; }

  private:
    gfx::Texture* texture = nullptr;
};

struct LevelTexture {
    std::string name;  // as found, extension included
    int32_t colourKey = 0;
    TextureRef texture;
    int32_t width = 0, height = 0;
};
struct LightmapTexture {
    std::string name;  // "$Q1/2lightmap%d"
    TextureRef texture;
    int32_t width = 0, height = 0;
};

struct LevelTextures {
    std::vector<LevelTexture> textures;
    std::unordered_map<std::string, int32_t> byName;  // lower-case name -> first id
    std::vector<LightmapTexture> lightmaps;
    std::vector<std::string> failed;
    std::unordered_set<std::string> failedNames;  // lower case
    // Names (lower case) found in an archive whose picture could not be made into a texture.
    std::unordered_set<std::string> unreadable;
    // The names the level needs that gave no texture: found nowhere, or unreadable.
    size_t MissingCount() const { return failed.size() + unreadable.size(); }
    void Clear();
};

// Texture id of a name or its .tga/.jpg variant; -1 when the name failed before (unless
// `noFailedCheck`), -2 when unknown.
int FindLevelTexture(const LevelTextures& store, std::string_view name, bool noFailedCheck);
// Finds or loads a texture from the registered archives; -1 when it is not available. Found
// members are added to `members` with their archive.
int LoadLevelTexture(LevelTextures* store, FileNameList* members, const std::string& name);
// A texture of raw pixels (8, 16, 24 or 32 bits; 24 and 32 as R, G, B(, A) bytes); null on failure.
gfx::Texture* CreateTextureFromPixels(const uint8_t* pixels, int width, int height, int bits);
// Adds a lightmap texture; its id, or -1 (no id used up) when the texture cannot be made.
int AddLightmapTexture(LevelTextures* store, const uint8_t* pixels, int width, int height, int bits);
// Brightens RGB texels in place as the level loader does (factor 2.5, hue kept above full scale).
void BrightenLightmap(uint8_t* pixels, size_t bytes, float factor);

// ---- The level ---------------------------------------------------------------------------
constexpr int32_t LevelReady = 0x2;  // flags bit 1: ready to draw

struct LevelData {
    uint8_t header[IbspHeaderBytes] = {};
    std::string entities;
    std::vector<IbspShader> shaders;
    std::vector<IbspPlane> planes;
    std::vector<IbspNode> nodes;
    std::vector<IbspLeaf> leaves;
    std::vector<int32_t> leafFaces;
    std::vector<int32_t> leafBrushes;
    std::vector<IbspModel> models;             // model 0 is the world, the others brush models
    std::vector<uint8_t> brushes, brushSides;  // kept, not used
    std::vector<IbspVertex> fileVertices;
    std::vector<int32_t> meshVertices;
    std::vector<IbspFace> fileFaces;
    std::vector<uint8_t> lightmapBytes;
    std::vector<uint8_t> visibility;  // the whole lump
    bool visibilityPresent = false;
    int32_t clusterCount = 0, bytesPerCluster = 0;

    std::vector<LevelVertex> vertices;
    std::vector<uint16_t> meshIndices;
    std::vector<FaceDrawRecord> faces;
    std::vector<FaceGroup> groups;
    std::vector<PatchMesh> patches;
    size_t patchVertices = 0;        // of every patch together (kept by TessellatePatch)
    std::vector<FaceBox> faceBoxes;  // one per face, for the sweep's quick rejection
    // One per face: 1 for a face of a scripted group that may cover a pixel at the very same depth
    // as another face of its group (or as another of its own triangles), where stages that
    // multiply what is there apply once for each of them.
    std::vector<uint8_t> faceMayTie;
    // One per face: 1 when the sweep meets it (a polygon, mesh or patch that is not nonsolid and
    // belongs to no brush model of an entity that lets things pass).
    std::vector<uint8_t> faceSolid;
    // One per face: 1 for a polygon whose triangles lie in no one plane (level compilers write
    // terrain so), which the sweep judges triangle by triangle as it does a mesh.
    std::vector<uint8_t> faceBent;
    std::vector<FaceRun> modelRuns;  // the faces of the brush models that block
    int32_t flags = 0;
    FileNameList members;

    ShaderScripts scripts;
    LevelTextures textures;

    int32_t VertexCount() const { return int32_t(vertices.size()); }
};

// Calls fn(a, b, c) with the vertices of each triangle of a polygon or mesh face as the sweep
// meets it: those of its mesh indices, or the fan (0, i + 1, i + 2) of a polygon's vertices.
template <class Fn>
void ForEachFaceTriangle(const LevelData& l, const FaceDrawRecord& face, Fn fn) {
    const LevelVertex* v = l.vertices.data() + face.firstVertex;
    if (UsesMeshIndices(face)) {
        const uint16_t* m = l.meshIndices.data() + face.firstMeshIndex;
        for (int32_t i = 0; i + 2 < face.meshIndexCount; i += 3) fn(v[m[i]], v[m[i + 1]], v[m[i + 2]]);
    } else if (face.type == FacePolygon && face.vertexCount >= 3) {
        for (int32_t i = 0; i + 2 < face.vertexCount; ++i) fn(v[0], v[i + 1], v[i + 2]);
    }
}

// Reads, checks and converts an IBSP image into `level` (whose scripts are already parsed);
// textures and lightmaps go into its store. False, with `why` set, when the image is no IBSP 46
// or 47 file or fails a check.
bool LoadIBSPLevel(std::span<const uint8_t> image, LevelData* level, std::string* why = nullptr);
// The reading and checking alone, without textures, scripts or patches (fuzz targets, tests).
bool ParseIBSPLumps(std::span<const uint8_t> image, LevelData* level, std::string* why);

// Tessellates patch face `face` of `level` into its next patch; the patch id, -1 when the face has
// no curved row or column, or when even its control grid would take the level's patches past
// PatchVertexBudget.
int TessellatePatch(LevelData* level, int face);
// Subdivision level 0 to 199 of a quadratic curve through file-space points a, b, c.
int PatchCurveLevel(const float a[3], const float b[3], const float c[3]);
// Fills one line of a patch grid: `count` vertices `stride` apart, control points `step` apart.
void SubdividePatchLine(LevelVertex* first, int step, int count, int stride);
// Largest patch grid: indices are 16 bits.
constexpr int MaxPatchVertices = 65536;
// The vertices all patches of a level may make together: one largest grid, and one a byte of the
// face and vertex lumps they are made from (real levels make one a hundred bytes or fewer). A
// patch that would pass it is subdivided less, as far as it takes.
size_t PatchVertexBudget(const LevelData& level);

// ---- Coordinates -------------------------------------------------------------------------
// The public header's MapToWorld, which programs walk a level by, and its inverse.
constexpr float FileToWorldScale = MapToWorld;
constexpr float WorldToFileScale = 34.48276f;
struct Point3 {
    float x, y, z;
};
inline Point3 FileToWorld(float x, float y, float z) {
    return {x * FileToWorldScale, z * FileToWorldScale, y * FileToWorldScale};
}
inline Point3 FileToWorld(const int32_t p[3]) { return FileToWorld(float(p[0]), float(p[1]), float(p[2])); }
inline Point3 FileToWorld(const int16_t p[3]) { return FileToWorld(float(p[0]), float(p[1]), float(p[2])); }
inline Point3 WorldToFile(float x, float y, float z) {
    return {x * WorldToFileScale, z * WorldToFileScale, y * WorldToFileScale};
}
inline float WorldLengthToFile(float length) { return length / FileToWorldScale; }

// ---- Drawing -----------------------------------------------------------------------------
// The published level's vertices (patches included) in a device vertex buffer and a ring of 32-bit
// indices through which faces that share their states are drawn together; made at load and again
// when the device changes (render.cpp).
struct LevelDrawBuffers;
struct LevelDrawBuffersDeleter {
    void operator()(LevelDrawBuffers* buffers) const;
};

// The plane of view-space z = -1 of a view transform: boxes wholly on its far side (value <= 0)
// are behind the viewer.
struct ViewerPlane {
    float a = 0, b = 0, c = 0, d = 0;
};
ViewerPlane ComputeViewPlanes(const float view[4][4]);
// A world-space box (corners given in file space, converted) lies wholly behind the viewer.
bool IsBoxBehindViewer(const ViewerPlane& plane, const Point3& fileMins, const Point3& fileMaxs);
// The leaf holding a file-space point.
int FindLevelLeaf(const LevelData& level, const Point3& filePoint);
// Flags (one byte per face, cleared first) of the faces seen from file-space point `viewer`.
void ComputeVisibleFaces(const LevelData& level, const Point3& viewer, const ViewerPlane& plane,
                         std::vector<uint8_t>* flags);

// ---- Collision ---------------------------------------------------------------------------
// Sweeps a sphere (three equal radii) or an axis-aligned ellipsoid from `start` to `end` (world
// space) through the level's solid faces with collide-and-slide, at most `maxDepth` steps. The
// position reached goes to `result` (when given); 1 when anything was touched. A move that cannot
// be swept (a radius at or below 0, a coordinate that is not finite) leaves `end` and returns 0.
int SweepLevel(const LevelData& level, const float start[3], const float end[3], const float radii[3],
               float result[3], int maxDepth);

// ---- Collision slots ---------------------------------------------------------------------
constexpr int CollisionSlotCount = 25;  // slot 0 exists; commands address 1 to 24
constexpr int ErrorSlotIllegal = 7154;

struct WorldCollisionSlot {
    float previous[3] = {0, 0, 0};  // at the end of the last frame, y less the height offset
    float current[3] = {0, 0, 0};   // read this frame; after a sweep, the swept position
    float radius = 0;               // -1: the three radii apply
    int32_t kind = 0;               // 1 camera, 0 3-D object
    int32_t entity = 0;
    float radii[3] = {0, 0, 0};
    int32_t response = 0;  // 0 slide, 1 stop
    uint8_t hit = 0;
    float hitOffset[3] = {0, 0, 0};
    float height = 0;
    float tolerance = 0.003f;
    uint8_t initialised = 0;
};

// The functions of other modules the level module calls, bound by Constructor and PassCoreData
// (a null one is skipped: reads give 0).
struct WorldServices {
    void (*PositionCamera)(int camera, float x, float y, float z) = nullptr;
    float (*GetCameraPositionX)(int camera) = nullptr;
    float (*GetCameraPositionY)(int camera) = nullptr;
    float (*GetCameraPositionZ)(int camera) = nullptr;
    void (*PositionObject)(int object, float x, float y, float z) = nullptr;
    float (*ObjectPositionX)(int object) = nullptr;
    float (*ObjectPositionY)(int object) = nullptr;
    float (*ObjectPositionZ)(int object) = nullptr;
};

// ---- Module state ------------------------------------------------------------------------
struct WorldModuleState {
    CoreData* core = nullptr;
    gfx::Device* device = nullptr;
    int32_t worldType = 0;  // 0 no level, 3 an IBSP level
    int32_t viewerCamera = 1;
    WorldServices services;
    uint8_t slotFirstUse = 1;
    uint8_t active[CollisionSlotCount] = {};
    WorldCollisionSlot slots[CollisionSlotCount];
    std::unique_ptr<LevelData> level;  // the published level, or null
    std::unique_ptr<LevelDrawBuffers, LevelDrawBuffersDeleter> draw;
    // Faces sharing their states are drawn in one call; false draws face by face (the reference
    // the batched pictures are compared with, and the way when buffers cannot be made).
    bool batchDraws = true;
};
WorldModuleState& State();
// The device of the display module (the one the state keeps when there is no display link).
gfx::Device* CurrentDevice();
// Binds the camera and object functions of data-model item 5.
void BindWorldServices();
// Makes the draw buffers of the published level on the current device (none without one).
void PrepareLevelDraw();

// One slot's sweep from where its entity stood at the end of the last frame to where it stands.
void CollideWorldSlot(int slot);

// The load path below LoadWorld: two attempts; true when a level was published (world type 3),
// false leaves the published level as it was (world type 0).
bool LoadWorldLevel(const std::string& levelName, const std::string& memberName);
// One attempt with an archive: reads the member, registers the archives beside it with their
// scripts and parses the level into `next`; true when `next` is complete.
bool LoadLevelFromArchive(const std::string& archive, const std::string& member, LevelData* next);
// Releases the published level with its scripts, textures and patches.
void FreeWorldLevel();

}  // namespace korvo::level
