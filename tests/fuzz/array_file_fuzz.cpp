// libFuzzer entry for the array-file loader: the first byte picks the array the file is loaded
// into, the rest is the file. Checks that a load never writes outside the array, keeps its size,
// reports only the loader's errors and leaves the array as it was when it reports one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/arrays.h"
#include "core/core_data.h"
#include "core/errors.h"

namespace {

using namespace korvo;

struct Shape {
    int32_t typeCode;  // element size * 10 + type
    int32_t last;      // highest index
};
constexpr Shape Shapes[] = {{41, 4}, {83, 2}, {0, 3}, {35, 1}, {42, 3}, {11, 40}, {42, 0}, {161, 7}};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The bytes of every element, or the text of every element of a string array.
std::vector<std::vector<uint8_t>> Snapshot(ArrayPtr a) {
    std::vector<std::vector<uint8_t>> out;
    ArrayHeader* h = GetArrayHeader(a);
    for (uint32_t i = 0; i < h->count; ++i) {
        if (h->elementType == ArrayTypeString) {
            const char* text;
            std::memcpy(&text, a[i], sizeof text);
            out.emplace_back(text, text + std::strlen(text));
        } else {
            auto* p = static_cast<const uint8_t*>(a[i]);
            out.emplace_back(p, p + h->elementSize);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    RegisterErrorRecord(CoreErrorRecord());
    RecordRuntimeError(0);
    const Shape& shape = Shapes[data[0] % (sizeof Shapes / sizeof Shapes[0])];
    ArrayPtr a = CreateArray(0, shape.typeCode, shape.last);
    Check(a != nullptr);
    ArrayHeader* h = GetArrayHeader(a);
    for (uint32_t i = 0; i < h->count; ++i) {
        if (h->elementType == ArrayTypeString) {
            char* text = AllocateString("old");
            std::memcpy(a[i], &text, sizeof text);
        } else {
            std::memset(a[i], 0xA5, h->elementSize);
        }
    }
    const std::vector<void*> pointers(a, a + h->count);
    const auto before = Snapshot(a);

    LoadArrayFromBytes(a, data + 1, size - 1);

    const int32_t error = LastRuntimeError();
    Check(error == 0 || error == ErrArrayIndexRange || error == ErrArrayFileOpen);
    Check(h->count == static_cast<uint32_t>(shape.last + 1));
    Check(std::vector<void*>(a, a + h->count) == pointers);
    if (error != 0) Check(Snapshot(a) == before);
    if (h->elementType == ArrayTypeString) Check(error == 0);
    FreeArray(a);
    return 0;
}
