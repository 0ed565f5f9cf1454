// The FTP client's deadlines and limits, with short timeouts against a scripted server that goes
// quiet or never stops: a silent greeting and an unanswered command end the session; a greeting
// put off forever, replies nobody asked for, a listing trickled out and a download that runs past
// its size are cut off, by count or by the one window of the command, however the server spreads
// its bytes; names that reach outside the listed folder are skipped and counted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ftp/scripted_server.h"
#include "platform/ftp/ftp.h"
#include "platform/os/files.h"
#include "platform/os/os.h"
#include "support/support.h"

namespace korvo::ftpclient {
namespace {

using test::ScriptedServer;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A session on the scripted server with short waits: 2 s to connect, 300 ms for each command.
void OpenOn(ScriptedServer& server, Session& s, bool expectOpen = true) {
    s.SetTimeouts({2000, 300});
    auto address = ParseServerText(server.Address());
    ASSERT_TRUE(address);
    EXPECT_EQ(s.Open(*address, "user", "password"), expectOpen) << s.LastText();
}

TEST(FtpSession, ASilentServerTimesOutAndTheSessionCloses) {
    for (bool greet : {false, true}) {
        ScriptedServer server([greet](ScriptedServer::Connection& c) {
            if (greet) {
                c.Login();
                c.ReadUntil("CWD");  // and no answer
            }
            c.Read();  // until the client goes
        });
        Session s;
        s.SetTimeouts({2000, 300});
        auto address = ParseServerText(server.Address());
        ASSERT_TRUE(address);
        if (greet) {
            ASSERT_TRUE(s.Open(*address, "user", "password")) << s.LastText();
            EXPECT_FALSE(s.ChangeFolder("somewhere"));
        } else {
            EXPECT_FALSE(s.Open(*address, "user", "password"));
        }
        EXPECT_EQ(s.LastText(), "The server did not answer in time.");
        EXPECT_FALSE(s.IsOpen());
        s.Close();
    }
}

TEST(FtpSession, AGreetingPutOffAndRepliesNobodyAskedForEndTheSession) {
    // Each reply comes well within the wait; only their count ends it. `sent` counts what the
    // server got out before the client went.
    std::atomic<int> sent{0};
    {
        ScriptedServer server([&](ScriptedServer::Connection& c) {
            for (int i = 0; i < 1000 && c.Send("120 ready in a moment\r\n"); ++i, ++sent) Pause(5);
        });
        Session s;
        OpenOn(server, s, false);
        EXPECT_EQ(s.LastText(), "The server keeps putting the greeting off.");
        EXPECT_FALSE(s.IsOpen());
    }
    EXPECT_LT(sent.load(), 1000);

    sent = 0;
    ScriptedServer server([&](ScriptedServer::Connection& c) {
        c.Login();
        for (int i = 0; i < 100 && c.Send("200 nobody asked\r\n"); ++i) ++sent;
        if (!c.ReadUntil("CWD")) return;
        c.Reply("250 fine");
        c.Read();
    });
    Session s;
    OpenOn(server, s);
    // Let the burst arrive before the command.
    for (int i = 0; i < 200 && sent.load() < 100; ++i) Pause(5);
    Pause(50);
    EXPECT_FALSE(s.ChangeFolder("there"));
    EXPECT_EQ(s.LastText(), "The server keeps sending replies nobody asked for.");
    EXPECT_FALSE(s.IsOpen());
}

TEST(FtpSession, AListingTrickledOutIsCutOffByItsWindow) {
    // One line every 20 ms, each well within the wait for data: the window of the whole listing
    // ends it long before the 5000 lines are out.
    std::atomic<int> lines{0};
    ScriptedServer server([&](ScriptedServer::Connection& c) {
        c.Login();
        if (!c.ReadUntil("EPSV") || !c.AnswerEpsv() || !c.ReadUntil("LIST")) return;
        c.Reply("150 listing");
        if (!c.AcceptData()) return;
        for (int i = 0; i < 5000; ++i, ++lines) {
            if (!c.SendData("-rw-r--r--   1 o g 3 Jan  1 12:00 f" + std::to_string(i) + "\r\n")) break;
            Pause(20);
        }
        c.CloseData();
        c.AnswerAbort();
        c.Read();
    });
    Session s;
    OpenOn(server, s);
    std::vector<ListEntry> entries;
    EXPECT_FALSE(s.List(&entries));
    EXPECT_EQ(s.LastText(), "The listing took too long.");
    EXPECT_LT(lines.load(), 5000);
    s.Close();
}

TEST(FtpSession, AWholeGetPastItsSizeIsCutOffAndTheLocalFileStays) {
    struct Case {
        const char* what;
        const char* sizeReply;  // the answer to SIZE
        const char* retrReply;  // the 150 answer to RETR
        uint64_t limit;         // the get limit
        const char* failure;
    } cases[] = {
        {"SIZE", "213 1000", "150 here it comes", uint64_t(1) << 40,
         "The server sent more than the 1000 bytes it announced."},
        {"150 reply", "550 no sizes here", "150 Opening BINARY mode data connection for x (1000 bytes).",
         uint64_t(1) << 40, "The server sent more than the 1000 bytes it announced."},
        {"no size", "502 SIZE not implemented", "150 here it comes", 4096,
         "The file is larger than a download may be (4096 bytes)."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::atomic<size_t> streamed{0};
        ScriptedServer server([&](ScriptedServer::Connection& c) {
            c.Login();
            if (!c.ReadUntil("SIZE")) return;
            c.Reply(k.sizeReply);
            if (!c.ReadUntil("EPSV") || !c.AnswerEpsv() || !c.ReadUntil("RETR")) return;
            c.Reply(k.retrReply);
            if (!c.AcceptData()) return;
            const std::string block(64 * 1024, 'e');
            while (streamed.load() < (size_t(64) << 20) && c.SendData(block)) streamed += block.size();
            c.CloseData();
            c.AnswerAbort();
            c.Read();
        });
        korvo::test::ScratchFolder folder;
        folder.Write("kept.bin", "the old file");
        Session s;
        s.SetGetLimit(k.limit);
        OpenOn(server, s);
        EXPECT_FALSE(s.Retrieve("endless.bin", folder.File("kept.bin")));
        EXPECT_EQ(s.LastText(), k.failure);
        EXPECT_LT(streamed.load(), size_t(64) << 20);
        auto kept = os::ReadWholeFile(folder.File("kept.bin"));
        ASSERT_TRUE(kept);
        EXPECT_EQ(std::string(kept->begin(), kept->end()), "the old file");
        EXPECT_EQ(os::ListFolder(folder.path())->size(), 3u);  // nothing left beside it
        s.Close();
    }
}

TEST(FtpSession, ListedNamesThatReachElsewhereAreSkippedAndCounted) {
    ScriptedServer server([](ScriptedServer::Connection& c) {
        c.Login();
        if (!c.ReadUntil("EPSV") || !c.AnswerEpsv() || !c.ReadUntil("LIST")) return;
        c.Reply("150 listing");
        if (!c.AcceptData()) return;
        for (const char* name :
             {".", "..", "../up1.txt", "..\\up2.txt", "sub/../../up3.txt", "/up4.txt", "\\up5.txt", "ok.txt"})
            c.SendData(std::string("-rw-r--r--   1 o g 3 Jan  1 12:00 ") + name + "\r\n");
        c.CloseData();
        c.Reply("226 done");
        c.Read();
    });
    Session s;
    OpenOn(server, s);
    std::vector<ListEntry> entries;
    ASSERT_TRUE(s.List(&entries)) << s.LastText();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "ok.txt");
    EXPECT_EQ(s.SkippedNames(), 7);
    s.Close();
}

}  // namespace
}  // namespace korvo::ftpclient
