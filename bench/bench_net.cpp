// Multiplayer messages between programs on 127.0.0.1. This program hosts the session through the
// multiplayer module and starts copies of itself as the other programs (`--net-peer ...`).
//   RoundTrip/*: one message to an echoing program and its echo back (time per round trip).
//   Stream/*:    100 messages in flight at once to the echoing program (messages per second,
//                both directions counted).
//   EightPrograms/rate: eight programs each send 2000 guaranteed 16-byte memblock messages to
//                all, at `rate` messages per second each (0: as fast as they can, which measures
//                throughput and queueing); deliveries per second, median one-way latency seen by
//                the host and by the others, the host's processor time per second.
//   WaitingMemory: a program sends 200 000 guaranteed integers (12-byte messages) that the host
//                leaves waiting; the host's heap per waiting message, in the session and in the
//                module's queue, beside what the waiting cap charges for each.
//   Discovery:   the bytes of an answer to a padded and to a bare query for a 255-character
//                session name, and what 1000 bare queries from one address draw.
// Integers go as type 1, guaranteed or not; memblocks as type 4 of 64 KiB.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "memblock/memblock.h"
#include "multiplayer/multiplayer.h"
#include "multiplayer/multiplayer_internal.h"
#include "platform/net/protocol.h"

extern char** environ;

namespace {

using namespace korvo;
using namespace korvo::multiplayer;
using Clock = std::chrono::steady_clock;
namespace protocol = korvo::net::protocol;

int32_t errorRecord = 0;
uint16_t benchPort = 0;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void BringUp() {
    ResetCoreData();
    RegisterErrorRecord(&errorRecord);
    SetListWaitMs(300);
    Constructor();
    SetErrorHandler(&errorRecord);
    PassCoreData(GetCoreData());
}

uint16_t FreePort() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// ---- The other programs ------------------------------------------------------------------------

void Resend(int to, int guaranteed) {
    const CurrentNetMessage& c = Module().current;
    if (c.type == 1 || c.type == 2) {
        uint8_t v[4];
        std::memcpy(v, &c.value, 4);
        SendNetMessage(c.type, to, v, 4, guaranteed);
    } else {
        SendNetMessage(c.type, to, c.payload.data(), int64_t(c.payload.size()), guaranteed);
    }
}

bool JoinAt(uint16_t port, const char* name) {
    const std::string address = "127.0.0.1:" + std::to_string(port);
    for (int attempt = 0; attempt < 50 && !NetGameExists(); ++attempt) {
        SetNetConnection(1, address.c_str());
        JoinNetGame(1, name);
    }
    return NetGameExists() != 0;
}

// Echoes every message to its sender until the session ends.
int RunEcho(uint16_t port, int guaranteed) {
    if (!JoinAt(port, "echo")) return 1;
    for (;;) {
        GetNetMessage();
        if (CurrentNetMessageType()) {
            Resend(NetMessagePlayerFrom(), guaranteed);
            continue;
        }
        if (NetGameLost() || !NetGameExists()) return 0;
        std::this_thread::yield();
    }
}

struct Stamp {
    int64_t sent;
    int32_t sender, seq;
};

// When the current message is a stamp, adds its travel time to `latencies` and says so.
bool TakeStamp(const CurrentNetMessage& c, std::vector<int64_t>& latencies) {
    if (c.type != 4 || c.payload.size() != sizeof(Stamp)) return false;
    Stamp s;
    std::memcpy(&s, c.payload.data(), sizeof s);
    latencies.push_back(NowNs() - s.sent);
    return true;
}

// Sends to all what is due by now: everything left in bursts of 20 when `rate` is 0, otherwise
// as many as `rate` per second since `start` allow. Returns the new count sent.
int SendDue(int sent, int count, int rate, Clock::time_point start) {
    int due = count;
    if (rate > 0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        due = std::min(count, int(elapsed * rate) + 1);
    }
    for (int burst = 0; burst < 20 && sent < due; ++burst, ++sent) {
        Stamp s{NowNs(), 0, sent};
        SendNetMessage(4, 0, reinterpret_cast<const uint8_t*>(&s), sizeof s, 1);
    }
    return sent;
}

// Waits for the start word, sends `count` stamped messages to all in bursts while taking what
// arrives, then keeps taking until every other program's messages are in; prints what it saw.
int RunAll(uint16_t port, int count, int programs, int rate) {
    if (!JoinAt(port, "all")) return 1;
    std::printf("joined\n");
    std::fflush(stdout);
    std::vector<int64_t> latencies;
    latencies.reserve(size_t(count) * size_t(programs));
    bool started = false;
    int sent = 0;
    int64_t received = 0;
    const int64_t expected = int64_t(count) * (programs - 1);
    auto lastArrival = Clock::now();
    auto startedAt = Clock::now();
    while (NetGameExists()) {
        GetNetMessage();
        const CurrentNetMessage& c = Module().current;
        if (c.type == 1 && NetMessageInteger() == -7 && !started) {
            started = true;
            startedAt = Clock::now();
        }
        if (TakeStamp(c, latencies)) {
            ++received;
            lastArrival = Clock::now();
        }
        if (started) sent = SendDue(sent, count, rate, startedAt);
        if (started && sent == count &&
            (received >= expected || Clock::now() - lastArrival > std::chrono::seconds(5)))
            break;
        if (!c.type) std::this_thread::sleep_for(std::chrono::microseconds(100));  // idle: no spinning
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies.empty() ? 0.0 : double(latencies[latencies.size() / 2]) / 1000.0;
    std::printf("done %lld %.1f\n", static_cast<long long>(received), median);
    std::fflush(stdout);
    while (NetGameExists() && !NetGameLost()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}

// Sends `count` guaranteed integers to all (the host's player alone), then waits until the session
// ends.
int RunFlood(uint16_t port, int count) {
    if (!JoinAt(port, "flood")) return 1;
    static const uint8_t value[4] = {1, 2, 3, 4};
    for (int i = 0; i < count && NetGameExists(); ++i)
        SendNetMessage(1, 0, value, 4, 1);  // to the host alone
    std::printf("sent\n");
    std::fflush(stdout);
    while (NetGameExists() && !NetGameLost()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}

// ---- Starting them ---------------------------------------------------------------------------

class Program {
  public:
    explicit Program(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> all = {"/proc/self/exe"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        from_ = out[0];
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (from_ >= 0) close(from_);
    }
    // The next line it prints, pumping this program's session meanwhile.
    std::string Line(int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            const size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, 2) > 0) {
                char chunk[512];
                const ssize_t n = read(from_, chunk, sizeof chunk);
                if (n <= 0) return "";
                buffer_.append(chunk, size_t(n));
            }
        }
        return "";
    }

  private:
    pid_t pid_ = -1;
    int from_ = -1;
    std::string buffer_;
};

// A session hosted here with one echoing program joined; the echo's player index.
int HostWithEcho(int guaranteed, std::unique_ptr<Program>* echo) {
    BringUp();
    CreateNetGame("bench", "host", 8);
    *echo = std::make_unique<Program>(std::vector<std::string>{
        "--net-peer", "echo", std::to_string(benchPort), std::to_string(guaranteed)});
    int peer = 0;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!peer && Clock::now() < end) {
        peer = NetPlayerCreated();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return peer;
}

// HostWithEcho for a benchmark: 0, with the benchmark skipped, when the echo did not join.
int JoinEcho(benchmark::State& state, int guaranteed, std::unique_ptr<Program>* echo) {
    const int peer = HostWithEcho(guaranteed, echo);
    if (!peer) state.SkipWithError("the echoing program did not join");
    return peer;
}

// Integers as type 1 (guaranteed or not, which the integer command never is); memblocks through
// SendNetMessageMemblock from memblock 1.
void Send(int type, int to, int size, int guaranteed) {
    static const uint8_t value[4] = {1, 2, 3, 4};
    if (type == 1) return SendNetMessage(1, to, value, 4, guaranteed);
    if (memblock::GetMemblockSize(1) != size) {
        if (memblock::MemblockExists(1)) memblock::DeleteMemblock(1);
        memblock::MakeMemblock(1, size);
    }
    SendNetMessageMemblock(to, 1, guaranteed);
}

bool Take() {
    GetNetMessage();
    return CurrentNetMessageType() != 0;
}

// args: type (1 integer, 4 memblock), size, guaranteed
void RoundTrip(benchmark::State& state) {
    const int type = int(state.range(0)), size = int(state.range(1)), guaranteed = int(state.range(2));
    std::unique_ptr<Program> echo;
    const int peer = JoinEcho(state, guaranteed, &echo);
    if (!peer) return;
    int64_t lost = 0;
    for (auto _ : state) {
        Send(type, peer, size, guaranteed);
        const auto end = Clock::now() + std::chrono::milliseconds(500);
        while (!Take())
            if (Clock::now() > end) {
                ++lost;
                break;
            }
    }
    state.counters["lost"] = double(lost);
    CloseNetGame();
}

void Stream(benchmark::State& state) {
    const int type = int(state.range(0)), size = int(state.range(1)), guaranteed = int(state.range(2));
    std::unique_ptr<Program> echo;
    const int peer = JoinEcho(state, guaranteed, &echo);
    if (!peer) return;
    constexpr int Window = 100;
    int64_t back = 0;
    for (auto _ : state) {
        for (int i = 0; i < Window; ++i) Send(type, peer, size, guaranteed);
        int got = 0;
        const auto end = Clock::now() + std::chrono::seconds(2);
        while (got < Window && Clock::now() < end)
            if (Take()) ++got;
        back += got;
    }
    state.SetItemsProcessed(back * 2);
    state.counters["delivered"] = benchmark::Counter(double(back) / double(state.iterations() * Window));
    CloseNetGame();
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void EightPrograms(benchmark::State& state) {
    constexpr int Programs = 8, Count = 2000;
    const int rate = int(state.range(0));
    for (auto _ : state) {
        BringUp();
        CreateNetGame("bench", "host", 16);
        std::vector<std::unique_ptr<Program>> others;
        for (int i = 1; i < Programs; ++i)
            others.push_back(std::make_unique<Program>(std::vector<std::string>{
                "--net-peer", "all", std::to_string(benchPort), std::to_string(Count),
                std::to_string(Programs), std::to_string(rate)}));
        int joined = 0;
        for (auto& p : others) joined += p->Line(20000) == "joined" ? 1 : 0;
        const auto listedEnd = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < listedEnd) {
            ListNetPlayers();
            if (GetCoreData()->checklistCount == Programs) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (joined != Programs - 1) {
            state.SkipWithError("not every program joined");
            break;
        }
        const double cpuStart = CpuSeconds();
        const int64_t start = NowNs();
        SendNetMessage(1, 0, reinterpret_cast<const uint8_t*>("\xF9\xFF\xFF\xFF"), 4, 1);  // -7: start
        std::vector<int64_t> latencies;
        int sent = 0;
        int64_t received = 0;
        const int64_t expected = int64_t(Count) * (Programs - 1);
        auto lastArrival = Clock::now();
        const auto startedAt = Clock::now();
        while (sent < Count ||
               (received < expected && Clock::now() - lastArrival < std::chrono::seconds(5))) {
            GetNetMessage();
            const CurrentNetMessage& c = Module().current;
            if (TakeStamp(c, latencies)) {
                ++received;
                lastArrival = Clock::now();
            }
            sent = SendDue(sent, Count, rate, startedAt);
            if (!c.type) std::this_thread::sleep_for(std::chrono::microseconds(100));  // idle: no spinning
        }
        int64_t total = received;
        double medianSum = 0;
        int reports = 0;
        int64_t lastDone = NowNs();
        for (auto& p : others) {
            const std::string line = p->Line(30000);
            long long got = 0;
            double median = 0;
            if (std::sscanf(line.c_str(), "done %lld %lf", &got, &median) == 2) {
                total += got;
                medianSum += median;
                ++reports;
            }
        }
        lastDone = NowNs();
        const double seconds = double(lastDone - start) / 1e9;
        const double cpu = CpuSeconds() - cpuStart;
        std::sort(latencies.begin(), latencies.end());
        state.counters["delivered/s"] = double(total) / seconds;
        state.counters["delivered"] = double(total) / double(expected * Programs);
        state.counters["host_latency_us"] =
            latencies.empty() ? 0 : double(latencies[latencies.size() / 2]) / 1000.0;
        state.counters["peer_latency_us"] = reports ? medianSum / reports : 0;
        state.counters["host_cpu_%"] = 100.0 * cpu / seconds;
        CloseNetGame();
    }
}

size_t HeapInUse() { return mallinfo2().uordblks; }

void WaitingMemory(benchmark::State& state) {
    constexpr int Count = 200000;
    for (auto _ : state) {
        BringUp();
        CreateNetGame("bench", "host", 8);
        Program flood({"--net-peer", "flood", std::to_string(benchPort), std::to_string(Count)});
        const auto joinEnd = Clock::now() + std::chrono::seconds(20);
        while (!NetPlayerCreated() && Clock::now() < joinEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        malloc_trim(0);
        const size_t before = HeapInUse();
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Module().session && Module().session->WaitingMessages() < size_t(Count) && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const size_t waiting = Module().session ? Module().session->WaitingMessages() : 0;
        if (waiting < size_t(Count)) {
            state.SkipWithError("not every message arrived");
            CloseNetGame();
            break;
        }
        const size_t inSession = HeapInUse();
        ReceiveNetMessages();  // into the module's queue, as GetNetMessage takes them
        const size_t inQueue = HeapInUse();
        state.counters["session_bytes_per_msg"] = double(inSession - before) / double(waiting);
        state.counters["queue_bytes_per_msg"] = double(inQueue - before) / double(Module().queue.size());
        state.counters["charged_per_msg"] = double(net::WaitingCharge(12));
        state.counters["cap_msgs"] = double(net::MaxWaitingBytes / net::WaitingCharge(12));
        CloseNetGame();
    }
}

// The answers a host gives to raw queries from one socket on 127.0.0.2.
void Discovery(benchmark::State& state) {
    for (auto _ : state) {
        BringUp();
        CreateNetGame(std::string(255, 'n').c_str(), "host", 8);
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(benchPort);
        bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from);
        protocol::Query q;
        q.app = ApplicationGuid;
        std::vector<uint8_t> padded = protocol::EncodeQuery(q), bare = padded;
        bare.resize(protocol::QueryBytes);
        auto send = [&](const std::vector<uint8_t>& b) {
            sendto(s, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        };
        // Answer bytes until `ms` pass without one.
        auto drain = [&](int ms, size_t* count) {
            size_t bytes = 0;
            for (;;) {
                pollfd p{s, POLLIN, 0};
                if (poll(&p, 1, ms) <= 0) return bytes;
                uint8_t buffer[2048];
                const ssize_t n = recv(s, buffer, sizeof buffer, 0);
                if (n > 0) bytes += size_t(n), ++*count;
            }
        };
        size_t answers = 0;
        send(padded);
        const size_t paddedAnswer = drain(300, &answers);
        send(bare);
        const size_t bareAnswer = drain(300, &answers);
        std::this_thread::sleep_for(std::chrono::seconds(3));  // the address's allowance back
        answers = 0;
        const auto start = Clock::now();
        for (int i = 0; i < 1000; ++i) {
            send(bare);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const size_t floodBytes = drain(300, &answers);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        close(s);
        state.counters["padded_ratio"] = double(paddedAnswer) / double(padded.size());
        state.counters["bare_ratio"] = double(bareAnswer) / double(bare.size());
        state.counters["flood_answers"] = double(answers);
        state.counters["flood_bytes_out_per_in"] = double(floodBytes) / double(1000 * bare.size());
        state.counters["flood_seconds"] = seconds;
        CloseNetGame();
    }
}

// The messages both measures send: a 4-byte integer unguaranteed and guaranteed, and a guaranteed
// 64 KiB memblock.
void MessageKinds(benchmark::internal::Benchmark* b) {
    b->ArgNames({"type", "bytes", "guaranteed"})->Args({1, 4, 0})->Args({1, 4, 1})->Args({4, 65536, 1});
    b->MinTime(1.0);
}

BENCHMARK(RoundTrip)->Apply(MessageKinds)->Unit(benchmark::kMicrosecond);
BENCHMARK(Stream)->Apply(MessageKinds)->Unit(benchmark::kMillisecond);
BENCHMARK(WaitingMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Discovery)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(EightPrograms)->ArgName("rate")->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--net-peer") == 0) {
        BringUp();
        const uint16_t port = uint16_t(std::atoi(argv[3]));
        if (std::strcmp(argv[2], "echo") == 0) return RunEcho(port, argc > 4 ? std::atoi(argv[4]) : 1);
        if (std::strcmp(argv[2], "flood") == 0 && argc >= 5) return RunFlood(port, std::atoi(argv[4]));
        if (std::strcmp(argv[2], "all") == 0 && argc >= 7)
            return RunAll(port, std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
        return 2;
    }
    benchPort = FreePort();
    setenv("KORVO_NET_PORT", std::to_string(benchPort).c_str(), 1);
    setenv("KORVO_NET_BROADCAST", "127.255.255.255", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
