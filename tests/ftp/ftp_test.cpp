// The FTP module against a real server (pyftpdlib on loopback, a temporary home and one user):
// listing, uploads, whole and piecewise downloads, deletes, folders, refused logins and transfers
// cut by a disconnect; and against a scripted server for the misbehaviour a client must survive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "core/core_data.h"
#include "ftp/ftp.h"
#include "ftp/pyftpd.h"
#include "ftp/scripted_server.h"
#include "platform/os/os.h"
#include "support/support.h"

namespace korvo::ftp {
namespace {

using test::ScriptedServer;

const char* const User = "alice";
const char* const Password = "Tr0ub4dor&3-secret";

// Copies the text out first, then hands the block back through AllocateBlock with size 0, so the
// pointer must not be used afterwards. Null gives an empty string.
std::string TakeString(char* s) {
    std::string r = s ? s : "";
    if (s) {
        void* block = s;
        AllocateBlock(&block, 0);
    }
    return r;
}

// A repeatable pattern: the same n and seed give the same bytes, and a shorter call gives a prefix
// of a longer one. Since i * 131 alone repeats after 256 bytes, i >> 8 shifts every further block
// by one, so swapped or repeated blocks show up. With seed 1 the first byte is 7.
std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
}

// A file that can't be read gives "<missing>" instead of an empty string, so a comparison with an
// empty file's content fails visibly.
std::string ReadFile(const std::string& path) {
    auto b = os::ReadWholeFile(path);
    return b ? std::string(b->begin(), b->end()) : std::string("<missing>");
}

// Keeps two separate scratch folders: one is the server's home, the other holds the working folder
// that the client's local names resolve against. A test uses either the real or the scripted
// server, and both connect helpers log in with the same user.
class FtpTest : public ::testing::Test {
  public:
    // The size of a piecewise download's file: the partial file beside the target while there is
    // one, else the target's; -1 when neither exists.
    int64_t DownloadSize(const std::string& name) const {
        // rfind with position 0 is a prefix test, so whatever follows ".part" in the partial
        // file's name doesn't matter.
        for (const auto& e : std::filesystem::directory_iterator(Local("")))
            if (e.path().filename().string().rfind(name + ".part", 0) == 0)
                return os::FileSize(e.path().string());
        return os::FileSize(Local(name));
    }
    // Whether the working folder holds partial files.
    bool PartialLeft() const {
        for (const auto& e : std::filesystem::directory_iterator(Local("")))
            if (e.path().filename().string().find(".part") != std::string::npos) return true;
        return false;
    }

  protected:
    // The working folder must exist before it is entered, and it must be entered before a test
    // passes relative names to the client.
    void SetUp() override {
        ASSERT_EQ(mkdir(home.File("home").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(local.File("work").c_str(), 0700), 0);
        // Local names are relative to the working folder, as a program's are.
        ASSERT_TRUE(working.Enter(local.File("work")));
    }
    // The client disconnects first, so a script still waiting for a command sees the connection
    // end. Resetting the scripted server joins its thread and would otherwise wait out the read
    // timeout. FtpFailed is called for its side effect: reading the failure flag clears it for the
    // next test.
    void TearDown() override {
        DisconnectFtp();
        FtpFailed();
        scripted.reset();
        working.Leave();
    }
    std::string Remote(const std::string& name) const { return home.File("home/" + name); }
    std::string Local(const std::string& name) const { return local.File("work/" + name); }
    void StartRealServer() {
        real = std::make_unique<test::PyFtpServer>(home.File("home"), User, Password);
        ASSERT_TRUE(real->Running()) << "the pyftpdlib server did not start";
    }
    void ConnectReal() {
        StartRealServer();
        // The text after << is evaluated when the assertion fails, so a successful connect doesn't
        // fetch the failure text.
        ASSERT_EQ(ConnectFtp(real->Address().c_str(), User, Password), 1) << TakeString(FtpFailureText());
    }
    // The server already listens when its constructor returns, so the test may connect at once.
    void Script(ScriptedServer::Script s) { scripted = std::make_unique<ScriptedServer>(std::move(s)); }
    void ConnectScripted() {
        ASSERT_EQ(ConnectFtp(scripted->Address().c_str(), User, Password), 1) << TakeString(FtpFailureText());
    }
    // Every entry of the current folder: name -> (type, size).
    std::map<std::string, std::pair<int, int>> Listing() {
        std::map<std::string, std::pair<int, int>> entries;
        // Runs the listing to its end, taking each entry's name, type and size before moving on.
        // Names are map keys, so a name listed twice would appear once.
        for (int more = FindFirstFtpEntry(); more; more = FindNextFtpEntry())
            entries[TakeString(FtpEntryName())] = {FtpEntryType(), FtpEntrySize()};
        return entries;
    }

    // Members are destroyed in reverse order, so the servers stop before the folders they work in
    // are removed.
    test::ScratchFolder home, local;
    test::WorkingFolder working;
    std::unique_ptr<test::PyFtpServer> real;
    std::unique_ptr<ScriptedServer> scripted;
};

// ---- Against the real server ---------------------------------------------------------------------

TEST_F(FtpTest, ListsNamesTypesAndSizesAndEndsWithNoEntry) {
    // The two files have 5 and 3 bytes, the sizes expected below. The double blank in the second
    // name shows whether the listing parser squeezes blanks.
    home.Write("home/a.txt", "hello");
    home.Write("home/name with  blanks.dat", "abc");
    ASSERT_EQ(mkdir(Remote("sub").c_str(), 0700), 0);
    ConnectReal();
    EXPECT_EQ(TakeString(FtpFolderText()), "/");
    auto entries = Listing();
    // A folder's size depends on the file system, so the expected value borrows the listed one. If
    // "sub" were missing, entries["sub"] would insert {0, 0}, and the comparison with type 1 would
    // still fail.
    std::map<std::string, std::pair<int, int>> want = {
        {"a.txt", {0, 5}}, {"name with  blanks.dat", {0, 3}}, {"sub", {1, entries["sub"].second}}};
    EXPECT_EQ(entries, want);
    // Asking again after the end stays at 0 and leaves no current entry, hence type -1. Reaching
    // the end is not a failure.
    EXPECT_EQ(FindNextFtpEntry(), 0);
    EXPECT_EQ(FtpEntryType(), -1);
    EXPECT_EQ(FtpFailed(), 0);
}

TEST_F(FtpTest, PutNamesTheRemoteFileByTheCallersTextAndWholeGetReplacesOnlyOnSuccess) {
    ASSERT_EQ(mkdir(Remote("sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(Local("sub").c_str(), 0700), 0);
    const std::string payload = Bytes(300000, 1);
    local.Write("work/up load.bin", payload);
    local.Write("work/sub/inner.bin", "inner");
    ConnectReal();
    EXPECT_EQ(PutFtpFile("up load.bin"), 1);
    // The backslash works as a folder separator on both sides: the local file is read from
    // sub/inner.bin and stored under the same path in the server's home.
    EXPECT_EQ(PutFtpFile("sub\\inner.bin"), 1);
    EXPECT_EQ(ReadFile(Remote("up load.bin")), payload);
    EXPECT_EQ(ReadFile(Remote("sub/inner.bin")), "inner");
    EXPECT_EQ(PutFtpFile("no such file"), 0);
    // Reading the flag also clears it, so the check after the failed get below can't pass on this
    // failure.
    EXPECT_EQ(FtpFailed(), 1);

    EXPECT_EQ(GetFtpFile("up load.bin", "copy.bin"), 1);
    EXPECT_EQ(ReadFile(Local("copy.bin")), payload);
    // -1 means no transfer is under way; a get without a size argument has finished by the time it
    // returns.
    EXPECT_EQ(FtpProgress(), -1);

    // A failed get leaves the local file as it was and nothing beside it.
    local.Write("work/keep.txt", "keep me");
    EXPECT_EQ(GetFtpFile("missing.bin", "keep.txt"), 0);
    EXPECT_EQ(FtpFailed(), 1);
    // The failure text starts with the server's three-digit reply code.
    EXPECT_EQ(TakeString(FtpFailureText()).substr(0, 3), "550");
    EXPECT_EQ(ReadFile(Local("keep.txt")), "keep me");
    for (const auto& e : std::filesystem::directory_iterator(Local("")))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    // A refused file is an ordinary negative reply, so the session survives it.
    EXPECT_EQ(FtpConnected(), 1);
}

TEST_F(FtpTest, ChunkedGetOf5000BytesMoves3072Then1928ThenCompletes) {
    home.Write("home/five.bin", Bytes(5000, 2));
    ConnectReal();
    // The listing's size replaces the caller's guess.
    ASSERT_EQ(GetFtpFile("five.bin", "five.out", 1), 1);
    // Starting the transfer moves nothing into the file yet; the calls to ProceedFtpTransfer do.
    EXPECT_EQ(FtpProgress(), 0);
    // Let the server send everything, so that each step sees what it can read.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::vector<std::pair<int64_t, int>> steps;
    for (int i = 0; i < 3; ++i) {
        ProceedFtpTransfer();
        steps.emplace_back(DownloadSize("five.out"), FtpProgress());
    }
    // The first step takes 3072 bytes, and 3072 * 100 / 5000 is 61.44, shown as 61. The second
    // takes the remaining 1928 and reaches 100. The third finds the end of the data and finishes
    // the transfer, so progress is -1, and the size now comes from the target instead of the
    // partial file.
    std::vector<std::pair<int64_t, int>> want = {{3072, 61}, {5000, 100}, {5000, -1}};
    EXPECT_EQ(steps, want);
    EXPECT_EQ(ReadFile(Local("five.out")), Bytes(5000, 2));
    EXPECT_EQ(FtpFailed(), 0);
    // The connection is free again.
    EXPECT_EQ(Listing().count("five.bin"), 1u);
}

TEST_F(FtpTest, FolderChangeThenRelativeGetAndDelete) {
    ASSERT_EQ(mkdir(Remote("sub").c_str(), 0700), 0);
    home.Write("home/sub/inner.txt", "inside");
    ConnectReal();
    // A refused folder change reports a failure but keeps both the connection and the current
    // folder, so "sub" below is still relative to the root.
    EXPECT_EQ(SetFtpFolder("missing"), 0);
    EXPECT_EQ(FtpFailed(), 1);
    EXPECT_EQ(FtpConnected(), 1);
    EXPECT_EQ(SetFtpFolder("sub"), 1);
    EXPECT_EQ(TakeString(FtpFolderText()), "/sub");
    // The remote name is resolved against the server's current folder, now /sub, while the local
    // name still refers to the working folder.
    EXPECT_EQ(GetFtpFile("inner.txt", "inner.out"), 1);
    EXPECT_EQ(ReadFile(Local("inner.out")), "inside");
    EXPECT_EQ(DeleteFtpFile("inner.txt"), 1);
    // Looks at the server's disk directly, so the result doesn't rest on the reply alone.
    EXPECT_FALSE(os::FileExists(Remote("sub/inner.txt")));
    // The same name a second time gets the server's refusal, as the file is gone.
    EXPECT_EQ(DeleteFtpFile("inner.txt"), 0);
    EXPECT_EQ(FtpFailed(), 1);
    EXPECT_EQ(TakeString(FtpFailureText()).substr(0, 3), "550");
}

TEST_F(FtpTest, RefusedLoginKeepsTheServersTextAndNoPassword) {
    StartRealServer();
    const char* wrong = "wrong-Pa55word";
    EXPECT_EQ(ConnectFtp(real->Address().c_str(), User, wrong), 0);
    EXPECT_EQ(FtpConnected(), 0);
    EXPECT_EQ(FtpFailed(), 1);
    // The first call cleared the flag. The failure text outlives it and can still be read below.
    EXPECT_EQ(FtpFailed(), 0);
    std::string text = TakeString(FtpFailureText());
    EXPECT_EQ(text.substr(0, 3), "530") << text;
    EXPECT_EQ(text.find(wrong), std::string::npos);
    EXPECT_EQ(text.find(Password), std::string::npos);
    // A password with a line break never reaches the server as a second command.
    EXPECT_EQ(ConnectFtp(real->Address().c_str(), User, "x\r\nDELE a.txt"), 0);
    EXPECT_EQ(FtpFailed(), 1);
    EXPECT_EQ(TakeString(FtpFailureText()).find("DELE"), std::string::npos);
    // And the right one still works afterwards.
    EXPECT_EQ(ConnectFtp(real->Address().c_str(), User, Password), 1);
}

TEST_F(FtpTest, ConnectWhileConnectedIsRefusedAndKeepsTheConnection) {
    home.Write("home/a.txt", "a");
    ConnectReal();
    // The second connect fails without touching the first session; the listing below still runs on
    // it.
    EXPECT_EQ(ConnectFtp(real->Address().c_str(), User, Password), 0);
    EXPECT_EQ(FtpConnected(), 1);
    EXPECT_EQ(Listing().size(), 1u);
    DisconnectFtp();
    EXPECT_EQ(FtpConnected(), 0);
    EXPECT_EQ(FindFirstFtpEntry(), 0);
    // These two run after the disconnect, so it is the address that gets them refused and not an
    // open session. The second lacks its closing bracket.
    EXPECT_EQ(ConnectFtp("127.0.0.1:0", User, Password), 0);  // no port 0
    EXPECT_EQ(ConnectFtp("[::1", User, Password), 0);
}

TEST_F(FtpTest, DisconnectOrTerminateMidTransferDeletesThePartialFile) {
    // 4 << 20 is 4194304 bytes. At 3072 bytes a step, the 200 steps allowed below move at most
    // 614400, so the transfer is still unfinished when it gets cut.
    home.Write("home/big.bin", Bytes(4 << 20, 3));
    ConnectReal();
    // The partial file lies beside the local one, which stays as it was until the file is whole.
    local.Write("work/big.out", "the old file");
    ASSERT_EQ(GetFtpFile("big.bin", "big.out", 1), 1);
    // The old file has 12 bytes, and DownloadSize reports that size while there is no partial
    // file. A value above 12 therefore means that the partial file exists and has grown.
    for (int i = 0; i < 200 && DownloadSize("big.out") <= 12; ++i) ProceedFtpTransfer();
    EXPECT_TRUE(PartialLeft());
    EXPECT_EQ(ReadFile(Local("big.out")), "the old file");
    EXPECT_GE(FtpProgress(), 0);
    TerminateFtpTransfer();
    EXPECT_FALSE(PartialLeft());
    EXPECT_EQ(ReadFile(Local("big.out")), "the old file");
    EXPECT_EQ(FtpProgress(), -1);
    // With the old file gone, the second round can check that a disconnect leaves neither a
    // partial file nor a target.
    ASSERT_EQ(unlink(Local("big.out").c_str()), 0);
    // The aborted transfer leaves the connection in step.
    EXPECT_EQ(Listing().count("big.bin"), 1u);
    EXPECT_EQ(TakeString(FtpFolderText()), "/");

    ASSERT_EQ(GetFtpFile("big.bin", "big.out", 1), 1);
    // DownloadSize is -1 while neither file exists and 0 for an empty partial file; the loop goes
    // on until data has been written.
    for (int i = 0; i < 200 && DownloadSize("big.out") <= 0; ++i) ProceedFtpTransfer();
    EXPECT_TRUE(PartialLeft());
    DisconnectFtp();
    EXPECT_FALSE(PartialLeft());
    EXPECT_FALSE(os::FileExists(Local("big.out")));
    EXPECT_EQ(FtpConnected(), 0);
    EXPECT_EQ(FtpProgress(), -1);
}

// ---- Against the scripted server -----------------------------------------------------------------

// A RETR whose data the script controls: the answer to EPSV, then RETR with 150 and the data socket.
bool StartRetr(ScriptedServer::Connection& c) {
    // The order is the protocol's: the client needs the port from the EPSV answer before it can
    // open the data connection and send RETR. ReadUntil answers other commands on the way with
    // 200.
    if (!c.ReadUntil("EPSV") || !c.AnswerEpsv() || !c.ReadUntil("RETR")) return false;
    c.Reply("150 here it comes");
    return c.AcceptData();
}

// A LIST the same way: the answer to EPSV, then LIST with 150 and the data socket.
bool StartList(ScriptedServer::Connection& c) {
    // False means the client left or the data connection never came; the calling script then gives
    // up.
    if (!c.ReadUntil("EPSV") || !c.AnswerEpsv() || !c.ReadUntil("LIST")) return false;
    c.Reply("150 listing");
    return c.AcceptData();
}

// What a GET with an expected size runs into: the listing that gives the size (`listing`, or none
// when empty), the CWD back, then the RETR started as above.
bool ListThenStartRetr(ScriptedServer::Connection& c, const char* listing) {
    if (!StartList(c)) return false;
    // Without a line for the file the client learns no size, and the caller's expected size stays
    // in force.
    if (*listing) c.SendData(listing);
    c.CloseData();
    c.Reply("226 done");
    // The client changes back to its folder after listing, and this must be answered before it
    // goes on to the RETR.
    c.ReadUntil("CWD");
    c.Reply("250 fine");
    return StartRetr(c);
}

TEST_F(FtpTest, ADropMidTransferIsAFailureThatKeepsTheOldFileAndDisconnects) {
    Script([](ScriptedServer::Connection& c) {
        c.Login();
        if (!ListThenStartRetr(c, "-rw-r--r--   1 o g 5000 Jan  1 12:00 drop.bin\r\n")) return;
        // 2000 of the announced 5000 bytes, then both connections close without a final reply.
        c.SendData(Bytes(2000, 4));
        c.CloseData();
        c.CloseControl();  // gone without a word
    });
    ConnectScripted();
    local.Write("work/drop.out", "old");
    // Returns 1 because the transfer did start; the drop shows up in the steps below.
    ASSERT_EQ(GetFtpFile("drop.bin", "drop.out", 5000), 1);
    // The limit of 200 steps makes a transfer that never ends fail the checks below instead of
    // hanging the test.
    for (int i = 0; i < 200 && FtpProgress() >= 0; ++i) ProceedFtpTransfer();
    EXPECT_EQ(FtpProgress(), -1);
    EXPECT_EQ(ReadFile(Local("drop.out")), "old");
    EXPECT_FALSE(PartialLeft());
    // With the control connection gone there is no session left, unlike after a refused file.
    EXPECT_EQ(FtpConnected(), 0);
    EXPECT_EQ(FtpFailed(), 1);
}

TEST_F(FtpTest, AShortFileIsAFailureEvenWhenTheServerConfirmsIt) {
    Script([](ScriptedServer::Connection& c) {
        c.Login();
        if (!ListThenStartRetr(c, "-rw-r--r--   1 o g 5000 Jan  1 12:00 short.bin\r\n")) return;
        c.SendData(Bytes(2000, 4));
        c.CloseData();
        // The server claims success, so the byte count alone reveals the gap. The script then goes
        // on answering CWD until the client leaves; returning now would close the control
        // connection and spoil the FtpConnected check.
        c.Reply("226 all sent, honestly");
        while (c.ReadUntil("CWD")) c.Reply("250 fine");
    });
    ConnectScripted();
    ASSERT_EQ(GetFtpFile("short.bin", "short.out", 1), 1);
    for (int i = 0; i < 200 && FtpProgress() >= 0; ++i) ProceedFtpTransfer();
    EXPECT_EQ(FtpProgress(), -1);
    EXPECT_FALSE(os::FileExists(Local("short.out")));
    EXPECT_EQ(FtpFailed(), 1);
    // The count is measured against the listed 5000, not the 1 passed by the caller.
    EXPECT_NE(TakeString(FtpFailureText()).find("2000 of 5000"), std::string::npos);
    EXPECT_EQ(FtpConnected(), 1);
}

TEST_F(FtpTest, AWholeGetCutShortLeavesTheLocalFileAsItWas) {
    Script([](ScriptedServer::Connection& c) {
        c.Login();
        // A get without a size argument sends no LIST first, so the script goes straight to the
        // RETR.
        if (!StartRetr(c)) return;
        c.SendData(Bytes(2000, 6));
        c.CloseData();
        c.Reply("426 connection closed; transfer aborted");
        while (c.ReadUntil("CWD")) c.Reply("250 fine");
    });
    ConnectScripted();
    local.Write("work/kept.bin", "the old file");
    EXPECT_EQ(GetFtpFile("cut.bin", "kept.bin"), 0);
    EXPECT_EQ(ReadFile(Local("kept.bin")), "the old file");
    EXPECT_EQ(FtpFailed(), 1);
    // The data had ended normally; it is the final 426 reply that makes this a failure, and its
    // text is kept.
    EXPECT_EQ(TakeString(FtpFailureText()).substr(0, 3), "426");
    EXPECT_EQ(FtpConnected(), 1);
    // The old file must be the sole entry, which also rules out a leftover partial file of
    // whatever name.
    for (const auto& e : std::filesystem::directory_iterator(Local("")))
        EXPECT_EQ(e.path().filename().string(), "kept.bin");
}

TEST_F(FtpTest, AStalledTransferEndsAfterTenSecondsOnTheEnginesClock) {
    // Time for the stall limit moves by clock.Advance alone, so the test needn't really wait ten
    // seconds.
    test::FakeClock clock;
    Script([](ScriptedServer::Connection& c) {
        c.Login();
        if (!ListThenStartRetr(c, "")) return;
        c.SendData(Bytes(1000, 5));  // and then nothing, with the connection held open
        // Giving up makes the client send ABOR. The script answers it so that the control
        // connection stays in step.
        if (!c.AnswerAbort()) return;
        c.CloseData();
        while (c.ReadUntil("CWD")) c.Reply("250 fine");
    });
    ConnectScripted();
    ASSERT_EQ(GetFtpFile("slow.bin", "slow.out", 100000), 1);
    // Brings in all the data there is, so that later steps find nothing and the idle time counts
    // from here.
    for (int i = 0; i < 200 && DownloadSize("slow.out") < 1000; ++i) ProceedFtpTransfer();
    EXPECT_EQ(DownloadSize("slow.out"), 1000);
    ProceedFtpTransfer();  // nothing arrives, but no time has passed: still going
    clock.Advance(10000);
    ProceedFtpTransfer();  // exactly ten seconds: still going
    // 1000 of the caller's 100000 bytes is 1 percent.
    EXPECT_EQ(FtpProgress(), 1);
    // Now 10001 ms have passed without data, just over the limit, and the next step ends the
    // transfer.
    clock.Advance(1);
    ProceedFtpTransfer();
    EXPECT_EQ(FtpProgress(), -1);
    EXPECT_FALSE(os::FileExists(Local("slow.out")));
    EXPECT_EQ(FtpFailed(), 1);
    EXPECT_EQ(FtpConnected(), 1);  // the liveness check found the server answering
}

TEST_F(FtpTest, AStepReturnsWithWhatHasArrivedWhileTheServerHoldsBack) {
    // Shared by the test's thread, which sets it, and the script's thread, which polls it; hence
    // atomic.
    std::atomic<bool> release{false};
    Script([&](ScriptedServer::Connection& c) {
        c.Login();
        if (!ListThenStartRetr(c, "")) return;
        c.SendData(Bytes(512, 7));
        // Waits at most 2000 * 5 ms, ten seconds, so a test that never sets the flag can't block
        // the script for good.
        for (int i = 0; i < 2000 && !release.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Cuts the same pattern at 512, so both pieces together equal Bytes(4096, 7).
        c.SendData(Bytes(4096, 7).substr(512));
        c.CloseData();
        c.Reply("226 done");
        while (c.ReadUntil("CWD")) c.Reply("250 fine");
    });
    ConnectScripted();
    ASSERT_EQ(GetFtpFile("held.bin", "held.out", 4096), 1);
    for (int i = 0; i < 500 && DownloadSize("held.out") < 512; ++i) ProceedFtpTransfer();
    EXPECT_EQ(DownloadSize("held.out"), 512);
    // 512 * 100 / 4096 is 12.5, rounded down to 12.
    EXPECT_EQ(FtpProgress(), 12);
    ProceedFtpTransfer();  // nothing more comes: the step returns, the transfer goes on
    EXPECT_EQ(DownloadSize("held.out"), 512);
    EXPECT_EQ(FtpProgress(), 12);
    release = true;
    for (int i = 0; i < 500 && FtpProgress() >= 0; ++i) ProceedFtpTransfer();
    EXPECT_EQ(FtpProgress(), -1);
    EXPECT_EQ(ReadFile(Local("held.out")), Bytes(4096, 7));
    EXPECT_EQ(FtpFailed(), 0);
}

TEST_F(FtpTest, APiecewiseGetPastItsListedSizeIsCutOff) {
    Script([](ScriptedServer::Connection& c) {
        c.Login();
        if (!ListThenStartRetr(c, "-rw-r--r--   1 o g 5000 Jan  1 12:00 long.bin\r\n")) return;
        // 3000 bytes more than the listing announced.
        c.SendData(Bytes(8000, 8));
        c.CloseData();
        // The client stops reading at the excess and aborts; without these replies it would be
        // left waiting for an answer.
        c.AnswerAbort();
        while (c.ReadUntil("CWD")) c.Reply("250 fine");
    });
    ConnectScripted();
    local.Write("work/long.out", "old");
    ASSERT_EQ(GetFtpFile("long.bin", "long.out", 1), 1);
    for (int i = 0; i < 500 && FtpProgress() >= 0; ++i) ProceedFtpTransfer();
    EXPECT_EQ(FtpFailed(), 1);
    EXPECT_EQ(TakeString(FtpFailureText()), "The server sent more than the 5000 bytes of the file.");
    EXPECT_EQ(ReadFile(Local("long.out")), "old");
    EXPECT_FALSE(PartialLeft());
    EXPECT_EQ(FtpConnected(), 1);
}

TEST_F(FtpTest, HostileListingLinesAreSkippedAndNamesStayWhole) {
    Script([](ScriptedServer::Connection& c) {
        c.Login();
        if (!StartList(c)) return;
        // The name is everything after the date field and its blank, so the double blank inside it
        // must survive.
        c.SendData("-rw-r--r--   1 owner group     1234 Jan  1 12:00 two  blanks.txt\r\n");
        // A mebibyte of name in one line: the line is dropped, and the ones after it must still be
        // read correctly.
        c.SendData("-rw-r--r--   1 owner group        7 Feb 29  2020 " + std::string(1 << 20, 'x') + "\r\n");
        c.SendData("hello there, not a listing line\r\n");
        c.SendData("drwxr-xr-x   2 owner group     4096 Mar  3 10:00 .\r\n");
        c.SendData("drwxr-xr-x   2 owner group     4096 Mar  3 10:00 ..\r\n");
        // The size field isn't a number, so the whole line is skipped instead of being listed with
        // size 12.
        c.SendData("-rw-r--r--   1 owner group     12x4 Jan  1 12:00 bad size\r\n");
        // 5000000000 doesn't fit a 32-bit int, whose largest value is 2147483647. The entry is
        // kept, but with size 0.
        c.SendData("-rw-r--r--   1 owner group 5000000000 Jan  1  2020 huge.iso\r\n");
        // The name ends before " -> "; the link is listed as type 0 with the size from its own
        // line.
        c.SendData("lrwxrwxrwx   1 owner group       11 Jan  1 12:00 link -> target\r\n");
        c.SendData("01-16-02  11:14AM       <DIR>          dos folder\r\n");
        // This line ends in a bare line feed, which must do as a line end too.
        c.SendData("06-05-2003  03:19PM           1419 dos file.txt\n");
        // Names no real server lists: they would make GetFtpFile(name, name) write elsewhere.
        for (const char* name : {"../up1.txt", "..\\up2.txt", "sub/../../up3.txt", "/up4.txt", "\\up5.txt"})
            c.SendData(std::string("-rw-r--r--   1 owner group 3 Jan  1 12:00 ") + name + "\r\n");
        c.CloseData();
        c.Reply("226 done");
        while (c.ReadUntil("CWD")) c.Reply("250 fine");
    });
    ConnectScripted();
    auto entries = Listing();
    // Five of the fifteen lines remain; the names with path separators are among those dropped.
    std::map<std::string, std::pair<int, int>> want = {{"two  blanks.txt", {0, 1234}},
                                                       {"huge.iso", {0, 0}},
                                                       {"link", {0, 11}},
                                                       {"dos folder", {1, 0}},
                                                       {"dos file.txt", {0, 1419}}};
    EXPECT_EQ(entries, want);
    EXPECT_EQ(FtpConnected(), 1);
}

TEST_F(FtpTest, MlsdFactsGiveTypesAndSizes) {
    Script([](ScriptedServer::Connection& c) {
        // Announces MLST in the features, which makes the client list with MLSD instead of LIST.
        c.Login(true);
        if (!c.ReadUntil("EPSV") || !c.AnswerEpsv() || !c.ReadUntil("MLSD")) return;
        c.Reply("150 listing");
        if (!c.AcceptData()) return;
        // The entries for the folder itself and its parent are left out by their type.
        c.SendData("type=cdir;modify=20240101000000; .\r\ntype=pdir; ..\r\n");
        // One blank separates the facts from the name, so the second one belongs to the name.
        c.SendData("type=file;size=10;modify=20240101000000;  leading blank\r\n");
        // Fact names and values match in either case. sizd is not taken as the size, which stays
        // 0, and lines without a type or without facts are skipped.
        c.SendData("Type=DIR;sizd=4096; folder\r\nsize=5; no type\r\nno facts at all\r\n");
        c.CloseData();
        c.Reply("226 done");
        while (c.ReadUntil("CWD")) c.Reply("250 fine");
    });
    ConnectScripted();
    std::map<std::string, std::pair<int, int>> want = {{" leading blank", {0, 10}}, {"folder", {1, 0}}};
    EXPECT_EQ(Listing(), want);
}

TEST_F(FtpTest, DataConnectionsGoToTheControlPeerNotThePasvAddress) {
    Script([](ScriptedServer::Connection& c) {
        c.Login();
        if (!c.ReadUntil("EPSV")) return;
        // This refusal makes the client fall back to PASV.
        c.Reply("500 EPSV not understood");
        if (!c.ReadUntil("PASV")) return;
        // PASV sends the port as two bytes: 50000 becomes 195,80, since 195 * 256 + 80 is 50000.
        uint16_t port = c.Listen();
        // Another loopback address, where nothing listens: following it would fail.
        c.Reply("227 Entering Passive Mode (127,0,0,2," + std::to_string(port / 256) + "," +
                std::to_string(port % 256) + ")");
        if (!c.ReadUntil("LIST")) return;
        c.Reply("150 listing");
        if (!c.AcceptData()) return;
        c.SendData("-rw-r--r--   1 o g 3 Jan  1 12:00 reached.txt\r\n");
        c.CloseData();
        c.Reply("226 done");
        // EPSV was refused once: the next listing goes straight to PASV.
        if (!c.ReadUntil("PASV")) return;
        port = c.Listen();
        // A new port each time, and this reply has no parentheses, so the client must find the
        // numbers without them.
        c.Reply("227 =127,0,0,2," + std::to_string(port / 256) + "," + std::to_string(port % 256));
        if (!c.ReadUntil("LIST")) return;
        c.Reply("150 listing");
        if (!c.AcceptData()) return;
        c.CloseData();
        c.Reply("226 done");
        while (c.ReadUntil("CWD")) c.Reply("250 fine");
    });
    ConnectScripted();
    std::map<std::string, std::pair<int, int>> want = {{"reached.txt", {0, 3}}};
    EXPECT_EQ(Listing(), want);
    EXPECT_EQ(FtpFailed(), 0);
    EXPECT_EQ(FindFirstFtpEntry(), 0);  // empty, and no failure
    EXPECT_EQ(FtpFailed(), 0);
}

// Replies that never end: an endless multi-line reply, and one line without an end.
class HostileReplyTest : public FtpTest, public ::testing::WithParamInterface<int> {};

TEST_P(HostileReplyTest, EndsTheSessionWithoutHanging) {
    const int kind = GetParam();
    Script([kind](ScriptedServer::Connection& c) {
        // The greeting comes before any login, so this kind has to fail inside ConnectFtp. The
        // Read afterwards holds the connection open: the client must stop because of the length,
        // not because the server left.
        if (kind == 2) {  // a greeting of a mebibyte without a line end
            c.Send("220 " + std::string(1 << 20, 'g'));
            c.Read();
            return;
        }
        c.Login();
        if (!c.ReadUntil("CWD")) return;
        if (kind == 0) {
            c.Send("250-this reply goes on\r\n");
            // A multi-line reply ends with a line starting with "250 ". Neither line qualifies:
            // one has a hyphen, the other a leading blank. The loop stops when Send fails because
            // the client has closed.
            for (int i = 0; i < 200000 && c.Send("250-and on\r\n 250 but not the end\r\n"); ++i) {
            }
        } else {
            std::string lines;
            // This reply does end properly, but only after 2000 lines, about 12000 bytes, so the
            // limit must cover finished replies too.
            for (int i = 0; i < 2000; ++i) lines += "more\r\n";
            c.Send("250-many lines\r\n" + lines + "250 end\r\n");
        }
        c.Read();
    });
    if (kind == 2) {
        EXPECT_EQ(ConnectFtp(scripted->Address().c_str(), User, Password), 0);
    } else {
        ConnectScripted();
        // Sends the CWD that the script waits for before it misbehaves.
        EXPECT_EQ(SetFtpFolder("somewhere"), 0);
    }
    // After an overlong reply the client can't tell where the next one begins, so the session is
    // closed, not just the command failed.
    EXPECT_EQ(FtpConnected(), 0);
    EXPECT_EQ(FtpFailed(), 1);
    EXPECT_EQ(TakeString(FtpFailureText()), "The server's reply was too long.");
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileReplyTest, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace korvo::ftp
