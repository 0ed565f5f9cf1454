// Level loading end to end: a generated .pk3 loads through LoadWorld with every count known, the
// records built from it (coordinates, colours, lightmaps, scripts, texture keys, groups, member
// list), refused lumps and indices (7151, the level before kept), releasing, and the patches.
#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "level_fixture.h"

namespace korvo::level::test {
namespace {

using levelgen::BuiltLevel;
using levelgen::LevelDesc;

// Two scripts, so floor gets script index 0 and curve index 1. Floor names its image with an
// extension and curve names the same one without, which lets the load test check that both resolve
// to a single texture.
const char* kShaders =
    "textures/gen/floor\n{\n\t{\n\t\tmap $lightmap\n\t}\n\t{\n\t\tmap textures/gen/stone.tga\n\t\tblendfunc "
    "filter\n\t}\n}\n"
    "textures/gen/curve\n{\n\t{\n\t\tmap textures/gen/stone\n\t}\n}\n";

// Yields 15 faces: six for each of the two rooms (room 0 at indices 0 to 5, room 1 at 6 to 11),
// then one patch, one mesh and one billboard. The expected counts and face indices in the tests
// below depend on this order, so a change here moves them all.
LevelDesc TwoRooms() {
    LevelDesc d;
    d.rooms.resize(2);
    d.rooms[0].shader = "textures/gen/wall";
    d.rooms[0].floorShader = "textures/gen/floor";
    d.rooms[0].lightmap = 0;
    d.rooms[0].colour = 0x80102030;
    d.rooms[1].mins = {256, 0, 0};
    d.rooms[1].maxs = {512, 256, 256};
    d.rooms[1].shader = "textures/gen/jpgwall";
    d.rooms[1].floorShader = "textures/gen/floor";
    d.rooms[1].lightmap = 5;  // past the lightmap count
    d.patches.push_back(levelgen::BulgePatch(0, 3, 3, 32, 32, 16, 64, 0));
    levelgen::MeshDesc mesh;
    mesh.room = 1;
    mesh.points = {{300, 10, 10}, {340, 10, 10}, {340, 50, 10}, {300, 50, 10}};
    // Indices count from the mesh's own first vertex, so 0 to 3 are the valid values for its four
    // points.
    mesh.indices = {0, 1, 2, 0, 2, 3};
    d.meshes.push_back(mesh);
    // Pack stores no image under this name, so the billboard's face ends up with texture key -1
    // while the level still loads.
    d.billboards.push_back({0, {128, 128, 128}, "textures/gen/flare"});
    d.lightmaps = {{40, 80, 120}, {255, 0, 0}};
    d.visible = {{true, true}, {true, true}};
    return d;
}

// The images differ in size (8 x 8, 16 x 8, 8 x 16) so that a width or height alone tells which
// one landed in a texture slot. Callers may pass a level whose bytes were altered, since the image
// is packed as it stands.
std::vector<uint8_t> Pack(const BuiltLevel& level) {
    levelgen::PackOptions p;
    p.shaderText = kShaders;
    p.textures = {{"textures/gen/stone.tga", levelgen::MakeTga(8, 8, 0xFF808080)},
                  {"textures/gen/wall.tga", levelgen::MakeTga(16, 8, 0xFFFF0000)},
                  {"textures/gen/jpgwall.jpg", levelgen::MakeJpg(8, 16, 0x00FF00)}};
    return levelgen::PackLevel(level, p);
}

using LevelLoad = LevelFixture;

TEST_F(LevelLoad, FileToWorldAndBack) {
    // The scale is 0.029 and the file's y and z change places: x = 100 x 0.029 = 2.9, y = 300 x
    // 0.029 = 8.7 and z = 200 x 0.029 = 5.8.
    Point3 w = FileToWorld(100, 200, 300);
    EXPECT_FLOAT_EQ(w.x, 2.9f);
    EXPECT_FLOAT_EQ(w.y, 8.7f);
    EXPECT_FLOAT_EQ(w.z, 5.8f);
    const int32_t i32[3] = {100, 200, 300};
    const int16_t i16[3] = {100, 200, 300};
    EXPECT_FLOAT_EQ(FileToWorld(i32).y, 8.7f);
    EXPECT_FLOAT_EQ(FileToWorld(i16).z, 5.8f);
    // The way back divides by the scale and swaps the axes again; rounding in float is why the
    // comparison allows 1e-3 rather than asking for equality.
    Point3 f = WorldToFile(w.x, w.y, w.z);
    EXPECT_NEAR(f.x, 100, 1e-3);
    EXPECT_NEAR(f.y, 200, 1e-3);
    EXPECT_NEAR(f.z, 300, 1e-3);
    EXPECT_NEAR(WorldLengthToFile(2.9f), 100, 1e-3);
}

TEST_F(LevelLoad, GeneratedLevelLoadsWithKnownCounts) {
    BuiltLevel built = levelgen::BuildLevel(TwoRooms());
    std::string path = WriteArchive("two.pk3", Pack(built));
    LoadWorld(path.c_str(), "maps/gen.bsp");
    ASSERT_EQ(LastRuntimeError(), 0);
    EXPECT_EQ(State().worldType, 3);
    ASSERT_TRUE(State().level);
    const LevelData& l = *State().level;
    EXPECT_TRUE(l.flags & LevelReady);
    EXPECT_EQ(l.faces.size(), 15u);
    EXPECT_EQ(built.faces, 15);
    EXPECT_EQ(l.VertexCount(), built.vertices);
    // Twelve room faces of four corners, nine patch control points, four mesh points and one
    // billboard point make 62 vertices.
    EXPECT_EQ(l.VertexCount(), 12 * 4 + 9 + 4 + 1);
    EXPECT_EQ(l.meshIndices.size(), size_t(built.meshVertices));
    EXPECT_EQ(l.nodes.size(), 3u);
    EXPECT_EQ(l.leaves.size(), 4u);
    EXPECT_EQ(l.planes.size(), 3u + 12u);
    EXPECT_EQ(l.shaders.size(), size_t(built.shaders));
    EXPECT_EQ(l.brushes.size(), 2u * 12);
    EXPECT_EQ(l.brushSides.size(), 12u * 8);
    EXPECT_TRUE(l.visibilityPresent);
    EXPECT_EQ(l.clusterCount, 2);
    EXPECT_EQ(l.patches.size(), 1u);
    EXPECT_EQ(l.textures.lightmaps.size(), 2u);

    // Vertices in world space, normals swapped, colours A8R8G8B8.
    const LevelVertex& v2 = l.vertices[2];  // room 0's floor, far corner (256, 256, 0)
    // The file's (256, 256, 0) becomes (7.424, 0, 7.424), and the floor's normal, up along the
    // file's z, points along the world's y.
    EXPECT_FLOAT_EQ(v2.x, 256 * 0.029f);
    EXPECT_FLOAT_EQ(v2.y, 0);
    EXPECT_FLOAT_EQ(v2.z, 256 * 0.029f);
    EXPECT_FLOAT_EQ(v2.ny, 1);
    EXPECT_FLOAT_EQ(v2.nz, 0);
    EXPECT_EQ(v2.colour, 0x80102030u);
    EXPECT_FLOAT_EQ(v2.ls, 1);
    EXPECT_FLOAT_EQ(v2.lt, 1);

    // Faces: lightmap ids (index 5 is past the count), scripts, texture keys.
    const FaceDrawRecord& floor0 = l.faces[0];
    EXPECT_EQ(floor0.type, 1);
    EXPECT_EQ(floor0.vertexCount, 4);
    EXPECT_EQ(floor0.lightmapTexture, 0);
    EXPECT_EQ(floor0.scriptIndex, 0);
    // A scripted face has the key -2 minus its script index, so script 0 gives -2 and script 1
    // gives -3. The key -1 means no texture was found, and keys from 0 up index the texture list.
    EXPECT_EQ(floor0.textureKey, -2);
    // The face record keeps its plane in the file's axes and units, unlike the vertices: up is
    // normal[2] here but ny in the vertex, and the ceiling's distance below is -256 rather than a
    // scaled value.
    EXPECT_FLOAT_EQ(floor0.normal[2], 1);
    EXPECT_FLOAT_EQ(floor0.planeDistance, 0);
    EXPECT_EQ(l.faces[6].textureKey, -2) << "two faces share the script's key";
    // Face 7 belongs to room 1, whose lightmap index 5 is out of range for two lightmaps; it is
    // stored as -1 and does not cause the level to be refused.
    EXPECT_EQ(l.faces[7].lightmapTexture, -1);
    EXPECT_EQ(l.faces[1].textureKey, 1);  // wall.tga, after the script's stone.tga
    EXPECT_EQ(l.faces[7].textureKey, 2);  // jpgwall.jpg
    EXPECT_FLOAT_EQ(l.faces[1].planeDistance, -256) << "the ceiling faces down at z = 256";
    EXPECT_FLOAT_EQ(l.faces[2].planeDistance, 0);
    const FaceDrawRecord& patch = l.faces[size_t(built.patchFace[0])];
    EXPECT_EQ(patch.type, 2);
    EXPECT_EQ(patch.patch, 0);
    EXPECT_EQ(patch.scriptIndex, 1);
    EXPECT_EQ(patch.lightmapTexture, -1);
    const FaceDrawRecord& mesh = l.faces[size_t(built.meshFace[0])];
    EXPECT_EQ(mesh.type, 3);
    EXPECT_EQ(mesh.meshIndexCount, 6);
    EXPECT_EQ(mesh.textureKey, -1);
    EXPECT_EQ(l.faces[size_t(built.billboardFace[0])].textureKey, -1);

    // Textures: the script's stone.tga (also asked for without extension), wall.tga, jpgwall.jpg.
    ASSERT_EQ(l.textures.textures.size(), 3u);
    // Three entries and not four: the curve script's name without an extension resolves to the
    // entry the floor script already made, as the two texture ids of 0 below confirm.
    EXPECT_EQ(l.textures.textures[0].name, "textures/gen/stone.tga");
    EXPECT_EQ(l.textures.textures[2].name, "textures/gen/jpgwall.jpg");
    EXPECT_EQ(l.textures.textures[1].width, 16);
    EXPECT_EQ(l.textures.textures[2].height, 16);
    EXPECT_EQ(l.scripts.scripts[0].stages[1].textureIds[0], 0);
    EXPECT_EQ(l.scripts.scripts[1].stages[0].textureIds[0], 0);
    EXPECT_EQ(l.scripts.scripts[0].stages[0].textureIds[0], -1) << "$lightmap is no texture";
    EXPECT_EQ(l.scripts.scripts[0].texturesLoaded, 1);

    // Groups in ascending key order: scripts (-3, -2), failed (-1), then textures.
    std::vector<int> keys;
    for (const FaceGroup& g : l.groups) keys.push_back(g.textureKey);
    // Key 0 has no group, because stone.tga is reached only through the scripts and its faces are
    // therefore grouped under the script keys.
    EXPECT_EQ(keys, (std::vector<int>{-3, -2, -1, 1, 2}));
    // Group 1 holds key -2, the floors of both rooms. Group 3 holds key 1, the other five faces of
    // room 0.
    EXPECT_EQ(l.groups[1].faces, (std::vector<int32_t>{0, 6}));
    EXPECT_EQ(l.groups[3].faces, (std::vector<int32_t>{1, 2, 3, 4, 5}));

    // The member list: the level, its script and each texture found, with the archive.
    std::vector<std::string> members;
    for (const FileNameEntry& e : l.members.entries) {
        members.push_back(e.name);
        EXPECT_EQ(e.path, path);
    }
    // The order is that of loading, and each file appears once although both scripts use
    // stone.tga. The billboard's missing image leaves no entry.
    EXPECT_EQ(members,
              (std::vector<std::string>{"maps/gen.bsp", "scripts/gen.shader", "textures/gen/stone.tga",
                                        "textures/gen/wall.tga", "textures/gen/jpgwall.jpg"}));

    // The lightmap texture holds the brightened texels: (40, 80, 120) x 2.5 = (100, 200, 300) is
    // over full scale in blue, so it is scaled to (85, 170, 255).
    gfx::Texture* lm = l.textures.lightmaps[0].texture.get();
    ASSERT_NE(lm, nullptr);
    EXPECT_EQ(l.textures.lightmaps[1].name, "$Q1/2lightmap1");
    gfx::LockedRect r{};
    ASSERT_EQ(lm->LockRect(0, &r, nullptr, gfx::LockReadOnly), gfx::Ok);
    const uint8_t* px = static_cast<const uint8_t*>(r.bits);
    EXPECT_NEAR(px[0], 255, 1);  // blue first in memory
    EXPECT_NEAR(px[1], 170, 1);
    EXPECT_NEAR(px[2], 85, 1);
    lm->UnlockRect(0);
}

TEST_F(LevelLoad, ReleasingAndReplacingTheLevel) {
    std::string path = WriteArchive("a.pk3", Pack(levelgen::BuildLevel(TwoRooms())));
    // The member is given without its maps/ folder here and is still found, unlike in the other
    // tests, which spell out the full name.
    LoadWorld(path.c_str(), "gen.bsp");
    ASSERT_TRUE(State().level);
    LevelData* first = State().level.get();
    LevelDesc one;
    // Each of the single room's six faces is cut 2 x 2, giving the 24 faces expected below.
    one.rooms[0].split = 2;
    std::string other = WriteArchive("b.pk3", levelgen::PackLevel(levelgen::BuildLevel(one), {}));
    LoadWorld(other.c_str(), "gen.bsp");
    ASSERT_EQ(LastRuntimeError(), 0);
    ASSERT_TRUE(State().level);
    // The addresses can be relied on to differ only while the old level is still alive during the
    // building of the new one; a loader that released first could be handed the same memory again.
    EXPECT_NE(State().level.get(), first);
    EXPECT_EQ(State().level->faces.size(), 24u);
    // This releases the level alone. The world type and the two registered archives outlive it, so
    // a test that needs them gone must call the fixture's Reset.
    Destructor();
    EXPECT_FALSE(State().level);
    EXPECT_EQ(State().worldType, 3) << "the world type stays";
    EXPECT_EQ(LevelArchives().entries.size(), 2u) << "the registry stays";
}

TEST_F(LevelLoad, VisibilityShorterThanOneRecordIsAbsent) {
    LevelDesc d;
    // One cluster and one byte per row, as two little-endian integers, then three bytes of rows:
    // 11 bytes in all. The level loads without visibility instead of being refused.
    d.rawVisibility = std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF};
    std::string path = WriteArchive("v.pk3", levelgen::PackLevel(levelgen::BuildLevel(d), {}));
    LoadWorld(path.c_str(), "maps/gen.bsp");
    ASSERT_EQ(LastRuntimeError(), 0);
    EXPECT_FALSE(State().level->visibilityPresent);
}

// Each damage refuses the level with 7151 and leaves the level before as it was.
TEST_F(LevelLoad, RefusedLumpsAndIndicesKeepThePreviousLevel) {
    // Each damage starts from this level's bytes, and its recorded offsets and counts locate the
    // field to overwrite.
    const BuiltLevel base = levelgen::BuildLevel(TwoRooms());
    std::string good = WriteArchive("good.pk3", Pack(base));
    LoadWorld(good.c_str(), "maps/gen.bsp");
    ASSERT_EQ(LastRuntimeError(), 0);
    // A plain pointer to what State() owns, used to check that the same object survives each
    // failed load. It would dangle if a load replaced the level, hence the ASSERT on it in the
    // loop before its contents are read.
    LevelData* previous = State().level.get();
    ASSERT_NE(previous, nullptr);

    // Copies the four bytes with memcpy because an offset into the byte image need not be aligned
    // for an int32_t.
    auto put = [](std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); };
    // Gives the byte offset of a 32-bit field in a 104-byte face record. The fields used are 0 for
    // the shader, 3 and 4 for the first vertex and vertex count, 5 for the first mesh index, and
    // 24 and 25 for the patch's width and height; field 3 of face 4 lies 12 bytes into that
    // record.
    auto face = [&](int f, int field) {
        return levelgen::RecordOffset(base, LumpFaces, f, 104) + size_t(field) * 4;
    };
    // The directory follows the four-byte magic and the four-byte version. Each entry takes eight
    // bytes, offset first and length second, so adding 4 to an entry's position reaches its
    // length.
    const size_t lumpDir = 8;
    const int patchFace = base.patchFace[0], meshFace = base.meshFace[0];
    // Many of the values are the first one out of range, which pins the limit exactly: a shader
    // index equal to the shader count, or cluster 2 where there are two. Leaf n is stored in a
    // node as -n - 1, so -leaves - 1 names the leaf just past the last. The ranges start too late
    // instead: a four-vertex face placed two vertices before the end runs over by two.
    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    } damages[] = {
        {"magic", [](auto& b) { b[3] = 'Q'; }},
        {"version 45", [&](auto& b) { put(b, 4, 45); }},
        {"faces lump past the end",
         [&](auto& b) { put(b, lumpDir + LumpFaces * 8, int32_t(b.size()) - 50); }},
        {"negative lump length", [&](auto& b) { put(b, lumpDir + LumpVertices * 8 + 4, -44); }},
        {"negative lump offset", [&](auto& b) { put(b, lumpDir + LumpPlanes * 8, -16); }},
        {"face shader", [&](auto& b) { put(b, face(3, 0), base.shaders); }},
        {"negative face shader", [&](auto& b) { put(b, face(3, 0), -1); }},
        {"node plane", [&](auto& b) { put(b, levelgen::RecordOffset(base, LumpNodes, 1, 36), base.planes); }},
        {"node child",
         [&](auto& b) { put(b, levelgen::RecordOffset(base, LumpNodes, 1, 36) + 4, base.nodes); }},
        {"node leaf child",
         [&](auto& b) { put(b, levelgen::RecordOffset(base, LumpNodes, 1, 36) + 8, -base.leaves - 1); }},
        {"node cycle", [&](auto& b) { put(b, levelgen::RecordOffset(base, LumpNodes, 2, 36) + 4, 0); }},
        {"node reached twice",
         [&](auto& b) { put(b, levelgen::RecordOffset(base, LumpNodes, 0, 36) + 8, 2); }},
        {"leaf faces range",
         [&](auto& b) { put(b, levelgen::RecordOffset(base, LumpLeaves, 1, 48) + 36, base.leafFaces); }},
        {"leaf face index",
         [&](auto& b) { put(b, levelgen::RecordOffset(base, LumpLeafFaces, 2, 4), base.faces); }},
        {"face vertices", [&](auto& b) { put(b, face(4, 3), base.vertices - 2); }},
        {"face vertex count", [&](auto& b) { put(b, face(4, 4), -1); }},
        {"mesh vertex range", [&](auto& b) { put(b, face(meshFace, 5), base.meshVertices - 3); }},
        {"mesh index",
         [&](auto& b) {
             // The value 4 would be a valid vertex of the level, but the mesh has only vertices 0
             // to 3, so the index has to be checked against the face's own vertex count.
             put(b, levelgen::RecordOffset(base, LumpMeshVertices, base.meshVertices - 1, 4), 4);
         }},
        {"negative mesh index",
         [&](auto& b) {
             put(b, levelgen::RecordOffset(base, LumpMeshVertices, base.meshVertices - 2, 4), -1);
         }},
        {"even patch width", [&](auto& b) { put(b, face(patchFace, 24), 4); }},
        {"patch height 1", [&](auto& b) { put(b, face(patchFace, 25), 1); }},
        {"patch points past the vertices", [&](auto& b) { put(b, face(patchFace, 3), base.vertices - 5); }},
        {"visibility rows past the lump",
         [&](auto& b) { put(b, size_t(base.lumps[LumpVisibility].offset) + 4, 1000); }},
        {"visibility row too short", [&](auto& b) { put(b, size_t(base.lumps[LumpVisibility].offset), 9); }},
        {"leaf cluster", [&](auto& b) { put(b, levelgen::RecordOffset(base, LumpLeaves, 1, 48), 2); }},
        {"no nodes", [&](auto& b) { put(b, lumpDir + LumpNodes * 8 + 4, 0); }},
    };
    for (const Damage& d : damages) {
        // A fresh copy for every case, so that each refusal is caused by one damage and not by
        // those before it.
        std::vector<uint8_t> bytes = base.bytes;
        d.apply(bytes);
        levelgen::BuiltLevel damaged = base;
        damaged.bytes = bytes;
        std::string path = WriteArchive("bad.pk3", Pack(damaged));
        // All cases write to the same bad.pk3, so whatever was cached from the previous contents
        // must be dropped before the next load.
        ClearZipCache();
        *CoreErrorRecord() = 0;
        // Set by hand so that the 0 expected afterwards shows the failed load cleared it, and is
        // not left over from the case before.
        State().worldType = 3;
        LoadWorld(path.c_str(), "maps/gen.bsp");
        EXPECT_EQ(LastRuntimeError(), ErrorLevelNotLoaded) << d.what;
        EXPECT_EQ(State().worldType, 0) << d.what;
        ASSERT_EQ(State().level.get(), previous) << d.what;
        // The same pointer would not reveal a level that was partly overwritten, so the sizes of
        // its lists are compared too.
        EXPECT_EQ(previous->faces.size(), 15u) << d.what;
        EXPECT_EQ(previous->scripts.scripts.size(), 2u) << d.what;
        EXPECT_EQ(previous->textures.textures.size(), 3u) << d.what;
    }
    // Archives and members that do not load at all.
    struct Miss {
        // A null level stands for the good archive, so those cases fail because of the member
        // alone: one is not in the archive, the other is there but is a shader script.
        const char* level;
        const char* member;
    } misses[] = {{"", "maps/gen.bsp"},
                  {"good.zip", "maps/gen.bsp"},
                  {nullptr, "maps/none.bsp"},
                  {nullptr, "scripts/gen.shader"}};
    for (const Miss& m : misses) {
        *CoreErrorRecord() = 0;
        std::string level = m.level ? dir.File(m.level) : good;
        LoadWorld(level.c_str(), m.member);
        EXPECT_EQ(LastRuntimeError(), ErrorLevelNotLoaded) << m.member;
        EXPECT_EQ(State().level.get(), previous);
    }
    // A good level after all that loads.
    *CoreErrorRecord() = 0;
    // The same archive that loaded at the start must load again, which shows that the failures
    // left nothing behind that blocks a later load.
    LoadWorld(good.c_str(), "maps/gen.bsp");
    EXPECT_EQ(LastRuntimeError(), 0);
    EXPECT_EQ(State().worldType, 3);
}

// Counts the opens of one file while alive (inotify). Each close is watched as well, so that two
// opens in a row are never merged into one event.
class OpenCounter {
  public:
    // The file must already exist, as the watch is placed on the file itself. Only opens after
    // this point are counted, so a test creates the counter after writing the archive.
    explicit OpenCounter(const std::string& path) {
        // Non-blocking, so that read fails once the queue is empty and ends the loop in Opens; a
        // blocking descriptor would hang there.
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0) watch = inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_CLOSE);
    }
    ~OpenCounter() {
        if (fd >= 0) close(fd);
    }
    bool ok() const { return fd >= 0 && watch >= 0; }
    // Drains the queued events into a running total, so a later call returns the earlier opens
    // plus the new ones.
    int Opens() {
        // Events are read in place through a cast, so the buffer needs the alignment of
        // inotify_event.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->mask & IN_OPEN) ++opens;
                // Events vary in size: a fixed header followed by len bytes of name. Stepping by
                // the header alone would lose the place whenever a name is present.
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        return opens;
    }

  private:
    int fd = -1, watch = -1, opens = 0;
};

// A level that fails is read once when its name has no folder, as when it has one: the second
// attempt, which looks under the name's folder, has nothing to look in and repeats nothing. The
// name with a folder reads its archive once (its second attempt only reloads the shader scripts
// of the archives registered by the first), so the other forms may open it no more often.
TEST_F(LevelLoad, AFailedLevelReadsItsArchiveOnceWhateverTheNameForm) {
    levelgen::ZipEntry junk;
    junk.name = "maps/junk.bsp";
    junk.data.assign(4096, 'j');  // a member that is no level
    const std::vector<uint8_t> archive = levelgen::WriteZip({junk});
    // The first member exists but is no level, the second does not exist, so both ways of failing
    // are counted.
    const char* members[] = {"maps/junk.bsp", "maps/none.bsp"};
    for (const char* member : members) {
        int opens[3] = {};
        const char* forms[3] = {"folder", "bare", "root"};
        for (int form = 0; form < 3; ++form) {
            // Each form in a folder of its own, with the registry and caches empty, so that the
            // three loads find the same: one archive beside the level.
            korvo::test::ScratchFolder own;
            const std::string path = own.File("lvl.pk3");
            ASSERT_TRUE(levelgen::WriteFile(path, archive));
            korvo::test::WorkingFolder inside;
            // The bare name can only be found from the archive's own folder, so the working folder
            // moves there before the load.
            ASSERT_TRUE(inside.Enter(own.path()));
            Reset();
            const std::string name = form == 0 ? path : form == 1 ? "lvl.pk3" : "\\lvl.pk3";
            // Placed after WriteFile and Reset, so that the opens counted are those of the load
            // below.
            OpenCounter counter(path);
            if (!counter.ok()) GTEST_SKIP() << "no inotify here: the opens of a file cannot be counted";
            *CoreErrorRecord() = 0;
            LoadWorld(name.c_str(), member);
            EXPECT_EQ(LastRuntimeError(), ErrorLevelNotLoaded) << forms[form] << " " << member;
            opens[form] = counter.Opens();
            Reset();
        }
        // Without this lower bound, a counter that saw nothing would satisfy both comparisons
        // below with 0 <= 0.
        EXPECT_GE(opens[0], 1) << member;
        EXPECT_LE(opens[1], opens[0]) << "a name without a folder, " << member;
        EXPECT_LE(opens[2], opens[0]) << "a name at the drive root, " << member;
    }
}

TEST_F(LevelLoad, Version47AndTheModuleEntries) {
    LevelDesc d;
    d.version = 47;
    std::string path = WriteArchive("v47.pk3", levelgen::PackLevel(levelgen::BuildLevel(d), {}));
    ModuleLinkTable table;
    FillLinks(table);
    EXPECT_EQ(table.world.Constructor, &Constructor);
    EXPECT_EQ(table.world.PassCoreData, &PassCoreData);
    EXPECT_EQ(table.world.RenderWorld, &RenderWorld);
    EXPECT_EQ(table.world.CollideWorldSlots, &CollideWorldSlots);
    EXPECT_EQ(table.world.UpdateWorldSlots, &UpdateWorldSlots);
    PassCoreData(GetCoreData());
    EXPECT_EQ(State().viewerCamera, 0);
    LoadWorld(path.c_str(), "maps/gen.bsp");
    EXPECT_EQ(LastRuntimeError(), 0);
    // The default description holds a single room, hence six faces.
    EXPECT_EQ(State().level->faces.size(), 6u);
    // Passing 0 releases the level, so it has to be loaded again before it can be used.
    RefreshD3D(0);
    EXPECT_FALSE(State().level);
}

// The command-line generator's archive loads with its scripts and textures.
TEST_F(LevelLoad, TheGeneratorCommandWritesALoadableArchive) {
    const std::string tool = std::string(KORVO_BINARY_DIR) + "/tools/levelgen/korvo-levelgen";
    const std::string out = dir.File("cmd.pk3");
    // Of 160 faces asked for, three rooms of six walls give 72 when cut 2 x 2 and 162 when cut 3 x
    // 3; the three patches bring the total to 165. The quotes keep paths with spaces whole in the
    // shell.
    const std::string cmd = "'" + tool + "' --faces 160 --rooms 3 --name cmd '" + out + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    LoadWorld(out.c_str(), "maps/cmd.bsp");
    ASSERT_EQ(LastRuntimeError(), 0);
    const LevelData& l = *State().level;
    // 3 rooms of 6 walls split 3 x 3, and one 5 x 3 patch each.
    EXPECT_EQ(l.faces.size(), size_t(3 * 6 * 9 + 3));
    EXPECT_EQ(l.patches.size(), 3u);
    EXPECT_EQ(l.textures.lightmaps.size(), 4u);
    ASSERT_EQ(l.scripts.scripts.size(), 2u);
    EXPECT_EQ(l.scripts.scripts[0].name, "textures/gen/floor");
    for (const FaceDrawRecord& f : l.faces) {
        // Faces with a script carry negative keys by design, so only those without one are
        // required to have a texture.
        if (f.scriptIndex < 0) {
            EXPECT_GE(f.textureKey, 0) << "every plain face has its texture";
        }
    }
    EXPECT_GE(l.textures.textures.size(), 4u);
}

// ---- Patches ---------------------------------------------------------------------------------

// A level holding one patch face of the given control points, parsed without textures.
std::unique_ptr<LevelData> PatchLevel(int w, int h, const std::vector<levelgen::Vec3>& points,
                                      const std::vector<levelgen::Vec3>& normals = {}) {
    // The default room comes first with faces 0 to 5, which makes the patch face 6. The image goes
    // straight to the parser, so these tests need neither an archive nor a device. A parse failure
    // is reported with EXPECT, since ASSERT cannot be used in a function that returns a value.
    LevelDesc d;
    levelgen::PatchDesc p;
    p.width = w;
    p.height = h;
    p.points = points;
    p.normals = normals;
    d.patches.push_back(p);
    BuiltLevel b = levelgen::BuildLevel(d);
    auto l = std::make_unique<LevelData>();
    std::string why;
    EXPECT_TRUE(LoadIBSPLevel(b.bytes, l.get(), &why)) << why;
    return l;
}

TEST(Patches, CurveLevels) {
    // The arguments are the three control points of one curve. A middle point on the line between
    // the ends needs no subdivision (level 0), and one raised 1000 units needs one level.
    const float a[3] = {0, 0, 0}, c[3] = {512, 0, 0};
    const float straight[3] = {256, 0, 0}, bent[3] = {256, 0, 1000}, far[3] = {256, 0, 1e30f};
    EXPECT_EQ(PatchCurveLevel(a, straight, c), 0);
    EXPECT_EQ(PatchCurveLevel(a, bent, c), 1);
    EXPECT_GT(PatchCurveLevel(a, far, c), 15) << "beyond what a grid can take";
}

TEST(Patches, FlatThreeByThreeIsItsControlGrid) {
    levelgen::PatchDesc p = levelgen::BulgePatch(0, 3, 3, 0, 0, 10, 100, 0);
    auto l = PatchLevel(3, 3, p.points);
    ASSERT_EQ(l->patches.size(), 1u);
    const PatchMesh& m = l->patches[0];
    ASSERT_EQ(m.vertices.size(), 9u);
    // Nine vertices span 2 x 2 cells, and two triangles for each cell take 2 x 2 x 6 = 24 indices.
    EXPECT_EQ(m.indices.size(), 24u);
    for (size_t i = 0; i < 9; ++i) {
        Point3 w = FileToWorld(p.points[i][0], p.points[i][1], p.points[i][2]);
        EXPECT_FLOAT_EQ(m.vertices[i].x, w.x) << i;
        EXPECT_FLOAT_EQ(m.vertices[i].y, w.y) << i;
        EXPECT_FLOAT_EQ(m.vertices[i].z, w.z) << i;
    }
    // With three vertices to a row, vertex 3 lies in the row after vertex 0; the first cell is
    // split along the diagonal from 1 to 3.
    EXPECT_EQ(std::vector<uint16_t>(m.indices.begin(), m.indices.begin() + 6),
              (std::vector<uint16_t>{0, 3, 1, 1, 3, 4}));
}

TEST(Patches, DegeneratePatchHasNone) {
    // Every row and every column starts and ends at the same point.
    std::vector<levelgen::Vec3> pts;
    // Row 0 runs (0, 0), (50, 0), (0, 0) and column 1 runs (50, 0), (50, 50), (50, 0), so the ends
    // meet in both directions although the middle points stand apart.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) pts.push_back({c == 1 ? 50.0f : 0.0f, r == 1 ? 50.0f : 0.0f, 0});
    auto l = PatchLevel(3, 3, pts);
    EXPECT_TRUE(l->patches.empty());
    // The face itself stays in the level, and -1 marks it as having no patch mesh.
    EXPECT_EQ(l->faces[6].patch, -1);
}

TEST(Patches, FiveByThreeAtLevelOneAcross) {
    // Odd columns raised 1000 units: level 1 across; rows straight: level 0 down.
    std::vector<levelgen::Vec3> pts;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            pts.push_back({256.0f * float(c), 256.0f * float(r), (c & 1) ? 1000.0f : 0.0f});
    // The control normals have length 2, so the unit normals checked below can only come from
    // normalising.
    auto l = PatchLevel(5, 3, pts, std::vector<levelgen::Vec3>(15, {0, 0, 2}));
    ASSERT_EQ(l->patches.size(), 1u);
    const PatchMesh& m = l->patches[0];
    ASSERT_EQ(m.vertices.size(), 9u * 3);  // W = 2^2 x 2 + 1 = 9, H = 3
    // Nine by three vertices make 8 x 2 cells with six indices each, 96 in all.
    EXPECT_EQ(m.indices.size(), size_t(6 * 8 * 2));
    // Subdivided vertices lie on the curve: the grid's middle column is the curve's midpoint,
    // (A + 2B + C) / 4 = 500 units up, and every normal is unit, on the control points' side.
    for (int y = 0; y < 3; ++y) {
        // Each of the two curves across covers four columns, so column 2 is the middle of the
        // first and column 4 is the control point where they join, back at height 0.
        EXPECT_NEAR(m.vertices[size_t(y * 9 + 2)].y, 500 * 0.029f, 1e-4);
        EXPECT_NEAR(m.vertices[size_t(y * 9 + 4)].y, 0, 1e-4);
    }
    for (const LevelVertex& v : m.vertices) {
        EXPECT_NEAR(std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz), 1.0f, 1e-5);
        EXPECT_GT(v.ny, 0.99f);
    }
    for (uint16_t i : m.indices) EXPECT_LT(i, m.vertices.size());
}

TEST(Patches, LevelsAreLoweredToFitSixteenBitIndices) {
    levelgen::PatchDesc p = levelgen::BulgePatch(0, 3, 3, 0, 0, 0, 1e6f, 1e30f);
    std::vector<levelgen::Vec3> pts = p.points;
    auto l = PatchLevel(3, 3, pts);
    ASSERT_EQ(l->patches.size(), 1u);
    const PatchMesh& m = l->patches[0];
    EXPECT_LE(m.vertices.size(), size_t(MaxPatchVertices));
    // Dropping one level in both directions leaves about a quarter of the vertices, so this bound
    // catches a grid made much coarser than the limit requires.
    EXPECT_GT(m.vertices.size(), size_t(MaxPatchVertices) / 4);
    for (uint16_t i : m.indices) ASSERT_LT(i, m.vertices.size());
    EXPECT_EQ(m.indices.size() % 6, 0u);
}

}  // namespace
}  // namespace korvo::level::test
