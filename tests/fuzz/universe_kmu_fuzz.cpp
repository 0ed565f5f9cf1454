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
