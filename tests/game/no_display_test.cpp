// The game program started where no window can be shown: with no display named, or one that names
// no server, it must stop at once with a message naming the cause and exit status 1, not run on
// in a window nobody sees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/support.h"

extern char** environ;

namespace korvo::game {
namespace {

struct Outcome {
    bool exited = false;  // false: still running at the deadline (then killed)
    int status = -1;
    std::string output;  // standard output and standard error together
};

// Runs the game program with the environment of this test less `removed`, plus `added`, and waits
// up to `seconds` for it to end.
Outcome RunGame(const std::vector<std::string>& removed, const std::vector<std::string>& added, int seconds) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const std::string& r : removed) drop = drop || name == r;
        for (const std::string& a : added) drop = drop || name == a.substr(0, a.find('='));
        if (!drop) env.push_back(entry);
    }
    env.insert(env.end(), added.begin(), added.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::string program = KORVO_GAME_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    Outcome out;
    if (spawned != 0) {
        ADD_FAILURE() << "could not start " << program << ": " << std::strerror(spawned);
        close(fds[0]);
        return out;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0) break;
        char buffer[4096];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;  // the program has closed its output: it has ended
        out.output.append(buffer, size_t(n));
    }
    close(fds[0]);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &out.status, WNOHANG) == pid) {
            out.exited = true;
            return out;
        }
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &out.status, 0);
    return out;
}

struct NoDisplayCase {
    const char* name;
    std::vector<std::string> added;
};

TEST(NoDisplay, TheGameStopsWithItsCauseAndStatusOne) {
    korvo::test::ScratchFolder runtime;  // no Wayland compositor listens here
    // Silence the sound device and leak reports of sanitizer builds: only the start-up is looked at.
    const std::vector<std::string> common = {"XDG_RUNTIME_DIR=" + runtime.path(), "SDL_AUDIODRIVER=dummy",
                                             "KORVO_AUDIO=null", "ASAN_OPTIONS=detect_leaks=0"};
    // No X server listens on display 4711 of this machine.
    const NoDisplayCase cases[] = {
        {"no display named", {}},
        {"a display with no server", {"DISPLAY=:4711"}},
        {"the x11 driver asked for, no server", {"DISPLAY=:4711", "SDL_VIDEODRIVER=x11"}},
    };
    for (const NoDisplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> added = common;
        added.insert(added.end(), c.added.begin(), c.added.end());
        Outcome o = RunGame({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "KORVO_HEADLESS"}, added, 30);
        ASSERT_TRUE(o.exited) << "still running after 30 s; it printed:\n" << o.output;
        ASSERT_TRUE(WIFEXITED(o.status)) << o.output;
        EXPECT_EQ(WEXITSTATUS(o.status), 1) << o.output;
        EXPECT_NE(o.output.find("could not start"), std::string::npos) << o.output;
        EXPECT_NE(o.output.find("DISPLAY"), std::string::npos) << "the cause is not named:\n" << o.output;
    }
}

}  // namespace
}  // namespace korvo::game
