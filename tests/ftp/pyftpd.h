// Starts the pyftpdlib test server (tests/ftp/ftp_server.py) as a child process on 127.0.0.1 with
// a free port, a home folder and one user; stops it when it goes. Used by the FTP tests and the
// FTP benchmark. Header-only so that both can include it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

extern char** environ;

namespace korvo::test {

class PyFtpServer {
  public:
    PyFtpServer(const std::string& home, const std::string& user, const std::string& password) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string script = std::string(KORVO_SOURCE_DIR) + "/tests/ftp/ftp_server.py";
        std::string python = "/usr/bin/python3";
        char* argv[] = {python.data(),
                        script.data(),
                        const_cast<char*>(home.c_str()),
                        const_cast<char*>(user.c_str()),
                        const_cast<char*>(password.c_str()),
                        nullptr};
        if (posix_spawn(&pid, python.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toChild = in[1];
        // The first line is the port; the server needs a moment to start on a loaded machine.
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid > 0 && line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char c[64];
            ssize_t n = read(out[0], c, sizeof(c));
            if (n <= 0) break;
            line.append(c, size_t(n));
        }
        close(out[0]);
        int value = std::atoi(line.c_str());
        if (value > 0 && value < 65536) port_ = uint16_t(value);
    }
    ~PyFtpServer() {
        if (toChild >= 0) close(toChild);  // the server ends when its input closes
        if (pid <= 0) return;
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    PyFtpServer(const PyFtpServer&) = delete;
    PyFtpServer& operator=(const PyFtpServer&) = delete;

    bool Running() const { return port_ != 0; }
    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    pid_t pid = -1;
    int toChild = -1;
    uint16_t port_ = 0;
};

}  // namespace korvo::test
