// libFuzzer entry point for one of the model converters' readers, chosen when the target is built
// (KORVO_FUZZ_READER: 0 X text, 1 X binary, 2 3DS, 3 MD2, 4 MD3 part, 5 MDL). Declared in
// cmake/KorvoFuzzConverters.cmake.
#include "converters/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvo::test::RunConverterFuzz(korvo::test::FuzzReader(KORVO_FUZZ_READER), data, size);
    return 0;
}
