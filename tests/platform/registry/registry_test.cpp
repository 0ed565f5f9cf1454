// The file-backed registry store: round trips, key and name matching, paths that try to leave the
// store, damaged and unreadable store files, and where the store lives.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "platform/registry/registry.h"
#include "support/support.h"

namespace korvo::registry {
namespace {

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { SetStoreFolder(store.File("korvo")); }
    void TearDown() override { SetStoreFolder(""); }
    test::ScratchFolder store;
};

TEST_F(RegistryTest, RoundTripsValuesOfBothKinds) {
    EXPECT_FALSE(ReadValue("Software\\Game", "Best"));
    EXPECT_FALSE(KeyExists("Software\\Game"));
    ASSERT_TRUE(WriteDword("Software\\Game", "Best", 0xFFFFFFFFu));
    ASSERT_TRUE(WriteString("Software\\Game", "Player", "Ada"));
    ASSERT_TRUE(WriteDword("Software\\Game\\Level 2", "Best", 7));
    auto best = ReadValue("Software\\Game", "Best");
    ASSERT_TRUE(best);
    EXPECT_EQ(best->type, ValueType::Dword);
    EXPECT_EQ(best->dword, 0xFFFFFFFFu);
    EXPECT_EQ(best->Size(), 4u);
    auto player = ReadValue("Software\\Game", "Player");
    ASSERT_TRUE(player);
    EXPECT_EQ(player->type, ValueType::String);
    EXPECT_EQ(player->text, "Ada");
    EXPECT_EQ(player->Size(), 4u);
    EXPECT_EQ(ReadValue("Software\\Game\\Level 2", "Best")->dword, 7u);

    // Keys and names ignore case and empty path components; a value changes kind when rewritten.
    EXPECT_EQ(ReadValue("SOFTWARE\\\\game\\", "best")->dword, 0xFFFFFFFFu);
    EXPECT_EQ(ReadValue("\\software\\GAME", "PLAYER")->text, "Ada");
    ASSERT_TRUE(WriteString("software\\game", "BEST", "now text"));
    EXPECT_EQ(ReadValue("Software\\Game", "Best")->type, ValueType::String);
    EXPECT_TRUE(KeyExists("Software"));
    EXPECT_TRUE(CreateKey("Empty\\Key"));
    EXPECT_TRUE(KeyExists("empty\\key"));
    EXPECT_FALSE(KeyExists("Empty\\Ke"));

    // Everything survives being read back from the file by a fresh look-up.
    EXPECT_EQ(korvo::test::FolderEntries(StoreFolder()),
              (std::set<std::string>{"registry.txt", "registry.lock"}));
    struct stat st;
    ASSERT_EQ(stat(StoreFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(StoreFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryTest, AnyTextRoundTrips) {
    const std::string texts[] = {"quote \" and backslash \\",
                                 "line\nbreak\r\n",
                                 std::string("\x01\x1f\x7f", 3),
                                 "caf\xc3\xa9 \xe2\x82\xac",
                                 "\\x41 not an escape",
                                 "",
                                 "trailing space "};
    int i = 0;
    for (const std::string& t : texts) {
        std::string key = "Key \"" + std::to_string(i) + "\"\\\\sub\nkey";
        std::string name = "name\\with \"" + t.substr(0, 3);
        ASSERT_TRUE(WriteString(key, name, t)) << i;
        auto v = ReadValue(key, name);
        ASSERT_TRUE(v) << i;
        EXPECT_EQ(v->text, t) << i;
        ++i;
    }
}

TEST_F(RegistryTest, PathsCannotLeaveTheStore) {
    std::set<std::string> around = korvo::test::FolderEntries(store.path());
    const char* keys[] = {"..\\..\\..\\..\\etc", "../../../../tmp/evil", "/etc", "C:\\Windows", "..", ".",
                          "a\\..\\..\\b",        "\\\\?\\C:\\x"};
    for (const char* k : keys) {
        ASSERT_TRUE(WriteDword(k, "../../../passwd", 1)) << k;
        ASSERT_TRUE(WriteString(k, "/etc/shadow", "x")) << k;
        EXPECT_EQ(ReadValue(k, "../../../passwd")->dword, 1u) << k;
    }
    // "." and ".." are plain key names, distinct from each other and from the root.
    ASSERT_TRUE(WriteDword("..", "which", 2));
    ASSERT_TRUE(WriteDword(".", "which", 3));
    EXPECT_EQ(ReadValue("..", "which")->dword, 2u);
    EXPECT_EQ(ReadValue(".", "which")->dword, 3u);
    EXPECT_FALSE(ReadValue("", "which"));
    EXPECT_EQ(korvo::test::FolderEntries(StoreFolder()),
              (std::set<std::string>{"registry.txt", "registry.lock"}));
    around.insert("korvo");
    EXPECT_EQ(korvo::test::FolderEntries(store.path()), around);
}

TEST_F(RegistryTest, DamagedLinesCostOnlyThemselves) {
    ASSERT_TRUE(WriteDword("Game", "Kept", 5));
    auto text = os::ReadWholeFile(StoreFile());
    ASSERT_TRUE(text);
    std::string damaged(text->begin(), text->end());
    damaged +=
        "dword \"Game\" \"Bad\" -5\n"
        "dword \"Game\" \"Huge\" 99999999999\n"
        "string \"Game\" \"Open\n"
        "string \"Game\" \"Escape\" \"\\q\"\n"
        "nonsense here\n"
        "dword \"Game\" \"Good\" 6\n";
    ASSERT_TRUE(os::WriteWholeFile(StoreFile(), damaged.data(), damaged.size()));
    EXPECT_EQ(ReadValue("Game", "Kept")->dword, 5u);
    EXPECT_EQ(ReadValue("Game", "Good")->dword, 6u);
    for (const char* name : {"Bad", "Huge", "Open", "Escape"}) EXPECT_FALSE(ReadValue("Game", name)) << name;
    ASSERT_TRUE(WriteDword("Game", "After", 7));
    EXPECT_EQ(ReadValue("Game", "Good")->dword, 6u);
}

TEST_F(RegistryTest, AnUnreadableStoreIsNeverOverwritten) {
    ASSERT_TRUE(WriteDword("Game", "Kept", 5));
    // The store file replaced by a link: it is not followed, and writes fail instead of replacing it.
    std::string target = store.File("elsewhere.txt");
    store.Write("elsewhere.txt", "other file");
    ASSERT_EQ(unlink(StoreFile().c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), StoreFile().c_str()), 0);
    EXPECT_FALSE(WriteDword("Game", "New", 1));
    EXPECT_FALSE(ReadValue("Game", "Kept"));
    auto other = os::ReadWholeFile(target);
    ASSERT_TRUE(other);
    EXPECT_EQ(std::string(other->begin(), other->end()), "other file");
    struct stat st;
    ASSERT_EQ(lstat(StoreFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(RegistryTest, AWriteTheStoreCouldNotReadBackIsRefused) {
    ASSERT_TRUE(WriteDword("Game", "Kept", 5));
    ASSERT_TRUE(WriteString("Game", "Name", "Ada"));
    const int64_t before = os::FileSize(StoreFile());
    // Too long as it stands, and too long once each control character is written as an escape.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"65 MiB of letters", std::string(65u << 20, 'a')},
        {"17 MiB of control characters", std::string(17u << 20, '\x01')},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(WriteString("Game", "Huge", c.text)) << c.what;
        EXPECT_FALSE(WriteString("Game", "Name", c.text)) << c.what;  // nor over an earlier value
        EXPECT_EQ(os::FileSize(StoreFile()), before) << c.what;
    }
    // Earlier values still read, later writes still succeed.
    auto kept = ReadValue("Game", "Kept");
    auto name = ReadValue("Game", "Name");
    ASSERT_TRUE(kept && name);
    EXPECT_EQ(kept->dword, 5u);
    EXPECT_EQ(name->text, "Ada");
    EXPECT_FALSE(ReadValue("Game", "Huge"));
    ASSERT_TRUE(WriteDword("Game", "After", 6));
    EXPECT_EQ(ReadValue("Game", "After")->dword, 6u);
    EXPECT_EQ(korvo::test::FolderEntries(store.File("korvo")),
              (std::set<std::string>{"registry.lock", "registry.txt"}));
}

TEST(RegistryFolder, FollowsTheConfigurationFolderVariables) {
    test::ScratchFolder scratch;
    std::string savedXdg = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    bool hadXdg = getenv("XDG_CONFIG_HOME") != nullptr;
    std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    SetStoreFolder("");
    setenv("HOME", scratch.File("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", scratch.File("config").c_str(), 1);
    EXPECT_EQ(StoreFolder(), scratch.File("config/korvo"));
    setenv("XDG_CONFIG_HOME", "relative/config", 1);  // a relative folder does not count
    EXPECT_EQ(StoreFolder(), scratch.File("home/.config/korvo"));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(StoreFolder(), scratch.File("home/.config/korvo"));
    EXPECT_TRUE(WriteDword("Game", "Where", 1));
    EXPECT_TRUE(os::FileExists(scratch.File("home/.config/korvo/registry.txt")));
    SetStoreFolder(scratch.File("elsewhere/"));
    EXPECT_EQ(StoreFolder(), scratch.File("elsewhere"));
    SetStoreFolder("");
    if (hadXdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace korvo::registry
