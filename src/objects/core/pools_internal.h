// The object manager's buffer pools: every drawn mesh lives in device vertex and index buffers
// owned by pool nodes, packed into a shared node of its vertex format or given nodes of exactly its
// size, and records where in a MeshBufferBinding. Also the manager's per-object queues, its reset
// and teardown, and the stencil bookkeeping that deletion needs.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/core/records_internal.h"
#include "objects/core/render_cache_internal.h"
#include "platform/gfx/gfx.h"

namespace korvo::objects {

// A shared node holds at most this many bytes of vertices (or of 16-bit indices): the device's
// 16 M vertex index would make each shared node half a gigabyte. A mesh larger than that gets a
// node of its own size.
constexpr uint32_t SharedVertexBudgetBytes = 8u << 20;
constexpr uint32_t SharedIndexBudgetBytes = 4u << 20;

struct VertexPoolNode {
    uint32_t fvf = 0;                               // 0: described by `declaration`
    gfx::VertexDeclaration* declaration = nullptr;  // referenced
    uint32_t vertexSize = 0;                        // of every mesh in the node
    uint32_t writePosition = 0;                     // in 32-bit words
    uint32_t capacity = 0;                          // vertices
    uint32_t used = 0;                              // vertices
    gfx::VertexBuffer* buffer = nullptr;            // owned
    VertexPoolNode* next = nullptr;
    uint8_t locked = 0;
    uint8_t* lockedData = nullptr;
};

struct IndexPoolNode {
    uint32_t capacity = 0;               // indices
    uint32_t used = 0;                   // indices
    gfx::IndexBuffer* buffer = nullptr;  // 16-bit, owned
    IndexPoolNode* next = nullptr;
};

// Where a mesh lies in the pools; owned by the mesh, replaced on every re-add.
struct MeshBufferBinding {
    gfx::VertexBuffer* vertexBuffer = nullptr;  // of vertexNode (not referenced)
    gfx::IndexBuffer* indexBuffer = nullptr;    // of indexNode; null without indices
    int32_t primitiveType = 0;
    // The mesh's first vertex, in vertices from the buffer start, minus baseVertex when the mesh
    // has indices (then it is the lowest vertex index its draws use).
    uint32_t startVertex = 0;
    uint32_t vertexCount = 0;     // to draw
    uint32_t primitiveCount = 0;  // to draw
    uint32_t startIndex = 0;
    uint32_t vertexSize = 0;
    // The vertex of the buffer that index 0 names, kept in full: a shared node may hold more
    // than 65536 vertices before an indexed mesh.
    uint32_t baseVertex = 0;
    VertexPoolNode* vertexNode = nullptr;
    IndexPoolNode* indexNode = nullptr;
    uint8_t needsRepool = 0;  // its nodes were released with another mesh's: add it again
};

// The renderer's one manager. The pool part lives here; the drawing layers keep their state in
// the same record (their functions are in the draw_*.cpp, render_cache.cpp and stencil.cpp files).
class CObjectManager {
  public:
    bool Reset();
    bool Teardown();

    VertexPoolNode* GetVertexPoolNode(uint32_t fvf, gfx::VertexDeclaration* declaration, uint32_t vertexSize,
                                      uint32_t vertexCount, uint32_t indexCount, bool privateNode,
                                      int32_t primitiveType);
    IndexPoolNode* GetIndexPoolNode(uint32_t indexCount, bool privateNode);
    bool AddMeshToPool(MeshRecord* mesh, bool privateNode);
    bool AddObjectToPool(ObjectRecord* object);
    bool ReleaseMeshPoolNodes(MeshRecord* mesh, bool repool);
    void MarkMeshesSharingNodes(VertexPoolNode* vertexNode, IndexPoolNode* indexNode);
    void RemoveObjectFromPool(ObjectRecord* object);
    void RemoveMeshFromPool(MeshRecord* mesh, bool repool) { ReleaseMeshPoolNodes(mesh, repool); }
    void RepoolMarkedMeshes();
    void RepoolFlaggedMeshes() { RepoolMarkedMeshes(); }
    void ReleaseObjectFromPool(ObjectRecord* object);
    void RepoolObject(ObjectRecord* object) {
        ReleaseObjectFromPool(object);
        RequestRefresh();
    }
    void RequestObjectRepool(ObjectRecord* object);
    void RequestRepoolIfMeshRebuilt(ObjectRecord* object);
    void MarkObjectChanged(ObjectRecord* object);
    void NoteMeshChanges(ObjectRecord* object);
    void RequestRefresh() { refreshNeeded = 1; }
    void MarkDrawListDirty() { drawListDirty = 1; }
    // Locks the node's buffer for writing unless it is locked already (UnlockPool unlocks it).
    bool LockVertexNode(VertexPoolNode* node);
    bool UpdateMeshInPool(MeshRecord* mesh);
    bool UpdateMeshVerticesInPool(MeshRecord* mesh, uint32_t first, uint32_t end);
    uint8_t UnlockPool();
    bool SizeQueues(uint32_t count);
    void ClearTextureReferences(gfx::BaseTexture* texture);
    // Frees the object's limb shadow volumes and takes it off the caster and mirror counts.
    void RemoveStencilEffects(ObjectRecord* object);

    // ---- Drawing: frame preparation and layers ----
    bool PrepareFrame();
    bool BuildDrawList();
    bool CullDrawList();
    void UpdateAnimatedFrames();
    bool DrawLayer(int layer);  // 0 solid, 1 mirrors, 2 shadow volumes, 3 transparent, 4 locked
    bool DrawObject(ObjectRecord* object);
    float GetCameraDistance(const ObjectRecord* object);
    // ---- Drawing: meshes and the render-state cache ----
    bool DrawMesh(MeshRecord* mesh);
    bool ResetRenderStates();
    void InvalidateStateCache();
    void RestoreDefaultCull();
    void EndLayer();
    bool ApplyMeshStates(const MeshRecord* mesh);
    bool ApplyMeshMaterial(const MeshRecord* mesh, const Material* material = nullptr);
    bool SetMeshStreams(const MeshRecord* mesh);
    bool SetMeshShaderAndFormat(const MeshRecord* mesh);
    bool ApplyTextureStages(const MeshRecord* mesh);
    // ---- Drawing: stencil shadows and mirrors ----
    bool FillDarkeningQuad(uint32_t colour);
    bool DrawDarkeningQuad();
    void BeginShadowVolumes();
    bool DrawShadowVolumes(int32_t limbCount, FrameRecord** limbs, MeshRecord* single);
    bool DrawShadowVolumeMeshes(int32_t limbCount, FrameRecord** limbs, MeshRecord* single);
    void EndShadowVolumes();
    // Takes the object off the stencil lists (shadow volumes freed, counts and mode recomputed).
    void RemoveFromStencilLists(ObjectRecord* object) { RemoveStencilEffects(object); }
    void AllowShadows() { shadowsAllowed = 1; }
    void ForbidShadows() { shadowsAllowed = 0; }

    // ---- Pools ----
    VertexPoolNode* vertexNodes = nullptr;
    uint32_t lockedVertexNodes = 0;  // nodes locked since UnlockPool last walked them (at least)
    IndexPoolNode* indexNodes = nullptr;
    // ---- Per-object queues, one entry per listed object at least ----
    uint32_t queueCapacity = 0;
    ObjectRecord** visibleList = nullptr;
    ObjectRecord** drawList = nullptr;
    uint32_t* textureKeys = nullptr;
    uint8_t* takenFlags = nullptr;
    // ---- Flags and settings ----
    uint8_t drawListDirty = 0;
    uint8_t changed = 0;  // a pool refresh is pending (ApplyObjectChanges)
    uint8_t refreshNeeded = 0;
    uint32_t baseCullMode = 3;
    uint8_t shadowsAllowed = 1;
    uint32_t shadowColour = 0;
    int32_t shadowLayerCount = 1;
    int32_t shadowAlpha = 64;
    uint32_t mirrorTint = 0x40000000u;
    uint32_t depthSortCapacity = 0;
    ObjectRecord** depthSort = nullptr;
    gfx::VertexBuffer* darkeningQuad = nullptr;  // the shadow pass's screen quad
    // ---- Drawing state ----
    // The draw list by object number (a number whose object went is passed over), in texture
    // order; rebuilt when the object count changed or the list was marked dirty.
    std::vector<int32_t> drawNumbers;
    int32_t drawListObjects = -1;  // ObjectNumberCount at the last draw-list build
    uint32_t visibleCount = 0;
    DeviceStateCache cache;
    uint32_t stageCount = 0;      // texture stages the last mesh set
    uint32_t savedFogColour = 0;  // read from the device at each layer start
    uint32_t savedAmbient = 0;
    uint32_t defaultCullMode = 3;  // the cull mode of a culled mesh without a cull direction
    Material defaultMaterial{{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 10.0f};
    uint8_t textureFactorOverride = 0;  // while an instance with custom data is drawn
    uint8_t instanceAlphaOverride = 0;  // while an instance with its own texture factor is drawn
    float cameraZeroFov = 0;            // read at each layer start
    float lastObjectFov = 0;            // 0: none set in this layer
    // The camera and pass of the last frame preparation (camera in the high half). Within a frame
    // the cameras come in ascending number and each camera's passes in order, so a preparation
    // that does not come after the last one starts a new frame.
    int64_t lastPreparedPass = INT64_MAX;

  private:
    void DestroyNodes();
    void UnlinkVertexNode(VertexPoolNode* node);
    void UnlinkIndexNode(IndexPoolNode* node);
};

extern CObjectManager ObjectManager;

// Meshes placed in the pools by the static universe, which no object lists: releasing a node they
// share marks them as it marks objects' meshes, re-placing the marked meshes places them again,
// and texture references are cleared in them too. Unregister before the mesh goes.
void RegisterForeignPooledMesh(MeshRecord* mesh, bool privateNode);
void UnregisterForeignPooledMesh(MeshRecord* mesh);

// The next frame's pool work: re-places objects flagged for pooling, and copies changed vertices.
void ApplyObjectChanges();
void RefreshPooledMeshes();

// Buffer copies (each locks the whole buffer, copies and unlocks). Positions of vertices are in
// 32-bit words; of indices in indices.
bool CopyVerticesToBuffer(const MeshRecord* mesh, gfx::VertexBuffer* buffer, uint32_t wordPosition);
bool CopyVerticesFromBuffer(MeshRecord* mesh, gfx::VertexBuffer* buffer, uint32_t wordPosition);
bool CopyIndicesToBuffer(const MeshRecord* mesh, gfx::IndexBuffer* buffer, uint32_t position);
bool CopyIndicesFromBuffer(MeshRecord* mesh, gfx::IndexBuffer* buffer, uint32_t position);
bool CopyIndices32ToBuffer(const MeshRecord* mesh, gfx::IndexBuffer* buffer, uint32_t position);

// The six meshes of a limb that the pools hold: mesh, shadow volume, the two bound meshes and
// the two level-of-detail meshes.
inline MeshRecord* LimbMesh(const FrameRecord* f, int i) {
    switch (i) {
        case 0:
            return f->mesh;
        case 1:
            return f->shadowMesh;
        case 2:
            return f->boxBoundsMesh;
        case 3:
            return f->boundSphereMesh;
        case 4:
            return f->lodMesh1;
        default:
            return f->lodMesh2;
    }
}
constexpr int LimbMeshCount = 6;

}  // namespace korvo::objects
