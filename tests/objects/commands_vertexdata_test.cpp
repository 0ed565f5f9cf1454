// Numbered meshes and vertex-data editing without a device: the unlock modes and the base copy,
// reads and writes outside the locked mesh, widening to a second texture set (then saved and
// loaded again), appending and cutting that keep the base copy in the new layout or change
// nothing when refused, and the lock ending when its mesh is freed or replaced.
#include <cmath>
#include <cstring>
#include <string>

#include "objects_fixture.h"
// (the fixture brings in the test framework the builders use)
#include "mesh_ops_builder.h"
#include "model_builder.h"
#include "objects/commands/vertex_data_internal.h"
#include "support/support.h"

namespace korvo::objects::test {
namespace {

// Builds one 2x2x2 box as object 1 for each test and exposes its root mesh, so that the
// vertex-data commands can be checked against the mesh record itself. The commands take no mesh
// argument: a test locks a limb or a numbered mesh, and later reads, writes, appends and cuts go
// to whatever CurrentVertexDataLock() names. Edits land in the mesh's vertices, while baseVertices
// holds the copy that RestoreObjectVertices puts back. How far an edit reaches beyond the vertices
// is settled at unlock, by the lock's mode.
class VertexData : public korvo::test::ObjectsTest {
  protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        MakeBoxObject(1, 2, 2, 2);
        ASSERT_EQ(Error(), 0);
        box = Object(1)->rootFrame->mesh;
    }
    // The lock is global rather than part of the fixture, so it is released here, before the base
    // class takes down the objects it may refer to.
    void TearDown() override {
        UnlockVertexData();
        ObjectsTest::TearDown();
    }
    // Hands m to the mesh table, which owns it from then on; whatever held the number before is
    // deleted. A failed ASSERT leaves only this helper, not the calling test.
    static void PutMesh(int n, MeshRecord* m) {
        ASSERT_TRUE(GrowMeshTable(n));
        delete MeshTable[n];
        MeshTable[n] = m;
    }
    static Vec3 Position(int v) {
        return {GetVertexDataPositionX(v), GetVertexDataPositionY(v), GetVertexDataPositionZ(v)};
    }
    // Reads the base copy directly, as no lock command does. The stride is the mesh's current
    // vertexSize, so a base left in an old layout after widening would give wrong positions for v
    // above 0. The position is the first 12 bytes of a vertex. baseVertices must not be null.
    static Vec3 BasePosition(const MeshRecord* m, uint32_t v) {
        float p[3];
        std::memcpy(p, m->baseVertices + size_t(v) * m->vertexSize, 12);
        return {p[0], p[1], p[2]};
    }
    // Owned by object 1. The pointer dangles once a test deletes that object or replaces its
    // frames, so the tests that do so don't read it afterwards.
    MeshRecord* box = nullptr;
};

TEST_F(VertexData, UnlockModesAndTheBaseCopy) {
    // Taken straight from the mesh before any lock, as the untouched position that the base must
    // still hold after modes 1 and 0.
    const Vec3 corner{GetVertexPositionX(box, 0), GetVertexPositionY(box, 0), GetVertexPositionZ(box, 0)};
    struct Case {
        int mode;
        bool baseTakesEdit, repooled;
    };
    // Mode 2 has to come last: it writes 9, 8, 7 into the base, and a later case comparing the
    // base with corner would then fail.
    for (const Case c : {Case{1, false, false}, Case{0, false, true}, Case{2, true, false}}) {
        SCOPED_TRACE(c.mode);
        // Undoes the previous case's edit and clears both flags, so that what is seen after the
        // unlock comes from this mode alone.
        RestoreObjectVertices(Object(1));
        Object(1)->needsPooling = 0;
        box->verticesChanged = 0;
        LockVertexDataForLimb(1, 0, c.mode);
        SetVertexDataPosition(0, 9, 8, 7);
        EXPECT_TRUE(Near3(Position(0), {9, 8, 7}));
        UnlockVertexData();
        EXPECT_EQ(GetVertexDataVertexCount(), 0);
        // verticesChanged is required of modes 1 and 2 only; mode 0 is judged by needsPooling on
        // the next line.
        EXPECT_TRUE(c.mode == 0 || box->verticesChanged == 1);
        EXPECT_EQ(Object(1)->needsPooling, c.repooled ? 1 : 0);
        EXPECT_TRUE(Near3(BasePosition(box, 0), c.baseTakesEdit ? Vec3{9, 8, 7} : corner));
    }
    // The two-argument form locks in mode 1.
    LockVertexDataForLimb(1, 0);
    EXPECT_EQ(CurrentVertexDataLock().mode, 1);
    // A limb without a mesh leaves the lock where it was.
    auto* bare = new ObjectRecord;
    bare->rootFrame = korvo::test::MakeFrame("bare");
    ASSERT_TRUE(PublishObject(2, bare));
    ASSERT_TRUE(FinishNewObject(2, 1.0f));
    LockVertexDataForLimb(2, 0, 2);
    EXPECT_EQ(CurrentVertexDataLock().mesh, box);
    // Neither a limb that doesn't exist nor an unused mesh number may disturb the lock: each sets
    // its error and the box stays locked.
    LockVertexDataForLimb(1, 5);
    EXPECT_EQ(Error(), 7023);
    LockVertexDataForMesh(3);
    EXPECT_EQ(Error(), 7003);
    EXPECT_EQ(CurrentVertexDataLock().mesh, box);
}

TEST_F(VertexData, ReadsAndWritesOutsideTheMeshDoNothing) {
    // Without a lock every read is 0.
    EXPECT_EQ(GetVertexDataVertexCount(), 0);
    EXPECT_EQ(GetVertexDataIndexCount(), 0);
    EXPECT_EQ(GetVertexDataPositionX(0), 0.0f);
    EXPECT_EQ(GetIndexData(0), 0);
    SetVertexDataPosition(0, 1, 2, 3);
    LockVertexDataForLimb(1, 0);
    EXPECT_EQ(GetVertexDataVertexCount(), 24);
    EXPECT_EQ(GetVertexDataIndexCount(), 36);
    const std::vector<uint8_t> before(box->vertices, box->vertices + 24 * 32);
    const std::vector<uint16_t> indices(box->indices, box->indices + 36);
    struct Case {
        const char* what;
        void (*run)();
    };
    // The lambdas capture nothing, so they convert to plain function pointers and reach the mesh
    // only through the global lock.
    const Case cases[] = {
        {"position past the end", [] { SetVertexDataPosition(24, 1, 2, 3); }},
        {"negative normal", [] { SetVertexDataNormals(-1, 1, 2, 3); }},
        {"diffuse on a format without it", [] { SetVertexDataDiffuse(0, 0xFF00FF00u); }},
        {"uv past the end", [] { SetVertexDataUV(24, 1, 1); }},
        {"set 8", [] { SetVertexDataUV(0, 8, 1, 1); }},
        {"negative set", [] { SetVertexDataUV(0, -1, 1, 1); }},
        {"point size on a format without it", [] { SetVertexDataSize(0, 4); }},
        {"index at the count", [] { SetIndexData(36, 1); }},
        {"index naming no vertex", [] { SetIndexData(0, 24); }},
        {"negative index value", [] { SetIndexData(0, -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        // 274 is 0x112: position, normal and one texture set, 12 + 12 + 8 = 32 bytes. An unchanged
        // value shows that a refused set number such as 8 or -1 didn't widen the format.
        EXPECT_EQ(box->fvf, 274u);
        EXPECT_EQ(0, std::memcmp(box->vertices, before.data(), before.size()));
        // 36 indices of 2 bytes each make 72.
        EXPECT_EQ(0, std::memcmp(box->indices, indices.data(), 72));
    }
    EXPECT_EQ(GetIndexData(36), 0);
    EXPECT_EQ(GetIndexData(-1), 0);
    EXPECT_EQ(GetIndexData(35), int(box->indices[35]));
    EXPECT_EQ(GetVertexDataU(24), 0.0f);
    EXPECT_EQ(GetVertexDataUOfSet(0, 1), 0.0f);
    EXPECT_EQ(GetVertexDataDiffuse(0), 0u);
    // The point size marks the vertices changed even when the format has none.
    box->verticesChanged = 0;
    SetVertexDataSize(0, 4);
    EXPECT_EQ(box->verticesChanged, 1);
    // 23 is the last of 24 vertices and so the highest index value accepted; 24 was refused above.
    SetIndexData(0, 23);
    EXPECT_EQ(GetIndexData(0), 23);
}

TEST_F(VertexData, WideningToASecondSetKeepsTheBaseInTheNewLayout) {
    korvo::test::ScratchFolder folder;
    LockVertexDataForLimb(1, 0, 2);
    const float u0 = GetVertexDataU(3), v0 = GetVertexDataV(3);
    SetVertexDataUV(3, 1, 0.25f, 0.75f);
    // Bits 8 to 11 of the format hold the number of texture sets. Writing to set 1 raises it from
    // 1 to 2, and the vertex grows by two floats, from 32 to 40 bytes.
    EXPECT_EQ((box->fvf >> 8) & 0xF, 2u);
    EXPECT_EQ(box->vertexSize, 40u);
    EXPECT_EQ(GetVertexDataUOfSet(3, 1), 0.25f);
    EXPECT_EQ(GetVertexDataVOfSet(3, 1), 0.75f);
    EXPECT_EQ(GetVertexDataU(3), u0);
    EXPECT_EQ(GetVertexDataV(3), v0);
    // Vertex 4 was never given a second set, so this shows that widening fills the new coordinates
    // with zero.
    EXPECT_EQ(GetVertexDataUOfSet(4, 1), 0.0f);
    // The object's buffers are placed again for the new layout.
    EXPECT_EQ(Object(1)->needsPooling, 1);
    // The base copy is in the new layout: restoring writes whole vertices of 40 bytes.
    ASSERT_NE(box->baseVertices, nullptr);
    RestoreObjectVertices(Object(1));
    EXPECT_EQ(GetVertexDataU(3), u0);
    // The base was widened with zeros and never saw the edit, so restoring clears set 1 of vertex
    // 3. That is why the edit is made again before the unlock and save.
    EXPECT_EQ(GetVertexDataUOfSet(3, 1), 0.0f);
    SetVertexDataUV(3, 1, 0.25f, 0.75f);
    UnlockVertexData();  // mode 2: the edit becomes the base

    const std::string file = folder.File("wide.kmo");
    ASSERT_TRUE(SaveObjectToFile(file.c_str(), Object(1)));
    ObjectRecord* loaded = nullptr;
    ASSERT_TRUE(LoadObjectFromFile(file.c_str(), &loaded));
    ASSERT_TRUE(PublishObject(2, loaded));
    ASSERT_TRUE(FinishNewObject(2, 1.0f));
    LockVertexDataForLimb(2, 0);
    EXPECT_EQ(GetVertexDataVertexCount(), 24);
    EXPECT_EQ(GetVertexDataUOfSet(3, 1), 0.25f);
    EXPECT_EQ(GetVertexDataVOfSet(3, 1), 0.75f);
    EXPECT_EQ(GetVertexDataU(3), u0);
}

TEST_F(VertexData, AppendingAndCuttingKeepTheBaseOrChangeNothing) {
    PutMesh(5, korvo::test::MakeFvfMesh(30, 10));
    LockVertexDataForLimb(1, 0, 1);
    const Vec3 corner = Position(0);
    // Makes the vertices differ from the base before appending, so a base rebuilt from the edited
    // vertices would be caught below.
    SetVertexDataPosition(0, 9, 9, 9);
    AddMeshToVertexData(5);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(GetVertexDataVertexCount(), 54);
    EXPECT_EQ(GetVertexDataIndexCount(), 66);
    // Appended indices are shifted by the 24 vertices already there; the first one lands at 36,
    // right after the box's own.
    EXPECT_EQ(GetIndexData(36), 24 + MeshTable[5]->indices[0]);
    EXPECT_TRUE(Near3(Position(0), {9, 9, 9}));
    // The base keeps the box's own vertices and takes the new ones.
    ASSERT_NE(box->baseVertices, nullptr);
    EXPECT_TRUE(Near3(BasePosition(box, 0), corner));
    EXPECT_TRUE(Near3(BasePosition(box, 24), Position(24)));
    RestoreObjectVertices(Object(1));
    EXPECT_TRUE(Near3(Position(0), corner));

    // Refused edits change nothing.
    PutMesh(6, korvo::test::MakeFvfMesh(65500, 10));
    const std::vector<uint8_t> before(box->vertices, box->vertices + size_t(box->vertexCount) * 32);
    AddMeshToVertexData(6);
    EXPECT_EQ(Error(), 7029);
    AddMeshToVertexData(7);
    EXPECT_EQ(Error(), 7003);
    struct Range {
        int a, b, c, d;
    };
    // In order: vertices 0 to 3 go but indices 0 to 5, which use them, would stay; a negative
    // start; an end of 55 with 54 vertices; an end before its start; an index end of 67 with 66
    // indices.
    for (const Range r : {Range{0, 4, 6, 12}, Range{-1, 4, 0, 6}, Range{0, 55, 0, 6}, Range{4, 0, 0, 6},
                          Range{0, 0, 0, 67}}) {
        // Gives each range its own label, for example 4000 for {4, 0} and -996 for {-1, 4}.
        SCOPED_TRACE(r.a * 1000 + r.b);
        DeleteMeshFromVertexData(r.a, r.b, r.c, r.d);
        EXPECT_EQ(Error(), 7031);
        EXPECT_EQ(GetVertexDataVertexCount(), 54);
        EXPECT_EQ(GetVertexDataIndexCount(), 66);
    }
    EXPECT_EQ(0, std::memcmp(box->vertices, before.data(), before.size()));

    // The box's first side out: the base loses the same vertices.
    const Vec3 fifth = BasePosition(box, 4);
    DeleteMeshFromVertexData(0, 4, 0, 6);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(GetVertexDataVertexCount(), 50);
    EXPECT_EQ(GetVertexDataIndexCount(), 60);
    EXPECT_TRUE(Near3(BasePosition(box, 0), fifth));
    RestoreObjectVertices(Object(1));
    EXPECT_TRUE(Near3(Position(0), fifth));
}

TEST_F(VertexData, NumberedMeshes) {
    MakeMeshFromObject(5, 1);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(MeshExist(5), 1);
    EXPECT_EQ(MeshTable[5]->vertexCount, 24u);
    // Reduced onto its own number: the source goes only once the result exists.
    MakeSphereObject(2, 10, 16, 16);
    MakeMeshFromObject(6, 2);
    const MeshRecord* sphere = MeshTable[6];
    // Copied out now because the reduction below replaces mesh 6 and leaves the sphere pointer
    // dangling.
    const uint32_t full = sphere->vertexCount;
    MakeReducedMesh(6, 40, 6);
    EXPECT_EQ(Error(), 0);
    ASSERT_EQ(MeshExist(6), 1);
    EXPECT_NE(MeshTable[6]->vertexCount, full);
    // A failed load keeps the mesh that was there.
    const MeshRecord* kept = MeshTable[5];
    LoadMesh("no such file.x", 5);
    EXPECT_EQ(Error(), 7003);
    EXPECT_EQ(MeshTable[5], kept);
    const std::string longName(300, 'a');
    LoadMesh(longName.c_str(), 5);
    EXPECT_EQ(Error(), 105);
    SaveMesh(longName.c_str(), 5);
    EXPECT_EQ(Error(), 105);
    // A null name does nothing at all: no error, and mesh 5 stays as it was.
    LoadMesh(nullptr, 5);
    SaveMesh(nullptr, 5);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(MeshTable[5], kept);
    // Numbers outside the range, here 0 and 22000001, give 7001; a number in range with no mesh
    // behind it gives 7003, as the reduction from 9 shows.
    LoadMesh("a.x", 0);
    EXPECT_EQ(Error(), 7001);
    MakeMeshFromObject(22000001, 1);
    EXPECT_EQ(Error(), 7001);
    MakeReducedMesh(9, 10, 10);
    EXPECT_EQ(Error(), 7003);
    // Saved as an X file and loaded again under another number.
    korvo::test::ScratchFolder folder;
    const std::string file = folder.File("box.x");
    SaveMesh(file.c_str(), 5);
    LoadMesh(file.c_str(), 7);
    EXPECT_EQ(Error(), 0);
    ASSERT_EQ(MeshExist(7), 1);
    EXPECT_EQ(MeshTable[7]->vertexCount, 24u);
    DeleteMesh(7);
    EXPECT_EQ(MeshExist(7), 0);
    DeleteMesh(7);
    EXPECT_EQ(Error(), 7003);
    // MeshExist answers 0 for numbers out of range without setting an error, unlike the commands
    // above.
    for (int n : {0, -1, 22000001}) EXPECT_EQ(MeshExist(n), 0);
    EXPECT_EQ(Error(), 0);
}

TEST_F(VertexData, TheLockEndsWhenItsMeshGoes) {
    MakeMeshFromObject(5, 1);
    struct Case {
        const char* what;
        void (*lock)();
        void (*free)();
    };
    // The last two cases put back a mesh with the same counts, so the lock must end because its
    // mesh was freed, not because the size changed.
    const Case cases[] = {
        {"deleted", [] { LockVertexDataForMesh(5); }, [] { DeleteMesh(5); }},
        {"reduced over", [] { LockVertexDataForMesh(5); }, [] { MakeReducedMesh(5, 12, 5); }},
        {"made over", [] { LockVertexDataForMesh(5); }, [] { MakeMeshFromObject(5, 1); }},
        {"tree replaced", [] { LockVertexDataForLimb(1, 0); }, [] { MakeEmptyMeshObject(1, 274, 24, 36); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves number 5 empty, and the next ones need a mesh there to lock.
        if (!MeshExist(5)) MakeMeshFromObject(5, 1);
        c.lock();
        ASSERT_NE(CurrentVertexDataLock().mesh, nullptr);
        c.free();
        EXPECT_EQ(Error(), 0);
        EXPECT_EQ(CurrentVertexDataLock().mesh, nullptr);
        // Writes and reads after the mesh went reach nothing.
        SetVertexDataPosition(0, 1, 2, 3);
        SetVertexDataUV(0, 3, 1, 1);
        SetIndexData(0, 0);
        DeleteMeshFromVertexData(0, 1, 0, 0);
        EXPECT_EQ(GetVertexDataPositionX(0), 0.0f);
        EXPECT_EQ(GetVertexDataVertexCount(), 0);
        UnlockVertexData();
    }
}

TEST_F(VertexData, TheLockEndsWithTheLimbMeshOrObjectItIsOn) {
    MakeMeshFromObject(5, 1);
    struct Case {
        const char* what;
        int limb;
        void (*free)();
    };
    const Case cases[] = {
        {"limb removed", 1, [] { RemoveLimb(1, 1); }},
        {"limb mesh changed", 0, [] { ChangeLimbMesh(1, 0, 5); }},
        {"object deleted", 1, [] { DeleteObject(1); }},
        {"objects deleted", 0, [] { DeleteObjects(1, 3); }},
        {"device refresh", 0,
         [] {
             RefreshD3D(0);
             RefreshD3D(1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round rebuilds object 1 with mesh 5 as limb 1, whatever the previous case removed,
        // so that limbs 0 and 1 both have a mesh to lock.
        if (!MeshExist(5)) MakeMeshFromObject(5, 1);
        DeleteObject(1);
        MakeBoxObject(1, 2, 2, 2);
        AddLimb(1, 1, 5);
        ASSERT_EQ(Error(), 0);
        // Mode 2 asks the most of a lost lock: the unlock at the end of the round would copy into
        // the base of a mesh that is gone.
        LockVertexDataForLimb(1, c.limb, 2);
        ASSERT_EQ(CurrentVertexDataLock().object, Object(1));
        c.free();
        EXPECT_EQ(Error(), 0);
        EXPECT_EQ(CurrentVertexDataLock().mesh, nullptr);
        SetVertexDataPosition(0, 1, 2, 3);
        SetVertexDataUV(0, 2, 1, 1);
        AddMeshToVertexData(5);
        UnlockVertexData();
        EXPECT_EQ(GetVertexDataVertexCount(), 0);
    }
    // A lock elsewhere stays when another object goes.
    MakeBoxObject(1, 2, 2, 2);
    MakeBoxObject(2, 2, 2, 2);
    LockVertexDataForLimb(2, 0);
    // Deleting object 1 must end a lock only if it is on object 1; the 24 vertices still reported
    // belong to object 2.
    DeleteObject(1);
    EXPECT_EQ(GetVertexDataVertexCount(), 24);
}

}  // namespace
}  // namespace korvo::objects::test
