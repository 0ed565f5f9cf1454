// Splitting parameters by the Windows rules, posix_spawn with a clean descriptor table, and child
// watching through waitpid and process descriptors.
#include "platform/os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/os.h"

// Turns a parameters text into arguments, starts a program from an argument list and follows the
// child by its id. The functions share no state: the id from SpawnProcess is what PollChild,
// WaitForChild and SignalProcess take. Finding that a child has ended also reaps it, so that
// answer comes once and the caller has to remember it.
extern char** environ;

namespace korvo::os {

// One pass of the outer loop skips blanks and gathers one argument, so repeated or trailing blanks
// add nothing. An unclosed quote runs to the end of the text.
std::vector<std::string> SplitCommandLine(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    for (;;) {
        while (i < n && blank(text[i])) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !blank(text[i]))) {
            if (text[i] == '\\') {
                size_t slashes = 0;
                while (i < n && text[i] == '\\') ++slashes, ++i;
                if (i < n && text[i] == '"') {
                    // Three backslashes before a quote give 3 / 2 = 1 backslash and, the count
                    // being odd, a literal quote.
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg += '"';
                        ++i;
                    }
                    // An even count leaves the quote to the grouping below.
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (text[i] == '"') {
                // "a""b" gives a"b: the doubled quote is taken as a pair, and the grouping stays
                // open.
                if (quoted && i + 1 < n && text[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += text[i++];
        }
        // Pushed even when empty, so that "" passes an empty argument.
        out.push_back(std::move(arg));
    }
    return out;
}

int SpawnProcess(const SpawnRequest& request) {
    if (request.program.empty()) {
        errno = ENOENT;
        return -1;
    }
    std::vector<std::string> args;
    args.push_back(request.program);
    args.insert(args.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv;
    // The pointers reach into the strings of args, which must be complete by now and outlive the
    // spawn call.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Only standard input, output and error go to the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!request.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, request.workingFolder.c_str());
    // Blocked and ignored signals would otherwise carry over into the new program.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const bool path = request.program.find('/') != std::string::npos;
    int r = path ? posix_spawn(&pid, request.program.c_str(), &actions, &attr, argv.data(), environ)
                 : posix_spawnp(&pid, request.program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error instead of setting errno.
    if (r != 0) {
        errno = r;
        return -1;
    }
    // The result is not checked: a refused change leaves the child running at its inherited
    // priority.
    if (request.niceness != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(pid), request.niceness);
    return pid;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

ChildState PollChild(int pid) {
    // waitpid reads 0 and negative ids as groups or any child, and could reap an unrelated one.
    if (pid <= 0) return ChildState::Unknown;
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0) return ChildState::Running;
    if (r == pid) return ChildState::Ended;
    return ChildState::Unknown;
}

bool WaitForChild(int pid, int milliseconds) {
    ChildState s = PollChild(pid);
    if (s != ChildState::Running) return true;
    // A process descriptor turns readable when the child ends: the wait sleeps in poll.
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, milliseconds) < 0 && errno == EINTR) {
        }
        close(fd);
    } else {
        // Without a descriptor this naps 10 ms at most, so false can come before the full time has
        // passed.
        SleepMilliseconds(static_cast<uint32_t>(milliseconds < 10 ? milliseconds : 10));
    }
    // poll only reports the end; this call reaps the child.
    return PollChild(pid) != ChildState::Running;
}

// kill would send to whole process groups for an id of 0 or below.
bool SignalProcess(int pid, int signal) { return pid > 0 && kill(pid, signal) == 0; }

}  // namespace korvo::os
