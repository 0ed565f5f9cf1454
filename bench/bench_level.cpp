// The level module's readers: unpacking speed per zip method (1 MB of text), one 1 MB member read
// from a 200-member archive (directory read first, and from the cache), and the parse with patch
// tessellation of a generated 20 000-face level.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "../tests/level/legacy_encoders.h"
#include "level/level_internal.h"
#include "levelgen/levelgen.h"
#include "platform/os/os.h"

namespace {

using namespace korvo;
using namespace korvo::level;

const std::vector<uint8_t>& Sample() {
    static const std::vector<uint8_t> s = level::test::SampleText(1 << 20, 7);
    return s;
}

void Unpack(benchmark::State& state, uint16_t method, uint16_t flags,
            std::vector<uint8_t> (*pack)(const std::vector<uint8_t>&)) {
    const std::vector<uint8_t>& d = Sample();
    std::vector<uint8_t> packed = pack(d);
    const uint32_t crc = ZipCrc32(d);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        if (!UnpackMemberData(method, flags, packed, uint32_t(d.size()), crc, &out))
            state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
    state.counters["ratio"] = double(packed.size()) / double(d.size());
}

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& d) {
    levelgen::ZipEntry e;
    e.name = "m";
    e.data = d;
    std::vector<uint8_t> zip = levelgen::WriteZip({e});
    std::vector<ZipMemberRecord> members;
    ReadZipDirectory(zip, &members);
    return std::vector<uint8_t>(zip.begin() + 31, zip.begin() + 31 + members[0].compressedSize);
}

BENCHMARK_CAPTURE(Unpack, stored, 0, 0, [](const std::vector<uint8_t>& d) {
    return d;
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Unpack, deflated, 8, 0, Deflated)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Unpack, shrunk, 1, 0, [](const std::vector<uint8_t>& d) {
    return level::test::Shrink(d);
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Unpack, reduced1, 2, 0, [](const std::vector<uint8_t>& d) {
    return level::test::Reduce(d, 1);
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Unpack, reduced4, 5, 0, [](const std::vector<uint8_t>& d) {
    return level::test::Reduce(d, 4);
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Unpack, imploded4K, 6, 0, [](const std::vector<uint8_t>& d) {
    return level::test::Implode(d, 0);
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Unpack, imploded8K_literals, 6, 6, [](const std::vector<uint8_t>& d) {
    return level::test::Implode(d, 6);
})->Unit(benchmark::kMillisecond);

// A 200-member archive whose last member is 1 MB.
const std::string& BigArchive() {
    static const std::string path = [] {
        std::vector<levelgen::ZipEntry> entries;
        for (int i = 0; i < 199; ++i) {
            levelgen::ZipEntry e;
            e.name = "textures/set" + std::to_string(i % 10) + "/member" + std::to_string(i) + ".tga";
            e.data = level::test::SampleText(2000, uint32_t(i));
            entries.push_back(e);
        }
        levelgen::ZipEntry big;
        big.name = "maps/big.bsp";
        big.data = Sample();
        entries.push_back(big);
        std::string p = os::PrivateTempFolder() + "/bench_level_200.pk3";
        levelgen::WriteFile(p, levelgen::WriteZip(entries));
        return p;
    }();
    return path;
}

void ReadMember(benchmark::State& state, bool cached) {
    const std::string& path = BigArchive();
    std::vector<uint8_t> data;
    ClearZipCache();
    for (auto _ : state) {
        if (!cached) ClearZipCache();
        if (!ReadZipMember(path, "big.bsp", &data)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Sample().size()));
}
BENCHMARK_CAPTURE(ReadMember, first, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadMember, cached, true)->Unit(benchmark::kMillisecond);

void ParseLevel(benchmark::State& state) {
    static const levelgen::BuiltLevel built = levelgen::BuildLevel(levelgen::LargeLevel(20000, 20));
    ClearLevelArchives();
    size_t patches = 0;
    for (auto _ : state) {
        LevelData l;
        if (!LoadIBSPLevel(built.bytes, &l)) state.SkipWithError("parse failed");
        patches = l.patches.size();
        benchmark::DoNotOptimize(l.vertices.data());
    }
    state.counters["faces"] = double(built.faces);
    state.counters["patches"] = double(patches);
    state.counters["MB"] = double(built.bytes.size()) / 1e6;
}
BENCHMARK(ParseLevel)->Unit(benchmark::kMillisecond);

void ParseLumpsOnly(benchmark::State& state) {
    static const levelgen::BuiltLevel built = levelgen::BuildLevel(levelgen::LargeLevel(20000, 20));
    for (auto _ : state) {
        LevelData l;
        std::string why;
        if (!ParseIBSPLumps(built.bytes, &l, &why)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(l.fileFaces.data());
    }
}
BENCHMARK(ParseLumpsOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
