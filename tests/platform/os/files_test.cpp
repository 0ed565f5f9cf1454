// The file-system services: moves across file systems, writes below a folder that refuse links,
// names the engine hands out taken back by the resolver, and shared-memory object names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/files.h"
#include "platform/os/os.h"
#include "platform/os/shared_memory.h"
#include "support/support.h"

namespace korvo::os {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(FileServices, MovesAcrossFileSystemsCopyThenDelete) {
    test::ScratchFolder here;
    struct stat a {
    }, b{};
    if (stat(here.path().c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system to move to";
    here.Write("m.txt", "moving");
    const std::string there = "/dev/shm/korvo-move-" + std::to_string(getpid());
    unlink(there.c_str());
    EXPECT_EQ(MoveNoReplace(here.File("m.txt"), there), PlaceResult::Done);
    EXPECT_FALSE(FileExists(here.File("m.txt")));
    EXPECT_EQ(*ReadWholeFile(there), (Bytes{'m', 'o', 'v', 'i', 'n', 'g'}));
    here.Write("n.txt", "other");
    EXPECT_EQ(MoveNoReplace(here.File("n.txt"), there), PlaceResult::Exists);
    EXPECT_TRUE(FileExists(here.File("n.txt")));
    EXPECT_EQ(MoveNoReplace(here.File("gone"), there + "x"), PlaceResult::Missing);
    unlink(there.c_str());
}

TEST(FileServices, WritesBelowAFolderStopAtLinks) {
    test::ScratchFolder target, outside;
    ASSERT_EQ(symlink(outside.path().c_str(), target.File("link").c_str()), 0);
    outside.Write("f", "keep");
    ASSERT_EQ(symlink(outside.File("f").c_str(), target.File("file-link").c_str()), 0);
    EXPECT_FALSE(WriteFileBelow(target.path(), {"link", "f"}, "bad", 3));
    EXPECT_FALSE(WriteFileBelow(target.path(), {"file-link"}, "bad", 3));
    EXPECT_FALSE(WriteFileBelow(target.path(), {"..", "f"}, "bad", 3));
    EXPECT_FALSE(WriteFileBelow(target.path(), {"", "f"}, "bad", 3));
    EXPECT_EQ(*ReadWholeFile(outside.File("f")), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(WriteFileBelow(target.path(), {"a", "b", "c.bin"}, "ok", 2));
    EXPECT_EQ(*ReadWholeFile(target.File("a/b/c.bin")), (Bytes{'o', 'k'}));
    EXPECT_EQ(*ReadFileBelow(target.path(), "a/b/c.bin"), (Bytes{'o', 'k'}));
    EXPECT_FALSE(ReadFileBelow(target.path(), "link/f").has_value());
    EXPECT_FALSE(ReadFileBelow(target.path(), "file-link").has_value());
}

TEST(FileServices, HandedOutNamesAreTakenBack) {
    test::ScratchFolder root;
    SetDriveRoot(root.path());
    // The working folder outside the drive root and the temporary folder.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string outside = cwd;
    if (outside.rfind(root.path(), 0) != 0 && outside.rfind(PrivateTempFolder(), 0) != 0) {
        EXPECT_EQ(ResolvePath(outside), outside);
        EXPECT_EQ(ResolvePath(outside + "/x/../y"), outside + "/y");
    }
    EXPECT_EQ(ResolvePath(ProgramFile()), ProgramFile());
    EXPECT_EQ(ResolvePath("\\tmp\\x"), root.File("tmp/x"));
    SetDriveRoot("");
}

TEST(FileServices, SharedMemoryNamesAreOursAndEncoded) {
    EXPECT_EQ(SharedMemoryObjectName("Local\\a b/c"), "/korvo-shm-Local%5Ca%20b%2Fc");
    EXPECT_EQ(SharedMemoryObjectName("ok_name-1.x"), "/korvo-shm-ok_name-1.x");
    EXPECT_EQ(SharedMemoryObjectName(std::string(200, '/')), "");
    EXPECT_FALSE(SharedMemory::Open(std::string(200, '/'), 1024).valid());
}

}  // namespace
}  // namespace korvo::os
