// The FTP module against the pyftpdlib test server on loopback: a whole get and a put of a 50 MB
// file, beside the curl command-line program moving the same file to and from the same server in
// the same run; the time of one ProceedFtpTransfer step of a piecewise get of that file; the
// longest step against a scripted server that trickles 1 KiB out every 190 ms; and one Collect all
// of the system-information collector.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <spawn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/ftp/pyftpd.h"
// The scripted server of the FTP tests, compiled in here with them (it has no library of its own).
#include "../tests/ftp/scripted_server.cpp"
#include "ftp/ftp.h"
#include "platform/os/os.h"
#include "sysinfo/sysinfo.h"

namespace {

using namespace korvo;

constexpr size_t FileBytes = 50u << 20;
const char* const User = "bench";
const char* const Password = "bench-Pa55word";

struct World {
    std::string home, work, netrc;
    std::unique_ptr<test::PyFtpServer> server;
};

World& Setup() {
    static World* world = [] {
        auto* w = new World;
        std::string base = os::PrivateTempFolder() + "/bench-ftp";
        w->home = base + "/home";
        w->work = base + "/work";
        std::filesystem::create_directories(w->home);
        std::filesystem::create_directories(w->work);
        std::string bytes(FileBytes, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
        os::WriteWholeFile(w->home + "/big.bin", bytes.data(), bytes.size());
        os::WriteWholeFile(w->work + "/up.bin", bytes.data(), bytes.size());
        // curl reads the login from a netrc file, not from its command line.
        w->netrc = base + "/netrc";
        std::string netrc = std::string("machine 127.0.0.1 login ") + User + " password " + Password + "\n";
        os::WriteWholeFile(w->netrc, netrc.data(), netrc.size());
        w->server = std::make_unique<test::PyFtpServer>(w->home, User, Password);
        if (chdir(w->work.c_str()) != 0) std::perror("chdir");
        os::SetDriveRoot(w->work);
        return w;
    }();
    return *world;
}

bool Connect(benchmark::State& state) {
    World& w = Setup();
    if (!w.server->Running()) {
        state.SkipWithError("the pyftpdlib server did not start");
        return false;
    }
    if (ftp::FtpConnected()) return true;
    if (ftp::ConnectFtp(w.server->Address().c_str(), User, Password) != 1) {
        state.SkipWithError("no connection to the test server");
        return false;
    }
    return true;
}

// Runs curl with the arguments (after its login options) and waits for it; its exit status.
int Curl(std::vector<std::string> arguments) {
    World& w = Setup();
    arguments.insert(arguments.begin(), {"curl", "-s", "-S", "--netrc-file", w.netrc});
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_FtpGetWhole(benchmark::State& state) {
    if (!Connect(state)) return;
    for (auto _ : state)
        if (ftp::GetFtpFile("big.bin", "got.bin") != 1) state.SkipWithError("get failed");
    state.SetBytesProcessed(int64_t(state.iterations() * FileBytes));
}

void BM_CurlGetWhole(benchmark::State& state) {
    World& w = Setup();
    std::string url = "ftp://" + w.server->Address() + "/big.bin";
    for (auto _ : state)
        if (Curl({"-o", "got-curl.bin", url}) != 0) state.SkipWithError("curl get failed");
    state.SetBytesProcessed(int64_t(state.iterations() * FileBytes));
}

void BM_FtpPutWhole(benchmark::State& state) {
    if (!Connect(state)) return;
    for (auto _ : state)
        if (ftp::PutFtpFile("up.bin") != 1) state.SkipWithError("put failed");
    state.SetBytesProcessed(int64_t(state.iterations() * FileBytes));
}

void BM_CurlPutWhole(benchmark::State& state) {
    World& w = Setup();
    std::string url = "ftp://" + w.server->Address() + "/up-curl.bin";
    for (auto _ : state)
        if (Curl({"-T", "up.bin", url}) != 0) state.SkipWithError("curl put failed");
    state.SetBytesProcessed(int64_t(state.iterations() * FileBytes));
}

// One ProceedFtpTransfer step of a piecewise get (up to 3072 bytes); a finished transfer is
// started again outside the timing.
void BM_FtpChunkedStep(benchmark::State& state) {
    if (!Connect(state)) return;
    int64_t steps = 0;
    for (auto _ : state) {
        if (ftp::FtpProgress() < 0) {
            state.PauseTiming();
            if (ftp::GetFtpFile("big.bin", "chunked.bin", int(FileBytes)) != 1)
                state.SkipWithError("get failed");
            state.ResumeTiming();
        }
        ftp::ProceedFtpTransfer();
        ++steps;
    }
    ftp::TerminateFtpTransfer();
    state.SetItemsProcessed(steps);
}

// The longest single ProceedFtpTransfer step (and the mean) of a piecewise get from a server that
// sends 1 KiB every 190 ms: a program polling once a frame must not stall on it.
void BM_FtpTrickleStep(benchmark::State& state) {
    Setup();
    ftp::DisconnectFtp();
    std::atomic<bool> done{false};
    test::ScriptedServer server([&](test::ScriptedServer::Connection& c) {
        c.Login();
        // The listing a piecewise get asks for first (empty), then the file, trickled.
        if (!c.ReadUntil("EPSV") || !c.AnswerEpsv() || !c.ReadUntil("LIST")) return;
        c.Reply("150 listing");
        if (!c.AcceptData()) return;
        c.CloseData();
        c.Reply("226 done");
        if (!c.ReadUntil("EPSV") || !c.AnswerEpsv() || !c.ReadUntil("RETR")) return;
        c.Reply("150 here it comes");
        if (!c.AcceptData()) return;
        const std::string piece(1024, 't');
        while (!done.load() && c.SendData(piece)) std::this_thread::sleep_for(std::chrono::milliseconds(190));
        c.CloseData();
        while (c.ReadUntil("QUIT")) {
        }
    });
    if (ftp::ConnectFtp(server.Address().c_str(), "user", "password") != 1 ||
        ftp::GetFtpFile("trickle.bin", "trickle.out", 1 << 20) != 1) {
        done = true;
        state.SkipWithError("no piecewise get from the scripted server");
        ftp::DisconnectFtp();
        return;
    }
    double longest = 0, total = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ftp::ProceedFtpTransfer();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, ms);
        total += ms;
        ++steps;
    }
    state.counters["longest_ms"] = longest;
    state.counters["mean_ms"] = steps ? total / double(steps) : 0;
    state.counters["progress"] = ftp::FtpProgress();
    done = true;
    ftp::DisconnectFtp();
}

void BM_CollectAll(benchmark::State& state) {
    for (auto _ : state) {
        sysinfo::DxDiagCollector collector;
        collector.Initialise(1);
        benchmark::DoNotOptimize(collector.CollectAll());
    }
}

BENCHMARK(BM_FtpGetWhole)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_CurlGetWhole)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_FtpPutWhole)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_CurlPutWhole)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_FtpChunkedStep)->Unit(benchmark::kMicrosecond)->Iterations(20000)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_FtpTrickleStep)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();
BENCHMARK(BM_CollectAll)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
