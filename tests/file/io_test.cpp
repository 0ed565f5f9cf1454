// Typed reads and writes with partial reads and the end flag, text lines, Fileblocks, the Dirblock
// of a.txt and sub\b.bin byte for byte, unpacking that never leaves its folder, and the memblock
// containers with sizes that the file cannot back.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "file/file_fixture.h"
#include "platform/os/files.h"

namespace korvo::file::test {
namespace {

// A Dirblock entry: length with the NUL, path, then a Fileblock.
void Entry(Bytes& b, const std::string& path, const Bytes& data) {
    Put32(b, uint32_t(path.size() + 1));
    b.insert(b.end(), path.begin(), path.end());
    b.push_back(0);
    Put32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
}

TEST_F(FileTest, TypedReadsFillFromTheLowEndAndFlagTheEnd) {
    Write("v.bin", Bytes{0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
    OpenToRead(1, "v.bin");
    EXPECT_EQ(ReadFileLong(1), 0x40302010);
    EXPECT_EQ(ReadFileLong(1), 0x6050);  // two bytes left: their value, no flag
    EXPECT_EQ(FileAtEnd(1), 0);
    EXPECT_EQ(ReadFileLong(1), 0);
    EXPECT_EQ(FileAtEnd(1), 1);
    CloseFile(1);
    EXPECT_EQ(FileAtEnd(1), 0);

    OpenToRead(1, "v.bin");
    EXPECT_EQ(ReadFileByte(1), 0x10);
    EXPECT_EQ(ReadFileWord(1), 0x3020);
    uint8_t b = 0;
    uint16_t w = 0;
    EXPECT_EQ(ReadFileByteTo(1, reinterpret_cast<intptr_t>(&b)), 0x40);
    EXPECT_EQ(b, 0x40);
    EXPECT_EQ(ReadFileWordTo(1, reinterpret_cast<intptr_t>(&w)), 0x6050);
    EXPECT_EQ(w, 0x6050);
    EXPECT_EQ(ReadFileByte(1), 0);
    EXPECT_EQ(FileAtEnd(1), 1);
    CloseFile(1);

    OpenToWrite(2, "f.bin");
    WriteFileFloat(2, 1.5f);
    WriteFileLongTwin(2, -2);
    WriteFileWord(2, 0x12345);
    WriteFileByte(2, 0x1FF);
    EXPECT_EQ(ReadFileLong(2), 0);  // a slot for writing cannot be read
    CloseFile(2);
    EXPECT_EQ(Read("f.bin").size(), 11u);
    OpenToRead(2, "f.bin");
    float f = 0;
    int32_t l = 0;
    EXPECT_EQ(ReadFileFloatTo(2, reinterpret_cast<intptr_t>(&f)), 1.5f);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(ReadFileLongToTwin(2, reinterpret_cast<intptr_t>(&l)), -2);
    EXPECT_EQ(l, -2);
    EXPECT_EQ(ReadFileWord(2), 0x2345);
    EXPECT_EQ(ReadFileByte(2), 0xFF);
    WriteFileByte(2, 1);  // a slot for reading cannot be written
    SkipFileBytes(2, 1);
    EXPECT_EQ(FileAtEnd(2), 1);
    CloseFile(2);
    EXPECT_EQ(Read("f.bin").size(), 11u);

    OpenToRead(3, "v.bin");
    SkipFileBytes(3, 5);
    EXPECT_EQ(FileAtEnd(3), 0);
    EXPECT_EQ(ReadFileByte(3), 0x60);
    EXPECT_EQ(ReadFileByte(7), 0);  // warnings, no error
    EXPECT_EQ(ReadFileByte(65), 0);
    EXPECT_EQ(Error(), 0);
}

TEST_F(FileTest, TextLinesOfAnyLength) {
    const std::string longLine(5000, 'x');
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;  // read one after another
        int endAfterLast;
    } cases[] = {
        {"ab\r\ncd", {"ab", "cd"}, 1},
        {"a\tb\n", {"a\tb", ""}, 1},
        {"line\rxnext", {"line", "next"}, 1},  // the byte after a CR goes with it
        {"one\ntwo\r\n", {"one", "two"}, 0},
        {std::string("\x01z", 2), {"", "z"}, 1},
        {longLine + "\r\n" + longLine, {longLine, longLine}, 1},
        {"", {""}, 1},
    };
    for (const Case& c : cases) {
        Write("t.txt", c.bytes);
        OpenToRead(1, "t.txt");
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(Take(i % 2 ? ReadFileStringTwin(1) : ReadFileString(1)), c.lines[i]);
            if (i + 1 < c.lines.size()) {
                EXPECT_EQ(FileAtEnd(1), 0) << i;
            }
        }
        EXPECT_EQ(FileAtEnd(1), c.endAfterLast) << c.bytes.substr(0, 12);
        CloseFile(1);
    }
    OpenToWrite(2, "w.txt");
    WriteFileString(2, "");
    WriteFileString(2, nullptr);
    WriteFileString(2, longLine.c_str());
    CloseFile(2);
    EXPECT_EQ(Read("w.txt"), B("\r\n\r\n" + longLine + "\r\n"));
    // The previous result is freed when handed back.
    Write("t.txt", "p\nq\n");
    OpenToRead(1, "t.txt");
    char* s = ReadFileString(1);
    s = ReadFileString(1, s);
    EXPECT_EQ(Take(s), "q");
}

TEST_F(FileTest, FileblocksPackAndUnpackWholeFiles) {
    Write("src.bin", "hello");
    OpenToWrite(1, "pack.bin");
    WriteFileblock(1, "missing.bin");  // nothing at all
    WriteFileblock(1, "src.bin");
    WriteFileblock(1, "src.bin");
    CloseFile(1);
    Bytes expected;
    Put32(expected, 5);
    for (char c : std::string("hello")) expected.push_back(uint8_t(c));
    Bytes both = expected;
    both.insert(both.end(), expected.begin(), expected.end());
    EXPECT_EQ(Read("pack.bin"), both);

    OpenToRead(1, "pack.bin");
    ReadFileblock(1, "out\\deep\\copy.bin");
    EXPECT_EQ(Read("out/deep/copy.bin"), B("hello"));
    Write("out/deep/again.bin", "old contents");
    ReadFileblock(1, "out\\deep\\again.bin");  // replaced
    EXPECT_EQ(Read("out/deep/again.bin"), B("hello"));
    CloseFile(1);

    // A size past the end of the file makes nothing; an empty Fileblock sets the end flag.
    Bytes cut;
    Put32(cut, 100);
    cut.push_back('x');
    Write("cut.bin", cut);
    OpenToRead(1, "cut.bin");
    ReadFileblock(1, "made\\cut.bin");
    EXPECT_FALSE(Exists("made"));
    CloseFile(1);
    Bytes empty;
    Put32(empty, 0);
    Write("empty.bin", empty);
    OpenToRead(1, "empty.bin");
    ReadFileblock(1, "e.bin");
    EXPECT_TRUE(Exists("e.bin"));
    EXPECT_EQ(FileAtEnd(1), 1);
    CloseFile(1);
    Write("short.bin", Bytes{1, 0});
    OpenToRead(1, "short.bin");
    ReadFileblock(1, "s.bin");  // not even a whole size
    EXPECT_FALSE(Exists("s.bin"));
    EXPECT_EQ(Error(), 0);
}

TEST_F(FileTest, DirblockOfTwoFilesByteForByteAndUnpacked) {
    Folder("pack");
    Folder("pack/sub");
    Write("pack/a.txt", "abc");
    Write("pack/sub/b.bin", Bytes{1, 2});
    Folder("pack/empty");
    // Links are not packed, so nothing outside the tree is.
    korvo::test::ScratchFolder outside;
    outside.Write("secret.txt", "secret");
    ASSERT_EQ(symlink(outside.File("secret.txt").c_str(), root.File("pack/link.txt").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), root.File("pack/linkdir").c_str()), 0);

    OpenToWrite(1, "d.bin");
    WriteDirblock(1, "pack");
    WriteDirblock(1, "no such folder");
    CloseFile(1);
    Bytes expected;
    Put32(expected, 2);
    Entry(expected, "a.txt", B("abc"));
    Entry(expected, "sub\\b.bin", Bytes{1, 2});
    ASSERT_EQ(expected.size(), size_t(4 + (4 + 6 + 4 + 3) + (4 + 10 + 4 + 2)));
    Bytes withEmpty = expected;
    Put32(withEmpty, 0);  // a folder that cannot be opened gives count 0
    EXPECT_EQ(Read("d.bin"), withEmpty);

    // A file that cannot be read is packed empty, so the block stays readable (only a user
    // other than root can be refused a read).
    if (geteuid() != 0) {
        Folder("pack2");
        Write("pack2/locked.txt", "locked");
        ASSERT_EQ(chmod(root.File("pack2/locked.txt").c_str(), 0), 0);
        OpenToWrite(2, "d2.bin");
        WriteDirblock(2, "pack2");
        CloseFile(2);
        Bytes locked;
        Put32(locked, 1);
        Entry(locked, "locked.txt", Bytes{});
        EXPECT_EQ(Read("d2.bin"), locked);
    }

    OpenToRead(1, "d.bin");
    ReadDirblock(1, "out");
    EXPECT_EQ(Read("out/a.txt"), B("abc"));
    EXPECT_EQ(Read("out/sub/b.bin"), (Bytes{1, 2}));
    ReadDirblock(1, "out2\\");
    EXPECT_TRUE(Exists("out2"));
    EXPECT_EQ(FileAtEnd(1), 0);
    ReadDirblock(1, "out3");  // nothing left: the end flag
    EXPECT_EQ(FileAtEnd(1), 1);
    CloseFile(1);
    EXPECT_EQ(Take(GetCurrentFolder()), root.path());
}

TEST_F(FileTest, ReadDirblockNeverWritesOutsideItsFolder) {
    // A sibling of the target holds a file that every hostile entry aims at.
    const Bytes keep = B("keep");
    struct Case {
        const char* what;
        std::function<void(Bytes&)> entries;  // after the count
        uint32_t count;
        bool okWritten;  // whether the good entry after the hostile one is unpacked
    } cases[] = {
        {"..\\x", [](Bytes& b) { Entry(b, "..\\sibling\\x", B("bad")); }, 2, true},
        {"\\x", [](Bytes& b) { Entry(b, "\\sibling\\x", B("bad")); }, 2, true},
        {"/x", [](Bytes& b) { Entry(b, "/sibling/x", B("bad")); }, 2, true},
        {"C:\\x", [](Bytes& b) { Entry(b, "C:\\sibling\\x", B("bad")); }, 2, true},
        {"c:x", [](Bytes& b) { Entry(b, "c:x", B("bad")); }, 2, true},
        {"sub\\..\\..\\x", [](Bytes& b) { Entry(b, "sub\\..\\..\\sibling\\x", B("bad")); }, 2, true},
        {"empty component", [](Bytes& b) { Entry(b, "a\\\\x", B("bad")); }, 2, true},
        {"dot component", [](Bytes& b) { Entry(b, ".\\x", B("bad")); }, 2, true},
        {"trailing separator", [](Bytes& b) { Entry(b, "dir\\", B("bad")); }, 2, true},
        {"through a planted link", [](Bytes& b) { Entry(b, "link\\x", B("bad")); }, 2, true},
        {"onto a planted link", [](Bytes& b) { Entry(b, "link", B("bad")); }, 2, true},
        {"no NUL within L",
         [](Bytes& b) {
             Put32(b, 3);
             b.insert(b.end(), {'a', 'b', 'c'});
             Put32(b, 3);
             b.insert(b.end(), {'b', 'a', 'd'});
         },
         2, true},
        {"L 0", [](Bytes& b) { Put32(b, 0); }, 2, true},
        {"L -1", [](Bytes& b) { Put32(b, 0xFFFFFFFFu); }, 2, true},
        {"L 2^31-1", [](Bytes& b) { Put32(b, 0x7FFFFFFFu); }, 2, false},
        {"N past the end",
         [](Bytes& b) {
             Put32(b, 2);
             b.insert(b.end(), {'y', 0});
             Put32(b, 1000);
             b.insert(b.end(), {'1', '2'});
         },
         2, false},
        {"count past the entries", [](Bytes&) {}, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        os::RemoveTree(root.File("out"));
        os::RemoveTree(root.File("sibling"));
        Folder("out");
        Folder("sibling");
        Write("sibling/x", keep);
        ASSERT_EQ(symlink(root.File("sibling").c_str(), root.File("out/link").c_str()), 0);
        Bytes block;
        Put32(block, c.count);
        c.entries(block);
        Entry(block, "ok.txt", B("ok"));  // not reached when the hostile entry stops the block
        Write("h.bin", block);
        OpenToRead(1, "h.bin");
        ReadDirblock(1, "out");
        CloseFile(1);
        EXPECT_EQ(Read("sibling/x"), keep);
        EXPECT_FALSE(Exists("sibling/bad"));
        EXPECT_FALSE(Exists("x"));
        EXPECT_FALSE(Exists("y"));
        EXPECT_FALSE(Exists("out/y"));
        EXPECT_FALSE(Exists("out/c:x"));
        EXPECT_FALSE(Exists("out/dir"));
        EXPECT_EQ(Exists("out/ok.txt"), c.okWritten);
        if (c.okWritten) {
            EXPECT_EQ(Read("out/ok.txt"), B("ok"));
        }
        struct stat st;
        ASSERT_EQ(lstat(root.File("out/link").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(Error(), 0);
}

TEST_F(FileTest, EntriesDeeperThanSevenFoldersArePassedOverAlone) {
    // Seven folder levels are unpacked; an entry of eight (or 100 000) is passed over alone: the
    // entries before and after it in the same block are unpacked, and so is the next block.
    const std::string seven = "1\\2\\3\\4\\5\\6\\7\\f.txt";
    std::string deep;  // 100 000 levels in 200 KB
    for (int i = 0; i < 100000; ++i) deep += "d\\";
    deep += "f.txt";
    Bytes blocks;
    Put32(blocks, 2);
    Entry(blocks, "ok.txt", B("a"));
    Entry(blocks, seven, B("7"));
    Put32(blocks, 3);
    Entry(blocks, "ok.txt", B("b"));
    Entry(blocks, "8\\" + seven, B("8"));
    Entry(blocks, "after.txt", B("b2"));
    Put32(blocks, 2);
    Entry(blocks, deep, B("deep"));
    Entry(blocks, "sub\\c.txt", B("c"));
    Put32(blocks, 1);
    Entry(blocks, "ok.txt", B("d"));
    Write("blocks.bin", blocks);
    OpenToRead(1, "blocks.bin");
    for (const char* folder : {"a", "b", "c", "d"}) ReadDirblock(1, folder);
    EXPECT_EQ(FileAtEnd(1), 0);
    CloseFile(1);
    EXPECT_EQ(Read("a/ok.txt"), B("a"));
    EXPECT_EQ(Read("a/1/2/3/4/5/6/7/f.txt"), B("7"));
    EXPECT_EQ(Read("b/ok.txt"), B("b"));
    EXPECT_EQ(Read("b/after.txt"), B("b2"));
    EXPECT_FALSE(Exists("b/8"));
    EXPECT_EQ(Read("c/sub/c.txt"), B("c"));
    EXPECT_FALSE(Exists("c/d"));
    EXPECT_EQ(Read("d/ok.txt"), B("d"));
    EXPECT_EQ(Error(), 0);
}

TEST_F(FileTest, AFolderPackedHereComesBackWithEveryEntryWithinSevenFolders) {
    // The writer packs trees of any depth; its own reader gives back everything within seven
    // folder levels of a tree that also holds a deeper file.
    Folder("tree");
    Write("tree/top.txt", "top");
    std::string path = "tree";
    for (int level = 1; level <= 8; ++level) {
        path += "/" + std::to_string(level);
        Folder(path);
        Write(path + "/f.txt", std::to_string(level));
    }
    OpenToWrite(1, "tree.bin");
    WriteDirblock(1, "tree");
    CloseFile(1);
    OpenToRead(1, "tree.bin");
    ReadDirblock(1, "back");
    CloseFile(1);
    EXPECT_EQ(Read("back/top.txt"), B("top"));
    std::string back = "back";
    for (int level = 1; level <= 7; ++level) {
        back += "/" + std::to_string(level);
        EXPECT_EQ(Read(back + "/f.txt"), B(std::to_string(level))) << back;
    }
    EXPECT_FALSE(Exists(back + "/8"));
    EXPECT_EQ(Error(), 0);
}

TEST_F(FileTest, UnpackingMatchesExistingNamesIgnoringCase) {
    Folder("out");
    Folder("out/sub");
    Write("out/sub/b.txt", "old");
    Bytes block;
    Put32(block, 2);
    Entry(block, "SUB\\B.TXT", B("new"));
    Entry(block, "Sub\\New.txt", B("n"));
    Write("patch.bin", block);
    OpenToRead(1, "patch.bin");
    ReadDirblock(1, "OUT");
    CloseFile(1);
    EXPECT_EQ(Read("out/sub/b.txt"), B("new"));
    EXPECT_EQ(Read("out/sub/New.txt"), B("n"));
    EXPECT_FALSE(Exists("OUT"));
    EXPECT_FALSE(Exists("out/SUB"));
    EXPECT_EQ(os::ListFolder(root.File("out/sub"))->size(), 4u);  // ".", "..", b.txt, New.txt
}

TEST_F(FileTest, TreesDeeperThanTheDescriptorLimitArePackedAndRemoved) {
    // A walk that held a descriptor per level would stop partway down this tree.
    constexpr int Levels = 3000;
    constexpr rlim_t Descriptors = 64;
    const auto open = os::ListFolder("/proc/self/fd");
    if (!open || open->size() > Descriptors / 2) GTEST_SKIP() << "too many descriptors open already";
    Folder("deep");
    int fd = ::open(root.File("deep").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::string path;
    for (int i = 0; i < Levels && fd >= 0; ++i) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        const int sub = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = sub;
        path += "d\\";
    }
    ASSERT_GE(fd, 0);
    const int file = openat(fd, "f.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(file, "bottom", 6), 6);
    close(file);
    close(fd);
    path += "f.txt";

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = Descriptors;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    OpenToWrite(1, "deep.bin");
    WriteDirblock(1, "deep");
    CloseFile(1);
    RemoveFolder("deep");
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);

    Bytes expected;
    Put32(expected, 1);
    Entry(expected, path, B("bottom"));
    EXPECT_EQ(Read("deep.bin"), expected);
    EXPECT_FALSE(Exists("deep"));
}

TEST_F(FileTest, MemblockContainersCheckSizesBeforeAnythingChanges) {
    memblock::MakeMemblock(1, 3);
    memblock::WriteMemblockByte(1, 0, 42);
    OpenToWrite(1, "m.bin");
    WriteFileMemblock(1, 1);
    WriteMemblockBytes(1, 1);
    WriteFileMemblock(1, 2);
    EXPECT_EQ(Error(), 5103);
    WriteFileMemblock(1, 256);
    EXPECT_EQ(Error(), 5101);
    WriteFileMemblock(2, 1);
    EXPECT_EQ(Error(), 8204);
    WriteMemblockBytes(0, 1);
    EXPECT_EQ(Error(), 8213);
    CloseFile(1);
    EXPECT_EQ(Read("m.bin"), (Bytes{3, 0, 0, 0, 42, 0, 0, 42, 0, 0}));

    OpenToRead(1, "m.bin");
    ReadFileMemblock(1, 256);
    EXPECT_EQ(Error(), 5101);
    ReadFileMemblock(1, 5);
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(memblock::GetMemblockSize(5), 3);
    EXPECT_EQ(memblock::ReadMemblockByte(5, 0), 42);
    EXPECT_EQ(FileAtEnd(1), 0);
    CloseFile(1);

    // Sizes the file cannot back, or 0 and below: the old memblock stays. A file with nothing
    // left to read sets the end-of-file flag, as every read that delivers nothing does.
    struct Case {
        Bytes bytes;
        int32_t code;
        int atEnd;
    } cases[] = {
        {Bytes{0, 0, 0, 0}, 5104, 0},
        {Bytes{0, 0, 0, 0x80, 1, 2}, 5104, 0},
        {Bytes{100, 0, 0, 0, 1, 2}, 8211, 0},
        {Bytes{0xFF, 0xFF, 0xFF, 0x7F}, 8211, 0},
        {Bytes{2, 0}, 8211, 0},
        {Bytes{}, 8211, 1},
    };
    for (const Case& c : cases) {
        Write("c.bin", c.bytes);
        OpenToRead(1, "c.bin");
        ReadFileMemblock(1, 5);
        EXPECT_EQ(Error(), c.code) << c.bytes.size();
        EXPECT_EQ(FileAtEnd(1), c.atEnd) << c.bytes.size();
        EXPECT_EQ(memblock::GetMemblockSize(5), 3);
        EXPECT_EQ(memblock::ReadMemblockByte(5, 0), 42);
        CloseFile(1);
    }
    ReadFileMemblock(1, 5);
    EXPECT_EQ(Error(), 8204);

    // As large as the whole file, filled from the current position.
    Write("w.bin", Bytes{1, 2, 3, 4, 5, 6});
    OpenToRead(1, "w.bin");
    ReadFileWord(1);
    MakeMemblockFromFile(7, 1);
    ASSERT_EQ(Error(), 0);
    ASSERT_EQ(memblock::GetMemblockSize(7), 6);
    const int want[] = {3, 4, 5, 6, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(memblock::ReadMemblockByte(7, i), want[i]) << i;
    EXPECT_EQ(FileAtEnd(1), 0);
    // From the end of the file nothing arrives: a memblock of zeros, and the end-of-file flag.
    MakeMemblockFromFile(8, 1);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(memblock::GetMemblockSize(8), 6);
    EXPECT_EQ(memblock::ReadMemblockByte(8, 0), 0);
    EXPECT_EQ(FileAtEnd(1), 1);
    MakeMemblockFromFile(256, 1);
    EXPECT_EQ(Error(), 5101);
    CloseFile(1);
    // An empty file is read past its end: 8211, and the flag.
    Write("z.bin", Bytes{});
    OpenToRead(1, "z.bin");
    MakeMemblockFromFile(7, 1);
    EXPECT_EQ(Error(), 8211);
    EXPECT_EQ(FileAtEnd(1), 1);
    EXPECT_EQ(memblock::GetMemblockSize(7), 6);
    CloseFile(1);
    MakeMemblockFromFile(7, 65);
    EXPECT_EQ(Error(), 8213);
}

}  // namespace
}  // namespace korvo::file::test
