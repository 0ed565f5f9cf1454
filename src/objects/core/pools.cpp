// The object manager's buffer pools: finding or making vertex and index pool nodes (capacities
// halved until the device makes the buffer), placing, re-placing, updating and removing meshes,
// the manager's queues, reset and teardown, and the stencil bookkeeping of deleted objects.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "objects/core/pools_internal.h"
#include "objects/core/tables_internal.h"

namespace korvo::objects {

// Packs the vertices and indices of many meshes into device buffers held by two linked lists of
// nodes. A mesh's binding names its nodes and its offsets inside them. Changes are requested by
// setting needsPooling and changed; ApplyObjectChanges then takes the flagged objects out, places
// again the meshes that lost a shared node, and adds the flagged objects back. Space inside a node
// is not reused: removing one mesh releases the whole node and marks its neighbours. Plain vertex
// updates write into nodes that stay locked until UnlockPool.
CObjectManager ObjectManager;

namespace {

// Visits objects through the number list rather than the whole table. Numbers out of range and
// empty table slots are skipped, so a stale list entry does no harm.
template <class F>
void ForEachListedObject(F&& f) {
    for (int32_t i = 0; i < ObjectNumberCount; ++i) {
        const int32_t n = ObjectNumberList[i];
        if (n > 0 && n < ObjectTableSize && ObjectTable[n]) f(ObjectTable[n]);
    }
}

// The universe's pooled meshes, each with its private flag.
std::unordered_map<MeshRecord*, bool>& ForeignMeshes() {
    // Holds bare pointers that the marking, placing and texture walks dereference, so a mesh must
    // be unregistered before it is deleted.
    static std::unordered_map<MeshRecord*, bool> meshes;
    return meshes;
}

template <class F>
void ForEachPooledMesh(ObjectRecord* o, F&& f) {
    for (int32_t i = 0; o->limbs && i < o->limbCount; ++i) {
        FrameRecord* limb = o->limbs[i];
        if (!limb) continue;
        for (int k = 0; k < LimbMeshCount; ++k)
            if (MeshRecord* m = LimbMesh(limb, k)) f(m);
    }
}

bool SameDeclaration(gfx::VertexDeclaration* a, gfx::VertexDeclaration* b) {
    // Two null declarations do not match either, so a missing declaration cannot join a node.
    if (!a || !b) return false;
    if (a == b) return true;
    // Different declaration objects may describe the same layout, so their elements are compared
    // one by one. The extra slot leaves room for the end marker.
    gfx::VertexElement ea[gfx::MaxVertexElements + 1], eb[gfx::MaxVertexElements + 1];
    uint32_t na = gfx::MaxVertexElements + 1, nb = gfx::MaxVertexElements + 1;
    if (gfx::Failed(a->GetDeclaration(ea, &na)) || gfx::Failed(b->GetDeclaration(eb, &nb))) return false;
    return na == nb && std::memcmp(ea, eb, sizeof(gfx::VertexElement) * na) == 0;
}

uint32_t MaxVertexIndex() {
    const uint32_t v = Module().caps.maxVertexIndex;
    // A device that reports no limit is treated as having 16-bit indices.
    return v ? v : 0xFFFF;
}

}  // namespace

// ---- Nodes --------------------------------------------------------------------------------------

IndexPoolNode* CObjectManager::GetIndexPoolNode(uint32_t count, bool privateNode) {
    gfx::Device* d = Device();
    if (!d || count < 1) return nullptr;
    IndexPoolNode** tail = &indexNodes;
    for (IndexPoolNode* n = indexNodes; n; n = n->next) {
        // The sum is taken in 64 bits so it cannot wrap. A private node is made with exactly the
        // mesh's count, so once filled it has no room that a later shared request could take.
        if (!privateNode && uint64_t(n->used) + count < n->capacity) return n;
        tail = &n->next;
    }
    auto* node = new (std::nothrow) IndexPoolNode;
    if (!node) return nullptr;
    *tail = node;
    // A shared node gets the budget's worth of indices, a larger mesh its own size.
    uint32_t c = count;
    // An index takes two bytes, so the byte budget is halved to get a count.
    if (!privateNode) c = std::max(count, std::min(MaxVertexIndex(), SharedIndexBudgetBytes / 2));
    while (c > 0) {
        gfx::IndexBuffer* buffer = nullptr;
        if (gfx::Succeeded(d->CreateIndexBuffer(c * 2, gfx::UsageWriteOnly, gfx::FmtIndex16, gfx::PoolDefault,
                                                &buffer, nullptr))) {
            // Halving may end below what the mesh needs, and such a buffer is useless. For 1000
            // indices starting from 65535, sizes down to 1023 are accepted, while a first success
            // at 511 is released and the request fails.
            if (c < count) {
                buffer->Release();
                return nullptr;
            }
            node->buffer = buffer;
            node->capacity = c;
            node->used = 0;
            return node;
        }
        c >>= 1;
    }
    return nullptr;  // the node stays with no room
}

VertexPoolNode* CObjectManager::GetVertexPoolNode(uint32_t fvf, gfx::VertexDeclaration* declaration,
                                                  uint32_t vertexSize, uint32_t count, uint32_t indexCount,
                                                  bool privateNode, int32_t primitiveType) {
    gfx::Device* d = Device();
    if (!d || (!fvf && !declaration) || vertexSize < 1 || count < 1) return nullptr;
    // Counted as triangles, from the indices when there are any. A device limit of 0 means no
    // check.
    const uint32_t primitives = (indexCount ? indexCount : count) / 3;
    if (Module().caps.maxPrimitiveCount && primitives > Module().caps.maxPrimitiveCount) return nullptr;
    VertexPoolNode** tail = &vertexNodes;
    for (VertexPoolNode* n = vertexNodes; n; n = n->next) {
        // With an FVF code, equal code and vertex size are enough. Without one the declarations
        // must describe the same elements.
        const bool matches = n->fvf == fvf && n->vertexSize == vertexSize &&
                             (fvf != 0 || SameDeclaration(n->declaration, declaration));
        if (!privateNode && matches && uint64_t(n->used) + count < n->capacity) return n;
        tail = &n->next;
    }
    auto* node = new (std::nothrow) VertexPoolNode;
    if (!node) return nullptr;
    *tail = node;
    uint32_t c = count;
    if (!privateNode) {
        uint32_t shared = std::min(MaxVertexIndex(), SharedVertexBudgetBytes / vertexSize);
        // Nodes for indexed meshes are held to what 16-bit indices can reach. A single larger mesh
        // still gets its full count from the max below.
        if (indexCount) shared = std::min<uint32_t>(shared, 65535);
        c = std::max(count, shared);
    }
    // Primitive type 1 is a point list, which needs a buffer created for points.
    const uint32_t usage = gfx::UsageWriteOnly | (primitiveType == 1 ? uint32_t(gfx::UsagePoints) : 0u);
    while (c > 0) {
        gfx::VertexBuffer* buffer = nullptr;
        // The byte size is checked in 64 bits first, because the product passed to the device is a
        // 32-bit one.
        if (uint64_t(c) * vertexSize <= gfx::MaxBufferBytes &&
            gfx::Succeeded(
                d->CreateVertexBuffer(c * vertexSize, usage, fvf, gfx::PoolDefault, &buffer, nullptr))) {
            if (c < count) {
                buffer->Release();
                return nullptr;
            }
            node->buffer = buffer;
            node->fvf = fvf;
            node->declaration = declaration;
            // The node holds its own reference; UnlinkVertexNode gives it back.
            if (declaration) declaration->AddRef();
            node->vertexSize = vertexSize;
            node->capacity = c;
            node->used = 0;
            return node;
        }
        c >>= 1;
    }
    return nullptr;
}

void CObjectManager::UnlinkVertexNode(VertexPoolNode* node) {
    // Walks the links rather than the nodes, so the head and a middle node are removed the same
    // way.
    for (VertexPoolNode** at = &vertexNodes; *at; at = &(*at)->next) {
        if (*at != node) continue;
        *at = node->next;
        // A node can still be locked from an update in this frame, and its buffer must be unlocked
        // before it is released.
        if (node->locked && node->buffer) node->buffer->Unlock();
        if (node->buffer) node->buffer->Release();
        if (node->declaration) node->declaration->Release();
        delete node;
        return;
    }
}

void CObjectManager::UnlinkIndexNode(IndexPoolNode* node) {
    for (IndexPoolNode** at = &indexNodes; *at; at = &(*at)->next) {
        if (*at != node) continue;
        *at = node->next;
        if (node->buffer) node->buffer->Release();
        delete node;
        return;
    }
}

void CObjectManager::DestroyNodes() {
    while (vertexNodes) UnlinkVertexNode(vertexNodes);
    while (indexNodes) UnlinkIndexNode(indexNodes);
}

// ---- Meshes -------------------------------------------------------------------------------------

bool CObjectManager::AddMeshToPool(MeshRecord* m, bool privateNode) {
    if (!m) return false;
    VertexPoolNode* v = GetVertexPoolNode(m->fvf, m->declarationObject, m->vertexSize, m->vertexCount,
                                          m->indexCount, privateNode, m->primitiveType);
    // Without vertex space there is nothing to draw from, so the old binding is dropped too.
    if (!v) {
        delete m->binding;
        m->binding = nullptr;
        return false;
    }
    IndexPoolNode* i = nullptr;
    if (m->indexCount) {
        i = GetIndexPoolNode(m->indexCount, privateNode);
        if (!i) return false;
    }
    auto* b = new (std::nothrow) MeshBufferBinding;
    if (!b) return false;
    delete m->binding;
    m->binding = b;
    b->primitiveType = m->primitiveType;
    b->vertexBuffer = v->buffer;
    // writePosition counts 4-byte words. After 100 vertices of 32 bytes it is 800, and 800 * 4 /
    // 32 gives vertex 100.
    b->startVertex = uint32_t(uint64_t(v->writePosition) * 4 / m->vertexSize);
    b->vertexCount = m->drawVertexCount;
    b->primitiveCount = m->drawPrimitiveCount;
    b->vertexSize = m->vertexSize;
    b->vertexNode = v;
    b->indexNode = i;
    if (i) {
        b->indexBuffer = i->buffer;
        b->startIndex = i->used;
        b->baseVertex = v->used;
        // An indexed draw adds baseVertex to each index, so the mesh's indices can stay relative
        // to its own first vertex. In the example above baseVertex is 100 and startVertex drops to
        // 0; a mesh without indices keeps startVertex 100.
        b->startVertex -= b->baseVertex;
        CopyIndicesToBuffer(m, i->buffer, b->startIndex);
        i->used += m->indexCount;
    }
    CopyVerticesToBuffer(m, v->buffer, v->writePosition);
    // Both fill marks advance together, one in words and one in vertices, and the next mesh's
    // offsets depend on their agreement.
    v->writePosition += (m->vertexSize / 4) * m->vertexCount;
    v->used += m->vertexCount;
    return true;
}

bool CObjectManager::AddObjectToPool(ObjectRecord* o) {
    if (!o) return false;
    bool ok = true;
    // The call stands before "&& ok" so that one failed mesh does not stop the others from being
    // placed.
    ForEachPooledMesh(o, [&](MeshRecord* m) { ok = AddMeshToPool(m, o->ownBuffers != 0) && ok; });
    MarkDrawListDirty();
    return ok;
}

bool CObjectManager::ReleaseMeshPoolNodes(MeshRecord* m, bool repool) {
    // A mesh that was not placed has nothing to give back, which counts as success.
    if (!m || !m->binding) return true;
    MeshBufferBinding* b = m->binding;
    VertexPoolNode* v = b->vertexNode;
    IndexPoolNode* i = b->indexNode;
    // The binding no longer names the buffers about to go.
    b->vertexNode = nullptr;
    b->indexNode = nullptr;
    b->vertexBuffer = nullptr;
    b->indexBuffer = nullptr;
    (void)repool;  // a mesh left on a released node is always marked: it cannot keep its buffers
    // With its node pointers already cleared, this mesh is passed over by the marking walk and is
    // not queued for placing again on its own account.
    if (v || i) MarkMeshesSharingNodes(v, i);
    return true;
}

void CObjectManager::MarkMeshesSharingNodes(VertexPoolNode* v, IndexPoolNode* i) {
    // Every mesh on one of the nodes is marked and loses its nodes, whose other meshes are marked
    // in turn; the nodes are released once nothing names them.
    std::vector<VertexPoolNode*> vertexGone;
    std::vector<IndexPoolNode*> indexGone;
    if (v) vertexGone.push_back(v);
    if (i) indexGone.push_back(i);
    // Repeats until a full walk marks nothing new. If V1 goes, a mesh on V1 and I2 is marked and
    // I2 goes too; a mesh on V2 and I2 then loses V2, perhaps one visited earlier in the same
    // walk, hence another round.
    for (bool grew = true; grew;) {
        grew = false;
        auto mark = [&](MeshRecord* m) {
            MeshBufferBinding* b = m->binding;
            if (!b || (!b->vertexNode && !b->indexNode)) return;
            const bool onV =
                std::find(vertexGone.begin(), vertexGone.end(), b->vertexNode) != vertexGone.end();
            const bool onI = b->indexNode &&
                             std::find(indexGone.begin(), indexGone.end(), b->indexNode) != indexGone.end();
            if (!onV && !onI) return;
            b->needsRepool = 1;
            if (b->vertexNode && !onV) vertexGone.push_back(b->vertexNode);
            if (b->indexNode && !onI) indexGone.push_back(b->indexNode);
            // A mesh without nodes is skipped in later rounds, which is what lets the loop end.
            b->vertexNode = nullptr;
            b->indexNode = nullptr;
            b->vertexBuffer = nullptr;
            b->indexBuffer = nullptr;
            grew = true;
        };
        ForEachListedObject([&](ObjectRecord* o) { ForEachPooledMesh(o, mark); });
        for (auto& [m, privateNode] : ForeignMeshes()) mark(m);
    }
    // Nodes are released after the last round, when no listed or registered mesh names them any
    // more.
    for (VertexPoolNode* n : vertexGone) UnlinkVertexNode(n);
    for (IndexPoolNode* n : indexGone) UnlinkIndexNode(n);
}

void CObjectManager::RemoveObjectFromPool(ObjectRecord* o) {
    if (!o) return;
    const bool repool = o->ownBuffers != 1;
    ForEachPooledMesh(o, [&](MeshRecord* m) { ReleaseMeshPoolNodes(m, repool); });
}

void CObjectManager::RepoolMarkedMeshes() {
    ForEachListedObject([&](ObjectRecord* o) {
        // An object waiting for pooling is placed as a whole later in ApplyObjectChanges; doing it
        // here as well would use buffer space twice.
        if (o->needsPooling) return;
        ForEachPooledMesh(o, [&](MeshRecord* m) {
            if (m->binding && m->binding->needsRepool) {
                // Cleared before placing, because AddMeshToPool replaces the binding or deletes it
                // on failure. It also keeps a mesh reached through two limbs from being placed
                // twice.
                m->binding->needsRepool = 0;
                AddMeshToPool(m, o->ownBuffers != 0);
            }
        });
    });
    for (auto& [m, privateNode] : ForeignMeshes()) {
        if (m->binding && m->binding->needsRepool) {
            m->binding->needsRepool = 0;
            AddMeshToPool(m, privateNode);
        }
    }
}

void RegisterForeignPooledMesh(MeshRecord* mesh, bool privateNode) {
    // Registering the same mesh again just updates its private flag.
    if (mesh) ForeignMeshes()[mesh] = privateNode;
}

void UnregisterForeignPooledMesh(MeshRecord* mesh) { ForeignMeshes().erase(mesh); }

// The immediate route, in contrast to RequestObjectRepool: the object's nodes are released and the
// meshes that shared them are placed again before this returns.
void CObjectManager::ReleaseObjectFromPool(ObjectRecord* o) {
    RemoveObjectFromPool(o);
    RepoolMarkedMeshes();
    MarkDrawListDirty();
}

void CObjectManager::RequestObjectRepool(ObjectRecord* o) {
    if (!o) return;
    // Nothing moves yet; the work waits for ApplyObjectChanges, so several requests for one object
    // cost a single placement.
    o->needsPooling = 1;
    changed = 1;
}

void CObjectManager::RequestRepoolIfMeshRebuilt(ObjectRecord* o) {
    if (!o) return;
    for (int32_t i = 0; o->meshes && i < o->meshCount; ++i) {
        MeshRecord* m = o->meshes[i];
        if (m && m->layoutChanged) {
            m->layoutChanged = 0;
            RequestObjectRepool(o);
            // One rebuilt mesh is enough, as the request covers the whole object.
            return;
        }
    }
}

void CObjectManager::MarkObjectChanged(ObjectRecord* o) {
    // With a null object the manager is still flagged as changed.
    if (o) o->frameChanged = 1;
    changed = 1;
}

// Like RequestRepoolIfMeshRebuilt, but it also sets the object's frameChanged through
// MarkObjectChanged.
void CObjectManager::NoteMeshChanges(ObjectRecord* o) {
    if (!o) return;
    for (int32_t i = 0; o->meshes && i < o->meshCount; ++i) {
        MeshRecord* m = o->meshes[i];
        if (m && m->layoutChanged) {
            m->layoutChanged = 0;
            MarkObjectChanged(o);
            RequestObjectRepool(o);
            return;
        }
    }
}

// Locks the whole buffer once and leaves it locked, so further updates to meshes on the same node
// reuse lockedData. The data must not be drawn from until UnlockPool has run.
bool CObjectManager::LockVertexNode(VertexPoolNode* v) {
    if (v->locked) return true;
    void* data = nullptr;
    if (gfx::Failed(v->buffer->Lock(0, 0, &data, 0)) || !data) return false;
    v->locked = 1;
    v->lockedData = static_cast<uint8_t*>(data);
    ++lockedVertexNodes;
    return true;
}

bool CObjectManager::UpdateMeshInPool(MeshRecord* m) {
    if (!m || !m->binding || !m->binding->vertexNode) return false;
    MeshBufferBinding* b = m->binding;
    VertexPoolNode* v = b->vertexNode;
    if (!LockVertexNode(v)) return false;
    // baseVertex plus startVertex is the mesh's first vertex in the buffer, with or without
    // indices. With base 100, start 0 and 32-byte vertices the copy begins at byte 3200.
    const uint64_t at = (uint64_t(b->baseVertex) + b->startVertex) * m->vertexSize;
    const uint64_t bytes = uint64_t(m->vertexCount) * m->vertexSize;
    // The test is against the end of the node, not the start of the next mesh. The mesh must
    // therefore keep the vertex and index counts it was placed with; a changed layout goes through
    // RequestObjectRepool.
    if (m->vertices && at + bytes <= uint64_t(v->capacity) * v->vertexSize)
        std::memcpy(v->lockedData + at, m->vertices, size_t(bytes));
    b->vertexCount = m->drawVertexCount;
    b->primitiveCount = m->drawPrimitiveCount;
    if (m->indexCount && b->indexNode) CopyIndicesToBuffer(m, b->indexBuffer, b->startIndex);
    return true;
}

bool CObjectManager::UpdateMeshVerticesInPool(MeshRecord* m, uint32_t first, uint32_t end) {
    if (!m || !m->binding || !m->binding->vertexNode) return false;
    MeshBufferBinding* b = m->binding;
    VertexPoolNode* v = b->vertexNode;
    if (!LockVertexNode(v)) return false;
    // The range is half open and cut to the mesh. First 10 and end 20 at base 100 with 32-byte
    // vertices writes 320 bytes from byte 3520. An empty range copies nothing but still refreshes
    // the draw counts.
    end = std::min(end, m->vertexCount);
    if (first < end && m->vertices) {
        const uint64_t at = (uint64_t(b->baseVertex) + b->startVertex + first) * m->vertexSize;
        const uint64_t bytes = uint64_t(end - first) * m->vertexSize;
        if (at + bytes <= uint64_t(v->capacity) * v->vertexSize)
            std::memcpy(v->lockedData + at, m->vertices + size_t(first) * m->vertexSize, size_t(bytes));
    }
    b->vertexCount = m->drawVertexCount;
    b->primitiveCount = m->drawPrimitiveCount;
    return true;
}

uint8_t CObjectManager::UnlockPool() {
    // Called every frame: with nothing locked since the last walk the node list is not walked
    // (one node per object, each a separate record).
    if (lockedVertexNodes == 0) return 1;
    for (VertexPoolNode* n = vertexNodes; n; n = n->next) {
        if (!n->locked) continue;
        n->buffer->Unlock();
        n->locked = 0;
        n->lockedData = nullptr;
    }
    lockedVertexNodes = 0;
    return 1;
}

bool CObjectManager::SizeQueues(uint32_t count) {
    // Growing throws the old contents away: the new arrays start zeroed and nothing is copied
    // over, so the queues must be filled again afterwards.
    if (count < queueCapacity) return true;
    delete[] visibleList;
    delete[] drawList;
    delete[] textureKeys;
    delete[] takenFlags;
    visibleList = new (std::nothrow) ObjectRecord*[count]();
    drawList = new (std::nothrow) ObjectRecord*[count]();
    textureKeys = new (std::nothrow) uint32_t[count]();
    takenFlags = new (std::nothrow) uint8_t[count]();
    if (!visibleList || !drawList || !textureKeys || !takenFlags) {
        // Capacity 0 makes the next call allocate again, whichever of the four arrays failed.
        queueCapacity = 0;
        return false;
    }
    queueCapacity = count;
    return true;
}

void CObjectManager::ClearTextureReferences(gfx::BaseTexture* texture) {
    // Checks each texture slot of each listed and registered mesh, so none of them keeps pointing
    // at this texture.
    auto clear = [&](MeshRecord* m) {
        for (uint32_t t = 0; m->textures && t < m->textureCount; ++t)
            if (m->textures[t].texture == texture) m->textures[t].texture = nullptr;
    };
    ForEachListedObject([&](ObjectRecord* o) { ForEachPooledMesh(o, clear); });
    for (auto& [m, privateNode] : ForeignMeshes()) clear(m);
}

void CObjectManager::RemoveStencilEffects(ObjectRecord* o) {
    if (!o) return;
    CoreData* core = Module().core;
    // An instance draws its source's volumes: only the source's own limbs lose theirs.
    for (int32_t i = 0; !o->instanceOf && o->limbs && i < o->limbCount; ++i) {
        FrameRecord* limb = o->limbs[i];
        if (!limb || !limb->shadowMesh) continue;
        // Meshes that shared the volume's buffers are placed again with the next changes.
        ReleaseMeshPoolNodes(limb->shadowMesh, true);
        delete limb->shadowMesh;
        limb->shadowMesh = nullptr;
        // The released volume may have shared nodes with other meshes, which now wait for
        // ApplyObjectChanges; it does nothing unless this is set.
        changed = 1;
    }
    // The object's flag is cleared together with the count, so a second call cannot count the same
    // object down twice.
    if (o->castsShadow) {
        o->castsShadow = 0;
        if (core && core->stencilModes[1] > 0) --core->stencilModes[1];
    }
    if (o->mirror) {
        o->mirror = 0;
        if (core && core->stencilModes[2] > 0) --core->stencilModes[2];
    }
    if (!core) return;
    // Mirrors take precedence over shadows. With one mirror and three shadow casters the mode is 2
    // with two passes; removing the mirror leaves mode 1 with a single pass.
    if (core->stencilModes[2] > 0) {
        core->stencilModes[0] = 2;
        core->passCount = 2;
    } else if (core->stencilModes[1] > 0) {
        core->stencilModes[0] = 1;
        core->passCount = 1;
    } else {
        core->stencilModes[0] = 0;
        core->passCount = 1;
    }
}

bool CObjectManager::Reset() {
    // Freed first because the assignment overwrites the pointer. The other arrays and the node
    // lists are overwritten without being released, so Teardown has to run before a manager in use
    // is reset.
    delete[] depthSort;
    *this = CObjectManager{};
    depthSortCapacity = 256;
    depthSort = new (std::nothrow) ObjectRecord*[256]();
    return depthSort != nullptr;
}

bool CObjectManager::Teardown() {
    // Objects go first, while the nodes their bindings name still exist.
    if (ObjectTable)
        for (int32_t n = 0; n < ObjectTableSize; ++n)
            if (ObjectTable[n]) DeleteObjectCommand(n);
    delete[] depthSort;
    depthSort = nullptr;
    depthSortCapacity = 0;
    DestroyNodes();
    delete[] visibleList;
    delete[] drawList;
    delete[] textureKeys;
    delete[] takenFlags;
    // Cleared pointers and a zero capacity let the manager be torn down again or sized anew.
    visibleList = drawList = nullptr;
    textureKeys = nullptr;
    takenFlags = nullptr;
    queueCapacity = 0;
    if (darkeningQuad) darkeningQuad->Release();
    darkeningQuad = nullptr;
    return true;
}

void ApplyObjectChanges() {
    CObjectManager& m = ObjectManager;
    if (!m.changed) return;
    // All flagged objects leave before anything is placed, so their buffers are released before
    // new ones are made. needsPooling stays set through the next step, which relies on it to pass
    // these objects over.
    ForEachListedObject([&](ObjectRecord* o) {
        if (o->needsPooling) m.RemoveObjectFromPool(o);
    });
    m.RepoolMarkedMeshes();
    ForEachListedObject([&](ObjectRecord* o) {
        if (!o->needsPooling) return;
        m.AddObjectToPool(o);
        // Cleared even if some mesh found no room; another attempt needs a new request.
        o->needsPooling = 0;
    });
    m.MarkDrawListDirty();
    m.changed = 0;
}

void RefreshPooledMeshes() {
    ForEachListedObject([&](ObjectRecord* o) {
        ForEachPooledMesh(o, [&](MeshRecord* m) {
            if (m->verticesChanged == 1) {
                ObjectManager.UpdateMeshInPool(m);
                // Clearing the flag here means a mesh used by several limbs is copied once.
                m->verticesChanged = 0;
            }
        });
    });
    // One unlock after all copies, so each node is locked at most once per refresh.
    ObjectManager.UnlockPool();
}

// ---- Buffer copies ------------------------------------------------------------------------------

namespace {

// On a non-null result the caller must unlock the buffer; on null nothing is left locked.
template <class Buffer>
uint8_t* LockWhole(Buffer* buffer) {
    void* data = nullptr;
    if (!buffer || gfx::Failed(buffer->Lock(0, 0, &data, 0))) return nullptr;
    return static_cast<uint8_t*>(data);
}

template <class Buffer, class Desc>
uint64_t Length(Buffer* buffer) {
    Desc d{};
    // A failed query reports length 0, so the callers' fit test refuses any copy that has bytes to
    // move.
    return gfx::Succeeded(buffer->GetDesc(&d)) ? d.size : 0;
}

}  // namespace

// The offset counts 4-byte words, matching writePosition: 800 words is byte 3200. The result says
// whether the mesh fits; a mesh without vertex data copies nothing and can still return true.
bool CopyVerticesToBuffer(const MeshRecord* m, gfx::VertexBuffer* buffer, uint32_t words) {
    uint8_t* data = LockWhole(buffer);
    if (!data) return false;
    const uint64_t bytes = uint64_t(m->vertexCount) * m->vertexSize;
    const bool fits = uint64_t(words) * 4 + bytes <= Length<gfx::VertexBuffer, gfx::VertexBufferDesc>(buffer);
    if (fits && m->vertices) std::memcpy(data + size_t(words) * 4, m->vertices, size_t(bytes));
    buffer->Unlock();
    return fits;
}

bool CopyVerticesFromBuffer(MeshRecord* m, gfx::VertexBuffer* buffer, uint32_t words) {
    uint8_t* data = LockWhole(buffer);
    if (!data) return false;
    const uint64_t bytes = uint64_t(m->vertexCount) * m->vertexSize;
    const bool fits = uint64_t(words) * 4 + bytes <= Length<gfx::VertexBuffer, gfx::VertexBufferDesc>(buffer);
    // The mesh's own array must already hold vertexCount times vertexSize bytes; nothing is
    // allocated here.
    if (fits && m->vertices) std::memcpy(m->vertices, data + size_t(words) * 4, size_t(bytes));
    buffer->Unlock();
    return fits;
}

// Here the position counts 2-byte indices, unlike the word offsets of the vertex copies.
bool CopyIndicesToBuffer(const MeshRecord* m, gfx::IndexBuffer* buffer, uint32_t position) {
    uint8_t* data = LockWhole(buffer);
    if (!data) return false;
    const uint64_t bytes = uint64_t(m->indexCount) * 2;
    const bool fits =
        uint64_t(position) * 2 + bytes <= Length<gfx::IndexBuffer, gfx::IndexBufferDesc>(buffer);
    if (fits && m->indices) std::memcpy(data + size_t(position) * 2, m->indices, size_t(bytes));
    buffer->Unlock();
    return fits;
}

bool CopyIndicesFromBuffer(MeshRecord* m, gfx::IndexBuffer* buffer, uint32_t position) {
    uint8_t* data = LockWhole(buffer);
    if (!data) return false;
    const uint64_t bytes = uint64_t(m->indexCount) * 2;
    const bool fits =
        uint64_t(position) * 2 + bytes <= Length<gfx::IndexBuffer, gfx::IndexBufferDesc>(buffer);
    if (fits && m->indices) std::memcpy(m->indices, data + size_t(position) * 2, size_t(bytes));
    buffer->Unlock();
    return fits;
}

bool CopyIndices32ToBuffer(const MeshRecord* m, gfx::IndexBuffer* buffer, uint32_t position) {
    uint8_t* data = LockWhole(buffer);
    if (!data) return false;
    const uint64_t bytes = uint64_t(m->indexCount) * 4;
    const bool fits =
        uint64_t(position) * 4 + bytes <= Length<gfx::IndexBuffer, gfx::IndexBufferDesc>(buffer);
    if (fits && m->indices)
        for (uint32_t k = 0; k < m->indexCount; ++k) {
            // The mesh keeps 16-bit indices, so each is widened on its own. Position counts 4-byte
            // indices: with position 10, index 2 lands at byte 48.
            const uint32_t v = m->indices[k];
            std::memcpy(data + (size_t(position) + k) * 4, &v, 4);
        }
    buffer->Unlock();
    return fits;
}

}  // namespace korvo::objects
