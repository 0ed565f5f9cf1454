// Runs a fuzz entry over a corpus without libFuzzer, so that make test replays it under the
// normal and the sanitizer builds: every file of the folders or files named is one input.
// With --seeds FOLDER first, the entry's own starting corpus is written there and replayed too.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::pair<std::string, std::vector<uint8_t>>> ContainerSeeds();

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    int i = 1;
    if (argc > 2 && std::string(argv[1]) == "--seeds") {
        fs::create_directories(argv[2]);
        for (const auto& [name, bytes] : ContainerSeeds()) {
            std::ofstream(fs::path(argv[2]) / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        inputs.emplace_back(argv[2]);
        i = 3;
    }
    for (; i < argc; ++i) inputs.emplace_back(argv[i]);
    std::vector<fs::path> files;
    for (const fs::path& p : inputs) {
        if (fs::is_directory(p)) {
            for (const auto& e : fs::directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
        } else if (fs::is_regular_file(p)) {
            files.push_back(p);
        }
    }
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%zu inputs replayed\n", files.size());
    return files.empty() ? 1 : 0;
}
