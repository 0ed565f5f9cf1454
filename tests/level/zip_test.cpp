// Zip archives on disk: lookup by name tail ('\' and '/' as one), the 10-byte member and its
// final 0, the cache (one entry per path spelling, the reused last slot, changed files read again,
// no descriptors kept), data descriptors, long names, CRC and size checks, archive comments and
// zip64 records (of our writer and of the system zip tool), truncation at every byte, listings,
// the archive registry and the folder walk.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "level/level_internal.h"
#include "level/zip.h"
#include "levelgen/levelgen.h"
#include "support/support.h"

namespace korvo::level {
namespace {

using levelgen::WriteZip;
using levelgen::ZipEntry;

// Takes the characters alone, with no closing zero: a 3-character text gives 3 bytes.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
// A member read with success carries one zero byte beyond its text, which is dropped here. A
// refused read leaves the buffer empty, and stepping back from the end of an empty vector would be
// undefined, so that case gives an empty string.
std::string Text(const MemberBytes& d) {
    return d.empty() ? std::string() : std::string(d.begin(), d.end() - 1);
}

// Method 8 is deflate and 0 is stored, by the numbers of the zip format. Tests that need the bytes
// in the file to equal the text pass 0.
ZipEntry Entry(const std::string& name, const std::string& data, uint16_t method = 8) {
    ZipEntry e;
    e.name = name;
    e.data = Bytes(data);
    e.method = method;
    return e;
}

// Counts the entries of the process's descriptor folder. The count takes in the two dot entries
// and the descriptor that opendir itself holds, so it is too high by a constant and only the
// difference between two calls means something.
int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// The zip cache and the archive registry belong to the process, not to the fixture. They are
// emptied before and after a test, so counts such as one cache entry hold whatever ran earlier.
class ZipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearZipCache();
        ClearLevelArchives();
    }
    void TearDown() override {
        ClearZipCache();
        ClearLevelArchives();
    }
    // Returns the full path, which is what the readers take. Writing a name a second time replaces
    // the file, which the truncation and change tests rely on. A failed write is reported but
    // doesn't stop the test.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = dir.File(name);
        EXPECT_TRUE(levelgen::WriteFile(path, bytes));
        return path;
    }
    test::ScratchFolder dir;
};

// A member looked up by the tail of its name: the text it holds, or null where none is found.
struct TailCase {
    const char* suffix;
    const char* found;
};
// N is deduced from the table, so a table can grow without a count to keep in step. A null text
// means that the lookup must fail.
template <size_t N>
void ExpectFoundByTail(const std::string& archive, const TailCase (&cases)[N]) {
    for (const TailCase& c : cases) {
        MemberBytes data;
        // The return value is compared with whether a text is expected, so a wrong hit fails as
        // well as a miss. The text is compared under its own condition because building a string
        // from a null pointer is undefined.
        EXPECT_EQ(ReadZipMember(archive, c.suffix, &data), c.found != nullptr) << c.suffix;
        if (c.found) {
            EXPECT_EQ(Text(data), c.found) << c.suffix;
        }
    }
}

// A tail may begin in the middle of a word: "se.shader" finds "scripts/base.shader". Where several
// names end alike, the earlier entry wins, so "wall.tga" gives "wall a", and "b/wall.tga" is
// needed to reach the second. A tail longer than the stored name, such as one with a leading
// slash, finds nothing.
TEST_F(ZipTest, SuffixLookupIgnoresCaseMatchesTailsAndTakesTheFirst) {
    std::string a =
        Write("a.pk3", WriteZip({Entry("scripts/base.shader", "base"), Entry("Textures/A/Wall.TGA", "wall a"),
                                 Entry("textures/b/wall.tga", "wall b"), Entry("README", "readme", 0)}));
    const TailCase cases[] = {
        {"base.shader", "base"},           {"BASE.SHADER", "base"},    {"se.shader", "base"},
        {"scripts/base.shader", "base"},   {"wall.tga", "wall a"},     {"b/wall.tga", "wall b"},
        {"textures/a/wall.tga", "wall a"}, {"readme", "readme"},       {"missing.tga", nullptr},
        {"/scripts/base.shader", nullptr}, {"base.shader.x", nullptr},
    };
    ExpectFoundByTail(a, cases);
    MemberBytes data;
    // Lookup by name ignores case too but wants the whole name, so the bare "wall.tga" that worked
    // as a tail fails here.
    EXPECT_TRUE(ReadZipMemberByName(a, "TEXTURES/B/WALL.TGA", &data));
    EXPECT_EQ(Text(data), "wall b");
    EXPECT_FALSE(ReadZipMemberByName(a, "wall.tga", &data));
}

// Names stored with '\' between folders, as Windows tools wrote them, and names that mix both
// separators are found by '/' and by '\' in every lookup (by tail, by whole name, in listings),
// as names stored with '/' are; listings give the names as stored.
TEST_F(ZipTest, BackslashAndSlashInNamesAreOne) {
    std::string a =
        Write("windows.pk3",
              WriteZip({Entry("maps\\Q3DM1.bsp", "level"), Entry("Scripts\\Base.shader", "base"),
                        Entry("textures/a\\wall.tga", "wall a"), Entry("textures/b/wall.tga", "wall b")}));
    // Separators are matched one for one: a doubled slash isn't folded into one, and a leading
    // separator makes the tail longer than the stored name. Both find nothing. The archive holds
    // names with one kind of separator and one name with both kinds.
    const TailCase cases[] = {
        {"maps/q3dm1.bsp", "level"},
        {"maps\\q3dm1.bsp", "level"},
        {"MAPS/Q3DM1.BSP", "level"},
        {"s/q3dm1.bsp", "level"},
        {"q3dm1.bsp", "level"},
        {"scripts/base.shader", "base"},
        {"textures/a/wall.tga", "wall a"},
        {"textures\\a\\wall.tga", "wall a"},
        {"b\\wall.tga", "wall b"},
        {"wall.tga", "wall a"},
        {"/maps/q3dm1.bsp", nullptr},
        {"\\maps\\q3dm1.bsp", nullptr},
        {"maps/q3dm1", nullptr},
        {"maps//q3dm1.bsp", nullptr},
    };
    ExpectFoundByTail(a, cases);
    // The last two rows are a mere tail and a name one letter short. Both must fail, which tells
    // this lookup from the one by tail.
    const std::pair<const char*, const char*> names[] = {{"maps/q3dm1.bsp", "level"},
                                                         {"Scripts/Base.Shader", "base"},
                                                         {"textures\\a\\wall.tga", "wall a"},
                                                         {"textures\\b\\wall.tga", "wall b"},
                                                         {"q3dm1.bsp", nullptr},
                                                         {"maps/q3dm1.bs", nullptr}};
    for (const auto& [name, found] : names) {
        MemberBytes data;
        EXPECT_EQ(ReadZipMemberByName(a, name, &data), found != nullptr) << name;
        if (found) {
            EXPECT_EQ(Text(data), found) << name;
        }
    }
    FileNameList list;
    // The listing puts the path in lower case but keeps its backslash. The name and folder are
    // split at that backslash, which belongs to neither.
    ASSERT_TRUE(ListZipMembers(a, "scripts/", &list));
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].path, "scripts\\base.shader");
    EXPECT_EQ(list.entries[0].name, "base.shader");
    EXPECT_EQ(list.entries[0].folder, "scripts");
    // The same list object is used again and must hold one entry, so a listing replaces what an
    // earlier one left. The pattern's backslash is the stored one here, and it matches in the
    // middle of the name.
    ASSERT_TRUE(ListZipMembers(a, "a\\wall", &list));
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].path, "textures/a\\wall.tga");
}

TEST_F(ZipTest, TenByteStoredMemberEndsInAZeroByte) {
    std::string a = Write("ten.pk3", WriteZip({Entry("ten.txt", "0123456789", 0)}));
    MemberBytes data;
    ASSERT_TRUE(ReadZipMember(a, "ten.txt", &data));
    // Ten bytes of data and the added zero make 11. The zero lets text parsers stop at the end,
    // but it means that size() is one more than the member's length.
    ASSERT_EQ(data.size(), 11u);
    EXPECT_EQ(data[10], 0);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 10), "0123456789");
}

// The cache is keyed by the path as written, not by the file it leads to. The second call with the
// same spelling leaves the count at 1, and the spelling in capitals adds a second entry although
// both open the same file.
TEST_F(ZipTest, EachPathSpellingIsCachedOnce) {
    Write("cased.pk3", WriteZip({Entry("m.txt", "m")}));
    // Engine names under the drive root find files in any case.
    os::SetDriveRoot(dir.path());
    MemberBytes data;
    EXPECT_TRUE(ReadZipMember("\\cased.pk3", "m.txt", &data));
    EXPECT_TRUE(ReadZipMember("\\cased.pk3", "m.txt", &data));
    EXPECT_EQ(ZipCacheCount(), 1);
    EXPECT_TRUE(ReadZipMember("\\CASED.PK3", "m.txt", &data));
    EXPECT_EQ(ZipCacheCount(), 2);
    // The fixture doesn't put the drive root back, so the test does it here. The checks above are
    // EXPECT and not ASSERT, so a failed one still gets this far.
    os::SetDriveRoot("");
}

TEST_F(ZipTest, DataDescriptorsLongNamesAndBadCrcs) {
    // With a data descriptor the CRC and sizes follow the member's data, so a reader needs the
    // central directory to know how much to read. One deflated and one stored member cover both
    // ways of reading.
    ZipEntry described = Entry("described.txt", std::string(5000, 'd'));
    described.dataDescriptor = true;
    ZipEntry storedDescribed = Entry("stored_described.txt", "plain", 0);
    storedDescribed.dataDescriptor = true;
    ZipEntry longName = Entry(std::string(300, 'n') + "/long.txt", "long 300");
    // The tail "/max.txt" is 8 characters, so the whole name is 65535 long, the most that the
    // format's 16-bit name length can hold.
    ZipEntry longest = Entry(std::string(65535 - 8, 'x') + "/max.txt", "long 65535");
    ZipEntry badCrc = Entry("bad.txt", "bad crc");
    // The data itself is intact and just the recorded CRC is wrong, so these members fail on the
    // checksum alone. The deflated and the stored one are both tried, since a stored member could
    // be copied without being checked.
    badCrc.wrongCrc = true;
    ZipEntry badCrcStored = Entry("bad_stored.txt", "bad crc stored", 0);
    badCrcStored.wrongCrc = true;
    std::string a =
        Write("mixed.pk3", WriteZip({described, storedDescribed, longName, longest, badCrc, badCrcStored}));
    MemberBytes data;
    ASSERT_TRUE(ReadZipMember(a, "described.txt", &data));
    EXPECT_EQ(Text(data), std::string(5000, 'd'));
    ASSERT_TRUE(ReadZipMember(a, "stored_described.txt", &data));
    EXPECT_EQ(Text(data), "plain");
    ASSERT_TRUE(ReadZipMember(a, std::string(300, 'n') + "/long.txt", &data));
    EXPECT_EQ(Text(data), "long 300");
    // Just 100 of the 65527 leading letters are given, so the tail has to match deep inside the
    // longest name.
    ASSERT_TRUE(ReadZipMember(a, std::string(100, 'x') + "/max.txt", &data));
    EXPECT_EQ(Text(data), "long 65535");
    EXPECT_FALSE(ReadZipMember(a, "bad.txt", &data));
    EXPECT_FALSE(ReadZipMember(a, "bad_stored.txt", &data));
    // The buffer last held "long 65535" from a good read. A refused read must empty it, or a
    // caller that ignores the result would take the old text for the new member.
    EXPECT_TRUE(data.empty());
    FileNameList list;
    ASSERT_TRUE(ListZipMembers(a, "max.txt", &list));
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].path.size(), 65535u);
}

TEST_F(ZipTest, RefusedArchivesAndMembers) {
    // This archive has one member with a 5-letter name and no comment. The offsets below are
    // worked out from that layout, and the damaged copies keep its size.
    std::vector<uint8_t> good = WriteZip({Entry("m.txt", "member")});
    MemberBytes data;
    // Empty members, encrypted members, unknown methods, stored sizes that differ, sizes above the cap.
    ZipEntry empty = Entry("empty.txt", "", 0);
    ZipEntry encrypted = Entry("enc.txt", "secret", 0);
    encrypted.flags = FlagEncrypted;
    ZipEntry unknown = Entry("unknown.txt", "abc", 9);
    // The packed bytes are given apart from the data, so the archive can hold what a normal entry
    // wouldn't.
    unknown.packed = Bytes("abc");
    // The member claims 3 bytes of text but 4 bytes in the file. For a stored member the two must
    // be equal.
    ZipEntry storedLonger = Entry("longer.txt", "abc", 0);
    storedLonger.packed = Bytes("abcd");
    std::string a =
        Write("refused.pk3", WriteZip({empty, encrypted, unknown, storedLonger, Entry("ok.txt", "fine")}));
    for (const char* name : {"empty.txt", "enc.txt", "unknown.txt", "longer.txt"}) {
        EXPECT_FALSE(ReadZipMember(a, name, &data)) << name;
        EXPECT_TRUE(data.empty()) << name;
    }
    // A refused member doesn't condemn its archive: the good one beside the four bad ones can
    // still be read.
    EXPECT_TRUE(ReadZipMember(a, "ok.txt", &data));
    // A central directory that claims more than the cap is refused before allocating.
    std::vector<uint8_t> huge = good;
    // Counted from the back: the end record takes 22 bytes, and before it lies the one directory
    // entry, 46 fixed bytes and the 5 letters of "m.txt". Another name or a comment would move
    // this offset.
    size_t cd = huge.size() - 22 - (46 + 5);
    uint32_t big = MaxMemberBytes + 1;
    // Offset 24 of a directory entry is the unpacked size. One byte above the cap is the smallest
    // value that must be refused.
    std::memcpy(&huge[cd + 24], &big, 4);
    EXPECT_FALSE(ReadZipMember(Write("huge.pk3", huge), "m.txt", &data));
    // Directory entries and local headers that point outside the file.
    std::vector<uint8_t> far = good;
    uint32_t outside = uint32_t(far.size());
    // Offset 42 of the entry is where the local header starts. The file's size is the first offset
    // past its end, so no byte of a header can be read there.
    std::memcpy(&far[cd + 42], &outside, 4);
    EXPECT_FALSE(ReadZipMember(Write("far.pk3", far), "m.txt", &data));
    std::vector<uint8_t> longExtra = good;
    // The local header starts at byte 0 of the file, so its offsets are file offsets. A length of
    // 0xFFFF puts the member's data 65535 bytes further on, far past the end.
    longExtra[28] = 0xFF;  // local extra length
    longExtra[29] = 0xFF;
    EXPECT_FALSE(ReadZipMember(Write("extra.pk3", longExtra), "m.txt", &data));
}

// Plain, with a comment, and with zip64 records: every shorter file is refused.
TEST_F(ZipTest, EveryTruncationOfASmallArchiveFailsCleanly) {
    ZipEntry d = Entry("scripts/d.shader", "textures/x\n{\n}\n");
    d.dataDescriptor = true;
    const std::vector<ZipEntry> entries = {Entry("a.txt", "alpha", 0), d,
                                           Entry("c.txt", std::string(300, 'c'))};
    levelgen::ZipOptions comment, zip64;
    comment.comment = "an archive comment";
    zip64.zip64 = true;
    for (const levelgen::ZipOptions& o : {levelgen::ZipOptions{}, comment, zip64}) {
        std::vector<uint8_t> full = WriteZip(entries, o);
        MemberBytes data;
        // The whole archive has to read first, otherwise the failures below could come from
        // something other than the cut.
        ASSERT_TRUE(ReadZipMember(Write("full.pk3", full), "c.txt", &data));
        for (size_t n = 0; n < full.size(); ++n) {
            std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
            std::string path = Write("cut.pk3", cut);
            // The cuts share one path, so the cache is emptied to make sure that the answers come
            // from the bytes just written and not from the cut before.
            ClearZipCache();
            for (const char* member : {"a.txt", "d.shader", "c.txt"}) {
                EXPECT_FALSE(ReadZipMember(path, member, &data)) << n << " bytes, " << member;
            }
            std::vector<ZipMemberRecord> members;
            // The reader that works on bytes in memory must refuse the same cuts as the one that
            // opens the file.
            EXPECT_FALSE(ReadZipDirectory(cut, &members)) << n;
            FileNameList list;
            EXPECT_FALSE(ListZipMembers(path, "", &list)) << n;
        }
    }
}

// The members of an archive, read from disk and from memory, against what was written.
void ExpectMembers(const std::string& path, const std::vector<std::pair<std::string, std::string>>& want) {
    MemberBytes data;
    for (const auto& [name, text] : want) {
        ASSERT_TRUE(ReadZipMember(path, name, &data)) << path << ": " << name;
        EXPECT_EQ(Text(data), text) << path << ": " << name;
    }
    FileNameList list;
    ASSERT_TRUE(ListZipMembers(path, "", &list)) << path;
    EXPECT_EQ(list.entries.size(), want.size()) << path;
    std::vector<uint8_t> file;
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(f);
        // An int and not a char, since fgetc gives 0 to 255 for bytes and a separate value for the
        // end. In a signed char the byte 0xFF could be taken for the end.
        int c;
        while ((c = std::fgetc(f)) != EOF) file.push_back(uint8_t(c));
        std::fclose(f);
    }
    std::vector<ZipMemberRecord> members;
    ASSERT_TRUE(ReadZipDirectory(file, &members)) << path;
    ASSERT_EQ(members.size(), want.size()) << path;
    // The memory reader has to unpack the members without error. Their texts were compared above
    // on the way from disk.
    for (const ZipMemberRecord& m : members) {
        ASSERT_TRUE(ReadZipMemberData(file, m, &data)) << path << ": " << m.name;
    }
}

// The end record is found behind an archive comment of any length the format allows (one that
// holds a stray end-record signature too), and zip64 records give the directory; a comment that
// runs past the end of the file and zip64 records that point outside the file or leave the
// directory no room are refused.
TEST_F(ZipTest, CommentsAndZip64Records) {
    const std::vector<std::pair<std::string, std::string>> want = {
        {"scripts/a.shader", std::string(3000, 's')}, {"maps/m.bsp", "IBSP"}, {"textures/t.tga", "tga"}};
    std::vector<ZipEntry> entries;
    // One member is stored and two are deflated, so both kinds are read in the cases below.
    for (const auto& [name, text] : want) entries.push_back(Entry(name, text, name == "maps/m.bsp" ? 0 : 8));
    struct Case {
        const char* what;
        std::string comment;
        bool zip64;
    };
    std::string stray = "before PK";
    // The four signature bytes and 16 zeros reach offset 20 of the false record, where the comment
    // length reads 0x30, or 48. Six bytes follow, so the false record runs past the end and can be
    // told from the real one. The pieces are built with explicit lengths because a zero byte would
    // end a plain literal when appended.
    stray += std::string("\x05\x06", 2) + std::string(16, '\0') + "\x30" + std::string(1, '\0') + " after";
    // A comment of 65535 bytes is the longest a 16-bit length allows. It puts the end record 65557
    // bytes before the end of the file, the furthest back that a search must go.
    const Case cases[] = {
        {"a comment", "a comment", false},
        {"the longest comment", std::string(65535, 'c'), false},
        {"a comment holding an end record's signature", stray, false},
        {"zip64 records", "", true},
        {"zip64 records and a comment", "and a comment", true},
    };
    for (const Case& c : cases) {
        levelgen::ZipOptions o;
        o.comment = c.comment;
        o.zip64 = c.zip64;
        // The cases have files of their own, named after what they show, so a cached directory of
        // one can't answer for another.
        ExpectMembers(Write(std::string(c.what) + ".pk3", WriteZip(entries, o)), want);
    }

    MemberBytes data;
    levelgen::ZipOptions commented;
    commented.comment = "comment";
    std::vector<uint8_t> pastEnd = WriteZip(entries, commented);
    pastEnd.pop_back();  // the comment's length now runs one byte past the end
    EXPECT_FALSE(ReadZipMember(Write("past_end.pk3", pastEnd), "m.bsp", &data));

    levelgen::ZipOptions z;
    z.zip64 = true;
    const std::vector<uint8_t> good = WriteZip(entries, z);
    // Without a comment the tail of the file has a fixed layout: the zip64 end record of 56 bytes,
    // its locator of 20, and the plain end record of 22.
    const size_t end = good.size() - 22, locator = end - 20, end64 = locator - 56;
    // Overwrites one field of a fresh copy, low byte first as the zip format stores numbers, and
    // wants both readers to refuse the result. Starting from the good archive keeps the damages
    // apart, so each call shows one check at work.
    auto damaged = [&](const char* name, size_t at, uint64_t value, int bytes) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(value >> (8 * i));
        ClearZipCache();
        EXPECT_FALSE(ReadZipMember(Write(std::string(name) + ".pk3", b), "m.bsp", &data)) << name;
        std::vector<ZipMemberRecord> members;
        EXPECT_FALSE(ReadZipDirectory(b, &members)) << name;
    };
    // Offset 8 of the locator says where the zip64 end record starts. The first value is just past
    // the file. The second leaves 10 bytes before the locator, too few for a record of 56.
    damaged("locator_outside", locator + 8, good.size(), 8);
    damaged("locator_after_itself", locator + 8, locator - 10, 8);
    damaged("no_zip64_signature", end64, 0x12345678, 4);
    // Offset 48 of the zip64 record is where the directory starts. This leaves 100 bytes for it,
    // while three entries take 138 before their names are counted.
    damaged("directory_past_its_room", end64 + 48, end64 - 100, 8);
    damaged("directory_outside", end64 + 48, uint64_t(1) << 40, 8);
    // Offset 40 is the directory's size. The value is 2 to the 64th less 6, so adding it to the
    // start wraps round to 6 bytes before the start. A check of the plain sum would let it
    // through.
    damaged("directory_size_wraps", end64 + 40, ~uint64_t(0) - 5, 8);
    // Offset 32 is the number of entries. A thousand of them need at least 46000 bytes, far more
    // than lie before the record.
    damaged("more_entries_than_room", end64 + 32, 1000, 8);
    damaged("no_locator", locator, 0, 4);
    // An entry whose zip64 extra field is missing a value its fields say it holds.
    size_t directory = 0;
    // Reads the directory's start back from the good archive, low byte first, so the next damage
    // doesn't depend on how long the packed members came out.
    for (int i = 0; i < 8; ++i) directory |= size_t(good[end64 + 48 + size_t(i)]) << (8 * i);
    // The extra field follows the 46 fixed bytes and the 16-letter name, and its size stands after
    // a 2-byte tag. A size of 8 leaves room for one 64-bit value.
    damaged("short_zip64_extra", directory + 46 + want[0].first.size() + 2, 8, 2);
}

// Archives written by the system's zip tool (run without a shell in a folder of its own): with
// an archive comment (`zip -z`), with zip64 records (`zip -fz`), and both.
TEST_F(ZipTest, ArchivesOfTheSystemZipTool) {
    // The search doesn't stop at a hit, so the last of the three folders that has an executable
    // zip is used.
    std::string zip;
    for (const char* dirName : {"/usr/bin", "/bin", "/usr/local/bin"})
        if (::access((std::string(dirName) + "/zip").c_str(), X_OK) == 0) zip = std::string(dirName) + "/zip";
    if (zip.empty())
        GTEST_SKIP() << "no zip tool (the Debian zip package; scripts/install-deps.sh installs it)";
    const std::vector<std::pair<std::string, std::string>> want = {
        {"scripts/a.shader", "textures/zipped\n{\n\tsurfaceparm nonsolid\n}\n" + std::string(2000, '/')},
        {"maps/m.bsp", "IBSP level bytes"},
        {"textures/t.tga", std::string(100, 't')}};
    const std::string src = dir.File("src");
    ASSERT_EQ(::mkdir(src.c_str(), 0700), 0);
    for (const char* sub : {"/scripts", "/maps", "/textures"})
        ASSERT_EQ(::mkdir((src + sub).c_str(), 0700), 0);
    for (const auto& [name, text] : want) dir.Write("src/" + name, text);
    dir.Write("comment.txt", "a comment\nof two lines\n");
    // Runs the tool once and tells whether it ended by itself with status 0. Options go before the
    // archive, then the member names. These are relative, so they are stored as "scripts/a.shader"
    // and not with the scratch folder in front.
    auto run = [&](const std::string& archive, std::vector<std::string> options) {
        std::vector<std::string> args = {"zip", "-q", "-X"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(archive);
        for (const auto& [name, text] : want) args.push_back(name);
        // The pointers lead into the strings of args, so they are taken after the last push_back,
        // which could have moved them. The closing null marks the end of the list for posix_spawn.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The change of folder and the new standard input take effect in the child alone, so the
        // test keeps its own folder. With -z the tool reads the comment from standard input.
        posix_spawn_file_actions_addchdir_np(&actions, src.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, dir.File("comment.txt").c_str(), O_RDONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, zip.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = -1;
        // Waits just for a child that was started. Otherwise pid would still be 0, which asks
        // waitpid for any child of the process group.
        if (spawned == 0) ::waitpid(pid, &status, 0);
        return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    ASSERT_TRUE(run(dir.File("comment.pk3"), {"-z"}));
    ASSERT_TRUE(run(dir.File("zip64.pk3"), {"-fz"}));
    ASSERT_TRUE(run(dir.File("both.pk3"), {"-fz", "-z"}));
    for (const char* name : {"comment.pk3", "zip64.pk3", "both.pk3"}) {
        SCOPED_TRACE(name);
        ExpectMembers(dir.File(name), want);
        ShaderScripts scripts;
        LoadArchiveShaders(dir.File(name), &scripts);
        // The archive has one shader file with one block. The 2000 slashes behind it are a comment
        // line and must not add a second script.
        ASSERT_EQ(scripts.scripts.size(), 1u);
        EXPECT_EQ(scripts.scripts[0].nonsolid, 1);
    }
}

TEST_F(ZipTest, TheLastCacheSlotIsReusedAndNoDescriptorIsKept) {
    const int before = OpenDescriptors();
    MemberBytes data;
    std::vector<std::string> paths;
    // Goes six archives past the number of slots. Each member holds its archive's own number, so a
    // slot that answers for the wrong archive shows up as a wrong text.
    for (int i = 0; i < ZipCacheSlots + 6; ++i) {
        paths.push_back(
            Write("c" + std::to_string(i) + ".pk3", WriteZip({Entry("n.txt", std::to_string(i), 0)})));
        ASSERT_TRUE(ReadZipMember(paths.back(), "n.txt", &data)) << i;
        ASSERT_EQ(Text(data), std::to_string(i));
    }
    EXPECT_EQ(ZipCacheCount(), ZipCacheSlots);
    // Both counts carry the same constant, so equality means that reading this many archives left
    // no file open.
    EXPECT_EQ(OpenDescriptors(), before);
    // Takes an archive from the beginning, one from the middle and the last one. Cached or read
    // again, they must give their own numbers.
    for (int i : {0, 500, ZipCacheSlots + 5}) {
        ASSERT_TRUE(ReadZipMember(paths[size_t(i)], "n.txt", &data)) << i;
        EXPECT_EQ(Text(data), std::to_string(i));
    }
}

TEST_F(ZipTest, AChangedArchiveIsReadAgain) {
    std::string path = Write("change.pk3", WriteZip({Entry("v.txt", "one", 0)}));
    MemberBytes data;
    ASSERT_TRUE(ReadZipMember(path, "v.txt", &data));
    EXPECT_EQ(Text(data), "one");
    // Another size.
    Write("change.pk3", WriteZip({Entry("v.txt", "three", 0), Entry("w.txt", "new")}));
    ASSERT_TRUE(ReadZipMember(path, "w.txt", &data));
    EXPECT_EQ(Text(data), "new");
    // The same size, rewritten in place: the modification time tells.
    Write("change.pk3", WriteZip({Entry("v.txt", "owt", 0), Entry("w.txt", "old")}));
    // The access time is left alone and the modification time is set to a fixed second long past.
    // Two writes close together could otherwise carry the same time on a disk with a coarse clock.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1234567, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_TRUE(ReadZipMember(path, "w.txt", &data));
    EXPECT_EQ(Text(data), "old");
    // Three contents under one path used one entry: a changed file replaces its old directory and
    // doesn't add another.
    EXPECT_EQ(ZipCacheCount(), 1);
}

// The pattern may match in the middle of a name, so "sky.shader.bak" is listed too. Results keep
// the archive's order and come in lower case.
TEST_F(ZipTest, ListingsMatchAnywhereInAnyCase) {
    std::string a =
        Write("list.pk3", WriteZip({Entry("Scripts/Base.SHADER", "1"), Entry("scripts/sky.shader.bak", "2"),
                                    Entry("textures/wall.tga", "3"), Entry("top.shader", "4")}));
    FileNameList list;
    ASSERT_TRUE(ListZipMembers(a, ".Shader", &list));
    // The list also carries the path of the archive it was made from, because the entries hold
    // just the names inside it.
    EXPECT_EQ(list.extra, a);
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[0].path, "scripts/base.shader");
    EXPECT_EQ(list.entries[0].name, "base.shader");
    EXPECT_EQ(list.entries[0].folder, "scripts");
    EXPECT_EQ(list.entries[1].name, "sky.shader.bak");
    EXPECT_EQ(list.entries[2].name, "top.shader");
    EXPECT_EQ(list.entries[2].folder, "");
    EXPECT_FALSE(ListZipMembers(dir.File("none.pk3"), ".shader", &list));
}

// The split is at the last separator of either kind, and that one character is dropped: "a//b"
// leaves the folder "a/". A drive colon also splits but stays with the folder, so "C:x.pk3" gives
// "C:" and "x.pk3".
TEST_F(ZipTest, SplitFilePathTable) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    } cases[] = {
        {"maps\\e1.pk3", "e1.pk3", "maps"},
        {"a/b/c.bsp", "c.bsp", "a/b"},
        {"c.bsp", "c.bsp", ""},
        {"C:\\levels\\x.pk3", "x.pk3", "C:\\levels"},
        {"C:x.pk3", "x.pk3", "C:"},
        {"a//b", "b", "a/"},
        {"dir/", "", "dir"},
    };
    for (const Case& c : cases) {
        std::string name, folder;
        SplitFilePath(c.path, &name, &folder);
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(folder, c.folder) << c.path;
    }
}

TEST_F(ZipTest, RegistryKeepsOnePathPerSpellingOfAnyCase) {
    std::string a = Write("reg.pk3", WriteZip({Entry("m", "m")}));
    EXPECT_TRUE(RegisterLevelArchive(a));
    std::string upper = a;
    // The cast comes first because toupper is undefined for negative values, which a plain char
    // can have for letters outside ASCII.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(RegisterLevelArchive(upper));
    EXPECT_FALSE(RegisterLevelArchive(dir.File("missing.pk3")));
    // Three calls leave one entry. The path in capitals counts as known and reports success
    // without being added, the missing file is refused, and the entry keeps the spelling that came
    // first.
    ASSERT_EQ(LevelArchives().entries.size(), 1u);
    EXPECT_EQ(LevelArchives().entries[0].name, "reg.pk3");
    EXPECT_EQ(LevelArchives().entries[0].folder, dir.path());
}

// Links to an archive of the folder and to a folder of its own are met again at their own places
// first, so each file and folder is taken there once.
TEST_F(ZipTest, FolderWalkFindsArchivesOfAnyCaseOnceAndWithinTheDepthBound) {
    std::vector<uint8_t> zip = WriteZip({Entry("m", "m")});
    Write("b.pk3", zip);
    Write("A.PK3", zip);
    // This file has the contents of an archive but not the name of one. The walk goes by name, so
    // it isn't listed.
    Write("notes.txt", zip);
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
    Write("sub/c.Pk3", zip);
    std::string deep = "sub";
    // "sub" is one folder down, so the first turn makes level2 two folders down. The last turn
    // reaches MaxFolderDepth + 3, which puts three archives below the bound.
    for (int i = 0; i < MaxFolderDepth + 2; ++i) {
        deep += "/d";
        ASSERT_EQ(mkdir(dir.File(deep).c_str(), 0700), 0);
        Write(deep + "/level" + std::to_string(i + 2) + ".pk3", zip);
    }
    ASSERT_EQ(symlink(dir.File("b.pk3").c_str(), dir.File("link.pk3").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("sub").c_str(), dir.File("linked_folder").c_str()), 0);
    char cwdBefore[4096], cwdAfter[4096];
    ASSERT_TRUE(getcwd(cwdBefore, sizeof cwdBefore));
    FileNameList list;
    ASSERT_TRUE(FindFilesInTree("*.pk3", dir.path(), &list));
    ASSERT_TRUE(getcwd(cwdAfter, sizeof cwdAfter));
    // The walk must leave the process's working folder as it was, since relative paths elsewhere
    // depend on it.
    EXPECT_STREQ(cwdBefore, cwdAfter);
    std::vector<std::string> names;
    for (const FileNameEntry& e : list.entries) names.push_back(e.name);
    // This folder first, then its sub-folders depth first; `level<n>` lies n folders down.
    std::vector<std::string> expected{"A.PK3", "b.pk3", "c.Pk3"};
    for (int depth = 2; depth <= MaxFolderDepth; ++depth)
        expected.push_back("level" + std::to_string(depth) + ".pk3");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(list.entries[0].path, dir.path() + "/A.PK3");
    EXPECT_EQ(list.entries[2].folder, dir.path() + "/sub");
    // A start that is a file and not a folder is refused, and the list loses the entries of the
    // walk before.
    EXPECT_FALSE(FindFilesInTree("*.pk3", dir.File("notes.txt"), &list));
    EXPECT_TRUE(list.entries.empty());
}

// A folder of symbolic links to archives elsewhere (as a game's folders are often put together)
// gives those archives; a link to a folder is walked, a link back up ends the walk there.
TEST_F(ZipTest, FolderWalkFollowsLinksToArchivesAndFoldersOnce) {
    std::vector<uint8_t> zip = WriteZip({Entry("m", "m")});
    ASSERT_EQ(mkdir(dir.File("game").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.File("game/extra").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.File("mine").c_str(), 0700), 0);
    Write("game/pak0.pk3", zip);
    Write("game/pak1.pk3", zip);
    Write("game/extra/pak2.pk3", zip);
    for (const char* n : {"pak0.pk3", "pak1.pk3"})
        ASSERT_EQ(
            symlink(dir.File(std::string("game/") + n).c_str(), dir.File(std::string("mine/") + n).c_str()),
            0);
    ASSERT_EQ(symlink(dir.File("game/extra").c_str(), dir.File("mine/more").c_str()), 0);
    // The link is made through "more", so it really lies in game/extra and leads back to the
    // folder where the walk starts.
    ASSERT_EQ(symlink(dir.File("mine").c_str(), dir.File("mine/more/back").c_str()), 0);  // a cycle
    // The name fits the pattern but the link leads nowhere, so it must not appear among the paths
    // below.
    ASSERT_EQ(symlink(dir.File("nowhere.pk3").c_str(), dir.File("mine/broken.pk3").c_str()), 0);
    FileNameList list;
    ASSERT_TRUE(FindFilesInTree("*.pk3", dir.File("mine"), &list));
    std::vector<std::string> paths;
    for (const FileNameEntry& e : list.entries) paths.push_back(e.path);
    // Paths are spelled as the walk reached them, through the links, and not by where the files
    // really lie. The folder's own archives come before those of its sub-folder.
    EXPECT_EQ(paths, (std::vector<std::string>{dir.File("mine/pak0.pk3"), dir.File("mine/pak1.pk3"),
                                               dir.File("mine/more/pak2.pk3")}));
    // Each one registers and reads through its link.
    for (const std::string& path : paths) EXPECT_TRUE(RegisterLevelArchive(path)) << path;
    MemberBytes data;
    EXPECT_TRUE(ReadZipMember(paths[2], "m", &data));
}

}  // namespace
}  // namespace korvo::level
