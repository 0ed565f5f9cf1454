// Runtime errors, message boxes and the media-file hooks.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/media_hooks.h"
#include "support/support.h"

namespace korvo {
namespace {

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
    ASSERT_EQ(capture.boxes.size(), 1u);
    EXPECT_EQ(capture.boxes[0].caption, "Runtime Error");
    EXPECT_TRUE(capture.boxes[0].style & os::MbIconError);
    IgnoreRuntimeWarning(8001);
    IgnoreRuntimeNotice(9701);
    EXPECT_EQ(*CoreErrorRecord(), 3001);
    ShowEarlyExitError();
    EXPECT_EQ(capture.boxes.back().caption, "Early Exit Error");
    RecordRuntimeError(0);
}

class MediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCoreData();
        os::SetDriveRoot(root.path());
        mkdir(root.File("media").c_str(), 0755);
    }
    void TearDown() override { os::SetDriveRoot(""); }
    test::ScratchFolder root;
};

TEST_F(MediaTest, MediaFolderLookupStaysUnderTheDriveRoot) {
    root.Write("media/a.png", "png");
    char name[MediaNameSize] = "a.png";
    ResolveMediaPath(name);
    EXPECT_STREQ(name, "\\media\\a.png");
    EXPECT_EQ(os::ResolvePath(name), root.File("media/a.png"));
    EXPECT_EQ(ResolveLoadPath("a.png"), root.File("media/a.png"));

    char other[MediaNameSize] = "b.png";
    ResolveMediaPath(other);
    EXPECT_STREQ(other, "b.png");  // not in the media folder: unchanged
    ResolveMediaPath(nullptr);
}

TEST_F(MediaTest, CipherOnlyWithAKey) {
    root.Write("f.bin", "plain text");
    std::string path = root.File("f.bin");
    DecryptMediaFile(path.c_str());
    EncryptMediaFile(path.c_str());
    EXPECT_EQ(*os::ReadWholeFile(path), std::vector<uint8_t>({'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't'}));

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
