// Shared memory with a second process, and programs: arguments split by the Windows rules, the
// program path never split, working folders, descriptors, watching, stopping and reaping only
// our own children, waiting, and documents handed to a recording stand-in for xdg-open.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "file/file_fixture.h"
#include "platform/os/files.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"

namespace korvo::file::test {
namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Waits up to five seconds for a file to appear (written by a child).
bool AppearsSoon(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        if (access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool EndsSoon(int pid) {
    for (int i = 0; i < 500; ++i) {
        if (ProgramRunning(pid) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class ProgramTest : public FileTest {
  protected:
    void SetUp() override {
        FileTest::SetUp();
        // The child program, copied under a folder whose name holds a blank.
        Folder("my programs");
        ASSERT_EQ(os::CopyFileNoReplace(KORVO_TEST_CHILD, root.File("my programs/child")),
                  os::PlaceResult::Done);
        child = root.File("my programs/child");
    }
    // Runs the child to the end: its process id.
    int RunToEnd(const char* parameters, const char* folder) {
        const int pid = ExecuteProgram("my programs\\child", parameters, folder);
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(EndsSoon(pid));
        return pid;
    }
    std::string child;
};

TEST(CommandLine, SplitsByTheWindowsRules) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"  a   b\tc ", {"a", "b", "c"}},
        {"\"quoted arg\" plain", {"quoted arg", "plain"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"C:\\dir\\file.txt", {"C:\\dir\\file.txt"}},
        {"\"\"", {""}},
        {"x\"\"y", {"xy"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"ab\"c d\"ef", {"abc def"}},
    };
    for (const Case& c : cases) EXPECT_EQ(os::SplitCommandLine(c.text), c.args) << c.text;
}

TEST_F(ProgramTest, ArgumentsAndWorkingFolders) {
    RunToEnd("record out.txt \"quoted arg\" a\\\"b \"\" last", "");
    EXPECT_EQ(Lines(root.File("out.txt")),
              (std::vector<std::string>{root.path(), "quoted arg", "a\"b", "", "last"}));

    Folder("work");
    RunToEnd("record out.txt", "work");
    EXPECT_EQ(Lines(root.File("work/out.txt")), std::vector<std::string>{root.File("work")});
    Folder("abs");
    RunToEnd("record out.txt", root.File("abs").c_str());
    EXPECT_EQ(Lines(root.File("abs/out.txt")), std::vector<std::string>{root.File("abs")});
    RunToEnd("record out.txt", "C:\\work");
    EXPECT_EQ(Lines(root.File("work/out.txt")), std::vector<std::string>{root.File("work")});

    EXPECT_EQ(ExecuteProgram("my programs\\child", "record x.txt", "missing"), 0);
    EXPECT_EQ(ExecuteProgram("my programs\\nothing", "", ""), 0);
    EXPECT_EQ(ExecuteProgram("", "", ""), 0);
    // The program text is one argument: a blank in it splits nothing.
    Write("my", "#!/bin/sh\necho wrong > wrong.txt\n");
    ASSERT_EQ(chmod(root.File("my").c_str(), 0755), 0);
    RunToEnd("record blank.txt", "");
    EXPECT_FALSE(Exists("wrong.txt"));
    EXPECT_TRUE(Exists("blank.txt"));
    EXPECT_EQ(Error(), 0);
}

TEST_F(ProgramTest, ChildrenGetDescriptorsZeroToTwoOnly) {
    const int leaked = open(root.path().c_str(), O_RDONLY);  // inheritable
    ASSERT_GE(leaked, 3);
    RunToEnd("fds fds.txt", "");
    close(leaked);
    EXPECT_EQ(Lines(root.File("fds.txt")), (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(ProgramTest, RunningStoppingAndReapingOnlyOurChildren) {
    EXPECT_EQ(ProgramRunning(0), 0);
    StopProgram(0);
    const int pid = ExecuteProgram("my programs\\child", "sleep 300", "");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ProgramRunning(pid), 1);
    EXPECT_TRUE(EndsSoon(pid));
    // Reaped: no zombie is left behind.
    EXPECT_NE(access(("/proc/" + std::to_string(pid)).c_str(), F_OK), 0);
    StopProgram(pid);  // an id no longer ours is never signalled

    const int sleeper = ExecuteProgramWithPriority("my programs\\child", "sleep 20000", "", 1);
    ASSERT_GT(sleeper, 0);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(sleeper));
    if (geteuid() == 0) {
        EXPECT_EQ(nice, -5);
    }
    StopProgram(sleeper);
    EXPECT_TRUE(EndsSoon(sleeper));

    // A process this module did not start is left alone.
    os::SpawnRequest r;
    r.program = child;
    r.arguments = {"sleep", "20000"};
    const int foreign = os::SpawnProcess(r);
    ASSERT_GT(foreign, 0);
    EXPECT_EQ(ProgramRunning(foreign), 0);
    StopProgram(foreign);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(os::PollChild(foreign), os::ChildState::Running);
    kill(foreign, SIGKILL);
    waitpid(foreign, nullptr, 0);
    EXPECT_EQ(ProgramRunning(getpid()), 0);
}

TEST_F(ProgramTest, ExecuteFileStartsProgramsAndHandsDocumentsToTheOpener) {
    // A stand-in for xdg-open, first on PATH, records what it is given.
    Folder("bin");
    Write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$KORVO_OPENER_LOG\"\n");
    ASSERT_EQ(chmod(root.File("bin/xdg-open").c_str(), 0755), 0);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (root.File("bin") + ":" + oldPath).c_str(), 1);
    setenv("KORVO_OPENER_LOG", root.File("opener.log").c_str(), 1);
    Write("report.txt", "a document");

    EXPECT_EQ(ExecuteFileAndWait("report.txt", "ignored", "", 1), 1);
    EXPECT_EQ(Lines(root.File("opener.log")), std::vector<std::string>{root.File("report.txt")});
    EXPECT_EQ(ExecuteFile("my programs\\child", "record run.txt \"two words\"", ""), 1);
    ASSERT_TRUE(AppearsSoon(root.File("run.txt")));
    EXPECT_EQ(ExecuteFile("missing.txt", "", ""), 0);
    EXPECT_EQ(ExecuteFile("report.txt", "", "no folder"), 0);

    // Without waiting it returns while the program still runs; while waiting, a closed window
    // ends the wait: each child below ends only once it is let go.
    EXPECT_EQ(ExecuteFileAndWait("my programs\\child", "await go1 done1", "", 0), 1);
    core->pumpMessages = [] { return 1; };
    EXPECT_EQ(ExecuteFileAndWait("my programs\\child", "await go2 done2", "", 1), 1);
    EXPECT_NE(access(root.File("done1").c_str(), F_OK), 0);
    EXPECT_NE(access(root.File("done2").c_str(), F_OK), 0);
    Write("go1", "");
    Write("go2", "");
    EXPECT_TRUE(AppearsSoon(root.File("done1")));
    EXPECT_TRUE(AppearsSoon(root.File("done2")));
    core->pumpMessages = [] { return 0; };
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ExecuteFileAndWait("my programs\\child", "sleep 200", "", 1), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    setenv("PATH", oldPath.c_str(), 1);
    unsetenv("KORVO_OPENER_LOG");
}

TEST_F(ProgramTest, SharedMemoryBetweenProcesses) {
    const std::string name = "Local\\korvo test " + std::to_string(getpid());
    const std::string fresh = name + " fresh";
    EXPECT_EQ(ReadSharedInteger(fresh.c_str()), 0);
    EXPECT_EQ(Take(ReadSharedString(fresh.c_str())), "");
    EXPECT_TRUE(os::SharedMemoryExists(fresh));  // a zero-filled object of that name stays

    const std::string thousand(1000, 'k');
    WriteSharedInteger(name.c_str(), -77);
    WriteSharedString(name.c_str(), thousand.c_str());
    WriteSharedString(name.c_str(), std::string(1001, 'z').c_str());  // too long: nothing stored
    WriteSharedString(name.c_str(), nullptr);
    const std::string args = "shm-read \"" + name + "\" shm.txt";
    RunToEnd(args.c_str(), "");
    EXPECT_EQ(Lines(root.File("shm.txt")), (std::vector<std::string>{"-77", thousand}));

    // The second process writes under a new name that no one else uses and ends: the block goes
    // with its last user.
    const std::string theirs = name + " theirs";
    const std::string write = "shm-write \"" + theirs + "\" 12 hello";
    RunToEnd(write.c_str(), "");
    EXPECT_FALSE(os::SharedMemoryExists(theirs));
    EXPECT_TRUE(os::SharedMemoryExists(name));  // ours lives until this process lets go

    // An object another program left under 1024 bytes is grown before use.
    {
        os::SharedMemory small = os::SharedMemory::Open(name + " small", 16);
        ASSERT_TRUE(small.valid());
        EXPECT_EQ(small.size(), 16u);
        std::memset(small.data(), 'q', 16);
    }
    EXPECT_EQ(Take(ReadSharedStringTwin(nullptr, (name + " small").c_str())), std::string(8, 'q'));
    os::SharedMemory grown = os::SharedMemory::Open(name + " small", 1024);
    ASSERT_EQ(grown.size(), 1024u);
    // A text without a NUL is read up to the object's end and no further.
    std::memset(grown.data(), 'q', 1024);
    EXPECT_EQ(Take(ReadSharedString((name + " small").c_str())), std::string(1016, 'q'));
    char* previous = ReadSharedString(name.c_str());
    EXPECT_EQ(Take(ReadSharedStringTwin(previous, name.c_str())), thousand);
}

TEST_F(ProgramTest, ASharedBlockLivesWhileAnyProgramHoldsIt) {
    // The child makes the block and writes 42; this process opens it and reads 42; the child writes
    // 43 and ends; the block is still here with 43 until this process lets go too.
    const std::string name = "korvo held " + std::to_string(getpid());
    ASSERT_FALSE(os::SharedMemoryExists(name));
    const std::string args = "shm-hold \"" + name + "\" 42 43 ready go";
    const int pid = ExecuteProgram("my programs\\child", args.c_str(), "");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(AppearsSoon(root.File("ready")));
    EXPECT_EQ(ReadSharedInteger(name.c_str()), 42);
    Write("go", "");
    EXPECT_TRUE(EndsSoon(pid));
    EXPECT_EQ(ReadSharedInteger(name.c_str()), 43);
    EXPECT_TRUE(os::SharedMemoryExists(name));
    WriteSharedString(name.c_str(), "still here");
    EXPECT_EQ(Take(ReadSharedString(name.c_str())), "still here");

    // The last user lets go (the module's end): the name goes, and a new use starts afresh.
    Destructor();
    EXPECT_FALSE(os::SharedMemoryExists(name));
    EXPECT_EQ(ReadSharedInteger(name.c_str()), 0);
    Destructor();

    // A block whose only user was killed (and so never let go) is not kept alive by its name.
    const std::string killed = name + " killed";
    const std::string hold = "shm-hold \"" + killed + "\" 7 8 ready2 never";
    const int holder = ExecuteProgram("my programs\\child", hold.c_str(), "");
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(AppearsSoon(root.File("ready2")));
    kill(holder, SIGKILL);
    EXPECT_TRUE(EndsSoon(holder));
    EXPECT_TRUE(os::SharedMemoryExists(killed));
    EXPECT_EQ(ReadSharedInteger(killed.c_str()), 0);
    Destructor();
    EXPECT_FALSE(os::SharedMemoryExists(killed));
}

}  // namespace
}  // namespace korvo::file::test
