// The static universe inside the world module: the records of cells, areas, portals and collision
// triangles, and CUniverse, which turns queued static meshes into 100-unit cells grouped into
// box-shaped areas joined by portals, draws them through the portals, answers rays and ellipsoid
// sweeps, reads and writes its companion file, keeps decals and batches, and the shadow meshes of
// its lights. Built over the object library's records, pools, frustum sets and collision solver.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "objects/objects_internal.h"
#include "platform/math/math3d.h"
#include "world/universe_kmu.h"

namespace korvo::world {

using math::Matrix;
using math::Vec3;
using objects::FrameRecord;
using objects::MeshRecord;
using objects::ObjectRecord;

// ---- Constants ------------------------------------------------------------------------------------
constexpr float CellSize = 100.0f;
constexpr float CellHalf = 50.0f;
// The collision ellipsoid's radii: collision triangles are kept divided by them.
constexpr float EllipsoidX = 10.0f, EllipsoidY = 30.0f, EllipsoidZ = 10.0f;
constexpr float DefaultRootHalf = 3000.0f;
constexpr int MaxPortalDepth = 19;  // plane sets 0 to 19
constexpr uint32_t DebugFaceColour = 0xff0000ffu;
constexpr uint32_t PortalColourSeeThrough = 0x40008000u;  // kind 1
constexpr uint32_t PortalColourOther = 0x40800000u;
constexpr uint32_t FrameCounterWrap = 0xFFFFu;
constexpr uint32_t BatchVertexLimit = 43688;  // a batch stays below this (16-bit indices)
constexpr uint32_t DecalQuads = 10922;
constexpr uint32_t DecalVertices = DecalQuads * 4;  // 43,688
constexpr uint32_t DecalIndexCapacity = 65535;
constexpr uint32_t DecalIndices = DecalQuads * 6;  // 65,532
constexpr int LightSlotCount = 256;                // slots 1 to 256

// Faces of a cell, in this order everywhere (face groups, neighbours, growth directions).
enum Face : int { FaceZMin = 0, FaceZMax = 1, FaceYMax = 2, FaceYMin = 3, FaceXMax = 4, FaceXMin = 5 };
constexpr int OppositeFace(int f) { return f ^ 1; }

// ---- Records --------------------------------------------------------------------------------------
// A debug vertex: position, normal, packed ARGB colour, u, v (36 bytes).
struct UniverseVertex {
    Vec3 position;
    Vec3 normal;
    uint32_t colour = 0;
    float u = 0, v = 0;
};
static_assert(sizeof(UniverseVertex) == 36);
constexpr uint32_t UniverseVertexFvf = gfx::FvfXyz | gfx::FvfNormal | gfx::FvfDiffuse | gfx::FvfTex1;

struct UniverseFace {
    UniverseVertex quad[4];
    MeshRecord* blocker = nullptr;  // the mesh that closed or touched the face
    uint8_t open = 1;
    uint8_t drawn = 1;
    int32_t blockerValue = 0;  // the strongest solidity that reached the face
};

// Three corners in ellipsoid space (x / 10, y / 30, z / 10) and the mesh's caller value.
struct UniverseTriangle {
    Vec3 a, b, c;
    int32_t value = 0;
};
static_assert(sizeof(UniverseTriangle) == 40 && sizeof(UniverseTriangle) == sizeof(KmuTriangle));

// One 100-unit cell of the grid; the same record is an area's debug box and a portal's debug quad.
struct UniverseCell {
    std::vector<MeshRecord*> meshes;  // each mesh once
    UniverseFace faces[6];
    uint32_t vertexTotal = 0;
    uint8_t inArea = 0;
    Vec3 centre, half;
    int32_t neighbours[6] = {-1, -1, -1, -1, -1, -1};  // cell indices, -1 none
    std::vector<UniverseTriangle> triangles;
    Vec3 triangleMin, triangleMax;  // world units
    int32_t mapIndex = 0;
    int32_t grid[3] = {};  // x, y, z grid position
};

// A place in an area's mesh list: a batch is replaced in place, so other areas can refer to it.
struct MeshHolder {
    MeshRecord* mesh = nullptr;
    uint8_t batch = 0;
    std::vector<const MeshRecord*> parts;  // the meshes the batch took when the lists were built
};

struct UniversePortal {
    int32_t target = 0;
    int32_t direction = 0;  // where the target lies: 0 +z, 1 -z, 2 +y, 3 -y, 4 -x, 5 +x
    int32_t kind = 0;
    Vec3 boxMin, boxMax, centre, half;
    Vec3 corners[4];
    std::unique_ptr<UniverseCell> debugCell;  // none when read from a file
};
Vec3 PortalNormal(int32_t direction);  // from the owning area into the target

struct UniverseArea {
    Vec3 boxMin, boxMax, mean;
    // Lists 1 and 2 own their holders; list 3 names holders of other areas' lists 2 (or, read
    // from a file, holders of its own in list3Own). Null entries stand for empty holders.
    std::vector<std::unique_ptr<MeshHolder>> list1, list2;
    std::vector<MeshHolder*> list3;
    std::vector<std::unique_ptr<MeshHolder>> list3Own;
    std::vector<UniversePortal> portals;
    int32_t cornerCount = 0;
    std::vector<int32_t> cells;  // indices into the cell array
    UniverseCell areaCell;
    uint8_t visible = 0;
    int32_t gridMin[3] = {}, gridMax[3] = {};  // grid box while growing (built areas)
    uint32_t deepStamp = 0;                    // frame this area was entered past the deepest set
};

struct SourceMesh {
    MeshRecord* mesh = nullptr;       // the world-space copy, owned
    int32_t collisionType = 0;        // 0 own mesh, 1 box, 2 voxel boxes
    MeshRecord* collision = nullptr;  // owned, null when none
    int32_t objectNumber = 0;
};

struct PendingMesh {
    FrameRecord* limb = nullptr;
    ObjectRecord* object = nullptr;
    int32_t objectNumber = 0;
    int32_t collisionType = 0;
    int32_t occluderCode = 0;
};

struct UniverseShadowCaster {
    Matrix matrix;
    MeshRecord* mesh = nullptr;
};

struct UniverseLightSlot {
    Vec3 position;
    float range = 0;
    std::vector<size_t> casters;            // indices into the shadow-caster list
    std::vector<MeshRecord*> shadowMeshes;  // owned
};

using PlaneSet = std::array<math::Plane, 6>;

// Where the last ray hit: the decals are placed from it.
struct UniverseHit {
    Vec3 point;
    Vec3 normal;
    MeshRecord* mesh = nullptr;
};

// ---- The universe ---------------------------------------------------------------------------------
class CUniverse {
  public:
    CUniverse();
    ~CUniverse();
    CUniverse(const CUniverse&) = delete;
    CUniverse& operator=(const CUniverse&) = delete;

    // ---- Build (cells, areas, portals) ----
    bool CreateRootCell(float hx, float hy, float hz);
    bool Build();
    // Queues a world-space mesh directly (the add commands end here; tests call it too). The
    // universe takes the mesh and the collision mesh.
    void QueueSourceMesh(MeshRecord* mesh, int32_t collisionType, MeshRecord* collision,
                         int32_t objectNumber);
    int32_t CellIndexOf(const UniverseCell* cell) const;
    int32_t LoadedMeshIndexOf(const MeshRecord* mesh) const;
    UniverseArea* FindAreaOfMesh(const MeshRecord* mesh);
    void RegisterAreaMeshes();
    void CollectMeshes(std::vector<MeshRecord*>* list) const;
    void CollectCellMeshes(std::vector<MeshRecord*>* list) const;
    void CollectMeshesInBox(Vec3 a, Vec3 b);
    void ComputeTriangleExtents();
    static void TransformMeshVertices(MeshRecord* mesh, uint32_t first, uint32_t end, const Matrix& matrix);
    static void TransformMesh(MeshRecord* mesh, const Matrix& matrix);
    // Grid helpers (valid after the grid counts are set).
    int32_t GridIndex(float centre, int axis) const;
    int64_t SlotOf(int32_t ix, int32_t iy, int32_t iz) const;  // -1 outside the grid
    UniverseCell* CellAt(int32_t ix, int32_t iy, int32_t iz);

    // ---- Visibility and drawing ----
    bool UpdateVisibility();
    // A new walk from `start` seen from `eye`: the path holds only the start area.
    void StartWalk(Vec3 eye, int32_t start);
    bool TraversePortals(int32_t cameFrom, int depth, int32_t area);
    bool DrawArea(int depth, int32_t area);
    bool AttachObject(ObjectRecord* object);
    bool DetachObject(ObjectRecord* object);
    void DrawShadows();
    void RegisterShadowCaster(MeshRecord* mesh, const Matrix* matrix);
    bool LightSeesBoxFromArea(int32_t areaPlusOne, Vec3 light, Vec3 centre, Vec3 half);
    bool LightSeesBox(Vec3 light, Vec3 centre, Vec3 half, int32_t cameFrom, int depth, int32_t area);
    bool EnableDebugView();
    bool DisableDebugView();
    bool RaiseSpareFlag();
    bool ClearSpareFlag();
    void DrawDebugOverlay();
    void DrawLastRay();

    // ---- Collision and rays ----
    int32_t RayCast(float x1, float y1, float z1, float x2, float y2, float z2);
    bool RayVsMesh(MeshRecord* mesh, Vec3 start, Vec3 end, float* best, float* u, float* v,
                   MeshRecord** hitMesh, int32_t* face, bool writeResults);
    bool RayHitsMesh(MeshRecord* mesh, Vec3 start, Vec3 end);
    bool SweepEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, float yFactor);
    void GatherCellTriangles(const UniverseCell* cell, Vec3 boxMin, Vec3 boxMax);

    // ---- Companion file ----
    // Writes the file when no file of that name exists; false otherwise (nothing written).
    bool WriteKmuFile(const char* file);
    // 1 read, 0 no file (the universe unchanged), -1 a damaged file refused whole (unchanged).
    int ReadKmuFile(const char* file);
    KmuFile MakeKmu() const;
    bool ApplyKmu(const KmuFile& file);

    // ---- Decals and batches ----
    void SetDecalImage(int32_t image, int32_t across, int32_t down);
    void AddDecal(float size, int32_t frame);
    MeshHolder* AddToBatch(UniverseArea* area, MeshRecord* mesh, UniverseArea* other);
    MeshHolder* FindBatchMesh(UniverseArea* area, MeshRecord* mesh, UniverseArea* other);
    // The holder whose batch took the mesh, in list 2 of `other` (or list 1 of `area`); null when
    // no batch took it.
    MeshHolder* FindBatchContaining(UniverseArea* area, MeshRecord* mesh, UniverseArea* other);

    // ---- Record, loading, saving, adding ----
    void Load(const char* file, int32_t reduction);
    void Save(const char* file);
    bool AddObject(int32_t object, int32_t type, int32_t value, int32_t occluder, int32_t sampling);
    bool AddLimb(int32_t object, int32_t limb, int32_t type, int32_t value, int32_t occluder,
                 int32_t sampling);
    bool ProcessPendingMeshes();
    void RebuildAreaMeshLists();
    // Deletes the batches the area lists hold (made from the cells' meshes by a save).
    void DropBatches();
    uint8_t SetLightShadow(int32_t slot, float x, float y, float z, float range, int32_t build);

    // ---- Ownership of meshes ----
    // Every mesh the universe made or took is listed once and deleted once with it.
    void Own(MeshRecord* mesh);
    void Disown(MeshRecord* mesh);
    bool Owns(const MeshRecord* mesh) const { return owned.count(mesh) != 0; }
    // Into the object manager's pools (private or shared) and known to them, so that a node
    // released by another mesh places this one again.
    bool PoolMesh(MeshRecord* mesh, bool privateNode);
    void UnpoolMesh(MeshRecord* mesh);
    void DeleteMesh(MeshRecord* mesh);  // unpooled, disowned, deleted

    // ---- Fields ----
    std::unique_ptr<UniverseCell> root;
    std::vector<UniverseCell> cells;
    std::vector<UniverseCell*> cellMap;  // one per grid slot
    std::vector<uint8_t> byteMap;
    std::vector<int32_t> slotArea;  // area owning each grid slot while areas grow, -1 none
    uint8_t debugOverlay = 0, wireframe = 0, rootCreated = 0, built = 0, rayRecorded = 0, spareFlag = 0;
    Vec3 lastRayStart, lastRayEnd;
    Vec3 contentMax{-1000000, -1000000, -1000000}, contentMin{1000000, 1000000, 1000000};
    Vec3 meanCentre;
    int32_t grid[3] = {}, gridHalf[3] = {};
    int32_t half[3] = {};  // root half sizes truncated
    std::vector<PendingMesh> pending;
    std::vector<SourceMesh> sources;
    std::vector<ObjectRecord*> attached;
    std::vector<int32_t> attachedArea;
    uint32_t quadColour = DebugFaceColour;
    // Decals.
    MeshRecord* decalMesh = nullptr;
    uint32_t ringPosition = 0;
    uint32_t decalTriangles = 0;
    int32_t lastFrame = 0, framesAcross = 0;
    float frameWidth = 0, frameHeight = 0;
    UniverseHit lastHit;
    // Shadows.
    std::vector<UniverseShadowCaster> casters;
    std::vector<UniverseLightSlot> lightSlots;  // index = slot number (0 never set)
    // Visibility.
    uint32_t frameCounter = 0;
    Vec3 passEye;               // camera 0's position in this pass
    std::vector<int32_t> path;  // path[0] the start area, path[d + 1] the area entered at depth d
    std::vector<std::unique_ptr<UniverseArea>> areas;
    std::vector<PlaneSet> frustums;  // gathered for the light-mapper
    std::vector<MeshRecord*> boxMeshes;
    std::vector<MeshRecord*> loaded;
    // Meshes read from a model file that a later build took as its sources (their texture images
    // go with the universe, as the loaded meshes' do).
    std::vector<MeshRecord*> fileSources;
    // Gathered triangles for the sweep.
    std::vector<float> gathered;
    std::vector<int32_t> gatheredTags;
    uint32_t gatheredCount = 0;  // floats in use
    // Statistics.
    int32_t statPrimitives = 0, statDrawCalls = 0, statTrianglesTested = 0, statSweeps = 0;
    // A number that no other universe of this run shares (the light-mapper checks it).
    uint64_t serial = 0;

  private:
    void ClearBuild();
    void ComputeSolidity();
    void ComputeContentBounds();
    void MakeCells(bool countOnly);
    void AssignMeshesToCells();
    // The collision triangles of a mesh into every cell they touch (see TriangleInCell).
    void AssignTrianglesToCells(const MeshRecord* source, int32_t value);
    void LinkNeighbours();
    void MakeFaceQuads(UniverseCell* cell);
    void MarkBlockedFaces();
    void GrowAreas();
    bool TryGrow(UniverseArea* area, int direction);
    void MakeArea(int32_t gmin[3], int32_t gmax[3]);
    void MakePortals();
    void ScanPortals(int32_t a, int32_t b);
    void DrawCellEdges(const UniverseCell& cell);
    void DrawCellFaces(const UniverseCell& cell);
    void ReleaseShadowCasters();

    std::unordered_set<const MeshRecord*> owned;
    std::vector<int32_t> solidity;  // per source mesh during a build
};

// ---- The one universe and its globals -------------------------------------------------------------
CUniverse* CurrentUniverse();
// Replaces the universe (the old one is destroyed first); null deletes it.
void SetCurrentUniverse(std::unique_ptr<CUniverse> universe);
extern int32_t CurrentArea;   // area index + 1 of the camera's area, 0 none
extern int32_t VisibleAreas;  // areas drawn in the last pass
extern int32_t AreaCount;     // areas of the last build or load

// ---- Small tests shared by the universe and the light-mapper --------------------------------------
bool BoxOverlapsCell(const UniverseCell& cell, Vec3 boxMin, Vec3 boxMax);
bool PointInCell(const UniverseCell& cell, Vec3 p);
bool PointInCellPadded(const UniverseCell& cell, Vec3 p);
bool MeshInsideCell(const UniverseCell& cell, const MeshRecord* mesh);
// Whether a collision triangle (its box and its face normal, world units) belongs to the cell: its
// box touches the cell's box, ends included, except that with `facing` a triangle touching the
// cell's face only from outside (lying in that face, or meeting it with an edge or corner) counts
// only when it faces into the cell. A floor on a cell boundary thus belongs to the cell above it.
// The build asks without `facing` only for a triangle that no cell takes with it (one facing out
// of the outermost cells).
bool TriangleInCell(const UniverseCell& cell, Vec3 lo, Vec3 hi, Vec3 normal, bool facing = true);
bool PortalFacesEye(int32_t direction, const Vec3* centre, const Vec3* eye);
bool PointInAreaBox(Vec3 p, const UniverseArea& area);
bool BoxesTouch(Vec3 p, Vec3 q, Vec3 boxMin, Vec3 boxMax);
bool SegmentHitsMesh(const MeshRecord* mesh, Vec3 from, Vec3 to);
bool MeshesBatchable(const MeshRecord* a, const MeshRecord* b);
bool CopyMeshSettings(const MeshRecord* from, MeshRecord* to);
// The position of vertex n (every layout the library draws has its position first).
Vec3 VertexPosition(const MeshRecord* mesh, uint32_t n);
// Triangle t's corner indices, through the index list when there is one; false past the data.
bool TriangleCorners(const MeshRecord* mesh, uint32_t t, uint32_t corners[3]);
uint32_t TriangleCount(const MeshRecord* mesh);

// ---- Services that can be swapped -----------------------------------------------------------------
// Null: the library's own (or none).
struct UniverseMeshServices {
    // How solid a mesh is from a grid of rays (0 none hit, 1 some, 2 nearly all); null takes the
    // object library's test.
    int (*RayGridCoverage)(MeshRecord* mesh, int32_t raysX, int32_t raysY, int32_t raysZ) = nullptr;
};
UniverseMeshServices& UniverseServices();

}  // namespace korvo::world
