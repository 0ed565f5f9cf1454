// The FTP module against the pyftpdlib test server on loopback: a whole get and a put of a 50 MB
// file, beside the curl command-line program moving the same file to and from the same server in
// the same run; the time of one ProceedFtpTransfer step of a piecewise get of that file; and one
// Collect all of the system-information collector.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <spawn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../tests/ftp/pyftpd.h"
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
BENCHMARK(BM_CollectAll)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
