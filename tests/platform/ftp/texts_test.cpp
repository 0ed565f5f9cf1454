// The texts the FTP client reads without a server: the server text with its port, and listing
// lines of the MLSD, Unix and DOS forms (the whole sessions are tested with the FTP module).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "platform/ftp/ftp.h"

namespace korvo::ftpclient {
namespace {

// Each row goes through ParseServerText. A null host means the text must be refused; otherwise
// host and port are both compared, with 21 expected where the text names no port.
TEST(FtpServerText, HostAndOptionalPort) {
    struct Case {
        const char* text;
        const char* host;  // null: refused
        uint16_t port;
    };
    // Brackets end an IPv6 address so that a port can follow, while the bare ::1 is taken whole as
    // the host. A port lies in 1 to 65535 and is digits to its end, so 65536 and 21x are refused,
    // as is a line break, which would end an FTP command early.
    const Case cases[] = {
        {"ftp.example.org", "ftp.example.org", 21},
        {"127.0.0.1:2121", "127.0.0.1", 2121},
        {"[::1]:2121", "::1", 2121},
        {"[fe80::1]", "fe80::1", 21},
        {"::1", "::1", 21},
        {"host:65535", "host", 65535},
        {"", nullptr, 0},
        {"host:", nullptr, 0},
        {"host:0", nullptr, 0},
        {"host:65536", nullptr, 0},
        {"host:21x", nullptr, 0},
        {"[::1]x", nullptr, 0},
        {"[::1", nullptr, 0},
        {"ho st", nullptr, 0},
        {"host\r\nUSER x", nullptr, 0},
        {":21", nullptr, 0},
    };
    for (const Case& c : cases) {
        auto a = ParseServerText(c.text);
        if (!c.host) {
            EXPECT_FALSE(a) << c.text;
            continue;
        }
        // The assertion leaves the test at once, since reading an empty result below would be
        // undefined.
        ASSERT_TRUE(a) << c.text;
        EXPECT_EQ(a->host, c.host) << c.text;
        EXPECT_EQ(a->port, c.port) << c.text;
    }
}

TEST(FtpListingLines, KnownFormsGiveWholeNamesOthersNothing) {
    struct Case {
        bool mlsd;
        const char* line;
        const char* name;  // null: skipped
        bool folder;
        int64_t size;
    };
    // In the Unix rows the size is the number just before the month, so owner and group may hold
    // blanks or the group may be missing. The name keeps its own blanks, and a link loses its
    // arrow and target. Size -1 marks a folder whose line states no size.
    const Case cases[] = {
        {false, "-rw-r--r--   1 owner group  1234 Jan  1 12:00 a  b ", "a  b ", false, 1234},
        {false, "-rw-r--r--   1 owner 99 Dec 31  1999 no group", "no group", false, 99},
        {false, "-rw-r--r--+  1 my owner my group 5 Jul 14 09:30 acl file", "acl file", false, 5},
        {false, "drwxr-xr-x   2 o g 4096 Mar  3 10:00 folder", "folder", true, 4096},
        {false, "lrwxrwxrwx   1 o g 6 Mar  3 10:00 l -> target", "l", false, 6},
        {false, "drwxr-xr-x   2 o g 4096 Mar  3 10:00 ..", "..", true, 4096},  // no entry name, below
        {false, "-rw-r--r--   1 o g -5 Mar  3 10:00 negative", nullptr, false, 0},
        {false, "-rw-r--r--   1 o g 5 Mar 32 10:00 bad day", nullptr, false, 0},
        {false, "-rw-r--r--   1 o g 5 Mar  3 10:00", nullptr, false, 0},
        {false, "total 12", nullptr, false, 0},
        {false, "12-31-99  11:59PM       <DIR>          dos  folder", "dos  folder", true, -1},
        {false, "12-31-1999  01:00AM  77 x.txt", "x.txt", false, 77},
        {false, "12-31-99  25:00 77", nullptr, false, 0},
        {true, "type=file;size=5; five", "five", false, 5},
        {true, "type=dir;perm=el; d", "d", true, -1},
        {true, "TYPE=OS.unix=symlink;size=3; s", "s", false, 3},
        {true, "type=cdir; /here", nullptr, false, 0},
        {true, "type=file;size=5;", nullptr, false, 0},
        {true, "size=5; untyped", nullptr, false, 0},
        {true, "type=file; a", nullptr, false, 0},  // followed by a NUL and "b", see below
    };
    for (const Case& c : cases) {
        std::string_view line = c.line;
        // A view made from the C string stops at the NUL and would be a good entry, so this row
        // gets an explicit length: 12 characters, the NUL and b make 14.
        if (c.mlsd && line.rfind("type=file; a", 0) == 0) line = std::string_view("type=file; a\0b", 14);
        auto e = c.mlsd ? ParseMlsdLine(line) : ParseListLine(line);
        if (!c.name) {
            EXPECT_FALSE(e) << c.line;
            continue;
        }
        ASSERT_TRUE(e) << c.line;
        EXPECT_EQ(e->name, c.name) << c.line;
        EXPECT_EQ(e->folder, c.folder) << c.line;
        EXPECT_EQ(e->size, c.size) << c.line;
    }
}

// The list parser accepts the name .. in the test above, so IsEntryName is the separate gate. It
// refuses a slash or backslash at any position, yet passes dots inside a longer name.
TEST(FtpListingLines, NamesThatReachElsewhereAreNoEntries) {
    for (const char* name : {"a.txt", "name with  blanks", " lead", "...", "a..b", "x.."})
        EXPECT_TRUE(IsEntryName(name)) << name;
    for (const char* name : {"", ".", "..", "../up1.txt", "..\\up2.txt", "sub/../../up3.txt", "/up4.txt",
                             "\\up5.txt", "a/b", "a\\b", "dir/"})
        EXPECT_FALSE(IsEntryName(name)) << name;
    // The length 3 keeps the NUL and the b in the view; a plain literal would be tested as the
    // good name a.
    EXPECT_FALSE(IsEntryName(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace korvo::ftpclient
