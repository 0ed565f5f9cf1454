// Corpus-driven robustness of everything that reads outside bytes: truncations and bounded random
// mutations (a fixed count per reader, a quarter of it in the sanitizer build) of generator output through
// the zip directory and member reader (plain, and with zip64 records and a comment), each unpacker, the IBSP
// parser with its patch tessellation (and visibility and sweeps over every level that loads), and the shader
// parser. Each must fail cleanly or produce a consistent result; the sanitizer build turns any stray access
// into a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "legacy_encoders.h"
#include "level/level_internal.h"
#include "levelgen/levelgen.h"
#include "lump_edit.h"
#include "support/fuzzing.h"

namespace korvo::level::test {
namespace {

// Mutations per reader, bounded by count (a quarter of them in the sanitizer build).
#ifdef KORVO_SANITIZE
constexpr int Share = 4;
#else
constexpr int Share = 1;
#endif

// The intact seeds are cut short first and mutated afterwards, so run sees both kinds of damage.
// An ASSERT inside run returns only from that one call, and the loops carry on with the next
// input. The seeds must not be empty, because the mutation loop takes an index modulo their
// number.
template <typename Run>
void Fuzz(const std::vector<std::vector<uint8_t>>& seeds, size_t hotBytes, int mutations, Run run) {
    for (const auto& s : seeds) korvo::test::ForEachPrefix(s, 512, run);
    const korvo::test::Mutations edits{
        .hotBytes = hotBytes,
        .interesting = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE, 0x10, 0x40, 0x03},
        .boundaryWords = {0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFF, 144}};
    // A constant seed gives each call of Fuzz the same generator state at its start, so a failure
    // can be met again by running the same test.
    std::mt19937 rng(1234);
    // Seeds take turns: with 12000 mutations and two seeds each gets 6000, or 1500 when Share is
    // 4.
    for (int i = 0; i < mutations / Share; ++i)
        run(korvo::test::MutateBytes(seeds[size_t(i) % seeds.size()], rng, edits));
}

// Copies the characters alone, with no terminating 0, so a reader that counts on one would run off
// the end.
std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Corpus, ZipDirectoriesAndMembers) {
    std::vector<uint8_t> text = SampleText(3000, 3);
    std::vector<levelgen::ZipEntry> entries;
    // For the reduced members the factor is the method less one: method 2 is packed with factor 1
    // and method 5 with factor 4. The flags must equal those given to Implode, since the unpacker
    // learns the window and the number of trees from them.
    struct M {
        uint16_t method, flags;
        std::vector<uint8_t> packed;
    } methods[] = {{1, 0, Shrink(text, 30)},
                   {2, 0, Reduce(text, 1)},
                   {5, 0, Reduce(text, 4)},
                   {6, 0, Implode(text, 0)},
                   {6, 6, Implode(text, 6)}};
    for (const M& m : methods) {
        levelgen::ZipEntry e;
        e.name = "m" + std::to_string(entries.size());
        // The entry holds both the original bytes and the stream packed beforehand by the test
        // encoders.
        e.data = text;
        e.method = m.method;
        e.flags = m.flags;
        e.packed = m.packed;
        entries.push_back(e);
    }
    // This entry brings no packed stream of its own, so the writer does the compression, and it is
    // the one member here that asks for a data descriptor.
    levelgen::ZipEntry deflated;
    deflated.name = "scripts/a.shader";
    deflated.data = text;
    deflated.dataDescriptor = true;
    entries.push_back(deflated);
    std::vector<uint8_t> zip = levelgen::WriteZip(entries);
    levelgen::ZipOptions zip64;
    zip64.zip64 = true;
    zip64.comment = "a comment";
    std::vector<uint8_t> zip64Zip = levelgen::WriteZip(entries, zip64);
    // Both archives must read back whole before they serve as seeds. If the reader refused them
    // undamaged, the mutations would mostly end at the directory and test little of the member
    // code.
    for (const std::vector<uint8_t>* z : {&zip, &zip64Zip}) {
        std::vector<ZipMemberRecord> members;
        ASSERT_TRUE(ReadZipDirectory(*z, &members));
        for (const ZipMemberRecord& m : members) {
            MemberBytes out;
            ASSERT_TRUE(ReadZipMemberData(*z, m, &out)) << m.name;
        }
    }
    Fuzz({zip, zip64Zip}, zip.size(), 12000, [](const std::vector<uint8_t>& b) {
        std::vector<ZipMemberRecord> ms;
        // Refusing the directory is a valid outcome; only archives that still parse have their
        // members read.
        if (!ReadZipDirectory(b, &ms)) return;
        for (const ZipMemberRecord& m : ms) {
            MemberBytes out;
            if (ReadZipMemberData(b, m, &out)) {
                // A member that unpacks has one byte more than its declared size, a final 0: the
                // 3000-byte text comes back as 3001 bytes.
                ASSERT_EQ(out.size(), size_t(m.uncompressedSize) + 1);
                ASSERT_EQ(out.back(), 0);
            }
        }
    });
}

TEST(Corpus, EachUnpacker) {
    std::vector<uint8_t> text = SampleText(2000, 5);
    struct U {
        uint16_t method, flags;
        std::vector<uint8_t> packed;
    } seeds[] = {{1, 0, Shrink(text, 20)}, {2, 0, Reduce(text, 1)},  {3, 0, Reduce(text, 2)},
                 {4, 0, Reduce(text, 3)},  {5, 0, Reduce(text, 4)},  {6, 0, Implode(text, 0)},
                 {6, 2, Implode(text, 2)}, {6, 4, Implode(text, 4)}, {6, 6, Implode(text, 6)}};
    for (const U& u : seeds) {
        SCOPED_TRACE(u.method);
        // Each stream goes straight to its unpacker, without a zip directory around it that could
        // reject the damage first.
        Fuzz({u.packed}, 128, 6000, [&](const std::vector<uint8_t>& b) {
            // The output keeps the size of the original text whatever the damaged stream holds, so
            // an unpacker has to stop at 2000 bytes by itself.
            std::vector<uint8_t> out(text.size());
            bool ok = u.method == 1   ? UnpackShrunk(b, out)
                      : u.method == 6 ? UnpackImploded(b, u.flags, out)
                                      : UnpackReduced(b, u.method - 1, out);
            (void)ok;
            // The same bytes go through the common entry point too, with the size and CRC of the
            // undamaged text. Its result is not looked at, as a mutation may leave the output
            // unchanged; what counts here is that no access strays.
            MemberBytes member;
            UnpackMemberData(u.method, u.flags, b, uint32_t(text.size()), ZipCrc32(text), &member);
        });
    }
}

TEST(Corpus, IbspParserWithPatches) {
    ClearLevelArchives();
    levelgen::LevelDesc small;
    small.rooms.resize(2);
    small.rooms[1].mins = {256, 0, 0};
    small.rooms[1].maxs = {512, 256, 256};
    small.patches.push_back(levelgen::BulgePatch(0, 5, 3, 0, 0, 0, 200, 900));
    small.patches.push_back(levelgen::BulgePatch(1, 3, 5, 260, 0, 0, 200, 90000));
    levelgen::MeshDesc mesh;
    mesh.points = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    mesh.indices = {0, 1, 2};
    small.meshes.push_back(mesh);
    // Each room is marked as seeing itself and not the other.
    small.visible = {{true, false}, {false, true}};
    std::vector<uint8_t> level = levelgen::BuildLevel(small).bytes;
    {
        // The undamaged level has to load with both patches, or the checks on patch meshes below
        // would have nothing to look at.
        LevelData l;
        ASSERT_TRUE(LoadIBSPLevel(level, &l));
        ASSERT_EQ(l.patches.size(), 2u);
    }
    Fuzz({level}, 144, 6000, [](const std::vector<uint8_t>& b) {
        LevelData l;
        if (!LoadIBSPLevel(b, &l)) return;
        ASSERT_EQ(l.faces.size(), l.fileFaces.size());
        for (const PatchMesh& p : l.patches) {
            // Every index has to name a vertex of its own mesh, so a damaged control grid may
            // change the shape of a patch but not lead outside its vertices.
            ASSERT_LE(p.vertices.size(), size_t(MaxPatchVertices));
            for (uint16_t i : p.indices) ASSERT_LT(i, p.vertices.size());
        }
        // The group sizes are summed and compared with the face count, so a face left out of the
        // groups, or a single one put in twice, shows up as a wrong total.
        size_t grouped = 0;
        for (const FaceGroup& g : l.groups) grouped += g.faces.size();
        ASSERT_EQ(grouped, l.faces.size());
    });
}

// Levels that load, however damaged, are walked for visibility and swept through without a stray
// access or a coordinate that is not a number.
TEST(Corpus, LoadedLevelsAreSeenAndSwept) {
    ClearLevelArchives();
    levelgen::LevelDesc d;
    d.rooms.resize(2);
    d.rooms[1].mins = {256, 0, 0};
    d.rooms[1].maxs = {512, 256, 256};
    d.patches.push_back(levelgen::BulgePatch(0, 3, 3, 20, 20, 10, 200, 300));
    d.polygons = levelgen::Stairs(1, 300, 50, 0, 150, 30, 12, 3);
    d.visible = {{true, true}, {false, true}};
    const levelgen::BuiltLevel built = levelgen::BuildLevel(d);
    // The same with the stairs a brush model of a standing entity and a trigger around the patch.
    const int32_t stairs = built.polygonFace.front(), patch = built.patchFace.front();
    std::vector<uint8_t> models;
    // Model 0 takes the faces before the first stair face and model 1 takes those from there to
    // the end, so the two ranges meet without overlapping. The face count of model 1 is therefore
    // the total less the index of its first face.
    Append(&models, IbspModel{{0, 0, 0}, {512, 256, 256}, 0, stairs, 0, 2});
    Append(&models, IbspModel{{300, 50, 0}, {390, 200, 36}, stairs, built.faces - stairs, 0, 0});
    Append(&models, IbspModel{{20, 20, 10}, {220, 220, 310}, patch, 1, 0, 0});
    // The second entity names its class before its model and the third does the reverse, so both
    // key orders are read.
    const std::string entities =
        "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"func_static\"\n\"model\" \"*1\"\n}\n"
        "{\n\"model\" \"*2\"\n\"classname\" \"trigger_hurt\"\n}\n";
    const std::vector<uint8_t> withModels =
        WithLumps(built, {{LumpEntities, {entities.begin(), entities.end()}}, {LumpModels, models}});
    {
        LevelData l;
        ASSERT_TRUE(LoadIBSPLevel(withModels, &l));
        ASSERT_EQ(l.modelRuns.size(), 1u) << "the stairs' model blocks, the trigger does not";
    }
    Fuzz({built.bytes, withModels}, 144, 6000, [](const std::vector<uint8_t>& b) {
        LevelData l;
        if (!LoadIBSPLevel(b, &l)) return;
        std::vector<uint8_t> flags;
        // Two viewpoints lie within the bounds given to model 0 and the third, at x = -500, lies
        // outside them, where a lookup of the viewer's place has no room to find.
        for (Point3 p : {Point3{100, 100, 100}, Point3{400, 100, 50}, Point3{-500, 0, 0}}) {
            ComputeVisibleFaces(l, p, ViewerPlane{0, 0, 1, 10}, &flags);
            // The vector is reused for all three viewpoints, so each call has to leave it with
            // exactly one flag per face.
            ASSERT_EQ(flags.size(), l.faces.size());
        }
        // One set of extents is equal on all axes and the other differs on each, so mixed-up axes
        // do not go unnoticed by using a cube alone.
        const float radii[2][3] = {{0.5f, 0.5f, 0.5f}, {0.3f, 0.8f, 0.4f}};
        for (const auto& r : radii) {
            float p[3] = {3, 3, 3}, q[3];
            for (int i = 0; i < 6; ++i) {
                // The vertical part of the step runs from -1.2 at i = 0 to 0.8 at i = 5, so the
                // path first goes down and then up.
                const float end[3] = {p[0] + 2.5f, p[1] - 0.7f, p[2] + 0.4f * float(i - 3)};
                SweepLevel(l, p, end, r, q, 5);
                // Tested before q becomes the next start: the sweeps are chained, and one bad
                // coordinate would spoil every later step. As q starts unset, SweepLevel has to
                // write all three values even when the move is blocked.
                ASSERT_TRUE(std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]));
                std::copy(q, q + 3, p);
            }
        }
    });
}

TEST(Corpus, ShaderParser) {
    // The seed is itself irregular: a block nested inside a stage, and one closing brace too many
    // at the end.
    std::vector<uint8_t> text = Text(
        "textures/a\n{\n\tsurfaceparm sky\n\tcull none\n\t{\n\t\tanimmap 4 a.tga b.tga c.tga\n\t\ttcmod "
        "scroll 250 -130\n"
        "\t\tblendfunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA\n\t\talphafunc GE128\n\t}\n\t// c\n\t{\n\t\tmap "
        "$lightmap\n"
        "\t\t{\n\t\t}\n\t}\n}\ntextures/b {\n}\n}\n");
    Fuzz({text}, text.size(), 150000, [](const std::vector<uint8_t>& b) {
        ShaderScripts s;
        // The view carries its own length, so zero bytes put in by a mutation stay part of the
        // text and no terminator follows it.
        ParseShaderScript(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), "a", "f", &s);
        for (const ShaderScript& sc : s.scripts)
            for (const ShaderStage& st : sc.stages) {
                // An animated stage lists several names, and damage can merge lines into longer
                // lists, so the cap is checked on whatever was parsed. The ids run parallel to the
                // names, one for each.
                ASSERT_LE(st.names.size(), size_t(MaxStageNames));
                ASSERT_EQ(st.names.size(), st.textureIds.size());
            }
    });
}

}  // namespace
}  // namespace korvo::level::test
