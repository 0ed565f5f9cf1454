// The engine model format: the golden one-frame file, a round trip of an object carrying every
// record kind (save, load, save gives the same bytes; unstored fields at their defaults), the
// format's edge cases as one table, every truncation of a file and a table of lying counts (all
// refused with nothing left allocated), long sibling chains, children nested as deep as the format
// takes (without a deeper stack) and over-deep nesting.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "model_builder.h"
#include "objects/objects_internal.h"
#include "platform/os/os.h"

namespace korvo::objects {
namespace {

using test::SaveToBytes;
using Bytes = std::vector<uint8_t>;

std::unique_ptr<ObjectRecord> Load(const Bytes& b, size_t size = SIZE_MAX) {
    ObjectRecord* o = nullptr;
    if (!LoadObjectFromBlock(b.data(), size == SIZE_MAX ? b.size() : size, &o)) return nullptr;
    return std::unique_ptr<ObjectRecord>(o);
}

uint32_t U32At(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The offset of the first block header (code, declared size) in the bytes.
size_t FindBlock(const Bytes& b, uint32_t code, uint32_t size) {
    for (size_t at = 24; at + 8 <= b.size(); ++at)
        if (U32At(b, at) == code && U32At(b, at + 4) == size) return at;
    return SIZE_MAX;
}

void SetU32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// The offset right after block 2 (the animation list) at the top level.
size_t EndOfAnimationList(const Bytes& b) {
    size_t at = 24;
    at += 8 + U32At(b, at + 4);  // block 1
    at += 8 + U32At(b, at + 4);  // block 2
    return at;
}

Bytes Fixture(const char* name) {
    auto bytes = os::ReadWholeFile(std::string(KORVO_SOURCE_DIR) + "/tests/fixtures/objects/" + name);
    return bytes ? *bytes : Bytes{};
}

TEST(ModelFormat, OneUnnamedFrameWritesTheGolden268Bytes) {
    ObjectRecord o;
    o.rootFrame = new FrameRecord;
    const Bytes written = SaveToBytes(&o);
    const Bytes golden = Fixture("one_frame.kmo");
    ASSERT_EQ(golden.size(), 268u);
    EXPECT_EQ(written, golden);
    auto back = Load(golden);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->rootFrame);
    EXPECT_STREQ(back->rootFrame->name, "");
    EXPECT_EQ(back->rootFrame->mesh, nullptr);
    EXPECT_EQ(back->rootFrame->firstChild, nullptr);
    EXPECT_EQ(back->rootFrame->nextSibling, nullptr);
    EXPECT_EQ(back->animationSets, nullptr);
    EXPECT_EQ(back->customData, nullptr);
    EXPECT_EQ(SaveToBytes(back.get()), golden);
}

TEST(ModelFormat, RichObjectRoundTripsToTheSameBytes) {
    std::unique_ptr<ObjectRecord> o(test::MakeRichObject());
    // Fields the format does not store, set away from their defaults.
    MeshRecord* body = o->rootFrame->mesh;
    body->savedFvf = 0x152;
    body->hiddenDrawMode = 2;
    body->alphaFactorOn = 1;
    body->alphaFactor = 0x80FFFFFF;
    body->cullDirection = 3;
    body->showBounds = 1;
    body->mipmapLodBias = 1.5f;
    body->collision.radius = 9;
    o->placement.position = {1, 2, 3};
    o->playing = 1;
    o->rootFrame->limbNumber = 7;
    auto* second = new AnimationSet;
    CopyName(second->name, "run");
    o->animationSets->nextSet = second;

    const Bytes first = SaveToBytes(o.get());
    ASSERT_FALSE(first.empty());
    auto back = Load(first);
    ASSERT_TRUE(back);
    EXPECT_EQ(SaveToBytes(back.get()), first);

    // The tree and its meshes.
    FrameRecord* root = back->rootFrame;
    ASSERT_TRUE(root && root->firstChild && root->firstChild->nextSibling && root->nextSibling);
    EXPECT_STREQ(root->firstChild->name, "arm");
    EXPECT_STREQ(root->firstChild->nextSibling->name, "leg");
    EXPECT_STREQ(root->firstChild->firstChild->name, "hand");
    EXPECT_EQ(root->firstChild->firstChild->parent, root->firstChild);
    EXPECT_EQ(root->firstChild->nextSibling->parent, root);
    EXPECT_STREQ(root->nextSibling->name, "extra");
    EXPECT_EQ(root->scale.y, 2.0f);
    MeshRecord* m = root->mesh;
    ASSERT_TRUE(m);
    EXPECT_EQ(std::memcmp(m->vertices, body->vertices, 12 * 32), 0);
    EXPECT_EQ(std::memcmp(m->indices, body->indices, 18 * 2), 0);
    EXPECT_EQ(m->boneCount, 3u);
    EXPECT_STREQ(m->bones[1].name, "arm");
    EXPECT_EQ(m->bones[2].weights[1], 0.75f);
    EXPECT_STREQ(m->textures[1].fileName, "detail.dds");
    EXPECT_EQ(m->textures[1].texCoordMode, 12u);
    EXPECT_EQ(m->multiMaterials[1].startIndex, 3u);
    EXPECT_EQ(m->morphFrameCount, 2u);
    EXPECT_STREQ(m->morphFrames[1].name, "morph1");
    ASSERT_TRUE(m->morphFrames[1].mesh);
    EXPECT_EQ(m->morphFrames[1].mesh->vertexCount, 12u);
    EXPECT_TRUE(m->hasEffect);
    EXPECT_STREQ(m->effectFile, "effects\\shiny.fx");
    EXPECT_EQ(m->collision.universeValue, -17);
    EXPECT_EQ(m->ghostMode, 4);
    EXPECT_EQ(m->alphaTestMode, 3);
    MeshRecord* decl = root->firstChild->mesh;
    EXPECT_EQ(decl->fvf, 0u);
    EXPECT_EQ(decl->declaration[3].stream, 0xFF);
    // The first animation set only, with every key kind and the sampled matrices.
    ASSERT_TRUE(back->animationSets);
    EXPECT_EQ(back->animationSets->nextSet, nullptr);
    EXPECT_STREQ(back->animationSets->name, "walk");
    AnimationTrack* t = back->animationSets->firstTrack;
    ASSERT_TRUE(t && t->nextTrack && t->nextTrack->nextTrack);
    EXPECT_EQ(t->positionKeyCount, 4u);
    EXPECT_EQ(t->nextTrack->matrixKeyCount, 2u);
    AnimationTrack* sampled = t->nextTrack->nextTrack;
    EXPECT_EQ(sampled->noFrameMatrices, 0);
    EXPECT_EQ(sampled->frameValueCount, 9u);
    EXPECT_EQ(sampled->frameMatrices[2][1].m[1][1], 3.0f);
    EXPECT_EQ(back->customDataSize, 10u);
    EXPECT_EQ(back->customData[9], 0xA9);

    // Unstored fields come back at their defaults.
    EXPECT_EQ(m->savedFvf, 0u);
    EXPECT_EQ(m->hiddenDrawMode, 0);
    EXPECT_EQ(m->alphaFactorOn, 0);
    EXPECT_EQ(m->alphaFactor, 0u);
    EXPECT_EQ(m->cullDirection, 0);
    EXPECT_EQ(m->showBounds, 0);
    EXPECT_EQ(m->mipmapLodBias, 0.0f);
    EXPECT_EQ(m->collision.radius, 0.0f);
    EXPECT_EQ(m->collision.collisionType, 0);
    EXPECT_EQ(m->baseVertices, nullptr);
    EXPECT_EQ(m->textures[0].imageNumber, 0);
    EXPECT_EQ(t->positionInterpolation, 1);
    EXPECT_EQ(sampled->matrixKeySource, nullptr);
    EXPECT_EQ(back->animationSets->frameBoxMin, nullptr);
    EXPECT_EQ(back->placement.position.x, 0.0f);
    EXPECT_EQ(back->playing, 0);
    EXPECT_EQ(root->limbNumber, 0);
    EXPECT_EQ(back->collision.collisionType, 2);
}

TEST(ModelFormat, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"a mesh with FVF 0 carries block 120 declared as 4 and followed by 520 bytes",
         [] {
             ObjectRecord o;
             o.rootFrame = test::MakeFrame("f", test::MakeDeclarationMesh(3));
             const Bytes b = SaveToBytes(&o);
             const size_t at = FindBlock(b, 120, 4);
             ASSERT_NE(at, SIZE_MAX);
             EXPECT_EQ(U32At(b, at + 8 + 520), 138u);  // the next block follows the whole declaration
             auto back = Load(b);
             ASSERT_TRUE(back);
             EXPECT_EQ(back->rootFrame->mesh->declaration[2].usage, gfx::DeclUsageTexCoord);
         }},
        {"block 138 with no morph frames is 12 bytes; frame lists follow it directly",
         [] {
             ObjectRecord o;
             o.rootFrame = test::MakeFrame("f", test::MakeFvfMesh(3, 1));
             Bytes b = SaveToBytes(&o);
             const size_t at = FindBlock(b, 138, 4);
             ASSERT_NE(at, SIZE_MAX);
             EXPECT_EQ(U32At(b, at + 8), 0u);
             EXPECT_EQ(U32At(b, at + 12), 115u);
             std::unique_ptr<ObjectRecord> rich(test::MakeRichObject());
             b = SaveToBytes(rich.get());
             const size_t morph = FindBlock(b, 138, 4);
             EXPECT_EQ(U32At(b, morph + 8), 2u);
             EXPECT_EQ(U32At(b, morph + 12), 101u);  // the first morph frame's list
         }},
        {"a mesh with no vertices has an 8-byte block 115 and loads with the blocks after it",
         [] {
             ObjectRecord o;
             o.rootFrame = test::MakeFrame("f", new MeshRecord);
             o.rootFrame->mesh->fvf = 0x112;
             o.rootFrame->mesh->vertexSize = 32;
             o.rootFrame->mesh->ghostMode = 5;
             const Bytes b = SaveToBytes(&o);
             const size_t at = FindBlock(b, 115, 0);
             ASSERT_NE(at, SIZE_MAX);
             EXPECT_EQ(U32At(b, at + 8), 117u);
             auto back = Load(b);
             ASSERT_TRUE(back);
             EXPECT_EQ(back->rootFrame->mesh->vertices, nullptr);
             EXPECT_EQ(back->rootFrame->mesh->ghostMode, 5);
         }},
        {"a name of 300 characters is stored whole and read back as its first 255",
         [] {
             ObjectRecord o;
             o.rootFrame = new FrameRecord;
             Bytes b = SaveToBytes(&o);
             // Put a 300-character name in block 101 by hand (the record holds at most 255).
             const size_t at = FindBlock(b, 101, 4);
             Bytes name(300, 'n');
             Bytes longer(b.begin(), b.begin() + long(at));
             auto put = [&](uint32_t v) { longer.insert(longer.end(), (uint8_t*)&v, (uint8_t*)&v + 4); };
             put(101);
             put(304);
             put(300);
             longer.insert(longer.end(), name.begin(), name.end());
             longer.insert(longer.end(), b.begin() + long(at) + 12, b.end());
             SetU32(longer, 28, U32At(longer, 28) + 300);  // block 1 grows by the name
             auto back = Load(longer);
             ASSERT_TRUE(back);
             EXPECT_EQ(std::strlen(back->rootFrame->name), 255u);
             EXPECT_EQ(back->rootFrame->fileMatrix.m[3][3], 1.0f);
         }},
        {"any version loads, and so does the magic in lower case",
         [] {
             Bytes b = Fixture("one_frame.kmo");
             SetU32(b, 12, 7);
             EXPECT_TRUE(Load(b));
             std::memcpy(b.data() + 4, "magickmo", 8);
             EXPECT_TRUE(Load(b));
         }},
        {"a magic of another length or other letters does not load, and leaves the out pointer",
         [] {
             Bytes b = Fixture("one_frame.kmo");
             SetU32(b, 0, 9);
             ObjectRecord* out = reinterpret_cast<ObjectRecord*>(0x1);
             EXPECT_FALSE(LoadObjectFromBlock(b.data(), b.size(), &out));
             EXPECT_EQ(out, reinterpret_cast<ObjectRecord*>(0x1));
             b = Fixture("one_frame.kmo");
             b[11] = 'X';
             EXPECT_FALSE(Load(b));
         }},
        {"bytes after the final end marker are ignored; a buffer ending after block 2 has no custom data",
         [] {
             std::unique_ptr<ObjectRecord> rich(test::MakeRichObject());
             Bytes b = SaveToBytes(rich.get());
             Bytes more = b;
             more.insert(more.end(), {1, 2, 3, 4, 5});
             auto back = Load(more);
             ASSERT_TRUE(back);
             EXPECT_EQ(back->customDataSize, 10u);
             auto cut = Load(b, EndOfAnimationList(b));
             ASSERT_TRUE(cut);
             EXPECT_EQ(cut->customData, nullptr);
             EXPECT_EQ(cut->customDataSize, 0u);
         }},
        {"the writer refuses a count without its array",
         [] {
             ObjectRecord o;
             o.rootFrame = test::MakeFrame("f", test::MakeFvfMesh(3, 1));
             FreeArray(o.rootFrame->mesh->indices);
             uint8_t* block = reinterpret_cast<uint8_t*>(0x1);
             uint32_t size = 5;
             EXPECT_FALSE(SaveObjectToBlock(&o, &block, &size));
             EXPECT_EQ(block, nullptr);
             o.customDataSize = 4;
             o.rootFrame->mesh->indexCount = 0;
             EXPECT_FALSE(SaveObjectToBlock(&o, &block, &size));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST(ModelFormat, EveryTruncationFails) {
    std::unique_ptr<ObjectRecord> rich(test::MakeRichObject());
    const Bytes b = SaveToBytes(rich.get());
    const size_t loadsAt = EndOfAnimationList(b);
    for (size_t cut = 0; cut < b.size(); ++cut) {
        ObjectRecord* out = nullptr;
        const bool ok = LoadObjectFromBlock(b.data(), cut, &out);
        EXPECT_EQ(ok, cut == loadsAt) << "cut at " << cut;
        delete out;
    }
}

// A change that gives the object's mesh a declaration of (offset, type, usage) elements.
struct DeclaredElement {
    uint16_t offset;
    uint8_t type, usage;
};
std::function<void(ObjectRecord*)> Declared(std::vector<DeclaredElement> elements) {
    return [elements](ObjectRecord* o) {
        MeshRecord* m = o->rootFrame->mesh;
        m->fvf = 0;
        size_t i = 0;
        for (const DeclaredElement& e : elements) m->declaration[i++] = {0, e.offset, e.type, 0, e.usage, 0};
        m->declaration[i] = gfx::DeclEnd;
    };
}
constexpr uint8_t Position = gfx::DeclUsagePosition, Normal = gfx::DeclUsageNormal;

// A one-frame object whose mesh has three vertices, one triangle and two bones; each case lies
// about one count or reaches outside the mesh.
TEST(ModelFormat, LyingCountsFail) {
    auto make = [] {
        auto* o = new ObjectRecord;
        MeshRecord* m = test::MakeFvfMesh(3, 1, 0.5f);
        m->indices[0] = 0, m->indices[1] = 1, m->indices[2] = 2;
        test::GiveBones(m, {"a", "b"});
        test::GiveTextures(m);
        m->multiMaterialCount = 1;
        m->multiMaterials = AllocateArray<MultiMaterialRecord>(1);
        m->multiMaterials[0].indexCount = 3;
        m->multiMaterials[0].primitiveCount = 1;
        o->rootFrame = test::MakeFrame("f", m);
        auto* set = new AnimationSet;
        set->length = 5;
        set->firstTrack = test::MakeTrack("f", 2);
        o->animationSets = set;
        return std::unique_ptr<ObjectRecord>(o);
    };
    {
        auto o = make();
        ASSERT_TRUE(Load(SaveToBytes(o.get()))) << "the honest object loads";
    }
    struct Lie {
        const char* name;
        std::function<void(ObjectRecord*)> record;  // a change to the record before saving
        std::function<void(Bytes&)> bytes;          // or to the bytes after
    };
    auto patch = [](uint32_t code, uint32_t size, uint32_t value, int which = 0) {
        return [=](Bytes& b) {
            size_t at = FindBlock(b, code, size);
            for (int i = 0; i < which && at != SIZE_MAX; ++i) {
                Bytes rest(b.begin() + long(at) + 1, b.end());
                size_t next = SIZE_MAX;
                for (size_t k = at + 1; k + 8 <= b.size(); ++k)
                    if (U32At(b, k) == code && U32At(b, k + 4) == size) {
                        next = k;
                        break;
                    }
                at = next;
            }
            ASSERT_NE(at, SIZE_MAX) << "block " << code;
            SetU32(b, at + 8, value);
        };
    };
    const std::vector<Lie> lies = {
        {"more vertices than the array", nullptr, patch(113, 4, 4)},
        {"fewer vertices than the array", nullptr, patch(113, 4, 2)},
        {"a wider vertex than the array", nullptr, patch(112, 4, 36)},
        {"more indices than the array", nullptr, patch(114, 4, 6)},
        {"an index past the vertices", [](ObjectRecord* o) { o->rootFrame->mesh->indices[1] = 3; }, nullptr},
        {"a draw past the indices", [](ObjectRecord* o) { o->rootFrame->mesh->drawPrimitiveCount = 2; },
         nullptr},
        {"a draw past the vertices", [](ObjectRecord* o) { o->rootFrame->mesh->drawVertexCount = 4; },
         nullptr},
        {"an unknown primitive type that draws",
         [](ObjectRecord* o) { o->rootFrame->mesh->primitiveType = 9; }, nullptr},
        {"fewer bone lists than bones", nullptr, patch(121, 4, 3)},
        {"more bone lists than bones", nullptr, patch(121, 4, 1)},
        {"a bone influence past the vertices",
         [](ObjectRecord* o) { o->rootFrame->mesh->bones[1].vertexIndices[1] = 3; }, nullptr},
        {"more influences than the arrays", nullptr, patch(302, 4, 3)},
        {"more texture slots than lists", nullptr, patch(127, 4, 3)},
        {"more material ranges than lists", nullptr, patch(124, 4, 2)},
        {"a material range past the indices",
         [](ObjectRecord* o) { o->rootFrame->mesh->multiMaterials[0].startIndex = 1; }, nullptr},
        {"a vertex size below its format", [](ObjectRecord* o) { o->rootFrame->mesh->vertexSize = 16; },
         nullptr},
        {"a declaration that never ends",
         [](ObjectRecord* o) {
             MeshRecord* m = o->rootFrame->mesh;
             m->fvf = 0;
             for (auto& e : m->declaration) e = {0, 0, gfx::DeclFloat3, 0, gfx::DeclUsagePosition, 0};
         },
         nullptr},
        {"a declaration element past the vertex", Declared({{24, gfx::DeclFloat3, Position}}), nullptr},
        {"a huge morph-frame count", nullptr, patch(138, 4, 0x40000000)},
        // Each empty morph frame is 8 bytes of file and a whole frame record in memory: past the
        // allowance for a file of this size.
        {"many empty morph frames", nullptr,
         [](Bytes& b) { ASSERT_TRUE(test::ClaimEmptyMorphFrames(b, 100000)); }},
        // One damaged byte of the animation length would ask for gigabytes of per-frame bounds.
        {"a damaged animation length", nullptr, patch(202, 4, 0x00FF0005)},
        // Vertices of 32 bytes whose declaration asks later steps to read past a vertex, or a
        // position of other than three (four when transformed) floats.
        {"a position of two floats at the end of the vertex", Declared({{24, gfx::DeclFloat2, Position}}),
         nullptr},
        {"a position of two floats first",
         Declared({{0, gfx::DeclFloat2, Position}, {8, gfx::DeclFloat3, Normal}}), nullptr},
        {"a transformed position of three floats", Declared({{20, gfx::DeclFloat3, gfx::DeclUsagePositionT}}),
         nullptr},
        {"a normal of one float at the end of the vertex",
         Declared({{0, gfx::DeclFloat3, Position}, {28, gfx::DeclFloat1, Normal}}), nullptr},
        {"a texture set of two shorts read as two floats at the end",
         Declared({{0, gfx::DeclFloat3, Position}, {28, gfx::DeclShort2, gfx::DeclUsageTexCoord}}), nullptr},
        {"an FVF without a position", [](ObjectRecord* o) { o->rootFrame->mesh->fvf = 0x100; }, nullptr},
        {"more position keys than the array", nullptr, patch(212, 4, 3)},
        {"a huge rotation-key count", nullptr, patch(214, 4, 0xFFFFFFFF)},
        {"a string longer than the buffer", nullptr,
         [](Bytes& b) { SetU32(b, FindBlock(b, 101, 5) + 8, 1000000); }},
        {"an unknown block larger than the buffer", nullptr,
         [](Bytes& b) {
             const size_t at = FindBlock(b, 155, 4);
             SetU32(b, at, 999);
             SetU32(b, at + 4, 1u << 30);
         }},
        {"a huge custom data size", nullptr, [](Bytes& b) { SetU32(b, b.size() - 20 + 8, 1000); }},
        {"sampled frames without their matrices",
         [](ObjectRecord* o) {
             AnimationTrack* t = o->animationSets->firstTrack;
             t->noFrameMatrices = 0;
             t->frameMatrixFrames = 2;
             t->frameMatrixCount = 1;
             t->frameMatrices = AllocateArray<Matrix*>(2);
             t->frameMatrices[0] = AllocateArray<Matrix>(1);
             t->frameMatrices[1] = AllocateArray<Matrix>(1);
         },
         patch(403, 4, 5)},
    };
    for (const Lie& lie : lies) {
        SCOPED_TRACE(lie.name);
        auto o = make();
        if (lie.record) lie.record(o.get());
        Bytes b = SaveToBytes(o.get());
        ASSERT_FALSE(b.empty());
        if (lie.bytes) lie.bytes(b);
        ObjectRecord* out = reinterpret_cast<ObjectRecord*>(0x1);
        EXPECT_FALSE(LoadObjectFromBlock(b.data(), b.size(), &out));
        EXPECT_EQ(out, reinterpret_cast<ObjectRecord*>(0x1));
    }
}

// A model file written block by block, so that blocks can come in any order: one frame "f"
// holding the mesh blocks given, and one animation set of length 1 holding one track "f" with the
// track blocks given.
class HandMade {
  public:
    HandMade& U32(uint32_t v) {
        b_.resize(b_.size() + 4);
        SetU32(b_, b_.size() - 4, v);
        return *this;
    }
    HandMade& Block(uint32_t code, std::vector<uint32_t> words) {
        U32(code).U32(uint32_t(words.size() * 4));
        for (uint32_t w : words) U32(w);
        return *this;
    }
    // A block of `bytes` zero bytes (arrays of keys, matrices, vertices, indices).
    HandMade& Zeros(uint32_t code, uint32_t bytes) {
        U32(code).U32(bytes);
        b_.resize(b_.size() + bytes);
        return *this;
    }
    HandMade& String(uint32_t code, const char* text) {
        const uint32_t n = uint32_t(std::strlen(text));
        U32(code).U32(4 + n).U32(n);
        b_.insert(b_.end(), text, text + n);
        return *this;
    }
    HandMade& Open(uint32_t code) {
        U32(code).U32(0);
        open_.push_back(b_.size());
        return *this;
    }
    HandMade& Close() {  // the end marker of the list opened last, and its block's size
        U32(0).U32(0);
        SetU32(b_, open_.back() - 4, uint32_t(b_.size() - open_.back()));
        open_.pop_back();
        return *this;
    }
    using Part = std::function<void(HandMade&)>;
    static Bytes File(const Part& mesh, const Part& track) {
        HandMade h;
        h.U32(8);
        h.b_.insert(h.b_.end(), {'M', 'A', 'G', 'I', 'C', 'K', 'M', 'O'});
        h.U32(1062).U32(0).U32(0);
        h.Open(1).String(101, "f");
        if (mesh) {
            h.Open(103);
            mesh(h);
            h.Close();
        }
        h.Close().Open(2).String(201, "a").Block(202, {1});
        if (track) {
            h.Open(203).String(211, "f");
            track(h);
            h.Close();
        }
        h.Close().U32(0).U32(0);
        return h.b_;
    }

  private:
    Bytes b_;
    std::vector<size_t> open_;
};

// A count and the array it sizes change together whatever order their blocks come in: a count
// block after its array drops the array it no longer describes (the load is then refused, unless
// the array is read again for the new count, or the new count is 0). A refused load frees what
// it made by the counts the arrays were made with (the address sanitizer build checks that).
TEST(ModelFormat, CountsAndTheirArraysInEveryBlockOrder) {
    using Part = HandMade::Part;
    // Vertices of one position (12 bytes), given with block 112 first.
    auto vertices = [](uint32_t n) {
        return [n](HandMade& h) { h.Block(111, {2}).Block(112, {12}).Block(113, {n}).Zeros(115, 12 * n); };
    };
    auto bone = [](uint32_t influences, const Part& more) {
        return [=](HandMade& h) {
            h.Block(121, {1}).Open(122).String(301, "b").Block(302, {influences});
            h.Zeros(303, 4 * influences).Zeros(304, 4 * influences);
            if (more) more(h);
            h.U32(0).U32(0).Close();
        };
    };
    auto textures = [](uint32_t n) {
        return [n](HandMade& h) {
            h.Block(127, {n}).Open(128);
            for (uint32_t i = 0; i < n; ++i) h.String(141, "t.png").U32(0).U32(0);
            h.Close();
        };
    };
    auto ranges = [](uint32_t n) {
        return [n](HandMade& h) {
            h.Block(124, {n}).Open(139);
            for (uint32_t i = 0; i < n; ++i) h.Block(163, {0}).U32(0).U32(0);
            h.Close();
        };
    };
    auto matrices = [](uint32_t frames, uint32_t count) {
        return [=](HandMade& h) {
            h.Block(400, {0}).Block(403, {frames}).Block(404, {count}).Zeros(405, 64 * frames * count);
        };
    };
    auto then = [](Part a, Part b) {
        return [=](HandMade& h) {
            a(h);
            b(h);
        };
    };
    auto block = [](uint32_t code, uint32_t value) { return [=](HandMade& h) { h.Block(code, {value}); }; };
    auto zeros = [](uint32_t code, uint32_t bytes) { return [=](HandMade& h) { h.Zeros(code, bytes); }; };
    struct Case {
        const char* name;
        Part mesh, track;
        bool loads;
    };
    const std::vector<Case> cases = {
        // Sampled frame matrices: two counts size one array.
        {"more sampled frames after the matrices", nullptr, then(matrices(1, 1), block(403, 4)), false},
        {"fewer sampled frames after the matrices", nullptr, then(matrices(4, 1), block(403, 1)), false},
        {"more matrices a frame after the matrices", nullptr, then(matrices(2, 1), block(404, 3)), false},
        {"more sampled frames, then their matrices again", nullptr,
         then(matrices(1, 1), then(block(403, 4), zeros(405, 4 * 64))), true},
        {"matrices read again for fewer frames", nullptr,
         then(matrices(4, 2), then(block(403, 1), zeros(405, 2 * 64))), true},
        {"the matrices before their counts", nullptr, then(zeros(405, 0), then(block(403, 2), block(404, 1))),
         false},
        {"no sampled frames after the matrices", nullptr, then(matrices(3, 1), block(403, 0)), true},
        {"the same frame count again", nullptr, then(matrices(2, 1), block(403, 2)), true},
        // Keys and frame values.
        {"more position keys after the keys", nullptr,
         then(block(212, 1), then(zeros(213, 28), block(212, 3))), false},
        {"rotation keys read again for a new count", nullptr,
         then(block(214, 3), then(zeros(215, 60), then(block(214, 1), zeros(215, 20)))), true},
        {"more scale keys after the keys", nullptr, then(block(216, 1), then(zeros(217, 28), block(216, 2))),
         false},
        {"more matrix keys after the keys", nullptr,
         then(block(218, 1), then(zeros(219, 132), block(218, 2))), false},
        {"more frame values after the values", nullptr,
         then(block(402, 2), then(zeros(401, 8), block(402, 9))), false},
        // Mesh arrays.
        {"more vertices after the vertices", then(vertices(3), block(113, 5)), nullptr, false},
        {"a wider vertex after the vertices", then(vertices(3), block(112, 16)), nullptr, false},
        {"vertices read again for a new count", then(vertices(3), then(block(113, 5), zeros(115, 60))),
         nullptr, true},
        {"more indices after the indices",
         then(vertices(3), then(block(114, 3), then(zeros(116, 6), block(114, 6)))), nullptr, false},
        {"more bones after the bone lists", then(vertices(3), then(bone(1, nullptr), block(121, 2))), nullptr,
         false},
        {"more influences after the influence arrays",
         then(vertices(3), bone(1, [](HandMade& h) { h.Block(302, {2}); })), nullptr, false},
        {"influence arrays read again for a new count",
         then(vertices(3), bone(1, [](HandMade& h) { h.Block(302, {2}).Zeros(303, 8).Zeros(304, 8); })),
         nullptr, true},
        {"more texture slots after the slot lists", then(textures(1), block(127, 3)), nullptr, false},
        {"more material ranges after the range lists", then(ranges(1), block(124, 2)), nullptr, false},
        {"material ranges read again for a new count", then(ranges(2), then(ranges(1), block(124, 1))),
         nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes b = HandMade::File(c.mesh, c.track);
        auto o = Load(b);
        EXPECT_EQ(bool(o), c.loads);
        if (!o) continue;
        // What loads keeps every array at its count: the object is written again as it reads.
        const Bytes again = SaveToBytes(o.get());
        ASSERT_FALSE(again.empty());
        auto back = Load(again);
        ASSERT_TRUE(back);
        EXPECT_EQ(SaveToBytes(back.get()), again);
        if (const AnimationTrack* t = o->animationSets->firstTrack; t && t->frameMatrices) {
            for (uint32_t f = 0; f < t->frameMatrixFrames; ++f) EXPECT_TRUE(t->frameMatrices[f]) << f;
        }
    }
}

TEST(ModelFormat, LongSiblingChainsAndDeepNesting) {
    // 100000 siblings (each nested in the previous one's block 105) and 20000 tracks are written,
    // read and destroyed without deep recursion.
    auto o = std::make_unique<ObjectRecord>();
    o->rootFrame = test::MakeFrame("s0");
    FrameRecord* last = o->rootFrame;
    for (int i = 1; i < 100000; ++i)
        last = last->nextSibling = test::MakeFrame(("s" + std::to_string(i)).c_str());
    o->animationSets = new AnimationSet;
    o->animationSets->firstTrack = test::MakeTrack("s0", 1);
    AnimationTrack* t = o->animationSets->firstTrack;
    for (int i = 1; i < 20000; ++i) t = t->nextTrack = test::MakeTrack("s1", 1);
    const Bytes b = SaveToBytes(o.get());
    ASSERT_FALSE(b.empty());
    auto back = Load(b);
    ASSERT_TRUE(back);
    int count = 0;
    for (FrameRecord* f = back->rootFrame; f; f = f->nextSibling) ++count;
    EXPECT_EQ(count, 100000);
    EXPECT_EQ(CountFrames(back->rootFrame), 100000);

    // Children nested deeper than a reader takes fail cleanly; so does writing them.
    auto deep = std::make_unique<ObjectRecord>();
    deep->rootFrame = test::MakeFrame("d");
    FrameRecord* f = deep->rootFrame;
    for (int i = 0; i < MaxFrameNesting + 4; ++i) {
        f->firstChild = test::MakeFrame("d");
        f->firstChild->parent = f;
        f = f->firstChild;
    }
    uint8_t* block = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(SaveObjectToBlock(deep.get(), &block, &size));
    // The same nesting written by hand.
    const Bytes golden = Fixture("one_frame.kmo");
    Bytes bytes(golden.begin(), golden.begin() + 24);
    auto put = [&](uint32_t v) { bytes.insert(bytes.end(), (uint8_t*)&v, (uint8_t*)&v + 4); };
    const int levels = MaxFrameNesting + 4;
    put(1);
    put(0);
    for (int i = 0; i < levels; ++i) {
        put(104);
        put(0);
    }
    for (int i = 0; i < levels; ++i) {
        put(0);
        put(0);
    }
    EXPECT_FALSE(Load(bytes));
}

// A chain of `n` frames, each the only child of the one before; with `meshes`, each carries a
// small mesh.
std::unique_ptr<ObjectRecord> ChildChain(int n, bool meshes) {
    auto o = std::make_unique<ObjectRecord>();
    FrameRecord* parent = nullptr;
    for (int i = 0; i < n; ++i) {
        FrameRecord* f = test::MakeFrame(("c" + std::to_string(i)).c_str(),
                                         meshes ? test::MakeFvfMesh(3, 1, float(i)) : nullptr);
        f->parent = parent;
        (parent ? parent->firstChild : o->rootFrame) = f;
        parent = f;
    }
    return o;
}

// The bytes of a chain of `n` unnamed frames without meshes, each the only child of the one
// before, put together from the golden one-frame file rather than by the writer: every frame's
// list holds the next one's in its block 104.
Bytes ChainOfBareFrames(int n) {
    const Bytes g = Fixture("one_frame.kmo");
    if (g.size() != 268) return {};
    // The frame list of the golden file (at 32, 200 bytes): blocks 101 to 103, block 104 holding
    // only an end marker, then blocks 105 to 108 and the end marker.
    const Bytes before(g.begin() + 32, g.begin() + 132), emptyChild(g.begin() + 132, g.begin() + 148),
        after(g.begin() + 148, g.begin() + 232);
    std::vector<uint32_t> size(static_cast<size_t>(n));
    size[size_t(n) - 1] = 200;
    for (int k = n - 2; k >= 0; --k) size[size_t(k)] = 100 + 8 + size[size_t(k) + 1] + 84;
    Bytes out(g.begin(), g.begin() + 24);
    auto put = [&](uint32_t v) { out.insert(out.end(), (uint8_t*)&v, (uint8_t*)&v + 4); };
    put(1);
    put(size[0]);
    for (int k = 0; k < n; ++k) {
        out.insert(out.end(), before.begin(), before.end());
        if (k + 1 < n) {
            put(104);
            put(size[size_t(k) + 1]);
        } else {
            out.insert(out.end(), emptyChild.begin(), emptyChild.end());
        }
    }
    for (int k = 0; k < n; ++k) out.insert(out.end(), after.begin(), after.end());
    out.insert(out.end(), g.begin() + 232, g.end());  // block 2, block 406, the end marker
    return out;
}

#ifdef KORVO_SANITIZE
__attribute__((no_sanitize_address))
#endif
size_t
PaintLeft(const uint8_t* stack, size_t size, uint8_t paint) {
    size_t n = 0;
    while (n < size && stack[n] == paint) ++n;
    return n;
}

// The bytes of stack that `run` takes on a thread of its own, of a stack of the default 8 MB: the
// stack is painted first, and the deepest byte no longer painted is as deep as the run went.
size_t StackTaken(const std::function<void()>& run) {
    constexpr size_t Size = size_t(8) << 20;
    constexpr uint8_t Paint = 0xA5;
    void* stack = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) return SIZE_MAX;
    std::memset(stack, Paint, Size);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, Size);
    pthread_t thread;
    std::function<void()> body = run;
    auto start = [](void* p) -> void* {
        (*static_cast<std::function<void()>*>(p))();
        return nullptr;
    };
    const bool started = pthread_create(&thread, &attr, start, &body) == 0;
    if (started) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    const size_t taken = started ? Size - PaintLeft(static_cast<uint8_t*>(stack), Size, Paint) : SIZE_MAX;
    munmap(stack, Size);
    return taken;
}

TEST(ModelFormat, ChildrenNestedAsDeepAsTheFormatTakes) {
    // The deepest chain: its last frame's (empty) child list lies MaxFrameNesting levels down.
    const int deepest = MaxFrameNesting;
    auto bare = ChildChain(deepest, false);
    for (FrameRecord* f = bare->rootFrame; f; f = f->firstChild) f->name[0] = 0;
    const Bytes expected = ChainOfBareFrames(deepest);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(SaveToBytes(bare.get()), expected);
    auto back = Load(expected);
    ASSERT_TRUE(back);
    int depth = 0;
    for (FrameRecord* f = back->rootFrame; f; f = f->firstChild, ++depth) {
        if (f->firstChild) {
            ASSERT_EQ(f->firstChild->parent, f) << depth;
        }
    }
    EXPECT_EQ(depth, deepest);
    EXPECT_EQ(CountFrames(back->rootFrame), deepest);
    // One level more is refused, both ways.
    EXPECT_FALSE(Load(ChainOfBareFrames(deepest + 1)));
    EXPECT_TRUE(SaveToBytes(ChildChain(deepest + 1, false).get()).empty());

    // Frames with meshes: written, read back unchanged and destroyed on no more stack than a chain
    // of eight takes, while the walks of the rest of the library (lists, matrices, lookups, bones)
    // stay far inside the default stack.
    auto roundTrip = [](int n, bool* same) {
        return [n, same] {
            auto o = ChildChain(n, true);
            const Bytes b = SaveToBytes(o.get());
            auto read = Load(b);
            *same = !b.empty() && read && SaveToBytes(read.get()) == b;
        };
    };
    bool shallowSame = false, deepSame = false;
    const size_t shallow = StackTaken(roundTrip(8, &shallowSame));
    const size_t deep = StackTaken(roundTrip(deepest, &deepSame));
    EXPECT_TRUE(shallowSame);
    EXPECT_TRUE(deepSame);
    EXPECT_LT(deep, shallow + 16 * 1024)
        << "a chain of 8 took " << shallow << " bytes of stack, of " << deepest << " " << deep;
    int32_t limbs = 0;
    const size_t walks = StackTaken([&] {
        auto o = ChildChain(deepest, true);
        SetupObjectFrames(o.get());
        limbs = o->limbCount;
        FindFrameByName("none", o->rootFrame);
        AllocateBoneFrameLists(o->meshes, o->meshCount);
        AttachBonesToFrames(o->meshes, o->rootFrame, o->meshCount);
    });
    EXPECT_EQ(limbs, deepest);
    EXPECT_LT(walks, size_t(1) << 20) << "the library's walks of " << deepest << " levels";
}

}  // namespace
}  // namespace korvo::objects
