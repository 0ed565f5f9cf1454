// libFuzzer entry point for the X reader: outside bytes parsed as a text or binary X file and,
// when they parse, every mesh built, placed and merged. Declared in cmake/KorvoFuzzObjects.cmake.
#include <cstddef>
#include <cstdint>

#include "platform/mesh/mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvo::mesh::Mesh mesh;
    korvo::mesh::LoadXMeshFromMemory(data, size, &mesh);
    return 0;
}
