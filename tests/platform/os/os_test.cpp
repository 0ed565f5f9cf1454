// Path resolution, the random generator, the temporary folder, clocks and file helpers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/os/os.h"
#include "support/support.h"

namespace korvo::os {
namespace {

class PathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mkdir(root.File("Pics").c_str(), 0755);
        root.Write("Pics/ship_anim.png", "x");
        mkdir(root.File("media").c_str(), 0755);
        SetDriveRoot(root.path());
        chdir(root.path().c_str());
    }
    void TearDown() override { SetDriveRoot(""); }
    test::ScratchFolder root;
};

TEST_F(PathTest, ResolvesWindowsNames) {
    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"Pics\\ship_anim.png", "Pics/ship_anim.png"},
        {"pics\\SHIP_ANIM.PNG", "Pics/ship_anim.png"},
        {"PICS/Ship_Anim.png", "Pics/ship_anim.png"},
        {"\\Pics\\ship_anim.png", root.File("Pics/ship_anim.png")},
        {"C:\\pics\\ship_anim.png", root.File("Pics/ship_anim.png")},
        {"\\media\\a.png", root.File("media/a.png")},
        {"/tmp/x", root.File("tmp/x")},
        {"Pics\\missing\\New.png", "Pics/missing/New.png"},
        {"new.wav", "new.wav"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolvePath(c.name), c.expected) << c.name;
}

TEST_F(PathTest, NothingResolvesAboveTheDriveRoot) {
    // As at the root of a Windows drive, ".." at the drive root stays there.
    const std::string secret = root.File("secret.txt");
    const std::string tempFolder = PrivateTempFolder();
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {"\\..\\..\\..\\..\\..\\..\\etc\\hostname", root.File("etc/hostname")},
        {"C:\\..\\secret.txt", secret},
        {"c:..\\secret.txt", secret},
        {"C:/../../secret.txt", secret},
        {"\\Pics\\..\\..\\secret.txt", secret},
        {"/../secret.txt", secret},
        {"\\media\\..\\..\\secret.txt", secret},
        {"..\\..\\secret.txt", secret},  // relative: the working folder is the drive root
        {"\\.\\Pics\\.\\..\\..\\PICS\\ship_anim.png", root.File("Pics/ship_anim.png")},
        {"Pics\\..\\pics\\.\\Ship_Anim.png", "Pics/ship_anim.png"},
        {"Pics\\..", "."},
        {root.File("../../secret.txt"), secret},
        {root.File("Pics/../../../secret.txt"), secret},
        {tempFolder + "/../../x", tempFolder + "/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolvePath(c.name), c.expected) << c.name;

    // A relative name climbs from the working folder, but no higher than the drive root.
    ASSERT_EQ(chdir(root.File("Pics").c_str()), 0);
    EXPECT_EQ(ResolvePath("..\\..\\..\\secret.txt"), secret);
    EXPECT_EQ(ResolvePath("..\\PICS\\ship_anim.png"), root.File("Pics/ship_anim.png"));
    EXPECT_EQ(ResolvePath("ship_anim.png"), "ship_anim.png");
    // Outside the drive root it climbs nowhere at all.
    test::ScratchFolder elsewhere;
    ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
    EXPECT_EQ(ResolvePath("..\\..\\secret.txt"), elsewhere.File("secret.txt"));
    ASSERT_EQ(chdir(root.path().c_str()), 0);
}

TEST_F(PathTest, NoMixOfDotsAndSeparatorsLeavesTheDriveRoot) {
    // Every name made of these pieces lands inside the drive root (absolute results) or below the
    // working folder, which is the drive root here (relative results).
    const char* pieces[] = {"..", ".", "Pics", "x", "", "C:", "..."};
    const char* separators[] = {"\\", "/"};
    SeedRandom(19);
    for (int n = 0; n < 3000; ++n) {
        std::string name;
        const int count = 1 + Random() % 8;
        for (int i = 0; i < count; ++i) {
            if (i > 0 || Random() % 2) name += separators[Random() % 2];
            name += pieces[Random() % 7];
        }
        const std::string out = ResolvePath(name);
        if (!out.empty() && out[0] == '/') {
            EXPECT_TRUE(out == root.path() || out.compare(0, root.path().size() + 1, root.path() + "/") == 0)
                << name << " -> " << out;
        } else {
            EXPECT_NE(out.substr(0, 3), "../") << name << " -> " << out;
            EXPECT_NE(out, "..") << name;
        }
        EXPECT_EQ(out.find("/../"), std::string::npos) << name << " -> " << out;
    }
}

TEST_F(PathTest, NamesHoldingANulAreRefused) {
    const std::string cut = std::string("Pics\\ship_anim.png") + '\0' + ".txt";
    ASSERT_EQ(cut.size(), 23u);
    EXPECT_EQ(ResolvePath(cut), "");
    EXPECT_EQ(ResolvePath(std::string("\\Pics\0", 6)), "");
    EXPECT_EQ(ResolvePath(std::string(1, '\0')), "");
    EXPECT_EQ(ResolvePath(std::string("\\Pics", 5)), root.File("Pics"));
}

TEST_F(PathTest, KeepsPathsAlreadyResolved) {
    EXPECT_EQ(ResolvePath(root.File("Pics/ship_anim.png")), root.File("Pics/ship_anim.png"));
    std::string t = PrivateTempFolder() + "/tempfile1.wav";
    EXPECT_EQ(ResolvePath(t), t);
}

TEST(Random, FollowsTheEngineSequence) {
    SeedRandom(1);
    // The generator's first results from seed 1.
    EXPECT_EQ(Random(), 41);
    EXPECT_EQ(Random(), 18467);
    EXPECT_EQ(Random(), 6334);
    SeedRandom(12345);
    for (int i = 0; i < 10000; ++i) {
        int r = Random();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, RandomMax);
    }
}

TEST(TempFolder, IsPrivate) {
    const std::string& t = PrivateTempFolder();
    ASSERT_FALSE(t.empty());
    struct stat st;
    ASSERT_EQ(stat(t.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(&PrivateTempFolder(), &t);
}

TEST(TempFolder, AForkedChildThatExitsLeavesTheParentsFolder) {
    const std::string folder = PrivateTempFolder();
    ASSERT_FALSE(folder.empty());
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) std::exit(0);  // runs the exit handlers, as any child that ends normally does
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    struct stat st;
    EXPECT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(TempFolder, OpenNoFollowRefusesLinks) {
    test::ScratchFolder dir;
    dir.Write("target", "secret");
    ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("link").c_str()), 0);
    EXPECT_LT(OpenNoFollow(dir.File("link"), O_RDONLY), 0);
    int fd = OpenNoFollow(dir.File("target"), O_RDONLY);
    EXPECT_GE(fd, 0);
    close(fd);
}

TEST(Clock, FakeSourceAndWrap) {
    test::FakeClock clock(0xFFFFFFF0u);
    uint32_t start = Milliseconds();
    clock.Advance(0x20);
    EXPECT_EQ(Milliseconds() - start, 0x20u);  // unsigned difference survives the wrap
}

TEST(Files, ReadWriteExclusive) {
    test::ScratchFolder dir;
    std::string f = dir.File("a.bin");
    EXPECT_FALSE(FileExists(f));
    EXPECT_FALSE(ReadWholeFile(f).has_value());
    ASSERT_TRUE(WriteWholeFile(f, "abc", 3));
    EXPECT_TRUE(FileExists(f));
    EXPECT_EQ(FileSize(f), 3);
    auto data = ReadWholeFile(f);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "abc");
    EXPECT_FALSE(CreateFileExclusive(f, "x", 1));
    EXPECT_TRUE(CreateFileExclusive(dir.File("b.bin"), "x", 1));
    EXPECT_FALSE(FileExists(dir.path()));  // a folder is not a file
}

TEST(Files, ReplacingAFileKeepsItsModeAndLeavesNothingBeside) {
    test::ScratchFolder dir;
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755), mode_t(0444)}) {
        SCOPED_TRACE(mode);
        const std::string f = dir.File("kept.bin");
        ASSERT_TRUE(WriteWholeFile(f, "old bytes", 9));
        ASSERT_EQ(chmod(f.c_str(), mode), 0);
        ASSERT_TRUE(WriteWholeFile(f, "new", 3));
        struct stat st;
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        auto data = ReadWholeFile(f);
        ASSERT_TRUE(data);
        EXPECT_EQ(std::string(data->begin(), data->end()), "new");
        ASSERT_EQ(chmod(f.c_str(), 0600), 0);
        ASSERT_EQ(unlink(f.c_str()), 0);
    }
    // A new file gets the usual mode; nothing is left beside the files written, and a name that
    // cannot be written leaves the old file whole.
    ASSERT_TRUE(WriteWholeFile(dir.File("new.bin"), "x", 1));
    struct stat st;
    ASSERT_EQ(stat(dir.File("new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777 & ~0644u, 0u);
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
    EXPECT_FALSE(WriteWholeFile(dir.File("folder"), "x", 1));
    EXPECT_FALSE(WriteWholeFile("", "x", 1));
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.path().c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder", "new.bin"}));
}

TEST(MessageBoxes, CapturedNeverBlock) {
    test::MessageBoxCapture capture;
    EXPECT_EQ(ShowMessageBox("text", "caption", MbIconError), IdOk);
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].caption, "caption");
}

}  // namespace
}  // namespace korvo::os
