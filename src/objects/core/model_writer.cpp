// The model format writer: one routine per level of the format, each run twice, first only adding
// up the bytes (no output), then writing into a block of exactly that size. Blocks whose size
// depends on their payload get their size patched once the payload is written. Child frames,
// sibling frames and following tracks nest inside each other in the format; the writer walks
// them with explicit stacks, so that long chains and deep nesting need no deep recursion.
#include <cstring>
#include <new>
#include <vector>

#include "objects/core/frames_internal.h"
#include "objects/core/model_format_internal.h"

namespace korvo::objects {

namespace {

// The write cursor: null output in the sizing pass, where only `size` grows.
struct Writer {
    uint8_t* out = nullptr;
    uint64_t size = 0;
    bool ok = true;

    void Bytes(const void* data, uint64_t n) {
        if (out && n) std::memcpy(out + size, data, size_t(n));
        size += n;
    }
    void U32(uint32_t v) { Bytes(&v, 4); }
    void I32(int32_t v) { Bytes(&v, 4); }
    void F32(float v) { Bytes(&v, 4); }
    // A block header whose size is known.
    void Header(uint32_t code, uint64_t payload) {
        if (payload > UINT32_MAX) ok = false;
        U32(code);
        U32(uint32_t(payload));
    }
    void End() { Header(0, 0); }
    // A block header whose size is patched by Close once the payload is written.
    uint64_t Open(uint32_t code) {
        U32(code);
        const uint64_t at = size;
        U32(0);
        return at;
    }
    void Close(uint64_t at) {
        const uint64_t payload = size - at - 4;
        if (payload > UINT32_MAX) ok = false;
        if (out) {
            const uint32_t v = uint32_t(payload);
            std::memcpy(out + at, &v, 4);
        }
    }
    void BlockU32(uint32_t code, uint32_t v) {
        Header(code, 4);
        U32(v);
    }
    void BlockI32(uint32_t code, int32_t v) {
        Header(code, 4);
        I32(v);
    }
    void BlockF32(uint32_t code, float v) {
        Header(code, 4);
        F32(v);
    }
    void BlockByte(uint32_t code, uint8_t v) {
        Header(code, 1);
        const uint8_t b = v ? 1 : 0;
        Bytes(&b, 1);
    }
    void String(const char* s) {
        const uint32_t n = uint32_t(strnlen(s, NameSize));
        U32(n);
        Bytes(s, n);
    }
    void BlockString(uint32_t code, const char* s) {
        Header(code, 4 + strnlen(s, NameSize));
        String(s);
    }
    void BlockMatrix(uint32_t code, const Matrix& m) {
        Header(code, 64);
        Bytes(m.data(), 64);
    }
    void BlockVector(uint32_t code, Vec3 v) {
        Header(code, 12);
        Bytes(&v, 12);
    }
    // An array block: refused when the count is there without its array.
    void BlockArray(uint32_t code, const void* data, uint64_t bytes) {
        if (bytes && !data) ok = false;
        Header(code, bytes);
        if (data) Bytes(data, bytes);
    }
};

void WriteFrameBlocks(Writer& w, const FrameRecord* frame, int depth);

void WriteBoneLists(Writer& w, const MeshRecord* m) {
    if (m->boneCount && !m->bones) {
        w.ok = false;
        return;
    }
    for (uint32_t i = 0; i < m->boneCount; ++i) {
        const BoneRecord& b = m->bones[i];
        w.BlockString(301, b.name);
        w.BlockU32(302, b.influenceCount);
        if (b.influenceCount) {
            w.BlockArray(303, b.vertexIndices, uint64_t(b.influenceCount) * 4);
            w.BlockArray(304, b.weights, uint64_t(b.influenceCount) * 4);
        }
        w.BlockMatrix(305, b.offsetMatrix);
        w.End();
    }
    w.End();
}

void WriteTextureLists(Writer& w, const MeshRecord* m) {
    if (m->textureCount && !m->textures) {
        w.ok = false;
        return;
    }
    for (uint32_t i = 0; i < m->textureCount; ++i) {
        const TextureSlot& t = m->textures[i];
        w.BlockString(141, t.fileName);
        const uint32_t values[] = {t.stage,     t.colourOp,     t.colourArg1, t.colourArg2,
                                   t.addressU,  t.addressV,     t.magFilter,  t.minFilter,
                                   t.mipFilter, t.texCoordMode, t.slotValue1, t.slotValue2};
        for (uint32_t k = 0; k < 12; ++k) w.BlockU32(142 + k, values[k]);
        w.End();
    }
    w.End();
}

void WriteMultiMaterialLists(Writer& w, const MeshRecord* m) {
    if (m->multiMaterialCount && !m->multiMaterials) {
        w.ok = false;
        return;
    }
    for (uint32_t i = 0; i < m->multiMaterialCount; ++i) {
        const MultiMaterialRecord& r = m->multiMaterials[i];
        w.BlockString(161, r.name);
        w.Header(162, 68);
        w.Bytes(&r.material, 68);
        w.BlockU32(163, r.startIndex);
        w.BlockU32(164, r.indexCount);
        w.BlockU32(165, r.primitiveCount);
        w.End();
    }
    w.End();
}

void WriteMeshBlocks(Writer& w, const MeshRecord* m, int depth) {
    if (!m) {
        w.End();
        return;
    }
    w.BlockU32(111, m->fvf);
    w.BlockU32(112, m->vertexSize);
    w.BlockU32(113, m->vertexCount);
    w.BlockU32(114, m->indexCount);
    if (m->fvf == 0) {
        // Declared as 4 bytes, followed by the whole declaration: readers take 520 bytes.
        w.Header(120, 4);
        w.Bytes(m->declaration, sizeof m->declaration);
    }
    w.BlockU32(138, m->morphFrameCount);
    if (m->morphFrameCount && !m->morphFrames) w.ok = false;
    for (uint32_t i = 0; m->morphFrames && i < m->morphFrameCount; ++i)
        WriteFrameBlocks(w, &m->morphFrames[i], depth + 1);
    w.BlockArray(115, m->vertices, uint64_t(m->vertexCount) * m->vertexSize);
    if (m->indexCount) w.BlockArray(116, m->indices, uint64_t(m->indexCount) * 2);
    w.BlockU32(117, uint32_t(m->primitiveType));
    w.BlockU32(118, m->drawVertexCount);
    w.BlockU32(119, m->drawPrimitiveCount);
    w.BlockU32(121, m->boneCount);
    uint64_t at = w.Open(122);
    WriteBoneLists(w, m);
    w.Close(at);
    w.BlockByte(125, m->materialOn);
    w.Header(126, 68);
    w.Bytes(&m->material, 68);
    w.BlockU32(127, m->textureCount);
    at = w.Open(128);
    WriteTextureLists(w, m);
    w.Close(at);
    w.BlockByte(123, m->multiMaterialOn);
    w.BlockU32(124, m->multiMaterialCount);
    at = w.Open(139);
    WriteMultiMaterialLists(w, m);
    w.Close(at);
    w.BlockByte(129, m->wireframe);
    w.BlockByte(130, m->lighting);
    w.BlockByte(131, m->culling);
    w.BlockByte(132, m->fog);
    w.BlockByte(133, m->ambient);
    w.BlockByte(134, m->transparency);
    w.BlockByte(135, m->ghost);
    w.BlockU32(136, uint32_t(m->ghostMode));
    w.BlockByte(140, m->visible);
    w.BlockByte(137, m->cameraRelative);
    if (m->hasEffect) w.BlockString(154, m->effectFile);
    w.BlockI32(155, m->collision.universeValue);
    w.BlockByte(156, m->depthBiasOn);
    w.BlockF32(157, m->slopeScaleDepthBias);
    w.BlockF32(158, m->depthBias);
    w.BlockByte(159, m->zRead);
    w.BlockByte(160, m->zWrite);
    w.BlockI32(166, m->alphaTestMode);
    w.End();
}

// One frame list: the frame with its mesh, its child list nested in block 104 and the list of
// its next sibling nested in block 105 (whose own block 105 holds the one after it, and so on).
// Children and siblings are walked with a stack of the frames whose lists are open, each waiting
// for the list of its block 104 or 105 to end, so that neither a long chain of siblings nor a deep
// nesting of children recurses; only morph frames (inside a mesh) call this again.
void WriteFrameBlocks(Writer& w, const FrameRecord* frame, int depth) {
    if (depth > MaxFrameNesting) {
        w.ok = false;
        return;
    }
    struct Open {
        const FrameRecord* frame;
        uint64_t sizeAt;  // of its block 104 or 105
        bool child;       // waiting in block 104 (else in 105)
    };
    std::vector<Open> open;
    int nesting = depth;  // of the list being written
    const FrameRecord* f = frame;
    for (;;) {
        if (f) {
            w.BlockString(101, f->name);
            w.BlockMatrix(102, f->fileMatrix);
            const uint64_t at = w.Open(103);
            WriteMeshBlocks(w, f->mesh, nesting);
            w.Close(at);
            // The child list lies one level deeper, also when it is only an end marker.
            if (!w.ok || nesting + 1 > MaxFrameNesting) {
                w.ok = false;
                return;
            }
            open.push_back({f, w.Open(104), true});
            ++nesting;
            f = f->firstChild;
            continue;
        }
        w.End();  // the list of a missing frame
        // The list just ended closes the block that holds it; a frame whose child list ended goes
        // on with its sibling's, one whose sibling list ended ends its own list.
        for (;;) {
            if (open.empty()) return;
            const Open o = open.back();
            open.pop_back();
            w.Close(o.sizeAt);
            if (o.child) {
                --nesting;
                open.push_back({o.frame, w.Open(105), false});
                f = o.frame->nextSibling;
                break;
            }
            w.BlockVector(106, o.frame->offset);
            w.BlockVector(107, o.frame->rotation);
            w.BlockVector(108, o.frame->scale);
            w.End();
        }
    }
}

// One track list with the following tracks nested in block 220.
void WriteTrackBlocks(Writer& w, const AnimationTrack* track) {
    std::vector<uint64_t> open;
    for (const AnimationTrack* t = track; t; t = t->nextTrack) {
        w.BlockString(211, t->frameName);
        w.BlockU32(212, t->positionKeyCount);
        if (t->positionKeyCount) w.BlockArray(213, t->positionKeys, uint64_t(t->positionKeyCount) * 28);
        w.BlockU32(214, t->rotationKeyCount);
        if (t->rotationKeyCount) w.BlockArray(215, t->rotationKeys, uint64_t(t->rotationKeyCount) * 20);
        w.BlockU32(216, t->scaleKeyCount);
        if (t->scaleKeyCount) w.BlockArray(217, t->scaleKeys, uint64_t(t->scaleKeyCount) * 28);
        w.BlockU32(218, t->matrixKeyCount);
        if (t->matrixKeyCount) w.BlockArray(219, t->matrixKeys, uint64_t(t->matrixKeyCount) * 132);
        if (t->noFrameMatrices == 0) {
            w.BlockU32(400, 0);
            w.BlockU32(402, t->frameValueCount);
            w.BlockArray(401, t->frameValues, uint64_t(t->frameValueCount) * 4);
            w.BlockU32(403, t->frameMatrixFrames);
            w.BlockU32(404, t->frameMatrixCount);
            const uint64_t perFrame = uint64_t(t->frameMatrixCount) * 64;
            w.Header(405, perFrame * t->frameMatrixFrames);
            if (perFrame && t->frameMatrixFrames && !t->frameMatrices) w.ok = false;
            for (uint32_t i = 0; w.ok && t->frameMatrices && i < t->frameMatrixFrames; ++i) {
                if (perFrame && !t->frameMatrices[i])
                    w.ok = false;
                else if (perFrame)
                    w.Bytes(t->frameMatrices[i], perFrame);
            }
        }
        if (!w.ok) return;
        if (!t->nextTrack) break;
        // The next track's list is the payload of this track's block 220.
        open.push_back(w.Open(220));
    }
    w.End();
    while (!open.empty()) {
        w.Close(open.back());
        open.pop_back();
        w.End();
    }
}

void WriteAnimationSetBlocks(Writer& w, const AnimationSet* set) {
    if (set) {
        w.BlockString(201, set->name);
        w.BlockU32(202, set->length);
        if (set->firstTrack) {
            const uint64_t at = w.Open(203);
            WriteTrackBlocks(w, set->firstTrack);
            w.Close(at);
        }
    }
    w.End();
}

void WriteObjectBlocks(Writer& w, const ObjectRecord* o) {
    const uint32_t magicLength = 8;
    w.U32(magicLength);
    w.Bytes(ModelMagic, 8);
    w.U32(ModelFormatVersion);
    w.U32(0);
    w.U32(0);
    uint64_t at = w.Open(1);
    WriteFrameBlocks(w, o->rootFrame, 0);
    w.Close(at);
    at = w.Open(2);
    WriteAnimationSetBlocks(w, o->animationSets);
    w.Close(at);
    if (o->customDataSize && !o->customData) w.ok = false;
    w.Header(406, 4 + uint64_t(o->customDataSize));
    w.U32(o->customDataSize);
    if (o->customData) w.Bytes(o->customData, o->customDataSize);
    w.End();
}

}  // namespace

namespace {

// The object's block in memory from `allocate` (of exactly the block's size), or false with nothing
// allocated.
bool WriteBlock(const ObjectRecord* object, uint8_t* (*allocate)(uint64_t), void (*release)(uint8_t*),
                uint8_t** block, uint32_t* size) {
    if (!block || !size) return false;
    *block = nullptr;
    *size = 0;
    if (!object) return false;
    Writer sizing;
    WriteObjectBlocks(sizing, object);
    if (!sizing.ok || sizing.size > UINT32_MAX) return false;
    uint8_t* buffer = allocate(sizing.size);
    if (!buffer) return false;
    Writer w;
    w.out = buffer;
    WriteObjectBlocks(w, object);
    if (!w.ok || w.size != sizing.size) {
        release(buffer);
        return false;
    }
    *block = buffer;
    *size = uint32_t(sizing.size);
    return true;
}

uint8_t* NewArray(uint64_t size) { return new (std::nothrow) uint8_t[size_t(size ? size : 1)]; }
void DeleteArray(uint8_t* block) { delete[] block; }

// The one block buffer kept from one model load to the next, and whether it is lent out.
struct KeptBlock {
    uint8_t* memory = nullptr;
    uint64_t capacity = 0;
    bool lent = false;
    ~KeptBlock() { delete[] memory; }
};
KeptBlock& Kept() {
    static KeptBlock kept;
    return kept;
}

}  // namespace

bool SaveObjectToBlock(const ObjectRecord* object, uint8_t** block, uint32_t* size) {
    return WriteBlock(object, NewArray, DeleteArray, block, size);
}

uint8_t* NewModelBlock(uint64_t size) {
    KeptBlock& k = Kept();
    if (size == 0) size = 1;
    if (!k.lent && size <= KeptModelBlockBytes) {
        if (k.capacity < size) {
            delete[] k.memory;
            k.memory = new (std::nothrow) uint8_t[size_t(size)];
            k.capacity = k.memory ? size : 0;
        }
        if (k.memory) {
            k.lent = true;
            return k.memory;
        }
    }
    return NewArray(size);
}

void FreeModelBlock(uint8_t* block) {
    KeptBlock& k = Kept();
    if (block && block == k.memory) {
        k.lent = false;
        return;
    }
    delete[] block;
}

void ReleaseKeptModelBlock() {
    KeptBlock& k = Kept();
    if (k.lent) return;
    delete[] k.memory;
    k.memory = nullptr;
    k.capacity = 0;
}

bool SaveObjectToModelBlock(const ObjectRecord* object, uint8_t** block, uint32_t* size) {
    return WriteBlock(object, NewModelBlock, FreeModelBlock, block, size);
}

}  // namespace korvo::objects
