// Set-up of the multiplayer tests: the module brought up in this process on a free loopback port
// (discovery through 127.255.255.255), silent warnings recorded, and other programs of a session
// started from the peer program, driven one command line at a time.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/checklist.h"
#include "core/core_data.h"
#include "core/errors.h"
#include "memblock/memblock.h"
#include "multiplayer/multiplayer.h"
#include "multiplayer/multiplayer_internal.h"
#include "platform/net/net_fixture.h"
#include "platform/os/os.h"

extern char** environ;

namespace korvo::test {

inline std::vector<int32_t>& Warnings() {
    static std::vector<int32_t> w;
    return w;
}
inline bool Warned(int32_t code) {
    for (int32_t w : Warnings())
        if (w == code) return true;
    return false;
}

// The number in a peer's "ok N" answer; -999 for any other line.
inline int Answer(const std::string& line) {
    std::istringstream in(line);
    std::string ok;
    int v = -999;
    in >> ok >> v;
    return ok == "ok" ? v : -999;
}

// Another program of the session: the peer program, spoken to through its standard streams.
class Peer {
  public:
    Peer() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char path[] = KORVO_TEST_NET_PEER;
        char* argv[] = {path, nullptr};
        if (posix_spawn(&pid_, path, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        fcntl(to_, F_SETFD, FD_CLOEXEC);
        fcntl(from_, F_SETFD, FD_CLOEXEC);
    }
    ~Peer() {
        if (pid_ > 0) {
            (void)!write(to_, "quit\n", 5);
            for (int i = 0; i < 300 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Kill();
        }
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool running() const { return pid_ > 0; }

    // Sends one command and returns its answer line ("timeout" when none comes in time).
    std::string Do(const std::string& command, int timeoutMs = 20000) {
        if (!Start(command)) return "dead";
        return Finish(timeoutMs);
    }
    // Sends a command without waiting; Finish reads its answer.
    bool Start(const std::string& command) {
        const std::string line = command + "\n";
        return pid_ > 0 && write(to_, line.data(), line.size()) == ssize_t(line.size());
    }
    std::string Finish(int timeoutMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string answer = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return answer;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "timeout";
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(from_, chunk, sizeof chunk);
            if (n <= 0) return "dead";
            buffer_.append(chunk, size_t(n));
        }
    }

    // Ends the program at once: no goodbye reaches the session.
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string buffer_;
};

// The index a peer program's own checklist gives its one local player ("name:index:id:local:
// server" rows after the count), or 0 when it lists none.
inline int LocalIndexOn(Peer& peer) {
    std::istringstream listed(peer.Do("players"));
    std::string word;
    while (listed >> word) {
        if (word.size() <= 4 || word.compare(word.size() - 4, 4, ":1:0") != 0) continue;
        const size_t first = word.find(':');
        return std::atoi(word.c_str() + first + 1);
    }
    return 0;
}

// The engine's millisecond clock at real speed plus what the test moves it on by: the session
// timers of a host in this program read it, so a long wait takes no time. Held, it stands still
// but for what the test moves it on by, so that no timer ends however slow the machine is.
class ShiftedClock {
  public:
    explicit ShiftedClock(bool held = false) : start_(held ? Real() : 0), held_(held) {
        os::SetMillisecondSource([this] { return (held_ ? start_ : Real()) + offset_.load(); });
    }
    ~ShiftedClock() { os::SetMillisecondSource(nullptr); }
    ShiftedClock(const ShiftedClock&) = delete;
    ShiftedClock& operator=(const ShiftedClock&) = delete;
    void Advance(uint32_t ms) { offset_ += ms; }

  private:
    static uint32_t Real() {
        using namespace std::chrono;
        return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    const uint32_t start_;
    const bool held_;
    std::atomic<uint32_t> offset_{0};
};

class MultiplayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        port = FreeUdpPort();
        ASSERT_NE(port, 0);
        setenv("KORVO_NET_PORT", std::to_string(port).c_str(), 1);
        setenv("KORVO_NET_BROADCAST", "127.255.255.255", 1);
        setenv("KORVO_TEST_LIST_WAIT", "400", 1);
        unsetenv("KORVO_NET_TIMEOUT");
        unsetenv("KORVO_NET_BIND");
        ResetCoreData();
        record = 0;
        RegisterErrorRecord(&record);
        Warnings().clear();
        multiplayer::SetWarningSink([](int32_t code) { Warnings().push_back(code); });
        multiplayer::SetListWaitMs(400);
        multiplayer::Constructor();
        multiplayer::SetErrorHandler(&record);
        multiplayer::PassCoreData(GetCoreData());
    }
    void TearDown() override {
        multiplayer::CloseNetGame();  // frees the player indices too
        multiplayer::Destructor();
        memblock::Destructor();  // the scratch memblock and any a test made
        multiplayer::OverrideServices(nullptr, nullptr);
        multiplayer::SetWarningSink(nullptr);
        FreeChecklist();
    }

    static const ChecklistEntry& Row(int i) { return GetCoreData()->checklistEntries[i]; }
    static int Count() { return GetCoreData()->checklistCount; }

    // Takes messages until one arrives or `ms` pass.
    static bool NextMessage(int ms = 5000) {
        return WaitFor(
            [] {
                multiplayer::GetNetMessage();
                return multiplayer::CurrentNetMessageType() != 0;
            },
            ms);
    }
    template <class F>
    static int PollFor(F f, int ms = 8000) {
        int v = 0;
        WaitFor([&] { return (v = f()) != 0; }, ms);
        return v;
    }
    // A peer program joins with its one player "d" and then destroys it, the host seeing both:
    // a member of the session waiting to make another. The host's index of that first player, or
    // 0 when a step failed.
    static int JoinThenDestroyOwnPlayer(Peer& d) {
        if (Answer(d.Do("join 1 d")) != 1) return 0;
        const int first = PollFor(multiplayer::NetPlayerCreated);
        const int own = LocalIndexOn(d);
        if (first <= 0 || own <= 0) return 0;
        if (Answer(d.Do("destroy " + std::to_string(own))) != 0) return 0;
        return PollFor(multiplayer::NetPlayerDestroyed) == first ? first : 0;
    }

    uint16_t port = 0;
    int32_t record = 0;
};

}  // namespace korvo::test
