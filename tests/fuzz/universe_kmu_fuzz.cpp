// libFuzzer entry point for the universe's companion-file parser: outside bytes parsed with four
// loaded meshes; a file that is accepted must be written back to the very same bytes. Declared in
// cmake/KorvoFuzzUniverse.cmake.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "world/universe_kmu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvo::world;
    KmuFile file;
    std::string why;
    if (!ParseKmu(std::span(data, size), 4, &file, &why)) {
        if (why.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    const std::vector<uint8_t> again = SerializeKmu(file);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    return 0;
}

#ifdef KORVO_KMU_SEEDS
// The starting corpus for the corpus runner (tests/fuzz/corpus_main.cpp): the empty file, bare
// records, and a file with every kind of record.
#include <utility>
#include <vector>

std::vector<std::pair<std::string, std::vector<uint8_t>>> ContainerSeeds() {
    using namespace korvo::world;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    KmuFile f;
    f.extents[0] = f.extents[1] = f.extents[2] = 3000;
    seeds.emplace_back("empty", SerializeKmu(f));
    f.areas.emplace_back();
    seeds.emplace_back("bare-area", SerializeKmu(f));
    KmuArea& a = f.areas.back();
    a.lists[0] = {0, 1};
    a.lists[1] = {3};
    a.lists[2] = {0};
    a.portals.emplace_back().direction = 4;
    f.areas.emplace_back().portals.emplace_back().direction = 5;
    for (int i = 0; i < 3; ++i) {
        KmuCell& c = f.cells.emplace_back();
        c.half = {50, 50, 50};
        c.neighbours[i] = (i + 1) % 3;
        c.triangles.resize(size_t(i));
    }
    seeds.emplace_back("full", SerializeKmu(f));
    return seeds;
}
#endif
