// The standalone driver of the fuzz entries: the plain (and the sanitizer) build links each group
// of fuzz harnesses with this main instead of libFuzzer, and the test run replays every target's
// seed corpus and regression inputs through it. One program may hold several entries (targets
// that differ only in what their harness is built for); the entry table comes from the build
// (cmake/KorvoFuzz.cmake). Usage: <program> [--entry NAME] FILE-OR-FOLDER...; the engine's replay
// program also writes the seed corpora: --write-seeds CORPUS-FOLDER [TARGET...].
// Every file named, and every file of a folder named (sorted, dot files left out), is one input;
// a folder that does not exist holds none (a target may have no regression inputs yet). Fails
// when nothing was replayed; an input that makes the harness trap or a sanitizer report stops the
// program there, after its name was printed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

struct KorvoFuzzEntry {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};
extern const KorvoFuzzEntry KorvoFuzzEntries[];
extern const size_t KorvoFuzzEntryCount;
// The seed corpora's writer (tests/fuzz/seed_writer.cpp), in the program that has it.
[[gnu::weak]] int KorvoFuzzWriteSeeds(int argc, char** argv);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const fs::path& p) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
        for (const auto& e : fs::directory_iterator(p, ec))
            if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
        std::sort(files.begin(), files.end());
    } else if (fs::is_regular_file(p, ec)) {
        files.push_back(p);
    }
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--write-seeds") == 0 && KorvoFuzzWriteSeeds)
        return KorvoFuzzWriteSeeds(argc - 2, argv + 2);
    const KorvoFuzzEntry* entry = KorvoFuzzEntryCount == 1 ? &KorvoFuzzEntries[0] : nullptr;
    int i = 1;
    if (argc > 2 && std::strcmp(argv[1], "--entry") == 0) {
        entry = nullptr;
        for (size_t k = 0; k < KorvoFuzzEntryCount; ++k)
            if (std::strcmp(KorvoFuzzEntries[k].name, argv[2]) == 0) entry = &KorvoFuzzEntries[k];
        i = 3;
    }
    if (!entry) {
        std::fprintf(stderr, "usage: %s [--entry NAME] FILE-OR-FOLDER...\nentries:", argv[0]);
        for (size_t k = 0; k < KorvoFuzzEntryCount; ++k)
            std::fprintf(stderr, " %s", KorvoFuzzEntries[k].name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    size_t replayed = 0;
    for (; i < argc; ++i) {
        for (const fs::path& f : InputsOf(argv[i])) {
            std::ifstream in(f, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            std::printf("%s: %s (%zu bytes)\n", entry->name, f.string().c_str(), bytes.size());
            std::fflush(stdout);
            // As libFuzzer does: a buffer of exactly the input's size (a read past it is a sanitizer
            // report here too), never a null pointer, even for an empty input.
            std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
            std::copy(bytes.begin(), bytes.end(), copy.get());
            entry->run(copy.get(), bytes.size());
            ++replayed;
        }
    }
    std::printf("%s: %zu inputs replayed\n", entry->name, replayed);
    return replayed == 0 ? 1 : 0;
}
