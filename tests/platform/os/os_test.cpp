// Path resolution, the random generator, the temporary folder, clocks and file helpers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(MessageBoxes, CapturedNeverBlock) {
    test::MessageBoxCapture capture;
    EXPECT_EQ(ShowMessageBox("text", "caption", MbIconError), IdOk);
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].caption, "caption");
}

}  // namespace
}  // namespace korvo::os
