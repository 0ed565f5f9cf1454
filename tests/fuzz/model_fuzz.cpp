// libFuzzer entry point for the engine model reader: outside bytes parsed into an object, which
// is then written again and destroyed. Declared in cmake/KorvoFuzzObjects.cmake.
#include <cstddef>
#include <cstdint>

#include "objects/core/model_format_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvo::objects;
    ObjectRecord* object = nullptr;
    if (!LoadObjectFromBlock(data, size, &object)) return 0;
    uint8_t* block = nullptr;
    uint32_t written = 0;
    if (SaveObjectToBlock(object, &block, &written)) delete[] block;
    delete object;
    return 0;
}
