// The model format reader. Every read is checked against the end of the buffer; array blocks are
// read with the counts read before them (in 64 bits, never more than the bytes that are left, and
// exactly what the block declares), and a count and the array it sizes change together: a count
// block that changes a count drops the array the old count sized, so that whatever the order of the
// blocks, an array always holds what its counts say (the records are freed by those counts); record
// lists must hold exactly their counted records; a record whose counts are left without their
// arrays, or a mesh whose indices, draw ranges, bone influences, material ranges, declaration or
// vertex components disagree with it, fails the load. What the records made from a block take is
// bounded in proportion to the block's size, and so are the per-frame bounds of an animation length
// that its keys do not reach. The object is built aside and handed out only when the whole block
// has been read. Child frames, sibling frames and following tracks nest inside each other; they are
// read with explicit stacks.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "objects/core/frames_internal.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/model_format_internal.h"
#include "platform/mesh/mesh.h"

namespace korvo::objects {

namespace {

struct Header {
    uint32_t code = 0;
    uint32_t size = 0;
};

// What the records made from a block may take: a multiple of its size (the records a writer
// makes take a few times the bytes it writes for them), and some room for small files.
constexpr uint64_t AllowanceFactor = 16;
constexpr uint64_t AllowanceFloor = uint64_t(4) << 20;

// The per-frame bounds that finishing an object makes for each frame of its animation length.
constexpr uint64_t FrameBoundsBytes = 3 * sizeof(Vec3) + sizeof(float);
// The most frames a set's own keys may ask bounds for without the block's allowance: an hour of
// an X file's 4 800 ticks a second (the bounds of one frame take 40 bytes: 691 MB at most).
constexpr uint64_t MaxKeyedFrames = uint64_t(3600) * 4800;

struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    uint64_t allowance = 0;  // bytes the records still to be made may take

    // Takes `bytes` off the allowance; false (the load fails) when they are not there.
    bool Charge(uint64_t bytes) {
        if (bytes > allowance) return false;
        allowance -= bytes;
        return true;
    }

    uint64_t Left() const { return uint64_t(end - p); }
    bool Take(void* dst, uint64_t n) {
        if (n > Left()) return false;
        if (n) std::memcpy(dst, p, size_t(n));
        p += n;
        return true;
    }
    bool Skip(uint64_t n) {
        if (n > Left()) return false;
        p += n;
        return true;
    }
    bool U32(uint32_t* v) { return Take(v, 4); }
    bool I32(int32_t* v) { return Take(v, 4); }
    bool F32(float* v) { return Take(v, 4); }
    bool Byte(uint8_t* v) {
        uint8_t b = 0;
        if (!Take(&b, 1)) return false;
        *v = b ? 1 : 0;
        return true;
    }
    bool Head(Header* h) { return U32(&h->code) && U32(&h->size); }
    // A count block: when it changes the count, `drop` first frees the array the old count sized.
    template <class Drop>
    bool Count(uint32_t* count, Drop&& drop) {
        uint32_t v = 0;
        if (!U32(&v)) return false;
        if (v != *count) {
            drop();
            *count = v;
        }
        return true;
    }
    // At most 255 characters are kept; the cursor moves past the whole stored text.
    bool String(char (&dst)[NameSize]) {
        uint32_t n = 0;
        if (!U32(&n) || n > Left()) return false;
        const uint32_t keep = n < NameSize - 1 ? n : NameSize - 1;
        std::memcpy(dst, p, keep);
        dst[keep] = 0;
        p += n;
        return true;
    }
    bool Vector(Vec3* v) { return Take(v, 12); }
    bool MatrixValue(Matrix* m) { return Take(m->data(), 64); }
    // A new array of `count` elements of `bytes` each, read from the buffer; the block must
    // declare exactly that many bytes. The old array goes.
    template <class T>
    bool Array(T** field, uint64_t count, uint64_t bytes, uint64_t declared) {
        FreeArray(*field);
        const uint64_t total = count * bytes;  // counts are 32-bit and sizes at most 2^32: no overflow
        if (total != declared || total > Left() || !Charge(total)) return false;
        if (total == 0) return true;
        // Written whole from the block at once: not cleared first.
        T* a = static_cast<T*>(AllocateUncleared(total));
        if (!a) return false;
        *field = a;
        return Take(a, total);
    }
};

// Each record of a list needs at least its end marker.
bool CountFits(const Reader& r, uint64_t count) { return count <= r.Left() / 8 + 1; }

bool ParseFrameBlocks(Reader& r, FrameRecord** dest, FrameRecord* parent, int depth);

// Reads `count` record lists ended by one more end marker. `allocate` makes the array on the
// first record; `block` reads one block of record i. Exactly `count` records must be there.
template <class Allocate, class Block>
bool ParseRecordLists(Reader& r, uint32_t count, Allocate&& allocate, Block&& block) {
    Header h;
    if (!r.Head(&h)) return false;
    if (h.code == 0) return count == 0;
    if (count == 0 || !CountFits(r, count) || !allocate(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        while (h.code != 0) {
            if (!block(i, h) || !r.Head(&h)) return false;
        }
        if (!r.Head(&h)) return false;
        const bool last = i + 1 == count;
        if (last != (h.code == 0)) return false;  // fewer or more records than counted
    }
    return true;
}

size_t DeclTypeSize(uint8_t type) {
    static const uint8_t sizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < sizeof sizes ? sizes[type] : 0;
}

bool ValidDeclaration(const MeshRecord* m) {
    for (int i = 0; i < DeclarationSize; ++i) {
        const gfx::VertexElement& e = m->declaration[i];
        if (e.stream == 0xFF) return true;
        const size_t bytes = DeclTypeSize(e.type);
        if (e.stream != 0 || bytes == 0 || e.offset + bytes > m->vertexSize) return false;
    }
    return false;  // no end element
}

bool IsPosition(const gfx::VertexElement& e) {
    return e.usage == gfx::DeclUsagePosition || e.usage == gfx::DeclUsagePositionT;
}

// The components later steps read (positions for the bounds, normals, colours, texture sets,
// tangents) through the offset table: a position of three or four floats, and every value the
// table names inside the vertex.
bool ValidComponents(const MeshRecord* m) {
    if (m->fvf) {
        // An FVF always carries a position.
        if (mesh::DescribeFvf(m->fvf).position < 0) return false;
    } else {
        for (int i = 0; i < DeclarationSize && m->declaration[i].stream != 0xFF; ++i) {
            const gfx::VertexElement& e = m->declaration[i];
            if (!IsPosition(e)) continue;
            const bool transformed = e.usage == gfx::DeclUsagePositionT;
            if (e.type != gfx::DeclFloat4 && (transformed || e.type != gfx::DeclFloat3)) return false;
        }
    }
    VertexComponentOffsets o;
    GetVertexComponentOffsets(m, &o);
    const uint32_t values = m->vertexSize / 4;
    // Without a position entry the bounds read the first three values.
    if (values < 3 || (o[VeZ] && uint32_t(o[VeZ]) >= values)) return false;
    for (int i = VeX; i < 48; ++i)
        if (o[i] < 0 || uint32_t(o[i]) >= values) return false;
    return true;
}

// An array that is there holds what its counts say (they change together); a count left without
// its array is a lie.
bool ValidMesh(const MeshRecord* m) {
    if (!m->vertices && uint64_t(m->vertexCount) * m->vertexSize != 0) return false;
    if (!m->indices && m->indexCount != 0) return false;
    if (m->vertexCount) {
        // Vertices are runs of 32-bit values.
        if (m->vertexSize % 4 != 0) return false;
        if (m->fvf ? m->vertexSize < mesh::DescribeFvf(m->fvf).size : !ValidDeclaration(m)) return false;
        if (!ValidComponents(m)) return false;
    }
    for (uint32_t i = 0; i < m->indexCount; ++i)
        if (m->indices[i] >= m->vertexCount) return false;
    // The draw call must stay inside the mesh.
    const uint64_t elements = m->indexCount ? m->indexCount : m->vertexCount;
    const uint64_t p = m->drawPrimitiveCount;
    uint64_t need = 0;
    switch (m->primitiveType) {
        case 1:
            need = p;
            break;
        case 2:
            need = 2 * p;
            break;
        case 3:
            need = p ? p + 1 : 0;
            break;
        case 4:
            need = 3 * p;
            break;
        case 5:
        case 6:
            need = p ? p + 2 : 0;
            break;
        default:
            need = p ? UINT64_MAX : 0;
            break;
    }
    if (need > elements || m->drawVertexCount > m->vertexCount) return false;
    if (!m->bones && m->boneCount != 0) return false;
    for (uint32_t b = 0; m->bones && b < m->boneCount; ++b) {
        const BoneRecord& bone = m->bones[b];
        if (bone.influenceCount == 0) continue;
        if (!bone.vertexIndices || !bone.weights) return false;
        for (uint32_t k = 0; k < bone.influenceCount; ++k)
            if (bone.vertexIndices[k] >= m->vertexCount) return false;
    }
    if (!m->textures && m->textureCount != 0) return false;
    if (!m->multiMaterials && m->multiMaterialCount != 0) return false;
    for (uint32_t k = 0; m->multiMaterials && k < m->multiMaterialCount; ++k) {
        const MultiMaterialRecord& r = m->multiMaterials[k];
        if (uint64_t(r.startIndex) + r.indexCount > elements || uint64_t(r.primitiveCount) * 3 > r.indexCount)
            return false;
    }
    return m->morphFrames || m->morphFrameCount == 0;
}

bool ParseBoneLists(Reader& r, MeshRecord* m) {
    delete[] m->bones;
    m->bones = nullptr;
    return ParseRecordLists(
        r, m->boneCount,
        [&](uint32_t count) {
            if (!r.Charge(uint64_t(count) * (sizeof(BoneRecord) + 8))) return false;
            m->bones = new (std::nothrow) BoneRecord[count];
            return m->bones != nullptr;
        },
        [&](uint32_t i, const Header& h) {
            BoneRecord& b = m->bones[i];
            switch (h.code) {
                case 301:
                    return r.String(b.name);
                case 302:
                    return r.Count(&b.influenceCount, [&] {
                        FreeArray(b.vertexIndices);
                        FreeArray(b.weights);
                    });
                case 303:
                    return r.Array(&b.vertexIndices, b.influenceCount, 4, h.size);
                case 304:
                    return r.Array(&b.weights, b.influenceCount, 4, h.size);
                case 305:
                    return r.MatrixValue(&b.offsetMatrix);
                default:
                    return r.Skip(h.size);
            }
        });
}

bool ParseTextureLists(Reader& r, MeshRecord* m) {
    delete[] m->textures;
    m->textures = nullptr;
    return ParseRecordLists(
        r, m->textureCount,
        [&](uint32_t count) {
            if (!r.Charge(uint64_t(count) * sizeof(TextureSlot))) return false;
            m->textures = new (std::nothrow) TextureSlot[count];
            return m->textures != nullptr;
        },
        [&](uint32_t i, const Header& h) {
            TextureSlot& t = m->textures[i];
            uint32_t* fields[] = {&t.stage,     &t.colourOp,     &t.colourArg1, &t.colourArg2,
                                  &t.addressU,  &t.addressV,     &t.magFilter,  &t.minFilter,
                                  &t.mipFilter, &t.texCoordMode, &t.slotValue1, &t.slotValue2};
            if (h.code == 141) return r.String(t.fileName);
            if (h.code >= 142 && h.code <= 153) return r.U32(fields[h.code - 142]);
            return r.Skip(h.size);
        });
}

bool ParseMultiMaterialLists(Reader& r, MeshRecord* m) {
    FreeArray(m->multiMaterials);
    return ParseRecordLists(
        r, m->multiMaterialCount,
        [&](uint32_t count) {
            if (!r.Charge(uint64_t(count) * sizeof(MultiMaterialRecord))) return false;
            m->multiMaterials = AllocateArray<MultiMaterialRecord>(count);
            return m->multiMaterials != nullptr;
        },
        [&](uint32_t i, const Header& h) {
            MultiMaterialRecord& x = m->multiMaterials[i];
            switch (h.code) {
                case 161:
                    return r.String(x.name);
                case 162:
                    return r.Take(&x.material, 68);
                case 163:
                    return r.U32(&x.startIndex);
                case 164:
                    return r.U32(&x.indexCount);
                case 165:
                    return r.U32(&x.primitiveCount);
                default:
                    return r.Skip(h.size);
            }
        });
}

// Morph frames: each frame list read is moved into its slot of the array.
bool ParseMorphFrames(Reader& r, MeshRecord* m, int depth) {
    delete[] m->morphFrames;
    m->morphFrames = nullptr;
    if (!r.U32(&m->morphFrameCount)) return false;
    if (m->morphFrameCount == 0) return true;
    // Each empty frame list is only an end marker, yet makes a whole frame record.
    if (!CountFits(r, m->morphFrameCount) || !r.Charge(uint64_t(m->morphFrameCount) * sizeof(FrameRecord)))
        return false;
    m->morphFrames = new (std::nothrow) FrameRecord[m->morphFrameCount];
    if (!m->morphFrames) return false;
    for (uint32_t i = 0; i < m->morphFrameCount; ++i) {
        FrameRecord* read = nullptr;
        const bool ok = ParseFrameBlocks(r, &read, nullptr, depth + 1);
        if (read) {
            m->morphFrames[i].MoveFrom(*read);
            delete read;
        }
        if (!ok) return false;
    }
    return true;
}

bool ParseMeshBlocks(Reader& r, MeshRecord** dest, int depth) {
    Header h;
    if (!r.Head(&h)) return false;
    if (h.code == 0) return true;
    if (!r.Charge(sizeof(MeshRecord))) return false;
    auto* m = new (std::nothrow) MeshRecord;
    if (!m) return false;
    *dest = m;
    auto dropBones = [&] {
        delete[] m->bones;
        m->bones = nullptr;
    };
    auto dropTextures = [&] {
        delete[] m->textures;
        m->textures = nullptr;
    };
    while (h.code != 0) {
        bool ok = true;
        switch (h.code) {
            case 111:
                ok = r.U32(&m->fvf);
                break;
            case 112:
                ok = r.Count(&m->vertexSize, [&] { FreeArray(m->vertices); });
                break;
            case 113:
                ok = r.Count(&m->vertexCount, [&] { FreeArray(m->vertices); });
                break;
            case 114:
                ok = r.Count(&m->indexCount, [&] { FreeArray(m->indices); });
                break;
            case 120:
                ok = r.Take(m->declaration, sizeof m->declaration);
                break;  // 520 bytes, whatever declared
            case 138:
                ok = ParseMorphFrames(r, m, depth);
                break;
            case 115:
                ok = r.Array(&m->vertices, m->vertexCount, m->vertexSize, h.size);
                break;
            case 116:
                ok = m->indexCount == 0 ? r.Skip(h.size) : r.Array(&m->indices, m->indexCount, 2, h.size);
                break;
            case 117:
                ok = r.I32(&m->primitiveType);
                break;
            case 118:
                ok = r.U32(&m->drawVertexCount);
                break;
            case 119:
                ok = r.U32(&m->drawPrimitiveCount);
                break;
            case 121:
                ok = r.Count(&m->boneCount, dropBones);
                break;
            case 122:
                ok = ParseBoneLists(r, m);
                break;
            case 125:
                ok = r.Byte(&m->materialOn);
                break;
            case 126:
                ok = r.Take(&m->material, 68);
                break;
            case 127:
                ok = r.Count(&m->textureCount, dropTextures);
                break;
            case 128:
                ok = ParseTextureLists(r, m);
                break;
            case 123:
                ok = r.Byte(&m->multiMaterialOn);
                break;
            case 124:
                ok = r.Count(&m->multiMaterialCount, [&] { FreeArray(m->multiMaterials); });
                break;
            case 139:
                ok = ParseMultiMaterialLists(r, m);
                break;
            case 129:
                ok = r.Byte(&m->wireframe);
                break;
            case 130:
                ok = r.Byte(&m->lighting);
                break;
            case 131:
                ok = r.Byte(&m->culling);
                break;
            case 132:
                ok = r.Byte(&m->fog);
                break;
            case 133:
                ok = r.Byte(&m->ambient);
                break;
            case 134:
                ok = r.Byte(&m->transparency);
                break;
            case 135:
                ok = r.Byte(&m->ghost);
                break;
            case 136:
                ok = r.I32(&m->ghostMode);
                break;
            case 140:
                ok = r.Byte(&m->visible);
                break;
            case 137:
                ok = r.Byte(&m->cameraRelative);
                break;
            case 154:
                ok = r.String(m->effectFile);
                m->hasEffect = 1;
                break;
            case 155:
                ok = r.I32(&m->collision.universeValue);
                break;
            case 156:
                ok = r.Byte(&m->depthBiasOn);
                break;
            case 157:
                ok = r.F32(&m->slopeScaleDepthBias);
                break;
            case 158:
                ok = r.F32(&m->depthBias);
                break;
            case 159:
                ok = r.Byte(&m->zRead);
                break;
            case 160:
                ok = r.Byte(&m->zWrite);
                break;
            case 166:
                ok = r.I32(&m->alphaTestMode);
                break;
            default:
                ok = r.Skip(h.size);
                break;
        }
        if (!ok || !r.Head(&h)) return false;
    }
    return ValidMesh(m);
}

// One frame list into *dest (nothing when it is only an end marker). Block 104 holds the child
// list and block 105 the list of the next sibling, inside which the sibling after it nests, and
// so on: the frames whose blocks after 104 or 105 are still to come wait on a stack while those
// lists are read, so that neither long chains nor deep nesting recurse; only morph frames (inside
// a mesh) call this again.
bool ParseFrameBlocks(Reader& r, FrameRecord** dest, FrameRecord* parent, int depth) {
    if (depth > MaxFrameNesting) return false;
    struct Open {
        FrameRecord* frame;
        bool child;  // waiting for its child list (else for its sibling's)
    };
    std::vector<Open> open;
    FrameRecord** slot = dest;
    FrameRecord* listParent = parent;  // of the frames of the list being read
    int nesting = depth;               // of the list being read
    FrameRecord* f = nullptr;
    bool startOfList = true;
    for (;;) {
        Header h;
        if (!r.Head(&h)) return false;
        if (startOfList) {
            startOfList = false;
            if (h.code != 0) {
                if (!r.Charge(sizeof(FrameRecord))) return false;
                f = new (std::nothrow) FrameRecord;
                if (!f) return false;
                f->parent = listParent;
                *slot = f;
            } else {
                f = nullptr;
            }
        }
        if (h.code == 0) {
            if (open.empty()) return true;
            const Open o = open.back();
            open.pop_back();
            f = o.frame;
            if (o.child) --nesting;
            continue;
        }
        bool ok = true;
        switch (h.code) {
            case 101:
                ok = r.String(f->name);
                break;
            case 102:
                ok = r.MatrixValue(&f->fileMatrix);
                break;
            case 103:
                delete f->mesh;
                f->mesh = nullptr;
                ok = ParseMeshBlocks(r, &f->mesh, nesting);
                break;
            case 104:
                delete f->firstChild;
                f->firstChild = nullptr;
                // The child list lies one level deeper, also when it is only an end marker.
                if (nesting + 1 > MaxFrameNesting) return false;
                ++nesting;
                open.push_back({f, true});
                slot = &f->firstChild;
                listParent = f;
                startOfList = true;
                break;
            case 105:
                delete f->nextSibling;
                f->nextSibling = nullptr;
                open.push_back({f, false});
                slot = &f->nextSibling;
                listParent = f->parent;
                startOfList = true;
                break;
            case 106:
                ok = r.Vector(&f->offset);
                break;
            case 107:
                ok = r.Vector(&f->rotation);
                break;
            case 108:
                ok = r.Vector(&f->scale);
                break;
            default:
                ok = r.Skip(h.size);
                break;
        }
        if (!ok) return false;
    }
}

// Every count of the track that is not 0 has its array (an array holds what its counts say).
bool ValidTrack(const AnimationTrack* t) {
    auto backed = [](const void* array, uint64_t count) { return array || count == 0; };
    return backed(t->positionKeys, t->positionKeyCount) && backed(t->rotationKeys, t->rotationKeyCount) &&
           backed(t->scaleKeys, t->scaleKeyCount) && backed(t->matrixKeys, t->matrixKeyCount) &&
           backed(t->frameValues, t->frameValueCount) &&
           backed(t->frameMatrices, uint64_t(t->frameMatrixFrames) * t->frameMatrixCount);
}

bool ParseFrameMatrices(Reader& r, AnimationTrack* t, uint32_t declared) {
    t->FreeFrameMatrices();
    const uint64_t perFrame = uint64_t(t->frameMatrixCount) * 64;
    const uint64_t frames = t->frameMatrixFrames;
    if (perFrame * frames != declared) return false;
    if (frames == 0) return true;
    if (perFrame * frames > r.Left() || (perFrame == 0 && frames > (1u << 20))) return false;
    if (!r.Charge(frames * (sizeof(Matrix*) + perFrame))) return false;
    t->frameMatrices = AllocateArray<Matrix*>(frames);
    if (!t->frameMatrices) return false;
    for (uint64_t i = 0; i < frames; ++i) {
        if (perFrame == 0) continue;
        t->frameMatrices[i] = AllocateArray<Matrix>(t->frameMatrixCount);
        if (!t->frameMatrices[i] || !r.Take(t->frameMatrices[i], perFrame)) return false;
    }
    return true;
}

// One track list into *dest; the following tracks nest in block 220 and are read with a stack.
bool ParseTrackBlocks(Reader& r, AnimationTrack** dest) {
    std::vector<AnimationTrack*> open;
    AnimationTrack** slot = dest;
    AnimationTrack* t = nullptr;
    bool startOfList = true;
    for (;;) {
        Header h;
        if (!r.Head(&h)) return false;
        if (startOfList) {
            startOfList = false;
            t = nullptr;
            if (h.code != 0) {
                if (!r.Charge(sizeof(AnimationTrack))) return false;
                t = new (std::nothrow) AnimationTrack;
                if (!t) return false;
                *slot = t;
            }
        }
        if (h.code == 0) {
            if (t && !ValidTrack(t)) return false;
            if (open.empty()) return true;
            t = open.back();
            open.pop_back();
            continue;
        }
        bool ok = true;
        switch (h.code) {
            case 211:
                ok = r.String(t->frameName);
                break;
            case 212:
                ok = r.Count(&t->positionKeyCount, [&] { FreeArray(t->positionKeys); });
                break;
            case 213:
                ok = r.Array(&t->positionKeys, t->positionKeyCount, 28, h.size);
                break;
            case 214:
                ok = r.Count(&t->rotationKeyCount, [&] { FreeArray(t->rotationKeys); });
                break;
            case 215:
                ok = r.Array(&t->rotationKeys, t->rotationKeyCount, 20, h.size);
                break;
            case 216:
                ok = r.Count(&t->scaleKeyCount, [&] { FreeArray(t->scaleKeys); });
                break;
            case 217:
                ok = r.Array(&t->scaleKeys, t->scaleKeyCount, 28, h.size);
                break;
            case 218:
                ok = r.Count(&t->matrixKeyCount, [&] { FreeArray(t->matrixKeys); });
                break;
            case 219:
                ok = r.Array(&t->matrixKeys, t->matrixKeyCount, 132, h.size);
                break;
            case 400:
                ok = r.I32(&t->noFrameMatrices);
                break;
            case 402:
                ok = r.Count(&t->frameValueCount, [&] { FreeArray(t->frameValues); });
                break;
            case 401:
                ok = r.Array(&t->frameValues, t->frameValueCount, 4, h.size);
                break;
            case 403:  // the matrices are freed by the frame count they were made with
                ok = r.Count(&t->frameMatrixFrames, [&] { t->FreeFrameMatrices(); });
                break;
            case 404:
                ok = r.Count(&t->frameMatrixCount, [&] { t->FreeFrameMatrices(); });
                break;
            case 405:
                ok = ParseFrameMatrices(r, t, h.size);
                break;
            case 220:
                delete t->nextTrack;
                t->nextTrack = nullptr;
                open.push_back(t);
                slot = &t->nextTrack;
                startOfList = true;
                break;
            default:
                ok = r.Skip(h.size);
                break;
        }
        if (!ok) return false;
    }
}

// The frames a set's keys reach: one past its latest key time, or its sampled frames.
uint64_t KeyedFrames(const AnimationSet* set) {
    uint64_t frames = 0;
    auto reach = [&](const auto* keys, uint32_t count) {
        for (uint32_t i = 0; keys && i < count; ++i) frames = std::max(frames, uint64_t(keys[i].time) + 1);
    };
    for (const AnimationTrack* t = set->firstTrack; t; t = t->nextTrack) {
        reach(t->positionKeys, t->positionKeyCount);
        reach(t->rotationKeys, t->rotationKeyCount);
        reach(t->scaleKeys, t->scaleKeyCount);
        reach(t->matrixKeys, t->matrixKeyCount);
        if (t->frameMatrices) frames = std::max<uint64_t>(frames, t->frameMatrixFrames);
    }
    return frames;
}

// Finishing the object makes bounds for every frame of the set's length. A length its own keys
// reach asks for what the animation needs (within an hour's frames); a longer one would be a
// damaged length, and its bounds are charged against the block's allowance, so that it cannot
// ask for more than a block of its size justifies.
bool ChargeFrameBounds(Reader& r, const AnimationSet* set) {
    if (set->length <= KeyedFrames(set) && set->length <= MaxKeyedFrames) return true;
    return r.Charge(uint64_t(set->length) * FrameBoundsBytes);
}

bool ParseAnimationSetBlocks(Reader& r, AnimationSet** dest) {
    Header h;
    if (!r.Head(&h)) return false;
    if (h.code == 0) return true;
    if (!r.Charge(sizeof(AnimationSet))) return false;
    auto* set = new (std::nothrow) AnimationSet;
    if (!set) return false;
    *dest = set;
    while (h.code != 0) {
        bool ok = true;
        switch (h.code) {
            case 201:
                ok = r.String(set->name);
                break;
            case 202:
                ok = r.U32(&set->length);
                break;
            case 203:
                delete set->firstTrack;
                set->firstTrack = nullptr;
                ok = ParseTrackBlocks(r, &set->firstTrack);
                break;
            default:
                ok = r.Skip(h.size);
                break;
        }
        if (!ok || !r.Head(&h)) return false;
    }
    return ChargeFrameBounds(r, set);
}

bool ParseCustomData(Reader& r, ObjectRecord* o) {
    for (;;) {
        Header h;
        if (!r.Head(&h)) return false;
        if (h.code == 0) return true;
        if (h.code == 406) {
            uint32_t n = 0;
            if (h.size < 4) return false;
            if (!r.U32(&n)) return false;
            o->customDataSize = 0;
            if (!r.Array(&o->customData, n, 1, uint64_t(h.size) - 4)) return false;
            o->customDataSize = n;
        } else if (!r.Skip(h.size)) {
            return false;
        }
    }
}

bool ParseObjectBlocks(Reader& r, ObjectRecord* o) {
    Header h;
    if (!r.Head(&h) || !ParseFrameBlocks(r, &o->rootFrame, nullptr, 0)) return false;
    if (!r.Head(&h) || !ParseAnimationSetBlocks(r, &o->animationSets)) return false;
    // A buffer may end right after the animation list: no custom data then.
    if (r.Left() > 0 && !ParseCustomData(r, o)) return false;
    return true;
}

}  // namespace

bool LoadObjectFromBlock(const uint8_t* block, size_t size, ObjectRecord** object) {
    if (!block || !object) return false;
    Reader r{block, block + size, uint64_t(size) * AllowanceFactor + AllowanceFloor};
    uint32_t magicLength = 0;
    char magic[8];
    if (!r.U32(&magicLength) || magicLength != 8 || !r.Take(magic, 8)) return false;
    for (int i = 0; i < 8; ++i)
        if (std::toupper(static_cast<unsigned char>(magic[i])) != ModelMagic[i]) return false;
    if (!r.Skip(12)) return false;  // the version and two values, not checked
    std::unique_ptr<ObjectRecord> o(new (std::nothrow) ObjectRecord);
    if (!o || !ParseObjectBlocks(r, o.get())) return false;
    *object = o.release();
    return true;
}

}  // namespace korvo::objects
