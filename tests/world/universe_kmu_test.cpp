// The universe's companion file: sizes of the empty file and of bare records, a built level
// written, read back into a fresh universe and written again byte for byte, and a table of
// damaged files, each refused whole with the universe left as a missing file leaves it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "objects/objects_fixture.h"
#include "support/support.h"
#include "world/universe_fixtures.h"

namespace korvo::world {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Put32(Bytes* b, size_t at, int32_t v) { std::memcpy(b->data() + at, &v, 4); }

class UniverseFileTest : public korvo::test::ObjectsTest {};

TEST_F(UniverseFileTest, EmptyFilesAndBareRecordsHaveTheirSizes) {
    CUniverse u;
    u.CreateRootCell(2999.9f, 3000, 100);
    const Bytes empty = SerializeKmu(u.MakeKmu());
    ASSERT_EQ(empty.size(), 20u);
    int32_t ext[3];
    std::memcpy(ext, empty.data(), 12);
    EXPECT_EQ(ext[0], 2999);
    EXPECT_EQ(ext[1], 3000);
    EXPECT_EQ(ext[2], 100);

    KmuFile f;
    f.extents[0] = f.extents[1] = f.extents[2] = 3000;
    f.areas.emplace_back();
    EXPECT_EQ(SerializeKmu(f).size(), 20u + 52u);
    f.areas.clear();
    f.cells.emplace_back();
    EXPECT_EQ(SerializeKmu(f).size(), 20u + 52u);
    f.cells[0].triangles.resize(2);
    EXPECT_EQ(SerializeKmu(f).size(), 20u + 52u + 80u);
}

TEST_F(UniverseFileTest, ABuiltLevelIsWrittenReadBackAndWrittenAgainByteForByte) {
    korvo::test::ScratchFolder folder;
    auto u = test::MakeWorld();
    test::QueueTwoRooms(u.get());
    u->Build();
    const std::string first = folder.File("level.kmu");
    ASSERT_TRUE(u->WriteKmuFile(first.c_str()));
    const Bytes bytes = ReadAll(first);
    // 20 + two areas of 52 + one portal each + eight cells of 52 + the floor's two triangles in
    // each of four cells and the wall's two in one.
    EXPECT_EQ(bytes.size(), 20u + 2 * (52 + 108) + 8 * 52 + 10 * 40);
    // Writing never replaces a file.
    EXPECT_FALSE(u->WriteKmuFile(first.c_str()));

    CUniverse back;
    ASSERT_EQ(back.ReadKmuFile(first.c_str()), 1);
    ASSERT_EQ(back.areas.size(), 2u);
    ASSERT_EQ(back.cells.size(), 8u);
    EXPECT_EQ(back.areas[0]->portals[0].direction, 4);
    EXPECT_FALSE(back.areas[0]->portals[0].debugCell);
    EXPECT_EQ(back.cells[0].neighbours[FaceXMax], 0);  // no neighbour reads back as cell 0
    EXPECT_EQ(back.cells[0].neighbours[FaceXMin], 2);
    ASSERT_EQ(back.cells[3].triangles.size(), 4u);
    EXPECT_EQ(back.cells[3].triangles[3].value, 3);
    const std::string second = folder.File("again.kmu");
    ASSERT_TRUE(back.WriteKmuFile(second.c_str()));
    EXPECT_EQ(ReadAll(second), bytes);

    // Through the parser alone as well.
    KmuFile parsed;
    std::string why;
    ASSERT_TRUE(ParseKmu(bytes, 0, &parsed, &why)) << why;
    EXPECT_EQ(SerializeKmu(parsed), bytes);
    // A missing file changes nothing.
    CUniverse none;
    EXPECT_EQ(none.ReadKmuFile(folder.File("missing.kmu").c_str()), 0);
    EXPECT_TRUE(none.areas.empty());
}

// One area with a mesh list entry and a portal, two cells with a triangle: every field's offset
// known, for the damage table below.
Bytes SmallFile() {
    KmuFile f;
    f.extents[0] = f.extents[1] = f.extents[2] = 3000;
    KmuArea& a = f.areas.emplace_back();
    a.lists[0] = {1};
    a.lists[2] = {0};
    KmuPortal& p = a.portals.emplace_back();
    p.target = 0;
    p.direction = 5;
    for (int i = 0; i < 2; ++i) {
        KmuCell& c = f.cells.emplace_back();
        c.centre = {50, 50, float(50 - 100 * i)};
        c.half = {50, 50, 50};
        c.neighbours[0] = 1 - i;
        c.triangles.resize(size_t(i));
    }
    return SerializeKmu(f);
}

// Offsets in SmallFile.
constexpr size_t AreaCountAt = 12, List1CountAt = 16 + 36, List1EntryAt = List1CountAt + 4,
                 List2CountAt = List1EntryAt + 4, List3CountAt = List2CountAt + 4,
                 PortalCountAt = List3CountAt + 8, PortalAt = PortalCountAt + 4, CellCountAt = PortalAt + 108,
                 CellAt = CellCountAt + 4, SecondCellAt = CellAt + 52;

TEST_F(UniverseFileTest, DamagedFilesAreRefusedWholeAndLeaveTheUniverseAsAMissingFileDoes) {
    const Bytes good = SmallFile();
    ASSERT_EQ(good.size(), SecondCellAt + 52 + 40);
    {
        KmuFile f;
        std::string why;
        ASSERT_TRUE(ParseKmu(good, 2, &f, &why)) << why;
        EXPECT_EQ(f.areas[0].lists[0][0], 1);
    }
    struct Case {
        const char* what;
        size_t at;  // where a value is put (SIZE_MAX: cut the file at `value` bytes instead)
        int32_t value;
        size_t loaded;
    };
    const Case cases[] = {
        {"negative extent", 0, -3000, 2},
        {"extent beyond the grid cap", 4, 2000000000, 2},
        {"negative area count", AreaCountAt, -1, 2},
        {"area count beyond the bytes", AreaCountAt, 0x7fffffff, 2},
        {"area count one too many", AreaCountAt, 2, 2},
        {"mesh list longer than the file", List1CountAt, 1000000, 2},
        {"mesh position past the loaded meshes", List1EntryAt, 2, 2},
        {"negative mesh position", List1EntryAt, -1, 2},
        {"position 1 with nothing loaded", List1EntryAt, 1, 0},
        {"portal count beyond the bytes", PortalCountAt, 2, 2},
        {"portal to no area", PortalAt, 1, 2},
        {"negative portal target", PortalAt, -1, 2},
        {"portal direction 6", PortalAt + 4, 6, 2},
        {"cell count beyond the bytes", CellCountAt, 3, 2},
        {"neighbour past the cells", CellAt + 24, 2, 2},
        {"negative neighbour", CellAt + 28, -1, 2},
        {"triangle count beyond the bytes", SecondCellAt + 48, 2, 2},
        {"negative triangle count", SecondCellAt + 48, -5, 2},
        {"cut inside the extents", SIZE_MAX, 7, 2},
        {"cut inside an area", SIZE_MAX, int32_t(List1CountAt), 2},
        {"cut inside a portal", SIZE_MAX, int32_t(PortalAt + 50), 2},
        {"cut before the cell count", SIZE_MAX, int32_t(CellCountAt), 2},
        {"cut inside a triangle", SIZE_MAX, int32_t(good.size() - 1), 2},
    };
    korvo::test::ScratchFolder folder;
    for (const Case& c : cases) {
        Bytes bad = good;
        if (c.at == SIZE_MAX)
            bad.resize(size_t(c.value));
        else
            Put32(&bad, c.at, c.value);
        KmuFile f;
        std::string why;
        EXPECT_FALSE(ParseKmu(bad, c.loaded, &f, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    {  // Trailing bytes.
        Bytes bad = good;
        bad.push_back(0);
        KmuFile f;
        EXPECT_FALSE(ParseKmu(bad, 2, &f, nullptr));
    }
    {  // Every cut of the file is refused.
        for (size_t n = 0; n < good.size(); ++n) {
            KmuFile f;
            EXPECT_FALSE(ParseKmu(std::span(good.data(), n), 2, &f, nullptr)) << n;
        }
    }
    {  // Through the reader: refused whole, the universe as a missing file leaves it.
        Bytes bad = good;
        Put32(&bad, CellAt + 24, 9);
        const std::string file = folder.File("bad.kmu");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bad.data()), std::streamsize(bad.size()));
        CUniverse u;
        EXPECT_EQ(u.ReadKmuFile(file.c_str()), -1);
        EXPECT_TRUE(u.areas.empty());
        EXPECT_TRUE(u.cells.empty());
        EXPECT_FALSE(u.root);
    }
}

}  // namespace
}  // namespace korvo::world
