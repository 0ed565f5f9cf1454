// Memory blocks and the file module: byte and dword reads and writes through the commands,
// CopyMemblock of 64 MB against memcpy, and a 100 MB file read by ReadFileLong and by
// MakeMemblockFromFile against plain fread in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "file/file.h"
#include "memblock/memblock.h"
#include "platform/os/os.h"

namespace {

using namespace korvo;

constexpr int BlockBytes = 1 << 20;
constexpr size_t FileBytes = size_t(100) << 20;

void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    ResetCoreData();
    RegisterErrorRecord(CoreErrorRecord());
    GetCoreData()->allocateBlock = AllocateBlock;
    memblock::Constructor(nullptr);
    memblock::PassCoreData(GetCoreData());
    file::Constructor(nullptr);
    file::PassCoreData(GetCoreData());
}

// The 100 MB file, made once in the private temporary folder.
const std::string& BigFile() {
    static const std::string path = [] {
        std::string p = os::PrivateTempFolder() + "/big.bin";
        std::vector<uint8_t> data(FileBytes);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + (i >> 12));
        os::WriteWholeFile(p, data.data(), data.size());
        return p;
    }();
    return path;
}

void BM_WriteMemblockByte(benchmark::State& state) {
    Start();
    memblock::MakeMemblock(1, BlockBytes);
    int i = 0;
    for (auto _ : state) {
        memblock::WriteMemblockByte(1, i, i & 0xFF);
        i = (i + 1) & (BlockBytes - 1);
    }
    state.SetItemsProcessed(state.iterations());
    memblock::DeleteMemblock(1);
}
BENCHMARK(BM_WriteMemblockByte);

void BM_ReadMemblockByte(benchmark::State& state) {
    Start();
    memblock::MakeMemblock(1, BlockBytes);
    int i = 0, sum = 0;
    for (auto _ : state) {
        sum += memblock::ReadMemblockByte(1, i);
        i = (i + 1) & (BlockBytes - 1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    memblock::DeleteMemblock(1);
}
BENCHMARK(BM_ReadMemblockByte);

void BM_WriteMemblockDword(benchmark::State& state) {
    Start();
    memblock::MakeMemblock(1, BlockBytes);
    int i = 0;
    for (auto _ : state) {
        memblock::WriteMemblockDword(1, i, i);
        i = (i + 4) & (BlockBytes - 4);
    }
    state.SetItemsProcessed(state.iterations());
    memblock::DeleteMemblock(1);
}
BENCHMARK(BM_WriteMemblockDword);

void BM_ReadMemblockDword(benchmark::State& state) {
    Start();
    memblock::MakeMemblock(1, BlockBytes);
    int i = 0, sum = 0;
    for (auto _ : state) {
        sum += memblock::ReadMemblockDword(1, i);
        i = (i + 4) & (BlockBytes - 4);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    memblock::DeleteMemblock(1);
}
BENCHMARK(BM_ReadMemblockDword);

constexpr int CopyBytes = 64 << 20;

void BM_CopyMemblock64MB(benchmark::State& state) {
    Start();
    memblock::MakeMemblock(1, CopyBytes);
    memblock::MakeMemblock(2, CopyBytes);
    // Every page touched first, as the memcpy case's vectors are.
    std::memset(reinterpret_cast<void*>(memblock::GetMemblockPointer(1)), 1, CopyBytes);
    std::memset(reinterpret_cast<void*>(memblock::GetMemblockPointer(2)), 2, CopyBytes);
    for (auto _ : state) {
        memblock::CopyMemblock(1, 2, 0, 0, CopyBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(CopyBytes));
    memblock::DeleteMemblock(1);
    memblock::DeleteMemblock(2);
}
BENCHMARK(BM_CopyMemblock64MB)->Unit(benchmark::kMillisecond);

void BM_Memcpy64MB(benchmark::State& state) {
    std::vector<uint8_t> a(CopyBytes, 1), b(CopyBytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), CopyBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(CopyBytes));
}
BENCHMARK(BM_Memcpy64MB)->Unit(benchmark::kMillisecond);

void BM_ReadFileLong100MB(benchmark::State& state) {
    Start();
    const std::string& path = BigFile();
    int64_t sum = 0;
    for (auto _ : state) {
        file::OpenToRead(1, path.c_str());
        for (size_t i = 0; i < FileBytes / 4; ++i) sum += file::ReadFileLong(1);
        file::CloseFile(1);
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * int64_t(FileBytes));
}
BENCHMARK(BM_ReadFileLong100MB)->Unit(benchmark::kMillisecond);

void BM_FreadLong100MB(benchmark::State& state) {
    const std::string& path = BigFile();
    int64_t sum = 0;
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        int32_t v;
        while (std::fread(&v, 4, 1, f) == 1) sum += v;
        std::fclose(f);
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * int64_t(FileBytes));
}
BENCHMARK(BM_FreadLong100MB)->Unit(benchmark::kMillisecond);

void BM_MakeMemblockFromFile100MB(benchmark::State& state) {
    Start();
    const std::string& path = BigFile();
    for (auto _ : state) {
        file::OpenToRead(1, path.c_str());
        file::MakeMemblockFromFile(1, 1);
        file::CloseFile(1);
        benchmark::DoNotOptimize(memblock::QueryMemblockPointer(1));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(FileBytes));
    memblock::FreeMemblock(1);
}
BENCHMARK(BM_MakeMemblockFromFile100MB)->Unit(benchmark::kMillisecond);

void BM_FreadWhole100MB(benchmark::State& state) {
    const std::string& path = BigFile();
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        std::vector<uint8_t> buf(FileBytes);
        benchmark::DoNotOptimize(std::fread(buf.data(), 1, buf.size(), f));
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(FileBytes));
}
BENCHMARK(BM_FreadWhole100MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
