// Clipboard and registry commands of the input module.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "input/input.h"
#include "input_fixture.h"

namespace korvo::input {
namespace {

// Takes a returned string and frees it as a caller would.
std::string Take(char* text) {
    std::string s = text ? text : "(null)";
    void* block = text;
    AllocateBlock(&block, 0);
    return s;
}

TEST_F(InputTest, ClipboardText) {
    EXPECT_EQ(GetClipboardText(), nullptr);  // nothing (or a picture) on the clipboard
    EXPECT_EQ(WriteToClipboard("score 42"), 1);
    EXPECT_EQ(fake.world->clipboard, "score 42");
    EXPECT_EQ(Take(GetClipboardText()), "score 42");
    EXPECT_EQ(WriteToClipboard(nullptr), 1);
    EXPECT_EQ(Take(GetClipboardText()), "");
}

TEST_F(InputTest, RegistryRoundTrip) {
    EXPECT_EQ(ReadRegistryDword("Software\\Korvo Game", "Best"), 0);
    EXPECT_EQ(Take(ReadRegistryString("Software\\Korvo Game", "Player")), "");

    WriteRegistryDword("Software\\Korvo Game", "Best", 1234);
    WriteRegistryDword("Software\\Korvo Game", "Low", -5);
    WriteRegistryString("Software\\Korvo Game", "Player", "Ada");
    EXPECT_EQ(ReadRegistryDword("Software\\Korvo Game", "Best"), 1234);
    EXPECT_EQ(ReadRegistryDword("software\\KORVO GAME", "best"), 1234);
    EXPECT_EQ(ReadRegistryDword("Software\\Korvo Game", "Low"), -5);
    EXPECT_EQ(Take(ReadRegistryString("Software\\Korvo Game", "Player")), "Ada");

    // An existing key is opened and its value replaced.
    WriteRegistryDword("Software\\Korvo Game", "Best", 99);
    EXPECT_EQ(ReadRegistryDword("Software\\Korvo Game", "Best"), 99);
    EXPECT_TRUE(registry::KeyExists("Software\\Korvo Game"));

    // Values of the other kind read as missing.
    EXPECT_EQ(ReadRegistryDword("Software\\Korvo Game", "Player"), 0);
    EXPECT_EQ(Take(ReadRegistryString("Software\\Korvo Game", "Best")), "");

    WriteRegistryString("Software\\Korvo Game", "Nothing", nullptr);
    EXPECT_EQ(Take(ReadRegistryString("Software\\Korvo Game", "Nothing")), "");
    EXPECT_TRUE(registry::ReadValue("Software\\Korvo Game", "Nothing"));
}

TEST_F(InputTest, RegistryLengthLimits) {
    std::string longPath(255, 'k');
    std::string okPath(254, 'k');
    WriteRegistryDword(longPath.c_str(), "v", 1);
    EXPECT_FALSE(registry::KeyExists(longPath));
    EXPECT_EQ(ReadRegistryDword(longPath.c_str(), "v"), 0);
    EXPECT_EQ(ReadRegistryString(longPath.c_str(), "v"), nullptr);
    WriteRegistryString("Key", longPath.c_str(), "x");
    EXPECT_EQ(ReadRegistryString("Key", longPath.c_str()), nullptr);
    WriteRegistryDword(okPath.c_str(), okPath.c_str(), 7);
    EXPECT_EQ(ReadRegistryDword(okPath.c_str(), okPath.c_str()), 7);

    // Strings are written up to 255 characters and read back only below 255 bytes with the zero.
    struct Case {
        size_t length;
        size_t readBack;
    } cases[] = {{0, 0}, {253, 253}, {254, 0}, {255, 0}, {300, 0}};
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        WriteRegistryString("Key", "Text", text.c_str());
        EXPECT_EQ(Take(ReadRegistryString("Key", "Text")).size(), c.readBack) << c.length;
        auto stored = registry::ReadValue("Key", "Text");
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->text.size(), std::min<size_t>(c.length, 255)) << c.length;
    }
}

TEST_F(InputTest, RegistryPathsStayInTheStore) {
    std::set<std::string> around = korvo::test::FolderEntries(os::PrivateTempFolder());
    const char* keys[] = {"..\\..\\..\\etc",
                          "/etc/passwd",
                          "C:\\Windows\\System32",
                          "..",
                          "a/../../b",
                          "\\\\server\\share",
                          ""};
    for (const char* k : keys) {
        WriteRegistryDword(k, "../../escape", 5);
        WriteRegistryString(k, "/tmp/x", "y");
    }
    for (const char* k : keys) {
        EXPECT_EQ(ReadRegistryDword(k, "../../escape"), 5) << k;
        EXPECT_EQ(Take(ReadRegistryString(k, "/tmp/x")), "y") << k;
    }
    // Only the store's own file and lock exist in the store folder, and nothing else was made.
    EXPECT_EQ(korvo::test::FolderEntries(store.path()),
              (std::set<std::string>{"registry.txt", "registry.lock"}));
    EXPECT_EQ(korvo::test::FolderEntries(os::PrivateTempFolder()), around);
}

}  // namespace
}  // namespace korvo::input
