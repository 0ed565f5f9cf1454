// Runtime errors, message boxes and the media-file hooks.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/media_hooks.h"
#include "support/support.h"

namespace korvo {
namespace {

// Checks runtime error recording and its message boxes, then how a media name becomes a host path
// and how the cipher hooks run around an access to the file. The tests call the engine directly
// and read results from shared core data, captured boxes and files on disk. The error test
// registers its own record, since recording has no effect without one. The media tests start from
// reset core data with a scratch folder as drive root, so a key or hook set by one does not reach
// the next.
TEST(RuntimeErrors, RecordAndBoxes) {
    RegisterErrorRecord(nullptr);
    RecordRuntimeError(5);  // no record: no effect, no crash
    EXPECT_EQ(LastRuntimeError(), 0);

    RegisterErrorRecord(CoreErrorRecord());
    EXPECT_EQ(GetCoreData()->errorRecord, CoreErrorRecord());
    RecordRuntimeError(7001);
    EXPECT_EQ(*CoreErrorRecord(), 7001);
    RecordRuntimeError(0);
    EXPECT_EQ(*CoreErrorRecord(), 0);

    test::MessageBoxCapture capture;
    RecordRuntimeError(3001);
    ShowRuntimeErrorMessage("Unable to create font texture in text library");
    EXPECT_EQ(*CoreErrorRecord(), 3001);  // unchanged
    // One box after two calls: recording 3001 raised none, the message call raised this one. The
    // capture has to exist before both for the count to show that.
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].caption, "Runtime Error");
    EXPECT_TRUE(capture.boxes[0].style & os::MbIconError);
    IgnoreRuntimeWarning(8001);
    IgnoreRuntimeNotice(9701);
    EXPECT_EQ(*CoreErrorRecord(), 3001);
    ShowEarlyExitError();
    EXPECT_EQ(capture.boxes.back().caption, "Early Exit Error");
    // The record outlives this test, so the last error is cleared here.
    RecordRuntimeError(0);
}

class MediaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetCoreData();
        os::SetDriveRoot(root.path());
        mkdir(root.File("media").c_str(), 0755);
    }
    // The drive root setting outlives the fixture, while the scratch folder is destroyed after
    // TearDown, so the setting is replaced first.
    void TearDown() override { os::SetDriveRoot(""); }
    test::ScratchFolder root;
};

TEST_F(MediaTest, MediaFolderLookupStaysUnderTheDriveRoot) {
    root.Write("media/a.png", "png");
    char name[MediaNameSize] = "a.png";
    // The lookup rewrites the buffer in place, so the array needs room for the longer name: a.png
    // grows to \media\a.png.
    ResolveMediaPath(name);
    EXPECT_STREQ(name, "\\media\\a.png");
    EXPECT_EQ(os::ResolvePath(name), root.File("media/a.png"));
    EXPECT_EQ(ResolveLoadPath("a.png"), root.File("media/a.png"));

    char other[MediaNameSize] = "b.png";
    ResolveMediaPath(other);
    EXPECT_STREQ(other, "b.png");  // not in the media folder: unchanged
    ResolveMediaPath(nullptr);
}

TEST_F(MediaTest, MediaFolderLookupNeverClimbsAboveTheDriveRoot) {
    // A file just above the drive root, which "\media\..\..\" would reach without the clamp.
    const std::string above = root.path().substr(0, root.path().rfind('/')) + "/above-the-root.txt";
    ASSERT_TRUE(os::WriteWholeFile(above, "outside", 7));
    root.Write("inside.txt", "inside");
    char cwd[4096];
    ASSERT_EQ(getcwd(cwd, sizeof cwd), cwd);
    ASSERT_EQ(chdir(root.path().c_str()), 0);

    // Joined to the media folder, the first ".." leaves media and the second would leave the drive
    // root. Clamped there, the name means above-the-root.txt in the root itself, where no such
    // file exists, so the buffer stays as it was.
    char name[MediaNameSize] = "..\\..\\above-the-root.txt";
    ResolveMediaPath(name);
    EXPECT_STREQ(name, "..\\..\\above-the-root.txt");  // nothing of that name under the drive root
    EXPECT_EQ(ResolveLoadPath("..\\..\\above-the-root.txt"), root.File("above-the-root.txt"));
    // ".." inside the media folder stays under the drive root.
    char inside[MediaNameSize] = "..\\..\\..\\inside.txt";
    ResolveMediaPath(inside);
    // The first ".." cancels media and the other two stop at the root, where inside.txt exists.
    // The prefix is therefore added, with the ".." parts kept in the text.
    EXPECT_STREQ(inside, "\\media\\..\\..\\..\\inside.txt");
    EXPECT_EQ(ResolveLoadPath("..\\..\\..\\inside.txt"), root.File("inside.txt"));

    // The working directory belongs to the whole process, so later tests need it put back.
    ASSERT_EQ(chdir(cwd), 0);
    unlink(above.c_str());
}

TEST_F(MediaTest, TheCipherKeepsTheFileMode) {
    root.Write("media/secret.bin", "plain text");
    const std::string path = root.File("media/secret.bin");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    GetCoreData()->mediaKey = 99;
    EncryptMediaFile("\\media\\secret.bin");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    auto enciphered = *os::ReadWholeFile(path);
    EXPECT_NE(std::string(enciphered.begin(), enciphered.end()), "plain text");
    DecryptMediaFile("\\media\\secret.bin");
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    auto back = *os::ReadWholeFile(path);
    EXPECT_EQ(std::string(back.begin(), back.end()), "plain text");
}

TEST_F(MediaTest, ALoadersCipherHooksSeeTheNameAsTheEngineResolvesIt) {
    root.Write("media/a.png", "png");
    // The hooks below are lambdas without captures, so the list they write to must be static. It
    // then survives a repeated run, hence the clear.
    static std::vector<std::string> calls;
    calls.clear();
    CoreData* core = GetCoreData();
    core->decryptMediaFile = [](const char* p) { calls.push_back(std::string("decrypt ") + p); };
    core->encryptMediaFile = [](const char* p) { calls.push_back(std::string("encrypt ") + p); };
    {
        MediaFileAccess file(core, "A.PNG");
        EXPECT_STREQ(file.Name(), "\\media\\A.PNG");
        EXPECT_EQ(file.Path(), root.File("media/a.png"));
        EXPECT_EQ(calls, (std::vector<std::string>{"decrypt \\media\\A.PNG"}));
        // Finish enciphers at once, and the destructor does not do it again: the full list below
        // has a single encrypt for A.PNG.
        file.Finish();
        EXPECT_EQ(calls.size(), 2u);
    }
    {
        // This file does not exist, so the name gets no media prefix, yet both hooks still run.
        const MediaFileAccess file(core, "Pics\\none.png");  // enciphered again when it goes
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"decrypt \\media\\A.PNG", "encrypt \\media\\A.PNG",
                                               "decrypt Pics\\none.png", "encrypt Pics\\none.png"}));

    // The core's own hooks compare that name with the root folder as it is written.
    std::strcpy(core->rootFolder, "C:\\Game");
    core->mediaKey = 5;
    core->decryptMediaFile = DecryptMediaFile;
    core->encryptMediaFile = EncryptMediaFile;
    mkdir(root.File("Game").c_str(), 0755);
    mkdir(root.File("Game/media").c_str(), 0755);
    root.Write("Game/media/b.bin", "plain");
    EncryptMediaFile("C:\\Game\\media\\b.bin");
    const auto stored = os::ReadWholeFile(root.File("Game/media/b.bin"));
    {
        const MediaFileAccess file(core, "b.bin");
        EXPECT_STREQ(file.Name(), "C:\\Game\\media\\b.bin");
        auto read = os::ReadWholeFile(file.Path());
        ASSERT_TRUE(read);
        EXPECT_EQ(std::string(read->begin(), read->end()), "plain");
    }
    // Leaving the block enciphered the file again, and the same key gave the same bytes as before
    // the access.
    EXPECT_EQ(os::ReadWholeFile(root.File("Game/media/b.bin")), stored);
}

TEST_F(MediaTest, CipherOnlyWithAKey) {
    root.Write("f.bin", "plain text");
    std::string path = root.File("f.bin");
    // No key has been set since the reset, so both calls must leave the bytes alone.
    DecryptMediaFile(path.c_str());
    EncryptMediaFile(path.c_str());
    EXPECT_EQ(*os::ReadWholeFile(path),
              std::vector<uint8_t>({'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't'}));

    GetCoreData()->mediaKey = 1234;
    EncryptMediaFile(path.c_str());
    auto enciphered = *os::ReadWholeFile(path);
    EXPECT_NE(std::string(enciphered.begin(), enciphered.end()), "plain text");
    DecryptMediaFile(path.c_str());
    auto back = *os::ReadWholeFile(path);
    EXPECT_EQ(std::string(back.begin(), back.end()), "plain text");
}

}  // namespace
}  // namespace korvo
