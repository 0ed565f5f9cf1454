// Folders, listings and the search, paths handed out and taken back, files and folders by name,
// and the slots: opening, closing and what another slot or command sees of a slot's writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "core/media_hooks.h"
#include "file/file_fixture.h"
#include "platform/os/files.h"

namespace korvo::file::test {
namespace {

TEST_F(FileTest, HandedOutPathsAreTakenBackUnchanged) {
    SetCurrentFolder(nullptr);
    EXPECT_EQ(Error(), 8003);
    SetCurrentFolder("missing");
    EXPECT_EQ(Error(), 8003);
    Folder("Sub");
    SetCurrentFolder("sub");  // matched ignoring case
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Take(GetCurrentFolder()), root.File("Sub"));
    SetCurrentFolderTwin("..");
    const std::string here = Take(GetCurrentFolder());
    EXPECT_EQ(here, root.path());
    SetCurrentFolder(here.c_str());
    SetCurrentFolder(Take(GetWindowsFolder()).c_str());
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Take(GetWindowsFolder()), root.path());

    // The program's own file, from /proc/self/exe.
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const std::string program = Take(GetProgramFileName());
    EXPECT_EQ(program, exe);
    EXPECT_EQ(CheckFileExists(program.c_str()), 1);
    EXPECT_GT(FileSizeOf(program.c_str()), 0);

    // A working folder outside the drive root is handed out and taken back as it is.
    ASSERT_EQ(chdir(working.previous().c_str()), 0);
    const std::string outside = Take(GetCurrentFolder());
    EXPECT_EQ(outside, working.previous());
    SetCurrentFolder(outside.c_str());
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(Take(GetCurrentFolder()), working.previous());
    EXPECT_EQ(CheckFileExists((outside + "/CMakeCache.txt").c_str()), 1);
    // The drive letter and '\' still name the drive root.
    Write("r.txt", "r");
    EXPECT_EQ(CheckFileExists("C:\\r.txt"), 1);
    EXPECT_EQ(CheckFileExists("\\R.TXT"), 1);
    ASSERT_EQ(chdir(root.path().c_str()), 0);
}

TEST_F(FileTest, ListingsGiveDotsThenNamesSortedIgnoringCase) {
    ListFilesToChecklist();
    ASSERT_EQ(core->checklistCount, 2);
    EXPECT_STREQ(core->checklistEntries[0].text, ".");
    EXPECT_STREQ(core->checklistEntries[1].text, "..");
    EXPECT_EQ(core->checklistEntries[0].values[0], 1);
    EXPECT_EQ(core->checklistEntries[1].values[0], 1);
    EXPECT_EQ(core->checklistHasValues, 1);

    Write("b.txt", "bb");
    Write("A.txt", "a");
    Write("c.dat", "");
    Folder("Zed");
    Folder("alpha");
    PrintFolderListing();
    const std::vector<std::string> expected = {root.path() + ":", "<dir>.", "<dir>..", "A.txt",
                                               "<dir>alpha",      "b.txt",  "c.dat",   "<dir>Zed"};
    EXPECT_EQ(Console(), expected);
    ListFilesToChecklist();
    ASSERT_EQ(core->checklistCount, 7);
    EXPECT_STREQ(core->checklistEntries[6].text, "Zed");
    EXPECT_EQ(core->checklistEntries[3].values[0], 1);  // alpha
    EXPECT_EQ(core->checklistEntries[4].values[0], 0);  // b.txt

    ListDrivesToChecklist();
    ASSERT_EQ(core->checklistCount, 2);
    EXPECT_STREQ(core->checklistEntries[0].text, "a:\\");
    EXPECT_STREQ(core->checklistEntries[1].text, "c:\\");
    EXPECT_EQ(core->checklistHasValues, 0);
    EXPECT_GE(core->checklistEntries[1].capacity, 255);
    Console().clear();
    PrintDriveList();
    EXPECT_EQ(Console(), std::vector<std::string>{"C:"});
}

TEST_F(FileTest, TheSearchWalksEntriesAndEndsOnce) {
    // No search yet.
    EXPECT_EQ(Take(GetEntryName()), "");
    EXPECT_EQ(GetEntryType(), -1);
    EXPECT_EQ(Take(GetEntryWriteDate()), "");
    FindNextEntry();  // nothing open: nothing happens
    EXPECT_EQ(Error(), 0);

    Write("b.bin", "12345");
    Folder("a");
    // A known write time; the creation date is the birth time where the file system keeps one.
    const timespec times[2] = {{978307200, 0}, {978307200, 0}};  // 1 January 2001
    ASSERT_EQ(utimensat(AT_FDCWD, root.File("b.bin").c_str(), times, 0), 0);
    FindFirstEntry();
    std::vector<std::string> names;
    std::vector<int> types;
    for (int i = 0; i < 4; ++i) {
        names.push_back(Take(GetEntryName()));
        types.push_back(GetEntryType());
        if (names.back() == "b.bin") {
            time_t t = 978307200;
            char buf[64];
            ASSERT_NE(ctime_r(&t, buf), nullptr);
            EXPECT_EQ(Take(GetEntryWriteDate()), std::string(buf, 24));
            struct statx sx {};
            const bool birth = statx(AT_FDCWD, root.File("b.bin").c_str(), 0, STATX_BTIME, &sx) == 0 &&
                               (sx.stx_mask & STATX_BTIME);
            const std::string created = Take(GetEntryCreationDate());
            EXPECT_EQ(created.size(), 24u);
            if (!birth) {
                EXPECT_EQ(created, std::string(buf, 24));
            }
            if (birth) {
                EXPECT_NE(created, std::string(buf, 24));
            }
        }
        FindNextEntry();
    }
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a", "b.bin"}));
    EXPECT_EQ(types, (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(Error(), 0);
    // Ended: the type is -1, the name the last entry's, and every further step records 8002.
    EXPECT_EQ(GetEntryType(), -1);
    EXPECT_EQ(Take(GetEntryName()), "b.bin");
    FindNextEntry();
    EXPECT_EQ(Error(), 8002);
    FindNextEntry();
    EXPECT_EQ(Error(), 8002);
    // A listing closes the search.
    ListFilesToChecklist();
    EXPECT_EQ(Take(GetEntryName()), "");
}

TEST_F(FileTest, FilesByName) {
    Folder("media");
    Write("media/m.txt", "media");
    Write("a.bin", "12345");
    Folder("dir");
    EXPECT_EQ(CheckFileExists(nullptr), 0);
    EXPECT_EQ(CheckFileExists("nothing"), 0);
    EXPECT_EQ(CheckFileExists("A.BIN"), 1);
    EXPECT_EQ(CheckFileExists("dir"), 0);
    EXPECT_EQ(CheckFileExists("m.txt"), 1);  // found in the media folder
    EXPECT_EQ(FileSizeOf("a.bin"), 5);
    EXPECT_EQ(FileSizeOf("m.txt"), 5);
    EXPECT_EQ(FileSizeOf("dir"), 0);
    EXPECT_EQ(PathExists("dir"), 1);
    EXPECT_EQ(PathExists("a.bin"), 1);
    EXPECT_EQ(PathExists("m.txt"), 0);  // no media lookup
    EXPECT_EQ(PathExists(nullptr), 0);
    // A pipe is no file, and asking never waits for a writer.
    ASSERT_EQ(mkfifo(root.File("pipe").c_str(), 0600), 0);
    EXPECT_EQ(CheckFileExists("pipe"), 0);
    EXPECT_EQ(FileSizeOf("pipe"), 0);
    EXPECT_EQ(ReadByteFromFile("pipe", 0), 0);

    Write("t.txt", "abc");
    MakeFile("t.txt");
    EXPECT_EQ(Read("t.txt"), Bytes{});
    MakeFile("new.txt");
    EXPECT_TRUE(Exists("new.txt"));
    MakeFile("no\\such\\folder.txt");
    EXPECT_FALSE(Exists("no"));

    Write("ro.txt", "x");
    ASSERT_EQ(chmod(root.File("ro.txt").c_str(), 0444), 0);
    RemoveFile("ro.txt");
    EXPECT_FALSE(Exists("ro.txt"));
    RemoveFile("dir");
    EXPECT_TRUE(Exists("dir"));

    // Byte peek and poke; a position outside the file changes nothing.
    Write("p.bin", Bytes{0x01, 0xFF, 0x7F});
    EXPECT_EQ(ReadByteFromFile("p.bin", 1), -1);
    EXPECT_EQ(ReadByteFromFile("p.bin", 2), 127);
    EXPECT_EQ(ReadByteFromFile("p.bin", 3), 0);
    EXPECT_EQ(ReadByteFromFile("missing", 0), 0);
    WriteByteToFile("p.bin", 0, 0x180);
    WriteByteToFile("p.bin", 3, 9);
    WriteByteToFile("p.bin", -1, 9);
    EXPECT_EQ(Read("p.bin"), (Bytes{0x80, 0xFF, 0x7F}));
    EXPECT_EQ(Error(), 0);
}

TEST_F(FileTest, WritesThroughLinksWriteTheFileTheyName) {
    korvo::test::ScratchFolder other;
    other.Write("target.bin", "abc");
    Folder("sub");
    Write("sub/near.bin", "xyz");
    ASSERT_EQ(symlink(other.File("target.bin").c_str(), root.File("far").c_str()), 0);
    // A chain of relative links: one beside the other, the last into a subfolder.
    ASSERT_EQ(symlink("sub/near.bin", root.File("near").c_str()), 0);
    ASSERT_EQ(symlink("near", root.File("nearer").c_str()), 0);
    auto isLink = [&](const char* name) {
        struct stat st;
        return lstat(root.File(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    };

    WriteByteToFile("far", 1, 'B');
    EXPECT_EQ(*os::ReadWholeFile(other.File("target.bin")), B("aBc"));
    WriteByteToFile("nearer", 0, 'X');
    EXPECT_EQ(Read("sub/near.bin"), B("Xyz"));
    EXPECT_TRUE(isLink("far"));
    EXPECT_TRUE(isLink("near"));
    EXPECT_TRUE(isLink("nearer"));
    // Nothing is left beside the link or the file written.
    EXPECT_EQ(os::ListFolder(other.path())->size(), 3u);
    EXPECT_EQ(os::ListFolder(root.File("sub"))->size(), 3u);
    MakeFile("far");
    EXPECT_EQ(*os::ReadWholeFile(other.File("target.bin")), Bytes{});
    EXPECT_TRUE(isLink("far"));

    // A link to a file not there yet makes that file; a loop of links writes nothing.
    ASSERT_EQ(symlink("made.txt", root.File("to-be").c_str()), 0);
    MakeFile("to-be");
    EXPECT_TRUE(isLink("to-be"));
    EXPECT_EQ(Read("made.txt"), Bytes{});
    ASSERT_EQ(symlink("loop-b", root.File("loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", root.File("loop-b").c_str()), 0);
    MakeFile("loop-a");
    EXPECT_TRUE(isLink("loop-a"));
    EXPECT_TRUE(isLink("loop-b"));

    // Hard links: one file under two names, both of which see the write.
    Write("one.bin", "123");
    ASSERT_EQ(link(root.File("one.bin").c_str(), root.File("two.bin").c_str()), 0);
    WriteByteToFile("two.bin", 2, '9');
    EXPECT_EQ(Read("one.bin"), B("129"));
    MakeFile("one.bin");
    EXPECT_EQ(Read("two.bin"), Bytes{});
    struct stat a, b;
    ASSERT_EQ(stat(root.File("one.bin").c_str(), &a), 0);
    ASSERT_EQ(stat(root.File("two.bin").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(Error(), 0);
}

TEST_F(FileTest, CopiesAndMovesNeverReplace) {
    Write("src.txt", "source");
    Write("dst.txt", "keep");
    ASSERT_EQ(chmod(root.File("src.txt").c_str(), 0640), 0);
    CopyFileTo("src.txt", "copy.txt");
    EXPECT_EQ(Read("copy.txt"), B("source"));
    struct stat st;
    ASSERT_EQ(stat(root.File("copy.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    CopyFileTo("src.txt", "dst.txt");
    EXPECT_EQ(Read("dst.txt"), B("keep"));
    CopyFileTo("gone.txt", "x.txt");
    EXPECT_FALSE(Exists("x.txt"));
    // A link in the target's place is not followed either.
    korvo::test::ScratchFolder other;
    other.Write("target.txt", "other");
    ASSERT_EQ(symlink(other.File("target.txt").c_str(), root.File("link.txt").c_str()), 0);
    CopyFileTo("src.txt", "link.txt");
    EXPECT_EQ(*os::ReadWholeFile(other.File("target.txt")), B("other"));

    MoveFileTo("copy.txt", "dst.txt");
    EXPECT_EQ(Read("dst.txt"), B("keep"));
    EXPECT_EQ(Read("copy.txt"), B("source"));
    MoveFileTo("copy.txt", "moved.txt");
    EXPECT_FALSE(Exists("copy.txt"));
    EXPECT_EQ(Read("moved.txt"), B("source"));
    RenameFileTo("moved.txt", "src.txt");
    EXPECT_EQ(Read("src.txt"), B("source"));
    EXPECT_TRUE(Exists("moved.txt"));
    RenameFileTo("moved.txt", "renamed.txt");
    EXPECT_TRUE(Exists("renamed.txt"));
    Folder("d1");
    MoveFileTo("d1", "d2");  // folders move too
    EXPECT_TRUE(Exists("d2"));
    EXPECT_EQ(Error(), 0);
}

TEST_F(FileTest, FoldersAreMadeAndRemovedWithoutFollowingLinks) {
    MakeFolder("one");
    EXPECT_TRUE(Exists("one"));
    MakeFolder("two\\three");  // one level only
    EXPECT_FALSE(Exists("two"));

    Folder("tree");
    Folder("tree/a");
    Folder("tree/a/b");
    Write("tree/f.txt", "f");
    Write("tree/a/b/g.txt", "g");
    // A link to a folder outside the tree: the link goes, the folder and its file stay.
    korvo::test::ScratchFolder outside;
    outside.Write("precious.txt", "keep");
    ASSERT_EQ(symlink(outside.path().c_str(), root.File("tree/a/out").c_str()), 0);
    ASSERT_EQ(symlink(outside.File("precious.txt").c_str(), root.File("tree/p.txt").c_str()), 0);
    RemoveFolder("tree");
    EXPECT_FALSE(Exists("tree"));
    EXPECT_EQ(*os::ReadWholeFile(outside.File("precious.txt")), B("keep"));
    EXPECT_EQ(Take(GetCurrentFolder()), root.path());

    // A link named as the folder is not entered; a file named is not a folder.
    ASSERT_EQ(symlink(outside.path().c_str(), root.File("alias").c_str()), 0);
    RemoveFolder("alias");
    EXPECT_EQ(*os::ReadWholeFile(outside.File("precious.txt")), B("keep"));
    Write("plain.txt", "p");
    Write("other.txt", "o");
    RemoveFolder("plain.txt");
    EXPECT_TRUE(Exists("plain.txt"));
    EXPECT_TRUE(Exists("other.txt"));
    EXPECT_TRUE(Exists("one"));
    RemoveFolder("missing");
    EXPECT_EQ(Error(), 0);
}

TEST_F(FileTest, SlotsOpenAndCloseWithTheirCodes) {
    Write("in.txt", "data");
    Write("second.txt", "2nd");
    OpenToRead(0, "in.txt");
    EXPECT_EQ(Error(), 8213);
    OpenToRead(65, "in.txt");
    EXPECT_EQ(Error(), 8213);
    OpenToRead(1, "none.txt");
    EXPECT_EQ(Error(), 105);
    EXPECT_EQ(FileIsOpen(1), 0);
    OpenToRead(1, "in.txt");
    EXPECT_EQ(Error(), 0);
    OpenToRead(1, "second.txt");
    EXPECT_EQ(Error(), 8203);
    EXPECT_EQ(ReadFileByte(1), 'd');  // still the first file
    OpenToWrite(66, "w.txt");
    EXPECT_EQ(Error(), 8213);
    OpenToWrite(2, "in.txt");  // never overwritten
    EXPECT_EQ(FileIsOpen(2), 0);
    EXPECT_EQ(Read("in.txt"), B("data"));
    CloseFile(1);
    CloseFile(1);
    CloseFile(99);
    EXPECT_EQ(FileIsOpen(1), 0);
    EXPECT_EQ(FileIsOpen(65), 0);
    EXPECT_EQ(FileAtEnd(0), 0);
    EXPECT_EQ(Error(), 0);  // warnings only

    // Slot 64 is a full slot, closed by the Destructor with its writes.
    OpenToWrite(64, "last.bin");
    WriteFileLong(64, 0x44434241);
    EXPECT_EQ(FileIsOpen(64), 1);
    Destructor();
    EXPECT_EQ(Read("last.bin"), B("ABCD"));
    EXPECT_EQ(FileIsOpen(64), 0);
}

TEST_F(FileTest, WhatASlotWroteIsSeenBeforeItCloses) {
    OpenToWrite(1, "w.bin");
    WriteFileLong(1, 0x04030201);
    OpenToRead(2, "w.bin");
    EXPECT_EQ(ReadFileLong(2), 0x04030201);
    WriteFileByte(1, 9);
    EXPECT_EQ(ReadFileByte(2), 9);
    EXPECT_EQ(FileAtEnd(2), 0);
    WriteFileString(1, "tail");
    EXPECT_EQ(FileSizeOf("w.bin"), 11);
    EXPECT_EQ(ReadByteFromFile("w.bin", 5), 't');
    CopyFileTo("w.bin", "c.bin");
    EXPECT_EQ(Read("c.bin").size(), 11u);
    EXPECT_EQ(Take(ReadFileString(2)), "tail");
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace korvo::file::test

namespace korvo::file::test {
namespace {

TEST_F(FileTest, MediaFilesAreDecipheredWhileOpenAndEncipheredAgain) {
    core->mediaKey = 77;
    core->decryptMediaFile = DecryptMediaFile;
    core->encryptMediaFile = EncryptMediaFile;
    Bytes stored = B("plain text");
    CEncryptor(77).Apply(stored.data(), stored.size(), 1);
    Write("secret.bin", stored);
    OpenToRead(1, "secret.bin");
    EXPECT_EQ(Take(ReadFileString(1)), "plain text");
    CloseFile(1);
    EXPECT_EQ(Read("secret.bin"), stored);
    // Also when the module goes with the slot open.
    OpenToRead(2, "secret.bin");
    Destructor();
    EXPECT_EQ(Read("secret.bin"), stored);
    core->mediaKey = 0;
}

}  // namespace
}  // namespace korvo::file::test
